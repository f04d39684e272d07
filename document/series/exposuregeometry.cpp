// Exposure pixmaps, histograms and geometry: renders (on the GUI thread into
// the pixmap's own pixels, elsewhere through the shared render buffer),
// sizes, and the in-place mirror, flip, quarter rotations, crop and preview
// recalculation of one exposure.

#include "document/series/exposure.h"

#include "document/documentseams.h"
#include "engine/MP_calc.h"
#include "engine/core/instructionset.h"
#include "engine/core/rgb48avx2.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// ---- Sizes ---------------------------------------------------------------------

bool IExposure::GetScaledSize(int& w, int& h, unsigned int sw, unsigned int sh)
{
    // Fits the requested box to the sw x sh aspect ratio by shrinking one side. The return value
    // tells callers whether a size was actually asked for. For a 4000 x 3000 source, a request of
    // 800 x 800 has ratio 1.0 < 1.333, so h becomes int(3000 * 800 / 4000) = 600. A request of
    // 1000 x 500 has ratio 2.0, so w becomes int(4000 * 500 / 3000) = 666.
    const int SW = int(sw), SH = int(sh);
    if (w <= 0) {
        // With no width, the full size is returned, and the result is true only if a height was
        // given. CreatePixmap passes !asked on as sampleBorder, so a request with neither side set
        // also samples the border colour.
        const bool asked = h > 0;
        w = SW;
        h = SH;
        return asked;
    }
    // Requests larger than the source, or with a missing or oversized height, are never scaled up.
    // They fall back to the full size and still count as asked.
    if (w > SW || h <= 0 || h > SH) {
        w = SW;
        h = SH;
        return true;
    }
    // A box wider than the source keeps its height and derives the width from it. A narrower box
    // keeps its width and derives the height.
    if (float(w) / float(h) >= float(SW) / float(SH))
        w = int(float(SW) * (float(h) / float(SH)));
    else
        h = int(float(SH) * (float(w) / float(SW)));
    return true;
}

bool IExposure::GetScaledSize(int& w, int& h) const
{
    // Scales against the working buffer's dimensions, the same ones that CreatePixmap and
    // CreateHistogram render from at 500 pixels and up.
    return GetScaledSize(w, h, GetWorkingWidth(), GetWorkingHeight());
}

// ---- Renders ------------------------------------------------------------------------

namespace {

bool gammaSwitch()
{
    // Gamma is switched on only when both the document setting and the display's HDR gamma mode
    // ask for it.
    return CDocumentSettings::HDRGammaDisplay() && MP_UI_GetDisplayGammaHDRMode() != 0;
}

bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application instance there is no GUI thread, so every caller takes the
    // render-buffer path.
    return app && QThread::currentThread() == app->thread();
}

} // namespace

template <typename Draw>
QPixmap IExposure::Render(unsigned int dw, unsigned int dh, bool sampleBorder, bool resetBackground, Draw&& draw)
{
    // An empty size returns before the mutex is taken, so the shared background colour stays
    // untouched.
    if (dw == 0 || dh == 0)
        return QPixmap();
    // One render at a time (the background colour is shared too). The GUI
    // thread draws straight into the pixels the pixmap keeps: a full-size
    // picture is neither copied nor written to fresh pages. Another thread
    // draws into the render buffer, takes a copy and hands it off unlocked
    // (the hand-off waits for the GUI thread).
    QMutexLocker lock(&sm_RenderMutex);
    const bool gui = onGuiThread();
    QImage own;
    if (gui) {
        // The pixels come from the hand-off, so the pixmap built later reuses them. A null image
        // means the allocation failed, and the user is told.
        own = CPixmapHandOff::KeptPixels(dw, dh, QImage::Format_ARGB32);
        if (own.isNull()) {
            SendOutOfMemMessage();
            return QPixmap();
        }
    } else if (!EnsureRenderBuffer(size_t(dw) * dh * 4)) {
        return QPixmap();
    }
    // (The image is the block's only user: bits() gives the block itself.)
    uint32_t* argb = reinterpret_cast<uint32_t*>(gui ? own.bits() : sm_pbRGBA);
    // A drawer that reports failure leaves the background colour as it was, because sampling and
    // reset both come after it.
    if (!draw(argb))
        return QPixmap();
    // Sampling reads the drawn ARGB pixels, so it sees this render's border.
    if (sampleBorder)
        MP_UI_GetBorderColorFromBuffer(int(dw), int(dh), argb, &sm_pbBackgroundColor[0], &sm_pbBackgroundColor[1],
                                       &sm_pbBackgroundColor[2]);
    // The reset comes after sampling, so if both flags were set the fixed grey 46 would win.
    if (resetBackground)
        sm_pbBackgroundColor[0] = sm_pbBackgroundColor[1] = sm_pbBackgroundColor[2] = 46;
    if (gui) {
        // The pixels belong to the pixmap alone, so the lock is dropped before the hand-off waits
        // on the GUI thread.
        lock.unlock();
        return CPixmapHandOff::ToPixmap(std::move(own));
    }
    // The copy is taken while the lock is still held, because sm_pbRGBA is shared by every render
    // on other threads. The stride is dw * 4 bytes, one ARGB word per pixel.
    QImage copy = QImage(sm_pbRGBA, int(dw), int(dh), int(dw) * 4, QImage::Format_ARGB32).copy();
    lock.unlock();
    // copy() returns a null image when it cannot allocate, and the caller then gets an empty
    // pixmap.
    if (copy.isNull())
        return QPixmap();
    return CPixmapHandOff::ToPixmap(std::move(copy));
}

