// The mask geometry painter dialog and its view label.

#include "ui/editors/HDRGeometryPainter.h"

#include "engine/core/settings.h"
#include "engine/views/compareview.h"
#include "engine/views/cropview.h"
#include "ui/options/ShortcutHelper.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/seams/viewhost.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/modalhook.h"

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using _hlp::MathClamp;
using _hlp::SRange;

namespace {

// Colour stops only, with no gradient type or coordinates; each upper slider gets this string
// through HDRSlider::SetStyleSheet.
const char* const kGroove = "stop:0 #3f3f3f, stop:1 #dfdfdf";

// The key is translated in the CGeometryPainter context, so the QT_TR_NOOP markers below must use
// that same context, and the result is wrapped as an HTML tooltip.
QString Tip(const char* key) { return _gui::HtmlToolTip(CGeometryPainter::tr(key)); }

} // namespace

// ---- CGeometryLabel -----------------------------------------------------------------------

CGeometryLabel::CGeometryLabel(CGeometryPainter* painter) : _gui::CBaseLabel(painter), m_RenderGate(this)
{
    // Every slot gets its geometry up front, so the loops below never meet a null slot. Each
    // geometry reports data and selection changes straight to the dialog, not through the label.
    for (unsigned int i = 0; i < kSlots; ++i) {
        m_pGeometries[i] = new CGeometry(this, i);
        connect(m_pGeometries[i], &CGeometry::SigUpdateGeometry, painter, &CGeometryPainter::OnUpdateGeometry);
        connect(m_pGeometries[i], &CGeometry::SigSelectionChanged, painter, &CGeometryPainter::OnSelectionChanged);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse tracking passes moves without a pressed button to the geometries as well, so hovering
    // over them works.
    setMouseTracking(true);
    // Starts from a cleared state: no frames, no geometry in use, overlay zeroed.
    Reset();
}

CGeometryLabel::~CGeometryLabel()
{
    // The picture shares the pixel buffer: it goes first.
    clear();
    for (CGeometry*& g : m_pGeometries) {
        delete g;
        g = nullptr;
    }
}

CGeometryPainter* CGeometryLabel::Painter() const
{
    // The label is built with the dialog as its parent in CreateImage, which makes this downcast
    // hold.
    return static_cast<CGeometryPainter*>(const_cast<QWidget*>(BaseParent()));
}

bool CGeometryLabel::ShowGeometries() const { return Painter()->ShowGeometries(); }

int CGeometryLabel::DisplayGeometriesMode() const { return Painter()->DisplayGeometriesMode(); }

float CGeometryLabel::DisplayGeometriesIntensity() const { return Painter()->DisplayGeometriesIntensity(); }

void CGeometryLabel::Reset()
{
    // Clears the flash phase and both frames, resets every slot and zeroes the overlay array.
    // Nothing is rendered until the next Update.
    m_fFlashPhase = 0.0f;
    m_Frame.Clr();
    m_ImageFrame.Clr();
    for (CGeometry* g : m_pGeometries)
        g->Reset();
    _hlp::ArrFill(m_pfOverlay, 0.0f);
}

// The pixmap stays null until the first successful Render, and the timer, painting and mouse
// handling all wait on this.
bool CGeometryLabel::HasPicture() const { return !pixmap().isNull(); }

bool CGeometryLabel::IsGeometryInUse() const
{
    for (CGeometry* g : m_pGeometries)
        if (g->IsInUse())
            return true;
    return false;
}

unsigned int CGeometryLabel::GetUnusedGeometry() const
{
    for (unsigned int i = 0; i < kSlots; ++i)
        if (!m_pGeometries[i]->IsInUse())
            return i;
    return kNone;
}

unsigned int CGeometryLabel::GetHighestUsedGeometry() const
{
    // Counts down from kSlots-1 to 0. The post-decrement test stops after slot 0 without wrapping
    // the unsigned index.
    for (unsigned int i = kSlots; i-- > 0;)
        if (m_pGeometries[i]->IsInUse())
            return i;
    return kNone;
}

unsigned int CGeometryLabel::GetSelectedGeometry() const
{
    for (unsigned int i = 0; i < kSlots; ++i)
        if (m_pGeometries[i]->IsSelected())
            return i;
    return kNone;
}

void CGeometryLabel::SetGeometries(HDRPositionPicker const* picker)
{
    for (CGeometry* g : m_pGeometries)
        g->SetData(picker);
}

void CGeometryLabel::GetGeometries(HDRPositionPicker* picker) const
{
    for (CGeometry* g : m_pGeometries)
        g->GetData(picker);
}

void CGeometryLabel::DeselectGeometries()
{
    for (CGeometry* g : m_pGeometries)
        g->Deselect();
}

// Does nothing when every slot is taken. Otherwise the first free slot gets default data of the
// given kind (add or subtract) and becomes the only selection.
void CGeometryLabel::AddGeometry(bool add)
{
    const unsigned int i = GetUnusedGeometry();
    if (i >= kSlots)
        return;
    DeselectGeometries();
    m_pGeometries[i]->SetDefaults(add);
    m_pGeometries[i]->Select(true);
}

void CGeometryLabel::SelectGeometry(unsigned int i)
{
    // Ignores unused slots and out-of-range indices such as kNone, so the previous selection
    // stays.
    if (i >= kSlots || !m_pGeometries[i]->IsInUse())
        return;
    DeselectGeometries();
    m_pGeometries[i]->Select(true);
}

void CGeometryLabel::SelectOther(bool next)
{
    if (!IsGeometryInUse())
        return;
    const unsigned int highest = GetHighestUsedGeometry();
    const unsigned int selected = GetSelectedGeometry(); // none counts as -1
    // Unsigned wrap handles both ends. Example with slots 0..2 in use: next from 2 gives 3 > 2, so
    // it wraps to 0; previous from 0 gives a huge value > 2, so it goes to highest, 2.
    unsigned int target = next ? selected + 1 : selected - 1;
    if (target > highest)
        target = next ? 0 : highest;
    // A gap below the highest used slot can land on an unused target, and then nothing is
    // selected.
    if (m_pGeometries[target]->IsInUse())
        SelectGeometry(target);
}

void CGeometryLabel::DeleteSelectedGeometry()
{
    const unsigned int s = GetSelectedGeometry();
    if (s >= kSlots)
        return;
    DeselectGeometries();
    // Later slots move down one place to close the gap. With slots 0..3 in use, deleting 1 copies
    // 2 to 1 and 3 to 2, then slot 3 is reset and slot 2, now the highest used, is selected.
    for (unsigned int k = s + 1; k < kSlots; ++k)
        m_pGeometries[k - 1]->CopyData(*m_pGeometries[k]);
    m_pGeometries[kSlots - 1]->Reset();
    SelectGeometry(GetHighestUsedGeometry());
}

void CGeometryLabel::DuplicateSelectedGeometry()
{
    const unsigned int s = GetSelectedGeometry();
    const unsigned int f = GetUnusedGeometry();
    // Needs both a selection and a free slot. The dialog's Update enables the duplicate button on
    // the same two conditions.
    if (s >= kSlots || f >= kSlots)
        return;
    DeselectGeometries();
    m_pGeometries[f]->CopyData(*m_pGeometries[s]);
    // The copy is given the default position, so it does not cover its source exactly.
    m_pGeometries[f]->SetDefaultPosition();
    SelectGeometry(f);
}

void CGeometryLabel::InvertSelectedGeometry()
{
    const unsigned int s = GetSelectedGeometry();
    if (s >= kSlots)
        return;
    SGeometryData d = m_pGeometries[s]->GetData();
    // Toggles between add and subtract; any other type becomes eAdd.
    d.iType = d.iType == SGeometryData::eAdd ? SGeometryData::eSubtract : SGeometryData::eAdd;
    m_pGeometries[s]->SetData(d);
}

void CGeometryLabel::MoveSelectedGeometry(QPoint const& delta)
{
    const unsigned int s = GetSelectedGeometry();
    if (s < kSlots)
        m_pGeometries[s]->Move(delta);
}

SGeometryData CGeometryLabel::GetSelectedData() const
{
    const unsigned int s = GetSelectedGeometry();
    // With nothing selected a default-constructed SGeometryData is returned, so callers should
    // check IsGeometrySelected first, as SyncSliderControls does.
    return s < kSlots ? m_pGeometries[s]->GetData() : SGeometryData();
}

void CGeometryLabel::SetSelectedData(SGeometryData const& data)
{
    const unsigned int s = GetSelectedGeometry();
    if (s < kSlots)
        m_pGeometries[s]->SetData(data);
}

void CGeometryLabel::OnTimer(float ms)
{
    if (!HasPicture())
        return;
    // Keeps the phase in [0, 2000) ms. Example: 1950 + 120 = 2070, floor(2070 / 2000) = 1, leaving
    // 70. The max guards against a tiny negative from float rounding.
    m_fFlashPhase += ms;
    m_fFlashPhase = std::max(m_fFlashPhase - std::floor(m_fFlashPhase / 2000.0f) * 2000.0f, 0.0f);
}

void CGeometryLabel::Update()
{
    int width = 0, height = 0;
    const unsigned short* image = Painter()->GetResultImage(&width, &height);
    if (!image || width <= 0 || height <= 0)
        return;
    const QRect contents = contentsRect();
    const int w = contents.width(), h = contents.height();
    // A 12 px margin on each side leaves the view 24 px smaller than the contents. Example:
    // 800x600 contents give a 776x576 view.
    if (w <= 24 || h <= 24)
        return;
    const int viewWidth = w - 24, viewHeight = h - 24;

    // Where the fitted image lies, and the frame 12 px around it.
    m_Frame.SetRange(SRange<int>(0, w - 1), SRange<int>(0, h - 1));
    _hlp::SRangedRectRel rel;
    float l = 0.0f, t = 0.0f, r = 0.0f, b = 0.0f;
    // Fits the result image into the view and returns its edges as relative values, which are then
    // mapped into the area inset by 12 px.
    MP_UI_previewCompareViewCalcValues(viewWidth, viewHeight, width, height, &l, &t, &r, &b);
    rel.Set(l, t, r, b);
    _hlp::SRangedRect<int> area;
    area.SetRange(SRange<int>(12, w - 13), SRange<int>(12, h - 13));
    area.Set(12, 12, w - 13, h - 13);
    m_ImageFrame = _hlp::CombineRects(area, rel);
    m_ImageFrame.InheritRange();
    // The outer frame is the fitted image grown by the 12 px margin on every side.
    m_Frame.Set(m_ImageFrame.Left() - 12, m_ImageFrame.Top() - 12, m_ImageFrame.Right() + 12,
                m_ImageFrame.Bottom() + 12);
    m_Frame.InheritRange();

    // Geometries are updated after m_ImageFrame is set, before any overlay data is collected from
    // them.
    for (CGeometry* g : m_pGeometries)
        if (g->IsInUse())
            g->Update();

    // The overlay is filled only while geometries are shown (pointer over the dialog) and the
    // display mode is not "none".
    const bool overlay = ShowGeometries() && DisplayGeometriesMode() != 0;
    if (overlay) {
        _hlp::ArrFill(m_pfOverlay, 0.0f);
        for (CGeometry* g : m_pGeometries)
            g->GetData(m_pfOverlay);
    }
    // The engine renders when it is free; while an operation runs the last
    // picture stays and the newest request follows.
    m_RenderGate.Run([this, viewWidth, viewHeight, overlay] { Render(viewWidth, viewHeight, overlay); });
}

void CGeometryLabel::Render(int viewWidth, int viewHeight, bool overlay)
{
    // Taken again: a deferred render shows the result of its own time.
    int width = 0, height = 0;
    const unsigned short* image = Painter()->GetResultImage(&width, &height);
    if (!image || width <= 0 || height <= 0)
        return;
    // Size_t arithmetic keeps large views from overflowing int.
    const size_t count = static_cast<size_t>(viewWidth) * static_cast<size_t>(viewHeight);
    if (count > m_Pixels.Count()) {
        // The picture shares the pixel buffer: it goes before the buffer grows.
        clear();
    }
    unsigned int* pixels = m_Pixels.Create(static_cast<unsigned int>(count));
    if (!pixels)
        return;
    // The overlay array and its count are passed only in overlay mode; otherwise null and 0. A
    // failed call leaves the previous pixmap in place.
    const int ok = MP_UI_previewGeometryViewGeometries(viewWidth, viewHeight, pixels, width, height, image,
                                                       DisplayGeometriesIntensity(), overlay ? m_pfOverlay : nullptr,
                                                       overlay ? 256 : 0);
    if (!ok)
        return;
    // RGB32 uses 4 bytes per pixel, so the stride is viewWidth * 4. The QImage only wraps m_Pixels
    // and does not copy it.
    QImage picture(reinterpret_cast<const uchar*>(pixels), viewWidth, viewHeight, static_cast<qsizetype>(viewWidth) * 4,
                   QImage::Format_RGB32);
    HDRPixmapCreator creator(&picture);
    setPixmap(creator.m_Pixmap);
    update();
}

void CGeometryLabel::paintEvent(QPaintEvent*)
{
    if (!HasPicture())
        return;
    QPainter p(this);
    // Source mode writes the pixmap pixels as they are, with no blending against the widget
    // background.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QPixmap picture = pixmap();
    // Drawn at the 12 px margin that Update subtracted, and the geometries paint over it
    // afterwards.
    p.drawPixmap(12, 12, picture);
    for (CGeometry* g : m_pGeometries)
        g->OnPaint(p);
}

void CGeometryLabel::mousePressEvent(QMouseEvent* e)
{
    if (HasPicture()) {
        // Every geometry sees each event and decides for itself whether it applies. SigUpdate then
        // reaches the dialog's OnUpdate, which re-renders and refreshes the controls.
        for (CGeometry* g : m_pGeometries)
            g->OnMousePressEvent(e);
        emit SigUpdate();
    }
    _gui::CBaseLabel::mousePressEvent(e);
}

void CGeometryLabel::mouseMoveEvent(QMouseEvent* e)
{
    if (HasPicture()) {
        for (CGeometry* g : m_pGeometries)
            g->OnMouseMoveEvent(e);
        emit SigUpdate();
    }
    _gui::CBaseLabel::mouseMoveEvent(e);
}

void CGeometryLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (HasPicture()) {
        for (CGeometry* g : m_pGeometries)
            g->OnMouseReleaseEvent(e);
        emit SigUpdate();
    }
    _gui::CBaseLabel::mouseReleaseEvent(e);
}

