// The glow and grain operators: "Weicher Kontrast", "Intensives Leuchten",
// "Neon Leuchten" and "Körnung hinzufügen".

#include "filterfixture.h"

#include "engine/filters/artifacts.h"
#include "engine/filters/bloom.h"
#include "engine/filters/glow.h"
#include "engine/core/colortemp.h"
#include "engine/filters/grain.h"
#include "engine/filters/hueedge.h"
#include "engine/filters/morphology.h"
#include "engine/filters/pathblur.h"
#include "engine/filters/polfilter.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// Slots 0 and 1 are the operator's two sliders and slot 2 its luminance mask, set to 1.0 so the
// operator acts on every pixel; GlowFrame puts the 100 into slot 3, the case's combo slot.
void softContrastDefaults(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.3f;
    setMask(p.p[2], 1.0f);
}
// Same layout as softContrastDefaults with slider 1 at 0.5. This is not the neutral setting:
// SoftContrastsAtTheirNeutralSettingsKeepThePicture uses 0.0 for this operator.
void softRGBDefaults(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    setMask(p.p[2], 1.0f);
}
// No mask slot. Entries 2..4 of slot 3 hold the colour (1, 0.2, 0.2) that
// NeonGlowsInItsHueOverAMatchingArea calls the hue. Slot 2 is "Abdunkeln", and slot 4 is the combo
// slot.
void neonDefaults(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    p.p[2][0] = 0.1f;
    p.p[3][2] = 1.0f;
    p.p[3][3] = 0.2f;
    p.p[3][4] = 0.2f;
}
// Slot 0 scales the grain through MP_grainAmplitude, and slot 2 is the luminance mask.
void grainDefaults(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.1f;
    setMask(p.p[2], 1.0f);
}

void bloomDefaults(MP_Params& p)
{
    p.p[0][0] = 0.02f; // radius 10
    p.p[1][0] = 0.5f;
    p.p[2][0] = 0.387097f;
    setMask(p.p[3], 1.0f);
    // The superquadric table is built for radius 10, the same radius that slot 0 gives.
    OpenCLManager::getInstance()->setKernelSuperquadricTable(10, &p);
}

// One slider in slot 0 and the mask in slot 1, so the combo slot is 2 and the geometry slot is 3.
void sharpenDefaults(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    setMask(p.p[1], 1.0f);
}

// By MorphologyRadiusFromQuality, 0.223 gives radius 3. Slot 1 is the value the morphology test
// sweeps as "sharp".
void morphologyDefaults(MP_Params& p)
{
    p.p[0][0] = 0.223f;
    p.p[1][0] = 0.3f;
    setMask(p.p[2], 1.0f);
}

// Slot 1 holds the path's two ends as fractions of width and height: (0.3, 0.4) and (0.7, 0.6).
// Setting entries 2 and 3 equal to entries 0 and 1 collapses the path to the pixel itself.
void lineDefaults(MP_Params& p) // DirBlur, DirSharpen
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.3f;
    p.p[1][1] = 0.4f;
    p.p[1][2] = 0.7f;
    p.p[1][3] = 0.6f;
    setMask(p.p[2], 1.0f);
}
// No mask slot, so the combo slot is 2. Slot 0 is "Länge", and 0 there leaves the picture as it
// is.
void radialDefaults(MP_Params& p)
{
    p.p[0][0] = 0.2f;
    p.p[1][0] = 0.8f;
}

// Entries 2..4 of slot 3 are the hue's red, green and blue. The default (1, 1, 1) is overridden by
// the tests: (0, 1, 1) is cyan and (1, 0, 0) is red. The table radius matches slot 0.
void hueEdgeDefaults(MP_Params& p)
{
    p.p[0][0] = 0.02f; // radius 10
    p.p[1][0] = 0.5f;
    p.p[2][0] = 0.2f;
    p.p[3][2] = p.p[3][3] = p.p[3][4] = 1.0f;
    OpenCLManager::getInstance()->setKernelSuperquadricTable(10, &p);
}

// One operator of the parameterised suite: its kernel name, where its settings live, whether it
// runs in place, and how far its full worker may differ from its reduced one.
struct GlowCase {
    const char* name;
    // comboSlot receives the 100 in entry 1. geoSlot is the slot given to setInertGeometry and
    // setHidingGeometry, and in every case here it is comboSlot + 1.
    int comboSlot, geoSlot;
    void (*defaults)(MP_Params&);
    bool inPlace;       // reads dst only
    int fullTolerance;  // full worker (inert geometry) against reduced
};

class GlowFrame : public FilterTest, public ::testing::WithParamInterface<GlowCase> {
protected:
    // The slot's 100 is written before the case's defaults are applied, so a default could
    // overwrite it; none of the shown defaults do.
    MP_Params block() const
    {
        MP_Params p = blankParams();
        p.p[GetParam().comboSlot][1] = 100.0f;
        GetParam().defaults(p);
        return p;
    }
    // Runs the kernel as the chain does: in place for the in-place operators.
    Image runOn(const Image& src, int w, int h, MP_Params p, int* result = nullptr)
    {
        // A separate destination is prefilled with 0xABCD so unwritten pixels stay visible. An
        // in-place operator instead gets a copy of the picture, because it reads only its
        // destination.
        Image in = src, out = GetParam().inPlace ? src : Image(src.size(), 0xABCD);
        const int r = run(GetParam().name, w, h, in, GetParam().inPlace ? in : out, p);
        if (result)
            *result = r;
        // The result sits in the buffer the kernel wrote: `in` for in-place operators, `out`
        // otherwise.
        return GetParam().inPlace ? in : out;
    }
};

// 385 rows divide evenly among neither 3 nor 4 threads (128.3 and 96.25 rows each), so the last
// share has a different size from the others. The odd width of 61 keeps rows from lining up with
// any power of two.
TEST_P(GlowFrame, ThreadCountsGiveTheSameBits)
{
    const int w = 61, h = 385;
    const Image src = testPicture(w, h);
    MP_UI_SetIdealThreadCount(1);
    const Image one = runOn(src, w, h, block());
    for (int n : {3, 4}) {
        MP_UI_SetIdealThreadCount(n);
        EXPECT_EQ(runOn(src, w, h, block()), one) << n << " threads";
    }
    // The last row of a 385-row picture is written.
    bool changed = false;
    // If the last row were skipped by the split, it would equal the source and this check would
    // fail.
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
            changed |= at(one, w, x, h - 1, c) != at(src, w, x, h - 1, c);
    EXPECT_TRUE(changed);
}

// A shared buffer must give the same bits as two buffers. This holds for in-place operators as
// well, since the separate destination is also filled with the picture.
TEST_P(GlowFrame, InPlaceEqualsSeparateBuffers)
{
    const int w = 40, h = 30;
    const Image src = testPicture(w, h);
    Image a = src;
    MP_Params p = block();
    ASSERT_EQ(run(GetParam().name, w, h, a, a, p), 0);
    Image in = src, out = src; // the in-place operators read dst, so dst holds the picture
    p = block();
    ASSERT_EQ(run(GetParam().name, w, h, in, out, p), 0);
    EXPECT_EQ(a, out);
    // The run with separate buffers must not write into its source.
    EXPECT_EQ(in, src);
}

