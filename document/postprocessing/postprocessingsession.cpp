#include "document/postprocessing/postprocessingsession.h"

#include "document/kernelrunner.h"
#include "document/series/exposureseries.h"
#include "engine/MP_calc.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {
// Returns false when no application object exists or when called from another thread, so Run's
// busy check applies only to calls made on the GUI thread.
bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

// The interfaces' destructors are defined out of line here, so deleting an implementation through
// an interface pointer runs its own destructor.
IPostProcessingTile::~IPostProcessingTile() = default;
IPostProcessingSessionHost::~IPostProcessingSessionHost() = default;
IPostProcessingObserver::~IPostProcessingObserver() = default;

// The host's busy scope for one decision.
class CPostProcessingSession::CWork {
public:
    // Calls WorkBegins on construction and WorkEnds on destruction, so every return path of the
    // enclosing scope ends the work; a null host makes both steps do nothing. Scopes nest:
    // ChooseChain opens one and its ComputeChain call opens another, giving two Begins and two
    // Ends.
    explicit CWork(IPostProcessingSessionHost* host) : m_pHost(host)
    {
        if (m_pHost)
            m_pHost->WorkBegins();
    }
    ~CWork()
    {
        if (m_pHost)
            m_pHost->WorkEnds();
    }
    CWork(const CWork&) = delete;
    CWork& operator=(const CWork&) = delete;

private:
    IPostProcessingSessionHost* m_pHost;
};

// The host's progress window for one main-image run.
class CPostProcessingSession::CProgress {
public:
    // The same begin and end pairing as CWork, for the host's progress display; categories is
    // passed through unchanged, and every caller here passes 1.
    CProgress(IPostProcessingSessionHost* host, unsigned int categories) : m_pHost(host)
    {
        if (m_pHost)
            m_pHost->ProgressBegins(categories);
    }
    ~CProgress()
    {
        if (m_pHost)
            m_pHost->ProgressEnds();
    }
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

private:
    IPostProcessingSessionHost* m_pHost;
};

CPostProcessingSession::CPostProcessingSession(QObject* parent) : QObject(parent) {}

CPostProcessingSession::~CPostProcessingSession() = default;

void CPostProcessingSession::AddObserver(IPostProcessingObserver* observer)
{
    // Null and already-registered observers are ignored, so each observer is told at most once per
    // notification. Only the raw pointer is kept, so an observer must remove itself before it is
    // destroyed.
    if (observer && std::find(m_Observers.begin(), m_Observers.end(), observer) == m_Observers.end())
        m_Observers.push_back(observer);
}

void CPostProcessingSession::RemoveObserver(IPostProcessingObserver* observer)
{
    // Removing an observer that is not registered does nothing; it may also be called from within
    // a notification.
    m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
}

template <class F> void CPostProcessingSession::Notify(F f)
{
    // An observer may leave while it is told (a window closing): tell a copy.
    const std::vector<IPostProcessingObserver*> observers = m_Observers;
    for (IPostProcessingObserver* observer : observers)
        if (std::find(m_Observers.begin(), m_Observers.end(), observer) != m_Observers.end())
            f(observer);
}

bool CPostProcessingSession::RealTime() const
{
    // m_bRealTimeOverride is set only during Refresh; otherwise the host's mode decides, and with
    // no host the mode is off.
    return m_bRealTimeOverride || (m_pHost && m_pHost->RealTimeMode());
}

// ---- runs ---------------------------------------------------------------------------------

int CPostProcessingSession::Run(CPostProcessing* chain, CExposureSeries* series, const unsigned short* source,
                                const QSize& sourceSize, const QSize& targetSize, bool preview, unsigned int width,
                                unsigned int height, CPostProcessingResult& result)
{
    // Return codes: -2 for no chain, PP_BUSY, NoBuffer when the result cannot be filled, otherwise
    // whatever Process returns, with 0 meaning success to the callers here.
    if (!chain)
        return -2;
    // Refused here (inside another engine operation of this thread), the run
    // leaves the buffers alone: that operation may be working on them.
    if (OnGuiThread() && CEngineGuard::IsHeldByCurrentThread())
        return CPostProcessing::PP_BUSY;
    // The chain is given the series before the buffer is filled, so Process sees the document the
    // source came from.
    chain->SetAccordingExposureSeries(series);
    if (!result.Fill(source, sourceSize, targetSize))
        return NoBuffer;
    return chain->Process(result, width, height, preview);
}

