#include "document/loader/tiffpass.h"

#include "document/loader/bitmapmetadata.h"
#include "document/loader/keptbitmap.h"
#include "document/loader/piecestreams.h"
#include "document/loader/tiffdecode.h"
#include "document/loader/tiffstructure.h"
#include "document/loader/walkers.h"
#include "engine/core/imageblocks.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A strip larger than this is decoded row by row. (The TIFF library decodes
// a tile from its first row on: a tile up to kBuffers is decoded by fewer
// decoders; a picture in one row of larger tiles, taller than itself, has
// only the tiles' rows that hold it decoded, where they fit kBuffers; any
// other larger tile is left to the walk and FreeImage.)
constexpr uint64_t kPieceBuffer = uint64_t(16) << 20;
// The decoders' buffers together, where the pieces allow.
constexpr uint64_t kBuffers = uint64_t(64) << 20;
constexpr unsigned kMaxDecoders = 8;
// A decoder of its own costs a read of the directory (the TIFF library's
// for each decoder, all its tags' values; thousands of unknown tags take a
// good part of a second each time): one a megabyte of the picture's
// decoded pieces at the most, and one alone for a directory of more
// entries than a camera's.
constexpr uint64_t kBytesPerDecoder = uint64_t(1) << 20;
constexpr uint64_t kEntriesForOneDecoder = 256;

// The codings the pass decodes: deflate, whose walk inflated every piece a
// second time, LZW, whose walk followed every code before FreeImage decoded
// them again (a third of the open on camera-like data), PackBits,
// Zstandard and LZMA (whose walk decoded every piece a second time through
// their own libraries) and JPEG (8-bit grey, RGB or YCbCr taken as RGB,
// whose walk decoded every piece a second time), CCITT group 3 and 4 codes
// of 1-bit grey, WebP and LERC (wholePieceCoding); and uncompressed pieces,
// copied from the mapped file into the picture over a kept block
// (FreeImage's own read cleared a picture of fresh pages first, a page at a
// time, and read the file again through its own stream: most of the open of
// an uncompressed photograph).
bool passCoding(unsigned compression)
{
    return compression == COMPRESSION_NONE || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZW ||
           compression == COMPRESSION_PACKBITS || compression == COMPRESSION_ZSTD || compression == COMPRESSION_LZMA ||
           compression == COMPRESSION_JPEG || compression == COMPRESSION_CCITTFAX3 ||
           compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_WEBP || compression == COMPRESSION_LERC;
}

// The codings whose codec decodes a whole piece at once, into a buffer of
// its own or the caller's: the pass takes their pieces up to kPieceBuffer
// only (never row by row), each judged by its coded bytes first as the walk
// judges it (TiffPieceDeclaresItsPixels: a coded picture of the piece's
// size, so that its decode takes no more than the piece).
bool wholePieceCoding(unsigned compression)
{
    return compression == COMPRESSION_WEBP || compression == COMPRESSION_LERC;
}

// Whether the coding takes the horizontal or floating-point predictor.
bool predictorCoding(unsigned compression)
{
    return compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS && compression != COMPRESSION_JPEG &&
           compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4 &&
           !wholePieceCoding(compression);
}

// The pages the pass reads, as far as the directory's main fields tell:
// RGB of three samples, or four with alpha; grey of one (of 1 to 16 bits
// zero black or white; of 32 or 64 bits zero black: passLayout), or of 8 or 16 bits with
// a second sample (alpha, or one of no stated meaning), or with two more;
// a palette of 8-bit indices; CMYK of 8 or 16 bits.
bool passSamples(unsigned photometric, unsigned samples, unsigned bits)
{
    if (photometric == PHOTOMETRIC_RGB)
        return (bits == 8 || bits == 16 || bits == 32) && (samples == 3 || samples == 4);
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        return ((bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 32 || bits == 64) && samples == 1) ||
               ((bits == 8 || bits == 16) && (samples == 2 || samples == 3));
    if (photometric == PHOTOMETRIC_SEPARATED)
        return (bits == 8 || bits == 16) && samples == 4;
    return photometric == PHOTOMETRIC_PALETTE && (bits == 4 || bits == 8) && samples == 1;
}

