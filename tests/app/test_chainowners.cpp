// Who holds a preset's chain through the real main window: the applied
// preset deleted while no other tile is there to take its place leaves no
// window, dock or session with the freed chain, and the next slider move
// edits nothing.

#include "flowfixture.h"

#include "app/windowfactory.h"
#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessing.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrslider.h"

#include <QPointer>
#include <QPushButton>

namespace {

class ChainOwnersTest : public WindowFlowTest {};

} // namespace

TEST_F(ChainOwnersTest, TheAppliedPresetDeletedWithNoTileLeftToTakeItsPlaceIsForgottenEverywhere)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(widePhoto(120, 80));
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    auto* dock = window.findChild<HDRPostProcessingDockWidget*>();
    ASSERT_NE(presets, nullptr);
    ASSERT_NE(dock, nullptr);
    settle();

    // A preset of the user's own (its file is in the test's home), the only
    // one of its category: the category's filter shows it alone.
    presets->copyPresetClicked(presets->m_PresetGroupBoxes[2], QStringLiteral("Mine"));
    HDRPresetGroupBox* mine = presets->m_PresetGroupBoxes.last();
    ASSERT_TRUE(mine->m_pPostProcessing->m_strSettingsPath.startsWith(QDir::homePath()));
    for (HDRPresetGroupBox* tile : presets->m_PresetGroupBoxes)
        tile->m_pPostProcessing->m_strCategory = tile == mine ? QStringLiteral("portrait") : QStringLiteral("natural");
    presets->EnableFilterButtons();
    QPushButton* portrait = nullptr;
    for (_QPushButton* button : presets->m_FilterButtons)
        if (button->m_strCategory == QLatin1String("portrait"))
            portrait = button;
    ASSERT_NE(portrait, nullptr);
    portrait->click();
    clickTile(presets, int(presets->m_PresetGroupBoxes.size()) - 1);
    settle();
    CPostProcessing* chain = mine->m_pPostProcessing;
    ASSERT_EQ(window.m_pPostProcessing, chain);
    ASSERT_EQ(dock->CurrentPostProcessing(), chain);
    ASSERT_GT(chain->m_vecOperators.size(), 0);
    const int page = dock->FindOperatorListItemIdx(chain->m_vecOperators[0].id);
    ASSERT_GE(page, 0);
    HDRSlider* slider = dock->m_ParameterSets[page].pSliders.value(0);
    ASSERT_NE(slider, nullptr);

    // Deleted: the other tiles stay hidden, none is chosen instead, and the
    // tile with its chain goes once the click has returned.
    QPointer<HDRPresetGroupBox> deleted(mine);
    presets->deletePresetClicked(mine);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // as the event loop does
    settle();
    ASSERT_TRUE(deleted.isNull());
    ASSERT_FALSE(presets->m_PresetGroupBoxes.contains(mine));
    for (HDRPresetGroupBox* tile : presets->m_PresetGroupBoxes)
        ASSERT_FALSE(tile->m_bFilterVisible);
    EXPECT_EQ(window.m_pPostProcessing, nullptr);
    EXPECT_EQ(dock->CurrentPostProcessing(), nullptr);
    ASSERT_EQ(window.m_pPostProcessing, nullptr) << "the window still holds the freed chain";

    // A slider moved now edits nothing, and nothing runs.
    window.m_PreviewPixmap = QPixmap();
    slider->SetValueInt(slider->GetValueInt() + 1);
    slider->EmitValueUpdated();
    window.updateCurrentPostProcessing();
    settle();
    EXPECT_TRUE(window.m_PreviewPixmap.isNull());
    window.clearUndo();
}
