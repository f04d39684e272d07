/*
 * Builds and tears down the application's main window and handles the parts of it shown here: link
 * settings, actions, menus, toolbars, shortcuts, style delegation, the title, options, closing,
 * drops and pixmap conversion for worker threads. The constructor registers the window with the
 * global pointer and the seams, then creates actions before the menus, toolbars and shortcuts that
 * use them, and the destructor undoes each registration only where it still points here. The
 * actions are made once; the main toolbar is emptied and refilled by setupToolBar depending on
 * whether a document is open. A worker thread that needs a pixmap parks its creator in shared
 * state under a mutex, signals the GUI thread and waits on a condition until the slot there has
 * converted it.
 */
#include "ui/mainwindow/hdrmainwindow.h"

#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessingsession.h"
#include "engine/MP_calc.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/busyscope.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/options/ShortcutHelper.h"
#include "ui/options/apppaths.h"
#include "ui/options/optionswindow.h"
#include "ui/seams/editorseams.h"
#include "ui/seams/presetsseams.h"
#include "ui/toolkit/filedialogsizer.h"
#include "ui/toolkit/hdrcursor.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/resourceinit.h"
#include "ui/toolkit/styleengine.h"

#include <algorithm>

#include <QAction>
#include <QWidgetAction>
#include <QComboBox>
#include <QDockWidget>
#include <QShortcut>
#include <QToolBar>
#include "ui/views/hdrimagepreview.h"
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QSettings>
#include <QThread>

#include <iostream>
#include <utility>
#include <vector>

// Set by the constructor and cleared by the destructor only while it still points at the window
// being destroyed.
HDRMainWindow* g_pHDRMainWindow = nullptr;

namespace {

// Looks the name up in the current icon theme and gives an empty icon when the theme has none; the
// constructor sets the theme name before any action is created.
QIcon themeIcon(const char* name) { return QIcon::fromTheme(QLatin1String(name), QIcon()); }

// The commands of the "Menu" category of "shortcuts.ini", in look-up order.
const char* const kMenuShortcutNames[] = {
    "newProjectAct",      "openProjectAct",     "saveProjectAct",    "saveProjectAsAct",
    "loadImageAct",       "saveResultImageAct", "sendResultImageToAct", "setUndoAct",
    "getUndoAct",         "exitAct",            "postProcessingAct", "rawDevelopmentAct",
    "restoreDefaultWindowStateAct", "propertiesAct", "batchProcessingAct", "homepageAct",
    "helpAct",            "aboutAct",           "showInfoAct",       "showExifAct",
    "showHistogramMenuAct", "showFullscreenAct", "frameColorAct"};

} // namespace