// ---- CGeometryPainter ------------------------------------------------------------------------

CGeometryPainter::CGeometryPainter(QWidget* parent)
    : QDialog(parent), m_dLastTick(0.0), m_bShortcutsCreated(false), m_bShowGeometries(false),
      m_fOverlayIntensity(0.5f), m_iDisplayMode(0), m_pPicker(nullptr)
{
    // The view takes 70% of the primary screen, or of 1024x768 without one. Example: 1024 * 0.7 =
    // 716.8, truncated to 716, and 768 * 0.7 gives 537.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    m_iViewWidth = static_cast<int>(desktop.width() * 0.7);
    m_iViewHeight = static_cast<int>(desktop.height() * 0.7);

    setWindowIcon(QIcon::fromTheme(QStringLiteral("ProgrammSmybol")));
    setWindowTitle(tr("Geometry Painter"));
    // The fixed-size hint together with SetFixedSize on the layout keeps the dialog at its content
    // size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Window modality blocks input only to the parent window chain while exec runs.
    setWindowModality(Qt::WindowModal);
    setWindowOpacity(1.0);
    setObjectName(QStringLiteral("geometry_painter_window"));
    auto* layout = new QVBoxLayout(this);
    _gui::AdjustLayout(layout);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The title, slider and image rows are built in this order because m_iViewWidth/Height, set
    // above, feed the slider gap and the label size, and ResetsDialogControls needs the sliders
    // and display buttons.
    CreateTimer();
    CreateTitle(layout);
    CreateUpperControls(layout);
    CreateImage(layout);
    CreateLowerControls(layout);
    ResetsDialogControls();
}

