// The result image writer on the 24-megapixel picture, against a safe
// (QSaveFile) write of the same bytes, and the writer as it was (a zeroed
// bitmap filled on one thread) in the same run. "cores" is the process CPU
// time over the wall time, "MB" the file's size. The PNG, JPEG 2000 and
// OpenEXR writes as they were (one thread, PNG and JPEG 2000 files rewritten
// whole by Exiv2) and as they are, with a real photograph's metadata, and
// vips saving the same picture (where it is installed) are at the end:
//   lumivex_bench --benchmark_filter='WithPhoto|Vips'
// The float conversion of the 32-bit formats, by a table of the levels and
// sample by sample: --benchmark_filter='CopyRGB48|FloatConversion'
// JPEG 2000 on its own, the writer and
// vips, quiet and beside ten busy loops: --benchmark_filter='jp2'

#include "benchutil.h"
#include "busymachine.h"
#include "programroad.h"

#include "document/files/jpegencoder.h"
#include "document/files/resultimagewriter.h"
#include "document/loader/resultmetadata.h"
#include "programroad.h"
#include "engine/core/conversions.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <ImfThreading.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_ExportPlainSafeWrite(benchmark::State& state)
{
    const auto& src = bench::testPicture();
    const QString path = benchDir().filePath("plain.bin");
    for (auto _ : state) {
        QSaveFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(src.data()), qint64(src.size() * sizeof(uint16_t)));
        benchmark::DoNotOptimize(f.commit());
    }
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_ExportPlainSafeWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Process CPU time (every thread) over wall time of the timed loop, as the
// counter "cores".
struct SCpuMeter {
    double cpu0 = cpuSeconds();
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    static double cpuSeconds()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    }
    void report(benchmark::State& state) const
    {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cores"] = wall > 0 ? (cpuSeconds() - cpu0) / wall : 0.0;
    }
};

void BM_ExportWriter(benchmark::State& state, const char* name)
{
    const auto& src = bench::testPicture();
    const QString path = benchDir().filePath(name);
    SCpuMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(ResultImageWriter::SaveImageFile(path, src.data(), 100, false, bench::kWidth,
                                                                  bench::kHeight, QString(), nullptr));
    meter.report(state);
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ExportWriter, tif, "r.tif")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ExportWriter, jpg, "r.jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportWriter, tiff, "r.tiff")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ExportWriter, png, "r.png")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportWriter, exr, "r.exr")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportWriter, tif32, "r.tif32")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportWriter, pfm, "r.pfm")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- the float conversion of the 32-bit formats (OpenEXR, Radiance, PFM,
// 32-bit TIFF) ----
// The 16-bit picture into a float bitmap at the program's HDR gamma (2.2, as
// the engine's start leaves it): each of the 65,536 levels raised once and
// the samples looked up (as the writer converts), against every sample
// raised itself (as it converted before), on every engine thread and on one
// ("Single": compared with the one-thread copy). The ratio of the two rows
// of one threading is the before and after.
void BM_ExportFloatConversion(benchmark::State& state, bool perSample, bool oneThread,
                              MP_FloatCurve curve = MP_FloatCurve::Power)
{
    const auto& src = bench::testPicture();
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGBF, bench::kWidth, bench::kHeight, 96);
    if (!dib) {
        state.SkipWithError("no memory for the float bitmap");
        for (auto _ : state) {
        }
        return;
    }
    const float gamma = MP_UI_GetHDRGammaValue();
    const int threads = MP_UI_GetIdealThreadCount();
    MP_UI_SetHDRGammaValue(2.2f);
    if (oneThread)
        MP_UI_SetIdealThreadCount(1);
    SCpuMeter meter;
    for (auto _ : state) {
        if (perSample)
            MP_own_FreeImage_torgbfPerSample(bench::kWidth, bench::kHeight, dib, src.data(), curve);
        else
            MP_own_FreeImage_torgbf(bench::kWidth, bench::kHeight, dib, src.data(), curve);
        benchmark::DoNotOptimize(FreeImage_GetBits(dib));
    }
    meter.report(state);
    MP_UI_SetIdealThreadCount(threads);
    MP_UI_SetHDRGammaValue(gamma);
    FreeImage_Unload(dib);
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ExportFloatConversion, table, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportFloatConversion, perSample, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportFloatConversion, tableSingle, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same table by the sRGB curve (sRGB photographs at the default gamma).
BENCHMARK_CAPTURE(BM_ExportFloatConversion, tableSrgb, false, false, MP_FloatCurve::Srgb)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportFloatConversion, perSampleSingle, true, true)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- the writer as it was, for the before and after in one run ----
// A zero-filled bitmap from FreeImage_AllocateT, filled row by row on one
// thread, saved through a buffered QSaveFile (which also missed a full disk).

