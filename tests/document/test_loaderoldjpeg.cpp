// TIFF pieces the walk decodes within its bound where the TIFF library's
// codecs would not: old-style JPEG (compression 6) strips and tiles larger
// than the walk's scratch (that codec decodes a piece only whole and takes
// corrupt data with a warning), put together here around a JPEG stream made
// with libjpeg (the TIFF library writes no old-style JPEG) in the layouts
// its reader takes; PixarLog pieces of the last bit first (the codec's
// values of a whole piece); Zstandard and LZMA pieces whose streams declare
// the largest windows.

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

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace loadertest;

namespace {

// A baseline JPEG stream of w x h pixels, grey or (3 components) YCbCr
// with its luminance subsampled h x v, a restart marker every `restart`
// MCUs (none: 0); a gradient with a fine texture.
QByteArray jpegStream(unsigned w, unsigned h, int components, int hs, int vs, unsigned restart)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    c.comp_info[0].h_samp_factor = hs;
    c.comp_info[0].v_samp_factor = vs;
    c.restart_interval = restart;
    c.write_JFIF_header = FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * components);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x)
            for (int k = 0; k < components; ++k)
                row[size_t(x) * components + k] = (unsigned char)((x * (k + 1) + y * (3 - k)) / 29 + ((x ^ y) & 15));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray stream(reinterpret_cast<const char*>(out), qsizetype(size));
    jpeg_destroy_compress(&c);
    std::free(out);
    return stream;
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
// (DHT), by their numbers.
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
        if (m == 0xDA)
            break;
        i += 2 + length;
    }
    return tables;
}

// How an old-style JPEG TIFF holds its stream's header.
enum class EHeld {
    InterchangeHeader, // JPEGInterchangeFormat: the stream up to its scan; the piece: the scan
    InterchangeWhole,  // JPEGInterchangeFormat: the whole stream, the piece's offset at its scan inside it
    TableFields,       // JPEGQTables, JPEGDCTables, JPEGACTables (and JPEGRestartInterval); the piece: the scan
};

struct SOldJpeg {
    const char* name;
    unsigned w, h;
    int components, hs, vs;
    bool tiled;
    EHeld held;
    unsigned restart;
};

