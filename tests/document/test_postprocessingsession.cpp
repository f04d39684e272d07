// The post-processing session without a window: when an edit, a preset choice
// or the refresh button runs the chain again, on which picture, and what the
// observers hear; the run deferred while another engine operation runs; the
// dock's edits of a chain.

#include "batchroad.h"
#include "test_postprocessing_fixture.h"

#include "document/series/exposureseries.h"
#include "document/kernelrunner.h"
#include "document/postprocessing/postprocessingsession.h"
#include "tests/support/seriesfakes.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const float kMask[12] = {0.0f, 1.0f, 0.2f, 1.0f, 0.4f, 1.0f, 0.6f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f};

SOperator Sharpen(float strength = 0.5f)
{
    return MakeOp("MP_calcPixelSharpen", {Slider(strength), Spline(kMask), Blend(0, 100), Geometry()});
}

class CFakeTile : public IPostProcessingTile {
public:
    explicit CFakeTile(QSize size) : m_Size(size) {}
    QSize LabelSize() const override { return m_Size; }
    // The thumbnail comes with its result, read as the tile reads it.
    void ShowThumbnail(const CPostProcessingResult& result) override
    {
        ++shown;
        thumbnailSize = result.Size();
    }
    int shown = 0;
    QSize thumbnailSize;

private:
    QSize m_Size;
};

// The window's side: the switches it answers and the scopes it opens.
class CFakeHost : public IPostProcessingSessionHost {
public:
    bool RealTimeMode() const override { return realTime; }
    CExposureSeries* Document() const override { return document; }
    IPostProcessingTile* SelectedTile() const override { return tile; }
    void EditBegins() override { ++edits; }
    void WorkBegins() override { ++work; }
    void WorkEnds() override { --work; }
    void ProgressBegins(unsigned int categories) override
    {
        ++progressDepth;
        progress.push_back(categories);
    }
    void ProgressEnds() override { --progressDepth; }
    bool MainRunsTakeLong() const override { return longRuns; }

    bool realTime = true;
    bool longRuns = false;
    CExposureSeries* document = nullptr;
    IPostProcessingTile* tile = nullptr;
    int edits = 0;
    int work = 0;
    int progressDepth = 0;
    std::vector<unsigned int> progress;
};

// Writes down every notice in order; the main result's size is read when
// it is told, as the preview reads it.
class CFakeObserver : public IPostProcessingObserver {
public:
    CFakeObserver(const CFakeHost& host, const CPostProcessingSession& session) : m_Host(host), m_Session(session) {}
    void MainResultChanged(bool preview) override
    {
        events.push_back(preview ? "main(preview)" : "main");
        mainSize = m_Session.MainResult().Size();
        mainInProgress = m_Host.progressDepth > 0;
    }
    void ThumbnailChanged(IPostProcessingTile* tile) override
    {
        events.push_back("thumbnail");
        if (auto* t = dynamic_cast<CFakeTile*>(tile))
            thumbnailSize = t->thumbnailSize;
    }
    void ChainShown(CPostProcessing* chain) override
    {
        events.push_back("shown");
        shown = chain;
    }
    void ChainApplied(IPostProcessingTile*) override { events.push_back("applied"); }
    void TileModified(IPostProcessingTile*) override { events.push_back("modified"); }
    void RerunWaiting() override { events.push_back("waiting"); }
    void ComparisonChanged() override { events.push_back("compare"); }
    void GeometryChanged() override { events.push_back("geometry"); }
    void ChoiceEnded(bool thumbnail) override { events.push_back(thumbnail ? "ended(thumbnail)" : "ended"); }
    void ChainGone(CPostProcessing* chain) override
    {
        events.push_back("gone");
        gone = chain;
    }

    std::vector<std::string> events;
    QSize mainSize, thumbnailSize;
    bool mainInProgress = false;
    CPostProcessing* shown = nullptr;
    CPostProcessing* gone = nullptr;

private:
    const CFakeHost& m_Host;
    const CPostProcessingSession& m_Session;
};

using Events = std::vector<std::string>;

