// Files crafted against the checks of the formats beside JPEG and OpenEXR:
// PNG image data, WebP bitstreams, PCX, SGI, CUT and BMP runs, Photoshop
// packed rows and camera sensors in lossless JPEG that meet their coding's
// floor but do not hold their picture, each with valid twins that must open
// as the image library opens them.

#include "camerafixture.h"
#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/files/pngencoder.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/psdcheck.h"

#include <QFile>

#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace loadertest;

namespace {

constexpr unsigned long long kMaxPixels = CLoadThread::kMaxPixels;

bool checked(const QString& file, FREE_IMAGE_FORMAT fif)
{
    return FrameHeaderLoadable(QFile::encodeName(file).constData(), fif, kMaxPixels);
}

// `n` bytes of the value v as runs of up to `most`, each its count byte
// (`count(bytes)`) and the value: the run-length codings' common form.
template <class Count>
QByteArray runsOf(unsigned n, unsigned v, unsigned most, Count count)
{
    QByteArray out;
    for (unsigned left = n; left > 0;) {
        const unsigned take = std::min(left, most);
        out += count(take);
        out += char(v);
        left -= take;
    }
    return out;
}

// A crafted file whose verdict is the image library's: its own read holds
// the picture exactly where the check passes the file, and the loader then
// opens it as the library does.
void expectTheLibrarysVerdict(const QString& file, FREE_IMAGE_FORMAT fif, const QByteArray& bytes, bool holds)
{
    ASSERT_TRUE(writeFile(file, bytes));
    FIBITMAP* own = FreeImage_Load(fif, QFile::encodeName(file).constData(), 0);
    EXPECT_EQ(own != nullptr, holds) << "the image library's own read";
    if (own)
        FreeImage_Unload(own);
    EXPECT_EQ(checked(file, fif), holds);
    if (holds)
        expectOpensAsTheLibraryOpensIt(file, fif);
}

// Crafted files (each written to `file` in turn) that pass the check
// exactly where they are declared to load; one that does opens as the image
// library opens it.
template <size_t N>
void expectCheckedAsDeclared(const QString& file, FREE_IMAGE_FORMAT fif, const SDeclared (&cases)[N])
{
    for (const SDeclared& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(checked(file, fif), c.loads);
        if (c.loads)
            expectOpensAsTheLibraryOpensIt(file, fif);
    }
}

// ---- PNG

// The filtered rows (filter byte 0) of a grey 8-bit w x h picture of eight
// levels scattered, or of an interlaced one's seven passes.
QByteArray greyRows(unsigned w, unsigned h, bool interlaced = false)
{
    static constexpr unsigned kPass[8][4] = {{0, 0, 1, 1}, {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                             {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray rows;
    for (int pass = interlaced ? 1 : 0; pass < (interlaced ? 8 : 1); ++pass) {
        const unsigned* p = kPass[pass]; // x, y, step across, down (the first: not interlaced)
        const unsigned pw = w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0;
        for (unsigned y = p[1]; pw > 0 && y < h; y += p[3]) {
            rows += '\0';
            for (unsigned x = 0; x < pw; ++x)
                rows += char(((p[0] + x * p[2]) * 7919u + y * 104729u) * 2654435761u >> 29 << 3);
        }
    }
    return rows;
}

// A grey 8-bit PNG of w x h whose image data `data` stand in IDAT chunks
// of `chunk` bytes each (the last one shorter).
QByteArray greyPng(unsigned w, unsigned h, const QByteArray& data, int chunk = 1 << 20, bool interlaced = false)
{
    QByteArray png = pngHead(w, h, 8, 0);
    if (interlaced) {
        png[8 + 8 + 12] = 1;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData()) + 12, 17));
        png.chop(4);
        appendBe32(png, crc);
    }
    for (qsizetype at = 0; at < data.size() || at == 0; at += chunk)
        appendPngChunk(png, "IDAT", data.mid(at, chunk));
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

// A PNG's image data are inflated, chunk by chunk through a window, before
// the image library takes the picture: data that meet deflate's floor but
// fail libpng's read (filler, a stream cut, ended early or damaged, a CRC
// wrong, image data chunks apart) are refused; every file libpng reads
// whole opens as before.
TEST_F(LoaderTest, PngImageDataAreInflatedBeforeThePictureIsTaken)
{
    constexpr unsigned w = 640, h = 520;
    const QByteArray rows = greyRows(w, h);
    const QByteArray whole = zlibOf(rows);
    QByteArray badCrc = greyPng(w, h, whole, 4096);
    badCrc[badCrc.indexOf("IDAT") + 4 + 4096 + 1] ^= 0x10; // the first chunk's CRC
    QByteArray apart = greyPng(w, h, whole, 4096);
    {
        QByteArray text;
        appendPngChunk(text, "tEXt", QByteArray("Comment\0x", 9));
        apart.insert(apart.indexOf("IDAT") + 4 + 4096 + 4, text); // after the first image data chunk
    }
    const SDeclared cases[] = {
        {"whole, one chunk", greyPng(w, h, whole), true},
        {"whole, chunks of 100 bytes", greyPng(w, h, whole, 100), true},
        {"whole, data after the rows", greyPng(w, h, zlibOf(rows + QByteArray(5000, '\7'))), true},
        {"interlaced", greyPng(w, h, zlibOf(greyRows(w, h, true)), 8192, true), true},
        {"filler after a zlib header", greyPng(w, h, QByteArray("\x78\x9C", 2) + filler(whole.size())), false},
        {"half the rows, then filler",
         greyPng(w, h, zlibOf(rows.left(rows.size() / 2), false) + filler(whole.size())), false},
        {"the stream ends before the last row", greyPng(w, h, zlibOf(rows.left(rows.size() - 2)) + filler(600)),
         false},
        {"rows of a picture not interlaced declared interlaced", greyPng(w, h, whole, 8192, true), false},
        {"a chunk's CRC wrong", badCrc, false},
        {"another chunk between the image data", apart, false},
        {"cut inside its last image data", greyPng(w, h, whole).left(33 + 8 + whole.size() - 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheLibrarysVerdict(path("crafted.png"), FIF_PNG, c.bytes, c.loads);
    }
    // Pictures the image library writes: RGB, 16-bit RGB, a palette.
    FIBITMAP* rgb = rgb8(600, 520, [](int x, int y) { return unsigned(x * 0x10203 + y * 0x30201); });
    FIBITMAP* deep = FreeImage_ConvertToType(rgb, FIT_RGB16);
    FIBITMAP* palette = FreeImage_ConvertTo8Bits(rgb);
    for (FIBITMAP* b : {rgb, deep, palette}) {
        const QString file = path("written.png");
        ASSERT_TRUE(save(b, FIF_PNG, file));
        EXPECT_TRUE(checked(file, FIF_PNG));
        expectOpensAsTheLibraryOpensIt(file, FIF_PNG);
    }
    // The program's own writer: pieces of a few rows deflated on four
    // threads into one stream, an image data chunk each.
    {
        std::vector<uint16_t> samples(size_t(600) * 520 * 3);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t(i * 2654435761u >> 16);
        PngEncoder::SetPieceBytesForTesting(600 * 6 * 3);
        QByteArray written;
        const PngEncoder::SImage image{reinterpret_cast<const uint8_t*>(samples.data()), 600 * 6, 600, 520};
        ASSERT_TRUE(PngEncoder::WriteRgb16(image, {}, 1, 4, [&](const char* b, size_t n) {
            written.append(b, qsizetype(n));
            return true;
        }));
        PngEncoder::SetPieceBytesForTesting(0);
        expectTheLibrarysVerdict(path("pieces.png"), FIF_PNG, written, true);
    }
    // 23000 x 23000 grey pixels in 520 KB of filler, at deflate's floor
    // (3 CPU seconds and 527 MB before libpng failed), and its rows of
    // zeros whole for the first thousand rows, then filler.
    const qsizetype floor = qsizetype(23000.0 * 23001.0 / 1032.0) + 1000;
    expectRefusedWithoutThePicture(path("filler.png"),
                                   greyPng(23000, 23000, QByteArray("\x78\x9C", 2) + filler(floor), 65536));
    expectRefusedWithoutThePicture(
        path("rows_then_filler.png"),
        greyPng(23000, 23000, zlibOf(QByteArray(23001 * 1000, '\0'), false) + filler(floor), 65536));
}

// ---- WebP

namespace {

// A w x h picture of a pattern in RGBA (alpha a gradient where `alpha`).
std::vector<uint8_t> rgbaPattern(int w, int h, bool alpha)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            q[0] = uint8_t(x * 3 + y);
            q[1] = uint8_t(y * 2);
            q[2] = uint8_t((x ^ y) & 0xF0);
            q[3] = alpha ? uint8_t(x + y) : 255;
        }
    return p;
}

QByteArray webpOf(int w, int h, bool alpha, bool lossless)
{
    const std::vector<uint8_t> p = rgbaPattern(w, h, alpha);
    uint8_t* out = nullptr;
    size_t n = 0;
    if (alpha)
        n = lossless ? WebPEncodeLosslessRGBA(p.data(), w, h, w * 4, &out)
                     : WebPEncodeRGBA(p.data(), w, h, w * 4, 80, &out);
    else {
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < p.size(); i += 4)
            rgb.insert(rgb.end(), {p[i], p[i + 1], p[i + 2]});
        n = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                     : WebPEncodeRGB(rgb.data(), w, h, w * 3, 80, &out);
    }
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return bytes;
}

// The offset of the chunk `fourcc` of a WebP file (after the RIFF header).
qsizetype webpChunk(const QByteArray& f, const char* fourcc)
{
    for (qsizetype at = 12; at + 8 <= f.size();) {
        if (f.mid(at, 4) == QByteArray(fourcc, 4))
            return at;
        const quint32 size = quint32(uchar(f[at + 4])) | quint32(uchar(f[at + 5])) << 8 |
                             quint32(uchar(f[at + 6])) << 16 | quint32(uchar(f[at + 7])) << 24;
        at += 8 + qsizetype(size) + (size & 1);
    }
    return -1;
}

// The file with the chunk `fourcc`'s data from `from` on made filler.
QByteArray webpChunkFilled(QByteArray f, const char* fourcc, qsizetype from)
{
    const qsizetype at = webpChunk(f, fourcc);
    if (at < 0)
        return {};
    const qsizetype size =
        qsizetype(uchar(f[at + 4])) | qsizetype(uchar(f[at + 5])) << 8 | qsizetype(uchar(f[at + 6])) << 16;
    f.replace(at + 8 + from, size - from, filler(size - from, 7));
    return f;
}

// A lossy key frame of w x h whose partitions are `data`, in a simple file.
QByteArray lossyWebpOf(unsigned w, unsigned h, const QByteArray& data)
{
    QByteArray vp8;
    const quint32 tag = (1u << 4) | (quint32(data.size() / 2) << 5); // shown, first partition half the data
    putLe(vp8, tag, 3);
    vp8 += QByteArray("\x9D\x01\x2A", 3);
    putLe(vp8, w, 2);
    putLe(vp8, h, 2);
    vp8 += data;
    if (vp8.size() & 1)
        vp8 += '\0';
    QByteArray f("RIFF");
    putLe(f, quint64(4 + 8 + vp8.size()), 4);
    f += "WEBPVP8 ";
    putLe(f, quint64(vp8.size()), 4);
    return f + vp8;
}

} // namespace

// A WebP file's picture is decoded by libwebp before the image library
// takes it (a lossy one into its last rows, a lossless one followed code by
// code without its pixels): filler at the lossy coding's floor, a lossless
// bitstream of filler, a damaged alpha plane are refused; libwebp's own
// files open as before.
TEST_F(LoaderTest, WebpPicturesAreDecodedBeforeThePictureIsTaken)
{
    const struct {
        const char* name;
        bool alpha, lossless;
    } kinds[] = {{"lossy", false, false}, {"lossy with alpha", true, false}, {"lossless", false, true},
                 {"lossless with alpha", true, true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const QByteArray valid = webpOf(640, 520, k.alpha, k.lossless);
        ASSERT_FALSE(valid.isEmpty());
        const QString file = path("crafted.webp");
        expectTheLibrarysVerdict(file, FIF_WEBP, valid, true);
        // The file cut; a lossless bitstream filler after its first bytes,
        // a lossy one of filler at its coding's floor (a bit a macroblock),
        // a lossy one's alpha plane filler after its header byte.
        std::vector<std::pair<const char*, QByteArray>> damaged = {
            {"cut", valid.left(valid.size() * 2 / 3)},
            {"bitstream filler", k.lossless ? webpChunkFilled(valid, "VP8L", 20) : lossyWebpOf(640, 520, filler(200))},
        };
        if (k.alpha && !k.lossless)
            damaged.emplace_back("alpha plane filler", webpChunkFilled(valid, "ALPH", 1));
        for (const auto& [name, bytes] : damaged) {
            SCOPED_TRACE(name);
            ASSERT_FALSE(bytes.isEmpty());
            expectTheLibrarysVerdict(file, FIF_WEBP, bytes, false);
        }
    }
    // 16383 x 16383 pixels in 140 KB of filler, at the lossy coding's
    // floor: 12.7 CPU seconds and 790 MB before libwebp failed.
    expectRefusedWithoutThePicture(path("filler.webp"), lossyWebpOf(16383, 16383, filler(140000, 3)));
}

// ---- PCX

namespace {

// A run-length coded PCX of w x h pixels of 8 bits, one plane, lines of
// `line` bytes (the width, even), its data `data`.
QByteArray pcxOf(unsigned w, unsigned h, const QByteArray& data, unsigned line = 0)
{
    QByteArray f;
    f += char(0x0A);
    f += char(5);
    f += char(1);
    f += char(8);
    for (unsigned v : {0u, 0u, w - 1, h - 1, 72u, 72u})
        putLe(f, v, 2);
    f += QByteArray(48 + 1, '\0'); // the 16-colour palette, a reserved byte
    f += char(1);                  // planes
    putLe(f, line ? line : (w + 1) & ~1u, 2);
    putLe(f, 1, 2);
    f += QByteArray(128 - f.size(), '\0');
    return f + data;
}

// A line of `n` bytes of the value v as runs of up to `run` (1..63; 0: the
// runs of 256 a count of 0 gives) bytes.
QByteArray pcxLine(unsigned n, unsigned v, unsigned run)
{
    return runsOf(n, v, run == 0 ? 256u : run, [run](unsigned take) { return char(0xC0 | (run == 0 ? 0 : take)); });
}

} // namespace

// A run-length coded PCX file's runs are walked as the image library reads
// them (a run cut at its line's end, a count of 0 a run of 256); one whose
// runs fill fewer than three quarters of its lines is refused (the library
// opened it with the rest black), one cut later opens as a cut file does.
TEST_F(LoaderTest, PcxRunsMustFillMostOfTheirLines)
{
    constexpr unsigned w = 640, h = 520;
    QByteArray lines, zeroCounts, literal;
    for (unsigned y = 0; y < h; ++y) {
        lines += pcxLine(w, y & 0x3F, 63);
        zeroCounts += pcxLine(w, y & 0x3F, 0);
        literal += QByteArray(int(w), char(y & 0x3F));
    }
    // Runs of 63 in lines of 64 bytes, a pair a line as the stream goes
    // (each line takes two runs, the second cut to a byte): the runs give
    // more than the picture, the lines half of it.
    QByteArray uncut;
    for (unsigned i = 0; i < h; ++i)
        uncut += QByteArray("\xFF\x21", 2);
    const SDeclared cases[] = {
        {"runs of 63", pcxOf(w, h, lines), true},
        {"runs of 256", pcxOf(w, h, zeroCounts), true},
        {"bytes as they are", pcxOf(w, h, literal), true},
        {"cut after four fifths of its lines", pcxOf(w, h, lines.left(lines.size() * 4 / 5)), true},
        {"cut after half its lines", pcxOf(w, h, lines.left(lines.size() / 2)), false},
        {"runs past their line's end", pcxOf(64, h, uncut, 64), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("crafted.pcx");
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(checked(file, FIF_PCX), c.loads);
        if (c.loads)
            expectOpensAsTheLibraryOpensIt(file, FIF_PCX);
    }
    // 23000 x 23000 pixels in 16.5 MB of single bytes (3 % of its lines):
    // opened, after 2.7 CPU seconds and 527 MB.
    expectRefusedWithoutThePicture(path("short.pcx"), pcxOf(23000, 23000, QByteArray(23000 * 23000 / 32 + 1000, '\0')));
}

// ---- Photoshop

namespace {

// A Photoshop file of three 8-bit channels, w x h, whose every row is
// packed as `row(channel, y)` (PackBits).
template <class Row>
QByteArray psdPacked(quint32 w, quint32 h, Row row)
{
    QByteArray f = psdDeclaring(w, h, 0);
    f[f.size() - 1] = 1; // RLE
    QByteArray counts, rows;
    for (int c = 0; c < 3; ++c)
        for (quint32 y = 0; y < h; ++y) {
            const QByteArray r = row(c, y);
            putBe(counts, quint64(r.size()), 2);
            rows += r;
        }
    return f + counts + rows;
}

// `n` bytes of the value v packed in runs of up to 128.
QByteArray packedRun(unsigned n, unsigned v)
{
    return runsOf(n, v, 128, [](unsigned take) { return char(257 - take); });
}

} // namespace

// A Photoshop file's packed rows must fill most of the picture (three
// quarters): rows that unpack short leave the rest of the bitmap empty,
// which the image library takes whole first (rows of two bytes made a
// 138 KB file of 23000 x 23000 pixels that opened, after 16 CPU seconds and
// 1.5 GB, as a picture of nothing).
TEST_F(LoaderTest, PhotoshopPackedRowsMustFillMostOfThePicture)
{
    constexpr quint32 w = 640, h = 520;
    const struct {
        const char* name;
        unsigned fill; // bytes each row unpacks to
        bool holds;
    } cases[] = {
        {"whole rows", w, true},
        {"rows of four fifths", w * 4 / 5, true},
        {"rows of two thirds", w * 2 / 3, false},
        {"rows of 128 bytes", 128, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes =
            psdPacked(w, h, [&](int channel, quint32 y) { return packedRun(c.fill, unsigned(channel * 60 + y)); });
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        EXPECT_EQ(PsdBytesSafeForFreeImage(data, size_t(bytes.size()), kMaxPixels), c.holds);
        if (c.fill == w) {
            const QString file = path("whole.psd");
            ASSERT_TRUE(writeFile(file, bytes));
            expectOpensAsTheLibraryOpensIt(file, FIF_PSD);
        }
    }
    expectRefusedWithoutThePicture(path("short_rows.psd"),
                                   psdPacked(23000, 23000, [](int, quint32) { return packedRun(128, 0); }));
}

// ---- Radiance

namespace {

// One run-length coded scanline of w pixels whose channels are `channel(c)`
// (coded bytes after the mark).
template <class Channel>
QByteArray radianceScanline(unsigned w, Channel channel)
{
    QByteArray line;
    line.append(char(2)).append(char(2)).append(char(w >> 8)).append(char(w & 0xFF));
    for (int c = 0; c < 4; ++c)
        line += channel(c);
    return line;
}

// w bytes of one value as runs of up to 127, or as copies of up to 128.
QByteArray radianceChannel(unsigned w, unsigned v, bool copies)
{
    if (!copies)
        return runsOf(w, v, 127, [](unsigned take) { return char(128 + take); });
    QByteArray out;
    for (unsigned left = w; left > 0; left -= std::min(left, 128u))
        out += char(std::min(left, 128u)) + QByteArray(int(std::min(left, 128u)), char(v));
    return out;
}

} // namespace

// A Radiance file's scanlines are walked as the image library reads them
// before it takes the picture: runs of filler at the coding's floor, a
// run or copy past its channel's end, a mark of another width, a file
// that ends before its last scanline are refused; files the library
// reads whole (its own, runs, copies, a picture read flat after a
// scanline without the mark) open as before.
TEST_F(LoaderTest, RadianceScanlinesAreWalkedAsTheImageLibraryReadsThem)
{
    constexpr unsigned w = 640, h = 520;
    const auto line = [&](bool copies) {
        return radianceScanline(w, [&](int c) { return radianceChannel(w, unsigned(60 + 40 * c), copies); });
    };
    const QByteArray runs = line(false).repeated(h), copies = line(true).repeated(h);
    QByteArray pastItsEnd = line(false);
    pastItsEnd[4 + 2 * 5] = char(128 + 127); // the first channel's sixth run: 5 x 127 + 127 > 640
    QByteArray wrongWidth = line(false);
    wrongWidth[3] = char((w + 1) & 0xFF);
    QByteArray zeroCopy = line(true);
    zeroCopy[4] = 0;
    const struct {
        const char* name;
        QByteArray pixels;
        bool holds;
    } cases[] = {
        {"runs", runs, true},
        {"copies", copies, true},
        {"half runs, then the rest flat", line(false).repeated(h / 2) + QByteArray(int(4 * w * (h - h / 2)), '\x40'),
         true},
        {"flat", QByteArray(int(4 * w * h), '\x40'), true},
        {"flat, cut", QByteArray(int(4 * w * h - 4), '\x40'), false},
        {"cut in its last scanline", runs.left(runs.size() - 3), false},
        {"a run past its channel's end", line(false).repeated(h - 1) + pastItsEnd, false},
        {"a mark of another width", line(false).repeated(h - 1) + wrongWidth, false},
        {"a copy of no bytes", zeroCopy + copies, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheLibrarysVerdict(path("crafted.hdr"), FIF_HDR, radianceDeclaring(w, h, c.pixels), c.holds);
    }
    // The image library's own file.
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, 600, 520);
    for (unsigned y = 0; y < 520; ++y) {
        FIRGBF* row = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(b, int(y)));
        for (unsigned x = 0; x < 600; ++x)
            row[x] = FIRGBF{float(x) / 600.0f, float(y) / 520.0f, float((x * y) % 97) / 10.0f};
    }
    const QString file = path("written.hdr");
    ASSERT_TRUE(save(b, FIF_HDR, file));
    EXPECT_TRUE(checked(file, FIF_HDR));
    expectOpensAsTheLibraryOpensIt(file, FIF_HDR);
    // 8000 x 8000 pixels in runs of filler after the first scanline's
    // mark, at the coding's floor: 3.7 CPU seconds and 755 MB.
    QByteArray mark;
    mark.append(char(2)).append(char(2)).append(char(8000 >> 8)).append(char(8000 & 0xFF));
    expectRefusedWithoutThePicture(path("filler.hdr"),
                                   radianceDeclaring(8000, 8000, mark + filler(4 * 8000 * 8000 / 63 + 1000, 5)));
}

// ---- SGI

namespace {

// A run-length coded SGI file of w x h pixels of `channels` bytes, whose
// table gives row r (every channel's, the first channel's rows first) at
// the offset `offset(r, where the rows' data start)`; `data` follows the
// table.
template <class Offset>
QByteArray sgiOf(unsigned w, unsigned h, unsigned channels, const QByteArray& data, Offset offset)
{
    QByteArray f;
    putBe(f, 474, 2);
    f.append(char(1)).append(char(1)); // run-length coded, a byte a sample
    putBe(f, channels > 1 ? 3 : 2, 2);
    putBe(f, w, 2);
    putBe(f, h, 2);
    putBe(f, channels, 2);
    putBe(f, 0, 4);
    putBe(f, 255, 4);
    f += QByteArray(512 - f.size(), '\0');
    const unsigned rows = h * channels;
    const quint64 start = 512 + 8ull * rows;
    for (unsigned r = 0; r < rows; ++r)
        putBe(f, offset(r, start), 4);
    for (unsigned r = 0; r < rows; ++r)
        putBe(f, 0, 4); // the lengths, which the image library does not read
    return f + data;
}

} // namespace

// A run-length coded SGI file's rows are walked as the image library reads
// them (from each row's offset, bytes of 0 skipped, a count of 128 copying
// to the row's end) before it takes the picture: a table or rows that run
// past the end of the file are refused; rows the library reads whole open.
TEST_F(LoaderTest, SgiRowsAreWalkedAsTheImageLibraryReadsThem)
{
    constexpr unsigned w = 640, h = 520, channels = 3;
    const QByteArray runs = runsOf(w, 0x55, 127, [](unsigned take) { return char(take); }) + '\0';
    QByteArray copies;
    for (unsigned left = w; left > 0; left -= std::min(left, 127u))
        copies += char(0x80 | std::min(left, 127u)) + filler(std::min(left, 127u), left);
    const QByteArray toTheEnd = '\x80' + filler(w, 9);
    const auto each = [](qsizetype length) {
        return [length](unsigned r, quint64 start) { return start + quint64(r) * quint64(length); };
    };
    const auto shared = [](unsigned, quint64 start) { return start; };
    const unsigned rows = h * channels;
    const SDeclared cases[] = {
        {"runs", sgiOf(w, h, channels, runs.repeated(rows), each(runs.size())), true},
        {"copies", sgiOf(w, h, channels, copies.repeated(rows), each(copies.size())), true},
        {"copies to the row's end", sgiOf(w, h, channels, toTheEnd.repeated(rows), each(toTheEnd.size())), true},
        {"rows of zeros between their runs",
         sgiOf(w, h, channels, (QByteArray(7, '\0') + runs).repeated(rows), each(runs.size() + 7)), true},
        {"the last row cut", sgiOf(w, h, channels, copies.repeated(rows).chopped(5), each(copies.size())), false},
        {"a row past the end", sgiOf(w, h, channels, runs.repeated(rows), [&](unsigned r, quint64 start) {
             return r == rows / 2 ? start + quint64(runs.size()) * rows : start + quint64(r) * runs.size();
         }), false},
        {"zeros to the end", sgiOf(w, h, channels, QByteArray(int(runs.size()) * int(rows), '\0'), shared), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheLibrarysVerdict(path("crafted.sgi"), FIF_SGI, c.bytes, c.loads);
    }
    // 8000 x 8000 pixels of three channels in 3.1 MB of zeros, every row at
    // the file's start, at the coding's floor: 1.1 CPU seconds and 206 MB
    // before the library failed.
    expectRefusedWithoutThePicture(path("zeros.sgi"), sgiOf(8000, 8000, 3, QByteArray(3 * 8000 * 8000 / 63 + 65536, '\0'),
                                                            [](unsigned, quint64) { return quint64(0); }));
}

// ---- DNG in lossless JPEG

namespace {

// A lossless JPEG stream of w x h 16-bit samples of `components`
// components, interleaved (w x components samples a row), each predicted
// by the one to its left of its component, a row's first by the one above
// it; their differences' bit counts (0 to 16) coded in five bits each:
// every code but 11111 defined. `values(i, y)` gives sample i of row y.
template <class Values>
QByteArray losslessJpeg(unsigned w, unsigned h, Values values, unsigned components = 1)
{
    QByteArray out("\xFF\xD8\xFF\xC4\x00\x24\x00", 7);
    for (int len = 1; len <= 16; ++len)
        out += char(len == 5 ? 17 : 0);
    for (int v = 0; v <= 16; ++v)
        out += char(v);
    out += "\xFF\xC3";
    putBe(out, 8 + 3 * components, 2);
    out += '\x10';
    putBe(out, h, 2);
    putBe(out, w, 2);
    out += char(components);
    for (unsigned c = 1; c <= components; ++c)
        out += char(c) + QByteArray("\x11\x00", 2);
    out += "\xFF\xDA";
    putBe(out, 6 + 2 * components, 2);
    out += char(components);
    for (unsigned c = 1; c <= components; ++c)
        out += char(c) + QByteArray(1, '\0');
    out += QByteArray("\x01\x00\x00", 3);
    quint64 bits = 0;
    unsigned count = 0;
    const auto put = [&](quint32 v, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            bits = bits << 1 | (v >> i & 1);
            if (++count == 8) {
                out += char(bits);
                if (uchar(bits) == 0xFF)
                    out += '\0';
                bits = count = 0;
            }
        }
    };
    const unsigned samples = w * components;
    std::vector<int> row(samples), last(samples);
    for (unsigned y = 0; y < h; ++y, std::swap(row, last))
        for (unsigned i = 0; i < samples; ++i) {
            row[i] = values(i, y);
            const int d = row[i] - (i >= components ? row[i - components] : y > 0 ? last[i] : 32768);
            unsigned n = 0;
            while ((std::abs(d) >> n) != 0)
                ++n;
            put(n, 5);
            put(quint32(d < 0 ? d + (1 << n) - 1 : d), n);
        }
    while (count != 0)
        put(1, 1);
    return out + QByteArray("\xFF\xD9", 2);
}

// A DNG file of a w x h colour-filter sensor of 16-bit samples in lossless
// JPEG, one strip of `data` after the directory (its byte count `count`,
// where given).
QByteArray losslessDng(quint32 w, quint32 h, const QByteArray& data, quint32 count = 0)
{
    return tiffOf({{254, 4, 1, 0}, {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 16}, {259, 3, 1, 7},
                   {262, 3, 1, 32803}, {271, 2, 4, 0x636241}, {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 4, 1, h},
                   {279, 4, 1, count ? count : quint32(data.size())}, {0x828D, 3, 2, 0x20002},
                   {0x828E, 1, 4, 0x02010100},
                   {0xC612, 1, 4, 0x00000401}},
                  273, data);
}

} // namespace

// A DNG sensor in lossless JPEG is walked code by code before the camera
// library takes the picture: that library leaves a piece without its
// start-of-image marker black and reads past a piece's data as zeros, so a
// piece of zeros or filler, a stream cut short, a code no table defines or
// a frame smaller than the sensor is refused; a whole stream opens as the
// library opens it.
TEST_F(LoaderTest, LosslessJpegSensorsAreWalkedBeforeThePictureIsTaken)
{
    constexpr unsigned w = 256, h = 192;
    const auto ramp = [](unsigned x, unsigned y) { return int(4096 + 37 * x + 11 * y + (x * y) % 97); };
    const QByteArray whole = losslessJpeg(w, h, ramp);
    const qsizetype data = whole.indexOf(QByteArray("\xFF\xDA", 2)) + 10;
    // 24 bits of 1 (each byte stuffed): a code of 11111 among them.
    const QByteArray undefined = whole.left(data + 100) + QByteArray("\xFF\0\xFF\0\xFF\0", 6) + whole.mid(data + 100);
    const SDeclared cases[] = {
        {"whole", losslessDng(w, h, whole), true},
        {"zeros", losslessDng(w, h, QByteArray(whole.size(), '\0')), false},
        {"the stream's header, then filler", losslessDng(w, h, whole.left(data) + filler(whole.size() - data)), false},
        {"the stream cut short", losslessDng(w, h, whole.left(data + (whole.size() - data) / 2)), false},
        {"a code no table defines", losslessDng(w, h, undefined), false},
        {"a frame of half the rows", losslessDng(w, h, losslessJpeg(w, h / 2, ramp) + QByteArray(whole.size(), '\0')),
         false},
    };
    expectCheckedAsDeclared(path("sensor.dng"), FIF_RAW, cases);
    // 8000 x 8000 samples in 8 MB of zeros, at the coding's floor: the
    // camera library opened a black picture after 25 CPU seconds and 1 GB.
    expectRefusedWithoutThePicture(path("zeros.dng"), losslessDng(8000, 8000, QByteArray(8000 * 8000 / 8 + 1024, '\0')));
}

// ---- Canon CR2

namespace {

// A little-endian directory of `entries` at the end of `f`, `next` the
// offset of the next; its offset.
quint32 putDirectory(QByteArray& f, const std::vector<STiffEntry>& entries, quint32 next = 0)
{
    const quint32 at = quint32(f.size());
    putLe(f, entries.size(), 2);
    for (const STiffEntry& e : entries) {
        putLe(f, e.tag, 2);
        putLe(f, e.type, 2);
        putLe(f, e.count, 4);
        putLe(f, e.value, 4);
    }
    putLe(f, next, 4);
    return at;
}

// A CR2 file (the camera maker's signature after the 4-byte `head`, a TIFF
// header of any mark) whose sensor `stream` is the one strip of the first
// directory or of a sub-directory `depth` levels below it. Where `first` is
// given, the sensor's directory gives its strip twice: `first`, then `stream`.
QByteArray cr2Of(const QByteArray& stream, unsigned depth = 0, const QByteArray& head = QByteArray("II*\0", 4),
                 const QByteArray& first = {})
{
    // The header, the maker, the directories (the sensor's first, the
    // first directory last), then the strips.
    const quint32 make = 16, sensorEntries = first.isEmpty() ? 3 : 4;
    const quint32 directories = (2 + 12 * sensorEntries + 4) + 18 * (depth ? depth - 1 : 0) + (depth ? 30 : 12);
    const quint32 firstAt = make + 6 + directories, streamAt = firstAt + quint32(first.size());
    QByteArray f = head;
    putLe(f, make + 6 + directories - (depth ? 30 : 2 + 12 * (sensorEntries + 1) + 4), 4);
    f += QByteArray("CR\x02\0\0\0\0\0", 8) + QByteArray("Canon", 6);
    const auto directory = [&](const std::vector<STiffEntry>& entries) { return putDirectory(f, entries); };
    std::vector<STiffEntry> sensor{{259, 3, 1, 6}};
    if (!first.isEmpty())
        sensor.push_back({273, 4, 1, firstAt});
    sensor.push_back({273, 4, 1, streamAt});
    sensor.push_back({279, 4, 1, quint32(stream.size())});
    if (depth) {
        quint32 below = directory(sensor);
        for (unsigned level = 1; level < depth; ++level)
            below = directory({{330, 4, 1, below}});
        directory({{271, 2, 6, make}, {330, 4, 1, below}});
    } else {
        sensor.insert(sensor.begin() + 1, {271, 2, 6, make});
        directory(sensor);
    }
    return f + first + stream;
}

// A CR2 file of a chain of `count` directories: the first's strip
// `stream`, the last's `last`, those between of the maker's name alone.
QByteArray cr2ChainOf(const QByteArray& stream, unsigned count, const QByteArray& last)
{
    const quint32 make = 16, firstBytes = 2 + 12 * 4 + 4, lastBytes = 2 + 12 * 3 + 4;
    const quint32 streamAt = make + 6 + firstBytes + 18 * (count - 2) + lastBytes;
    QByteArray f("II*\0", 4);
    putLe(f, make + 6, 4);
    f += QByteArray("CR\x02\0\0\0\0\0", 8) + QByteArray("Canon", 6);
    putDirectory(f, {{259, 3, 1, 6}, {271, 2, 6, make}, {273, 4, 1, streamAt}, {279, 4, 1, quint32(stream.size())}},
              make + 6 + firstBytes);
    for (unsigned i = 0; i + 2 < count; ++i)
        putDirectory(f, {{305, 2, 6, make}}, quint32(f.size()) + 18);
    putDirectory(f, {{259, 3, 1, 6}, {273, 4, 1, streamAt + quint32(stream.size())}, {279, 4, 1, quint32(last.size())}}, 0);
    return f + stream + last;
}

// A lossless JPEG stream declaring 6000 x 4000 samples whose data end at a
// marker after 47 KB (the JPEG coding's floor), zeros after it to the
// coding's floor of the file.
QByteArray sliverStream()
{
    QByteArray sliver = losslessJpeg(3000, 1, [](unsigned, unsigned) { return 32768; }, 2);
    sliver = sliver.left(sliver.indexOf(QByteArray("\xFF\xDA", 2)) + 12);
    const qsizetype frame = sliver.indexOf(QByteArray("\xFF\xC3", 2));
    sliver[frame + 5] = char(4000 >> 8);
    sliver[frame + 6] = char(4000 & 0xFF);
    return sliver + QByteArray(6000 * 4000 / 512 + 64, '\0') + QByteArray("\xFF\xD9", 2) +
           QByteArray(6000 * 4000 / 8, '\0');
}

} // namespace

// A camera file's sensor in lossless JPEG, in a strip of a TIFF structure
// (Canon's CR2), is walked code by code before the camera library takes the
// picture, as that library reads it: on past the strip, to the end of the
// file, zeros past a marker. A stream whose data end at a marker early (the
// library opens it black below), are cut, or are filler is refused; a whole
// stream opens as the library opens it.
TEST_F(LoaderTest, CameraLosslessJpegSensorsAreWalkedAsTheCameraLibraryReadsThem)
{
    constexpr unsigned w = 320, h = 520; // two components: 640 x 520 samples
    const auto ramp = [](unsigned i, unsigned y) { return int(4096 + 37 * i + 11 * y + (i * y) % 97); };
    const QByteArray whole = losslessJpeg(w, h, ramp, 2);
    const qsizetype data = whole.indexOf(QByteArray("\xFF\xDA", 2)) + 12;
    const QByteArray end("\xFF\xD9", 2);
    const SDeclared cases[] = {
        {"whole", cr2Of(whole), true},
        {"a tenth of the data, then a marker", cr2Of(whole.left(data + (whole.size() - data) / 10) + end) +
                                                   QByteArray(whole.size(), '\0'), false},
        {"the data cut short", cr2Of(whole.left(data + (whole.size() - data) / 2)), false},
        {"the stream's header, then filler", cr2Of(whole.left(data) + filler(whole.size() - data)), false},
    };
    expectCheckedAsDeclared(path("sensor.cr2"), FIF_RAW, cases);
    // 6000 x 4000 samples whose stream's data end at a marker after 47 KB:
    // opened as a black picture after 17 CPU seconds and 441 MB.
    expectRefusedWithoutThePicture(path("sliver.cr2"), cr2Of(sliverStream()));
}

// The camera library takes a CR2 sensor from any directory of the chain or
// of its sub-directories at any depth (the first ten directories in all:
// a larger stream cut past them was refused, the file opens), under any
// TIFF mark, and where the sensor's directory gives its strip twice, the
// sides from the first stream's frame and the samples from the last
// stream. Each is walked where the library reads it: a stream two or four
// levels down or under another mark opens as the library opens it and is
// refused cut or filled; of a strip given twice, a whole last stream opens
// whatever the first's data (it was refused for a cut first), and a last
// stream cut or of fewer rows than the first's frame (the library leaves
// the rest black) is refused.
TEST_F(LoaderTest, CameraLosslessJpegSensorsAreWalkedInTheDirectoryTheCameraLibraryTakes)
{
    constexpr unsigned w = 320, h = 520;
    const auto ramp = [](unsigned i, unsigned y) { return int(4096 + 37 * i + 11 * y + (i * y) % 97); };
    const QByteArray whole = losslessJpeg(w, h, ramp, 2), half = losslessJpeg(w, h / 2, ramp, 2);
    const qsizetype data = whole.indexOf(QByteArray("\xFF\xDA", 2)) + 12;
    const QByteArray cut = whole.left(data + (whole.size() - data) / 2),
                     filled = whole.left(data) + filler(whole.size() - data);
    const QByteArray tiff("II*\0", 4), olympus("IIRO", 4);
    const QByteArray tall = losslessJpeg(w, 2 * h, ramp, 2), tallCut = tall.left(data + (tall.size() - data) / 2);
    const SDeclared cases[] = {
        {"two levels down, whole", cr2Of(whole, 2), true},
        {"two levels down, cut", cr2Of(cut, 2), false},
        {"four levels down, filler after the header", cr2Of(filled, 4), false},
        {"another mark, whole", cr2Of(whole, 0, olympus), true},
        {"another mark, cut", cr2Of(cut, 0, olympus), false},
        {"another mark a level down, filler after the header", cr2Of(filled, 1, olympus), false},
        {"the strip twice, both whole", cr2Of(whole, 0, tiff, whole), true},
        {"the strip twice, the first cut", cr2Of(whole, 0, tiff, cut), true},
        {"the strip twice, the last cut", cr2Of(cut, 0, tiff, whole), false},
        {"the strip twice, the last of half the rows", cr2Of(half, 0, tiff, whole), false},
        {"the strip twice a level down, the last filler", cr2Of(filled, 1, tiff, whole), false},
        // A larger stream, cut, in the chain's tenth directory (the
        // library's sensor) or its eleventh (past the ten it reads).
        {"a larger stream cut in the tenth directory", cr2ChainOf(whole, 10, tallCut), false},
        {"a larger stream cut in the eleventh directory", cr2ChainOf(whole, 11, tallCut), true},
        {"a larger stream cut in the sixteenth directory", cr2ChainOf(whole, 16, tallCut), true},
    };
    expectCheckedAsDeclared(path("sensor.cr2"), FIF_RAW, cases);
    // The same 6000 x 4000 sliver two levels down or under another mark:
    // opened as a black picture after 19 CPU seconds and 441 MB.
    expectRefusedWithoutThePicture(path("deep.cr2"), cr2Of(sliverStream(), 2));
    expectRefusedWithoutThePicture(path("marked.cr2"), cr2Of(sliverStream(), 0, olympus));
    // The strip twice: a whole flat 6000 x 4000 stream first, a stream of
    // one row of it last.
    const auto flat = [](unsigned, unsigned) { return 32768; };
    expectRefusedWithoutThePicture(path("twice.cr2"),
                                   cr2Of(losslessJpeg(3000, 1, flat, 2), 0, tiff, losslessJpeg(3000, 4000, flat, 2)));
}

// ---- WebP animations

namespace {

// A simple WebP file's picture (w x h: its alpha chunk where it has one,
// and its lossy or lossless bitstream) as the one frame of an animation.
QByteArray animationOf(const QByteArray& simple, unsigned w, unsigned h)
{
    qsizetype image = simple.size();
    for (const char* fourcc : {"ALPH", "VP8 ", "VP8L"})
        if (const qsizetype at = webpChunk(simple, fourcc); at >= 0)
            image = std::min(image, at);
    const auto chunk = [](const char* fourcc, const QByteArray& data) {
        QByteArray c(fourcc, 4);
        putLe(c, quint64(data.size()), 4);
        return c + data + (data.size() & 1 ? QByteArray(1, '\0') : QByteArray());
    };
    QByteArray canvas, frame;
    // Alpha: the extended header's flag, or a lossless bitstream's.
    const qsizetype extended = webpChunk(simple, "VP8X"), lossless = webpChunk(simple, "VP8L");
    const bool alpha = (extended >= 0 && (simple[extended + 8] & 0x10)) || (lossless >= 0 && (simple[lossless + 12] & 0x10));
    putLe(canvas, alpha ? 0x12 : 0x02, 4); // animated
    putLe(canvas, w - 1, 3);
    putLe(canvas, h - 1, 3);
    putLe(frame, 0, 6); // at 0, 0
    putLe(frame, w - 1, 3);
    putLe(frame, h - 1, 3);
    putLe(frame, 100, 4); // 100 ms, no blending
    frame += simple.mid(image);
    const QByteArray body = "WEBP" + chunk("VP8X", canvas) + chunk("ANIM", QByteArray(6, '\0')) + chunk("ANMF", frame);
    QByteArray f("RIFF");
    putLe(f, quint64(body.size()), 4);
    return f + body;
}

} // namespace

// An animation's first frame, the one the image library decodes, is decoded
// by libwebp as a picture of its own before the library takes it (a lossy
// one with its alpha chunk, a lossless one walked code by code): a frame or
// an alpha plane of filler is refused, libwebp's own frames open as the
// library opens them.
TEST_F(LoaderTest, AnAnimationsFirstFrameIsDecodedBeforeThePictureIsTaken)
{
    const QByteArray valid = webpOf(640, 520, false, false), alpha = webpOf(640, 520, true, false),
                     lossless = webpOf(640, 520, false, true), losslessAlpha = webpOf(640, 520, true, true);
    ASSERT_GE(webpChunk(alpha, "ALPH"), 0);
    const SDeclared cases[] = {
        {"lossy", valid, true},
        {"lossy, filler", webpChunkFilled(valid, "VP8 ", 20), false},
        {"lossy with alpha", alpha, true},
        {"lossy, its alpha plane filler", webpChunkFilled(alpha, "ALPH", 1), false},
        {"lossless", lossless, true},
        {"lossless with alpha", losslessAlpha, true},
        {"lossless, filler", webpChunkFilled(lossless, "VP8L", 20), false},
        {"lossless with alpha, filler", webpChunkFilled(losslessAlpha, "VP8L", 20), false},
    };
    const QString file = path("animated.webp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheLibrarysVerdict(file, FIF_WEBP, animationOf(c.bytes, 640, 520), c.loads);
    }
    // A lossless frame of 16383 x 16383 pixels in 140 KB of filler: 8 CPU
    // seconds and 790 MB before the library failed.
    QByteArray vp8l("RIFF\0\0\0\0WEBPVP8L", 16);
    putLe(vp8l, 140005, 4);
    vp8l += '\x2F';
    putLe(vp8l, 16382u | 16382u << 14, 4);
    vp8l += filler(140000, 5);
    expectRefusedWithoutThePicture(path("lossless_filler.webp"), animationOf(vp8l + '\0', 16383, 16383));
    // A frame of 16383 x 16383 pixels in 140 KB of filler, at the lossy
    // coding's floor: 3.5 CPU seconds and 800 MB before the library failed.
    expectRefusedWithoutThePicture(path("filler.webp"),
                                   animationOf(lossyWebpOf(16383, 16383, filler(140000, 3)), 16383, 16383));
}

// ---- Dr. Halo CUT

namespace {

// A CUT file of w x h pixels whose lines are `line` each (its length word
// added), or `data` as they are.
QByteArray cutOf(unsigned w, unsigned h, const QByteArray& line, const QByteArray& data = {})
{
    QByteArray f;
    putLe(f, w, 2);
    putLe(f, h, 2);
    putLe(f, 0, 2);
    if (!data.isEmpty())
        return f + data;
    QByteArray l;
    putLe(l, quint64(line.size()), 2);
    return f + (l + line).repeated(h);
}

} // namespace

// A CUT file's runs must fill three quarters of its picture when the file
// ends before them: line ends alone at the coding's floor are refused,
// runs of the whole picture open as the image library opens them.
TEST_F(LoaderTest, CutRunsMustFillMostOfThePicture)
{
    constexpr unsigned w = 640, h = 520;
    const QByteArray runs = runsOf(w, 0x5A, 127, [](unsigned take) { return char(0x80 | take); }) + QByteArray(1, '\0');
    expectTheLibrarysVerdict(path("crafted.cut"), FIF_CUT, cutOf(w, h, runs), true);
    expectTheLibrarysVerdict(path("crafted.cut"), FIF_CUT, cutOf(w, h, {}, QByteArray(int(w * h / 63 + 65536), '\0')),
                             false);
    // 23000 x 23000 pixels in 8.5 MB of line ends, at the coding's floor:
    // 3 CPU seconds and 527 MB before the library failed.
    expectRefusedWithoutThePicture(path("zeros.cut"),
                                   cutOf(23000, 23000, {}, QByteArray(23000 * 23000 / 63 + 3 * 23000 + 65536, '\0')));
}

// ---- BMP, run-length coded

namespace {

// RLE4 codes of a picture w pixels wide: `rows` rows of runs of two
// alternating values (254 pixels at most a run) between end-of-row codes,
// then `end`.
QByteArray rle4Rows(unsigned w, unsigned rows, const QByteArray& end)
{
    const QByteArray row = runsOf(w, 0x5A, 254, [](unsigned take) { return char(take); });
    QByteArray codes = (row + QByteArray(2, '\0')).repeated(int(rows));
    return codes.left(codes.size() - 2) + end;
}

QByteArray moveBy(unsigned right, unsigned down)
{
    return QByteArray("\x00\x02", 2) + char(right) + char(down);
}

} // namespace

// A run-length coded BMP's codes are walked as the image library reads
// them before it takes the picture. Its RLE8 reader fails a file that ends
// before its end-of-bitmap code, moves or ends a row below the last, starts
// a run right of a row's end or copies pixels past it; its RLE4 reader
// fills the picture as one line and fails only where the file ends before
// the picture, its end code or a move past the last row. Each file's
// verdict is the library's own.
TEST_F(LoaderTest, RunLengthBitmapCodesAreWalkedAsTheImageLibraryReadsThem)
{
    constexpr unsigned w = 640, h = 520;
    const QByteArray end("\x00\x01", 2), rowEnd(2, '\0');
    const QByteArray rows = rle8Rows(w, h, end);
    // 255 pixels as they are (and their padding): past a row of 640 from
    // column 400.
    const QByteArray copy = QByteArray("\x00\xFF", 2) + filler(255, 5) + '\0';
    const SDeclared rle8[] = {
        {"whole rows", rows, true},
        {"an end-of-bitmap code after a tenth of the rows", rle8Rows(w, h / 10, end), true},
        {"moves right within a row and down", moveBy(100, 3) + rle8Rows(w - 100, 10, {}) + end, true},
        {"moves right past the row's end, then a row's end",
         moveBy(255, 0).repeated(4) + rowEnd + rle8Rows(w, h - 1, end), true},
        {"a run at the row's end", moveBy(255, 0) + moveBy(255, 0) + moveBy(130, 0) + "\x07\x01" + rows, true},
        {"a run right of the row's end", moveBy(255, 0) + moveBy(255, 0) + moveBy(131, 0) + "\x07\x01" + rows,
         false},
        {"pixels as they are past the row's end", moveBy(255, 0) + moveBy(145, 0) + copy + rowEnd + rows, false},
        {"a move below the last row", moveBy(0, 255) + moveBy(0, 255) + moveBy(0, 10) + end, false},
        {"a row's end below the last row", rowEnd.repeated(int(h) + 1) + end, false},
        {"every row, but no end-of-bitmap code", rle8Rows(w, h, {}), false},
        {"a run cut by the end of the file", rle8Rows(w, h / 2, {}) + rowEnd + "\x07", false},
    };
    for (const auto& c : rle8) {
        SCOPED_TRACE(c.name);
        expectTheLibrarysVerdict(path("crafted.bmp"), FIF_BMP, bmpDeclaring(w, h, 8, 1, c.bytes), c.loads);
    }
    const SDeclared rle4[] = {
        {"whole rows", rle4Rows(w, h, end), true},
        {"runs filling the picture as one line, without codes between", rle4Rows(w * h, 1, {}), true},
        {"a move below the last row", rle4Rows(w, 10, {}) + moveBy(0, 255).repeated(3), true},
        {"the file ends before the picture", rle4Rows(w, h / 2, {}) + rowEnd, false},
        {"a move cut by the end of the file", rle4Rows(w, h - 1, {}) + rowEnd + QByteArray("\x00\x02\x05", 3), false},
    };
    for (const auto& c : rle4) {
        SCOPED_TRACE(c.name);
        expectTheLibrarysVerdict(path("crafted.bmp"), FIF_BMP, bmpDeclaring(w, h, 4, 2, c.bytes), c.loads);
    }
    // 23000 x 23000 pixels of moves right, then below the last row, at the
    // coding's floor: 8.5 CPU seconds and 527 MB before the library failed.
    expectRefusedWithoutThePicture(path("moves.bmp"),
                                   bmpDeclaring(23000, 23000, 8, 1,
                                                moveBy(255, 0).repeated(14000) + moveBy(0, 255).repeated(91) + end));
}

// ---- DNG in lossless JPEG with restart intervals

namespace {

// A lossless JPEG stream of w x h columns of `components` samples
// (losslessJpeg's coding) in restart intervals of `columns` columns:
// interval k's data is interval(k), each followed by its marker
// 0xFFD0 + k % 8 where `markers` holds.
template <class Interval>
QByteArray restartedLosslessJpeg(unsigned w, unsigned h, unsigned columns, Interval interval, bool markers = true,
                                 unsigned components = 1)
{
    QByteArray stream = losslessJpeg(w, 1, [](unsigned, unsigned) { return 0; }, components);
    const qsizetype frame = stream.indexOf(QByteArray("\xFF\xC3", 2)), scan = stream.indexOf(QByteArray("\xFF\xDA", 2));
    stream[frame + 5] = char(h >> 8);
    stream[frame + 6] = char(h & 0xFF);
    QByteArray out = stream.left(scan) + QByteArray("\xFF\xDD\x00\x04", 4);
    putBe(out, columns, 2);
    out += stream.mid(scan, 8 + 2 * components);
    const unsigned intervals = (w * h + columns - 1) / columns;
    for (unsigned k = 0; k < intervals; ++k) {
        out += interval(k);
        if (markers && k + 1 < intervals)
            out += QByteArray(1, '\xFF') + char(0xD0 + k % 8);
    }
    return out + QByteArray("\xFF\xD9", 2);
}

// The coded data of the samples of columns x rows at (x, y) of the picture
// `values` (x counted in samples): predicted afresh from their first, as
// after a restart.
template <class Values>
QByteArray codedData(unsigned x, unsigned y, unsigned columns, unsigned rows, Values values, unsigned components = 1)
{
    const QByteArray stream =
        losslessJpeg(columns, rows, [&](unsigned i, unsigned r) { return values(x + i, y + r); }, components);
    const qsizetype data = stream.indexOf(QByteArray("\xFF\xDA", 2)) + 8 + 2 * components;
    return stream.mid(data, stream.size() - data - 2);
}

} // namespace

// A DNG sensor in lossless JPEG with restart intervals is walked as the
// camera library reads it: that library restarts only at a row's start,
// after searching on for the next marker (bytes before it are skipped), and
// reads an interval's data that end early, or the rest of a row after a
// marker within it, as zeros. Intervals of whole rows open as the library
// opens them, filler before their markers too, and a marker past the
// strip's byte count (the library reads no count); an interval cut short,
// intervals of half a row, missing markers or intervals of filler are
// refused.
TEST_F(LoaderTest, LosslessJpegSensorsWithRestartIntervalsAreWalkedIntervalByInterval)
{
    constexpr unsigned w = 256, h = 192;
    const auto ramp = [](unsigned x, unsigned y) { return int(4096 + 37 * x + 11 * y + (x * y) % 97); };
    const auto rows = [&](unsigned n) { return [=](unsigned k) { return codedData(0, k * n, w, n, ramp); }; };
    const auto noFF = [](QByteArray bytes) { return bytes.replace('\xFF', '\x01'); };
    const auto dng = [&](unsigned columns, auto interval, bool markers = true) {
        return losslessDng(w, h, restartedLosslessJpeg(w, h, columns, interval, markers));
    };
    // The camera library reads no byte count: it finds a marker past it.
    const QByteArray fourRows =
        restartedLosslessJpeg(w, h, 4 * w, [&](unsigned k) { return rows(4)(k) + noFF(filler(1000, k + 1)); });
    const QByteArray beforeLastMarker =
        losslessDng(w, h, fourRows, quint32(fourRows.lastIndexOf(QByteArray("\xFF\xD6", 2)) - 500));
    const SDeclared cases[] = {
        {"a restart every row", dng(w, rows(1)), true},
        {"every four rows, filler before each marker",
         dng(4 * w, [&](unsigned k) { return rows(4)(k) + noFF(filler(37 + k, k + 1)); }), true},
        {"two components, every two rows (of w / 2 columns)",
         losslessDng(w, h, restartedLosslessJpeg(w / 2, h, w, [&](unsigned k) {
             return codedData(0, 2 * k, w / 2, 2, ramp, 2);
         }, true, 2)),
         true},
        {"an interval cut short",
         dng(w, [&](unsigned k) { return k == 5 ? rows(1)(k).left(rows(1)(k).size() / 2) : rows(1)(k); }), false},
        {"intervals of half a row",
         dng(w / 2, [&](unsigned k) { return codedData(k % 2 * w / 2, k / 2, w / 2, 1, ramp); }), false},
        {"the markers missing", dng(w, rows(1), false), false},
        {"intervals of filler", dng(w, [&](unsigned k) { return noFF(filler(rows(1)(k).size(), k + 1)); }), false},
        {"the byte count ending before the last marker", beforeLastMarker, true},
    };
    expectCheckedAsDeclared(path("sensor.dng"), FIF_RAW, cases);
    // 8000 x 8000 samples, a restart every row, each row 1 KB of filler and
    // its marker: the camera library opened it after 26 CPU seconds and 1 GB.
    const QString file = path("rows.dng");
    ASSERT_TRUE(writeFile(file, losslessDng(8000, 8000, restartedLosslessJpeg(8000, 8000, 8000, [&](unsigned k) {
                                               return noFF(filler(1024, k + 1));
                                           }))));
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(10), [&] {
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(10));
        return r.done && !r.bitmap && memory.GrowthMB() < 100;
    })) << "refused within 10 seconds, without the picture's memory";
}

