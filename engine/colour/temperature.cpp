/*
 * Applies six colour adjustments to 16-bit RGB images and lists them in a driver table: colour
 * temperature, manual white balance, per-channel gamma, colour balance, sepia tint, and a tint
 * that grows with distance from a line. Every driver starts with MP_beginDriver and returns its
 * nonzero result at once. It then fills an argument struct from the slider parameters and hands it
 * to MP_runDriverBands with a float full worker and a 16-bit reduced worker. Colour temperature,
 * gamma, colour balance and sepia first run a table pass that fills a global lookup table, which
 * their workers then read. The colour temperature and sepia reduced workers pick an AVX2
 * eight-pixel path at run time when it is available.
 */
#include "engine/colour/temperature.h"

#include "engine/MP_calccl.h"
#include "engine/core/colortemp.h"
#include "engine/core/driverframe.h"
#include "engine/core/instructionset.h"
#include "engine/core/rgb48avx2.h"
#include "engine/core/splines.h"

#include <cstddef>

namespace {

constexpr int kProgressPeriod = 8;

// The 16-bit source pixel at (x, y) of a run.
inline const ushort* sourcePixel(const MP_DriverRun& run, int x, int y)
{
    // Samples are interleaved three per pixel, so pixel (x, y) starts at (y * width + x) * 3; with
    // width 100, pixel (2, 1) starts at sample 306. The size_t casts keep the product from
    // overflowing int on large images.
    return run.src + (static_cast<size_t>(y) * static_cast<size_t>(run.width) + static_cast<size_t>(x)) * 3;
}

// Q14 product of a weight 0..1 (held there) by 16384.
inline uint32_t q14(float w) { return static_cast<uint32_t>(MP_safeTrunc(w * 16384.0f, 0, 16384)); }

} // namespace

// Packs the luminance weights and a per-channel gain in Q14 for the integer pixel routine. Each
// gain is 16384 plus the Q14 mean of the white, minus that channel's Q14 white, so channels the
// white is weak in are raised. A white of (1, 0.5, 0) has mean 0.5, so m = 24576 and the gains are
// 8192, 16384 and 24576, that is 0.5, 1 and 1.5.
MP_ColorTempFixed MP_colorTempFixed(float lumr, float lumg, float lumb, float whiter, float whiteg, float whiteb)
{
    MP_ColorTempFixed f;
    f.lr = q14(lumr);
    f.lg = q14(lumg);
    f.lb = q14(lumb);
    const int m = MP_safeTrunc((whiter + whiteg + whiteb) / 3.0f * 16384.0f, 0, 16384) + 16384;
    const float white[3] = {whiter, whiteg, whiteb};
    for (int c = 0; c < 3; ++c)
        f.gain[c] = static_cast<uint32_t>(MP_iclamp(m - MP_safeTrunc(white[c] * 16384.0f, 0, 16384), 0, 32768));
    return f;
}

// Turns one spline value into a Q15 mask weight. The value is held to 0..1 (NaN fails both
// comparisons and gives 0) and scaled by 32767, so 0.5 becomes 16383.
int MP_colorTempMaskEntry(float curve)
{
    // The curve's constant shortcut is not clamped: a constant above 1 or
    // below 0 would take the Q15 products out of range.
    const float v = curve > 0.0f ? (curve < 1.0f ? curve : 1.0f) : 0.0f;
    return static_cast<int>(static_cast<double>(v) * 32767.0);
}

// ---- Rows of the fixed-point colour temperature ------------------------------------