class PostProcessingSessionTest : public PostProcessingTest {
protected:
    void SetUp() override
    {
        PostProcessingTest::SetUp();
        series.m_uiWidth = 40;
        series.m_uiHeight = 20;
        series.m_uiPreviewWidth = 20;
        series.m_uiPreviewHeight = 10;
        ASSERT_TRUE(series.CreateBuffer());
        host.document = &series;
        session.SetHost(&host);
        session.AddObserver(&observer);
        chain.m_vecOperators = {Sharpen()};
    }
    // Makes `chain` the current one (a chosen preset, computed) and clears
    // what that wrote down.
    void MakeCurrent()
    {
        session.ComputeChain(&chain, nullptr, false);
        ASSERT_EQ(session.Current(), &chain);
        observer.events.clear();
        recorder.runs.clear();
        host.progress.clear();
    }

    CFakeSeriesHost seriesHost;
    CFakeDocumentSettings settings;
    CExposureSeries series;
    CFakeHost host;
    CPostProcessingSession session;
    CFakeObserver observer{host, session};
    CPostProcessing chain;
    CFakeTile tile{QSize(8, 4)};
    CChainRecorder recorder;
};

} // namespace

TEST_F(PostProcessingSessionTest, AnEditInRealTimeRunsTheTileThenTheMainImageUnderTheProgressWindow)
{
    MakeCurrent();
    host.tile = &tile;
    CPostProcessingSession::MarkChanged(&chain);
    session.ChainEdited();
    EXPECT_EQ(observer.events, (Events{"thumbnail", "modified", "main", "compare", "geometry"}));
    EXPECT_EQ(host.edits, 1); // the window shows the chain's stage first
    EXPECT_EQ(tile.shown, 1);
    EXPECT_EQ(recorder.runs.size(), 2u); // the thumbnail's run and the main image's
    EXPECT_EQ(host.progress, std::vector<unsigned int>{1});
    EXPECT_TRUE(observer.mainInProgress);
    // The main run is at the working size (full size here), the thumbnail at the tile's.
    EXPECT_EQ(observer.mainSize, QSize(40, 20));
    EXPECT_EQ(observer.thumbnailSize, QSize(8, 4));
    EXPECT_FALSE(chain.m_bChanged);
    EXPECT_EQ(host.work, 0);
    EXPECT_EQ(host.progressDepth, 0);
}

