// Colour emphasis operators: "Farbleuchtkraft", "Sin City", "Sin City Invers",
// "Farbton hinzumischen", "graue Tinte" and "Rote Augen".

#include "engine/colour/emphasis.h"

#include "engine/MP_calccl.h"
#include "engine/core/pointrows.h"
#include "engine/core/splines.h"

#include <cmath>
#include <cstring>

namespace {

inline float luminance(const MP_Params* p, MP_float3 c) { return p->lumr * c.x + p->lumg * c.y + p->lumb * c.z; }

// Blends the pixel c0 toward the effect e by the mask weight m, so m = 0 keeps c0 and m = 1 gives
// e; for example m = 0.25 gives 0.75 * c0 + 0.25 * e per channel.
inline MP_float3 maskMix(MP_float3 c0, MP_float3 e, float m)
{
    const float k = 1.0f - m;
    return {c0.x * k + e.x * m, c0.y * k + e.y * m, c0.z * k + e.z * m};
}

// ---- Colour boost (Farbleuchtkraft, Sin City, Sin City Invers) ---------------------------
// Boost table: entry i = powf(logf(1 + x), k) * norm at x = i * MP_k, that is
// log2(1 + x)^k with norm = 1 / ln(2)^k.

struct BoostTable {
    float k;
    float norm;
};

// The norm makes the table reach 1 at x = 1, whatever k is: for k = 3, ln(2)^3 is about 0.333, so
// norm is about 3.0 and log(1 + 1)^3 * norm is 1. For k = 0 every entry is 1.
inline BoostTable boostTable(float k)
{
    return {k, 1.0f / static_cast<float>(std::pow(std::log(2.0), static_cast<double>(k)))};
}

inline void fillBoostTable(int start, int end, float* table, BoostTable b)
{
    // Fills only [start, end), so several tasks can share one table, each filling its own part of
    // the index range.
    for (int i = start; i < end; ++i)
        table[i] = std::pow(std::log(1.0f + static_cast<float>(i) * MP_k), b.k) * b.norm;
}

// Spreads (k > 1) or draws together (k < 1) the channels while keeping their
// sum, unless a channel is limited to 1.
inline MP_float3 colourBoost(const float* table, MP_float3 c)
{
    // The channels are looked up separately. For k = 3 and c = (0.6, 0.3, 0.1), the entries are
    // about 0.312, 0.054 and 0.003, so the largest channel dominates after the rescale below.
    const float fr = table[MP_tableIndex(c.x)];
    const float fg = table[MP_tableIndex(c.y)];
    const float fb = table[MP_tableIndex(c.z)];
    const float sum = fr + fg + fb;
    // a rescales the looked-up values so their sum equals the input sum. In the example above a is
    // about 1.0 / 0.369 = 2.71, giving about (0.85, 0.15, 0.01). When all three entries are 0, as
    // for black, a is 1 instead of a division by zero.
    const float a = sum > 0.0f ? (c.x + c.y + c.z) / sum : 1.0f;
    return {MP_min(1.0f, a * fr), MP_min(1.0f, a * fg), MP_min(1.0f, a * fb)};
}

// ---- "Farbleuchtkraft" -------------------------------------------------------------------
// Slots: 0 "Stärke", 1 "Maskierung", 2 combo, 3 geometry.
// Tables: boost in MP_temp_table, "Maskierung" in MP_temp2_table.

struct IntensityArgs {
    // The run's params also supply the luminance weights used to index the mask.
    MP_DriverRun run;
    // Exponent and norm of the boost curve, derived from "Stärke" in MP_calcPixelColorIntensity.
    BoostTable boost;
    float* boostTable; // kept between runs
    float* maskTable;  // "Maskierung", kept between runs
};

// The tables depend on the sliders only: kept while they stay.
MP_KeptTable<1> s_intensityBoost;
// The mask table is keyed on the twelve floats of slot 1, and s_intensityBoost on the single
// exponent k. MP_calcPixelColorIntensity refills a table only when its key differs from the stored
// one.
MP_KeptTable<12> s_intensityMask;

// The mask is indexed by the luminance of the unboosted input, and the boosted colour is mixed
// back with that input.
inline MP_float3 intensityEffect(const IntensityArgs& a, MP_float3 c)
{
    const MP_float3 boosted = colourBoost(a.boostTable, c);
    return maskMix(c, boosted, a.maskTable[MP_tableIndex(luminance(a.run.params, c))]);
}

// Pre-pass over the table index range, run before the bands so that every band reads a complete
// boost table.
void MP_TaskPre1_calcPixelColorIntensity(TaskFuncParams t)
{
    const IntensityArgs* a = MP_taskArgs<IntensityArgs>(t);
    fillBoostTable(MP_taskStart(t), MP_taskEnd(t), a->boostTable, a->boost);
}

void MP_TaskPre2_calcPixelColorIntensity(TaskFuncParams t)
{
    const IntensityArgs* a = MP_taskArgs<IntensityArgs>(t);
    // Builds the "Maskierung" table from the spline points in slot 1, for the same index range.
    MP_splineSlotTable(a->run.params->p[1], MP_taskStart(t), MP_taskEnd(t), a->maskTable);
}

// The reduced worker's rows in blocks: intensityEffect's operations, the
// table lookups in loops of their own.
MP_POINT_BODY void intensityRowsBody(const IntensityArgs& a, int start, int end)
{
    constexpr int N = MP_POINT_BLOCK;
    const MP_DriverRun& run = a.run;
    const float lr = run.params->lumr, lg = run.params->lumg, lb = run.params->lumb;
    for (int y = start; y < end; ++y) {
        // Offset in ushort elements of row y, three channels per pixel. The size_t product keeps
        // large images from overflowing int.
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(run.width) * 3;
        for (int x0 = 0; x0 < run.width; x0 += N) {
            // The last block of a row takes only the pixels that remain when the width is not a
            // multiple of N.
            const int n = run.width - x0 < N ? run.width - x0 : N;
            float C[3][N], F[3][N], M[N];
            int I[3][N], J[N];
            MP_pointLoad(run.src + row + 3 * static_cast<size_t>(x0), n, C[0], C[1], C[2]);
            for (int i = 0; i < n; ++i) {
                I[0][i] = MP_pointIndex(C[0][i]);
                I[1][i] = MP_pointIndex(C[1][i]);
                I[2][i] = MP_pointIndex(C[2][i]);
                // The mask index comes from the luminance of the unmodified input, as in
                // intensityEffect.
                J[i] = MP_pointIndex(lr * C[0][i] + lg * C[1][i] + lb * C[2][i]);
            }
            for (int k = 0; k < 3; ++k)
                MP_pointLookup(a.boostTable, I[k], F[k], n);
            MP_pointLookup(a.maskTable, J, M, n);
            for (int i = 0; i < n; ++i) {
                const float x = C[0][i], yv = C[1][i], z = C[2][i];
                const float fr = F[0][i], fg = F[1][i], fb = F[2][i];
                const float sum = fr + fg + fb;
                // q is computed before the test. When sum is 0 it is discarded, and s = 1 as in
                // colourBoost.
                const float q = (x + yv + z) / sum;
                const float s = sum > 0.0f ? q : 1.0f;
                const float er = s * fr, eg = s * fg, eb = s * fb;
                const float br = 1.0f < er ? 1.0f : er; // MP_min(1, a * f)
                const float bg = 1.0f < eg ? 1.0f : eg;
                const float bb = 1.0f < eb ? 1.0f : eb;
                const float m = M[i];
                const float k = 1.0f - m;
                // Results overwrite C in place, so C is the plane set that is stored.
                C[0][i] = x * k + br * m;
                C[1][i] = yv * k + bg * m;
                C[2][i] = z * k + bb * m;
            }
            MP_pointStore(run.dst + row + 3 * static_cast<size_t>(x0), n, C[0], C[1], C[2]);
        }
    }
}
// Defines intensityRows, which the reduced task calls with the arguments and its row range.
MP_POINT_ROWS_COPIES(intensityRows, IntensityArgs)

void MP_Task_calcPixelColorIntensity(TaskFuncParams t)
{
    const IntensityArgs* a = MP_taskArgs<IntensityArgs>(t);
    // Per-pixel path: the lambda ignores the pixel coordinates and applies intensityEffect to each
    // colour.
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t),
                      [a](MP_float3 c, int, int) { return intensityEffect(*a, c); });
}

