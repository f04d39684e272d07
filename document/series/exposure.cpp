// Exposure records: construction, buffers, the out-of-memory notice and the
// camera-data setters.

#include "document/series/exposure.h"
#include "document/series/takeover.h"

#include "document/documentseams.h"
#include "document/packedbuffer.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

// The number of live records, changed under sm_RenderMutex; when it reaches zero, the shared
// render buffer is freed.
unsigned int IExposure::m_uiInstances = 0;
unsigned char* IExposure::sm_pbRGBA = nullptr;
size_t IExposure::sm_stRGBABytes = 0;
QMutex IExposure::sm_RenderMutex;
unsigned char IExposure::sm_pbBackgroundColor[3] = {46, 46, 46};

namespace {


// Frees a std::malloc/calloc block and nulls the pointer, so a second release frees nothing.
template <typename T> void release(T*& p)
{
    std::free(p);
    p = nullptr;
}

// Returns a kept image block to the engine and nulls the pointer.
template <typename T> void giveBack(T*& p)
{
    MP_GiveImageBlock(p);
    p = nullptr;
}

// The last generation handed out; 0 is none.
std::atomic<quint64> s_lastGeneration{0};

// Adding 1 makes the first generation 1, so 0 never names a picture. Relaxed order is enough
// because the counter only needs distinct values.
quint64 nextGeneration() { return s_lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1; }

} // namespace

// At most kFreshSlots (6) blocks are recorded. A block past that is not recorded and is simply
// cleared again, which costs a write but gives the same result.
void IExposure::NoteFresh(const void* block)
{
    if (m_iFresh < kFreshSlots)
        m_pFresh[m_iFresh++] = block;
}

void IExposure::ClearBlock(void* block, size_t bytes)
{
    if (!block || !bytes)
        return;
    for (int i = 0; i < m_iFresh; ++i)
        if (m_pFresh[i] == block)
            return; // fresh from calloc: already zero
    MP_ClearImageBlock(block, bytes);
}

// A new generation makes the cached fingerprint stale, because PictureFingerprint compares
// generations.
void IExposure::PictureChanged() { m_uiGeneration.store(nextGeneration(), std::memory_order_release); }

// The cached value is reused only when the generation, buffer pointer and pixel count all match.
// Hashing happens outside the lock, over 6 bytes a pixel (three 16-bit samples), e.g. 72,000,000
// bytes for 4000 x 3000. Two threads may hash the same picture at once; both store the same value.
quint64 IExposure::PictureFingerprint() const
{
    const quint64 generation = PictureGeneration();
    const size_t count = PixelCount();
    {
        std::lock_guard<std::mutex> lock(m_FingerprintMutex);
        if (m_Fingerprint.generation == generation && m_Fingerprint.pixels == m_pusBuffer &&
            m_Fingerprint.count == count)
            return m_Fingerprint.value;
    }
    const quint64 value = PackedBuffer::Fingerprint(reinterpret_cast<const char*>(m_pusBuffer), count * 6);
    NotePictureFingerprint(generation, value);
    return value;
}

void IExposure::NotePictureFingerprint(quint64 generation, quint64 fingerprint) const
{
    // Checked before locking. The generation can still change after this check, and the entry then
    // records a generation that lookups no longer match.
    if (generation != PictureGeneration())
        return; // changed since it was made
    std::lock_guard<std::mutex> lock(m_FingerprintMutex);
    m_Fingerprint = SFingerprint{generation, m_pusBuffer, PixelCount(), fingerprint};
}

IExposure::IExposure()
    : m_uiWidth(0xFFFFFFFFu), m_uiHeight(0xFFFFFFFFu), m_pusBuffer(nullptr), m_uiPreviewWidth(0xFFFFFFFFu),
      m_uiPreviewHeight(0xFFFFFFFFu), m_pusPreviewBuffer(nullptr), m_uiGeneration(nextGeneration())
{
    // The instance count shares sm_RenderMutex with the render buffer, so the last destructor can
    // free that buffer without racing a render.
    QMutexLocker lock(&sm_RenderMutex);
    ++m_uiInstances;
}

IExposure::~IExposure()
{
    giveBack(m_pusBuffer);
    giveBack(m_pusPreviewBuffer);
    QMutexLocker lock(&sm_RenderMutex);
    if (m_uiInstances > 0)
        --m_uiInstances;
    if (m_uiInstances == 0) {
        release(sm_pbRGBA);
        sm_stRGBABytes = 0;
    }
}