namespace {

// Each task recomputes this from the run's luminance weights and the white the driver stored, so
// every band uses identical fixed-point values.
MP_ColorTempFixed fixedOf(const MP_ColorTempRun* a)
{
    const MP_Params* p = a->run.params;
    return MP_colorTempFixed(p->lumr, p->lumg, p->lumb, a->whiter, a->whiteg, a->whiteb);
}

// The full worker ignores the float colour it is handed and reads the raw 16-bit source pixel
// instead. Full and reduced output therefore come from the same integer routine, with the full
// worker only scaling the result by MP_k into float.
template <bool WithCurve>
void colorTempFullRows(const MP_ColorTempRun* a, int start, int end)
{
    const MP_ColorTempFixed f = fixedOf(a);
    MP_fullWorkerRows(a->run, start, end, [a, &f](MP_float3, int x, int y) {
        uint32_t o[3];
        MP_colorTempPixel<WithCurve>(f, a->mask, a->curve, sourcePixel(a->run, x, y), o);
        return MP_float3{static_cast<float>(o[0]) * MP_k, static_cast<float>(o[1]) * MP_k,
                         static_cast<float>(o[2]) * MP_k};
    });
}

// Pixels x0..width of a row, one at a time.
template <bool WithCurve>
inline void colorTempPixels(const MP_ColorTempFixed& f, const int* mask, const int* curve, const ushort* s,
                            ushort* d, int x0, int width)
{
    // Used for whole rows on the scalar path and, from x0 on, for the pixels the eight-wide path
    // leaves over at a row's end.
    for (int x = x0; x < width; ++x) {
        uint32_t o[3];
        MP_colorTempPixel<WithCurve>(f, mask, curve, s + static_cast<size_t>(x) * 3, o);
        ushort* px = d + static_cast<size_t>(x) * 3;
        px[0] = static_cast<ushort>(o[0]);
        px[1] = static_cast<ushort>(o[1]);
        px[2] = static_cast<ushort>(o[2]);
    }
}

#ifdef MP_HAS_X86_SIMD
// MP_colorTempPixel for eight pixels in 32-bit lanes: the same integer
// products, shifts and limits (every sum stays below 2^32), the mask and the
// curve entries gathered.
template <bool WithCurve>
__attribute__((target("avx2"))) void colorTempRows8(const MP_ColorTempRun* a, const MP_ColorTempFixed& f, int start,
                                                    int end)
{
    const int* mask = a->mask;
    const int* curve = a->curve;
    const int width = a->run.width;
    const __m256i lr = _mm256_set1_epi32(static_cast<int>(f.lr)), lg = _mm256_set1_epi32(static_cast<int>(f.lg)),
                  lb = _mm256_set1_epi32(static_cast<int>(f.lb));
    const __m256i gain[3] = {_mm256_set1_epi32(static_cast<int>(f.gain[0])),
                             _mm256_set1_epi32(static_cast<int>(f.gain[1])),
                             _mm256_set1_epi32(static_cast<int>(f.gain[2]))};
    // Upper limit for the table indices and the scaled channels, so every gathered index stays
    // within 0..65535.
    const __m256i top = _mm256_set1_epi32(65535);
    MP_rowsRGB48By8(
        a->run.src, a->run.dst, width, start, end,
        [&](__m256i& r, __m256i& g, __m256i& b) __attribute__((target("avx2"))) {
            __m256i* c[3] = {&r, &g, &b};
            // Luminance in Q14. Each weight is at most 16384 and each sample at most 65535, so
            // each product is below 2^30 and the sum of three below 2^32 in the unsigned lanes.
            // Shifted down by 14, it becomes the 16-bit luminance used as the mask index.
            __m256i L = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lr, r), _mm256_mullo_epi32(lg, g)),
                                         _mm256_mullo_epi32(lb, b));
            L = _mm256_min_epu32(_mm256_srli_epi32(L, 14), top);
            // S is the Q15 mask weight (0..32767) of this luminance, taken from the table the
            // prepass filled.
            const __m256i S = _mm256_i32gather_epi32(mask, L, 4);
            for (int ch = 0; ch < 3; ++ch) {
                const __m256i C = *c[ch];
                // Applies the gain in Q14 and holds the result to 65535; with gain at most 32768
                // the product stays below 2^31. For example, gain 24576 (1.5) and C = 40000 give
                // 983040000 >> 14 = 60000. When a curve is present, it then remaps that value
                // through its table.
                __m256i e = _mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(gain[ch], C), 14), top);
                if constexpr (WithCurve)
                    e = _mm256_i32gather_epi32(curve, e, 4);
                // e S + (32767 - S) C as S (e - C) + 32768 C - C: equal
                // modulo 2^32, so the same bits, with one product fewer
                const __m256i eS = _mm256_mullo_epi32(_mm256_sub_epi32(e, C), S);
                *c[ch] = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_add_epi32(eS, _mm256_slli_epi32(C, 15)), C), 15);
            }
        },
        [&](const ushort* s, ushort* d, int x) { colorTempPixels<WithCurve>(f, mask, curve, s, d, x, width); });
}
#endif