unsigned DLL_CALLCONV OldWriteProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* file = static_cast<QSaveFile*>(handle);
    const qint64 bytes = qint64(size) * count;
    const qint64 put = file->write(static_cast<const char*>(buffer), bytes);
    return put == bytes ? count : unsigned(std::max<qint64>(put, 0) / size);
}
unsigned DLL_CALLCONV OldReadProc(void*, unsigned, unsigned, fi_handle) { return 0; }
int DLL_CALLCONV OldSeekProc(fi_handle handle, long offset, int origin)
{
    auto* file = static_cast<QSaveFile*>(handle);
    const qint64 base = origin == SEEK_CUR ? file->pos() : origin == SEEK_END ? file->size() : 0;
    return file->seek(base + offset) ? 0 : -1;
}
long DLL_CALLCONV OldTellProc(fi_handle handle) { return long(static_cast<QSaveFile*>(handle)->pos()); }

bool OldSave(const QString& path, const uint16_t* src, int w, int h, FREE_IMAGE_FORMAT fif, FREE_IMAGE_TYPE type,
             int bpp, int flags)
{
    FIBITMAP* dib = FreeImage_AllocateT(type, w, h, bpp);
    if (!dib)
        return false;
    if (type == FIT_RGBF) {
        MP_own_FreeImage_torgbfPerSample(w, h, dib, src);
    } else {
        for (int i = 0; i < h; ++i) {
            BYTE* line = FreeImage_GetScanLine(dib, i);
            const uint16_t* row = src + size_t(h - 1 - i) * size_t(w) * 3;
            if (type == FIT_RGB16) {
                std::memcpy(line, row, size_t(w) * 6);
                continue;
            }
            const int bytes = bpp / 8;
            for (int x = 0; x < w; ++x) {
                BYTE* px = line + size_t(x) * bytes;
                px[FI_RGBA_RED] = BYTE(row[3 * x] >> 8);
                px[FI_RGBA_GREEN] = BYTE(row[3 * x + 1] >> 8);
                px[FI_RGBA_BLUE] = BYTE(row[3 * x + 2] >> 8);
                if (bytes == 4)
                    px[FI_RGBA_ALPHA] = 255;
            }
        }
    }
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        FreeImageIO io{OldReadProc, OldWriteProc, OldSeekProc, OldTellProc};
        ok = FreeImage_SaveToHandle(fif, dib, &io, static_cast<fi_handle>(&file), flags) && file.commit();
    }
    FreeImage_Unload(dib);
    return ok;
}

