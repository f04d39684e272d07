/*
 * Adapts the three dock widgets to the batch interfaces. Each source keeps the raw dock pointer
 * plus a QPointer that Qt clears when the dock is destroyed. Every call goes through Dock(), which
 * yields null once the dock is gone. Then reads give empty strings, empty lists, zeros or null,
 * and writes do nothing.
 */
#include "ui/tools/batchdocksources.h"

#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <cstring>

// m_pAlive watches the same object as a QObject; Qt nulls it on destruction, so the raw pointer is
// handed out only while it is still set.
CBatchOperatorDockSource::CBatchOperatorDockSource(HDROperatorDockWidget* dock) : m_pGivenDock(dock), m_pAlive(dock) {}

HDROperatorDockWidget* CBatchOperatorDockSource::Dock() const { return m_pAlive ? m_pGivenDock : nullptr; }

CBatchPresetsDockSource::CBatchPresetsDockSource(HDRPresetsDockWidget* dock) : m_pGivenDock(dock), m_pAlive(dock) {}

HDRPresetsDockWidget* CBatchPresetsDockSource::Dock() const { return m_pAlive ? m_pGivenDock : nullptr; }

CBatchPostProcessingDockSource::CBatchPostProcessingDockSource(HDRPostProcessingDockWidget* dock) : m_pGivenDock(dock), m_pAlive(dock) {}

HDRPostProcessingDockWidget* CBatchPostProcessingDockSource::Dock() const { return m_pAlive ? m_pGivenDock : nullptr; }

QStringList CBatchOperatorDockSource::HDRPresetTexts() const
{
    auto* dock = Dock();
    QStringList texts;
    // Both the dock and its preset combo box may be missing; either way the list comes back empty.
    if (dock && dock->m_pPresetComboBox)
        for (int i = 0; i < dock->m_pPresetComboBox->count(); ++i)
            texts << dock->m_pPresetComboBox->itemText(i);
    return texts;
}

QString CBatchOperatorDockSource::CurrentHDRPresetText() const
{
    auto* dock = Dock();
    return dock && dock->m_pPresetComboBox ? dock->m_pPresetComboBox->currentText() : QString();
}

void CBatchOperatorDockSource::SelectHDRPresetText(const QString& text)
{
    auto* dock = Dock();
    if (!dock || !dock->m_pPresetComboBox)
        return;
    // Only an item whose text matches exactly, case included, is chosen; otherwise findText gives
    // -1 and the selection stays as it was.
    const int i = dock->m_pPresetComboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
        return;
    // The blocker restores the combo box's signals when it leaves scope, so this index change
    // emits no signal to the dock.
    const QSignalBlocker block(dock->m_pPresetComboBox);
    dock->m_pPresetComboBox->setCurrentIndex(i);
}

QString CBatchOperatorDockSource::GetKernelName() const
{
    auto* dock = Dock();
    return dock ? dock->GetKernelName() : QString();
}

void CBatchOperatorDockSource::GetParameterValues(float values[10][256]) const
{
    auto* dock = Dock();
    // Without a dock the caller still gets a defined block: all 10 × 256 floats set to zero.
    if (dock)
        dock->GetParameterValues(values);
    else
        std::memset(values, 0, sizeof(float) * 10 * 256);
}

int CBatchPresetsDockSource::TileCount() const
{
    auto* dock = Dock();
    return dock ? int(dock->m_PresetGroupBoxes.size()) : 0;
}

QString CBatchPresetsDockSource::TileTitle(int index) const
{
    auto* dock = Dock();
    // The cast to unsigned would turn -1 into 4294967295, so negative indices give an empty title
    // before any lookup.
    const HDRPresetGroupBox* tile = dock && index >= 0 ? dock->GetPresetGroupBox(unsigned(index)) : nullptr;
    return tile ? tile->title() : QString();
}

CPostProcessing* CBatchPresetsDockSource::TileChain(int index)
{
    auto* dock = Dock();
    HDRPresetGroupBox* tile = dock && index >= 0 ? dock->GetPresetGroupBox(unsigned(index)) : nullptr;
    return tile ? tile->m_pPostProcessing : nullptr;
}

int CBatchPostProcessingDockSource::getStructureType() const
{
    const auto* dock = Dock();
    return dock ? dock->getStructureType() : 0;
}

void CBatchPostProcessingDockSource::setStructureType(int type)
{
    if (auto* dock = Dock())
        dock->setStructureType(type);
}

void CBatchPostProcessingDockSource::RememberOptimizerForBatchProcessing()
{
    if (auto* dock = Dock())
        dock->RememberOptimizerForBatchProcessing();
}

void CBatchPostProcessingDockSource::RecoverOptimizerForBatchProcessing()
{
    if (auto* dock = Dock())
        dock->RecoverOptimizerForBatchProcessing();
}

void CBatchPostProcessingDockSource::SetAllOptimizerButtonsActive()
{
    if (auto* dock = Dock())
        dock->SetAllOptimizerButtonsActive();
}

void CBatchPostProcessingDockSource::SetAllOptimizerButtonsInActive()
{
    if (auto* dock = Dock())
        dock->SetAllOptimizerButtonsInActive();
}