// Chooses at run time between the AVX2 eight-pixel rows and scalar rows. Both write 16-bit values
// straight into the destination at the same row offset as the source.
template <bool WithCurve>
void colorTempReducedRows(const MP_ColorTempRun* a, int start, int end)
{
    const MP_ColorTempFixed f = fixedOf(a);
#ifdef MP_HAS_X86_SIMD
    if (MP_usesAvx2()) {
        colorTempRows8<WithCurve>(a, f, start, end);
        return;
    }
#endif
    const size_t rowLen = static_cast<size_t>(a->run.width) * 3;
    for (int y = start; y < end; ++y)
        colorTempPixels<WithCurve>(f, a->mask, a->curve, a->run.src + static_cast<size_t>(y) * rowLen,
                                   a->run.dst + static_cast<size_t>(y) * rowLen, 0, a->run.width);
}

} // namespace

// The curve pointer is tested once per task to pick a template instance, so the per-pixel code
// carries no branch on it.
void MP_Task_colorTempRows(TaskFuncParams t)
{
    const MP_ColorTempRun* a = MP_taskArgs<MP_ColorTempRun>(t);
    if (a->curve)
        colorTempFullRows<true>(a, MP_taskStart(t), MP_taskEnd(t));
    else
        colorTempFullRows<false>(a, MP_taskStart(t), MP_taskEnd(t));
}

void MP_Task_colorTempRowsReduced(TaskFuncParams t)
{
    const MP_ColorTempRun* a = MP_taskArgs<MP_ColorTempRun>(t);
    if (a->curve)
        colorTempReducedRows<true>(a, MP_taskStart(t), MP_taskEnd(t));
    else
        colorTempReducedRows<false>(a, MP_taskStart(t), MP_taskEnd(t));
}

// Fills mask entries start..end in chunks of at most 512 spline points on the stack; start 0 and
// end 1300 give chunks of 512, 512 and 276. The knot array is passed as its even-indexed entries
// followed by its odd-indexed ones. Each spline value becomes a Q15 weight through
// MP_colorTempMaskEntry.
void MP_colorTempMaskTable(const float* knots, int start, int end, int* mask)
{
    const float* s = knots;
    constexpr int kChunk = 512;
    float curve[kChunk];
    for (int i0 = start; i0 < end; i0 += kChunk) {
        const int n = end - i0 < kChunk ? end - i0 : kChunk;
        MP_cubicSplinePoints(1, i0, i0 + n, curve, s[0], s[2], s[4], s[6], s[8], s[10], s[1], s[3], s[5], s[7], s[9],
                             s[11]);
        for (int k = 0; k < n; ++k)
            mask[i0 + k] = MP_colorTempMaskEntry(curve[k]);
    }
}

// ---- Farbtemperatur -------------------------------------------------------------

namespace {

// The task range here is the range of mask entries computed from the knots in p[1].
void MP_TaskPre1_calcPixelColorTemperature(TaskFuncParams t)
{
    MP_colorTempMaskTable(MP_taskParams(t)->p[1], MP_taskStart(t), MP_taskEnd(t), MP_itemp_table);
}

} // namespace