void BM_ExportOldWriter(benchmark::State& state, const char* name, FREE_IMAGE_FORMAT fif, FREE_IMAGE_TYPE type,
                        int bpp, int flags)
{
    const auto& src = bench::testPicture();
    const QString path = benchDir().filePath(name);
    SCpuMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(OldSave(path, src.data(), bench::kWidth, bench::kHeight, fif, type, bpp, flags));
    meter.report(state);
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ExportOldWriter, tif, "o.tif", FIF_TIFF, FIT_BITMAP, 32, TIFF_NONE)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ExportOldWriter, jpg, "o.jpg", FIF_JPEG, FIT_BITMAP, 24, JPEG_QUALITYSUPERB | JPEG_OPTIMIZE)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportOldWriter, tiff, "o.tiff", FIF_TIFF, FIT_RGB16, 48, TIFF_NONE)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ExportOldWriter, tif32, "o.tif", FIF_TIFF, FIT_RGBF, 96, TIFF_LZW)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportOldWriter, pfm, "o.pfm", FIF_PFM, FIT_RGBF, 96, 0)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same writes with a 24-megapixel JPEG as master: its metadata are read
// without decoding the pixels, so the master costs next to nothing.
const QString& masterJpeg()
{
    static const QString path = [] {
        const QString file = benchDir().filePath("master.jpg");
        FIBITMAP* dib = FreeImage_Allocate(bench::kWidth, bench::kHeight, 24);
        if (dib) {
            FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(file).constData(), JPEG_QUALITYNORMAL);
            FreeImage_Unload(dib);
        }
        return file;
    }();
    return path;
}

void BM_ExportWriterWithMaster(benchmark::State& state, const char* name)
{
    const auto& src = bench::testPicture();
    const QString& master = masterJpeg();
    const QString path = benchDir().filePath(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(ResultImageWriter::SaveImageFile(path, src.data(), 100, false, bench::kWidth,
                                                                  bench::kHeight, master, nullptr));
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ExportWriterWithMaster, tif, "m.tif")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportWriterWithMaster, png, "m.png")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- every format with a real photograph's metadata: the writer as it was
// and as it is, and vips saving the same picture, in one run ----
// The photograph: the benchmarks' 24-megapixel one (bench/programroad.h: a
// JPEG with a camera's EXIF), else the synthetic master above.
const QString& photoMaster()
{
    static const QString path = [] {
        const QString& file = bench::RealPhotographFile();
        return file.isEmpty() ? masterJpeg() : file;
    }();
    return path;
}

// The pixels of that photograph over the whole 16 bits a sample (level k as
// k x 257), top row first; the synthetic test picture where it is missing.
const std::vector<uint16_t>& photoPicture()
{
    static const std::vector<uint16_t> picture = [] {
        std::vector<uint16_t> pixels = bench::RealPhotographRGB48();
        for (uint16_t& v : pixels)
            v = uint16_t(v | v >> 8);
        return pixels.empty() ? bench::testPicture() : pixels;
    }();
    return picture;
}

// Arg busy: busy loops beside the timed loop (10: a load of about 10); they
// run in this process, so "cores" then counts them too.
std::unique_ptr<bench::CBusyMachine> busyFor(const benchmark::State& state)
{
    return state.range(0) > 0 ? std::make_unique<bench::CBusyMachine>(int(state.range(0))) : nullptr;
}

