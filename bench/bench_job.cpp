// The whole job of one photograph as the batch runs it: a 24-megapixel JPEG
// (quality 95, the benchmarks' real photograph with a camera's EXIF,
// bench/programroad.h; a synthetic one with camera data where its
// photographs are missing) loaded at full size, the HDR stage, the chain
// of the factory preset "Natürlich" and a 16-bit TIFF written, on 4 engine
// threads. The same calls as CBatchRunner (series, AddSeries, the result's Fill,
// Process, SaveImageFile), split so that every stage has its own clock.
//
// Counters per stage (load, hdr, init, chain, save, free: the series dropped)
// and for the whole job:
// wall time in milliseconds (<stage>_ms) and cores busy, the process CPU time
// over the wall time (<stage>_cores). peak_MiB is the process's peak resident
// set during the job (the peak is reset before it through /proc/self/clear_refs;
// where that is refused it is the process's lifetime peak, so run the job
// alone: --benchmark_filter=BM_Job); peak_to_chain_MiB the same up to the end
// of the chain (before the writer). base_MiB is the resident set before it.
//
// first_job_faults / first_job_sys_share / first_job_sys_ms: the minor page
// faults, the kernel's share of the CPU time and the kernel's CPU time of the
// first job of the run;
// next_job_faults / next_job_sys_share: the faults of each later one and the
// kernel's share of their CPU time; last_job_faults those of the run's last
// job (the later jobs' settled figure). <stage>_faults: minor page
// faults per job in the stage.
//
// Arg 0 runs the chain buffer's set-up as it was before it was banded (a
// fresh block copied on the calling thread), Arg 1 the program's path.
//
// first_job_ms / next_job_ms / first_over_next: the first job's wall time,
// the later jobs' and their ratio (first_load_over_next and
// first_init_over_next the same for the load and the chain buffer's set-up).
// first_<stage>_extra_ms / first_<stage>_extra_sys_ms: what the first job's
// stage took more than the later jobs' (wall time, and the kernel's CPU time
// over all threads): where the first job's extra time goes.
// next_<stage>_faults: the later jobs' minor page faults in the stage (where
// a job that finds the memory of the ones before still takes new pages).
//
// first_job_peak_MiB: the peak resident set of the run's first job, a
// photograph's job in a process that had none before; peak_MiB: the most of
// any job of the run (later jobs find the memory the ones before kept).

#include "benchutil.h"
#include "busymachine.h"
#include "programroad.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/files/resultimagewriter.h"
#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "document/kernelrunner.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "engine/core/imageblocks.h"
#include "engine/core/textures.h"
#include "tests/document/exifwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kJobThreads = 4;
constexpr int kJpegQuality = 95;
const char* const kPreset = "lumivexpp_v3_01_natuerlich.ini";

// A photograph-like picture: sky gradient, hills, textured foreground, fine
// detail and a little sensor noise, so the encoder and the operators see what
// they see in a photograph (smooth areas and edges, no pure noise).
FIBITMAP* makePhotograph(int width, int height)
{
    FIBITMAP* b = FreeImage_Allocate(width, height, 24);
    if (!b)
        return nullptr;
    uint32_t seed = 20260101u;
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, height - 1 - y);
        const float fy = float(y) / float(height);
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) / float(width);
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(int(seed >> 28) - 8) * 0.6f;
            const float horizon = 0.55f + 0.08f * std::sin(fx * 9.0f) + 0.03f * std::sin(fx * 41.0f);
            float r, g, bl;
            if (fy < horizon) { // sky: bright, blue, a soft sun
                const float sun = std::exp(-((fx - 0.7f) * (fx - 0.7f) + (fy - 0.2f) * (fy - 0.2f)) * 60.0f);
                r = 90.0f + 110.0f * fy + 150.0f * sun;
                g = 130.0f + 80.0f * fy + 120.0f * sun;
                bl = 210.0f + 30.0f * fy + 40.0f * sun;
            } else { // land: dark greens and browns with texture
                const float t = 0.5f + 0.25f * std::sin(fx * 310.0f + fy * 45.0f) * std::sin(fy * 270.0f) +
                                0.25f * std::sin((fx + fy) * 1300.0f);
                const float shade = 1.0f - (fy - horizon);
                r = (40.0f + 60.0f * t) * shade;
                g = (55.0f + 70.0f * t) * shade;
                bl = (20.0f + 30.0f * t) * shade;
            }
            row[3 * x + FI_RGBA_RED] = BYTE(std::clamp(r + noise, 0.0f, 255.0f));
            row[3 * x + FI_RGBA_GREEN] = BYTE(std::clamp(g + noise, 0.0f, 255.0f));
            row[3 * x + FI_RGBA_BLUE] = BYTE(std::clamp(bl + noise, 0.0f, 255.0f));
        }
    }
    return b;
}

