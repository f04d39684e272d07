// The series' alignment driver, de-ghosting, latitude optimisation and
// congruence of a candidate image.
//
// The master image is never re-exposed in place: the alignment works against a
// temporarily re-exposed copy of it, so the master keeps its exact values and
// the synthetic exposures computed from it afterwards are the same as before.

#include "document/series/alignmentthreads.h"
#include "document/documentseams.h"
#include "document/series/exposureseries.h"
#include "document/kernelrunner.h"
#include "engine/MP_calc.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Same translation context as the class, as in the series' main file.
QString tr(const char* text)
{
    return QCoreApplication::translate("CExposureSeries", text);
}

// Counts the pictures of the series' exposures as changed once the caller
// is done: they are written in place on the way.
class CPicturesWrite {
public:
    // Holds a reference, so the list must outlive the object. The exposures in the list when it is
    // destroyed are the ones marked as changed.
    explicit CPicturesWrite(const QVector<CExposure*>& exposures) : m_exposures(exposures) {}
    ~CPicturesWrite()
    {
        for (CExposure* e : m_exposures)
            e->PictureChanged();
    }
    CPicturesWrite(const CPicturesWrite&) = delete;
    CPicturesWrite& operator=(const CPicturesWrite&) = delete;

private:
    const QVector<CExposure*>& m_exposures;
};

void logSeparator(const char* title)
{
    // Prints 61 underscores, then the title on its own line, to the console log.
    std::printf("%s\n%s\n", std::string(61, '_').c_str(), title);
}

void postOutOfMemory(unsigned category)
{
    CDocumentProgress::AddMessage(category,
                                  QCoreApplication::translate("IExposure",
                                                              "Es steht nicht genug Arbeitsspeicher zur Verfügung."),
                                  2);
}

template <typename T> std::unique_ptr<T[]> tryAllocate(size_t count)
{
    // A zero count or a failed nothrow allocation both give null, and every caller checks for it.
    return std::unique_ptr<T[]>(count ? new (std::nothrow) T[count] : nullptr);
}

// Re-exposes an RGB48 image from one exposure value to another.
void reExpose(unsigned w, unsigned h, unsigned short* src, unsigned short* dst, float from, float to)
{
    // The parameter block is zeroed. Source and target exposure values go in p[0][0] and p[1][0],
    // and src may equal dst for in-place work.
    MP_Params p;
    std::memset(&p, 0, sizeof(p));
    MP_UI_GetLuminanzConvRGB(&p.lumr, &p.lumg, &p.lumb);
    p.p[0][0] = from;
    p.p[1][0] = to;
    CKernelRunner::RunRGB16("MP_calcPixelReExposePicture", w, h, src, dst, &p);
}

CExposure* findMaster(const QVector<CExposure*>& list)
{
    // Returns the last exposure flagged as master, or null when none is.
    CExposure* master = nullptr;
    for (CExposure* e : list)
        if (e->m_bMaster)
            master = e;
    return master;
}

// Below 0.5 the alignment sliders map 0..0.5 onto 0.2..0.5.
float sliderToAlign(float v)
{
    // 0 maps to 0.2 and 0.25 to 0.35; 0.5 and above pass through unchanged.
    return v < 0.5f ? v * 0.6f + 0.2f : v;
}

} // namespace

void AlignmentGrowCropRectangle(int w, int h, int& left, int& top, int& right, int& bottom, int* iterations)
{
    // Each step widens the rectangle by one on both sides until the width passes 499, then does
    // the same for the height. The height also grows alongside a narrow width. Example: width 400
    // needs 50 steps. Clamping to the image means a side stuck at an edge grows only on the other,
    // and an image under 500 pixels stops only at 1000 steps.
    int count = 0;
    for (; count < 1000; ++count) {
        if (right - left > 499) {
            if (bottom - top > 499)
                break;
            --top;
            ++bottom;
        } else {
            --left;
            ++right;
            if (bottom - top <= 499) {
                --top;
                ++bottom;
            }
        }
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, w);
        bottom = std::min(bottom, h);
    }
    if (iterations)
        *iterations = count;
}

float AlignmentSliderValue(float slider)
{
    return sliderToAlign(slider);
}

// ---- Alignment driver ---------------------------------------------------------------

