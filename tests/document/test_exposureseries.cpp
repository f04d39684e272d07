// The exposure series: lifetime and registration, adding images, order and
// master, accessors, and the HDR calculation.

#include "seriesfixture.h"

#include "document/loader/imageloader.h"
#include "document/loader/rescale.h"
#include "engine/hdr/fusion.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <climits>
#include <string>
#include <utility>
#include <vector>

using ExposureSeriesTest = SeriesTest;

// Exercises the exposure series through a shared fixture. A series built by default registers
// itself as the global document series, while one built with false stays a detached batch series.
// Tests that only inspect members use batch series; loading paths and host notifications use
// document series. Loading tests write real TIFF or greymap files under the fixture's path, feed
// records to AddSeries or Add, and read the outcome from the exposure list, the recorded progress
// messages, host counters and peak memory. The HDR tests build a one-exposure 700 x 600 series
// whose HDR call fills preview or full-size buffers according to the preview-mode setting.
TEST_F(ExposureSeriesTest, OnlyTheDocumentSeriesRegistersAndNamesItself)
{
    {
        // Default construction makes the document series: it takes the global pointer and a
        // project slot, and starts with a dynamic range of 1 and no master.
        CExposureSeries document;
        EXPECT_EQ(g_pExposureSeries, &document);
        EXPECT_GE(IProject::SlotOf(&document), 0);
        EXPECT_FLOAT_EQ(document.m_fDynamicRange, 1.0f);
        EXPECT_EQ(document.m_pMaster, nullptr);
        {
            // Constructed with false, the series gets slot -1 and does not take over the global
            // pointer while the document series lives.
            CExposureSeries batch(false);
            EXPECT_EQ(g_pExposureSeries, &document);
            EXPECT_EQ(IProject::SlotOf(&batch), -1);
        }
        EXPECT_EQ(g_pExposureSeries, &document); // the batch series leaves it alone
    }
    // Destroying the document series clears the global pointer, so a later lookup sees no
    // document.
    EXPECT_EQ(g_pExposureSeries, nullptr);
}

TEST_F(ExposureSeriesTest, RescaleShrinksHugeImagesByStepsOfTheFactor)
{
    float W = 0.0f, H = 0.0f;
    // Both sides shrink by the same ratio and keep 4:3 (30821 / 23116 ≈ 1.333). Their product,
    // 712,458,236 pixels, lands under the bound checked below.
    RescaleTargetSize(40000, 30000, 100, W, H);
    EXPECT_EQ(int(W), 30821);
    EXPECT_EQ(int(H), 23116);
    EXPECT_LE(double(int(W)) * int(H), 715827882.0);
    // The wrapper follows the settings' percent.
    settings.values.raw.dScalePercent = 25;
    FIBITMAP* r = CExposureSeries::RescaleFreeImage(FreeImage_Allocate(4000, 3000, 24), -1.0f);
    EXPECT_EQ(FreeImage_GetWidth(r), 2000u);
    EXPECT_EQ(FreeImage_GetHeight(r), 1500u);
    FreeImage_Unload(r);
    // A null bitmap passes through as null.
    EXPECT_EQ(CExposureSeries::RescaleFreeImage(nullptr, -1.0f), nullptr);
}

