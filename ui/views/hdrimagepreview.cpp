/*
 * Shows a picture in a zoomable, drag-panned preview with a toolbar and a status bar that reads
 * out the pixel under the pointer. _QScrollArea turns mouse drags into cursorDrag offsets measured
 * from the press point; _QPreviewLabel paints the pixmap with nearest-pixel scaling, a magnifier
 * window, a navigator while panning and a playback overlay. HDRImagePreview wires these together:
 * the label's moveSignal feeds updateStatusBar, and wheel, slider, fit and double-click requests
 * all end in resizeLabel, which sizes the label from the picture size SetPixmap stored. The
 * constructor registers the widget and its label in two globals, which the destructor clears and
 * the playback overlay reads.
 */
#include "ui/views/hdrimagepreview.h"

#include "document/series/exposure.h"
#include "engine/MP_calc.h"
#include "ui/options/options.h"
#include "ui/seams/viewhost.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrcursor.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/styleengine.h"
#include "ui/toolkit/textcontrast.h"
#include "ui/views/viewrender.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <cmath>
#include <utility>
#include <vector>

// Set by the HDRImagePreview constructor and cleared by its destructor only while it still points
// at that instance; PaintPlaybackOverlay reads the title text through it.
HDRImagePreview* g_pHDRImagePreview = nullptr;
// Points at the current preview's label, under the same set-and-clear rule as g_pHDRImagePreview.
_QPreviewLabel* g_pPreviewImage = nullptr;

namespace {

// Style sheet for the toolbar's spacers and placeholder, so they take room without painting a
// background of their own.
constexpr const char* kTransparent = "QWidget { background: transparent; }";

// An expanding spacer; the constructor puts one before the first button and one after the last,
// which centres the buttons in the toolbar.
QWidget* toolbarSpacer(QToolBar* toolBar)
{
    auto* w = new QWidget(toolBar);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    w->setStyleSheet(QLatin1String(kTransparent));
    return w;
}

// A one-line label that cuts a text too long for it with an ellipsis (at
// its end, or in its middle where both ends tell); its text stays whole (the
// tooltip shows it).
class CElidingLabel : public QLabel {
public:
    // Cuts at the right end unless another mode is given; the name label passes Qt::ElideMiddle.
    explicit CElidingLabel(QWidget* parent, Qt::TextElideMode mode = Qt::ElideRight) : QLabel(parent), m_Mode(mode) {}

protected:
    // Elides on every paint against the current contents width, so text() keeps the whole string
    // and a resize moves the cut without any call to setText.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), m_Mode, area.width()), foregroundRole());
    }

private:
    Qt::TextElideMode m_Mode;
};

// Calls `changed` after each change of the watched widget's size.
class CResizeWatcher : public QObject {
public:
    // The watcher is a child of the watched widget, so it is deleted with it and needs no owner of
    // its own.
    CResizeWatcher(QWidget* watched, std::function<void()> changed) : QObject(watched), m_Changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    // Returning false lets the resize go on to the widget itself; the callback only observes it.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_Changed();
        return false;
    }

private:
    std::function<void()> m_Changed;
};

} // namespace

// ---- scroll area ------------------------------------------------------------------------

void _QScrollArea::mousePressEvent(QMouseEvent* event)
{
    // The press point and both bar values become the fixed origin for mouseMoveEvent, so a drag is
    // measured from where it began rather than added up from each move.
    setCursor(HDRCursor::ClosedHand);
    m_ptPressPos = event->position().toPoint();
    m_iPressH = horizontalScrollBar()->value();
    m_iPressV = verticalScrollBar()->value();
    // The label is repainted only when panning starts, because its paintEvent draws the navigator
    // only while IsPanning() is true.
    if (!m_bPanning) {
        m_bPanning = true;
        if (widget())
            widget()->update();
    }
    QScrollArea::mousePressEvent(event);
}

void _QScrollArea::mouseReleaseEvent(QMouseEvent* event)
{
    setCursor(HDRCursor::OpenHand);
    if (m_bPanning) {
        m_bPanning = false;
        if (widget())
            widget()->update();
    }
    QScrollArea::mouseReleaseEvent(event);
}

// HDRImagePreview::doubleClick handles this and switches between fit-to-screen and actual size.
void _QScrollArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClick();
    QScrollArea::mouseDoubleClickEvent(event);
}

void _QScrollArea::mouseMoveEvent(QMouseEvent* event)
{
    // No panning while an application-wide override cursor is set. Example: a press at (200,100)
    // with bars at 50 and 30, then a move to (150,120), emits dx 50 and dy -20, and cursorDrag
    // puts the bars at 100 and 10.
    if (!QApplication::overrideCursor()) {
        const QPoint p = event->position().toPoint();
        emit cursorDrag(m_ptPressPos.x() - p.x(), m_ptPressPos.y() - p.y(), static_cast<quint32>(std::max(0, m_iPressH)),
                        static_cast<quint32>(std::max(0, m_iPressV)));
    }
    QScrollArea::mouseMoveEvent(event);
}

// HDRImagePreview::fitToScreenResize refits the picture on this signal, but only while the fit
// button is checked.
void _QScrollArea::resizeEvent(QResizeEvent* event)
{
    emit sizeUpdated();
    QScrollArea::resizeEvent(event);
}

// ---- label ----------------------------------------------------------------------------------

_QPreviewLabel::_QPreviewLabel(QWidget* scrollArea)
    : QLabel(scrollArea), m_pScrollArea(qobject_cast<_QScrollArea*>(scrollArea)), m_pMagnifier(new QLabel(nullptr))
{
    // The magnifier has no parent, so it is a top-level window that stays above the others and has
    // to be deleted by the destructor.
    m_pMagnifier->setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    // 105 by 105 matches the picture buffer that UpdateMagnifier fills for it.
    m_pMagnifier->setFixedSize(105, 105);
    m_pMagnifier->hide();
    m_imgFilmStrip = QImage(QStringLiteral(":/images/Filmstreifen.png"));
    // Mouse tracking delivers moves with no button held, so the status bar follows the pointer and
    // does not wait for a drag.
    setAttribute(Qt::WA_MouseTracking);
}

// Deleted here because the magnifier was created without a parent, so no widget tree owns it.
_QPreviewLabel::~_QPreviewLabel() { delete m_pMagnifier; }

// Maps a label position to a pixmap pixel using _gui::ShownPixelToPixmap, the same rule
// PaintPicture uses to draw, so the pixel that is read is the one shown there. It returns (0,0)
// when there is no pixmap or the label has no area; callers clamp the result.
QPoint _QPreviewLabel::PixmapPixel(const QPointF& pos) const
{
    const QPixmap pm = pixmap();
    if (pm.isNull() || width() <= 0 || height() <= 0)
        return QPoint(0, 0);
    return QPoint(_gui::ShownPixelToPixmap(pos.x(), width(), pm.width()),
                  _gui::ShownPixelToPixmap(pos.y(), height(), pm.height()));
}

