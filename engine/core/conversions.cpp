/*
 * Moves pixel data between FreeImage bitmaps and the engine's interleaved 16-bit RGB buffers,
 * converts such buffers to float bitmaps and to packed 8-bit ARGB, and copies rows across threads.
 * Each public driver checks its pointers, sizes and bitmap type and returns without effect on a
 * mismatch. Otherwise it fills a ConversionArgs on its stack, and runBands spreads the scan lines
 * over tasks that all read those arguments. For bitmaps, scan line i corresponds to buffer row
 * height - 1 - i. Float input is sanitised and measured on the calling thread to fix one stretch
 * for all bands, and float output looks levels up in a 65,536-entry table when that can be
 * allocated.
 */
#include "engine/core/conversions.h"

#include "engine/core/settings.h"

#include <FreeImage.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// What the bands of one conversion read. Lives on the driver's stack for the
// duration of the conversion.
struct ConversionArgs {
    int width = 0;
    int height = 0;
    // Read through FreeImage_GetScanLine by the 8-bit input and the float output workers; the
    // 16-bit and float input workers use bits and pitch instead.
    FIBITMAP* bitmap = nullptr;
    const uint8_t* bits = nullptr; // scan line 0
    int pitch = 0;                 // bytes between scan lines
    // Bytes per pixel of an 8-bit bitmap, 3 or 4, of which only the first three are read.
    int bytesPerPixel = 0;
    // rgb48 is written by the input conversions, and crgb48 is read by the output conversions.
    uint16_t* rgb48 = nullptr;
    const uint16_t* crgb48 = nullptr;
    uint32_t* argb = nullptr;
    float* levels = nullptr; // the float of every 16-bit level
    // Stretch of the float input: samples from minimum..maximum map onto 0..1 and are raised to
    // exponent.
    float minimum = 0.0f;
    float maximum = 0.0f;
    float exponent = 1.0f;
    // Gamma and curve of the float output, applied through MP_floatCurveValue.
    float gamma = 1.0f;
    MP_FloatCurve curve = MP_FloatCurve::Power;
};

constexpr float kInv65535 = 1.5259022e-05f;
constexpr int kLevels = 65536; // of a 16-bit sample

// One band pass over the given number of scan lines with no engine parameters, and every task gets
// the same args pointer.
void runBands(MP_TaskFunc fn, const ConversionArgs& args, int lines)
{
    MP_runSinglePass(fn, MP_makeTask(nullptr, &args), lines);
}

uint16_t* bufferRow(const ConversionArgs& a, int scanLine)
{
    return a.rgb48 + static_cast<size_t>(a.height - 1 - scanLine) * static_cast<size_t>(a.width) * 3;
}

// The bitmap is of the expected type and holds at least width x height pixels.
bool bitmapFits(FIBITMAP* bitmap, FREE_IMAGE_TYPE type, int width, int height)
{
    // The casts to unsigned rely on every caller having checked sizesValid first.
    return bitmap && FreeImage_HasPixels(bitmap) && FreeImage_GetImageType(bitmap) == type &&
           static_cast<unsigned>(width) <= FreeImage_GetWidth(bitmap) &&
           static_cast<unsigned>(height) <= FreeImage_GetHeight(bitmap);
}

// A caller's pitch is used only when every line it addresses lies inside the
// bitmap: at least one line of pixels, at most the bitmap's own pitch.
bool pitchFits(FIBITMAP* bitmap, int pitch, int width, int bytesPerPixel)
{
    // For width 100 at 6 bytes per pixel, the pitch must lie between 600 and the bitmap's own
    // pitch. The pitch >= 0 test comes first so that a negative value cannot turn into a huge
    // size_t.
    return pitch >= 0 && static_cast<size_t>(pitch) >= static_cast<size_t>(width) * bytesPerPixel &&
           static_cast<unsigned>(pitch) <= FreeImage_GetPitch(bitmap);
}

bool sizesValid(int width, int height) { return width > 0 && height > 0; }