// Sets the white from the temperature slider, fills the shared mask table and then runs the bands.
int MP_calcPixelColorTemperature(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    MP_ColorTempRun a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 3, 2))
        return r;
    // The slider range 0..1 spans 1000 to 16500, and 0.5 gives 8750.
    const float colortemp = 15500.0f * params->p[0][0] + 1000.0f;
    MP_UI_GetRGBFromTemperatur(&a.whiter, &a.whiteg, &a.whiteb, colortemp);
    // The workers read the mask through a.mask, which points at the global table the next pass
    // fills.
    a.mask = MP_itemp_table;
    // Comes before the bands because both workers look up every pixel's mask weight in
    // MP_itemp_table.
    MP_runTablePass(MP_TaskPre1_calcPixelColorTemperature, MP_makeTask(params, &a));
    return MP_runDriverBands(a.run, &a, MP_Task_colorTempRows, MP_Task_colorTempRowsReduced, kProgressPeriod);
}

// ---- manueller Weißabgleich -------------------------------------------------------

namespace {

// Argument struct of the manual white balance, with the white taken straight from p[0][2..4].
struct WhitebalanceArgs {
    MP_DriverRun run;
    float whiter, whiteg, whiteb;
};

// (f - white_c)^2 with f = 1 + mean of the white.
MP_float3 whiteGains(const WhitebalanceArgs* a, float mean)
{
    // Each gain is the square of the difference between 1 plus the mean and that white channel.
    // White (1, 0.5, 0) has mean 0.5 and f = 1.5, giving gains 0.25, 1 and 2.25; squaring keeps
    // every gain non-negative.
    const float f = 1.0f + mean;
    const float r = f - a->whiter, g = f - a->whiteg, b = f - a->whiteb;
    return {r * r, g * g, b * b};
}

void MP_Task_calcPixelWhitebalance(TaskFuncParams t)
{
    const WhitebalanceArgs* a = MP_taskArgs<WhitebalanceArgs>(t);
    // The gains depend only on the white, so they are worked out once per task before the rows.
    const MP_float3 gain = whiteGains(a, (a->whiter + a->whiteg + a->whiteb) / 3.0f);
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [gain](MP_float3 c, int, int) {
        return MP_float3{c.x * gain.x, c.y * gain.y, c.z * gain.z};
    });
}

void MP_Task_calcPixelWhitebalanceReduced(TaskFuncParams t)
{
    const WhitebalanceArgs* a = MP_taskArgs<WhitebalanceArgs>(t);
    const MP_float3 gain = whiteGains(a, (a->whiter + a->whiteg + a->whiteb) * 0.33333f);
    // Below 0 is written as 0, above 1 as 65535.
    MP_reducedWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [gain](MP_float3 c, int, int) {
        return MP_float3{c.x * gain.x, c.y * gain.y, c.z * gain.z};
    });
}

} // namespace

// No table pass is needed, because the gains are plain products each worker derives from the three
// white values.
int MP_calcPixelWhitebalance(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    WhitebalanceArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 2, 1))
        return r;
    a.whiter = params->p[0][2];
    a.whiteg = params->p[0][3];
    a.whiteb = params->p[0][4];
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelWhitebalance, MP_Task_calcPixelWhitebalanceReduced,
                             kProgressPeriod);
}

// ---- Farbkanal Gamma and Farbbalance ---------------------------------------------
// Both raise each channel to its own exponent through three 65,536-entry
// tables; they differ only in how the exponents are derived.

