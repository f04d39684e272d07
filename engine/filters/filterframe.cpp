/*
 * Sets up and finishes each window filter run. MP_beginFilter first validates the arguments, then
 * takes the scratch buffer, and only then starts the driver, so a failure leaves the destination
 * untouched. MP_prepareFilterWindow fills the row half-widths used by the window walks, and
 * MP_runFilterPlanePass writes the 14-bit luminance plane in row bands. MP_copyFilterOutput copies
 * the output scratch to the destination unless the run was cancelled.
 */
#include "engine/filters/filterframe.h"

#include "engine/core/pointrows.h"
#include "engine/core/settings.h"

#include <cstdint>
#include <cstring>

namespace mp_filters {


bool MP_filterHasAvx2()
{
#ifdef MP_FILTERS_X86
    return MP_usesAvx2();
#else
    return false;
#endif
}

int MP_filterCheck(int sizex, int sizey, const ushort* src, const ushort* dst, int srcBpp, int dstBpp,
                   const MP_Params* params)
{
    // Negative sizes count as bad input: -2 is returned before any allocation.
    if (!src || !dst || !params || sizex < 0 || sizey < 0)
        return -2;
    if (srcBpp != 6 || dstBpp != 6)
        return -2;
    return 0;
}

int MP_beginFilter(MP_DriverRun& run, int sizex, int sizey, ushort* src, ushort* dst, int srcBpp, int dstBpp,
                   MP_Params* params, size_t scratchBytes, int geoSlot, int comboSlot, ushort** scratch)
{
    if (int e = MP_filterCheck(sizex, sizey, src, dst, srcBpp, dstBpp, params))
        return e;
    const size_t pixels = pixelCount(sizex, sizey);
    // Checked before allocating, so an empty image never requests a zero-byte buffer;
    // MP_beginFilterResult turns this 1 into 0.
    if (pixels == 0)
        return 1; // nothing to do (an empty scratch request gives no buffer)
    // Overflow guard for pixels * scratchBytes: with 6 bytes per pixel, any pixel count above
    // SIZE_MAX / 6 returns -1.
    if (scratchBytes > 0 && pixels > SIZE_MAX / scratchBytes)
        return -1;
    *scratch = static_cast<ushort*>(MP_UpdateBuffer(pixels * scratchBytes));
    if (!*scratch)
        return -1;
    return MP_beginDriver(run, sizex, sizey, src, dst, params, geoSlot, comboSlot);
}

void MP_prepareFilterWindow(Window& win, const char* kernel, MP_Params* params, const MP_WindowSize& size, int width,
                            int height, bool panorama)
{
    win.width = width;
    win.height = height;
    // Holding R to 1..kMaxRadius keeps ky + R within the 2 * kMaxRadius + 1 entries of halfWidth.
    win.R = MP_iclamp(size.R, 1, kMaxRadius);
    win.step = MP_imax(1, size.step);
    win.panorama = panorama;
    if (kernel)
        MP_completeRowWidths(kernel, params, win.R);
    win.widest = 0;
    for (int ky = -win.R; ky <= win.R; ++ky) {
        win.halfWidth[ky + win.R] = MP_windowRowHalfWidth(params, ky);
        win.widest = MP_imax(win.widest, win.halfWidth[ky + win.R]);
    }
}

namespace {

struct PlaneArgs {
    const ushort* src;
    ushort* plane;
    int width;
    LumWeights w;
};

// The plane's rows with LumWeights::of written out, so that the loop
// vectorises (the same unsigned integer arithmetic).
MP_POINT_BODY void planeRowsBody(const PlaneArgs& a, int start, int end)
{
    const size_t w = static_cast<size_t>(a.width);
    const unsigned wr = a.w.wr, wg = a.w.wg, wb = a.w.wb;
    // The source row starts at y * w * 3 samples (RGB48), while the plane row starts at y * w.
    for (int y = start; y < end; ++y)
        MP_pointLum14Row(a.src + static_cast<size_t>(y) * w * 3, a.plane + static_cast<size_t>(y) * w, w, wr, wg, wb);
}
MP_POINT_ROWS_COPIES(planeRows, PlaneArgs)

void planeTask(TaskFuncParams t)
{
    planeRows(*MP_taskArgs<PlaneArgs>(t), MP_taskStart(t), MP_taskEnd(t));
}

} // namespace

void MP_runFilterPlanePass(const ushort* src, ushort* plane, int width, int height, const MP_Params* params)
{
    PlaneArgs a{src, plane, width, LumWeights::of(params)};
    MP_runSinglePass(planeTask, MP_makeTask(nullptr, &a), height);
}

bool MP_filterCancelled() { return MP_UI_GetIsCalculatingCancelRequest() == 1; }

void MP_copyFilterOutput(ushort* dst, const ushort* out, size_t pixels)
{
    // When out already is dst, the workers wrote the destination directly and nothing is copied.
    if (MP_filterCancelled() || dst == out)
        return;
    std::memcpy(dst, out, pixels * 6);
}

} // namespace mp_filters
