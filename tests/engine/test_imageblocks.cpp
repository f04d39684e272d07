#include "enginefixture.h"

#include "engine/core/imageblocks.h"
#include "engine/core/sanitizers.h"
#include "engine/core/textures.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef MREMAP_DONTUNMAP
#define MREMAP_DONTUNMAP 4
#endif

namespace {

constexpr size_t kMiB = size_t(1) << 20;

class ImageBlocks : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        MP_ClearBuffer();
        MP_ReleaseImageBlocks();
    }
    void TearDown() override
    {
        MP_ClearBuffer();
        MP_ReleaseImageBlocks();
        EngineTest::TearDown();
    }
};

// The pages of [block, block + bytes) that are in memory.
size_t residentPages(const void* block, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(block), bytes, in.data()) != 0)
        return size_t(-1);
    size_t n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return n;
}

// Minor page faults of the calling thread so far.
long threadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Writes value over the whole block; the page faults that took.
long faultsWriting(void* block, size_t bytes, uint8_t value)
{
    const long before = threadFaults();
    std::memset(block, value, bytes);
    return threadFaults() - before;
}

bool filledWith(const void* block, size_t bytes, uint8_t value)
{
    const auto* p = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < bytes; i += 4096)
        if (p[i] != value)
            return false;
    return p[bytes - 1] == value;
}

// A block given back is handed out again, its pages and contents as they
// were (nothing cleared); the smallest kept block that holds a request is
// the one taken, its pages beyond the request kept apart (where pages move)
// or given back, and a request no kept block holds gets a new block.
TEST_F(ImageBlocks, GivenBackBlocksAreTakenAgainUncleared)
{
    const size_t large = 24 * kMiB, small = 8 * kMiB;
    const size_t taken = MP_TakenImageBlockBytes();
    void* a = MP_TakeImageBlock(large);
    void* b = MP_TakeImageBlock(small);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (2 * kMiB), 0u); // huge-page boundaries
    std::memset(a, 0xA5, large);
    std::memset(b, 0x5A, small);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken + large + small);
    MP_GiveImageBlock(a);
    MP_GiveImageBlock(b);
    EXPECT_EQ(MP_KeptImageBlockBytes(), large + small);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken);

    struct SCase {
        size_t bytes;
        void* expected;
        uint8_t contents;
    };
    for (const SCase& c : {SCase{small - 1000, b, 0x5A}, SCase{small + 1, a, 0xA5}}) {
        void* p = MP_TakeImageBlock(c.bytes);
        EXPECT_EQ(p, c.expected) << c.bytes;
        EXPECT_TRUE(filledWith(p, c.bytes, c.contents)) << c.bytes;
    }
    // The large block holds the second request's 10 MB from now on.
    const size_t surplus = large - (small + 2 * kMiB);
    EXPECT_EQ(MP_KeptImageBlockBytes(), MP_ImageBlockPagesMove() ? surplus : 0u);
    MP_ReleaseImageBlocks();
    void* fresh = MP_TakeImageBlock(small);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    for (void* p : {a, b, fresh})
        MP_GiveImageBlock(p);
    MP_ReleaseImageBlocks();
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
}

