// Crop settings and the caption layout shared by the crop dialog and the
// result writer.

#include "uifixture.h"

#include "document/files/cropdata.h"
#include "ui/toolkit/AK_Global.h"

#include <QImage>
#include <QPainter>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A crop rectangle over the whole w by h picture from the origin.
SCropRect Target(int w, int h) { return SCropRect(0, 0, w, h); }

// Counts the rows that hold any non-black pixel, with alpha masked off by 0xffffff, and returns
// the first and last such rows; both stay -1 for a blank image.
int InkRows(const QImage& img, int& first, int& last)
{
    first = -1;
    last = -1;
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] & 0xffffffu) {
                if (first < 0)
                    first = y;
                last = y;
                ++n;
                // One ink pixel is enough for a row, so each row counts once.
                break;
            }
        }
    }
    return n;
}

} // namespace

TEST(CropData, DefaultsAndReset)
{
    SCropData d;
    EXPECT_FALSE(d.bHasSelection);
    EXPECT_TRUE(d.bTextBottom);
    EXPECT_FALSE(d.bTextBackground);
    EXPECT_EQ(d.fAspect, -1.0f);
    EXPECT_EQ(d.iTextSize, 1);
    EXPECT_TRUE(d.strText.isEmpty());
    EXPECT_EQ(d.strFont, "Arial");
    EXPECT_EQ(d.rcCrop.Left(), 0.0f);
    EXPECT_EQ(d.rcCrop.Top(), 0.0f);
    EXPECT_EQ(d.rcCrop.Right(), 1.0f);
    EXPECT_EQ(d.rcCrop.Bottom(), 1.0f);

    d.bHasSelection = true;
    d.bTextBottom = false;
    d.bTextBackground = true;
    d.fAspect = 2.0f;
    d.iTextSize = 2;
    d.strText = "x";
    d.strFont = "Courier";
    d.rcCrop.Set(0.1f, 0.2f, 0.3f, 0.4f);
    // Reset returns every field, the crop rectangle included, to the defaults checked above.
    d.Reset();
    EXPECT_EQ(d.iTextSize, 1);
    EXPECT_EQ(d.fAspect, -1.0f);
    EXPECT_TRUE(d.bTextBottom && !d.bTextBackground && !d.bHasSelection);
    EXPECT_EQ(d.strFont, "Arial");
    EXPECT_EQ(d.rcCrop.Left(), 0.0f);
    EXPECT_EQ(d.rcCrop.Bottom(), 1.0f);

    SCropResult r;
    EXPECT_TRUE(r.bCancelled);
    r.bCancelled = false;
    r.cropData.strText = "y";
    r.Reset();
    EXPECT_TRUE(r.bCancelled);
    EXPECT_TRUE(r.cropData.strText.isEmpty());
}

// The crop record's rectangles agree with the crop window's toolkit
// rectangles bit for bit: every edge held in 0..1 (a NaN kept), widths and
// heights never negative, so a crop chosen in the window cuts the same pixels.
TEST(CropData, RectanglesAgreeWithTheToolkitRectangles)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float l, t, r, b;
    };
    // In-range, out-of-range, reversed, NaN, infinite and near-0 or near-1 edges, so clamping and
    // ordering are checked at their limits.
    const Case cases[] = {
        {0.1f, 0.2f, 0.7f, 0.9f},   {0.0f, 0.0f, 1.0f, 1.0f},    {-0.5f, -0.0f, 1.5f, 2.0f},
        {0.8f, 0.6f, 0.2f, 0.1f},   {nan, 0.5f, nan, 0.5f},       {-inf, inf, 1.0000001f, -1e-30f},
        {1e-30f, 0.99999994f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3 %4").arg(c.l).arg(c.t).arg(c.r).arg(c.b).toStdString());
        SCropRectRel rel;
        rel.Set(c.l, c.t, c.r, c.b);
        _hlp::SRangedRectRel toolkit;
        toolkit.Set(c.l, c.t, c.r, c.b);
        const float mine[] = {rel.Left(), rel.Top(), rel.Right(), rel.Bottom(), rel.Width(), rel.Height()};
        const float theirs[] = {toolkit.Left(),  toolkit.Top(),   toolkit.Right(),
                                toolkit.Bottom(), toolkit.Width(), toolkit.Height()};
        for (int k = 0; k < 6; ++k) {
            // NaN bit patterns may differ, so only NaN-ness is compared; otherwise memcmp also
            // tells -0.0 from 0.0, which == would not.
            if (std::isnan(theirs[k]))
                EXPECT_TRUE(std::isnan(mine[k])) << k;
            else
                EXPECT_EQ(std::memcmp(&mine[k], &theirs[k], sizeof(float)), 0) << k << ": " << mine[k] << " " << theirs[k];
        }

        // Pixel rectangles from the finite cases only.
        if (!std::isfinite(c.l) || !std::isfinite(c.t) || !std::isfinite(c.r) || !std::isfinite(c.b))
            continue;
        // Edges scaled by 100 and truncated to whole pixels.
        const int il = int(c.l * 100.0f), it = int(c.t * 100.0f), ir = int(c.r * 100.0f), ib = int(c.b * 100.0f);
        const SCropRect px(il, it, ir, ib);
        _hlp::SRangedRect<int> toolkitPx;
        // The toolkit rectangle gets the full int range so that it clamps nothing, and only the
        // widths and heights are compared.
        toolkitPx.SetRange(_hlp::SRange<int>(INT_MIN, INT_MAX), _hlp::SRange<int>(INT_MIN, INT_MAX));
        toolkitPx.Set(il, it, ir, ib);
        EXPECT_EQ(px.Width(), toolkitPx.Width());
        EXPECT_EQ(px.Height(), toolkitPx.Height());
    }
}