// The order of the steps below matters: settings and style come before the widgets, actions before
// menus and toolbars, and the preview before the shortcuts that connect to it.
HDRMainWindow::HDRMainWindow(int, QString startMessage, IWindowFactory* factory)
    : QMainWindow(nullptr), m_pSession(new CPostProcessingSession(this))
{
    // Start time for the initialisation duration printed at the end.
    const double start = MP_UI_GetActualTime();
    g_pHDRMainWindow = this;
    ToolkitSeams::SetMainWindow(this);
    ToolkitSeams::SetPixmapCreatorHost(this);
    // Registered before anything else is built, so code called during construction already finds
    // this window.
    m_sSettingsPath = lumivex::platform::userSettingsFolder();

    // Must run before the start page and the title are built, which read the homepage address and
    // caption suffix it sets.
    LoadAllLinkIniInformation();

    LumivexInitResources();
    HDRCursor::Init();
    _gui::InstallFileDialogSizing();

    // The window lives in the GUI thread, so when a worker emits this signal the slot is queued
    // and runs there.
    connect(this, &HDRMainWindow::CreatePixmapThreadSafeSignal, this, &HDRMainWindow::CreatePixmapThreadSafeSlot,
            Qt::AutoConnection);

    // Without a factory no statistic object is made here.
    if (factory)
        m_pStatistic = factory->CreateStatistic(this);
    count("m_iProgramStarted");

    // Style is loaded and applied before the widgets exist, so they are created under it.
    CStyleEngine::instance().LoadStyleFromFolderSettings();
    setStyleSheetFromCSS();

    QIcon::setThemeName(QStringLiteral("silk"));

    // Creates all actions and the combo box; the menus and toolbars below only place them.
    createActions();
    createMenus();
    // Also fills the main toolbar with the no-document set.
    createToolBar();
    createProjectAndUndo(factory);

    setContextMenuPolicy(Qt::NoContextMenu);

    createDocks(factory);

    // The start page: the translation file holds its HTML.
    m_sStartText = tr("Lumivex Start");
    // Points the start page's images at the ../images folder with forward slashes and puts the
    // homepage address in place of its placeholder.
    m_sStartText.replace(QStringLiteral("startup.png"), QStringLiteral("lumivexstartuppro.png"));
    m_sStartText.replace(QStringLiteral("<img src=\"images\\"), QStringLiteral("<img src=\"../images/"));
    m_sStartText.replace(QStringLiteral("CODE_HOMEPAGEURL"), m_sHomepageURL);

    createWindows(factory);
    disableActionsWithoutWindow();
    // The preview must exist before createShortcuts, which connects the zoom shortcuts to it;
    // without it they would be created but connected to nothing.
    createImagePreview();

    createShortcuts();

    // The first entry accepts every file; the others group extensions by format.
    m_sImageFilter = tr("Alle Dateien") +
                     QStringLiteral(" (*.*);;JPEG (*.jpeg *.jpg *.jp2 *.jif);;TIFF (*.tif *.tiff *.tif32);;BMP (*.bmp)"
                                    ";;PNG (*.png);;PSD (*.psd);;PCX (*.pcx);;TARGA (*.tga);;Open EXR (*.exr)"
                                    ";;Radiance RGBE (*.hdr);;Portable Floatmap (*.pfm);;Canon RAW (*.cr2 *.crw)"
                                    ";;Fuji RAW (*.raf);;Hasselblad RAW (*.fff *.3fr);;Leica RAW (*.dng)"
                                    ";;Kodak RAW (*.kdc *.dcr);;Minolta RAW (*.mrw);;Nikon RAW (*.nef *.nrw *.nrf)"
                                    ";;Olympus RAW (*.orf);;Panasonic RAW (*.rw2 *.raw *.rwl);;Pentax RAW (*.pef)"
                                    ";;Samsung RAW (*.srw);;Sony RAW (*.sr2 *.srf *.arw);;Photo CD (*.pcd)"
                                    ";;Portable Pixmap (*.ppm);;others (*.koa *.iff *.lbm *.pict *.pct *.pic *.sgi)");
    m_sSaveFilter = QStringLiteral("TIF 8-Bit (*.tif);;Jpeg 8-Bit (*.jpg);;TIFF 16-Bit (*.tiff);;PNG 16-Bit (*.png)"
                                   ";;Jpeg 16-Bit (*.jp2)");
    // Starts with the filter separator so it reads as one more entry when appended to another
    // filter string.
    m_sProjectFilter = QStringLiteral(";;") + tr("Lumivex Projektdatei") + QStringLiteral("(*.lumivexProject)");

    setWindowIcon(themeIcon("ProgrammSmybol"));
    updateWindowTitle();
    // Drops are then screened by dragEnterEvent.
    setAcceptDrops(true);

    restoreDefaultWindowState();
    count("m_iWindowsResetted", -1);

    // closeEvent calls this with true.
    persistentWindowState(false);
    hideAllSubWindows();

    // Either dock may be missing; each one present gets the start page.
    for (IMainInfoDock* dock : {m_pInfoDockWidget, m_pInfoDockWidgetStart})
        if (dock)
            dock->UpdateText(m_sStartText);

    LoadAllTextures();

    // Elapsed milliseconds since the start of the constructor.
    std::cout << static_cast<int>(MP_UI_CalcTimeDifference(start)) << " ms - MainWindow Init" << std::endl;

    // Runs last, once every window and action it might use exists.
    InterpretReceivedMessage(startMessage);
}

HDRMainWindow::~HDRMainWindow()
{
    // QWidget's destructor hides a window that is still shown, and its docks
    // then report their visibility: not to this window, which by then is no
    // longer one.
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        disconnect(dock, &QDockWidget::visibilityChanged, this, &HDRMainWindow::dockVisibilityChanged);
    // Each registration is cleared only where it still names this window, so a newer window's
    // registration survives.
    if (ViewSeams::Host() == this)
        ViewSeams::SetHost(nullptr);
    CSeriesSeams::SetMainWindow(nullptr);
    CPostProcessing::SetHost(nullptr);
    // The docks and tiles go after this: the session hears and tells this
    // window no more.
    if (PresetsSeams::Session() == m_pSession)
        PresetsSeams::SetSession(nullptr);
    // Detached before the docks and tiles are destroyed, so the session no longer calls back into
    // this window or notifies it.
    m_pSession->SetHost(nullptr);
    m_pSession->RemoveObserver(this);
    HDRPresetTimerStopHelper::SetPresetsDock(nullptr);
    // The window owns the exposure series; the pointer is nulled so no later code sees a dangling
    // value.
    delete m_pExposureSeries;
    m_pExposureSeries = nullptr;
    if (g_pHDRMainWindow == this)
        g_pHDRMainWindow = nullptr;
    if (ToolkitSeams::MainWindow() == this)
        ToolkitSeams::SetMainWindow(nullptr);
    if (ToolkitSeams::PixmapCreatorHost() == this)
        ToolkitSeams::SetPixmapCreatorHost(nullptr);
}

// ---- link settings ----------------------------------------------------------

