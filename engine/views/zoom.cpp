/*
 * Zooms a window from (x0, y0) to (x1, y1) of a 16-bit source into a target buffer, either RGB
 * pictures with three values per pixel or weight maps with one. Each entry point checks its
 * buffers and geometry through makeZoom into a Zoom on its own stack. It then either runs the rows
 * itself (MP_UI_ names) or passes that Zoom's address to MP_runSinglePass, which splits the target
 * rows into bands for the task functions, so the Zoom must outlive the pass. Three methods exist:
 * a straight copy when the window is exactly target-sized, bilinear interpolation when either axis
 * shrinks by less than 2, and an area average otherwise. The four unnamed int parameters are
 * ignored.
 */
#include "engine/views/zoom.h"

#include "engine/core/settings.h"
#include "engine/core/tasks.h"
#include "engine/views/viewargs.h"

#include <cstring>
#include <memory>
#include <new>

using mp_views::Window;

namespace {

// One zoom call: its buffers and checked window. The multi-threaded drivers
// hand it to their band tasks (one block per running call, read-only there).
template <typename T> struct Zoom {
    const T* src;
    T* dst;
    // Geometry filled by checkWindow; dstStride counts pixels, and stepX and stepY are the source
    // distance between neighbouring target columns and rows as the samplers use them.
    Window w;
    // The raw window corners: x0 and y0 are the origin of every sample, while x1 and y1 are read
    // only by the copy and bilinear choices.
    float x0, y0, x1, y1;
};

// Returns false when a pointer is null or the window is rejected, leaving z partly unset; callers
// must not use z then.
template <typename T>
bool makeZoom(const T* src, T* dst, float dstW, float dstH, float dstStride, float srcW, float srcH, float x0,
              float y0, float x1, float y1, Zoom<T>& z)
{
    if (!src || !dst)
        return false;
    if (!mp_views::checkWindow(dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z.w))
        return false;
    z.src = src;
    z.dst = dst;
    z.x0 = x0;
    z.y0 = y0;
    z.x1 = x1;
    z.y1 = y1;
    return true;
}

// Same clamp as the view code: n must be at least 1.
inline int clampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// ---- copy --------------------------------------------------------------------

void copyWindow(const Zoom<uint16_t>& z)
{
    // The fractional part of the origin is dropped, so a copy starts on a whole source pixel.
    const int sx = static_cast<int>(z.x0);
    const int sy = static_cast<int>(z.y0);
    const size_t srcRow = static_cast<size_t>(z.w.srcW) * 3;
    const size_t dstRow = static_cast<size_t>(z.w.dstStride) * 3;
    // When the whole window lies in the source each row is one memcpy of dstW * 3 values (6 bytes
    // per pixel); otherwise every pixel is clamped on its own.
    const bool inside = sx >= 0 && sy >= 0 && sx + z.w.dstW <= z.w.srcW && sy + z.w.dstH <= z.w.srcH;
    for (int r = 0; r < z.w.dstH; ++r) {
        uint16_t* out = z.dst + dstRow * r;
        if (inside) {
            std::memcpy(out, z.src + srcRow * (sy + r) + static_cast<size_t>(sx) * 3,
                        static_cast<size_t>(z.w.dstW) * 6);
            continue;
        }
        // A window reaching past the source repeats the nearest edge pixel.
        const uint16_t* in = z.src + srcRow * clampIndex(sy + r, z.w.srcH);
        for (int c = 0; c < z.w.dstW; ++c) {
            const uint16_t* p = in + static_cast<size_t>(clampIndex(sx + c, z.w.srcW)) * 3;
            out[c * 3] = p[0];
            out[c * 3 + 1] = p[1];
            out[c * 3 + 2] = p[2];
        }
    }
}

bool isCopy(const Zoom<uint16_t>& z, float dstW, float dstH)
{
    // Exact float equality: x0 = 100, x1 = 740 and dstW = 640 make a copy, while any rounding in
    // the window size sends the call to interpolation.
    return z.x1 - z.x0 == dstW && z.y1 - z.y0 == dstH;
}

bool isBilinear(const Zoom<uint16_t>& z, float dstW, float dstH)
{
    // Bilinear if either axis shrinks by less than 2, so the area average runs only when both do;
    // e.g. a 1280-wide window into 800 columns (ratio 1.6) interpolates even if the height ratio
    // is 3.
    return (z.x1 - z.x0) / dstW < 2.0f || (z.y1 - z.y0) / dstH < 2.0f;
}

// ---- bilinear ------------------------------------------------------------------

// Sample position to (first index, second index, 14-bit weight of the second).
// A position left of (or above) the source has a negative fraction; its weight
// is 0 so that the first column (row) repeats, as it does past the far edge.
struct Tap {
    int a, b, w;
};

inline Tap tapAt(float f, int n)
{
    // f is truncated toward zero; e.g. f = 12.25 gives a = 12, b = 13 and w = 4096, a quarter of
    // 16384. At the last index b equals a, so the far edge blends a pixel with itself.
    const int i = static_cast<int>(f);
    int a = i < 0 ? 0 : i;
    if (a >= n)
        a = n - 1;
    int b = a + 1;
    if (b >= n)
        b = n - 1;
    int w = static_cast<int>((f - static_cast<float>(i)) * 16384.0f);
    if (w < 0)
        w = 0;
    return {a, b, w};
}

// Rows [start, end) of a bilinear zoom with `C` channels per pixel. The column
// table holds the two source offsets (in values) and the horizontal weight.
template <int C> void bilinearRows(const Zoom<uint16_t>& z, int start, int end)
{
    const int n = z.w.dstW;
    // One table per call or band, three ints per target column, computed once and reused for every
    // row; a failed allocation leaves these rows unwritten.
    std::unique_ptr<int[]> cols(new (std::nothrow) int[static_cast<size_t>(n) * 3]);
    if (!cols)
        return;
    for (int c = 0; c < n; ++c) {
        const Tap t = tapAt(static_cast<float>(c) * z.w.stepX + z.x0, z.w.srcW);
        // Offsets are counted in values, so the pixel index is multiplied by the channel count.
        cols[c * 3] = t.a * C;
        cols[c * 3 + 1] = t.b * C;
        cols[c * 3 + 2] = t.w;
    }
    const size_t srcRow = static_cast<size_t>(z.w.srcW) * C;
    const size_t dstRow = static_cast<size_t>(z.w.dstStride) * C;
    for (int r = start; r < end; ++r) {
        const Tap t = tapAt(static_cast<float>(r) * z.w.stepY + z.y0, z.w.srcH);
        const uint16_t* top = z.src + srcRow * t.a;
        const uint16_t* bottom = z.src + srcRow * t.b;
        const int wy = t.w;
        const int wy1 = 16384 - wy;
        uint16_t* out = z.dst + dstRow * r;
        for (int c = 0; c < n; ++c) {
            const int left = cols[c * 3];
            const int right = cols[c * 3 + 1];
            const int wx = cols[c * 3 + 2];
            const int wx1 = 16384 - wx;
            for (int k = 0; k < C; ++k) {
                // Vertical blend first at full precision, since 65535 * 16384 still fits in an
                // int; e.g. top 1000, bottom 2000 and wy = 8192 give L >> 14 = 1500, and the
                // horizontal blend then uses the same 14-bit weights.
                const int L = bottom[left + k] * wy + top[left + k] * wy1;
                const int R = bottom[right + k] * wy + top[right + k] * wy1;
                out[c * C + k] = static_cast<uint16_t>(((R >> 14) * wx + (L >> 14) * wx1) >> 14);
            }
        }
    }
}

// ---- area average ----------------------------------------------------------------

// Half-open window [first, last) of one target row or column.
struct Span {
    int first, last;
};

inline Span spanAt(int i, float step, float origin, int half, int n, bool inclusive)
{
    // Source indices around origin + i * step, half to each side, clamped to [0, n); inclusive
    // adds one more index on the far side. E.g. i = 3, step 4, origin 10 and half 2 give [20, 24),
    // or [20, 25) inclusive. With half = 0 (a step below 2) a non-inclusive span is empty.
    const int o = static_cast<int>(static_cast<float>(i) * step);
    const int base = static_cast<int>(origin);
    int first = base - half + o;
    if (first < 0)
        first = 0;
    int last = base + half + o + (inclusive ? 1 : 0);
    if (last > n)
        last = n;
    return {first, last};
}

void averageRows(const Zoom<uint16_t>& z, int start, int end)
{
    const int n = z.w.dstW;
    // Half the step, truncated: a step of 4 averages 4 x 4 source pixels per target pixel.
    const int halfX = static_cast<int>(0.5f * z.w.stepX);
    const int halfY = static_cast<int>(0.5f * z.w.stepY);
    std::unique_ptr<Span[]> cols(new (std::nothrow) Span[static_cast<size_t>(n)]);
    if (!cols)
        return;
    // Column spans depend only on c, so they are computed once per call or band.
    for (int c = 0; c < n; ++c)
        cols[c] = spanAt(c, z.w.stepX, z.x0, halfX, z.w.srcW, false);
    const size_t srcRow = static_cast<size_t>(z.w.srcW) * 3;
    const size_t dstRow = static_cast<size_t>(z.w.dstStride) * 3;
    for (int r = start; r < end; ++r) {
        const Span rows = spanAt(r, z.w.stepY, z.y0, halfY, z.w.srcH, false);
        uint16_t* out = z.dst + dstRow * r;
        for (int c = 0; c < n; ++c) {
            const Span cs = cols[c];
            // A span clamped down to nothing writes black.
            if (rows.last <= rows.first || cs.last <= cs.first) {
                out[c * 3] = out[c * 3 + 1] = out[c * 3 + 2] = 0;
                continue;
            }
            // 64-bit sums hold any window of 16-bit values.
            uint64_t sr = 0, sg = 0, sb = 0;
            for (int y = rows.first; y < rows.last; ++y) {
                const uint16_t* p = z.src + srcRow * y + static_cast<size_t>(cs.first) * 3;
                for (int x = cs.first; x < cs.last; ++x, p += 3) {
                    sr += p[0];
                    sg += p[1];
                    sb += p[2];
                }
            }
            const int count = (cs.last - cs.first) * (rows.last - rows.first);
            // The mean is scaled in float and truncated toward zero.
            const float inv = 1.0f / static_cast<float>(count);
            out[c * 3] = static_cast<uint16_t>(static_cast<int>(static_cast<float>(sr) * inv));
            out[c * 3 + 1] = static_cast<uint16_t>(static_cast<int>(static_cast<float>(sg) * inv));
            out[c * 3 + 2] = static_cast<uint16_t>(static_cast<int>(static_cast<float>(sb) * inv));
        }
    }
}

// ---- band tasks --------------------------------------------------------------------

void taskBilinear(TaskFuncParams p)
{
    // The task arguments carry the Zoom's address, and start and end are the band's target rows.
    bilinearRows<3>(*MP_taskArgs<const Zoom<uint16_t>>(p), MP_taskStart(p), MP_taskEnd(p));
}

void taskAverage(TaskFuncParams p)
{
    averageRows(*MP_taskArgs<const Zoom<uint16_t>>(p), MP_taskStart(p), MP_taskEnd(p));
}

void taskWeightBilinear(TaskFuncParams p)
{
    bilinearRows<1>(*MP_taskArgs<const Zoom<uint16_t>>(p), MP_taskStart(p), MP_taskEnd(p));
}

// One band per ideal thread over the target rows, then one wait.
void runBands(MP_TaskFunc fn, const Zoom<uint16_t>& z)
{
    // The task context is null and the Zoom goes by address, with dstH rows to share among bands.
    MP_runSinglePass(fn, MP_makeTask(nullptr, &z), z.w.dstH);
}

} // namespace

