// Exposure pixmaps, histograms and geometry.

#include "documentfixture.h"
#include "engine/core/imageblocks.h"

#include <QImage>
#include <QPixmap>
#include <QScopeGuard>

#include <thread>

namespace {

class GeometryTest : public DocumentTest {
protected:
    // An exposure whose pixels and manual maps all differ.
    std::unique_ptr<CExposure> patterned(int w, int h)
    {
        // Mixes x and y with different multipliers so neighbouring pixels and rows get distinct
        // colours; the mask keeps 24 bits of RGB. For example, (1,0) gives 0x010203 and (0,1)
        // gives 0x070501.
        auto e = exposureOf(rgb8(w, h, [](int x, int y) { return unsigned(x * 0x010203 + y * 0x070501) & 0xFFFFFFu; }));
        // exposureOf can return null; passing it on lets the caller's ASSERT_TRUE report the
        // failure.
        if (!e)
            return e;
        // Gives the full manual map a distinct value per index, wrapping through the short cast on
        // large images, so a transform that moves pixels but not the map fails snapshot
        // comparisons.
        for (size_t i = 0; i < e->PixelCount(); ++i)
            e->m_psMWeightBuffer[i] = short(i * 7 - 1000);
        // The preview manual map gets its own sequence, which starts at 1 and never reaches zero
        // here, so tests can see when an operation clears it.
        for (size_t i = 0; i < e->PreviewPixelCount(); ++i)
            e->m_psMWeightPreviewBuffer[i] = short(i * 3 + 1);
        return e;
    }

