// The auto-setting estimators (engine/series/estimators).

#include "engine/series/estimators.h"
#include "tests/engine/enginefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class EstimatorTest : public EngineTest {
protected:
    // A repeatable pseudo-random RGB image. Each sample advances a linear congruential state, and
    // bits 16..29 of that state add 0..16383 to 20000, so samples stay within 20000..36383 and the
    // same seed gives the same image.
    static std::vector<uint16_t> noisy(int w, int h, unsigned seed)
    {
        std::vector<uint16_t> img(size_t(w) * h * 3);
        for (size_t i = 0; i < img.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            img[i] = uint16_t(20000 + ((seed >> 16) & 0x3FFF));
        }
        return img;
    }
};

} // namespace

// A flat image has no gradients, so every estimator must report exactly 0, including the masked
// multi-thread noise estimate for each mask size.
TEST_F(EstimatorTest, UniformImagesMeasureNothing)
{
    const auto img = solidImage(64, 48, 30000, 30000, 30000);
    EXPECT_EQ(MP_UI_CalcOptimizeDeNoiseValue(64, 48, img.data(), 2), 0.0f);
    EXPECT_EQ(MP_UI_CalcOptimizeSharpenValue(64, 48, 3, img.data()), 0.0f);
    EXPECT_EQ(MP_UI_CalcOptimizeContrastValue(64, 48, img.data()), 0.0f);
    EXPECT_EQ(MP_UI_CalcDetailValue(64, 48, img.data(), 2), 0.0f);
    for (int mask : {3, 5, 7})
        EXPECT_EQ(MP_MT_CalcOptimizeDeNoiseValue(64, 48, img.data(), 2, mask), 0.0f);
}

TEST_F(EstimatorTest, SinglePointNoiseIsExact)
{
    // One pixel of channel sum 3 in a 5 x 5 black image: responses
    // 12 (centre), 4 x 6 and 4 x 3 -> 48.
    auto img = solidImage(5, 5, 0, 0, 0);
    img[(2 * 5 + 2) * 3] = img[(2 * 5 + 2) * 3 + 1] = img[(2 * 5 + 2) * 3 + 2] = 1;
    // The expected figure is built from the summed response of 48: 48 x MP_ESTIMATE_K / 6, with
    // the call returning ten times that.
    const float sigma = 48.0f * MP_ESTIMATE_K / 6.0f;
    EXPECT_EQ(MP_UI_CalcOptimizeDeNoiseValue(5, 5, img.data(), 1), 10.0f * sigma);
    EXPECT_EQ(MP_UI_CalcOptimizeDeNoiseValue(5, 5, img.data(), 0), 10.0f * sigma); // step 0 as step 1
}

TEST_F(EstimatorTest, GreyColourAndMeanLevel)
{
    const int c = 12000;
    const auto grey = solidImage(9, 6, c, c, c);
    // The colour figure of one grey sample is 3 over a third of its channel sum (0.33333 x 36000)
    // plus 0.001. It is summed as six float additions because the check below is exact.
    const float perSample = 3.0f / (0.33333f * float(3 * c) + 0.001f);
    // 3 x 2 samples over trunc(54 / 9) = 6.
    float sum = 0.0f;
    for (int i = 0; i < 6; ++i)
        sum += perSample;
    EXPECT_EQ(MP_UI_CalcOptimizeColorValue(9, 6, grey.data()), 0.33333f * sum / 6.0f);

    const auto mid = solidImage(8, 8, 32768, 32768, 32768);
    // Mid grey gives a third of the channel sum over 65535: 0.33333 x 3 x 32768 / 65535, close to
    // 0.5.
    EXPECT_NEAR(MP_UI_CalcOptimizeGammaValue(8, 8, mid.data()), 0.33333f * 3 * 32768 / 65535, 1e-6);
}

TEST_F(EstimatorTest, ContrastCopyIsShrunkBelowTheBudget)
{
    // Empties the shared buffer first, so the buffer size read below is the one this estimate
    // left.
    MP_ClearBuffer();
    const auto img = noisy(800, 600, 7);
    const float v = MP_UI_CalcOptimizeContrastValue(800, 600, img.data());
    EXPECT_GT(v, 0.0f);
    // The 800 x 600 image's working copy ends at 722 x 541 pixels of 6 bytes (16-bit RGB), about
    // 0.9 of each side.
    EXPECT_EQ(MP_buffer_size, uint64_t(722) * 541 * 6);
}

