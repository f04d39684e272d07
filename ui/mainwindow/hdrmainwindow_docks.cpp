// The main window's docks and stages, the windows it opens, its saved layout
// ("window.ini"), the links and help, the remembered dialog folder and the
// textures.

#include "ui/mainwindow/hdrmainwindow.h"

#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessingsession.h"
#include "document/files/resultsaveformat.h"
#include "document/files/textureloader.h"
#include "engine/MP_calc.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/mainwindow/windowstatecheck.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/options/optionswindow.h"
#include "ui/seams/editorseams.h"
#include "ui/seams/presetsseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrdockwidget.h"
#include "ui/toolkit/modalhook.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <functional>
#include <iostream>

namespace {

// Returns the dock widget behind a window interface, or null when the factory gave no window, so
// the tables below can list docks that were never built and skip them later.
template <class T> QDockWidget* dockOf(T* window) { return window ? window->Dock() : nullptr; }

// Null-tolerant show or hide, used wherever a dock may not exist in this build.
void setDockVisible(QDockWidget* dock, bool visible)
{
    if (dock)
        dock->setVisible(visible);
}

// Gives a window the factory made its object name (the key of the saved
// layout); null stays null.
template <class T> T* named(T* window, const char* name)
{
    // The cast lets T be an interface that is not itself a QObject; a window whose object is not a
    // QObject comes back unchanged and without a name.
    if (auto* object = dynamic_cast<QObject*>(window))
        object->setObjectName(QLatin1String(name));
    return window;
}

// One constant serves both the save and the restore branch of persistentWindowState, so the two
// cannot drift apart.
const char kCompareWindowCheckedId[] = "comparewindowact/checked";

} // namespace

// ---- construction ------------------------------------------------------------

void HDRMainWindow::createDocks(IWindowFactory* factory)
{
    // Without a factory the dock members keep the values they already held; everything after this
    // works only with the docks that are non-null.
    if (factory) {
        m_pExposureSeriesDock = factory->CreateExposureSeriesDock(this);
        m_pHDROperatorDock = factory->CreateHDROperatorDock(this);
        m_pExifDock = factory->CreateExifDock(this);
        m_pHistogramDock = factory->CreateHistogramDock(this);
        m_pPresetsDock = factory->CreatePresetsDock(this);
        m_pPostProcessingDock = factory->CreatePostProcessingDock(this);
    }
    // The names become the object names that restoreState matches saved dock positions against, so
    // changing one makes a saved layout lose that dock; two names differ from their member names
    // and must stay as they are. The stage flag marks the four docks that take part in
    // updateDockWidgets.
    const struct {
        QDockWidget* dock;
        const char* name;
        bool stage;
    } docks[] = {{dockOf(m_pExposureSeriesDock), "m_pExposureSeriesDock", true},
                 {dockOf(m_pHDROperatorDock), "m_pHDROperatorDock", true},
                 {dockOf(m_pExifDock), "m_pExifDock", false},
                 {dockOf(m_pHistogramDock), "m_pHistogramDock", false},
                 {dockOf(m_pPresetsDock), "m_pPresetsDockWidget", true},
                 {dockOf(m_pPostProcessingDock), "m_pPostProcessingDockWidget", true}};
    for (const auto& d : docks) {
        if (!d.dock)
            continue;
        d.dock->setObjectName(QLatin1String(d.name));
        // Every dock starts hidden; the stage logic, or a restored layout, decides later which
        // ones appear.
        d.dock->setVisible(false);
        // Only stage docks are connected, because dockVisibilityChanged only recognises those four
        // senders and ignores any other.
        if (d.stage)
            connect(d.dock, &QDockWidget::visibilityChanged, this, &HDRMainWindow::dockVisibilityChanged);
    }
    // Each callback is bound to this window, which is also passed as the context object of the
    // connection.
    if (IExposureSeriesDock* series = m_pExposureSeriesDock) {
        series->ConnectActivateExposure(this, std::bind_front(&HDRMainWindow::activateExposure, this));
        series->ConnectGlobalWeightChanged(this, std::bind_front(&HDRMainWindow::globalWeightChanged, this));
        series->ConnectSynExposureValueChanged(this, std::bind_front(&HDRMainWindow::synExposureValueChanged, this));
        series->ConnectDeleteExposure(this, std::bind_front(&HDRMainWindow::deleteExposure, this));
        series->ConnectDisplayExposureColour(this, std::bind_front(&HDRMainWindow::displayExposureColour, this));
        series->ConnectDisplayExposureWeightmap(this,
                                                std::bind_front(&HDRMainWindow::displayExposureWeightmap, this));
    }
    if (IHDROperatorDock* hdr = m_pHDROperatorDock) {
        hdr->ConnectOperatorUpdated(this, std::bind_front(&HDRMainWindow::operatorUpdated, this));
        hdr->ConnectOperatorUpdatedForced(this, std::bind_front(&HDRMainWindow::operatorUpdatedForced, this));
    }
    if (m_pExifDock)
        m_pExifDock->ConnectCloseClicked(this, std::bind_front(&HDRMainWindow::exifDockClosed, this));
    if (IHistogramDock* histogram = m_pHistogramDock) {
        histogram->ConnectUpdateHistogram(this, std::bind_front(&HDRMainWindow::updateHistogram, this));
        histogram->ConnectShowHistogram(this, std::bind_front(&HDRMainWindow::showHistogram, this));
        histogram->ConnectCloseClicked(this, std::bind_front(&HDRMainWindow::histogramDockClosed, this));
    }
    if (m_pPresetsDock)
        m_pPresetsDock->ConnectCombineClicked(this, std::bind_front(&HDRMainWindow::presetCombineClicked, this));
    // The post-processing dock gets the presets dock and the settings path before its collapsible
    // sections are read back from the settings.
    if (m_pPostProcessingDock) {
        m_pPostProcessingDock->SetPresets(m_pPresetsDock);
        m_pPostProcessingDock->SetInitialUserPath(m_sSettingsPath);
        m_pPostProcessingDock->CollapsiblesFromSettings();
    }
    // This runs even without a factory, so the session is wired to the window whatever docks
    // exist; it must come after the docks are created because it checks the presets and
    // post-processing dock members.
    connectPostProcessing();
    // The helper receives the presets dock even when it is null.
    HDRPresetTimerStopHelper::SetPresetsDock(m_pPresetsDock);
}

