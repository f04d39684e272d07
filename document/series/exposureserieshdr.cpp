// The HDR calculation of the series: weight maps, the fusion in 32 row bands
// on worker jobs, the dynamic-range figure, the focus-stacking sharpen and the
// luminance map; the global HDR weights, synthetic refresh, preview adaptation
// and the default output name.

#include "document/series/exposureseries.h"

#include "document/series/alignmentthreads.h"
#include "document/documentseams.h"
#include "document/kernelrunner.h"
#include "document/series/seriesseams.h"
#include "engine/MP_calc.h"
#include "engine/hdr/fusion.h"
#include "engine/hdr/lumamap.h"
#include "engine/views/preview.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Translations are looked up under the "CExposureSeries" context, so these progress texts share
// the class's translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("CExposureSeries", text);
}

// Start time of the previous HDRPass, kept across calls so the log can print the gap between
// passes; it starts at zero, so the first logged gap is measured from zero.
double s_hdrLastTime = 0.0;

// Puts the engine settings and the preview flag an HDR run changes back on
// every return.
struct SHDRRestore {
    // The three fields are read when the object is built at the start of HDR, so the destructor
    // restores them on whichever return is taken, including the early returns made before anything
    // changed.
    int panorama = MP_UI_GetPanoramaMode();
    bool preview = CDocumentSettings::PreviewMode();
    int calculating = MP_UI_GetIsCalculatingMode();
    ~SHDRRestore()
    {
        CDocumentSettings::SetPreviewMode(preview);
        MP_UI_SetPanoramaMode(panorama);
        MP_UI_SetIsCalculatingMode(calculating);
    }
};

// Runs 32 band jobs of the type over the descriptor; false when a job cannot
// be created (nothing ran).
bool runBands(EAlignmentType type, MP_FusionParams& desc)
{
    // AlignmentBand turns each band number 1..32 into that job's row range of the descriptor's
    // height. All jobs share the one descriptor through a pointer; it outlives them because
    // Process runs before the function returns. A failed Enqueue returns before Process, so no
    // band is fused.
    CAlignmentScheduler scheduler(32);
    for (int band = 1; band <= 32; ++band) {
        CAlignmentThread* job = scheduler.Enqueue(type);
        if (!job)
            return false;
        AlignmentBand(desc.height, band, job->m_iRowStart, job->m_iRowEnd);
        job->m_pFusion = &desc;
    }
    scheduler.Process();
    return true;
}

} // namespace

// Returns the number of active exposures. The memset leaves every parameter but p[0][0], p[1][0]
// and p[3][0] at zero. An explicit output buffer takes precedence over the series' own preview or
// full-size buffer.
int CExposureSeries::FillFusionDescriptor(MP_FusionParams& desc, bool preview, float sigmoid,
                                          unsigned short* output) const
{
    std::memset(&desc, 0, sizeof(desc));
    desc.width = int(preview ? m_uiPreviewWidth : m_uiWidth);
    desc.height = int(preview ? m_uiPreviewHeight : m_uiHeight);
    desc.fScale = preview ? MP_UI_GetPreviewScalingFactor() : 1.0f;
    desc.sigmoid = sigmoid;
    desc.p[0][0] = m_pfParameterValues[0][0];
    desc.p[1][0] = m_pfParameterValues[1][0];
    desc.p[3][0] = m_pfParameterValues[3][0];
    desc.output = output ? output : (preview ? m_pusPreviewBuffer : m_pusBuffer);

    QVector<CExposure*> active;
    for (CExposure* e : m_vExposures)
        if (e->m_bActive)
            active.append(e);
    const int n = int(active.size());
    // With nothing active the function returns before a slot is chosen; active[n / 2] would
    // otherwise index an empty list.
    if (n == 0)
        return 0;
    // The one slot: the master when it is active, else the reference (the
    // last active exposure darker than 0.5, else the middle one).
    CExposure* slot = (m_pMaster && m_pMaster->m_bActive) ? m_pMaster : nullptr;
    if (!slot) {
        for (CExposure* e : active)
            if (e->m_fAvgLuminance < 0.5f)
                slot = e;
        // Example: with no active master and active luminances 0.2, 0.4 and 0.7, the loop above
        // overwrites slot at each dark one, ending on the 0.4 exposure. With four exposures all at
        // 0.5 or brighter, n / 2 = 2 picks the third.
        if (!slot)
            slot = active[n / 2];
    }
    desc.image = preview ? slot->m_pusPreviewBuffer : slot->m_pusBuffer;
    desc.weight_auto = preview ? slot->m_pusAWeightPreviewBuffer : slot->m_pusAWeightBuffer;
    desc.weight_manual = preview ? slot->m_psMWeightPreviewBuffer : slot->m_psMWeightBuffer;
    desc.exposure_flag = slot->m_bSynthetic ? 1 : 0;
    desc.exposure_weight = slot->m_fGlobalWeight;
    desc.exposure_luminance = slot->m_fAvgLuminance;
    // The reference is the same buffer as the image, not a separate one.
    desc.reference = desc.image;
    return n;
}

