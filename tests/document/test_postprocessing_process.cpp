// The chain's run: passes, parameter sets, progress, flags and failures.

#include "test_postprocessing_fixture.h"

#include "document/postprocessing/postprocessingsession.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>

namespace {

// A flat masking curve of six (x, y) knots, with every y at 1.0.
const float kMask[12] = {0.0f, 1.0f, 0.2f, 1.0f, 0.4f, 1.0f, 0.6f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f};

// A slider for the strength, the mask curve, normal blend at opacity 100 and a geometry without
// records. Strength 0.0 is used below as the neutral form.
SOperator Sharpen(float strength = 0.5f)
{
    return MakeOp("MP_calcPixelSharpen", {Slider(strength), Spline(kMask), Blend(0, 100), Geometry()});
}

// Five sliders, the mask, blend, and a geometry with two records. bCalcGradation adds a gradation
// pass after the tone mapping.
SOperator Fattal()
{
    SOperator op = MakeOp("MP_calcPixelTMfattal", {Slider(0.5f), Slider(0.65f), Slider(0.25f), Slider(0.3f),
                                                   Slider(0.7f), Spline(kMask), Blend(0, 100), Geometry(2)});
    op.bCalcGradation = true;
    return op;
}

// Keeps fraction and message entries in the order they arrived, so the whole progress course can
// be compared as one vector.
std::vector<float> Fractions(const CProgressRecorder& progress)
{
    std::vector<float> fractions;
    for (const auto& e : progress.Entries())
        if (e.kind == CProgressRecorder::eFraction || e.kind == CProgressRecorder::eMessage)
            fractions.push_back(e.fraction);
    return fractions;
}

} // namespace

// The only operator is switched off, so no kernel runs. A main run must still clear m_bChanged,
// end its progress at 1.0 in category 5, and leave the calculating mode at 0.
TEST_F(PostProcessingTest, EmptyChainRunsOnlyTheFilmPassAndEndsAtOne)
{
    Fill(32, 16);
    CChainRecorder recorder;
    CProgressRecorder progress;
    CPostProcessing chain;
    chain.m_bChanged = true;
    chain.m_vecOperators.append(Sharpen());
    chain.m_vecOperators[0].bActive = false;
    EXPECT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    EXPECT_TRUE(recorder.runs.empty());
    EXPECT_FALSE(chain.m_bChanged);
    ASSERT_FALSE(progress.Entries().empty());
    EXPECT_EQ(progress.Entries().back().fraction, 1.0f);
    EXPECT_EQ(progress.Entries().back().category, 5u);
    EXPECT_EQ(MP_UI_GetIsCalculatingMode(), 0);
}

TEST_F(PostProcessingTest, ProgressOfTwoOperatorsAndAPreSmoothedFirst)
{
    Fill(32, 16);
    CChainRecorder recorder;
    CProgressRecorder progress;
    CPostProcessing chain;
    // Two operators split the progress evenly: the first runs from 0 to 0.5 and the second from
    // 0.5 to 1.
    chain.m_vecOperators = {Sharpen(0.4f), Sharpen(0.6f)};
    chain.m_vecOperators[0].name = "eins";
    chain.m_vecOperators[1].name = "zwei";
    ASSERT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    ASSERT_EQ(recorder.runs.size(), 2u);
    EXPECT_EQ(recorder.runs[0].start, 0.0f);
    EXPECT_EQ(recorder.runs[0].range, 0.5f);
    EXPECT_EQ(recorder.runs[1].start, 0.5f);
    EXPECT_EQ(recorder.runs[0].category, 5);
    EXPECT_TRUE(progress.HasMessage("eins", 5, 0));
    EXPECT_TRUE(progress.HasMessage("zwei", 5, 0));
    const std::vector<float> f = Fractions(progress);
    // The expected course, in order: 0, 0.5 twice where the operators meet, and 1.0 twice at the
    // end.
    EXPECT_EQ(f, (std::vector<float>{0.0f, 0.5f, 0.5f, 1.0f, 1.0f}));
    // parameter set j = parameter j
    EXPECT_EQ(recorder.runs[0].params.p[0][0], 0.4f);
    EXPECT_EQ(recorder.runs[0].params.p[2][1], 100.0f);
    EXPECT_EQ(recorder.runs[1].params.p[0][0], 0.6f);

    recorder.runs.clear();
    progress.Clear();
    // Pre-smoothing adds a local-contrast pass before the first operator, and the two share that
    // operator's half. Each gets 0.25, so the sharpen pass starts at 0.25.
    chain.m_vecOperators[0].iprecalcSmooth = 95;
    ASSERT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    ASSERT_EQ(recorder.runs.size(), 3u);
    EXPECT_EQ(recorder.runs[0].name, "MP_calcPixelLocalContrast");
    EXPECT_EQ(recorder.runs[0].start, 0.0f);
    EXPECT_EQ(recorder.runs[0].range, 0.25f);
    EXPECT_EQ(recorder.runs[1].start, 0.25f);
    EXPECT_EQ(recorder.runs[1].range, 0.25f);
    EXPECT_TRUE(progress.HasMessage("eins", 5, 0));
    EXPECT_EQ(Fractions(progress).front(), 0.25f);
}

