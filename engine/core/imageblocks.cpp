#include "engine/core/imageblocks.h"

#include "engine/core/hugepages.h"
#include "engine/core/ownthreads.h"
#include "engine/core/sanitizers.h"
#include "engine/core/settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#ifndef MREMAP_DONTUNMAP
#define MREMAP_DONTUNMAP 4
#endif
#endif

namespace {

constexpr size_t kHuge = size_t(2) << 20;
// Below this a block is plain malloc/free. From here on the C library maps
// a block of its own and unmaps it when it is freed (the pool's own blocks
// never raise the size from which it does so), so that every such block
// would come with fresh pages: a picture of the preview's size (1224 x 816
// pixels of 32 bits, just under 4 MB), drawn anew at every run, faulted
// and cleared a thousand pages each time.
constexpr size_t kKeepFrom = kHuge;
struct SBlocks {
    std::mutex mutex;
    std::multimap<size_t, void*> kept;         // capacity -> block
    std::unordered_map<void*, size_t> taken;   // block -> capacity
    size_t keptBytes = 0;
    size_t takenBytes = 0;
};

SBlocks& blocks()
{
    static SBlocks* b = new SBlocks; // outlives every static that may give a block back
    return *b;
}

// A fresh block on 2 MB boundaries.
//
// Its addresses reach at least kMappedFrom, beyond the size from which the C
// library maps every block on its own (a threshold it raises, up to 32 MB,
// each time such a block is freed), so that every block's pages can be moved
// (takeMovingPages) and freeing one never moves the threshold for the rest of the
// program. Only the pages a block's user touches are memory.
constexpr size_t kMappedFrom = size_t(36) << 20;

void* freshBlock(size_t capacity)
{
    void* p = std::aligned_alloc(kHuge, std::max(capacity, kMappedFrom));
    if (!p && capacity < kMappedFrom)
        p = std::aligned_alloc(kHuge, capacity);
    // Huge pages (while the system has free 2 MB blocks to spare), only for
    // the pages the block's user touches: those of its capacity. A job's
    // first touch of its blocks costs a fault per 4 KB page without them:
    // 136,000 faults for a 24-megapixel photograph, against about 2,100.
    if (p)
        AdviseHugePages(p, capacity);
    return p;
}

void releaseKept(SBlocks& b)
{
    for (auto& k : b.kept)
        std::free(k.second);
    b.kept.clear();
    b.keptBytes = 0;
}

// Notes block p (holding have bytes) as handed out; null when the note
// cannot be made (the block is freed then).
void* noteTaken(SBlocks& b, void* p, size_t have)
{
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

// Keeps block (of capacity bytes); freed when it cannot be noted.
void keep(SBlocks& b, size_t capacity, void* block)
{
    try {
        b.kept.emplace(capacity, block);
        b.keptBytes += capacity;
    } catch (const std::bad_alloc&) {
        std::free(block);
    }
}

// Whether block (from the C library's allocator) is a mapping of its own,
// as the allocator makes its large blocks: its pages may be moved away and
// in without the allocator noticing, since it only unmaps such a block when
// it is freed. A block inside the allocator's heap is not: freeing it
// writes into its first bytes. glibc keeps a block's size word just before
// it, its second bit set for a block mapped on its own.
bool mappedOnItsOwn(const void* block)
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(LUMIVEX_FOREIGN_ALLOCATOR)
    // The word lies before the block, outside what the allocator handed out:
    // the compiler is kept from reasoning about it (or about a block whose
    // only use this is), and it is read as it lies.
    const size_t* word = static_cast<const size_t*>(block) - 1;
    asm volatile("" : "+r"(word) : : "memory");
    return (*word & 2u) != 0;
#else
    (void)block;
    return false;
#endif
}

// Whether pages can be moved here: the allocator is glibc's own, its large
// blocks mapped on their own and its small ones not, and the system moves
// pages leaving their old addresses in place (checked once, on blocks of
// both kinds and one moved page).
bool pagesMovable()
{
    static const bool movable = [] {
#if defined(__linux__) && defined(__GLIBC__) && !defined(LUMIVEX_FOREIGN_ALLOCATOR) && defined(MREMAP_FIXED)
        const size_t bytes = kMappedFrom;
        auto* from = static_cast<char*>(std::aligned_alloc(kHuge, bytes));
        auto* to = static_cast<char*>(std::aligned_alloc(kHuge, bytes));
        void* small = std::malloc(64);
        bool ok = from && to && small && mappedOnItsOwn(from) && mappedOnItsOwn(to) && !mappedOnItsOwn(small);
        if (ok) {
            from[0] = 42;
            unsigned char in = 0;
            ok = mremap(from, kHuge, kHuge, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) == to &&
                 to[0] == 42 && mincore(from, 4096, &in) == 0 && from[0] == 0;
        }
        std::free(from);
        std::free(to);
        std::free(small);
        return ok;
#else
        return false;
#endif
    }();
    return movable;
}

// Moves the pages of [from, from + bytes) to [to, to + bytes), whose own
// pages they replace; from keeps its addresses, without pages (it reads as
// zeros), so that no other mapping can come to lie inside a block whose
// allocator unmaps all of it when it is freed. Both are on 2 MB boundaries
// and bytes a multiple of 2 MB. The pages are not copied: the system hands
// them over as they are, so nothing is cleared or faulted in again. False
// when the system cannot (the pages moved so far stay moved).
bool movePages(char* from, char* to, size_t bytes)
{
#if defined(__linux__) && defined(MREMAP_FIXED)
    constexpr int kFlags = MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP;
    if (mremap(from, bytes, bytes, kFlags, to) == to)
        return true;
    // A block pieced together from others is several mappings, which the
    // system moves one at a time: a piece is never less than 2 MB.
    for (size_t done = 0; done < bytes; done += kHuge)
        if (mremap(from + done, kHuge, kHuge, kFlags, to + done) != to + done)
            return false;
    return true;
#else
    (void)from;
    (void)to;
    (void)bytes;
    return false;
#endif
}

// Gives the pages of [from, from + bytes) back to the system.
void dropPages(char* from, size_t bytes)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    madvise(from, bytes, MADV_DONTNEED);
#else
    (void)from;
    (void)bytes;
#endif
}

