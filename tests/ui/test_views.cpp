// Image views: the luminance bar, the compare divider and dock, the panorama
// viewer, and renders deferred while the engine is busy.

#include "uifixture.h"
#include "notafile.h"

#include "document/kernelrunner.h"
#include "platform/userpaths.h"
#include "ui/options/options.h"
#include "ui/seams/viewhost.h"
#include "ui/toolkit/hdrcursor.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/resourceinit.h"
#include "ui/views/HDRCompareDockWidget.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/views/hdrpanoramaview.h"
#include "ui/views/luminancelabel.h"

#include <QApplication>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolBar>
#include <QTranslator>

#include <string>
#include <vector>

namespace {

// The main window as the views see it: two stages, buffers of one colour
// each, counted reads.
class FakeViewHost : public IViewHost {
public:
    // Every buffer request reports this size through give(). Changing width or height without
    // calling Fill makes the reported size disagree with the buffers' real lengths, and
    // MismatchedBuffersKeepThePicture relies on that.
    int width = 600, height = 300;
    bool hdrStage = true, gammaView = false;
    // Each buffer holds width*height*3 interleaved 16-bit channel values in one flat grey per
    // stage, so a rendered pixel shows which buffer it came from.
    std::vector<uint16_t> master, hdr, pp;
    // leftReads counts reads of whatever feeds the compare's left side: every master read, and HDR
    // reads only outside the HDR stage. resultReads counts result-buffer reads, which the panorama
    // tests use to detect a real render.
    int leftReads = 0, resultReads = 0;

    // With the default 600x300 size each buffer starts with 600*300*3 = 540000 values.
    FakeViewHost() { Fill(); }
    // Call this after changing width or height, so the buffer lengths match the reported size
    // again.
    void Fill()
    {
        master = solid(0x4000);
        hdr = solid(0xC000);
        pp = solid(0x8000);
    }
    // The count is computed in size_t before the multiply. For example, 64x32 gives 64*32*3 = 6144
    // values.
    std::vector<uint16_t> solid(uint16_t v) const
    {
        return std::vector<uint16_t>(static_cast<size_t>(width) * height * 3, v);
    }
    // Writes the current size even for an empty buffer and returns null then, so a view learns a
    // size but gets no data.
    const unsigned short* give(const std::vector<uint16_t>& b, int* w, int* h)
    {
        *w = width;
        *h = height;
        return b.empty() ? nullptr : b.data();
    }
    // In the HDR stage the result is the HDR buffer; otherwise it is the post-processing buffer.
    const unsigned short* GetActualResultBuffer(int* w, int* h) override
    {
        ++resultReads;
        return give(hdrStage ? hdr : pp, w, h);
    }
    // Counted as a left read only outside the HDR stage, where the compare dock shows HDR on its
    // left side (see RendersMasterAgainstHDRAndSwaps).
    const unsigned short* GetActualHDRBuffer(int* w, int* h) override
    {
        if (!hdrStage)
            ++leftReads;
        return give(hdr, w, h);
    }
    const unsigned short* GetActualPPBuffer(int* w, int* h) override { return give(pp, w, h); }
    const unsigned short* GetActualMasterBuffer(int* w, int* h) override
    {
        ++leftReads;
        return give(master, w, h);
    }
    bool IsHDRStage() const override { return hdrStage; }
    bool IsGammaViewChecked() const override { return gammaView; }