// ---- Camera codings read past the file's end

namespace {

// A Panasonic file (RW2) of a w x h sensor in its own coding.
QByteArray panasonicOf(unsigned w, unsigned h, const QByteArray& data)
{
    return cameraFileOf(QByteArray("IIU\0", 4), {{1, 7, 4, 0x30373430}, {2, 3, 1, w}, {3, 3, 1, h}}, "Panasonic",
                        "DMC-GH4", 0x118, 0, data);
}

// A Kodak file (DCR) of a w x h sensor in Kodak's 262 coding: `data` is
// its table of strips (big-endian offsets, one for each 32 rows) and their
// coded samples.
QByteArray kodak262Of(unsigned w, unsigned h, const QByteArray& data)
{
    return sensorStripOf(QByteArray("II*\0", 4), "Kodak", "DCS Pro 14N", 12, 262, w, h, data);
}

// A Kodak file (DCR) of a w x h sensor in lossless JPEG: `data` is its
// strip.
QByteArray kodakLosslessOf(unsigned w, unsigned h, const QByteArray& data)
{
    return sensorStripOf(QByteArray("II*\0", 4), "Kodak", "DCS Pro 14N", 12, 7, w, h, data);
}

// A Sony file (ARW) of a w x h 12-bit sensor in Sony's first coding.
QByteArray sonyArwOf(unsigned w, unsigned h, const QByteArray& data)
{
    return sensorStripOf(QByteArray("II*\0", 4), "SONY", "DSLR-A100", 12, 32767, w, h, data);
}

// A Sony file (SRF) of a sensor of h rows, enciphered: the library takes its
// width (3288) from the camera's model whatever the directory says (16).
QByteArray sonySrfOf(unsigned h, const QByteArray& data)
{
    return sensorStripOf(QByteArray("II*\0", 4), "SONY", "DSC-F828", 12, 1, 16, h, data);
}

// The data of a Kodak 262 sensor of w x h (w even) whose every sample takes
// the fewest bits its tree allows: a 2-bit code of no difference on the one
// colour, a 2-bit code of a 4-bit difference (+8 and -8 by turns) on the
// other, a byte a pair.
QByteArray kodak262AtFloor(unsigned w, unsigned h)
{
    const unsigned strips = (h + 31) / 32;
    QByteArray table, coded;
    const qsizetype start = kodak262Of(w, h, {}).size() + 4 * strips;
    for (unsigned row = 0; row < h; ++row) {
        if (row % 32 == 0)
            putBe(table, quint64(start + coded.size()), 4);
        for (unsigned pair = 0; pair < w / 2; ++pair)
            coded += char(row % 2 ? (pair % 2 ? 0x5C : 0x60) : (pair % 2 ? 0x17 : 0x18));
    }
    return table + coded;
}

// A Fuji compressed file (RAF) of a w x h sensor (w a multiple of 768, h
// of 6) in strips of 768 columns: `sizes` the strips' sizes its table
// gives, `data` the strips. The camera's maker and model are in the
// preview's place (a JPEG start and its Exif block).
QByteArray fujiCompressedOf(unsigned w, unsigned h, const std::vector<quint32>& sizes, const QByteArray& data)
{
    const auto be = [](quint64 v, int bytes) {
        QByteArray b;
        putBe(b, v, bytes);
        return b;
    };
    const QByteArray exif = cameraFileOf(QByteArray("II*\0", 4), {}, "FUJIFILM", "X-T2", 273, 0, {});
    const QByteArray preview = QByteArray::fromHex("ffd8ffe1") + be(exif.size() + 8, 2) + QByteArray("Exif\0\0", 6) + exif;
    // The sensor's sides (raw and picture).
    const QByteArray sides = be(2, 4) + be(0x100, 2) + be(4, 2) + be(h, 2) + be(w, 2) + be(0x121, 2) + be(4, 2) +
                             be(h, 2) + be(w, 2);
    // The compressed sensor's header: version 1, 14-bit samples, strips
    // of 768 columns, lines of 6 rows; the strips' sizes after it.
    const unsigned strips = (w + 767) / 768;
    QByteArray sensor = be(0x4953, 2) + be(1, 1) + be(16, 1) + be(14, 1) + be(h, 2) + be(strips * 768, 2) + be(w, 2) +
                        be(768, 2) + be(strips, 1) + be((h + 5) / 6, 2);
    for (const quint32 size : sizes)
        sensor += be(size, 4);
    if (sizes.size() * 4 & 0xC)
        sensor += QByteArray(int(0x10 - (sizes.size() * 4 & 0xC)), '\0');
    QByteArray f = QByteArray("FUJIFILMCCD-RAW 0201FF129502") + QByteArray("X-T2").leftJustified(32, '\0') + "0100";
    f = f.leftJustified(160, '\0');
    const qsizetype previewAt = f.size(), sidesAt = previewAt + preview.size(), sensorAt = sidesAt + sides.size();
    f.replace(84, 8, be(previewAt, 4) + be(preview.size(), 4));
    f.replace(92, 8, be(sidesAt, 4) + be(sides.size(), 4));
    f.replace(100, 8, be(sensorAt, 4) + be(sensor.size() + data.size(), 4));
    return f + preview + sides + sensor + data;
}

} // namespace