CGeometryPainter::~CGeometryPainter() = default;

const unsigned short* CGeometryPainter::GetResultImage(int* width, int* height) const
{
    *width = *height = 0;
    // An installed result source takes precedence over the view host. The out-parameters stay 0
    // when neither gives an image.
    if (m_ResultSource)
        return m_ResultSource(width, height);
    if (IViewHost* host = ViewSeams::Host())
        return host->GetActualResultBuffer(width, height);
    return nullptr;
}

void CGeometryPainter::CreateTimer()
{
    m_pTimer = new QTimer(this);
    // A repeating timer, started at each show and stopped at each hide, that drives the flash
    // phase.
    m_pTimer->setSingleShot(false);
    connect(m_pTimer, &QTimer::timeout, this, &CGeometryPainter::OnTimer);
}

void CGeometryPainter::StartTimer() { m_pTimer->start(100); }

void CGeometryPainter::StopTimer() { m_pTimer->stop(); }

void CGeometryPainter::CreateTitle(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout();
    m_pTitle = new QLabel(this);
    QFont font = m_pTitle->font();
    // A pixel-sized font reports pointSize -1, so 20 is used then. The spacing under the title
    // equals the chosen size.
    const int size = font.pointSize() > 0 ? font.pointSize() * 2 : 20;
    font.setPointSize(size);
    font.setUnderline(true);
    m_pTitle->setFont(font);
    row->addWidget(m_pTitle, 0, Qt::AlignHCenter);
    layout->addLayout(row);
    layout->addSpacing(size);
}