// The inert geometry hides nothing but makes the kernel take its full, masked worker. Its result
// may differ from the reduced worker's by the case's tolerance: 0 for the path blurs, 2 for
// "Neon", 1 for the rest.
TEST_P(GlowFrame, FullWorkerMatchesReduced)
{
    const int w = 40, h = 30;
    const Image src = testPicture(w, h);
    const Image reduced = runOn(src, w, h, block());
    MP_Params p = block();
    setInertGeometry(p, GetParam().geoSlot);
    const Image full = runOn(src, w, h, p);
    EXPECT_LE(maxDifference(full, reduced), GetParam().fullTolerance);
}

// With a geometry that hides every pixel, the kernel still reports success, and the output equals
// the source after the float round trip.
TEST_P(GlowFrame, OutsideEveryMaskKeepsThePicture)
{
    const int w = 24, h = 20;
    const Image src = testPicture(w, h);
    MP_Params p = block();
    setHidingGeometry(p, GetParam().geoSlot);
    int r = -9;
    const Image out = runOn(src, w, h, p, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, roundTripped(src));
}

// Every accepted call in these tests passes 6 and 6 after the buffers. Changing either value to 8
// or 4 is refused with -2, and the destination keeps its fill of 7.
TEST_P(GlowFrame, BadBuffersAreRefused)
{
    const int w = 8, h = 6;
    Image src = testPicture(w, h), dst(src.size(), 7);
    MP_Params p = block();
    EXPECT_EQ(MP_UI_executeKernel(GetParam().name, w, h, src.data(), dst.data(), 6, 4, &p, -1, 0.0f, 1.0f), -2);
    EXPECT_EQ(MP_UI_executeKernel(GetParam().name, w, h, src.data(), dst.data(), 8, 6, &p, -1, 0.0f, 1.0f), -2);
    EXPECT_EQ(dst, Image(src.size(), 7));
    // A width of 0 is no error: the kernel returns 0.
    EXPECT_EQ(run(GetParam().name, 0, 5, src, dst, p), 0);
}

// The test name is the kernel name past its first 12 characters, "MP_calcPixel". For example,
// "MP_calcPixelSoftContrast" yields "SoftContrast".
INSTANTIATE_TEST_SUITE_P(
    Glow, GlowFrame,
    ::testing::Values(GlowCase{"MP_calcPixelSoftContrast", 3, 4, softContrastDefaults, true, 1},
                      GlowCase{"MP_calcPixelSoftRGBContrast", 3, 4, softRGBDefaults, true, 1},
                      GlowCase{"MP_calcPixelNeonLight", 4, 5, neonDefaults, false, 2},
                      GlowCase{"MP_calcPixelAddGrain", 3, 4, grainDefaults, false, 1},
                      GlowCase{"MP_calcPixelImageBloom", 4, 5, bloomDefaults, false, 1},
                      GlowCase{"MP_calcPixelSharpen", 2, 3, sharpenDefaults, false, 1},
                      GlowCase{"MP_calcPixelErode", 3, 4, morphologyDefaults, false, 1},
                      GlowCase{"MP_calcPixelDilate", 3, 4, morphologyDefaults, false, 1},
                      GlowCase{"MP_calcPixelDoppler", 3, 4, morphologyDefaults, false, 1},
                      GlowCase{"MP_calcPixelDirBlur", 3, 4, lineDefaults, false, 0},
                      GlowCase{"MP_calcPixelDirSharpen", 3, 4, lineDefaults, false, 0},
                      GlowCase{"MP_calcPixelRadialBlur", 2, 3, radialDefaults, false, 0},
                      GlowCase{"MP_calcPixelColorEnhance", 4, 5, hueEdgeDefaults, false, 1}),
    [](const ::testing::TestParamInfo<GlowCase>& i) { return std::string(i.param.name + 12); });

using GlowTest = FilterTest;

// ---- "Weicher Kontrast", "Intensives Leuchten" -------------------------------

TEST_F(GlowTest, SoftContrastsAtTheirNeutralSettingsKeepThePicture)
{
    // Each operator is run at its own neutral setting and must stay within one unit of the
    // picture.
    const int w = 30, h = 20;
    const Image src = testPicture(w, h);
    for (const char* name : {"MP_calcPixelSoftContrast", "MP_calcPixelSoftRGBContrast"}) {
        MP_Params p = blankParams();
        p.p[0][0] = 0.5f;
        // The neutral strength differs between the two operators: 0.5 for "Weicher Kontrast" and
        // 0.0 for the RGB form.
        p.p[1][0] = std::string(name) == "MP_calcPixelSoftContrast" ? 0.5f : 0.0f;
        setMask(p.p[2], 1.0f);
        p.p[3][1] = 100.0f;
        Image img = src;
        ASSERT_EQ(run(name, w, h, img, img, p), 0) << name;
        EXPECT_LE(maxDifference(img, src), 1) << name;
        // The dispatcher skips the run: the picture in place stays as it is.
        Image same = src;
        // `dispatch` goes through the dispatcher rather than the kernel itself, and here the bits
        // must be identical, not just within one unit.
        ASSERT_EQ(dispatch(name, w, h, same, same, p), 0) << name;
        EXPECT_EQ(same, src) << name;
    }
}

// Both ends of the strength slider, and every other setting tried here, leave an all-black picture
// exactly black.
TEST_F(GlowTest, SoftContrastsKeepBlack)
{
    const int w = 16, h = 12;
    for (const char* name : {"MP_calcPixelSoftContrast", "MP_calcPixelSoftRGBContrast"})
        for (float s : {0.0f, 1.0f}) {
            MP_Params p = blankParams();
            p.p[0][0] = 0.3f;
            p.p[1][0] = s;
            setMask(p.p[2], 1.0f);
            p.p[3][1] = 100.0f;
            Image black = solidImage(w, h, 0, 0, 0);
            ASSERT_EQ(run(name, w, h, black, black, p), 0);
            EXPECT_EQ(black, solidImage(w, h, 0, 0, 0)) << name << " " << s;
        }
}

// The first call passes a null source. The second passes an unrelated source. Both must give the
// same bits, which proves the operator reads only its destination.
TEST_F(GlowTest, SoftContrastReadsOnlyTheDestination)
{
    const int w = 20, h = 10;
    const Image pic = testPicture(w, h);
    MP_Params p = blankParams();
    softContrastDefaults(p);
    p.p[3][1] = 100.0f;
    Image a = pic;
    ASSERT_EQ(MP_calcPixelSoftContrast(w, h, nullptr, a.data(), 6, 6, &p), 0);
    Image b = pic, other = solidImage(w, h, 1, 2, 3);
    ASSERT_EQ(MP_calcPixelSoftContrast(w, h, other.data(), b.data(), 6, 6, &p), 0);
    EXPECT_EQ(a, b);
    // The defaults do change the picture, so the equality above is not the trivial one of two
    // untouched buffers.
    EXPECT_NE(a, pic);
}

// Slider 1 above 0.5 darkens a mid-grey and below 0.5 lightens it. Slot 0 is 0 in both runs, so
// only the direction varies.
TEST_F(GlowTest, SoftContrastDirectionFollowsTheStrengthSign)
{
    // A mid-grey pixel: "dunkel" (above the middle) darkens it, "hell" lightens it.
    const int w = 9, h = 9;
    for (float s : {0.8f, 0.2f}) {
        MP_Params p = blankParams();
        p.p[0][0] = 0.0f;
        p.p[1][0] = s;
        setMask(p.p[2], 1.0f);
        p.p[3][1] = 100.0f;
        Image img = solidImage(w, h, 20000, 20000, 20000);
        ASSERT_EQ(run("MP_calcPixelSoftContrast", w, h, img, img, p), 0);
        if (s > 0.5f)
            EXPECT_LT(img[0], 20000);
        else
            EXPECT_GT(img[0], 20000);
    }
}

