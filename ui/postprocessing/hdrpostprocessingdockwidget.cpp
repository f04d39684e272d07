// The dock's frame: its construction, the catalogue lists and their filter
// buttons, the grey-scale, light-effect and structure groups, the hidden
// groups, the panorama switch, the collapsibles' state in "collapsibles.ini"
// and the info text. The other parts live beside it: the parameter pages
// (_pages, _parameters), the chain list (_chain), the film types (_filmtypes)
// and the project state (_project).

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include "document/postprocessing/postprocessingsession.h"

#include "engine/MP_calc.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrcollapsible.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/styleengine.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

// Set by the constructor and cleared by the destructor only while it still points at this dock, so
// a later dock registered here is not unregistered by an older one.
HDRPostProcessingDockWidget* g_pHDRPostProcessingDockWidget = nullptr;

// Colours for the operator categories, each with alpha 28. Entries 1 to 6 colour the six category
// filter buttons and are compared, alpha included, against each catalogue item's background in
// updateFilterList. Entry 7 colours the panorama button.
QColor HDRPostProcessingDockWidget::s_PPOperatorColors[8] = {
    QColor(255, 127, 57, 28), QColor(248, 255, 57, 28), QColor(118, 255, 57, 28), QColor(57, 255, 211, 28),
    QColor(57, 99, 255, 28),  QColor(187, 57, 255, 28), QColor(255, 57, 178, 28), QColor(128, 128, 128, 28)};

HDRSlider* HDRPostProcessingDockWidget::MakeSlider(QWidget* parent, const QString& name, const QString& low,
                                                   const QString& high, const char* unit, int min, int max,
                                                   const QString& groove)
{
    // Wraps HDRSlider so that every dock slider gets the same trailing arguments. The unit is
    // decoded as UTF-8 because units such as "°" are not ASCII.
    return new HDRSlider(parent, name, low, high, QString::fromUtf8(unit), min, max, 10, 1, false, groove, false);
}

// ---- construction ----------------------------------------------------------------

HDRPostProcessingDockWidget::HDRPostProcessingDockWidget(const QString& title, QWidget* parent,
                                                         Qt::WindowFlags flags, const QString& catalogue,
                                                         const QString& filmTypes)
    : HDRDockWidget(title, parent, flags)
{
    // Every row of m_pfStructureRecoverValues starts as four 1.0 values.
    for (auto& row : m_pfStructureRecoverValues)
        std::fill(row, row + 4, 1.0f);

    QVBoxLayout* content = GetContentLayout();
    content->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // SetFixedSize makes the content widget take its layout's size hint, so showing or hiding a
    // group changes the dock's height once Resize calls adjustSize.
    content->setSizeConstraint(QLayout::SetFixedSize);
    content->setSpacing(19);
    content->setContentsMargins(9, 11, 7, 11);

    // Set before the panels are built, so anything they call during construction already finds the
    // dock through the global.
    g_pHDRPostProcessingDockWidget = this;

    // Each builder appends to the content layout, so this call order is the order of the groups
    // from top to bottom.
    BuildTonemappingPanel();
    BuildPostProcessPanel();
    BuildGreyScaleGroup();
    BuildFilmTypGroup(filmTypes);
    BuildLightEffectGroup();
    BuildStructureGroup();
    BuildHiddenGroups();
    BuildChainGroup();

    // The negative spacing pulls the parameter stack 14 px up towards the chain group.
    content->addSpacing(-14);
    m_pParameterStack = new HDRParameterStack(this, GetContentWidget());
    m_pParameterStack->setVisible(false);
    content->addWidget(m_pParameterStack);

    // The catalogue is filled only after both lists exist, because its items are placed into them.
    BuildCatalogue(catalogue);
    PlaceCatalogueItems();
    updateListHeader();
    // Sizes the tonemapping list to 18 px per item minus 3, but never below 69. For example, 5
    // items give 87 px, while 3 items give 51 px, which is raised to 69.
    m_pTonemappingList->setFixedHeight(std::max(69, 18 * m_pTonemappingList->count() - 3));
    SetDynamicStyleSheets();
    // Clicking "all" checks the six category buttons and runs updateFilterList, so this must
    // follow PlaceCatalogueItems.
    ResetAllFilterButtons();
    // Registers this dock as the engine's film settings; the destructor undoes this only while the
    // dock is still the registered one.
    CPostProcessing::SetFilmSettings(this);
}

