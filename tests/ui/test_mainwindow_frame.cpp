// The main window's frame around the workflow: what the construction builds
// (docks, windows, toolbars, start page, counters), the stage switch with
// whatever stage docks exist, the docks' actions, "window.ini", closing, the
// remembered dialog folder, the links and the textures.

#include "mainwindowfixture.h"
#include "notafile.h"

#include "document/series/exposureseries.h"
#include "document/files/textureloader.h"
#include "engine/core/textures.h"
#include "platform/userpaths.h"
#include "document/postprocessing/postprocessingsession.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/postprocessingdockadapter.h"
#include "ui/mainwindow/windowstatecheck.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/toolkit/hdrdockwidget.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>

#include <sstream>

namespace {

// Pairs a real HDRDockWidget with the interface, so the window can place it like any dock; Dock()
// returns the widget itself.
template <class Interface> class FakeDock : public HDRDockWidget, public Interface {
public:
    explicit FakeDock(QWidget* parent, const QString& title = QStringLiteral("dock"))
        : HDRDockWidget(title, parent, Qt::WindowFlags())
    {
    }
    QDockWidget* Dock() override { return this; }
    // Gives a fixed help text, which the window can read like a real dock's text.
    void GetInfoText(QString& text) override { text = QStringLiteral("help"); }
};

class FakeSeries : public FakeDock<IExposureSeriesDock> {
public:
    using FakeDock::FakeDock;
    void UpdateDisplay(CExposureSeries*, bool) override {}
    void resetLabelHighlights() override {}
    void ScrollToCenter() override {}
};

class FakeOperators : public FakeDock<IHDROperatorDock> {
public:
    using FakeDock::FakeDock;
    QString GetKernelName() const override { return QString(); }
    void GetParameterValues(float[10][256]) const override {}
    // Counts how often the window asks for the contrast label to be refreshed.
    void UpdateHDRContrastLabel() override { ++m_iContrastLabels; }
    // Records whether signals were blocked while the window reset the values, which the stage test
    // checks after hideAllSubWindows.
    void ResetAllValues() override { m_bSignalsBlockedOnReset = signalsBlocked(); }
    int m_iContrastLabels = 0;
    bool m_bSignalsBlockedOnReset = false;
};

class FakePresets : public FakeDock<IPresetsDock> {
public:
    using FakeDock::FakeDock;
    void StopPreviewTimer() override {}
    void StartPreviewTimer(int) override {}
    void CreateAllPreviews(bool) override {}
    void resetCalculatedStates() override {}
    // No preset tile is ever selected.
    IPresetTile* GetSelectedPresetGroupBox() override { return nullptr; }
    void resetLabelHighlights() override {}
};

class FakePostProcessing : public FakeDock<IPostProcessingDock> {
public:
    using FakeDock::FakeDock;
    void SetCurrentPostProcessing(CPostProcessing*) override {}
    // Keeps the folder the window hands over, which the construction test compares with the user's
    // settings folder.
    void SetInitialUserPath(const QString& path) override { m_strPath = path; }
    // Counts reads and writes of the collapsible panels' state: construction reads once, an
    // accepted close writes once.
    void CollapsiblesFromSettings() override { ++m_iFrom; }
    void CollapsiblesToSettings() override { ++m_iTo; }
    QString m_strPath;
    int m_iFrom = 0, m_iTo = 0;
};

// A plain QDockWidget with a real closeClicked signal, so emitting it acts like the dock's own
// close button.
class FakeInfo : public QDockWidget, public IMainInfoDock {
    Q_OBJECT
signals:
    void closeClicked();

public:
    explicit FakeInfo(QWidget* parent) : QDockWidget(parent) {}
    QDockWidget* Dock() override { return this; }
    // The window passes its slot here; connecting it to closeClicked is what lets the test reach
    // the window by emitting the signal.
    void ConnectCloseClicked(QObject* receiver, std::function<void()> slot) override
    {
        connect(this, &FakeInfo::closeClicked, receiver, std::move(slot));
    }
    QString InfoHtml() const override { return m_strText; }
    // Uses setVisible, so the test can read the window's request through isHidden.
    void SetInfoDockVisible(bool visible) override { setVisible(visible); }
    void UpdateText(const QString& html) override { m_strText = html; }
    void EnableFixedSize(bool fixed) override { m_bFixed = fixed; }
    // Records whether the window marked this dock as the start screen.
    void SetIsTitleScreen(bool title) override { m_bTitle = title; }
    QString m_strText;
    bool m_bFixed = false, m_bTitle = false;
};

// A bare dock for the side interfaces whose only required member is Dock().
template <class Interface> class FakeSideDock : public QDockWidget, public Interface {
public:
    explicit FakeSideDock(QWidget* parent) : QDockWidget(parent) {}
    QDockWidget* Dock() override { return this; }
};

class FakeCompare : public FakeSideDock<ICompareDock> {
public:
    using FakeSideDock::FakeSideDock;
    // Records whether the default layout asked for the default size.
    void SetDefaultSizing(bool on) override { m_bDefaultSized = on; }
    bool m_bDefaultSized = false;
};

class FakeBatch : public IBatchWindow {
public:
    // Each run appends its mode, so the test sees both the number of runs and their order.
    void setWindowMode(int mode) override { m_vecModes.push_back(mode); }
    void setDragDropFolder(const QString& folder) override { m_strFolder = folder; }
    int Exec() override { return 0; }
    // Returns whatever the test put into m_lstFiles; Exec returns 0 regardless.
    QStringList SelectedFiles() const override { return m_lstFiles; }
    std::vector<int> m_vecModes;
    QString m_strFolder;
    QStringList m_lstFiles;
};

class FakeRaw : public IRawDevelopment {
public:
    bool IsShowAgainChecked() const override { return false; }
    // Returns the running count, so each run of the RAW development window is counted.
    int Exec() override { return ++m_iExecs; }
    int ExtraProgressCategories() const override { return 0; }
    int getImageTypeIndex() const override { return 0; }
    void rememberGroupboxStates() override {}
    void disableAllGroupboxStates() override {}
    void recoverGroupboxStates() override {}
    int m_iExecs = 0;
};

class Counters : public IUsageCounters {
public:
    // Sums values per key and logs every key. A key reported with 0 therefore shows in the log
    // while its sum stays 0, which is how the construction's reset is told apart from a user's.
    void HandleValue(const QString& key, int value) override
    {
        m_Values[key] += value;
        m_Log << key;
    }
    QMap<QString, int> m_Values;
    QStringList m_Log;
};

// Every window of the table, each one a plain stand-in; switches leave some out.
class FrameFactory : public IWindowFactory {
public:
    // The options window and the style dialog are not built in these tests.
    IOptionsWindow* CreateOptionsWindow(QWidget*) override { return nullptr; }
    IStyleColorDialog* CreateStyleSelectWindow(QWidget*) override { return nullptr; }
    IExposureSeriesDock* CreateExposureSeriesDock(QWidget* p) override
    {
        // The series dock is built only when both switches are on. The pointer is stored for the
        // test and also returned to the window.
        return stageDocks && seriesDock ? series = new FakeSeries(p) : nullptr;
    }
    IHDROperatorDock* CreateHDROperatorDock(QWidget* p) override
    {
        return stageDocks ? hdr = new FakeOperators(p) : nullptr;
    }
    IPresetsDock* CreatePresetsDock(QWidget* p) override { return stageDocks ? presets = new FakePresets(p) : nullptr; }
    IPostProcessingDock* CreatePostProcessingDock(QWidget* p) override
    {
        // With the switch on, the real adapter is built for the window, found by casting the
        // parent; pp then stays null.
        if (realPostProcessing)
            return CPostProcessingDockAdapter::Create(qobject_cast<HDRMainWindow*>(p));
        return pp = new FakePostProcessing(p, QStringLiteral("Expertenmodus"));
    }
    // The counters belong to the factory, not to the parent passed in.
    IUsageCounters* CreateStatistic(QObject*) override { return &counters; }
    IMainInfoDock* CreateInfoDock(QWidget* p, bool start) override
    {
        // The window asks for two info docks, and the flag decides which pointer is filled.
        return start ? infoStart = new FakeInfo(p) : info = new FakeInfo(p);
    }
    IExifDock* CreateExifDock(QWidget* p) override { return exif = new FakeSideDock<IExifDock>(p); }
    IHistogramDock* CreateHistogramDock(QWidget* p) override
    {
        return histogram = new FakeSideDock<IHistogramDock>(p);
    }
    ICompareDock* CreateCompareDock(QWidget* p) override { return compare = new FakeCompare(p); }
    HDRTimelineDockWidget* CreateTimelineDock(QWidget* p) override
    {
        // The timeline is a real widget, since the window takes this type directly rather than
        // through an interface.
        return timeline = new HDRTimelineDockWidget(QStringLiteral("Timeline Window"), p, Qt::WindowFlags());
    }
    // Each window is built only while windows is on; otherwise null, which greys its command.
    QDialog* CreateAboutWindow(QWidget* p) override { return windows ? about = new QDialog(p) : nullptr; }
    QDialog* CreateBenchmarkWindow(QWidget* p) override { return windows ? new QDialog(p) : nullptr; }
    QDialog* CreateStatisticWindow(QWidget* p) override { return windows ? new QDialog(p) : nullptr; }
    QDialog* CreatePanoramaView(QWidget* p) override { return windows ? new QDialog(p) : nullptr; }
    IBatchWindow* CreateBatchWindow(QWidget*) override { return windows ? &batch : nullptr; }
    IRawDevelopment* CreateRawDevelopment(QWidget*) override { return windows ? &raw : nullptr; }

