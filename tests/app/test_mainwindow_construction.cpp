// The main window as the program builds it: every member of its dock and
// window tables made by the program's own window factory, under its object
// name, minus the windows still to come. When one of those lands, its line
// leaves the list below. Then the signals of those docks reaching the window.

#include "appfixture.h"

#include "app/windowfactory.h"
#include "document/postprocessing/postprocessingsession.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/postprocessingdockadapter.h"
#include "ui/mainwindow/resultsaveflow.h"
#include "ui/options/optionswindow.h"
#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/seams/editorseams.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/tools/hdrexifdockwidget.h"
#include "ui/tools/hdrhistogramdockwidget.h"
#include "ui/tools/hdrinfodockwidget.h"
#include "ui/tools/hdrstatisticwindow.h"
#include "ui/views/HDRCompareDockWidget.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QDockWidget>
#include <QPushButton>
#include <QToolBar>
#include <QSet>

#include <functional>
#include <vector>

namespace {

class ConstructionTest : public AppTest {};

template <class T> QObject* dockObject(T* window) { return window ? window->Dock() : nullptr; }

} // namespace

TEST_F(ConstructionTest, ProgramFactoryBuildsTheTablesMemberByMember)
{
    // Windows that other parts of the program still build; their members stay null.
    const QSet<QString> stillToCome = {QStringLiteral("preset_combine_window")};

    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    const struct {
        const char* name;
        QObject* object;
        bool present;
    } table[] = {
        {"m_pExposureSeriesDock", dockObject(window.m_pExposureSeriesDock), window.m_pExposureSeriesDock != nullptr},
        {"m_pHDROperatorDock", dockObject(window.m_pHDROperatorDock), window.m_pHDROperatorDock != nullptr},
        {"m_pExifDock", dockObject(window.m_pExifDock), window.m_pExifDock != nullptr},
        {"m_pHistogramDock", dockObject(window.m_pHistogramDock), window.m_pHistogramDock != nullptr},
        {"m_pPresetsDockWidget", dockObject(window.m_pPresetsDock), window.m_pPresetsDock != nullptr},
        {"m_pPostProcessingDockWidget", dockObject(window.m_pPostProcessingDock),
         window.m_pPostProcessingDock != nullptr},
        {"m_pInfoDockWidget", dockObject(window.m_pInfoDockWidget), window.m_pInfoDockWidget != nullptr},
        {"m_pInfoDockWidgetStart", dockObject(window.m_pInfoDockWidgetStart), window.m_pInfoDockWidgetStart != nullptr},
        {"compare_window", dockObject(window.m_pCompareDock), window.m_pCompareDock != nullptr},
        {"timeline_window", window.m_pTimelineDock, window.m_pTimelineDock != nullptr},
        {"m_pRAWDevelopmentWindow", dynamic_cast<QObject*>(window.m_pRAWDevelopment),
         window.m_pRAWDevelopment != nullptr},
        {"options_window", window.m_pOptionsWindow ? window.m_pOptionsWindow->Dialog() : nullptr,
         window.m_pOptionsWindow != nullptr},
        {"about_window", window.m_pAboutWindow, window.m_pAboutWindow != nullptr},
        {"styleseelect_window", dynamic_cast<QObject*>(window.m_pStyleSelectWindow),
         window.m_pStyleSelectWindow != nullptr},
        {"panorama_window", window.m_pPanoramaView, window.m_pPanoramaView != nullptr},
        {"statistic_window", window.m_pStatisticWindow, window.m_pStatisticWindow != nullptr},
        {"benchmark_window", window.m_pBenchmarkWindow, window.m_pBenchmarkWindow != nullptr},
        {"batch_window", dynamic_cast<QObject*>(window.m_pBatchWindow), window.m_pBatchWindow != nullptr},
        {"preset_combine_window", window.m_pPresetCombineWindow, window.m_pPresetCombineWindow != nullptr},
        {"crop_window", dynamic_cast<QObject*>(window.m_pCropWindow), window.m_pCropWindow != nullptr},
        {"geometry_painter_window", dynamic_cast<QObject*>(window.m_pGeometryPainter),
         window.m_pGeometryPainter != nullptr},
        {"stencil_painter_window", dynamic_cast<QObject*>(window.m_pStencilPainter),
         window.m_pStencilPainter != nullptr},
        {"m_pStatistic", dynamic_cast<QObject*>(window.m_pStatistic), window.m_pStatistic != nullptr},
        {"image_preview", window.m_pImagePreview, window.m_pImagePreview != nullptr},
        {"toolBar", window.toolBar, window.toolBar != nullptr},
        {"toolBarImage", window.toolBarImage, window.toolBarImage != nullptr},
    };
    for (const auto& row : table) {
        const QString name = QLatin1String(row.name);
        if (stillToCome.contains(name)) {
            EXPECT_FALSE(row.present) << row.name << " has landed: take it off the list of windows to come";
            continue;
        }
        ASSERT_TRUE(row.present) << row.name;
        if (name == QLatin1String("m_pStatistic") || name == QLatin1String("m_pRAWDevelopmentWindow"))
            continue; // no object name of their own
        ASSERT_NE(row.object, nullptr) << row.name;
        EXPECT_EQ(row.object->objectName(), name);
    }
    // The post-processing dock: its title, hidden in the start state.
    ASSERT_NE(window.m_pPostProcessingDock, nullptr);
    EXPECT_TRUE(window.m_pPostProcessingDock->Dock()->isHidden());
    EXPECT_TRUE(window.m_pPostProcessingDock->Dock()->windowTitle().contains(QStringLiteral("Expertenmodus")));
    // The texture store was filled during construction.
    EXPECT_NE(m_Log.str().find("Texture Memory: "), std::string::npos);
    EXPECT_NE(m_Log.str().find(" ms - MainWindow Init"), std::string::npos);
}

