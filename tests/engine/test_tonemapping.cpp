/*
 * Checks the engine's tone-mapping operators from the smallest pieces up: the radius and step
 * rule, the light-compression table, the per-pixel tail formulas, the spatial weight prepass, the
 * window walkers and chunk steps, and then the kernels run by name through OpenCLManager's
 * dispatcher. walkers() fetches the walker of each instruction set the processor has, and each is
 * compared bit for bit with a literal scalar walk written here, so a change in summation order
 * fails. The Tonemapping fixture resets the UI start values before each test, block() turns
 * catalogue defaults into a parameter block, and run() and output() pass RGB48 pictures to the
 * dispatcher. The tests change global state in place (instruction-set limit, thread count,
 * panorama mode, shared tables), so the order of calls within a test matters.
 */
#include "enginefixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Scale from a 16-bit value to 0..1. The reference expressions compared with ASSERT_EQ below use
// exactly this product, for example 32768 * k for mid grey, so they round the same way every time.
constexpr float k = 1.0f / 65535.0f;

// The ten kernels that every dispatcher test loops over. Only
// SampleListWalkKeepsTheRecordedBitsOnEveryThreadCount skips one of them, MP_calcPixelTMmeandiff,
// because it walks colour planes instead of the luminance plane.
const char* const kKernels[] = {"MP_calcPixelTMfattal",      "MP_calcPixelTMmeanlog",   "MP_calcPixelTMmeanexp",
                                "MP_calcPixelTMsigmoid",     "MP_calcPixelTMmeandiff",  "MP_calcPixelTMmeanlin",
                                "MP_calcPixelTMgradlum",     "MP_calcPixelTMconstgradlum",
                                "MP_calcPixelTMlummeangrad", "MP_calcPixelTMintense"};

// Catalogue defaults ("Radius", "Intensität", "Lichtkompression",
// "Makrodetail", "Mikrodetail"); TMintense has no catalogue entry.
struct Defaults {
    // Matched against the requested name by string equality in block().
    const char* kernel;
    // The five slider values, written in order to slots p[0][0] .. p[4][0] of the block.
    float v[5];
};
// A kernel that is not listed here gets zeros in slots 0..4, because block() value-initialises the
// block. MP_calcPixelTMgradpowlum, which ChiuAndGradpowlum and SampleListWalk use, is one such
// kernel.
const Defaults kDefaults[] = {
    {"MP_calcPixelTMfattal", {0.5f, 0.65f, 0.25f, 0.5f, 0.0f}},
    {"MP_calcPixelTMmeanlog", {0.5f, 0.701f, 0.25f, 0.5f, 0.0f}},
    {"MP_calcPixelTMmeanexp", {0.5f, 0.701f, 0.25f, 0.5f, 0.0f}},
    {"MP_calcPixelTMsigmoid", {0.5f, 0.701f, 0.25f, 0.4f, 0.0f}},
    {"MP_calcPixelTMmeandiff", {0.5f, 0.701f, 0.25f, 0.6f, 0.1f}},
    {"MP_calcPixelTMmeanlin", {0.5f, 0.701f, 0.25f, 0.25f, 0.0f}},
    {"MP_calcPixelTMgradlum", {0.5f, 0.601f, 0.25f, 0.5f, 0.0f}},
    {"MP_calcPixelTMconstgradlum", {0.5f, 0.601f, 0.25f, 0.5f, 0.0f}},
    {"MP_calcPixelTMlummeangrad", {0.5f, 0.401f, 0.25f, 0.5f, 0.0f}},
    {"MP_calcPixelTMintense", {0.5f, 0.5f, 0.25f, 0.5f, 0.0f}},
};

// A deterministic textured RGB48 picture.
std::vector<uint16_t> texture(int w, int h, uint32_t seed)
{
    // Three interleaved 16-bit channels per pixel, row-major.
    std::vector<uint16_t> img(static_cast<size_t>(w) * h * 3);
    // Red is a horizontal ramp, green a vertical ramp and blue pseudo-random, so neighbouring
    // windows differ in both luminance and colour.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A linear congruential step for each pixel. The seed is a by-value parameter, so the
            // same seed always gives the same picture.
            seed = seed * 1664525u + 1013904223u;
            const size_t i = (static_cast<size_t>(y) * w + x) * 3;
            // The ramp runs from 0 at x = 0 to 65535 at x = w - 1. For w = 37 and x = 18 it is
            // 1179630 / 36 = 32767 after integer division. A width of 1 divides by 1, which leaves
            // red at 0.
            img[i] = static_cast<uint16_t>((x * 65535) / (w > 1 ? w - 1 : 1));
            img[i + 1] = static_cast<uint16_t>((y * 65535) / (h > 1 ? h - 1 : 1));
            // The top 16 bits of the 32-bit state.
            img[i + 2] = static_cast<uint16_t>(seed >> 16);
        }
    return img;
}

// Fixture for every dispatcher and driver test in this file. It also gives static helpers to the
// parameterised WindowWalk fixture, which derives from it.
class Tonemapping : public EngineTest {
protected:
    // Runs before every test, so a quality or exponent changed by one test does not carry over
    // into the next.
    void SetUp() override
    {
        // The base fixture's set-up runs first; the values set below then override whatever it
        // leaves.
        EngineTest::SetUp();
        // The engine's start values.
        MP_UI_SetKernelSampleRate(0.8f);
        // 0.5 is the start quality. RowsBeyondTheDispatchersRadiusAreFilled and
        // WidestWindowSamplesColumn501 raise it to 0.7 or 1.0 to move the dispatcher's radius.
        MP_UI_SetCalculationQuality(0.5f);
        // block() reads this exponent back through MP_UI_GetKernelExponent, so it has to be set
        // before any block is built.
        MP_UI_SetKernelExponent(4.0f);
        MP_UI_SetShowExexcuteKernelOutput(0);
    }

    // Value-initialised first, so every field not set here, including unit_kernel_multiplier,
    // cpu_loopstep_mulitplier and the lx row table, starts at zero.
    static MP_Params block(const char* kernel, float previewScale = 1.0f)
    {
        MP_Params p{};
        // With loopstep 1 the step comes from the radius alone. The RadiusAndStep rows show that
        // loopstep 3 at the smallest radius gives step 3.
        p.loopstep = 1;
        p.previewscalingfactor = previewScale;
        // Copied from the UI state (4.0 after SetUp), not hard-coded.
        p.kernel_exponent = MP_UI_GetKernelExponent();
        // Taken from the current UI conversion, so a call to MP_UI_SetLuminanzConv reaches every
        // block built after it.
        MP_UI_GetLuminanzConvRGB(&p.lumr, &p.lumg, &p.lumb);
        // Linear search by name. A kernel with no entry keeps slots 0..4 at zero.
        for (const Defaults& d : kDefaults)
            if (std::string(d.kernel) == kernel)
                for (int s = 0; s < 5; ++s)
                    p.p[s][0] = d.v[s];
        // "Maskierung" at its default: the effect everywhere.
        for (int i = 0; i < 6; ++i) {
            // Slot 5 holds six interleaved (x, y) knots: x = 0, 0.2, .. 1.0, each with y = 1.
            p.p[5][2 * i] = 0.2f * static_cast<float>(i);
            p.p[5][2 * i + 1] = 1.0f;
        }
        // Slot 6 holds blend mode 0 and opacity 100. BlendOpacityOrGeometry... sets mode 2
        // (darken) and opacity 50 here.
        p.p[6][0] = 0.0f;
        p.p[6][1] = 100.0f;
        return p;
    }

    // The two 6s are the bytes per pixel of source and destination (MeandiffWrites... passes 4 for
    // a narrower destination). Category -1 posts no progress; ProgressAfterEveryChunk passes 3 to
    // receive messages. p is passed by pointer, and the tests read back what the dispatcher wrote
    // into it, such as the held radius and the lx rows.
    static int run(const char* kernel, std::vector<uint16_t>& src, std::vector<uint16_t>& dst, int w, int h,
                   MP_Params& p, int category = -1)
    {
        return OpenCLManager::getInstance()->executeKernel(kernel, w, h, reinterpret_cast<float*>(src.data()),
                                                           reinterpret_cast<float*>(dst.data()), 6, 6, &p, category,
                                                           0.0f, 1.0f, true, true);
    }

    // Copies the source and takes the block by value, so one block can be reused for several runs
    // and the caller's picture is never changed.
    static std::vector<uint16_t> output(const char* kernel, const std::vector<uint16_t>& src, int w, int h,
                                        MP_Params p, int* result = nullptr)
    {
        // The destination starts at 7 in every element, so any element the kernel does not write
        // keeps that value.
        std::vector<uint16_t> in = src, out(src.size(), 7);
        const int r = run(kernel, in, out, w, h, p);
        // The result is optional; callers that leave it null only look at the pixels.
        if (result)
            *result = r;
        return out;
    }
};

// ---- Radius, step and the light-compression pieces --------------------------------------

TEST_F(Tonemapping, RadiusAndStep)
{
    // One row: the inputs of MP_calcTMRadius and the radius and step it should return.
    struct Case {
        float fraction, preview, quality;
        int loopstep;
        int r, step;
    };
    const float nan = std::nanf("");
    // In these rows the unrounded radius is u = int(500 * fraction * preview * quality), capped at
    // 500. The step is 1 + u / 14, and r is u rounded down to a multiple of the step. For example,
    // u = 31 gives step 3 and r = 30.
    const Case cases[] = {
        {0.5f, 1.0f, 0.5f, 1, 117, 9},  // the defaults: u = 125, step 1 + 125/14
        {0.0f, 1.0f, 0.5f, 1, 1, 1},    // "Radius" at its minimum
        {0.0f, 1.0f, 0.5f, 3, 1, 3},    // step = loopstep
        {1.0f, 1.0f, 1.0f, 1, 468, 36}, // u = 500: step 36, 500 - 500 mod 36
        {0.5f, 0.25f, 0.5f, 1, 30, 3},  // u = 31
        {0.02f, 1.0f, 0.5f, 1, 5, 1},   // u = 5
        {nan, 1.0f, 0.5f, 1, 1, 1},     // an undefined fraction is no radius
        {7.0f, 1.0f, 1.0f, 1, 468, 36}, // never beyond the window tables
    };
    for (const Case& c : cases) {
        MP_Params p{};
        p.p[0][0] = c.fraction;
        p.previewscalingfactor = c.preview;
        p.unit_kernel_multiplier = c.quality;
        p.loopstep = c.loopstep;
        // The divisor 14 in step = 1 + u / 14 used in the rows above.
        p.cpu_loopstep_mulitplier = 14.0f;
        int r = 0, step = 0;
        // Both results are written through the pointers; neither depends on the value it had
        // before the call.
        MP_calcTMRadius(&p, &r, &step);
        EXPECT_EQ(r, c.r) << c.fraction << " " << c.preview << " " << c.quality;
        EXPECT_EQ(step, c.step) << c.fraction;
    }
}

