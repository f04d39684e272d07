// Opening a 24-megapixel camera-like 16-bit RGB TIFF (a gradient with fine
// noise, deflate as FreeImage writes it: strips of one row that barely
// pack) the way the program opens it (check, header, memory, pixels), against
// FreeImage's decode of the same file alone. Process CPU time counts the
// decoders' threads.

#include "benchutil.h"

#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"

#include <QFile>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <cmath>
#include <cstdint>

namespace {

const QByteArray& cameraLikeTiff()
{
    static QTemporaryDir dir;
    static const QByteArray path = [] {
        const QByteArray p = QFile::encodeName(dir.filePath("camera16.tif"));
        FIBITMAP* b = FreeImage_AllocateT(FIT_RGB16, bench::kWidth, bench::kHeight);
        uint32_t s = 12345;
        for (int y = 0; y < bench::kHeight; ++y) {
            auto* px = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(b, y));
            for (int x = 0; x < bench::kWidth; ++x) {
                s = s * 1664525u + 1013904223u;
                const double v = 0.5 + 0.25 * std::sin(x * 0.003) * std::cos(y * 0.002);
                const unsigned n = (s >> 8) & 255;
                px[x].red = uint16_t(v * 60000 + n);
                px[x].green = uint16_t(v * 50000 + (n >> 1));
                px[x].blue = uint16_t(v * 40000 + (n >> 2));
            }
        }
        FreeImage_Save(FIF_TIFF, b, p.constData(), TIFF_ADOBE_DEFLATE);
        FreeImage_Unload(b);
        return p;
    }();
    return path;
}

void BM_TiffOpenCameraLike16Deflate(benchmark::State& state)
{
    const QString path = QFile::decodeName(cameraLikeTiff());
    for (auto _ : state) {
        CImageLoader loader;
        loader.Enqueue(path, true);
        loader.Load();
        FIBITMAP* b = loader.m_vecBitmaps.empty() ? nullptr : loader.m_vecBitmaps[0];
        if (!b)
            state.SkipWithError("not opened");
        benchmark::DoNotOptimize(b);
        UnloadBitmap(b);
    }
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_TiffOpenCameraLike16Deflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_TiffFreeImageDecodeCameraLike16Deflate(benchmark::State& state)
{
    const QByteArray& path = cameraLikeTiff();
    for (auto _ : state) {
        FIBITMAP* b = FreeImage_Load(FIF_TIFF, path.constData(), 0);
        benchmark::DoNotOptimize(b);
        FreeImage_Unload(b);
    }
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_TiffFreeImageDecodeCameraLike16Deflate)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