    // DocumentInfo returns this by value on every call, so tests may edit fields between
    // status-bar updates.
    SDocumentInfo doc;
    std::vector<int> orientations;
    int changes = 0;
    std::vector<std::string> usage;
    // Each recorder keeps one entry per call, so a test can check both which host methods ran and
    // in what order.
    std::vector<std::string> calls; // main-window slots in call order
    SDocumentInfo DocumentInfo() const override { return doc; }
    void ChangeOrientation(EOrientation o) override { orientations.push_back(o); }
    void MarkChanged() override { ++changes; }
    void CountUsage(const char* key, int) override { usage.push_back(key); }
    void PreviewModeToggled(bool) override { calls.push_back("preview"); }
    void RealTimeModeToggled(bool) override { calls.push_back("realtime"); }
    void RefreshClicked() override { calls.push_back("refresh"); }
    void WeightDrawQuit() override { calls.push_back("drawquit"); }
};

// The local point is mapped to a global one, and sendEvent delivers the event synchronously, so
// the widget has handled it by the time the helper returns.
void mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// Press has left as both the cause and the held button. Drag has no cause but left held. Hover has
// neither. Release has left as the cause and nothing held afterwards.
void press(QWidget* w, QPoint p) { mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
void drag(QWidget* w, QPoint p) { mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
void hover(QWidget* w, QPoint p) { mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
void release(QWidget* w, QPoint p) { mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

} // namespace

class ViewsTest : public UiTest {
protected:
    // The fixture owns the host; SetUp registers it with the view seams, so every view built in a
    // test reads these buffers.
    FakeViewHost host;
    void SetUp() override
    {
        UiTest::SetUp();
        // Runs before any view in the derived fixtures is constructed, since each derived SetUp
        // calls this one first.
        HDRCursor::Init();
        ViewSeams::SetHost(&host);
    }
    void TearDown() override
    {
        // The host is unregistered before the base teardown, so nothing reaches the fixture's host
        // once the test is over.
        ViewSeams::SetHost(nullptr);
        UiTest::TearDown();
    }
};

// ---- luminance bar ------------------------------------------------------------------

class LuminanceBarTest : public ViewsTest {
protected:
    // Built without a parent; its geometry comes only from the resize in SetUp.
    CLuminanceLabel bar{nullptr};
    void SetUp() override
    {
        ViewsTest::SetUp();
        // At 200x29 the gradient spans x 4 to 195, i.e. 192 pixels; the drag targets in the tests
        // below are chosen against that span.
        bar.resize(200, 29);
        // After Update the handles sit at 0 and 1. The bar in WithoutPictureTheMouseIsIgnored
        // never gets this call and ignores the mouse.
        bar.Update(2);
    }
    // Handle 0 is the lower bound and handle 1 the upper, both relative in 0..1.
    float lower() const { return bar.GetPosRel(0).Get(); }
    float upper() const { return bar.GetPosRel(1).Get(); }
    // Hover over x, then press, drag to toX and release.
    void dragHandle(int x, int toX)
    {
        // Hovering first mimics a real pointer, which is over the bar before it presses.
        hover(&bar, QPoint(x, 10));
        press(&bar, QPoint(x, 10));
        drag(&bar, QPoint(toX, 10));
        release(&bar, QPoint(toX, 10));
    }
};

TEST_F(LuminanceBarTest, ResetPutsTheHandlesAtBothEnds)
{
    const QRect g = bar.GetGradientRect();
    EXPECT_EQ(g, QRect(QPoint(4, 1), QPoint(195, 17)));
    EXPECT_FLOAT_EQ(lower(), 0.0f);
    EXPECT_FLOAT_EQ(upper(), 1.0f);
    // The left end maps to pixel 4. Value 1.0 would give 4+192 = 196 but is held at the last
    // gradient pixel, 195.
    EXPECT_EQ(bar.GetPos(0.0f), 4);
    EXPECT_EQ(bar.GetPos(1.0f), 195); // held to the right edge
    // A pixel left of the gradient clamps to 0, and a handle index beyond the two yields 0.
    // 0xFFFFFFFF means no handle is active.
    EXPECT_FLOAT_EQ(bar.GetXPosRel(-50).Get(), 0.0f);
    EXPECT_FLOAT_EQ(bar.GetPosRel(7).Get(), 0.0f);
    EXPECT_EQ(bar.GetActiveHandle(), 0xFFFFFFFFu);
}

TEST_F(LuminanceBarTest, LowerHandleStopsShortOfTheUpper)
{
    // Dragging the lower handle far past the right end stops it at 0.95, which keeps a 0.05 gap
    // under the upper's 1.0.
    dragHandle(4, 400);
    EXPECT_FLOAT_EQ(lower(), 0.95f);
    EXPECT_FLOAT_EQ(upper(), 1.0f);
}

TEST_F(LuminanceBarTest, UpperHandlePushesTheLower)
{
    // x 100 is (100-4)/192 = 0.5 relative.
    dragHandle(4, 100); // lower to about 0.5
    const float before = lower();
    ASSERT_GT(before, 0.45f);
    // Upper to x 60 is (60-4)/192 ≈ 0.2917, below the lower's 0.5, so the lower is pushed down to
    // about 0.2417 to keep the 0.05 gap.
    dragHandle(195, 60);
    EXPECT_NEAR(upper(), (60.0f - 4.0f) / 192.0f, 1e-5f);
    EXPECT_NEAR(lower(), upper() - 0.05f, 1e-5f);
    dragHandle(195, -100); // not below 0.05
    // This drag starts at the upper handle's actual pixel, so the upper is sure to be grabbed. It
    // ends with the upper at its floor of 0.05 and the lower pushed to 0.
    dragHandle(bar.GetPos(upper()), -100);
    EXPECT_FLOAT_EQ(upper(), 0.05f);
    EXPECT_FLOAT_EQ(lower(), 0.0f);
}

TEST_F(LuminanceBarTest, BothHandlesUnderThePointerMoveTheLower)
{
    dragHandle(4, 100);
    // Upper at x 110 is about 0.552, while the lower sits at 0.5, so the two handles are about ten
    // pixels apart.
    dragHandle(195, 110); // upper 0.05 above... within the hit width of the lower
    // The midpoint lies under both handles; the test expects handle 0 to win.
    const int x = (bar.GetPos(lower()) + bar.GetPos(upper())) / 2;
    hover(&bar, QPoint(x, 10));
    press(&bar, QPoint(x, 10));
    EXPECT_EQ(bar.GetActiveHandle(), 0u);
    const float up = upper();
    // Moving 40 pixels left takes about 0.21 off the lower, from 0.5 to under 0.4, and leaves the
    // upper untouched.
    drag(&bar, QPoint(x - 40, 10));
    EXPECT_LT(lower(), 0.4f);
    EXPECT_FLOAT_EQ(upper(), up);
    // Leaving ends the drag.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.GetActiveHandle(), 0xFFFFFFFFu);
}

TEST_F(LuminanceBarTest, WithoutPictureTheMouseIsIgnored)
{
    // This bar never gets Update, so it has no picture; neither hover nor press may emit SigUpdate
    // or activate a handle.
    CLuminanceLabel fresh(nullptr);
    fresh.resize(200, 29);
    SignalCounter updates(&fresh, &CLuminanceLabel::SigUpdate);
    hover(&fresh, QPoint(4, 10));
    press(&fresh, QPoint(4, 10));
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(fresh.GetActiveHandle(), 0xFFFFFFFFu);
}

// ---- compare divider --------------------------------------------------------------

class DividerTest : public ::testing::Test {
protected:
    CCompareDivider d;
    QWidget target;
    void SetUp() override
    {
        // Range and rectangle are both the full 300x200, so the divider's rails run over x 0..299
        // and y 0..199.
        _hlp::SRangedRect<int> r;
        r.SetRange(_hlp::SRange<int>(0, 300), _hlp::SRange<int>(0, 200));
        r.Set(0, 0, 300, 200);
        d.SetImageFrame(r);
        d.SetOrientation(CCompareDivider::eO_VERTICAL);
    }
    // Local and global points are equal here because the handlers are called directly, not through
    // a widget.
    void pressAt(QPoint p)
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), QPointF(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        d.OnMousePressEvent(&e);
    }
    void moveTo(QPoint p, Qt::MouseButtons b)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(p), Qt::NoButton, b, Qt::NoModifier);
        d.OnMouseMoveEvent(&e);
    }
};

TEST_F(DividerTest, NewOrientationStartsInTheMiddle)
{
    ASSERT_TRUE(d.IsAvailable());
    // Vertical sits at x 150 and spans rows 0 to 199 inclusive; horizontal sits at y 100 over
    // columns 0..299. Diagonal 2 runs from corner to corner and reports position 0.5.
    EXPECT_EQ(d.GetDividerPoints(), QLine(150, 0, 150, 199));
    d.SetOrientation(CCompareDivider::eO_HORIZONTAL);
    EXPECT_EQ(d.GetDividerPoints(), QLine(0, 100, 299, 100));
    d.SetOrientation(CCompareDivider::eO_DIAGONAL2);
    EXPECT_EQ(d.GetDividerPoints(), QLine(0, 0, 299, 199));
    EXPECT_FLOAT_EQ(d.GetPosition(), 0.5f);
}

TEST_F(DividerTest, ClickAwayJumpsAndDrags)
{
    // A press at x 50, far from the divider at 150, moves the divider to the click and starts a
    // drag at once.
    pressAt(QPoint(50, 100));
    EXPECT_TRUE(d.IsActive());
    EXPECT_EQ(d.GetDividerPoints().x1(), 50);
    moveTo(QPoint(80, 120), Qt::LeftButton);
    EXPECT_EQ(d.GetDividerPoints().x1(), 80);
    const auto rel = d.GetDividerPointsRel();
    // Relative x uses the last column as 1.0, so x 80 gives 80/299. A vertical line runs from y 0
    // to y 1.
    EXPECT_NEAR(rel.first.X(), 80.0f / 299.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rel.first.Y(), 0.0f);
    EXPECT_FLOAT_EQ(rel.second.Y(), 1.0f);
    // Leaving the label ends the drag.
    d.OnLeaveEvent(nullptr);
    EXPECT_FALSE(d.IsActive());
    // After the leave, a move with the button still held must not shift the divider.
    moveTo(QPoint(200, 120), Qt::LeftButton);
    EXPECT_EQ(d.GetDividerPoints().x1(), 80);
}

TEST_F(DividerTest, NearTheEdgeItStopsAtTheMargin)
{
    struct Case {
        CCompareDivider::EOrientation o;
        QPoint click;
        QPoint expectedStart;
    };
    // The expected starts show a 10-pixel margin from both the first and last pixel: a click at x
    // 2 gives 10, x 298 gives 299-10 = 289, and y 198 gives 189.
    const Case cases[] = {
        {CCompareDivider::eO_VERTICAL, QPoint(2, 100), QPoint(10, 0)},
        {CCompareDivider::eO_VERTICAL, QPoint(298, 100), QPoint(289, 0)},
        {CCompareDivider::eO_HORIZONTAL, QPoint(150, 198), QPoint(0, 189)},
    };
    for (const Case& c : cases) {
        // Each case begins by ending any drag left over from the previous case.
        d.OnLeaveEvent(nullptr);
        d.SetOrientation(c.o);
        pressAt(c.click);
        EXPECT_EQ(d.GetDividerPoints().p1(), c.expectedStart) << c.o;
        EXPECT_TRUE(d.IsActive()) << c.o; // within 12 pixels of the click
    }
    // Diagonals keep 20 pixels from the corner along the rail.
    d.OnLeaveEvent(nullptr);
    d.SetOrientation(CCompareDivider::eO_DIAGONAL2);
    // A click near the top-right corner with diagonal 2; the divider centre should end up right of
    // the middle.
    pressAt(QPoint(290, 5));
    const QPoint c = d.GetDividerCenterPos();
    // Measured from the frame centre, the divider sits half the rail length minus 20 away, within
    // 1.5 pixels for rounding.
    EXPECT_NEAR(std::abs(d.GetDistance(QPoint(150, 100))), d.GetDividerRailLen() / 2 - 20, 1.5f);
    EXPECT_GT(c.x(), 150);
}

TEST_F(DividerTest, HorizontalPositionCountsFromTheBottom)
{
    d.SetOrientation(CCompareDivider::eO_HORIZONTAL);
    // y 150 lies below the middle and gives a lower position than y 50, so the position grows
    // upwards.
    pressAt(QPoint(150, 150));
    const float low = d.GetPosition();
    d.OnLeaveEvent(nullptr);
    pressAt(QPoint(150, 50));
    EXPECT_GT(d.GetPosition(), low);
    EXPECT_LT(low, 0.5f);
}

TEST_F(DividerTest, SmallFrameLeavesTheDividerUnavailable)
{
    _hlp::SRangedRect<int> r;
    r.SetRange(_hlp::SRange<int>(0, 300), _hlp::SRange<int>(0, 200));
    // Full width but only rows 50..59; the test expects this to be too thin for a divider, with an
    // empty line, zero rail length and presses ignored.
    r.Set(0, 50, 300, 59);
    d.SetImageFrame(r);
    EXPECT_FALSE(d.IsAvailable());
    EXPECT_EQ(d.GetDividerPoints(), QLine());
    EXPECT_FLOAT_EQ(d.GetDividerRailLen(), 0.0f);
    pressAt(QPoint(100, 55));
    EXPECT_FALSE(d.IsActive());
}

// ---- compare dock ------------------------------------------------------------------

class CompareDockTest : public ViewsTest {
protected:
    CCompareDockWidget* dock = nullptr;
    void SetUp() override
    {
        ViewsTest::SetUp();
        // Raw pointer owned by the fixture; TearDown deletes it before the host is unregistered.
        dock = new CCompareDockWidget(QStringLiteral("Compare Window"), nullptr);
    }
    void TearDown() override
    {
        delete dock;
        ViewsTest::TearDown();
    }
    // The label's pixmap is read back as an image so single pixels can be compared.
    QImage picture() const { return dock->CompareLabel()->pixmap().toImage(); }
};

TEST_F(CompareDockTest, RendersMasterAgainstHDRAndSwaps)
{
    // While hidden, Refresh reports false and leaves the label without a pixmap.
    EXPECT_FALSE(dock->Refresh()); // hidden: nothing happens
    EXPECT_TRUE(dock->CompareLabel()->pixmap().isNull());
    dock->show();
    // Letting the show settle before Refresh, which the test expects to succeed now.
    QApplication::processEvents();
    ASSERT_TRUE(dock->Refresh());
    const QImage img = picture();
    ASSERT_FALSE(img.isNull());
    // Samples are taken on the middle row, 5 pixels in from each edge, i.e. on either side of the
    // centred divider.
    const int y = img.height() / 2;
    // In the HDR stage the left side shows the master grey and the right side the HDR grey.
    EXPECT_EQ(img.pixel(5, y), 0xFF404040u);
    EXPECT_EQ(img.pixel(img.width() - 5, y), 0xFFC0C0C0u);
    // Flip swaps the sides; the second click restores the normal order before the stage changes.
    dock->FlipButton()->click();
    const QImage flipped = picture();
    EXPECT_EQ(flipped.pixel(5, y), 0xFFC0C0C0u);
    // Post-processing stage: HDR against the post-processing result.
    dock->FlipButton()->click();
    // Outside the HDR stage the left side is HDR and the right is post-processing. The orientation
    // buttons stay enabled, but the luminance-mode button stays disabled while luminance is off.
    host.hdrStage = false;
    dock->Refresh();
    EXPECT_EQ(picture().pixel(5, y), 0xFFC0C0C0u);
    EXPECT_EQ(picture().pixel(img.width() - 5, y), 0xFF808080u);
    EXPECT_TRUE(dock->OrientationButton(0)->isEnabled());
    EXPECT_FALSE(dock->LuminanceModeButton()->isEnabled());
}

TEST_F(CompareDockTest, MismatchedBuffersKeepThePicture)
{
    dock->show();
    dock->Refresh();
    const QImage before = picture();
    // The 30 values match the new 5x2 size, but the HDR buffer is now empty. The test expects the
    // refresh to keep the earlier picture.
    host.pp = std::vector<uint16_t>(30, 0);
    host.hdrStage = false;
    host.width = 5; // the post-processing buffer now claims another size
    host.height = 2;
    host.hdr.clear(); // and the HDR buffer is missing
    dock->Refresh();
    EXPECT_EQ(picture(), before);
}

TEST_F(CompareDockTest, FlatFrameDisablesTheDivider)
{
    // A 1000x5 frame, refilled so the buffers match; the test expects it too flat for a divider.
    host.width = 1000;
    host.height = 5;
    host.Fill();
    dock->show();
    dock->Refresh();
    EXPECT_FALSE(dock->CompareLabel()->IsCompareAvailable());
    // Every orientation button and the flip button are disabled, while the luminance switch stays
    // usable.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(dock->OrientationButton(i)->isEnabled());
    EXPECT_FALSE(dock->FlipButton()->isEnabled());
    EXPECT_TRUE(dock->LuminanceButton()->isEnabled());
    // The whole frame shows side B.
    const QImage img = picture();
    // Every seventh column across the middle row is checked for the HDR grey, i.e. side B fills
    // the frame.
    for (int x = 0; x < img.width(); x += 7)
        EXPECT_EQ(img.pixel(x, img.height() / 2), 0xFFC0C0C0u) << x;
}

TEST_F(CompareDockTest, LuminanceControls)
{
    dock->show();
    // Switching luminance on enables its mode button and its bar.
    dock->LuminanceButton()->click();
    EXPECT_TRUE(dock->LuminanceModeButton()->isEnabled());
    EXPECT_TRUE(dock->LuminanceLabel()->isEnabled());
    // Each invoked press advances the mode in the cycle 1, 2, 0, starting from 0.
    for (int expected : {1, 2, 0}) {
        QMetaObject::invokeMethod(dock->LuminanceModeButton(), "pressed");
        EXPECT_EQ(dock->LuminanceMode(), expected);
    }
    // Reset turns luminance off and selects the first orientation again.
    dock->Reset();
    EXPECT_FALSE(dock->LuminanceButton()->isChecked());
    EXPECT_TRUE(dock->OrientationButton(0)->isChecked());
}

TEST_F(CompareDockTest, RenderAskedForWhileTheEngineIsBusyRunsOnceAfterwards)
{
    dock->show();
    QApplication::processEvents();
    // The count is cleared after the render triggered by showing, so only renders requested below
    // are counted.
    host.leftReads = 0;
    // While the guard is held, two Update requests read no buffer.
    CEngineGuard::Acquire();
    dock->Update();
    dock->Update();
    EXPECT_EQ(host.leftReads, 0);
    CEngineGuard::Release();
    // Several event-loop passes give the deferred render a chance to run. The two requests must
    // result in exactly one master read.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(host.leftReads, 1);
}

// ---- panorama viewer --------------------------------------------------------------

class PanoramaTest : public ViewsTest {
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        // Removed so every panorama test starts without a stored settings file.
        QFile::remove(HDRPanoramaView::SettingsPath());
    }
    // A 64x32 source keeps every render small.
    void smallSource()
    {
        host.width = 64;
        host.height = 32;
        host.Fill();
    }
};

