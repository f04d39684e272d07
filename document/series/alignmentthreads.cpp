// The document's worker jobs and their scheduler.

#include "document/series/alignmentthreads.h"

#include "document/series/exposureseries.h"
#include "document/packedbuffer.h"
#include "engine/MP_calc.h"
#include "engine/core/boxblur.h"
#include "engine/core/precoding.h"
#include "engine/hdr/fusion.h"
#include "engine/hdr/lumamap.h"
#include "engine/hdr/reexpose.h"
#include "engine/hdr/weightmaps.h"
#include "engine/views/zoom.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The start function SetStartFunction installs; null means Process uses startThread. It is atomic
// so that a swap on one thread and a load in Process on another do not race.
std::atomic<CAlignmentScheduler::StartFn> g_startFn{nullptr};

// Default start: QThread::start, then the job counts as started when it is running or has already
// finished, since a short job can end before the check. When a start fails, both are false and
// Process runs the job on the calling thread.
bool startThread(CAlignmentThread* job)
{
    job->start();
    return job->isRunning() || job->isFinished();
}

// The exposure's full-size image and manual weight map scaled into its
// preview image and preview manual weight map (jobs 5, 14, 17).
// The previews of the image and of the manual weight map; onEngineThreads:
// in row bands on the engine's threads (the same values), for a job that
// runs alone.
void zoomImage(CExposure& e, bool onEngineThreads = false)
{
    // Either buffer missing (not yet created or already freed) leaves the preview as it is.
    if (!e.m_pusBuffer || !e.m_pusPreviewBuffer)
        return;
    // The engine's zoom takes its sizes as floats. Both the single-threaded variant and the
    // variant on the engine's threads take the same arguments, so onEngineThreads only picks the
    // function.
    const float pw = float(e.m_uiPreviewWidth), ph = float(e.m_uiPreviewHeight);
    const float w = float(e.m_uiWidth), h = float(e.m_uiHeight);
    (onEngineThreads ? MP_MT_zoomPreviewPicture : MP_UI_zoomPreviewPicture)(
        e.m_pusBuffer, e.m_pusPreviewBuffer, 0, 0, 0, 0, pw, ph, pw, w, h, 0.0f, 0.0f, w, h);
}

void zoomWeightmap(CExposure& e, bool onEngineThreads = false)
{
    if (!e.m_psMWeightBuffer || !e.m_psMWeightPreviewBuffer)
        return;
    // A map nobody has painted (mostly memory never written) zooms to zeros:
    // told so without reading it, which would first give it pages.
    const size_t full = e.PixelCount() * sizeof(short);
    if (PackedBuffer::ReadsAsZeros(reinterpret_cast<const char*>(e.m_psMWeightBuffer), full)) {
        char* preview = reinterpret_cast<char*>(e.m_psMWeightPreviewBuffer);
        const size_t bytes = e.PreviewPixelCount() * sizeof(short);
        // The preview is zeroed only when it does not already read as zeros, so an untouched
        // preview keeps its pages out of memory too.
        if (!PackedBuffer::ReadsAsZeros(preview, bytes))
            std::memset(preview, 0, bytes);
        return;
    }
    const float pw = float(e.m_uiPreviewWidth), ph = float(e.m_uiPreviewHeight);
    const float w = float(e.m_uiWidth), h = float(e.m_uiHeight);
    (onEngineThreads ? MP_MT_zoomPreviewWeightmapInterpolateLowQuantize
                     : MP_UI_zoomPreviewWeightmapInterpolateLowQuantize)(
        e.m_psMWeightBuffer, e.m_psMWeightPreviewBuffer, 0, 0, 0, 0, pw, ph, pw, w, h, 0.0f, 0.0f, w, h);
}

