/*
 * Implements four windowed tone operators over MP_runWindowFilter: local contrast, local contour,
 * colour contrast and veiling glare. contrastDriver sets a per-operator strength s from p[1][0]
 * and hands ContrastArgs and a FilterPlan to the window framework. ContrastArgs supplies table
 * filling (fillTables), per-run window sums and factors (gather into a Cache), and per-pixel
 * output (effect, or storeRun for a whole run). Local contrast and local contour work from sums of
 * a luminance plane. Colour contrast and veiling glare work from sums of neighbouring colours.
 * Every operator blends the source toward its effect by MP_temp2_table at the pixel's luminance
 * index. On GCC x86-64 builds, the plane operators' factors and outputs can run sixteen pixels per
 * instruction when MP_usesAvx512 reports support at run time.
 */
#include "engine/filters/localcontrast.h"

#include "engine/MP_calccl.h"
#include "engine/core/settings.h"
#include "engine/core/splines.h"
#include "engine/filters/filterframe.h"

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define MP_CONTRAST_AVX512 1
#endif

using namespace mp_filters;

#ifdef MP_CONTRAST_AVX512
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "engine/filters/windowwalk512.h"
namespace {

// The plane operators' per-pixel factor (ContrastArgs::factor), sixteen
// pixels per instruction with the same operations in the same order: the
// divisions exact as in the scalar code, the table read by a gather.
// px: the run's first pixel (RGB48), n <= kChunk pixels.
__attribute__((noinline)) void contrastFactors512(const ushort* px, int n, const float* S, const float* W, float lumr,
                                                  float lumg, float lumb, float s, bool contrast, float* F)
{
    const MP_Rgb48Lanes ix = MP_rgb48Lanes();
    const __m512 k = _mm512_set1_ps(MP_k), zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 full = _mm512_set1_ps(65535.0f);
    const __m512 vr = _mm512_set1_ps(lumr), vg = _mm512_set1_ps(lumg), vb = _mm512_set1_ps(lumb);
    const __m512 vs = _mm512_set1_ps(s), vs20 = _mm512_set1_ps(s * 20.0f), small = _mm512_set1_ps(0.001f);
    const __m512i sign = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    for (int g = 0; g < n; g += 16) {
        const int gn = MP_imin(16, n - g);
        // Lane mask for the gn pixels of this group; gn = 5 gives 0x1F.
        const __mmask16 m = gn >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << gn) - 1u);
        __m512 cx, cy, cz;
        MP_loadRgb48Scaled(ix, px + 3 * g, gn, k, cx, cy, cz);
        const __m512 lum0 = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(vr, cx), _mm512_mul_ps(vg, cy)), _mm512_mul_ps(vb, cz));
        // Lanes beyond the run divide 0 by 1 (no exception flags raised for nothing).
        const __m512 vS = _mm512_maskz_loadu_ps(m, S + g);
        const __m512 vW = _mm512_mask_loadu_ps(one, m, W + g);
        // Same order as factor(): (S / 65535) / W, so rounding matches the scalar path.
        const __m512 mean = _mm512_div_ps(_mm512_div_ps(vS, full), vW);
        const __m512 d = _mm512_sub_ps(lum0, mean);
        __m512 f;
        if (contrast) {
            // signedPower: d >= 0 ? T[index(d)] : -T[index(-d)], the index held to
            // 0..65535 with NaN giving 0 (max returns its second operand for NaN).
            const __mmask16 ge = _mm512_cmp_ps_mask(d, zero, _CMP_GE_OQ);
            // Flipping the sign bit gives -d, used as the table's argument when d < 0.
            const __m512 neg = _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(d), sign));
            const __m512 a = _mm512_mask_blend_ps(ge, neg, d);
            const __m512 x = _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(a, full), zero), full);
            const __m512 T = _mm512_mask_i32gather_ps(zero, m, _mm512_cvttps_epi32(x), MP_temp4_table, 4);
            // The looked-up power is negated back for lanes where d < 0.
            const __m512 P = _mm512_mask_blend_ps(ge, _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(T), sign)), T);
            const __m512 t = _mm512_add_ps(lum0, _mm512_mul_ps(vs, P));
            f = _mm512_div_ps(t, _mm512_add_ps(lum0, small));
        } else {
            const __m512 ad = _mm512_castsi512_ps(_mm512_andnot_si512(sign, _mm512_castps_si512(d)));
            // Kept as 1 - (1 - |d| * s * 20) rather than |d| * s * 20, so the float rounding
            // equals factor()'s.
            f = _mm512_sub_ps(one, _mm512_sub_ps(one, _mm512_mul_ps(ad, vs20)));
        }
        // The masked store writes only the gn live factors; F past n is untouched.
        _mm512_mask_storeu_ps(F + g, m, f);
    }
}