TEST_F(PanoramaTest, ViewSizeForTheScreen)
{
    // 1440x900 gives 1152x576, i.e. 0.8 of the width with a 2:1 aspect. 1920x1080 likewise gives
    // 1536x768. At 4000x1000, 0.8 would give 3200x1600, which is taller than the screen, so the
    // factor has to shrink.
    EXPECT_EQ(HDRPanoramaView::CalcViewSize(QSize(1440, 900)), QSize(1152, 576));
    EXPECT_EQ(HDRPanoramaView::CalcViewSize(QSize(1920, 1080)), QSize(1536, 768));
    // A very wide screen: the factor shrinks until the height fits.
    const QSize wide = HDRPanoramaView::CalcViewSize(QSize(4000, 1000));
    EXPECT_LT(wide.height(), 1000);
    // Both sides must come out as multiples of 16.
    EXPECT_EQ(wide.width() % 16, 0);
    EXPECT_EQ(wide.height() % 16, 0);
}

TEST_F(PanoramaTest, WheelSetsAnEasedTarget)
{
    HDRPanoramaView view(nullptr);
    const float z = view.Zoom();
    // A new view starts at zoom 1.3.
    EXPECT_FLOAT_EQ(z, 1.3f);
    // One notch up targets 1.48 times the current zoom and one notch down 0.52 times. Both are
    // relative to z because the zoom has not yet moved towards its target.
    view.wheelZoom(120);
    EXPECT_FLOAT_EQ(view.ZoomTarget(), 1.48f * z);
    view.wheelZoom(-120);
    EXPECT_FLOAT_EQ(view.ZoomTarget(), 0.52f * z);
    // Huge deltas clamp the target to the range 1/3 to 10.
    view.wheelZoom(-100000);
    EXPECT_FLOAT_EQ(view.ZoomTarget(), 1.0f / 3.0f);
    view.wheelZoom(100000);
    EXPECT_FLOAT_EQ(view.ZoomTarget(), 10.0f);
    // Turning the wheel while the tour runs ends the tour and unchecks its button.
    view.AutoButton()->click();
    EXPECT_TRUE(view.IsAutoTour());
    view.wheelZoom(120);
    EXPECT_FALSE(view.IsAutoTour());
    EXPECT_FALSE(view.AutoButton()->isChecked());
}

