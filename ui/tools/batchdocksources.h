#pragma once
// The batch window's view of the docks it works with: the HDR operator dock
// (its HDR preset list, kernel and parameters), the presets dock (its tiles
// and their chains) and the post-processing dock (its structure type and
// optimizer buttons). The window factory hands these to the batch window.

#include "ui/tools/batchseams.h"

class HDROperatorDockWidget;
class HDRPostProcessingDockWidget;
class HDRPresetsDockWidget;

// A null dock stands for the program's one dock (g_pHDROperatorDockWidget,
// g_pHDRPresetsDockWidget, g_pHDRPostProcessingDockWidget), looked up at each
// call.
class CBatchOperatorDockSource : public IBatchOperatorSource {
public:
    explicit CBatchOperatorDockSource(HDROperatorDockWidget* dock) : m_pGivenDock(dock) {}
    QStringList HDRPresetTexts() const override;
    QString CurrentHDRPresetText() const override;
    void SelectHDRPresetText(const QString& text) override;
    QString GetKernelName() const override;
    void GetParameterValues(float values[10][256]) const override;

private:
    HDROperatorDockWidget* Dock() const;
    HDROperatorDockWidget* m_pGivenDock;
};

class CBatchPresetsDockSource : public IBatchPresetSource {
public:
    explicit CBatchPresetsDockSource(HDRPresetsDockWidget* dock) : m_pGivenDock(dock) {}
    int TileCount() const override;
    QString TileTitle(int index) const override;
    CPostProcessing* TileChain(int index) override;

private:
    HDRPresetsDockWidget* Dock() const;
    HDRPresetsDockWidget* m_pGivenDock;
};

class CBatchPostProcessingDockSource : public IBatchPostProcessingSource {
public:
    explicit CBatchPostProcessingDockSource(HDRPostProcessingDockWidget* dock) : m_pGivenDock(dock) {}
    int getStructureType() const override;
    void setStructureType(int type) override;
    void RememberOptimizerForBatchProcessing() override;
    void RecoverOptimizerForBatchProcessing() override;
    void SetAllOptimizerButtonsActive() override;
    void SetAllOptimizerButtonsInActive() override;

private:
    HDRPostProcessingDockWidget* Dock() const;
    HDRPostProcessingDockWidget* m_pGivenDock;
};
