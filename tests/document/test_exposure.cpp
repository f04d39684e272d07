// Exposure records and the conversion of loaded bitmaps into exposures.

#include "documentfixture.h"

#include "document/loader/rescale.h"
#include "engine/core/imageblocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Adds nothing to DocumentTest and only gives these tests their own name.
class ExposureTest : public DocumentTest {};

} // namespace

TEST_F(ExposureTest, FreshRecordHasItsDefaults)
{
    CExposure e;
    // Sizes start at 0xFFFFFFFF, not 0, until an image is converted.
    EXPECT_EQ(e.m_uiWidth, 0xFFFFFFFFu);
    EXPECT_EQ(e.m_uiHeight, 0xFFFFFFFFu);
    EXPECT_EQ(e.m_uiPreviewWidth, 0xFFFFFFFFu);
    EXPECT_EQ(e.m_pusBuffer, nullptr);
    EXPECT_TRUE(e.m_bActive);
    EXPECT_FALSE(e.m_bMaster);
    EXPECT_FALSE(e.m_bSynthetic);
    EXPECT_FALSE(e.m_bExifLoaded);
    // Weight and exposure value both start at 0.5, and the date and ISO figures start at -1.
    EXPECT_EQ(e.m_fGlobalWeight, 0.5f);
    EXPECT_EQ(e.m_fExposureValue, 0.5f);
    EXPECT_EQ(e.m_iDateTime, -1);
    EXPECT_EQ(e.m_iISOSpeedRatings, -1);
    EXPECT_EQ(e.m_fExposureTime, 0.0f);
    EXPECT_EQ(e.m_fAvgLuminance, 0.0f);
}

TEST_F(ExposureTest, SetGPSDataChangesOnlyGivenFields)
{
    CExposure e;
    e.SetGPSData("N", "W", "48:08:12.34", "11:34:56.00");
    // Empty strings leave a field unchanged, so only the longitude reference moves from W to E.
    e.SetGPSData("", "E", "", "");
    EXPECT_EQ(e.m_strGPSLatitudeRef, "N");
    EXPECT_EQ(e.m_strGPSLongitudeRef, "E");
    EXPECT_EQ(e.m_strGPSLatitude, "48:08:12.34");
    EXPECT_EQ(e.m_strGPSLongitude, "11:34:56.00");
}

TEST_F(ExposureTest, InstanceCountAndRenderBuffer)
{
    // Counts are checked relative to the starting value, because the instance counter is static
    // and shared with everything else alive.
    const unsigned before = IExposure::m_uiInstances;
    {
        auto a = exposureOf(rgb8(40, 30, [](int, int) { return 0x808080u; }));
        ASSERT_TRUE(a);
        EXPECT_EQ(IExposure::m_uiInstances, before + 1);
        // Live exposures share one static RGBA render buffer, of at least width x height x 4
        // bytes.
        EXPECT_NE(IExposure::sm_pbRGBA, nullptr);
        EXPECT_GE(IExposure::sm_stRGBABytes, size_t(40) * 30 * 4);
    }
    EXPECT_EQ(IExposure::m_uiInstances, before);
    // The shared buffer should be gone once the last exposure is, which can only be checked when
    // the test started with none.
    if (before == 0) {
        EXPECT_EQ(IExposure::sm_pbRGBA, nullptr);
    }
}

TEST_F(ExposureTest, ReconversionKeepsManualMapsAndClearsAutomaticOnes)
{
    auto e = exposureOf(rgb8(64, 48, [](int x, int) { return x * 0x010101u; }));
    ASSERT_TRUE(e);
    // Marks both manual maps and the automatic map before a second bitmap is converted into the
    // same exposure.
    e->m_psMWeightBuffer[5] = -123;
    e->m_psMWeightPreviewBuffer[3] = 77;
    e->m_pusAWeightBuffer[5] = 999;
    FIBITMAP* again = rgb8(64, 48, [](int, int) { return 0xFFFFFFu; });
    ASSERT_TRUE(e->ConvertToExposure(again, -1.0f));
    EXPECT_EQ(again, nullptr); // taken over
    EXPECT_EQ(e->m_psMWeightBuffer[5], -123);
    EXPECT_EQ(e->m_psMWeightPreviewBuffer[3], 77);
    EXPECT_EQ(e->m_pusAWeightBuffer[5], 0);
    // The new white bitmap replaced the pixels: 8-bit 255 becomes 255 << 8 = 65280.
    EXPECT_EQ(px(*e, 0, 0)[0], 65280);
}

