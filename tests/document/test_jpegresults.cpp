// JPEG results encoded in stripes on every core and joined by restart
// markers: the file decodes in libjpeg to the very pixels of the image
// library's one-go file at the same quality, is the same on any number of
// threads, keeps the library's segments before its frame (metadata, profile,
// resolution), and is about as small (optimised tables made once for the
// whole picture).

#include "document/files/jpegblocks.h"
#include "document/files/jpegencoder.h"
#include "document/files/jpeghuffman.h"
#include "document/files/resultimagewriter.h"
#include "document/files/resultsavehandle.h"
#include "document/loader/resultmetadata.h"
#include "engine/core/instructionset.h"
#include "tests/document/libraryfile.h"
#include "tests/document/metadatareadback.h"
#include "tests/photos.h"

#include <FreeImage.h>

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace RW = ResultImageWriter;

// An 8-bit RGB w x h bitmap: a busy pattern with every kind of edge
// (noise, steps, smooth ramps), which uses most Huffman symbols at high
// quality.
// An 8-bit RGB w x h bitmap of pixel(x, y, red, green, blue), row 0 at
// the top.
template <class F>
FIBITMAP* Painted(int w, int h, F pixel)
{
    FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
    if (!dib)
        return nullptr;
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, h - 1 - y);
        for (int x = 0; x < w; ++x)
            pixel(x, y, row[3 * x + FI_RGBA_RED], row[3 * x + FI_RGBA_GREEN], row[3 * x + FI_RGBA_BLUE]);
    }
    return dib;
}

FIBITMAP* Pattern(int w, int h)
{
    return Painted(w, h, [w, h](int x, int y, BYTE& red, BYTE& green, BYTE& blue) {
        const unsigned noise = unsigned((size_t(y) * 7919u + size_t(x)) * 2654435761u >> 24);
        red = BYTE(x < w / 3 ? noise : (x * 255) / std::max(1, w - 1));
        green = BYTE((x / 5 + y / 7) % 2 ? 230 : 20);
        blue = BYTE(y < h / 2 ? (y * 3 + x) & 0xFF : noise / 2);
    });
}

// The real camera photograph scaled to w x h (8 bits a sample); null where
// it is missing.
FIBITMAP* Photograph(int w, int h)
{
    const QString path = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    FIBITMAP* small = FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), JPEG_ACCURATE);
    FIBITMAP* big = small ? FreeImage_Rescale(small, w, h, FILTER_CATMULLROM) : nullptr;
    FreeImage_Unload(small);
    return big;
}

QByteArray LibraryFile(FIBITMAP* dib, int flags) { return ::LibraryFile(FIF_JPEG, dib, flags); }

// The file `encode` writes after a bare start of image, or empty where it
// fails.
template <typename Encode>
QByteArray Collected(Encode encode)
{
    QByteArray file;
    const bool ok = encode(QByteArray("\xFF\xD8", 2), [&](const char* bytes, size_t size) {
        file.append(bytes, qsizetype(size));
        return true;
    });
    return ok ? file : QByteArray();
}

QByteArray Encoded(FIBITMAP* dib, int quality, int threads)
{
    const int h = int(FreeImage_GetHeight(dib));
    JpegEncoder::SImage image;
    image.width = int(FreeImage_GetWidth(dib));
    image.height = h;
    image.top = FreeImage_GetScanLine(dib, h - 1);
    image.stride = -std::ptrdiff_t(FreeImage_GetPitch(dib));
    return Collected([&](const QByteArray& head, const JpegEncoder::WriteFn& write) {
        return JpegEncoder::WriteBgr8(image, head, quality, threads, write);
    });
}

// A 16-bit picture whose samples' high bytes are the bitmap's (red, green,
// blue, top row first) and whose low bytes run through every value (a
// sample at k x 256 + 255 is still level k, not k + 1).
std::vector<uint16_t> Widened(FIBITMAP* dib)
{
    const int w = int(FreeImage_GetWidth(dib)), h = int(FreeImage_GetHeight(dib));
    std::vector<uint16_t> rgb48(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        const BYTE* row = FreeImage_GetScanLine(dib, h - 1 - y);
        uint16_t* out = rgb48.data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int channel = c == 0 ? FI_RGBA_RED : c == 1 ? FI_RGBA_GREEN : FI_RGBA_BLUE;
                out[3 * x + c] = uint16_t(row[3 * x + channel] << 8 | (((x * 3 + c) * 37 + y * 11) & 0xFF));
            }
    }
    return rgb48;
}

QByteArray Encoded16(FIBITMAP* dib, int quality, int threads)
{
    const std::vector<uint16_t> rgb48 = Widened(dib);
    JpegEncoder::SImage16 image;
    image.width = int(FreeImage_GetWidth(dib));
    image.height = int(FreeImage_GetHeight(dib));
    image.top = rgb48.data();
    image.stride = 3 * std::ptrdiff_t(image.width);
    return Collected([&](const QByteArray& head, const JpegEncoder::WriteFn& write) {
        return JpegEncoder::WriteRgb16(image, head, quality, threads, write);
    });
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct SErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
};

// The file as libjpeg decodes it (its defaults: the accurate integer
// transform, smooth chroma upsampling), RGB top row first; empty where it
// fails, and where libjpeg warned (a restart marker out of its order is
// only a warning to it).
struct SDecoded {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    unsigned restartInterval = 0;
};

SDecoded Decode(const QByteArray& file)
{
    SDecoded out;
    jpeg_decompress_struct d{};
    SErrors errors;
    d.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<SErrors*>(c->err)->jump, 1); };
    errors.pub.emit_message = [](j_common_ptr c, int level) {
        if (level < 0)
            ++reinterpret_cast<SErrors*>(c->err)->warnings;
    };
    jpeg_create_decompress(&d);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&d);
        return SDecoded();
    }
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(file.constData()), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out.width = int(d.output_width);
    out.height = int(d.output_height);
    out.restartInterval = d.restart_interval;
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(d.output_scanline) * size_t(out.width) * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    if (errors.warnings)
        return SDecoded();
    return out;
}

