/*
 * Runs an ordered chain of image operators over a 6-byte-per-pixel image buffer owned by a
 * CPostProcessingResult, and saves the chain to or loads it from an INI settings file. Process
 * refuses to re-enter the engine from the GUI thread, takes CEngineGuard and calls RunChain.
 * RunChain runs an optional film-type pass, then ProcessOperator for each active operator, then
 * the film pass again if it is set to come after. The device answers each kernel run needs about
 * its neighbours are worked out once, by NeighbourKernelsCPU. File-static state (film settings
 * provider, host, locale, running-chain count) is shared by every instance. Values are stored as
 * thousandths, with their exact float bits added when thousandths cannot hold them.
 */
#include "document/postprocessing/postprocessing.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/kernelrunner.h"
#include "engine/MP_calc.h"
#include "engine/core/conversions.h"
#include "engine/core/imageblocks.h"
#include "engine/views/zoom.h"
#include "platform/safesave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// ---- Records and seams ---------------------------------------------------------

unsigned PP_OperatorId(const QString& kernel) { return static_cast<unsigned>(qHash(kernel)); }

// Thousandths, truncated; held within the format's 0..4294967.295. NaN and
// negative values store 0.
uint32_t PP_StoredThousandths(float value)
{
    // NaN fails every comparison, so this one test sends NaN, zero and negative values to 0.
    if (!(value > 0.0f))
        return 0u;
    const float scaled = value * 1000.0f;
    // The float constant rounds up to 2^32, so any product at or above it saturates; 5000000.0
    // gives 5e9 here and stores 4294967295.
    if (!(scaled < 4294967295.0f))
        return 4294967295u;
    // Truncates through int64_t, which holds every product below 2^32: 1.2345 scales to 1234.5 and
    // stores 1234.
    return static_cast<uint32_t>(static_cast<int64_t>(scaled));
}

IFilmSettings::~IFilmSettings() = default;
IPostProcessingHost::~IPostProcessingHost() = default;