// One normalised float sample as a 16-bit value: below 0 (and NaN) gives 0,
// above 65535 gives 65535, else the integer part.
inline uint16_t quantiseFloat(float v, float minimum, float maximum, float exponent)
{
    // Maps minimum..maximum onto 0..1, raises the result to exponent and scales it to 65535. With
    // minimum 0, maximum 2 and exponent 1, the value 1 gives 32767. MP_floatStretch always returns
    // a maximum above its minimum, so the division has a nonzero range.
    const float q = std::pow((v - minimum) / (maximum - minimum), exponent) * 65535.0f;
    if (q > 65535.0f)
        return 65535;
    if (q >= 0.0f)
        return static_cast<uint16_t>(q);
    return 0;
}

} // namespace

// ---- band workers -----------------------------------------------------------

void MP_taskown_FreeImage_frombitmap(TaskFuncParams p)
{
    // Byte 2 of each pixel goes to the first buffer channel and byte 0 to the third. Each byte
    // becomes the high byte of its 16-bit sample, so 255 gives 65280, and a fourth byte in 32-bit
    // bitmaps is skipped.
    const ConversionArgs& a = *MP_taskArgs<const ConversionArgs>(p);
    const int bpp = a.bytesPerPixel;
    for (int i = MP_taskStart(p); i < MP_taskEnd(p); ++i) {
        const uint8_t* src = FreeImage_GetScanLine(a.bitmap, i);
        uint16_t* dst = bufferRow(a, i);
        for (int x = 0; x < a.width; ++x) {
            const uint8_t* px = src + static_cast<size_t>(x) * bpp;
            dst[3 * x] = static_cast<uint16_t>(px[2] << 8);
            dst[3 * x + 1] = static_cast<uint16_t>(px[1] << 8);
            dst[3 * x + 2] = static_cast<uint16_t>(px[0] << 8);
        }
    }
}

void MP_taskown_FreeImage_fromrgb16(TaskFuncParams p)
{
    const ConversionArgs& a = *MP_taskArgs<const ConversionArgs>(p);
    // Rows are already 16-bit RGB at 6 bytes per pixel, so each scan line is copied unchanged into
    // its flipped buffer row.
    const size_t lineBytes = static_cast<size_t>(a.width) * 6;
    for (int i = MP_taskStart(p); i < MP_taskEnd(p); ++i)
        std::memcpy(bufferRow(a, i), a.bits + static_cast<size_t>(i) * a.pitch, lineBytes);
}

void MP_taskown_FreeImage_fromrgbf(TaskFuncParams p)
{
    const ConversionArgs& a = *MP_taskArgs<const ConversionArgs>(p);
    const size_t n = static_cast<size_t>(a.width) * 3;
    for (int i = MP_taskStart(p); i < MP_taskEnd(p); ++i) {
        // Reads each scan line through the caller's checked pitch and quantises all width * 3
        // samples with the one stretch measured before the bands.
        const float* src = reinterpret_cast<const float*>(a.bits + static_cast<size_t>(i) * a.pitch);
        uint16_t* dst = bufferRow(a, i);
        for (size_t k = 0; k < n; ++k)
            dst[k] = quantiseFloat(src[k], a.minimum, a.maximum, a.exponent);
    }
}

namespace {

// The float of one 16-bit level through the curve (see MP_FloatCurve), in
// single precision. The table and the sample-by-sample road both use it, so
// that they give the same bits.
inline float levelToFloat(uint16_t v, float gamma, MP_FloatCurve curve)
{
    return MP_floatCurveValue(static_cast<float>(v) * kInv65535, gamma, curve);
}

} // namespace

// Fills the level table over the task's range of levels, which together cover 0..65535.
void MP_task_torgbfLevels(TaskFuncParams p)
{
    const ConversionArgs& a = *MP_taskArgs<const ConversionArgs>(p);
    for (int v = MP_taskStart(p); v < MP_taskEnd(p); ++v)
        a.levels[v] = levelToFloat(static_cast<uint16_t>(v), a.gamma, a.curve);
}

