#pragma once
// The loader tests' fixture and the files they craft: PNG, TIFF, BMP, PSD,
// JPEG, Radiance and others declaring pictures their data may not hold.

#include "documentfixture.h"

#include "document/loader/codingfloors.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "document/loader/mappedfile.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio> // jpeglib.h wants FILE declared
#include <jpeglib.h>
#include <tiffio.h>

#include <zlib.h>

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace loadertest {

// `pixels` written through OpenEXR's RGBA interface as `name`: tiles of
// tw x th (one level) where tw > 0, else lines, in the header's line order.
inline void writeRgbaExr(const std::string& name, const Imf::Header& header, Imf::RgbaChannels channels,
                         const Imf::Array2D<Imf::Rgba>& pixels, int tw = 0, int th = 0)
{
    const int w = int(pixels.width()), h = int(pixels.height());
    if (tw > 0) {
        Imf::TiledRgbaOutputFile out(name.c_str(), header, channels, tw, th, Imf::ONE_LEVEL);
        out.setFrameBuffer(&pixels[0][0], 1, size_t(w));
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
        Imf::RgbaOutputFile out(name.c_str(), header, channels);
        out.setFrameBuffer(&pixels[0][0], 1, size_t(w));
        out.writePixels(h);
    }
}

// Runs `body` in a child process for at most `limit`: true when it ended by
// itself with 0 (a child that hangs is killed and the result is false).
template <class Body>
inline bool inChildWithin(std::chrono::seconds limit, Body body)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const bool ok = body();
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class LoaderTest : public DocumentTest {
protected:
    // A PNG whose width tells which file it is.
    QString png(const QString& name, int width)
    {
        const QString file = path(name);
        EXPECT_TRUE(save(rgb8(width, 8, [](int, int) { return 0x336699u; }), FIF_PNG, file));
        return file;
    }
    // The files loaded side by side in one loader of `threads` on a machine
    // of `available` bytes: each opens where `loads`, else is refused for
    // lack of memory.
    void expectLoadsSideBySide(const std::vector<QString>& files, int threads, unsigned long long available, bool loads)
    {
        CSimulatedMachine machine(available);
        progress.Clear();
        CImageLoader loader;
        loader.m_iMaxThreads = threads;
        for (const QString& f : files)
            loader.Enqueue(f, true);
        loader.Load();
        ASSERT_EQ(loader.m_vecBitmaps.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const QString name = QFileInfo(files[i]).fileName();
            EXPECT_EQ(loader.m_vecBitmaps[i] != nullptr, loads) << name.toStdString();
            EXPECT_EQ(progress.HasMessage(name + ": Es steht nicht genug Arbeitsspeicher zur Verfügung.", 1, 2), !loads)
                << name.toStdString();
            if (loader.m_vecBitmaps[i])
                FreeImage_Unload(loader.m_vecBitmaps[i]);
        }
    }
};


inline void appendBe32(QByteArray& out, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xFF));
}

// One PNG chunk: its length, type, data and the CRC over type and data.
inline void appendPngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBe32(out, quint32(data.size()));
    QByteArray body(type, 4);
    body += data;
    out += body;
    appendBe32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// A PNG's signature and header chunk for w x h pixels of `depth` bits,
// colour type `colour`.
inline QByteArray pngHead(quint32 w, quint32 h, int depth, int colour)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBe32(ihdr, w);
    appendBe32(ihdr, h);
    ihdr.append(char(depth)).append(char(colour)).append(char(0)).append(char(0)).append(char(0));
    appendPngChunk(png, "IHDR", ihdr);
    return png;
}

// A PNG of a few dozen bytes whose header declares w x h RGB pixels, followed
// by a sliver of image data.
inline QByteArray pngDeclaring(quint32 w, quint32 h)
{
    QByteArray png = pngHead(w, h, 8, 2);
    const QByteArray row(16, '\0');
    uLongf packedSize = compressBound(uLong(row.size()));
    QByteArray packed(int(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.constData()),
             uLong(row.size()));
    packed.resize(int(packedSize));
    appendPngChunk(png, "IDAT", packed);
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}



inline void putLe(QByteArray& out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(v >> (8 * i)));
}
inline void putBe(QByteArray& out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(v >> (8 * i)));
}

// A directory entry of a little-endian TIFF, its value in the entry.
struct STiffEntry {
    unsigned tag, type, count;
    quint32 value;
};