// A request is served by the smallest kept block that holds it,
// the pages beyond the request moved into a kept block of their own; when
// none holds it, a new block's addresses are filled with the kept blocks'
// pages, the largest first, and only what they do not cover is new memory.
// So nothing kept lies idle while new memory is taken, and a photograph
// whose sizes differ from the last one's still finds its pages in place.
void* takeMovingPages(SBlocks& b, size_t capacity)
{
    auto it = b.kept.lower_bound(capacity);
    if (it != b.kept.end()) {
        void* p = it->second;
        const size_t held = it->first;
        b.kept.erase(it);
        b.keptBytes -= held;
        if (held > capacity) {
            char* tail = static_cast<char*>(p) + capacity;
            void* rest = pagesMovable() && mappedOnItsOwn(p) ? freshBlock(held - capacity) : nullptr;
            if (rest && mappedOnItsOwn(rest) && movePages(tail, static_cast<char*>(rest), held - capacity)) {
                keep(b, held - capacity, rest);
            } else {
                // The block holds the request only from now on; what is left
                // of its tail goes back to the system.
                std::free(rest);
                dropPages(tail, held - capacity);
            }
        }
        return p;
    }
    void* p = freshBlock(capacity);
    if (!p) { // memory short: nothing is kept, and another try
        releaseKept(b);
        p = freshBlock(capacity);
        if (!p)
            return nullptr;
    }
    if (!pagesMovable() || !mappedOnItsOwn(p)) {
        releaseKept(b); // as the pool was: nothing kept beside new memory
        return p;
    }
    size_t filled = 0;
    while (filled < capacity && !b.kept.empty()) {
        const auto largest = std::prev(b.kept.end());
        const size_t held = largest->first;
        char* donor = static_cast<char*>(largest->second);
        const size_t moved = std::min(held, capacity - filled);
        b.kept.erase(largest);
        b.keptBytes -= held;
        if (!mappedOnItsOwn(donor)) { // inside the heap: freed as the pool was
            std::free(donor);
            continue;
        }
        // The donor's tail: what is left of it stays a kept block.
        const bool ok = movePages(donor + (held - moved), static_cast<char*>(p) + filled, moved);
        if (ok && moved < held)
            keep(b, held - moved, donor);
        else
            std::free(donor);
        if (!ok) {
            releaseKept(b); // as the pool was: nothing kept beside new memory
            break;
        }
        filled += moved;
    }
    return p;
}

} // namespace

namespace {

// A block of the request's capacity: `preferred` where it is a kept block of
// that capacity, else as takeMovingPages hands one out.
void* takeBlock(size_t bytes, const void* preferred)
{
    if (bytes < kKeepFrom)
        return std::malloc(bytes ? bytes : 1);
    if (bytes > SIZE_MAX - kHuge)
        return nullptr;
    const size_t capacity = (bytes + kHuge - 1) / kHuge * kHuge;
    SBlocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (preferred) {
        const auto [first, last] = b.kept.equal_range(capacity);
        for (auto it = first; it != last; ++it) {
            if (it->second != preferred)
                continue;
            void* p = it->second;
            b.kept.erase(it);
            b.keptBytes -= capacity;
            return noteTaken(b, p, capacity);
        }
    }
    // The block handed out holds the request's capacity exactly.
    void* p = takeMovingPages(b, capacity);
    return p ? noteTaken(b, p, capacity) : nullptr;
}

} // namespace

void* MP_TakeImageBlock(size_t bytes) { return takeBlock(bytes, nullptr); }

void* MP_TakeImageBlockPreferring(size_t bytes, const void* preferred) { return takeBlock(bytes, preferred); }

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

void MP_ClearImageBlock(void* block, size_t bytes)
{
    // Below this, starting threads costs more than they save.
    constexpr size_t kBandedFrom = size_t(8) << 20;
    if (!block || bytes == 0)
        return;
    const int threads = std::min(MP_UI_GetIdealThreadCount(), 64);
    if (bytes < kBandedFrom || threads < 2) {
        std::memset(block, 0, bytes);
        return;
    }
    // Chunks on 2 MB boundaries (a huge page is cleared by one thread), taken
    // in turn: a thread the machine holds up takes fewer.
    auto* const begin = static_cast<char*>(block);
    char* const end = begin + bytes;
    char* const firstEnd = std::min(end, reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + kHuge) & ~(kHuge - 1)));
    const size_t chunks = 1 + (size_t(end - firstEnd) + kHuge - 1) / kHuge;
    MP_ForEachPieceOnOwnThreads(chunks, threads, [&](size_t k) {
        char* from = k == 0 ? begin : firstEnd + (k - 1) * kHuge;
        char* to = k == 0 ? firstEnd : std::min(end, from + kHuge);
        std::memset(from, 0, size_t(to - from));
    });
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
}

bool MP_ImageBlockPagesMove() { return pagesMovable(); }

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
