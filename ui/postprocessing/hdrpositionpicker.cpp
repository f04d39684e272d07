/*
 * Implements a picker widget whose box shows up to 128 normalised x,y points (one for point and
 * colour, two for a line, six spline knots, 32 groups of four for geometry) and whose header holds
 * a name plus a stacked page of spin boxes or one of two spline preset combos.
 * HDRPositionPickerLabel turns mouse events on the box into 0..1 coordinates; a hover selects a
 * point, a drag moves it through setPos, which applies the mode's constraints and redraws, and the
 * release emits valueUpdated. UpdateDisplay paints the points with MP_UI_positionBox, over a
 * cached scaled copy of the preview in photo modes. In colour mode a pipette button activates
 * CGlobalState so that the event filter can take a colour from a press on the preview label.
 */
#include "ui/postprocessing/hdrpositionpicker.h"

#include "document/postprocessing/postprocessing.h"
#include "engine/draw/painters.h"
#include "engine/views/zoom.h"
#include "ui/postprocessing/postprocessingseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrcursor.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/styleengine.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Appended to every spin box sheet, and again after the colour borders of colour mode, because
// setStyleSheet replaces the whole sheet and would otherwise bring the arrow buttons back.
const char* const kNoButtons =
    "QSpinBox::up-button { width: 0px; height: 0px; } QSpinBox::down-button { width: 0px; height: 0px; }";

// Float to int for a value that may be NaN or far out of range.
int ClampToInt(double v, int lo, int hi)
{
    // NaN is the only value that compares unequal to itself; it maps to lo, because converting a
    // NaN to int is undefined.
    if (!(v == v))
        return lo;
    // Clamping in double before the cast keeps the cast defined; for example 1.2f * 255 = 306
    // becomes 255.
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// Runs once during static initialisation, filling presets 1..10 of both kinds (0 gradation, 1
// effect, as RefreshComboBox and comboBoxIndexChanged choose them) into slots 0..9.
struct SplineTableInit {
    SplineTableInit()
    {
        for (unsigned kind = 0; kind < 2; ++kind)
            for (unsigned preset = 1; preset <= 10; ++preset) {
                float knots[12] = {};
                // Yields 12 floats taken as six x,y knot pairs; points 6..127 of each table row
                // keep their zero initialisation.
                CPPOperatorCatalogue::SplinePreset(kind, preset, knots);
                for (int j = 0; j < 6; ++j) {
                    HDRPositionPicker::s_ppppfSplineDefaults[kind][preset - 1][j][0] = knots[2 * j];
                    HDRPositionPicker::s_ppppfSplineDefaults[kind][preset - 1][j][1] = knots[2 * j + 1];
                }
            }
    }
};

} // namespace

// Zero-initialised before any dynamic initialiser runs, so s_SplineTableInit below can fill it
// safely.
float HDRPositionPicker::s_ppppfSplineDefaults[2][10][128][2] = {};
static SplineTableInit s_SplineTableInit;

// ---- HDRPositionPickerLabel ------------------------------------------------------

QPointF HDRPositionPickerLabel::Normalised(const QPointF& p) const
{
    // max(1, ...) keeps a collapsed label from dividing by zero.
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    // Clamped so a drag beyond the box still yields 0..1; for example x = 131 in a 262-wide box
    // gives 0.5, and x = -10 gives 0.
    return {std::clamp(p.x() / w, 0.0, 1.0), std::clamp(p.y() / h, 0.0, 1.0)};
}

void HDRPositionPickerLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    const QPointF p = Normalised(event->position());
    emit mousePress(float(p.x()), float(p.y()));
}

void HDRPositionPickerLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    const QPointF p = Normalised(event->position());
    emit mouseRelease(float(p.x()), float(p.y()));
}

void HDRPositionPickerLabel::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
    const QPointF p = Normalised(event->position());
    // Left button held means drag (moves the selected point); otherwise a plain move (hover
    // hit-testing only).
    if (event->buttons() & Qt::LeftButton)
        emit mouseDrag(float(p.x()), float(p.y()));
    else
        emit mouseMove(float(p.x()), float(p.y()));
}

// ---- HDRPositionPicker ------------------------------------------------------------

