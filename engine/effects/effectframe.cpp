/*
 * Shared steps of the effect drivers: a begin call checks the buffers, takes a scratch image of
 * three 16-bit channels a pixel and points the run's output at it. The effect's passes then write
 * the scratch. A finish call copies it to the real output in row bands or, for a weather effect in
 * full mode, layers it over the source through the shared worker. Helpers pick and turn effect
 * textures and build a one-time clamp table.
 */
#include "engine/effects/effectframe.h"

#include "engine/core/cpuclones.h"

#include "engine/core/rotation.h"
#include "engine/core/settings.h"
#include "engine/core/textures.h"
#include "engine/filters/filterframe.h"

#include <cstring>
#include <new>

// The same checks as the neighbourhood filters': the workers read and write
// three 16-bit channels a pixel.
int MP_checkEffectBuffers(int sizex, int sizey, const ushort* src, const ushort* dst, int srcBpp, int dstBpp,
                          const MP_Params* params)
{
    return mp_filters::MP_filterCheck(sizex, sizey, src, dst, srcBpp, dstBpp, params);
}

// Example: 4 by 3 pixels at 6 bytes give 72 bytes; 0 by 3 gives 6.
size_t MP_effectScratchBytes(int sizex, int sizey, size_t bytesPerPixel)
{
    // An empty image still gets a (tiny) buffer: it has nothing to compute,
    // which is no shortage of memory.
    const size_t bytes = static_cast<size_t>(sizex) * static_cast<size_t>(sizey) * bytesPerPixel;
    return bytes > 0 ? bytes : bytesPerPixel;
}

int MP_beginEffectDriver(MP_DriverRun& run, int sizex, int sizey, const ushort* src, ushort* dst, int srcBpp,
                         int dstBpp, MP_Params* params, int geoSlot, int comboSlot)
{
    if (int r = MP_checkEffectBuffers(sizex, sizey, src, dst, srcBpp, dstBpp, params))
        return r;
    // The scratch is requested before the driver begins, so a failed allocation returns -1 with
    // nothing yet started.
    auto* scratch = static_cast<ushort*>(MP_UpdateBuffer(MP_effectScratchBytes(sizex, sizey, 6)));
    if (!scratch)
        return -1;
    // A comboSlot of -2 stands for the slot just below geoSlot, e.g. geoSlot 7 gives 6.
    if (int r = MP_beginDriver(run, sizex, sizey, src, dst, params, geoSlot, comboSlot == -2 ? geoSlot - 1 : comboSlot))
        return r;
    // Set after MP_beginDriver, so the workers write the scratch image; a finish call later brings
    // it to the caller's dst.
    run.dst = scratch;
    return 0;
}

namespace {

struct CopyArgs {
    const ushort* src;
    ushort* dst;
    int width;
};

void copyRows(TaskFuncParams t)
{
    const CopyArgs* a = MP_taskArgs<CopyArgs>(t);
    // Rows lie back to back, so rows s .. e-1 go in one memcpy of width*3 samples a row.
    const size_t row = static_cast<size_t>(a->width) * 3;
    const int s = MP_taskStart(t), e = MP_taskEnd(t);
    std::memcpy(a->dst + row * static_cast<size_t>(s), a->src + row * static_cast<size_t>(s),
                row * static_cast<size_t>(e - s) * sizeof(ushort));
}

} // namespace

void MP_copyImageBanded(const ushort* src, ushort* dst, int width, int height)
{
    if (src == dst || width <= 0 || height <= 0)
        return;
    CopyArgs a{src, dst, width};
    MP_runBandPass(copyRows, MP_makeTask(nullptr, &a), height, 0);
}

int MP_finishEffectDriver(const MP_DriverRun& run, ushort* dst)
{
    // A cancel request drops queued tasks: the scratch image then holds rows
    // that were never computed, which must not reach the picture.
    if (MP_UI_GetIsCalculatingCancelRequest() != 0)
        return 0;
    MP_copyImageBanded(run.dst, dst, run.width, run.height);
    return 0;
}

int MP_beginWeather(MP_DriverRun& run, int sizex, int sizey, const ushort* src, ushort* dst, int srcBpp, int dstBpp,
                    MP_Params* params, int geoSlot)
{
    if (int r = MP_beginEffectDriver(run, sizex, sizey, src, dst, srcBpp, dstBpp, params, geoSlot))
        return r;
    // The scratch starts as a copy of the source rather than whatever the buffer held before.
    MP_copyImageBanded(src, run.dst, sizex, sizey);
    return 0;
}