HDRPostProcessingDockWidget::~HDRPostProcessingDockWidget()
{
    // Unregisters only if no other object has taken the film settings role since.
    if (CPostProcessing::FilmSettings() == this)
        CPostProcessing::SetFilmSettings(nullptr);
    if (g_pHDRPostProcessingDockWidget == this)
        g_pHDRPostProcessingDockWidget = nullptr;
    // catalogue items that are not in a list are ours
    for (QListWidgetItem* item : m_pOperatorItems)
        if (!item->listWidget())
            delete item;
}

void HDRPostProcessingDockWidget::Highlight()
{
    // The host may be absent, in which case nothing is highlighted.
    if (m_pHost)
        m_pHost->HighlightPostProcessingDock();
}

bool HDRPostProcessingDockWidget::AskYesNo(const QString& title, const QString& text)
{
    // Modal question box with a "Ja" and a "Nein" button. The result is true only when the yes
    // button closed it.
    HDRMessageBox box(this, QMessageBox::Question, title, text, tr("Ja"), tr("Nein"));
    box.setStyleSheet(QStringLiteral("QPushButton{min-width:50px; min-height: 20px}"));
    box.exec();
    return box.YesClicked();
}

void HDRPostProcessingDockWidget::BuildTonemappingPanel()
{
    m_pTonemappingCollapsible = new HDRCollapsible(this);
    m_pTonemappingCollapsible->SetHeader(tr("Tonemapping"));
    m_pTonemappingCollapsible->setMaximumWidth(290);
    m_pTonemappingCollapsible->setStyleSheet(QStringLiteral("padding-top: 0px;"));
    m_pTonemappingCollapsible->setToolTip(_gui::HtmlToolTip(tr("tooltip Tonemapping groupBox")));
    // The list's width of 256 fits inside the collapsible's maximum width of 290.
    m_pTonemappingList = new HDRTonemappingListWidget(m_pTonemappingCollapsible);
    m_pTonemappingCollapsible->AddWidget(m_pTonemappingList, true, true);
    m_pTonemappingList->setFixedWidth(256);
    m_pTonemappingList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pTonemappingList->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    // Mouse tracking lets itemEntered fire without a pressed button, which is what drives the
    // hover tooltips in listItemEntered.
    m_pTonemappingList->setMouseTracking(true);
    // A double-click and the context menu's add entry both lead to addNewOperator.
    connect(m_pTonemappingList, &QListWidget::itemDoubleClicked, this, &HDRPostProcessingDockWidget::addNewOperator);
    connect(m_pTonemappingList, &HDRTonemappingListWidget::contextItemAdd, this,
            &HDRPostProcessingDockWidget::addNewOperator);
    connect(m_pTonemappingList, &QListWidget::itemEntered, this, &HDRPostProcessingDockWidget::listItemEntered);
    connect(m_pTonemappingList, &QListWidget::itemClicked, this, [this] { Highlight(); });
    GetContentLayout()->addWidget(m_pTonemappingCollapsible);
    // The tonemapping panel is built hidden.
    m_pTonemappingCollapsible->setVisible(false);
}

