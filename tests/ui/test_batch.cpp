// Batch processing: the folder scan and names, the job runner on real files,
// the series box and the batch window from scan to written files.

#include "batchhelpers.h"

#include "smalldisk.h"
#include "tests/document/exifwriter.h"

#include "document/postprocessing/postprocessingsession.h"
#include "ui/seams/presetsseams.h"
#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/files/resultimagewriter.h"
#include "document/kernelrunner.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "engine/core/random.h"
#include "engine/openclmanager.h"
#include "platform/userpaths.h"
#include "ui/options/optionswindow.h"
#include "ui/toolkit/toolkitseams.h"
#include "ui/tools/hdrbatchexposurewidget.h"
#include "ui/tools/hdrbatchwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTranslator>
#include <QKeyEvent>
#include <QTest>
#include <QTemporaryFile>
#include <QTimer>

#include <unistd.h>

#include <FreeImage.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace BF = BatchFiles;

namespace {

// A w x h photograph-like picture (gradients, a bright disc) of brightness
// `level`, saved with FreeImage in the format the name's tail names.
bool WriteImage(const QString& path, int w, int h, int level)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    if (!b)
        return false;
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < w; ++x) {
            const int d = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2);
            const int disc = d < (h / 4) * (h / 4) ? 80 : 0;
            row[3 * x + FI_RGBA_RED] = BYTE(std::min(255, level + x * 100 / w + disc));
            row[3 * x + FI_RGBA_GREEN] = BYTE(std::min(255, level + y * 90 / h));
            row[3 * x + FI_RGBA_BLUE] = BYTE(std::min(255, level / 2 + ((x / 8 + y / 8) % 2) * 40));
        }
    }
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(name.constData());
    const bool ok = FreeImage_Save(fif, b, name.constData(), fif == FIF_JPEG ? JPEG_QUALITYSUPERB : 0);
    FreeImage_Unload(b);
    return ok;
}

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QSize ImageSize(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* b = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
    if (!b)
        return QSize();
    const QSize s(int(FreeImage_GetWidth(b)), int(FreeImage_GetHeight(b)));
    FreeImage_Unload(b);
    return s;
}

QByteArray FileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

bool WaitFor(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// A chain of landed operators from the shipped catalogue (by default one
// colour operator).
std::unique_ptr<CPostProcessing> ColourChain(const QStringList& kernels = {"MP_calcPixelColorIntensity"})
{
    auto chain = std::make_unique<CPostProcessing>();
    CPPOperatorCatalogue catalogue;
    if (catalogue.Load()) {
        for (const QString& kernel : kernels) {
            const int i = catalogue.IndexOfId(PP_OperatorId(kernel));
            if (i >= 0)
                chain->m_vecOperators.append(catalogue.MakeOperator(i));
        }
    }
    return chain;
}

class FakeOperators : public IBatchOperatorSource {
public:
    QStringList HDRPresetTexts() const override { return {"Natürlich", "Kräftig", "Sanft"}; }
    QString CurrentHDRPresetText() const override { return m_strCurrent; }
    void SelectHDRPresetText(const QString& text) override
    {
        if (HDRPresetTexts().contains(text))
            m_strCurrent = text;
    }
    QString GetKernelName() const override { return QStringLiteral("MP_calcHDRfusion"); }
    void GetParameterValues(float values[10][256]) const override
    {
        std::memset(values, 0, sizeof(float) * 10 * 256);
        values[0][0] = 0.5f;
        values[1][0] = 0.5f;
    }
    QString m_strCurrent = QStringLiteral("Kräftig");
};

class FakePresets : public IBatchPresetSource {
public:
    FakePresets()
    {
        m_Chains.push_back(ColourChain());
        m_Chains.push_back(std::make_unique<CPostProcessing>());
    }
    int TileCount() const override { return int(m_Chains.size()); }
    QString TileTitle(int i) const override { return i == 0 ? QStringLiteral("Farbe") : QStringLiteral("Neutral"); }
    CPostProcessing* TileChain(int i) override
    {
        return i >= 0 && i < int(m_Chains.size()) ? m_Chains[size_t(i)].get() : nullptr;
    }
    std::vector<std::unique_ptr<CPostProcessing>> m_Chains;
};

// Keeps the messages, fractions and finished boxes; its clock steps by
// m_dStep a reading.
class RecordingReporter : public uitest::MessageReporter {
public:
    void Fraction(float f) override { m_Fractions.append(f); }
    void BoxDone(quint32 box) override
    {
        m_Done.append(box);
        if (m_bCancelAfterFirst && m_pCancel)
            *m_pCancel = true;
    }
    double Now() override
    {
        const double v = m_dClock;
        m_dClock += m_dStep;
        return v;
    }
    QVector<float> m_Fractions;
    QVector<quint32> m_Done;
    double m_dClock = 0.0;
    double m_dStep = 0.0;
    bool m_bCancelAfterFirst = false;
    std::atomic<bool>* m_pCancel = nullptr;
};

// The run happens on a worker thread, as in the batch window.
using uitest::RunOnThread;

class BatchTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        CDocumentSettings::SetPreviewMode(true);
        QFile::remove(lumivex::platform::userSettingsFolder() + QStringLiteral("lastsaveformat.ini"));
        // The session the boxes' previews run through, as the main window's.
        PresetsSeams::SetSession(&m_Session);
    }
    void TearDown() override
    {
        PresetsSeams::SetSession(nullptr);
        HDRBatchWindow::s_FolderDialog = nullptr;
        HDRBatchWindow::s_ScanHook = nullptr;
        HDRBatchExposureWidget::s_MenuExec = nullptr;
        CDocumentSettings::SetPreviewMode(true);
        UiTest::TearDown();
    }
    CPostProcessingSession m_Session;
    QString Path(const QString& name) const { return m_Dir.filePath(name); }
    QString MakeFolder(const QString& name) const
    {
        QDir().mkpath(Path(name));
        return Path(name);
    }
    SBatchJob Job(quint32 box, const QString& title, const QStringList& files, bool checked = true) const
    {
        SBatchJob job;
        job.uiBox = box;
        job.bChecked = checked;
        job.strTitle = title;
        for (const QString& f : files) {
            SExposure r;
            r.m_strFilePath = f;
            job.vecFiles.append(r);
        }
        return job;
    }
    SBatchRunSettings Settings(const QString& target, const QString& ext = QStringLiteral(".jpg")) const
    {
        SBatchRunSettings s;
        s.strTargetFolder = target;
        s.strExtension = ext;
        s.strKernelName = QStringLiteral("MP_calcHDRfusion");
        s.pChain = std::shared_ptr<CPostProcessing>(ColourChain());
        return s;
    }
    QTemporaryDir m_Dir;
};

} // namespace

// ---- Names, filters, texts --------------------------------------------------------------

TEST_F(BatchTest, AcceptedExtensionsAndTitles)
{
    const QStringList& ext = BF::AcceptedExtensions();
    ASSERT_EQ(ext.size(), 45);
    EXPECT_EQ(ext.first(), ".jpg");
    EXPECT_EQ(ext.at(5), ".tif32");
    EXPECT_EQ(ext.last(), ".arw");
    EXPECT_TRUE(BF::IsAcceptedImage("/x/IMG.JPG"));
    EXPECT_TRUE(BF::IsAcceptedImage("/x/raw.Nef"));
    EXPECT_FALSE(BF::IsAcceptedImage("/x/notes.txt"));
    EXPECT_FALSE(BF::IsAcceptedImage("/x/jpg"));

    const struct {
        const char* name;
        const char* title;
    } cases[] = {{"IMG_0042.JPG", "IMG_0042_JPG"}, {"scan", "scan_scan"}, {"Bäume.jpg", "Bäume_jpg"},
                 {"a.b.tif", "a.b_tif"},          {"Ölfeld", "Ölfeld_Ölfeld"}};
    for (const auto& c : cases)
        EXPECT_EQ(BF::TitleFromFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.title)) << c.name;
}

TEST_F(BatchTest, OutputNamesNeverTakeAnExistingFile)
{
    const QString out = MakeFolder("out");
    EXPECT_EQ(BF::OutputPath(out, "IMG_0042_JPG", ".jpg"), out + "/IMG_0042_JPG.jpg");
    ASSERT_TRUE(WriteText(out + "/IMG_0042_JPG.jpg", "x"));
    EXPECT_EQ(BF::OutputPath(out, "IMG_0042_JPG", ".jpg"), out + "/IMG_0042_JPG_0.jpg");
    ASSERT_TRUE(WriteText(out + "/IMG_0042_JPG_0.jpg", "x"));
    EXPECT_EQ(BF::OutputPath(out, "IMG_0042_JPG", ".jpg"), out + "/IMG_0042_JPG_1.jpg");
    // Another extension is another name.
    EXPECT_EQ(BF::OutputPath(out, "IMG_0042_JPG", ".tif"), out + "/IMG_0042_JPG.tif");
    // A ".tif32" result is written under the ".tif" name: that is the name
    // that must be free.
    ASSERT_TRUE(WriteText(out + "/IMG_0042_JPG.tif", "x"));
    EXPECT_EQ(BF::OutputPath(out, "IMG_0042_JPG", ".tif32").toStdString(), (out + "/IMG_0042_JPG_0.tif32").toStdString());
    ASSERT_TRUE(WriteText(out + "/IMG_0042_JPG_0.tif", "x"));
    EXPECT_EQ(BF::OutputPath(out, "IMG_0042_JPG", ".tif32").toStdString(), (out + "/IMG_0042_JPG_1.tif32").toStdString());
    // A file named ".tif32" takes nothing from the result.
    ASSERT_TRUE(WriteText(out + "/scan_tif.tif32", "x"));
    EXPECT_EQ(BF::OutputPath(out, "scan_tif", ".tif32").toStdString(), (out + "/scan_tif.tif32").toStdString());
}

// A batch of 32-bit TIFF results into a folder that already holds the
// photographs' 8-bit TIFF results: each float result is written once under
// the next free ".tif" name, the earlier files stay, and the run lists the
// files it really wrote. (It used to pick the taken ".tif" name again and
// again and lose the result after 101 encodes.)
TEST_F(BatchTest, FloatTiffResultsBesideEarlierTiffResultsTakeTheNextFreeName)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/a.jpg"), 64, 48, 90));
    const QString out = MakeFolder(QStringLiteral("out"));
    ASSERT_TRUE(WriteText(out + "/a_jpg.tif", "the 8-bit result"));
    SBatchRunSettings settings = Settings(out, QStringLiteral(".tif32"));
    std::atomic<bool> cancel{false};
    RecordingReporter rep;
    CBatchRunner runner(settings, rep, cancel);
    EXPECT_EQ(RunOnThread(runner, {Job(0, "a_jpg", {Path("in/a.jpg")})}), 1);
    EXPECT_TRUE(rep.Texts(2).isEmpty()) << rep.Texts(2).join(" | ").toStdString();
    EXPECT_EQ(runner.m_lstWritten.join('|').toStdString(), (out + "/a_jpg_0.tif").toStdString());
    EXPECT_EQ(FileHash(out + "/a_jpg.tif"), QCryptographicHash::hash("the 8-bit result", QCryptographicHash::Sha256));
    FIBITMAP* dib = FreeImage_Load(FIF_TIFF, QFile::encodeName(out + "/a_jpg_0.tif").constData(), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetImageType(dib), FIT_RGBF);
    FreeImage_Unload(dib);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(BatchTest, ProgressValuesInSinglePrecision)
{
    EXPECT_EQ(BF::LoadProgress(100, 10, 10), 80);
    EXPECT_EQ(BF::LoadProgress(100, 1, 3), 26);
    EXPECT_EQ(BF::LoadProgress(100, 0, 0), 0);
    EXPECT_EQ(BF::PreviewProgress(100, 0, 3), 86);
    EXPECT_EQ(BF::PreviewProgress(100, 1, 3), 93);
    EXPECT_EQ(BF::PreviewProgress(100, 2, 3), 100);
    EXPECT_EQ(BF::PreviewProgress(100, 0, 1), 100);
}