void CGeometryPainter::CreateUpperControls(QVBoxLayout* layout)
{
    struct SSlider {
        const char* name;
        const char* low;
        const char* high;
        const char* tip;
    };
    const SSlider sliders[3] = {
        {QT_TR_NOOP("Rundung"), QT_TR_NOOP("Raute"), QT_TR_NOOP("Rechteck"),
         QT_TR_NOOP("tooltip Geometry Window Exponent")},
        {QT_TR_NOOP("Schärfe"), QT_TR_NOOP("Weich"), QT_TR_NOOP("Scharf"),
         QT_TR_NOOP("tooltip Geometry Window Sharpness")},
        {QT_TR_NOOP("Stärke"), QT_TR_NOOP("Gering"), QT_TR_NOOP("Hoch"),
         QT_TR_NOOP("tooltip Geometry Window Intensity")},
    };
    // Scales with the view, with at least 20 px. Example: width 716 gives 18.6, rounded to 19, so
    // 20; width 1344 gives 35.
    const int gap = std::max(_hlp::MathRound(float(m_iViewWidth) * 0.026f), 20);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            row->addSpacing(gap);
        HDRSlider* slider = new HDRSlider(this, tr(sliders[i].name), tr(sliders[i].low), tr(sliders[i].high), true);
        slider->SetStyleSheet(QLatin1String(kGroove));
        slider->setFixedWidth(200);
        slider->SetValueWidth(28);
        // The slider's centre value and its reset value in ResetsDialogControls are both 0.5.
        slider->SetCenterValueF(0.5f);
        // Continuous update makes controlUpdated fire while dragging, and controlFinished fires
        // when the drag ends.
        slider->m_bContinuousUpdate = true;
        slider->setToolTip(Tip(sliders[i].tip));
        // The move and select shortcuts use the arrow and page keys in the
        // whole window; a focused slider or value box keeps them.
        for (QWidget* control : slider->findChildren<QWidget*>())
            if (qobject_cast<QAbstractSlider*>(control) || qobject_cast<QAbstractSpinBox*>(control))
                control->installEventFilter(this);
        // Updates during a drag change only the label's data. The finishing signal also writes the
        // geometries to the picker.
        connect(slider, &HDRSlider::controlUpdated, this, &CGeometryPainter::OnSliderControlUpdated);
        connect(slider, &HDRSlider::controlFinished, this, &CGeometryPainter::OnSliderControlFinished);
        row->addWidget(slider, 0, Qt::AlignHCenter);
        m_pSliders[i] = slider;
    }
    row->addStretch(1);
    layout->addLayout(row);
}