TEST_F(PostProcessingTest, PreSmoothingTakesTheOperatorsMasksAndOpacity)
{
    Fill(32, 16, true);
    CChainRecorder recorder;
    CPostProcessing chain;
    // the comic style's parameters: four sliders, colour, blend, masks
    SOperator comic = MakeOp("MP_calcPixelComicPaint",
                             {Slider(0.5f), Slider(0.2f), Slider(0.15f), Slider(0.48f), Slider(0.0f), Blend(0, 40),
                              Geometry(1)});
    // Parameter 4 becomes a colour parameter, so the comic operator carries four sliders, a
    // colour, a blend and a geometry.
    comic.parameters[4].eType = ePTColor;
    comic.iprecalcSmooth = 95;
    chain.m_vecOperators = {comic};
    const int g = MP_UI_getKernelGeometryIndex("MP_calcPixelComicPaint");
    // The geometry index 6 is the position of Geometry(1) in the parameter list. The smoothing
    // pass copies that parameter into set 4.
    ASSERT_EQ(g, 6);
    ASSERT_EQ(chain.Process(previewResult, 32, 16, true), 0);
    ASSERT_GE(recorder.runs.size(), 1u);
    const auto& smooth = recorder.runs[0];
    EXPECT_EQ(smooth.name, "MP_calcPixelLocalContrast");
    EXPECT_EQ(smooth.params.p[0][0], 0.4f);
    EXPECT_EQ(smooth.params.p[1][0], 0.0f);
    const float knots[12] = {0.0f, 1.0f, 0.2f, 1.0f, 0.4f, 1.0f, 0.6f, 1.0f, 0.8f, 0.8f, 1.0f, 1.0f};
    EXPECT_EQ(std::memcmp(smooth.params.p[2], knots, sizeof(knots)), 0);
    // The smoothing pass takes over the operator's blend mode 0 and opacity 40 in set 3.
    EXPECT_EQ(smooth.params.p[3][0], 0.0f);
    EXPECT_EQ(smooth.params.p[3][1], 40.0f);
    EXPECT_EQ(std::memcmp(smooth.params.p[4], comic.parameters[6].pfValues, sizeof(smooth.params.p[4])), 0);
    // a thumbnail run: no progress at all
    EXPECT_EQ(smooth.category, -1);
    EXPECT_EQ(smooth.start, 0.0f);
    EXPECT_EQ(smooth.range, 0.0f);
}

