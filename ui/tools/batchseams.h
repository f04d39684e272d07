#pragma once
// What the batch window and its series boxes need of the HDR operator dock,
// the presets dock and the post-processing dock (ui/tools/batchdocksources.h
// serves them from the real docks). The main window reaches the batch window through IBatchWindow
// (ui/seams/tooldockseams.h).

#include <QString>
#include <QStringList>

class CPostProcessing;

// The HDR operator dock (HDROperatorDockWidget): its HDR preset list and the
// kernel and parameters of the chosen HDR operator.
class IBatchOperatorSource {
public:
    virtual ~IBatchOperatorSource() = default;
    // The item texts of the HDR preset list, in list order.
    virtual QStringList HDRPresetTexts() const = 0;
    virtual QString CurrentHDRPresetText() const = 0;
    // Selects the item with exactly this text, the list's signals blocked;
    // nothing when no item has it.
    virtual void SelectHDRPresetText(const QString& text) = 0;
    virtual QString GetKernelName() const = 0;
    // Zeroes the block and writes slider i's value into entry 0 of set i.
    virtual void GetParameterValues(float values[10][256]) const = 0;
};

// The presets dock (HDRPresetsDockWidget): its tiles in tile order.
class IBatchPresetSource {
public:
    virtual ~IBatchPresetSource() = default;
    virtual int TileCount() const = 0;
    // The tile's title (its preset name).
    virtual QString TileTitle(int index) const = 0;
    // The tile's own chain; null outside 0..count-1.
    virtual CPostProcessing* TileChain(int index) = 0;
};

// The post-processing dock (HDRPostProcessingDockWidget): while the batch
// window is open the dock runs without structure and with the window's choice
// of automatic optimisation; closing the window gives the dock its state back.
// Without a dock every call does nothing and the structure type reads 0.
class IBatchPostProcessingSource {
public:
    virtual ~IBatchPostProcessingSource() = default;
    virtual int getStructureType() const = 0;
    virtual void setStructureType(int type) = 0;
    virtual void RememberOptimizerForBatchProcessing() = 0;
    virtual void RecoverOptimizerForBatchProcessing() = 0;
    virtual void SetAllOptimizerButtonsActive() = 0;
    virtual void SetAllOptimizerButtonsInActive() = 0;
};
