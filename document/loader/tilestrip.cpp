/*
 * Lets the TIFF library decode one tile of an open page row by row, by showing it a small file of
 * its own that is built in memory. describeTile copies the page's coding tags into a CDirectory,
 * which lays out a directory for a picture of the tile's size held in one strip (one per plane),
 * in the page's byte order and kind. SView then serves that file through the read and seek
 * callbacks: a new header, the mapped file's bytes, a zero pad, and the directory. The directory
 * must be built before the header is written, because the header points at dirAt and its kind can
 * change to BigTIFF. TileDecodesAsStrip opens the view and reads each scanline, failing on any
 * error the handler counts.
 */
#include "document/loader/tilestrip.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// An image file directory written in the page's byte order and kind
// (classic or BigTIFF), entries added in the order of their tags.
class CDirectory {
public:
    CDirectory(bool big, bool motorola) : m_big(big), m_motorola(motorola) {}

    void add(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values)
    {
        // Bytes per value come from the type: SHORT 2, LONG 4, LONG8 8, any other type 1. For
        // example, a SHORT entry with values {2,2} holds 4 bytes and has count 2.
        const unsigned size = type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : type == TIFF_LONG8 ? 8 : 1;
        std::vector<unsigned char> bytes;
        for (const uint64_t v : values)
            put(bytes, v, size);
        m_entries.push_back({tag, type, values.size(), std::move(bytes)});
    }
    void addBytes(uint16_t tag, const unsigned char* p, uint32_t n)
    {
        // The count is the byte count n, and the bytes are stored as given, with no byte-order
        // change.
        m_entries.push_back({tag, TIFF_UNDEFINED, n, std::vector<unsigned char>(p, p + n)});
    }
    // Offsets (strips, tables): LONG in a classic file, LONG8 in a BigTIFF.
    void addOffsets(uint16_t tag, const std::vector<uint64_t>& values)
    {
        add(tag, m_big ? TIFF_LONG8 : TIFF_LONG, values);
    }

    // The directory as it lies at `at`, the values too large for their
    // entries after it.
    std::vector<unsigned char> bytes(uint64_t at)
    {
        // Entries are sorted into ascending tag order, as TIFF directories require, so callers may
        // add them in any order.
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const SEntry& a, const SEntry& b) { return a.tag < b.tag; });
        const unsigned word = m_big ? 8 : 4;
        std::vector<unsigned char> out, data;
        put(out, m_entries.size(), m_big ? 8 : 2);
        // The data area starts after the entry count, every entry and the next-directory offset.
        // In a classic file an entry takes 12 bytes, so 10 entries at 1000 give 1000+2+120+4 =
        // 1126.
        const uint64_t dataAt = at + out.size() + m_entries.size() * (4 + 2 * word) + word;
        for (const SEntry& e : m_entries) {
            put(out, e.tag, 2);
            put(out, e.type, 2);
            put(out, e.count, word);
            // A value that fits in the entry's word is stored inline, left-aligned and
            // zero-padded; otherwise the entry holds its offset in the data area.
            if (e.value.size() <= word) {
                out.insert(out.end(), e.value.begin(), e.value.end());
                out.insert(out.end(), word - e.value.size(), 0);
            } else {
                put(out, dataAt + data.size(), word);
                data.insert(data.end(), e.value.begin(), e.value.end());
                // Each out-of-line value is padded to an even length so the next one starts on a
                // word boundary.
                if (data.size() & 1)
                    data.push_back(0);
            }
        }
        put(out, 0, word); // no next directory
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

private:
    struct SEntry {
        uint16_t tag, type;
        uint64_t count;
        std::vector<unsigned char> value; // in the file's byte order
    };
    void put(std::vector<unsigned char>& out, uint64_t v, unsigned size) const
    {
        for (unsigned i = 0; i < size; ++i)
            out.push_back((unsigned char)(v >> 8 * (m_motorola ? size - 1 - i : i)));
    }

    bool m_big, m_motorola;
    std::vector<SEntry> m_entries;
};

// The file the TIFF library reads: the mapped file's bytes, its header
// replaced, a directory past its end.
struct SView {
    const CMappedFile* f;
    // The replacement header: 8 bytes for classic, 16 for BigTIFF; headSize says how many are
    // used.
    unsigned char head[16] = {};
    unsigned headSize = 8;
    uint64_t dirAt = 0;
    std::vector<unsigned char> dir;
    uint64_t at = 0;
    // Errors counted by countViewError during decoding.
    unsigned long errors = 0;