struct SJobPhoto {
    QTemporaryDir dir;
    QString path;
    SJobPhoto()
    {
        path = dir.filePath(QStringLiteral("IMG_2026.JPG"));
        if (!bench::RealPhotographFile().isEmpty() && QFile::copy(bench::RealPhotographFile(), path))
            return;
        FIBITMAP* b = makePhotograph(bench::kWidth, bench::kHeight);
        const std::vector<uint8_t> exif =
            exifRawBlock({ExifEntry::ascii(0x010F, "Lumicam"), ExifEntry::ascii(0x0110, "LX-1"),
                          ExifEntry::shortValue(0x0112, 1), ExifEntry::ascii(0x0132, "2026:06:01 18:30:00")},
                         {ExifEntry::rationals(0x829A, {{1, 250}}), ExifEntry::shortValue(0x8827, 100),
                          ExifEntry::rationals(0x829D, {{80, 10}}), ExifEntry::rationals(0x920A, {{35, 1}})},
                         {});
        if (b && attachExifRaw(b, exif) &&
            FreeImage_Save(FIF_JPEG, b, QFile::encodeName(path).constData(), kJpegQuality))
            return;
        path.clear();
        if (b)
            FreeImage_Unload(b);
    }
};

const SJobPhoto& jobPhoto()
{
    static const SJobPhoto p;
    return p;
}

// ---- clocks ---------------------------------------------------------------------

struct SMark {
    double wall = 0.0;   // seconds
    double cpu = 0.0;    // process user + system seconds
    double sys = 0.0;    // process system (kernel) seconds
    double faults = 0.0; // process minor page faults
};

SMark mark()
{
    SMark m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const bench::ProcessUsage u = bench::processUsage();
    m.sys = u.sys;
    m.cpu = u.cpu;
    m.faults = double(u.faults);
    return m;
}

// A line of /proc/self/status in MiB (-1 when missing).
double statusMiB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::atof(line.c_str() + n + 1) / 1024.0;
    return -1.0;
}

// Resets the peak resident set to the present one; false when refused.
bool resetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return bool(f);
}

// Marks the start of the HDR stage: the series opens progress category 3 in
// HDR() after the load and its preparation.
class SStageSink : public IProgressSink {
public:
    void OpenCategory(unsigned int category, bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (category == 3 && !m_bHDR) {
            m_bHDR = true;
            m_HDR = mark();
        }
    }
    void SetTitle(const QString&) override {}
    void AddMessage(unsigned int, const QString&, unsigned int, float) override {}
    void AddFraction(unsigned int, float) override {}

    std::mutex m_mutex;
    bool m_bHDR = false;
    SMark m_HDR;
};

// The chain buffer's set-up as it was: filled on this thread (the result's
// block is taken by its own fill when it has none of the size yet).
bool initBufferOnOneThread(CPostProcessingResult& result, const unsigned short* source, const QSize& size)
{
    if ((result.IsEmpty() || result.Size() != size) && !result.Fill(source, size, size))
        return false;
    const float w = float(size.width()), h = float(size.height());
    MP_UI_zoomPreviewPicture(source, result.Buffer(), 0, 0, 0, 0, w, h, w, w, h, 0.0f, 0.0f, w, h);
    return true;
}

struct SJobTimes {
    SMark start, hdr, loaded, init, chain, freed, saved, end;
    double peakBeforeSave = 0.0; // MiB
    bool ok = false;
};

