// The main window's post-processing stage: the post-processing session's host
// and observer (the preview, the histograms, the comparison and the geometry
// masks of its results), the slots of the post-processing docks, which hand
// their decisions to the session, the refresh and preview-mode switches, and
// the current image the other windows read.

#include "ui/mainwindow/busyscope.h"
#include "ui/mainwindow/hdrmainwindow.h"

#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessingsession.h"
#include "engine/MP_calc.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/options/options.h"
#include "ui/seams/editorseams.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/views/hdrimagepreview.h"

#include <QAction>
#include <QIcon>

#include <memory>
#include <optional>

// Both operators ask the session on every use, so the view always follows the session's current
// chain instead of holding one.
CCurrentChainView::operator CPostProcessing*() const { return m_pSession->Current(); }

CPostProcessing* CCurrentChainView::operator->() const { return m_pSession->Current(); }

void HDRMainWindow::realTimeModeToggled(bool on)
{
    // The option is stored first. Switching on refreshes at once; switching off only disables the
    // refresh button.
    COptions::getInstance()->m_bRealTimeMode = on;
    if (on)
        refreshClicked();
    else
        m_pImagePreview->SetRefreshButtonEnabled(false);
}

void HDRMainWindow::refreshClicked()
{
    if (IsHDRStage()) {
        // In the HDR stage a refresh happens only with exposures and an enabled refresh button.
        // The progress scope closes before the display update.
        if (m_pExposureSeries && !m_pExposureSeries->m_vExposures.isEmpty() &&
            m_pImagePreview->GetRefreshButtonEnabled()) {
            CBusyScope busy(this);
            {
                HDRProgressThread progress(1, getProgressThreadDelay());
                m_pExposureSeries->HDR(false);
            }
            updateExposureDisplay(true, true, true);
        }
    } else {
        m_pSession->Refresh();
    }
    // Either way the refresh button ends disabled.
    m_pImagePreview->SetNextRefreshButtonEnabledIgnore(false);
    m_pImagePreview->SetRefreshButtonEnabled(false);
}

void HDRMainWindow::previewModeToggled(bool on)
{
    HDRPresetTimerStopHelper stop;
    // The option is stored before the early return, so the mode flips even without a document.
    COptions::getInstance()->m_bPreviewMode = on;
    if (!m_pExposureSeries || m_pExposureSeries->m_vExposures.isEmpty())
        return;
    CBusyScope busy(this);
    // Post-processing runs again only when a chain exists and the HDR stage is over. That case
    // uses two progress categories instead of one.
    const bool pp = m_pPostProcessing && !IsHDRStage();
    {
        // A save's switch runs in the save's progress window.
        std::optional<HDRProgressThread> progress;
        if (!m_bSaveSwitch)
            progress.emplace(pp ? 2 : 1, getProgressThreadDelay());
        // The series is flagged as changed before HDR runs again, inside the same progress window.
        m_pExposureSeries->HasStateChanged(true);
        m_pExposureSeries->HDR(false);
        if (pp) {
            PostProcessingProgressText();
            // The argument is true only for a save's switch to full size.
            m_pSession->RerunAtWorkingSize(m_bSaveSwitch && !on);
        }
    }
    // The full size for a file is computed only: the preview shows the
    // result again once it is back at the preview size.
    if (m_bSaveSwitch && !on)
        return;
    if (pp) {
        ShowPreviewPixmap(m_pSession->MainResult().Pixmap(true));
        dockHistogram(nullptr, true);
    } else {
        updateExposureDisplay(true, true, true);
    }
    m_pImagePreview->SetRefreshButtonEnabled(false);
    // After a display update the preview returns to actual size and the operator dock's contrast
    // label is refreshed.
    m_pImagePreview->actualSizeClicked();
    if (m_pHDROperatorDock)
        m_pHDROperatorDock->UpdateHDRContrastLabel();
}

// ---- post-processing display -----------------------------------------------------------