namespace {

// Shared by every CPostProcessing and stored without ownership. While it is null, SetProcessData
// does nothing and no film row is valid.
IFilmSettings* s_pFilmSettings = nullptr;
IPostProcessingHost* s_pHost = nullptr;
QString s_strLocale;
// Only the GUI thread changes or reads it, so a plain int is enough. Process raises it around
// RunChain so that a nested request from event processing is refused.
int s_iRunningChains = 0; // chain runs active on the GUI thread
// Counts the Fill calls that took the multi-threaded path; BandedFillsForTesting reads it.
std::atomic<int> s_iBandedFills{0};
// Counts OperatorRunsKernel calls. It is only a tally, so relaxed ordering is enough.
std::atomic<unsigned long long> s_ullOperatorLookups{0};

// Names of the extra kernel runs an operator can add around its own kernel. They go to
// CKernelRunner::Run and to KernelForcesCPU.
const char* const kLocalContrast = "MP_calcPixelLocalContrast";
const char* const kBWPoint = "MP_calcPixelbwpoint";
const char* const kGradation = "MP_calcPixelGradationLagrange";
const char* const kSubSharpen = "MP_calcPixelSubSharpen";
const char* const kSubDeNoise = "MP_calcPixelSubDeNoiseAverage";

// Progress category of main-image runs; preview runs pass -1 instead.
constexpr int kMainCategory = 5;

// Without an application object this is false, so code running before QCoreApplication exists
// counts as off the GUI thread.
bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Writes and flushes at once, so the section markers stay in order with the printf timing line
// RunChain writes.
void Log(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString OutOfMemoryText()
{
    // The German sentence is the translation key in context "IExposure"; without a translation Qt
    // returns it unchanged.
    return QCoreApplication::translate("IExposure", "Es steht nicht genug Arbeitsspeicher zur Verfügung.");
}

void PostOutOfMemory() { CDocumentProgress::AddMessage(0, OutOfMemoryText(), 2); }

// Whether a buffer fill may run as a pass on the engine's task queue: not on
// the GUI thread while it is inside an engine operation (a paint during the
// progress window's events), which must not be re-entered.
bool MayRunBands()
{
    // Must be asked before a CEngineGuard is taken in the caller. Once the guard is held,
    // IsHeldByCurrentThread is true for every thread.
    return !(OnGuiThread() && (s_iRunningChains > 0 || CEngineGuard::IsHeldByCurrentThread()));
}

// A block for an image that is written whole right after: not zeroed, kept
// for reuse when given back (MP_GiveImageBlock).
unsigned short* AllocateImageBlock(size_t bytes)
{
    return static_cast<unsigned short*>(MP_TakeImageBlock(bytes));
}

// Zeroes only the parameter sets; header fields set by FillKernelHeader (luminance weights,
// scaling, loop step) stay.
void ClearSets(MP_Params* P) { std::memset(P->p, 0, sizeof(P->p)); }

// Copies twelve floats. The tables in this file alternate the positions 0, 0.2 … 1.0 with the
// value at each.
void SetKnots(float* set, const float (&knots)[12]) { std::memcpy(set, knots, sizeof(knots)); }

// The blend set's first value is read as the mode (see GetLayerIconIndex) and the second as the
// opacity.
void SetBlend(float* set, float opacity = 100.0f)
{
    set[0] = 0.0f;
    set[1] = opacity;
}

// Value 1.0 at every position: a flat curve, used where the film passes take no mask.
const float kFlatMask[12] = {0.0f, 1.0f, 0.2f, 1.0f, 0.4f, 1.0f, 0.6f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f};

} // namespace

// ---- CPostProcessing: object --------------------------------------------------------

CPostProcessing::CPostProcessing() = default;
CPostProcessing::~CPostProcessing() = default;

// The film settings, host and locale setters write file-wide statics, so they affect every chain
// at once.
void CPostProcessing::SetFilmSettings(IFilmSettings* settings) { s_pFilmSettings = settings; }
IFilmSettings* CPostProcessing::FilmSettings() { return s_pFilmSettings; }
void CPostProcessing::SetHost(IPostProcessingHost* host) { s_pHost = host; }
void CPostProcessing::SetLocaleName(const QString& locale) { s_strLocale = locale; }

// A user preset, or a German locale, shows the name as typed. Any other locale translates it in
// context "PPPreset", which returns the name itself when no translation exists.
QString CPostProcessing::GetDisplayName() const
{
    const QString locale = s_strLocale.isEmpty() ? QLocale().name() : s_strLocale;
    // An explicitly set locale name wins over the system locale.
    if (m_strCategory == QLatin1String("user") || locale == QLatin1String("de_DE"))
        return m_strDisplayName;
    const QByteArray source = m_strDisplayName.toUtf8();
    return QCoreApplication::translate("PPPreset", source.constData());
}

// The translated category and the display name, joined by one space.
QString CPostProcessing::GetDisplayNameWithCategory() const
{
    if (m_strCategory.isEmpty())
        return GetDisplayName();
    const QByteArray category = m_strCategory.toUtf8();
    return QCoreApplication::translate("PPPresetCategory", category.constData()) + QLatin1Char(' ') + GetDisplayName();
}

void CPostProcessing::SetStructureData(int type, float smooth, float v0, float v1, float v2, float v3,
                                       bool showDetection, int c0, int c1, int c2, int c3)
{
    m_iStructureType = type;
    m_fStructureSmooth = smooth;
    m_pfStructureValues[0] = v0;
    m_pfStructureValues[1] = v1;
    m_pfStructureValues[2] = v2;
    m_pfStructureValues[3] = v3;
    m_bStructureShowDetection = showDetection;
    m_piStructureColors[0] = c0;
    m_piStructureColors[1] = c1;
    m_piStructureColors[2] = c2;
    m_piStructureColors[3] = c3;
}

// Only the GUI thread may read the dock's film settings; a chain processed elsewhere keeps the
// values taken earlier.
void CPostProcessing::SetProcessData()
{
    if (s_pFilmSettings == nullptr || !OnGuiThread())
        return;
    m_iFilmTyp = s_pFilmSettings->FilmTypeIndex();
    m_fFilmTypIntensity = s_pFilmSettings->FilmTypeIntensity();
    m_fFilmTypGraining = s_pFilmSettings->FilmTypeGraining();
    TakeFilmRow();
}

// Records which film type the row was taken for, so ProcessFilmType can see that the row belongs
// to another type.
void CPostProcessing::TakeFilmRow()
{
    m_iFilmRow = m_iFilmTyp;
    // Short-circuit: FilmTypeRow is never called for type 0 or without a provider, and its false
    // answer marks the row invalid.
    m_bFilmRowValid = m_iFilmTyp >= 1 && s_pFilmSettings != nullptr &&
                      s_pFilmSettings->FilmTypeRow(m_iFilmTyp, m_pfFilmRow);
}

// The result stays 4 until a blend parameter is met. Each blend parameter sets the result to 1
// (mode truncates to nonzero, e.g. 2.7) or 0 (0.4, NaN). A geometry parameter with any set in use
// adds 2. Parameters act in order on what earlier ones left.
int CPostProcessing::GetLayerIconIndex(int row) const
{
    if (row < 0 || row >= m_vecOperators.size())
        return 4;
    const SOperator& op = m_vecOperators[row];
    if (op.parameters.isEmpty())
        return 4;
    int result = 4;
    for (const SParameter& parameter : op.parameters) {
        if (parameter.eType == ePTBlend) {
            const float mode = parameter.pfValues[0];
            result = (std::isfinite(mode) && std::trunc(mode) != 0.0f) ? 1 : 0;
        } else if (parameter.eType == ePTGeometry) {
            // Geometry values come in sets of eight; a set counts as in use when its first value
            // is nonzero.
            for (int r = 0; r < MP_MAX_GEOMETRYSETS; ++r) {
                if (parameter.pfValues[8 * r] != 0.0f) {
                    result |= 2;
                    break;
                }
            }
        }
    }
    return result;
}

// Copies up to MP_MAX_PARAMETER of the operator's sets into a zeroed block and lets the engine
// decide from them whether the main kernel would change anything. Missing sets read as zeros.
bool CPostProcessing::IsMainKernelNeeded(const SOperator& op) const
{
    const QByteArray kernel = op.kernel.toUtf8();
    MP_Params* P = static_cast<MP_Params*>(std::calloc(1, sizeof(MP_Params)));
    // Without memory the answer is "needed", so the kernel is run rather than skipped.
    if (P == nullptr)
        return true;
    const int count = std::min<int>(op.parameters.size(), MP_MAX_PARAMETER);
    for (int j = 0; j < count; ++j)
        std::memcpy(P->p[j], op.parameters[j].pfValues, sizeof(P->p[j]));
    const bool needed = MP_UI_isKernelExecutionNeeded(kernel.constData(), P) != 0;
    std::free(P);
    return needed;
}

// Only an answer of exactly 1 means the kernel is forced onto the processor.
bool CPostProcessing::KernelForcesCPU(const char* kernel) const { return MP_UI_checkKernelForcesCPU(kernel) == 1; }

unsigned long long CPostProcessing::OperatorLookups() { return s_ullOperatorLookups.load(std::memory_order_relaxed); }

// Lists the runs ProcessOperator would make for this operator, in the same order: pre-smoothing,
// main kernel, black/white point, gradation. It reports whether the first and the last of them
// force the processor. With no run it returns false and leaves both outputs untouched.
bool CPostProcessing::OperatorRunsKernel(const SOperator& op, bool* firstForces, bool* lastForces) const
{
    s_ullOperatorLookups.fetch_add(1, std::memory_order_relaxed);
    // The operator's kernel runs in run order.
    QByteArray runs[4];
    // At most four runs, one per kind, so the array cannot overflow.
    int count = 0;
    if (op.iprecalcSmooth > 0)
        runs[count++] = kLocalContrast;
    if (IsMainKernelNeeded(op))
        runs[count++] = op.kernel.toUtf8();
    if (op.bCalcBW)
        runs[count++] = kBWPoint;
    if (op.bCalcGradation)
        runs[count++] = kGradation;
    if (count == 0)
        return false;
    *firstForces = KernelForcesCPU(runs[0].constData());
    *lastForces = KernelForcesCPU(runs[count - 1].constData());
    return true;
}

// Finds the first active operator after index that runs a kernel and answers for its first run.
// Past the end of the chain the answer is true.
bool CPostProcessing::IsNextKernelCPU(unsigned index) const
{
    // Each operator looked at costs an engine query (IsMainKernelNeeded) and an allocation;
    // NeighbourKernelsCPU answers a whole chain in two passes instead.
    for (qsizetype i = static_cast<qsizetype>(index) + 1; i < m_vecOperators.size(); ++i) {
        const SOperator& op = m_vecOperators[i];
        bool first = false, last = false;
        if (op.bActive && OperatorRunsKernel(op, &first, &last))
            return first;
    }
    return true;
}

// Walks back from index - 1. Clamping to the size lets an index past the end start at the last
// operator; index 0 finds nothing and answers true.
bool CPostProcessing::IsLastKernelCPU(unsigned index) const
{
    for (qsizetype i = std::min<qsizetype>(index, m_vecOperators.size()) - 1; i >= 0; --i) {
        const SOperator& op = m_vecOperators[i];
        bool first = false, last = false;
        if (op.bActive && OperatorRunsKernel(op, &first, &last))
            return last;
    }
    return true;
}

// answers must hold two bytes per operator: byte 2i is the last-run answer, byte 2i+1 the next-run
// answer. Example: A runs (first forces CPU, last does not), B is off, C runs (first any device,
// last forces). Forward pass gives last answers true, false, false. Backward pass gives next
// answers false (C), false (C), true (end).
void CPostProcessing::NeighbourKernelsCPU(unsigned char* answers) const
{
    // Asking IsLastKernelCPU and IsNextKernelCPU of each operator would walk
    // the operators that run no kernel (switched off, neutral) again for
    // every operator: a chain of thousands would take quadratic time.
    // Forward: the last run so far; each operator's own first run is kept
    // in its second byte (0 none, 1 any device, 2 processor) for the way back.
    enum : unsigned char { eNone = 0, eAny = 1, eCPU = 2 };
    const qsizetype n = m_vecOperators.size();
    bool last = true;
    for (qsizetype i = 0; i < n; ++i) {
        const SOperator& op = m_vecOperators[i];
        // Stored before this operator's own runs are counted, so its last-run answer comes from
        // the operators before it.
        answers[2 * i] = last;
        answers[2 * i + 1] = eNone;
        bool firstForces = false, lastForces = false;
        if (op.bActive && OperatorRunsKernel(op, &firstForces, &lastForces)) {
            answers[2 * i + 1] = firstForces ? eCPU : eAny;
            last = lastForces;
        }
    }
    // Backward: the first run after each operator.
    bool next = true;
    // Reads the first-run code before overwriting it, because the byte is then reused for the
    // answer taken from the operators after it.
    for (qsizetype i = n - 1; i >= 0; --i) {
        const unsigned char own = answers[2 * i + 1];
        answers[2 * i + 1] = next;
        if (own != eNone)
            next = own == eCPU;
    }
}

// Zeroes the whole block, sets included, then derives the preview scaling from the full resolution
// against the buffer's w by h.
void CPostProcessing::FillKernelHeader(MP_Params* P, unsigned width, unsigned height, int w, int h)
{
    std::memset(P, 0, sizeof(MP_Params));
    P->previewscalingfactor = MP_UI_GetPreviewScalingFactorFromResolution(static_cast<int>(width),
                                                                          static_cast<int>(height), w, h);
    MP_UI_GetLuminanzConvRGB(&P->lumr, &P->lumg, &P->lumb);
    P->kernel_exponent = MP_UI_GetKernelExponent();
    P->loopstep = MP_UI_GetLoopstep();
}

// ---- Results ----------------------------------------------------------------------------

CPostProcessingResult::~CPostProcessingResult() { Release(); }

// IExposure::GetScaledSize adjusts w and h for the source size. The existing block is reused when
// the size matches; otherwise it is given back and a new one of 6 bytes a pixel is taken. Returns
// false, with size (-1, -1), for an empty source or no memory.
bool CPostProcessingResult::Fill(const unsigned short* source, const QSize& sourceSize, const QSize& targetSize)
{
    if (source == nullptr || sourceSize.width() <= 0 || sourceSize.height() <= 0)
        return false;
    int w = targetSize.width();
    int h = targetSize.height();
    // w and h go in as the target and come out as the size actually filled; a result of zero or
    // less fails.
    IExposure::GetScaledSize(w, h, static_cast<unsigned>(sourceSize.width()), static_cast<unsigned>(sourceSize.height()));
    if (w <= 0 || h <= 0)
        return false;

    // Filled in passes on the engine's queue: only by the thread that holds
    // the engine. The thread that holds it already (the GUI thread inside
    // its own operation) passes, and fills on its own: asked before the
    // guard is taken here, which would make every thread its holder.
    const bool bands = MayRunBands();
    CEngineGuard guard;
    // A new block is taken only when the size changes, so repeated fills at the same size keep one
    // allocation.
    if (m_pusBuffer == nullptr || m_Size != QSize(w, h)) {
        MP_GiveImageBlock(m_pusBuffer);
        // Computed in size_t: 20000 by 20000 pixels needs 2.4e9 bytes, more than an int holds.
        m_pusBuffer = AllocateImageBlock(static_cast<size_t>(w) * static_cast<size_t>(h) * 6u);
        if (m_pusBuffer == nullptr) {
            // The same empty state Release and GiveBack leave, so Pixmap and Histogram return
            // empty pixmaps.
            m_Size = QSize(-1, -1);
            PostOutOfMemory();
            return false;
        }
    }
    const float sw = static_cast<float>(sourceSize.width());
    const float sh = static_cast<float>(sourceSize.height());
    if (!bands) {
        // Inside a running operation of the GUI thread: no pass of its own.
        MP_UI_zoomPreviewPicture(source, m_pusBuffer, 0, 0, 0, 0, static_cast<float>(w), static_cast<float>(h),
                                 static_cast<float>(w), sw, sh, 0.0f, 0.0f, sw, sh);
    } else {
        s_iBandedFills.fetch_add(1, std::memory_order_relaxed);
        // Same size: rows of w * 6 bytes are copied unchanged instead of zoomed.
        if (w == sourceSize.width() && h == sourceSize.height())
            MP_MT_copyRows(source, m_pusBuffer, static_cast<size_t>(w) * 6u, h);
        else
            MP_MT_zoomPreviewPicture(source, m_pusBuffer, 0, 0, 0, 0, static_cast<float>(w), static_cast<float>(h),
                                     static_cast<float>(w), sw, sh, 0.0f, 0.0f, sw, sh);
    }
    m_Size = QSize(w, h);
    return true;
}

int CPostProcessingResult::BandedFillsForTesting() { return s_iBandedFills.load(); }

// Frees the block outright, while GiveBack returns it to the kept blocks for reuse. The destructor
// calls this one.
void CPostProcessingResult::Release()
{
    MP_FreeImageBlock(m_pusBuffer);
    m_pusBuffer = nullptr;
    m_Size = QSize(-1, -1);
}

void CPostProcessingResult::GiveBack()
{
    MP_GiveImageBlock(m_pusBuffer);
    m_pusBuffer = nullptr;
    m_Size = QSize(-1, -1);
}

// The buffer's own size is both the image size and the pixmap size, so the pixmap has one pixel
// per buffer pixel.
QPixmap CPostProcessingResult::Pixmap(bool border) const
{
    if (m_pusBuffer == nullptr || m_Size.width() <= 0 || m_Size.height() <= 0)
        return QPixmap();
    const unsigned w = static_cast<unsigned>(m_Size.width());
    const unsigned h = static_cast<unsigned>(m_Size.height());
    return IExposure::CreatePixmapSettingBackground(m_pusBuffer, w, h, w, h, border);
}

QPixmap CPostProcessingResult::Histogram(int width, int height, bool b1, bool b2, bool b3, bool b4, bool b5) const
{
    if (m_pusBuffer == nullptr || m_Size.width() <= 0 || m_Size.height() <= 0 || width <= 0 || height <= 0)
        return QPixmap();
    return IExposure::CreateHistogram(m_pusBuffer, static_cast<unsigned>(m_Size.width()),
                                      static_cast<unsigned>(m_Size.height()), static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), b1, b2, b3, b4, b5);
}

