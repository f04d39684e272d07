// TIFF pieces the walk decodes within its bound where the TIFF library's
// codecs would not: old-style JPEG (compression 6) strips and tiles of any
// size (that codec decodes a piece only whole and takes corrupt data with a
// warning), put together here around a JPEG stream made with libjpeg (the
// TIFF library writes no old-style JPEG) in the layouts its reader takes; PixarLog pieces of the last bit first (the codec's
// values of a whole piece); Zstandard and LZMA pieces whose streams declare
// the largest windows, or whose dictionary the codec fills besides the
// scratch.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/imageloader.h"
#include "document/loader/mappedfile.h"
#include "document/loader/tiffdecode.h"

#include <FreeImage.h>
#include <QFile>

#include <cstdio> // jpeglib.h wants FILE declared
#include <jpeglib.h>
#include <tiffio.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace loadertest;

namespace {

// A baseline JPEG stream of w x h pixels, grey or (3 components) YCbCr
// with its luminance subsampled h x v, a restart marker every `restart`
// MCUs (none: 0); a gradient with a fine texture, (x0, y0) its top left.
QByteArray jpegStream(unsigned w, unsigned h, int components, int hs, int vs, unsigned restart, unsigned x0 = 0,
                      unsigned y0 = 0)
{
    return libjpegStream(
        w, h, components == 3,
        [=](jpeg_compress_struct& c) {
            jpeg_set_quality(&c, 50, TRUE);
            c.comp_info[0].h_samp_factor = hs;
            c.comp_info[0].v_samp_factor = vs;
            c.restart_interval = restart;
            c.write_JFIF_header = FALSE;
        },
        [=](unsigned x, unsigned y, int k) {
            x += x0;
            y += y0;
            return (unsigned char)((x * (k + 1) + y * (3 - k)) / 29 + ((x ^ y) & 15));
        });
}

// Where a JPEG stream's scan starts (past its start-of-scan header).
qsizetype scanStart(const QByteArray& j)
{
    for (qsizetype i = 2; i + 4 <= j.size();) {
        const unsigned char marker = uchar(j[i + 1]);
        const qsizetype length = qsizetype(uchar(j[i + 2])) << 8 | uchar(j[i + 3]);
        if (marker == 0xDA)
            return i + 2 + length;
        i += 2 + length;
    }
    return -1;
}

// A stream's tables of one class: quantisation (DQT), DC or AC Huffman
// (DHT), by their numbers (a later one replacing an earlier of its number).
std::vector<QByteArray> jpegTables(const QByteArray& j, unsigned char marker, int huffmanClass)
{
    std::vector<QByteArray> tables(4);
    for (qsizetype i = 2; i + 4 <= j.size();) {
        const unsigned char m = uchar(j[i + 1]);
        const qsizetype length = qsizetype(uchar(j[i + 2])) << 8 | uchar(j[i + 3]);
        for (qsizetype p = i + 4; m == marker && p < i + 2 + length;) {
            const int id = uchar(j[p]) & 15;
            qsizetype size = 64;
            if (marker == 0xC4) {
                size = 16;
                for (int k = 0; k < 16; ++k)
                    size += uchar(j[p + 1 + k]);
            }
            if (marker == 0xDB || (uchar(j[p]) >> 4) == huffmanClass)
                tables[size_t(id)] = j.mid(p + 1, size);
            p += 1 + size;
        }
        if (m == 0xD9)
            break;
        i += 2 + length;
        // Past a scan's data (its restart markers and stuffed bytes) to the
        // marker after it: tables of a later scan follow it.
        while (m == 0xDA && i + 1 < j.size() &&
               (uchar(j[i]) != 0xFF || uchar(j[i + 1]) == 0 || (uchar(j[i + 1]) >= 0xD0 && uchar(j[i + 1]) <= 0xD7)))
            i += uchar(j[i]) == 0xFF ? 2 : 1;
    }
    return tables;
}

// How an old-style JPEG TIFF holds its stream's header.
enum class EHeld {
    InterchangeHeader, // JPEGInterchangeFormat: the stream up to its scan; the piece: the scan
    InterchangeWhole,  // JPEGInterchangeFormat: the whole stream, the piece's offset at its scan inside it
    TableFields,       // JPEGQTables, JPEGDCTables, JPEGACTables (and JPEGRestartInterval); the piece: the scan
    InterchangeUnsized, // as InterchangeWhole, without JPEGInterchangeFormatLength (to the file's end)
};

struct SOldJpeg {
    const char* name;
    unsigned w, h;
    int components, hs, vs;
    bool tiled;
    EHeld held;
    unsigned restart;
    bool planesApart = false; // each sample a plane of its own pieces, a scan each
};

// The little-endian TIFF of the stream `j` (its header held as c.held
// says) in pieces of pieceW x pieceRows (strips where pieceW is c.w and
// not c.tiled): the first piece at j's scan, its bytes pieces[0] (as many
// as it has), the others' bytes pieces[1...] after the stream.
QByteArray oldJpegPiecesTiff(const SOldJpeg& c, const QByteArray& j, unsigned pieceW, unsigned pieceRows,
                             const std::vector<QByteArray>& pieces)
{
    struct SEntry {
        unsigned tag, type;
        std::vector<quint32> values;
    };
    const qsizetype scan = scanStart(j);
    QByteArray f("II*\0\0\0\0\0", 8);
    const quint32 stream = quint32(f.size());
    f += j;
    f.replace(stream + scan, pieces[0].size(), pieces[0]);
    std::vector<quint32> offsets{stream + quint32(scan)}, counts{quint32(pieces[0].size())};
    for (size_t i = 1; i < pieces.size(); ++i) {
        offsets.push_back(quint32(f.size()));
        counts.push_back(quint32(pieces[i].size()));
        f += pieces[i];
    }
    const quint32 ycbcr = c.components == 3;
    std::vector<SEntry> e = {
        {256, 4, {c.w}},
        {257, 4, {c.h}},
        {258, 3, std::vector<quint32>(size_t(c.components), 8)},
        {259, 3, {COMPRESSION_OJPEG}},
        {262, 3, {ycbcr ? quint32(PHOTOMETRIC_YCBCR) : quint32(PHOTOMETRIC_MINISBLACK)}},
        {277, 3, {quint32(c.components)}},
        {284, 3, {c.planesApart ? quint32(PLANARCONFIG_SEPARATE) : quint32(PLANARCONFIG_CONTIG)}},
        {512, 3, {1}}, // JPEGProc: baseline
    };
    if (c.tiled)
        e.insert(e.end(), {{322, 4, {pieceW}}, {323, 4, {pieceRows}}, {324, 4, offsets}, {325, 4, counts}});
    else
        e.insert(e.end(), {{273, 4, offsets}, {278, 4, {pieceRows}}, {279, 4, counts}});
    if (ycbcr)
        e.push_back({530, 3, {quint32(c.hs), quint32(c.vs)}});
    if (c.held == EHeld::TableFields) {
        // Table i for component i: the luminance's, then the chroma's twice.
        std::vector<quint32> tables[3];
        const std::vector<QByteArray> sets[3] = {jpegTables(j, 0xDB, 0), jpegTables(j, 0xC4, 0),
                                                 jpegTables(j, 0xC4, 1)};
        for (int i = 0; i < c.components; ++i)
            for (int s = 0; s < 3; ++s) {
                tables[s].push_back(quint32(f.size()));
                f += sets[s][i == 0 ? 0 : 1];
            }
        e.insert(e.end(), {{519, 4, tables[0]}, {520, 4, tables[1]}, {521, 4, tables[2]}});
        if (c.restart > 0)
            e.push_back({515, 3, {c.restart}});
    } else {
        e.push_back({513, 4, {stream}});
        if (c.held != EHeld::InterchangeUnsized)
            e.push_back({514, 4, {quint32(c.held == EHeld::InterchangeHeader ? scan : j.size())}});
    }
    if (f.size() & 1)
        f.append('\0');
    std::sort(e.begin(), e.end(), [](const SEntry& a, const SEntry& b) { return a.tag < b.tag; });
    const qsizetype directory = f.size();
    f[4] = char(directory), f[5] = char(directory >> 8), f[6] = char(directory >> 16), f[7] = char(directory >> 24);
    QByteArray values;
    const qsizetype valuesAt = directory + 2 + 12 * qsizetype(e.size()) + 4;
    putLe(f, e.size(), 2);
    for (const SEntry& x : e) {
        const int size = x.type == 3 ? 2 : 4;
        putLe(f, x.tag, 2);
        putLe(f, x.type, 2);
        putLe(f, x.values.size(), 4);
        QByteArray bytes;
        for (const quint32 v : x.values)
            putLe(bytes, v, size);
        if (bytes.size() <= 4) {
            f += bytes + QByteArray(4 - bytes.size(), '\0');
        } else {
            putLe(f, quint64(valuesAt + values.size()), 4);
            values += bytes;
        }
    }
    putLe(f, 0, 4);
    return f + values;
}

// The little-endian TIFF of one strip or tile of `j`'s scan, its bytes
// after the first `kept` of every 50 filler (0x80).
QByteArray oldJpegTiff(const SOldJpeg& c, const QByteArray& j, qsizetype kept = 50)
{
    const qsizetype scan = scanStart(j), count = j.size() - scan - 2;
    QByteArray piece = j.mid(scan, count);
    if (kept < 50) {
        const qsizetype keep = count / 50 * kept;
        piece.replace(keep, count - keep, QByteArray(count - keep, char(0x80)));
    }
    return oldJpegPiecesTiff(c, j, c.w, c.h, {piece});
}

// The TIFF library's own decode of the file, as RGBA rows from the top.
std::vector<uint32_t> libraryPixels(const QString& file, unsigned w, unsigned h)
{
    std::vector<uint32_t> pixels(size_t(w) * h);
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!tif || !TIFFReadRGBAImageOriented(tif, w, h, pixels.data(), ORIENTATION_TOPLEFT, 0))
        pixels.clear();
    if (tif)
        TIFFClose(tif);
    return pixels;
}

