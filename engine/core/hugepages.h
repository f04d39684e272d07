#pragma once
// Large image blocks are touched first by multi-threaded conversions; backing
// them with transparent huge pages turns tens of thousands of page faults per
// picture into a few dozen, and the first touch of fresh memory, which the
// kernel clears page by page, becomes a few hundred clears of 2 MB. Advice
// only: nothing changes when the system declines it.
//
// Advice is given only while the system has free 2 MB blocks to spare. Where
// it has not, a fault in an advised block waits while the system compacts
// memory to make one (under the usual setting, "madvise"), which costs more
// than the faults it saves.

#include <cstddef>
#include <string_view>

// Advises huge pages for the 2 MB-aligned interior of [block, block + bytes)
// when the block is large (from 4 MB) and the system has free 2 MB blocks
// for it (HugePagesAffordable); call before the block is first written.
void AdviseHugePages(void* block, size_t bytes);

// The free blocks of at least 2 MB that a /proc/buddyinfo text lists, counted
// in 2 MB blocks over every zone; pageBytes is the system's page size (a 2 MB
// block is of order 9 with 4 KB pages). Lines it cannot read count nothing.
size_t FreeHugeBlocks(std::string_view buddyinfo, size_t pageBytes);

// Whether a block of bytes gets the advice while freeHugeBlocks 2 MB blocks
// are free: its own and 256 MB more for whatever else runs meanwhile.
bool HugePagesAffordable(size_t bytes, size_t freeHugeBlocks);
