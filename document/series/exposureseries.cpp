// The exposure series: construction, the exposures entering and leaving it,
// their order, the master and the accessors of the views.

#include "document/series/exposureseries.h"

#include "document/documentseams.h"
#include "document/loader/jpegreader.h"
#include "document/series/takeover.h"
#include "document/loader/rescale.h"
#include "document/series/seriesseams.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Points at the document series only: a constructor with documentSeries true sets it, and the
// destructor clears it only while it still names that series, so another series built later is not
// unset by an earlier one.
CExposureSeries* g_pExposureSeries = nullptr;

namespace {

// Uses the class's translation context, so strings in this file share one set of translations with
// the rest of the class.
QString tr(const char* text)
{
    return QCoreApplication::translate("CExposureSeries", text);
}

// Taken from the "IExposure" context, so the out-of-memory notice reads the same as the one the
// exposure code shows.
QString outOfMemoryText()
{
    return QCoreApplication::translate("IExposure", "Es steht nicht genug Arbeitsspeicher zur Verfügung.");
}

// Stable bubble sort by ascending luminance: neighbours swap only when the
// left one is strictly brighter.
void sortByLuminance(QVector<CExposure*>& list)
{
    // Runs n passes of neighbour swaps; after at most n-1 passes the list is sorted. Equal
    // luminances never swap, so their order holds: 0.5a, 0.2, 0.5b becomes 0.2, 0.5a, 0.5b.
    const int n = int(list.size());
    for (int pass = 0; pass < n; ++pass)
        for (int j = 0; j + 1 < n; ++j)
            if (list[j]->m_fAvgLuminance > list[j + 1]->m_fAvgLuminance)
                std::swap(list[j], list[j + 1]);
}

// Unloads only a non-null bitmap but always nulls the caller's pointer, so a second call on the
// same record does nothing.
void releaseBitmap(FIBITMAP*& bitmap)
{
    if (bitmap)
        UnloadBitmap(bitmap);
    bitmap = nullptr;
}

} // namespace

CExposureSeries::CExposureSeries(bool documentSeries)
    : IExposure(),
      IProject(documentSeries),
      m_pMaster(nullptr),
      m_pDummyBuffer(nullptr),
      m_iDummyBufferUsers(0),
      m_fDynamicRange(1.0f),
      m_iDepthMapWidth(0),
      m_iDepthMapHeight(0),
      m_pDepthMap(nullptr),
      m_bDocumentSeries(documentSeries)
{
    // Room for one exposure, the number Add lets the list reach.
    m_vExposures.reserve(1);
    // Zeroes all kParameterSlots by kParameterValues floats of the parameter table.
    std::memset(m_pfParameterValues, 0, sizeof(m_pfParameterValues));
    // Only the document series registers itself as the global series.
    if (m_bDocumentSeries)
        g_pExposureSeries = this;
}

CExposureSeries::~CExposureSeries()
{
    // An undo point opened in the document's place asks for its picture in
    // the block of this one first (only while the kept files are held).
    if (m_bDocumentSeries && !m_vExposures.isEmpty())
        TakeOver::NoteClosedPicture(m_vExposures.first()->m_pusBuffer);
    // The list owns its exposures: each one still in it is deleted here.
    for (CExposure* e : m_vExposures)
        delete e;
    m_vExposures.clear();
    // Released with std::free, so the depth map must come from the malloc family.
    std::free(m_pDepthMap);
    m_pDepthMap = nullptr;
    if (g_pExposureSeries == this)
        g_pExposureSeries = nullptr;
    // The data files of the document's picture kept for its next save go
    // with it.
    if (m_bDocumentSeries)
        TakeOver::ForgetKeptFiles();
}

// ---- Exposures entering and leaving -------------------------------------------------

