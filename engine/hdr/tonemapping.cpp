/*
 * Applies local tone mapping to 16-bit interleaved RGB images. Most operators are trait structs
 * plugged into tmDriver, which runs these steps in order: build a padded luminance plane, the
 * spatial window weights and the shared lookup tables, then run tmWorker over bands of rows.
 * tmWorker handles each row in chunks of kChunk pixels: load colours, gather window statistics,
 * compress lights through MP_litemp_table, apply the operator's gain, run the common detail and
 * damping tail, then mask, blend and store. TMmeandiff uses colour planes and its own worker.
 * TMchiu and TMgradpowlum compute per pixel on the calling thread. Every driver fills the global
 * tables before any pixel reads them.
 */
#include "engine/hdr/tonemapping.h"

#include "engine/MP_calccl.h"
#include "engine/core/driverframe.h"
#include "engine/core/pointrows.h"
#include "engine/core/progress.h"
#include "engine/core/settings.h"
#include "engine/core/splines.h"
#include "engine/core/tables.h"
#include "engine/core/textures.h"
#include "engine/core/windowsize.h"
#include "engine/core/windowweights.h"
#include "engine/hdr/tmwindow.h"

#include <cstring>

// Entry i holds (i * MP_k) raised to liExponent(licomp). It is shared by the chunk compress step
// and by MP_calcTMtonecompressionfromtable, so it must be refilled for the current licomp before
// pixels are computed.
float MP_litemp_table[MP_LITEMP_TABLE_SIZE];