// A little-endian TIFF of one directory of the entries (sorted here), the
// entries of `dataTag` pointing just after it, where `data` follows.
inline QByteArray tiffOf(std::vector<STiffEntry> e, unsigned dataTag, const QByteArray& data)
{
    std::sort(e.begin(), e.end(), [](const STiffEntry& a, const STiffEntry& b) { return a.tag < b.tag; });
    const quint32 at = quint32(8 + 2 + 12 * e.size() + 4);
    QByteArray f("II*\0", 4);
    putLe(f, 8, 4);
    putLe(f, e.size(), 2);
    for (const STiffEntry& x : e) {
        putLe(f, x.tag, 2);
        putLe(f, x.type, 2);
        putLe(f, x.count, 4);
        putLe(f, x.tag == dataTag ? at : x.value, 4);
    }
    putLe(f, 0, 4);
    return f + data;
}

// A grey TIFF of w x h pixels, `bits` a sample, in `coding`, opened for
// writing with its header fields set; the caller lays out its pieces.
inline TIFF* openGreyTiff(const QString& file, unsigned w, unsigned h, unsigned bits, unsigned coding)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding);
    return tif;
}

// The bytes of the TIFF `file` with its first strip or tile's coded bytes
// filler (0x80) after their first `kept` of every 50, `start` written
// first; `at` the piece's offset. Empty where the file has no such piece.
inline QByteArray firstPieceFilled(const QString& file, uint64_t kept, const QByteArray& start, uint64_t* at = nullptr)
{
    uint64_t offset = 0, n = 0;
    if (TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r")) {
        const bool tiled = TIFFIsTiled(tif);
        uint64_t *offsets = nullptr, *counts = nullptr;
        if (TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) &&
            TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts))
            offset = offsets[0], n = counts[0];
        TIFFClose(tif);
    }
    QByteArray bytes = readFile(file);
    if (n < 100 || offset + n > uint64_t(bytes.size()))
        return QByteArray();
    const uint64_t keep = n / 50 * kept;
    QByteArray filler(qsizetype(n - keep), char(0x80));
    filler.replace(0, start.size(), start);
    bytes.replace(qsizetype(offset + keep), filler.size(), filler);
    if (at)
        *at = offset;
    return bytes;
}

// A flat picture of side x side written by the TIFF library in `coding`,
// strips of 64 rows (JBIG, whose encoder writes one strip: one): grey 100
// (1-bit: white), RGB 100 where `samples` is 3.
inline bool writeFlatTiff(const QString& file, unsigned side, unsigned coding, unsigned bits, unsigned samples)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 samples == 3 ? PHOTOMETRIC_RGB : bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding);
    const unsigned rowsPerStrip = coding == COMPRESSION_JBIG ? side : 64;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const tmsize_t row = tmsize_t((side * bits * samples + 7) / 8);
    std::vector<unsigned char> strip(size_t(row) * rowsPerStrip, bits == 1 ? 0 : 100);
    bool ok = true;
    for (unsigned s = 0; s * rowsPerStrip < side && ok; ++s) {
        const tmsize_t rows = std::min(rowsPerStrip, side - s * rowsPerStrip);
        ok = TIFFWriteEncodedStrip(tif, s, strip.data(), row * rows) > 0;
    }
    TIFFClose(tif);
    return ok;
}

// A classic little-endian TIFF of 8-bit grey, w x h, in one strip (or, with
// `tile` > 0, in tiles of that side, of which only the first is given) that
// declares `count` bytes at its offset, followed by `data` bytes.
inline QByteArray tiffDeclaring(quint32 w, quint32 h, unsigned compression, quint32 count, int data, quint32 tile = 0)
{
    std::vector<STiffEntry> e = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, compression},
                                 {262, 3, 1, 1}, {277, 3, 1, 1}};
    if (tile)
        e.insert(e.end(), {{322, 4, 1, tile}, {323, 4, 1, tile}, {324, 4, 1, 0}, {325, 4, 1, count}});
    else
        e.insert(e.end(), {{273, 4, 1, 0}, {278, 4, 1, h}, {279, 4, 1, count}});
    return tiffOf(e, tile ? 324 : 273, QByteArray(data, char(0x80)));
}