// The reduced worker's output of sixteen pixels at a time (ContrastArgs::
// effect then MP_storeRGB48Clamped): e = clamp(c g) (local contrast) or
// clamp(c k c + c) (contour), v = T2[I], out = c (1 - v) + e v, stored held to
// 0..1 (NaN as 0) and truncated; px the source run, out its destination.
__attribute__((noinline)) void contrastOutput512(const ushort* px, ushort* out, int n, const int* I, const float* F,
                                                 bool contrast)
{
    // A 64-entry permute table, of which 48 entries are used. For w = 4 (pixel 1, green) the entry
    // is 17, the second word of green in rg's upper half. For w = 5 (blue) it is 33, and indices
    // from 32 up pick from bb.
    alignas(64) short back[64] = {};
    // Word w of the output (pixel w / 3, channel w % 3) from red|green (0..31) and blue (32..47).
    for (int w = 0; w < 48; ++w)
        back[w] = static_cast<short>(w % 3 == 0 ? w / 3 : (w % 3 == 1 ? 16 + w / 3 : 32 + w / 3));
    const MP_Rgb48Lanes ix = MP_rgb48Lanes();
    // bLo produces output words 0..31 and bHi words 32..63; only words 32..47 of the latter are
    // stored.
    const __m512i bLo = _mm512_load_si512(back), bHi = _mm512_load_si512(back + 32);
    const __m512 k = _mm512_set1_ps(MP_k), zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 full = _mm512_set1_ps(65535.0f);
    // MP_clamp(x, 0, 1): x < 0 ? 0 : (1 < x ? 1 : x), NaN kept.
    const auto clamp01 = [&](__m512 x) {
        // NaN fails both comparisons and passes through unchanged, as in MP_clamp.
        const __m512 t = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(one, x, _CMP_LT_OQ), x, one);
        return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, zero, _CMP_LT_OQ), t, zero);
    };
    // clampUnit(x) = x > 0 ? (x < 1 ? x : 1) : 0, then (int)(x * 65535).
    const auto store = [&](__m512 x) {
        const __m512 a = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, one, _CMP_LT_OQ), one, x);
        // NaN fails x > 0 and becomes 0; anything not below 1 becomes 1.
        const __m512 u = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, zero, _CMP_GT_OQ), zero, a);
        return _mm512_cvttps_epi32(_mm512_mul_ps(u, full));
    };
    for (int g = 0; g < n; g += 16) {
        const int gn = MP_imin(16, n - g);
        const __mmask16 m = gn >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << gn) - 1u);
        __m512 cx, cy, cz;
        MP_loadRgb48Scaled(ix, px + 3 * g, gn, k, cx, cy, cz);
        const __m512 f = _mm512_maskz_loadu_ps(m, F + g);
        __m512 ex, ey, ez;
        if (contrast) {
            ex = clamp01(_mm512_mul_ps(cx, f));
            ey = clamp01(_mm512_mul_ps(cy, f));
            ez = clamp01(_mm512_mul_ps(cz, f));
        } else {
            ex = clamp01(_mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(cx, f), cx), cx));
            ey = clamp01(_mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(cy, f), cy), cy));
            ez = clamp01(_mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(cz, f), cz), cz));
        }
        const __m512i vi = _mm512_maskz_loadu_epi32(m, I + g);
        // Masked-off lanes gather nothing and read as 0.
        const __m512 v = _mm512_mask_i32gather_ps(zero, m, vi, MP_temp2_table, 4);
        const __m512 kk = _mm512_sub_ps(one, v);
        const __m256i r = _mm512_cvtepi32_epi16(store(_mm512_add_ps(_mm512_mul_ps(cx, kk), _mm512_mul_ps(ex, v))));
        const __m256i gg = _mm512_cvtepi32_epi16(store(_mm512_add_ps(_mm512_mul_ps(cy, kk), _mm512_mul_ps(ey, v))));
        const __m256i b = _mm512_cvtepi32_epi16(store(_mm512_add_ps(_mm512_mul_ps(cz, kk), _mm512_mul_ps(ez, v))));
        // Red fills the low 16 words and green the high 16, as back's indices expect.
        const __m512i rg = _mm512_inserti64x4(_mm512_castsi256_si512(r), gg, 1);
        const __m512i bb = _mm512_castsi256_si512(b);
        ushort* d = out + 3 * g;
        // 3 * gn words per group. gn = 16 gives 48 words (mask 0xFFFFFFFF low, 0xFFFF high); gn =
        // 5 gives 15.
        const unsigned w1 = 3u * static_cast<unsigned>(gn);
        const uint64_t words = w1 >= 64 ? ~0ull : (1ull << w1) - 1ull;
        _mm512_mask_storeu_epi16(d, static_cast<__mmask32>(words), _mm512_permutex2var_epi16(rg, bLo, bb));
        _mm512_mask_storeu_epi16(d + 32, static_cast<__mmask32>(words >> 32), _mm512_permutex2var_epi16(rg, bHi, bb));
    }
}

