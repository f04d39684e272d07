/*
 * Presents HDRMainWindow as an IPresetsHost: each method reads a window member or forwards to a
 * window method. Install keeps a single function-static host and hands it to PresetsSeams. When
 * the window is destroyed, the seam's pointer is cleared before the host is freed. All methods
 * except Install use m_pWindow without a null check, relying on Install never building a host for
 * a null window.
 */
#include "ui/mainwindow/presetshost.h"

#include "document/series/exposureseries.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/views/hdrimagepreview.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

#include <memory>

void CMainWindowPresetsHost::Install(HDRMainWindow* window)
{
    static std::unique_ptr<CMainWindowPresetsHost> s_host;
    // Installing again for the same window does nothing. A different window replaces the host, and
    // assigning the new unique_ptr destroys the previous one.
    if (!window || (s_host && s_host->m_pWindow == window))
        return;
    s_host = std::make_unique<CMainWindowPresetsHost>(window);
    PresetsSeams::SetHost(s_host.get());
    // The lambda captures nothing; s_host is function-static, so the lambda reaches it directly.
    QObject::connect(window, &QObject::destroyed, [] {
        PresetsSeams::SetHost(nullptr);
        s_host.reset();
    });
}

CExposureSeries* CMainWindowPresetsHost::Series() const { return m_pWindow->m_pExposureSeries; }

float CMainWindowPresetsHost::DynamicRange() const
{
    // 0 when no series is loaded.
    return m_pWindow->m_pExposureSeries ? m_pWindow->m_pExposureSeries->m_fDynamicRange : 0.0f;
}

const unsigned short* CMainWindowPresetsHost::GetActualHDRBuffer(int* width, int* height)
{
    return m_pWindow->GetActualHDRBuffer(width, height);
}

void CMainWindowPresetsHost::HandleValue(const QString& key, int delta)
{
    // Without a statistic object on the window, the value is dropped.
    if (m_pWindow->m_pStatistic)
        m_pWindow->m_pStatistic->HandleValue(key, delta);
}

bool CMainWindowPresetsHost::PreviewMode() const { return m_pWindow->IsPreviewMode(); }

bool CMainWindowPresetsHost::PreviewButtonVisible() const
{
    const HDRImagePreview* preview = m_pWindow->m_pImagePreview;
    // False when the preview, or its preview-mode button, is absent, as well as when the button is
    // hidden.
    return preview && preview->m_pPreviewModeButton && preview->m_pPreviewModeButton->isVisible();
}

QString CMainWindowPresetsHost::ResultsFolder() const { return m_pWindow->GetPath(3); }

QString CMainWindowPresetsHost::LastDialogPath() const
{
    const QString path = lumivex::platform::userSettingsFolder() + QStringLiteral("lastsaveformat.ini");
    if (!QFileInfo(path).isFile())
        return QString(); // missing, or no file (a named pipe would wait for a writer)
    // A file without the key gives an empty string.
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("lastDialogPath")).toString();
}

void CMainWindowPresetsHost::SaveDepthMap() { m_pWindow->SaveDepthMap(); }