HDRPositionPicker::HDRPositionPicker(EMode mode, const QString& name, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The fixed size constraint makes the widget follow the box's fixed size, which
    // UpdateExposureSeries changes later.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSizeConstraint(QLayout::SetFixedSize);
    m_pNameLabel = new QLabel(name, this);
    m_pNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pNameLabel->setStyleSheet(QStringLiteral("font-size: 11px;"));
    header->addWidget(m_pNameLabel, 1);
    // Page order fixes the indices used elsewhere: 0 is the spin box page, 1 the gradation combo
    // and 2 the effect combo.
    m_pStack = new QStackedWidget(this);
    m_pStack->setMaximumWidth(160);
    header->addWidget(m_pStack, 2);
    layout->addLayout(header);

    m_pPage0 = new QWidget;
    auto* page0 = new QHBoxLayout(m_pPage0);
    page0->setSpacing(0);
    page0->setContentsMargins(2, 2, 2, 2);
    page0->setAlignment(Qt::AlignRight);
    m_pPipetteButton = new QPushButton(m_pPage0);
    m_pPipetteButton->setCheckable(true);
    m_pPipetteButton->setFixedSize(22, 22);
    m_pPipetteButton->setIcon(QIcon::fromTheme(QStringLiteral("Pipette")));
    m_pPipetteButton->setToolTip(_gui::HtmlToolTip(tr("Pipette")));
    // Shown only by SetMode in colour mode.
    m_pPipetteButton->setVisible(false);
    connect(m_pPipetteButton, &QPushButton::clicked, this, &HDRPositionPicker::pipetteButtonClicked);
    page0->addWidget(m_pPipetteButton);
    for (int i = 0; i < 3; ++i) {
        m_pLabels[i] = new QLabel(QStringLiteral("#:"), m_pPage0);
        m_pLabels[i]->setFixedWidth(20);
        m_pLabels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_pLabels[i]->setStyleSheet(QStringLiteral("font-size: 11px;"));
        m_pSpinBoxes[i] = new QSpinBox(m_pPage0);
        m_pSpinBoxes[i]->setFixedWidth(45);
        // Arrows are hidden here and by kNoButtons, so values are only typed or set from the box.
        m_pSpinBoxes[i]->setButtonSymbols(QAbstractSpinBox::NoButtons);
        m_pSpinBoxes[i]->setRange(0, 255);
        m_pSpinBoxes[i]->setStyleSheet(QString::fromLatin1(kNoButtons));
        m_pSpinBoxes[i]->setContextMenuPolicy(Qt::NoContextMenu);
        // Without keyboard tracking, valueChanged fires only when editing finishes, not for each
        // typed digit, so the point jumps once.
        m_pSpinBoxes[i]->setKeyboardTracking(false);
        connect(m_pSpinBoxes[i], &QSpinBox::valueChanged, this, &HDRPositionPicker::spinboxEditingFinished);
        page0->addWidget(m_pLabels[i]);
        page0->addWidget(m_pSpinBoxes[i]);
    }
    m_pStack->addWidget(m_pPage0);

    m_pGradationCombo = new QComboBox;
    for (const char* text : {QT_TR_NOOP("eSplGradation custom"), QT_TR_NOOP("eSplGradation linear"),
             QT_TR_NOOP("eSplGradation over exposed"), QT_TR_NOOP("eSplGradation under exposed"),
             QT_TR_NOOP("eSplGradation compress"), QT_TR_NOOP("eSplGradation expand"),
             QT_TR_NOOP("eSplGradation compress intense"), QT_TR_NOOP("eSplGradation overexpand"),
             QT_TR_NOOP("eSplGradation bright light"), QT_TR_NOOP("eSplGradation deep shadow"),
             QT_TR_NOOP("eSplGradation Artwork")})
        m_pGradationCombo->addItem(tr(text));
    m_pEffectCombo = new QComboBox;
    for (const char* text : {QT_TR_NOOP("eSplEffect custom"), QT_TR_NOOP("eSplEffect flat"),
             QT_TR_NOOP("eSplEffect lights"), QT_TR_NOOP("eSplEffect midtones"), QT_TR_NOOP("eSplEffect shadows"),
             QT_TR_NOOP("eSplEffect extremes"), QT_TR_NOOP("eSplEffect constant low"),
             QT_TR_NOOP("eSplEffect cut extremes"), QT_TR_NOOP("eSplEffect protect light"),
             QT_TR_NOOP("eSplEffect protect shadow"), QT_TR_NOOP("eSplEffect protect light&shadow")})
        m_pEffectCombo->addItem(tr(text));
    // Eleven entries, custom at index 0 and presets 1..10, so all of them show without scrolling.
    for (QComboBox* combo : {m_pGradationCombo, m_pEffectCombo}) {
        combo->setMaxVisibleItems(11);
        connect(combo, &QComboBox::currentIndexChanged, this, &HDRPositionPicker::comboBoxIndexChanged);
        m_pStack->addWidget(combo);
    }

    m_pBox = new HDRPositionPickerLabel(this);
    m_pBox->setFixedSize(262, 262);
    // Tracking is needed so mouseMove arrives without a button held; it drives the hover hit test
    // that selects a point for dragging.
    m_pBox->setMouseTracking(true);
    m_pBox->setScaledContents(false);
    connect(m_pBox, &HDRPositionPickerLabel::mouseMove, this, &HDRPositionPicker::mouseMove);
    connect(m_pBox, &HDRPositionPickerLabel::mouseDrag, this, &HDRPositionPicker::mouseDrag);
    connect(m_pBox, &HDRPositionPickerLabel::mousePress, this, &HDRPositionPicker::mousePress);
    connect(m_pBox, &HDRPositionPickerLabel::mouseRelease, this, &HDRPositionPicker::mouseRelease);
    layout->addWidget(m_pBox);

    // Must follow construction of all child widgets, because SetMode reconfigures labels, spin
    // boxes and the stack.
    SetMode(mode);
    adjustSize();
}

