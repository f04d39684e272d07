/*
 * Runs a modal crop dialog over a preview of the current result image. The user drags a crop
 * selection on the label and sets a caption's text, background, size and position. Label mouse
 * events update the selection and emit SigUpdate, which lands in Update and Render. Render first
 * asks MP_UI_previewCropView where the image sits, passes that frame to the label, then renders
 * again with the selection and shows the result. The caption controls write into m_CropData and
 * re-render. Show returns the selection and caption settings only when the dialog is accepted.
 */
#include "ui/editors/hdrcropwindow.h"

#include "engine/views/cropview.h"
#include "ui/seams/viewhost.h"
#include "ui/toolkit/modalhook.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// This side length is shared by the square icon buttons and the caption edit's height.
constexpr int kControlSide = 30;
constexpr int kButtonWidth = 106;
constexpr int kButtonHeight = 34;
constexpr int kMaxCaptionLength = 1000;

QPushButton* IconButton(QWidget* parent, const char* icon, const QString& tooltip)
{
    auto* button = new QPushButton(parent);
    button->setCheckable(true);
    button->setAutoDefault(false); // Return in the caption edit must not toggle it
    button->setFixedSize(kControlSide, kControlSide);
    button->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    button->setToolTip(_gui::HtmlToolTip(tooltip));
    return button;
}

QPushButton* TextButton(QWidget* parent, const QString& text, const QString& tooltip)
{
    auto* button = new QPushButton(text, parent);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setToolTip(_gui::HtmlToolTip(tooltip));
    return button;
}

} // namespace

// ---- CCropLabel ----

CCropLabel::CCropLabel(CCropWindow* parent) : _gui::CBaseLabel(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void CCropLabel::SetImageFrameRel(const _hlp::SRangedRectRel& frame, float aspect)
{
    _hlp::SRangedRect<int> inner;
    // A quarter of the int limits leaves the inner rect effectively unconstrained by its range.
    const _hlp::SRange<int> any(INT_MIN / 4, INT_MAX / 4);
    inner.SetRange(any, any);
    // The label less a kBorder margin on each side. The relative image frame is combined into it
    // to give the image's pixel rect, which the selection is then bound to with the aspect.
    inner.Set(kBorder, kBorder, width() - kBorder, height() - kBorder);
    m_ImageFrame = _hlp::CombineRects(inner, frame);
    m_Selection.SetFrame(m_ImageFrame, aspect);
}

void CCropLabel::DrawText(QPainter& painter, const _hlp::SRangedRect<int>& target, const SCropData& data,
                          bool drawBox) const
{
    DrawCropCaption(painter, SCropRect(target.Left(), target.Top(), target.Right(), target.Bottom()), data, drawBox);
}

bool CCropLabel::HasPicture() const
{
    // The picture is fetched again on each call, so this always reflects the pixmap last set.
    const QPixmap picture = pixmap();
    return _gui::IsPixmapValid(&picture);
}

void CCropLabel::mousePressEvent(QMouseEvent* event)
{
    if (HasPicture()) {
        // Mouse events reach the selection only while a picture is shown; the base handler still
        // runs after each one.
        m_Selection.OnMousePressEvent(_gui::PointerPixel(event, this), event->button());
        emit SigUpdate();
    }
    _gui::CBaseLabel::mousePressEvent(event);
}

void CCropLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (HasPicture()) {
        m_Selection.OnMouseReleaseEvent(_gui::PointerPixel(event, this), event->button());
        emit SigUpdate();
    }
    _gui::CBaseLabel::mouseReleaseEvent(event);
}

void CCropLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click inside the selection clears it.
    if (HasPicture() && m_Selection.IsHitting(_gui::PointerPixel(event, this))) {
        m_Selection.Reset();
        emit SigUpdate();
    }
    _gui::CBaseLabel::mouseDoubleClickEvent(event);
}

void CCropLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (HasPicture()) {
        m_Selection.OnMouseMoveEvent(_gui::PointerPixel(event, this), event->buttons());
        emit SigUpdate();
    }
    _gui::CBaseLabel::mouseMoveEvent(event);
}

void CCropLabel::leaveEvent(QEvent* event)
{
    if (HasPicture()) {
        m_Selection.OnLeaveEvent();
        emit SigUpdate();
    }
    _gui::CBaseLabel::leaveEvent(event);
}