void HDRMainWindow::LoadAllLinkIniInformation()
{
    // Cleared first, so a reload without a caption leaves no stale suffix.
    m_sCaptionSuffix.clear();
    const QString path = lumivex::ApplicationFolder() + QStringLiteral("/settings/link_lumivex.ini");
    if (QFileInfo(path).isFile()) { // a named pipe would wait for a writer
        QSettings ini(path, QSettings::IniFormat);
        // For example a captiontext of "Beta" gives the suffix " - Beta"; an empty or missing
        // value leaves the suffix empty.
        const QString caption = ini.value(QStringLiteral("captiontext")).toString();
        if (!caption.isEmpty())
            m_sCaptionSuffix = QStringLiteral(" - ") + caption;
    }
    // Both addresses come from the translation files.
    m_sHomepageURL = tr("HomepageURL LUMIVEX PRO");
    m_sUpdatePageURL = tr("UpdatepageURL LUMIVEX PRO");
}

// ---- actions, menus and shortcuts ---------------------------------------------

QAction* HDRMainWindow::makeAction(const char* icon, const QString& text, bool enabled)
{
    // Parented to the window, so every action is freed with it.
    auto* action = new QAction(themeIcon(icon), text, this);
    action->setEnabled(enabled);
    return action;
}

void HDRMainWindow::createActions()
{
    newProjectAct = makeAction("newProject", tr("Startseite"));
    connect(newProjectAct, &QAction::triggered, this, &HDRMainWindow::showStartPage);
    openProjectAct = makeAction("openProject", tr("Projekt öffnen..."));
    connect(openProjectAct, &QAction::triggered, this, [this] { openProject(QString()); });
    saveProjectAct = makeAction("saveProject", tr("Projekt speichern"), false);
    // UniqueConnection keeps a repeated connect of the same pair from calling the slot twice per
    // trigger.
    connect(saveProjectAct, &QAction::triggered, this, &HDRMainWindow::saveProject, Qt::UniqueConnection);
    saveProjectAsAct = makeAction("saveProjectAs", tr("Projekt speichern unter..."), false);
    connect(saveProjectAsAct, &QAction::triggered, this, &HDRMainWindow::saveProjectAs, Qt::UniqueConnection);
    loadImageAct = makeAction("loadImage", tr("lumivex Einzelbild laden..."));
    connect(loadImageAct, &QAction::triggered, this, [this] { loadImage(); });
    exposureSeriesBrowseAct = makeAction("batchbrowser", tr("Bilddaten-Browser..."));
    connect(exposureSeriesBrowseAct, &QAction::triggered, this, &HDRMainWindow::exposureSeriesBrowse);
    saveResultImageAct = makeAction("saveResultImage", tr("Ergebnisbild speichern..."), false);
    connect(saveResultImageAct, &QAction::triggered, this, [this] { saveResultImage(); });
    printResultImageAct = makeAction("ErgebnisbildDrucken", tr("Ergebnisbild drucken..."), false);
    connect(printResultImageAct, &QAction::triggered, this, &HDRMainWindow::printResultImage);
    // The action text is an HTML block.
    sendResultImageToVorlixAct = makeAction(
        "sendResultImageToVorlix",
        QStringLiteral("<H3><p>") +
            tr("Überträgt das aktuelle Bild an die ausgewählte Anwendung der 'Vorlix'-Produktfamilie.") +
            QStringLiteral("</p></H3><p></p>"),
        false);
    connect(sendResultImageToVorlixAct, &QAction::triggered, this, &HDRMainWindow::sendResultImageToVorlix);

    // The family's programs (their INI files) fill the hand-off list.
    LoadAllVorlixSeriesIniInformation();
    // Owned by the window (freed with it when no toolbar takes it); hidden
    // until a toolbar shows it.
    m_pVorlixComboBox = new QComboBox(this);
    m_pVorlixComboBox->hide();
    // Items are added before the signal is connected, so the index change from the first item
    // calls no slot.
    for (const QString& name : std::as_const(m_slVorlixDisplayNames))
        m_pVorlixComboBox->addItem(name);
    m_pVorlixComboBox->setToolTip(
        QStringLiteral("<H3><p>") +
        tr("Wählen Sie eine Anwendung der 'Vorlix'-Produktfamilie für die Übertragung.") +
        QStringLiteral("</p></H3><p></p>"));
    m_pVorlixComboBox->adjustSize();
    // Fixed at the width of its widest entry; setupToolBar recomputes it when showing the box.
    m_pVorlixComboBox->setFixedWidth(m_pVorlixComboBox->width());
    m_pVorlixComboBox->setMaxVisibleItems(30);
    {
        // Restoring the saved choice must not write it back.
        LoadSelectedVorlixVersionFromIni();
        // Connected only now, after both the items and the saved choice are in place.
        connect(m_pVorlixComboBox, &QComboBox::currentIndexChanged, this,
                &HDRMainWindow::SelectedVorlixComboBoxChanged);
    }

    sendResultImageToAct = makeAction("sendResultImageTo", tr("Ergebnisbild extern öffnen"), false);
    connect(sendResultImageToAct, &QAction::triggered, this, &HDRMainWindow::sendResultImageTo);
    setUndoAct = makeAction("UndoSpeichern", tr("Undopunkt setzen"), false);
    connect(setUndoAct, &QAction::triggered, this, &HDRMainWindow::setUndo, Qt::UniqueConnection);
    getUndoAct = makeAction("UndoLaden", tr("Undopunkt holen"), false);
    connect(getUndoAct, &QAction::triggered, this, &HDRMainWindow::getUndo, Qt::UniqueConnection);
    timelineWindowAct = makeAction("Timeline", tr("Timeline"), false);
    // Checkable actions mirror whether their window or panel is shown.
    timelineWindowAct->setCheckable(true);
    connect(timelineWindowAct, &QAction::triggered, this, &HDRMainWindow::OnTimelineWindowAct);
    panoramaViewAct = makeAction("panorama", tr("Panorama Viewer"));
    connect(panoramaViewAct, &QAction::triggered, this, &HDRMainWindow::panoramaView);
    compareWindowAct = makeAction("CompareWindow", tr("Compare Window"));
    compareWindowAct->setCheckable(true);
    connect(compareWindowAct, &QAction::triggered, this, &HDRMainWindow::OnCompareWindowAct);
    exitAct = makeAction("ProgramQuit", tr("Beenden"));
    connect(exitAct, &QAction::triggered, this, &HDRMainWindow::exit);
    postProcessingAct = makeAction("postProcessing", tr("Tonemapping/Post-Processing"), false);
    postProcessingAct->setCheckable(true);
    connect(postProcessingAct, &QAction::triggered, this, &HDRMainWindow::postProcessing);
    rawDevelopmentAct = makeAction("rawdevelopment", tr("RAW-Entwicklung lumivex..."));
    connect(rawDevelopmentAct, &QAction::triggered, this, &HDRMainWindow::rawDevelopment);
    restoreDefaultWindowStateAct = makeAction("ResetWindowPositions", tr("Fenster zurücksetzen"));
    connect(restoreDefaultWindowStateAct, &QAction::triggered, this, &HDRMainWindow::resetWindowState);
    propertiesAct = makeAction("properties", tr("Einstellungen..."));
    connect(propertiesAct, &QAction::triggered, this, &HDRMainWindow::properties);
    batchProcessingAct = makeAction("batch", tr("Stapelverarbeitung..."));
    connect(batchProcessingAct, &QAction::triggered, this, &HDRMainWindow::batchProcessing);
    homepageAct = makeAction("Web", tr("Lumivex Homepage"));
    connect(homepageAct, &QAction::triggered, this, &HDRMainWindow::homepage);
    updatePageAct = makeAction("Web", tr("Lumivex updatePage"));
    connect(updatePageAct, &QAction::triggered, this, &HDRMainWindow::updatePage);
    helpAct = makeAction("Help", tr("Hilfe"));
    connect(helpAct, &QAction::triggered, this, &HDRMainWindow::help);
    statisticAct = makeAction("Statistic", tr("Statistik"));
    connect(statisticAct, &QAction::triggered, this, &HDRMainWindow::statistic);
    benchmarkAct = makeAction("Benchmark", tr("Benchmark"));
    connect(benchmarkAct, &QAction::triggered, this, &HDRMainWindow::benchmark);
    aboutAct = makeAction("About", tr("Über Lumivex..."));
    connect(aboutAct, &QAction::triggered, this, &HDRMainWindow::about);
    showInfoAct = makeAction("help", tr("Informationsfenster"), false);
    showInfoAct->setCheckable(true);
    connect(showInfoAct, &QAction::triggered, this, &HDRMainWindow::showInfoClicked);
    showExifAct = makeAction("showExifInfo", tr("Exif"), false);
    showExifAct->setCheckable(true);
    connect(showExifAct, &QAction::triggered, this, &HDRMainWindow::showExifClicked);
    showHistogramAct = makeAction("histogramm", tr("Histogramm"), false);
    showHistogramAct->setCheckable(true);
    connect(showHistogramAct, &QAction::triggered, this, &HDRMainWindow::showHistogramClicked);
    showFullscreenAct = makeAction("HideInterface", tr("Interface ein/ausblenden"), false);
    showFullscreenAct->setCheckable(true);
    connect(showFullscreenAct, &QAction::triggered, this, &HDRMainWindow::showFullscreenClicked);
    // A second histogram action with the same slot: this one goes into the view menu,
    // showHistogramAct into the toolbar.
    showHistogramMenuAct = makeAction("histogramm", tr("Histogramm"), false);
    showHistogramMenuAct->setCheckable(true);
    connect(showHistogramMenuAct, &QAction::triggered, this, &HDRMainWindow::showHistogramClicked);

    // Makes its own actions here, so createMenus can later add its menu to the view menu.
    m_pStyleChooser = new CStyleChooser(this, this);
    m_pStyleChooser->CreateActions(this);

    frameColorAct = makeAction("FrameColor", QString(), false);
    frameColorAct->setCheckable(true);
    // Checked before the connect, so no frameColorClicked call happens at creation; toggled also
    // fires on programmatic setChecked later on.
    frameColorAct->setChecked(true);
    connect(frameColorAct, &QAction::toggled, this, &HDRMainWindow::frameColorClicked);
}

void HDRMainWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("Datei"));
    fileMenu->addAction(newProjectAct);
    fileMenu->addSeparator();
    fileMenu->addAction(loadImageAct);
    fileMenu->addAction(exposureSeriesBrowseAct);
    fileMenu->addSeparator();
    fileMenu->addAction(saveResultImageAct);
    fileMenu->addAction(sendResultImageToAct);
    fileMenu->addSeparator();
    // A submenu parented to the window and holding the three project actions.
    projectMenu = new QMenu(tr("Projekte..."), this);
    projectMenu->setIcon(themeIcon("menuProject"));
    projectMenu->addAction(openProjectAct);
    projectMenu->addAction(saveProjectAct);
    projectMenu->addAction(saveProjectAsAct);
    fileMenu->addMenu(projectMenu);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAct);

    editMenu = menuBar()->addMenu(tr("Bearbeiten"));
    editMenu->addAction(postProcessingAct);

    viewMenu = menuBar()->addMenu(tr("Ansicht"));
    viewMenu->addAction(showInfoAct);
    viewMenu->addAction(showExifAct);
    viewMenu->addAction(showHistogramMenuAct);
    viewMenu->addSeparator();
    viewMenu->addSeparator();
    m_pStyleChooser->CreateMenu(viewMenu);
    viewMenu->addSeparator();
    viewMenu->addAction(frameColorAct);
    viewMenu->addSeparator();
    viewMenu->addAction(restoreDefaultWindowStateAct);

    extrasMenu = menuBar()->addMenu(tr("Extras"));
    extrasMenu->addAction(batchProcessingAct);
    extrasMenu->addAction(rawDevelopmentAct);
    extrasMenu->addSeparator();
    extrasMenu->addAction(propertiesAct);
    extrasMenu->addSeparator();
    extrasMenu->addAction(setUndoAct);
    extrasMenu->addAction(getUndoAct);

    infoMenu = menuBar()->addMenu(tr("Information"));
    infoMenu->addAction(homepageAct);
    infoMenu->addAction(helpAct);
    infoMenu->addAction(updatePageAct);
    infoMenu->addSeparator();
    infoMenu->addAction(aboutAct);
}