void MP_Task_calcPixelColorIntensityReduced(TaskFuncParams t)
{
    // Reduced path: uses the blocked row function instead of a per-pixel lambda, but computes the
    // same formulas.
    intensityRows(*MP_taskArgs<IntensityArgs>(t), MP_taskStart(t), MP_taskEnd(t));
}

// ---- "Sin City" and "Sin City Invers" ----------------------------------------------------
// Slots: 0 "Gradationskurve", 1 colour "Farbton", 2 combo, 3 geometry.
// Tables: "Gradationskurve" in MP_temp_table, boost (k = 3) in MP_temp2_table.

struct SinCityArgs {
    MP_DriverRun run;
    // Always built with k = 3 by runSinCity.
    BoostTable boost;
    MP_float3 ref; // normalised chosen colour (+ 0.001 per component)
};

// Fills both global tables over the task's range. Slot 0 holds twelve interleaved values: the even
// entries are passed as the first six spline arguments and the odd entries as the last six. Both
// tables must be complete before any band reads them.
void MP_TaskPre1_calcPixelSinCity(TaskFuncParams t)
{
    const SinCityArgs* a = MP_taskArgs<SinCityArgs>(t);
    const float* k = a->run.params->p[0];
    const int start = MP_taskStart(t), end = MP_taskEnd(t);
    MP_cubicSplineTable(start, end, MP_temp_table, k[0], k[2], k[4], k[6], k[8], k[10], k[1], k[3], k[5], k[7], k[9],
                        k[11]);
    fillBoostTable(start, end, MP_temp2_table, a->boost);
}

