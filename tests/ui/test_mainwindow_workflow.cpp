// The main window's workflow with the later windows faked: a photograph
// opened by message, drop or dialog loads, passes the HDR stage and shows in
// the post-processing stage; messages, drops, stages, recalculation and the
// buffers the views read.

#include "fifowatch.h"
#include "guardprogresssink.h"
#include "mainwindowfixture.h"
#include "tests/document/dngwriter.h"
#include "tests/photos.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/loader/imageloader.h"
#include "document/kernelrunner.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/mainwindow/resultsaveflow.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrcollapsible.h"
#include "ui/toolkit/hdrdockwidget.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/tools/hdrexifdockwidget.h"
#include "ui/views/hdrimagepreview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QTextEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QWindow>

#include <zlib.h>

#include <array>
#include <sstream>

namespace {

// A stage dock as the main window sees it: a real dock widget.
template <class Interface> class FakeStageDock : public HDRDockWidget, public Interface {
public:
    explicit FakeStageDock(QWidget* parent) : HDRDockWidget(QStringLiteral("stage"), parent, Qt::WindowFlags()) {}
    QDockWidget* Dock() override { return this; }
    void GetInfoText(QString& text) override { text = QStringLiteral("help"); }
};

class FakeSeriesDock : public FakeStageDock<IExposureSeriesDock> {
public:
    using FakeStageDock::FakeStageDock;
    void UpdateDisplay(CExposureSeries* series, bool) override { m_pShown = series; }
    void resetLabelHighlights() override {}
    void ScrollToCenter() override {}
    CExposureSeries* m_pShown = nullptr;
};

class FakeOperatorDock : public FakeStageDock<IHDROperatorDock> {
public:
    using FakeStageDock::FakeStageDock;
    QString GetKernelName() const override { return QString(); }
    void GetParameterValues(float values[10][256]) const override { values[0][0] = m_fFirst; }
    float m_fFirst = 0.0f;
    void UpdateHDRContrastLabel() override {}
};

class FakePresetTile : public IPresetTile {
public:
    QSize LabelSize() const override { return QSize(40, 30); }
    void ShowThumbnail(const CPostProcessingResult&) override { ++m_iThumbnails; }
    void SetCalculated(bool calculated) override { m_bCalculated = calculated; }
    void EnableModifiedButtons() override { ++m_iModified; }
    int m_iThumbnails = 0;
    int m_iModified = 0;
    bool m_bCalculated = false;
};

class FakePresetsDock : public FakeStageDock<IPresetsDock> {
public:
    using FakeStageDock::FakeStageDock;
    void StopPreviewTimer() override { ++m_iStops; }
    void StartPreviewTimer(int ms) override
    {
        ++m_iStarts;
        m_iLastStart = ms;
    }
    void CreateAllPreviews(bool reapply) override { m_vecCreateAll.push_back(reapply); }
    void resetCalculatedStates() override { ++m_iResets; }
    IPresetTile* GetSelectedPresetGroupBox() override { return m_pSelected; }
    void resetLabelHighlights() override {}
    int m_iStops = 0, m_iStarts = 0, m_iLastStart = 0, m_iResets = 0;
    std::vector<bool> m_vecCreateAll;
    IPresetTile* m_pSelected = nullptr;
};

class FakePostProcessingDock : public FakeStageDock<IPostProcessingDock> {
public:
    using FakeStageDock::FakeStageDock;
    void SetCurrentPostProcessing(CPostProcessing* chain) override { m_pChain = chain; }
    CPostProcessing* m_pChain = nullptr;
};

class FakeRawDevelopment : public IRawDevelopment {
public:
    bool IsShowAgainChecked() const override { return m_bShowAgain; }
    int Exec() override
    {
        ++m_iExecs;
        return 0;
    }
    int ExtraProgressCategories() const override { return 0; }
    int getImageTypeIndex() const override { return 3; }
    void rememberGroupboxStates() override { ++m_iRemember; }
    void disableAllGroupboxStates() override { ++m_iDisable; }
    void recoverGroupboxStates() override { ++m_iRecover; }
    bool m_bShowAgain = true;
    int m_iExecs = 0, m_iRemember = 0, m_iDisable = 0, m_iRecover = 0;
};

class FakeCounters : public IUsageCounters {
public:
    void HandleValue(const QString& key, int value) override { m_Values[key] += value; }
    QMap<QString, int> m_Values;
};

// A crop window that only counts its resets.
class FakeCropWindow : public IResultCropWindow {
public:
    SCropResult Show() override { return SCropResult(); }
    void Reset() override { ++m_iResets; }
    void DrawText(QPainter&, const SCropData&) const override {}
    int m_iResets = 0;
};

class WorkflowFactory : public IWindowFactory {
public:
    IResultCropWindow* CreateCropWindow(QWidget*) override { return &crop; }
    IOptionsWindow* CreateOptionsWindow(QWidget*) override { return nullptr; }
    IStyleColorDialog* CreateStyleSelectWindow(QWidget*) override { return nullptr; }
    IExposureSeriesDock* CreateExposureSeriesDock(QWidget* parent) override
    {
        return series = new FakeSeriesDock(parent);
    }
    IHDROperatorDock* CreateHDROperatorDock(QWidget* parent) override { return hdr = new FakeOperatorDock(parent); }
    IPresetsDock* CreatePresetsDock(QWidget* parent) override { return presets = new FakePresetsDock(parent); }
    IPostProcessingDock* CreatePostProcessingDock(QWidget* parent) override
    {
        return pp = new FakePostProcessingDock(parent);
    }
    IRawDevelopment* CreateRawDevelopment(QWidget*) override { return &raw; }
    IUsageCounters* CreateStatistic(QObject*) override { return &counters; }