namespace {

// The colour render of a whole buffer at a display size, bounded.
template <typename RenderFn>
QPixmap colourRender(RenderFn&& render, const unsigned short* buffer, unsigned int w, unsigned int h, unsigned int dw,
                     unsigned int dh, bool sampleBorder)
{
    // A missing or empty source gives a null pixmap before any size is computed or any lock is
    // taken.
    if (!buffer || w == 0 || h == 0)
        return QPixmap();
    unsigned int bw = 0, bh = 0;
    // The requested display size is turned into the bitmap size bw x bh that is actually allocated
    // and drawn.
    MP_UI_CalcImageSize(int(dw), int(dh), &bw, &bh);
    const int gamma = gammaSwitch() ? 1 : 0;
    // Colour renders never reset the background. Only the caller-supplied render callable decides,
    // because it can ignore the false passed here.
    return render(bw, bh, sampleBorder, false, [&](uint32_t* argb) {
        MP_UI_previewColor(buffer, argb, gamma, float(bw), float(bh), float(bw), float(w), float(h), 0.0f, 0.0f,
                           float(w), float(h));
        return true;
    });
}

} // namespace

// Neither samples nor resets the shared background colour. The lambda lets colourRender call the
// static Render template.
QPixmap IExposure::CreatePixmap(const unsigned short* buffer, unsigned int w, unsigned int h, unsigned int dw,
                                unsigned int dh)
{
    auto render = [](unsigned a, unsigned b, bool s, bool r, auto&& d) { return Render(a, b, s, r, d); };
    return colourRender(render, buffer, w, h, dw, dh, false);
}

QPixmap IExposure::CreatePixmapSettingBackground(const unsigned short* buffer, unsigned int w, unsigned int h,
                                                 unsigned int dw, unsigned int dh, bool fromBorder)
{
    // From the border: the rendered edge sets the background. Otherwise the background goes back
    // to grey 46.
    auto render = [fromBorder](unsigned a, unsigned b, bool s, bool, auto&& d) {
        return Render(a, b, s, !fromBorder, d);
    };
    return colourRender(render, buffer, w, h, dw, dh, fromBorder);
}

QPixmap IExposure::CreatePixmap(int w, int h) const
{
    // GetScaledSize works on the copies w and h, so the request is fitted to the working size
    // before the buffer is chosen.
    const bool asked = GetScaledSize(w, h);
    auto render = [](unsigned a, unsigned b, bool s, bool r, auto&& d) { return Render(a, b, s, r, d); };
    // Below 500 on either side the smaller preview buffer is enough. For 4000 x 3000, a request of
    // 600 x 400 fits to 533 x 400 and uses the preview, while 800 x 800 fits to 800 x 600 and uses
    // the working buffer.
    if (w <= 499 || h <= 499)
        return colourRender(render, m_pusPreviewBuffer, m_uiPreviewWidth, m_uiPreviewHeight, unsigned(w), unsigned(h),
                            !asked);
    return colourRender(render, GetWorkingBuffer(), GetWorkingWidth(), GetWorkingHeight(), unsigned(w), unsigned(h),
                        !asked);
}

QPixmap CExposure::CreatePixmapFromWeightmap(int w, int h) const
{
    // The scaled size is only used for its asked flag and as input to MP_UI_CalcImageSizeSigned
    // below.
    const bool asked = GetScaledSize(w, h);
    const bool preview = CDocumentSettings::PreviewMode();
    // Preview mode picks the smaller weight grids and their preview dimensions. Otherwise the full
    // grids are drawn at m_uiWidth x m_uiHeight.
    const unsigned short* a = preview ? m_pusAWeightPreviewBuffer : m_pusAWeightBuffer;
    const short* m = preview ? m_psMWeightPreviewBuffer : m_psMWeightBuffer;
    const unsigned sw = preview ? m_uiPreviewWidth : m_uiWidth;
    const unsigned sh = preview ? m_uiPreviewHeight : m_uiHeight;
    // Both the automatic and the manual grid must exist, or nothing is drawn.
    if (!a || !m)
        return QPixmap();
    int bw = 0, bh = 0;
    MP_UI_CalcImageSizeSigned(w, h, &bw, &bh);
    // The signed size variant can yield zero or negative sizes, and these are rejected before
    // Render.
    if (bw <= 0 || bh <= 0)
        return QPixmap();
    return Render(unsigned(bw), unsigned(bh), !asked, false, [&](uint32_t* argb) {
        MP_UI_previewWeightmap(a, m, argb, float(bw), float(bh), float(bw), float(sw), float(sh), 0.0f, 0.0f,
                               float(sw), float(sh));
        return true;
    });
}

