/*
 * Numeric helpers in _hlp, and widget and painting helpers in _gui. The numeric part rounds with
 * truncation that handles NaN and int overflow, interpolates back and forth, wraps ratios, fits
 * sizes to an aspect ratio and formats into bounded buffers. The widget part sets layout spacing
 * and scaled sizes, maps pointer positions to pixmap and device pixels, and keeps windows on the
 * screens. KeepOnScreen gathers the screens with the primary first and lets FrameOntoScreens
 * choose the placement. Each shadowed painter saves and restores the painter, draws a dark 2e2e2e
 * stroke first and then the caller's pen, so the caller's state survives.
 */
#include "ui/toolkit/AK_Global.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QGridLayout>
#include <QLine>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace _hlp {

namespace {
// Truncation toward zero with NaN and the ends of the int range handled.
int truncToInt(float x)
{
    // NaN is the only value unequal to itself and maps to 0; the range checks come before the cast
    // because casting an out-of-range float to int is undefined.
    if (!(x == x))
        return 0;
    // As a float this constant is 2^31, one past INT_MAX, so any value reaching it saturates.
    if (x >= 2147483647.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(x);
}
} // namespace

int MathRound(float x)
{
    // Half away from zero: 2.5 becomes 3.0 and then 3, and -2.5 becomes -3.0 and then -3.
    return x >= 0.0f ? truncToInt(x + 0.5f) : truncToInt(x - 0.5f);
}

float MathRound(float x, unsigned int digits)
{
    // More than 8 digits returns x untouched; zero digits uses the integer rounding above.
    if (digits > 8)
        return x;
    if (digits == 0)
        return static_cast<float>(MathRound(x));
    // Example: x 1.2345 with 2 digits scales to 123.45, rounds to 123 and divides back to 1.23.
    const float scale = std::pow(10.0f, static_cast<float>(digits));
    const float scaled = x * scale;
    const int whole = scaled >= 0.0f ? truncToInt(scaled + 0.5f) : truncToInt(scaled - 0.5f);
    return static_cast<float>(whole) / scale;
}

int MathCycle(int a, int b, float t)
{
    t = MathClamp(t, 0.0f, 1.0f);
    // u rises from 0 at t 0 to 1 at t 0.5 and falls back to 0 at t 1. For example, t 0.25 and t
    // 0.75 both give u 0.5.
    const float u = t <= 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
    return MathLerp<int>(a, b, u);
}

QColor MathCycle(QColor const& c1, QColor c2, float t)
{
    // Every channel, alpha included, cycles with the same t.
    return QColor(MathCycle(c1.red(), c2.red(), t), MathCycle(c1.green(), c2.green(), t),
                  MathCycle(c1.blue(), c2.blue(), t), MathCycle(c1.alpha(), c2.alpha(), t));
}

float MathLimitToMax(float a, float b, float c)
{
    // A zero, negative or NaN a or b answers 0, which also keeps b out of the division.
    if (!(a > 0.0f) || !(b > 0.0f))
        return 0.0f;
    float r = a / b;
    // With an offset the ratio wraps to its fractional part: a 3, b 2, c 0.25 gives 1.75 and then
    // 0.75. Without one, 1.5 is clamped to 1.
    if (c > 0.0f)
        r = (r + c) - std::floor(r + c);
    return MathClamp(r, 0.0f, 1.0f);
}

QSizeF MathAdjustAspect(QSizeF const& size, QSizeF const& aspect)
{
    // Any non-positive or NaN dimension returns the size unchanged.
    if (!(size.width() > 0) || !(size.height() > 0) || !(aspect.width() > 0) || !(aspect.height() > 0))
        return size;
    const float ratioSize = static_cast<float>(size.width()) / static_cast<float>(size.height());
    const float ratioAspect = static_cast<float>(aspect.width()) / static_cast<float>(aspect.height());
    QSizeF out = size;
    // The dimension that is too long shrinks, so the result fits inside size with aspect's ratio:
    // 400 x 200 with aspect 1 x 1 gives 200 x 200.
    if (ratioSize > ratioAspect)
        out.setWidth(ratioAspect * static_cast<float>(size.height()));
    else if (ratioSize < ratioAspect)
        out.setHeight(static_cast<float>(size.width()) / ratioAspect);
    return out;
}

unsigned int StrPrintFV(char* buffer, unsigned int size, char const* format, va_list args)
{
    // No buffer or a zero size writes nothing; a null format leaves an empty string.
    if (!buffer || size == 0)
        return 0;
    if (!format) {
        buffer[0] = '\0';
        return 0;
    }
    const int n = std::vsnprintf(buffer, size, format, args);
    // vsnprintf returns the full output length, not the stored one, or a negative value on an
    // encoding error.
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // Returns what was actually stored: size 8 with an 11-character result stores 7 characters and
    // terminates at index 7.
    const unsigned int written = static_cast<unsigned int>(n) < size ? static_cast<unsigned int>(n) : size - 1;
    buffer[written] = '\0';
    return written;
}

unsigned int StrPrintF(char* buffer, unsigned int size, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    const unsigned int n = StrPrintFV(buffer, size, format, args);
    va_end(args);
    return n;
}

} // namespace _hlp

