// Unusual but legitimate photographs through the whole path a photographer
// takes: open, HDR stage, a factory preset's chain, save in every result
// format, open the result again.

#include "batchhelpers.h"
#include "tests/document/exifwriter.h"
#include "tests/document/testbitmaps.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/files/resultimagewriter.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "smalldisk.h"
#include "ui/postprocessing/presetfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>

#include <FreeImage.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The factory presets are read from the settings folder under the directory given by the
// LUMIVEX_APP_DIR compile-time macro; the trailing slash lets callers append a bare file name.
QString FactoryDir() { return QStringLiteral(LUMIVEX_APP_DIR) + QStringLiteral("/settings/"); }

// Each call builds a fresh chain and loads it from the named preset file, so no setting carries
// over from one run to the next.
std::shared_ptr<CPostProcessing> FactoryChain(const QString& name)
{
    auto chain = std::make_shared<CPostProcessing>();
    chain->SetSettingsPath(FactoryDir() + name);
    chain->FromSettings();
    return chain;
}

using Reporter = uitest::MessageReporter;
using uitest::OpenAtFullSize;

// Save takes ownership: the bitmap is unloaded whether or not the save succeeds, so callers must
// not touch it afterwards. The format follows the file's extension, and a null bitmap yields
// false.
bool Save(FIBITMAP* b, const QString& path, int flags = 0)
{
    const QByteArray name = QFile::encodeName(path);
    FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(name.constData());
    const bool ok = b && FreeImage_Save(fif, b, name.constData(), flags);
    FreeImage_Unload(b);
    return ok;
}

// A photograph-like scene value in 0..1 at (x, y) of w x h, y from the top.
float Scene(int x, int y, int w, int h, int c)
{
    const float fx = float(x) / float(w), fy = float(y) / float(h);
    // Brightness rises from left to right and falls a little towards the bottom, then red is
    // lifted and blue lowered. At the top-left every channel is 0.15 (blue 0.12), and at the
    // top-right the base is 0.75, so red is 0.825. Averaged over the frame the base is about 0.15
    // + 0.6 · 0.5 · 0.75 = 0.375, which sits inside the 0.25 to 0.6 bounds the tests expect.
    const float base = 0.15f + 0.6f * fx * (1.0f - 0.5f * fy);
    return std::min(1.0f, base * (c == 0 ? 1.1f : (c == 1 ? 1.0f : 0.8f)));
}

// Fills the bitmap with the Scene gradient, or with one value everywhere when level is 0 or more.
// FreeImage stores rows bottom-up, so scanline h-1-y holds picture row y counted from the top.
FIBITMAP* MakeRgb8(int w, int h, int bpp = 24, float level = -1.0f)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            BYTE* px = line + x * (bpp / 8);
            for (int c = 0; c < 3; ++c) {
                const float v = level >= 0.0f ? level : Scene(x, y, w, h, c);
                // Channel offsets come from FreeImage's FI_RGBA_* constants, which follow the
                // platform's byte order. Adding 0.5 rounds, so level 1.0 gives 255 and level 0.5
                // gives 128.
                px[c == 0 ? FI_RGBA_RED : (c == 1 ? FI_RGBA_GREEN : FI_RGBA_BLUE)] = BYTE(v * 255.0f + 0.5f);
            }
            // With 32 bits the left half is fully transparent and the right half opaque, so a
            // result has to cope with alpha it does not show.
            if (bpp == 32)
                px[FI_RGBA_ALPHA] = BYTE(x < w / 2 ? 0 : 255);
        }
    }
    return b;
}

FIBITMAP* MakeGrey8(int w, int h)
{
    // Only the scene's green channel is used, truncated rather than rounded to 8 bits.
    return GreyBitmap(w, h, [&](int x, int y) { return BYTE(Scene(x, y, w, h, 1) * 255.0f); });
}

FIBITMAP* MakePaletteTransparent(int w, int h)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 8);
    RGBQUAD* pal = FreeImage_GetPalette(b);
    // Palette entry i is red i, green 255-i and blue i/2, so no two indices look alike.
    for (int i = 0; i < 256; ++i) {
        pal[i].rgbRed = BYTE(i);
        pal[i].rgbGreen = BYTE(255 - i);
        pal[i].rgbBlue = BYTE(i / 2);
    }
    BYTE table[256];
    // Only index 0 is transparent; every other index is opaque.
    for (int i = 0; i < 256; ++i)
        table[i] = i == 0 ? 0 : 255;
    FreeImage_SetTransparencyTable(b, table, 256);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        // The first 20 columns use the transparent index 0. The rest use 1 + x·254/w, which for w
        // = 503 runs from 11 at x = 20 to 254 at x = 502 and so never reaches index 0.
        for (int x = 0; x < w; ++x)
            line[x] = x < 20 ? 0 : BYTE(1 + (x * 254) / w);
    }
    return b;
}