// Among kept blocks of one size the first given back is handed out, unless
// the taker asks for one of them (the block of a closed document's picture,
// for the same picture read back): then that one, with what it holds. A
// preferred block that is not kept, or kept at another size, changes nothing.
TEST_F(ImageBlocks, APreferredKeptBlockOfTheSizeIsTakenBeforeTheFirstGivenBack)
{
    const size_t bytes = 12 * kMiB;
    enum class EPreferred { None, Picture, Taken, OtherSize };
    struct SCase {
        const char* name;
        EPreferred preferred;
        bool picture; // the picture's block expected, else the first given back
    };
    for (const SCase& c : {SCase{"none", EPreferred::None, false}, SCase{"the picture's", EPreferred::Picture, true},
                           SCase{"one taken", EPreferred::Taken, false},
                           SCase{"one of another size", EPreferred::OtherSize, false}}) {
        void* first = MP_TakeImageBlock(bytes);
        void* picture = MP_TakeImageBlock(bytes);
        void* taken = MP_TakeImageBlock(bytes);
        void* larger = MP_TakeImageBlock(2 * bytes);
        ASSERT_TRUE(first && picture && taken && larger);
        std::memset(first, 0x11, bytes);
        std::memset(picture, 0x77, bytes);
        for (void* q : {first, picture, larger})
            MP_GiveImageBlock(q);
        const void* preferred = c.preferred == EPreferred::Picture ? picture
                                : c.preferred == EPreferred::Taken ? taken
                                : c.preferred == EPreferred::OtherSize ? larger
                                                                       : nullptr;
        void* p = MP_TakeImageBlockPreferring(bytes - 1000, preferred);
        EXPECT_EQ(p, c.picture ? picture : first) << c.name;
        EXPECT_TRUE(filledWith(p, bytes - 1000, c.picture ? 0x77 : 0x11)) << c.name;
        for (void* q : {p, taken})
            MP_GiveImageBlock(q);
        MP_ReleaseImageBlocks();
    }
}

// The pictures a window shows are drawn anew at every run: one of the
// preview's size (1224 x 816 pixels of 32 bits, just under 4 MB) and the
// window's still (1920 x 1200) find the pages of the one before them, which
// the C library would have unmapped.
TEST_F(ImageBlocks, APictureOfThePreviewsSizeFindsThePagesOfTheOneBefore)
{
    for (const size_t bytes : {size_t(1224) * 816 * 4, size_t(1920) * 1200 * 4, 2 * kMiB}) {
        void* first = MP_TakeImageBlock(bytes);
        ASSERT_NE(first, nullptr);
        std::memset(first, 0x3C, bytes);
        MP_GiveImageBlock(first);
        EXPECT_GE(MP_KeptImageBlockBytes(), bytes) << bytes;
        void* next = MP_TakeImageBlock(bytes);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next, first) << bytes;
        EXPECT_EQ(faultsWriting(next, bytes, 0x4D), 0) << bytes;
        MP_GiveImageBlock(next);
        MP_ReleaseImageBlocks();
    }
}

// Small requests and blocks of other origin are plain heap blocks: freed on
// give-back, never kept; a kept block released with std::free by mistake
// does not make a later block of another size count as its size.
TEST_F(ImageBlocks, SmallAndForeignBlocksAreFreedNotKept)
{
    void* gone = MP_TakeImageBlock(16 * kMiB);
    ASSERT_NE(gone, nullptr);
    MP_FreeImageBlock(gone); // for good
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    void* tiny = MP_TakeImageBlock(1000);
    ASSERT_NE(tiny, nullptr);
    MP_GiveImageBlock(tiny);
    void* foreign = std::malloc(16 * kMiB);
    ASSERT_NE(foreign, nullptr);
    MP_GiveImageBlock(foreign);
    MP_GiveImageBlock(nullptr);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);

    void* lost = MP_TakeImageBlock(64 * kMiB);
    ASSERT_NE(lost, nullptr);
    std::free(lost);
    void* other = std::malloc(5 * kMiB); // may come back at the same address
    ASSERT_NE(other, nullptr);
    MP_GiveImageBlock(other);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    void* next = MP_TakeImageBlock(40 * kMiB);
    ASSERT_NE(next, nullptr);
    std::memset(next, 1, 40 * kMiB); // a block too small would be written past here
    MP_GiveImageBlock(next);
}

// The engine's scratch buffer is such a block: what MP_ClearBuffer gives
// back, the next operation's MP_UpdateBuffer finds with its pages in place.
TEST_F(ImageBlocks, ScratchBufferKeepsItsBlockAcrossOperations)
{
    const size_t bytes = 48 * kMiB;
    void* first = MP_UpdateBuffer(bytes);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x3C, bytes);
    MP_ClearBuffer();
    EXPECT_EQ(MP_buffer, nullptr);
    void* again = MP_UpdateBuffer(bytes);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(filledWith(again, bytes, 0x3C));
}