void CExposureSeries::Align(int detailPass, bool shift, bool rotation, bool zoom, bool detail, bool micro,
                            float radius, float accuracy, bool crop, int interpolation, bool multipass,
                            CExposure* only)
{
    const unsigned category = 6;
    CDocumentProgress::OpenCategory(category, false);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Bildausrichtung"));
    const SRawDevelopmentSettings raw = CDocumentSettings::RawDevelopment();
    // The guard is declared before the CPicturesWrite object, so it is destroyed after it:
    // PictureChanged runs while the engine guard is still held.
    CEngineGuard guard;
    CPicturesWrite write(m_vExposures);
    MP_UI_SetAlignQualityValues(unsigned(std::clamp(raw.iAlignQuality, 0, 3)));

    // The kernel output setting is saved here and restored on every exit from this function.
    const int kernelLog = MP_UI_GetShowExexcuteKernelOutput();
    MP_UI_SetShowExexcuteKernelOutput(0);
    MP_UI_CalcZoomTable(interpolation);
    int w = int(m_uiWidth), h = int(m_uiHeight);
    std::printf("%s\nAlignment -> Radius: %f Quality: %f\n", std::string(61, '_').c_str(), double(radius),
                double(accuracy));
    MP_C1C9_CLEAR();
    CExposure* master = findMaster(m_vExposures);
    float fraction = 0.0f;
    CDocumentProgress::AddMessage(category, tr("Berechne Bildausrichtung"), 0, fraction);

    const int kinds = int(shift) + int(rotation) + int(zoom) + int(detail) + int(micro);
    // This is each enabled kind's share of the progress bar: with shift and rotation, 0.85 / 2 =
    // 0.425. With no kinds enabled, max(kinds, 1) avoids dividing by zero.
    const float step = (shift ? 0.85f : 0.95f) / float(std::max(kinds, 1));
    MP_ClearBuffer();
    // Without a master image or a size there is nothing to align against, so the function returns
    // before any progress work.
    if (!master || !master->m_pusBuffer || w <= 0 || h <= 0) {
        MP_UI_SetShowExexcuteKernelOutput(kernelLog);
        return;
    }

    // A candidate is a loaded, non-master exposure with a full-size buffer, and only the given one
    // when `only` is set.
    auto isCandidate = [&](const CExposure* e) {
        return (!only || only == e) && !e->m_bMaster && !e->m_bSynthetic && e->m_pusBuffer;
    };
    int n = 0;
    for (const CExposure* e : m_vExposures)
        n += isCandidate(e) ? 1 : 0;
    std::printf("%d Pictures found for alignment\n", n);
    // When work is false, no alignment pass runs, but the synthetic refresh and preview rebuild at
    // the end still do.
    const bool work = kinds > 0 && n > 0;

    const int count = int(m_vExposures.size());
    // Per index: excluded skips the exposure in later kinds and passes, changed marks a success in
    // the current pass, and temporary holds the exposure value to restore (-1 when none).
    std::vector<char> excluded(size_t(count), 0), changed(size_t(count), 0);
    std::vector<float> temporary(size_t(count), -1.0f);
    std::vector<std::unique_ptr<unsigned char[]>> pool;
    std::unique_ptr<unsigned char[]> reference, scratch;
    std::unique_ptr<unsigned short[]> masterCopy;
    // The improvements start at 1, so the loop's stop test cannot stop before the first pass.
    float S = 1.0f, R = 1.0f, Z = 1.0f, D = 1.0f, M = 1.0f, total = 0.0f;

    if (work) {
        // The master's re-exposure only feeds the reference: it is done on a
        // copy, rebuilt every pass at the current size.
        reference = tryAllocate<unsigned char>(size_t(w) * size_t(h));
        scratch = tryAllocate<unsigned char>(size_t(w) * size_t(h));
        if (!reference || !scratch) {
            postOutOfMemory(category);
            MP_UI_SetShowExexcuteKernelOutput(kernelLog);
            return;
        }
        MP_UI_SetTime();
        for (int i = 0; i < count; ++i) {
            CExposure* e = m_vExposures[i];
            if (!isCandidate(e))
                continue;
            const float L = MP_UI_GetAverageLuminance(e->m_pusBuffer, float(w), float(h));
            // A very dark or very bright candidate is re-exposed in place from 0.5 to (1-L)^2: L
            // 0.01 gives 0.9801, and L 0.99 gives 0.0001. The value is kept for the reverse step
            // after the passes.
            if (L <= 0.02f || L >= 0.98f) {
                const float v = (1.0f - L) * (1.0f - L);
                temporary[size_t(i)] = v;
                std::printf("Umbelichtung von %f auf %f\n", double(L), double(v));
                CDocumentProgress::AddMessage(category, e->m_strFileName + " " + tr("wird temporär umbelichtet"), 0);
                reExpose(unsigned(w), unsigned(h), e->m_pusBuffer, e->m_pusBuffer, 0.5f, v);
            }
        }
        std::printf("%11.4f ms Umbelichtung\n", MP_UI_GetTimeDifference());
    }

    MP_UI_SetAlignMultiPassMode(multipass ? 1 : 0);
    const bool multi = MP_UI_GetAlignMultiPassMode() != 0;
    const int maxPasses = multi ? MP_align_mulitpass_maxpasses : 1;
    const int minPasses = multi ? 2 : 1;

    if (work) {
        MP_UI_SetTime();
        const int threads = MP_UI_getPossibleThreadsFromMemorySize(unsigned(w), unsigned(h), 8);
        std::printf("Using up to %d threads at 32BIT\n", threads);
        // There is one 8-byte-per-pixel work buffer for each loaded non-master exposure, counted
        // whatever `only` is, up to 32. An allocation that fails leaves a null entry.
        int poolSize = 0;
        for (const CExposure* e : m_vExposures)
            poolSize += (!e->m_bSynthetic && !e->m_bMaster) ? 1 : 0;
        poolSize = std::min(poolSize, 32);
        for (int i = 0; i < poolSize; ++i)
            pool.push_back(tryAllocate<unsigned char>(size_t(8) * size_t(w) * size_t(h)));
    }
    // Progress per kind per pass and per crop per pass, so all passes together add up to at most
    // step per kind.
    const float kindStep = step / float(std::max(maxPasses, 1));
    const float cropStep = 0.1f / float(std::max(maxPasses, 1));
    bool detailDone = false, microDone = false;
    int pass = 0;
    // The crop rectangle is the intersection of the areas the rigid jobs report; it is reset at
    // the start of every pass.
    int left = 0, top = 0, right = w, bottom = h;

    // Enqueues one job per remaining candidate, processes them, then reads the results. It returns
    // false only when a job cannot be enqueued.
    auto runKind = [&](EAlignmentType type, const QString& text, const char* timing, float& average) -> bool {
        CAlignmentScheduler scheduler(32);
        CDocumentProgress::AddMessage(category, text, 0);
        MP_UI_SetTime();
        int position = 0;
        for (int i = 0; i < count; ++i) {
            CExposure* e = m_vExposures[i];
            if (!isCandidate(e) || excluded[size_t(i)])
                continue;
            CAlignmentThread* job = scheduler.Enqueue(type);
            if (!job) {
                postOutOfMemory(category);
                return false;
            }
            job->m_pExposure = e;
            job->m_pSource = masterCopy.get();
            job->m_pTarget = e->m_pusBuffer;
            job->m_iWidth = w;
            job->m_iHeight = h;
            job->m_pRefBitmap = reference.get();
            job->m_iIndex = i;
            job->m_iInterpolation = interpolation;
            job->m_iPass = pass;
            // Jobs share the pool round robin by queue position.
            job->m_pWorkBuffer = pool.empty() ? nullptr : pool[size_t(position) % pool.size()].get();
            if (type != eAlignMicroDetail) {
                job->m_fAccuracy = accuracy;
                job->m_fRadius = radius;
            }
            if (type == eAlignRotate || type == eAlignZoom || type == eAlignDetail)
                job->m_fThreshold = 0.9f;
            if (type == eAlignDetail)
                job->m_iGrid = 64;
            ++position;
        }
        scheduler.Process();
        // Detail and micro detail count as done unless some job succeeds, so a mesh kind that
        // aligns nothing in a pass is not run again.
        if (type == eAlignDetail)
            detailDone = true;
        if (type == eAlignMicroDetail)
            microDone = true;
        const bool mesh = type == eAlignDetail || type == eAlignMicroDetail;
        float sum = 0.0f;
        position = 0;
        for (CAlignmentThread* job : scheduler.m_vThreads) {
            const size_t i = size_t(job->m_iIndex);
            const QString name = m_vExposures[int(i)]->m_strFileName + " ";
            // 0 adds its congruence gain and marks the exposure changed. -3 excludes it for good,
            // and -4 excludes it only for mesh kinds. The other codes are only reported.
            switch (job->m_iResult) {
            case 0:
                CDocumentProgress::AddMessage(category, name + tr("wurde erfolgreich ausgerichtet"), 0, fraction);
                sum += job->m_fCongruenceAfter - job->m_fCongruenceBefore;
                changed[i] = 1;
                if (type == eAlignDetail)
                    detailDone = false;
                if (type == eAlignMicroDetail)
                    microDone = false;
                break;
            case -3:
                CDocumentProgress::AddMessage(category, name + tr("enthält zu wenig Information"), 1, fraction);
                excluded[i] = 1;
                break;
            case -4:
                CDocumentProgress::AddMessage(category, name + tr("benötigt keine Ausrichtung"), 1, fraction);
                if (mesh)
                    excluded[i] = 1;
                break;
            case -5:
                CDocumentProgress::AddMessage(category, name + tr("erreichte keine Verbesserung"), 1, fraction);
                break;
            case -1:
                CDocumentProgress::AddMessage(category, name + tr("nicht genug freier Speicher verfügbar"), 2,
                                              fraction);
                break;
            case -2:
                CDocumentProgress::AddMessage(category, name + tr("enthält einen Leerzeiger"), 2, fraction);
                break;
            default:
                break;
            }
            std::printf("%d to Master - from %f to %f - Error:%d\n", position, double(job->m_fCongruenceBefore),
                        double(job->m_fCongruenceAfter), job->m_iResult);
            // Only rotation, shift and zoom narrow the crop rectangle; the mesh kinds do not
            // report bounds for it.
            if (!mesh) {
                left = std::max(left, job->m_iLeft);
                top = std::max(top, job->m_iTop);
                right = std::min(right, job->m_iRight);
                bottom = std::min(bottom, job->m_iBottom);
            }
            ++position;
        }
        // The average divides by n, the number of candidates counted before the passes.
        average = sum / float(n);
        std::printf(timing, MP_UI_GetTimeDifference());
        fraction += kindStep;
        CDocumentProgress::AddFraction(category, fraction);
        return true;
    };

    bool ok = work;
    while (ok) {
        // The loop runs at least minPasses passes. After that it stops at maxPasses, or once the
        // summed improvement of the last pass is not above MP_align_multipass_minimumimprove. In
        // single-pass mode one pass runs.
        if (pass >= minPasses && (pass >= maxPasses || !(S + R + Z + D + M > MP_align_multipass_minimumimprove)))
            break;
        ++pass;
        // The reference: the master's four-level bitmap, taken from a copy
        // of the master brightened or darkened to a mid luminance.
        masterCopy = tryAllocate<unsigned short>(size_t(w) * size_t(h) * 3);
        if (!masterCopy) {
            postOutOfMemory(category);
            break;
        }
        const float Lm = MP_UI_GetAverageLuminance(master->m_pusBuffer, float(w), float(h));
        CDocumentProgress::AddMessage(category, tr("Masterbild wird temporär umbelichtet"), 0);
        // The master's own buffer is only read; the copy is re-exposed from 0.5 to 1 minus the
        // master's mean luminance.
        reExpose(unsigned(w), unsigned(h), master->m_pusBuffer, masterCopy.get(), 0.5f, 1.0f - Lm);
        MP_convertToMTB(masterCopy.get(), reference.get(), w, h, nullptr, nullptr, nullptr);
        MP_smoothMTB(2, w, h, reference.get(), scratch.get());
        std::fill(changed.begin(), changed.end(), 0);
        left = 0;
        top = 0;
        right = w;
        bottom = h;

        // Each kind's improvement is reset before it runs, so a kind that is off contributes 0 to
        // the stop test.
        R = 0.0f;
        if (rotation)
            ok = ok && runKind(eAlignRotate, tr("Berechne Rotate-Bildausrichtung"), "%11.4f ms AlignRotate Gesamt\n", R);
        S = 0.0f;
        if (shift && ok)
            ok = runKind(eAlignScroll, tr("Berechne Verschiebungs-Bildausrichtung"), "%11.4f ms AlignScroll Gesamt\n",
                         S);
        Z = 0.0f;
        if (zoom && ok)
            ok = runKind(eAlignZoom, tr("Berechne Zoom-Bildausrichtung"), "%11.4f ms AlignZoom Gesamt\n", Z);
        // Detail and micro detail begin only at pass detailPass, which is 2 when called after a
        // load.
        if (detail && !detailDone && pass >= detailPass && ok)
            ok = runKind(eAlignDetail, tr("Berechne Detail-Bildausrichtung"), "%11.4f ms AlignDetail Gesamt\n", D);
        else
            D = 0.0f;
        if (micro && !microDone && pass >= detailPass && ok)
            ok = runKind(eAlignMicroDetail, tr("Berechne Mikrodetail-Bildausrichtung"),
                         "%11.4f ms AlignMikro Gesamt\n", M);
        else
            M = 0.0f;
        if (!ok)
            break;
        // With skip-on-no-change on, an exposure that no kind improved in this pass is left out of
        // later passes.
        if (MP_align_skip_on_no_change == 1)
            for (size_t i = 0; i < changed.size(); ++i)
                if (!changed[i])
                    excluded[i] = 1;

        // Cropping happens only when the rigid alignments left a rectangle smaller than the image.
        if (crop && (left > 0 || top > 0 || right < w || bottom < h)) {
            MP_UI_SetTime();
            CDocumentProgress::AddMessage(category, tr("Unnötige Bereiche werden entfernt"), 0);
            std::printf("Cropping Images\nOld size: %d/%d - %u/%u\nPlanned Size: %d,%d,%d,%d\n", w, h,
                        m_uiPreviewWidth, m_uiPreviewHeight, left, top, right, bottom);
            int iterations = 0;
            AlignmentGrowCropRectangle(w, h, left, top, right, bottom, &iterations);
            std::printf("Count: %d Cropped Size: %d,%d,%d,%d\n", iterations, left, top, right, bottom);
            Resize(left, top, right, bottom);
            // Sizes and the master's image are read again whatever Resize did.
            w = int(m_uiWidth);
            h = int(m_uiHeight);
            std::printf("New size: %d/%d - %u/%u\n", w, h, m_uiPreviewWidth, m_uiPreviewHeight);
            master = findMaster(m_vExposures);
            if (!master || !master->m_pusBuffer)
                break;
            // The reference and scratch bitmaps are reallocated at the new size for the next pass.
            if (size_t(w) * size_t(h) > 0) {
                reference = tryAllocate<unsigned char>(size_t(w) * size_t(h));
                scratch = tryAllocate<unsigned char>(size_t(w) * size_t(h));
                if (!reference || !scratch) {
                    postOutOfMemory(category);
                    break;
                }
            }
            fraction += cropStep;
            CDocumentProgress::AddFraction(category, fraction);
            std::printf("%11.4f ms Alignment Rescale\n", MP_UI_GetTimeDifference());
        }
        std::printf("Alignment Pass %d - avg.Improvement S:%6.4f R:%6.4f Z:%6.4f D:%6.4f M:%6.4f\n", pass, double(S),
                    double(R), double(Z), double(D), double(M));
        total += R + S + Z + D + M;
    }

    std::printf("Overall Improvement: %7.5f\n", double(total));
    // The pool and master copy are freed before the reverse re-exposure.
    pool.clear();
    masterCopy.reset();
    if (work) {
        MP_UI_SetTime();
        for (int i = 0; i < count; ++i) {
            CExposure* e = m_vExposures[i];
            // Undoes the temporary re-exposure, from the stored value back to 0.5, at the
            // exposure's current, possibly cropped, size.
            if (temporary[size_t(i)] >= 0.0f && e->m_pusBuffer)
                reExpose(e->m_uiWidth, e->m_uiHeight, e->m_pusBuffer, e->m_pusBuffer, temporary[size_t(i)], 0.5f);
        }
        std::printf("%11.4f ms Zurückbelichtung\n", MP_UI_GetTimeDifference());
    }

    // The master is found again after a possible crop.
    master = findMaster(m_vExposures);
    CDocumentProgress::AddMessage(category, tr("Masterbild wird wieder hergestellt"), 0);
    CDocumentProgress::AddMessage(category, tr("Erstelle Preview Belichtungsreihe"), 0);
    MP_UI_SetTime();
    std::printf("Using up to %d threads at 32BIT\n",
                MP_UI_getPossibleThreadsFromMemorySize(unsigned(std::max(w, 0)), unsigned(std::max(h, 0)), 0));
    {
        CAlignmentScheduler scheduler(32);
        // Each synthetic exposure is rebuilt from the master at its exposure value. Then every
        // exposure gets a preview job; if enqueueing fails, the jobs already queued still run.
        for (CExposure* e : m_vExposures) {
            if (e->m_bSynthetic && master && master->m_pusBuffer && e->m_pusBuffer)
                reExpose(master->m_uiWidth, master->m_uiHeight, master->m_pusBuffer, e->m_pusBuffer, 0.5f,
                         e->m_fExposureValue);
            CAlignmentThread* job = scheduler.Enqueue(eAlignZoomPreview);
            if (!job) {
                postOutOfMemory(category);
                break;
            }
            job->m_pExposure = e;
        }
        scheduler.Process();
    }
    std::printf("%11.4f ms build Preview exposure\n", MP_UI_GetTimeDifference());
    reference.reset();
    scratch.reset();
    CDocumentProgress::AddFraction(category, 1.0f);
    MP_C1C9_PRINT();
    MP_UI_SetShowExexcuteKernelOutput(kernelLog);
}

