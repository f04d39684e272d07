/*
 * Decides whether to advise transparent huge pages for a large block, and on which part of it.
 * AdviseHugePages rounds the block inward to 2 MB boundaries and sums FreeHugeBlocks over each
 * line of /proc/buddyinfo. It advises only when HugePagesAffordable finds enough spare blocks. The
 * two helpers work on plain text and numbers, so they run without touching the system.
 */
#include "engine/core/hugepages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t kHuge = size_t(2) << 20;
// 2 MB blocks left free beside the block advised.
constexpr size_t kSpareHugeBlocks = 128;

} // namespace

size_t FreeHugeBlocks(std::string_view buddyinfo, size_t pageBytes)
{
    // The order of a 2 MB block: 9 with 4 KB pages.
    int hugeOrder = 0;
    // Finds the order whose block is 2 MB: 4096 << 9 is 2 MB, giving 9. A page size whose shifts
    // pass 2 MB without meeting it exactly makes the next check return 0.
    while (pageBytes > 0 && (pageBytes << hugeOrder) < kHuge)
        ++hugeOrder;
    if (pageBytes == 0 || (pageBytes << hugeOrder) != kHuge)
        return 0;
    // "Node 0, zone   Normal  68752  53466 ... 25": the free blocks of
    // order 0, 1, 2, ... of one zone.
    size_t blocks = 0;
    // Lines are split by hand, and the last one may lack a newline.
    while (!buddyinfo.empty()) {
        const size_t eol = buddyinfo.find('\n');
        std::string_view line = buddyinfo.substr(0, eol);
        buddyinfo.remove_prefix(eol == std::string_view::npos ? buddyinfo.size() : eol + 1);
        const size_t zone = line.find("zone");
        if (zone == std::string_view::npos)
            continue;
        line.remove_prefix(zone + 4);
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size())); // the zone's name
        // Skips the zone's name, so the first number read is the count for order 0.
        line.remove_prefix(std::min(line.find(' '), line.size()));
        for (int order = 0;; ++order) {
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            if (line.empty() || line.front() < '0' || line.front() > '9')
                break;
            size_t count = 0;
            bool fits = true;
            while (!line.empty() && line.front() >= '0' && line.front() <= '9') {
                const size_t digit = size_t(line.front() - '0');
                // A count too large for size_t ends that line, but counts read before it stay in
                // the sum.
                fits = fits && count <= (SIZE_MAX - digit) / 10;
                count = count * 10 + digit;
                line.remove_prefix(1);
            }
            if (!fits)
                break;
            if (order >= hugeOrder) {
                const int shift = order - hugeOrder;
                // One block of a higher order holds 2^(order - hugeOrder) 2 MB blocks: with
                // hugeOrder 9, 3 free order-10 blocks count 6. Shifts of 32 or more and
                // overflowing products saturate at SIZE_MAX, and so does the running sum.
                const size_t huge = shift < 32 && count <= (SIZE_MAX >> shift) ? count << shift : SIZE_MAX;
                blocks = SIZE_MAX - blocks < huge ? SIZE_MAX : blocks + huge;
            }
        }
    }
    return blocks;
}

bool HugePagesAffordable(size_t bytes, size_t freeHugeBlocks)
{
    // Rounds up: 5 MB needs 3 blocks, so at least 131 free blocks are required, keeping the 128
    // spare ones aside.
    const size_t own = bytes / kHuge + (bytes % kHuge != 0);
    return freeHugeBlocks >= kSpareHugeBlocks && freeHugeBlocks - kSpareHugeBlocks >= own;
}

void AdviseHugePages(void* block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!block || bytes < 2 * kHuge)
        return;
    // Only whole 2 MB blocks inside the range are advised: 5 MB starting 1 MB past a boundary
    // advises just the 4 MB between begin and end.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (end <= begin)
        return;
    // Where the free blocks cannot be read, the system's own setting decides.
    // Read a line at a time into the stack: memory may be short just now.
    const long page = sysconf(_SC_PAGESIZE);
    // If the file cannot be opened or yields no line, the advice is given without the check.
    if (FILE* f = page > 0 ? std::fopen("/proc/buddyinfo", "re") : nullptr) {
        size_t free = 0;
        bool read = false;
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            read = true;
            const size_t blocks = FreeHugeBlocks(line, size_t(page));
            free = SIZE_MAX - free < blocks ? SIZE_MAX : free + blocks;
        }
        std::fclose(f);
        if (read && !HugePagesAffordable(end - begin, free))
            return;
    }
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