// What both operators share: the curve grey, the boosted colour and the
// distance d (0..2/3) of the pixel's direction from the chosen colour's.
struct SinCityPixel {
    float grey;
    MP_float3 boosted;
    float d;
};

inline SinCityPixel sinCityPixel(const SinCityArgs& a, MP_float3 c)
{
    SinCityPixel px;
    // The grey level is the "Gradationskurve" value at the pixel's luminance.
    px.grey = MP_temp_table[MP_tableIndex(luminance(a.run.params, c))];
    px.boosted = colourBoost(MP_temp2_table, c);
    // The 0.001 per component keeps the vector nonzero for a black pixel. ref gets the same
    // offset, so a pixel exactly equal to the chosen colour gives d near 0.
    const MP_float3 u = MP_normalize({c.x + 0.001f, c.y + 0.001f, c.z + 0.001f});
    // Mean absolute difference of the two directions' components. For pure red against pure green
    // the sum is about 1 + 1 + 0 = 2, so d is about 0.667.
    px.d = (MP_fabs(a.ref.x - u.x) + MP_fabs(a.ref.y - u.y) + MP_fabs(a.ref.z - u.z)) * 0.333333f;
    return px;
}

// Colour weight w: the boosted colour times w plus the grey times (1 - w).
inline MP_float3 greyMix(const SinCityPixel& px, float w)
{
    const float g = px.grey * (1.0f - w);
    return {px.boosted.x * w + g, px.boosted.y * w + g, px.boosted.z * w + g};
}