TEST_F(PanoramaTest, IdleTicksDoNotRender)
{
    smallSource();
    HDRPanoramaView view(nullptr);
    view.calcView(); // after reset: forced
    EXPECT_EQ(host.resultReads, 1);
    EXPECT_FALSE(view.ViewLabel()->pixmap().isNull());
    // A zero drag and a zero wheel step, then ticks until the zoom is within 0.01 of its target
    // (at most 400), so all motion has settled.
    view.cursorDrag(0, 0);
    view.wheelZoom(0);
    for (int i = 0; i < 400 && std::fabs(view.Zoom() - view.ZoomTarget()) >= 0.01f; ++i)
        view.calcView();
    const int reads = host.resultReads;
    // Settled ticks must not read the result buffer again.
    view.calcView();
    view.calcView();
    EXPECT_EQ(host.resultReads, reads);
    // A drag moves again.
    view.cursorDrag(300, 0);
    view.calcView();
    EXPECT_EQ(host.resultReads, reads + 1);
    EXPECT_GT(view.YawSpeed(), 0.0f);
}

// Return leaves the view as the photographer turned it and closes the
// viewer, as "Beenden" does; it does not reset the view.
TEST_F(PanoramaTest, ReturnClosesWithoutResettingTheView)
{
    smallSource();
    HDRPanoramaView view(nullptr);
    // Shown and made active, so the key click reaches the focused child.
    view.show();
    QApplication::setActiveWindow(&view);
    view.wheelZoom(120);
    const float target = view.ZoomTarget();
    ASSERT_NE(target, 1.3f);
    // Falls back to the view itself when no child has focus.
    QWidget* focus = view.focusWidget() ? view.focusWidget() : &view;
    // The reset button must not be the default button, or Return would press it.
    EXPECT_FALSE(view.ResetButton()->isDefault());
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_FLOAT_EQ(view.ZoomTarget(), target);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(PanoramaTest, PitchStopsAtThePoles)
{
    HDRPanoramaView view(nullptr);
    // A huge upward drag and then 50 ticks: the pitch must stop exactly at pi/2 with its speed
    // zeroed.
    view.cursorDrag(0, -100000); // upwards, fast
    for (int i = 0; i < 50; ++i)
        view.calcView();
    EXPECT_FLOAT_EQ(view.Pitch(), 1.5707963f);
    EXPECT_FLOAT_EQ(view.PitchSpeed(), 0.0f);
}

// A panorama.ini that is no file (a named pipe, a folder, a link to a pipe)
// reads as a missing one: nothing waits for a writer.
TEST_F(PanoramaTest, SettingsThatAreNoFileReadAsMissing)
{
    // The folder must exist before a non-file can be placed at the settings path.
    lumivex::platform::ensureFolder(lumivex::platform::userSettingsFolder());
    HDRPanoramaView view(nullptr);
    for (const ENotAFile kind : NotAFileKinds()) {
        SCOPED_TRACE(NotAFileName(kind));
        ASSERT_TRUE(PlaceNotAFile(HDRPanoramaView::SettingsPath(), kind));
        // Each read goes through ReadsInChild. The lambda returns true only when both invert
        // switches come out unchecked, as they would for a missing file.
        EXPECT_TRUE(ReadsInChild([&] {
            view.MouseInvertFromSettings();
            return !view.VertikalInvertButton()->isChecked() && !view.HorizontalInvertButton()->isChecked();
        }));
        // Removed before the next kind is placed at the same path.
        RemoveNotAFile(HDRPanoramaView::SettingsPath());
    }
}

TEST_F(PanoramaTest, InvertSwitchesLiveInTheSettingsFile)
{
    HDRPanoramaView view(nullptr);
    // Reading with no file leaves both switches off and does not create the file.
    view.MouseInvertFromSettings();
    EXPECT_FALSE(view.VertikalInvertButton()->isChecked());
    EXPECT_FALSE(view.HorizontalInvertButton()->isChecked());
    EXPECT_FALSE(QFile::exists(HDRPanoramaView::SettingsPath()));
    // One click writes both keys, the untouched one as false.
    view.VertikalInvertButton()->click();
    {
        QSettings ini(HDRPanoramaView::SettingsPath(), QSettings::IniFormat);
        EXPECT_TRUE(ini.value(QStringLiteral("mousevertikalinvert")).toBool());
        EXPECT_TRUE(ini.contains(QStringLiteral("mousehorizontalinvert")));
        EXPECT_FALSE(ini.value(QStringLiteral("mousehorizontalinvert")).toBool());
    }
    // Inverted vertical drag turns the other way.
    view.cursorDrag(0, 100);
    EXPECT_GT(view.PitchSpeed(), 0.0f);
    // A second view picks up the stored switch from the file.
    HDRPanoramaView second(nullptr);
    second.MouseInvertFromSettings();
    EXPECT_TRUE(second.VertikalInvertButton()->isChecked());
}

TEST_F(PanoramaTest, FailedSettingsWriteSaysSo)
{
    // A folder sits at the file's path, so writing the settings fails.
    ASSERT_TRUE(lumivex::platform::ensureFolder(HDRPanoramaView::SettingsPath())); // a folder in the file's place
    int prompts = 0;
    // The hook counts each modal prompt and rejects it, so no dialog waits for input.
    _gui::SetModalHook([&prompts](QWidget*) {
        ++prompts;
        return int(QDialog::Rejected);
    });
    HDRPanoramaView view(nullptr);
    view.HorizontalInvertButton()->click();
    EXPECT_EQ(prompts, 1);
    // removeRecursively is needed here because QFile::remove in SetUp does not delete a folder.
    QDir(HDRPanoramaView::SettingsPath()).removeRecursively();
}

TEST_F(PanoramaTest, TwoShowsKeepOneTimer)
{
    smallSource();
    HDRPanoramaView view(nullptr);
    view.show();
    view.hide();
    view.show();
    // After show, hide and show, exactly one timer is a direct child, it is running, and its
    // interval is at least 1.
    EXPECT_EQ(view.findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(), 1);
    ASSERT_NE(view.Timer(), nullptr);
    EXPECT_TRUE(view.Timer()->isActive());
    EXPECT_GE(view.TimerInterval(), 1.0f);
    // Exiting deletes the timer, leaving neither the pointer nor a child timer.
    view.exitClicked();
    EXPECT_EQ(view.Timer(), nullptr);
    EXPECT_TRUE(view.findChildren<QTimer*>(Qt::FindDirectChildrenOnly).isEmpty());
}

// ---- pictures under both styles ------------------------------------------------------
// With LUMIVEX_RENDER_DIR set the pictures are written there for a look.

namespace {

void savePicture(QWidget* widget, const QString& name)
{
    // An empty grab fails the test with the picture's name. The file is written only when the
    // directory variable is set.
    const QPixmap picture = widget->grab();
    ASSERT_FALSE(picture.isNull()) << qPrintable(name);
    const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
    if (!dir.isEmpty())
        picture.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A colourful test picture: hues across, brightness down.
std::vector<uint16_t> testPicture(int w, int h, bool processed)
{
    // Sized in size_t as w*h*3. Hue runs from 0 towards 1 across the columns, and value falls from
    // 1 to 1-0.8*(h-1)/h down the rows. The processed picture uses saturation 0.8, the other 0.35.
    std::vector<uint16_t> img(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = QColor::fromHsvF(static_cast<float>(x) / w, processed ? 0.8f : 0.35f,
                                              1.0f - 0.8f * static_cast<float>(y) / h);
            uint16_t* p = &img[(static_cast<size_t>(y) * w + x) * 3];
            // Channels in 0..1 are scaled to 0..65535 and truncated.
            p[0] = static_cast<uint16_t>(c.redF() * 65535);
            p[1] = static_cast<uint16_t>(c.greenF() * 65535);
            p[2] = static_cast<uint16_t>(c.blueF() * 65535);
        }
    return img;
}

} // namespace

TEST_F(ViewsTest, WindowsUnderDarkAndLightStyles)
{
    // Resources are registered before the German translation is loaded from the application
    // folder; the ASSERT stops the test if that file is missing.
    LumivexInitResources();
    // In German, as a first start on a German system shows them.
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_de_DE")));
    QCoreApplication::installTranslator(&german);
    host.width = 480;
    host.height = 320;
    // The master gets the paler picture, while HDR and post-processing share the more saturated
    // one.
    host.master = testPicture(480, 320, false);
    host.hdr = testPicture(480, 320, true);
    host.pp = host.hdr;
    struct SStyle {
        const char* name;
        int code;
    };
    // Style codes 0 and 3 are run under the names dark and light.
    for (const SStyle& style : {SStyle{"dark", 0}, SStyle{"light", 3}}) {
        SCOPED_TRACE(style.name);
        // Style settings are switched before the dock is built and styled, so the new style
        // applies from construction.
        CStyleEngine::instance().StyleCodeToFolderSettings(style.code, CStyleEngine::kDefaultStyleColor, true);
        CCompareDockWidget dock(QStringLiteral("Compare Window"), nullptr);
        CStyleEngine::instance().SetStyleSheetFromCSS(&dock);
        dock.setFloating(true);
        dock.show();
        dock.SetDefaultSizing(false);
        dock.resize(420, 380);
        // Luminance on and the third orientation selected by both click and pressed, before the
        // refresh renders.
        dock.LuminanceButton()->click();
        dock.OrientationButton(2)->click();
        QMetaObject::invokeMethod(dock.OrientationButton(2), "pressed");
        QApplication::processEvents();
        dock.Refresh();
        savePicture(&dock, QStringLiteral("compare_%1").arg(QLatin1String(style.name)));

        HDRPanoramaView panorama(nullptr);
        CStyleEngine::instance().SetStyleSheetFromCSS(&panorama);
        panorama.show();
        QApplication::processEvents();
        savePicture(&panorama, QStringLiteral("panorama_%1").arg(QLatin1String(style.name)));
        // Closed explicitly at the end of the iteration.
        panorama.close();

        // A toolbar above the preview in one column; the preview is given that toolbar.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* toolBar = new QToolBar(&window);
        column->addWidget(toolBar);
        auto* preview = new HDRImagePreview(&window, toolBar, nullptr);
        column->addWidget(preview);
        CStyleEngine::instance().SetStyleSheetFromCSS(&window);
        window.resize(900, 520);
        window.show();
        QImage picture(480, 320, QImage::Format_ARGB32);
        // The HDR buffer is converted into the image's ARGB32 bits; the image is 480x320, the same
        // size as the buffer.
        MP_UI_ConvertRGB48toARGB8888(480, 320, host.hdr.data(), reinterpret_cast<uint32_t*>(picture.bits()));
        preview->SetPixmap(QPixmap::fromImage(picture));
        preview->updateFrameColor(false);
        // Aggregate initialisation follows SDocumentInfo's field order: existence, exposures, full
        // size, preview size, whether a master exists, file name, ISO and camera model.
        host.doc = {true, 1, 4800, 3200, 480, 320, true, QStringLiteral("IMG_0042.tif"), 200, QStringLiteral("Model X")};
        preview->updateStatusBar(QPoint(120, 80), picture.pixel(120, 80));
        QApplication::processEvents();
        savePicture(&window, QStringLiteral("preview_%1").arg(QLatin1String(style.name)));
        // At zoom 300 the picture is larger than the view, so the press starts panning for the
        // next shot; the release ends it.
        preview->ZoomSlider()->SetValueInt(300);
        preview->resizeLabel(true);
        press(preview->ScrollArea()->viewport(), QPoint(40, 40));
        savePicture(&window, QStringLiteral("preview_panning_%1").arg(QLatin1String(style.name)));
        release(preview->ScrollArea()->viewport(), QPoint(40, 40));
    }
    // Removed before the translator goes out of scope.
    QCoreApplication::removeTranslator(&german);
}

// ---- central preview ---------------------------------------------------------------------

class PreviewTest : public ViewsTest {
protected:
    QToolBar toolBar;
    HDRImagePreview* preview = nullptr;
    void SetUp() override
    {
        ViewsTest::SetUp();
        // Preview and real-time mode are set before the preview is built;
        // RefreshButtonAndChangeMarking expects the refresh button disabled because of this.
        COptions::getInstance()->m_bPreviewMode = true;
        COptions::getInstance()->m_bRealTimeMode = true;
        // Built without a parent but with the fixture's toolbar; TearDown deletes it before that
        // toolbar is destroyed.
        preview = new HDRImagePreview(nullptr, &toolBar, nullptr);
    }
    void TearDown() override
    {
        delete preview;
        ViewsTest::TearDown();
    }
    // Red is x&255 and green is y&255, so in pictures under 256 pixels a grabbed colour names the
    // pixmap pixel that was drawn.
    static QPixmap pixmapOf(int w, int h)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb(x & 255, y & 255, (x * 7 + y) & 255));
        return QPixmap::fromImage(img);
    }
};

