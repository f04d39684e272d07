// Projects and undo points: the pictures of an undo point from the
// 24-megapixel result (against the banded copy), the all-or-nothing project
// save against a plain one of the same data, the timeline's title and
// clean-up arithmetic over 50 points, and on the program's road (below) the
// undo point, the restore, the project save and re-save and the picture's
// data files. Before and after a change: bench/compare_commits.sh runs these
// from a build of the earlier commit and from today's, alternately.

#include "benchutil.h"
#include "busymachine.h"
#include "programroad.h"
#include "tests/ui/quietundohost.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/projectfiles.h"
#include "document/series/takeover.h"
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
// dropped JPEG, and a factory preset clicked. The counters:
//   <step>_ms      wall time of the step (the mean of the iterations)
//   <step>_cpu_s   the process's CPU seconds in it (every thread)
//   <step>_MiB     bytes the process wrote in it (write and sendfile calls)
//   <step>_read_MiB bytes the process read in it (read calls: a data file
//                  inflated shows here)
//   loadavg        the one-minute load average at the end
// Arg busy: busy loops beside it (0 quiet, 10 a load of about 10). Run with
// taskset -c 0-3 for the figures of a 4-core machine.

namespace {

struct SStep {
    double wall = 0.0, cpu = 0.0, written = 0.0, read = 0.0;
};

// The process's count of bytes under key ("wchar:", "rchar:").
double bytesCounted(const char* which)
{
    std::ifstream f("/proc/self/io");
    std::string key;
    double value = 0.0;
    while (f >> key >> value)
        if (key == which)
            return value;
    return 0.0;
}

double bytesWritten() { return bytesCounted("wchar:"); }
double bytesRead() { return bytesCounted("rchar:"); }

// Runs one step and adds its wall time, CPU time and bytes written.
template <typename Fn> void timeStep(SStep& step, Fn&& fn)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = bench::processUsage().cpu;
    const double written = bytesWritten();
    const double read = bytesRead();
    fn();
    step.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    step.cpu += bench::processUsage().cpu - cpu;
    step.written += bytesWritten() - written;
    step.read += bytesRead() - read;
}

void report(benchmark::State& state, const std::vector<std::pair<std::string, const SStep*>>& steps)
{
    const double n = double(std::max<int64_t>(1, state.iterations()));
    for (const auto& [name, step] : steps) {
        state.counters[name + "_ms"] = 1e3 * step->wall / n;
        state.counters[name + "_cpu_s"] = step->cpu / n;
        state.counters[name + "_MiB"] = step->written / n / 1048576.0;
        state.counters[name + "_read_MiB"] = step->read / n / 1048576.0;
    }
    state.counters["loadavg"] = bench::loadAverage();
}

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

// A weight map nobody painted, as after the photograph opened: its memory
// given back to the system (it reads as zeros), and no data file kept.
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
    TakeOver::ForgetKeptFiles();
}

// The document's part of a restore, beside the window's: the point's series
// read (from the start of its load to its picture and previews back: the
// data files read or taken over, the weight map, the previews made from the
// picture), told by the progress the load posts (category 10 opened at its
// start, its fraction 1 at its end). While one lives it sees the progress
// first and hands all of it on to the sink that was there.
class CDocumentPart : public IProgressSink {
public:
    explicit CDocumentPart(SStep& step) : m_Step(step), m_pNext(CDocumentProgress::SetSink(this)) {}
    ~CDocumentPart() override { CDocumentProgress::SetSink(m_pNext); }
    CDocumentPart(const CDocumentPart&) = delete;
    CDocumentPart& operator=(const CDocumentPart&) = delete;

    void OpenCategory(unsigned int category, bool lock) override
    {
        if (category == kLoad && !m_bIn) {
            m_bIn = true;
            m_Wall = std::chrono::steady_clock::now();
            m_dCpu = bench::processUsage().cpu;
            m_dRead = bytesCounted("rchar:");
        }
        if (m_pNext)
            m_pNext->OpenCategory(category, lock);
    }
    void SetTitle(const QString& title) override
    {
        if (m_pNext)
            m_pNext->SetTitle(title);
    }
    void AddMessage(unsigned int category, const QString& text, unsigned int type, float fraction) override
    {
        if (category == kLoad && fraction >= 1.0f && m_bIn) {
            m_bIn = false;
            m_Step.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Wall).count();
            m_Step.cpu += bench::processUsage().cpu - m_dCpu;
            m_Step.read += bytesCounted("rchar:") - m_dRead;
        }
        if (m_pNext)
            m_pNext->AddMessage(category, text, type, fraction);
    }
    void AddFraction(unsigned int category, float fraction) override
    {
        if (m_pNext)
            m_pNext->AddFraction(category, fraction);
    }