// The first page as the pass reads it.
struct SPassLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, samples = 1;
    bool tiled = false;
    bool floats = false; // floating-point samples
    bool signedSamples = false; // 16-bit signed grey (and a second sample)
    bool whiteZero = false; // grey whose zero is white
    // Grey with a second sample, which the picture does not keep: FreeImage
    // reads 8 bits as grey with a table of transparency made of the second
    // samples (with two more too), 16 bits as 32-bit numbers (as the bytes
    // of 8-bit RGBA where the directory states no sample format) of which
    // the loader keeps the grey (see greyAsTheFileShowsIt in tiffload.cpp).
    // 16-bit grey with two more samples likewise: FreeImage reads it as
    // 16-bit RGB. (16 bits in planes apart too: their grey plane kept, the
    // others decoded and left.)
    bool greyAndAlpha = false;
    // 16-bit signed grey and a second sample: FreeImage reads the two as
    // signed 32-bit numbers (their bytes as the TIFF library gives them),
    // which the loader keeps as they are.
    bool signedPairs = false;
    bool formatStated = true;
    // CMYK, which FreeImage gives as RGB of the same depth: each colour
    // (max - ink) * (max - black) / max, in whole numbers (cmykToRgb).
    bool cmyk = false;
    uint16_t compression = COMPRESSION_NONE;
    // JPEG pieces of YCbCr samples, which the TIFF library's codec is asked
    // to give as RGB (every decoder's handle).
    bool ycbcr = false;
    uint32_t planes = 1; // samples in planes apart (1: side by side)
    uint32_t pieceWidth = 0, pieceRows = 0; // a tile's sides; a strip's rows and the width
    uint32_t pieces = 0, across = 1;        // tiles in a row of them
    uint32_t piecesPerPlane = 0;
    uint64_t pieceSize = 0, scanline = 0;

    unsigned SampleBytes() const { return bits / 8u; }
    unsigned PixelBytes() const { return unsigned(samples) * SampleBytes(); }
    // The bytes of a pixel in a piece (one sample where planes are apart).
    unsigned PieceBytes() const { return planes > 1 ? SampleBytes() : PixelBytes(); }
    // The bytes of a pixel in the picture.
    unsigned KeptBytes() const { return greyAndAlpha ? SampleBytes() : cmyk ? 3 * SampleBytes() : PixelBytes(); }
    // The bytes of `n` pixels of a piece, and of the picture (two 4-bit
    // pixels a byte, the last one's byte whole).
    uint64_t PieceRowBytes(uint64_t n) const { return bits < 8 ? (n * bits + 7) / 8 : n * PieceBytes(); }
    uint64_t KeptRowBytes(uint64_t n) const { return bits < 8 ? (n * bits + 7) / 8 : n * KeptBytes(); }
    FREE_IMAGE_TYPE Type() const
    {
        if (signedPairs)
            return FIT_INT32;
        if (bits <= 8)
            return FIT_BITMAP;
        if (samples == 1 || greyAndAlpha) {
            if (bits == 16)
                return signedSamples ? FIT_INT16 : FIT_UINT16;
            if (bits == 32)
                return floats ? FIT_FLOAT : FIT_UINT32;
            return FIT_DOUBLE;
        }
        if (floats)
            return samples == 3 ? FIT_RGBF : FIT_RGBAF;
        return samples == 3 || cmyk ? FIT_RGB16 : FIT_RGBA16;
    }
    unsigned Bpp() const { return greyAndAlpha ? bits : cmyk ? 3u * bits : unsigned(samples) * bits; }
    // What FreeImage's header shows for the page: the picture's type and
    // depth, but 32-bit numbers for 16-bit grey and its second sample,
    // 16-bit RGB for 16-bit grey and two more, and CMYK's four samples.
    FREE_IMAGE_TYPE HeaderType() const
    {
        if (cmyk)
            return bits == 8 ? FIT_BITMAP : FIT_RGBA16;
        if (!greyAndAlpha || bits != 16)
            return Type();
        return samples == 3 ? FIT_RGB16 : formatStated ? FIT_UINT32 : FIT_BITMAP;
    }
    unsigned HeaderBpp() const { return (greyAndAlpha && bits == 16) || cmyk ? unsigned(samples) * bits : Bpp(); }
    bool RowByRow() const { return !tiled && pieceSize > kPieceBuffer; }
    // The TIFF library's CCITT decoder leaves the bits of a row's last byte
    // past the picture as the buffer had them; FreeImage's are zero: the
    // buffer is cleared before such a piece is decoded into it.
    void ClearFor(unsigned char* buffer, uint64_t bytes) const
    {
        if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4)
            std::memset(buffer, 0, size_t(bytes));
    }
    // The picture in one row of tiles larger than kBuffers, taller than
    // itself (passLayout): only each tile's first `height` rows are decoded.
    bool LargeTiles() const { return tiled && pieceSize > kBuffers; }
    // What a decoder's codec holds besides its buffer, at the most: the
    // Zstandard frame's window or the LZMA stream's dictionary, filled as
    // the piece's bytes come (at most a piece's, or the rows of a large
    // tile decoded); libjpeg's coefficients of a JPEG piece of many scans
    // (two bytes a sample; a large tile's are refused); a WebP or LERC
    // codec's picture of the piece and what it decodes it from.
    uint64_t CodecBytes() const
    {
        if (compression == COMPRESSION_ZSTD || compression == COMPRESSION_LZMA)
            return LargeTiles() ? Buffer() : pieceSize;
        return (compression == COMPRESSION_JPEG && !LargeTiles()) || wholePieceCoding(compression) ? 2 * pieceSize : 0;
    }
    // A decoder's buffer: a row of a large strip, the rows of a large tile
    // that hold the picture, or a piece.
    uint64_t Buffer() const
    {
        return RowByRow() ? scanline : LargeTiles() ? uint64_t(height) * PieceRowBytes(pieceWidth) : pieceSize;
    }
};

