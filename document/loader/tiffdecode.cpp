#include "document/loader/tiffdecode.h"

#include "document/loader/losslesswebp.h"
#include "document/loader/oldjpeg.h"
#include "document/loader/piecestreams.h"
#include "document/loader/tilestrip.h"
#include "document/loader/tiffstructure.h"
#include "document/loader/walkers.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

using SClient = CTiffHandle::SClient;

tmsize_t readProc(thandle_t h, void* buffer, tmsize_t n)
{
    SClient& c = *static_cast<SClient*>(h);
    if (n < 0 || c.at >= c.f->size())
        return 0;
    const uint64_t take = std::min<uint64_t>(uint64_t(n), c.f->size() - c.at);
    std::memcpy(buffer, c.f->data() + c.at, size_t(take));
    c.at += take;
    return tmsize_t(take);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    SClient& c = *static_cast<SClient*>(h);
    const uint64_t base = whence == SEEK_CUR ? c.at : whence == SEEK_END ? c.f->size() : 0;
    c.at = base + offset;
    return c.at;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t h) { return static_cast<SClient*>(h)->f->size(); }

int mapProc(thandle_t h, void** base, toff_t* size)
{
    SClient& c = *static_cast<SClient*>(h);
    *base = const_cast<unsigned char*>(c.f->data());
    *size = c.f->size();
    return c.f->size() > 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int countError(TIFF*, void* user, const char*, const char*, va_list)
{
    ++static_cast<SClient*>(user)->errors;
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A directory shown to the TIFF library alone, with only the entries of
// the fields the checks read (the library reads every entry's values, and
// gives each tag it does not know a field of its own: thousands of them
// cost a tenth of a second a read): the file's bytes, its header pointing
// at a copy of those entries after them. Read, not mapped.
struct SDirectoryAlone {
    const CMappedFile* f = nullptr;
    std::vector<unsigned char> header, tail;
    uint64_t at = 0;

    uint64_t Size() const { return f->size() + tail.size(); }
    static tmsize_t read(thandle_t h, void* buffer, tmsize_t n)
    {
        SDirectoryAlone& d = *static_cast<SDirectoryAlone*>(h);
        if (n < 0)
            return 0;
        auto* to = static_cast<unsigned char*>(buffer);
        uint64_t done = 0;
        while (done < uint64_t(n) && d.at < d.Size()) {
            const uint64_t from = d.at;
            uint64_t take;
            if (from < d.header.size()) {
                take = std::min<uint64_t>(uint64_t(n) - done, d.header.size() - from);
                std::memcpy(to + done, d.header.data() + from, size_t(take));
            } else if (from < d.f->size()) {
                take = std::min<uint64_t>(uint64_t(n) - done, d.f->size() - from);
                std::memcpy(to + done, d.f->data() + from, size_t(take));
            } else {
                take = std::min<uint64_t>(uint64_t(n) - done, d.Size() - from);
                std::memcpy(to + done, d.tail.data() + (from - d.f->size()), size_t(take));
            }
            done += take;
            d.at += take;
        }
        return tmsize_t(done);
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence)
    {
        SDirectoryAlone& d = *static_cast<SDirectoryAlone*>(h);
        const uint64_t base = whence == SEEK_CUR ? d.at : whence == SEEK_END ? d.Size() : 0;
        d.at = base + offset;
        return d.at;
    }
    static toff_t size(thandle_t h) { return static_cast<SDirectoryAlone*>(h)->Size(); }
};

// The most the TIFF library may take at once for a piece (a codec's own
// buffer of a whole piece).
constexpr tmsize_t kMaxAllocation = tmsize_t(1) << 30;
constexpr uint64_t kScratch = kTiffWalkScratch;
// Decoders running side by side at the most.
constexpr unsigned kMaxWalkers = 8;

// The first page's layout as the walk reads it.
struct SLayout {
    uint64_t dir = 0; // the directory's offset (0: the first page's)
    bool tiled = false;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t pieces = 0, width = 0, height = 0;
    uint32_t pieceWidth = 0, pieceRows = 0; // a tile's sides, a strip's rows (all but the last)
    uint32_t piecesPerPlane = 0;
    uint64_t pieceSize = 0, scanline = 0;
    // LZW pieces of the first bit first: their codes followed (lzwCodes).
    bool lzwFollowed = false;
    // JBIG pieces' bits reversed for the decoder.
    bool jbigReversed = true;
    // Values a pixel in a piece (1 where planes are apart).
    uint32_t stride = 1;
    // Planes of samples apart (1: contiguous samples).
    uint32_t planes = 1;
    // Pieces whose coded bytes the walk decodes itself, a part at a time
    // through the scratch (streamedPieces).
    bool streamed = false;
    // Their bits reversed for the decoder (the last bit first).
    bool reversed = false;
    // A JPEG piece's bits a sample and the subsampling its codec takes for
    // the luminance (YCbCr pieces; 1 x 1 for every other colour model).
    uint16_t bitsPerSample = 8, hSampling = 1, vSampling = 1;
};

// What the TIFF library's JPEG codec takes a piece's frame to be: its size
// (a plane's of chroma where samples are in planes, the later planes'
// subsampled), components, precision and sampling factors.
SJpegPieceTags jpegPieceTags(const SLayout& l, uint32_t piece, uint32_t w, uint32_t rows, uint32_t firstRow)
{
    SJpegPieceTags t;
    t.w = w;
    t.h = rows;
    t.precision = l.bitsPerSample;
    t.components = int(l.stride);
    if (l.planes > 1) {
        if (piece >= l.piecesPerPlane) {
            const uint32_t hs = std::max<uint16_t>(l.hSampling, 1), vs = std::max<uint16_t>(l.vSampling, 1);
            t.w = (w + hs - 1) / hs;
            t.h = (rows + vs - 1) / vs;
        }
    } else {
        t.hSampling = l.hSampling;
        t.vSampling = l.vSampling;
    }
    t.tallerLast = !l.tiled && uint64_t(firstRow) + t.h == l.height;
    return t;
}

// Whether the codec decodes a whole piece into a buffer of its own.
bool wholePieceCodec(uint16_t compression)
{
    return compression == COMPRESSION_JBIG || compression == COMPRESSION_WEBP || compression == COMPRESSION_LERC;
}

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

unsigned char reverseBits(unsigned char b)
{
    b = (unsigned char)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (unsigned char)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (unsigned char)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Whether the coded bytes of a WebP, JBIG or LERC piece declare the piece's
// pixels (w x h): a WebP file of one image of that size whose chunks the
// piece holds; a JBIG header of one plane, that width and height (or a
// height the data may set); a LERC blob by its mark.
bool codedPieceDeclares(uint16_t compression, const unsigned char* p, uint64_t n, uint32_t w, uint32_t h)
{
    if (compression == COMPRESSION_JBIG) {
        // Its 20-byte header, as the file holds it or (the TIFF library's
        // JBIG codec writes it so) each byte's bits reversed.
        if (n < 20)
            return false;
        for (const bool reversed : {false, true}) {
            unsigned char b[20];
            for (int i = 0; i < 20; ++i)
                b[i] = reversed ? reverseBits(p[i]) : p[i];
            const bool variableLength = b[19] & 0x20;
            if (b[0] == 0 && b[2] == 1 && be32(b + 4) == w && (be32(b + 8) == h || variableLength))
                return true;
        }
        return false;
    }
    if (compression == COMPRESSION_LERC) {
        // A LERC blob, or the deflate or Zstandard stream of one.
        return (n >= 6 && std::memcmp(p, "Lerc2 ", 6) == 0) ||
               (n >= 2 && (p[0] & 0x0F) == 8 && (unsigned(p[0]) << 8 | p[1]) % 31 == 0) ||
               (n >= 4 && p[0] == 0x28 && p[1] == 0xB5 && p[2] == 0x2F && p[3] == 0xFD);
    }
    if (compression != COMPRESSION_WEBP)
        return true;
    if (n < 30 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WEBP", 4) != 0 ||
        uint64_t(le32(p + 4)) + 8 > n)
        return false;
    const unsigned char* c = p + 12;
    const uint64_t size = le32(c + 4);
    if (20 + size > n)
        return false;
    uint32_t width = 0, height = 0;
    if (std::memcmp(c, "VP8 ", 4) == 0) {
        if (size < 10 || (c[8] & 1) != 0 || c[11] != 0x9D || c[12] != 0x01 || c[13] != 0x2A)
            return false;
        width = (uint32_t(c[14]) | uint32_t(c[15]) << 8) & 0x3FFF;
        height = (uint32_t(c[16]) | uint32_t(c[17]) << 8) & 0x3FFF;
    } else if (std::memcmp(c, "VP8L", 4) == 0) {
        if (size < 5 || c[8] != 0x2F)
            return false;
        const uint32_t bits = le32(c + 9);
        width = (bits & 0x3FFF) + 1;
        height = (bits >> 14 & 0x3FFF) + 1;
    } else if (std::memcmp(c, "VP8X", 4) == 0) {
        if (size < 10)
            return false;
        width = (uint32_t(c[12]) | uint32_t(c[13]) << 8 | uint32_t(c[14]) << 16) + 1;
        height = (uint32_t(c[15]) | uint32_t(c[16]) << 8 | uint32_t(c[17]) << 16) + 1;
    } else {
        return false;
    }
    return width == w && height == h;
}

// What the TIFF library's LZW decoder makes of a piece's codes.
enum class ELzwCodes {
    Hold,   // they give the piece's bytes
    Fail,   // the decoder stops with an error, or before the piece's bytes
    Unsure, // a stream the walk leaves to the decoder (old-style codes, no clear code first)
};

uint64_t loadBigEndian64(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The codes of an LZW piece of `n` bytes followed as the TIFF library's
// decoder follows them, counting the bytes each code gives (a code's string
// is its prefix's and one byte) without writing them: codes of 9 to 12 bits,
// first bit first, one bit wider a code before the table reaches the next
// power of two; a code past the next free one, a table past its 5119
// entries, a code after a clear that is not a byte, and codes that end (or
// an end-of-information code) before `needed` bytes fail. The lengths of
// the strings sit in one table, bytes (1) and the clear and end codes (0)
// among them, so that a code's step takes no branch but the rare ones; the
// bits are read eight bytes at a time, four codes' worth.
ELzwCodes lzwCodes(const unsigned char* p, uint64_t n, uint64_t needed)
{
    constexpr unsigned kClear = 256, kEnd = 257, kFirst = 258, kTable = 4095 + 1024;
    if (n >= 2 && p[0] == 0 && (p[1] & 1))
        return ELzwCodes::Unsure;
    if (needed == 0)
        return ELzwCodes::Hold;
    const unsigned char* const end = p + n;
    // The bits read and not yet taken, the first at the top; `bits` of them.
    uint64_t pending = 0;
    unsigned bits = 0;
    // At least 56 bits where eight bytes remain; else what remains, false
    // where that is less than `width`.
    const auto fill = [&](unsigned width) {
        if (end - p >= 8) {
            pending |= loadBigEndian64(p) >> bits;
            p += (63 - bits) >> 3;
            bits |= 56;
            return true;
        }
        while (bits <= 56 && p < end) {
            pending |= uint64_t(*p++) << (56 - bits);
            bits += 8;
        }
        return bits >= width; // else the codes end before the piece's bytes
    };
    const auto take = [&](unsigned width) {
        const unsigned code = unsigned(pending >> (64 - width));
        pending <<= width;
        bits -= width;
        return code;
    };
    // The first code clears the table (old-style codes and a stream without
    // it are left to the decoder).
    if (!fill(9))
        return ELzwCodes::Fail;
    unsigned c = take(9);
    if (c != kClear)
        return c == kEnd ? ELzwCodes::Fail : ELzwCodes::Unsure;
    uint16_t length[kTable];
    for (unsigned i = 0; i < kClear; ++i)
        length[i] = 1;
    length[kClear] = length[kEnd] = 0;
    uint64_t produced = 0;
    enum EStep { On, Held, Failed, Cleared };
    for (;;) {
        // After a clear code (or several): the table anew, then a byte.
        unsigned width = 9, next = kFirst, widen = (1u << 9) - 2;
        do {
            if (!fill(width))
                return ELzwCodes::Fail;
            c = take(width);
        } while (c == kClear);
        if (c >= kEnd)
            return ELzwCodes::Fail;
        unsigned previous = 1;
        ++produced;
        // One code, its bits there.
        const auto step = [&]() {
            if (produced >= needed)
                return Held;
            const unsigned code = take(width);
            // The entry this code adds first: a code may name it.
            length[next] = uint16_t(previous + 1);
            const unsigned len = code <= next ? length[code] : 0;
            if (len == 0)
                return code == kClear ? Cleared : Failed;
            previous = len;
            produced += len;
            if (++next > widen) {
                if (width < 12) {
                    ++width;
                    widen = (1u << width) - 2;
                } else if (next < kTable) {
                    widen = kTable - 1;
                } else {
                    // The table full: the next code clears it, or fails.
                    if (produced >= needed)
                        return Held;
                    if (!fill(width))
                        return Failed;
                    return take(width) == kClear ? Cleared : Failed;
                }
            }
            return On;
        };
        EStep state = On;
        while (state == On) {
            if (end - p >= 8) {
                fill(width); // four codes of at most 12 bits
                if ((state = step()) == On && (state = step()) == On && (state = step()) == On)
                    state = step();
            } else {
                if (produced >= needed)
                    return ELzwCodes::Hold;
                if (!fill(width))
                    return ELzwCodes::Fail;
                state = step();
            }
        }
        if (state != Cleared)
            return state == Held ? ELzwCodes::Hold : ELzwCodes::Fail;
    }
}

// The JPEG tables a TIFF's JPEG pieces share (none: size 0).
struct SJpegTables {
    uint32_t size = 0;
    const void* data = nullptr;
};

// Whether a streamed piece's coded bytes give its pixels (w x rows) through
// `scratch` (of `room` bytes): deflate and the other codings give the piece's
// bytes, PixarLog 16-bit values of every sample, JPEG its w x rows pixels.
bool streamedPieceHolds(const SLayout& l, const SJpegTables& tables, const unsigned char* p, uint64_t n, uint32_t w,
                        uint32_t rows, const SJpegPieceTags& jpeg, unsigned char* scratch, uint64_t room)
{
    const uint64_t pieceBytes = l.tiled ? l.pieceSize : l.scanline * rows;
    switch (l.compression) {
    case COMPRESSION_PIXARLOG:
        return InflatesTo(p, n, uint64_t(w) * rows * l.stride * 2, scratch, room, l.reversed);
    case COMPRESSION_ZSTD:
        return ZstdGives(p, n, pieceBytes, scratch, room);
    case COMPRESSION_LZMA:
        return LzmaGives(p, n, pieceBytes, scratch, room);
    case COMPRESSION_PACKBITS:
        return PackBitsGives(p, n, pieceBytes);
    case COMPRESSION_JPEG:
        return JpegGives(static_cast<const unsigned char*>(tables.data), tables.data ? tables.size : 0, p, n, jpeg,
                         scratch, room, kScratch) == EJpegScans::Hold;
    default:
        return InflatesTo(p, n, pieceBytes, scratch, room);
    }
}

// Whether the TIFF library applies the page's predictor to its samples.
// It sets the predictor up as it starts the first piece it decodes, and
// refuses one of no known kind or one the samples' depth or format does
// not take (the floating-point one on integers, the horizontal one on
// 4-bit samples): then every piece fails, and the image library gives back
// a picture left black. Asked of the handle that read the page's layout,
// before any piece was decoded on it (the library sets a handle's decoder
// up once, and the walkers' go without the predictor; a handle of its own
// would read the whole directory again), by decoding the first piece's
// first row; a tile row larger than the walk's scratch is left to the walk.
bool predictorApplies(CTiffHandle& handle, const SLayout& l)
{
    TIFF* tif = handle.get();
    const uint64_t row = l.tiled ? TIFFTileRowSize64(tif) : l.scanline;
    if (row == 0 || row > kScratch)
        return true;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(row)]);
    if (!buffer)
        return true; // no probe without memory: the memory check decides
    // (Only the decode's own errors count: a field out of its range, which
    // the library reports as it reads the directory and then passes over,
    // is the walk's and the image library's to judge, as for any page.)
    handle.errors() = 0;
    const tmsize_t decoded = l.tiled ? TIFFReadEncodedTile(tif, 0, buffer.get(), tmsize_t(row))
                                     : TIFFReadEncodedStrip(tif, 0, buffer.get(), tmsize_t(row));
    return decoded >= 0 && handle.errors() == 0;
}

// The page's layout as the walk reads it from the TIFF library's directory.
void readLayout(TIFF* tif, SLayout& l)
{
    l.tiled = TIFFIsTiled(tif);
    l.pieces = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    l.pieceSize = l.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    l.scanline = TIFFScanlineSize64(tif);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.pieceWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.pieceRows);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.pieceRows);
        l.pieceRows = std::min(l.pieceRows, l.height);
    }
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    l.lzwFollowed = l.compression == COMPRESSION_LZW && fillOrder == FILLORDER_MSB2LSB;
    // The TIFF library reverses a JBIG piece's bits for its codec in
    // the first bit first order.
    l.jbigReversed = fillOrder == FILLORDER_MSB2LSB;
    // PixarLog pieces always, in either bit order (the codec's buffer is
    // a whole strip's values), Zstandard and LZMA ones (the codec takes
    // the frame's window or the stream's dictionary besides the
    // scratch), tiles larger than the scratch in the codings the walk
    // decodes itself.
    const bool ownDecoder = l.compression == COMPRESSION_ADOBE_DEFLATE || l.compression == COMPRESSION_DEFLATE ||
                            l.compression == COMPRESSION_ZSTD || l.compression == COMPRESSION_LZMA ||
                            l.compression == COMPRESSION_JPEG || l.compression == COMPRESSION_PACKBITS;
    l.streamed = l.compression == COMPRESSION_PIXARLOG ||
                 (fillOrder == FILLORDER_MSB2LSB &&
                  ((l.tiled && l.pieceSize > kScratch && ownDecoder) || l.compression == COMPRESSION_ZSTD ||
                   l.compression == COMPRESSION_LZMA));
    l.reversed = fillOrder == FILLORDER_LSB2MSB;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    // The codec takes the subsampling the stream's frame has where the
    // field is missing (the library reads it from the first piece).
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &l.hSampling, &l.vSampling);
    l.stride = planar == PLANARCONFIG_SEPARATE ? 1u : std::max<uint16_t>(samples, 1);
    l.planes = planar == PLANARCONFIG_SEPARATE ? std::max<uint16_t>(samples, 1) : 1;
    l.piecesPerPlane = std::max<uint32_t>(1, l.pieces / l.planes);
}