void CPostProcessingSession::RunOnMainImage(CPostProcessing* chain, bool preview)
{
    CExposureSeries* series = Document();
    // With no document nothing runs and observers are not told.
    if (!series)
        return;
    const QSize working(int(series->GetWorkingWidth()), int(series->GetWorkingHeight()));
    // Source and target share the working size, while the document's full width and height are
    // passed as the picture's size.
    const int result = Run(chain, series, series->GetWorkingBuffer(), working, working, preview, series->m_uiWidth,
                           series->m_uiHeight, m_MainResult);
    if (result == CPostProcessing::PP_BUSY) {
        // Another engine operation runs below this call (a paint during the
        // progress window's events): run again once it has ended.
        PostMainImageRun(chain, preview, false);
        return;
    }
    // Any result other than busy, a failure included, is reported as a change of the main result.
    Notify([preview](IPostProcessingObserver* o) { o->MainResultChanged(preview); });
}

void CPostProcessingSession::PostMainImageRun(CPostProcessing* chain, bool preview, bool edit)
{
    // At most one queued call is outstanding: later requests overwrite chain, document and
    // preview, and the edit flag accumulates until that call runs. For example, an edit request
    // followed by a plain request for the same chain still runs as an edit.
    SPostedRun& run = m_PostedRun;
    if (run.posted && (run.chain != chain || run.series != Document()))
        run.edit = false; // another chain's or document's request: this one's runs replace it
    run.chain = chain;
    run.series = Document();
    run.preview = preview;
    run.edit = run.edit || edit;
    if (run.posted)
        return;
    run.posted = true;
    // The QPointer lets the queued call do nothing if the session is destroyed before the event
    // loop reaches it.
    QPointer<CPostProcessingSession> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->RunPostedMainImage();
        },
        Qt::QueuedConnection);
}

void CPostProcessingSession::RunPostedMainImage()
{
    // The request is copied and cleared before running, so a run that finds the engine busy again
    // can post a fresh request.
    const SPostedRun run = m_PostedRun;
    m_PostedRun = SPostedRun();
    // Only while the chain is still the current one and the document still open.
    if (!run.posted || !run.series || Document() != run.series || !run.chain || run.chain != m_pCurrent)
        return;
    if (!run.edit) {
        RunOnMainImage(run.chain, run.preview);
        return;
    }
    // The edit path runs the thumbnail and the main image with recompute on, but does not report
    // the tile as modified again.
    CWork work(m_pHost);
    RunEdit(run.chain, true, false); // the tile was shown as modified with the edit
}

CPostProcessingSession::ERun CPostProcessingSession::RunOnThumbnail(CPostProcessing* chain, IPostProcessingTile* tile,
                                                                    bool fromPreviewPicture)
{
    CExposureSeries* series = Document();
    if (!chain || !tile || !series)
        return ERun::Refused;
    // The preview picture is used at its own size, otherwise the working buffer at the working
    // size; in both cases the result is scaled to the tile's label size and run as a preview.
    const unsigned short* source = fromPreviewPicture ? series->m_pusPreviewBuffer : series->GetWorkingBuffer();
    const QSize size = fromPreviewPicture ? QSize(int(series->m_uiPreviewWidth), int(series->m_uiPreviewHeight))
                                          : QSize(int(series->GetWorkingWidth()), int(series->GetWorkingHeight()));
    const int result = Run(chain, series, source, size, tile->LabelSize(), true, series->m_uiWidth,
                           series->m_uiHeight, m_ThumbnailResult);
    if (result == CPostProcessing::PP_BUSY) {
        // As the main image's run: again once the operation has ended, unless
        // the document changed or the chain went meanwhile.
        const std::uint64_t ticket = ++m_uiNextTicket;
        m_WaitingThumbnails.emplace_back(ticket, chain);
        QPointer<CPostProcessingSession> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, ticket, chain, tile, series, fromPreviewPicture] {
                if (!self)
                    return;
                auto& waiting = self->m_WaitingThumbnails;
                const auto it = std::find_if(waiting.begin(), waiting.end(),
                                             [ticket](const auto& w) { return w.first == ticket; });
                if (it == waiting.end())
                    return; // the chain went
                waiting.erase(it);
                // The retry is dropped if the document changed meanwhile; if it finds the engine
                // busy again, it posts yet another ticket.
                if (self->Document() == series)
                    self->RunOnThumbnail(chain, tile, fromPreviewPicture);
            },
            Qt::QueuedConnection);
        return ERun::Deferred;
    }
    // A failed run leaves the tile as it was and tells no observer.
    if (result != 0)
        return ERun::Refused;
    // The tile is updated before observers are told, so observers see the new thumbnail.
    tile->ShowThumbnail(m_ThumbnailResult);
    Notify([tile](IPostProcessingObserver* o) { o->ThumbnailChanged(tile); });
    return ERun::Done;
}

