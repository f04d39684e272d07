#include "engine/core/imageblocks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kHuge = size_t(2) << 20;
// Below this a block is plain malloc/free: malloc keeps such blocks itself.
constexpr size_t kKeepFrom = size_t(4) << 20;
// A kept block less than this much larger than a request fits it: taken
// whole, nothing given back. Larger, its surplus pages are given back when it
// serves the request.
constexpr size_t kSurplusFrom = 4 * kHuge;
// The sizes (capacities) asked for lately, the most recent first: a batch's
// photograph asks for a handful of them, a few times each.
constexpr size_t kSizesRemembered = 16;

struct SSize {
    size_t capacity = 0; // 0: unused entry
    unsigned asked = 0;  // requests of this size so far
};

struct SBlocks {
    std::mutex mutex;
    std::multimap<size_t, void*> kept;         // capacity -> block
    std::unordered_map<void*, size_t> taken;   // block -> capacity
    size_t keptBytes = 0;
    size_t takenBytes = 0;
    std::array<SSize, kSizesRemembered> sizes{};
    EImageBlockPolicy policy = EImageBlockPolicy::KeepSizes;
};

SBlocks& blocks()
{
    static SBlocks* b = new SBlocks; // outlives every static that may give a block back
    return *b;
}

// A fresh block on 2 MB boundaries. Huge pages are not asked for: where the
// system grants them only on advice, advised blocks made a whole job slower
// (its HDR stage took half as long again, on one and a half cores instead of
// six), although they took far fewer page faults.
void* freshBlock(size_t capacity) { return std::aligned_alloc(kHuge, capacity); }

void releaseKept(SBlocks& b)
{
    for (auto& k : b.kept)
        std::free(k.second);
    b.kept.clear();
    b.keptBytes = 0;
}

// How often capacity was asked for before (0: never, or too long ago), and
// the request noted: its entry moves to the front.
unsigned noteRequest(SBlocks& b, size_t capacity)
{
    auto it = std::find_if(b.sizes.begin(), b.sizes.end(), [capacity](const SSize& s) { return s.capacity == capacity; });
    if (it == b.sizes.end())
        it = b.sizes.end() - 1; // the oldest makes room
    SSize entry = *it;
    const unsigned before = entry.capacity == capacity ? entry.asked : 0;
    entry.capacity = capacity;
    entry.asked = std::max(before, before + 1); // stays at its largest
    std::move_backward(b.sizes.begin(), it, it + 1);
    b.sizes.front() = entry;
    return before;
}

// Whether a kept block fits a size that was asked for more than once.
bool fitsSizeAskedAgain(const SBlocks& b, size_t have)
{
    for (const SSize& s : b.sizes)
        if (s.asked > 1 && s.capacity <= have && have - s.capacity < kSurplusFrom)
            return true;
    return false;
}

// Before new memory is taken: the kept blocks that no size asked for again
// needs go (all of them under TrimTail, where only blocks too small for the
// request are kept at that point).
void releaseUnneeded(SBlocks& b)
{
    if (b.policy == EImageBlockPolicy::TrimTail) {
        releaseKept(b);
        return;
    }
    for (auto it = b.kept.begin(); it != b.kept.end();) {
        if (fitsSizeAskedAgain(b, it->first)) {
            ++it;
            continue;
        }
        std::free(it->second);
        b.keptBytes -= it->first;
        it = b.kept.erase(it);
    }
}

} // namespace

void* MP_TakeImageBlock(size_t bytes)
{
    if (bytes < kKeepFrom)
        return std::malloc(bytes ? bytes : 1);
    if (bytes > SIZE_MAX - kHuge)
        return nullptr;
    const size_t capacity = (bytes + kHuge - 1) / kHuge * kHuge;
    SBlocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    const unsigned askedBefore = noteRequest(b, capacity);
    // The smallest kept block that holds the request; a larger one than fits
    // it only for a size not asked for before (or as the pool was).
    auto it = b.kept.lower_bound(capacity);
    if (it != b.kept.end() && it->first - capacity >= kSurplusFrom && askedBefore > 0 &&
        b.policy == EImageBlockPolicy::KeepSizes)
        it = b.kept.end();
    void* p = nullptr;
    size_t have = capacity;
    if (it != b.kept.end()) {
        have = it->first;
        p = it->second;
        b.kept.erase(it);
        b.keptBytes -= have;
#if defined(__linux__) && defined(MADV_DONTNEED)
        // A block much larger than the request (a full-size buffer serving a
        // half-size bitmap) gives its pages beyond the request back, so that
        // what a job holds stays what it uses; they come back on first touch.
        if (have - capacity >= kSurplusFrom)
            madvise(static_cast<char*>(p) + capacity, have - capacity, MADV_DONTNEED);
#endif
    } else {
        // A size asked for before that finds no block: the sizes of a
        // photograph coming round again, which need the blocks kept. A size
        // not asked for before: the kept blocks that no size asked for again
        // needs go before new memory is taken, so that what is kept adds as
        // little as possible to the most the program holds.
        if (askedBefore == 0 || b.policy == EImageBlockPolicy::TrimTail)
            releaseUnneeded(b);
        p = freshBlock(capacity);
        if (!p) { // memory short: nothing is kept, and another try
            releaseKept(b);
            p = freshBlock(capacity);
        }
        if (!p)
            return nullptr;
    }
    try {
        // A block freed with std::free leaves its entry; its address may come back.
        auto [at, inserted] = b.taken.try_emplace(p, have);
        if (!inserted) {
            b.takenBytes -= at->second;
            at->second = have;
        }
    } catch (const std::bad_alloc&) {
        std::free(p);
        return nullptr;
    }
    b.takenBytes += have;
    return p;
}

void MP_GiveImageBlock(void* block)
{
    if (!block)
        return;
    SBlocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.taken.find(block);
    if (it == b.taken.end()) {
        std::free(block);
        return;
    }
    const size_t capacity = it->second;
    b.taken.erase(it);
    b.takenBytes -= capacity;
#ifdef __linux__
    // An entry left by a block that was freed with std::free, its address
    // since given to a smaller block: not ours to keep.
    if (malloc_usable_size(block) < capacity) {
        std::free(block);
        return;
    }
#endif
    try {
        b.kept.emplace(capacity, block);
        b.keptBytes += capacity;
    } catch (const std::bad_alloc&) {
        std::free(block);
    }
}

void MP_FreeImageBlock(void* block)
{
    if (!block)
        return;
    SBlocks& b = blocks();
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        auto it = b.taken.find(block);
        if (it != b.taken.end()) {
            b.takenBytes -= it->second;
            b.taken.erase(it);
        }
    }
    std::free(block);
}

void MP_ReleaseImageBlocks()
{
    SBlocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    releaseKept(b);
    b.sizes.fill(SSize());
}

void MP_SetImageBlockPolicy(EImageBlockPolicy policy)
{
    SBlocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.policy = policy;
}

size_t MP_KeptImageBlockBytes()
{
    SBlocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.keptBytes;
}

size_t MP_TakenImageBlockBytes()
{
    SBlocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.takenBytes;
}