// The bytes of a JPEG file before its first segment that is neither an
// application segment nor a comment.
QByteArray HeadOf(const QByteArray& file)
{
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    qsizetype at = 2;
    while (at + 4 <= file.size() && data[at] == 0xFF &&
           ((data[at + 1] >= 0xE0 && data[at + 1] <= 0xEF) || data[at + 1] == 0xFE))
        at += 2 + (qsizetype(data[at + 2]) << 8 | data[at + 3]);
    return file.left(at);
}

// The file of `dib` and of 16-bit samples with its bytes as their high
// bytes: both with the recorded SHA-1.
void ExpectRecordedBytes(FIBITMAP* dib, int quality, const char* sha1)
{
    const QByteArray file = Encoded(dib, quality, 4);
    const QByteArray of16 = Encoded16(dib, quality, 3);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(QCryptographicHash::hash(file, QCryptographicHash::Sha1).toHex().toStdString(), sha1);
    EXPECT_EQ(QCryptographicHash::hash(of16, QCryptographicHash::Sha1).toHex().toStdString(), sha1);
}

struct SStripeScope {
    explicit SStripeScope(int rows) { JpegEncoder::SetStripeMcuRowsForTesting(rows); }
    ~SStripeScope() { JpegEncoder::SetStripeMcuRowsForTesting(0); }
};

// The widest instruction set the coder may use while it lives, and
// whether its AVX-512 count may pack bytes.
struct SInstructionSetScope {
    explicit SInstructionSetScope(MP_InstructionSet widest, bool packed = true)
    {
        MP_SetInstructionSetLimit(widest);
        JpegEncoder::SetPackedCountForTesting(packed);
    }
    ~SInstructionSetScope()
    {
        MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
        JpegEncoder::SetPackedCountForTesting(true);
    }
};

} // namespace

// Pictures of every shape against the edges of the 16 x 16 MCU, in stripes
// of one MCU row and of several, at the qualities the writer uses: the same
// pixels as the library's file, the same bytes on 1 to 8 threads, a restart
// marker after every MCU row, and hardly larger than the library's file.
TEST(JpegResultTest, StripesDecodeToTheLibrarysPixelsOnEveryThreadCount)
{
    struct SCase {
        int w, h, quality, stripeRows;
    } cases[] = {{1, 1, 100, 0},   {16, 16, 100, 1}, {17, 15, 98, 1},   {40, 33, 100, 1},
                 {301, 207, 90, 3}, {640, 96, 100, 0}, {257, 300, 75, 1}, {96, 520, 100, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " quality " << c.quality << ", stripes of "
                                        << c.stripeRows << " MCU rows");
        SStripeScope scope(c.stripeRows);
        FIBITMAP* dib = Pattern(c.w, c.h);
        ASSERT_TRUE(dib);
        const QByteArray first = Encoded(dib, c.quality, 1);
        ASSERT_FALSE(first.isEmpty());
        for (int threads : {2, 3, 8})
            EXPECT_TRUE(Encoded(dib, c.quality, threads) == first) << threads << " threads";
        const QByteArray library = LibraryFile(dib, c.quality == 100 ? JPEG_QUALITYSUPERB | JPEG_OPTIMIZE
                                                                     : c.quality | JPEG_OPTIMIZE);
        FreeImage_Unload(dib);
        const SDecoded ours = Decode(first), theirs = Decode(library);
        ASSERT_FALSE(theirs.rgb.empty());
        ASSERT_EQ(ours.width, c.w);
        ASSERT_EQ(ours.height, c.h);
        EXPECT_TRUE(ours.rgb == theirs.rgb);
        EXPECT_EQ(ours.restartInterval, unsigned((c.w + 15) / 16));
        EXPECT_LE(first.size(), library.size() + library.size() / 50 + 64 + 4 * ((c.h + 15) / 16));
    }
}

// The striped file's bytes as recorded: the way the coder finds the stripes'
// symbol counts may change, the file may not (pictures against the MCU's
// edges, one stripe and many, a photograph, low and high quality), with
// the counts made by the portable code and by the widest the processor has.
TEST(JpegResultTest, StripedFilesKeepTheirRecordedBytes)
{
    struct SCase {
        int w, h, quality, stripeRows;
        bool photograph;
        const char* sha1;
    } cases[] = {{1, 1, 100, 0, false, "d98da2fcf18c9e16d9c6cb2d12ed437b48878645"},
                 {17, 15, 98, 1, false, "1b4a841ea0081aaac55f2096fddad00a6f6d8ac1"},
                 {301, 207, 90, 3, false, "2a2f021981e97c8c2e7f8b1d3a188a880e9b04a8"},
                 {257, 300, 75, 1, false, "9f67e6da482a768e006101daf3b7d1b5706bd633"},
                 {96, 520, 100, 0, false, "4dc330602ba9fc5aa170f20da290ca754ade2954"},
                 {640, 480, 100, 2, true, "94493799c26662c562dc3801f332132e2830a038"},
                 {333, 250, 60, 0, true, "c0062e749a9feddbf227f28808a045d3e3dfe1b7"}};
    for (const MP_InstructionSet set : {MP_InstructionSet::Portable, MP_InstructionSet::Avx512}) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " quality " << c.quality << ", stripes of "
                                            << c.stripeRows << " MCU rows" << (c.photograph ? ", photograph" : "")
                                            << ", instruction set " << int(set));
            SStripeScope scope(c.stripeRows);
            SInstructionSetScope widest(set);
            FIBITMAP* dib = c.photograph ? Photograph(c.w, c.h) : Pattern(c.w, c.h);
            if (!dib && c.photograph)
                continue; // no photographs
            ASSERT_TRUE(dib);
            // The same file of the 8-bit pixels and of 16-bit samples with
            // those high bytes.
            ExpectRecordedBytes(dib, c.quality, c.sha1);
            FreeImage_Unload(dib);
        }
    }
}