TEST_F(Tonemapping, LightCompression)
{
    // licomp 0: only luminances above 0.99, with exponent 1.001.
    MP_Pre_calcPixelLItable(0.0f);
    // The last entry is 1 for any exponent, because 65535 * k is 1.
    EXPECT_EQ(MP_litemp_table[65535], 1.0f);
    EXPECT_EQ(MP_litemp_table[32768], std::pow(32768.0f * k, 1.001f));
    const MP_float3 c{0.9f, 0.5f, 0.2f};
    // Luminance 0.98 is below the 0.99 edge at licomp 0, so the colour comes back unchanged.
    MP_float3 out = MP_calcTMtonecompressionfromtable(c, 0.98f, 0.0f);
    EXPECT_EQ(out.x, c.x);
    EXPECT_EQ(out.z, c.z);
    // Luminance 0.995: s = (0.995 - 0.99) / 0.01 = 0.5.
    const float s = (0.995f - (1.0f - 0.01f)) / 0.01f;
    EXPECT_NEAR(s, 0.5f, 1e-4f);
    // At luminance 0.995 the mix weight is s = 0.5: half the colour and half its table value.
    out = MP_calcTMtonecompressionfromtable(c, 0.995f, 0.0f);
    // The table is indexed by truncating channel * 65535. Green 0.5 reads entry 32767, not 32768.
    const float lit = MP_litemp_table[static_cast<int>(c.y * 65535.0f)];
    // Exact equality: the engine must form the mix as (1 - s) * c + s * table, in that form.
    EXPECT_EQ(out.y, (1.0f - s) * c.y + s * lit);
    EXPECT_NEAR(lit, std::pow(c.y, 1.001f), 1e-4f);

    // licomp 1: every pixel mixed toward c^2 by its own luminance.
    MP_Pre_calcPixelLItable(1.0f);
    // At licomp 1 the table holds squares: entry 32768 is (32768 * k)^2.
    EXPECT_EQ(MP_litemp_table[32768], std::pow(32768.0f * k, 2.0f));
    // At luminance 0.3 every channel moves 30 % of the way toward its square. Red 0.9 gives 0.7 *
    // 0.9 + 0.3 * 0.81 = 0.873.
    out = MP_calcTMtonecompressionfromtable(c, 0.3f, 1.0f);
    const float sq = MP_litemp_table[static_cast<int>(c.x * 65535.0f)];
    EXPECT_NEAR(out.x, 0.7f * c.x + 0.3f * sq, 1e-6f);
    // The table-free form agrees only to 1e-4, because the table index truncates the channel.
    const MP_float3 direct = MP_calcTMtonecompression(c, 0.3f, 1.0f);
    EXPECT_NEAR(direct.x, out.x, 1e-4f);
    EXPECT_NEAR(direct.y, out.y, 1e-4f);
}

// The tail after the gain: damping, detail and dark compression, blended by the luminance of the
// uncompressed pixel.
TEST_F(Tonemapping, TailDampingDetailAndDarkCompression)
{
    const MP_float3 lum{0.3333f, 0.3334f, 0.3333f};
    const MP_float3 c0b{0.4f, 0.3f, 0.2f};
    const MP_float3 ce{0.8f, 0.5f, 0.1f};

    // Luminance 0 or 1: t6 = 1, the light-compressed colour comes back.
    for (float lum0 : {0.0f, 1.0f}) {
        // At luminance 0 or 1 the blend weight t6 is 1, so the light-compressed colour c0b comes
        // back exactly, whatever the detail and damping.
        const MP_float3 out = MP_calcTMdampdetdark(c0b, ce, lum, 0.8f, 0.05f, 1.0f, 0.5f, lum0);
        EXPECT_EQ(out.x, c0b.x);
        EXPECT_EQ(out.y, c0b.y);
        EXPECT_EQ(out.z, c0b.z);
    }
    // Luminance 0.5: t6 = 0; detail 0: H = 1, the damped colour alone.
    const MP_float3 damped = MP_calcTMdampbrightness(c0b, ce, lum, 0.8f);
    MP_float3 out = MP_calcTMdampdetdark(c0b, ce, lum, 0.8f, 0.05f, 0.0f, 0.7f, 0.5f);
    EXPECT_NEAR(out.x, damped.x, 1e-6f);
    EXPECT_NEAR(out.y, damped.y, 1e-6f);
    // Detail 1, micro detail 0: the damped colour times 1 + 1.3 lumdet.
    out = MP_calcTMdampdetdark(c0b, ce, lum, 0.8f, 0.05f, 1.0f, 0.0f, 0.5f);
    EXPECT_NEAR(out.x, damped.x * (1.0f + 1.3f * 0.05f), 1e-6f);
    EXPECT_NEAR(out.z, damped.z * (1.0f + 1.3f * 0.05f), 1e-6f);
    // The same factor through MP_calcTMdetail alone, so the combined function is detail applied
    // after damping.
    const MP_float3 detailed = MP_calcTMdetail(damped, 0.05f, 1.0f, 0.0f);
    EXPECT_NEAR(detailed.y, out.y, 1e-6f);
    // Dark compression alone: v = 1 - ((0.5 - lum0) * 2)^6.
    const MP_float3 dark = MP_calcTMdarkcompression(c0b, ce, 0.25f);
    const float v = 1.0f - std::pow(0.5f, 6.0f);
    EXPECT_NEAR(dark.x, c0b.x * (1.0f - v) + ce.x * v, 1e-6f);

    // A black gained colour stays finite and black, whatever the detail.
    const MP_float3 black{0.0f, 0.0f, 0.0f};
    // Black inputs must give exact zeros, not NaN from a division by a zero luminance, for every
    // micro-detail value.
    for (float micro : {0.0f, 0.5f, 1.0f}) {
        out = MP_calcTMdampdetdark(black, black, lum, 0.9f, 0.2f, 1.0f, micro, 0.0f);
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(out.y, 0.0f);
        out = MP_calcTMdampdetdark(black, black, lum, 0.9f, 0.2f, 1.0f, micro, 0.3f);
        EXPECT_EQ(out.z, 0.0f);
        const MP_float3 d = MP_calcTMdetail(black, 0.2f, 1.0f, micro);
        EXPECT_EQ(d.x, 0.0f);
    }
}

// ---- The weight prepass ------------------------------------------------------------------

TEST_F(Tonemapping, WeightPrepassFillsEveryRowAndTheWidestColumns)
{
    // Run once with one thread and once with eight, so the split of rows into tasks cannot change
    // which cells are written.
    for (int threads : {1, 8}) {
        MP_UI_SetIdealThreadCount(threads);
        // -1 marks the cells the pass leaves untouched; every written weight differs from it.
        std::fill(std::begin(localexp), std::end(localexp), -1.0f);
        // r = 1: with eight tasks several are empty; rows -1, 0, 1 all filled.
        MP_runWindowWeightsPass(1, 32767.5f, nullptr);
        for (int ky = -1; ky <= 1; ++ky)
            for (int kx = -1; kx <= 1; ++kx)
                EXPECT_EQ(MP_localexpAt(kx, ky), MP_exp_table[std::min(65535, int(float(kx * kx + ky * ky) * 32767.5f))])
                    << threads << " " << kx << " " << ky;
        // Cells outside the radius-1 square keep the -1 marker.
        EXPECT_EQ(MP_localexpAt(2, 0), -1.0f);
        EXPECT_EQ(MP_localexpAt(0, 2), -1.0f);
    }

    // Rows whose half-width exceeds r get their columns up to it: the
    // widest row of a radius-500 window reaches 501.
    MP_Params p{};
    for (int ky = -500; ky <= 500; ++ky)
        p.lx[500 + ky] = 1;
    p.lx[500] = 501;
    p.lx[500 + 7] = 9;
    // A = 1/9 keeps the indices small: (3, 2) has a squared distance of 13 and reads entry int(13
    // / 9) = 1.
    const float A = 1.0f / 9.0f;
    // With r = 3 only rows -3..3 are written, but the centre row goes out to its own half-width
    // 501.
    MP_runWindowWeightsPass(3, A, &p); // rows beyond r stay as they were
    // 501^2 / 9 = 27889, well below the 65535 cap.
    EXPECT_EQ(MP_localexpAt(501, 0), MP_exp_table[std::min(65535, int(float(501 * 501) * A))]);
    EXPECT_EQ(MP_localexpAt(-501, 0), MP_localexpAt(501, 0));
    EXPECT_EQ(MP_localexpAt(3, 2), MP_exp_table[int(13.0f * A)]);
    // Row 7 lies beyond r = 3 and stays at -1, even though lx gives it half-width 9.
    EXPECT_EQ(MP_localexpAt(9, 7), -1.0f);
    // r = 500 with A = 65535 / 500000: the corner (-500, -500) has a squared distance of 500000
    // and reads exactly entry 65535.
    MP_runWindowWeightsPass(500, 65535.0f / (500.0f * 1000.0f), &p);
    EXPECT_EQ(MP_localexpAt(-501, 0), MP_exp_table[int(float(501 * 501) * (65535.0f / 500000.0f))]);
    EXPECT_EQ(MP_localexpAt(-500, -500), MP_exp_table[65535]);
}

// ---- The window walk ---------------------------------------------------------------------

// The frame's window walk of one pixel, literally: rows from y1, columns from
// x1 found by stepping (wrapped around for panoramas); `visit` gets the
// offsets kx, ky and the index of the pixel read.
template <typename Visit>
void walkWindow(int w, int h, int x, int y, int r, int step, bool panorama, const std::vector<int>& hw, Visit visit)
{
    // Rows start at -r and are clamped to the image below.
    int y1 = -r;
    // In panorama mode only columns wrap. Rows start at image row 0 without keeping the step
    // lattice. Otherwise the lattice from -r is kept: for r = 9, step 3 and y = 2, y1 steps -9,
    // -6, -3 to 0.
    if (panorama)
        y1 = y < r ? -y : -r;
    else
        while (y + y1 < 0)
            y1 += step;
    // The bottom limit is not aligned to the step; the loop stops at the last lattice row that is
    // not past it.
    const int y2 = std::min(r, h - 1 - y);
    for (int ky = y1; ky <= y2; ky += step) {
        // hw is indexed from the top window row, so row ky reads hw[ky + r].
        const int hh = hw[ky + r];
        int x1 = -hh, x2 = hh;
        // Outside panorama mode columns are handled like rows: stepped right from -hh until
        // inside, and clamped to the right edge.
        if (!panorama) {
            while (x + x1 < 0)
                x1 += step;
            x2 = std::min(hh, w - 1 - x);
        }
        for (int kx = x1; kx <= x2; kx += step) {
            // Wraps negative columns as well. For w = 13, x = 0 and kx = -501: C++ gives -501 % 13
            // = -7, and -7 + 13 = 6.
            const int col = panorama ? ((x + kx) % w + w) % w : x + kx;
            // The index into one plane of w * h values, without padding.
            visit(kx, ky, static_cast<size_t>(y + ky) * w + col);
        }
    }
}