TEST_F(EstimatorTest, TinyImagesGiveZeroAndSharpnessStepZeroEnds)
{
    // A 6 x 6 image gives 0 from each noise estimator, and a 4 x 4 image gives 0 from the contrast
    // estimator.
    const auto img = noisy(6, 6, 3);
    EXPECT_EQ(MP_UI_CalcOptimizeDeNoiseValue(6, 6, img.data(), 2), 0.0f);
    EXPECT_EQ(MP_MT_CalcOptimizeDeNoiseValue(6, 6, img.data(), 2, 3), 0.0f);
    EXPECT_EQ(MP_CalcOptimizeDeNoiseValuePattern3x3(0, 4, 0, 4, 6, 6, 1, img.data()), 0.0f);
    EXPECT_EQ(MP_UI_CalcOptimizeContrastValue(4, 4, img.data()), 0.0f);
    const auto big = noisy(30, 20, 5);
    // A sharpness step of 0 is treated like step 1, so both calls agree.
    EXPECT_EQ(MP_UI_CalcOptimizeSharpenValue(30, 20, 0, big.data()),
              MP_UI_CalcOptimizeSharpenValue(30, 20, 1, big.data()));
}

TEST_F(EstimatorTest, MultiThreadedNoiseRepeatsExactly)
{
    // 301 x 257 is an odd size, so the rows do not split evenly among the engine threads.
    const auto img = noisy(301, 257, 11);
    const float first = MP_MT_CalcOptimizeDeNoiseValue(301, 257, img.data(), 1, 5);
    EXPECT_GT(first, 0.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MP_MT_CalcOptimizeDeNoiseValue(301, 257, img.data(), 1, 5), first);
    // Another thread count splits the rows differently; the sum is the same
    // up to float rounding.
    MP_UI_SetIdealThreadCount(3);
    EXPECT_NEAR(MP_MT_CalcOptimizeDeNoiseValue(301, 257, img.data(), 1, 5), first, first * 1e-5f);
}

TEST_F(EstimatorTest, TileSearch)
{
    // All tiles below level 3200: nothing found.
    const auto dark = solidImage(250, 200, 1000, 1000, 1000);
    // The tile search reports through globals (NoiseGridam, NoiseGridkmin, NoiseGridkspread and
    // the per-tile arrays), not through a return value. An empty search leaves 0, 7 and 1 in them.
    MP_UI_FindBestDeNoiseRectangles(250, 200, dark.data());
    EXPECT_EQ(NoiseGridam, 0);
    EXPECT_EQ(NoiseGridkmin, 7);
    EXPECT_EQ(NoiseGridkspread, 1);

    // Perfectly flat tiles (E = 0) fit no category.
    const auto flat = solidImage(250, 200, 30000, 30000, 30000);
    MP_UI_FindBestDeNoiseRectangles(250, 200, flat.data());
    EXPECT_EQ(NoiseGridam, 0);

    // Slight noise at mid level: every tile of category 1.
    const auto grain = noisy(250, 200, 9); // 20000 .. 36383: E below 6400? no: spread 16383
    // Narrows the grain to 30000..30255, the low byte of each noisy sample, so every tile falls
    // into the lowest category.
    std::vector<uint16_t> fine(size_t(250) * 200 * 3);
    for (size_t i = 0; i < fine.size(); ++i)
        fine[i] = uint16_t(30000 + (grain[i] & 0xFF));
    MP_UI_FindBestDeNoiseRectangles(250, 200, fine.data());
    // Tiles are 10 x 10 pixels, giving 25 x 20 = 500 of them. The first tile spans x from 0 to
    // 10/250 as a fraction of the width.
    EXPECT_EQ(NoiseGridam, (250 / 10) * (200 / 10));
    EXPECT_EQ(NoiseGridkmin, 1);
    EXPECT_EQ(NoiseGridkspread, 0);
    EXPECT_FLOAT_EQ(NoiseGridx1[0], 0.0f);
    EXPECT_FLOAT_EQ(NoiseGridx2[0], 10.0f / 250.0f);

    // The de-noise figure taken from the chosen tiles lies above 0 and at most 0.999.
    const float level = MP_MT_GetOptimizeDeNoiseValue(250, 200, fine.data(), 1);
    EXPECT_GT(level, 0.0f);
    EXPECT_LE(level, 0.999f);

    // The display dims everything outside the chosen tiles: here nothing.
    std::vector<uint16_t> shown = fine;
    // With every tile chosen nothing is dimmed, so a centre sample keeps its value.
    MP_UI_ShowDeNoiseRectangles(250, 200, shown.data());
    EXPECT_EQ(shown[(100 * 250 + 125) * 3], fine[(100 * 250 + 125) * 3]);
}

TEST_F(EstimatorTest, TileDisplayOnTinyImages)
{
    auto img = noisy(20, 10, 1);
    // Sets the globals by hand to one category-1 tile covering the top-left half in each
    // direction, which is the state a search would leave.
    NoiseGridam = 1;
    NoiseGridk[0] = 1;
    NoiseGridkmin = 1;
    NoiseGridkspread = 0;
    NoiseGridx1[0] = NoiseGridy1[0] = 0.0f;
    NoiseGridx2[0] = NoiseGridy2[0] = 0.5f;
    MP_UI_ShowDeNoiseRectangles(20, 10, img.data()); // no blur pass below 25 pixels
    // A search on this tiny image finds nothing and resets the count that was set by hand.
    MP_UI_FindBestDeNoiseRectangles(20, 10, img.data());
    EXPECT_EQ(NoiseGridam, 0);
}