FIBITMAP* MakeUint16(int w, int h)
{
    // 16-bit grey comes from the scene's green channel, scaled to 0..65535.
    return Grey16Bitmap(w, h, [&](int x, int y) { return WORD(Scene(x, y, w, h, 1) * 65535.0f); });
}

FIBITMAP* MakeRgb16(int w, int h, bool alpha)
{
    return Rgb16Bitmap(w, h, alpha, [&](int x, int y, int c) {
        // The fourth channel, present when alpha is asked for, is 0 in the left half and 65535 in
        // the right.
        return c < 3 ? WORD(Scene(x, y, w, h, c) * 65535.0f) : WORD(x < w / 2 ? 0 : 65535);
    });
}

FIBITMAP* MakeFloat(int w, int h, bool hostile, float level = -1.0f)
{
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, w, h);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<float*>(FreeImage_GetScanLine(b, h - 1 - y));
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Scene values are doubled, so float pictures reach about 1.65 in red, beyond the
                // 0..1 range of the 8-bit inputs.
                float v = level >= 0.0f ? level : Scene(x, y, w, h, c) * 2.0f;
                // In the hostile picture, rows 101 to 109 cycle column by column through NaN,
                // infinity, a negative value and a value near the float maximum, in all three
                // channels. Every kind of out-of-range sample therefore reaches the HDR stage.
                if (hostile && y > 100 && y < 110) {
                    if (x % 4 == 0)
                        v = std::numeric_limits<float>::quiet_NaN();
                    else if (x % 4 == 1)
                        v = std::numeric_limits<float>::infinity();
                    else if (x % 4 == 2)
                        v = -5.0f;
                    else
                        v = 3.0e38f;
                }
                line[x * 3 + c] = v;
            }
    }
    return b;
}

FIBITMAP* MakeCmyk(int w, int h)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 32);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // Each byte is the inverse of a scene channel, with K left at zero. The four bytes are
            // written as CMYK only because the test saves this bitmap with TIFF_CMYK.
            line[x * 4 + 0] = BYTE(255 - Scene(x, y, w, h, 0) * 255.0f); // C
            line[x * 4 + 1] = BYTE(255 - Scene(x, y, w, h, 1) * 255.0f); // M
            line[x * 4 + 2] = BYTE(255 - Scene(x, y, w, h, 2) * 255.0f); // Y
            line[x * 4 + 3] = 0;                                           // K
        }
    }
    return b;
}

// Summary of a reloaded result. When the file does not open, mean stays -1 and size stays an
// invalid QSize.
struct SStats {
    QSize size;
    double mean = -1.0;
    int nonFinite = 0;
    // The extremes start at opposite ends so that the first finite sample sets both.
    double minv = 1e30, maxv = -1e30;
};

SStats Read(const QString& path)
{
    SStats s;
    const QByteArray name = QFile::encodeName(path);
    // The format comes from the file's content, not its name, so a result is read as what was
    // actually written.
    FIBITMAP* b = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
    if (!b)
        return s;
    const int w = int(FreeImage_GetWidth(b)), h = int(FreeImage_GetHeight(b));
    s.size = QSize(w, h);
    double sum = 0.0;
    size_t n = 0;
    const FREE_IMAGE_TYPE t = FreeImage_GetImageType(b);
    // Rows are read in storage order; only sums and extremes are taken, so row order does not
    // matter.
    for (int y = 0; y < h; ++y) {
        const BYTE* line = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Only 16-bit and float RGB(A) and 8-bit bitmaps of 24 or 32 bits are read. Any
                // other type, such as 8-bit grey, records -1 for every sample, which pulls the
                // mean to -1 and below every lower bound the tests use.
                double v = 0.0;
                if (t == FIT_RGB16)
                    v = reinterpret_cast<const WORD*>(line)[x * 3 + c] / 65535.0;
                else if (t == FIT_RGBA16)
                    v = reinterpret_cast<const WORD*>(line)[x * 4 + c] / 65535.0;
                else if (t == FIT_RGBF)
                    v = reinterpret_cast<const float*>(line)[x * 3 + c];
                else if (t == FIT_RGBAF)
                    v = reinterpret_cast<const float*>(line)[x * 4 + c];
                else if (t == FIT_BITMAP && FreeImage_GetBPP(b) >= 24)
                    v = line[x * (FreeImage_GetBPP(b) / 8) + c] / 255.0;
                else
                    v = -1.0;
                // NaN and infinity are counted and kept out of the mean, the minimum and the
                // maximum.
                if (!std::isfinite(v)) {
                    ++s.nonFinite;
                    continue;
                }
                s.minv = std::min(s.minv, v);
                s.maxv = std::max(s.maxv, v);
                sum += v;
                ++n;
            }
    }
    // A file with no finite sample at all also gives a mean of -1.
    s.mean = n ? sum / double(n) : -1.0;
    FreeImage_Unload(b);
    return s;
}