HDRPositionPicker::~HDRPositionPicker()
{
    // Only deactivates when this picker is the pipette receiver, so the global state never keeps a
    // pointer to a destroyed picker.
    if (CGlobalState::s_pInstance && CGlobalState::s_pInstance->m_pReceiver == this)
        CGlobalState::Deactivate();
    // Qt override cursors stack, so a cursor set by eventActivate must be popped here exactly
    // once.
    if (m_bOverrideCursor)
        QApplication::restoreOverrideCursor();
}

void HDRPositionPicker::SetMode(EMode mode)
{
    switch (mode) {
    case eModePoint:
        m_pStack->setCurrentIndex(0);
        m_pLabels[0]->setText(QStringLiteral(" X:"));
        m_pLabels[1]->setText(QStringLiteral(" Y:"));
        m_pLabels[2]->setVisible(false);
        m_pSpinBoxes[2]->setVisible(false);
        break;
    case eModeLine:
        // Line mode has no numeric page at all; both endpoints are edited only in the box.
        m_pStack->setVisible(false);
        break;
    case eModeSpline:
        m_pStack->setCurrentIndex(1);
        break;
    // Colour mode uses one spin box per channel with a red, green or blue border, and the pipette
    // beside them.
    case eModeColor: {
        m_pStack->setCurrentIndex(0);
        m_pStack->setMinimumWidth(180);
        m_pPipetteButton->setVisible(true);
        m_pLabels[0]->setText(QStringLiteral(" "));
        m_pLabels[1]->setVisible(false);
        m_pLabels[2]->setVisible(false);
        const char* colours[3] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i)
            m_pSpinBoxes[i]->setStyleSheet(
                QStringLiteral("QSpinBox { border-style: solid; border-width: 2px; border-color: %1; }")
                    .arg(QLatin1String(colours[i])) +
                QString::fromLatin1(kNoButtons));
        break;
    }
    case eModeGeometry:
        break;
    }
    // Stored last, so anything reading m_eMode after SetMode returns sees the configured widgets.
    m_eMode = mode;
}

// Geometry returns 0, so mouseMove never selects a point there and dragging cannot move geometry
// points.
int HDRPositionPicker::PointCount() const
{
    switch (m_eMode) {
    case eModeLine:
        return 2;
    case eModeSpline:
        return 6;
    case eModePoint:
    case eModeColor:
        return 1;
    default:
        return 0;
    }
}

// Indices outside the 128-point store are ignored.
void HDRPositionPicker::SetDefaultValue(float x, float y, unsigned i)
{
    if (i >= 128)
        return;
    m_pfDefaultValues[i][0] = x;
    m_pfDefaultValues[i][1] = y;
}

void HDRPositionPicker::SetDefaultValue(int r, int g, int b)
{
    if (m_eMode != eModeColor)
        return;
    StoreColor(m_pfDefaultValues, r, g, b);
}

// Takes r, g, b by reference and clamps them in place, so callers such as SetColor show the
// clamped values. Layout: point 0 holds the colour's position, [1][0] red, [1][1] green and [2][0]
// blue in 0..1, for example 255 giving 1.0.
void HDRPositionPicker::StoreColor(float (&values)[128][2], int& r, int& g, int& b) const
{
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    ColorToPos(r, g, b, &values[0][0], &values[0][1]);
    values[1][0] = float(r) / 255.0f;
    values[1][1] = float(g) / 255.0f;
    values[2][0] = float(b) / 255.0f;
}

