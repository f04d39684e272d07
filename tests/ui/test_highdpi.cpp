// Scaled screens. Qt fixes the scale factor when the application object is
// made, so the tests of the "Scaled" fixtures run in this process at the
// factor it has (1 in a plain run) and once more per factor in a child run of
// this same binary with QT_SCALE_FACTOR set (ScaleFactors.*). They compare
// what the widgets draw, device pixel by device pixel, with what a pointer on
// that device pixel reads: a platform reports the pointer over device pixel
// e at e / scale factor in window coordinates.

#include "childrun.h"
#include "uifixture.h"

#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrcursor.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/views/HDRCompareDockWidget.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/editors/hdrcropwindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>

#include <cmath>
#include <vector>

namespace {

// The factor the scaled run was started with (1 in a plain run).
qreal expectedScale()
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? 1.0 : factor.toDouble();
}

// red = column, green = row of every pixel, so a colour names its pixel
QPixmap numberedPixmap(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 255, y & 255, (x * 7 + y) & 255));
    return QPixmap::fromImage(img);
}

void hoverAt(QWidget* w, QPointF p)
{
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The device pixels (of a grab of `top`) that lie wholly inside `area`, given
// in `top`'s coordinates, visited with the pointer position over each.
template <class Visit>
void forDevicePixels(QWidget* top, const QRectF& area, qreal scale, Visit visit)
{
    const int x0 = static_cast<int>(std::ceil(area.left() * scale)), x1 = static_cast<int>(std::floor(area.right() * scale));
    const int y0 = static_cast<int>(std::ceil(area.top() * scale)), y1 = static_cast<int>(std::floor(area.bottom() * scale));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            visit(x, y, QPointF(qreal(x) / scale, qreal(y) / scale));
    (void)top;
}

class ScaledTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        HDRCursor::Init();
    }
    // The scaled run really runs scaled.
    static void expectScale(QWidget* shown)
    {
        EXPECT_DOUBLE_EQ(shown->devicePixelRatioF(), expectedScale());
    }
};

} // namespace

// ---- the central preview ------------------------------------------------------------------

class ScaledPreview : public ScaledTest {};