void HDRMainWindow::connectPostProcessing()
{
    // The chain's whole road in one place: the presets dock's requests reach
    // the window's slots, which hand them to the session; the post-processing
    // dock edits its chain through the session, which decides the rerun; the
    // tiles, the preset combiner and the batch window compute their pictures
    // through it too; the session's results reach the window and the presets
    // dock.
    m_pSession->SetHost(this);
    // m_pSession is used without a null check here and in hideAllSubWindows, so it must exist
    // before createDocks runs.
    m_pSession->AddObserver(this);
    PresetsSeams::SetSession(m_pSession);
    if (m_pPresetsDock) {
        // The presets dock is registered as a second observer, so session results reach it as well
        // as the window.
        m_pSession->AddObserver(m_pPresetsDock);
        // Both requests end in updatePostProcessing; this one leaves the thumbnail argument at its
        // default, the compute request passes its own flag through.
        m_pPresetsDock->ConnectUpdatePostProcessing(
            this, [this](CPostProcessing* chain, IPresetTile* tile) { updatePostProcessing(chain, tile); });
        m_pPresetsDock->ConnectComputePostProcessing(
            this, [this](CPostProcessing* chain, IPresetTile* tile, bool thumbnail) {
                updatePostProcessing(chain, tile, thumbnail);
            });
    }
    if (m_pPostProcessingDock)
        m_pPostProcessingDock->SetSession(m_pSession);
}