// With no 3D iterations, tone mapping is followed only by the gradation pass.
TEST_F(PostProcessingTest, ToneMappingSubPasses)
{
    Fill(32, 16);
    CChainRecorder recorder;
    CPostProcessing chain;
    chain.m_vecOperators = {Fattal()};
    MP_UI_SetTM3dIterations(0);
    ASSERT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"MP_calcPixelTMfattal", "MP_calcPixelGradationLagrange"}));

    recorder.runs.clear();
    // Two iterations alternate sharpen and denoise sub-passes, three sharpen and two denoise,
    // between the tone mapping and the gradation.
    MP_UI_SetTM3dIterations(2);
    ASSERT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    EXPECT_EQ(recorder.Names(),
              (std::vector<std::string>{"MP_calcPixelTMfattal", "MP_calcPixelSubSharpen",
                                        "MP_calcPixelSubDeNoiseAverage", "MP_calcPixelSubSharpen",
                                        "MP_calcPixelSubDeNoiseAverage", "MP_calcPixelSubSharpen",
                                        "MP_calcPixelGradationLagrange"}));
    // The progress is counted in 25 steps. Tone mapping covers 20 of them, and the sub-passes move
    // on one step at a time.
    const float step = 1.0f / 25.0f;
    const auto& r = recorder.runs;
    EXPECT_EQ(r[0].range, 20.0f * step);
    EXPECT_EQ(r[1].start, 20.0f * step);
    EXPECT_EQ(r[2].start, 21.0f * step);
    EXPECT_EQ(r[3].start, 22.0f * step);
    EXPECT_EQ(r[5].start, 25.0f * step);
    EXPECT_EQ(r[5].range, step);
    // F = 2 x (0 / -18 + 1.7) = 3.4. The first sharpen gets 1 / 3.4 ≈ 0.294, and the later ones
    // get 2 / 3.4.
    const float F = 2.0f * ((2.0f - 2.0f) / -18.0f + 1.7f);
    EXPECT_EQ(r[1].params.p[1][0], 1.0f / F);
    EXPECT_EQ(r[3].params.p[1][0], 2.0f / F);
    EXPECT_EQ(r[5].params.p[1][0], 2.0f / F);
    EXPECT_FLOAT_EQ(r[1].params.p[1][0], 1.0f / 3.4f);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(r[i].params.p[0][0], 0.7f) << i; // the larger detail slider
        EXPECT_EQ(std::memcmp(r[i].params.p[2], chain.m_vecOperators[0].parameters[7].pfValues,
                              sizeof(r[i].params.p[2])),
                  0)
            << i;
    }
    // The tone-mapping pass does not download its result, and the sub-passes neither upload nor
    // download. The image stays on the device between them.
    EXPECT_FALSE(r[0].after);
    EXPECT_FALSE(r[1].before || r[1].after);
    // gradation after the operator: fixed curve, normal blend, the masks
    const float knots[12] = {0.0f, 0.0f, 0.2f, 0.15f, 0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f};
    EXPECT_EQ(std::memcmp(r[6].params.p[0], knots, sizeof(knots)), 0);
    EXPECT_EQ(r[6].params.p[1][1], 100.0f);
    // The gradation's set 2 is expected to start with 1.0, and set 1 carries opacity 100.
    EXPECT_EQ(r[6].params.p[2][0], 1.0f);
    EXPECT_EQ(r[6].category, -1);
}

// The file operator has three parameters where the template has eight. Sets with no parameter of
// their own reach the kernels as all zeros, while the gradation keeps opacity 100.
TEST_F(PostProcessingTest, TemplateMismatchReadsMissingSetsAsZero)
{
    Fill(32, 16);
    CChainRecorder recorder;
    CPostProcessing chain;
    // a file operator with three parameters where the template has eight
    SOperator fattal = MakeOp("MP_calcPixelTMfattal", {Slider(0.5f), Slider(0.65f), Slider(0.25f)});
    fattal.bCalcGradation = true;
    chain.m_vecOperators = {fattal};
    MP_UI_SetTM3dIterations(2);
    ASSERT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    ASSERT_EQ(recorder.runs.size(), 7u);
    // Checks the first 256 floats of a set.
    auto zero = [](const float* set) { return std::all_of(set, set + 256, [](float v) { return v == 0.0f; }); };
    EXPECT_TRUE(zero(recorder.runs[0].params.p[7])); // no masks
    for (size_t i = 1; i < recorder.runs.size(); ++i)
        EXPECT_TRUE(zero(recorder.runs[i].params.p[2])) << recorder.runs[i].name;
    EXPECT_EQ(recorder.runs[6].params.p[1][1], 100.0f); // opacity 100
}

