/*
 * Builds the concrete windows, docks and dialogs behind the interfaces the main window asks for,
 * handing each the given parent. Several creators cast the parent to HDRMainWindow and fall back
 * to null or empty values when it is another widget. The preset-related creators install
 * CMainWindowPresetsHost before building their dock. The batch window reads docks the main window
 * already holds, so it must be created after them; the compare dock is handed out through an
 * adapter that lives as its child.
 */
#include "app/windowfactory.h"

#include "app/hdroptionswindow.h"
#include "app/hdrstyleselectwindow.h"
#include "platform/userpaths.h"
#include "ui/editors/HDRGeometryPainter.h"
#include "ui/editors/HDRStencilPainter.h"
#include "ui/editors/hdrcropwindow.h"
#include "ui/mainwindow/postprocessingdockadapter.h"
#include "ui/mainwindow/presetshost.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpresetcombinewindow.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/postprocessing/hdrrawdevelopmentwindow.h"
#include "ui/postprocessing/textureselector.h"
#include "ui/tools/batchdocksources.h"
#include "ui/tools/hdraboutwindow.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/tools/hdrbenchmarkwindow.h"
#include "ui/tools/hdrexifdockwidget.h"
#include "ui/tools/hdrexposuredockwidget.h"
#include "ui/tools/hdrhistogramdockwidget.h"
#include "ui/tools/hdrinfodockwidget.h"
#include "ui/tools/hdrstatistic.h"
#include "ui/tools/hdrstatisticwindow.h"
#include "ui/views/HDRCompareDockWidget.h"
#include "ui/views/hdrpanoramaview.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QCoreApplication>

IOptionsWindow* CAppWindowFactory::CreateOptionsWindow(QWidget* parent) { return new HDROptionsWindow(parent); }

IStyleColorDialog* CAppWindowFactory::CreateStyleSelectWindow(QWidget* parent)
{
    return new HDRStyleSelectWindow(parent);
}

IPostProcessingDock* CAppWindowFactory::CreatePostProcessingDock(QWidget* parent)
{
    auto* window = qobject_cast<HDRMainWindow*>(parent);
    // A parent other than the main window yields no dock at all.
    return window ? CPostProcessingDockAdapter::Create(window) : nullptr;
}

IHDROperatorDock* CAppWindowFactory::CreateHDROperatorDock(QWidget* parent)
{
    auto* window = qobject_cast<HDRMainWindow*>(parent);
    // Installed before the dock is constructed, even when the cast gave null.
    CMainWindowPresetsHost::Install(window);
    auto* dock = new HDROperatorDockWidget(QCoreApplication::translate("HDRMainWindow", "HDR-Operator"), parent);
    // The main window's initial reset (its interface to the dock has no reset
    // yet): the default state, row "Entropie" with its preset, no signal.
    const bool blocked = dock->blockSignals(true);
    dock->ResetAllValues();
    dock->blockSignals(blocked);
    return dock;
}

IPresetsDock* CAppWindowFactory::CreatePresetsDock(QWidget* parent)
{
    auto* window = qobject_cast<HDRMainWindow*>(parent);
    CMainWindowPresetsHost::Install(window);
    auto* dock = new HDRPresetsDockWidget(QCoreApplication::translate("HDRMainWindow", "Presets"), parent);
    // The combine window and the texture selector are made only for a main-window parent; the
    // presets dock is returned either way.
    if (window) {
        auto* combiner = new HDRPresetCombineWindow(window, dock);
        combiner->setObjectName(QStringLiteral("preset_combine_window"));
        // The combiner is the connection's context, so the connection ends when the combiner is
        // deleted.
        QObject::connect(dock, &HDRPresetsDockWidget::combineClicked, combiner, [combiner] {
            // Lives for the whole modal exec and is released when the lambda returns.
            HDRPresetTimerStopHelper stop;
            combiner->exec();
        });
        // The texture chooser of the post-processing dock's texture sliders.
        auto* textures = new CTextureSelector(window);
        textures->setObjectName(QStringLiteral("texture_selector_window"));
    }
    return dock;
}

IRawDevelopment* CAppWindowFactory::CreateRawDevelopment(QWidget* parent)
{
    CMainWindowPresetsHost::Install(qobject_cast<HDRMainWindow*>(parent));
    return new HDRRAWDevelopmentWindow(parent);
}

IResultCropWindow* CAppWindowFactory::CreateCropWindow(QWidget* parent) { return new CCropWindow(parent); }
IStencilPainter* CAppWindowFactory::CreateStencilPainter(QWidget* parent) { return new CStencilPainter(parent); }

IGeometryPainter* CAppWindowFactory::CreateGeometryPainter(QWidget* parent) { return new CGeometryPainter(parent); }

HDRTimelineDockWidget* CAppWindowFactory::CreateTimelineDock(QWidget* parent)
{
    return new HDRTimelineDockWidget(HDRMainWindow::tr("Timeline Window"), parent, Qt::WindowFlags());
}

