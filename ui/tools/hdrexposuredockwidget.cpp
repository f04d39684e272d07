/*
 * Shows one exposure of a series in a dock: a group box holds its picture and weight-map
 * thumbnails, a master label or delete button, and sliders for its global weight and exposure
 * value. The dock fills the panel through UpdateDisplay from a series' first exposure and forwards
 * each of the panel's signals through its own. The main window attaches to those through the
 * Connect methods. The panel keeps the exposure it shows in m_pExposure; every handler returns
 * early while it is null, so a cleared panel emits nothing. A hidden weight-preset combo holds an
 * index that SaveProject writes to and LoadProject reads from the project settings.
 */
#include "ui/tools/hdrexposuredockwidget.h"

#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/styleengine.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <algorithm>

namespace {
// Settings key under which SaveProject stores the preset combo's index and LoadProject reads it
// back.
const char kPresetKey[] = "ExposureDock/Preset";
// Size in pixels of each of the two thumbnails; RenderPictures asks the exposure for pixmaps at
// the labels' actual width and height.
constexpr int kThumbWidth = 104;
constexpr int kThumbHeight = 60;
} // namespace

// ---- the panel -------------------------------------------------------------------

HDRExposureGroupBox::HDRExposureGroupBox(QWidget* parent) : QGroupBox(parent)
{
    // QGroupBox emits clicked only when the user toggles the check box, not on setChecked, so
    // SetExposure can set the check state without reaching activateClicked.
    connect(this, &QGroupBox::clicked, this, &HDRExposureGroupBox::activateClicked);
    setMaximumWidth(260);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setContentsMargins(4, 5, 4, 5);
    layout->setSpacing(5);

    QHBoxLayout* pictures = new QHBoxLayout();
    pictures->setContentsMargins(0, 1, 0, 1);
    pictures->setSpacing(2);
    m_pPictureLabel = new HDRExposureLabel(this);
    m_pPictureLabel->SetFixedSize(kThumbWidth, kThumbHeight);
    m_pPictureLabel->setToolTip(_gui::HtmlToolTip(tr("tooltip Belichtungsreihenbild")));
    m_pWeightmapLabel = new HDRExposureLabel(this);
    m_pWeightmapLabel->SetFixedSize(kThumbWidth, kThumbHeight);
    m_pWeightmapLabel->setToolTip(_gui::HtmlToolTip(tr("tooltip Gewichtungsbild")));
    connect(m_pPictureLabel, &HDRExposureLabel::clicked, this, &HDRExposureGroupBox::labelClicked);
    connect(m_pWeightmapLabel, &HDRExposureLabel::clicked, this, &HDRExposureGroupBox::labelClicked);
    pictures->addWidget(m_pPictureLabel);
    pictures->addWidget(m_pWeightmapLabel);
    layout->addLayout(pictures);

    QHBoxLayout* masterRow = new QHBoxLayout();
    masterRow->setContentsMargins(0, 0, 0, 0);
    m_pMasterLabel = new QLabel(tr("Master"), this);
    m_pMasterLabel->setStyleSheet(
        CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral("font-weight: bold; color: #STYLE_TEXTCOLOR+2;")));
    m_pMasterLabel->hide();
    m_pDeleteButton = new QPushButton(this);
    m_pDeleteButton->setIcon(QIcon::fromTheme(QStringLiteral("ExposureDelete"), QIcon()));
    m_pDeleteButton->setMaximumSize(18, 18);
    m_pDeleteButton->setToolTip(_gui::HtmlToolTip(tr("Bild entfernen")));
    connect(m_pDeleteButton, &QPushButton::clicked, this, &HDRExposureGroupBox::deleteClicked);
    masterRow->addWidget(m_pMasterLabel);
    masterRow->addStretch(1);
    masterRow->addWidget(m_pDeleteButton, 0, Qt::AlignRight);
    layout->addLayout(masterRow);

    // The global weight slider is centred on 50 and the exposure value slider, further down, on 0;
    // their values reach the panel through valueUpdated.
    m_pGlobalWeightSlider = new HDRSlider(this, tr("Globales Gewicht"), tr("schwach"), tr("stark"), QStringLiteral("%"),
                                          0, 100, 5, 1, false, QStringLiteral("stop:0 #3f3f3f, stop:1 #bfbfbf"), false);
    m_pGlobalWeightSlider->SetCenterValueInt(50);
    m_pGlobalWeightSlider->setToolTip(_gui::HtmlToolTip(tr("tooltip Global weight slider")));
    connect(m_pGlobalWeightSlider, &HDRSlider::valueUpdated, this, &HDRExposureGroupBox::sliderWeightValueChanged);
    layout->addWidget(m_pGlobalWeightSlider);

    m_pExposureValueSlider =
        new HDRSlider(this, tr("Belichtungswert"), tr("dunkel"), tr("hell"), QStringLiteral("%"), -100, 100, 10, 1,
                      false, QStringLiteral("stop:0 #0f0f0f, stop:1 #efefef"), false);
    m_pExposureValueSlider->SetCenterValueInt(0);
    m_pExposureValueSlider->setToolTip(_gui::HtmlToolTip(tr("tooltip EV slider")));
    connect(m_pExposureValueSlider, &HDRSlider::valueUpdated, this,
            &HDRExposureGroupBox::sliderSynExposureValueChanged);
    layout->addWidget(m_pExposureValueSlider);

    // An 80 pixel transparent spacer that fills the empty panel; SetExposure hides it once the
    // panel has been given content, with or without an exposure.
    m_pSpacer = new QWidget(this);
    m_pSpacer->setFixedHeight(80);
    m_pSpacer->setStyleSheet(QStringLiteral("QWidget { background: transparent; }"));
    layout->addWidget(m_pSpacer);

    // Until SetExposure supplies an exposure the panel has no check box, is unchecked and is
    // disabled.
    setCheckable(false);
    setChecked(false);
    setEnabled(false);
    adjustSize();
}