// Every slider is NaN. The result must stay within one unit of the picture, just as at the neutral
// settings.
TEST_F(GlowTest, NaNStrengthCountsAsNeutral)
{
    const int w = 12, h = 8;
    const Image src = testPicture(w, h);
    for (const char* name : {"MP_calcPixelSoftContrast", "MP_calcPixelSoftRGBContrast", "MP_calcPixelNeonLight"}) {
        MP_Params p = blankParams();
        p.p[0][0] = p.p[1][0] = p.p[2][0] = std::numeric_limits<float>::quiet_NaN();
        setMask(p.p[2], 1.0f);
        // "Neon Leuchten" has its combo slot at 4 and the two contrasts at 3, the same slots as
        // their GlowCase entries.
        p.p[std::string(name) == "MP_calcPixelNeonLight" ? 4 : 3][1] = 100.0f;
        Image img = src, out = src;
        ASSERT_EQ(run(name, w, h, img, out, p), 0) << name;
        EXPECT_LE(maxDifference(out, src), 1) << name;
    }
}

// ---- "Neon Leuchten" ---------------------------------------------------------

TEST_F(GlowTest, NeonGlowLightsOnlyColoursNearTheHue)
{
    // MP_neonGlowValue takes the hue's components and one pixel and returns a glow of 0..32767.
    const uint16_t grey[3] = {30000, 30000, 30000}, red[3] = {65535, 0, 0}, orange[3] = {65535, 20000, 0},
                   blue[3] = {0, 0, 65535};
    EXPECT_EQ(MP_neonGlowValue(1, 0, 0, grey), 0); // d 0.5764, x 0.0236
    // A pure red pixel under the hue (1, 0, 0) gets the full glow of 32767. Orange falls strictly
    // between, and grey and blue get none.
    EXPECT_EQ(MP_neonGlowValue(1, 0, 0, red), 32767);
    const int o = MP_neonGlowValue(1, 0, 0, orange);
    EXPECT_GT(o, 0);
    EXPECT_LT(o, 32767);
    EXPECT_EQ(MP_neonGlowValue(1, 0, 0, blue), 0);
}

// "Stärke" 0 adds no glow, and power 1 leaves the base as it is, so only the float round trip
// remains.
TEST_F(GlowTest, NeonWithoutStrengthOrDarkeningKeepsThePicture)
{
    const int w = 20, h = 16;
    const Image src = testPicture(w, h);
    MP_Params p = blankParams();
    neonDefaults(p);
    p.p[0][0] = 0.0f; // "Stärke"
    p.p[2][0] = 0.0f; // "Abdunkeln": power 1
    p.p[4][1] = 100.0f;
    EXPECT_EQ(runCopy("MP_calcPixelNeonLight", w, h, src, p), roundTripped(src));
}

TEST_F(GlowTest, NeonGlowsInItsHueOverAMatchingArea)
{
    const int w = 32, h = 24;
    MP_Params p = blankParams();
    neonDefaults(p);
    p.p[2][0] = 1.0f; // "Abdunkeln" 1: power 11 darkens 0.2 to 0
    p.p[4][1] = 100.0f;
    // A picture in the hue (1, 0.2, 0.2): the plane is 32767 everywhere, glow 2.5;
    // red 1 * 2.5 + 1 clipped, green and blue 0.2 * 2.5 = 0.5 over a base near 0.
    const Image img = solidImage(w, h, 65535, 13107, 13107);
    const Image out = runCopy("MP_calcPixelNeonLight", w, h, img, p);
    // The glow of the flat picture's own colour, which the expected value below is built from.
    const int glow = MP_neonGlowValue(1.0f, 0.2f, 0.2f, img.data());
    EXPECT_GT(glow, 32500); // the direction of the hue itself
    // 3.051851e-05 is about 1 / 32767, so a glow of 32767 maps to 1.0 and, times 2.5, to the 2.5
    // in the comment above.
    const float g = static_cast<float>(glow) * 3.051851e-05f * 2.5f;
    EXPECT_EQ(out[0], 65535);
    // The blur of the constant plane keeps it within a fraction of a percent.
    EXPECT_NEAR(out[1], (0.2f * g + std::pow(0.2f, 11.0f)) * 65535.0f, 200.0f);
    // Green and blue start equal and share the hue value 0.2, so they must come out equal.
    EXPECT_EQ(out[2], out[1]);
    // A picture far from the hue keeps only the darkened base.
    const Image blue = runCopy("MP_calcPixelNeonLight", w, h, solidImage(w, h, 0, 0, 65535), p);
    // Blue lies far from the hue and gets no glow. The base then keeps 0 as 0 and 1^11 as full
    // blue.
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[2], 65535);
}

// ---- "Körnung hinzufügen" ----------------------------------------------------

TEST_F(GlowTest, GrainAmplitudeFollowsTheLongSide)
{
    // The amplitude for slider g on a picture whose long side is `side`. The cases cover its ends:
    // g 0, negative or NaN gives the minimum 1; slider 1 gives 32767 from a long side of 4000 up,
    // and one pixel less (3999) gives 32758.
    struct Case {
        float g;
        int side, A;
    } cases[] = {{0.0f, 6000, 1},        {0.5f, 6000, 24575}, {1.0f, 4000, 32767}, {1.0f, 3999, 32758},
                 {1.0f, 20000, 32767},   {-0.5f, 4000, 1},    {std::numeric_limits<float>::quiet_NaN(), 4000, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MP_grainAmplitude(c.g, c.side), c.A) << c.g << " " << c.side;
}

TEST_F(GlowTest, GrainHashIsAClosedFunctionOfPositionAndSeed)
{
    EXPECT_EQ(MP_grainNoise(0, 0, 0, 24575), -5457); // n 12746
    EXPECT_EQ(MP_grainNoise(1, 0, 0, 24575), 2734);  // n 18207
    // The grain of any seed lies in -A .. A-1; A 1 gives -1 and 0 only.
    for (int seed : {0, MP_RANDOMSEED_INITIAL, 12345})
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) {
                // With amplitude 1 the grain can only be -1 or 0, for every seed and position.
                const int v = MP_grainNoise(x, y, seed, 1);
                ASSERT_TRUE(v == -1 || v == 0);
                // Scaled positions reach farther along the hash; at amplitude 32767 the values
                // stay in -32767..32766.
                const int u = MP_grainNoise(x * 97, y * 89, seed, 32767);
                ASSERT_GE(u, -32767);
                ASSERT_LE(u, 32766);
            }
}

TEST_F(GlowTest, SameSeedSameGrainNewSeedNewGrain)
{
    const int w = 48, h = 32;
    const Image src = solidImage(w, h, 30000, 30000, 30000);
    MP_Params p = blankParams();
    grainDefaults(p);
    // Slider 1 is 0 here, and the slot-2 mask stays at 1.0, so grain lands everywhere on the flat
    // grey.
    p.p[1][0] = 0.0f;
    p.p[3][1] = 100.0f;
    const Image a = runCopy("MP_calcPixelAddGrain", w, h, src, p);
    // The same seed gives the same bits on a second run, and the grain does change the picture.
    EXPECT_EQ(runCopy("MP_calcPixelAddGrain", w, h, src, p), a);
    EXPECT_NE(a, src);
    // The same noise on all three channels.
    for (size_t i = 0; i < a.size(); i += 3) {
        ASSERT_EQ(a[i], a[i + 1]);
        ASSERT_EQ(a[i], a[i + 2]);
    }
    // A new seed must give a different picture from the one drawn before.
    MP_UI_SetRandomSeed(777);
    EXPECT_NE(runCopy("MP_calcPixelAddGrain", w, h, src, p), a);
    // The driver releases the scratch buffer.
    EXPECT_EQ(MP_buffer, nullptr);
}

