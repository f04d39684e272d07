// The export plug-in's hand-off files as Lumivex loads them: PPM files of
// 16-bit big-endian samples and PFM files of little-endian floats. A file
// cut short (an export that was killed or is still writing), one whose
// header declares what its bytes do not hold, a pipe or a missing file in
// its place: none opens as an image, none hangs the loader, and the file is
// named in the series' "could not be loaded" message.

#include "documentfixture.h"
#include "../fifowatch.h"

#include "document/series/exposure.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

class HandOffTest : public DocumentTest {};

// The file the plug-in writes for a width x height image: header lines, then
// the rows from the top down, three samples a pixel.
QByteArray ppmHandOff(int width, int height)
{
    QByteArray f = "P6\n" + QByteArray::number(width) + "\n" + QByteArray::number(height) + "\n65535\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned v = unsigned(x * 4099 + y * 257 + c * 20011) & 0xFFFFu;
                f.append(char(v >> 8)).append(char(v & 0xFF));
            }
    return f;
}

// Its floatmap: a standard header, then the rows from the bottom up.
QByteArray pfmHandOff(const QByteArray& widthText, const QByteArray& heightText, int pixels)
{
    QByteArray f = "PF\n" + widthText + " " + heightText + "\n-1.0000\n";
    for (int i = 0; i < pixels * 3; ++i) {
        const float v = float(i) * 0.25f - 1.0f;
        char bytes[4];
        std::memcpy(bytes, &v, 4);
        f.append(bytes, 4);
    }
    return f;
}

QByteArray pfmHandOff(int width, int height)
{
    return pfmHandOff(QByteArray::number(width), QByteArray::number(height), width * height);
}

// Whole hand-off files load with every sample as written.
TEST_F(HandOffTest, WholeHandOffFilesLoadSampleForSample)
{
    const QString ppm = path("Beach_Photo.ppm");
    ASSERT_TRUE(writeFile(ppm, ppmHandOff(37, 11)));
    SLoadResult r = loadWithin(ppm, std::chrono::seconds(20));
    ASSERT_TRUE(r.done);
    ASSERT_NE(r.bitmap, nullptr);
    ASSERT_EQ(FreeImage_GetImageType(r.bitmap), FIT_RGB16);
    ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 37u);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), 11u);
    for (int y = 0; y < 11; ++y) {
        const auto* line = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(r.bitmap, 10 - y));
        for (int x = 0; x < 37; ++x) {
            ASSERT_EQ(line[x].red, unsigned(x * 4099 + y * 257) & 0xFFFFu);
            ASSERT_EQ(line[x].blue, unsigned(x * 4099 + y * 257 + 40022) & 0xFFFFu);
        }
    }
    FreeImage_Unload(r.bitmap);

    const QString pfm = path("Beach_Photo.pfm");
    ASSERT_TRUE(writeFile(pfm, pfmHandOff(7, 5)));
    r = loadWithin(pfm, std::chrono::seconds(20));
    ASSERT_TRUE(r.done);
    ASSERT_NE(r.bitmap, nullptr);
    ASSERT_EQ(FreeImage_GetImageType(r.bitmap), FIT_RGBF);
    EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 7u);
    EXPECT_EQ(FreeImage_GetHeight(r.bitmap), 5u);
    FreeImage_Unload(r.bitmap);
}