// A request no kept block holds frees the kept ones before it takes new
// memory: the memory kept never adds to the most held at once.
TEST_F(ImageBlocks, KeptBlocksTooSmallGoBeforeNewMemoryIsTaken)
{
    const size_t taken = MP_TakenImageBlockBytes();
    void* a = MP_TakeImageBlock(8 * kMiB);
    void* b = MP_TakeImageBlock(16 * kMiB);
    MP_GiveImageBlock(a);
    MP_GiveImageBlock(b);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 24 * kMiB);
    void* large = MP_TakeImageBlock(32 * kMiB);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken + 32 * kMiB);
    MP_GiveImageBlock(large);
}

// The pages a larger kept block holds beyond a request it serves leave it:
// moved into a kept block of their own where pages move, else given back
// to the system; either way the block handed out holds no page past the
// request.
TEST_F(ImageBlocks, LargerBlockServingASmallerRequestLetsItsSurplusPagesGo)
{
    const size_t large = 32 * kMiB, small = 8 * kMiB;
    void* block = MP_TakeImageBlock(large);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x33, large);
    MP_GiveImageBlock(block);
    void* p = MP_TakeImageBlock(small);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, block);
    EXPECT_TRUE(filledWith(p, small, 0x33));
    EXPECT_EQ(residentPages(static_cast<const char*>(block) + small, large - small), 0u);
    EXPECT_EQ(MP_KeptImageBlockBytes(), MP_ImageBlockPagesMove() ? large - small : 0u);
    MP_GiveImageBlock(p);
}

// With the C library's own allocator, the pool moves pages wherever the
// system moves them leaving their old addresses in place. (A compiler that
// saw through the pool's look at the allocator's bookkeeping once made it
// fall back without a word.)
TEST_F(ImageBlocks, PagesMoveWhereverTheSystemMovesThem)
{
#if !defined(__GLIBC__) || defined(LUMIVEX_FOREIGN_ALLOCATOR)
    GTEST_SKIP() << "another allocator than the C library's own";
#else
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* from = static_cast<char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    auto* to = static_cast<char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(from, MAP_FAILED);
    ASSERT_NE(to, MAP_FAILED);
    from[0] = 1;
    const bool systemMoves =
        mremap(from, page, page, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) == to && to[0] == 1;
    munmap(from, page);
    munmap(to, page);
    EXPECT_EQ(MP_ImageBlockPagesMove(), systemMoves);
#endif
}

// The pages a larger kept block holds beyond a request become a kept block
// of their own: the next request finds them with their contents, and
// writing them takes no page fault.
TEST_F(ImageBlocks, SurplusPagesOfALargerBlockServeTheNextRequest)
{
    if (!MP_ImageBlockPagesMove())
        GTEST_SKIP() << "pages cannot be moved here";
    const size_t large = 32 * kMiB, small = 8 * kMiB;
    void* block = MP_TakeImageBlock(large);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x11, small);
    std::memset(static_cast<char*>(block) + small, 0x22, large - small);
    MP_GiveImageBlock(block);
    void* p = MP_TakeImageBlock(small);
    EXPECT_EQ(p, block);
    EXPECT_TRUE(filledWith(p, small, 0x11));
    EXPECT_EQ(MP_KeptImageBlockBytes(), large - small);
    void* rest = MP_TakeImageBlock(large - small);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    EXPECT_TRUE(filledWith(rest, large - small, 0x22));
    EXPECT_EQ(faultsWriting(rest, large - small, 0x33), 0);
    EXPECT_EQ(faultsWriting(p, small, 0x44), 0);
    MP_GiveImageBlock(p);
    MP_GiveImageBlock(rest);
    EXPECT_EQ(MP_KeptImageBlockBytes(), large);
}