    // The switches must be set before build(), since the window asks the factory only while it is
    // being built.
    bool stageDocks = true;
    bool seriesDock = true;
    bool realPostProcessing = false;
    bool windows = true;
    FakeBatch batch;
    FakeRaw raw;
    FakeSeries* series = nullptr;
    FakeOperators* hdr = nullptr;
    FakePresets* presets = nullptr;
    FakePostProcessing* pp = nullptr;
    FakeInfo* info = nullptr;
    FakeInfo* infoStart = nullptr;
    FakeSideDock<IExifDock>* exif = nullptr;
    FakeSideDock<IHistogramDock>* histogram = nullptr;
    FakeCompare* compare = nullptr;
    HDRTimelineDockWidget* timeline = nullptr;
    QDialog* about = nullptr;
    Counters counters;
};

// Makes the protected closeEvent and LoadAllTextures callable from the tests.
class ClosableWindow : public HDRMainWindow {
public:
    using HDRMainWindow::HDRMainWindow;
    using HDRMainWindow::closeEvent;
    using HDRMainWindow::LoadAllTextures;
};

class FrameTest : public MainWindowUiTest {
protected:
    void TearDown() override
    {
        // The window is destroyed first, so it is gone before the engine's textures and buffer are
        // reset and the fixture's own teardown runs.
        window.reset();
        MP_ResetTexturesAndBuffer();
        MainWindowUiTest::TearDown();
    }
    // Passing the factory makes every dock and window come from it, so the test can reach them
    // through its pointers.
    void build() { window = std::make_unique<ClosableWindow>(-1, QString(), &factory); }
    // Writes an 80x60 plain PNG into the temporary folder. EXPECT is used because an ASSERT may
    // only appear in a function returning void.
    QString photo()
    {
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(qRgb(120, 140, 90));
        const QString path = m_Dir.filePath(QStringLiteral("field.png"));
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // The toolbar's actions and groups (runs between separators).
    static std::pair<int, int> actionsAndGroups(QToolBar* bar)
    {
        int actions = 0, groups = 0;
        bool inGroup = false;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) {
                inGroup = false;
                continue;
            }
            ++actions;
            if (!inGroup)
                ++groups;
            inGroup = true;
        }
        return {actions, groups};
    }