void HDRPostProcessingDockWidget::BuildPostProcessPanel()
{
    m_pPostProcessCollapsible = new HDRCollapsible(this);
    m_pPostProcessCollapsible->SetHeader(tr("Post-Processing Filter"));
    m_pPostProcessCollapsible->setMaximumWidth(290);
    m_pPostProcessCollapsible->setStyleSheet(QStringLiteral("padding-top: 0px;"));
    m_pPostProcessCollapsible->setToolTip(_gui::HtmlToolTip(tr("tooltip Post-Processing Filter groupBox")));

    // the filter buttons hold the filter state; they are never shown
    auto* row = new QHBoxLayout;
    // The row is kept so that removeFilterButtonMargins can zero its spacing again later.
    m_pFilterButtonRow = row;
    // "All" and "none" are not checkable and act as commands, while the category buttons are
    // checkable and their checked state is the filter. The style uses QColor::name(), which gives
    // #RRGGBB, so the alpha of 28 does not reach the button.
    auto makeButton = [&](bool checkable, QColor colour) {
        auto* b = new QPushButton(m_pPostProcessCollapsible);
        b->setFixedSize(18, 18);
        b->setCheckable(checkable);
        b->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name()));
        b->setVisible(false);
        connect(b, &QPushButton::clicked, this, &HDRPostProcessingDockWidget::filterButtonClicked);
        connect(b, &QPushButton::clicked, this, [this] { Highlight(); });
        row->addWidget(b);
        return b;
    };
    // Entry 0 of the colour table is never given to a button; "all" and "none" use plain white and
    // black instead.
    m_pFilterAllButton = makeButton(false, Qt::white);
    m_pFilterEnhanceButton = makeButton(true, s_PPOperatorColors[1]);
    m_pFilterGeometryButton = makeButton(true, s_PPOperatorColors[2]);
    m_pFilterExposureButton = makeButton(true, s_PPOperatorColors[3]);
    m_pFilterColorizeButton = makeButton(true, s_PPOperatorColors[4]);
    m_pFilterSmoothButton = makeButton(true, s_PPOperatorColors[5]);
    m_pFilterArtisticButton = makeButton(true, s_PPOperatorColors[6]);
    m_pFilterPanoramaButton = makeButton(true, s_PPOperatorColors[7]);
    m_pFilterNoneButton = makeButton(false, Qt::black);
    m_pPostProcessCollapsible->InsertLayout(row, true);
    // Margins are removed now and again each time the collapsible emits collapse.
    removeFilterButtonMargins();
    connect(m_pPostProcessCollapsible, &HDRCollapsible::collapse, this,
            &HDRPostProcessingDockWidget::removeFilterButtonMargins);

    m_pOperatorList = new HDRPostProcessListWidget(this);
    m_pPostProcessCollapsible->AddWidget(m_pOperatorList, true, true);
    m_pOperatorList->setFixedSize(256, 207);
    m_pOperatorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pOperatorList->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_pOperatorList->setMouseTracking(true);
    connect(m_pOperatorList, &QListWidget::itemDoubleClicked, this, &HDRPostProcessingDockWidget::addNewOperator);
    connect(m_pOperatorList, &HDRTonemappingListWidget::contextItemAdd, this,
            &HDRPostProcessingDockWidget::addNewOperator);
    connect(m_pOperatorList, &QListWidget::itemEntered, this, &HDRPostProcessingDockWidget::listItemEntered);
    connect(m_pOperatorList, &QListWidget::itemClicked, this, [this] { Highlight(); });
    // The list's context-menu filter entries click the hidden buttons, so menu and button go
    // through the same filterButtonClicked path.
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterAll, m_pFilterAllButton, &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterEnhance, m_pFilterEnhanceButton,
            &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterGeometry, m_pFilterGeometryButton,
            &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterExposure, m_pFilterExposureButton,
            &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterColorize, m_pFilterColorizeButton,
            &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterSmooth, m_pFilterSmoothButton,
            &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterArtistic, m_pFilterArtisticButton,
            &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterPanorama, m_pFilterPanoramaButton,
            &QPushButton::click);
    connect(m_pOperatorList, &HDRPostProcessListWidget::contextFilterNone, m_pFilterNoneButton, &QPushButton::click);
    GetContentLayout()->addWidget(m_pPostProcessCollapsible);
}

void HDRPostProcessingDockWidget::BuildGreyScaleGroup()
{
    m_pGreyScaleGroupBox = new QGroupBox(tr("Grauwandlung"), GetContentWidget());
    m_pGreyScaleGroupBox->setMaximumWidth(290);
    auto* layout = new QVBoxLayout(m_pGreyScaleGroupBox);
    // The hue slider covers 0 to 360 with end labels -180° and 180°. A value of 0.5 sets it
    // halfway between those ends.
    m_pGreyScaleColorSlider = MakeSlider(m_pGreyScaleGroupBox, tr("Farbton"), tr("-180°"), tr("180°"), "°", 0, 360);
    m_pGreyScaleColorSlider->SetValueF(0.5f);
    m_pGreyScaleSaturationSlider =
        MakeSlider(m_pGreyScaleGroupBox, tr("Intensität"), tr("schwach"), tr("stark"), "%", 0, 300);
    // The intensity slider's centre mark and its start value are both 0.
    m_pGreyScaleSaturationSlider->SetCenterValueF(0.0f);
    m_pGreyScaleSaturationSlider->SetValueF(0.0f);
    layout->addWidget(m_pGreyScaleColorSlider);
    layout->addWidget(m_pGreyScaleSaturationSlider);
    GetContentLayout()->addWidget(m_pGreyScaleGroupBox);
    m_pGreyScaleGroupBox->setVisible(false);
}

