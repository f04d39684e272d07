/*
 * Implements a labelled integer slider control as three views kept in step: the QAbstractSlider
 * base holds the value and range, an inner _QSlider is what the user drags, and an optional
 * _QSpinBox shows and edits the number. Construct builds the layout and wires the inner slider's
 * and spin box's signals to the slots. The slots push the value into all views through SetValueInt
 * under signal blockers, then report it through EmitValueUpdated, which drops repeats of the last
 * reported value. The value setters use the same SetValueInt without emitting. When m_bIsRadius is
 * set, each paint rescales the range from the calculation quality before drawing.
 */
#include "ui/toolkit/hdrslider.h"

#include "engine/MP_calc.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/toolkitseams.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QWheelEvent>

#include <cstdint>
#include <iostream>

using _hlp::MathClamp;
using _hlp::MathRound;

namespace {

// Style sheet that shrinks the spin box's arrow buttons to nothing. SetValueFontStyle starts every
// sheet it sets from this text, because setStyleSheet replaces the whole previous sheet.
const char* const kNoSpinButtons =
    "QSpinBox::up-button { width: 0px; height: 0px; } QSpinBox::down-button { width: 0px; height: 0px; }";

// min + offset, kept inside the int range (the model bounds it further).
int offsetValue(int min, float offset)
{
    // Summed in 64 bits so that a min near INT_MIN or INT_MAX plus a large offset cannot overflow
    // before the clamp back into int.
    const int64_t v = static_cast<int64_t>(min) + MP_safeTrunc(offset, INT_MIN, INT_MAX);
    return static_cast<int>(MathClamp<int64_t>(v, INT_MIN, INT_MAX));
}

// A fraction for the setters: clamped to 0..1, NaN as 0.
float unitFraction(float x)
{
    // Only NaN compares unequal to itself, so this catches NaN before MathClamp sees it.
    if (!(x == x))
        return 0.0f;
    return MathClamp(x, 0.0f, 1.0f);
}

} // namespace

// ---- _QSlider -----------------------------------------------------------------

_QSlider::_QSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void _QSlider::mousePressEvent(QMouseEvent* event) { QSlider::mousePressEvent(event); }

void _QSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that did not end a handle drag (a plain click on the groove) jumps. A zero
    // width is skipped because it is the divisor below.
    if (!isSliderDown() && width() > 0) {
        // [0, w) maps onto [min - 1, max + 1) so that a click reaches both ends.
        const float x = static_cast<float>(event->position().x());
        // Worked example: with range 0..100 and width 200 the span is 102. Then x = 100 gives -1 +
        // 102 * 0.5 = 50, x = 0 gives -1, and x = 199 gives about 100.5. Values outside the range
        // are clamped by setValue to 0 and 100.
        const float span = static_cast<float>(static_cast<int64_t>(maximum()) - minimum() + 2);
        const float v = static_cast<float>(static_cast<int64_t>(minimum()) - 1) + span * (x / static_cast<float>(width()));
        setValue(MP_safeTrunc(v, INT_MIN, INT_MAX));
    }
    // The base handler runs in every case, so a release that ends a drag still gets QSlider's own
    // handling.
    QSlider::mouseReleaseEvent(event);
}

void _QSlider::keyPressEvent(QKeyEvent* event)
{
    // (A last key press "after" this one, from before the clock was set
    // back, would drop every key until the clock caught up again.)
    const double since = MP_UI_CalcTimeDifference(m_dLastKeyTime);
    // With the interval of 100 set in Construct, an auto-repeating key steps the value at most
    // once per 100 ms. The time stamp is taken only for presses that are acted on, so dropped
    // presses do not extend the wait.
    if (since >= m_dMinKeyInterval || since < 0.0) {
        m_dLastKeyTime = MP_UI_GetActualTime();
        QAbstractSlider::keyPressEvent(event);
    } else {
        event->accept(); // dropped: neither acted on nor passed on
    }
}

// ---- _QSpinBox ----------------------------------------------------------------