// A grey 8-bit TIFF of w x h in tiles (more than one) of tile x tile
// pixels, coded with `compression`, every tile's offset pointing at the
// same `data`, or (`shared` false) each at a copy of its own.
inline QByteArray tiffTiles(quint32 w, quint32 h, unsigned compression, quint32 tile, const QByteArray& data,
                     bool shared = true)
{
    const quint32 tiles = ((w + tile - 1) / tile) * ((h + tile - 1) / tile);
    constexpr unsigned kEntries = 10;
    const quint32 offsets = 8 + 2 + 12 * kEntries + 4, counts = offsets + 4 * tiles, at = counts + 4 * tiles;
    QByteArray f("II*\0", 4);
    putLe(f, 8, 4);
    putLe(f, kEntries, 2);
    const quint32 e[kEntries][4] = {{256, 4, 1, w},   {257, 4, 1, h},   {258, 3, 1, 8},         {259, 3, 1, compression},
                                    {262, 3, 1, 1},   {277, 3, 1, 1},   {322, 4, 1, tile},      {323, 4, 1, tile},
                                    {324, 4, tiles, offsets},           {325, 4, tiles, counts}};
    for (const auto& x : e) {
        const bool shortValue = x[1] == 3;
        putLe(f, x[0], 2);
        putLe(f, x[1], 2);
        putLe(f, x[2], 4);
        putLe(f, x[3], shortValue ? 2 : 4);
        if (shortValue)
            putLe(f, 0, 2);
    }
    putLe(f, 0, 4);
    for (quint32 i = 0; i < tiles; ++i)
        putLe(f, shared ? at : at + i * quint32(data.size()), 4);
    for (quint32 i = 0; i < tiles; ++i)
        putLe(f, quint32(data.size()), 4);
    return f + (shared ? data : data.repeated(int(tiles)));
}

// A BMP of w x h at `bits` a pixel: its headers (BITMAPINFOHEADER), a
// palette of 16 entries below 24 bits, then `data`.
inline QByteArray bmpDeclaring(qint32 w, qint32 h, unsigned bits, unsigned compression, const QByteArray& data)
{
    const quint32 palette = bits < 24 ? 16 * 4 : 0;
    QByteArray f("BM");
    putLe(f, 14 + 40 + palette + quint32(data.size()), 4);
    putLe(f, 0, 4);
    putLe(f, 14 + 40 + palette, 4);
    putLe(f, 40, 4);
    putLe(f, quint32(w), 4);
    putLe(f, quint32(h), 4);
    putLe(f, 1, 2);
    putLe(f, bits, 2);
    putLe(f, compression, 4);
    putLe(f, quint32(data.size()), 4);
    putLe(f, 2835, 4);
    putLe(f, 2835, 4);
    putLe(f, palette ? 16 : 0, 4);
    putLe(f, 0, 4);
    for (quint32 i = 0; i < palette / 4; ++i)
        putLe(f, i * 0x111111u, 4);
    return f + data;
}

// A Photoshop file of three 8-bit channels, w x h, raw, with `data` bytes of
// image data.
inline QByteArray psdDeclaring(quint32 w, quint32 h, int data)
{
    QByteArray f("8BPS");
    putBe(f, 1, 2);
    f.append(QByteArray(6, '\0'));
    putBe(f, 3, 2);
    putBe(f, h, 4);
    putBe(f, w, 4);
    putBe(f, 8, 2);
    putBe(f, 3, 2);
    putBe(f, 0, 4); // colour mode data
    putBe(f, 0, 4); // image resources
    putBe(f, 0, 4); // layers and masks
    putBe(f, 0, 2); // raw
    for (int i = 0; i < data; ++i)
        f.append(char(i * 7));
    return f;
}

// A file of a few hundred bytes that declares a picture its data cannot
// hold, or the same picture whole.
struct SDeclared {
    const char* name;
    QByteArray bytes;
    bool loads;
};

inline void expectLoads(const SDeclared& c, const QString& file)
{
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(file, c.bytes));
    CPeakMemory memory;
    const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
    ASSERT_TRUE(r.done);
    EXPECT_LT(memory.GrowthMB(), 200) << "the picture's memory was taken";
    EXPECT_EQ(r.bitmap != nullptr, c.loads);
    if (r.bitmap)
        UnloadBitmap(r.bitmap);
}