// ---- Processing ---------------------------------------------------------------------------

int CPostProcessing::Process(CPostProcessingResult& result, unsigned width, unsigned height, bool preview)
{
    // PP_BUSY is returned before any guard is taken, so a refused call changes no state. The
    // counter is raised only after the guard is held, so a worker thread never changes it.
    const bool gui = OnGuiThread();
    // Asked for from event processing inside a running engine operation of
    // this thread: never re-enter the engine; the caller posts it again.
    if (gui && (s_iRunningChains > 0 || CEngineGuard::IsHeldByCurrentThread()))
        return PP_BUSY;
    // Held for the whole run, including the film passes and progress events.
    CEngineGuard guard; // a worker waits for the running operation
    if (gui)
        ++s_iRunningChains;
    const int code = RunChain(result, width, height, preview, gui);
    if (gui)
        --s_iRunningChains;
    return code;
}

// Returns 0 on success, -2 for an empty result buffer, -1 when out of memory (a message is
// posted), or a kernel's negative code. Only a main (non-preview) run sets the calculating mode,
// writes section logs and progress, and clears m_bChanged.
int CPostProcessing::RunChain(CPostProcessingResult& target, unsigned width, unsigned height, bool preview, bool gui)
{
    unsigned short* buffer = target.Buffer();
    const QSize size = target.Size();
    // Checked before any mode is switched, so an empty buffer leaves the engine's modes as they
    // were.
    if (buffer == nullptr || size.width() <= 0 || size.height() <= 0)
        return -2;
    const bool mainRun = !preview;
    // No section lines are logged while the anim mode is 1.
    const bool logSections = mainRun && MP_UI_GetAnimMode() != 1;

    // 1. start of a main-image run
    if (mainRun) {
        if (logSections)
            Log("BEGIN");
        // The cancel request is cleared at the start and again at the end of a main run, so a
        // request left over from an earlier run never stops this one.
        MP_UI_SetIsCalculatingMode(1);
        MP_UI_SetIsCalculatingCancelRequest(0);
        if (gui && s_pHost != nullptr)
            s_pHost->PostProcessingStarted();
    }
    // 2. the dock's film settings (GUI thread only; the batch uses those taken before)
    if (gui)
        SetProcessData();

    // 3. small images are never wrapped around
    const int panorama = MP_UI_GetPanoramaMode();
    const int w = size.width();
    const int h = size.height();
    // The panorama mode read above is put back after the run, whatever its result.
    if (w < 500 || h < 500)
        MP_UI_SetPanoramaMode(0);
    const double start = MP_UI_GetActualTime();

    MP_Params* P = static_cast<MP_Params*>(std::malloc(sizeof(MP_Params)));
    // One parameter block is shared by every operator of the run; without it every pass is skipped
    // and -1 ends the run.
    int result = P == nullptr ? -1 : 0;

    // 5. film pass first
    if (result == 0 && MP_UI_GetFilmTypeAfterPPMode() == 0) {
        if (logSections)
            Log("Prcoess Filmtype (Pre) --------------------------------------------");
        result = ProcessFilmType(width, height, preview, buffer, size);
    }
    if (result == 0) {
        if (logSections)
            Log("Post-Processing ---------------------------------------------------");
        // 7. every active operator
        int n = 0;
        for (const SOperator& op : m_vecOperators)
            n += op.bActive ? 1 : 0;
        n = std::max(n, 1);
        // the forces-processor answers of every operator's neighbours
        const qsizetype answered = m_vecOperators.size();
        // The extra byte keeps the size above zero for an empty chain, since malloc(0) may return
        // null and would read as out of memory.
        unsigned char* neighbours = static_cast<unsigned char*>(std::malloc(2u * static_cast<size_t>(answered) + 1u));
        if (neighbours == nullptr)
            result = -1;
        else
            NeighbourKernelsCPU(neighbours);
        int k = 0;
        // The size is read on every turn because the chain can grow while the run processes
        // events; a failing operator ends the loop.
        for (int i = 0; i < m_vecOperators.size() && result == 0; ++i) {
            if (!m_vecOperators[i].bActive)
                continue;
            // (an operator added while the run processes events is asked for on its own)
            const bool lastCPU = i < answered ? neighbours[2 * i] != 0 : IsLastKernelCPU(static_cast<unsigned>(i));
            const bool nextCPU =
                i < answered ? neighbours[2 * i + 1] != 0 : IsNextKernelCPU(static_cast<unsigned>(i));
            result = ProcessOperator(i, width, height, buffer, w, h, mainRun, n, k, lastCPU, nextCPU, P);
            // k counts only active operators, matching n.
            ++k;
            if (result == 0 && mainRun)
                CDocumentProgress::AddFraction(kMainCategory, static_cast<float>(k) / static_cast<float>(n));
        }
        std::free(neighbours);
    }
    if (result == 0 && mainRun)
        CDocumentProgress::AddFraction(kMainCategory, 1.0f);
    // 9. film pass last
    if (result == 0 && MP_UI_GetFilmTypeAfterPPMode() != 0) {
        if (logSections)
            Log("Prcoess Filmtype (Post) -------------------------------------------");
        result = ProcessFilmType(width, height, preview, buffer, size);
    }
    std::free(P);

    // A preview, or a run that failed, leaves the chain marked as changed.
    if (mainRun && result == 0)
        m_bChanged = false;
    // Restored on every path, including failures.
    MP_UI_SetPanoramaMode(panorama);
    if (logSections)
        Log("END");
    const double ms = MP_UI_CalcTimeDifference(start);
    std::printf("%11.4f ms Process()\n", ms);
    std::fflush(stdout);
    if (gui && s_pHost != nullptr) {
        // A non-finite time reports 0, and the clamp keeps the int conversion within range.
        const double clamped = std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, 2147483647.0);
        s_pHost->PostProcessingTime(static_cast<int>(clamped));
    }
    if (mainRun) {
        MP_UI_SetIsCalculatingMode(0);
        MP_UI_SetIsCalculatingCancelRequest(0);
    }
    // Posted once here for a failed allocation anywhere in the run.
    if (result == -1)
        PostOutOfMemory();
    return result;
}