// The little-endian TIFF of one strip or tile of `j`'s scan, its bytes
// after the first `kept` of every 50 filler (0x80).
QByteArray oldJpegTiff(const SOldJpeg& c, const QByteArray& j, qsizetype kept = 50)
{
    struct SEntry {
        unsigned tag, type;
        std::vector<quint32> values;
    };
    const qsizetype scan = scanStart(j);
    QByteArray f("II*\0\0\0\0\0", 8);
    const quint32 stream = quint32(f.size());
    f += j;
    const quint32 dataAt = stream + quint32(scan), dataCount = quint32(j.size() - scan - 2);
    const quint32 ycbcr = c.components == 3;
    std::vector<SEntry> e = {
        {256, 4, {c.w}},
        {257, 4, {c.h}},
        {258, 3, std::vector<quint32>(size_t(c.components), 8)},
        {259, 3, {COMPRESSION_OJPEG}},
        {262, 3, {ycbcr ? quint32(PHOTOMETRIC_YCBCR) : quint32(PHOTOMETRIC_MINISBLACK)}},
        {277, 3, {quint32(c.components)}},
        {284, 3, {PLANARCONFIG_CONTIG}},
        {512, 3, {1}}, // JPEGProc: baseline
    };
    if (c.tiled)
        e.insert(e.end(), {{322, 4, {c.w}}, {323, 4, {c.h}}, {324, 4, {dataAt}}, {325, 4, {dataCount}}});
    else
        e.insert(e.end(), {{273, 4, {dataAt}}, {278, 4, {c.h}}, {279, 4, {dataCount}}});
    if (ycbcr)
        e.push_back({530, 3, {quint32(c.hs), quint32(c.vs)}});
    if (c.held == EHeld::TableFields) {
        // Table i for component i: the luminance's, then the chroma's twice.
        std::vector<quint32> offsets[3];
        const std::vector<QByteArray> sets[3] = {jpegTables(j, 0xDB, 0), jpegTables(j, 0xC4, 0),
                                                 jpegTables(j, 0xC4, 1)};
        for (int i = 0; i < c.components; ++i)
            for (int s = 0; s < 3; ++s) {
                offsets[s].push_back(quint32(f.size()));
                f += sets[s][i == 0 ? 0 : 1];
            }
        e.insert(e.end(), {{519, 4, offsets[0]}, {520, 4, offsets[1]}, {521, 4, offsets[2]}});
        if (c.restart > 0)
            e.push_back({515, 3, {c.restart}});
    } else {
        e.push_back({513, 4, {stream}});
        e.push_back({514, 4, {quint32(c.held == EHeld::InterchangeHeader ? scan : j.size())}});
    }
    if (kept < 50) {
        const qsizetype keep = qsizetype(dataCount) / 50 * kept;
        f.replace(dataAt + keep, dataCount - keep, QByteArray(dataCount - keep, char(0x80)));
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
        const std::vector<uint32_t> expected = libraryPixels(whole, c.w, c.h);
        ASSERT_EQ(expected.size(), size_t(c.w) * c.h);
        FIBITMAP* dib = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(whole).constData(), 0, true);
        ASSERT_TRUE(dib);
        ASSERT_EQ(FreeImage_GetWidth(dib), c.w);
        ASSERT_EQ(FreeImage_GetHeight(dib), c.h);
        const unsigned bytes = FreeImage_GetBPP(dib) / 8;
        ASSERT_EQ(bytes, c.components == 3 ? 3u : 1u);
        size_t differing = 0;
        for (unsigned y = 0; y < c.h; ++y) {
            const BYTE* row = FreeImage_GetScanLine(dib, int(c.h - 1 - y));
            for (unsigned x = 0; x < c.w; ++x) {
                const uint32_t p = expected[size_t(y) * c.w + x];
                const BYTE* q = row + size_t(x) * bytes;
                differing += bytes == 1 ? q[0] != TIFFGetR(p)
                                        : q[FI_RGBA_RED] != TIFFGetR(p) || q[FI_RGBA_GREEN] != TIFFGetG(p) ||
                                              q[FI_RGBA_BLUE] != TIFFGetB(p);
            }
        }
        EXPECT_EQ(differing, size_t(0));
        FreeImage_Unload(dib);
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
    const auto level22 = [&](unsigned s) {
        const QByteArray bytes = rowsOf(s, 2048);
        ZSTD_CCtx* c = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 22);
        ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
        QByteArray out(qsizetype(ZSTD_compressBound(size_t(bytes.size()))), '\0');
        ZSTD_outBuffer o{out.data(), size_t(out.size()), 0};
        ZSTD_inBuffer in{bytes.constData(), size_t(bytes.size()), 0};
        while (ZSTD_compressStream2(c, &o, &in, ZSTD_e_end) > 0) {
        }
        ZSTD_freeCCtx(c);
        out.resize(qsizetype(o.pos));
        return out;
    };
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
    QByteArray coded;
    {
        const QString source = path("lzma_source.tif");
        TIFF* tif = openGreyTiff(source, width, rows, 8, COMPRESSION_LZMA);
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_LZMAPRESET, 9);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        std::vector<unsigned char> zeros(size_t(width) * rows, 0);
        ASSERT_GT(TIFFWriteEncodedStrip(tif, 0, zeros.data(), tmsize_t(zeros.size())), 0);
        TIFFClose(tif);
        tif = TIFFOpen(QFile::encodeName(source).constData(), "r");
        ASSERT_TRUE(tif);
        coded.resize(qsizetype(TIFFRawStripSize64(tif, 0)));
        ASSERT_EQ(TIFFReadRawStrip(tif, 0, coded.data(), coded.size()), coded.size());
        TIFFClose(tif);
    }
    const qsizetype kept = coded.size() / 10 * 9;
    coded.replace(kept, coded.size() - kept, QByteArray(coded.size() - kept, char(0x80)));
    const QString file = path("lzma_strips_then_filler.tif");
    {
        TIFF* tif = openGreyTiff(file, width, 30 * rows, 8, COMPRESSION_LZMA);
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        for (unsigned s = 0; s < 30; ++s)
            ASSERT_GT(TIFFWriteRawStrip(tif, s, coded.data(), coded.size()), 0);
        TIFFClose(tif);
    }
    const CMappedFile mapped(QFile::encodeName(file).constData());
    CPeakMemory memory;
    EXPECT_FALSE(TiffPiecesDecode(mapped));
    EXPECT_LT(memory.GrowthMB(), 100);
}
