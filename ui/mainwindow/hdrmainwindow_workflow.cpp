// The main window's workflow: opening photographs (dialogs, drops, messages),
// the two stages, the recalculation control and the post-processing display.

#include "ui/mainwindow/busyscope.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "document/files/projectfiles.h"
#include "ui/seams/editorseams.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessingsession.h"
#include "engine/MP_calc.h"
#include "engine/core/startup.h"
#include "ui/mainwindow/packaheadwhenidle.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/options/options.h"
#include "ui/options/optionswindow.h"
#include "ui/toolkit/dialogfolder.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrdockwidget.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/modalhook.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/views/hdrpanoramaview.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDropEvent>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <cstring>
#include <iterator>
#include <utility>
#include <iostream>

namespace {

// The image extensions a message may carry, in comparison order.
const char* const kMessageExtensions[] = {
    ".ppm", ".pfm", ".jpg", ".jpe", ".jpeg", ".jif", ".tiff", ".tif", ".tif32", ".bmp", ".png", ".psd",
    ".pcx", ".tga", ".exr", ".hdr", ".cr2", ".crw", ".raf", ".fff", ".3fr", ".dng", ".kdc", ".dcr",
    ".mrw", ".nef", ".nrw", ".nrf", ".orf", ".rw2", ".raw", ".rwl", ".pef", ".srw", ".sr2", ".srf",
    ".arw", ".pcd", ".koa", ".iff", ".lbm", ".pict", ".pct", ".pic", ".sgi"};

// Reads the option on each call, so a change of the real-time setting takes effect at the next
// edit without any notification.
bool realTimeMode() { return COptions::getInstance()->m_bRealTimeMode; }

// Tolerates a null dock, so callers can pass the result of dockOf for a window that this build
// does not create.
void setDockVisible(QDockWidget* dock, bool visible)
{
    if (dock)
        dock->setVisible(visible);
}

// Yields null both for a missing window and for a window's own null dock, which lets every
// visibility test here chain through one helper.
template <class T> QDockWidget* dockOf(T* window) { return window ? window->Dock() : nullptr; }

} // namespace

// Statistics are dropped silently when no statistic object exists; every usage counter in this
// file goes through here.
void HDRMainWindow::count(const char* key, int value)
{
    if (m_pStatistic)
        m_pStatistic->HandleValue(QLatin1String(key), value);
}

void HDRMainWindow::CountUsage(const char* key, int delta) { count(key, delta); }

// A minimized window is restored before it is activated and raised, since raising alone would
// leave it iconified when a drop or message arrives.
void HDRMainWindow::pushToFront()
{
    if (isMinimized())
        showNormal();
    activateWindow();
    raise();
}

// Labels category 5 and retitles the progress window that is already open; each caller holds an
// HDRProgressThread in scope when it calls this.
void HDRMainWindow::PostProcessingProgressText()
{
    HDRProgressThread::OpenCategory(5, false);
    HDRProgressThread::AddMessage(5, tr("Berechne Post Processing"), 0);
    HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Tonemapping"));
}

// ---- stages -----------------------------------------------------------------------

bool HDRMainWindow::IsHDRStage() const
{
    // The exposure-series dock's visibility; a build without that dock reads
    // the HDR operator dock, the other dock of the stage.
    QDockWidget* flag = dockOf(m_pExposureSeriesDock);
    if (!flag)
        flag = dockOf(m_pHDROperatorDock);
    // With neither dock present this reports false, so such a build is always treated as being in
    // the post-processing stage.
    return flag && !flag->isHidden();
}

// ---- loading ------------------------------------------------------------------------

QString HDRMainWindow::OptionsFolder(int kind) const
{
    // An empty result means no fixed folder is configured for that kind; the callers then fall
    // back to, and update, the remembered last dialog path.
    return m_pOptionsWindow ? m_pOptionsWindow->GetPath(IOptionsWindow::EPaths(kind)) : QString();
}

// A configured options folder takes priority over the remembered "lastDialogPath"; the chosen
// folder is then passed through _gui::DialogFolder before the dialog uses it.
QString HDRMainWindow::DialogStartFolder(const QString& optionsFolder) const
{
    QString folder = pathfromFolderSettings(QStringLiteral("lastDialogPath"));
    if (!optionsFolder.isEmpty())
        folder = optionsFolder;
    return _gui::DialogFolder(folder);
}

void HDRMainWindow::showStartPage()
{
    // The document closes for good: the chains' shared result buffers of its
    // size go too (a project or photograph opened next runs its chain anew).
    if (newProject() && !m_pExposureSeries)
        m_pSession->ReleaseResults();
}