// Each sample is one lookup of its level, read from the flipped buffer row of scan line i.
void MP_taskown_FreeImage_torgbf(TaskFuncParams p)
{
    const ConversionArgs& a = *MP_taskArgs<const ConversionArgs>(p);
    const float* levels = a.levels;
    const size_t n = static_cast<size_t>(a.width) * 3;
    for (int i = MP_taskStart(p); i < MP_taskEnd(p); ++i) {
        float* dst = reinterpret_cast<float*>(FreeImage_GetScanLine(a.bitmap, i));
        const uint16_t* src =
            a.crgb48 + static_cast<size_t>(a.height - 1 - i) * static_cast<size_t>(a.width) * 3;
        for (size_t k = 0; k < n; ++k)
            dst[k] = levels[src[k]];
    }
}

// Gives the same floats as the table road but computes each sample itself.
void MP_taskown_FreeImage_torgbfPerSample(TaskFuncParams p)
{
    const ConversionArgs& a = *MP_taskArgs<const ConversionArgs>(p);
    const size_t n = static_cast<size_t>(a.width) * 3;
    for (int i = MP_taskStart(p); i < MP_taskEnd(p); ++i) {
        float* dst = reinterpret_cast<float*>(FreeImage_GetScanLine(a.bitmap, i));
        const uint16_t* src =
            a.crgb48 + static_cast<size_t>(a.height - 1 - i) * static_cast<size_t>(a.width) * 3;
        for (size_t k = 0; k < n; ++k)
            dst[k] = levelToFloat(src[k], a.gamma, a.curve);
    }
}

// Keeps the high byte of each 16-bit channel, with alpha fixed at 255 and rows in the same order;
// (65535, 32768, 255) gives 0xFFFF8000.
void MP_task_ConvertRGB48toARGB8888(TaskFuncParams p)
{
    const ConversionArgs& a = *MP_taskArgs<const ConversionArgs>(p);
    const size_t w = static_cast<size_t>(a.width);
    for (int y = MP_taskStart(p); y < MP_taskEnd(p); ++y) {
        const uint16_t* src = a.crgb48 + static_cast<size_t>(y) * w * 3;
        uint32_t* dst = a.argb + static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) {
            dst[x] = 0xFF000000u | (static_cast<uint32_t>(src[3 * x] >> 8) << 16) |
                     (static_cast<uint32_t>(src[3 * x + 1] >> 8) << 8) | static_cast<uint32_t>(src[3 * x + 2] >> 8);
        }
    }
}

// ---- the float rule ---------------------------------------------------------

void MP_sanitiseFloatSamples(uint8_t* bits, int width, int height, size_t pitch, int samplesPerPixel, int channels,
                             float* minimumOut, float* maximumOut)
{
    // minimum starts high so that the first sample lowers it. With no samples at all (null bits,
    // no lines or no columns), the results are 1e8 and 0, which MP_floatStretch treats as having
    // no range.
    float minimum = 1e8f;
    float maximum = 0.0f;
    bool infinite = false;
    const size_t w = static_cast<size_t>(width > 0 ? width : 0);
    for (int i = 0; bits && i < height; ++i) {
        float* line = reinterpret_cast<float*>(bits + static_cast<size_t>(i) * pitch);
        for (size_t x = 0; x < w; ++x) {
            float* px = line + x * samplesPerPixel;
            for (int c = 0; c < channels; ++c) {
                float v = px[c];
                // NaN and negative samples both fail v >= 0, so they are written back as 0 and
                // count as 0 towards the minimum.
                if (!(v >= 0.0f)) {
                    v = 0.0f;
                    px[c] = v;
                } else if (v == INFINITY) {
                    // +Inf is left out of the range so that the maximum stays finite.
                    infinite = true;
                    continue;
                }
                if (v < minimum)
                    minimum = v;
                if (v > maximum)
                    maximum = v;
            }
        }
    }
    if (infinite) {
        // +Inf becomes the largest finite sample once that is known.
        for (int i = 0; i < height; ++i) {
            float* line = reinterpret_cast<float*>(bits + static_cast<size_t>(i) * pitch);
            for (size_t x = 0; x < w; ++x) {
                float* px = line + x * samplesPerPixel;
                for (int c = 0; c < channels; ++c)
                    if (px[c] == INFINITY)
                        px[c] = maximum;
            }
        }
        // When every sample was infinite, maximum stays 0 while minimum keeps its start value, so
        // both end as 0.
        if (maximum < minimum)
            minimum = maximum;
    }
    *minimumOut = minimum;
    *maximumOut = maximum;
}