// Whether WebP or LERC tiles, which their codecs decode whole, come to at
// most the decoders' buffers or four times the picture: tiles far past the
// picture (a row of tall ones) are left to the walk and its bounds on them.
bool wholeTilesNearThePicture(const SPassLayout& l, uint64_t down)
{
    const uint64_t tiles = uint64_t(l.across) * down * l.pieceSize;
    return tiles <= std::max(kBuffers, 4 * uint64_t(l.height) * l.PieceRowBytes(l.width));
}

// Whether the first tile's JPEG stream is of one scan (its header within
// the tile's first 64 KiB): a stream of many scans has the codec hold the
// coefficients of the whole tile, its rows past the picture too.
bool firstTileOfOneScan(TIFF* tif)
{
    std::vector<unsigned char> head(size_t(64) << 10);
    const tmsize_t n = TIFFReadRawTile(tif, 0, head.data(), tmsize_t(head.size()));
    return n > 0 && JpegOfOneScan(head.data(), uint64_t(n));
}

bool passLayout(TIFF* tif, SPassLayout& l)
{
    uint16_t compression = COMPRESSION_NONE, photometric = 0xFFFF, planar = PLANARCONFIG_CONTIG,
             format = SAMPLEFORMAT_UINT, predictor = PREDICTOR_NONE, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!passCoding(compression))
        return false;
    l.compression = compression;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) || l.width == 0 || l.height == 0)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    // (Uncompressed pieces, PackBits and JPEG take no predictor: the
    // library reads none for them.)
    if (predictorCoding(compression))
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (compression == COMPRESSION_JPEG) {
        // 8-bit grey, RGB, or YCbCr given as RGB by the codec, samples side
        // by side.
        const bool greyJpeg = photometric == PHOTOMETRIC_MINISBLACK && l.samples == 1;
        const bool colourJpeg =
            (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR) && l.samples == 3;
        if (l.bits != 8 || planar != PLANARCONFIG_CONTIG || !(greyJpeg || colourJpeg))
            return false;
        if (photometric == PHOTOMETRIC_YCBCR) {
            // (FreeImage reads YCbCr through the library's RGBA reader,
            // which turns the picture by any orientation but the first.)
            uint16_t orientation = ORIENTATION_TOPLEFT;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
            if (orientation != ORIENTATION_TOPLEFT || !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
                return false;
            l.ycbcr = true;
            photometric = PHOTOMETRIC_RGB;
        }
    }
    if (!passSamples(photometric, l.samples, l.bits))
        return false;
    // Grey and a second sample (or two more), whatever they mean (FreeImage
    // reads them alike), side by side (FreeImage reads 8-bit tiles of them
    // as nothing), 16 bits in planes apart too (8 bits there: the table of
    // transparency would pair pieces of two planes).
    const bool greyExtras = l.samples >= 2 &&
                            (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    l.formatStated = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format) != 0;
    if (greyExtras && (extraCount != l.samples - 1 || (planar != PLANARCONFIG_CONTIG && l.bits != 16) ||
                       (l.bits == 8 && TIFFIsTiled(tif))))
        return false;
    // The fourth sample of RGB is alpha (FreeImage keeps it as it is, taken
    // with the colours or not); RGB samples of 32 bits are floats. Grey of
    // 16 bits is unsigned or signed, of 32 bits unsigned or floating-point,
    // of 64 bits floating-point, each of zero black but 8- and 16-bit
    // unsigned grey. CMYK has no extra sample.
    const bool alpha = l.samples == 4 && photometric == PHOTOMETRIC_RGB;
    if (!greyExtras && (alpha ? extraCount != 1 || !extra ||
                                    (extra[0] != EXTRASAMPLE_ASSOCALPHA && extra[0] != EXTRASAMPLE_UNASSALPHA)
                              : extraCount != 0))
        return false;
    // Grey of 32 bits is unsigned or floating-point; signed 16-bit grey
    // may have a second sample, kept with it.
    const bool grey = (l.samples == 1 || greyExtras) && photometric != PHOTOMETRIC_PALETTE;
    l.floats = grey ? l.bits == 64 || (l.bits == 32 && format == SAMPLEFORMAT_IEEEFP) : l.bits == 32;
    l.signedSamples = grey && l.samples <= 2 && l.bits == 16 && format == SAMPLEFORMAT_INT;
    l.signedPairs = greyExtras && l.signedSamples;
    l.greyAndAlpha = greyExtras && !l.signedPairs;
    l.cmyk = photometric == PHOTOMETRIC_SEPARATED;
    const unsigned expected = l.floats ? SAMPLEFORMAT_IEEEFP : l.signedSamples ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT;
    if (format != expected ||
        (photometric == PHOTOMETRIC_MINISWHITE && (l.bits > 16 || l.signedSamples)))
        return false;
    if (predictor != PREDICTOR_NONE && (l.bits < 8 || (predictor != PREDICTOR_HORIZONTAL &&
                                                       !(l.floats && predictor == PREDICTOR_FLOATINGPOINT))))
        return false;
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
        return false;
    l.planes = planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    l.whiteZero = photometric == PHOTOMETRIC_MINISWHITE;
    l.tiled = TIFFIsTiled(tif);
    // (FreeImage reads no tiles of samples in planes apart: it refuses them.)
    if (l.tiled && l.planes > 1)
        return false;
    // CMYK in strips of samples side by side (FreeImage keeps the inks of
    // CMYK tiles; a pixel's inks in planes apart come in four pieces);
    // signed grey and its second sample side by side (kept as the pairs'
    // bytes).
    if ((l.cmyk && (l.tiled || l.planes > 1)) || (l.signedPairs && l.planes > 1))
        return false;
    // Uncompressed grey with more samples in planes apart: FreeImage reads
    // their bytes as if the samples lay side by side; left to its read.
    if (greyExtras && l.planes > 1 && compression == COMPRESSION_NONE)
        return false;
    l.pieces = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    l.pieceSize = l.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    l.scanline = TIFFScanlineSize64(tif);
    if (l.pieces == 0 || l.pieces % l.planes != 0 ||
        (wholePieceCoding(compression) && l.pieceSize > kPieceBuffer))
        return false;
    // (The CCITT codes are not known to stop at the rows of a tile asked
    // for; the other codings' decoders stop there, JPEG's by lines.)
    // A large JPEG tile of many scans is left to the walk and FreeImage (one
    // across) or refused (several).
    if (l.tiled && l.pieceSize > kBuffers &&
        (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4 ||
         (compression == COMPRESSION_JPEG && !firstTileOfOneScan(tif))))
        return false;
    l.piecesPerPlane = l.pieces / l.planes;
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.pieceWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.pieceRows);
        if (l.pieceWidth == 0 || l.pieceRows == 0)
            return false;
        l.across = (l.width - 1) / l.pieceWidth + 1;
        const uint64_t down = (uint64_t(l.height) - 1) / l.pieceRows + 1;
        if (uint64_t(l.across) * down != l.piecesPerPlane ||
            l.pieceSize != l.pieceRows * l.PieceRowBytes(l.pieceWidth))
            return false;
        // Tiles larger than the buffers only in one row of them taller than
        // the picture, the rows of a tile that hold the picture within them.
        if (l.pieceSize > kBuffers && (l.pieceRows < l.height || l.Buffer() > kBuffers))
            return false;
        if (wholePieceCoding(compression) && !wholeTilesNearThePicture(l, down))
            return false;
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.pieceRows);
        l.pieceRows = std::min(l.pieceRows, l.height);
        l.pieceWidth = l.width;
        if (l.pieceRows == 0 || l.piecesPerPlane != (uint64_t(l.height) - 1) / l.pieceRows + 1)
            return false;
    }
    return l.scanline == l.PieceRowBytes(l.width);
}