private:
    static constexpr unsigned int kLoad = 10; // the project's load
    SStep& m_Step;
    IProgressSink* const m_pNext;
    bool m_bIn = false;
    std::chrono::steady_clock::time_point m_Wall;
    double m_dCpu = 0.0, m_dRead = 0.0;
};

// The events the step left for the window to handle now (a language
// change posted to every widget among them), not its later timers.
void handlePosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Each iteration: `prepare` untimed, then `step` timed; false from either
// fails the benchmark with `failure`.
template <typename Prepare, typename Step>
void timeEach(benchmark::State& state, const char* failure, Prepare&& prepare, Step&& step,
              std::vector<std::pair<std::string, const SStep*>> parts = {})
{
    SStep now;
    bool good = true;
    for (auto _ : state) {
        state.PauseTiming();
        good = prepare() && good;
        state.ResumeTiming();
        timeStep(now, [&] { good = step() && good; });
    }
    good = prepare() && good; // (the last step's check; the loop's timing has ended)
    if (!good) {
        state.SkipWithError(failure);
        return;
    }
    parts.insert(parts.begin(), {"now", &now});
    report(state, parts);
}

// Ctrl+U twice an iteration, each after a preset click: with the picture
// changed since the last point (changed: its data files are packed anew, as
// after an edit of the picture), and with only the preset changed since
// (preset: the picture's files are the last point's).
void BM_UndoPointWhole(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    SStep changed, preset;
    for (auto _ : state) {
        state.PauseTiming();
        window.clearUndo();
        window.setUndoLevel(-1);
        road->ClickPreset(1);
        TakeOver::ForgetKeptFiles();
        state.ResumeTiming();
        timeStep(changed, [&] { window.SaveUndo(); });
        state.PauseTiming();
        road->ClickPreset(2);
        state.ResumeTiming();
        timeStep(preset, [&] { window.SaveUndo(); });
    }
    if (window.m_iUndoLevel != 1)
        state.SkipWithError("an undo point failed");
    report(state, {{"changed", &changed}, {"preset", &preset}});
}
BENCHMARK(BM_UndoPointWhole)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first undo point of a session: nothing kept yet, and the weight map
// of the photograph as it is before anyone paints it, memory never written
// (given back to the system before each point; it holds zeros).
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
    const auto busy = busyMachine(state);
    timeEach(
        state, "an undo point failed", [&] { return asFirstPointOfSession(window), true; },
        [&] { return window.SaveUndo(); });
}
BENCHMARK(BM_UndoPointFirst)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Ctrl+U after a preset click: the picture's files are the last point's.
void BM_UndoPointLater(benchmark::State& state)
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
    timeEach(
        state, "an undo point failed", [&] { return road->ClickPreset(preset = 3 - preset) && first; },
        [&] { return window.SaveUndo(); });
}
BENCHMARK(BM_UndoPointLater)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Ctrl+U after Ctrl+Z with nothing changed between: the restored point goes
// with its folder, and with it the last name of the data files its picture
// was read from. They are copied from the files still held (now); with the
// kept files forgotten first the picture is packed anew (repacked). Both
// points must read back to the restored picture.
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
        TakeOver::ForgetKeptFiles();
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

// Ctrl+Z in a fresh program each iteration: `start` brings the program up to
// its undo point (untimed; null skips the benchmark) and gives the hash of
// the point's picture; "now" times the restore until the picture is back
// (and the window has handled what that posted, where `posted`), which must
// give that picture.
template <typename Start> void restoreInFreshPrograms(benchmark::State& state, bool posted, Start&& start)
{
    SStep now, document;
    bool same = true;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray saved;
        std::unique_ptr<bench::CProgramRoad> road = start(saved);
        if (!road)
            return;
        HDRMainWindow& window = road->Window();
        state.ResumeTiming();
        timeStep(now, [&] {
            const CDocumentPart part(document);
            window.RestoreTimeline(0);
            if (posted)
                handlePosted();
        });
        state.PauseTiming();
        same = same && pictureHash(window) == saved;
        road.reset();
        state.ResumeTiming();
    }
    if (!same)
        state.SkipWithError("a restore gave another picture");
    report(state, {{"now", &now}, {"document", &document}});
}