    FrameFactory factory;
    std::unique_ptr<ClosableWindow> window;
    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(FrameTest, ConstructionBuildsEveryDockAndWindowUnderItsNameInTheStartState)
{
    build();
    const struct {
        QObject* object;
        const char* name;
    } table[] = {{factory.series, "m_pExposureSeriesDock"},
                 {factory.hdr, "m_pHDROperatorDock"},
                 {factory.exif, "m_pExifDock"},
                 {factory.histogram, "m_pHistogramDock"},
                 {factory.presets, "m_pPresetsDockWidget"},
                 {factory.pp, "m_pPostProcessingDockWidget"},
                 {factory.info, "m_pInfoDockWidget"},
                 {factory.infoStart, "m_pInfoDockWidgetStart"},
                 {factory.compare, "compare_window"},
                 {factory.timeline, "timeline_window"},
                 {factory.about, "about_window"},
                 {window->toolBar, "toolBar"},
                 {window->toolBarImage, "toolBarImage"}};
    // Every entry must exist, carry its name and be parented to the window. QMainWindow's
    // saveState and restoreState find docks and tool bars by objectName.
    for (const auto& row : table) {
        ASSERT_NE(row.object, nullptr) << row.name;
        EXPECT_EQ(row.object->objectName(), QLatin1String(row.name));
        EXPECT_EQ(row.object->parent(), window.get()) << row.name;
    }
    // The start state: only the start page is on show.
    for (QDockWidget* dock : {static_cast<QDockWidget*>(factory.series), static_cast<QDockWidget*>(factory.hdr),
                              static_cast<QDockWidget*>(factory.presets), static_cast<QDockWidget*>(factory.pp),
                              static_cast<QDockWidget*>(factory.exif), static_cast<QDockWidget*>(factory.histogram),
                              static_cast<QDockWidget*>(factory.info), static_cast<QDockWidget*>(factory.compare),
                              static_cast<QDockWidget*>(factory.timeline)})
        EXPECT_TRUE(dock->isHidden()) << dock->objectName().toStdString();
    // On the start page only the start info dock is showing, and it carries the title-screen mark.
    EXPECT_FALSE(factory.infoStart->isHidden());
    EXPECT_TRUE(factory.infoStart->m_bTitle);
    EXPECT_TRUE(window->m_pImagePreview->isHidden());
    EXPECT_TRUE(window->toolBarImage->isHidden());
    // The dock reads its panels from the user's folder.
    EXPECT_EQ(factory.pp->m_strPath, settings());
    // The collapsible panels were read once, during construction.
    EXPECT_EQ(factory.pp->m_iFrom, 1);
    // The start page in both info docks, with its three replacements.
    EXPECT_EQ(factory.info->m_strText, window->m_sStartText);
    EXPECT_EQ(factory.infoStart->m_strText, window->m_sStartText);
    // One program start; the construction's own layout is no user's reset.
    EXPECT_EQ(factory.counters.m_Values.value(QStringLiteral("m_iProgramStarted")), 1);
    // The construction's own default layout reports the key with 0, so the key appears in the log
    // while its sum stays 0.
    EXPECT_EQ(factory.counters.m_Values.value(QStringLiteral("m_iWindowsResetted")), 0);
    EXPECT_TRUE(factory.counters.m_Log.contains(QStringLiteral("m_iWindowsResetted")));
    // The filters.
    EXPECT_TRUE(window->m_sImageFilter.endsWith(QStringLiteral(";;others (*.koa *.iff *.lbm *.pict *.pct *.pic *.sgi)")));
    EXPECT_EQ(window->m_sSaveFilter, QStringLiteral("TIF 8-Bit (*.tif);;Jpeg 8-Bit (*.jpg);;TIFF 16-Bit (*.tiff);;"
                                                    "PNG 16-Bit (*.png);;Jpeg 16-Bit (*.jp2)"));
    // The project filter starts with ";;" so that it can be appended to another filter list.
    EXPECT_TRUE(window->m_sProjectFilter.startsWith(QStringLiteral(";;")));
    EXPECT_TRUE(window->m_sProjectFilter.endsWith(QStringLiteral("(*.lumivexProject)")));
}

TEST_F(FrameTest, ActionsStartInTheirTableStateAndTheFrameColourHasItsText)
{
    build();
    // Enabled at start.
    for (QAction* a : {window->newProjectAct, window->openProjectAct, window->loadImageAct,
                       window->exposureSeriesBrowseAct, window->panoramaViewAct, window->compareWindowAct,
                       window->exitAct, window->rawDevelopmentAct, window->restoreDefaultWindowStateAct,
                       window->propertiesAct, window->batchProcessingAct, window->homepageAct, window->updatePageAct,
                       window->helpAct, window->statisticAct, window->benchmarkAct, window->aboutAct})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Disabled until a document exists.
    for (QAction* a : {window->saveProjectAct, window->saveProjectAsAct, window->saveResultImageAct,
                       window->printResultImageAct, window->sendResultImageToVorlixAct,
                       window->sendResultImageToAct, window->setUndoAct, window->getUndoAct,
                       window->timelineWindowAct, window->postProcessingAct, window->showInfoAct,
                       window->showExifAct, window->showHistogramAct, window->showFullscreenAct,
                       window->showHistogramMenuAct, window->frameColorAct})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(window->saveResultImageAct->text(), QStringLiteral("Ergebnisbild speichern..."));
    EXPECT_EQ(window->postProcessingAct->text(), QStringLiteral("Tonemapping/Post-Processing"));
    // The construction's default layout toggled the frame colour off.
    EXPECT_FALSE(window->frameColorAct->isChecked());
    EXPECT_EQ(window->frameColorAct->text(), QStringLiteral("Rahmenfarbe: Graukarte"));
    window->frameColorAct->setEnabled(true);
    window->frameColorAct->toggle();
    EXPECT_EQ(window->frameColorAct->text(), QStringLiteral("Rahmenfarbe: Ambient"));
    // Menus in their order.
    QStringList titles;
    // The top-level menu titles must appear in this order.
    for (QAction* a : window->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Datei"), QStringLiteral("Bearbeiten"), QStringLiteral("Ansicht"),
                                   QStringLiteral("Extras"), QStringLiteral("Information")}));
    EXPECT_EQ(window->fileMenu->actions().first(), window->newProjectAct);
    EXPECT_EQ(window->fileMenu->actions().last(), window->exitAct);
    // Placed nowhere.
    for (QAction* a : {window->printResultImageAct, window->timelineWindowAct, window->statisticAct,
                       window->benchmarkAct, window->showFullscreenAct})
        EXPECT_TRUE(a->associatedObjects().isEmpty()) << a->text().toStdString();
}

TEST_F(FrameTest, ToolbarHasTheStartFillingThenTheDocumentFillingOnce)
{
    build();
    // The start filling has 4 actions in 3 groups; a photograph raises it to 12 in 8.
    EXPECT_EQ(actionsAndGroups(window->toolBar), std::make_pair(4, 3));
    window->InterpretReceivedMessage(photo());
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(actionsAndGroups(window->toolBar), std::make_pair(12, 8));
    // A second photograph leaves the counts unchanged, so the document filling is not appended
    // twice.
    window->InterpretReceivedMessage(photo());
    EXPECT_EQ(actionsAndGroups(window->toolBar), std::make_pair(12, 8));
    // A document enables the result actions and the frame colour.
    for (QAction* a : {window->saveResultImageAct, window->sendResultImageToAct, window->saveProjectAsAct,
                       window->frameColorAct, window->setUndoAct, window->showExifAct, window->showInfoAct})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // With family programs: the hand-off action and the combo box too.
    window->m_slVorlixDisplayNames = QStringList{QStringLiteral("Vorlix One")};
    window->setupToolBar(true);
    EXPECT_EQ(actionsAndGroups(window->toolBar), std::make_pair(14, 8)); // 13 actions + the combo box
    // The start page again.
    window->newProject();
    EXPECT_EQ(actionsAndGroups(window->toolBar), std::make_pair(4, 3));
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    EXPECT_FALSE(factory.infoStart->isHidden());
    EXPECT_FALSE(window->showInfoAct->isEnabled());
    EXPECT_FALSE(window->saveResultImageAct->isEnabled());
    EXPECT_TRUE(window->m_pImagePreview->isHidden());
    EXPECT_TRUE(factory.pp->isHidden());
    EXPECT_TRUE(factory.presets->isHidden());
    EXPECT_EQ(window->m_iChangeCounter, 0);
}