// The pixels of the image library's picture of an old-style JPEG TIFF of
// w x h that differ from the TIFF library's decode (all where either fails
// or the picture is of another size or depth).
size_t differingFromLibrary(const QString& file, unsigned w, unsigned h, int components)
{
    const size_t all = size_t(w) * h;
    const std::vector<uint32_t> expected = libraryPixels(file, w, h);
    FIBITMAP* dib = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(file).constData(), 0, true);
    if (!dib)
        return all;
    const unsigned bytes = FreeImage_GetBPP(dib) / 8;
    if (expected.size() != all || FreeImage_GetWidth(dib) != w || FreeImage_GetHeight(dib) != h ||
        bytes != (components == 3 ? 3u : 1u)) {
        FreeImage_Unload(dib);
        return all;
    }
    size_t differing = 0;
    for (unsigned y = 0; y < h; ++y) {
        const BYTE* row = FreeImage_GetScanLine(dib, int(h - 1 - y));
        for (unsigned x = 0; x < w; ++x) {
            const uint32_t p = expected[size_t(y) * w + x];
            const BYTE* q = row + size_t(x) * bytes;
            differing += bytes == 1 ? q[0] != TIFFGetR(p)
                                    : q[FI_RGBA_RED] != TIFFGetR(p) || q[FI_RGBA_GREEN] != TIFFGetG(p) ||
                                          q[FI_RGBA_BLUE] != TIFFGetB(p);
        }
    }
    FreeImage_Unload(dib);
    return differing;
}

} // namespace

// An old-style JPEG strip or tile larger than the scratch (8448 x 8448
// grey, 71 MB; YCbCr 7200 x 7200 subsampled 2 x 2, 78 MB; 6000 x 6000
// subsampled 2 x 1, 72 MB) is decoded by libjpeg through all its rows, its
// stream put together as the TIFF library's codec reads it (the stream's
// header at JPEGInterchangeFormat, or tables at the offsets of their
// fields). Whole, it opens with the pixels the TIFF library decodes; filler
// after 98 % of its scan is refused (the library's codec only warns); the
// check's memory stays within the walk's bound. The walk decoded such a
// piece through the library's codec, which decodes it only whole: into the
// scratch, the first 64 MiB of a tile whose rows fill them evenly (8192
// wide: its filler passed), else it failed, as it did on every row after a
// strip's first, so the other valid pieces were refused.
TEST_F(LoaderTest, OldStyleJpegPiecesLargerThanTheScratchAreDecodedThroughAllTheirRows)
{
    const SOldJpeg cases[] = {
        {"grey_strip_interchange_header", 8448, 8448, 1, 1, 1, false, EHeld::InterchangeHeader, 0},
        {"grey_tile_8192_wide_interchange_whole", 8192, 8448, 1, 1, 1, true, EHeld::InterchangeWhole, 0},
        {"grey_tile_table_fields_restarts", 8448, 8448, 1, 1, 1, true, EHeld::TableFields, 8},
        {"ycbcr22_tile_interchange_header_restarts", 7200, 7200, 3, 2, 2, true, EHeld::InterchangeHeader, 32},
        {"ycbcr21_strip_table_fields", 6000, 6000, 3, 2, 1, false, EHeld::TableFields, 0},
    };
    for (const SOldJpeg& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray j = jpegStream(c.w, c.h, c.components, c.hs, c.vs, c.restart);
        ASSERT_GT(scanStart(j), 0);
        const QString whole = path(QString("%1.tif").arg(c.name));
        const QString damaged = path(QString("%1_then_filler.tif").arg(c.name));
        ASSERT_TRUE(writeFile(whole, oldJpegTiff(c, j)));
        ASSERT_TRUE(writeFile(damaged, oldJpegTiff(c, j, 49)));
        {
            // Larger than the scratch as the walk measures a piece.
            TIFF* tif = TIFFOpen(QFile::encodeName(whole).constData(), "r");
            ASSERT_TRUE(tif);
            EXPECT_GT(c.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif), kTiffWalkScratch);
            TIFFClose(tif);
        }
        for (const auto& [file, loads] : {std::pair{whole, true}, std::pair{damaged, false}}) {
            SCOPED_TRACE(file.toStdString());
            CPeakMemory memory;
            EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), loads);
            EXPECT_LT(memory.GrowthMB(), 100);
        }
        // The image library's picture: the TIFF library's pixels.
        EXPECT_EQ(differingFromLibrary(whole, c.w, c.h, c.components), size_t(0));
    }
}

namespace {

// A scan's entropy-coded bytes cut at its restart markers (the markers
// left out: the TIFF library's codec puts its own between pieces).
std::vector<QByteArray> restartIntervals(const QByteArray& j)
{
    std::vector<QByteArray> intervals;
    const qsizetype end = j.size() - 2; // before the end of image
    qsizetype from = scanStart(j);
    for (qsizetype i = from; i + 1 < end; ++i)
        if (uchar(j[i]) == 0xFF && uchar(j[i + 1]) >= 0xD0 && uchar(j[i + 1]) <= 0xD7) {
            intervals.push_back(j.mid(from, i - from));
            from = i + 2;
            ++i;
        }
    intervals.push_back(j.mid(from, end - from));
    return intervals;
}

// The stream of an old-style JPEG picture of c.w x c.h in tiles of pieceW
// x pieceRows, a restart interval a tile (c.restart), and the tiles' bytes
// (`pieces`, in the file's order): each the scan of a stream of the tile's
// own pixels. The codec reads the tiles in turn as rows of one frame of the
// tile's width, `frameRows` tall (0: every tile's rows); the stream's first
// interval is the first tile.
QByteArray tiledStream(const SOldJpeg& c, unsigned pieceW, unsigned pieceRows, unsigned frameRows,
                       std::vector<QByteArray>& pieces)
{
    const unsigned tiles = (c.w + pieceW - 1) / pieceW * ((c.h + pieceRows - 1) / pieceRows);
    const QByteArray j =
        jpegStream(pieceW, frameRows > 0 ? frameRows : tiles * pieceRows, c.components, c.hs, c.vs, c.restart);
    pieces.clear();
    for (unsigned y = 0; y < c.h; y += pieceRows)
        for (unsigned x = 0; x < c.w; x += pieceW)
            pieces.push_back(restartIntervals(
                x + y == 0 ? j : jpegStream(pieceW, pieceRows, c.components, c.hs, c.vs, c.restart, x, y))
                                 .front());
    return j;
}

} // namespace

