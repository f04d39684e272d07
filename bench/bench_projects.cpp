// Projects and undo points: the pictures of an undo point from the
// 24-megapixel result (against the banded copy), the all-or-nothing project
// save against a plain one of the same data, the timeline's title and
// clean-up arithmetic over 50 points, and on the program's road (below) the
// undo point, the restore, the project save and re-save and the picture's
// data files, old road against today's.

#include "benchutil.h"
#include "busymachine.h"
#include "programroad.h"
#include "tests/ui/quietundohost.h"

#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/projectfiles.h"
#include "document/packedbuffer.h"
#include "engine/core/precoding.h"
#include "platform/safesave.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// ---- undo points, restores and project saves on the program's road ---------------------
//
// The program as main starts it (bench/programroad.h: the options, the engine
// through the start-up's own InitEngine, so compression level 1 and buffer
// compression on; the main window with every dock of the program's factory)
// with the real camera photograph scaled to 24 megapixels opened as a
// dropped JPEG, and a factory preset clicked. Each iteration runs the old
// road and today's side by side (PackedBuffer::UseOldRoad: the
// picture pre-coded as a whole copy, read back whole, every data file packed
// anew, the old ones copied for a project save; for a restore also the
// window grabbed for its still), so the counters give
// before and after in one run:
//   <step>_ms      wall time of the step (the mean of the iterations)
//   <step>_cpu_s   the process's CPU seconds in it (every thread)
//   <step>_MiB     bytes the process wrote in it (write and sendfile calls)
//   *_over_old     today's time over the old road's (below 1: faster)
//   loadavg        the one-minute load average at the end
// Arg busy: busy loops beside it (0 quiet, 10 a load of about 10). Run with
// taskset -c 0-3 for the figures of a 4-core machine.

namespace {

struct SStep {
    double wall = 0.0, cpu = 0.0, written = 0.0;
};

double bytesWritten()
{
    std::ifstream f("/proc/self/io");
    std::string key;
    double value = 0.0;
    while (f >> key >> value)
        if (key == "wchar:")
            return value;
    return 0.0;
}

// Runs one step and adds its wall time, CPU time and bytes written.
template <typename Fn> void timeStep(SStep& step, Fn&& fn)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = bench::processUsage().cpu;
    const double written = bytesWritten();
    fn();
    step.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    step.cpu += bench::processUsage().cpu - cpu;
    step.written += bytesWritten() - written;
}

void report(benchmark::State& state, const std::vector<std::pair<std::string, const SStep*>>& steps)
{
    const double n = double(std::max<int64_t>(1, state.iterations()));
    for (const auto& [name, step] : steps) {
        state.counters[name + "_ms"] = 1e3 * step->wall / n;
        state.counters[name + "_cpu_s"] = step->cpu / n;
        state.counters[name + "_MiB"] = step->written / n / 1048576.0;
    }
    state.counters["loadavg"] = bench::loadAverage();
}

// The road's switches for the lifetime of the object; today's road after it.
struct SOldRoad {
    explicit SOldRoad(bool old) { PackedBuffer::UseOldRoad(old); }
    ~SOldRoad() { PackedBuffer::UseOldRoad(false); }
};

// The program with the photograph open and a preset clicked; null (and the
// benchmark skipped) where the photograph is missing.
std::unique_ptr<bench::CProgramRoad> startWithPhotograph(benchmark::State& state)
{
    auto road = std::make_unique<bench::CProgramRoad>();
    if (!road->OpenRealPhotograph() || !road->ClickPreset(1)) {
        state.SkipWithError("the photograph did not open");
        return nullptr;
    }
    return road;
}

std::unique_ptr<bench::CBusyMachine> busyMachine(const benchmark::State& state)
{
    return state.range(0) > 0 ? std::make_unique<bench::CBusyMachine>(int(state.range(0))) : nullptr;
}