// Colours near the chosen one keep their (boosted) colour, others turn grey.
inline MP_float3 sinCityEffect(const SinCityArgs& a, MP_float3 c)
{
    const SinCityPixel px = sinCityPixel(a, c);
    // w = (1 - d)^8 by three squarings: d = 0 gives 1, d = 0.1 gives about 0.43, and d = 2/3 gives
    // about 0.00015. Colour therefore fades quickly away from the chosen one.
    float w = 1.0f - px.d;
    w *= w;
    w *= w;
    w *= w;
    return greyMix(px, w);
}

// Colours near the chosen one (d at most 1/6) turn grey, others keep colour.
inline MP_float3 invSinCityEffect(const SinCityArgs& a, MP_float3 c)
{
    const SinCityPixel px = sinCityPixel(a, c);
    // dd is below 0 exactly when d < 1/6, and then g stays 1, giving full grey.
    const float dd = px.d * 1.2f - 0.2f;
    float g = 1.0f;
    if (!(dd < 0.0f)) {
        // Otherwise g = (1 - dd)^4: d = 1/6 gives 1, and d = 2/3 gives dd = 0.6 and g = 0.4^4,
        // about 0.026, so mostly the boosted colour.
        g = 1.0f - dd;
        g *= g;
        g *= g;
    }
    // g weights the grey, and 1 - g weights the boosted colour.
    const float k = 1.0f - g;
    return {px.boosted.x * k + px.grey * g, px.boosted.y * k + px.grey * g, px.boosted.z * k + px.grey * g};
}

void MP_Task_calcPixelSinCity(TaskFuncParams t)
{
    const SinCityArgs* a = MP_taskArgs<SinCityArgs>(t);
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t),
                      [a](MP_float3 c, int, int) { return sinCityEffect(*a, c); });
}

// The reduced band applies the same sinCityEffect through MP_reducedWorkerRows.
void MP_Task_calcPixelSinCityReduced(TaskFuncParams t)
{
    const SinCityArgs* a = MP_taskArgs<SinCityArgs>(t);
    MP_reducedWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t),
                         [a](MP_float3 c, int, int) { return sinCityEffect(*a, c); });
}

void MP_Task_calcPixelInvSinCity(TaskFuncParams t)
{
    const SinCityArgs* a = MP_taskArgs<SinCityArgs>(t);
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t),
                      [a](MP_float3 c, int, int) { return invSinCityEffect(*a, c); });
}

void MP_Task_calcPixelInvSinCityReduced(TaskFuncParams t)
{
    const SinCityArgs* a = MP_taskArgs<SinCityArgs>(t);
    // The inverse operator's reduced band, again with the same per-pixel function as its full
    // band.
    MP_reducedWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t),
                         [a](MP_float3 c, int, int) { return invSinCityEffect(*a, c); });
}

// Shared driver for both Sin City operators; only the band task functions differ.
int runSinCity(int sizex, int sizey, ushort* src, ushort* dst, MP_Params* params, MP_TaskFunc full,
               MP_TaskFunc reduced)
{
    SinCityArgs a;
    // A nonzero code from MP_beginDriver is returned unchanged. The two numbers match the geometry
    // and combo slot indices listed for this operator.
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 3, 2))
        return r;
    a.boost = boostTable(3.0f);
    const float* colour = params->p[1];
    // Entries 2..4 of the "Farbton" slot are normalised with the same 0.001 offset used per pixel
    // in sinCityPixel.
    a.ref = MP_normalize({colour[2] + 0.001f, colour[3] + 0.001f, colour[4] + 0.001f});
    // The table pass must run before the bands, because the tasks read MP_temp_table and
    // MP_temp2_table without synchronising.
    MP_runTablePass(MP_TaskPre1_calcPixelSinCity, MP_makeTask(params, &a));
    return MP_runDriverBands(a.run, &a, full, reduced, 8);
}