// Band tasks as the task framework sees them.
void MP_task_zoomPreviewPictureInterpolate(TaskFuncParams p) { taskBilinear(p); }
// Exported so the task framework can reach them; the weight-map tasks stay file-local.
void MP_task_zoomPreviewPictureInterpolateLowQuantize(TaskFuncParams p) { taskAverage(p); }

// Always copies, whatever the window size: the window is not resampled, and only dstW x dstH
// pixels from its origin are taken.
void MP_UI_zoomPreviewPictureSimple(const uint16_t* src, uint16_t* dst, int, int, int, int, float dstW, float dstH,
                                    float dstStride, float srcW, float srcH, float x0, float y0, float x1, float y1)
{
    Zoom<uint16_t> z;
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        copyWindow(z);
}

// Bilinear on the calling thread whatever the scale ratio.
void MP_UI_zoomPreviewPictureInterpolate(const uint16_t* src, uint16_t* dst, int, int, int, int, float dstW,
                                         float dstH, float dstStride, float srcW, float srcH, float x0, float y0,
                                         float x1, float y1)
{
    Zoom<uint16_t> z;
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        bilinearRows<3>(z, 0, z.w.dstH);
}

// Same result as the single-thread call; each band builds its own column table.
void MP_MT_zoomPreviewPictureInterpolate(const uint16_t* src, uint16_t* dst, int, int, int, int, float dstW,
                                         float dstH, float dstStride, float srcW, float srcH, float x0, float y0,
                                         float x1, float y1)
{
    Zoom<uint16_t> z;
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        runBands(MP_task_zoomPreviewPictureInterpolate, z);
}