// The next photograph's full-size image goes into the block the last one
// left, its pages already there: the conversion writes every pixel, so the
// block is not cleared first; the automatic map is, and a buffer created for
// drawing into starts black whatever its block held.
TEST_F(ExposureTest, FullSizeBuffersReuseTheBlocksTheLastExposureLeft)
{
    // Starts from an empty block pool, so the only kept blocks are the ones the first exposure
    // leaves.
    MP_ReleaseImageBlocks();
    const unsigned w = 1600, h = 1200;
    const size_t pixels = size_t(w) * h;
    const unsigned short* kept = nullptr;
    {
        auto a = exposureOf(rgb8(int(w), int(h), [](int x, int y) { return unsigned(x ^ y) * 0x010101u & 0xFFFFFFu; }));
        ASSERT_TRUE(a);
        kept = a->m_pusBuffer;
        // Fills the automatic map with 0x77, so the zero count on the next exposure proves that
        // map was cleared and not inherited.
        std::memset(a->m_pusAWeightBuffer, 0x77, pixels * 2);
    }
    // After the first exposure is destroyed, its full-size image (6 bytes a pixel, 11.5 MB here)
    // stays among the kept blocks.
    EXPECT_GE(MP_KeptImageBlockBytes(), pixels * 6);
    auto b = exposureOf(rgb8(int(w), int(h), [](int, int) { return 0x102030u; }));
    ASSERT_TRUE(b);
    // The same address shows the second exposure was given the first one's block.
    EXPECT_EQ(b->m_pusBuffer, kept);
    for (unsigned y : {0u, h / 2, h - 1})
        for (unsigned x : {0u, w / 3, w - 1}) {
            // Each sampled pixel shows the new colour 0x10 and 0x30 shifted left by 8, and nothing
            // of the old XOR pattern.
            EXPECT_EQ(px(*b, x, y)[0], 0x1000) << x << "," << y;
            EXPECT_EQ(px(*b, x, y)[2], 0x3000) << x << "," << y;
        }
    EXPECT_EQ(std::count(b->m_pusAWeightBuffer, b->m_pusAWeightBuffer + pixels, 0), std::ptrdiff_t(pixels));
    ASSERT_TRUE(b->CreateBuffer());
    EXPECT_EQ(std::count(b->m_pusBuffer, b->m_pusBuffer + pixels * 3, 0), std::ptrdiff_t(pixels * 3));
    b.reset();
    // Returns the kept blocks, so later tests start from an empty pool.
    MP_ReleaseImageBlocks();
}

TEST_F(ExposureTest, BatchInPreviewModeKeepsPreviewMapsOnly)
{
    // In preview mode the batch exposure is expected to keep only preview-sized buffers and maps.
    settings.values.bPreviewMode = true;
    CExposureBatch b;
    FIBITMAP* bitmap = rgb8(600, 520, [](int, int) { return 0x404040u; });
    ASSERT_TRUE(b.Load("b.tif", bitmap));
    // Load and Prepare both get the bitmap, but it stays with the test and is unloaded by hand
    // below.
    ASSERT_TRUE(b.Prepare(bitmap, -1.0f));
    EXPECT_EQ(b.m_pusAWeightBuffer, nullptr);
    EXPECT_EQ(b.m_psMWeightBuffer, nullptr);
    EXPECT_EQ(b.m_pusBuffer, nullptr); // released once the preview was made
    ASSERT_NE(b.m_psMWeightPreviewBuffer, nullptr);
    // Preview samples of the 0x40 grey read 0x4000.
    EXPECT_EQ(b.m_pusPreviewBuffer[0], 0x4000);
    b.m_psMWeightPreviewBuffer[0] = 5;
    b.m_pusAWeightPreviewBuffer[0] = 6;
    b.ClearBuffer();
    EXPECT_EQ(b.m_psMWeightPreviewBuffer[0], 0); // both maps, every time
    EXPECT_EQ(b.m_pusAWeightPreviewBuffer[0], 0);
    // Stays with its caller.
    EXPECT_EQ(FreeImage_GetWidth(bitmap), 600u);
    FreeImage_Unload(bitmap);

    // Below 500 a side: refused silently.
    CExposureBatch small;
    // 499 pixels wide, one short of the 500 limit, while the height of 600 is enough.
    FIBITMAP* tiny = rgb8(499, 600, [](int, int) { return 0u; });
    ASSERT_TRUE(small.Load("s.tif", tiny));
    EXPECT_FALSE(small.Prepare(tiny, -1.0f));
    FreeImage_Unload(tiny);
    EXPECT_TRUE(progress.Messages().empty());
}

// ---- Bitmap types ----------------------------------------------------------------

TEST_F(ExposureTest, EightBitRGBIsUprightAndWhiteIs65280)
{
    // 24- and 32-bit bitmaps must give the same result, with the alpha byte of 32-bit ignored.
    for (int bpp : {24, 32}) {
        SCOPED_TRACE(bpp);
        auto e = exposureOf(rgb8(
            5, 4, [](int x, int y) { return (x == 0 && y == 0) ? 0xFFFFFFu : (y == 3 ? 0x102030u : 0u); }, bpp));
        ASSERT_TRUE(e);
        EXPECT_EQ(px(*e, 0, 0)[0], 65280);
        EXPECT_EQ(px(*e, 0, 0)[2], 65280);
        EXPECT_EQ(px(*e, 1, 0)[0], 0);
        // Row 3 is the last of 4 and shows the 0x102030 colour, so pixel rows are read top down: x
        // 2, y 3 holds 0x10, 0x20 and 0x30, each shifted left by 8.
        EXPECT_EQ(px(*e, 2, 3)[0], 0x1000);
        EXPECT_EQ(px(*e, 2, 3)[1], 0x2000);
        EXPECT_EQ(px(*e, 2, 3)[2], 0x3000);
        // 8-bit input leaves the engine out of HDR mode (0).
        EXPECT_EQ(MP_UI_GetLoadedIsHDRMode(), 0);
    }
}

