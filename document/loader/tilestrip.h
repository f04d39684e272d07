#pragma once
// One tile of a TIFF shown to the TIFF library as a picture of one strip, so
// that the library decodes it row by row with its own codec, as it decodes a
// strip (the library reads a tile only whole, into the caller's buffer).

#include "document/loader/mappedfile.h"

#include <cstdint>

struct tiff;

// Whether the TIFF library decodes tile `tile` (of the plane `plane`) of the
// page `tif` holds open (the file `f`, mapped) whole, a row at a time into
// `row` (of `room` bytes), stopping at the first row that fails or reports
// an error. The tile is shown to the library as a small file: the bytes of
// `f` where they are, the header's first directory moved to a directory
// past their end that describes a picture of the tile's size in one strip
// (one a plane), the tile's coded bytes, with the page's coding, its
// options (CCITT's), fill order, samples, subsampling and JPEG tables (not
// old-style JPEG's, which that coding reads at offsets of their own). The
// library reads that strip a part at a time (its reads of a file it cannot
// map), its fill order, the coding's options and data format handled as in
// the page, so that its memory is a few rows' coded bytes and the codec's
// own state; the predictor is left out, as in the walk. A tile beyond the
// file's end, or whose rows do not fit `room`, fails; so does a page whose
// directory cannot be moved past the file's end (a classic TIFF file of
// nearly 4 GiB whose tile lies in its first 16 bytes).
bool TileDecodesAsStrip(const CMappedFile& f, struct tiff* tif, uint32_t tile, uint16_t plane, unsigned char* row,
                        uint64_t room);