bool CExposureSeries::Add(SExposure& record)
{
    // A series that already holds one exposure takes no more. The record's bitmap is released, and
    // true tells AddSeries that the series is full.
    if (m_vExposures.size() == 1) {
        CDocumentProgress::AddMessage(0, tr("Die maximale Anzahl ladbarer Bilddateien ist erreicht."), 1);
        releaseBitmap(record.m_pBitmap);
        return true;
    }
    // Held by unique_ptr so that every early return below deletes the exposure that was not taken.
    auto e = std::make_unique<CExposure>();
    if (!e->Load(record.m_strFilePath, record.m_pBitmap)) {
        // The out-of-memory notice is shown only when a bitmap was handed in; a null bitmap fails
        // silently.
        if (record.m_pBitmap)
            CDocumentProgress::AddMessage(2, outOfMemoryText(), 2);
        releaseBitmap(record.m_pBitmap);
        return m_vExposures.size() == 1;
    }
    if (!m_vExposures.isEmpty()) {
        // Every later exposure must match the full size of the first one exactly.
        if (e->m_uiWidth != m_uiWidth || e->m_uiHeight != m_uiHeight) {
            CDocumentProgress::AddMessage(
                1, e->m_strFileName + ": " + tr("Die geladene Bilddatei hat nicht die passene Auflösung."), 2);
            releaseBitmap(record.m_pBitmap);
            return m_vExposures.size() == 1;
        }
    } else {
        // The first exposure needs at least 500 pixels per side: 499 by 2000 is rejected, 500 by
        // 500 passes.
        if (e->m_uiWidth <= 499 || e->m_uiHeight <= 499) {
            CDocumentProgress::AddMessage(
                1, e->m_strFileName + ": " + tr("Die geladene Bilddatei hat eine zu geringe Auflösung."), 2);
            releaseBitmap(record.m_pBitmap);
            return false;
        }
        // The first exposure fixes the series' full and preview sizes, which later adds are
        // checked against.
        m_uiWidth = e->m_uiWidth;
        m_uiHeight = e->m_uiHeight;
        m_uiPreviewWidth = e->m_uiPreviewWidth;
        m_uiPreviewHeight = e->m_uiPreviewHeight;
    }
    // Prepare takes the bitmap over, on failure too.
    FIBITMAP* bitmap = record.m_pBitmap;
    // Cleared before Prepare runs, so no later releaseBitmap on the record can unload a bitmap
    // that Prepare now owns.
    record.m_pBitmap = nullptr;
    // On failure the unique_ptr deletes the exposure. The out-of-memory flag and notice are raised
    // only when a bitmap was there to prepare.
    if (e->Prepare(bitmap, record.m_fPreviewLuminance))
        m_vExposures.append(e.release());
    else if (bitmap) {
        m_bLoadOutOfMemory = true;
        CDocumentProgress::AddMessage(2, outOfMemoryText(), 2);
    }
    return m_vExposures.size() == 1;
}