void HDRMainWindow::createWindows(IWindowFactory* factory)
{
    if (factory) {
        // Two info docks are made: the ordinary one and, with the flag set, the title-screen
        // variant shown before a project is open.
        m_pInfoDockWidget = factory->CreateInfoDock(this, false);
        m_pInfoDockWidgetStart = factory->CreateInfoDock(this, true);
    }
    // The ordinary info dock is also published through ToolkitSeams, which is the dock
    // showInfoClicked falls back to when the member is null.
    if (QDockWidget* info = dockOf(m_pInfoDockWidget)) {
        info->setObjectName(QStringLiteral("m_pInfoDockWidget"));
        info->setVisible(false);
        m_pInfoDockWidget->ConnectCloseClicked(this, std::bind_front(&HDRMainWindow::infoDockClosed, this));
        ToolkitSeams::SetInfoDock(m_pInfoDockWidget);
    }
    // Giving the start dock an empty QWidget as title bar hides the standard title bar; unlike the
    // other docks, it is shown at once.
    if (QDockWidget* start = dockOf(m_pInfoDockWidgetStart)) {
        start->setObjectName(QStringLiteral("m_pInfoDockWidgetStart"));
        m_pInfoDockWidgetStart->SetIsTitleScreen(true);
        start->setTitleBarWidget(new QWidget(start));
        m_pInfoDockWidgetStart->EnableFixedSize(false);
        start->setVisible(true);
    }
    // Without a factory only the info docks are attempted; all other window members keep their
    // previous values.
    if (!factory)
        return;
    m_pRAWDevelopment = factory->CreateRawDevelopment(this);
    m_pOptionsWindow = factory->CreateOptionsWindow(this);
    // The options window is named through its dialog, because the interface itself is not passed
    // to named().
    if (m_pOptionsWindow)
        named(m_pOptionsWindow->Dialog(), "options_window");
    m_pAboutWindow = named(factory->CreateAboutWindow(this), "about_window");
    // The object names passed here are the layout keys; they are used exactly as spelled.
    m_pStyleSelectWindow = named(factory->CreateStyleSelectWindow(this), "styleseelect_window");
    // m_pStyleChooser is used without a check and may receive a null dialog.
    m_pStyleChooser->SetStyleColorDialog(m_pStyleSelectWindow);
    m_pPanoramaView = named(factory->CreatePanoramaView(this), "panorama_window");
    m_pGeometryPainter = named(factory->CreateGeometryPainter(this), "geometry_painter_window");
    m_pStencilPainter = named(factory->CreateStencilPainter(this), "stencil_painter_window");
    m_pCompareDock = factory->CreateCompareDock(this);
    // The compare dock starts hidden; its close signal unchecks compareWindowAct, so the action
    // and the dock stay in step.
    if (QDockWidget* compare = named(dockOf(m_pCompareDock), "compare_window")) {
        compare->setVisible(false);
        m_pCompareDock->ConnectSigClosed(this, std::bind_front(&HDRMainWindow::OnCompareWindowClosed, this));
    }
    m_pStatisticWindow = named(factory->CreateStatisticWindow(this), "statistic_window");
    m_pBenchmarkWindow = named(factory->CreateBenchmarkWindow(this), "benchmark_window");
    m_pCropWindow = named(factory->CreateCropWindow(this), "crop_window");
    m_pBatchWindow = named(factory->CreateBatchWindow(this), "batch_window");
    // The batch window gets the options window, which may itself be null.
    if (m_pBatchWindow)
        m_pBatchWindow->SetOptionsWindow(m_pOptionsWindow);
    m_pPresetCombineWindow = named(factory->CreatePresetCombineWindow(this), "preset_combine_window");
}

void HDRMainWindow::disableActionsWithoutWindow()
{
    // A command whose window this build does not have yet is shown greyed
    // rather than doing nothing when chosen.
    const std::pair<QAction*, bool> openers[] = {
        {exposureSeriesBrowseAct, m_pBatchWindow != nullptr}, {batchProcessingAct, m_pBatchWindow != nullptr},
        {rawDevelopmentAct, m_pRAWDevelopment != nullptr},    {aboutAct, m_pAboutWindow != nullptr},
        {statisticAct, m_pStatisticWindow != nullptr},        {benchmarkAct, m_pBenchmarkWindow != nullptr},
        {panoramaViewAct, m_pPanoramaView != nullptr},        {compareWindowAct, m_pCompareDock != nullptr}};
    for (const auto& [action, present] : openers)
        if (!present)
            action->setEnabled(false);
}

void HDRMainWindow::createImagePreview()
{
    // The preview owns the image toolbar's buttons and becomes the central widget, which Qt then
    // parents to the main window; both stay hidden until an image is shown.
    m_pImagePreview = new HDRImagePreview(this, toolBarImage, nullptr);
    m_pImagePreview->setObjectName(QStringLiteral("image_preview"));
    setCentralWidget(m_pImagePreview);
    m_pImagePreview->hide();
    toolBarImage->hide();
    connect(m_pImagePreview, &HDRImagePreview::showLimitsClicked, this, &HDRMainWindow::showLimitsClicked);
    connect(m_pImagePreview, &HDRImagePreview::showHeatmapClicked, this, &HDRMainWindow::showHeatmapClicked);
    connect(m_pImagePreview, &HDRImagePreview::geometryClicked, this, &HDRMainWindow::geometryClicked);
    connect(m_pImagePreview, &HDRImagePreview::alignScrollClicked, this, &HDRMainWindow::alignScrollClicked);
    connect(m_pImagePreview, &HDRImagePreview::alignRotateClicked, this, &HDRMainWindow::alignRotateClicked);
    connect(m_pImagePreview, &HDRImagePreview::alignZoomClicked, this, &HDRMainWindow::alignZoomClicked);
    connect(m_pImagePreview, &HDRImagePreview::alignDetailClicked, this, &HDRMainWindow::alignDetailClicked);
    connect(m_pImagePreview, &HDRImagePreview::alignMikroClicked, this, &HDRMainWindow::alignMikroClicked);
    // The frame-colour action drives the preview directly; frameColorClicked only changes the
    // action's text.
    connect(frameColorAct, &QAction::toggled, m_pImagePreview, &HDRImagePreview::updateFrameColor);
    // The window registers itself as host for the view, series and post-processing code, so this
    // must run before those parts call back.
    ViewSeams::SetHost(this);
    CSeriesSeams::SetMainWindow(this);
    CPostProcessing::SetHost(this);
}