TEST_F(PreviewTest, ZoomSteps)
{
    struct Case {
        int from;
        void (HDRImagePreview::*step)();
        int to;
    };
    // Zoom-in steps: 5 to 25, 990 to 1000 (capped), 1000 stays, 110 to 125. Zoom-out steps: 25 to
    // 5, 5 stays, 110 to 100, 125 to 100. Every step unchecks fit.
    const Case cases[] = {{5, &HDRImagePreview::zoomInClicked, 25},     {990, &HDRImagePreview::zoomInClicked, 1000},
                          {1000, &HDRImagePreview::zoomInClicked, 1000}, {110, &HDRImagePreview::zoomInClicked, 125},
                          {25, &HDRImagePreview::zoomOutClicked, 5},     {5, &HDRImagePreview::zoomOutClicked, 5},
                          {110, &HDRImagePreview::zoomOutClicked, 100},  {125, &HDRImagePreview::zoomOutClicked, 100}};
    // The call goes through a local: GCC 12 with -fsanitize=vptr reads an
    // uninitialised stack slot for the object of `(preview->*c.step)()` when
    // `preview` is a member of the fixture's base class, and the sanitizer
    // build then reports whatever that slot held (a use after free).
    HDRImagePreview* const view = preview;
    for (const Case& c : cases) {
        view->ZoomSlider()->SetValueInt(c.from);
        view->FitButton()->setChecked(true);
        (view->*c.step)();
        EXPECT_EQ(preview->ZoomValue(), c.to) << c.from;
        EXPECT_FALSE(preview->FitButton()->isChecked());
    }
    preview->ZoomSlider()->SetValueInt(5);
    // Wheel steps are one unit: up from 5 gives 6, a tiny negative delta from 10 gives 9, and zero
    // changes nothing. Actual size then gives 100.
    preview->wheelZoom(120, QPoint());
    EXPECT_EQ(preview->ZoomValue(), 6);
    preview->ZoomSlider()->SetValueInt(10);
    preview->wheelZoom(-1, QPoint());
    EXPECT_EQ(preview->ZoomValue(), 9);
    preview->wheelZoom(0, QPoint());
    EXPECT_EQ(preview->ZoomValue(), 9);
    preview->actualSizeClicked();
    EXPECT_EQ(preview->ZoomValue(), 100);
}

