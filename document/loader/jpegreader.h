#pragma once
// Our own reader of the common JPEG photograph: 8-bit YCbCr, RGB or greyscale
// files that need no EXIF rotation. It gives the very bitmap FreeImage_Load
// (FIF_JPEG, JPEG_ACCURATE | JPEG_EXIFROTATE) gives (same libjpeg, same
// decoder settings, same size, pitch, pixels, palette, resolution, metadata)
// without FreeImage's single-threaded zero fill of the whole bitmap on the
// decode's path: the bitmap is allocated on a helper thread while libjpeg
// decodes its first rows into a band-sized staging buffer, and the rest of
// the rows go straight into the bitmap.

#include <FreeImage.h>

// The reader's bitmaps keep their pixels in a kept block (engine/core/
// imageblocks.h), which the next photograph's load finds with its pages
// already there. Unload them, and any other bitmap, with UnloadBitmap: it
// gives such a block back (FreeImage_Unload alone frees the header and
// leaves the block to no one).
void UnloadBitmap(FIBITMAP* bitmap);

enum class EJpegRead {
    Loaded,  // the bitmap is the file's image
    NotMine, // a file the reader does not take: load it with FreeImage
    Failed,  // libjpeg refused the file (its message went to FreeImage's message handler)
};

// How the bitmap's allocation meets the decode. Race (the program's way):
// the decoder moves from the staging band to the bitmap as soon as the helper
// has it. FullBand: the decoder fills the whole band before it takes the
// bitmap. Inline: no helper, the bitmap is allocated before the decode. The
// pixels never depend on it; the tests run each way.
enum class EJpegStaging { Race, FullBand, Inline };

// Reads the JPEG file at path (a local path as fopen takes it). header is
// FreeImage's FIF_LOAD_NOPIXELS load of the same file: its size, bit depth,
// EXIF orientation, resolution, metadata, ICC profile and thumbnail; a null
// header gives NotMine. On Loaded *bitmap is the caller's; otherwise it is
// null. libjpeg's warnings and errors reach FreeImage's message handler as
// they do from FreeImage's own JPEG reader, so a damaged file that still
// decodes is noticed the same way.
EJpegRead ReadJpeg(const char* path, FIBITMAP* header, FIBITMAP** bitmap,
                   EJpegStaging staging = EJpegStaging::Race);