// Float channels are 0..1; for example 0.5 * 255 = 127.5 truncates to 127.
void HDRPositionPicker::SetDefaultValue(float r, float g, float b)
{
    if (m_eMode != eModeColor)
        return;
    SetDefaultValue(ClampToInt(r * 255.0f, 0, 255), ClampToInt(g * 255.0f, 0, 255), ClampToInt(b * 255.0f, 0, 255));
}

// The combo index is capped at 10, while m_uiSplinePreset keeps the uncapped number; only the
// combo of the chosen kind stays visible.
void HDRPositionPicker::SetSplineMode(ESplineMode mode, unsigned preset)
{
    if (m_eMode == eModeSpline) {
        const int index = static_cast<int>(std::min(preset, 10u));
        if (mode == eSplGradation) {
            m_pGradationCombo->setCurrentIndex(index);
            m_pEffectCombo->setVisible(false);
            m_pEffectCombo->setEnabled(false);
            m_pStack->setCurrentIndex(1);
        } else {
            m_pEffectCombo->setCurrentIndex(index);
            m_pGradationCombo->setVisible(false);
            m_pGradationCombo->setEnabled(false);
            m_pStack->setCurrentIndex(2);
        }
    }
    // Any mode other than effect is treated as gradation.
    m_eSplineMode = mode == eSplEffect ? eSplEffect : eSplGradation;
    m_uiSplinePreset = preset;
    // The current 128 points become the defaults, so SetSplineMode must come after the spline
    // values are set.
    std::copy(&m_pfValues[0][0], &m_pfValues[0][0] + 256, &m_pfDefaultValues[0][0]);
}

// Spline mode has no case here and only redraws.
void HDRPositionPicker::ResetToDefaultValues()
{
    switch (m_eMode) {
    case eModePoint:
        SetPos(m_pfDefaultValues[0][0], m_pfDefaultValues[0][1], 0);
        break;
    case eModeLine:
        SetPos(m_pfDefaultValues[0][0], m_pfDefaultValues[0][1], 0);
        SetPos(m_pfDefaultValues[1][0], m_pfDefaultValues[1][1], 1);
        break;
    case eModeGeometry:
        for (unsigned i = 0; i < 128; ++i)
            SetPos(m_pfDefaultValues[i][0], m_pfDefaultValues[i][1], i);
        break;
    case eModeColor:
        SetPos(m_pfDefaultValues[0][0], m_pfDefaultValues[0][1], 0);
        break;
    default:
        break;
    }
    UpdateDisplay();
}

// Signals are blocked so a programmatic update does not reach spinboxEditingFinished and call
// setPos again.
void HDRPositionPicker::SetSpinBoxValue(QSpinBox* box, int value)
{
    if (!box)
        return;
    QSignalBlocker block(box);
    box->setValue(value);
}

// Stores without constraints or redraw; setPos adds both.
void HDRPositionPicker::SetPos(float x, float y, unsigned i)
{
    // Colour mode ignores i and derives the channels from the position, so box and spin boxes stay
    // consistent.
    if (m_eMode == eModeColor) {
        m_pfValues[0][0] = x;
        m_pfValues[0][1] = y;
        int r = 0, g = 0, b = 0;
        PosToColor(x, y, &r, &g, &b);
        m_pfValues[1][0] = float(r) / 255.0f;
        m_pfValues[1][1] = float(g) / 255.0f;
        m_pfValues[2][0] = float(b) / 255.0f;
        SetSpinBoxValue(m_pSpinBoxes[0], r);
        SetSpinBoxValue(m_pSpinBoxes[1], g);
        SetSpinBoxValue(m_pSpinBoxes[2], b);
        return;
    }
    if (i >= 128)
        return;
    m_pfValues[i][0] = x;
    m_pfValues[i][1] = y;
    // Only point 0 has spin boxes.
    if (i == 0) {
        // the spin boxes show point 0 in the spin boxes' own scale
        const int max0 = m_pSpinBoxes[0]->maximum();
        const int max1 = m_pSpinBoxes[1]->maximum();
        // Scaled by max+1 and clamped; with max 255, x = 0.5 shows 128 and x = 1.0 gives 256,
        // clamped to 255; after UpdateExposureSeries with width 4000, x = 0.5 shows 2000.
        SetSpinBoxValue(m_pSpinBoxes[0], ClampToInt((double(max0) + 1.0) * double(x), 0, max0));
        SetSpinBoxValue(m_pSpinBoxes[1], ClampToInt((double(max1) + 1.0) * double(y), 0, max1));
    }
}