// Whether the loader gives the same picture as the image library's own
// load of the file (sides, type, depth and every row's bytes).
inline void expectOpensAsTheLibraryOpensIt(const QString& file, FREE_IMAGE_FORMAT fif)
{
    FIBITMAP* own = FreeImage_Load(fif, QFile::encodeName(file).constData(), 0);
    ASSERT_TRUE(own);
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    EXPECT_EQ(FreeImage_GetWidth(r.bitmap), FreeImage_GetWidth(own));
    EXPECT_EQ(FreeImage_GetHeight(r.bitmap), FreeImage_GetHeight(own));
    EXPECT_EQ(FreeImage_GetBPP(r.bitmap), FreeImage_GetBPP(own));
    EXPECT_EQ(FreeImage_GetImageType(r.bitmap), FreeImage_GetImageType(own));
    const unsigned line = FreeImage_GetLine(own);
    if (FreeImage_GetHeight(r.bitmap) == FreeImage_GetHeight(own) && FreeImage_GetLine(r.bitmap) == line) {
        for (unsigned y = 0; y < FreeImage_GetHeight(own); ++y) {
            ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(r.bitmap, int(y)), FreeImage_GetScanLine(own, int(y)), line), 0)
                << "row " << y;
        }
    }
    UnloadBitmap(r.bitmap);
    FreeImage_Unload(own);
}

// A JPEG file with its frame's sides set to w x h (the first frame header,
// baseline or progressive).
inline QByteArray jpegDeclaring(QByteArray jpeg, unsigned w, unsigned h)
{
    qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        sof = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    if (sof < 0)
        return {};
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}

// A JPEG stream of w x h pixels coded by libjpeg, grey or YCbCr (`colour`):
// `script(c)` sets the compressor up after its defaults, `sample(x, y, k)`
// gives each sample.
template <class Script, class Sample>
QByteArray libjpegStream(unsigned w, unsigned h, bool colour, Script script, Sample sample)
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
    c.input_components = colour ? 3 : 1;
    c.in_color_space = colour ? JCS_YCbCr : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, c.in_color_space);
    script(c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * c.input_components);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x)
            for (int k = 0; k < c.input_components; ++k)
                row[size_t(x) * c.input_components + k] = sample(x, y, k);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    const QByteArray coded(reinterpret_cast<const char*>(out), qsizetype(size));
    jpeg_destroy_compress(&c);
    std::free(out);
    return coded;
}

// A progressive JPEG stream (libjpeg's simple script of scans) of w x h
// pixels of a gradient with some texture: grey, or YCbCr with the chroma
// halved both ways.
inline QByteArray progressiveJpeg(unsigned w, unsigned h, bool colour)
{
    return libjpegStream(
        w, h, colour,
        [colour](jpeg_compress_struct& c) {
            if (colour) {
                c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
                for (int k : {1, 2})
                    c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
            }
            jpeg_set_quality(&c, 30, TRUE);
            jpeg_simple_progression(&c);
        },
        [](unsigned x, unsigned y, int k) {
            return (unsigned char)(k == 0 ? (x + y) / 4 + (x * 7 + y * 13) % 17 : 128 + int((x ^ y) % 9) - 4 * k);
        });
}

// An arithmetic-coded JPEG (SOF9) of one component, w x h, its scan `data`
// bytes long.
inline QByteArray arithmeticJpeg(unsigned w, unsigned h, int data)
{
    QByteArray f("\xFF\xD8", 2);
    f += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01'); // quantisation table
    f += QByteArray("\xFF\xC9\x00\x0B\x08", 5);
    putBe(f, h, 2);
    putBe(f, w, 2);
    f += QByteArray("\x01\x01\x11\x00", 4);
    f += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    f += QByteArray(data, '\x00');
    return f + QByteArray("\xFF\xD9", 2);
}

// A Radiance file of w x h pixels with `data` bytes of pixels.
inline QByteArray radianceDeclaring(unsigned w, unsigned h, const QByteArray& data)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + QByteArray::number(h) + " +X " + QByteArray::number(w) + "\n" +
           data;
}

// Radiance rows of w pixels, run-length coded at their least: a mark, then
// each channel in runs of up to 127 bytes.
inline QByteArray radianceRows(unsigned w, unsigned h)
{
    QByteArray row;
    row.append(char(2)).append(char(2)).append(char(w >> 8)).append(char(w & 0xFF));
    for (int channel = 0; channel < 4; ++channel)
        for (unsigned left = w; left > 0;) {
            const unsigned n = std::min(left, 127u);
            row.append(char(128 + n)).append(char(channel == 3 ? 128 : 64));
            left -= n;
        }
    return row.repeated(int(h));
}