TEST_F(FrameTest, StageSwitchShowsHighlightsAndRaisesTheRightDocks)
{
    build();
    // The presets stage shows the presets and post-processing docks and marks the active one with
    // ">> " in its title.
    window->updateDockWidgets(HDRMainWindow::eDW_PRESETS);
    EXPECT_FALSE(factory.presets->isHidden());
    EXPECT_FALSE(factory.pp->isHidden());
    EXPECT_TRUE(factory.series->isHidden());
    EXPECT_TRUE(factory.presets->windowTitle().startsWith(QStringLiteral(">> ")));
    EXPECT_FALSE(factory.pp->windowTitle().startsWith(QStringLiteral(">> ")));
    EXPECT_TRUE(window->postProcessingAct->isChecked());

    // Switching to the exposure series stage hides the presets dock and removes its mark.
    window->updateDockWidgets(HDRMainWindow::eDW_EXPOSURESERIES);
    EXPECT_FALSE(factory.series->isHidden());
    EXPECT_FALSE(factory.hdr->isHidden());
    EXPECT_TRUE(factory.presets->isHidden());
    EXPECT_FALSE(factory.presets->windowTitle().startsWith(QStringLiteral(">> ")));
    EXPECT_FALSE(window->postProcessingAct->isChecked());
    EXPECT_TRUE(window->IsHDRStage());

    // A stage dock shown by other means switches the whole stage; hiding one changes nothing.
    window->show();
    // Showing a stage dock by itself switches the whole stage to that dock's stage.
    factory.pp->show(); // visibilityChanged(true) of the post-processing dock
    EXPECT_TRUE(factory.series->isHidden());
    EXPECT_FALSE(factory.presets->isHidden());
    EXPECT_TRUE(factory.pp->windowTitle().startsWith(QStringLiteral(">> ")));
    // Hiding one stage dock leaves the others as they are.
    factory.presets->hide();
    EXPECT_FALSE(factory.pp->isHidden());
    EXPECT_TRUE(factory.series->isHidden());
    window->hide();

    // Other values act like none.
    window->updateDockWidgets(7);
    EXPECT_TRUE(factory.pp->isHidden());
    EXPECT_TRUE(factory.series->isHidden());

    // Back to the start: the HDR dock's values are reset with its signals blocked.
    window->hideAllSubWindows();
    EXPECT_TRUE(factory.hdr->m_bSignalsBlockedOnReset);
}

TEST_F(FrameTest, WithOnlyThePostProcessingDockAPhotographStillReachesItsStage)
{
    // There are no stage docks apart from the real post-processing dock built through the adapter.
    factory.stageDocks = false;
    factory.realPostProcessing = true;
    build();
    ASSERT_NE(window->m_pPostProcessingDock, nullptr);
    QDockWidget* dock = window->m_pPostProcessingDock->Dock();
    EXPECT_EQ(dock->objectName(), QStringLiteral("m_pPostProcessingDockWidget"));
    EXPECT_TRUE(dock->isHidden());
    // The photograph still reaches the post-processing stage and shows the image preview.
    window->InterpretReceivedMessage(photo());
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_FALSE(dock->isHidden());
    EXPECT_FALSE(window->IsHDRStage());
    EXPECT_TRUE(window->postProcessingAct->isChecked());
    EXPECT_FALSE(window->m_pImagePreview->isHidden());
    // The dock's edit, through the window's session, reaches the window
    // (nothing to run without a chain).
    window->m_pSession->ChainEdited();
    EXPECT_TRUE(static_cast<HDRDockWidget*>(dock)->windowTitle().startsWith(QStringLiteral(">> ")));
    window->newProject();
    EXPECT_TRUE(dock->isHidden());
}

TEST_F(FrameTest, WithoutTheExposureDockTheOperatorDockTellsTheStage)
{
    // Without the series dock, the operator dock alone tells the window it is in the HDR stage.
    factory.seriesDock = false;
    build();
    window->InterpretReceivedMessage(photo());
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_FALSE(window->IsHDRStage());
    // Editing the exposure latitude shows the operator dock and switches to the HDR stage.
    window->editExposureLatitude();
    EXPECT_FALSE(factory.hdr->isHidden());
    EXPECT_TRUE(window->IsHDRStage());
    EXPECT_TRUE(factory.pp->isHidden());
    // The post-processing action takes the window out of the HDR stage.
    window->postProcessingAct->trigger();
    EXPECT_FALSE(window->IsHDRStage());
    EXPECT_FALSE(factory.pp->isHidden());
}

TEST_F(FrameTest, DockActionsFollowTheirDocksAndTheHistogramTwins)
{
    build();
    window->InterpretReceivedMessage(photo());
    window->show();
    // Showing the Exif dock adds one to its usage counter; the close notice clears the action's
    // check mark.
    window->showExifAct->trigger();
    EXPECT_FALSE(factory.exif->isHidden());
    EXPECT_EQ(factory.counters.m_Values.value(QStringLiteral("m_iExifViewed")), 1);
    window->exifDockClosed();
    EXPECT_FALSE(window->showExifAct->isChecked());

    // The menu action and the tool-bar action for the histogram mirror each other's check mark.
    window->showHistogramMenuAct->trigger();
    EXPECT_TRUE(window->showHistogramAct->isChecked());
    EXPECT_FALSE(factory.histogram->isHidden());
    window->showHistogramAct->trigger();
    EXPECT_FALSE(window->showHistogramMenuAct->isChecked());
    EXPECT_TRUE(factory.histogram->isHidden());
    // Called directly there is no sender action, so the slot changes nothing.
    window->showHistogramClicked(); // no action as sender: nothing
    window->showHistogramMenuAct->trigger();
    // Closing the dock clears both histogram actions together.
    window->histogramDockClosed();
    EXPECT_FALSE(window->showHistogramAct->isChecked());
    EXPECT_FALSE(window->showHistogramMenuAct->isChecked());

    // The docks' own close buttons reach the window through their signals.
    window->showInfoAct->setChecked(true);
    window->showInfoClicked();
    EXPECT_FALSE(factory.info->isHidden());
    // The dock's close signal reaches the window through the connection made by
    // ConnectCloseClicked.
    emit factory.info->closeClicked();
    EXPECT_FALSE(window->showInfoAct->isChecked());

    window->compareWindowAct->trigger();
    EXPECT_FALSE(factory.compare->isHidden());
    window->OnCompareWindowClosed();
    EXPECT_FALSE(window->compareWindowAct->isChecked());
    window->hide();
}