TEST_F(BatchTest, SeriesDoneTextWithRemainingTime)
{
    const struct {
        unsigned done, checked;
        double total;
        const char* text;
    } cases[] = {
        {1, 3, 20000.0, "1/3 abgeschlossen - geschätze Restzeit: 40 Sekunden"},
        {3, 3, 60000.0, "3/3 abgeschlossen"},
        {1, 2, 61000.0, "1/2 abgeschlossen - geschätze Restzeit: 1 Minute 1 Sekunde"},
        {1, 3, 62500.0, "1/3 abgeschlossen - geschätze Restzeit: 2 Minuten 5 Sekunden"},
        {1, 3, 60000.0, "1/3 abgeschlossen - geschätze Restzeit: 2 Minuten "},
        {1, 2, 500.0, "1/2 abgeschlossen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BF::SeriesDoneText(c.done, c.checked, c.total), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(BatchTest, ScanFiltersAndOrders)
{
    const QString flat = MakeFolder("flat");
    ASSERT_TRUE(WriteText(flat + "/b.JPG", "x"));
    ASSERT_TRUE(WriteText(flat + "/a.tif", "x"));
    ASSERT_TRUE(WriteText(flat + "/notes.txt", "x"));
    BF::SScanResult r = BF::ScanFolder(flat, false);
    EXPECT_EQ(r.iBefore, 3);
    EXPECT_EQ(r.files, QStringList({flat + "/a.tif", flat + "/b.JPG"}));

    const QString f = MakeFolder("F");
    MakeFolder("F/Sub");
    ASSERT_TRUE(WriteText(f + "/a.jpg", "x"));
    ASSERT_TRUE(WriteText(f + "/Sub/B.jpg", "x"));
    ASSERT_TRUE(WriteText(f + "/README", "x"));
    r = BF::ScanFolder(f, true);
    EXPECT_EQ(r.iBefore, 3);
    ASSERT_EQ(r.files.size(), 2);
    EXPECT_TRUE(r.files[0].endsWith("F/a.jpg"));
    EXPECT_TRUE(r.files[1].endsWith("F/Sub/B.jpg"));
    // Without recursion the subfolder's file is not seen.
    EXPECT_EQ(BF::ScanFolder(f, false).files.size(), 1);
    EXPECT_TRUE(BF::ScanFolder(QString(), true).files.isEmpty());

    // A cancelled walk ends at the next entry and reports nothing.
    const QString many = MakeFolder("many");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(WriteText(many + QStringLiteral("/p%1.jpg").arg(i), "x"));
    int asked = 0;
    BF::SScanControl control;
    control.cancelled = [&asked] { return ++asked > 3; };
    r = BF::ScanFolder(many, true, control);
    EXPECT_TRUE(r.bCancelled);
    EXPECT_TRUE(r.files.isEmpty());
    EXPECT_EQ(asked, 4);
    control.cancelled = [] { return true; };
    EXPECT_TRUE(BF::ScanFolder(many, false, control).bCancelled);
    control.cancelled = [] { return false; };
    r = BF::ScanFolder(many, true, control);
    EXPECT_FALSE(r.bCancelled);
    EXPECT_EQ(r.files.size(), 40);
}

// An untidy card: names with spaces and umlauts, hidden files and folders,
// empty folders, a link back to the folder above (a loop), a link to itself,
// a link to a folder of the tree, a broken link, thousands of files. The walk
// ends, lists every file once, and follows no link to a folder (the loop would
// never end; the linked folder's files are listed under their own path).
TEST_F(BatchTest, ScanOfAnUntidyFolderEndsAndListsEachFileOnce)
{
    const QString f = MakeFolder(QString::fromUtf8("Karte Ä"));
    for (const char* folder : {"Ölberg Tag 1", ".cache", "leer", "leer2/unter", "Sub", "viele"})
        MakeFolder(QString::fromUtf8("Karte Ä/") + QString::fromUtf8(folder));
    for (const char* file : {"a b.jpg", "Ölberg Tag 1/Blüte 1.JPG", ".versteckt.jpg", ".cache/x.jpg", "Sub/c.tif"})
        ASSERT_TRUE(WriteText(f + "/" + QString::fromUtf8(file), "x"));
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(WriteText(f + QStringLiteral("/viele/p%1.jpg").arg(i, 4, 10, QLatin1Char('0')), ""));
    auto link = [&](const QByteArray& target, const QString& name) {
        return ::symlink(target.constData(), QFile::encodeName(f + "/" + name).constData()) == 0;
    };
    ASSERT_TRUE(link("..", "Sub/zurück"));
    ASSERT_TRUE(link(".", "Sub/selbst"));
    ASSERT_TRUE(link(QFile::encodeName(f + "/Sub"), "verknüpft"));
    ASSERT_TRUE(link("nirgends.jpg", "kaputt.jpg"));

    const BF::SScanResult r = BF::ScanFolder(f, true);
    ASSERT_FALSE(r.bCancelled);
    // The hidden files and the broken link are listed too: the load skips
    // what is no picture.
    EXPECT_EQ(r.files.size(), 3000 + 6) << qPrintable(r.files.mid(0, 8).join('|'));
    EXPECT_EQ(QSet<QString>(r.files.begin(), r.files.end()).size(), r.files.size()); // each once
    for (const QString& path : r.files) {
        EXPECT_FALSE(path.contains(QString::fromUtf8("zurück")) || path.contains("selbst") ||
                     path.contains(QString::fromUtf8("verknüpft/")))
            << qPrintable(path);
    }
    for (const char* file : {"a b.jpg", "Ölberg Tag 1/Blüte 1.JPG", "Sub/c.tif", "viele/p0000.jpg", "viele/p2999.jpg"})
        EXPECT_TRUE(r.files.contains(f + "/" + QString::fromUtf8(file))) << file;
    EXPECT_TRUE(std::is_sorted(r.files.begin(), r.files.end(), BF::caseInsensitiveLessThan));
    // Without subfolders: the folder's own files, no link to a folder.
    const BF::SScanResult flat = BF::ScanFolder(f, false);
    EXPECT_TRUE(flat.files.contains(f + "/a b.jpg"));
    for (const QString& path : flat.files)
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(f).absoluteFilePath()) << qPrintable(path);
}

// ---- The runner on real files -------------------------------------------------------------

TEST_F(BatchTest, RunnerWritesEveryCheckedSeriesAndNeverOverwrites)
{
    MakeFolder("one");
    MakeFolder("two");
    ASSERT_TRUE(WriteImage(Path("one/IMG_0042.JPG"), 640, 520, 40));
    ASSERT_TRUE(WriteImage(Path("two/IMG_0042.JPG"), 600, 500, 120));
    ASSERT_TRUE(WriteImage(Path("two/skip.jpg"), 600, 500, 60));
    const QString out = MakeFolder("out");
    const SBatchRunSettings settings = Settings(out);
    const QVector<SBatchJob> jobs = {Job(0, "IMG_0042_JPG", {Path("one/IMG_0042.JPG")}),
                                     Job(1, "skip_jpg", {Path("two/skip.jpg")}, false),
                                     Job(2, "IMG_0042_JPG", {Path("two/IMG_0042.JPG")})};
    std::atomic<bool> cancel{false};
    RecordingReporter rep;
    rep.m_dStep = 20000.0;
    CDocumentSettings::SetPreviewMode(false);
    CBatchRunner runner(settings, rep, cancel);
    EXPECT_EQ(RunOnThread(runner, jobs), 2);

    // Newest first: box 2 gets the plain name, box 0 the counter.
    EXPECT_EQ(QFileInfo(out + "/IMG_0042_JPG.jpg").exists(), true);
    EXPECT_EQ(ImageSize(out + "/IMG_0042_JPG.jpg"), QSize(600, 500));
    EXPECT_EQ(ImageSize(out + "/IMG_0042_JPG_0.jpg"), QSize(640, 520));
    EXPECT_FALSE(QFileInfo::exists(out + "/skip_jpg.jpg"));
    EXPECT_EQ(rep.m_Done, QVector<quint32>({2, 1, 0}));
    ASSERT_EQ(rep.m_Fractions.size(), 3);
    EXPECT_FLOAT_EQ(rep.m_Fractions[0], 1.0f - 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(rep.m_Fractions[2], 1.0f);
    const QStringList notices = rep.Texts(1);
    EXPECT_TRUE(notices.contains(QString::fromUtf8("1/2 abgeschlossen - geschätze Restzeit: 20 Sekunden")))
        << notices.join("|").toStdString();
    EXPECT_TRUE(notices.contains("2/2 abgeschlossen"));
    EXPECT_TRUE(rep.Texts(0).contains("Speichere IMG_0042_JPG_0.jpg"));
    EXPECT_TRUE(rep.Texts(0).contains("Bildvorbereitung: IMG_0042_JPG"));
    EXPECT_TRUE(rep.Texts(0).contains("Post Processing: IMG_0042_JPG"));
    EXPECT_TRUE(rep.Texts(2).isEmpty());
    // The run leaves the preview flag on and counts the series.
    EXPECT_TRUE(CDocumentSettings::PreviewMode());
    EXPECT_FLOAT_EQ(MP_UI_GetAnimCount(), 2.0f);
    EXPECT_EQ(settings.pChain->m_pAccordingExposureSeries, nullptr);

    // The same batch again adds _1 and _2; the earlier files stay as they were.
    const QByteArray before = FileHash(out + "/IMG_0042_JPG.jpg");
    CBatchRunner again(settings, rep, cancel);
    EXPECT_EQ(RunOnThread(again, jobs), 2);
    EXPECT_TRUE(QFileInfo::exists(out + "/IMG_0042_JPG_1.jpg"));
    EXPECT_TRUE(QFileInfo::exists(out + "/IMG_0042_JPG_2.jpg"));
    EXPECT_EQ(FileHash(out + "/IMG_0042_JPG.jpg"), before);
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 4);
}

TEST_F(BatchTest, RunnerReportsBadSeriesAndGoesOn)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/good.tif"), 600, 500, 90));
    ASSERT_TRUE(WriteText(Path("in/broken.jpg"), "not a picture at all"));
    const QString out = MakeFolder("out");
    std::atomic<bool> cancel{false};

    // A vanished file and a broken one: warnings, nothing written, counted as done.
    {
        RecordingReporter rep;
        const QVector<SBatchJob> jobs = {Job(0, "good_tif", {Path("in/good.tif")}),
                                         Job(1, "gone_jpg", {Path("in/gone.jpg")}),
                                         Job(2, "broken_jpg", {Path("in/broken.jpg")})};
        SBatchRunSettings settings = Settings(out, ".png");
        CBatchRunner runner(settings, rep, cancel);
        EXPECT_EQ(RunOnThread(runner, jobs), 1);
        EXPECT_EQ(rep.Texts(1).count("Belichtungsreihe konnte nicht geladen werden."), 2);
        EXPECT_TRUE(rep.Texts(1).contains("3/3 abgeschlossen"));
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"good_tif.png"}));
        EXPECT_EQ(ImageSize(out + "/good_tif.png"), QSize(600, 500));
    }
    // No chain (a tile index past the tiles): no result, nothing saved.
    {
        RecordingReporter rep;
        SBatchRunSettings settings = Settings(out, ".tif");
        settings.pChain.reset();
        CBatchRunner runner(settings, rep, cancel);
        EXPECT_EQ(RunOnThread(runner, {Job(0, "good_tif", {Path("in/good.tif")})}), 0);
        EXPECT_FALSE(QFileInfo::exists(out + "/good_tif.tif"));
    }
    // A target that cannot be written (a file where the folder should be):
    // the file error as an error line, nothing counted as saved.
    {
        const QString notAFolder = Path("in/good.tif");
        RecordingReporter rep;
        SBatchRunSettings settings = Settings(notAFolder, ".jpg");
        CBatchRunner runner(settings, rep, cancel);
        EXPECT_EQ(RunOnThread(runner, {Job(0, "good_tif", {Path("in/good.tif")})}), 0);
        ASSERT_EQ(rep.Texts(2).size(), 1);
        EXPECT_TRUE(rep.Texts(2).first().startsWith("Dateifehler:"));
        EXPECT_TRUE(rep.Texts(2).first().endsWith("konnte nicht erstellt werden"));
        EXPECT_TRUE(rep.Texts(1).contains("1/1 abgeschlossen"));
        EXPECT_TRUE(QFileInfo(notAFolder).isFile());
    }
}

// A photograph whose name is close to the file system's limit (255 bytes a
// name; 125 umlauts and ".jpg" take 254): its title and the format's tail
// would make a name too long to exist, and the result was computed and then
// lost with a file error. The title is now shortened by whole characters
// before its "_<extension>", just as far as the name needs, by both runners
// (a float result's and a JPEG one's), with a number too; names that fit are
// never changed.
TEST_F(BatchTest, PhotographsWithLongNamesStillGetTheirResults)
{
    MakeFolder("in");
    const QString base = QString(125, QChar(0x00E4));
    const QString photo = Path("in/" + base + ".jpg");
    ASSERT_TRUE(WriteImage(photo, 600, 500, 70));
    const QString title = BF::TitleFromFileName(base + ".jpg");
    for (const QString& ext : uitest::BothRunners(QStringLiteral(".jpg"))) {
        SCOPED_TRACE(uitest::RunnerTrace(ext));
        const QString out = MakeFolder("out" + ext.mid(1));
        SBatchRunSettings settings = Settings(out, ext);
        for (int run = 0; run < 2; ++run) { // the second run into the same folder takes a number
            std::atomic<bool> cancel{false};
            RecordingReporter rep;
            CBatchRunner runner(settings, rep, cancel);
            EXPECT_EQ(RunOnThread(runner, {Job(0, title, {photo})}), 1);
            EXPECT_TRUE(rep.Texts(2).isEmpty()) << qPrintable(rep.Texts(2).join('|'));
        }
        const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // 254 bytes each
        EXPECT_EQ(files, QStringList({QString(122, QChar(0x00E4)) + "_jpg_0" + ext, QString(123, QChar(0x00E4)) + "_jpg" + ext}))
            << qPrintable(files.join('|'));
        for (const QString& f : files)
            EXPECT_EQ(ImageSize(out + "/" + f), QSize(600, 500)) << qPrintable(f);
    }
    // Names that fit stay exactly as they were; one of exactly 255 bytes too.
    const QString out = MakeFolder("names");
    const QString fits = QString(123, QChar(0x00E4)) + "x_jpg"; // + ".jpg": 255 bytes
    EXPECT_EQ(BF::OutputPath(out, fits, ".jpg").toStdString(), (out + "/" + fits + ".jpg").toStdString());
    EXPECT_EQ(BF::OutputPath(out, QString(124, QChar(0x00E4)) + "_jpg", ".jpg").toStdString(),
              (out + "/" + QString(123, QChar(0x00E4)) + "_jpg.jpg").toStdString());
    // A title without an underscore is cut at its end.
    EXPECT_EQ(BF::OutputPath(out, QString(300, 'a'), ".tiff").toStdString(),
              (out + "/" + QString(250, 'a') + ".tiff").toStdString());
}

namespace {

// Runs every kernel through the dispatcher, except that the first run of one
// kernel reports no memory.
class FailOnceExecutor : public IKernelExecutor {
public:
    explicit FailOnceExecutor(const char* kernel) : m_Kernel(kernel) {}
    int ExecuteKernel(const char* name, unsigned width, unsigned height, float* src, float* dst, unsigned srcBpp,
                      unsigned dstBpp, MP_Params* params, int category, float start, float delta, bool upload,
                      bool download) override
    {
        if (m_Kernel == name && !m_bFailed.exchange(true))
            return -1;
        return OpenCLManager::getInstance()->executeKernel(name, width, height, src, dst, srcBpp, dstBpp, params,
                                                           category, start, delta, upload, download);
    }
    QByteArray m_Kernel;
    std::atomic<bool> m_bFailed{false};
};

} // namespace

