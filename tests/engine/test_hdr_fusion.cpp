/*
 * Tests for the engine's single-slot HDR fusion on 16-bit RGB images, its float and lightmap
 * forms, the luminance map, the dynamics figure and the depth map. The Fusion fixture owns every
 * buffer and points an MP_FusionParams at them, so each test only changes the buffers or the
 * descriptor fields before calling the engine. The output buffer starts filled with 7, so any
 * value still 7 after a call marks a row the call did not write. FusionFloat adds a float RGBF
 * bitmap filled with -1 for the float calls to write into.
 */
#include "enginefixture.h"

#include <FreeImage.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>

namespace {

// Lets Bitmap free a FreeImage bitmap when it goes out of scope.
struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

FIRGBF* line(FIBITMAP* b, int scanLine) { return reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(b, scanLine)); }

// A descriptor over owned buffers of w x h pixels.
class Fusion : public EngineTest {
protected:
    int w = 4, h = 3;
    std::vector<uint16_t> image, output;
    std::vector<uint16_t> autoMap;
    std::vector<int16_t> manualMap;
    std::unique_ptr<MP_FusionParams> desc;

    // Must run before each call whenever the size changes: it reallocates every vector, which
    // moves their data, and then points the descriptor at the new storage.
    void make(int width, int height)
    {
        w = width;
        h = height;
        const size_t n = static_cast<size_t>(w) * h;
        image.assign(n * 3, 0);
        output.assign(n * 3, 7); // 7: a row nobody wrote
        autoMap.assign(n, 40959);
        manualMap.assign(n, 0);
        // The descriptor is zeroed first, so every field not set below, such as fibitmap and
        // depthmap, starts null.
        desc = std::make_unique<MP_FusionParams>();
        std::memset(desc.get(), 0, sizeof(MP_FusionParams));
        desc->width = w;
        desc->height = h;
        desc->image = image.data();
        desc->weight_auto = autoMap.data();
        desc->weight_manual = manualMap.data();
        desc->output = output.data();
    }
    void SetUp() override
    {
        EngineTest::SetUp();
        make(4, 3);
    }
};

// Raw weights of the single slot: the default automatic maps (global
// weights 0, 0.5 and 1), the smallest and odd ones, and painted strokes that
// raise or lower the automatic weight (to the floor of 32 and past 65535).
struct WeightCase {
    uint16_t automatic;
    int16_t manual;
};

class FusionWeights : public Fusion, public ::testing::WithParamInterface<WeightCase> {};

// The weights of a pixel sum to one: the only exposure comes out as it went
// in, whatever its weight, down to the last bit (a 13-bit weight of 8191 made
// white 65535 come out as 65527, and a weight of 33 made 8192 come out as
// 7943).
TEST_P(FusionWeights, SingleSlotHandsItsValuesOnUnchanged)
{
    const WeightCase c = GetParam();
    const uint16_t values[] = {0, 1, 255, 256, 0x1234, 8192, 32767, 32896, 0xfedc, 65280, 65534, 65535};
    // One row with one pixel per value, each value written to all three channels.
    make(static_cast<int>(std::size(values)), 1);
    for (size_t i = 0; i < std::size(values); ++i)
        image[3 * i] = image[3 * i + 1] = image[3 * i + 2] = values[i];
    autoMap.assign(autoMap.size(), c.automatic);
    manualMap.assign(manualMap.size(), c.manual);
    // Rows [0, 1) cover the whole one-row image.
    MP_UI_calcHDRfusion(desc.get(), 0, 1);
    EXPECT_EQ(output, image);
}

// Each case is one raw (automatic, manual) pair, and the same pair is used for every pixel.
INSTANTIATE_TEST_SUITE_P(Cases, FusionWeights,
                         ::testing::Values(WeightCase{16384, 0}, WeightCase{40959, 0}, WeightCase{65535, 0},
                                           WeightCase{33, 0}, WeightCase{32, 0}, WeightCase{1, 0},
                                           WeightCase{2, 32767},       // 2 + 2 * 32767 = 65536
                                           WeightCase{65535, 32767},   // 131069
                                           WeightCase{40000, -30000},  // -20000 is raised to 32
                                           WeightCase{40959, -20463})); // 33