// RLE8 codes of a picture w pixels wide: `rows` rows of runs (of 255 pixels
// at most) between end-of-row codes, then `end` (an end-of-bitmap code or
// nothing). (FreeImage takes an end-of-row code after the last row for a
// row past its bitmap, and a file without an end-of-bitmap code as damaged.)
inline QByteArray rle8Rows(unsigned w, unsigned rows, const QByteArray& end)
{
    QByteArray row;
    for (unsigned left = w; left > 0;) {
        const unsigned n = std::min(left, 255u);
        row.append(char(n)).append(char(left % 16));
        left -= n;
    }
    QByteArray codes = (row + QByteArray(2, '\0')).repeated(int(rows));
    return codes.left(codes.size() - 2) + end;
}

// A PNG of w x h pixels of `depth` bits, colour type `colour`, whose image
// data is the zlib stream of its rows, all zero (filter byte and samples),
// compressed at zlib's best, row by row without holding the picture.
inline QByteArray zeroPng(quint32 w, quint32 h, int depth, int colour)
{
    QByteArray png = pngHead(w, h, depth, colour);
    const int channels = colour == 2 ? 3 : colour == 6 ? 4 : colour == 4 ? 2 : 1;
    const QByteArray row(int(1 + (quint64(w) * channels * depth + 7) / 8), '\0');
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    QByteArray packed;
    char out[65536];
    for (quint32 y = 0; y < h; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.append(out, int(sizeof out - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    appendPngChunk(png, "IDAT", packed);
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}


// An OpenEXR file's header of w x h pixels of three half channels in
// `compression` (in tiles of 64 x 64 with `tiled`), sampled every
// `sampling` pixels across and down, then `data` bytes.
inline QByteArray exrDeclaring(quint32 w, quint32 h, unsigned compression, bool tiled, int data, quint32 sampling = 1)
{
    auto attribute = [](const char* name, const char* type, const QByteArray& value) {
        QByteArray a = QByteArray(name) + '\0' + QByteArray(type) + '\0';
        putLe(a, quint64(value.size()), 4);
        return a + value;
    };
    QByteArray channels;
    for (const char* c : {"B", "G", "R"}) {
        channels += QByteArray(c) + '\0';
        putLe(channels, 1, 4); // half
        putLe(channels, 0, 4);
        putLe(channels, sampling, 4);
        putLe(channels, sampling, 4);
    }
    channels += '\0';
    QByteArray window;
    for (quint32 v : {0u, 0u, w - 1, h - 1})
        putLe(window, v, 4);
    QByteArray f("\x76\x2F\x31\x01", 4);
    putLe(f, tiled ? 0x202 : 2, 4);
    f += attribute("channels", "chlist", channels);
    f += attribute("compression", "compression", QByteArray(1, char(compression)));
    f += attribute("dataWindow", "box2i", window) + attribute("displayWindow", "box2i", window);
    f += attribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
    f += attribute("pixelAspectRatio", "float", QByteArray("\x00\x00\x80\x3F", 4));
    f += attribute("screenWindowCenter", "v2f", QByteArray(8, '\0'));
    f += attribute("screenWindowWidth", "float", QByteArray("\x00\x00\x80\x3F", 4));
    if (tiled)
        f += attribute("tiles", "tiledesc", QByteArray("\x40\0\0\0\x40\0\0\0\0", 9));
    return f + '\0' + QByteArray(data, '\0');
}

// An OpenEXR file of w x h pixels of three half channels in `compression`
// (its header as exrDeclaring writes it), in chunks of `lines` lines, or,
// where `tileWidth` is given, in tiles of tileWidth x h (one row of tiles
// as tall as the picture); chunk c holds chunk(c, its bytes' length
// uncompressed); with its offset table.
template <class Chunk>
QByteArray exrOfChunks(quint32 w, quint32 h, unsigned compression, unsigned lines, Chunk chunk, quint32 tileWidth = 0)
{
    QByteArray f = exrDeclaring(w, h, compression, tileWidth > 0, 0);
    if (tileWidth > 0) {
        QByteArray tiles;
        putLe(tiles, tileWidth, 4);
        putLe(tiles, h, 4);
        tiles += '\0';
        f.replace(f.indexOf(QByteArray("tiles\0tiledesc\0", 15)) + 15 + 4, 9, tiles);
    }
    const quint32 chunks = tileWidth > 0 ? (w + tileWidth - 1) / tileWidth : (h + lines - 1) / lines;
    QByteArray data;
    std::vector<quint64> offsets;
    const quint64 start = quint64(f.size()) + 8ull * chunks;
    for (quint32 c = 0; c < chunks; ++c) {
        offsets.push_back(start + quint64(data.size()));
        const quint32 pixels = tileWidth > 0 ? std::min(tileWidth, w - c * tileWidth) * h : std::min(lines, h - c * lines) * w;
        const QByteArray bytes = chunk(c, int(pixels * 3 * 2));
        if (tileWidth > 0) {
            for (quint32 v : {c, 0u, 0u, 0u}) // the tile's column, row and levels
                putLe(data, v, 4);
        } else {
            putLe(data, c * lines, 4);
        }
        putLe(data, quint64(bytes.size()), 4);
        data += bytes;
    }
    for (quint64 o : offsets)
        putLe(f, o, 8);
    return f + data;
}

// Whether an OpenEXR file declares its picture and meets its coding's
// floor (ReadDeclaredPicture, CodingHoldsPicture).
inline bool exrMeetsItsFloor(const QString& file)
{
    const CMappedFile f(QFile::encodeName(file).constData());
    SDeclaredPicture p;
    return ReadDeclaredPicture(f, FIF_EXR, p) == EDeclared::Declared &&
           CodingHoldsPicture(p.fif, p.coding, p.units, p.pictureBytes, p.codedBytes);
}

// The zlib stream of `n` zero bytes.
inline QByteArray zlibZeros(int n)
{
    const QByteArray zeros(n, '\0');
    uLongf size = compressBound(uLong(n));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(zeros.constData()), uLong(n), 9);
    out.resize(int(size));
    return out;
}

// `bytes` in a zlib stream (`finish` false: flushed, its end not written).
inline QByteArray zlibOf(const QByteArray& bytes, bool finish = true)
{
    z_stream z{};
    deflateInit(&z, 6);
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A GIF of w x h pixels, one colour table of two entries, its first image's
// LZW code size `codeSize` and data `lzw` (in sub-blocks).
inline QByteArray gifOf(quint16 w, quint16 h, const QByteArray& lzw, unsigned codeSize = 2)
{
    QByteArray f("GIF89a");
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    f += QByteArray("\x2C\x00\x00\x00\x00", 5);
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += char(0) + char(codeSize);
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const QByteArray block = lzw.mid(at, 255);
        f += char(block.size()) + block;
    }
    return f + QByteArray("\x00\x3B", 2);
}


// A TIFF opened for one WebP strip (lossy or lossless) of w x h 8-bit RGB
// pixels (RGBA where `alpha`); null where it cannot be written.
inline TIFF* webpStripTiff(const QString& file, unsigned w, unsigned h, bool alpha, bool lossless)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, alpha ? 4 : 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_WEBP);
    TIFFSetField(tif, TIFFTAG_WEBP_LOSSLESS, lossless ? 1 : 0);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    return tif;
}

// Whether two bitmaps are the same picture: sides, depth, rows, and for
// palette bitmaps their palette and transparency.
inline bool samePicture(FIBITMAP* a, FIBITMAP* b)
{
    if (!a || !b || FreeImage_GetWidth(a) != FreeImage_GetWidth(b) || FreeImage_GetHeight(a) != FreeImage_GetHeight(b) ||
        FreeImage_GetBPP(a) != FreeImage_GetBPP(b) || FreeImage_GetColorsUsed(a) != FreeImage_GetColorsUsed(b) ||
        FreeImage_GetTransparencyCount(a) != FreeImage_GetTransparencyCount(b) ||
        FreeImage_GetTransparentIndex(a) != FreeImage_GetTransparentIndex(b))
        return false;
    if (FreeImage_GetColorsUsed(a) > 0 &&
        std::memcmp(FreeImage_GetPalette(a), FreeImage_GetPalette(b), 4 * FreeImage_GetColorsUsed(a)) != 0)
        return false;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        if (std::memcmp(FreeImage_GetScanLine(a, int(y)), FreeImage_GetScanLine(b, int(y)), FreeImage_GetLine(a)) !=
            0)
            return false;
    return true;
}

} // namespace loadertest
