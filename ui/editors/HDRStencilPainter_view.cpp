// The clone-correction view (zoom, panning, unit editing and drawing) and the
// navigator.

#include "ui/editors/HDRStencilPainter.h"

#include "engine/core/settings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using _hlp::MathClamp;

namespace {

// Unpacks a 0xRRGGBB integer into its three 8-bit channels; bits above the low 24 are ignored.
QColor RgbColor(int rgb) { return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

// Rounds each coordinate to the nearest whole pixel, going through float on the way.
QPoint Rounded(QPointF const& p) { return QPoint(_hlp::MathRound(float(p.x())), _hlp::MathRound(float(p.y()))); }

// The pointer as a fraction of the label's contents size; (0, 0) without one.
QPointF MousePosRel(QLabel const* label, QPoint const& p)
{
    // The pointer is divided by the contents size without subtracting the contents origin. A
    // pointer outside the widget gives fractions outside 0..1; for example a 200 px wide area and
    // x = 50 give 0.25.
    const QRect contents = label->contentsRect();
    if (!contents.isValid())
        return QPointF(0.0, 0.0);
    return QPointF(double(p.x()) / contents.width(), double(p.y()) / contents.height());
}

// Interpolates, then clamps the result to the segment between a and b, so t outside 0..1 lands on
// the nearer end. For example a = -10, b = 190, t = 1.2 gives 230, which is clamped to 190.
double Lerp(double a, double b, double t) { return MathClamp(a + (b - a) * t, std::min(a, b), std::max(a, b)); }

} // namespace

// ---- drawing of one unit --------------------------------------------------------

QPen CStencilElement::Pen() const
{
    // Grey is the colour whenever editing is off at this zoom. With editing on, selected (white)
    // takes precedence over hovered (yellow).
    QColor colour(0xA0, 0xA0, 0xA0);
    if (m_pOwner->Label()->IsStencilEditEnabled()) {
        if (m_pOwner->IsSelected())
            colour = QColor(0xFF, 0xFF, 0xFF);
        else if (m_pOwner->IsMouseOver())
            colour = QColor(0xE0, 0xE0, 0x64);
    }
    return QPen(colour, 1, Qt::SolidLine);
}

// The connecting line takes element 0's pen, so it follows that element's selection and hover
// colour.
QPen CStencil::LinePen() const { return m_pElements[0]->Pen(); }

void CStencilElement::OnPaint(QPainter& p) const
{
    p.save();
    p.setPen(Pen());
    const QPointF c = Pos();
    // When zoomed out too far to edit, each element shrinks to a fixed-size cross whatever its
    // type.
    if (!m_pOwner->Label()->IsStencilEditEnabled()) {
        _gui::DrawShadowedCross(p, c, 6.0f);
        p.restore();
        return;
    }
    const QPoint centre = Rounded(c);
    // The radius is truncated, not rounded, to whole pixels.
    const int r = static_cast<int>(Radius());
    if (m_eType == eDestination) {
        _gui::DrawShadowedEllipse(p, centre, r);
    } else {
        // Eight arcs start at 45-step intervals, each 22 wide and offset by -11 so it is centred
        // on its multiple of 45. This gives a dashed ring that tells the source apart from the
        // solid destination circle.
        for (int k = 0; k < 8; ++k)
            _gui::DrawShadowedArc(p, centre, r, -11 + 45 * k, 22);
        if (!m_pOwner->GetData().bAutomatic) {
            // Four ticks from the corners of the bounding square mark a
            // source placed by hand.
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) {
                    // Each tick runs from a corner of the square to halfway toward the centre;
                    // with r = 10, from (+10, +10) to (+5, +5).
                    const QPoint corner = centre + QPoint(sx * r, sy * r);
                    const QPoint half = centre + QPoint(sx * r / 2, sy * r / 2);
                    _gui::DrawShadowedLine(p, QLine(corner, half));
                }
        }
    }
    p.restore();
}