TEST(CropCaption, LayoutFollowsTheTargetSize)
{
    struct Case {
        int w, h, size;
        bool valid;
        float point;
        int margin;
    };
    // 3000 by 2000 at class 1 gives a point size of 2000/30 and a margin of 100, and 900 by 600
    // gives 20 and 30; a zero side, or a class outside 0..2, gives no valid layout.
    const Case cases[] = {
        {3000, 2000, 1, true, 2000.0f / 30.0f, 100},
        {900, 600, 1, true, 20.0f, 30},
        {30, 30, 0, true, 0.75f, 1},
        {400, 300, 2, true, 15.0f, 15},
        {0, 30, 0, false, 0.0f, 0},
        {30, 0, 1, false, 0.0f, 0},
        {300, 300, 3, false, 0.0f, 0},
        {300, 300, -1, false, 0.0f, 0},
        {1, 1, 2, true, 0.05f, 1},
    };
    for (const Case& c : cases) {
        SCropData d;
        d.iTextSize = c.size;
        const SCropCaptionLayout l = CropCaptionLayout(Target(c.w, c.h), c.w, c.h, d);
        SCOPED_TRACE(QString("%1 x %2 class %3").arg(c.w).arg(c.h).arg(c.size).toStdString());
        ASSERT_EQ(l.bValid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_FLOAT_EQ(l.fPointSize, c.point);
        EXPECT_EQ(l.iMargin, c.margin);
        // The text rectangle spans the full width, inset by the margin at top and bottom.
        EXPECT_EQ(l.rcText, QRect(0, c.margin, c.w, c.h - 2 * c.margin));
    }
    // The point size never falls below 0.01; the text rectangle stays on the device.
    SCropData d;
    d.iTextSize = 0;
    EXPECT_FLOAT_EQ(CropCaptionLayout(Target(4, 200), 4, 200, d).fPointSize, 0.1f);
    // On a 500 by 400 device the text rectangle takes the device's size below the 30 margin, not
    // the 900 by 600 target's.
    EXPECT_EQ(CropCaptionLayout(Target(900, 600), 500, 400, d).rcText, QRect(0, 30, 500, 400));
}

TEST(CropCaption, TextAtTheChosenEdgeInWhite)
{
    SCropData d;
    d.strText = "Lumivex";
    for (bool bottom : {true, false}) {
        d.bTextBottom = bottom;
        QImage img(600, 400, QImage::Format_RGB32);
        // Opaque black, so any ink from the caption shows in InkRows.
        img.fill(0xff000000u);
        {
            QPainter p(&img);
            DrawCropCaptionOnDevice(p, d);
        }
        int first = 0, last = 0;
        ASSERT_GT(InkRows(img, first, last), 0) << "bottom " << bottom;
        if (bottom) {
            // The bottom caption lies in the lower half; the top one lies in the upper half.
            EXPECT_GT(first, 200);
            EXPECT_LE(last, 400 - 20); // above the bottom margin
        } else {
            EXPECT_GE(first, 20); // below the top margin
            EXPECT_LT(last, 200);
        }
        // Centred: the ink's columns are symmetric about the middle within a few pixels.
        int minX = 600, maxX = -1;
        bool white = false;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x)
                if (img.pixel(x, y) & 0xffffffu) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    // At least one pixel is fully white, not only grey edge pixels.
                    white = white || (img.pixel(x, y) == 0xffffffffu);
                }
        EXPECT_NEAR((minX + maxX) / 2.0, 300.0, 6.0);
        EXPECT_TRUE(white);
    }
}

TEST(CropCaption, BoxOnlyInThePreviewAndInsideTheTarget)
{
    SCropData d;
    d.strText = "Box";
    d.bTextBackground = true;
    QImage img(300, 200, QImage::Format_ARGB32);
    img.fill(0xff000000u);
    {
        QPainter p(&img);
        // Drawn with the last argument false as the reference for how many pixels are already
        // exact grey 32.
        DrawCropCaption(p, Target(300, 200), d, false);
    }
    auto boxGrey = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == qRgb(32, 32, 32);
        return n;
    };
    const int plainGrey = boxGrey(img);
    QImage boxed(300, 200, QImage::Format_ARGB32);
    boxed.fill(0xff000000u);
    QPainter p(&boxed);
    p.setPen(Qt::red);
    const QPen pen = p.pen();
    DrawCropCaption(p, Target(300, 200), d, true);
    // The check runs while the painter is still active, before end().
    EXPECT_EQ(p.pen(), pen); // pen restored
    p.end();
    // 64 grey at half alpha over black: 32.
    EXPECT_GT(boxGrey(boxed), plainGrey + 100);

    // In a smaller target the box is clamped to it: outside stays black.
    QImage inner(300, 200, QImage::Format_ARGB32);
    inner.fill(0xff000000u);
    // Target spans x 100..200 and y 50..120, both edges included by the test at 590.
    const SCropRect target(100, 50, 200, 120);
    QPainter q(&inner);
    DrawCropCaption(q, target, d, true);
    q.end();
    int inside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool in = x >= 100 && x <= 200 && y >= 50 && y <= 120;
            // ASSERT stops the scan at the first pixel drawn outside the target.
            if (!in)
                ASSERT_EQ(inner.pixel(x, y), 0xff000000u) << x << "," << y;
            else
                inside += inner.pixel(x, y) != 0xff000000u;
        }
    EXPECT_GT(inside, 0);
}