// ---- After a load ---------------------------------------------------------------------

void CExposureSeries::AlignAndOptimizeFromDialog(CExposure* exposure)
{
    const SRawDevelopmentSettings raw = CDocumentSettings::RawDevelopment();
    bool aligned = false, optimized = false;
    // Alignment runs only when its group is on and at least one kind is enabled; bAlignMotion
    // drives the detail kind.
    if (raw.bAlignGroup && (raw.bAlignShift || raw.bAlignRotation || raw.bAlignZoom || raw.bAlignMotion ||
                            raw.bAlignMicroDetails)) {
        Align(2, raw.bAlignShift, raw.bAlignRotation, raw.bAlignZoom, raw.bAlignMotion, raw.bAlignMicroDetails,
              sliderToAlign(raw.fAlignSearchRadius), sliderToAlign(raw.fAlignAccuracy), raw.bAutoCrop,
              raw.iInterpolation, raw.bGeneticAlgorithm, exposure);
        aligned = true;
    }
    if (raw.bOptimizeGroup) {
        if (raw.bOptimizeExposure)
            OptimizeLatitudeExpose();
        optimized = true;
    }
    // Synthetic exposures are refreshed after alignment or after optimisation, since both change
    // the loaded images.
    if (aligned || optimized)
        UpdateSynthetics();
    // De-ghosting runs only for the whole series, never for a single exposure.
    if (raw.bDeGhostGroup && !exposure)
        CalcDeGhostWeights(raw.fDeGhostStrength);
}

