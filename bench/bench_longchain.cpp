// A chain of thousands of operators, most of which run no kernel (switched
// off, neutral or without parameters), through every place a chain passes:
// reading its file, writing it, showing it in the post-processing dock and
// running it on a small preview. The argument is the number of operators;
// a path that grows linearly takes ten times as long for ten times the chain.

#include "benchutil.h"

#include "document/documentseams.h"
#include "document/postprocessing/postprocessing.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

constexpr int kSide = 64; // the preview the chain runs on

SParameter LongChainSlider(float value)
{
    SParameter p;
    p.eType = ePTSlider;
    p.pfValues[0] = value;
    return p;
}

SParameter LongChainBlend()
{
    SParameter p;
    p.eType = ePTBlend;
    p.pfValues[1] = 100.0f;
    return p;
}

SParameter LongChainGeometry()
{
    SParameter p;
    p.eType = ePTGeometry;
    return p;
}

// n operators: one that changes the picture at each end and, between them, in
// turn a switched-off sharpening, a neutral sharpening (strength 0) and a
// sharpening without parameters.
CPostProcessing& LongChain(int n)
{
    static std::vector<std::pair<int, CPostProcessing*>> chains;
    for (auto& c : chains)
        if (c.first == n)
            return *c.second;
    auto* chain = new CPostProcessing;
    const QString sharpen = QStringLiteral("MP_calcPixelSharpen");
    for (int i = 0; i < n; ++i) {
        SOperator op;
        op.kernel = sharpen;
        op.id = PP_OperatorId(sharpen);
        op.name = sharpen;
        if (i == 0 || i == n - 1) {
            op.parameters = {LongChainSlider(0.4f), LongChainBlend(), LongChainGeometry()};
        } else if (i % 3 == 0) {
            op.parameters = {LongChainSlider(0.4f), LongChainBlend(), LongChainGeometry()};
            op.bActive = false;
        } else if (i % 3 == 1) {
            op.parameters = {LongChainSlider(0.0f), LongChainBlend(), LongChainGeometry()};
        }
        chain->m_vecOperators.append(op);
    }
    chains.push_back({n, chain});
    return *chain;
}

QString LongChainFile(int n)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long_%1.ini").arg(n));
    if (!QFileInfo::exists(path))
        LongChain(n).ToSettings(path);
    return path;
}

void BM_LongChainProcess(benchmark::State& state)
{
    CPostProcessingResult result;
    const int n = static_cast<int>(state.range(0));
    std::vector<uint16_t> image(size_t(kSide) * kSide * 3, 0x4000);
    result.Fill(image.data(), QSize(kSide, kSide), QSize(kSide, kSide));
    CPostProcessing& chain = LongChain(n);
    for (auto _ : state) {
        chain.Process(result, kSide, kSide, true);
        benchmark::DoNotOptimize(result.Buffer());
    }
    state.counters["us_per_operator"] = benchmark::Counter(
        double(n) * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongChainProcess)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The progress posts of a main-image run, onto the progress window as the
// program forwards them.
class LongChainProgressSink : public IProgressSink {
public:
    void OpenCategory(unsigned int category, bool lock) override { HDRProgressThread::OpenCategory(category, lock); }
    void SetTitle(const QString& title) override { HDRProgressThread::SetTitle(title); }
    void AddMessage(unsigned int category, const QString& text, unsigned int type, float fraction) override
    {
        HDRProgressThread::AddMessage(category, text, type, fraction);
    }
    void AddFraction(unsigned int category, float fraction) override
    {
        HDRProgressThread::AddMessage(category, fraction);
    }
};

// A main-image run with the progress window open: one message per operator.
void BM_LongChainMainRun(benchmark::State& state)
{
    CPostProcessingResult result;
    const int n = static_cast<int>(state.range(0));
    std::vector<uint16_t> image(size_t(kSide) * kSide * 3, 0x4000);
    result.Fill(image.data(), QSize(kSide, kSide), QSize(kSide, kSide));
    CPostProcessing& chain = LongChain(n);
    LongChainProgressSink sink;
    IProgressSink* previous = CDocumentProgress::SetSink(&sink);
    for (auto _ : state) {
        HDRProgressThread progress(1, 0);
        HDRProgressThread::OpenCategory(5, false);
        chain.Process(result, kSide, kSide, false);
        benchmark::DoNotOptimize(result.Buffer());
    }
    CDocumentProgress::SetSink(previous);
    state.counters["us_per_operator"] = benchmark::Counter(
        double(n) * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongChainMainRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongChainRead(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const QString path = LongChainFile(n);
    for (auto _ : state) {
        CPostProcessing chain;
        chain.SetSettingsPath(path);
        chain.FromSettings();
        benchmark::DoNotOptimize(chain.m_vecOperators.size());
    }
    state.counters["us_per_operator"] = benchmark::Counter(
        double(n) * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongChainRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongChainWrite(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.ini"));
    CPostProcessing& chain = LongChain(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.ToSettings(path));
    state.counters["us_per_operator"] = benchmark::Counter(
        double(n) * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongChainWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dock shows the chain (one row per operator) and lets it go again.
void BM_LongChainDock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    HDRPostProcessingDockWidget dock(QStringLiteral("Expertenmodus"));
    CPostProcessing& chain = LongChain(n);
    for (auto _ : state) {
        dock.SetCurrentPostProcessing(&chain);
        benchmark::DoNotOptimize(dock.m_pChainList->count());
        dock.SetCurrentPostProcessing(nullptr);
    }
    state.counters["us_per_operator"] = benchmark::Counter(
        double(n) * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongChainDock)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first row of the shown chain moved to the bottom by its context menu.
void BM_LongChainMoveToBottom(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    HDRPostProcessingDockWidget dock(QStringLiteral("Expertenmodus"));
    CPostProcessing chain = LongChain(n);
    dock.SetCurrentPostProcessing(&chain);
    for (auto _ : state) {
        dock.m_pChainList->SetContextRow(dock.m_pChainList->item(0));
        dock.m_pChainList->m_pBottomAct->trigger();
        benchmark::DoNotOptimize(chain.m_vecOperators.size());
    }
    dock.SetCurrentPostProcessing(nullptr);
    state.counters["us_per_operator"] = benchmark::Counter(
        double(n) * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongChainMoveToBottom)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every row of the shown chain removed ("remove all" once answered).
void BM_LongChainRemoveAll(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    HDRPostProcessingDockWidget dock(QStringLiteral("Expertenmodus"));
    for (auto _ : state) {
        state.PauseTiming();
        CPostProcessing chain = LongChain(n);
        dock.SetCurrentPostProcessing(&chain);
        state.ResumeTiming();
        dock.clearOperatorList();
        benchmark::DoNotOptimize(chain.m_vecOperators.size());
        state.PauseTiming();
        dock.SetCurrentPostProcessing(nullptr);
        state.ResumeTiming();
    }
    state.counters["us_per_operator"] = benchmark::Counter(
        double(n) * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongChainRemoveAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
