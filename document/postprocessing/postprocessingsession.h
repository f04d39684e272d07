#pragma once
// CPostProcessingSession: the document's side of the post-processing stage.
// It knows the current chain (the one whose result the preview shows),
// decides after every edit, choice of a preset or refresh whether and how the
// chain runs again (real-time or waiting for the refresh button, full size or
// preview, forced, again later while another engine operation runs), runs it
// through the engine guard and tells its observers what changed. The chain's
// edits from the post-processing dock go through it too.
//
// The windows take part through two small interfaces: the host (the main
// window: the real-time switch, the document, the selected preset tile and
// the scopes of busy work and of the progress window) and the observers (the
// main window, the presets dock), which show the results. The class-wide
// result buffers of the chain are read through the session's result
// accessors.

#include "document/postprocessing/postprocessing.h"

#include <QObject>
#include <QPixmap>
#include <QSize>

#include <vector>

class CExposureSeries;

// A preset tile as the session sees it: a thumbnail of a given size.
class IPostProcessingTile {
public:
    virtual ~IPostProcessingTile();
    virtual QSize LabelSize() const = 0;
};

// What the session asks of the window that shows its stage.
class IPostProcessingSessionHost {
public:
    virtual ~IPostProcessingSessionHost();
    // The options' real-time switch: a change runs the chain at once, else it
    // waits for the refresh button.
    virtual bool RealTimeMode() const = 0;
    // The open document; null without one.
    virtual CExposureSeries* Document() const = 0;
    // The preset tile selected in the presets dock; null when none is.
    virtual IPostProcessingTile* SelectedTile() const { return nullptr; }
    // Around every decision that may run the chain (nested): the window is
    // busy and the presets' thumbnail timer stands still.
    virtual void WorkBegins() {}
    virtual void WorkEnds() {}
    // Around a run of the chain on the main image (nested): the progress
    // window with the post-processing text.
    virtual void ProgressBegins(unsigned int categories) { (void)categories; }
    virtual void ProgressEnds() {}
};

// What the session tells the windows. Every notice has an empty default.
class IPostProcessingObserver {
public:
    virtual ~IPostProcessingObserver();
    // The current chain's result on the main image is new (preview: it was
    // computed from the preview-size picture): show it and its histogram.
    virtual void MainResultChanged(bool preview) { (void)preview; }
    // A tile's thumbnail is in the result's preview buffer.
    virtual void ThumbnailChanged(IPostProcessingTile* tile) { (void)tile; }
    // The chain is now the one the dock edits (before its main-image run).
    virtual void ChainShown(CPostProcessing* chain) { (void)chain; }
    // The chain of `tile` (may be null) is now the applied one.
    virtual void ChainApplied(IPostProcessingTile* tile) { (void)tile; }
    // The preset of `tile` differs from its file now.
    virtual void TileModified(IPostProcessingTile* tile) { (void)tile; }
    // A change waits for the refresh button (not in real-time mode).
    virtual void RerunWaiting() {}
    // The compared result may have changed.
    virtual void ComparisonChanged() {}
    // The geometry masks are to be drawn again over the new result.
    virtual void GeometryChanged() {}
    // A choice or computation of a preset has ended (thumbnail: only a
    // tile's thumbnail was asked for).
    virtual void ChoiceEnded(bool thumbnail) { (void)thumbnail; }
};

class CPostProcessingSession : public QObject {
    Q_OBJECT
public:
    explicit CPostProcessingSession(QObject* parent = nullptr);
    ~CPostProcessingSession() override;

    void SetHost(IPostProcessingSessionHost* host) { m_pHost = host; }
    IPostProcessingSessionHost* Host() const { return m_pHost; }
    void AddObserver(IPostProcessingObserver* observer);
    void RemoveObserver(IPostProcessingObserver* observer);