void CCropLabel::paintEvent(QPaintEvent* event)
{
    const QPixmap picture = pixmap();
    if (!_gui::IsPixmapValid(&picture)) {
        _gui::CBaseLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The whole pixmap is scaled into the rect inset by kBorder.
    painter.drawPixmap(QRect(kBorder, kBorder, picture.width() - 2 * kBorder, picture.height() - 2 * kBorder), picture);
    // The relative selection is mapped through the image frame to pixels for the caption box. The
    // selection itself paints last, so it stays on top.
    const _hlp::SRangedRect<int> selection = _hlp::CombineRects(m_ImageFrame, m_Selection.GetRel());
    // The caption is only drawn when the parent really is a CCropWindow.
    if (const auto* window = qobject_cast<const CCropWindow*>(BaseParent()))
        DrawText(painter, selection, window->GetCropData(), true);
    m_Selection.OnPaint(painter);
}

// ---- CCropWindow ----

QSize CCropWindow::ViewSizeForScreen(const QSize& screen)
{
    // Each axis gets 60 % of the screen plus 12 px; 1920 x 1080 gives 1164 x 660.
    return QSize(int(0.6 * screen.width()) + 12, int(0.6 * screen.height()) + 12);
}

// The edit gets 80 % of the width beyond 430 px, at least 50; a 1164 px view gives 587.
int CCropWindow::CaptionEditWidth(int viewWidth) { return std::max(int((viewWidth - 430) * 0.8), 50); }

CCropWindow::CCropWindow(QWidget* parent, QSize screen) : QDialog(parent)
{
    setObjectName(QStringLiteral("crop_window"));
    // An empty size falls back to the primary screen, and without one to 800 x 600, which gives a
    // 492 x 372 view.
    if (screen.isEmpty()) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        screen = primary ? primary->geometry().size() : QSize(800, 600);
    }
    const QSize view = ViewSizeForScreen(screen);
    m_iViewWidth = view.width();
    m_iViewHeight = view.height();

    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Window modality blocks only the parent window chain, not the whole application.
    setWindowModality(Qt::WindowModal);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWindowOpacity(1.0);
    setWindowTitle(tr("Crop Window Title"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("ProgrammSymbol")));

    auto* layout = new QVBoxLayout(this);
    _gui::AdjustLayout(layout);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_pCropLabel = new CCropLabel(this);
    m_pCropLabel->setFixedSize(m_iViewWidth, m_iViewHeight);
    connect(m_pCropLabel, &CCropLabel::SigUpdate, this, &CCropWindow::OnUpdate);
    layout->addWidget(m_pCropLabel);

    // Caption, size and position side by side.
    auto* controls = new QHBoxLayout;
    controls->addSpacing(_gui::AdjustWidth(6));
    auto* captionLabel = new QLabel(tr("Texteingabe"), this);
    captionLabel->setFixedWidth(_gui::AdjustWidth(90));
    controls->addWidget(captionLabel, 0, Qt::AlignLeft);
    m_pSubTitleEdit = new QLineEdit(this);
    m_pSubTitleEdit->setFixedWidth(CaptionEditWidth(m_iViewWidth));
    m_pSubTitleEdit->setFixedHeight(kControlSide);
    m_pSubTitleEdit->setMaxLength(kMaxCaptionLength);
    m_pSubTitleEdit->setToolTip(_gui::HtmlToolTip(tr("tooltip Crop Window SubTitle")));
    controls->addWidget(m_pSubTitleEdit, 0, Qt::AlignLeft);
    connect(m_pSubTitleEdit, &QLineEdit::textChanged, this, &CCropWindow::OnSubTitleChanged);
    m_pBackgroundButton = IconButton(this, "CropTextBackground", tr("tooltip Crop Window Background"));
    controls->addWidget(m_pBackgroundButton, 1, Qt::AlignRight);
    connect(m_pBackgroundButton, &QPushButton::toggled, this, &CCropWindow::OnBackgroundChanged);

    controls->addSpacing(_gui::AdjustWidth(50));
    m_pSizeGroup = new QButtonGroup(this);
    m_pSizeGroup->setExclusive(true);
    // idPressed fires only on a user press, not on setChecked. The ids 0..2 given below are the
    // iTextSize values.
    connect(m_pSizeGroup, &QButtonGroup::idPressed, this, &CCropWindow::OnSizeChanged);
    m_pSizeSmallButton = IconButton(this, "CropTextSmall", tr("tooltip Crop Window Font Small"));
    m_pSizeMediumButton = IconButton(this, "CropTextMedium", tr("tooltip Crop Window Font Normal"));
    m_pSizeLargeButton = IconButton(this, "CropTextLarge", tr("tooltip Crop Window Font Large"));
    int id = 0;
    for (QPushButton* button : {m_pSizeSmallButton, m_pSizeMediumButton, m_pSizeLargeButton}) {
        m_pSizeGroup->addButton(button, id++);
        controls->addWidget(button, 0, Qt::AlignCenter);
    }

    controls->addSpacing(_gui::AdjustWidth(50));
    m_pPositionGroup = new QButtonGroup(this);
    m_pPositionGroup->setExclusive(true);
    connect(m_pPositionGroup, &QButtonGroup::idPressed, this, &CCropWindow::OnPositionChanged);
    m_pPositionBottomButton = IconButton(this, "CropTextBottom", tr("tooltip Crop Window Position Bottom"));
    m_pPositionTopButton = IconButton(this, "CropTextTop", tr("tooltip Crop Window Position Top"));
    // Id 0 is bottom and 1 is top, matching OnPositionChanged.
    m_pPositionGroup->addButton(m_pPositionBottomButton, 0);
    m_pPositionGroup->addButton(m_pPositionTopButton, 1);
    controls->addWidget(m_pPositionBottomButton, 0, Qt::AlignCenter);
    controls->addWidget(m_pPositionTopButton, 0, Qt::AlignCenter);
    controls->addSpacing(_gui::AdjustWidth(6));
    layout->addLayout(controls);

    auto* buttons = new QHBoxLayout;
    buttons->addSpacing(_gui::AdjustWidth(6));
    m_pResetButton = TextButton(this, tr("Reset"), tr("tooltip Crop Window Reset"));
    m_pSaveButton = TextButton(this, tr("Speichern"), tr("tooltip Crop Window Speichern"));
    m_pCancelButton = TextButton(this, tr("Abbrechen"), tr("tooltip Crop Window Abbrechen"));
    buttons->addWidget(m_pResetButton, 1, Qt::AlignLeft);
    buttons->addWidget(m_pSaveButton, 1, Qt::AlignRight);
    buttons->addWidget(m_pCancelButton, 0, Qt::AlignRight);
    buttons->addSpacing(_gui::AdjustWidth(6));
    layout->addLayout(buttons);
    connect(m_pResetButton, &QPushButton::clicked, this, &CCropWindow::OnResetClicked);
    connect(m_pSaveButton, &QPushButton::clicked, this, &CCropWindow::OnSaveClicked);
    connect(m_pCancelButton, &QPushButton::clicked, this, &CCropWindow::OnCancelClicked);

    // Return saves, from the caption edit too.
    m_pSaveButton->setDefault(true);
    m_pSaveButton->setFocus();
    // Reset brings the controls in line with the initial data.
    Reset();
}