void _QSpinBox::wheelEvent(QWheelEvent* event)
{
    // An ignored event propagates to the parent instead of changing the value.
    if (hasFocus())
        QSpinBox::wheelEvent(event);
    else
        event->ignore();
}

// ---- HDRSlider ------------------------------------------------------------------

HDRSlider::HDRSlider(QWidget* parent, const QString& low, const QString& high) : QAbstractSlider(parent)
{
    // The name "UNDEFINED" and unit "XXX" still create the labels, but showNameAndValue false
    // hides them. The single step 5 selects AutomaticSingleStep, and grating 1 leaves values
    // unrounded.
    Construct(QStringLiteral("UNDEFINED"), low, high, QStringLiteral("XXX"), 0, 100, 5, 1, QStringLiteral(" "), false,
              false);
}

HDRSlider::HDRSlider(QWidget* parent, const QString& low, const QString& high, int min, int max)
    : QAbstractSlider(parent)
{
    Construct(QStringLiteral("UNDEFINED"), low, high, QStringLiteral("XXX"), min, max, 5, 1, QStringLiteral(" "),
              false, false);
}

HDRSlider::HDRSlider(QWidget* parent, const QString& name, const QString& low, const QString& high, bool centred)
    : QAbstractSlider(parent)
{
    // Shows the name and value; the single step 5 again means the automatic step.
    Construct(name, low, high, tr("%"), 0, 100, 5, 1, QStringLiteral(" "), true, centred);
}

HDRSlider::HDRSlider(QWidget* parent, const QString& name, const QString& low, const QString& high,
                     const QString& unit, int min, int max, bool centred)
    : QAbstractSlider(parent)
{
    Construct(name, low, high, unit, min, max, 5, 1, QStringLiteral(" "), true, centred);
}

HDRSlider::HDRSlider(QWidget* parent, const QString& name, const QString& low, const QString& high,
                     const QString& unit, int min, int max, int singleStep, unsigned int grating, bool continuous,
                     QString grooveStops, bool centred)
    : QAbstractSlider(parent)
{
    // Consulted by sliderUpdated on every slider change; Construct itself does not read it.
    m_bContinuousUpdate = continuous;
    Construct(name, low, high, unit, min, max, singleStep, grating, grooveStops, true, centred);
}

HDRSlider::~HDRSlider() = default;

int HDRSlider::AutomaticSingleStep(int min, int max)
{
    // Computed in 64 bits so max - min cannot overflow int. About one twentieth of the range is
    // snapped to 1, 2, 5, 10, 25, 50, 100, 250, 500 or 1000. Range 100 gives 5.1 and step 5, range
    // 255 gives 12.85 and step 10, range 1000 gives 50.1 and step 50. An empty or reversed range
    // gives step 1.
    const float range = static_cast<float>(static_cast<int64_t>(max) - min);
    const int s = MP_safeTrunc(range / 20.0f + 0.1f, INT_MIN, INT_MAX);
    if (s <= 1)
        return 1;
    if (s == 2)
        return 2;
    if (s <= 7)
        return 5;
    if (s <= 15)
        return 10;
    if (s <= 36)
        return 25;
    if (s <= 74)
        return 50;
    if (s <= 174)
        return 100;
    if (s <= 374)
        return 250;
    if (s <= 749)
        return 500;
    return 1000;
}