void HDRMainWindow::createToolBar()
{
    toolBar = new QToolBar(this);
    toolBarImage = new QToolBar(this);
    const struct {
        QToolBar* bar;
        const char* name;
        QString title;
    } bars[] = {{toolBar, "toolBar", tr("Werkzeugleiste")}, {toolBarImage, "toolBarImage", tr("Bildfunktionen")}};
    for (const auto& b : bars) {
        b.bar->setObjectName(QLatin1String(b.name));
        b.bar->setOrientation(Qt::Horizontal);
        b.bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b.bar->setIconSize(QSize(32, 32));
        // The bars cannot be hidden through their own show/hide action.
        b.bar->toggleViewAction()->setEnabled(false);
        b.bar->setWindowTitle(b.title);
        // Only top or bottom placement, matching the horizontal orientation.
        b.bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    }
    setupToolBar(false);
}

// document false gives the short set for the start page; true gives the full set for an open
// project.
void HDRMainWindow::setupToolBar(bool document)
{
    // clear() only takes the actions off the bar: the separators it made stay
    // its children and would pile up with every document opened and closed.
    const QList<QAction*> shown = toolBar->actions();
    toolBar->clear();
    // Only separators owned by the toolbar are deleted; the actions belong to the window and are
    // reused.
    for (QAction* action : shown)
        if (action->isSeparator() && action->parent() == toolBar)
            delete action;
    if (!document) {
        toolBar->addAction(exposureSeriesBrowseAct);
        toolBar->addSeparator();
        toolBar->addAction(loadImageAct);
        toolBar->addAction(openProjectAct);
        toolBar->addSeparator();
        toolBar->addAction(batchProcessingAct);
        return;
    }
    toolBar->addAction(newProjectAct);
    toolBar->addSeparator();
    toolBar->addAction(saveProjectAct);
    toolBar->addSeparator();
    toolBar->addAction(postProcessingAct);
    toolBar->addSeparator();
    toolBar->addAction(saveResultImageAct);
    // The hand-off action and its combo box appear only when at least one program is listed.
    if (!m_slVorlixDisplayNames.isEmpty()) {
        toolBar->addAction(sendResultImageToVorlixAct);
        m_pVorlixComboBox->setVisible(true);
        m_pVorlixComboBox->adjustSize();
        m_pVorlixComboBox->setFixedWidth(m_pVorlixComboBox->width());
        // One widget action for the combo box, made the first time.
        auto* comboAction = qobject_cast<QWidgetAction*>(m_pVorlixComboAction);
        // Its widget action is owned by the toolbar and is not a separator, so it survives the
        // clear above and is added back instead of creating a second one.
        if (comboAction && comboAction->defaultWidget() == m_pVorlixComboBox)
            toolBar->addAction(comboAction);
        else
            m_pVorlixComboAction = toolBar->addWidget(m_pVorlixComboBox);
    }
    toolBar->addSeparator();
    toolBar->addAction(sendResultImageToAct);
    toolBar->addSeparator();
    toolBar->addAction(setUndoAct);
    toolBar->addAction(getUndoAct);
    toolBar->addSeparator();
    toolBar->addAction(panoramaViewAct);
    toolBar->addAction(compareWindowAct);
    toolBar->addSeparator();
    toolBar->addAction(showInfoAct);
    toolBar->addAction(showExifAct);
    toolBar->addAction(showHistogramAct);
}

