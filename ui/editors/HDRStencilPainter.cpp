// The clone-correction painter dialog: its controls, the view pictures and
// the commands on all units.

#include "ui/editors/HDRStencilPainter.h"

#include "engine/core/conversions.h"
#include "engine/core/settings.h"
#include "engine/effects/effectframe.h"
#include "engine/series/stencil.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/hdrslider.h"

#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Groove style shared by the variation, new-size and size sliders: a two-stop gradient from dark
// to light grey, handed to each slider's SetStyleSheet.
const char* const kGroove = "stop:0 #3f3f3f, stop:1 #dfdfdf";

// Looks the key up in the CStencilPainter translation context and wraps it with _gui::HtmlToolTip.
// The call sites mark their keys with QT_TRANSLATE_NOOP, so the keys are collected for translation
// but are only translated here.
QString Tip(const char* key) { return _gui::HtmlToolTip(CStencilPainter::tr(key)); }

// Sets up a button that is already built, plain or opacity variant: theme icon, 16x16 icon size,
// fixed outer size, checkability and tooltip. It returns the same pointer so it can be assigned
// inline; callers that already hold the pointer ignore it.
QPushButton* IconButton(QPushButton* button, const char* icon, QSize size, const char* tip, bool checkable)
{
    button->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(size);
    button->setCheckable(checkable);
    button->setToolTip(Tip(tip));
    return button;
}

// Gives the group the fixed 252-pixel column width and a new top-aligned inner layout, handed back
// through inner. Callers declare inner as null and may only use it after this call.
QGroupBox* FixedGroup(QGroupBox* group, QVBoxLayout** inner)
{
    group->setFixedWidth(252);
    *inner = new QVBoxLayout(group);
    (*inner)->setSpacing(4);
    (*inner)->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return group;
}

} // namespace