// A w x h picture of one kind, 8-bit blue, green, red: one colour
// (every block ends at once), noise (every coefficient, many 0xFF bytes
// in the scan), gradients, sparse dots on one colour (runs of sixteen
// zeros and more), single-pixel checks of black and white (the largest
// AC magnitudes) and blocks of black and white (the largest DC steps).
namespace {

enum class EKind { Flat, Noise, Gradient, Dots, Checks, Blocks };

FIBITMAP* Synthetic(EKind kind, int w, int h)
{
    return Painted(w, h, [kind, w, h](int x, int y, BYTE& red, BYTE& green, BYTE& blue) {
        const unsigned hash = unsigned((size_t(y) * 40503u + size_t(x) * 2654435761u) * 2246822519u >> 8);
        BYTE rgb[3] = {200, 30, 90};
        switch (kind) {
        case EKind::Flat:
            break;
        case EKind::Noise:
            rgb[0] = BYTE(hash);
            rgb[1] = BYTE(hash >> 8);
            rgb[2] = BYTE(hash >> 16);
            break;
        case EKind::Gradient:
            rgb[0] = BYTE(x * 255 / std::max(1, w - 1));
            rgb[1] = BYTE(y * 255 / std::max(1, h - 1));
            rgb[2] = BYTE((x + y) * 255 / std::max(1, w + h - 2));
            break;
        case EKind::Dots:
            if ((x % 23 == 5 && y % 19 == 3) || (x % 37 == 0 && y % 41 == 7))
                rgb[0] = rgb[1] = rgb[2] = 255;
            break;
        case EKind::Checks:
            rgb[0] = rgb[1] = rgb[2] = (x + y) % 2 ? 255 : 0;
            break;
        case EKind::Blocks:
            rgb[0] = rgb[1] = rgb[2] = (x / 8 + y / 8) % 2 ? 255 : 0;
            rgb[2] = BYTE((x / 16) % 3 == 0 ? 255 - rgb[2] : rgb[2]);
            break;
        }
        red = rgb[0];
        green = rgb[1];
        blue = rgb[2];
    });
}

} // namespace

// Pictures of every kind, against the MCU's edges (1 x 1, sides not a
// multiple of 16, one row, one column, a row of 257 MCUs whose restart
// interval takes both bytes), in stripes of one MCU row and more, from the
// lowest quality to the highest: the file's bytes as recorded, of the
// 8-bit pixels and of 16-bit samples, with the block work done by the
// portable code and by the widest the processor has.
TEST(JpegResultTest, PicturesOfEveryKindKeepTheirRecordedBytes)
{
    struct SCase {
        EKind kind;
        int w, h, quality, stripeRows;
        const char* sha1;
    } cases[] = {
        {EKind::Flat, 1, 1, 100, 1, "e85e7112d8eb18a083d580534c16e437c652d71e"},
        {EKind::Flat, 45, 37, 100, 1, "4b4c0845721a59082f55a1e8bf41638cb7e27987"},
        {EKind::Flat, 4111, 20, 90, 0, "484151b07efc07104a5c89dea1a80742688be223"},
        {EKind::Noise, 1, 1, 75, 0, "d291618b665ee417b47b585640b45e501ace4e21"},
        {EKind::Noise, 67, 50, 100, 1, "5fbba61945d1d4c468c4f48becd842f91cbf55a8"},
        {EKind::Noise, 33, 1, 100, 0, "4a0f82c4ab8eb97c3bcd7df1c95e76a0f169ef9f"},
        {EKind::Noise, 1, 40, 95, 1, "9d6dd52bf34da5b6631b5906b16d07f4ccedbacd"},
        {EKind::Noise, 4111, 20, 100, 3, "3642e37fb67383d52ea2d5d25d3cf135f407a279"},
        {EKind::Gradient, 255, 130, 100, 1, "7ce3090680e932d9397f704974afe38a33fcf62c"},
        {EKind::Gradient, 200, 200, 50, 3, "33947119409598959e7f53da8c322a02bf95c7b3"},
        {EKind::Dots, 230, 170, 75, 1, "c856c411d35ce3a709bea1a0a623c9a0e97e03bb"},
        {EKind::Dots, 300, 64, 1, 0, "f164d10a98de025b66c929911fe26e6b3cbcef22"},
        {EKind::Checks, 48, 33, 100, 1, "3ec60e8678bf527bc0f5baf02be30f152eec2b7c"},
        {EKind::Checks, 31, 31, 10, 2, "c534e1c5a552678c0ee74ca949fea9270ff193fd"},
        {EKind::Blocks, 129, 97, 100, 1, "b98b3df01a0bc494562661e86421ea1336ab876f"},
        {EKind::Blocks, 64, 64, 30, 0, "e0f355e8628c712b147a10007c446baedae6b996"},
    };
    for (const MP_InstructionSet set : {MP_InstructionSet::Portable, MP_InstructionSet::Avx512}) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", " << c.w << "x" << c.h << " quality "
                                            << c.quality << ", stripes of " << c.stripeRows << " MCU rows"
                                            << ", instruction set " << int(set));
            SStripeScope scope(c.stripeRows);
            SInstructionSetScope widest(set);
            FIBITMAP* dib = Synthetic(c.kind, c.w, c.h);
            ASSERT_TRUE(dib);
            ExpectRecordedBytes(dib, c.quality, c.sha1);
            FreeImage_Unload(dib);
        }
    }
}