// Where FreeImage keeps sample `s` of a pixel: 8-bit colours in its colour
// order (alpha last), every other sample where the file has it.
unsigned samplePlace(const SPassLayout& l, unsigned s)
{
    if (l.bits != 8 || l.samples < 3)
        return s;
    static constexpr unsigned kPlace[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
    return kPlace[s];
}

// The table of transparency FreeImage makes of 8-bit grey and its second
// samples: for each grey value, the second sample of its last pixel in the
// file's order. Each decoder keeps its own, with the piece it last saw each
// value in (a decoder takes its pieces in the file's order); the decoders'
// tables are then joined (transparencyTable).
struct SLastAlpha {
    uint32_t piece[256] = {}; // 1 + the piece; 0: not seen
    unsigned char alpha[256] = {};
    uint32_t current = 0; // 1 + the piece being put
};

// `n` CMYK pixels as FreeImage gives them: RGB of the same depth (8 bits in
// its colour order), each colour (max - ink) * (max - black) / max, the
// quotient's whole part.
void cmykToRgb(const SPassLayout& l, const unsigned char* from, unsigned char* to, size_t n)
{
    if (l.bits == 8) {
        for (size_t x = 0; x < n; ++x, from += 4, to += 3) {
            const unsigned black = 255u - from[3];
            to[FI_RGBA_RED] = (unsigned char)((255u - from[0]) * black / 255u);
            to[FI_RGBA_GREEN] = (unsigned char)((255u - from[1]) * black / 255u);
            to[FI_RGBA_BLUE] = (unsigned char)((255u - from[2]) * black / 255u);
        }
        return;
    }
    for (size_t x = 0; x < n; ++x, from += 8, to += 6) {
        uint16_t ink[4];
        std::memcpy(ink, from, 8);
        const uint32_t black = 65535u - ink[3];
        const uint16_t rgb[3] = {uint16_t((65535u - ink[0]) * black / 65535u),
                                 uint16_t((65535u - ink[1]) * black / 65535u),
                                 uint16_t((65535u - ink[2]) * black / 65535u)};
        std::memcpy(to, rgb, 6);
    }
}

// `n` pixels of a piece of the plane `plane` (0 where samples are side by
// side) as FreeImage keeps them: 8-bit colours in its colour order, the
// samples of a plane apart between the others', 16-bit grey whose zero is
// white turned around (as the loader shows it), grey without its second
// sample (8 bits: noted in `last`; 16 bits in planes apart: the grey
// plane's alone), CMYK as FreeImage's RGB of it, every other sample as it
// is (in the host's order, as the TIFF library gives it).
void putPixels(const SPassLayout& l, unsigned plane, const unsigned char* from, unsigned char* to, size_t n,
               SLastAlpha* last)
{
    const unsigned pixel = l.PixelBytes();
    if (l.greyAndAlpha && plane > 0)
        return; // (16 bits: the grey plane alone is kept)
    if (l.cmyk) {
        cmykToRgb(l, from, to, n);
        return;
    }
    if (l.greyAndAlpha && l.bits == 8) {
        const uint32_t piece = last->current;
        for (size_t x = 0; x < n; ++x, from += l.samples) {
            const unsigned char grey = from[0];
            to[x] = grey;
            last->alpha[grey] = from[1];
            last->piece[grey] = piece;
        }
        return;
    }
    if (l.bits == 16 && (l.greyAndAlpha || l.whiteZero)) {
        // The grey samples alone, a piece's pixel apart, turned around
        // where zero is white (0xFFFF - v).
        const uint16_t turn = l.whiteZero ? 0xFFFF : 0;
        const unsigned step = l.PieceBytes();
        for (size_t x = 0; x < n; ++x, from += step, to += 2) {
            uint16_t v;
            std::memcpy(&v, from, 2);
            v = uint16_t(v ^ turn);
            std::memcpy(to, &v, 2);
        }
        return;
    }
    if (l.planes > 1) {
        const unsigned bytes = l.SampleBytes();
        to += samplePlace(l, plane) * bytes;
        if (bytes == 1) {
            for (size_t x = 0; x < n; ++x, to += pixel)
                *to = from[x];
        } else {
            for (size_t x = 0; x < n; ++x, from += bytes, to += pixel)
                std::memcpy(to, from, bytes);
        }
        return;
    }
    if (l.bits == 8 && l.samples == 3) {
        for (size_t x = 0; x < n; ++x, from += 3, to += 3) {
            to[FI_RGBA_RED] = from[0];
            to[FI_RGBA_GREEN] = from[1];
            to[FI_RGBA_BLUE] = from[2];
        }
        return;
    }
    if (l.bits == 8 && l.samples == 4) {
        for (size_t x = 0; x < n; ++x, from += 4, to += 4) {
            to[FI_RGBA_RED] = from[0];
            to[FI_RGBA_GREEN] = from[1];
            to[FI_RGBA_BLUE] = from[2];
            to[FI_RGBA_ALPHA] = from[3];
        }
        return;
    }
    std::memcpy(to, from, l.KeptRowBytes(n));
}

// Where the pass writes: the bitmap's rows, bottom-up.
struct SPicture {
    unsigned char* bits = nullptr;
    size_t pitch = 0, line = 0;
    uint32_t height = 0;
    unsigned char* Row(uint32_t y) const { return bits + size_t(height - 1 - y) * pitch; }
    // The file's row y (of the plane `plane`) from column x on, the row's
    // padding zeroed where it ends there (FreeImage's fill leaves it zero).
    void Put(const SPassLayout& l, unsigned plane, uint32_t y, uint32_t x, const unsigned char* from, size_t n,
             SLastAlpha* last) const
    {
        unsigned char* row = Row(y);
        putPixels(l, plane, from, row + l.KeptRowBytes(x), n, last);
        if (x + n == l.width && pitch > line)
            std::memset(row + line, 0, pitch - line);
    }
};

// The bytes of a piece in the mapped file, [from, end): false where the
// library cannot say, or where none of them lies in the file.
bool pieceInFile(const CMappedFile& f, TIFF* tif, uint32_t piece, uint64_t& from, uint64_t& end)
{
    int failed = 0;
    from = TIFFGetStrileOffsetWithErr(tif, piece, &failed);
    const uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tif, piece, &failed);
    if (failed || from >= f.size() || bytes == 0)
        return false;
    end = bytes < f.size() - from ? from + bytes : uint64_t(f.size());
    return true;
}