QPixmap IExposure::CreatePixmapWeighted(const unsigned short* buffer, unsigned int w, unsigned int h, unsigned int dw,
                                        unsigned int dh, float value, CExposure* e1, CExposure* e2, CExposure* e3)
{
    if (!buffer || w == 0 || h == 0)
        return QPixmap();
    const bool preview = CDocumentSettings::PreviewMode();
    // A null exposure gives null weight maps, so the fusion receives nullptr for that slot.
    auto autoMap = [&](CExposure* e) -> const uint16_t* {
        return e ? (preview ? e->m_pusAWeightPreviewBuffer : e->m_pusAWeightBuffer) : nullptr;
    };
    auto manualMap = [&](CExposure* e) -> const int16_t* {
        return e ? (preview ? e->m_psMWeightPreviewBuffer : e->m_psMWeightBuffer) : nullptr;
    };
    unsigned int bw = 0, bh = 0;
    MP_UI_CalcImageSize(int(dw), int(dh), &bw, &bh);
    const int gamma = gammaSwitch() ? 1 : 0;
    // Weighted renders neither sample nor reset inside Render. The int overload below resets
    // afterwards.
    return Render(bw, bh, false, false, [&](uint32_t* argb) {
        MP_UI_previewWeightmapFusion(float(bw), float(bh), float(bw), float(w), float(h), buffer, 0.0f, 0.0f, float(w),
                                     float(h), value, autoMap(e1), autoMap(e2), autoMap(e3), manualMap(e1),
                                     manualMap(e2), manualMap(e3), argb, gamma);
        return true;
    });
}

QPixmap IExposure::CreatePixmapWeighted(int w, int h, float value, CExposure* e1, CExposure* e2, CExposure* e3) const
{
    // The return value is ignored, since weighted renders never sample the border.
    GetScaledSize(w, h);
    QPixmap pixmap = (w <= 499 || h <= 499)
                         ? CreatePixmapWeighted(m_pusPreviewBuffer, m_uiPreviewWidth, m_uiPreviewHeight, unsigned(w),
                                                unsigned(h), value, e1, e2, e3)
                         : CreatePixmapWeighted(GetWorkingBuffer(), GetWorkingWidth(), GetWorkingHeight(),
                                                unsigned(w), unsigned(h), value, e1, e2, e3);
    // Render has already released the mutex, so it is taken again to set the shared background
    // back to grey 46 after either branch.
    QMutexLocker lock(&sm_RenderMutex);
    sm_pbBackgroundColor[0] = sm_pbBackgroundColor[1] = sm_pbBackgroundColor[2] = 46;
    return pixmap;
}

QPixmap IExposure::CreateHistogram(const unsigned short* buffer, unsigned int w, unsigned int h, unsigned int dw,
                                   unsigned int dh, bool s1, bool s2, bool s3, bool s4, bool s5)
{
    if (!buffer || w == 0 || h == 0)
        return QPixmap();
    unsigned int bw = 0, bh = 0;
    // The display size is capped at the source size before it is converted, so a histogram is
    // never drawn larger than its source.
    MP_UI_CalcImageSize(int(std::min(w, dw)), int(std::min(h, dh)), &bw, &bh);
    // Histograms always reset the background to grey 46, but only when the calculation succeeds.
    return Render(bw, bh, false, true, [&](uint32_t* argb) {
        MP_UI_SetTime();
        const int result = MP_UI_calcHistogram(buffer, argb, int(bw), int(w), int(h), int(bw), int(bh), s1, s2, s3,
                                               s4, s5);
        // Every histogram prints its calculation time to standard output.
        std::printf("%11.4f ms MP_UI_calcHistogram\n", MP_UI_GetTimeDifference());
        // A nonzero result from MP_UI_calcHistogram makes Render return a null pixmap.
        return result == 0;
    });
}