// Every old-style JPEG piece is decoded by libjpeg through its rows, the
// small ones too: the TIFF library's codec takes a piece whose data end
// early or go wrong with a warning and fills it, so a file of many pieces,
// the first and last valid and short filler between (a tenth of a valid
// piece's bytes), passed the walk and the image library took the whole
// picture's memory for it. Strips are the restart intervals of one stream
// of the picture, tiles streams of their own with the same tables. Valid,
// every layout opens with the TIFF library's pixels. (Where the interchange
// stream holds every strip's data, the codec reads every row from it and
// never the pieces' own bytes: filler there opens with the valid file's
// pixels.)
TEST_F(LoaderTest, OldStyleJpegPiecesOfFillerAreRefusedWhateverTheirSize)
{
    struct SCase {
        SOldJpeg c; // c.restart: none here, a piece's MCUs are its interval
        unsigned pieceW, pieceRows;
    };
    const SCase cases[] = {
        {{"grey_strips_interchange_header", 2048, 2048, 1, 1, 1, false, EHeld::InterchangeHeader, 0}, 2048, 128},
        {{"ycbcr22_strips_interchange_whole", 3000, 2048, 3, 2, 2, false, EHeld::InterchangeWhole, 0}, 3000, 64},
        {{"ycbcr21_strips_table_fields", 2048, 1024, 3, 2, 1, false, EHeld::TableFields, 0}, 2048, 64},
        {{"ycbcr21_tiles_table_fields", 512, 2048, 3, 2, 1, true, EHeld::TableFields, 0}, 512, 256},
        {{"ycbcr22_tiles_interchange_header", 2048, 1536, 3, 2, 2, true, EHeld::InterchangeHeader, 0}, 512, 512},
    };
    for (const SCase& t : cases) {
        SOldJpeg c = t.c;
        SCOPED_TRACE(c.name);
        const unsigned mcuW = 8 * unsigned(c.hs), mcuH = 8 * unsigned(c.vs);
        c.restart = (t.pieceW + mcuW - 1) / mcuW * (t.pieceRows / mcuH);
        QByteArray j;
        std::vector<QByteArray> pieces;
        if (c.tiled) {
            j = tiledStream(c, t.pieceW, t.pieceRows, 0, pieces);
        } else {
            j = jpegStream(c.w, c.h, c.components, c.hs, c.vs, c.restart);
            pieces = restartIntervals(j);
        }
        ASSERT_EQ(pieces.size(), size_t((c.w + t.pieceW - 1) / t.pieceW * ((c.h + t.pieceRows - 1) / t.pieceRows)));
        std::vector<QByteArray> filled = pieces;
        for (size_t i = 1; i + 1 < filled.size(); ++i)
            filled[i] = QByteArray(filled[i].size() / 10, char(0x80));
        const QString whole = path(QString("%1.tif").arg(c.name));
        const QString damaged = path(QString("%1_filler_between.tif").arg(c.name));
        ASSERT_TRUE(writeFile(whole, oldJpegPiecesTiff(c, j, t.pieceW, t.pieceRows, pieces)));
        ASSERT_TRUE(writeFile(damaged, oldJpegPiecesTiff(c, j, t.pieceW, t.pieceRows, filled)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(whole), FIF_TIFF));
        EXPECT_EQ(differingFromLibrary(whole, c.w, c.h, c.components), size_t(0));
        if (c.held == EHeld::InterchangeWhole) {
            // Every row comes from the interchange stream, which holds every
            // strip's data: the pieces' own bytes are never read, and the
            // file opens with the whole one's pixels.
            EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(damaged), FIF_TIFF));
            EXPECT_EQ(differingFromLibrary(damaged, c.w, c.h, c.components), size_t(0));
            EXPECT_TRUE(libraryPixels(damaged, c.w, c.h) == libraryPixels(whole, c.w, c.h));
            continue;
        }
        EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(damaged), FIF_TIFF));
    }
}

namespace {

// libjpeg's decode of a grey stream, its rows from the top.
std::vector<unsigned char> greyPixels(const QByteArray& j)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr e{};
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(j.constData()), (unsigned long)j.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    std::vector<unsigned char> pixels(size_t(d.output_width) * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + size_t(d.output_scanline) * d.output_width;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return pixels;
}

// The pixels of the image library's own picture of a grey w x h file (no
// check before it) that differ from its tiles of pieceW x pieceRows each
// decoded alone from a stream of its own (all where it gives none).
size_t differingFromTiles(const QString& file, const SOldJpeg& c, unsigned pieceW, unsigned pieceRows)
{
    FIBITMAP* dib = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
    if (!dib || FreeImage_GetBPP(dib) != 8 || FreeImage_GetWidth(dib) != c.w || FreeImage_GetHeight(dib) != c.h) {
        if (dib)
            FreeImage_Unload(dib);
        return size_t(c.w) * c.h;
    }
    size_t differing = 0;
    for (unsigned ty = 0; ty < c.h; ty += pieceRows)
        for (unsigned tx = 0; tx < c.w; tx += pieceW) {
            const std::vector<unsigned char> tile =
                greyPixels(jpegStream(pieceW, pieceRows, 1, 1, 1, c.restart, tx, ty));
            for (unsigned y = ty; y < std::min(c.h, ty + pieceRows); ++y) {
                const BYTE* row = FreeImage_GetScanLine(dib, int(c.h - 1 - y));
                for (unsigned x = tx; x < std::min(c.w, tx + pieceW); ++x)
                    differing += row[x] != tile[size_t(y - ty) * pieceW + (x - tx)];
            }
        }
    FreeImage_Unload(dib);
    return differing;
}

// The pixels of the image library's own picture of a grey c.w x c.h file
// (no check before it) that differ from libjpeg's decode of the stream `j`
// (its first c.h rows; all where it gives none).
size_t differingFromStream(const QString& file, const QByteArray& j, const SOldJpeg& c)
{
    const std::vector<unsigned char> expected = greyPixels(j);
    FIBITMAP* dib = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
    if (!dib || FreeImage_GetBPP(dib) != 8 || FreeImage_GetWidth(dib) != c.w || FreeImage_GetHeight(dib) != c.h ||
        expected.size() < size_t(c.w) * c.h) {
        if (dib)
            FreeImage_Unload(dib);
        return size_t(c.w) * c.h;
    }
    size_t differing = 0;
    for (unsigned y = 0; y < c.h; ++y) {
        const BYTE* row = FreeImage_GetScanLine(dib, int(c.h - 1 - y));
        for (unsigned x = 0; x < c.w; ++x)
            differing += row[x] != expected[size_t(y) * c.w + x];
    }
    FreeImage_Unload(dib);
    return differing;
}

} // namespace

// The TIFF library's codec reads a page's old-style JPEG tiles in turn as
// the rows of one frame of the tile's width: tile k is rows k x 256 to
// k x 256 + 255. Of a 2048 x 1024 grey picture in 16 tiles of 512 x 256,
// a frame 1024 rows tall (one column of tiles, as the header holds it, or
// as the codec makes it from the tables' fields) holds the first four:
// libjpeg stops at its end ("too many scanlines"), the codec fails the
// twelve others, and the image library's picture is wrong there (the
// TIFF library's RGBA picture too, differently), while each tile alone
// decodes (the walk let the file through). Such a file is refused; a frame
// holding all 16 tiles' rows (4096), and one column of tiles with the
// tables in fields, open with each tile's own pixels.
TEST_F(LoaderTest, OldStyleJpegTilesMustAllBeRowsOfTheirFrame)
{
    struct SCase {
        SOldJpeg c;
        unsigned frameRows; // 0: every tile's rows
        bool opens;
    };
    const SCase cases[] = {
        {{"grey_tiles_frame_of_one_column", 2048, 1024, 1, 1, 1, true, EHeld::InterchangeHeader, 0}, 1024, false},
        {{"grey_tiles_table_fields", 2048, 1024, 1, 1, 1, true, EHeld::TableFields, 0}, 0, false},
        {{"grey_tiles_frame_of_every_tile", 2048, 1024, 1, 1, 1, true, EHeld::InterchangeHeader, 0}, 0, true},
        {{"grey_tiles_one_column_table_fields", 512, 1024, 1, 1, 1, true, EHeld::TableFields, 0}, 0, true},
    };
    const unsigned pieceW = 512, pieceRows = 256;
    for (SCase t : cases) {
        SOldJpeg& c = t.c;
        SCOPED_TRACE(c.name);
        c.restart = pieceW / 8 * (pieceRows / 8);
        std::vector<QByteArray> pieces;
        const QByteArray j = tiledStream(c, pieceW, pieceRows, t.frameRows, pieces);
        const QString file = path(QString("%1.tif").arg(c.name));
        ASSERT_TRUE(writeFile(file, oldJpegPiecesTiff(c, j, pieceW, pieceRows, pieces)));
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), t.opens);
        if (t.opens) {
            EXPECT_EQ(differingFromTiles(file, c, pieceW, pieceRows), size_t(0));
            EXPECT_EQ(differingFromLibrary(file, c.w, c.h, 1), size_t(0));
        } else {
            // The image library's picture of the twelve tiles beyond the
            // frame is not theirs.
            EXPECT_GE(differingFromTiles(file, c, pieceW, pieceRows), size_t(c.w) * c.h / 2);
        }
    }
}