// Returns false only when the user keeps the open document; with no document it returns true
// without asking, after leaving fullscreen.
bool HDRMainWindow::newProject()
{
    if (showFullscreenAct->isChecked())
        showFullscreenAct->trigger();
    if (!m_pExposureSeries)
        return true;
    if (!confirmDiscardProject()) // the HDR display gamma goes off, then the save question
        return false;
    // Held for the rest of the teardown, from before the series is deleted until every dock has
    // been reset.
    HDRPresetTimerStopHelper stop;
    ClearAllSelectedExposureDockStates();
    // The displayed-exposure pointer is cleared before the series is deleted, so nothing that runs
    // during the teardown can reach an exposure of the old series through it.
    m_pDisplayedExposure = nullptr;
    delete m_pExposureSeries;
    m_pExposureSeries = nullptr;
    // Runs after the series is gone, so it switches to the HDR display gamma and then shows the
    // empty-document state: cleared preview and disabled result actions.
    editExposureLatitude();
    updateExposureDisplay(false, true, false);
    hideAllSubWindows();
    // The engine's full-size scratch and pre-coding blocks of the closed
    // document go back to the system (not while an undo point is restored).
    if (m_iRestoring == 0)
        MP_UI_ReleaseWorkingMemory();
    // The global options are reinitialised only after every view has let go of the old document.
    COptions::getInstance()->init();
    m_pImagePreview->SetInitialButtonState();
    m_pImagePreview->SetNotices(QStringList());
    frameColorAct->setEnabled(false);
    if (m_pPresetsDock) {
        m_pPresetsDock->ResetAllPresets();
        m_pPresetsDock->ClearAllPreviews();
    }
    if (m_pPostProcessingDock) {
        m_pPostProcessingDock->SetCurrentPostProcessing(nullptr);
        m_pPostProcessingDock->ResetAllFilterButtons();
    }
    if (m_pHDROperatorDock)
        m_pHDROperatorDock->ResetPreset();
    if (m_pExposureSeriesDock)
        m_pExposureSeriesDock->ResetPresetToIndex(1);
    if (m_pExifDock)
        m_pExifDock->ShowDefaultCategories();
    if (auto* panorama = qobject_cast<HDRPanoramaView*>(m_pPanoramaView))
        panorama->resetClicked();
    if (m_pCropWindow)
        m_pCropWindow->Reset();
    if (m_pCompareDock)
        m_pCompareDock->Reset();
    if (m_pStencilPainter)
        m_pStencilPainter->Clear();
    // The timeline, the painters, the project and undo actions and state.
    resetProjectAndUndoState();
    setupToolBar(false);
    updateDockWidgets(eDW_NONE);
    if (m_pInfoDockWidget) {
        m_pInfoDockWidget->EnableFixedSize(false);
        m_pInfoDockWidget->SetInfoDockVisible(false);
        m_pInfoDockWidget->UpdateText(m_sStartText);
    }
    showInfoAct->setEnabled(false);
    if (m_pInfoDockWidgetStart) {
        m_pInfoDockWidgetStart->UpdateText(m_sStartText);
        setDockVisible(dockOf(m_pInfoDockWidgetStart), true);
    }
    updateWindowTitle();
    return true;
}

// An empty path means opening from the user. The discard question comes before the dialog, so a
// declined discard opens no dialog, and because the series is then gone, loadCheckedFiles does not
// ask a second time.
void HDRMainWindow::loadImage(QString path)
{
    if (path.isEmpty()) {
        if (m_pExposureSeries && !newProject())
            return;
        const QString optionsFolder = OptionsFolder(IOptionsWindow::ePATH_SINGLE);
        // A registered open-dialog hook replaces the file dialog; false asks it for a single
        // image, and only its first entry is used.
        const QStringList chosen =
            m_OpenDialogHook ? m_OpenDialogHook(false)
                             : QStringList(QFileDialog::getOpenFileName(this, tr("lumivex Einzelbild laden"),
                                                                        DialogStartFolder(optionsFolder),
                                                                        m_sImageFilter));
        path = chosen.value(0);
        if (path.isEmpty())
            return;
        // The last dialog path is remembered only when no fixed options folder is in use, so a
        // configured folder is never overwritten by a browse elsewhere.
        if (optionsFolder.isEmpty())
            pathToFolderSettings(path, QStringLiteral("lastDialogPath"), true);
    }
    // A path that is passed in skips the question here; loadCheckedFiles asks about discarding
    // only once at least one file has passed the loader's check.
    loadCheckedFiles(QStringList(path), true);
}

// Mirrors loadImage for a series. The usage counters are updated only when the paths come from the
// dialog, not when a message hands them in.
void HDRMainWindow::loadExposureLatitude(QStringList paths)
{
    if (paths.isEmpty()) {
        if (m_pExposureSeries && !newProject())
            return;
        const QString optionsFolder = OptionsFolder(IOptionsWindow::ePATH_SERIES);
        paths = m_OpenDialogHook ? m_OpenDialogHook(true)
                                 : QFileDialog::getOpenFileNames(this, tr("Bildsequenz laden"),
                                                                 DialogStartFolder(optionsFolder), m_sImageFilter);
        // Blank entries from the hook are dropped, so an empty hook result and a cancelled dialog
        // both end at the emptiness check below.
        paths.removeAll(QString());
        if (!paths.isEmpty()) {
            if (optionsFolder.isEmpty())
                pathToFolderSettings(paths.first(), QStringLiteral("lastDialogPath"), true);
            count("m_iExposureSeriesLoaded");
            count("m_iExposureSeriesImagesLoaded", int(paths.size()));
            count("m_iSeriesHighestImageAmount", int(paths.size()));
        }
    }
    if (paths.isEmpty())
        return;
    loadCheckedFiles(paths, false);
}