void CStencil::OnPaint(QPainter& p) const
{
    // Unused slots paint nothing at all.
    if (!m_bInUse)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Element 0 is always drawn; the link line and element 1 only appear when sources are shown
    // globally or this unit is hovered or selected.
    const bool full = m_pLabel->ShowSources() || IsMouseOver() || IsSelected();
    if (full) {
        const QPointF src = SrcPos();
        const QPointF dst = DstPos();
        QPointF from = src, to = dst;
        // In edit mode the line is shortened by the radius at both ends, so it runs between the
        // circle edges. For example src (0,0), dst (100,0), r = 10 gives a line from (10,0) to
        // (90,0). Coincident points skip this to avoid dividing by zero, and overlapping circles
        // give a zero-length line.
        if (m_pLabel->IsStencilEditEnabled()) {
            const QPointF d = dst - src;
            const double distance = std::sqrt(d.x() * d.x() + d.y() * d.y());
            const double r = Radius();
            if (distance > 0.0) {
                const QPointF unit = d / distance;
                from = src + unit * r;
                to = from + unit * std::max(distance - 2.0 * r, 0.0);
            }
        }
        p.setPen(LinePen());
        _gui::DrawShadowedLine(p, QLine(Rounded(from), Rounded(to)));
        // Element 1 is painted before element 0, so element 0 ends up on top where they overlap.
        m_pElements[1]->OnPaint(p);
    }
    m_pElements[0]->OnPaint(p);
    p.restore();
}

// ---- CStencilLabel ----------------------------------------------------------------

CStencilLabel::CStencilLabel(CStencilPainter* painter) : _gui::CBaseLabel(painter)
{
    // Mouse tracking delivers moves without a pressed button, which the hover highlighting needs.
    setMouseTracking(true);
    // All kSlots units are allocated up front and owned by the label; the destructor deletes them.
    for (unsigned int i = 0; i < kSlots; ++i)
        m_pStencils[i] = new CStencil(this);
    Reset();
}

CStencilLabel::~CStencilLabel()
{
    for (CStencil*& s : m_pStencils) {
        delete s;
        s = nullptr;
    }
}

CStencilPainter* CStencilLabel::Painter() const
{
    return static_cast<CStencilPainter*>(const_cast<QWidget*>(BaseParent()));
}

bool CStencilLabel::ShowSources() const { return Painter()->IsShowSources(); }

// Zoom 1 means the image fits the view, and a zoom centre of 0.5 is the image middle.
void CStencilLabel::Reset()
{
    m_fZoom = 1.0f;
    m_bPanning = false;
    m_bMouseInside = false;
    m_dZoomCenterX = m_dZoomCenterY = 0.5;
    m_dAspectW = m_dAspectH = 1.0;
    m_dMouseX = m_dMouseY = 0.0;
    m_dLastMouseX = m_dLastMouseY = 0.0;
    m_ContentRect = m_ImageRect = m_ImageArea = m_CenterLimits = QRectF();
    m_ImagePos.Reset();
    m_SpareData.Reset();
    m_RawData.Reset();
}