TEST_F(BatchTest, RunnerSavesNothingForAFailedChainAndGoesOn)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/a.jpg"), 600, 500, 50));
    ASSERT_TRUE(WriteImage(Path("in/b.jpg"), 600, 500, 150));
    const QString out = MakeFolder("out");
    FailOnceExecutor executor("MP_calcPixelColorIntensity");
    IKernelExecutor* previous = CKernelRunner::SetExecutor(&executor);
    std::atomic<bool> cancel{false};
    RecordingReporter rep;
    SBatchRunSettings settings = Settings(out);
    CBatchRunner runner(settings, rep, cancel);
    const int written = RunOnThread(runner, {Job(0, "a_jpg", {Path("in/a.jpg")}), Job(1, "b_jpg", {Path("in/b.jpg")})});
    CKernelRunner::SetExecutor(previous);
    EXPECT_TRUE(executor.m_bFailed.load());
    EXPECT_EQ(written, 1);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"a_jpg.jpg"}));
    EXPECT_EQ(rep.Texts(2), QStringList({QString::fromUtf8("Es steht nicht genug Arbeitsspeicher zur Verfügung.")}));
    EXPECT_TRUE(rep.Texts(1).contains("2/2 abgeschlossen"));
}

// A photograph's IPTC records that fill their JPEG segment (with the
// program's own records they no longer fit one) and an XMP packet of megabytes (a PNG
// photograph's): the batch writes its results whole, the records cut at a
// record boundary and the packet left out where the format holds neither.
TEST_F(BatchTest, PhotographsWithOversizedMetadataStillGetWholeResults)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/k.jpg"), 64, 48, 50));
    {
        QFile f(Path("in/k.jpg"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray jpeg = f.readAll();
        f.close();
        QByteArray segments;
        for (int s = 0; s < 1; ++s) {
            QByteArray iptc;
            // 1191 records of 55 bytes fill the segment to the byte.
            for (int i = 0; i < 1191; ++i) {
                const QByteArray v = QByteArray::number(s * 10000 + i).leftJustified(50, 'k');
                iptc += QByteArray("\x1C\x02\x19", 3) + char(v.size() >> 8) + char(v.size() & 0xFF) + v;
            }
            QByteArray d = QByteArray("Photoshop 3.0", 14) + QByteArray("8BIM\x04\x04\0\0", 8);
            for (int i = 3; i >= 0; --i)
                d += char(iptc.size() >> (8 * i));
            d += iptc;
            segments += QByteArray("\xFF\xED", 2) + char((d.size() + 2) >> 8) + char((d.size() + 2) & 0xFF) + d;
        }
        jpeg.insert(2, segments);
        ASSERT_TRUE(WriteText(Path("in/k.jpg"), jpeg));
    }
    {
        FIBITMAP* b = FreeImage_Allocate(64, 48, 24);
        const QByteArray xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + QByteArray(2 << 20, ' ') + "</x:xmpmeta>";
        FITAG* t = FreeImage_CreateTag();
        FreeImage_SetTagKey(t, "XMLPacket");
        FreeImage_SetTagType(t, FIDT_ASCII);
        FreeImage_SetTagLength(t, DWORD(xmp.size() + 1));
        FreeImage_SetTagCount(t, DWORD(xmp.size() + 1));
        FreeImage_SetTagValue(t, xmp.constData());
        FreeImage_SetMetadata(FIMD_XMP, b, "XMLPacket", t);
        FreeImage_DeleteTag(t);
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, QFile::encodeName(Path("in/x.png")).constData(), 0));
        FreeImage_Unload(b);
    }
    for (const char* ext : {".jpg", ".tif"}) {
        SCOPED_TRACE(ext);
        const QString out = MakeFolder(QString("out") + ext);
        std::atomic<bool> cancel{false};
        RecordingReporter rep;
        SBatchRunSettings settings = Settings(out, ext);
        CBatchRunner runner(settings, rep, cancel);
        EXPECT_EQ(RunOnThread(runner, {Job(0, "k", {Path("in/k.jpg")}), Job(1, "x", {Path("in/x.png")})}), 2);
        for (const char* name : {"k", "x"}) {
            const QString file = out + "/" + name + ext;
            EXPECT_FALSE(ImageSize(file).isEmpty()) << name;
            // Read as the program reads a photograph's metadata.
            FIBITMAP* b = ResultImageWriter::LoadMasterMetadata(file);
            ASSERT_NE(b, nullptr);
            FITAG* tag = nullptr;
            EXPECT_TRUE(FreeImage_GetMetadata(FIMD_IPTC, b, "OriginatingProgram", &tag)) << name;
            if (QString(name) == "k") {
                ASSERT_TRUE(FreeImage_GetMetadata(FIMD_IPTC, b, "Keywords", &tag));
                const QList<QByteArray> keywords =
                    QByteArray(static_cast<const char*>(FreeImage_GetTagValue(tag))).split(';');
                EXPECT_GT(keywords.size(), 1000);
                // A JPEG file's segment cannot hold them with the program's
                // records; a TIFF file's block, without the segment's
                // wrapping, may.
                if (QString(ext) == ".jpg")
                    EXPECT_LT(keywords.size(), 1191);
                else
                    EXPECT_LE(keywords.size(), 1191);
                for (const QByteArray& k : keywords)
                    ASSERT_EQ(k.size(), 50) << "a keyword cut";
            } else if (QString(ext) == ".jpg") {
                EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_XMP, b), 0u); // no piece of it
            } else {
                ASSERT_TRUE(FreeImage_GetMetadata(FIMD_XMP, b, "XMLPacket", &tag));
                EXPECT_GT(FreeImage_GetTagLength(tag), DWORD(2 << 20));
            }
            FreeImage_Unload(b);
        }
    }
}

TEST_F(BatchTest, RunnerStopsBetweenSeries)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/a.jpg"), 600, 500, 50));
    ASSERT_TRUE(WriteImage(Path("in/b.jpg"), 600, 500, 150));
    const QString out = MakeFolder("out");
    std::atomic<bool> cancel{false};
    RecordingReporter rep;
    rep.m_bCancelAfterFirst = true;
    rep.m_pCancel = &cancel;
    SBatchRunSettings settings = Settings(out);
    CBatchRunner runner(settings, rep, cancel);
    EXPECT_EQ(RunOnThread(runner, {Job(0, "a_jpg", {Path("in/a.jpg")}), Job(1, "b_jpg", {Path("in/b.jpg")})}), 1);
    // The series in progress is finished and saved; the next one never starts.
    EXPECT_TRUE(QFileInfo::exists(out + "/b_jpg.jpg"));
    EXPECT_FALSE(QFileInfo::exists(out + "/a_jpg.jpg"));
    EXPECT_EQ(rep.m_Done, QVector<quint32>({1}));
    // Already cancelled: nothing at all.
    RecordingReporter none;
    CBatchRunner idle(settings, none, cancel);
    EXPECT_EQ(RunOnThread(idle, {Job(0, "a_jpg", {Path("in/a.jpg")})}), 0);
    EXPECT_TRUE(none.m_Done.isEmpty());
}

TEST_F(BatchTest, RunnerFilesDoNotDependOnTheThreadCount)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/a.jpg"), 700, 540, 70));
    std::atomic<bool> cancel{false};
    QByteArray hashes[2];
    const int threads[2] = {1, 8};
    for (int k = 0; k < 2; ++k) {
        MP_UI_SetIdealThreadCount(threads[k]);
        const QString out = MakeFolder(QStringLiteral("out%1").arg(k));
        RecordingReporter rep;
        SBatchRunSettings settings = Settings(out, ".tiff");
        settings.pChain = std::shared_ptr<CPostProcessing>(
            ColourChain({"MP_calcPixelTMmeanlog", "MP_calcPixelGradationLagrange", "MP_calcPixelLightShadow",
                         "MP_calcPixelColorIntensity", "MP_calcPixelHueShift", "MP_calcPixelColorTemperature"}));
        ASSERT_EQ(settings.pChain->m_vecOperators.size(), 6);
        CBatchRunner runner(settings, rep, cancel);
        ASSERT_EQ(RunOnThread(runner, {Job(0, "a_jpg", {Path("in/a.jpg")})}), 1);
        hashes[k] = FileHash(out + "/a_jpg.tiff");
    }
    MP_UI_SetIdealThreadCount(4);
    EXPECT_FALSE(hashes[0].isEmpty());
    EXPECT_EQ(hashes[0], hashes[1]);
}

namespace {

// Counts the runs of one kernel by image width (the HDR stage's weight pass
// runs once per pass: at preview and at full size).
class WidthRecorder : public IKernelExecutor {
public:
    explicit WidthRecorder(const char* kernel) : m_Kernel(kernel) {}
    int ExecuteKernel(const char* name, unsigned width, unsigned height, float* src, float* dst, unsigned srcBpp,
                      unsigned dstBpp, MP_Params* params, int category, float start, float delta, bool upload,
                      bool download) override
    {
        if (m_Kernel == name) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Widths.append(width);
        }
        return OpenCLManager::getInstance()->executeKernel(name, width, height, src, dst, srcBpp, dstBpp, params,
                                                           category, start, delta, upload, download);
    }
    QVector<unsigned> Widths()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Widths;
    }
    QByteArray m_Kernel;
    std::mutex m_Mutex;
    QVector<unsigned> m_Widths;
};

// Everything a run leaves: the files by name with their hashes, the lines,
// fractions and boxes in reporting order, the engine's seed and frame number.
struct SRunRecord {
    int iWritten = 0;
    QStringList files;     // "name sha256"
    QStringList lines;     // "type|text"
    QVector<float> fractions;
    QVector<quint32> boxes;
    QStringList written;   // file names in the order they were written
    int iSeed = 0;
    float fAnim = 0.0f;
};

// The files of a folder, hidden ones too, each "name sha256", by name.
QStringList FilesWithHashes(const QString& folder)
{
    QStringList files;
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << f + " " + FileHash(folder + "/" + f).toHex();
    return files;
}

// `list` with the result format `from` written as `to`: the names and lines
// of a run of one format as a run of the other must show them.
QStringList AsFormat(QStringList list, const QString& from, const QString& to)
{
    for (QString& s : list)
        s.replace(from, to);
    return list;
}

// What a batch of `jobs` must leave in the settings' folder, made without a
// runner's loop: every checked series, from the last box to the first, with
// the seed and frame number a run gives it, its result saved by one direct
// call of the result writer; on a thread of its own, as a run works. The
// folder's files ("name sha256").
QStringList SavedDirectly(const SBatchRunSettings& settings, const QVector<SBatchJob>& jobs)
{
    RecordingReporter rep;
    std::atomic<bool> cancel{false};
    CBatchRunner runner(settings, rep, cancel);
    QStringList failed;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        {
            CEngineGuard guard;
            MP_UI_SetAnimCount(0);
        }
        for (int i = int(jobs.size()) - 1; i >= 0; --i) {
            if (!jobs[i].bChecked)
                continue;
            CEngineGuard guard;
            MP_UI_SetNewRandomSeed();
            MP_UI_SetAnimCount(MP_UI_GetAnimCount() + 1.0f);
            std::unique_ptr<CExposureSeries> series;
            const unsigned short* result = runner.CalculateResult(jobs[i], series);
            if (!result)
                continue;
            const QString path = BF::OutputPath(settings.strTargetFolder, jobs[i].strTitle, settings.strExtension);
            const QString master =
                series->m_pMaster ? series->m_pMaster->m_strFilePath : series->m_vExposures.first()->m_strFilePath;
            const int width = int(series->m_uiWidth), height = int(series->m_uiHeight);
            series.reset();
            if (!ResultImageWriter::SaveImageFile(path, result, 100, false, width, height, master, nullptr,
                                                  SResultWriterContext()))
                failed << path;
        }
    }));
    worker->start();
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    EXPECT_TRUE(failed.isEmpty()) << failed.join('|').toStdString();
    EXPECT_TRUE(rep.Texts(2).isEmpty()) << rep.Texts(2).join('|').toStdString();
    return FilesWithHashes(settings.strTargetFolder);
}

} // namespace