// Both pixmap creators start null, so the destructor's FreeResources has nothing to delete
// (deleting null is a no-op) when no image was ever opened.
CStencilPainter::CStencilPainter(QWidget* parent)
    : QDialog(parent), m_fVariationIntensity(0.5f), m_bCreatePixmap(true), m_bMouseInside(false), m_bNewStencil(false),
      m_bVariationEnabled(false), m_bStencilsEnabled(true), m_bShowSources(false), m_ppPixmapCreator{nullptr, nullptr},
      m_RenderGate(this)
{
    // The view takes 70% of the primary screen, or of 1024x768 when no screen is reported. For
    // example, 1920x1080 gives a 1344x756 view. Both sizes must be set before CreateImage and
    // CreateRadarControl, which size their labels from them.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    m_iViewWidth = static_cast<int>(0.7 * desktop.width());
    m_iViewHeight = static_cast<int>(0.7 * desktop.height());

    setWindowTitle(tr("Stencil Painter"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("ProgrammSmybol")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::WindowModal);
    setWindowOpacity(1.0);
    setObjectName(QStringLiteral("stencil_painter_window"));

    auto* top = new QHBoxLayout(this);
    top->setSpacing(20);
    top->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With SetFixedSize the dialog takes exactly the size its fixed-size children ask for, which
    // fits the fixed-size window hint above.
    top->setSizeConstraint(QLayout::SetFixedSize);
    // The order matters. CreateImage builds m_pStencilLabel first because CreateRadarControl
    // connects the navigator's signals to it. Clear runs last because it touches buttons made by
    // each Create call.
    CreateImage(top);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    top->addLayout(column);
    CreateRadarControl(column);
    CreateGeneralControls(column);
    column->addSpacing(4);
    CreateStencilControl(column);
    // The expanding spacer pushes the finish group to the bottom of the column.
    column->addItem(new QSpacerItem(226, 1, QSizePolicy::Fixed, QSizePolicy::Expanding));
    CreatePageControls(column);
    // Clear sets the toggle buttons, whose toggled signals are already connected. Wherever a
    // checked state changes, the matching slot also runs. For example, the stencils button goes
    // from unchecked to checked, so OnEnableStencils calls Update.
    Clear();
}

// Releases only the buffers and creators; the widgets are Qt children of the dialog.
CStencilPainter::~CStencilPainter() { FreeResources(); }

void CStencilPainter::CreateImage(QHBoxLayout* layout)
{
    m_pStencilLabel = new CStencilLabel(this);
    m_pStencilLabel->setFixedSize(m_iViewWidth, m_iViewHeight);
    layout->addWidget(m_pStencilLabel, 0, Qt::AlignLeft | Qt::AlignTop);
    // These two signals use direct connections, so the slot runs inside the emit. m_bNewStencil or
    // m_bCreatePixmap has therefore already changed when the label's code after the emit
    // continues.
    connect(m_pStencilLabel, &CStencilLabel::SigUpdate, this, &CStencilPainter::OnUpdate);
    connect(m_pStencilLabel, &CStencilLabel::SigSetNewStencil, this, &CStencilPainter::OnSetNewStencil,
            Qt::DirectConnection);
    connect(m_pStencilLabel, &CStencilLabel::SigCreatePixmap, this, &CStencilPainter::OnCreatePixmap,
            Qt::DirectConnection);
    connect(m_pStencilLabel, &CStencilLabel::SigToggleBestMatch, this, &CStencilPainter::OnToggleBestMatch);
}

void CStencilPainter::CreateRadarControl(QVBoxLayout* layout)
{
    QVBoxLayout* inner = nullptr;
    layout->addWidget(FixedGroup(new QGroupBox(this), &inner));
    m_pRadarLabel = new CRadarLabel(this);
    // The navigator keeps the view's aspect at a width of 226. A 1344x756 view gives 226*756/1344
    // = 127.125, rounded to 127. The width test avoids a division by zero, and max keeps at least
    // one pixel.
    const int height = m_iViewWidth > 0 ? _hlp::MathRound(226.0f * m_iViewHeight / m_iViewWidth) : 226;
    m_pRadarLabel->setFixedSize(226, std::max(height, 1));
    inner->addWidget(m_pRadarLabel, 0, Qt::AlignHCenter);
    // The navigator only emits. The view owns the zoom state and receives the new centre and the
    // wheel turns.
    connect(m_pRadarLabel, &CRadarLabel::SigSetZoomCenter, m_pStencilLabel, &CStencilLabel::OnSetZoomCenter);
    connect(m_pRadarLabel, &CRadarLabel::SigWheel, m_pStencilLabel, &CStencilLabel::OnWheel);
    inner->addSpacing(_gui::AdjustHeight(20));

    auto* variationRow = new QHBoxLayout();
    variationRow->setSpacing(8);
    m_pVariationButton =
        IconButton(new QPushButton(this), "StencilShowVariation", QSize(34, 34),
                   QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Show Variation"), true);
    // The value 0.5 is both the centre mark and the start value, matching the default of
    // m_fVariationIntensity.
    m_pVariationSlider = new HDRSlider(this, QStringLiteral("-"), QStringLiteral("+"));
    m_pVariationSlider->SetValueVisible(false);
    m_pVariationSlider->setFixedWidth(158);
    m_pVariationSlider->SetCenterValueF(0.5f);
    m_pVariationSlider->m_bContinuousUpdate = true;
    m_pVariationSlider->SetStyleSheet(QLatin1String(kGroove));
    m_pVariationSlider->SetValueF(0.5f);
    m_pVariationSlider->setToolTip(
        Tip(QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Variation Intensity")));
    variationRow->addWidget(m_pVariationButton);
    variationRow->addWidget(m_pVariationSlider);
    inner->addLayout(variationRow);
    inner->addSpacing(_gui::AdjustHeight(4));
    // Both the button and the slider lead to slots that mark the view picture stale, so the next
    // GetPixmap rebuilds it with the new setting.
    connect(m_pVariationButton, &QPushButton::toggled, this, &CStencilPainter::OnEnableVariation);
    connect(m_pVariationSlider, &HDRSlider::valueUpdated, this, &CStencilPainter::OnVariationIntensityUpdated);

    auto* toggleRow = new QHBoxLayout();
    toggleRow->setSpacing(8);
    m_pStencilsButton = IconButton(new QPushButton(this), "StencilActive", QSize(106, 34),
                                   QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Stencil Active"), true);
    m_pSourcesButton = IconButton(new QPushButton(this), "StencilShowSources", QSize(106, 34),
                                  QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Show Sources"), true);
    toggleRow->addWidget(m_pStencilsButton);
    toggleRow->addWidget(m_pSourcesButton);
    inner->addLayout(toggleRow);
    connect(m_pStencilsButton, &QPushButton::toggled, this, &CStencilPainter::OnEnableStencils);
    // Through their slots, the stencils toggle and the sources toggle both mark the view picture
    // stale and call Update.
    connect(m_pSourcesButton, &QPushButton::toggled, this, &CStencilPainter::OnShowSources);
}

void CStencilPainter::CreateGeneralControls(QVBoxLayout* layout)
{
    QVBoxLayout* inner = nullptr;
    layout->addWidget(FixedGroup(new QGroupBox(this), &inner));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    m_pRecalcAllButton = IconButton(new QPushButton(this), "StencilRecalcAll", QSize(106, 34),
                                    QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Recalc All"), false);
    m_pDeleteAllButton = IconButton(new QPushButton(this), "StencilDeleteAll", QSize(106, 34),
                                    QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Delete All"), false);
    row->addWidget(m_pRecalcAllButton);
    row->addWidget(m_pDeleteAllButton);
    inner->addLayout(row);
    // The whole-table commands. UpdateConstrols enables both only while at least one unit exists.
    connect(m_pRecalcAllButton, &QPushButton::clicked, this, &CStencilPainter::OnRecalcAll);
    connect(m_pDeleteAllButton, &QPushButton::clicked, this, &CStencilPainter::OnDeleteAll);
}

void CStencilPainter::CreateStencilControl(QVBoxLayout* layout)
{
    QVBoxLayout* inner = nullptr;
    // The unit group and its controls use opacity variants so that UpdateConstrols can dim them to
    // 0.25 when editing is off.
    m_pStencilGroup = new _gui::COpacityGroupBox(this);
    layout->addWidget(FixedGroup(m_pStencilGroup, &inner));

    auto* newRow = new QHBoxLayout();
    newRow->setSpacing(8);
    m_pNewStencilButton = new _gui::COpacityPushButton(this);
    IconButton(m_pNewStencilButton, "StencilNew", QSize(34, 34),
               QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window New Stencil"), true);
    // This slider sets the radius of units still to be placed, while m_pSizeSlider edits the
    // selected unit. Both centre on kDefaultRadius mapped to slider percent.
    m_pNewSizeSlider = new _gui::HDROpacitySlider(this, tr("Größe"), QStringLiteral("-"), QStringLiteral("+"));
    m_pNewSizeSlider->setFixedWidth(158);
    m_pNewSizeSlider->SetStyleSheet(QLatin1String(kGroove));
    m_pNewSizeSlider->SetCenterValueF(SStencilData::RadiusRelToPercent(SStencilData::kDefaultRadius));
    m_pNewSizeSlider->SetSmoothUpdate(true);
    m_pNewSizeSlider->setToolTip(Tip(QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window New Stencil Size")));
    newRow->addWidget(m_pNewStencilButton);
    newRow->addWidget(m_pNewSizeSlider);
    inner->addLayout(newRow);
    inner->addSpacing(_gui::AdjustHeight(40));
    connect(m_pNewStencilButton, &QPushButton::toggled, this, &CStencilPainter::OnNewStencil);
    // The new-size slider reports each change through one signal. The size slider splits dragging
    // (SigControlUpdated) from release (SigControlFinished), so UpdateStencilData runs only once,
    // on release.
    connect(m_pNewSizeSlider, &_gui::HDROpacitySlider::SigValueUpdated, this, &CStencilPainter::OnNewSizeUpdated);

    m_pSizeSlider = new _gui::HDROpacitySlider(this, tr("Größe"), QStringLiteral("-"), QStringLiteral("+"));
    m_pSizeSlider->setFixedWidth(226);
    m_pSizeSlider->SetStyleSheet(QLatin1String(kGroove));
    m_pSizeSlider->SetCenterValueF(SStencilData::RadiusRelToPercent(SStencilData::kDefaultRadius));
    m_pSizeSlider->SetSmoothUpdate(true);
    m_pSizeSlider->setToolTip(Tip(QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Stencil Size")));
    inner->addWidget(m_pSizeSlider, 0, Qt::AlignHCenter);
    inner->addSpacing(_gui::AdjustHeight(20));
    connect(m_pSizeSlider, &_gui::HDROpacitySlider::SigControlUpdated, this, &CStencilPainter::OnSizeUpdated);
    connect(m_pSizeSlider, &_gui::HDROpacitySlider::SigControlFinished, this, &CStencilPainter::OnSizeUpdateFinished);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    m_pBestMatchButton = new _gui::COpacityPushButton(this);
    IconButton(m_pBestMatchButton, "StencilBestMatch", QSize(106, 34),
               QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Best Match"), false);
    m_pDeleteButton = new _gui::COpacityPushButton(this);
    IconButton(m_pDeleteButton, "StencilDelete", QSize(106, 34),
               QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Delete"), false);
    row->addWidget(m_pBestMatchButton);
    row->addWidget(m_pDeleteButton);
    inner->addLayout(row);
    // UpdateConstrols enables best match only for a selected unit that is not automatic, and
    // delete for any selected unit.
    connect(m_pBestMatchButton, &QPushButton::clicked, this, &CStencilPainter::OnBestMatch);
    connect(m_pDeleteButton, &QPushButton::clicked, this, &CStencilPainter::OnDeleteSelected);
}

void CStencilPainter::CreatePageControls(QVBoxLayout* layout)
{
    QVBoxLayout* inner = nullptr;
    layout->addWidget(FixedGroup(new QGroupBox(this), &inner));
    // OnFinish accepts, which ends the modal loop in Show.
    m_pFinishButton = new QPushButton(tr("Beenden"), this);
    m_pFinishButton->setFixedSize(226, 34);
    m_pFinishButton->setToolTip(Tip(QT_TRANSLATE_NOOP("CStencilPainter", "tooltip Stencil Window Finish")));
    inner->addWidget(m_pFinishButton, 0, Qt::AlignHCenter);
    connect(m_pFinishButton, &QPushButton::clicked, this, &CStencilPainter::OnFinish);
}

// ---- resources and the view pictures ------------------------------------------------

bool CStencilPainter::CreateResources(unsigned int width, unsigned int height)
{
    // Earlier buffers go first, so a second OpenImage replaces them. The pixel count is taken as
    // size_t before the limit check. For example, 6000x4000 gives 24,000,000 pixels and 72,000,000
    // work elements, well under UINT_MAX. A zero width or height fails.
    FreeResources();
    const size_t pixels = static_cast<size_t>(width) * height;
    // The buffers count their elements in 32 bits.
    if (pixels == 0 || pixels * 3 > UINT_MAX)
        return false;
    // The cast loses nothing, since the check above kept three times the count within unsigned
    // int.
    const unsigned int n = static_cast<unsigned int>(pixels);
    // The work buffer holds three values per pixel, the RGB48 copy. Each ARGB buffer holds one
    // value per pixel. One failed allocation releases the others, so the call ends with all three
    // or none.
    if (!m_WorkBuffer.Create(n * 3) || !m_ARGBBuffer.Create(n) || !m_RadarARGBBuffer.Create(n)) {
        FreeResources();
        return false;
    }
    // The creators are made only after every buffer exists. The raised m_bCreatePixmap makes the
    // first GetPixmap build the view picture.
    m_ppPixmapCreator[0] = new HDRPixmapCreator();
    m_ppPixmapCreator[1] = new HDRPixmapCreator();
    m_bCreatePixmap = true;
    return true;
}

// Can run any number of times, because each creator is nulled after delete. The null creators then
// make GetPixmap return null until the next CreateResources.
void CStencilPainter::FreeResources()
{
    // The pixmaps share the picture buffers: they go first.
    for (HDRPixmapCreator*& creator : m_ppPixmapCreator) {
        delete creator;
        creator = nullptr;
    }
    m_WorkBuffer.Destroy();
    m_ARGBBuffer.Destroy();
    m_RadarARGBBuffer.Destroy();
}

// Slot 0 is the view and slot 1 the navigator. The view is rebuilt when m_bCreatePixmap is set or
// it has no pixmap; the navigator only when it has none.
void CStencilPainter::BuildPixmaps()
{
    const SImageMetric& image = m_ImageMetric;
    const int w = static_cast<int>(image.uiWidth), h = static_cast<int>(image.uiHeight);
    for (unsigned int k = 0; k < 2; ++k) {
        HDRPixmapCreator* creator = m_ppPixmapCreator[k];
        // The navigator shows the uncorrected image, which does not change
        // while the painter is open: it is made once per opening.
        const bool stale = k == 0 ? (m_bCreatePixmap || creator->m_Pixmap.isNull()) : creator->m_Pixmap.isNull();
        if (!stale)
            continue;
        unsigned int* argb =
            k == 0 ? static_cast<unsigned int*>(m_ARGBBuffer) : static_cast<unsigned int*>(m_RadarARGBBuffer);
        const uint16_t* pixels = image.pData;
        // With stencils and variation both off, the view converts the original directly. Otherwise
        // the original is copied into the work buffer first, since image.pData is const. The units
        // are applied, then the variation pass, so the variation shows the corrected image.
        if (k == 0 && (m_bStencilsEnabled || m_bVariationEnabled)) {
            MP_copyImageBanded(image.pData, m_WorkBuffer, w, h);
            if (m_bStencilsEnabled) {
                const SStencilRawData& raw = m_pStencilLabel->GetStencilRawData();
                // The raw data holds only the units in use, uiCount of them, as parallel arrays.
                MP_UI_StencilCopyAll(static_cast<int>(raw.uiCount), raw.pfDstX, raw.pfDstY, raw.pfRadius, raw.pfSrcX,
                                     raw.pfSrcY, w, h, m_WorkBuffer, image.pData);
            }
            if (m_bVariationEnabled)
                MP_UI_StencilCalcVariationToBuffer(w, h, m_WorkBuffer, m_WorkBuffer, m_fVariationIntensity);
            pixels = m_WorkBuffer;
        }
        // The old pixmap shares the buffer that is about to be rewritten.
        creator->m_Pixmap = QPixmap();
        // The QImage wraps argb without copying, with a stride of w*4 bytes. m_pImage is cleared
        // because picture is a local that ends with this iteration.
        MP_UI_ConvertRGB48toARGB8888(w, h, pixels, argb);
        QImage picture(reinterpret_cast<const uchar*>(argb), w, h, static_cast<qsizetype>(w) * 4, QImage::Format_RGB32);
        creator->Create(&picture);
        creator->m_pImage = nullptr;
    }
    m_bCreatePixmap = false;
}

// Returns null for an index above 1, for missing buffers or creators, or for an invalid image, for
// example before OpenImage or after CloseImage.
QPixmap* CStencilPainter::GetPixmap(unsigned int index)
{
    if (index > 1 || !m_WorkBuffer.IsCreated() || !m_ARGBBuffer.IsCreated() || !m_RadarARGBBuffer.IsCreated() ||
        !m_ppPixmapCreator[0] || !m_ppPixmapCreator[1] || !m_ImageMetric.IsValid())
        return nullptr;
    if (m_bCreatePixmap || m_ppPixmapCreator[0]->m_Pixmap.isNull() || m_ppPixmapCreator[1]->m_Pixmap.isNull()) {
        // While an engine operation runs the last pictures stay; the rebuild
        // follows once it is over.
        const bool now = m_RenderGate.Run([this] {
            if (!m_ppPixmapCreator[0] || !m_ppPixmapCreator[1])
                return;
            BuildPixmaps();
            if (m_bBuildDeferred) {
                m_bBuildDeferred = false;
                m_pStencilLabel->update();
                m_pRadarLabel->update();
            }
        });
        if (!now)
            m_bBuildDeferred = true;
    }
    // The pointer lives inside the creator and is valid until FreeResources. While a build waits,
    // it is the previous pixmap, or a null one on the first opening.
    return &m_ppPixmapCreator[index]->m_Pixmap;
}

unsigned int CStencilPainter::GetNumStencils() const { return m_pStencilLabel->GetNumStencils(); }

QRectF CStencilPainter::GetZoomRect() const { return m_pStencilLabel->GetZoomRect(); }

// ---- opening, state ------------------------------------------------------------------

void CStencilPainter::Show(const unsigned short* rgb48, unsigned int width, unsigned int height)
{
    // Without image data nothing happens. When allocation fails, only a warning box appears and
    // the dialog never opens.
    if (!rgb48 || width == 0 || height == 0)
        return;
    if (!OpenImage(rgb48, width, height)) {
        HDRMessageBox box(
            this, QMessageBox::Warning, tr("Stencil Painter"),
            QCoreApplication::translate("IExposure", "Es steht nicht genügend Arbeitsspeicher zur Verfügung."),
            QString(), tr("OK"));
        box.exec();
        return;
    }
    // exec runs the window-modal loop. Afterwards CloseImage frees the buffers, while
    // m_ImageMetric still points at the caller's data.
    exec();
    CloseImage();
}

// The metric is set only after the resources succeed. On failure the old metric stays, but the
// null creators keep GetPixmap returning null.
bool CStencilPainter::OpenImage(const unsigned short* rgb48, unsigned int width, unsigned int height)
{
    if (!rgb48 || !CreateResources(width, height))
        return false;
    m_ImageMetric.Set(rgb48, width, height);
    return true;
}

void CStencilPainter::CloseImage() { FreeResources(); }

// Restores the defaults: intensity 0.5, new-unit data reset, variation off, stencils on, sources
// off. It then runs Reset. The variation slider picks up the 0.5 in UpdateConstrols.
void CStencilPainter::Clear()
{
    m_pStencilLabel->Clear();
    m_fVariationIntensity = 0.5f;
    m_NewStencilData.Reset();
    SetVariationEnabled(false);
    SetStencilsEnabled(true);
    SetShowSources(false);
    Reset();
}

// Also run from showEvent, so each opening leaves placement mode and rebuilds the view picture.
void CStencilPainter::Reset()
{
    m_pStencilLabel->Reset();
    m_bCreatePixmap = true;
    SetNewStencil(false);
}

// Each setter stores the flag, then sets its button. setChecked emits toggled only on a change,
// and the slot then stores the same flag again, marks the picture stale if it is a view toggle,
// and calls Update.
void CStencilPainter::SetVariationEnabled(bool on)
{
    m_bVariationEnabled = on;
    m_pVariationButton->setChecked(on);
}

void CStencilPainter::SetStencilsEnabled(bool on)
{
    m_bStencilsEnabled = on;
    m_pStencilsButton->setChecked(on);
}

void CStencilPainter::SetShowSources(bool on)
{
    m_bShowSources = on;
    m_pSourcesButton->setChecked(on);
}

void CStencilPainter::SetNewStencil(bool on)
{
    m_bNewStencil = on;
    m_pNewStencilButton->setChecked(on);
}

// Every slot ends here: view, navigator, then the controls that depend on their state.
void CStencilPainter::Update()
{
    m_pStencilLabel->Update();
    m_pRadarLabel->Update();
    UpdateConstrols();
}

// Everything starts disabled and dimmed to 0.25. Edit mode raises the opacity to 1 and allows
// adding while fewer than kSlots units exist, so 100 units disable the new button. Placement mode
// enables only the new-size slider; otherwise a selection enables size, delete and, if not
// automatic, best match.
void CStencilPainter::UpdateConstrols()
{
    const unsigned int n = m_pStencilLabel->GetNumStencils();
    bool add = false, selection = false, bestMatch = false, newSize = false;
    float opacity = 0.25f;
    if (m_pStencilLabel->IsStencilEditEnabled()) {
        add = n < CStencilLabel::kSlots;
        opacity = 1.0f;
        if (m_bNewStencil) {
            newSize = true;
        } else if (m_pStencilLabel->IsSelected()) {
            const SStencilData& d = m_pStencilLabel->GetStencilData(m_pStencilLabel->SelectedIdx());
            // Showing the radius changes nothing: the slider stays silent.
            const QSignalBlocker block(m_pSizeSlider);
            m_pSizeSlider->SetValueF(SStencilData::RadiusRelToPercent(d.fRadius));
            selection = true;
            bestMatch = !d.bAutomatic;
        }
    }
    m_pStencilGroup->SetOpacity(opacity);
    m_pNewStencilButton->SetOpacity(opacity);
    m_pBestMatchButton->SetOpacity(opacity);
    m_pDeleteButton->SetOpacity(opacity);
    m_pNewSizeSlider->SetOpacity(opacity);
    m_pSizeSlider->SetOpacity(opacity);

    // The slider follows the member, so Clear's reset to 0.5 becomes visible here.
    m_pVariationSlider->SetEnabled(m_bVariationEnabled);
    m_pVariationSlider->SetValueF(m_fVariationIntensity);
    // The title shows the used count against the slot count, for example "( 3/100 )".
    m_pStencilGroup->setTitle(tr("Korrektureinheiten") + QStringLiteral("  ") +
                              QString::asprintf("( %i/%i )", static_cast<int>(n), int(CStencilLabel::kSlots)));
    {
        // Signals are blocked so that writing the value back does not loop into OnNewSizeUpdated
        // and Update.
        const QSignalBlocker block(m_pNewSizeSlider);
        m_pNewSizeSlider->SetValueF(SStencilData::RadiusRelToPercent(m_NewStencilData.fRadius));
    }
    m_pNewStencilButton->setEnabled(add);
    m_pNewSizeSlider->SetEnabled(newSize);
    m_pSizeSlider->SetEnabled(selection);
    m_pDeleteButton->setEnabled(selection);
    m_pBestMatchButton->setEnabled(bestMatch);
    m_pRecalcAllButton->setEnabled(n > 0);
    m_pDeleteAllButton->setEnabled(n > 0);
}

// Without a selection (kNone or any index of kSlots or more) nothing changes. The slider percent
// maps back to a relative radius, and the unit becomes automatic. While dragging only the data is
// set; the finished call also runs UpdateStencilData with sorting.
void CStencilPainter::UpdateSelectedSize(bool finished)
{
    const unsigned int s = m_pStencilLabel->SelectedIdx();
    if (s >= CStencilLabel::kSlots)
        return;
    SStencilData d = m_pStencilLabel->GetStencilData(s);
    d.fRadius = SStencilData::PercentToRadiusRel(m_pSizeSlider->GetValueF());
    d.bAutomatic = true;
    m_pStencilLabel->SetStencilData(s, d);
    if (finished)
        m_pStencilLabel->UpdateStencilData(s, true);
}

// The button (toggle false) always makes the unit automatic. The label's SigToggleBestMatch
// (toggle true) flips it instead. The label recomputes, without sorting, only when the unit ends
// up automatic. Flipping an automatic unit makes it manual and leaves its source where it is.
void CStencilPainter::UpdateBestMatch(bool toggle)
{
    const unsigned int s = m_pStencilLabel->SelectedIdx();
    if (s >= CStencilLabel::kSlots)
        return;
    SStencilData d = m_pStencilLabel->GetStencilData(s);
    d.bAutomatic = toggle ? !d.bAutomatic : true;
    m_pStencilLabel->SetStencilData(s, d);
    if (d.bAutomatic)
        m_pStencilLabel->UpdateStencilData(s, false);
}

// ---- slots ------------------------------------------------------------------------------

void CStencilPainter::OnUpdate() { Update(); }

void CStencilPainter::OnSetNewStencil(bool on) { SetNewStencil(on); }

// Only marks the view stale. The rebuild waits for the next GetPixmap.
void CStencilPainter::OnCreatePixmap() { m_bCreatePixmap = true; }

// Entering placement mode drops the selection, so UpdateConstrols enables only the new-size
// slider.
void CStencilPainter::OnNewStencil(bool on)
{
    if (on)
        m_pStencilLabel->Deselect();
    m_bNewStencil = on;
    Update();
}

// The slider percent maps back to the relative radius used for the next placed unit.
void CStencilPainter::OnNewSizeUpdated()
{
    m_NewStencilData.fRadius = SStencilData::PercentToRadiusRel(m_pNewSizeSlider->GetValueF());
    Update();
}

void CStencilPainter::OnSizeUpdated()
{
    UpdateSelectedSize(false);
    Update();
}

void CStencilPainter::OnSizeUpdateFinished()
{
    UpdateSelectedSize(true);
    Update();
}

void CStencilPainter::OnBestMatch()
{
    UpdateBestMatch(false);
    Update();
}

void CStencilPainter::OnToggleBestMatch()
{
    UpdateBestMatch(true);
    Update();
}

void CStencilPainter::OnDeleteSelected()
{
    m_pStencilLabel->DeleteSelected();
    Update();
}

// Each view toggle and the intensity store their value and raise m_bCreatePixmap, so the next
// GetPixmap rebuilds the view picture.
void CStencilPainter::OnEnableVariation(bool on)
{
    m_bVariationEnabled = on;
    m_bCreatePixmap = true;
    Update();
}

void CStencilPainter::OnVariationIntensityUpdated()
{
    m_fVariationIntensity = m_pVariationSlider->GetValueF();
    m_bCreatePixmap = true;
    Update();
}

void CStencilPainter::OnEnableStencils(bool on)
{
    m_bStencilsEnabled = on;
    m_bCreatePixmap = true;
    Update();
}

void CStencilPainter::OnShowSources(bool on)
{
    m_bShowSources = on;
    m_bCreatePixmap = true;
    Update();
}

// With no units there is only a refresh. Otherwise every slot is visited, and progress is the
// count of slots for which UpdateStencilData reported true, divided by n. The inner block ends the
// progress object before Update runs. The elapsed time goes to standard output.
void CStencilPainter::OnRecalcAll()
{
    const unsigned int n = m_pStencilLabel->GetNumStencils();
    if (n == 0) {
        Update();
        return;
    }
    {
        HDRProgressThread progress(1, 0);
        HDRProgressThread::OpenCategory(19, false);
        HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Neuberechnung"));
        const double start = MP_UI_GetActualTime();
        unsigned int done = 0;
        for (unsigned int slot = 0; slot < CStencilLabel::kSlots; ++slot) {
            done += m_pStencilLabel->UpdateStencilData(slot, false) ? 1 : 0;
            HDRProgressThread::AddMessage(19, static_cast<float>(done) / static_cast<float>(n));
        }
        std::printf("OnRecalcAll: %g ms\n", MP_UI_CalcTimeDifference(start));
        std::fflush(stdout);
        _hlp::CSleep::msleep(250);
    }
    Update();
}

// Any answer but yes leaves the units untouched. After clearing, the view picture is marked stale.
void CStencilPainter::OnDeleteAll()
{
    HDRMessageBox box(this, QMessageBox::Question, tr("Alle Korrekturen löschen"),
                      tr("Sollen alle Korrekturen wirklich gelöscht werden?"), tr("Ja"), tr("Nein"));
    box.exec();
    if (!box.YesClicked())
        return;
    m_pStencilLabel->Clear();
    m_bCreatePixmap = true;
    Update();
}

// The modal loop ends, and Show then calls CloseImage.
void CStencilPainter::OnFinish() { accept(); }

// ---- events ----------------------------------------------------------------------------

void CStencilPainter::enterEvent(QEnterEvent*)
{
    // The labels read this flag through IsMouseInside.
    m_bMouseInside = true;
    Update();
}

void CStencilPainter::leaveEvent(QEvent*)
{
    // A leave is ignored while the cursor is still inside the dialog's geometry, which is in
    // screen coordinates for a top-level window like QCursor::pos. The flag only drops once the
    // cursor is really outside.
    if (geometry().contains(QCursor::pos()))
        return;
    m_bMouseInside = false;
    Update();
}

void CStencilPainter::showEvent(QShowEvent* e)
{
    // The base runs first. Reset and Update then run on each appearance, and focus starts on the
    // finish button.
    QDialog::showEvent(e);
    Reset();
    Update();
    m_pFinishButton->setFocus();
}