void HDRMainWindow::ResultAtFullSize(bool fullSize)
{
    // The toggle happens only when it moves towards the wanted size. Examples: fullSize true while
    // in preview mode toggles to full size; fullSize true while already at full size returns;
    // fullSize false at full size toggles back to preview.
    if (IsPreviewMode() != fullSize)
        return;
    // The flag is raised only around the toggle. It makes previewModeToggled skip its own progress
    // window and, on the way to full size, the display update.
    m_bSaveSwitch = true;
    TogglePreviewMode();
    m_bSaveSwitch = false;
}

void HDRMainWindow::ShowPreviewPixmap(const QPixmap& pixmap)
{
    // The pixmap is kept in m_PreviewPixmap as well as shown in the preview.
    m_PreviewPixmap = pixmap;
    m_pImagePreview->SetPixmap(pixmap);
}

// ---- the post-processing session's host and observer ------------------------------------

bool HDRMainWindow::RealTimeMode() const { return COptions::getInstance()->m_bRealTimeMode; }

IPostProcessingTile* HDRMainWindow::SelectedTile() const
{
    // Without a presets dock there is no selected tile.
    return m_pPresetsDock ? m_pPresetsDock->GetSelectedPresetGroupBox() : nullptr;
}

namespace {
// The window's state while the session decides: the thumbnails' timer
// stands still and the window is busy.
struct SSessionWork {
    // Members are built in declaration order, timer stop before busy scope, and torn down in
    // reverse.
    explicit SSessionWork(HDRMainWindow* window) : busy(window) {}
    HDRPresetTimerStopHelper stop;
    CBusyScope busy;
};
} // namespace

void HDRMainWindow::EditBegins() { updateDockWidgets(eDW_POSTPROCESSING); }

// Each WorkBegins pushes its own state and WorkEnds pops the newest, so nested pairs unwind in
// reverse. A WorkEnds with nothing pushed is ignored.
void HDRMainWindow::WorkBegins() { m_SessionWork.push_back(std::make_shared<SSessionWork>(this)); }

void HDRMainWindow::WorkEnds()
{
    if (!m_SessionWork.empty())
        m_SessionWork.pop_back();
}

void HDRMainWindow::ProgressBegins(unsigned int categories)
{
    // Progress windows stack like the work states. The progress text is set right after the newest
    // window opens.
    m_SessionProgress.push_back(std::make_shared<HDRProgressThread>(categories, getProgressThreadDelay()));
    PostProcessingProgressText();
}

void HDRMainWindow::ProgressEnds()
{
    if (!m_SessionProgress.empty())
        m_SessionProgress.pop_back();
}

// The runs whose progress window shows at once: above the preview size.
bool HDRMainWindow::MainRunsTakeLong() const { return m_pExposureSeries && getProgressThreadDelay() == 0; }

void HDRMainWindow::MainResultChanged(bool)
{
    // The flag is ignored. The preview and the docked histogram both show the session's main
    // result.
    ShowPreviewPixmap(m_pSession->MainResult().Pixmap(true));
    dockHistogram(nullptr, true);
}

void HDRMainWindow::ChainShown(CPostProcessing* chain)
{
    if (m_pPostProcessingDock)
        m_pPostProcessingDock->SetCurrentPostProcessing(chain);
}

void HDRMainWindow::ChainGone(CPostProcessing* chain)
{
    if (m_pPostProcessingDock)
        m_pPostProcessingDock->ChainGone(chain);
}

// The refresh button stays enabled until refreshClicked or a choice disables it again.
void HDRMainWindow::RerunWaiting() { m_pImagePreview->SetRefreshButtonEnabled(true); }

void HDRMainWindow::GeometryChanged()
{
    if (m_pGeometryPainter)
        m_pGeometryPainter->Refresh();
}

void HDRMainWindow::ChoiceEnded(bool thumbnail)
{
    // Only a main-image choice, not a thumbnail one, and only while the preview shows a histogram,
    // puts the main result's pixmap back into the preview.
    if (!thumbnail && m_pImagePreview->m_bIsHistogram)
        ShowPreviewPixmap(m_pSession->MainResult().Pixmap(true));
}

// ---- the slots of the post-processing docks ------------------------------------------------