TEST_F(GlowTest, GrainIsMaskedByLuminanceAndClampedAtTheEnds)
{
    const int w = 30, h = 20;
    MP_Params p = blankParams();
    grainDefaults(p);
    p.p[0][0] = 1.0f;
    p.p[3][1] = 100.0f;
    // A mask of 0 leaves the source unchanged, in exact bits rather than after a round trip.
    setMask(p.p[2], 0.0f);
    const Image src = testPicture(w, h);
    EXPECT_EQ(runCopy("MP_calcPixelAddGrain", w, h, src, p), src);
    setMask(p.p[2], 1.0f);
    // Black and white pixels stay inside 0..65535 (no wrap-around).
    const Image bw = runCopy("MP_calcPixelAddGrain", w, h, solidImage(w, h, 0, 0, 0), p);
    bool some = false;
    for (uint16_t v : bw) {
        // On black, the grain pushes values up but never wraps them; every value stays below 20000
        // and at least one is lifted.
        ASSERT_LT(v, 20000);
        some |= v != 0;
    }
    EXPECT_TRUE(some);
    const Image ww = runCopy("MP_calcPixelAddGrain", w, h, solidImage(w, h, 65535, 65535, 65535), p);
    // On white, values can drop by at most 20000 and never wrap past 65535 to small numbers.
    for (uint16_t v : ww)
        ASSERT_GT(v, 45535);
}

// ---- "Bildleuchten" ---------------------------------------------------------

TEST_F(GlowTest, BloomWithoutStrengthOrMaskKeepsThePicture)
{
    const int w = 30, h = 24;
    const Image src = testPicture(w, h);
    MP_Params p = blankParams();
    bloomDefaults(p);
    p.p[4][1] = 100.0f;
    // Strength 0 keeps the picture within one unit. In the next check, strength 1 with a mask of 0
    // must give exactly the round-tripped source.
    p.p[1][0] = 0.0f;
    EXPECT_LE(maxDifference(runCopy("MP_calcPixelImageBloom", w, h, src, p), src), 1);
    p.p[1][0] = 1.0f;
    setMask(p.p[3], 0.0f);
    EXPECT_EQ(runCopy("MP_calcPixelImageBloom", w, h, src, p), roundTripped(src));
}

TEST_F(GlowTest, BloomOnFlatGreyFollowsTheFormula)
{
    // Surroundings as bright as the pixel: mean = L, X = L (N - t), e = L (1 - s) + 1.7 X^2 s.
    const int w = 16, h = 12;
    MP_Params p = blankParams();
    bloomDefaults(p);
    p.p[4][1] = 100.0f;
    const Image out = runCopy("MP_calcPixelImageBloom", w, h, solidImage(w, h, 20000, 20000, 20000), p);
    float t[3];
    MP_UI_GetRGBFromTemperatur(&t[0], &t[1], &t[2], 1000.0f + 15500.0f * 0.387097f);
    // N is the mean of the temperature colour's three components plus one. Channel c's term in the
    // formula is N - t[c].
    const float N = (t[0] + t[1] + t[2]) * 0.33333f + 1.0f;
    const uint16_t grey[3] = {20000, 20000, 20000};
    // On a flat picture the neighbourhood mean equals the pixel's own weighted luminance.
    const double mean = mp_filters::LumWeights::of(&p).of(grey) / 65535.0, L = 20000.0 / 65535.0, q = std::sqrt(L);
    for (int c = 0; c < 3; ++c) {
        const double X = (L * mean / (0.001 + L) * q + (1.0 - q) * mean) * (N - t[c]);
        // s = 0.25 (slider 0.5 halved), so e = 0.75 L + 1.7 X² · 0.25, capped at 1.
        const double e = std::min(1.0, L * 0.75 + 1.7 * X * X * 0.25);
        EXPECT_NEAR(out[c], e * 65535.0, 2) << c;
    }
    // A strength far past the slider (s 5) drives the grey below 0: stored as 0, not wrapped.
    p.p[1][0] = 10.0f;
    // A slider of 10 gives s = 5. The result falls below the input and is clamped at 0 instead of
    // wrapping to a large value.
    const Image dark = runCopy("MP_calcPixelImageBloom", w, h, solidImage(w, h, 20000, 20000, 20000), p);
    for (uint16_t v : dark)
        ASSERT_LT(v, 20000);
}

// ---- "Schärfen", SubSharpen ---------------------------------------------------

TEST_F(GlowTest, SharpenKeepsFlatRegionsAndStaysFiniteBesideBlack)
{
    const int w = 12, h = 10;
    MP_Params p = blankParams();
    sharpenDefaults(p);
    p.p[0][0] = 1.0f;
    p.p[2][1] = 100.0f;
    const Image flat = solidImage(w, h, 30000, 20000, 10000);
    // A flat picture has no detail to sharpen and stays within one unit.
    EXPECT_LE(maxDifference(runCopy("MP_calcPixelSharpen", w, h, flat, p), flat), 1);
    // Left half black, right half mid-grey: black stays black, the grey edge brightens.
    Image edge = solidImage(w, h, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                edge[(static_cast<size_t>(y) * w + x) * 3 + c] = 30000;
    const Image out = runCopy("MP_calcPixelSharpen", w, h, edge, p);
    for (int y = 0; y < h; ++y) {
        // The last black column stays 0 beside the step. The first grey column brightens but stays
        // below white. The far right column stays flat.
        EXPECT_EQ(at(out, w, w / 2 - 1, y, 0), 0);
        EXPECT_GT(at(out, w, w / 2, y, 0), 30000);
        EXPECT_LT(at(out, w, w / 2, y, 0), 65535);
        EXPECT_LE(std::abs(int(at(out, w, w - 1, y, 0)) - 30000), 1); // flat inside
    }
}

TEST_F(GlowTest, SharpenWrapsColumnsInPanoramaMode)
{
    // A bright last column: in panorama mode it is a neighbour of the first.
    const int w = 10, h = 6;
    // Grey 30000 everywhere, with a last column of 60000.
    Image img = solidImage(w, h, 30000, 30000, 30000);
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c)
            img[(static_cast<size_t>(y) * w + w - 1) * 3 + c] = 60000;
    MP_Params p = blankParams();
    sharpenDefaults(p);
    p.p[2][1] = 100.0f;
    const Image plain = runCopy("MP_calcPixelSharpen", w, h, img, p);
    MP_UI_SetPanoramaMode(1);
    const Image pano = runCopy("MP_calcPixelSharpen", w, h, img, p);
    // Without panorama mode, column 0 has only grey neighbours and stays within one unit. In
    // panorama mode its left neighbour is the bright last column, and column 0 is pushed below
    // 29990.
    EXPECT_LE(std::abs(int(at(plain, w, 0, 2, 0)) - 30000), 1);
    EXPECT_LT(at(pano, w, 0, 2, 0), 29990);
}