// One job on the calling thread (a worker, as in the batch).
SJobTimes runJob(CPostProcessing& chain, CPostProcessingResult& result, const QString& photo, const QString& target,
                 bool banded)
{
    SJobTimes t;
    SStageSink sink;
    IProgressSink* before = CDocumentProgress::SetSink(&sink);
    CDocumentSettings::SetPreviewMode(false);
    MP_UI_SetNewRandomSeed();
    t.start = mark();
    {
        CEngineGuard guard;
        auto series = std::make_unique<CExposureSeries>(false);
        series->m_strKernelName = QStringLiteral("MP_calcHDRfusion");
        // As the batch runs a series: no preview-size HDR pass before the full size.
        series->m_bPreviewPassWithFullSize = false;
        std::memset(series->m_pfParameterValues, 0, sizeof(series->m_pfParameterValues));
        QVector<SExposure> files(1);
        files[0].m_strFilePath = photo;
        series->AddSeries(files);
        for (SExposure& r : files) {
            if (r.m_pBitmap)
                UnloadBitmap(r.m_pBitmap);
            r.m_pBitmap = nullptr;
        }
        t.loaded = mark();
        t.hdr = sink.m_bHDR ? sink.m_HDR : t.loaded;
        if (!series->m_vExposures.isEmpty() && series->m_pusBuffer) {
            const QSize size(int(series->m_uiWidth), int(series->m_uiHeight));
            chain.SetAccordingExposureSeries(series.get());
            const bool init = banded ? result.Fill(series->m_pusBuffer, size, size)
                                     : initBufferOnOneThread(result, series->m_pusBuffer, size);
            t.init = mark();
            const bool processed = init && chain.Process(result, series->m_uiWidth, series->m_uiHeight, false) == 0;
            chain.SetAccordingExposureSeries(nullptr);
            t.chain = mark();
            t.peakBeforeSave = statusMiB("VmHWM");
            // As the batch does: the series' buffers go before the writer
            // takes its own.
            const QString master = series->m_pMaster ? series->m_pMaster->m_strFilePath
                                                     : series->m_vExposures.first()->m_strFilePath;
            series.reset();
            t.freed = mark();
            if (processed)
                t.ok = ResultImageWriter::SaveImageFile(target, result.Buffer(), 100, false,
                                                        size.width(), size.height(), master, nullptr);
            t.saved = mark();
        }
        series.reset();
    }
    t.end = mark();
    CDocumentSettings::SetPreviewMode(true);
    CDocumentProgress::SetSink(before);
    return t;
}

// Has the host of a virtual machine supply bytes of memory to it: touched on
// four threads in huge pages, then given back to the system, whose next
// requests get those pages again. On a computer that is not a virtual
// machine, memory is always there; on these machines the host supplies each
// page of guest memory only on its first touch, and takes pages back once the
// guest has left them free for a few seconds (its balloon device reports
// them), which costs the first touch several times the kernel's clearing.
void supplyMemory(size_t bytes)
{
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return;
    auto* p = static_cast<char*>(block);
    madvise(p, bytes, MADV_HUGEPAGE);
    std::thread touch[4];
    for (size_t i = 0; i < 4; ++i)
        touch[i] = std::thread([p, from = bytes / 4 * i, to = bytes / 4 * (i + 1)] {
            for (size_t k = from; k < to; k += 4096)
                p[k] = 1;
        });
    for (std::thread& t : touch)
        t.join();
    munmap(block, bytes);
}

// The engine as the program starts it and the chain of the jobs' preset;
// null (the benchmark skipped with the reason) without the photograph or
// the preset.
std::shared_ptr<CPostProcessing> jobChain(benchmark::State& state)
{
    if (jobPhoto().path.isEmpty()) {
        state.SkipWithError("the photograph could not be written");
        return nullptr;
    }
    bench::useEngineStartValues();
    auto chain = std::make_shared<CPostProcessing>();
    chain->SetSettingsPath(QStringLiteral(LUMIVEX_PRESETS_DIR "/") + QLatin1String(kPreset));
    chain->FromSettings();
    if (chain->m_vecOperators.isEmpty()) {
        state.SkipWithError("the preset could not be read");
        return nullptr;
    }
    return chain;
}