// The system's page size.
uint64_t pageBytes()
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? uint64_t(pageSize) : 4096;
}

// The file's pages of the pieces a decoder has put into the picture, let go
// a span of them at a time: the process no longer holds them (a later read,
// of a piece beside them sharing a page or being decoded just then, takes
// them from the file again), so that the pages the pass holds stay about the
// pieces being decoded, not the file's (a file of several pages weighed with
// all of them beside the picture). A span, not each piece: every let-go
// stops the other decoders' cores a moment. A span a plane: the planes'
// pieces lie apart in the file, and are taken band by band across them.
class CReadPieces {
public:
    explicit CReadPieces(const CMappedFile& f) : m_f(f) {}
    ~CReadPieces()
    {
        for (SSpan& span : m_spans)
            release(span);
    }
    CReadPieces(const CReadPieces&) = delete;
    CReadPieces& operator=(const CReadPieces&) = delete;
    void Add(TIFF* tif, uint32_t piece, unsigned plane)
    {
        uint64_t from = 0, end = 0;
        if (!pieceInFile(m_f, tif, piece, from, end))
            return;
        SSpan& span = m_spans[plane % kSpans];
        span.from = std::min(span.from, from);
        span.end = std::max(span.end, end);
        if (span.end - span.from >= kSpan)
            release(span);
    }

private:
    static constexpr uint64_t kSpan = uint64_t(16) << 20;
    static constexpr unsigned kSpans = 4; // (a pass's page has four samples at the most)
    struct SSpan {
        uint64_t from = UINT64_MAX, end = 0;
    };
    void release(SSpan& span)
    {
        if (span.from >= span.end)
            return;
        const uint64_t page = pageBytes();
        const uint64_t first = span.from / page * page, last = (span.end + page - 1) / page * page;
        // (The mapping starts at a page.)
        madvise(const_cast<unsigned char*>(m_f.data()) + first, size_t(last - first), MADV_DONTNEED);
        span = SSpan();
    }
    const CMappedFile& m_f;
    SSpan m_spans[kSpans];
};