namespace {

// A YCbCr stream of c.w x c.h pixels (no subsampling) of three scans, one a
// component (numbered from 0, as the TIFF library's codec numbers the
// samples of planes apart), a restart interval every c.restart blocks, and
// its pieces in the file's order: each scan's intervals; the first piece of
// the second and third scans begins with the markers before its scan (the
// codec finds each plane's scan after the last one in the data).
QByteArray planesStream(const SOldJpeg& c, std::vector<QByteArray>& pieces)
{
    static jpeg_scan_info scans[3];
    for (int k = 0; k < 3; ++k)
        scans[k] = {1, {k, 0, 0, 0}, 0, 63, 0, 0};
    const QByteArray j = libjpegStream(
        c.w, c.h, true,
        [&](jpeg_compress_struct& cs) {
            jpeg_set_quality(&cs, 50, TRUE);
            for (int k = 0; k < 3; ++k) {
                cs.comp_info[k].h_samp_factor = cs.comp_info[k].v_samp_factor = 1;
                cs.comp_info[k].component_id = k;
            }
            cs.scan_info = scans;
            cs.num_scans = 3;
            cs.restart_interval = c.restart;
            cs.write_JFIF_header = FALSE;
        },
        [](unsigned x, unsigned y, int k) { return (unsigned char)((x * (k + 1) + y * (3 - k)) / 29 + ((x ^ y) & 15)); });
    pieces.clear();
    qsizetype markersFrom = 2;
    for (qsizetype i = 2; i + 4 <= j.size() && uchar(j[i + 1]) != 0xD9;) {
        const qsizetype length = qsizetype(uchar(j[i + 2])) << 8 | uchar(j[i + 3]);
        if (uchar(j[i + 1]) != 0xDA) {
            i += 2 + length;
            continue;
        }
        // The scan's intervals, up to the marker after it.
        qsizetype from = i + 2 + length, k = from;
        const size_t first = pieces.size();
        for (; k + 1 < j.size(); ++k) {
            if (uchar(j[k]) != 0xFF || uchar(j[k + 1]) == 0)
                continue;
            if (uchar(j[k + 1]) < 0xD0 || uchar(j[k + 1]) > 0xD7)
                break;
            pieces.push_back(j.mid(from, k - from));
            from = k + 2;
            ++k;
        }
        pieces.push_back(j.mid(from, k - from));
        if (first > 0) // the markers since the last scan, then its first interval
            pieces[first] = j.mid(markersFrom, i + 2 + length - markersFrom) + pieces[first];
        markersFrom = i = k;
    }
    return j;
}

} // namespace

// Old-style JPEG pieces of samples in planes of their own are decoded by
// libjpeg too, each plane a frame of its component as the TIFF library's
// codec decodes it, the second and third planes from the starts of scan
// that codec finds in the data: the walk left pieces that fit its scratch
// to the codec, which takes filler with only a warning, so a file of
// filler pieces between a valid first and last of each plane (a tenth of
// a valid piece's bytes) passed it. A valid file (YCbCr, 768 x 512 in
// strips of 64 rows, a plane 8 of them) opens with the TIFF library's
// pixels, its tables in fields or its header at JPEGInterchangeFormat.
TEST_F(LoaderTest, OldStyleJpegPiecesInPlanesOfTheirOwnAreDecodedByLibjpeg)
{
    const SOldJpeg cases[] = {
        {"planes_table_fields", 768, 512, 3, 1, 1, false, EHeld::TableFields, 0, true},
        {"planes_interchange_header", 768, 512, 3, 1, 1, false, EHeld::InterchangeHeader, 0, true},
    };
    const unsigned rows = 64;
    for (SOldJpeg c : cases) {
        SCOPED_TRACE(c.name);
        c.restart = c.w / 8 * (rows / 8);
        std::vector<QByteArray> pieces;
        const QByteArray j = planesStream(c, pieces);
        ASSERT_EQ(pieces.size(), size_t(3 * c.h / rows));
        std::vector<QByteArray> filled = pieces;
        for (size_t i = 1; i + 1 < filled.size(); ++i)
            if (i % (c.h / rows) != 0) // a plane's first piece holds its scan's header
                filled[i] = QByteArray(filled[i].size() / 10, char(0x80));
        const QString whole = path(QString("%1.tif").arg(c.name));
        const QString damaged = path(QString("%1_filler_between.tif").arg(c.name));
        ASSERT_TRUE(writeFile(whole, oldJpegPiecesTiff(c, j, c.w, rows, pieces)));
        ASSERT_TRUE(writeFile(damaged, oldJpegPiecesTiff(c, j, c.w, rows, filled)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(whole), FIF_TIFF));
        EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(damaged), FIF_TIFF));
        EXPECT_EQ(differingFromLibrary(whole, c.w, c.h, c.components), size_t(0));
    }
}

// The bytes of the JPEGInterchangeFormat stream past its start of scan are
// the first piece's data to the TIFF library's codec, which reads a
// plane's pieces in turn as one stream: where that stream holds every
// piece's data (its restart markers between them), the rows of every piece
// come from it; where it holds the header and the first piece's data, then
// an end of image, the codec fails every later piece ("Unexpected error"),
// though each decodes alone (without JPEGInterchangeFormatLength the stream
// runs to the file's end). The walk passed such files: of a grey picture
// in strips the image library showed a picture whose rows after the first
// strip are not the stream's; of YCbCr in planes of their own (1 x 1), and
// of tiles, it failed. Refused now; the whole stream's files open with its
// pixels. In planes of their own, the codec finds the later planes' scans in
// that stream too and reads their rows from it, never the pieces' own bytes:
// such a file, refused before, opens; with filler in its second scan (the
// pieces valid), the library's picture is not the stream's, and it is
// refused.
TEST_F(LoaderTest, OldStyleJpegPiecesAfterTheFirstAreReadOnFromTheInterchangeStream)
{
    struct SCase {
        SOldJpeg c;
        unsigned pieceW, pieceRows;
        bool firstPieceOnly; // the interchange stream: its header, the first piece's data, an end of image
        bool secondScanFiller = false; // its second scan's first half filler (0x80)
    };
    const EHeld whole = EHeld::InterchangeWhole, unsized = EHeld::InterchangeUnsized;
    const SCase cases[] = {
        {{"grey_strips_first_piece_only", 768, 512, 1, 1, 1, false, whole, 0}, 768, 64, true},
        {{"grey_strips_whole_stream", 768, 512, 1, 1, 1, false, whole, 0}, 768, 64, false},
        {{"grey_strips_unsized_first_piece_only", 768, 512, 1, 1, 1, false, unsized, 0}, 768, 64, true},
        {{"grey_strips_unsized_whole_stream", 768, 512, 1, 1, 1, false, unsized, 0}, 768, 64, false},
        {{"ycbcr22_strips_first_piece_only", 768, 512, 3, 2, 2, false, whole, 0}, 768, 64, true},
        {{"planes_strips_first_piece_only", 768, 512, 3, 1, 1, false, whole, 0, true}, 768, 64, true},
        {{"planes_strips_whole_stream", 768, 512, 3, 1, 1, false, whole, 0, true}, 768, 64, false},
        {{"planes_whole_stream_second_scan_filler", 768, 512, 3, 1, 1, false, whole, 0, true}, 768, 64, false, true},
        {{"grey_tiles_first_piece_only", 1024, 512, 1, 1, 1, true, whole, 0}, 512, 256, true},
        {{"grey_tiles_whole_stream", 1024, 512, 1, 1, 1, true, whole, 0}, 512, 256, false},
    };
    for (SCase t : cases) {
        SOldJpeg& c = t.c;
        SCOPED_TRACE(c.name);
        const unsigned mcuW = 8 * unsigned(c.hs), mcuH = 8 * unsigned(c.vs);
        c.restart = (t.pieceW + mcuW - 1) / mcuW * (t.pieceRows / mcuH);
        std::vector<QByteArray> pieces;
        QByteArray j;
        if (c.planesApart) {
            c.restart = c.w / 8 * (t.pieceRows / 8);
            j = planesStream(c, pieces);
        } else if (c.tiled) {
            j = tiledStream(c, t.pieceW, t.pieceRows, 0, pieces);
        } else {
            j = jpegStream(c.w, c.h, c.components, c.hs, c.vs, c.restart);
            pieces = restartIntervals(j);
        }
        QByteArray stream = t.firstPieceOnly ? j.left(scanStart(j)) + pieces[0] + QByteArray("\xFF\xD9", 2) : j;
        if (t.secondScanFiller) {
            const qsizetype second = stream.indexOf(QByteArray("\xFF\xDA", 2), scanStart(stream));
            ASSERT_GT(second, 0);
            const qsizetype from = second + 2 + (qsizetype(uchar(stream[second + 2])) << 8 | uchar(stream[second + 3]));
            const qsizetype n = (stream.indexOf(QByteArray("\xFF\xDA", 2), from) - from) / 2;
            ASSERT_GT(n, 0);
            stream.replace(from, n, QByteArray(n, char(0x80)));
        }
        const bool opens = !t.firstPieceOnly && !t.secondScanFiller;
        const QString file = path(QString("%1.tif").arg(c.name));
        ASSERT_TRUE(writeFile(file, oldJpegPiecesTiff(c, stream, t.pieceW, t.pieceRows, pieces)));
        {
            CPeakMemory memory;
            EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), opens);
            EXPECT_LT(memory.GrowthMB(), 40);
        }
        if (opens) {
            EXPECT_EQ(differingFromLibrary(file, c.w, c.h, c.components), size_t(0));
            if (c.components == 1 && !c.tiled) {
                EXPECT_EQ(differingFromStream(file, j, c), size_t(0));
            }
        } else if (c.components == 1 && !c.tiled) {
            // The image library's own picture, unchecked: its rows after the
            // first strip are not the stream's.
            EXPECT_GE(differingFromStream(file, j, c), size_t(c.w) * c.h / 2);
        }
    }
}