TEST_F(PreviewTest, FitUsesTheTighterSide)
{
    preview->ZoomSlider()->SetValueInt(100);
    // Without a picture, fit leaves the zoom alone.
    preview->fitToScreenClicked(); // no picture yet: nothing
    EXPECT_EQ(preview->ZoomValue(), 100);
    preview->SetPixmap(pixmapOf(400, 300));
    preview->ScrollArea()->resize(100, 60);
    // For 400x300 in 100x60 the height is tighter (60/300 = 0.2 is below 100/400 = 0.25), and the
    // expected zoom is 19. The label becomes 400*0.19 by 300*0.19 = 76x57.
    preview->fitToScreenClicked();
    EXPECT_EQ(preview->ZoomValue(), 19);
    EXPECT_EQ(preview->PreviewLabel()->size(), QSize(76, 57));
    preview->ScrollArea()->resize(100, 80);
    // At 100x80 the width is tighter (0.25 against about 0.27), and the expected zoom is 24.
    preview->fitToScreenClicked();
    EXPECT_EQ(preview->ZoomValue(), 24);
    // In fit mode a resize fits again; a double click then goes to 100 %.
    preview->FitButton()->click();
    EXPECT_TRUE(preview->FitButton()->isChecked());
    // Shown with a fixed area size, so the event pass resizes the area and fit mode recomputes 19.
    preview->show();
    preview->ScrollArea()->setFixedSize(100, 60);
    QApplication::processEvents();
    EXPECT_EQ(preview->ZoomValue(), 19);
    // A double click goes to 100 and leaves fit mode.
    preview->doubleClick();
    EXPECT_EQ(preview->ZoomValue(), 100);
    EXPECT_FALSE(preview->FitButton()->isChecked());
}