void HDRSlider::Construct(const QString& name, const QString& low, const QString& high, const QString& unit, int min,
                          int max, int requestedStep, unsigned int grating, const QString& grooveStops,
                          bool showNameAndValue, bool centred)
{
    // The range is set first because every later step reads minimum() and maximum(), which
    // QAbstractSlider keeps ordered (a max below min is raised to min). SetCenterValueF below also
    // depends on the range.
    setRange(min, max);
    m_dLastClickTime = 0.0;
    // INT_MAX means nothing has been reported yet, so the first EmitValueUpdated emits unless the
    // value itself is INT_MAX.
    m_iLastReportedValue = INT_MAX;
    m_iInitialMin = min;
    m_iInitialMax = max;
    m_bIsRadius = false;

    // Only the value 5 is replaced by AutomaticSingleStep; any other request is used as given.
    setSingleStep(requestedStep == 5 ? AutomaticSingleStep(minimum(), maximum()) : requestedStep);
    setPageStep(0);

    // The centre starts at half the range (0..100 gives 50); a double press restores it.
    SetCenterValueF(0.5f);
    // Grating 0 becomes 1 because SetValueInt divides by it.
    m_uiGrating = grating == 0 ? 1 : grating;

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pTopRow = new QHBoxLayout();
    m_pTopRow->setSpacing(0);
    m_pTopRow->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_pTopRow);

    QLabel* lowLabel = new QLabel(low, this);
    lowLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lowLabel->setStyleSheet(QStringLiteral("font: 9px;"));
    m_pTopRow->addWidget(lowLabel);

    // The mid area is added between the two end labels, so the top row reads low text, name,
    // value, unit, high text.
    if (centred)
        CreateMidAreaCentered(name, unit);
    else
        CreateMidArea(name, unit);
    SetMidAreaVisible(showNameAndValue);

    QLabel* highLabel = new QLabel(high, this);
    highLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    highLabel->setStyleSheet(QStringLiteral("font: 9px;"));
    m_pTopRow->addWidget(highLabel);

    QHBoxLayout* bottomRow = new QHBoxLayout();
    bottomRow->setSpacing(0);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bottomRow);

    m_pSlider = new _QSlider(Qt::Horizontal, this);
    m_pSlider->m_dMinKeyInterval = 100.0;
    m_pSlider->m_dLastKeyTime = 0.0;
    m_pSlider->setFixedHeight(14);
    // The inner slider copies this widget's range and steps, so it moves in the same units as the
    // model value.
    m_pSlider->setRange(minimum(), maximum());
    m_pSlider->setSingleStep(singleStep());
    m_pSlider->setPageStep(pageStep());
    m_pSlider->setTracking(true);
    bottomRow->addWidget(m_pSlider);
    if (grooveStops.size() > 1)
        SetStyleSheet(grooveStops);

    // Every inner-slider value change refreshes the spin box and also goes through sliderUpdated,
    // which uses the drag state to decide whether to take the value and report it. The release is
    // wired too, so a drag without continuous updates is taken when it ends.
    connect(m_pSlider, &QSlider::valueChanged, this, &HDRSlider::updateSpinBoxValue);
    connect(m_pSlider, &QSlider::valueChanged, this, &HDRSlider::sliderUpdated);
    connect(m_pSlider, &QSlider::sliderReleased, this, &HDRSlider::sliderUpdated);
    // A press on the handle feeds the double-press detection in sliderClicked.
    connect(m_pSlider, &QSlider::sliderPressed, this, &HDRSlider::sliderClicked);
}

void HDRSlider::CreateSpinBox()
{
    m_pSpinBox = new _QSpinBox(this);
    // StrongFocus lets the box take focus by click or Tab, which _QSpinBox::wheelEvent requires
    // before the wheel changes it.
    m_pSpinBox->setFocusPolicy(Qt::StrongFocus);
    m_pSpinBox->setFixedWidth(40);
    m_pSpinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pSpinBox->setStyleSheet(QLatin1String(kNoSpinButtons));
    // Same range as the model, so the box clamps typed values to it.
    m_pSpinBox->setRange(minimum(), maximum());
    m_pSpinBox->setContextMenuPolicy(Qt::NoContextMenu);
    // Without keyboard tracking, typing emits valueChanged only on Enter or focus loss.
    // spinboxUpdated and its controlFinished therefore fire once per edit, not once per digit.
    m_pSpinBox->setKeyboardTracking(false);
    connect(m_pSpinBox, &QSpinBox::valueChanged, this, &HDRSlider::spinboxUpdated);
}

