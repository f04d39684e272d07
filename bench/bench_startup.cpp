// The program's start-up.
//
// BM_Startup/photo:P/busy:B: the whole process as a photographer starts it,
// from the exec of the built program to its main window painted for the
// first time (linking, fonts, resources, the window's first paint), in a home
// folder of its own that starts empty (a first start) and on the offscreen
// platform. The program is asked to show its window at once and to leave
// after that first paint (LUMIVEX_EXIT_AFTER_FIRST_PAINT, see
// app/firstpaintexit.h), so the splash screen's wait is left out. photo:1
// opens the benchmarks' 24-megapixel photograph (bench/programroad.h: JPEG,
// quality 95, with a camera's EXIF) from the command line, as a double click
// on it does: the window is then ready with the photograph shown. busy:
// busy loops beside the start (0 quiet, 10 a load of about 10).
// Counters: ready_ms and ready_cpu_ms, exec to the first paint (wall, and the
// CPU time of every thread of the program); exit_ms and exit_cpu_ms, exec to
// the process gone (the shut-down after the paint included); peak_MiB, the
// program's largest resident size.
//
// BM_StartupSteps/busy:B: the steps of main's start inside this (warm)
// process, from the options to the main window ready, without the two
// 2500 ms timers of the splash screen and the window: the factory settings,
// presets and catalogues of the build's application folder and a user
// settings folder of its own that starts empty, as at a first start. One
// iteration is one start; the first start in a process is slower (fonts,
// icons and resources not yet loaded), so run it alone:
// --benchmark_filter=BM_StartupSteps.
//
// Counters per step: the wall time (<step>_ms), the process's CPU time of all
// its threads (<step>_cpu_ms) and the bytes read from files (<step>_read_MiB,
// /proc/self/io); total_* for the whole start. The steps, in main's order:
//   options       the options singleton (options.ini, language.ini)
//   translations  the program's and Qt's translators installed
//   splash        the splash screen shown with its first message
//   engine        system log lines, engine start, calculation methods
// and the main window's construction, split by the factory calls it makes:
//   styles        the window's start: link settings, resources, cursors, the
//                 usage counters, the style and its sheet, actions, menus,
//                 toolbars, project and undo set-up
//   hdr_dock      the HDR operator dock
//   presets       the presets dock with a tile per preset
//   pages         the post-processing dock: operator catalogue and parameter pages
//   docks         the other docks and windows
//   finish        the preview, shortcuts, window layout, start page and textures

#include "benchutil.h"
#include "busymachine.h"
#include "programroad.h"

#include "app/startup.h"
#include "app/windowfactory.h"
#include "engine/MP_calc.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"

#include <FreeImage.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct SMark {
    double wall = 0.0;  // seconds
    double cpu = 0.0;   // seconds, every thread of the process
    double read = 0.0;  // bytes read from storage or the page cache
};

double bytesRead()
{
    std::ifstream f("/proc/self/io");
    std::string key;
    double value = 0.0;
    while (f >> key >> value)
        if (key == "rchar:")
            return value;
    return 0.0;
}

SMark mark()
{
    SMark m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    m.cpu = double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    m.read = bytesRead();
    return m;
}

// The steps' sums over the benchmark's iterations.
class CStepClock {
public:
    void Add(const std::string& step, const SMark& from, const SMark& to)
    {
        SSum& s = sum(step);
        s.wall += to.wall - from.wall;
        s.cpu += to.cpu - from.cpu;
        s.read += to.read - from.read;
    }
    void Report(benchmark::State& state) const
    {
        const double n = double(std::max<int64_t>(1, state.iterations()));
        for (const SSum& s : m_Steps) {
            state.counters[s.name + "_ms"] = 1e3 * s.wall / n;
            state.counters[s.name + "_cpu_ms"] = 1e3 * s.cpu / n;
            state.counters[s.name + "_read_MiB"] = s.read / n / 1048576.0;
        }
    }

private:
    struct SSum {
        std::string name;
        double wall = 0.0, cpu = 0.0, read = 0.0;
    };
    SSum& sum(const std::string& name)
    {
        for (SSum& s : m_Steps)
            if (s.name == name)
                return s;
        m_Steps.push_back({name});
        return m_Steps.back();
    }
    std::vector<SSum> m_Steps;
};

// The program's factory with a clock on each of its calls: the time between
// two calls belongs to the window itself.
class CTimedFactory : public CAppWindowFactory {
public:
    CTimedFactory(CStepClock& clock, const SMark& start) : m_Clock(clock), m_Last(start) {}

