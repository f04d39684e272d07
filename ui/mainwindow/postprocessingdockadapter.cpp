/*
 * Carries the dock's requests through to the main window, and builds the dock together with its
 * adapter. Create passes the catalogue to the dock's constructor only when it is non-empty. The
 * adapter becomes the dock's QObject child and registers itself as the dock's host. Each host
 * method checks the window pointer, and the window member it needs, and does nothing when either
 * is null.
 */
#include "ui/mainwindow/postprocessingdockadapter.h"

#include "document/series/exposureseries.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/options.h"
#include "ui/seams/editorseams.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/views/hdrimagepreview.h"

CPostProcessingDockAdapter* CPostProcessingDockAdapter::Create(HDRMainWindow* window, const QString& catalogue)
{
    auto* dock = catalogue.isEmpty()
                     ? new HDRPostProcessingDockWidget(HDRMainWindow::tr("Expertenmodus"), window)
                     : new HDRPostProcessingDockWidget(HDRMainWindow::tr("Expertenmodus"), window, Qt::WindowFlags(),
                                                       catalogue);
    return new CPostProcessingDockAdapter(window, dock);
}

// With the dock as QObject parent, Qt deletes the adapter with the dock. SetHost then hands the
// dock this adapter as its host.
CPostProcessingDockAdapter::CPostProcessingDockAdapter(HDRMainWindow* window, HDRPostProcessingDockWidget* dock)
    : QObject(dock), m_pWindow(window), m_pDock(dock)
{
    dock->SetHost(this);
}

void CPostProcessingDockAdapter::HighlightPostProcessingDock()
{
    if (m_pWindow)
        m_pWindow->highlightPostProcessingDockWidget();
}

void CPostProcessingDockAdapter::RecomputeHDR()
{
    if (!m_pWindow || !m_pWindow->m_pExposureSeries)
        return;
    // The progress guard, built with the window's delay, lives only for the HDR recompute and ends
    // at return.
    HDRProgressThread progress(1, m_pWindow->getProgressThreadDelay());
    m_pWindow->m_pExposureSeries->HDR(false);
}

// Read from the options singleton rather than the window, so this answers even when m_pWindow is
// null.
bool CPostProcessingDockAdapter::PreviewMode() const { return COptions::getInstance()->m_bPreviewMode; }

void CPostProcessingDockAdapter::TogglePreviewMode()
{
    if (m_pWindow)
        m_pWindow->TogglePreviewMode();
}

// Each call adds 1 to the window's "m_iAnimModeUsed" usage counter.
void CPostProcessingDockAdapter::CountAnimModeUsed()
{
    if (m_pWindow)
        m_pWindow->CountUsage("m_iAnimModeUsed", 1);
}

// A change in the dock marks the window's document as changed.
void CPostProcessingDockAdapter::CountChange()
{
    if (m_pWindow)
        m_pWindow->MarkChanged();
}

void CPostProcessingDockAdapter::SetOverlayText(const QString& text)
{
    if (m_pWindow && m_pWindow->m_pImagePreview)
        m_pWindow->m_pImagePreview->SetDisplayText(text);
}

void CPostProcessingDockAdapter::EditGeometry(HDRPositionPicker* picker, const QString& title)
{
    if (m_pWindow && m_pWindow->m_pGeometryPainter)
        m_pWindow->m_pGeometryPainter->Show(picker, title);
}

// Every argument, including the one named unused, is passed on unchanged.
void CPostProcessingDockAdapter::CalcWebAnim(bool metadata, int unused, int quality, int size, int a, int b, int c,
                                             int d, const QString& author, const QString& title)
{
    if (m_pWindow)
        m_pWindow->CalcWebAnim(metadata, unused, quality, size, a, b, c, d, author, title);
}