// ---- stages --------------------------------------------------------------------------

void HDRMainWindow::updateDockWidgets(int which)
{
    // Any value outside 0..4 is treated as eDW_NONE, which hides all four stage docks.
    // dockVisibilityChanged passes a dock's position in the array below plus one, so the stage
    // values are taken in that array's order.
    if (which < 0 || which > 4)
        which = eDW_NONE;
    // Only the stage docks that exist take part; a stage works with those.
    QDockWidget* docks[4] = {dockOf(m_pExposureSeriesDock), dockOf(m_pHDROperatorDock), dockOf(m_pPresetsDock),
                             dockOf(m_pPostProcessingDock)};
    // Signals are blocked so that the visibility changes made here do not re-enter
    // dockVisibilityChanged and call this method recursively. The earlier blocked states are saved
    // and restored, rather than simply switched off again.
    bool blocked[4] = {};
    for (int i = 0; i < 4; ++i)
        if (docks[i])
            blocked[i] = docks[i]->blockSignals(true);
    // The docks come in pairs: series and operator form the HDR stage, presets and post-processing
    // form the second stage. For example, eDW_HDROPERATOR shows docks 0 and 1, hides 2 and 3, and
    // raises the operator dock.
    const bool hdrStage = which == eDW_EXPOSURESERIES || which == eDW_HDROPERATOR;
    const bool ppStage = which == eDW_PRESETS || which == eDW_POSTPROCESSING;
    setDockVisible(docks[0], hdrStage);
    setDockVisible(docks[1], hdrStage);
    setDockVisible(docks[2], ppStage);
    setDockVisible(docks[3], ppStage);
    if (which == eDW_HDROPERATOR && docks[1])
        docks[1]->raise();
    // In each pass i is 2 for presets or 3 for post-processing; only the dock matching the
    // requested stage is highlighted and raised. Plain QDockWidgets fail the qobject_cast and are
    // only raised.
    for (int i = 2; i < 4; ++i) {
        const bool highlighted = which == (i == 2 ? eDW_PRESETS : eDW_POSTPROCESSING);
        if (auto* d = qobject_cast<HDRDockWidget*>(docks[i]))
            d->SetHighlighted(highlighted);
        if (highlighted && docks[i])
            docks[i]->raise();
    }
    // The post-processing action mirrors whether the second stage is showing.
    if (postProcessingAct)
        postProcessingAct->setChecked(ppStage);
    for (int i = 0; i < 4; ++i)
        if (docks[i])
            docks[i]->blockSignals(blocked[i]);
    // The contrast label is refreshed after every stage change, even when the operator dock is
    // hidden.
    if (m_pHDROperatorDock)
        m_pHDROperatorDock->UpdateHDRContrastLabel();
}

void HDRMainWindow::dockVisibilityChanged(bool visible)
{
    // Only a dock becoming visible switches the stage; hide notifications, such as those from a
    // tab moving away, are ignored.
    if (!visible)
        return;
    // When this is called directly, sender() matches no dock and nothing happens. Example: the
    // presets dock at position 2 becomes visible, so updateDockWidgets(3) runs.
    const QObject* from = sender();
    const QDockWidget* docks[4] = {dockOf(m_pExposureSeriesDock), dockOf(m_pHDROperatorDock), dockOf(m_pPresetsDock),
                                   dockOf(m_pPostProcessingDock)};
    for (int i = 0; i < 4; ++i) {
        if (docks[i] && from == docks[i]) {
            updateDockWidgets(i + 1);
            return;
        }
    }
}

void HDRMainWindow::highlightPostProcessingDockWidget()
{
    // While a project is loading, the stage is left as it is.
    if (!IProject::s_bLoading)
        updateDockWidgets(eDW_POSTPROCESSING);
}

void HDRMainWindow::hideAllSubWindows()
{
    if (QDockWidget* series = dockOf(m_pExposureSeriesDock)) {
        series->raise();
        series->hide();
    }
    // The operator dock's own signals are blocked during the reset, so anything it emits while its
    // values return to their defaults reaches no slot.
    if (QDockWidget* hdr = dockOf(m_pHDROperatorDock)) {
        hdr->hide();
        const bool blocked = hdr->blockSignals(true);
        m_pHDROperatorDock->ResetAllValues();
        hdr->blockSignals(blocked);
    }
    if (QDockWidget* presets = dockOf(m_pPresetsDock)) {
        presets->raise();
        presets->hide();
    }
    setDockVisible(dockOf(m_pPostProcessingDock), false);
    // The session forgets its state once the post-processing dock is hidden.
    m_pSession->Forget();
    setDockVisible(dockOf(m_pExifDock), false);
    setDockVisible(dockOf(m_pHistogramDock), false);
    if (m_pImagePreview)
        m_pImagePreview->hide();
    if (toolBarImage)
        toolBarImage->hide();
    setDockVisible(dockOf(m_pCompareDock), false);
    // The timeline member is already a QDockWidget, so it is passed without dockOf.
    setDockVisible(m_pTimelineDock, false);
}