void HDRPostProcessingDockWidget::BuildLightEffectGroup()
{
    m_pLightEffectGroupBox = new QGroupBox(tr("Lichtwirkung"), GetContentWidget());
    m_pLightEffectGroupBox->setMaximumWidth(290);
    auto* row = new QHBoxLayout(m_pLightEffectGroupBox);
    // QT_TR_NOOP only marks the texts for translation; tr() translates them when the buttons are
    // made.
    const char* texts[3] = {QT_TR_NOOP("Tageslicht"), QT_TR_NOOP("Dämmerung"), QT_TR_NOOP("Nacht")};
    for (int i = 0; i < 3; ++i) {
        m_pTonemappingMultipleButtons[i] = new QPushButton(tr(texts[i]), m_pLightEffectGroupBox);
        m_pTonemappingMultipleButtons[i]->setCheckable(true);
        m_pTonemappingMultipleButtons[i]->setFixedHeight(20);
        row->addWidget(m_pTonemappingMultipleButtons[i]);
    }
    // The three buttons are not grouped, so the code itself keeps one of them checked. Daylight is
    // the start state, and the next call sends mode 0 to the engine.
    m_pTonemappingMultipleButtons[0]->setChecked(true);
    setTonemappingMultipleModeByButtonState();
    GetContentLayout()->addWidget(m_pLightEffectGroupBox);
    m_pLightEffectGroupBox->setVisible(false);
}

void HDRPostProcessingDockWidget::BuildStructureGroup()
{
    m_pStructureGroupBox = new QGroupBox(tr("Struktur-Assistent"), GetContentWidget());
    m_pStructureGroupBox->setMaximumWidth(290);
    auto* layout = new QVBoxLayout(m_pStructureGroupBox);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    // Eleven type buttons: "-" stands for type 0 and the numbers 1 to 10 follow. Indices 0 to 5
    // fill the first row and 6 to 10 the second.
    for (int i = 0; i < 11; ++i) {
        m_pStructureTypeButtons[i] =
            new QPushButton(i == 0 ? QStringLiteral("-") : QString::number(i), m_pStructureGroupBox);
        m_pStructureTypeButtons[i]->setCheckable(true);
        (i <= 5 ? row1 : row2)->addWidget(m_pStructureTypeButtons[i]);
    }
    m_pStructureTypeButtons[0]->setChecked(true);
    layout->addLayout(row1);
    layout->addLayout(row2);
    // The two thin lines, the four value sliders and the smoothing slider start hidden.
    // setStructureType(0) hides them again.
    m_pStructureLines[0] = new QWidget(m_pStructureGroupBox);
    m_pStructureLines[0]->setFixedHeight(2);
    m_pStructureLines[0]->setVisible(false);
    layout->addWidget(m_pStructureLines[0]);
    for (int i = 0; i < 4; ++i) {
        m_pStructureValueSliders[i] = new HDRSlider(m_pStructureGroupBox, QStringLiteral(" "), QStringLiteral("0%"),
                                                    QStringLiteral("100%"), QStringLiteral("%"), 0, 100, 10, 1,
                                                    false, QStringLiteral(" "), false);
        m_pStructureValueSliders[i]->SetValueF(1.0f);
        m_pStructureValueSliders[i]->setVisible(false);
        layout->addWidget(m_pStructureValueSliders[i]);
    }
    m_pStructureLines[1] = new QWidget(m_pStructureGroupBox);
    m_pStructureLines[1]->setFixedHeight(2);
    m_pStructureLines[1]->setVisible(false);
    layout->addWidget(m_pStructureLines[1]);
    m_pStructureSmoothSlider = new HDRSlider(m_pStructureGroupBox, tr("Glättung"), QStringLiteral("0%"),
                                             QStringLiteral("100%"), QStringLiteral("%"), 0, 100, 10, 1, false,
                                             QStringLiteral(" "), false);
    // The smoothing slider's centre mark and its start value are both 0.25.
    m_pStructureSmoothSlider->SetCenterValueF(0.25f);
    m_pStructureSmoothSlider->SetValueF(0.25f);
    m_pStructureSmoothSlider->setVisible(false);
    layout->addWidget(m_pStructureSmoothSlider);
    GetContentLayout()->addWidget(m_pStructureGroupBox);
    m_pStructureGroupBox->setVisible(false);
}