void HDRPositionPicker::setPos(float x, float y, unsigned i)
{
    ClampMinDist(x, y, i);
    SetPos(x, y, i);
    UpdateDisplay();
}

// Adjusts x,y in place before SetPos. Where a move breaks a rule, the point's stored coordinate is
// kept instead, so the point does not move.
void HDRPositionPicker::ClampMinDist(float& x, float& y, unsigned i) const
{
    switch (m_eMode) {
    case eModeColor: {
        const float dx = x - 0.5f;
        const float dy = y - 0.5f;
        const float d = std::sqrt(dx * dx + dy * dy);
        // Keeps the point inside the circle of radius 0.5 around the centre; for example (1,1) has
        // d = 0.7071 and lands at about (0.854, 0.854).
        if (d > 0.5f) {
            x = 0.5f + dx * 0.5f / d;
            y = 0.5f + dy * 0.5f / d;
        }
        break;
    }
    case eModeLine: {
        if (i > 1)
            break;
        const unsigned o = 1 - i;
        const float dx = x - m_pfValues[o][0];
        const float dy = y - m_pfValues[o][1];
        // An endpoint may not come within 0.05 of the other endpoint; such a move is dropped.
        if (std::sqrt(dx * dx + dy * dy) <= 0.05f) {
            x = m_pfValues[i][0];
            y = m_pfValues[i][1];
        }
        break;
    }
    case eModeSpline:
        if (i > 5)
            break;
        // Each inner knot must stay at least 0.05 in x from both neighbours, so knots keep their
        // order; the i <= 4 test keeps i+1 inside the six knots.
        if (i > 0 && x < m_pfValues[i - 1][0] + 0.05f)
            x = m_pfValues[i][0];
        if (i <= 4 && x > m_pfValues[i + 1][0] - 0.05f)
            x = m_pfValues[i][0];
        // The end knots are pinned to x = 0 and x = 1, while their y stays free.
        if (i == 0)
            x = 0.0f;
        if (i == 5)
            x = 1.0f;
        break;
    default:
        break;
    }
}

void HDRPositionPicker::SetColor(int r, int g, int b)
{
    if (m_eMode != eModeColor)
        return;
    StoreColor(m_pfValues, r, g, b);
    SetSpinBoxValue(m_pSpinBoxes[0], r);
    SetSpinBoxValue(m_pSpinBoxes[1], g);
    SetSpinBoxValue(m_pSpinBoxes[2], b);
}

// Float channels are converted like SetDefaultValue(float, float, float).
void HDRPositionPicker::SetColor(float r, float g, float b)
{
    SetColor(ClampToInt(r * 255.0f, 0, 255), ClampToInt(g * 255.0f, 0, 255), ClampToInt(b * 255.0f, 0, 255));
}

// The slot form, with a redraw; SetColor alone only stores.
void HDRPositionPicker::setColor(int r, int g, int b)
{
    if (m_eMode != eModeColor)
        return;
    SetColor(r, g, b);
    UpdateDisplay();
}

// Group n occupies points 4n..4n+3, so n < 32 covers all 128 points.
void HDRPositionPicker::SetGeometry(unsigned n, float a, float b, float c, float d, float e, float f, float g,
                                    float h)
{
    if (n >= 32)
        return;
    SetPos(a, b, 4 * n);
    SetPos(c, d, 4 * n + 1);
    SetPos(e, f, 4 * n + 2);
    SetPos(g, h, 4 * n + 3);
}

void HDRPositionPicker::GetGeometry(float* a, float* b, float* c, float* d, float* e, float* f, float* g, float* h,
                                    unsigned n) const
{
    if (n >= 32)
        return;
    float* targets[8] = {a, b, c, d, e, f, g, h};
    // Point 4n's x,y followed by its next three points give the eight consecutive floats; null
    // targets are skipped.
    const float* source = &m_pfValues[4 * n][0];
    for (int k = 0; k < 8; ++k)
        if (targets[k])
            *targets[k] = source[k];
}

// Copies all 256 floats (128 x,y pairs); the caller's buffer must hold that many.
void HDRPositionPicker::GetValues(float* values) const
{
    if (values)
        std::copy(&m_pfValues[0][0], &m_pfValues[0][0] + 256, values);
}

void HDRPositionPicker::GetDefaultValues(float* values) const
{
    if (values)
        std::copy(&m_pfDefaultValues[0][0], &m_pfDefaultValues[0][0] + 256, values);
}