void CExposureSeries::AddSeries(QVector<SExposure>& records)
{
    CDocumentProgress::OpenCategory(1, false);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Ladevorgang"));
    // CreateDummyBuffer counts a user even when it fails, so this failure path still calls
    // ClearDummyBuffer to drop that count.
    if (!CreateDummyBuffer()) {
        m_bLoadOutOfMemory = true;
        CDocumentProgress::AddMessage(2, outOfMemoryText(), 2);
        ClearDummyBuffer();
        return;
    }
    // The size before loading, used below to tell whether this call added anything.
    const int before = int(m_vExposures.size());
    CImageLoader loader;
    // Only records with a path are enqueued. The loop below skips the same records, so index k
    // into the loader's results stays in step with the records.
    for (const SExposure& r : records)
        if (!r.m_strFilePath.isEmpty())
            loader.Enqueue(r.m_strFilePath, true);
    loader.Load();

    CDocumentProgress::OpenCategory(2, false);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Bildvorbereitung"));

    bool notAll = false;
    bool full = false;
    size_t k = 0;
    const int count = int(records.size());
    for (int i = 0; i < count && !full; ++i) {
        SExposure& r = records[i];
        if (r.m_strFilePath.isEmpty())
            continue;
        CDocumentProgress::AddMessage(
            2, CExposure::ExtractFileName(r.m_strFilePath) + ": " + tr("Bild wird vorbereitet"), 0,
            float(i + 1) / float(count));
        // Past the end of the loader's results, the record gets a null bitmap and a preview
        // luminance of -1.
        FIBITMAP* loaded = k < loader.m_vecBitmaps.size() ? loader.m_vecBitmaps[k] : nullptr;
        r.m_pBitmap = RescaleFreeImage(loaded, -1.0f);
        r.m_fPreviewLuminance = k < loader.m_vecPreviewLuminances.size() ? loader.m_vecPreviewLuminances[k] : -1.0f;
        if (k < loader.m_vecBitmaps.size())
            loader.m_vecBitmaps[k] = nullptr; // handed to the record
        ++k;
        // Add returns true once the series is full, which ends the loop.
        if (Add(r)) {
            full = true;
            CDocumentProgress::AddMessage(2, tr("Die maximale Anzahl ladbarer Bilddateien ist erreicht."), 1);
            // The load counts as incomplete if a loaded bitmap was left over (it is unloaded here)
            // or if a later record still has a path.
            bool remained = false;
            for (size_t m = k; m < loader.m_vecBitmaps.size(); ++m)
                if (loader.m_vecBitmaps[m]) {
                    UnloadBitmap(loader.m_vecBitmaps[m]);
                    loader.m_vecBitmaps[m] = nullptr;
                    remained = true;
                }
            // Records after this point are not processed: one that was
            // enqueued counts as not loaded.
            for (int m = i + 1; m < count && !remained; ++m)
                if (!records[m].m_strFilePath.isEmpty())
                    remained = true;
            notAll = remained;
        }
    }
    if (!full)
        notAll = loader.HasNext();
    if (notAll)
        CDocumentProgress::AddMessage(2, tr("Es konnten nicht alle Bilder geladen werden."), 2);

    UpdateMaster();
    // The follow-up work runs only when this call added an exposure. The dummy buffer is released
    // before alignment so that its memory is free for it.
    if (int(m_vExposures.size()) > before) {
        Sort();
        ClearDummyBuffer();
        AlignAndOptimizeFromDialog(nullptr);
        // The pixel count is multiplied in long long: 20000 by 20000 is 4e8, which still fits, but
        // larger sizes can overflow int.
        CSeriesSeams::HandleStatistic("m_iLargestImageLoaded", (long long)(m_uiWidth) * (long long)(m_uiHeight));
        HDR(false, true);
    }
    // This second release matters only when nothing was added. After the release inside the branch
    // the count is already 0, so this call returns at once.
    ClearDummyBuffer();
}

bool CExposureSeries::AddSynthetic(CExposure* e, float value, bool append, bool recalculate)
{
    if (e) {
        // The master, or an exposure that is not in this series, is left as it is.
        if (e == m_pMaster || !Exists(e))
            return m_vExposures.size() == 1;
        bool ok;
        // An existing synthetic exposure is recomputed with no source and -1. Any other exposure
        // is passed the master.
        if (e->m_bSynthetic) {
            ok = e->Synthetic(nullptr, -1.0f);
            if (ok) {
                UpdateMaster();
                Sort();
            }
        } else {
            ok = e->Synthetic(m_pMaster, -1.0f);
        }
        if (!ok)
            Remove(e, true, false);
        else if (CSeriesSeams::RealTimeMode() && recalculate)
            HDR(false, true);
        return m_vExposures.size() == 1;
    }
    // No new synthetic exposure is made while the series is full, and true reports that it is
    // full.
    if (m_vExposures.size() == 1)
        return true;
    if (!CreateDummyBuffer()) {
        CDocumentProgress::AddMessage(2, outOfMemoryText(), 2);
        ClearDummyBuffer();
        return false;
    }
    auto s = std::make_unique<CExposure>();
    const bool ok = s->Synthetic(m_pMaster, value);
    ClearDummyBuffer();
    if (ok) {
        // The new exposure goes to the end or the front without a Sort, so the list may be out of
        // luminance order until the next Sort.
        if (append)
            m_vExposures.append(s.release());
        else
            m_vExposures.prepend(s.release());
        if (CSeriesSeams::RealTimeMode() && recalculate)
            HDR(false, true);
    }
    return m_vExposures.size() == 1;
}