// Area average whatever the ratio; with a step below 2 on an axis every span is empty and the
// output is black.
void MP_UI_zoomPreviewPictureInterpolateLowQuantize(const uint16_t* src, uint16_t* dst, int, int, int, int,
                                                    float dstW, float dstH, float dstStride, float srcW, float srcH,
                                                    float x0, float y0, float x1, float y1)
{
    Zoom<uint16_t> z;
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        averageRows(z, 0, z.w.dstH);
}

void MP_MT_zoomPreviewPictureInterpolateLowQuantize(const uint16_t* src, uint16_t* dst, int, int, int, int,
                                                    float dstW, float dstH, float dstStride, float srcW, float srcH,
                                                    float x0, float y0, float x1, float y1)
{
    Zoom<uint16_t> z;
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        runBands(MP_task_zoomPreviewPictureInterpolateLowQuantize, z);
}

// Picks copy, bilinear or average from the window-to-target ratios, all on the calling thread.
void MP_UI_zoomPreviewPicture(const uint16_t* src, uint16_t* dst, int, int, int, int, float dstW, float dstH,
                              float dstStride, float srcW, float srcH, float x0, float y0, float x1, float y1)
{
    Zoom<uint16_t> z;
    if (!makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        return;
    if (isCopy(z, dstW, dstH))
        copyWindow(z);
    else if (isBilinear(z, dstW, dstH))
        bilinearRows<3>(z, 0, z.w.dstH);
    else
        averageRows(z, 0, z.w.dstH);
}

// Same choice as MP_UI_zoomPreviewPicture, but interpolation and averaging run in bands while the
// copy stays on this thread.
void MP_MT_zoomPreviewPicture(const uint16_t* src, uint16_t* dst, int, int, int, int, float dstW, float dstH,
                              float dstStride, float srcW, float srcH, float x0, float y0, float x1, float y1)
{
    Zoom<uint16_t> z;
    if (!makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        return;
    if (isCopy(z, dstW, dstH))
        copyWindow(z);
    else if (isBilinear(z, dstW, dstH))
        runBands(MP_task_zoomPreviewPictureInterpolate, z);
    else
        runBands(MP_task_zoomPreviewPictureInterpolateLowQuantize, z);
}

// Weight buffers have one uint16 per pixel, hence bilinearRows<1>, and srcStride serves as the
// source width.
void MP_MT_zoomWeightBufferInterpolate(const uint16_t* src, uint16_t* dst, int, int, int, int, float dstW,
                                       float dstH, float dstStride, float srcStride, float srcH, float x0, float y0,
                                       float x1, float y1)
{
    Zoom<uint16_t> z;
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcStride, srcH, x0, y0, x1, y1, z))
        runBands(taskWeightBilinear, z);
}