namespace {

// What libjpeg's compressor writes into memory as `code` sets it up and
// runs it (every error jumping back here); empty where libjpeg failed.
template <class Code>
QByteArray LibjpegFile(Code code)
{
    jpeg_compress_struct c{};
    SErrors errors;
    c.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<SErrors*>(common->err)->jump, 1); };
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&c);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&c);
        std::free(bytes);
        return QByteArray();
    }
    jpeg_mem_dest(&c, &bytes, &size);
    code(c);
    jpeg_destroy_compress(&c);
    QByteArray file(reinterpret_cast<const char*>(bytes), qsizetype(size));
    std::free(bytes);
    return file;
}

// libjpeg's own file of the whole 8-bit bitmap in one go, with the
// writer's settings (the quality's tables, chroma halved both ways,
// optimised tables) and a restart marker after every MCU row, after a bare
// start of image; empty where libjpeg fails.
QByteArray LibjpegFileWithRowRestarts(FIBITMAP* dib, int quality)
{
    return LibjpegFile([&](jpeg_compress_struct& c) {
        const int h = int(FreeImage_GetHeight(dib));
        c.image_width = FreeImage_GetWidth(dib);
        c.image_height = JDIMENSION(h);
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        c.optimize_coding = TRUE;
        c.restart_in_rows = 1;
        c.write_JFIF_header = FALSE;
        c.write_Adobe_marker = FALSE;
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = FreeImage_GetScanLine(dib, h - 1 - int(c.next_scanline)); // top row first
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
    });
}

} // namespace

// Whatever codes the stripes, the file is libjpeg's own file of the whole
// picture coded in one go with a restart after every MCU row: the same
// tables, codes, stuffed zeros behind 0xFF bytes, rows padded with one
// bits, restart markers numbered on across the stripes, and the frame's
// height. Pictures of every kind (one colour: blocks ending at once; noise:
// many 0xFF bytes; sparse dots: runs of sixteen zeros and more; checks and
// blocks: the largest AC and DC steps; a photograph), against the MCU's
// edges (1 x 1, one row, one column, odd sides, a restart interval of two
// bytes), in stripes of one MCU row and more on one thread and several,
// from the lowest quality to the highest, of 8-bit pixels and of 16-bit
// samples, with the portable block work and the widest (its count with
// packed bytes and without; with them, the own Huffman coder too).
TEST(JpegResultTest, StripedFilesAreLibjpegsOwnFileWithARestartAfterEveryMcuRow)
{
    struct SCase {
        EKind kind;
        int w, h, quality, stripeRows, threads;
    } cases[] = {
        {EKind::Flat, 1, 1, 100, 1, 1},       {EKind::Flat, 45, 37, 100, 1, 3},      {EKind::Flat, 4111, 20, 90, 0, 4},
        {EKind::Noise, 1, 1, 75, 0, 1},       {EKind::Noise, 67, 50, 100, 1, 3},     {EKind::Noise, 33, 1, 100, 0, 2},
        {EKind::Noise, 1, 40, 95, 1, 2},      {EKind::Noise, 4111, 36, 100, 1, 4},   {EKind::Noise, 130, 290, 100, 2, 8},
        {EKind::Gradient, 255, 130, 100, 1, 3}, {EKind::Gradient, 200, 200, 50, 3, 2}, {EKind::Dots, 230, 170, 75, 1, 4},
        {EKind::Dots, 300, 64, 1, 0, 1},      {EKind::Dots, 517, 333, 100, 3, 3},    {EKind::Checks, 48, 33, 100, 1, 2},
        {EKind::Checks, 31, 31, 10, 2, 1},    {EKind::Blocks, 129, 97, 100, 1, 3},   {EKind::Blocks, 64, 64, 30, 0, 1},
    };
    const struct {
        MP_InstructionSet set;
        bool packed;
    } roads[] = {{MP_InstructionSet::Portable, true}, {MP_InstructionSet::Avx512, false}, {MP_InstructionSet::Avx512, true}};
    for (const auto& [set, packed] : roads) {
        SInstructionSetScope widest(set, packed);
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", " << c.w << "x" << c.h << " quality "
                                            << c.quality << ", stripes of " << c.stripeRows << " MCU rows on "
                                            << c.threads << " threads, instruction set " << int(set) << ", packed "
                                            << packed);
            SStripeScope scope(c.stripeRows);
            FIBITMAP* dib = Synthetic(c.kind, c.w, c.h);
            ASSERT_TRUE(dib);
            const QByteArray libjpegs = LibjpegFileWithRowRestarts(dib, c.quality);
            ASSERT_FALSE(libjpegs.isEmpty());
            EXPECT_TRUE(Encoded(dib, c.quality, c.threads) == libjpegs);
            EXPECT_TRUE(Encoded16(dib, c.quality, c.threads) == libjpegs);
            FreeImage_Unload(dib);
        }
        for (const int stripeRows : {1, 0}) {
            SStripeScope scope(stripeRows);
            FIBITMAP* photo = Photograph(640, 427);
            if (!photo)
                break; // no photographs
            SCOPED_TRACE(testing::Message() << "photograph, stripes of " << stripeRows << " MCU rows, instruction set "
                                            << int(set) << ", packed " << packed);
            EXPECT_TRUE(Encoded(photo, 100, 4) == LibjpegFileWithRowRestarts(photo, 100));
            FreeImage_Unload(photo);
        }
    }
}

