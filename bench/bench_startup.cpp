// The program's start-up as main runs it, from the options to the main window
// ready, without the two 2500 ms timers of the splash screen and the window:
// the factory settings, presets and catalogues of the build's application
// folder and a user settings folder of its own that starts empty, as at a
// first start. One iteration is one start; the first start in a process is the
// one a photographer waits for (fonts, icons and resources not yet loaded), so
// run the benchmark alone: --benchmark_filter=BM_Startup. Arg busy: busy
// loops beside the start (0 quiet, 10 a load of about 10); the busy start
// runs second in the process, so it finds the fonts and resources loaded.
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
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

void BM_Startup(benchmark::State& state)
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
BENCHMARK(BM_Startup)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