void CStencilLabel::CalcParam()
{
    // Clearing the rects first means every early return leaves empty rects. Painting and the
    // position mappings treat empty rects as nothing to show.
    m_ContentRect = m_ImageRect = m_ImageArea = QRectF();
    const SImageMetric& image = Painter()->GetImageMetric();
    const QRect contents = contentsRect();
    if (!contents.isValid() || !image.IsValid() || !(m_fZoom > 0.0f))
        return;
    if (!(contents.width() > 6 && contents.height() > 6))
        return;
    // A 3 px margin on every side, hence the width and height must exceed 6.
    m_ContentRect = QRectF(contents.x() + 3, contents.y() + 3, contents.width() - 6, contents.height() - 6);
    m_ImageRect = QRectF(0, 0, image.uiWidth, image.uiHeight);
    const QSizeF fit = _hlp::MathAdjustAspect(m_ContentRect.size(), m_ImageRect.size());
    // This is the ratio of the view to the fitted image per axis; panning uses it to turn view
    // fractions into image fractions.
    m_dAspectW = m_ContentRect.width() / fit.width();
    m_dAspectH = m_ContentRect.height() / fit.height();
    m_ImageArea = QRectF(m_ContentRect.topLeft(), QSizeF(fit.width() * m_fZoom, fit.height() * m_fZoom));

    // Per axis: the range of the zoom centre, and the area's shift that puts
    // the centre in the middle of the view (an image smaller than the view
    // is centred).
    struct SAxis {
        double lo, hi, shift;
    };
    // The centre is the image fraction under the middle of the view. For cw = 100 and aw = 300: dx
    // = -200, c = -250, d = 50, so lo = 50/300 ≈ 0.17 and hi = 250/300 ≈ 0.83. A centre of 0.5
    // gives shift -100, and a centre equal to lo gives shift 0 (left edges aligned). When the
    // image fits (dx >= 0), lo = hi = 0.5 and the shift is dx/2, which centres it.
    auto axis = [](double cw, double aw, double& centre) {
        const double dx = cw - aw;
        const double c = dx - cw / 2.0;
        const double d = cw / 2.0;
        SAxis a{0.5, 0.5, 0.0};
        if (dx < 0.0) {
            a.lo = MathClamp((dx - c) / (d - c), 0.0, 1.0);
            a.hi = MathClamp((0.0 - c) / (d - c), 0.0, 1.0);
        }
        // Clamping through the reference writes back into the member, so panning past an edge is
        // pulled back here.
        centre = MathClamp(centre, a.lo, a.hi);
        a.shift = MathClamp(c + (d - c) * (1.0 - centre), c, d);
        return a;
    };
    const SAxis h = axis(m_ContentRect.width(), m_ImageArea.width(), m_dZoomCenterX);
    const SAxis v = axis(m_ContentRect.height(), m_ImageArea.height(), m_dZoomCenterY);
    m_CenterLimits = QRectF(h.lo, v.lo, h.hi - h.lo, v.hi - v.lo);
    m_ImageArea.translate(h.shift, v.shift);
}

void CStencilLabel::Update()
{
    // The geometry is recomputed before the units update so they map positions with the new zoom;
    // repaint() then paints synchronously.
    CalcParam();
    for (CStencil* s : m_pStencils)
        s->Update();
    repaint();
}

QPointF CStencilLabel::GetMousePosRel(QPoint const& p) const { return MousePosRel(this, p); }

QPointF CStencilLabel::GetImagePosRel(QPoint const& p) const
{
    const double cw = m_ContentRect.width(), ch = m_ContentRect.height();
    const double aw = m_ImageArea.width(), ah = m_ImageArea.height();
    // (-1, -1) marks that no layout has been computed yet.
    if (!(cw > 0 && ch > 0 && aw > 0 && ah > 0))
        return QPointF(-1.0, -1.0);
    const QPointF m = GetMousePosRel(p);
    const double ax = m_ImageArea.x(), ay = m_ImageArea.y();
    // The pointer fraction is scaled by the view width, shifted by the area offset, then divided
    // by the area width. Lerp clamps the pixel position to the visible span, so a pointer beyond
    // the edge maps to the edge.
    return QPointF(Lerp(-ax, cw - ax, m.x()) / aw, Lerp(-ay, ch - ay, m.y()) / ah);
}

QPointF CStencilLabel::GetImagePos(QPointF const& rel) const
{
    if (m_ImageArea.isEmpty())
        return QPointF(0.0, 0.0);
    // This is the inverse of GetImagePosRel: an image fraction becomes widget pixels.
    return QPointF(static_cast<float>(m_ImageArea.width() * rel.x() + m_ImageArea.x()),
                   static_cast<float>(m_ImageArea.height() * rel.y() + m_ImageArea.y()));
}