// The file's pages of the page's pieces (kBuffers of them at the most, from
// the first piece's on) mapped at once before the decoders start: a fault
// every few pages costs more than the decode of a small page's pieces. The
// rest of a larger page is read in as the decoders come to it; CReadPieces
// lets both go again. (Not the file's other pages.)
void mapPiecesPages(const CMappedFile& f, TIFF* tif, uint32_t pieces)
{
#ifdef MADV_POPULATE_READ
    uint64_t from = UINT64_MAX, end = 0;
    for (uint32_t k = 0; k < pieces; ++k) {
        uint64_t at = 0, to = 0;
        if (!pieceInFile(f, tif, k, at, to))
            continue;
        from = std::min(from, at);
        end = std::max(end, to);
    }
    if (from >= end)
        return;
    const uint64_t page = pageBytes();
    const uint64_t first = from / page * page, last = std::min(end, first + kBuffers);
    // (A file cut short since it was mapped: its pages past the end are
    // left, and read as the loader reads such a file.)
    madvise(const_cast<unsigned char*>(f.data()) + first, size_t(last - first), MADV_POPULATE_READ);
#else
    (void)f;
    (void)tif;
    (void)pieces;
#endif
}

// One decoder: pieces taken in the file's order from `next` and decoded into
// the picture, until none is left, one fails, or another decoder's did.
// `opened`, where given, is the file opened already (the layout's read).
bool decodePieces(const CMappedFile& f, CTiffHandle* opened, const SPassLayout& l, const SPicture& p,
                  std::atomic<uint32_t>& next, std::atomic<bool>& failed, SLastAlpha& last)
{
    std::unique_ptr<CTiffHandle> own;
    if (!opened)
        own = std::make_unique<CTiffHandle>(f, 0);
    CTiffHandle& handle = opened ? *opened : *own;
    TIFF* tif = handle.get();
    if (!tif || (l.ycbcr && !opened && !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)))
        return false;
    const uint64_t size = l.Buffer();
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(size)]);
    if (!buffer)
        return false;
    CReadPieces read(f);
    // Pieces are taken band by band across the planes (the first strip of
    // each plane, then the second...), so the picture's pages are taken as
    // its rows fill: a page whose later plane fails gives up only the rows
    // read so far, not a whole plane's worth of the picture.
    for (uint32_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < l.pieces;) {
        handle.errors() = 0;
        last.current = k + 1;
        const unsigned plane = k % l.planes;
        const uint32_t at = k / l.planes; // the piece's place in its plane
        const uint32_t piece = plane * l.piecesPerPlane + at;
        // A JPEG piece judged by its coded bytes as the walk judges it first
        // (a stream of many scans the codec would decode scan by scan over
        // every block, whatever the scans hold); a WebP or LERC piece too
        // (a coded picture of another size would take its own memory). A
        // large tile's stream of many scans (a later tile's: passLayout took
        // the first one's of one scan) is refused: the codec would hold the
        // coefficients of the whole tile, its rows past the picture too.
        if (l.compression == COMPRESSION_JPEG) {
            const EJpegScans scans = TiffJpegPieceScans(f, tif, piece, buffer.get(), size);
            if (scans == EJpegScans::Fail || (l.LargeTiles() && scans != EJpegScans::Unread))
                return false;
        }
        if (wholePieceCoding(l.compression) && !TiffPieceDeclaresItsPixels(f, tif, piece))
            return false;
        if (l.tiled) {
            // (Given fewer bytes than the tile's, the library decodes the
            // tile's first rows alone: deflate, LZW and PackBits stop there.)
            l.ClearFor(buffer.get(), size);
            if (TIFFReadEncodedTile(tif, piece, buffer.get(), tmsize_t(size)) < 0 || handle.errors() > 0)
                return false;
            const uint32_t x = (at % l.across) * l.pieceWidth, y0 = (at / l.across) * l.pieceRows;
            const uint32_t n = std::min(l.pieceWidth, l.width - x);
            const uint32_t rows = std::min(l.pieceRows, l.height - y0);
            for (uint32_t r = 0; r < rows; ++r)
                p.Put(l, plane, y0 + r, x, buffer.get() + r * l.PieceRowBytes(l.pieceWidth), n, &last);
            read.Add(tif, piece, plane);
            continue;
        }
        const uint32_t y0 = at * l.pieceRows, rows = std::min(l.pieceRows, l.height - y0);
        if (l.RowByRow()) {
            for (uint32_t r = 0; r < rows && !failed.load(std::memory_order_relaxed); ++r) {
                l.ClearFor(buffer.get(), l.scanline);
                if (TIFFReadScanline(tif, buffer.get(), y0 + r, uint16_t(plane)) < 0 || handle.errors() > 0)
                    return false;
                p.Put(l, plane, y0 + r, 0, buffer.get(), l.width, &last);
            }
            read.Add(tif, piece, plane);
            continue;
        }
        l.ClearFor(buffer.get(), rows * l.scanline);
        if (TIFFReadEncodedStrip(tif, piece, buffer.get(), tmsize_t(rows * l.scanline)) < 0 || handle.errors() > 0)
            return false;
        for (uint32_t r = 0; r < rows; ++r)
            p.Put(l, plane, y0 + r, 0, buffer.get() + r * l.scanline, l.width, &last);
        read.Add(tif, piece, plane);
    }
    return true;
}