namespace _gui {

using _hlp::MathRound;

void AdjustLayout(QGridLayout* layout)
{
    if (layout)
        layout->setSpacing(20);
}

void AdjustLayout(QHBoxLayout* layout)
{
    if (layout)
        layout->setSpacing(20);
}

void AdjustLayout(QVBoxLayout* layout)
{
    if (layout)
        layout->setSpacing(4);
}

// Scales by 1.3 and rounds: height 20 gives 26, while width 100 gives 130 plus 6, so 136.
int AdjustHeight(int h) { return MathRound(static_cast<float>(h * 1.3)); }

int AdjustWidth(int w) { return MathRound(static_cast<float>(w * 1.3)) + 6; }

QString HtmlToolTip(const QString& text)
{
    // Text is inserted as it is, so markup inside it is rendered; the trailing empty paragraph
    // follows the heading.
    return QStringLiteral("<H3><p>") + text + QStringLiteral("</p></H3><p></p>");
}

bool IsPixmapValid(QPixmap const* pixmap) { return pixmap && !pixmap->isNull(); }

int ShownPixelToPixmap(qreal position, int shownSize, int pixmapSize)
{
    // Returns -1 for non-positive sizes or a non-finite position. Other results may fall outside 0
    // to pixmapSize - 1, so callers check the range.
    if (shownSize <= 0 || pixmapSize <= 0 || !std::isfinite(position))
        return -1;
    // Far outside the picture the answer only has to stay outside it.
    const qreal bound = qreal(shownSize) + 1.0;
    // Clamping to one past the shown size keeps the product small, and a point beyond the picture
    // still maps beyond it.
    const qreal at = std::clamp(position, -bound, bound);
    if (at == std::floor(at)) {
        // whole positions (every position at one device pixel per pixel) in whole numbers
        const long long product = static_cast<long long>(at) * pixmapSize;
        // C++ division truncates, so a negative product with a remainder is stepped down. For
        // example, position -1 with shown size 3 and pixmap 2 gives -2 / 3 = 0, corrected to -1.
        long long index = product / shownSize; // floor division, also left of the picture
        if (product % shownSize != 0 && product < 0)
            --index;
        return static_cast<int>(index);
    }
    // A position between whole pixels: the left (upper) edge of a device
    // pixel on a scaled screen, one device pixel being 1 / scale of a pixel.
    // The small allowance keeps an edge that falls on a pixmap pixel's edge
    // (e.g. 2 / 1.5 * 1.5) from rounding down to the pixel before it; any real
    // distance to such an edge is far larger (about 1 / (5 * shownSize)).
    const double shown = static_cast<double>(at) * pixmapSize / shownSize;
    // Example: position 0.5 with shown size 100 and pixmap 300 gives 1.5, floored to 1.
    return static_cast<int>(std::floor(shown + 1e-9 * std::max(1.0, std::fabs(shown))));
}

QPoint PointerPixel(const QPointF& position, qreal devicePixelRatio)
{
    // Ratios below 1 and non-finite ratios count as 1.
    const qreal ratio = std::isfinite(devicePixelRatio) && devicePixelRatio >= 1.0 ? devicePixelRatio : 1.0;
    // Half a device pixel to its centre. A centre that falls on the edge
    // between two pixels (at 1.25 or 1.5 with the widget between device
    // pixels) is drawn as part of the pixel before the edge; the small
    // allowance keeps it there through rounding errors.
    const qreal half = 0.5 / ratio - 1e-9;
    auto pixel = [half](qreal v) {
        if (!std::isfinite(v))
            return 0;
        // At ratio 2, half is just under 0.25: 3.5 gives 3.75 and pixel 3, while 3.75 gives just
        // under 4, still pixel 3. The clamp keeps floor and cast in range; non-finite gives 0.
        return static_cast<int>(std::floor(std::clamp(v + half, qreal(INT_MIN / 2), qreal(INT_MAX / 2))));
    };
    return QPoint(pixel(position.x()), pixel(position.y()));
}

QPoint PointerPixel(const QSinglePointEvent* event, const QWidget* widget)
{
    if (!event)
        return QPoint();
    // A null event gives (0, 0); without a widget the application's ratio is used.
    return PointerPixel(event->position(), widget ? widget->devicePixelRatioF() : qGuiApp->devicePixelRatio());
}

QRect FrameOntoScreens(const QRect& frame, const QList<QRect>& screens, const QSize& minimum)
{
    QRegion outside(frame);
    for (const QRect& screen : screens)
        outside -= screen;
    // Nothing left after removing every screen means the frame already lies on the screens. That
    // frame, an empty frame, or an empty screen list comes back unchanged.
    if (screens.isEmpty() || frame.isEmpty() || outside.isEmpty())
        return frame;
    // The largest overlap wins and ties keep the earlier screen; with no overlap the first screen,
    // the primary from KeepOnScreen, is the target.
    QRect target = screens.first();
    long long best = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen & frame;
        const long long area = static_cast<long long>(common.width()) * common.height();
        if (!common.isEmpty() && area > best) {
            best = area;
            target = screen;
        }
    }
    // The size is capped by the target screen but never goes below the minimum, so the minimum may
    // still exceed the screen.
    const int w = std::max(std::min(frame.width(), target.width()), minimum.width());
    const int h = std::max(std::min(frame.height(), target.height()), minimum.height());
    // Right and bottom edges first, so that a frame larger than the screen
    // keeps its top-left corner on it.
    const int x = std::max(std::min(frame.left(), target.left() + target.width() - w), target.left());
    const int y = std::max(std::min(frame.top(), target.top() + target.height() - h), target.top());
    return QRect(x, y, w, h);
}