TEST_F(PreviewTest, NewPictureOfTheSameSizeKeepsTheView)
{
    preview->resize(300, 250);
    preview->show();
    preview->SetPixmap(pixmapOf(800, 600));
    QApplication::processEvents();
    QScrollBar* h = preview->ScrollArea()->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 100);
    // A new picture of the same size keeps the scroll value at 37, while one of a different size
    // centres the view.
    h->setValue(37);
    preview->SetPixmap(pixmapOf(800, 600));
    EXPECT_EQ(h->value(), 37);
    preview->SetPixmap(pixmapOf(900, 600));
    EXPECT_EQ(h->value(), h->maximum() / 2);
    // Dragging moves the picture with the mouse; a fitting one stays.
    preview->cursorDrag(10, 0, 20, 0);
    EXPECT_EQ(h->value(), 30);
    // A 50x40 picture fits, so a drag leaves both scroll bars at 0.
    preview->SetPixmap(pixmapOf(50, 40));
    preview->cursorDrag(10, 10, 20, 20);
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(preview->ScrollArea()->verticalScrollBar()->value(), 0);
}

TEST_F(PreviewTest, StatusBar)
{
    host.doc.exists = true;
    host.doc.exposures = 1;
    host.doc.fullWidth = 4000;
    host.doc.fullHeight = 3000;
    host.doc.previewWidth = 1000;
    host.doc.previewHeight = 750;
    host.doc.hasMaster = true;
    host.doc.masterFileName = QStringLiteral("IMG_1.tif");
    host.doc.iso = 200;
    host.doc.cameraModel = QStringLiteral("Model X");
    // The size line format is checked under image-size mode 2; 4000*3000 is shown as 12.00
    // megapixels.
    MP_UI_SetImageSizeMode(2);
    preview->updateStatusBar(QPoint(10, 20), qRgb(1, 2, 3));
    EXPECT_EQ(preview->NameLabel()->text(), QStringLiteral("IMG_1.tif"));
    EXPECT_EQ(preview->SizeLabel()->text(), QStringLiteral(" - 4000x3000 Pixel (12.00 Abkürzung Megapixel)"));
    EXPECT_EQ(preview->InfoLabel()->text(), QStringLiteral(" - ISO 200 - Model X"));
    EXPECT_EQ(preview->PositionLabel()->text(), QStringLiteral("(84,164) -"));
    EXPECT_EQ(preview->RedLabel()->text(), QStringLiteral("1"));
    // Neither ISO nor model: empty info; no master: the size only.
    host.doc.iso = -1;
    host.doc.cameraModel.clear();
    preview->updateStatusBar(QPoint(10, 20), 0);
    EXPECT_TRUE(preview->InfoLabel()->text().isEmpty());
    // Without a master the name and its tooltip stay empty, but the size line is kept, and the ISO
    // of 100 still gives no info text.
    host.doc.hasMaster = false;
    host.doc.iso = 100;
    preview->updateStatusBar(QPoint(10, 20), 0);
    EXPECT_TRUE(preview->NameLabel()->text().isEmpty());
    EXPECT_TRUE(preview->NameLabel()->toolTip().isEmpty());
    EXPECT_EQ(preview->SizeLabel()->text(), QStringLiteral(" - 4000x3000 Pixel (12.00 Abkürzung Megapixel)"));
    EXPECT_TRUE(preview->InfoLabel()->text().isEmpty());
    // No preview size: no position.
    host.doc.previewWidth = 0;
    preview->updateStatusBar(QPoint(10, 20), 0);
    EXPECT_TRUE(preview->PositionLabel()->text().isEmpty());
    host.doc.hasMaster = true;
    preview->updateStatusBar(QPoint(10, 20), 0);
    // Clearing empties the name, its tooltip and the size line.
    preview->clearStatusBar();
    EXPECT_TRUE(preview->NameLabel()->text().isEmpty());
    EXPECT_TRUE(preview->NameLabel()->toolTip().isEmpty());
    EXPECT_TRUE(preview->SizeLabel()->text().isEmpty());
    // Without a document nothing is written.
    host.doc.exists = false;
    preview->updateStatusBar(QPoint(1, 1), 0);
    EXPECT_TRUE(preview->SizeLabel()->text().isEmpty());
}

TEST_F(PreviewTest, RefreshButtonAndChangeMarking)
{
    // Real-time mode is on, so the button starts disabled.
    EXPECT_FALSE(preview->GetRefreshButtonEnabled()); // real-time mode on
    // The ignore flag lets the next enable mark the document changed while the button stays
    // disabled. The enable after it marks the document and enables the button, and disabling marks
    // nothing.
    preview->SetNextRefreshButtonEnabledIgnore(true);
    preview->SetRefreshButtonEnabled(true);
    EXPECT_EQ(host.changes, 1);
    EXPECT_FALSE(preview->GetRefreshButtonEnabled());
    preview->SetRefreshButtonEnabled(true);
    EXPECT_EQ(host.changes, 2);
    EXPECT_TRUE(preview->GetRefreshButtonEnabled());
    preview->SetRefreshButtonEnabled(false);
    EXPECT_EQ(host.changes, 2);
    EXPECT_FALSE(preview->GetRefreshButtonEnabled());
}

TEST_F(PreviewTest, ModeButtonsReachTheMainWindowFirst)
{
    // Both modes are switched off before the calls are cleared, so only the calls caused by the
    // next line are recorded.
    preview->RealTimeButton()->setChecked(false);
    preview->m_pPreviewModeButton->setChecked(false);
    host.calls.clear();
    // The host sees the preview call before the real-time call, and real time ends up checked with
    // refresh disabled.
    preview->m_pPreviewModeButton->setChecked(true); // also switches real time on
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0], "preview");
    EXPECT_EQ(host.calls[1], "realtime");
    EXPECT_TRUE(preview->RealTimeButton()->isChecked());
    EXPECT_FALSE(preview->GetRefreshButtonEnabled());
    // The button is enabled by hand so its click reaches the host as a refresh.
    preview->RefreshButton()->setEnabled(true);
    preview->RefreshButton()->click();
    EXPECT_EQ(host.calls.back(), "refresh");
}

TEST_F(PreviewTest, OrientationButtonsCountAndNeedAnExposure)
{
    SignalCounter changed(preview, &HDRImagePreview::geometryClicked);
    // Without a document no orientation reaches the host, yet the signal and the usage count still
    // fire. Three calls give three signals and three usage keys but only two orientations.
    preview->updateMirror();
    EXPECT_TRUE(host.orientations.empty());
    host.doc.exists = true;
    host.doc.exposures = 1;
    preview->updateRotateLeft();
    preview->updateFlip();
    EXPECT_EQ(host.orientations, (std::vector<int>{IViewHost::eROTATE_LEFT, IViewHost::eFLIP}));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(host.usage, (std::vector<std::string>{"m_iHMirrorClicked", "m_iRotateLeftClicked", "m_iVMirrorClicked"}));
}

