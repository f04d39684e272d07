// A series opened the way photographers open one: several photographs of
// mixed kinds chosen at once, files that vanish or are chosen twice, camera
// data that is missing or absurd, and every development step switched on.

#include "seriesfixture.h"
#include "exifwriter.h"
#include "rawwriter.h"

#include <cmath>
#include <functional>

class SeriesPhotographsTest : public SeriesTest {
protected:
    // Opens the files as one series, as the main window does after its check.
    void open(CExposureSeries& s, const QStringList& files)
    {
        s.m_strKernelName = QStringLiteral("MP_calcHDRfusion");
        s.m_pfParameterValues[0][0] = 0.5f;
        s.m_pfParameterValues[1][0] = 0.5f;
        QVector<SExposure> records(files.size());
        for (int i = 0; i < files.size(); ++i)
            records[i].m_strFilePath = files[i];
        s.AddSeries(records);
        for (const SExposure& r : records)
            EXPECT_EQ(r.m_pBitmap, nullptr) << "a bitmap was left with the caller";
    }
    QStringList errors() const
    {
        QStringList out;
        for (const auto& e : progress.Entries())
            if (e.kind == CProgressRecorder::eMessage && e.type == 2)
                out << e.text;
        return out;
    }
    static unsigned level(int x, int y) { return unsigned(40 + (x * 3 + y) % 160); }
    static unsigned grey(int x, int y)
    {
        const unsigned v = level(x, y);
        return (v << 16) | (v << 8) | v;
    }
    // Lowest and highest sample of the series' full-size result.
    static std::pair<unsigned, unsigned> range(const CExposureSeries& s)
    {
        unsigned lo = 65535, hi = 0;
        const size_t n = size_t(s.m_uiWidth) * s.m_uiHeight * 3;
        for (size_t i = 0; s.m_pusBuffer && i < n; ++i) {
            lo = std::min<unsigned>(lo, s.m_pusBuffer[i]);
            hi = std::max<unsigned>(hi, s.m_pusBuffer[i]);
        }
        return {lo, hi};
    }
};

// A 16-bit grey TIFF chosen first, then an 8-bit JPEG one pixel larger and a
// portrait PNG with alpha: the series keeps the first, at its own size, and
// says that the others were not loaded.
TEST_F(SeriesPhotographsTest, MixedKindsKeepTheFirstChosenPhotograph)
{
    ASSERT_TRUE(save(typed<unsigned short>(FIT_UINT16, 640, 520,
                                           [](int x, int y) { return (unsigned short)(level(x, y) * 257); }),
                     FIF_TIFF, path("grey16.tif")));
    ASSERT_TRUE(save(rgb8(641, 521, grey), FIF_JPEG, path("rgb8.jpg")));
    ASSERT_TRUE(save(rgb8(520, 640, grey, 32), FIF_PNG, path("portrait.png")));
    CExposureSeries s;
    open(s, {path("grey16.tif"), path("rgb8.jpg"), path("portrait.png")});
    ASSERT_EQ(s.m_vExposures.size(), 1);
    EXPECT_EQ(s.m_vExposures.first()->m_strFileName, "grey16.tif");
    EXPECT_EQ(s.m_pMaster, s.m_vExposures.first());
    EXPECT_EQ(s.m_uiWidth, 640u);
    EXPECT_EQ(s.m_uiHeight, 520u);
    const auto [lo, hi] = range(s);
    EXPECT_LT(lo, hi);
    EXPECT_EQ(errors(), QStringList({"Es konnten nicht alle Bilder geladen werden."}));
}

