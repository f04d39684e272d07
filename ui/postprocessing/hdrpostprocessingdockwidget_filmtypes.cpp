// The film types: the group with the film table's types, the pre/post
// switch and the intensity and graining sliders, and the film settings every
// chain run reads through IFilmSettings.

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include "engine/MP_calc.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrslider.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Builds the film type group and appends it to the content layout. Each loaded table type adds one
// combo item and copies its PP_FILMTYPE_VALUES floats into row m_iFilmTypCount of m_pfFilmTypes,
// so combo index i and table row i hold the same type. Types past PP_MAX_FILMTYPES are dropped.
void HDRPostProcessingDockWidget::BuildFilmTypGroup(const QString& filmTypes)
{
    m_pFilmTypGroupBox = new QGroupBox(tr("Filmtyp"), GetContentWidget());
    m_pFilmTypGroupBox->setMaximumWidth(290);
    auto* layout = new QVBoxLayout(m_pFilmTypGroupBox);
    layout->setContentsMargins(11, 5, 11, 11);
    m_pFilmTypComboBox = new QComboBox(m_pFilmTypGroupBox);
    m_pFilmTypComboBox->setToolTip(_gui::HtmlToolTip(tr("Tooltip Filmtyp")));

    CFilmTypeTable table;
    table.Load(filmTypes); // logs the names and a parse error itself
    for (const SFilmType& type : table.m_vecTypes) {
        if (m_iFilmTypCount >= PP_MAX_FILMTYPES)
            break;
        m_pFilmTypComboBox->addItem(type.name);
        std::copy(type.values, type.values + PP_FILMTYPE_VALUES, m_pfFilmTypes[m_iFilmTypCount]);
        ++m_iFilmTypCount;
    }
    m_pFilmTypComboBox->setMaxVisibleItems(30);
    // Connected only after the items are added, so filling the combo box does not call
    // filmTypIndexChanged.
    connect(m_pFilmTypComboBox, &QComboBox::currentIndexChanged, this,
            &HDRPostProcessingDockWidget::filmTypIndexChanged);

    auto* row = new QHBoxLayout;
    row->addWidget(m_pFilmTypComboBox);
    auto* spacer = new QLabel(m_pFilmTypGroupBox);
    spacer->setFixedWidth(5);
    row->addWidget(spacer);
    auto makeButton = [&](const char* icon, const char* tip) {
        auto* b = new QPushButton(m_pFilmTypGroupBox);
        b->setFixedSize(20, 20);
        b->setCheckable(true);
        b->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        b->setToolTip(_gui::HtmlToolTip(tr(tip)));
        row->addWidget(b);
        return b;
    };
    m_pFilmTypPreButton = makeButton("FilmTypPre", QT_TR_NOOP("Tooltip Filmtyp PreButton"));
    m_pFilmTypPostButton = makeButton("FilmTypPost", QT_TR_NOOP("Tooltip Filmtyp PostButton"));
    // Mode 0 means pre and any other value means post, so exactly one of the two buttons starts
    // checked.
    m_pFilmTypPreButton->setChecked(MP_UI_GetFilmTypeAfterPPMode() == 0);
    m_pFilmTypPostButton->setChecked(MP_UI_GetFilmTypeAfterPPMode() != 0);
    connect(m_pFilmTypPreButton, &QPushButton::clicked, this, &HDRPostProcessingDockWidget::filmTypPreButtonClicked);
    connect(m_pFilmTypPostButton, &QPushButton::clicked, this,
            &HDRPostProcessingDockWidget::filmTypPostButtonClicked);
    layout->addLayout(row);

    m_pFilmTypIntensitySlider = MakeSlider(m_pFilmTypGroupBox, tr("Intensität"), tr("schwach"), tr("stark"), "%", 0,
        100, QStringLiteral("stop:0 #1f1f1f, stop:1 #dfdfdf"));
    m_pFilmTypIntensitySlider->setToolTip(_gui::HtmlToolTip(tr("tooltip Filmtype Intensity Slider")));
    // Intensity is centred on 1.0 and starts there; filmTypIndexChanged puts it back to 1.0 for
    // each new type.
    m_pFilmTypIntensitySlider->SetCenterValueF(1.0f);
    m_pFilmTypIntensitySlider->SetToCenterValue();
    m_pFilmTypIntensitySlider->GetSlider()->m_dMinKeyInterval = 400.0;
    // Both sliders stay hidden until filmTypIndexChanged sees an index above 0.
    m_pFilmTypIntensitySlider->setVisible(false);
    connect(m_pFilmTypIntensitySlider, &HDRSlider::valueUpdated, this,
            &HDRPostProcessingDockWidget::filmTypIntensitySliderChanged);
    layout->addWidget(m_pFilmTypIntensitySlider);

    m_pFilmTypGrainingSlider = MakeSlider(m_pFilmTypGroupBox, tr("Körnung"), tr("gering"), tr("hoch"), "%", 0, 100,
        QStringLiteral("stop:0 #6f6f6f, stop:0.1 #8f8f8f, stop:0.2 #5f5f5f, stop:0.3 #9f9f9f, stop:0.4 #5f5f5f, "
                       "stop:0.5 #afafaf, stop:0.6 #4f4f4f, stop:0.7 #bfbfbf, stop:0.8 #3f3f3f, stop:0.9 #cfcfcf, "
                       "stop:1 #2f2f2f"));
    m_pFilmTypGrainingSlider->setToolTip(_gui::HtmlToolTip(tr("tooltip Filmtype Graining Slider")));
    // This 0.2 centre holds only until a type is chosen; SetGrainingCentreFromRow then moves the
    // centre to that row's value.
    m_pFilmTypGrainingSlider->SetCenterValueF(0.2f);
    m_pFilmTypGrainingSlider->SetToCenterValue();
    m_pFilmTypGrainingSlider->GetSlider()->m_dMinKeyInterval = 400.0;
    m_pFilmTypGrainingSlider->setVisible(false);
    connect(m_pFilmTypGrainingSlider, &HDRSlider::valueUpdated, this,
            &HDRPostProcessingDockWidget::filmTypGrainingSliderChanged);
    layout->addWidget(m_pFilmTypGrainingSlider);
    GetContentLayout()->addWidget(m_pFilmTypGroupBox);
}