// ---- "Farbton hinzumischen" --------------------------------------------------------------
// Slots: 0 "Stärke", 1 colour "Farbton", 2 combo, 3 geometry.

struct ColorMixArgs {
    MP_DriverRun run;
    // t = 0 keeps the input, and t = 1 replaces it with the tinted result of colorMixPass.
    float t;          // strength
    MP_float3 colour; // chosen colour
};

// v divided by its length; a vector of no length gives the grey direction.
inline MP_float3 divideByLength(MP_float3 v)
{
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // The negated test also catches a NaN length.
    if (!(len2 > 0.0f))
        return {0.57735f, 0.57735f, 0.57735f};
    const float len = std::sqrt(len2);
    return {v.x / len, v.y / len, v.z / len};
}

// One mixing pass: the direction of `from` + C scaled to the luminance of
// `from`, mixed with the input c0 by the strength.
inline MP_float3 colorMixPass(const ColorMixArgs& a, MP_float3 c0, MP_float3 from)
{
    const MP_Params* p = a.run.params;
    // The direction of the colour to mix, shifted toward the chosen colour.
    const MP_float3 dir = divideByLength({from.x + a.colour.x, from.y + a.colour.y, from.z + a.colour.z});
    // Rescales dir so that its luminance matches from's. For luminances of 0.5 and 0.8, q is about
    // 0.624. The 0.001 keeps a dir of zero luminance from dividing by zero.
    const float q = luminance(p, from) / (luminance(p, dir) + 0.001f);
    const float keep = 1.0f - a.t;
    // The mix is with c0, not from, so the second pass still blends against the original pixel.
    return {c0.x * keep + dir.x * q * a.t, c0.y * keep + dir.y * q * a.t, c0.z * keep + dir.z * q * a.t};
}

inline MP_float3 colorMixEffect(const ColorMixArgs& a, MP_float3 c)
{
    const MP_float3 e1 = colorMixPass(a, c, c);
    // The second pass starts from the first pass's result, but still mixes with c.
    return colorMixPass(a, c, e1);
}

// One colorMixPass over planes: from (F) and c0 (C) into out (O).
MP_POINT_INLINE void colorMixPlanes(const ColorMixArgs& a, float lr, float lg, float lb, float (*C)[MP_POINT_BLOCK],
                                    float (*F)[MP_POINT_BLOCK], float (*O)[MP_POINT_BLOCK], int n)
{
    constexpr int N = MP_POINT_BLOCK;
    float V[3][N], L[N];
    const float cr = a.colour.x, cg = a.colour.y, cb = a.colour.z, t = a.t;
    for (int i = 0; i < n; ++i) {
        V[0][i] = F[0][i] + cr;
        V[1][i] = F[1][i] + cg;
        V[2][i] = F[2][i] + cb;
        L[i] = V[0][i] * V[0][i] + V[1][i] * V[1][i] + V[2][i] * V[2][i];
    }
    // Square roots are taken on a copy, so L keeps the squared length for the zero test.
    float S[N];
    for (int i = 0; i < n; ++i)
        S[i] = L[i];
    // The count is rounded up to a multiple of four, so n = 5 gives 8. Entries past n are computed
    // but never read.
    MP_pointSqrt(S, (n + 3) & ~3);
    const float keep = 1.0f - t;
    for (int i = 0; i < n; ++i) {
        // divideByLength: the grey direction for a vector of no length
        const bool some = L[i] > 0.0f;
        const float len = S[i];
        // The division also runs for a zero length; the select on the next line discards that
        // result.
        const float qx = V[0][i] / len, qy = V[1][i] / len, qz = V[2][i] / len;
        const float dx = some ? qx : 0.57735f, dy = some ? qy : 0.57735f, dz = some ? qz : 0.57735f;
        const float q = (lr * F[0][i] + lg * F[1][i] + lb * F[2][i]) / ((lr * dx + lg * dy + lb * dz) + 0.001f);
        O[0][i] = C[0][i] * keep + dx * q * t;
        O[1][i] = C[1][i] * keep + dy * q * t;
        O[2][i] = C[2][i] * keep + dz * q * t;
    }
}

