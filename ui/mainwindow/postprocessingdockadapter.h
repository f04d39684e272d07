/*
 * One object serves both directions between the main window and the post-processing dock. For
 * IPostProcessingDock it passes every call straight to the HDRPostProcessingDockWidget. For
 * IPostProcessingDockHost it calls into HDRMainWindow, and those methods live in the .cpp. The
 * constructor is private, so objects come only from Create, which makes the dock first and the
 * adapter as its child. The adapter does not own the window. The dock-side forwards do not check
 * m_pDock, which depends on Create always giving one.
 */
#pragma once
// The post-processing dock as the main window reaches it: the real dock
// behind the main window's IPostProcessingDock, with the main window as the
// dock's host.

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/seams/postprocessingdockseams.h"

#include <QObject>

class HDRMainWindow;

class CPostProcessingDockAdapter : public QObject, public IPostProcessingDock, public IPostProcessingDockHost {
    Q_OBJECT
public:
    // Builds the dock ("Expertenmodus") as a child of the window; the adapter
    // lives as long as the dock.
    static CPostProcessingDockAdapter* Create(HDRMainWindow* window, const QString& catalogue = QString());

    // Gives callers the concrete widget when they need more than the interface offers.
    HDRPostProcessingDockWidget* DockWidget() const { return m_pDock; }

    // ---- IPostProcessingDock ----
    QDockWidget* Dock() override { return m_pDock; }
    // The dock-side methods forward without checks. They rely on m_pDock, set in the constructor,
    // never being null.
    void SetCurrentPostProcessing(CPostProcessing* chain) override { m_pDock->SetCurrentPostProcessing(chain); }
    void ChainGone(CPostProcessing* chain) override { m_pDock->ChainGone(chain); }
    void SetSession(CPostProcessingSession* session) override { m_pDock->SetSession(session); }
    void SetInitialUserPath(const QString& path) override { m_pDock->SetInitialUserPath(path); }
    void CollapsiblesFromSettings() override { m_pDock->CollapsiblesFromSettings(); }
    void CollapsiblesToSettings() override { m_pDock->CollapsiblesToSettings(); }
    void ResetAllFilterButtons() override { m_pDock->ResetAllFilterButtons(); }
    void SetDynamicStyleSheets() override { m_pDock->SetDynamicStyleSheets(); }
    // The presets dock reaches the widget only if it also implements IPostProcessingPresets.
    // Otherwise dynamic_cast yields null and null is passed on.
    void SetPresets(IPresetsDock* presets) override
    {
        m_pDock->SetPresets(dynamic_cast<IPostProcessingPresets*>(presets));
    }
    void OptimizerDataToSettings() override { m_pDock->OptimizerDataToSettings(); }
    void BuildPagesWhenIdle(const QVector<unsigned>& operators) override { m_pDock->BuildPagesWhenIdle(operators); }

    // ---- IPostProcessingDockHost ----
    void HighlightPostProcessingDock() override;
    void RecomputeHDR() override;
    bool PreviewMode() const override;
    void TogglePreviewMode() override;
    void CountAnimModeUsed() override;
    void CountChange() override;
    void SetOverlayText(const QString& text) override;
    void EditGeometry(HDRPositionPicker* picker, const QString& title) override;
    void CalcWebAnim(bool metadata, int unused, int quality, int size, int a, int b, int c, int d,
                     const QString& author, const QString& title) override;

private:
    CPostProcessingDockAdapter(HDRMainWindow* window, HDRPostProcessingDockWidget* dock);
    // Not owned, and may be null; every host method checks it first.
    HDRMainWindow* m_pWindow;
    // The dock set at construction, which is also this adapter's QObject parent.
    HDRPostProcessingDockWidget* m_pDock;
};