SCropResult CCropWindow::Show()
{
    SCropResult result;
    // Anything but Accepted returns the default-constructed result untouched.
    if (_gui::ExecModal(this, [this] { return exec(); }) != QDialog::Accepted)
        return result;
    // The crop rect is only filled in when a selection exists.
    if (m_pCropLabel->HasSelection()) {
        result.cropData.bHasSelection = true;
        const _hlp::SRangedRectRel selection = m_pCropLabel->GetSelectionRel();
        result.cropData.rcCrop.Set(selection.Left(), selection.Top(), selection.Right(), selection.Bottom());
    }
    result.cropData.strText = m_CropData.strText;
    result.cropData.bTextBackground = m_CropData.bTextBackground;
    result.cropData.strFont = m_CropData.strFont;
    result.cropData.iTextSize = m_CropData.iTextSize;
    result.cropData.bTextBottom = m_CropData.bTextBottom;
    result.cropData.fAspect = m_CropData.fAspect;
    result.bCancelled = false;
    return result;
}

void CCropWindow::Reset()
{
    m_CropData.Reset();
    m_pCropLabel->Reset();
    // The controls follow the data without re-rendering.
    const QSignalBlocker editBlocker(m_pSubTitleEdit);
    const QSignalBlocker backgroundBlocker(m_pBackgroundButton);
    m_pSubTitleEdit->clear();
    m_pBackgroundButton->setChecked(m_CropData.bTextBackground);
    (m_CropData.bTextBottom ? m_pPositionBottomButton : m_pPositionTopButton)->setChecked(true);
    if (QAbstractButton* size = m_pSizeGroup->button(m_CropData.iTextSize))
        size->setChecked(true);
}