    uint64_t size() const { return dirAt + dir.size(); }
};

tmsize_t readView(thandle_t h, void* buffer, tmsize_t n)
{
    SView& v = *static_cast<SView*>(h);
    // Reads at or past the end return 0, and so does seeking past it.
    if (n <= 0 || v.at >= v.size())
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const uint64_t end = std::min<uint64_t>(v.size(), v.at + uint64_t(n));
    while (v.at < end) {
        uint64_t take;
        // The regions are taken in order: the header hides the file's first headSize bytes, then
        // come the file's bytes, then the zero pad up to dirAt (at most one byte), then the
        // directory.
        if (v.at < v.headSize) {
            take = std::min<uint64_t>(end, v.headSize) - v.at;
            std::memcpy(out, v.head + v.at, size_t(take));
        } else if (v.at < v.f->size()) {
            take = std::min<uint64_t>(end, v.f->size()) - v.at;
            std::memcpy(out, v.f->data() + v.at, size_t(take));
        } else if (v.at < v.dirAt) {
            take = std::min(end, v.dirAt) - v.at;
            std::memset(out, 0, size_t(take));
        } else {
            take = end - v.at;
            std::memcpy(out, v.dir.data() + (v.at - v.dirAt), size_t(take));
        }
        out += take;
        v.at += take;
    }
    return tmsize_t(out - static_cast<unsigned char*>(buffer));
}

// The view is opened read-only, so no writes are taken.
tmsize_t writeView(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekView(thandle_t h, toff_t offset, int whence)
{
    SView& v = *static_cast<SView*>(h);
    const uint64_t base = whence == SEEK_CUR ? v.at : whence == SEEK_END ? v.size() : 0;
    v.at = base + offset;
    return v.at;
}

int closeView(thandle_t) { return 0; }

toff_t sizeView(thandle_t h) { return static_cast<SView*>(h)->size(); }

// Not mapped: the library reads a large strip a part at a time.
int mapView(thandle_t, void**, toff_t*) { return 0; }

void unmapView(thandle_t, void*, toff_t) {}

int countViewError(TIFF*, void* user, const char*, const char*, va_list)
{
    // The user pointer is the SView passed in the open options.
    ++static_cast<SView*>(user)->errors;
    return 1;
}

int ignoreViewWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most the library may take at once (a codec's buffer of a whole piece).
constexpr tmsize_t kMaxAllocation = tmsize_t(1) << 30;

// The page's directory for its tile at `offset` (`count` bytes), or false.
bool describeTile(TIFF* tif, uint64_t offset, uint64_t count, CDirectory& d)
{
    uint32_t width = 0, length = 0;
    uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, fillOrder = FILLORDER_MSB2LSB, photometric = PHOTOMETRIC_MINISBLACK;
    // A page with no tile size is not tiled, so there is no tile to describe.
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &length) ||
        width == 0 || length == 0)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    // This tag is not defaulted, so a page without it keeps MINISBLACK.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // A palette's colours are no part of the decode (the library wants
    // them for a palette picture).
    if (photometric == PHOTOMETRIC_PALETTE)
        photometric = PHOTOMETRIC_MINISBLACK;
    samples = std::max<uint16_t>(samples, 1);
    // With separate planes there is one strip per sample, and every strip points at the same tile
    // bytes. For 3 samples that gives 3 strips at `offset`, and the plane argument picks which one
    // is read.
    const unsigned strips = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    d.add(TIFFTAG_IMAGEWIDTH, TIFF_LONG, {width});
    d.add(TIFFTAG_IMAGELENGTH, TIFF_LONG, {length});
    d.add(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, std::vector<uint64_t>(samples, bits));
    d.add(TIFFTAG_COMPRESSION, TIFF_SHORT, {compression});
    d.add(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, {photometric});
    d.add(TIFFTAG_FILLORDER, TIFF_SHORT, {fillOrder});
    d.addOffsets(TIFFTAG_STRIPOFFSETS, std::vector<uint64_t>(strips, offset));
    d.add(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, {samples});
    // Rows per strip equals the tile length, so the whole tile is one strip.
    d.add(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, {length});
    d.addOffsets(TIFFTAG_STRIPBYTECOUNTS, std::vector<uint64_t>(strips, count));
    d.add(TIFFTAG_PLANARCONFIG, TIFF_SHORT, {planar});
    d.add(TIFFTAG_SAMPLEFORMAT, TIFF_SHORT, std::vector<uint64_t>(samples, format));
    uint32_t options = 0;
    if (compression == COMPRESSION_CCITTFAX3 && TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options))
        d.add(TIFFTAG_GROUP3OPTIONS, TIFF_LONG, {options});
    if (compression == COMPRESSION_CCITTFAX4 && TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options))
        d.add(TIFFTAG_GROUP4OPTIONS, TIFF_LONG, {options});
    if (compression == COMPRESSION_JPEG) {
        uint32_t n = 0;
        const void* tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &n, &tables) && tables && n > 0)
            d.addBytes(TIFFTAG_JPEGTABLES, static_cast<const unsigned char*>(tables), n);
    }
    if (photometric == PHOTOMETRIC_YCBCR) {
        uint16_t h = 2, v = 2;
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
        d.add(TIFFTAG_YCBCRSUBSAMPLING, TIFF_SHORT, {h, v});
    }
    return true;
}

} // namespace

