/*
 * Renders 16-bit-per-channel RGB buffers (three values per pixel) into opaque 32-bit ARGB view
 * pixels by nearest-sample lookup, and also works out preview sizes. Each view entry point checks
 * its pointers and passes its float geometry to mp_views::checkWindow, which fills a Window.
 * sampleWindow or sampleWindowOnThreads then walks the target rows and calls a per-pixel lambda
 * with the source pixel index. The lambda picks the colour rule: plain, gamma table, clipping
 * highlight, weight map or weight-map blend. The grid drawer and the resolution helpers need no
 * Window, and a failed check or allocation returns with dst untouched.
 */
#include "engine/views/preview.h"

#include "engine/core/mathfuncs.h"
#include "engine/core/ownthreads.h"
#include "engine/core/settings.h"
#include "engine/views/viewargs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

using mp_views::Window;

namespace {

// Alpha byte that argb and the weight-map limits put on their pixels, so the view gets no
// transparent pixels from them.
constexpr uint32_t kOpaque = 0xFF000000u;

// Each channel is masked to its low 8 bits, so out-of-range input wraps instead of clamping (256
// becomes 0); callers must bring values into 0..255 first.
inline uint32_t argb(int r, int g, int b)
{
    return kOpaque | (static_cast<uint32_t>(r & 255) << 16) | (static_cast<uint32_t>(g & 255) << 8) |
           static_cast<uint32_t>(b & 255);
}

// Clamps v into 0..n-1; n must be at least 1, since n = 0 gives -1.
inline int clampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Nearest-sample walk over target rows [r0, r1): calls pixel(out,
// sourceIndex) for each target pixel, the source index counted in pixels
// (row * srcStride + column).
template <typename PixelFn>
void sampleRows(uint32_t* dst, const Window& w, float x0, float y0, int r0, int r1, PixelFn&& pixel)
{
    // Horizontal position in fixed point with 14 fraction bits, so each column costs one add
    // instead of a float multiply; e.g. x0 = 10.5 and stepX = 0.25 give xStart = 172032 and xStep
    // = 4096, and column 2 lands on (172032 + 8192) >> 14 = 11.
    const int64_t xStart = static_cast<int64_t>(x0 * 16384.0f);
    const int64_t xStep = static_cast<int64_t>(w.stepX * 16384.0f);
    for (int r = r0; r < r1; ++r) {
        // Rows stay in float: row r maps to r * stepY + y0, truncated toward zero and clamped into
        // the source.
        const int sy = clampIndex(static_cast<int>(static_cast<float>(r) * w.stepY + y0), w.srcH);
        const size_t rowBase = static_cast<size_t>(sy) * static_cast<size_t>(w.srcW);
        // dstStride counts pixels, so a row starts stride * r uint32 values into dst.
        uint32_t* out = dst + static_cast<size_t>(w.dstStride) * r;
        int64_t xfix = xStart;
        for (int c = 0; c < w.dstW; ++c, xfix += xStep) {
            int64_t sx = xfix >> 14;
            // Columns past either edge repeat the edge pixel.
            sx = sx < 0 ? 0 : (sx >= w.srcW ? w.srcW - 1 : sx);
            out[c] = pixel(rowBase + static_cast<size_t>(sx));
        }
    }
}

template <typename PixelFn> void sampleWindow(uint32_t* dst, const Window& w, float x0, float y0, PixelFn&& pixel)
{
    sampleRows(dst, w, x0, y0, 0, w.dstH, pixel);
}

// The same walk for a view large enough to be worth threads: bands of rows
// on threads of its own, so that any thread may draw one (the GUI thread a
// full-size picture after a run). Each row is the one the single walk makes.
template <typename PixelFn>
void sampleWindowOnThreads(uint32_t* dst, const Window& w, float x0, float y0, PixelFn&& pixel)
{
    // Below 1 << 20 = 1,048,576 target pixels, or with fewer than two threads, the plain walk runs
    // on the calling thread; e.g. 1920 x 1080 = 2,073,600 is split into bands, 1000 x 1000 is not.
    constexpr int64_t kThreadedFrom = int64_t(1) << 20; // target pixels
    constexpr int kBandRows = 64;
    const int threads = std::min(MP_UI_GetIdealThreadCount(), 64);
    if (int64_t(w.dstW) * w.dstH < kThreadedFrom || threads < 2) {
        sampleWindow(dst, w, x0, y0, pixel);
        return;
    }
    // Rounding up keeps a short last band: 1080 rows make 17 bands, the last one 56 rows. Each
    // band writes only its own rows of dst and the pixel lambdas only read, so bands share nothing
    // they write.
    const size_t bands = size_t((w.dstH + kBandRows - 1) / kBandRows);
    MP_ForEachPieceOnOwnThreads(bands, threads, [&](size_t k) {
        const int r0 = int(k) * kBandRows;
        sampleRows(dst, w, x0, y0, r0, std::min(w.dstH, r0 + kBandRows), pixel);
    });
}

// Keeps the high byte of each 16-bit channel.
inline uint32_t plainPixel(const uint16_t* p) { return argb(p[0] >> 8, p[1] >> 8, p[2] >> 8); }

// Clipping highlight of the limit-pixel mode.
inline uint32_t limitPixel(const uint16_t* p)
{
    // s counts green twice, so L = s / 4 is a weighted channel average in 0..65535; the two
    // thresholds split it into three bands, each with its own colour rule.
    const int s = p[0] + 2 * p[1] + p[2];
    const int L = s >> 2;
    if (L > 57343)
        return argb(255, (255 - (s >> 7)) & 255, 0);
    if (L > 8191) {
        // s >> 10 equals L >> 8, a grey level in 0..255.
        const int g = s >> 10;
        return argb(g, g, g);
    }
    return argb(s >> 7, 0, 255);
}

// The gamma table of the colour view: T[i] = (int)(powf(i / 65535, g) * 65535).
std::unique_ptr<int[]> gammaTable()
{
    // One int per 16-bit value; with nothrow a failed allocation yields null, and the callers then
    // draw nothing.
    std::unique_ptr<int[]> t(new (std::nothrow) int[65536]);
    if (!t)
        return t;
    const float g = MP_UI_GetHDRGammaValue();
    t[0] = static_cast<int>(std::pow(0.0f, g) * 65535.0f);
    for (int i = 1; i < 65536; ++i)
        t[i] = static_cast<int>(std::pow(static_cast<float>(i) / 65535.0f, g) * 65535.0f);
    return t;
}

inline uint32_t gammaPixel(const uint16_t* p, const int* t)
{
    // Maps each 16-bit channel through the table and keeps the high byte of the result.
    return argb((t[p[0]] >> 8) & 255, (t[p[1]] >> 8) & 255, (t[p[2]] >> 8) & 255);
}

} // namespace

void MP_UI_previewColor(const uint16_t* src, uint32_t* dst, int gamma, float dstW, float dstH, float dstStride,
                        float srcStride, float srcH, float x0, float y0, float x1, float y1)
{
    Window w;
    if (!src || !dst || !mp_views::checkWindow(dstW, dstH, dstStride, srcStride, srcH, x0, y0, x1, y1, w))
        return;
    // Limit-pixel mode takes precedence; the gamma flag is only read when that mode is off.
    if (MP_UI_GetLimitPixelMode()) {
        sampleWindowOnThreads(dst, w, x0, y0, [src](size_t i) { return limitPixel(src + i * 3); });
    } else if (gamma) {
        // The table is rebuilt on every call and freed on return.
        const std::unique_ptr<int[]> table = gammaTable();
        if (!table)
            return;
        const int* t = table.get();
        // Source pixels are three values apart, hence i * 3.
        sampleWindowOnThreads(dst, w, x0, y0, [src, t](size_t i) { return gammaPixel(src + i * 3, t); });
    } else {
        sampleWindowOnThreads(dst, w, x0, y0, [src](size_t i) { return plainPixel(src + i * 3); });
    }
}

// Plain high-byte colours only, on the calling thread, whatever the limit-pixel or gamma settings
// are.
void MP_UI_previewColorSimple(const uint16_t* src, uint32_t* dst, float dstW, float dstH, float dstStride,
                              float srcStride, float srcH, float x0, float y0, float x1, float y1)
{
    Window w;
    if (!src || !dst || !mp_views::checkWindow(dstW, dstH, dstStride, srcStride, srcH, x0, y0, x1, y1, w))
        return;
    sampleWindow(dst, w, x0, y0, [src](size_t i) { return plainPixel(src + i * 3); });
}

// Weight buffers hold one value per pixel, so i indexes them directly, and srcStride is given to
// checkWindow as the source width.
void MP_UI_previewWeightmap(const uint16_t* weightAuto, const int16_t* weightManual, uint32_t* dst, float dstW,
                            float dstH, float dstStride, float srcStride, float srcH, float x0, float y0, float x1,
                            float y1)
{
    Window w;
    if (!weightAuto || !weightManual || !dst ||
        !mp_views::checkWindow(dstW, dstH, dstStride, srcStride, srcH, x0, y0, x1, y1, w))
        return;
    sampleWindow(dst, w, x0, y0, [weightAuto, weightManual](size_t i) {
        // The manual weight counts double and may be negative; e.g. auto 30000 and manual 20000
        // give 70000 >> 8 = 273, which shows white, while a negative result shows black.
        const int v = (static_cast<int>(weightAuto[i]) + 2 * static_cast<int>(weightManual[i])) >> 8;
        if (v < 0)
            return kOpaque;
        if (v > 255)
            return 0xFFFFFFFFu;
        return argb(v, v, v);
    });
}

void MP_UI_previewWeightmapFusion(float dstW, float dstH, float dstStride, float srcW, float srcH,
                                  const uint16_t* image, float x0, float y0, float x1, float y1, float amount,
                                  const uint16_t* auto1, const uint16_t* auto2, const uint16_t* auto3,
                                  const int16_t* manual1, const int16_t* manual2, const int16_t* manual3,
                                  uint32_t* dst, int gamma)
{
    Window w;
    // This view passes srcW as the source width; the weight maps share the image's pixel index i,
    // so they must have the same layout in pixels.
    if (!image || !dst || !mp_views::checkWindow(dstW, dstH, dstStride, srcW, srcH, x0, y0, x1, y1, w))
        return;
    std::unique_ptr<int[]> table;
    if (gamma) {
        table = gammaTable();
        if (!table)
            return;
    }
    // amount becomes a blend weight A in 0..255: 0 shows the picture alone, 255 the weights alone.
    const int A = MP_safeTrunc(MP_clamp(amount, 0.0f, 1.0f) * 255.0f, 0, 255);
    const uint16_t* autos[3] = {auto1, auto2, auto3};
    const int16_t* manuals[3] = {manual1, manual2, manual3};
    bool present[3];
    // A channel is blended only when both of its weight buffers are given; otherwise it shows the
    // picture value.
    for (int k = 0; k < 3; ++k)
        present[k] = autos[k] && manuals[k];
    const int* t = table.get();
    sampleWindow(dst, w, x0, y0, [&](size_t i) {
        const uint16_t* p = image + i * 3;
        int ch[3];
        for (int k = 0; k < 3; ++k) {
            int v = t ? (t[p[k]] >> 8) & 255 : p[k] >> 8;
            if (present[k]) {
                int wk = static_cast<int>(autos[k][i]) + 2 * static_cast<int>(manuals[k][i]);
                wk = wk < 0 ? 0 : (wk > 65535 ? 65535 : wk);
                // Linear mix of the display value and the high byte of the clamped weight; e.g. A
                // = 128, v = 200 and wk = 32768 give (127 * 200 + 128 * 128) / 255 = 163.
                v = ((255 - A) * v + A * (wk >> 8)) / 255;
            }
            ch[k] = v;
        }
        return argb(ch[0], ch[1], ch[2]);
    });
}

void MP_UI_previewPixelGrid(int outW, int outH, int cellsX, int cellsY, const uint32_t* cells, uint32_t* out)
{
    if (!cells || !out || cellsX <= 0 || cellsY <= 0 || outW <= 0 || outH <= 0)
        return;
    // Cells are whole pixels: with outW = 100 and cellsX = 7 each cell is 14 wide and columns 98
    // and 99 are never written; rows behave the same way.
    const int cellW = outW / cellsX;
    const int cellH = outH / cellsY;
    // The middle cell (index 3 of 0..6 for seven cells) gets the white frame, the others the
    // second frame colour.
    const int centreX = cellsX >> 1;
    const int centreY = cellsY >> 1;
    for (int cy = 0; cy < cellsY; ++cy) {
        for (int cx = 0; cx < cellsX; ++cx) {
            // Cell colours are forced opaque.
            const uint32_t colour = cells[cy * cellsX + cx] | 0xFF000000u;
            const uint32_t frame = (cx == centreX && cy == centreY) ? 0xFFFFFFFFu : 0xFF2E2E2Eu;
            for (int j = 0; j < cellH; ++j) {
                const int y = cy * cellH + j;
                uint32_t* row = out + static_cast<size_t>(y) * outW;
                for (int i = 0; i < cellW; ++i) {
                    const int x = cx * cellW + i;
                    // Inner pixels take the cell colour; the cell's one-pixel border is white
                    // where it lies on the picture's outer edge and the frame colour elsewhere.
                    if (i > 0 && i < cellW - 1 && j > 0 && j < cellH - 1)
                        row[x] = colour;
                    else if (x == 0 || y == 0 || x == outW - 1 || y == outH - 1)
                        row[x] = 0xFFFFFFFFu;
                    else
                        row[x] = frame;
                }
            }
        }
    }
}

void MP_UI_calcPreviewResolution(float* outW, float* outH, float* factor, float w, float h, float megapixels)
{
    float f = 1.0f;
    // The size is computed into a local factor, so the factor reaches
    // MP_UI_SetPreviewScalingFactor even when the caller passes null.
    MP_UI_calcPreviewResolutionSize(outW, outH, &f, w, h, megapixels);
    if (factor)
        *factor = f;
    MP_UI_SetPreviewScalingFactor(f);
}

void MP_UI_calcPreviewResolutionSize(float* outW, float* outH, float* factor, float w, float h, float megapixels)
{
    // megapixels is a pixel-count budget in millions.
    const float limit = megapixels * 1000000.0f;
    float pw = w;
    float ph = h;
    float f = 1.0f;
    const bool valid = std::isfinite(w) && std::isfinite(h) && w > 0.0f && h > 0.0f;
    // Sizes that are not finite or not positive keep factor 1 and pass through unscaled, as do
    // sizes within the budget.
    if (valid && w * h > limit) {
        float s = 0.999f;
        // Shrinks both sides by one scale in steps of 0.001, from 0.999 down to about 0.020; e.g.
        // 6000 x 4000 with a 6-megapixel budget stops near s = 0.5, giving about 3000 x 2000. If
        // even the last scale overflows the budget, that size is kept.
        for (int i = 0; i < 980; ++i) {
            pw = w * s;
            ph = h * s;
            if (pw * ph <= limit)
                break;
            s = s - 0.001f;
        }
        // f is the applied scale, taken from the width.
        f = pw / w;
    }
    if (outW)
        *outW = static_cast<float>(MP_safeTrunc(pw, 0, INT_MAX));
    if (outH)
        *outH = static_cast<float>(MP_safeTrunc(ph, 0, INT_MAX));
    if (factor)
        *factor = f;
}

float MP_UI_GetPreviewScalingFactorFromResolution(int w1, int h1, int w2, int h2)
{
    // Compares the longer sides; e.g. 6000 x 4000 against 1500 x 1000 gives 1500 / 6000 = 0.25.
    const float m1 = MP_max(static_cast<float>(w1), static_cast<float>(h1));
    const float m2 = MP_max(static_cast<float>(w2), static_cast<float>(h2));
    // A non-positive or NaN first size returns 1 instead of dividing by it.
    if (!(m1 > 0.0f))
        return 1.0f;
    return m2 / m1;
}