void BM_Job(benchmark::State& state)
{
    const SJobPhoto& photo = jobPhoto();
    const std::shared_ptr<CPostProcessing> chain = jobChain(state);
    if (!chain)
        return;
    // LUMIVEX_JOB_LOG=1: the engine's own timing lines on stdout.
    if (qEnvironmentVariableIsSet("LUMIVEX_JOB_LOG"))
        MP_UI_SetShowExexcuteKernelOutput(1);
    const bool banded = state.range(0) != 0;
    const int threads = MP_UI_GetIdealThreadCount();
    MP_UI_SetIdealThreadCount(state.range(1) > 0 ? int(state.range(1)) : kJobThreads);
    // The run starts from no chain result, as the batch's first photograph;
    // the first job of the run finds no kept memory either.
    auto result = std::make_unique<CPostProcessingResult>();
    MP_ClearBuffer();
    MP_ReleaseImageBlocks();

    struct SSum {
        double wall = 0.0, cpu = 0.0, sys = 0.0, faults = 0.0;
        void add(const SMark& a, const SMark& b)
        {
            wall += b.wall - a.wall;
            cpu += b.cpu - a.cpu;
            sys += b.sys - a.sys;
            faults += b.faults - a.faults;
        }
    } load, hdr, init, chainStage, save, release, total;
    double peak = 0.0, base = 0.0, peakChain = 0.0, firstPeak = 0.0;
    double firstFaults = 0.0, firstSys = 0.0, firstCpu = 0.0, nextFaults = 0.0, lastFaults = 0.0;
    double firstWall = 0.0, nextWall = 0.0, firstLoad = 0.0, nextLoad = 0.0, firstInit = 0.0, nextInit = 0.0;
    // Every stage's wall time in the first job and summed over the later ones.
    SSum firstStages[6], nextStages[6];
    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(3) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(3)));
    int jobs = 0;
    bool peakReset = true;
    for (auto _ : state) {
        if (jobs == 0 && state.range(2) != 0) {
            state.PauseTiming();
            supplyMemory(size_t(1536) << 20);
            state.ResumeTiming();
        }
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("IMG_2026_JPG.tiff"));
        base = statusMiB("VmRSS");
        peakReset = resetPeak() && peakReset;
        SJobTimes t;
        std::thread worker([&] { t = runJob(*chain, *result, photo.path, target, banded); });
        worker.join();
        peak = std::max(peak, peakReset ? statusMiB("VmHWM") : 0.0);
        peakChain = std::max(peakChain, peakReset ? t.peakBeforeSave : 0.0);
        if (!t.ok || !QFileInfo(target).size()) {
            state.SkipWithError("the job wrote no file");
            break;
        }
        load.add(t.start, t.hdr);
        hdr.add(t.hdr, t.loaded);
        init.add(t.loaded, t.init);
        chainStage.add(t.init, t.chain);
        release.add(t.chain, t.freed);
        save.add(t.freed, t.saved);
        total.add(t.start, t.end);
        const SMark* bounds[7] = {&t.start, &t.hdr, &t.loaded, &t.init, &t.chain, &t.freed, &t.saved};
        for (int s = 0; s < 6; ++s)
            (jobs == 0 ? firstStages : nextStages)[s].add(*bounds[s], *bounds[s + 1]);
        // The first job of the run against the later ones (which find the
        // memory of the ones before).
        if (jobs++ == 0) {
            firstPeak = peakReset ? statusMiB("VmHWM") : 0.0;
            firstFaults = t.end.faults - t.start.faults;
            firstSys = t.end.sys - t.start.sys;
            firstCpu = t.end.cpu - t.start.cpu;
            firstWall = t.end.wall - t.start.wall;
            firstLoad = t.hdr.wall - t.start.wall;
            firstInit = t.init.wall - t.loaded.wall;
        } else {
            nextFaults += t.end.faults - t.start.faults;
            nextWall += t.end.wall - t.start.wall;
            nextLoad += t.hdr.wall - t.start.wall;
            nextInit += t.init.wall - t.loaded.wall;
        }
        lastFaults = t.end.faults - t.start.faults;
        // The next job finds the result of this one, as the batch keeps its
        // result from photograph to photograph.
    }
    result.reset();
    busy.reset();
    MP_UI_SetIdealThreadCount(threads);
    if (!peakReset) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        peak = double(u.ru_maxrss) / 1024.0;
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    auto put = [&](const char* name, const SSum& s) {
        state.counters[std::string(name) + "_ms"] = 1e3 * s.wall / n;
        state.counters[std::string(name) + "_cores"] = s.wall > 0.0 ? s.cpu / s.wall : 0.0;
        state.counters[std::string(name) + "_faults"] = s.faults / n;
    };
    put("load", load);
    put("hdr", hdr);
    put("init", init);
    put("chain", chainStage);
    put("save", save);
    put("free", release);
    put("job", total);
    // The kernel's share of the job's CPU time (page clearing, mapping).
    state.counters["job_sys_share"] = total.cpu > 0.0 ? total.sys / total.cpu : 0.0;
    state.counters["first_job_faults"] = firstFaults;
    state.counters["first_job_sys_share"] = firstCpu > 0.0 ? firstSys / firstCpu : 0.0;
    state.counters["first_job_sys_ms"] = 1e3 * firstSys;
    state.counters["next_job_faults"] = jobs > 1 ? nextFaults / double(jobs - 1) : 0.0;
    state.counters["next_job_sys_share"] = total.cpu - firstCpu > 0.0 ? (total.sys - firstSys) / (total.cpu - firstCpu) : 0.0;
    state.counters["last_job_faults"] = lastFaults;
    // The first job in the process against the later ones, whole and for the
    // stages that write the most fresh memory (the load's conversion to 16
    // bits, the chain buffer's set-up).
    if (jobs > 1) {
        const double later = double(jobs - 1);
        state.counters["first_job_ms"] = 1e3 * firstWall;
        state.counters["next_job_ms"] = 1e3 * nextWall / later;
        state.counters["first_over_next"] = nextWall > 0.0 ? firstWall / (nextWall / later) : 0.0;
        state.counters["first_load_over_next"] = nextLoad > 0.0 ? firstLoad / (nextLoad / later) : 0.0;
        state.counters["first_init_over_next"] = nextInit > 0.0 ? firstInit / (nextInit / later) : 0.0;
        // Where the first job's extra time goes, stage by stage.
        static const char* const kStages[6] = {"load", "hdr", "init", "chain", "free", "save"};
        for (int s = 0; s < 6; ++s) {
            state.counters[std::string("first_") + kStages[s] + "_extra_ms"] =
                1e3 * (firstStages[s].wall - nextStages[s].wall / later);
            state.counters[std::string("first_") + kStages[s] + "_extra_sys_ms"] =
                1e3 * (firstStages[s].sys - nextStages[s].sys / later);
            state.counters[std::string("next_") + kStages[s] + "_faults"] = nextStages[s].faults / later;
        }
    }
    state.counters["peak_MiB"] = peak;
    state.counters["first_job_peak_MiB"] = firstPeak;
    state.counters["peak_to_chain_MiB"] = peakChain;
    state.counters["base_MiB"] = base;
    double loadavg[1] = {0.0};
    if (getloadavg(loadavg, 1) == 1)
        state.counters["loadavg"] = loadavg[0];
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
// Arg 1 the engine threads (4 unless given); mode 1 also on 1, 2 and 8
// threads for the scaling. Arg supplied: 1 has the host supply memory before the run's first job
// (supplyMemory, untimed), so that the first job's figures are those of a
// computer whose memory is there, 0 the first job on whatever memory the
// machine has. Arg busy: busy loops beside the jobs (10: a load of about 10).
BENCHMARK(BM_Job)
    ->ArgNames({"mode", "threads", "supplied", "busy"})
    ->Args({0, 4, 0, 0})
    ->Args({1, 4, 0, 0})
    ->Args({1, 4, 1, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 2, 0, 0})
    ->Args({1, 8, 0, 0})
    ->Args({1, 4, 0, 10})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two jobs in one session, as the batch window runs them: two runs of the