// Sets the output rectangle to the whole image before the scroll, rotate and zoom alignments,
// which get it by pointer. For example, a 4000 x 3000 job starts from (0, 0)-(4000, 3000). The
// detail alignments leave the rectangle as the caller set it.
void resetRectangle(CAlignmentThread& job)
{
    job.m_iLeft = 0;
    job.m_iTop = 0;
    job.m_iRight = job.m_iWidth;
    job.m_iBottom = job.m_iHeight;
}

} // namespace

// ---- CAlignmentThread ---------------------------------------------------------

CAlignmentThread::CAlignmentThread() = default;

// wait() blocks until a running job ends, so its geometry blocks are released only once Execute
// can no longer use them. For a job that never started, wait() returns at once.
CAlignmentThread::~CAlignmentThread()
{
    wait();
    m_sBlocks.Release();
}

// The release store pairs with the acquire load in IsDone, so a thread that sees the job done also
// sees every output Execute wrote.
void CAlignmentThread::run()
{
    Execute();
    m_bDone.store(true, std::memory_order_release);
}

// Same as run() but on the calling thread. Here m_bDone is the only sign of completion, because
// isFinished() stays false for a thread that never started.
void CAlignmentThread::RunHere()
{
    Execute();
    m_bDone.store(true, std::memory_order_release);
}

