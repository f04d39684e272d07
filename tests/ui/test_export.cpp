// The result image writer and its crop and caption stage.

#include "killedsave.h"
#include "smalldisk.h"
#include "tests/document/exifwriter.h"
#include "tests/document/rawwriter.h"
#include "uifixture.h"
#include "writerhelpers.h"

#include "document/series/exposure.h"
#include "document/files/cropdata.h"
#include "document/files/resultimagewriter.h"
#include "document/loader/resultmetadata.h"
#include "document/loader/tiffmetadata.h"
#include "engine/core/conversions.h"
#include "platform/safesave.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/tools/hdrbatchwindow.h"

#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>

#include <FreeImage.h>


#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <QtEndian>
#include <zlib.h>
#include <functional>
#include <vector>
#include <atomic>
#include <thread>
#include <future>

namespace RW = ResultImageWriter;

namespace {


using uitest::SMessages;
using uitest::UnderGuard;

using uitest::Pattern;

// Top half bright, bottom half dark: survives lossy formats.
std::vector<uint16_t> TwoTone(int w, int h)
{
    std::vector<uint16_t> buf(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i)
            buf[size_t(y) * w * 3 + i] = y < h / 2 ? 0xe000 : 0x2000;
    return buf;
}

// The file as other programs read it: FreeImage alone takes a floatmap's
// first row, its bottom row, for the top one.
FIBITMAP* Load(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    FIBITMAP* dib = fif == FIF_UNKNOWN ? nullptr : FreeImage_Load(fif, name.constData(), 0);
    if (dib && fif == FIF_PFM)
        FreeImage_FlipVertical(dib);
    return dib;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pixels of an image file as FreeImage decodes them (its type, size and
// scan lines), to compare PNG and JPEG files: the writer deflates a PNG
// result in pieces of its own and codes a JPEG result in stripes joined by
// restart markers, so their bytes differ from the library's file while every
// reader decodes the same picture.
QByteArray DecodedPixels(const QString& path)
{
    FIBITMAP* dib = Load(path);
    if (!dib)
        return QByteArray();
    QByteArray out = QByteArray::number(int(FreeImage_GetImageType(dib))) + ' ' +
                     QByteArray::number(FreeImage_GetWidth(dib)) + 'x' + QByteArray::number(FreeImage_GetHeight(dib)) + ':';
    const unsigned line = FreeImage_GetLine(dib);
    for (unsigned y = 0; y < FreeImage_GetHeight(dib); ++y)
        out.append(reinterpret_cast<const char*>(FreeImage_GetScanLine(dib, int(y))), qsizetype(line));
    FreeImage_Unload(dib);
    return out;
}

// Sample c of pixel (x, y), y counted from the top, as a double.
double Sample(FIBITMAP* dib, int x, int y, int c)
{
    const int h = int(FreeImage_GetHeight(dib));
    const BYTE* line = FreeImage_GetScanLine(dib, h - 1 - y);
    switch (FreeImage_GetImageType(dib)) {
    case FIT_RGB16:
        return reinterpret_cast<const uint16_t*>(line)[x * 3 + c];
    case FIT_RGBF:
        return reinterpret_cast<const float*>(line)[x * 3 + c];
    default: {
        const int bytes = int(FreeImage_GetBPP(dib)) / 8;
        static const int idx[3] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE};
        return line[x * bytes + idx[c]];
    }
    }
}

class ResultWriterTest : public uitest::WriterTest {
protected:
    QStringList entries() const { return QDir(m_Dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
};

} // namespace

// A 16-bit level of a photograph without a profile (taken as sRGB) as the
// linear light of a float result at the default HDR gamma: the sRGB curve.
static float SrgbLinear(uint16_t v)
{
    const float c = float(v) * 1.5259022e-05f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

TEST_F(ResultWriterTest, FormatsByTailCaseSensitive)
{
    struct Case {
        const char* name;
        EResultFormat format;
        FREE_IMAGE_FORMAT fif;
    };
    const Case cases[] = {
        {"a.tif", EResultFormat::Tif8, FIF_TIFF},     {"a.jpg", EResultFormat::Jpg8, FIF_JPEG},
        {"a.tiff", EResultFormat::Tiff16, FIF_TIFF},  {"a.png", EResultFormat::Png16, FIF_PNG},
        {"a.jp2", EResultFormat::Jp216, FIF_JP2},     {"a.hdr", EResultFormat::Hdr32, FIF_HDR},
        {"a.exr", EResultFormat::Exr32, FIF_EXR},     {"a.tif32", EResultFormat::Tif32, FIF_TIFF},
        {"a.pfm", EResultFormat::Pfm32, FIF_PFM},     {"a.TIF", EResultFormat::None, FIF_UNKNOWN},
        {"a.jpeg", EResultFormat::None, FIF_UNKNOWN}, {"a.bmp", EResultFormat::None, FIF_UNKNOWN},
        {"Bild", EResultFormat::None, FIF_UNKNOWN},   {"a.Tif32", EResultFormat::None, FIF_UNKNOWN},
    };
    for (const Case& c : cases) {
        const SResultFormatInfo info = RW::FormatForPath(c.name);
        EXPECT_EQ(info.eFormat, c.format) << c.name;
        EXPECT_EQ(info.fif, c.fif) << c.name;
    }
    EXPECT_EQ(RW::FormatForPath("a.exr").iFlags, EXR_NONE);
    EXPECT_EQ(RW::FormatForPath("a.tif32").iFlags, TIFF_LZW);
    EXPECT_EQ(RW::FormatForPath("a.png").iFlags, PNG_Z_BEST_SPEED);
}

TEST_F(ResultWriterTest, JpegQualityFlags)
{
    const int superb = JPEG_QUALITYSUPERB | JPEG_OPTIMIZE;
    EXPECT_EQ(RW::JpegSaveFlags(100), superb);
    EXPECT_EQ(RW::JpegSaveFlags(0), superb);
    EXPECT_EQ(RW::JpegSaveFlags(-1), superb);
    EXPECT_EQ(RW::JpegSaveFlags(1000), superb);
    EXPECT_EQ(RW::JpegSaveFlags(98), 98 | JPEG_OPTIMIZE);
    EXPECT_EQ(RW::JpegSaveFlags(1), 1 | JPEG_OPTIMIZE);
    EXPECT_EQ(RW::JpegSaveFlags(99), 99 | JPEG_OPTIMIZE);
}

// Sizes the image library cannot store in a format (JPEG: at most 65500
// pixels a side; JPEG 2000: at least 32) are refused with a message that
// names the reason instead of a bare file error; the old file stays whole.
// The sizes at the limits are written.
TEST_F(ResultWriterTest, SizesAFormatCannotHoldAreRefusedWithTheReason)
{
    const struct {
        const char* name;
        int w, h;
        const char* reason; // null: written
    } cases[] = {
        {"wide.jpg", 65501, 2, "zu groß für das JPEG-Format"},
        {"tall.jpg", 2, 65600, "zu groß für das JPEG-Format"},
        {"edge.jpg", 65500, 2, nullptr},
        {"dot.jp2", 1, 1, "zu klein für das JPEG-2000-Format"},
        {"strip.jp2", 500, 31, "zu klein für das JPEG-2000-Format"},
        {"column.jp2", 31, 500, "zu klein für das JPEG-2000-Format"},
        {"edge.jp2", 32, 32, nullptr},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++made;
        const std::vector<uint16_t> src = TwoTone(c.w, c.h);
        const std::vector<uint16_t> small = Pattern(48, 40);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(c.name), small.data(), 100, false, 48, 40, QString(), nullptr); });
        ASSERT_TRUE(ok);
        const QByteArray old = ReadAll(path(c.name));
        const SMessages log =
            UnderGuard([&] { ok = RW::SaveImageFile(path(c.name), src.data(), 100, false, c.w, c.h, QString(), nullptr); });
        if (!c.reason) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(ReadAll(path(c.name)) == old);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.text.contains("Dateifehler: " + path(c.name) + " konnte nicht erstellt werden")) << log.text.toStdString();
        EXPECT_TRUE(log.text.contains(QString::fromUtf8(c.reason))) << log.text.toStdString();
        EXPECT_EQ(log.maxType, 2u);
        EXPECT_TRUE(ReadAll(path(c.name)) == old);
        EXPECT_EQ(entries().size(), made); // no temporary file is left
    }
}

TEST_F(ResultWriterTest, TargetPathReplacesTheTailOnly)
{
    EXPECT_EQ(RW::TargetPath("/x/a.TIF32/b.tif32"), "/x/a.TIF32/b.tif");
    EXPECT_EQ(RW::TargetPath("/x/a.tif32.d/b.tif32"), "/x/a.tif32.d/b.tif");
    EXPECT_EQ(RW::TargetPath("/x/b.tiff"), "/x/b.tiff");
}