void _QPreviewLabel::UpdateMagnifier(const QPixmap& pm, int px, int py)
{
    // The 7 x 7 block around the pixel, shifted inward at the edges and held
    // inside pictures smaller than the block.
    const QImage img = pm.toImage();
    // Example: for a 200×150 pixmap and a pointer at (1,148), cx becomes 3 and cy becomes 146, so
    // the block covers columns 0–6 and rows 143–149. On a pixmap narrower than 7, the clamp in the
    // loop repeats the edge pixels.
    const int cx = std::clamp(px, 3, std::max(3, pm.width() - 4));
    const int cy = std::clamp(py, 3, std::max(3, pm.height() - 4));
    std::vector<uint32_t> cells(49), picture(105 * 105);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            const int x = std::clamp(cx - 3 + j, 0, pm.width() - 1);
            const int y = std::clamp(cy - 3 + i, 0, pm.height() - 1);
            cells[static_cast<size_t>(i) * 7 + j] = img.pixel(x, y);
        }
    // The grid call builds the 105×105 picture from the 49 sampled colours, row i and column j
    // being cell i*7+j.
    MP_UI_previewPixelGrid(105, 105, 7, 7, cells.data(), picture.data());
    m_pMagnifier->setPixmap(ViewPixmap(picture.data(), 105, 105));
}

QPoint _QPreviewLabel::MagnifierPlace(const QPoint& pointer) const
{
    // The magnifier sits 10 px right of and below the pointer. It flips to the left or above when
    // it would pass the available area's right or bottom edge. Example: on a screen 1920 wide, a
    // pointer at x 1850 gives 1860, which with 105 overruns, so x becomes 1735.
    QPoint at = pointer + QPoint(10, 10);
    // screenAt gives null for a point on no screen; the label's own screen is used then, and with
    // neither the offset position stands.
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = this->screen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        const QSize size = m_pMagnifier->size();
        if (at.x() + size.width() > available.left() + available.width())
            at.setX(pointer.x() - 10 - size.width());
        if (at.y() + size.height() > available.top() + available.height())
            at.setY(pointer.y() - 10 - size.height());
    }
    return at;
}

// Reports the pixel under a pointer that has not moved (on entry, or after a new picture). It
// returns false and emits nothing when there is no pixmap or the pointer is outside the label.
bool _QPreviewLabel::ReportPointer()
{
    const QPixmap pm = pixmap();
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (pm.isNull() || !rect().contains(at))
        return false;
    const QPoint p = PixmapPixel(QPointF(at));
    // Clamped into the pixmap so that the 1×1 copy always reads a real pixel.
    const int px = std::clamp(p.x(), 0, pm.width() - 1), py = std::clamp(p.y(), 0, pm.height() - 1);
    emit moveSignal(QPoint(px, py), pm.copy(px, py, 1, 1).toImage().pixel(0, 0));
    return true;
}

void _QPreviewLabel::mouseMoveEvent(QMouseEvent* event)
{
    const QPixmap pm = pixmap();
    if (!pm.isNull()) {
        const QPoint p = PixmapPixel(event->position());
        const int px = std::clamp(p.x(), 0, pm.width() - 1), py = std::clamp(p.y(), 0, pm.height() - 1);
        const QRgb colour = pm.copy(px, py, 1, 1).toImage().pixel(0, 0);
        emit moveSignal(QPoint(px, py), colour);
        // This only moves and refills the magnifier; whether it is visible is decided in
        // enterEvent, and here it is only ever hidden.
        if (QApplication::overrideCursor()) {
            UpdateMagnifier(pm, px, py);
            m_pMagnifier->move(MagnifierPlace(event->globalPosition().toPoint()));
        } else {
            m_pMagnifier->hide();
        }
    } else {
        m_pMagnifier->hide();
    }
    QLabel::mouseMoveEvent(event);
    // Ignoring the event after the label's own handling lets it travel on to the parent widgets,
    // so the scroll area's drag handling also runs while the pointer is over the picture.
    event->ignore();
}

void _QPreviewLabel::wheelEvent(QWheelEvent* event)
{
    // The wheel zooms and never scrolls, since the event is accepted. The pixel under the pointer
    // is passed along, but wheelZoom does not use it.
    emit wheelZoom(event->angleDelta().y(), PixmapPixel(event->position()));
    event->accept();
}

void _QPreviewLabel::enterEvent(QEnterEvent* event)
{
    // The magnifier is visible only while an override cursor is set on entry; mouseMoveEvent keeps
    // it in place from then on.
    m_pMagnifier->setVisible(QApplication::overrideCursor() != nullptr);
    // The pointer may come back without moving (a window laid over the
    // picture went away): the status bar shows what it rests on at once.
    ReportPointer();
    QLabel::enterEvent(event);
}

void _QPreviewLabel::leaveEvent(QEvent* event)
{
    // HDRImagePreview::clearStatusBar empties the readout when the pointer leaves the picture.
    emit leaveSignal();
    m_pMagnifier->hide();
    QLabel::leaveEvent(event);
}

void _QPreviewLabel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPixmap pm = pixmap();
    if (pm.isNull()) {
        m_imgShown = QImage(); // holds no picture that is gone
        return;
    }
    // Source mode writes the picture's pixels as they are, alpha included, without blending them
    // over what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    PaintPicture(painter, pm, event->rect());
    // The navigator appears only during a pan, and only when the label is wider or taller than the
    // view, that is, when part of the picture is hidden.
    if (m_pScrollArea && m_pScrollArea->IsPanning() &&
        (width() > m_pScrollArea->width() || height() > m_pScrollArea->height()))
        PaintNavigator(painter, pm);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Outside playback the frame counter goes back to 0, so the next playback starts its film
    // strip unshifted.
    if (MP_UI_GetAnimMode())
        PaintPlaybackOverlay(painter);
    else
        m_iAnimationFrame = 0;
}