// Linear look-up by name; an unknown name gives null, which setShortcut ignores.
QAction* HDRMainWindow::ShortcutAction(const QString& name) const
{
    const std::pair<const char*, QAction*> actions[] = {
        {"newProjectAct", newProjectAct},
        {"openProjectAct", openProjectAct},
        {"saveProjectAct", saveProjectAct},
        {"saveProjectAsAct", saveProjectAsAct},
        {"loadImageAct", loadImageAct},
        {"saveResultImageAct", saveResultImageAct},
        {"sendResultImageToAct", sendResultImageToAct},
        {"setUndoAct", setUndoAct},
        {"getUndoAct", getUndoAct},
        {"exitAct", exitAct},
        {"postProcessingAct", postProcessingAct},
        {"rawDevelopmentAct", rawDevelopmentAct},
        {"restoreDefaultWindowStateAct", restoreDefaultWindowStateAct},
        {"propertiesAct", propertiesAct},
        {"batchProcessingAct", batchProcessingAct},
        {"homepageAct", homepageAct},
        {"helpAct", helpAct},
        {"aboutAct", aboutAct},
        {"showInfoAct", showInfoAct},
        {"showExifAct", showExifAct},
        {"showHistogramMenuAct", showHistogramMenuAct},
        {"showFullscreenAct", showFullscreenAct},
        {"frameColorAct", frameColorAct}};
    for (const auto& entry : actions)
        if (name == QLatin1String(entry.first))
            return entry.second;
    return nullptr;
}

// Only works during createShortcuts, the only place m_pShortcutHelper is set; a missing action or
// helper does nothing.
void HDRMainWindow::setShortcut(QAction* action, const QString& name)
{
    if (!action || !m_pShortcutHelper)
        return;
    const QKeySequence sequence = m_pShortcutHelper->GetShortcut(name, 0);
    // An empty sequence leaves the action's current shortcut untouched.
    if (!sequence.isEmpty())
        action->setShortcut(sequence);
}

void HDRMainWindow::createShortcuts()
{
    // The helper lives on the stack, so the member pointer to it is valid only inside this
    // function and is nulled at its end.
    CShortcutHelper helper(lumivex::ApplicationFolder() + QStringLiteral("/settings/shortcuts.ini"));
    m_pShortcutHelper = &helper;
    // The first command in reading order keeps a key that two commands name.
    CShortcutClaims claims;
    // The category must be set before GetShortcut reads the names of that section.
    helper.SetCategory(QStringLiteral("Menu"));
    // Example: if both openProjectAct and loadImageAct name the same key, openProjectAct comes
    // first in the list, claims it and gets it, and loadImageAct gets no shortcut.
    for (const char* name : kMenuShortcutNames)
        if (claims.Claim(helper.GetShortcut(QLatin1String(name), 0), name))
            setShortcut(ShortcutAction(QLatin1String(name)), QLatin1String(name));
    helper.SetCategory(QStringLiteral("PaintToolBar"));
    helper.SetCategory(QStringLiteral("Other"));
    const struct {
        QShortcut** shortcut;
        const char* name;
        void (HDRImagePreview::*slot)();
    } zooms[] = {{&zoomInShortcut, "zoomIn", &HDRImagePreview::zoomInClicked},
                 {&zoomOutShortcut, "zoomOut", &HDRImagePreview::zoomOutClicked},
                 {&zoomActualSizeShortcut, "zoomActualSize", &HDRImagePreview::actualSizeClicked}};
    // The claims are shared across categories, so a zoom key already taken by a menu command is
    // skipped.
    for (const auto& zoom : zooms) {
        if (!claims.Claim(helper.GetShortcut(QLatin1String(zoom.name), 0), zoom.name))
            continue;
        *zoom.shortcut = helper.CreateShortcut(this, QLatin1String(zoom.name), 0);
        // A created shortcut stays unconnected while there is no preview.
        if (*zoom.shortcut && m_pImagePreview)
            connect(*zoom.shortcut, &QShortcut::activated, m_pImagePreview, zoom.slot);
    }
    // Reads its own keys through the helper before it goes out of scope.
    if (m_pGeometryPainter)
        m_pGeometryPainter->CreateShortcuts(&helper);
    m_pShortcutHelper = nullptr;
}