// Both runners against what a batch must write: the overlapped one (decode
// ahead, encode behind) for every 8- and 16-bit format and the one series
// after the other for a float format, each at 1 and 8 engine threads. Every
// file holds the bytes a direct save of its series' result writes, under the
// same name; the lines, fractions and boxes are the same for both runners,
// and so are the engine's seed and frame number. The list has a broken file
// in the middle, an unchecked box, two series of the same title, a file of
// that title already in the target, and a grain operator (random seed) and
// the tone mapping in the chain.
TEST_F(BatchTest, BothRunnersWriteWhatADirectSaveOfEachResultWrites)
{
    MakeFolder("in");
    MakeFolder("in/sub");
    ASSERT_TRUE(WriteImage(Path("in/IMG_0042.JPG"), 640, 520, 40));
    ASSERT_TRUE(WriteImage(Path("in/sub/IMG_0042.JPG"), 600, 500, 150));
    ASSERT_TRUE(WriteImage(Path("in/b.tif"), 660, 540, 90));
    ASSERT_TRUE(WriteText(Path("in/broken.jpg"), "not a picture"));
    ASSERT_TRUE(WriteImage(Path("in/off.png"), 600, 500, 200));
    ASSERT_TRUE(WriteImage(Path("in/c.png"), 700, 510, 120));
    const QVector<SBatchJob> jobs = {Job(0, "IMG_0042_JPG", {Path("in/IMG_0042.JPG")}),
                                     Job(1, "b_tif", {Path("in/b.tif")}),
                                     Job(2, "broken_jpg", {Path("in/broken.jpg")}),
                                     Job(3, "off_png", {Path("in/off.png")}, false),
                                     Job(4, "IMG_0042_JPG", {Path("in/sub/IMG_0042.JPG")}),
                                     Job(5, "c_png", {Path("in/c.png")})};
    const QStringList kernels = {"MP_calcPixelTMmeanlog", "MP_calcPixelAddGrain", "MP_calcPixelColorIntensity"};
    // The settings for results of `ext` in a fresh folder that holds a file
    // of the first title.
    auto settingsFor = [&](const QString& ext, const QString& folder) {
        const QString out = MakeFolder(folder);
        EXPECT_TRUE(WriteText(out + "/IMG_0042_JPG" + ext, "keep me"));
        SBatchRunSettings settings = Settings(out, ext);
        settings.pChain = std::shared_ptr<CPostProcessing>(ColourChain(kernels));
        EXPECT_EQ(settings.pChain->m_vecOperators.size(), kernels.size());
        return settings;
    };
    int runs = 0;
    auto run = [&](const QString& ext, int threads) {
        MP_UI_SetIdealThreadCount(threads);
        MP_UI_SetRandomSeed(4711);
        const SBatchRunSettings settings = settingsFor(ext, QStringLiteral("out%1").arg(runs++));
        std::atomic<bool> cancel{false};
        RecordingReporter rep;
        rep.m_dStep = 1000.0;
        CBatchRunner runner(settings, rep, cancel);
        SRunRecord r;
        r.iWritten = RunOnThread(runner, jobs);
        r.files = FilesWithHashes(settings.strTargetFolder);
        for (const auto& m : rep.m_Messages)
            r.lines << QString::number(m.second) + "|" + m.first;
        r.fractions = rep.m_Fractions;
        r.boxes = rep.m_Done;
        for (const QString& w : runner.m_lstWritten)
            r.written << QFileInfo(w).fileName();
        r.iSeed = MP_UI_GetRandomSeed();
        r.fAnim = MP_UI_GetAnimCount();
        return r;
    };
    const QString floatExt = uitest::BothRunners(QString()).first();
    const SRunRecord oneByOne = run(floatExt, 8);
    EXPECT_EQ(oneByOne.boxes, QVector<quint32>({5, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(oneByOne.lines.contains("1|Belichtungsreihe konnte nicht geladen werden."));
    EXPECT_TRUE(oneByOne.lines.contains(QString::fromUtf8("1|1/5 abgeschlossen - geschätze Restzeit: 4 Sekunden")));
    for (const QString ext : {".pfm", ".jpg", ".tif", ".tiff", ".png", ".jp2"}) {
        SCOPED_TRACE(uitest::RunnerTrace(ext));
        MP_UI_SetIdealThreadCount(8);
        MP_UI_SetRandomSeed(4711);
        const QStringList direct = SavedDirectly(settingsFor(ext, "direct" + ext.mid(1)), jobs);
        const int seed = MP_UI_GetRandomSeed();
        ASSERT_EQ(direct.size(), 5);
        for (int threads : {1, 8}) {
            const SRunRecord r = run(ext, threads);
            EXPECT_EQ(r.iWritten, 4) << threads;
            EXPECT_EQ(r.files, direct) << threads;
            EXPECT_EQ(r.written, QStringList({"c_png" + ext, "IMG_0042_JPG_0" + ext, "b_tif" + ext,
                                              "IMG_0042_JPG_1" + ext}))
                << threads;
            EXPECT_EQ(r.lines, AsFormat(oneByOne.lines, floatExt, ext)) << threads;
            EXPECT_EQ(r.fractions, oneByOne.fractions) << threads;
            EXPECT_EQ(r.boxes, oneByOne.boxes) << threads;
            EXPECT_EQ(r.iSeed, seed) << threads;
            EXPECT_FLOAT_EQ(r.fAnim, 5.0f) << threads;
        }
    }
    MP_UI_SetIdealThreadCount(4);
}

// The stop button pressed while a series is written: that series is finished,
// the one the engine already works on is dropped (no file, no line) and the
// engine's seed and frame number, the files, lines and boxes are those of a
// run that stopped in the same place one series after the other (a float
// result's); each file holds what a direct save of its result writes.
TEST_F(BatchTest, OverlappedRunStopsWhereARunOneAfterTheOtherStops)
{
    MakeFolder("in");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(WriteImage(Path(QStringLiteral("in/p%1.jpg").arg(i)), 600, 500, 30 + 50 * i));
    QVector<SBatchJob> jobs;
    for (int i = 0; i < 4; ++i)
        jobs.append(Job(quint32(i), QStringLiteral("p%1_jpg").arg(i), {Path(QStringLiteral("in/p%1.jpg").arg(i))}));
    for (int stopAfter : {1, 2}) {
        const QStringList exts = uitest::BothRunners(QStringLiteral(".jpg"));
        SRunRecord records[2];
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(uitest::RunnerTrace(exts[road]));
            MP_UI_SetRandomSeed(99);
            const QString out = MakeFolder(QStringLiteral("stop%1_%2").arg(stopAfter).arg(road));
            SBatchRunSettings settings = Settings(out, exts[road]);
            std::atomic<bool> cancel{false};
            // Presses stop when the stopAfter-th box is reported done.
            class StopReporter : public RecordingReporter {
            public:
                void BoxDone(quint32 box) override
                {
                    RecordingReporter::BoxDone(box);
                    if (m_Done.size() == m_iStopAfter)
                        *m_pCancel = true;
                }
                int m_iStopAfter = 0;
            } rep;
            rep.m_pCancel = &cancel;
            rep.m_iStopAfter = stopAfter;
            CBatchRunner runner(settings, rep, cancel);
            SRunRecord& r = records[road];
            r.iWritten = RunOnThread(runner, jobs);
            r.iSeed = MP_UI_GetRandomSeed();
            r.fAnim = MP_UI_GetAnimCount();
            // Hidden ones too: no temporary file is left beside the results.
            r.files = FilesWithHashes(out);
            for (const QString& f : QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name))
                r.written << f;
            for (const auto& m : rep.m_Messages)
                r.lines << QString::number(m.second) + "|" + m.first;
            r.boxes = rep.m_Done;
            // The run one series after the other of the photographs it took.
            MP_UI_SetRandomSeed(99);
            settings.strTargetFolder = MakeFolder(QStringLiteral("direct%1_%2").arg(stopAfter).arg(road));
            EXPECT_EQ(r.files, SavedDirectly(settings, jobs.mid(jobs.size() - stopAfter)));
        }
        EXPECT_EQ(records[0].iWritten, stopAfter);
        EXPECT_EQ(records[0].files.size(), stopAfter);
        EXPECT_EQ(records[1].iWritten, records[0].iWritten) << stopAfter;
        EXPECT_EQ(records[1].written, AsFormat(records[0].written, exts[0], exts[1])) << stopAfter;
        EXPECT_EQ(records[1].lines, AsFormat(records[0].lines, exts[0], exts[1])) << stopAfter;
        EXPECT_EQ(records[1].boxes, records[0].boxes) << stopAfter;
        EXPECT_EQ(records[1].iSeed, records[0].iSeed) << stopAfter;
        EXPECT_FLOAT_EQ(records[1].fAnim, records[0].fAnim) << stopAfter;
    }
}

namespace {

// Holds a run's thread at a point of the test's choosing until the test's
// thread has taken the engine, and counts the run's clock readings.
class TakeoverReporter : public RecordingReporter, public IProgressSink {
public:
    // On the run's thread: the first time, waits until the test holds the engine.
    void Reached()
    {
        if (m_bReached.exchange(true))
            return;
        while (!m_bHeld.load())
            QThread::msleep(1);
    }
    double Now() override
    {
        ++m_iClockReadings;
        return RecordingReporter::Now();
    }
    void BoxDone(quint32 box) override
    {
        RecordingReporter::BoxDone(box);
        if (m_bAtFirstBox)
            Reached();
    }
    // Installed as the progress sink: the first post (the loader's, as the
    // decode of the first series begins) is the point.
    void OpenCategory(unsigned int, bool) override { Reached(); }
    void SetTitle(const QString&) override { Reached(); }
    void AddMessage(unsigned int, const QString&, unsigned int, float) override { Reached(); }
    void AddFraction(unsigned int, float) override { Reached(); }

    bool m_bAtFirstBox = false;
    std::atomic<bool> m_bReached{false};
    std::atomic<bool> m_bHeld{false};
    std::atomic<int> m_iClockReadings{0};
};

} // namespace

// The random seed and the frame number are engine state. A run that waits for
// the engine while another thread's operation holds it (a paint of the main
// window, say) leaves both alone until its own turn: changed under the
// running operation, they would alter that picture and make the run's grain
// depend on what else ran. The other operation takes the engine between two
// series (one after the other: a float result) or while the first series is
// decoded (overlapped: a JPEG one); the run then reads its clock as its next
// series begins.
TEST_F(BatchTest, ARunWaitingForTheEngineLeavesItsSeedAndFrameNumberAlone)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/a.jpg"), 600, 500, 80));
    ASSERT_TRUE(WriteImage(Path("in/b.jpg"), 600, 500, 140));
    const QVector<SBatchJob> jobs = {Job(0, "a_jpg", {Path("in/a.jpg")}), Job(1, "b_jpg", {Path("in/b.jpg")})};
    for (const QString& ext : uitest::BothRunners(QStringLiteral(".jpg"))) {
        SCOPED_TRACE(uitest::RunnerTrace(ext));
        const bool overlapped = uitest::WrittenOverlapped(ext);
        SBatchRunSettings settings = Settings(MakeFolder("out" + ext.mid(1)), ext);
        std::atomic<bool> cancel{false};
        TakeoverReporter rep;
        rep.m_bAtFirstBox = !overlapped;
        IProgressSink* previousSink = overlapped ? CDocumentProgress::SetSink(&rep) : nullptr;
        CBatchRunner runner(settings, rep, cancel);
        int written = -1;
        std::unique_ptr<QThread> worker(QThread::create([&] { written = runner.Run(jobs); }));
        worker->start();
        const bool reached = WaitFor([&] { return rep.m_bReached.load(); });
        EXPECT_TRUE(reached) << overlapped;
        CEngineGuard::Acquire(); // the other operation
        MP_UI_SetRandomSeed(4711);
        MP_UI_SetAnimCount(7.0f);
        const int readings = rep.m_iClockReadings.load();
        rep.m_bHeld = true;
        EXPECT_TRUE(WaitFor([&] { return rep.m_iClockReadings.load() > readings; })) << overlapped;
        EXPECT_EQ(MP_UI_GetRandomSeed(), 4711) << overlapped;
        EXPECT_FLOAT_EQ(MP_UI_GetAnimCount(), 7.0f) << overlapped;
        CEngineGuard::Release();
        while (!worker->wait(10))
            QCoreApplication::processEvents();
        if (overlapped)
            CDocumentProgress::SetSink(previousSink);
        EXPECT_EQ(written, 2) << overlapped;
    }
}

// Four photographs all named a.jpg (four subfolders of a card) into a folder
// that already holds a_jpg.jpg and a_jpg_1.jpg. While the engine works on
// one photograph the result of the one before is written: each result still
// gets a name of its own (the first free one when its file is written; one
// encoder writes one file after the other), nothing already there is
// replaced, and the names are those of a run one after the other (a float
// result's).
TEST_F(BatchTest, SameNamedPhotographsNeverShareAResultFile)
{
    QVector<SBatchJob> jobs;
    for (int i = 0; i < 4; ++i) {
        MakeFolder(QStringLiteral("card/%1").arg(i));
        const QString photo = Path(QStringLiteral("card/%1/a.jpg").arg(i));
        ASSERT_TRUE(WriteImage(photo, 600 + 20 * i, 500, 40 + 40 * i));
        jobs.append(Job(quint32(i), "a_jpg", {photo}));
    }
    for (const QString& ext : uitest::BothRunners(QStringLiteral(".jpg"))) {
        SCOPED_TRACE(uitest::RunnerTrace(ext));
        const QString out = MakeFolder("out" + ext.mid(1));
        ASSERT_TRUE(WriteText(out + "/a_jpg" + ext, "earlier result"));
        ASSERT_TRUE(WriteText(out + "/a_jpg_1" + ext, "another one"));
        SBatchRunSettings settings = Settings(out, ext);
        std::atomic<bool> cancel{false};
        RecordingReporter rep;
        CBatchRunner runner(settings, rep, cancel);
        EXPECT_EQ(RunOnThread(runner, jobs), 4);
        QStringList written;
        for (const QString& w : runner.m_lstWritten)
            written << QFileInfo(w).fileName();
        EXPECT_EQ(written, AsFormat({"a_jpg_0<ext>", "a_jpg_2<ext>", "a_jpg_3<ext>", "a_jpg_4<ext>"}, "<ext>", ext));
        // Newest first: each result is its own photograph's.
        EXPECT_EQ(ImageSize(out + "/a_jpg_0" + ext), QSize(660, 500));
        EXPECT_EQ(ImageSize(out + "/a_jpg_2" + ext), QSize(640, 500));
        EXPECT_EQ(ImageSize(out + "/a_jpg_3" + ext), QSize(620, 500));
        EXPECT_EQ(ImageSize(out + "/a_jpg_4" + ext), QSize(600, 500));
        EXPECT_EQ(FileHash(out + "/a_jpg" + ext), QCryptographicHash::hash("earlier result", QCryptographicHash::Sha256));
        EXPECT_EQ(FileHash(out + "/a_jpg_1" + ext), QCryptographicHash::hash("another one", QCryptographicHash::Sha256));
        const QStringList files = FilesWithHashes(out);
        EXPECT_EQ(files.size(), 6) << qPrintable(files.join('|'));
    }
}

// Two batch runs (two instances of the program) writing into one folder: a
// name chosen because no file had it can be taken by the other run's result
// while this one is written. The other result stays as it is and this one
// takes the next free name. The recording reporter plays the other run: when
// a result's name is announced, it writes its own file under that name.
TEST_F(BatchTest, AResultNeverReplacesTheFileAnotherRunPutUnderItsName)
{
    class OtherRunReporter : public RecordingReporter {
    public:
        void Message(const QString& text, unsigned type) override
        {
            RecordingReporter::Message(text, type);
            const QString prefix = QStringLiteral("Speichere ");
            const QString path = m_strFolder + QLatin1Char('/') + text.mid(prefix.size());
            if (text.startsWith(prefix) && !QFileInfo::exists(path) && WriteText(path, "the other run's result"))
                m_lstOthers << path;
        }
        QString m_strFolder;
        QStringList m_lstOthers;
    };
    QVector<SBatchJob> jobs;
    for (int i = 0; i < 2; ++i) {
        MakeFolder(QStringLiteral("card/%1").arg(i));
        const QString photo = Path(QStringLiteral("card/%1/a.jpg").arg(i));
        ASSERT_TRUE(WriteImage(photo, 600 + 20 * i, 500, 40 + 80 * i));
        jobs.append(Job(quint32(i), "a_jpg", {photo}));
    }
    for (const QString& ext : uitest::BothRunners(QStringLiteral(".jpg"))) {
        SCOPED_TRACE(uitest::RunnerTrace(ext));
        const QString out = MakeFolder("out" + ext.mid(1));
        SBatchRunSettings settings = Settings(out, ext);
        std::atomic<bool> cancel{false};
        OtherRunReporter rep;
        rep.m_strFolder = out;
        CBatchRunner runner(settings, rep, cancel);
        EXPECT_EQ(RunOnThread(runner, jobs), 2);
        for (const QString& other : rep.m_lstOthers)
            EXPECT_EQ(FileHash(other), QCryptographicHash::hash("the other run's result", QCryptographicHash::Sha256))
                << other.toStdString();
        ASSERT_EQ(runner.m_lstWritten.size(), 2);
        for (const QString& mine : runner.m_lstWritten)
            EXPECT_FALSE(rep.m_lstOthers.contains(mine)) << mine.toStdString();
        EXPECT_EQ(ImageSize(runner.m_lstWritten[0]), QSize(620, 500)); // newest first
        EXPECT_EQ(ImageSize(runner.m_lstWritten[1]), QSize(600, 500));
        if (!uitest::WrittenOverlapped(ext)) {
            // Each announced name was taken: each result went to the next.
            EXPECT_EQ(rep.m_lstOthers, QStringList({out + "/a_jpg" + ext, out + "/a_jpg_1" + ext}));
            EXPECT_EQ(runner.m_lstWritten, QStringList({out + "/a_jpg_0" + ext, out + "/a_jpg_2" + ext}));
        }
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2 + rep.m_lstOthers.size());
    }
}

