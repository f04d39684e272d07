#include "engine/core/hugepages.h"
#include "engine/core/imageblocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// Free blocks of 2 MB and more, read off /proc/buddyinfo texts: 4 KB pages
// (2 MB is order 9) and 16 KB ones (order 7), zones summed, orders above
// counted as several, lines that are not a zone's skipped, and nothing made
// up from text that is not the table.
TEST(HugePages, FreeTwoMegabyteBlocksAreReadOffTheBuddyTable)
{
    const std::string today = "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
                              "Node 0, zone    DMA32      1      3      3      2      3      4      1      0      2      1    752 \n"
                              "Node 0, zone   Normal  68752  53466  35444  18639   9114   3816   1548    500    109     27     25 \n";
    struct SCase {
        const char* what;
        std::string text;
        size_t pageBytes;
        size_t blocks;
    } cases[] = {
        // order 9 counts once, order 10 twice: (1 + 2*3) + (1 + 2*752) + (27 + 2*25)
        {"three zones", today, 4096, 7 + 1505 + 77},
        {"no final newline", "Node 0, zone   Normal 5 4 3 2 1 0 0 0 0 2 1", 4096, 4},
        {"16 KB pages: 2 MB is order 7", "Node 0, zone   Normal 0 0 0 0 0 0 0 3 1 0 1", 16384, 3 + 2 + 8},
        {"nothing of 2 MB free", "Node 0, zone   Normal 99999 99999 99999 99999 99999 99999 99999 99999 99999 0 0\n",
         4096, 0},
        {"other lines skipped", "some header\nNode 0, zone   Normal 0 0 0 0 0 0 0 0 0 4 0\n\n", 4096, 4},
        {"a zone cut short", "Node 0, zone   Normal 0 0 0 0 0 0 0 0 0 4", 4096, 4},
        {"a damaged count ends its line", "Node 0, zone   Normal 0 0 0 0 0 0 0 0 0 x 9\n", 4096, 0},
        {"a count too large for its type", "Node 0, zone   Normal 0 0 0 0 0 0 0 0 0 99999999999999999999999 0\n", 4096, 0},
        {"orders far above saturate",
         "Node 0, zone   Normal 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n",
         4096, SIZE_MAX},
        {"empty", "", 4096, 0},
        {"a page size that 2 MB is no power of", today, 3000, 0},
        {"no page size", today, 0, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(FreeHugeBlocks(c.text, c.pageBytes), c.blocks) << c.what;
}

// A block gets the advice while its own 2 MB blocks and 128 more are free.
TEST(HugePages, AdviceOnlyWhileTwoMegabyteBlocksAreToSpare)
{
    struct SCase {
        size_t bytes;
        size_t free;
        bool advised;
    } cases[] = {
        {138 * kMiB, 69 + 128, true}, {138 * kMiB, 69 + 127, false}, {137 * kMiB, 69 + 128, true},
        {137 * kMiB, 68 + 128, false}, {4 * kMiB, 2000, true},      {4 * kMiB, 0, false},
        {4 * kMiB, 128, false},        {SIZE_MAX, 100000, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(HugePagesAffordable(c.bytes, c.free), c.advised) << c.bytes << " " << c.free;
}

// Whether the mapping holding p carries the huge-page advice ("hg" among
// its VmFlags); -1 when the system does not tell.
int advisedHuge(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = at >= from && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return (" " + line + " ").find(" hg ") != std::string::npos ? 1 : 0;
    }
    return -1;
}

size_t freeHugeBlocksNow()
{
    std::ifstream f("/proc/buddyinfo");
    std::stringstream text;
    text << f.rdbuf();
    return FreeHugeBlocks(text.str(), size_t(sysconf(_SC_PAGESIZE)));
}

// The pool's fresh blocks get the advice while the system has 2 MB blocks to
// spare.
TEST(HugePages, ThePoolsFreshBlocksAreAdvised)
{
    if (!MP_ImageBlockPagesMove())
        GTEST_SKIP() << "the pool's blocks are not mapped on their own here";
    const size_t bytes = 64 * kMiB;
    const size_t freeNow = freeHugeBlocksNow();
    // Clear of the threshold, so that memory taken meanwhile cannot turn it.
    if (freeNow < 32 + 128 + 256)
        GTEST_SKIP() << "the system has " << freeNow << " free 2 MB blocks";
    {
        // A system built without huge pages refuses the advice itself.
        void* probe = mmap(nullptr, 8 * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(probe, MAP_FAILED);
        const bool taken = madvise(probe, 8 * kMiB, MADV_HUGEPAGE) == 0 && advisedHuge(probe) == 1;
        munmap(probe, 8 * kMiB);
        if (!taken)
            GTEST_SKIP() << "the system takes no huge-page advice";
    }
    MP_ReleaseImageBlocks();
    void* p = MP_TakeImageBlock(bytes);
    ASSERT_NE(p, nullptr);
    const int flagged = advisedHuge(static_cast<char*>(p) + bytes / 2);
    MP_FreeImageBlock(p);
    if (flagged < 0)
        GTEST_SKIP() << "the system shows no VmFlags";
    EXPECT_EQ(flagged, 1);
}

} // namespace
