#pragma once
// A TIFF piece in the old-style JPEG coding (compression 6) decoded by
// libjpeg a row at a time. The TIFF library's codec for that coding decodes
// a piece only whole, into the caller's buffer (its scanline reads end its
// decoder after the first row of a page's last piece, and fail on rows of
// subsampled pictures), and takes corrupt data with a warning.

#include "document/loader/mappedfile.h"

#include <cstdint>
#include <vector>

struct tiff;

// Whether the old-style JPEG piece `piece` (a strip or tile of the page
// `tif` of the mapped file `f`) gives its first `rows` rows of `width`
// pixels (their entropy decoded, the last row whole). The
// stream is put together as the TIFF library's codec reads it: the markers
// at the JPEGInterchangeFormat offset (its length as the field says, at
// most to the file's end), going on into the page's first piece, up to the
// start of scan (tables, restart interval, frame and scan headers); where
// they hold no frame, tables of the JPEGQTables, JPEGDCTables and
// JPEGACTables offsets, one of each a sample, and a frame of the piece's
// size, its luminance subsampled as YCbCrSubsampling says. Then the piece's
// bytes (the first piece's after the markers read from it: the rest of the
// JPEGInterchangeFormat bytes, then its own), then an end of image. Where
// that rest is not empty, the codec reads the first plane's later pieces on
// from it as one stream (a restart marker of its own before each): that
// plane is decoded whole with its first piece, which proves the others
// (true for them). A frame of another width, or of fewer rows than the
// codec reads from it over the page (which reads the pieces in turn as its
// rows: the picture's for strips, every tile's whole rows for tiles),
// another count of components, a marker the codec does not take, a table
// beyond the file, a stream libjpeg fails or finds corrupt (a warning,
// among them data that end early, which it would fill), pieces shorter
// than the page and not whole rows of blocks, fails. The
// JPEGRestartInterval field counts only for pieces as tall as the page.
// Samples in planes of their own are decoded as the codec decodes them: a
// plane a frame of its component alone, the planes after the first each
// from the start of scan that the codec finds after the last one, through
// the pieces in turn (`planes`, found once a walker); it must lie in the
// plane's first piece, whose data follow it, or in the JPEGInterchangeFormat
// bytes, whose data the codec reads on from there for the whole plane
// (decoded whole with the plane's first piece, true for the others; the
// pieces' own bytes are never read). Chroma subsampled in planes
// of their own fails (the codec decodes none of its planes after the first,
// and the image library fails every such file). A frame whose largest
// sampling factors are not the subsampling the TIFF library reports (1 x 1
// but for YCbCr; in planes of their own, a plane's component's) fails, as
// it fails in the codec.
struct SOldJpegPlanes {
    bool searched = false, found = false;
    std::vector<std::vector<unsigned char>> scans; // a plane's start of scan segment
    std::vector<size_t> dataAt;                    // where its data start in its first piece
    std::vector<bool> inStream; // its scan in the JPEGInterchangeFormat bytes (dataAt: past the first's)
};

bool OldJpegPieceHolds(const CMappedFile& f, struct tiff* tif, uint32_t piece, uint32_t width, uint32_t rows,
                       SOldJpegPlanes& planes);