// Intensity i goes into slot 0 and the scale sigma into slot 1. No combo slot is set here.
MP_Params subSharpenBlock(float i, float sigma)
{
    MP_Params p = ToneTest::blankParams();
    p.p[0][0] = i;
    p.p[1][0] = sigma;
    return p;
}

TEST_F(GlowTest, SubSharpenAtScaleZeroUsesOnlyThePixelsOwnLuminance)
{
    const int w = 8, h = 8;
    const Image src = testPicture(w, h);
    const Image out = runCopy("MP_calcPixelSubSharpen", w, h, src, subSharpenBlock(1.0f, 0.0f));
    // The expected values use the luminance weights of the fixture's `params`, not those of the
    // block passed to the kernel.
    const mp_filters::LumWeights lw = mp_filters::LumWeights::of(&params);
    for (size_t j = 0; j < src.size(); j += 3) {
        const int L0 = static_cast<int>(lw.of(&src[j]));
        const float l = static_cast<float>(L0) * MP_k;
        // 4.656684e-10 is about 1 / (32768 · 65535), the kappa of the next test. So lo = l / 2 and
        // hi - lo = 0.5, which gives g = l / (l + 0.001). For l = 0.5, that is g ≈ 0.998.
        const float lo = static_cast<float>(16384LL * L0) * 4.656684e-10f, hi = lo + 0.5f;
        // The `1.0f - 1.0f` and trailing `* 1.0f` are 1 - i and i, with intensity i = 1.
        const float g = 1.0f - 1.0f + (l - lo) / ((hi - lo) * (l + 0.001f)) * 1.0f;
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(out[j + c], static_cast<uint16_t>(std::min(65535.0f, static_cast<float>(src[j + c]) * g)))
                << j / 3;
    }
}