// The decoders' tables of transparency joined: each grey value's second
// sample where the decoder that saw it last in the file's order saw it
// (opaque where no pixel has it, as FreeImage leaves it).
void transparencyTable(const std::vector<SLastAlpha>& lasts, BYTE (&table)[256])
{
    for (unsigned g = 0; g < 256; ++g) {
        uint32_t latest = 0;
        table[g] = 0xFF;
        for (const SLastAlpha& last : lasts)
            if (last.piece[g] > latest) {
                latest = last.piece[g];
                table[g] = last.alpha[g];
            }
    }
}

// What FreeImage's header gives besides the pixels (an 8-bit page's palette
// too: grey, turned around where zero is white, or the file's colours). Of
// 16-bit grey whose second sample the loader leaves out, only what the
// loader keeps: metadata, resolution and colour profile.
void copyHeader(const SPassLayout& l, FIBITMAP* to, FIBITMAP* header)
{
    if (l.greyAndAlpha && l.bits == 16) {
        CopyMetadataResolutionAndProfile(to, header);
        return;
    }
    if (const RGBQUAD* palette = FreeImage_GetPalette(header); palette && FreeImage_GetPalette(to))
        std::memcpy(FreeImage_GetPalette(to), palette,
                    std::min(FreeImage_GetColorsUsed(header), FreeImage_GetColorsUsed(to)) * sizeof(RGBQUAD));
    CopyMetadataResolutionAndProfile(to, header);
    if (FIBITMAP* thumbnail = FreeImage_GetThumbnail(header))
        FreeImage_SetThumbnail(to, thumbnail);
    if (const int count = FreeImage_GetTransparencyCount(header); count > 0)
        FreeImage_SetTransparencyTable(to, FreeImage_GetTransparencyTable(header), count);
    FreeImage_SetTransparent(to, FreeImage_IsTransparent(header));
    if (RGBQUAD background; FreeImage_GetBackgroundColor(header, &background))
        FreeImage_SetBackgroundColor(to, &background);
}

} // namespace