// A request no kept block holds is pieced together from the kept blocks'
// pages, the largest first; only the part they do not cover is new memory.
TEST_F(ImageBlocks, ARequestNoKeptBlockHoldsTakesTheKeptPagesFirst)
{
    if (!MP_ImageBlockPagesMove())
        GTEST_SKIP() << "pages cannot be moved here";
    struct SPiece {
        size_t bytes;
        uint8_t value;
    };
    const SPiece pieces[] = {{6 * kMiB, 0x06}, {24 * kMiB, 0x24}, {10 * kMiB, 0x10}};
    void* blocks[3] = {};
    for (int i = 0; i < 3; ++i) {
        blocks[i] = MP_TakeImageBlock(pieces[i].bytes);
        ASSERT_NE(blocks[i], nullptr);
        std::memset(blocks[i], pieces[i].value, pieces[i].bytes);
    }
    for (void* b : blocks)
        MP_GiveImageBlock(b);
    const size_t kept = 40 * kMiB, fresh = 8 * kMiB;
    ASSERT_EQ(MP_KeptImageBlockBytes(), kept);
    const size_t taken = MP_TakenImageBlockBytes();
    auto* p = static_cast<uint8_t*>(MP_TakeImageBlock(kept + fresh));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken + kept + fresh);
    EXPECT_TRUE(filledWith(p, 24 * kMiB, 0x24));
    EXPECT_TRUE(filledWith(p + 24 * kMiB, 10 * kMiB, 0x10));
    EXPECT_TRUE(filledWith(p + 34 * kMiB, 6 * kMiB, 0x06));
    EXPECT_EQ(residentPages(p, kept) * size_t(sysconf(_SC_PAGESIZE)), kept);
    EXPECT_EQ(faultsWriting(p, kept, 0x55), 0);
    // The new part faults in as any new memory does.
    const long newFaults = faultsWriting(p + kept, fresh, 0x55);
    EXPECT_GT(newFaults, 0);
    EXPECT_LE(size_t(newFaults), fresh / size_t(sysconf(_SC_PAGESIZE)));
    MP_GiveImageBlock(p);
}

// A batch asks for a photograph's sizes again and again, in an order where
// a size often finds only smaller or larger blocks kept. From the second
// photograph on every block is written without a page fault, and the pool
// never holds more than the first photograph held at once.
TEST_F(ImageBlocks, FromTheSecondPhotographOnNoBlockFaultsAndNothingIdleAddsToThePeak)
{
    if (!MP_ImageBlockPagesMove())
        GTEST_SKIP() << "pages cannot be moved here";
    struct SStep {
        int block;    // which of the photograph's blocks
        size_t bytes; // 0: given back
    };
    // As a job goes: load band and bitmap, band back, weights, image,
    // scratch, then the series' result and the chain's buffer, the writer.
    const SStep steps[] = {{0, 26 * kMiB}, {1, 70 * kMiB}, {0, 0},           {2, 46 * kMiB}, {3, 138 * kMiB},
                           {4, 6 * kMiB},  {3, 0},         {4, 0},           {2, 0},         {1, 0},
                           {5, 138 * kMiB}, {6, 6 * kMiB}, {7, 138 * kMiB}, {8, 48 * kMiB}, {6, 0},
                           {5, 0},         {7, 0},         {8, 0}};
    size_t firstPeak = 0;
    for (int photo = 0; photo < 3; ++photo) {
        void* held[9] = {};
        long faults = 0;
        size_t most = 0;
        for (const SStep& s : steps) {
            if (s.bytes == 0) {
                MP_GiveImageBlock(held[s.block]);
                held[s.block] = nullptr;
                continue;
            }
            held[s.block] = MP_TakeImageBlock(s.bytes);
            ASSERT_NE(held[s.block], nullptr);
            faults += faultsWriting(held[s.block], s.bytes, uint8_t(photo + 1));
            most = std::max(most, MP_TakenImageBlockBytes() + MP_KeptImageBlockBytes());
        }
        if (photo == 0) {
            firstPeak = most;
            EXPECT_GT(faults, 0);
        } else {
            EXPECT_EQ(faults, 0) << photo;
            EXPECT_LE(most, firstPeak) << photo;
        }
    }
}