namespace {

// The compare dock behind the main window's ICompareDock; it lives as long as
// the dock (a child object of it).
class CCompareDockAdapter : public QObject, public ICompareDock {
public:
    // Parented to the dock, so the adapter is deleted with it and m_pDock stays valid for the
    // adapter's whole life.
    explicit CCompareDockAdapter(CCompareDockWidget* dock) : QObject(dock), m_pDock(dock) {}
    QDockWidget* Dock() override { return m_pDock; }
    void ConnectSigClosed(QObject* receiver, std::function<void()> slot) override
    {
        // The receiver is the connection's context, so the slot stops being called once the
        // receiver is gone.
        connect(m_pDock, &CCompareDockWidget::SigClosed, receiver, std::move(slot));
    }
    void SetDefaultSizing(bool adjust) override { m_pDock->SetDefaultSizing(adjust); }
    void Reset() override { m_pDock->Reset(); }
    bool Refresh() override { return m_pDock->Refresh(); }

private:
    CCompareDockWidget* m_pDock;
};

} // namespace

ICompareDock* CAppWindowFactory::CreateCompareDock(QWidget* parent)
{
    auto* dock = new CCompareDockWidget(HDRMainWindow::tr("Compare Window"), parent);
    // The caller gets the adapter, not the dock; Dock() gives the widget back.
    return new CCompareDockAdapter(dock);
}

QDialog* CAppWindowFactory::CreatePanoramaView(QWidget* parent) { return new HDRPanoramaView(parent); }

IBatchWindow* CAppWindowFactory::CreateBatchWindow(QWidget* parent)
{
    // The main window's HDR operator, presets and post-processing docks.
    auto* window = qobject_cast<HDRMainWindow*>(parent);
    // The dynamic casts give null when the main window's docks are missing or of another type, and
    // the batch sources then hold null for them.
    auto* postProcessing = window ? dynamic_cast<CPostProcessingDockAdapter*>(window->m_pPostProcessingDock) : nullptr;
    auto* sources = new CBatchDockSources(
        window ? dynamic_cast<HDROperatorDockWidget*>(window->m_pHDROperatorDock) : nullptr,
        window ? dynamic_cast<HDRPresetsDockWidget*>(window->m_pPresetsDock) : nullptr,
        postProcessing ? postProcessing->DockWidget() : nullptr);
    // The batch window gets the addresses of the sources' members, so the sources must live as
    // long as the window.
    auto* batch = new HDRBatchWindow(parent, &sources->operators, &sources->presets, &sources->postProcessing);
    // Reparented only after the batch window exists. From then on the sources are deleted with the
    // window, which keeps the member addresses above valid.
    sources->setParent(batch);
    return batch;
}

QDialog* CAppWindowFactory::CreateBenchmarkWindow(QWidget* parent) { return new HDRBenchmarkWindow(parent); }
IExposureSeriesDock* CAppWindowFactory::CreateExposureSeriesDock(QWidget* parent)
{
    return new HDRExposureDockWidget(QCoreApplication::translate("HDRMainWindow", "Belichtungsreihe"), parent);
}

IUsageCounters* CAppWindowFactory::CreateStatistic(QObject* parent)
{
    // The statistic is created under the given parent and reads or writes its counts in the user
    // settings folder.
    return HDRStatistic::CreateOwned(parent, lumivex::platform::userSettingsFolder());
}

IExifDock* CAppWindowFactory::CreateExifDock(QWidget* parent)
{
    return new HDRExifDockwidget(QCoreApplication::translate("HDRMainWindow", "Exif-Informationen"), parent);
}

IHistogramDock* CAppWindowFactory::CreateHistogramDock(QWidget* parent)
{
    return new HDRHistogramDockWidget(QCoreApplication::translate("HDRMainWindow", "HDR-Histogramm"), parent);
}

IMainInfoDock* CAppWindowFactory::CreateInfoDock(QWidget* parent, bool start)
{
    // The start variant gets no title and is not registered as the info dock; the translated
    // variant registers itself.
    if (start)
        return new HDRInfoDockWidget(QString(), parent); // the main window marks it and sets its title bar
    auto* dock = new HDRInfoDockWidget(QCoreApplication::translate("HDRMainWindow", "Informationen"), parent);
    dock->RegisterAsInfoDock();
    return dock;
}

QDialog* CAppWindowFactory::CreateStatisticWindow(QWidget* parent)
{
    const auto* window = qobject_cast<HDRMainWindow*>(parent);
    // The statistic is null when the parent is not the main window or its m_pStatistic is another
    // type.
    return new HDRStatisticWindow(parent, window ? dynamic_cast<HDRStatistic*>(window->m_pStatistic) : nullptr);
}

QDialog* CAppWindowFactory::CreateAboutWindow(QWidget* parent)
{
    const auto* window = qobject_cast<HDRMainWindow*>(parent);
    // Any other parent gets an empty homepage address.
    return new HDRAboutWindow(parent, window ? window->m_sHomepageURL : QString());
}