void HDRExposureGroupBox::RenderPictures()
{
    if (!m_pExposure)
        return;
    // The thumbnails come from whatever m_pExposure holds at the time of the call, which is why
    // SetExposure assigns that member before calling this.
    m_pPictureLabel->setPixmap(m_pExposure->CreatePixmap(m_pPictureLabel->width(), m_pPictureLabel->height()));
    m_pWeightmapLabel->setPixmap(
        m_pExposure->CreatePixmapFromWeightmap(m_pWeightmapLabel->width(), m_pWeightmapLabel->height()));
}

void HDRExposureGroupBox::SetExposure(CExposure* exposure, bool refreshOnly)
{
    // A refresh only redraws the thumbnails from the given exposure. It swaps it into m_pExposure
    // for RenderPictures and then restores the previous one, so the sliders and signals keep
    // targeting the exposure already shown. A null exposure redraws nothing.
    if (refreshOnly) {
        if (exposure) {
            CExposure* shown = m_pExposure;
            m_pExposure = exposure;
            RenderPictures();
            m_pExposure = shown;
        }
        return;
    }
    // Every control is shown first; each branch below then hides what does not apply.
    m_pMasterLabel->show();
    m_pDeleteButton->show();
    m_pPictureLabel->show();
    m_pWeightmapLabel->show();
    m_pGlobalWeightSlider->show();
    m_pExposureValueSlider->show();

    if (exposure) {
        show();
        // The box is made checkable before setChecked, which has no effect on a box that is not
        // checkable. The state read back into on is then the exposure's m_bActive.
        setCheckable(true);
        setChecked(exposure->m_bActive);
        setEnabled(true);
        setTitle(exposure->m_strFileName);
        const bool on = isChecked();
        // A master exposure shows the Master label and has no delete button; any other exposure
        // shows the button instead.
        m_pMasterLabel->setVisible(exposure->m_bMaster);
        m_pDeleteButton->setVisible(!exposure->m_bMaster);
        m_pDeleteButton->setEnabled(on);
        m_pPictureLabel->setEnabled(on);
        m_pWeightmapLabel->setEnabled(on);
        // Assigned before RenderPictures, which reads it.
        m_pExposure = exposure;
        RenderPictures();
        m_pGlobalWeightSlider->SetEnabled(on);
        m_pExposureValueSlider->SetEnabled(on);
        m_pGlobalWeightSlider->SetValueF(exposure->m_fGlobalWeight);
        m_pExposureValueSlider->SetValueF(exposure->m_fExposureValue);
    } else {
        // Without an exposure the panel hides and resets: the check box is removed, both
        // thumbnails are cleared and both sliders are set to 0.5.
        hide();
        setCheckable(false);
        setChecked(false);
        setEnabled(false);
        setTitle(QString());
        m_pMasterLabel->hide();
        m_pDeleteButton->show();
        m_pDeleteButton->setEnabled(true);
        m_pPictureLabel->clear();
        m_pWeightmapLabel->clear();
        m_pGlobalWeightSlider->SetEnabled(true);
        m_pExposureValueSlider->SetEnabled(true);
        m_pGlobalWeightSlider->SetValueF(0.5f);
        m_pExposureValueSlider->SetValueF(0.5f);
    }
    m_pSpacer->hide();
    // In the null case this clears the panel's exposure, so every later click or slider change is
    // ignored.
    m_pExposure = exposure;
}

