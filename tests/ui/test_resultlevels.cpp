// The levels of results. A 16-bit sample becomes an 8-bit one by its high
// byte, which is exact for both ways 8-bit levels are widened (k << 8, as
// this program's loader does, and k x 257, as most other programs write
// them); and the HDR stage hands an unchanged photograph on as it read it, so
// that a photograph opened and saved without a change keeps every level.

#include "batchhelpers.h"
#include "tests/photos.h"

#include "document/files/batchjob.h"
#include "document/files/resultimagewriter.h"
#include "document/loader/imageloader.h"
#include "document/postprocessing/postprocessing.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <FreeImage.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace RW = ResultImageWriter;

// 16-bit samples and the 8-bit samples they become: the high byte, never
// rounded up.
struct SLevelCase {
    uint16_t in;
    BYTE out;
};

const SLevelCase kLevelCases[] = {
    {0x1234, 0x12}, {0xfedc, 0xfe}, {0x00ff, 0x00}, {0x0080, 0x00}, {0x7f80, 0x7f}, {0x80ff, 0x80},
    {0xff80, 0xff}, {0xffff, 0xff}, {0x0000, 0x00}, {0xff00, 0xff},
    // k x 257 for k >= 128 was rounded to k + 1
    {127 * 257, 127}, {128 * 257, 128}, {200 * 257, 200}, {254 * 257, 254}, {255 * 257, 255},
    // k << 8
    {1 << 8, 1}, {128 << 8, 128}, {254 << 8, 254},
};

TEST(ResultLevels, EightBitSamplesAreTheHighByteOfTheSixteenBitOnes)
{
    const int n = int(std::size(kLevelCases));
    // Pixel j holds case j in red, j + 1 in green and j + 2 in blue.
    std::vector<uint16_t> rgb48(size_t(n) * 3);
    auto caseAt = [&](int j, int c) { return kLevelCases[(j + c) % n]; };
    for (int j = 0; j < n; ++j)
        for (int c = 0; c < 3; ++c)
            rgb48[size_t(j) * 3 + c] = caseAt(j, c).in;
    const int channel[3] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE};
    for (const RW::EFill fill : {RW::EFill::Bgra8, RW::EFill::Bgr8}) {
        const int bytes = fill == RW::EFill::Bgra8 ? 4 : 3;
        SCOPED_TRACE(bytes == 4 ? "8-bit TIFF" : "8-bit JPEG");
        const size_t pitch = (size_t(n) * bytes + 3) & ~size_t(3);
        std::vector<BYTE> bits(pitch, 0x5a);
        RW::FillResultScanlines(fill, rgb48.data(), bits.data(), pitch, n, 1, 0, 1);
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(int(bits[size_t(j) * bytes + channel[c]]), int(caseAt(j, c).out))
                    << "sample 0x" << std::hex << caseAt(j, c).in;
        if (bytes == 4) {
            EXPECT_EQ(bits[FI_RGBA_ALPHA], 255);
        }
    }
}

struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// A JPEG file decoded as the program's loader decodes it (libjpeg's
// accurate integer transform), a TIFF file through the program's loader (the
// image library's own TIFF reader reads a freed profile of a TIFF photograph
// with an ICC profile), other files as they are.
Bitmap LoadFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    if (fif == FIF_TIFF)
        return Bitmap(CLoadThread::LoadFile(fif, name.constData(), 0));
    return Bitmap(FreeImage_Load(fif, name.constData(), fif == FIF_JPEG ? JPEG_ACCURATE : 0));
}

// The picture with every pixel repeated fx times across and fy times down:
// the same samples, at a size the loader takes as it is (it scales pictures
// with a side below 500 pixels up, which would blend the levels).
Bitmap Enlarged(FIBITMAP* src, int fx, int fy)
{
    const int w = int(FreeImage_GetWidth(src)), h = int(FreeImage_GetHeight(src));
    const unsigned bpp = FreeImage_GetBPP(src);
    const size_t px = bpp / 8;
    Bitmap out(FreeImage_AllocateT(FreeImage_GetImageType(src), w * fx, h * fy, int(bpp)));
    if (!out)
        return out;
    for (int y = 0; y < h * fy; ++y) {
        const BYTE* from = FreeImage_GetScanLine(src, y / fy);
        BYTE* to = FreeImage_GetScanLine(out.get(), y);
        for (int x = 0; x < w * fx; ++x)
            std::memcpy(to + size_t(x) * px, from + size_t(x / fx) * px, px);
    }
    return out;
}

// Sample c (0 red, 1 green, 2 blue) of pixel (x, y), y from the top, of an
// 8-bit RGB(A) or RGB16 bitmap.
unsigned SampleAt(FIBITMAP* b, int x, int y, int c)
{
    const BYTE* line = FreeImage_GetScanLine(b, int(FreeImage_GetHeight(b)) - 1 - y);
    if (FreeImage_GetImageType(b) == FIT_RGB16) {
        const FIRGB16& p = reinterpret_cast<const FIRGB16*>(line)[x];
        return c == 0 ? p.red : (c == 1 ? p.green : p.blue);
    }
    const BYTE* p = line + size_t(x) * (FreeImage_GetBPP(b) / 8);
    return p[c == 0 ? FI_RGBA_RED : (c == 1 ? FI_RGBA_GREEN : FI_RGBA_BLUE)];
}

class ResultLevelsRoad : public uitest::RoadTest {
protected:
    void SetUp() override
    {
        uitest::RoadTest::SetUp();
    }