// Runs, in order: local-contrast pre-smoothing, the operator's kernel (or a tone-mapping kernel
// with sharpen and noise-reduction rounds), black/white point, gradation. Each run is told whether
// the kernel before and after it forces the processor. The operator's progress share starts at k /
// n and is 1 / n wide.
int CPostProcessing::ProcessOperator(int i, unsigned width, unsigned height, unsigned short* buffer, int w, int h,
                                     bool mainRun, int n, int k, bool lastCPU, bool nextCPU, MP_Params* P)
{
    const SOperator& op = m_vecOperators[i];
    const QByteArray kernelName = op.kernel.toUtf8();
    const char* kernel = kernelName.constData();
    float* image = reinterpret_cast<float*>(buffer);
    const int category = mainRun ? kMainCategory : -1;
    const float fn = static_cast<float>(n);
    const float fk = static_cast<float>(k);
    // Source and destination are the same buffer, 6 bytes a pixel. A preview run reports no
    // progress and uses category -1.
    auto run = [&](const char* name, float progressStart, float progressRange, bool before, bool after) {
        if (!mainRun)
            progressStart = progressRange = 0.0f;
        return CKernelRunner::Run(name, static_cast<unsigned>(w), static_cast<unsigned>(h), image, image, 6, 6, P,
                                  category, progressStart, progressRange, before, after);
    };

    // 1. S: the operator's parameter blocks; a set the operator lacks is zeros
    //    (no masks), at most ten are taken.
    static thread_local float S[PP_MAX_PARAMETERS][PP_PARAMETER_VALUES];
    // The thread_local static keeps these sets off the stack and apart between threads; it is
    // cleared on every call so a previous operator's sets never show through.
    std::memset(S, 0, sizeof(S));
    const int count = std::min<int>(op.parameters.size(), PP_MAX_PARAMETERS);
    for (int j = 0; j < count; ++j)
        std::memcpy(S[j], op.parameters[j].pfValues, sizeof(S[j]));
    // The set at index g holds the operator's masks. The set before it is read as the blend set,
    // whose opacity the pre-smoothing takes.
    const int g = MP_UI_getKernelGeometryIndex(kernel);
    const bool hasMasks = g >= 0 && g < PP_MAX_PARAMETERS;

    // 2., 3. header
    FillKernelHeader(P, width, height, w, h);
    // Measures the luminance range on the buffer as it is before any of this operator's runs, into
    // the header FillKernelHeader just zeroed.
    if (op.bReadBWPoint)
        MP_UI_GetMinMaxLuminance(buffer, &P->lummin, &P->lummax, static_cast<float>(w), static_cast<float>(h));

    // Asked once and used for several device answers below. The run after the main kernel is
    // black/white point if set, else gradation if set, else the next operator's first run.
    const bool mainNeeded = IsMainKernelNeeded(op);
    // forces-processor answer for the first kernel after the operator's own
    const bool afterMain = op.bCalcBW ? KernelForcesCPU(kBWPoint)
                                      : (op.bCalcGradation ? KernelForcesCPU(kGradation) : nextCPU);

    // 4. pre-smoothing
    float pre = 0.0f;
    // Pre-smoothing uses fixed settings, plus the operator's opacity and masks where the operator
    // has them. Its set 3 keeps opacity 100 when the blend set lies beyond the operator's
    // parameters.
    if (op.iprecalcSmooth > 0) {
        ClearSets(P);
        P->p[0][0] = 0.4f;
        P->p[1][0] = 0.0f;
        const float knots[12] = {0.0f, 1.0f, 0.2f, 1.0f, 0.4f, 1.0f, 0.6f, 1.0f, 0.8f, 0.8f, 1.0f, 1.0f};
        SetKnots(P->p[2], knots);
        SetBlend(P->p[3]);
        // g > 0 makes sure a set exists before the geometry set; g - 1 < count makes sure the
        // operator actually has that set.
        if (hasMasks && g > 0 && g - 1 < count)
            P->p[3][1] = S[g - 1][1];
        if (hasMasks)
            std::memcpy(P->p[4], S[g], sizeof(P->p[4]));
        // What follows the pre-smoothing: the main kernel if it runs, else what follows the main
        // kernel.
        const bool after = mainNeeded ? KernelForcesCPU(kernel) : afterMain;
        // Takes the first half of the operator's share: with n = 4 and k = 1 it starts at 0.25 and
        // spans 0.125.
        const int result = run(kLocalContrast, fk / fn, 0.5f / fn, lastCPU, after);
        if (result < 0)
            return result;
        // Moves the start of the main kernel's progress past the half already used.
        pre = 0.5f;
    }

    // 5. the operator's parameters
    ClearSets(P);
    // The pre-smoothing's sets are replaced by the operator's own, copied in full from S.
    std::memcpy(P->p, S, sizeof(P->p));
    // 6. progress
    if (mainRun)
        CDocumentProgress::AddMessage(kMainCategory, op.name, 0, (fk + pre) / fn);
    // 7. flags
    const bool before = op.iprecalcSmooth > 0 ? KernelForcesCPU(kLocalContrast) : lastCPU;
    // 8. depth map: the linked series' (the series keeps none), else one black pixel
    static unsigned short s_blackPixel[3] = {0, 0, 0};
    // A linked series gets a null 0 by 0 depth map. Otherwise the static black pixel gives a 1 by
    // 1 map that stays valid after this call returns.
    if (m_pAccordingExposureSeries != nullptr) {
        P->depthmapwidth = 0;
        P->depthmapheight = 0;
        P->depthmap = nullptr;
    } else {
        P->depthmapwidth = 1;
        P->depthmapheight = 1;
        P->depthmap = s_blackPixel;
    }
    // 9. 3D iterations
    const int t = MP_UI_GetTM3dIterations();

    // 10. the operator's kernel
    if (MP_UI_checkKernelIsTonemapping(kernel) == 0) {
        // Not tone mapping: one run over the rest of the operator's share.
        const int result = run(kernel, (fk + pre) / fn, (1.0f - pre) / fn, before, afterMain);
        if (result < 0)
            return result;
    } else {
        // The rest of the share is cut into 2t + 21 steps: the kernel takes 20, and round r
        // sharpens at step 20 + 2(r - 1) and reduces noise one step later. With t = 2, pre 0, n =
        // 1 and k = 0, the step is 0.04, the kernel covers 0 to 0.8 and the first sharpen starts
        // at 0.8.
        const float step = ((1.0f - pre) / fn) / static_cast<float>(2 * t + 21);
        const float base = (fk + pre) / fn;
        // The larger of the first values of sets 3 and 4 becomes set 0 of every sub-sharpen run.
        const float d = std::max(S[3][0], S[4][0]);
        // Without rounds, the kernel alone runs and passes the following kernel's answer.
        if (t <= 0) {
            const int result = run(kernel, base, 20.0f * step, before, afterMain);
            if (result < 0)
                return result;
        } else {
            // The rounds pass false for their neighbours; only the closing sharpen passes
            // afterMain.
            int result = run(kernel, base, 20.0f * step, before, false);
            if (result < 0)
                return result;
            const float ft = static_cast<float>(t);
            // Divisor of the round strength: for t = 2, F = 2 * 1.7 = 3.4, so rounds 1 and 2 use
            // 0.294 and 0.588.
            const float F = ft * ((ft - 2.0f) / -18.0f + 1.7f);
            for (int r = 1; r <= t; ++r) {
                // Sets 0 and 1 are rewritten for every round; the other sets keep what step 5
                // copied from S.
                P->p[0][0] = d;
                P->p[1][0] = static_cast<float>(r) / F;
                std::memcpy(P->p[2], S[7], sizeof(P->p[2]));
                result = run(kSubSharpen, base + static_cast<float>(20 + 2 * (r - 1)) * step, step, false, false);
                if (result < 0)
                    return result;
                std::memcpy(P->p[2], S[7], sizeof(P->p[2]));
                result = run(kSubDeNoise, base + static_cast<float>(21 + 2 * (r - 1)) * step, step, false, false);
                if (result < 0)
                    return result;
            }
            // Closing sharpen at strength t / F, 1 / 1.7 for t = 2.
            std::memcpy(P->p[2], S[7], sizeof(P->p[2]));
            P->p[0][0] = d;
            P->p[1][0] = ft / F;
            result = run(kSubSharpen, base + static_cast<float>(2 * t + 21) * step, step, false, afterMain);
            if (result < 0)
                return result;
        }
    }

    // 11. black/white point
    const bool beforeAfterMain = mainNeeded ? KernelForcesCPU(kernel)
                                            : (op.iprecalcSmooth > 0 ? KernelForcesCPU(kLocalContrast) : lastCPU);
    // Measures the luminance range after the main kernel has changed the buffer; this run reports
    // no progress.
    if (op.bCalcBW) {
        ClearSets(P);
        MP_UI_GetMinMaxLuminance(buffer, &P->lummin, &P->lummax, static_cast<float>(w), static_cast<float>(h));
        // Followed by gradation if set, else by the next operator's first run.
        const bool after = op.bCalcGradation ? KernelForcesCPU(kGradation) : nextCPU;
        const int result = CKernelRunner::Run(kBWPoint, static_cast<unsigned>(w), static_cast<unsigned>(h), image,
                                              image, 6, 6, P, -1, 0.0f, 0.0f, beforeAfterMain, after);
        if (result < 0)
            return result;
    }
    // 12. gradation
    if (op.bCalcGradation) {
        // A fixed gradation curve at opacity 100, restricted by the operator's masks where it has
        // them.
        ClearSets(P);
        const float knots[12] = {0.0f, 0.0f, 0.2f, 0.15f, 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f};
        SetKnots(P->p[0], knots);
        SetBlend(P->p[1]);
        if (hasMasks)
            std::memcpy(P->p[2], S[g], sizeof(P->p[2]));
        // The run before gradation is black/white point if it ran, else whatever ran before that
        // point.
        const bool beforeGradation = op.bCalcBW ? KernelForcesCPU(kBWPoint) : beforeAfterMain;
        const int result = CKernelRunner::Run(kGradation, static_cast<unsigned>(w), static_cast<unsigned>(h), image,
                                              image, 6, 6, P, -1, 0.0f, 0.0f, beforeGradation, nextCPU);
        if (result < 0)
            return result;
    }
    return 0;
}