void HDRExposureGroupBox::SetLabelHighlights(bool picture, bool weightmap)
{
    m_pPictureLabel->SetChecked(picture);
    m_pWeightmapLabel->SetChecked(weightmap);
}

// on is the new check state from the user's click.
void HDRExposureGroupBox::activateClicked(bool on)
{
    if (!m_pExposure)
        return;
    // The last active exposure cannot be switched off.
    if (!on && g_pExposureSeries && g_pExposureSeries->GetNumActive() == 1) {
        // Signals are blocked while the check is put back, so the rejected click emits neither
        // toggled nor activateExposure.
        const bool blocked = blockSignals(true);
        setChecked(true);
        blockSignals(blocked);
        return;
    }
    emit activateExposure(m_pExposure, on);
    // After a toggle that goes through, the delete button and both sliders follow the new state.
    m_pDeleteButton->setEnabled(on);
    m_pGlobalWeightSlider->SetEnabled(on);
    m_pExposureValueSlider->SetEnabled(on);
}

void HDRExposureGroupBox::deleteClicked()
{
    if (m_pExposure)
        emit deleteExposure(m_pExposure);
}

void HDRExposureGroupBox::labelClicked()
{
    if (!m_pExposure)
        return;
    // Both thumbnails share this slot; sender tells them apart, so a click on the picture asks for
    // the colour view and a click on the weight map for the weight-map view.
    if (sender() == m_pPictureLabel)
        emit displayExposureColour(m_pExposure);
    else if (sender() == m_pWeightmapLabel)
        emit displayExposureWeightmap(m_pExposure);
}

void HDRExposureGroupBox::sliderWeightValueChanged()
{
    if (m_pExposure)
        emit globalWeightChanged(m_pExposure, m_pGlobalWeightSlider->GetValueF());
}

void HDRExposureGroupBox::sliderSynExposureValueChanged()
{
    // Acts only when the exposure value slider itself sent the signal, not when this slot is
    // invoked directly.
    if (m_pExposure && sender() == m_pExposureValueSlider)
        emit synExposureValueChanged(m_pExposure, m_pExposureValueSlider->GetValueF());
}

// ---- the dock --------------------------------------------------------------------