// The target disk fills up in the middle of a run: the photograph that no
// longer fits gets its file error and no file (nor a temporary one), the
// run goes on, and a smaller one after it is still written; both runners
// leave the same files and lines and count only the files written (the one
// series after the other with float results, which need a bigger disk).
TEST_F(BatchTest, ADiskThatFillsUpInTheMiddleCostsOnlyThePhotographThatDidNotFit)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/klein.jpg"), 500, 500, 40)); // 1.5 MB as 16-bit TIFF, 3 MB as PFM
    ASSERT_TRUE(WriteImage(Path("in/gross.jpg"), 700, 600, 90)); // 2.5 MB, 5 MB
    ASSERT_TRUE(WriteImage(Path("in/mittel.jpg"), 600, 500, 140)); // 1.8 MB, 3.6 MB, first
    const QVector<SBatchJob> jobs = {Job(0, "klein_jpg", {Path("in/klein.jpg")}),
                                     Job(1, "gross_jpg", {Path("in/gross.jpg")}),
                                     Job(2, "mittel_jpg", {Path("in/mittel.jpg")})};
    const QStringList exts = uitest::BothRunners(QStringLiteral(".tiff"));
    const char* const diskSizes[2] = {"7M", "4M"};
    SRunRecord records[2];
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(uitest::RunnerTrace(exts[road]));
        CSmallDisk disk(diskSizes[road]);
        if (!disk.mounted())
            GTEST_SKIP() << "needs a small disk (root)";
        SBatchRunSettings settings = Settings(disk.root(), exts[road]);
        std::atomic<bool> cancel{false};
        RecordingReporter rep;
        CBatchRunner runner(settings, rep, cancel);
        SRunRecord& r = records[road];
        r.iWritten = RunOnThread(runner, jobs);
        r.files = QDir(disk.root()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const auto& m : rep.m_Messages)
            r.lines << QString::number(m.second) + "|" + QString(m.first).replace(disk.root(), "<disk>");
        for (const QString& w : runner.m_lstWritten)
            r.written << QFileInfo(w).fileName();
    }
    EXPECT_EQ(records[0].iWritten, 2);
    EXPECT_EQ(records[0].files, QStringList({"klein_jpg.pfm", "mittel_jpg.pfm"}));
    EXPECT_EQ(records[0].written, QStringList({"mittel_jpg.pfm", "klein_jpg.pfm"}));
    EXPECT_TRUE(records[0].lines.contains("2|Dateifehler: <disk>/gross_jpg.pfm konnte nicht erstellt werden"))
        << qPrintable(records[0].lines.join('\n'));
    EXPECT_TRUE(records[0].lines.contains("1|3/3 abgeschlossen"));
    EXPECT_EQ(records[1].iWritten, records[0].iWritten);
    EXPECT_EQ(records[1].files, AsFormat(records[0].files, exts[0], exts[1]));
    EXPECT_EQ(records[1].written, AsFormat(records[0].written, exts[0], exts[1]));
    EXPECT_EQ(records[1].lines, AsFormat(records[0].lines, exts[0], exts[1]));
}

// The run computes every series at full size only: the HDR stage's preview
// pass (whose image nothing shows) is left out.
TEST_F(BatchTest, RunComputesNoPreviewSizeHDRImage)
{
    MakeFolder("in");
    ASSERT_TRUE(WriteImage(Path("in/a.jpg"), 900, 600, 70));
    WidthRecorder recorder("MP_calcPixelHDRaverage");
    IKernelExecutor* previous = CKernelRunner::SetExecutor(&recorder);
    const QString out = MakeFolder(QStringLiteral("out"));
    const SBatchRunSettings settings = Settings(out, ".png");
    std::atomic<bool> cancel{false};
    RecordingReporter rep;
    CBatchRunner runner(settings, rep, cancel);
    const int written = RunOnThread(runner, {Job(0, "a_jpg", {Path("in/a.jpg")})});
    CKernelRunner::SetExecutor(previous);
    ASSERT_EQ(written, 1);
    EXPECT_EQ(recorder.Widths(), QVector<unsigned>({900u}));
}

// ---- The series box -------------------------------------------------------------------------

namespace {

CExposureBatch* LoadedExposure(const QString& path)
{
    FIBITMAP* b = HDRBatchLoadThread::LoadPreviewBitmap(path);
    if (!b)
        return nullptr;
    auto* e = new CExposureBatch();
    const bool ok = e->Load(path, b) && e->Prepare(b, -1.0f);
    FreeImage_Unload(b);
    if (!ok) {
        delete e;
        return nullptr;
    }
    return e;
}

} // namespace

// A photograph taken with the camera turned (its EXIF orientation says so)
// shows in the browser as it was taken, as the main window and the run
// show it: upright, with its sides swapped, pixel for pixel as the upright
// decode.
TEST_F(BatchTest, TurnedPhotographsArePreviewedUpright)
{
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(testing::Message() << "orientation " << o);
        const QString file = Path(QStringLiteral("turned%1.jpg").arg(o));
        FIBITMAP* b = FreeImage_Allocate(640, 520, 24);
        const BYTE levels[4] = {230, 150, 90, 30};
        for (int y = 0; y < 520; ++y) {
            BYTE* line = FreeImage_GetScanLine(b, 519 - y);
            for (int x = 0; x < 640; ++x)
                std::memset(line + x * 3, levels[(y < 260 ? 0 : 2) + (x < 320 ? 0 : 1)], 3);
        }
        ASSERT_TRUE(attachExifRaw(b, standardExifBlock(uint16_t(o))));
        const bool saved = FreeImage_Save(FIF_JPEG, b, QFile::encodeName(file).constData(), JPEG_QUALITYSUPERB);
        FreeImage_Unload(b);
        ASSERT_TRUE(saved);

        FIBITMAP* upright = FreeImage_Load(FIF_JPEG, QFile::encodeName(file).constData(), JPEG_FAST | JPEG_EXIFROTATE);
        ASSERT_NE(upright, nullptr);
        FIBITMAP* preview = HDRBatchLoadThread::LoadPreviewBitmap(file);
        ASSERT_NE(preview, nullptr);
        const unsigned w = FreeImage_GetWidth(upright), h = FreeImage_GetHeight(upright);
        EXPECT_EQ(w, o >= 5 ? 520u : 640u);
        EXPECT_EQ(FreeImage_GetWidth(preview), w);
        EXPECT_EQ(FreeImage_GetHeight(preview), h);
        if (FreeImage_GetWidth(preview) == w && FreeImage_GetHeight(preview) == h &&
            FreeImage_GetBPP(preview) == FreeImage_GetBPP(upright)) {
            bool same = true;
            for (unsigned y = 0; y < h && same; ++y)
                same = std::memcmp(FreeImage_GetScanLine(preview, y), FreeImage_GetScanLine(upright, y),
                                   FreeImage_GetLine(upright)) == 0;
            EXPECT_TRUE(same);
        }
        FreeImage_Unload(preview);
        FreeImage_Unload(upright);

        // The box made of it has the upright sizes.
        std::unique_ptr<CExposureBatch> e(LoadedExposure(file));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_uiWidth, w);
        EXPECT_EQ(e->m_uiHeight, h);
    }
}

TEST_F(BatchTest, SeriesBoxSlotsTitleAndFullSeries)
{
    FakeOperators ops;
    FakePresets presets;
    HDRBatchExposureWidget::s_pOperatorSource = &ops;
    HDRBatchExposureWidget::s_pPresetSource = &presets;
    const char* names[4] = {"IMG_0043.JPG", "IMG_0042.JPG", "IMG_0044.JPG", "IMG_0045.JPG"};
    const int levels[4] = {150, 20, 220, 90};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(WriteImage(Path(names[i]), 600, 500, levels[i]));

    HDRBatchExposureWidget box(0);
    box.show();
    EXPECT_TRUE(box.isCheckable());
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(box.m_aExposureLabels.size(), 15);
    ASSERT_TRUE(box.AddExposureBatch(LoadedExposure(Path(names[0]))));
    EXPECT_FALSE(box.m_aExposureLabels[0]->pixmap().isNull());
    EXPECT_TRUE(box.m_aExposureLabels[1]->isVisible());
    EXPECT_TRUE(box.m_aExposureLabels[1]->pixmap().isNull());
    EXPECT_FALSE(box.m_aExposureLabels[2]->isVisible());
    EXPECT_EQ(box.title(), "IMG_0043_JPG");

    ASSERT_TRUE(box.AddExposureBatch(LoadedExposure(Path(names[1]))));
    ASSERT_TRUE(box.AddExposureBatch(LoadedExposure(Path(names[2]))));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(box.m_aExposureLabels[i]->pixmap().isNull()) << i;
    // Sorted by luminance: the darkest names the series.
    EXPECT_EQ(box.title(), "IMG_0042_JPG");

    CExposureBatch* fourth = LoadedExposure(Path(names[3]));
    ASSERT_NE(fourth, nullptr);
    EXPECT_FALSE(box.AddExposureBatch(fourth));
    EXPECT_EQ(box.m_pExposureSeries->m_vExposures.size(), 3);
    EXPECT_EQ(box.title(), "IMG_0042_JPG");
    delete fourth;

    box.RememberFilePaths();
    ASSERT_EQ(box.m_vecFilePaths.size(), 3);
    EXPECT_TRUE(box.m_vecFilePaths[0].m_strFilePath.endsWith("IMG_0042.JPG"));
    EXPECT_EQ(box.m_vecFilePaths[0].m_pBitmap, nullptr);
    EXPECT_EQ(box.FindExposureLabel(box.m_aExposureLabels[2]), box.m_aExposureLabels[2]);
    EXPECT_EQ(box.FindExposureLabel(box.m_aExposureLabels[3]), nullptr);
    EXPECT_EQ(box.FindExposureLabel(box.m_pResultLabel), box.m_pResultLabel);

    // The preview runs the chosen tile's chain; a hidden box gets none.
    HDRBatchWindow::s_uiCurrentPPPresetIdx = 0;
    box.m_pResultLabel->clear();
    box.CalculatePreview(true);
    EXPECT_FALSE(box.m_pResultLabel->pixmap().isNull());
    EXPECT_EQ(presets.m_Chains[0]->m_pAccordingExposureSeries, box.m_pExposureSeries);
    box.m_pResultLabel->clear();
    box.hide();
    box.CalculatePreview(true);
    EXPECT_TRUE(box.m_pResultLabel->pixmap().isNull());
    // A tile index past the tiles: no chain, no preview.
    box.show();
    HDRBatchWindow::s_uiCurrentPPPresetIdx = 7;
    box.CalculatePreview(false);
    EXPECT_TRUE(box.m_pResultLabel->pixmap().isNull());
    HDRBatchWindow::s_uiCurrentPPPresetIdx = 0;

    // Deleting the series unlinks the chain that named it.
    box.DeleteExposureSeries();
    EXPECT_EQ(box.m_pExposureSeries, nullptr);
    EXPECT_EQ(presets.m_Chains[0]->m_pAccordingExposureSeries, nullptr);
    HDRBatchExposureWidget::s_pOperatorSource = nullptr;
    HDRBatchExposureWidget::s_pPresetSource = nullptr;
}

TEST_F(BatchTest, SeriesBoxContextMenuAndThumbnailGeometry)
{
    HDRBatchExposureWidget box(0);
    box.setChecked(false);
    QStringList offered;
    HDRBatchExposureWidget::s_MenuExec = [&](QMenu& menu, const QPoint&) -> QAction* {
        offered.clear();
        for (QAction* a : menu.actions())
            offered << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_TRUE(HDRBatchWindow::s_bContextMenuOpen);
        QAction* chosen = box.m_pDeactivateAction;
        chosen->trigger();
        return chosen;
    };
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    // Before loading finished: only "Bild deaktivieren"; the right click checks, the entry unchecks.
    QApplication::sendEvent(&box, &event);
    EXPECT_EQ(offered, QStringList({"Bild deaktivieren"}));
    EXPECT_FALSE(box.isChecked());
    EXPECT_FALSE(HDRBatchWindow::s_bContextMenuOpen);
    box.m_bLoadingFinished = true;
    QApplication::sendEvent(&box, &event);
    EXPECT_EQ(offered, QStringList({"Als Projekt öffnen", "-", "Bild deaktivieren", "Bild entfernen"}));

    SignalCounter open(&box, &HDRBatchExposureWidget::openSeriesAsProject);
    SignalCounter remove(&box, &HDRBatchExposureWidget::removeSeries);
    box.m_pOpenAction->trigger();
    box.m_pRemoveAction->trigger();
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(remove.count(), 1);

    HDRBatchExposureWidget browser(1);
    EXPECT_FALSE(browser.isCheckable());
    EXPECT_TRUE(browser.ContextMenuActions().isEmpty());
    browser.m_bLoadingFinished = true;
    EXPECT_EQ(browser.ContextMenuActions().size(), 2);

    // A portrait picture in a 44 x 34 slot: at most 32 high, centred.
    EXPECT_EQ(_HDRExposureLabel::PictureRect(QSize(44, 34), QSize(300, 400)), QRect(10, 1, 24, 32));
    EXPECT_EQ(_HDRExposureLabel::PictureRect(QSize(44, 34), QSize(400, 300)), QRect(1, 1, 42, 32));
}