namespace {

// A bitmap of every supported kind, 301 x 203 pixels (several bands on four
// engine threads), filled with a pattern that reaches every sample value the
// type allows; float kinds carry negative, NaN and infinite samples.
FIBITMAP* patternBitmap(const std::string& kind)
{
    const int w = 301, h = 203;
    // Mixes position and channel into 32 bits. Each kind takes the bits it needs: the top byte,
    // the top 16 bits or the whole word.
    auto bits = [](int x, int y, int c) { return unsigned(x * 131 + y * 977 + c * 71 + ((x * y) >> 3)) * 2654435761u; };
    FIBITMAP* b = nullptr;
    if (kind == "rgb24" || kind == "rgba32" || kind == "grey8" || kind == "palette8" || kind == "palette4" ||
        kind == "palette1") {
        const int bpp = kind == "rgb24" ? 24 : kind == "rgba32" ? 32 : kind == "palette4" ? 4 : kind == "palette1" ? 1 : 8;
        b = FreeImage_Allocate(w, h, bpp);
        // Only the indexed kinds get a pattern palette. grey8 keeps the palette FreeImage_Allocate
        // gave it.
        if (bpp <= 8 && kind != "grey8") {
            RGBQUAD* pal = FreeImage_GetPalette(b);
            for (int i = 0; i < (1 << bpp); ++i)
                pal[i] = RGBQUAD{BYTE(bits(i, 1, 0) >> 24), BYTE(bits(i, 2, 0) >> 24), BYTE(bits(i, 3, 0) >> 24), 0};
        }
        // Fills the bytes of each line up to FreeImage_GetLine, not the padded pitch, so packed 4-
        // and 1-bit pixels get varied indices.
        for (int y = 0; y < h; ++y)
            for (unsigned k = 0; k < FreeImage_GetLine(b); ++k)
                FreeImage_GetScanLine(b, y)[k] = BYTE(bits(int(k), y, 0) >> 24);
    } else if (kind == "rgb565" || kind == "rgb555") {
        b = kind == "rgb565" ? FreeImage_Allocate(w, h, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK)
                             : FreeImage_Allocate(w, h, 16, FI16_555_RED_MASK, FI16_555_GREEN_MASK, FI16_555_BLUE_MASK);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<WORD*>(FreeImage_GetScanLine(b, y))[x] = WORD(bits(x, y, 0) >> 16);
    } else {
        struct Kind {
            const char* name;
            FREE_IMAGE_TYPE type;
            int samples;
        };
        // The kinds allocated by type, with samples counting the values per pixel.
        static const Kind kinds[] = {{"uint16", FIT_UINT16, 1}, {"rgb16", FIT_RGB16, 3},   {"rgba16", FIT_RGBA16, 4},
                                     {"float", FIT_FLOAT, 1},   {"rgbf", FIT_RGBF, 3},     {"rgbaf", FIT_RGBAF, 4},
                                     {"int16", FIT_INT16, 1},   {"uint32", FIT_UINT32, 1}, {"int32", FIT_INT32, 1},
                                     {"double", FIT_DOUBLE, 1}};
        for (const Kind& k : kinds) {
            if (kind != k.name)
                continue;
            b = FreeImage_AllocateT(k.type, w, h);
            for (int y = 0; y < h; ++y) {
                BYTE* line = FreeImage_GetScanLine(b, y);
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < k.samples; ++c) {
                        const unsigned v = bits(x, y, c);
                        const size_t i = size_t(x) * k.samples + c;
                        // Float kinds: values in -0.5 .. 40, a few NaN and +Inf.
                        const float f = (v % 997 == 5) ? std::numeric_limits<float>::quiet_NaN()
                                        : (v % 991 == 7) ? std::numeric_limits<float>::infinity()
                                                         : float(v >> 8) / float(1 << 24) * 40.5f - 0.5f;
                        switch (k.type) {
                        case FIT_UINT16: case FIT_RGB16: case FIT_RGBA16:
                            reinterpret_cast<WORD*>(line)[i] = WORD(v >> 16); break;
                        case FIT_FLOAT: case FIT_RGBF: case FIT_RGBAF:
                            reinterpret_cast<float*>(line)[i] = f; break;
                        case FIT_INT16: reinterpret_cast<int16_t*>(line)[i] = int16_t(v >> 16); break;
                        case FIT_UINT32: reinterpret_cast<uint32_t*>(line)[i] = v; break;
                        case FIT_INT32: reinterpret_cast<int32_t*>(line)[i] = int32_t(v); break;
                        // The double kind puts 1e300, beyond float range, where the float kinds
                        // put +Inf.
                        default: reinterpret_cast<double*>(line)[i] = (v % 991 == 7) ? 1e300 : double(f); break;
                        }
                    }
            }
        }
    }
    return b;
}

} // namespace

TEST_F(ExposureTest, BandedConversionMatchesTheSerialOneForEveryType)
{
    // The engine flag converts in row bands; the loader threads' own loops
    // (FreeImage's 24-bit copy for palette and packed pixels, its float copy
    // for integer images) give the reference, bit for bit. The RGB float own
    // path is a different rule: the engine's serial conversion is its
    // reference.
    for (const char* kind : {"rgb24", "rgba32", "grey8", "palette8", "palette4", "palette1", "rgb565", "rgb555",
                             "uint16", "rgb16", "rgba16", "float", "rgbf", "rgbaf", "int16", "uint32", "int32",
                             "double"}) {
        SCOPED_TRACE(kind);
        FIBITMAP* b = patternBitmap(kind);
        ASSERT_TRUE(b);
        FIBITMAP* serialSource = FreeImage_Clone(b); // the float rule writes into its bitmap
        const unsigned w = FreeImage_GetWidth(b), h = FreeImage_GetHeight(b);
        // The two outputs start at different values (1 and 2), so a sample neither conversion
        // wrote cannot match by accident.
        std::vector<unsigned short> serial(size_t(w) * h * 3, 1), banded(size_t(w) * h * 3, 2);
        if (std::string(kind) == "rgbf")
            MP_own_FreeImage_fromrgbf(int(w), int(h), serialSource, int(FreeImage_GetPitch(serialSource)),
                                      serial.data());
        else
            ASSERT_TRUE(CExposure::own_FreeImage_ConvertToRGB16(serialSource, serial.data(), false));
        ASSERT_TRUE(CExposure::own_FreeImage_ConvertToRGB16(b, banded.data(), true));
        // Whole buffers are compared, all 301 x 203 x 3 samples bit for bit.
        EXPECT_EQ(serial, banded);
        // The samples written back into a float bitmap match as well.
        EXPECT_EQ(std::memcmp(FreeImage_GetBits(b), FreeImage_GetBits(serialSource), size_t(FreeImage_GetPitch(b)) * h),
                  0);
        FreeImage_Unload(serialSource);
        FreeImage_Unload(b);
    }
}