// A camera coding the camera library reads on past the file's end without
// a failure (Panasonic's: from the bytes it read last; Nikon's Huffman
// coding and Olympus' own: from zeros, once a sample was out of range) must
// hold its sensor's samples at the fewest bits a sample of it takes (8 for
// Panasonic's, 5 for Nikon's, 6 for Olympus', 4 for Kodak's 262, 3 for
// Sony's first, 16 for Sony's enciphered one): a file under that is
// refused, one of whole data opens as the library opens it (Panasonic's 14
// samples in 16 bytes; Nikon's flat sensor of zeros, 7 bits a sample;
// Olympus' filler at 24 bits a sample; Kodak's samples at their floor;
// Sony's filler at 4 bits a sample, and 16 in the enciphered one).
TEST_F(LoaderTest, CameraCodingsReadPastTheEndMustHoldTheirSamplesAtTheirFloor)
{
    constexpr unsigned w = 1400, h = 1000;
    const auto ramp = [](unsigned i, unsigned y) { return int(2048 + 7 * i + 3 * y + (i * y) % 61); };
    const SDeclared cases[] = {
        {"Panasonic, whole", panasonicOf(w, h, filler(w * h / 14 * 16)), true},
        {"Panasonic, a quarter of a byte a sample", panasonicOf(w, h, filler(w * h / 4)), false},
        {"Panasonic, cut at 7 bits a sample", panasonicOf(w, h, filler(w * h / 14 * 16).left(w * h * 7 / 8)), false},
        {"Nikon, whole", nikonOf(w, h, QByteArray(w * h * 7 / 8, '\0')), true},
        {"Nikon, cut at 4 bits a sample", nikonOf(w, h, QByteArray(w * h / 2, '\0')), false},
        {"Nikon, filler at a quarter of a byte a sample", nikonOf(w, h, filler(w * h / 4)), false},
        {"Olympus, whole", olympusOf(w, h, filler(w * h * 3)), true},
        {"Olympus, filler at a quarter of a byte a sample", olympusOf(w, h, filler(w * h / 4)), false},
        {"Kodak 262, every sample at its floor", kodak262Of(w, h, kodak262AtFloor(w, h)), true},
        {"Kodak 262, cut at 3 bits a sample", kodak262Of(w, h, kodak262AtFloor(w, h).left(w * h * 3 / 8)), false},
        {"Kodak 262, filler at a quarter of a byte a sample", kodak262Of(w, h, filler(w * h / 4)), false},
        {"Sony, filler at 4 bits a sample", sonyArwOf(w, h, filler(w * h / 2)), true},
        // Every sample a 3-bit code (011) of no difference; the library
        // reads 8 rows more than the directory gives for this camera.
        {"Sony, every sample at its floor",
         sonyArwOf(w, h, QByteArray::fromHex("6db6db").repeated(w * (h + 8) / 8)), true},
        {"Sony, filler at 2 bits a sample", sonyArwOf(w, h, filler(w * h / 4)), false},
        {"Sony SRF, a row short", sonySrfOf(200, filler(3288 * 199 * 2)), false},
        // Lossless JPEG: the library leaves a strip without the stream's
        // start-of-image marker black, whatever its size.
        {"Kodak lossless JPEG, a whole stream", kodakLosslessOf(w, h, losslessJpeg(w / 2, h, ramp, 2)), true},
        {"Kodak lossless JPEG, filler at 2 bytes a sample", kodakLosslessOf(w, h, filler(w * h * 2)), false},
        {"Kodak lossless JPEG, zeros at 2 bytes a sample", kodakLosslessOf(w, h, QByteArray(w * h * 2, '\0')), false},
    };
    const QString file = path("sensor.raw");
    for (const SDeclared& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        if (c.loads) {
            expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
        } else {
            const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
            ASSERT_TRUE(r.done);
            EXPECT_FALSE(r.bitmap);
            if (r.bitmap)
                FreeImage_Unload(r.bitmap);
        }
    }
    // 6000 x 4000 samples of Panasonic's coding in an eighth of a byte each
    // (the unclassified coding's floor): opened after 20 CPU seconds and 441 MB.
    expectRefusedWithoutThePicture(path("sliver.rw2"), panasonicOf(6000, 4000, filler(6000 * 4000 / 8)));
    // The same in Kodak's 262 coding: opened after 11 CPU seconds and 441 MB.
    expectRefusedWithoutThePicture(path("sliver.dcr"), kodak262Of(6000, 4000, filler(6000 * 4000 / 8)));
    // The same in a Kodak file of lossless JPEG, its strip filler with no
    // stream's start: opened black after 12 CPU seconds and 441 MB.
    expectRefusedWithoutThePicture(path("unstarted.dcr"), kodakLosslessOf(6000, 4000, filler(6000 * 4000 / 8)));
    // Sony's enciphered sensor whole, two bytes a sample of its 3288
    // columns, opens (the library's deciphering keeps its state from one
    // file to the next: its pictures of one file differ, so only the sides
    // are compared).
    ASSERT_TRUE(writeFile(file, sonySrfOf(200, filler(3288 * 200 * 2))));
    const SLoadResult whole = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(whole.done);
    ASSERT_TRUE(whole.bitmap);
    EXPECT_EQ(FreeImage_GetHeight(whole.bitmap), 200u);
    FreeImage_Unload(whole.bitmap);
    // The same of 3288 x 8000 samples in a sixteenth of the bytes they
    // take: opened after 12 CPU seconds and 433 MB.
    expectRefusedWithoutThePicture(path("sliver.srf"), sonySrfOf(8000, QByteArray(3288 * 8000 / 8, '\0')));
}

