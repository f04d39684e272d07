#pragma once
// The JPEG 2000 file of a 16-bit RGB result, encoded by OpenJPEG (the codec
// the image library encodes with) on several threads. The image library
// gives the codec no threads; the file is the very one it writes: the same
// codestream parameters (one layer at the rate the save flags name, 16:1
// without one; six resolutions of the reversible wavelet, 64 x 64 code
// blocks, the colour transform) and the same image (three unsigned 16-bit
// components, sRGB).

#include <FreeImage.h>

#include <QByteArray>

namespace Jp2Encoder {

// Whether EncodeRgb16 writes this bitmap with these save flags.
bool Encodes(FIBITMAP* dib, int flags);

// The JP2 file of `dib` (FIT_RGB16) into `file`, on `threads` threads.
// False when the codec refuses the picture or memory runs short.
bool EncodeRgb16(FIBITMAP* dib, int flags, int threads, QByteArray& file);

} // namespace Jp2Encoder
