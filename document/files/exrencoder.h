#pragma once
// The OpenEXR file of a float RGB result: its half floats made in bands on
// several threads (the image library makes them on one), then written by
// OpenEXR, on its thread pool where that has threads. The file is the very
// one the library writes (the same header: display and data window of the
// picture, pixel aspect 1, screen window at 0 of width 1, increasing y, no
// compression; half-float R, G and B).

#include <FreeImage.h>

namespace ExrEncoder {

// Whether WriteRgbf writes this bitmap with these save flags (uncompressed
// half floats of a float RGB bitmap without a thumbnail).
bool Encodes(FIBITMAP* dib, int flags);

// Writes the file through `io`, converting on `threads` threads; false when
// a write or seek failed, memory ran short or OpenEXR refused.
bool WriteRgbf(FIBITMAP* dib, FreeImageIO& io, fi_handle handle, int threads);

} // namespace ExrEncoder