TEST_F(ExposureTest, PaletteIsConvertedThroughACopyAndKept)
{
    // A 4 x 3 8-bit bitmap whose palette differs per channel, so reading the indices as grey would
    // give the wrong colours.
    FIBITMAP* grey = FreeImage_Allocate(4, 3, 8);
    RGBQUAD* pal = FreeImage_GetPalette(grey);
    for (int i = 0; i < 256; ++i)
        pal[i] = RGBQUAD{BYTE(i), BYTE(i / 2), BYTE(255 - i), 0};
    for (int y = 0; y < 3; ++y)
        std::memset(FreeImage_GetScanLine(grey, y), 10 * y, 4); // top row index 20
    std::vector<unsigned short> dst(4 * 3 * 3);
    ASSERT_TRUE(CExposure::own_FreeImage_ConvertToRGB16(grey, dst.data(), true));
    // Palette entry 20: blue 20, green 10, red 235.
    EXPECT_EQ(dst[0], 235 << 8);
    EXPECT_EQ(dst[1], 10 << 8);
    EXPECT_EQ(dst[2], 20 << 8);
    EXPECT_TRUE(FreeImage_HasPixels(grey)); // input kept
    EXPECT_EQ(FreeImage_GetBPP(grey), 8u);
    FreeImage_Unload(grey);
}

TEST_F(ExposureTest, SixteenBitPackedPixelsAreReadAsTwoBytes)
{
    // 5-6-5: pure red in the top row, pure blue below.
    FIBITMAP* b = FreeImage_Allocate(3, 2, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK);
    ASSERT_TRUE(b);
    // Scanline 1 is the top of the two rows, because FreeImage stores rows bottom up.
    auto* top = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(b, 1));
    auto* bottom = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(b, 0));
    for (int x = 0; x < 3; ++x) {
        top[x] = FI16_565_RED_MASK;
        bottom[x] = FI16_565_BLUE_MASK;
    }
    // Three spare samples past the image's 18, set to 0xABCD, catch any write past the end.
    std::vector<unsigned short> dst(3 * 2 * 3 + 3, 0xABCD);
    ASSERT_TRUE(CExposure::own_FreeImage_ConvertToRGB16(b, dst.data(), false));
    // Red 31 in 5 bits, widened to 16 bits, must reach at least 0xF700; 31 << 11 = 0xF800 would
    // pass as well.
    EXPECT_GE(dst[0], 0xF700);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 0);
    EXPECT_EQ(dst[3 * 3 + 0], 0);
    EXPECT_GE(dst[3 * 3 + 2], 0xF700);
    EXPECT_EQ(dst[18], 0xABCD); // nothing past the image
    FreeImage_Unload(b);
}

TEST_F(ExposureTest, SixteenBitGreyGivesEqualChannels)
{
    // One 16-bit grey sample fills all three channels: x 2, y 1 gives 2 x 1000 + 30000 + 7 =
    // 32007.
    auto e = exposureOf(typed<unsigned short>(FIT_UINT16, 3, 2, [](int x, int y) { return (unsigned short)(x * 1000 + y * 30000 + 7); }));
    ASSERT_TRUE(e);
    const unsigned short* p = px(*e, 2, 1);
    EXPECT_EQ(p[0], 32007);
    EXPECT_EQ(p[1], 32007);
    EXPECT_EQ(p[2], 32007);
}

TEST_F(ExposureTest, FloatImagesAreNormalised)
{
    // All 2.0: nothing to stretch, the value as it is: white.
    auto flat = exposureOf(typed<float>(FIT_FLOAT, 4, 4, [](int, int) { return 2.0f; }));
    ASSERT_TRUE(flat);
    for (size_t i = 0; i < 4 * 4 * 3; ++i)
        ASSERT_EQ(flat->m_pusBuffer[i], 65535);
    // Float input switches the engine to HDR mode (1).
    EXPECT_EQ(MP_UI_GetLoadedIsHDRMode(), 1);

    // 0 .. 1 with gamma 2.2: 0.5 -> 0.5^(1/2.2) x 65535.
    auto ramp = exposureOf(typed<float>(FIT_FLOAT, 3, 1, [](int x, int) { return 0.5f * float(x); }));
    ASSERT_TRUE(ramp);
    EXPECT_EQ(px(*ramp, 0, 0)[0], 0);
    EXPECT_EQ(px(*ramp, 1, 0)[1], 47823);
    EXPECT_EQ(px(*ramp, 2, 0)[2], 65535);
}

