#pragma once
// The batch window's view of the docks it works with: the HDR operator dock
// (its HDR preset list, kernel and parameters), the presets dock (its tiles
// and their chains) and the post-processing dock (its structure type and
// optimizer buttons). The window factory hands these to the batch window.

#include "ui/tools/batchseams.h"

#include <QObject>
#include <QPointer>

class HDROperatorDockWidget;
class HDRPostProcessingDockWidget;
class HDRPresetsDockWidget;

// Each source reads the dock it was given; without one (null, or the dock
// gone) it reads nothing.
class CBatchOperatorDockSource : public IBatchOperatorSource {
public:
    explicit CBatchOperatorDockSource(HDROperatorDockWidget* dock);
    QStringList HDRPresetTexts() const override;
    QString CurrentHDRPresetText() const override;
    void SelectHDRPresetText(const QString& text) override;
    QString GetKernelName() const override;
    void GetParameterValues(float values[10][256]) const override;

private:
    HDROperatorDockWidget* Dock() const;
    HDROperatorDockWidget* m_pGivenDock;
    QPointer<QObject> m_pAlive;
};

class CBatchPresetsDockSource : public IBatchPresetSource {
public:
    explicit CBatchPresetsDockSource(HDRPresetsDockWidget* dock);
    int TileCount() const override;
    QString TileTitle(int index) const override;
    CPostProcessing* TileChain(int index) override;

private:
    HDRPresetsDockWidget* Dock() const;
    HDRPresetsDockWidget* m_pGivenDock;
    QPointer<QObject> m_pAlive;
};

class CBatchPostProcessingDockSource : public IBatchPostProcessingSource {
public:
    explicit CBatchPostProcessingDockSource(HDRPostProcessingDockWidget* dock);
    int getStructureType() const override;
    void setStructureType(int type) override;
    void RememberOptimizerForBatchProcessing() override;
    void RecoverOptimizerForBatchProcessing() override;
    void SetAllOptimizerButtonsActive() override;
    void SetAllOptimizerButtonsInActive() override;

private:
    HDRPostProcessingDockWidget* Dock() const;
    HDRPostProcessingDockWidget* m_pGivenDock;
    QPointer<QObject> m_pAlive;
};

// The three sources of one batch window, over the docks of its main window;
// a child of the batch window, so they live as long as it does.
class CBatchDockSources : public QObject {
public:
    CBatchDockSources(HDROperatorDockWidget* operators, HDRPresetsDockWidget* presets,
                      HDRPostProcessingDockWidget* postProcessing)
        : operators(operators), presets(presets), postProcessing(postProcessing)
    {
    }
    CBatchOperatorDockSource operators;
    CBatchPresetsDockSource presets;
    CBatchPostProcessingDockSource postProcessing;
};
