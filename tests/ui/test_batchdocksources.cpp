// The batch window over the real HDR operator and presets docks.

#include "presetsfixture.h"

#include "document/postprocessing/postprocessing.h"
#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/tools/batchdocksources.h"
#include "ui/tools/hdrbatchwindow.h"

#include <QComboBox>

#include <memory>

namespace {

// Fixture with no members of its own: all setup and teardown come from PresetsTest.
class BatchDockSourcesTest : public PresetsTest {};

} // namespace

TEST_F(BatchDockSourcesTest, TheWindowMirrorsTheDocksLists)
{
    // The factory preset set is written before either dock is made, so both docks are built over
    // it.
    WriteFactorySet();
    FakePresetsMainWindow window;
    // Both docks are parented to the fake window but deleted by hand at the end, after the batch
    // window that reads them through the sources is gone.
    auto* operators = new HDROperatorDockWidget(QStringLiteral("HDR"), &window);
    auto* presets = new HDRPresetsDockWidget(QStringLiteral("Presets"), &window);
    window.Attach(operators);
    window.Attach(presets);
    CBatchOperatorDockSource operatorSource(operators);
    CBatchPresetsDockSource presetSource(presets);

    // At least two presets are needed so that index 1 exists as a second text to select.
    ASSERT_GT(operators->m_pPresetComboBox->count(), 1);
    EXPECT_EQ(operatorSource.HDRPresetTexts().size(), operators->m_pPresetComboBox->count());
    EXPECT_EQ(operatorSource.GetKernelName(), operators->GetKernelName());
    const QString second = operators->m_pPresetComboBox->itemText(1);
    SignalCounter changes(operators->m_pPresetComboBox, &QComboBox::currentIndexChanged);
    operatorSource.SelectHDRPresetText(second);
    EXPECT_EQ(operatorSource.CurrentHDRPresetText(), second);
    EXPECT_EQ(changes.count(), 0); // the dock's list changes with its signals blocked
    // An unknown text changes nothing: the selection stays on the second preset.
    operatorSource.SelectHDRPresetText(QStringLiteral("no such preset"));
    EXPECT_EQ(operatorSource.CurrentHDRPresetText(), second);

    // Three tiles over the factory set; indices 3 and -1 fall outside 0..2 and give nullptr
    // instead of a chain.
    ASSERT_EQ(presetSource.TileCount(), 3);
    EXPECT_EQ(presetSource.TileTitle(0), presets->GetPresetGroupBox(0)->title());
    EXPECT_EQ(presetSource.TileChain(2), presets->GetPresetGroupBox(2)->m_pPostProcessing);
    EXPECT_EQ(presetSource.TileChain(3), nullptr);
    EXPECT_EQ(presetSource.TileChain(-1), nullptr);

    {
        // Scoped so the batch window is destroyed before the docks behind its two sources are
        // deleted.
        HDRBatchWindow batch(nullptr, &operatorSource, &presetSource);
        batch.setWindowMode(0);
        batch.show();
        EXPECT_EQ(batch.m_pPresetComboBox->count(), 3);
        EXPECT_EQ(batch.m_pPresetComboBox->itemText(1), presets->GetPresetGroupBox(1)->title());
        // The batch window's HDR list opens on the text already selected in the operator dock.
        EXPECT_EQ(batch.m_pHDRPresetComboBox->currentText(), second);
        batch.reject();
    }
    delete presets;
    delete operators;
}