TEST_F(ResultWriterTest, ExactFormatsReadBackUpright)
{
    const int w = 7, h = 5;
    const std::vector<uint16_t> src = Pattern(w, h);
    struct Case {
        const char* name;
        FREE_IMAGE_TYPE type;
        unsigned bpp;
    };
    const Case cases[] = {{"e.tif", FIT_BITMAP, 32}, {"e.tiff", FIT_RGB16, 48}, {"e.png", FIT_RGB16, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const SMessages log = UnderGuard([&] { ok = RW::SaveImageFile(path(c.name), src.data(), 100, false, w, h, QString(), nullptr); });
        ASSERT_TRUE(ok);
        EXPECT_EQ(log.maxType, 0u);
        EXPECT_TRUE(log.text.contains("Speichern erfolgreich"));
        FIBITMAP* dib = Load(path(c.name));
        ASSERT_TRUE(dib);
        EXPECT_EQ(FreeImage_GetImageType(dib), c.type);
        EXPECT_EQ(FreeImage_GetBPP(dib), c.bpp);
        ASSERT_EQ(int(FreeImage_GetWidth(dib)), w);
        ASSERT_EQ(int(FreeImage_GetHeight(dib)), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const uint16_t s = src[(size_t(y) * w + x) * 3 + k];
                    const double want = c.type == FIT_BITMAP ? double(s >> 8) : double(s);
                    ASSERT_EQ(Sample(dib, x, y, k), want) << x << "," << y << "," << k;
                }
        if (c.bpp == 32) {
            EXPECT_EQ(FreeImage_GetScanLine(dib, 0)[FI_RGBA_ALPHA], 255);
            EXPECT_EQ(Sample(dib, 0, 0, 0), 0x12); // 0x1234: the high byte
            EXPECT_EQ(Sample(dib, 0, 0, 1), 0xfe); // 0xfedc: the high byte, not rounded up to 0xff
        }
        FreeImage_Unload(dib);
    }
}

TEST_F(ResultWriterTest, FloatFormatsReadBackWithGamma)
{
    const int w = 6, h = 4;
    const std::vector<uint16_t> src = Pattern(w, h);
    struct Case {
        const char* name;
        const char* file;
        double relTol; // derived from the format's precision
    };
    const Case cases[] = {
        {"f.tif32", "f.tif", 0.0},      // 32-bit float, exact
        {"f.pfm", "f.pfm", 0.0},        // 32-bit float, exact
        {"f.exr", "f.exr", 1.0 / 1024}, // half: 10-bit mantissa
        {"f.hdr", "f.hdr", 1.0 / 128},  // RGBE: 8-bit mantissa over the largest channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const SMessages log = UnderGuard([&] { ok = RW::SaveImageFile(path(c.name), src.data(), 100, false, w, h, QString(), nullptr); });
        ASSERT_TRUE(ok);
        EXPECT_TRUE(log.text.contains(path(c.name) + " wird als")) << log.text.toStdString();
        EXPECT_FALSE(QFile::exists(path(c.name)) && QString(c.name) != c.file);
        FIBITMAP* dib = Load(path(c.file));
        ASSERT_TRUE(dib);
        EXPECT_EQ(FreeImage_GetImageType(dib), FIT_RGBF);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double maxWant = 0;
                for (int k = 0; k < 3; ++k)
                    maxWant = std::max(maxWant, double(SrgbLinear(src[(size_t(y) * w + x) * 3 + k])));
                for (int k = 0; k < 3; ++k) {
                    const float want = SrgbLinear(src[(size_t(y) * w + x) * 3 + k]);
                    const double got = Sample(dib, x, y, k);
                    if (c.relTol == 0.0) {
                        ASSERT_FLOAT_EQ(float(got), want) << x << "," << y << "," << k;
                    } else {
                        ASSERT_NEAR(got, want, c.relTol * (c.file == QString("f.hdr") ? maxWant : std::fabs(want)) + 1e-6)
                            << x << "," << y << "," << k;
                    }
                }
            }
        FreeImage_Unload(dib);
    }
}

TEST_F(ResultWriterTest, LossyFormatsKeepToneAndOrientation)
{
    const int w = 32, h = 32;
    const std::vector<uint16_t> src = TwoTone(w, h);
    for (const char* name : {"l.jpg", "l.jp2"}) {
        SCOPED_TRACE(name);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(name), src.data(), 100, false, w, h, QString(), nullptr); });
        ASSERT_TRUE(ok);
        FIBITMAP* dib = Load(path(name));
        ASSERT_TRUE(dib);
        const bool is8 = FreeImage_GetImageType(dib) == FIT_BITMAP;
        if (is8)
            EXPECT_EQ(FreeImage_GetBPP(dib), 24u);
        else
            EXPECT_EQ(FreeImage_GetImageType(dib), FIT_RGB16);
        const double scale = is8 ? 1.0 : 256.0;
        // Away from the edge between the halves.
        EXPECT_NEAR(Sample(dib, 16, 4, 1) / scale, 0xe0, 4);
        EXPECT_NEAR(Sample(dib, 16, 27, 1) / scale, 0x20, 4);
        FreeImage_Unload(dib);
    }
}

TEST_F(ResultWriterTest, SafeWriteIsByteIdenticalToTheLibrarysOwnSave)
{
    const int w = 40, h = 33;
    const std::vector<uint16_t> src = Pattern(w, h);
    struct Case {
        FREE_IMAGE_FORMAT fif;
        FREE_IMAGE_TYPE type;
        int bpp;
        int flags;
    };
    const Case cases[] = {
        {FIF_TIFF, FIT_BITMAP, 32, TIFF_NONE},
        {FIF_JPEG, FIT_BITMAP, 24, JPEG_QUALITYSUPERB | JPEG_OPTIMIZE},
        {FIF_TIFF, FIT_RGB16, 48, TIFF_NONE},
        {FIF_PNG, FIT_RGB16, 48, PNG_Z_BEST_SPEED},
        {FIF_JP2, FIT_RGB16, 48, 0},
        {FIF_HDR, FIT_RGBF, 96, 0},
        {FIF_EXR, FIT_RGBF, 96, EXR_NONE},
        {FIF_TIFF, FIT_RGBF, 96, TIFF_LZW},
        {FIF_PFM, FIT_RGBF, 96, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        FIBITMAP* dib = FreeImage_AllocateT(c.type, w, h, c.bpp);
        ASSERT_TRUE(dib);
        for (int y = 0; y < h; ++y) {
            BYTE* line = FreeImage_GetScanLine(dib, y);
            for (unsigned i = 0; i < FreeImage_GetPitch(dib); ++i)
                line[i] = BYTE(src[(size_t(y) * w * 3 + i / 2) % src.size()] >> ((i & 1) * 8));
            if (c.type == FIT_RGBF)
                for (int i = 0; i < w * 3; ++i)
                    reinterpret_cast<float*>(line)[i] = float(src[size_t(y) * w * 3 + i]) / 65535.0f;
        }
        const QString a = path(QString("lib%1").arg(n));
        const QString b = path(QString("own%1").arg(n));
        // The library writes a floatmap's top row first, the writer its
        // bottom row, as the format has it: the library gets it turned over.
        FIBITMAP* turned = c.fif == FIF_PFM ? FreeImage_Clone(dib) : nullptr;
        ASSERT_TRUE(c.fif != FIF_PFM || (turned && FreeImage_FlipVertical(turned)));
        ASSERT_TRUE(FreeImage_Save(c.fif, turned ? turned : dib, QFile::encodeName(a).constData(), c.flags));
        if (turned)
            FreeImage_Unload(turned);
        ASSERT_TRUE(RW::SaveBitmapSafely(c.fif, dib, b, c.flags));
        const QByteArray bytesA = ReadAll(a);
        EXPECT_GT(bytesA.size(), 0);
        if (c.fif == FIF_PNG || c.fif == FIF_JPEG)
            EXPECT_EQ(DecodedPixels(a), DecodedPixels(b));
        else
            EXPECT_EQ(bytesA, ReadAll(b));
        FreeImage_Unload(dib);
        ++n;
    }
}

TEST_F(ResultWriterTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile)
{
    // The library cannot write JPEG 2000 under 32 pixels a side.
    const QString target = path("keep.jp2");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const std::vector<uint16_t> src = Pattern(7, 7);
    bool ok = true;
    const SMessages log = UnderGuard([&] { ok = RW::SaveImageFile(target, src.data(), 100, false, 7, 7, QString(), nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.maxType, 2u);
    EXPECT_TRUE(log.text.contains("Dateifehler: " + target + " konnte nicht erstellt werden"));
    EXPECT_FALSE(log.text.contains("Speichern erfolgreich"));
    EXPECT_EQ(ReadAll(target), QByteArray("precious"));
    EXPECT_EQ(entries(), QStringList{"keep.jp2"});

    // A folder that does not exist: nothing anywhere, false.
    ok = true;
    UnderGuard([&] { ok = RW::SaveImageFile(path("no/such.tif"), src.data(), 100, false, 7, 7, QString(), nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(entries(), QStringList{"keep.jp2"});
}

TEST_F(ResultWriterTest, UnknownTailAndEmptyImageAreReportedNotCounted)
{
    const std::vector<uint16_t> src = Pattern(4, 4);
    struct Case {
        const char* name;
        int w, h;
        const char* message;
    };
    const Case cases[] = {
        {"a.TIF", 4, 4, "Dateifehler:"},
        {"Bild", 4, 4, "Dateifehler:"},
        {"w0.tif", 0, 4, "Nicht genug Arbeitsspeicher zum Speichern verfügbar."},
        {"h0.png", 4, 0, "Nicht genug Arbeitsspeicher zum Speichern verfügbar."},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const SMessages log = UnderGuard([&] { ok = RW::SaveImageFile(path(c.name), src.data(), 100, false, c.w, c.h, QString(), nullptr); });
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(log.maxType, 2u) << c.name;
        EXPECT_TRUE(log.text.contains(QString::fromUtf8(c.message))) << c.name << log.text.toStdString();
    }
    bool ok = true;
    UnderGuard([&] { ok = RW::SaveImageFile(path("null.tif"), nullptr, 100, false, 4, 4, QString(), nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(ResultWriterTest, Tif32GoesToTheTifNameLzwCompressed)
{
    ASSERT_TRUE(QDir(m_Dir.path()).mkdir("a.TIF32"));
    const int w = 64, h = 64;
    const std::vector<uint16_t> flat(size_t(w) * h * 3, 0x8000);
    bool ok = false;
    const SMessages log = UnderGuard([&] { ok = RW::SaveImageFile(path("a.TIF32/b.tif32"), flat.data(), 100, false, w, h, QString(), nullptr); });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(log.text.contains(path("a.TIF32/b.tif32") + " wird als 32-Bit .tif32 gespeichert."));
    const QString file = path("a.TIF32/b.tif");
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(path("a.TIF32/b.tif32")));
    EXPECT_LT(QFileInfo(file).size(), w * h * 12 / 4); // compressed

    // Re-fusion asked for without a series to fuse from: the buffer is converted.
    ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(path("r.pfm"), flat.data(), 100, true, w, h, QString(), nullptr); });
    ASSERT_TRUE(ok);
    FIBITMAP* dib = Load(path("r.pfm"));
    ASSERT_TRUE(dib);
    EXPECT_FLOAT_EQ(float(Sample(dib, 3, 3, 1)), SrgbLinear(0x8000));
    FreeImage_Unload(dib);
}

TEST_F(ResultWriterTest, NonAsciiPathIsWrittenAndReadBack)
{
    const std::vector<uint16_t> src = Pattern(5, 5);
    const QString name = path(QString::fromUtf8("Bild äöü €.tiff"));
    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(name, src.data(), 100, false, 5, 5, QString(), nullptr); });
    ASSERT_TRUE(ok);
    FIBITMAP* dib = Load(name);
    ASSERT_TRUE(dib);
    EXPECT_EQ(Sample(dib, 4, 4, 0), src[(4 * 5 + 4) * 3]);
    FreeImage_Unload(dib);
}

TEST_F(ResultWriterTest, SetFreeImageDpiTruncates)
{
    FIBITMAP* dib = FreeImage_Allocate(2, 2, 24);
    RW::SetFreeImageDpi(dib, 300);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(dib), 11811u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(dib), 11811u);
    RW::SetFreeImageDpi(dib, 72);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(dib), 2834u);
    RW::SetFreeImageDpi(nullptr, 300); // ignored
    FITAG* tag = nullptr;
    RW::add_tag(FIMD_COMMENTS, dib, "Key", "value");
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, dib, "Key", &tag));
    EXPECT_EQ(FreeImage_GetTagType(tag), FIDT_ASCII);
    EXPECT_EQ(FreeImage_GetTagLength(tag), 6u);
    EXPECT_EQ(FreeImage_GetTagCount(tag), 6u);
    EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "value");
    FreeImage_Unload(dib);
}