// A float photograph of one value (all white, all grey, a single pixel) has
// no range to stretch over: it keeps its own brightness, v^(1 / gamma),
// instead of turning black. In every float type, banded and serial.
TEST_F(ExposureTest, FlatFloatImagesKeepTheirBrightness)
{
    // Pins the HDR gamma at 2.2, so the 0.18 case's expected value below holds.
    MP_UI_SetHDRGammaValue(2.2f);
    const struct {
        float value;
        int w, h;
        unsigned short want;
    } cases[] = {
        {1.0f, 6, 4, 65535},
        {1.0f, 1, 1, 65535},
        {40.0f, 3, 2, 65535},
        {0.18f, 5, 3, (unsigned short)(std::pow(0.18f, 1.0f / 2.2f) * 65535.0f)},
        {0.0f, 2, 2, 0},
    };
    // Each value is written into all three float types, then converted by the banded and the
    // serial path in turn.
    for (const auto& c : cases) {
        for (FREE_IMAGE_TYPE type : {FIT_FLOAT, FIT_RGBF, FIT_RGBAF}) {
            SCOPED_TRACE(testing::Message() << c.value << " " << c.w << "x" << c.h << " type " << int(type));
            const int spp = type == FIT_FLOAT ? 1 : (type == FIT_RGBF ? 3 : 4);
            FIBITMAP* b = FreeImage_AllocateT(type, c.w, c.h);
            for (int y = 0; y < c.h; ++y) {
                float* line = reinterpret_cast<float*>(FreeImage_GetScanLine(b, y));
                for (int i = 0; i < c.w * spp; ++i)
                    line[i] = c.value;
            }
            // The 0xDEAD fill shows any sample the first conversion skips. The second run reuses
            // the buffer, so it must write the same values again.
            std::vector<unsigned short> dst(size_t(c.w) * c.h * 3, 0xDEAD);
            for (bool engine : {true, false}) {
                ASSERT_TRUE(CExposure::own_FreeImage_ConvertToRGB16(b, dst.data(), engine));
                EXPECT_EQ(dst, std::vector<unsigned short>(dst.size(), c.want)) << "engine " << engine;
            }
            FreeImage_Unload(b);
        }
    }
}

TEST_F(ExposureTest, UnmeasurableFloatSamplesFollowTheSharedRule)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One pixel each of negative, NaN, +Inf, 0.5 and 1.0, with every sample of a pixel holding the
    // same value.
    const float values[5] = {-3.0f, nan, inf, 0.5f, 1.0f};
    for (FREE_IMAGE_TYPE type : {FIT_FLOAT, FIT_RGBF, FIT_RGBAF}) {
        SCOPED_TRACE(int(type));
        const int spp = type == FIT_FLOAT ? 1 : (type == FIT_RGBF ? 3 : 4);
        FIBITMAP* b = FreeImage_AllocateT(type, 5, 1);
        float* line = reinterpret_cast<float*>(FreeImage_GetScanLine(b, 0));
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < spp; ++c)
                line[x * spp + c] = values[x];
        std::vector<unsigned short> dst(5 * 3);
        for (bool engine : {true, false}) {
            ASSERT_TRUE(CExposure::own_FreeImage_ConvertToRGB16(b, dst.data(), engine));
            EXPECT_EQ(dst[0], 0);      // negative
            EXPECT_EQ(dst[3], 0);      // NaN
            EXPECT_EQ(dst[6], 65535);  // +Inf -> largest finite
            EXPECT_EQ(dst[12], 65535);
            // 0.5 must not come out black.
            EXPECT_GT(dst[9], 0);
            EXPECT_EQ(line[0], 0.0f); // written back
            EXPECT_EQ(line[spp], 0.0f);
            // The bitmap itself is rewritten: negative values and NaN become 0, and +Inf becomes
            // 1.0, the largest finite sample of this image.
            EXPECT_EQ(line[2 * spp], 1.0f);
        }
        FreeImage_Unload(b);
    }
}

TEST_F(ExposureTest, IntegerAndDoubleImagesLoadAsFloat)
{
    struct Case {
        FREE_IMAGE_TYPE type;
        const char* name;
    };
    // Each type holds 0, 100 and 200 in one row. Loaded as float and stretched, 0 becomes black
    // and 200 white.
    for (Case c : {Case{FIT_INT16, "int16"}, Case{FIT_UINT32, "uint32"}, Case{FIT_INT32, "int32"},
                   Case{FIT_DOUBLE, "double"}}) {
        SCOPED_TRACE(c.name);
        FIBITMAP* b = FreeImage_AllocateT(c.type, 3, 1);
        for (int x = 0; x < 3; ++x) {
            BYTE* line = FreeImage_GetScanLine(b, 0);
            switch (c.type) {
            case FIT_INT16: reinterpret_cast<int16_t*>(line)[x] = int16_t(x * 100); break;
            case FIT_UINT32: reinterpret_cast<uint32_t*>(line)[x] = uint32_t(x * 100); break;
            case FIT_INT32: reinterpret_cast<int32_t*>(line)[x] = int32_t(x * 100); break;
            default: reinterpret_cast<double*>(line)[x] = double(x * 100); break;
            }
        }
        auto e = exposureOf(b);
        ASSERT_TRUE(e);
        EXPECT_EQ(px(*e, 0, 0)[0], 0);
        EXPECT_EQ(px(*e, 2, 0)[0], 65535);
        EXPECT_GT(px(*e, 1, 0)[0], 30000); // not black
    }
}

TEST_F(ExposureTest, ComplexImageFailsWithMessage)
{
    // FreeImage's complex type is accepted by Load but fails in Prepare, with a progress message.
    FIBITMAP* b = FreeImage_AllocateT(FIT_COMPLEX, 2, 2);
    auto e = std::make_unique<CExposure>();
    ASSERT_TRUE(e->Load("/photos/c.tif", b));
    EXPECT_FALSE(e->Prepare(b, -1.0f));
    // The message names only the file, not its folder.
    EXPECT_TRUE(progress.HasMessage("c.tif: Datei konnte nicht geladen werden.", 1, 2));
}