TEST_F(PostProcessingSessionTest, AnEditDecidesByTheModeAndTheChainsFlags)
{
    struct SCase {
        const char* name;
        bool realTime, changed, byAssistant, withTile;
        Events events;
        size_t runs;
    };
    const SCase cases[] = {
        // Outside real-time mode nothing runs: the change waits for the refresh button.
        {"waiting", false, true, false, true, {"waiting", "modified"}, 0},
        {"waiting, by the assistant", false, true, true, true, {"waiting"}, 0},
        {"waiting, no tile", false, true, false, false, {"waiting"}, 0},
        // Nothing changed: no run, the comparison and the masks are told all the same.
        {"unchanged", true, false, false, true, {"compare", "geometry"}, 0},
        {"by the assistant", true, true, true, true, {"thumbnail", "main", "compare", "geometry"}, 2},
        {"no tile", true, true, false, false, {"main", "compare", "geometry"}, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeCurrent();
        host.realTime = c.realTime;
        host.tile = c.withTile ? &tile : nullptr;
        chain.m_bChanged = c.changed;
        chain.m_bChangedByAssistant = c.byAssistant;
        session.ChainEdited();
        EXPECT_EQ(observer.events, c.events);
        EXPECT_EQ(recorder.runs.size(), c.runs);
        if (c.realTime)
            EXPECT_FALSE(chain.m_bChangedByAssistant);
    }
}

TEST_F(PostProcessingSessionTest, WithoutACurrentChainOrDocumentAnEditRunsNothing)
{
    CPostProcessingSession::MarkChanged(&chain);
    session.ChainEdited();
    MakeCurrent();
    host.document = nullptr;
    CPostProcessingSession::MarkChanged(&chain);
    session.ChainEdited();
    EXPECT_TRUE(observer.events.empty());
    EXPECT_TRUE(recorder.runs.empty());
}

TEST_F(PostProcessingSessionTest, TheSliderSweepRunsOnlyTheMainImage)
{
    MakeCurrent();
    host.tile = &tile;
    MP_UI_SetAnimMode(1);
    CPostProcessingSession::MarkChanged(&chain, true);
    session.ChainEdited();
    MP_UI_SetAnimMode(0);
    EXPECT_EQ(observer.events, (Events{"main", "compare", "geometry"}));
}

TEST_F(PostProcessingSessionTest, RefreshRunsTheChainOutsideRealTimeModeAndForcesAnUnchangedOne)
{
    MakeCurrent();
    host.realTime = false;
    session.Refresh();
    EXPECT_EQ(observer.events, (Events{"main", "compare", "geometry"}));
    EXPECT_FALSE(chain.m_bForceApply);
    // The real-time switch is the host's again afterwards.
    observer.events.clear();
    CPostProcessingSession::MarkChanged(&chain);
    session.ChainEdited();
    EXPECT_EQ(observer.events, (Events{"waiting"}));
}

TEST_F(PostProcessingSessionTest, ChoosingAPresetAppliesItAndOutsideRealTimeModeAlwaysComputesIt)
{
    for (const bool realTime : {true, false}) {
        SCOPED_TRACE(realTime);
        MakeCurrent();
        host.realTime = realTime;
        // The current chain chosen again: computed only when not in real time.
        session.ChooseChain(&chain, &tile);
        if (realTime)
            EXPECT_EQ(observer.events, (Events{"shown", "applied", "compare", "ended"}));
        else
            EXPECT_EQ(observer.events, (Events{"thumbnail", "shown", "main", "applied", "compare", "ended"}));
        EXPECT_EQ(host.progress, std::vector<unsigned int>{1});
        EXPECT_FALSE(chain.m_bForceApply);
    }
    // Another chain is computed in any mode and becomes the current one.
    observer.events.clear();
    host.realTime = true;
    CPostProcessing other;
    other.m_vecOperators = {Sharpen(0.25f)};
    session.ChooseChain(&other, &tile);
    EXPECT_EQ(observer.events, (Events{"shown", "main", "applied", "compare", "ended"}));
    EXPECT_EQ(session.Current(), &other);
    EXPECT_EQ(observer.shown, &other);
    session.ChooseChain(nullptr, &tile);
    EXPECT_EQ(session.Current(), &other);
}

TEST_F(PostProcessingSessionTest, AThumbnailComesFromThePreviewPictureAndAppliesNothing)
{
    MakeCurrent();
    CPostProcessing other;
    other.m_vecOperators = {Sharpen(0.25f)};
    session.ComputeChain(&other, &tile, true);
    EXPECT_EQ(observer.events, (Events{"thumbnail", "compare", "ended(thumbnail)"}));
    ASSERT_EQ(recorder.runs.size(), 1u);
    EXPECT_EQ(observer.thumbnailSize, QSize(8, 4));
    EXPECT_EQ(session.Current(), &chain);
    // A thumbnail of a chain to apply (its tile's reload) applies it from the
    // preview picture.
    observer.events.clear();
    other.m_bForceApply = true;
    session.ComputeChain(&other, &tile, true);
    EXPECT_EQ(observer.events, (Events{"thumbnail", "shown", "main(preview)", "applied", "compare", "ended(thumbnail)"}));
    EXPECT_EQ(session.Current(), &other);
    EXPECT_FALSE(other.m_bForceApply);
}

TEST_F(PostProcessingSessionTest, TheMainImageRunsOnTheWorkingPicture)
{
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        MakeCurrent();
        settings.values.bPreviewMode = preview;
        CPostProcessingSession::MarkChanged(&chain);
        session.ChainEdited();
        EXPECT_EQ(observer.mainSize, preview ? QSize(20, 10) : QSize(40, 20));
        // The chain is told the full size for its scale either way.
        ASSERT_FALSE(recorder.runs.empty());
        EXPECT_EQ(recorder.runs.back().width, preview ? 20u : 40u);
        // The preview mode switched: the current chain runs at the new size
        // and only the comparison hears of it (the window shows it itself).
        settings.values.bPreviewMode = !preview;
        observer.events.clear();
        session.RerunAtWorkingSize();
        EXPECT_EQ(observer.events, (Events{"compare"}));
        EXPECT_EQ(session.MainResult().Size(), preview ? QSize(40, 20) : QSize(20, 10));
        // For a file only: computed, and nobody told.
        settings.values.bPreviewMode = preview;
        observer.events.clear();
        recorder.runs.clear();
        session.RerunAtWorkingSize(true);
        EXPECT_TRUE(observer.events.empty());
        EXPECT_EQ(recorder.runs.size(), 1u);
        EXPECT_EQ(session.MainResult().Size(), preview ? QSize(20, 10) : QSize(40, 20));
    }
}