bool IExposure::CreateBuffer()
{
    // CPictureWrite marks the picture changed on every return, including failures.
    CPictureWrite write(*this);
    giveBack(m_pusBuffer);
    giveBack(m_pusPreviewBuffer);
    bool ok = AllocateKept(m_pusBuffer, PixelCount() * 3, true) &&
              AllocateKept(m_pusPreviewBuffer, PreviewPixelCount() * 3, false);
    if (!ok) {
        SendOutOfMemMessage();
    } else {
        QMutexLocker lock(&sm_RenderMutex);
        // An existing render buffer is kept at its size; only a missing one is made, at 4 bytes a
        // pixel. On failure, replaceRenderBuffer posts the notice.
        ok = sm_pbRGBA || EnsureRenderBuffer(PixelCount() * 4);
    }
    // ClearBuffer is virtual, so a CExposure also clears its maps here, skipping fresh blocks.
    if (ok)
        ClearBuffer();
    // Emptying the fresh list makes any later ClearBuffer clear every block.
    ForgetFresh();
    return ok;
}

bool IExposure::CreateBufferWrittenWhole(const void* picture)
{
    // Both fields affect only this one CreateBuffer call and are reset afterwards, whether it
    // succeeds or not.
    m_bWrittenWhole = true;
    m_pPictureBlock = picture;
    const bool ok = CreateBuffer();
    m_bWrittenWhole = false;
    m_pPictureBlock = nullptr;
    return ok;
}

void IExposure::ClearBuffer()
{
    CPictureWrite write(*this);
    ClearBlock(m_pusBuffer, PixelCount() * 6);
    ClearBlock(m_pusPreviewBuffer, PreviewPixelCount() * 6);
}

void IExposure::SendOutOfMemMessage()
{
    CDocumentProgress::AddMessage(
        0, QCoreApplication::translate("IExposure", "Es steht nicht genügend Arbeitsspeicher zur Verfügung."), 2);
}

// Replaces the render buffer by a block of bytes (lock held); the old one is
// kept when the allocation fails.
static bool replaceRenderBuffer(size_t bytes)
{
    // A request for 0 bytes allocates 4 so the pointer is never null on success, while the
    // recorded size stays 0. The old buffer is freed only after the new one exists.
    unsigned char* fresh = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 4));
    if (!fresh) {
        IExposure::SendOutOfMemMessage();
        return false;
    }
    std::free(IExposure::sm_pbRGBA);
    IExposure::sm_pbRGBA = fresh;
    IExposure::sm_stRGBABytes = bytes;
    return true;
}

bool IExposure::EnsureRenderBuffer(size_t bytes)
{
    // Grows but never shrinks; the caller holds sm_RenderMutex.
    return (sm_pbRGBA && sm_stRGBABytes >= bytes) || replaceRenderBuffer(bytes);
}

bool IExposure::ReallocRenderBuffer(size_t bytes)
{
    // Takes the lock itself and replaces the buffer even when it is already large enough.
    QMutexLocker lock(&sm_RenderMutex);
    return replaceRenderBuffer(bytes);
}

unsigned short* IExposure::GetWorkingBuffer() const
{
    // Each of the three getters reads the preview setting separately.
    return CDocumentSettings::PreviewMode() ? m_pusPreviewBuffer : m_pusBuffer;
}

unsigned int IExposure::GetWorkingWidth() const
{
    return CDocumentSettings::PreviewMode() ? m_uiPreviewWidth : m_uiWidth;
}

unsigned int IExposure::GetWorkingHeight() const
{
    return CDocumentSettings::PreviewMode() ? m_uiPreviewHeight : m_uiHeight;
}

// ---- CExposure ----------------------------------------------------------------

CExposure::CExposure()
    : m_bExifLoaded(false), m_fAvgLuminance(0.0f), m_fGlobalWeight(0.5f), m_iDateTime(-1), m_iISOSpeedRatings(-1),
      m_fExposureTime(0.0f), m_pusAWeightBuffer(nullptr), m_psMWeightBuffer(nullptr),
      m_pusAWeightPreviewBuffer(nullptr), m_psMWeightPreviewBuffer(nullptr), m_bMWeightInitialized(false),
      m_bMaster(false), m_bActive(true), m_bSynthetic(false), m_fExposureValue(0.5f), m_bSyntheticPreviewMode(false)
{
}

CExposure::~CExposure()
{
    // The record is dropped from TakeOver::PackAhead before its buffers go. The full-size
    // automatic map is a kept block; the other maps are released with std::free.
    TakeOver::PackAhead::Forget(this);
    giveBack(m_pusAWeightBuffer);
    release(m_psMWeightBuffer);
    release(m_pusAWeightPreviewBuffer);
    release(m_psMWeightPreviewBuffer);
}