// The blocks are made by the writer's own colour conversion, chroma
// halving, transform and quantiser, with libjpeg's arithmetic: at every
// quality the writer may be given, sides that are no multiple of 8 or 16
// (libjpeg's padding of the right and bottom edges, its dummy blocks),
// pictures whose samples reach both ends (the largest coefficients and
// the conversion's rounding at 0 and 255) or vary at every pixel, of 8-bit
// pixels and of 16-bit samples, by the portable code, AVX2 and the widest:
// the file is libjpeg's own, byte for byte.
TEST(JpegResultTest, OwnTransformGivesLibjpegsFileAtEveryQuality)
{
    const struct {
        EKind kind;
        int w, h;
    } pictures[] = {{EKind::Noise, 23, 17}, {EKind::Checks, 9, 31}, {EKind::Blocks, 40, 9}, {EKind::Gradient, 17, 24}};
    for (const MP_InstructionSet set : {MP_InstructionSet::Portable, MP_InstructionSet::Avx2, MP_InstructionSet::Avx512}) {
        SInstructionSetScope widest(set);
        for (const auto& picture : pictures) {
            FIBITMAP* dib = Synthetic(picture.kind, picture.w, picture.h);
            ASSERT_TRUE(dib);
            for (int quality = 1; quality <= 100; ++quality) {
                SCOPED_TRACE(testing::Message() << "kind " << int(picture.kind) << ", " << picture.w << "x"
                                                << picture.h << " quality " << quality << ", instruction set "
                                                << int(set));
                const QByteArray libjpegs = LibjpegFileWithRowRestarts(dib, quality);
                ASSERT_FALSE(libjpegs.isEmpty());
                EXPECT_TRUE(Encoded(dib, quality, 2) == libjpegs);
                EXPECT_TRUE(Encoded16(dib, quality, 1) == libjpegs);
            }
            FreeImage_Unload(dib);
        }
    }
}

// One MCU of a single colour, its blocks' DC as the colour's levels give
// them (Y, Cb, Cr of libjpeg's conversion, less 128, times 8 for the
// block's mean, divided by the DC's step and rounded) and no AC: white,
// black, pure red (Y 76, Cb 85, Cr 255) and a grey that converts to 128
// in every component, at quality 100 (every step 1) and 50 (the standard
// tables: luma DC 16, chroma DC 17), by the portable code, AVX2 and
// AVX-512 (two MCUs at once).
TEST(JpegResultTest, OneColoursBlocksHaveTheirLevelsAsDc)
{
    struct SCase {
        uint8_t red, green, blue;
        int quality;
        int dc[3]; // luma, blue chroma, red chroma
    } cases[] = {
        {255, 255, 255, 100, {1016, 0, 0}}, {0, 0, 0, 100, {-1024, 0, 0}},     {255, 0, 0, 100, {-416, -344, 1016}},
        {255, 0, 0, 50, {-26, -20, 60}},    {128, 128, 128, 50, {0, 0, 0}},    {0, 0, 0, 50, {-64, 0, 0}},
    };
    uint16_t ones[64], luma50[64], chroma50[64];
    for (uint16_t* steps : {ones, luma50, chroma50})
        std::fill(steps, steps + 64, uint16_t(1));
    luma50[0] = 16;
    chroma50[0] = 17;
    for (const MP_InstructionSet set : {MP_InstructionSet::Portable, MP_InstructionSet::Avx2, MP_InstructionSet::Avx512}) {
        SInstructionSetScope widest(set);
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "colour " << int(c.red) << "," << int(c.green) << "," << int(c.blue)
                                            << " quality " << c.quality << ", instruction set " << int(set));
            // 29 x 11 pixels: two MCUs, padded on both sides.
            constexpr int kWidth = 29, kHeight = 11;
            std::vector<uint8_t> bgr(kWidth * kHeight * 3);
            for (size_t i = 0; i < bgr.size(); i += 3) {
                bgr[i] = c.blue;
                bgr[i + 1] = c.green;
                bgr[i + 2] = c.red;
            }
            JpegBlocks::SSource source;
            source.top = bgr.data();
            source.stride = kWidth * 3;
            source.width = kWidth;
            source.height = kHeight;
            std::vector<uint8_t> samples(JpegBlocks::SamplesBytes(kWidth));
            JpegBlocks::MakeSamples(source, 0, samples.data());
            const JpegBlocks::SQuantiser luma(c.quality == 100 ? ones : luma50);
            const JpegBlocks::SQuantiser chroma(c.quality == 100 ? ones : chroma50);
            alignas(64) int16_t blocks[12][64];
            int mcus = JpegBlocks::MakeMcus(samples.data(), kWidth, 0, luma, chroma, blocks);
            if (mcus == 1)
                mcus += JpegBlocks::MakeMcus(samples.data(), kWidth, 1, luma, chroma, blocks + 6);
            ASSERT_EQ(mcus, 2);
            for (int b = 0; b < 12; ++b) {
                EXPECT_EQ(blocks[b][0], c.dc[b % 6 < 4 ? 0 : b % 6 - 3]) << "block " << b;
                EXPECT_EQ(std::count(blocks[b] + 1, blocks[b] + 64, int16_t(0)), 63) << "block " << b;
            }
        }
    }
}