// The sums of the luminance walk, the tables indexed by the luminance difference.
struct Sums {
    // lumd is the weight total, mean the weighted luminance, dist the weighted absolute or signed
    // difference, and det the weighted signed root.
    float lumd = 0, mean = 0, dist = 0, det = 0;
};
Sums literalWalk(const std::vector<uint16_t>& lum, int w, int h, int x, int y, int K, int r, int step, bool panorama,
                 const std::vector<int>& hw, unsigned sums)
{
    Sums s;
    walkWindow(w, h, x, y, r, step, panorama, hw, [&](int kx, int ky, size_t at) {
        // L1 is the neighbour's 16-bit luminance.
        const int L1 = lum[at];
        // d is centre minus neighbour. The range weight depends only on its magnitude.
        const int d = K - L1;
        const int a = std::abs(d);
        // The weight is the spatial factor from the prepass times the range factor 1 / (a k +
        // 0.001), which WindowWalk::SetUp puts in MP_temp_table.
        const float wgt = MP_localexpAt(kx, ky) * MP_temp_table[a];
        s.lumd += wgt;
        // Each optional sum depends on its own bit. Both distance bits add into the same dist
        // field.
        if (sums & mp_tm::kSumMean)
            s.mean += static_cast<float>(L1) * wgt;
        if (sums & mp_tm::kSumAbs)
            s.dist += static_cast<float>(a) * wgt;
        if (sums & mp_tm::kSumSigned)
            s.dist += static_cast<float>(d) * wgt;
        // Keeps the sign of d on the root term, so brighter and darker neighbours offset each
        // other.
        s.det += (d >= 0 ? MP_temp2_table[a] : -MP_temp2_table[a]) * wgt;
    });
    // The additions follow walkWindow's row-then-column order, and the exact-equality checks
    // depend on that order.
    return s;
}

// maxHalf is the largest random row half-width. It may exceed both r and the width, as in the rows
// with 501.
struct WalkCase {
    // w and h give the picture size, r the window radius and step the lattice spacing.
    int w, h, r, step, maxHalf;
    bool panorama;
};

// Random half-widths 0..maxHalf for the window rows -r..r, also stored in the
// block's row table the weight prepass reads.
template <typename Random>
std::vector<int> randomHalfWidths(const WalkCase& c, Random& rnd, MP_Params& p)
{
    // One half-width for each window row -r..r.
    std::vector<int> hw(2 * c.r + 1);
    for (int ky = -c.r; ky <= c.r; ++ky) {
        // Uniform in 0..maxHalf, so some rows have width 0 and some are wider than the picture.
        hw[ky + c.r] = static_cast<int>(rnd() % static_cast<unsigned>(c.maxHalf + 1));
        // The same values go into the block, because MP_runWindowWeightsPass reads half-widths
        // from lx[500 + ky]; this assumes r <= 500.
        p.lx[500 + ky] = static_cast<short>(hw[ky + c.r]);
    }
    return hw;
}

// The walkers of every set this processor has (portable, AVX2, AVX-512), as
// get() gives them with that set the widest allowed.
template <class Get> auto walkers(Get get)
{
    // The result holds whatever get() returns, a function pointer or a pointer to a steps table.
    std::vector<decltype(get())> fns;
    // From narrowest to widest. A set the processor lacks is skipped, so the vector has one to
    // three entries.
    for (MP_InstructionSet set : {MP_InstructionSet::Portable, MP_InstructionSet::Avx2, MP_InstructionSet::Avx512})
        if (MP_processorInstructionSet() >= set) {
            // get() has to run while the limit is in force to return that set's function.
            MP_SetInstructionSetLimit(set);
            fns.push_back(get());
        }
    // Leaves the limit at Avx512, the widest, so later calls select as if no limit had been set.
    MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
    return fns;
}

// Every chunk of a w x h picture with random centre luminances K:
// visit(y, x0, n, K) for each (the entries of K from n on are 0).
template <typename Random, typename Visit>
void forEachChunk(int w, int h, Random& rnd, Visit visit)
{
    for (int y = 0; y < h; ++y)
        for (int x0 = 0; x0 < w; x0 += mp_tm::kChunk) {
            // The last chunk of a row is partial, with n = w - x0 lanes.
            const int n = std::min(mp_tm::kChunk, w - x0);
            // Zero-filled so that lanes from n on get defined values; walkers must not count them.
            int K[mp_tm::kChunk] = {};
            for (int i = 0; i < n; ++i)
                K[i] = static_cast<int>(rnd() & 0xFFFF);
            visit(y, x0, n, K);
            // Stops walking the picture after the first fatal failure, so one mismatch does not
            // repeat on every later chunk.
            if (::testing::Test::HasFatalFailure())
                return;
        }
}

class WindowWalk : public Tonemapping, public ::testing::WithParamInterface<WalkCase> {
protected:
    void SetUp() override
    {
        // The tables are filled here by formula; the engine's prepasses do not run in these walker
        // tests.
        Tonemapping::SetUp();
        // The tables as the prepasses define them.
        for (int i = 0; i < 65536; ++i) {
            // The range weight 1 / (a k + 0.001) runs from 1000 at a = 0 to about 0.999 at a =
            // 65535.
            MP_temp_table[i] = 1.0f / (static_cast<float>(i) * k + 0.001f);
            // The root of the normalised difference, sqrt(a k), used for the det sum.
            MP_temp2_table[i] = std::sqrt(static_cast<float>(i) * k);
        }
    }
};

TEST_P(WindowWalk, EveryLaneSumsItsOwnWindowInSampleOrder)
{
    const WalkCase c = GetParam();
    // A seed that depends on the case, so each size gets its own pseudo-random data.
    uint32_t seed = 99u + static_cast<uint32_t>(c.w * 31 + c.h);
    // 24-bit draws from a linear congruential step. The lambda captures seed by reference, so
    // every call advances it.
    auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };

    MP_Params p{};
    // The same half-widths drive the literal walk, the walkers (through hw) and the prepass
    // (through p.lx).
    const std::vector<int> hw = randomHalfWidths(c, rnd, p);
    // A = 65535 / (2 r^2), so the window corner at a squared distance of 2 r^2 reads entry 65535.
    // For r = 5 that is 65535 / 50 = 1310.7.
    MP_runWindowWeightsPass(c.r, 65535.0f / (float(c.r) * (2.0f * float(c.r))), &p);

    // The plane with its pads: wrapped columns in panorama mode, garbage
    // otherwise (a walker must never count it).
    std::vector<uint16_t> lum(static_cast<size_t>(c.w) * c.h);
    for (auto& v : lum)
        v = static_cast<uint16_t>(rnd());
    // The walkers may read up to maxHalf columns beyond a lane, plus the rest of a chunk, on
    // either side.
    const int pad = c.maxHalf + mp_tm::kChunk;
    // The row stride includes the pads on both sides.
    const ptrdiff_t stride = c.w + 2 * pad;
    std::vector<uint16_t> padded(static_cast<size_t>(stride) * c.h);
    // Panorama pads repeat the row wrapped; other pads hold random values, so a walker that reads
    // them produces wrong sums.
    for (int y = 0; y < c.h; ++y)
        for (int i = -pad; i < c.w + pad; ++i)
            padded[y * stride + pad + i] = (i >= 0 && i < c.w) ? lum[y * c.w + i]
                                           : c.panorama ? lum[y * c.w + ((i % c.w) + c.w) % c.w]
                                                        : static_cast<uint16_t>(rnd());
    // The plane pointer starts past the left pad, at column 0 of row 0.
    const mp_tm::Window rows{padded.data() + pad, stride, pad, c.w, c.h, c.r, c.step, c.panorama, hw.data()};
    // The same window with its sample list: the lanes whose window lies
    // inside the image (all of them in panorama mode) walk the list.
    mp_tm::Window listed = rows;
    mp_tm::WindowSamples list;
    // Succeeds here because these planes are small enough for 32-bit sample offsets.
    ASSERT_TRUE(mp_tm::attachSamples(listed, list));

    auto check = [&](mp_tm::StatsFn fn, const mp_tm::Window& win, unsigned sums) {
        forEachChunk(c.w, c.h, rnd, [&](int y, int x0, int n, const int* K) {
            mp_tm::Stats st;
            // One call fills the statistics of all n lanes.
            fn(win, y, x0, n, K, st);
            for (int i = 0; i < n; ++i) {
                // Exact float equality with the literal walk. Because float addition is not
                // associative, the walker must add the samples in the same order.
                const Sums ref = literalWalk(lum, c.w, c.h, x0 + i, y, K[i], c.r, c.step, c.panorama, hw, sums);
                ASSERT_EQ(st.lumd[i], ref.lumd) << "x " << x0 + i << " y " << y << " sums " << sums;
                ASSERT_EQ(st.det[i], ref.det) << "x " << x0 + i << " y " << y;
                if (sums & mp_tm::kSumMean) {
                    ASSERT_EQ(st.mean[i], ref.mean) << "x " << x0 + i << " y " << y;
                }
                if (sums & (mp_tm::kSumAbs | mp_tm::kSumSigned)) {
                    ASSERT_EQ(st.dist[i], ref.dist) << "x " << x0 + i << " y " << y;
                }
            }
        });
    };
    // Five masks of the optional sums. Every mask runs on every available instruction set, over
    // both the row-by-row window and the listed one.
    for (unsigned sums : {0u, 1u, 3u, 4u, 5u})
        for (mp_tm::StatsFn fn : walkers([sums] { return mp_tm::statsFunction(sums); })) {
            {
                SCOPED_TRACE("row by row");
                // ASSERT_NO_FATAL_FAILURE ends the test when a fatal assertion fires inside the
                // nested lambdas.
                ASSERT_NO_FATAL_FAILURE(check(fn, rows, sums));
            }
            SCOPED_TRACE("sample list");
            ASSERT_NO_FATAL_FAILURE(check(fn, listed, sums));
        }
}

// The list holds each sample's place as a 32-bit offset from the pixel: a
// window whose farthest row lies beyond that (a very wide plane) gets no
// list, and the walkers walk it row by row.
TEST(WindowSamples, WindowsBeyondThirtyTwoBitOffsetsGetNoList)
{
    // Every row has half-width 501, so the widest offset is 500 rows plus 501 columns.
    std::vector<int> hw(2 * 500 + 1, 501);
    // The two strides lie on either side of the limit. 500 * 4294000 + 501 = 2147000501 fits
    // INT32_MAX; 500 * 4295000 + 501 = 2147500501 does not.
    for (ptrdiff_t stride : {ptrdiff_t{4294000}, ptrdiff_t{4295000}}) {
        // A null plane pointer: building the list uses only the window's geometry, not its pixels.
        mp_tm::Window win{nullptr, stride, 600, 1000, 1001, 500, 1, false, hw.data()};
        mp_tm::WindowSamples list;
        // The same test on the farthest offset that decides between list and row-by-row walk.
        const bool fits = 500 * stride + 501 <= INT32_MAX;
        EXPECT_EQ(mp_tm::attachSamples(win, list), fits) << stride;
        // On failure both list pointers stay null, and the walkers then walk row by row.
        EXPECT_EQ(win.samples != nullptr, fits) << stride;
        EXPECT_EQ(win.rowStart != nullptr, fits) << stride;
        if (fits) {
            // 1002 entries, one more than the 1001 window rows.
            ASSERT_EQ(list.rowStart.size(), 1002u);
            // The last entry is the total: 1001 rows of 1003 columns (-501..501).
            EXPECT_EQ(list.rowStart.back(), 1001 * 1003);
            // The samples run from the top-left corner to the bottom-right one.
            EXPECT_EQ(list.samples.front().offset, -500 * stride - 501);
            EXPECT_EQ(list.samples.back().offset, 500 * stride + 501);
        }
    }
}