void HDRPostProcessingDockWidget::BuildHiddenGroups()
{
    // Of these hidden groups, only the web animation group gets any content.
    m_pMoodGroupBox = new QGroupBox(tr("Bildstimmungs-Assistent"), GetContentWidget());
    GetContentLayout()->addWidget(m_pMoodGroupBox);
    m_pMoodGroupBox->setVisible(false);
    m_pOptimizerGroupBox = new QGroupBox(tr("Optimierungs-Assistent"), GetContentWidget());
    GetContentLayout()->addWidget(m_pOptimizerGroupBox);
    m_pOptimizerGroupBox->setVisible(false);
    m_pCorrectionGroupBox = new QGroupBox(tr("Kratzer/Sensorverunreinigungen"), GetContentWidget());
    GetContentLayout()->addWidget(m_pCorrectionGroupBox);
    m_pCorrectionGroupBox->setVisible(false);
    m_pWebAnimGroupBox = new QGroupBox(tr("Web-Animationen"), GetContentWidget());
    {
        auto* layout = new QVBoxLayout(m_pWebAnimGroupBox);
        auto* form = new QFormLayout;
        m_pWebAnimTitleEdit = new QLineEdit(m_pWebAnimGroupBox);
        m_pWebAnimAuthorEdit = new QLineEdit(m_pWebAnimGroupBox);
        form->addRow(tr("Titel:"), m_pWebAnimTitleEdit);
        form->addRow(tr("Autor:"), m_pWebAnimAuthorEdit);
        layout->addLayout(form);
        m_pWebAnimQualitySlider = MakeSlider(m_pWebAnimGroupBox, tr("Jpg-Qualität"), tr("gering"), tr("hoch"), "%", 0,
                                             100);
        // A value of 0.778 gives JPEG quality 80 in webAnimSaveButtonClicked.
        m_pWebAnimQualitySlider->SetValueFloat(0.778f);
        layout->addWidget(m_pWebAnimQualitySlider);
        m_pWebAnimSaveButton = new QPushButton(tr("Web-Animation speichern"), m_pWebAnimGroupBox);
        connect(m_pWebAnimSaveButton, &QPushButton::clicked, this,
                &HDRPostProcessingDockWidget::webAnimSaveButtonClicked);
        layout->addWidget(m_pWebAnimSaveButton);
    }
    GetContentLayout()->addWidget(m_pWebAnimGroupBox);
    m_pWebAnimGroupBox->setVisible(false);
    for (QGroupBox* g : {m_pMoodGroupBox, m_pOptimizerGroupBox, m_pCorrectionGroupBox, m_pWebAnimGroupBox})
        g->setMaximumWidth(290);
}

// ---- frame -------------------------------------------------------------------------

void HDRPostProcessingDockWidget::CollapsiblesFromSettings()
{
    // Without the key, the collapsible keeps the state it was built with.
    QSettings settings(lumivex::platform::settingsToRead(m_strInitialUserPath + QStringLiteral("collapsibles.ini")),
                       QSettings::IniFormat);
    const QString key = QStringLiteral("PostProcessingDock/PostProcess");
    if (settings.contains(key))
        m_pPostProcessCollapsible->Collapse(settings.value(key).toBool());
}

void HDRPostProcessingDockWidget::CollapsiblesToSettings()
{
    // The state is read before writing, and the lambda captures it by value. Returning true tells
    // WriteSettings the write succeeded.
    const bool opened = m_pPostProcessCollapsible->IsOpened();
    lumivex::platform::WriteSettings(m_strInitialUserPath + QStringLiteral("collapsibles.ini"),
                                     [opened](QSettings& settings) {
                                         settings.setValue(QStringLiteral("PostProcessingDock/PostProcess"), opened);
                                         return true;
                                     });
}