    FakeSeriesDock* series = nullptr;
    FakeOperatorDock* hdr = nullptr;
    FakePresetsDock* presets = nullptr;
    FakePostProcessingDock* pp = nullptr;
    FakeRawDevelopment raw;
    FakeCounters counters;
    FakeCropWindow crop;
};

// The window with its drop handler in reach.
class DropWindow : public HDRMainWindow {
public:
    using HDRMainWindow::HDRMainWindow;
    using HDRMainWindow::dropEvent;
};

class WorkflowTest : public MainWindowUiTest {
protected:
    void SetUp() override
    {
        MainWindowUiTest::SetUp();
        HDRPresetTimerStopHelper::m_uiRefCnt = 0;
        ASSERT_TRUE(m_Dir.isValid());
        window = std::make_unique<DropWindow>(0, QString(), &factory);
    }
    void TearDown() override
    {
        window.reset();
        MainWindowUiTest::TearDown();
    }
    // A small photograph: a left-to-right grey ramp with a red square.
    QString photo(const QString& name, int w = 96, int h = 64)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, (x > 20 && x < 40 && y > 10 && y < 30) ? qRgb(220, 30, 30)
                                                                             : qRgb(x * 255 / w, x * 255 / w, 90));
        const QString path = m_Dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(image.save(path, name.section(QLatin1Char('.'), -1).toUpper().toLatin1().constData()))
            << path.toStdString();
        return path;
    }
    QString loadedFile() const
    {
        return window->m_pExposureSeries ? window->m_pExposureSeries->GetFileName(0) : QString();
    }
    int counter(const char* key) const { return factory.counters.m_Values.value(QLatin1String(key)); }

    WorkflowFactory factory;
    std::unique_ptr<DropWindow> window;
    QTemporaryDir m_Dir;
};

TEST_F(WorkflowTest, OpenedPhotographLandsInThePostProcessingStageWithARenderedResult)
{
    const QString path = photo(QStringLiteral("street.png"));
    window->InterpretReceivedMessage(path);

    ASSERT_NE(window->m_pExposureSeries, nullptr);
    ASSERT_EQ(window->m_pExposureSeries->m_vExposures.size(), 1);
    EXPECT_EQ(loadedFile(), QFileInfo(path).fileName());
    EXPECT_EQ(counter("m_iSingleImagesLoaded"), 1);
    EXPECT_EQ(counter("m_iImagesFromPlugin"), 0);
    // The post-processing stage: both docks shown, only presets highlighted.
    EXPECT_FALSE(window->IsHDRStage());
    EXPECT_TRUE(factory.series->isHidden());
    EXPECT_TRUE(factory.hdr->isHidden());
    EXPECT_FALSE(factory.presets->isHidden());
    EXPECT_FALSE(factory.pp->isHidden());
    EXPECT_TRUE(window->postProcessingAct->isChecked());
    EXPECT_TRUE(window->postProcessingAct->isEnabled());
    EXPECT_EQ(factory.presets->m_vecCreateAll, std::vector<bool>{true});
    EXPECT_EQ(factory.series->m_pShown, window->m_pExposureSeries);
    // No chain until a tile applies; the HDR result is on show meanwhile.
    EXPECT_EQ(window->m_pPostProcessing, nullptr);
    EXPECT_FALSE(window->m_PreviewPixmap.isNull());
    int w = -1, h = -1;
    EXPECT_EQ(window->GetActualPPBuffer(&w, &h), nullptr);
    EXPECT_EQ(w, 0);
    // The working copy: the series' working buffer and size.
    const QSize working(int(window->m_pExposureSeries->GetWorkingWidth()),
                        int(window->m_pExposureSeries->GetWorkingHeight()));
    ASSERT_FALSE(working.isEmpty());
    const unsigned short* hdr = window->GetActualHDRBuffer(&w, &h);
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr, window->m_pExposureSeries->GetWorkingBuffer());
    EXPECT_EQ(QSize(w, h), working);

    // The presets dock applies a tile: the chain runs on the working copy.
    CPostProcessing chain;
    FakePresetTile tile;
    window->m_PreviewPixmap = QPixmap();
    window->updatePostProcessing(&chain, &tile);
    EXPECT_EQ(window->m_pPostProcessing, &chain);
    EXPECT_EQ(factory.pp->m_pChain, &chain);
    EXPECT_TRUE(tile.m_bCalculated);
    EXPECT_EQ(chain.m_pAccordingExposureSeries, window->m_pExposureSeries);
    ASSERT_FALSE(window->m_PreviewPixmap.isNull());
    const unsigned short* result = window->GetActualResultBuffer(&w, &h);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(QSize(w, h), working);
    EXPECT_EQ(window->GetActualPPBuffer(&w, &h), result);
    // Nested scopes of the tile slot: the thumbnail timer stops once and
    // restarts once, 20 ms after the outer one.
    EXPECT_EQ(factory.presets->m_iStops, factory.presets->m_iStarts);
    EXPECT_EQ(factory.presets->m_iLastStart, 20);
    EXPECT_EQ(HDRPresetTimerStopHelper::m_uiRefCnt, 0u);

    // Another road's run (of another size) leaves the window's result.
    std::vector<unsigned short> other(10 * 10 * 3, 1000);
    CPostProcessingResult elsewhere;
    ASSERT_TRUE(elsewhere.Fill(other.data(), QSize(10, 10), QSize(10, 10)));
    EXPECT_EQ(window->GetActualResultBuffer(&w, &h), result);
    EXPECT_EQ(QSize(w, h), working);

    // Back in the HDR stage the chain result is no longer the image.
    window->editExposureLatitude();
    EXPECT_TRUE(window->IsHDRStage());
    EXPECT_EQ(window->m_pPostProcessing, nullptr);
    EXPECT_EQ(window->GetActualPPBuffer(&w, &h), nullptr);
    EXPECT_EQ(window->GetActualResultBuffer(&w, &h), hdr);
}