bool TiffReadInOnePass(const CMappedFile& f)
{
    // From the directory's entries of the layout's fields alone (cheap
    // where it holds thousands of other tags). The pass reads the whole
    // directory again and leaves a page it does not take to the walk and
    // FreeImage (ETiffPass::NotMine).
    SPassLayout l;
    bool mine = false;
    return f.size() >= 8 && ReadTiffDirectoryAlone(f, 0, true, [&](TIFF* tif) { mine = passLayout(tif, l); }) && mine;
}

ETiffPass ReadTiffInOnePass(const CMappedFile& f, FIBITMAP* header, FIBITMAP** bitmap)
{
    *bitmap = nullptr;
    SPassLayout l;
    // (Kept for the first decoder.)
    CTiffHandle opened(f, 0);
    if (!opened.get() || !passLayout(opened.get(), l))
        return ETiffPass::NotMine;
    if (!header || FreeImage_GetImageType(header) != l.HeaderType() || FreeImage_GetBPP(header) != l.HeaderBpp() ||
        FreeImage_GetWidth(header) != l.width || FreeImage_GetHeight(header) != l.height)
        return ETiffPass::NotMine;
    // The rows of large tiles past the picture are not decoded into it:
    // the tiles are walked whole first, through the walk's scratch, so that
    // a tile whose stream ends early or holds filler past the picture's rows
    // is refused as FreeImage's decode of the whole tile would refuse it,
    // without the tile's memory.
    if (l.LargeTiles() && !TiffPiecesDecode(f))
        return ETiffPass::Damaged;
    FIBITMAP* b = AllocateOverKeptBlock(l.Type(), l.width, l.height, l.Bpp(), false);
    if (!b)
        return ETiffPass::Damaged;
    SPicture p;
    p.bits = FreeImage_GetBits(b);
    p.pitch = FreeImage_GetPitch(b);
    p.line = FreeImage_GetLine(b);
    p.height = l.height;
    const uint64_t buffer = l.Buffer();
    const CTiffLayout t(f);
    const bool manyEntries = t.Valid() && t.Holds(t.First(), t.CountBytes()) &&
                             t.Entries(t.First()) > kEntriesForOneDecoder;
    const unsigned decoders = unsigned(std::clamp<uint64_t>(
        std::min<uint64_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxDecoders, l.pieces,
                            kBuffers / std::max<uint64_t>(buffer + l.CodecBytes(), 1),
                            uint64_t(l.pieces) * l.pieceSize / kBytesPerDecoder, manyEntries ? 1u : kMaxDecoders}),
        1, kMaxDecoders));
    mapPiecesPages(f, opened.get(), l.pieces);
    std::atomic<uint32_t> next{0};
    std::vector<SLastAlpha> lasts(decoders);
    const bool whole = WalkSideBySide(decoders, [&](unsigned decoder, std::atomic<bool>& failed) {
        return decodePieces(f, decoder == 0 ? &opened : nullptr, l, p, next, failed, lasts[decoder]);
    });
    if (!whole) {
        // The pages the pieces filled go back to the system.
        MP_FreeImageBlock(ReleaseKeptBlock(b));
        FreeImage_Unload(b);
        return ETiffPass::Damaged;
    }
    copyHeader(l, b, header);
    if (l.greyAndAlpha && l.bits == 8) {
        BYTE table[256];
        transparencyTable(lasts, table);
        FreeImage_SetTransparencyTable(b, table, 256);
        FreeImage_SetTransparent(b, TRUE);
    }
    *bitmap = b;
    return ETiffPass::Loaded;
}