// At every zoom (fitted too), also panned so that the picture starts between
// two device pixels, the position and colour the status bar is given, the
// magnifier's centre and the pipette's rule name the pixmap pixel drawn on
// the device pixel under the pointer. On a screen scaled by 1.25 or 1.5 the
// toolkit's scaling of the drawn picture and the pointer's position between
// whole pixels used to disagree by one pixel on a good share of the screen.
TEST_F(ScaledPreview, ThePixelUnderThePointerIsTheOneDrawnThere)
{
    QToolBar toolBar;
    HDRImagePreview preview(nullptr, &toolBar, nullptr);
    preview.resize(263, 181);
    preview.show();
    QApplication::processEvents();
    expectScale(&preview);
    const qreal scale = preview.devicePixelRatioF();
    const int w = 101, h = 67; // odd sides: no zoom maps them onto whole label sizes
    preview.SetPixmap(numberedPixmap(w, h));
    _QPreviewLabel* label = preview.PreviewLabel();
    QWidget* viewport = preview.ScrollArea()->viewport();
    std::vector<std::pair<QPoint, QRgb>> moves;
    QObject context;
    QObject::connect(label, &_QPreviewLabel::moveSignal, &context, [&](QPoint p, QRgb c) { moves.emplace_back(p, c); });
    for (int zoom : {100, 110, 125, 150, 175, 200, 250, 333, 25, 50, 75, 0}) {
        SCOPED_TRACE(zoom);
        if (zoom == 0) {
            preview.FitButton()->click();
        } else {
            preview.ZoomSlider()->SetValueInt(zoom);
            preview.resizeLabel(false);
        }
        for (QScrollBar* bar : {preview.ScrollArea()->horizontalScrollBar(), preview.ScrollArea()->verticalScrollBar()})
            bar->setValue(bar->maximum() / 3 | 1);
        QApplication::processEvents();
        const QImage shot = preview.grab().toImage();
        const QRectF shown = QRectF(label->mapTo(&preview, QPointF(0, 0)), QSizeF(label->size())) &
                             QRectF(viewport->mapTo(&preview, QPointF(0, 0)), QSizeF(viewport->size()));
        int wrong = 0, checked = 0;
        QString first;
        forDevicePixels(&preview, shown, scale, [&](int x, int y, QPointF at) {
            const QPoint p = label->PixmapPixel(label->mapFrom(&preview, at));
            const QRgb drawn = shot.pixel(x, y);
            ++checked;
            if (qRed(drawn) != p.x() || qGreen(drawn) != p.y()) {
                if (!wrong++)
                    first = QStringLiteral("device (%1,%2): drawn (%3,%4), read (%5,%6)")
                                .arg(x).arg(y).arg(qRed(drawn)).arg(qGreen(drawn)).arg(p.x()).arg(p.y());
            }
        });
        EXPECT_GT(checked, 200);
        EXPECT_EQ(wrong, 0) << first.toStdString();
        // The pointer moved along a row of device pixels through the middle:
        // position and colour reported are those drawn there; the magnifier's
        // centre cell shows the same colour.
        const int row = static_cast<int>(std::floor(shown.center().y() * scale));
        int reportedWrong = 0;
        QApplication::setOverrideCursor(Qt::CrossCursor);
        forDevicePixels(&preview, QRectF(shown.left(), row / scale, shown.width(), 1.0 / scale), scale,
                        [&](int x, int y, QPointF at) {
                            if (x % 3)
                                return; // every third device pixel is enough
                            moves.clear();
                            hoverAt(label, label->mapFrom(&preview, at));
                            const QRgb drawn = shot.pixel(x, y);
                            if (moves.size() != 1 || moves[0].first != QPoint(qRed(drawn), qGreen(drawn)) ||
                                moves[0].second != drawn)
                                ++reportedWrong;
                            const QPoint p = moves.empty() ? QPoint() : moves[0].first;
                            if (p.x() >= 3 && p.y() >= 3 && p.x() < w - 3 && p.y() < h - 3 &&
                                label->Magnifier()->pixmap().toImage().pixel(3 * 15 + 7, 3 * 15 + 7) != drawn)
                                ++reportedWrong;
                        });
        QApplication::restoreOverrideCursor();
        EXPECT_EQ(reportedWrong, 0);
    }
}

// The magnifier sits below and right of the pointer; at the screen's right
// and bottom edges (a preview in a maximised window) it used to reach past
// them, and now turns to the other side of the pointer.
TEST_F(ScaledPreview, MagnifierStaysOnTheScreen)
{
    QToolBar toolBar;
    HDRImagePreview preview(nullptr, &toolBar, nullptr);
    preview.resize(300, 200);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    preview.move(available.right() + 1 - 300, available.bottom() + 1 - 200);
    preview.show();
    preview.SetPixmap(numberedPixmap(400, 300));
    QApplication::processEvents();
    _QPreviewLabel* label = preview.PreviewLabel();
    QWidget* viewport = preview.ScrollArea()->viewport();
    const QPoint inViewport[] = {QPoint(20, 20), QPoint(viewport->width() - 3, 20), QPoint(20, viewport->height() - 3),
                                 QPoint(viewport->width() - 3, viewport->height() - 3)};
    for (const QPoint& at : inViewport) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        const QPointF local = label->mapFrom(viewport, QPointF(at));
        const QPoint pointer = label->mapToGlobal(local).toPoint();
        QApplication::setOverrideCursor(Qt::CrossCursor);
        hoverAt(label, local);
        QApplication::restoreOverrideCursor();
        const QRect magnifier(label->Magnifier()->pos(), label->Magnifier()->size());
        EXPECT_TRUE(available.contains(magnifier));
        EXPECT_FALSE(magnifier.contains(pointer)); // beside the pointer, never under it
    }
}