void HDRPostProcessingDockWidget::SetDynamicStyleSheets()
{
    // Style codes such as #STYLE_BORDERCOLOR are replaced by the style engine before use. Null
    // entries are skipped.
    const QString sheet =
        CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral("border: 1px solid #STYLE_BORDERCOLOR+1;"));
    for (QWidget* line : m_pStructureLines)
        if (line)
            line->setStyleSheet(sheet);
}

void HDRPostProcessingDockWidget::GetInfoText(QString& text)
{
    // The text is rebuilt from the three translated keys on every call, overwriting the earlier
    // text, and is then copied out through the reference.
    m_strInfoText = tr("HDRPostProcessingDockWidget lumivex VERSION_PRO");
    m_strInfoText += tr("HDRPostProcessingDockWidget RealtimeAnimMode");
    m_strInfoText += tr("HDRPostProcessingDockWidget PanoramaMode");
    m_strInfoText += QStringLiteral("</br>");
    text = m_strInfoText;
}

void HDRPostProcessingDockWidget::Resize()
{
    // With the SetFixedSize constraint, adjustSize resizes the content to fit whichever groups are
    // currently visible.
    if (GetContentWidget())
        GetContentWidget()->adjustSize();
}

// Paints through QDockWidget::paintEvent directly instead of through HDRDockWidget.
void HDRPostProcessingDockWidget::paintEvent(QPaintEvent* event) { QDockWidget::paintEvent(event); }

// ---- light effect, structure, panorama -------------------------------------------------

void HDRPostProcessingDockWidget::setTonemappingMultipleModeByButtonState()
{
    // Sends the mode for every checked button, so if more than one is checked, the highest index
    // is the one the engine keeps.
    for (int i = 0; i < 3; ++i)
        if (m_pTonemappingMultipleButtons[i]->isChecked())
            MP_UI_SetTonemappingMultipleMode(i);
}

void HDRPostProcessingDockWidget::setTonemappingMultipleButtonStateByMode()
{
    for (QPushButton* b : m_pTonemappingMultipleButtons)
        b->setChecked(false);
    // Any mode other than 1 or 2 selects the daylight button; for example, 0 or 7 both select
    // button 0.
    const int mode = MP_UI_GetTonemappingMultipleMode();
    m_pTonemappingMultipleButtons[mode == 1 ? 1 : mode == 2 ? 2 : 0]->setChecked(true);
}

int HDRPostProcessingDockWidget::getStructureType() const
{
    // Returns the highest checked index, or 0 when no button is checked.
    int type = 0;
    for (int i = 0; i < 11; ++i)
        if (m_pStructureTypeButtons[i]->isChecked())
            type = i;
    return type;
}

void HDRPostProcessingDockWidget::setStructureType(int type)
{
    for (QPushButton* b : m_pStructureTypeButtons)
        b->setChecked(false);
    // Type 0 also hides the value sliders, the lines and the smoothing slider. A type outside
    // 0..10, such as 11, leaves every button unchecked, which getStructureType then reads as 0.
    if (type == 0) {
        m_pStructureTypeButtons[0]->setChecked(true);
        for (QWidget* w : m_pStructureLines)
            w->setVisible(false);
        for (HDRSlider* s : m_pStructureValueSliders)
            s->setVisible(false);
        m_pStructureSmoothSlider->setVisible(false);
    } else if (type > 0 && type <= 10) {
        m_pStructureTypeButtons[type]->setChecked(true);
    }
}

void HDRPostProcessingDockWidget::setStructureSliderValues(float smooth, float v1, float v2, float v3, float v4)
{
    // The smoothing value comes first, matching the order of sliders in the next array.
    const float values[5] = {smooth, v1, v2, v3, v4};
    HDRSlider* sliders[5] = {m_pStructureSmoothSlider, m_pStructureValueSliders[0], m_pStructureValueSliders[1],
                             m_pStructureValueSliders[2], m_pStructureValueSliders[3]};
    for (int i = 0; i < 5; ++i) {
        // Blocks the slider's signals only for this one assignment, so loading values does not
        // trigger the change handlers.
        QSignalBlocker block(sliders[i]);
        sliders[i]->SetValueF(values[i]);
    }
}

