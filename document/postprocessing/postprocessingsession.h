#pragma once
// CPostProcessingSession: the document's side of the post-processing stage.
// It knows the current chain (the one whose result the preview shows),
// decides after every edit, choice of a preset or refresh whether and how the
// chain runs again (real-time or waiting for the refresh button, full size or
// preview, forced, again later while another engine operation runs), runs it
// through the engine guard and tells its observers what changed. The chain's
// edits from the post-processing dock go through it too, and so does every
// picture a window shows of a chain (a tile's thumbnail, the combine
// window's, the batch window's preview), under the same rule.
//
// The session owns the main image's result and the thumbnails' result; a
// window that shows a picture of its own owns that one. The windows take part
// through the interfaces of postprocessingsessionseams.h.

#include "document/postprocessing/postprocessing.h"
#include "document/postprocessing/postprocessingsessionseams.h"

#include <QObject>
#include <QSize>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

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
    // The current chain was edited (the dock calls it after each edit): the
    // host shows the chain's stage, then in real-time mode, when it changed or
    // must be applied, its selected tile's thumbnail and its main image run
    // again; else the change waits for the refresh button and the tile shows
    // the preset as modified. When the host's main-image runs take long, the
    // runs start from the event loop: edits that arrive before it comes round
    // (the input that waited for the run before) are computed once, together.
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

    // ---- pictures for the windows ----
    enum class ERun {
        Done,     // computed and shown
        Deferred, // inside another engine operation: runs once it has ended
        Refused,  // nothing to run on, or the run failed
    };
    // A tile's thumbnail: `chain` on the document's preview-size picture at
    // the tile's label size, into the session's thumbnail result; the tile
    // is shown it, then the observers hear ThumbnailChanged. A deferred run
    // is dropped when the document changed or the chain went meanwhile.
    ERun ComputeThumbnail(CPostProcessing* chain, IPostProcessingTile* tile);
    // A window's own picture (the batch window's preview of its series):
    // `chain` on `source` of `size` for the series `series` of full size
    // width x height, into the window's `result`. Deferred: `retry` is
    // called once the engine operation has ended, unless `context` has gone
    // meanwhile; the window asks again from what it shows then.
    ERun RunPicture(CPostProcessing* chain, CExposureSeries* series, const unsigned short* source, const QSize& size,
                    bool preview, unsigned int width, unsigned int height, CPostProcessingResult& result,
                    QObject* context, std::function<void()> retry);

    // ---- a chain that goes ----
    // `chain` is about to be freed (its preset deleted, its tile closed):
    // it is current no more, a run waiting for it is dropped, and the
    // observers hear ChainGone. Call it before the chain is freed.
    void ChainGoes(CPostProcessing* chain);

    // ---- results ----
    // The current chain's result on the main image (the working size of the
    // last main-image run); empty before one.
    const CPostProcessingResult& MainResult() const { return m_MainResult; }
    // The last thumbnail's result (the tiles keep their pictures).
    const CPostProcessingResult& ThumbnailResult() const { return m_ThumbnailResult; }
    // The results go back to the system (the document closed).
    void ReleaseResults();
    // A run whose result buffer could not be made.
    static constexpr int NoBuffer = -101;

private:
    class CWork;
    class CProgress;

    bool RealTime() const;
    CExposureSeries* Document() const { return m_pHost ? m_pHost->Document() : nullptr; }
    IPostProcessingTile* SelectedTile() const { return m_pHost ? m_pHost->SelectedTile() : nullptr; }
    // `chain` on `source`, scaled to `targetSize`, into `result`: 0, the
    // first negative result of a pass, NoBuffer, or CPostProcessing::PP_BUSY.
    static int Run(CPostProcessing* chain, CExposureSeries* series, const unsigned short* source,
                   const QSize& sourceSize, const QSize& targetSize, bool preview, unsigned int width,
                   unsigned int height, CPostProcessingResult& result);
    // The chain on the document's working picture, shown with its histogram;
    // a run refused inside another engine operation is posted again.
    void RunOnMainImage(CPostProcessing* chain, bool preview);
    // An edit decided: mayPost, its runs may wait for the event loop.
    void Edited(bool mayPost);
    // An edit's runs (when recompute): the selected tile's thumbnail, the
    // main image under the progress window; tellModified: the tile is shown
    // as modified after its thumbnail; then the comparison and the masks are
    // told.
    void RunEdit(CPostProcessing* chain, bool recompute, bool tellModified);
    // A main-image run of `chain` on the open document from the event loop
    // (edit: an edit's runs, else the main image alone); a request while one
    // waits joins it, so that it runs once, with the chain as it is then.
    void PostMainImageRun(CPostProcessing* chain, bool preview, bool edit);
    void RunPostedMainImage();
    // The tile's thumbnail from the document's preview-size or working
    // picture; a refused run is posted again.
    ERun RunOnThumbnail(CPostProcessing* chain, IPostProcessingTile* tile, bool fromPreviewPicture);
    template <class F> void Notify(F f);

    IPostProcessingSessionHost* m_pHost = nullptr;
    std::vector<IPostProcessingObserver*> m_Observers;
    CPostProcessing* m_pCurrent = nullptr;
    bool m_bRealTimeOverride = false;
    CPostProcessingResult m_MainResult;
    CPostProcessingResult m_ThumbnailResult;
    // The main-image run waiting for the event loop (PostMainImageRun).
    struct SPostedRun {
        bool posted = false;
        bool preview = false;
        bool edit = false;
        CPostProcessing* chain = nullptr;
        CExposureSeries* series = nullptr;
    };
    SPostedRun m_PostedRun;
    // The thumbnails waiting for the running engine operation: ticket, chain.
    std::vector<std::pair<std::uint64_t, CPostProcessing*>> m_WaitingThumbnails;
    std::uint64_t m_uiNextTicket = 0;
};