// The TIFF library's codec takes the JPEGRestartInterval field only where a
// piece is as tall as the page; for shorter pieces it takes a piece's
// blocks for the interval (its own restart marker between pieces), whatever
// the field says. The walk took the field for every piece, so grey strips
// of 64 rows and a column of tiles, their tables in fields and a field of
// 100 blocks, which the library reads to the stream's picture, were refused.
// A single strip of no restart markers under that field is refused still:
// the codec finds the markers missing and fills the rows.
TEST_F(LoaderTest, OldStyleJpegRestartIntervalFieldCountsOnlyForPiecesAsTallAsThePage)
{
    struct SCase {
        SOldJpeg c;
        unsigned pieceW, pieceRows;
        bool opens;
    };
    const SCase cases[] = {
        {{"grey_strips_field_100", 768, 512, 1, 1, 1, false, EHeld::TableFields, 100}, 768, 64, true},
        {{"grey_tile_column_field_100", 256, 512, 1, 1, 1, true, EHeld::TableFields, 100}, 256, 128, true},
        {{"grey_strip_field_100", 768, 512, 1, 1, 1, false, EHeld::TableFields, 100}, 768, 512, false},
    };
    for (const SCase& t : cases) {
        const SOldJpeg& c = t.c;
        SCOPED_TRACE(c.name);
        // The stream's own interval: a piece's blocks where it has several.
        SOldJpeg stream = c;
        stream.restart = t.pieceRows < c.h ? t.pieceW / 8 * (t.pieceRows / 8) : 0;
        std::vector<QByteArray> pieces;
        const QByteArray j = c.tiled ? tiledStream(stream, t.pieceW, t.pieceRows, 0, pieces)
                                     : jpegStream(c.w, c.h, 1, 1, 1, stream.restart);
        if (!c.tiled)
            pieces = restartIntervals(j);
        const QString file = path(QString("%1.tif").arg(c.name));
        ASSERT_TRUE(writeFile(file, oldJpegPiecesTiff(c, j, t.pieceW, t.pieceRows, pieces)));
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), t.opens);
        if (t.opens) {
            EXPECT_EQ(differingFromLibrary(file, c.w, c.h, 1), size_t(0));
        }
        if (!c.tiled) {
            EXPECT_EQ(differingFromStream(file, j, c) == 0, t.opens);
        }
    }
}

// The TIFF library's codec fails every old-style JPEG piece of a page whose
// pieces are shorter than it and not whole rows of blocks ("Incompatible
// vertical subsampling and image strip/tile length"), whatever their data;
// the image library then shows a picture of none of them (grey 768 x 480 in
// strips of 60 rows, each a restart interval of 64 rows), which the walk let
// through. Refused; strips of 56 or 64 rows open with the stream's rows.
TEST_F(LoaderTest, OldStyleJpegPiecesShorterThanThePageMustBeWholeRowsOfBlocks)
{
    const SOldJpeg c{"grey", 768, 480, 1, 1, 1, false, EHeld::InterchangeHeader, 0};
    for (const unsigned rows : {60u, 56u, 64u}) {
        SCOPED_TRACE(rows);
        const QString file = path(QString("grey_strips_of_%1_rows.tif").arg(rows));
        // A restart interval a strip; strips of 60 rows: the intervals of 64
        // of a frame of 512, each holding its strip's rows.
        const bool whole = rows % 8 == 0;
        const QByteArray stream = jpegStream(c.w, whole ? c.h : 512, 1, 1, 1, c.w / 8 * (whole ? rows / 8 : 8));
        ASSERT_TRUE(writeFile(file, oldJpegPiecesTiff(c, stream, c.w, rows, restartIntervals(stream))));
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), whole);
        EXPECT_EQ(differingFromStream(file, stream, c) == 0, whole);
    }
}

// The TIFF library's codec fails every old-style JPEG piece whose frame's
// largest sampling factors are not the subsampling it reports: a grey frame
// of factors 2 x 2 ("unexpected subsampling values"; the image library
// shows a picture of none of the strip), YCbCr of luminance 1 x 1 and
// chroma 2 x 2 (factors TIFF does not know: it reports 1 x 1, then finds
// 2 x 2; the image library fails), though libjpeg decodes each. The walk
// let both through. A YCbCrSubsampling field the frame contradicts is
// taken from the frame: such files open with the stream's pixels.
TEST_F(LoaderTest, OldStyleJpegFramesMustBeSampledAsTheTiffLibraryReports)
{
    struct SCase {
        const char* name;
        int components, hs, vs; // the YCbCrSubsampling field
        unsigned hv;            // the frame's factors, a byte a component
        bool opens;
    };
    const SCase cases[] = {
        {"grey_frame_22", 1, 1, 1, 0x22, false},
        {"ycbcr_frame_y11_chroma22", 3, 2, 2, 0x112222, false},
        {"ycbcr_frame_22_field_11", 3, 1, 1, 0x221111, true},
        {"ycbcr_frame_21_field_22", 3, 2, 2, 0x211111, true},
    };
    for (const SCase& t : cases) {
        SCOPED_TRACE(t.name);
        const SOldJpeg c{t.name, 768, 512, t.components, t.hs, t.vs, false, EHeld::InterchangeHeader, 0};
        const QByteArray j = libjpegStream(
            c.w, c.h, c.components == 3,
            [&](jpeg_compress_struct& cs) {
                jpeg_set_quality(&cs, 50, TRUE);
                for (int k = 0; k < c.components; ++k) {
                    const unsigned factors = t.hv >> (8 * (c.components - 1 - k));
                    cs.comp_info[k].h_samp_factor = int(factors >> 4 & 15);
                    cs.comp_info[k].v_samp_factor = int(factors & 15);
                }
                cs.write_JFIF_header = FALSE;
            },
            [](unsigned x, unsigned y, int k) {
                return (unsigned char)((x * (k + 1) + y * (3 - k)) / 29 + ((x ^ y) & 15));
            });
        const QString file = path(QString("%1.tif").arg(t.name));
        ASSERT_TRUE(writeFile(file, oldJpegTiff(c, j)));
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), t.opens);
        if (t.opens) {
            EXPECT_EQ(differingFromLibrary(file, c.w, c.h, c.components), size_t(0));
        } else if (c.components == 1) {
            EXPECT_EQ(differingFromStream(file, j, c), size_t(c.w) * c.h);
        } else {
            FIBITMAP* dib = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
            EXPECT_EQ(dib, nullptr);
            if (dib)
                FreeImage_Unload(dib);
        }
    }
}