void HDRSlider::CreateMidArea(const QString& name, const QString& unit)
{
    m_strName = name;
    m_pNameLabel = new QLabel(name, this);
    m_pNameLabel->setMinimumWidth(90);
    m_pNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pNameLabel->setStyleSheet(QStringLiteral("font: 10px;"));
    m_pTopRow->addWidget(m_pNameLabel);
    m_pTopRow->addSpacing(2);
    CreateSpinBox();
    m_pTopRow->addWidget(m_pSpinBox);
    m_pTopRow->addSpacing(2);
    m_strUnit = unit;
    m_pUnitLabel = new QLabel(unit, this);
    m_pUnitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pUnitLabel->setStyleSheet(QStringLiteral("font: 11px;"));
    m_pTopRow->addWidget(m_pUnitLabel);
}

void HDRSlider::CreateMidAreaCentered(const QString& name, const QString& unit)
{
    m_strName = name;
    m_strUnit = unit;
    // The group sits between two stretches of equal weight 8, which keep it centred between the
    // end labels.
    QHBoxLayout* mid = new QHBoxLayout();
    m_pTopRow->addLayout(mid);
    mid->addStretch(8);
    m_pNameLabel = new QLabel(name, this);
    m_pNameLabel->setAlignment(Qt::AlignVCenter);
    m_pNameLabel->setStyleSheet(QStringLiteral("font: 10px;"));
    mid->addWidget(m_pNameLabel);
    // The spacers are kept so SetValueVisible can shrink them to zero width when the value is
    // hidden. CreateMidArea uses plain spacing, so these members stay null there.
    m_pSpacerLeft = new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    mid->addSpacerItem(m_pSpacerLeft);
    CreateSpinBox();
    m_pSpinBox->setAlignment(Qt::AlignVCenter);
    mid->addWidget(m_pSpinBox);
    m_pSpacerRight = new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    mid->addSpacerItem(m_pSpacerRight);
    m_pUnitLabel = new QLabel(unit, this);
    m_pUnitLabel->setAlignment(Qt::AlignVCenter);
    m_pUnitLabel->setStyleSheet(QStringLiteral("font: 11px;"));
    mid->addWidget(m_pUnitLabel);
    mid->addStretch(8);
}

// ---- value ------------------------------------------------------------------------

void HDRSlider::SetValueInt(int v)
{
    // Nearest multiple of the grating, halves upwards (unsigned arithmetic).
    const unsigned int g = m_uiGrating;
    // Example with grating 5: v = 12 gives u = 14 and 14 - 4 = 10, while v = 13 gives 15, already
    // a multiple. Grating 1 leaves v as it is. QAbstractSlider::setValue then clamps the result
    // into the range.
    const unsigned int u = static_cast<unsigned int>(v) + g / 2u;
    const int grated = static_cast<int>(u - u % g);
    {
        // Each of the three views is set under its own blocker, silencing the model's
        // valueChanged, the spin box's spinboxUpdated and the inner slider's sliderUpdated. No
        // setter here can loop back into the slots.
        const QSignalBlocker block(this);
        QAbstractSlider::setValue(grated);
    }
    if (m_pSpinBox) {
        const QSignalBlocker block(m_pSpinBox);
        m_pSpinBox->setValue(grated);
    }
    if (m_pSlider) {
        const QSignalBlocker block(m_pSlider);
        m_pSlider->setValue(grated);
    }
}

void HDRSlider::SetValueF(float x)
{
    x = unitFraction(x);
    // The span counts max + 1 - min values so that x = 1 reaches max. For 0..100, x = 0.5 gives an
    // offset of 50.5, and x = 1 gives 101, which setValue clamps to 100.
    const float span = static_cast<float>(maximum()) - static_cast<float>(minimum()) + 1.0f;
    SetValueInt(offsetValue(minimum(), span * x));
}

float HDRSlider::GetValueF() const
{
    // Here the span is max - min, so value 50 on 0..100 reads back as 0.5 and max reads 1. A zero
    // or NaN span returns 0.
    const float span = static_cast<float>(maximum()) - static_cast<float>(minimum());
    if (!(span > 0.0f))
        return 0.0f;
    return static_cast<float>(static_cast<int64_t>(value()) - minimum()) / span;
}