TEST_F(FrameTest, CloseDuringACalculationKeepsTheWindowAndWritesNothing)
{
    build();
    // settings() ends with a separator, so the file name is appended directly.
    const QString ini = settings() + QStringLiteral("window.ini");
    // While a calculation runs the close is refused, and neither window.ini nor the panel state is
    // written.
    MP_UI_SetIsCalculatingMode(1);
    QCloseEvent refused;
    window->closeEvent(&refused);
    MP_UI_SetIsCalculatingMode(0);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_EQ(factory.pp->m_iTo, 0);

    // These check marks are set so the accepted close has stored values to write.
    window->showExifAct->setChecked(true);
    window->showHistogramAct->setChecked(true);
    window->compareWindowAct->setChecked(true);
    QCloseEvent accepted;
    window->closeEvent(&accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_EQ(factory.pp->m_iTo, 1);
    ASSERT_TRUE(QFile::exists(ini));
    {
        QSettings stored(ini, QSettings::IniFormat);
        // Every one of these keys must be in the written file.
        for (const char* key : {"window/geometry", "window/state", "presetsdock/width", "presetsdock/height",
                                "infoact/checked", "infodock/width", "infodock/height", "exifact/checked",
                                "histogramact/checked", "framecoloract/checked", "imagepreview/additional/checked",
                                "comparewindowact/checked", "timelinewindowact/checked"})
            EXPECT_TRUE(stored.contains(QLatin1String(key))) << key;
        EXPECT_TRUE(stored.value(QStringLiteral("histogramact/checked")).toBool());
        // A width without its height is ignored on reading.
        stored.remove(QStringLiteral("presetsdock/height"));
        stored.setValue(QStringLiteral("presetsdock/width"), 3);
        stored.setValue(QStringLiteral("framecoloract/checked"), true);
    }
    // The next start reads the saved marks back; both histogram twins take the stored one.
    window.reset();
    build();
    // Both histogram twins take the one stored mark.
    EXPECT_TRUE(window->showExifAct->isChecked());
    EXPECT_TRUE(window->showHistogramAct->isChecked());
    EXPECT_TRUE(window->showHistogramMenuAct->isChecked());
    EXPECT_TRUE(window->compareWindowAct->isChecked());
    EXPECT_TRUE(window->frameColorAct->isChecked());
    EXPECT_EQ(window->frameColorAct->text(), QStringLiteral("Rahmenfarbe: Ambient"));
    // The lone width was ignored, so the presets dock does not get width 3.
    EXPECT_NE(factory.presets->width(), 3);
    // Nothing of the saved marks shows a dock before a document.
    EXPECT_TRUE(factory.exif->isHidden());
    EXPECT_TRUE(factory.compare->isHidden());
}

// A saved layout of window.ini that does not hold together (a crash or a
// full disk while it was written) leaves the default layout, as a missing
// file does: Qt's own reader follows a tool-bar line count of 0x7fffffff for
// minutes before the window appears. Layouts the window saved come back.
TEST_F(FrameTest, DamagedSavedLayoutIsRejectedAndTheDefaultLayoutStays)
{
    build();
    // The number of docks and tool bars is taken from the window, so the check can reject a state
    // naming more than exist.
    const int docks = int(window->findChildren<QDockWidget*>().size());
    const int toolBars = int(window->findChildren<QToolBar*>().size());
    auto holds = [&](const QByteArray& state) { return MainWindowStateHoldsTogether(state, 0, docks, toolBars); };
    // The check takes the state, the expected version and the two counts; the window's own default
    // state must pass.
    EXPECT_TRUE(holds(window->saveState(0)));

    // A layout of every kind of entry: the post-processing dock moved to the
    // left, two docks tabbed, one floating, a dock nested beside another, the
    // image tool bar on a line of its own at the bottom.
    window->addDockWidget(Qt::LeftDockWidgetArea, factory.pp);
    window->tabifyDockWidget(factory.hdr, factory.series);
    window->splitDockWidget(factory.presets, factory.info, Qt::Horizontal);
    factory.histogram->setFloating(true);
    window->addToolBar(Qt::BottomToolBarArea, window->toolBarImage);
    const QByteArray good = window->saveState(0);
    ASSERT_TRUE(holds(good));
    // A state saved under version 0 is rejected when version 1 is expected.
    EXPECT_FALSE(MainWindowStateHoldsTogether(good, 1, docks, toolBars)); // another version

    // Where the numbers are: the sections as Qt writes them (the version
    // marker and the version, then the dock areas and the tool-bar lines,
    // each opened by a marker byte; names as QDataStream strings).
    auto nameAt = [&good](const QString& name) {
        QByteArray stored;
        QDataStream out(&stored, QIODevice::WriteOnly);
        out << name;
        return qsizetype(good.indexOf(stored));
    };
    // The earlier of the two tool-bar names is taken, whichever tool bar Qt wrote first.
    const qsizetype firstToolBar = std::min(nameAt(QStringLiteral("toolBar")), nameAt(QStringLiteral("toolBarImage")));
    const qsizetype seriesName = nameAt(QStringLiteral("m_pExposureSeriesDock"));
    ASSERT_GT(firstToolBar, 0);
    ASSERT_GT(seriesName, 0);
    // The marker and the version take four bytes each, so the dock-area marker sits at byte 8 and
    // its count starts at byte 9.
    ASSERT_EQ(quint8(good[8]), 0xFD); // the dock areas' marker
    // The tool-bar marker sits 13 bytes before the first tool-bar name. Its line count follows it
    // at -12, and the count of tool bars on the line sits right before the name at -4.
    ASSERT_EQ(quint8(good[firstToolBar - 13]), 0xFC); // the tool bars' marker
    // Writes value big-endian, as QDataStream does by default: 0x7FFFFFFF becomes the bytes 7F FF
    // FF FF starting at the given offset.
    auto with = [&good](qsizetype at, quint32 value) {
        QByteArray s = good;
        for (int i = 0; i < 4; ++i)
            s[at + i] = char(value >> (24 - 8 * i));
        return s;
    };
    // A valid eight-byte header followed by random bytes up to 205 in all. The fixed seed 49 makes
    // the bytes the same on every run.
    QByteArray randomAfterHeader = good.left(8);
    QRandomGenerator random(49);
    while (randomAfterHeader.size() < 205)
        randomAfterHeader.append(char(random.bounded(256)));
    struct Case {
        const char* what;
        QByteArray state;
    };
    // Each case damages one count, length or marker, or cuts or pads the state; every one must
    // fail the check.
    const Case damaged[] = {
        {"tool-bar line count 0x7fffffff", with(firstToolBar - 12, 0x7FFFFFFF)},
        {"tool bars of a line 0x7fffffff", with(firstToolBar - 4, 0x7FFFFFFF)},
        {"tool-bar name length 0x7fffffff", with(firstToolBar, 0x7FFFFFFF)},
        {"dock name length 0x7fffffff", with(seriesName, 0x7FFFFFFF)},
        {"dock area count 0x7fffffff", with(9, 0x7FFFFFFF)},
        {"dock area count 5", with(9, 5)},
        {"version marker", with(0, 0xFE)},
        {"cut in the tool bars", good.left(firstToolBar + 6)},
        {"cut in the docks", good.left(seriesName + 3)},
        {"header only", good.left(8)},
        {"a byte more", good + char(0xFC)},
        {"random bytes after a valid header", randomAfterHeader},
        {"too long", good + QByteArray(kMaxSavedWindowStateBytes, '\0')},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(holds(c.state));
    }
    // Seeds 0 to 199 give 1 to 200 random bytes after the header, each reproducible from its seed.
    for (int seed = 0; seed < 200; ++seed) { // random bytes of every length after the header
        QByteArray state = good.left(8);
        QRandomGenerator bytes{quint32(seed)};
        for (int n = 1 + seed; n > 0; --n)
            state.append(char(bytes.bounded(256)));
        EXPECT_FALSE(holds(state)) << "seed " << seed;
    }

    // Through window.ini: the damaged layout leaves the default one, a sound
    // one comes back.
    auto startWith = [&](const QByteArray& state) {
        window.reset();
        {
            QSettings ini(settings() + QStringLiteral("window.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("window/state"), state);
        }
        build();
    };
    const std::string rejected = "window.ini: the saved window layout does not hold together";
    // The damaged state leaves the default places: the post-processing dock on the right and the
    // image tool bar at the top.
    startWith(with(firstToolBar - 12, 0x7FFFFFFF));
    EXPECT_NE(m_Log.str().find(rejected), std::string::npos); // not handed to Qt
    EXPECT_EQ(window->dockWidgetArea(factory.pp), Qt::RightDockWidgetArea);
    EXPECT_EQ(window->toolBarArea(window->toolBarImage), Qt::TopToolBarArea);
    // The log is cleared so the next check sees only the second start.
    m_Log.str(std::string());
    // A state the window saved itself comes back with every placement, including the floating
    // histogram.
    startWith(good);
    EXPECT_EQ(m_Log.str().find(rejected), std::string::npos);
    EXPECT_EQ(window->dockWidgetArea(factory.pp), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->toolBarArea(window->toolBarImage), Qt::BottomToolBarArea);
    EXPECT_TRUE(factory.histogram->isFloating());
}

TEST_F(FrameTest, DefaultLayoutPlacesTheDocksAndCountsOnlyAUsersReset)
{
    build();
    // The user's reset adds one to the counter, unlike the construction's own layout.
    window->restoreDefaultWindowStateAct->trigger();
    EXPECT_EQ(factory.counters.m_Values.value(QStringLiteral("m_iWindowsResetted")), 1);
    EXPECT_EQ(window->dockWidgetArea(factory.hdr), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(factory.series), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(factory.presets), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(factory.pp), Qt::RightDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(factory.info), Qt::BottomDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(factory.infoStart), Qt::TopDockWidgetArea);
    EXPECT_EQ(window->toolBarArea(window->toolBar), Qt::TopToolBarArea);
    EXPECT_EQ(window->toolBarArea(window->toolBarImage), Qt::TopToolBarArea);
    EXPECT_TRUE(factory.exif->isFloating());
    EXPECT_TRUE(factory.compare->isFloating());
    EXPECT_TRUE(factory.compare->m_bDefaultSized);
    // The compare dock floats 40 pixels right of and 120 pixels below the window's position.
    EXPECT_EQ(factory.compare->pos(), window->pos() + QPoint(40, 120));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The width is 80% of the screen, truncated: 1920 gives 1536.
    EXPECT_EQ(window->width(), int(float(screen.width()) * 0.8f));
}

// window.ini and lastsaveformat.ini that are no file (a named pipe, a
// folder, a link to a pipe) read as missing: the layout stays, no folder is
// remembered, nothing waits for a writer.
TEST_F(FrameTest, StateFilesThatAreNoFileReadAsMissing)
{
    build();
    // The settings folder must exist before an object can be placed in it.
    lumivex::platform::ensureFolder(settings());
    for (const char* name : {"window.ini", "lastsaveformat.ini"}) {
        const QString path = settings() + QLatin1String(name);
        // Each kind of object is placed at the path. The window reads its layout and the
        // remembered folder, which must come back empty, then the path is cleared for the next
        // kind.
        for (const ENotAFile kind : NotAFileKinds()) {
            SCOPED_TRACE(testing::Message() << name << ", " << NotAFileName(kind));
            ASSERT_TRUE(PlaceNotAFile(path, kind));
            EXPECT_TRUE(ReadsInChild([&] {
                window->persistentWindowState(false);
                return window->pathfromFolderSettings(QStringLiteral("lastDialogPath")).isEmpty();
            }));
            RemoveNotAFile(path);
        }
    }
}

TEST_F(FrameTest, RememberedFolderHelpAndLinks)
{
    build();
    const struct {
        const char* path;
        bool folderOnly;
        const char* stored;
    } cases[] = {{"C:\\Bilder\\Urlaub\\a.jpg", true, "C:/Bilder/Urlaub"},
                 {"C:\\Bilder\\Urlaub\\a.jpg", false, "C:/Bilder/Urlaub/a.jpg"},
                 {"/home/anna/b.tif", true, "/home/anna"},
                 {"noslash.jpg", true, ""}};
    // Nothing is remembered before the first store.
    EXPECT_EQ(window->pathfromFolderSettings(QStringLiteral("lastDialogPath")), QString());
    for (const auto& c : cases) {
        window->pathToFolderSettings(QLatin1String(c.path), QStringLiteral("lastDialogPath"), c.folderOnly);
        EXPECT_EQ(window->pathfromFolderSettings(QStringLiteral("lastDialogPath")), QLatin1String(c.stored)) << c.path;
    }
    // The open dialog starts there and remembers the chosen file's folder.
    const QString pictures = QDir::homePath() + QStringLiteral("/pictures"), options = QDir::homePath() + QStringLiteral("/options");
    ASSERT_TRUE(QDir().mkpath(pictures) && QDir().mkpath(options));
    window->pathToFolderSettings(pictures + QStringLiteral("/x.jpg"), QStringLiteral("lastDialogPath"), true);
    // An empty argument starts in the remembered folder; an existing folder passed in is used as
    // it is.
    EXPECT_EQ(window->DialogStartFolder(QString()), pictures);
    EXPECT_EQ(window->DialogStartFolder(options), options);
    const QString chosen = photo();
    // The hook stands in for the file dialog and returns the chosen file; loading it stores that
    // file's folder.
    window->m_OpenDialogHook = [&](bool) { return QStringList{chosen}; };
    window->loadImage();
    EXPECT_EQ(window->pathfromFolderSettings(QStringLiteral("lastDialogPath")), QFileInfo(chosen).absolutePath());

    // The help file name takes the locale from the options.
    COptions::getInstance()->m_strLocale = QStringLiteral("fr_FR");
    EXPECT_EQ(window->HelpPath(), lumivex::ApplicationFolder() + QStringLiteral("/help/lumivexhelp3_fr_FR.pdf"));

}

// The open dialog opens in a folder that exists, so nothing is typed into
// its name field.
TEST_F(FrameTest, OpenDialogStartsInAFolderThatExists)
{
    build();
    // No pictures folder, a remembered folder deleted since, a remembered
    // path of another system: the nearest folder that is there, else home.
    ASSERT_FALSE(QFileInfo::exists(QDir::homePath() + QStringLiteral("/Pictures")));
    // With nothing remembered and no Pictures folder, the dialog starts at home.
    EXPECT_EQ(window->DialogStartFolder(QString()), QDir::homePath());
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/Bilder/2026")));
    // Only part of the remembered path exists, so the search climbs to the nearest existing
    // parent.
    window->pathToFolderSettings(QDir::homePath() + QStringLiteral("/Bilder/2026/Urlaub/a.jpg"),
                                 QStringLiteral("lastDialogPath"), true);
    EXPECT_EQ(window->DialogStartFolder(QString()), QDir::homePath() + QStringLiteral("/Bilder/2026"));
    // Only the root exists of this path, so the root is chosen.
    EXPECT_EQ(window->DialogStartFolder(QStringLiteral("/no/such/folder")), QStringLiteral("/"));
    // A drive path is not absolute on this system, so the dialog falls back to home.
    EXPECT_EQ(window->DialogStartFolder(QStringLiteral("C:/Bilder")), QDir::homePath());
}

// The project dialogs start where the open dialogs do: a photograph opened
// from the command line leaves nothing remembered, and the save dialog must
// not start at the file system's root with the project's name.
TEST_F(FrameTest, ProjectDialogsStartInAFolderThatExists)
{
    build();
    // The project dialog starts where the open dialog would: at home before anything is
    // remembered, then in the remembered folder.
    EXPECT_EQ(window->ProjectDialogStart(), QDir::homePath());
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/Bilder")));
    window->pathToFolderSettings(QDir::homePath() + QStringLiteral("/Bilder/a.jpg"), QStringLiteral("lastDialogPath"), true);
    EXPECT_EQ(window->ProjectDialogStart(), QDir::homePath() + QStringLiteral("/Bilder"));
}

TEST_F(FrameTest, BatchWindowRunsInBothModesAndCommandsWithoutTheirWindowAreGreyed)
{
    build();
    const QString chosen = photo();
    // The browse window returns the photograph, so browsing mode 1 opens it as a document and adds
    // one to its counter.
    factory.batch.m_lstFiles = QStringList{chosen};
    window->exposureSeriesBrowseAct->trigger();
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(factory.batch.m_vecModes, std::vector<int>{1});
    EXPECT_EQ(factory.counters.m_Values.value(QStringLiteral("m_iImageBrowserOpened")), 1);
    // Batch mode: the RAW development window first; nothing chosen leaves the start page.
    factory.batch.m_lstFiles.clear();
    // Batch mode 0 runs the RAW development window first; an empty choice drops the document and
    // returns to the start page.
    window->batchProcessingAct->trigger();
    EXPECT_EQ(factory.batch.m_vecModes, (std::vector<int>{1, 0}));
    EXPECT_EQ(factory.raw.m_iExecs, 1);
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(window->m_pImagePreview->isHidden(), true);

    // A build without these windows: their commands are greyed, and a call
    // keeps the document in use.
    window.reset();
    // With no windows built, their commands are greyed; the compare dock still comes from the
    // factory, so its command stays enabled.
    factory.windows = false;
    build();
    for (QAction* a : {window->exposureSeriesBrowseAct, window->batchProcessingAct, window->rawDevelopmentAct,
                       window->aboutAct, window->statisticAct, window->benchmarkAct, window->panoramaViewAct})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(window->compareWindowAct->isEnabled());
    window->InterpretReceivedMessage(photo());
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    // Direct calls with no window to run keep the loaded document.
    window->exposureSeriesBrowse();
    window->batchProcessing();
    EXPECT_NE(window->m_pExposureSeries, nullptr);
}

TEST_F(FrameTest, TexturesFillOnlyNeededSlotsFromWholeFiles)
{
    build();
    QTemporaryDir app;
    ASSERT_TRUE(QDir(app.path()).mkpath(QStringLiteral("textures")));
    // Byte i holds i * 7 truncated to a byte, so a loaded slot can be checked at a known offset.
    auto write = [&](const char* name, qint64 bytes) {
        QFile f(app.filePath(QStringLiteral("textures/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(bytes, '\0');
        for (qint64 i = 0; i < bytes; ++i)
            data[i] = char(i * 7);
        f.write(data);
    };
    // The first file has exactly its width by height by six bytes; the second is 100 bytes longer,
    // the third too short, and the fourth is not marked as needed.
    write("2d_structure.dat", 993LL * 993 * 6);
    write("2d_cubes.dat", 512LL * 512 * 6 + 100); // longer: its first w x h x 6 bytes
    write("2d_Fabric01.dat", 1000);              // short: the slot stays empty
    write("2d_bubble1.dat", 128LL * 128 * 6);    // nothing marks the bubbles
    lumivex::SetApplicationFolder(app.path());
    // The reset clears earlier loads and marks; slots 4 and 32 are then marked as needed.
    MP_ResetTexturesAndBuffer();
    MP_UI_SetTextureNeeded(4, 1);
    MP_UI_SetTextureNeeded(32, 1);
    m_Log.str(std::string());
    window->LoadAllTextures();
    // Only the two whole files are loaded: (993 × 993 × 6 + 512 × 512 × 6) bytes = 7,489,158
    // bytes, which divided by 1,048,576 gives about 7.14222 MB.
    EXPECT_NE(m_Log.str().find("Texture Memory: 7.14222 MB"), std::string::npos) << m_Log.str();
    EXPECT_EQ(MP_UI_GetTextureSizeX(2), 993);
    EXPECT_EQ(MP_UI_GetTextureSizeY(3), 512);
    ASSERT_NE(MP_UI_GetTexturePointer(3), nullptr);
    // Byte 5 of the slot equals 5 × 7 = 35, so the data is read from the start of the longer file.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(MP_UI_GetTexturePointer(3))[5], (unsigned char)(5 * 7));
    EXPECT_EQ(MP_UI_GetTexturePointer(4), nullptr);
    EXPECT_EQ(MP_UI_GetTexturePointer(32), nullptr);
    EXPECT_EQ(MP_UI_GetTexturePointer(40), nullptr);
    // The bubble's slot stays empty and unmarked, since nothing marks it as needed.
    EXPECT_EQ(MP_UI_GetTextureNeeded(40), 0);
    EXPECT_NE(m_Log.str().find("2d_Fabric01.dat"), std::string::npos);
}

namespace {

// One generated texture file, read back.
struct STexture {
    int w = 0, h = 0;
    std::vector<uint16_t> rgb;
    // Samples are stored row by row with three channels each. The index is computed in size_t, so
    // large textures do not overflow int.
    uint16_t at(int x, int y, int c) const { return rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)]; }
    // Sums every third sample starting at channel c and divides by the pixel count.
    double mean(int c) const
    {
        double sum = 0.0;
        for (size_t i = size_t(c); i < rgb.size(); i += 3)
            sum += rgb[i];
        return sum / double(size_t(w) * size_t(h));
    }
    // The largest mean step between two neighbouring columns inside the
    // picture, and the mean step across the wrap (last column to the first).
    std::pair<double, double> columnSteps(int c) const
    {
        double largest = 0.0, wrap = 0.0;
        for (int x = 0; x < w; ++x) {
            double step = 0.0;
            for (int y = 0; y < h; ++y)
                step += std::abs(int(at((x + 1) % w, y, c)) - int(at(x, y, c)));
            step /= h;
            if (x + 1 < w)
                largest = std::max(largest, step);
            else
                wrap = step;
        }
        return {largest, wrap};
    }
    // The same as columnSteps, with rows: the step from the last row back to the first is the
    // wrap.
    std::pair<double, double> rowSteps(int c) const
    {
        double largest = 0.0, wrap = 0.0;
        for (int y = 0; y < h; ++y) {
            double step = 0.0;
            for (int x = 0; x < w; ++x)
                step += std::abs(int(at(x, (y + 1) % h, c)) - int(at(x, y, c)));
            step /= w;
            if (y + 1 < h)
                largest = std::max(largest, step);
            else
                wrap = step;
        }
        return {largest, wrap};
    }
};

// Returns an empty texture with w = 0 when the file is missing or is not exactly w × h × 6 bytes;
// callers detect either case by checking w.
STexture readTexture(const QString& name, int w, int h)
{
    STexture t;
    QFile f(QStringLiteral(LUMIVEX_APP_DIR "/textures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QByteArray data = f.readAll();
    if (data.size() != qint64(w) * h * 6)
        return t;
    t.w = w;
    t.h = h;
    t.rgb.resize(size_t(w) * size_t(h) * 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    for (size_t i = 0; i < t.rgb.size(); ++i)
        t.rgb[i] = uint16_t(bytes[i * 2] | (bytes[i * 2 + 1] << 8)); // little-endian
    return t;
}

} // namespace

TEST(GeneratedTextures, EveryFileHasItsSizeAndTheTiledOnesWrapSeamlessly)
{
    qint64 total = 0;
    for (const auto& file : TextureLoader::Table()) {
        STexture t = readTexture(file.name, file.width, file.height);
        // A missing file or one of the wrong length leaves w at 0, so it fails here.
        ASSERT_EQ(t.w, file.width) << file.name.toStdString() << ": missing or of the wrong length";
        // The expected byte count of every file in the table is summed and compared with the fixed
        // total at the end.
        total += qint64(file.width) * file.height * 6;
        // Slots from 40 up hold bubbles and are skipped; nothing is checked for their wrap.
        if (file.slot >= 40)
            continue; // bubbles are single pictures
        // The step across the wrap is no larger than the steps inside.
        for (int c = 0; c < 3; ++c) {
            // Slot 3 holds the cubes, which are not tiled, so no channel is checked.
            if (file.slot == 3)
                break; // the cubes are separate pictures in bands
            const auto columns = t.columnSteps(c), rows = t.rowSteps(c);
            // The wrap step may be at most 1.25 times the largest inner step plus 16; a largest
            // step of 100 allows a wrap of up to 141.
            EXPECT_LE(columns.second, columns.first * 1.25 + 16.0) << file.name.toStdString() << " channel " << c;
            EXPECT_LE(rows.second, rows.first * 1.25 + 16.0) << file.name.toStdString() << " channel " << c;
        }
    }
    EXPECT_EQ(total, 80430726);
}

TEST(GeneratedTextures, CubesShadeTheirSquaresAndChannelMeansMatchTheirUse)
{
    const STexture cubes = readTexture(QStringLiteral("2d_cubes.dat"), 512, 512);
    ASSERT_EQ(cubes.w, 512);
    double faceSum = 0.0;
    int faceCount = 0;
    // Eight bands of 64 rows, with a square of side 4s + 2 at each band's left edge: band 1 has 6
    // × 6 at rows 0 to 5, and band 8 has 34 × 34 at rows 448 to 481.
    for (int s = 1; s <= 8; ++s) {
        const int top = 64 * (s - 1), size = 4 * s + 2;
        int inside = 0, outside = 0;
        for (int y = top; y < top + 64; ++y) {
            for (int x = 0; x < 512; ++x) {
                const bool square = y < top + size && x < size;
                const uint16_t r = cubes.at(x, y, 0);
                // Any lit red sample must lie inside its band's square and be grey, with all three
                // channels equal.
                if (r != 0) {
                    EXPECT_TRUE(square) << "band " << s << " at " << x << "," << y;
                    EXPECT_EQ(r, cubes.at(x, y, 1)); // grey: the colour is kept
                    EXPECT_EQ(r, cubes.at(x, y, 2));
                    faceSum += r;
                    ++faceCount;
                    ++inside;
                } else if (square) {
                    ++outside;
                }
            }
        }
        // More than half of each square is lit.
        EXPECT_GT(inside, size * size / 2) << "band " << s;
        // The hexagon touches the middle of the square's top and bottom sides.
        EXPECT_NE(cubes.at(size / 2, top, 0), 0) << "band " << s;
        EXPECT_NE(cubes.at(size / 2, top + size - 1, 0), 0) << "band " << s;
    }
    EXPECT_NEAR(faceSum / faceCount, 43690.0, 2500.0);

    const struct {
        const char* name;
        int channel;
        double mean, tolerance;
    } means[] = {{"2d_Fabric03.dat", 1, 36408.0, 40.0}, {"2d_crack05.dat", 1, 36408.0, 40.0},
                 {"2d_paper02.dat", 1, 43690.0, 40.0}, {"2d_paper02.dat", 0, 32768.0, 600.0},
                 {"2d_metal04.dat", 1, 32768.0, 600.0}, {"2d_structure.dat", 0, 32768.0, 300.0},
                 {"2d_structure.dat", 2, 32768.0, 300.0}, {"2d_puzzle1.dat", 0, 32768.0, 300.0}};
    for (const auto& m : means) {
        // The width comes from the name: 993 square for the structure file, 1024 by 768 for the
        // puzzle, and 512 square for the rest.
        const int w = QLatin1String(m.name).startsWith(QLatin1String("2d_structure")) ? 993
                      : QLatin1String(m.name).startsWith(QLatin1String("2d_puzzle1"))  ? 1024
                                                                                        : 512;
        const int h = w == 1024 ? 768 : w;
        const STexture t = readTexture(QLatin1String(m.name), w, h);
        ASSERT_EQ(t.w, w) << m.name;
        // Each listed channel's mean must lie within its own tolerance.
        EXPECT_NEAR(t.mean(m.channel), m.mean, m.tolerance) << m.name << " channel " << m.channel;
    }
    // Bubbles: lit discs on black.
    const STexture bubble = readTexture(QStringLiteral("2d_bubble1.dat"), 128, 128);
    ASSERT_EQ(bubble.w, 128);
    // The corner of the bubble is black in green, and its centre is lit.
    EXPECT_EQ(bubble.at(0, 0, 1), 0);
    EXPECT_GT(bubble.at(64, 64, 1), 0);
}

#include "test_mainwindow_frame.moc"