bool CExposureSeries::AddExposure(CExposure* e)
{
    if (!e)
        return false;
    // The first exposure that is added sets the series' full and preview sizes.
    if (m_vExposures.isEmpty()) {
        m_uiWidth = e->m_uiWidth;
        m_uiHeight = e->m_uiHeight;
        m_uiPreviewWidth = e->m_uiPreviewWidth;
        m_uiPreviewHeight = e->m_uiPreviewHeight;
    }
    if (m_vExposures.size() > 2)
        return false;
    // On success the list owns the exposure and deletes it with the series.
    m_vExposures.append(e);
    Sort();
    return true;
}

void CExposureSeries::Remove(CExposure* e, bool deleteIt, bool masterAllowed)
{
    // The master is removed only when masterAllowed is true; a null or unknown pointer does
    // nothing.
    if (!e || (!masterAllowed && e == m_pMaster))
        return;
    const qsizetype at = m_vExposures.indexOf(e);
    if (at < 0)
        return;
    // Removing the master leaves m_pMaster null until UpdateMaster below picks a new one.
    if (e == m_pMaster) {
        e->m_bMaster = false;
        m_pMaster = nullptr;
    }
    m_vExposures.removeAt(at);
    if (m_sState.m_pExposures[0] == e)
        m_sState.Clear(); // a later exposure at the same address must not compare equal
    // With deleteIt false, ownership goes back to the caller.
    if (deleteIt)
        delete e;
    // A new master and an HDR run follow only while exposures remain.
    if (!m_vExposures.isEmpty()) {
        UpdateMaster();
        HDR(false, true);
    }
}

bool CExposureSeries::Exists(const CExposure* e) const
{
    for (const CExposure* x : m_vExposures)
        if (x == e)
            return true;
    return false;
}

void CExposureSeries::Sort()
{
    sortByLuminance(m_vExposures);
}

void CExposureSeries::UpdateMaster()
{
    // Only loaded (non-synthetic) exposures can be master. Their flags are cleared here, and
    // SetMaster sets one again.
    QVector<CExposure*> loaded;
    for (CExposure* e : m_vExposures)
        if (!e->m_bSynthetic) {
            e->m_bMaster = false;
            loaded.append(e);
        }
    // A series with only synthetic exposures keeps its current m_pMaster.
    if (loaded.isEmpty())
        return;
    sortByLuminance(loaded);
    const int n = int(loaded.size());
    // lo and hi start crossed, so hi < lo after the loop means that no luminance lay in 0.07..0.9.
    int lo = n - 1, hi = 0;
    std::printf("UpdateMaster()\n");
    for (int i = 0; i < n; ++i) {
        const float L = loaded[i]->m_fAvgLuminance;
        std::printf("Exposure: %d - Lum: %f\n", i, double(L));
        if (L >= 0.07f && L <= 0.9f) {
            lo = std::min(lo, i);
            hi = std::max(hi, i);
        }
    }
    int pick;
    if (hi < lo) {
        // With nothing in range, the middle exposure by luminance is picked: for n = 4, index 2.
        pick = n / 2;
    } else {
        // The pick is the midpoint of the in-range span: lo 0, hi 2 gives index 1. For an odd sum,
        // lo 1 and hi 2 give s = 3, and index 2 wins when its luminance is closer to 0.4 than
        // index 1's.
        const int s = lo + hi;
        pick = s / 2;
        // The s/2 < n-1 test keeps index s/2+1 inside the list.
        if (s % 2 != 0 && s / 2 < n - 1) {
            const float a = std::fabs(loaded[s / 2]->m_fAvgLuminance - 0.4f);
            const float b = std::fabs(loaded[s / 2 + 1]->m_fAvgLuminance - 0.4f);
            if (b < a)
                pick = s / 2 + 1;
        }
    }
    // The old master's flag was cleared above; SetMaster compares with it.
    SetMaster(loaded[pick]);
}