void HDRMainWindow::loadCheckedFiles(const QStringList& paths, bool single)
{
    // Runs in two phases. Inside a 1000-delay progress scope, every path is sorted into present or
    // refused, the present ones are checked by CImageLoader, and the refused ones get an error
    // message in category 1. Only after that window closes is the open document questioned.
    CBusyScope busy(this);
    QVector<SExposure> requests;
    {
        HDRProgressThread progress(1, 1000);
        // A file that is gone, or empty so far, cannot be loaded: the loader's
        // check passes a name with an image extension on to the load.
        QStringList present, refused;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            (!info.exists() || (info.isFile() && info.size() == 0) ? refused : present) << path;
        }
        CImageLoader loader;
        for (const QString& path : present)
            loader.Enqueue(path, false);
        loader.Load();
        // Said under the loader's heading, after the files it checked.
        for (const QString& path : refused)
            CDocumentProgress::AddMessage(
                1,
                CExposure::ExtractFileName(path) + QStringLiteral(": ") +
                    QCoreApplication::translate("IExposure", "Datei konnte nicht geladen werden."),
                2);
        // The index runs over both lists together, so loader results beyond the present list, or
        // present paths with no result, are ignored. Only a slot equal to
        // CLoadThread::CheckMarker() turns into a load request.
        for (int i = 0; i < present.size() && size_t(i) < loader.m_vecBitmaps.size(); ++i) {
            if (loader.m_vecBitmaps[size_t(i)] == CLoadThread::CheckMarker()) {
                SExposure request;
                request.m_strFilePath = present[i];
                requests.append(request);
            }
        }
        loader.DestroyThreads();
    }
    // The open document is given up only for files that can be opened: the
    // loader has said why the others cannot, and the work stays.
    if (!requests.isEmpty() && m_pExposureSeries && !newProject())
        return;
    // Counted for a single-image open even when no request survived the check.
    if (single)
        count("m_iSingleImagesLoaded");
    if (!requests.isEmpty())
        loadExposureLatitudeVecSExp(requests);
}

// Loads into the existing series if there is one, otherwise into a new one. RememberState is
// called before AddSeries so the later change test compares against the state before the load.
void HDRMainWindow::loadExposureLatitudeVecSExp(QVector<SExposure>& exposures)
{
    CBusyScope busy(this);
    prepareExposureSeries();
    // Three base progress categories, plus however many the RAW development window asks for.
    // Example: with 2 extra categories the window opens with 5.
    const unsigned int categories = 3 + (m_pRAWDevelopment ? unsigned(m_pRAWDevelopment->ExtraProgressCategories()) : 0u);
    QStringList notices;
    {
        HDRProgressThread progress(categories, 0);
        m_pExposureSeries->RememberState();
        m_pExposureSeries->AddSeries(exposures);
        // Read while the progress object still lives, because the notices belong to it and are
        // gone once its scope ends.
        notices = progress.Notices(1); // the loader's: a file opened damaged
    }
    if (!m_pExposureSeries->m_vExposures.isEmpty()) {
        if (m_pRAWDevelopment) {
            const int type = m_pRAWDevelopment->getImageTypeIndex();
            // Only image-type indices 0 to 9 are counted, each under its own key, for example
            // "m_iRawDevMotiv3" for index 3.
            if (type >= 0 && type <= 9)
                count(QStringLiteral("m_iRawDevMotiv%1").arg(type).toLatin1().constData());
        }
        postLoad(false, false, true);
        // The lambda reads m_pExposureSeries again each time it runs, rather than keeping the
        // pointer from this moment.
        PackPictureWhenIdle(this, [this] { return m_pExposureSeries; }, ProjectFiles::PackAheadFolder(UndoRoot()));
        // The progress window has closed with the load: what it noted (a
        // damaged file opened grey below the break) stays in the status bar
        // until the next load.
        m_pImagePreview->SetNotices(notices);
    } else {
        // If no exposure survived the load, the series object is deleted and the pointer cleared,
        // so every later check sees no document.
        delete m_pExposureSeries;
        m_pExposureSeries = nullptr;
    }
}

// Creates the series on first use and, on every call, copies the HDR operator dock's kernel name
// and parameter values into it. This is why operatorUpdated calls it after RememberState.
void HDRMainWindow::prepareExposureSeries()
{
    if (!m_pExposureSeries) {
        // The RAW development dialog runs before the first series exists, and only when the load
        // mode is 1 and the dialog's show-again box is checked.
        if (MP_UI_GetRawDevOnLoadMode() == 1 && m_pRAWDevelopment && m_pRAWDevelopment->IsShowAgainChecked())
            m_pRAWDevelopment->Exec();
        m_pExposureSeries = new CExposureSeries();
    }
    if (m_pHDROperatorDock) {
        m_pExposureSeries->m_strKernelName = m_pHDROperatorDock->GetKernelName();
        m_pHDROperatorDock->GetParameterValues(m_pExposureSeries->m_pfParameterValues);
    }
}