namespace {

// As the program's handler: the image library's messages are counted.
void DLL_CALLCONV countLibraryMessage(FREE_IMAGE_FORMAT, const char*) { NoteImageLibraryMessage(); }

} // namespace

// File > Open of a file the loader refuses (a PNG header declaring 60000 x
// 60000 pixels) after the save question was answered: the notice ("The file
// could not be loaded", the progress window waiting for "continue") was
// mapped beneath the main window, which then took no clicks. It stands
// above the window it belongs to: transient for the main window, modal,
// shown; so does the save question before it.
TEST_F(WorkflowTest, ARefusedFilesNoticeStandsAboveTheWindowItBelongsTo)
{
    uitest::CGuardProgressSink sink;
    window->show();
    window->InterpretReceivedMessage(photo(QStringLiteral("open.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    MP_UI_SetAskForSaveProjectMode(1);
    const auto noQuestion = qScopeGuard([] { MP_UI_SetAskForSaveProjectMode(0); });
    window->saveProjectAct->setEnabled(true);

    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    auto chunk = [&png](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        for (quint32 v : {quint32(data.size())})
            png += QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
        png += typed;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
        png += QByteArray(1, char(crc >> 24)) + char(crc >> 16) + char(crc >> 8) + char(crc);
    };
    chunk("IHDR", QByteArray("\x00\x00\xEA\x60\x00\x00\xEA\x60\x08\x02\x00\x00\x00", 13));
    chunk("IDAT", QByteArray("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
    chunk("IEND", QByteArray());
    const QString huge = m_Dir.filePath(QStringLiteral("huge60000.png"));
    QFile out(huge);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(png), png.size());
    out.close();
    window->m_OpenDialogHook = [&](bool) { return QStringList{huge}; };

    struct SSeen {
        bool shown = false;
        QWindow* above = nullptr; // the window it is transient for
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        QString text;
    } question, notice;
    auto seen = [](QWidget* prompt) {
        SSeen s;
        s.shown = prompt->isVisible();
        s.above = prompt->windowHandle() ? prompt->windowHandle()->transientParent() : nullptr;
        s.parent = prompt->parentWidget();
        s.modality = prompt->windowModality();
        return s;
    };
    _gui::SetModalHook([&](QWidget* prompt) {
        if (auto* progress = qobject_cast<HDRProgressWindow*>(prompt)) {
            // The window appears when its guard's delay is over.
            QElapsedTimer waited;
            waited.start();
            while (!progress->isVisible() && waited.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            notice = seen(progress);
            notice.text = progress->GetLog()->toPlainText();
            progress->GetContinueButton()->click();
            return 0;
        }
        if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
            question = seen(box);
            question.text = box->informativeText();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Nein"))
                    b->click();
            return 0;
        }
        return answerUnexpectedPrompt(prompt);
    });
    window->loadImage();
    _gui::SetModalHook(&answerUnexpectedPrompt);

    EXPECT_EQ(question.text, QStringLiteral("Projekt nicht gespeichert. Speichern?"));
    EXPECT_EQ(question.parent, window.get());
    EXPECT_EQ(window->m_pExposureSeries, nullptr) << "the work was given up by the answer";
    EXPECT_TRUE(notice.text.contains(QStringLiteral("huge60000.png: Datei konnte nicht geladen werden.")))
        << notice.text.toStdString();
    EXPECT_TRUE(notice.shown);
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(notice.above, window->windowHandle()) << "the notice stands above the main window";
    EXPECT_EQ(notice.modality, Qt::ApplicationModal);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->inherits("HDRProgressWindow") && w->isVisible()) << "no window waits for the user";
}

// A truncated JPEG opens grey below the break; the notice naming it used to
// go only into the progress window, which closes with the load, so nobody saw
// it. It stays in the preview's status bar until the next load, which clears
// it, and holds no window open.
TEST_F(WorkflowTest, ADamagedPhotographsNoticeStaysInTheStatusBarUntilTheNextLoad)
{
    uitest::CGuardProgressSink sink;
    FreeImage_SetOutputMessage(countLibraryMessage);
    const auto quiet = qScopeGuard([] { FreeImage_SetOutputMessage(nullptr); });
    const QString whole = photo(QStringLiteral("whole.jpg"), 320, 240);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QString cut = m_Dir.filePath(QStringLiteral("cut.jpg"));
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes.left(bytes.size() / 2)), bytes.size() / 2);
    out.close();

    QLabel* notice = window->m_pImagePreview->NoticeLabel();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isHidden());
    window->InterpretReceivedMessage(cut);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(loadedFile(), QStringLiteral("cut.jpg"));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->inherits("HDRProgressWindow") && w->isVisible()) << "no window waits for the user";
    QApplication::processEvents();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QString::fromUtf8("Datei beschädigt oder unvollständig: cut.jpg"));
    EXPECT_TRUE(notice->toolTip().contains(QStringLiteral("cut.jpg")));

    window->InterpretReceivedMessage(whole);
    EXPECT_EQ(loadedFile(), QStringLiteral("whole.jpg"));
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(notice->text().isEmpty());

    window->InterpretReceivedMessage(cut);
    EXPECT_FALSE(notice->isHidden());
    window->newProject(); // the start page
    EXPECT_TRUE(notice->isHidden());
}