// A JPEG piece's stream of many scans whose coefficient arrays libjpeg
// would keep whole beyond the scratch's half in the TIFF library's codec:
// decoded by the walk's own within `scratch` (of `room` bytes); any other
// left to the codec (Unread) where its frame is the one its tags declare.
EJpegScans jpegPieceScans(const CMappedFile& f, const SLayout& l, const SJpegTables& tables, const uint64_t* offsets,
                          const uint64_t* counts, uint32_t piece, unsigned char* scratch, uint64_t room)
{
    const uint64_t at = offsets[piece], n = counts[piece];
    if (n == 0 || at > f.size() || n > f.size() - at)
        return EJpegScans::Unread;
    const uint32_t inPlane = piece % l.piecesPerPlane;
    const uint32_t firstRow = l.tiled ? 0 : inPlane * l.pieceRows;
    const uint32_t rows = l.tiled ? l.pieceRows : std::min(l.pieceRows, l.height - std::min(firstRow, l.height));
    const SJpegPieceTags jpeg = jpegPieceTags(l, piece, l.tiled ? l.pieceWidth : l.width, rows, firstRow);
    return JpegGives(static_cast<const unsigned char*>(tables.data), tables.data ? tables.size : 0, f.data() + at, n,
                     jpeg, scratch, room, kScratch, kScratch / 2);
}