void HDRMainWindow::ClearAllSelectedExposureDockStates()
{
    // Nothing happens unless both the dock and a series exist.
    if (m_pExposureSeriesDock && m_pExposureSeries)
        m_pExposureSeriesDock->ClearAllSelectedStates(m_pExposureSeries);
}

// ---- the docks around the stage and their actions ----------------------------------------

void HDRMainWindow::showInfoClicked()
{
    // The dock shows only if the action is both enabled and checked, so a disabled action hides it
    // even while checked. persistentWindowState uses the same rule.
    const bool visible = showInfoAct->isEnabled() && showInfoAct->isChecked();
    if (m_pInfoDockWidget)
        m_pInfoDockWidget->SetInfoDockVisible(visible);
    else if (IInfoDock* dock = ToolkitSeams::InfoDock())
        dock->SetInfoDockVisible(visible);
}

// Closing the dock unchecks its action, so the menu state follows the dock.
void HDRMainWindow::infoDockClosed() { showInfoAct->setChecked(false); }

void HDRMainWindow::showExifClicked()
{
    // Only opening the dock is counted, not closing it.
    if (showExifAct->isChecked())
        count("m_iExifViewed");
    setDockVisible(dockOf(m_pExifDock), showExifAct->isChecked());
}

void HDRMainWindow::exifDockClosed() { showExifAct->setChecked(false); }

void HDRMainWindow::showHistogramClicked()
{
    // The toolbar action and the menu action mirror each other; the sender decides which one is
    // the "other". A call from neither action does nothing.
    QAction* from = qobject_cast<QAction*>(sender());
    QAction* other = from == showHistogramAct ? showHistogramMenuAct
                     : from == showHistogramMenuAct ? showHistogramAct
                                                    : nullptr;
    if (!other)
        return;
    other->setChecked(from->isChecked());
    setDockVisible(dockOf(m_pHistogramDock), from->isChecked());
}

// Closing the dock clears both actions so they stay in step.
void HDRMainWindow::histogramDockClosed()
{
    showHistogramAct->setChecked(false);
    showHistogramMenuAct->setChecked(false);
}

void HDRMainWindow::OnCompareWindowAct() { setDockVisible(dockOf(m_pCompareDock), compareWindowAct->isChecked()); }

// Keeps the action unchecked after the compare dock is closed by its own close control.
void HDRMainWindow::OnCompareWindowClosed() { compareWindowAct->setChecked(false); }

void HDRMainWindow::OnTimelineWindowClosed() { timelineWindowAct->setChecked(false); }

void HDRMainWindow::frameColorClicked(bool checked)
{
    // The label names the active frame colour: checked means ambient, unchecked means grey card.
    frameColorAct->setText(checked ? tr("Rahmenfarbe: Ambient") : tr("Rahmenfarbe: Graukarte"));
}

// ---- window state ---------------------------------------------------------------------------