bool hasAvx512() { return MP_usesAvx512(); }

} // namespace
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace {

// One entry per 16-bit index, 0..65535.
constexpr int kPowerEntries = 65536;

// pow(i k, 4 i k + 1) with entry 0 set to 0: the same for every run of the
// local and colour contrast, so computed once (null when memory is short;
// each run then computes its own).
const float* contrastPowers()
{
    // A function-local static, so it is built once under C++'s thread-safe initialisation and kept
    // for the process lifetime.
    static const float* const table = [] {
        float* t = new (std::nothrow) float[kPowerEntries];
        if (t) {
            for (int i = 0; i < kPowerEntries; ++i) {
                const float fi = static_cast<float>(i);
                t[i] = MP_pow(fi * MP_k, 4.0f * fi * MP_k + 1.0f);
            }
            t[0] = 0.0f;
        }
        return t;
    }();
    return table;
}

// Parameter slots: p[2] holds the output spline. The combination and geometry slots go to the
// FilterPlan.
constexpr int kSplineSlot = 2;
constexpr int kComboSlot = 3;
constexpr int kGeoSlot = 4;

enum class Op { LocalContrast, LocalContour, ColorContrast, VeilingGlare };

struct ContrastArgs {
    MP_DriverRun run;
    Window win;
    Op op = Op::LocalContrast;
    // Examples: local contrast with p[1][0] = 0.45 gives s = 1; contour with 0.5 gives 0; colour
    // contrast with 0.25 gives 0.
    float s = 0.0f;           // derived strength
    const ushort* plane = nullptr; // luminance plane (LocalContrast, LocalContour)
    ushort* out = nullptr;
    LumWeights lw;
    const float* mask = nullptr; // knots of the spline slot

    // Pre1: the operator's tables.
    void fillTables(int start, int end) const
    {
        // MP_temp2_table is the output blend weight v, indexed by the pixel's luminance index.
        MP_splineSlotTable(mask, start, end, MP_temp2_table);
        const bool power = op == Op::LocalContrast || op == Op::ColorContrast;
        // The shared table is used only when the slice lies inside 0..65536. Otherwise, or when it
        // is null, each entry is computed here.
        const float* powers = power && start >= 0 && end <= kPowerEntries ? contrastPowers() : nullptr;
        if (powers && start < end)
            std::memcpy(MP_temp4_table + start, powers + start, static_cast<size_t>(end - start) * sizeof(float));
        for (int i = start; i < end; ++i) {
            const float fi = static_cast<float>(i);
            MP_temp3_table[i] = divisor(i, kEps10);
            if (power && !powers)
                MP_temp4_table[i] = MP_pow(fi * MP_k, 4.0f * fi * MP_k + 1.0f);
            else if (op == Op::VeilingGlare)
                MP_temp_table[i] = MP_pow(fi * MP_k, 1.0f - 0.5f * s);
        }
        // Only the slice holding index 0 writes it, keeping entry 0 at 0 in every case.
        if (power && start == 0 && end > 0)
            MP_temp4_table[0] = 0.0f;
    }

    // The signed power of a difference: +-T[|d|] by the sign of d.
    static float signedPower(const float* table, float d)
    {
        // For example, d = -0.2 gives -T[index(0.2)]. This makes the power odd about 0.
        return d >= 0.0f ? table[MP_tableIndex(d)] : -table[MP_tableIndex(-d)];
    }

    struct Cache : ColourSums {
        float S[kChunk]; // plane operators: the weighted plane luminance
        float F[kChunk]; // plane operators: the pixel's factor (factor())
    };

    // The plane operators' factor of a pixel of colour c with the sums S, W:
    // the local contrast's gain t / (lum0 + 0.001), the contour's k.
    float factor(MP_float3 c, float S, float W) const
    {
        const MP_Params* p = run.params;
        const float lum0 = p->lumr * c.x + p->lumg * c.y + p->lumb * c.z;
        // Weighted window mean of the plane, brought to the colour's 0..1 scale.
        const float m = (S / 65535.0f) / W;
        if (op == Op::LocalContrast) {
            const float t = lum0 + s * signedPower(MP_temp4_table, lum0 - m);
            // With lum0 = m = 0.5, d = 0 reads entry 0, which is 0, so t = 0.5 and the gain is 0.5
            // / 0.501, about 0.998. The 0.001 keeps black pixels from dividing by zero.
            return t / (lum0 + 0.001f);
        }
        // Contour factor |lum0 - m| * s * 20. With s = 0.75 and |d| = 0.1 it is 1.5.
        return 1.0f - (1.0f - MP_fabs(lum0 - m) * (s * 20.0f));
    }

    bool usesPlane() const { return op == Op::LocalContrast || op == Op::LocalContour; }

    // The window sums of pixels x0 .. x0+n-1 of row y: of the plane (W, S),
    // or of the neighbours' colours (W, SR, SG, SB).
    void gather(int y, int x0, int n, Cache& c) const
    {
        if (!usesPlane()) {
            // Colour operators need only the neighbour colour sums; no factor is precomputed for
            // them.
            MP_gatherColourSums<false>(win, run, lw, kEps10, y, x0, n, c);
            return;
        }
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(run.width) + static_cast<size_t>(x0);
        for (int i = 0; i < n; ++i)
            c.L0[i] = lumIndex(run.params, MP_loadRGB48(run.src + (base + i) * 3));
        MP_gatherPlaneSums(win, plane, kEps10, y, x0, n, c.L0, c.W, c.S);
        const MP_Params* p = run.params;
#ifdef MP_CONTRAST_AVX512
        // Runtime dispatch. Both branches fill c.F for all n pixels.
        if (hasAvx512()) {
            contrastFactors512(run.src + base * 3, n, c.S, c.W, p->lumr, p->lumg, p->lumb, s, op == Op::LocalContrast,
                               c.F);
            return;
        }
#endif
        for (int i = 0; i < n; ++i)
            c.F[i] = factor(MP_loadRGB48(run.src + (base + i) * 3), c.S[i], c.W[i]);
    }

    // The reduced worker's output of the run x0 .. x0+n-1 of row y written at
    // once (sixteen lanes, the plane operators on AVX-512): false when not.
    bool storeRun(int y, int x0, int n, const Cache& c, ushort* out) const
    {
#ifdef MP_CONTRAST_AVX512
        if (usesPlane() && hasAvx512()) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(run.width) + static_cast<size_t>(x0)) * 3;
            // The vector output reads L0 as its spline index and F as its factors.
            contrastOutput512(run.src + at, out + at, n, c.L0, c.F, op == Op::LocalContrast);
            return true;
        }
#else
        (void)y, (void)x0, (void)n, (void)c, (void)out;
#endif
        // False tells the caller the run was not written here.
        return false;
    }

    MP_float3 effect(MP_float3 c, int, int, const Cache& cache, int i) const
    {
        const MP_Params* p = run.params;
        const float lum0 = p->lumr * c.x + p->lumg * c.y + p->lumb * c.z;
        const int I = cache.L0[i];
        const float W = cache.W[i];
        MP_float3 e;
        if (usesPlane()) {
            if (op == Op::LocalContrast) {
                const float g = cache.F[i];
                e = {MP_clamp(c.x * g, 0.0f, 1.0f), MP_clamp(c.y * g, 0.0f, 1.0f), MP_clamp(c.z * g, 0.0f, 1.0f)};
            } else {
                const float k = cache.F[i];
                const auto ch = [k](float v) { return MP_clamp(v * k * v + v, 0.0f, 1.0f); };
                e = {ch(c.x), ch(c.y), ch(c.z)};
            }
        } else {
            // Converts the summed 16-bit colours to a weighted mean on the 0..1 scale.
            const float f = (1.0f / W) * MP_k;
            const MP_float3 M{cache.SR[i] * f, cache.SG[i] * f, cache.SB[i] * f};
            if (op == Op::ColorContrast) {
                // a weights the window mean and b the pixel's own luminance. p[1][0] = 0.5 gives s
                // = 2, so a is about 0.286.
                const float a = s / 7.0f;
                const float b = (1.0f - a) * lum0;
                const float inv = 0.001f + lum0;
                const auto ch = [&](float cc, float mm) {
                    const float P = MP_temp4_table[MP_tableIndex(MP_fabs(cc - mm))];
                    // The power term pushes the channel away from its window mean, up when above
                    // it and down when below.
                    const float u = cc >= mm ? a * mm + b + s * P : a * mm + b - s * P;
                    // Dividing u * cc by lum0 + 0.001 keeps black pixels from dividing by zero.
                    return MP_clamp(u * cc / inv, 0.0f, 1.0f);
                };
                e = {ch(c.x, M.x), ch(c.y, M.y), ch(c.z, M.z)};
            } else {
                const auto ch = [&](float cc, float mm) {
                    // The channel moves away from the window mean by the table value of their
                    // distance. The result is then mixed with the original by s.
                    const float q = mm > cc ? cc - MP_temp_table[MP_tableIndex(mm - cc)]
                                            : cc + MP_temp_table[MP_tableIndex(cc - mm)];
                    return MP_clamp(q * s + cc * (1.0f - s), 0.0f, 1.0f);
                };
                e = {ch(c.x, M.x), ch(c.y, M.y), ch(c.z, M.z)};
            }
        }
        // v = 0 leaves the source unchanged; v = 1 gives the full effect.
        const float v = MP_temp2_table[I];
        const float k = 1.0f - v;
        return {c.x * k + e.x * v, c.y * k + e.y * v, c.z * k + e.z * v};
    }
};