// The reduced worker's rows in blocks: colorMixEffect's two passes.
MP_POINT_BODY void colorMixRowsBody(const ColorMixArgs& a, int start, int end)
{
    constexpr int N = MP_POINT_BLOCK;
    const MP_DriverRun& run = a.run;
    const float lr = run.params->lumr, lg = run.params->lumg, lb = run.params->lumb;
    for (int y = start; y < end; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(run.width) * 3;
        for (int x0 = 0; x0 < run.width; x0 += N) {
            const int n = run.width - x0 < N ? run.width - x0 : N;
            float C[3][N], E[3][N], O[3][N];
            MP_pointLoad(run.src + row + 3 * static_cast<size_t>(x0), n, C[0], C[1], C[2]);
            // First pass: C serves as both c0 and from, and the result goes into E.
            colorMixPlanes(a, lr, lg, lb, C, C, E, n);
            // Second pass: E is from and C is still c0. C was never overwritten, which is why it
            // can serve in both passes.
            colorMixPlanes(a, lr, lg, lb, C, E, O, n);
            MP_pointStore(run.dst + row + 3 * static_cast<size_t>(x0), n, O[0], O[1], O[2]);
        }
    }
}
// Defines colorMixRows, which the reduced task calls with its row range.
MP_POINT_ROWS_COPIES(colorMixRows, ColorMixArgs)

void MP_Task_calcPixelColorMix(TaskFuncParams t)
{
    const ColorMixArgs* a = MP_taskArgs<ColorMixArgs>(t);
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t),
                      [a](MP_float3 c, int, int) { return colorMixEffect(*a, c); });
}

void MP_Task_calcPixelColorMixReduced(TaskFuncParams t)
{
    colorMixRows(*MP_taskArgs<ColorMixArgs>(t), MP_taskStart(t), MP_taskEnd(t));
}

// ---- "graue Tinte" ------------------------------------------------------------------------
// Slots: 0 "Bleichung", 1 "Maskierung", 2 combo, 3 geometry.
// Table: "Maskierung" in MP_temp_table.

struct ColorTintArgs {
    MP_DriverRun run;
    float bleach;
};

void MP_Task_calcPixelColorTint(TaskFuncParams t)
{
    const ColorTintArgs* a = MP_taskArgs<ColorTintArgs>(t);
    // Each channel moves toward 1 by b. For b = 0.3 a value of 0.5 becomes 0.5 * 0.7 + 0.3 = 0.65.
    const float b = a->bleach;
    const float keep = 1.0f - b;
    // The frame applies the "Maskierung" mask (run.maskTable).
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [b, keep](MP_float3 c, int, int) {
        return MP_float3{c.x * keep + b, c.y * keep + b, c.z * keep + b};
    });
}

// On the raw values 0..65535: the mask is indexed by the raw luminance.
void MP_Task_calcPixelColorTintReduced(TaskFuncParams t)
{
    const ColorTintArgs* a = MP_taskArgs<ColorTintArgs>(t);
    const MP_DriverRun& run = a->run;
    const float lr = run.params->lumr, lg = run.params->lumg, lb = run.params->lumb;
    const float b = a->bleach;
    const float keep = 1.0f - b;
    // The raw counterpart of adding b: b = 0.3 adds about 19660.
    const float white = b * 65535.0f;
    for (int y = MP_taskStart(t); y < MP_taskEnd(t); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(run.width) * 3;
        const ushort* s = run.src + row;
        ushort* d = run.dst + row;
        for (int x = 0; x < run.width; ++x, s += 3, d += 3) {
            const float R = s[0], G = s[1], B = s[2];
            // The luminance is clamped to 0..65535 before indexing the mask table.
            const float m = MP_temp_table[MP_safeTrunc(lr * R + lg * G + lb * B, 0, 65535)];
            const float k = 1.0f - m;
            // Mask mix and bleach in one step. For R = 32768, b = 0.3 and m = 1 the result is
            // about 42598, clamped and truncated to 0..65535.
            d[0] = static_cast<ushort>(MP_safeTrunc(R * k + (R * keep + white) * m, 0, 65535));
            d[1] = static_cast<ushort>(MP_safeTrunc(G * k + (G * keep + white) * m, 0, 65535));
            d[2] = static_cast<ushort>(MP_safeTrunc(B * k + (B * keep + white) * m, 0, 65535));
        }
    }
}