// ---- editors: the pixel a pointer is over ------------------------------------------------

class ScaledPointer : public ScaledTest {};

namespace {

// Every pixel filled in a colour of its own, as the editors draw their shapes
// and handles: in pixels, which the screen's scaling lays out.
class NumberedPixels : public QWidget {
public:
    NumberedPixels() { setFixedSize(41, 23); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                painter.fillRect(QRect(x, y, 1, 1), QColor(x, y, 7));
    }
};

} // namespace

// The pixel the editors take for a pointer on a device pixel is the one drawn
// on that device pixel; the rounded position (what the editors used) names
// the next pixel for every other device pixel on a screen scaled by 2. Drawn
// at an odd place in a window, so that pixels start between device pixels.
TEST_F(ScaledPointer, ThePixelUnderThePointerIsTheOneDrawnThere)
{
    QWidget window;
    window.resize(97, 61);
    auto* pixels = new NumberedPixels;
    pixels->setParent(&window);
    pixels->move(13, 7);
    window.show();
    QApplication::processEvents();
    expectScale(&window);
    const qreal scale = window.devicePixelRatioF();
    const QImage shot = window.grab().toImage();
    int wrong = 0, checked = 0;
    QString first;
    forDevicePixels(&window, QRectF(pixels->geometry()), scale, [&](int x, int y, QPointF at) {
        const QPoint p = _gui::PointerPixel(pixels->mapFrom(&window, at), pixels->devicePixelRatioF());
        const QRgb drawn = shot.pixel(x, y);
        ++checked;
        if (qRed(drawn) != p.x() || qGreen(drawn) != p.y())
            if (!wrong++)
                first = QStringLiteral("device (%1,%2): drawn (%3,%4), taken (%5,%6)")
                            .arg(x).arg(y).arg(qRed(drawn)).arg(qGreen(drawn)).arg(p.x()).arg(p.y());
    });
    EXPECT_GE(checked, 41 * 23 - 64 - 1);
    EXPECT_EQ(wrong, 0) << first.toStdString();
}

// A click on the compare dock's frame moves the divider as a click on the
// pixel under the pointer does, at every device pixel of a row.
TEST_F(ScaledPointer, CompareDividerJumpsToThePixelUnderThePointer)
{
    QWidget widget;
    widget.resize(60, 40);
    widget.show();
    const qreal scale = widget.devicePixelRatioF();
    expectScale(&widget);
    auto dividerAfterPress = [](QPointF at) {
        CCompareDivider divider;
        _hlp::SRangedRect<int> frame;
        frame.SetRange(_hlp::SRange<int>(0, 300), _hlp::SRange<int>(0, 200));
        frame.Set(0, 0, 300, 200);
        divider.SetImageFrame(frame);
        divider.SetOrientation(CCompareDivider::eO_VERTICAL);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        divider.OnMousePressEvent(&press);
        return divider.GetDividerPoints();
    };
    for (int device = static_cast<int>(std::ceil(60 * scale)); device < static_cast<int>(std::ceil(90 * scale)); ++device) {
        SCOPED_TRACE(device);
        // the pixel drawn on device pixel `device`: its centre lies in it
        const int pixel = static_cast<int>(std::ceil((device + 0.5) / scale)) - 1;
        EXPECT_EQ(dividerAfterPress(QPointF(device / scale, 100.0)), dividerAfterPress(QPointF(pixel, 100.0)));
    }
}

// ---- the same tests at the scale factors of common screens -------------------------------

TEST(ScaleFactors, ScaledTestsPassAtEveryFactor)
{
    for (const char* factor : {"1.25", "1.5", "2"}) {
        SCOPED_TRACE(factor);
        const SChildRun run = runChild(QStringLiteral("Scaled*.*"), {{QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(factor)}});
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
    }
}