// TMmeandiff's walk over the RGB source, literally: 14-bit luminance per
// sample, MP_sqrt_table for the root, colour sums starting at 0.01.
struct ColourSums {
    // Only the colour sums start at 0.01, as in the walker; the other sums start at 0.
    float lumd = 0, mean = 0, det = 0, red = 0.01f, green = 0.01f, blue = 0.01f;
};
ColourSums literalColourWalk(const std::vector<uint16_t>& img, int w, int h, int x, int y, int K, int r, int step,
                             bool panorama, const std::vector<int>& hw, int wr, int wg, int wb)
{
    ColourSums s;
    walkWindow(w, h, x, y, r, step, panorama, hw, [&](int kx, int ky, size_t at) {
        const uint16_t* px = &img[at * 3];
        // The 14-bit weights sum to 16382 here, so white (65535 in all channels) gives (16382 *
        // 65535) >> 14 = 65527.
        const int L1 = (wr * px[0] + wg * px[1] + wb * px[2]) >> 14;
        const int d = K - L1;
        const int a = std::abs(d);
        const float wgt = MP_localexpAt(kx, ky) * MP_temp_table[a];
        s.lumd += wgt;
        s.mean += static_cast<float>(L1) * wgt;
        // Uses MP_sqrt_table where the luminance walk uses MP_temp2_table.
        s.det += (d >= 0 ? MP_sqrt_table[a] : -MP_sqrt_table[a]) * wgt;
        // The raw 16-bit channels, weighted the same way as the luminance sums.
        s.red += static_cast<float>(px[0]) * wgt;
        s.green += static_cast<float>(px[1]) * wgt;
        s.blue += static_cast<float>(px[2]) * wgt;
    });
    return s;
}