bool TileDecodesAsStrip(const CMappedFile& f, TIFF* tif, uint32_t tile, uint16_t plane, unsigned char* row,
                        uint64_t room)
{
    const uint64_t offset = TIFFGetStrileOffset(tif, tile), count = TIFFGetStrileByteCount(tif, tile);
    // This is written as count > size - offset so that offset + count cannot overflow.
    if (count == 0 || offset > f.size() || count > f.size() - offset)
        return false;
    SView view;
    view.f = &f;
    // The directory goes at the file size rounded up to even: 1001 becomes 1002, and 1000 stays
    // 1000.
    view.dirAt = (uint64_t(f.size()) + 1) & ~uint64_t(1);
    const bool motorola = TIFFIsBigEndian(tif);
    // Of the page's kind, or a BigTIFF where a classic file's offsets
    // cannot reach the directory.
    bool big = TIFFIsBigTIFF(tif);
    // This loop runs at most twice. If a classic directory's end lies beyond what 32-bit offsets
    // reach, it is rebuilt as BigTIFF, whose entries are larger.
    for (;;) {
        CDirectory d(big, motorola);
        if (!describeTile(tif, offset, count, d))
            return false;
        view.dir = d.bytes(view.dirAt);
        if (big || view.size() <= 0xFFFFFFFFull)
            break;
        big = true;
    }
    view.headSize = big ? 16 : 8;
    // The page's bytes before its header's end hold no tile.
    if (offset < view.headSize)
        return false;
    unsigned char* h = view.head;
    // The byte-order mark is 'II' or 'MM', matching the page.
    h[0] = h[1] = motorola ? 'M' : 'I';
    const auto put = [&](unsigned at, uint64_t v, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            h[at + i] = (unsigned char)(v >> 8 * (motorola ? size - 1 - i : i));
    };
    if (big) {
        // The BigTIFF header holds version 43, offset size 8, a reserved 0, then the 8-byte
        // directory offset.
        put(2, 43, 2);
        put(4, 8, 2);
        put(6, 0, 2);
        put(8, view.dirAt, 8);
    } else {
        // The classic header holds version 42 and the 4-byte directory offset.
        put(2, 42, 2);
        put(4, view.dirAt, 4);
    }
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                        TIFFOpenOptionsFree);
    if (!options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), countViewError, &view);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreViewWarning, &view);
    // This caps any single allocation by the library at kMaxAllocation.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxAllocation);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> strip(
        TIFFClientOpenExt("tile", "rm", &view, readView, writeView, seekView, closeView, sizeView, mapView,
                          unmapView, options.get()),
        TIFFClose);
    if (!strip)
        return false;
    uint32_t rows = 0;
    TIFFGetField(strip.get(), TIFFTAG_IMAGELENGTH, &rows);
    const uint64_t scanline = TIFFScanlineSize64(strip.get());
    // The caller's row buffer must hold one whole scanline.
    if (scanline == 0 || scanline > room)
        return false;
    // Errors counted while opening are cleared, so only errors raised during decoding fail the
    // tile.
    view.errors = 0;
    // Rows are read in order, each one overwriting `row`. Any error stops the loop, even when the
    // read itself reports success.
    for (uint32_t r = 0; r < rows; ++r)
        if (TIFFReadScanline(strip.get(), row, r, plane) < 0 || view.errors > 0)
            return false;
    return true;
}