    // ---- the current chain and its reruns ----
    // The chain whose result the preview shows; null before a preset is
    // chosen and after Forget.
    CPostProcessing* Current() const { return m_pCurrent; }
    // No chain is current any more (a load, the return to the HDR stage, a
    // global recalculation, a new project).
    void Forget() { m_pCurrent = nullptr; }
    // The current chain was edited: in real-time mode, when it changed or
    // must be applied, its selected tile's thumbnail and its main image run
    // again; else the change waits for the refresh button and the tile shows
    // the preset as modified.
    void ChainEdited();
    // The refresh button: the current chain runs again whatever the mode.
    void Refresh();
    // A preset tile was chosen: its chain is shown, computed (always when not
    // in real-time mode) and becomes the current one.
    void ChooseChain(CPostProcessing* chain, IPostProcessingTile* tile);
    // The current chain chosen again and computed in any mode (its result
    // shows on a new background); nothing without a current chain.
    void ChooseAgain(IPostProcessingTile* tile);
    // A preset computation: with thumbnail only the tile's thumbnail from the
    // preview-size picture (unless the chain is to be applied); else as a
    // choice without the progress window.
    void ComputeChain(CPostProcessing* chain, IPostProcessingTile* tile, bool thumbnail);
    // The working size changed (the preview mode): the current chain runs on
    // the new working picture; the observers hear of the comparison only,
    // and nothing when the result is for a file only.
    void RerunAtWorkingSize(bool forFileOnly = false);

    // ---- the dock's edits of a chain ----
    // Reading: the operator count and operator `row` (null outside).
    static int OperatorCount(const CPostProcessing* chain);
    static const SOperator* Operator(const CPostProcessing* chain, int row);
    // Writing: each returns false (nothing changed) for a null chain or a
    // row or parameter outside it. The change flags are the caller's
    // (MarkChanged), as an edit of an inactive operator marks nothing.
    bool AppendOperator(CPostProcessing* chain, const SOperator& op);
    bool ReplaceOperator(CPostProcessing* chain, int row, const SOperator& op);
    bool RemoveOperator(CPostProcessing* chain, int row);
    // The chain in a new order: operator i of the result is old operator
    // order[i]; indices outside the chain are left out.
    bool ReorderOperators(CPostProcessing* chain, const std::vector<unsigned int>& order);
    bool SetOperatorActive(CPostProcessing* chain, int row, bool active);
    bool SetOperatorName(CPostProcessing* chain, int row, const QString& name);
    // Copies `count` values (at most one parameter's) into parameter `index`
    // of operator `row`.
    bool SetParameterValues(CPostProcessing* chain, int row, int index, const float* values, int count);
    // The chain needs a run (m_bChanged); byAssistant: the change came from
    // the dock-wide controls or the slider sweep, not from the preset's own
    // parameters.
    static void MarkChanged(CPostProcessing* chain, bool byAssistant = false);

    // ---- the chain runs and their results (the class-wide buffers) ----
    // Runs `chain` on `source` of `sourceSize`, scaled to `targetSize`, for
    // the document `series` of full size width x height. 0, the first
    // negative result of a pass, NoBuffer when the result buffer could not be
    // made, or CPostProcessing::PP_BUSY inside another engine operation.
    static constexpr int NoBuffer = -101;
    static int Run(CPostProcessing* chain, CExposureSeries* series, unsigned short* source, const QSize& sourceSize,
                   const QSize& targetSize, bool preview, unsigned int width, unsigned int height);
    // A run on the document's preview-size picture for a thumbnail of `target`.
    static int RunThumbnail(CPostProcessing* chain, CExposureSeries* series, const QSize& target);
    static const unsigned short* ResultBuffer() { return CPostProcessing::GetBuffer(); }
    static QSize ResultSize() { return CPostProcessing::GetBufferSize(); }
    static QPixmap ResultPixmap(bool border, bool preview) { return CPostProcessing::CreatePixmap(border, preview); }
    static QPixmap ResultHistogram(int width, int height, bool b1, bool b2, bool b3, bool b4, bool b5)
    {
        return CPostProcessing::CreateHistogram(width, height, b1, b2, b3, b4, b5);
    }
    // The result buffers go back to the system (the document closed).
    static void ReleaseResults() { CPostProcessing::DeleteBuffer(); }

private:
    class CWork;
    class CProgress;

    bool RealTime() const;
    CExposureSeries* Document() const { return m_pHost ? m_pHost->Document() : nullptr; }
    IPostProcessingTile* SelectedTile() const { return m_pHost ? m_pHost->SelectedTile() : nullptr; }
    // The chain on the document's working picture, shown with its histogram;
    // a run refused inside another engine operation is posted again.
    void RunOnMainImage(CPostProcessing* chain, bool preview);
    // The chain on `source` for the tile's thumbnail.
    void RunOnThumbnail(CPostProcessing* chain, IPostProcessingTile* tile, unsigned short* source,
                        const QSize& sourceSize);
    template <class F> void Notify(F f);

    IPostProcessingSessionHost* m_pHost = nullptr;
    std::vector<IPostProcessingObserver*> m_Observers;
    CPostProcessing* m_pCurrent = nullptr;
    bool m_bRealTimeOverride = false;
};