TEST_P(WindowWalk, ColourWalkOfMeandiff)
{
    const WalkCase c = GetParam();
    // A seed different from the luminance walk's, so the two tests use different data.
    uint32_t seed = 7u + static_cast<uint32_t>(c.w * 13 + c.h);
    auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    MP_Params p{};
    const std::vector<int> hw = randomHalfWidths(c, rnd, p);
    // A = 1 / r^2 here, a much smaller scale than in the luminance walk, so spatial weights come
    // from low entries of MP_exp_table.
    MP_runWindowWeightsPass(c.r, 1.0f / float(c.r * c.r), &p);
    std::vector<uint16_t> img(static_cast<size_t>(c.w) * c.h * 3);
    for (auto& v : img)
        v = static_cast<uint16_t>(rnd());
    const int wr = 3483, wg = 11717, wb = 1182; // Rec. 709 in 14 bits
    // The colour window reads the RGB picture directly. Unlike the luminance window it has no
    // padded plane of its own.
    mp_tm::ColourWindow win{img.data(), c.w, c.h, c.r, c.step, c.panorama, hw.data(), wr, wg, wb};
    // The planes are sized for the widest row, because columns beyond the picture are read up to
    // that half-width.
    const int widest = *std::max_element(hw.begin(), hw.end());
    std::vector<uint16_t> planes(mp_tm::colourPlaneSize(c.w, c.h, widest), 0xBEEF);
    mp_tm::attachColourPlanes(win, planes.data(), widest);
    // Rows [0, h) are filled in one call, before any walker runs.
    mp_tm::fillColourPlaneRows(win, 0, c.h);
    // colourStatsFunction is passed directly as the getter; walkers() calls it once under each
    // limit.
    for (mp_tm::ColourStatsFn fn : walkers(mp_tm::colourStatsFunction)) {
        forEachChunk(c.w, c.h, rnd, [&](int y, int x0, int n, const int* K) {
            mp_tm::ColourStats st;
            fn(win, y, x0, n, K, st);
            for (int i = 0; i < n; ++i) {
                const ColourSums ref =
                    literalColourWalk(img, c.w, c.h, x0 + i, y, K[i], c.r, c.step, c.panorama, hw, wr, wg, wb);
                ASSERT_EQ(st.lumd[i], ref.lumd) << "x " << x0 + i << " y " << y;
                ASSERT_EQ(st.mean[i], ref.mean) << "x " << x0 + i << " y " << y;
                ASSERT_EQ(st.det[i], ref.det) << "x " << x0 + i << " y " << y;
                ASSERT_EQ(st.red[i], ref.red) << "x " << x0 + i << " y " << y;
                ASSERT_EQ(st.green[i], ref.green) << "x " << x0 + i << " y " << y;
                ASSERT_EQ(st.blue[i], ref.blue) << "x " << x0 + i << " y " << y;
            }
        });
        // Stops before the next instruction set once one has failed.
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The cases include a 1 x 1 picture, radii and half-widths far beyond the picture (r = 30 on 9 x
// 4, half-width 501), steps larger than the height, and the same sizes with and without panorama
// wrapping.
INSTANTIATE_TEST_SUITE_P(Cases, WindowWalk,
                         ::testing::Values(WalkCase{1, 1, 1, 1, 1, false}, WalkCase{3, 2, 5, 2, 6, false},
                                           WalkCase{17, 5, 9, 3, 12, false}, WalkCase{70, 9, 20, 7, 25, false},
                                           WalkCase{130, 3, 4, 1, 5, false}, WalkCase{9, 4, 30, 9, 501, false},
                                           WalkCase{3, 2, 5, 2, 6, true}, WalkCase{17, 5, 9, 3, 12, true},
                                           WalkCase{70, 9, 20, 7, 25, true}, WalkCase{6, 3, 12, 5, 501, true},
                                           WalkCase{300, 12, 40, 9, 60, false}, WalkCase{300, 12, 40, 9, 60, true},
                                           WalkCase{150, 6, 5, 2, 11, false}));

namespace {

// Compares bit patterns, so +0 and -0 count as different, as do two NaNs that == would reject.
bool sameBits(float a, float b)
{
    uint32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return ia == ib;
}

} // namespace

// The sixteen-lane colour walk takes a plane value v as the float whose bits
// are 0x4B000000 | v (2^23 + v), the difference K - L as (K + 2^23) -
// (2^23 + L) and the product v * w as fma(2^23 + v, w, -2^23 * w). Each must
// give the bits of the plain form: every v, every pair (K, L), and every v
// with weights over the whole range a sample weight takes (the range weight
// 1 / (a k + 0.001) is 1..1000, the spatial weights down to the smallest
// normals), zero and subnormals included.
TEST(ColourWalkArithmetic, OffsetValuesGiveTheDifferencesAndProductsExactly)
{
    auto offset = [](uint32_t v) {
        const uint32_t bits = 0x4B000000u | v;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    // Every 16-bit v, since the planes can hold any of them.
    for (uint32_t v = 0; v < 65536; ++v)
        ASSERT_EQ(offset(v), 8388608.0f + static_cast<float>(v)) << v;

    std::vector<float> plain(65536), shifted(65536);
    for (int i = 0; i < 65536; ++i) {
        plain[i] = static_cast<float>(i);
        shifted[i] = offset(static_cast<uint32_t>(i));
    }
    uint64_t differences = 0;
    for (int K = 0; K < 65536; ++K) {
        // Adding 2^23 to K < 2^23 is exact, so only the subtraction can round.
        const float centre = plain[K], centreOffset = plain[K] + 0x1p23f;
        uint32_t bad = 0;
        // All 2^32 pairs. Mismatches are counted instead of asserted one by one, to keep the loop
        // fast.
        for (int L = 0; L < 65536; ++L) {
            bad += !sameBits(centre - plain[L], centreOffset - shifted[L]);
        }
        differences += bad;
    }
    EXPECT_EQ(differences, 0u);

    // Zero, the smallest subnormal, a subnormal, the smallest normal, 1, 1000, the largest float
    // below 2^21, and 65535 * 1000.
    std::vector<float> weights = {0.0f, 0x1p-149f, 0x1p-127f, 0x1p-126f, 1.0f, 1000.0f, 0x1.fffffep+20f, 65535.0f * 1000.0f};
    uint32_t seed = 12345u;
    // 151 exponents from -126 to 24, each with 24 random mantissas: 3624 weights in all.
    for (int e = -126; e <= 24; ++e)
        for (int j = 0; j < 24; ++j) {
            seed = seed * 1664525u + 1013904223u;
            // 23 random bits as the mantissa of a value in [1, 2), scaled by 2^e.
            weights.push_back(std::ldexp(1.0f + static_cast<float>(seed >> 9) * 0x1p-23f, e));
        }
    uint64_t products = 0;
    for (const float w : weights) {
        // Multiplying by a power of two is exact unless the result overflows or underflows.
        const float shift = w * -0x1p23f;
        uint32_t bad = 0;
        for (int v = 0; v < 65536; ++v) {
            // fma rounds (2^23 + v) w - 2^23 w only once, and that exact value is v w, so the
            // result must match the single rounding of the plain product.
            bad += !sameBits(plain[v] * w, std::fma(shifted[v], w, shift));
        }
        products += bad;
    }
    EXPECT_EQ(products, 0u);
}

TEST_F(Tonemapping, WalkersComputeTheTableEntriesExactly)
{
    // A run fills the range-weight and root tables.
    auto img = texture(6, 4, 2);
    MP_Params p = block("MP_calcPixelTMfattal");
    // Source and destination are the same buffer; this run also fills the shared tables checked
    // next.
    ASSERT_EQ(run("MP_calcPixelTMfattal", img, img, 6, 4, p), 0);
    // The tables the run filled must have the bits of the formulas that WindowWalk::SetUp uses.
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(MP_temp_table[i], 1.0f / (static_cast<float>(i) * k + 0.001f)) << i;
        ASSERT_EQ(MP_temp2_table[i], std::sqrt(static_cast<float>(i) * k)) << i;
    }

    // One sample per pixel (the pixel itself, weight 1) on a black plane:
    // pixel i of the walk has a = K = i.
    const int w = 4096, h = 16;
    // A single row of half-width 0: the window is the pixel itself.
    std::vector<int> hw(1, 0); // radius 0: the centre row, the centre column
    // Fills at least (0, 0), whose weight MP_exp_table[0] is then required to be 1.
    MP_runWindowWeightsPass(1, 1.0f, nullptr);
    ASSERT_EQ(MP_localexpAt(0, 0), 1.0f);
    const int pad = mp_tm::kChunk;
    // A black plane, so every sample has L1 = 0 and a = K.
    std::vector<uint16_t> plane(static_cast<size_t>(w + 2 * pad) * h, 0);
    const mp_tm::Window rows{plane.data() + pad, w + 2 * pad, pad, w, h, 0, 1, false, hw.data()};
    mp_tm::Window listed = rows;
    mp_tm::WindowSamples list;
    ASSERT_TRUE(mp_tm::attachSamples(listed, list));
    std::vector<uint16_t> rgb(static_cast<size_t>(w) * h * 3, 0);
    // Weights 16384, 0, 0 make the 14-bit luminance equal to red, which is 0 everywhere.
    mp_tm::ColourWindow cwin{rgb.data(), w, h, 0, 1, false, hw.data(), 16384, 0, 0};
    std::vector<uint16_t> planes(mp_tm::colourPlaneSize(w, h, 0));
    mp_tm::attachColourPlanes(cwin, planes.data(), 0);
    mp_tm::fillColourPlaneRows(cwin, 0, h);
    // statsFns and colourFns are built over the same instruction sets, which the size check
    // confirms.
    const auto statsFns = walkers([] { return mp_tm::statsFunction(mp_tm::kSumMean); });
    const auto colourFns = walkers(mp_tm::colourStatsFunction);
    ASSERT_EQ(statsFns.size(), colourFns.size());
    for (size_t set = 0; set < statsFns.size(); ++set) {
        SCOPED_TRACE("walker set " + std::to_string(set));
        const mp_tm::StatsFn fn = statsFns[set];
        const mp_tm::ColourStatsFn cfn = colourFns[set];
        // The list walk takes the reciprocal two ways, by vector of lanes:
        // shifted by a vector, every a is seen both ways.
        for (int shift : {0, 16})
            for (int y = 0; y < h; ++y)
                for (int x0 = 0; x0 < w; x0 += mp_tm::kChunk) {
                    // w * h = 4096 * 16 = 65536, so each shift gives every a from 0 to 65535
                    // exactly once.
                    int K[mp_tm::kChunk];
                    for (int i = 0; i < mp_tm::kChunk; ++i)
                        K[i] = (y * w + x0 + i + shift) & 0xFFFF;
                    mp_tm::Stats st, listSt;
                    fn(rows, y, x0, mp_tm::kChunk, K, st);
                    fn(listed, y, x0, mp_tm::kChunk, K, listSt);
                    mp_tm::ColourStats cst;
                    cfn(cwin, y, x0, mp_tm::kChunk, K, cst);
                    for (int i = 0; i < mp_tm::kChunk; ++i) {
                        const int a = K[i];
                        // With weight 1, lumd is the range weight itself, and det is the root
                        // times it.
                        ASSERT_EQ(st.lumd[i], MP_temp_table[a]) << a;
                        ASSERT_EQ(st.det[i], MP_temp2_table[a] * MP_temp_table[a]) << a;
                        ASSERT_EQ(listSt.lumd[i], MP_temp_table[a]) << a;
                        ASSERT_EQ(listSt.det[i], MP_temp2_table[a] * MP_temp_table[a]) << a;
                        // The colour walker takes the root from MP_sqrt_table.
                        ASSERT_EQ(cst.det[i], MP_sqrt_table[a] * MP_temp_table[a]) << a;
                    }
                }
    }
    // Puts the default limit back, since walkers() ran inside the loop above.
    MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
}

TEST_F(Tonemapping, TailOfAChunkIsTheTailOfEachPixel)
{
    uint32_t seed = 5;
    // Uniform in [0, 1): 24 bits divided by 2^24.
    auto rnd = [&] { return static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    // Luminance weights, then damping 0.9, detail 0.6 and micro detail 0.3.
    const mp_tm::TailParams tp{0.2126f, 0.7152f, 0.0722f, 0.9f, 0.6f, 0.3f};
    for (mp_tm::TailFn tail : walkers(mp_tm::tailFunction)) {
        mp_tm::TailChunk tc;
        for (int i = 0; i < mp_tm::kChunk; ++i) {
            for (int c = 0; c < 3; ++c) {
                tc.c0b[c][i] = rnd();
                // Every seventh lane has a black gained colour; the others range from -0.5 to 2.5,
                // outside 0..1.
                tc.ce[c][i] = i % 7 == 0 ? 0.0f : rnd() * 3.0f - 0.5f; // black and out-of-range colours too
            }
            tc.lumdet[i] = rnd() * 0.2f - 0.1f;
            // Every ninth lane sits at luminance 0.5, where the blend weight t6 is 0.
            tc.lum0[i] = i % 9 == 0 ? 0.5f : rnd();
        }
        tail(tc, mp_tm::kChunk, tp);
        for (int i = 0; i < mp_tm::kChunk; ++i) {
            const MP_float3 want = MP_calcTMdampdetdark({tc.c0b[0][i], tc.c0b[1][i], tc.c0b[2][i]},
                                                        {tc.ce[0][i], tc.ce[1][i], tc.ce[2][i]},
                                                        {tp.lumr, tp.lumg, tp.lumb}, tp.damping, tc.lumdet[i],
                                                        tp.detail, tp.microdetail, tc.lum0[i]);
            // Exact equality with the scalar formula, lane by lane.
            ASSERT_EQ(tc.out[0][i], want.x) << i;
            ASSERT_EQ(tc.out[1][i], want.y) << i;
            ASSERT_EQ(tc.out[2][i], want.z) << i;
        }
    }
    MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
}

// The steps around the walk give each pixel of a chunk the bits of the
// per-pixel formulas, for whole and partial chunks, with black, white,
// out-of-range and NaN values, and touch nothing past the chunk's pixels.
TEST_F(Tonemapping, ChunkStepsEqualThePerPixelFormulas)
{
    uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    auto unit = [&] { return static_cast<float>(next() >> 8) / 16777216.0f; };
    const float nan = std::nanf("");
    const mp_tm::TailParams tp{0.2126f, 0.7152f, 0.0722f, 0.9f, 0.6f, 0.3f};
    // A random blend mask with one entry per 16-bit index.
    std::vector<float> mask(65536);
    for (float& m : mask)
        m = unit();

    for (const mp_tm::ChunkSteps* steps : walkers([] { return &mp_tm::chunkSteps(); }))
        for (int n : {mp_tm::kChunk, 37, 16, 15, 1}) {
            SCOPED_TRACE("n " + std::to_string(n));
            // Source pixels: black, white, and random values.
            std::vector<uint16_t> src(static_cast<size_t>(n) * 3);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = i % 11 == 0 ? 0 : i % 13 == 0 ? 65535 : static_cast<uint16_t>(next() >> 16);
            mp_tm::TailChunk tc{};
            int K[mp_tm::kChunk] = {};
            // Loads the colour, luminance and 16-bit index of n pixels into the chunk.
            steps->load(src.data(), n, tp, tc, K);
            for (int i = 0; i < n; ++i) {
                const MP_float3 c = MP_loadRGB48(&src[3 * static_cast<size_t>(i)]);
                const float lum0 = tp.lumr * c.x + tp.lumg * c.y + tp.lumb * c.z;
                ASSERT_EQ(tc.c0[0][i], c.x) << i;
                ASSERT_EQ(tc.c0[1][i], c.y) << i;
                ASSERT_EQ(tc.c0[2][i], c.z) << i;
                ASSERT_EQ(tc.lum0[i], lum0) << i;
                // The index is the truncated luminance, held to 0..65535.
                ASSERT_EQ(K[i], MP_safeTrunc(65535.0f * lum0, 0, 65535)) << i;
            }

            // Local statistics; windows without weight are left to the caller.
            mp_tm::Stats st{};
            // One bit per lane without weight, the value local() has to return.
            uint64_t empty = 0;
            for (int i = 0; i < mp_tm::kChunk; ++i) {
                // Zero, negative and NaN weight totals. The test !(lumd > 0) catches all three,
                // NaN included.
                st.lumd[i] = i % 5 == 0 ? 0.0f : i % 17 == 0 ? -1.0f : i % 19 == 0 ? nan : unit() * 900.0f + 1e-6f;
                st.mean[i] = unit() * 3e7f;
                st.dist[i] = i % 3 == 0 ? -unit() * 1e7f : unit() * 1e7f;
                st.det[i] = unit() * 200.0f - 100.0f;
                // Only lanes below n count; the others are past the chunk.
                if (i < n && !(st.lumd[i] > 0.0f))
                    empty |= uint64_t{1} << i;
            }
            // Lanes without weight are reported in the mask and not written; the caller deals with
            // them.
            ASSERT_EQ(steps->local(st, n, tc), empty);
            for (int i = 0; i < n; ++i) {
                if (!(st.lumd[i] > 0.0f))
                    continue;
                const float inv = 1.0f / st.lumd[i];
                const float kinv = k * inv;
                // The mean is the weighted sum times k / lumd, in the 0..1 range.
                ASSERT_EQ(tc.lumsum[i], kinv * st.mean[i]) << i;
                ASSERT_EQ(tc.lumdist[i], kinv * st.dist[i]) << i;
                ASSERT_EQ(tc.lumdet[i], inv * st.det[i]) << i;
                // m16 is the local mean as a held 16-bit index, later used by tableGain.
                ASSERT_EQ(tc.m16[i], MP_safeTrunc(tc.lumsum[i] * 65535.0f, 0, 65535)) << i;
            }

            // Light compression on either side of its threshold.
            for (float licomp : {0.0f, 0.25f, 1.0f}) {
                MP_Pre_calcPixelLItable(licomp);
                for (int i = 0; i < mp_tm::kChunk; ++i) {
                    // Every seventh lane sits at 1 - (0.99 licomp + 0.01), the edge of
                    // compression: 0.99 at licomp 0 as in LightCompression, 0.7425 at 0.25, and 0
                    // at 1.
                    tc.lum0[i] = i % 7 == 0 ? 1.0f - (licomp * 0.99f + 0.01f) : unit();
                    for (int c = 0; c < 3; ++c)
                        tc.c0[c][i] = i % 9 == 0 ? 1.0f : unit();
                }
                steps->compress(tc, n, licomp, MP_litemp_table);
                for (int i = 0; i < n; ++i) {
                    const MP_float3 want =
                        MP_calcTMtonecompressionfromtable({tc.c0[0][i], tc.c0[1][i], tc.c0[2][i]}, tc.lum0[i], licomp);
                    ASSERT_EQ(tc.c0b[0][i], want.x) << i << " licomp " << licomp;
                    ASSERT_EQ(tc.c0b[1][i], want.y) << i;
                    ASSERT_EQ(tc.c0b[2][i], want.z) << i;
                }
            }

            // TMmeanlog's gain from its table at the local mean.
            for (int i = 0; i < mp_tm::kChunk; ++i)
                tc.m16[i] = static_cast<int>(next() >> 16);
            // The gain is 1.37 times the table entry at the local mean.
            steps->tableGain(tc, n, 1.37f, mask.data());
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(tc.ce[c][i], tc.c0b[c][i] * (1.37f * mask[static_cast<size_t>(tc.m16[i])])) << i;

            // The formula gains of TMmeanlin, TMgradlum and TMconstgradlum,
            // with negative and NaN distances too.
            for (int i = 0; i < mp_tm::kChunk; ++i) {
                // The edge values: lumsum 0 every tenth lane, negative distances every sixth, NaN
                // every 23rd, lum0 0 every twelfth and black c0b every fourteenth.
                tc.lumsum[i] = i % 10 == 0 ? 0.0f : unit();
                tc.lumdet[i] = unit() * 0.4f - 0.2f;
                tc.lumdist[i] = i % 6 == 0 ? -unit() : i % 23 == 0 ? nan : unit();
                tc.lum0[i] = i % 12 == 0 ? 0.0f : unit();
                for (int c = 0; c < 3; ++c)
                    tc.c0b[c][i] = i % 14 == 0 ? 0.0f : unit();
            }
            const float t = 0.601f;
            for (mp_tm::FormulaGain kind :
                 {mp_tm::FormulaGain::MeanLin, mp_tm::FormulaGain::GradLum, mp_tm::FormulaGain::ConstGradLum}) {
                steps->formulaGain(kind, tc, n, t);
                for (int i = 0; i < n; ++i) {
                    const float* c0b[3] = {&tc.c0b[0][i], &tc.c0b[1][i], &tc.c0b[2][i]};
                    const float cc = *c0b[0] * *c0b[0] + *c0b[1] * *c0b[1] + *c0b[2] * *c0b[2];
                    // The inverse length of the colour. For black it is 1 / sqrt(0.001), about
                    // 31.6, which stays finite.
                    const float nn = 1.0f / std::sqrt(cc + 0.001f);
                    for (int c = 0; c < 3; ++c) {
                        const float v = *c0b[c];
                        float want = 0.0f;
                        if (kind == mp_tm::FormulaGain::MeanLin) {
                            const float G = tc.lumsum[i] - tc.lumdet[i];
                            // G is held to 0..1, so H lies between 1 and 2.
                            const float H = 1.0f + MP_min(MP_max(G, 0.0f), 1.0f);
                            want = v * ((tc.lum0[i] + 1.0f) * nn / H * t) + v * (1.0f - t);
                        } else if (kind == mp_tm::FormulaGain::GradLum) {
                            const float u = 0.99f * t;
                            const float f = 1.0f / (0.01f + tc.lum0[i]);
                            const float g = f * tc.lumsum[i] * tc.lumdist[i];
                            want = ((1.0f - u) * v + 0.75f * v * f * u) * (1.0f - g) + v * nn * g;
                        } else {
                            // The fourth root of a negative distance is NaN, which the check below
                            // accepts on both sides.
                            const float P = std::sqrt(std::sqrt(tc.lumdist[i]));
                            const float Q = (1.0f - P) * 0.75f / (tc.lumsum[i] + 0.01f);
                            want = v * (1.0f - t) + (P * v + v * Q) * t;
                        }
                        // NaN never equals NaN, so a NaN reference only requires a NaN result.
                        if (std::isnan(want))
                            ASSERT_TRUE(std::isnan(tc.ce[c][i])) << i << " kind " << static_cast<int>(kind);
                        else
                            ASSERT_EQ(tc.ce[c][i], want) << i << " kind " << static_cast<int>(kind);
                    }
                }
            }

            // TMmeandiff's gain from its colour sums.
            mp_tm::ColourStats cst{};
            uint64_t noWeight = 0;
            for (int i = 0; i < mp_tm::kChunk; ++i) {
                // Zero and NaN weight totals mark lanes without weight, as in local().
                cst.lumd[i] = i % 5 == 0 ? 0.0f : i % 19 == 0 ? nan : unit() * 900.0f + 1e-6f;
                cst.mean[i] = unit() * 3e7f;
                cst.det[i] = unit() * 200.0f - 100.0f;
                // Every eighth red sum is 0.01, the value a colour sum has before any sample is
                // added.
                cst.red[i] = i % 8 == 0 ? 0.01f : unit() * 3e7f;
                cst.green[i] = unit() * 3e7f;
                cst.blue[i] = unit() * 3e7f;
                tc.lum0[i] = unit();
                if (i < n && !(cst.lumd[i] > 0.0f))
                    noWeight |= uint64_t{1} << i;
            }
            const float strength = 0.702f;
            ASSERT_EQ(steps->colourGain(cst, n, strength, tc), noWeight);
            for (int i = 0; i < n; ++i) {
                if (!(cst.lumd[i] > 0.0f))
                    continue;
                const float inv = 1.0f / cst.lumd[i];
                const float kinv = k * inv;
                // The local mean colour in 0..1.
                const float ca[3] = {cst.red[i] * kinv, cst.green[i] * kinv, cst.blue[i] * kinv};
                const float meanp = kinv * cst.mean[i] + 0.001f;
                // The ratio of the pixel's luminance to the local mean, scaled by the strength;
                // both terms get 0.001 so neither can be 0.
                const float q = (tc.lum0[i] + 0.001f) / meanp * strength;
                const float len = std::sqrt(ca[0] * ca[0] + ca[1] * ca[1] + ca[2] * ca[2] + 0.001f);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(tc.ce[c][i], (1.0f - strength) * tc.c0b[c][i] + ca[c] * q / len) << i;
                // colourGain also writes lumdet, from the same inverse weight.
                ASSERT_EQ(tc.lumdet[i], inv * cst.det[i]) << i;
            }

            // The reduced store: blended, held to 0..1 (NaN to 0), truncated,
            // and nothing written past pixel n.
            for (int i = 0; i < mp_tm::kChunk; ++i) {
                K[i] = static_cast<int>(next() >> 16);
                for (int c = 0; c < 3; ++c)
                    tc.out[c][i] = i % 6 == 0 ? nan : i % 4 == 0 ? unit() * 4.0f - 2.0f : unit();
            }
            // Two extra pixels of guard value after the chunk.
            std::vector<uint16_t> dst(static_cast<size_t>(n + 2) * 3, 4242);
            steps->storeBlend(tc, K, mask.data(), n, dst.data());
            for (int i = 0; i < n; ++i) {
                // The blend weight is the mask at the pixel's own index K.
                const float m = mask[static_cast<size_t>(K[i])];
                const float keep = 1.0f - m;
                uint16_t want[3];
                // The reference rounds through the same clamped store, which holds values to 0..1
                // and sends NaN to 0.
                MP_storeRGB48Clamped(want, {tc.c0[0][i] * keep + tc.out[0][i] * m, tc.c0[1][i] * keep + tc.out[1][i] * m,
                                            tc.c0[2][i] * keep + tc.out[2][i] * m});
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(dst[3 * static_cast<size_t>(i) + c], want[c]) << i << " channel " << c;
            }
            for (size_t i = static_cast<size_t>(n) * 3; i < dst.size(); ++i)
                ASSERT_EQ(dst[i], 4242) << "written past the chunk at " << i;
        }
    MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
}

TEST_F(Tonemapping, UniformMidGreyHasDetailFromTheFourteenBitPlane)
{
    // Weights 0.3333/0.3334/0.3333: the centre's index is 32768 while the
    // 14-bit plane holds (5460 + 5462 + 5460) * 32768 >> 14 = 32764.
    MP_UI_SetLuminanzConv(1);
    float lr, lg, lb;
    MP_UI_GetLuminanzConvRGB(&lr, &lg, &lb);
    const float c = 32768.0f * k;
    const int K = static_cast<int>(65535.0f * (lr * c + lg * c + lb * c));
    EXPECT_EQ(K, 32768);
    // int(0.3333 * 16384) = 5460 and int(0.3334 * 16384) = 5462, which sum to 16382; 16382 * 32768
    // >> 14 = 32764.
    const int L = ((int(lr * 16384) + int(lg * 16384) + int(lb * 16384)) * 32768) >> 14;
    EXPECT_EQ(L, 32764);

    for (int i = 0; i < 65536; ++i)
        MP_temp2_table[i] = std::sqrt(static_cast<float>(i) * k);
    const int w = 20, h = 6, r = 4;
    std::vector<int> hw(2 * r + 1, 3);
    MP_Params p{};
    for (int ky = -r; ky <= r; ++ky)
        p.lx[500 + ky] = 3;
    // A = 65535 / (2 * 4^2).
    MP_runWindowWeightsPass(r, 65535.0f / 32.0f, &p);
    const int pad = 3 + mp_tm::kChunk;
    // The uniform plane already holds the 14-bit value 32764, not 32768.
    std::vector<uint16_t> plane(static_cast<size_t>(w + 2 * pad) * h, static_cast<uint16_t>(L));
    const mp_tm::Window win{plane.data() + pad, w + 2 * pad, pad, w, h, r, 1, false, hw.data()};
    int Ks[mp_tm::kChunk];
    std::fill(std::begin(Ks), std::end(Ks), K);
    mp_tm::Stats st;
    // One call over the whole row 2.
    mp_tm::statsFunction(mp_tm::kSumMean)(win, 2, 0, w, Ks, st);
    for (int x = 0; x < w; ++x) {
        // Every sample has d = +4, so det / lumd = sqrt(4 k), about 0.0078, whatever the spatial
        // weights are. A uniform picture still gets this detail.
        const float lumdet = (1.0f / st.lumd[x]) * st.det[x];
        EXPECT_NEAR(lumdet, 0.0078f, 0.0001f) << x;
        EXPECT_NEAR(lumdet, std::sqrt(4.0f / 65535.0f), 1e-6f);
    }
}

// ---- The drivers through the dispatcher --------------------------------------------------

TEST_F(Tonemapping, EveryKernelByNameInPlaceAndAcrossThreadCounts)
{
    const int w = 37, h = 23;
    const auto img = texture(w, h, 5);
    for (const char* kernel : kKernels) {
        // Full size, and a 0.1 preview, which shrinks the radius.
        for (float preview : {1.0f, 0.1f}) {
            SCOPED_TRACE(std::string(kernel) + " preview " + std::to_string(preview));
            MP_UI_SetIdealThreadCount(4);
            // The value -9 shows when the dispatcher never wrote a result.
            int result = -9;
            const auto out = output(kernel, img, w, h, block(kernel, preview), &result);
            ASSERT_EQ(result, 0);
            // Every kernel changes the textured picture.
            EXPECT_NE(out, img);

            // One buffer as source and destination.
            auto inPlace = img;
            MP_Params p = block(kernel, preview);
            ASSERT_EQ(run(kernel, inPlace, inPlace, w, h, p), 0);
            EXPECT_EQ(inPlace, out);

            // One thread, and the narrower window walks.
            MP_UI_SetIdealThreadCount(1);
            // One thread gives the same bits as four.
            EXPECT_EQ(output(kernel, img, w, h, block(kernel, preview)), out);
            MP_UI_SetIdealThreadCount(3);
            // The narrower walkers must give the same bits as the widest.
            for (MP_InstructionSet set : {MP_InstructionSet::Portable, MP_InstructionSet::Avx2}) {
                MP_SetInstructionSetLimit(set);
                EXPECT_EQ(output(kernel, img, w, h, block(kernel, preview)), out) << static_cast<int>(set);
            }
            // Puts the default limit back after each kernel.
            MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
        }
    }
}

// Pixels whose window lies inside the image walk the window as one sample
// list, the others row by row: on a picture wide enough for both, with and
// without wrapped columns and on one and several threads, every kernel whose
// window walks the luminance plane keeps the bits recorded for it.
TEST_F(Tonemapping, SampleListWalkKeepsTheRecordedBitsOnEveryThreadCount)
{
    // Wide enough for both the listed walk in the middle and the row-by-row walk near the edges.
    const int w = 300, h = 40;
    const auto img = texture(w, h, 11);
    // Collects every output into one hash, which is compared with a recorded value at the end.
    PinnedHash hash;
    for (const char* kernel : kKernels) {
        if (std::string(kernel) == "MP_calcPixelTMmeandiff") // walks its colour planes
            continue;
        for (int panorama : {0, 1}) {
            SCOPED_TRACE(std::string(kernel) + " panorama " + std::to_string(panorama));
            MP_UI_SetPanoramaMode(panorama);
            MP_UI_SetIdealThreadCount(1);
            // A preview of 0.15 keeps the radius small next to the 300-pixel width.
            const auto one = output(kernel, img, w, h, block(kernel, 0.15f));
            hash.add(one);
            MP_UI_SetIdealThreadCount(4);
            // Four threads must give the bits of one.
            EXPECT_EQ(output(kernel, img, w, h, block(kernel, 0.15f)), one);
        }
    }
    // Turns panorama mode back off before the direct operator runs.
    MP_UI_SetPanoramaMode(0);

    // The single-threaded operator that walks the same windows.
    auto src = img;
    std::vector<uint16_t> out(img.size());
    // This name has no entry in kDefaults, so its slider slots stay 0.
    MP_Params p = block("MP_calcPixelTMgradpowlum", 0.15f);
    // The operator is called directly, without the dispatcher.
    ASSERT_EQ(MP_calcPixelTMgradpowlum(w, h, src.data(), out.data(), 6, 6, &p), 0);
    hash.add(out);
    hash.expectRecorded(0xa1b75d70f2ebc39aull);
}

// TMmeandiff reads its neighbours from planes made of the source, so it
// writes the destination directly: in place it equals the run into a second
// buffer also with wrapped columns, and a destination of fewer bytes per pixel
// gets the leading bytes of the image and nothing past them.
TEST_F(Tonemapping, MeandiffWritesInPlaceWithPanoramaAndIntoNarrowerDestinations)
{
    const int w = 70, h = 9;
    const auto img = texture(w, h, 3);
    const char* kernel = "MP_calcPixelTMmeandiff";
    // Panorama mode, so the wrapped columns are part of the in-place check.
    MP_UI_SetPanoramaMode(1);
    const auto out = output(kernel, img, w, h, block(kernel));
    auto inPlace = img;
    MP_Params p = block(kernel);
    ASSERT_EQ(run(kernel, inPlace, inPlace, w, h, p), 0);
    EXPECT_EQ(inPlace, out);
    MP_UI_SetPanoramaMode(0);

    // The driver itself, with the same block for both widths.
    auto src = img;
    std::vector<uint16_t> full(img.size(), 7);
    p = block(kernel);
    // A copy taken before the first call, so the second call starts from the same block.
    MP_Params q = p;
    ASSERT_EQ(MP_calcPixelTMmeandiff(w, h, src.data(), full.data(), 6, 6, &p), 0);
    EXPECT_NE(full, img);
    // w * h * 4 bytes for a destination of 4 bytes per pixel.
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    std::vector<uint16_t> narrow(bytes / 2 + 16, 7);
    ASSERT_EQ(MP_calcPixelTMmeandiff(w, h, src.data(), narrow.data(), 6, 4, &q), 0);
    EXPECT_EQ(std::memcmp(narrow.data(), full.data(), bytes), 0);
    // The 16 guard elements after those bytes keep their 7.
    for (size_t i = bytes / 2; i < narrow.size(); ++i)
        ASSERT_EQ(narrow[i], 7) << i;
    // The driver leaves its source untouched.
    EXPECT_EQ(src, img);
}

TEST_F(Tonemapping, BlackStaysBlackAndTinyImagesStayDefined)
{
    for (const char* kernel : kKernels) {
        SCOPED_TRACE(kernel);
        const auto black = solidImage(9, 5, 0, 0, 0);
        // Every kernel keeps black exactly black.
        EXPECT_EQ(output(kernel, black, 9, 5, block(kernel)), black);

        // A picture narrower and lower than the step (9 at the defaults):
        // some pixels' windows hold no sample; they take the pixel itself.
        const auto grey = solidImage(1, 1, 30000, 30000, 30000);
        const auto out = output(kernel, grey, 1, 1, block(kernel));
        // Well away from black, which is where a NaN would end up after the store that maps NaN to
        // 0.
        EXPECT_GT(out[0], 1000);
        EXPECT_GT(out[1], 1000);
    }
}

TEST_F(Tonemapping, BlendOpacityOrGeometrySelectTheFullWorkerWithTheSameEffect)
{
    const int w = 24, h = 16;
    const auto img = texture(w, h, 11);
    for (const char* kernel : kKernels) {
        SCOPED_TRACE(kernel);
        // The reference: the plain run at a 0.1 preview.
        const auto plain = output(kernel, img, w, h, block(kernel, 0.1f));

        // One subtractive geometry set far outside the picture: the full
        // worker with opacity 1 everywhere.
        MP_Params p = block(kernel, 0.1f);
        // Slot 7 holds the geometry set.
        float* g = p.p[7];
        g[0] = 2.0f;
        g[1] = g[2] = 0.01f;
        g[3] = 0.5f;
        g[4] = 0.5f;
        g[5] = 1.0f;
        g[6] = g[7] = 5.0f;
        MP_Params probe = p;
        // Prepared on a copy so that p itself goes to the dispatcher unchanged.
        ASSERT_EQ(MP_calcPrepareGeometry(w, h, 7, &probe), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(MP_calcGeometryMethodOpacity(x, y, w, h, 7, &probe), 1.0f);
        EXPECT_EQ(output(kernel, img, w, h, p), plain);

        // Blend mode 2 (darken) and opacity 50 %.
        p = block(kernel, 0.1f);
        p.p[6][0] = 2.0f;
        const auto darker = output(kernel, img, w, h, p);
        for (size_t i = 0; i < img.size(); ++i) {
            // The source as the engine sees it: scaled to 0..1 and back, then truncated.
            const uint16_t source = static_cast<uint16_t>(static_cast<int>(img[i] * k * 65535.0f));
            // Darken keeps the smaller of effect and source in every channel.
            ASSERT_EQ(darker[i], std::min(plain[i], source)) << i;
        }
        p = block(kernel, 0.1f);
        // Half the effect and half the source.
        p.p[6][1] = 50.0f;
        const auto half = output(kernel, img, w, h, p);
        for (size_t i = 0; i < img.size(); ++i)
            if (plain[i] > 0 && plain[i] < 65535) { // the effect is mixed before it is clamped
                // Within 2 of the mean, allowing for the truncations.
                ASSERT_NEAR(half[i], (int(plain[i]) + int(img[i])) / 2, 2) << i;
            }
    }
}

TEST_F(Tonemapping, GainsAtTheirEdges)
{
    // One bright pixel in a black picture: no sample of its window (the
    // centre column is not on the step lattice) is bright, so lumsum = 0.
    const int w = 31, h = 19, cx = 15, cy = 9;
    auto img = solidImage(w, h, 0, 0, 0);
    const size_t c = (static_cast<size_t>(cy) * w + cx) * 3;
    img[c] = 40000;
    img[c + 1] = 30000;
    img[c + 2] = 20000;

    struct Expect {
        const char* kernel;
        float gain; // colore = c0b * gain
        float damping;
    };
    // The strength slot of TMmeanlog (0.701) plus 0.001.
    const float t = 0.701f + 0.001f;
    // Gains for lumsum 0. Fattal gets 1 - (0.65 + 0.001) = 0.349, meanexp gets 1, and meanlog's
    // entry comes from MP_log2_table.
    const Expect cases[] = {
        {"MP_calcPixelTMfattal", 1.0f - (0.65f + 0.001f), 0.9f}, // f = 0
        {"MP_calcPixelTMmeanexp", 1.0f, 0.8f},                   // q = 1
        {"MP_calcPixelTMmeanlog",
         std::pow(MP_log2_table[int(65535.0f * (0.999f * t))], 0.999f * t) / std::pow(0.001f, 0.999f * t), 0.8f},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.kernel);
        MP_Params p = block(e.kernel);
        const auto out = output(e.kernel, img, w, h, p);
        // The bright pixel's own colour, from which the expected output is built.
        const MP_float3 c0 = MP_loadRGB48(&img[c]);
        const float lum0 = p.lumr * c0.x + p.lumg * c0.y + p.lumb * c0.z;
        const int K = static_cast<int>(65535.0f * lum0);
        // Every sample is black, so d = K for all of them and det / lumd = sqrt(K k).
        const float lumdet = std::sqrt(K * k); // every sample is black
        // Light compression at the block's slot 2 value (0.25 by default).
        const MP_float3 c0b = MP_calcTMtonecompressionfromtable(c0, lum0, p.p[2][0]);
        const MP_float3 ce{c0b.x * e.gain, c0b.y * e.gain, c0b.z * e.gain};
        // The same tail the worker applies, with each kernel's damping.
        const MP_float3 want = MP_calcTMdampdetdark(c0b, ce, {p.lumr, p.lumg, p.lumb}, e.damping, lumdet, p.p[3][0],
                                                    p.p[4][0], lum0);
        if (std::string(e.kernel) == "MP_calcPixelTMmeanlog") {
            // Its reduced worker holds the overshoot at 65535.
            EXPECT_GT(want.x, 1.5f);
            EXPECT_EQ(out[c], 65535);
        }
        // Outputs above 1 are held at 65535; the tolerance of 2 allows for the truncations.
        EXPECT_NEAR(out[c], std::min(1.0f, want.x) * 65535.0f, 2.0f);
        EXPECT_NEAR(out[c + 1], std::min(1.0f, want.y) * 65535.0f, 2.0f);
        EXPECT_NEAR(out[c + 2], std::min(1.0f, want.z) * 65535.0f, 2.0f);
        // A black pixel away from the bright one stays 0.
        EXPECT_EQ(out[0], 0);
    }

    // TMintense brightens a lone pixel by 1.5 (0.4 t + 0.1) / lum0 before
    // its power: at "Intensität" 0 still by 1.5 * 0.1004 / lum0.
    MP_Params p = block("MP_calcPixelTMintense");
    // Intensity 0 still brightens, by the floor term of the gain.
    p.p[1][0] = 0.0f;
    const auto out = output("MP_calcPixelTMintense", img, w, h, p);
    // The dim blue channel of the lone pixel is raised.
    EXPECT_GT(out[c + 2], img[c + 2]);
}

TEST_F(Tonemapping, ProgressAfterEveryChunk)
{
    // Static, because the capture-free lambda below has to be converted to a plain function
    // pointer for the hook.
    static std::vector<float> messages;
    messages.clear();
    C_SetAddMessageHook([](int category, float fraction) {
        EXPECT_EQ(category, 3);
        messages.push_back(fraction);
    });
    MP_UI_SetIdealThreadCount(2);
    const int w = 2, h = 300; // 300 / 128 rows: two chunks
    auto img = texture(w, h, 3);
    auto dst = img;
    MP_Params p = block("MP_calcPixelTMsigmoid", 0.05f);
    // Category 3, so the dispatcher posts progress.
    ASSERT_EQ(run("MP_calcPixelTMsigmoid", img, dst, w, h, p, 3), 0);
    ASSERT_EQ(messages.size(), 2u);
    // The last message reports the whole pass as done.
    EXPECT_FLOAT_EQ(messages[1], 1.0f);
    // Unhooks, so later runs do not write into this vector.
    C_SetAddMessageHook(nullptr);
}

TEST_F(Tonemapping, NoScratchBufferReturnsMinusOneUntouched)
{
    // A failed request makes every smaller one fail until the buffer is freed.
    ASSERT_EQ(MP_UpdateBuffer(size_t(1) << 62), nullptr);
    const auto img = texture(6, 4, 8);
    for (const char* kernel : {"MP_calcPixelTMfattal", "MP_calcPixelTMmeandiff", "MP_calcPixelTMmeanlog"}) {
        auto dst = solidImage(6, 4, 1, 2, 3);
        auto src = img;
        MP_Params p = block(kernel);
        // Each kernel reports -1 and leaves the destination as it was.
        EXPECT_EQ(run(kernel, src, dst, 6, 4, p), -1) << kernel;
        EXPECT_EQ(dst, solidImage(6, 4, 1, 2, 3)) << kernel;
    }
    auto dst = solidImage(6, 4, 1, 2, 3);
    auto src = img;
    MP_Params p = block("MP_calcPixelTMfattal");
    // The direct operators report the same failure.
    EXPECT_EQ(MP_calcPixelTMgradpowlum(6, 4, src.data(), dst.data(), 6, 6, &p), -1);
    EXPECT_EQ(MP_calcPixelTMchiu(6, 4, src.data(), dst.data(), 6, 6, &p), -1);
    EXPECT_EQ(dst, solidImage(6, 4, 1, 2, 3));
}

// ---- Radius slider and window rows ------------------------------------------------------

TEST_F(Tonemapping, DispatcherHoldsTheRadiusSliderOfRadiusKernels)
{
    // 1 marks a kernel whose slot p[0][0] is a radius fraction the dispatcher holds; an unknown
    // name gives 0.
    EXPECT_EQ(MP_UI_checkKernelRadiusFromSlider("MP_calcPixelTMfattal"), 1);
    EXPECT_EQ(MP_UI_checkKernelRadiusFromSlider("MP_calcPixelRadialBlur"), 1);    // R200
    EXPECT_EQ(MP_UI_checkKernelRadiusFromSlider("MP_calcPixelDeNoiseVariance"), 1); // R50
    EXPECT_EQ(MP_UI_checkKernelRadiusFromSlider("MP_calcPixelSharpen"), 0);
    EXPECT_EQ(MP_UI_checkKernelRadiusFromSlider("MP_calcPixelDirBlur"), 0); // S500
    EXPECT_EQ(MP_UI_checkKernelRadiusFromSlider("MP_calcPixelHDRlinBlurHorVer"), 0);
    EXPECT_EQ(MP_UI_checkKernelRadiusFromSlider("MP_calcPixelNotAKernel"), 0);

    const int w = 12, h = 9;
    const auto img = texture(w, h, 21);
    struct Case {
        float given, held;
    };
    const float nan = std::nanf("");
    // 3 is held to 1, and both -2 and NaN to 0.
    for (const Case& c : {Case{3.0f, 1.0f}, Case{-2.0f, 0.0f}, Case{nan, 0.0f}}) {
        MP_Params p = block("MP_calcPixelTMfattal");
        p.p[0][0] = c.given;
        const auto out = output("MP_calcPixelTMfattal", img, w, h, p);
        MP_Params q = block("MP_calcPixelTMfattal");
        q.p[0][0] = c.held;
        // The output equals a run with the held value given directly.
        EXPECT_EQ(out, output("MP_calcPixelTMfattal", img, w, h, q)) << c.given;
    }
    // The block keeps the held value, and every row of the window was written.
    MP_Params p = block("MP_calcPixelTMfattal");
    p.p[0][0] = 3.0f;
    // -7 marks every row the run does not write.
    std::fill(std::begin(p.lx), std::end(p.lx), short(-7));
    auto src = img, dst = img;
    ASSERT_EQ(run("MP_calcPixelTMfattal", src, dst, w, h, p), 0);
    // The held fraction is written back into the block.
    EXPECT_EQ(p.p[0][0], 1.0f);
    // Quality 0.5 and fraction 1 give 500 * 0.5 = 250. The centre row gets 251 and the outermost
    // row, -250, gets 1.
    EXPECT_EQ(p.lx[500], 251); // R = 250, odd
    EXPECT_EQ(p.lx[250], 1);
}

// A driver that records the radius fraction it was given.
float g_seenFraction = -1.0f;
// Writes no pixels; it only records the fraction after the dispatcher has handled the block.
int fractionDriver(int, int, ushort*, ushort*, int, int, MP_Params* params)
{
    g_seenFraction = params->p[0][0];
    return 0;
}
// Two radius kernels and two kernels whose slot 0 is not a radius.
const MP_DriverEntry kFractionDrivers[] = {
    {"MP_calcPixelRadialBlur", fractionDriver},
    {"MP_calcPixelDeNoiseVariance", fractionDriver},
    {"MP_calcPixelSharpen", fractionDriver},
    {"MP_calcPixelHDRlinBlurHorVer", fractionDriver},
};
const MP_DriverTable kFractionTable = MP_driverTable(kFractionDrivers);

TEST_F(Tonemapping, EveryRadiusDrivenKernelGetsItsSliderHeld)
{
    // From here on the dispatcher calls fractionDriver for these four names.
    MP_SetTestDriverTable(&kFractionTable);
    auto img = texture(4, 4, 1);
    struct Case {
        const char* kernel;
        float given, seen;
    };
    const Case cases[] = {
        {"MP_calcPixelRadialBlur", 2.5f, 1.0f},      // R200
        {"MP_calcPixelDeNoiseVariance", -1.0f, 0.0f}, // R50
        {"MP_calcPixelSharpen", 2.5f, 2.5f},          // a constant size: the slot is no radius
        {"MP_calcPixelHDRlinBlurHorVer", 3.7f, 3.7f}, // size P: a pixel count
    };
    for (const Case& c : cases) {
        for (bool full : {false, true}) {
            MP_Params p = block(c.kernel);
            p.p[0][0] = c.given;
            p.p[2][0] = 1.0f; // not neutral
            g_seenFraction = -1.0f;
            auto* m = OpenCLManager::getInstance();
            auto* buf = reinterpret_cast<float*>(img.data());
            // executeKernelFull and executeKernel must hold the slider the same way.
            if (full)
                m->executeKernelFull(c.kernel, 4, 4, buf, buf, 6, 6, &p, -1, 0.0f, 1.0f, true, true);
            else
                m->executeKernel(c.kernel, 4, 4, buf, buf, 6, 6, &p, -1, 0.0f, 1.0f, true, true);
            // The radius kernels see the held value; the others see what they were given.
            EXPECT_EQ(g_seenFraction, c.seen) << c.kernel << " full " << full;
        }
    }
}

TEST_F(Tonemapping, RowsBeyondTheDispatchersRadiusAreFilled)
{
    // Quality 0.7 and "Radius" 0.2058: the dispatcher's size is 102, its
    // radius (int)(102 * 0.7) = 71, while u = (int)(102.9 * 0.7) = 72 is a
    // multiple of its step 6: the window reaches rows +-72.
    MP_UI_SetCalculationQuality(0.7f);
    const int w = 30, h = 160;
    const auto img = texture(w, h, 4);
    std::vector<uint16_t> first;
    // Whatever the rows held before, the run overwrites them.
    for (short stale : {short(0), short(400), short(-3)}) {
        MP_Params p = block("MP_calcPixelTMfattal");
        p.p[0][0] = 0.2058f;
        std::fill(std::begin(p.lx), std::end(p.lx), stale);
        auto src = img, dst = img;
        ASSERT_EQ(run("MP_calcPixelTMfattal", src, dst, w, h, p), 0);
        EXPECT_EQ(p.lx[500 + 72], 1);
        EXPECT_EQ(p.lx[500 - 72], 1);
        EXPECT_EQ(p.lx[500 + 71], 1); // the dispatcher's last row
        // The centre row has the dispatcher's radius, 71.
        EXPECT_EQ(p.lx[500], 71);
        if (first.empty())
            first = dst;
        // The stale rows change nothing in the output.
        EXPECT_EQ(dst, first) << stale;
    }

    // A block whose preview scale exceeds 1 makes the dispatcher's radius
    // 600: it writes no row, and the driver gives every row half-width 1.
    MP_UI_SetCalculationQuality(1.0f);
    first.clear();
    for (short stale : {short(0), short(400)}) {
        // u = 500 * 0.6 * 2 = 600 is capped at 500 by the rule in RadiusAndStep, giving r = 468
        // with step 36.
        MP_Params p = block("MP_calcPixelTMfattal", 2.0f);
        p.p[0][0] = 0.6f;
        std::fill(std::begin(p.lx), std::end(p.lx), stale);
        auto src = img, dst = img;
        ASSERT_EQ(run("MP_calcPixelTMfattal", src, dst, w, h, p), 0);
        EXPECT_EQ(p.lx[500], 1);
        // Row +468 is the last the window reaches, and it gets half-width 1 as well.
        EXPECT_EQ(p.lx[500 + 468], 1);
        if (first.empty())
            first = dst;
        EXPECT_EQ(dst, first) << stale;
    }

    MP_Params p{};
    p.p[0][0] = 0.2058f;
    p.previewscalingfactor = 1.0f;
    p.unit_kernel_multiplier = 0.7f;
    p.loopstep = 1;
    p.cpu_loopstep_mulitplier = 14.0f;
    int r, step;
    // The driver's own radius for the first block: u = 72, step 1 + 72 / 14 = 6, and 72 is a
    // multiple of 6.
    MP_calcTMRadius(&p, &r, &step);
    EXPECT_EQ(r, 72);
    EXPECT_EQ(step, 6);
}

TEST_F(Tonemapping, WidestWindowSamplesColumn501)
{
    // "Radius" 1 at quality 1: R = 500, the centre row's half-width 501;
    // in panorama mode a small picture wraps onto every sampled column.
    MP_UI_SetCalculationQuality(1.0f);
    MP_UI_SetPanoramaMode(1);
    const int w = 13, h = 7;
    const auto img = texture(w, h, 17);
    MP_Params p = block("MP_calcPixelTMgradlum");
    // Fraction 1 at quality 1 gives u = 500, so r = 468 with step 36.
    p.p[0][0] = 1.0f;
    int result = -9;
    const auto out = output("MP_calcPixelTMgradlum", img, w, h, p, &result);
    ASSERT_EQ(result, 0);
    p = block("MP_calcPixelTMgradlum");
    p.p[0][0] = 1.0f;
    auto src = img, dst = img;
    ASSERT_EQ(run("MP_calcPixelTMgradlum", src, dst, w, h, p), 0);
    // The centre row reaches 501, past the window radius.
    EXPECT_EQ(p.lx[500], 501);
    // The weight scale is 1 / 468^2. 501^2 / 468^2 = 251001 / 219024 is about 1.15, so column 501
    // reads entry 1.
    EXPECT_EQ(MP_localexpAt(-501, 0), MP_exp_table[int(float(501 * 501) * (1.0f / float(468 * 468)))]);
    // Only the portable walker, which must give the bits of the wider one.
    MP_SetInstructionSetLimit(MP_InstructionSet::Portable);
    p = block("MP_calcPixelTMgradlum");
    p.p[0][0] = 1.0f;
    EXPECT_EQ(output("MP_calcPixelTMgradlum", img, w, h, p), out);
}

// ---- The single-threaded operators -------------------------------------------------------

TEST_F(Tonemapping, ChiuAndGradpowlum)
{
    const int w = 21, h = 13;
    const auto img = texture(w, h, 31);
    for (auto fn : {MP_calcPixelTMchiu, MP_calcPixelTMgradpowlum}) {
        // block() leaves the multipliers at zero, so the next two lines set the fields that
        // MP_calcTMRadius reads.
        MP_Params p = block("MP_calcPixelTMfattal", 0.1f);
        p.unit_kernel_multiplier = 0.5f;
        p.cpu_loopstep_mulitplier = 14.0f;
        OpenCLManager::getInstance()->setKernelSuperquadricTable(2, &p);
        // A copy for the later calls, taken before the first call.
        MP_Params q = p;
        auto src = img, dst = solidImage(w, h, 0, 0, 0);
        ASSERT_EQ(fn(w, h, src.data(), dst.data(), 6, 6, &p), 0);
        EXPECT_NE(dst, img);
        auto inPlace = img;
        // In place gives the bits of the separate-buffer run.
        ASSERT_EQ(fn(w, h, inPlace.data(), inPlace.data(), 6, 6, &q), 0);
        EXPECT_EQ(inPlace, dst);
        auto black = solidImage(w, h, 0, 0, 0);
        // Black stays black in place.
        ASSERT_EQ(fn(w, h, black.data(), black.data(), 6, 6, &q), 0);
        EXPECT_EQ(black, solidImage(w, h, 0, 0, 0));
        // A null source gives -2, a result distinct from the -1 of a failed scratch buffer.
        EXPECT_EQ(fn(w, h, nullptr, dst.data(), 6, 6, &q), -2);
    }
}

} // namespace