// ---- De-ghosting ------------------------------------------------------------------------

float DeGhostBlurRadiusSum(int width, int height, float strength)
{
    // For 1000 by 600: strength 0 gives 1000 × 0.5 × 0.48 − 1 = 239, and strength 1 gives 1000 ×
    // 0.02 × 0.48 − 1 = 8.6.
    return float(std::max(width, height)) * (0.5f - 0.48f * strength) * 0.48f - 1.0f;
}

void CExposureSeries::CalcDeGhostWeights(float strength)
{
    const unsigned category = 8;
    CDocumentProgress::OpenCategory(category, false);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Geisterbildkorrektur"));
    CDocumentProgress::AddMessage(category, tr("Ermittle Geisterbilder"), 0, 0.0f);
    const SRawDevelopmentSettings raw = CDocumentSettings::RawDevelopment();
    CEngineGuard guard;
    MP_ClearBuffer();
    logSeparator("Automatic De-Ghosting");
    MP_UI_SetDeGhostLocalMode(raw.bLocalMTB ? 1 : 0);
    // The mode is read back from the engine after it is set, so the engine's stored value decides
    // it.
    const bool local = MP_UI_GetDeGhostLocalMode() == 1;

    const int pw = int(m_uiPreviewWidth), ph = int(m_uiPreviewHeight);
    const int w = int(m_uiWidth), h = int(m_uiHeight);
    auto classes = tryAllocate<unsigned char>(size_t(pw) * size_t(ph));
    const int count = int(m_vExposures.size());
    // The reference is the last exposure flagged as master, or index 0 when there is none.
    int refIndex = 0;
    for (int i = 0; i < count; ++i)
        if (m_vExposures[i]->m_bMaster)
            refIndex = i;
    // All de-ghost work is skipped when the class bitmap cannot be allocated, the series is empty,
    // or the reference has no preview.
    if (classes && count > 0 && m_vExposures[refIndex]->m_pusPreviewBuffer) {
        std::printf("Find best exposure:\nBest Exposure is %d: %d\n", refIndex, 0);
        const CExposure* ref = m_vExposures[refIndex];
        if (local)
            MP_convertToDeGhostMTBlocal(ref->m_pusPreviewBuffer, classes.get(), pw, ph, nullptr, nullptr);
        else
            MP_convertToDeGhostMTB(ref->m_pusPreviewBuffer, classes.get(), pw, ph, nullptr, nullptr);

        std::vector<int> result(size_t(count), 0);
        MP_UI_SetTime();
        {
            CAlignmentScheduler scheduler(32);
            for (int i = 0; i < count; ++i) {
                CExposure* e = m_vExposures[i];
                // Every loaded exposure with a preview except the reference gets a job, which
                // writes both its preview and full-size manual weight maps.
                if (e->m_bSynthetic || i == refIndex || !e->m_pusPreviewBuffer)
                    continue;
                CAlignmentThread* job = scheduler.Enqueue(eAlignDeGhost);
                if (!job)
                    break;
                job->m_pExposure = e;
                job->m_iWidth = w;
                job->m_iHeight = h;
                job->m_iWidthPrev = pw;
                job->m_iHeightPrev = ph;
                job->m_pTarget = e->m_pusPreviewBuffer;
                job->m_pRefBitmap = classes.get();
                job->m_fStrength = strength;
                job->m_pWeightMapPrev = e->m_psMWeightPreviewBuffer;
                job->m_pWeightMap = e->m_psMWeightBuffer;
                job->m_iIndex = i;
            }
            scheduler.Process();
            // Results are stored by list index; an exposure without a job keeps 0, so it is not
            // blurred below.
            for (const CAlignmentThread* job : scheduler.m_vThreads)
                result[size_t(job->m_iIndex)] = job->m_iResult;
        }
        std::printf("%11.4f ms CalcDeGhostWeights()\n", MP_UI_GetTimeDifference());
        CDocumentProgress::AddMessage(category, tr("Glätte Geisterbildbereiche"), 0, 0.7f);

        // Blurs the full-size maps first, then the previews, and only for exposures whose de-ghost
        // result was 1. The parameter block outlives the scheduler declared after it, so the jobs'
        // pointer to it stays valid.
        for (int preview = 0; preview < 2; ++preview) {
            const int bw = preview ? pw : w, bh = preview ? ph : h;
            MP_Params params;
            std::memset(&params, 0, sizeof(params));
            params.p[0][0] = DeGhostBlurRadiusSum(bw, bh, strength);
            // p[1][0] is the pass count, matching the two passes the radius sum is split over.
            params.p[1][0] = 2.0f;
            MP_UI_SetTime();
            CAlignmentScheduler scheduler(32);
            for (int i = 0; i < count; ++i) {
                CExposure* e = m_vExposures[i];
                short* map = preview ? e->m_psMWeightPreviewBuffer : e->m_psMWeightBuffer;
                if (result[size_t(i)] != 1 || !map)
                    continue;
                CAlignmentThread* job = scheduler.Enqueue(eAlignBlurSignedMap);
                if (!job)
                    break;
                job->m_pExposure = e;
                job->m_iWidth = bw;
                job->m_iHeight = bh;
                job->m_pWeightMap = map;
                job->m_pParams = &params;
                job->m_iIndex = i;
            }
            scheduler.Process();
            std::printf(preview ? "%11.4f ms CalcDeGhostBlur()-Preview\n" : "%11.4f ms CalcDeGhostBlur()-Fullsize\n",
                        MP_UI_GetTimeDifference());
        }
    }
    CDocumentProgress::AddFraction(category, 1.0f);
}