void HDRMainWindow::updatePostProcessing(CPostProcessing* chain, IPresetTile* tile, bool thumbnail)
{
    // The label highlights of the exposure series dock are reset after each chain computation.
    m_pSession->ComputeChain(chain, tile, thumbnail);
    if (m_pExposureSeriesDock)
        m_pExposureSeriesDock->resetLabelHighlights();
}

void HDRMainWindow::updatePostProcessing(CPostProcessing* chain, IPresetTile* tile)
{
    // The timer stays stopped through the presets dock update and the choice, and the refresh
    // button is disabled before the session chooses.
    HDRPresetTimerStopHelper stop;
    updateDockWidgets(eDW_PRESETS);
    m_pImagePreview->SetRefreshButtonEnabled(false);
    m_pSession->ChooseChain(chain, tile);
}

void HDRMainWindow::updateCurrentPostProcessing() { m_pSession->ChainEdited(); }

void HDRMainWindow::updateHistogramDisplay(IExposure* image, bool fromChain, int w, int h, bool toDock)
{
    // By default only the first channel is drawn. A histogram dock, when present, overwrites all
    // five flags.
    bool flags[5] = {true, false, false, false, false};
    if (m_pHistogramDock)
        m_pHistogramDock->Channels(&flags[0], &flags[1], &flags[2], &flags[3], &flags[4]);
    QPixmap picture, icon;
    // An image takes precedence over the chain. With neither, both pixmaps stay empty but are
    // still shown.
    if (image) {
        picture = image->CreateHistogram(w, h, flags[0], flags[1], flags[2], flags[3], flags[4]);
        // The action's icon is always drawn at 32 by 28, whatever the requested size.
        icon = image->CreateHistogram(32, 28, flags[0], flags[1], flags[2], flags[3], flags[4]);
    } else if (fromChain) {
        const CPostProcessingResult& result = m_pSession->MainResult();
        picture = result.Histogram(w, h, flags[0], flags[1], flags[2], flags[3], flags[4]);
        icon = result.Histogram(32, 28, flags[0], flags[1], flags[2], flags[3], flags[4]);
    }
    if (toDock) {
        if (m_pHistogramDock)
            m_pHistogramDock->SetPixmap(picture);
    } else {
        m_pImagePreview->SetPixmap(picture);
    }
    // The icon is updated whether the picture went to the dock or to the preview.
    showHistogramAct->setIcon(QIcon(icon));
}

void HDRMainWindow::dockHistogram(IExposure* image, bool fromChain)
{
    // Without a dock the picture size is 256 by 128.
    const QSize size = m_pHistogramDock ? m_pHistogramDock->PictureSize() : QSize(256, 128);
    updateHistogramDisplay(image, fromChain, size.width(), size.height(), true);
}

void HDRMainWindow::showHistogram()
{
    if (!m_pExposureSeries)
        return;
    if (IsHDRStage()) {
        // In the HDR stage the histogram comes from the displayed exposure, or from the whole
        // series when none is displayed. It is requested at size -1 by -1.
        updateHistogramDisplay(m_pDisplayedExposure ? static_cast<IExposure*>(m_pDisplayedExposure)
                                                    : static_cast<IExposure*>(m_pExposureSeries),
                               false, -1, -1, false);
    } else {
        if (!m_pPostProcessing)
            return;
        // In post-processing the histogram is drawn at the series' working size. Without a chain
        // nothing is drawn and the histogram flag stays as it was.
        updateHistogramDisplay(nullptr, true, int(m_pExposureSeries->GetWorkingWidth()),
                               int(m_pExposureSeries->GetWorkingHeight()), false);
    }
    // The flag is set only after a histogram was drawn. The early returns leave it untouched.
    m_pImagePreview->SetIsHistogram(true);
}

void HDRMainWindow::updateHistogram()
{
    if (!m_pExposureSeries)
        return;
    if (IsHDRStage()) {
        dockHistogram(m_pDisplayedExposure ? static_cast<IExposure*>(m_pDisplayedExposure)
                                           : static_cast<IExposure*>(m_pExposureSeries),
                      false);
    } else {
        if (!m_pPostProcessing)
            return;
        dockHistogram(nullptr, true);
    }
    // If the preview is showing a histogram, it is redrawn too, so both views stay in step.
    if (m_pImagePreview->m_bIsHistogram)
        showHistogram();
}