namespace {

// Per-channel exponents shared by the gamma and colour balance drivers.
struct GammaArgs {
    MP_DriverRun run;
    float gammar, gammag, gammab;
};

// The reduced worker's output per table entry, (int)(entry * 65535) with the
// entry held to 0..1, so that it reads one 16-bit value per channel; filled
// by the prepass next to the float tables, valid for one run.
ushort s_gamma16[3][65536];

// Holds the float to 0..1 and truncates its 16-bit value, so 0.5 gives 32767.
inline ushort gamma16(float e) { return static_cast<ushort>(static_cast<int>(mp_blend_detail::clampUnit(e) * 65535.0f)); }

// Entry i is level i scaled by MP_k and raised to the three exponents, and the task range is a
// range of table entries. The 16-bit copies are made from the same floats so that both workers
// agree.
void MP_TaskPre1_calcPixelGammaColor(TaskFuncParams t)
{
    const GammaArgs* a = MP_taskArgs<GammaArgs>(t);
    for (int i = MP_taskStart(t), end = MP_taskEnd(t); i < end; ++i) {
        const float x = static_cast<float>(i) * MP_k;
        MP_temp_table[i] = MP_pow(x, a->gammar);
        MP_temp2_table[i] = MP_pow(x, a->gammag);
        MP_temp3_table[i] = MP_pow(x, a->gammab);
        // Tables of a negative exponent (a slider beyond its range) hold
        // infinities: held to white; within range this changes nothing.
        s_gamma16[0][i] = gamma16(MP_temp_table[i]);
        s_gamma16[1][i] = gamma16(MP_temp2_table[i]);
        s_gamma16[2][i] = gamma16(MP_temp3_table[i]);
    }
}

// Reads the raw source levels rather than the float colour, so each output is exactly the table
// entry of its level.
void MP_Task_calcPixelGammaColor(TaskFuncParams t)
{
    const GammaArgs* a = MP_taskArgs<GammaArgs>(t);
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [a](MP_float3, int x, int y) {
        const ushort* px = sourcePixel(a->run, x, y);
        return MP_float3{MP_temp_table[px[0]], MP_temp2_table[px[1]], MP_temp3_table[px[2]]};
    });
}

// Every sample is one lookup in its channel's 16-bit table, and i steps along a row three samples
// at a time.
void MP_Task_calcPixelGammaColorReduced(TaskFuncParams t)
{
    const GammaArgs* a = MP_taskArgs<GammaArgs>(t);
    const size_t rowLen = static_cast<size_t>(a->run.width) * 3;
    const ushort* tr = s_gamma16[0];
    const ushort* tg = s_gamma16[1];
    const ushort* tb = s_gamma16[2];
    for (int y = MP_taskStart(t), end = MP_taskEnd(t); y < end; ++y) {
        const ushort* s = a->run.src + static_cast<size_t>(y) * rowLen;
        ushort* d = a->run.dst + static_cast<size_t>(y) * rowLen;
        for (size_t i = 0; i < rowLen; i += 3) {
            d[i] = tr[s[i]];
            d[i + 1] = tg[s[i + 1]];
            d[i + 2] = tb[s[i + 2]];
        }
    }
}

// Maps the slider range 0..1 to exponents 1.995 down to 0.005, with 0.5 giving 1.
inline float gammaOfSlider(float p) { return (1.0f - p) * 1.99f + 0.005f; }

// The table pass must precede the bands, since both workers index its tables by source level.
int runGamma(GammaArgs& a)
{
    MP_runTablePass(MP_TaskPre1_calcPixelGammaColor, MP_makeTask(a.run.params, &a));
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelGammaColor, MP_Task_calcPixelGammaColorReduced,
                             kProgressPeriod);
}

} // namespace

// Each channel's exponent comes from its own slider alone.
int MP_calcPixelGammaColor(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    GammaArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 4, 3))
        return r;
    a.gammar = gammaOfSlider(params->p[0][0]);
    a.gammag = gammaOfSlider(params->p[1][0]);
    a.gammab = gammaOfSlider(params->p[2][0]);
    return runGamma(a);
}