void HDRPositionPicker::RefreshComboBox()
{
    if (m_eMode != eModeSpline)
        return;
    const unsigned kind = m_eSplineMode == eSplEffect ? 1 : 0;
    int match = 0;
    // The first preset whose 128 points all lie within 0.05 of the current ones in both
    // coordinates wins; match is p+1, and 0 (custom) stays when none does. Points 6..127 of the
    // table are zero, so the current ones must be near zero there too.
    for (int p = 0; p < 10 && match == 0; ++p) {
        bool same = true;
        for (int j = 0; j < 128 && same; ++j)
            same = std::fabs(s_ppppfSplineDefaults[kind][p][j][0] - m_pfValues[j][0]) <= 0.05f &&
                   std::fabs(s_ppppfSplineDefaults[kind][p][j][1] - m_pfValues[j][1]) <= 0.05f;
        if (same)
            match = p + 1;
    }
    QComboBox* combo = kind == 1 ? m_pEffectCombo : m_pGradationCombo;
    // Blocked so showing the match does not reapply that preset through comboBoxIndexChanged.
    QSignalBlocker block(combo);
    combo->setCurrentIndex(match);
}

void HDRPositionPicker::UpdateDisplay()
{
    const int w = m_pBox->width();
    const int h = m_pBox->height();
    if (w <= 0 || h <= 0)
        return;
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull())
        return;
    QSize previewSize;
    const uint16_t* preview = nullptr;
    // Only these modes draw the photo behind the points; colour and geometry never do.
    const bool photoModes = m_eMode == eModePoint || m_eMode == eModeLine || m_eMode == eModeSpline;
    if (photoModes && PostProcessingSeams::ImageSource())
        preview = PostProcessingSeams::ImageSource()->PreviewImage(&previewSize);
    const bool showPhoto = preview && previewSize.width() > 0 && previewSize.height() > 0;
    // The backdrop is rescaled only when the preview buffer, its size or the box size changes, or
    // after UpdateExposureSeries has cleared it; otherwise each redraw reuses it.
    if (showPhoto && (preview != m_pBackdropSource || previewSize != m_BackdropSourceSize ||
                      QSize(w, h) != m_BackdropSize || m_Backdrop.empty())) {
        // scale the preview to the box once; later redraws start from it
        m_Backdrop.assign(size_t(w) * size_t(h) * 3, 0);
        MP_UI_zoomPreviewPicture(preview, m_Backdrop.data(), 0, 0, 0, 0, float(w), float(h), float(w),
                                 float(previewSize.width()), float(previewSize.height()), 0.0f, 0.0f,
                                 float(previewSize.width()), float(previewSize.height()));
        m_pBackdropSource = preview;
        m_BackdropSourceSize = previewSize;
        m_BackdropSize = QSize(w, h);
    }
    // The painter writes 0xAARRGGBB rows of the box width, as QImage::Format_ARGB32 lays them out (rows of
    // 32-bit pixels follow one another without padding): straight into the image.
    const int result = MP_UI_positionBox(w, h, showPhoto ? m_Backdrop.data() : nullptr, w, h,
                                         reinterpret_cast<uint32_t*>(image.bits()), &m_pfValues[0][0], 0x2E00,
                                         0x2E00, 0x2E00, 1, showPhoto ? 1 : 0, m_eMode == eModePoint,
                                         m_eMode == eModeLine, 0, m_eMode == eModeSpline, m_eMode == eModeColor,
                                         static_cast<int>(m_uiPositionType));
    // A nonzero result from the painter replaces the whole image with one flat colour.
    if (result != 0)
        image.fill(0xFF2E2E2Eu);
    HDRPixmapCreator creator(&image);
    m_pBox->setPixmap(creator.m_Pixmap);
}

void HDRPositionPicker::UpdateExposureSeries()
{
    IPickerImageSource* source = PostProcessingSeams::ImageSource();
    UpdateExposureSeries(source ? source->ImageSize() : QSize());
}

void HDRPositionPicker::UpdateExposureSeries(const QSize& size)
{
    m_Backdrop.clear(); // a new image: scale its preview again
    // An empty size keeps the current box size and the spin box ranges.
    if (size.width() <= 0 || size.height() <= 0)
        return; // keeps the square box and 0..255
    // Point spin boxes now count image pixels, matching the max+1 scaling in SetPos.
    m_pSpinBoxes[0]->setMaximum(size.width());
    m_pSpinBoxes[1]->setMaximum(size.height());
    // Colour mode keeps its box size.
    if (m_eMode == eModeColor)
        return;
    // The box height follows the image's aspect at width 262, limited to about 196..349; for
    // example 6000x4000 gives 174, raised to 196; 4000x6000 gives 393, cut to 349; a square stays
    // 262.
    const float scaled = std::trunc(262.0f * float(size.height()) / float(size.width()));
    const int height = static_cast<int>(std::trunc(std::clamp(scaled, 196.5f, 349.33334f)));
    m_pBox->setFixedSize(262, height);
    UpdateDisplay();
}

