/*
 * Compares two stage buffers of the current image in one picture, split by a draggable divider.
 * CCompareDivider keeps the divider's orientation and its position as a fraction along a rail
 * across the image frame, turns them into clipped pixel endpoints, and handles hover and drag.
 * CCompareLabel takes the buffers from the view host, renders them through the engine with the
 * divider's relative endpoints, and paints the divider over the result. CCompareDockWidget holds
 * the orientation, flip and luminance controls; each control change or label SigUpdate goes
 * through Update to Render, which refreshes the luminance label before the compare label reads its
 * thresholds.
 */
#include "ui/views/HDRCompareDockWidget.h"

#include "engine/MP_calc.h"
#include "ui/seams/viewhost.h"
#include "ui/views/luminancelabel.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>

const char* const pcCOMPARE_WINDOW_CHECKED_ID = "comparewindowact/checked";

namespace {

// Turns the engine's packed line colour for a variant into a QColor; this file uses variants 0 to
// 2.
QColor lineColour(int variant) { return QColor::fromRgb(static_cast<QRgb>(MP_UI_GetLineColor(variant))); }

// Diagonal dividers get the wider end margin in GetDividerPoints.
bool isDiagonal(CCompareDivider::EOrientation o)
{
    return o == CCompareDivider::eO_DIAGONAL1 || o == CCompareDivider::eO_DIAGONAL2;
}

// A 30x30 button; a null icon name leaves the icon empty, and the caller sets it later, as is done
// for the orientation and luminance mode buttons.
QPushButton* squareButton(QWidget* parent, const char* icon)
{
    auto* b = new QPushButton(parent);
    b->setFixedSize(30, 30);
    if (icon)
        b->setIcon(QIcon::fromTheme(QLatin1String(icon), QIcon()));
    return b;
}

// Expanding spacers at both ends of a control row keep its buttons centred.
QSpacerItem* expandingSpacer()
{
    return new QSpacerItem(_gui::AdjustWidth(0), 1, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
}

} // namespace

// ---- divider ---------------------------------------------------------------------

void CCompareDivider::Reset()
{
    // Back to no frame and no orientation: IsAvailable stays false until SetImageFrame gets a
    // large enough rect, so every query returns its empty value meanwhile.
    m_bHover = false;
    m_bActive = false;
    m_eOrientation = eO_NONE;
    m_ptGrabOffset = QPoint(0, 0);
    m_fPosition = 0.0f;
    m_rcFrame = _hlp::SRangedRect<int>();
}

void CCompareDivider::SetOrientation(EOrientation orientation)
{
    m_eOrientation = orientation;
    // Each new orientation starts centred, halfway along its rail.
    m_fPosition = 0.5f;
}

void CCompareDivider::SetImageFrame(const _hlp::SRangedRect<int>& rect)
{
    // Clearing first means a rejected rect leaves the divider unavailable instead of on the
    // previous frame.
    m_rcFrame = _hlp::SRangedRect<int>();
    // Frames of 9 pixels or less on a side are refused, which also keeps the later divisions by
    // frame width and height away from zero.
    if (rect.Width() <= 9 || rect.Height() <= 9)
        return;
    _hlp::SRangedRect<int> f;
    f.CopyRange(rect);
    f.Set(rect.Left(), rect.Top(), rect.Right() - 1, rect.Bottom() - 1);
    f.InheritRange();
    m_rcFrame = f;
}

bool CCompareDivider::IsAvailable() const { return !m_rcFrame.IsEmpty(); }

float CCompareDivider::GetDividerRailLen() const
{
    if (!IsAvailable())
        return 0.0f;
    const float W = static_cast<float>(m_rcFrame.Width()), H = static_cast<float>(m_rcFrame.Height());
    switch (m_eOrientation) {
    // A vertical divider slides left and right, so its rail is the width; a horizontal one slides
    // along the height.
    case eO_VERTICAL:
        return W;
    case eO_HORIZONTAL:
        return H;
    case eO_DIAGONAL1:
    case eO_DIAGONAL2:
        // A diagonal rail runs across the corner-to-corner line from one free corner to the other;
        // each of those corners lies W*H/sqrt(W²+H²) from the line, so W=300, H=400 gives
        // 2*120000/500 = 480.
        return (W > 0.0f && H > 0.0f) ? 2.0f * W * H / std::sqrt(W * W + H * H) : 0.0f;
    default:
        return 0.0f;
    }
}

QLineF CCompareDivider::GetDividerBase() const
{
    if (!IsAvailable())
        return QLineF();
    const float L = static_cast<float>(m_rcFrame.Left()), T = static_cast<float>(m_rcFrame.Top());
    const float R = static_cast<float>(m_rcFrame.Right()), B = static_cast<float>(m_rcFrame.Bottom());
    const float W = R - L, H = B - T;
    switch (m_eOrientation) {
    case eO_VERTICAL:
        return QLineF(L + 0.5f * W, T, L + 0.5f * W, B);
    case eO_HORIZONTAL:
        return QLineF(L, T + 0.5f * H, R, T + 0.5f * H);
    // DIAGONAL1 runs from top right to bottom left, DIAGONAL2 from top left to bottom right; like
    // the straight bases they pass through the frame centre, so position 0.5 leaves every base
    // line where it is.
    case eO_DIAGONAL1:
        return QLineF(R, T, L, B);
    case eO_DIAGONAL2:
        return QLineF(L, T, R, B);
    default:
        return QLineF();
    }
}

QLine CCompareDivider::GetDividerPoints() const
{
    if (!IsAvailable())
        return QLine();
    // The base line is slid along its unit normal (ux, uy): the rail starts half its length before
    // the centre, the position picks a point along it, and that point's offset from the centre is
    // added to both base ends.
    const QLineF base = GetDividerBase();
    const float x1 = static_cast<float>(base.x1()), y1 = static_cast<float>(base.y1());
    const float x2 = static_cast<float>(base.x2()), y2 = static_cast<float>(base.y2());
    const float dx = x2 - x1, dy = y2 - y1;
    const float cx = x1 + 0.5f * dx, cy = y1 + 0.5f * dy;
    const float norm = std::sqrt(dx * dx + dy * dy);
    const float len = GetDividerRailLen();
    float px = cx, py = cy;
    // The point stays m pixels from either rail end, 20 for diagonals and 10 otherwise; a rail of
    // 2*m or less skips the move and leaves the divider centred.
    const float m = isDiagonal(m_eOrientation) ? 20.0f : 10.0f;
    if (norm > 0.0f && len > 2.0f * m) {
        const float ux = dy / norm, uy = -dx / norm;
        const float sx = cx - ux * len * 0.5f, sy = cy - uy * len * 0.5f;
        // Example: on a rail of 300, position 0.01 gives 3, raised to 10, and 0.99 gives 297,
        // lowered to 290. The max keeps the upper bound from falling below m.
        const float along = std::clamp(m_fPosition.Get() * len, m, std::max(len - m, m));
        px = sx + ux * along;
        py = sy + uy * along;
    }
    const float ox = px - cx, oy = py - cy;
    // A shifted diagonal has its ends outside the frame, so the rounded line is clipped back into
    // it.
    const QLine moved(_hlp::MathRound(x1 + ox), _hlp::MathRound(y1 + oy), _hlp::MathRound(x2 + ox),
                      _hlp::MathRound(y2 + oy));
    return ClipToRect(moved, m_rcFrame);
}

QLine CCompareDivider::ClipToRect(const QLine& line, const _hlp::SRangedRect<int>& rect) const
{
    const int L = rect.Left(), T = rect.Top(), R = rect.Right(), B = rect.Bottom();
    const float dx = static_cast<float>(line.dx()), dy = static_cast<float>(line.dy());
    // Each end outside the rect slides along the line to the crossed edge: y moves by the x
    // overshoot times dy/dx, x by the y overshoot times dx/dy. A zero dx or dy makes the matching
    // factor 0, so a vertical or horizontal line keeps that coordinate; the int truncation can
    // leave an end a pixel off the exact line.
    const float s = dx != 0.0f ? dy / dx : 0.0f;
    const float r = dy != 0.0f ? dx / dy : 0.0f;
    auto clip = [&](QPoint p) {
        int x = p.x(), y = p.y();
        if (x < L) {
            y = y - static_cast<int>(static_cast<float>(x - L) * s);
            x = L;
        }
        if (y < T) {
            x = x - static_cast<int>(static_cast<float>(y - T) * r);
            y = T;
        }
        if (x > R) {
            y = y - static_cast<int>(static_cast<float>(x - R) * s);
            x = R;
        }
        if (y > B) {
            x = x - static_cast<int>(static_cast<float>(y - B) * r);
            y = B;
        }
        return QPoint(x, y);
    };
    return QLine(clip(line.p1()), clip(line.p2()));
}

std::pair<_hlp::SRangedPointRel, _hlp::SRangedPointRel> CCompareDivider::GetDividerPointsRel() const
{
    std::pair<_hlp::SRangedPointRel, _hlp::SRangedPointRel> out;
    if (!IsAvailable())
        return out;
    const QLine l = GetDividerPoints();
    const float L = static_cast<float>(m_rcFrame.Left()), T = static_cast<float>(m_rcFrame.Top());
    const float W = static_cast<float>(m_rcFrame.Width()), H = static_cast<float>(m_rcFrame.Height());
    // Endpoints relative to the frame's top-left corner, in fractions of its width and height, the
    // form the renderer takes.
    out.first.Set((static_cast<float>(l.x1()) - L) / W, (static_cast<float>(l.y1()) - T) / H);
    out.second.Set((static_cast<float>(l.x2()) - L) / W, (static_cast<float>(l.y2()) - T) / H);
    return out;
}

QPoint CCompareDivider::GetDividerCenterPos() const
{
    const QLine l = GetDividerPoints();
    return QPoint(_hlp::MathRound(0.5f * static_cast<float>(l.x1() + l.x2())),
                  _hlp::MathRound(0.5f * static_cast<float>(l.y1() + l.y2())));
}

float CCompareDivider::GetDistance(const QPoint& p) const
{
    const QLine l = GetDividerPoints();
    const float x1 = static_cast<float>(l.x1()), y1 = static_cast<float>(l.y1());
    const float x2 = static_cast<float>(l.x2()), y2 = static_cast<float>(l.y2());
    const float n = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A degenerate divider, including the empty line of an unavailable one, counts as infinitely
    // far away, so it can never be hit.
    if (n <= 0.0f)
        return FLT_MAX;
    const float px = static_cast<float>(p.x()), py = static_cast<float>(p.y());
    // Signed perpendicular distance: the cross product of the divider with the vector to p,
    // divided by the divider's length. For a vertical divider drawn top to bottom it equals x1 -
    // px, negative to the right of the line.
    return ((y1 - py) * (x1 - x2) - (y1 - y2) * (x1 - px)) / n;
}

bool CCompareDivider::IsHittingDivider(const QPoint& p) const
{
    const float d = GetDistance(p);
    // The grab band reaches 12 pixels to each side; the FLT_MAX of a degenerate divider falls
    // outside it.
    return std::fabs(d) <= 12.0f; // |int(d)| <= 12 for every finite d
}

bool CCompareDivider::IsHittingFrame(const QPoint& p) const
{
    // Edges count as inside; false while no frame is set.
    return IsAvailable() && m_rcFrame.Left() <= p.x() && p.x() <= m_rcFrame.Right() && m_rcFrame.Top() <= p.y() &&
           p.y() <= m_rcFrame.Bottom();
}

bool CCompareDivider::Activate(const QPoint& p)
{
    // A running drag keeps going; a new one starts only over a hovered divider.
    if (m_bActive)
        return true;
    if (!m_bHover)
        return false;
    // This offset from the divider's centre is subtracted on every move, so the line keeps its
    // place under the pointer instead of jumping its centre there.
    m_ptGrabOffset = p - GetDividerCenterPos();
    m_bActive = true;
    return true;
}

void CCompareDivider::OnMouseMove(const QPoint& p, bool noButtons)
{
    if (!IsAvailable())
        return;
    if (m_bActive) {
        // While dragging, the pointer's signed distance (less the grab offset) from the current
        // line, as a fraction of the rail, moves the position: on a 300 rail, a pointer 30 pixels
        // right of a vertical divider gives d = -30 and adds 0.1, which moves the line right.
        const float len = GetDividerRailLen();
        if (len > 0.0f)
            m_fPosition = m_fPosition.Get() - GetDistance(p - m_ptGrabOffset) / len;
    } else if (noButtons) {
        // Hover is tracked only with no button held, so a press that began elsewhere does not pick
        // up the divider as the pointer passes it.
        m_bHover = IsHittingFrame(p) && IsHittingDivider(p);
    }
}

void CCompareDivider::OnMousePressEvent(const QMouseEvent* event)
{
    const QPoint p = _gui::PointerPixel(event, nullptr);
    // Presses outside the frame, or with other than an action button, leave the divider alone.
    if (!IsAvailable() || !IsHittingFrame(p) || !_gui::IsActionButton(event->button()))
        return;
    if (Activate(p))
        return;
    // A press elsewhere in the frame first moves the divider under the pointer with the same
    // distance-to-position step as a drag, then recomputes hover there and starts the drag, so a
    // click also grabs the line. If the end margin stops the line short of the pointer, hover
    // stays false and no drag starts.
    const float len = GetDividerRailLen();
    if (len > 0.0f)
        m_fPosition = m_fPosition.Get() - GetDistance(p) / len;
    OnMouseMove(p, true);
    Activate(p);
}

void CCompareDivider::OnMouseMoveEvent(const QMouseEvent* event)
{
    OnMouseMove(_gui::PointerPixel(event, nullptr), event->buttons() == Qt::NoButton);
}

void CCompareDivider::OnMouseReleaseEvent(const QMouseEvent* event)
{
    // Only an action button's release ends the drag; hover is then recomputed at the release
    // point, so the divider stays highlighted while the pointer is still on it.
    if (!IsAvailable() || !_gui::IsActionButton(event->button()))
        return;
    m_bHover = false;
    m_bActive = false;
    m_ptGrabOffset = QPoint(0, 0);
    OnMouseMove(_gui::PointerPixel(event, nullptr), true);
}

void CCompareDivider::OnLeaveEvent(const QEvent*)
{
    // Leaving the label ends any drag as well as the hover.
    m_bHover = false;
    m_bActive = false;
    m_ptGrabOffset = QPoint(0, 0);
}

void CCompareDivider::OnPaint(QPainter& painter)
{
    if (!IsAvailable())
        return;
    const int L = m_rcFrame.Left(), T = m_rcFrame.Top(), R = m_rcFrame.Right(), B = m_rcFrame.Bottom();
    painter.save();
    // Drawing is clipped to the frame, so the 3-pixel divider does not spill past its edges.
    painter.setClipRect(QRect(QPoint(L, T), QPoint(R, B)));
    DrawDivider(painter);
    // The two outlines, one colour just inside the other, are drawn without antialiasing so they
    // stay single crisp pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(lineColour(0), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawRect(QRect(QPoint(L + 1, T + 1), QPoint(R - 2, B - 2)));
    painter.setPen(QPen(lineColour(1), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawRect(QRect(QPoint(L, T), QPoint(R - 1, B - 1)));
    painter.restore();
}

void CCompareDivider::DrawDivider(QPainter& painter)
{
    const QLine l = GetDividerPoints();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A 3-pixel line with a 1-pixel line in the next colour on top gives an outlined divider;
    // hovering moves both colours one variant up.
    painter.setPen(QPen(lineColour(m_bHover ? 1 : 0), 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(l);
    painter.setPen(QPen(lineColour(m_bHover ? 2 : 1), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(l);
}

// ---- label -------------------------------------------------------------------------

CCompareLabel::CCompareLabel(QWidget* parent) : _gui::CBaseLabel(parent), m_pDivider(new CCompareDivider)
{
    // Mouse tracking delivers moves with no button held, which the divider needs for its hover
    // state.
    setMouseTracking(true);
    setMinimumSize(100, 100);
    // The ignored size policy lets the dock size the label freely; the picture is then rendered to
    // the label's size instead of the label asking for the pixmap's.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

CCompareLabel::~CCompareLabel() { delete m_pDivider; }

const unsigned short* CCompareLabel::GetLeftBuffer(int& width, int& height) const
{
    // Without a view host both sides report no buffer and a size of 0x0.
    width = height = 0;
    IViewHost* host = ViewSeams::Host();
    if (!host)
        return nullptr;
    // In the HDR stage the left side is the master buffer and the right the HDR buffer; otherwise
    // the HDR buffer is on the left and the PP buffer on the right.
    return host->IsHDRStage() ? host->GetActualMasterBuffer(&width, &height) : host->GetActualHDRBuffer(&width, &height);
}

const unsigned short* CCompareLabel::GetRightBuffer(int& width, int& height) const
{
    width = height = 0;
    IViewHost* host = ViewSeams::Host();
    if (!host)
        return nullptr;
    return host->IsHDRStage() ? host->GetActualHDRBuffer(&width, &height) : host->GetActualPPBuffer(&width, &height);
}

bool CCompareLabel::GetLeftShowGamma() const
{
    IViewHost* host = ViewSeams::Host();
    return host && host->IsGammaViewChecked();
}

bool CCompareLabel::GetRightShowGamma() const
{
    IViewHost* host = ViewSeams::Host();
    // The right side shows gamma only in the HDR stage, following the gamma view setting; in other
    // stages it never does.
    return host && host->IsHDRStage() && host->IsGammaViewChecked();
}

void CCompareLabel::Update(unsigned int lumMode, bool flip, const CLuminanceLabel* luminance)
{
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const unsigned short* left = GetLeftBuffer(w1, h1);
    const unsigned short* right = GetRightBuffer(w2, h2);
    // Both buffers must exist with the same positive size; otherwise the label keeps its last
    // picture.
    if (!left || !right || w1 != w2 || h1 != h2 || w1 <= 0 || h1 <= 0)
        return;
    const QRect cr = contentsRect();
    const int W = cr.width(), H = cr.height();
    if (W <= 0 || H <= 0)
        return;
    _hlp::SRangedRectRel rel;
    float l = 0, t = 0, r = 0, b = 0;
    // The engine gives the image's place inside the label as relative left, top, right and bottom
    // values, which are combined with the W x H view rect to give the divider its pixel frame.
    MP_UI_previewCompareViewCalcValues(W, H, w1, h1, &l, &t, &r, &b);
    rel.Set(l, t, r, b);
    _hlp::SRangedRect<int> view;
    view.SetRange(_hlp::SRange<int>(0, W), _hlp::SRange<int>(0, H));
    view.Set(0, 0, W, H);
    // The frame is set before GetDividerPointsRel so the endpoints passed to the renderer belong
    // to this size.
    m_pDivider->SetImageFrame(_hlp::CombineRects<int>(view, rel));

    unsigned int* buffer = m_Buffer.Create(static_cast<unsigned int>(W) * static_cast<unsigned int>(H));
    if (!buffer)
        return;
    const auto points = m_pDivider->GetDividerPointsRel();
    // Without a luminance label the thresholds span the whole range, 0 to 1.
    const float lumLow = luminance ? luminance->GetPosRel(0).Get() : 0.0f;
    const float lumHigh = luminance ? luminance->GetPosRel(1).Get() : 1.0f;
    // A renderer that draws nothing keeps the last picture.
    if (!MP_UI_previewCompareViewLumMode(W, H, buffer, w1, h1, left, points.first.X(), points.first.Y(),
                                         points.second.X(), points.second.Y(), lumLow, lumHigh, right,
                                         GetLeftShowGamma() ? 1 : 0, GetRightShowGamma() ? 1 : 0, flip ? 1 : 0,
                                         static_cast<int>(lumMode)))
        return;
    setPixmap(ViewPixmap(buffer, W, H));
}

void CCompareLabel::mousePressEvent(QMouseEvent* event)
{
    // Mouse input reaches the divider only while a picture is shown; each event then asks the dock
    // for a re-render so the divider is drawn in its new place.
    if (!pixmap().isNull()) {
        m_pDivider->OnMousePressEvent(event);
        emit SigUpdate();
    }
    _gui::CBaseLabel::mousePressEvent(event);
}

void CCompareLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pixmap().isNull()) {
        m_pDivider->OnMouseReleaseEvent(event);
        emit SigUpdate();
    }
    _gui::CBaseLabel::mouseReleaseEvent(event);
}

void CCompareLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!pixmap().isNull()) {
        m_pDivider->OnMouseMoveEvent(event);
        emit SigUpdate();
    }
    _gui::CBaseLabel::mouseMoveEvent(event);
}

void CCompareLabel::leaveEvent(QEvent* event)
{
    if (!pixmap().isNull()) {
        m_pDivider->OnLeaveEvent(event);
        emit SigUpdate();
    }
    _gui::CBaseLabel::leaveEvent(event);
}

void CCompareLabel::paintEvent(QPaintEvent*)
{
    const QPixmap pm = pixmap();
    if (pm.isNull())
        return;
    QPainter painter(this);
    // Source composition copies the pixmap over whatever was there, alpha included, before the
    // divider and frame are painted on top.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, pm);
    m_pDivider->OnPaint(painter);
}

// ---- dock --------------------------------------------------------------------------

CCompareDockWidget::CCompareDockWidget(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags)
{
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setContentsMargins(0, 0, 0, 0);
    // Docked, the widget keeps a fixed 312x312 size; SetDefaultSizing frees it while floating.
    SetFixedSize();

    auto* content = new QWidget(this);
    content->resize(size());
    auto* layout = new QVBoxLayout(content);
    _gui::AdjustLayout(layout);
    CreateUpperControls(layout);
    CreateImage(layout);
    CreateLowerControls(layout);
    setWidget(content);
    // Reset runs after every control exists, since it sets each of them.
    Reset();
}

void CCompareDockWidget::CreateUpperControls(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    layout->addLayout(row);
    layout->addSpacing(3);
    row->addSpacerItem(expandingSpacer());
    m_pOrientationGroup = new QButtonGroup(this);
    m_pOrientationGroup->setExclusive(true);
    // The tooltips, the icon names in SetOrientationModeIcon and the table in OnOrientationChanged
    // all share button ids 0 to 3: vertical, horizontal, diagonal 1, diagonal 2.
    static const char* const tips[4] = {
        QT_TR_NOOP("tooltip Compare Window Vertikal"), QT_TR_NOOP("tooltip Compare Window Horizontal"),
        QT_TR_NOOP("tooltip Compare Window Diagonal1"), QT_TR_NOOP("tooltip Compare Window Diagonal2")};
    for (int i = 0; i < 4; ++i) {
        m_apOrientationButtons[i] = squareButton(this, nullptr);
        m_apOrientationButtons[i]->setCheckable(true);
        m_apOrientationButtons[i]->setChecked(false);
        m_apOrientationButtons[i]->setToolTip(_gui::HtmlToolTip(tr(tips[i])));
        m_pOrientationGroup->addButton(m_apOrientationButtons[i], i);
        row->addWidget(m_apOrientationButtons[i], 0, Qt::AlignCenter);
    }
    row->addSpacing(_gui::AdjustWidth(10));
    m_pFlipButton = squareButton(this, "CompareBufferFlip");
    m_pFlipButton->setCheckable(true);
    m_pFlipButton->setToolTip(_gui::HtmlToolTip(tr("tooltip Compare Window Buffer Flip")));
    row->addWidget(m_pFlipButton, 0, Qt::AlignCenter);
    row->addSpacerItem(expandingSpacer());
    // idPressed fires on presses only, so the setChecked in Reset does not trigger a render.
    connect(m_pOrientationGroup, &QButtonGroup::idPressed, this, &CCompareDockWidget::OnOrientationChanged);
    connect(m_pFlipButton, &QPushButton::toggled, this, &CCompareDockWidget::OnFlipSide);
}

void CCompareDockWidget::CreateImage(QVBoxLayout* layout)
{
    m_pCompareLabel = new CCompareLabel(this);
    layout->addWidget(m_pCompareLabel);
    connect(m_pCompareLabel, &CCompareLabel::SigUpdate, this, &CCompareDockWidget::OnUpdate);
}

void CCompareDockWidget::CreateLowerControls(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    layout->addLayout(row);
    row->addSpacerItem(expandingSpacer());
    m_pLuminanceButton = squareButton(this, "CompareLuminanceSelectOnOff");
    m_pLuminanceButton->setCheckable(true);
    m_pLuminanceButton->setToolTip(_gui::HtmlToolTip(tr("tooltip Compare Window Luminance Toggle")));
    row->addWidget(m_pLuminanceButton, 0, Qt::AlignRight);
    connect(m_pLuminanceButton, &QPushButton::toggled, this, &CCompareDockWidget::OnLuminanceEnable);
    m_pLuminanceModeButton = squareButton(this, nullptr);
    m_pLuminanceModeButton->setToolTip(_gui::HtmlToolTip(tr("tooltip Compare Window Luminance Mode")));
    row->addWidget(m_pLuminanceModeButton, 0, Qt::AlignRight);
    // The mode button is not checkable; each press steps to the next mode.
    connect(m_pLuminanceModeButton, &QPushButton::pressed, this, &CCompareDockWidget::OnLuminanceMode);
    m_pLuminanceLabel = new CLuminanceLabel(this);
    m_pLuminanceLabel->setFixedHeight(29);
    m_pLuminanceLabel->setMinimumWidth(30);
    m_pLuminanceLabel->setMaximumWidth(600);
    m_pLuminanceLabel->setToolTip(_gui::HtmlToolTip(tr("tooltip Compare Window Luminance Thresholds")));
    row->addWidget(m_pLuminanceLabel, 1, Qt::AlignBottom);
    connect(m_pLuminanceLabel, &CLuminanceLabel::SigUpdate, this, &CCompareDockWidget::OnUpdate);
    row->addSpacerItem(expandingSpacer());
}

void CCompareDockWidget::Reset()
{
    m_pCompareLabel->Reset();
    m_pLuminanceLabel->Reset();
    m_apOrientationButtons[0]->setChecked(true);
    m_pCompareLabel->SetOrientation(CCompareDivider::eO_VERTICAL);
    {
        // Blocked signals keep the unchecking from calling OnFlipSide and OnLuminanceEnable, each
        // of which would render; the members are set directly below instead.
        const QSignalBlocker b1(m_pFlipButton), b2(m_pLuminanceButton);
        m_pFlipButton->setChecked(false);
        m_pLuminanceButton->setChecked(false);
    }
    m_bFlipSide = false;
    m_bLuminanceEnabled = false;
    m_iLuminanceMode = 0;
    SetOrientationModeIcon();
    SetLuminanceModeIcon();
    EnableControls();
}

bool CCompareDockWidget::Refresh()
{
    // A hidden dock skips rendering, and false tells the caller nothing was drawn.
    if (!isVisible())
        return false;
    Update();
    return true;
}

void CCompareDockWidget::Update()
{
    m_Gate.Run([this] { Render(); });
}

void CCompareDockWidget::Render()
{
    // Luminance mode 0 means off; an enabled mode 0 to 2 is passed on as 1 to 3, so
    // m_iLuminanceMode 2 gives 3.
    const unsigned int lumMode = m_bLuminanceEnabled ? static_cast<unsigned int>(m_iLuminanceMode + 1) : 0u;
    // The luminance label is updated first, because the compare label reads its thresholds.
    m_pLuminanceLabel->Update(lumMode);
    m_pCompareLabel->Update(lumMode, m_bFlipSide, m_pLuminanceLabel);
    EnableControls();
    // repaint paints at once instead of queueing an update.
    repaint();
}

void CCompareDockWidget::EnableControls()
{
    const bool available = m_pCompareLabel->IsCompareAvailable();
    for (QPushButton* b : m_apOrientationButtons)
        b->setEnabled(available);
    m_pFlipButton->setEnabled(available);
    // The luminance mode button and thresholds respond only while luminance display is on; its
    // toggle always stays usable, while orientation and flip follow whether a comparison is
    // available.
    m_pLuminanceModeButton->setEnabled(m_bLuminanceEnabled);
    m_pLuminanceLabel->setEnabled(m_bLuminanceEnabled);
    m_pLuminanceButton->setEnabled(true);
}

void CCompareDockWidget::SetFixedSize() { setFixedSize(312, 312); }

void CCompareDockWidget::SetDynamicSize()
{
    setMinimumSize(312, 312);
    // 16777215 is Qt's QWIDGETSIZE_MAX, lifting the upper size limit.
    setMaximumSize(16777215, 16777215);
}

void CCompareDockWidget::SetDefaultSizing(bool adjust)
{
    // Floating, the dock can be resized from a 312x312 minimum, and adjust lets it shrink or grow
    // to its contents; docked, it returns to the fixed size.
    if (isFloating()) {
        SetDynamicSize();
        if (adjust)
            adjustSize();
    } else {
        SetFixedSize();
    }
}

void CCompareDockWidget::SetOrientationModeIcon()
{
    static const char* const names[4] = {"CompareVertikal", "CompareHorizontal", "CompareDiagonal1",
                                         "CompareDiagonal2"};
    for (int i = 0; i < 4; ++i) {
        QString name = QLatin1String(names[i]);
        // With the sides flipped, every orientation icon uses its name with the Flipped suffix.
        if (m_bFlipSide)
            name += QLatin1String("Flipped");
        m_apOrientationButtons[i]->setIcon(QIcon::fromTheme(name, QIcon()));
    }
}

void CCompareDockWidget::SetLuminanceModeIcon()
{
    // Mode 0 to 2 picks the icon CompareLuminanceSelect1 to 3.
    m_pLuminanceModeButton->setIcon(
        QIcon::fromTheme(QStringLiteral("CompareLuminanceSelect%1").arg(m_iLuminanceMode + 1), QIcon()));
}

void CCompareDockWidget::OnUpdate() { Update(); }

void CCompareDockWidget::OnOrientationChanged(int id)
{
    static const CCompareDivider::EOrientation o[4] = {CCompareDivider::eO_VERTICAL, CCompareDivider::eO_HORIZONTAL,
                                                       CCompareDivider::eO_DIAGONAL1, CCompareDivider::eO_DIAGONAL2};
    // SetOrientation also recentres the divider; ids outside 0 to 3 keep the orientation but still
    // render.
    if (id >= 0 && id < 4)
        m_pCompareLabel->SetOrientation(o[id]);
    Update();
}

void CCompareDockWidget::OnFlipSide(bool flip)
{
    m_bFlipSide = flip;
    SetOrientationModeIcon();
    Update();
}

void CCompareDockWidget::OnLuminanceEnable(bool enable)
{
    m_bLuminanceEnabled = enable;
    Update();
}

void CCompareDockWidget::OnLuminanceMode()
{
    // Cycles 0, 1, 2, 0; the mode only takes effect while luminance display is enabled.
    m_iLuminanceMode = (m_iLuminanceMode + 1) % 3;
    SetLuminanceModeIcon();
    Update();
}

void CCompareDockWidget::resizeEvent(QResizeEvent* event)
{
    // Each resize re-renders, since the picture is made at the label's current size.
    Update();
    QDockWidget::resizeEvent(event);
}

void CCompareDockWidget::closeEvent(QCloseEvent* event)
{
    // SigClosed is emitted before the base class handles the close.
    emit SigClosed();
    QDockWidget::closeEvent(event);
}

void CCompareDockWidget::showEvent(QShowEvent* event)
{
    // Sizing is set for docked or floating without fitting to contents, then the picture is
    // rendered for the dock being shown.
    SetDefaultSizing(false);
    Update();
    QDockWidget::showEvent(event);
}