// The post-processing stage is chosen for any load that is not a project, and for a project saved
// in that stage. The stage decides which docks are shown and whether presets are computed at once.
void HDRMainWindow::postLoad(bool fromProject, bool projectInPostProcessing, bool)
{
    const bool pp = !fromProject || projectInPostProcessing;
    MP_UI_SetDisplayGammaHDRMode(0);
    updateExposureDisplay(false, true, false);
    if (m_pExifDock && m_pExposureSeries)
        m_pExifDock->UpdateExif(m_pExposureSeries->m_pMaster);
    setDockVisible(dockOf(m_pExposureSeriesDock), !pp);
    setDockVisible(dockOf(m_pHDROperatorDock), !pp);
    setDockVisible(dockOf(m_pExifDock), showExifAct->isChecked());
    setDockVisible(dockOf(m_pHistogramDock), showHistogramAct->isChecked());
    setDockVisible(dockOf(m_pPresetsDock), pp);
    setDockVisible(dockOf(m_pPostProcessingDock), pp);
    m_pSession->Forget();
    m_pImagePreview->show();
    toolBarImage->show();
    m_pImagePreview->SetPreviewButtonVisible(MP_UI_GetPreviewScalingFactor() < 1.0f);
    // A series whose state differs from the remembered one leaves the refresh button disabled
    // here; the stage change below computes it.
    if (m_pExposureSeries && m_pExposureSeries->HasStateChanged(true))
        m_pImagePreview->SetRefreshButtonEnabled(false);
    if (m_pExposureSeriesDock)
        m_pExposureSeriesDock->ScrollToCenter();
    if (m_pInfoDockWidget)
        m_pInfoDockWidget->EnableFixedSize(true);
    showInfoAct->setEnabled(true);
    for (QAction* action : {saveProjectAsAct, setUndoAct, timelineWindowAct})
        if (action)
            action->setEnabled(true);
    showInfoClicked();
    setDockVisible(dockOf(m_pInfoDockWidgetStart), false);
    for (QAction* action : {saveProjectAsAct, frameColorAct, setUndoAct, timelineWindowAct})
        action->setEnabled(true);
    setupToolBar(true);
    // In the post-processing stage the presets are built straight away; otherwise only the
    // exposure-series docks are refreshed.
    if (pp)
        postProcessing();
    else
        updateDockWidgets(eDW_EXPOSURESERIES);
    setDockVisible(dockOf(m_pCompareDock), compareWindowAct->isChecked());
}

// True while busy, while the engine reports calculating mode 1, or while any modal widget is open.
// Drops, messages and OpenFilesTogether all defer or refuse files on this test.
bool HDRMainWindow::IsTakingFilesLater() const
{
    return IsBusy() || MP_UI_GetIsCalculatingMode() == 1 || QApplication::activeModalWidget() != nullptr;
}

// Does nothing when there is no batch window; otherwise the folder is handed over first, so the
// browser opens on it.
void HDRMainWindow::browseFolder(const QString& folder)
{
    if (!m_pBatchWindow)
        return;
    m_pBatchWindow->setDragDropFolder(folder);
    // The drop returns before the browser's modal loop starts.
    QTimer::singleShot(10, this, &HDRMainWindow::exposureSeriesBrowse);
}

void HDRMainWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // Nothing is opened under a running operation or an open dialog.
    if (!data || !data->hasUrls() || IsTakingFilesLater()) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = data->urls();
    // The refusal applies only to a single URL; with several URLs the drop is accepted, and
    // openDroppedFiles then warns that only one file may be loaded.
    if (urls.size() == 1 && (!urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty())) {
        event->ignore();
        return; // a remote address names no file here
    }
    event->acceptProposedAction();
    QStringList paths;
    for (const QUrl& url : urls)
        paths << url.toLocalFile();
    openDroppedFiles(paths);
}

// Retries every 50 ms for as long as the window stays occupied. The lambda holds its own copy of
// the path list, so the caller's list may go away.
void HDRMainWindow::OpenFilesTogether(const QStringList& paths)
{
    if (IsTakingFilesLater()) {
        // As a drop is refused then, so these wait until the window is free.
        QTimer::singleShot(50, this, [this, paths] { OpenFilesTogether(paths); });
        return;
    }
    openDroppedFiles(paths);
}

// Exactly one path is opened. The project extension is tested first, and case-sensitively; then a
// folder opens the browser; anything else goes to loadImage. Two or more paths only raise the
// warning box.
void HDRMainWindow::openDroppedFiles(const QStringList& paths)
{
    pushToFront();
    if (paths.size() == 1) {
        const QString& path = paths.first();
        if (path.endsWith(QLatin1String(".lumivexProject"))) {
            count("m_iDragDropLoadProject");
            openProject(path);
            return;
        }
        if (QFileInfo(path).isDir()) {
            count("m_iDragDropLoadFolder");
            browseFolder(path);
            return;
        }
        count("m_iDragDropLoadImage");
        loadImage(path);
        return;
    }
    HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"), tr("Bitte nur eine Datei einladen."), QString(),
                      tr("Ok"));
    _gui::ExecModal(&box, [&box] { return box.exec(); });
}

// Does nothing while busy and leaves the message stored. std::exchange hands the stored message on
// and empties it, so it can only be interpreted once.
void HDRMainWindow::InterpretDeferredMessage()
{
    if (!m_bMessageDeferred || IsBusy())
        return;
    m_bMessageDeferred = false;
    InterpretReceivedMessage(std::exchange(m_sDeferredMessage, QString()));
}