TEST_F(ExposureTest, LoadWithoutBitmapReports)
{
    CExposure e;
    // A null bitmap already fails in Load, with the same message an unconvertible bitmap gets.
    EXPECT_FALSE(e.Load("/somewhere/missing.jpg", nullptr));
    EXPECT_TRUE(progress.HasMessage("missing.jpg: Datei konnte nicht geladen werden.", 1, 2));
}

// ---- RAW brightness match ---------------------------------------------------------------

TEST_F(ExposureTest, RawMatchSkipsNonRawAndMissingPreview)
{
    // An exposure from an 8-bit bitmap, not from a RAW file.
    auto e = exposureOf(rgb8(20, 20, [](int, int) { return 0x404040u; }));
    ASSERT_TRUE(e);
    const std::vector<unsigned short> before(e->m_pusBuffer, e->m_pusBuffer + 20 * 20 * 3);
    CKernelRecorder recorder(true);
    // Neither -1 nor NaN as the preview luminance starts a kernel or changes a pixel.
    e->ReExposeRAWPrv(-1.0f);
    e->ReExposeRAWPrv(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(recorder.Runs().empty());
    EXPECT_EQ(std::vector<unsigned short>(e->m_pusBuffer, e->m_pusBuffer + before.size()), before);
}

TEST_F(ExposureTest, RawMatchBrightensADarkerDecode)
{
    // Luminance 0.25 everywhere; the preview says 0.5.
    auto e = exposureOf(rgb8(32, 32, [](int, int) { return 0x404040u; }));
    ASSERT_TRUE(e);
    const float before = e->m_fAvgLuminance;
    CKernelRecorder recorder(true);
    const int force = MP_UI_GetCalcForceMode();
    // Asks for 0.25 more than the luminance measured at load.
    e->ReExposeRAWPrv(before + 0.25f);
    const auto runs = recorder.Runs();
    ASSERT_EQ(runs.size(), 2u); // preview, then full size
    EXPECT_EQ(runs[0].name, "MP_calcPixelReExposePicture");
    // The first run carries about 0.8923 in its second parameter block and 0.5 in its first.
    EXPECT_NEAR(runs[0].params.p[1][0], 0.8923f, 0.0005f);
    EXPECT_EQ(runs[0].params.p[0][0], 0.5f);
    EXPECT_EQ(e->m_fExposureValue, 0.5f);
    EXPECT_GT(e->m_fAvgLuminance, before);
    EXPECT_EQ(MP_UI_GetCalcForceMode(), force); // restored
    // Kernel output display is left off.
    EXPECT_EQ(MP_UI_GetShowExexcuteKernelOutput(), 0);
}

// ---- Load-time corrections -------------------------------------------------------------------

namespace {

// One settings change, and the kernel names loading must then run, in order.
struct CorrectionCase {
    const char* name;
    std::function<void(SRawDevelopmentSettings&)> set;
    std::vector<std::string> kernels;
};

} // namespace

TEST_F(ExposureTest, CorrectionsRunTheKernelsTheSettingsAskFor)
{
    const std::vector<CorrectionCase> cases = {
        {"groups off", [](SRawDevelopmentSettings&) {}, {}},
        {"colour space 0", [](SRawDevelopmentSettings& r) { r.bColorSpaceGroup = true; r.iColorSpace = 0; }, {}},
        {"colour space 3",
         [](SRawDevelopmentSettings& r) { r.bColorSpaceGroup = true; r.iColorSpace = 3; },
         {"MP_calcPixelColorSpaceConversion"}},
        {"white balance", [](SRawDevelopmentSettings& r) { r.bWhiteBalanceGroup = true; },
         {"MP_calcPixelCombinedPrePass"}},
        {"hot pixels and denoise",
         [](SRawDevelopmentSettings& r) { r.bDenoiseGroup = true; r.bHotPixel = true; },
         {"MP_calcPixelDeNoiseMedian", "MP_calcPixelCombinedPrePass"}},
        {"denoise high",
         [](SRawDevelopmentSettings& r) { r.bDenoiseGroup = true; r.iDenoiseQuality = 2; },
         {"MP_calcPixelDeNoiseLumHD"}},
    };
    for (const CorrectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the RAW settings each round, so one case's groups do not carry into the next.
        settings.values.raw = SRawDevelopmentSettings();
        c.set(settings.values.raw);
        CKernelRecorder recorder;
        auto e = exposureOf(rgb8(40, 30, [](int x, int y) { return unsigned(x * 3 + y * 256 * 5); }));
        ASSERT_TRUE(e);
        // Names are compared as an ordered list, so hot pixels must run the median before the
        // combined pre-pass.
        EXPECT_EQ(recorder.Names(), c.kernels);
        EXPECT_EQ(MP_UI_GetPanoramaMode(), 0); // restored
        // The preview was made.
        bool any = false;
        for (size_t i = 0; i < e->PreviewPixelCount() * 3; ++i)
            any |= e->m_pusPreviewBuffer[i] != 0;
        EXPECT_TRUE(any);
    }
}

TEST_F(ExposureTest, ColourSpaceBlockCarriesTheTableRows)
{
    settings.values.raw.bColorSpaceGroup = true;
    settings.values.raw.iColorSpace = 3;
    CKernelRecorder recorder;
    auto e = exposureOf(rgb8(8, 8, [](int, int) { return 0x808080u; }));
    ASSERT_TRUE(e);
    const auto runs = recorder.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // Block 4 must hold colour-space row 3 and block 3 the sRGB matrix, both compared exactly.
    const float row3[9] = {2.951537f, -1.289412f, -0.473844f, -1.085109f, 1.990857f,
                           0.037203f, 0.085493f,  -0.269496f, 1.091298f};
    const float srgb[9] = {0.412456f, 0.357576f, 0.180438f, 0.212673f, 0.715152f,
                           0.072175f, 0.019334f, 0.119192f, 0.950304f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(runs[0].params.p[4][i], row3[i]);
        EXPECT_EQ(runs[0].params.p[3][i], srgb[i]);
    }
    // The single run's other fields: -1 and 1 in blocks 0 and 2, category -1, and 6-byte source
    // pixels (16-bit RGB).
    EXPECT_EQ(runs[0].params.p[0][0], -1.0f);
    EXPECT_EQ(runs[0].params.p[2][0], 1.0f);
    EXPECT_EQ(runs[0].category, -1);
    EXPECT_EQ(runs[0].srcBpp, 6u);

    // An index outside the table counts as sRGB: no pass.
    settings.values.raw.iColorSpace = 16;
    recorder.Clear();
    ASSERT_TRUE(exposureOf(rgb8(8, 8, [](int, int) { return 0x808080u; })));
    EXPECT_TRUE(recorder.Names().empty());
}

TEST_F(ExposureTest, AlignmentLeavesThePreviewZero)
{
    // With alignment on, the preview buffer stays all zero while the full image is still converted
    // (white gives 65280).
    settings.values.raw.bAlignGroup = true;
    settings.values.raw.bAlignShift = true;
    auto e = exposureOf(rgb8(30, 20, [](int, int) { return 0xFFFFFFu; }));
    ASSERT_TRUE(e);
    for (size_t i = 0; i < e->PreviewPixelCount() * 3; ++i)
        ASSERT_EQ(e->m_pusPreviewBuffer[i], 0);
    EXPECT_EQ(px(*e, 0, 0)[0], 65280);
}

TEST_F(ExposureTest, ProgressMessagesOfTheCorrections)
{
    // White balance and dark-area optimisation each post a progress message, yet together they run
    // a single kernel.
    settings.values.raw.bWhiteBalanceGroup = true;
    settings.values.raw.bOptimizeGroup = true;
    settings.values.raw.bOptimizeDarkColors = true;
    CKernelRecorder recorder;
    ASSERT_TRUE(exposureOf(rgb8(8, 8, [](int, int) { return 0x808080u; }), "/p/img.jpg"));
    EXPECT_TRUE(progress.HasMessage("img.jpg: dunkle Bereiche werden optimiert", 2, 0));
    EXPECT_TRUE(progress.HasMessage("img.jpg: Weißabgleich wird berechnet", 2, 0));
    const auto runs = recorder.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // With dark areas on, that kernel's block 1 starts with 1.0.
    EXPECT_EQ(runs[0].params.p[1][0], 1.0f);
}

// ---- Re-exposure, synthetic, reload -------------------------------------------------------------

TEST_F(ExposureTest, SyntheticWithoutSourceOrPath)
{
    CExposure e;
    // With no master and no file path, Synthetic fails and leaves the record untouched.
    EXPECT_FALSE(e.Synthetic(nullptr, 0.3f));
    EXPECT_EQ(e.m_pusBuffer, nullptr);
    EXPECT_FALSE(e.m_bSynthetic);
}

TEST_F(ExposureTest, SyntheticFromMasterComputesOneBuffer)
{
    auto master = exposureOf(rgb8(20, 10, [](int, int) { return 0x808080u; }));
    ASSERT_TRUE(master);
    CExposure s;
    // An argument of -1 keeps the exposure value at 0.5 and gives pixels within 1 of the master's.
    // A second call with 0.8 on the same record brightens it.
    ASSERT_TRUE(s.Synthetic(master.get(), -1.0f));
    EXPECT_TRUE(s.m_bSynthetic);
    EXPECT_EQ(s.m_fExposureValue, 0.5f);
    EXPECT_EQ(s.m_uiWidth, 20u);
    EXPECT_NEAR(px(s, 3, 3)[0], px(*master, 3, 3)[0], 1); // 0.5 -> 0.5 keeps the image
    ASSERT_TRUE(s.Synthetic(master.get(), 0.8f));
    EXPECT_GT(px(s, 3, 3)[0], px(*master, 3, 3)[0]);
    // The synthetic image is full size, not a preview.
    EXPECT_FALSE(s.m_bSyntheticPreviewMode);
}

TEST_F(ExposureTest, ReloadOfAResizedFileKeepsTheOldImage)
{
    const QString file = path("r.png");
    ASSERT_TRUE(save(rgb8(600, 520, [](int, int) { return 0x203040u; }), FIF_PNG, file));
    FIBITMAP* first = FreeImage_Load(FIF_PNG, QFile::encodeName(file).constData(), 0);
    auto e = exposureOf(first, file);
    ASSERT_TRUE(e);
    // Marks the manual map, to check that a same-size reload keeps it.
    e->m_psMWeightBuffer[0] = 42;

    // Same size: reloads, manual map kept.
    ASSERT_TRUE(save(rgb8(600, 520, [](int, int) { return 0x102030u; }), FIF_PNG, file));
    EXPECT_TRUE(e->Reload());
    EXPECT_EQ(px(*e, 0, 0)[0], 0x1000);
    EXPECT_EQ(e->m_psMWeightBuffer[0], 42);

    // A 640-wide file no longer fits: Reload fails, reports it, and keeps the old 600-wide pixels.
    ASSERT_TRUE(save(rgb8(640, 520, [](int, int) { return 0xFFFFFFu; }), FIF_PNG, file));
    progress.Clear();
    EXPECT_FALSE(e->Reload());
    EXPECT_TRUE(progress.HasMessage("r.png: Die neu geladene Bilddatei hat nicht die passene Auflösung", 1, 2));
    EXPECT_EQ(e->m_uiWidth, 600u);
    EXPECT_EQ(px(*e, 0, 0)[0], 0x1000);

    // Once the file is gone, Reload fails with a message of its own.
    QFile::remove(file);
    progress.Clear();
    EXPECT_FALSE(e->Reload());
    EXPECT_TRUE(progress.HasMessage("r.png: Die Bilddatei konnte nicht neu geladen werden", 1, 2));
}

// ---- Rescaling -----------------------------------------------------------------------------------

TEST_F(ExposureTest, RescaleKeepsBoundsAndMapsTheMethod)
{
    struct Case {
        int w, h;
        double percent;
        int ew, eh;
    };
    // Width, height, percent and expected size for each case. Three rows differ from the plain
    // percent (300 x 200 at 100 % grows to 750 x 500), so the rescale applies bounds of its own
    // besides the percent.
    for (Case c : {Case{300, 200, 100, 750, 500}, Case{4000, 3000, 25, 2000, 1500}, Case{1000, 800, 100, 1000, 800},
                   Case{2000, 1000, 50, 1400, 700}}) {
        SCOPED_TRACE(c.w);
        FIBITMAP* b = FreeImage_Allocate(c.w, c.h, 24);
        // A comment tag on the source shows that metadata is carried over to the rescaled bitmap.
        FITAG* tag = FreeImage_CreateTag();
        FreeImage_SetTagKey(tag, "Comment");
        FreeImage_SetTagType(tag, FIDT_ASCII);
        FreeImage_SetTagLength(tag, 3);
        FreeImage_SetTagCount(tag, 3);
        FreeImage_SetTagValue(tag, "hi");
        FreeImage_SetMetadata(FIMD_COMMENTS, b, "Comment", tag);
        FreeImage_DeleteTag(tag);
        FIBITMAP* r = RescaleFreeImage(b, -1.0f, c.percent, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(int(FreeImage_GetWidth(r)), c.ew);
        EXPECT_EQ(int(FreeImage_GetHeight(r)), c.eh);
        EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, r), 1u);
        FreeImage_Unload(r);
    }
    EXPECT_EQ(RescaleFreeImage(nullptr, -1.0f, 100, 4), nullptr);
    EXPECT_EQ(RescaleFilterOfMethod(9), FILTER_BILINEAR);
    EXPECT_EQ(RescaleFilterOfMethod(4), FILTER_CATMULLROM);
    EXPECT_EQ(RescaleFilterOfMethod(0), FILTER_BOX);
    EXPECT_EQ(RescaleFilterOfMethod(5), FILTER_LANCZOS3);

    // The settings seam gives the percent.
    settings.values.raw.dScalePercent = 25;
    // 25 % of 4000 x 3000 comes out 2000 wide, the same bounded width as the 25 % row above.
    FIBITMAP* big = FreeImage_Allocate(4000, 3000, 24);
    FIBITMAP* r = RescaleFreeImage(big, -1.0f);
    EXPECT_EQ(FreeImage_GetWidth(r), 2000u);
    FreeImage_Unload(r);
}