void* IExposure::ZeroedBlock(size_t count, size_t size)
{
#ifdef __linux__
    // A count x size that would overflow gives null rather than a short block.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    const size_t bytes = count * size;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? size_t(pageSize) : 4096;
    // Blocks under 1 MiB, or too close to SIZE_MAX to round up, come from plain calloc.
    if (bytes < (size_t(1) << 20) || bytes > SIZE_MAX - page)
        return std::calloc(count, size);
    // Whole pages, given back to the system: they read as zeros and come
    // into memory only when written.
    const size_t whole = (bytes + page - 1) / page * page;
    void* block = std::aligned_alloc(page, whole);
    if (block && ::madvise(block, whole, MADV_DONTNEED) != 0) {
        std::memset(block, 0, whole);
    }
    return block;
#else
    return std::calloc(count, size);
#endif
}

// Automatic maps are always made anew. Manual maps are made only when missing, so painted strokes
// survive a rebuild. Success or failure, the fresh list is emptied afterwards.
bool CExposure::CreateMaps(bool full, bool preview)
{
    giveBack(m_pusAWeightBuffer);
    release(m_pusAWeightPreviewBuffer);
    bool ok = true;
    if (full) {
        ok = AllocateKept(m_pusAWeightBuffer, PixelCount(), false); // always a new block
        if (ok && !m_psMWeightBuffer)
            ok = Allocate(m_psMWeightBuffer, PixelCount());
    }
    if (ok && preview) {
        ok = Allocate(m_pusAWeightPreviewBuffer, PreviewPixelCount());
        if (ok && !m_psMWeightPreviewBuffer)
            ok = Allocate(m_psMWeightPreviewBuffer, PreviewPixelCount());
    }
    if (!ok) {
        ForgetFresh();
        SendOutOfMemMessage();
    }
    return ok;
}

bool CExposure::CreateBuffer()
{
    // Maps come first; when they fail, the image buffers are not touched.
    return CreateMaps(true, true) && IExposure::CreateBuffer();
}

void CExposure::ClearBuffer()
{
    ClearBlock(m_pusAWeightBuffer, PixelCount() * 2);
    // Manual maps are zeroed only the first time; later clears keep the strokes because the flag
    // is then set.
    if (!m_bMWeightInitialized)
        ClearBlock(m_psMWeightBuffer, PixelCount() * 2);
    ClearBlock(m_pusAWeightPreviewBuffer, PreviewPixelCount() * 2);
    if (!m_bMWeightInitialized)
        ClearBlock(m_psMWeightPreviewBuffer, PreviewPixelCount() * 2);
    m_bMWeightInitialized = true;
    IExposure::ClearBuffer();
}

void CExposure::FreeImageAndAutomaticMaps()
{
    // The manual maps are kept.
    CPictureWrite write(*this);
    giveBack(m_pusBuffer);
    giveBack(m_pusPreviewBuffer);
    giveBack(m_pusAWeightBuffer);
    release(m_pusAWeightPreviewBuffer);
}

void CExposure::SetGPSData(const QString& latRef, const QString& lonRef, const QString& lat, const QString& lon)
{
    // An empty argument leaves its field as it is, so callers can update single values.
    if (!latRef.isEmpty())
        m_strGPSLatitudeRef = latRef;
    if (!lonRef.isEmpty())
        m_strGPSLongitudeRef = lonRef;
    if (!lat.isEmpty())
        m_strGPSLatitude = lat;
    if (!lon.isEmpty())
        m_strGPSLongitude = lon;
}

void CExposure::PostMessage(unsigned int category, const QString& text, unsigned int type) const
{
    // Prefixes the text with the record's file name.
    CDocumentProgress::AddMessage(category, m_strFileName + ": " + text, type);
}

// ---- CExposureBatch -------------------------------------------------------------

bool CExposureBatch::CreateBuffer()
{
    const bool preview = CDocumentSettings::PreviewMode();
    // Only the maps of the current working size are made; IExposure::CreateBuffer still allocates
    // both image buffers.
    return CreateMaps(!preview, preview) && IExposure::CreateBuffer();
}

void CExposureBatch::ClearBuffer()
{
    // Unlike CExposure, both manual and automatic maps of the working size are zeroed on every
    // call.
    if (CDocumentSettings::PreviewMode()) {
        ClearBlock(m_pusAWeightPreviewBuffer, PreviewPixelCount() * 2);
        ClearBlock(m_psMWeightPreviewBuffer, PreviewPixelCount() * 2);
    } else {
        ClearBlock(m_pusAWeightBuffer, PixelCount() * 2);
        ClearBlock(m_psMWeightBuffer, PixelCount() * 2);
    }
    IExposure::ClearBuffer();
}