void HDRSlider::SetValueFloat(float x)
{
    // The fraction scales max - min and is rounded with MathRound. The 64-bit sum is clamped to
    // min..max before SetValueInt, so fractions outside 0..1 land on the ends.
    const float span = static_cast<float>(static_cast<int64_t>(maximum()) - minimum());
    const int64_t v = static_cast<int64_t>(minimum()) + MathRound(span * x);
    SetValueInt(static_cast<int>(MathClamp<int64_t>(v, minimum(), maximum())));
}

float HDRSlider::GetValueFloat() const
{
    // An empty range returns 0 instead of dividing by zero.
    if (maximum() <= minimum())
        return 0.0f;
    const float f = static_cast<float>(static_cast<int64_t>(value()) - minimum()) /
                    static_cast<float>(static_cast<int64_t>(maximum()) - minimum());
    return MathClamp(f, 0.0f, 1.0f);
}

void HDRSlider::SetResetToValueF(float x)
{
    SetValueF(x);
    // The value now shown counts as reported, so EmitValueUpdated stays silent until the user
    // moves away from this reset value.
    if (m_pSlider)
        m_iLastReportedValue = m_pSlider->value();
}

void HDRSlider::SetResetToValueInt(int v)
{
    SetValueInt(v);
    if (m_pSlider)
        m_iLastReportedValue = m_pSlider->value();
}

// The centre always lies within the current range; AdaptRadiusRange rescales it when the range
// changes.
void HDRSlider::SetCenterValueInt(int c) { m_iCenterValue = MathClamp(c, minimum(), maximum()); }

void HDRSlider::SetCenterValueF(float x)
{
    x = unitFraction(x);
    // No + 1 here, unlike SetValueF: on 0..100, x = 0.5 gives an offset of 50 and x = 1 gives max
    // exactly.
    const float span = static_cast<float>(maximum()) - static_cast<float>(minimum());
    SetCenterValueInt(offsetValue(minimum(), span * x));
}

float HDRSlider::GetCenterValueF() const
{
    const float span = static_cast<float>(maximum()) - static_cast<float>(minimum());
    if (!(span > 0.0f))
        return 0.0f;
    return static_cast<float>(static_cast<int64_t>(m_iCenterValue) - minimum()) / span;
}

void HDRSlider::SetCenterValueFloat(float x)
{
    const float span = static_cast<float>(static_cast<int64_t>(maximum()) - minimum());
    const int64_t c = static_cast<int64_t>(minimum()) + MathRound(span * x);
    SetCenterValueInt(static_cast<int>(MathClamp<int64_t>(c, minimum(), maximum())));
}

float HDRSlider::GetCenterValueFloat() const
{
    if (maximum() <= minimum())
        return 0.0f;
    const float f = static_cast<float>(static_cast<int64_t>(m_iCenterValue) - minimum()) /
                    static_cast<float>(static_cast<int64_t>(maximum()) - minimum());
    return MathClamp(f, 0.0f, 1.0f);
}

void HDRSlider::SetToCenterValue()
{
    SetValueInt(m_iCenterValue);
    // Forgetting the reported value makes the next EmitValueUpdated emit, even if the centre
    // equals the value reported before.
    m_iLastReportedValue = INT_MAX;
}

void HDRSlider::EmitValueUpdated()
{
    // Repeats are dropped, so a value that arrives through both valueChanged and sliderReleased is
    // reported once.
    if (!m_pSlider || m_pSlider->value() == m_iLastReportedValue)
        return;
    m_iLastReportedValue = m_pSlider->value();
    emit valueUpdated();
}

// ---- appearance ---------------------------------------------------------------------

void HDRSlider::SetName(QString name)
{
    m_strName = name;
    // m_strName is kept even without a label, because AdaptRadiusRange passes it to the main
    // window.
    if (m_pNameLabel)
        m_pNameLabel->setText(name);
}