TEST_F(PostProcessingSessionTest, ARunInsideAnotherEngineOperationRunsOnceItHasEndedUnlessItWentStale)
{
    CPostProcessing other;
    other.m_vecOperators = {Sharpen(0.25f)};
    CPostProcessingResult picture;
    std::unique_ptr<QObject> window;
    int retries = 0;
    const auto edit = [&] {
        CPostProcessingSession::MarkChanged(&chain);
        session.ChainEdited();
    };
    const auto thumbnail = [&] {
        EXPECT_EQ(session.ComputeThumbnail(&other, &tile), CPostProcessingSession::ERun::Deferred);
    };
    // The batch window's preview: the window asks again itself.
    const auto ownPicture = [&] {
        EXPECT_EQ(session.RunPicture(&other, &series, series.GetWorkingBuffer(), QSize(40, 20), false, 40, 20, picture,
                                     window.get(), [&] { ++retries; }),
                  CPostProcessingSession::ERun::Deferred);
    };
    const auto nothing = [] {};
    struct SCase {
        const char* name;
        std::function<void()> ask;       // inside the other operation
        std::function<void()> meanwhile; // after it, before its queued calls
        Events events;
        size_t runs;
        int retries;
    };
    const SCase cases[] = {
        {"an edit", edit, nothing, {"compare", "geometry", "main"}, 1, 0},
        // Two edits inside it: the chain as the second left it runs once.
        {"two edits", [&] { edit(); edit(); }, nothing, {"compare", "geometry", "compare", "geometry", "main"}, 1, 0},
        {"an edit, the chain forgotten", edit, [&] { session.Forget(); }, {"compare", "geometry"}, 0, 0},
        {"an edit, the chain gone", edit, [&] { session.ChainGoes(&chain); }, {"compare", "geometry", "gone"}, 0, 0},
        {"an edit, the document closed", edit, [&] { host.document = nullptr; }, {"compare", "geometry"}, 0, 0},
        {"a thumbnail", thumbnail, nothing, {"thumbnail"}, 1, 0},
        {"a thumbnail, its chain gone", thumbnail, [&] { session.ChainGoes(&other); }, {"gone"}, 0, 0},
        {"a thumbnail, the document closed", thumbnail, [&] { host.document = nullptr; }, {}, 0, 0},
        {"a window's picture", ownPicture, nothing, {}, 0, 1},
        {"a window's picture, the window closed", ownPicture, [&] { window.reset(); }, {}, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.document = &series;
        MakeCurrent();
        tile.shown = 0;
        retries = 0;
        window = std::make_unique<QObject>();
        {
            CEngineGuard operation;
            c.ask();
            EXPECT_TRUE(recorder.runs.empty());
        }
        c.meanwhile();
        QCoreApplication::processEvents();
        EXPECT_EQ(observer.events, c.events);
        EXPECT_EQ(recorder.runs.size(), c.runs);
        EXPECT_EQ(tile.shown, int(std::count(c.events.begin(), c.events.end(), "thumbnail")));
        EXPECT_EQ(retries, c.retries);
    }
}

// A slider moved while a long run (full size) went on: its values wait and
// arrive together once the run has ended. Only the newest is computed, once,
// under one progress window, gone when it has run.
TEST_F(PostProcessingSessionTest, EditsThatWaitedForALongRunAreComputedOnceWithTheNewestValue)
{
    MakeCurrent();
    host.tile = &tile;
    host.longRuns = true;
    const auto edit = [&](float value) {
        ASSERT_TRUE(session.SetParameterValues(&chain, 0, 0, &value, 1));
        CPostProcessingSession::MarkChanged(&chain);
        session.ChainEdited();
    };
    for (const float value : {0.2f, 0.4f, 0.6f})
        edit(value);
    EXPECT_TRUE(recorder.runs.empty()) << "a stale value was computed";
    EXPECT_EQ(observer.events, (Events{"modified", "modified", "modified"}));
    EXPECT_EQ(host.edits, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(observer.events, (Events{"modified", "modified", "modified", "thumbnail", "main", "compare", "geometry"}));
    ASSERT_EQ(recorder.runs.size(), 2u); // the tile's thumbnail and the main image, once
    EXPECT_EQ(observer.mainSize, QSize(40, 20));
    EXPECT_TRUE(observer.mainInProgress);
    EXPECT_EQ(host.progress, std::vector<unsigned int>{1});
    EXPECT_EQ(host.progressDepth, 0);
    EXPECT_EQ(host.work, 0);
    EXPECT_FALSE(chain.m_bChanged);
    // The run computed the newest value: the same kernel call as an edit to
    // 0.6 run at once.
    const CChainRecorder::SRun joined = recorder.runs.back();
    host.longRuns = false;
    recorder.runs.clear();
    edit(0.6f);
    ASSERT_EQ(recorder.runs.size(), 2u);
    EXPECT_EQ(std::memcmp(&joined.params, &recorder.runs.back().params, sizeof(MP_Params)), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.runs.size(), 2u);

    // The refresh button computes at once.
    host.longRuns = true;
    recorder.runs.clear();
    session.Refresh();
    EXPECT_EQ(recorder.runs.size(), 2u);

    // A waiting run is dropped when its chain is no longer the one shown.
    CPostProcessing other;
    other.m_vecOperators = {Sharpen(0.25f)};
    const std::pair<const char*, std::function<void()>> meanwhile[] = {
        {"forgotten", [&] { session.Forget(); }},
        {"gone", [&] { session.ChainGoes(&chain); }},
        {"the document closed", [&] { host.document = nullptr; }},
        {"another chosen", [&] { session.ChooseChain(&other, nullptr); }},
    };
    for (const auto& [name, what] : meanwhile) {
        SCOPED_TRACE(name);
        host.document = &series;
        MakeCurrent();
        edit(0.3f);
        what();
        recorder.runs.clear();
        observer.events.clear();
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.runs.empty());
        EXPECT_TRUE(observer.events.empty());
    }
}

TEST_F(PostProcessingSessionTest, AChainThatGoesIsForgottenBeforeItIsFreed)
{
    MakeCurrent();
    CPostProcessing other;
    session.ChainGoes(&other); // not the current one: it stays
    EXPECT_EQ(session.Current(), &chain);
    EXPECT_EQ(observer.gone, &other);
    session.ChainGoes(&chain);
    EXPECT_EQ(session.Current(), nullptr);
    EXPECT_EQ(observer.gone, &chain);
    // An edit afterwards (a slider of the dock) runs nothing.
    observer.events.clear();
    session.ChainEdited();
    session.Refresh();
    EXPECT_TRUE(recorder.runs.empty());
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(PostProcessingSessionTest, TheMainResultStaysWhileThumbnailsOtherChainsAndTheBatchRun)
{
    MP_fillLookupTables();
    MakeCurrent();
    const unsigned short* where = session.MainResult().Buffer();
    ASSERT_NE(where, nullptr);
    ASSERT_EQ(session.MainResult().Size(), QSize(40, 20));
    const std::vector<unsigned short> before(where, where + 40 * 20 * 3);

    CPostProcessing other;
    other.m_vecOperators = {Sharpen(0.9f)};
    // a tile's thumbnail
    EXPECT_EQ(session.ComputeThumbnail(&other, &tile), CPostProcessingSession::ERun::Done);
    // a second chain on the document's picture at the working size
    CPostProcessingResult picture;
    EXPECT_EQ(session.RunPicture(&other, &series, series.GetWorkingBuffer(), QSize(40, 20), false, 40, 20, picture,
                                 nullptr, {}),
              CPostProcessingSession::ERun::Done);
    EXPECT_EQ(picture.Size(), QSize(40, 20));
    // a batch series of the same size
    QTemporaryDir dir;
    QImage photo(40, 20, QImage::Format_RGB32);
    photo.fill(qRgb(200, 90, 30));
    ASSERT_TRUE(photo.save(dir.filePath(QStringLiteral("other.png"))));
    batchroad::MessageReporter reporter;
    EXPECT_FALSE(batchroad::RunOneFile(dir.filePath(QStringLiteral("other.png")), std::make_shared<CPostProcessing>(other),
                                       QStringLiteral(".tif"), dir.filePath(QStringLiteral("out")), reporter)
                     .isEmpty());

    ASSERT_EQ(session.MainResult().Size(), QSize(40, 20));
    EXPECT_EQ(session.MainResult().Buffer(), where);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), session.MainResult().Buffer()))
        << "another road's run overwrote the main image's result";
}