// The writer's JPEG result, coded from the 16-bit picture as it goes, is
// byte for byte the file of the picture's 8-bit bitmap as the writer fills
// it for its other 8-bit formats, with the same metadata (or none): a
// picture against the MCU's edges and a photograph, with and without a
// master, superb and lower quality, and the plain JPEG of the undo points.
TEST(JpegResultTest, ResultOfTheSixteenBitPictureIsTheFileOfItsEightBitBitmap)
{
    const QString master = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    RW::SetSaveTimeForTesting(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct SCase {
        int w, h, quality;
        bool photograph, withMaster, plain;
    } cases[] = {{37, 21, 100, false, false, false}, {301, 207, 90, false, true, false},
                 {640, 480, 100, true, true, false}, {333, 250, 60, true, false, true},
                 {17, 15, 98, false, false, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " quality " << c.quality
                                        << (c.withMaster ? ", master" : "") << (c.plain ? ", plain" : ""));
        if ((c.photograph || c.withMaster) && master.isEmpty())
            continue; // no photographs
        FIBITMAP* source = c.photograph ? Photograph(c.w, c.h) : Pattern(c.w, c.h);
        ASSERT_TRUE(source);
        const std::vector<uint16_t> rgb48 = Widened(source);
        FreeImage_Unload(source);

        // The 8-bit bitmap as the writer fills it, with the master's metadata.
        RW::SPixelMemory memory;
        FIBITMAP* dib = RW::AllocateUnfilled(FIT_BITMAP, c.w, c.h, 24, memory);
        ASSERT_TRUE(dib);
        RW::FillResultScanlines(RW::FillForFormat(EResultFormat::Jpg8), rgb48.data(), memory.bits, memory.pitch, c.w,
                                c.h, 0, c.h);
        if (c.withMaster) {
            FIBITMAP* meta = RW::LoadMasterMetadata(master);
            ASSERT_TRUE(meta);
            RW::ApplyMasterMetadata(dib, meta);
            FreeImage_Unload(meta);
        }
        const QString bitmapFile = dir.filePath(QStringLiteral("bitmap.jpg"));
        ASSERT_TRUE(RW::SaveBitmapSafely(FIF_JPEG, dib, bitmapFile, RW::JpegSaveFlags(c.quality)));
        FreeImage_Unload(dib);

        const QString resultFile = dir.filePath(QStringLiteral("result.jpg"));
        ASSERT_TRUE(c.plain ? RW::SavePlainJpeg(resultFile, rgb48.data(), c.quality, c.w, c.h)
                            : RW::SaveImageFile(resultFile, rgb48.data(), c.quality, false, c.w, c.h,
                                                c.withMaster ? master : QString(), nullptr));
        const QByteArray expected = FileBytes(bitmapFile), result = FileBytes(resultFile);
        ASSERT_GT(expected.size(), 100);
        EXPECT_TRUE(result == expected) << result.size() << " bytes against " << expected.size();
    }
    RW::SetSaveTimeForTesting(QDateTime());
}

// A picture of the size libjpeg refuses, a quality out of range or a
// start that is no JPEG file: no file, and nothing written.
TEST(JpegResultTest, RefusedPicturesWriteNothing)
{
    FIBITMAP* dib = Pattern(20, 20);
    ASSERT_TRUE(dib);
    JpegEncoder::SImage image;
    image.width = 20;
    image.height = 20;
    image.top = FreeImage_GetScanLine(dib, 19);
    image.stride = -std::ptrdiff_t(FreeImage_GetPitch(dib));
    int writes = 0;
    auto count = [&](const char*, size_t) {
        ++writes;
        return true;
    };
    const QByteArray soi("\xFF\xD8", 2);
    EXPECT_FALSE(JpegEncoder::WriteBgr8(image, soi, 0, 4, count));
    EXPECT_FALSE(JpegEncoder::WriteBgr8(image, soi, 101, 4, count));
    EXPECT_FALSE(JpegEncoder::WriteBgr8(image, QByteArray("\xFF\xE0", 2), 90, 4, count));
    JpegEncoder::SImage wide = image;
    wide.width = 70000;
    EXPECT_FALSE(JpegEncoder::WriteBgr8(wide, soi, 90, 4, count));
    EXPECT_EQ(writes, 0);
    // A write that fails stops the file.
    SStripeScope scope(1);
    EXPECT_FALSE(JpegEncoder::WriteBgr8(image, soi, 90, 4, [](const char*, size_t) { return false; }));
    FreeImage_Unload(dib);
}

// The writer's JPEG result of the real photograph with its metadata: the
// segments before the frame are the library's own file's, byte for byte
// (JFIF resolution, EXIF, XMP, IPTC with its character set, the profile),
// the pixels are the library's file's, and other programs read the
// metadata back.
TEST(JpegResultTest, WriterKeepsTheLibrarysHeadAndPixels)
{
    const QString master = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    FIBITMAP* photo = Photograph(1500, 1100);
    if (!photo || master.isEmpty())
        GTEST_SKIP() << "no photographs";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FIBITMAP* meta = RW::LoadMasterMetadata(master);
    ASSERT_TRUE(meta);
    RW::ApplyMasterMetadata(photo, meta);
    FreeImage_Unload(meta);

    for (int quality : {100, 90}) {
        SCOPED_TRACE(quality);
        const int flags = RW::JpegSaveFlags(quality);
        const QString ours = dir.filePath(QStringLiteral("ours%1.jpg").arg(quality));
        ASSERT_TRUE(RW::SaveBitmapSafely(FIF_JPEG, photo, ours, flags, nullptr));
        // The library's own file of the bitmap as the writer left it (its
        // metadata fitted to JPEG), with the IPTC character set the writer
        // puts in, as the writer wrote it before.
        FIBITMAP* plain = FreeImage_Clone(photo);
        ASSERT_TRUE(plain);
        QByteArray library = LibraryFile(plain, flags);
        FreeImage_Unload(plain);
        ASSERT_TRUE(InsertIptcRecordIntoJpeg(library, IptcCharacterSetRecord(ResultIptcCharacterSet(photo))));
        QFile f(ours);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        const QByteArray head = HeadOf(file);
        ASSERT_GT(head.size(), 1000);
        EXPECT_TRUE(head == HeadOf(library));
        const SDecoded a = Decode(file), b = Decode(library);
        ASSERT_FALSE(a.rgb.empty());
        EXPECT_TRUE(a.rgb == b.rgb);
        EXPECT_LE(file.size() - head.size(), (library.size() - HeadOf(library).size()) * 101 / 100);

        const resultreadback::SReadBack back = resultreadback::ReadBack(ours);
        ASSERT_TRUE(back.ok) << back.error;
        const resultreadback::SReadBack photoBack = resultreadback::ReadBack(master);
        EXPECT_EQ(back.exifValue("Exif.Image.Model"), photoBack.exifValue("Exif.Image.Model"));
        EXPECT_TRUE(back.iptcHas("Iptc.Application2.Keywords", "Z\xc3\xbcrich"));
        EXPECT_NE(back.xmpValue("Xmp.dc.subject"), "(none)");
        EXPECT_GT(back.icc.size_, 132u);
    }
    FreeImage_Unload(photo);
}

// The save's handle puts a coder's large pieces down from the coder's own
// memory (64 KB and more here), in their place among the small pieces it
// gathers into its blocks: the file holds every piece in order, whatever
// their sizes about the threshold and the handle's 1 MB block. A piece the
// disk refuses fails the save at once.
TEST(JpegResultTest, LargePiecesGoToTheFileInTheirPlaceAndARefusedOneFailsTheSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr size_t kStraight = size_t(64) << 10;
    const std::vector<size_t> sizes = {7,       kStraight - 1, kStraight, 3,          300000, 1,
                                       1 << 20, (1 << 20) + 5, 12,        (1 << 20) - 9, 2000000, 2};
    std::vector<QByteArray> pieces;
    QByteArray whole;
    for (size_t i = 0; i < sizes.size(); ++i) {
        QByteArray piece(qsizetype(sizes[i]), Qt::Uninitialized);
        for (qsizetype j = 0; j < piece.size(); ++j)
            piece[j] = char((size_t(j) * 31 + i * 7) >> 3);
        whole += piece;
        pieces.push_back(piece);
    }
    for (const bool straight : {false, true}) {
        SCOPED_TRACE(straight ? "large pieces straight" : "every piece gathered");
        const QString name = dir.filePath(QStringLiteral("pieces.bin"));
        {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            RW::detail::CSaveHandle handle(file);
            if (straight)
                handle.WriteStraightFrom(kStraight);
            for (const QByteArray& piece : pieces)
                ASSERT_EQ(handle.Write(piece.constData(), 1, unsigned(piece.size()), false), unsigned(piece.size()));
            EXPECT_EQ(handle.Tell(), long(whole.size()));
            EXPECT_TRUE(handle.Finish());
        }
        QFile back(name);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_TRUE(back.readAll() == whole);
    }

    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full";
    RW::detail::CSaveHandle handle(full);
    handle.WriteStraightFrom(kStraight);
    EXPECT_EQ(handle.Write(pieces[0].constData(), 1, unsigned(pieces[0].size()), false), unsigned(pieces[0].size()));
    EXPECT_EQ(handle.Write(pieces[4].constData(), 1, unsigned(pieces[4].size()), false), 0u);
    EXPECT_TRUE(handle.Failed());
    EXPECT_FALSE(handle.Finish());
}

// A table's codes as a DHT segment gives them: the standard's luminance DC
// table (no code of one bit, one of two, five of three, then one of each
// length to nine) codes its symbols 0 to 11 as 00, 010, 011, 100, 101, 110,
// 1110, 11110, ..., 111111110; counts that leave no room for their codes,
// or name more than 256 symbols, are refused.
TEST(JpegHuffmanTest, TablesGiveTheirCodesInOrderAndRefuseCountsWithoutRoom)
{
    uint8_t symbols[256] = {};
    for (int s = 0; s < 256; ++s)
        symbols[s] = uint8_t(s);
    const uint8_t luminanceDc[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    JpegHuffman::STable table;
    ASSERT_TRUE(JpegHuffman::MakeTable(luminanceDc, symbols, table));
    const struct {
        uint32_t code;
        uint32_t length;
    } expected[12] = {{0b00, 2},     {0b010, 3},     {0b011, 3},      {0b100, 3},       {0b101, 3},        {0b110, 3},
                      {0b1110, 4},   {0b11110, 5},   {0b111110, 6},   {0b1111110, 7},   {0b11111110, 8},   {0b111111110, 9}};
    for (int s = 0; s < 12; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(table.codes[s], expected[s].code << 8 | expected[s].length);
        // The same apart, as the permutes look them up.
        EXPECT_EQ(table.code[s], expected[s].code);
        EXPECT_EQ(table.length[s], expected[s].length);
    }
    EXPECT_EQ(table.codes[12], 0u); // no code
    EXPECT_EQ(table.code[12], 0u);
    EXPECT_EQ(table.length[12], 0u);

    const uint8_t threeOfOneBit[17] = {0, 3};
    const uint8_t fiveOfTwoBits[17] = {0, 0, 5};
    const uint8_t tooManySymbols[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 100};
    for (const uint8_t* bits : {threeOfOneBit, fiveOfTwoBits, tooManySymbols})
        EXPECT_FALSE(JpegHuffman::MakeTable(*reinterpret_cast<const uint8_t(*)[17]>(bits), symbols, table));
}

namespace {

// A grey picture's blocks (rows of `wide` blocks, natural order) coded by
// libjpeg from the coefficients themselves (its transcoding road, optimised
// tables, a restart after every row of blocks): its DC and AC tables and
// its scan's data, restart markers included; false where libjpeg failed.
bool LibjpegScan(const std::vector<std::array<int16_t, 64>>& blocks, int wide, QByteArray& scan, uint8_t (&dcBits)[17],
                 uint8_t (&dcSymbols)[256], uint8_t (&acBits)[17], uint8_t (&acSymbols)[256])
{
    const int high = int(blocks.size()) / wide;
    const QByteArray file = LibjpegFile([&](jpeg_compress_struct& c) {
        c.image_width = JDIMENSION(8 * wide);
        c.image_height = JDIMENSION(8 * high);
        c.input_components = 1;
        c.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&c);
        c.optimize_coding = TRUE;
        c.restart_in_rows = 1;
        c.write_JFIF_header = FALSE;
        jvirt_barray_ptr arrays[1] = {c.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                                                 TRUE, JDIMENSION(wide), JDIMENSION(high), 1)};
        jpeg_write_coefficients(&c, arrays);
        for (int y = 0; y < high; ++y) {
            JBLOCKARRAY row =
                c.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c), arrays[0], JDIMENSION(y), 1, TRUE);
            for (int x = 0; x < wide; ++x)
                std::copy(blocks[size_t(y * wide + x)].begin(), blocks[size_t(y * wide + x)].end(), row[0][x]);
        }
        jpeg_finish_compress(&c);
    });
    // Its segments: the tables from the DHT, the data after the scan header.
    auto at = [&](qsizetype i) { return int(uint8_t(file[i])); };
    qsizetype i = 2;
    bool dc = false, ac = false;
    while (i + 4 <= file.size() && at(i) == 0xFF) {
        const int length = at(i + 2) << 8 | at(i + 3);
        if (at(i + 1) == 0xDA) {
            scan = file.mid(i + 2 + length, file.size() - 2 - (i + 2 + length));
            return dc && ac && file.endsWith("\xFF\xD9");
        }
        if (at(i + 1) == 0xC4)
            for (qsizetype t = i + 4; t < i + 2 + length;) {
                const bool isAc = at(t) >> 4;
                uint8_t(&bits)[17] = isAc ? acBits : dcBits;
                uint8_t(&symbols)[256] = isAc ? acSymbols : dcSymbols;
                (isAc ? ac : dc) = true;
                int count = 0;
                bits[0] = 0;
                for (int l = 1; l <= 16; ++l)
                    count += bits[l] = uint8_t(at(t + l));
                for (int s = 0; s < count; ++s)
                    symbols[s] = uint8_t(at(t + 17 + s));
                t += 17 + count;
            }
        i += 2 + length;
    }
    return false;
}

} // namespace