// Whether the coded bytes of piece `piece` (WebP, JBIG or LERC) lie in the
// file and declare its pixels (codedPieceDeclares).
bool pieceDeclares(const CMappedFile& f, const SLayout& l, const uint64_t* offsets, const uint64_t* counts,
                   uint32_t piece)
{
    const uint64_t at = offsets[piece], n = counts[piece];
    const uint32_t firstRow = l.tiled ? 0 : piece % l.piecesPerPlane * l.pieceRows;
    const uint32_t rows = l.tiled ? l.pieceRows : std::min(l.pieceRows, l.height - std::min(firstRow, l.height));
    return at <= f.size() && n <= f.size() - at &&
           codedPieceDeclares(l.compression, f.data() + at, n, l.tiled ? l.pieceWidth : l.width, rows);
}

// One walker: the pieces `first`, `first + step`, ... decoded in turn,
// until one fails or another walker found one that did.
bool walkPieces(const CMappedFile& f, const SLayout& l, uint32_t first, uint32_t step, std::atomic<bool>& failed)
{
    CTiffHandle handle(f, l.dir);
    TIFF* tif = handle.get();
    if (!tif)
        return false;
    const bool rowByRow = !l.tiled && l.pieceSize > kScratch;
    const uint64_t scratch = rowByRow ? l.scanline : std::min(l.pieceSize, kScratch);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(scratch)]);
    if (!buffer)
        return true; // no walk without memory: the memory check decides
    // The codec's data are what the walk proves: a predictor's arithmetic
    // on the decoded rows is left to the image library's read (that the
    // TIFF library applies it at all was found before the walk).
    uint16_t predictor = PREDICTOR_NONE;
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor) && predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    SJpegTables tables;
    if (l.compression == COMPRESSION_JPEG)
        TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tables.size, &tables.data);
    const uint64_t* counts = nullptr;
    const uint64_t* offsets = nullptr;
    if ((wholePieceCodec(l.compression) || l.lzwFollowed || l.streamed || l.compression == COMPRESSION_JPEG) &&
        (!TIFFGetField(tif, l.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
         !TIFFGetField(tif, l.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets)))
        return false;
    SOldJpegPlanes oldJpegPlanes;
    for (uint32_t piece = first; piece < l.pieces && !failed.load(std::memory_order_relaxed); piece += step) {
        handle.errors() = 0;
        const uint32_t inPlane = piece % l.piecesPerPlane;
        const uint32_t firstRow = l.tiled ? 0 : inPlane * l.pieceRows;
        const uint32_t rows = l.tiled ? l.pieceRows : std::min(l.pieceRows, l.height - std::min(firstRow, l.height));
        if (wholePieceCodec(l.compression)) {
            // Judged by its coded bytes; decoded where it fits the scratch
            // (the codec's own buffer is the piece's size).
            if (!pieceDeclares(f, l, offsets, counts, piece))
                return false;
            const uint64_t at = offsets[piece], n = counts[piece];
            if (l.compression == COMPRESSION_JBIG) {
                // Decoded line by line where it is of one layer and plane.
                const EJbigLines lines = JbigLines(f.data() + at, n, l.jbigReversed,
                                                   l.tiled ? l.pieceWidth : l.width, rows);
                if (lines == EJbigLines::Fail)
                    return false;
                if (lines == EJbigLines::Hold)
                    continue;
            }
            if (l.compression == COMPRESSION_WEBP) {
                // A lossless picture's bitstream followed code by code
                // without its pixels, whatever its size (a fraction of its
                // decode's cost, which holds it whole in ARGB). One whose
                // tables and entropy image's window exceed this walker's
                // share is walked again within the whole scratch, one such
                // piece at a time; beyond that (thousands of groups of
                // codes near their longest) it is refused.
                const uint32_t w = l.tiled ? l.pieceWidth : l.width;
                ELosslessWebp lossless = LosslessWebpHolds(f.data() + at, n, kScratch / step, w, rows);
                if (lossless == ELosslessWebp::Beyond && step > 1) {
                    static std::mutex wholeScratch;
                    const std::lock_guard<std::mutex> lock(wholeScratch);
                    lossless = LosslessWebpHolds(f.data() + at, n, kScratch, w, rows);
                }
                if (lossless == ELosslessWebp::Fail || lossless == ELosslessWebp::Beyond)
                    return false;
                if (lossless == ELosslessWebp::Hold)
                    continue;
            }
            const uint64_t decodedSize = l.tiled ? l.pieceSize : TIFFVStripSize64(tif, rows);
            if (decodedSize > kScratch) {
                // A LERC blob carries a checksum over its bytes: they are
                // proven without the decoder's buffer, through their
                // deflate or Zstandard stream where they are in one. A
                // lossy WebP picture is decoded whole into its last rows.
                // (JBIG pieces of more than one layer keep the judgement of
                // their headers.)
                if (l.compression == COMPRESSION_WEBP &&
                    WebpRows(f.data() + at, n, l.tiled ? l.pieceWidth : l.width, rows, l.stride == 4,
                             kScratch / step) == EWebpRows::Fail)
                    return false;
                if (l.compression == COMPRESSION_LERC) {
                    // The file's LERC parameters: its version, then the
                    // additional compression.
                    uint32_t count = 0, wrap = LERC_ADD_COMPRESSION_NONE;
                    const uint32_t* parameters = nullptr;
                    if (TIFFGetField(tif, TIFFTAG_LERC_PARAMETERS, &count, &parameters) && count >= 2)
                        wrap = parameters[1];
                    if (wrap > LERC_ADD_COMPRESSION_ZSTD ||
                        !LercPieceHolds(ELercWrap(wrap), f.data() + at, n, l.tiled ? l.pieceWidth : l.width, rows))
                        return false;
                }
                continue;
            }
        }
        if (l.lzwFollowed) {
            // Its codes followed without writing their bytes; a piece they
            // fail (or the walk leaves) decoded by the library, whose
            // verdict stands.
            const uint64_t at = offsets[piece];
            uint64_t n = counts[piece];
            const uint64_t decodedSize = l.tiled ? l.pieceSize : TIFFVStripSize64(tif, rows);
            // The library reads at most ten times a piece's size of codes.
            if (n > (1u << 20) && (n - 4096) / 10 > l.pieceSize)
                n = l.pieceSize * 10 + 4096;
            if (n > 0 && at <= f.size() && n <= f.size() - at &&
                lzwCodes(f.data() + at, n, decodedSize) == ELzwCodes::Hold)
                continue;
        }
        if (l.streamed) {
            // Its coded bytes decoded by the coding's own library through
            // the scratch, whole (the TIFF library would decode a piece
            // larger than the scratch in part, or a PixarLog piece into a
            // buffer of the whole strip of its own).
            const uint64_t at = offsets[piece], n = counts[piece];
            if (n > 0 && at <= f.size() && n <= f.size() - at) {
                const uint32_t w = l.tiled ? l.pieceWidth : l.width;
                const SJpegPieceTags jpeg = jpegPieceTags(l, piece, w, rows, firstRow);
                if (!streamedPieceHolds(l, tables, f.data() + at, n, w, rows, jpeg, buffer.get(), scratch))
                    return false;
                continue;
            }
        }
        if (l.compression == COMPRESSION_JPEG && !l.streamed) {
            const EJpegScans scans = jpegPieceScans(f, l, tables, offsets, counts, piece, buffer.get(), scratch);
            if (scans == EJpegScans::Fail)
                return false;
            if (scans == EJpegScans::Hold)
                continue;
        }
        if (l.compression == COMPRESSION_OJPEG) {
            // Decoded by libjpeg, row by row, whatever its size (samples in
            // planes of their own too; chroma subsampled in planes of its
            // own, which the library's codec never decodes, fails at once):
            // the library's codec takes data that go wrong or end early
            // with a warning and fills the piece, and decodes a piece only
            // whole into the caller's buffer (which the scratch would cut
            // short for a larger one).
            if (!OldJpegPieceHolds(f, tif, piece, l.tiled ? l.pieceWidth : l.width, rows, oldJpegPlanes))
                return false;
            continue;
        }
        if (l.tiled && l.pieceSize > kScratch && l.compression != COMPRESSION_THUNDERSCAN) {
            // Read as a strip, row by row: the library decodes a tile only
            // whole into the caller's buffer, which the scratch would cut
            // short. (It decodes no ThunderScan tile: its refusal below
            // stands.)
            if (!TileDecodesAsStrip(f, tif, piece, uint16_t(piece / l.piecesPerPlane), buffer.get(), scratch))
                return false;
            continue;
        }
        if (rowByRow) {
            const uint16_t plane = uint16_t(piece / l.piecesPerPlane);
            for (uint32_t r = 0; r < rows; ++r)
                if (TIFFReadScanline(tif, buffer.get(), firstRow + r, plane) < 0 || handle.errors() > 0)
                    return false;
            continue;
        }
        const tmsize_t decoded = l.tiled ? TIFFReadEncodedTile(tif, piece, buffer.get(), tmsize_t(scratch))
                                         : TIFFReadEncodedStrip(tif, piece, buffer.get(), tmsize_t(scratch));
        if (decoded < 0 || handle.errors() > 0)
            return false;
    }
    return true;
}

} // namespace