// The time is passed to the counter as its value.
void HDRMainWindow::PostProcessingTime(int milliseconds) { count("m_iHighestPPCalcTime", milliseconds); }

// ---- buffers ----------------------------------------------------------------------

const unsigned short* HDRMainWindow::GetActualHDRBuffer(int* width, int* height)
{
    *width = *height = 0;
    // Width and height are zeroed first, so a null return always comes with a 0 by 0 size.
    if (!m_pExposureSeries)
        return nullptr;
    *width = int(m_pExposureSeries->GetWorkingWidth());
    *height = int(m_pExposureSeries->GetWorkingHeight());
    return m_pExposureSeries->GetWorkingBuffer();
}

const unsigned short* HDRMainWindow::GetActualMasterBuffer(int* width, int* height)
{
    *width = *height = 0;
    if (!m_pExposureSeries || !m_pExposureSeries->m_pMaster)
        return nullptr;
    *width = int(m_pExposureSeries->GetWorkingWidth());
    *height = int(m_pExposureSeries->GetWorkingHeight());
    // The master's buffer is reported with the series' working size, not a size of the master's
    // own.
    return m_pExposureSeries->m_pMaster->GetWorkingBuffer();
}

const unsigned short* HDRMainWindow::GetActualPPBuffer(int* width, int* height)
{
    *width = *height = 0;
    // A post-processing buffer exists only after the HDR stage, with a chain and a non-empty main
    // result. Its size is the result's own.
    if (!m_pExposureSeries || IsHDRStage() || !m_pPostProcessing)
        return nullptr;
    const CPostProcessingResult& result = m_pSession->MainResult();
    if (result.IsEmpty())
        return nullptr;
    *width = result.Size().width();
    *height = result.Size().height();
    return result.Buffer();
}

const unsigned short* HDRMainWindow::GetActualResultBuffer(int* width, int* height)
{
    *width = *height = 0;
    if (!m_pExposureSeries)
        return nullptr;
    if (IsHDRStage())
        return GetActualHDRBuffer(width, height);
    // The main image's result is at the working size once the chain has run
    // on the working picture; before that (a preview-mode switch without a
    // chain to run again) there is none to give out.
    const CPostProcessingResult& result = m_pSession->MainResult();
    const QSize working(int(m_pExposureSeries->GetWorkingWidth()), int(m_pExposureSeries->GetWorkingHeight()));
    // Example: a working size of 1000 by 750 with a result still at the 500 by 375 preview size
    // gives null.
    if (result.IsEmpty() || result.Size() != working)
        return nullptr;
    *width = working.width();
    *height = working.height();
    return result.Buffer();
}

IViewHost::SDocumentInfo HDRMainWindow::DocumentInfo() const
{
    SDocumentInfo info;
    // Without a series, exists stays at its default. The master fields are filled only when a
    // master exists.
    if (!m_pExposureSeries)
        return info;
    info.exists = true;
    info.exposures = int(m_pExposureSeries->m_vExposures.size());
    info.fullWidth = int(m_pExposureSeries->m_uiWidth);
    info.fullHeight = int(m_pExposureSeries->m_uiHeight);
    info.previewWidth = int(m_pExposureSeries->m_uiPreviewWidth);
    info.previewHeight = int(m_pExposureSeries->m_uiPreviewHeight);
    if (const CExposure* master = m_pExposureSeries->m_pMaster) {
        info.hasMaster = true;
        info.masterFileName = master->m_strFileName;
        info.iso = master->m_iISOSpeedRatings;
        info.cameraModel = master->m_strCameraModel;
    }
    return info;
}

void HDRMainWindow::BuildPagesWhenIdle()
{
    // Pages are built only when both docks exist, using the presets dock's tile operators.
    if (m_pPostProcessingDock && m_pPresetsDock)
        m_pPostProcessingDock->BuildPagesWhenIdle(m_pPresetsDock->TileOperators());
}
