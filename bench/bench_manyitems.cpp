// The program with large amounts of the photographer's things: a preset
// library of 3000 user presets (the dock's filling, its layout after a
// filter or a resize, the import check and the numbering of one more
// preset), a timeline of 500 undo points (disk use and clean-up), a batch
// source folder of 20,000 files and an EXIF dock with thousands of tags.
// Where a path was mended the old one is kept here as a reference, so that
// the before and the after are measured in one run.

#include "batchsources.h"
#include "benchutil.h"
#include "tests/ui/quietundohost.h"

#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/files/projectfiles.h"
#include "document/postprocessing/postprocessing.h"
#include "ui/options/apppaths.h"
#include "ui/postprocessing/hdrpresetcombinewindow.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/postprocessing/presetfiles.h"
#include "ui/tools/hdrbatchexposurewidget.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/tools/hdrexifdockwidget.h"
#include "ui/tools/hdrstatistic.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QFile>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <memory>

namespace {

constexpr int kUserPresets = 3000;

// A library of factory presets from the source tree and kUserPresets user
// presets in a private HOME, made once.
struct SLibrary {
    QTemporaryDir home;
    QTemporaryDir app;
    SLibrary()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        QDir(app.path()).mkpath(QStringLiteral("settings"));
        const QString factory = app.path() + QStringLiteral("/settings/");
        for (const QString& name : QDir(QStringLiteral(LUMIVEX_PRESETS_DIR))
                                       .entryList({QStringLiteral("lumivexpp_v3_*.ini")}, QDir::Files))
            QFile::copy(QStringLiteral(LUMIVEX_PRESETS_DIR "/") + name, factory + name);
        lumivex::SetApplicationFolder(app.path());
        QDir().mkpath(PresetFiles::UserFolder());
        const QStringList factoryNames = QDir(factory).entryList({QStringLiteral("lumivexpp_v3_*.ini")}, QDir::Files);
        static const char* const kCategories[] = {"natural", "surreal", "landscape", "architecture", "portrait",
                                                  "artistic", "user"};
        for (int i = 0; i < kUserPresets; ++i) {
            CPostProcessing chain;
            chain.SetSettingsPath(factory + factoryNames.at(i % factoryNames.size()));
            chain.FromSettings();
            chain.SetDisplayName(QStringLiteral("Preset %1").arg(i));
            chain.SetCategory(QLatin1String(kCategories[i % 7]));
            chain.m_uiTimeStamp = 1000000u + unsigned(i);
            chain.ToSettings(PresetFiles::UserFolder() + QString::asprintf("lumivexpp_vu_%06d.ini", i));
        }
    }
};

SLibrary& Library()
{
    static SLibrary library;
    return library;
}