TEST_F(PostProcessingSessionTest, AnObserverThatLeavesIsToldNoMore)
{
    CFakeObserver second(host, session);
    session.AddObserver(&second);
    session.AddObserver(&second); // once only
    MakeCurrent();
    CPostProcessingSession::MarkChanged(&chain);
    session.ChainEdited();
    EXPECT_EQ(second.events, (Events{"shown", "main", "applied", "compare", "ended", "main", "compare", "geometry"}));
    session.RemoveObserver(&second);
    second.events.clear();
    session.Refresh();
    EXPECT_TRUE(second.events.empty());
    EXPECT_FALSE(observer.events.empty());
}

TEST_F(PostProcessingSessionTest, TheDocksEditsChangeOnlyWhatIsThere)
{
    CPostProcessing c;
    EXPECT_EQ(CPostProcessingSession::OperatorCount(&c), 0);
    EXPECT_EQ(CPostProcessingSession::OperatorCount(nullptr), 0);
    EXPECT_TRUE(session.AppendOperator(&c, Sharpen(0.1f)));
    EXPECT_TRUE(session.AppendOperator(&c, Sharpen(0.2f)));
    EXPECT_TRUE(session.AppendOperator(&c, Sharpen(0.3f)));
    EXPECT_FALSE(session.AppendOperator(nullptr, Sharpen()));
    ASSERT_EQ(CPostProcessingSession::OperatorCount(&c), 3);

    const float values[3] = {0.7f, 0.8f, 0.9f};
    EXPECT_TRUE(session.SetParameterValues(&c, 1, 0, values, 1));
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 1)->parameters[0].pfValues[0], 0.7f);
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 1)->parameters[0].pfValues[1], 0.0f);
    EXPECT_FALSE(session.SetParameterValues(&c, 1, 4, values, 1)); // four parameters
    EXPECT_FALSE(session.SetParameterValues(&c, 3, 0, values, 1));
    EXPECT_FALSE(session.SetParameterValues(&c, -1, 0, values, 1));
    EXPECT_FALSE(session.SetOperatorActive(&c, 3, false));
    EXPECT_TRUE(session.SetOperatorActive(&c, 2, false));
    EXPECT_FALSE(CPostProcessingSession::Operator(&c, 2)->bActive);
    EXPECT_TRUE(session.SetOperatorName(&c, 0, QStringLiteral("Schärfen")));
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 0)->name, QStringLiteral("Schärfen"));
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 3), nullptr);

    // A reorder takes the rows it knows, in the new order.
    EXPECT_TRUE(session.ReorderOperators(&c, {2, 0, 7, 1}));
    ASSERT_EQ(CPostProcessingSession::OperatorCount(&c), 3);
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 0)->parameters[0].pfValues[0], 0.3f);
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 1)->name, QStringLiteral("Schärfen"));
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 2)->parameters[0].pfValues[0], 0.7f);

    EXPECT_TRUE(session.ReplaceOperator(&c, 0, Sharpen(0.05f)));
    EXPECT_FALSE(session.ReplaceOperator(&c, 3, Sharpen()));
    EXPECT_EQ(CPostProcessingSession::Operator(&c, 0)->parameters[0].pfValues[0], 0.05f);
    EXPECT_TRUE(session.RemoveOperator(&c, 1));
    EXPECT_FALSE(session.RemoveOperator(&c, 2));
    EXPECT_EQ(CPostProcessingSession::OperatorCount(&c), 2);

    // None of it marks the chain; MarkChanged does.
    EXPECT_FALSE(c.m_bChanged);
    CPostProcessingSession::MarkChanged(&c);
    EXPECT_TRUE(c.m_bChanged);
    EXPECT_FALSE(c.m_bChangedByAssistant);
    CPostProcessingSession::MarkChanged(&c, true);
    EXPECT_TRUE(c.m_bChangedByAssistant);
}