// Floatmaps as the format has them, written byte by byte: the bottom row
// first, a negative scale for little-endian floats and a positive one for
// big-endian floats, one float a pixel for "Pf" and three for "PF". Each opens
// upright with every sample as written (FreeImage alone turns them upside
// down), the plug-in's hand-off as well.
TEST_F(HandOffTest, StandardFloatmapsOpenUpright)
{
    const int w = 3, h = 4;
    // Sample c of the pixel (x, y), y counted from the top.
    auto value = [](int x, int y, int c) { return float(1 + x + 10 * y + 100 * c) * (y == 1 ? -0.5f : 1.0f); };
    auto floatmap = [&](const char* head, int channels, bool little) {
        QByteArray f(head);
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    const float v = value(x, y, c);
                    char bytes[4];
                    std::memcpy(bytes, &v, 4);
                    if (!little)
                        std::reverse(bytes, bytes + 4);
                    f.append(bytes, 4);
                }
        return f;
    };
    struct Case {
        const char* name;
        QByteArray data;
        FREE_IMAGE_TYPE type;
    };
    const Case cases[] = {
        {"colour_little.pfm", floatmap("PF\n3 4\n-1.0\n", 3, true), FIT_RGBF},
        {"colour_big.pfm", floatmap("PF\n3 4\n1.0\n", 3, false), FIT_RGBF},
        {"grey_little.pfm", floatmap("Pf\n3 4\n-1.0\n", 1, true), FIT_FLOAT},
        {"grey_big.pfm", floatmap("Pf\n3\n4\n1.000000\n", 1, false), FIT_FLOAT},
        {"Beach_Photo.pfm", floatmap("PF\n3 4\n-1.0000\n", 3, true), FIT_RGBF}, // the plug-in's hand-off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, c.data));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(20));
        ASSERT_TRUE(r.done);
        ASSERT_NE(r.bitmap, nullptr);
        ASSERT_EQ(FreeImage_GetImageType(r.bitmap), c.type);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), unsigned(w));
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), unsigned(h));
        const int channels = c.type == FIT_RGBF ? 3 : 1;
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const float*>(FreeImage_GetScanLine(r.bitmap, h - 1 - y));
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < channels; ++k)
                    EXPECT_EQ(line[x * channels + k], value(x, y, k)) << "pixel " << x << "," << y << " sample " << k;
        }
        FreeImage_Unload(r.bitmap);
    }
}

// The checks take every file of the family FreeImage writes itself: 16-bit
// and 8-bit pixmaps and greymaps, bitmaps, colour and grey floatmaps.
TEST_F(HandOffTest, FilesFreeImageWritesStillLoad)
{
    FIBITMAP* colour = rgb8(29, 13, [](int x, int y) { return unsigned(x * 0x0B0705 + y * 0x031109) & 0xFFFFFFu; });
    struct Case {
        const char* name;
        FIBITMAP* bitmap;
        FREE_IMAGE_FORMAT fif;
    };
    const Case cases[] = {
        {"colour8.ppm", FreeImage_Clone(colour), FIF_PPMRAW},
        {"colour16.ppm", FreeImage_ConvertToRGB16(colour), FIF_PPMRAW},
        {"grey8.pgm", FreeImage_ConvertToGreyscale(colour), FIF_PGMRAW},
        {"grey16.pgm", FreeImage_ConvertToUINT16(colour), FIF_PGMRAW},
        {"bits.pbm", FreeImage_Threshold(colour, 128), FIF_PBMRAW},
        {"colour.pfm", FreeImage_ConvertToRGBF(colour), FIF_PFM},
        {"grey.pfm", FreeImage_ConvertToFloat(colour), FIF_PFM},
    };
    FreeImage_Unload(colour);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bitmap, nullptr);
        const QString file = path(c.name);
        ASSERT_TRUE(save(c.bitmap, c.fif, file));
        const QByteArray p = QFile::encodeName(file);
        const FREE_IMAGE_FORMAT fif = CLoadThread::ReadableFormat(p);
        ASSERT_NE(fif, FIF_UNKNOWN);
        EXPECT_TRUE(FrameHeaderLoadable(p.constData(), fif, CLoadThread::kMaxPixels));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(20));
        ASSERT_TRUE(r.done);
        ASSERT_NE(r.bitmap, nullptr);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 29u);
        EXPECT_EQ(FreeImage_GetHeight(r.bitmap), 13u);
        FreeImage_Unload(r.bitmap);
        // One byte fewer is a file cut short.
        const QByteArray bytes = readFile(file);
        ASSERT_TRUE(writeFile(file, bytes.left(bytes.size() - 1)));
        EXPECT_FALSE(FrameHeaderLoadable(p.constData(), fif, CLoadThread::kMaxPixels));
    }
}