void CGeometryPainter::CreateImage(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout();
    m_pLabel = new CGeometryLabel(this);
    m_pLabel->setFixedSize(m_iViewWidth, m_iViewHeight);
    row->addWidget(m_pLabel);
    layout->addLayout(row);
    connect(m_pLabel, &CGeometryLabel::SigUpdate, this, &CGeometryPainter::OnUpdate);
}

void CGeometryPainter::CreateLowerControls(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout();
    row->addSpacing(_gui::AdjustWidth(12));
    m_pResetButton = new QPushButton(tr("Reset"), this);
    m_pResetButton->setFixedSize(106, 34);
    m_pResetButton->setToolTip(Tip(QT_TR_NOOP("tooltip Geometry Window Reset")));
    row->addWidget(m_pResetButton, 1, Qt::AlignLeft);
    connect(m_pResetButton, &QPushButton::clicked, this, &CGeometryPainter::OnReset);

    auto* inner = new QHBoxLayout();
    // Each icon button is added to the inner row in call order, so calling this sets the visual
    // order of the middle buttons.
    auto iconButton = [this, inner](QPushButton* button, const char* icon, const char* tip) {
        button->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        button->setIconSize(QSize(16, 16));
        button->setFixedSize(34, 34);
        button->setToolTip(Tip(tip));
        inner->addWidget(button);
        return button;
    };
    m_pAddPosButton =
        iconButton(new QPushButton(this), "GeometryAddPositive", QT_TR_NOOP("tooltip Geometry Window Add Positive"));
    m_pAddNegButton =
        iconButton(new QPushButton(this), "GeometryAddNegative", QT_TR_NOOP("tooltip Geometry Window Add Negative"));
    inner->addSpacing(_gui::AdjustWidth(10));
    m_pInvertButton =
        iconButton(new QPushButton(this), "GeometryInvert", QT_TR_NOOP("tooltip Geometry Window Invert Selected"));
    m_pDuplicateButton = iconButton(new QPushButton(this), "GeometryDuplicate",
                                    QT_TR_NOOP("tooltip Geometry Window Duplicate Selected"));
    m_pDeleteButton = iconButton(new QPushButton(this), "GeometrySingleDelete",
                                 QT_TR_NOOP("tooltip Geometry Window Delete Selected"));
    inner->addSpacing(_gui::AdjustWidth(50));
    connect(m_pAddPosButton, &QPushButton::clicked, this, &CGeometryPainter::OnAddPos);
    connect(m_pAddNegButton, &QPushButton::clicked, this, &CGeometryPainter::OnAddNeg);
    connect(m_pInvertButton, &QPushButton::clicked, this, &CGeometryPainter::OnInvertSelected);
    connect(m_pDuplicateButton, &QPushButton::clicked, this, &CGeometryPainter::OnDuplicateSelected);
    connect(m_pDeleteButton, &QPushButton::clicked, this, &CGeometryPainter::OnDeleteSelected);

    m_pDisplayGroup = new QButtonGroup(this);
    m_pDisplayGroup->setExclusive(true);
    // Index i here is also the button's id in the group and the display mode number used by
    // OnDisplayGeometriesChanged.
    const char* icons[3] = {"GeometryShowNone", "GeometryShowSingle", "GeometryShowAll"};
    const char* tips[3] = {QT_TR_NOOP("tooltip Geometry Window Display Geometries None"),
                           QT_TR_NOOP("tooltip Geometry Window Display Geometries Single"),
                           QT_TR_NOOP("tooltip Geometry Window Display Geometries All")};
    for (int i = 0; i < 3; ++i) {
        auto* button = new _gui::CContextMenuPushButton(this);
        iconButton(button, icons[i], tips[i]);
        button->setCheckable(true);
        // Only the "single" and "all" buttons get context menu id 0, the one OnContextmenu acts
        // on.
        button->SetContextMenuId(i == 0 ? -1 : 0);
        button->SetCheckedOnly(true);
        connect(button, &_gui::CContextMenuPushButton::SigContextMenu, this, &CGeometryPainter::OnContextmenu);
        m_pDisplayGroup->addButton(button, i);
        m_pDisplayButtons[i] = button;
    }
    // idPressed is emitted only on user presses, not on setChecked, so ResetsDialogControls sets
    // m_iDisplayMode itself.
    connect(m_pDisplayGroup, &QButtonGroup::idPressed, this, &CGeometryPainter::OnDisplayGeometriesChanged);
    row->addLayout(inner);

    m_pFinishButton = new QPushButton(tr("Beenden"), this);
    m_pFinishButton->setFixedSize(106, 34);
    m_pFinishButton->setToolTip(Tip(QT_TR_NOOP("tooltip Geometry Window Beenden")));
    // Return finishes, as in the correction brush; it adds no geometry.
    m_pFinishButton->setDefault(true);
    row->addWidget(m_pFinishButton, 1, Qt::AlignRight);
    row->addSpacing(_gui::AdjustWidth(12));
    connect(m_pFinishButton, &QPushButton::clicked, this, &CGeometryPainter::OnFinish);
    layout->addLayout(row);
}