void HDRMainWindow::InterpretReceivedMessage(QString message)
{
    if (!message.isEmpty() && IsTakingFilesLater()) {
        // Replacing the document under a running operation or an open dialog
        // would pull it away from under them: keep the last message for later.
        m_sDeferredMessage = message;
        m_bMessageDeferred = true;
        // When the window is only occupied by a calculation or a dialog, a 50 ms timer retries.
        // When it is busy, no retry is scheduled here.
        if (!IsBusy())
            QTimer::singleShot(50, this, &HDRMainWindow::InterpretDeferredMessage);
        return;
    }
    // A file that arrives asks before it replaces unsaved work, as a drop does.
    const int askForSave = MP_UI_GetAskForSaveProjectMode();
    const int rawDevOnLoad = MP_UI_GetRawDevOnLoadMode();
    if (!message.isEmpty()) {
        if (m_pRAWDevelopment)
            m_pRAWDevelopment->rememberGroupboxStates();
        // The tag is removed from the message together with its trailing space, so the remaining
        // text is the path alone.
        const QString rawTag = QStringLiteral("-rawdevelopment ");
        const bool rawDevelopment = message.contains(rawTag);
        if (rawDevelopment) {
            MP_UI_SetRawDevOnLoadMode(1);
            message.remove(rawTag);
        } else {
            MP_UI_SetRawDevOnLoadMode(0);
            if (m_pRAWDevelopment)
                m_pRAWDevelopment->disableAllGroupboxStates();
        }
        if (message.endsWith(QLatin1String(".lumivexProject"))) {
            MP_UI_SetAskForSaveProjectMode(1);
            message.replace(QLatin1Char('\\'), QLatin1Char('/'));
            std::cout << "OpenProject: " << message.toStdString() << std::endl;
            pushToFront();
            // The message is cleared after the project opens, and every later branch tests for an
            // empty message, so a project message goes no further.
            openProject(message);
            message.clear();
        }
        std::cout << "Command Line Load:" << message.toStdString() << std::endl;
        QString lower = message.toLower();
        std::cout << "Command Line Lower:" << lower.toStdString() << std::endl;

        // A message that names one existing file is that file, whatever it
        // holds (the loader says when it is no image); one that names a
        // folder opens the browser there, as a dropped folder does.
        QString asPath = message;
        asPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
        bool used = false;
        const QFileInfo named(asPath);
        if (!message.isEmpty() && named.isFile()) {
            const QString lowerPath = asPath.toLower();
            pushToFront();
            loadImage(asPath);
            // Only the first two entries of the extension table count as coming from a plug-in;
            // this test compares case-insensitively on the normalised path.
            if (lowerPath.endsWith(QLatin1String(kMessageExtensions[0])) ||
                lowerPath.endsWith(QLatin1String(kMessageExtensions[1])))
                count("m_iImagesFromPlugin");
            used = true;
        } else if (!message.isEmpty() && named.isDir()) {
            pushToFront();
            browseFolder(asPath);
            used = true;
        }
        // Tries each extension in table order until one fits. A message that ends in it with one
        // occurrence is loaded as a single image. Two or more occurrences split the message into a
        // series. Example: "a.jpg b.jpg" gives two ".jpg" hits and the paths "a.jpg" and "b.jpg".
        for (int i = 0; !used && !message.isEmpty() && i < int(std::size(kMessageExtensions)); ++i) {
            const QString e = QLatin1String(kMessageExtensions[i]);
            const int n = int(lower.count(e));
            // An extension that merely contains another does not fit too early: "x.jpeg" has one
            // ".jpe" but does not end in it, so the loop goes on to ".jpeg".
            if (lower.endsWith(e) && n == 1) {
                message.replace(QLatin1Char('\\'), QLatin1Char('/'));
                pushToFront();
                loadImage(message);
                if (i < 2)
                    count("m_iImagesFromPlugin");
                used = true;
            } else if (n > 1) {
                message.replace(QLatin1Char('\\'), QLatin1Char('/'));
                if (m_pRAWDevelopment)
                    m_pRAWDevelopment->recoverGroupboxStates();
                QStringList paths;
                for (int k = 0; k < n; ++k) {
                    // Each path ends at the next occurrence of the extension, and one separator
                    // character after it is dropped. Tracing "a.jpg b.jpg": p is 1, end is 5,
                    // "a.jpg" is taken, and six characters are removed. The remaining "b.jpg"
                    // gives end 5, which equals its size, so nothing more is removed.
                    const int p = int(lower.indexOf(e));
                    const int end = p + int(e.size());
                    paths.append(message.left(end));
                    if (end < message.size()) {
                        message.remove(0, end + 1);
                        // The lower-case copy is cut in step with the message, so the indices
                        // found in it stay valid for slicing the original text.
                        lower.remove(0, end + 1);
                    }
                }
                pushToFront();
                loadExposureLatitude(paths);
                used = true;
            }
        }
        if (!used && !message.isEmpty()) {
            // Neither a file, a folder nor an image name: the loader's check
            // tells the user that it found no image there.
            pushToFront();
            loadImage(asPath);
        }
        if (!rawDevelopment && m_pRAWDevelopment)
            m_pRAWDevelopment->recoverGroupboxStates();
    }
    MP_UI_SetAskForSaveProjectMode(askForSave);
    MP_UI_SetRawDevOnLoadMode(rawDevOnLoad);
}

// ---- recalculation control -----------------------------------------------------------

unsigned int HDRMainWindow::getProgressThreadDelay() const
{
    // Returns 500 when the working image is no larger in megapixels than the preview size, else 0.
    // Each progress window here takes this value as its delay. Example: 4000 by 3000 is 12
    // megapixels, so the result is 500 only when the preview size is at least 12.
    if (!m_pExposureSeries)
        return 0;
    const unsigned int w = m_pExposureSeries->GetWorkingWidth();
    const unsigned int h = m_pExposureSeries->GetWorkingHeight();
    const float megapixels = float(w) * float(h) / 1000000.0f;
    return megapixels <= MP_UI_GetPreviewSize() ? 500u : 0u;
}