int MP_calcPixelColorBalance(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    GammaArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 4, 3))
        return r;
    const float gr = gammaOfSlider(params->p[0][0]);
    const float gg = gammaOfSlider(params->p[1][0]);
    const float gb = gammaOfSlider(params->p[2][0]);
    // Each exponent moves by half the difference between the other two channels' distances from 1,
    // then is held to 0..4. With gr = 1, gg = 1.5 and gb = 1, the exponents become 0.75, 1.5 and
    // 1.25.
    a.gammar = MP_clamp(gr - 0.5f * (MP_fabs(1.0f - gg) - MP_fabs(1.0f - gb)), 0.0f, 4.0f);
    a.gammag = MP_clamp(gg - 0.5f * (MP_fabs(1.0f - gr) - MP_fabs(1.0f - gb)), 0.0f, 4.0f);
    a.gammab = MP_clamp(gb - 0.5f * (MP_fabs(1.0f - gr) - MP_fabs(1.0f - gg)), 0.0f, 4.0f);
    return runGamma(a);
}

// ---- Sepia Tönung --------------------------------------------------------------

namespace {

// Argument struct of the sepia tint; its mask curve lives in MP_temp_table.
struct SepiaArgs {
    MP_DriverRun run;
    float tr, tg, tb; // tone colour minus its mean, plus 1
};

// Fills the task's range of MP_temp_table with the cubic spline through the knots in p[0], passed
// as even entries and then odd ones.
void MP_TaskPre1_calcPixelSepia(TaskFuncParams t)
{
    const float* s = MP_taskParams(t)->p[0];
    MP_cubicSplineTable(MP_taskStart(t), MP_taskEnd(t), MP_temp_table, s[0], s[2], s[4], s[6], s[8], s[10], s[1],
                        s[3], s[5], s[7], s[9], s[11]);
}

// The mask is part of the formula: c (1 - v) + lum t_c v.
inline MP_float3 sepiaOf(const SepiaArgs* a, MP_float3 c)
{
    const MP_Params* p = a->run.params;
    const float lum = p->lumr * c.x + p->lumg * c.y + p->lumb * c.z;
    const float v = MP_temp_table[MP_tableIndex(lum)];
    const float k = 1.0f - v;
    return {c.x * k + lum * a->tr * v, c.y * k + lum * a->tg * v, c.z * k + lum * a->tb * v};
}

void MP_Task_calcPixelSepia(TaskFuncParams t)
{
    const SepiaArgs* a = MP_taskArgs<SepiaArgs>(t);
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [a](MP_float3 c, int, int) { return sepiaOf(a, c); });
}

#ifdef MP_HAS_X86_SIMD
// sepiaOf for eight pixels: the same single-precision operations in the same
// order, the mask entries gathered.
__attribute__((target("avx2"))) void sepiaRows8(const SepiaArgs* a, int start, int end)
{
    const MP_Params* p = a->run.params;
    const __m256 lr = _mm256_set1_ps(p->lumr), lg = _mm256_set1_ps(p->lumg), lb = _mm256_set1_ps(p->lumb);
    const __m256 tr = _mm256_set1_ps(a->tr), tg = _mm256_set1_ps(a->tg), tb = _mm256_set1_ps(a->tb);
    const __m256 one = _mm256_set1_ps(1.0f);
    const int width = a->run.width;
    MP_rowsRGB48FloatBy8(
        a->run.src, a->run.dst, width, start, end,
        [&](__m256& r, __m256& g, __m256& b) __attribute__((target("avx2"))) {
            const __m256 lum =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(lr, r), _mm256_mul_ps(lg, g)), _mm256_mul_ps(lb, b));
            const __m256 v = _mm256_i32gather_ps(MP_temp_table, MP_tableIndex8(lum), 4);
            const __m256 k = _mm256_sub_ps(one, v);
            r = _mm256_add_ps(_mm256_mul_ps(r, k), _mm256_mul_ps(_mm256_mul_ps(lum, tr), v));
            g = _mm256_add_ps(_mm256_mul_ps(g, k), _mm256_mul_ps(_mm256_mul_ps(lum, tg), v));
            b = _mm256_add_ps(_mm256_mul_ps(b, k), _mm256_mul_ps(_mm256_mul_ps(lum, tb), v));
        },
        [&](const ushort* s, ushort* d, int x) {
            // Each tail pixel is loaded, tinted by sepiaOf and stored with clamping, one at a
            // time.
            for (; x < width; ++x)
                MP_storeRGB48Clamped(d + static_cast<size_t>(x) * 3, sepiaOf(a, MP_loadRGB48(s + static_cast<size_t>(x) * 3)));
        });
}
#endif