TEST_F(BatchTest, HoverShowsTheLabelsPictureOnlyAfterLoading)
{
    ASSERT_TRUE(WriteImage(Path("h.jpg"), 600, 500, 100));
    QLabel preview;
    preview.setFixedSize(1, 1);
    QLabel* const saved = HDRBatchWindow::s_pPreviewLabel;
    HDRBatchWindow::s_pPreviewLabel = &preview;
    {
        HDRBatchExposureWidget box(0);
        ASSERT_TRUE(box.AddExposureBatch(LoadedExposure(Path("h.jpg"))));
        const QPixmap picture = box.m_aExposureLabels[0]->pixmap();
        ASSERT_FALSE(picture.isNull());
        emit box.m_aExposureLabels[0]->entered(); // still loading: nothing
        EXPECT_EQ(preview.size(), QSize(1, 1));
        box.m_bLoadingFinished = true;
        emit box.m_aExposureLabels[0]->entered();
        EXPECT_EQ(preview.size(), picture.size());
        EXPECT_EQ(HDRBatchWindow::s_pCurrentExposureLabel, box.m_aExposureLabels[0]);
        emit box.m_aExposureLabels[5]->entered(); // an empty slot shows nothing
        EXPECT_EQ(HDRBatchWindow::s_pCurrentExposureLabel, box.m_aExposureLabels[0]);
        emit box.m_aExposureLabels[0]->left();
        EXPECT_EQ(preview.size(), QSize(1, 1));
        EXPECT_EQ(HDRBatchWindow::s_pCurrentExposureLabel, nullptr);
        emit box.m_aExposureLabels[0]->entered();
    } // a deleted box leaves no label behind in the statics
    EXPECT_EQ(HDRBatchWindow::s_pCurrentExposureLabel, nullptr);
    HDRBatchWindow::s_pPreviewLabel = saved;
}

TEST_F(BatchTest, StopPostsItsNoticeOnce)
{
    _gui::SetModalHook([](QWidget*) { return 0; });
    FakeOperators ops;
    FakePresets presets;
    HDRBatchWindow w(nullptr, &ops, &presets);
    {
        HDRProgressThread guard(1, 3600 * 1000);
        HDRProgressThread::OpenCategory(11, true);
        w.progressCancelRequested();
        w.progressCancelRequested();
        EXPECT_TRUE(w.m_bCancelRequested.load());
        QCoreApplication::processEvents();
        EXPECT_EQ(guard.GetWindow()->GetLog()->toPlainText().count("Wird abgebrochen"), 1);
    }
    _gui::SetModalHook(&UiTest::answerUnexpectedPrompt);
}

// ---- The window -----------------------------------------------------------------------------

namespace {

class FakeMainWindow : public IToolkitMainWindow {
public:
    QRect MainWindowGeometry() const override { return QRect(0, 0, 1200, m_iHeight); }
    bool IsShowInfoActChecked() const override { return false; }
    void SetShowInfoActChecked(bool) override {}
    void showInfoClickedExternal(bool) override {}
    void SetPreviewRadiusText(const QString&) override {}
    int m_iHeight = 900;
};

class FakeInfoDock : public IInfoDock {
public:
    QString InfoHtml() const override { return m_strText; }
    void SetInfoDockVisible(bool) override {}
    void UpdateText(const QString& html) override { m_strText = html; }
    QString m_strText = QStringLiteral("main text");
};

class BatchWindowTest : public BatchTest {
protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        ToolkitSeams::SetMainWindow(&m_Main);
        ToolkitSeams::SetInfoDock(&m_Info);
        m_pWindow = std::make_unique<HDRBatchWindow>(nullptr, &m_Ops, &m_Presets);
    }
    void TearDown() override
    {
        m_pWindow.reset();
        ToolkitSeams::SetMainWindow(nullptr);
        ToolkitSeams::SetInfoDock(nullptr);
        BatchTest::TearDown();
    }
    bool ScanDone()
    {
        return WaitFor([this] { return !m_pWindow->m_bLoading && m_pWindow->m_bPreviewsFinished; });
    }
    FakeMainWindow m_Main;
    FakeInfoDock m_Info;
    FakeOperators m_Ops;
    FakePresets m_Presets;
    std::unique_ptr<HDRBatchWindow> m_pWindow;
};

} // namespace

TEST_F(BatchWindowTest, EveryShowStartsFromTheResetStateAndEveryEndRestores)
{
    HDRBatchWindow& w = *m_pWindow;
    MP_UI_SetPanoramaMode(1);
    MP_UI_SetShowExexcuteKernelOutput(1);
    MP_UI_SetTonemappingMultipleMode(2);
    for (int round = 0; round < 2; ++round) {
        w.setWindowMode(0);
        w.show();
        EXPECT_TRUE(w.m_pSourcePathEdit->text().isEmpty());
        EXPECT_TRUE(w.m_pTargetPathEdit->text().isEmpty());
        EXPECT_TRUE(w.m_pRecursiveCheckBox->isChecked());
        EXPECT_EQ(w.m_pFormatComboBox->currentText(), "Jpeg 8-Bit (*.jpg)");
        EXPECT_EQ(w.m_pFormatComboBox->currentData().toString(), ".jpg");
        EXPECT_EQ(w.m_pPresetComboBox->currentIndex(), 0);
        EXPECT_EQ(w.m_pPresetComboBox->count(), 2);
        EXPECT_EQ(w.m_pMatchModeComboBox->currentIndex(), 1);
        EXPECT_FALSE(w.m_pMatchModeComboBox->isVisible());
        EXPECT_EQ(w.m_pHDRPresetComboBox->currentText(), QString::fromUtf8("Kräftig"));
        EXPECT_EQ(MP_UI_GetIsBatchMode(), 1);
        EXPECT_EQ(MP_UI_GetPanoramaMode(), 0);
        EXPECT_EQ(MP_UI_GetShowExexcuteKernelOutput(), 0);
        EXPECT_EQ(MP_UI_GetTonemappingMultipleMode(), 0);
        EXPECT_EQ(m_Info.m_strText, "HDRBatchWindow Infotext lumivex");
        EXPECT_EQ(HDRBatchWindow::s_uiCurrentPPPresetIdx, 0u);
        w.m_pPresetComboBox->setCurrentIndex(1); // the next opening starts with the first tile again
        EXPECT_EQ(HDRBatchWindow::s_uiCurrentPPPresetIdx, 1u);
        // Escape ends through done without a close event: the state still comes back.
        if (round == 0)
            w.reject();
        else
            w.m_pCancelButton->click();
        EXPECT_EQ(MP_UI_GetIsBatchMode(), 0);
        EXPECT_EQ(MP_UI_GetPanoramaMode(), 1);
        EXPECT_EQ(MP_UI_GetShowExexcuteKernelOutput(), 1);
        EXPECT_EQ(MP_UI_GetTonemappingMultipleMode(), 2);
        EXPECT_EQ(m_Info.m_strText, "main text");
    }
}

namespace {
// The post-processing dock as the batch window is handed it: the calls in order.
struct RecordingPostProcessing : IBatchPostProcessingSource {
    int getStructureType() const override { return structureType; }
    void setStructureType(int type) override
    {
        structureType = type;
        calls << QStringLiteral("structure %1").arg(type);
    }
    void RememberOptimizerForBatchProcessing() override { calls << QStringLiteral("remember"); }
    void RecoverOptimizerForBatchProcessing() override { calls << QStringLiteral("recover"); }
    void SetAllOptimizerButtonsActive() override { calls << QStringLiteral("active"); }
    void SetAllOptimizerButtonsInActive() override { calls << QStringLiteral("inactive"); }
    int structureType = 3;
    QStringList calls;
};
} // namespace

// While the window is open the dock it was handed runs without structure and
// with the window's choice of automatic optimisation; every end gives the dock
// its structure and optimizer back.
TEST_F(BatchWindowTest, TheHandedPostProcessingDockRunsWithoutStructureWhileOpen)
{
    RecordingPostProcessing dock;
    HDRBatchWindow w(nullptr, &m_Ops, &m_Presets, &dock);
    auto* optimise = w.findChild<QCheckBox*>(QStringLiteral("optimise"));
    ASSERT_NE(optimise, nullptr);
    w.setWindowMode(0);
    w.show();
    EXPECT_EQ(dock.calls, QStringList({"structure 0", "remember", "inactive"}));
    optimise->click();
    optimise->click();
    EXPECT_EQ(dock.calls.mid(3), QStringList({"active", "inactive"}));
    w.reject();
    EXPECT_EQ(dock.calls.mid(5), QStringList({"structure 3", "recover"}));
    EXPECT_EQ(dock.structureType, 3);

    dock.calls.clear();
    optimise->setChecked(true); // the next opening keeps the choice
    w.show();
    EXPECT_EQ(dock.calls, QStringList({"structure 0", "remember", "active"}));
    w.m_pCancelButton->click();
    EXPECT_EQ(dock.calls.mid(3), QStringList({"structure 3", "recover"}));
}

// Return in a path field takes the typed path and nothing more: no folder
// chooser opens (the test fails on any prompt), nothing is reset or started
// and the window stays open, in the batch and in the browser form.
TEST_F(BatchWindowTest, ReturnInAPathFieldOnlyTakesThePath)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("src");
    const QString out = MakeFolder("out");
    const struct {
        int mode;
        bool target;
    } cases[] = {{0, false}, {0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.target ? " target" : " source"));
        w.setWindowMode(c.mode);
        w.show();
        QApplication::setActiveWindow(&w);
        QLineEdit* field = c.target ? w.m_pTargetPathEdit : w.m_pSourcePathEdit;
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        const QString typed = c.target ? out : src;
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
        if (!c.target)
            EXPECT_TRUE(ScanDone());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(field->text(), typed);
        EXPECT_EQ(w.m_pProcessThread, nullptr);
        EXPECT_TRUE(w.m_pStartButton->isEnabled());
        w.reject();
    }
}

// The browser's source field starts in the options' folder for single
// photographs when a folder for series is set there, from the options window
// the window was handed; otherwise in the last folder a dialog chose.
TEST_F(BatchWindowTest, TheBrowserStartsInTheFolderOfTheOptionsItWasHanded)
{
    class Options : public IOptionsWindow {
    public:
        QString GetPath(EPaths index) const override
        {
            return index == ePATH_SERIES ? series : index == ePATH_SINGLE ? single : QString();
        }
        QString GetExternal(EExternals) const override { return QString(); }
        int GetExternalIndex() const override { return 0; }
        bool IsGammaViewChecked() const override { return false; }
        int GetUndoMaxAmountIndex() const override { return 5; }
        double GetUndoSafetyGB() const override { return 0.0; }
        bool IsApplied() const override { return false; }
        int Exec() override { return 0; }
        QDialog* Dialog() override { return nullptr; }
        QString series, single;
    } options;
    options.single = MakeFolder("single");
    HDRBatchWindow& w = *m_pWindow;
    const struct {
        bool handed;
        const char* series;
        bool fromOptions;
    } cases[] = {{false, "", false}, {true, "", false}, {true, "series", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handed << " '" << c.series << "'");
        options.series = c.series[0] ? MakeFolder(c.series) : QString();
        w.SetOptionsWindow(c.handed ? &options : nullptr);
        const QString last = HDRBatchWindow::pathfromFolderSettings(QStringLiteral("lastDialogPath"));
        w.setWindowMode(1);
        w.show();
        EXPECT_EQ(w.m_pSourcePathEdit->text(), c.fromOptions ? options.single : last);
        w.reject();
    }
}

TEST_F(BatchWindowTest, ListHeightsFollowTheMainWindow)
{
    const struct {
        int main, mode, height;
    } cases[] = {{900, 0, 360}, {900, 1, 500}, {700, 0, 315}, {700, 1, 415}};
    for (const auto& c : cases) {
        m_Main.m_iHeight = c.main;
        m_pWindow->setWindowMode(c.mode);
        EXPECT_EQ(m_pWindow->m_pScrollArea->height(), c.height) << c.main << " " << c.mode;
        EXPECT_EQ(m_pWindow->m_pCloseBrowserButton->isVisibleTo(m_pWindow.get()), c.mode == 1);
        EXPECT_EQ(m_pWindow->m_pStartButton->isVisibleTo(m_pWindow.get()), c.mode == 0);
    }
    EXPECT_EQ(m_pWindow->windowTitle(), "Bilddaten-Browser");
}

TEST_F(BatchWindowTest, ScanBuildsBoxesAndBadPathsClearTheList)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("src");
    ASSERT_TRUE(WriteImage(src + "/b.JPG", 600, 500, 80));
    ASSERT_TRUE(WriteImage(src + "/a.tif", 620, 510, 120));
    ASSERT_TRUE(WriteImage(src + "/small.jpg", 400, 300, 100));
    ASSERT_TRUE(WriteText(src + "/broken.png", "garbage"));
    ASSERT_TRUE(WriteText(src + "/notes.txt", "text"));
    w.setWindowMode(0);
    w.show();
    w.m_pSourcePathEdit->setText(src);
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(w.m_aBatchExposures.size(), 2);
    EXPECT_EQ(w.m_aBatchExposures[0]->title(), "a_tif");
    EXPECT_EQ(w.m_aBatchExposures[1]->title(), "b_JPG");
    EXPECT_EQ(w.m_pImagesGroupBox->title(), "Bilder: 2");
    EXPECT_EQ(w.m_pProgressBar->value(), 100);
    EXPECT_EQ(w.m_pStatusLabel->text(), "Bilder anpassen oder Berechnung starten");
    EXPECT_TRUE(w.m_aBatchExposures[0]->m_bLoadingFinished);
    EXPECT_FALSE(w.m_aBatchExposures[0]->m_pResultLabel->pixmap().isNull());
    // The newest box stands on top.
    EXPECT_LT(w.m_aBatchExposures[1]->y(), w.m_aBatchExposures[0]->y());

    // "Bild entfernen": hidden, unchecked, no series, one fewer in the title.
    emit w.m_aBatchExposures[1]->removeSeries();
    EXPECT_FALSE(w.m_aBatchExposures[1]->isVisibleTo(w.m_pScrollContent));
    EXPECT_EQ(w.m_aBatchExposures[1]->m_pExposureSeries, nullptr);
    EXPECT_EQ(w.m_pImagesGroupBox->title(), "Bilder: 1");

    // A folder change while loading: the old list goes, the new scan comes.
    const QString other = MakeFolder("other");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WriteImage(other + QStringLiteral("/p%1.jpg").arg(i), 600, 500, 30 + 60 * i));
    w.m_pSourcePathEdit->setText(other);
    w.m_pSourcePathEdit->setText(src); // mid-load
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(w.m_aBatchExposures.size(), 2);
    w.m_pSourcePathEdit->setText(other);
    WaitFor([&] { return w.m_pPreviewsThread != nullptr || w.m_bPreviewsFinished; });
    w.m_pSourcePathEdit->setText(src); // mid-preview: queued requests name the old boxes
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(w.m_aBatchExposures.size(), 2);
    EXPECT_EQ(w.m_pProgressBar->value(), 100);

    // A typed path that does not exist empties the list at once.
    w.m_pSourcePathEdit->setText(src + "/missing");
    EXPECT_TRUE(w.m_aBatchExposures.isEmpty());
    EXPECT_EQ(w.m_pImagesGroupBox->title(), "Bilder");
    EXPECT_EQ(w.m_pStatusLabel->text(), QString::fromUtf8("Bitte gültigen Quell & Zielordner wählen..."));
    w.m_pSourcePathEdit->setText(MakeFolder("empty"));
    ASSERT_TRUE(WaitFor([&] { return !w.m_bLoading; }));
    EXPECT_EQ(w.m_pStatusLabel->text(), QString::fromUtf8("Der Quellordner enthält keine Bilddateien."));
    w.reject();
}

