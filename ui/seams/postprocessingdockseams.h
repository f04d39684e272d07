#pragma once
// The post-processing docks and windows as the main window sees them: the
// presets dock and its tiles, the post-processing dock, the HDR operator dock
// and the RAW development window.
//
// The main window reaches the windows other parts of the program build
// through narrow interfaces like these, made by its window factory. A window
// that is not built yet is null and every call on it is skipped.

#include "document/postprocessing/postprocessingsessionseams.h"

#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

class CPostProcessing;
class CPostProcessingSession;
class QDockWidget;
class QObject;

// The docks' signals reach the main window through the Connect... methods of
// these interfaces: each connects the dock's signal of that name to the slot,
// with the receiver as the connection's context (the connection ends with
// it). A stand-in without the signal keeps the default, which connects
// nothing; the real docks override them.

// A preset tile of the presets dock (HDRPresetGroupBox); the session knows
// it by the size of its thumbnail label (LabelSize) and shows it its
// thumbnail (ShowThumbnail).
class IPresetTile : public IPostProcessingTile {
public:
    virtual void SetCalculated(bool calculated) = 0;
    // The reset and save buttons (the preset shows as modified).
    virtual void EnableModifiedButtons() = 0;
};

// The presets dock (HDRPresetsDockWidget). It observes the post-processing
// session for its tiles: the applied tile and the modified preset.
class IPresetsDock : public IPostProcessingObserver {
public:
    ~IPresetsDock() override = default;
    virtual QDockWidget* Dock() = 0;
    // The "combine presets" button.
    virtual void ConnectCombineClicked(QObject*, std::function<void()>) {}
    // A tile was chosen (its chain, the tile) and a tile is to be computed
    // (its chain, the tile, true for its thumbnail only).
    virtual void ConnectUpdatePostProcessing(QObject*, std::function<void(CPostProcessing*, IPresetTile*)>) {}
    virtual void ConnectComputePostProcessing(QObject*, std::function<void(CPostProcessing*, IPresetTile*, bool)>) {}
    // The incremental thumbnail timer.
    virtual void StopPreviewTimer() = 0;
    virtual void StartPreviewTimer(int milliseconds) = 0;
    // Recomputes every thumbnail; with reapply the selected tile is applied again.
    virtual void CreateAllPreviews(bool reapply) = 0;
    virtual void resetCalculatedStates() = 0;
    virtual IPresetTile* GetSelectedPresetGroupBox() = 0;
    virtual void resetLabelHighlights() = 0;
    // A new project: every tile's chain reloaded from its file, then the
    // thumbnail timer stopped and the thumbnails cleared.
    virtual void ResetAllPresets() {}
    virtual void ClearAllPreviews() {}
    // An undo point is restored: while one lives, the dock's thumbnails
    // stay over the new project's load, and the next pass makes again only
    // those whose picture, preset or settings changed meanwhile; released
    // without a pass, they go as ClearAllPreviews lets them go.
    class CPreviewsHeld {
    public:
        explicit CPreviewsHeld(IPresetsDock* dock) : m_pDock(dock)
        {
            if (m_pDock)
                m_pDock->HoldPreviews();
        }
        ~CPreviewsHeld()
        {
            if (m_pDock)
                m_pDock->ReleaseHeldPreviews();
        }
        CPreviewsHeld(const CPreviewsHeld&) = delete;
        CPreviewsHeld& operator=(const CPreviewsHeld&) = delete;

    private:
        IPresetsDock* m_pDock;
    };
    // After a style change: the dock's and its tiles' style sheets again.
    virtual void RefreshStyle() {}
    // The operators of every tile's chain (their ids, each once).
    virtual QVector<unsigned> TileOperators() const { return {}; }

    // ---- IPostProcessingObserver ----
    void ChainApplied(IPostProcessingTile* tile) override
    {
        resetCalculatedStates();
        if (auto* t = dynamic_cast<IPresetTile*>(tile))
            t->SetCalculated(true);
    }
    void TileModified(IPostProcessingTile* tile) override
    {
        if (auto* t = dynamic_cast<IPresetTile*>(tile))
            t->EnableModifiedButtons();
    }

protected:
    // CPreviewsHeld's two ends.
    virtual void HoldPreviews() {}
    virtual void ReleaseHeldPreviews() {}
};

// The post-processing dock (HDRPostProcessingDockWidget).
class IPostProcessingDock {
public:
    virtual ~IPostProcessingDock() = default;
    virtual QDockWidget* Dock() = 0;
    virtual void SetCurrentPostProcessing(CPostProcessing* chain) = 0;
    // `chain` is about to be freed: a dock that shows it shows none.
    virtual void ChainGone(CPostProcessing*) {}
    // The session through which the dock edits its chain; each edit of the
    // current chain (a slider, an operator added...) is handed to it, which
    // decides the rerun.
    virtual void SetSession(CPostProcessingSession*) {}
    // The user settings folder the dock's own files ("collapsibles.ini") go to.
    virtual void SetInitialUserPath(const QString&) {}
    // The open state of the dock's collapsible panel, read and written.
    virtual void CollapsiblesFromSettings() {}
    virtual void CollapsiblesToSettings() {}
    // Shows every operator type of the catalogue again.
    virtual void ResetAllFilterButtons() {}
    // Rebuilds the dock's style-dependent sheets (a new style).
    virtual void SetDynamicStyleSheets() {}
    // The presets dock whose tiles the dock's film and grey settings reach.
    virtual void SetPresets(IPresetsDock*) {}
    // Stores the optimizer values in the dock's settings (before a result is written).
    virtual void OptimizerDataToSettings() {}
    // Builds the parameter pages of these operators (ids) not built yet while
    // the program is idle.
    virtual void BuildPagesWhenIdle(const QVector<unsigned>&) {}
};

// The HDR operator dock (HDROperatorDockWidget).
class IHDROperatorDock {
public:
    virtual ~IHDROperatorDock() = default;
    virtual QDockWidget* Dock() = 0;
    // A changed operator or value; forced: the HDR is computed again in full.
    virtual void ConnectOperatorUpdated(QObject*, std::function<void()>) {}
    virtual void ConnectOperatorUpdatedForced(QObject*, std::function<void()>) {}
    virtual QString GetKernelName() const = 0;
    // Fills the series' parameter table (10 x 256 values).
    virtual void GetParameterValues(float values[10][256]) const = 0;
    virtual void UpdateHDRContrastLabel() = 0;
    // Resets every HDR operator's values (a new project).
    virtual void ResetAllValues() {}
    // A new project: the default HDR preset, the depth-map smoothing slider
    // at its centre and the depth-map invert box unchecked.
    virtual void ResetPreset() {}
};

// The RAW development window (HDRRAWDevelopment).
class IRawDevelopment {
public:
    virtual ~IRawDevelopment() = default;
    // "Fenster immer anzeigen".
    virtual bool IsShowAgainChecked() const = 0;
    // Runs the window modally.
    virtual int Exec() = 0;
    // The progress categories its steps add: alignment, optimisation, de-ghosting (0..3).
    virtual int ExtraProgressCategories() const = 0;
    // The image type (0..9).
    virtual int getImageTypeIndex() const = 0;
    virtual void rememberGroupboxStates() = 0;
    virtual void disableAllGroupboxStates() = 0;
    virtual void recoverGroupboxStates() = 0;
};