namespace {

// Rows [begin, end) of a weight map's area average.
void weightAverageRows(const Zoom<int16_t>& z, int begin, int end)
{
    const int n = z.w.dstW;
    const int halfX = static_cast<int>(0.5f * z.w.stepX);
    const int halfY = static_cast<int>(0.5f * z.w.stepY);
    const size_t srcRow = static_cast<size_t>(z.w.srcW);
    for (int r = begin; r < end; ++r) {
        // Inclusive spans: each weight average covers one more row and column than the picture
        // average, e.g. [20, 25) instead of [20, 24).
        const Span rows = spanAt(r, z.w.stepY, z.y0, halfY, z.w.srcH, true);
        int16_t* out = z.dst + static_cast<size_t>(z.w.dstStride) * r;
        for (int c = 0; c < n; ++c) {
            // Column spans are recomputed for each pixel instead of kept in a table, so this path
            // allocates nothing.
            const Span cs = spanAt(c, z.w.stepX, z.x0, halfX, z.w.srcW, true);
            if (rows.last <= rows.first || cs.last <= cs.first) {
                out[c] = 0;
                continue;
            }
            // Signed 64-bit sum, since the weights may be negative; the mean truncates toward
            // zero.
            int64_t sum = 0;
            for (int y = rows.first; y < rows.last; ++y) {
                const int16_t* p = z.src + srcRow * y;
                for (int x = cs.first; x < cs.last; ++x)
                    sum += p[x];
            }
            const int count = (cs.last - cs.first) * (rows.last - rows.first);
            out[c] = static_cast<int16_t>(static_cast<int>(static_cast<float>(sum) * (1.0f / static_cast<float>(count))));
        }
    }
}

void taskWeightAverage(TaskFuncParams p)
{
    weightAverageRows(*MP_taskArgs<const Zoom<int16_t>>(p), MP_taskStart(p), MP_taskEnd(p));
}

} // namespace

// Area average on the calling thread.
void MP_UI_zoomPreviewWeightmapInterpolateLowQuantize(const int16_t* src, int16_t* dst, int, int, int, int,
                                                      float dstW, float dstH, float dstStride, float srcW,
                                                      float srcH, float x0, float y0, float x1, float y1)
{
    Zoom<int16_t> z;
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        weightAverageRows(z, 0, z.w.dstH);
}

void MP_MT_zoomPreviewWeightmapInterpolateLowQuantize(const int16_t* src, int16_t* dst, int, int, int, int,
                                                      float dstW, float dstH, float dstStride, float srcW,
                                                      float srcH, float x0, float y0, float x1, float y1)
{
    Zoom<int16_t> z;
    // Bands run taskWeightAverage directly, the Zoom passed by address as runBands does for
    // pictures.
    if (makeZoom(src, dst, dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, z))
        MP_runSinglePass(taskWeightAverage, MP_makeTask(nullptr, &z), z.w.dstH);
}