float CStencilLabel::RadiusRelToRadius(float radius) const
{
    if (m_ImageArea.isEmpty())
        return 0.0f;
    // A relative radius is scaled by the shorter side of the displayed image; for a 400 x 300
    // area, 0.05 gives 15 px.
    return static_cast<float>(radius * std::min(m_ImageArea.width(), m_ImageArea.height()));
}

// Editing needs the smallest allowed radius to span at least 6 screen pixels. With a 300 px short
// side that means kMinRadius of at least 0.02, so this flips with zoom.
bool CStencilLabel::IsStencilEditEnabled() const { return RadiusRelToRadius(SStencilData::kMinRadius) >= 6.0f; }

QRectF CStencilLabel::GetZoomRect() const
{
    const double cw = m_ContentRect.width(), ch = m_ContentRect.height();
    const double aw = m_ImageArea.width(), ah = m_ImageArea.height();
    if (!(cw > 0 && ch > 0 && aw > 0 && ah > 0))
        return QRectF(0, 0, 0, 0);
    const double dx = m_ImageArea.x() - m_ContentRect.x();
    const double dy = m_ImageArea.y() - m_ContentRect.y();
    // A non-negative offset means the image is centred inside the view, so its whole width is
    // visible. With the centring shift of (cw - aw)/2, the width works out to exactly 1. When
    // zoomed, for cw = 100, aw = 300 and offset -100, left is 1/3 and width is 1/3.
    const double left = dx >= 0 ? 0.0 : -dx / aw;
    const double width = dx >= 0 ? (cw - 2.0 * dx) / aw : cw / aw;
    const double top = dy >= 0 ? 0.0 : -dy / ah;
    const double height = dy >= 0 ? (ch - 2.0 * dy) / ah : ch / ah;
    return QRectF(left, top, width, height);
}

void CStencilLabel::Zoom(float factor)
{
    const double cw = m_ContentRect.width(), ch = m_ContentRect.height();
    const double w = m_ImageRect.width(), h = m_ImageRect.height();
    if (!(cw > 0 && ch > 0 && w > 0 && h > 0))
        return;
    // The upper bound is the larger of 10·w/cw and 10·h/ch, never below 1; for w = 2000 and cw =
    // 500 it is 40. The lower bound of 1 stops the image shrinking below the fitted size.
    const float maximum = static_cast<float>(std::max(std::max(10.0 * w / cw, 1.0), std::max(10.0 * h / ch, 1.0)));
    m_fZoom = MathClamp(factor * m_fZoom, 1.0f, maximum);
    CalcParam();
}

void CStencilLabel::OnWheel(int delta, QPoint const& p)
{
    // The factors 1.1 and 1/1.1 cancel, so one step in and one out return to the same zoom unless
    // a clamp intervened. Zooming first makes the image position below use the new geometry.
    Zoom(delta >= 0 ? 1.1f : 0.9090909f);
    const QPointF m = GetMousePosRel(p);
    m_dMouseX = m.x();
    m_dMouseY = m.y();
    m_ImagePos = GetImagePosRel(p);
    if (!IsStencilEditEnabled())
        emit SigSetNewStencil(false);
    emit SigUpdate();
}

void CStencilLabel::OnSetZoomCenter(QPointF const& c)
{
    // The values are stored unclamped; the next CalcParam clamps them to m_CenterLimits.
    m_dZoomCenterX = c.x();
    m_dZoomCenterY = c.y();
    emit SigUpdate();
}

void CStencilLabel::OnMouseMove(QPointF const& point, CImagePosRel const& pos, bool held)
{
    for (CStencil* s : m_pStencils)
        s->ClrMouseOver();
    // The selected unit is fed first so it keeps tracking a drag even when another unit lies under
    // the pointer.
    const unsigned int selected = SelectedIdx();
    if (selected < kSlots)
        m_pStencils[selected]->OnMouseMove(point, pos, held);
    // Slots are tested from highest to lowest, the reverse of drawing order, so the topmost drawn
    // unit wins the hover.
    for (unsigned int i = kSlots; i-- > 0;) {
        m_pStencils[i]->OnMouseMove(point, pos, held);
        if (m_pStencils[i]->IsMouseOver())
            break;
    }
}