namespace {

// What is wrong with a file of planes of their own.
enum class EPlanesDamage {
    None,
    FillerBetween, // filler (a tenth of their bytes) between each plane's first and last piece
    PlaneShort,    // the second plane's pieces hold half their bytes
    FrameTooShort, // the frame holds half the picture's rows
};

// An old-style JPEG TIFF of YCbCr samples in planes of their own, in pieces
// of pieceW x pieceRows (strips where not c.tiled), its YCbCrSubsampling
// field c.hs x c.vs, its frame's sampling factors hv[k] (0x22: 2 x 2) for
// component k. Each plane is the scan of its component, coded at the size
// those factors give it (at the picture's where `full`), a restart
// interval a piece; a plane's tiles are the rows of one frame of the
// tile's width. The header (tables, restart interval, frame, first scan)
// at JPEGInterchangeFormat or the tables in fields, as c.held says; the
// second and third planes' first pieces begin with their restart interval
// and start of scan.
QByteArray subsampledPlanesTiff(const SOldJpeg& c, unsigned pieceW, unsigned pieceRows, const unsigned char hv[3],
                                bool full, EPlanesDamage damage)
{
    const unsigned across = c.tiled ? (c.w + pieceW - 1) / pieceW : 1, down = (c.h + pieceRows - 1) / pieceRows;
    const unsigned perPlane = across * down;
    const unsigned hMax = std::max({hv[0] >> 4, hv[1] >> 4, hv[2] >> 4}),
                   vMax = std::max({hv[0] & 15, hv[1] & 15, hv[2] & 15});
    const auto segmentOf = [](const QByteArray& j, unsigned char marker) {
        for (qsizetype i = 2; i + 4 <= j.size() && uchar(j[i + 1]) != 0xDA;) {
            const qsizetype length = 2 + (qsizetype(uchar(j[i + 2])) << 8 | uchar(j[i + 3]));
            if (uchar(j[i + 1]) == marker)
                return j.mid(i, length);
            i += length;
        }
        return QByteArray();
    };
    const auto segment = [](unsigned char marker, const QByteArray& body) {
        QByteArray s("\xFF", 1);
        s.append(char(marker));
        s.append(char((body.size() + 2) >> 8));
        s.append(char(body.size() + 2));
        return s + body;
    };
    const auto scanOf = [&](int k) {
        return segment(0xDA, QByteArray("\x01", 1) + char(k) + QByteArray("\x00\x00\x3F\x00", 4));
    };
    std::vector<QByteArray> streams(3), pieces;
    for (int k = 0; k < 3; ++k) {
        const unsigned sh = full ? 1 : hMax / (hv[k] >> 4), sv = full ? 1 : vMax / (hv[k] & 15);
        const unsigned rows = pieceRows / sv;
        const unsigned w = c.tiled ? (pieceW + sh - 1) / sh : (c.w + sh - 1) / sh;
        unsigned h = c.tiled ? perPlane * rows : (c.h + sv - 1) / sv;
        if (damage == EPlanesDamage::PlaneShort && k == 1)
            h /= 2;
        const unsigned restart = perPlane > 1 ? (w + 7) / 8 * (rows / 8) : 0;
        streams[size_t(k)] = libjpegStream(
            w, h, false,
            [&](jpeg_compress_struct& cs) {
                jpeg_set_quality(&cs, 50, TRUE);
                cs.restart_interval = restart;
                cs.write_JFIF_header = FALSE;
            },
            [k](unsigned x, unsigned y, int) {
                return (unsigned char)((x * (k + 1) + y * (3 - k)) / 13 + ((x ^ y) & 15));
            });
        std::vector<QByteArray> intervals = restartIntervals(streams[size_t(k)]);
        intervals.resize(perPlane); // a short plane: empty pieces after its data
        if (k > 0)
            intervals[0] = segmentOf(streams[size_t(k)], 0xDD) + scanOf(k) + intervals[0];
        pieces.insert(pieces.end(), intervals.begin(), intervals.end());
    }
    if (damage == EPlanesDamage::FillerBetween)
        for (size_t i = 0; i < pieces.size(); ++i)
            if (i % perPlane != 0 && i % perPlane != perPlane - 1)
                pieces[i] = QByteArray(pieces[i].size() / 10, char(0x80));
    const QByteArray& y = streams[0];
    const unsigned frameRows =
        (c.tiled ? perPlane * pieceRows : c.h) / (damage == EPlanesDamage::FrameTooShort ? 2 : 1);
    const unsigned frameW = c.tiled ? pieceW : c.w;
    QByteArray frame;
    for (const unsigned v : {8u, frameRows >> 8, frameRows & 255, frameW >> 8, frameW & 255, 3u})
        frame.append(char(v));
    for (int k = 0; k < 3; ++k)
        frame += QByteArray(1, char(k)) + char(hv[k]) + char(0);
    QByteArray dht;
    for (qsizetype i = 2; uchar(y[i + 1]) != 0xDA;) {
        const qsizetype length = 2 + (qsizetype(uchar(y[i + 2])) << 8 | uchar(y[i + 3]));
        if (uchar(y[i + 1]) == 0xC4)
            dht += y.mid(i, length);
        i += length;
    }
    const QByteArray j = QByteArray("\xFF\xD8", 2) + segmentOf(y, 0xDB) + dht + segmentOf(y, 0xDD) +
                         segment(0xC0, frame) + scanOf(0) + pieces[0] + QByteArray("\xFF\xD9", 2);
    return oldJpegPiecesTiff(c, j, pieceW, pieceRows, pieces);
}

} // namespace

// YCbCr in planes of their own whose chroma is subsampled (the
// subsampling the TIFF library reports, from the frame where there is one):
// the library's codec decodes the first plane, then fails every piece of
// the others ("max_h_samp_factor = 1 ... expected 2 and 2": a plane is a
// frame of its component alone, the chroma's of factors 1 x 1), and its
// RGBA reader, the image library's road, cannot take such a layout at all:
// the image library fails every such file. The walk refuses them at once,
// valid or not; it decoded the whole first plane through the codec before
// (a 6000 x 4000 one: 0.85 CPU-s). Where the library reports no
// subsampling, having taken the frame's factors for ones TIFF does not
// know (luminance 1 x 1 and chroma 2 x 2, or all 2 x 2), the codec fails
// every plane whose component has factors other than 1 x 1 while each
// plane decodes alone: such files passed the walk, and the image library
// failed only after taking the picture's memory (95 MB at 6000 x 4000).
// A frame of no subsampling under a field of 2 x 2 is read as the library
// reads it (it takes the frame's), tiles too.
TEST_F(LoaderTest, OldStyleJpegPlanesOfSubsampledChromaAreRefusedAsTheTiffLibraryFailsThem)
{
    struct SCase {
        const char* name;
        int hs, vs; // the field
        bool tiled; // tiles of 256 x 128, or strips of `rows`
        unsigned rows;
        EHeld held;
        unsigned hv; // the frame's factors, a byte a component: 0x221111
        bool full;   // every plane coded at the picture's size
        EPlanesDamage damage;
        bool opens;
    };
    using D = EPlanesDamage;
    const EHeld header = EHeld::InterchangeHeader, whole = EHeld::InterchangeWhole, fields = EHeld::TableFields;
    const SCase cases[] = {
        // Chroma subsampled, as a writer would make it.
        {"sub22_strips_interchange_header", 2, 2, false, 64, header, 0x221111, false, D::None, false},
        {"sub22_strip_a_plane_interchange_whole", 2, 2, false, 512, whole, 0x221111, false, D::None, false},
        {"sub21_strips_table_fields", 2, 1, false, 64, fields, 0x211111, false, D::None, false},
        {"sub22_tiles_interchange_header", 2, 2, true, 128, header, 0x221111, false, D::None, false},
        {"sub21_tiles_table_fields", 2, 1, true, 128, fields, 0x211111, false, D::None, false},
        // Their hostile twins.
        {"sub22_strips_filler_between", 2, 2, false, 64, header, 0x221111, false, D::FillerBetween, false},
        {"sub21_strips_plane_short", 2, 1, false, 64, header, 0x211111, false, D::PlaneShort, false},
        {"sub22_tiles_frame_too_short", 2, 2, true, 128, header, 0x221111, false, D::FrameTooShort, false},
        // Factors TIFF does not know: the library reports 1 x 1.
        {"frame_y11_chroma22", 2, 2, false, 64, header, 0x112222, true, D::None, false},
        {"frame_all22", 1, 1, false, 64, header, 0x222222, true, D::None, false},
        // No subsampling in the frame, 2 x 2 in the field.
        {"field22_frame11_strips", 2, 2, false, 64, header, 0x111111, true, D::None, true},
        {"field22_frame11_tiles", 2, 2, true, 128, header, 0x111111, true, D::None, true},
    };
    for (const SCase& t : cases) {
        SCOPED_TRACE(t.name);
        const SOldJpeg c{t.name, 768, 512, 3, t.hs, t.vs, t.tiled, t.held, 0, true};
        const unsigned char hv[3] = {(unsigned char)(t.hv >> 16), (unsigned char)(t.hv >> 8), (unsigned char)t.hv};
        const QString file = path(QString("%1.tif").arg(t.name));
        ASSERT_TRUE(writeFile(file, subsampledPlanesTiff(c, t.tiled ? 256 : c.w, t.rows, hv, t.full, t.damage)));
        {
            CPeakMemory memory;
            EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), t.opens);
            EXPECT_LT(memory.GrowthMB(), 40);
        }
        if (t.opens) {
            EXPECT_EQ(differingFromLibrary(file, c.w, c.h, 3), size_t(0));
            continue;
        }
        // The image library, unchecked, gives no picture of it either.
        FIBITMAP* dib = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
        EXPECT_EQ(dib, nullptr);
        if (dib)
            FreeImage_Unload(dib);
        if (t.damage == EPlanesDamage::None) {
            // The TIFF library's codec fails the second plane's first piece.
            TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
            ASSERT_TRUE(tif);
            const uint32_t second = (c.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)) / 3;
            std::vector<unsigned char> piece(size_t(c.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif)));
            EXPECT_LT(c.tiled ? TIFFReadEncodedTile(tif, second, piece.data(), tmsize_t(piece.size()))
                                : TIFFReadEncodedStrip(tif, second, piece.data(), tmsize_t(piece.size())),
                      0);
            TIFFClose(tif);
        }
    }
}