TEST_F(BatchWindowTest, TenImagesFillTheBarTo80WhileLoadingAndTo100WithPreviews)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("ten");
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(WriteImage(src + QStringLiteral("/p%1.jpg").arg(i), 600, 500, 20 * i));
    QVector<int> values;
    QObject::connect(w.m_pProgressBar, &QProgressBar::valueChanged, &w, [&values](int v) { values << v; });
    w.setWindowMode(0);
    w.show();
    w.m_pSourcePathEdit->setText(src);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(w.m_aBatchExposures.size(), 10);
    EXPECT_EQ(w.m_pImagesGroupBox->title(), "Bilder: 10");
    const QVector<int> loading = {8, 16, 24, 32, 40, 48, 56, 64, 72, 80};
    ASSERT_GE(values.size(), 11);
    EXPECT_EQ(values.mid(0, 10), loading);
    EXPECT_EQ(values.last(), 100);
    for (int i = 1; i < values.size(); ++i)
        EXPECT_GE(values[i], values[i - 1]);
    w.reject();
}

TEST_F(BatchWindowTest, BrowserOpensTheDroppedFolderOnceAndHandsASeriesOver)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("drop");
    ASSERT_TRUE(WriteImage(src + "/only.jpg", 600, 500, 100));
    w.setDragDropFolder(src);
    w.setWindowMode(1);
    w.show();
    EXPECT_EQ(w.m_pSourcePathEdit->text(), src);
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(w.m_aBatchExposures.size(), 1);
    EXPECT_FALSE(w.m_aBatchExposures[0]->isCheckable());
    emit w.m_aBatchExposures[0]->openSeriesAsProject();
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }, 5000));
    ASSERT_EQ(w.OpenAsProject().size(), 1);
    EXPECT_EQ(w.OpenAsProject()[0].m_strFilePath, src + "/only.jpg");
    EXPECT_TRUE(w.m_aBatchExposures.isEmpty());

    w.show(); // the next opening starts without the dropped folder
    EXPECT_TRUE(w.m_pSourcePathEdit->text().isEmpty());
    EXPECT_TRUE(w.OpenAsProject().isEmpty());
    w.m_pCloseBrowserButton->click();
    EXPECT_TRUE(w.OpenAsProject().isEmpty());
}

TEST_F(BatchWindowTest, StartRunsTheBatchEndToEnd)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("photos");
    MakeFolder("photos/more");
    ASSERT_TRUE(WriteImage(src + "/IMG_0042.JPG", 640, 520, 60));
    ASSERT_TRUE(WriteImage(src + "/more/IMG_0042.JPG", 600, 500, 140));
    ASSERT_TRUE(WriteImage(src + QString::fromUtf8("/Bäume.tif"), 600, 500, 100));
    ASSERT_TRUE(WriteImage(src + "/off.jpg", 600, 500, 180));
    ASSERT_TRUE(WriteText(src + "/broken.jpg", "no image"));
    const QString out = MakeFolder("results");
    ASSERT_TRUE(WriteText(out + "/IMG_0042_JPG.jpg", "keep me"));

    w.setWindowMode(0);
    w.show();
    w.m_pSourcePathEdit->setText(src);
    w.m_pTargetPathEdit->setText(out);
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(w.m_aBatchExposures.size(), 4);
    for (HDRBatchExposureWidget* b : w.m_aBatchExposures)
        if (b->title() == "off_jpg")
            b->setChecked(false); // "Bild deaktivieren"
    w.m_pStartButton->click();
    ASSERT_NE(w.m_pProcessThread, nullptr);
    ASSERT_TRUE(WaitFor([&] { return w.m_pProcessThread == nullptr && w.m_pProgressThread == nullptr; }));

    QStringList files = QDir(out).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, QStringList({QString::fromUtf8("Bäume_tif.jpg"), "IMG_0042_JPG.jpg", "IMG_0042_JPG_0.jpg",
                                  "IMG_0042_JPG_1.jpg"}));
    QFile kept(out + "/IMG_0042_JPG.jpg");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_EQ(ImageSize(out + QString::fromUtf8("/Bäume_tif.jpg")), QSize(600, 500));
    // After the run: reset list and fields, preview flag on, no chain names a series.
    EXPECT_TRUE(w.m_aBatchExposures.isEmpty());
    EXPECT_TRUE(w.m_pSourcePathEdit->text().isEmpty());
    EXPECT_TRUE(w.m_pTargetPathEdit->text().isEmpty());
    EXPECT_EQ(w.m_pFormatComboBox->currentData().toString(), ".jpg");
    EXPECT_TRUE(CDocumentSettings::PreviewMode());
    EXPECT_EQ(m_Presets.m_Chains[0]->m_pAccordingExposureSeries, nullptr);
    EXPECT_EQ(w.m_pStartButton->text(), "Starten");
    w.reject();
    EXPECT_FLOAT_EQ(MP_UI_GetAnimCount(), 0.0f);
}

TEST_F(BatchWindowTest, SourceDialogRescansTheSameFolderAndStartNeedsFolders)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("again");
    ASSERT_TRUE(WriteImage(src + "/x.jpg", 600, 500, 100));
    int dialogs = 0;
    QString answer = src;
    QStringList starts;
    HDRBatchWindow::s_FolderDialog = [&](const QString&, const QString& start) {
        ++dialogs;
        starts << start;
        return answer;
    };
    w.setWindowMode(0);
    w.show();
    w.m_pSourceButton->click();
    ASSERT_TRUE(ScanDone());
    // An empty field and nothing remembered: the dialog starts in a folder
    // that is there (not wherever the program was started from).
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(QFileInfo(starts[0]).isAbsolute() && QFileInfo(starts[0]).isDir()) << starts[0].toStdString();
    ASSERT_EQ(w.m_aBatchExposures.size(), 1);
    QPointer<HDRBatchExposureWidget> first = w.m_aBatchExposures[0];
    w.m_pSourceButton->click(); // the same folder again: a new scan
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(w.m_aBatchExposures.size(), 1);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(HDRBatchWindow::pathfromFolderSettings("lastDialogPath"), src);

    // Start without a target: the target dialog is cancelled, nothing starts.
    answer.clear();
    dialogs = 0;
    w.m_pStartButton->click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(w.m_pProcessThread, nullptr);
    EXPECT_FALSE(w.m_bStartRequested);
    // A cancelled source dialog keeps the list.
    w.m_pSourceButton->click();
    EXPECT_EQ(w.m_aBatchExposures.size(), 1);
    w.reject();
}

TEST_F(BatchWindowTest, StartWhileLoadingWaitsAndThenRuns)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("slow");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WriteImage(src + QStringLiteral("/s%1.jpg").arg(i), 900, 700, 40 + 40 * i));
    const QString out = MakeFolder("slowout");
    // No box may be shown yet: the source dialog then opens and is cancelled.
    HDRBatchWindow::s_FolderDialog = [](const QString&, const QString&) { return QString(); };
    w.setWindowMode(0);
    w.show();
    w.m_pSourcePathEdit->setText(src);
    w.m_pTargetPathEdit->setText(out);
    ASSERT_TRUE(w.m_bLoading);
    w.m_pStartButton->click();
    EXPECT_TRUE(w.m_bStartRequested);
    EXPECT_FALSE(w.m_pStartButton->isEnabled());
    EXPECT_EQ(w.m_pStartButton->text(), "starte...");
    ASSERT_TRUE(WaitFor([&] { return w.m_pProcessThread != nullptr; }));
    // Stop (twice) once the first series is done: the series in progress is
    // still written, no further one starts.
    ASSERT_TRUE(WaitFor([&] {
        return w.m_pProcessThread == nullptr || !w.m_aBatchExposures.last()->isVisibleTo(w.m_pScrollContent);
    }));
    w.progressCancelRequested();
    w.progressCancelRequested();
    ASSERT_TRUE(WaitFor([&] { return w.m_pProcessThread == nullptr; }));
    const int written = int(QDir(out).entryList(QDir::Files).size());
    EXPECT_GE(written, 1);
    EXPECT_LT(written, 5);
    EXPECT_TRUE(w.m_aBatchExposures.isEmpty());
    w.reject();
}

namespace {

// Standard output of the program (the scan's log lines) while it lives.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_iSaved = dup(1);
        m_File.open();
        dup2(m_File.handle(), 1);
    }
    ~StdoutCapture() { Stop(); }
    // The lines written so far that start with one of the prefixes.
    QStringList Lines(const QStringList& prefixes)
    {
        std::fflush(stdout);
        QFile f(m_File.fileName());
        QStringList lines;
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : f.readAll().split('\n'))
            for (const QString& p : prefixes)
                if (line.startsWith(p.toUtf8()))
                    lines << QString::fromUtf8(line);
        return lines;
    }
    void Stop()
    {
        if (m_iSaved < 0)
            return;
        std::fflush(stdout);
        dup2(m_iSaved, 1);
        close(m_iSaved);
        m_iSaved = -1;
        QFile f(m_File.fileName());
        if (f.open(QIODevice::ReadOnly)) // what else was written meanwhile (failure texts) stays visible
            std::fputs(f.readAll().constData(), stdout);
    }

private:
    QTemporaryFile m_File;
    int m_iSaved = -1;
};

void TypeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

const QStringList kScanLog = {"LoadPath", "Batchfiles"};

} // namespace

// Typing a source folder scans it once: after a pause or at Return, never
// per key (each typed prefix, "/" first, used to be a scan of its own on the
// GUI thread). A typed path naming no folder still empties the list at once.
TEST_F(BatchWindowTest, TypedSourceFolderIsScannedOnceAfterAPauseOrAtReturn)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("typed");
    MakeFolder("typed/sub");
    ASSERT_TRUE(WriteImage(src + "/a.jpg", 600, 500, 80));
    ASSERT_TRUE(WriteImage(src + "/b.jpg", 600, 500, 160));
    ASSERT_TRUE(WriteImage(src + "/sub/c.jpg", 600, 500, 120));
    ASSERT_TRUE(WriteText(src + "/notes.txt", "x"));
    w.setWindowMode(0);
    w.show();
    w.m_pRecursiveCheckBox->setChecked(false); // a per-key scan of "/" stays short
    StdoutCapture log;
    TypeText(w.m_pSourcePathEdit, src);
    EXPECT_EQ(w.m_pSourcePathEdit->text(), src);
    EXPECT_TRUE(log.Lines(kScanLog).isEmpty()) << log.Lines(kScanLog).join("|").toStdString();
    EXPECT_TRUE(w.m_strLoadPath.isEmpty());
    // The pause: one scan of the whole path, with the usual lines and boxes.
    ASSERT_TRUE(WaitFor([&] { return !w.m_strLoadPath.isEmpty(); }, 5000));
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(log.Lines(kScanLog), QStringList({"LoadPath: " + src, "Batchfiles before Extension Filter: 3",
                                                "Batchfiles after Extension Filter: 2"}));
    ASSERT_EQ(w.m_aBatchExposures.size(), 2);
    EXPECT_EQ(w.m_aBatchExposures[0]->title(), "a_jpg");

    // Return (the end of the editing) applies the typed text at once. On the
    // way the typed prefix ".../s" names no folder and empties the list.
    TypeText(w.m_pSourcePathEdit, "/sub");
    EXPECT_TRUE(w.m_strLoadPath.isEmpty());
    EXPECT_TRUE(w.m_pPathTimer->isActive());
    emit w.m_pSourcePathEdit->editingFinished();
    EXPECT_FALSE(w.m_pPathTimer->isActive());
    EXPECT_EQ(w.m_strLoadPath, src + "/sub");
    EXPECT_TRUE(w.m_bLoading);
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(w.m_aBatchExposures.size(), 1);
    EXPECT_EQ(log.Lines({"LoadPath"}), QStringList({"LoadPath: " + src, "LoadPath: " + src + "/sub"}));

    // A typed path that names no folder empties the list at once.
    TypeText(w.m_pSourcePathEdit, "x");
    EXPECT_TRUE(w.m_aBatchExposures.isEmpty());
    EXPECT_TRUE(w.m_strLoadPath.isEmpty());
    EXPECT_EQ(w.m_pStatusLabel->text(), QString::fromUtf8("Bitte gültigen Quell & Zielordner wählen..."));
    log.Stop();
    w.reject();
}