class UnusualPhotoTest : public uitest::RoadTest {
protected:
    // Names resolve inside the fixture's m_Dir.
    QString Path(const QString& name) const { return m_Dir.filePath(name); }

    // One batch series of one file into `out`; the written path or empty.
    QString RunOne(const QString& file, const QString& preset, const QString& ext, const QString& out,
                   Reporter& rep)
    {
        // Each call loads the preset anew through FactoryChain and passes it to
        // uitest::RunOneFile, whose result is returned as is.
        return uitest::RunOneFile(file, FactoryChain(preset), ext, out, rep);
    }
};

} // namespace

namespace {
// Quadrant means (TL, TR, BL, BR) of a loaded bitmap (any 8-bit RGB or RGB16).
std::array<double, 4> Quadrants(FIBITMAP* b)
{
    std::array<double, 4> q{};
    std::array<int, 4> n{};
    const int w = int(FreeImage_GetWidth(b)), h = int(FreeImage_GetHeight(b));
    // Works on a 24-bit copy so that 8-bit and 16-bit inputs are read alike; the caller keeps
    // ownership of b.
    FIBITMAP* c = FreeImage_ConvertTo24Bits(b);
    for (int y = 0; y < h; ++y) {
        const BYTE* line = FreeImage_GetScanLine(c, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // Index 0 is top-left, 1 top-right, 2 bottom-left and 3 bottom-right, with y counted
            // from the top because of the h-1-y scanline. Only green is averaged, which is enough
            // for neutral grey pictures.
            const int k = (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1);
            q[k] += line[x * 3 + FI_RGBA_GREEN];
            ++n[k];
        }
    }
    FreeImage_Unload(c);
    for (int k = 0; k < 4; ++k)
        q[k] /= std::max(1, n[k]);
    return q;
}
} // namespace