// Yields the range to map onto 0..1 and an exponent of 1 / (HDR gamma + add). add grows slowly
// with wide ranges: a range of 10 gives ln(ln 10 + 1), about 1.19, which makes the exponent
// smaller.
MP_FloatStretch MP_floatStretch(float minimum, float maximum)
{
    if (!(maximum > minimum)) {
        // One value throughout (an all-white or all-grey picture, a single
        // pixel): there is no range to stretch, and stretching a tiny one
        // would turn the picture black. The samples are taken as they are,
        // over 0 .. 1.
        minimum = 0.0f;
        maximum = 1.0f;
    }
    const float range = maximum - minimum;
    const float add = range > 1.0f ? std::log(std::log(range) + 1.0f) : 0.0f;
    // Prints the range used and the added term on standard output.
    std::printf("Min: %f | Max: %f -> add: %f\r\n", minimum, maximum, add);
    return MP_FloatStretch{minimum, maximum, 1.0f / (MP_UI_GetHDRGammaValue() + add)};
}

// Quantises one sample with a stretch obtained from MP_floatStretch.
uint16_t MP_quantiseFloatSample(float v, const MP_FloatStretch& s)
{
    return quantiseFloat(v, s.minimum, s.maximum, s.exponent);
}

// ---- drivers ----------------------------------------------------------------

void MP_own_FreeImage_frombitmap(int width, int height, FIBITMAP* bitmap, int /*pitch*/, uint16_t* rgb48)
{
    // The pitch argument is not needed here, because lines come from FreeImage_GetScanLine.
    if (!rgb48 || !sizesValid(width, height) || !bitmapFits(bitmap, FIT_BITMAP, width, height))
        return;
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    if (bpp != 24 && bpp != 32)
        return;
    ConversionArgs a;
    a.width = width;
    a.height = height;
    a.bitmap = bitmap;
    // Derives the bytes per pixel from the line length; a 24-bit line of 100 pixels is 300 bytes,
    // giving 3.
    a.bytesPerPixel = static_cast<int>(FreeImage_GetLine(bitmap) / FreeImage_GetWidth(bitmap));
    a.rgb48 = rgb48;
    runBands(MP_taskown_FreeImage_frombitmap, a, height);
}

void MP_own_FreeImage_fromrgb16(int width, int height, FIBITMAP* bitmap, int pitch, uint16_t* rgb48)
{
    if (!rgb48 || !sizesValid(width, height) || !bitmapFits(bitmap, FIT_RGB16, width, height) ||
        !pitchFits(bitmap, pitch, width, 6))
        return;
    ConversionArgs a;
    a.width = width;
    a.height = height;
    a.bits = FreeImage_GetBits(bitmap);
    a.pitch = pitch;
    a.rgb48 = rgb48;
    runBands(MP_taskown_FreeImage_fromrgb16, a, height);
}

void MP_own_FreeImage_fromrgbf(int width, int height, FIBITMAP* bitmap, int pitch, uint16_t* rgb48)
{
    if (!rgb48 || !sizesValid(width, height) || !bitmapFits(bitmap, FIT_RGBF, width, height) ||
        !pitchFits(bitmap, pitch, width, 12))
        return;
    uint8_t* bits = FreeImage_GetBits(bitmap);
    // Measure on this thread before any band starts.
    float minimum = 0.0f;
    float maximum = 0.0f;
    // Besides measuring the range, this rewrites NaN, negative and infinite samples in the bitmap
    // itself, before the bands read them.
    MP_sanitiseFloatSamples(bits, width, height, static_cast<size_t>(pitch), 3, 3, &minimum, &maximum);
    const MP_FloatStretch stretch = MP_floatStretch(minimum, maximum);

    ConversionArgs a;
    a.width = width;
    a.height = height;
    a.bits = bits;
    a.pitch = pitch;
    a.rgb48 = rgb48;
    a.minimum = stretch.minimum;
    a.maximum = stretch.maximum;
    a.exponent = stretch.exponent;
    runBands(MP_taskown_FreeImage_fromrgbf, a, height);
}