void BM_PresetDockFill(benchmark::State& state)
{
    Library();
    for (auto _ : state) {
        auto dock = std::make_unique<HDRPresetsDockWidget>(QStringLiteral("Presets"), nullptr);
        benchmark::DoNotOptimize(dock.get());
        state.PauseTiming();
        dock.reset();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PresetDockFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

HDRPresetsDockWidget& Dock()
{
    Library();
    static HDRPresetsDockWidget dock(QStringLiteral("Presets"), nullptr);
    return dock;
}

void BM_PresetDockReLayout(benchmark::State& state)
{
    HDRPresetsDockWidget& dock = Dock();
    for (auto _ : state)
        dock.ReLayout();
}
BENCHMARK(BM_PresetDockReLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

// One more preset in the library of thousands, as a copy or an import adds
// it (its tile taken away again after each).
void BM_PresetDockAddOne(benchmark::State& state)
{
    HDRPresetsDockWidget& dock = Dock();
    const QString path = PresetFiles::UserFolder() + QStringLiteral("lumivexpp_vu_000007.ini");
    for (auto _ : state) {
        HDRPresetGroupBox* tile = dock.createNewPresetFromFilePath(path);
        state.PauseTiming();
        const int index = int(dock.m_PresetGroupBoxes.indexOf(tile));
        dock.m_PresetGroupBoxes.remove(index);
        dock.m_pGridLayout->removeWidget(tile);
        delete tile;
        dock.ReLayout();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PresetDockAddOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PresetDockFilter(benchmark::State& state)
{
    HDRPresetsDockWidget& dock = Dock();
    int i = 0;
    for (auto _ : state)
        dock.m_FilterButtons[1 + (i++ % 7)]->click();
    dock.m_FilterButtons[0]->click();
}
BENCHMARK(BM_PresetDockFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresetImportCheck(benchmark::State& state)
{
    Library();
    const QString path = PresetFiles::UserFolder() + QStringLiteral("lumivexpp_vu_000017.ini");
    for (auto _ : state)
        benchmark::DoNotOptimize(PresetFiles::CheckImportable(path));
}
BENCHMARK(BM_PresetImportCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresetNextPath(benchmark::State& state)
{
    Library();
    for (auto _ : state)
        benchmark::DoNotOptimize(PresetFiles::NextUserPresetPath());
}
BENCHMARK(BM_PresetNextPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The combiner opened on the library: both lists filled with every preset.
void BM_PresetCombinerOpen(benchmark::State& state)
{
    HDRPresetsDockWidget& dock = Dock();
    HDRPresetCombineWindow combiner(nullptr, &dock);
    for (auto _ : state) {
        combiner.show();
        state.PauseTiming();
        combiner.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PresetCombinerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One save of a preset of the library (its file rewritten in place).
void BM_PresetSaveOne(benchmark::State& state)
{
    Library();
    CPostProcessing chain;
    chain.SetSettingsPath(PresetFiles::UserFolder() + QStringLiteral("lumivexpp_vu_000042.ini"));
    chain.FromSettings();
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.ToSettings());
}
BENCHMARK(BM_PresetSaveOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- timeline ---------------------------------------------------------------------

constexpr int kUndoPoints = 500;


// An undo folder as the program leaves one: the preview, the thumbnail, the
// time, the project and its data folder.
void WriteUndoFolder(const QString& folder)
{
    QDir().mkpath(folder + QStringLiteral("/undo.lvxdata"));
    const QByteArray bytes(4096, 'x');
    for (const char* name : {"undo.jpg", "undo.dat", "datetime.ini", "undo.lvx", "undo.lvxdata/settings.ini",
                             "undo.lvxdata/exposure0.dat", "undo.lvxdata/exposure1.dat"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
}

struct STimeline {
    QTemporaryDir root;
    CQuietUndoHost host{root.path()};
    HDRTimelineDockWidget dock{QStringLiteral("Timeline"), nullptr};
    explicit STimeline(int points)
    {
        dock.SetUndoHost(&host);
        dock.SetFreeSpaceMeasure([](const QString&) { return 100.0; });
        for (int i = 0; i < points; ++i) {
            WriteUndoFolder(root.path() + QStringLiteral("/temp%1").arg(i));
            host.level = i;
            dock.AddItem(nullptr, 0, 0, i, QStringLiteral("point %1").arg(i), false);
        }
        dock.SetTitle();
    }
};

// A project with kUndoPoints undo points opens: every point's entry with its
// thumbnail, the title once at the end.
void BM_TimelineFill(benchmark::State& state)
{
    QTemporaryDir root;
    CQuietUndoHost host(root.path());
    for (int i = 0; i < kUndoPoints; ++i)
        WriteUndoFolder(root.path() + QStringLiteral("/temp%1").arg(i));
    std::vector<uint16_t> thumbnail(size_t(ProjectFiles::kThumbBytes / 2));
    for (size_t i = 0; i < thumbnail.size(); ++i)
        thumbnail[i] = uint16_t(i * 97);
    for (auto _ : state) {
        HDRTimelineDockWidget dock(QStringLiteral("Timeline"), nullptr);
        dock.SetUndoHost(&host);
        dock.SetFreeSpaceMeasure([](const QString&) { return 100.0; });
        dock.show();
        for (int i = 0; i < kUndoPoints; ++i)
            dock.AddItem(thumbnail.data(), ProjectFiles::kThumbWidth, ProjectFiles::kThumbHeight, i,
                         QStringLiteral("point %1").arg(i), i == kUndoPoints - 1);
        state.PauseTiming();
        dock.Reset();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimelineFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One more undo point on a timeline of kUndoPoints.
void BM_TimelineAddOne(benchmark::State& state)
{
    STimeline timeline(kUndoPoints);
    int n = kUndoPoints;
    for (auto _ : state) {
        WriteUndoFolder(timeline.root.path() + QStringLiteral("/temp%1").arg(n));
        timeline.host.level = n;
        timeline.dock.AddItem(nullptr, 0, 0, n, QStringLiteral("point %1").arg(n), true);
        ++n;
    }
}
BENCHMARK(BM_TimelineAddOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The clean-up after the maximum was lowered to 50 points.
void BM_TimelineAutoDelete(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        STimeline timeline(kUndoPoints);
        const int amount = timeline.dock.GetAutoDeleteAmount(50, 0.0);
        state.ResumeTiming();
        timeline.dock.AutoDeleteCheck(50, 0.0, amount);
        state.PauseTiming();
        if (timeline.dock.EntryCount() != 50)
            state.SkipWithError("wrong entry count");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimelineAutoDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- batch ----------------------------------------------------------------------------

struct SSourceFolder {
    QTemporaryDir dir;
    SSourceFolder()
    {
        // 20,000 files: photographs, side files and ten subfolders.
        for (int s = 0; s < 10; ++s)
            QDir(dir.path()).mkpath(QStringLiteral("sub%1").arg(s));
        for (int i = 0; i < 20000; ++i) {
            static const char* const kExt[] = {".JPG", ".xmp", ".CR2", ".txt", ".tif"};
            const QString sub = i % 4 == 0 ? QStringLiteral("/sub%1").arg(i % 10) : QString();
            QFile f(dir.path() + sub + QStringLiteral("/IMG_%1").arg(i, 5, 10, QLatin1Char('0')) +
                    QLatin1String(kExt[i % 5]));
            f.open(QIODevice::WriteOnly);
        }
    }
};

void BM_BatchScanFolder(benchmark::State& state)
{
    static SSourceFolder source;
    for (auto _ : state)
        benchmark::DoNotOptimize(BatchFiles::ScanFolder(source.dir.path(), state.range(0) != 0).files.size());
}
BENCHMARK(BM_BatchScanFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The order of a recursive listing of 20,000 paths: each path lowered for
// every comparison (before) and once (now).
QStringList ScannedPaths()
{
    QStringList paths;
    uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        paths << QStringLiteral("/home/photographer/Pictures/Card %1/DCIM/IMG_%2.%3")
                     .arg(seed % 40)
                     .arg((seed >> 8) % 10000, 4, 10, QLatin1Char('0'))
                     .arg(seed & 0x100 ? QStringLiteral("JPG") : QStringLiteral("cr2"));
    }
    return paths;
}

void BM_BatchSortPaths(benchmark::State& state)
{
    const QStringList paths = ScannedPaths();
    for (auto _ : state) {
        QStringList sorted = paths;
        if (state.range(0) == 0)
            std::sort(sorted.begin(), sorted.end(), BatchFiles::caseInsensitiveLessThan);
        else
            BatchFiles::SortCaseInsensitive(sorted);
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetLabel(state.range(0) == 0 ? "before" : "now");
}
BENCHMARK(BM_BatchSortPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchOutputPath(benchmark::State& state)
{
    static QTemporaryDir target;
    static const bool made = [] {
        QFile(target.path() + QStringLiteral("/IMG_0001_JPG.tif")).open(QIODevice::WriteOnly);
        for (int k = 0; k < 3000; ++k)
            QFile(target.path() + QStringLiteral("/IMG_0001_JPG_%1.tif").arg(k)).open(QIODevice::WriteOnly);
        return true;
    }();
    (void)made;
    for (auto _ : state)
        benchmark::DoNotOptimize(BatchFiles::OutputPath(target.path(), QStringLiteral("IMG_0001_JPG"), ".tif"));
}
BENCHMARK(BM_BatchOutputPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- EXIF dock ----------------------------------------------------------------------

void BM_ExifDockShow(benchmark::State& state)
{
    QString table = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\">");
    for (int i = 0; i < state.range(0); ++i)
        table += QStringLiteral("<TR><TD width=\"125\">Tag%1</TD><TD width=\"200\">%2</TD><TD "
                                "width=\"200\">A description</TD></TR>")
                     .arg(i)
                     .arg(i * 7);
    table += QStringLiteral("</table>");
    HDRExifDockwidget dock(QStringLiteral("EXIF"), nullptr);
    const QMap<unsigned int, QString> headers = {{1u, QStringLiteral("Main")}};
    const QMap<unsigned int, QString> tables = {{1u, table}};
    for (auto _ : state)
        dock.ShowMetadata(QStringLiteral("a.jpg"), headers, tables);
}
BENCHMARK(BM_ExifDockShow)->Arg(100)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A source folder of many photographs in the batch window --------------------

class CBatchPresets : public IBatchPresetSource {
public:
    int TileCount() const override { return 1; }
    QString TileTitle(int) const override { return QStringLiteral("bench"); }
    CPostProcessing* TileChain(int i) override { return i == 0 ? &m_Chain : nullptr; }
    CPostProcessing m_Chain;
};

// `count` small JPEG photographs (600 x 500) in a folder of their own.
struct SManyPhotos {
    QTemporaryDir dir;
    explicit SManyPhotos(int count)
    {
        FIBITMAP* b = FreeImage_Allocate(600, 500, 24);
        for (int y = 0; y < 500; ++y) {
            BYTE* row = FreeImage_GetScanLine(b, y);
            for (int x = 0; x < 600; ++x) {
                row[3 * x + FI_RGBA_RED] = BYTE(40 + x / 6);
                row[3 * x + FI_RGBA_GREEN] = BYTE(40 + y / 5);
                row[3 * x + FI_RGBA_BLUE] = BYTE(60 + ((x / 8 + y / 8) % 2) * 40);
            }
        }
        const QString first = dir.filePath(QStringLiteral("IMG_00000.JPG"));
        FreeImage_Save(FIF_JPEG, b, QFile::encodeName(first).constData(), JPEG_QUALITYGOOD);
        FreeImage_Unload(b);
        for (int i = 1; i < count; ++i)
            QFile::copy(first, dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))));
    }
};

// The batch window's own work as its photographs arrive, one box each (the
// decode in the loader threads is left out: they run at idle priority and
// measure the machine's load): `count` photographs from the window's show
// until every one has its box.
void BM_BatchWindowBoxes(benchmark::State& state)
{
    static SManyPhotos one(1);
    FIBITMAP* bitmap = HDRBatchLoadThread::LoadPreviewBitmap(one.dir.filePath(QStringLiteral("IMG_00000.JPG")));
    bench::NoHdrOperators operators;
    CBatchPresets presets;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<HDRBatchWindow>(nullptr, &operators, &presets);
        window->setWindowMode(0);
        window->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < state.range(0); ++i) {
            auto* exposure = new CExposureBatch();
            if (!exposure->Load(one.dir.filePath(QStringLiteral("IMG_00000.JPG")), bitmap) ||
                !exposure->Prepare(bitmap, -1.0f)) {
                delete exposure;
                state.SkipWithError("the photograph did not load");
                break;
            }
            window->addBatchExposureSeries(exposure);
            for (int k = int(window->m_aBatchExposures.size()) - 1; k >= 0; --k)
                if (window->m_aBatchExposures[k]->m_pExposureSeries)
                    window->m_aBatchExposures[k]->m_pExposureSeries->RemoveFullSizeBuffer();
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        window.reset();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    FreeImage_Unload(bitmap);
}
BENCHMARK(BM_BatchWindowBoxes)->Arg(250)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- many projects in one folder --------------------------------------------------------

// The check before a project opens or saves (what killed saves left) in a
// folder of 3000 projects with their data folders.
void BM_ProjectRecoverCheck(benchmark::State& state)
{
    static QTemporaryDir folder;
    static const bool made = [] {
        for (int i = 0; i < 3000; ++i) {
            const QString project = ProjectFiles::WithProjectSuffix(folder.filePath(QStringLiteral("Shot %1").arg(i)));
            QFile(project).open(QIODevice::WriteOnly);
            QDir().mkpath(ProjectFiles::Names(project).dataFolder);
        }
        return true;
    }();
    (void)made;
    const QString project = ProjectFiles::WithProjectSuffix(folder.filePath(QStringLiteral("Shot 1500")));
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectFiles::RecoverProject(project));
}
BENCHMARK(BM_ProjectRecoverCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a long usage-statistics file --------------------------------------------------------

// A statistics file grown long (keys of other versions, 20,000 lines): the
// read at the start and one write of the counters.
void BM_StatisticLongFile(benchmark::State& state)
{
    Library(); // the private HOME
    static QTemporaryDir folder;
    const QString ini = folder.path() + QStringLiteral("/statistic.ini");
    static const bool made = [&ini] {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("[General]\n");
        for (int i = 0; i < 20000; ++i)
            f.write(QByteArray("m_iOld") + QByteArray::number(i) + "=" + QByteArray::number(i * 3) + "\n");
        f.write("m_iImagesSaved=12\n");
        return true;
    }();
    (void)made;
    HDRStatistic statistic(folder.path() + QLatin1Char('/'));
    for (auto _ : state) {
        if (state.range(0) == 0) {
            statistic.FromSettings();
        } else {
            statistic.HandleValue(QStringLiteral("m_iImagesSaved"), 1);
            statistic.Flush();
        }
    }
    state.SetLabel(state.range(0) == 0 ? "read" : "write");
}
BENCHMARK(BM_StatisticLongFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