// Null outputs are skipped; channels come back as 0..255 through ClampToInt.
void HDRPositionPicker::PosToColor(float x, float y, int* red, int* green, int* blue) const
{
    float r = 0, g = 0, b = 0;
    MP_UI_PostoRGB(&r, &g, &b, x, y);
    if (red)
        *red = ClampToInt(r * 255.0f, 0, 255);
    if (green)
        *green = ClampToInt(g * 255.0f, 0, 255);
    if (blue)
        *blue = ClampToInt(b * 255.0f, 0, 255);
}

void HDRPositionPicker::ColorToPos(int red, int green, int blue, float* x, float* y) const
{
    // Both start at the centre, 0.5, before the call.
    float px = 0.5f, py = 0.5f;
    MP_UI_RGBtoPos(&px, &py, float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f);
    if (x)
        *x = px;
    if (y)
        *y = py;
}

// ---- user input ---------------------------------------------------------------

void HDRPositionPicker::mouseMove(float x, float y)
{
    // Hover selects the point under the pointer, or none, and the next drag moves only that point.
    m_iSelectedPoint = -1;
    const int n = PointCount();
    // A hit zone of 6 pixels each way, in normalised units; for a 262-wide box ex is about 0.0229.
    const float ex = 6.0f / float(std::max(1, m_pBox->width()));
    const float ey = 6.0f / float(std::max(1, m_pBox->height()));
    for (int i = 0; i < n; ++i) {
        const float px = m_pfValues[i][0];
        // Spline values keep y upward while the box's y runs downward, so they are flipped for the
        // hit test.
        const float py = m_eMode == eModeSpline ? 1.0f - m_pfValues[i][1] : m_pfValues[i][1];
        if (px - ex < x && x < px + ex && py - ey < y && y < py + ey) {
            m_iSelectedPoint = i;
            m_pBox->unsetCursor();
            return;
        }
    }
    // Reached only when no point is under the pointer.
    m_pBox->setCursor(HDRCursor::Cross);
}

void HDRPositionPicker::mouseDrag(float x, float y)
{
    if (m_iSelectedPoint < 0)
        return;
    // Flipped back to the stored upward spline y before setPos.
    if (m_eMode == eModeSpline)
        y = 1.0f - y;
    const unsigned i = static_cast<unsigned>(m_iSelectedPoint);
    const float oldX = m_pfValues[i][0];
    const float oldY = m_pfValues[i][1];
    setPos(x, y, i);
    // A knot that moved no longer matches a preset, so both combos show custom; signals stay
    // blocked so no preset is applied.
    if (m_eMode == eModeSpline && (x != oldX || y != oldY)) {
        QSignalBlocker b1(m_pGradationCombo);
        QSignalBlocker b2(m_pEffectCombo);
        m_pGradationCombo->setCurrentIndex(0);
        m_pEffectCombo->setCurrentIndex(0);
    }
}

// Only point and colour modes move on a bare press; other modes need a hover followed by a drag.
void HDRPositionPicker::mousePress(float x, float y)
{
    if (m_eMode != eModePoint && m_eMode != eModeColor)
        return;
    setPos(x, y, 0);
    // Hit-tests at the new position so the pressed point is selected and a drag continues from it.
    mouseMove(x, y);
    // Colour mode always selects point 0, so the release emits valueUpdated even where the hit
    // test missed.
    if (m_eMode == eModeColor)
        m_iSelectedPoint = 0;
}

// valueUpdated is emitted once per release, not on every drag step, and only while a point is
// selected.
void HDRPositionPicker::mouseRelease(float, float)
{
    if (m_iSelectedPoint >= 0)
        emit valueUpdated();
}