// Returns false when nothing changed and force is off, when no exposure is active, or when a pass
// fails. The guard holds the engine for the whole run, and restore puts the settings back on every
// exit.
bool CExposureSeries::HDR(bool force, bool)
{
    CEngineGuard guard;
    SHDRRestore restore;
    if (MP_UI_GetPainterPanoramaMode() == 1)
        MP_UI_SetPanoramaMode(1);
    // Without force, the run goes on only when HasStateChanged(true) reports a change.
    if (!force && !HasStateChanged(true))
        return false;
    if (GetNumActive() == 0)
        return false;

    MP_UI_SetIsCalculatingMode(1);
    CSeriesSeams::MarkHDRStarted();

    MP_UI_SetTime();
    const double start = MP_UI_GetActualTime();
    CDocumentProgress::OpenCategory(3, false);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Bildvorbereitung"));
    // The previews are rebuilt before any pass, so the preview buffers match the current preview
    // area.
    RecalcPreviewSeries();

    bool ok;
    // restore.preview is the preview flag at entry. In preview mode a single preview pass is the
    // final one. Otherwise an optional non-final preview pass runs first, then the full-size pass;
    // a failed preview pass skips the full pass through ok &&.
    if (restore.preview) {
        CDocumentSettings::SetPreviewMode(true);
        ok = HDRPass(true, true, start);
    } else {
        ok = true;
        if (m_bPreviewPassWithFullSize) {
            CDocumentSettings::SetPreviewMode(true);
            ok = HDRPass(true, false, start);
        }
        CDocumentSettings::SetPreviewMode(false);
        ok = ok && HDRPass(false, true, start);
    }
    if (!ok)
        return false;
    CSeriesSeams::RefreshCompareWindow();
    return true;
}