// The program's factory hands each window the neighbours it works with: the
// statistics window the main window's counters, the batch window the main
// window's post-processing dock and options window.
TEST_F(ConstructionTest, ProgramFactoryHandsTheWindowsTheirNeighbours)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);

    auto* statistic = qobject_cast<HDRStatisticWindow*>(window.m_pStatisticWindow);
    ASSERT_NE(statistic, nullptr);
    statistic->show();
    EXPECT_FALSE(statistic->m_pTextBrowser->toPlainText().isEmpty());
    statistic->close();

    auto* batch = dynamic_cast<HDRBatchWindow*>(window.m_pBatchWindow);
    auto* dock = window.findChild<HDRPostProcessingDockWidget*>();
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(batch->m_pOptionsWindow, window.m_pOptionsWindow); // its path fields' default folders
    dock->setStructureType(2);
    batch->setWindowMode(0);
    batch->show();
    EXPECT_EQ(dock->getStructureType(), 0); // the batch runs without structure
    batch->reject();
    QApplication::processEvents();
    EXPECT_EQ(dock->getStructureType(), 2);
}

TEST_F(ConstructionTest, TheProgramsDocksReachTheWindowThroughItsInterfacesToThem)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    auto* exif = dynamic_cast<HDRExifDockwidget*>(window.m_pExifDock);
    auto* histogram = dynamic_cast<HDRHistogramDockWidget*>(window.m_pHistogramDock);
    auto* info = dynamic_cast<HDRInfoDockWidget*>(window.m_pInfoDockWidget);
    auto* compare = window.m_pCompareDock ? qobject_cast<CCompareDockWidget*>(window.m_pCompareDock->Dock()) : nullptr;
    ASSERT_NE(exif, nullptr);
    ASSERT_NE(histogram, nullptr);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(compare, nullptr);

    // Each dock's close button clears its own actions and no other's.
    const struct {
        const char* name;
        std::vector<QAction*> actions;
        std::function<void()> close;
    } docks[] = {
        {"exif", {window.showExifAct}, [exif] { emit exif->closeClicked(); }},
        {"histogram",
         {window.showHistogramAct, window.showHistogramMenuAct},
         [histogram] { emit histogram->closeClicked(); }},
        {"information", {window.showInfoAct}, [info] { emit info->closeClicked(); }},
        {"compare", {window.compareWindowAct}, [compare] { emit compare->SigClosed(); }},
    };
    for (const auto& dock : docks)
        for (QAction* action : dock.actions) {
            ASSERT_TRUE(action->isCheckable()) << dock.name;
            action->setChecked(true);
        }
    for (size_t closed = 0; closed < std::size(docks); ++closed) {
        docks[closed].close();
        for (size_t d = 0; d < std::size(docks); ++d)
            for (QAction* action : docks[d].actions)
                EXPECT_EQ(action->isChecked(), d > closed) << docks[closed].name << " closed, " << docks[d].name;
    }

    // A slider of the post-processing dock, without real-time mode: the
    // dock's edit goes to the window's session, and the window offers the
    // refresh.
    auto* adapter = dynamic_cast<CPostProcessingDockAdapter*>(window.m_pPostProcessingDock);
    ASSERT_NE(adapter, nullptr);
    COptions::getInstance()->m_bRealTimeMode = false;
    QPushButton* refresh = window.m_pImagePreview->RefreshButton();
    refresh->setEnabled(false);
    window.m_pSession->ChainEdited();
    EXPECT_TRUE(refresh->isEnabled());
}

// A change in the HDR operator dock reaches the window once: a forced change
// computes the HDR picture, and a second link would compute it twice.
TEST_F(ConstructionTest, TheHdrOperatorDocksChangesReachTheWindowOnce)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    auto* dock = window.m_pHDROperatorDock ? qobject_cast<HDROperatorDockWidget*>(window.m_pHDROperatorDock->Dock())
                                           : nullptr;
    ASSERT_NE(dock, nullptr);
    struct Peek : QObject {
        using QObject::receivers;
    };
    int (QObject::*receivers)(const char*) const = &Peek::receivers;
    EXPECT_EQ((dock->*receivers)(SIGNAL(operatorUpdated())), 1);
    EXPECT_EQ((dock->*receivers)(SIGNAL(operatorUpdatedForced())), 1);
}
