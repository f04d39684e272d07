#pragma once
// Large image blocks kept for reuse. A job needs the same few full-size
// blocks stage after stage (the loaded image, the weight maps, the series'
// result, the chain's buffer, operator scratch, the writer's bitmap), and a
// batch needs them again for every photograph. Taken fresh from the system
// each time, every page of such a block is cleared by the kernel on first
// touch, which costs more than the work done in it; a block given back here
// is kept instead (malloc would return it to the system) and handed out
// again, its pages already there.
//
// Blocks are not cleared: callers that need zeros clear them. A block from
// MP_TakeImageBlock is an ordinary heap block, so std::free releases it too
// (then it is not kept). Small requests are plain malloc/free. Thread-safe.

#include <cstddef>

// A block of at least bytes, uninitialised; null when memory runs out.
//
// The smallest kept block that holds the request is taken; its pages beyond
// the request become a kept block of their own. When no kept block holds
// it, the new block's addresses are filled with the kept blocks' pages (the
// system moves them over, nothing is copied or cleared), and only the rest
// is new memory: what is kept never lies idle beside new memory, and a
// batch's photographs find their pages from the second one on, whatever
// sizes they ask for. Where the system cannot move pages, a larger block's
// pages beyond the request go back to the system instead, and the kept
// blocks are freed before new memory is taken. Fresh blocks are advised to
// get huge pages. When memory runs short, every kept block is freed before
// the request fails.
void* MP_TakeImageBlock(size_t bytes);
// MP_TakeImageBlock(bytes), but `preferred` where it is a kept block of
// that request's capacity (the block of a picture given back a moment ago,
// whose pages may still hold it): among kept blocks of one size the one
// given back first is otherwise handed out.
void* MP_TakeImageBlockPreferring(size_t bytes, const void* preferred);
// Gives a block back to be kept; null is ignored, a block that did not come
// from MP_TakeImageBlock (or a small one) is freed.
void MP_GiveImageBlock(void* block);
// Zeroes bytes of block: a large block in 2 MB chunks on the engine's
// thread count of threads (threads of its own, so any thread may call it,
// whatever the engine's queue is doing), a small one here. A process's first
// job finds its blocks fresh, and the system clears every page on first
// touch: on one thread, that costs more than the zeroing itself.
void MP_ClearImageBlock(void* block, size_t bytes);
// Frees a block for good (a document's buffer when the document closes);
// null is ignored.
void MP_FreeImageBlock(void* block);
// Frees every kept block (memory running short, engine release).
void MP_ReleaseImageBlocks();
// Whether blocks' pages can be moved here (Linux, with the C library's own
// allocator; not under a sanitizer's).
bool MP_ImageBlockPagesMove();
// Bytes of the blocks kept (not handed out) and of those handed out.
size_t MP_KeptImageBlockBytes();
size_t MP_TakenImageBlockBytes();