// final only switches on the progress messages. startTime is the start of HDR and is used for the
// total-time log line.
bool CExposureSeries::HDRPass(bool preview, bool final, double startTime)
{
    const bool log = MP_UI_GetShowExexcuteKernelOutput() != 0;
    if (final)
        CDocumentProgress::AddMessage(3, tr("Berechne HDR-Bild"), 0, 0.0f);
    const double now = MP_UI_GetActualTime();
    if (log) {
        std::printf("%s\n", std::string(61, '_').c_str());
        std::printf("%11.4f ms Time since last HDR - MP_buffer_size: %llu\n", now - s_hdrLastTime,
                    (unsigned long long)MP_buffer_size);
    }
    s_hdrLastTime = now;

    // A synthetic exposure made for the other size is re-exposed from the master first, so its
    // buffers match this pass; this needs the master's full-size image.
    for (CExposure* e : m_vExposures)
        if (e->m_bSynthetic && e->m_bSyntheticPreviewMode != preview && m_pMaster && m_pMaster->m_pusBuffer)
            e->Synthetic(m_pMaster, e->m_fExposureValue);

    // A buffer is created only when neither the full-size nor the preview output exists.
    if (!m_pusBuffer && !m_pusPreviewBuffer && !CreateBuffer())
        return false; // CreateBuffer has posted the out-of-memory notice

    MP_FusionParams desc;
    const int n = FillFusionDescriptor(desc, preview, CDocumentSettings::Snapshot().fSigmoid);
    if (n == 0)
        return false;

    MP_Params params;
    std::memset(&params, 0, sizeof(params));
    params.loopstep = MP_UI_GetLoopstep();
    MP_UI_GetLuminanzConvRGB(&params.lumr, &params.lumg, &params.lumb);
    params.previewscalingfactor = desc.fScale;
    params.kernel_exponent = MP_UI_GetKernelExponent();
    std::memcpy(params.p, desc.p, sizeof(params.p));
    if (log)
        std::printf("Resolution (%d,%d) - Megapixel: %f - Preview scaling: %f\n", desc.width, desc.height,
                    double(desc.width) * desc.height / 1000000.0, double(desc.fScale));

    if (final)
        CDocumentProgress::AddMessage(3, tr("Erzeuge Gewichtungsmaps"), 0, 0.01f);
    // Without a master, 1 stands in as the master luminance in the p[5][0] formula.
    const float mL = m_pMaster ? m_pMaster->m_fAvgLuminance : 1.0f;
    // The weight maps take half of the progress bar in n equal steps starting at 0.01. For
    // example, n = 4 gives steps of 0.125, ending at 0.51.
    const float delta = 0.5f / float(n);
    float progress = 0.01f;
    for (CExposure* e : m_vExposures) {
        if (!e->m_bActive)
            continue;
        const float L = e->m_fAvgLuminance;
        // Maps a global weight of 0..1 onto 0.25..1, so even weight 0 keeps a quarter. For
        // example, 0.5 becomes 0.625.
        params.p[2][0] = 0.75f * e->m_fGlobalWeight + 0.25f;
        // Example: mL = 0.5 and L = 0.25 give 0.5/0.251 ≈ 1.992 plus 1.25² = 1.5625, halved ≈
        // 1.78; L = mL = 0.5 gives ≈ 0.999. The 0.001 keeps a black exposure (L = 0) from dividing
        // by zero.
        params.p[5][0] = 0.5f * (mL / (0.001f + L) + (1.0f - L + mL) * (1.0f - L + mL));
        unsigned short* image = preview ? e->m_pusPreviewBuffer : e->m_pusBuffer;
        unsigned short* weight = preview ? e->m_pusAWeightPreviewBuffer : e->m_pusAWeightBuffer;
        // Each active exposure's image and auto-weight buffer for this size are passed as raw
        // pointers, together with the progress range [progress, progress + delta].
        CKernelRunner::Run("MP_calcPixelHDRaverage", unsigned(desc.width), unsigned(desc.height),
                           reinterpret_cast<float*>(image), reinterpret_cast<float*>(weight), 6, 2, &params, 3,
                           progress, delta, true, true);
        progress += delta;
        if (final)
            CDocumentProgress::AddFraction(3, progress);
    }

    if (final)
        CDocumentProgress::AddMessage(3, tr("Fusioniere Belichtungsreihe"), 0, 0.8f);
    MP_UI_SetTime();
    MP_ClearBuffer();
    // EVmin, EVmin2 and EVmax are reset to extremes (1e10 high, 1e-8 low) before each fusion, so
    // values from an earlier pass do not carry over.
    EVmin = 1e10f;
    EVmin2 = 1e10f;
    EVmax = 1e-8f;
    const double fusionStart = MP_UI_GetActualTime();
    MP_UI_SetIsHDRLuminanceBalanceNeeded(0);
    if (!runBands(eAlignFusion, desc)) {
        SendOutOfMemMessage();
        return false;
    }
    float a = 1.0f, b = 1.0f;
    // a and b start at 1 and are passed by pointer. Only the returned value is kept here, as
    // m_fDynamicRange.
    m_fDynamicRange = float(MP_UI_calcHDRDynamik(&desc, &a, &b));
    QString timing;
    if (log)
        std::printf("%11.4f ms HDR fusion\n", MP_UI_GetActualTime() - fusionStart);

    // The sharpen runs only for a focus-stacking kernel and only when there is an output buffer.
    // The memset drops the fusion parameters. p[1] then holds six pairs (0,1), (0.2,1) … (1.0,1),
    // and p[2] holds 0 and 100.
    if (MP_UI_checkKernelIsFocusStacking(m_strKernelName.toLatin1().constData()) && desc.output) {
        std::memset(params.p, 0, sizeof(params.p));
        params.p[0][0] = 0.5f;
        for (int k = 0; k < 6; ++k) {
            params.p[1][2 * k] = 0.2f * float(k);
            params.p[1][2 * k + 1] = 1.0f;
        }
        params.p[2][0] = 0.0f;
        params.p[2][1] = 100.0f;
        CKernelRunner::RunRGB16("MP_calcPixelSharpen", unsigned(desc.width), unsigned(desc.height), desc.output,
                                &params);
    }
    if (log) {
        const double ms = MP_UI_GetActualTime() - startTime;
        std::printf("%11.4f ms HDR calculation time - MP_buffer_size: %llu\n", ms,
                    (unsigned long long)MP_buffer_size);
        // Throughput is width·height/ms/1000. For example, 4000×3000 in 600 ms gives 12e6/600/1000
        // = 20 Megapixel/s; a zero time prints 0.
        timing = QString::asprintf(" (%5.2f Megapixel/s)",
                                   ms > 0.0 ? double(desc.width) * desc.height / ms / 1000.0 : 0.0);
    }

    // The luminance map is built only in heatmap mode, in 32 bands over the same descriptor. When
    // logging, timing is replaced by this map's time line, so the final message shows that line
    // instead of the throughput.
    if (MP_UI_GetHeatmapMode()) {
        MP_UI_SetTime();
        const double mapStart = MP_UI_GetActualTime();
        if (final)
            CDocumentProgress::AddMessage(3, tr("Erzeuge Luminanz-Karte"), 0, 0.94f);
        if (!runBands(eAlignLuminanceMap, desc)) {
            SendOutOfMemMessage();
            return false;
        }
        if (log)
            timing = QString::asprintf("%11.4f ms Luminance Map", MP_UI_GetActualTime() - mapStart);
    }
    if (final)
        CDocumentProgress::AddMessage(3, tr("HDR-Berechnung abgeschlossen") + timing, 0, 1.0f);
    return true;
}