TEST_F(ResultWriterTest, MasterMetadataResolutionAndProgramTags)
{
    // A master photograph with XMP and an IFD0 tag.
    const QString masterPath = path("master.tif");
    {
        FIBITMAP* m = FreeImage_Allocate(8, 8, 24);
        RW::add_tag(FIMD_EXIF_MAIN, m, "Artist", "Jane");
        RW::add_tag(FIMD_XMP, m, "XMLPacket", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>");
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, m, QFile::encodeName(masterPath).constData(), 0));
        FreeImage_Unload(m);
    }
    const std::vector<uint16_t> src = Pattern(8, 8);
    auto tagValue = [](FIBITMAP* dib, FREE_IMAGE_MDMODEL model, const char* key) {
        FITAG* tag = nullptr;
        if (!FreeImage_GetMetadata(model, dib, key, &tag) || !tag)
            return QString();
        return QString::fromUtf8(static_cast<const char*>(FreeImage_GetTagValue(tag)));
    };
    for (const char* name : {"m.jpg", "m.tiff", "m.png"}) {
        SCOPED_TRACE(name);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(name), src.data(), 100, false, 8, 8, masterPath, nullptr); });
        ASSERT_TRUE(ok);
        FIBITMAP* dib = Load(path(name));
        ASSERT_TRUE(dib);
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(dib), 11811u);
        EXPECT_GT(FreeImage_GetMetadataCount(FIMD_XMP, dib), 0u);
        if (QString(name) != "m.png") { // the library reads no IPTC from PNG files
            EXPECT_EQ(tagValue(dib, FIMD_IPTC, "OriginatingProgram"), "VERSION_NAME LUMIVEX");
            EXPECT_EQ(tagValue(dib, FIMD_IPTC, "ProgramVersion"), "1.14.2132");
        }
        FreeImage_Unload(dib);
    }
    // Without a master, or with one that is gone: no metadata, no 300 dpi.
    for (const QString& master : {QString(), path("gone.tif")}) {
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path("n.jpg"), src.data(), 100, false, 8, 8, master, nullptr); });
        ASSERT_TRUE(ok);
        FIBITMAP* dib = Load(path("n.jpg"));
        ASSERT_TRUE(dib);
        EXPECT_NE(FreeImage_GetDotsPerMeterX(dib), 11811u);
        EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_IPTC, dib), 0u);
        EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_XMP, dib), 0u);
        FreeImage_Unload(dib);
    }
}

namespace {

// The IPTC block a TIFF file's main directory points to (tag 33723), as
// the file holds it.
QByteArray TiffIptcBlock(const QByteArray& file)
{
    const auto* d = reinterpret_cast<const unsigned char*>(file.constData());
    const size_t size = size_t(file.size());
    if (size < 8 || d[0] != 'I' || d[1] != 'I')
        return QByteArray();
    auto u16 = [d](size_t at) { return unsigned(d[at] | d[at + 1] << 8); };
    auto u32 = [d](size_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24; };
    const size_t ifd = u32(4);
    if (ifd + 2 > size)
        return QByteArray();
    for (unsigned e = 0, n = u16(ifd); e < n && ifd + 2 + 12 * (e + 1) <= size; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        if (u16(entry) != 33723)
            continue;
        const size_t count = u32(entry + 4) * (u16(entry + 2) == 4 ? 4 : 1); // LONG words or bytes
        const size_t at = count <= 4 ? entry + 8 : u32(entry + 8);
        return at + count <= size ? file.mid(qsizetype(at), qsizetype(count)) : QByteArray();
    }
    return QByteArray();
}

} // namespace

TEST_F(ResultWriterTest, TiffResultsKeepTheMastersWholeIptcBlock)
{
    // The master's IPTC records (a caption, keywords, the copyright) and the
    // program's own reach a TIFF result whole, and read back as they were
    // written. The library alone puts down the first quarter of the block.
    std::string caption;
    while (caption.size() < 240)
        caption += "Boats in the harbour at dawn, nets drying on the quay. ";
    caption.resize(240);
    const QString masterPath = path("iptc.jpg");
    {
        FIBITMAP* m = FreeImage_Allocate(8, 8, 24);
        RW::add_tag(FIMD_IPTC, m, "Caption-Abstract", caption.c_str());
        RW::add_tag(FIMD_IPTC, m, "By-line", "A. Photographer");
        // (the library writes the records of a list back to front)
        RW::add_tag(FIMD_IPTC, m, "Keywords", "dawn;boats;harbour");
        RW::add_tag(FIMD_IPTC, m, "CopyrightNotice", "(c) A. Photographer");
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, m, QFile::encodeName(masterPath).constData(), 0));
        FreeImage_Unload(m);
    }
    const std::vector<uint16_t> src = Pattern(8, 8);
    for (const char* name : {"i.tif", "i.tiff", "i.tif32"}) {
        SCOPED_TRACE(name);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(name), src.data(), 100, false, 8, 8, masterPath, nullptr); });
        ASSERT_TRUE(ok);
        const QString file = RW::TargetPath(path(name));

        // The block is made of whole records, then one to four zeros (to
        // whole four-byte words: a reader that takes the block for longer,
        // as the image library's does, stops there).
        const QByteArray block = TiffIptcBlock(ReadAll(file));
        ASSERT_FALSE(block.isEmpty());
        EXPECT_EQ(block.size() % 4, 0);
        QList<QPair<int, QByteArray>> records;
        int at = 0;
        while (at + 5 <= block.size() && block[at] == 0x1C && block[at + 1] == 0x02) {
            const int length = int(uchar(block[at + 3])) << 8 | uchar(block[at + 4]);
            ASSERT_LE(at + 5 + length, block.size());
            QByteArray value = block.mid(at + 5, length);
            if (value.endsWith('\0')) // the library writes a text with its terminating zero
                value.chop(1);
            records.append({int(uchar(block[at + 2])), value});
            at += 5 + length;
        }
        const QByteArray padding = block.mid(at);
        EXPECT_GE(padding.size(), 1);
        EXPECT_LE(padding.size(), 4);
        EXPECT_EQ(padding, QByteArray(padding.size(), '\0'));
        auto values = [&records](int dataset) {
            QList<QByteArray> found;
            for (const auto& r : records)
                if (r.first == dataset)
                    found.append(r.second);
            return found;
        };
        EXPECT_EQ(values(120), QList<QByteArray>{QByteArray::fromStdString(caption)});
        EXPECT_EQ(values(80), QList<QByteArray>{"A. Photographer"});
        EXPECT_EQ(values(25), (QList<QByteArray>{"harbour", "boats", "dawn"}));
        EXPECT_EQ(values(116), QList<QByteArray>{"(c) A. Photographer"});
        EXPECT_EQ(values(65), QList<QByteArray>{"VERSION_NAME LUMIVEX"});

        // Read back: the same records, as the program reads a master.
        FIBITMAP* back = RW::LoadMasterMetadata(file);
        ASSERT_TRUE(back);
        FITAG* tag = nullptr;
        ASSERT_TRUE(FreeImage_GetMetadata(FIMD_IPTC, back, "Caption-Abstract", &tag));
        EXPECT_EQ(std::string(static_cast<const char*>(FreeImage_GetTagValue(tag))), caption);
        ASSERT_TRUE(FreeImage_GetMetadata(FIMD_IPTC, back, "Keywords", &tag));
        EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "harbour;boats;dawn");
        FreeImage_Unload(back);
    }
}

namespace {

// A raw EXIF block (little-endian, as the tests write them) with a JPEG
// thumbnail: a second directory after the first, pointing to the JPEG's
// bytes put at the end.
std::vector<uint8_t> WithThumbnail(std::vector<uint8_t> block)
{
    FIBITMAP* small = FreeImage_Allocate(16, 8, 24);
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, small, memory, 0);
    BYTE* jpeg = nullptr;
    DWORD jpegSize = 0;
    FreeImage_AcquireMemory(memory, &jpeg, &jpegSize);
    auto put32 = [&block](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block[at + i] = uint8_t(v >> (8 * i));
    };
    if (block.size() & 1)
        block.push_back(0);
    const size_t tiff = 6, ifd0 = 8, entries = block[tiff + ifd0] | block[tiff + ifd0 + 1] << 8;
    const uint32_t ifd1 = uint32_t(block.size() - tiff);
    put32(tiff + ifd0 + 2 + 12 * entries, ifd1);
    const uint32_t data = ifd1 + 2 + 3 * 12 + 4;
    const uint8_t dir[] = {3, 0,
                           0x03, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,          // compression: JPEG
                           0x01, 0x02, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0,          // its offset
                           0x02, 0x02, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0,          // its length
                           0, 0, 0, 0};
    const size_t at = block.size();
    block.insert(block.end(), dir, dir + sizeof dir);
    put32(at + 2 + 12 + 8, data);
    put32(at + 2 + 24 + 8, uint32_t(jpegSize));
    block.insert(block.end(), jpeg, jpeg + jpegSize);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(small);
    return block;
}

} // namespace