int contrastDriver(Op op, const char* kernel, int sizex, int sizey, ushort* src, ushort* dst, int srcBpp,
                   int dstBpp, MP_Params* params)
{
    // params is read right below, so a null params returns -2 here. The other argument checks are
    // left to MP_runWindowFilter.
    if (!params)
        return -2;
    ContrastArgs a;
    a.op = op;
    a.lw = LumWeights::of(params);
    a.mask = params->p[kSplineSlot];
    switch (op) {
    case Op::LocalContrast: a.s = (params->p[1][0] - 0.25f) * 5.0f; break;
    case Op::LocalContour: a.s = (params->p[1][0] - 0.5f) * 3.0f; break;
    case Op::ColorContrast: a.s = (params->p[1][0] - 0.25f) * 8.0f; break;
    case Op::VeilingGlare: a.s = params->p[1][0]; break;
    }
    // The last field tells the plan whether the operator works from the luminance plane.
    const FilterPlan plan{kernel, MP_calcWindowSize(params, 500.0f), kGeoSlot, kComboSlot, a.usesPlane()};
    return MP_runWindowFilter(a, plan, sizex, sizey, src, dst, srcBpp, dstBpp, params);
}

} // namespace

// The four public entries differ only in operator and kernel name.
int MP_calcPixelLocalContrast(int sizex, int sizey, ushort* src, ushort* dst, int srcBpp, int dstBpp,
                              MP_Params* params)
{
    return contrastDriver(Op::LocalContrast, "MP_calcPixelLocalContrast", sizex, sizey, src, dst, srcBpp, dstBpp,
                          params);
}
int MP_calcPixelLocalContour(int sizex, int sizey, ushort* src, ushort* dst, int srcBpp, int dstBpp,
                             MP_Params* params)
{
    return contrastDriver(Op::LocalContour, "MP_calcPixelLocalContour", sizex, sizey, src, dst, srcBpp, dstBpp,
                          params);
}
int MP_calcPixelColorContrast(int sizex, int sizey, ushort* src, ushort* dst, int srcBpp, int dstBpp,
                              MP_Params* params)
{
    return contrastDriver(Op::ColorContrast, "MP_calcPixelColorContrast", sizex, sizey, src, dst, srcBpp, dstBpp,
                          params);
}
int MP_calcPixelVeilingGlare(int sizex, int sizey, ushort* src, ushort* dst, int srcBpp, int dstBpp,
                             MP_Params* params)
{
    return contrastDriver(Op::VeilingGlare, "MP_calcPixelVeilingGlare", sizex, sizey, src, dst, srcBpp, dstBpp,
                          params);
}

// Registers all four drivers under their kernel names.
static const MP_DriverEntry kDrivers[] = {
    {"MP_calcPixelLocalContrast", MP_calcPixelLocalContrast},
    {"MP_calcPixelLocalContour", MP_calcPixelLocalContour},
    {"MP_calcPixelColorContrast", MP_calcPixelColorContrast},
    {"MP_calcPixelVeilingGlare", MP_calcPixelVeilingGlare},
};
extern const MP_DriverTable MP_drivers_localcontrast = MP_driverTable(kDrivers);