// ---- Film pass ------------------------------------------------------------------------------------

int CPostProcessing::ProcessFilmType(unsigned width, unsigned height, bool preview, unsigned short* buffer,
                                     QSize size)
{
    (void)preview;
    // Returns 0 with the buffer untouched when no film type is chosen, or when the row is invalid
    // or belongs to another type. Off the GUI thread a row taken for another type is never read
    // again, so the pass is skipped. Each pass is skipped when its value is within its threshold
    // of neutral.
    if (m_iFilmTyp < 1)
        return 0;
    // The row of the dock's table: taken by SetProcessData on the GUI thread;
    // read again when the chain's row changed since.
    if (m_iFilmRow != m_iFilmTyp && OnGuiThread())
        TakeFilmRow();
    // Checked after the re-read, so a type whose row could not be read skips the pass rather than
    // using an old row.
    if (!m_bFilmRowValid || m_iFilmRow != m_iFilmTyp)
        return 0;
    if (buffer == nullptr || size.width() <= 0 || size.height() <= 0)
        return -2;
    // R is the film row: 0 gradation, 1 brightness, 2 contrast, 3 soften/sharpen, 4 colour
    // intensity, 5 temperature, 7 grain, 8..15 palette, 16 infrared.
    const float* R = m_pfFilmRow;
    const float I = m_fFilmTypIntensity;
    const float G = m_fFilmTypGraining;
    // I * R + hI moves from neutral 0.5 at intensity 0 to R at intensity 1; I = 0.5 with R[1] =
    // 0.7 gives B = 0.6.
    const float hI = 0.5f * (1.0f - I);

    // A block of its own, separate from the chain's, so the film pass can run before or after the
    // operators.
    MP_Params* P = static_cast<MP_Params*>(std::malloc(sizeof(MP_Params)));
    if (P == nullptr)
        return -1;
    FillKernelHeader(P, width, height, size.width(), size.height());
    float* image = reinterpret_cast<float*>(buffer);
    const unsigned w = static_cast<unsigned>(size.width());
    const unsigned h = static_cast<unsigned>(size.height());
    int result = 0;
    // Clears the sets, lets fill() set the kernel's, puts mode 0 / opacity 100
    // into the blend set and runs the pass.
    auto pass = [&](const char* kernel, int blendSet, auto fill) {
        // Once a pass fails, the remaining passes do nothing and the failing code is returned.
        if (result < 0)
            return;
        ClearSets(P);
        fill();
        SetBlend(P->p[blendSet]);
        result = CKernelRunner::Run(kernel, w, h, image, image, 6, 6, P, -1, 0.0f, 0.0f, true, true);
    };

    // 1. infrared
    const float e = I * R[16];
    // Infrared below 0.005 is skipped. With e = 0.4 the sets are 0.3, 0.46, 0.7, 0.34, 0.3, 0.3.
    if (e > 0.005f) {
        pass("MP_calcPixelHueExpose", 6, [&] {
            const float b = 0.5f * (1.0f - e);
            P->p[0][0] = b;
            P->p[1][0] = b + 0.4f * e;
            P->p[2][0] = b + e;
            P->p[3][0] = b + 0.1f * e;
            P->p[4][0] = b;
            P->p[5][0] = b;
        });
    }
    // 2. palette
    float c[8];
    bool palette = false;
    // Any of the eight palette values off 0.5 by 0.001 or more runs the pass.
    for (int k = 0; k < 8; ++k) {
        // Centred on 0: at intensity 1 with R = 0.75 this gives v = 0.25.
        const float v = I * R[8 + k] + hI - 0.5f;
        const float sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
        // The 0.75 power keeps the sign: v = 0.25 gives 0.5 + 0.354 = 0.854.
        c[k] = 0.5f + sign * std::pow(std::fabs(v), 0.75f);
        if (std::fabs(c[k] - 0.5f) >= 0.001f)
            palette = true;
    }
    // All eight values are passed, neutral ones included.
    if (palette) {
        pass("MP_calcPixelColorPalette", 8, [&] {
            for (int k = 0; k < 8; ++k)
                P->p[k][0] = c[k];
        });
    }
    // 3. gradation
    const float A = I * R[0];
    // Positive A lowers 0.2 to 0.2 - A and raises 0.8 to 0.8 + A: A = 0.1 gives points 0.1, 0.35,
    // 0.65, 0.9.
    if (std::fabs(A) >= 0.001f) {
        pass(kGradation, 1, [&] {
            const float knots[12] = {0.0f, 0.0f, 0.2f, 0.2f - A, 0.4f, 0.4f - 0.5f * A,
                                     0.6f, 0.6f + 0.5f * A, 0.8f, 0.8f + A, 1.0f, 1.0f};
            SetKnots(P->p[0], knots);
        });
    }
    // 4. brightness and contrast
    const float B = I * R[1] + hI;
    // Brightness and contrast share one pass, which runs when either is off 0.5.
    const float C = I * R[2] + hI;
    if (std::fabs(B - 0.5f) >= 0.001f || std::fabs(C - 0.5f) >= 0.001f) {
        pass("MP_calcPixelBasicTools", 4, [&] {
            P->p[0][0] = B;
            P->p[1][0] = C;
            P->p[2][0] = 0.5f;
            SetKnots(P->p[3], kFlatMask);
        });
    }
    // 5. softening or sharpening
    const float D = I * R[3];
    // The sign picks the kernel: negative softens with -D, positive sharpens, and within 0.001 of
    // zero neither runs.
    if (D <= -0.001f) {
        pass("MP_calcPixelDeNoiseAverage", 2, [&] {
            P->p[0][0] = -D;
            SetKnots(P->p[1], kFlatMask);
        });
    } else if (D >= 0.001f) {
        pass("MP_calcPixelSharpen", 2, [&] {
            P->p[0][0] = D;
            SetKnots(P->p[1], kFlatMask);
        });
    }
    // 6. colour intensity
    const float S = I * R[4] + hI;
    // This S is the local colour intensity; it hides the chain's parameter sets only by name.
    if (std::fabs(S - 0.5f) >= 0.001f) {
        pass("MP_calcPixelColorIntensity", 2, [&] {
            P->p[0][0] = S;
            SetKnots(P->p[1], kFlatMask);
        });
    }
    // 7. temperature
    const float T = I * R[5] + 0.36f * (1.0f - I);
    // Temperature's neutral is 0.36 rather than 0.5, so intensity blends toward 0.36.
    if (std::fabs(T - 0.36f) >= 0.001f) {
        pass("MP_calcPixelColorTemperature", 2, [&] {
            P->p[0][0] = T;
            SetKnots(P->p[1], kFlatMask);
        });
    }
    // 8. grain
    if (std::fabs(G) >= 0.001f) {
        // Graining comes from the dock unscaled by intensity; the row supplies only the second
        // grain value.
        pass("MP_calcPixelAddGrain", 3, [&] {
            P->p[0][0] = G;
            P->p[1][0] = R[7];
            const float knots[12] = {0.0f, 1.0f, 0.2f, 0.8f, 0.4f, 0.65f, 0.6f, 0.52f, 0.8f, 0.41f, 1.0f, 0.31f};
            SetKnots(P->p[2], knots);
        });
    }
    // 0, or the code of the first pass that failed.
    std::free(P);
    return result;
}