// The master's keywords and supplemental categories come out in the order
// of its records, in a JPEG and in a TIFF result, and again when a result is
// the master of the next one. (The image library's IPTC writer puts a list
// down back to front; the master here is made with it, so its records stand
// in the reverse order of the text handed to it.)
TEST_F(ResultWriterTest, ResultsKeepTheOrderOfTheMastersKeywords)
{
    const QString masterPath = path("keywords.jpg");
    {
        FIBITMAP* m = FreeImage_Allocate(8, 8, 24);
        RW::add_tag(FIMD_IPTC, m, "Keywords", "delta;gamma;beta;alpha");
        RW::add_tag(FIMD_IPTC, m, "SupplementalCategories", "two;one");
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, m, QFile::encodeName(masterPath).constData(), 0));
        FreeImage_Unload(m);
    }
    // The records of a data set in the order they stand in a file.
    auto records = [](const QByteArray& bytes, int dataset) {
        QList<QByteArray> found;
        for (int at = 0; at + 5 <= bytes.size(); ++at) {
            if (bytes[at] != 0x1C || bytes[at + 1] != 0x02 || uchar(bytes[at + 2]) != dataset)
                continue;
            const int length = int(uchar(bytes[at + 3])) << 8 | uchar(bytes[at + 4]);
            QByteArray value = bytes.mid(at + 5, length);
            if (value.endsWith('\0'))
                value.chop(1);
            found.append(value);
            at += 4 + length;
        }
        return found;
    };
    const QList<QByteArray> keywords{"alpha", "beta", "gamma", "delta"}, categories{"one", "two"};
    ASSERT_EQ(records(ReadAll(masterPath), 25), keywords);
    ASSERT_EQ(records(ReadAll(masterPath), 20), categories);
    const std::vector<uint16_t> src = Pattern(8, 8);
    for (const char* name : {"k.jpg", "k.tif", "k.tiff"}) {
        SCOPED_TRACE(name);
        QString master = masterPath;
        for (int generation = 1; generation <= 2; ++generation) {
            SCOPED_TRACE(generation);
            const QString target = path(QStringLiteral("%1_%2").arg(generation).arg(QLatin1String(name)));
            bool ok = false;
            UnderGuard([&] { ok = RW::SaveImageFile(target, src.data(), 100, false, 8, 8, master, nullptr); });
            ASSERT_TRUE(ok);
            const QString file = RW::TargetPath(target);
            // (a TIFF file keeps the library's own cut block beside the whole one)
            const QByteArray bytes = file.endsWith(QLatin1String(".jpg")) ? ReadAll(file) : TiffIptcBlock(ReadAll(file));
            EXPECT_EQ(records(bytes, 25), keywords);
            EXPECT_EQ(records(bytes, 20), categories);
            FIBITMAP* back = RW::LoadMasterMetadata(file);
            ASSERT_TRUE(back);
            FITAG* tag = nullptr;
            ASSERT_TRUE(FreeImage_GetMetadata(FIMD_IPTC, back, "Keywords", &tag));
            EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "alpha;beta;gamma;delta");
            FreeImage_Unload(back);
            master = file;
        }
    }
}

TEST_F(ResultWriterTest, ResultsOfATurnedMasterAreNotTurnedAgain)
{
    // A portrait photograph's camera marks it as turned a quarter (EXIF
    // orientation 6); the program reads it upright, so its result is upright
    // too and must say so: with the master's orientation copied, every viewer
    // turns the result once more. The master's other camera data stay.
    const QString masterPath = path("turned.jpg");
    {
        FIBITMAP* m = FreeImage_Allocate(16, 8, 24);
        ASSERT_TRUE(attachExifRaw(m, WithThumbnail(standardExifBlock(6))));
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, m, QFile::encodeName(masterPath).constData(), JPEG_QUALITYSUPERB));
        FreeImage_Unload(m);
        FIBITMAP* read = FreeImage_Load(FIF_JPEG, QFile::encodeName(masterPath).constData(), FIF_LOAD_NOPIXELS);
        ASSERT_TRUE(read);
        ASSERT_NE(FreeImage_GetThumbnail(read), nullptr);
        FreeImage_Unload(read);
    }
    const int w = 40, h = 33;
    const std::vector<uint16_t> src = Pattern(w, h);
    for (const char* name : {"o.jpg", "o.tif", "o.tiff", "o.tif32", "o.png"}) {
        SCOPED_TRACE(name);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(name), src.data(), 100, false, w, h, masterPath, nullptr); });
        ASSERT_TRUE(ok);
        const QByteArray file = QFile::encodeName(RW::TargetPath(path(name)));
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.constData(), 0);
        FIBITMAP* dib = FreeImage_Load(fif, file.constData(), FIF_LOAD_NOPIXELS);
        ASSERT_TRUE(dib);
        FITAG* tag = nullptr;
        if (FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Orientation", &tag) && tag) {
            EXPECT_EQ(*static_cast<const WORD*>(FreeImage_GetTagValue(tag)), 1);
        }
        if (fif == FIF_JPEG) { // the library writes no camera data into the others
            ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Model", &tag) && tag);
            EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "LX-1");
        }
        FreeImage_Unload(dib);
        if (fif == FIF_JPEG) { // as a viewer shows it
            FIBITMAP* shown = FreeImage_Load(FIF_JPEG, file.constData(), JPEG_EXIFROTATE);
            ASSERT_TRUE(shown);
            EXPECT_EQ(FreeImage_GetWidth(shown), unsigned(w));
            EXPECT_EQ(FreeImage_GetHeight(shown), unsigned(h));
            FreeImage_Unload(shown);
        }
    }
    // The camera's thumbnail, a picture of the photograph before it was
    // finished (and turned, too), is left out; of an upright master as well.
    const QString uprightPath = path("upright.jpg");
    {
        FIBITMAP* m = FreeImage_Allocate(16, 8, 24);
        ASSERT_TRUE(attachExifRaw(m, WithThumbnail(standardExifBlock(1))));
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, m, QFile::encodeName(uprightPath).constData(), JPEG_QUALITYSUPERB));
        FreeImage_Unload(m);
    }
    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(path("u.jpg"), src.data(), 100, false, w, h, uprightPath, nullptr); });
    ASSERT_TRUE(ok);
    for (const char* name : {"o.jpg", "u.jpg"}) {
        SCOPED_TRACE(name);
        FIBITMAP* dib = FreeImage_Load(FIF_JPEG, QFile::encodeName(path(name)).constData(), FIF_LOAD_NOPIXELS);
        ASSERT_TRUE(dib);
        EXPECT_EQ(FreeImage_GetThumbnail(dib), nullptr);
        FITAG* tag = nullptr;
        ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Model", &tag) && tag);
        EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "LX-1");
        FreeImage_Unload(dib);
    }
}

// The camera data of a result state the result's own size. A master's EXIF
// pixel size copied as it was told viewers and catalogues the size of the
// photograph before it was turned upright, cropped, or saved in preview size.
TEST_F(ResultWriterTest, ResultsStateTheirOwnPixelSize)
{
    struct SMasterCase {
        const char* name;
        uint16_t type; // of the pixel size entries: 3 SHORT, 4 LONG
        bool motorola;
    } masters[] = {{"dims_long.jpg", 4, false}, {"dims_short.jpg", 3, false}, {"dims_mm.jpg", 4, true}};
    struct SResultCase {
        const char* name;
        int w, h; // the saved picture: cropped, upright, wider than a SHORT holds
    } results[] = {{"r1.jpg", 300, 200}, {"r2.jpg", 200, 300}, {"r3.tif", 300, 200}, {"r4.tiff", 120, 70000}};
    for (const SMasterCase& m : masters) {
        SCOPED_TRACE(m.name);
        const QString masterPath = path(m.name);
        {
            auto size = [&](uint16_t tag, uint32_t v) {
                return m.type == 3 ? ExifEntry{tag, 3, 1, {uint8_t(v), uint8_t(v >> 8)}}
                                   : ExifEntry{tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
            };
            std::vector<uint8_t> block =
                exifRawBlock({ExifEntry::ascii(0x010F, "Lumicam"), ExifEntry::ascii(0x0110, "LX-1"),
                              ExifEntry::shortValue(0x0112, 6)},
                             {ExifEntry::rationals(0x829A, {{10, 2503}}), size(0xA002, 640), size(0xA003, 520)}, {});
            if (m.motorola)
                block = bigEndianExif(block);
            FIBITMAP* b = FreeImage_Allocate(64, 52, 24);
            ASSERT_TRUE(attachExifRaw(b, block));
            ASSERT_TRUE(FreeImage_Save(FIF_JPEG, b, QFile::encodeName(masterPath).constData(), JPEG_QUALITYSUPERB));
            FreeImage_Unload(b);
        }
        for (const SResultCase& r : results) {
            SCOPED_TRACE(r.name);
            const std::vector<uint16_t> src(size_t(r.w) * size_t(r.h) * 3, 30000);
            bool ok = false;
            UnderGuard([&] { ok = RW::SaveImageFile(path(r.name), src.data(), 100, false, r.w, r.h, masterPath, nullptr); });
            ASSERT_TRUE(ok);
            FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(QFile::encodeName(path(r.name)).constData(), 0),
                                           QFile::encodeName(path(r.name)).constData(), FIF_LOAD_NOPIXELS);
            ASSERT_TRUE(dib);
            // (a TIFF file states its size in its own directory: the EXIF
            // standard allows the pixel size of compressed data only)
            const bool tiff = QString(r.name).contains(QLatin1String(".tif"));
            for (auto [key, want] : {std::pair<const char*, int>{"PixelXDimension", r.w}, {"PixelYDimension", r.h}}) {
                FITAG* tag = nullptr;
                if (tiff) {
                    EXPECT_FALSE(FreeImage_GetMetadata(FIMD_EXIF_EXIF, dib, key, &tag)) << key;
                    continue;
                }
                ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_EXIF, dib, key, &tag) && tag) << key;
                const unsigned value = FreeImage_GetTagType(tag) == FIDT_SHORT
                                           ? *static_cast<const WORD*>(FreeImage_GetTagValue(tag))
                                           : *static_cast<const DWORD*>(FreeImage_GetTagValue(tag));
                EXPECT_EQ(value, unsigned(want)) << key;
            }
            FITAG* tag = nullptr;
            ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Model", &tag) && tag);
            EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "LX-1");
            FreeImage_Unload(dib);
        }
    }
}

