// HDRMainWindow as the result export host, and the save command.

#include "ui/mainwindow/hdrmainwindow.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "engine/views/preview.h"
#include "ui/mainwindow/resultprinter.h"
#include "ui/options/options.h"
#include "ui/options/optionswindow.h"
#include "ui/views/hdrimagepreview.h"

#include <QDockWidget>
#include <QPushButton>

// The flow is built on this window and gets the path and sendTo unchanged. Its return value is
// passed straight back, so false means no file was written, which is how the hand-off knows to
// stop.
bool HDRMainWindow::saveResultImage(QString path, bool sendTo)
{
    CResultSaveFlow flow(*this);
    return flow.saveResultImage(std::move(path), sendTo);
}

bool HDRMainWindow::printResultImage() { return ResultPrinter::PrintResultImage(*this); }

// The sigmoid value comes from a settings snapshot taken at this call. The series pointer may be
// null. The crop window is handed over as the caption painter.
SResultWriterContext HDRMainWindow::WriterContext()
{
    SResultWriterContext context;
    const SDocumentSettings settings = CDocumentSettings::Snapshot();
    context.pSeries = m_pExposureSeries;
    context.fSigmoid = settings.fSigmoid;
    context.bPreviewMode = IsPreviewMode();
    context.pCaptionPainter = m_pCropWindow;
    return context;
}

void HDRMainWindow::OptimizerDataToSettings()
{
    if (m_pPostProcessingDock)
        m_pPostProcessingDock->OptimizerDataToSettings();
}

bool HDRMainWindow::IsPostProcessingStage() const
{
    // The stage counts as post-processing only while the dock exists and is not hidden. Without
    // the dock object the answer is false.
    QDockWidget* dock = m_pPostProcessingDock ? m_pPostProcessingDock->Dock() : nullptr;
    return dock && !dock->isHidden();
}

bool HDRMainWindow::IsPreviewMode() const { return COptions::getInstance()->m_bPreviewMode; }

float HDRMainWindow::PreviewScalingFactor() const
{
    // Without a series the factor is 1.0. Otherwise the full and preview sizes are converted from
    // unsigned to int and handed to the engine.
    if (!m_pExposureSeries)
        return 1.0f;
    return MP_UI_GetPreviewScalingFactorFromResolution(
        int(m_pExposureSeries->m_uiWidth), int(m_pExposureSeries->m_uiHeight), int(m_pExposureSeries->m_uiPreviewWidth),
        int(m_pExposureSeries->m_uiPreviewHeight));
}

void HDRMainWindow::TogglePreviewMode()
{
    QPushButton* button = m_pImagePreview ? m_pImagePreview->m_pPreviewModeButton : nullptr;
    // A checkable preview button is toggled instead of calling previewModeToggled directly.
    // Without such a button, previewModeToggled gets the inverse of the stored option.
    if (button && button->isCheckable())
        button->toggle();
    else
        previewModeToggled(!IsPreviewMode());
}

QString HDRMainWindow::GetPath(int index) const
{
    // The index is cast to IOptionsWindow::EPaths without a range check. Without an options window
    // the result is an empty string.
    return m_pOptionsWindow ? m_pOptionsWindow->GetPath(IOptionsWindow::EPaths(index)) : QString();
}

QString HDRMainWindow::MasterPath() const
{
    return m_pExposureSeries && m_pExposureSeries->m_pMaster ? m_pExposureSeries->m_pMaster->m_strFilePath : QString();
}

QStringList HDRMainWindow::OpenPhotographs() const
{
    QStringList files;
    // Keeps series order and skips null exposures, empty paths and repeats. Each exposure is
    // checked with contains, so the cost grows with the square of the count.
    if (m_pExposureSeries)
        for (const CExposure* exposure : m_pExposureSeries->m_vExposures)
            if (exposure && !exposure->m_strFilePath.isEmpty() && !files.contains(exposure->m_strFilePath))
                files << exposure->m_strFilePath;
    return files;
}

QString HDRMainWindow::GetMergedFilename(int quality) const
{
    return m_pExposureSeries ? m_pExposureSeries->GetMergedFilename(quality) : QString();
}