// A PixarLog strip of the last bit first is inflated by the walk a part at a
// time, its bytes reversed as the TIFF library reverses them: the library's
// codec took a buffer of the strip's 16-bit values besides the walk's
// scratch (8000 x 8000 grey: 122 MB more). Whole, it opens with the
// library's pixels; with filler after 98 % of its bytes it is refused; the
// check stays within the scratch either way.
TEST_F(LoaderTest, PixarLogStripsOfTheLastBitFirstAreInflatedWithinTheScratch)
{
    const unsigned side = 8000;
    const QString whole = path("pixarlog_lsb.tif");
    {
        TIFF* tif = openGreyTiff(whole, side, side, 8, COMPRESSION_PIXARLOG);
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
        // Flat: filler in a deflate stream of texture may decode as more
        // texture, in one of flat rows it fails.
        std::vector<unsigned char> pixels(size_t(side) * side, 100);
        ASSERT_GT(TIFFWriteEncodedStrip(tif, 0, pixels.data(), tmsize_t(pixels.size())), 0);
        TIFFClose(tif);
    }
    const QByteArray damaged = firstPieceFilled(whole, 49, QByteArray());
    ASSERT_FALSE(damaged.isEmpty());
    ASSERT_TRUE(writeFile(path("pixarlog_lsb_then_filler.tif"), damaged));
    for (const auto& [file, loads] : {std::pair{whole, true}, std::pair{path("pixarlog_lsb_then_filler.tif"), false}}) {
        SCOPED_TRACE(file.toStdString());
        CPeakMemory memory;
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), loads);
        EXPECT_LT(memory.GrowthMB(), 100);
    }
    std::vector<unsigned char> expected(size_t(side) * side);
    {
        TIFF* tif = TIFFOpen(QFile::encodeName(whole).constData(), "r");
        ASSERT_TRUE(tif);
        ASSERT_EQ(TIFFReadEncodedStrip(tif, 0, expected.data(), tmsize_t(expected.size())), tmsize_t(expected.size()));
        TIFFClose(tif);
    }
    FIBITMAP* dib = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(whole).constData(), 0, true);
    ASSERT_TRUE(dib);
    ASSERT_EQ(FreeImage_GetBPP(dib), 8u);
    size_t differing = 0;
    for (unsigned y = 0; y < side; ++y)
        differing += std::memcmp(FreeImage_GetScanLine(dib, int(side - 1 - y)), expected.data() + size_t(y) * side, side) != 0;
    EXPECT_EQ(differing, size_t(0));
    FreeImage_Unload(dib);
}

namespace {

// A Zstandard frame declaring a window of 128 MiB and no content size, of
// `blocks` run-length blocks of 128 KiB (a byte each), then `filler` bytes.
QByteArray zstdRunsFrame(int blocks, int filler)
{
    QByteArray f("\x28\xB5\x2F\xFD\x00", 5);
    f.append(char((27 - 10) << 3)); // window: 2^27
    for (int i = 0; i < blocks; ++i) {
        putLe(f, 1u << 1 | 131072u << 3, 3); // a run of 128 KiB, not the last block
        f.append(char(100));
    }
    return f + QByteArray(filler, char(0x80));
}

// A Zstandard frame of `bytes` without a content size, as the TIFF library
// writes it, at `level`, with the level's window or one of 2^windowLog bytes
// (long-distance matching on then: copies from far back), its checksum
// where asked.
QByteArray zstdFrame(const QByteArray& bytes, int level, int windowLog = 0, bool checksum = false)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    if (windowLog > 0) {
        ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
        ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
    }
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(bytes.size()))), '\0');
    ZSTD_outBuffer o{out.data(), size_t(out.size()), 0};
    ZSTD_inBuffer in{bytes.constData(), size_t(bytes.size()), 0};
    while (ZSTD_compressStream2(c, &o, &in, ZSTD_e_end) > 0) {
    }
    ZSTD_freeCCtx(c);
    out.resize(qsizetype(o.pos));
    return out;
}

// A grey TIFF of w x h pixels in Zstandard, pieces (strips of `rows` rows,
// or one tile where `tiled`) of the coded bytes raw(i).
template <class Raw>
bool writeZstdTiff(const QString& file, unsigned w, unsigned h, unsigned rows, bool tiled, Raw raw)
{
    TIFF* tif = openGreyTiff(file, w, h, 8, COMPRESSION_ZSTD);
    if (!tif)
        return false;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, h);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    }
    bool ok = true;
    for (unsigned i = 0; ok && i < (tiled ? 1 : (h + rows - 1) / rows); ++i) {
        const QByteArray bytes = raw(i);
        ok = (tiled ? TIFFWriteRawTile(tif, i, const_cast<char*>(bytes.constData()), bytes.size())
                    : TIFFWriteRawStrip(tif, i, const_cast<char*>(bytes.constData()), bytes.size())) > 0;
    }
    TIFFClose(tif);
    return ok;
}

} // namespace

// A Zstandard frame may declare a window of up to 128 MiB, which its decoder
// takes as the bytes come besides the walk's scratch (and the TIFF
// library's codec besides the caller's buffer). A piece that fits the
// scratch is decoded straight into it, the scratch its window; a larger tile
// through the decoder's window a part of the scratch at a time. Strips of
// 64 MiB of run-length blocks ending in filler (12 KB declaring 8192 x 32768
// pixels) took 127 MB, now 63; a tile of 16384 x 16384 of such blocks 192 MB,
// now the window's 128; four valid strips of level 22 64 MB, now 32. Strips
// larger than the scratch, each through its frame's window, are decoded one
// at a time: 30 strips of 80 MiB of such blocks (107 KB) took 494 MB and 5.7
// CPU seconds on the walk's walkers side by side, now 80 MB and 0.5. A frame
// giving more than its strip still decodes, as in the TIFF library.
TEST_F(LoaderTest, ZstandardFramesAreDecodedIntoTheScratchWithoutAWindowOfTheirOwn)
{
    const unsigned width = 8192;
    // The rows of strip s: a gradient.
    const auto rowsOf = [&](unsigned s, unsigned rows) {
        QByteArray bytes(qsizetype(width) * rows, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i % width) / 32 + (s * rows + unsigned(i / width)) / 32);
        return bytes;
    };
    const auto compressed = [](const QByteArray& bytes, int level) {
        QByteArray out(qsizetype(ZSTD_compressBound(size_t(bytes.size()))), '\0');
        const size_t n = ZSTD_compress(out.data(), size_t(out.size()), bytes.constData(), size_t(bytes.size()), level);
        out.resize(ZSTD_isError(n) ? 0 : qsizetype(n));
        return out;
    };
    // Each strip's frame level 22, without a content size, as the TIFF
    // library writes it (its window 128 MiB).
    const auto level22 = [&](unsigned s) { return zstdFrame(rowsOf(s, 2048), 22); };
    ASSERT_TRUE(writeZstdTiff(path("level22_strips.tif"), width, 4 * 2048, 2048, false, level22));
    ASSERT_TRUE(writeZstdTiff(path("runs_then_filler_strips.tif"), width, 4 * 8192, 8192, false,
                              [](unsigned) { return zstdRunsFrame(511, 1000); }));
    // 30 strips of 80 MiB (107 KB), the walk's walkers side by side.
    ASSERT_TRUE(writeZstdTiff(path("runs_then_filler_big_strips.tif"), width, 30 * 10240, 10240, false,
                              [](unsigned) { return zstdRunsFrame(639, 1000); }));
    ASSERT_TRUE(writeZstdTiff(path("runs_then_filler_tile.tif"), 16384, 16384, 0, true,
                              [](unsigned) { return zstdRunsFrame(1500, 100000); }));
    // A frame of a strip and a megabyte more.
    ASSERT_TRUE(writeZstdTiff(path("frame_past_its_strip.tif"), width, 2 * 2048, 2048, false, [&](unsigned s) {
        return compressed(rowsOf(s, 2048) + QByteArray(1 << 20, char(s)), 3);
    }));
    struct SCase {
        const char* name;
        bool decodes;
        long long maxMB;
    };
    const SCase cases[] = {
        {"level22_strips.tif", true, 80},
        {"runs_then_filler_strips.tif", false, 80},
        {"runs_then_filler_tile.tif", false, 150}, // the frame's window itself: 128 MiB
        {"runs_then_filler_big_strips.tif", false, 100}, // one window of 80 MiB at a time
        {"frame_past_its_strip.tif", true, 80},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CMappedFile mapped(QFile::encodeName(path(c.name)).constData());
        CPeakMemory memory;
        EXPECT_EQ(TiffPiecesDecode(mapped), c.decodes);
        EXPECT_LT(memory.GrowthMB(), c.maxMB);
    }
    // The valid files open with their rows.
    for (const char* name : {"level22_strips.tif", "frame_past_its_strip.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(path(name)), FIF_TIFF));
        FIBITMAP* dib = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(path(name)).constData(), 0, true);
        ASSERT_TRUE(dib);
        const unsigned h = FreeImage_GetHeight(dib);
        size_t differing = 0;
        for (unsigned s = 0; s * 2048 < h; ++s) {
            const QByteArray rows = rowsOf(s, 2048);
            for (unsigned y = 0; y < 2048; ++y)
                differing += std::memcmp(FreeImage_GetScanLine(dib, int(h - 1 - (s * 2048 + y))),
                                         rows.constData() + qsizetype(y) * width, width) != 0;
        }
        EXPECT_EQ(differing, size_t(0));
        FreeImage_Unload(dib);
    }
}