// Dispatches on m_eType. Each case reads only the fields its type uses and writes m_iResult or its
// outputs for the caller to read after Process. Cases that need the exposure do nothing when
// m_pExposure is null, leaving m_iResult at its default of 0.
void CAlignmentThread::Execute()
{
    CExposure* e = m_pExposure;
    switch (m_eType) {
    case eAlignNone:
        break;
    case eAlignScroll:
        resetRectangle(*this);
        m_iResult = MP_UI_buildAlignmentScroll(m_pWorkBuffer, m_pSource, m_pTarget, m_iWidth, m_iHeight,
                                               &m_fCongruenceBefore, m_fAccuracy, m_fRadius, &m_fCongruenceAfter,
                                               &m_iLeft, &m_iTop, &m_iRight, &m_iBottom, m_pRefBitmap);
        break;
    case eAlignRotate:
        resetRectangle(*this);
        m_iResult = MP_UI_buildAlignmentRotate(m_iPass, m_pWorkBuffer, m_pSource, m_pTarget, m_iWidth, m_iHeight,
                                               m_fAccuracy, 0.1f, m_fThreshold, m_iInterpolation,
                                               &m_fCongruenceBefore, &m_fCongruenceAfter, &m_iLeft, &m_iTop,
                                               &m_iRight, &m_iBottom, m_pRefBitmap);
        break;
    case eAlignZoom:
        resetRectangle(*this);
        m_iResult = MP_UI_buildAlignmentZoom(m_iPass, m_pWorkBuffer, m_pSource, m_pTarget, m_iWidth, m_iHeight,
                                             m_fAccuracy, 0.1f, m_fThreshold, m_iInterpolation, &m_fCongruenceBefore,
                                             &m_fCongruenceAfter, &m_iLeft, &m_iTop, &m_iRight, &m_iBottom,
                                             m_pRefBitmap);
        break;
    case eAlignDetail:
        m_iResult = MP_UI_buildAlignmentDetail(m_pWorkBuffer, m_pSource, m_pTarget, m_iWidth, m_iHeight,
                                               m_iInterpolation, m_fAccuracy, m_fRadius, m_fThreshold, m_iGrid,
                                               &m_fCongruenceBefore, &m_fCongruenceAfter, m_pRefBitmap);
        break;
    case eAlignMicroDetail:
        m_iResult = MP_UI_buildAlignmentMicroDetail(m_pWorkBuffer, m_pSource, m_pTarget, m_iWidth, m_iHeight,
                                                    m_iInterpolation, &m_fCongruenceBefore, &m_fCongruenceAfter,
                                                    m_pRefBitmap);
        break;
    case eAlignDeGhost:
        m_iResult = MP_CalcDeGhost(m_iWidthPrev, m_iHeightPrev, m_iWidth, m_iHeight, m_pTarget, m_pRefBitmap,
                                   m_fStrength, m_pWeightMapPrev, m_pWeightMap);
        break;
    case eAlignBrushSmooth:
    case eAlignBrushPaint: {
        // In panorama mode the stroke also wraps around the left and right
        // edges. The brush type is read once; the job never writes it.
        const bool panorama = MP_UI_GetPainterPanoramaMode() == 1;
        const int type = MP_UI_GetBrushTypeMode();
        const float w = float(m_iWidth);
        // With width 1000 and radius 50, a stroke at x = 20 is also drawn at x = 1020, which
        // covers pixels 970..999. The part that spills past the left edge thus reappears at the
        // right edge.
        const float xs[3] = {m_fBrushX, m_fBrushX - w, m_fBrushX + w};
        for (int i = 0; i < (panorama ? 3 : 1); ++i) {
            if (m_eType == eAlignBrushSmooth)
                MP_UI_BrushSmooth(m_iWidth, m_iHeight, m_pWeightMap, xs[i], m_fBrushY, m_fBrushRadius);
            else
                MP_UI_BrushPaintType(type, m_iWidth, m_iHeight, m_pWeightMap, xs[i], m_fBrushY, m_fBrushRadius,
                                     m_fBrushStrength);
        }
        break;
    }
    case eAlignCrop:
        // Negative preview sizes are clamped to 0 before they become unsigned, so they cannot wrap
        // to huge values.
        if (e)
            m_iResult = e->ResizeWith(m_iLeft, m_iTop, m_iRight, m_iBottom, unsigned(std::max(m_iWidthPrev, 0)),
                                      unsigned(std::max(m_iHeightPrev, 0)), m_sBlocks);
        break;
    case eAlignZoomPreview:
        if (e) {
            zoomImage(*e);
            zoomWeightmap(*e);
        }
        break;
    case eAlignZoomPreviewAfterLoad:
        // A project holds one exposure: its job has the engine to itself.
        if (e) {
            zoomImage(*e, true);
            zoomWeightmap(*e, true);
        }
        break;
    case eAlignLinBlur:
        m_iResult = MP_calcPixelHDRlinBlurHorVer(m_iWidth, m_iHeight, m_pSource, m_pTarget, 2, 2, m_pParams);
        break;
    case eAlignFusion:
        // The band jobs (fusion, normalize, luminance map, depth map) all share one m_pFusion.
        // Each job works only on rows m_iRowStart up to m_iRowEnd, and bands from AlignmentBand
        // are disjoint, so jobs in one wave write different rows.
        MP_UI_calcHDRfusion(m_pFusion, m_iRowStart, m_iRowEnd);
        break;
    case eAlignNormalize:
        MP_UI_normalizeWeightmaps(m_pFusion, m_iRowStart, m_iRowEnd, m_iExtra);
        break;
    case eAlignBlurSignedMap:
        // The weight map is both source and target, so the blur works in place.
        MP_BlurSignedShortBuffer(m_iWidth, m_iHeight, m_pWeightMap, m_pWeightMap, 2, 2, m_pParams);
        break;
    case eAlignSingleExpose:
        m_iResult = MP_UI_OptimizeSingleExpose(m_iWidth, m_iHeight, m_iWidthPrev, m_iHeightPrev, m_pSource,
                                               m_pTarget, m_fLuminance, m_fTargetLuminance, m_pSourcePrev);
        break;
    case eAlignZoomWeightmap:
        if (e)
            zoomWeightmap(*e);
        break;
    case eAlignSaveData:
        if (e)
            m_iResult = CExposureSeries::SaveExposureData(*e, m_sImageFile, m_sWeightFile, m_iSaveMode);
        break;
    case eAlignLoadData:
        if (e)
            m_iResult = CExposureSeries::LoadExposureData(*e, m_sImageFile, m_sWeightFile, m_iSaveMode);
        break;
    case eAlignRotateLeft:
    case eAlignRotateRight:
        if (e)
            e->RotateWith(m_sBlocks, m_eType == eAlignRotateRight);
        break;
    case eAlignMirror:
        if (e)
            e->MirrorWith(m_sBlocks);
        break;
    case eAlignFlip:
        if (e)
            e->FlipWith(m_sBlocks);
        break;
    case eAlignLuminanceMap:
        MP_UI_calcHDRLuminanceMap(m_pFusion, m_iRowStart, m_iRowEnd);
        break;
    case eAlignDepthMapFusion:
        MP_UI_calcDepthMapFusion(m_pFusion, m_iRowStart, m_iRowEnd, m_iExtra);
        break;
    }
}