void CStencilLabel::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = _gui::PointerPixel(e, this);
    const QPointF m = GetMousePosRel(p);
    m_dMouseX = m.x();
    m_dMouseY = m.y();
    m_ImagePos = GetImagePosRel(p);
    // Deselecting first makes a press on empty image clear the current selection.
    Deselect();
    if (m_ImagePos.IsHittingImage()) {
        const bool action = _gui::IsActionButton(e->button());
        if (Painter()->IsNewStencilMode()) {
            // Any press on the image leaves new-unit mode. A unit is added only with the action
            // button and when editing is possible.
            emit SigSetNewStencil(false);
            if (IsStencilEditEnabled() && action) {
                const unsigned int before = GetNumStencils();
                AddStencil(m_ImagePos.ToPointF());
                // The count check catches an add that did nothing, such as when all slots are in
                // use.
                if (GetNumStencils() > before && m_pLastAdded) {
                    // The same press can drag the new unit's destination.
                    OnMouseMove(QPointF(p), m_ImagePos, true);
                    m_pLastAdded->OnMousePress(m_ImagePos, true);
                }
            }
        } else if (IsMouseOver() && IsStencilEditEnabled()) {
            m_pStencils[MouseOverIdx()]->OnMousePress(m_ImagePos, action);
        } else if (action) {
            m_dLastMouseX = m_dMouseX;
            m_dLastMouseY = m_dMouseY;
            m_bPanning = true;
        }
    }
    emit SigUpdate();
}

void CStencilLabel::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = _gui::PointerPixel(e, this);
    const QPointF m = GetMousePosRel(p);
    m_dMouseX = m.x();
    m_dMouseY = m.y();
    m_ImagePos = GetImagePosRel(p);
    if (m_bPanning) {
        // Dividing by zoom and multiplying by the aspect ratio turns view fractions into image
        // fractions. At zoom 2 and ratio 1, a 0.1 pointer move shifts the centre by 0.05 the
        // opposite way, so the image follows the pointer.
        m_dZoomCenterX -= (m_dMouseX - m_dLastMouseX) * m_dAspectW / m_fZoom;
        m_dZoomCenterY -= (m_dMouseY - m_dLastMouseY) * m_dAspectH / m_fZoom;
        m_dLastMouseX = m_dMouseX;
        m_dLastMouseY = m_dMouseY;
    } else if (IsStencilEditEnabled()) {
        OnMouseMove(QPointF(p), m_ImagePos, _gui::IsActionButtonPressed(e->buttons()));
    }
    emit SigUpdate();
}

void CStencilLabel::mouseReleaseEvent(QMouseEvent*)
{
    // After an edit rather than a pan, the selected unit's data is stored and the pixmap is
    // rebuilt.
    if (!m_bPanning) {
        if (IsSelected())
            UpdateStencilData(SelectedIdx(), false);
        emit SigCreatePixmap();
    }
    m_bPanning = false;
    m_dLastMouseX = m_dLastMouseY = 0.0;
    emit SigUpdate();
}

void CStencilLabel::mouseDoubleClickEvent(QMouseEvent*)
{
    if (IsStencilEditEnabled() && IsMouseOver()) {
        // A double click on element 2 toggles best match; any other element of a hovered unit does
        // nothing.
        if (m_pStencils[MouseOverIdx()]->MouseOverElement() == 2)
            emit SigToggleBestMatch();
        return;
    }
    // Only the zoom is reset; at zoom 1 the image fits, so CalcParam forces the centre back to
    // 0.5.
    m_fZoom = 1.0f;
    emit SigUpdate();
}