QPixmap IExposure::CreateHistogram(int w, int h, bool s1, bool s2, bool s3, bool s4, bool s5) const
{
    // Only a request with both sides negative is fitted to the working size. With w = h = -1,
    // GetScaledSize returns the full working size.
    if (w < 0 && h < 0)
        GetScaledSize(w, h);
    // Both sides must be at least 500 for the working buffer. Otherwise the preview is used, and
    // negative sides are clamped to 0.
    if (w >= 500 && h >= 500)
        return CreateHistogram(GetWorkingBuffer(), GetWorkingWidth(), GetWorkingHeight(), unsigned(w), unsigned(h), s1,
                               s2, s3, s4, s5);
    return CreateHistogram(m_pusPreviewBuffer, m_uiPreviewWidth, m_uiPreviewHeight, unsigned(std::max(w, 0)),
                           unsigned(std::max(h, 0)), s1, s2, s3, s4, s5);
}

// ---- Geometry -----------------------------------------------------------------------

namespace {

// Mirror in place: each row reversed pixel by pixel.
template <typename T, int C> void mirrorInPlace(T* buffer, unsigned W, unsigned H)
{
    // Absent grids are skipped, so callers can pass buffers that may be null.
    if (!buffer)
        return;
    for (unsigned y = 0; y < H; ++y) {
        // Rows are W * C elements long, with the C channels of a pixel kept together.
        T* row = buffer + size_t(y) * W * C;
        // The two indices meet in the middle, so the centre pixel of an odd width stays put. For W
        // = 5 the pairs (0,4) and (1,3) are swapped.
        for (unsigned a = 0, b = W - 1; a < b; ++a, --b)
            for (int c = 0; c < C; ++c)
                std::swap(row[size_t(a) * C + c], row[size_t(b) * C + c]);
    }
}

// Flip in place: rows swapped top with bottom through a one-row block.
template <typename T, int C> void flipInPlace(T* buffer, unsigned W, unsigned H, T* rowScratch)
{
    // rowScratch must hold one full row of W * C elements of T.
    if (!buffer)
        return;
    // Three memcpy calls through the scratch swap whole rows. For an odd height, the middle row is
    // never touched.
    const size_t bytes = size_t(W) * C * sizeof(T);
    for (unsigned a = 0, b = H - 1; a < b; ++a, --b) {
        T* ra = buffer + size_t(a) * W * C;
        T* rb = buffer + size_t(b) * W * C;
        std::memcpy(rowScratch, ra, bytes);
        std::memcpy(ra, rb, bytes);
        std::memcpy(rb, rowScratch, bytes);
    }
}

// Quarter rotation of a W x H grid into dst (H wide, W high), tile by tile
// so both sides stay in cache. Right (clockwise): (x', y') takes
// (y', H - 1 - x'); left: (W - 1 - y', x').
template <typename T, int C> void rotateTiles(const T* src, T* dst, unsigned W, unsigned H, bool right)
{
    // Tiles are 64 x 64 elements on both the source side and the destination side.
    constexpr unsigned kTile = 64;
    // ty walks destination rows (W of them) and tx walks destination columns (H of them).
    for (unsigned ty = 0; ty < W; ty += kTile) {
        const unsigned yEnd = std::min(W, ty + kTile);
        for (unsigned tx = 0; tx < H; tx += kTile) {
            const unsigned xEnd = std::min(H, tx + kTile);
            for (unsigned y = ty; y < yEnd; ++y) {
                T* d = dst + size_t(y) * H * C;
                if (right) {
                    for (unsigned x = tx; x < xEnd; ++x) {
                        // For W = 4 and H = 2 turning right, destination (0,0) takes source row 1,
                        // column 0. The bottom-left pixel therefore becomes the top-left one,
                        // which is a clockwise turn.
                        const T* s = src + (size_t(H - 1 - x) * W + y) * C;
                        for (int c = 0; c < C; ++c)
                            d[size_t(x) * C + c] = s[c];
                    }
                } else {
                    for (unsigned x = tx; x < xEnd; ++x) {
                        // Turning left, destination (0,0) takes source row 0, column W - 1, so the
                        // top-right pixel becomes the top-left one.
                        const T* s = src + (size_t(x) * W + (W - 1 - y)) * C;
                        for (int c = 0; c < C; ++c)
                            d[size_t(x) * C + c] = s[c];
                    }
                }
            }
        }
    }
}

template <typename T, int C> void rotateInto(const T* src, T* dst, unsigned W, unsigned H, bool right)
{
    // This is the plain tiled path. The SIMD builds replace it for the 16-bit single-channel and
    // RGB48 grids.
    rotateTiles<T, C>(src, dst, W, H, right);
}

#ifdef __SSE2__
// Transposes the 8 x 8 block of 16-bit values in r (row i in r[i]).
inline void transpose8x8(__m128i (&r)[8])
{
    // The unpacks interleave at 16, then 32, then 64 bits. Afterwards r[i] holds what was column i
    // of the block.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// A 16-bit map rotated in 8 x 8 blocks through registers; the edges that do
// not fill a block go value by value.
template <> void rotateInto<short, 1>(const short* src, short* dst, unsigned W, unsigned H, bool right)
{
    // W8 and H8 round down to whole blocks. With W = 21, W8 is 16.
    const unsigned W8 = W & ~7u, H8 = H & ~7u;
    for (unsigned by = 0; by < W8; by += 8) {
        for (unsigned bx = 0; bx < H8; bx += 8) {
            __m128i r[8];
            // Right: dst (bx + i, by + j) from src row H - 1 - bx - i, column
            // by + j. Left: from src row bx + i, column W - 1 - by - j.
            const size_t column = right ? by : W - 8 - by;
            for (int i = 0; i < 8; ++i) {
                const size_t row = right ? H - 1 - (bx + i) : bx + i;
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + row * W + column));
            }
            transpose8x8(r);
            for (int j = 0; j < 8; ++j)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(by + j) * H + bx), r[right ? j : 7 - j]);
        }
    }
    // Rows covered by blocks still need the columns from H8 on, and the rows from W8 on need every
    // column. With W = 21 and H = 10, rows 0 to 15 fill columns 8 and 9, and rows 16 to 20 fill
    // columns 0 to 9.
    for (unsigned y = 0; y < W; ++y)
        for (unsigned x = (y < W8 ? H8 : 0); x < H; ++x)
            dst[size_t(y) * H + x] = right ? src[size_t(H - 1 - x) * W + y] : src[size_t(x) * W + (W - 1 - y)];
}
#endif