// Threads taking and giving back blocks of the same few sizes at once: no
// block is handed to two of them, and the counts come out even.
TEST_F(ImageBlocks, ThreadsTakeAndGiveBackAtOnce)
{
    constexpr int kThreads = 4, kRounds = 150;
    const size_t sizes[] = {6 * kMiB, 10 * kMiB, 24 * kMiB, 24 * kMiB - 4096};
    const size_t taken = MP_TakenImageBlockBytes();
    std::atomic<int> clashes{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto mark = uint8_t(0x40 + t);
            for (int r = 0; r < kRounds; ++r) {
                const size_t bytes = sizes[size_t(r + t) % std::size(sizes)];
                auto* p = static_cast<uint8_t*>(MP_TakeImageBlock(bytes));
                if (!p) {
                    ++failures;
                    continue;
                }
                for (size_t i = 0; i < bytes; i += kMiB)
                    p[i] = mark;
                p[bytes - 1] = mark;
                std::this_thread::yield();
                for (size_t i = 0; i < bytes; i += kMiB)
                    if (p[i] != mark)
                        ++clashes;
                if (p[bytes - 1] != mark)
                    ++clashes;
                MP_GiveImageBlock(p);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken);
    // At most one block per thread and size is kept.
    EXPECT_LE(MP_KeptImageBlockBytes(), size_t(kThreads) * (6 + 10 + 24) * kMiB);
}

} // namespace

// A cleared stretch is zero from its first byte to its last and nothing
// beside it changes, whatever its start (inside a huge page or on one), its
// length (below, at and above the size from which other threads help, a
// partial chunk at either end) and the engine's thread count.
TEST_F(ImageBlocks, ClearingZeroesTheStretchAndNothingBesideIt)
{
    struct SCase {
        size_t offset; // from a 2 MB boundary
        size_t bytes;
        int threads;
    };
    const SCase cases[] = {
        {0, 1, 4},
        {5, 4097, 4},
        {0, 8 * kMiB - 1, 4},
        {0, 8 * kMiB, 4},
        {0, 8 * kMiB, 1},
        {123, 37 * kMiB + 5, 4},
        {2 * kMiB - 1, 6 * kMiB + 2, 8},
        {4096, 24 * kMiB, 3},
        {0, 64 * kMiB, 2},
    };
    const int threads = MP_UI_GetIdealThreadCount();
    constexpr size_t kGuard = 4096;
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.bytes << " bytes, " << c.threads
                                        << " threads");
        const size_t whole = c.offset + c.bytes + kGuard;
        auto* block = static_cast<uint8_t*>(std::aligned_alloc(2 * kMiB, (whole + 2 * kMiB - 1) / (2 * kMiB) * 2 * kMiB));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xAB, whole);
        MP_UI_SetIdealThreadCount(c.threads);
        MP_ClearImageBlock(block + c.offset, c.bytes);
        MP_UI_SetIdealThreadCount(threads);
        const uint8_t* stretch = block + c.offset;
        const uint8_t* start = block;
        const uint8_t* end = block + whole;
        EXPECT_TRUE(std::all_of(stretch, stretch + c.bytes, [](uint8_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(start, stretch, [](uint8_t v) { return v == 0xAB; }));
        EXPECT_TRUE(std::all_of(stretch + c.bytes, end, [](uint8_t v) { return v == 0xAB; }));
        std::free(block);
    }
    MP_ClearImageBlock(nullptr, 64 * kMiB); // nothing to clear
}