void HDRMainWindow::restoreDefaultWindowState()
{
    // addToolBar also moves a toolbar that is already in place, which puts both toolbars back at
    // the top.
    count("m_iWindowsResetted");
    toolBar->setVisible(true);
    addToolBar(Qt::TopToolBarArea, toolBar);
    addToolBar(Qt::TopToolBarArea, toolBarImage);
    // The stage docks are docked again rather than left floating: series, operator and presets on
    // the left, post-processing on the right.
    const std::pair<QDockWidget*, Qt::DockWidgetArea> stage[] = {
        {dockOf(m_pHDROperatorDock), Qt::LeftDockWidgetArea},
        {dockOf(m_pExposureSeriesDock), Qt::LeftDockWidgetArea},
        {dockOf(m_pPresetsDock), Qt::LeftDockWidgetArea},
        {dockOf(m_pPostProcessingDock), Qt::RightDockWidgetArea}};
    for (const auto& [dock, area] : stage) {
        if (!dock)
            continue;
        dock->setFloating(false);
        addDockWidget(area, dock);
    }
    // Exif and histogram come back floating and keep the visibility their actions hold. resize(0,
    // 0) lets Qt shrink the exif dock to its minimum size.
    if (QDockWidget* exif = dockOf(m_pExifDock)) {
        exif->setFloating(true);
        addDockWidget(Qt::LeftDockWidgetArea, exif);
        exif->setVisible(showExifAct->isChecked());
        exif->resize(0, 0);
    }
    if (QDockWidget* histogram = dockOf(m_pHistogramDock)) {
        histogram->setFloating(true);
        addDockWidget(Qt::LeftDockWidgetArea, histogram);
        histogram->setVisible(showHistogramAct->isChecked());
    }
    // The info dock has a fixed size only while a series is loaded. It is then hidden and its
    // action unchecked.
    if (QDockWidget* info = dockOf(m_pInfoDockWidget)) {
        info->setFloating(false);
        addDockWidget(Qt::BottomDockWidgetArea, info);
        m_pInfoDockWidget->EnableFixedSize(m_pExposureSeries != nullptr);
    }
    showInfoAct->setChecked(false);
    setDockVisible(dockOf(m_pInfoDockWidget), false);
    // The start dock is shown exactly when the info action is disabled, which is the counterpart
    // of the info dock's rule.
    if (QDockWidget* start = dockOf(m_pInfoDockWidgetStart)) {
        start->setFloating(false);
        addDockWidget(Qt::TopDockWidgetArea, start);
        start->setVisible(!showInfoAct->isEnabled());
    }
    // toggle() fires the toggled signal that is connected to updateFrameColor, so the preview
    // returns to the unchecked frame colour too.
    if (frameColorAct->isChecked())
        frameColorAct->toggle();
    if (m_pImagePreview && m_pImagePreview->m_pAdditionalButton)
        m_pImagePreview->m_pAdditionalButton->setChecked(false);

    // The window is sized to 80% of the full primary screen and centred on its available area.
    // Example: a 1920x1080 screen gives 1536x864, and with an available area of (0,0)-(1919,1039)
    // the centre lands at (959,519).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect full = screen->geometry();
        resize(static_cast<int>(static_cast<float>(full.width()) * 0.8f),
               static_cast<int>(static_cast<float>(full.height()) * 0.8f));
        const QRect available = screen->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(QPoint((available.left() + available.right()) / 2,
                                (available.top() + available.bottom()) / 2));
        move(frame.topLeft());
    }
    // Floating docks are placed after the window has moved. Exif goes 40 px in from the right edge
    // and 120 px down, e.g. x=192, w=1536 with a 300 px wide dock gives 1388. The histogram goes
    // 50 px below the exif dock's height.
    const int x = pos().x(), y = pos().y(), w = width();
    QDockWidget* exif = dockOf(m_pExifDock);
    if (exif)
        exif->move(x + w - exif->width() - 40, y + 120);
    if (QDockWidget* histogram = dockOf(m_pHistogramDock))
        histogram->move(x + w - histogram->width() - 40, y + 170 + (exif ? exif->height() : 0));
    // The compare dock floats near the window's top-left corner and returns to its default sizing.
    if (QDockWidget* compare = dockOf(m_pCompareDock)) {
        compare->setFloating(true);
        addDockWidget(Qt::LeftDockWidgetArea, compare);
        compare->setVisible(compareWindowAct->isChecked());
        compare->move(x + 40, y + 120);
        m_pCompareDock->SetDefaultSizing(true);
    }
}