// ---- Chain settings file -----------------------------------------------------------------------------

namespace {

// Stored thousandths, truncated and saturated as PP_StoredThousandths does.
uint32_t EncodeValue(float value) { return PP_StoredThousandths(value); }

float DecodeValue(uint32_t stored) { return static_cast<float>(stored) * 0.001f; }

// Thousandths do not hold every value a photographer sets: a slider step of
// a range other than 100 or 200 steps, a point picked with the mouse, a mask
// dragged past the edge. Beside "uiValue" such a value keeps its exact bit
// pattern (IEEE single precision) under "uiBits", so that a preset or a
// project comes back with the same picture. Readers that know only
// "uiValue" read the thousandths as before; "uiBits" is taken only while it
// agrees with "uiValue", so a file whose "uiValue" was changed elsewhere
// reads as it says. Only values that the thousandths reach (0 to
// 4294967.295, what a file could always give the kernels) are kept so;
// NaN, negative and larger values store as before.
bool InStoredRange(float value) { return value > 0.0f && value <= DecodeValue(4294967295u); }

// True when thousandths lose the value: 0.0004 stores 0 and reads back 0.0, so its bits are kept
// too. The comparison is on bits, not ==.
bool NeedsExactBits(float value)
{
    if (!InStoredRange(value))
        return false;
    const float decoded = DecodeValue(EncodeValue(value));
    return std::memcmp(&decoded, &value, sizeof(float)) != 0;
}

// memcpy copies the IEEE pattern without aliasing the float through a pointer of another type.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The exact value of an element whose "uiValue" reads `stored`, when its
// "uiBits" is present, finite and agrees with it.
bool ExactValue(const QVariant& bits, uint32_t stored, float* value)
{
    // Leaves *value untouched when it declines, so the caller keeps the thousandths it decoded.
    bool ok = false;
    const uint32_t pattern = bits.toUInt(&ok);
    if (!ok)
        return false;
    float exact = 0.0f;
    std::memcpy(&exact, &pattern, sizeof(exact));
    // A uiValue edited to 2000 beside bits meaning 1.5 fails here (1.5 stores 1500), so the file
    // reads 2.0.
    if (!InStoredRange(exact) || EncodeValue(exact) != stored)
        return false;
    *value = exact;
    return true;
}

// Six zero-padded digits make string order match number order (Operator_000002 sorts before
// Operator_000010), which FromSettings relies on.
QString OperatorGroup(int i) { return QString::asprintf("Operator_%06i", i); }

} // namespace