// Picks the AVX2 path at run time; otherwise the generic reduced worker converts each pixel
// through sepiaOf.
void MP_Task_calcPixelSepiaReduced(TaskFuncParams t)
{
    const SepiaArgs* a = MP_taskArgs<SepiaArgs>(t);
#ifdef MP_HAS_X86_SIMD
    if (MP_usesAvx2()) {
        sepiaRows8(a, MP_taskStart(t), MP_taskEnd(t));
        return;
    }
#endif
    MP_reducedWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [a](MP_float3 c, int, int) { return sepiaOf(a, c); });
}

} // namespace

int MP_calcPixelSepia(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    SepiaArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 3, 2))
        return r;
    const float colr = params->p[1][2], colg = params->p[1][3], colb = params->p[1][4];
    // Centring the tone colour on its mean and adding 1 keeps the mean of t at 1. Tone (0.6, 0.4,
    // 0.2) has mean 0.4 and gives t = (1.2, 1.0, 0.8).
    const float m = (colr + colg + colb) / 3.0f;
    a.tr = colr - m + 1.0f;
    a.tg = colg - m + 1.0f;
    a.tb = colb - m + 1.0f;
    // The spline table comes first, because both workers read MP_temp_table for every pixel.
    MP_runTablePass(MP_TaskPre1_calcPixelSepia, MP_makeTask(params, &a));
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelSepia, MP_Task_calcPixelSepiaReduced, kProgressPeriod);
}

// ---- Farbverlauf -----------------------------------------------------------------

