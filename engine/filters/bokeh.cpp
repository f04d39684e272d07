/*
 * A bokeh blur: an aperture texture chosen by p[0][0] is turned and reduced to a byte mask with
 * each row's opaque span. Every pixel of a smaller working copy of the source then becomes an
 * average of the square around it, weighted by the mask and by a power of each neighbour's
 * brightness. The blurred working image is scaled back up bilinearly and mixed with the source at
 * full size. The passes share one BokehArgs and MP_temp_table and must run in order: power table,
 * records, gather, blend; the gather and the blend split each chunk of rows into column blocks
 * across tasks.
 */
#include "engine/filters/bokeh.h"

#include "engine/MP_calccl.h"
#include "engine/core/progress.h"
#include "engine/core/rotation.h"
#include "engine/core/samplers.h"
#include "engine/core/settings.h"
#include "engine/core/textures.h"
#include "engine/filters/filterframe.h"
#include "engine/views/zoom.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

using namespace mp_filters;

namespace {

constexpr int kFirstAperture = 68;
constexpr int kApertures = 31; // ids 68..99

// Byte tables are used when every start and end fits a byte (tw up to 255) and the th entries of
// each table fit in tw bytes (th up to tw).
bool byteTables(int tw, int th) { return tw <= 255 && th <= tw; }

} // namespace

// The shape bytes come first, then the row starts and the row ends. Example: 16 by 16 takes 256 +
// 32 = 288 bytes; 300 by 10 takes 3000 + 2*10*4 = 3080. An empty texture takes 0.
size_t MP_bokehMaskBytes(int tw, int th)
{
    if (tw < 1 || th < 1)
        return 0;
    const size_t shape = static_cast<size_t>(tw) * static_cast<size_t>(th);
    if (byteTables(tw, th))
        return shape + 2 * static_cast<size_t>(tw);
    return shape + 2 * static_cast<size_t>(th) * sizeof(int32_t);
}

int MP_bokehRowStart(const unsigned char* mask, int tw, int th, int row)
{
    const size_t shape = static_cast<size_t>(tw) * static_cast<size_t>(th);
    if (byteTables(tw, th))
        return mask[shape + static_cast<size_t>(row)];
    int32_t v;
    // The read goes through memcpy because the int32 tables follow a shape of any size and may be
    // unaligned.
    std::memcpy(&v, mask + shape + static_cast<size_t>(row) * sizeof(int32_t), sizeof v);
    return v;
}

int MP_bokehRowEnd(const unsigned char* mask, int tw, int th, int row)
{
    const size_t shape = static_cast<size_t>(tw) * static_cast<size_t>(th);
    if (byteTables(tw, th))
        return mask[shape + static_cast<size_t>(tw) + static_cast<size_t>(row)];
    int32_t v;
    std::memcpy(&v, mask + shape + (static_cast<size_t>(th) + static_cast<size_t>(row)) * sizeof(int32_t), sizeof v);
    return v;
}

// mask must hold MP_bokehMaskBytes(tw, th) bytes; turned holds tw*th texels of three channels.
void MP_prepare_calcPixelBokehBlur(const ushort* turned, unsigned char* mask, int tw, int th)
{
    if (tw < 1 || th < 1 || !turned || !mask)
        return;
    // Each mask byte is the high byte of the texel's second channel.
    const size_t shape = static_cast<size_t>(tw) * static_cast<size_t>(th);
    // Entry (x, y) is texel (tw - 1 - x, th - 1 - y): the picture turned by 180 degrees.
    for (size_t i = 0; i < shape; ++i)
        mask[shape - 1 - i] = static_cast<unsigned char>(turned[i * 3 + 1] >> 8);
    const bool bytes = byteTables(tw, th);
    for (int r = 0; r < th; ++r) {
        const unsigned char* row = mask + static_cast<size_t>(r) * static_cast<size_t>(tw);
        // A row with no byte of 9 or more keeps first = tw and last = 0, and forEachApertureSpan
        // skips it by that start.
        int first = tw, last = 0;
        for (int x = 0; x < tw; ++x)
            if (row[x] >= 9) {
                first = x;
                break;
            }
        for (int x = tw - 1; x >= 0; --x)
            if (row[x] >= 9) {
                last = x;
                break;
            }
        if (bytes) {
            mask[shape + static_cast<size_t>(r)] = static_cast<unsigned char>(first);
            mask[shape + static_cast<size_t>(tw) + static_cast<size_t>(r)] = static_cast<unsigned char>(last);
        } else {
            const int32_t f = first, l = last;
            std::memcpy(mask + shape + static_cast<size_t>(r) * sizeof(int32_t), &f, sizeof f);
            std::memcpy(mask + shape + (static_cast<size_t>(th) + static_cast<size_t>(r)) * sizeof(int32_t), &l,
                        sizeof l);
        }
    }
}