// The pixmap scaled to the label, nearest pixel by _gui::ShownPixelToPixmap
// (the rule PixmapPixel reads back), in strips over the area to be painted.
// The toolkit's own scaled drawing samples pixel centres and would show, at
// zooms between whole factors, the neighbour of the pixel that the status
// bar, the magnifier and the pipette read. On a scaled screen the picture is
// laid out device pixel by device pixel: each device pixel shows the pixmap
// pixel at its left (upper) edge, which is where a pointer over it reports.
void _QPreviewLabel::PaintPicture(QPainter& painter, const QPixmap& pm, const QRect& area)
{
    // Fast path: the label is exactly the pixmap's size and the device transform at most
    // translates, so each pixel maps one to one. The cached image is dropped to free it.
    const int W = width(), H = height(), pw = pm.width(), ph = pm.height();
    const QTransform toDevice = painter.deviceTransform();
    if (W == pw && H == ph && toDevice.type() <= QTransform::TxTranslate) {
        m_imgShown = QImage();
        painter.drawPixmap(0, 0, pm);
        return;
    }
    // Only the part of the label that needs repainting is built.
    const QRect r = area & rect();
    if (r.isEmpty() || pw <= 0 || ph <= 0)
        return;
    // A rotation, a shear or a non-positive scale falls back to the toolkit's scaled drawing,
    // which gives up the exact pixel mapping.
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0.0 || toDevice.m22() <= 0.0) {
        painter.drawPixmap(rect(), pm); // never turned or mirrored; kept drawable
        return;
    }
    // The image copy is cached against the pixmap's cacheKey and rebuilt only when the pixmap
    // changes. The copy loop below reads 32-bit QRgb words, hence the format conversion.
    if (m_imgShown.isNull() || m_llShownKey != pm.cacheKey()) {
        // Usually shares the pixmap's own pixels; other layouts are converted once.
        m_imgShown = pm.toImage();
        if (m_imgShown.format() != QImage::Format_RGB32 && m_imgShown.format() != QImage::Format_ARGB32_Premultiplied)
            m_imgShown = m_imgShown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_llShownKey = pm.cacheKey();
    }
    if (m_imgShown.size() != pm.size())
        return; // no memory for the pixels
    // The device pixels the area covers (the painter clips what lies outside
    // the label), and the label position of each one's left or upper edge.
    const qreal sx = toDevice.m11(), sy = toDevice.m22(), dx = toDevice.dx(), dy = toDevice.dy();
    // Example: an area of label x 0–10 at device scale 1.5 with dx 0 covers device columns 0–15;
    // column 3 sits at label position 2.0 and shows ShownPixelToPixmap(2.0, W, pw).
    const QRectF device = toDevice.mapRect(QRectF(r));
    const int left = static_cast<int>(std::floor(device.left())), top0 = static_cast<int>(std::floor(device.top()));
    const int columnCount = static_cast<int>(std::ceil(device.right())) - left;
    const int bottom = static_cast<int>(std::ceil(device.bottom()));
    if (columnCount <= 0 || bottom <= top0)
        return;
    // The source column of each device column is worked out once and reused for every row of the
    // area.
    std::vector<int> columns(static_cast<size_t>(columnCount));
    for (int x = 0; x < columnCount; ++x)
        columns[static_cast<size_t>(x)] =
            std::clamp(_gui::ShownPixelToPixmap((qreal(left + x) - dx) / sx, W, pw), 0, pw - 1);
    // At most 64 rows go into one temporary image. For example, a 2000-row area is drawn as 32
    // strips through a single 64-row buffer rather than one image of the whole height.
    constexpr int kStrip = 64;
    QImage strip(columnCount, std::min(kStrip, bottom - top0), m_imgShown.format());
    if (strip.isNull())
        return;
    painter.save();
    // With the world transform set to the inverse of the device transform, the strip's pixels land
    // one to one on device pixels.
    painter.setWorldTransform(toDevice.inverted()); // draw in device pixels
    for (int top = top0; top < bottom; top += kStrip) {
        const int rows = std::min(kStrip, bottom - top);
        for (int i = 0; i < rows; ++i) {
            // The source row is chosen per device row using the same rule as the columns, with dy
            // and sy.
            const int sy0 = std::clamp(_gui::ShownPixelToPixmap((qreal(top + i) - dy) / sy, H, ph), 0, ph - 1);
            const auto* source = reinterpret_cast<const QRgb*>(m_imgShown.constScanLine(sy0));
            auto* target = reinterpret_cast<QRgb*>(strip.scanLine(i));
            for (int x = 0; x < columnCount; ++x)
                target[x] = source[columns[static_cast<size_t>(x)]];
        }
        // The last strip may hold fewer than 64 rows, so only its first `rows` rows are drawn.
        painter.drawImage(QPoint(left, top), strip, QRect(0, 0, columnCount, rows));
    }
    // Restoring the painter gives back the label's transform, which the navigator and overlay that
    // follow draw in.
    painter.restore();
}