// The camera library decodes a Fuji compressed sensor's strips on threads
// of their own, where a strip read past the file's end is a failure nothing
// catches: the whole program ends. A strip not wholly in the file (a file
// cut short, a size past its end) is refused before the library decodes
// it; strips within the file open as the library opens them.
TEST_F(LoaderTest, FujiCompressedStripsMustLieInTheFile)
{
    // Strips of filler at two bytes a sample of their 768 columns.
    constexpr unsigned w = 1536, h = 600, strip = w * h;
    const QByteArray strips = filler(2 * strip);
    const QByteArray whole = fujiCompressedOf(w, h, {strip, strip}, strips);
    const SDeclared cases[] = {
        {"two strips in the file", whole, true},
        {"cut in the second strip", whole.left(whole.size() - strip / 2), false},
        {"cut before the second strip", whole.left(whole.size() - strip - 100), false},
        {"the second strip's size past the file's end", fujiCompressedOf(w, h, {strip, 4 * strip}, strips), false},
        {"the strips' sizes cut", whole.left(whole.size() - 2 * strip - 20), false},
    };
    const QString file = path("sensor.raf");
    for (const SDeclared& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
        // Loaded only where the check refuses it, or the file holds its
        // strips: the library's own decode of the others ends the program.
        const bool holds = RawFileHoldsSensor(QFile::encodeName(file).constData(), w, h);
        EXPECT_EQ(holds, c.loads);
        if (c.loads)
            expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
        else if (!holds)
            expectLoads(c, file);
    }
}