// The colour profile of a PNG file's iCCP chunk (empty without one).
std::vector<uint8_t> PngColourProfile(const QByteArray& png)
{
    const qsizetype at = png.indexOf("iCCP");
    if (at < 4)
        return {};
    const qsizetype length = qsizetype(qFromBigEndian<quint32>(png.constData() + at - 4));
    const QByteArray chunk = png.mid(at + 4, length);
    const qsizetype zero = chunk.indexOf('\0');
    if (zero < 0 || zero + 2 > chunk.size())
        return {};
    const QByteArray packed = chunk.mid(zero + 2); // after the name and the method byte
    std::vector<uint8_t> profile(1 << 20);
    uLongf size = uLongf(profile.size());
    if (uncompress(profile.data(), &size, reinterpret_cast<const Bytef*>(packed.constData()), uLong(packed.size())) != Z_OK)
        return {};
    profile.resize(size);
    return profile;
}

// A photograph with a colour profile (an Adobe RGB camera JPEG, a scanned
// TIFF): its 8- and 16-bit results keep the master's colours and so carry its
// profile, the linear 32-bit TIFF one of its primaries with a linear tone
// curve; a damaged profile goes nowhere (the 32-bit TIFF then states linear
// sRGB, as for a photograph without a profile).
TEST_F(ResultWriterTest, ResultsKeepTheMastersColourProfile)
{
    // An RGB display profile with one tag (its bytes made up), as cameras
    // and scanners embed them, and broken or unfitting ones.
    std::vector<uint8_t> profile(560);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = uint8_t(i * 37 + 11);
    auto put = [](std::vector<uint8_t>& p, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put(profile, 0, uint32_t(profile.size()));
    std::memcpy(&profile[12], "mntrRGB XYZ ", 12);
    std::memcpy(&profile[36], "acsp", 4);
    put(profile, 64, 0); // perceptual intent
    put(profile, 68, 0xF6D6); // D50 illuminant
    put(profile, 72, 0x10000);
    put(profile, 76, 0xD32D);
    put(profile, 128, 1); // one tag: 'wtpt' at 144, 20 bytes
    std::memcpy(&profile[132], "wtpt", 4);
    put(profile, 136, 144);
    put(profile, 140, 20);
    std::vector<uint8_t> damaged = profile;
    damaged[36] = 'x'; // no signature
    std::vector<uint8_t> wrongSize = profile;
    put(wrongSize, 0, 556); // states another size
    std::vector<uint8_t> grey = profile;
    std::memcpy(&grey[16], "GRAY", 4); // a grey photograph's: not for RGB results
    std::vector<uint8_t> notD50 = profile;
    put(notD50, 72, 0xF000); // another illuminant
    std::vector<uint8_t> tagOutside = profile;
    put(tagOutside, 140, 600); // its tag runs past the end
    // Whole profiles as colour-managed programs write them.
    auto realProfile = [](QColorSpace::NamedColorSpace space) {
        const QByteArray icc = QColorSpace(space).iccProfile();
        return std::vector<uint8_t>(icc.begin(), icc.end());
    };
    const std::vector<uint8_t> srgb = realProfile(QColorSpace::SRgb);
    const std::vector<uint8_t> adobe = realProfile(QColorSpace::AdobeRgb);
    ASSERT_GT(adobe.size(), 132u);

    struct SMaster {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        FREE_IMAGE_TYPE type;
        const std::vector<uint8_t>* profile;
        bool carried;
    } masters[] = {{"p.jpg", FIF_JPEG, FIT_BITMAP, &profile, true},
                   {"p16.tif", FIF_TIFF, FIT_RGB16, &profile, true},
                   {"srgb.jpg", FIF_JPEG, FIT_BITMAP, &srgb, true},
                   {"adobe16.tif", FIF_TIFF, FIT_RGB16, &adobe, true},
                   {"damaged.jpg", FIF_JPEG, FIT_BITMAP, &damaged, false},
                   {"wrongsize.tif", FIF_TIFF, FIT_BITMAP, &wrongSize, false},
                   {"grey.jpg", FIF_JPEG, FIT_BITMAP, &grey, false},
                   {"notd50.jpg", FIF_JPEG, FIT_BITMAP, &notD50, false},
                   {"tagoutside.tif", FIF_TIFF, FIT_BITMAP, &tagOutside, false}};
    // (the 32-bit TIFF carries the profile's primaries with a linear tone
    // curve; OpenEXR and Radiance files state the primaries in their header)
    struct SResult {
        const char* name;
        bool canCarry;
        bool linear;
    } results[] = {{"r.jpg", true, false},   {"r.tif", true, false},  {"r.tiff", true, false},
                   {"r.png", true, false},   {"r.tif32", false, true}, {"r.exr", false, false},
                   {"r.hdr", false, false},  {"r.pfm", false, false}};
    const std::vector<uint16_t> src = Pattern(12, 10);
    for (const SMaster& m : masters) {
        SCOPED_TRACE(m.name);
        const QString masterPath = path(m.name);
        {
            FIBITMAP* b = FreeImage_AllocateT(m.type, 12, 10, m.type == FIT_RGB16 ? 48 : 24);
            ASSERT_TRUE(b);
            ASSERT_TRUE(FreeImage_CreateICCProfile(b, const_cast<uint8_t*>(m.profile->data()), long(m.profile->size())));
            ASSERT_TRUE(FreeImage_Save(m.fif, b, QFile::encodeName(masterPath).constData(), 0));
            FreeImage_Unload(b);
        }
        for (const SResult& r : results) {
            SCOPED_TRACE(r.name);
            const QString target = path(QStringLiteral("%1_%2").arg(QLatin1String(m.name), QLatin1String(r.name)));
            bool ok = false;
            UnderGuard([&] { ok = RW::SaveImageFile(target, src.data(), 100, false, 12, 10, masterPath, nullptr); });
            ASSERT_TRUE(ok);
            const QString file = RW::TargetPath(target);
            std::vector<uint8_t> found;
            if (file.endsWith(QLatin1String(".png"))) {
                found = PngColourProfile(ReadAll(file)); // the library reads none from a PNG file
            } else {
                const QByteArray name = QFile::encodeName(file);
                FIBITMAP* back = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), FIF_LOAD_NOPIXELS);
                ASSERT_TRUE(back);
                if (const FIICCPROFILE* icc = FreeImage_GetICCProfile(back); icc && icc->data)
                    found.assign(static_cast<const uint8_t*>(icc->data), static_cast<const uint8_t*>(icc->data) + icc->size);
                FreeImage_Unload(back);
            }
            if (m.carried && r.canCarry) {
                EXPECT_EQ(found, *m.profile);
            } else if (m.carried && r.linear) {
                const QByteArray linear =
                    LinearProfile(QByteArray(reinterpret_cast<const char*>(m.profile->data()), qsizetype(m.profile->size())));
                EXPECT_EQ(found, std::vector<uint8_t>(linear.begin(), linear.end()));
            } else if (r.linear) { // taken for sRGB, as a photograph without a profile
                const QByteArray linear = LinearSrgbProfile();
                EXPECT_EQ(found, std::vector<uint8_t>(linear.begin(), linear.end()));
            } else
                EXPECT_TRUE(found.empty()) << found.size() << " bytes";
        }
    }
}