void HDRMainWindow::persistentWindowState(bool save)
{
    // The layout file lives in the settings folder and sits beside other settings files that have
    // other names.
    const QString path = m_sSettingsPath + QStringLiteral("window.ini");
    QDockWidget* presets = dockOf(m_pPresetsDock);
    QDockWidget* info = dockOf(m_pInfoDockWidget);
    QPushButton* additional = m_pImagePreview ? m_pImagePreview->m_pAdditionalButton : nullptr;
    if (save) {
        // Every key is written in one WriteSettings call, and the callback returns true; a failed
        // write is only logged, and the window keeps running.
        const bool written = lumivex::platform::WriteSettings(path, [&](QSettings& ini) {
            ini.setValue(QStringLiteral("window/geometry"), saveGeometry());
            ini.setValue(QStringLiteral("window/state"), saveState(0));
            if (presets) {
                ini.setValue(QStringLiteral("presetsdock/width"), presets->width());
                ini.setValue(QStringLiteral("presetsdock/height"), presets->height());
            }
            ini.setValue(QStringLiteral("infoact/checked"), showInfoAct->isChecked());
            if (info) {
                ini.setValue(QStringLiteral("infodock/width"), info->width());
                ini.setValue(QStringLiteral("infodock/height"), info->height());
            }
            ini.setValue(QStringLiteral("exifact/checked"), showExifAct->isChecked());
            ini.setValue(QStringLiteral("histogramact/checked"), showHistogramAct->isChecked());
            ini.setValue(QStringLiteral("framecoloract/checked"), frameColorAct->isChecked());
            ini.setValue(QStringLiteral("imagepreview/additional/checked"), additional && additional->isChecked());
            ini.setValue(QLatin1String(kCompareWindowCheckedId), compareWindowAct->isChecked());
            ini.setValue(QStringLiteral("timelinewindowact/checked"), timelineWindowAct->isChecked());
            return true;
        });
        if (!written)
            std::cerr << "window.ini could not be written" << std::endl;
        // The save branch never falls through into the restore branch.
        return;
    }
    QSettings ini(lumivex::platform::settingsToRead(path), QSettings::IniFormat);
    // Each key is applied only if present, so with a missing file or key the current or default
    // layout stays for that part.
    auto has = [&ini](const char* key) { return ini.contains(QLatin1String(key)); };
    auto value = [&ini](const char* key) { return ini.value(QLatin1String(key)); };
    if (has("window/geometry"))
        restoreGeometry(value("window/geometry").toByteArray());
    // A state that does not hold together (a crash or a full disk while the
    // file was written) leaves the default layout, as a missing one does:
    // Qt's reader would follow its counts for minutes.
    if (has("window/state")) {
        const QByteArray state = value("window/state").toByteArray();
        // The check gets the same version 0 that saveState(0) used, along with the number of docks
        // and toolbars that exist now.
        if (MainWindowStateHoldsTogether(state, 0, int(findChildren<QDockWidget*>().size()),
                                         int(findChildren<QToolBar*>().size())))
            restoreState(state, 0);
        else
            std::cout << "window.ini: the saved window layout does not hold together, the default layout stays"
                      << std::endl;
    }
    // A stored size is capped at 16777215, the QWIDGETSIZE_MAX limit, before the cast to int, so a
    // huge value cannot turn negative. A value that is not a number converts to 0.
    if (presets && has("presetsdock/width") && has("presetsdock/height"))
        presets->resize(int(qMin(value("presetsdock/width").toUInt(), 16777215u)),
                        int(qMin(value("presetsdock/height").toUInt(), 16777215u)));
    if (has("infoact/checked"))
        showInfoAct->setChecked(value("infoact/checked").toBool());
    if (info && has("infodock/width") && has("infodock/height"))
        info->resize(int(qMin(value("infodock/width").toUInt(), 16777215u)),
                     int(qMin(value("infodock/height").toUInt(), 16777215u)));
    // A layout stored on a screen that is gone now, or was larger, comes
    // back whole on the screens there are.
    _gui::KeepOnScreen(this);
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        if (dock->isFloating())
            _gui::KeepOnScreen(dock);
    if (has("exifact/checked"))
        showExifAct->setChecked(value("exifact/checked").toBool());
    if (has("histogramact/checked")) {
        showHistogramAct->setChecked(value("histogramact/checked").toBool());
        // Both histogram actions take the stored value so they stay mirrored.
        showHistogramMenuAct->setChecked(value("histogramact/checked").toBool());
    }
    // The action is toggled only when the stored value differs, which fires updateFrameColor once
    // and changes nothing otherwise.
    if (has("framecoloract/checked") && value("framecoloract/checked").toBool() != frameColorAct->isChecked())
        frameColorAct->toggle();
    if (additional && has("imagepreview/additional/checked"))
        additional->setChecked(value("imagepreview/additional/checked").toBool());
    // Dock visibility is decided only after the actions are restored, with the same
    // enabled-and-checked rule as showInfoClicked and the start dock as its counterpart.
    setDockVisible(info, showInfoAct->isEnabled() && showInfoAct->isChecked());
    setDockVisible(dockOf(m_pInfoDockWidgetStart), !showInfoAct->isEnabled());
    // The compare and timeline actions are restored here, but their docks are not shown from this
    // method.
    if (has(kCompareWindowCheckedId))
        compareWindowAct->setChecked(value(kCompareWindowCheckedId).toBool());
    if (has("timelinewindowact/checked"))
        timelineWindowAct->setChecked(value("timelinewindowact/checked").toBool());
}

// ---- window openers ----------------------------------------------------------------------------

void HDRMainWindow::runOpener(QDialog* dialog, const char* key)
{
    // The key is counted before the dialog check, so it is counted even when there is no dialog.
    if (key)
        count(key);
    // The modal run goes through _gui::ExecModal, which receives a callable that calls exec().
    if (dialog)
        _gui::ExecModal(dialog, [dialog] { return dialog->exec(); });
}

// Opening the statistic window is not counted.
void HDRMainWindow::statistic() { runOpener(m_pStatisticWindow, nullptr); }

void HDRMainWindow::benchmark() { runOpener(m_pBenchmarkWindow, "m_iBenchmarkOpened"); }

void HDRMainWindow::panoramaView() { runOpener(m_pPanoramaView, "m_iPanoramaViewerOpened"); }

void HDRMainWindow::about() { runOpener(m_pAboutWindow, "m_iAboutOpened"); }

void HDRMainWindow::presetCombineClicked()
{
    // The helper lives for the whole modal run and is destroyed when the dialog returns.
    HDRPresetTimerStopHelper stop;
    runOpener(m_pPresetCombineWindow, nullptr);
}