void CCropWindow::DrawText(QPainter& painter, const SCropData& data) const { DrawCropCaptionOnDevice(painter, data); }

const unsigned short* CCropWindow::CurrentImage(int* width, int* height) const
{
    *width = *height = 0;
    // An injected image source takes precedence over the view host. The sizes are zeroed first, so
    // a missing image reads as 0 x 0.
    if (m_ImageSource)
        return m_ImageSource(width, height);
    IViewHost* host = ViewSeams::Host();
    return host ? host->GetActualResultBuffer(width, height) : nullptr;
}

void CCropWindow::Update()
{
    m_RenderGate.Run([this] { Render(); });
}

void CCropWindow::Render()
{
    int width = 0;
    int height = 0;
    const unsigned short* image = CurrentImage(&width, &height);
    // One unsigned int per view pixel; a null buffer means nothing can be drawn.
    unsigned int* view = m_ViewBuffer.Create(unsigned(m_iViewWidth) * unsigned(m_iViewHeight));
    if (!view)
        return;
    float left = 0, top = 0, right = 0, bottom = 0;
    // The first pass renders the full image (0..1) and reports where it lands in the view, as
    // fractions returned through the four pointers.
    if (!MP_UI_previewCropView(m_iViewWidth, m_iViewHeight, view, width, height, image, 0.0f, 0.0f, 1.0f, 1.0f, &left,
                               &top, &right, &bottom))
        return; // no picture: the view keeps its last one
    _hlp::SRangedRectRel frame;
    frame.Set(left, top, right, bottom);
    m_pCropLabel->SetImageFrameRel(frame, m_CropData.fAspect);
    // The label's update may adjust the selection to the new frame, so it is read only afterwards.
    m_pCropLabel->Update();
    const _hlp::SRangedRectRel crop = m_pCropLabel->GetSelectionRel();
    // The second pass draws the same buffer again with the current selection applied.
    if (!MP_UI_previewCropView(m_iViewWidth, m_iViewHeight, view, width, height, image, crop.Left(), crop.Top(),
                               crop.Right(), crop.Bottom(), nullptr, nullptr, nullptr, nullptr))
        return;
    m_pCropLabel->setPixmap(ViewPixmap(view, m_iViewWidth, m_iViewHeight));
    repaint();
}

void CCropWindow::showEvent(QShowEvent* event)
{
    // The first render happens before showing, so the dialog opens with a picture.
    Update();
    QDialog::showEvent(event);
}

void CCropWindow::OnUpdate() { Update(); }

void CCropWindow::OnBackgroundChanged(bool on)
{
    m_CropData.bTextBackground = on;
    Update();
}

void CCropWindow::OnSubTitleChanged(const QString& text)
{
    m_CropData.strText = text;
    Update();
}

void CCropWindow::OnSizeChanged(int id)
{
    // Ids outside 0..2 leave the size unchanged but still re-render.
    if (id >= 0 && id <= 2)
        m_CropData.iTextSize = id;
    Update();
}

void CCropWindow::OnPositionChanged(int id)
{
    if (id == 0)
        m_CropData.bTextBottom = true;
    else if (id == 1)
        m_CropData.bTextBottom = false;
    Update();
}

void CCropWindow::OnResetClicked()
{
    // Reset blocks the control signals, so the re-render must be requested here.
    Reset();
    Update();
}

// Accepting ends exec() with Accepted, which makes Show collect the results.
void CCropWindow::OnSaveClicked() { accept(); }

void CCropWindow::OnCancelClicked() { reject(); }