void CExposureSeries::SetMaster(CExposure* p)
{
    if (!p)
        return;
    CExposure* old = m_pMaster;
    if (old)
        old->m_bMaster = false;
    m_pMaster = p;
    p->m_bMaster = true;
    // Only a real change of master refreshes the synthetic exposures from it and reads its EXIF
    // data.
    if (old != p) {
        UpdateSynthetics();
        p->GetExif();
    }
}

int CExposureSeries::GetNumActive() const
{
    int n = 0;
    for (const CExposure* e : m_vExposures)
        if (e->m_bActive)
            ++n;
    return n;
}

FIBITMAP* CExposureSeries::RescaleFreeImage(FIBITMAP* bitmap, float sideFactor)
{
    return ::RescaleFreeImage(bitmap, sideFactor);
}

bool CExposureSeries::CreateDummyBuffer()
{
    // The block is allocated once and shared by nested users; each call counts one user, even when
    // the allocation failed.
    if (!m_pDummyBuffer)
        m_pDummyBuffer = std::malloc(kDummyBufferBytes);
    ++m_iDummyBufferUsers;
    return m_pDummyBuffer != nullptr;
}

void CExposureSeries::ClearDummyBuffer()
{
    // Calls beyond the number of users are ignored, and the block is freed when the last user
    // leaves.
    if (m_iDummyBufferUsers == 0)
        return;
    if (--m_iDummyBufferUsers == 0) {
        std::free(m_pDummyBuffer);
        m_pDummyBuffer = nullptr;
    }
}

// ---- Accessors --------------------------------------------------------------------

static CExposure* clampedAt(const QVector<CExposure*>& list, int index)
{
    // An out-of-range index is clamped: -3 gives 0, and 7 on three exposures gives 2.
    if (list.isEmpty())
        return nullptr;
    if (index < 0)
        index = 0;
    if (index >= int(list.size()))
        index = int(list.size()) - 1;
    return list[index];
}

unsigned short* CExposureSeries::GetExposureBuffer(int index) const
{
    const CExposure* e = clampedAt(m_vExposures, index);
    return e ? (CDocumentSettings::PreviewMode() ? e->m_pusPreviewBuffer : e->m_pusBuffer) : nullptr;
}

unsigned short* CExposureSeries::GetAWeightBuffer(int index) const
{
    const CExposure* e = clampedAt(m_vExposures, index);
    return e ? (CDocumentSettings::PreviewMode() ? e->m_pusAWeightPreviewBuffer : e->m_pusAWeightBuffer) : nullptr;
}

short* CExposureSeries::GetMWeightBuffer(int index) const
{
    const CExposure* e = clampedAt(m_vExposures, index);
    return e ? (CDocumentSettings::PreviewMode() ? e->m_psMWeightPreviewBuffer : e->m_psMWeightBuffer) : nullptr;
}

QString CExposureSeries::GetFileName(int index) const
{
    const CExposure* e = clampedAt(m_vExposures, index);
    return e ? e->m_strFileName : QString();
}

void CExposureSeries::RemoveFullSizeBuffer()
{
    // Only in preview mode is the series' own full-size buffer handed back to the engine with
    // MP_GiveImageBlock.
    if (!CDocumentSettings::PreviewMode())
        return;
    MP_GiveImageBlock(m_pusBuffer);
    m_pusBuffer = nullptr;
}
