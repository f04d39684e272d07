// Opening a 24-megapixel camera-like 16-bit RGB TIFF (a gradient with fine
// noise, deflate as FreeImage writes it: strips of one row that barely
// pack), and an RGBA one in LZW, the way the program opens them (check,
// header, memory, pixels), against FreeImage's decode of the same files
// alone. Process CPU time counts the decoders' threads.

#include "benchutil.h"

#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"

#include <QFile>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <cmath>
#include <cstdint>

namespace {

// The camera-like picture in `type` (FIT_RGB16 or FIT_RGBA16, alpha a
// gradient), saved with FreeImage's `flags` as `name`.
QByteArray writeCameraLike(const QTemporaryDir& dir, const char* name, FREE_IMAGE_TYPE type, int flags)
{
    const QByteArray p = QFile::encodeName(dir.filePath(name));
    FIBITMAP* b = FreeImage_AllocateT(type, bench::kWidth, bench::kHeight);
    const bool alpha = type == FIT_RGBA16;
    uint32_t s = 12345;
    for (int y = 0; y < bench::kHeight; ++y) {
        unsigned char* row = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < bench::kWidth; ++x) {
            s = s * 1664525u + 1013904223u;
            const double v = 0.5 + 0.25 * std::sin(x * 0.003) * std::cos(y * 0.002);
            const unsigned n = (s >> 8) & 255;
            auto* px = reinterpret_cast<uint16_t*>(row) + size_t(x) * (alpha ? 4 : 3);
            px[0] = uint16_t(v * 60000 + n);
            px[1] = uint16_t(v * 50000 + (n >> 1));
            px[2] = uint16_t(v * 40000 + (n >> 2));
            if (alpha)
                px[3] = uint16_t(65535 - x * 8);
        }
    }
    FreeImage_Save(FIF_TIFF, b, p.constData(), flags);
    FreeImage_Unload(b);
    return p;
}

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

const QByteArray& cameraLikeTiff()
{
    static const QByteArray path = writeCameraLike(benchDir(), "camera16.tif", FIT_RGB16, TIFF_ADOBE_DEFLATE);
    return path;
}

const QByteArray& cameraLikeAlphaTiff()
{
    static const QByteArray path = writeCameraLike(benchDir(), "camera16a.tif", FIT_RGBA16, TIFF_LZW);
    return path;
}

void openAsTheProgram(benchmark::State& state, const QByteArray& file)
{
    const QString path = QFile::decodeName(file);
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

void decodeWithFreeImage(benchmark::State& state, const QByteArray& path)
{
    for (auto _ : state) {
        FIBITMAP* b = FreeImage_Load(FIF_TIFF, path.constData(), 0);
        benchmark::DoNotOptimize(b);
        FreeImage_Unload(b);
    }
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}

void BM_TiffOpenCameraLike16Deflate(benchmark::State& state) { openAsTheProgram(state, cameraLikeTiff()); }
BENCHMARK(BM_TiffOpenCameraLike16Deflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_TiffFreeImageDecodeCameraLike16Deflate(benchmark::State& state)
{
    decodeWithFreeImage(state, cameraLikeTiff());
}
BENCHMARK(BM_TiffFreeImageDecodeCameraLike16Deflate)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_TiffOpenCameraLike16AlphaLzw(benchmark::State& state) { openAsTheProgram(state, cameraLikeAlphaTiff()); }
BENCHMARK(BM_TiffOpenCameraLike16AlphaLzw)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_TiffFreeImageDecodeCameraLike16AlphaLzw(benchmark::State& state)
{
    decodeWithFreeImage(state, cameraLikeAlphaTiff());
}
BENCHMARK(BM_TiffFreeImageDecodeCameraLike16AlphaLzw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