void HDRSlider::SetValueWidth(int w)
{
    if (m_pSpinBox)
        m_pSpinBox->setFixedWidth(w);
}

void HDRSlider::SetMidAreaVisible(bool visible)
{
    if (m_pNameLabel)
        m_pNameLabel->setVisible(visible);
    SetValueVisible(visible);
}

void HDRSlider::SetValueVisible(bool visible)
{
    // Both widgets must exist; the mid-area builders create them together.
    if (m_pSpinBox && m_pUnitLabel) {
        m_pSpinBox->setVisible(visible);
        m_pUnitLabel->setVisible(visible);
    }
    // Width 4 matches the spacers made in CreateMidAreaCentered, and 0 collapses the gap around
    // the hidden box. The spacers exist only in the centred layout.
    const int w = visible ? 4 : 0;
    for (QSpacerItem* spacer : {m_pSpacerLeft, m_pSpacerRight}) {
        if (spacer)
            spacer->changeSize(w, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // changeSize alone does not relayout, so the layout is invalidated to pick up the new spacer
    // sizes.
    if (layout())
        layout()->invalidate();
}

void HDRSlider::SetEnabled(bool enabled)
{
    {
        const QSignalBlocker block(this);
        QWidget::setEnabled(enabled);
    }
    // The spin box style depends on isEnabled, so it is rebuilt after every change.
    SetValueFontStyle();
}

void HDRSlider::SetValueFontStyle()
{
    if (!m_pSpinBox)
        return;
    QString sheet = QLatin1String(kNoSpinButtons);
    if (!isEnabled()) {
        // The digits take the background colour and vanish.
        const QPalette& pal = m_pSpinBox->palette();
        // The colour comes from the spin box's own background role in its current colour group. It
        // is written with its alpha into a color rule appended after kNoSpinButtons.
        const QColor c = pal.brush(pal.currentColorGroup(), m_pSpinBox->backgroundRole()).color();
        sheet += QStringLiteral(" ") + QString::asprintf("QSpinBox { color : rgba( %i, %i, %i, %i ); }", c.red(),
                                                         c.green(), c.blue(), c.alpha());
    }
    m_pSpinBox->setStyleSheet(sheet);
}

void HDRSlider::SetStyleSheet(QString stops)
{
    // A stops string of one character or less, such as the constructors' default " ", leaves the
    // groove style alone.
    if (!m_pSlider || stops.size() <= 1)
        return;
    // The caller's text goes after the gradient's horizontal coordinates (x1 0 to x2 1) and before
    // the closing parenthesis, so it must hold the gradient's stop list.
    m_pSlider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { background: qlineargradient(x1:0, y1:0, "
                                            "x2:1, y2:0, ") +
                             stops + QStringLiteral("); }"));
}

void HDRSlider::TriggerAction(QAbstractSlider::SliderAction action)
{
    // The action acts on the inner slider, so its valueChanged carries the step to sliderUpdated,
    // which takes and reports it like a user step. A disabled control ignores the action.
    if (isEnabled() && m_pSlider)
        m_pSlider->triggerAction(action);
}

// ---- slots ------------------------------------------------------------------------------

void HDRSlider::updateSpinBoxValue(int v)
{
    if (!m_pSpinBox)
        return;
    // Blocked so that the spin box's valueChanged does not call spinboxUpdated, which would report
    // the value a second time.
    const QSignalBlocker block(m_pSpinBox);
    m_pSpinBox->setValue(v);
}

void HDRSlider::sliderUpdated()
{
    // Four cases. A drag with continuous updates takes and reports the value and emits
    // controlUpdated. A drag without them does nothing here; only the spin box follows, through
    // updateSpinBoxValue. A release, click or key step takes and reports the value and emits
    // controlFinished.
    const bool down = m_pSlider->isSliderDown();
    if (!down || m_bContinuousUpdate) {
        SetValueInt(m_pSlider->value());
        EmitValueUpdated();
    }
    if (down) {
        if (m_bContinuousUpdate)
            emit controlUpdated();
    } else {
        emit controlFinished();
    }
}

void HDRSlider::spinboxUpdated()
{
    SetValueInt(m_pSpinBox->value());
    // While valueUpdated's receivers run, any changes they make to the spin box do not re-enter
    // this slot.
    const QSignalBlocker block(m_pSpinBox);
    EmitValueUpdated();
    emit controlFinished();
}

void HDRSlider::sliderClicked()
{
    // With double-press reset off, no press times are recorded either.
    if (!m_bResetOnDoubleClick)
        return;
    // A press "before" the last one (the clock was set back meanwhile) is
    // no double press: every press would reset the slider until the clock
    // caught up again.
    const double since = MP_UI_CalcTimeDifference(m_dLastClickTime);
    // Two presses at most 200 ms apart count as a double press. Every press is stamped, so a third
    // quick press resets again.
    if (since >= 0.0 && since <= 200.0)
        SetToCenterValue();
    m_dLastClickTime = MP_UI_GetActualTime();
}

// ---- radius adaptation ------------------------------------------------------------------

void HDRSlider::AdaptRadiusRange()
{
    const float quality = MP_UI_GetCalculationQuality();
    // Twice the initial maximum, scaled by quality: an initial max of 50 gives 50.5 (about 50) at
    // quality 0.5 and about 100 at quality 1.
    int target = MP_safeTrunc(2.0f * static_cast<float>(m_iInitialMax) * quality + 0.5f, INT_MIN, INT_MAX);
    // However low the quality, the range keeps at least one step.
    if (target <= m_iInitialMin)
        target = m_iInitialMin < INT_MAX ? m_iInitialMin + 1 : INT_MAX;

    // The range is left alone when it already matches, but the radius text and size below are
    // still sent on every call.
    const int m = maximum();
    if (m != target) {
        std::cout << "SliderMax from " << m << " to " << target << std::endl;
        // All three views are silenced, so the range change and the value restore neither emit nor
        // run the slots.
        const QSignalBlocker blockSelf(this);
        const QSignalBlocker blockSlider(m_pSlider);
        const QSignalBlocker blockSpin(m_pSpinBox);
        // The fraction and the centre are read under the old range so they can be carried over.
        const float f = GetValueF();
        const int c = GetCenterValueInt();
        setRange(m_iInitialMin, target);
        if (m > 0) {
            // The centre keeps its relative place by scaling with target / m. Centre 25 on 0..50
            // growing to 0..100 gives 25 * 2 + 0 + 0.5 = 50.5, near 50. The m > 0 check guards the
            // division.
            const float scaled = static_cast<float>(static_cast<int64_t>(c) - minimum()) *
                                     (static_cast<float>(target) / static_cast<float>(m)) +
                                 static_cast<float>(m_iInitialMin) + 0.5f;
            SetCenterValueInt(MP_safeTrunc(scaled, INT_MIN, INT_MAX));
        }
        if (m_pSlider)
            m_pSlider->setRange(minimum(), maximum());
        if (m_pSpinBox)
            m_pSpinBox->setRange(minimum(), maximum());
        // The value is restored as the same fraction of the new range. SetValueInt also refreshes
        // both views, whose ranges were updated just above.
        SetValueF(f);
    }

    // The main window may be absent, in which case the preview text is skipped.
    if (IToolkitMainWindow* window = ToolkitSeams::MainWindow())
        window->SetPreviewRadiusText(m_strName);
    const float span = static_cast<float>(static_cast<int64_t>(maximum()) - minimum());
    // The engine receives the value's position as a fraction of the span, offset by min.
    MP_UI_SetActualRadiusSize(static_cast<float>(minimum()) + GetValueF() * span);
}

void HDRSlider::paintEvent(QPaintEvent* event)
{
    // Adapting before drawing makes each repaint pick up a changed calculation quality.
    if (m_bIsRadius)
        AdaptRadiusRange();
    QWidget::paintEvent(event);
}