    // The window's own work since the last call, then the call itself.
    template <class F> auto Timed(const char* step, F&& make)
    {
        const SMark before = mark();
        m_Clock.Add(m_bFirstDock ? "styles" : "finish", m_Last, before);
        auto* made = make();
        m_Last = mark();
        m_Clock.Add(step, before, m_Last);
        return made;
    }
    void Finish(const SMark& end) { m_Clock.Add("finish", m_Last, end); }
    // A dock or window: the work before it is the window's start until the
    // first dock, its finish after that (the window makes its docks and
    // windows in one stretch, so there is little between them).
    template <class F> auto Dock(const char* step, F&& make)
    {
        auto* made = Timed(step, std::forward<F>(make));
        m_bFirstDock = false;
        return made;
    }

    IUsageCounters* CreateStatistic(QObject* p) override
    {
        return Timed("styles", [&] { return CAppWindowFactory::CreateStatistic(p); });
    }
    HDRTimelineDockWidget* CreateTimelineDock(QWidget* p) override
    {
        return Timed("styles", [&] { return CAppWindowFactory::CreateTimelineDock(p); });
    }
    IExposureSeriesDock* CreateExposureSeriesDock(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateExposureSeriesDock(p); });
    }
    IHDROperatorDock* CreateHDROperatorDock(QWidget* p) override
    {
        return Dock("hdr_dock", [&] { return CAppWindowFactory::CreateHDROperatorDock(p); });
    }
    IExifDock* CreateExifDock(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateExifDock(p); });
    }
    IHistogramDock* CreateHistogramDock(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateHistogramDock(p); });
    }
    IPresetsDock* CreatePresetsDock(QWidget* p) override
    {
        return Dock("presets", [&] { return CAppWindowFactory::CreatePresetsDock(p); });
    }
    IPostProcessingDock* CreatePostProcessingDock(QWidget* p) override
    {
        return Dock("pages", [&] { return CAppWindowFactory::CreatePostProcessingDock(p); });
    }
    IMainInfoDock* CreateInfoDock(QWidget* p, bool start) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateInfoDock(p, start); });
    }
    IRawDevelopment* CreateRawDevelopment(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateRawDevelopment(p); });
    }
    IOptionsWindow* CreateOptionsWindow(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateOptionsWindow(p); });
    }
    QDialog* CreateAboutWindow(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateAboutWindow(p); });
    }
    IStyleColorDialog* CreateStyleSelectWindow(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateStyleSelectWindow(p); });
    }
    QDialog* CreatePanoramaView(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreatePanoramaView(p); });
    }
    IGeometryPainter* CreateGeometryPainter(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateGeometryPainter(p); });
    }
    IStencilPainter* CreateStencilPainter(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateStencilPainter(p); });
    }
    ICompareDock* CreateCompareDock(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateCompareDock(p); });
    }
    QDialog* CreateStatisticWindow(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateStatisticWindow(p); });
    }
    QDialog* CreateBenchmarkWindow(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateBenchmarkWindow(p); });
    }
    IResultCropWindow* CreateCropWindow(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateCropWindow(p); });
    }
    IBatchWindow* CreateBatchWindow(QWidget* p) override
    {
        return Dock("docks", [&] { return CAppWindowFactory::CreateBatchWindow(p); });
    }

private:
    CStepClock& m_Clock;
    SMark m_Last;
    bool m_bFirstDock = true;
};

void BM_StartupSteps(benchmark::State& state)
{
    CStepClock clock;
    const QString appFolder = lumivex::ApplicationFolder();
    lumivex::SetApplicationFolder(QStringLiteral(LUMIVEX_APP_DIR));
    const QByteArray oldHome = qgetenv("HOME");
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    for (auto _ : state) {
        // A first start: an empty home, no options singleton, no translators.
        state.PauseTiming();
        QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        QDir().mkpath(home.path() + QStringLiteral("/Lumivex Pro"));
        COptions::destroy();
        std::ostringstream log; // what main writes into startup.log
        std::streambuf* console = std::cout.rdbuf(log.rdbuf());
        state.ResumeTiming();

        const SMark start = mark();
        COptions::getInstance()->init();
        const SMark options = mark();
        COptions::getInstance()->InstallTranslators(qApp);
        const SMark translations = mark();
        clock.Add("options", start, options);
        clock.Add("translations", options, translations);

        auto* splash = new QSplashScreen(QPixmap(lumivex::ApplicationFolder() + QStringLiteral("/images/lumivexstartuppro.png")));
        splash->show();
        splash->showMessage(QCoreApplication::translate("SplashScreen", "Initialisiere System") + QStringLiteral("  "),
                            Qt::AlignRight | Qt::AlignBottom, QColor(0, 13, 59, 255));
        qApp->processEvents();
        const SMark splashed = mark();
        clock.Add("splash", translations, splashed);

        lumivex::startup::LogSystem();
        lumivex::startup::InitEngine();
        FreeImage_SetOutputMessage(lumivex::startup::FreeImageErrorHandler);
        const SMark engine = mark();
        clock.Add("engine", splashed, engine);

        {
            CTimedFactory factory(clock, engine);
            HDRMainWindow window(-1, QString(), &factory);
            const SMark ready = mark();
            factory.Finish(ready);
            clock.Add("window", engine, ready);
            clock.Add("total", start, ready);

            state.PauseTiming();
            delete splash;
        }
        std::cout.rdbuf(console);
        MP_UI_Release();
        QCoreApplication::removeTranslator(&COptions::getInstance()->m_translator);
        QCoreApplication::removeTranslator(&COptions::getInstance()->m_qtTranslator);
        COptions::destroy();
        state.ResumeTiming();
    }
    clock.Report(state);
    state.counters["loadavg"] = bench::loadAverage();
    busy.reset();
    qputenv("HOME", oldHome);
    lumivex::SetApplicationFolder(appFolder);
    MP_UI_SetIdealThreadCount(QThread::idealThreadCount());
}
BENCHMARK(BM_StartupSteps)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- the whole process -------------------------------------------------------------