namespace {

struct LayerArgs {
    MP_DriverRun run;        // src: the source, dst: the output
    const ushort* particles; // the particle picture
};

// A row of the layer pass without geometry, mask or blend mode, sample by
// sample: the full worker's steps for that case (opacity mix, clamp, store;
// the geometry blend with opacity 1 leaves the colour as it is).
MP_CPU_CLONES void layerRowPlain(const ushort* s, const ushort* e, ushort* d, size_t samples, float opacity)
{
    const bool mix = opacity < 1.0f;
    const float keep = 1.0f - opacity;
    for (size_t i = 0; i < samples; ++i) {
        const float c = static_cast<float>(s[i]) * MP_k;
        float v = static_cast<float>(e[i]) * MP_k;
        if (mix)
            v = v * opacity + c * keep;
        // NaN fails v > 0 and becomes 0. Example: c 0.2, v 0.6, opacity 0.5 give 0.4, stored as
        // about 26214; an opacity of 1 or more skips the mix.
        v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        d[i] = static_cast<ushort>(static_cast<int>(v * 65535.0f));
    }
}

void MP_TaskLayer_calcPixelWeather(TaskFuncParams t)
{
    const LayerArgs& a = *MP_taskArgs<LayerArgs>(t);
    const size_t w = static_cast<size_t>(a.run.width);
    // The plain path runs only without geometry, mask table or blend mode; a row starts at y*w*3
    // and holds w*3 samples.
    if (a.run.params->geometry_needed == 0 && !a.run.maskTable && a.run.mode <= 0) {
        for (int y = MP_taskStart(t); y < MP_taskEnd(t); ++y) {
            const size_t row = static_cast<size_t>(y) * w * 3;
            layerRowPlain(a.run.src + row, a.particles + row, a.run.dst + row, w * 3, a.run.opacity);
        }
        return;
    }
    // Otherwise the shared worker does geometry, mask and blend, and the lambda gives each pixel's
    // effect colour from the particle picture.
    MP_fullWorkerRows(a.run, MP_taskStart(t), MP_taskEnd(t), [&a, w](MP_float3, int x, int y) {
        return MP_loadRGB48(a.particles + (static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3);
    });
}

} // namespace

int MP_finishWeather(const MP_DriverRun& run, ushort* dst, int progressPeriod)
{
    if (!run.full)
        return MP_finishEffectDriver(run, dst);
    // a holds a copy of run: its dst becomes the caller's picture while particles keeps the
    // scratch, and the caller's run is untouched.
    LayerArgs a{run, run.dst};
    a.run.dst = dst;
    MP_runDriverBands(a.run, &a, MP_TaskLayer_calcPixelWeather, nullptr, progressPeriod);
    return 0;
}

int MP_effectTextureIndex(float typ, int n)
{
    // Example: n 4, typ 0.5 gives trunc(2.05) = 2; the added 0.05 lifts a product that float
    // leaves just below an integer.
    return MP_safeTrunc(static_cast<float>(n) * typ + 0.05f, 0, n);
}

MP_EffectTexture MP_effectTextureAt(int id)
{
    MP_EffectTexture t;
    t.id = id;
    const int w = MP_UI_GetTextureSizeX(id);
    const int h = MP_UI_GetTextureSizeY(id);
    uint16_t* px = MP_UI_GetTexturePointer(id);
    // A null pointer or a non-positive size leaves px, w and h at the values MP_EffectTexture
    // gives them.
    if (px && w > 0 && h > 0) {
        t.px = px;
        t.w = w;
        t.h = h;
    }
    return t;
}

MP_EffectTexture MP_effectTexture(float typ, int base, int n)
{
    return MP_effectTextureAt(base + MP_effectTextureIndex(typ, n));
}

std::unique_ptr<ushort[]> MP_turnedTexture(const MP_EffectTexture& tex, int seamless, float a)
{
    const size_t texels = static_cast<size_t>(tex.w) * static_cast<size_t>(tex.h) * 3;
    // An allocation failure and a non-zero result of MP_UI_RotateBuffer both return an empty
    // pointer.
    std::unique_ptr<ushort[]> turned(new (std::nothrow) ushort[texels]);
    if (turned && MP_UI_RotateBuffer(tex.w, tex.h, tex.px, turned.get(), seamless, a, 0.5f, 0.0f, 0.5f, 0.5f) != 0)
        turned.reset();
    return turned;
}

const uint16_t* MP_tripTable()
{
    // Built once, on first call; entry v is the first channel MP_storeRGB48Clamped writes for the
    // grey v * MP_k.
    static const auto table = [] {
        auto t = std::make_unique<uint16_t[]>(65536);
        for (int v = 0; v < 65536; ++v) {
            ushort px[3];
            const float c = static_cast<float>(v) * MP_k;
            MP_storeRGB48Clamped(px, {c, c, c});
            t[v] = px[0];
        }
        return t;
    }();
    return table.get();
}

void MP_runSineTablePass(MP_Params* params)
{
    MP_runTablePass(MP_TaskPre1_RotateBuffer, MP_makeTask(params, nullptr));
}