TEST_F(PostProcessingTest, BlackWhitePointReadAndStretch)
{
    Fill(32, 16);
    CChainRecorder recorder;
    CPostProcessing chain;
    SOperator automatic = MakeOp("MP_calcPixelautomaticbwpoint", {Blend(0, 100), Geometry()});
    // bReadBWPoint makes the chain measure the picture's darkest and brightest luminance and pass
    // them in lummin and lummax.
    automatic.bReadBWPoint = true;
    SOperator tuner = MakeOp("MP_calcPixelLightTuner", {Slider(0.5f), Slider(0.5f), Slider(0.4f), Blend(0, 100),
                                                       Geometry()});
    tuner.parameters[2].eType = ePTPosition;
    // bCalcBW adds a black/white point pass after the light tuner's kernel. It is the last run and
    // has category -1.
    tuner.bCalcBW = true;
    chain.m_vecOperators = {automatic, tuner};
    ASSERT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    float lo = 0, hi = 0;
    // The recorder runs no kernel, so the image keeps the values written by Fill and the measured
    // limits must match this direct measurement.
    MP_UI_GetMinMaxLuminance(image.data(), &lo, &hi, 32, 16);
    ASSERT_GE(recorder.runs.size(), 3u);
    EXPECT_EQ(recorder.runs[0].params.lummin, lo);
    EXPECT_EQ(recorder.runs[0].params.lummax, hi);
    EXPECT_EQ(recorder.runs.back().name, "MP_calcPixelbwpoint");
    EXPECT_EQ(recorder.runs.back().params.lummin, lo); // recorder does not change the image
    EXPECT_EQ(recorder.runs.back().params.p[0][0], 0.0f);
    EXPECT_EQ(recorder.runs.back().category, -1);
    // the header every run carries
    EXPECT_EQ(recorder.runs[0].params.previewscalingfactor, 1.0f);
    EXPECT_EQ(recorder.runs[0].params.depthmapwidth, 1);
    EXPECT_EQ(recorder.runs[0].params.depthmapheight, 1);
    EXPECT_NE(recorder.runs[0].params.depthmap, nullptr);
}

TEST_F(PostProcessingTest, SmallImagesRunWithoutPanoramaWrap)
{
    Fill(499, 800);
    // Panorama mode is on for the whole test.
    MP_UI_SetPanoramaMode(1);
    // The probe derives from the recorder, so its constructor installs it as the executor. It
    // notes the panorama mode each kernel sees.
    struct CPanoramaProbe : CChainRecorder {
        int ExecuteKernel(const char* name, unsigned width, unsigned height, float* src, float* dst, unsigned a,
                          unsigned b, MP_Params* params, int category, float s, float r, bool u, bool d) override
        {
            seen.push_back(MP_UI_GetPanoramaMode());
            return CChainRecorder::ExecuteKernel(name, width, height, src, dst, a, b, params, category, s, r, u, d);
        }
        std::vector<int> seen;
    } probe;
    CPostProcessing chain;
    chain.m_vecOperators = {Sharpen()};
    ASSERT_EQ(chain.Process(mainResult, 499, 800, false), 0);
    // With this 499 x 800 image, the one kernel sees panorama mode 0, and the mode is back at 1
    // after the run.
    EXPECT_EQ(probe.seen, std::vector<int>{0});
    EXPECT_EQ(MP_UI_GetPanoramaMode(), 1);
}

TEST_F(PostProcessingTest, ThumbnailRunLeavesChangeFlagAndCalculatingMode)
{
    Fill(40, 30, true);
    CChainRecorder recorder;
    CProgressRecorder progress;
    CPostProcessing chain;
    chain.m_bChanged = true;
    chain.m_vecOperators = {Sharpen(), Sharpen()};
    MP_UI_SetIsCalculatingMode(0);
    // A preview of a 400 x 300 picture on a 40 x 30 buffer gives a scaling factor of 40 / 400 =
    // 0.1.
    ASSERT_EQ(chain.Process(previewResult, 400, 300, true), 0);
    // The preview run leaves the change flag set and posts no progress.
    EXPECT_TRUE(chain.m_bChanged);
    EXPECT_TRUE(progress.Entries().empty());
    ASSERT_EQ(recorder.runs.size(), 2u);
    for (const auto& run : recorder.runs) {
        EXPECT_EQ(run.category, -1);
        EXPECT_EQ(run.start, 0.0f);
        EXPECT_EQ(run.range, 0.0f);
        EXPECT_EQ(run.width, 40u);
        EXPECT_FLOAT_EQ(run.params.previewscalingfactor, 0.1f);
    }
}