// One start of the program: its clocks at the first paint and at its end.
struct SProcessStart {
    bool ok = false;
    double readyWall = 0.0, readyCpu = 0.0; // seconds from the exec
    double exitWall = 0.0, exitCpu = 0.0;
    double peakMiB = 0.0;
    std::string failure;
};

double monotonicNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs the program with `args` in the home folder `home` and reads its
// first-paint line from its standard output.
SProcessStart runProgram(const QString& home, const QStringList& args)
{
    SProcessStart r;
    const QByteArray program = QFile::encodeName(QStringLiteral(LUMIVEX_APP_DIR "/bin/lumivex"));
    std::vector<QByteArray> argStore{program};
    for (const QString& a : args)
        argStore.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // This process's environment with a home of its own, the offscreen
    // platform and the switch; the private temporary folder falls into the
    // fresh home (no runtime folder), as on a first start.
    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("HOME=") || entry.startsWith("QT_QPA_PLATFORM=") || entry.startsWith("XDG_RUNTIME_DIR=") ||
            entry.startsWith("LUMIVEX_EXIT_AFTER_FIRST_PAINT="))
            continue;
        envStore.push_back(entry);
    }
    envStore.push_back("HOME=" + QFile::encodeName(home));
    envStore.push_back("QT_QPA_PLATFORM=offscreen");
    envStore.push_back("LUMIVEX_EXIT_AFTER_FIRST_PAINT=1");
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        r.failure = "no pipe";
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0)
        posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
    pid_t pid = 0;
    const double start = monotonicNow();
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (devnull >= 0)
        close(devnull);
    if (spawned != 0) {
        close(out[0]);
        r.failure = "the program did not start";
        return r;
    }
    // Everything it writes, until it closes its end (its exit).
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(out[0], chunk, sizeof(chunk));
        if (n > 0)
            text.append(chunk, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.exitWall = monotonicNow() - start;
    r.exitCpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    r.peakMiB = double(usage.ru_maxrss) / 1024.0;
    const size_t at = text.find("first paint: ");
    long long paintNs = 0, cpuNs = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.failure = "the program failed";
        return r;
    }
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "first paint: %lld %lld", &paintNs, &cpuNs) != 2) {
        r.failure = "no first paint reported";
        return r;
    }
    r.readyWall = 1e-9 * double(paintNs) - start;
    r.readyCpu = 1e-9 * double(cpuNs);
    r.ok = true;
    return r;
}

void BM_Startup(benchmark::State& state)
{
    const bool withPhoto = state.range(0) != 0;
    QStringList args;
    if (withPhoto) {
        if (bench::RealPhotographFile().isEmpty()) {
            state.SkipWithError("the photograph is missing");
            return;
        }
        args << bench::RealPhotographFile();
    }
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(1) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(1)));
    double ready = 0.0, readyCpu = 0.0, exitWall = 0.0, exitCpu = 0.0, peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        state.ResumeTiming();
        const SProcessStart r = runProgram(home.path(), args);
        state.PauseTiming();
        if (!r.ok) {
            state.SkipWithError(r.failure.c_str());
            break;
        }
        state.SetIterationTime(r.readyWall);
        ready += r.readyWall;
        readyCpu += r.readyCpu;
        exitWall += r.exitWall;
        exitCpu += r.exitCpu;
        peak = std::max(peak, r.peakMiB);
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["ready_ms"] = 1e3 * ready / n;
    state.counters["ready_cpu_ms"] = 1e3 * readyCpu / n;
    state.counters["exit_ms"] = 1e3 * exitWall / n;
    state.counters["exit_cpu_ms"] = 1e3 * exitCpu / n;
    state.counters["peak_MiB"] = peak;
    state.counters["loadavg"] = bench::loadAverage();
}
BENCHMARK(BM_Startup)
    ->ArgNames({"photo", "busy"})
    ->ArgsProduct({{0, 1}, {0, 10}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace
