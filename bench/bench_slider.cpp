// Slider and preset response.
//
// BM_SliderPreset/<preset>/busy:B: what the photographer waits for after a
// click on a preset tile, from the click to the picture settled on screen:
// the chain, its pixmap and histograms, and the preview's paint. The program
// is brought up as main brings it up (options, engine, the main window with
// every dock, shown on the offscreen platform) and the real photograph of
// 24 megapixels (bench/programroad.h) is opened, so the chain works on the working size the
// options give (the preview mode's picture); one click on the first tile
// takes the document to the post-processing stage and the thumbnails are
// computed before the clicks are timed. An iteration is one click on the
// preset's tile (a click on the next tile between two iterations is not
// timed, so every timed click runs its chain). busy: busy loops beside it.
// Counters: chain_ms, the chain's own run (its start to its end, as it
// logs it); xChain, the click over the chain (1 would be a click with no work
// beside the chain); cpu_ms, the process's CPU time of a click, chain_cpu_ms
// the chain's share of it and outside_cpu_ms the rest (the CPU figures mean
// something at busy:0 only: the busy loops run in this process).
//
// BM_SliderChain/<preset>: the chain alone after one parameter change, for
// every factory preset. The post-processing session decides and runs it as
// after a slider move in real-time mode and preview mode: the preset's chain
// is the current one of a document whose working picture is the 1-megapixel
// preview (1224 x 816, taken from the 24-megapixel test picture) of a
// 6000 x 4000 photograph; the chain is marked changed and the session told of
// the edit, which fills the chain's buffer from the working picture and runs
// the chain with the full size for the preview scale (no preset tile is
// selected, no window shows the result), on 4 engine threads, with the
// engine's start values (two 3D iterations after each tone mapping). The
// chain is read from the factory preset file the way the program reads it
// (CPostProcessing's INI reading); each benchmark is named by the preset's
// file name (the display names change over time).
//
// Counters: "xCopy" is the time over a banded copy of the same 1-megapixel
// buffer on the same 4 threads, measured in the same benchmark; "<kernel>" is
// the share (ms per run) of every kernel the chain ran, timed at the kernel
// runner, so the split of a preset comes from its own run.
//
// BM_SliderChain/<preset>/avx2 runs the same chain with the point operators'
// AVX2 copy and the eight-lane tone-mapping walkers instead of the widest
// the processor has.
//
// BM_SliderChain/<preset>/direct fills the buffer and runs the chain itself,
// as the benchmark did before the session (the session's share of a move).
//
// BM_SliderPass<kernel>/threads:N/vector:V runs one tone-mapping pass alone on the preview,
// with the blocks the chain builds for it (the tone-mapping operator of
// "natuerlich" and of "surreal", the sharpening and averaging sub-passes of
// the default two 3D iterations, the gradation after the operator).

#include "benchutil.h"
#include "busymachine.h"
#include "programroad.h"

#include "engine/core/conversions.h"
#include "engine/core/instructionset.h"
#include "engine/core/pointrows.h"
#include "engine/core/tasks.h"

#include "document/documentseams.h"
#include "document/files/resultimagewriter.h"
#include "document/series/exposureseries.h"
#include "document/kernelrunner.h"
#include "document/postprocessing/postprocessing.h"
#include "document/postprocessing/postprocessingsession.h"
#include "engine/MP_calc.h"
#include "engine/hdr/tmwindow.h"
#include "engine/openclmanager.h"
#include "engine/views/preview.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/postprocessingdockadapter.h"
#include "ui/mainwindow/resultsaveflow.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/modalhook.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QThread>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::kPreviewHeight;
using bench::kPreviewWidth;
constexpr int kThreads = 4;

const std::vector<uint16_t>& Preview() { return bench::previewPicture(); }


// Seconds of one banded copy of the preview on the engine's threads (the
// fastest of 50, so a busy moment of the machine does not inflate it).
double BandedCopySeconds()
{
    const auto& src = Preview();
    std::vector<uint16_t> dst(src.size());
    double best = 1e9;
    for (int i = 0; i < 50; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        MP_MT_copyRows(src.data(), dst.data(), size_t(kPreviewWidth) * 6, kPreviewHeight);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(dst.data());
    return best;
}

// Times every kernel the chain runs, then hands it to the dispatcher.
class TimingExecutor : public IKernelExecutor {
public:
    int ExecuteKernel(const char* name, unsigned width, unsigned height, float* src, float* dst, unsigned srcBpp,
                      unsigned dstBpp, MP_Params* params, int category, float progressStart, float progressDelta,
                      bool uploadSource, bool downloadResult) override
    {
        const auto t0 = std::chrono::steady_clock::now();
        const int r = OpenCLManager::getInstance()->executeKernel(name, width, height, src, dst, srcBpp, dstBpp,
                                                                  params, category, progressStart, progressDelta,
                                                                  uploadSource, downloadResult);
        const auto t1 = std::chrono::steady_clock::now();
        std::string key = name;
        if (key.rfind("MP_calcPixel", 0) == 0)
            key = key.substr(12);
        seconds[key] += std::chrono::duration<double>(t1 - t0).count();
        return r;
    }
    std::map<std::string, double> seconds;
};

// The engine as the program starts it, on 4 threads; restored on leaving.
struct EngineOnFourThreads {
    int before;
    explicit EngineOnFourThreads(int threads = kThreads) : before(MP_UI_GetIdealThreadCount())
    {
        bench::useEngineStartValues();
        // The start's two 3D iterations: every tone mapping is followed by
        // sharpening, averaging, sharpening, averaging, sharpening.
        MP_UI_SetTM3dIterations(2);
        MP_UI_SetIdealThreadCount(threads);
    }
    ~EngineOnFourThreads()
    {
        MP_UI_SetTM3dIterations(0);
        MP_UI_SetIdealThreadCount(before);
    }
};

// The engine's instruction set for the life of a benchmark: the processor's
// widest (MP_InstructionSet::Avx512), or AVX2 at most (the point operators'
// AVX2 copy and the eight-lane tone-mapping walkers). False when the
// processor lacks the set asked for.
struct InstructionSetFor {
    explicit InstructionSetFor(MP_InstructionSet widest)
        : available(widest == MP_InstructionSet::Avx512 || MP_processorInstructionSet() >= widest)
    {
        MP_SetInstructionSetLimit(widest);
    }
    ~InstructionSetFor() { MP_SetInstructionSetLimit(MP_InstructionSet::Avx512); }
    const bool available;
};

// The program's preview mode, on for the life of a benchmark.
class PreviewModeOn : public IPreviewModeSource {
public:
    PreviewModeOn() : m_pPrevious(CDocumentSettings::SetPreviewModeSource(this)) {}
    ~PreviewModeOn() override { CDocumentSettings::SetPreviewModeSource(m_pPrevious); }
    bool GetPreviewMode() const override { return true; }
    void SetPreviewMode(bool) override {}

private:
    IPreviewModeSource* m_pPrevious;
};

// A document of 6000 x 4000 whose preview picture is the benchmark's, in
// real-time mode, for the session.
class SliderDocument : public IPostProcessingSessionHost {
public:
    SliderDocument() : m_Series(false)
    {
        m_Series.m_uiWidth = bench::kWidth;
        m_Series.m_uiHeight = bench::kHeight;
        m_Series.m_uiPreviewWidth = kPreviewWidth;
        m_Series.m_uiPreviewHeight = kPreviewHeight;
        m_Series.m_pusPreviewBuffer = const_cast<uint16_t*>(Preview().data());
    }
    ~SliderDocument() override { m_Series.m_pusPreviewBuffer = nullptr; } // the benchmark's picture
    bool RealTimeMode() const override { return true; }
    CExposureSeries* Document() const override { return const_cast<CExposureSeries*>(&m_Series); }

private:
    PreviewModeOn m_PreviewMode;
    CExposureSeries m_Series;
};

// widest: the widest instruction set the chain's kernels may use.
// direct: the buffer filled and the chain run by the benchmark itself.
void SliderPreset(benchmark::State& state, const QString& file, MP_InstructionSet widest = MP_InstructionSet::Avx512,
                  bool direct = false)
{
    InstructionSetFor instructionSet(widest);
    if (!instructionSet.available) {
        state.SkipWithError("the instruction set is not available on this processor");
        return;
    }
    EngineOnFourThreads engine;
    CPostProcessing chain;
    chain.SetSettingsPath(QStringLiteral(LUMIVEX_PRESETS_DIR "/") + file);
    chain.FromSettings();
    if (chain.m_vecOperators.isEmpty()) {
        state.SkipWithError("preset not read");
        return;
    }
    auto* preview = const_cast<uint16_t*>(Preview().data());
    const QSize size(kPreviewWidth, kPreviewHeight);
    SliderDocument document;
    CPostProcessingSession session;
    session.SetHost(&document);
    session.ComputeChain(&chain, nullptr, false); // the chosen preset
    if (session.Current() != &chain || session.MainResult().Size() != size) {
        state.SkipWithError("preset not applied");
        return;
    }
    CPostProcessingResult directResult; // the old road's own
    auto run = [&] {
        if (direct) {
            directResult.Fill(preview, size, size);
            return chain.Process(directResult, bench::kWidth, bench::kHeight, true);
        }
        CPostProcessingSession::MarkChanged(&chain); // a slider moved
        session.ChainEdited();
        return chain.m_bChanged ? -1 : 0; // a run clears the mark
    };
    if (run() != 0) { // first run: scratch memory and tables
        state.SkipWithError("chain failed");
        return;
    }
    const double copy = BandedCopySeconds();
    TimingExecutor timing;
    IKernelExecutor* previous = CKernelRunner::SetExecutor(&timing);
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(session.MainResult().Buffer());
    }
    CKernelRunner::SetExecutor(previous);
    const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["xCopy"] = total / n / copy;
    for (const auto& [kernel, s] : timing.seconds)
        state.counters[kernel] = s / n * 1e3;
    bench::setMegapixelRate(state, kPreviewWidth, kPreviewHeight);
}

QStringList FactoryPresets()
{
    return QDir(QStringLiteral(LUMIVEX_PRESETS_DIR))
        .entryList({QStringLiteral("lumivexpp_v3_*.ini")}, QDir::Files, QDir::Name);
}

const bool kPresetsRegistered = [] {
    for (const QString& file : FactoryPresets()) {
        const std::string name = "BM_SliderChain/" + QFileInfo(file).completeBaseName().toStdString();
        const std::pair<MP_InstructionSet, const char*> variants[] = {{MP_InstructionSet::Avx512, ""},
                                                                      {MP_InstructionSet::Avx2, "/avx2"}};
        for (const auto& [loops, suffix] : variants)
            benchmark::RegisterBenchmark((name + suffix).c_str(),
                                         [file, loops = loops](benchmark::State& s) { SliderPreset(s, file, loops); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark((name + "/direct").c_str(),
                                     [file](benchmark::State& s) {
                                         SliderPreset(s, file, MP_InstructionSet::Avx512, true);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

// ---- A preset click in the window ---------------------------------------------------------

// The chain's own runs on the main image, from its start to its end (the
// span the chain logs), passed on to the window.
class CChainClock : public IPostProcessingHost {
public:
    explicit CChainClock(IPostProcessingHost* window) : m_pWindow(window) { CPostProcessing::SetHost(this); }
    ~CChainClock() override { CPostProcessing::SetHost(m_pWindow); }
    void PostProcessingStarted() override
    {
        m_Start = std::chrono::steady_clock::now();
        m_StartCpu = bench::processUsage().cpu;
        m_bRunning = true;
        m_pWindow->PostProcessingStarted();
    }
    void PostProcessingTime(int milliseconds) override
    {
        if (m_bRunning) {
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
            cpuSeconds += bench::processUsage().cpu - m_StartCpu;
        }
        m_bRunning = false;
        m_pWindow->PostProcessingTime(milliseconds);
    }
    double seconds = 0.0, cpuSeconds = 0.0;

private:
    IPostProcessingHost* m_pWindow;
    std::chrono::steady_clock::time_point m_Start;
    double m_StartCpu = 0.0;
    bool m_bRunning = false;
};

// Counts the paints of a widget.
class CPaintCount : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// The program with the photograph open, in the post-processing stage with
// every thumbnail made; one for the process (the window takes seconds).
bench::CProgramRoad* ClickRoad()
{
    static std::unique_ptr<bench::CProgramRoad> road;
    static bool tried = false;
    if (!tried) {
        tried = true;
        road = std::make_unique<bench::CProgramRoad>();
        if (!road->OpenRealPhotograph() || !road->ClickPreset(0) || !road->Window().m_pPostProcessing) {
            road.reset();
            return nullptr;
        }
        // The thumbnails, one a timer tick.
        for (int i = 0; i < 10; ++i)
            bench::CProgramRoad::Settle();
        // Taken down while the application object stands.
        bench::atEnd().push_back([] { road.reset(); });
    }
    return road.get();
}

// The tile of a factory preset file in the presets dock, -1 without it.
int PresetTile(bench::CProgramRoad& road, const QString& file)
{
    auto* dock = dynamic_cast<HDRPresetsDockWidget*>(road.Window().m_pPresetsDock);
    if (!dock)
        return -1;
    for (int i = 0; i < dock->m_PresetGroupBoxes.size(); ++i)
        if (QFileInfo(dock->m_PresetGroupBoxes[i]->m_pPostProcessing->m_strSettingsPath).fileName() == file)
            return i;
    return -1;
}

// A click on the picture of tile `index` as the photographer's (press), then
// the window's events until the preview has painted; false when it did not
// paint within ten seconds.
bool ClickAndWaitForPaint(HDRPresetsDockWidget* dock, int index, CPaintCount& paints)
{
    const int before = paints.paints;
    QLabel* label = dock->m_PresetGroupBoxes[index]->m_pLabel;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    QElapsedTimer limit;
    limit.start();
    while (paints.paints == before) {
        if (limit.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void SliderPresetClick(benchmark::State& state, const QString& file)
{
    bench::CProgramRoad* road = ClickRoad();
    if (!road) {
        state.SkipWithError("the program or the photograph did not come up");
        return;
    }
    auto* dock = dynamic_cast<HDRPresetsDockWidget*>(road->Window().m_pPresetsDock);
    const int tile = PresetTile(*road, file);
    if (!dock || tile < 0 || !g_pPreviewImage) {
        state.SkipWithError("no tile for the preset");
        return;
    }
    const int other = (tile + 1) % int(dock->m_PresetGroupBoxes.size());
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    CPaintCount paints;
    g_pPreviewImage->installEventFilter(&paints);
    CChainClock chain(&road->Window());
    double cpu = 0.0, wall = 0.0;
    // The timed click must change the chain: another one current first.
    bool painted = road->Window().m_pPostProcessing != dock->m_PresetGroupBoxes[tile]->m_pPostProcessing ||
                   ClickAndWaitForPaint(dock, other, paints);
    for (auto _ : state) {
        const bench::ProcessUsage u0 = bench::processUsage();
        const auto t0 = std::chrono::steady_clock::now();
        painted = painted && ClickAndWaitForPaint(dock, tile, paints);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += bench::processUsage().cpu - u0.cpu;
        state.PauseTiming();
        const double timed = chain.seconds, timedCpu = chain.cpuSeconds;
        painted = painted && ClickAndWaitForPaint(dock, other, paints);
        chain.seconds = timed;
        chain.cpuSeconds = timedCpu;
        state.ResumeTiming();
        if (!painted)
            break;
    }
    g_pPreviewImage->removeEventFilter(&paints);
    if (!painted) {
        state.SkipWithError("the preview did not paint");
        return;
    }
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["chain_ms"] = 1e3 * chain.seconds / n;
    state.counters["cpu_ms"] = 1e3 * cpu / n;
    state.counters["chain_cpu_ms"] = 1e3 * chain.cpuSeconds / n;
    state.counters["outside_cpu_ms"] = 1e3 * (cpu - chain.cpuSeconds) / n;
    state.counters["xChain"] = chain.seconds > 0.0 ? wall / chain.seconds : 0.0;
    state.counters["loadavg"] = bench::loadAverage();
}

const bool kClicksRegistered = [] {
    for (const QString& file : FactoryPresets()) {
        const std::string name = "BM_SliderPreset/" + QFileInfo(file).completeBaseName().toStdString();
        benchmark::RegisterBenchmark(name.c_str(), [file](benchmark::State& s) { SliderPresetClick(s, file); })
            ->ArgName("busy")
            ->Arg(0)
            ->Arg(10)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(6);
    }
    return true;
}();

// BM_PresetFirstClick/busy:B: the first click on each of four factory
// presets after the program has come up with the photograph, from the click to
// the preview painted. In every iteration the program is brought up twice as
// main brings it up, the splash screen's 2.5 s passed with the window's
// events, the photograph opened and the first tile clicked: on the earlier
// road each parameter page is built when a click first reaches for it; on
// today's the window builds the pages of the tiles' operators while the splash
// screen stands, as main has it do. Counters: earlier_ms and now_ms, a click's
// wall; xChain_earlier and xChain_now, the clicks over the chain's own runs;
// pages_left, the tiles' pages today's road had still to build at its first
// timed click.
void BM_PresetFirstClick(benchmark::State& state)
{
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    struct SRoad {
        double wall = 0.0, chain = 0.0;
        int clicks = 0;
    } earlier, now;
    int pagesLeft = 0;
    bool painted = true;
    for (auto _ : state) {
        for (const bool today : {false, true}) {
            state.PauseTiming();
            auto road = std::make_unique<bench::CProgramRoad>();
            if (today)
                road->Window().BuildPagesWhenIdle();
            QElapsedTimer splash;
            splash.start();
            while (splash.elapsed() < 2500)
                if (!QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
                    QThread::msleep(1);
            auto* presets = dynamic_cast<HDRPresetsDockWidget*>(road->Window().m_pPresetsDock);
            if (!road->OpenRealPhotograph() || !road->ClickPreset(0) || !presets || !g_pPreviewImage ||
                presets->m_PresetGroupBoxes.size() < 5) {
                state.SkipWithError("the program or the photograph did not come up");
                return;
            }
            for (int i = 0; i < 10; ++i)
                bench::CProgramRoad::Settle();
            if (today)
                if (auto* adapter = dynamic_cast<CPostProcessingDockAdapter*>(road->Window().m_pPostProcessingDock))
                    for (const unsigned id : presets->TileOperators()) {
                        const int page = adapter->DockWidget()->FindOperatorListItemIdx(id);
                        pagesLeft += page >= 0 && !adapter->DockWidget()->m_ParameterSets.IsBuilt(page) ? 1 : 0;
                    }
            SRoad& timed = today ? now : earlier;
            CPaintCount paints;
            g_pPreviewImage->installEventFilter(&paints);
            CChainClock chain(&road->Window());
            state.ResumeTiming();
            for (int tile = 1; tile <= 4 && painted; ++tile) {
                const auto t0 = std::chrono::steady_clock::now();
                painted = ClickAndWaitForPaint(presets, tile, paints);
                timed.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                ++timed.clicks;
            }
            state.PauseTiming();
            timed.chain += chain.seconds;
            g_pPreviewImage->removeEventFilter(&paints);
            road.reset();
            state.ResumeTiming();
            if (!painted) {
                state.SkipWithError("the preview did not paint");
                return;
            }
        }
    }
    state.counters["earlier_ms"] = 1e3 * earlier.wall / std::max(1, earlier.clicks);
    state.counters["now_ms"] = 1e3 * now.wall / std::max(1, now.clicks);
    state.counters["xChain_earlier"] = earlier.chain > 0.0 ? earlier.wall / earlier.chain : 0.0;
    state.counters["xChain_now"] = now.chain > 0.0 ? now.wall / now.chain : 0.0;
    state.counters["now_over_earlier"] = earlier.wall > 0.0 ? now.wall / earlier.wall : 0.0;
    state.counters["pages_left"] = double(pagesLeft) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["loadavg"] = bench::loadAverage();
}
BENCHMARK(BM_PresetFirstClick)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// BM_SaveFullSize/<format>/busy:B: the result saved from the preview mode,
// the photographer answering "yes" to its recalculation at full size (the
// full-size result, the write, the way back to the preview), as the save
// action runs it on the window of BM_SliderPreset: the 8- and 16-bit TIFF,
// the JPEG, the 16-bit PNG and the JPEG 2000 file of the dialog. Counters:
// save_ms and save_cpu_ms, the save to its return (its progress window
// gone); write_ms and write_cpu_ms the writer's share of it (what
// BM_ResultSave times on its own), so that save less write is the full-size
// chain and the way back; after_ms, the window's events after it until they
// have been quiet for 100 ms, and after_cpu_ms the process's CPU time in them
// (what the program still does once the save's last window has closed);
// MB the file; faults_first and faults_later the page faults of the first
// save of the run and of each later one (a fault clears a fresh page: the
// later saves find the blocks of the first). The CPU figures mean something
// at busy:0 only.
void BM_SaveFullSize(benchmark::State& state, const char* name)
{
    bench::CProgramRoad* road = ClickRoad();
    if (!road) {
        state.SkipWithError("the program or the photograph did not come up");
        return;
    }
    _gui::SetModalHook([](QWidget* prompt) {
        if (auto* box = qobject_cast<HDRMessageBox*>(prompt); box && box->GetYesButton()) {
            box->GetYesButton()->click();
            return 0;
        }
        return int(QDialog::Rejected);
    });
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    const QString path = road->Path(QString::fromLatin1(name));
    CResultSaveFlow save(road->Window());
    double saveWall = 0.0, saveCpu = 0.0, afterWall = 0.0, afterCpu = 0.0, writeWall = 0.0, writeCpu = 0.0, mb = 0.0;
    long faults = 0, firstFaults = -1;
    // The window's own write (inside the save's progress window), timed.
    HDRMainWindow& window = road->Window();
    save.SetWriter([&](const QString& file, const uint16_t* rgb48, int quality, bool floatFromSeries, int width,
                       int height, const QString& master, const SCropData* crop) {
        const bench::ProcessUsage w0 = bench::processUsage();
        const auto t0 = std::chrono::steady_clock::now();
        const bool written = ResultImageWriter::SaveImageFile(file, rgb48, quality, floatFromSeries, width, height,
                                                              master, crop, window.WriterContext());
        writeWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        writeCpu += bench::processUsage().cpu - w0.cpu;
        return written;
    });
    bool ok = true;
    for (auto _ : state) {
        const bench::ProcessUsage u0 = bench::processUsage();
        const auto t0 = std::chrono::steady_clock::now();
        ok = save.saveResultImage(path);
        const auto t1 = std::chrono::steady_clock::now();
        const bench::ProcessUsage u1 = bench::processUsage();
        // The events after the save, until 100 ms pass without one.
        QElapsedTimer quiet, limit;
        quiet.start();
        limit.start();
        auto last = t1;
        while (quiet.elapsed() < 100 && limit.elapsed() < 10000) {
            if (QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
                quiet.restart();
                last = std::chrono::steady_clock::now();
            } else {
                QThread::msleep(1);
            }
        }
        const bench::ProcessUsage u2 = bench::processUsage();
        saveWall += std::chrono::duration<double>(t1 - t0).count();
        saveCpu += u1.cpu - u0.cpu;
        if (firstFaults < 0)
            firstFaults = u1.faults - u0.faults;
        else
            faults += u1.faults - u0.faults;
        afterWall += std::chrono::duration<double>(last - t1).count();
        afterCpu += u2.cpu - u1.cpu;
        mb = double(QFileInfo(ResultImageWriter::TargetPath(path)).size()) / 1e6;
        QFile::remove(ResultImageWriter::TargetPath(path));
        if (!ok)
            break;
    }
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    if (!ok) {
        state.SkipWithError("the save failed");
        return;
    }
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["save_ms"] = 1e3 * saveWall / n;
    state.counters["save_cpu_ms"] = 1e3 * saveCpu / n;
    state.counters["after_ms"] = 1e3 * afterWall / n;
    state.counters["after_cpu_ms"] = 1e3 * afterCpu / n;
    state.counters["write_ms"] = 1e3 * writeWall / n;
    state.counters["write_cpu_ms"] = 1e3 * writeCpu / n;
    state.counters["MB"] = mb;
    state.counters["faults_first"] = double(std::max(0L, firstFaults));
    state.counters["faults_later"] = n > 1 ? double(faults) / (n - 1) : 0.0;
    state.counters["loadavg"] = bench::loadAverage();
}
BENCHMARK_CAPTURE(BM_SaveFullSize, tif, "result.tif")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveFullSize, jpg, "result.jpg")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveFullSize, tiff, "result.tiff")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveFullSize, png, "result.png")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_SaveFullSize, jp2, "result.jp2")
    ->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SliderCopy(benchmark::State& state)
{
    EngineOnFourThreads engine;
    const auto& src = Preview();
    std::vector<uint16_t> dst(src.size());
    for (auto _ : state) {
        MP_MT_copyRows(src.data(), dst.data(), size_t(kPreviewWidth) * 6, kPreviewHeight);
        benchmark::DoNotOptimize(dst.data());
    }
    bench::setMegapixelRate(state, kPreviewWidth, kPreviewHeight);
}
BENCHMARK(BM_SliderCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- One pass alone ----------------------------------------------------------

// The block of the tone-mapping operator of a preset (its first operator,
// or operator `index`), as the chain fills it.
void OperatorBlock(MP_Params* P, const QString& file, int index = 0)
{
    CPostProcessing chain;
    chain.SetSettingsPath(QStringLiteral(LUMIVEX_PRESETS_DIR "/") + file);
    chain.FromSettings();
    CPostProcessing::FillKernelHeader(P, bench::kWidth, bench::kHeight, kPreviewWidth, kPreviewHeight);
    if (chain.m_vecOperators.size() <= index)
        return;
    const SOperator& op = chain.m_vecOperators[index];
    for (int j = 0; j < std::min<int>(op.parameters.size(), MP_MAX_PARAMETER); ++j)
        std::memcpy(P->p[j], op.parameters[j].pfValues, sizeof(P->p[j]));
}

enum class Pass { Fattal, Meandiff, SubSharpen, SubDeNoise, Gradation, ComicPaint, Enhance };

// The second argument is "vector": 2 the processor's widest row copies and
// walkers, 1 at most AVX2.
void SliderPass(benchmark::State& state, Pass pass)
{
    InstructionSetFor instructionSet(state.range(1) == 1 ? MP_InstructionSet::Avx2 : MP_InstructionSet::Avx512);
    if (!instructionSet.available) {
        state.SkipWithError("the instruction set is not available on this processor");
        return;
    }
    EngineOnFourThreads engine(static_cast<int>(state.range(0)));
    MP_Params P{};
    const char* kernel = "";
    switch (pass) {
    case Pass::Fattal:
        OperatorBlock(&P, QStringLiteral("lumivexpp_v3_01_natuerlich.ini"));
        kernel = "MP_calcPixelTMfattal";
        break;
    case Pass::Meandiff:
        OperatorBlock(&P, QStringLiteral("lumivexpp_v3_13_surreal.ini"));
        kernel = "MP_calcPixelTMmeandiff";
        break;
    case Pass::SubSharpen:
    case Pass::SubDeNoise: {
        // The second of the default two iterations: p0 the larger detail
        // slider of "natuerlich", p1 = 2 / F with F = 2 * 1.7.
        OperatorBlock(&P, QStringLiteral("lumivexpp_v3_01_natuerlich.ini"));
        const float d = std::max(P.p[3][0], P.p[4][0]);
        std::memset(P.p, 0, sizeof(P.p));
        P.p[0][0] = d;
        P.p[1][0] = 2.0f / (2.0f * 1.7f);
        kernel = pass == Pass::SubSharpen ? "MP_calcPixelSubSharpen" : "MP_calcPixelSubDeNoiseAverage";
        break;
    }
    case Pass::ComicPaint: // the second operators of "Comic" and "surreal farbe"
        OperatorBlock(&P, QStringLiteral("lumivexpp_v3_18_comic.ini"), 1);
        kernel = "MP_calcPixelComicPaint";
        break;
    case Pass::Enhance:
        OperatorBlock(&P, QStringLiteral("lumivexpp_v3_15_surreal_farbe.ini"), 2);
        kernel = "MP_calcPixelEnhance";
        break;
    case Pass::Gradation: {
        CPostProcessing::FillKernelHeader(&P, bench::kWidth, bench::kHeight, kPreviewWidth, kPreviewHeight);
        const float knots[12] = {0.0f, 0.0f, 0.2f, 0.15f, 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f};
        std::memcpy(P.p[0], knots, sizeof(knots));
        P.p[1][1] = 100.0f;
        kernel = "MP_calcPixelGradationLagrange";
        break;
    }
    }
    std::vector<uint16_t> image = Preview();
    const MP_Params block = P;
    auto run = [&] {
        P = block;
        float* buffer = reinterpret_cast<float*>(image.data());
        return OpenCLManager::getInstance()->executeKernel(kernel, kPreviewWidth, kPreviewHeight, buffer, buffer, 6,
                                                           6, &P, -1, 0.0f, 0.0f, true, true);
    };
    if (run() != 0) {
        state.SkipWithError("kernel failed");
        return;
    }
    const double copy = BandedCopySeconds();
    double total = 0.0;
    for (auto _ : state) {
        // Each run starts from the preview again, as in the chain (the copy
        // is outside the timed part).
        state.PauseTiming();
        std::memcpy(image.data(), Preview().data(), image.size() * sizeof(uint16_t));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["xCopy"] = total / static_cast<double>(std::max<int64_t>(1, state.iterations())) / copy;
    bench::setMegapixelRate(state, kPreviewWidth, kPreviewHeight);
}

void BM_SliderPassTMfattal(benchmark::State& s) { SliderPass(s, Pass::Fattal); }
void BM_SliderPassTMmeandiff(benchmark::State& s) { SliderPass(s, Pass::Meandiff); }
void BM_SliderPassSubSharpen(benchmark::State& s) { SliderPass(s, Pass::SubSharpen); }
void BM_SliderPassSubDeNoiseAverage(benchmark::State& s) { SliderPass(s, Pass::SubDeNoise); }
void BM_SliderPassGradationLagrange(benchmark::State& s) { SliderPass(s, Pass::Gradation); }
void BM_SliderPassComicPaint(benchmark::State& s) { SliderPass(s, Pass::ComicPaint); }
void BM_SliderPassEnhance(benchmark::State& s) { SliderPass(s, Pass::Enhance); }
// On the 4 engine threads of the preset figures, and on one for the work
// itself; with the widest vector copies and with AVX2 at most.
void PassArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "vector"});
    for (int threads : {4, 1})
        for (int vector : {2, 1})
            b->Args({threads, vector});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_SliderPassTMfattal)->Apply(PassArgs);
BENCHMARK(BM_SliderPassTMmeandiff)->Apply(PassArgs);
BENCHMARK(BM_SliderPassSubSharpen)->Apply(PassArgs);
BENCHMARK(BM_SliderPassSubDeNoiseAverage)->Apply(PassArgs);
BENCHMARK(BM_SliderPassGradationLagrange)->Apply(PassArgs);
BENCHMARK(BM_SliderPassComicPaint)->Apply(PassArgs);
BENCHMARK(BM_SliderPassEnhance)->Apply(PassArgs);

// ---- A slider moved at full size -------------------------------------------------------------

// BM_SliderFullSize/busy:B: the photograph worked on at full size (the
// preview mode switched off, as its toolbar button does, on the window of
// BM_SliderPreset), and a slider of the post-processing dock moved while the
// chain runs: the photographer's input waits for the run, and its values
// arrive together once it has ended. An iteration is three values of one
// slider arriving in one event pass, then the window's events until the
// preview has painted the result of the last run. apart:1 hands each value
// over in an event pass of its own, after the previous value's run: the
// work that values waiting for a run cost before they were taken together
// (a run each; the pixmaps as today). Counters: runs, the
// chain's runs on the main image an iteration (1: only the newest value is
// computed); chain_ms, their own time; xChain, the iteration over one run of
// the chain; cpu_ms and outside_cpu_ms as for BM_SliderPreset.
class CMainResultCount : public IPostProcessingObserver {
public:
    explicit CMainResultCount(const CPaintCount& paints) : m_Paints(paints) {}
    void MainResultChanged(bool) override
    {
        ++results;
        paintsAtResult = m_Paints.paints;
    }
    // The window's events until `count` results have come and the preview
    // has painted after the last; false after 30 seconds.
    bool WaitUntilPainted(int count) const
    {
        QElapsedTimer limit;
        limit.start();
        while (results < count || m_Paints.paints <= paintsAtResult) {
            if (limit.elapsed() > 30000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return true;
    }
    int results = 0;
    int paintsAtResult = 0;

private:
    const CPaintCount& m_Paints;
};

// A slider of the dock's parameter page that the photographer can move.
HDRSlider* MovableSlider(HDRMainWindow& window)
{
    auto* dock = window.findChild<HDRPostProcessingDockWidget*>();
    if (!dock)
        return nullptr;
    for (HDRSlider* slider : dock->findChildren<HDRSlider*>())
        if (slider->isVisibleTo(dock) && slider->isEnabled() && slider->GetSlider() &&
            slider->maximum() - slider->minimum() >= 10)
            return slider;
    return nullptr;
}

void BM_SliderFullSize(benchmark::State& state)
{
    bench::CProgramRoad* road = ClickRoad();
    if (!road || !g_pPreviewImage) {
        state.SkipWithError("the program or the photograph did not come up");
        return;
    }
    HDRMainWindow& window = road->Window();
    if (window.IsPreviewMode()) {
        window.TogglePreviewMode();
        bench::CProgramRoad::Settle();
    }
    HDRSlider* slider = MovableSlider(window);
    const bool apart = state.range(1) != 0;
    if (!slider || window.IsPreviewMode()) {
        state.SkipWithError("no slider at full size");
        return;
    }
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    CPaintCount paints;
    g_pPreviewImage->installEventFilter(&paints);
    CMainResultCount results(paints);
    window.m_pSession->AddObserver(&results);
    CChainClock chain(&window);
    const int low = slider->minimum(), span = slider->maximum() - slider->minimum();
    double cpu = 0.0, wall = 0.0;
    int runs = 0;
    bool settled = true;
    for (auto _ : state) {
        // Three values, none of them the one shown (every iteration changes the chain).
        const bool up = state.iterations() % 2 == 0;
        const int values[3] = {low + span * (up ? 5 : 6) / 10, low + span * (up ? 6 : 5) / 10,
                               low + span * (up ? 7 : 4) / 10};
        const int before = results.results;
        const bench::ProcessUsage u0 = bench::processUsage();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 3 && settled; ++i) {
            slider->GetSlider()->setValue(values[i]);
            if (apart) // the value's run and paint before the next value
                settled = results.WaitUntilPainted(before + i + 1);
        }
        settled = settled && results.WaitUntilPainted(before + 1);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += bench::processUsage().cpu - u0.cpu;
        runs += results.results - before;
        if (!settled)
            break;
    }
    window.m_pSession->RemoveObserver(&results);
    g_pPreviewImage->removeEventFilter(&paints);
    if (!settled) {
        state.SkipWithError("the preview did not settle");
        return;
    }
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["runs"] = double(runs) / n;
    state.counters["chain_ms"] = 1e3 * chain.seconds / n;
    state.counters["cpu_ms"] = 1e3 * cpu / n;
    state.counters["outside_cpu_ms"] = 1e3 * (cpu - chain.cpuSeconds) / n;
    state.counters["xChain"] = runs > 0 && chain.seconds > 0.0 ? wall / (chain.seconds / double(runs)) / n : 0.0;
    state.counters["loadavg"] = bench::loadAverage();
}
BENCHMARK(BM_SliderFullSize)
    ->ArgNames({"busy", "apart"})
    ->ArgsProduct({{0, 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// BM_FullSizePixmap/busy:B: the chain's 24-megapixel result made the
// preview's pixmap on the GUI thread, the previous one given up once the new
// one is made, as the preview takes them. old: drawn on one thread into the
// shared render buffer and the pixmap a copy of it in fresh memory (the road
// before the renders drew into the pixmap's own pixels, on threads of their
// own); new: the program's road, IExposure::CreatePixmap into a kept image
// block the pixmap takes over. Both in every iteration; counters old_ms,
// new_ms and xOld (new over old).
void BM_FullSizePixmap(benchmark::State& state)
{
    if (!ClickRoad()) {
        state.SkipWithError("the program or the photograph did not come up");
        return;
    }
    const std::vector<uint16_t>& picture = bench::RealPhotographRGB48();
    if (picture.empty()) {
        state.SkipWithError("no photograph");
        return;
    }
    constexpr unsigned kW = bench::kWidth, kH = bench::kHeight;
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    std::vector<uint32_t> renderBuffer(size_t(kW) * kH); // the old road's kept render buffer
    QPixmap oldShown, newShown;
    double oldSeconds = 0.0, newSeconds = 0.0;
    for (auto _ : state) {
        const int threads = MP_UI_GetIdealThreadCount();
        MP_UI_SetIdealThreadCount(1);
        auto t0 = std::chrono::steady_clock::now();
        MP_UI_previewColor(picture.data(), renderBuffer.data(), 0, float(kW), float(kH), float(kW), float(kW),
                           float(kH), 0.0f, 0.0f, float(kW), float(kH));
        MP_UI_SetIdealThreadCount(threads);
        const QImage wrapped(reinterpret_cast<uchar*>(renderBuffer.data()), int(kW), int(kH), int(kW) * 4,
                             QImage::Format_ARGB32);
        QPixmap made = QPixmap::fromImage(wrapped);
        oldShown = made;
        made = QPixmap();
        auto t1 = std::chrono::steady_clock::now();
        made = IExposure::CreatePixmap(picture.data(), kW, kH, kW, kH);
        newShown = made;
        made = QPixmap();
        auto t2 = std::chrono::steady_clock::now();
        oldSeconds += std::chrono::duration<double>(t1 - t0).count();
        newSeconds += std::chrono::duration<double>(t2 - t1).count();
        if (oldShown.size() != newShown.size() || newShown.width() != int(kW)) {
            state.SkipWithError("no pixmap");
            return;
        }
    }
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["old_ms"] = 1e3 * oldSeconds / n;
    state.counters["new_ms"] = 1e3 * newSeconds / n;
    state.counters["xOld"] = oldSeconds > 0.0 ? newSeconds / oldSeconds : 0.0;
    state.counters["loadavg"] = bench::loadAverage();
}
BENCHMARK(BM_FullSizePixmap)->ArgName("busy")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

} // namespace