#ifdef MP_HAS_X86_SIMD
// The RGB48 image in 8 x 8 pixel blocks: each source row of eight pixels is
// split into its three channel planes, the planes are transposed in
// registers and woven back into eight destination rows.
__attribute__((target("avx2"))) void rotateRGB48Blocks(const unsigned short* src, unsigned short* dst, unsigned W,
                                                      unsigned H, bool right)
{
    using namespace mp_rgb48_detail;
    const unsigned W8 = W & ~7u, H8 = H & ~7u;
    for (unsigned by = 0; by < W8; by += 8) {
        // This is the same block layout as the 16-bit path. The column is the leftmost of the
        // eight source columns the block reads.
        const size_t column = right ? by : W - 8 - by;
        for (unsigned bx = 0; bx < H8; bx += 8) {
            __m128i r[8], g[8], b[8];
            for (int i = 0; i < 8; ++i) {
                const size_t row = right ? H - 1 - (bx + i) : bx + i;
                // Eight RGB48 pixels are 24 values, which three unaligned 16-byte loads cover
                // exactly.
                const unsigned short* s = src + (row * W + column) * 3;
                const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
                const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
                // Each pair of blends gathers one channel's eight values from the three loads, and
                // the shuffle puts them into pixel order.
                r[i] = _mm_shuffle_epi8(_mm_blend_epi16(_mm_blend_epi16(x0, x1, 0x92), x2, 0x24), orderR());
                g[i] = _mm_shuffle_epi8(_mm_blend_epi16(_mm_blend_epi16(x0, x1, 0x24), x2, 0x49), orderG());
                b[i] = _mm_shuffle_epi8(_mm_blend_epi16(_mm_blend_epi16(x0, x1, 0x49), x2, 0x92), orderB());
            }
            transpose8x8(r);
            transpose8x8(g);
            transpose8x8(b);
            for (int j = 0; j < 8; ++j) {
                // As in the 16-bit path, a left turn takes the transposed rows in reverse.
                const int k = right ? j : 7 - j;
                const __m128i rs = _mm_shuffle_epi8(r[k], placeR());
                const __m128i gs = _mm_shuffle_epi8(g[k], placeG());
                const __m128i bs = _mm_shuffle_epi8(b[k], placeB());
                unsigned short* d = dst + (size_t(by + j) * H + bx) * 3;
                // The blends reverse the split, weaving the three channel rows back into 24
                // interleaved values across three stores.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_blend_epi16(_mm_blend_epi16(rs, gs, 0x92), bs, 0x24));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8),
                                 _mm_blend_epi16(_mm_blend_epi16(rs, gs, 0x24), bs, 0x49));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                                 _mm_blend_epi16(_mm_blend_epi16(rs, gs, 0x49), bs, 0x92));
            }
        }
    }
    for (unsigned y = 0; y < W; ++y)
        for (unsigned x = (y < W8 ? H8 : 0); x < H; ++x) {
            const size_t from = right ? size_t(H - 1 - x) * W + y : size_t(x) * W + (W - 1 - y);
            // Six bytes are one pixel's three 16-bit channels. The edge pixels follow the same
            // index rules as the tiled version.
            std::memcpy(dst + (size_t(y) * H + x) * 3, src + from * 3, 6);
        }
}

