#pragma once
// Bitmaps whose pixels lie in a kept block (engine/core/imageblocks.h),
// which the next photograph's load finds with its pages already there. The
// readers that decode straight into the picture the program keeps take
// their bitmaps here; UnloadBitmap (jpegreader.h) gives the block back.

#include <FreeImage.h>

// A bitmap of FreeImage_AllocateT's layout (bottom-up, rows padded to four
// bytes) of `type` (FIT_BITMAP with FreeImage's colour masks, or a type of
// 16-bit samples) over a kept block, registered so that UnloadBitmap gives
// the block back. The pixels are left for the decoder; the rows' padding is
// zeroed (as FreeImage's fill leaves it) where `clearPadding`, else the
// decoder zeroes it as it writes each row (a row's pages are then touched
// only when its pixels come). Null when memory runs out.
FIBITMAP* AllocateOverKeptBlock(FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp,
                                bool clearPadding = true);

// The kept block under `bitmap`, no longer registered with it; null for a
// bitmap of FreeImage's own memory.
void* ReleaseKeptBlock(FIBITMAP* bitmap);