// The document's picture and weight map, hashed (to tell two restores apart).
QByteArray pictureHash(HDRMainWindow& window)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!window.m_pExposureSeries || window.m_pExposureSeries->m_vExposures.isEmpty())
        return QByteArray();
    const CExposure* e = window.m_pExposureSeries->m_vExposures.first();
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(e->m_pusBuffer), qsizetype(e->PixelCount() * 6)));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(e->m_psMWeightBuffer), qsizetype(e->PixelCount() * 2)));
    return hash.result();
}

// Ctrl+U three times an iteration, each after a preset click: on the old
// road (old), on today's with the picture changed since the last point
// (changed: its data files are packed anew, as after an edit of the
// picture), and on today's with only the preset changed since (preset: the
// picture's files are the last point's).
void BM_UndoPointWhole(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    SStep old, changed, preset;
    for (auto _ : state) {
        state.PauseTiming();
        window.clearUndo();
        window.setUndoLevel(-1);
        road->ClickPreset(2);
        state.ResumeTiming();
        {
            SOldRoad oldRoad(true);
            timeStep(old, [&] { window.SaveUndo(); });
        }
        state.PauseTiming();
        road->ClickPreset(1);
        PackedBuffer::ForgetKeptFiles();
        state.ResumeTiming();
        timeStep(changed, [&] { window.SaveUndo(); });
        state.PauseTiming();
        road->ClickPreset(2);
        state.ResumeTiming();
        timeStep(preset, [&] { window.SaveUndo(); });
    }
    if (window.m_iUndoLevel != 2)
        state.SkipWithError("an undo point failed");
    report(state, {{"old", &old}, {"changed", &changed}, {"preset", &preset}});
    state.counters["changed_over_old"] = changed.wall / old.wall;
    state.counters["preset_over_old"] = preset.wall / old.wall;
}
BENCHMARK(BM_UndoPointWhole)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The packing of the data files as it was before whole pieces of zeros were
// shared, pieces written while later ones pack, the fingerprint made in the
// pack's tasks and the byte planes gathered many pixels at a time; their
// reading as it was before pieces of zeros were known.
struct SEarlierPacking {
    explicit SEarlierPacking(bool earlier)
    {
        PackedBuffer::UseEarlierPacking(earlier);
        MP_SetScalarPlanesParts(earlier);
    }
    ~SEarlierPacking()
    {
        PackedBuffer::UseEarlierPacking(false);
        MP_SetScalarPlanesParts(false);
    }
};