TEST_F(PostProcessingTest, StopsAtTheFirstFailedPass)
{
    Fill(32, 16);
    CPostProcessing chain;
    chain.m_bChanged = true;
    chain.m_vecOperators = {Sharpen(), Sharpen(), Sharpen()};
    MP_UI_SetPanoramaMode(1);
    {
        CChainRecorder recorder;
        CProgressRecorder progress;
        // The second call, index 1, answers -1. The chain stops there, so only two runs are
        // recorded and the third sharpen never starts.
        recorder.failAt = 1;
        recorder.failResult = -1;
        EXPECT_EQ(chain.Process(mainResult, 32, 16, false), -1);
        EXPECT_EQ(recorder.runs.size(), 2u);
        EXPECT_TRUE(chain.m_bChanged);
        // After the failure the panorama mode is restored, the calculating mode is 0, and the
        // change flag is still set.
        EXPECT_EQ(MP_UI_GetPanoramaMode(), 1);
        EXPECT_EQ(MP_UI_GetIsCalculatingMode(), 0);
        // The message posted on failure says (in German) that not enough working memory is
        // available.
        EXPECT_TRUE(progress.HasMessage(
            QString::fromUtf8("Es steht nicht genug Arbeitsspeicher zur Verfügung."), 0, 2));
    }
    {
        // film passes too
        CChainRecorder recorder;
        CFakeFilmSettings film;
        film.rows = {NeutralFilmRow(), NeutralFilmRow()};
        film.index = 1;
        film.graining = 0.3f;
        // Changing column 0 of row 1 makes the film pass start with gradation. Mode 0 runs it
        // before the operators, so failing its first call stops the whole chain at once.
        film.rows[1][0] = 0.1f;
        recorder.failAt = 0;
        recorder.failResult = -2;
        MP_UI_SetFilmTypeAfterPPMode(0);
        EXPECT_EQ(chain.Process(mainResult, 32, 16, false), -2);
        EXPECT_EQ(recorder.Names(), std::vector<std::string>{"MP_calcPixelGradationLagrange"});
    }
}

// Fill is never called, so both results have no buffer. Both runs answer -2 without running a
// kernel and without touching m_bChanged.
TEST_F(PostProcessingTest, WithoutABufferNothingRuns)
{
    CChainRecorder recorder;
    CPostProcessing chain;
    chain.m_vecOperators = {Sharpen()};
    chain.m_bChanged = true;
    EXPECT_EQ(chain.Process(mainResult, 100, 100, false), -2);
    EXPECT_EQ(chain.Process(previewResult, 100, 100, true), -2);
    EXPECT_TRUE(recorder.runs.empty());
    EXPECT_TRUE(chain.m_bChanged);
}

TEST_F(PostProcessingTest, AWorkerRunUsesTheFilmValuesTakenBefore)
{
    Fill(32, 16);
    CChainRecorder recorder;
    CPostProcessing chain;
    {
        CFakeFilmSettings film;
        film.rows = {NeutralFilmRow(), NeutralFilmRow()};
        film.index = 1;
        film.intensity = 0.0f;
        film.graining = 0.2f;
        // The values are taken while the fake source exists. Its destructor then restores the
        // previous source before the worker thread runs.
        chain.SetProcessData();
    }
    // no dock now; the batch thread runs with the values taken above
    const int result = QtConcurrent::run([&] { return chain.Process(mainResult, 32, 16, false); }).result();
    EXPECT_EQ(result, 0);
    // Intensity 0 and graining 0.2 leave only the grain pass, with strength 0.2 taken from the
    // stored values.
    EXPECT_EQ(recorder.Names(), std::vector<std::string>{"MP_calcPixelAddGrain"});
    EXPECT_EQ(recorder.runs[0].params.p[0][0], 0.2f);
}

