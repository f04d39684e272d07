/*
 * Builds the histogram dock, a row of five check boxes above a clickable 270 x 160 picture label.
 * Any toggle emits updateHistogram. The receiver is then expected to read Channels, render a
 * pixmap at PictureSize and hand it back through SetPixmap. A press on the picture emits
 * showHistogram, and closing the dock emits closeClicked before the base close runs.
 */
#include "ui/tools/hdrhistogramdockwidget.h"

#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/styleengine.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>

namespace {
// Only the exact substrings "color: red;", "color: green;" and "color: blue;" are swapped, so a
// style written any other way passes through unchanged.
QString LightenedStyle(QString style)
{
    return style.replace(QStringLiteral("color: red;"), QStringLiteral("color: #ff6e6e;"))
        .replace(QStringLiteral("color: green;"), QStringLiteral("color: #5fd35f;"))
        .replace(QStringLiteral("color: blue;"), QStringLiteral("color: #7aa2ff;"));
}
} // namespace

void _QLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    // The base handler runs first, so the label's normal press handling is kept and the signal
    // follows it.
    emit clicked();
}

HDRHistogramDockWidget::HDRHistogramDockWidget(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : HDRDockWidget(title, parent, flags)
{
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    // A fixed size constraint makes the content widget take exactly its layout's size, which the
    // fixed height at the end relies on.
    m_pContentLayout->setSizeConstraint(QLayout::SetFixedSize);

    struct SBox {
        QCheckBox** ppBox;
        const char* szText;
        const char* szTooltip;
        const char* szStyle;
        bool bChecked;
    };
    // On a dark style (light text) pure red, green and blue are hard to read:
    // the same hues, lighter.
    const QColor text(CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral("#STYLE_TEXTCOLOR")));
    // Light text is taken to mean a dark background. A style code that does not resolve to a valid
    // colour counts as a light style, and the styles stay unchanged.
    const bool darkStyle = text.isValid() && text.lightness() > 128;
    // The texts are only marked for translation here; tr() translates them when each box is built.
    // A null style leaves the box on the default look. Luminance and the three channels start
    // checked, cumulative starts unchecked.
    const SBox boxes[] = {
        {&m_pLuminanceCheckBox, QT_TR_NOOP("Luminanz"), QT_TR_NOOP("tooltip Histogramm Luminanz"), nullptr, true},
        {&m_pRedCheckBox, QT_TR_NOOP("R"), QT_TR_NOOP("tooltip Histogramm Rotanteil"), "QCheckBox { color: red; }", true},
        {&m_pGreenCheckBox, QT_TR_NOOP("G"), QT_TR_NOOP("tooltip Histogramm Grünanteil"), "QCheckBox { color: green; }",
         true},
        {&m_pBlueCheckBox, QT_TR_NOOP("B"), QT_TR_NOOP("tooltip Histogramm Blauanteil"), "QCheckBox { color: blue; }",
         true},
        {&m_pCumulativeCheckBox, QT_TR_NOOP("kumulativ"), QT_TR_NOOP("tooltip Histogramm kumulativ"), nullptr, false},
    };
    QHBoxLayout* row = new QHBoxLayout();
    for (const SBox& box : boxes) {
        // Each box is written back through its member pointer, so Channels can later read the same
        // widgets.
        QCheckBox* check = new QCheckBox(tr(box.szText), m_pContentWidget);
        check->setToolTip(_gui::HtmlToolTip(tr(box.szTooltip)));
        if (box.szStyle)
            check->setStyleSheet(darkStyle ? LightenedStyle(QLatin1String(box.szStyle)) : QLatin1String(box.szStyle));
        check->setChecked(box.bChecked);
        // Every box uses the same slot, so any toggle (on or off) asks for a fresh histogram.
        connect(check, &QCheckBox::toggled, this, &HDRHistogramDockWidget::checkBoxToggled);
        row->addWidget(check);
        *box.ppBox = check;
    }
    m_pContentLayout->addLayout(row);

    m_pHistogramLabel = new _QLabel(m_pContentWidget);
    // This size is what PictureSize reports, so the pixmap is rendered to fit the label exactly.
    m_pHistogramLabel->setFixedSize(270, 160);
    connect(m_pHistogramLabel, &_QLabel::clicked, this, &HDRHistogramDockWidget::labelClicked);
    m_pContentLayout->addWidget(m_pHistogramLabel);

    m_pContentWidget->adjustSize();
    // The dock's height is fixed to the content plus 25 pixels, which leaves room above the
    // content.
    setFixedHeight(m_pContentWidget->height() + 25);
}

void HDRHistogramDockWidget::SetPixmap(const QPixmap& pixmap) { m_pHistogramLabel->setPixmap(pixmap); }

QSize HDRHistogramDockWidget::PictureSize() const { return m_pHistogramLabel->size(); }

void HDRHistogramDockWidget::Channels(bool* luminance, bool* red, bool* green, bool* blue, bool* cumulative) const
{
    *luminance = m_pLuminanceCheckBox->isChecked();
    *red = m_pRedCheckBox->isChecked();
    *green = m_pGreenCheckBox->isChecked();
    *blue = m_pBlueCheckBox->isChecked();
    *cumulative = m_pCumulativeCheckBox->isChecked();
}

void HDRHistogramDockWidget::checkBoxToggled() { emit updateHistogram(); }

void HDRHistogramDockWidget::labelClicked() { emit showHistogram(); }

void HDRHistogramDockWidget::closeEvent(QCloseEvent* event)
{
    // The signal is emitted before the base class handles the close, so receivers hear of it while
    // the dock is still shown.
    emit closeClicked();
    HDRDockWidget::closeEvent(event);
}