// Writes without the time-stamp check, replacing whatever preset holds the file.
bool CPostProcessing::ToSettings()
{
    return WriteChain(nullptr);
}

// True only when TimeStamp is an integer between 0 and INT_MAX, the range FromSettings reads back
// through toInt, and differs from ours. A missing or non-numeric stamp answers false.
bool CPostProcessing::IsOtherPreset(const QSettings& file, uint32_t timeStamp)
{
    // A time stamp that is no number (0 for FromSettings) tells nothing.
    bool number = false;
    const qlonglong stored = file.value("TimeStamp").toLongLong(&number);
    // 5 stored against 7 held answers true; "abc" answers false.
    return number && stored >= 0 && stored <= INT_MAX && static_cast<uint32_t>(stored) != timeStamp;
}

CPostProcessing::EOwnWrite CPostProcessing::ToOwnSettings()
{
    bool heldByOther = false;
    const bool written = WriteChain(&heldByOther);
    // HeldByOther is checked first, since that case also makes WriteChain return false.
    return heldByOther ? EOwnWrite::HeldByOther : written ? EOwnWrite::Written : EOwnWrite::Failed;
}

// With heldByOther given, a file now holding another preset's time stamp is left alone and the
// write is abandoned.
bool CPostProcessing::WriteChain(bool* heldByOther)
{
    // A disk that fills up never leaves a truncated preset in place of the old one.
    return lumivex::platform::WriteSettings(m_strSettingsPath, [this, heldByOther](QSettings& settings) {
        // The file as it is now, under the lock of every save of it: the
        // time stamp read as FromSettings reads it.
        if (heldByOther && IsOtherPreset(settings, m_uiTimeStamp)) {
            *heldByOther = true;
            return false;
        }
        // Clears the file first, so operators and parameters dropped since the last save do not
        // survive in it.
        settings.clear();
        settings.setValue("TimeStamp", m_uiTimeStamp);
        settings.setValue("DisplayName", m_strDisplayName);
        settings.setValue("Category", m_strCategory);
        settings.setValue("VersionMajor", 1);
        settings.setValue("VersionMinor", 14);
        settings.setValue("VersionBuild", 2132);
        settings.setValue("VersionFamily", 1);
        // Operators are written by position, so the stored order is the run order.
        for (int i = 0; i < m_vecOperators.size(); ++i) {
            const SOperator& op = m_vecOperators[i];
            settings.beginGroup(OperatorGroup(i));
            settings.setValue("Kernel", op.kernel);
            settings.setValue("eType", op.eType);
            settings.setValue("bActive", op.bActive);
            settings.setValue("iprecalcSmooth", op.iprecalcSmooth);
            settings.setValue("bReadBWPoint", op.bReadBWPoint);
            settings.setValue("bCalcBW", op.bCalcBW);
            settings.setValue("bCalcGradation", op.bCalcGradation);
            for (int j = 0; j < op.parameters.size(); ++j) {
                const SParameter& parameter = op.parameters[j];
                // The reader matches the sorted names against Parameter_0, Parameter_1 … and stops
                // at the first mismatch.
                settings.beginGroup(QStringLiteral("Parameter_%1").arg(j));
                settings.setValue("eType", parameter.eType);
                // The array size written is always PP_PARAMETER_VALUES; QSettings numbers the
                // elements from 1, which the reader undoes.
                settings.beginWriteArray("pfValues", PP_PARAMETER_VALUES);
                for (int v = 0; v < PP_PARAMETER_VALUES; ++v) {
                    // Zeros are left out, since the reader starts every element at zero.
                    if (parameter.pfValues[v] == 0.0f)
                        continue;
                    settings.setArrayIndex(v);
                    settings.setValue("uiValue", EncodeValue(parameter.pfValues[v]));
                    // uiBits is added only when thousandths alone would not give the value back.
                    if (NeedsExactBits(parameter.pfValues[v]))
                        settings.setValue("uiBits", FloatBits(parameter.pfValues[v]));
                }
                settings.endArray();
                settings.endGroup();
            }
            settings.endGroup();
        }
        return true;
    });
}