template <> void rotateInto<unsigned short, 3>(const unsigned short* src, unsigned short* dst, unsigned W, unsigned H,
                                               bool right)
{
    // rotateRGB48Blocks is compiled for AVX2, so it must only be called after this runtime check.
    // Without AVX2 the tiled path is used.
    if (MP_usesAvx2()) {
        rotateRGB48Blocks(src, dst, W, H, right);
        return;
    }
    rotateTiles<unsigned short, 3>(src, dst, W, H, right);
}
#endif

template <typename T> T* allocateLike(const T* existing, size_t count)
{
    // A grid the exposure does not have gets no block, so a null return here is not a failure.
    if (!existing)
        return nullptr;
    // A zero count still asks for one element, so that malloc(0) returning null is not mistaken
    // for a failure.
    T* block = static_cast<T*>(std::malloc(count ? count * sizeof(T) : sizeof(T)));
    AdviseHugePages(block, count * sizeof(T));
    return block;
}

} // namespace

// Mirror and flip work in place; a rotation writes every grid into a new
// block and frees the old one. Either way all memory is had before anything
// changes (Reserve*), so a failure leaves the exposure as it was; the series
// reserves the memory of every exposure before any of them changes.

void CExposure::SGeometryBlocks::Release()
{
    // Releasing works on partly filled sets. The pointers are nulled so that a second Release does
    // nothing.
    std::free(image);
    std::free(manual);
    std::free(preview);
    std::free(manualPreview);
    std::free(autoPreview);
    image = preview = autoPreview = nullptr;
    manual = manualPreview = nullptr;
}

static void mirrorWith(CExposure& e)
{
    // The CPictureWrite object is held for the whole mirror, around all four grids.
    IExposure::CPictureWrite write(e);
    mirrorInPlace<unsigned short, 3>(e.m_pusBuffer, e.m_uiWidth, e.m_uiHeight);
    // Absent grids are skipped inside mirrorInPlace, so no reservation is needed and no failure is
    // possible.
    mirrorInPlace<short, 1>(e.m_psMWeightBuffer, e.m_uiWidth, e.m_uiHeight);
    mirrorInPlace<unsigned short, 3>(e.m_pusPreviewBuffer, e.m_uiPreviewWidth, e.m_uiPreviewHeight);
    mirrorInPlace<short, 1>(e.m_psMWeightPreviewBuffer, e.m_uiPreviewWidth, e.m_uiPreviewHeight);
}

bool CExposure::ReserveFlip(SGeometryBlocks& blocks) const
{
    const unsigned widest = std::max(m_uiWidth, m_uiPreviewWidth);
    // One row of the widest grid at 6 bytes per pixel fits both the RGB48 rows and the 2-byte
    // manual-weight rows. A zero width still allocates one pixel.
    blocks.image = static_cast<unsigned short*>(std::malloc(size_t(widest ? widest : 1) * 6));
    return blocks.image != nullptr;
}

void CExposure::FlipWith(SGeometryBlocks& blocks)
{
    CPictureWrite write(*this);
    unsigned short* row = blocks.image;
    flipInPlace<unsigned short, 3>(m_pusBuffer, m_uiWidth, m_uiHeight, row);
    // The same scratch is reused as short, because each flip finishes with it before the next
    // starts.
    flipInPlace<short, 1>(m_psMWeightBuffer, m_uiWidth, m_uiHeight, reinterpret_cast<short*>(row));
    flipInPlace<unsigned short, 3>(m_pusPreviewBuffer, m_uiPreviewWidth, m_uiPreviewHeight, row);
    flipInPlace<short, 1>(m_psMWeightPreviewBuffer, m_uiPreviewWidth, m_uiPreviewHeight,
                          reinterpret_cast<short*>(row));
    // Releasing here frees the row scratch, so the caller's blocks end up empty.
    blocks.Release();
}

bool CExposure::ReserveRotation(SGeometryBlocks& blocks) const
{
    // A rotation cannot happen in place, so each existing grid needs a full second block of the
    // same size.
    const size_t n = PixelCount(), pn = PreviewPixelCount();
    blocks.image = allocateLike(m_pusBuffer, n * 3);
    blocks.manual = allocateLike(m_psMWeightBuffer, n);
    blocks.preview = allocateLike(m_pusPreviewBuffer, pn * 3);
    blocks.manualPreview = allocateLike(m_psMWeightPreviewBuffer, pn);
    // A failure counts only where a grid exists but its block did not arrive. Every block already
    // obtained is then freed, and nothing has changed.
    if ((m_pusBuffer && !blocks.image) || (m_psMWeightBuffer && !blocks.manual) ||
        (m_pusPreviewBuffer && !blocks.preview) || (m_psMWeightPreviewBuffer && !blocks.manualPreview)) {
        blocks.Release();
        return false;
    }
    return true;
}