// The writer as it was for these formats: the master's metadata on a bitmap
// filled on one thread, OpenEXR without threads, JPEG 2000 and PNG encoded
// by the image library on one thread into memory, where Exiv2 rewrote the
// whole file with the metadata; then a buffered safe write.
bool OldSaveWithMaster(const QString& path, const uint16_t* src, FREE_IMAGE_FORMAT fif, FREE_IMAGE_TYPE type,
                       int bpp, int flags)
{
    const int w = bench::kWidth, h = bench::kHeight;
    FIBITMAP* dib = FreeImage_AllocateT(type, w, h, bpp);
    if (!dib)
        return false;
    if (type == FIT_RGBF)
        MP_own_FreeImage_torgbfPerSample(w, h, dib, src);
    else
        for (int i = 0; i < h; ++i) {
            BYTE* line = FreeImage_GetScanLine(dib, i);
            const uint16_t* row = src + size_t(h - 1 - i) * size_t(w) * 3;
            if (type == FIT_RGB16) {
                std::memcpy(line, row, size_t(w) * 6);
                continue;
            }
            for (int x = 0; x < w; ++x) {
                BYTE* px = line + size_t(x) * 3;
                px[FI_RGBA_RED] = BYTE(row[3 * x] >> 8);
                px[FI_RGBA_GREEN] = BYTE(row[3 * x + 1] >> 8);
                px[FI_RGBA_BLUE] = BYTE(row[3 * x + 2] >> 8);
            }
        }
    if (FIBITMAP* master = ResultImageWriter::LoadMasterMetadata(photoMaster())) {
        ResultImageWriter::ApplyMasterMetadata(dib, master);
        FreeImage_Unload(master);
    }
    Imf::setGlobalThreadCount(0);
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && (fif == FIF_PNG || fif == FIF_JP2)) {
        FIMEMORY* memory = FreeImage_OpenMemory();
        ok = FreeImage_SaveToMemory(fif, dib, memory, flags);
        BYTE* bytes = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &bytes, &size);
        QByteArray whole(reinterpret_cast<const char*>(bytes), qsizetype(size));
        FreeImage_CloseMemory(memory);
        if (ok && HasResultMetadata(dib))
            WriteMetadataWithExiv2(whole, dib);
        ok = ok && file.write(whole) == whole.size() && file.commit();
    } else if (ok) {
        FreeImageIO io{OldReadProc, OldWriteProc, OldSeekProc, OldTellProc};
        ok = FreeImage_SaveToHandle(fif, dib, &io, static_cast<fi_handle>(&file), flags) && file.commit();
    }
    FreeImage_Unload(dib);
    return ok;
}

void BM_ExportOldWriterWithPhoto(benchmark::State& state, const char* name, FREE_IMAGE_FORMAT fif,
                                 FREE_IMAGE_TYPE type, int bpp, int flags)
{
    const auto& src = photoPicture();
    const QString path = benchDir().filePath(name);
    const auto busy = busyFor(state);
    SCpuMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(OldSaveWithMaster(path, src.data(), fif, type, bpp, flags));
    meter.report(state);
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ExportOldWriterWithPhoto, png, "op.png", FIF_PNG, FIT_RGB16, 48, PNG_Z_BEST_SPEED)
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportOldWriterWithPhoto, jp2, "op.jp2", FIF_JP2, FIT_RGB16, 48, 0)
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportOldWriterWithPhoto, exr, "op.exr", FIF_EXR, FIT_RGBF, 96, EXR_NONE)
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The writer as it is.
void BM_ExportWriterWithPhoto(benchmark::State& state, const char* name)
{
    const auto& src = photoPicture();
    const QString& master = photoMaster();
    const QString path = benchDir().filePath(name);
    const auto busy = busyFor(state);
    SCpuMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(ResultImageWriter::SaveImageFile(path, src.data(), 100, false, bench::kWidth,
                                                                  bench::kHeight, master, nullptr));
    meter.report(state);
    state.counters["MB"] = double(QFileInfo(ResultImageWriter::TargetPath(path)).size()) / 1e6;
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ExportWriterWithPhoto, tiff, "p.tiff")
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportWriterWithPhoto, jpg, "p.jpg")
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportWriterWithPhoto, png, "p.png")
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportWriterWithPhoto, jp2, "p.jp2")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportWriterWithPhoto, exr, "p.exr")
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// vips (a measuring peer, where it is installed) saving the same picture
// with the same metadata: the writer's 16-bit TIFF of it, copied by vips
// into the format at its own defaults, and as the writer saves it where vips
// can (JPEG: quality 100, chroma halved both ways, optimised coding; PNG:
// zlib level 1); JPEG 2000 lossless too, the writer's files being 16:1.
void BM_ExportVips(benchmark::State& state, const char* name)
{
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    if (vips.isEmpty()) {
        state.SkipWithError("vips is not installed");
        for (auto _ : state) {
        }
        return;
    }
    static const QString input = [] {
        const QString file = benchDir().filePath("vipsin.tiff");
        ResultImageWriter::SaveImageFile(file, photoPicture().data(), 100, false, bench::kWidth, bench::kHeight,
                                         photoMaster(), nullptr);
        return file;
    }();
    const QString output = benchDir().filePath(name);
    bool ok = true;
    const auto busy = busyFor(state);
    for (auto _ : state) {
        ok = QProcess::execute(vips, {QStringLiteral("copy"), input, output}) == 0 && ok;
    }
    if (!ok)
        state.SkipWithError("vips failed");
    state.counters["MB"] = double(QFileInfo(output.section(QLatin1Char('['), 0, 0)).size()) / 1e6;
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ExportVips, tiff, "v.tif")->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportVips, jpg, "v.jpg")->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportVips, jpgsuperb, "v100.jpg[Q=100,optimize-coding,subsample-mode=on]")
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportVips, png, "v.png")->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportVips, pngfast, "v1.png[compression=1]")
    ->ArgName("busy")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportVips, jp2, "v.jp2")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ExportVips, jp2lossless, "v2.jp2[lossless]")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- the result saves of a photograph a camera takes ----
