#pragma once
// The JPEG 2000 file of a 16-bit RGB result, encoded by OpenJPEG (the codec
// the image library encodes with) with the image library's codestream
// parameters: six resolutions of the reversible wavelet, 64 x 64 code
// blocks, the colour transform, one layer at the rate the save flags name
// (16:1 without one), three unsigned 16-bit components, sRGB.
//
// A picture of one tile (at most 1024 x 1024) is the very file the image
// library writes. A larger one is cut into tiles of at most 1024 x 1024
// that are compressed on their own, in parallel on the engine's tasks, and
// put together in order into one codestream. The 16:1 budget of the whole
// file is shared among the tiles by what each needs for the same wavelet
// step size (estimated from a quick transform of each tile), so that a
// detailed tile gets more of it than a smooth one, as one codec
// compressing the whole picture would give them. Where that step is coarse,
// as in a photograph, the tiles' code blocks bypass the arithmetic coder in
// their lower bit planes (see kBypassStyle).

#include <FreeImage.h>

#include <QByteArray>

namespace Jp2Encoder {

// Whether EncodeRgb16 writes this bitmap with these save flags.
bool Encodes(FIBITMAP* dib, int flags);

// The JP2 file of `dib` (FIT_RGB16) into `file`; a picture of several
// tiles on `threads` of the engine's tasks. The same bytes whatever the
// number of threads. False when the codec refuses the picture, memory runs
// short or the engine's tasks were cancelled.
bool EncodeRgb16(FIBITMAP* dib, int flags, int threads, QByteArray& file);

// The file as the image library writes it, whatever the size: the whole
// picture in one tile by one codec (with `threads` threads of its own).
bool EncodeRgb16InOneTile(FIBITMAP* dib, int flags, int threads, QByteArray& file);

// The side of the tiles along a side of `length` pixels: the whole length
// up to 1024, else near an equal share of the fewest tiles of at most 1024,
// rounded up to a multiple of 64 (so that code blocks line up), with the
// last tile at least half as long as the others.
int TileSide(int length);

} // namespace Jp2Encoder