HDRExposureDockWidget::HDRExposureDockWidget(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : HDRDockWidget(title, parent, flags)
{
    // The content widget's width is read before the fixed-size constraint is set; the presets box
    // and the panel are both made 20 pixels narrower than it.
    const int contentWidth = m_pContentWidget->width();
    m_pContentLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_pContentLayout->setSpacing(14);
    m_pContentLayout->setContentsMargins(9, 11, 7, 11);
    m_pContentLayout->addSpacing(15);

    QGroupBox* presets = new QGroupBox(tr("HDR WeightPresets"), m_pContentWidget);
    presets->setToolTip(_gui::HtmlToolTip(tr("tooltip HDRWeightPreset Groupbox")));
    presets->setFixedHeight(60);
    presets->setFixedWidth(contentWidth - 20);
    QVBoxLayout* presetLayout = new QVBoxLayout(presets);
    presetLayout->setContentsMargins(4, 1, 4, 5);
    m_pWeightPresetCombo = new QComboBox(presets);
    m_pWeightPresetCombo->setMaximumWidth(270);
    m_pWeightPresetCombo->addItems(QStringList()
                                   << tr("HDR WeightPreset custom") << tr("HDR WeightPreset equal")
                                   << tr("HDR WeightPreset Luminance") << tr("HDR WeightPreset Congruence")
                                   << tr("HDR WeightPreset LuminanceCongruence"));
    m_pWeightPresetCombo->setMaxVisibleItems(10);
    presetLayout->addWidget(m_pWeightPresetCombo);
    m_pContentLayout->addWidget(presets);
    // Starts at the second entry (the equal preset) with signals blocked; the presets box itself
    // stays hidden.
    ResetPresetToIndex(1);
    presets->hide();

    m_pExposureGroupBox = new HDRExposureGroupBox(m_pContentWidget);
    m_pExposureGroupBox->setFixedWidth(contentWidth - 20);
    m_pExposureGroupBox->setToolTip(_gui::HtmlToolTip(tr("tooltip Belichtungsreihenbild an/aus")));
    m_pContentLayout->addWidget(m_pExposureGroupBox);

    // The panel's signals leave through the dock's own, which the main window
    // connects to; before the dock's own reactions, so the window acts first.
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::activateExposure, this,
            &HDRExposureDockWidget::activateExposure);
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::deleteExposure, this, &HDRExposureDockWidget::deleteExposure);
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::displayExposureColour, this,
            &HDRExposureDockWidget::displayExposureColour);
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::displayExposureWeightmap, this,
            &HDRExposureDockWidget::displayExposureWeightmap);
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::globalWeightChanged, this,
            &HDRExposureDockWidget::globalWeightChanged);
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::synExposureValueChanged, this,
            &HDRExposureDockWidget::synExposureValueChanged);
    // A click on either thumbnail also clears the highlight of both labels; these connections come
    // after the forwarding ones, so they run after the window's slots.
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::displayExposureColour, this,
            &HDRExposureDockWidget::resetLabelHighlights);
    connect(m_pExposureGroupBox, &HDRExposureGroupBox::displayExposureWeightmap, this,
            &HDRExposureDockWidget::resetLabelHighlights);

    // Adds 200 pixels of transparent space below the panel.
    QWidget* trailing = new QWidget(m_pContentWidget);
    trailing->setFixedHeight(200);
    trailing->setStyleSheet(QStringLiteral("QWidget { background: transparent; }"));
    m_pContentLayout->addWidget(trailing);
}

void HDRExposureDockWidget::UpdateDisplay(CExposureSeries* series, bool refreshOnly)
{
    // Only a series with at least one exposure counts as filled; a refresh of an empty or missing
    // series does nothing.
    const bool filled = series && !series->m_vExposures.isEmpty();
    if (refreshOnly) {
        if (filled)
            m_pExposureGroupBox->SetExposure(series->m_vExposures.first(), true);
        return;
    }
    if (filled) {
        // The panel's height is read before SetExposure changes what it shows. For example, a 240
        // pixel panel gives a content height of (240 + 20) × 1 = 260.
        const int height = m_pExposureGroupBox->height();
        m_iShownExposures = 0;
        // Only the series' first exposure is put into the panel; m_iShownExposures is 0 while the
        // panel is being filled and 1 afterwards.
        m_pExposureGroupBox->SetExposure(series->m_vExposures.first(), false);
        m_iShownExposures = 1;
        // %n takes the series' size, so the translation can choose its plural form, as in a series
        // of 3 images.
        m_strTitle = tr("Belichtungsreihe mit %n Bild(ern)", nullptr, int(series->m_vExposures.size()));
        m_pContentWidget->setFixedHeight((height + 20) * m_iShownExposures);
    } else {
        m_pExposureGroupBox->SetExposure(nullptr, false);
        m_strTitle = tr("Belichtungsreihe");
    }
}