TEST_F(Fusion, OnlyItsRowsAreWritten)
{
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint16_t>(1000 * i);
    // The range [1, 2) is row 1 only, so rows 0 and 2 must keep the 7 from make.
    MP_UI_calcHDRfusion(desc.get(), 1, 2);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) {
            const size_t k = static_cast<size_t>(y) * w * 3 + i;
            EXPECT_EQ(output[k], y == 1 ? image[k] : 7) << y;
        }
}

TEST_F(Fusion, MissingSlotFusesBlackAndMissingOutputWritesNothing)
{
    image.assign(image.size(), 30000);
    // With no manual map the descriptor counts no slot, and the fused result is black even though
    // the exposure is 30000.
    desc->weight_manual = nullptr; // slot count 0
    EXPECT_EQ(MP_fusionSlotCount(desc.get()), 0);
    MP_UI_calcHDRfusion(desc.get(), 0, h);
    for (uint16_t v : output)
        EXPECT_EQ(v, 0);

    desc->weight_manual = manualMap.data();
    desc->output = nullptr;
    MP_UI_calcHDRfusion(desc.get(), 0, h); // returns without work
    MP_UI_calcHDRfusion(nullptr, 0, h);
    desc->output = output.data();
    // Rows -5 to 99 are held to 0 to h, so row 0 is written this time and output[0] takes the
    // exposure's value.
    MP_UI_calcHDRfusion(desc.get(), -5, 99); // the range is held to the image
    EXPECT_EQ(output[0], 30000);
}

TEST_F(Fusion, ConcurrentJobsOnDisjointRowsMatchOneCall)
{
    make(37, 64);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    for (size_t i = 0; i < autoMap.size(); ++i) {
        // Automatic weights run from 1 to 65535, and manual strokes run from -10000 to 9999.
        autoMap[i] = static_cast<uint16_t>(1 + i * 977 % 65535);
        manualMap[i] = static_cast<int16_t>(static_cast<int>(i * 131 % 20000) - 10000);
    }
    MP_UI_calcHDRfusion(desc.get(), 0, h);
    const std::vector<uint16_t> whole = output;
    output.assign(output.size(), 7);

    // The series' split: 32 jobs, job k ending at min(h, (int)(k * h * 0.03125)).
    std::vector<std::thread> jobs;
    int start = 0;
    for (int k = 1; k <= 32; ++k) {
        // With h = 64 each job gets two rows, e.g. k = 1 ends at 64 * 0.03125 = 2 and k = 32 ends
        // at 64. The min keeps float rounding from passing h.
        const int end = std::min(h, static_cast<int>(static_cast<float>(k * h) * 0.03125f));
        // start and end are captured by value because the loop changes them. All threads share one
        // descriptor and write disjoint rows of one output.
        jobs.emplace_back([this, start, end] { MP_UI_calcHDRfusion(desc.get(), start, end); });
        start = end;
    }
    for (auto& j : jobs)
        j.join();
    EXPECT_EQ(output, whole);
}

// ---- Float form ---------------------------------------------------------------------

class FusionFloat : public Fusion {
protected:
    Bitmap bitmap;
    // Uses the current w and h, so it must follow make. The -1 fill marks every pixel the call
    // left untouched.
    void attach()
    {
        bitmap.reset(FreeImage_AllocateT(FIT_RGBF, w, h));
        ASSERT_TRUE(bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                line(bitmap.get(), y)[x] = FIRGBF{-1.0f, -1.0f, -1.0f};
        desc->fibitmap = bitmap.get();
    }
};

TEST_F(FusionFloat, NormalisesToItsRangeBottomUpWithGamma)
{
    make(3, 2);
    // With all pixels at lo, mid and hi, the range runs from 0.2 to 0.6. Mid, 0.4, therefore maps
    // to (0.4 - 0.2) / 0.4 = 0.5, lo maps to 0 and hi maps to 1.
    autoMap.assign(autoMap.size(), 32); // weight 8192: the float is v / 65536
    // row 0: 0.2, 0.4, 0.6 of 65536 in red; row 1 mid grey
    const uint16_t lo = 13107, mid = 26214, hi = 39321;
    image = {lo, lo, lo, mid, mid, mid, hi, hi, hi, mid, mid, mid, mid, mid, mid, mid, mid, mid};
    attach();
    MP_UI_SetHDRGammaValue(1.0f);
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4);
    const FIRGBF* row0 = line(bitmap.get(), h - 1); // image row 0 is the last scan line
    EXPECT_FLOAT_EQ(row0[0].red, 0.0f);
    EXPECT_NEAR(row0[1].green, 0.5f, 1e-6f);
    EXPECT_NEAR(row0[2].blue, 1.0f, 1e-6f);
    EXPECT_NEAR(line(bitmap.get(), 0)[0].red, 0.5f, 1e-6f);