// A document must be open, since the series is dereferenced without a check; every caller tests
// for it. With compareState set, an unchanged state returns without work.
void HDRMainWindow::recalculateAfterChange(bool compareState, bool force, bool keepDisplayed)
{
    if (compareState && !m_pExposureSeries->HasStateChanged(false))
        return;
    if (realTimeMode()) {
        CBusyScope busy(this);
        bool computed = false;
        {
            HDRProgressThread progress(1, getProgressThreadDelay());
            // The result is taken inside the progress scope, and the display is updated only after
            // that window has closed, and only when HDR reports that it computed something.
            computed = m_pExposureSeries->HDR(force);
        }
        if (computed)
            updateExposureDisplay(keepDisplayed, true, keepDisplayed);
    } else {
        // Outside real-time mode nothing is computed; the refresh button is enabled so the user
        // can start the calculation.
        m_pImagePreview->SetRefreshButtonEnabled(true);
    }
}

void HDRMainWindow::activateExposure(CExposure* exposure, bool active)
{
    if (exposure && m_pExposureSeries) {
        // The state is remembered before the flag changes. Since compareState is false, the
        // recalculation is not skipped by the change test.
        m_pExposureSeries->RememberState();
        exposure->m_bActive = active;
        recalculateAfterChange(false, false, false);
    }
    updateDockWidgets(eDW_EXPOSURESERIES);
}

void HDRMainWindow::globalWeightChanged(CExposure* exposure, float weight)
{
    if (exposure && m_pExposureSeries) {
        // A weight other than -1 already set on the exposure moves the dock's preset back to index
        // 0.
        if (exposure->m_fGlobalWeight != -1.0f && m_pExposureSeriesDock)
            m_pExposureSeriesDock->ResetPresetToIndex(0);
        m_pExposureSeries->RememberState();
        exposure->m_fGlobalWeight = weight;
        // Compares against the state remembered just above, so setting the same weight again
        // computes nothing, and the displayed exposure is kept.
        recalculateAfterChange(true, false, true);
    }
    updateDockWidgets(eDW_EXPOSURESERIES);
}

void HDRMainWindow::synExposureValueChanged(CExposure* exposure, float value)
{
    // An unchanged value does no work; only the docks are refreshed.
    if (exposure && m_pExposureSeries && value != exposure->m_fExposureValue) {
        CBusyScope busy(this);
        m_pExposureSeries->RememberState();
        bool computed = false;
        {
            HDRProgressThread progress(2, getProgressThreadDelay());
            if (exposure->m_bSynthetic) {
                // A synthetic exposure is rebuilt from the master at the new value.
                exposure->Synthetic(m_pExposureSeries->m_pMaster, value);
            } else {
                exposure->ReExpose(value);
                // Re-exposing the master also rebuilds the synthetic exposures, since they are
                // derived from it.
                if (exposure->m_bMaster)
                    m_pExposureSeries->UpdateSynthetics();
            }
            if (realTimeMode())
                computed = m_pExposureSeries->HDR(false);
        }
        // Outside real-time mode the displayed exposure is redrawn at once even though the HDR
        // result is not recomputed yet.
        if (!realTimeMode() || computed)
            updateExposureDisplay(true, true, true);
        if (m_pDisplayedExposure)
            updateHistogram();
        if (!realTimeMode())
            m_pImagePreview->SetRefreshButtonEnabled(true);
    }
    updateDockWidgets(eDW_EXPOSURESERIES);
}

void HDRMainWindow::deleteExposure(CExposure* exposure)
{
    if (exposure && m_pExposureSeries) {
        CBusyScope busy(this);
        // The pointer is dropped before the removal, so the display no longer points at the
        // exposure being removed.
        if (m_pDisplayedExposure == exposure)
            m_pDisplayedExposure = nullptr;
        {
            HDRProgressThread progress(1, getProgressThreadDelay());
            m_pExposureSeries->Remove(exposure, true, false);
        }
        updateExposureDisplay(false, true, false);
        m_pImagePreview->SetRefreshButtonEnabled(false);
    }
    updateDockWidgets(eDW_EXPOSURESERIES);
}

void HDRMainWindow::syntheticExposure(CExposure* exposure)
{
    if (!m_pExposureSeries) {
        updateDockWidgets(eDW_EXPOSURESERIES);
        return;
    }
    CBusyScope busy(this);
    const qsizetype before = m_pExposureSeries->m_vExposures.size();
    unsigned int delay = getProgressThreadDelay();
    // Re-adding a synthetic exposure that has a file name also aligns it and reruns HDR. That
    // needs the RAW categories and a progress window without delay.
    const bool reload = exposure && exposure->m_bSynthetic && !exposure->m_strFileName.isEmpty();
    unsigned int categories = 1;
    if (reload) {
        categories = 2 + (m_pRAWDevelopment ? unsigned(m_pRAWDevelopment->ExtraProgressCategories()) : 0u);
        delay = 0;
    }
    {
        HDRProgressThread progress(categories, delay);
        m_pExposureSeries->AddSynthetic(exposure, -1.0f, true, true);
        if (reload) {
            m_pExposureSeries->AlignAndOptimizeFromDialog(exposure);
            m_pExposureSeries->HDR(false);
        }
    }
    // An unchanged exposure count keeps the currently displayed exposure. A changed count resets
    // the view to the result and, outside real-time mode, enables refresh.
    const bool sameCount = m_pExposureSeries->m_vExposures.size() == before;
    updateExposureDisplay(sameCount, true, false);
    if (!realTimeMode() && !sameCount)
        m_pImagePreview->SetRefreshButtonEnabled(true);
    updateDockWidgets(eDW_EXPOSURESERIES);
}