// Each Connect method ties one dock signal to a function, with receiver as its context object; Qt
// drops the connection when receiver is destroyed.
void HDRExposureDockWidget::ConnectActivateExposure(QObject* receiver, std::function<void(CExposure*, bool)> slot)
{
    connect(this, &HDRExposureDockWidget::activateExposure, receiver, std::move(slot));
}

void HDRExposureDockWidget::ConnectDeleteExposure(QObject* receiver, std::function<void(CExposure*)> slot)
{
    connect(this, &HDRExposureDockWidget::deleteExposure, receiver, std::move(slot));
}

void HDRExposureDockWidget::ConnectDisplayExposureColour(QObject* receiver, std::function<void(CExposure*)> slot)
{
    connect(this, &HDRExposureDockWidget::displayExposureColour, receiver, std::move(slot));
}

void HDRExposureDockWidget::ConnectDisplayExposureWeightmap(QObject* receiver, std::function<void(CExposure*)> slot)
{
    connect(this, &HDRExposureDockWidget::displayExposureWeightmap, receiver, std::move(slot));
}

void HDRExposureDockWidget::ConnectGlobalWeightChanged(QObject* receiver, std::function<void(CExposure*, float)> slot)
{
    connect(this, &HDRExposureDockWidget::globalWeightChanged, receiver, std::move(slot));
}

void HDRExposureDockWidget::ConnectSynExposureValueChanged(QObject* receiver,
                                                           std::function<void(CExposure*, float)> slot)
{
    connect(this, &HDRExposureDockWidget::synExposureValueChanged, receiver, std::move(slot));
}

void HDRExposureDockWidget::resetLabelHighlights() { m_pExposureGroupBox->SetLabelHighlights(false, false); }

// Sets the vertical scroll bar to 0, the top of the content.
void HDRExposureDockWidget::ScrollToCenter() { m_pScrollArea->verticalScrollBar()->setValue(0); }

void HDRExposureDockWidget::ResetPresetToIndex(int index)
{
    // Signals are blocked while the index is set, so neither the constructor nor LoadProject emits
    // currentIndexChanged.
    const bool blocked = m_pWeightPresetCombo->blockSignals(true);
    m_pWeightPresetCombo->setCurrentIndex(index);
    m_pWeightPresetCombo->blockSignals(blocked);
}

int HDRExposureDockWidget::PresetIndex() const { return m_pWeightPresetCombo->currentIndex(); }

void HDRExposureDockWidget::GetInfoText(QString& text) { text = tr("HDRExposureDockWidget lumivex"); }

bool HDRExposureDockWidget::SaveProject(QSettings& settings, const QString&) const
{
    // The project path argument is not used; only the preset index is written, and the method
    // returns true in every case.
    settings.setValue(QLatin1String(kPresetKey), m_pWeightPresetCombo->currentIndex());
    return true;
}

bool HDRExposureDockWidget::LoadProject(QSettings& settings, const QString&)
{
    // A stored entry outside the list is clamped into it.
    const int entry = settings.value(QLatin1String(kPresetKey), 0).toInt();
    // With five entries, a stored 7 becomes 4, a stored -2 becomes 0 and a missing key gives 0.
    // The std::max keeps the upper bound at 0 if the combo were empty.
    ResetPresetToIndex(qBound(0, entry, std::max(m_pWeightPresetCombo->count() - 1, 0)));
    return true;
}