CTiffHandle::CTiffHandle(const CMappedFile& f, uint64_t dir) : m_client{&f}
{
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options)
        return;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), countError, &m_client);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, &m_client);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxAllocation);
    m_tif = TIFFClientOpenExt("file", "r", &m_client, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                              unmapProc, options.get());
    if (m_tif && dir != 0 && !TIFFSetSubDirectory(m_tif, dir)) {
        TIFFClose(m_tif);
        m_tif = nullptr;
    }
}

CTiffHandle::~CTiffHandle()
{
    if (m_tif)
        TIFFClose(m_tif);
}

bool ReadTiffDirectoryAlone(const CMappedFile& f, uint64_t dir, bool layoutFields,
                            const std::function<void(tiff*)>& read)
{
    const CTiffLayout t(f);
    const uint64_t at = dir ? dir : t.First();
    if (!t.Valid() || !t.DirectoryRead(at))
        return false;
    SDirectoryAlone alone;
    alone.f = &f;
    // The header, pointing past the file's end, where the directory's
    // entries of the fields follow, each as the file gives it (its order,
    // a tag given twice, values where they are), then no next one. The
    // colour map too: the library takes a palette without one for grey or
    // RGB.
    const uint64_t end = f.size() + (f.size() & 1);
    if (!t.Big() && end > UINT32_MAX - 16)
        return false;
    alone.header.assign(f.data(), f.data() + (t.Big() ? 16 : 8));
    alone.tail.assign(size_t(end - f.size()), 0);
    const auto put = [&](std::vector<unsigned char>& to, size_t where, uint64_t v, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            to[where + i] = (unsigned char)(v >> (8 * (t.Motorola() ? bytes - 1 - i : i)));
    };
    put(alone.header, t.Big() ? 8 : 4, end, t.WordBytes());
    std::vector<unsigned char> entries;
    uint64_t kept = 0;
    for (uint64_t i = 0, n = t.Entries(at); i < n; ++i) {
        const uint64_t e = t.Entry(at, i);
        const unsigned tag = t.U16(e);
        if ((tag >= 256 && tag <= 259) || tag == 262 || (tag >= 273 && tag <= 279) || tag == 284 || tag == 320 ||
            (tag >= 322 && tag <= 325) || (layoutFields && (tag == 317 || tag == 338 || tag == 339))) {
            entries.insert(entries.end(), f.data() + e, f.data() + e + t.EntryBytes());
            ++kept;
        }
    }
    const size_t count = alone.tail.size();
    alone.tail.resize(count + t.CountBytes());
    put(alone.tail, count, kept, t.CountBytes());
    alone.tail.insert(alone.tail.end(), entries.begin(), entries.end());
    alone.tail.resize(alone.tail.size() + t.WordBytes(), 0);

    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ignoreWarning, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxAllocation);
    TIFF* tif = TIFFClientOpenExt("file", "rm", &alone, SDirectoryAlone::read, writeProc, SDirectoryAlone::seek,
                                  closeProc, SDirectoryAlone::size, mapProc, unmapProc, options.get());
    if (!tif)
        return false;
    read(tif);
    TIFFClose(tif);
    return true;
}