// A result saved over its own master, twice, as a photographer finishes a
// photograph in place: the metadata come from the file that is replaced, and
// the second save reads them from the first result.
TEST_F(ResultWriterTest, AResultSavedOverItsOwnMasterKeepsTheCameraData)
{
    const int w = 40, h = 33;
    const std::vector<uint16_t> src = Pattern(w, h);
    for (const char* name : {"self.jpg", "self.tif"}) {
        SCOPED_TRACE(name);
        const QString master = path(name);
        {
            FIBITMAP* m = FreeImage_Allocate(h, w, 24); // as the camera stored it: turned
            ASSERT_TRUE(attachExifRaw(m, standardExifBlock(6)));
            const bool jpeg = master.endsWith(QLatin1String(".jpg"));
            ASSERT_TRUE(FreeImage_Save(jpeg ? FIF_JPEG : FIF_TIFF, m, QFile::encodeName(master).constData(),
                                       jpeg ? JPEG_QUALITYSUPERB : TIFF_NONE));
            FreeImage_Unload(m);
        }
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            bool ok = false;
            UnderGuard([&] { ok = RW::SaveImageFile(master, src.data(), 100, false, w, h, master, nullptr); });
            ASSERT_TRUE(ok);
            const QByteArray file = QFile::encodeName(master);
            const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.constData(), 0);
            EXPECT_EQ(fif, QString::fromLatin1(name).endsWith(QLatin1String(".jpg")) ? FIF_JPEG : FIF_TIFF);
            FIBITMAP* dib = FreeImage_Load(fif, file.constData(), 0);
            ASSERT_TRUE(dib);
            EXPECT_EQ(FreeImage_GetWidth(dib), unsigned(w));
            EXPECT_EQ(FreeImage_GetHeight(dib), unsigned(h));
            FITAG* tag = nullptr;
            if (FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Orientation", &tag) && tag) {
                EXPECT_EQ(*static_cast<const WORD*>(FreeImage_GetTagValue(tag)), 1);
            }
            if (fif == FIF_JPEG) {
                ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Model", &tag) && tag);
                EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "LX-1");
            }
            FreeImage_Unload(dib);
        }
        EXPECT_EQ(QDir(path(QString())).entryList(QStringList() << QStringLiteral("*saving*") << QStringLiteral(".*"),
                                                  QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

TEST_F(ResultWriterTest, ResultsOfATurnedRawPhotographAreNotTurnedAgain)
{
    // The image library reads a camera RAW file turned upright by its
    // orientation, its preview as well as its sensor data, and keeps the
    // orientation in the metadata it gives: a JPEG result carries the
    // camera's data, but not that orientation.
    const QString masterPath = path("turned.dng");
    {
        QByteArray file = rawWithPreview(jpegOf(FreeImage_Allocate(64, 48, 24)), false, 7, 42, 6);
        // The camera's data in the RAW file's own directories.
        const auto* d = reinterpret_cast<const uchar*>(file.constData());
        const uint32_t ifd = uint32_t(d[4] | d[5] << 8 | d[6] << 16 | d[7] << 24);
        const std::vector<uint8_t> exif = standardExifBlock(1);
        STiffAppendix appendix;
        ASSERT_TRUE(TiffMetadataAppendix(file.mid(ifd, 6 + 12 * (d[ifd] | d[ifd + 1] << 8)), true, uint64_t(file.size()),
                                         QByteArray(), QByteArray(reinterpret_cast<const char*>(exif.data()), qsizetype(exif.size())),
                                         appendix));
        file += appendix.bytes;
        for (int i = 0; i < 4; ++i)
            file[4 + i] = char(appendix.directoryOffset >> (8 * i));
        QFile f(masterPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    FIBITMAP* raw = FreeImage_Load(FIF_RAW, QFile::encodeName(masterPath).constData(), RAW_DEFAULT);
    ASSERT_TRUE(raw);
    ASSERT_EQ(FreeImage_GetWidth(raw), 24u); // the 32 x 24 sensor, turned
    FreeImage_Unload(raw);
    const int w = 24, h = 32;
    const std::vector<uint16_t> src = Pattern(w, h);
    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(path("r.jpg"), src.data(), 100, false, w, h, masterPath, nullptr); });
    ASSERT_TRUE(ok);
    FIBITMAP* shown = FreeImage_Load(FIF_JPEG, QFile::encodeName(path("r.jpg")).constData(), JPEG_EXIFROTATE);
    ASSERT_TRUE(shown);
    EXPECT_EQ(FreeImage_GetWidth(shown), unsigned(w));
    EXPECT_EQ(FreeImage_GetHeight(shown), unsigned(h));
    FreeImage_Unload(shown);
    CExposure e;
    e.SetFilePath(path("r.jpg"));
    e.GetExif();
    EXPECT_EQ(e.m_strCameraModel, "LX-1");
    EXPECT_EQ(e.m_iISOSpeedRatings, 200);
}

TEST_F(ResultWriterTest, TiffResultsKeepTheMastersCameraData)
{
    // The library's TIFF writer writes none of a JPEG master's EXIF data; the
    // result carries the camera, date, exposure and GPS data as the master
    // has them, whichever byte order the camera wrote, and its pixels stay
    // those of a plain save. Read back as the program reads a photograph:
    // the exposure time as the file holds it (the library's TIFF reader
    // turns rationals upside down: 1/250 s read as 250 s).
    struct Master {
        const char* name;
        std::vector<uint8_t> exif;
        const char* model;
        int iso;
        float seconds;
        const char* dateTime;
        bool gps;
    };
    // A big-endian block: "Exif\0\0", MM header, a main directory with the
    // model and the EXIF pointer, an EXIF directory with 1/125 s and ISO 400.
    const std::vector<uint8_t> bigEndian = {
        'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
        0, 2,                                         // main directory at 8: two entries
        0x01, 0x10, 0, 2, 0, 0, 0, 5, 0, 0, 0, 38,    // model, ASCII, 5 bytes at 38
        0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 44,    // EXIF directory at 44
        0, 0, 0, 0,                                   // no next directory
        'B', 'E', '-', '2', 0, 0,                     // the model, padded
        0, 2,                                         // EXIF directory: two entries
        0x82, 0x9A, 0, 5, 0, 0, 0, 1, 0, 0, 0, 74,    // exposure time, a rational at 74
        0x88, 0x27, 0, 3, 0, 0, 0, 1, 0x01, 0x90, 0, 0, // ISO 400
        0, 0, 0, 0,
        0, 0, 0, 1, 0, 0, 0, 125};                   // 1/125
    const Master masters[] = {
        {"le.jpg", standardExifBlock(1), "LX-1", 200, 10.0f / 2503.0f, "2012:03:01 12:00:00", true},
        {"be.jpg", bigEndian, "BE-2", 400, 1.0f / 125.0f, "", false},
    };
    const int w = 40, h = 33;
    const std::vector<uint16_t> src = Pattern(w, h);
    for (const Master& m : masters) {
        SCOPED_TRACE(m.name);
        const QString masterPath = path(m.name);
        {
            FIBITMAP* b = FreeImage_Allocate(16, 8, 24);
            ASSERT_TRUE(attachExifRaw(b, m.exif));
            ASSERT_TRUE(FreeImage_Save(FIF_JPEG, b, QFile::encodeName(masterPath).constData(), JPEG_QUALITYSUPERB));
            FreeImage_Unload(b);
        }
        for (const char* name : {"c.tif", "c.tiff", "c.tif32"}) {
            SCOPED_TRACE(name);
            bool ok = false;
            UnderGuard([&] { ok = RW::SaveImageFile(path(name), src.data(), 100, false, w, h, masterPath, nullptr); });
            ASSERT_TRUE(ok);
            const QString file = RW::TargetPath(path(name));
            CExposure e;
            e.SetFilePath(file);
            const QMap<unsigned, QString>& tables = e.GetExif();
            EXPECT_TRUE(tables.contains(FIMD_EXIF_MAIN));
            EXPECT_TRUE(tables.contains(FIMD_EXIF_EXIF));
            EXPECT_EQ(e.m_strCameraModel, m.model);
            EXPECT_EQ(e.m_iISOSpeedRatings, m.iso);
            EXPECT_FLOAT_EQ(e.m_fExposureTime, m.seconds);
            // The modify date is the save time, not the camera's.
            if (*m.dateTime) {
                EXPECT_FALSE(tables.value(FIMD_EXIF_MAIN).contains(m.dateTime));
            }
            EXPECT_TRUE(tables.value(FIMD_EXIF_MAIN).contains("2026:01:02 03:04:05"));
            // The library reads no GPS data from a TIFF file: the file's own
            // main directory points to them.
            const QByteArray bytes = ReadAll(file);
            EXPECT_EQ(bytes.contains(QByteArray::fromRawData("\x25\x88\x04\0\x01\0\0\0", 8)), m.gps);

            // The same pixels as without a master.
            const QString plain = path(QString("plain_") + name);
            UnderGuard([&] { ok = RW::SaveImageFile(plain, src.data(), 100, false, w, h, QString(), nullptr); });
            ASSERT_TRUE(ok);
            FIBITMAP* a = Load(file);
            FIBITMAP* b = Load(RW::TargetPath(plain));
            ASSERT_TRUE(a && b);
            ASSERT_EQ(FreeImage_GetLine(a), FreeImage_GetLine(b));
            for (int y = 0; y < h; ++y)
                EXPECT_EQ(std::memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y), FreeImage_GetLine(a)), 0);
            FreeImage_Unload(a);
            FreeImage_Unload(b);
        }
    }
    // A TIFF result as the master of further results: its camera data reach
    // them too (the library gives a TIFF master none to copy). The last one
    // written came from the big-endian master.
    const QString tiffMaster = RW::TargetPath(path("c.tiff"));
    for (const char* name : {"t.jpg", "t.tif", "t.tiff"}) {
        SCOPED_TRACE(name);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(name), src.data(), 100, false, w, h, tiffMaster, nullptr); });
        ASSERT_TRUE(ok);
        CExposure e;
        e.SetFilePath(path(name));
        e.GetExif();
        EXPECT_EQ(e.m_strCameraModel, "BE-2");
        EXPECT_EQ(e.m_iISOSpeedRatings, 400);
        EXPECT_FLOAT_EQ(e.m_fExposureTime, 1.0f / 125.0f);
    }
}

// A damaged OpenEXR master (or a batch photo) hangs the image library's own
// reader: the writer saves without its metadata, the batch shows no preview,
// and neither waits for the library.
TEST_F(ResultWriterTest, DamagedOpenExrMasterAndPreviewDoNotHang)
{
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, 16, 12);
    ASSERT_TRUE(b);
    for (int y = 0; y < 12; ++y) {
        auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(b, y));
        for (int x = 0; x < 16; ++x)
            line[x] = FIRGBF{x / 16.0f, y / 12.0f, 0.5f};
    }
    const QString good = path("good.exr");
    ASSERT_TRUE(FreeImage_Save(FIF_EXR, b, QFile::encodeName(good).constData(), 0));
    FreeImage_Unload(b);
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    ASSERT_GT(bytes.size(), 177);
    const QString cut = path("cut.exr");
    {
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes.left(177)), 177);
    }

    // Each call on a thread of its own, given a few seconds: a hang fails the
    // test instead of stopping the run (the stuck thread is left behind).
    auto within = [](std::function<void()> f) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ready = done->get_future();
        std::thread([f, done] { f(); done->set_value(); }).detach();
        return ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    auto master = std::make_shared<std::atomic<FIBITMAP*>>(nullptr);
    ASSERT_TRUE(within([master, cut] { master->store(RW::LoadMasterMetadata(cut)); })) << "master load hangs";
    EXPECT_EQ(master->load(), nullptr);
    auto preview = std::make_shared<std::atomic<FIBITMAP*>>(nullptr);
    ASSERT_TRUE(within([preview, cut] { preview->store(HDRBatchLoadThread::LoadPreviewBitmap(cut)); }))
        << "batch preview hangs";
    EXPECT_EQ(preview->load(), nullptr);

    // The save itself goes on without the metadata.
    const std::vector<uint16_t> src = Pattern(8, 8);
    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(path("r.tiff"), src.data(), 100, false, 8, 8, cut, nullptr); });
    EXPECT_TRUE(ok);

    // The intact file still gives both.
    FIBITMAP* m = RW::LoadMasterMetadata(good);
    EXPECT_NE(m, nullptr);
    if (m)
        FreeImage_Unload(m);
    FIBITMAP* p = HDRBatchLoadThread::LoadPreviewBitmap(good);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(p), 16u);
    FreeImage_Unload(p);
}