namespace {

// Arguments of the line tint: the line through p1 and p2 in picture coordinates normalised to
// 0..1, the fall-off strength, the luminance blend and the tint colour.
struct TiltColorArgs {
    MP_DriverRun run;
    float size, blend;
    float p1x, p1y, p2x, p2y;
    float colr, colg, colb;
};

// What a task derives once: the line direction, its inverse squared length and
// the reciprocal of the width.
struct TiltLine {
    float dx, dy, a, invx;
};

TiltLine tiltLineOf(const TiltColorArgs* a)
{
    TiltLine l;
    l.dx = a->p2x - a->p1x;
    l.dy = a->p2y - a->p1y;
    const float q = l.dx * l.dx + l.dy * l.dy;
    // When p1 and p2 coincide, dx and dy are 0 and so is the projection's numerator. Any finite a
    // then gives lambda = 0, and the distance is measured to p1.
    l.a = q > 0.0f ? 1.0f / q : 999.99994f;
    l.invx = 1.0f / static_cast<float>(a->run.width);
    return l;
}

inline MP_float3 tiltOf(const TiltColorArgs* a, const TiltLine& l, MP_float3 c, int x, int y)
{
    const MP_Params* p = a->run.params;
    // The pixel position is normalised to 0..1 across and down the picture. The width's reciprocal
    // is precomputed, while the height is divided each time.
    const float u = static_cast<float>(x) * l.invx;
    const float w = static_cast<float>(y) / static_cast<float>(a->run.height);
    // Foot of the perpendicular from (u, w) on the (unbounded) line.
    const float lambda = (l.dx * u + l.dy * w - (a->p1x * l.dx + a->p1y * l.dy)) * l.a;
    const float fx = u - (a->p1x + lambda * l.dx);
    const float fy = w - (a->p1y + lambda * l.dy);
    const float dist = MP_sqrt(fx * fx + fy * fy);
    // v grows with the distance up to 1. Since a->size is twice the slider, slider 0.25 and a
    // distance of 0.5 give v = 0.5.
    float v = dist * 2.0f * a->size;
    if (v > 1.0f)
        v = 1.0f;
    const float lum = p->lumr * c.x + p->lumg * c.y + p->lumb * c.z;
    const float iv = 1.0f - v;
    // k fades from the pixel itself on the line to the tint colour times the pixel's luminance far
    // from it.
    const MP_float3 k{c.x * iv + a->colr * lum * v, c.y * iv + a->colg * lum * v, c.z * iv + a->colb * lum * v};
    // ratio scales k back to the pixel's original luminance; the 0.001 keeps a black k from
    // dividing by zero.
    const float ratio = lum / (p->lumr * k.x + p->lumg * k.y + p->lumb * k.z + 0.001f);
    // Blend 0 keeps k as it is, blend 1 takes the luminance-corrected k, and values between mix
    // the two.
    const float ib = 1.0f - a->blend;
    return {k.x * ratio * a->blend + k.x * ib, k.y * ratio * a->blend + k.y * ib, k.z * ratio * a->blend + k.z * ib};
}

// The full worker limits only the upper end, holding each channel at most 1.
void MP_Task_calcPixelTiltColor(TaskFuncParams t)
{
    const TiltColorArgs* a = MP_taskArgs<TiltColorArgs>(t);
    const TiltLine l = tiltLineOf(a);
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [a, &l](MP_float3 c, int x, int y) {
        MP_float3 e = tiltOf(a, l, c, x, y);
        if (e.x > 1.0f)
            e.x = 1.0f;
        if (e.y > 1.0f)
            e.y = 1.0f;
        if (e.z > 1.0f)
            e.z = 1.0f;
        return e;
    });
}

// No limit is applied here, because the reduced worker itself writes values below 0 as 0 and above
// 1 as 65535.
void MP_Task_calcPixelTiltColorReduced(TaskFuncParams t)
{
    const TiltColorArgs* a = MP_taskArgs<TiltColorArgs>(t);
    const TiltLine l = tiltLineOf(a);
    MP_reducedWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t),
                         [a, &l](MP_float3 c, int x, int y) { return tiltOf(a, l, c, x, y); });
}

} // namespace

int MP_calcPixelTiltColor(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    TiltColorArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 5, 4))
        return r;
    // The fall-off strength is twice the first slider. The line's end points come from p[2][0..3]
    // and the tint colour from p[3][2..4].
    a.size = 2.0f * params->p[0][0];
    a.blend = params->p[1][0];
    a.p1x = params->p[2][0];
    a.p1y = params->p[2][1];
    a.p2x = params->p[2][2];
    a.p2y = params->p[2][3];
    a.colr = params->p[3][2];
    a.colg = params->p[3][3];
    a.colb = params->p[3][4];
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelTiltColor, MP_Task_calcPixelTiltColorReduced,
                             kProgressPeriod);
}

// ---- Driver table ---------------------------------------------------------------

namespace {
// Pairs each driver name with its function; MP_driverTable builds the table exported as
// MP_drivers_temperature.
const MP_DriverEntry kDrivers[] = {
    {"MP_calcPixelColorTemperature", MP_calcPixelColorTemperature},
    {"MP_calcPixelWhitebalance", MP_calcPixelWhitebalance},
    {"MP_calcPixelGammaColor", MP_calcPixelGammaColor},
    {"MP_calcPixelColorBalance", MP_calcPixelColorBalance},
    {"MP_calcPixelSepia", MP_calcPixelSepia},
    {"MP_calcPixelTiltColor", MP_calcPixelTiltColor},
};
} // namespace
extern const MP_DriverTable MP_drivers_temperature = MP_driverTable(kDrivers);