bool TiffLibraryFields(const CMappedFile& f, uint64_t dir, STiffLibraryFields& out)
{
    return ReadTiffDirectoryAlone(f, dir, false, [&](TIFF* tif) {
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &out.bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &out.samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &out.planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &out.compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &out.photometric);
        out.tiled = TIFFIsTiled(tif);
        if (out.tiled) {
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &out.tileWidth);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &out.tileHeight);
        }
    });
}

bool TiffPiecesDecode(const CMappedFile& f, uint64_t dir)
{
    if (f.size() < 8)
        return true;
    SLayout l;
    l.dir = dir;
    {
        CTiffHandle handle(f, dir);
        TIFF* tif = handle.get();
        if (!tif)
            return true;
        readLayout(tif, l);
        if (l.pieces == 0 || l.pieceSize == 0 || l.pieceRows == 0 || l.scanline == 0 || l.scanline > kScratch)
            return true;
        // (This handle closed before the walkers open theirs: each holds
        // the directory's values.)
        uint16_t predictor = PREDICTOR_NONE;
        if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor) && predictor != PREDICTOR_NONE &&
            !predictorApplies(handle, l))
            return false;
    }
    // Walkers side by side where there are pieces enough, their scratch
    // buffers together within the bound too.
    const uint64_t scratch = !l.tiled && l.pieceSize > kScratch ? l.scanline : std::min(l.pieceSize, kScratch);
    unsigned walkers = std::max(1u, std::min({std::thread::hardware_concurrency(), kMaxWalkers,
                                              unsigned(std::min<uint64_t>(l.pieces / 4 + 1, kMaxWalkers)),
                                              unsigned(std::max<uint64_t>(1, kScratch / scratch))}));
    // Each walker's TIFF library holds the directory's values (a layered
    // picture's own data, tens of megabytes, among them): together within
    // the scratch's size where they can be.
    const CTiffLayout layout(f);
    const uint64_t values = layout.Valid() ? TiffValueBytes(layout, dir ? dir : layout.First()) : 0;
    walkers = unsigned(std::clamp<uint64_t>(kScratch / std::max<uint64_t>(values, 1), 1, walkers));
    // A Zstandard or LZMA piece larger than the scratch may take more than
    // its share (a Zstandard frame with a checksum is checked through the
    // window it declares, up to 128 MiB; an LZMA stream's dictionary, up to
    // 1.5 GiB, is taken as the bytes come): one at a time.
    if ((l.compression == COMPRESSION_ZSTD || l.compression == COMPRESSION_LZMA) && l.pieceSize > kScratch)
        walkers = 1;
    return WalkSideBySide(walkers, [&](unsigned w, std::atomic<bool>& failed) {
        return walkPieces(f, l, w, walkers, failed);
    });
}

bool TiffPieceDeclaresItsPixels(const CMappedFile& f, tiff* tif, uint32_t piece)
{
    SLayout l;
    readLayout(tif, l);
    const uint64_t* counts = nullptr;
    const uint64_t* offsets = nullptr;
    return piece < l.pieces && TIFFGetField(tif, l.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) &&
           TIFFGetField(tif, l.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) &&
           pieceDeclares(f, l, offsets, counts, piece);
}

EJpegScans TiffJpegPieceScans(const CMappedFile& f, tiff* tif, uint32_t piece, unsigned char* scratch, uint64_t room)
{
    SLayout l;
    readLayout(tif, l);
    SJpegTables tables;
    TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tables.size, &tables.data);
    const uint64_t* counts = nullptr;
    const uint64_t* offsets = nullptr;
    if (piece >= l.pieces || !TIFFGetField(tif, l.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !TIFFGetField(tif, l.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets))
        return EJpegScans::Fail;
    return jpegPieceScans(f, l, tables, offsets, counts, piece, scratch, room);
}