// Every kind of photograph FreeImage writes, through the HDR stage and a
// factory preset into every result format, and back: the file opens at the
// photograph's size, holds no NaN or infinite sample, and keeps the
// photograph's brightness roughly (black stays black, white and a lit
// picture do not turn black). A float picture of one value (all white) used
// to come out black.
TEST_F(UnusualPhotoTest, EveryKindOfPhotographThroughEveryFormat)
{
    // The sizes are odd, so halves and quadrants never split evenly: 503 columns give 251 on the
    // left and 252 on the right.
    const int W = 503, H = 501;
    struct SInput {
        const char* name;
        std::function<FIBITMAP*()> make;
        int flags;
        double low, high; // the result's mean lies between
    };
    // Each input is written in the format its name's extension selects, and TIFF_CMYK is the only
    // non-zero flag. Float inputs get a higher upper bound because their scene is twice as bright.
    // The one-value pictures pin black near 0 and white near 1.
    const std::vector<SInput> inputs = {
        {"plain.png", [&] { return MakeRgb8(W, H); }, 0, 0.25, 0.6},
        {"rgba8.png", [&] { return MakeRgb8(W, H, 32); }, 0, 0.25, 0.6},
        {"grey8.tif", [&] { return MakeGrey8(W, H); }, 0, 0.25, 0.6},
        {"grey16.png", [&] { return MakeUint16(W, H); }, 0, 0.25, 0.6},
        {"rgb16.tif", [&] { return MakeRgb16(W, H, false); }, 0, 0.25, 0.6},
        {"rgba16.png", [&] { return MakeRgb16(W, H, true); }, 0, 0.25, 0.6},
        {"palette.png", [&] { return MakePaletteTransparent(W, H); }, 0, 0.25, 0.6},
        {"cmyk.tif", [&] { return MakeCmyk(W, H); }, TIFF_CMYK, 0.25, 0.6},
        {"float.tif", [&] { return MakeFloat(W, H, false); }, 0, 0.25, 0.7},
        {"infnan.exr", [&] { return MakeFloat(W, H, true); }, 0, 0.25, 0.7},
        {"float.hdr", [&] { return MakeFloat(W, H, false); }, 0, 0.25, 0.7},
        {"black.png", [&] { return MakeRgb8(W, H, 24, 0.0f); }, 0, 0.0, 0.01},
        {"white.png", [&] { return MakeRgb8(W, H, 24, 1.0f); }, 0, 0.9, 1.0},
        {"black.exr", [&] { return MakeFloat(W, H, false, 0.0f); }, 0, 0.0, 0.01},
        {"white.exr", [&] { return MakeFloat(W, H, false, 1.0f); }, 0, 0.9, 1.0},
        {"white.pfm", [&] { return MakeFloat(W, H, false, 1.0f); }, 0, 0.9, 1.0},
    };
    // The same nine result extensions are used again in the crop test and the failed-save test.
    const QStringList exts = {".jpg", ".tif", ".tiff", ".png", ".jp2", ".hdr", ".exr", ".tif32", ".pfm"};
    for (const SInput& in : inputs) {
        const QString file = Path(QString::fromLatin1(in.name));
        // The source file is written once and reused for every result format.
        ASSERT_TRUE(Save(in.make(), file, in.flags)) << in.name;
        for (const QString& ext : exts) {
            SCOPED_TRACE(std::string(in.name) + " -> " + ext.toStdString());
            Reporter rep;
            const QString out = RunOne(file, QStringLiteral("lumivexpp_v3_01_natuerlich.ini"), ext, Path("out"), rep);
            // On failure, level 1 and level 2 messages are joined to show why nothing was written.
            ASSERT_FALSE(out.isEmpty()) << (rep.Texts(1) + rep.Texts(2)).join(" | ").toStdString();
            EXPECT_TRUE(rep.Texts(2).isEmpty()) << rep.Texts(2).join(" | ").toStdString();
            // TargetPath maps the returned name to the file on disk. That file is read back and
            // then deleted before the next format.
            const QString written = ResultImageWriter::TargetPath(out);
            const SStats st = Read(written);
            // The result must keep the full picture size, including the odd W and H.
            EXPECT_EQ(st.size, QSize(W, H));
            EXPECT_EQ(st.nonFinite, 0);
            EXPECT_GE(st.mean, in.low);
            EXPECT_LE(st.mean, in.high);
            QFile::remove(written);
        }
    }
}

// EXIF orientations 1 to 8 of a non-square photograph: the result shows the
// photograph as a viewer shows the original, in every kind of result file.
TEST_F(UnusualPhotoTest, EveryExifOrientationComesOutAsTheViewerShowsIt)
{
    // Each orientation gets a new JPEG that carries only that EXIF orientation value.
    for (int o = 1; o <= 8; ++o) {
        const QString file = Path(QStringLiteral("o%1.jpg").arg(o));
        FIBITMAP* b = FreeImage_Allocate(640, 520, 24);
        // Four grey quadrants run from bright top-left to dark bottom-right. Any flip or turn
        // moves the bright corner, so the brightness order of the quadrants identifies the
        // orientation.
        const int levels[4] = {230, 150, 90, 30};
        for (int y = 0; y < 520; ++y) {
            BYTE* line = FreeImage_GetScanLine(b, 519 - y);
            for (int x = 0; x < 640; ++x)
                std::memset(line + x * 3, levels[(y < 260 ? 0 : 2) + (x < 320 ? 0 : 1)], 3);
        }
        ASSERT_TRUE(attachExifRaw(b, standardExifBlock(uint16_t(o))));
        ASSERT_TRUE(Save(b, file, JPEG_QUALITYSUPERB));
        // Loading the source with JPEG_EXIFROTATE gives what a viewer shows. Its size becomes 520
        // x 640 for the orientations that turn the picture.
        FIBITMAP* shown = FreeImage_Load(FIF_JPEG, QFile::encodeName(file).constData(), JPEG_EXIFROTATE);
        ASSERT_TRUE(shown);
        const auto want = Quadrants(shown);
        const QSize wantSize(int(FreeImage_GetWidth(shown)), int(FreeImage_GetHeight(shown)));
        FreeImage_Unload(shown);
        for (const char* ext : {".jpg", ".tiff", ".png"}) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << " " << ext);
            Reporter rep;
            const QString out = RunOne(file, QStringLiteral("lumivexpp_v3_07_architektur.ini"), QLatin1String(ext),
                                       Path("out"), rep);
            ASSERT_FALSE(out.isEmpty());
            const QByteArray name = QFile::encodeName(out);
            // The result is loaded with the same flag, so a result that still carries an
            // orientation tag is judged as it is shown, not as it is stored.
            FIBITMAP* r = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), JPEG_EXIFROTATE);
            ASSERT_TRUE(r);
            EXPECT_EQ(QSize(int(FreeImage_GetWidth(r)), int(FreeImage_GetHeight(r))), wantSize);
            const auto got = Quadrants(r);
            FreeImage_Unload(r);
            // The chain moves the tones, never their order.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if (want[i] > want[j]) {
                        // The check is strict: two quadrants that end up at the same level also
                        // fail.
                        EXPECT_GT(got[i], got[j]) << i << " " << j;
                    }
            QFile::remove(out);
        }
    }
}