// A hand-off cut anywhere, or whose header declares more than its bytes or
// what FreeImage misreads (numbers beyond 31 bits, which it wraps, signs), is
// refused with the series' message instead of opening as a shorter,
// half-black or misread image.
TEST_F(HandOffTest, CutOrLyingHandOffFilesAreRefused)
{
    const QByteArray ppm = ppmHandOff(40, 30);
    const QByteArray pfm = pfmHandOff(40, 30);
    const int ppmHeader = int(ppm.indexOf("65535\n")) + 6;
    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        {"header_only.ppm", ppm.left(ppmHeader)},
        {"one_row.ppm", ppm.left(ppmHeader + 40 * 6)},
        {"half.ppm", ppm.left(ppm.size() / 2)},
        {"one_byte_short.ppm", ppm.left(ppm.size() - 1)},
        {"declares_more_rows.ppm", ppmHandOff(40, 30).replace("\n30\n", "\n31\n")},
        // 8-bit grey and colour pixmaps and bitmaps of the same family.
        {"grey_cut.pgm", QByteArray("P5\n16\n16\n255\n") + QByteArray(255, '\x10')},
        {"colour8_cut.ppm", QByteArray("P6 16 16 255\n") + QByteArray(16 * 16 * 3 - 1, '\x20')},
        {"bits_cut.pbm", QByteArray("P4\n16 16\n") + QByteArray(31, '\x55')},
        {"header_only.pfm", pfm.left(pfm.indexOf("-1.0000\n") + 8)},
        {"half.pfm", pfm.left(pfm.size() / 2)},
        {"one_byte_short.pfm", pfm.left(pfm.size() - 1)},
        // A width of 2^32 + 40: FreeImage takes 40.
        {"wrapped_width.pfm", pfmHandOff("4294967336", "30", 40 * 30)},
        {"wrapped_height.pfm", pfmHandOff("40", "4294967326", 40 * 30)},
        {"negative_width.pfm", pfmHandOff("-40", "30", 40 * 30)},
        {"negative_height.pfm", pfmHandOff("40", "-30", 40 * 30)},
        {"huge.pfm", pfmHandOff("70000", "70000", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, c.data));
        const QByteArray p = QFile::encodeName(file);
        const FREE_IMAGE_FORMAT fif = CLoadThread::ReadableFormat(p);
        ASSERT_NE(fif, FIF_UNKNOWN);
        EXPECT_FALSE(CLoadThread::SafeToLoad(p, fif));
        progress.Clear();
        const SLoadResult r = loadWithin(file, std::chrono::seconds(20));
        ASSERT_TRUE(r.done) << "the loader did not return";
        EXPECT_EQ(r.bitmap, nullptr);
        if (r.bitmap)
            FreeImage_Unload(r.bitmap);
        CExposure e;
        EXPECT_FALSE(e.Load(file, nullptr));
        EXPECT_TRUE(progress.HasMessage(QString(c.name) + ": Datei konnte nicht geladen werden.", 1, 2));
    }
}

// A named pipe in place of the hand-off (or a link to one) is no image: the
// loader neither waits for a writer when it checks the file nor when it
// loads it. A missing hand-off is refused the same way.
TEST_F(HandOffTest, PipesAndMissingFilesInPlaceOfTheHandOffAreRefusedWithoutWaiting)
{
    const QString pipe = path("Beach_Photo.ppm");
    const QString link = path("Link_Photo.pfm");
    ASSERT_EQ(::symlink(QFile::encodeName(pipe).constData(), QFile::encodeName(link).constData()), 0);
    for (bool check : {true, false}) {
        for (const QString& file : {pipe, link}) {
            SCOPED_TRACE(testing::Message() << (check ? "check " : "load ") << file.toStdString());
            CFifoWatch watch({pipe}, std::chrono::milliseconds(1500));
            ASSERT_TRUE(watch.Made());
            EXPECT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_UNKNOWN);
            CImageLoader loader;
            loader.Enqueue(file, !check);
            loader.Load();
            ASSERT_EQ(loader.m_vecBitmaps.size(), 1u);
            EXPECT_EQ(loader.m_vecBitmaps[0], nullptr);
            EXPECT_FALSE(watch.Hung());
        }
    }
    EXPECT_TRUE(progress.HasMessage("Datei ist kein Bild: Beach_Photo.ppm", 1, 2));

    const QString missing = path("Missing.ppm");
    const SLoadResult r = loadWithin(missing, std::chrono::seconds(20));
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.bitmap, nullptr);
    CExposure e;
    EXPECT_FALSE(e.Load(missing, r.bitmap));
    EXPECT_TRUE(progress.HasMessage("Missing.ppm: Datei konnte nicht geladen werden.", 1, 2));
}

} // namespace
