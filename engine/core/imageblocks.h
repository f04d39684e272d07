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
// The kept block that fits the request (at most a few MB larger) is taken.
// Else a size asked for the first time takes the smallest larger kept block,
// its pages beyond the request given back to the system; a size asked for
// again (a batch asks for the same sizes photograph after photograph) gets a
// new block of its own instead, so that neither block has its pages given
// back and cleared again on every photograph. Before new memory is taken for
// a size not asked for before, the kept blocks that fit no size asked for
// again are freed, smaller or larger than the request: what is kept is what
// the sizes that come back need. When memory runs short, every kept block is
// freed before the request fails.
void* MP_TakeImageBlock(size_t bytes);
// Gives a block back to be kept; null is ignored, a block that did not come
// from MP_TakeImageBlock (or a small one) is freed.
void MP_GiveImageBlock(void* block);
// Frees a block for good (a document's buffer when the document closes);
// null is ignored.
void MP_FreeImageBlock(void* block);
// Frees every kept block (memory running short, engine release).
void MP_ReleaseImageBlocks();
// The pool's policy. KeepSizes is the program's; TrimTail, as the pool was
// before (any larger kept block serves a request, its surplus pages given
// back; every kept block freed before new memory is taken), stays for the
// benchmarks that compare the two.
enum class EImageBlockPolicy { KeepSizes, TrimTail };
void MP_SetImageBlockPolicy(EImageBlockPolicy policy);
// Bytes of the blocks kept (not handed out) and of those handed out.
size_t MP_KeptImageBlockBytes();
size_t MP_TakenImageBlockBytes();