// A photograph cropped (and turned) down to one pixel, one row or one column
// runs every factory preset and is saved in every format at its size. JPEG
// 2000 cannot hold so small a picture: that save says it failed, and leaves
// no file.
TEST_F(UnusualPhotoTest, PhotographsCroppedToAPixelRunEveryPresetAndSave)
{
    const QString file = Path("photo.png");
    ASSERT_TRUE(Save(MakeRgb8(640, 520), file));
    // Every factory preset in the folder is run, and the count pins the set so that a missing or
    // extra file shows up.
    const QStringList presets = PresetFiles::List(FactoryDir(), {PresetFiles::FactoryFilter()});
    ASSERT_EQ(presets.size(), 18);
    // The last crop takes the 1 x 520 column and turns it right, so the expected size swaps to 520
    // x 1.
    struct SCrop {
        QRect r;
        bool turn;
        QSize size;
    } crops[] = {{QRect(300, 200, 1, 1), false, QSize(1, 1)},
                 {QRect(0, 0, 1, 520), false, QSize(1, 520)},
                 {QRect(0, 0, 640, 1), false, QSize(640, 1)},
                 {QRect(10, 10, 2, 2), false, QSize(2, 2)},
                 {QRect(0, 0, 1, 520), true, QSize(520, 1)}};
    const QStringList exts = {".jpg", ".tif", ".tiff", ".png", ".jp2", ".hdr", ".exr", ".tif32", ".pfm"};
    for (const SCrop& c : crops) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        CExposureSeries series(false);
        OpenAtFullSize(series, file);
        ASSERT_EQ(series.m_vExposures.size(), 1);
        // Resize takes an end that is exclusive on both axes, while QRect's right() and bottom()
        // are inclusive, hence the +1. For QRect(300, 200, 1, 1) the call is Resize(300, 200, 301,
        // 201).
        ASSERT_EQ(series.Resize(c.r.left(), c.r.top(), c.r.right() + 1, c.r.bottom() + 1), 0);
        if (c.turn) {
            ASSERT_EQ(series.RotateRight(), 0);
        }
        // The series is marked as changed before HDR(true) runs on the cropped and possibly turned
        // picture.
        series.HasStateChanged(true);
        ASSERT_TRUE(series.HDR(true));
        // The working size after the HDR stage must already equal the crop's size.
        const int w = int(series.GetWorkingWidth()), h = int(series.GetWorkingHeight());
        ASSERT_EQ(QSize(w, h), c.size);
        // One result object is reused: it is refilled from the HDR buffer before each preset.
        // Every preset therefore starts from the same input, and only the last preset's output
        // reaches the save loop.
        CPostProcessingResult chainResult;
        for (const QString& preset : presets) {
            auto chain = FactoryChain(preset);
            // The chain is tied to the series only for the Process call and released right after.
            chain->SetAccordingExposureSeries(&series);
            ASSERT_TRUE(chainResult.Fill(series.GetWorkingBuffer(), QSize(w, h), QSize(w, h)));
            EXPECT_EQ(chain->Process(chainResult, series.m_uiWidth, series.m_uiHeight, false), 0) << preset.toStdString();
            chain->SetAccordingExposureSeries(nullptr);
            ASSERT_EQ(chainResult.Size(), QSize(w, h));
        }
        const unsigned short* result = chainResult.Buffer();
        for (const QString& ext : exts) {
            SCOPED_TRACE(ext.toStdString());
            const QString out = Path(QStringLiteral("crop") + ext);
            SResultWriterContext context;
            context.pSeries = &series;
            // Float result formats are written with the HDR-stage flag set, the others without it.
            const bool hdrStage = ext == ".hdr" || ext == ".exr" || ext == ".tif32" || ext == ".pfm";
            const bool saved = ResultImageWriter::SaveImageFile(out, result, 100, hdrStage, w, h, file, nullptr, context);
            const QString written = ResultImageWriter::TargetPath(out);
            // For JPEG 2000 the save must report failure and leave no file; the remaining checks
            // are skipped for it.
            if (ext == ".jp2") {
                EXPECT_FALSE(saved);
                EXPECT_FALSE(QFileInfo::exists(written));
                continue;
            }
            ASSERT_TRUE(saved);
            const SStats st = Read(written);
            EXPECT_EQ(st.size, c.size);
            EXPECT_EQ(st.nonFinite, 0);
            // A lit picture must not come out nearly black; 0.05 is well below the scene's mean.
            EXPECT_GT(st.mean, 0.05);
            QFile::remove(written);
        }
    }
}