void CGeometryPainter::ResetsDialogControls()
{
    for (HDRSlider* s : m_pSliders)
        s->SetValueF(0.5f);
    m_iDisplayMode = 0;
    // Checking button 0 directly keeps the group in line with mode 0 without emitting a signal.
    m_pDisplayButtons[0]->setChecked(true);
}

void CGeometryPainter::Show(HDRPositionPicker* picker, const QString& title)
{
    // Without a picker the dialog does not open. Otherwise the label loads the picker's
    // geometries, and exec blocks until OnFinish accepts or the dialog is closed.
    if (!picker)
        return;
    m_pPicker = picker;
    m_pTitle->setText(title);
    m_pLabel->SetGeometries(picker);
    exec();
}

bool CGeometryPainter::Refresh()
{
    // Returns false and does nothing while hidden; otherwise re-renders and refreshes the
    // controls.
    if (!isVisible())
        return false;
    Update();
    return true;
}

void CGeometryPainter::CreateShortcuts(CShortcutHelper* helper)
{
    // Builds the shortcuts only once per dialog, even when called again.
    if (!helper || m_bShortcutsCreated)
        return;
    helper->SetCategory(QStringLiteral("GeometryPainter"));
    struct SEntry {
        const char* name;
        int modifier;
        std::function<void()> action;
        bool repeat;
    };
    const char* moves[4] = {"moveLeft", "moveRight", "moveUp", "moveDown"};
    std::vector<SEntry> entries = {
        {"deleteSelected", 0, [this] { m_pDeleteButton->click(); }, true},
        {"selectPrevious", 0, [this] { OnSelectOther(0); }, true},
        {"selectNext", 0, [this] { OnSelectOther(1); }, true},
        {"displayNone", 0, [this] { m_pDisplayButtons[0]->click(); }, true},
        {"displaySelected", 0, [this] { m_pDisplayButtons[1]->click(); }, true},
        {"displayAll", 0, [this] { m_pDisplayButtons[2]->click(); }, true},
    };
    // Twelve move entries join the six commands, 18 in all, matching the cap in the loop below.
    // Entry i is stored in m_pShortcuts[i].
    const int modifiers[3] = {0, Qt::ShiftModifier, Qt::ControlModifier};
    for (int m = 0; m < 3; ++m)
        for (int d = 0; d < 4; ++d) {
            const int id = 4 * m + d;
            // Move id is 4 * modifier index + direction. Example: Shift+moveUp gives 4 * 1 + 2 =
            // 6, which OnMoveGeometry maps to a step of 5 upwards.
            entries.push_back({moves[d], modifiers[m], [this, id] { OnMoveGeometry(id); }, false});
        }
    CShortcutClaims claims;
    for (size_t i = 0; i < entries.size() && i < 18; ++i) {
        // A name the file does not define gives no shortcut; it is skipped.
        // So is a key an earlier command already has.
        const QKeySequence key = helper->GetShortcut(QLatin1String(entries[i].name), entries[i].modifier);
        if (key.isEmpty() || !claims.Claim(key, entries[i].name))
            continue;
        QShortcut* shortcut = helper->CreateShortcut(this, QLatin1String(entries[i].name), entries[i].modifier);
        m_pShortcuts[i] = shortcut;
        if (!shortcut)
            continue;
        // Shortcuts start blocked and are unblocked by enterEvent through EnableShortcuts, so they
        // act only while the pointer is over the dialog.
        shortcut->blockSignals(true);
        shortcut->setAutoRepeat(entries[i].repeat);
        connect(shortcut, &QShortcut::activated, this, entries[i].action);
    }
    m_bShortcutsCreated = true;
}