// Point mode converts the edited box by value/max, so 255 of 255 gives 1.0; colour mode rereads
// all three channels.
void HDRPositionPicker::spinboxEditingFinished()
{
    if (m_eMode == eModePoint) {
        QObject* s = sender();
        const int max0 = std::max(1, m_pSpinBoxes[0]->maximum());
        const int max1 = std::max(1, m_pSpinBoxes[1]->maximum());
        if (s == m_pSpinBoxes[0])
            setPos(float(m_pSpinBoxes[0]->value()) / float(max0), m_pfValues[0][1], 0);
        else if (s == m_pSpinBoxes[1])
            setPos(m_pfValues[0][0], float(m_pSpinBoxes[1]->value()) / float(max1), 0);
        else
            return;
        emit valueUpdated();
    } else if (m_eMode == eModeColor) {
        setColor(m_pSpinBoxes[0]->value(), m_pSpinBoxes[1]->value(), m_pSpinBoxes[2]->value());
        emit valueUpdated();
    }
}

// Index 0 is custom and changes nothing; the preset comes from the combo that sent the signal.
void HDRPositionPicker::comboBoxIndexChanged(int index)
{
    if (m_eMode != eModeSpline || index <= 0 || index > 10)
        return;
    const unsigned kind = sender() == m_pEffectCombo ? 1 : 0;
    // All 128 points are replaced, so points 6..127 become zero.
    for (unsigned j = 0; j < 128; ++j)
        SetPos(s_ppppfSplineDefaults[kind][index - 1][j][0], s_ppppfSplineDefaults[kind][index - 1][j][1], j);
    UpdateDisplay();
    emit valueUpdated();
}

// ---- pipette ------------------------------------------------------------------

void HDRPositionPicker::pipetteButtonClicked()
{
    // Set when deactivation happened with the pointer over this button; that click only unchecks
    // and clears the flag instead of activating again.
    if (m_bPipetteUnderMouse) {
        m_bPipetteUnderMouse = false;
        m_pPipetteButton->setChecked(false);
        return;
    }
    // Checking starts picking: CGlobalState makes this picker the receiver.
    if (m_pPipetteButton->isChecked())
        CGlobalState::Activate(this);
}

void HDRPositionPicker::eventActivate()
{
    m_bPicking = false;
    // The flag keeps the override cursor pushed only once, matching the single pop in
    // eventDeactivate and the destructor.
    if (!m_bOverrideCursor) {
        QApplication::setOverrideCursor(HDRCursor::Pipette);
        m_bOverrideCursor = true;
    }
}

void HDRPositionPicker::eventDeactivate()
{
    // Captures, before unchecking, whether the pointer is on the button; pipetteButtonClicked
    // reads this flag.
    m_bPipetteUnderMouse = m_pPipetteButton->underMouse();
    m_pPipetteButton->setChecked(false);
    if (m_bOverrideCursor) {
        QApplication::restoreOverrideCursor();
        m_bOverrideCursor = false;
    }
}

// Watches the preview label: a left press there picks a colour, and the matching release is let
// through.
bool HDRPositionPicker::eventFilter(QObject* object, QEvent* event)
{
    QLabel* preview = PostProcessingSeams::PreviewLabel();
    // Only a left press on the preview label picks; other presses fall through to the final
    // return.
    if (event->type() == QEvent::MouseButtonPress && preview && object == preview) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_bPicking = true;
            // The pixel the preview draws under the pointer (its label scales
            // the pixmap to its own size by this rule); only a press on the
            // picture itself picks a colour, a label without one gives nothing.
            const QPixmap pixmap = preview->pixmap();
            if (!pixmap.isNull() && preview->width() > 0 && preview->height() > 0) {
                const QPointF p = mouse->position();
                const int px = _gui::ShownPixelToPixmap(p.x(), preview->width(), pixmap.width());
                const int py = _gui::ShownPixelToPixmap(p.y(), preview->height(), pixmap.height());
                if (px >= 0 && py >= 0 && px < pixmap.width() && py < pixmap.height()) {
                    const QColor c = pixmap.copy(px, py, 1, 1).toImage().pixelColor(0, 0);
                    setColor(c.red(), c.green(), c.blue());
                    emit valueUpdated();
                }
            }
            // The press is passed on, so the preview still handles it.
            return false;
        }
    }
    // Lets the release that ends a pick through and clears the picking state.
    if (event->type() == QEvent::MouseButtonRelease && m_bPicking) {
        m_bPicking = false;
        return false;
    }
    // Every other event the filter sees is stopped here.
    return true;
}

void HDRPositionPicker::showEvent(QShowEvent* event)
{
    // The sheet's style code is resolved through the style engine on each show, and page 0's
    // background is set from the result.
    m_pPage0->setStyleSheet(CStyleEngine::instance().ReplaceStyleSheetCodes(
        QStringLiteral(".QWidget { background-color: #STYLE_BOXCOLOR+1; }")));
    QWidget::showEvent(event);
}