// ---- Latitude ----------------------------------------------------------------------------

void LatitudeWidenRange(float& min, float& max)
{
    // Example: min 0.4 becomes about 0.217, and max 0.45 becomes about 0.619; within 0..1, min
    // falls and max rises.
    min = float(std::pow(double(min), double(1.6666666f)));
    max = float(std::pow(double(max), double(0.6f)));
}

float LatitudeTarget(int k, int n, float exponent, float min, float max)
{
    // Needs n > 1. Example: n 3, exponent 1, range 0.2..0.8 gives targets 0.2, 0.5 and 0.8 for k
    // 0, 1 and 2.
    const float q = float(k) / float(n - 1);
    return float(std::pow(double(q), double(exponent)) * double(max - min) + double(min));
}

void CExposureSeries::OptimizeLatitudeExpose()
{
    const unsigned category = 7;
    CEngineGuard guard;
    CPicturesWrite write(m_vExposures);
    const int kernelLog = MP_UI_GetShowExexcuteKernelOutput();
    MP_UI_SetShowExexcuteKernelOutput(0);
    CDocumentProgress::OpenCategory(category, false);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Belichtungsoptimierung"));
    CDocumentProgress::AddMessage(category, tr("Berechne Belichtungsreihen Optimierung"), 0, 0.0f);
    CDocumentProgress::AddMessage(category, tr("Belichtungen werden ermittelt"), 0);
    const float e = MP_UI_GetLatitudeOptimizeExponent();
    std::printf("OptimizeLatitude -> Exponent: %f\n", double(e));
    MP_UI_SetTime();

    const int count = int(m_vExposures.size());
    const int pw = int(m_uiPreviewWidth), ph = int(m_uiPreviewHeight);
    const int w = int(m_uiWidth), h = int(m_uiHeight);
    // min and max start crossed and take their values from the loaded exposures that have a
    // preview.
    float min = 1.0f, max = 0.0f;
    int n = 0;
    std::vector<float> lum(size_t(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        CExposure* x = m_vExposures[i];
        if (!x->m_bSynthetic && x->m_pusPreviewBuffer) {
            lum[size_t(i)] = MP_UI_GetAverageLuminanceFull(x->m_pusPreviewBuffer, float(pw), float(ph));
            min = std::min(min, lum[size_t(i)]);
            max = std::max(max, lum[size_t(i)]);
            ++n;
        }
        CDocumentProgress::AddFraction(category, float(i + 1) * 0.1f / float(count));
    }
    std::printf("Bilder:%d Min: %f Max:%f\n", n, double(min), double(max));
    // A spread under 0.1 is widened before the targets are spread over it.
    if (max - min < 0.1f) {
        LatitudeWidenRange(min, max);
        std::printf("Belichtungsdistanz vergrößern Min: %f Max:%f\n", double(min), double(max));
    }
    // Needs more than two loaded exposures and an engine buffer of 6 bytes per preview pixel.
    if (n > 2 && MP_UpdateBuffer(size_t(pw) * size_t(ph) * 6)) {
        CAlignmentScheduler scheduler(32);
        int k = 0;
        for (int i = 0; i < count; ++i) {
            CExposure* x = m_vExposures[i];
            if (x->m_bSynthetic || !x->m_pusPreviewBuffer)
                continue;
            const float L = lum[size_t(i)];
            // k counts every loaded exposure with a preview, in list order, so an exposure outside
            // the range still uses up its target index.
            if (L >= min && L <= max) {
                const float t = LatitudeTarget(k, n, e, min, max);
                std::printf("%s: %6.4f dlum: %6.4f\n", x->m_strFileName.toLocal8Bit().constData(), double(L),
                            double(t));
                CAlignmentThread* job = scheduler.Enqueue(eAlignSingleExpose);
                // When a job cannot be enqueued, the notice is posted and the scheduler's threads
                // are destroyed before enqueueing stops.
                if (!job) {
                    postOutOfMemory(category);
                    scheduler.DestroyThreads();
                    break;
                }
                job->m_pExposure = x;
                job->m_iWidth = w;
                job->m_iHeight = h;
                job->m_iWidthPrev = pw;
                job->m_iHeightPrev = ph;
                // Source and target are the same buffers, so each exposure is re-exposed in place
                // at both sizes.
                job->m_pSource = job->m_pTarget = x->m_pusBuffer;
                job->m_pSourcePrev = job->m_pTargetPrev = x->m_pusPreviewBuffer;
                job->m_fLuminance = L;
                job->m_fTargetLuminance = t;
            }
            ++k;
            CDocumentProgress::AddFraction(category, 0.1f + float(i + 1) * 0.7f / float(count));
        }
        scheduler.Process();
    }
    CDocumentProgress::AddMessage(category, tr("Belichtungsreihen Optimierung abgeschlossen"), 0, 1.0f);
    std::printf("%6.2f ms OptimizeLatitude Full\n", MP_UI_GetTimeDifference());
    MP_UI_SetShowExexcuteKernelOutput(kernelLog);
}

// ---- Congruence of a candidate ---------------------------------------------------------------

float CExposureSeries::CalcCongruence(CExposure* candidate)
{
    const int count = int(m_vExposures.size());
    // A candidate with a different full size, or an empty series, scores 0.
    if (!candidate || count == 0 || candidate->m_uiWidth != m_uiWidth || candidate->m_uiHeight != m_uiHeight)
        return 0.0f;
    // The candidate's preview is read at the series' preview size.
    if (candidate->m_uiPreviewWidth != m_uiPreviewWidth || candidate->m_uiPreviewHeight != m_uiPreviewHeight ||
        !candidate->m_pusPreviewBuffer)
        return 0.0f;
    auto extension = [](const QString& name) {
        const int dot = name.lastIndexOf('.');
        return dot < 0 ? name : name.mid(dot + 1);
    };
    // The extension is the text after the last dot, or the whole name without one; it is compared
    // case-sensitively with the first exposure's.
    if (extension(candidate->m_strFileName) != extension(m_vExposures[0]->m_strFileName))
        return 0.0f;

    float f = 1.0f;
    // With a capture time and more than two exposures, the score falls linearly over 1200 units
    // outside the series' time span. 300 before the earliest gives 0.75; 1200 or more gives 0;
    // inside the span it stays 1.
    if (candidate->m_iDateTime >= 0 && count > 2) {
        long long lo = -1, hi = -1;
        for (const CExposure* e : m_vExposures) {
            if (e->m_iDateTime < 0)
                continue;
            if (lo < 0 || e->m_iDateTime < lo)
                lo = e->m_iDateTime;
            if (hi < 0 || e->m_iDateTime > hi)
                hi = e->m_iDateTime;
        }
        const long long g = candidate->m_iDateTime;
        if (lo >= 0 && g < lo)
            f = 1.0f - float(lo - g) / 1200.0f;
        else if (hi >= 0 && g > hi)
            f = 1.0f - float(g - hi) / 1200.0f;
        f = std::max(f, 0.0f);
    }

    const int pw = int(m_uiPreviewWidth), ph = int(m_uiPreviewHeight);
    const size_t bytes = size_t(pw) * size_t(ph);
    auto a = tryAllocate<unsigned char>(bytes), b = tryAllocate<unsigned char>(bytes),
         c = tryAllocate<unsigned char>(bytes);
    if (!a || !b || !c)
        return 0.0f;
    CEngineGuard guard;
    // The candidate's MTB is smoothed into b, and c is the scratch bitmap for the congruence
    // calls.
    MP_convertToMTB(candidate->m_pusPreviewBuffer, a.get(), pw, ph, nullptr, nullptr, nullptr);
    MP_smoothMTB(2, pw, ph, a.get(), b.get());
    // About 20 exposures are sampled at most: 40 exposures give a step of 2, so indices 0, 2, …,
    // 38 are used.
    const int step = std::max(1, count / 20);
    float sum = 0.0f;
    for (int idx = 0; idx < count; idx += step)
        if (m_vExposures[idx]->m_pusPreviewBuffer)
            sum += MP_UI_CalcImageCongruenceConstantSrc(a.get(), b.get(), c.get(), m_vExposures[idx]->m_pusPreviewBuffer,
                                                        pw, ph);
    // The time factor enters as its square root: f 0.25 halves the mean congruence.
    return std::sqrt(f) * sum / float(count / step);
}