// The line below the picture names the photograph and, from its metadata,
// the ISO speed and the camera; it showed only the size, the main window
// handing the preview no more of its master exposure than that it exists.
TEST_F(WorkflowTest, TheStatusBarNamesThePhotographItsIsoAndItsCamera)
{
    struct SCase {
        QString file;
        QString name;
        QString size;
        QString info;
    };
    const QString camera = m_Dir.filePath(QStringLiteral("rx100_walk.jpg"));
    ASSERT_TRUE(QFile::copy(testphotos::Photo(QStringLiteral("sony_dsc_rx100m4.jpg")), camera));
    // Small photographs are enlarged to 500 rows as they load.
    const SCase cases[] = {
        {camera, QStringLiteral("rx100_walk.jpg"), QString::fromUtf8(" - 889x500 Pixel (0.44 Abkürzung Megapixel)"),
         QStringLiteral(" - ISO 125 - DSC-RX100M4")},
        // Without metadata: the name and size alone.
        {photo(QStringLiteral("plain.png")), QStringLiteral("plain.png"),
         QString::fromUtf8(" - 750x500 Pixel (0.38 Abkürzung Megapixel)"), QString()},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        window->InterpretReceivedMessage(c.file);
        ASSERT_NE(window->m_pExposureSeries, nullptr);
        HDRImagePreview* preview = window->m_pImagePreview;
        emit preview->PreviewLabel()->moveSignal(QPoint(1, 1), qRgb(10, 20, 30));
        EXPECT_EQ(preview->NameLabel()->text().toStdString(), c.name.toStdString());
        EXPECT_EQ(preview->SizeLabel()->text().toStdString(), c.size.toStdString());
        EXPECT_EQ(preview->InfoLabel()->text().toStdString(), c.info.toStdString());
    }
}

namespace {

// The workflow's window with the real metadata window.
class ExifWorkflowFactory : public WorkflowFactory {
public:
    IExifDock* CreateExifDock(QWidget* parent) override
    {
        return exif = new HDRExifDockwidget(QStringLiteral("Exif-Informationen"), parent);
    }
    HDRExifDockwidget* exif = nullptr;
};

// The rows the metadata window shows, tag by tag ("Make" -> "Canon").
QMap<QString, QString> ShownRows(const HDRExifDockwidget& dock)
{
    QMap<QString, QString> rows;
    for (int k = 0; k < HDRExifDockwidget::kSections; ++k) {
        if (dock.m_apSections[k]->isHidden())
            continue;
        const QTextDocument* text = dock.m_apBrowsers[k]->document();
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
            // Tag names break between their words at zero-width spaces.
            const QString cell = block.text().remove(QChar(0x200B)).trimmed();
            const QTextBlock next = block.next();
            if (!cell.isEmpty() && next.isValid() && !rows.contains(cell))
                rows.insert(cell, next.text().remove(QChar(0x200B)).trimmed());
        }
    }
    return rows;
}

} // namespace

// A RAW photograph's camera data (make, model, ISO, exposure, lens, GPS)
// show in the metadata window and the status bar as a JPEG photograph's do:
// the RAW file's own, which its results carry. Both showed the embedded
// preview's, which a camera's DNG holds few or none of (a DNG without a
// preview showed nothing at all).
TEST_F(WorkflowTest, ARawPhotographsOwnCameraDataShowInTheMetadataWindowAndTheStatusBar)
{
    const QString jpeg = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    ExifWorkflowFactory exifFactory;
    DropWindow shown(0, QString(), &exifFactory);
    ASSERT_NE(exifFactory.exif, nullptr);
    const auto open = [&](const QString& file, QMap<QString, QString>& rows, QString& info) {
        shown.InterpretReceivedMessage(file);
        ASSERT_NE(shown.m_pExposureSeries, nullptr);
        ASSERT_EQ(shown.m_pExposureSeries->GetFileName(0), QFileInfo(file).fileName());
        rows = ShownRows(*exifFactory.exif);
        emit shown.m_pImagePreview->PreviewLabel()->moveSignal(QPoint(1, 1), qRgb(10, 20, 30));
        info = shown.m_pImagePreview->InfoLabel()->text();
    };
    QMap<QString, QString> camera;
    QString cameraInfo;
    open(jpeg, camera, cameraInfo);
    const char* const keys[] = {"Make",        "Model",      "ExposureTime", "FNumber",     "ISOSpeedRatings",
                                "FocalLength", "LensModel",  "DateTimeOriginal", "GPSLatitude", "GPSLongitude"};
    for (const char* key : keys)
        ASSERT_FALSE(camera.value(QLatin1String(key)).isEmpty()) << key << " not in the photograph's own window";
    ASSERT_TRUE(cameraInfo.contains(QStringLiteral("ISO "))) << cameraInfo.toStdString();

    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "DNG with a preview without metadata" : "DNG without a preview");
        const QString dng = m_Dir.filePath(preview ? QStringLiteral("camera.dng") : QStringLiteral("bare.dng"));
        QFile out(dng);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(CameraDng(jpeg, 1, preview));
        out.close();
        QMap<QString, QString> rows;
        QString info;
        open(dng, rows, info);
        for (const char* key : keys)
            EXPECT_EQ(rows.value(QLatin1String(key)).toStdString(), camera.value(QLatin1String(key)).toStdString())
                << key;
        EXPECT_EQ(info.toStdString(), cameraInfo.toStdString());
    }
}