// ---- Global HDR weights -----------------------------------------------------------

void CExposureSeries::CalcGlobalHDRWeights(int method)
{
    // Methods 1..7 each pick a strategy; any other number leaves every weight as it is.
    switch (method) {
    case 1: CalcGlobalHDRWeightsEqual(); break;
    case 2: CalcGlobalHDRWeightsLuminance(); break;
    case 3: CalcGlobalHDRWeightsCongruence(); break;
    case 4: CalcGlobalHDRWeightsLuminanceCongruence(); break;
    case 5: CalcGlobalHDRWeightsMasterDominant(); break;
    case 6: CalcGlobalHDRWeightsLightDominant(); break;
    case 7: CalcGlobalHDRWeightsDarkDominant(); break;
    default: break;
    }
}

namespace {

float previewLuminance(const CExposureSeries& s, const CExposure& e)
{
    // Average luminance of the exposure's preview buffer, at the series' preview size.
    return MP_UI_GetAverageLuminance(e.m_pusPreviewBuffer, float(s.m_uiPreviewWidth), float(s.m_uiPreviewHeight));
}

} // namespace

void CExposureSeries::CalcGlobalHDRWeightsEqual()
{
    // Every exposure, active or not, gets 0.5.
    for (CExposure* e : m_vExposures)
        e->m_fGlobalWeight = 0.5f;
}

