// Projects and undo points: the pictures of an undo point from the
// 24-megapixel result (against the banded copy), the all-or-nothing project
// save against a plain one of the same data, the picture's data file as an
// undo point or project save writes and reads it (one thread against every
// thread, quiet and busy), and the timeline's title and clean-up arithmetic
// over 50 points.

#include "benchutil.h"
#include "busymachine.h"
#include "tests/ui/quietundohost.h"

#include "document/series/exposureseries.h"
#include "document/files/projectfiles.h"
#include "document/packedbuffer.h"
#include "engine/core/conversions.h"
#include "engine/core/precoding.h"
#include "document/postprocessing/postprocessing.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/options.h"
#include "ui/toolkit/modalhook.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace PF = ProjectFiles;

namespace {

void BM_UndoPictures(benchmark::State& state)
{
    const auto& src = bench::testPicture();
    for (auto _ : state) {
        PF::SUndoPictures pictures;
        PF::MakeUndoPictures(src.data(), bench::kWidth, bench::kHeight, 480, 360, 0x202020u, pictures);
        benchmark::DoNotOptimize(pictures.thumbnail.get());
    }
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_UndoPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

// A participant writing the 24-megapixel picture as one data file.
bool writePicture(const QString& folder)
{
    const auto& src = bench::testPicture();
    QSaveFile file(folder + QStringLiteral("/CMap0000.dat"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(reinterpret_cast<const char*>(src.data()), qint64(src.size() * sizeof(uint16_t)));
    return file.commit();
}

// The project saved over an existing one: the participants' copies of the old
// data files, the staged data folder, the commit record, the renames.
void BM_ProjectSaveAllOrNothing(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.lumivexProject"));
    PF::SSaveRequest request;
    request.projectPath = path;
    request.participants = [](QSettings& settings, const QString& folder) {
        settings.setValue(QStringLiteral("ExposureSeries/Size"), 1);
        return writePicture(folder);
    };
    PF::SaveProject(request);
    for (auto _ : state)
        benchmark::DoNotOptimize(PF::SaveProject(request));
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_ProjectSaveAllOrNothing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same data written straight into place.
void BM_ProjectSavePlain(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.lumivexProject"));
    const QString data = dir.filePath(QStringLiteral("p.lumivexdata"));
    QDir().mkpath(data);
    for (auto _ : state) {
        QSettings settings(path, QSettings::IniFormat);
        settings.clear();
        settings.setValue(QStringLiteral("Version"), 300);
        settings.setValue(QStringLiteral("ExposureSeries/Size"), 1);
        benchmark::DoNotOptimize(writePicture(data));
        settings.sync();
    }
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_ProjectSavePlain)->Unit(benchmark::kMillisecond)->UseRealTime();


// Title and clean-up amount over 50 points of a few files each.
void BM_TimelineTitleAndAmount50(benchmark::State& state)
{
    QTemporaryDir dir;
    CQuietUndoHost host(dir.path());
    HDRTimelineDockWidget dock(QStringLiteral("Timeline Window"), nullptr);
    dock.SetUndoHost(&host);
    std::vector<uint16_t> thumb(size_t(PF::kThumbBytes / 2), 0x4000);
    for (int i = 0; i < 50; ++i) {
        const QString folder = PF::UndoFolder(host.root, i);
        QDir().mkpath(folder + QStringLiteral("/undo.lumivexdata"));
        for (const char* name : {"/undo.dat", "/undo.jpg", "/datetime.ini", "/undo.lumivexProject",
                                 "/undo.lumivexdata/CMap0000.dat", "/undo.lumivexdata/MWMap0000.dat"}) {
            QFile f(folder + QLatin1String(name));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        host.level = i;
        dock.AddItem(thumb.data(), PF::kThumbWidth, PF::kThumbHeight, i, QStringLiteral("point"), false);
    }
    for (auto _ : state) {
        dock.SetTitle();
        benchmark::DoNotOptimize(dock.GetAutoDeleteAmount(20, 1.0));
    }
}
BENCHMARK(BM_TimelineTitleAndAmount50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// ---- a whole undo point of the 24-megapixel photograph --------------------------------

namespace {

// The main window with the test picture opened (from a 16-bit TIFF) and a
// preset applied, in a private home folder.
struct SWindowFixture {
    QTemporaryDir home;
    QByteArray oldHome = qgetenv("HOME");
    std::unique_ptr<HDRMainWindow> window;
    CPostProcessing chain;
    struct Tile : IPresetTile {
        QSize LabelSize() const override { return QSize(40, 30); }
        void ShowThumbnail(const CPostProcessingResult&) override {}
        void SetCalculated(bool) override {}
        void EnableModifiedButtons() override {}
    } tile;

    SWindowFixture()
    {
        qputenv("HOME", home.path().toLocal8Bit());
        const auto& src = bench::testPicture();
        FIBITMAP* b = FreeImage_AllocateT(FIT_RGB16, bench::kWidth, bench::kHeight);
        for (int y = 0; y < bench::kHeight; ++y)
            std::memcpy(FreeImage_GetScanLine(b, y), src.data() + size_t(bench::kHeight - 1 - y) * bench::kWidth * 3,
                        size_t(bench::kWidth) * 6);
        const QString photo = home.filePath(QStringLiteral("photo.tif"));
        FreeImage_Save(FIF_TIFF, b, QFile::encodeName(photo).constData(), TIFF_NONE);
        FreeImage_Unload(b);
        COptions::getInstance()->m_bPreviewMode = false;
        window = std::make_unique<HDRMainWindow>(0, QString(), nullptr);
        _gui::SetModalHook([](QWidget*) { return 0; });
        window->InterpretReceivedMessage(photo);
        if (window->m_pExposureSeries)
            window->updatePostProcessing(&chain, &tile);
    }
    ~SWindowFixture()
    {
        window->clearUndo();
        window.reset();
        _gui::SetModalHook(nullptr);
        qputenv("HOME", oldHome);
    }
};

void BM_UndoPointWhole(benchmark::State& state)
{
    SWindowFixture f;
    if (!f.window->m_pExposureSeries) {
        state.SkipWithError("the photograph did not open");
        return;
    }
    std::unique_ptr<bench::CBusyMachine> busy; // Arg: busy loops beside it (10: a load of about 10)
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    for (auto _ : state) {
        f.window->SaveUndo();
        state.PauseTiming();
        f.window->clearUndo();
        f.window->setUndoLevel(-1);
        state.ResumeTiming();
    }
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_UndoPointWhole)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The series' own project save under the switches an undo point uses.
void BM_UndoPointSeriesSaveOnly(benchmark::State& state)
{
    SWindowFixture f;
    if (!f.window->m_pExposureSeries) {
        state.SkipWithError("the photograph did not open");
        return;
    }
    const int compression = MP_UI_GetBufferCompressionMode();
    const int threads = MP_UI_GetUseMultithreadingMode();
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetUseMultithreadingMode(1);
    const QString folder = f.home.filePath(QStringLiteral("series"));
    QDir().mkpath(folder);
    for (auto _ : state) {
        QSettings settings(f.home.filePath(QStringLiteral("series.ini")), QSettings::IniFormat);
        benchmark::DoNotOptimize(f.window->m_pExposureSeries->SaveProject(settings, folder));
    }
    MP_UI_SetBufferCompressionMode(compression);
    MP_UI_SetUseMultithreadingMode(threads);
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_UndoPointSeriesSaveOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RestoreTimeline(benchmark::State& state)
{
    SWindowFixture f;
    if (!f.window->m_pExposureSeries) {
        state.SkipWithError("the photograph did not open");
        return;
    }
    std::unique_ptr<bench::CBusyMachine> busy; // Arg: busy loops beside it (10: a load of about 10)
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    f.window->SaveUndo();
    for (auto _ : state)
        f.window->RestoreTimeline(0);
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_RestoreTimeline)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


// A real camera photograph (960 x 640, from the shared photographs) scaled to
// 24 megapixels as a working picture; the synthetic test picture where the
// photographs are missing.
const std::vector<uint16_t>& photographPicture()
{
    static const std::vector<uint16_t> picture = [] {
        const QByteArray path =
            QFile::encodeName(QStringLiteral(LUMIVEX_PRESETS_DIR "/../../../shared/photos/camera_utf8_iptc.jpg"));
        FIBITMAP* small = FreeImage_Load(FIF_JPEG, path.constData(), JPEG_ACCURATE);
        FIBITMAP* big = small ? FreeImage_Rescale(small, bench::kWidth, bench::kHeight, FILTER_CATMULLROM) : nullptr;
        FIBITMAP* rgb = big ? FreeImage_ConvertTo24Bits(big) : nullptr;
        std::vector<uint16_t> out;
        if (rgb) {
            out.resize(size_t(bench::kWidth) * bench::kHeight * 3);
            MP_own_FreeImage_frombitmap(bench::kWidth, bench::kHeight, rgb, 0, out.data());
        }
        for (FIBITMAP* b : {small, big, rgb})
            if (b)
                FreeImage_Unload(b);
        return out.empty() ? bench::testPicture() : out;
    }();
    return picture;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The picture's data file of an undo point or project save, both roads in
// every iteration: as it was (a copy, the pre-coding and qCompress on the
// calling thread; read back by the plain inflate and decoded on the calling
// thread) and as the program writes it now (copy and pre-coding in bands,
// packed in pieces on every engine thread; unpacked through its index).
// Save mode 8, the engine's compression level. Arg: busy loops beside the
// benchmark (0: quiet; 10: a load of about 10). Counters: each road's
// milliseconds and new_over_old (below 1: faster), the load average at the end.
void BM_DataFileRoads(benchmark::State& state)
{
    const std::vector<uint16_t>& src = photographPicture();
    const int w = bench::kWidth, h = bench::kHeight;
    const size_t bytes = src.size() * sizeof(uint16_t);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("CMap0000.dat"));
    const int compression = MP_UI_GetBufferCompressionMode();
    MP_UI_SetBufferCompressionMode(1);
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    std::vector<uint16_t> back(src.size());
    double saveOld = 0, saveNew = 0, restoreOld = 0, restoreNew = 0;
    bool same = true;
    for (auto _ : state) {
        // As it was.
        auto t = std::chrono::steady_clock::now();
        {
            uint16_t* copy = static_cast<uint16_t*>(std::malloc(bytes));
            std::memcpy(copy, src.data(), bytes);
            MP_UI_ConvertToCompress(copy, w, h, 8);
            const QByteArray packed =
                qCompress(reinterpret_cast<const uchar*>(copy), qsizetype(bytes), MP_UI_GetCompressionLevel());
            std::free(copy);
            QSaveFile out(file);
            same = same && out.open(QIODevice::WriteOnly) && out.write(packed) == packed.size() && out.commit();
        }
        saveOld += msSince(t);
        QFile::remove(PackedBuffer::IndexPath(file));
        t = std::chrono::steady_clock::now();
        same = same && !CExposureSeries::LoadDataBuffer(reinterpret_cast<char*>(back.data()), unsigned(bytes), file);
        MP_UI_ConvertFromCompress(back.data(), w, h, 8);
        restoreOld += msSince(t);
        const std::vector<uint16_t> oldBack = back;

        // Now.
        t = std::chrono::steady_clock::now();
        {
            uint16_t* copy = static_cast<uint16_t*>(std::malloc(bytes));
            MP_MT_copyRows(src.data(), copy, size_t(w) * 6, h);
            MP_UI_ConvertToCompressInBands(copy, w, h, 8);
            same = same && !CExposureSeries::SaveDataBuffer(reinterpret_cast<const char*>(copy), unsigned(bytes), file);
            std::free(copy);
        }
        saveNew += msSince(t);
        t = std::chrono::steady_clock::now();
        same = same && !CExposureSeries::LoadDataBuffer(reinterpret_cast<char*>(back.data()), unsigned(bytes), file);
        MP_UI_ConvertFromCompressInBands(back.data(), w, h, 8);
        restoreNew += msSince(t);
        same = same && back == oldBack;
    }
    MP_UI_SetBufferCompressionMode(compression);
    if (!same)
        state.SkipWithError("the two roads disagree");
    const double n = double(state.iterations());
    state.counters["save_old_ms"] = saveOld / n;
    state.counters["save_new_ms"] = saveNew / n;
    state.counters["save_new_over_old"] = saveNew / saveOld;
    state.counters["restore_old_ms"] = restoreOld / n;
    state.counters["restore_new_ms"] = restoreNew / n;
    state.counters["restore_new_over_old"] = restoreNew / restoreOld;
    state.counters["loadavg"] = bench::loadAverage();
}
BENCHMARK(BM_DataFileRoads)->ArgName("busy")->Arg(0)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