void HDRMainWindow::showLimitsClicked()
{
    if (!m_pExposureSeries)
        return;
    const bool hdrStage = IsHDRStage();
    // The display is rendered only in the HDR stage. In the post-processing stage the limits show
    // up through rebuilt presets instead.
    updateExposureDisplay(true, hdrStage, false);
    if (hdrStage)
        return;
    recomputeAllPresets(1);
}

void HDRMainWindow::recomputeAllPresets(unsigned int categories)
{
    CBusyScope busy(this);
    // The progress window stays open for the whole function, until every preset preview has been
    // built.
    HDRProgressThread progress(categories, getProgressThreadDelay());
    PostProcessingProgressText();
    m_pSession->Forget();
    if (m_pPresetsDock)
        m_pPresetsDock->CreateAllPreviews(true);
    m_pImagePreview->SetRefreshButtonEnabled(false);
}

void HDRMainWindow::ChangeOrientation(EOrientation operation)
{
    // Nothing happens without exposures. Any operation value outside the four cases is ignored.
    if (!m_pExposureSeries || m_pExposureSeries->m_vExposures.isEmpty())
        return;
    switch (operation) {
    case eMIRROR:
        m_pExposureSeries->Mirror();
        break;
    case eFLIP:
        m_pExposureSeries->Flip();
        break;
    case eROTATE_LEFT:
        m_pExposureSeries->RotateLeft();
        break;
    case eROTATE_RIGHT:
        m_pExposureSeries->RotateRight();
        break;
    }
}

void HDRMainWindow::geometryClicked()
{
    if (!m_pExposureSeries)
        return;
    // A crop rectangle and caption of the old orientation no longer fit.
    if (m_pCropWindow)
        m_pCropWindow->Reset();
    const bool hdrStage = IsHDRStage();
    CBusyScope busy(this);
    // Two progress categories in the post-processing stage, since the presets are rebuilt after
    // the HDR pass.
    HDRProgressThread progress(hdrStage ? 1 : 2, getProgressThreadDelay());
    m_pExposureSeries->HasStateChanged(true);
    m_pExposureSeries->HDR(false);
    updateExposureDisplay(true, hdrStage, true);
    if (!hdrStage) {
        PostProcessingProgressText();
        m_pSession->Forget();
        if (m_pPresetsDock)
            m_pPresetsDock->CreateAllPreviews(true);
        m_pImagePreview->SetRefreshButtonEnabled(false);
    }
}

void HDRMainWindow::operatorUpdated()
{
    if (m_pExposureSeries) {
        m_pExposureSeries->RememberState();
        prepareExposureSeries();
        // A single exposure shown as a weightmap stays displayed. One shown in colour, or the
        // result, is replaced by the new result.
        recalculateAfterChange(true, false, !m_bDisplayedAsColour);
    }
    updateDockWidgets(eDW_HDROPERATOR);
}

void HDRMainWindow::operatorUpdatedForced()
{
    if (m_pExposureSeries) {
        m_pExposureSeries->RememberState();
        prepareExposureSeries();
        // Unlike operatorUpdated, the change test is skipped and HDR is forced, so identical
        // operator settings still recompute.
        recalculateAfterChange(false, true, !m_bDisplayedAsColour);
    }
    updateDockWidgets(eDW_HDROPERATOR);
}

// Recomputes HDR unconditionally, whatever real-time mode says, and then always returns the
// preview to the result image.
void HDRMainWindow::UpdateHDRForced()
{
    if (!m_pExposureSeries)
        return;
    CBusyScope busy(this);
    HDRProgressThread progress(1, getProgressThreadDelay());
    m_pExposureSeries->HDR(true);
    updateExposureDisplay(false, true, false);
    updateDockWidgets(eDW_EXPOSURESERIES);
}

void HDRMainWindow::postProcessing()
{
    // Unchecking the stage action does not leave the stage: the action is checked again and only
    // the preset docks are refreshed.
    if (sender() == postProcessingAct && postProcessingAct && !postProcessingAct->isChecked()) {
        updateDockWidgets(eDW_PRESETS);
        postProcessingAct->setChecked(true);
        return;
    }
    MP_UI_SetDisplayGammaHDRMode(0);
    m_pImagePreview->EnableShowLimits();
    // Outside real-time mode a pending HDR result is computed first, so the presets are built from
    // the current result.
    if (!realTimeMode() && IsHDRStage())
        refreshClicked();
    CBusyScope busy(this);
    HDRProgressThread progress(1, getProgressThreadDelay());
    PostProcessingProgressText();
    if (m_pPresetsDock)
        m_pPresetsDock->CreateAllPreviews(true);
    m_pImagePreview->SetRefreshButtonEnabled(false);
    if (m_pExifDock && m_pExposureSeries)
        m_pExifDock->UpdateExif(m_pExposureSeries->m_pMaster);
    updateDockWidgets(eDW_PRESETS);
    UpdateCompareWindow();
}

void HDRMainWindow::editExposureLatitude()
{
    // Gamma mode 1 here pairs with mode 0 in postProcessing and postLoad.
    MP_UI_SetDisplayGammaHDRMode(1);
    m_pImagePreview->DisableShowLimits();
    updateExposureDisplay(false, true, false);
    // The stage is read before the dock switch below, so leaving post-processing shows the result
    // image once.
    if (!IsHDRStage())
        showResultImage();
    m_pSession->Forget();
    updateDockWidgets(eDW_EXPOSURESERIES);
    UpdateCompareWindow();
}