void CStencilLabel::wheelEvent(QWheelEvent* e) { OnWheel(e->angleDelta().y(), _gui::PointerPixel(e, this)); }

void CStencilLabel::enterEvent(QEnterEvent*)
{
    // This flag gates the new-unit preview circle.
    m_bMouseInside = true;
    emit SigUpdate();
}

void CStencilLabel::leaveEvent(QEvent*)
{
    m_bMouseInside = false;
    emit SigUpdate();
}

void CStencilLabel::DrawBorder(QPainter& p) const
{
    const QRect r = contentsRect();
    p.save();
    // Colour 0 on the bottom and right and colour 1 on the top and left give a bevelled edge.
    p.setPen(QPen(RgbColor(MP_UI_GetLineColor(0)), 1, Qt::SolidLine));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QPen(RgbColor(MP_UI_GetLineColor(1)), 1, Qt::SolidLine));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.restore();
}

void CStencilLabel::DrawStencils(QPainter& p) const
{
    // Three passes layer the units: plain ones first, then hovered ones, then the selected one on
    // top.
    for (CStencil* s : m_pStencils)
        if (!s->IsMouseOver() && !s->IsSelected())
            s->OnPaint(p);
    for (CStencil* s : m_pStencils)
        if (s->IsMouseOver() && !s->IsSelected())
            s->OnPaint(p);
    for (CStencil* s : m_pStencils)
        if (s->IsSelected())
            s->OnPaint(p);
}

void CStencilLabel::DrawNewStencilCursor(QPainter& p) const
{
    if (!Painter()->IsNewStencilMode() || !m_bMouseInside || !m_ImagePos.IsHittingImage())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    // The preview circle uses the radius the next added unit will get.
    const int r = static_cast<int>(RadiusRelToRadius(Painter()->GetNewStencilData().fRadius));
    _gui::DrawShadowedEllipse(p, Rounded(GetImagePos(m_ImagePos.ToPointF())), r);
    p.restore();
}

void CStencilLabel::paintEvent(QPaintEvent*)
{
    const QPixmap* pixmap = Painter()->GetPixmap(0);
    if (!_gui::IsPixmapValid(pixmap) || m_ContentRect.isEmpty() || m_ImageArea.isEmpty() || m_ImageRect.isEmpty())
        return;
    QPainter p(this);
    // Source mode replaces pixels instead of blending them with what was there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    DrawBorder(p);
    // Clipping to the content keeps a zoomed image off the border.
    p.setClipRect(m_ContentRect);
    p.drawPixmap(m_ImageArea, *pixmap, m_ImageRect);
    if (Painter()->IsMouseInside()) {
        // The marks are clipped to where image and view overlap, so they cannot spill into the
        // margins around a small image.
        p.setClipRect(m_ContentRect & m_ImageArea);
        DrawStencils(p);
        DrawNewStencilCursor(p);
    }
}

// ---- CRadarLabel --------------------------------------------------------------------

CRadarLabel::CRadarLabel(CStencilPainter* painter) : _gui::CBaseLabel(painter)
{
    // Tracking is enabled, but moves only act while dragging.
    setMouseTracking(true);
    Reset();
}

CStencilPainter* CRadarLabel::Painter() const
{
    return static_cast<CStencilPainter*>(const_cast<QWidget*>(BaseParent()));
}

void CRadarLabel::Reset()
{
    m_bDragging = false;
    m_ContentRect = m_ImageRect = m_ImageArea = QRectF();
}