// The HDR stage's 32-bit save re-fuses the series as floats: a photograph of
// one value (all white, all mid grey) used to be stored black.
TEST_F(UnusualPhotoTest, HdrStageFloatSaveOfAOneValuePhotographIsNotBlack)
{
    // Bounds per level: white 0.9 to 1; mid grey 0.15 to 0.3, around 0.502^2.2 ≈ 0.22 since the
    // 8-bit value is 128; black exactly 0.
    struct SCase {
        const char* name;
        float level;
        double low, high;
    } cases[] = {{"white.png", 1.0f, 0.9, 1.0}, {"grey.png", 0.5f, 0.15, 0.3}, {"black.png", 0.0f, 0.0, 0.0}};
    MP_UI_SetHDRGammaValue(2.2f); // the files are linear: mid grey 0.5^2.2
    for (const SCase& c : cases) {
        const QString file = Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(Save(MakeRgb8(600, 500, 24, c.level), file));
        CExposureSeries series(false);
        // There is no crop and no HDR(true) call here. The working buffer as opened goes straight
        // to the writer with the HDR-stage flag set.
        OpenAtFullSize(series, file);
        ASSERT_EQ(series.m_vExposures.size(), 1);
        const int w = int(series.GetWorkingWidth()), h = int(series.GetWorkingHeight());
        for (const char* ext : {".exr", ".pfm", ".tif32", ".hdr"}) {
            SCOPED_TRACE(std::string(c.name) + " -> " + ext);
            // Every case writes the same four names, overwriting the previous case's files.
            const QString out = Path(QStringLiteral("hdr") + QLatin1String(ext));
            SResultWriterContext context;
            context.pSeries = &series;
            ASSERT_TRUE(ResultImageWriter::SaveImageFile(out, series.GetWorkingBuffer(), 100, true, w, h, file,
                                                         nullptr, context));
            const SStats st = Read(ResultImageWriter::TargetPath(out));
            EXPECT_EQ(st.size, QSize(w, h));
            EXPECT_EQ(st.nonFinite, 0);
            EXPECT_GE(st.mean, c.low);
            EXPECT_LE(st.mean, c.high);
        }
    }
}