TEST_F(SeriesPhotographsTest, VanishedRepeatedAndManyFiles)
{
    ASSERT_TRUE(save(rgb8(600, 600, grey), FIF_TIFF, path("a.tif")));
    ASSERT_TRUE(save(rgb8(600, 600, [](int, int) { return 0x404040u; }), FIF_TIFF, path("b.tif")));
    struct Case {
        const char* name;
        QStringList files;
        const char* kept; // nullptr: nothing
        QStringList errors;
    };
    QStringList twelve;
    for (int i = 0; i < 12; ++i) {
        twelve << path(QString("s%1.tif").arg(i));
        ASSERT_TRUE(save(rgb8(600, 520, [i](int, int) { return 0x0a0a0au * unsigned(i + 1); }), FIF_TIFF,
                         twelve.last()));
    }
    const Case cases[] = {
        {"the first file gone", {path("gone.tif"), path("a.tif"), path("b.tif")}, "a.tif",
         {"gone.tif: Datei konnte nicht geladen werden.", "Es konnten nicht alle Bilder geladen werden."}},
        {"the same file twice", {path("a.tif"), path("a.tif")}, "a.tif",
         {"Es konnten nicht alle Bilder geladen werden."}},
        {"every file gone", {path("x.tif"), path("y.jpg")}, nullptr,
         {"x.tif: Datei konnte nicht geladen werden.", "y.jpg: Datei konnte nicht geladen werden."}},
        {"twelve files", twelve, "s0.tif", {"Es konnten nicht alle Bilder geladen werden."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress.Clear();
        CExposureSeries s;
        open(s, c.files);
        if (c.kept) {
            ASSERT_EQ(s.m_vExposures.size(), 1);
            EXPECT_EQ(s.m_vExposures.first()->m_strFileName, c.kept);
            EXPECT_NE(s.m_pusBuffer, nullptr);
        } else {
            EXPECT_TRUE(s.m_vExposures.isEmpty());
        }
        QStringList got = errors();
        got.sort();
        QStringList want = c.errors;
        want.sort();
        EXPECT_EQ(got, want);
    }
}

// Camera data with zero denominators, values at the ends of their types and
// a capture time of zeros: the photograph opens, its table is read, and no
// picked-out value is not a number.
TEST_F(SeriesPhotographsTest, AbsurdCameraDataOpens)
{
    struct Case {
        const char* name;
        std::vector<ExifEntry> ifd0, exif;
    };
    const Case cases[] = {
        {"zero-denominators",
         {ExifEntry::shortValue(0x0112, 1)},
         {ExifEntry::rationals(0x829A, {{1, 0}}), ExifEntry::rationals(0x829D, {{0, 0}}),
          ExifEntry::shortValue(0x8827, 0)}},
        {"ends-of-types",
         {ExifEntry::shortValue(0x0112, 9)},
         {ExifEntry::rationals(0x829A, {{4294967295u, 1}}),
          ExifEntry::rationals(0x829D, {{4294967295u, 4294967295u}}), ExifEntry::shortValue(0x8827, 65535)}},
        {"zeros",
         {ExifEntry::shortValue(0x0112, 0), ExifEntry::ascii(0x0132, "0000:00:00 00:00:00")},
         {ExifEntry::rationals(0x829A, {{0, 1}}), ExifEntry::rationals(0x829D, {{0, 1}})}},
        {"sign-bits",
         {ExifEntry::shortValue(0x0112, 65535), ExifEntry::ascii(0x0132, "-1:-1:-1 -1:-1:-1")},
         {ExifEntry::rationals(0x829A, {{2147483648u, 3}}), ExifEntry::rationals(0x9201, {{0x80000000u, 0}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FIBITMAP* b = rgb8(600, 520, grey);
        ASSERT_TRUE(attachExifRaw(b, exifRawBlock(c.ifd0, c.exif, {})));
        const QString file = path(QString(c.name) + ".jpg");
        ASSERT_TRUE(save(b, FIF_JPEG, file, JPEG_QUALITYSUPERB));
        progress.Clear();
        CExposureSeries s;
        open(s, {file});
        ASSERT_EQ(s.m_vExposures.size(), 1);
        EXPECT_TRUE(errors().isEmpty());
        CExposure* e = s.m_vExposures.first();
        EXPECT_EQ(e->m_uiWidth, 600u); // no orientation that exists turns it
        EXPECT_TRUE(e->m_bExifLoaded); // the master's data is read when it becomes master
        EXPECT_TRUE(e->m_mapMetadataTables.contains(FIMD_EXIF_EXIF));
        EXPECT_TRUE(std::isfinite(e->m_fExposureTime));
        EXPECT_EQ(e->m_iDateTime, -1);
    }
}

// Every step of the RAW development window switched on, over photographs of
// every kind: each opens, and a photograph with light in it gives a result
// with light in it.
TEST_F(SeriesPhotographsTest, EveryDevelopmentStepOnEveryKindOfPhotograph)
{
    SRawDevelopmentSettings& raw = settings.values.raw;
    raw.bColorSpaceGroup = raw.bWhiteBalanceGroup = raw.bDenoiseGroup = raw.bHotPixel = true;
    raw.iDenoiseQuality = 1;
    raw.bOptimizeGroup = raw.bOptimizeDarkColors = true;
    raw.bAlignGroup = raw.bAlignShift = raw.bAlignRotation = raw.bAlignZoom = raw.bAlignMotion =
        raw.bAlignMicroDetails = raw.bAutoCrop = true;
    raw.bDeGhostGroup = true;
    struct Case {
        const char* name;
        std::function<FIBITMAP*()> make;
        FREE_IMAGE_FORMAT fif;
        bool black;
    };
    const Case cases[] = {
        {"grey16.tif",
         [] { return typed<unsigned short>(FIT_UINT16, 600, 510, [](int x, int y) { return (unsigned short)(level(x, y) * 257); }); },
         FIF_TIFF, false},
        {"alpha.png", [] { return rgb8(510, 600, grey, 32); }, FIF_PNG, false},
        {"black.jpg", [] { return rgb8(600, 510, [](int, int) { return 0u; }); }, FIF_JPEG, true},
        {"white.tif", [] { return rgb8(600, 510, [](int, int) { return 0xffffffu; }); }, FIF_TIFF, false},
        {"float.tif", [] { return typed<float>(FIT_FLOAT, 600, 510, [](int x, int y) { return float(level(x, y)) * 10.0f; }); },
         FIF_TIFF, false},
        {"small.png", [] { return rgb8(40, 30, grey); }, FIF_PNG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save(c.make(), c.fif, path(c.name)));
        progress.Clear();
        CExposureSeries s;
        open(s, {path(c.name)});
        ASSERT_EQ(s.m_vExposures.size(), 1);
        EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
        ASSERT_NE(s.m_pusBuffer, nullptr);
        const auto [lo, hi] = range(s);
        if (c.black)
            EXPECT_EQ(hi, 0u);
        else
            EXPECT_GT(hi, 0u);
    }
}

// Alignment switched on with one photograph: nothing to align, and the
// photograph is kept to the last bit.
TEST_F(SeriesPhotographsTest, AlignmentOfTheOnlyPhotographKeepsIt)
{
    ASSERT_TRUE(save(rgb8(640, 520, [](int x, int y) { unsigned v = (x * 255 / 639 + y) & 255; return (v << 16) | (v << 8) | (255 - v); }),
                     FIF_TIFF, path("one.tif")));
    std::vector<unsigned short> plain;
    for (int align = 0; align < 2; ++align) {
        settings.values.raw.bAlignGroup = settings.values.raw.bAlignShift = align == 1;
        settings.values.raw.bAlignMicroDetails = align == 1;
        CExposureSeries s;
        open(s, {path("one.tif")});
        ASSERT_EQ(s.m_vExposures.size(), 1);
        const CExposure* e = s.m_vExposures.first();
        std::vector<unsigned short> pixels(e->m_pusBuffer, e->m_pusBuffer + size_t(e->m_uiWidth) * e->m_uiHeight * 3);
        if (align == 0)
            plain = pixels;
        else
            EXPECT_TRUE(pixels == plain);
    }
}

// A camera RAW file among JPEG files, chosen first or last.
TEST_F(SeriesPhotographsTest, RawAmongJpegs)
{
    ASSERT_TRUE(writeFile(path("IMG_0001.dng"),
                          rawWithPreview(jpegOf(rgb8(64, 48, grey)), false, 7)));
    ASSERT_TRUE(save(rgb8(600, 520, grey), FIF_JPEG, path("IMG_0002.jpg")));
    ASSERT_TRUE(save(rgb8(600, 520, grey), FIF_JPEG, path("IMG_0003.jpg")));
    const QStringList orders[] = {
        {path("IMG_0001.dng"), path("IMG_0002.jpg"), path("IMG_0003.jpg")},
        {path("IMG_0002.jpg"), path("IMG_0003.jpg"), path("IMG_0001.dng")},
    };
    for (const QStringList& files : orders) {
        SCOPED_TRACE(files.first().toStdString());
        progress.Clear();
        CExposureSeries s;
        open(s, files);
        ASSERT_EQ(s.m_vExposures.size(), 1);
        EXPECT_EQ(s.m_vExposures.first()->m_strFileName, CExposure::ExtractFileName(files.first()));
        EXPECT_EQ(errors(), QStringList({"Es konnten nicht alle Bilder geladen werden."}));
        const auto [lo, hi] = range(s);
        EXPECT_GT(hi, 0u);
    }
}