namespace {

// Written by markingPrePass: how often it ran, and the first denoise parameter it was given.
int g_prePassRuns = 0;
float g_prePassDenoise = 0.0f;

// Replaces the combined pre-pass. It counts the call, keeps p[0][0] and writes 1234 into every
// destination sample, so its output can be recognised.
int markingPrePass(int sizex, int sizey, ushort* src, ushort* dst, int srcBpp, int dstBpp, MP_Params* params)
{
    ++g_prePassRuns;
    g_prePassDenoise = params->p[0][0];
    for (size_t i = 0; i < size_t(sizex) * sizey * 3; ++i)
        dst[i] = 1234;
    return 0;
}

// A one-entry driver table that routes the pre-pass kernel name to markingPrePass.
const MP_DriverEntry kPrePass[] = {{"MP_calcPixelCombinedPrePass", markingPrePass}};
const MP_DriverTable kPrePassTable = MP_driverTable(kPrePass);

} // namespace

TEST_F(ExposureTest, PrePassRunsThroughTheDispatcherOnTheFullBuffer)
{
    settings.values.raw.bDenoiseGroup = true; // quality normal: folded into the pre-pass
    settings.values.raw.bDenoiseDarkImages = false;
    g_prePassRuns = 0;
    // Installs the table only around the load and puts the previous one back straight after, so
    // later tests dispatch as usual.
    const MP_DriverTable* previous = MP_SetTestDriverTable(&kPrePassTable);
    auto e = exposureOf(rgb8(30, 20, [](int, int) { return 0x808080u; }));
    MP_SetTestDriverTable(previous);
    ASSERT_TRUE(e);
    EXPECT_EQ(g_prePassRuns, 1);
    // The denoise strength passed in: (24 / 99) ^ 0.5, about 0.4924.
    EXPECT_FLOAT_EQ(g_prePassDenoise, std::pow(24.0f / 99.0f, 0.5f));
    // The bottom-right sample holds 1234, so the pass covered the whole 30 x 20 image.
    EXPECT_EQ(px(*e, 29, 19)[2], 1234);
    EXPECT_EQ(e->m_pusPreviewBuffer[0], 1234); // the preview is made after the pass
    EXPECT_EQ(MP_UI_GetPanoramaMode(), 0);
}