// Saves that cannot succeed say so and leave the old file whole: into a
// folder that does not exist, where a file stands in the folder's place, and
// into a read-only folder (a read-only disk, so that even root cannot
// write). In every format; a batch into the read-only folder writes nothing
// and says so for the series.
TEST_F(UnusualPhotoTest, SavesThatCannotSucceedSayFailedAndKeepTheOldFile)
{
    // A 64 x 48 RGB buffer of varied 16-bit values; i·977 wraps modulo 65536, so neighbouring
    // samples differ widely.
    std::vector<uint16_t> pixels(size_t(64) * 48 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(i * 977);
    const QStringList exts = {".jpg", ".tif", ".tiff", ".png", ".jp2", ".hdr", ".exr", ".tif32", ".pfm"};
    // A plain file named blocker stands where the second target needs a folder.
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1);
    blocker.close();
    for (const QString& ext : exts) {
        for (const QString& target : {Path("missing/folder/r") + ext, Path("blocker/r") + ext}) {
            SCOPED_TRACE(target.toStdString());
            EXPECT_FALSE(ResultImageWriter::SaveImageFile(target, pixels.data(), 100, false, 64, 48, QString(), nullptr));
            // Neither a missing folder nor a file in the folder's place may produce the target
            // file.
            EXPECT_FALSE(QFileInfo::exists(ResultImageWriter::TargetPath(target)));
        }
    }
    // The writer must not create the missing folders either.
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));

    // A small tmpfs that can later be remounted read-only; if none can be mounted, the rest of the
    // test is skipped.
    CSmallDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // The old results are written at 63 x 47 from a shifted buffer. A later 64 x 48 write that got
    // through would therefore change their bytes.
    for (const QString& ext : exts)
        ASSERT_TRUE(ResultImageWriter::SaveImageFile(disk.path("r") + ext, pixels.data() + 3, 100, false, 63, 47,
                                                     QString(), nullptr));
    ASSERT_TRUE(Save(MakeRgb8(600, 500), disk.path("photo.png")));
    // The disk's file names and every file's bytes are recorded before the disk turns read-only.
    const QStringList before = disk.entries();
    std::vector<QByteArray> old;
    for (const QString& f : before) {
        QFile in(disk.path(f));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        old.push_back(in.readAll());
    }
    // A read-only remount blocks writes for every user, root included. The call must succeed, so
    // the test needs the right to remount.
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.root()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    for (const QString& ext : exts) {
        SCOPED_TRACE(ext.toStdString());
        EXPECT_FALSE(ResultImageWriter::SaveImageFile(disk.path("r") + ext, pixels.data(), 100, false, 64, 48,
                                                      QString(), nullptr));
    }
    Reporter rep;
    // A whole batch of the photograph into the read-only root must return no written path.
    EXPECT_TRUE(RunOne(disk.path("photo.png"), QStringLiteral("lumivexpp_v3_01_natuerlich.ini"), ".jpg", disk.root(),
                       rep)
                    .isEmpty());
    // Exactly one level-2 message is expected, and it must start with the file-error prefix
    // checked below.
    ASSERT_EQ(rep.Texts(2).size(), 1);
    EXPECT_TRUE(rep.Texts(2).first().startsWith("Dateifehler:")) << rep.Texts(2).first().toStdString();
    // No file may appear or vanish, and each old file must keep its bytes.
    EXPECT_EQ(disk.entries(), before);
    for (size_t i = 0; i < size_t(before.size()); ++i) {
        QFile in(disk.path(before[int(i)]));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_TRUE(in.readAll() == old[i]) << before[int(i)].toStdString();
    }
    ::mount(nullptr, QFile::encodeName(disk.root()).constData(), nullptr, MS_REMOUNT, nullptr);
}