// ---- a full disk and the old path's bytes ----

namespace {

struct SFormatCase {
    const char* name; // the name handed to the writer
    const char* file; // the name written on disk
    FREE_IMAGE_FORMAT fif;
    FREE_IMAGE_TYPE type;
    int bpp;
    int flags;
};

// Every format the writer knows, with the bitmap and flags of its write.
const SFormatCase kAllFormats[] = {
    {"a.tif", "a.tif", FIF_TIFF, FIT_BITMAP, 32, TIFF_NONE},
    {"a.jpg", "a.jpg", FIF_JPEG, FIT_BITMAP, 24, JPEG_QUALITYSUPERB | JPEG_OPTIMIZE},
    {"a.tiff", "a.tiff", FIF_TIFF, FIT_RGB16, 48, TIFF_NONE},
    {"a.png", "a.png", FIF_PNG, FIT_RGB16, 48, PNG_Z_BEST_SPEED},
    {"a.jp2", "a.jp2", FIF_JP2, FIT_RGB16, 48, 0},
    {"a.hdr", "a.hdr", FIF_HDR, FIT_RGBF, 96, 0},
    {"a.exr", "a.exr", FIF_EXR, FIT_RGBF, 96, EXR_NONE},
    {"a.tif32", "a.tif", FIF_TIFF, FIT_RGBF, 96, TIFF_LZW},
    {"a.pfm", "a.pfm", FIF_PFM, FIT_RGBF, 96, 0},
};

// Resets the writer's fault seam when it goes out of scope.
struct SFaultScope {
    explicit SFaultScope(const RW::SWriteFault& fault) { RW::SetWriteFaultForTesting(fault); }
    ~SFaultScope() { RW::SetWriteFaultForTesting(RW::SWriteFault()); }
};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file the writer made before its fills ran in bands: a zeroed bitmap
// filled row by row (8-bit samples the high byte; float samples each worked
// out itself, before the writer looked them up in a table of the levels, by
// the sRGB curve of a picture without a photograph), saved by the library itself (a floatmap turned over first: the
// library writes the top row first, the format and the writer the bottom
// row).
QByteArray OldPathBytes(const SFormatCase& c, const std::vector<uint16_t>& src, int w, int h, const QString& file)
{
    FIBITMAP* dib = FreeImage_AllocateT(c.type, w, h, c.bpp);
    if (!dib)
        return QByteArray();
    for (int i = 0; i < h && c.type != FIT_RGBF; ++i) {
        BYTE* line = FreeImage_GetScanLine(dib, i);
        const uint16_t* row = src.data() + size_t(h - 1 - i) * w * 3;
        if (c.type == FIT_RGB16) {
            std::memcpy(line, row, size_t(w) * 6);
            continue;
        }
        const int bytes = c.bpp / 8;
        auto level = [](uint16_t v) { return BYTE(v >> 8); };
        for (int x = 0; x < w; ++x) {
            line[x * bytes + FI_RGBA_RED] = level(row[3 * x]);
            line[x * bytes + FI_RGBA_GREEN] = level(row[3 * x + 1]);
            line[x * bytes + FI_RGBA_BLUE] = level(row[3 * x + 2]);
            if (bytes == 4)
                line[x * bytes + FI_RGBA_ALPHA] = 255;
        }
    }
    if (c.type == FIT_RGBF)
        MP_own_FreeImage_torgbfPerSample(w, h, dib, src.data(), MP_FloatCurve::Srgb);
    if (c.type == FIT_RGBF && c.fif == FIF_TIFF) { // the profile of a result without a photograph
        QByteArray linear = LinearSrgbProfile();
        FreeImage_CreateICCProfile(dib, linear.data(), long(linear.size()));
    }
    if (c.fif == FIF_PFM && !FreeImage_FlipVertical(dib)) {
        FreeImage_Unload(dib);
        return QByteArray();
    }
    const bool saved = FreeImage_Save(c.fif, dib, QFile::encodeName(file).constData(), c.flags);
    FreeImage_Unload(dib);
    return saved ? ReadAll(file) : QByteArray();
}

} // namespace

// A result image killed at any instant of its write (seeded instants spread
// over the length of a whole write) leaves the old file or the new one, byte
// for byte. Where the file system has unnamed files nothing is left beside
// it but for the instant before the rename; elsewhere (forced here) a killed
// write leaves a hidden temporary of the writer's own kind, and the sweep of
// the next run's first save into the folder takes it away, leaving the
// photograph alone. QSaveFile's temporary "shot.tif.XXXXXX" stayed visible
// beside the photograph for good.
TEST_F(ResultWriterTest, AResultKilledAtAnyInstantIsOldOrNew)
{
    struct SCase {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        int flags;
    };
    const SCase cases[] = {{"shot.tif", FIF_TIFF, TIFF_NONE}, {"shot.png", FIF_PNG, PNG_Z_BEST_SPEED}};
    const int w = 1200, h = 800;
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, w, h, 48);
    ASSERT_NE(dib, nullptr);
    const std::vector<uint16_t> src = Pattern(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(FreeImage_GetScanLine(dib, y), src.data() + size_t(y) * size_t(w) * 3, size_t(w) * 6);
    auto everything = [&] {
        return QDir(m_Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    static const QRegularExpression temporary(QStringLiteral("^\\.shot\\.(tif|png)\\.lumivex-[A-Za-z0-9]{6}$"));
    for (const bool unnamed : {true, false}) {
        lumivex::platform::SetUnnamedReplacingFilesForTesting(unnamed);
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (unnamed ? " unnamed" : " named"));
            const QString target = path(c.name);
            const QByteArray old = "the old file";
            auto killAfter = [&](long long microseconds) {
                return RunKilledAfter([&] { RW::SaveBitmapSafely(c.fif, dib, target, c.flags); }, microseconds);
            };
            QByteArray whole;
            const long long length = LongestWholeSave(killAfter, [&] { WriteFile(target, old); }, [&] {
                whole = ReadAll(target);
                EXPECT_NE(whole, old);
                EXPECT_GT(whole.size(), 1000);
                EXPECT_EQ(everything(), QStringList{QString::fromLatin1(c.name)});
            });
            ASSERT_GE(length, 0);
            ASSERT_FALSE(HasFailure());
            int sawOld = 0, sawNew = 0, sawLeft = 0;
            for (const long long at : KillInstants(length, 60, 4711u)) {
                SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
                WriteFile(target, old);
                ASSERT_TRUE(killAfter(at));
                const QByteArray now = ReadAll(target);
                EXPECT_TRUE(now == old || now == whole) << now.size() << " bytes";
                sawOld += now == old ? 1 : 0;
                sawNew += now == whole ? 1 : 0;
                QStringList left = everything();
                EXPECT_TRUE(left.removeOne(QString::fromLatin1(c.name)));
                for (const QString& name : left) {
                    EXPECT_TRUE(temporary.match(name).hasMatch()) << name.toStdString();
                    // As old as a leftover of an earlier run.
                    QFile file(m_Dir.filePath(name));
                    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                                 QFileDevice::FileModificationTime));
                }
                sawLeft += left.isEmpty() ? 0 : 1;
                EXPECT_EQ(lumivex::platform::RemoveReplacingLeftovers(m_Dir.path()), int(left.size()));
                EXPECT_EQ(everything(), QStringList{QString::fromLatin1(c.name)});
                EXPECT_EQ(ReadAll(target), now);
                if (HasFailure())
                    break;
            }
            EXPECT_GT(sawOld, 0);
            EXPECT_GT(sawNew, 0);
            if (!unnamed) {
                EXPECT_GT(sawLeft, 0); // the kills came while the file was written
            }
            QFile::remove(target);
        }
    }
    lumivex::platform::SetUnnamedReplacingFilesForTesting(true);
    FreeImage_Unload(dib);
}

// A write that comes up short or a seek that fails, as on a full disk, at the
// first, a middle and the last call of each format's write: the save fails
// with the file-error message and the old file stays as it was, byte for byte,
// with no temporary file beside it.
TEST_F(ResultWriterTest, ShortWriteOrFailedSeekKeepsTheOldFileInEveryFormat)
{
    const int w = 64, h = 48;
    const std::vector<uint16_t> src = Pattern(w, h);
    ASSERT_TRUE(QDir(m_Dir.path()).mkdir("probe"));
    for (const SFormatCase& c : kAllFormats) {
        SCOPED_TRACE(c.name);
        // A clean save first: it must work, and it tells how many writes and seeks the format makes.
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(QString("probe/") + c.name), src.data(), 100, false, w, h, QString(), nullptr); });
        ASSERT_TRUE(ok);
        const RW::SWriteCounts counts = RW::LastWriteCountsForTesting();
        ASSERT_GT(counts.iWrites, 0);

        std::vector<RW::SWriteFault> faults;
        for (int n : {0, counts.iWrites / 2, counts.iWrites - 1})
            faults.push_back({n, -1});
        for (int n : {0, counts.iSeeks - 1})
            if (n >= 0 && counts.iSeeks > 0)
                faults.push_back({-1, n});

        const QString target = path(c.file);
        const QByteArray old = ReadAll(path(QString("probe/") + c.file)) + QByteArray("the old file");
        for (const RW::SWriteFault& fault : faults) {
            SCOPED_TRACE(testing::Message() << "short write " << fault.iShortWrite << ", failed seek " << fault.iFailedSeek);
            WriteFile(target, old);
            const QStringList before = entries();
            ok = true;
            SMessages log;
            {
                SFaultScope scope(fault);
                log = UnderGuard([&] { ok = RW::SaveImageFile(path(c.name), src.data(), 100, false, w, h, QString(), nullptr); });
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(log.maxType, 2u);
            EXPECT_TRUE(log.text.contains("Dateifehler: " + path(c.name) + " konnte nicht erstellt werden")) << log.text.toStdString();
            EXPECT_FALSE(log.text.contains("Speichern erfolgreich"));
            EXPECT_TRUE(ReadAll(target) == old);
            EXPECT_EQ(entries(), before);
        }
        QFile::remove(target);
    }
}