// A Zstandard tile larger than the scratch is proven block by block into an
// address range of the tile laid over a ring of a few megabytes: the
// blocks' verdict does not hang on the bytes their copies read, so the
// frame's window (128 MiB declared) takes no memory. Through the decoder's
// window a tile of 16384 x 16384 of run-length blocks then filler took
// 129 MB, and so did a valid one (level 1, long-distance matching); now
// under 40. A frame of a checksum, which needs the bytes, is proven so and
// then checked through its window: a wrong checksum is still refused.
TEST_F(LoaderTest, ZstandardTilesLargerThanTheScratchAreProvenWithoutTheirWindow)
{
    const unsigned side = 16384;
    // A picture of 4 MiB of noise of four values again and again: copies
    // from 4 MiB back.
    QByteArray picture(qsizetype(side) * side, '\0');
    {
        uint32_t state = 12345;
        for (qsizetype i = 0; i < (4 << 20); ++i) {
            state = state * 1664525u + 1013904223u;
            picture[i] = char(64 + (state >> 30) * 32);
        }
        for (qsizetype i = 4 << 20; i < picture.size(); i += 4 << 20)
            std::memcpy(picture.data() + i, picture.constData(), 4 << 20);
    }
    const QByteArray valid = zstdFrame(picture, 1, 27);
    QByteArray cut = valid;
    cut.replace(cut.size() / 10 * 9, cut.size() - cut.size() / 10 * 9, QByteArray(cut.size() - cut.size() / 10 * 9, char(0x80)));
    const QByteArray half = picture.left(picture.size() / 2);
    QByteArray summed = zstdFrame(half, 1, 27, true);
    QByteArray wrongSum = summed;
    wrongSum[wrongSum.size() - 1] = char(wrongSum[wrongSum.size() - 1] ^ 0x55);
    picture.clear();
    struct SCase {
        const char* name;
        unsigned rows;
        QByteArray frame;
        bool decodes;
        long long maxMB;
    };
    const SCase cases[] = {
        {"runs_then_filler_tile.tif", side, zstdRunsFrame(1500, 100000), false, 40},
        {"level1_window128_tile.tif", side, valid, true, 40},
        {"level1_window128_tile_then_filler.tif", side, cut, false, 40},
        // Through the window once its blocks hold (128 MiB).
        {"checksum_tile.tif", side / 2, summed, true, 150},
        {"checksum_wrong_tile.tif", side / 2, wrongSum, false, 150},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeZstdTiff(path(c.name), side, c.rows, 0, true, [&](unsigned) { return c.frame; }));
        const CMappedFile mapped(QFile::encodeName(path(c.name)).constData());
        CPeakMemory memory;
        EXPECT_EQ(TiffPiecesDecode(mapped), c.decodes);
        EXPECT_LT(memory.GrowthMB(), c.maxMB);
    }
}

namespace {

// The xz stream of an LZMA strip of w x rows grey zeros at the TIFF
// library's preset 9 (a dictionary of 64 MiB), from 9/10 of its bytes on
// filler (0x80) unless `whole`.
QByteArray lzmaZeroStrip(const QString& source, unsigned width, unsigned rows, bool whole)
{
    QByteArray coded;
    TIFF* tif = openGreyTiff(source, width, rows, 8, COMPRESSION_LZMA);
    if (!tif)
        return coded;
    TIFFSetField(tif, TIFFTAG_LZMAPRESET, 9);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    std::vector<unsigned char> zeros(size_t(width) * rows, 0);
    const bool written = TIFFWriteEncodedStrip(tif, 0, zeros.data(), tmsize_t(zeros.size())) > 0;
    TIFFClose(tif);
    tif = written ? TIFFOpen(QFile::encodeName(source).constData(), "r") : nullptr;
    if (!tif)
        return coded;
    coded.resize(qsizetype(TIFFRawStripSize64(tif, 0)));
    if (TIFFReadRawStrip(tif, 0, coded.data(), coded.size()) != coded.size())
        coded.clear();
    TIFFClose(tif);
    if (!whole && !coded.isEmpty()) {
        const qsizetype kept = coded.size() / 10 * 9;
        coded.replace(kept, coded.size() - kept, QByteArray(coded.size() - kept, char(0x80)));
    }
    return coded;
}

// A grey LZMA TIFF of `strips` strips of w x rows, each of the coded bytes.
bool writeLzmaStrips(const QString& file, unsigned width, unsigned rows, unsigned strips, const QByteArray& coded)
{
    TIFF* tif = openGreyTiff(file, width, strips * rows, 8, COMPRESSION_LZMA);
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    bool ok = !coded.isEmpty();
    for (unsigned s = 0; ok && s < strips; ++s)
        ok = TIFFWriteRawStrip(tif, s, const_cast<char*>(coded.constData()), coded.size()) > 0;
    TIFFClose(tif);
    return ok;
}

} // namespace

// LZMA strips larger than the scratch are decoded one at a time: each
// through its stream's dictionary, which the decoder takes as the bytes
// come (64 MiB at the TIFF library's preset 9). 30 strips of 80 MiB of
// zeros, each cut after 90 % of its bytes and filler after, took 414 MB on
// the walk's walkers side by side, now one dictionary's 64.
TEST_F(LoaderTest, LzmaStripsLargerThanTheScratchAreDecodedOneAtATime)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_LZMA))
        GTEST_SKIP() << "no LZMA codec";
    const unsigned width = 8192, rows = 10240;
    const QString file = path("lzma_strips_then_filler.tif");
    ASSERT_TRUE(writeLzmaStrips(file, width, rows, 30, lzmaZeroStrip(path("lzma_source.tif"), width, rows, false)));
    const CMappedFile mapped(QFile::encodeName(file).constData());
    CPeakMemory memory;
    EXPECT_FALSE(TiffPiecesDecode(mapped));
    EXPECT_LT(memory.GrowthMB(), 100);
}

// LZMA strips within the scratch are decoded by the walk itself, a part of
// the scratch at a time: their only memory is the decoder's dictionary,
// filled as the bytes come. The TIFF library's codec wrote each strip whole
// into the scratch besides that dictionary: strips of 64 MiB of zeros cut
// after 90 % of their bytes took twice the strip, as did 16 MiB strips on
// the walk's walkers side by side. Valid strips still decode.
TEST_F(LoaderTest, LzmaStripsWithinTheScratchTakeNoMoreThanTheirDictionary)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_LZMA))
        GTEST_SKIP() << "no LZMA codec";
    struct SCase {
        const char* name;
        unsigned rows, strips;
        bool whole;
    };
    const SCase cases[] = {
        {"lzma_64mib_strips_then_filler.tif", 8192, 4, false},
        {"lzma_16mib_strips_then_filler.tif", 2048, 16, false},
        {"lzma_16mib_strips.tif", 2048, 16, true},
    };
    const unsigned width = 8192;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeLzmaStrips(path(c.name), width, c.rows, c.strips,
                                    lzmaZeroStrip(path("lzma_source.tif"), width, c.rows, c.whole)));
        const CMappedFile mapped(QFile::encodeName(path(c.name)).constData());
        CPeakMemory memory;
        EXPECT_EQ(TiffPiecesDecode(mapped), c.whole);
        EXPECT_LT(memory.GrowthMB(), 80);
    }
}