void CExposure::RotateWith(SGeometryBlocks& blocks, bool right)
{
    CPictureWrite write(*this);
    // The lambda rotates one grid into its reserved block and takes that block over. The channels
    // argument carries the channel count as a compile-time value for rotateInto.
    auto replace = [&](auto*& block, auto*& fresh, unsigned W, unsigned H, auto channels) {
        if (!block)
            return;
        rotateInto<std::remove_reference_t<decltype(*block)>, decltype(channels)::value>(block, fresh, W, H, right);
        MP_GiveImageBlock(block); // the image's block is kept; others are freed
        // Setting the block slot to null afterwards keeps Release from freeing a block the
        // exposure now owns.
        block = fresh;
        fresh = nullptr;
    };
    // The full grids rotate with the full size and the previews with the preview size. Both still
    // hold their unswapped values here.
    replace(m_pusBuffer, blocks.image, m_uiWidth, m_uiHeight, std::integral_constant<int, 3>());
    replace(m_psMWeightBuffer, blocks.manual, m_uiWidth, m_uiHeight, std::integral_constant<int, 1>());
    replace(m_pusPreviewBuffer, blocks.preview, m_uiPreviewWidth, m_uiPreviewHeight,
            std::integral_constant<int, 3>());
    replace(m_psMWeightPreviewBuffer, blocks.manualPreview, m_uiPreviewWidth, m_uiPreviewHeight,
            std::integral_constant<int, 1>());
    blocks.Release();
    // The sizes are swapped only after every grid is rotated, because replace reads the old W and
    // H.
    std::swap(m_uiWidth, m_uiHeight);
    std::swap(m_uiPreviewWidth, m_uiPreviewHeight);
}

int CExposure::Mirror()
{
    // A mirror needs no memory, so it always reports success.
    mirrorWith(*this);
    return 0;
}

void CExposure::MirrorWith(SGeometryBlocks& blocks)
{
    mirrorWith(*this);
    // The given blocks are released for the series, which reserves them for every kind of change.
    blocks.Release();
}

int CExposure::Flip()
{
    SGeometryBlocks blocks;
    // -1 means the row scratch could not be had, and the exposure is unchanged.
    if (!ReserveFlip(blocks))
        return -1;
    FlipWith(blocks);
    return 0;
}

int CExposure::RotateRight()
{
    SGeometryBlocks blocks;
    // -1 means some rotation block was missing, and the reservation has already freed the others.
    if (!ReserveRotation(blocks))
        return -1;
    RotateWith(blocks, true);
    return 0;
}

int CExposure::RotateLeft()
{
    SGeometryBlocks blocks;
    if (!ReserveRotation(blocks))
        return -1;
    RotateWith(blocks, false);
    return 0;
}

// The three preview blocks of an exposure at a new size.
static bool allocatePreviewBlocks(CExposure::SGeometryBlocks& b, size_t n)
{
    // Blocks are sized at 6 bytes per colour pixel and 2 bytes per weight value. A size of zero
    // still gets one element.
    b.preview = static_cast<unsigned short*>(std::malloc(n ? n * 6 : 6));
    b.autoPreview = static_cast<unsigned short*>(std::malloc(n ? n * 2 : 2));
    b.manualPreview = static_cast<short*>(std::malloc(n ? n * 2 : 2));
    // All three are needed. On a partial failure the ones already obtained are freed.
    if (b.preview && b.autoPreview && b.manualPreview)
        return true;
    b.Release();
    return false;
}

// Frees the exposure's preview blocks and puts the reserved ones in their
// place.
static void adoptPreviewBlocks(CExposure& e, CExposure::SGeometryBlocks& b)
{
    // The colour block goes back through MP_GiveImageBlock, while the weight blocks are freed
    // directly.
    MP_GiveImageBlock(e.m_pusPreviewBuffer);
    std::free(e.m_pusAWeightPreviewBuffer);
    std::free(e.m_psMWeightPreviewBuffer);
    e.m_pusPreviewBuffer = b.preview;
    e.m_pusAWeightPreviewBuffer = b.autoPreview;
    e.m_psMWeightPreviewBuffer = b.manualPreview;
    // The reserved slots are nulled, so a later Release does not free blocks the exposure now
    // owns.
    b.preview = b.autoPreview = nullptr;
    b.manualPreview = nullptr;
}