TEST_F(WorkflowTest, ChoosingTheAppliedTileRecomputesOnlyOutsideRealTimeMode)
{
    window->InterpretReceivedMessage(photo(QStringLiteral("tile.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    CPostProcessing chain;
    FakePresetTile tile;
    window->updatePostProcessing(&chain, &tile);
    window->m_PreviewPixmap = QPixmap();
    window->updatePostProcessing(&chain, &tile);
    EXPECT_TRUE(window->m_PreviewPixmap.isNull()) << "real-time: the applied tile is not run again";
    COptions::getInstance()->m_bRealTimeMode = false;
    window->updatePostProcessing(&chain, &tile);
    EXPECT_FALSE(window->m_PreviewPixmap.isNull());
    EXPECT_FALSE(chain.m_bForceApply);
}

TEST_F(WorkflowTest, MessagesAreSplitIntoTheirPaths)
{
    const QString upper = photo(QStringLiteral("raw/IMG_1.PNG"));
    window->InterpretReceivedMessage(QStringLiteral("-rawdevelopment ") + upper);
    EXPECT_EQ(loadedFile(), QStringLiteral("IMG_1.PNG")) << "one load, case kept";
    EXPECT_EQ(counter("m_iSingleImagesLoaded"), 1);
    EXPECT_EQ(factory.raw.m_iExecs, 1) << "the RAW window opens first";
    EXPECT_EQ(factory.raw.m_iDisable, 0);
    EXPECT_EQ(MP_UI_GetRawDevOnLoadMode(), 0) << "the switch returns to its value";

    // Two paths and a blank: one request of two; the series keeps the first.
    const QString a = photo(QStringLiteral("a.jpg")), b = photo(QStringLiteral("b.jpg"));
    window->InterpretReceivedMessage(a + QLatin1Char(' ') + b);
    EXPECT_EQ(loadedFile(), QStringLiteral("a.jpg"));
    EXPECT_EQ(counter("m_iSingleImagesLoaded"), 1);
    EXPECT_EQ(factory.raw.m_iDisable, 1);

    // A folder named like an image: the existing file is one path.
    const QString nested = photo(QStringLiteral("c.jpg/x.jpg"));
    window->InterpretReceivedMessage(nested);
    EXPECT_EQ(loadedFile(), QStringLiteral("x.jpg"));
    EXPECT_EQ(counter("m_iSingleImagesLoaded"), 2);

    // The plug-in's hand-off formats are counted.
    window->InterpretReceivedMessage(photo(QStringLiteral("handoff.ppm")));
    EXPECT_EQ(loadedFile(), QStringLiteral("handoff.ppm"));
    EXPECT_EQ(counter("m_iImagesFromPlugin"), 1);

    // Backslashes become slashes.
    const QString slashed = photo(QStringLiteral("d.png"));
    QString backslashed = slashed;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    window->InterpretReceivedMessage(backslashed);
    EXPECT_EQ(loadedFile(), QStringLiteral("d.png"));

    // Nothing to load: the document stays.
    window->InterpretReceivedMessage(QStringLiteral("notes.txt"));
    EXPECT_EQ(loadedFile(), QStringLiteral("d.png"));
}

// The plug-in's message names a hand-off that is cut short (its export was
// killed, or it is still being written), a pipe, or nothing: no image opens
// from it and the window does not wait on it. A whole one opens.
TEST_F(WorkflowTest, HandOffMessagesOfCutPipedOrMissingFilesOpenNoImage)
{
    // The plug-in's 16-bit file of a 96 x 64 image.
    QByteArray whole = "P6\n96\n64\n65535\n";
    for (int i = 0; i < 96 * 64 * 3; ++i)
        whole.append(char(i & 0xFF)).append(char((i * 7) & 0xFF));
    auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(m_Dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    };
    window->InterpretReceivedMessage(write(QStringLiteral("Cut_Photo.ppm"), whole.left(whole.size() / 2)));
    EXPECT_EQ(window->m_pExposureSeries, nullptr);

    const QString pipe = m_Dir.filePath(QStringLiteral("Piped_Photo.ppm"));
    {
        CFifoWatch watch({pipe}, std::chrono::milliseconds(1500));
        ASSERT_TRUE(watch.Made());
        window->InterpretReceivedMessage(pipe);
        EXPECT_FALSE(watch.Hung());
        EXPECT_EQ(window->m_pExposureSeries, nullptr);
    }

    window->InterpretReceivedMessage(m_Dir.filePath(QStringLiteral("Missing_Photo.pfm")));
    EXPECT_EQ(window->m_pExposureSeries, nullptr);

    window->InterpretReceivedMessage(write(QStringLiteral("Whole_Photo.ppm"), whole));
    EXPECT_EQ(loadedFile(), QStringLiteral("Whole_Photo.ppm"));
}

TEST_F(WorkflowTest, AMessageArrivingWhileBusyWaitsForTheOperationToEnd)
{
    const QString path = photo(QStringLiteral("later.png"));
    MP_UI_SetIsCalculatingMode(1);
    window->InterpretReceivedMessage(path);
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    MP_UI_SetIsCalculatingMode(0);
    QElapsedTimer timer;
    timer.start();
    while (!window->m_pExposureSeries && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(loadedFile(), QStringLiteral("later.png"));
}

TEST_F(WorkflowTest, DropsLoadOneLocalFileOnly)
{
    const QString path = photo(QStringLiteral("dropped.png"));
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        window->dropEvent(&event);
    };
    QString shown;
    _gui::SetModalHook([&shown](QWidget* prompt) {
        if (auto* box = qobject_cast<QMessageBox*>(prompt))
            shown = box->text();
        return int(QDialog::Rejected);
    });
    drop({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    EXPECT_EQ(shown, QStringLiteral("Bitte nur eine Datei einladen."));
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    shown.clear();
    drop({QUrl(QStringLiteral("https://example.invalid/a.png"))});
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(counter("m_iSingleImagesLoaded"), 0) << "a remote address opens no dialog";
    drop({QUrl::fromLocalFile(path)});
    EXPECT_EQ(loadedFile(), QStringLiteral("dropped.png"));
    EXPECT_EQ(counter("m_iDragDropLoadImage"), 1);
}

// Files handed over together (several paths on the command line) take the
// road of a drop of the same files: several are refused with the warning,
// one is opened; while an operation runs they wait for its end.
TEST_F(WorkflowTest, FilesHandedOverTogetherAreOpenedAsADropOfThem)
{
    const QString first = photo(QStringLiteral("first.png"));
    const QString second = photo(QStringLiteral("second.png"));
    QStringList shown;
    _gui::SetModalHook([&shown](QWidget* prompt) {
        if (auto* box = qobject_cast<QMessageBox*>(prompt))
            shown << box->text();
        return int(QDialog::Rejected);
    });
    auto settle = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    MP_UI_SetIsCalculatingMode(1);
    window->OpenFilesTogether({first, second});
    settle(200);
    EXPECT_TRUE(shown.isEmpty()) << "nothing under a running operation";
    MP_UI_SetIsCalculatingMode(0);
    settle(300);
    EXPECT_EQ(shown, QStringList(QStringLiteral("Bitte nur eine Datei einladen.")));
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(counter("m_iSingleImagesLoaded"), 0);

    shown.clear();
    window->OpenFilesTogether({second});
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(loadedFile(), QStringLiteral("second.png"));
    EXPECT_EQ(counter("m_iDragDropLoadImage"), 1);
}

TEST_F(WorkflowTest, ProgressDelayFollowsTheWorkingSize)
{
    EXPECT_EQ(window->getProgressThreadDelay(), 0u);
    struct Case {
        unsigned w, h, delay;
    } cases[] = {{1000, 1000, 500}, {1001, 1000, 0}, {10, 10, 500}};
    for (const Case& c : cases) {
        auto* series = new CExposureSeries();
        series->m_uiPreviewWidth = c.w;
        series->m_uiPreviewHeight = c.h;
        series->m_uiWidth = c.w;
        series->m_uiHeight = c.h;
        window->m_pExposureSeries = series;
        EXPECT_EQ(window->getProgressThreadDelay(), c.delay) << c.w << " x " << c.h;
        delete series;
        window->m_pExposureSeries = nullptr;
    }
}

TEST_F(WorkflowTest, StagesSwitchTogether)
{
    window->updateDockWidgets(HDRMainWindow::eDW_PRESETS);
    EXPECT_FALSE(factory.presets->isHidden());
    EXPECT_FALSE(factory.pp->isHidden());
    EXPECT_TRUE(factory.series->isHidden());
    EXPECT_TRUE(window->postProcessingAct->isChecked());
    EXPECT_EQ(factory.presets->windowTitle(), QStringLiteral(">> stage <<"));
    EXPECT_EQ(factory.pp->windowTitle(), QStringLiteral("stage"));
    window->updateDockWidgets(HDRMainWindow::eDW_EXPOSURESERIES);
    EXPECT_TRUE(window->IsHDRStage());
    EXPECT_FALSE(window->postProcessingAct->isChecked());
    EXPECT_TRUE(factory.presets->isHidden());

    // Clicking the checked stage action keeps it checked and the stage shown.
    window->InterpretReceivedMessage(photo(QStringLiteral("stage.png")));
    ASSERT_TRUE(window->postProcessingAct->isChecked());
    window->postProcessingAct->trigger();
    EXPECT_TRUE(window->postProcessingAct->isChecked());
    EXPECT_FALSE(factory.presets->isHidden());
    EXPECT_EQ(factory.presets->m_vecCreateAll.size(), 1u);
}

TEST_F(WorkflowTest, WithoutLaterWindowsALoadStillShowsTheImage)
{
    window.reset();
    window = std::make_unique<DropWindow>(0, QString(), nullptr);
    window->InterpretReceivedMessage(photo(QStringLiteral("plain.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_FALSE(window->m_PreviewPixmap.isNull());
    EXPECT_FALSE(window->m_pImagePreview->isHidden());
    EXPECT_TRUE(window->newProject());
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    EXPECT_TRUE(window->m_PreviewPixmap.isNull());
}


TEST_F(WorkflowTest, ChainEditsRecomputeAndMarkThePresetUnlessTheAssistantMadeThem)
{
    window->InterpretReceivedMessage(photo(QStringLiteral("edit.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    CPostProcessing chain;
    FakePresetTile tile;
    factory.presets->m_pSelected = &tile;
    window->updatePostProcessing(&chain, &tile);
    ASSERT_EQ(window->m_pPostProcessing, &chain);

    struct Case {
        bool changed, assistant;
        int thumbnails, modified;
    } cases[] = {{true, false, 1, 1}, {true, true, 1, 0}, {false, false, 0, 0}};
    for (const Case& c : cases) {
        tile.m_iThumbnails = tile.m_iModified = 0;
        window->m_PreviewPixmap = QPixmap();
        chain.m_bChanged = c.changed;
        chain.m_bChangedByAssistant = c.assistant;
        window->updateCurrentPostProcessing();
        EXPECT_EQ(tile.m_iThumbnails, c.thumbnails) << c.changed << c.assistant;
        EXPECT_EQ(tile.m_iModified, c.modified) << c.changed << c.assistant;
        EXPECT_EQ(window->m_PreviewPixmap.isNull(), !c.changed);
        EXPECT_FALSE(chain.m_bChangedByAssistant);
        EXPECT_EQ(factory.pp->windowTitle(), QStringLiteral(">> stage <<"));
    }

    // Outside real-time mode an edit only enables the refresh button; the
    // refresh computes once, then the button is off again.
    COptions::getInstance()->m_bRealTimeMode = false;
    window->m_PreviewPixmap = QPixmap();
    chain.m_bChanged = true;
    window->updateCurrentPostProcessing();
    EXPECT_TRUE(window->m_PreviewPixmap.isNull());
    EXPECT_TRUE(window->m_pImagePreview->GetRefreshButtonEnabled());
    window->refreshClicked();
    EXPECT_FALSE(window->m_PreviewPixmap.isNull());
    EXPECT_FALSE(window->m_pImagePreview->GetRefreshButtonEnabled());
    EXPECT_FALSE(COptions::getInstance()->m_bRealTimeMode) << "the mode is restored";
    EXPECT_FALSE(chain.m_bForceApply);
}


TEST_F(WorkflowTest, OperatorEditsEnableRefreshOnlyOnARealChangeOutsideRealTimeMode)
{
    window->InterpretReceivedMessage(photo(QStringLiteral("operator.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    window->editExposureLatitude();
    ASSERT_TRUE(window->IsHDRStage());
    COptions::getInstance()->m_bRealTimeMode = false;
    window->m_pImagePreview->SetRefreshButtonEnabled(false);
    window->operatorUpdated();
    EXPECT_FALSE(window->m_pImagePreview->GetRefreshButtonEnabled()) << "nothing changed";
    EXPECT_FALSE(factory.hdr->isHidden());
    factory.hdr->m_fFirst = 0.25f;
    window->operatorUpdated();
    EXPECT_TRUE(window->m_pImagePreview->GetRefreshButtonEnabled());
    EXPECT_FLOAT_EQ(window->m_pExposureSeries->m_pfParameterValues[0][0], 0.25f);
    window->m_PreviewPixmap = QPixmap();
    window->refreshClicked();
    EXPECT_FALSE(window->m_PreviewPixmap.isNull()) << "refresh computes once";
    EXPECT_FALSE(window->m_pImagePreview->GetRefreshButtonEnabled());
    window->m_PreviewPixmap = QPixmap();
    window->refreshClicked();
    EXPECT_TRUE(window->m_PreviewPixmap.isNull()) << "a second press does nothing";
    // A null exposure only shows the stage.
    window->activateExposure(nullptr, false);
    EXPECT_TRUE(window->IsHDRStage());
}


TEST_F(WorkflowTest, ExposureTilesChangeTheResultOnlyWhenSomethingChanged)
{
    window->InterpretReceivedMessage(photo(QStringLiteral("tiles.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    window->editExposureLatitude();
    CExposure* exposure = window->m_pExposureSeries->m_vExposures.first();

    // The exposure value it already has: only the stage.
    window->updateDockWidgets(HDRMainWindow::eDW_PRESETS);
    window->m_PreviewPixmap = QPixmap();
    window->synExposureValueChanged(exposure, exposure->m_fExposureValue);
    EXPECT_TRUE(window->m_PreviewPixmap.isNull());
    EXPECT_TRUE(window->IsHDRStage());

    // A weight change outside real-time mode enables refresh only when it is one.
    COptions::getInstance()->m_bRealTimeMode = false;
    window->m_pImagePreview->SetRefreshButtonEnabled(false);
    window->globalWeightChanged(exposure, exposure->m_fGlobalWeight);
    EXPECT_FALSE(window->m_pImagePreview->GetRefreshButtonEnabled());
    window->globalWeightChanged(exposure, exposure->m_fGlobalWeight + 0.5f);
    EXPECT_TRUE(window->m_pImagePreview->GetRefreshButtonEnabled());
    COptions::getInstance()->m_bRealTimeMode = true;

    // The weight map clicked twice: the map, then the result again.
    window->displayExposureWeightmap(exposure);
    EXPECT_EQ(window->m_pDisplayedExposure, exposure);
    EXPECT_FALSE(window->m_bDisplayedAsColour);
    const QImage weightMap = window->m_PreviewPixmap.toImage();
    window->displayExposureWeightmap(exposure);
    EXPECT_EQ(window->m_pDisplayedExposure, nullptr);
    EXPECT_NE(window->m_PreviewPixmap.toImage(), weightMap);
    window->displayExposureColour(exposure);
    EXPECT_TRUE(window->m_bDisplayedAsColour);
    window->displayExposureColour(nullptr); // a null exposure only shows the stage
    EXPECT_EQ(window->m_pDisplayedExposure, exposure);
    EXPECT_TRUE(window->IsHDRStage());

    // The toolbar's histogram icon follows the document.
    EXPECT_FALSE(window->showHistogramAct->icon().isNull());
    EXPECT_EQ(window->showHistogramAct->icon().availableSizes().value(0), QSize(32, 28));
    window->newProject();
    EXPECT_FALSE(window->showHistogramAct->isEnabled());
}

TEST_F(WorkflowTest, BorderAndGeometryChangesInThePostProcessingStageApplyTheTileAgain)
{
    window->InterpretReceivedMessage(photo(QStringLiteral("limits.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    CPostProcessing chain;
    window->updatePostProcessing(&chain, nullptr);
    ASSERT_EQ(window->m_pPostProcessing, &chain);
    // A new style shows the applied chain again on the new background.
    window->m_PreviewPixmap = QPixmap();
    window->RefreshPresetsStage();
    EXPECT_FALSE(window->m_PreviewPixmap.isNull());
    EXPECT_EQ(window->m_pPostProcessing, &chain);
    factory.presets->m_vecCreateAll.clear();
    window->showLimitsClicked();
    EXPECT_EQ(window->m_pPostProcessing, nullptr);
    EXPECT_EQ(factory.presets->m_vecCreateAll, std::vector<bool>{true});
    window->geometryClicked();
    EXPECT_EQ(factory.presets->m_vecCreateAll, (std::vector<bool>{true, true}));
    // In the HDR stage nothing of the presets.
    window->editExposureLatitude();
    window->showLimitsClicked();
    window->geometryClicked();
    EXPECT_EQ(factory.presets->m_vecCreateAll.size(), 2u);
}

TEST_F(WorkflowTest, AChainRunAskedForInsideAnotherEngineOperationRunsOnceThatEnds)
{
    window->InterpretReceivedMessage(photo(QStringLiteral("busy.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    CPostProcessing chain;
    window->updatePostProcessing(&chain, nullptr);
    ASSERT_EQ(window->m_pPostProcessing, &chain);
    window->m_PreviewPixmap = QPixmap();
    {
        CEngineGuard running; // a paint during another operation's progress events
        chain.m_bChanged = true;
        window->updateCurrentPostProcessing();
        EXPECT_TRUE(window->m_PreviewPixmap.isNull()) << "the engine is not entered twice";
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->m_PreviewPixmap.isNull()) << "the run follows once the operation ended";
}

} // namespace

// The chain's run time reaches the statistics under the key of the longest
// post-processing calculation.
TEST_F(WorkflowTest, PostProcessingTimeCountsTheLongestCalculation)
{
    window->PostProcessingTime(1500);
    EXPECT_EQ(counter("m_iHighestPPCalcTime"), 1500);
    EXPECT_EQ(counter("m_iPostProcessingTime"), 0);
}

// The image view's orientation buttons turn the photograph itself: the
// series' size and pixels, the working image the chain starts from and the
// result that is saved. A crop rectangle of the old orientation goes.
TEST_F(WorkflowTest, OrientationButtonsTurnThePhotographAndResetTheCrop)
{
    const QString path = photo(QStringLiteral("wide.png"), 96, 64);
    window->InterpretReceivedMessage(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    CExposureSeries* series = window->m_pExposureSeries;
    const unsigned w = series->m_uiWidth, h = series->m_uiHeight;
    ASSERT_GT(w, h);
    const CExposure* e = series->m_vExposures.first();
    auto pixel = [&](unsigned x, unsigned y) {
        const unsigned short* p = e->m_pusBuffer + (size_t(y) * e->m_uiWidth + x) * 3;
        return std::array<unsigned short, 3>{p[0], p[1], p[2]};
    };
    // Samples on a grid that crosses the red square.
    std::vector<std::array<unsigned short, 3>> before;
    for (unsigned y = 0; y < h; y += 37)
        for (unsigned x = 0; x < w; x += 41)
            before.push_back(pixel(x, y));
    const auto topRight = pixel(w - 1, 0);
    const int resets = factory.crop.m_iResets;

    // Right: old (x, y) lands on (h - 1 - y, x), the sides swap.
    window->m_pImagePreview->updateRotateRight();
    EXPECT_EQ(series->m_uiWidth, h);
    EXPECT_EQ(series->m_uiHeight, w);
    ASSERT_EQ(e->m_uiWidth, h);
    size_t k = 0;
    for (unsigned y = 0; y < h; y += 37)
        for (unsigned x = 0; x < w; x += 41)
            EXPECT_EQ(pixel(h - 1 - y, x), before[k++]) << x << "," << y;
    EXPECT_EQ(factory.crop.m_iResets, resets + 1);
    int rw = 0, rh = 0;
    ASSERT_NE(window->GetActualHDRBuffer(&rw, &rh), nullptr);
    EXPECT_EQ(QSize(rw, rh), QSize(int(series->GetWorkingWidth()), int(series->GetWorkingHeight())));
    EXPECT_LT(rw, rh);

    // Left again, then mirror: the top-right corner comes to the top left.
    window->m_pImagePreview->updateRotateLeft();
    EXPECT_EQ(series->m_uiWidth, w);
    EXPECT_EQ(series->m_uiHeight, h);
    window->m_pImagePreview->updateMirror();
    EXPECT_EQ(pixel(0, 0), topRight);
    // Flip: what was at the bottom left (before the mirror: bottom right) is on top.
    const auto bottom = pixel(0, h - 1);
    window->m_pImagePreview->updateFlip();
    EXPECT_EQ(pixel(0, 0), bottom);
    EXPECT_EQ(factory.crop.m_iResets, resets + 4);
}