void HDRMainWindow::rawDevelopment()
{
    // Nothing happens when no RAW development window was built.
    if (m_pRAWDevelopment)
        m_pRAWDevelopment->Exec();
}

void HDRMainWindow::runBatchWindow(int mode)
{
    if (!m_pBatchWindow)
        return; // not built yet: the document in use stays
    // With a series open, newProject() must return true, otherwise the batch window is not opened
    // at all.
    if (m_pExposureSeries && !newProject())
        return;
    // Mode 0 is batch processing, which runs RAW development first; mode 1 is the image browser.
    if (mode == 0)
        rawDevelopment();
    count(mode == 0 ? "m_iBatchProcessingOpened" : "m_iImageBrowserOpened");
    m_pBatchWindow->setWindowMode(mode);
    m_pBatchWindow->Exec();
    // The buffer is cleared after the modal run and before the result is read.
    MP_ClearBuffer();
    QVector<SExposure> series = m_pBatchWindow->OpenAsProject();
    const QStringList files = m_pBatchWindow->SelectedFiles();
    // A series opened as a project wins over selected files. With neither, saving is disabled and
    // the start page returns, because the project was already closed by newProject.
    if (!series.isEmpty()) {
        loadExposureLatitudeVecSExp(series);
    } else if (!files.isEmpty()) {
        loadExposureLatitude(files);
    } else {
        saveProjectAct->setEnabled(false);
        showStartPage();
    }
}

void HDRMainWindow::exposureSeriesBrowse() { runBatchWindow(1); }

void HDRMainWindow::batchProcessing() { runBatchWindow(0); }

// ---- links, help and the remembered folder -----------------------------------------------------

void HDRMainWindow::homepage()
{
    count("m_iHomepageOpened");
    // The URL is a translatable string, and a placeholder in it is replaced by the stored homepage
    // address, ignoring case.
    QString url = tr("Homepage URL");
    url.replace(QStringLiteral("CODE_HOMEPAGEURL"), m_sHomepageURL, Qt::CaseInsensitive);
    QDesktopServices::openUrl(QUrl(url));
}

void HDRMainWindow::updatePage()
{
    count("m_iUpdatepageOpened");
    // Built the same way as homepage(), with its own placeholder and address.
    QString url = tr("UpdatePage URL");
    url.replace(QStringLiteral("CODE_UPDATEPAGEURL"), m_sUpdatePageURL, Qt::CaseInsensitive);
    QDesktopServices::openUrl(QUrl(url));
}

QString HDRMainWindow::HelpPath() const
{
    // The path is application folder + "/help/lumivexhelp3_" + locale + ".pdf"; for a locale value
    // "de" the name becomes lumivexhelp3_de.pdf.
    return lumivex::ApplicationFolder() + QStringLiteral("/help/") + QStringLiteral("lumivexhelp%1_").arg(3) +
           COptions::getInstance()->m_strLocale + QStringLiteral(".pdf");
}

void HDRMainWindow::help()
{
    const QString path = HelpPath();
    count("m_iHelpOpened");
    // The path is logged before opening, so a missing file can be traced in the console output.
    std::cout << "Öffne: " << path.toStdString() << std::endl;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString HDRMainWindow::pathfromFolderSettings(const QString& key) const
{
    const QString path = ResultSaveFormat::IniPath();
    // An empty string also comes back when the file exists but has no such key.
    if (!QFileInfo(path).isFile())
        return QString(); // missing, or no file (a named pipe would wait for a writer)
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

void HDRMainWindow::pathToFolderSettings(QString path, const QString& key, bool folderOnly)
{
    // Backslashes become slashes. With folderOnly the last segment is cut off, so "C:\img\a.tif"
    // becomes "C:/img"; a path without any slash is stored as an empty string.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folderOnly) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash < 0 ? QString() : path.left(slash);
    }
    // The result of the write is not checked, so a failed write leaves the folder that was
    // remembered before.
    lumivex::platform::WriteSettings(ResultSaveFormat::IniPath(), [&](QSettings& ini) {
        ini.setValue(key, path);
        return true;
    });
}

// ---- textures -------------------------------------------------------------------------------------

void HDRMainWindow::LoadTexture(const QString& fileName, int slot, int width, int height, int bytesPerPixel,
                                int type)
{
    // Textures are read from the "textures" folder under the application folder, and every other
    // argument is passed through unchanged.
    TextureLoader::LoadTexture(lumivex::ApplicationFolder() + QStringLiteral("/textures"), fileName, slot, width,
                               height, bytesPerPixel, type);
}

void HDRMainWindow::LoadAllTextures()
{
    // All textures are loaded from the same folder that LoadTexture uses.
    TextureLoader::LoadAllTextures(lumivex::ApplicationFolder() + QStringLiteral("/textures"));
}