bool CGeometryPainter::eventFilter(QObject* watched, QEvent* event)
{
    // Accepting ShortcutOverride hands the key to the focused slider or value box as a normal key
    // press instead of firing a window shortcut. Only unmodified keys are kept, with the keypad
    // flag ignored, so Shift or Ctrl moves still reach the shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            // The value box's text field handles these itself.
            if (plain && qobject_cast<QAbstractSlider*>(watched))
                event->accept();
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (plain)
                event->accept();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CGeometryPainter::EnableShortcuts(bool on)
{
    // Before CreateShortcuts has run there is nothing to block or unblock.
    if (!m_bShortcutsCreated)
        return;
    for (QShortcut* s : m_pShortcuts)
        if (s)
            s->blockSignals(!on);
}

void CGeometryPainter::Update()
{
    // Re-renders first, then enables controls by state. Sliders, invert and delete need a
    // selection; the add buttons need a free slot; reset needs any geometry in use.
    m_pLabel->Update();
    const bool selected = m_pLabel->IsGeometrySelected();
    const bool unused = m_pLabel->IsGeometryUnused();
    for (HDRSlider* s : m_pSliders)
        s->SetEnabled(selected);
    m_pResetButton->setEnabled(m_pLabel->IsGeometryInUse());
    m_pAddPosButton->setEnabled(unused);
    m_pAddNegButton->setEnabled(unused);
    m_pInvertButton->setEnabled(selected);
    m_pDeleteButton->setEnabled(selected);
    m_pDuplicateButton->setEnabled(selected && unused);
    update();
}

void CGeometryPainter::SyncSliderControls(bool toSliders)
{
    // Without a selection the sliders and the data are left as they are, in either direction.
    if (!m_pLabel->IsGeometrySelected())
        return;
    if (toSliders) {
        const SGeometryData& d = m_pLabel->GetSelectedData();
        m_pSliders[0]->SetValueF(d.fExponent);
        m_pSliders[1]->SetValueF(d.fSharpness);
        m_pSliders[2]->SetValueF(d.fIntensity);
        return;
    }
    SGeometryData d = m_pLabel->GetSelectedData();
    // Slider values are clamped to 0..1 before they are stored in the selected geometry.
    d.fExponent = MathClamp(m_pSliders[0]->GetValueF(), 0.0f, 1.0f);
    d.fSharpness = MathClamp(m_pSliders[1]->GetValueF(), 0.0f, 1.0f);
    d.fIntensity = MathClamp(m_pSliders[2]->GetValueF(), 0.0f, 1.0f);
    m_pLabel->SetSelectedData(d);
}

void CGeometryPainter::AddGeometry(bool add)
{
    // Without a picker nothing is added. With one, OnUpdateGeometry writes the new geometry
    // through to it.
    if (!m_pPicker)
        return;
    m_pLabel->AddGeometry(add);
    OnUpdateGeometry();
}

void CGeometryPainter::GeometryContextMenu(QPoint const& pos)
{
    QMenu menu(this);
    const struct {
        const char* text;
        float value;
    } entries[3] = {{QT_TR_NOOP("Darstellung stark"), 0.7f},
                    {QT_TR_NOOP("Darstellung normal"), 0.5f},
                    {QT_TR_NOOP("Darstellung schwach"), 0.3f}};
    for (const auto& e : entries) {
        QAction* action = menu.addAction(tr(e.text));
        action->setCheckable(true);
        // The entry within 0.1 of the stored intensity is checked, so the starting 0.5 checks
        // "normal". Choosing an entry stores its value and re-renders.
        action->setChecked(std::fabs(m_fOverlayIntensity - e.value) < 0.1f);
        const float value = e.value;
        connect(action, &QAction::triggered, this, [this, value] {
            m_fOverlayIntensity = value;
            Update();
        });
    }
    // Bottom edge at the pointer.
    const QPoint at(pos.x(), pos.y() - menu.sizeHint().height());
    if (!_gui::AnswerPrompt(&menu))
        menu.exec(at);
}

// ---- slots --------------------------------------------------------------------------------------

void CGeometryPainter::OnUpdate() { Update(); }

void CGeometryPainter::OnSliderControlUpdated()
{
    SyncSliderControls(false);
    Update();
}

void CGeometryPainter::OnSliderControlFinished()
{
    SyncSliderControls(false);
    OnUpdateGeometry();
    Update();
}

void CGeometryPainter::OnReset()
{
    if (!m_pPicker)
        return;
    HDRMessageBox box(this, QMessageBox::Question, tr("Alle Geometrien löschen"),
                      tr("Sollen alle Geometrien wirklich gelöscht werden?"), tr("Ja"), tr("Nein"));
    box.exec();
    if (!box.YesClicked())
        return;
    // After Yes the picker is reset and the label reloads from it. OnUpdateGeometry then writes
    // the label's geometries back and forces a value update.
    m_pPicker->ResetToDefaultValues();
    m_pLabel->SetGeometries(m_pPicker);
    OnUpdateGeometry();
    Update();
}

void CGeometryPainter::OnAddPos()
{
    AddGeometry(true);
    Update();
}

void CGeometryPainter::OnAddNeg()
{
    AddGeometry(false);
    Update();
}

void CGeometryPainter::OnSelectOther(int next)
{
    m_pLabel->SelectOther(next != 0);
    Update();
}

void CGeometryPainter::OnMoveGeometry(int id)
{
    // Ids 0..11 come from CreateShortcuts; anything else is ignored.
    if (!m_pPicker || id < 0 || id > 11)
        return;
    // Ids 0-3 are plain (1 px), 4-7 Shift (5 px), 8-11 Ctrl (10 px). kDirections follows the left,
    // right, up, down order of the move names.
    const int step = id < 4 ? 1 : id < 8 ? 5 : 10;
    static const QPoint kDirections[4] = {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)};
    m_pLabel->MoveSelectedGeometry(kDirections[id % 4] * step);
    OnUpdateGeometry();
    Update();
}