int HeightBeyondScreen(QWidget* dialog)
{
    // Measures against the screen of the parent's top-level window, or the dialog's own when it
    // has no parent.
    const QWidget* anchor = dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
    const QScreen* screen = anchor->screen();
    if (!screen || !dialog->layout())
        return 0;
    // Activating the layout first makes sizeHint reflect the current contents.
    dialog->layout()->activate();
    // A title bar the window system has not reported yet is allowed for.
    constexpr int kTitleBar = 32;
    const int decoration = std::max(dialog->frameGeometry().height() - dialog->geometry().height(), kTitleBar);
    // Positive is how far the dialog would overflow the available height; negative is room left.
    // For example, 900 + 32 - 1040 gives -108.
    return dialog->sizeHint().height() + decoration - screen->availableGeometry().height();
}

void KeepOnScreen(QWidget* window)
{
    // Maximized and full-screen windows are left where they are.
    if (!window || window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QList<QRect> screens;
    // Primary first, so a frame off every screen lands on the primary.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    // Frame minus client on each side. Resize and minimumSize use client sizes, while placement
    // works with the frame.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    const QSize decoration(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect placed = FrameOntoScreens(frame, screens, window->minimumSize() + decoration);
    if (placed == frame)
        return;
    // Resize takes the client size, so the decoration comes off again.
    window->resize(placed.size() - decoration);
    window->move(placed.topLeft()); // a top-level's position is its frame's
}

// Left is the action button and right the context button.
bool IsActionButton(Qt::MouseButton button) { return button == Qt::LeftButton; }
bool IsContextButton(Qt::MouseButton button) { return button == Qt::RightButton; }
bool IsActionButtonPressed(Qt::MouseButtons buttons) { return buttons.testFlag(Qt::LeftButton); }
bool IsContextButtonPressed(Qt::MouseButtons buttons) { return buttons.testFlag(Qt::RightButton); }

void DrawEllipse(QPainter& p, QPoint const& c, int r)
{
    if (r <= 0)
        return;
    // The QPoint corners are inclusive, giving a 2r + 1 square like DrawArc's, so both trace the
    // same circle. A radius of 0 or less draws nothing.
    p.drawEllipse(QRect(QPoint(c.x() - r, c.y() - r), QPoint(c.x() + r, c.y() + r)));
}

void DrawArc(QPainter& p, QPoint const& c, int r, int start, int span)
{
    if (r <= 0 || span <= 0)
        return;
    // Qt measures angles in sixteenths of a degree, so whole degrees are multiplied by 16. A
    // non-positive span draws nothing.
    p.drawArc(QRect(c.x() - r, c.y() - r, 2 * r + 1, 2 * r + 1), start * 16, span * 16);
}

void DrawCross(QPainter& p, QPointF const& c, float size)
{
    // The centre is rounded to a whole pixel; size 10 reaches 5 each way on both diagonals.
    const float x = MathRound(static_cast<float>(c.x()), 0);
    const float y = MathRound(static_cast<float>(c.y()), 0);
    const float h = size / 2.0f;
    p.drawLine(QPointF(x - h, y - h), QPointF(x + h, y + h));
    p.drawLine(QPointF(x + h, y - h), QPointF(x - h, y + h));
}

void DrawPolygon(QPainter& p, QPoint const* points, unsigned int n)
{
    if (n == 0 || !points)
        return;
    p.save();
    const QPolygon outline(QList<QPoint>(points, points + n));
    QPolygon fill(outline);
    // Each vertex moves one pixel down-right only when that point is still inside the outline, so
    // the fill shrinks on those sides.
    for (QPoint& pt : fill) {
        const QPoint moved = pt + QPoint(1, 1);
        if (outline.containsPoint(moved, Qt::OddEvenFill))
            pt = moved;
    }
    const QPen pen = p.pen();
    const QBrush brush = p.brush();
    // The fill uses the caller's brush with no pen, then the outline uses the caller's pen with no
    // brush.
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPolygon(fill, Qt::OddEvenFill);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(outline, Qt::OddEvenFill);
    p.restore();
}

namespace {
QPen shadowPen(QPainter const& p, int width)
{
    // Keeps the caller's pen style and changes only its colour and width.
    QPen pen = p.pen();
    pen.setColor(QColor(0x2e, 0x2e, 0x2e));
    pen.setWidth(width);
    return pen;
}
} // namespace

void DrawShadowedEllipse(QPainter& p, QPoint const& c, int r)
{
    p.save();
    const QPen own = p.pen();
    // The shadow is drawn one pixel down-right first, so the caller's stroke covers it except
    // below and to the right.
    p.setPen(shadowPen(p, 2));
    DrawEllipse(p, c + QPoint(1, 1), r);
    p.setPen(own);
    DrawEllipse(p, c, r);
    p.restore();
}

void DrawShadowedArc(QPainter& p, QPoint const& c, int r, int start, int span)
{
    p.save();
    const QPen own = p.pen();
    p.setPen(shadowPen(p, 2));
    DrawArc(p, c + QPoint(1, 1), r, start, span);
    p.setPen(own);
    DrawArc(p, c, r, start, span);
    p.restore();
}

void DrawShadowedLine(QPainter& p, QLine const& line)
{
    p.save();
    const QPen own = p.pen();
    p.setPen(shadowPen(p, 2));
    p.drawLine(line.translated(1, 1));
    p.setPen(own);
    p.drawLine(line);
    p.restore();
}

void DrawShadowedText(QPainter& p, int x, int y, QString const& text)
{
    p.save();
    const QPen own = p.pen();
    // Text uses a 1-pixel shadow pen.
    p.setPen(shadowPen(p, 1));
    p.drawText(x + 1, y + 1, text);
    p.setPen(own);
    p.drawText(x, y, text);
    p.restore();
}

void DrawShadowedCross(QPainter& p, QPointF const& c, float size)
{
    p.save();
    const QPen own = p.pen();
    p.setPen(shadowPen(p, 2));
    // Unlike the others, this shadow is not offset; it shows only where its 2-pixel stroke is
    // wider than the caller's pen.
    DrawCross(p, c, size);
    p.setPen(own);
    DrawCross(p, c, size);
    p.restore();
}

} // namespace _gui