bool CExposure::ReserveCrop(SGeometryBlocks& blocks, unsigned pw, unsigned ph) const
{
    // For example, a 400 x 300 preview holds 120,000 pixels, so a new 300 x 300 preview of 90,000
    // reuses the present blocks.
    const size_t n = size_t(pw) * ph;
    if (n <= PreviewPixelCount())
        return true; // the present blocks are large enough
    return allocatePreviewBlocks(blocks, n);
}

int CExposure::ResizeWith(int x0, int y0, int x1, int y1, unsigned npw, unsigned nph, SGeometryBlocks& blocks)
{
    // x1 and y1 are exclusive, and the rectangle must lie inside the full image. -2 is returned
    // before anything changes.
    if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || unsigned(x1) > m_uiWidth || unsigned(y1) > m_uiHeight ||
        !m_pusBuffer)
        return -2;
    const unsigned nw = unsigned(x1 - x0), nh = unsigned(y1 - y0);
    const size_t newPreview = size_t(npw) * nph;
    // Growth needs blocks from ReserveCrop, and shrinking reuses the present ones.
    if (newPreview > PreviewPixelCount() && !blocks.preview)
        return -1; // the caller reserved nothing
    CPictureWrite write(*this);

    // The cropped rows are packed to the front of the same block. The rows are copied in ascending
    // order because each destination row starts at or before its source row, so no row is
    // overwritten before it is read. memmove handles the overlap within a row.
    for (unsigned y = 0; y < nh; ++y) {
        std::memmove(m_pusBuffer + size_t(y) * nw * 3, m_pusBuffer + (size_t(y0 + y) * m_uiWidth + x0) * 3,
                     size_t(nw) * 6);
        if (m_psMWeightBuffer)
            std::memmove(m_psMWeightBuffer + size_t(y) * nw, m_psMWeightBuffer + size_t(y0 + y) * m_uiWidth + x0,
                         size_t(nw) * 2);
    }
    // Only the sizes change. The preview colour contents are not computed here.
    m_uiWidth = nw;
    m_uiHeight = nh;
    m_uiPreviewWidth = npw;
    m_uiPreviewHeight = nph;
    if (blocks.preview)
        adoptPreviewBlocks(*this, blocks);
    blocks.Release();
    // The manual preview weights are cleared for the new preview size, npw * nph values of 2 bytes
    // each.
    if (m_psMWeightPreviewBuffer)
        std::memset(m_psMWeightPreviewBuffer, 0, newPreview * 2);
    return 0;
}

int CExposure::Resize(int x0, int y0, int x1, int y1)
{
    // The rectangle is checked before a preview size is computed from it, with the same -2 result
    // as ResizeWith.
    if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || unsigned(x1) > m_uiWidth || unsigned(y1) > m_uiHeight ||
        !m_pusBuffer)
        return -2;
    float pw = 0.0f, ph = 0.0f;
    // The preview size follows from the crop size and the preview size setting. It is truncated to
    // whole pixels when passed on.
    MP_UI_calcPreviewResolutionSize(&pw, &ph, nullptr, float(x1 - x0), float(y1 - y0), MP_UI_GetPreviewSize());
    SGeometryBlocks blocks;
    if (!ReserveCrop(blocks, unsigned(pw), unsigned(ph))) {
        SendOutOfMemMessage();
        return -1;
    }
    return ResizeWith(x0, y0, x1, y1, unsigned(pw), unsigned(ph), blocks);
}

bool CExposure::ReservePreview(SGeometryBlocks& blocks, unsigned pw, unsigned ph)
{
    // Unlike ReserveCrop, this always takes fresh blocks, even when the size does not grow.
    return allocatePreviewBlocks(blocks, size_t(pw) * ph);
}

void CExposure::RecalcPreviewWith(SGeometryBlocks& blocks, unsigned pw, unsigned ph)
{
    // Without reserved blocks nothing changes, including the preview size.
    if (!blocks.preview)
        return;
    // The manual preview weights start cleared. The colour and automatic preview blocks are
    // adopted as they were allocated.
    std::memset(blocks.manualPreview, 0, size_t(pw) * ph * 2);
    adoptPreviewBlocks(*this, blocks);
    m_uiPreviewWidth = pw;
    m_uiPreviewHeight = ph;
}

int CExposure::RecalcPreview()
{
    float pw = 0.0f, ph = 0.0f;
    // The new preview size is derived from the full image size and the current preview size
    // setting.
    MP_UI_calcPreviewResolutionSize(&pw, &ph, nullptr, float(m_uiWidth), float(m_uiHeight),
                                    MP_UI_GetPreviewSize());
    SGeometryBlocks blocks;
    if (!ReservePreview(blocks, unsigned(pw), unsigned(ph))) {
        SendOutOfMemMessage();
        return -1;
    }
    RecalcPreviewWith(blocks, unsigned(pw), unsigned(ph));
    return 0;
}