// ---- style ---------------------------------------------------------------------

QString HDRMainWindow::ReplaceStyleSheetCodes(QString sheet) const
{
    // The style accessors below all delegate to the style engine singleton.
    return CStyleEngine::instance().ReplaceStyleSheetCodes(sheet);
}

bool HDRMainWindow::setStyleSheetFromCSS() { return CStyleEngine::instance().SetStyleSheetFromCSS(this); }

void HDRMainWindow::setStyleCodeMenuActTextIcon()
{
    if (m_pStyleChooser)
        m_pStyleChooser->setStyleCodeMenuActTextIcon();
}

int HDRMainWindow::StyleCodeFromFolderSettings() const
{
    return CStyleEngine::instance().StyleCodeFromFolderSettings();
}

int HDRMainWindow::StyleColorFromFolderSettings() const
{
    return CStyleEngine::instance().StyleColorFromFolderSettings();
}

bool HDRMainWindow::StyleBorderFromFolderSettings() const
{
    return CStyleEngine::instance().StyleBorderFromFolderSettings();
}

int HDRMainWindow::StyleCode() const { return CStyleEngine::instance().StyleCode(); }

unsigned int HDRMainWindow::StyleColor() const
{
    return static_cast<unsigned int>(CStyleEngine::instance().StyleColor());
}

bool HDRMainWindow::StyleBorder() const { return CStyleEngine::instance().StyleBorder(); }

void HDRMainWindow::styleSheetActClicked()
{
    // The sender is the style action that was triggered; a sender that is not an action arrives as
    // null.
    if (m_pStyleChooser)
        m_pStyleChooser->ApplyChoice(qobject_cast<QAction*>(sender()));
}

// ---- title, information action, options ------------------------------------------

void HDRMainWindow::updateWindowTitle()
{
    // Skipped while m_iRestoring is above zero.
    if (m_iRestoring > 0)
        return;
    QString project;
    if (!m_sProjectPath.isEmpty()) {
        project = QStringLiteral(" - ");
        // The asterisk shows that saving is possible; for example a project at p.lumivexProject
        // with saving enabled gives " - *p.lumivexProject".
        if (saveProjectAct && saveProjectAct->isEnabled())
            project += QLatin1Char('*');
        project += m_sProjectPath;
    }
    // The three empty arguments fill %3 to %5, so the title reads name, space, version, space,
    // then suffix and project directly.
    setWindowTitle(QStringLiteral("%1 %2 %3%4%5%6%7")
                       .arg(QCoreApplication::translate("Program", "VERSION_NAME LUMIVEX"),
                            QCoreApplication::translate("Program", "LUMIVEX VERSION_PRO"), QString(), QString(),
                            QString(), m_sCaptionSuffix, project));
}

bool HDRMainWindow::IsShowInfoActChecked() const { return showInfoAct && showInfoAct->isChecked(); }

void HDRMainWindow::SetShowInfoActChecked(bool checked)
{
    // Signals are blocked so listeners of the check state are not told; showInfoClicked is then
    // called directly exactly once.
    const bool blocked = showInfoAct->blockSignals(true);
    showInfoAct->setChecked(checked);
    showInfoAct->blockSignals(blocked);
    showInfoClicked();
}

// setChecked does not emit triggered, so this changes only the check state and does not call
// showInfoClicked.
void HDRMainWindow::showInfoClickedExternal(bool checked) { showInfoAct->setChecked(checked); }

void HDRMainWindow::SetPreviewRadiusText(const QString& text)
{
    if (m_pImagePreview)
        m_pImagePreview->SetRadiusText(text);
}

void HDRMainWindow::RefreshImagePreviewFrame()
{
    // The frame colour follows the action's check state; with no action it is off.
    if (m_pImagePreview)
        m_pImagePreview->updateFrameColor(frameColorAct && frameColorAct->isChecked());
}