namespace {

struct BokehArgs {
    MP_Params* params = nullptr;
    int width = 0, height = 0; // full size
    int ws = 0, hs = 0;        // working size
    const ushort* src = nullptr;
    ushort* dst = nullptr;
    const ushort* working = nullptr;
    ushort* blurred = nullptr;
    float* records = nullptr; // planes of ws * hs floats: R, G, B (raw), brightness weight
    const unsigned char* mask = nullptr;
    int tw = 0, th = 0;
    int maxSize = 0;      // the largest bokeh size whose texel step stays above 1
    float exponent = 0.0f; // 2 x "Leuchten"
    float z = 0.0f;       // size scale
    float sigma = 0.0f;
    int mode = 0;
    float opacity = 1.0f;
    LumWeights lw;
};

// The brightness weight table: entry i is (i MP_k) raised to the exponent. With exponent 0 every
// entry is 1 (powf gives 1 even for 0), so all pixels weigh the same and only the mask shapes the
// average.
void powerTask(TaskFuncParams t)
{
    const BokehArgs* a = MP_taskArgs<BokehArgs>(t);
    for (int i = MP_taskStart(t); i < MP_taskEnd(t); ++i)
        MP_temp_table[i] = powf(static_cast<float>(i) * MP_k, a->exponent);
}

// Splits the working image into the four float planes. A looks up the weight table by the pixel's
// luminance index, so powerTask must have filled the table first.
void recordTask(TaskFuncParams t)
{
    const BokehArgs* a = MP_taskArgs<BokehArgs>(t);
    const size_t w = static_cast<size_t>(a->ws);
    const size_t n = w * static_cast<size_t>(a->hs);
    float* R = a->records;
    float* G = R + n;
    float* B = G + n;
    float* A = B + n;
    for (int y = MP_taskStart(t); y < MP_taskEnd(t); ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        const ushort* s = a->working + row * 3;
        for (size_t x = 0; x < w; ++x, s += 3) {
            R[row + x] = static_cast<float>(s[0]);
            G[row + x] = static_cast<float>(s[1]);
            B[row + x] = static_cast<float>(s[2]);
            A[row + x] = MP_temp_table[a->lw.of(s)];
        }
    }
}

// t.w[2] carries the lane in its low 32 bits and the lane count in its high 32 bits, as
// runInterleaved packs them; a count below 1 reads as 1.
inline int taskLane(const TaskFuncParams& t) { return static_cast<int32_t>(static_cast<uint32_t>(t.w[2])); }
inline int taskLanes(const TaskFuncParams& t)
{
    const int n = static_cast<int32_t>(static_cast<uint32_t>(t.w[2] >> 32));
    return n < 1 ? 1 : n;
}

// Walks the aperture of working pixel (x, y) at bokeh size S (> 1): for
// every square row whose mask row has opaque texels, f(mask row, records of
// the square row's first column (R, G, B, A planes), k1, k2, pos, d16): the
// columns k1 .. k2-1 of the square, the texel position of k1 in 16.16 fixed
// point and its step per column.
struct ApertureRecords {
    const float *R, *G, *B, *A;
};
// The square covers columns x0 .. x0+S-1 and rows y0 .. y0+S-1, clipped to the working image by
// kmin..kmax and jmin..jmax; square column k maps to texel k*sx.
template <class F> void forEachApertureSpan(const BokehArgs& a, int x, int y, int S, F&& f)
{
    const float sx = static_cast<float>(a.tw) * (1.0f / static_cast<float>(S));
    const int half = S / 2;
    const int x0 = x - half, y0 = y - half;
    const int kmin = MP_imax(0, -x0), kmax = MP_imin(S, a.ws - x0);
    const int jmin = MP_imax(0, -y0), jmax = MP_imin(S, a.hs - y0);
    const int d16 = static_cast<int>(sx * 65536.0f);
    // i15 is 1/sx in 1.15 fixed point and turns a texel distance into a column count. Example: tw
    // 64, S 32 give sx 2, d16 131072 and i15 16384 (0.5), so a row starting 10 texels past t0
    // moves k1 by (10*16384)>>15 = 5 columns.
    const int64_t i15 = static_cast<int64_t>(2147483648.0f / static_cast<float>(d16));
    const int t0 = static_cast<int>(static_cast<float>(kmin) * sx);
    const int tR = static_cast<int>(static_cast<float>(kmax) * sx);
    const float invS = 1.0f / static_cast<float>(S);
    const size_t plane = static_cast<size_t>(a.ws) * static_cast<size_t>(a.hs);
    for (int jj = jmin; jj < jmax; ++jj) {
        // Square row jj reads texel row jj*th/S, held below th.
        const int ty = MP_imin(a.th - 1, static_cast<int>(static_cast<float>(jj) * static_cast<float>(a.th) * invS));
        const int rs = MP_bokehRowStart(a.mask, a.tw, a.th, ty);
        if (rs >= a.tw)
            continue;
        const int re = MP_bokehRowEnd(a.mask, a.tw, a.th, ty);
        int k1 = kmin;
        int64_t pos = static_cast<int64_t>(t0) << 16;
        if (t0 < rs) {
            k1 = static_cast<int>((static_cast<int64_t>(rs - t0) * i15) >> 15) + kmin;
            // k1 is truncated, so pos is taken from k1 itself and not from t0.
            pos = static_cast<int64_t>(static_cast<int>(static_cast<float>(k1) * sx)) << 16;
        }
        int k2 = kmax;
        if (re < tR)
            k2 = kmax - static_cast<int>((static_cast<int64_t>(tR - re) * i15) >> 15);
        const unsigned char* row = a.mask + static_cast<size_t>(ty) * static_cast<size_t>(a.tw);
        // Points at square column 0 (image column x0), so index k lands on image column x0 + k,
        // which the clipping keeps inside the row.
        const float* R = a.records + static_cast<size_t>(y0 + jj) * static_cast<size_t>(a.ws) + static_cast<size_t>(x0);
        f(row, ApertureRecords{R, R + plane, R + 2 * plane, R + 3 * plane}, k1, k2, pos, d16);
    }
}

// The mask byte at texel position pos (16.16).
inline float apertureByte(const BokehArgs& a, const unsigned char* row, int64_t pos)
{
    const int64_t col = pos >> 16;
    // The trimmed spans are approximate, so a position past the last texel reads the row's last
    // byte.
    return static_cast<float>(row[col < a.tw ? col : a.tw - 1]);
}

// The aperture gather of working pixel (x, y) with colour c.
MP_float3 gatherPixel(const BokehArgs& a, bool geometry, int x, int y, MP_float3 c)
{
    float m = 1.0f;
    if (geometry)
        m = MP_calcGeometryMethodOpacity(x, y, a.ws, a.hs, 7, a.params);
    // The size shrinks with the square of the geometry opacity and is kept even. Example: tw 64, z
    // 0.5: m 1 gives 32, m 0.5 gives 64*0.25*0.5 = 8.
    const int S = MP_safeTrunc(static_cast<float>(a.tw) * m * m * a.z, 0, a.maxSize) & ~1;
    if (S <= 1)
        return c;
    float W = 0.0f, SR = 0.0f, SG = 0.0f, SB = 0.0f;
    forEachApertureSpan(a, x, y, S,
                        [&](const unsigned char* row, ApertureRecords r, int k1, int k2, int64_t pos, int d16) {
                            for (int k = k1; k < k2; ++k, pos += d16) {
                                const float wt = apertureByte(a, row, pos) * r.A[k];
                                SR += wt * r.R[k];
                                SG += wt * r.G[k];
                                SB += wt * r.B[k];
                                W += wt;
                            }
                        });
    MP_float3 r = c;
    if (W > 0.0f) {
        // The records hold raw 16-bit values, so MP_k scales the weighted mean back to the float
        // range; with no weight at all the pixel keeps its colour.
        const float f = MP_k / W;
        r = {SR * f, SG * f, SB * f};
    }
    if (m < 1.0f)
        r = MP_calcGeometryMethodBlend(c, r, m);
    return r;
}

// Pixels the gather handles side by side.
constexpr int kBokehRun = 8;

// The gather of the pixels x .. x + kBokehRun - 1 of row y without masks,
// whose apertures all lie inside the row: every pixel walks the same texel
// spans (those of pixel x), so the lanes share positions and each sums in
// the order of gatherPixel (the same bits).
void gatherRun(const BokehArgs& a, int x, int y, int S)
{
    constexpr int N = kBokehRun;
    // Eight floats: a load at r.A + k gives lane i the column k of pixel x + i's square, since
    // each pixel's square lies one column further right.
    typedef float v8 __attribute__((vector_size(32)));
    static_assert(N == 8);
    auto load = [](const float* p) {
        v8 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    v8 W = {}, SR = {}, SG = {}, SB = {};
    forEachApertureSpan(a, x, y, S,
                        [&](const unsigned char* row, ApertureRecords r, int k1, int k2, int64_t pos, int d16) {
                            for (int k = k1; k < k2; ++k, pos += d16) {
                                const v8 wt = apertureByte(a, row, pos) * load(r.A + k);
                                SR += wt * load(r.R + k);
                                SG += wt * load(r.G + k);
                                SB += wt * load(r.B + k);
                                W += wt;
                            }
                        });
    for (int i = 0; i < N; ++i) {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(a.ws) + static_cast<size_t>(x + i)) * 3;
        const MP_float3 c = MP_loadRGB48(a.working + at);
        MP_float3 r = c;
        // Each lane gets the same division and fallback as gatherPixel; without geometry there is
        // no blend.
        if (W[i] > 0.0f) {
            const float f = MP_k / W[i];
            r = {SR[i] * f, SG[i] * f, SB[i] * f};
        }
        MP_storeRGB48Clamped(a.blurred + at, r);
    }
}

// The columns of a task: the lane-th of `lanes` equal blocks of the row.
inline void laneColumns(int width, int lane, int lanes, int* x0, int* x1)
{
    *x0 = static_cast<int>(static_cast<int64_t>(width) * lane / lanes);
    *x1 = static_cast<int>(static_cast<int64_t>(width) * (lane + 1) / lanes);
}

void gatherRows(const BokehArgs* a, int lane, int lanes, int start, int end)
{
    const bool geometry = a->params->geometry_needed != 0;
    int c0, c1;
    laneColumns(a->ws, lane, lanes, &c0, &c1);
    // Without masks every pixel has the same bokeh size.
    const int S = MP_safeTrunc(static_cast<float>(a->tw) * 1.0f * 1.0f * a->z, 0, a->maxSize) & ~1;
    for (int y = start; y < end; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(a->ws);
        int x = c0;
        while (x < c1) {
            // A run is taken only without geometry, with a size above 1, with eight pixels left in
            // the task's block, with the first pixel's square starting at column 0 or later and
            // with the last one's ending at ws or before, so kmin is 0 and kmax is S for all
            // eight.
            if (!geometry && S > 1 && x + kBokehRun <= c1 && x - S / 2 >= 0 &&
                x + kBokehRun - 1 - S / 2 + S <= a->ws) {
                gatherRun(*a, x, y, S);
                x += kBokehRun;
                continue;
            }
            const size_t i = (row + static_cast<size_t>(x)) * 3;
            MP_storeRGB48Clamped(a->blurred + i, gatherPixel(*a, geometry, x, y, MP_loadRGB48(a->working + i)));
            ++x;
        }
    }
}

#ifdef MP_FILTERS_X86
// gatherRows compiled for AVX2; flatten inlines its callees into this copy, so gatherRun's
// eight-float vectors can use 256-bit registers. gatherTask picks it when the processor has AVX2.
__attribute__((target("avx2"), flatten)) void gatherRowsAvx2(const BokehArgs* a, int lane, int lanes, int start,
                                                              int end)
{
    gatherRows(a, lane, lanes, start, end);
}
#endif

void gatherTask(TaskFuncParams t)
{
    const BokehArgs* a = MP_taskArgs<BokehArgs>(t);
#ifdef MP_FILTERS_X86
    if (MP_filterHasAvx2()) {
        gatherRowsAvx2(a, taskLane(t), taskLanes(t), MP_taskStart(t), MP_taskEnd(t));
        return;
    }
#endif
    gatherRows(a, taskLane(t), taskLanes(t), MP_taskStart(t), MP_taskEnd(t));
}

// Works at full size: each pixel samples the blurred working image bilinearly at its scaled
// position, e.g. ws 400 and width 1000 put x 500 at 200.
void blendTask(TaskFuncParams t)
{
    const BokehArgs* a = MP_taskArgs<BokehArgs>(t);
    const bool geometry = a->params->geometry_needed != 0;
    int x0, x1;
    laneColumns(a->width, taskLane(t), taskLanes(t), &x0, &x1);
    const float fx = static_cast<float>(a->ws) / static_cast<float>(a->width);
    const float sigma = a->sigma, keep = 1.0f - sigma;
    for (int y = MP_taskStart(t); y < MP_taskEnd(t); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(a->width);
        for (int x = x0; x < x1; ++x) {
            const size_t i = (row + static_cast<size_t>(x)) * 3;
            const MP_float3 c = MP_loadRGB48(a->src + i);
            float m = 1.0f, l = 0.0f;
            if (geometry) {
                m = MP_calcGeometryMethodOpacity(x, y, a->width, a->height, 7, a->params);
                // An m of 0 or NaN keeps the source pixel as it is.
                if (!(m > 0.0f)) {
                    MP_storeRGB48(a->dst + i, c);
                    continue;
                }
                l = 1.0f - m;
            }
            const MP_float3 b =
                MP_tex2D16intBilinear(a->ws, a->hs, a->blurred, fx * static_cast<float>(x),
                                      static_cast<float>(y) * static_cast<float>(a->hs) / static_cast<float>(a->height));
            // D is the blur's grey times sigma: sigma 0 (p[4] at 0.5) keeps the blur's colour,
            // sigma 1 (p[4] at 0) gives pure grey, and sigma -1 (p[4] at 1) doubles each channel's
            // distance from grey.
            const float D = (b.x + b.y + b.z) * 0.3333f * sigma;
            // Without geometry m is 1 and l is 0, so e is the changed blur alone.
            const MP_float3 e{c.x * l + (b.x * keep + D) * m, c.y * l + (b.y * keep + D) * m,
                              c.z * l + (b.z * keep + D) * m};
            MP_float3 o = MP_calcLayerMethodOpacity(a->mode, c, e, a->opacity);
            if (m < 1.0f)
                o = MP_calcGeometryMethodBlend(c, o, m);
            MP_storeRGB48Clamped(a->dst + i, o);
        }
    }
}

// The column-split pass: max(1, h / (64 N)) chunks of rows, each handed
// whole to N tasks that take one of N column blocks; progress after each.
void runInterleaved(MP_TaskFunc fn, BokehArgs* a, int h)
{
    const int N = MP_imax(1, MP_idealThreadCount);
    // Example: h 2000 with 8 threads gives trunc(2000/512) = 3 chunks, rows 0..666, 666..1333 and
    // 1333..2000; the last chunk always ends at h.
    const int n = MP_imax(1, static_cast<int>(static_cast<float>(h) / static_cast<float>(64 * N)));
    for (int c = 1; c <= n; ++c) {
        const int start = MP_imin(h, static_cast<int>(static_cast<float>(c - 1) / static_cast<float>(n) * h));
        const int end = c == n ? h : MP_imin(h, static_cast<int>(static_cast<float>(c) / static_cast<float>(n) * h));
        if (start < end) {
            for (int j = 0; j < N; ++j) {
                TaskFuncParams t = MP_makeTask(a->params, a,
                                               0, static_cast<uint64_t>(static_cast<uint32_t>(j)) |
                                                      (static_cast<uint64_t>(static_cast<uint32_t>(N)) << 32));
                MP_setTaskRange(t, start, end);
                C_AddTask(fn, t);
            }
            // Every block of a chunk finishes before progress is posted and the next chunk starts.
            C_WaitTasks();
        }
        MP_postKernelProgress(end, h);
    }
}

} // namespace