// The same on a real disk that fills up: a tmpfs with 64 KB to 4 MB left
// under 8- and 16-bit TIFFs of 1200 x 900 (needs root to mount; skipped elsewhere).
TEST_F(ResultWriterTest, FullDiskKeepsTheOldFileWhole)
{
    CSmallDisk disk("12m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const int w = 1200, h = 900;
    const std::vector<uint16_t> src = Pattern(w, h);
    const std::vector<uint16_t> small = Pattern(48, 40);
    struct Case {
        const char* name;
        qint64 free;
    };
    std::vector<Case> cases;
    for (const char* name : {"r.tif", "r.tiff"})
        for (qint64 free : {qint64(64) << 10, qint64(1) << 20, qint64(4) << 20})
            cases.push_back({name, free});
    for (const SFormatCase& c : kAllFormats)
        cases.push_back({c.name, qint64(64) << 10});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.free << " bytes free");
        for (const QString& file : disk.entries())
            QFile::remove(disk.path(file));
        // The old file: an earlier save of a small picture.
        const QString name = disk.path(c.name);
        const QString target = RW::TargetPath(name);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(name, small.data(), 100, false, 48, 40, QString(), nullptr); });
        ASSERT_TRUE(ok);
        const QByteArray old = ReadAll(target);
        ASSERT_TRUE(disk.leaveFree(c.free));
        const QStringList before = disk.entries();

        ok = true;
        const SMessages log = UnderGuard([&] { ok = RW::SaveImageFile(name, src.data(), 100, false, w, h, QString(), nullptr); });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.text.contains("Dateifehler: " + name + " konnte nicht erstellt werden")) << log.text.toStdString();
        EXPECT_FALSE(log.text.contains("Speichern erfolgreich"));
        EXPECT_TRUE(ReadAll(target) == old);
        EXPECT_EQ(disk.entries(), before);
        FIBITMAP* dib = Load(target);
        EXPECT_TRUE(dib);
        if (dib)
            FreeImage_Unload(dib);
    }
}

// Every format, odd widths (padded scanlines), heights of several bands and
// files of several output blocks: the file is the one the row-by-row fill of
// a zeroed bitmap gave, byte for byte.
TEST_F(ResultWriterTest, EveryFormatIsByteIdenticalToTheRowByRowFill)
{
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{67, 301}, Size{641, 433}}) {
        const std::vector<uint16_t> src = Pattern(size.w, size.h);
        for (const SFormatCase& c : kAllFormats) {
            SCOPED_TRACE(testing::Message() << c.name << " " << size.w << " x " << size.h);
            const QByteArray want = OldPathBytes(c, src, size.w, size.h, path(QString("old_") + c.file));
            ASSERT_GT(want.size(), 0);
            bool ok = false;
            UnderGuard([&] { ok = RW::SaveImageFile(path(c.name), src.data(), 100, false, size.w, size.h, QString(), nullptr); });
            ASSERT_TRUE(ok);
            const QByteArray got = ReadAll(path(c.file));
            if (c.fif == FIF_PNG || c.fif == FIF_JPEG) {
                EXPECT_EQ(DecodedPixels(path(c.file)), DecodedPixels(path(QString("old_") + c.file)));
                continue;
            }
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
        }
    }
}

// ---- crop and caption stage ----

namespace {

// R = x, G = y: every output pixel names where it came from.
std::vector<uint16_t> Coordinates(int w, int h)
{
    std::vector<uint16_t> buf(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = &buf[(size_t(y) * w + x) * 3];
            p[0] = uint16_t(x);
            p[1] = uint16_t(y);
            p[2] = 1000;
        }
    return buf;
}

SCropData Crop(float l, float t, float r, float b, float aspect = -1.0f)
{
    SCropData d;
    d.bHasSelection = true;
    d.rcCrop.Set(l, t, r, b);
    d.fAspect = aspect;
    return d;
}

} // namespace

TEST_F(ResultWriterTest, CropRectangleAndAspectFit)
{
    const int w = 400, h = 300;
    const std::vector<uint16_t> src = Coordinates(w, h);
    struct Case {
        float l, t, r, b, aspect;
        int outW, outH, fromX, fromY;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 1.0f, 300, 300, 50, 0},       // square: centred horizontally
        {0, 0, 1, 1, 2.0f, 400, 200, 0, 50},       // 2:1: centred vertically
        {0.25f, 0.5f, 0.75f, 1, -1.0f, 200, 150, 100, 150},
        {0.1f, 0.1f, 0.6f, 0.9f, 0.0f, 200, 240, 40, 30}, // 0 is free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        SCropStageOutput out;
        ASSERT_TRUE(RW::RunCropStage(src.data(), w, h, Crop(c.l, c.t, c.r, c.b, c.aspect), nullptr, out));
        EXPECT_EQ(out.iWidth, c.outW);
        EXPECT_EQ(out.iHeight, c.outH);
        EXPECT_EQ(out.buffer[0], c.fromX);
        EXPECT_EQ(out.buffer[1], c.fromY);
        const size_t last = (size_t(out.iHeight) * out.iWidth - 1) * 3;
        EXPECT_EQ(out.buffer[last], c.fromX + c.outW - 1);
        EXPECT_EQ(out.buffer[last + 1], c.fromY + c.outH - 1);
    }
    // The whole image with no caption and a free aspect is the input itself.
    SCropStageOutput out;
    ASSERT_TRUE(RW::RunCropStage(src.data(), w, h, Crop(0, 0, 1, 1), nullptr, out));
    EXPECT_TRUE(std::equal(src.begin(), src.end(), out.buffer.get()));
    // Right edge left of the left edge: nothing.
    EXPECT_FALSE(RW::RunCropStage(src.data(), w, h, Crop(0.8f, 0, 0.2f, 1), nullptr, out));
    EXPECT_FALSE(out.buffer);
    EXPECT_FALSE(RW::RunCropStage(src.data(), w, h, Crop(0, 0.9f, 1, 0.1f), nullptr, out));
}

TEST_F(ResultWriterTest, CaptionIsNearWhiteAndTheCallersBufferStaysUntouched)
{
    const int w = 300, h = 200;
    for (uint16_t bg : {uint16_t(0), uint16_t(65535)}) {
        SCOPED_TRACE(bg);
        const std::vector<uint16_t> src(size_t(w) * h * 3, bg);
        const std::vector<uint16_t> copy = src;
        SCropData d = Crop(0, 0, 1, 1);
        d.strText = "A";
        d.iTextSize = 2;
        d.bTextBackground = true;
        SCropStageOutput out;
        ASSERT_TRUE(RW::RunCropStage(src.data(), w, h, d, nullptr, out));
        EXPECT_EQ(src, copy);
        // The caption's pixels: (P x 76 + 65535 x 180) >> 8.
        const uint16_t ink = uint16_t((unsigned(bg) * 76u + 65535u * 180u) >> 8);
        int inkCount = 0, darker = 0;
        for (size_t i = 0; i < size_t(w) * h * 3; i += 3) {
            inkCount += out.buffer[i] == ink;
            darker += out.buffer[i] < bg;
        }
        EXPECT_GT(inkCount, 20);
        if (bg == 0)
            EXPECT_EQ(ink, 46079);
        else
            EXPECT_GT(darker, 100); // shadow and box
    }
}

TEST_F(ResultWriterTest, CaptionWithoutInkIsAPlainCrop)
{
    const int w = 120, h = 80;
    const std::vector<uint16_t> src = Coordinates(w, h);
    for (const char* text : {"   ", "A"}) {
        SCropData d = Crop(0, 0, 1, 1);
        d.strText = text;
        d.bTextBackground = true;
        if (QString(text) == "A")
            d.iTextSize = 7; // no size class: nothing drawn
        SCropStageOutput out;
        ASSERT_TRUE(RW::RunCropStage(src.data(), w, h, d, nullptr, out));
        EXPECT_TRUE(std::equal(src.begin(), src.end(), out.buffer.get())) << text;
    }
    // A crop wider than the caption raster: drawn at half size, still a crop.
    const int wide = 20000;
    const std::vector<uint16_t> big = Coordinates(wide, 10);
    SCropData d = Crop(0, 0, 1, 1);
    d.strText = "A";
    SCropStageOutput out;
    ASSERT_TRUE(RW::RunCropStage(big.data(), wide, 10, d, nullptr, out));
    EXPECT_EQ(out.iWidth, wide);
    EXPECT_EQ(out.iHeight, 10);
}

TEST_F(ResultWriterTest, WriterAppliesTheCrop)
{
    const int w = 40, h = 30;
    const std::vector<uint16_t> src = Coordinates(w, h);
    SCropData d = Crop(0.5f, 0.5f, 1, 1);
    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(path("c.png"), src.data(), 100, false, w, h, QString(), &d); });
    ASSERT_TRUE(ok);
    FIBITMAP* dib = Load(path("c.png"));
    ASSERT_TRUE(dib);
    EXPECT_EQ(FreeImage_GetWidth(dib), 20u);
    EXPECT_EQ(FreeImage_GetHeight(dib), 15u);
    EXPECT_EQ(Sample(dib, 0, 0, 0), 20);
    EXPECT_EQ(Sample(dib, 0, 0, 1), 15);
    FreeImage_Unload(dib);
}
