#pragma once
// The first page of the TIFF files cameras and photo programs write, decoded
// once: each strip or tile decoded by the TIFF library (the one FreeImage
// reads TIFF files with) straight into the picture the program keeps, the
// picture's pages taken as the pieces fill them, the read ending at the
// first piece that fails. It stands for both the walk of the pieces
// (TiffPiecesDecode) and FreeImage's decode of them, which decoded every
// piece twice.

#include "document/loader/mappedfile.h"

#include <FreeImage.h>

// Whether the file's first page, as the TIFF library reads its directory,
// is one the pass reads: 8- or 16-bit RGB (three unsigned samples, or four
// whose last is alpha, taken with the colours or not), 32-bit
// floating-point RGB (three samples, or four with alpha), grey (one 8- or
// 16-bit unsigned sample, zero black or white; one signed 16-bit, unsigned
// 32-bit, 32- or 64-bit floating-point sample, zero black; 4- and 1-bit
// grey; 8- or 16-bit unsigned grey with one or two more samples, side by
// side, in strips for 8 bits, in planes apart too for 16; signed 16-bit
// grey with a second sample, side by side), 4- or 8-bit palette indices
// (4-bit pages without a predictor) or 8- or 16-bit CMYK (four samples side
// by side, in strips); samples side by side (strips, tiles up to 64 MB, or
// the picture in one row of larger tiles, taller than it, whose rows that
// hold it are within 64 MB a tile) or in planes apart (strips),
// uncompressed or of deflate, LZW, PackBits, Zstandard or LZMA (1-bit grey
// of CCITT group 3 or 4 codes too; uncompressed tiles up to 64 MB), with no
// predictor or the horizontal one (floats: the floating-point one too), or
// of WebP or LERC in pieces up to 16 MB (tiles together within 64 MB or four
// times the picture), each piece judged by its coded bytes as the walk
// judges it before the codec decodes it whole; and 8-bit grey, RGB or YCbCr
// (decoded to RGB by the library's codec, as FreeImage reads it; of the
// first orientation) in JPEG, samples side by side, each JPEG piece judged
// by its coded bytes as the walk judges it before the codec decodes it. The
// other pages keep the walk and FreeImage's decode.
bool TiffReadInOnePass(const CMappedFile& f);

enum class ETiffPass {
    Loaded,  // *bitmap is the file's first page
    Damaged, // a piece failed (or memory ran out): no bitmap
    NotMine, // FreeImage's header is not what the pass makes: read it as ever
};

// The first page of a file TiffReadInOnePass takes, into a bitmap of
// FreeImage's type, layout and pixels for it (FIT_BITMAP of 24 or 32 bits
// in its colour order or of 8 with its palette, FIT_RGB16, FIT_RGBA16,
// FIT_UINT16, FIT_INT16, FIT_UINT32, FIT_INT32, FIT_FLOAT, FIT_DOUBLE,
// FIT_RGBF or FIT_RGBAF; bottom-up, rows padded; samples in planes put
// side by side; 16-bit grey whose zero is white turned around, as the
// loader shows it; grey with a second sample as the loader shows it: 8 bits
// with FreeImage's table of transparency made of the second samples, 16
// bits without them (with two more too), signed 16 bits with them as
// FreeImage's signed 32-bit numbers; CMYK as FreeImage's RGB of it), over a
// kept block (UnloadBitmap gives it back).
// `header` is FreeImage's header-only load of the file: its metadata,
// resolution, colour profile, transparency, background and thumbnail go
// onto the bitmap. The pieces are decoded on a few threads, each with a
// TIFF library of its own, taken in the file's order so that a file whose
// piece k fails has filled about k pieces of the picture when the read
// stops.
ETiffPass ReadTiffInOnePass(const CMappedFile& f, FIBITMAP* header, FIBITMAP** bitmap);