CPostProcessingSession::ERun CPostProcessingSession::ComputeThumbnail(CPostProcessing* chain, IPostProcessingTile* tile)
{
    CExposureSeries* series = Document();
    // A thumbnail needs a non-empty preview picture; otherwise the run is refused without touching
    // the tile.
    if (!series || !series->m_pusPreviewBuffer || series->m_uiPreviewWidth == 0 || series->m_uiPreviewHeight == 0)
        return ERun::Refused;
    return RunOnThumbnail(chain, tile, true);
}

CPostProcessingSession::ERun CPostProcessingSession::RunPicture(CPostProcessing* chain, CExposureSeries* series,
                                                                const unsigned short* source, const QSize& size,
                                                                bool preview, unsigned int width, unsigned int height,
                                                                CPostProcessingResult& result, QObject* context,
                                                                std::function<void()> retry)
{
    // Source and target have the same size here, and the caller supplies both the buffers and the
    // result.
    const int code = Run(chain, series, source, size, size, preview, width, height, result);
    if (code == CPostProcessing::PP_BUSY) {
        // The retry is queued on context, so Qt discards it if that object is destroyed first;
        // without a context or a retry, a busy run is still reported as Deferred but never
        // repeated.
        if (context && retry)
            QMetaObject::invokeMethod(context, std::move(retry), Qt::QueuedConnection);
        return ERun::Deferred;
    }
    return code == 0 ? ERun::Done : ERun::Refused;
}

void CPostProcessingSession::ChainGoes(CPostProcessing* chain)
{
    if (!chain)
        return;
    // Clearing the posted chain makes the queued call return without running, since
    // RunPostedMainImage requires a chain.
    if (m_pCurrent == chain)
        m_pCurrent = nullptr;
    if (m_PostedRun.chain == chain)
        m_PostedRun.chain = nullptr; // the posted call finds nothing to run
    m_WaitingThumbnails.erase(std::remove_if(m_WaitingThumbnails.begin(), m_WaitingThumbnails.end(),
                                             [chain](const auto& w) { return w.second == chain; }),
                              m_WaitingThumbnails.end());
    // Observers are told last, after nothing pending in the session still refers to the chain.
    Notify([chain](IPostProcessingObserver* o) { o->ChainGone(chain); });
}

void CPostProcessingSession::ReleaseResults()
{
    // Both the main and thumbnail results are released; later runs fill them again through Run.
    m_MainResult.Release();
    m_ThumbnailResult.Release();
}

// ---- decisions ------------------------------------------------------------------------------

void CPostProcessingSession::ChainEdited() { Edited(true); }

void CPostProcessingSession::Edited(bool mayPost)
{
    // EditBegins is called before the work scope opens, and the scope covers every return below.
    if (m_pHost)
        m_pHost->EditBegins();
    CWork work(m_pHost);
    IPostProcessingTile* tile = SelectedTile();
    // Without real-time mode nothing is computed: observers are asked to mark a rerun as waiting,
    // and the tile is reported modified unless the assistant made the change.
    if (!RealTime()) {
        Notify([](IPostProcessingObserver* o) { o->RerunWaiting(); });
        if (tile && m_pCurrent && !m_pCurrent->m_bChangedByAssistant)
            Notify([tile](IPostProcessingObserver* o) { o->TileModified(tile); });
        return;
    }
    CExposureSeries* series = Document();
    if (!m_pCurrent || !series)
        return;
    CPostProcessing* chain = m_pCurrent;
    // The chain is recomputed only when it changed or a run is forced; otherwise RunEdit still
    // sends the comparison and geometry notices.
    const bool recompute = chain->m_bChanged || chain->m_bForceApply;
    // Posting happens only when the caller allows it, the host reports main runs as slow and there
    // is something to recompute; Refresh passes false, so its run is always immediate.
    if (recompute && mayPost && m_pHost && m_pHost->MainRunsTakeLong()) {
        // The input that waited for the last run arrives all at once: its
        // edits join one run, of the chain as the newest left it.
        if (MP_UI_GetAnimMode() == 0 && tile && chain->m_bChanged && !chain->m_bChangedByAssistant)
            Notify([tile](IPostProcessingObserver* o) { o->TileModified(tile); });
        PostMainImageRun(chain, false, true);
    } else {
        RunEdit(chain, recompute, true);
    }
    // The assistant flag is cleared after every real-time edit, so it covers only the change that
    // set it.
    chain->m_bChangedByAssistant = false;
}