// batch runner (one photograph each, the job's photograph, the chain of
// "Natürlich", a 16-bit TIFF), one after the other in one process on 4
// engine threads. Each iteration starts as after a document closed (the
// engine's working memory given back); the first run finds no kept memory,
// the second what the session kept of the first.
//
// second_job_faults: the second run's minor page faults (every new page the
// system had to clear for it); second_job_ms / second_job_sys_share /
// second_job_sys_ms: its wall time, the kernel's share of its CPU time and
// the kernel's CPU time; first_job_* the same of the first run;
// second_over_first: the second run's wall time over the first's. Arg busy:
// busy loops beside the jobs (10: a load of about 10).
class SQuietRun : public IBatchRunReporter {
public:
    void Message(const QString&, unsigned) override {}
    void Fraction(float) override {}
    void BoxDone(quint32) override {}
};

void BM_JobTwiceInSession(benchmark::State& state)
{
    SBatchRunSettings settings;
    settings.pChain = jobChain(state);
    if (!settings.pChain)
        return;
    settings.strExtension = QStringLiteral(".tiff");
    settings.strKernelName = QStringLiteral("MP_calcHDRfusion");
    const int threads = MP_UI_GetIdealThreadCount();
    MP_UI_SetIdealThreadCount(kJobThreads);
    SBatchJob job;
    job.bChecked = true;
    job.strTitle = QStringLiteral("IMG_2026_JPG");
    job.vecFiles.resize(1);
    job.vecFiles[0].m_strFilePath = jobPhoto().path;
    const QVector<SBatchJob> jobs{job};

    std::unique_ptr<bench::CBusyMachine> busy;
    if (state.range(0) > 0)
        busy = std::make_unique<bench::CBusyMachine>(int(state.range(0)));
    SMark sums[2]; // per run, summed
    auto add = [](SMark& sum, const SMark& m) {
        sum.wall += m.wall;
        sum.cpu += m.cpu;
        sum.sys += m.sys;
        sum.faults += m.faults;
    };
    for (auto _ : state) {
        state.PauseTiming();
        MP_UI_ReleaseWorkingMemory();
        state.ResumeTiming();
        for (int run = 0; run < 2; ++run) {
            QTemporaryDir out;
            settings.strTargetFolder = out.path();
            int written = 0;
            SMark start, end;
            std::thread worker([&] {
                const std::atomic<bool> cancel{false};
                SQuietRun reporter;
                start = mark();
                CBatchRunner runner(settings, reporter, cancel);
                written = runner.Run(jobs);
                end = mark();
            });
            worker.join();
            if (written != 1) {
                state.SkipWithError("the job wrote no file");
                break;
            }
            end.wall -= start.wall;
            end.cpu -= start.cpu;
            end.sys -= start.sys;
            end.faults -= start.faults;
            add(sums[run], end);
        }
    }
    busy.reset();
    MP_UI_SetIdealThreadCount(threads);
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    const char* const kNames[2] = {"first_job", "second_job"};
    for (int run = 0; run < 2; ++run) {
        const SMark& s = sums[run];
        const std::string name = kNames[run];
        state.counters[name + "_ms"] = 1e3 * s.wall / n;
        state.counters[name + "_faults"] = s.faults / n;
        state.counters[name + "_sys_ms"] = 1e3 * s.sys / n;
        state.counters[name + "_sys_share"] = s.cpu > 0.0 ? s.sys / s.cpu : 0.0;
        state.counters[name + "_cores"] = s.wall > 0.0 ? s.cpu / s.wall : 0.0;
    }
    state.counters["second_over_first"] = sums[0].wall > 0.0 ? sums[1].wall / sums[0].wall : 0.0;
    state.counters["loadavg"] = bench::loadAverage();
}
BENCHMARK(BM_JobTwiceInSession)
    ->ArgNames({"busy"})
    ->Arg(0)
    ->Arg(10)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The load of the job's photograph alone, as the series starts it (a