namespace {

// The arguments of a 16-bit to float conversion into `bitmap`; false where
// the picture or the bitmap does not fit.
bool torgbfArgs(int width, int height, FIBITMAP* bitmap, const uint16_t* rgb48, MP_FloatCurve curve,
                ConversionArgs& a)
{
    // Shared by both float output drivers. The HDR gamma is read once here so that every band uses
    // the same value.
    if (!rgb48 || !sizesValid(width, height) || !bitmapFits(bitmap, FIT_RGBF, width, height))
        return false;
    a.width = width;
    a.height = height;
    a.bitmap = bitmap;
    a.crgb48 = rgb48;
    a.gamma = MP_UI_GetHDRGammaValue();
    a.curve = curve;
    return true;
}

} // namespace

void MP_own_FreeImage_torgbf(int width, int height, FIBITMAP* bitmap, const uint16_t* rgb48, MP_FloatCurve curve)
{
    ConversionArgs a;
    if (!torgbfArgs(width, height, bitmap, rgb48, curve, a))
        return;
    // The float of a sample depends on its level only: the 65,536 floats
    // are worked out once (in bands), then every sample looks its float up.
    // Without the table's memory, every sample is raised itself.
    std::unique_ptr<float[]> levels(new (std::nothrow) float[kLevels]());
    if (!levels) {
        runBands(MP_taskown_FreeImage_torgbfPerSample, a, height);
        return;
    }
    a.levels = levels.get();
    // The level pass covers all 65,536 entries and runs before the bands that read them.
    MP_runTablePass(MP_task_torgbfLevels, MP_makeTask(nullptr, &a), kLevels);
    runBands(MP_taskown_FreeImage_torgbf, a, height);
}

// Converts every sample through the curve directly, with no level table.
void MP_own_FreeImage_torgbfPerSample(int width, int height, FIBITMAP* bitmap, const uint16_t* rgb48,
                                      MP_FloatCurve curve)
{
    ConversionArgs a;
    if (!torgbfArgs(width, height, bitmap, rgb48, curve, a))
        return;
    runBands(MP_taskown_FreeImage_torgbfPerSample, a, height);
}

// Converts without flipping rows, so buffer row y becomes ARGB row y.
void MP_UI_ConvertRGB48toARGB8888(int width, int height, const uint16_t* rgb48, uint32_t* argb)
{
    if (!rgb48 || !argb || !sizesValid(width, height))
        return;
    ConversionArgs a;
    a.width = width;
    a.height = height;
    a.crgb48 = rgb48;
    a.argb = argb;
    runBands(MP_task_ConvertRGB48toARGB8888, a, height);
}

namespace {

// Both buffers hold rows back to back, rowBytes apart.
struct CopyRowsArgs {
    const uint8_t* src;
    uint8_t* dst;
    size_t rowBytes;
};

} // namespace

void MP_task_copyRows(TaskFuncParams p)
{
    const CopyRowsArgs* a = MP_taskArgs<const CopyRowsArgs>(p);
    const size_t start = static_cast<size_t>(MP_taskStart(p));
    const size_t end = static_cast<size_t>(MP_taskEnd(p));
    // A task's rows are contiguous in both buffers, so one memcpy covers them all.
    std::memcpy(a->dst + start * a->rowBytes, a->src + start * a->rowBytes, (end - start) * a->rowBytes);
}

// Splits the rows into bands with MP_forEachSingleBand over MP_idealThreadCount, queues each
// non-empty band on CKernelThreads and waits for all of them. args lives on this stack, so the
// wait must come before the function returns.
void MP_MT_copyRows(const void* src, void* dst, size_t rowBytes, int rows)
{
    if (!src || !dst || rowBytes == 0 || rows <= 0)
        return;
    const CopyRowsArgs args{static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), rowBytes};
    TaskFuncParams task = MP_makeTask(nullptr, &args);
    MP_forEachSingleBand(rows, MP_idealThreadCount, [&](int start, int end) {
        if (end <= start)
            return;
        // The same task value is given each band's range just before that band is queued.
        MP_setTaskRange(task, start, end);
        CKernelThreads::AddTask(MP_task_copyRows, task);
    });
    CKernelThreads::WaitTasks();
}