TEST_F(PostProcessingTest, AGuiRunInsideAnotherEngineOperationReportsBusy)
{
    Fill(32, 16);
    CChainRecorder recorder;
    CPostProcessing chain;
    chain.m_vecOperators = {Sharpen()};
    {
        // While a CEngineGuard exists, a run on this thread answers PP_BUSY and runs nothing. The
        // same call succeeds once the guard is gone.
        CEngineGuard operation;
        EXPECT_EQ(chain.Process(mainResult, 32, 16, false), CPostProcessing::PP_BUSY);
    }
    EXPECT_TRUE(recorder.runs.empty());
    EXPECT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    EXPECT_EQ(recorder.runs.size(), 1u);
}

TEST_F(PostProcessingTest, ARunRefusedInsideAnotherOperationLeavesTheBufferThatOperationWorksOn)
{
    // An operation of this thread works on a chain buffer (a full-size result
    // being computed or written) and lets events through; a run asked for
    // meanwhile (a queued retry, a paint) is refused. Refused, it must not
    // first fill that buffer from its own source.
    CChainRecorder recorder;
    CPostProcessing chain;
    chain.m_vecOperators = {Sharpen()};
    CPostProcessingSession session;
    for (const bool preview : {false, true}) {
        Fill(32, 16, preview);
        CPostProcessingResult& result = preview ? previewResult : mainResult;
        const unsigned short* buffer = result.Buffer();
        ASSERT_NE(buffer, nullptr);
        const std::vector<unsigned short> working(buffer, buffer + image.size());
        // The 777 filling makes any copy from this source into the result's buffer visible.
        std::vector<unsigned short> other(image.size(), 777);
        {
            CEngineGuard operation;
            // Inside the guard, RunPicture defers the run. The result must keep both its buffer
            // pointer and its contents.
            EXPECT_EQ(session.RunPicture(&chain, nullptr, other.data(), QSize(32, 16), preview, 32, 16, result, nullptr,
                                         {}),
                      CPostProcessingSession::ERun::Deferred)
                << (preview ? "preview" : "main");
        }
        ASSERT_EQ(result.Buffer(), buffer);
        EXPECT_TRUE(std::equal(working.begin(), working.end(), result.Buffer())) << (preview ? "preview" : "main");
    }
    EXPECT_TRUE(recorder.runs.empty());
}

TEST_F(PostProcessingTest, MainRunsMarkTheProjectAndReportTheirTime)
{
    struct CHost : IPostProcessingHost {
        void PostProcessingStarted() override { ++started; }
        void PostProcessingTime(int milliseconds) override { times.push_back(milliseconds); }
        int started = 0;
        std::vector<int> times;
    } host;
    // The host is static, so it is cleared again before `host` goes out of scope.
    CPostProcessing::SetHost(&host);
    Fill(32, 16);
    Fill(32, 16, true);
    CChainRecorder recorder;
    CPostProcessing chain;
    chain.m_vecOperators = {Sharpen()};
    ASSERT_EQ(chain.Process(mainResult, 32, 16, false), 0);
    ASSERT_EQ(chain.Process(previewResult, 320, 160, true), 0);
    CPostProcessing::SetHost(nullptr);
    // Only the main run reports its start, but both runs report a time.
    EXPECT_EQ(host.started, 1); // the thumbnail run leaves the window alone
    ASSERT_EQ(host.times.size(), 2u);
    EXPECT_GE(host.times[0], 0);
}

// ---- long chains ---------------------------------------------------------------------------