void CPostProcessingSession::RunEdit(CPostProcessing* chain, bool recompute, bool tellModified)
{
    IPostProcessingTile* tile = SelectedTile();
    // The thumbnail is recomputed only when anim mode is 0 and a tile is selected; the main image
    // does not depend on either.
    if (MP_UI_GetAnimMode() == 0 && tile) {
        if (recompute)
            RunOnThumbnail(chain, tile, false);
        if (tellModified && chain->m_bChanged && !chain->m_bChangedByAssistant)
            Notify([tile](IPostProcessingObserver* o) { o->TileModified(tile); });
    }
    if (recompute) {
        // The progress scope covers only the main-image run.
        CProgress progress(m_pHost, 1);
        RunOnMainImage(chain, false);
    }
    Notify([](IPostProcessingObserver* o) { o->ComparisonChanged(); });
    Notify([](IPostProcessingObserver* o) { o->GeometryChanged(); });
}

void CPostProcessingSession::Refresh()
{
    // For one Edited call the mode is forced to real time and the run is forced; the mode is then
    // restored to its saved value, whereas the force flag is simply cleared rather than restored.
    const bool saved = m_bRealTimeOverride;
    m_bRealTimeOverride = true;
    if (m_pCurrent)
        m_pCurrent->m_bForceApply = true;
    Edited(false);
    m_bRealTimeOverride = saved;
    if (m_pCurrent)
        m_pCurrent->m_bForceApply = false;
}

void CPostProcessingSession::ChooseChain(CPostProcessing* chain, IPostProcessingTile* tile)
{
    if (!chain)
        return;
    CWork work(m_pHost);
    CProgress progress(m_pHost, 1);
    // Outside real-time mode the force flag makes ComputeChain run the main image even when the
    // chain is already the current one.
    if (!RealTime())
        chain->m_bForceApply = true; // choosing a tile always computes it then
    ComputeChain(chain, tile, false);
}

void CPostProcessingSession::ChooseAgain(IPostProcessingTile* tile)
{
    if (!m_pCurrent)
        return;
    // Forcing means the current chain is computed again for the tile, whatever the mode.
    m_pCurrent->m_bForceApply = true;
    ChooseChain(m_pCurrent, tile);
}

void CPostProcessingSession::ComputeChain(CPostProcessing* chain, IPostProcessingTile* tile, bool thumbnail)
{
    CWork work(m_pHost);
    CExposureSeries* series = Document();
    if (!chain || !series)
        return;
    bool apply = true;
    // A thumbnail request runs from the preview picture; a forced choice with a tile runs from the
    // working buffer. Without a tile neither runs.
    if ((thumbnail || chain->m_bForceApply) && tile) {
        RunOnThumbnail(chain, tile, thumbnail);
        // Example: thumbnail true and not forced gives only the thumbnail, so the chain does not
        // become current and ChainShown and ChainApplied are not sent, while ComparisonChanged and
        // ChoiceEnded(true) still are.
        if (thumbnail && !chain->m_bForceApply)
            apply = false;
    }
    if (apply) {
        Notify([chain](IPostProcessingObserver* o) { o->ChainShown(chain); });
        // A run posted again (inside another engine operation) comes after
        // the chain has become the current one below.
        if (chain != m_pCurrent || chain->m_bForceApply)
            RunOnMainImage(chain, thumbnail);
        Notify([tile](IPostProcessingObserver* o) { o->ChainApplied(tile); });
        // This is set after the run, and a run posted from inside it runs later from the queue,
        // when this chain is already current, so it passes RunPostedMainImage's check.
        m_pCurrent = chain;
    }
    Notify([](IPostProcessingObserver* o) { o->ComparisonChanged(); });
    Notify([thumbnail](IPostProcessingObserver* o) { o->ChoiceEnded(thumbnail); });
    // The force flag is cleared at the end, so it applies to one choice only.
    chain->m_bForceApply = false;
}

