// The neighbourhood filters on the 24-megapixel picture at their catalogue
// defaults, run by name through the dispatcher (full size: preview scale 1),
// with the engine's start values: kernel sample rate 0.8, calculation quality
// 0.5, kernel exponent 4. A radius slider of 0.5 then gives R 117 with step 9.

#include "benchutil.h"

#include "engine/MP_calc.h"
#include "engine/openclmanager.h"
#include "engine/core/textures.h"
#include "engine/core/windowweights.h"
#include "engine/filters/filterframe.h"
#include "engine/filters/nlmeans.h"
#include "engine/filters/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <functional>

namespace {

// Times the engine's filter kernels with Google Benchmark. Each setup function writes one filter's
// slider values into an MP_Params, and its BM_ function hands that setup and the kernel's name
// either to bench::runKernelByName or to runSized, which calls OpenCLManager's executeKernel on
// the full picture or on a downscaled preview. Some runs fix the engine thread count at one or
// four. The Lanes and PlaneSums runs cap the instruction set and set the limit back to Avx512
// afterwards, and BM_PlaneSums times MP_gatherPlaneSums alone on a synthetic plane with a window
// it builds itself. The shared helper flatMask writes six pairs into a slot: the first of each
// pair is 0, 0.2, ..., 1.0 and the second is always 1.0.
void flatMask(float* slot)
{
    for (int i = 0; i < 6; ++i) {
        slot[2 * i] = 0.2f * static_cast<float>(i);
        slot[2 * i + 1] = 1.0f;
    }
}

// Each setup writes only the entries it names. Every other entry keeps whatever value the params
// held when the caller passed them in.
void localContour(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.75f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}
// Shared by BM_LocalContrast and the colour contrast lane runs, so both get the same slider
// values.
void localContrast(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}
void imageSmooth(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.25f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}
// Writes only the first two entries of slot 2 instead of the six-pair mask from flatMask, then
// puts 100 in slot 3.
void focus(MP_Params& p)
{
    p.p[0][0] = 0.75f;
    p.p[1][0] = 0.5f;
    p.p[2][0] = p.p[2][1] = 0.5f;
    p.p[3][1] = 100.0f;
}
void variance(MP_Params& p)
{
    p.p[0][0] = 0.2f;
    p.p[1][0] = 0.25f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}
// Shared by the average, median and min-max denoise runs. Because it sets one slider, the mask
// goes in slot 1 and the 100 in slot 2, one slot earlier than the three-slider setups.
void smallWindow(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    flatMask(p.p[1]);
    p.p[2][1] = 100.0f;
}
// Sets only two slider values. Nothing is written to the mask slot or to a 100 entry.
void subAverage(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
}

void softContrast(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.3f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}
void softRGBContrast(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}
// Slot 3 gets entries 2 to 4 rather than a mask, so the 100 moves to slot 4.
void neonLight(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    p.p[2][0] = 0.1f;
    p.p[3][2] = 1.0f;
    p.p[3][3] = p.p[3][4] = 0.2f;
    p.p[4][1] = 100.0f;
}
void addGrain(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.1f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}

// Has three sliders before the mask, so the mask sits in slot 3 and the 100 in slot 4.
void imageBloom(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    p.p[2][0] = 0.387097f;
    flatMask(p.p[3]);
    p.p[4][1] = 100.0f;
}
void sharpen(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    flatMask(p.p[1]);
    p.p[2][1] = 100.0f;
}
void subSharpen(MP_Params& p)
{
    p.p[0][0] = 0.8f;
    p.p[1][0] = 0.5f;
}
void erode(MP_Params& p) // radius o = 4
{
    p.p[0][0] = 0.333f;
    p.p[1][0] = 0.3f;
    flatMask(p.p[2]);
    p.p[3][1] = 100.0f;
}

// Sets three slider values and no mask, with the 100 in slot 3.
void removeArtifacts(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    p.p[2][0] = 0.5f;
    p.p[3][1] = 100.0f;
}

// The window sums' code of the instruction set the argument names: 1 the
// compiler's loop with the division (processors without AVX-512), 2 sixteen
// lanes (AVX-512); four engine threads as the preview.
template <void (*Setup)(MP_Params&)> void sumLanes(benchmark::State& s, const char* kernel)
{
    MP_SetInstructionSetLimit(static_cast<MP_InstructionSet>(s.range(0)));
    bench::runKernelByName(s, kernel, Setup, 4);
    // Sets the limit back so benchmarks that run after this one don't inherit the cap chosen
    // above.
    MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
}
void BM_LocalContrastLanes(benchmark::State& s) { sumLanes<localContrast>(s, "MP_calcPixelLocalContrast"); }
void BM_LocalContourLanes(benchmark::State& s) { sumLanes<localContour>(s, "MP_calcPixelLocalContour"); }
// Reuses the localContrast setup, although the kernel it runs is a different one.
void BM_ColorContrastLanes(benchmark::State& s) { sumLanes<localContrast>(s, "MP_calcPixelColorContrast"); }

// The plane sums alone (MP_gatherPlaneSums) on one thread at the preview's
// window of the factory presets' local contrast (1224 x 816, R 24, step 2;
// the contour: R 10, step 1), sixteen rows of runs: the code as above, the
// time per row. A steadier figure than the whole kernel on a busy machine.
// Sixteen rows of runs compiled as the kernel's workers are (AVX2, so the
// compiler's loop is the one the kernels run).
#if defined(__x86_64__)
__attribute__((target("avx2"), flatten))
#endif
void planeSumRows(const mp_filters::Window& win, const ushort* plane)
{
    using namespace mp_filters;
    // Buffers for one chunk of up to kChunk pixels: the centre values go in, and
    // MP_gatherPlaneSums fills W and S.
    int I[kChunk];
    float W[kChunk], S[kChunk];
    // With R 24, rows 400 to 415 reach from row 376 to row 439, all inside the 816 rows, so the
    // window never touches the top or bottom border.
    for (int y = 400; y < 416; ++y)
        for (int x0 = 0; x0 < win.width; x0 += kChunk) {
            // n equals kChunk except in the last chunk of a row, where it is whatever remains, so
            // reads never run past the row's end.
            const int n = std::min(kChunk, win.width - x0);
            for (int i = 0; i < n; ++i)
                I[i] = plane[static_cast<size_t>(y) * static_cast<size_t>(win.width) + static_cast<size_t>(x0 + i)] ^ 0x55;
            MP_gatherPlaneSums(win, plane, kEps10, y, x0, n, I, W, S);
            // Nothing else reads W and S. These calls stop the compiler from dropping the sums as
            // unused work.
            benchmark::DoNotOptimize(W);
            benchmark::DoNotOptimize(S);
        }
}

void BM_PlaneSums(benchmark::State& s)
{
    using namespace mp_filters;
    const auto set = static_cast<MP_InstructionSet>(s.range(0));
    const int R = static_cast<int>(s.range(1)), step = static_cast<int>(s.range(2));
    Window win;
    win.width = 1224;
    win.height = 816;
    win.R = R;
    win.step = step;
    // Builds the disc row by row: each half width is the integer part of sqrt(R² − ky²). For R 10
    // and ky 6 that is sqrt(64) = 8, and at ky = ±R it is 0. widest takes the largest half width,
    // which comes from ky = 0.
    for (int ky = -R; ky <= R; ++ky) {
        win.halfWidth[ky + R] = static_cast<int>(std::sqrt(static_cast<float>(R * R - ky * ky)));
        win.widest = std::max(win.widest, win.halfWidth[ky + R]);
        // Fills the weight table for the whole square. For kx 3 and ky 4 the weight is exp(−0.25),
        // about 0.78.
        for (int kx = -R; kx <= R; ++kx)
            MP_localexpAt(kx, ky) = std::exp(-0.01f * static_cast<float>(kx * kx + ky * ky));
    }
    // A single plane of 1224 x 816 values, not the three interleaved channels the kernels take.
    std::vector<ushort> plane(pixelCount(win.width, win.height));
    uint32_t seed = 7;
    // A linear congruential generator with a fixed seed of 7, so every run and every instruction
    // set sees the same plane.
    for (size_t i = 0; i < plane.size(); ++i) { // a smooth picture with noise
        seed = seed * 1664525u + 1013904223u;
        // The ramp reaches at most 1223 × 40 = 48920, and the noise adds up to 255 × 16 = 4080.
        // The sum of 53000 fits in 16 bits, so the cast never wraps.
        plane[i] = static_cast<ushort>((i % 1224) * 40 + (seed >> 24) * 16);
    }
    // The cap applies only around the timed loop and is lifted right after it.
    MP_SetInstructionSetLimit(set);
    for (auto _ : s)
        planeSumRows(win, plane.data());
    MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
}

void BM_LocalContrast(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelLocalContrast", localContrast); }
void BM_LocalContrastOneThread(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelLocalContrast", localContrast, 1); }
void BM_ImageSmooth(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelImageSmooth", imageSmooth); }
void BM_Focus(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelFocus", focus); }
void BM_DeNoiseVariance(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseVariance", variance); }
void BM_DeNoiseAverage(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseAverage", smallWindow); }
void BM_DeNoiseMedian(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseMedian", smallWindow); }
void BM_DeNoiseMinMax(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseMinMax", smallWindow); }
void BM_SubDeNoiseAverage(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelSubDeNoiseAverage", subAverage); }
// One thread: the work itself, apart from how the machine shares its cores.
void BM_DeNoiseAverageOneThread(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseAverage", smallWindow, 1); }
void BM_DeNoiseMedianOneThread(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseMedian", smallWindow, 1); }
void BM_DeNoiseMinMaxOneThread(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseMinMax", smallWindow, 1); }
void BM_SubDeNoiseAverageOneThread(benchmark::State& s)
{
    bench::runKernelByName(s, "MP_calcPixelSubDeNoiseAverage", subAverage, 1);
}
void BM_ImageSmoothOneThread(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelImageSmooth", imageSmooth, 1); }
void BM_FocusOneThread(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelFocus", focus, 1); }
void BM_DeNoiseVarianceOneThread(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelDeNoiseVariance", variance, 1); }

// Real time is used because the kernels do their work on the engine's own threads, which the
// benchmark thread's CPU time would not count.
BENCHMARK(BM_LocalContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
// The two ArgsProduct calls add four runs: sets 1 and 2 at R 24 with step 2, then sets 1 and 2 at
// R 10 with step 1.
BENCHMARK(BM_PlaneSums)
    ->ArgNames({"set", "R", "step"})
    ->ArgsProduct({{1, 2}, {24}, {2}})
    ->ArgsProduct({{1, 2}, {10}, {1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_LocalContrastLanes)->ArgName("set")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalContourLanes)->ArgName("set")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorContrastLanes)->ArgName("set")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single timed iteration, so the figure reported is one run rather than an average of several.
BENCHMARK(BM_LocalContrastOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImageSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Focus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeNoiseVariance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeNoiseAverage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeNoiseMedian)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeNoiseMinMax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubDeNoiseAverage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeNoiseAverageOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeNoiseMedianOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeNoiseMinMaxOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SubDeNoiseAverageOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImageSmoothOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FocusOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeNoiseVarianceOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Kernels that take the same full-size path through runKernelByName at its default thread count.
void BM_SoftContrast(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelSoftContrast", softContrast); }
void BM_SoftRGBContrast(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelSoftRGBContrast", softRGBContrast); }
void BM_NeonLight(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelNeonLight", neonLight); }
void BM_AddGrain(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelAddGrain", addGrain); }
void BM_ImageBloom(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelImageBloom", imageBloom); }
void BM_Sharpen(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelSharpen", sharpen); }
void BM_SubSharpen(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelSubSharpen", subSharpen); }
void BM_Erode(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelErode", erode); }
BENCHMARK(BM_ImageBloom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubSharpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Erode)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RemoveArtifacts(benchmark::State& s) { bench::runKernelByName(s, "MP_calcPixelRemoveArtifacts", removeArtifacts); }
BENCHMARK(BM_RemoveArtifacts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoftContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoftRGBContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NeonLight)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddGrain)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Slider response on the preview, and the 24-megapixel runs at four threads ----
// The preview of the 24-megapixel picture as the program shows it while a
// slider moves: 1224 x 816 (every 4.9th pixel), preview scale 0.204, four
// engine threads.
constexpr int kPreviewW = 1224, kPreviewH = 816;

const std::vector<uint16_t>& previewPicture()
{
    // Built once on the first call and kept for the rest of the process, so each preview run
    // reuses the same downscaled picture.
    static const std::vector<uint16_t> picture = [] {
        const auto& full = bench::testPicture();
        std::vector<uint16_t> img(static_cast<size_t>(kPreviewW) * kPreviewH * 3);
        for (int y = 0; y < kPreviewH; ++y)
            for (int x = 0; x < kPreviewW; ++x) {
                // Nearest-neighbour sampling: the source column is x × kWidth / 1224, rounded
                // down. Even x = 1223 gives a column below kWidth, and rows behave the same way.
                const size_t sx = static_cast<size_t>(x) * bench::kWidth / kPreviewW;
                const size_t sy = static_cast<size_t>(y) * bench::kHeight / kPreviewH;
                // Pixels are three interleaved 16-bit channels, copied channel by channel.
                for (int c = 0; c < 3; ++c)
                    img[(static_cast<size_t>(y) * kPreviewW + x) * 3 + c] = full[(sy * bench::kWidth + sx) * 3 + c];
            }
        return img;
    }();
    return picture;
}

// Runs `kernel` by name on the preview (preview = true) or on the whole
// picture, with `threads` engine threads.
void runSized(benchmark::State& state, const char* kernel, const std::function<void(MP_Params&)>& setup, bool preview,
              int threads)
{
    // The engine start values are set on every call, so earlier benchmarks can't leave other
    // sampling settings behind.
    bench::useEngineStartValues();
    // Saves the current thread count so it can be put back at the end. Without that, later
    // benchmarks would run with this one's thread count.
    const int before = MP_UI_GetIdealThreadCount();
    MP_UI_SetIdealThreadCount(threads);
    const int w = preview ? kPreviewW : bench::kWidth, h = preview ? kPreviewH : bench::kHeight;
    // Copies the picture into a buffer of its own and allocates an output buffer of the same size.
    std::vector<uint16_t> in = preview ? previewPicture() : bench::testPicture(), out(in.size());
    for (auto _ : state) {
        // Fresh params each iteration, so every iteration starts from the same values whatever
        // executeKernel does with &p.
        MP_Params p = bench::kernelParams();
        // 1224 / kWidth, the preview scale given above. Full-size runs keep the value from
        // kernelParams.
        if (preview)
            p.previewscalingfactor = static_cast<float>(kPreviewW) / static_cast<float>(bench::kWidth);
        setup(p);
        const int r = OpenCLManager::getInstance()->executeKernel(kernel, w, h, reinterpret_cast<float*>(in.data()),
                                                                  reinterpret_cast<float*>(out.data()), 6, 6, &p, -1,
                                                                  0.0f, 1.0f, true, true);
        // A nonzero result marks the run as failed, so its time is not reported as if the kernel
        // had run.
        if (r != 0)
            state.SkipWithError("kernel failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Restored after the timed loop, before the rate is recorded.
    MP_UI_SetIdealThreadCount(before);
    // The rate is taken from the size actually processed, so preview and full-size runs each
    // report against their own pixel count.
    bench::setMegapixelRate(state, w, h);
}

// "Kantenverstärker" at its catalogue defaults.
void enhance(MP_Params& p)
{
    p.p[0][0] = 0.7f;
    p.p[1][0] = 0.6f;
    p.p[2][0] = 0.1f;
    flatMask(p.p[3]);
    p.p[4][1] = 100.0f;
}
// Two slider values, with 100 in slot 2 and no mask written.
void artworkEnhance(MP_Params& p)
{
    p.p[0][0] = 0.5f;
    p.p[1][0] = 0.5f;
    p.p[2][1] = 100.0f;
}

// Preview runs use four engine threads, matching what the program uses while a slider moves.
void BM_EnhancePreview(benchmark::State& s) { runSized(s, "MP_calcPixelEnhance", enhance, true, 4); }
void BM_ImageSmoothPreview(benchmark::State& s) { runSized(s, "MP_calcPixelImageSmooth", imageSmooth, true, 4); }
// One thread: the work itself, apart from how the machine shares its cores.
void BM_ImageSmoothPreviewOneThread(benchmark::State& s) { runSized(s, "MP_calcPixelImageSmooth", imageSmooth, true, 1); }
void BM_ArtworkEnhancePreview(benchmark::State& s) { runSized(s, "MP_calcPixelArtworkEnhance", artworkEnhance, true, 4); }
void BM_EnhanceFourThreads(benchmark::State& s) { runSized(s, "MP_calcPixelEnhance", enhance, false, 4); }
void BM_ImageSmoothFourThreads(benchmark::State& s) { runSized(s, "MP_calcPixelImageSmooth", imageSmooth, false, 4); }
BENCHMARK(BM_EnhancePreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageSmoothPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageSmoothPreviewOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArtworkEnhancePreview)->Unit(benchmark::kMillisecond)->UseRealTime();
// Full-size four-thread runs are held to two iterations.
BENCHMARK(BM_EnhanceFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImageSmoothFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Non-local means at the default quality (K 2, L 3) and at the finest (K 3, L 10).
void nlMeans(MP_Params& p, float quality)
{
    // Quality goes into slot 1. 0.223 is the default quality and 1.0 the finest.
    p.p[0][0] = 0.3f;
    p.p[1][0] = quality;
    // Writes the same six pairs as flatMask, inline.
    for (int i = 0; i < 6; ++i) {
        p.p[2][2 * i] = 0.2f * i;
        p.p[2][2 * i + 1] = 1.0f;
    }
    p.p[3][1] = 100.0f;
}
void BM_DeNoiseLumHD(benchmark::State& s)
{
    // The lambda fixes quality so nlMeans fits the one-argument setup that runKernelByName takes.
    bench::runKernelByName(s, "MP_calcPixelDeNoiseLumHD", [](MP_Params& p) { nlMeans(p, 0.223f); });
}
void BM_DeNoiseHD(benchmark::State& s)
{
    bench::runKernelByName(s, "MP_calcPixelDeNoiseHD", [](MP_Params& p) { nlMeans(p, 0.223f); });
}
void BM_DeNoiseLumHDFinest(benchmark::State& s)
{
    bench::runKernelByName(s, "MP_calcPixelDeNoiseLumHD", [](MP_Params& p) { nlMeans(p, 1.0f); });
}
void BM_DeNoiseHDFinest(benchmark::State& s)
{
    bench::runKernelByName(s, "MP_calcPixelDeNoiseHD", [](MP_Params& p) { nlMeans(p, 1.0f); });
}
BENCHMARK(BM_DeNoiseLumHD)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DeNoiseLumHDFourThreads(benchmark::State& s)
{
    runSized(s, "MP_calcPixelDeNoiseLumHD", [](MP_Params& p) { nlMeans(p, 0.223f); }, false, 4);
}
BENCHMARK(BM_DeNoiseLumHDFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_DeNoiseHDFinestFourThreads(benchmark::State& s)
{
    runSized(s, "MP_calcPixelDeNoiseHD", [](MP_Params& p) { nlMeans(p, 1.0f); }, false, 4);
}
BENCHMARK(BM_DeNoiseHDFinestFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeNoiseHD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeNoiseLumHDFinest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeNoiseHDFinest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Bokeh with a 64 x 64 disc aperture in slot 68, at the catalogue defaults.
void BM_BokehBlur(benchmark::State& s)
{
    // Slot 68 gets a 64 x 64 texture. The pixels below are written directly through the pointer
    // the engine returns.
    MP_UI_AllocTextureData(68, 64, 64, 6, 0);
    uint16_t* t = MP_UI_GetTexturePointer(68);
    // A disc of radius 30 centred on (31.5, 31.5). Pixel (31, 2) is 0.25 + 870.25 = 870.5 from the
    // centre in squared distance, which is within 900, so it is set. Pixel (31, 1) gives 930.5, so
    // it stays 0, and so do the corners.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float dx = x - 31.5f, dy = y - 31.5f;
            // Three 16-bit values per pixel: the first and third are set to 0, and the middle one
            // holds the disc.
            uint16_t* px = t + (y * 64 + x) * 3;
            px[0] = px[2] = 0;
            px[1] = dx * dx + dy * dy <= 30.0f * 30.0f ? 0xFF00 : 0;
        }
    bench::runKernelByName(s, "MP_calcPixelBokehBlur", [](MP_Params& p) {
        p.p[1][0] = 0.5f;
        p.p[2][0] = 0.5f;
        p.p[3][0] = 0.25f;
        p.p[4][0] = 0.5f;
        p.p[5][0] = 0.5f;
        p.p[6][1] = 100.0f;
    });
    // Sets slot 68 back to 0 x 0 so that later benchmarks don't find the disc there.
    MP_UI_AllocTextureData(68, 0, 0, 0, 0);
}
BENCHMARK(BM_BokehBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
