/*
 * Implements a fixed-size framed label that toggles a checked state on a click or on Space, Return
 * or Enter, emitting clicked before the state changes. UpdateStyle builds its style sheet from
 * focus and selection, and focus changes reapply the last selection look. The weight-colour
 * variant is narrower and only emits clicked on a press, without toggling.
 */
#include "ui/toolkit/hdrexposurelabel.h"

#include "ui/toolkit/styleengine.h"

#include <QKeyEvent>

#include <algorithm>

HDRExposureLabel::HDRExposureLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    setFixedSize(104, 60);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
}

void HDRExposureLabel::SetChecked(bool checked)
{
    if (!m_bCheckable)
        return;
    // UpdateStyle runs before the state is stored and records the selection it drew in
    // m_bSelectedStyle, which focus changes reuse.
    UpdateStyle(checked);
    m_bChecked = checked;
}

void HDRExposureLabel::UpdateStyle(bool selected)
{
    m_bSelectedStyle = selected;
    QString sheet;
    if (hasFocus()) {
        // The keyboard's place: a dashed frame in the lightest accent colour
        // (the focus mark of the style sheet), as wide as the checked
        // style's frame around a checked label.
        sheet = QStringLiteral("QLabel { border-radius: STYLE_BORDERRADIUS-2; border-style: dashed; border-width: %1px; "
                               "border-color: #STYLE_MAINCOLOR+5; background: #STYLE_BACKGROUND; }")
                    .arg(selected ? std::max(m_uiBorderWidth, 2u) : 2u);
    } else if (selected) {
        sheet = QStringLiteral("QLabel { border-radius: STYLE_BORDERRADIUS; border-style: solid; border-width: %1px; "
                               "border-color: #STYLE_SELECTCOLOR; background: #STYLE_BACKGROUND; }")
                    .arg(m_uiBorderWidth);
    } else {
        // An unselected label always gets a one-pixel gradient frame, whatever m_uiBorderWidth
        // holds.
        sheet = QStringLiteral("QLabel { border-radius: STYLE_BORDERRADIUS-2; border-style: solid; border-width: %1px; "
                               "border-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 "
                               "#STYLE_BORDERCOLOR+2, stop: 1 #STYLE_BORDERCOLOR+3); background: #STYLE_BACKGROUND; }")
                    .arg(1);
    }
    // The same sheet again changes nothing but costs a repolish: a dock of
    // thousands of labels unchecked them all on every click.
    sheet = CStyleEngine::instance().ReplaceStyleSheetCodes(sheet);
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void HDRExposureLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    Press();
}

void HDRExposureLabel::Press()
{
    // Ignored clicks neither emit clicked nor change the state.
    if (m_bIgnoreClicks)
        return;
    const bool wasChecked = m_bChecked;
    emit clicked(); // receivers see the state before the press
    // An unchecked label becomes checked. A checked one stays checked when m_bStayChecked is set
    // and unchecks otherwise. SetChecked does nothing on a label that is not checkable.
    SetChecked((wasChecked && m_bStayChecked) ? true : !wasChecked);
}

void HDRExposureLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Only a press that is not auto-repeated and has no modifiers acts. Keypad Enter still counts
    // because the keypad modifier is masked out.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat() &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        Press();
        return;
    }
    // Other keys, and modified ones, go to QLabel.
    QLabel::keyPressEvent(event);
}

void HDRExposureLabel::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    // Redraws the frame so the dashed focus mark appears or goes, keeping the selection look.
    UpdateStyle(m_bSelectedStyle);
}

void HDRExposureLabel::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    UpdateStyle(m_bSelectedStyle);
}

void HDRExposureLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void HDRExposureLabel::enterEvent(QEnterEvent* event)
{
    emit entered();
    QWidget::enterEvent(event);
}

void HDRExposureLabel::leaveEvent(QEvent* event)
{
    emit left();
    QWidget::leaveEvent(event);
}

HDRExposureLabelWeightColor::HDRExposureLabelWeightColor(QWidget* parent, Qt::WindowFlags flags)
    : HDRExposureLabel(parent, flags)
{
    setFixedWidth(24);
}

void HDRExposureLabelWeightColor::mousePressEvent(QMouseEvent* event)
{
    // Calls QLabel directly instead of Press, so this label never toggles and ignores
    // m_bIgnoreClicks.
    QLabel::mousePressEvent(event);
    emit clicked();
}