void CPostProcessingSession::RerunAtWorkingSize(bool forFileOnly)
{
    CExposureSeries* series = Document();
    if (!m_pCurrent || !series)
        return;
    const QSize working(int(series->GetWorkingWidth()), int(series->GetWorkingHeight()));
    // The return code is not checked: a busy or failed run is neither reposted nor reported.
    Run(m_pCurrent, series, series->GetWorkingBuffer(), working, working, false, series->m_uiWidth,
        series->m_uiHeight, m_MainResult);
    if (!forFileOnly)
        Notify([](IPostProcessingObserver* o) { o->ComparisonChanged(); });
}

// ---- edits ----------------------------------------------------------------------------------

int CPostProcessingSession::OperatorCount(const CPostProcessing* chain)
{
    return chain ? int(chain->m_vecOperators.size()) : 0;
}

const SOperator* CPostProcessingSession::Operator(const CPostProcessing* chain, int row)
{
    // The pointer points into the chain's operator vector; appending, removing or replacing
    // operators may invalidate it. A null result is also the row check for the edit methods below.
    if (!chain || row < 0 || row >= chain->m_vecOperators.size())
        return nullptr;
    return &chain->m_vecOperators.at(row);
}

bool CPostProcessingSession::AppendOperator(CPostProcessing* chain, const SOperator& op)
{
    if (!chain)
        return false;
    // None of these edit methods marks the chain changed or runs it; MarkChanged sets the flags
    // that Edited reads.
    chain->m_vecOperators.append(op);
    return true;
}

bool CPostProcessingSession::ReplaceOperator(CPostProcessing* chain, int row, const SOperator& op)
{
    if (!Operator(chain, row))
        return false;
    chain->m_vecOperators.replace(row, op);
    return true;
}

bool CPostProcessingSession::RemoveOperator(CPostProcessing* chain, int row)
{
    if (!Operator(chain, row))
        return false;
    chain->m_vecOperators.remove(row);
    return true;
}

bool CPostProcessingSession::ReorderOperators(CPostProcessing* chain, const std::vector<unsigned int>& order)
{
    if (!chain)
        return false;
    // Each entry of order names an old row. Out-of-range entries are skipped, repeated ones copy
    // the operator again and missing rows are dropped; for example [A, B, C] with order {2, 0, 5,
    // 0} becomes [C, A, A]. An empty order empties the chain, and the method still returns true.
    const QVector<SOperator> before = chain->m_vecOperators;
    QVector<SOperator> after;
    after.reserve(qsizetype(order.size()));
    for (const unsigned int j : order)
        if (j < unsigned(before.size()))
            after.append(before.at(qsizetype(j)));
    chain->m_vecOperators = std::move(after);
    return true;
}

bool CPostProcessingSession::SetOperatorActive(CPostProcessing* chain, int row, bool active)
{
    if (!Operator(chain, row))
        return false;
    chain->m_vecOperators.data()[row].bActive = active;
    return true;
}

bool CPostProcessingSession::SetOperatorName(CPostProcessing* chain, int row, const QString& name)
{
    if (!Operator(chain, row))
        return false;
    chain->m_vecOperators.data()[row].name = name;
    return true;
}

bool CPostProcessingSession::SetParameterValues(CPostProcessing* chain, int row, int index, const float* values,
                                                int count)
{
    const SOperator* op = Operator(chain, row);
    // index must name an existing parameter, and count must not be negative.
    if (!op || !values || index < 0 || index >= op->parameters.size() || count < 0)
        return false;
    SParameter& parameter = chain->m_vecOperators.data()[row].parameters[index];
    // At most PP_PARAMETER_VALUES floats are copied: a count of 0 copies nothing but still returns
    // true, and a shorter count leaves the remaining values as they were.
    std::memcpy(parameter.pfValues, values, size_t(std::min(count, PP_PARAMETER_VALUES)) * sizeof(float));
    return true;
}

void CPostProcessingSession::MarkChanged(CPostProcessing* chain, bool byAssistant)
{
    if (!chain)
        return;
    chain->m_bChanged = true;
    // The assistant flag is only ever set here, never cleared; Edited clears it after its run.
    if (byAssistant)
        chain->m_bChangedByAssistant = true;
}