void HDRPostProcessingDockWidget::webAnimSaveButtonClicked()
{
    const float v = m_pWebAnimQualitySlider->GetValueFloat();
    // Maps the 0..1 slider value to a JPEG quality of 10..100 and truncates it. For example, 0.778
    // gives 80.02, which becomes 80.
    const int quality = static_cast<int>(std::clamp(v * 90.0f + 10.0f, 1.0f, 100.0f));
    if (m_pHost)
        m_pHost->CalcWebAnim(false, 1, quality, 0, 0, 0, 0, 0, m_pWebAnimAuthorEdit->text(),
                             m_pWebAnimTitleEdit->text());
}

void HDRPostProcessingDockWidget::panoramaModeClicked()
{
    // The engine mode is set first, so the HDR recompute and the chain update that follow already
    // see it.
    MP_UI_SetPanoramaMode(m_pPanoramaCheckBox->isChecked() ? 1 : 0);
    if (m_pHost)
        m_pHost->RecomputeHDR();
    MarkChainChanged(true);
    ChainEditDone();
}

// ---- catalogue list and filters ---------------------------------------------------------

void HDRPostProcessingDockWidget::ResetAllFilterButtons() { m_pFilterAllButton->click(); }

void HDRPostProcessingDockWidget::filterButtonClicked()
{
    // "All" checks the six category buttons and "none" unchecks them; neither touches the panorama
    // button. A category button has already toggled itself before this slot runs, so only the list
    // needs updating.
    QObject* s = sender();
    if (s == m_pFilterAllButton || s == m_pFilterNoneButton) {
        const bool on = s == m_pFilterAllButton;
        for (QPushButton* b : {m_pFilterEnhanceButton, m_pFilterGeometryButton, m_pFilterExposureButton,
                               m_pFilterColorizeButton, m_pFilterSmoothButton, m_pFilterArtisticButton})
            b->setChecked(on);
    }
    updateFilterList();
}

void HDRPostProcessingDockWidget::updateFilterList()
{
    // Slot 0 is null because only indices 1 to 6 are read, matching the colour table.
    QPushButton* filters[7] = {nullptr,
                               m_pFilterEnhanceButton,
                               m_pFilterGeometryButton,
                               m_pFilterExposureButton,
                               m_pFilterColorizeButton,
                               m_pFilterSmoothButton,
                               m_pFilterArtisticButton};
    for (int i = 0; i < m_pOperatorList->count(); ++i) {
        QListWidgetItem* item = m_pOperatorList->item(i);
        const QColor colour = item->background().color();
        // An item whose background matches none of the six category colours keeps its current
        // hidden state.
        for (int k = 1; k <= 6; ++k)
            if (colour == s_PPOperatorColors[k])
                item->setHidden(!filters[k]->isChecked());
        // With panorama checked, items not found in the catalogue or lacking the pano flag are
        // hidden on top of the category filter. When it is unchecked, only the category loop
        // decides visibility.
        if (m_pFilterPanoramaButton->isChecked()) {
            // Qt::UserRole holds the operator's id; a lookup result below 0 means it is not in the
            // catalogue.
            const int p = FindOperatorListItemIdx(item->data(Qt::UserRole).toUInt());
            if (p < 0 || !m_vecCatalogue[p].pano)
                item->setHidden(true);
        }
    }
    // The list header is refreshed after every filter change.
    updateListHeader();
}

void HDRPostProcessingDockWidget::removeFilterButtonMargins()
{
    // Guards against a call before BuildPostProcessPanel has stored the row.
    if (m_pFilterButtonRow) {
        m_pFilterButtonRow->setSpacing(0);
        m_pFilterButtonRow->setContentsMargins(0, 0, 0, 0);
    }
}

void HDRPostProcessingDockWidget::listItemEntered(QListWidgetItem* item)
{
    // Items that are not in a list, and ids not found in the catalogue, leave the tooltip
    // unchanged.
    if (!item || !item->listWidget())
        return;
    const int p = FindOperatorListItemIdx(item->data(Qt::UserRole).toUInt());
    if (p < 0)
        return;
    // The tooltip is set on the whole list, not on the item. It is looked up in the
    // "PPOperators.xml" translation context under "tooltip " followed by the operator's kernel.
    item->listWidget()->setToolTip(_gui::HtmlToolTip(
        QCoreApplication::translate("PPOperators.xml", ("tooltip " + m_vecCatalogue[p].kernel).toUtf8())));
}