// ---- "Rote Augen" -------------------------------------------------------------------------
// Slots: 0 "Korrektur", 1 combo, 2 geometry.

struct RedEyesArgs {
    MP_DriverRun run;
    float threshold; // (1 - p[0][0]) * 5
};

// Red pulled toward the green-blue mean when red / mean exceeds the
// threshold; works on 0..1 colours and on raw values alike.
inline float redEyesRed(float r, float g, float b, float threshold)
{
    // A green-blue mean of zero or below becomes 0.001, which keeps the ratio finite.
    float avg = (g + b) * 0.5f;
    if (avg <= 0.0f)
        avg = 0.001f;
    // The ratio does not change with scale, so one threshold serves both 0..1 colours and raw
    // values.
    const float ratio = r / avg;
    if (ratio > threshold) {
        // For threshold 2.5, r = 0.6 and g = b = 0.2, the ratio is 3 and v = 0.375, so red becomes
        // 0.6 * 0.625 + 0.375 * 0.2 = 0.45. For r = 0.8 the ratio is 4, v is limited to 1, and red
        // becomes 0.2.
        const float v = MP_min((ratio - threshold) * 0.75f, 1.0f);
        // The target uses (g + b) * 0.5 rather than avg, so a replaced avg of 0.001 still pulls
        // red toward 0.
        return r * (1.0f - v) + v * (g + b) * 0.5f;
    }
    return r;
}

void MP_Task_calcPixelRedEyes(TaskFuncParams t)
{
    const RedEyesArgs* a = MP_taskArgs<RedEyesArgs>(t);
    const float threshold = a->threshold;
    // Only red changes; green and blue pass through unchanged.
    MP_fullWorkerRows(a->run, MP_taskStart(t), MP_taskEnd(t), [threshold](MP_float3 c, int, int) {
        return MP_float3{redEyesRed(c.x, c.y, c.z, threshold), c.y, c.z};
    });
}