// Swaps in the path for one write and then restores it; the written path is not remembered.
bool CPostProcessing::ToSettings(const QString& path)
{
    const QString remembered = m_strSettingsPath;
    m_strSettingsPath = path;
    const bool written = ToSettings();
    m_strSettingsPath = remembered;
    return written;
}

namespace {

// Splits "group/rest" keys by their first component: group -> rests.
QHash<QString, QStringList> SplitByGroup(const QStringList& keys)
{
    // "Operator_000000/Kernel" files "Kernel" under "Operator_000000". A key with no slash, or
    // starting with one, is dropped, and "a/b/c" gives "b/c" under "a".
    QHash<QString, QStringList> groups;
    for (const QString& key : keys) {
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        if (slash > 0)
            groups[key.left(slash)].append(key.mid(slash + 1));
    }
    return groups;
}

// Sorted as strings; the padded operator names make this numeric order.
QStringList SortedGroupNames(const QHash<QString, QStringList>& groups)
{
    QStringList names = groups.keys();
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Without append, the chain and its time stamp, name and category are replaced. With append, they
// stay and the file's operators are added after the existing ones. A missing file empties the
// chain or, when appending, leaves it unchanged.
void CPostProcessing::FromSettings()
{
    // Anything but a file (a named pipe, met through a link in a preset
    // folder, would hold the reader until a writer came) reads as a missing one.
    const bool isFile = QFileInfo(m_strSettingsPath).isFile();
    // An empty path reads no file, so the values below read as empty.
    QSettings settings(isFile ? m_strSettingsPath : QString(), QSettings::IniFormat);
    if (!m_bAppendOnLoad) {
        m_vecOperators.clear();
        // A missing stamp reads 0.
        m_uiTimeStamp = isFile ? static_cast<uint32_t>(settings.value("TimeStamp").toInt()) : 0u;
        m_strDisplayName = isFile ? settings.value("DisplayName").toString() : QString();
        m_strCategory = isFile ? settings.value("Category").toString() : QString();
    }
    if (!isFile)
        return;
    // One pass over the keys that are present (no probing of absent ones).
    const QHash<QString, QStringList> operatorKeys = SplitByGroup(settings.allKeys());
    // Operators must be numbered from 0 without gaps: reading stops at the first sorted group that
    // is not the next operator name.
    const QStringList groups = SortedGroupNames(operatorKeys);
    const QString uiValue = QStringLiteral("/uiValue");
    const QString uiBits = QStringLiteral("/uiBits");
    const QString pfValues = QStringLiteral("pfValues/");
    // Each operator holds room for ten parameters (10 KB) while a file needs
    // some twenty bytes for one: a chain is read with at most
    // PP_MAX_OPERATORS operators, so a small file cannot ask for gigabytes.
    int i = 0;
    // The cap counts operators already present, so appending cannot push the chain past
    // PP_MAX_OPERATORS either.
    for (; i < groups.size() && groups[i] == OperatorGroup(i) && m_vecOperators.size() < PP_MAX_OPERATORS; ++i) {
        const QString g = groups[i] + QLatin1Char('/');
        SOperator op;
        op.kernel = settings.value(g + QStringLiteral("Kernel")).toString();
        op.id = PP_OperatorId(op.kernel);
        op.eType = settings.value(g + QStringLiteral("eType")).toInt();
        op.bActive = settings.value(g + QStringLiteral("bActive")).toBool();
        op.iprecalcSmooth = settings.value(g + QStringLiteral("iprecalcSmooth")).toInt();
        op.bReadBWPoint = settings.value(g + QStringLiteral("bReadBWPoint")).toBool();
        op.bCalcBW = settings.value(g + QStringLiteral("bCalcBW")).toBool();
        op.bCalcGradation = settings.value(g + QStringLiteral("bCalcGradation")).toBool();
        // Only this operator's own keys are split, so each parameter's keys are found without
        // scanning the whole file.
        const QHash<QString, QStringList> parameterKeys = SplitByGroup(operatorKeys.value(groups[i]));
        const QStringList parameters = SortedGroupNames(parameterKeys);
        // Parameters are read from Parameter_0 on while the names match, to at most
        // PP_MAX_PARAMETERS.
        for (int j = 0; j < parameters.size() && j < PP_MAX_PARAMETERS &&
                        parameters[j] == QStringLiteral("Parameter_%1").arg(j);
             ++j) {
            const QString pg = g + parameters[j] + QLatin1Char('/');
            SParameter parameter;
            parameter.eType = settings.value(pg + QStringLiteral("eType")).toInt();
            // Only the elements present are read; a stored size above 256
            // reads 256 values.
            const int n = std::min(settings.value(pg + QStringLiteral("pfValues/size")).toInt(), PP_PARAMETER_VALUES);
            for (const QString& key : parameterKeys.value(parameters[j])) {
                if (!key.startsWith(pfValues) || !key.endsWith(uiValue))
                    continue;
                bool ok = false;
                // The text between "pfValues/" and "/uiValue": "pfValues/7/uiValue" gives 7,
                // stored at index 6.
                const int number =
                    QStringView(key).mid(pfValues.size(), key.size() - pfValues.size() - uiValue.size()).toInt(&ok);
                // Skips numbers outside 1..n and anything that is not an integer.
                if (!ok || number < 1 || number > n)
                    continue;
                bool valid = false;
                // A stored value that is not an unsigned integer reads as zero.
                const uint32_t stored = settings.value(pg + key).toUInt(&valid);
                float value = valid ? DecodeValue(stored) : 0.0f;
                if (valid) {
                    const QString bits = pg + key.chopped(uiValue.size()) + uiBits;
                    // The sibling key: "pfValues/7/uiValue" looks for "pfValues/7/uiBits".
                    if (settings.contains(bits))
                        ExactValue(settings.value(bits), stored, &value);
                }
                parameter.pfValues[number - 1] = value;
            }
            op.parameters.append(parameter);
        }
        m_vecOperators.append(op);
    }
    // True only when the cap stopped the loop while the next operator group was present.
    if (i < groups.size() && groups[i] == OperatorGroup(i)) {
        std::printf("%s: operators beyond %d not read\n", m_strSettingsPath.toUtf8().constData(), PP_MAX_OPERATORS);
        std::fflush(stdout);
    }
}

// Appends the operators of another file to this chain. The path and the append flag are both
// restored, so later loads read this chain's own file as before.
void CPostProcessing::FromSettings(const QString& path)
{
    const QString remembered = m_strSettingsPath;
    m_strSettingsPath = path;
    m_bAppendOnLoad = true;
    FromSettings();
    m_bAppendOnLoad = false;
    m_strSettingsPath = remembered;
}