namespace {

using namespace mp_tm;

// Indices into params->p. The geometry slot and the combo slot go to MP_beginDriver. In the combo
// slot, [0] is the layer mode and [1] is the opacity in percent, as beginPlain reads them.
constexpr int kGeoSlot = 7;
constexpr int kComboSlot = 6;
// This slot holds twelve spline coefficients. They are passed with the even indices first and the
// odd ones second.
constexpr int kSplineSlot = 5;
constexpr int kMaxHalfWidth = MP_LOCALEXP_COLUMN_RADIUS;

// ---- Small helpers ------------------------------------------------------------------

inline MP_float3 scale(MP_float3 c, float s) { return {c.x * s, c.y * s, c.z * s}; }
inline float dot(MP_float3 a, MP_float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The 14-bit integer weights of the luminance plane, each held to 0..16384.
inline int weight14(float w) { return MP_safeTrunc(w * 16384.0f, 0, 16384); }

// (wr*R + wg*G + wb*B) >> 14; with weights of 0..16384 the sum stays inside
// 32 unsigned bits, and a luminance never exceeds 65535.
inline ushort lum14(const ushort* px, unsigned wr, unsigned wg, unsigned wb)
{
    // If the three weights add up to more than 16384, a white pixel yields more than 65535. The
    // next line clamps that case instead of letting it wrap when narrowed to 16 bits.
    const unsigned v = (wr * px[0] + wg * px[1] + wb * px[2]) >> 14;
    return static_cast<ushort>(v > 65535u ? 65535u : v);
}

// The pixel's luminance as a table index: (int)(65535 * lum0), held to 0..65535.
inline int lumIndex(float lum0) { return MP_safeTrunc(65535.0f * lum0, 0, 65535); }

// Never returns less than 1, even when the ideal thread count reports 0 or a negative value.
inline int taskCount() { return MP_UI_GetIdealThreadCount() < 1 ? 1 : MP_UI_GetIdealThreadCount(); }

// ---- Light-compression table ---------------------------------------------------------

struct LITableArgs {
    // Exponent of the light-compression power, as given by liExponent.
    float e;
};

// Fills only the entries in [start, end), so table passes can split the 65536 entries among tasks.
// The single-threaded drivers call it once over the whole range.
void fillLITable(int start, int end, float e)
{
    for (int i = start; i < end; ++i)
        MP_litemp_table[i] = MP_pow(static_cast<float>(i) * MP_k, e);
}

// The table pass passes the entry range in the task and the exponent through LITableArgs.
void MP_TaskPre_calcPixelLItable(TaskFuncParams t)
{
    fillLITable(MP_taskStart(t), MP_taskEnd(t), MP_taskArgs<LITableArgs>(t)->e);
}

// Maps licomp 0..1 onto exponents 1.001..2.0. Example: licomp 0 gives 1.0 + 0.001 = 1.001, and
// licomp 1 gives 1.999 + 0.001 = 2.0.
inline float liExponent(float licomp) { return (licomp * 0.999f + 1.0f) + 0.001f; }

// ---- Luminance plane -----------------------------------------------------------------

// The 16-bit luminance plane with `pad` columns on both sides of every row
// (the wrapped columns in panorama mode, zeros otherwise), so that the window
// walkers read whole vectors without testing each column.
struct LumPlane {
    // Interleaved R, G, B source, three ushorts per pixel.
    const ushort* src;
    // Points pad values into the buffer, so row[-pad] through row[width - 1 + pad] are all valid.
    ushort* plane; // column 0 of row 0
    // Equals width + 2 * pad values per row.
    ptrdiff_t stride;
    int width, pad;
    // 14-bit weights produced by weight14.
    unsigned wr, wg, wb;
    bool panorama;
};

// The rows [start, end) of the plane with their pads; the luminance loop
// compiled for each vector width (the same integer arithmetic).
MP_POINT_BODY void fillLumRowsBody(const LumPlane& a, int start, int end)
{
    // Each row is filled first and its pads afterwards, so the wrapped copies read luminances this
    // loop has already computed.
    const int w = a.width;
    for (int y = start; y < end; ++y) {
        ushort* row = a.plane + static_cast<ptrdiff_t>(y) * a.stride;
        MP_pointLum14Row(a.src + static_cast<size_t>(y) * static_cast<size_t>(w) * 3, row, static_cast<size_t>(w), a.wr,
                         a.wg, a.wb);
        for (int i = 1; i <= a.pad; ++i) {
            // In panorama mode the left pad wraps around to the right end. Example: with w = 100
            // and i = 3, ((-3 % 100) + 100) % 100 = 97, so row[-3] = row[97]. The modulo also
            // covers a pad wider than the row.
            row[-i] = a.panorama ? row[((-i % w) + w) % w] : 0;
            // The right pad wraps to the start. Example: with w = 100 and i = 1, row[100] =
            // row[0].
            row[w - 1 + i] = a.panorama ? row[(w - 1 + i) % w] : 0;
        }
    }
}
// Defines fillLumRows from the body above. lumPlaneTask uses it for threaded rows, and
// TMgradpowlum calls it directly.
MP_POINT_ROWS_COPIES(fillLumRows, LumPlane)

// The luminance plane of src for windows reaching `widest` columns to either
// side: its rows padded by widest + kChunk columns each side, in the working
// buffer. False when the buffer cannot be had.
bool obtainLumPlane(LumPlane& plane, const ushort* src, int sizex, int sizey, int widest, bool panorama,
                    const MP_Params* params)
{
    // Beyond the widest window half width, an extra kChunk columns let a chunk's vector reads run
    // past its last pixel. Example: with widest = 20, each side gets 20 + kChunk columns.
    const int pad = widest + kChunk;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(sizex) + 2 * pad;
    // Sized for sizey rows of the full padded stride, both pads included.
    ushort* buffer = static_cast<ushort*>(MP_UpdateBuffer(static_cast<size_t>(stride) * sizey * sizeof(ushort)));
    // The drivers turn this false into their -1 return.
    if (!buffer)
        return false;
    // Offsetting by pad makes buffer[0] the left pad of row 0.
    plane = LumPlane{src,
                     buffer + pad,
                     stride,
                     sizex,
                     pad,
                     static_cast<unsigned>(weight14(params->lumr)),
                     static_cast<unsigned>(weight14(params->lumg)),
                     static_cast<unsigned>(weight14(params->lumb)),
                     panorama};
    return true;
}

// Fills the rows of one task range. The LumPlane is passed through the task's args.
void lumPlaneTask(TaskFuncParams t) { fillLumRows(*MP_taskArgs<LumPlane>(t), MP_taskStart(t), MP_taskEnd(t)); }

// ---- Statistics of one pixel -----------------------------------------------------------

struct Local {
    float lumsum;  // local mean 0..1
    float lumdist; // local distance (absolute or signed)
    float lumdet;  // local detail
    // The mean clamped and truncated to 0..65535.
    int m16;       // local mean as a 16-bit index
};

// A window that holds no sample of the image (an image narrower or lower
// than the step can leave one) takes the pixel itself as its only sample.
void centreSample(float* lumd, float* mean, float* dist, float* det, int K, int L, bool signedDist)
{
    // K is the pixel's luminance index from the float colour, and L is its 14-bit plane value. The
    // two can differ slightly, so d need not be zero. Example: K = 1000 and L = 998 give d = 2.
    const int d = K - L;
    const int a = d < 0 ? -d : d;
    // The centre spatial weight multiplied by the range weight of |d|. The mean then divides back
    // to exactly L in finishStats.
    const float w = localexp[MP_localexpIndex(0, 0)] * rangeWeight(static_cast<float>(a));
    *lumd = w;
    *mean = static_cast<float>(L) * w;
    *dist = static_cast<float>(signedDist ? d : a) * w;
    // The detail term carries the sign of d on the root of |d|, matching the sign convention of
    // the windowed sums.
    const float root = rootDifference(static_cast<float>(a));
    *det = (d < 0 ? -root : root) * w;
}

// ---- The operators ---------------------------------------------------------------------

struct TMArgs {
    MP_DriverRun run;
    // r is the window radius in pixels and step is the sampling stride within the window, both
    // from MP_calcTMRadius.
    int r = 1, step = 1;
    float t = 0.0f;       // strength value
    float detail = 0.0f, microdetail = 0.0f, licomp = 0.0f;
    float B = 0.0f;       // TMmeanlog: log2(1 + v)^v
    // Window over the luminance plane, used by every operator except TMmeandiff.
    Window win{};
    WindowSamples samples;
    // Chosen by statsFunction from the operator's kSums.
    StatsFn stats = nullptr;
    // Colour-plane window and statistics, used only by TMmeandiff.
    ColourWindow cwin{};
    ColourStatsFn colourStats = nullptr;
    TailFn tail = nullptr;
    // Lane-by-lane chunk steps shared by all workers.
    const ChunkSteps* steps = nullptr;
    ushort* out = nullptr; // TMmeandiff: the scratch image the worker writes
    // One half width per window row ky in -r..r, stored at index ky + r. This assumes r is at most
    // MP_MAX_TM_KERNELSIZE.
    int halfWidth[2 * MP_MAX_TM_KERNELSIZE + 1] = {};
};

// Per operator: the sums its statistics need, its spatial profile, its
// damping constant, its strength value, and its gain from the light-compressed
// colour c: gain() per pixel, or with kFormula the lane-by-lane step of
// ChunkSteps that computes it (see FormulaGain).
struct TMfattal {
    static constexpr const char* kName = "MP_calcPixelTMfattal";
    // Requests the mean and absolute-distance sums, which the gain reads as lumsum and lumdist.
    static constexpr unsigned kSums = kSumMean | kSumAbs;
    static constexpr bool kGaussian = false, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::None;
    static constexpr float kDamping = 0.9f;
    // The 0.001 keeps t above zero for non-negative settings, so 1/t in gain stays finite.
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
    // Example: t = 0.5, lumsum = 0.25 and lumdist = 0.05 give f = 2 * 0.5^0.1 ≈ 1.866, so the gain
    // is 0.933 + 0.5 = 1.433. A zero mean leaves f = 0 and a gain of 1 - t.
    static MP_float3 gain(const TMArgs& a, MP_float3 c, float, int, const Local& s)
    {
        const float t = a.t;
        float f = 0.0f;
        if (s.lumsum > 0.0f)
            f = (t / s.lumsum) * MP_pow(s.lumsum * (1.0f / t), s.lumdist + 0.05f);
        return scale(c, f * t + (1.0f - t));
    }
};

struct TMmeanlog {
    static constexpr const char* kName = "MP_calcPixelTMmeanlog";
    static constexpr unsigned kSums = kSumMean;
    // kGaussian selects the Gaussian spatial profile in spatialScale. kReduced makes tmDriver fill
    // MP_temp4_table and B and pass a reduced worker.
    static constexpr bool kGaussian = true, kReduced = true;
    static constexpr FormulaGain kFormula = FormulaGain::MeanLog; // the gain lane by lane
    static constexpr float kDamping = 0.8f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
};

struct TMmeanlin {
    static constexpr const char* kName = "MP_calcPixelTMmeanlin";
    static constexpr unsigned kSums = kSumMean;
    static constexpr bool kGaussian = true, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::MeanLin; // the gain lane by lane
    static constexpr float kDamping = 0.8f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
};

struct TMmeanexp {
    static constexpr const char* kName = "MP_calcPixelTMmeanexp";
    static constexpr unsigned kSums = kSumMean;
    static constexpr bool kGaussian = true, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::None;
    static constexpr float kDamping = 0.8f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
    // Example: t = 0.5 gives v = 0.4995. With lum0 = 0.2 and lumsum = 0.4 the base is 0.34975 /
    // 0.4 ≈ 0.874, so q ≈ 0.874^0.749 ≈ 0.904. A zero mean leaves the colour unscaled.
    static MP_float3 gain(const TMArgs& a, MP_float3 c, float lum0, int, const Local& s)
    {
        const float v = 0.999f * a.t;
        float q = 1.0f;
        if (s.lumsum > 0.0f)
            q = MP_pow(((lum0 + v) * 0.5f) / s.lumsum, 1.5f * v);
        return scale(c, q);
    }
};

struct TMintense {
    static constexpr const char* kName = "MP_calcPixelTMintense";
    // Requests no mean or distance sums. The gain reads only lumdet from the statistics.
    static constexpr unsigned kSums = 0;
    static constexpr bool kGaussian = false, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::None;
    static constexpr float kDamping = 0.9f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
    // Example: t = 0.5 gives ga = 0.3 and gb = 0.875. With lum0 = 0.5, q1 = 0.9, and with lumdet =
    // 0 each channel becomes (0.9 * x)^0.875. A black pixel gets q1 = 0. The 0.001 floor keeps the
    // exponent positive.
    static MP_float3 gain(const TMArgs& a, MP_float3 c, float lum0, int, const Local& s)
    {
        const float t = a.t;
        const float ga = 0.4f * t + 0.1f;
        const float gb = 1.0f - 0.25f * t;
        const float q1 = lum0 > 0.0f ? ga / lum0 * 1.5f : 0.0f;
        const float q2 = MP_max(0.001f, gb - s.lumdet);
        return {MP_pow(q1 * c.x, q2), MP_pow(q1 * c.y, q2), MP_pow(q1 * c.z, q2)};
    }
};

struct TMgradlum {
    static constexpr const char* kName = "MP_calcPixelTMgradlum";
    static constexpr unsigned kSums = kSumMean | kSumAbs;
    static constexpr bool kGaussian = false, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::GradLum; // the gain lane by lane
    static constexpr float kDamping = 0.8f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
};

struct TMconstgradlum {
    static constexpr const char* kName = "MP_calcPixelTMconstgradlum";
    static constexpr unsigned kSums = kSumMean | kSumAbs;
    static constexpr bool kGaussian = false, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::ConstGradLum; // the gain lane by lane
    static constexpr float kDamping = 0.8f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
};

struct TMsigmoid {
    static constexpr const char* kName = "MP_calcPixelTMsigmoid";
    // Requests signed sums, so lumdist keeps the direction of the difference.
    static constexpr unsigned kSums = kSumSigned;
    static constexpr bool kGaussian = false, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::None;
    static constexpr float kDamping = 0.8f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
    // v is a logistic weight of the signed distance and of MP_log2_table at the pixel's index K.
    // Example: lumdist = 0 and MP_log2_table[K] = 0.5 give z = 1, v = 0.5 and q = 2 * lum0. n is
    // the inverse colour length, guarded by the 0.001.
    static MP_float3 gain(const TMArgs& a, MP_float3 c, float lum0, int K, const Local& s)
    {
        const float t = a.t;
        const float n = 1.0f / MP_sqrt(dot(c, c) + 0.001f);
        const float z = MP_exp(16.0f * s.lumdist) * MP_exp(-4.0f * (2.0f * MP_log2_table[K] - 1.0f));
        const float v = 1.0f / (1.0f + z);
        const float q = lum0 / v;
        const auto ch = [&](float x) { return x * (1.0f - t) + (x + x * n) * t * 0.5f * q; };
        return {ch(c.x), ch(c.y), ch(c.z)};
    }
};

struct TMlummeangrad {
    static constexpr const char* kName = "MP_calcPixelTMlummeangrad";
    static constexpr unsigned kSums = kSumMean | kSumSigned;
    static constexpr bool kGaussian = false, kReduced = false;
    static constexpr FormulaGain kFormula = FormulaGain::None;
    static constexpr float kDamping = 0.8f;
    static float strength(const MP_Params* p) { return p->p[1][0] + 0.001f; }
    // Example: t = 0.5 gives e = 0.75. With lumsum = 0.49, base = 2. A signed distance of -0.0625
    // gives 0.0625^0.75 = 0.125 and G = 1.875, so each channel becomes 0.5v + 0.9375v = 1.4375v.
    static MP_float3 gain(const TMArgs& a, MP_float3 c, float, int, const Local& s)
    {
        const float t = a.t;
        const float e = 1.0f - 0.5f * t;
        const float g = s.lumdist;
        const float base = 1.0f / (0.01f + s.lumsum);
        const float G = g >= 0.0f ? base + MP_pow(MP_fabs(g), e) : base - MP_pow(MP_fabs(g), e);
        const auto ch = [&](float v) { return v * (1.0f - t) + v * t * G; };
        return {ch(c.x), ch(c.y), ch(c.z)};
    }
};

// The local statistics of pixel i of a chunk (frame, worker step 6).
template <class Op> Local finishStats(const Stats& st, int i, int K, const Window& win, int x, int y)
{
    float lumd = st.lumd[i], mean = st.mean[i], dist = st.dist[i], det = st.det[i];
    // The negated test catches a zero weight and a NaN alike, so both fall back to the centre
    // sample.
    if (!(lumd > 0.0f))
        centreSample(&lumd, &mean, &dist, &det, K, win.lum[static_cast<ptrdiff_t>(y) * win.stride + x],
                     (Op::kSums & kSumSigned) != 0);
    // Mean and distance are scaled by MP_k into the 0..1 range. Detail is only normalised, since
    // its sums are already in root-of-difference units.
    const float inv = 1.0f / lumd;
    const float kinv = MP_k * inv;
    Local s;
    s.lumsum = kinv * mean;
    s.lumdist = kinv * dist;
    s.lumdet = inv * det;
    s.m16 = MP_safeTrunc(s.lumsum * 65535.0f, 0, 65535);
    return s;
}

// Whether the full worker's per-pixel end comes down to the reduced one's:
// no geometry (opacity 1, whose blend gives the effect's bits), no blend mode,
// full opacity and a mask table. The mask index of the frame,
// MP_tableIndex(lumr*R + lumg*G + lumb*B), is then the pixel's K.
inline bool plainEnd(const MP_DriverRun& run, bool geometry)
{
    // Requires a mask table. finishArgs sets it, so it is not null for these drivers.
    return !geometry && run.mode <= 0 && !(run.opacity < 1.0f) && run.maskTable != nullptr;
}

// The band worker: each row in chunks of kChunk pixels. For a chunk: the
// source colours, the window statistics, each pixel's light compression and
// gain, the common tail of all of them, then per pixel the frame's steps
// (full: geometry opacity, mask, blend, geometry blend; reduced: mask,
// channels clamped to 0..65535). The steps but the gain go lane by lane
// (ChunkSteps), each with the operations of the per-pixel formulas.
template <class Op, bool Full> void tmWorker(TaskFuncParams task)
{
    const TMArgs& a = *MP_taskArgs<TMArgs>(task);
    const MP_DriverRun& run = a.run;
    const MP_Params* p = run.params;
    const ChunkSteps& steps = *a.steps;
    const bool geometry = p->geometry_needed != 0;
    // The damping comes from the operator trait. Detail and microdetail come from params p[3] and
    // p[4].
    const TailParams tp{p->lumr, p->lumg, p->lumb, Op::kDamping, a.detail, a.microdetail};
    Stats st{};
    TailChunk tc{};
    // Luminance index of each lane, filled by steps.load and used for the statistics, the centre
    // sample and the mask lookup.
    int K[kChunk] = {};
    for (int y = MP_taskStart(task); y < MP_taskEnd(task); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(run.width) * 3;
        const ushort* s = run.src + row;
        ushort* d = run.dst + row;
        for (int x0 = 0; x0 < run.width; x0 += kChunk) {
            // The last chunk of a row may be shorter than kChunk.
            const int n = MP_imin(kChunk, run.width - x0);
            steps.load(s + 3 * x0, n, tp, tc, K);
            a.stats(a.win, y, x0, n, K, st);
            // steps.local returns a bit mask of the lanes whose window had no sample. The loop
            // visits each set bit from lowest to highest and clears it. Example: a mask of 0b1010
            // visits lanes 1 and 3. This needs kChunk to be at most 64.
            for (uint64_t empty = steps.local(st, n, tc); empty != 0; empty &= empty - 1) {
                const int i = __builtin_ctzll(empty);
                const Local loc = finishStats<Op>(st, i, K[i], a.win, x0 + i, y);
                tc.lumsum[i] = loc.lumsum;
                tc.lumdist[i] = loc.lumdist;
                tc.lumdet[i] = loc.lumdet;
                tc.m16[i] = loc.m16;
            }
            // Light compression runs after the statistics are final and before the gain, which
            // reads the compressed colour c0b.
            steps.compress(tc, n, a.licomp, MP_litemp_table);
            // The gain path is chosen at compile time. TMmeanlog uses the 1/log2 table with B,
            // other formula operators use the lane-by-lane formula, and the rest use Op::gain per
            // pixel.
            if constexpr (Op::kFormula == FormulaGain::MeanLog) {
                steps.tableGain(tc, n, a.B, MP_temp4_table);
            } else if constexpr (Op::kFormula != FormulaGain::None) {
                steps.formulaGain(Op::kFormula, tc, n, a.t);
            } else {
                for (int i = 0; i < n; ++i) {
                    const Local loc{tc.lumsum[i], tc.lumdist[i], tc.lumdet[i], tc.m16[i]};
                    const MP_float3 ce =
                        Op::gain(a, {tc.c0b[0][i], tc.c0b[1][i], tc.c0b[2][i]}, tc.lum0[i], K[i], loc);
                    tc.ce[0][i] = ce.x;
                    tc.ce[1][i] = ce.y;
                    tc.ce[2][i] = ce.z;
                }
            }
            a.tail(tc, n, tp);
            // The reduced instantiation always takes the store-and-blend path with MP_temp3_table.
            // The full one falls to the per-pixel frame only when plainEnd does not hold.
            if (Full && !plainEnd(run, geometry)) {
                for (int i = 0; i < n; ++i) {
                    const int x = x0 + i;
                    const MP_float3 e{tc.out[0][i], tc.out[1][i], tc.out[2][i]};
                    MP_fullWorkerPixel(run, geometry, x, y, {tc.c0[0][i], tc.c0[1][i], tc.c0[2][i]}, d + 3 * x,
                                       [&] { return e; });
                }
            } else {
                steps.storeBlend(tc, K, Full ? run.maskTable : MP_temp3_table, n, d + 3 * x0);
            }
        }
    }
}

// ---- Lookup-table prepass --------------------------------------------------------------

struct TableArgs {
    const MP_Params* params;
    float v; // TMmeanlog: 0.999 * t
    bool range, root, mask, logGain;
};

// Fills the [start, end) range of the mask table MP_temp3_table from the spline coefficients in
// kSplineSlot.
void maskTableRange(const MP_Params* p, int start, int end)
{
    const float* k = p->p[kSplineSlot];
    MP_cubicSplineTable(start, end, MP_temp3_table, k[0], k[2], k[4], k[6], k[8], k[10], k[1], k[3], k[5], k[7], k[9],
                        k[11]);
}

// The flags choose which of the range-weight, root-difference, 1/log2 and mask tables this pass
// fills. All of them share the same index range, so one pass covers them together.
void tablesTask(TaskFuncParams t)
{
    const TableArgs& a = *MP_taskArgs<TableArgs>(t);
    const int start = MP_taskStart(t), end = MP_taskEnd(t);
    for (int i = start; i < end; ++i) {
        const float fi = static_cast<float>(i);
        if (a.range)
            MP_temp_table[i] = rangeWeight(fi);
        if (a.root)
            MP_temp2_table[i] = rootDifference(fi);
        if (a.logGain)
            MP_temp4_table[i] = 1.0f / MP_pow(MP_log2_table[i], a.v);
    }
    if (a.mask)
        maskTableRange(a.params, start, end);
}

// Fills all the requested tables in a single table pass instead of one pass per table.
void runTables(const MP_Params* params, float v, bool range, bool root, bool mask, bool logGain)
{
    TableArgs a{params, v, range, root, mask, logGain};
    MP_runTablePass(tablesTask, MP_makeTask(nullptr, &a));
}

// ---- The driver ------------------------------------------------------------------------

// Steps common to every driver: slots, radius, step and spatial scale,
// geometry, the window's row widths. Returns 0 or the frame's error.
int beginTM(TMArgs& a, const char* kernel, int sizex, int sizey, ushort* src, ushort* dst,
            MP_Params* params)
{
    // A non-zero result from MP_beginDriver is returned unchanged, before any table or buffer is
    // touched.
    if (int e = MP_beginDriver(a.run, sizex, sizey, src, dst, params, kGeoSlot, kComboSlot))
        return e;
    MP_calcTMRadius(params, &a.r, &a.step);
    // The half widths below are read only after the row widths have been completed for this kernel
    // and radius.
    MP_completeRowWidths(kernel, params, a.r);
    for (int ky = -a.r; ky <= a.r; ++ky)
        a.halfWidth[ky + a.r] = MP_windowRowHalfWidth(params, ky);
    return 0;
}

// Box weights for the non-Gaussian operators, Gaussian weights otherwise.
float spatialScale(bool gaussian, int r)
{
    return MP_windowWeightScale(r, gaussian ? MP_WindowWeights::Gaussian : MP_WindowWeights::Box);
}

// Takes licomp from p[2], detail from p[3] and microdetail from p[4]. It points the mask at
// MP_temp3_table, which the table pass fills.
void finishArgs(TMArgs& a, const MP_Params* params)
{
    a.detail = params->p[3][0];
    a.microdetail = params->p[4][0];
    a.licomp = params->p[2][0];
    a.run.maskTable = MP_temp3_table;
}

template <class Op> int tmDriver(int sizex, int sizey, ushort* src, ushort* dst, MP_Params* params)
{
    TMArgs a;
    if (int e = beginTM(a, Op::kName, sizex, sizey, src, dst, params))
        return e;
    // Checked after beginTM, so an empty image still goes through the driver setup and then
    // returns 0 without any pass.
    if (sizex == 0 || sizey == 0)
        return 0;

    // The widest half width over all window rows sets the plane's pad.
    int widest = 0;
    for (int h : a.halfWidth)
        widest = MP_imax(widest, h);
    // Luminance plane.
    const bool panorama = MP_UI_GetPanoramaMode() != 0;
    LumPlane plane;
    if (!obtainLumPlane(plane, src, sizex, sizey, widest, panorama, params))
        return -1;
    // The plane must be complete before any band worker reads window statistics from it.
    MP_runSinglePass(lumPlaneTask, MP_makeTask(params, &plane), sizey);

    // Spatial weights.
    MP_runWindowWeightsPass(a.r, spatialScale(Op::kGaussian, a.r), params);

    // Lookup tables.
    a.t = Op::strength(params);
    // Only TMmeanlog reads v, for the 1/log2 table and for B.
    const float v = 0.999f * a.t;
    // Range weights, root differences and the mask are always filled. The 1/log2 table is filled
    // only for reduced operators.
    runTables(params, v, true, true, true, Op::kReduced);
    if constexpr (Op::kReduced)
        a.B = MP_pow(MP_log2_table[MP_tableIndex(v)], v);

    MP_Pre_calcPixelLItable(params->p[2][0]);

    finishArgs(a, params);
    // The window reads the plane built above through its column-0 pointer, stride and pad.
    a.win = Window{plane.plane, plane.stride, plane.pad, sizex, sizey, a.r, a.step, panorama, a.halfWidth};
    attachSamples(a.win, a.samples);
    a.stats = statsFunction(Op::kSums);
    a.tail = tailFunction();
    a.steps = &chunkSteps();
    // Only reduced operators supply a reduced worker. The others pass null.
    MP_TaskFunc reduced = nullptr;
    if constexpr (Op::kReduced)
        reduced = tmWorker<Op, false>;
    return MP_runDriverBands(a.run, &a, tmWorker<Op, true>, reduced, 1);
}

// ---- TMmeandiff ------------------------------------------------------------------------

// The chunks of a band are taken column strip by column strip, and within a
// strip the rows one window step apart one after the other: such rows share
// all their window rows but one, so a chunk finds most of the planes it
// reads in the cache its predecessor filled. Each chunk is computed alone,
// so the order changes no value.
void meandiffWorker(TaskFuncParams task)
{
    // The TMArgs are shared read-only by all bands. Each worker keeps its own chunk buffers on its
    // stack.
    const TMArgs& a = *MP_taskArgs<TMArgs>(task);
    const MP_DriverRun& run = a.run;
    const MP_Params* p = run.params;
    const bool geometry = p->geometry_needed != 0;
    const float lr = p->lumr, lg = p->lumg, lb = p->lumb;
    // The damping is fixed at 0.8 for this operator.
    const TailParams tp{lr, lg, lb, 0.8f, a.detail, a.microdetail};
    const float s = a.t;
    const ChunkSteps& steps = *a.steps;
    ColourStats st{};
    TailChunk tc{};
    int K[kChunk] = {};
    const int start = MP_taskStart(task), end = MP_taskEnd(task);
    // Example: with step = 3 and a band of rows 10..19, the rows are visited as 10, 13, 16, 19,
    // then 11, 14, 17, then 12, 15, 18. A band with fewer rows than the step uses one phase per
    // row.
    const int phases = MP_imax(1, MP_imin(a.step, end - start));
    for (int x0 = 0; x0 < run.width; x0 += kChunk)
        for (int phase = 0; phase < phases; ++phase)
            for (int y = start + phase; y < end; y += phases) {
                const size_t row = static_cast<size_t>(y) * static_cast<size_t>(run.width) * 3;
                const ushort* src = run.src + row;
                // The output goes to the scratch image when the driver set a.out, otherwise
                // straight to the destination.
                ushort* out = (a.out ? a.out : run.dst) + row;
                const int n = MP_imin(kChunk, run.width - x0);
                steps.load(src + 3 * x0, n, tp, tc, K);
                a.colourStats(a.cwin, y, x0, n, K, st);
                steps.compress(tc, n, a.licomp, MP_litemp_table);
                // colourGain computes the gain for the lanes with samples and returns a bit mask
                // of the lanes without any, which the loop fills one at a time.
                for (uint64_t empty = steps.colourGain(st, n, s, tc); empty != 0; empty &= empty - 1) {
                    // No sample in the window: the pixel itself, with the same formulas.
                    const int i = __builtin_ctzll(empty);
                    const ushort* px = src + 3 * (x0 + i);
                    const int L = lum14(px, a.cwin.wr, a.cwin.wg, a.cwin.wb);
                    const int d = K[i] - L;
                    const int ad = d < 0 ? -d : d;
                    const float lumd = localexp[MP_localexpIndex(0, 0)] * rangeWeight(static_cast<float>(ad));
                    const float mean = static_cast<float>(L) * lumd;
                    // The root of the difference comes from MP_sqrt_table here, indexed by |d|.
                    const float root = MP_sqrt_table[ad];
                    const float det = (d < 0 ? -root : root) * lumd;
                    // The 0.01 offsets keep the mean colour away from zero length before it is
                    // normalised.
                    const MP_float3 sum{0.01f + static_cast<float>(px[0]) * lumd, 0.01f + static_cast<float>(px[1]) * lumd,
                                        0.01f + static_cast<float>(px[2]) * lumd};
                    const float inv = 1.0f / lumd;
                    const float kinv = MP_k * inv;
                    const MP_float3 colora = scale(sum, kinv);
                    const float meanp = kinv * mean + 0.001f;
                    const MP_float3 c{tc.c0b[0][i], tc.c0b[1][i], tc.c0b[2][i]};
                    // The pixel's luminance over the local mean, both offset by 0.001, scaled by
                    // the strength s.
                    const float q = (tc.lum0[i] + 0.001f) / meanp * s;
                    const float len = MP_sqrt(dot(colora, colora) + 0.001f);
                    // Blends the compressed colour with the normalised mean colour, weighted by (1
                    // - s) and by q.
                    tc.ce[0][i] = (1.0f - s) * c.x + colora.x * q / len;
                    tc.ce[1][i] = (1.0f - s) * c.y + colora.y * q / len;
                    tc.ce[2][i] = (1.0f - s) * c.z + colora.z * q / len;
                    // The tail reads lumdet for its detail step, so the fallback lanes must set it
                    // too.
                    tc.lumdet[i] = inv * det;
                }
                a.tail(tc, n, tp);
                if (plainEnd(run, geometry)) {
                    steps.storeBlend(tc, K, run.maskTable, n, out + 3 * x0);
                    // The chunk has been stored, so the per-pixel frame below is skipped.
                    continue;
                }
                for (int i = 0; i < n; ++i) {
                    const int x = x0 + i;
                    const MP_float3 e{tc.out[0][i], tc.out[1][i], tc.out[2][i]};
                    MP_fullWorkerPixel(run, geometry, x, y, {tc.c0[0][i], tc.c0[1][i], tc.c0[2][i]}, out + 3 * x,
                                       [&] { return e; });
                }
            }
}

// Fills the colour-plane rows of one task range.
void colourPlaneTask(TaskFuncParams t)
{
    fillColourPlaneRows(*MP_taskArgs<ColourWindow>(t), MP_taskStart(t), MP_taskEnd(t));
}

// Fills only the range-weight table. TMmeandiff's fallback takes roots from MP_sqrt_table instead.
void rangeTableTask(TaskFuncParams t)
{
    for (int i = MP_taskStart(t); i < MP_taskEnd(t); ++i)
        MP_temp_table[i] = rangeWeight(static_cast<float>(i));
}

void maskTableTask(TaskFuncParams t) { maskTableRange(MP_taskParams(t), MP_taskStart(t), MP_taskEnd(t)); }

// ---- Single-threaded operators ---------------------------------------------------------

// The window rows of row y outside panorama mode.
inline void plainWindowRows(int y, int height, int r, int step, int* y1, int* y2)
{
    // The first window row is moved down by whole steps until it lies inside the image, so the
    // samples stay on the grid -r + k * step. Example: r = 5, step = 2 and y = 2 give -5, then -3,
    // then -1.
    int first = -r;
    while (y + first < 0)
        first += step;
    *y1 = first;
    *y2 = MP_imin(r, height - 1 - y);
}

// Progress of the single-threaded operators: at each row that is a multiple
// of max(1, 100000 / (sizey + 1)).
inline void rowProgress(int y, int sizey)
{
    // Example: sizey = 999 gives a period of 100. Any sizey above 99999 gives 0, which is raised
    // to 1, so progress is reported on every row.
    const int period = MP_imax(1, 100000 / (sizey + 1));
    if (y % period == 0)
        MP_postKernelProgress(y, sizey);
}

// Fills all 65536 mask entries on the calling thread, with the same coefficient order as
// maskTableRange.
void fillMaskTableBySpline(const MP_Params* params)
{
    const float* k = params->p[kSplineSlot];
    for (int i = 0; i < 65536; ++i)
        MP_temp3_table[i] = MP_cubicSpline(1, static_cast<float>(i) * MP_k, k[0], k[2], k[4], k[6], k[8], k[10], k[1],
                                           k[3], k[5], k[7], k[9], k[11]);
}

// Mask mix and layer blend against the light-compressed colour c, clamped.
inline MP_float3 finishAgainst(const MP_DriverRun& run, MP_float3 c, MP_float3 out, int K)
{
    // The mask value at the pixel's luminance index weights the tone-mapped colour against c.
    // Example: m = 0.25 gives 0.75c + 0.25out.
    const float m = MP_temp3_table[K];
    const float k = 1.0f - m;
    const MP_float3 e{c.x * k + out.x * m, c.y * k + out.y * m, c.z * k + out.z * m};
    return MP_calcLayerMethodOpacity(run.mode, c, e, run.opacity);
}

// Reads the combo slot without the geometry preparation.
void beginPlain(MP_DriverRun& run, int sizex, int sizey, const ushort* src, ushort* dst, MP_Params* params)
{
    run.width = sizex;
    run.height = sizey;
    run.src = src;
    run.dst = dst;
    run.params = params;
    // Example: a combo entry of 75 in [1] gives an opacity of 0.75.
    run.mode = MP_safeTrunc(params->p[kComboSlot][0], 0, 1 << 20);
    run.opacity = 0.01f * params->p[kComboSlot][1];
}

} // namespace

// ---- Public pieces -------------------------------------------------------------------------

void MP_calcTMRadius(const MP_Params* params, int* r, int* step)
{
    // MP_calcWindowSize is called with 500.0f, and its R and step become the radius and sampling
    // stride.
    const MP_WindowSize w = MP_calcWindowSize(params, 500.0f);
    *r = w.R;
    *step = w.step;
}

void MP_Pre_calcPixelLItable(float licomp)
{
    // The table is filled on the table pass. Callers read it only after this returns.
    LITableArgs a{liExponent(licomp)};
    MP_runTablePass(MP_TaskPre_calcPixelLItable, MP_makeTask(nullptr, &a));
}

MP_float3 MP_calcTMtonecompressionfromtable(MP_float3 c, float lum0, float licomp)
{
    // The compression blends in only above the luminance 1 - v. The blend weight rises from 0 at
    // that threshold to 1 at lum0 = 1. Example: licomp 0.5 gives v = 0.505, and lum0 = 0.8 gives s
    // = 0.305 / 0.505 ≈ 0.604.
    const float v = licomp * 0.99f + 0.01f;
    float s = lum0 - (1.0f - v);
    // Also returns the colour unchanged when lum0 is NaN.
    if (!(s > 0.0f))
        return c;
    s = s / v;
    const float k = 1.0f - s;
    // The table entries must have been built with the same licomp for this to match
    // MP_calcTMtonecompression.
    return {k * c.x + s * MP_litemp_table[MP_tableIndex(c.x)], k * c.y + s * MP_litemp_table[MP_tableIndex(c.y)],
            k * c.z + s * MP_litemp_table[MP_tableIndex(c.z)]};
}

// Same blend as the table version, but with the power computed directly instead of looked up.
MP_float3 MP_calcTMtonecompression(MP_float3 c, float lum0, float licomp)
{
    const float v = licomp * 0.99f + 0.01f;
    float s = lum0 - (1.0f - v);
    if (!(s > 0.0f))
        return c;
    s = s / v;
    const float e = liExponent(licomp);
    const float k = 1.0f - s;
    return {k * c.x + s * MP_pow(c.x, e), k * c.y + s * MP_pow(c.y, e), k * c.z + s * MP_pow(c.z, e)};
}

namespace {
// 1 / |c|, or 0 for a black colour (which then has no direction to add micro
// detail along).
inline float inverseLength(MP_float3 c)
{
    const float l2 = c.x * c.x + c.y * c.y + c.z * c.z;
    return l2 > 0.0f ? 1.0f / MP_sqrt(l2) : 0.0f;
}

inline float detailFactor(float n, float lumdet, float D, float M)
{
    // With D = 0 the factor is 1 for any detail. With D = 1 and M = 0 it is lumdet *
    // MP_TM_MAKRO_MUL + 1. M moves the weight onto the term that scales with the inverse colour
    // length n.
    return (1.0f - D) + D * ((lumdet * MP_TM_MAKRO_MUL + 1.0f) * (1.0f - M) + (n * MP_TM_MIKRO_MUL * lumdet + 1.0f) * M);
}
} // namespace

MP_float3 MP_calcTMdampdetdark(MP_float3 c0b, MP_float3 ce, MP_float3 lumkonv, float l, float lumdet, float detail,
                               float microdetail, float lum0)
{
    // The luminance of ce, clamped to 0..1.
    const float lume = MP_clamp(ce.x * lumkonv.x + ce.y * lumkonv.y + ce.z * lumkonv.z, 0.0f, 1.0f);
    // Example: l = 0.8 and lume = 0.5 give g = 0.6, so ce takes 60% of the blend before the dark
    // term.
    const float g = 1.0f - lume * l;
    const float H = detailFactor(inverseLength(ce), lumdet, detail, microdetail);
    // t6 = ((0.5 - lum0) * 2)^6 is 0 at mid-grey and 1 at lum0 = 0 or 1. At both extremes the
    // result is c0b unchanged. At lum0 = 0.5 it is H * ((1 - g) * c0b + g * ce).
    const float q = (0.5f - lum0) * 2.0f;
    const float q3 = q * q * q;
    const float t6 = q3 * q3;
    const float a0 = (1.0f - g) * H * (1.0f - t6) + t6;
    const float a1 = g * H * (1.0f - t6);
    return {c0b.x * a0 + ce.x * a1, c0b.y * a0 + ce.y * a1, c0b.z * a0 + ce.z * a1};
}

MP_float3 MP_calcTMdampbrightness(MP_float3 c0, MP_float3 ce, MP_float3 lumkonv, float l)
{
    const float lume = MP_clamp(ce.x * lumkonv.x + ce.y * lumkonv.y + ce.z * lumkonv.z, 0.0f, 1.0f);
    // Example: lume = 1 and l = 0.8 give g = 0.2, so the result is 0.2 * ce + 0.8 * c0.
    const float g = 1.0f - lume * l;
    const float k = 1.0f - g;
    return {ce.x * g + c0.x * k, ce.y * g + c0.y * k, ce.z * g + c0.z * k};
}

MP_float3 MP_calcTMdetail(MP_float3 c, float lumdet, float detail, float microdetail)
{
    return scale(c, detailFactor(inverseLength(c), lumdet, detail, microdetail));
}

MP_float3 MP_calcTMdarkcompression(MP_float3 c0, MP_float3 ce, float lum0)
{
    // Example: lum0 = 0.25 gives q = 0.5, q^6 = 0.015625 and v ≈ 0.984. lum0 = 0.5 returns ce, and
    // lum0 = 0 or 1 returns c0.
    const float q = (0.5f - lum0) * 2.0f;
    const float q3 = q * q * q;
    const float v = 1.0f - q3 * q3;
    const float k = 1.0f - v;
    return {c0.x * k + ce.x * v, c0.y * k + ce.y * v, c0.z * k + ce.z * v};
}

// ---- Drivers -------------------------------------------------------------------------------

int MP_calcPixelTMfattal(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    // The two unnamed int parameters are not read by these drivers.
    return tmDriver<TMfattal>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMmeanlog(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMmeanlog>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMmeanexp(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMmeanexp>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMsigmoid(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMsigmoid>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMmeanlin(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMmeanlin>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMgradlum(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMgradlum>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMconstgradlum(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMconstgradlum>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMlummeangrad(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMlummeangrad>(sizex, sizey, src, dst, params);
}
int MP_calcPixelTMintense(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    return tmDriver<TMintense>(sizex, sizey, src, dst, params);
}

// TMmeandiff reads its neighbours' colours from planes made of the source
// first (the scratch buffer), so it writes the destination directly, even in
// place. A destination of fewer than 6 bytes per pixel gets the image written
// into the scratch buffer behind the planes, of which it takes no more than
// its bytes.
int MP_calcPixelTMmeandiff(int sizex, int sizey, ushort* src, ushort* dst, int, int dstBpp, MP_Params* params)
{
    TMArgs a;
    if (int e = beginTM(a, "MP_calcPixelTMmeandiff", sizex, sizey, src, dst, params))
        return e;
    if (sizex == 0 || sizey == 0)
        return 0;
    // The pixel count is computed in size_t so that the byte counts below do not overflow int.
    const size_t pixels = static_cast<size_t>(sizex) * static_cast<size_t>(sizey);
    int widest = 0;
    for (int h : a.halfWidth)
        widest = MP_imax(widest, h);
    const size_t planeValues = colourPlaneSize(sizex, sizey, widest);
    // Six bytes per pixel hold a full 16-bit RGB pixel, so the workers can write the destination
    // directly.
    const bool direct = dstBpp >= 6;
    // The colour planes come first in the scratch buffer. When the destination is not direct,
    // pixels * 3 ushorts for the image follow them.
    ushort* scratch = static_cast<ushort*>(MP_UpdateBuffer((planeValues + (direct ? 0 : pixels * 3)) * sizeof(ushort)));
    if (!scratch)
        return -1;

    MP_runWindowWeightsPass(a.r, spatialScale(false, a.r), params);
    // Only the range table is built, since the fallback lanes take their roots from MP_sqrt_table.
    MP_runTablePass(rangeTableTask, MP_makeTask(params, nullptr));
    MP_runTablePass(maskTableTask, MP_makeTask(params, nullptr));
    MP_Pre_calcPixelLItable(params->p[2][0]);

    finishArgs(a, params);
    // Example: p[1][0] = 0 gives t = 0.01, and p[1][0] = 1 gives t = 1.0.
    a.t = params->p[1][0] * 0.99f + 0.01f;
    a.out = direct ? nullptr : scratch + planeValues;
    a.cwin = ColourWindow{src,
                          sizex,
                          sizey,
                          a.r,
                          a.step,
                          MP_UI_GetPanoramaMode() != 0,
                          a.halfWidth,
                          weight14(params->lumr),
                          weight14(params->lumg),
                          weight14(params->lumb)};
    // The colour planes live at the start of the scratch buffer and must be filled before the
    // workers read them.
    attachColourPlanes(a.cwin, scratch, widest);
    MP_runSinglePass(colourPlaneTask, MP_makeTask(params, &a.cwin), sizey);
    a.colourStats = colourStatsFunction();
    a.tail = tailFunction();
    a.steps = &chunkSteps();
    a.run.full = true;
    MP_runDriverBands(a.run, &a, meandiffWorker, nullptr, 1);
    if (!direct)
        std::memcpy(dst, a.out, pixels * static_cast<size_t>(MP_iclamp(dstBpp, 0, 6)));
    return 0;
}

// A tone mapping after the bilateral local mean of the pixel's luminance
// (weights from exponentials and the float luminance of the source), in one
// thread, into a scratch image copied to dst at the end.
int MP_calcPixelTMchiu(int sizex, int sizey, ushort* src, ushort* dst, int, int dstBpp, MP_Params* params)
{
    // Returns -2 for a null pointer or a negative size.
    if (!src || !dst || !params || sizex < 0 || sizey < 0)
        return -2;
    if (sizex == 0 || sizey == 0)
        return 0;
    const size_t pixels = static_cast<size_t>(sizex) * static_cast<size_t>(sizey);
    // Three ushorts per pixel, so writing here leaves src intact while the windows read their
    // neighbours from it.
    ushort* scratch = static_cast<ushort*>(MP_UpdateBuffer(pixels * 6));
    if (!scratch)
        return -1;
    MP_DriverRun run;
    beginPlain(run, sizex, sizey, src, dst, params);
    int r, step;
    MP_calcTMRadius(params, &r, &step);
    MP_completeRowWidths("MP_calcPixelTMchiu", params, r);
    fillMaskTableBySpline(params);
    const float licomp = params->p[2][0];
    fillLITable(0, 65536, liExponent(licomp));

    const float lr = params->lumr, lg = params->lumg, lb = params->lumb;
    // Example: p[1][0] = 0 gives 1.099, and p[1][0] = 1 gives 0.099. A higher setting therefore
    // divides by a smaller factor and raises q.
    const float strength = 1.1f - (params->p[1][0] + 0.001f);
    const float rr = static_cast<float>(r * r);
    for (int y = 0; y < sizey; ++y) {
        rowProgress(y, sizey);
        int y1, y2;
        plainWindowRows(y, sizey, r, step, &y1, &y2);
        for (int x = 0; x < sizex; ++x) {
            const MP_float3 c0 = MP_loadRGB48(src + (static_cast<size_t>(y) * sizex + x) * 3);
            const float lum0 = lr * c0.x + lg * c0.y + lb * c0.z;
            float lumd = 0.0f, sum = 0.0f, det = 0.0f;
            // y1 and y2 keep y + ky inside 0..sizey-1. x1 and x2 below do the same for columns, on
            // the same step grid.
            for (int ky = y1; ky <= y2; ky += step) {
                const int h = MP_windowRowHalfWidth(params, ky);
                int x1 = -h;
                while (x + x1 < 0)
                    x1 += step;
                const int x2 = MP_imin(h, sizex - 1 - x);
                const ushort* srow = src + static_cast<size_t>(y + ky) * sizex * 3;
                for (int kx = x1; kx <= x2; kx += step) {
                    const MP_float3 c1 = MP_loadRGB48(srow + static_cast<size_t>(x + kx) * 3);
                    const float lum1 = lr * c1.x + lg * c1.y + lb * c1.z;
                    const float diff = lum0 - lum1;
                    // A Gaussian of the offset over r squared, divided by the luminance difference
                    // plus 0.001. Example: the centre sample with no difference weighs 1 / 0.001 =
                    // 1000.
                    const float w = MP_exp(-static_cast<float>(kx * kx + ky * ky) / rr) / (0.001f + MP_fabs(diff));
                    const float root = MP_sqrt(MP_fabs(diff));
                    lumd += w;
                    sum += lum1 * w;
                    det += (diff < 0.0f ? -root : root) * w;
                }
            }
            // Without any weight the local mean falls back to the pixel's own luminance and the
            // detail to 0.
            float lumsum = lum0, lumdet = 0.0f;
            if (lumd > 0.0f) {
                lumsum = sum / lumd;
                lumdet = det / lumd;
            }
            const MP_float3 c = MP_calcTMtonecompressionfromtable(c0, lum0, licomp);
            const float q = lum0 / (lumsum * strength);
            const MP_float3 ce = scale(c, q);
            const MP_float3 out = MP_calcTMdampdetdark(c, ce, {lr, lg, lb}, 0.8f, lumdet, params->p[3][0],
                                                       params->p[4][0], lum0);
            // The mask is indexed by the pixel's luminance through lumIndex.
            MP_storeRGB48(scratch + (static_cast<size_t>(y) * sizex + x) * 3, finishAgainst(run, c, out, lumIndex(lum0)));
        }
    }
    std::memcpy(dst, scratch, pixels * static_cast<size_t>(MP_iclamp(dstBpp, 0, 6)));
    return 0;
}

// A tone mapping by the power of the local distance, in one thread, with the
// luminance plane, flat spatial weights and tables built inline.
int MP_calcPixelTMgradpowlum(int sizex, int sizey, ushort* src, ushort* dst, int, int, MP_Params* params)
{
    if (!src || !dst || !params || sizex < 0 || sizey < 0)
        return -2;
    if (sizex == 0 || sizey == 0)
        return 0;
    MP_DriverRun run;
    beginPlain(run, sizex, sizey, src, dst, params);
    TMArgs a;
    MP_calcTMRadius(params, &a.r, &a.step);
    MP_completeRowWidths("MP_calcPixelTMgradpowlum", params, a.r);
    int widest = 0;
    for (int ky = -a.r; ky <= a.r; ++ky) {
        a.halfWidth[ky + a.r] = MP_windowRowHalfWidth(params, ky);
        widest = MP_imax(widest, a.halfWidth[ky + a.r]);
    }
    // The plane is built without panorama padding, to match the window below.
    LumPlane plane;
    if (!obtainLumPlane(plane, src, sizex, sizey, widest, false, params))
        return -1;
    // The whole plane is filled on this thread before the first statistics are gathered.
    fillLumRows(plane, 0, sizey);
    MP_fillWindowWeightRows(-a.r, a.r, a.r, spatialScale(false, a.r), params);
    for (int i = 0; i < 65536; ++i) {
        MP_temp_table[i] = rangeWeight(static_cast<float>(i));
        MP_temp2_table[i] = rootDifference(static_cast<float>(i));
    }
    fillMaskTableBySpline(params);
    const float licomp = params->p[2][0];
    fillLITable(0, 65536, liExponent(licomp));

    Window win{plane.plane, plane.stride, plane.pad, sizex, sizey, a.r, a.step, false, a.halfWidth};
    attachSamples(win, a.samples);
    // Mean and absolute sums only, the same set as TMfattal. That is why finishStats<TMfattal>
    // fills lanes without samples using the absolute distance.
    const StatsFn stats = statsFunction(kSumMean | kSumAbs);
    const float lr = params->lumr, lg = params->lumg, lb = params->lumb;
    const float strength = 0.001f + params->p[1][0];
    Stats st;
    int K[kChunk] = {};
    MP_float3 c0[kChunk];
    float lum0[kChunk];
    for (int y = 0; y < sizey; ++y) {
        rowProgress(y, sizey);
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(sizex) * 3;
        for (int x0 = 0; x0 < sizex; x0 += kChunk) {
            const int n = MP_imin(kChunk, sizex - x0);
            for (int i = 0; i < n; ++i) {
                c0[i] = MP_loadRGB48(src + row + 3 * (x0 + i));
                lum0[i] = lr * c0[i].x + lg * c0[i].y + lb * c0[i].z;
                K[i] = lumIndex(lum0[i]);
            }
            stats(win, y, x0, n, K, st);
            for (int i = 0; i < n; ++i) {
                const Local s = finishStats<TMfattal>(st, i, K[i], win, x0 + i, y);
                const float M = s.lumdist + 0.001f;
                const float N = s.lumsum + 0.001f;
                const MP_float3 c = MP_calcTMtonecompressionfromtable(c0[i], lum0[i], licomp);
                // Example: lumdist = 0.0615 gives M = 0.0625 and S = 0.5. With strength = 0.25 and
                // N = 0.25, U = 1, so ce = 0.5c + 0.5c = c.
                const float S = MP_pow(M, 0.25f);
                const float U = MP_sqrt(strength / N);
                const MP_float3 ce{c.x * S + U * c.x * (1.0f - S), c.y * S + U * c.y * (1.0f - S),
                                   c.z * S + U * c.z * (1.0f - S)};
                const MP_float3 out =
                    MP_calcTMdampdetdark(c, ce, {lr, lg, lb}, 0.8f, s.lumdet, params->p[3][0], params->p[4][0], lum0[i]);
                // Writes dst straight away, chunk by chunk. The statistics come from the luminance
                // plane, not from dst.
                MP_storeRGB48(dst + row + 3 * (x0 + i), finishAgainst(run, c, out, K[i]));
            }
        }
    }
    return 0;
}

// ---- Registration ------------------------------------------------------------------------

namespace {
// Maps each driver's name to its function. MP_driverTable turns this into the exported table.
const MP_DriverEntry kDrivers[] = {
    {"MP_calcPixelTMfattal", MP_calcPixelTMfattal},
    {"MP_calcPixelTMmeanlog", MP_calcPixelTMmeanlog},
    {"MP_calcPixelTMmeanexp", MP_calcPixelTMmeanexp},
    {"MP_calcPixelTMsigmoid", MP_calcPixelTMsigmoid},
    {"MP_calcPixelTMmeandiff", MP_calcPixelTMmeandiff},
    {"MP_calcPixelTMmeanlin", MP_calcPixelTMmeanlin},
    {"MP_calcPixelTMgradlum", MP_calcPixelTMgradlum},
    {"MP_calcPixelTMconstgradlum", MP_calcPixelTMconstgradlum},
    {"MP_calcPixelTMlummeangrad", MP_calcPixelTMlummeangrad},
    {"MP_calcPixelTMintense", MP_calcPixelTMintense},
};
} // namespace

// The table through which this file's drivers are reached by name.
extern const MP_DriverTable MP_drivers_tonemapping = MP_driverTable(kDrivers);