TEST_F(ExposureSeriesTest, NarrowStripIsRefusedFromItsSidesWithoutRescaling)
{
    struct Case {
        unsigned w, h;
        bool worth;
        int W, H;
    };
    // Each row gives the source sides, whether RescaleTargetSize calls the image worth keeping,
    // and the target sides if it is. At 100 percent, a picture with both sides at least 500 keeps
    // its size, while a smaller one has its short side raised to 500.
    const Case cases[] = {
        {65535, 6, false, 0, 0},  // raised to 500 it would exceed the pixel bound and shrink below 500
        {65535, 20, false, 0, 0},
        {65535, 60, false, 0, 0}, // 273 megapixels: more than a raise makes
        {1, 1251, false, 0, 0},   // 313 megapixels
        {3, 6000, false, 0, 0},   // 500 megapixels
        {400, 300, true, 667, 500},
        {300, 20000, true, 500, 33350}, // a panorama strip: 16.7 megapixels
        {2550, 10, true, 127563, 500},  // 63.8 megapixels: within what a raise makes
        {2570, 10, false, 0, 0},        // 64.3
        {640, 520, true, 640, 520},
        {6000, 4000, true, 6000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        float W = 0.0f, H = 0.0f;
        // The target sides are compared only for accepted cases.
        EXPECT_EQ(RescaleTargetSize(c.w, c.h, 100, W, H), c.worth);
        if (c.worth) {
            EXPECT_EQ(int(W), c.W);
            EXPECT_EQ(int(H), c.H);
        }
    }

    // A greymap of 65535 x 6 pixels: refused with the resolution message,
    // without rescaling it to hundreds of megapixels. (Its raster is whole: a
    // greymap cut short is refused before as a file that could not be loaded.)
    QByteArray pgm("P5\n65535 6\n255\n");
    // 65535 x 6 = 393,210 bytes of 0x80, one byte per pixel at maxval 255, so the raster matches
    // the header exactly.
    pgm += QByteArray(65535 * 6, char(0x80));
    {
        QFile f(path("strip.pgm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pgm);
    }
    // Peak memory is sampled from here, so the check below catches a loader that rescales the
    // strip before refusing it.
    CPeakMemory memory;
    CExposureSeries s;
    QVector<SExposure> records(1);
    records[0].m_strFilePath = path("strip.pgm");
    // AddSeries reports per-file problems through the fixture's progress recorder rather than
    // returning them. The outcome is therefore read from the exposure list and the messages.
    s.AddSeries(records);
    EXPECT_TRUE(s.m_vExposures.isEmpty());
    EXPECT_TRUE(progress.HasMessage("strip.pgm: Die geladene Bilddatei hat eine zu geringe Auflösung.", 1, 2));
    // A raise would make hundreds of megapixels of this strip, so staying under 100 MB shows it
    // was refused from its sides alone.
    EXPECT_LT(memory.GrowthMB(), 100);
}

// Thin strips the rescale would raise to 500 pixels across: 1 x 1251 pixels
// (a greymap of 1.3 KB) became 500 x 625,812 pixels (313 megapixels, 4.9 GB
// through the series), 3 x 6000 500 megapixels. No raise makes more than
// 64 megapixels: such a strip keeps its size, and the loader refuses it from
// its header with the message every caller gives a picture too small for
// it, before its pixels are read. A 400 x 300 picture still comes out
// 667 x 500, a 300 x 20000 panorama strip 500 x 33350.
TEST_F(ExposureSeriesTest, StripARaiseWouldMakeLargerThanSixtyFourMegapixelsIsRefusedFromItsHeader)
{
    // A machine that would hold none of the raised strips: a loader that
    // still raised them would refuse them for lack of memory instead.
    const CSimulatedMachine machine(2ull << 30);
    // 1 x 2800 and 2800 x 1 check the rule whichever side is the short one. Every strip here would
    // pass 64 megapixels once raised; for example, 1 x 2800 would become 500 x 1,400,000.
    const std::pair<unsigned, unsigned> strips[] = {{1, 2800}, {2800, 1}, {3, 6000}, {1, 1251}, {65535, 60}};
    for (const auto& [w, h] : strips) {
        const QString name = QString("strip%1x%2.pgm").arg(w).arg(h);
        SCOPED_TRACE(name.toStdString());
        unsigned W = 0, H = 0;
        // The computed sides equal the input, so such a strip is never raised.
        RescaledSides(w, h, -1.0f, 100.0, W, H);
        EXPECT_EQ(W, w);
        EXPECT_EQ(H, h);
        FIBITMAP* direct = FreeImage_Allocate(int(w), int(h), 8);
        CPeakMemory rescale;
        // The free RescaleFreeImage with an explicit percent returns the very same pointer, so the
        // test still unloads it itself below.
        EXPECT_EQ(RescaleFreeImage(direct, -1.0f, 100, 4), direct); // kept: its caller refuses it
        EXPECT_LT(rescale.GrowthMB(), 100);
        FreeImage_Unload(direct);

        QByteArray pgm = "P5\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
        pgm += QByteArray(int(w * h), char(0x80));
        ASSERT_TRUE(writeFile(path(name), pgm));
        CPeakMemory memory;
        // The refused series reports exactly two errors in this order: the resolution message,
        // then the file-not-loaded message.
        EXPECT_EQ(errorsOfRefusedSeries(progress, path(name)),
                  (std::vector<QString>{name + ": Die geladene Bilddatei hat eine zu geringe Auflösung.",
                                        name + ": Datei konnte nicht geladen werden."}));
        EXPECT_LT(memory.GrowthMB(), 100);
    }

    // Pictures a raise makes usable are raised as ever.
    struct SRaised {
        unsigned w, h, W, H;
    };
    // Here loading and rescaling are separate steps: the bitmap comes from loadWithin, and the
    // raise is checked on its result.
    for (const SRaised& c : {SRaised{400, 300, 667, 500}, SRaised{300, 20000, 500, 33350}}) {
        const QString name = QString("picture%1x%2.pgm").arg(c.w).arg(c.h);
        SCOPED_TRACE(name.toStdString());
        QByteArray pgm = "P5\n" + QByteArray::number(c.w) + " " + QByteArray::number(c.h) + "\n255\n";
        pgm += QByteArray(int(c.w * c.h), char(0x80));
        ASSERT_TRUE(writeFile(path(name), pgm));
        CPeakMemory memory;
        // The load runs under a 60-second limit, and done tells whether it finished, so a hang
        // fails the test instead of blocking it.
        const SLoadResult r = loadWithin(path(name), std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_NE(r.bitmap, nullptr);
        // For 400 x 300, the short side 300 becomes 500 and the long side grows with it to 667.
        FIBITMAP* raised = RescaleFreeImage(r.bitmap, -1.0f, 100, 4);
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(FreeImage_GetWidth(raised), c.W);
        EXPECT_EQ(FreeImage_GetHeight(raised), c.H);
        FreeImage_Unload(raised);
        EXPECT_LT(memory.GrowthMB(), 100);
    }
}

TEST_F(ExposureSeriesTest, MasterIsTheMiddleOfTheUsableRange)
{
    struct Case {
        std::vector<float> luminances;
        float master;
    } cases[] = {
        {{0.05f, 0.3f, 0.6f, 0.95f}, 0.3f},
        {{0.1f, 0.3f, 0.5f}, 0.3f},
        {{0.02f, 0.95f}, 0.95f},
        {{0.6f, 0.1f, 0.3f}, 0.3f}, // the collection is sorted first
    };
    // With 0.02 and 0.95 the brighter exposure becomes master. An unsorted list gives the same
    // master as its sorted form.
    for (const Case& c : cases) {
        CExposureSeries s(false);
        for (float L : c.luminances)
            s.m_vExposures.append(bare(L));
        // UpdateMaster both sets m_pMaster and flags exactly one exposure with m_bMaster, which
        // the loop below counts.
        s.UpdateMaster();
        ASSERT_NE(s.m_pMaster, nullptr);
        EXPECT_FLOAT_EQ(s.m_pMaster->m_fAvgLuminance, c.master);
        int masters = 0;
        for (CExposure* e : s.m_vExposures)
            masters += e->m_bMaster ? 1 : 0;
        EXPECT_EQ(masters, 1);
    }
    // Synthetic exposures are ignored; with none loaded the master stays.
    CExposureSeries s(false);
    // The synthetic 0.4 exposure is skipped, leaving 0.8 as the only candidate.
    s.m_vExposures.append(bare(0.4f, true));
    s.m_vExposures.append(bare(0.8f));
    s.UpdateMaster();
    EXPECT_FLOAT_EQ(s.m_pMaster->m_fAvgLuminance, 0.8f);
    CExposureSeries t(false);
    t.m_vExposures.append(bare(0.4f, true));
    t.UpdateMaster();
    // With only a synthetic exposure there is no candidate, and the master stays null.
    EXPECT_EQ(t.m_pMaster, nullptr);
}

TEST_F(ExposureSeriesTest, SortIsStableAndAccessorsClampTheIndex)
{
    CExposureSeries s(false);
    // On an empty series every accessor returns null or an empty name, whatever the index.
    EXPECT_EQ(s.GetExposureBuffer(0), nullptr);
    EXPECT_EQ(s.GetAWeightBuffer(3), nullptr);
    EXPECT_EQ(s.GetMWeightBuffer(-1), nullptr);
    EXPECT_TRUE(s.GetFileName(0).isEmpty());

    CExposure* a = bare(0.5f);
    CExposure* b = bare(0.2f);
    CExposure* c = bare(0.5f);
    a->m_strFileName = "a";
    b->m_strFileName = "b";
    c->m_strFileName = "c";
    s.m_vExposures = {a, b, c};
    // Sort orders by average luminance and keeps a and c, both 0.5, in insertion order, giving b,
    // a, c.
    s.Sort();
    EXPECT_EQ(s.GetFileName(0), "b");
    EXPECT_EQ(s.GetFileName(1), "a");
    EXPECT_EQ(s.GetFileName(2), "c");
    // Out-of-range indexes clamp to the nearest end: -5 reads index 0, and 3 or 99 read index 2.
    EXPECT_EQ(s.GetFileName(-5), "b");
    EXPECT_EQ(s.GetFileName(3), "c");
    EXPECT_EQ(s.GetFileName(99), "c");
    // Exchanging an index with itself changes nothing; exchanging 0 and 2 swaps b and c.
    s.ExchangeExposures(0, 0);
    EXPECT_EQ(s.GetFileName(0), "b");
    s.ExchangeExposures(0, 2);
    EXPECT_EQ(s.GetFileName(0), "c");
}

TEST_F(ExposureSeriesTest, AddExposureTakesThreeAndRefusesTheFourth)
{
    CExposureSeries s(false);
    std::vector<CExposure*> list{bare(0.7f), bare(0.2f), bare(0.5f), bare(0.1f)};
    list[0]->m_uiWidth = 640;
    list[0]->m_uiHeight = 480;
    // The first exposure taken sets the series size, here a width of 640.
    EXPECT_TRUE(s.AddExposure(list[0]));
    EXPECT_TRUE(s.AddExposure(list[1]));
    EXPECT_TRUE(s.AddExposure(list[2]));
    // The fourth call returns false and leaves the series at three, so the refused exposure stays
    // with the test.
    EXPECT_FALSE(s.AddExposure(list[3]));
    EXPECT_EQ(s.m_vExposures.size(), 3);
    EXPECT_EQ(s.m_uiWidth, 640u);
    // The series sorts what it takes, so 0.2, added second, comes first.
    EXPECT_FLOAT_EQ(s.m_vExposures.first()->m_fAvgLuminance, 0.2f);
    delete list[3]; // not taken: it stays with its caller
}

TEST_F(ExposureSeriesTest, AddRefusesSmallImagesAndFreesTheirBitmap)
{
    CExposureSeries s(false);
    SExposure record;
    record.m_strFilePath = path("small.tif");
    // 499 x 800 fails the 500-pixel minimum on its width alone. Add returns false, frees the
    // bitmap and nulls the record's pointer.
    record.m_pBitmap = rgb8(499, 800, [](int, int) { return 0x808080u; });
    EXPECT_FALSE(s.Add(record));
    EXPECT_EQ(record.m_pBitmap, nullptr);
    EXPECT_TRUE(s.m_vExposures.isEmpty());
    EXPECT_TRUE(progress.HasMessage("small.tif: Die geladene Bilddatei hat eine zu geringe Auflösung.", 1, 2));

    record.m_pBitmap = rgb8(520, 510, [](int, int) { return 0x808080u; });
    // 520 x 510 is accepted and sets the series width.
    EXPECT_TRUE(s.Add(record));
    EXPECT_EQ(s.m_uiWidth, 520u);
    // A full series refuses the next one with a notice and frees its bitmap.
    record.m_pBitmap = rgb8(520, 510, [](int, int) { return 0x404040u; });
    // Add still returns true here; the refusal shows only in the unchanged count of one and the
    // notice.
    EXPECT_TRUE(s.Add(record));
    EXPECT_EQ(record.m_pBitmap, nullptr);
    EXPECT_EQ(s.m_vExposures.size(), 1);
    EXPECT_TRUE(progress.HasMessage("Die maximale Anzahl ladbarer Bilddateien ist erreicht.", 0, 1));
}

TEST_F(ExposureSeriesTest, AddSeriesOfOneImageMakesItTheMasterAndComputes)
{
    // The 640 x 520 image has dark grey in columns below 320 and light grey in the rest.
    ASSERT_TRUE(save(rgb8(640, 520, [](int x, int) { return x < 320 ? 0x303030u : 0xc0c0c0u; }), FIF_TIFF,
                     path("one.tif")));
    CExposureSeries s;
    QVector<SExposure> records(1);
    records[0].m_strFilePath = path("one.tif");
    s.AddSeries(records);
    ASSERT_EQ(s.m_vExposures.size(), 1);
    EXPECT_EQ(s.m_pMaster, s.m_vExposures.first());
    EXPECT_TRUE(s.m_pMaster->m_bMaster);
    // The maximum-number notice is recorded even for a single image.
    EXPECT_TRUE(progress.HasMessage("Die maximale Anzahl ladbarer Bilddateien ist erreicht.", 2, 1));
    // No recorded progress entry may have type 2; the streamed text names the offending entry on
    // failure.
    for (const auto& entry : progress.Entries())
        EXPECT_NE(entry.type, 2u) << entry.text.toStdString();
    // Loading ends with exactly one HDR start reported to the host. The largest-image statistic
    // equals 640 x 520 = 332,800 pixels.
    EXPECT_EQ(host.hdrStarts.load(), 1);
    EXPECT_EQ(host.statistics.value("m_iLargestImageLoaded"), 640 * 520);
    ASSERT_NE(s.m_pusPreviewBuffer, nullptr);
    EXPECT_EQ(s.m_iDummyBufferUsers, 0);
    // After the computation, no user holds the dummy buffer and it has been released.
    EXPECT_EQ(s.m_pDummyBuffer, nullptr);
}

TEST_F(ExposureSeriesTest, AddSeriesOfTwoImagesLeavesTheSecondUnloaded)
{
    ASSERT_TRUE(save(rgb8(600, 600, [](int, int) { return 0x606060u; }), FIF_TIFF, path("a.tif")));
    ASSERT_TRUE(save(rgb8(600, 600, [](int, int) { return 0x202020u; }), FIF_TIFF, path("b.tif")));
    CExposureSeries s;
    QVector<SExposure> records(2);
    records[0].m_strFilePath = path("a.tif");
    records[1].m_strFilePath = path("b.tif");
    s.AddSeries(records);
    // Only a.tif is loaded; the second record keeps a null bitmap, and both notices are recorded.
    ASSERT_EQ(s.m_vExposures.size(), 1);
    EXPECT_EQ(s.m_vExposures.first()->m_strFileName, "a.tif");
    EXPECT_EQ(records[1].m_pBitmap, nullptr);
    EXPECT_TRUE(progress.HasMessage("Die maximale Anzahl ladbarer Bilddateien ist erreicht.", 2, 1));
    EXPECT_TRUE(progress.HasMessage("Es konnten nicht alle Bilder geladen werden.", 2, 2));
}

TEST_F(ExposureSeriesTest, MergedFilenameJoinsTheNamesWithoutTheirCommonPrefix)
{
    struct Case {
        std::vector<const char*> names;
        int max;
        const char* expected;
    } cases[] = {
        {{"IMG_4711.jpg", "img_4712.tif"}, 100, "IMG_4711_img_4712"},
        {{"IMG_4712.jpg", "IMG_4711.jpg"}, 100, "IMG_4711_2"},
        {{"charlie.tif", "alpha.tif", "bravo.tif"}, 5, "alpha_bravo___charlie"},
        {{"photo.raw.tif"}, 100, "photo.raw"},
        {{"noext"}, 100, "noext"},
    };
    // Names are sorted before joining. IMG_4712 and IMG_4711 give IMG_4711 followed by the second
    // name without the common prefix IMG_471, so IMG_4711_2. Only the last extension is dropped:
    // photo.raw.tif becomes photo.raw.
    for (const Case& c : cases) {
        CExposureSeries s(false);
        for (const char* n : c.names) {
            CExposure* e = bare(0.5f);
            e->m_strFileName = n;
            s.m_vExposures.append(e);
        }
        EXPECT_EQ(s.GetMergedFilename(c.max), c.expected);
    }
    // Synthetic exposures do not count; no loaded exposure gives nothing.
    CExposureSeries s(false);
    s.m_vExposures.append(bare(0.5f, true));
    s.m_vExposures.first()->m_strFileName = "x.tif";
    EXPECT_TRUE(s.GetMergedFilename(100).isEmpty());
    // caseInsensitiveLessThan ignores case, so abc precedes ABD and not the reverse.
    EXPECT_TRUE(CExposureSeries::caseInsensitiveLessThan("abc", "ABD"));
    EXPECT_FALSE(CExposureSeries::caseInsensitiveLessThan("ABD", "abc"));
}

// ---- HDR ------------------------------------------------------------------------

class SeriesHDRTest : public SeriesTest {
protected:
    void SetUp() override
    {
        SeriesTest::SetUp();
        // Every HDR test starts from a preview size of 0.2.
        MP_UI_SetPreviewSize(0.2f);
    }
    // A document-like series of one loaded exposure, master, 700 x 600.
    std::unique_ptr<CExposureSeries> one(float weight = 0.5f)
    {
        // Builds a batch series holding one 700 x 600 grey exposure with the given global weight,
        // and makes it the master.
        auto s = std::make_unique<CExposureSeries>(false);
        CExposure* e = grey(700, 600, 120, 0.45f);
        e->m_fGlobalWeight = weight;
        fill(*s, {e});
        s->SetMaster(e);
        return s;
    }
};

TEST_F(SeriesHDRTest, GlobalWeightMapsOntoTheAutomaticWeight)
{
    // Global weight 0 fills the automatic-weight preview buffer with 16384 and weight 1 with
    // 65535, checked at the first and last preview pixel.
    for (auto [weight, expected] : {std::pair{0.0f, 16384}, std::pair{1.0f, 65535}}) {
        auto s = one(weight);
        settings.values.bPreviewMode = true;
        ASSERT_TRUE(s->HDR(true));
        const CExposure* e = s->m_vExposures.first();
        EXPECT_EQ(e->m_pusAWeightPreviewBuffer[0], expected);
        EXPECT_EQ(e->m_pusAWeightPreviewBuffer[e->PreviewPixelCount() - 1], expected);
    }
}

TEST_F(SeriesHDRTest, ReferenceIsTheMasterOrTheDarkerActiveExposure)
{
    struct Case {
        float a, b;
        int expected; // index of the exposure whose image the slot carries
    } cases[] = {{0.3f, 0.6f, 0}, {0.6f, 0.7f, 1}};
    for (const Case& c : cases) {
        CExposureSeries s(false);
        CExposure* master = grey(520, 520, 10, 0.1f);
        CExposure* x = grey(520, 520, 20, c.a);
        CExposure* y = grey(520, 520, 30, c.b);
        fill(s, {master, x, y});
        s.SetMaster(master);
        // With the master inactive, the reference and the single image slot go to one of the other
        // two: x for the pair 0.3 and 0.6, y for 0.6 and 0.7.
        master->m_bActive = false;
        MP_FusionParams desc;
        // The return value counts the active exposures, 2 here, since the master is deactivated.
        EXPECT_EQ(s.FillFusionDescriptor(desc, false, 0.5f), 2);
        const CExposure* want = c.expected == 0 ? x : y;
        EXPECT_EQ(desc.reference, want->m_pusBuffer);
        EXPECT_EQ(desc.image, want->m_pusBuffer);
        EXPECT_EQ(desc.weight_auto, want->m_pusAWeightBuffer);
        EXPECT_FLOAT_EQ(desc.exposure_luminance, want->m_fAvgLuminance);
        master->m_bActive = true;
        // With preview true, the descriptor takes preview buffers and the preview width.
        s.FillFusionDescriptor(desc, true, 0.5f);
        EXPECT_EQ(desc.image, master->m_pusPreviewBuffer); // the active master holds the slot
        EXPECT_EQ(desc.width, int(s.m_uiPreviewWidth));
    }
}

TEST_F(SeriesHDRTest, PreviewModeRunsOnePassFullSizeTwoWithMessagesOnlyInTheLast)
{
    for (bool previewMode : {true, false}) {
        auto s = one();
        settings.values.bPreviewMode = previewMode;
        progress.Clear();
        CKernelRecorder kernels(true);
        ASSERT_TRUE(s->HDR(true));
        int weightRuns = 0;
        for (const auto& n : kernels.Names())
            weightRuns += n == "MP_calcPixelHDRaverage" ? 1 : 0;
        // The weight kernel MP_calcPixelHDRaverage runs once in preview mode and twice at full
        // size.
        EXPECT_EQ(weightRuns, previewMode ? 1 : 2);
        int starts = 0;
        for (const QString& m : progress.Messages())
            starts += m == "Berechne HDR-Bild" ? 1 : 0;
        // The start message appears once even when two passes run. Afterwards preview mode is
        // restored and calculating mode is back at 0.
        EXPECT_EQ(starts, 1);
        EXPECT_TRUE(progress.HasMessage("HDR-Berechnung abgeschlossen", 3, 0));
        EXPECT_EQ(settings.values.bPreviewMode, previewMode); // restored
        EXPECT_EQ(MP_UI_GetIsCalculatingMode(), 0);
        if (!previewMode) {
            ASSERT_NE(s->m_pusBuffer, nullptr);
            // The fused full-size result follows the exposure (one slot,
            // weights normalised in 13 bits).
            const unsigned short* in = s->m_vExposures.first()->m_pusBuffer;
            // The first and last samples of the fused image stay within 8 of the input.
            EXPECT_NEAR(s->m_pusBuffer[0], in[0], 8);
            EXPECT_NEAR(s->m_pusBuffer[s->PixelCount() * 3 - 1], in[s->PixelCount() * 3 - 1], 8);
        }
    }
}

TEST_F(SeriesHDRTest, UnchangedSeriesIsNotRecomputedAndSettingsStay)
{
    auto s = one();
    settings.values.bPreviewMode = true;
    MP_UI_SetPanoramaMode(0);
    MP_UI_SetPainterPanoramaMode(1);
    // After RememberState, HDR(false) on the unchanged series returns false and starts nothing on
    // the host. Panorama mode stays 0 although the painter panorama mode is 1.
    s->RememberState();
    EXPECT_FALSE(s->HDR(false));
    EXPECT_EQ(MP_UI_GetPanoramaMode(), 0);
    EXPECT_EQ(host.hdrStarts.load(), 0);
    // The state was forgotten: the next call computes.
    EXPECT_TRUE(s->HDR(false));
    EXPECT_EQ(MP_UI_GetPanoramaMode(), 0);
    EXPECT_EQ(host.hdrStarts.load(), 1);
}

TEST_F(SeriesHDRTest, NoActiveExposureComputesNothing)
{
    auto s = one();
    s->m_vExposures.first()->m_bActive = false;
    settings.values.bPreviewMode = false;
    // With no active exposure, HDR returns false, makes no result buffer and leaves the
    // preview-mode setting as it was; an empty series behaves the same.
    EXPECT_FALSE(s->HDR(true));
    EXPECT_EQ(s->m_pusBuffer, nullptr);
    EXPECT_EQ(settings.values.bPreviewMode, false);
    CExposureSeries empty(false);
    EXPECT_FALSE(empty.HDR(true));
}

TEST_F(SeriesHDRTest, FusionIsTheSameWithAndWithoutMultithreading)
{
    std::vector<unsigned short> results[2];
    for (int mt : {1, 0}) {
        // Mode 1 runs first and 0 second, each storing into results[mt], so the comparison pits
        // multithreaded against single-threaded output.
        MP_UI_SetUseMultithreadingMode(mt);
        auto s = one();
        for (size_t i = 0; i < s->m_vExposures.first()->PixelCount(); ++i)
            s->m_vExposures.first()->m_psMWeightBuffer[i] = short(i % 97);
        settings.values.bPreviewMode = false;
        ASSERT_TRUE(s->HDR(true));
        results[mt].assign(s->m_pusBuffer, s->m_pusBuffer + s->PixelCount() * 3);
    }
    EXPECT_EQ(results[0], results[1]);
}

// The HDR stage of one exposure hands its samples on as they are, preview
// and full size, whatever its global weight and the weights painted on it:
// the fusion left a sample up to 8 of 65535 below what it read (white 65535
// as 65527), which cost 8-bit results a level.
TEST_F(SeriesHDRTest, OneExposureComesOutAsItWentIn)
{
    for (const float weight : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(weight);
        auto s = one(weight);
        CExposure* e = s->m_vExposures.first();
        // Every 16-bit value somewhere, white and black among them, and
        // strokes painted up and down.
        for (size_t i = 0; i < e->PixelCount() * 3; ++i)
            e->m_pusBuffer[i] = static_cast<unsigned short>(i * 40503u);
        e->m_pusBuffer[0] = e->m_pusBuffer[1] = e->m_pusBuffer[2] = 65535;
        for (size_t i = 0; i < e->PixelCount(); ++i)
            e->m_psMWeightBuffer[i] = static_cast<short>((i / 50) % 3 == 0 ? 0 : ((i / 50) % 3 == 1 ? 9000 : -20463));
        for (size_t i = 0; i < e->PreviewPixelCount() * 3; ++i)
            e->m_pusPreviewBuffer[i] = static_cast<unsigned short>(65535 - i * 7919u);
        settings.values.bPreviewMode = false;
        ASSERT_TRUE(s->HDR(true));
        // PixelCount() * 6 bytes covers three 16-bit channels per pixel, so both buffers must
        // match bit for bit.
        EXPECT_EQ(std::memcmp(s->m_pusBuffer, e->m_pusBuffer, e->PixelCount() * 6), 0);
        EXPECT_EQ(std::memcmp(s->m_pusPreviewBuffer, e->m_pusPreviewBuffer, e->PreviewPixelCount() * 6), 0);
        EXPECT_EQ(s->m_pusBuffer[0], 65535);
    }
}

TEST_F(SeriesHDRTest, HeatmapModeReplacesTheResultByTheLuminanceMap)
{
    auto s = one();
    settings.values.bPreviewMode = true;
    ASSERT_TRUE(s->HDR(true));
    std::vector<unsigned short> plain(s->m_pusPreviewBuffer, s->m_pusPreviewBuffer + s->PreviewPixelCount() * 3);
    // With heatmap mode on, the next HDR call announces the luminance map and leaves a preview
    // that differs from the plain result.
    MP_UI_SetHeatmapMode(1);
    ASSERT_TRUE(s->HDR(true));
    EXPECT_TRUE(progress.HasMessage("Erzeuge Luminanz-Karte", 3, 0));
    EXPECT_NE(std::memcmp(plain.data(), s->m_pusPreviewBuffer, plain.size() * 2), 0);
}

TEST_F(SeriesHDRTest, RemovingTheMasterPicksANewOneAndRecomputes)
{
    CExposureSeries s(false);
    CExposure* a = grey(520, 520, 60, 0.3f);
    CExposure* b = grey(520, 520, 90, 0.5f);
    fill(s, {a, b});
    // UpdateMaster picks a, the 0.3 exposure.
    s.UpdateMaster();
    ASSERT_EQ(s.m_pMaster, a);
    settings.values.bPreviewMode = true;
    s.Remove(a, true, false); // master protected: nothing
    EXPECT_EQ(s.m_vExposures.size(), 2);
    // With the last argument true the master is removed. b becomes master and one recomputation
    // starts.
    s.Remove(a, true, true);
    ASSERT_EQ(s.m_vExposures.size(), 1);
    EXPECT_EQ(s.m_pMaster, b);
    EXPECT_TRUE(b->m_bMaster);
    EXPECT_EQ(host.hdrStarts.load(), 1);
    // With false as second argument, b is handed back and the test deletes it at the end. The
    // empty series has no master, b loses its flag, and no further HDR starts.
    s.Remove(b, false, true); // handed back to the caller
    EXPECT_TRUE(s.m_vExposures.isEmpty());
    EXPECT_EQ(s.m_pMaster, nullptr);
    EXPECT_FALSE(b->m_bMaster);
    EXPECT_EQ(host.hdrStarts.load(), 1);
    delete b;
}

TEST_F(SeriesHDRTest, SyntheticOnAFullInteractiveSeriesAddsNothing)
{
    auto s = one();
    // On a full interactive series, AddSynthetic returns true but adds nothing.
    EXPECT_TRUE(s->AddSynthetic(nullptr, 0.7f, true, true));
    EXPECT_EQ(s->m_vExposures.size(), 1);
    // The master cannot be turned synthetic.
    EXPECT_TRUE(s->AddSynthetic(s->m_pMaster, 0.7f, true, true));
    EXPECT_FALSE(s->m_pMaster->m_bSynthetic);
    EXPECT_EQ(s->m_iDummyBufferUsers, 0);
}

TEST_F(ExposureSeriesTest, SeamsClampStatisticsAndDefaultToLosslessSaves)
{
    // 100000 x 100000 = 10^10 exceeds int, so the statistic is clamped to INT_MAX.
    CSeriesSeams::HandleStatistic("m_iLargestImageLoaded", 100000LL * 100000LL);
    EXPECT_EQ(host.statistics.value("m_iLargestImageLoaded"), INT_MAX);
    host.saveMode = 8;
    EXPECT_EQ(CSeriesSeams::SaveMode(), 8);
    // SetMainWindow returns the previous window, which is restored at the end. Without a window,
    // SaveMode falls back to 1.
    ISeriesMainWindow* previous = CSeriesSeams::SetMainWindow(nullptr);
    EXPECT_EQ(CSeriesSeams::SaveMode(), 1);
    CSeriesSeams::MarkHDRStarted(); // no main window: nothing happens
    CSeriesSeams::SetMainWindow(previous);
}