void MP_Task_calcPixelRedEyesReduced(TaskFuncParams t)
{
    const RedEyesArgs* a = MP_taskArgs<RedEyesArgs>(t);
    const MP_DriverRun& run = a->run;
    for (int y = MP_taskStart(t); y < MP_taskEnd(t); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(run.width) * 3;
        const ushort* s = run.src + row;
        ushort* d = run.dst + row;
        for (int x = 0; x < run.width; ++x, s += 3, d += 3) {
            const float r = redEyesRed(s[0], s[1], s[2], a->threshold);
            // Red is clamped and truncated to the ushort range; green and blue are copied raw.
            d[0] = static_cast<ushort>(MP_safeTrunc(r, 0, 65535));
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

} // namespace

int MP_calcPixelColorIntensity(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    IntensityArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 3, 2))
        return r;
    // "Stärke" is mapped onto the boost exponent k in two pieces.
    float s0 = params->p[0][0];
    // After this scaling s0 is below 0.125, so the test on the next line picks the upper piece
    // only for inputs of 0.5 or more.
    if (s0 < 0.5f)
        s0 = s0 * 0.25f;
    // s0 = 0 gives k = 0, whose all-ones table turns each channel into the channel mean. s0 = 0.4
    // gives k = 1.0, 0.5 gives 1.25, and 1 gives 6.25; values just below 0.5 approach 1.25.
    a.boost = boostTable((s0 >= 0.5f ? s0 - 0.375f : s0) * 10.0f);
    a.boostTable = s_intensityBoost.table;
    a.maskTable = s_intensityMask.table;
    // The boost table depends only on k, so k alone is its key.
    const float boostKey[1] = {a.boost.k};
    // The pass runs only when the key differs from the stored one. filled() is called after the
    // pass completes.
    if (s_intensityBoost.needsFill(boostKey)) {
        MP_runTablePass(MP_TaskPre1_calcPixelColorIntensity, MP_makeTask(params, &a));
        s_intensityBoost.filled();
    }
    float maskKey[12];
    // Slot 1 must hold at least twelve floats; they are copied as the mask key.
    std::memcpy(maskKey, params->p[1], sizeof maskKey);
    if (s_intensityMask.needsFill(maskKey)) {
        MP_runTablePass(MP_TaskPre2_calcPixelColorIntensity, MP_makeTask(params, &a));
        s_intensityMask.filled();
    }
    // Both kept tables are complete before the bands start.
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelColorIntensity, MP_Task_calcPixelColorIntensityReduced, 8);
}

int MP_calcPixelSinCity(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return runSinCity(sizex, sizey, src, dst, params, MP_Task_calcPixelSinCity, MP_Task_calcPixelSinCityReduced);
}

int MP_calcPixelInvSinCity(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return runSinCity(sizex, sizey, src, dst, params, MP_Task_calcPixelInvSinCity,
                      MP_Task_calcPixelInvSinCityReduced);
}

int MP_calcPixelColorMix(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    ColorMixArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 3, 2))
        return r;
    a.t = params->p[0][0];
    // Entries 2..4 of slot 1 are used raw, with no offset or normalisation, unlike Sin City's ref.
    a.colour = {params->p[1][2], params->p[1][3], params->p[1][4]};
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelColorMix, MP_Task_calcPixelColorMixReduced, 8);
}

int MP_calcPixelColorTint(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    ColorTintArgs a;
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 3, 2))
        return r;
    a.bleach = params->p[0][0];
    // The mask pointer is set here; the spline pass on the next line fills the table before the
    // bands run.
    a.run.maskTable = MP_temp_table;
    MP_runSplineTablePass(params, 1, MP_temp_table);
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelColorTint, MP_Task_calcPixelColorTintReduced, 8);
}

int MP_calcPixelRedEyes(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    RedEyesArgs a;
    // Red eyes has one slot fewer, so its geometry and combo indices are 2 and 1.
    if (int r = MP_beginDriver(a.run, sizex, sizey, src, dst, params, 2, 1))
        return r;
    // "Korrektur" 0 gives threshold 5, 0.5 gives 2.5, and 1 gives 0, where any red above the
    // green-blue mean is pulled down.
    a.threshold = (1.0f - params->p[0][0]) * 5.0f;
    return MP_runDriverBands(a.run, &a, MP_Task_calcPixelRedEyes, MP_Task_calcPixelRedEyesReduced, 8);
}

namespace {
const MP_DriverEntry kDrivers[] = {
    {"MP_calcPixelColorIntensity", MP_calcPixelColorIntensity},
    {"MP_calcPixelSinCity", MP_calcPixelSinCity},
    {"MP_calcPixelInvSinCity", MP_calcPixelInvSinCity},
    {"MP_calcPixelColorMix", MP_calcPixelColorMix},
    {"MP_calcPixelColorTint", MP_calcPixelColorTint},
    {"MP_calcPixelRedEyes", MP_calcPixelRedEyes},
};
} // namespace
// Exports the name-to-function table of the six drivers above.
extern const MP_DriverTable MP_drivers_emphasis = MP_driverTable(kDrivers);