// The first undo point of a session: nothing kept yet, and the weight map
// of the photograph as it is before anyone paints it, memory never written
// (given back to the system before each point; it holds zeros). The old
// road reads it to pack it (old), the packing before the last changes
// (before: see SEarlierPacking) and today's (now) tell it zero without
// touching it.
void BM_UndoPointFirst(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    CExposure* e = window.m_pExposureSeries && !window.m_pExposureSeries->m_vExposures.isEmpty()
                       ? window.m_pExposureSeries->m_vExposures.first()
                       : nullptr;
    const size_t bytes = e ? e->PixelCount() * 2 : 0;
    const char* weights = e ? reinterpret_cast<const char*>(e->m_psMWeightBuffer) : nullptr;
    if (!weights || std::any_of(weights, weights + bytes, [](char c) { return c != 0; })) {
        state.SkipWithError("the photograph's weight map is not zero");
        return;
    }
    const auto untouched = [&] {
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(weights) + page - 1) / page * page;
        const uintptr_t to = (reinterpret_cast<uintptr_t>(weights) + bytes) / page * page;
        if (to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        PackedBuffer::ForgetKeptFiles();
    };
    const auto busy = busyMachine(state);
    SStep old, before, now;
    for (auto _ : state) {
        state.PauseTiming();
        window.clearUndo();
        window.setUndoLevel(-1);
        untouched();
        state.ResumeTiming();
        {
            SOldRoad oldRoad(true);
            timeStep(old, [&] { window.SaveUndo(); });
        }
        state.PauseTiming();
        untouched();
        state.ResumeTiming();
        {
            SEarlierPacking earlier(true);
            timeStep(before, [&] { window.SaveUndo(); });
        }
        state.PauseTiming();
        untouched();
        state.ResumeTiming();
        timeStep(now, [&] { window.SaveUndo(); });
    }
    if (window.m_iUndoLevel != 2)
        state.SkipWithError("an undo point failed");
    report(state, {{"old", &old}, {"before", &before}, {"now", &now}});
    state.counters["now_over_old"] = now.wall / old.wall;
    state.counters["now_over_before"] = now.wall / before.wall;
}
BENCHMARK(BM_UndoPointFirst)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ctrl+U after Ctrl+Z with nothing changed between: the restored point goes
// with its folder, and with it the last name of the data files its picture
// was read from. Today's road copies them from the files still held (now);
// the road before packed the picture anew, as when nothing is kept
// (repacked: the kept files forgotten first). Both points must read back to
// the restored picture.
void BM_UndoPointAfterRestore(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    SStep repacked, now;
    bool same = true;
    for (auto _ : state) {
        state.PauseTiming();
        window.clearUndo();
        window.setUndoLevel(-1);
        window.SaveUndo();
        window.getUndo();
        const QByteArray restored = pictureHash(window);
        PackedBuffer::ForgetKeptFiles();
        state.ResumeTiming();
        timeStep(repacked, [&] { window.SaveUndo(); });
        state.PauseTiming();
        window.getUndo();
        same = same && pictureHash(window) == restored;
        state.ResumeTiming();
        timeStep(now, [&] { window.SaveUndo(); });
        state.PauseTiming();
        window.getUndo();
        same = same && pictureHash(window) == restored;
        state.ResumeTiming();
    }
    if (!same)
        state.SkipWithError("a point gave another picture");
    report(state, {{"repacked", &repacked}, {"now", &now}});
    state.counters["now_over_repacked"] = now.wall / repacked.wall;
}
BENCHMARK(BM_UndoPointAfterRestore)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The window's events until the presets dock has made every thumbnail it
// is missing (the window is ready again), ten seconds at most.
void untilThumbnailsMade(HDRMainWindow& window)
{
    auto* dock = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    QElapsedTimer total;
    total.start();
    while (dock && dock->m_PreviewTimer.isActive() && total.elapsed() < 10000) {
        if (!QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
            QThread::msleep(1);
    }
}

// The program with the photograph open, a preset clicked and an undo point
// set, whose picture's hash goes to saved; null as startWithPhotograph.
std::unique_ptr<bench::CProgramRoad> startWithUndoPoint(benchmark::State& state, QByteArray& saved)
{
    auto road = startWithPhotograph(state);
    if (road) {
        road->Window().SaveUndo();
        saved = pictureHash(road->Window());
    }
    return road;
}

// The first Ctrl+Z of a session: in every iteration the program brought up
// with the photograph twice, an undo point set and restored, on the old road
// and today's; both must give the picture saved. "old" and "now" time the
// restore until the picture is back (the window's first still among it).
void BM_FirstRestore(benchmark::State& state)
{
    const auto busy = busyMachine(state);
    SStep old, now;
    bool same = true;
    for (auto _ : state) {
        for (const bool oldRoad : {true, false}) {
            state.PauseTiming();
            QByteArray saved;
            auto road = startWithUndoPoint(state, saved);
            if (!road)
                return;
            HDRMainWindow& window = road->Window();
            state.ResumeTiming();
            {
                SOldRoad switched(oldRoad);
                timeStep(oldRoad ? old : now, [&] { window.RestoreTimeline(0); });
            }
            state.PauseTiming();
            same = same && pictureHash(window) == saved;
            road.reset();
            state.ResumeTiming();
        }
    }
    if (!same)
        state.SkipWithError("a restore gave another picture");
    report(state, {{"old", &old}, {"now", &now}});
    state.counters["now_over_old"] = now.wall / old.wall;
}
BENCHMARK(BM_FirstRestore)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ctrl+Z: the last undo point opened again, on the old road and today's in
// every iteration; both must give the same picture and weights. "old" and
// "now" time the restore until the picture is back, "old_ready" and
// "now_ready" on until the presets' thumbnails are there again.
void BM_RestoreTimeline(benchmark::State& state)
{
    QByteArray saved;
    auto road = startWithUndoPoint(state, saved);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    SStep old, now, oldThumbnails, nowThumbnails;
    bool same = true;
    for (auto _ : state) {
        {
            SOldRoad oldRoad(true);
            timeStep(old, [&] { window.RestoreTimeline(0); });
            timeStep(oldThumbnails, [&] { untilThumbnailsMade(window); });
        }
        state.PauseTiming();
        same = same && pictureHash(window) == saved;
        state.ResumeTiming();
        timeStep(now, [&] { window.RestoreTimeline(0); });
        timeStep(nowThumbnails, [&] { untilThumbnailsMade(window); });
        state.PauseTiming();
        same = same && pictureHash(window) == saved;
        state.ResumeTiming();
    }
    if (!same)
        state.SkipWithError("a restore gave another picture");
    const auto ready = [](const SStep& a, const SStep& b) {
        return SStep{a.wall + b.wall, a.cpu + b.cpu, a.written + b.written};
    };
    const SStep oldReady = ready(old, oldThumbnails), nowReady = ready(now, nowThumbnails);
    report(state, {{"old", &old}, {"now", &now}, {"old_ready", &oldReady}, {"now_ready", &nowReady}});
    state.counters["now_over_old"] = now.wall / old.wall;
    state.counters["ready_now_over_old"] = nowReady.wall / oldReady.wall;
}
BENCHMARK(BM_RestoreTimeline)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The bytes a data file inflates to.
QByteArray unpacked(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? qUncompress(f.readAll()) : QByteArray();
}

// "Projekt speichern unter..." into a new file, then the preset changed and
// the project saved again, on the old road and on today's in every
// iteration. The data files of the two roads must inflate to the same bytes.
void BM_ProjectSave(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    QString target;
    window.m_ProjectDialogHook = [&target](bool) { return target; };
    const auto busy = busyMachine(state);
    SStep newOld, newNow, resaveOld, resaveNow;
    int n = 0;
    bool saved = true;
    QString oldPath, nowPath;
    for (auto _ : state) {
        state.PauseTiming();
        oldPath = road->Path(QStringLiteral("old%1.lumivexProject").arg(n));
        nowPath = road->Path(QStringLiteral("now%1.lumivexProject").arg(n));
        ++n;
        target = oldPath;
        state.ResumeTiming();
        {
            SOldRoad oldRoad(true);
            timeStep(newOld, [&] { saved = window.saveProjectAs() && saved; });
            state.PauseTiming();
            road->ClickPreset(2);
            state.ResumeTiming();
            timeStep(resaveOld, [&] { saved = window.saveProjectFile() && saved; });
        }
        state.PauseTiming();
        road->ClickPreset(1);
        PackedBuffer::ForgetKeptFiles(); // a picture changed since it was opened
        target = nowPath;
        state.ResumeTiming();
        timeStep(newNow, [&] { saved = window.saveProjectAs() && saved; });
        state.PauseTiming();
        road->ClickPreset(2);
        state.ResumeTiming();
        timeStep(resaveNow, [&] { saved = window.saveProjectFile() && saved; });
    }
    const PF::SNames oldNames = PF::Names(oldPath), nowNames = PF::Names(nowPath);
    for (const char* file : {"/CMap0000.dat", "/MWMap0000.dat"}) {
        const QByteArray a = unpacked(oldNames.dataFolder + QLatin1String(file));
        saved = saved && !a.isEmpty() && a == unpacked(nowNames.dataFolder + QLatin1String(file));
    }
    if (!saved)
        state.SkipWithError("a save failed or the roads' data files differ");
    report(state, {{"new_old", &newOld}, {"new_now", &newNow}, {"resave_old", &resaveOld}, {"resave_now", &resaveNow}});
    state.counters["new_now_over_old"] = newNow.wall / newOld.wall;
    state.counters["resave_now_over_old"] = resaveNow.wall / resaveOld.wall;
}
BENCHMARK(BM_ProjectSave)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The series' data files alone (the undo point's and project save's job 15
// and the restore's job 16) of the photograph as the program holds it, on
// the engine as the program starts it: the old road, today's with the
// picture packed anew, and today's with the picture unchanged since its
// files were read (taken over). Both roads read back to the same picture.
void BM_DataFileRoads(benchmark::State& state)
{
    bench::CProgramRoad road;
    const std::vector<uint16_t>& photo = bench::RealPhotographRGB48();
    if (photo.empty()) {
        state.SkipWithError("the photograph is missing");
        return;
    }
    auto exposure = [] {
        auto e = std::make_unique<CExposure>();
        e->m_uiWidth = bench::kWidth;
        e->m_uiHeight = bench::kHeight;
        e->m_uiPreviewWidth = bench::kPreviewWidth;
        e->m_uiPreviewHeight = bench::kPreviewHeight;
        return e->CreateBuffer() ? std::move(e) : nullptr;
    };
    const auto e = exposure(), back = exposure();
    if (!e || !back) {
        state.SkipWithError("no memory");
        return;
    }
    std::memcpy(e->m_pusBuffer, photo.data(), photo.size() * 2);
    const size_t n = e->PixelCount();
    for (size_t i = 0; i < n; ++i) // a brushed weight map: mostly flat, a soft stroke
        e->m_psMWeightBuffer[i] = short((i / 6000) % 4000 < 300 ? (i % 6000) / 8 : 0);
    const int mode = PF::kSaveMode;
    const std::array<QString, 3> folders = {road.Path(QStringLiteral("old")), road.Path(QStringLiteral("now")),
                                            road.Path(QStringLiteral("taken"))};
    for (const QString& folder : folders)
        QDir().mkpath(folder);
    auto image = [](const QString& folder) { return folder + QStringLiteral("/CMap0000.dat"); };
    auto weights = [](const QString& folder) { return folder + QStringLiteral("/MWMap0000.dat"); };
    auto same = [&] {
        return std::memcmp(back->m_pusBuffer, e->m_pusBuffer, n * 6) == 0 &&
               std::memcmp(back->m_psMWeightBuffer, e->m_psMWeightBuffer, n * 2) == 0;
    };
    const auto busy = busyMachine(state);
    SStep saveOld, saveNow, saveTaken, readOld, readNow;
    bool good = true;
    for (auto _ : state) {
        {
            SOldRoad oldRoad(true);
            timeStep(saveOld, [&] { good = CExposureSeries::SaveExposureData(*e, image(folders[0]), weights(folders[0]), mode) == 0 && good; });
            timeStep(readOld, [&] { good = CExposureSeries::LoadExposureData(*back, image(folders[0]), weights(folders[0]), mode) == 0 && good; });
        }
        good = good && same();
        PackedBuffer::ForgetKeptFiles();
        timeStep(saveNow, [&] { good = CExposureSeries::SaveExposureData(*e, image(folders[1]), weights(folders[1]), mode) == 0 && good; });
        timeStep(readNow, [&] { good = CExposureSeries::LoadExposureData(*back, image(folders[1]), weights(folders[1]), mode) == 0 && good; });
        good = good && same();
        timeStep(saveTaken, [&] { good = CExposureSeries::SaveExposureData(*e, image(folders[2]), weights(folders[2]), mode) == 0 && good; });
    }
    for (const QString& file : {image(folders[0]), weights(folders[0])}) {
        const QString other = QString(file).replace(folders[0], folders[1]);
        good = good && unpacked(file) == unpacked(other) && !unpacked(other).isEmpty();
    }
    if (!good)
        state.SkipWithError("the roads disagree");
    report(state, {{"save_old", &saveOld}, {"save_now", &saveNow}, {"save_taken", &saveTaken},
                   {"restore_old", &readOld}, {"restore_now", &readNow}});
    state.counters["save_now_over_old"] = saveNow.wall / saveOld.wall;
    state.counters["save_taken_over_old"] = saveTaken.wall / saveOld.wall;
    state.counters["restore_now_over_old"] = readNow.wall / readOld.wall;
}
BENCHMARK(BM_DataFileRoads)->ArgName("busy")->Arg(0)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the work around the data files: syncs, the preview picture, the options ----------------
//
// The program's road as above, timed on the road before this change
// (lumivex::platform::UseEarlierRoad: the preview picture written by the
// result writer before the save, every folder flushed after each file put
// into it, files flushed twice, the project's settings written again while
// the progress window handles its events, and the options loading their
// translators and writing language.ini whenever a project closes) and on
// today's, in each iteration; "earlier" and "now", and now_over_earlier.

struct SEarlierRoad {
    explicit SEarlierRoad(bool earlier) { lumivex::platform::UseEarlierRoad(earlier); }
    ~SEarlierRoad() { lumivex::platform::UseEarlierRoad(false); }
};

// Every change of the data files' road at once: the packing's and the
// reading's (SEarlierPacking) and the work around them (SEarlierRoad).
struct SEarlierDataRoads {
    explicit SEarlierDataRoads(bool earlier) : packing(earlier), road(earlier) {}
    SEarlierPacking packing;
    SEarlierRoad road;
};

// A weight map nobody painted, as after the photograph opened: its memory
// given back to the system, and no data file kept.
void asFirstPointOfSession(HDRMainWindow& window)
{
    window.clearUndo();
    window.setUndoLevel(-1);
    CExposure* e = window.m_pExposureSeries && !window.m_pExposureSeries->m_vExposures.isEmpty()
                       ? window.m_pExposureSeries->m_vExposures.first()
                       : nullptr;
    if (e && e->m_psMWeightBuffer) {
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        const uintptr_t start = reinterpret_cast<uintptr_t>(e->m_psMWeightBuffer);
        const uintptr_t from = (start + page - 1) / page * page;
        const uintptr_t to = (start + e->PixelCount() * 2) / page * page;
        if (to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
    PackedBuffer::ForgetKeptFiles();
}

// The events the step left for the window to handle now (a language
// change posted to every widget among them), not its later timers.
void handlePosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Each iteration: `prepare` (untimed), then `step` timed on the road before
// and on today's; false from either fails the benchmark with `failure`.
template <typename Switch = SEarlierRoad, typename Prepare, typename Step>
void timeBothRoads(benchmark::State& state, const char* failure, Prepare&& prepare, Step&& step)
{
    SStep earlier, now;
    bool good = true;
    for (auto _ : state) {
        for (const bool before : {true, false}) {
            state.PauseTiming();
            good = prepare() && good;
            state.ResumeTiming();
            Switch switched(before);
            timeStep(before ? earlier : now, [&] { good = step() && good; });
        }
    }
    good = prepare() && good; // (the last step's check; the loop's timing has ended)
    if (!good) {
        state.SkipWithError(failure);
        return;
    }
    report(state, {{"earlier", &earlier}, {"now", &now}});
    state.counters["now_over_earlier"] = now.wall / earlier.wall;
}

// Ctrl+U, the first undo point of a session (the picture packed), on the
// road before Switch's changes and on today's.
template <typename Switch> void undoPointFirstOnBothRoads(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    timeBothRoads<Switch>(
        state, "an undo point failed", [&] { return asFirstPointOfSession(window), true; },
        [&] { return window.SaveUndo(); });
}

// Ctrl+U after a preset click: the picture's files are the last point's.
void BM_UndoPointLaterAroundTheData(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    window.clearUndo();
    window.setUndoLevel(-1);
    const bool first = window.SaveUndo();
    int preset = 1;
    timeBothRoads(
        state, "an undo point failed", [&] { return road->ClickPreset(preset = 3 - preset) && first; },
        [&] { return window.SaveUndo(); });
}
BENCHMARK(BM_UndoPointLaterAroundTheData)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Ctrl+Z: the last undo point opened again (the project closed, its point
// opened), until the picture is back; both roads give the picture saved.
template <typename Switch> void restoreOnBothRoads(benchmark::State& state)
{
    QByteArray saved;
    auto road = startWithUndoPoint(state, saved);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    timeBothRoads<Switch>(
        state, "a restore gave another picture", [&] { return pictureHash(window) == saved; },
        [&] {
            window.RestoreTimeline(0);
            handlePosted();
            return true;
        });
}

// The first undo point and the restore, each timed against two earlier roads:
// the road before the changes around the data files (BM_<step>AroundTheData)
// and the road before every change to the data files (BM_<step>EveryChange).
const bool kEarlierRoadsRegistered = [] {
    using Step = void (*)(benchmark::State&);
    const std::tuple<const char*, Step, Step> steps[] = {
        {"UndoPointFirst", undoPointFirstOnBothRoads<SEarlierRoad>, undoPointFirstOnBothRoads<SEarlierDataRoads>},
        {"Restore", restoreOnBothRoads<SEarlierRoad>, restoreOnBothRoads<SEarlierDataRoads>}};
    for (const auto& [step, aroundTheData, everyChange] : steps)
        for (const auto& [name, run] : {std::pair{"AroundTheData", aroundTheData}, std::pair{"EveryChange", everyChange}})
            benchmark::RegisterBenchmark((std::string("BM_") + step + name).c_str(), run)
                ->ArgName("busy")
                ->Arg(0)
                ->Arg(10)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(5);
    return true;
}();

// Closing the photograph ("Startseite" without a save question, as for a
// photographer who switched it off), until the window has handled what that
// posted.
void BM_ProjectCloseAroundTheData(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    const int ask = MP_UI_GetAskForSaveProjectMode();
    MP_UI_SetAskForSaveProjectMode(0);
    timeBothRoads(
        state, "the photograph did not open or close",
        [&] {
            const bool open = window.m_pExposureSeries || road->OpenRealPhotograph();
            bench::CProgramRoad::Settle();
            return open;
        },
        [&] {
            const bool closed = window.newProject() && !window.m_pExposureSeries;
            handlePosted();
            return closed;
        });
    MP_UI_SetAskForSaveProjectMode(ask);
}
BENCHMARK(BM_ProjectCloseAroundTheData)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace


// ---- the first undo point after idle time, and the re-save after a point ----------------
//
// Before and after come from two builds run alternately (this file compiles
// against both), not from a switch: the counters are
//   <step>_ms / <step>_cpu_s / <step>_MiB   as above
// Arg busy: busy loops beside it. Run with taskset -c 0-3.

namespace {

// The window's events for ms milliseconds (the program idle meanwhile).
void idleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        if (!QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
            QThread::msleep(2);
}

} // namespace

// Ctrl+U of a session that has just begun: the photograph opened, a preset
// clicked, five seconds of idle time (where the picture's data file is packed
// ahead), then the first undo point; a fresh program each iteration.
void BM_FirstUndoPointAfterIdle(benchmark::State& state)
{
    const auto busy = busyMachine(state);
    SStep first;
    for (auto _ : state) {
        state.PauseTiming();
        PackedBuffer::ForgetKeptFiles();
        auto road = startWithPhotograph(state);
        if (!road)
            return;
        idleFor(5000);
        state.ResumeTiming();
        timeStep(first, [&] { road->Window().SaveUndo(); });
        state.PauseTiming();
        if (road->Window().m_iUndoLevel != 0)
            state.SkipWithError("the undo point failed");
        road.reset();
        state.ResumeTiming();
    }
    report(state, {{"first", &first}});
}
BENCHMARK(BM_FirstUndoPointAfterIdle)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ctrl+U, then Ctrl+S on a saved project: a preset clicked, an undo point
// set, and the project saved again (timed).
void BM_ResaveAfterUndoPoint(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const QString target = road->Path(QStringLiteral("resaved.lumivexProject"));
    window.m_ProjectDialogHook = [&target](bool) { return target; };
    bool saved = window.saveProjectAs();
    const auto busy = busyMachine(state);
    SStep resave;
    int click = 0;
    for (auto _ : state) {
        state.PauseTiming();
        road->ClickPreset(1 + (++click % 2));
        window.SaveUndo();
        state.ResumeTiming();
        timeStep(resave, [&] { saved = window.saveProjectFile() && saved; });
    }
    if (!saved)
        state.SkipWithError("a save failed");
    report(state, {{"resave", &resave}});
}
BENCHMARK(BM_ResaveAfterUndoPoint)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