// A batch result wider than a JPEG file can be says why it was not saved.
TEST_F(UnusualPhotoTest, BatchSaysWhyAResultIsTooWideForJpeg)
{
    const QString file = Path("panorama.png");
    // 65501 pixels wide is one over the 65500 limit named in the expected message. The 500 rows
    // keep the picture at the program's minimum height.
    ASSERT_TRUE(Save(MakeRgb8(65501, 500), file));
    const QString out = Path("o");
    QDir().mkpath(out);
    SBatchRunSettings s;
    s.strTargetFolder = out;
    s.strExtension = QStringLiteral(".jpg");
    s.strKernelName = QStringLiteral("MP_calcHDRfusion");
    // The chain is empty, so the width alone decides the outcome.
    s.pChain = std::make_shared<CPostProcessing>();
    std::atomic<bool> cancel{false};
    Reporter rep;
    CBatchRunner runner(s, rep, cancel);
    // RunOnThread is expected to return 0 here even though nothing is saved; the failure shows
    // only in the messages.
    EXPECT_EQ(uitest::RunOnThread(runner, {uitest::OneFileJob(file, QStringLiteral("panorama_png"))}), 0);
    // Two level-2 messages are expected: a file-error line followed by the reason with the JPEG
    // limit.
    ASSERT_EQ(rep.Texts(2).size(), 2) << rep.Texts(2).join(" | ").toStdString();
    EXPECT_TRUE(rep.Texts(2)[0].startsWith("Dateifehler:"));
    EXPECT_EQ(rep.Texts(2)[1],
              QString::fromUtf8("Das Bild ist zu groß für das JPEG-Format: höchstens 65500 Pixel je Seite."));
    // Nothing may be left in the target folder.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

// A photograph saved without any change comes back with the same pixels: a
// neutral ramp of every 8-bit level (32 x 32 blocks of one level each, which
// a JPEG file of the best quality holds exactly) opened from PNG, TIFF and
// JPEG files, through the HDR stage and an empty chain into 8-bit TIFF and
// JPEG results. The HDR stage
// left a sample a little below what it read, and cutting the low byte off
// made every level one darker.
TEST_F(UnusualPhotoTest, AnEightBitPhotographSavedUnchangedKeepsEveryLevel)
{
    const int W = 512, H = 512; // the program works on photographs of at least 500 x 500 pixels
    // Blocks of 32 x 32 pixels, 16 to a row, cover the levels 0 to 255 once each: x = 100, y = 70
    // gives 2·16 + 3 = 35.
    auto level = [](int x, int y) { return BYTE((y / 32) * 16 + x / 32); };
    auto ramp = [&] {
        FIBITMAP* b = FreeImage_Allocate(W, H, 24);
        for (int y = 0; y < H; ++y) {
            BYTE* line = FreeImage_GetScanLine(b, H - 1 - y);
            for (int x = 0; x < W; ++x)
                std::memset(line + 3 * x, level(x, y), 3);
        }
        return b;
    };
    // Pixels that differ from the ramp, with the first few named.
    auto differences = [&](const QString& path, std::string& first) {
        const QByteArray name = QFile::encodeName(path);
        // Any format is converted to 24 bits before comparing. -1 means the file did not open or
        // has the wrong size, with the reason written to first.
        FIBITMAP* loaded = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
        FIBITMAP* b = loaded ? FreeImage_ConvertTo24Bits(loaded) : nullptr;
        if (loaded)
            FreeImage_Unload(loaded);
        if (!b || int(FreeImage_GetWidth(b)) != W || int(FreeImage_GetHeight(b)) != H) {
            first = path.toStdString() + (b ? " is " + std::to_string(FreeImage_GetWidth(b)) + " x " +
                                                  std::to_string(FreeImage_GetHeight(b))
                                            : " did not open");
            if (b)
                FreeImage_Unload(b);
            return -1;
        }
        int n = 0;
        for (int y = 0; y < H; ++y) {
            const BYTE* line = FreeImage_GetScanLine(b, H - 1 - y);
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    if (line[3 * x + c] != level(x, y) && n++ < 4)
                        first += " level " + std::to_string(level(x, y)) + " became " + std::to_string(line[3 * x + c]);
        }
        FreeImage_Unload(b);
        return n;
    };
    const char* sources[] = {"ramp.png", "ramp.tif", "ramp.jpg"};
    for (const char* source : sources) {
        const QString file = Path(QString::fromLatin1(source));
        // Only the JPEG source needs the best-quality flag; PNG and TIFF hold the ramp losslessly.
        ASSERT_TRUE(Save(ramp(), file, std::strcmp(source, "ramp.jpg") == 0 ? JPEG_QUALITYSUPERB : 0));
        std::string first;
        ASSERT_EQ(differences(file, first), 0) << source << first; // the source holds the ramp exactly
        for (const char* ext : {".tif", ".jpg"}) {
            SCOPED_TRACE(std::string(source) + " -> " + ext);
            const QString out = Path(QStringLiteral("out"));
            // The result folder is emptied before each run, so the returned path is the only
            // result in it.
            QDir(out).removeRecursively();
            Reporter rep;
            // An empty CPostProcessing chain is used, so only the HDR stage and the save touch the
            // pixels.
            const QString written = uitest::RunOneFile(file, std::make_shared<CPostProcessing>(), QLatin1String(ext), out, rep);
            ASSERT_FALSE(written.isEmpty()) << (rep.Texts(1) + rep.Texts(2)).join(" | ").toStdString();
            first.clear();
            EXPECT_EQ(differences(written, first), 0) << first;
        }
    }
}