void CRadarLabel::CalcParam()
{
    m_ContentRect = m_ImageRect = m_ImageArea = QRectF();
    const SImageMetric& image = Painter()->GetImageMetric();
    const QRect contents = contentsRect();
    if (!contents.isValid() || !image.IsValid())
        return;
    m_ContentRect = QRectF(contents);
    m_ImageRect = QRectF(0, 0, image.uiWidth, image.uiHeight);
    // The image is fitted into the contents less 6 px and then centred; the max() keeps the offset
    // from going negative.
    const QSizeF area =
        _hlp::MathAdjustAspect(QSizeF(m_ContentRect.width() - 6, m_ContentRect.height() - 6), m_ImageRect.size());
    m_ImageArea = QRectF(QPointF(std::max(m_ContentRect.width() - area.width(), 0.0) / 2.0,
                                 std::max(m_ContentRect.height() - area.height(), 0.0) / 2.0),
                         area);
}

void CRadarLabel::Update()
{
    CalcParam();
    repaint();
}

QPointF CRadarLabel::GetMousePosRel(QPoint const& p) const { return MousePosRel(this, p); }

QPointF CRadarLabel::GetImagePosRel(QPoint const& p) const
{
    const double aw = m_ImageArea.width(), ah = m_ImageArea.height();
    if (!(aw > 0 && ah > 0))
        return QPointF(-1.0, -1.0);
    const QPointF m = GetMousePosRel(p);
    const double ax = m_ImageArea.x(), ay = m_ImageArea.y();
    // Since the contents width equals aw + 2·ax when centred, this is the pointer's x minus the
    // area offset. The clamp lets results fall slightly outside 0..1, which CalcParam on the main
    // view clamps as a zoom centre.
    return QPointF(Lerp(-ax, aw + ax, m.x()) / aw, Lerp(-ay, ah + ay, m.y()) / ah);
}

QPointF CRadarLabel::MapToImageAera(QPointF const& p) const
{
    if (m_ImageArea.isEmpty())
        return QPointF(0.0, 0.0);
    return QPointF(m_ImageArea.width() * p.x() + m_ImageArea.x(), m_ImageArea.height() * p.y() + m_ImageArea.y());
}

QRectF CRadarLabel::MapToImageAera(QRectF const& r) const
{
    // Only the two corners are mapped, which is enough because the mapping is a scale plus an
    // offset.
    return QRectF(MapToImageAera(r.topLeft()), MapToImageAera(r.bottomRight()));
}

void CRadarLabel::mousePressEvent(QMouseEvent* e)
{
    // A press jumps the zoom centre to the clicked point, and further moves drag it until release.
    m_bDragging = true;
    emit SigSetZoomCenter(GetImagePosRel(_gui::PointerPixel(e, this)));
}

void CRadarLabel::mouseMoveEvent(QMouseEvent* e)
{
    if (m_bDragging)
        emit SigSetZoomCenter(GetImagePosRel(_gui::PointerPixel(e, this)));
}

void CRadarLabel::mouseReleaseEvent(QMouseEvent*) { m_bDragging = false; }

// The wheel is forwarded with this widget's pointer position.
void CRadarLabel::wheelEvent(QWheelEvent* e) { emit SigWheel(e->angleDelta().y(), _gui::PointerPixel(e, this)); }

void CRadarLabel::paintEvent(QPaintEvent*)
{
    const QPixmap* pixmap = Painter()->GetPixmap(1);
    if (!_gui::IsPixmapValid(pixmap) || m_ImageRect.isEmpty() || m_ImageArea.isEmpty())
        return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.fillRect(m_ContentRect, RgbColor(MP_UI_GetBackgroundColor()));
    p.drawPixmap(m_ImageArea, *pixmap, m_ImageRect);
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    QRectF zoom = MapToImageAera(Painter()->GetZoomRect());
    // Shrinking by 1 px keeps the right and bottom edges inside the rectangle being marked.
    zoom.setWidth(zoom.width() - 1.0);
    zoom.setHeight(zoom.height() - 1.0);
    // Below 5 px the rectangle is unreadable, so a cross marks its centre instead.
    if (zoom.width() >= 5.0 && zoom.height() >= 5.0)
        p.drawRect(zoom);
    else
        _gui::DrawCross(p, zoom.center(), 6.0f);
}