// With a document, there are three cases. Without a displayed exposure, or when it should not be
// kept, the result is shown and the selection cleared. A weightmap view is redrawn with its
// histogram. A colour view is redrawn without a histogram. With render false only the docks and
// actions are updated.
void HDRMainWindow::updateExposureDisplay(bool keepDisplayed, bool render, bool dockRefreshOnly)
{
    const bool document = m_pExposureSeries && !m_pExposureSeries->m_vExposures.isEmpty();
    if (document) {
        if (!keepDisplayed || !m_pDisplayedExposure) {
            if (render) {
                ShowPreviewPixmap(m_pExposureSeries->CreatePixmap(-1, -1));
                dockHistogram(m_pExposureSeries, false);
            }
            m_pDisplayedExposure = nullptr;
            if (m_pExposureSeriesDock)
                m_pExposureSeriesDock->resetLabelHighlights();
        } else if (!m_bDisplayedAsColour) {
            if (render) {
                ShowPreviewPixmap(m_pDisplayedExposure->CreatePixmapFromWeightmap(-1, -1));
                dockHistogram(m_pDisplayedExposure, false);
            }
        } else if (render) {
            ShowPreviewPixmap(m_pDisplayedExposure->CreatePixmap(-1, -1));
        }
    } else {
        // The empty state drops the cached pixmap as well as clearing the preview widget.
        m_PreviewPixmap = QPixmap();
        m_pImagePreview->Clear();
        if (m_pExposureSeriesDock)
            m_pExposureSeriesDock->resetLabelHighlights();
    }
    if (m_pExposureSeriesDock)
        m_pExposureSeriesDock->UpdateDisplay(document ? m_pExposureSeries : nullptr, dockRefreshOnly);
    // Each result action follows whether a non-empty document is open.
    for (QAction* action : {saveResultImageAct, sendResultImageToVorlixAct, printResultImageAct, sendResultImageToAct,
                            postProcessingAct, showExifAct, showHistogramAct, showHistogramMenuAct, showFullscreenAct})
        action->setEnabled(document);
    if (!document)
        showHistogramAct->setIcon(QIcon::fromTheme(QStringLiteral("histogramm")));
}

void HDRMainWindow::showResultImage()
{
    if (m_pExposureSeries) {
        ShowPreviewPixmap(m_pExposureSeries->CreatePixmap(-1, -1));
        if (m_pExifDock)
            m_pExifDock->UpdateExif(m_pExposureSeries->m_pMaster);
        dockHistogram(m_pExposureSeries, false);
        m_pDisplayedExposure = nullptr;
    }
    if (m_pExposureSeriesDock)
        m_pExposureSeriesDock->resetLabelHighlights();
    if (m_pPresetsDock && m_pPresetsDock->Dock() && !m_pPresetsDock->Dock()->isHidden())
        m_pPresetsDock->resetLabelHighlights();
}

void HDRMainWindow::UpdateCompareWindow()
{
    const QDockWidget* hdr = dockOf(m_pHDROperatorDock);
    const QDockWidget* pp = dockOf(m_pPostProcessingDock);
    // The compare dock is refreshed only while one of the two stage docks is visible. A successful
    // refresh is logged to standard output.
    const bool stageShown = (hdr && !hdr->isHidden()) || (pp && !pp->isHidden());
    if (stageShown && m_pCompareDock && m_pCompareDock->Refresh())
        std::cout << "m_pCompareDock->Refresh()" << std::endl;
}

void HDRMainWindow::displayExposureColour(CExposure* exposure) { displayExposure(exposure, true); }

void HDRMainWindow::displayExposureWeightmap(CExposure* exposure) { displayExposure(exposure, false); }

void HDRMainWindow::displayExposure(CExposure* exposure, bool colour)
{
    if (exposure) {
        // Clicking the same exposure in the same mode again returns to the result; another
        // exposure, or a switch of mode, shows the exposure.
        if (m_pDisplayedExposure == exposure && m_bDisplayedAsColour == colour) {
            showResultImage(); // a second click returns to the result
        } else {
            ShowPreviewPixmap(colour ? exposure->CreatePixmap(-1, -1) : exposure->CreatePixmapFromWeightmap(-1, -1));
            dockHistogram(exposure, false);
            m_pDisplayedExposure = exposure;
            m_bDisplayedAsColour = colour;
            if (m_pExifDock)
                m_pExifDock->UpdateExif(exposure);
        }
    }
    updateDockWidgets(eDW_EXPOSURESERIES);
}


void HDRMainWindow::MarkHDRStarted()
{
    // A call from another thread is re-posted to the window's thread through a queued invocation,
    // and the current call returns, so the actions and the title change only on the GUI thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &HDRMainWindow::MarkHDRStarted, Qt::QueuedConnection);
        return;
    }
    if (saveProjectAct)
        saveProjectAct->setEnabled(true);
    ++m_iChangeCounter;
    // From the third call onward, each change also clears the timeline selection.
    if (m_iChangeCounter > 2 && m_pTimelineDock)
        m_pTimelineDock->SetAllUnselected();
    updateWindowTitle();
}

void HDRMainWindow::MarkChanged() { MarkHDRStarted(); }