void HDRMainWindow::RefreshPresetsStage()
{
    if (m_pPresetsDock)
        m_pPresetsDock->RefreshStyle();
    // Without an exposure series only the presets dock style is refreshed.
    if (!m_pExposureSeries)
        return;
    if (IsHDRStage()) {
        updateExposureDisplay(false, true, false);
        if (m_pExposureSeriesDock)
            m_pExposureSeriesDock->resetLabelHighlights();
    } else if (m_pPostProcessing) {
        // The selected tile again: its result shows on the new background.
        HDRPresetTimerStopHelper stop;
        updateDockWidgets(eDW_PRESETS);
        // The refresh button is disabled before the selected tile is chosen again; with no presets
        // dock null is passed.
        m_pImagePreview->SetRefreshButtonEnabled(false);
        m_pSession->ChooseAgain(m_pPresetsDock ? m_pPresetsDock->GetSelectedPresetGroupBox() : nullptr);
    }
}

void HDRMainWindow::RefreshPostProcessingDock()
{
    if (m_pPostProcessingDock)
        m_pPostProcessingDock->SetDynamicStyleSheets();
}

void HDRMainWindow::properties()
{
    count("m_iOptionsOpened");
    // Without an options window the opening is only counted.
    if (!m_pOptionsWindow)
        return;
    m_pOptionsWindow->Exec();
    // Nothing is recomputed unless there is a series and the dialog's changes were applied.
    if (!m_pExposureSeries || !m_pOptionsWindow->IsApplied())
        return;
    AutoDeleteTimeline();
    // Read before the recomputation and used afterwards to decide which display is refreshed.
    const bool hdrStage = IsHDRStage();
    {
        // The busy state and progress thread end at the closing brace, before the display is
        // updated.
        CBusyScope busy(this);
        HDRProgressThread progress(1, getProgressThreadDelay());
        m_pExposureSeries->HasStateChanged(true);
        m_pExposureSeries->HDR(false);
    }
    if (!hdrStage)
        recomputeAllPresets(1);
    else
        updateExposureDisplay(true, true, false);
}

void HDRMainWindow::exit() { close(); }

// ---- closing and dropping -------------------------------------------------------------

void HDRMainWindow::closeEvent(QCloseEvent* event)
{
    // Closing is refused while an animation or calculation runs.
    if (MP_UI_GetAnimMode() == 1 || MP_UI_GetIsCalculatingMode() == 1) {
        event->ignore();
        return;
    }
    // The save question may keep the window open; otherwise the undo folders go.
    if (!closeProjectAndUndo()) {
        event->ignore();
        return;
    }
    // Collapsible state is saved and background progress stopped before the window state is
    // stored.
    if (m_pPostProcessingDock)
        m_pPostProcessingDock->CollapsiblesToSettings();
    HDRProgressThread::ForcedQuit();
    event->accept();
    persistentWindowState(true);
    QMainWindow::closeEvent(event);
}

void HDRMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only files of this machine can be opened, and only while nothing runs
    // and no dialog waits: otherwise the pointer shows the drop is refused.
    const QMimeData* data = event->mimeData();
    bool local = false;
    // While IsTakingFilesLater reports true, every drop is refused.
    if (data && data->hasUrls() && !IsTakingFilesLater()) {
        const QList<QUrl> urls = data->urls();
        // One local file among the URLs is enough for the drop to be accepted.
        local = std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    }
    if (local)
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- pixmap hand-off ----------------------------------------------------------------------

void HDRMainWindow::CreatePixmapThreadSafe(HDRPixmapCreator* creator)
{
    // A null creator is ignored.
    if (!creator)
        return;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The GUI thread converts its own image; a worker's hand-off under way
        // keeps its pending creator and flag.
        creator->m_Pixmap = creator->Convert();
        return;
    }
    // One worker at a time: a second one waits here, so it cannot overwrite the pending creator of
    // the first.
    QMutexLocker serial(&m_HandOffSerial);
    {
        QMutexLocker lock(&m_PixmapMutex);
        // Set under the mutex that the slot also takes, so the slot sees creator and flag
        // together.
        m_pPendingCreator = creator;
        m_bPixmapDone = false;
    }
    // Emitted after the inner lock is released, so the queued slot can take the mutex.
    emit CreatePixmapThreadSafeSignal();
    QMutexLocker lock(&m_PixmapMutex);
    // wait releases the mutex while sleeping; the 5 ms timeout and the loop re-check the flag in
    // case a wake-up is missed or spurious.
    while (!m_bPixmapDone)
        m_PixmapCondition.wait(&m_PixmapMutex, 5);
    // Cleared while the lock is still held, so a late queued slot call finds nothing to convert.
    m_pPendingCreator = nullptr;
}

void HDRMainWindow::CreatePixmapThreadSafeSlot()
{
    QMutexLocker lock(&m_PixmapMutex);
    // Nothing to do if no creator is pending or it was already converted.
    if (!m_pPendingCreator || m_bPixmapDone)
        return;
    m_pPendingCreator->m_Pixmap = m_pPendingCreator->Convert();
    m_bPixmapDone = true;
    // Wakes the waiting worker, which sees the flag once this slot releases the mutex.
    m_PixmapCondition.wakeAll();
}