// The folder dialog's choice and a dropped folder are scanned at once; the
// listing runs off the GUI thread, and a newer folder wins over a listing that
// still runs: its result is dropped, its walk ends.
TEST_F(BatchWindowTest, NewerFolderWinsOverARunningScan)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString slow = MakeFolder("slow");
    ASSERT_TRUE(WriteImage(slow + "/old.jpg", 600, 500, 80));
    const QString fresh = MakeFolder("fresh");
    ASSERT_TRUE(WriteImage(fresh + "/new1.jpg", 600, 500, 100));
    ASSERT_TRUE(WriteImage(fresh + "/new2.jpg", 600, 500, 140));
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    HDRBatchWindow::s_ScanHook = [&](const QString& folder) {
        if (folder != slow)
            return;
        ++held;
        while (!release.load())
            QThread::msleep(2);
    };
    HDRBatchWindow::s_FolderDialog = [&](const QString&, const QString&) { return fresh; };
    w.setWindowMode(0);
    w.show();
    StdoutCapture log;
    w.m_pSourcePathEdit->setText(slow); // set by the program: at once
    EXPECT_EQ(w.m_strLoadPath, slow);
    ASSERT_TRUE(WaitFor([&] { return held.load() == 1; }, 5000));
    // The window goes on while the listing hangs.
    EXPECT_TRUE(w.m_bLoading);
    EXPECT_EQ(w.m_pStatusLabel->text(), "Der Quellordner wird nach Dateien durchsucht.");
    bool timerFired = false;
    QTimer::singleShot(10, &w, [&] { timerFired = true; });
    EXPECT_TRUE(WaitFor([&] { return timerFired; }, 2000));

    w.m_pSourceButton->click(); // the dialog's folder: at once, while the other listing hangs
    EXPECT_EQ(w.m_strLoadPath, fresh);
    EXPECT_FALSE(w.m_pPathTimer->isActive());
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(w.m_aBatchExposures.size(), 2);
    release = true;
    ASSERT_TRUE(WaitFor([&] { return w.m_vecCancelledScans.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(w.m_aBatchExposures.size(), 2);
    EXPECT_EQ(w.m_aBatchExposures[0]->title(), "new1_jpg");
    EXPECT_EQ(w.m_aBatchExposures[1]->title(), "new2_jpg");
    EXPECT_EQ(w.m_pStatusLabel->text(), "Bilder anpassen oder Berechnung starten");
    // The dropped listing reported no counts.
    EXPECT_EQ(log.Lines({"Batchfiles after"}), QStringList({"Batchfiles after Extension Filter: 2"}));
    log.Stop();
    HDRBatchWindow::s_ScanHook = nullptr;
    w.reject();
}

// "Starten" while the photographs still load, and then the target folder
// field is changed (a half-typed path, a file picked by mistake) or the
// folder goes away before the previews are done: the waiting run does not
// start into it (it used to, writing nothing but file errors, or into
// whatever folder the half-typed text named). The target dialog opens as for
// a start without a target; cancelled, nothing starts and the button is
// "Starten" again; a folder chosen there starts the run.
// A photograph's load that ended just before its listing was replaced (a
// new folder; the window closed and opened again while the list was built
// anew after a run) used to end the new listing too: it stopped as empty,
// and a start waiting for it was dropped.
TEST_F(BatchWindowTest, ALoadEndingAsItsListingIsReplacedLeavesTheNewListingAlone)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString first = MakeFolder("erste");
    ASSERT_TRUE(WriteImage(first + "/a.jpg", 600, 500, 90));
    const QString second = MakeFolder("zweite");
    ASSERT_TRUE(WriteImage(second + "/b.jpg", 600, 500, 150));
    ASSERT_TRUE(WriteImage(second + "/c.jpg", 600, 500, 200));
    w.setWindowMode(0);
    w.show();
    w.m_pSourcePathEdit->setText(first);
    ASSERT_TRUE(WaitFor([&] { return !w.m_vecLoadThreads.isEmpty(); }));
    // The load ends; its end waits in the event queue.
    HDRBatchLoadThread* loading = w.m_vecLoadThreads.first();
    for (int i = 0; i < 5000 && !loading->isFinished(); ++i)
        QThread::msleep(2);
    ASSERT_TRUE(loading->isFinished());
    std::atomic<bool> release{false};
    HDRBatchWindow::s_ScanHook = [&](const QString&) {
        while (!release.load())
            QThread::msleep(2);
    };
    w.m_pSourcePathEdit->setText(second);
    ASSERT_TRUE(w.m_bLoading);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.m_bLoading);
    release = true;
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(w.m_aBatchExposures.size(), 2);
    HDRBatchWindow::s_ScanHook = nullptr;
    w.reject();
}

TEST_F(BatchWindowTest, AWaitingStartChecksTheTargetAgain)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder("fotos");
    ASSERT_TRUE(WriteImage(src + "/a.jpg", 600, 500, 90));
    const QString chosen = MakeFolder("gewählt");
    const struct {
        const char* name;
        std::function<void(const QString&)> change; // gets the folder typed first
    } cases[] = {
        {"a file in the field", [&](const QString&) { w.m_pTargetPathEdit->setText(src + "/a.jpg"); }},
        {"half-typed", [&](const QString&) { w.m_pTargetPathEdit->setText(Path("erg")); }},
        {"folder removed", [&](const QString& folder) { QDir(folder).removeRecursively(); }},
    };
    for (const auto& c : cases) {
        for (const bool cancelDialog : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (cancelDialog ? ", dialog cancelled" : ", folder chosen"));
            const QString out = MakeFolder("ergebnisse");
            std::atomic<bool> release{false};
            HDRBatchWindow::s_ScanHook = [&](const QString&) {
                while (!release.load())
                    QThread::msleep(2);
            };
            int dialogs = 0; // target dialogs; the source dialog is cancelled
            HDRBatchWindow::s_FolderDialog = [&](const QString& title, const QString&) {
                if (title != "Zielpfad auswählen")
                    return QString();
                ++dialogs;
                return cancelDialog ? QString() : chosen;
            };
            w.setWindowMode(0);
            w.show();
            w.m_pSourcePathEdit->setText(src);
            w.m_pTargetPathEdit->setText(out);
            ASSERT_TRUE(w.m_bLoading);
            w.m_pStartButton->click(); // no box yet: the source dialog opens and is cancelled
            ASSERT_TRUE(w.m_bStartRequested);
            EXPECT_EQ(dialogs, 0);
            c.change(out);
            release = true;
            ASSERT_TRUE(ScanDone());
            QCoreApplication::processEvents();
            EXPECT_EQ(dialogs, 1);
            if (cancelDialog) {
                EXPECT_EQ(w.m_pProcessThread, nullptr);
                EXPECT_FALSE(w.m_bStartRequested);
                EXPECT_TRUE(w.m_pStartButton->isEnabled());
                EXPECT_EQ(w.m_pStartButton->text(), "Starten");
            } else {
                EXPECT_NE(w.m_pProcessThread, nullptr);
            }
            ASSERT_TRUE(WaitFor([&] { return w.m_pProcessThread == nullptr; }));
            EXPECT_EQ(QDir(chosen).entryList(QDir::Files), cancelDialog ? QStringList() : QStringList({"a_jpg.jpg"}));
            QDir(chosen).removeRecursively();
            QDir().mkpath(chosen);
            w.reject();
        }
    }
}

// A recursive batch of an untidy card into a folder inside it: spaces and
// umlauts in the names, an empty folder, a link back to the card (a loop),
// a hidden file that is no picture (as another system leaves beside each
// photograph). Each picture becomes one box and one result; the results
// written into the card are not taken up again by the run, and nothing else
// is left beside them.
TEST_F(BatchWindowTest, RecursiveBatchIntoAFolderInsideTheSource)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString src = MakeFolder(QString::fromUtf8("Karte Ü"));
    MakeFolder(QString::fromUtf8("Karte Ü/Tag 2"));
    MakeFolder(QString::fromUtf8("Karte Ü/leer"));
    ASSERT_TRUE(WriteImage(src + "/IMG 0001.JPG", 600, 500, 60));
    ASSERT_TRUE(WriteImage(src + QString::fromUtf8("/Tag 2/Blüte.jpg"), 640, 520, 120));
    ASSERT_TRUE(WriteText(src + "/._IMG 0001.JPG", QByteArray("\x00\x05\x16\x07 no picture", sizeof("\x00\x05\x16\x07 no picture") - 1)));
    ASSERT_EQ(::symlink("..", QFile::encodeName(src + QString::fromUtf8("/Tag 2/zurück")).constData()), 0);
    const QString out = MakeFolder(QString::fromUtf8("Karte Ü/Ergebnisse"));
    w.setWindowMode(0);
    w.show();
    w.m_pSourcePathEdit->setText(src);
    w.m_pTargetPathEdit->setText(out);
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(w.m_aBatchExposures.size(), 2);
    w.m_pStartButton->click();
    ASSERT_NE(w.m_pProcessThread, nullptr);
    ASSERT_TRUE(WaitFor([&] { return w.m_pProcessThread == nullptr && w.m_pProgressThread == nullptr; }));
    QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.sort();
    EXPECT_EQ(files, QStringList({QString::fromUtf8("Blüte_jpg.jpg"), "IMG 0001_JPG.jpg"}))
        << qPrintable(files.join('|'));
    EXPECT_EQ(ImageSize(out + QString::fromUtf8("/Blüte_jpg.jpg")), QSize(640, 520));
    EXPECT_EQ(ImageSize(out + "/IMG 0001_JPG.jpg"), QSize(600, 500));
    w.reject();
}

// "Starten" on a folder without images (an empty subfolder and a text file
// in it): whether the listing has ended or is still running when the button
// is pressed, nothing starts and the button is back to "Starten" once the
// listing is done. It used to stay disabled on "starte..." for good, and the
// run it waited for began by itself after the photographer had picked
// another folder with "...".
TEST_F(BatchWindowTest, StartOnAFolderWithoutImagesNeverLeavesTheButtonWaiting)
{
    HDRBatchWindow& w = *m_pWindow;
    const QString empty = MakeFolder("leer");
    MakeFolder("leer/Unterordner");
    ASSERT_TRUE(WriteText(empty + "/notizen.txt", "x"));
    const QString out = MakeFolder("out");
    const QString photos = MakeFolder("fotos");
    ASSERT_TRUE(WriteImage(photos + "/a.jpg", 600, 500, 90));
    for (const bool startWhileListing : {false, true}) {
        SCOPED_TRACE(startWhileListing ? "start while listing" : "start after listing");
        std::atomic<bool> release{!startWhileListing};
        HDRBatchWindow::s_ScanHook = [&](const QString& folder) {
            while (folder == empty && !release.load())
                QThread::msleep(2);
        };
        int dialogs = 0;
        QString answer; // the source dialog is cancelled
        HDRBatchWindow::s_FolderDialog = [&](const QString&, const QString&) {
            ++dialogs;
            return answer;
        };
        w.setWindowMode(0);
        w.show();
        w.m_pSourcePathEdit->setText(empty);
        w.m_pTargetPathEdit->setText(out);
        if (!startWhileListing) {
            ASSERT_TRUE(WaitFor([&] { return !w.m_bLoading; }));
        }
        w.m_pStartButton->click();
        EXPECT_EQ(dialogs, 1);
        release = true;
        ASSERT_TRUE(WaitFor([&] { return !w.m_bLoading; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.m_pProcessThread, nullptr);
        EXPECT_FALSE(w.m_bStartRequested);
        EXPECT_TRUE(w.m_pStartButton->isEnabled());
        EXPECT_EQ(w.m_pStartButton->text(), "Starten");
        EXPECT_EQ(w.m_pStatusLabel->text(), "Der Quellordner enthält keine Bilddateien.");

        // Another folder chosen with "...": listed and previewed, not run.
        answer = photos;
        w.m_pSourceButton->click();
        ASSERT_TRUE(ScanDone());
        ASSERT_EQ(w.m_aBatchExposures.size(), 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.m_pProcessThread, nullptr);
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
        ASSERT_TRUE(WaitFor([&] { return w.m_pProcessThread == nullptr; }));
        w.reject();
    }
}

// Renders the window with a scanned list under a dark and a light style; with
// LUMIVEX_RENDER_DIR set the pictures are kept there for a look.
TEST_F(BatchWindowTest, RendersUnderDarkAndLightStyles)
{
    const QString src = MakeFolder("render");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WriteImage(src + QStringLiteral("/IMG_%1.JPG").arg(100 + i), 600 + 40 * i, 500, 40 + 70 * i));
    { // and one taken with the camera turned
        const QString turned = src + QStringLiteral("/IMG_103.JPG");
        ASSERT_TRUE(WriteImage(turned, 700, 520, 60));
        const QByteArray name = QFile::encodeName(turned);
        FIBITMAP* b = FreeImage_Load(FIF_JPEG, name.constData(), 0);
        ASSERT_TRUE(b && attachExifRaw(b, standardExifBlock(6)));
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, b, name.constData(), JPEG_QUALITYSUPERB));
        FreeImage_Unload(b);
    }
    const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
    // The German texts, as the program shows them.
    QTranslator german;
    const bool translated = german.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_de_DE"));
    if (translated)
        QCoreApplication::installTranslator(&german);
    for (const SRenderStyle& s : kRenderStyles) {
        CStyleEngine::instance().SetStyle(s.code, s.colour, true);
        for (int mode = 0; mode < 2; ++mode) {
            QWidget main;
            CStyleEngine::instance().SetStyleSheetFromCSS(&main);
            HDRBatchWindow w(&main, &m_Ops, &m_Presets);
            w.setWindowMode(mode);
            w.show();
            w.m_pSourcePathEdit->setText(src);
            ASSERT_TRUE(WaitFor([&] { return !w.m_bLoading && w.m_bPreviewsFinished; }, 20000))
                << s.name << mode << " loading " << w.m_bLoading << " boxes " << w.m_aBatchExposures.size()
                << " thread " << (w.m_pPreviewsThread != nullptr);
            const QPixmap shot = w.grab();
            EXPECT_FALSE(shot.isNull());
            if (!dir.isEmpty())
                shot.save(QString::fromLocal8Bit(dir) +
                          QStringLiteral("/batch%1_%2.png").arg(mode).arg(QLatin1String(s.name)));
            if (translated) { // the fixed-size buttons' texts fit
                for (QPushButton* b : {w.m_pCloseBrowserButton, w.m_pCancelButton, w.m_pStartButton}) {
                    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width() - 8) << qPrintable(b->text());
                }
            }
            w.reject();
        }
    }
    if (translated)
        QCoreApplication::removeTranslator(&german);
}