    // Holds every size field and all four buffers by value, so one defaulted equality compares an
    // exposure before and after an operation.
    struct Snapshot {
        unsigned w, h, pw, ph;
        std::vector<unsigned short> image, preview;
        std::vector<short> manual, manualPreview;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot snap(const CExposure& e)
    {
        // Image buffers hold three 16-bit channels per pixel, hence the factor of 3; the manual
        // maps hold one short per pixel.
        return {e.m_uiWidth,
                e.m_uiHeight,
                e.m_uiPreviewWidth,
                e.m_uiPreviewHeight,
                std::vector<unsigned short>(e.m_pusBuffer, e.m_pusBuffer + e.PixelCount() * 3),
                std::vector<unsigned short>(e.m_pusPreviewBuffer, e.m_pusPreviewBuffer + e.PreviewPixelCount() * 3),
                std::vector<short>(e.m_psMWeightBuffer, e.m_psMWeightBuffer + e.PixelCount()),
                std::vector<short>(e.m_psMWeightPreviewBuffer, e.m_psMWeightPreviewBuffer + e.PreviewPixelCount())};
    }
};

// Records what reaches the GUI-thread pixmap creator.
struct HandOffRecorder : IPixmapHandOff {
    // Installs itself on construction and remembers the hand-off it replaced, restoring it on
    // destruction, so nested recorders must end in reverse order.
    HandOffRecorder() : previous(CPixmapHandOff::SetHandOff(this)) {}
    ~HandOffRecorder() override { CPixmapHandOff::SetHandOff(previous); }
    QPixmap ToPixmap(QImage image) override
    {
        // copy() detaches the recorded image from the caller's pixel memory, which may be reused
        // after the call returns.
        images.push_back(image.copy());
        return QPixmap();
    }
    std::vector<QImage> images;
    IPixmapHandOff* previous;
};

} // namespace

TEST(ScaledSize, FitsTheBoxAndNeverEnlarges)
{
    struct Case {
        int w, h;
        int ew, eh;
        bool result;
    };
    // Each case is a box w,h and the size expected for a 4000x3000 source. For an 800x800 box,
    // width limits: 3000 * 800 / 4000 gives 800x600. For an 800x200 box, height limits: 4000 * 200
    // / 3000 = 266.67, truncated to 266. A box wider than the source, or one with a zero side,
    // yields the full 4000x3000. Only -1,-1 returns false, and it still leaves the source size in
    // w and h.
    for (Case c : {Case{800, 800, 800, 600, true}, Case{800, 200, 266, 200, true}, Case{5000, 100, 4000, 3000, true},
                   Case{-1, -1, 4000, 3000, false}, Case{0, 10, 4000, 3000, true}, Case{100, 0, 4000, 3000, true},
                   Case{4000, 3000, 4000, 3000, true}}) {
        // Encodes the box as one number so a failing case can be told apart; 800x200 shows as
        // 8000200.
        SCOPED_TRACE(c.w * 10000 + c.h);
        int w = c.w, h = c.h;
        // GetScaledSize rewrites w and h in place, so the return value and the resulting size are
        // checked separately.
        EXPECT_EQ(IExposure::GetScaledSize(w, h, 4000, 3000), c.result);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
}

TEST_F(GeometryTest, PixmapsChooseTheirBufferAndBackground)
{
    auto e = exposureOf(rgb8(1200, 900, [](int, int) { return 0x00FF00u; }));
    ASSERT_TRUE(e);
    // The preview must be smaller than the full image, or the choice of buffer could not be
    // observed.
    ASSERT_LT(e->m_uiPreviewWidth, 1200u);
    // Mark the preview red so the two buffers tell apart.
    for (size_t i = 0; i < e->PreviewPixelCount(); ++i) {
        e->m_pusPreviewBuffer[3 * i] = 0xFF00;
        e->m_pusPreviewBuffer[3 * i + 1] = 0;
    }
    // Puts a marker in the shared background colour to show which renders reset it.
    IExposure::sm_pbBackgroundColor[0] = 1;

    // A 300x300 box scales 1200x900 to 300x225 and is drawn from the red preview. A 900x900 box
    // gives 900x675 from the green full buffer.
    const QImage small = e->CreatePixmap(300, 300).toImage();
    ASSERT_EQ(small.size(), QSize(300, 225));
    EXPECT_EQ(qRed(small.pixel(10, 10)), 255); // preview, though the flag is off
    const QImage large = e->CreatePixmap(900, 900).toImage();
    ASSERT_EQ(large.size(), QSize(900, 675));
    EXPECT_EQ(qGreen(large.pixel(10, 10)), 255);
    const QImage other = e->CreatePixmap(600, 600).toImage();
    EXPECT_EQ(other.size(), QSize(600, 450));
    // Scaled renders leave the background colour as the test set it.
    EXPECT_EQ(IExposure::sm_pbBackgroundColor[0], 1); // unchanged

    // -1,-1 renders at native size and resets the background colour, whose first two components
    // become 0 and 255.
    const QImage native = e->CreatePixmap(-1, -1).toImage();
    EXPECT_EQ(native.size(), QSize(1200, 900));
    EXPECT_EQ(IExposure::sm_pbBackgroundColor[0], 0);
    EXPECT_EQ(IExposure::sm_pbBackgroundColor[1], 255);

    // Under the preview flag the working buffer is the preview.
    settings.values.bPreviewMode = true;
    // With the flag on, the native render takes the preview's width and its red pixels.
    const QImage working = e->CreatePixmap(-1, -1).toImage();
    EXPECT_EQ(working.width(), int(e->m_uiPreviewWidth));
    EXPECT_EQ(qRed(working.pixel(3, 3)), 255);

    // A histogram render sets the background's first component to 46.
    const QImage hist = e->CreateHistogram(-1, -1, true, true, true, true, false).toImage();
    EXPECT_FALSE(hist.isNull());
    EXPECT_EQ(IExposure::sm_pbBackgroundColor[0], 46);
    // The static overload returns a null pixmap when given no buffer.
    EXPECT_TRUE(IExposure::CreateHistogram(nullptr, 10, 10, 10, 10, true, true, true, true, false).isNull());
}

TEST_F(GeometryTest, RenderBufferGrowsForLargerRenders)
{
    auto e = exposureOf(rgb8(20, 10, [](int, int) { return 0x102030u; }));
    ASSERT_TRUE(e);
    const size_t before = IExposure::sm_stRGBABytes;
    // Every channel is 0x8000, which shows as 0x80 in the 8-bit red channel.
    std::vector<unsigned short> big(size_t(700) * 500 * 3, 0x8000);
    const QImage image = IExposure::CreatePixmap(big.data(), 700, 500, 700, 500).toImage();
    ASSERT_EQ(image.size(), QSize(700, 500));
    EXPECT_EQ(qRed(image.pixel(699, 499)), 0x80);
    // The GUI thread draws into the pixmap's own pixels; another thread's
    // render grows the shared buffer.
    HandOffRecorder handOff;
    // Rendered off the test thread, the pixmap goes through the hand-off, so the recorder must see
    // exactly one image.
    std::thread worker([&] { IExposure::CreatePixmap(big.data(), 700, 500, 700, 500); });
    worker.join();
    ASSERT_EQ(handOff.images.size(), 1u);
    EXPECT_EQ(qRed(handOff.images[0].pixel(699, 499)), 0x80);
    // The shared buffer never shrinks, and after this render it holds at least 700 * 500 * 4 =
    // 1,400,000 bytes.
    EXPECT_GE(IExposure::sm_stRGBABytes, std::max(before, size_t(700) * 500 * 4));
}

// A full-size picture shown in the preview: its pixmap keeps the pixels it
// was drawn into (no copy into fresh memory), and they go back to the kept
// blocks with the pixmap, for the next picture of that size.
TEST_F(GeometryTest, AGuiRenderIsDrawnIntoThePixmapsOwnKeptPixels)
{
    // 1600 * 1000 * 4 = 6,400,000 bytes per rendered image.
    constexpr unsigned kW = 1600, kH = 1000; // 6.4 MB of pixels: a kept block
    const size_t bytes = size_t(kW) * kH * 4;
    std::vector<unsigned short> green(size_t(kW) * kH * 3, 0), red(size_t(kW) * kH * 3, 0);
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
        green[3 * i + 1] = 0xFF00;
        red[3 * i] = 0xFF00;
    }
    const size_t takenBefore = MP_TakenImageBlockBytes();
    QPixmap first = IExposure::CreatePixmap(green.data(), kW, kH, kW, kH);
    ASSERT_EQ(first.size(), QSize(int(kW), int(kH)));
    // Taken block bytes grow by at least one full image only if the pixmap draws into a kept block
    // rather than fresh memory.
    EXPECT_GE(MP_TakenImageBlockBytes(), takenBefore + bytes) << "the pixmap's pixels are a copy";
    // A second picture of the same size while the first is still shown gets
    // pixels of its own.
    QPixmap second = IExposure::CreatePixmap(red.data(), kW, kH, kW, kH);
    // toImage shares the pixmaps' pixels, so different constBits addresses show that the second
    // render got a block of its own.
    QImage a = first.toImage(), b = second.toImage(); // the pixmaps' own pixels, shared
    EXPECT_NE(a.constBits(), b.constBits());
    EXPECT_EQ(a.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(a.pixel(kW - 1, kH - 1), qRgb(0, 255, 0));
    EXPECT_EQ(b.pixel(kW - 1, kH - 1), qRgb(255, 0, 0));
    // The pixels stay while anything shows them, and are kept once nothing does.
    first = QPixmap();
    second = QPixmap();
    EXPECT_GE(MP_TakenImageBlockBytes(), takenBefore + 2 * bytes);
    const size_t keptBefore = MP_KeptImageBlockBytes();
    // Releasing the last images returns both blocks: taken bytes fall to the baseline and kept
    // bytes grow by two images.
    a = QImage();
    b = QImage();
    EXPECT_EQ(MP_TakenImageBlockBytes(), takenBefore);
    EXPECT_GE(MP_KeptImageBlockBytes(), keptBefore + 2 * bytes);
}

TEST_F(GeometryTest, WorkerRenderHandsOffACopy)
{
    // Left half red, right half blue, so the copy's orientation can be checked.
    auto e = exposureOf(rgb8(40, 30, [](int x, int) { return x < 20 ? 0xFF0000u : 0x0000FFu; }));
    ASSERT_TRUE(e);
    HandOffRecorder handOff;
    std::thread worker([&] { e->CreatePixmap(-1, -1); });
    worker.join();
    ASSERT_EQ(handOff.images.size(), 1u);
    const QImage& image = handOff.images[0];
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(qRed(image.pixel(0, 0)), 255);
    EXPECT_EQ(qBlue(image.pixel(39, 0)), 255);
    // The render buffer is free again.
    EXPECT_TRUE(IExposure::sm_RenderMutex.tryLock());
    IExposure::sm_RenderMutex.unlock();
}

TEST_F(GeometryTest, WeightmapRender)
{
    auto e = exposureOf(rgb8(40, 30, [](int, int) { return 0u; }));
    ASSERT_TRUE(e);
    for (size_t i = 0; i < e->PixelCount(); ++i) {
        e->m_pusAWeightBuffer[i] = 0x4000;
        e->m_psMWeightBuffer[i] = 0x1000;
    }
    const QImage image = e->CreatePixmapFromWeightmap(-1, -1).toImage();
    ASSERT_EQ(image.size(), QSize(40, 30));
    // 0x4000 + 2 * 0x1000 = 0x6000, whose high byte is 0x60.
    EXPECT_EQ(qRed(image.pixel(5, 5)), 0x60); // automatic + 2 x manual
}

TEST_F(GeometryTest, TransformsUndoExactly)
{
    auto e = patterned(37, 23);
    ASSERT_TRUE(e);
    const Snapshot start = snap(*e);
    struct Pair {
        const char* name;
        int (CExposure::*first)();
        int (CExposure::*second)();
    };
    // Each pair is an operation and its inverse; mirror and flip undo themselves. Each pair starts
    // from where the previous one ended, which is the start state if that pair passed.
    for (Pair p : {Pair{"mirror", &CExposure::Mirror, &CExposure::Mirror}, Pair{"flip", &CExposure::Flip, &CExposure::Flip},
                   Pair{"right-left", &CExposure::RotateRight, &CExposure::RotateLeft},
                   Pair{"left-right", &CExposure::RotateLeft, &CExposure::RotateRight}}) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(((*e).*p.first)(), 0);
        // The pattern has no symmetry, so each first step must change the snapshot.
        EXPECT_FALSE(snap(*e) == start);
        EXPECT_EQ(((*e).*p.second)(), 0);
        EXPECT_TRUE(snap(*e) == start);
    }
}

TEST_F(GeometryTest, TransformsMoveThePixelsTheRightWay)
{
    auto e = patterned(4, 3);
    ASSERT_TRUE(e);
    const Snapshot s = snap(*e);
    auto at = [&](const Snapshot& sn, unsigned x, unsigned y) { return sn.image[(y * sn.w + x) * 3]; };

    e->Mirror();
    // Mirror maps x to W-1-x with W=4, so (0,1) holds the old (3,1).
    EXPECT_EQ(px(*e, 0, 1)[0], at(s, 3, 1));
    e->Mirror();
    e->Flip();
    // Flip maps y to H-1-y with H=3, so (2,0) holds the old (2,2).
    EXPECT_EQ(px(*e, 2, 0)[0], at(s, 2, 2));
    e->Flip();
    e->RotateRight(); // clockwise: new (x', y') from (y', H - 1 - x')
    EXPECT_EQ(e->m_uiWidth, 3u);
    EXPECT_EQ(e->m_uiHeight, 4u);
    // New (0,0) comes from old column 0, row 3-1-0=2. New (2,3) comes from old column 3, row
    // 3-1-2=0.
    EXPECT_EQ(px(*e, 0, 0)[0], at(s, 0, 2));
    EXPECT_EQ(px(*e, 2, 3)[0], at(s, 3, 0));
    // The manual map turns with the image: rotated index 0 is old row 2, column 0.
    EXPECT_EQ(e->m_psMWeightBuffer[0], s.manual[2 * 4 + 0]);
}

// In each copy of the rotation: the portable one and the processor's widest
// (eight by eight pixels at a time with AVX2), with edges that do not fill a
// block.
TEST_F(GeometryTest, QuarterRotationsMapEveryValue)
{
    // Runs each rotation twice, first with the processor's widest instruction set and then with
    // the portable code.
    for (const MP_InstructionSet set : {MP_processorInstructionSet(), MP_InstructionSet::Portable}) {
        SCOPED_TRACE(testing::Message() << "instruction set " << int(set));
        MP_SetInstructionSetLimit(set);
        // The guard restores the limit at the end of each pass, even when an ASSERT returns early.
        const auto widest = qScopeGuard([] { MP_SetInstructionSetLimit(MP_InstructionSet::Avx512); });
        // 37 and 23 are not multiples of eight, so both copies must handle partial edge blocks.
        auto e = patterned(37, 23);
        ASSERT_TRUE(e);
        const Snapshot s = snap(*e);
        const unsigned W = 37, H = 23;
        ASSERT_EQ(e->RotateRight(), 0);
        // After rotating right the image is H wide and W tall. Rotated (x,y) comes from old column
        // y, row H-1-x.
        for (unsigned y = 0; y < W; ++y)
            for (unsigned x = 0; x < H; ++x) {
                ASSERT_EQ(e->m_psMWeightBuffer[y * H + x], s.manual[(H - 1 - x) * W + y]) << x << "," << y;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(px(*e, x, y)[c], s.image[((H - 1 - x) * W + y) * 3 + c]) << x << "," << y;
            }
        // A right turn followed by two left turns nets one left turn. Rotated (x,y) comes from old
        // column W-1-y, row x; for example, (0,0) comes from old (36,0).
        ASSERT_EQ(e->RotateLeft(), 0);
        ASSERT_EQ(e->RotateLeft(), 0);
        for (unsigned y = 0; y < W; ++y)
            for (unsigned x = 0; x < H; ++x) {
                ASSERT_EQ(e->m_psMWeightBuffer[y * H + x], s.manual[x * W + (W - 1 - y)]) << x << "," << y;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(px(*e, x, y)[c], s.image[(x * W + (W - 1 - y)) * 3 + c]) << x << "," << y;
            }
    }
}

TEST_F(GeometryTest, RotationSwapsPreviewSides)
{
    auto e = patterned(1500, 1000);
    ASSERT_TRUE(e);
    const unsigned pw = e->m_uiPreviewWidth, ph = e->m_uiPreviewHeight;
    // Unequal preview sides are needed for the swap to be visible.
    ASSERT_NE(pw, ph);
    EXPECT_EQ(e->RotateLeft(), 0);
    EXPECT_EQ(e->m_uiWidth, 1000u);
    EXPECT_EQ(e->m_uiHeight, 1500u);
    EXPECT_EQ(e->m_uiPreviewWidth, ph);
    EXPECT_EQ(e->m_uiPreviewHeight, pw);
}

TEST_F(GeometryTest, CropMovesRowsAndZeroesThePreviewManualMap)
{
    auto e = patterned(40, 30);
    ASSERT_TRUE(e);
    const Snapshot s = snap(*e);

    // The full image: unchanged image, preview manual map zeroed.
    EXPECT_EQ(e->Resize(0, 0, 40, 30), 0);
    Snapshot full = snap(*e);
    EXPECT_EQ(full.image, s.image);
    EXPECT_EQ(full.manual, s.manual);
    for (short v : full.manualPreview)
        EXPECT_EQ(v, 0);

    // Cropping (5,4)-(25,14) gives 20x10. New (0,0) is the old (5,4), and new (19,9) is the old
    // (24,13).
    EXPECT_EQ(e->Resize(5, 4, 25, 14), 0);
    EXPECT_EQ(e->m_uiWidth, 20u);
    EXPECT_EQ(e->m_uiHeight, 10u);
    EXPECT_EQ(px(*e, 0, 0)[0], s.image[(4 * 40 + 5) * 3]);
    EXPECT_EQ(px(*e, 19, 9)[1], s.image[(13 * 40 + 24) * 3 + 1]);
    EXPECT_EQ(e->m_psMWeightBuffer[0], s.manual[4 * 40 + 5]);
}

TEST_F(GeometryTest, CropOutsideTheImageChangesNothing)
{
    auto e = patterned(40, 30);
    ASSERT_TRUE(e);
    const Snapshot s = snap(*e);
    // Rejected rectangles: right past the width (41 > 40), a negative left edge, zero width (10 to
    // 10), and right before left (20 to 10).
    for (auto r : {std::array<int, 4>{0, 0, 41, 30}, std::array<int, 4>{-1, 0, 10, 10},
                   std::array<int, 4>{10, 10, 10, 20}, std::array<int, 4>{20, 5, 10, 25}}) {
        EXPECT_EQ(e->Resize(r[0], r[1], r[2], r[3]), -2);
        // A rejected crop returns -2 and leaves every buffer and size as it was.
        EXPECT_TRUE(snap(*e) == s);
    }
}

TEST_F(GeometryTest, RecalcPreviewFollowsTheBudget)
{
    auto e = patterned(1200, 900);
    ASSERT_TRUE(e);
    // With the preview size set to 0.25, the recalculated preview must have more than 200,000 and
    // at most 250,000 pixels, and a cleared manual map.
    MP_UI_SetPreviewSize(0.25f);
    EXPECT_EQ(e->RecalcPreview(), 0);
    EXPECT_LE(e->PreviewPixelCount(), size_t(250000));
    EXPECT_GT(e->PreviewPixelCount(), size_t(200000));
    for (size_t i = 0; i < e->PreviewPixelCount(); ++i)
        ASSERT_EQ(e->m_psMWeightPreviewBuffer[i], 0);
}