// CImageLoader with one file: the header check, then the decode). Arg 1:
// the program's load (our own JPEG reader). The references, on
// one thread: Arg 2 a plain copy of a buffer of the bitmap's size (72 MB,
// both sides touched before), Arg 3 FreeImage_Allocate of the bitmap alone
// (its zero fill). load_cores: process CPU time over wall time.
void BM_JobPhotoLoad(benchmark::State& state)
{
    const SJobPhoto& photo = jobPhoto();
    if (photo.path.isEmpty()) {
        state.SkipWithError("the photograph could not be written");
        return;
    }
    const int mode = int(state.range(0));
    const size_t bytes = size_t(bench::kWidth) * size_t(bench::kHeight) * 3u;
    SMark start = mark();
    if (mode == 2) {
        std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
        start = mark();
        for (auto _ : state) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
    } else if (mode == 3) {
        for (auto _ : state) {
            FIBITMAP* b = FreeImage_Allocate(bench::kWidth, bench::kHeight, 24);
            benchmark::DoNotOptimize(b);
            state.PauseTiming();
            FreeImage_Unload(b);
            state.ResumeTiming();
        }
    } else {
        for (auto _ : state) {
            CImageLoader loader;
            loader.Enqueue(photo.path, true);
            loader.Load();
            FIBITMAP* b = loader.m_vecBitmaps.empty() ? nullptr : loader.m_vecBitmaps[0];
            state.PauseTiming();
            const bool whole = b && FreeImage_GetWidth(b) == unsigned(bench::kWidth) &&
                               FreeImage_GetHeight(b) == unsigned(bench::kHeight);
            if (b)
                UnloadBitmap(b);
            state.ResumeTiming();
            if (!whole) {
                state.SkipWithError("the photograph did not load");
                break;
            }
        }
    }
    const SMark end = mark();
    state.counters["load_cores"] = end.wall > start.wall ? (end.cpu - start.cpu) / (end.wall - start.wall) : 0.0;
    double loadavg[1] = {0.0};
    if (getloadavg(loadavg, 1) == 1)
        state.counters["loadavg"] = loadavg[0];
    bench::setMegapixelRate(state, bench::kWidth, bench::kHeight);
}
BENCHMARK(BM_JobPhotoLoad)->DenseRange(1, 3)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