    // The photograph through the HDR stage and an empty chain into a result
    // of `ext` in the batch; the result as loaded, or null.
    Bitmap Develop(const QString& file, const QString& ext)
    {
        const QString out = m_Dir.filePath(QStringLiteral("out"));
        QDir(out).removeRecursively();
        uitest::MessageReporter rep;
        const QString written =
            uitest::RunOneFile(file, std::make_shared<CPostProcessing>(), ext, out, rep);
        EXPECT_FALSE(written.isEmpty()) << (rep.Texts(1) + rep.Texts(2)).join(" | ").toStdString();
        return written.isEmpty() ? nullptr : LoadFile(written);
    }

    // A copy of the photograph, enlarged, saved as `name` (its format by its
    // name) in the test's folder; the path, or empty.
    QString Prepared(const QString& photo, int fx, int fy, const QString& name, int flags = 0)
    {
        const Bitmap src = LoadFile(testphotos::Photo(photo));
        if (!src)
            return QString();
        const Bitmap big = Enlarged(src.get(), fx, fy);
        const QString path = m_Dir.filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        if (!big || !FreeImage_Save(FreeImage_GetFIFFromFilename(encoded.constData()), big.get(),
                                    encoded.constData(), flags))
            return QString();
        return path;
    }
};

// Compares every sample of `result` with what `want` makes of the same
// sample of `source`; the count of differences, the first few named.
int Differences(FIBITMAP* source, FIBITMAP* result, const std::function<int(unsigned)>& want, std::string& first)
{
    const int w = int(FreeImage_GetWidth(source)), h = int(FreeImage_GetHeight(source));
    if (int(FreeImage_GetWidth(result)) != w || int(FreeImage_GetHeight(result)) != h) {
        first = "the result is " + std::to_string(FreeImage_GetWidth(result)) + " x " +
                std::to_string(FreeImage_GetHeight(result)) + ", not " + std::to_string(w) + " x " + std::to_string(h);
        return -1;
    }
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned s = SampleAt(source, x, y, c);
                const unsigned r = SampleAt(result, x, y, c);
                if (int(r) != want(s) && n++ < 4)
                    first += " (" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(c) + "): " +
                             std::to_string(s) + " became " + std::to_string(r) + ", not " + std::to_string(want(s));
            }
    return n;
}

// The shared ramps and the 16-bit master, opened from their own formats and
// from a JPEG of the 8-bit ramp, through the HDR stage and an empty chain:
// an 8-bit ramp keeps every level in an 8-bit TIFF, a 16-bit ramp of k x 257
// or of k << 8 gives k on every sample, and a 16-bit TIFF result keeps every
// 16-bit sample. (Rounding to the nearest level made k x 257 come out k + 1
// for k >= 128; the HDR stage's fusion left a sample up to 8 below what it
// read, so that cutting off the low byte made 8-bit levels one darker and a
// 16-bit result lost its top values.)
TEST_F(ResultLevelsRoad, PhotographSavedUnchangedKeepsItsLevels)
{
    struct SCase {
        const char* photo;
        int fx, fy;         // enlargement to at least 500 x 500
        const char* source; // the file the program opens
        int flags;          // its FreeImage save flags
        const char* ext;    // the result
        std::function<int(unsigned)> want; // what a sample of the source must become (-1: no sample may be)
    };
    const auto same = [](unsigned s) { return int(s); };
    const auto highByte = [](unsigned s) { return int(s >> 8); };
    // The ramps' own statement: level k stored as k x 257, or as k << 8.
    const auto x257 = [](unsigned s) { return s % 257 == 0 ? int(s / 257) : -1; };
    const auto shl8 = [](unsigned s) { return (s & 0xff) == 0 ? int(s >> 8) : -1; };
    const SCase cases[] = {
        {"ramp8.png", 2, 32, "ramp8.png", 0, ".tif", same},
        {"ramp8.tif", 2, 32, "ramp8.tif", TIFF_NONE, ".tif", same},
        // What the JPEG decoder gives is the photograph.
        {"ramp8.png", 2, 32, "ramp8.jpg", JPEG_QUALITYSUPERB, ".tif", same},
        {"ramp16_x257.tif", 2, 32, "ramp16_x257.tif", TIFF_NONE, ".tif", x257},
        {"ramp16_shl8.tif", 2, 32, "ramp16_shl8.tif", TIFF_NONE, ".tif", shl8},
        {"ramp16_x257.tif", 2, 32, "ramp16_x257.tif", TIFF_NONE, ".tiff", same},
        {"master16_adobe_rgb.tif", 2, 2, "master16.tif", TIFF_NONE, ".tif", highByte},
        {"master16_adobe_rgb.tif", 2, 2, "master16.tif", TIFF_NONE, ".tiff", same},
    };
    for (const SCase& c : cases) {
        const QString file = Prepared(QString::fromLatin1(c.photo), c.fx, c.fy, QString::fromLatin1(c.source), c.flags);
        ASSERT_FALSE(file.isEmpty()) << c.photo;
        const Bitmap source = LoadFile(file);
        ASSERT_TRUE(source) << c.source;
        ASSERT_TRUE(int(FreeImage_GetWidth(source.get())) >= 500 && int(FreeImage_GetHeight(source.get())) >= 500);
        SCOPED_TRACE(std::string(c.source) + " -> " + c.ext);
        const Bitmap result = Develop(file, QString::fromLatin1(c.ext));
        ASSERT_TRUE(result);
        std::string first;
        EXPECT_EQ(Differences(source.get(), result.get(), c.want, first), 0) << first;
    }
}

} // namespace