    attach();
    MP_UI_SetHDRGammaValue(2.2f);
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4);
    // Under gamma 2.2 the same normalised 0.5 becomes 0.5 raised to 2.2.
    EXPECT_NEAR(line(bitmap.get(), h - 1)[1].red, std::pow(0.5f, 2.2f), 1e-6f);
}

// A flat result (an all-white or all-grey photograph) has no range to
// stretch over: it keeps its own value with the gamma, finite and not black.
// The float of a value is v / 65536 whatever the slot's weight.
TEST_F(FusionFloat, FlatImageKeepsItsValueInsteadOfNonFiniteOrBlack)
{
    make(3, 2);
    // Weights 32, 33 and 40959 should all give the same float, v / 65536.
    for (const uint16_t weight : {uint16_t(32), uint16_t(40959), uint16_t(33)})
        for (const uint16_t v : {uint16_t(20000), uint16_t(65535)}) {
            SCOPED_TRACE(testing::Message() << "weight " << weight << ", value " << v);
            autoMap.assign(autoMap.size(), weight);
            image.assign(image.size(), v);
            attach();
            MP_UI_SetHDRGammaValue(2.2f);
            MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4);
            const float want = std::pow(static_cast<float>(v) / 65536.0f, 2.2f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const FIRGBF p = line(bitmap.get(), y)[x];
                    EXPECT_FLOAT_EQ(p.red, want);
                    EXPECT_FLOAT_EQ(p.green, want);
                    EXPECT_FLOAT_EQ(p.blue, want);
                }
        }
}

TEST_F(FusionFloat, LightmapOfTheSingleSlotEqualsTheFloatForm)
{
    // i * 3001 wraps modulo 65536, which gives varied values and a range that is not flat.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint16_t>(i * 3001);
    attach();
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4);
    std::vector<float> first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            first.push_back(line(bitmap.get(), y)[x].green);
    attach();
    MP_UI_calcHDRfusionf32toLightmap(desc.get(), 0, h, 4);
    size_t k = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(line(bitmap.get(), y)[x].green, first[k++]);
}

// Holds every (category, fraction) pair the message hook receives, in order.
std::vector<std::pair<int, float>> g_messages;
void record(int category, float fraction) { g_messages.emplace_back(category, fraction); }

TEST_F(FusionFloat, ProgressInItsCategoryAndNoneForANegativeOne)
{
    make(2, 300);
    image.assign(image.size(), 100);
    // One brighter value keeps the image from being flat, so the range-stretching path runs.
    image[5] = 900;
    attach();
    g_messages.clear();
    C_SetAddMessageHook(record);
    // The last argument is the message category, and it comes back as the first member of each
    // pair.
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4);
    // rows 0, 128 and 256 in each pass, 0.25 between the passes, 0.8 at the end
    ASSERT_EQ(g_messages.size(), 8u);
    EXPECT_EQ(g_messages[0], std::make_pair(4, 0.0f));
    // The first pass reports from 0 to 0.4, so row 128 of 300 reports 128 / 300 * 0.4.
    EXPECT_FLOAT_EQ(g_messages[1].second, 128.0f / 300.0f * 0.4f);
    EXPECT_EQ(g_messages[3].second, 0.25f);
    EXPECT_FLOAT_EQ(g_messages[4].second, 0.4f);
    EXPECT_EQ(g_messages[7].second, 0.8f);
    g_messages.clear();
    // A category of -1 sends no progress message.
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, -1);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(FusionFloat, BitmapOfAnotherSizeOrTypeIsLeftAlone)
{
    image.assign(image.size(), 100);
    Bitmap small(FreeImage_AllocateT(FIT_RGBF, w - 1, h));
    line(small.get(), 0)[0] = FIRGBF{-1.0f, -1.0f, -1.0f};
    desc->fibitmap = small.get();
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4);
    // The bitmap is one pixel narrower than the descriptor's width, so the call writes nothing and
    // the -1 mark stays.
    EXPECT_EQ(line(small.get(), 0)[0].red, -1.0f);

    Bitmap rgb16(FreeImage_AllocateT(FIT_RGB16, w, h));
    desc->fibitmap = rgb16.get();
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4); // not a float bitmap: nothing happens
    desc->fibitmap = nullptr;
    // A null bitmap must also return without writing anything.
    MP_UI_calcHDRfusionf32toFiBitmap(desc.get(), 0, h, 4);
}