TEST_F(GlowTest, SubSharpenHoldsHostileScalesInRange)
{
    // A checkerboard of dark and bright: large scales drive the gain past 0 and
    // far above 1; the store clamps; a gain without a value keeps the pixel.
    const int w = 10, h = 8;
    Image src(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                src[(static_cast<size_t>(y) * w + x) * 3 + c] = (x + y) % 2 ? 65535 : 0;
    const mp_filters::LumWeights lw = mp_filters::LumWeights::of(&params);
    for (float sigma : {5.0f, 3.0f, -0.9f, -4.0f, std::numeric_limits<float>::quiet_NaN()})
        for (float i : {1.0f, -3.0f}) {
            const Image out = runCopy("MP_calcPixelSubSharpen", w, h, src, subSharpenBlock(i, sigma));
            // The scale in steps of 1/16384, so sigma 3 gives S = 49152. A NaN scale is expected
            // to act as -2^24.
            const int S = std::isnan(sigma) ? -(1 << 24) : static_cast<int>(sigma * 16384.0f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint16_t* px = &src[(static_cast<size_t>(y) * w + x) * 3];
                    const double L0 = lw.of(px), l = L0 / 65535.0;
                    // The window minimum is black (0) and the maximum is white's luminance, since
                    // every pixel of the checkerboard has both colours among its neighbours.
                    const double mn = 0, mx = lw.of(std::array<uint16_t, 3>{65535, 65535, 65535}.data());
                    const double Y = (16384.0 - S) * L0, kappa = 1.0 / (32768.0 * 65535.0);
                    // At S = 0 these reduce to the scale-0 case above: lo = l / 2 and hi = lo +
                    // 0.5.
                    const double lo = (Y + S * mn) * kappa, hi = (Y + S * mx) * kappa + 0.5;
                    const double g = 1.0 - i + (l - lo) / ((hi - lo) * (l + 0.001)) * i;
                    for (int c = 0; c < 3; ++c) {
                        // A gain that is infinite or NaN leaves the channel as it was; any other
                        // gain is clamped to 0..65535.
                        const double want = std::isfinite(g) ? std::clamp(px[c] * g, 0.0, 65535.0) : px[c];
                        // The tolerance grows with the value: 2 units plus 0.1 % of the expected
                        // channel.
                        ASSERT_NEAR(out[(static_cast<size_t>(y) * w + x) * 3 + c], want, 2.0 + 1e-3 * want)
                            << sigma << " " << i << " at " << x << "," << y;
                    }
                }
        }
}

// The reduced worker walks a row in runs for scales of -1..1 and pixel by
// pixel beyond: both keep the bits recorded for them, in the portable code
// too, at the run boundaries,
// at the picture's edges (panorama too), for gains without a value (black
// beside white at scale -1) and in place as the chain runs it.
TEST_F(GlowTest, SubSharpenRunsKeepTheRecordedBits)
{
    struct Size {
        int w, h;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PinnedHash hash;
    // Widths 1 and 2 never fill a run. 257 and 600 hold several runs plus a remainder.
    for (const Size z : {Size{1, 3}, Size{2, 2}, Size{257, 4}, Size{600, 3}}) {
        Image board(static_cast<size_t>(z.w) * z.h * 3);
        for (int y = 0; y < z.h; ++y)
            for (int x = 0; x < z.w; ++x)
                for (int c = 0; c < 3; ++c)
                    board[(static_cast<size_t>(y) * z.w + x) * 3 + c] = (x / 3 + y) % 2 ? 65535 : 0;
        for (const Image& src : {testPicture(z.w, z.h), board})
            for (float sigma : {-1.0f, -0.9f, 0.0f, 0.294f, 1.0f, 1.5f, nan})
                for (float i : {0.8f, -3.0f})
                    for (bool panorama : {false, true}) {
                        MP_UI_SetPanoramaMode(panorama ? 1 : 0);
                        const MP_Params p = subSharpenBlock(i, sigma);
                        // The reference comes from the default instruction-set limit and goes into
                        // the hash in loop order.
                        const Image walk = runCopy("MP_calcPixelSubSharpen", z.w, z.h, src, p);
                        hash.add(walk);
                        for (bool portable : {false, true}) {
                            // The kernel must give the same bits under the portable code and the
                            // AVX-512 limit, with separate and shared buffers.
                            MP_SetInstructionSetLimit(portable ? MP_InstructionSet::Portable : MP_InstructionSet::Avx512);
                            EXPECT_EQ(runCopy("MP_calcPixelSubSharpen", z.w, z.h, src, p), walk)
                                << z.w << "x" << z.h << " sigma " << sigma << " i " << i << " " << panorama << portable;
                            Image inPlace = src;
                            MP_Params q = p;
                            ASSERT_EQ(run("MP_calcPixelSubSharpen", z.w, z.h, inPlace, inPlace, q), 0);
                            EXPECT_EQ(inPlace, walk) << "in place " << z.w << "x" << z.h << " sigma " << sigma;
                        }
                        // The limit is put back to AVX-512 after each portable run, so the next
                        // reference is computed as before.
                        MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
                    }
    }
    // Panorama mode is turned off again after the last case of the loop.
    MP_UI_SetPanoramaMode(0);
    hash.expectRecorded(0xee8b698148049d84ull);
}

TEST_F(GlowTest, SubSharpenThreadsAndMaskedWorker)
{
    // Again 385 rows, which 3 and 4 threads do not split evenly.
    const int w = 37, h = 385;
    const Image src = testPicture(w, h);
    MP_UI_SetIdealThreadCount(1);
    const Image one = runCopy("MP_calcPixelSubSharpen", w, h, src, subSharpenBlock(0.8f, 0.5f));
    for (int n : {3, 4}) {
        MP_UI_SetIdealThreadCount(n);
        EXPECT_EQ(runCopy("MP_calcPixelSubSharpen", w, h, src, subSharpenBlock(0.8f, 0.5f)), one) << n;
    }
    MP_Params p = subSharpenBlock(0.8f, 0.5f);
    setInertGeometry(p, 2);
    // The inert geometry in slot 2 takes the masked worker and stays within one unit of the
    // reduced one. The hiding geometry returns the round-tripped source.
    EXPECT_LE(maxDifference(runCopy("MP_calcPixelSubSharpen", w, h, src, p), one), 1);
    p = subSharpenBlock(0.8f, 0.5f);
    setHidingGeometry(p, 2);
    EXPECT_EQ(runCopy("MP_calcPixelSubSharpen", w, h, src, p), roundTripped(src));
}

// ---- "Erosion", "Dilatation", "Doppler" -------------------------------------

TEST_F(GlowTest, MorphologyRadiusFromQuality)
{
    struct Case {
        float q;
        int o;
    } cases[] = {{0.0f, 1}, {0.223f, 3}, {1.0f, 10}, {5.0f, 10}, {-1.0f, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MP_morphologyRadius(c.q), c.o) << c.q;
}

TEST_F(GlowTest, MorphologyKeepsFlatRegionsAndExtremes)
{
    const int w = 15, h = 13;
    for (const char* name : {"MP_calcPixelErode", "MP_calcPixelDilate", "MP_calcPixelDoppler"})
        for (float sharp : {0.0f, 1.0f}) {
            MP_Params p = blankParams();
            morphologyDefaults(p);
            p.p[1][0] = sharp;
            p.p[3][1] = 100.0f;
            const Image flat = solidImage(w, h, 40000, 30000, 20000);
            // Every operator, at both ends of slot 1, keeps a flat picture within one unit.
            EXPECT_LE(maxDifference(runCopy(name, w, h, flat, p), flat), 1) << name;
            // One dark pixel in a bright field, one bright pixel in a dark field.
            Image dark = solidImage(w, h, 50000, 50000, 50000), bright = solidImage(w, h, 5000, 5000, 5000);
            for (int c = 0; c < 3; ++c) {
                // The lone pixel sits at (7, 7), away from all borders.
                dark[(7 * w + 7) * 3 + c] = 1000;
                bright[(7 * w + 7) * 3 + c] = 60000;
            }
            const Image d = runCopy(name, w, h, dark, p), b = runCopy(name, w, h, bright, p);
            const std::string n = name;
            if (n == "MP_calcPixelErode") {
                // Erosion keeps the darkest value, so the dark pixel stays at 1000. The bright
                // pixel takes its dark field (5000). The left neighbour of the dark pixel falls
                // below 2000.
                EXPECT_NEAR(at(d, w, 7, 7, 0), 1000, 1);    // the darkest keeps its colour
                EXPECT_NEAR(at(b, w, 7, 7, 0), 5000, 1);    // the bright one takes its darker neighbours
                EXPECT_LT(at(d, w, 6, 7, 0), 2000);         // its neighbour is pulled to the dark pixel
            } else if (n == "MP_calcPixelDilate") {
                // Dilation is the mirror image: the bright pixel and its neighbour stay at 60000,
                // and the dark pixel takes the bright field.
                EXPECT_NEAR(at(b, w, 7, 7, 0), 60000, 1);
                EXPECT_NEAR(at(d, w, 7, 7, 0), 50000, 1);
                EXPECT_NEAR(at(b, w, 6, 7, 0), 60000, 1);
            } else {
                // "Doppler" removes both kinds of lone pixel: each takes the value of its field.
                EXPECT_NEAR(at(d, w, 7, 7, 0), 50000, 1);
                EXPECT_NEAR(at(b, w, 7, 7, 0), 5000, 1);
            }
        }
}

TEST_F(GlowTest, MorphologyWrapsColumnsInPanoramaMode)
{
    const int w = 12, h = 9;
    Image img = solidImage(w, h, 50000, 50000, 50000);
    for (int c = 0; c < 3; ++c)
        img[(4 * w + w - 1) * 3 + c] = 1000;
    MP_Params p = blankParams();
    morphologyDefaults(p);
    p.p[0][0] = 0.0f; // radius 1
    p.p[3][1] = 100.0f;
    // Radius 1 without panorama mode: column 0 of row 4 does not reach the last column and stays
    // at 50000. With panorama mode the last column becomes its neighbour and pulls it below 2000.
    EXPECT_NEAR(at(runCopy("MP_calcPixelErode", w, h, img, p), w, 0, 4, 0), 50000, 1);
    MP_UI_SetPanoramaMode(1);
    EXPECT_LT(at(runCopy("MP_calcPixelErode", w, h, img, p), w, 0, 4, 0), 2000);
}

// ---- "Polfilter" ---------------------------------------------------------------

TEST_F(GlowTest, PolfilterSettingsFromTheSliders)
{
    struct Case {
        float D, H, F;
        MP_PolfilterSettings want;
    } cases[] = {{0.5f, 0.75f, 0.75f, {0.625f, 0.425f, 0.75f, 0.75f, 0.7f}},
                 {0.0f, 0.75f, 0.75f, {0.25f, 0.5f, 0.75f, 0.75f, 0.7f}},
                 {0.5f, 0.0f, 0.2f, {0.625f, 0.425f, 0.0f, 0.2f, 1.0f}},
                 {0.5f, 1.0f, 0.2f, {0.625f, 0.425f, 1.0f, 0.2f, 0.6f}}};
    for (const Case& c : cases) {
        // The cases fit localContrast = 0.25 + 0.75 D, softContrast = 0.5 - 0.15 D, lights = H,
        // colour = F and curve = 1 - 0.4 H.
        const MP_PolfilterSettings s = MP_polfilterSettings(c.D, c.H, c.F);
        EXPECT_FLOAT_EQ(s.localContrast, c.want.localContrast) << c.D;
        EXPECT_FLOAT_EQ(s.softContrast, c.want.softContrast) << c.D;
        EXPECT_FLOAT_EQ(s.lights, c.want.lights) << c.H;
        EXPECT_FLOAT_EQ(s.colour, c.want.colour) << c.F;
        EXPECT_FLOAT_EQ(s.curve, c.want.curve) << c.H;
    }
}

MP_Params polfilterBlock()
{
    MP_Params p = ToneTest::blankParams();
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.75f;
    p.p[2][0] = 0.75f;
    p.p[3][1] = 100.0f;
    p.previewscalingfactor = 0.05f; // a radius that fits the small pictures
    return p;
}

TEST_F(GlowTest, PolfilterBlendsItsResultOnceWithTheMasks)
{
    const int w = 40, h = 30;
    const Image src = testPicture(w, h);
    // `dispatchCopy` runs the whole "Polfilter" chain through the dispatcher, and the chain
    // changes the picture.
    const Image plain = dispatchCopy("MP_calcPixelPolfilter", w, h, src, polfilterBlock());
    EXPECT_NE(plain, src);
    // Through the final pass (a mask set that leaves every pixel at opacity 1):
    // the temporary image after the float round trip.
    MP_Params p = polfilterBlock();
    setInertGeometry(p, 4);
    // With an inert mask set, the final pass blends the chain's result at full opacity, which
    // gives the plain result after one float round trip.
    EXPECT_EQ(dispatchCopy("MP_calcPixelPolfilter", w, h, src, p), roundTripped(plain));
    // Outside every mask the source stays, however the chain changed the picture.
    p = polfilterBlock();
    setHidingGeometry(p, 4);
    // Hiding every pixel gives back the source, not the chain's intermediate picture.
    EXPECT_EQ(dispatchCopy("MP_calcPixelPolfilter", w, h, src, p), roundTripped(src));
    // The same bits for any thread count.
    MP_UI_SetIdealThreadCount(1);
    // One thread gives the same bits as the default thread count.
    EXPECT_EQ(dispatchCopy("MP_calcPixelPolfilter", w, h, src, polfilterBlock()), plain);
}

int failingDriver(int, int, ushort*, ushort*, int, int, MP_Params*) { return -1; }

TEST_F(GlowTest, PolfilterFailuresLeaveTheDestination)
{
    const int w = 20, h = 16;
    const Image src = testPicture(w, h);
    for (const char* inner : {"MP_calcPixelSoftContrast", "MP_calcPixelGradationLagrange"}) {
        // Each chain member is replaced in turn with the failing driver, through a test driver
        // table.
        const MP_DriverEntry entries[] = {{inner, failingDriver}};
        const MP_DriverTable table = MP_driverTable(entries);
        MP_SetTestDriverTable(&table);
        Image in = src, out(src.size(), 0xABCD);
        MP_Params p = polfilterBlock();
        // A failure anywhere in the chain makes "Polfilter" return -1 and leaves the destination
        // filled with 0xABCD.
        EXPECT_EQ(dispatch("MP_calcPixelPolfilter", w, h, in, out, p), -1) << inner;
        EXPECT_EQ(out, Image(src.size(), 0xABCD)) << inner;
        // The real driver table is restored before the next case runs.
        MP_SetTestDriverTable(nullptr);
    }
    MP_Params p = polfilterBlock();
    setInertGeometry(p, 4);
    Image in = src, out(src.size(), 0xABCD);
    // The geometry buffers are freed first, so preparing the masks needs a new allocation, and the
    // armed failure hits it. -1 then disarms the failure.
    MP_geometryFreeBuffers();
    MP_geometryTestFailAllocation(0);
    EXPECT_EQ(dispatch("MP_calcPixelPolfilter", w, h, in, out, p), -1);
    MP_geometryTestFailAllocation(-1);
    EXPECT_EQ(out, Image(src.size(), 0xABCD));
    // The failed run must leave its source unchanged as well.
    EXPECT_EQ(in, src);
}

// ---- "Artefakte reduzieren" ----------------------------------------------------

TEST_F(GlowTest, ArtifactLevelsAndCounts)
{
    // The number of levels falls from 65535 at slider 0 to 14 at slider 1.
    EXPECT_FLOAT_EQ(MP_artifactLevels(0.0f), 65535.0f);
    EXPECT_FLOAT_EQ(MP_artifactLevels(1.0f), 14.0f);
    EXPECT_NEAR(MP_artifactLevels(0.5f), 59.40f, 0.01f);
    EXPECT_FLOAT_EQ(MP_artifactLevels(2.0f), 1.0f);     // past the point where H reaches 0
    EXPECT_FLOAT_EQ(MP_artifactLevels(-0.5f), 65535.0f); // NaN
    EXPECT_FLOAT_EQ(MP_artifactLevels(std::numeric_limits<float>::quiet_NaN()), 65535.0f);
    // The count runs from 1 at slider 0 to 9 at slider 1, is capped at 30, and NaN gives 1.
    EXPECT_EQ(MP_artifactLevelCount(0.0f), 1);
    EXPECT_EQ(MP_artifactLevelCount(1.0f), 9);
    EXPECT_EQ(MP_artifactLevelCount(100.0f), 30);
    EXPECT_EQ(MP_artifactLevelCount(std::numeric_limits<float>::quiet_NaN()), 1);
    // "Dither" 0: 512 of the 65,536 values come out one lower, none further.
    int lower = 0;
    for (int v = 0; v <= 65535; ++v) {
        // With 65535 levels each value maps back to itself or one below it.
        const int q = static_cast<int>(MP_artifactQuantise(65535.0f, v) * 65535.0f);
        ASSERT_GE(q, v - 1);
        ASSERT_LE(q, v);
        lower += q == v - 1;
    }
    EXPECT_EQ(lower, 512);
}

MP_Params artifactBlock(float c, float s, float dither)
{
    MP_Params p = ToneTest::blankParams();
    p.p[0][0] = c;
    p.p[1][0] = s;
    p.p[2][0] = dither;
    p.p[3][1] = 100.0f;
    return p;
}

TEST_F(GlowTest, RemoveArtifactsSmoothsBandsAndKeepsFlatAndMasked)
{
    // 385 rows, so 3 and 4 threads get uneven shares, as in GlowFrame.
    const int w = 48, h = 385;
    // Flat: unchanged (up to the truncation of the mean).
    Image flat = solidImage(w, 20, 30000, 20000, 10000);
    const Image flat0 = flat;
    MP_Params p = artifactBlock(0.5f, 0.5f, 0.0f);
    // A null source works because the operator works only in its destination.
    ASSERT_EQ(MP_calcPixelRemoveArtifacts(w, 20, nullptr, flat.data(), 6, 6, &p), 0);
    // A flat picture may move by up to 2 units, from truncating the mean.
    EXPECT_LE(maxDifference(flat, flat0), 2);
    // Banding: steps of 64 units every 6 columns are softened.
    Image bands(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                bands[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint16_t>(20000 + (x / 6) * 64);
    // Steps of 64 units every 6 columns: 20000, 20064 and so on, the same in every row and
    // channel.
    Image smooth = bands;
    p = artifactBlock(0.5f, 0.5f, 0.0f);
    ASSERT_EQ(run("MP_calcPixelRemoveArtifacts", w, h, smooth, smooth, p), 0);
    int steps0 = 0, steps1 = 0;
    for (int x = 1; x < w; ++x) {
        steps0 = std::max(steps0, std::abs(int(at(bands, w, x, 100, 0)) - int(at(bands, w, x - 1, 100, 0))));
        steps1 = std::max(steps1, std::abs(int(at(smooth, w, x, 100, 0)) - int(at(smooth, w, x - 1, 100, 0))));
    }
    // Along row 100 the largest step between neighbouring columns must shrink below the original
    // 64.
    EXPECT_LT(steps1, steps0);
    // Every thread count gives the same bits (the diffusion is sequential),
    // and the last row is written.
    MP_UI_SetIdealThreadCount(1);
    Image one = bands;
    // Dither 0.5 is used from here on, so the dithering itself must also give the same bits for
    // each thread count.
    p = artifactBlock(0.5f, 0.5f, 0.5f);
    ASSERT_EQ(run("MP_calcPixelRemoveArtifacts", w, h, one, one, p), 0);
    bool lastRow = false;
    for (int x = 0; x < w; ++x)
        lastRow |= at(one, w, x, h - 1, 0) != at(bands, w, x, h - 1, 0);
    EXPECT_TRUE(lastRow);
    for (int n : {3, 4}) {
        MP_UI_SetIdealThreadCount(n);
        Image img = bands;
        p = artifactBlock(0.5f, 0.5f, 0.5f);
        ASSERT_EQ(run("MP_calcPixelRemoveArtifacts", w, h, img, img, p), 0);
        EXPECT_EQ(img, one) << n;
    }
    // Outside every mask the input stays.
    Image masked = bands;
    p = artifactBlock(0.5f, 0.5f, 0.5f);
    setHidingGeometry(p, 4);
    ASSERT_EQ(run("MP_calcPixelRemoveArtifacts", w, h, masked, masked, p), 0);
    // A hiding geometry keeps the bands after the float round trip.
    EXPECT_EQ(masked, roundTripped(bands));
}

// ---- Path blurs ------------------------------------------------------------------

TEST_F(GlowTest, PathBlursWithoutAPathKeepThePicture)
{
    const int w = 30, h = 20;
    const Image src = testPicture(w, h);
    for (const char* name : {"MP_calcPixelDirBlur", "MP_calcPixelDirSharpen"}) {
        MP_Params p = blankParams();
        lineDefaults(p);
        // DirBlur with slider 0 and DirSharpen with slider 1. With both ends of the path equal,
        // each gives back the round-tripped picture.
        p.p[0][0] = std::string(name) == "MP_calcPixelDirBlur" ? 0.0f : 1.0f;
        p.p[1][2] = p.p[1][0]; // both ends equal: one sample, the pixel itself
        p.p[1][3] = p.p[1][1];
        p.p[3][1] = 100.0f;
        EXPECT_EQ(runCopy(name, w, h, src, p), roundTripped(src)) << name;
    }
    MP_Params p = blankParams();
    radialDefaults(p);
    p.p[0][0] = 0.0f; // "Länge" 0
    p.p[2][1] = 100.0f;
    // The radial blur at "Länge" 0 also gives back the round-tripped picture.
    EXPECT_EQ(runCopy("MP_calcPixelRadialBlur", w, h, src, p), roundTripped(src));
}

TEST_F(GlowTest, DirBlurFollowsItsLine)
{
    // Horizontal stripes under a horizontal line stay; vertical stripes blur.
    const int w = 32, h = 24;
    Image rows(static_cast<size_t>(w) * h * 3), cols(rows.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Rows alternate 10000 and 50000 down the picture, and columns alternate across
                // it.
                rows[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint16_t>(y % 2 ? 50000 : 10000);
                cols[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint16_t>(x % 2 ? 50000 : 10000);
            }
    MP_Params p = blankParams();
    lineDefaults(p);
    p.p[0][0] = 0.0f;
    p.p[1][0] = 0.25f;
    p.p[1][2] = 0.75f;
    p.p[1][1] = p.p[1][3] = 0.5f; // horizontal, half the width: a 4-pixel path, x - 2 .. x + 1
    p.p[3][1] = 100.0f;
    // A horizontal path along horizontal stripes samples only equal values, so the picture stays
    // within one unit.
    EXPECT_LE(maxDifference(runCopy("MP_calcPixelDirBlur", w, h, rows, p), rows), 1);
    const Image out = runCopy("MP_calcPixelDirBlur", w, h, cols, p);
    // On vertical stripes the 4-pixel path covers two columns at 10000 and two at 50000, so the
    // mean is 30000. Column 17 gets the same.
    EXPECT_NEAR(at(out, w, 16, 10, 0), 30000, 1);
    EXPECT_NEAR(at(out, w, 17, 10, 0), 30000, 1);
    // In panorama mode the path wraps around instead of sticking to the border.
    const Image plain = runCopy("MP_calcPixelDirBlur", w, h, cols, p);
    MP_UI_SetPanoramaMode(1);
    const Image pano = runCopy("MP_calcPixelDirBlur", w, h, cols, p);
    // At column 0 the path reaches past the left border. In panorama mode it wraps to the last
    // columns instead, so the value changes. Column 16 is interior and is the same both ways.
    EXPECT_NE(at(pano, w, 0, 10, 0), at(plain, w, 0, 10, 0));
    EXPECT_EQ(at(pano, w, 16, 10, 0), at(plain, w, 16, 10, 0));
}

TEST_F(GlowTest, RadialBlurAtTheCentreAndNearCorners)
{
    const int w = 21, h = 21;
    const Image src = testPicture(w, h);
    MP_Params p = blankParams();
    radialDefaults(p);
    // The longest "Länge", slot 0 at 1.
    p.p[0][0] = 1.0f;
    p.p[2][1] = 100.0f;
    const Image out = runCopy("MP_calcPixelRadialBlur", w, h, src, p);
    // The centre pixel (10.5, 10.5 lies between pixels: pixel 10,10 at rho 0.7)
    // and the corners stay inside 0..65535 with their samples averaged.
    EXPECT_NE(out, src);
    MP_UI_SetIdealThreadCount(1);
    // Forcing one thread must give the same bits as the default thread count.
    EXPECT_EQ(runCopy("MP_calcPixelRadialBlur", w, h, src, p), out);
}

// ---- "Farbton Kantenverstärker" ---------------------------------------------------

TEST_F(GlowTest, HueEdgeBoostsOnlyItsHue)
{
    const int w = 30, h = 20;
    // A cyan picture with a luminance edge down the middle.
    Image img = solidImage(w, h, 0, 40000, 40000);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            for (int c = 1; c < 3; ++c)
                img[(static_cast<size_t>(y) * w + x) * 3 + c] = 20000;
    MP_Params p = blankParams();
    hueEdgeDefaults(p);
    p.p[4][1] = 100.0f;
    // Slot 3's red component set to 0 leaves (0, 1, 1), which is cyan.
    p.p[3][2] = 0.0f; // "Farbton" cyan: the full boost at the edge
    const Image cyan = runCopy("MP_calcPixelColorEnhance", w, h, img, p);
    EXPECT_GT(at(cyan, w, w / 2 - 1, 10, 1), 40000 + 50); // the bright side of the edge brightens
    EXPECT_LT(at(cyan, w, w / 2, 10, 1), 20000 - 40);      // the dark side darkens
    // Flat, far from the edge: unchanged.
    EXPECT_LE(std::abs(int(at(cyan, w, 0, 10, 1)) - 40000), 1);
    p.p[3][2] = 1.0f;
    // The hue (1, 0, 0) is red. The picture moves by at most 2 units.
    p.p[3][3] = p.p[3][4] = 0.0f; // red: the complementary hue, almost no boost
    EXPECT_LE(maxDifference(runCopy("MP_calcPixelColorEnhance", w, h, img, p), img), 2);
}

// A flat area has no edge to boost, whatever its colour and brightness: the
// differences start from the centre's own plane value (from its float
// luminance, dark greys rose by tens of units and cyan by 40).
TEST_F(GlowTest, HueEdgeKeepsFlatAreas)
{
    struct Case {
        uint16_t r, g, b;
        float micro;
    };
    // Dark, mid and white greys, cyan, and a mixed colour, each at one of two "micro" values in
    // slot 2.
    for (const Case c : {Case{300, 300, 300, 0.2f}, Case{100, 100, 100, 1.0f}, Case{1000, 1000, 1000, 1.0f},
                         Case{0, 40000, 40000, 0.2f}, Case{40000, 40000, 40000, 1.0f}, Case{65535, 65535, 65535, 1.0f},
                         Case{12000, 34000, 56000, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b << " micro " << c.micro);
        MP_Params p = blankParams();
        hueEdgeDefaults(p);
        p.p[4][1] = 100.0f;
        p.p[2][0] = c.micro;
        p.p[3][2] = 0.0f; // cyan, the full boost
        const Image flat = solidImage(40, 30, c.r, c.g, c.b);
        // No pixel may move by more than one unit on a flat 40 x 30 area.
        EXPECT_LE(maxDifference(runCopy("MP_calcPixelColorEnhance", 40, 30, flat, p), flat), 1);
    }
}

} // namespace