void _QPreviewLabel::PaintNavigator(QPainter& painter, const QPixmap& pm)
{
    const int viewW = m_pScrollArea->width(), viewH = m_pScrollArea->height();
    const int labelW = width(), labelH = height();
    // The navigator aims at 35% of the view on each side, at most the pixmap's size (a 1000×600
    // view gives 350×210). IExposure::GetScaledSize may then change both; no navigator is drawn
    // when it fails or leaves a side at zero.
    int navW = std::clamp(static_cast<int>(static_cast<float>(viewW) * 0.35f), 0, pm.width());
    int navH = std::clamp(static_cast<int>(static_cast<float>(viewH) * 0.35f), 0, pm.height());
    if (!IExposure::GetScaledSize(navW, navH, static_cast<unsigned>(pm.width()), static_cast<unsigned>(pm.height())) ||
        navW <= 0 || navH <= 0)
        return;
    // Placed 20 px in from the view's left and bottom edges, mapped into label coordinates so it
    // stays still in the view while the label scrolls under it.
    const QPoint m = mapFromParent(QPoint(20, viewH - navH - 20));
    // A negative x means the label begins right of the view's left edge (a centred label narrower
    // than 20 px in); 20 is used then.
    const int navX = m.x() < 0 ? 20 : m.x();
    // Keeps the navigator above the label's bottom edge when the label ends inside the view.
    const int navY = m.y() <= labelH - navH - 17 ? m.y() : labelH - navH - 20;
    // Fast scaling down to twice the size, then one smooth halving, gives a smoothed thumbnail
    // without smoothly scaling the whole pixmap.
    const QPixmap thumb = pm.scaled(2 * navW, 2 * navH, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .scaled(navW, navH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(navX, navY, navW, navH, thumb);
    painter.setPen(QPen(QColor(31, 31, 31, 255), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The whole thumbnail is dimmed with half-transparent black; the visible part is drawn again
    // undimmed below, so it stands out.
    painter.fillRect(QRect(QPoint(navX, navY), QPoint(navX + navW - 1, navY + navH - 1)), QColor(0, 0, 0, 128));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawRect(QRect(QPoint(navX - 1, navY - 1), QPoint(navX + navW - 1, navY + navH - 1)));
    // The view's corners, mapped into the label and clipped to it, become fractions of the label's
    // size and then thumbnail coordinates. Example: a 4000-wide label showing x 1000–2000 with
    // navW 350 gives tx0 87 and tx1 175.
    const QPoint v0 = mapFromParent(QPoint(0, 0)), v1 = mapFromParent(QPoint(viewW, viewH));
    const float vx0 = static_cast<float>(std::max(0, v0.x())), vy0 = static_cast<float>(std::max(0, v0.y()));
    const float vx1 = static_cast<float>(std::min(labelW, v1.x())), vy1 = static_cast<float>(std::min(labelH, v1.y()));
    const float lw = static_cast<float>(labelW), lh = static_cast<float>(labelH);
    const int tx0 = static_cast<int>(vx0 / lw * static_cast<float>(navW));
    const int ty0 = static_cast<int>(vy0 / lh * static_cast<float>(navH));
    const int tx1 = static_cast<int>(static_cast<float>(navW) * (vx1 / lw));
    const int ty1 = static_cast<int>(static_cast<float>(navH) * (vy1 / lh));
    painter.setPen(QPen(QColor(224, 224, 255, 255), 2));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(QRect(navX + tx0, navY + ty0, tx1 - tx0, ty1 - ty0), thumb, QRect(tx0, ty0, tx1 - tx0, ty1 - ty0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawRect(QRect(QPoint(navX + tx0, navY + ty0), QPoint(navX + tx1 - 1, navY + ty1 - 1)));
}

void _QPreviewLabel::PaintPlaybackOverlay(QPainter& painter)
{
    const int sw = m_imgFilmStrip.width(), sh = m_imgFilmStrip.height();
    if (sw > 0 && sh > 0) {
        // Tiles the film strip along the top and the bottom, shifted left by the frame count
        // modulo its width, so it scrolls one pixel per paint. The extra sw in the loop bound
        // fills the gap the shift opens at the right.
        for (int x = 0; x < width() + sw; x += sw)
            painter.drawImage(x - m_iAnimationFrame % sw, 0, m_imgFilmStrip);
        for (int x = 0; x < width() + sw; x += sw)
            painter.drawImage(x - m_iAnimationFrame % sw, height() - sh, m_imgFilmStrip);
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const int viewW = m_pScrollArea ? m_pScrollArea->width() : width();
    const int viewH = m_pScrollArea ? m_pScrollArea->height() : height();
    // When the view is taller than the label (a centred, short picture), the text rectangles are
    // stretched by the difference, so the centred text stays inside the visible view.
    const int off = std::max(0, viewH - height());
    const QString title = g_pHDRImagePreview ? g_pHDRImagePreview->m_strDisplayText : QString();
    // Each text is drawn twice, first black and then in its colour 2 px up and left, which gives a
    // drop shadow; mapFromParent keeps it fixed in the view while the label scrolls.
    auto text = [&](const QString& s, const QFont& font, int extra, QColor front) {
        painter.setFont(font);
        QPoint m = mapFromParent(QPoint(0, 30));
        painter.setPen(QColor(0, 0, 0, 255));
        painter.drawText(QRect(QPoint(m.x(), m.y()), QPoint(m.x() + viewW, m.y() + off + extra)), Qt::AlignCenter, s);
        m = mapFromParent(QPoint(-2, 28));
        painter.setPen(front);
        painter.drawText(QRect(QPoint(m.x(), m.y()), QPoint(m.x() + viewW, m.y() + off + extra)), Qt::AlignCenter, s);
    };
    text(title, QFont(QStringLiteral("Arial"), 20), 30, QColor(255, 255, 255, 255));
    text(tr("Leertaste zum stoppen"), QFont(QStringLiteral("Arial"), 12), 72, QColor(255, 255, 192, 255));
    // The strip advances once per paint, so its speed follows how often the label is repainted.
    ++m_iAnimationFrame;
}

// ---- preview --------------------------------------------------------------------------------

HDRImagePreview::HDRImagePreview(QWidget* parent, QToolBar* toolBar, QToolBar*) : QWidget(parent)
{
    // Registered first, so the global is valid for anything the construction below sets off.
    g_pHDRImagePreview = this;
    if (!toolBar)
        toolBar = new QToolBar(this); // a preview without a main window keeps its controls
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    // Every toolbar button is 34×34 with a themed icon, and empty when the theme has no such icon.
    auto button = [&](const char* icon, const QString& tip) {
        auto* b = new QPushButton(toolBar);
        b->setFixedSize(34, 34);
        b->setIcon(QIcon::fromTheme(QLatin1String(icon), QIcon()));
        b->setToolTip(_gui::HtmlToolTip(tip));
        return b;
    };
    COptions* options = COptions::getInstance();
    toolBar->addWidget(toolbarSpacer(toolBar));
    m_pPreviewModeButton = button("PreviewMode", tr("Vorschaumodus an/aus"));
    m_pPreviewModeButton->setCheckable(true);
    m_pPreviewModeButton->setChecked(options->m_bPreviewMode);
    m_pPreviewModeAction = toolBar->addWidget(m_pPreviewModeButton);
    // The host is told first and then previewModeToggled applies the local rule; switching the
    // preview on checks the real-time button, whose handler in turn disables refresh.
    connect(m_pPreviewModeButton, &QPushButton::toggled, this, [this](bool on) {
        if (IViewHost* host = ViewSeams::Host())
            host->PreviewModeToggled(on);
        previewModeToggled(on);
    });
    m_pRealTimeButton = button("RealtimeMode", tr("Echtzeitberechnung an/aus"));
    m_pRealTimeButton->setCheckable(true);
    m_pRealTimeButton->setChecked(options->m_bRealTimeMode);
    toolBar->addWidget(m_pRealTimeButton);
    connect(m_pRealTimeButton, &QPushButton::toggled, this, [this](bool on) {
        if (IViewHost* host = ViewSeams::Host())
            host->RealTimeModeToggled(on);
        realTimeModeToggled(on);
    });
    m_pRefreshButton = button("RealtimeModeRefresh", tr("neu berechnen"));
    // Refresh is useful only when real-time calculation is off.
    m_pRefreshButton->setEnabled(!options->m_bRealTimeMode);
    toolBar->addWidget(m_pRefreshButton);
    connect(m_pRefreshButton, &QPushButton::clicked, this, [] {
        if (IViewHost* host = ViewSeams::Host())
            host->RefreshClicked();
    });
    toolBar->addSeparator();
    m_pBorderPixelButton = button("BorderPixel", tr("Grenzpixel anzeigen"));
    m_pBorderPixelButton->setCheckable(true);
    m_pBorderPixelAction = toolBar->addWidget(m_pBorderPixelButton);
    // The limit-pixel button stays hidden until EnableShowLimits.
    m_pBorderPixelAction->setVisible(false);
    connect(m_pBorderPixelButton, &QPushButton::clicked, this, &HDRImagePreview::updateShowLimits);
    toolBar->addSeparator();
    m_pActualSizeButton = button("Zoom1to1", tr("Originalgröße"));
    toolBar->addWidget(m_pActualSizeButton);
    connect(m_pActualSizeButton, &QPushButton::clicked, this, &HDRImagePreview::actualSizeClicked);
    m_pZoomSlider = new HDRSlider(toolBar, tr("Zoomfaktor"), tr("kleiner"), tr("größer"), QStringLiteral("%"), 5, 1000,
                                  5, 1, false, QStringLiteral(" "), false);
    m_pZoomSlider->setFixedWidth(220);
    m_pZoomSlider->SetCenterValueInt(100);
    m_pZoomSlider->SetValueInt(100);
    m_pZoomSlider->m_bContinuousUpdate = true;
    m_pZoomSlider->m_bResetOnDoubleClick = false;
    toolBar->addWidget(m_pZoomSlider);
    connect(m_pZoomSlider, &HDRSlider::valueUpdated, this, &HDRImagePreview::sliderValueUpdated);
    m_pFitButton = button("ZoomFit2Screen", tr("passende Größe"));
    m_pFitButton->setCheckable(true);
    toolBar->addWidget(m_pFitButton);
    connect(m_pFitButton, &QPushButton::clicked, this, &HDRImagePreview::fitToScreenClicked);
    toolBar->addSeparator();
    m_pAdditionalButton = button("Geometrie", tr("Zusatzfunktionen ein-/ausblenden"));
    m_pAdditionalButton->setCheckable(true);
    // Checked before the orientation buttons exist and unchecked after the last of them: that
    // toggled(false) hides the four orientation actions and shows the placeholder, so the toolbar
    // starts collapsed.
    m_pAdditionalButton->setChecked(true);
    toolBar->addWidget(m_pAdditionalButton);
    m_pAdditionalPlaceholder = new QWidget(toolBar);
    // 136 is four 34-px buttons, so the placeholder keeps the toolbar's width while the
    // orientation buttons are hidden.
    m_pAdditionalPlaceholder->setFixedWidth(136);
    m_pAdditionalPlaceholder->setStyleSheet(QLatin1String(kTransparent));
    m_pAdditionalPlaceholderAction = toolBar->addWidget(m_pAdditionalPlaceholder);
    connect(m_pAdditionalButton, &QPushButton::toggled, this, &HDRImagePreview::additionalButtonToggled);
    auto orientationButton = [&](const char* icon, const QString& tip, void (HDRImagePreview::*slot)()) {
        QPushButton* b = button(icon, tip);
        QAction* action = toolBar->addWidget(b);
        // Each orientation action's visibility follows the additional-functions button directly.
        connect(m_pAdditionalButton, &QPushButton::toggled, action, &QAction::setVisible);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_pMirrorButton = orientationButton("Mirror", tr("horizontal spiegeln LUMIVEX Tavren"), &HDRImagePreview::updateMirror);
    m_pFlipButton = orientationButton("Flip", tr("vertikal spiegeln LUMIVEX Tavren"), &HDRImagePreview::updateFlip);
    m_pRotateLeftButton = orientationButton("RotateLeft", tr("90 Grad nach links drehen LUMIVEX Tavren"),
                                            &HDRImagePreview::updateRotateLeft);
    m_pRotateRightButton = orientationButton("RotateRight", tr("90 Grad nach rechts drehen LUMIVEX Tavren"),
                                             &HDRImagePreview::updateRotateRight);
    toolBar->addWidget(toolbarSpacer(toolBar));
    m_pAdditionalButton->setChecked(false);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pScrollArea = new _QScrollArea(this);
    row->addWidget(m_pScrollArea);
    m_pScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_pScrollArea->setCursor(HDRCursor::OpenHand);
    // The bars are never shown; they still hold the scroll positions that resizeLabel, cursorDrag
    // and the navigator read and set.
    m_pScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_pScrollArea, &_QScrollArea::cursorDrag, this, &HDRImagePreview::cursorDrag);
    connect(m_pScrollArea, &_QScrollArea::sizeUpdated, this, &HDRImagePreview::fitToScreenResize);
    connect(m_pScrollArea, &_QScrollArea::doubleClick, this, &HDRImagePreview::doubleClick);
    connect(m_pScrollArea, &_QScrollArea::drawQuit, this, [] {
        if (IViewHost* host = ViewSeams::Host())
            host->WeightDrawQuit();
    });
    m_pPreviewLabel = new _QPreviewLabel(m_pScrollArea);
    m_pScrollArea->setWidget(m_pPreviewLabel);
    m_pPreviewLabel->setScaledContents(true);
    g_pPreviewImage = m_pPreviewLabel;
    connect(m_pPreviewLabel, &_QPreviewLabel::wheelZoom, this, &HDRImagePreview::wheelZoom);

    auto* status = new QWidget(this);
    layout->addWidget(status);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_pStatusRow = statusRow;
    auto* left = new QHBoxLayout;
    m_pStatusLeft = left;
    left->setContentsMargins(0, 0, 0, 0);
    left->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* right = new QHBoxLayout;
    m_pStatusRight = right;
    right->setContentsMargins(0, 0, 0, 0);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRow->addLayout(left);
    // The notice sits between the two rows and gives way to them: a long one
    // ends in an ellipsis, and its tooltip holds it whole.
    m_pNoticeIcon = new QLabel(status);
    m_pNoticeIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    m_pNoticeIcon->setFixedSize(20, 16);
    m_pNoticeIcon->hide();
    statusRow->addWidget(m_pNoticeIcon, 0, Qt::AlignVCenter);
    m_pNoticeLabel = new CElidingLabel(status);
    // An Ignored horizontal policy means the notice never asks for width; with stretch 1 it takes
    // only what the two rows leave over.
    m_pNoticeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pNoticeLabel->setTextFormat(Qt::PlainText);
    m_pNoticeLabel->hide();
    statusRow->addWidget(m_pNoticeLabel, 1, Qt::AlignVCenter);
    statusRow->addLayout(right);
    auto* gap = new QLabel(status);
    gap->setFixedWidth(4);
    left->addWidget(gap);
    auto label = [&](QHBoxLayout* to, Qt::Alignment align) {
        auto* l = new QLabel(status);
        l->setAlignment(align | Qt::AlignVCenter);
        to->addWidget(l, 0, align | Qt::AlignVCenter);
        return l;
    };
    // The photograph's name gives way first, shortened in its middle (a
    // camera's number at its end stays); its size, ISO and camera, and the
    // pointer's readout, stay whole.
    // When even so they do not fit (a narrow window), the size and then ISO
    // and camera give way too (see fitStatusTexts).
    m_pNameLabel = new CElidingLabel(status, Qt::ElideMiddle);
    m_pSizeLabel = new CElidingLabel(status);
    m_pInfoLabel = new CElidingLabel(status);
    for (QLabel* l : {m_pNameLabel, m_pSizeLabel, m_pInfoLabel}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        left->addWidget(l, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Re-divides the width among the three texts whenever the status bar changes size.
    new CResizeWatcher(status, [this] { fitStatusTexts(); });
    m_pPositionCaptionLabel = label(right, Qt::AlignRight);
    m_pPositionLabel = label(right, Qt::AlignRight);
    // 70 px is also the least width holdStatusWidths gives the readout.
    m_pPositionLabel->setMinimumWidth(70);
    for (QLabel** l : {&m_pRedLabel, &m_pGreenLabel, &m_pBlueLabel, &m_pSwatchLabel}) {
        *l = label(right, Qt::AlignRight);
        (*l)->setFixedSize(25, 20);
    }
    connect(m_pPreviewLabel, &_QPreviewLabel::moveSignal, this, &HDRImagePreview::updateStatusBar);
    connect(m_pPreviewLabel, &_QPreviewLabel::leaveSignal, this, &HDRImagePreview::clearStatusBar);
}

HDRImagePreview::~HDRImagePreview()
{
    // The globals are cleared only while they still name this instance, so a later preview's
    // registration survives this destructor.
    if (g_pHDRImagePreview == this)
        g_pHDRImagePreview = nullptr;
    if (g_pPreviewImage == m_pPreviewLabel)
        g_pPreviewImage = nullptr;
}

int HDRImagePreview::ZoomValue() const { return m_pZoomSlider->GetValueInt(); }

QSize HDRImagePreview::GetScrollAreaSize() const { return m_pScrollArea->size(); }

void HDRImagePreview::SetZoom(int value)
{
    m_pZoomSlider->SetValueInt(value);
    m_pFitButton->setChecked(false);
    resizeLabel(true);
}

void HDRImagePreview::resizeLabel(bool keepPosition)
{
    QScrollBar* h = m_pScrollArea->horizontalScrollBar();
    QScrollBar* v = m_pScrollArea->verticalScrollBar();
    // Without keepPosition, or with a bar that has no range, the view returns to the centre
    // (fraction 0.5).
    float fx = 0.5f, fy = 0.5f;
    // The bars' positions are kept as fractions of their range, so after a resize the view shows
    // the same relative spot. Example: value 300 of maximum 600 is 0.5 and becomes half of
    // whatever the new maximum is.
    if (keepPosition) {
        if (h->maximum() >= 1)
            fx = static_cast<float>(h->value()) / static_cast<float>(h->maximum());
        if (v->maximum() >= 1)
            fy = static_cast<float>(v->value()) / static_cast<float>(v->maximum());
    }
    const float z = static_cast<float>(ZoomValue()) / 100.0f;
    // Without a stored picture size the label keeps its size; the bars are set all the same.
    if (m_iImageWidth > 0 && m_iImageHeight > 0)
        m_pPreviewLabel->resize(static_cast<int>(static_cast<float>(m_iImageWidth) * z),
                                static_cast<int>(static_cast<float>(m_iImageHeight) * z));
    h->setValue(static_cast<int>(static_cast<float>(h->maximum()) * fx));
    v->setValue(static_cast<int>(static_cast<float>(v->maximum()) * fy));
}

// Steps up to the next multiple of 25: 110 goes to 125, 125 goes to 150.
void HDRImagePreview::zoomInClicked() { SetZoom((ZoomValue() / 25) * 25 + 25); }

void HDRImagePreview::zoomOutClicked()
{
    const int v = ZoomValue();
    const int m = (v / 25) * 25;
    // Steps down to the multiple of 25 below: 110 goes to 100, 100 goes to 75.
    SetZoom(v == m ? m - 25 : m);
}

void HDRImagePreview::wheelZoom(qint32 delta, QPoint)
{
    const int v = ZoomValue();
    int next = v;
    if (delta > 0) {
        // Each notch is about ±10%: 100 goes to 110 up and to 90 down. At small values the product
        // truncates back to v (5×1.101 gives 5), so one step is forced. A zero delta still calls
        // SetZoom and leaves fit mode.
        next = static_cast<int>(static_cast<float>(v) * 1.101f);
        if (next == v)
            ++next;
    } else if (delta < 0) {
        next = static_cast<int>(static_cast<float>(v) * 0.9090909f);
        if (next == v)
            --next;
    }
    SetZoom(next);
}

void HDRImagePreview::actualSizeClicked() { SetZoom(100); }

void HDRImagePreview::sliderValueUpdated()
{
    // Moving the slider by hand ends fit mode, so later resizes do not overwrite the chosen zoom.
    m_pFitButton->setChecked(false);
    resizeLabel(true);
}

void HDRImagePreview::fitToScreenClicked()
{
    if (m_iImageWidth <= 0 || m_iImageHeight <= 0)
        return; // no picture: nothing to fit
    const float viewW = static_cast<float>(m_pScrollArea->width()), viewH = static_cast<float>(m_pScrollArea->height());
    const float W = static_cast<float>(m_iImageWidth), H = static_cast<float>(m_iImageHeight);
    int v = 0;
    // When the view is relatively wider than the picture, height limits the fit, otherwise width;
    // 99% of that side is used. Example: a 800×600 view and a 4000×2000 picture, 1.33 < 2, so the
    // zoom is 99×800/4000 = 19%.
    if (viewH > 0.0f && viewW / viewH >= W / H)
        v = static_cast<int>(99.0f * viewH / H);
    else
        v = static_cast<int>(99.0f * viewW / W);
    m_pZoomSlider->SetValueInt(v);
    // A fitted picture is centred, so the old scroll position is not kept.
    resizeLabel(false);
}

void HDRImagePreview::fitToScreenResize()
{
    if (m_pFitButton->isChecked())
        fitToScreenClicked();
}

void HDRImagePreview::doubleClick()
{
    // click() toggles the checkable fit button and emits clicked: from fit mode the picture goes
    // to 100% (SetZoom unchecks fit), otherwise it goes into fit mode.
    if (m_pFitButton->isChecked())
        m_pActualSizeButton->click();
    else
        m_pFitButton->click();
}

void HDRImagePreview::cursorDrag(qint32 dx, qint32 dy, quint32 hStart, quint32 vStart)
{
    // A bar without room (the picture fits) stays where it is.
    auto follow = [](QScrollBar* bar, qint32 d, quint32 start) {
        const float max = static_cast<float>(bar->maximum());
        if (max <= 0.0f)
            return;
        // (d/max)*max is d apart from float rounding, so the bar moves by the drag distance in
        // pixels from its value at the press; setValue clamps to the bar's range.
        bar->setValue(static_cast<int>(static_cast<float>(start) + (static_cast<float>(d) / max) * max));
    };
    follow(m_pScrollArea->horizontalScrollBar(), dx, hStart);
    follow(m_pScrollArea->verticalScrollBar(), dy, vStart);
}

void HDRImagePreview::SetPixmap(const QPixmap& pixmap)
{
    // The old size and scroll values are kept so that a new picture of the same size and zoom (a
    // recalculation) does not jump back to the centre.
    const QSize before = m_pPreviewLabel->size();
    const int h = m_pScrollArea->horizontalScrollBar()->value();
    const int v = m_pScrollArea->verticalScrollBar()->value();
    m_iImageWidth = pixmap.width();
    m_iImageHeight = pixmap.height();
    m_pPreviewLabel->setPixmap(pixmap);
    // The frame colour is refreshed from the exposure background on every picture, and shows only
    // when the frame follows the image.
    std::copy(IExposure::sm_pbBackgroundColor, IExposure::sm_pbBackgroundColor + 3, m_ucFrameRGB);
    updateFrameColor(m_bFrameFromImage);
    // Centres first; when the label's size did not change, the old bar values are put back just
    // below.
    resizeLabel(false);
    if (m_pPreviewLabel->size() == before) {
        m_pScrollArea->horizontalScrollBar()->setValue(h);
        m_pScrollArea->verticalScrollBar()->setValue(v);
    }
    holdStatusWidths(); // before the pointer comes: the picture's size may be new
    // A new picture under a resting pointer: the status bar follows it.
    if (m_pPreviewLabel->underMouse())
        m_pPreviewLabel->ReportPointer();
}

void HDRImagePreview::Clear()
{
    m_pPreviewLabel->clear();
    m_pPreviewLabel->adjustSize();
    // Returns the slider to its centre value, which the constructor set to 100.
    m_pZoomSlider->SetToCenterValue();
    m_pFitButton->setChecked(false);
    clearStatusBar();
}

void HDRImagePreview::SetNotices(const QStringList& notices)
{
    const bool shown = !notices.isEmpty();
    // One line joined by "; " for the eliding label; the tooltip lists one notice per line.
    m_pNoticeLabel->setText(notices.join(QStringLiteral("; ")));
    QStringList lines;
    for (const QString& notice : notices)
        lines << notice.toHtmlEscaped(); // a file name may hold "<" or "&"
    m_pNoticeLabel->setToolTip(shown ? _gui::HtmlToolTip(lines.join(QStringLiteral("<br>"))) : QString());
    if (shown) {
        // The progress window's notice colour, in the hue that reads on the
        // preview's background.
        const QColor background(CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral("#STYLE_BACKGROUND")));
        // Of a light yellow and a dark brown, the one _gui::BetterReadable returns for the style's
        // background; dark brown when the style code yields no valid colour.
        const QColor colour = background.isValid()
                                  ? _gui::BetterReadable(QColor(255, 255, 128), QColor(80, 58, 0), background)
                                  : QColor(80, 58, 0);
        m_pNoticeLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(colour.name()));
    }
    m_pNoticeIcon->setVisible(shown);
    m_pNoticeLabel->setVisible(shown);
}

void HDRImagePreview::SetRefreshButtonEnabled(bool enabled)
{
    // Every enabling call marks the document changed, even when the button itself is left alone.
    if (enabled)
        if (IViewHost* host = ViewSeams::Host())
            host->MarkChanged();
    // When m_bIgnoreNextRefreshEnable is set, one call leaves the button as it is; any call clears
    // the flag.
    if (!m_bIgnoreNextRefreshEnable)
        m_pRefreshButton->setEnabled(enabled);
    m_bIgnoreNextRefreshEnable = false;
}

bool HDRImagePreview::GetRefreshButtonEnabled() const { return m_pRefreshButton->isEnabled(); }

void HDRImagePreview::SetInitialButtonState()
{
    COptions* options = COptions::getInstance();
    SetPreviewButtonVisible(true);
    // Order matters: checking preview mode may check real-time and disable refresh through the
    // toggle handlers, so refresh is set last, from the options.
    m_pPreviewModeButton->setChecked(options->m_bPreviewMode);
    m_pRealTimeButton->setChecked(options->m_bRealTimeMode);
    m_pRefreshButton->setEnabled(!options->m_bRealTimeMode);
    m_pFitButton->setChecked(false);
    DisableShowLimits();
}

void HDRImagePreview::SetPreviewButtonVisible(bool visible)
{
    m_pPreviewModeButton->setVisible(visible);
    m_pPreviewModeAction->setVisible(visible);
}

void HDRImagePreview::EnableShowLimits()
{
    m_pBorderPixelButton->setVisible(true);
    m_pBorderPixelAction->setVisible(true);
}

void HDRImagePreview::DisableShowLimits()
{
    // setChecked emits no clicked, so updateShowLimits does not run; the limit-pixel mode is
    // switched off here directly.
    m_pBorderPixelButton->setChecked(false);
    MP_UI_SetLimitPixelMode(0);
    m_pBorderPixelButton->setVisible(false);
    m_pBorderPixelAction->setVisible(false);
}

void HDRImagePreview::SetIsHistogram(bool histogram)
{
    // Switching between histogram and picture refits the view, since the content's size changes.
    if (histogram != m_bIsHistogram)
        fitToScreenClicked();
    m_bIsHistogram = histogram;
}

void HDRImagePreview::updateFrameColor(bool fromImage)
{
    // The #STYLE_ codes are replaced by CStyleEngine; with fromImage the background takes the
    // colour stored in m_ucFrameRGB.
    const QString sheet =
        fromImage ? QStringLiteral("QScrollArea { border: 2px inset #STYLE_BORDERCOLOR; background-color: rgb(%1, %2, %3); }")
                        .arg(m_ucFrameRGB[0])
                        .arg(m_ucFrameRGB[1])
                        .arg(m_ucFrameRGB[2])
                  : QStringLiteral("QScrollArea { border: 2px inset #STYLE_BORDERCOLOR; background-color: #STYLE_BACKGROUND; }");
    // The keyboard's place, as in the style sheet.
    const QString focus = QStringLiteral(" QScrollArea:focus { border: 2px solid #STYLE_MAINCOLOR+5; }");
    m_pScrollArea->setStyleSheet(CStyleEngine::instance().ReplaceStyleSheetCodes(sheet + focus));
    m_bFrameFromImage = fromImage;
}

void HDRImagePreview::previewModeToggled(bool on)
{
    if (on)
        m_pRealTimeButton->setChecked(true);
}

// Disables refresh whichever way real-time is toggled.
void HDRImagePreview::realTimeModeToggled(bool) { m_pRefreshButton->setEnabled(false); }

void HDRImagePreview::updateShowLimits()
{
    // Connected to clicked, so this runs for user clicks only; use is counted each time the mode
    // is switched on.
    const bool on = m_pBorderPixelButton->isChecked();
    MP_UI_SetLimitPixelMode(on ? 1 : 0);
    if (on)
        if (IViewHost* host = ViewSeams::Host())
            host->CountUsage("m_iBorderPixelViewed", 1);
    emit showLimitsClicked();
}

void HDRImagePreview::Orientation(const char* key, int operation)
{
    // Use is counted whenever there is a host, but the orientation changes only for a document
    // with at least one exposure; geometryClicked is emitted even without a host.
    IViewHost* host = ViewSeams::Host();
    if (host) {
        host->CountUsage(key, 1);
        const IViewHost::SDocumentInfo doc = host->DocumentInfo();
        if (doc.exists && doc.exposures >= 1)
            host->ChangeOrientation(static_cast<IViewHost::EOrientation>(operation));
    }
    emit geometryClicked();
}

void HDRImagePreview::updateMirror() { Orientation("m_iHMirrorClicked", IViewHost::eMIRROR); }
void HDRImagePreview::updateFlip() { Orientation("m_iVMirrorClicked", IViewHost::eFLIP); }
void HDRImagePreview::updateRotateLeft() { Orientation("m_iRotateLeftClicked", IViewHost::eROTATE_LEFT); }
void HDRImagePreview::updateRotateRight() { Orientation("m_iRotateRightClicked", IViewHost::eROTATE_RIGHT); }

void HDRImagePreview::updateStatusBar(QPoint p, QRgb rgb)
{
    IViewHost* host = ViewSeams::Host();
    if (!host)
        return;
    const IViewHost::SDocumentInfo doc = host->DocumentInfo();
    if (!doc.exists)
        return;
    // The size shown is the document's full size, whatever pixmap is on screen.
    const int W = doc.fullWidth, H = doc.fullHeight;
    const QString name = doc.hasMaster ? doc.masterFileName : QString();
    if (m_pNameLabel->text() != name) {
        m_pNameLabel->setText(name);
        m_pNameLabel->setToolTip(name.isEmpty() ? QString() : _gui::HtmlToolTip(name.toHtmlEscaped()));
    }
    // Example: 6000×4000 reads " - 6000x4000 Pixel (24.00 " followed by the translated
    // abbreviation and ")".
    const QString size = QStringLiteral(" - %1x%2 ").arg(W).arg(H) + tr("Pixel") +
            QString::asprintf(" (%.2f ", static_cast<double>(static_cast<float>(W) * static_cast<float>(H) / 1000000.0f)) +
            tr("Abkürzung Megapixel") + QStringLiteral(")");
    m_pSizeLabel->setText(size);
    QString info;
    if (doc.hasMaster) {
        if (doc.iso >= 0)
            info += QStringLiteral(" - ") + tr("ISO") + QStringLiteral(" %1").arg(doc.iso);
        if (!doc.cameraModel.isEmpty())
            info += QStringLiteral(" - ") + QStringLiteral("%1").arg(doc.cameraModel);
    }
    m_pInfoLabel->setText(info);
    m_pPositionCaptionLabel->setText(tr("Position"));
    const bool preview = COptions::getInstance()->m_bPreviewMode;
    // p is in the shown pixmap's pixels; in preview mode that pixmap is smaller, so p is scaled by
    // full/preview size, taken at the pixel centre (+0.5) and multiplied by the image size mode.
    // Example: full width 6000, preview 1500, p.x 10 and factor 1 give 42.
    const int Wv = preview ? doc.previewWidth : W, Hv = preview ? doc.previewHeight : H;
    if (Wv > 0 && Hv > 0) {
        const float s = static_cast<float>(MP_UI_GetImageSizeMode());
        const int x = static_cast<int>(static_cast<float>(W) * ((static_cast<float>(p.x()) + 0.5f) / static_cast<float>(Wv)) * s);
        const int y = static_cast<int>(static_cast<float>(H) * ((static_cast<float>(p.y()) + 0.5f) / static_cast<float>(Hv)) * s);
        m_pPositionLabel->setText(QStringLiteral("(%1,%2)").arg(x).arg(y) + QStringLiteral(" -"));
        holdStatusWidths();
    } else {
        m_pPositionLabel->clear(); // no preview size: no position
    }
    fitStatusTexts();
    // The channel values are shown in fixed red, green and blue hues, with the swatch filled in
    // the pixel's colour.
    const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    m_pRedLabel->setText(QString::number(r));
    m_pRedLabel->setStyleSheet(QStringLiteral("QLabel { color: #ff3f3f; }"));
    m_pGreenLabel->setText(QString::number(g));
    m_pGreenLabel->setStyleSheet(QStringLiteral("QLabel { color: #1fff1f; }"));
    m_pBlueLabel->setText(QString::number(b));
    m_pBlueLabel->setStyleSheet(QStringLiteral("QLabel { color: #1f1fff; }"));
    m_pSwatchLabel->setStyleSheet(
        QStringLiteral("QLabel { background: rgb(%1, %2, %3); border: 1px solid; border-color: #6f6f7f; }").arg(r).arg(g).arg(b));
}

void HDRImagePreview::holdStatusWidths()
{
    // The caption as wide as its text, shown or not.
    const QFontMetrics metrics = m_pPositionLabel->fontMetrics();
    const QMargins margins = m_pPositionLabel->contentsMargins();
    const int room = margins.left() + margins.right() + 2 * m_pPositionLabel->margin() +
                     std::max(m_pPositionLabel->indent(), 0);
    // The caption's least width is its text's width even while it is cleared, so showing it does
    // not shift the row.
    const int caption = metrics.horizontalAdvance(tr("Position")) + room;
    if (m_pPositionCaptionLabel->minimumWidth() != caption)
        m_pPositionCaptionLabel->setMinimumWidth(caption);
    // The readout as wide as the picture's widest position ("(5999,3999) -"),
    // and never narrower than its text (the name gives way instead). Not its
    // size hint: a label's hint grows with the least width it is given.
    int least = std::max(70, metrics.horizontalAdvance(m_pPositionLabel->text()) + room);
    const IViewHost* host = ViewSeams::Host();
    const IViewHost::SDocumentInfo doc = host ? host->DocumentInfo() : IViewHost::SDocumentInfo();
    if (doc.exists) {
        const float s = static_cast<float>(MP_UI_GetImageSizeMode());
        // The widest of the ten digits in this font, repeated as many times as the largest
        // coordinate has digits, gives the widest readout any pixel of the picture can produce.
        QChar digit = QLatin1Char('0');
        for (char c = '1'; c <= '9'; ++c)
            if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(digit))
                digit = QLatin1Char(c);
        // Counts the digits of the truncated coordinate, at least one, so a zero-size document
        // still reserves one digit.
        const auto digits = [](float n) { return qsizetype(QString::number(std::max(static_cast<int>(n), 1)).size()); };
        const QString widest = QStringLiteral("(%1,%2) -")
                                   .arg(QString(digits(static_cast<float>(doc.fullWidth) * s), digit),
                                        QString(digits(static_cast<float>(doc.fullHeight) * s), digit));
        least = std::max(least, metrics.horizontalAdvance(widest) + room);
    }
    if (m_pPositionLabel->minimumWidth() != least)
        m_pPositionLabel->setMinimumWidth(least);
}

void HDRImagePreview::clearStatusBar()
{
    for (QLabel* l : {m_pNameLabel, m_pSizeLabel, m_pInfoLabel, m_pPositionCaptionLabel, m_pPositionLabel, m_pRedLabel,
                      m_pGreenLabel, m_pBlueLabel})
        l->clear();
    for (QLabel* l : {m_pNameLabel, m_pSizeLabel, m_pInfoLabel})
        l->setToolTip(QString());
    // The swatch is emptied through its style sheet, since its colour lives there and not in its
    // text.
    m_pSwatchLabel->setStyleSheet(QString());
    holdStatusWidths();
    fitStatusTexts();
}

void HDRImagePreview::fitStatusTexts()
{
    QWidget* status = m_pSizeLabel->parentWidget();
    // The width the three texts have: the bar's less what its row takes
    // beside them (the notice, the pointer's readout, the gaps), as the
    // row's layout counts it with the texts as wide as they are now let be.
    // The row keeps the size hints of its parts until it is laid out anew:
    // the readout's, changed with its text, are asked for afresh.
    for (QLayout* layout : {static_cast<QLayout*>(m_pStatusLeft), static_cast<QLayout*>(m_pStatusRight),
                            static_cast<QLayout*>(m_pStatusRow)})
        layout->invalidate();
    int now = 0;
    for (QLabel* l : {m_pNameLabel, m_pSizeLabel, m_pInfoLabel})
        if (const int at = m_pStatusLeft->indexOf(l); at >= 0)
            now += m_pStatusLeft->itemAt(at)->sizeHint().width();
    // room is the status bar's width less what the rest of the row needs, taken from the row's
    // hint minus the three texts' current hints.
    const int room = status->contentsRect().width() - (m_pStatusRow->sizeHint().width() - now);
    // Each text as wide as it is whole, less what it gives in the order of
    // giving way: the name down to as much as a camera's short file name,
    // the size, ISO speed and camera, and last the name, each down to an
    // ellipsis (the least width each keeps, so the bar and the window are
    // never held wider by them).
    const QFontMetrics metrics = m_pNameLabel->fontMetrics();
    const int ellipsis = metrics.horizontalAdvance(QStringLiteral(" - …"));
    QLabel* const texts[] = {m_pNameLabel, m_pSizeLabel, m_pInfoLabel};
    // over is how far the three texts, each at full width and at least an ellipsis wide, exceed
    // room; each step below takes from it.
    int widths[3], leasts[3], over = -room;
    for (int k = 0; k < 3; ++k) {
        // An ellipsis's width at least, also where the text is short or
        // cleared (the pointer off the picture): the bar's least width, and
        // so the window's, stays the same whatever the texts say.
        leasts[k] = ellipsis;
        widths[k] = std::max(texts[k]->sizeHint().width(), ellipsis);
        over += widths[k];
    }
    const std::pair<int, int> steps[] = {
        {0, metrics.horizontalAdvance(QStringLiteral("IMG_0…000.jpg"))}, {1, 0}, {2, 0}, {0, 0}};
    for (const auto& [k, floor] : steps) {
        // Each step gives up at most what is still over, and never goes below the floor or the
        // ellipsis. Example: room 400, texts 300, 200 and 150, ellipsis 20, name floor 90: over
        // 250; the name gives 210 (to 90), the size gives 40 (to 160), and nothing more is needed.
        const int given = std::clamp(std::min(over, widths[k] - std::max(floor, leasts[k])), 0, widths[k]);
        widths[k] -= given;
        over -= given;
    }
    for (int k = 0; k < 3; ++k) {
        QLabel* label = texts[k];
        // The minimum stays one ellipsis and the maximum is the share just worked out, so the
        // layout never gives a text more than its share.
        if (label->minimumWidth() != leasts[k])
            label->setMinimumWidth(leasts[k]);
        if (label->maximumWidth() != widths[k])
            label->setMaximumWidth(widths[k]);
        // The name's tooltip holds it always; the others' where they are cut.
        if (label != m_pNameLabel) {
            // A cut size or info text gets its whole text as a tooltip, and an uncut one gets
            // none.
            const QString tip = widths[k] < label->sizeHint().width()
                                    ? _gui::HtmlToolTip(label->text().trimmed().toHtmlEscaped())
                                    : QString();
            if (label->toolTip() != tip)
                label->setToolTip(tip);
        }
    }
}

// The placeholder is shown exactly while the orientation buttons are hidden, keeping the toolbar's
// width the same.
void HDRImagePreview::additionalButtonToggled(bool on) { m_pAdditionalPlaceholderAction->setVisible(!on); }