// The writer saving the benchmarks' real photograph (bench::RealPhotographFile,
// 24 megapixels) with its camera file as the master, as the program saves a
// result: the 8- and 16-bit TIFF, the 8-bit JPEG (quality 100), the 16-bit
// PNG (zlib level 1) and the JPEG 2000 file; "cpu_s" is the process CPU time
// a save, "cores" that over the wall time. Beside ten busy loops (busy:10)
// both count the loops too: quote the wall time there. vips saves the same
// picture (the writer's 16-bit TIFF of it) into the same five formats at
// about the same file size:
//   lumivex_bench --benchmark_filter='ResultSave'
// The camera file the photograph was assembled into is the master.
const QString& cameraMaster() { return bench::RealPhotographFile(); }

void BM_ResultSave(benchmark::State& state, const char* name)
{
    const std::vector<uint16_t>& src = bench::RealPhotographRGB48();
    if (src.empty() || cameraMaster().isEmpty()) {
        state.SkipWithError("no photograph");
        for (auto _ : state) {
        }
        return;
    }
    const QString path = benchDir().filePath(name);
    const auto busy = busyFor(state);
    double cpu = 0.0, mb = 0.0;
    SCpuMeter meter;
    for (auto _ : state) {
        const double cpu0 = SCpuMeter::cpuSeconds();
        benchmark::DoNotOptimize(ResultImageWriter::SaveImageFile(path, src.data(), 100, false, bench::kWidth,
                                                                  bench::kHeight, cameraMaster(), nullptr));
        cpu += SCpuMeter::cpuSeconds() - cpu0;
        // The photographer's save makes a new file: one written over the
        // file of the save before would make the system free that file's
        // pages within the save (about 0.02 CPU-s for the 144 MB TIFF file),
        // which the window's save does not pay.
        state.PauseTiming();
        mb = double(QFileInfo(path).size()) / 1e6;
        QFile::remove(path);
        state.ResumeTiming();
    }
    meter.report(state);
    state.counters["cpu_s"] = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["MB"] = mb;
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ResultSave, tif, "s.tif")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ResultSave, tiff, "s.tiff")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ResultSave, jpg, "s.jpg")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ResultSave, png, "s.png")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ResultSave, jp2, "s.jp2")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The JPEG writer alone on the camera picture's 16-bit pixels (quality 100,
// the bytes counted, not stored), on one thread and on four: the part of
// the JPEG result save that is the JPEG's own ("cpu_s" the process CPU
// time a file):
//   lumivex_bench --benchmark_filter='JpegWriter'
// Its cost follows the picture's detail: the camera picture codes to
// 14.5 MB, the window's full-size result of it to about 22 MB, which costs
// the writer at least a third more instructions (its count and Huffman
// coding half as much again, the transform the same). The window's own write is
// BM_SaveFullSize/jpg's write_cpu_ms.
void BM_JpegWriter(benchmark::State& state)
{
    const std::vector<uint16_t>& src = bench::RealPhotographRGB48();
    if (src.empty()) {
        state.SkipWithError("no photograph");
        for (auto _ : state) {
        }
        return;
    }
    JpegEncoder::SImage16 image;
    image.top = src.data();
    image.stride = 3 * std::ptrdiff_t(bench::kWidth);
    image.width = bench::kWidth;
    image.height = bench::kHeight;
    size_t bytes = 0;
    const double cpu0 = SCpuMeter::cpuSeconds();
    for (auto _ : state) {
        bytes = 0;
        const bool ok = JpegEncoder::WriteRgb16(image, QByteArray("\xFF\xD8", 2), 100, int(state.range(0)),
                                                [&](const char*, size_t size) {
                                                    bytes += size;
                                                    return true;
                                                });
        if (!ok)
            state.SkipWithError("not written");
    }
    state.counters["cpu_s"] =
        (SCpuMeter::cpuSeconds() - cpu0) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["MB"] = double(bytes) / 1e6;
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_JpegWriter)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// vips saving the same picture at the writer's file size: `operation` reads
// the writer's 16-bit TIFF of it (with an opaque alpha for the 8-bit TIFF,
// which the writer saves with one) and writes `name`, its options set so
// that the file is about the writer's on the camera picture: JPEG quality
// 100 with the chroma halved and optimised coding (14.5 MB), PNG zlib level
// 1 with every row filter tried (49.0 MB), JPEG 2000 at vips' quality 47
// (8.9 MB against the writer's 9.0 at 16:1). MB says how near it came.
void BM_ResultSaveVips(benchmark::State& state, const char* name, const char* operation)
{
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    const std::vector<uint16_t>& src = bench::RealPhotographRGB48();
    if (vips.isEmpty() || src.empty() || cameraMaster().isEmpty()) {
        state.SkipWithError("vips is not installed, or no photograph");
        for (auto _ : state) {
        }
        return;
    }
    static const QString input = [&src] {
        const QString file = benchDir().filePath(QStringLiteral("camera.tiff"));
        ResultImageWriter::SaveImageFile(file, src.data(), 100, false, bench::kWidth, bench::kHeight, cameraMaster(),
                                         nullptr);
        return file;
    }();
    const bool toEightBits = std::strcmp(operation, "colourspace") == 0;
    static const QString withAlpha = [&vips] {
        const QString file = benchDir().filePath(QStringLiteral("camera_alpha.tiff"));
        return QProcess::execute(vips, {QStringLiteral("bandjoin_const"), input, file, QStringLiteral("65535")}) == 0
                   ? file
                   : QString();
    }();
    QStringList arguments{QString::fromLatin1(operation), toEightBits ? withAlpha : input, benchDir().filePath(name)};
    if (toEightBits)
        arguments << QStringLiteral("srgb");
    const QString output = benchDir().filePath(QString::fromLatin1(name).section(QLatin1Char('['), 0, 0));
    bool ok = !arguments[1].isEmpty();
    const auto busy = busyFor(state);
    double childCpu = 0.0, mb = 0.0;
    for (auto _ : state) {
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        ok = QProcess::execute(vips, arguments) == 0 && ok;
        getrusage(RUSAGE_CHILDREN, &after);
        auto seconds = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
        };
        childCpu += seconds(after) - seconds(before);
        // A new file each time, as BM_ResultSave's.
        state.PauseTiming();
        mb = double(QFileInfo(output).size()) / 1e6;
        QFile::remove(output);
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("vips failed");
    state.counters["cpu_s"] = childCpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["MB"] = mb;
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK_CAPTURE(BM_ResultSaveVips, tif, "vs8.tif", "colourspace")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ResultSaveVips, tiff, "vs.tif", "copy")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ResultSaveVips, jpg, "vs.jpg[Q=100,optimize-coding,subsample-mode=on]", "copy")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ResultSaveVips, png, "vs.png[compression=1,filter=all]", "copy")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ResultSaveVips, jp2, "vs.jp2[Q=47]", "copy")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