// ---- CAlignmentScheduler --------------------------------------------------------

CAlignmentScheduler::CAlignmentScheduler(int)
    : m_iMaxThreads(MP_UI_GetUseMultithreadingMode() != 0 ? 32 : 1)
{
}

// DestroyThreads deletes each job, and each job's destructor waits for its thread first.
CAlignmentScheduler::~CAlignmentScheduler()
{
    DestroyThreads();
}

// The job is made with nothrow new, and the append may still throw; either failure leaves the
// queue unchanged and returns null. Only the type is set here; every other field keeps its default
// until the caller fills it.
CAlignmentThread* CAlignmentScheduler::Enqueue(EAlignmentType type)
{
    CAlignmentThread* job = new (std::nothrow) CAlignmentThread;
    if (!job)
        return nullptr;
    try {
        m_vThreads.append(job);
    } catch (...) {
        delete job;
        return nullptr;
    }
    job->m_eType = type;
    return job;
}

// Each outer pass starts, in queue order, up to m_iMaxThreads jobs that are neither done nor
// running, then waits for the ones that got a thread. For example, 70 jobs with a limit of 32 run
// in waves of 32, 32 and 6. With a limit of 1, each job runs alone.
void CAlignmentScheduler::Process()
{
    const StartFn start = g_startFn.load() ? g_startFn.load() : &startThread;
    while (!AllFinished()) {
        QVector<CAlignmentThread*> wave;
        int count = 0;
        for (CAlignmentThread* job : m_vThreads) {
            if (job->IsDone() || job->isRunning())
                continue;
            if (start(job))
                wave.append(job);
            else
                job->RunHere(); // no thread to be had: run it here
            // Jobs run inline on this thread count toward the wave's limit as well.
            ++count;
            // A limit of 0 or less puts every pending job into a single wave.
            if (m_iMaxThreads > 0 && count >= m_iMaxThreads)
                break;
        }
        for (CAlignmentThread* job : wave)
            job->wait();
    }
}

// An empty queue counts as finished, so Process returns at once.
bool CAlignmentScheduler::AllFinished() const
{
    for (const CAlignmentThread* job : m_vThreads)
        if (!job->IsDone())
            return false;
    return true;
}

// After this the queue is empty, and a later Process returns immediately.
void CAlignmentScheduler::DestroyThreads()
{
    for (CAlignmentThread* job : m_vThreads)
        delete job;
    m_vThreads.clear();
}

CAlignmentScheduler::StartFn CAlignmentScheduler::SetStartFunction(StartFn fn)
{
    return g_startFn.exchange(fn);
}

// Bands are counted from 1. The loop recomputes every earlier band so that each start equals the
// previous end. With height 100: band 1 is 0..3 (trunc 3.125), band 2 is 3..6, band 32 is 96..100.
// Band 0 or below gives 0..0, and bands past 32 give 100..100.
void AlignmentBand(int height, int band, int& rowStart, int& rowEnd)
{
    rowStart = 0;
    rowEnd = 0;
    for (int i = 1; i <= band; ++i) {
        rowStart = rowEnd;
        rowEnd = std::min(int(float(i) * float(height) * 0.03125f), height);
    }
}