TEST_F(PreviewTest, ClippingToggle)
{
    // Showing limits is enabled first; then the border-pixel button sets limit mode 1 and emits
    // one signal.
    preview->EnableShowLimits();
    SignalCounter limits(preview, &HDRImagePreview::showLimitsClicked);
    preview->BorderPixelButton()->click();
    EXPECT_EQ(MP_UI_GetLimitPixelMode(), 1);
    EXPECT_EQ(limits.count(), 1);
    // Disabling resets the limit mode to 0 and unchecks the button.
    preview->DisableShowLimits();
    EXPECT_EQ(MP_UI_GetLimitPixelMode(), 0);
    EXPECT_FALSE(preview->BorderPixelButton()->isChecked());
}

TEST_F(PreviewTest, NavigatorOnlyWhilePanningALargerPicture)
{
    preview->resize(300, 250);
    preview->show();
    preview->SetPixmap(pixmapOf(800, 600));
    QApplication::processEvents();
    _QPreviewLabel* label = preview->PreviewLabel();
    // The label is grabbed before, during and after panning: the navigator changes the picture
    // only while panning, and it is gone again after the release.
    const QImage still = label->grab().toImage();
    QWidget* viewport = preview->ScrollArea()->viewport();
    press(viewport, QPoint(50, 50));
    ASSERT_TRUE(preview->ScrollArea()->IsPanning());
    const QImage panning = label->grab().toImage();
    EXPECT_NE(still, panning);
    release(viewport, QPoint(50, 50));
    EXPECT_EQ(label->grab().toImage(), still);
    // A picture that fits shows no navigator.
    preview->SetPixmap(pixmapOf(60, 40));
    const QImage small = label->grab().toImage();
    press(viewport, QPoint(20, 20));
    EXPECT_EQ(label->grab().toImage(), small);
    release(viewport, QPoint(20, 20));
}

// At every zoom the position the status bar reports, the colour beside it
// and the magnifier's centre are those of the pixmap pixel drawn under the
// pointer. Between whole zoom factors (the fitted zoom is one) they used to
// be those of its left or upper neighbour.
TEST_F(PreviewTest, ThePixelUnderThePointerIsTheOneDrawnThere)
{
    const int w = 101, h = 67; // odd sides: no zoom maps them onto whole label sizes
    preview->SetPixmap(pixmapOf(w, h));
    _QPreviewLabel* label = preview->PreviewLabel();
    std::vector<std::pair<QPoint, QRgb>> moves;
    // The context object disconnects the lambda when the test's scope ends.
    QObject context;
    QObject::connect(label, &_QPreviewLabel::moveSignal, &context,
                     [&](QPoint p, QRgb c) { moves.emplace_back(p, c); });
    // The zoom list covers whole factors, fractions between them, and zooms below 100.
    for (int zoom : {100, 110, 125, 150, 175, 200, 250, 333, 25, 50, 75}) {
        SCOPED_TRACE(zoom);
        preview->ZoomSlider()->SetValueInt(zoom);
        preview->resizeLabel(false);
        const QImage shot = label->grab().toImage();
        ASSERT_EQ(shot.size(), label->size());
        int wrong = 0;
        for (int y = 0; y < label->height(); ++y)
            for (int x = 0; x < label->width(); ++x) {
                // For each label pixel, PixmapPixel must name the pixel whose coordinates are
                // encoded in the grabbed red and green.
                const QPoint p = label->PixmapPixel(QPoint(x, y));
                // pixmapOf: red = column, green = row
                wrong += qRed(shot.pixel(x, y)) != p.x() || qGreen(shot.pixel(x, y)) != p.y();
            }
        EXPECT_EQ(wrong, 0);
        // The pointer over the last column and row: the pixel drawn there, with
        // its colour; enlarged, that is the picture's last pixel.
        moves.clear();
        const QRgb corner = shot.pixel(label->width() - 1, label->height() - 1);
        // An override cursor is set around the hover and restored afterwards.
        QApplication::setOverrideCursor(Qt::CrossCursor);
        hover(label, QPoint(label->width() - 1, label->height() - 1));
        QApplication::restoreOverrideCursor();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].first, QPoint(qRed(corner), qGreen(corner)));
        EXPECT_EQ(moves[0].second, corner);
        if (zoom >= 100) {
            EXPECT_EQ(moves[0].first, QPoint(w - 1, h - 1));
        }
        // The magnifier's centre cell is the drawn pixel where the block is not shifted inward.
        const QPoint inner(label->width() / 2, label->height() / 2);
        QApplication::setOverrideCursor(Qt::CrossCursor);
        hover(label, inner);
        QApplication::restoreOverrideCursor();
        // The magnifier is 7x7 cells of 15 pixels. The centre of the middle cell is 3*15+7 = 52 on
        // both axes and must show the colour drawn under the pointer.
        EXPECT_EQ(label->Magnifier()->pixmap().toImage().pixel(3 * 15 + 7, 3 * 15 + 7), shot.pixel(inner.x(), inner.y()));
    }
}

TEST_F(PreviewTest, MagnifierAtACornerShowsTheFirstPixels)
{
    // A 40x30 picture at zoom 100, hovered at its top-left pixel.
    preview->SetPixmap(pixmapOf(40, 30));
    preview->ZoomSlider()->SetValueInt(100);
    preview->resizeLabel(false);
    _QPreviewLabel* label = preview->PreviewLabel();
    std::vector<QPoint> moves;
    QObject context;
    QObject::connect(label, &_QPreviewLabel::moveSignal, &context, [&](QPoint p, QRgb) { moves.push_back(p); });
    QApplication::setOverrideCursor(Qt::CrossCursor);
    hover(label, QPoint(0, 0));
    QApplication::restoreOverrideCursor();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], QPoint(0, 0));
    // At the corner the block is held inside the picture, so cell (j,i) shows pixel (j,i) rather
    // than centring the pointer.
    const QImage cells = label->Magnifier()->pixmap().toImage();
    ASSERT_EQ(cells.size(), QSize(105, 105));
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(cells.pixel(j * 15 + 7, i * 15 + 7), qRgb(j, i, (j * 7 + i) & 255)) << j << "," << i;
    // A picture smaller than the block: cells held inside it.
    preview->SetPixmap(pixmapOf(3, 2));
    QApplication::setOverrideCursor(Qt::CrossCursor);
    hover(label, QPoint(1, 1));
    QApplication::restoreOverrideCursor();
    const QImage tiny = label->Magnifier()->pixmap().toImage();
    EXPECT_EQ(tiny.pixel(6 * 15 + 7, 6 * 15 + 7), qRgb(2, 1, 15));
    // Without a picture nothing is reported.
    preview->Clear();
    moves.clear();
    hover(label, QPoint(1, 1));
    EXPECT_TRUE(moves.empty());
}