// The own coder's bytes are libjpeg's own Huffman coder's, for blocks at
// the edges of
// baseline coding: DC differences of 11 bits both ways, AC magnitudes of
// every length up to 10 bits (1023), runs of 15, 16, 31, 32 and 62 zeros
// (one, two and three runs of sixteen before a coefficient), a block whose
// last coefficient is not zero (no end of block), one with every coefficient
// set, one of zeros; values whose extra bits are all ones (many 0xFF bytes
// to stuff, rows whose padding makes a 0xFF), and seeded random blocks of
// every density, in rows of 1 to 7 blocks, each row padded and followed by
// its restart marker.
TEST(JpegHuffmanTest, CodedBlocksAreLibjpegsOwnScanByteForByte)
{
    using SBlock = std::array<int16_t, 64>;
    std::vector<SBlock> edges;
    auto block = [&](int dc, std::initializer_list<std::pair<int, int>> zigzagValues) {
        SBlock b{};
        b[0] = int16_t(dc);
        for (const auto& [k, v] : zigzagValues)
            b[size_t(JpegHuffman::kNaturalOrder[k])] = int16_t(v);
        edges.push_back(b);
    };
    block(1023, {});
    block(-1024, {{1, 1023}, {2, -1023}, {3, 512}, {4, -512}, {5, 1}, {6, -1}});
    block(1023, {{17, 7}});                         // a run of 16
    block(-1024, {{16, -7}, {48, 255}});            // 15, then 31
    block(0, {{33, 3}, {63, -2}});                  // 32, then 29, the last set
    block(0, {{63, 1023}});                         // 62
    block(5, {{1, 1}, {18, 1}, {35, 1}, {52, 1}});  // 16 each
    SBlock full{};
    for (int k = 0; k < 64; ++k)
        full[size_t(k)] = int16_t(k % 2 ? 1023 - k : -(k * 15) - 1);
    edges.push_back(full);
    SBlock ones{};
    for (int k = 0; k < 64; ++k)
        ones[size_t(k)] = int16_t((1 << (k % 10 + 1)) - 1); // extra bits all ones
    edges.push_back(ones);
    edges.push_back(SBlock{});

    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<SBlock> randoms;
    for (int n = 0; n < 420; ++n) {
        SBlock b{};
        const uint32_t density = next() % 65; // of 64
        b[0] = int16_t(int(next() % 2048) - 1024);
        for (int k = 1; k < 64; ++k)
            if (next() % 64 < density) {
                const int length = int(next() % 10) + 1;
                const int magnitude = (1 << (length - 1)) + int(next() % (1u << (length - 1)));
                b[size_t(k)] = int16_t(next() % 2 ? magnitude : -magnitude);
            }
        randoms.push_back(b);
    }

    const JpegHuffman::CodeBlockFn code = JpegHuffman::ChosenCodeBlock(true);
    if (!code)
        GTEST_SKIP() << "the processor does not pack bytes";
    for (const std::vector<SBlock>* blocks : {&edges, &randoms})
        for (const int wide : {1, 2, 5, 7}) {
            SCOPED_TRACE(testing::Message() << (blocks == &edges ? "edges" : "random") << ", rows of " << wide);
            std::vector<SBlock> picture(*blocks);
            picture.resize(picture.size() / size_t(wide) * size_t(wide));
            QByteArray libjpegs;
            uint8_t dcBits[17], dcSymbols[256] = {}, acBits[17], acSymbols[256] = {};
            ASSERT_TRUE(LibjpegScan(picture, wide, libjpegs, dcBits, dcSymbols, acBits, acSymbols));
            JpegHuffman::STable dc, ac;
            ASSERT_TRUE(JpegHuffman::MakeTable(dcBits, dcSymbols, dc));
            ASSERT_TRUE(JpegHuffman::MakeTable(acBits, acSymbols, ac));

            std::vector<uint8_t> ours(picture.size() * JpegHuffman::kMostBlockBytes + 64);
            JpegHuffman::SBits bits;
            bits.at = ours.data();
            const int rows = int(picture.size()) / wide;
            for (int y = 0; y < rows; ++y) {
                int lastDc = 0;
                for (int x = 0; x < wide; ++x) {
                    const SBlock& b = picture[size_t(y * wide + x)];
                    code(b.data(), lastDc, dc, ac, bits);
                    lastDc = b[0];
                }
                bits.Pad();
                if (y + 1 < rows) {
                    *bits.at++ = 0xFF;
                    *bits.at++ = uint8_t(0xD0 + y % 8);
                }
            }
            const QByteArray coded(reinterpret_cast<const char*>(ours.data()), qsizetype(bits.at - ours.data()));
            EXPECT_EQ(coded.size(), libjpegs.size());
            EXPECT_TRUE(coded == libjpegs);
        }
}