// Named entry points of the passes; each hands its task to the matching pass above.
void MP_TaskPre1_calcPixelBokehBlur(TaskFuncParams t) { powerTask(t); }
void MP_TaskPre2_calcPixelBokehBlur(TaskFuncParams t) { recordTask(t); }
void MP_Task_calcPixelBokehBlur(TaskFuncParams t) { gatherTask(t); }
void MP_TaskBlend_calcPixelBokehBlur(TaskFuncParams t) { blendTask(t); }

int MP_calcPixelBokehBlur(int sizex, int sizey, ushort* src, ushort* dst, int srcBpp, int dstBpp, MP_Params* params)
{
    if (int e = MP_filterCheck(sizex, sizey, src, dst, srcBpp, dstBpp, params))
        return e;
    // An empty image passes the check but has nothing to blur.
    if (sizex == 0 || sizey == 0)
        return 0;
    // Example: p[0][0] 0.5 gives trunc(15.55) = 15, aperture id 83.
    const int id = kFirstAperture + MP_safeTrunc(static_cast<float>(kApertures) * params->p[0][0] + 0.05f, 0,
                                                 kApertures);
    const int tw = MP_UI_GetTextureSizeX(id), th = MP_UI_GetTextureSizeY(id);
    const ushort* texture = MP_UI_GetTexturePointer(id);
    if (!texture || tw < 1 || th < 1)
        return -1;
    // The working scale runs from 0.3 to 0.5 as p[5][0] goes from 0 to 1 (0.4 when not finite);
    // e.g. 1000 by 800 pixels at 0.4 work on 400 by 320.
    const float g = MP_clamp(0.2f * finiteOr(params->p[5][0], 0.5f) + 0.3f, 0.01f, 1.0f);
    const int ws = MP_imax(1, static_cast<int>(g * static_cast<float>(sizex)));
    const int hs = MP_imax(1, static_cast<int>(g * static_cast<float>(sizey)));
    const size_t working = static_cast<size_t>(ws) * static_cast<size_t>(hs);

    std::unique_ptr<ushort[]> rotated(new (std::nothrow) ushort[static_cast<size_t>(tw) * static_cast<size_t>(th) * 3]);
    std::unique_ptr<unsigned char[]> mask(new (std::nothrow) unsigned char[MP_bokehMaskBytes(tw, th)]);
    std::unique_ptr<ushort[]> small(new (std::nothrow) ushort[working * 3]);
    std::unique_ptr<ushort[]> blurred(new (std::nothrow) ushort[working * 3]);
    // Four floats a working pixel, for the R, G, B and A planes; the test keeps working*16 from
    // overflowing. The buffer comes from MP_UpdateBuffer and is not freed here.
    float* records = working > SIZE_MAX / 16 ? nullptr : static_cast<float*>(MP_UpdateBuffer(working * 16));
    if (!rotated || !mask || !small || !blurred || !records)
        return -1;

    BokehArgs a;
    a.params = params;
    a.width = sizex;
    a.height = sizey;
    a.ws = ws;
    a.hs = hs;
    a.src = src;
    a.dst = dst;
    a.working = small.get();
    a.blurred = blurred.get();
    a.records = records;
    a.mask = mask.get();
    a.tw = tw;
    a.th = th;
    // The texel step in 16.16 stays at 2 or more, so its 1.15 inverse fits.
    a.maxSize = static_cast<int>(std::min<int64_t>(INT_MAX - 1, static_cast<int64_t>(tw) * 32768));
    a.exponent = 2.0f * finiteOr(params->p[3][0], 0.0f);
    // The size scale in working pixels, following preview scaling and the working scale: p[1][0]
    // 0.5, preview scale 1 and g 0.4 give z 1.0, so a 64-texel aperture covers 64 working pixels.
    a.z = finiteOr(params->p[1][0], 0.0f) * finiteOr(params->previewscalingfactor, 1.0f) * 5.0f * g;
    a.sigma = (1.0f - finiteOr(params->p[4][0], 0.5f)) * 2.0f - 1.0f;
    a.mode = MP_safeTrunc(params->p[6][0], 0, 1 << 30);
    a.opacity = MP_clamp(finiteOr(params->p[6][1], 100.0f) * 0.01f, 0.0f, 1.0f);
    a.lw = LumWeights::of(params);

    const float angle = 1.0f - finiteOr(params->p[2][0], 0.5f) - 0.0166f;
    // The aperture is turned by the angle from p[2][0] before the mask is built from it; a failing
    // turn returns -1.
    if (MP_UI_RotateBuffer(tw, th, texture, rotated.get(), 0, angle, 0.0f, 0.0f, 0.5f, 0.5f) != 0)
        return -1;
    MP_prepare_calcPixelBokehBlur(rotated.get(), mask.get(), tw, th);
    MP_MT_zoomPreviewPicture(src, small.get(), 0, 0, 0, 0, static_cast<float>(ws), static_cast<float>(hs),
                             static_cast<float>(ws), static_cast<float>(sizex), static_cast<float>(sizey), 0.0f, 0.0f,
                             static_cast<float>(sizex), static_cast<float>(sizey));
    // The weight table must be ready before the record pass reads it.
    MP_runTablePass(MP_TaskPre1_calcPixelBokehBlur, MP_makeTask(params, &a));

    // The masks at the working size, then at the full size: preparing them
    // normalises the slot in place, so the second preparation starts from a
    // copy of the slot as it came.
    float slot[256];
    std::memcpy(slot, params->p[7], sizeof slot);
    if (MP_calcPrepareGeometry(ws, hs, 7, params) != 0) {
        std::memcpy(params->p[7], slot, sizeof slot);
        return -1;
    }
    // All records are written before the gather, whose squares read rows other than their own.
    MP_runSinglePass(MP_TaskPre2_calcPixelBokehBlur, MP_makeTask(params, &a), hs);
    runInterleaved(MP_Task_calcPixelBokehBlur, &a, hs);
    std::memcpy(params->p[7], slot, sizeof slot);
    if (MP_calcPrepareGeometry(sizex, sizey, 7, params) != 0)
        return -1;
    // A cancel after the gather skips the blend and returns 0.
    if (MP_filterCancelled())
        return 0;
    runInterleaved(MP_TaskBlend_calcPixelBokehBlur, &a, sizey);
    return 0;
}

// Registers the driver under its name in MP_drivers_bokeh.
static const MP_DriverEntry kDrivers[] = {
    {"MP_calcPixelBokehBlur", MP_calcPixelBokehBlur},
};
extern const MP_DriverTable MP_drivers_bokeh = MP_driverTable(kDrivers);