// Each pass tells the device whether the pass before it and the one after it
// run on the processor. The answers come from the nearest active operators
// that run a kernel, skipping switched-off and neutral ones: a mixed chain
// gives every operator's first pass the answer of the one before it and its
// last pass the answer of the one after it.
TEST_F(PostProcessingTest, PassesTellTheNeighbouringKernelsAcrossOperatorsThatRunNone)
{
    Fill(16, 16, true);
    CChainRecorder recorder;
    CPostProcessing chain;
    // A fixed-seed linear congruential generator makes the mixed chain the same on every run.
    unsigned seed = 7;
    for (int i = 0; i < 90; ++i) {
        seed = seed * 1103515245u + 12345u;
        SOperator op;
        switch ((seed >> 16) % 6) {
        case 0: op = Sharpen(0.4f); break;         // runs, on any device
        case 1: op = Sharpen(0.0f); break;         // neutral: runs nothing
        case 2:                                    // runs, on the processor only
            op = MakeOp("MP_calcPixelWeighedBW", {Slider(0.5f), Slider(0.5f), Blend(0, 100)});
            break;
        case 3:                                    // pre-smoothing before a neutral kernel
            op = Sharpen(0.0f);
            op.iprecalcSmooth = 50;
            break;
        case 4:                                    // black/white point after a neutral kernel
            op = Sharpen(0.0f);
            op.bCalcBW = true;
            break;
        default:                                   // gradation after a processor-only kernel
            op = MakeOp("MP_calcPixelWeighedBW", {Slider(0.5f), Slider(0.5f), Blend(0, 100)});
            op.bCalcGradation = true;
            break;
        }
        // About a third of the operators are switched off.
        op.bActive = (seed >> 20) % 3 != 0;
        chain.m_vecOperators.append(op);
    }
    ASSERT_EQ(chain.Process(previewResult, 16, 16, true), 0);

    size_t run = 0;
    int answers[2][2] = {}; // [before/after][false/true]
    for (int i = 0; i < chain.m_vecOperators.size(); ++i) {
        const SOperator& op = chain.m_vecOperators[i];
        if (!op.bActive)
            continue;
        // Counts the operator's main pass plus one each for pre-smoothing, the black/white point
        // and the gradation.
        const size_t passes = 1u + (op.iprecalcSmooth > 0) + op.bCalcBW + op.bCalcGradation;
        ASSERT_LE(run + passes, recorder.runs.size());
        // The first pass's upload flag must equal IsLastKernelCPU, and the last pass's download
        // flag must equal IsNextKernelCPU.
        const bool last = chain.IsLastKernelCPU(static_cast<unsigned>(i));
        const bool next = chain.IsNextKernelCPU(static_cast<unsigned>(i));
        EXPECT_EQ(recorder.runs[run].before, last) << "operator " << i;
        EXPECT_EQ(recorder.runs[run + passes - 1].after, next) << "operator " << i;
        ++answers[0][last];
        ++answers[1][next];
        run += passes;
    }
    EXPECT_EQ(run, recorder.runs.size());
    // the chain asks both answers on both sides
    EXPECT_GT(answers[0][0], 0);
    EXPECT_GT(answers[0][1], 0);
    EXPECT_GT(answers[1][0], 0);
    EXPECT_GT(answers[1][1], 0);
}

// A chain of thousands of operators that run no kernel (switched off, neutral
// or without parameters) between two that do: a run looks each operator up a
// bounded number of times, so twice the chain takes at most twice the work.
TEST_F(PostProcessingTest, ALongChainLooksEachOperatorUpABoundedNumberOfTimes)
{
    Fill(8, 8, true);
    CChainRecorder recorder;
    auto lookups = [&](int n) {
        CPostProcessing chain;
        for (int i = 0; i < n; ++i) {
            // Only the first and the last operators have a non-zero strength. Every third operator
            // is switched off, and every third has its parameters removed.
            SOperator op = Sharpen(i == 0 || i == n - 1 ? 0.4f : 0.0f);
            if (i % 3 == 1)
                op.bActive = false;
            else if (i % 3 == 2)
                op.parameters.clear();
            chain.m_vecOperators.append(op);
        }
        recorder.runs.clear();
        // OperatorLookups is a static counter, so the work of one run is the difference before and
        // after.
        const unsigned long long before = CPostProcessing::OperatorLookups();
        EXPECT_EQ(chain.Process(previewResult, 8, 8, true), 0);
        // The operators that stay active are n - (n + 1) / 3 of the chain, for example 667 of
        // 1000, and each runs one pass.
        EXPECT_EQ(recorder.runs.size(), static_cast<size_t>(n - (n + 1) / 3)); // one pass per active operator
        return CPostProcessing::OperatorLookups() - before;
    };
    const unsigned long long shorter = lookups(1000);
    const unsigned long long longer = lookups(2000);
    EXPECT_GT(shorter, 0u);
    // Doubling the chain may at most double the lookups, with a small allowance of 4. The second
    // bound keeps the count at two lookups per operator or fewer.
    EXPECT_LE(longer, 2 * shorter + 4);
    EXPECT_LE(longer, 2u * 2000u);
}