// The first Ctrl+Z of a session: in every iteration the program brought up
// with the photograph, an undo point set and restored; the restore must give
// the picture saved. "now" times the restore until the picture is back (the
// window's first still among it).
void BM_FirstRestore(benchmark::State& state)
{
    const auto busy = busyMachine(state);
    restoreInFreshPrograms(state, false, [&](QByteArray& saved) { return startWithUndoPoint(state, saved); });
}
BENCHMARK(BM_FirstRestore)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ctrl+Z: the last undo point opened again; it must give the same picture
// and weights. "now" times the restore until the picture is back, "ready" on
// until the presets' thumbnails are there again.
void BM_RestoreTimeline(benchmark::State& state)
{
    QByteArray saved;
    auto road = startWithUndoPoint(state, saved);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    SStep now, thumbnails;
    bool same = true;
    for (auto _ : state) {
        timeStep(now, [&] { window.RestoreTimeline(0); });
        timeStep(thumbnails, [&] { untilThumbnailsMade(window); });
        state.PauseTiming();
        same = same && pictureHash(window) == saved;
        state.ResumeTiming();
    }
    if (!same)
        state.SkipWithError("a restore gave another picture");
    const SStep ready{now.wall + thumbnails.wall, now.cpu + thumbnails.cpu, now.written + thumbnails.written,
                      now.read + thumbnails.read};
    report(state, {{"now", &now}, {"ready", &ready}});
}
BENCHMARK(BM_RestoreTimeline)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ctrl+Z: the last undo point opened again (the project closed, its point
// opened), until the picture is back and the window has handled what that
// posted; "document" the point's series read within it (CDocumentPart).
void BM_Restore(benchmark::State& state)
{
    QByteArray saved;
    auto road = startWithUndoPoint(state, saved);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    SStep document;
    timeEach(
        state, "a restore gave another picture", [&] { return pictureHash(window) == saved; },
        [&] {
            const CDocumentPart part(document);
            window.RestoreTimeline(0);
            handlePosted();
            return true;
        },
        {{"document", &document}});
}
BENCHMARK(BM_Restore)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The bytes a data file inflates to.
QByteArray unpacked(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? qUncompress(f.readAll()) : QByteArray();
}

// "Projekt speichern unter..." into a new file (the picture changed since it
// was opened: its files packed anew), then the preset changed and the
// project saved again. The data files of the two saves must inflate to the
// same bytes.
void BM_ProjectSave(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    QString target;
    window.m_ProjectDialogHook = [&target](bool) { return target; };
    const auto busy = busyMachine(state);
    SStep asNew, resave;
    int n = 0;
    bool saved = true;
    QString firstPath, path;
    for (auto _ : state) {
        state.PauseTiming();
        path = road->Path(QStringLiteral("now%1.lumivexProject").arg(n++));
        if (firstPath.isEmpty())
            firstPath = path;
        road->ClickPreset(1);
        TakeOver::ForgetKeptFiles(); // a picture changed since it was opened
        target = path;
        state.ResumeTiming();
        timeStep(asNew, [&] { saved = window.saveProjectAs() && saved; });
        state.PauseTiming();
        road->ClickPreset(2);
        state.ResumeTiming();
        timeStep(resave, [&] { saved = window.saveProjectFile() && saved; });
    }
    const PF::SNames firstNames = PF::Names(firstPath), names = PF::Names(path);
    for (const char* file : {"/CMap0000.dat", "/MWMap0000.dat"}) {
        const QByteArray a = unpacked(firstNames.dataFolder + QLatin1String(file));
        saved = saved && !a.isEmpty() && a == unpacked(names.dataFolder + QLatin1String(file));
    }
    if (!saved)
        state.SkipWithError("a save failed or the saves' data files differ");
    report(state, {{"new", &asNew}, {"resave", &resave}});
}
BENCHMARK(BM_ProjectSave)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The series' data files alone (the undo point's and project save's job 15
// and the restore's job 16) of the photograph as the program holds it, on
// the engine as the program starts it: saved with the picture packed anew
// (save), read back (restore), and saved with the picture unchanged since
// its files were read (taken over). Every read gives the picture back.
void BM_DataFiles(benchmark::State& state)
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
    const std::array<QString, 2> folders = {road.Path(QStringLiteral("now")), road.Path(QStringLiteral("taken"))};
    for (const QString& folder : folders)
        QDir().mkpath(folder);
    auto image = [](const QString& folder) { return folder + QStringLiteral("/CMap0000.dat"); };
    auto weights = [](const QString& folder) { return folder + QStringLiteral("/MWMap0000.dat"); };
    auto same = [&] {
        return std::memcmp(back->m_pusBuffer, e->m_pusBuffer, n * 6) == 0 &&
               std::memcmp(back->m_psMWeightBuffer, e->m_psMWeightBuffer, n * 2) == 0;
    };
    const auto busy = busyMachine(state);
    SStep save, taken, read;
    bool good = true;
    for (auto _ : state) {
        TakeOver::ForgetKeptFiles();
        timeStep(save, [&] { good = CExposureSeries::SaveExposureData(*e, image(folders[0]), weights(folders[0]), mode) == 0 && good; });
        timeStep(read, [&] { good = CExposureSeries::LoadExposureData(*back, image(folders[0]), weights(folders[0]), mode) == 0 && good; });
        good = good && same();
        timeStep(taken, [&] { good = CExposureSeries::SaveExposureData(*e, image(folders[1]), weights(folders[1]), mode) == 0 && good; });
    }
    if (!good)
        state.SkipWithError("a data file did not give the picture back");
    report(state, {{"save", &save}, {"save_taken", &taken}, {"restore", &read}});
}
BENCHMARK(BM_DataFiles)->ArgName("busy")->Arg(0)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Closing the photograph ("Startseite" without a save question, as for a
// photographer who switched it off), until the window has handled what that
// posted.
void BM_ProjectClose(benchmark::State& state)
{
    auto road = startWithPhotograph(state);
    if (!road)
        return;
    HDRMainWindow& window = road->Window();
    const auto busy = busyMachine(state);
    const int ask = MP_UI_GetAskForSaveProjectMode();
    MP_UI_SetAskForSaveProjectMode(0);
    timeEach(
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
BENCHMARK(BM_ProjectClose)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
        TakeOver::ForgetKeptFiles();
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

// Ctrl+U at a photographer's pace: the photograph dropped on a fresh program
// ("open", until the window shows it), then idle_ms of the window's idle
// time (the picture's data file packed ahead meanwhile, a few pieces a pass,
// beside the presets' thumbnails), then the first undo point, which finishes
// the pack. The pack costs "idle" and "first" together at most; a fresh
// program each iteration, nothing kept before it.
void BM_UndoPointAfterOpen(benchmark::State& state)
{
    SStep open, idle, first;
    for (auto _ : state) {
        state.PauseTiming();
        TakeOver::ForgetKeptFiles();
        auto road = std::make_unique<bench::CProgramRoad>();
        const QString& photo = bench::RealPhotographFile();
        const QString file = road->Path(QStringLiteral("IMG_2026.JPG"));
        if (photo.isEmpty() || !QFile::copy(photo, file)) {
            state.SkipWithError("the photograph is missing");
            return;
        }
        HDRMainWindow& window = road->Window();
        timeStep(open, [&] {
            window.InterpretReceivedMessage(file);
            handlePosted();
        });
        if (!window.m_pExposureSeries) {
            state.SkipWithError("the photograph did not open");
            return;
        }
        state.ResumeTiming();
        timeStep(idle, [&] { idleFor(int(state.range(0))); });
        timeStep(first, [&] { window.SaveUndo(); });
        state.PauseTiming();
        if (window.m_iUndoLevel != 0)
            state.SkipWithError("the undo point failed");
        road.reset();
        state.ResumeTiming();
    }
    report(state, {{"open", &open}, {"idle", &idle}, {"first", &first}});
}
BENCHMARK(BM_UndoPointAfterOpen)->ArgName("idle_ms")->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ctrl+Z on the usual road: the photograph opened, idle time, a preset, idle
// time, Ctrl+U, another preset, idle time, Ctrl+Z (timed until the picture is
// back and the window has handled what that posted); with points 2, a second
// preset and Ctrl+U after idle time before the last preset. The picture is
// unchanged since the point. A fresh program each iteration; the restore
// must give the point's picture (now_read_MiB: no data file read);
// "document" the point's series read within it (CDocumentPart), the rest
// is the window's (its still, the closed document's docks, the result and
// the previews made again).
void BM_RestoreAfterIdle(benchmark::State& state)
{
    restoreInFreshPrograms(state, true, [&](QByteArray& saved) {
        TakeOver::ForgetKeptFiles();
        auto road = startWithPhotograph(state);
        if (road) {
            HDRMainWindow& window = road->Window();
            idleFor(2000);
            for (int point = 0; point < int(state.range(0)); ++point) {
                road->ClickPreset(2 + point);
                idleFor(1000);
                window.SaveUndo();
                idleFor(point + 1 < int(state.range(0)) ? 1000 : 0);
            }
            saved = pictureHash(window);
            road->ClickPreset(1);
            idleFor(1000);
        }
        return road;
    });
}
BENCHMARK(BM_RestoreAfterIdle)->ArgName("points")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