void CExposureSeries::CalcGlobalHDRWeightsLuminance()
{
    CEngineGuard guard;
    MP_UI_SetTime();
    std::printf("%s\nGlobal Luminance HDR Weights\n", std::string(61, '_').c_str());
    for (int i = 0; i < int(m_vExposures.size()); ++i) {
        CExposure* e = m_vExposures[i];
        const float L = previewLuminance(*this, *e);
        // The weight peaks at L = 0.4 with sqrt(1.2) ≈ 1.095. L = 0 gives sqrt(0.4) ≈ 0.632, and L
        // = 1 gives 0.
        e->m_fGlobalWeight = std::sqrt(2.0f * (0.6f - std::fabs(0.4f - L)));
        std::printf("GlobalWeight of Pic %d is %f\n", i, double(e->m_fGlobalWeight));
    }
    std::printf("%11.4f ms CalcGlobalHDRWeightsLuminance()\n", MP_UI_GetTimeDifference());
}

// Weights from the congruence of each loaded exposure's bitmap with the
// master's (methods 3 and 4); master and synthetic exposures weigh 1. Without
// memory for the three bitmaps no weight changes.
static void congruenceWeights(CExposureSeries& s, bool luminance)
{
    // Each bitmap holds one byte per preview pixel. With a zero preview size the pointers stay
    // null and the function returns before changing anything.
    const size_t pw = s.m_uiPreviewWidth, ph = s.m_uiPreviewHeight;
    const size_t bytes = pw * ph;
    const int w = int(pw), h = int(ph);
    std::unique_ptr<uint8_t[]> master(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    std::unique_ptr<uint8_t[]> other(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    std::unique_ptr<uint8_t[]> scratch(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    if (!master || !other || !scratch)
        return;
    CEngineGuard guard;
    MP_UI_SetTime();
    std::printf("%s\nGlobal HDR Weights\n", std::string(61, '_').c_str());
    // Without a master preview, the master bitmap stays all zeros.
    if (s.m_pMaster && s.m_pMaster->m_pusPreviewBuffer) {
        MP_convertToMTB(s.m_pMaster->m_pusPreviewBuffer, master.get(), w, h, nullptr, nullptr, nullptr);
        // Both bitmaps go through the same MP_smoothMTB call with the shared scratch buffer, so
        // they are compared after identical treatment.
        MP_smoothMTB(2, w, h, master.get(), scratch.get());
    } else {
        std::memset(master.get(), 0, bytes);
    }
    for (int i = 0; i < int(s.m_vExposures.size()); ++i) {
        CExposure* e = s.m_vExposures[i];
        if (e == s.m_pMaster || e->m_bSynthetic || !e->m_pusPreviewBuffer) {
            e->m_fGlobalWeight = 1.0f;
            continue;
        }
        MP_convertToMTB(e->m_pusPreviewBuffer, other.get(), w, h, nullptr, nullptr, nullptr);
        MP_smoothMTB(2, w, h, other.get(), scratch.get());
        const float c = MP_calcMTBcongruence(master.get(), other.get(), w, h);
        // Squaring sharpens the spread between exposures. For example, congruence 0.9 gives 0.81.
        const float c2 = c * c;
        if (!luminance) {
            e->m_fGlobalWeight = c2;
            std::printf("GlobalWeight of Pic %d is %f\n", i, double(e->m_fGlobalWeight));
        } else {
            const float L = MP_UI_GetAverageLuminance(e->m_pusPreviewBuffer, float(pw), float(ph));
            // The factor is 0.5 at L = 0.5 and 1 at L = 0 or 1. For example, L = 0.25 gives 0.5 +
            // 0.5·0.5^0.25 ≈ 0.92, so exposures far from mid-grey keep more weight.
            const float factor = 0.5f + 0.5f * std::pow(2.0f * std::fabs(0.5f - L), 0.25f);
            e->m_fGlobalWeight = c2 * factor;
            std::printf("GlobalWeight of Pic %d is %f * %f = %f\n", i, double(c2), double(factor),
                        double(e->m_fGlobalWeight));
        }
    }
    std::printf(luminance ? "%11.4f ms CalcGlobalHDRWeights()\n" : "%11.4f ms CalcGlobalHDRWeightsCongruence()\n",
                MP_UI_GetTimeDifference());
}

void CExposureSeries::CalcGlobalHDRWeightsCongruence()
{
    congruenceWeights(*this, false);
}

void CExposureSeries::CalcGlobalHDRWeightsLuminanceCongruence()
{
    congruenceWeights(*this, true);
}

void CExposureSeries::CalcGlobalHDRWeightsMasterDominant()
{
    const int n = int(m_vExposures.size());
    // The master gets 1 and each other exposure gets 1/(n−1). For example, five exposures give the
    // others 0.25 each.
    for (CExposure* e : m_vExposures)
        e->m_fGlobalWeight = (e == m_pMaster) ? 1.0f : 1.0f / float(n - 1);
}

void CExposureSeries::CalcGlobalHDRWeightsLightDominant()
{
    CEngineGuard guard;
    for (CExposure* e : m_vExposures)
        e->m_fGlobalWeight = std::sqrt(previewLuminance(*this, *e));
}

void CExposureSeries::CalcGlobalHDRWeightsDarkDominant()
{
    CEngineGuard guard;
    // Mirror of the light-dominant method. For example, L = 0.75 gives sqrt(0.25) = 0.5.
    for (CExposure* e : m_vExposures)
        e->m_fGlobalWeight = std::sqrt(1.0f - previewLuminance(*this, *e));
}

// ---- Synthetic refresh, previews, names --------------------------------------------

void CExposureSeries::UpdateSynthetics()
{
    // Only a master with its image can be re-exposed.
    if (!m_pMaster || !m_pMaster->m_pusBuffer)
        return;
    // Each synthetic exposure is re-exposed from the master at its own exposure value.
    for (CExposure* e : m_vExposures)
        if (e->m_bSynthetic)
            e->Synthetic(m_pMaster, e->m_fExposureValue);
}

bool CExposureSeries::RecalcPreviewSeries()
{
    // If any exposure lacks a full-size image, the rebuild is skipped and the call still reports
    // success.
    for (const CExposure* e : m_vExposures)
        if (!e->m_pusBuffer)
            return true;
    CEngineGuard guard;
    const unsigned pw0 = m_uiPreviewWidth, ph0 = m_uiPreviewHeight;
    const int m = MP_UI_GetPreviewScaleMode();
    const QSize area = CSeriesSeams::PreviewAreaSize();
    // Both sides shrink by 0.1% per step until the picture fits 10 pixels inside the area or a
    // side drops under 1. The fitted size divided by the scale mode gives a megapixel target
    // clamped to 0.3..2.5. For example, 6000×4000 in a 1210×810 area with mode 1 ends near
    // 1199×799, about 0.96 MP.
    if (m > 0 && area.width() > 150 && area.height() > 150) {
        float w = float(m_uiWidth), h = float(m_uiHeight);
        do {
            w *= 0.999f;
            h *= 0.999f;
        } while (!(int(w) < area.width() - 10 && int(h) < area.height() - 10) && w >= 1.0f && h >= 1.0f);
        const float mp = std::clamp(float(int(h / float(m))) * float(int(w / float(m))) / 1000000.0f, 0.3f, 2.5f);
        MP_UI_SetPreviewSize(mp);
        std::printf("Preview area (%d,%d) - fitted (%d,%d)\n", area.width(), area.height(), int(w), int(h));
    }
    float pw = 0.0f, ph = 0.0f;
    MP_UI_calcPreviewResolutionSize(&pw, &ph, nullptr, float(m_uiWidth), float(m_uiHeight), MP_UI_GetPreviewSize());
    // The previews are rebuilt only when the computed preview size differs from the current one.
    if (unsigned(pw) == pw0 && unsigned(ph) == ph0)
        return true;
    std::printf("Previews neu erzeugen: (%u,%u) -> (%u,%u)\n", pw0, ph0, unsigned(pw), unsigned(ph));
    // The scaling factor is saved and put back around RecalcPreview, so that call cannot leave it
    // changed.
    const float factor = MP_UI_GetPreviewScalingFactor();
    const bool ok = RecalcPreview();
    MP_UI_SetPreviewScalingFactor(factor);
    if (!ok)
        return false;

    MP_UI_SetTime();
    std::printf("Using up to %d threads at 32BIT\n", MP_UI_getPossibleThreadsFromMemorySize(m_uiWidth, m_uiHeight, 0));
    CAlignmentScheduler scheduler(32);
    for (CExposure* e : m_vExposures) {
        // Synthetic exposures are first re-exposed at full size from the master with their
        // exposure value in p[1][0]. Then every exposure gets a zoom-preview job, and all the jobs
        // run together after the loop.
        if (e->m_bSynthetic && m_pMaster && m_pMaster->m_pusBuffer) {
            MP_Params params;
            std::memset(&params, 0, sizeof(params));
            params.p[0][0] = 0.5f;
            params.p[1][0] = e->m_fExposureValue;
            CKernelRunner::RunRGB16("MP_calcPixelReExposePicture", m_uiWidth, m_uiHeight, m_pMaster->m_pusBuffer,
                                    e->m_pusBuffer, &params);
            e->PictureChanged();
        }
        CAlignmentThread* job = scheduler.Enqueue(eAlignZoomPreview);
        // A job that cannot be queued returns before Process, so no preview is rebuilt.
        if (!job) {
            SendOutOfMemMessage();
            return false;
        }
        job->m_pExposure = e;
    }
    scheduler.Process();
    std::printf("%11.4f ms build Preview exposure\n", MP_UI_GetTimeDifference());
    return true;
}

// Compares lowercased copies, so "b" sorts before "C".
bool CExposureSeries::caseInsensitiveLessThan(const QString& a, const QString& b)
{
    return a.toLower() < b.toLower();
}

// Builds an output name from the file names of the non-synthetic exposures, with their extensions
// removed; with none, the result is empty.
QString CExposureSeries::GetMergedFilename(int max) const
{
    QStringList names;
    for (const CExposure* e : m_vExposures) {
        if (e->m_bSynthetic)
            continue;
        const qsizetype dot = e->m_strFileName.lastIndexOf('.');
        names.append(dot >= 0 ? e->m_strFileName.left(dot) : e->m_strFileName);
    }
    if (names.isEmpty())
        return QString();
    // The stable sort keeps the input order among names that are equal apart from case.
    std::stable_sort(names.begin(), names.end(), caseInsensitiveLessThan);
    qsizetype shortest = names.first().size();
    for (const QString& s : names)
        shortest = std::min(shortest, s.size());
    // k becomes the length of the prefix shared by all names, at most the shortest name's length.
    qsizetype k = 0;
    while (k < shortest) {
        const QChar c = names.first()[k];
        bool same = true;
        for (const QString& s : names)
            if (s[k] != c) {
                same = false;
                break;
            }
        if (!same)
            break;
        ++k;
    }
    // The shared prefix is removed from every name but the first. For example, IMG_0101, IMG_0102
    // and IMG_0103 share "IMG_010" (k = 7) and give "IMG_0101_2_3".
    for (int i = 1; i < int(names.size()); ++i)
        names[i].remove(0, k);
    QString result = names.first();
    for (int i = 1; i < int(names.size()); ++i)
        result += "_" + names[i];
    // When the joined name is longer than max, only the first, the second and, with three or more
    // names, "___" plus the last are kept. For example, five names give "IMG_0101_2___5".
    if (result.size() > max) {
        result = names.first();
        if (names.size() >= 2)
            result += "_" + names[1];
        if (names.size() >= 3)
            result += "___" + names.last();
    }
    return result;
}

void CExposureSeries::ClearManualWeightmaps()
{
    for (CExposure* e : m_vExposures) {
        // Manual weight maps hold two bytes per pixel, hence the byte counts of pixel count × 2.
        if (e->m_psMWeightBuffer)
            std::memset(e->m_psMWeightBuffer, 0, PixelCount() * 2);
        if (e->m_psMWeightPreviewBuffer)
            std::memset(e->m_psMWeightPreviewBuffer, 0, PreviewPixelCount() * 2);
    }
}