// ---- film settings -----------------------------------------------------------------------

int HDRPostProcessingDockWidget::FilmTypeIndex() const { return m_pFilmTypComboBox->currentIndex(); }
float HDRPostProcessingDockWidget::FilmTypeIntensity() const { return m_pFilmTypIntensitySlider->GetValueF(); }
float HDRPostProcessingDockWidget::FilmTypeGraining() const { return m_pFilmTypGrainingSlider->GetValueF(); }

// Copies row `row` into values and returns true. It returns false and writes nothing when row is
// outside 0..m_iFilmTypCount-1 or values is null.
bool HDRPostProcessingDockWidget::FilmTypeRow(int row, float values[PP_FILMTYPE_VALUES]) const
{
    if (row < 0 || row >= m_iFilmTypCount || !values)
        return false;
    std::copy(m_pfFilmTypes[row], m_pfFilmTypes[row] + PP_FILMTYPE_VALUES, values);
    return true;
}

// Every film control change ends here. Previews are stopped before the chain is marked changed and
// ChainEditDone runs, and they are rebuilt only afterwards.
void HDRPostProcessingDockWidget::FilmSettingChanged()
{
    if (m_pPresets)
        m_pPresets->StopAllPreviews();
    MarkChainChanged(true);
    ChainEditDone();
    if (m_pPresets)
        m_pPresets->CreateAllPreviews(true);
}

void HDRPostProcessingDockWidget::SetGrainingCentreFromRow(int row)
{
    // without a table row (empty table) the centre stays where it is
    if (row < 0 || row >= m_iFilmTypCount)
        return;
    // The row's seventh value sets the graining centre. NaN fails g == g and gives 0; other values
    // are scaled to percent, truncated and clamped, so 0.25 gives 25, 1.5 gives 100 and -0.1 gives
    // 0.
    const float g = m_pfFilmTypes[row][6];
    const int centre = (g == g) ? static_cast<int>(std::clamp(std::trunc(100.0f * g), 0.0f, 100.0f)) : 0;
    m_pFilmTypGrainingSlider->SetCenterValueInt(centre);
    // Signals are blocked only while moving to the centre, so the caller's single
    // FilmSettingChanged is the only rerun.
    QSignalBlocker block(m_pFilmTypGrainingSlider);
    m_pFilmTypGrainingSlider->SetToCenterValue();
}

void HDRPostProcessingDockWidget::filmTypIndexChanged()
{
    const int index = m_pFilmTypComboBox->currentIndex();
    // Index 0 hides both sliders, and so does an empty combo box, whose index is -1.
    m_pFilmTypIntensitySlider->setVisible(index > 0);
    m_pFilmTypGrainingSlider->setVisible(index > 0);
    {
        // Intensity goes back to 1.0 quietly, for the same reason as the graining reset.
        QSignalBlocker block(m_pFilmTypIntensitySlider);
        m_pFilmTypIntensitySlider->SetValueF(1.0f);
    }
    SetGrainingCentreFromRow(index);
    if (m_pPresets)
        m_pPresets->SetAllFilmTypes(index);
    if (m_pPostProcessing)
        m_pPostProcessing->SetFilmTyp(index);
    FilmSettingChanged();
}

void HDRPostProcessingDockWidget::filmTypPreButtonClicked()
{
    // Both buttons are checkable, so Qt has already toggled this one. If it was active, the click
    // unchecked it and nowChecked is false: it is checked again and nothing reruns. Otherwise it
    // becomes the active button and the mode is written.
    const bool nowChecked = m_pFilmTypPreButton->isChecked();
    m_pFilmTypPreButton->setChecked(true);
    m_pFilmTypPostButton->setChecked(false);
    if (nowChecked)
        SetFilmTypPrePost();
}

void HDRPostProcessingDockWidget::filmTypPostButtonClicked()
{
    const bool nowChecked = m_pFilmTypPostButton->isChecked();
    m_pFilmTypPostButton->setChecked(true);
    m_pFilmTypPreButton->setChecked(false);
    if (nowChecked)
        SetFilmTypPrePost();
}

void HDRPostProcessingDockWidget::SetFilmTypPrePost()
{
    // Writes 0 for pre and 1 for post. The chain reruns only when a type above index 0 is
    // selected.
    MP_UI_SetFilmTypeAfterPPMode(m_pFilmTypPreButton->isChecked() ? 0 : 1);
    if (m_pFilmTypComboBox->currentIndex() > 0)
        FilmSettingChanged();
}

// Each slider change reruns the chain, with previews restarted.
void HDRPostProcessingDockWidget::filmTypIntensitySliderChanged() { FilmSettingChanged(); }
void HDRPostProcessingDockWidget::filmTypGrainingSliderChanged() { FilmSettingChanged(); }