void CGeometryPainter::OnInvertSelected()
{
    if (!m_pPicker)
        return;
    m_pLabel->InvertSelectedGeometry();
    OnUpdateGeometry();
    Update();
}

void CGeometryPainter::OnDuplicateSelected()
{
    if (!m_pPicker)
        return;
    m_pLabel->DuplicateSelectedGeometry();
    OnUpdateGeometry();
    Update();
}

void CGeometryPainter::OnDeleteSelected()
{
    if (!m_pPicker)
        return;
    m_pLabel->DeleteSelectedGeometry();
    OnUpdateGeometry();
    Update();
}

void CGeometryPainter::OnFinish() { accept(); }

void CGeometryPainter::OnDisplayGeometriesChanged(int id)
{
    // Any id outside 1 and 2 falls back to mode 0.
    m_iDisplayMode = id == 1 ? 1 : id == 2 ? 2 : 0;
    Update();
}

void CGeometryPainter::OnContextmenu(int id, QPoint const& pos)
{
    // Buttons 1 and 2 send id 0; button 0 sends -1, so it opens no menu.
    if (id == 0)
        GeometryContextMenu(pos);
}

void CGeometryPainter::OnTimer()
{
    if (!m_pPicker || !isVisible())
        return;
    // Elapsed time since the last tick drives the flash phase. The repaint reuses the current
    // pixmap without a new render.
    const double elapsed = MP_UI_CalcTimeDifference(m_dLastTick);
    m_dLastTick = MP_UI_GetActualTime();
    m_pLabel->OnTimer(static_cast<float>(elapsed));
    m_pLabel->update();
}

void CGeometryPainter::OnUpdateGeometry()
{
    if (!m_pPicker)
        return;
    // Rebuilt from scratch: reset first, then every slot writes its data, so the picker holds only
    // what the geometries write now.
    m_pPicker->ResetToDefaultValues();
    m_pLabel->GetGeometries(m_pPicker);
    m_pPicker->ForceValueUpdate();
}

void CGeometryPainter::OnSelectionChanged() { SyncSliderControls(true); }

// ---- events ---------------------------------------------------------------------------------------

void CGeometryPainter::enterEvent(QEnterEvent*)
{
    m_bShowGeometries = true;
    EnableShortcuts(true);
    Update();
}

void CGeometryPainter::leaveEvent(QEvent*)
{
    // Blocks the shortcuts and hides the geometries only when the global cursor is really outside
    // the dialog's geometry.
    if (!geometry().contains(QCursor::pos())) {
        m_bShowGeometries = false;
        EnableShortcuts(false);
    }
    Update();
}

void CGeometryPainter::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Restarting the tick base here keeps time spent hidden out of the first elapsed value.
    m_dLastTick = MP_UI_GetActualTime();
    StartTimer();
    Update();
}

void CGeometryPainter::hideEvent(QHideEvent* e)
{
    // Stopping the timer first means no tick runs for a hidden dialog.
    StopTimer();
    QDialog::hideEvent(e);
}