// ---- Luminance map, dynamics, depth map ------------------------------------------------

TEST(LuminancePalette, AnchorsAndInterpolation)
{
    struct Case {
        int index;
        uint16_t r, g, b;
    };
    // The indices are the palette's ends and its middle; each expected value is the engine's own
    // entry.
    const Case cases[] = {{0, 65535, 0, 65535}, {128, 0, 65535, 32767}, {255, 65535, 1279, 0}};
    for (const Case& c : cases) {
        uint16_t rgb[3];
        MP_HDRLuminancePaletteEntry(c.index, rgb);
        EXPECT_EQ(rgb[0], c.r) << c.index;
        EXPECT_EQ(rgb[1], c.g) << c.index;
        EXPECT_EQ(rgb[2], c.b) << c.index;
    }
}

TEST_F(Fusion, LuminanceMapColoursEachPixelByItsGrey)
{
    make(3, 2);
    image = {32768, 32768, 32768, 65535, 65535, 65535, 0, 0, 0, 100, 200, 65535, 1, 1, 1, 256, 256, 256};
    MP_UI_calcHDRLuminanceMap(desc.get(), 0, 1);
    // The expected values match the palette entries at 128, 255 and 0, the top byte of each grey
    // (32768, 65535 and 0). The fourth pixel's mixed colour is not checked.
    const uint16_t expected[] = {0, 65535, 32767, 65535, 1279, 0, 65535, 0, 65535};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(output[i], expected[i]) << i;
    EXPECT_EQ(output[9], 7); // row 1 not in the range

    // Without an exposure every pixel gets red 65535 and green 0, the palette's index-0 colour.
    desc->image = nullptr; // no exposure: magenta everywhere
    MP_UI_calcHDRLuminanceMap(desc.get(), 0, h);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(output[i * 3], 65535);
        EXPECT_EQ(output[i * 3 + 1], 0);
    }
}

TEST_F(Fusion, DynamicsOfTheSeriesValuesIsOne)
{
    // With EVmax far below both EV minima there is no exposure range, so the ratio stays at
    // exactly 1.
    EVmax = 1e-8f;
    EVmin = 1e10f;
    EVmin2 = 1e10f;
    float low = 1.0f, high = 1.0f;
    EXPECT_EQ(MP_UI_calcHDRDynamik(desc.get(), &low, &high), 1.0);
    EXPECT_EQ(low, 0.0f);
    EXPECT_NEAR(high, 21.24f, 0.01f);
    // A null descriptor and null outputs return the same 1.0, and the outputs are not written.
    EXPECT_EQ(MP_UI_calcHDRDynamik(nullptr, nullptr, nullptr), 1.0);

    // A real exposure range gives a ratio above 1.
    EVmin = 0.0f;
    EVmin2 = 2.0f;
    EVmax = 8.0f;
    EXPECT_GT(MP_UI_calcHDRDynamik(desc.get(), &low, &high), 1.0);
    EXPECT_GT(low, 0.0f);
}

TEST_F(Fusion, DepthMapHoldsTheSingleSlotAndNeedsEveryBuffer)
{
    std::vector<uint16_t> depth(static_cast<size_t>(w) * h, 5);
    desc->depthmap = depth.data();
    // Row 0 is written with the value 0 for the last argument 0, and row 1, starting at depth[w],
    // keeps its 5.
    MP_UI_calcDepthMapFusion(desc.get(), 0, 1, 0);
    EXPECT_EQ(depth[0], 0);
    EXPECT_EQ(depth[w], 5);
    MP_UI_calcDepthMapFusion(desc.get(), 1, h, 1);
    // The last argument 1 writes 65535 into the rows it covers.
    EXPECT_EQ(depth[w], 65535);
    depth.assign(depth.size(), 5);
    desc->weight_auto = nullptr;
    // A missing automatic map leaves the depth map untouched.
    MP_UI_calcDepthMapFusion(desc.get(), 0, h, 0);
    EXPECT_EQ(depth[0], 5);
}

} // namespace
