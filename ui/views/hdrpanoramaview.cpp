/*
 * Shows the host's current result as a panorama in a dialog. The view has a fixed size taken from
 * the primary screen and is rendered by MP_MT_CalcPanoramaView for the current yaw, pitch and
 * zoom. Mouse drags and wheel turns only set speeds and a zoom target. A timer started in
 * showEvent calls calcView, and each Tick moves the angles, damps the speeds, eases the zoom and
 * renders a new pixmap, unless everything is at rest. The automatic tour swaps drag motion for a
 * fixed path driven by a counter. The two mouse-inversion flags are kept in panorama.ini in the
 * user settings folder.
 */
#include "ui/views/hdrpanoramaview.h"

#include "engine/MP_calc.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/seams/viewhost.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrcursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {
// Just under pi/2 radians. Tick holds the pitch inside plus or minus this value, so the view can
// look almost straight up or down but never past it.
constexpr float kPitchLimit = 1.5707963f;
constexpr float kPi = 3.14159265358979f;
} // namespace

// ---- scroll area and label ----------------------------------------------------------

void panoviewQScrollArea::mousePressEvent(QMouseEvent* event)
{
    // The drag is measured from this press point, not from the last move, so holding the pointer
    // far from it keeps turning fast, like a joystick.
    m_ptPress = event->position().toPoint();
    QScrollArea::mousePressEvent(event);
}

void panoviewQScrollArea::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves with a button held count as drags. Plain mouse tracking moves emit nothing.
    if (event->buttons() != Qt::NoButton) {
        const QPoint p = event->position().toPoint();
        // The offset is press minus current. A pointer moved 150 px left of the press gives dx =
        // +150.
        emit cursorDrag(m_ptPress.x() - p.x(), m_ptPress.y() - p.y());
    }
    QScrollArea::mouseMoveEvent(event);
}

void panoviewQScrollArea::wheelEvent(QWheelEvent* event)
{
    // No zoom while the left button drags. The event is accepted either way, so the scroll area
    // never scrolls on the wheel.
    if (!(event->buttons() & Qt::LeftButton))
        emit wheelZoom(event->angleDelta().y());
    event->accept();
}

void panoviewQLabel::paintEvent(QPaintEvent*)
{
    const QPixmap pm = pixmap();
    if (pm.isNull())
        return;
    QPainter painter(this);
    // Source mode puts the pixmap's pixels down as they are, including alpha, with no blending
    // over the background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(rect(), pm);
}

// ---- dialog -------------------------------------------------------------------------

QSize HDRPanoramaView::CalcViewSize(const QSize& screen)
{
    // Starts at 80 % of the screen width and steps down by 5 % until half that width fits under
    // the screen height. For example, 1000 x 300 gives 592 x 288 at 60 %.
    float f = 0.8f;
    int w = 16, h = 16;
    for (int i = 0; i < 15; ++i) {
        const float widthF = f * static_cast<float>(screen.width());
        // Both sides are rounded down to multiples of 16.
        w = static_cast<int>(widthF) & ~15;
        h = static_cast<int>(widthF * 0.5f) & ~15;
        if (h < screen.height())
            break;
        f -= 0.05f;
    }
    // A screen too small for any view still gets one block.
    return QSize(w > 16 ? w : 16, h > 16 ? h : 16);
}

QString HDRPanoramaView::SettingsPath() { return lumivex::platform::userSettingsFolder() + QStringLiteral("panorama.ini"); }

HDRPanoramaView::HDRPanoramaView(QWidget* parent) : HDRInfoDialog(parent)
{
    setObjectName(QStringLiteral("panorama_window"));
    m_fTimerInterval = 1.0f;
    m_bMouseVertikalInvert = false;
    m_bMouseHorizontalInvert = false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // If there is no primary screen, a 1440 x 900 screen is assumed.
    const QSize view = CalcViewSize(screen ? screen->geometry().size() : QSize(1440, 900));
    m_iViewWidth = view.width();
    m_iViewHeight = view.height();
    setWindowIcon(QIcon::fromTheme(QStringLiteral("ProgrammSmybol"), QIcon()));
    setWindowTitle(tr("Panorama Viewer"));

    auto* column = new QVBoxLayout;
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    GetMainLayout()->addLayout(column);

    m_pScrollArea = new panoviewQScrollArea(this);
    column->addWidget(m_pScrollArea);
    m_pScrollArea->setAlignment(Qt::AlignCenter);
    m_pScrollArea->setCursor(HDRCursor::DragDirection);
    // The view always fits its area exactly, so scroll bars are never needed. The scroll area
    // serves only to catch the mouse.
    m_pScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollArea->setFixedSize(m_iViewWidth, m_iViewHeight);
    m_pScrollArea->setMouseTracking(true);
    connect(m_pScrollArea, &panoviewQScrollArea::wheelZoom, this, &HDRPanoramaView::wheelZoom);
    connect(m_pScrollArea, &panoviewQScrollArea::cursorDrag, this, &HDRPanoramaView::cursorDrag);

    m_pViewLabel = new panoviewQLabel(m_pScrollArea);
    m_pViewLabel->setMouseTracking(false);
    // Until a render is timed, showEvent sizes the timer from this value, which gives 1.5 * 1000 +
    // 1 = 1501 ms.
    m_pViewLabel->m_fLastRenderTime = 1000.0f;
    m_pScrollArea->setWidget(m_pViewLabel);
    m_pViewLabel->setScaledContents(true);
    m_pViewLabel->setFixedSize(m_iViewWidth, m_iViewHeight);

    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto makeButton = [&](const QString& text, const char* icon, int width, Qt::Alignment align, bool checkable,
                          const QString& tip) {
        auto* b = new QPushButton(text, this);
        if (icon)
            b->setIcon(QIcon::fromTheme(QLatin1String(icon), QIcon()));
        b->setFixedSize(width, 34);
        b->setCheckable(checkable);
        b->setToolTip(_gui::HtmlToolTip(tip));
        row->addWidget(b, 0, align | Qt::AlignBottom);
        return b;
    };
    m_pResetButton = makeButton(tr("Panorama Reset"), nullptr, 106, Qt::AlignLeft, false,
                                tr("tooltip Panoramaview reset"));
    m_pVertikalInvertButton = makeButton(QString(), "MouseInvertVertikal", 34, Qt::AlignRight, true,
                                         tr("tooltip Panoramaview MouseVertikalInvert"));
    m_pHorizontalInvertButton = makeButton(QString(), "MouseInvertHorizontal", 34, Qt::AlignLeft, true,
                                           tr("tooltip Panoramaview MouseHorizontalInvert"));
    m_pAutoButton = makeButton(tr("Panorama Automatic"), nullptr, 106, Qt::AlignLeft, true,
                               tr("tooltip Panoramaview automatic"));
    m_pExitButton = makeButton(tr("Panorama Exit"), nullptr, 106, Qt::AlignRight, false,
                               tr("tooltip Panoramaview verlassen"));
    // Return closes the viewer; it must not turn the view back unasked.
    m_pExitButton->setDefault(true);
    connect(m_pResetButton, &QPushButton::clicked, this, &HDRPanoramaView::resetClicked);
    connect(m_pVertikalInvertButton, &QPushButton::clicked, this, &HDRPanoramaView::mouseVertikalInvertClicked);
    connect(m_pHorizontalInvertButton, &QPushButton::clicked, this, &HDRPanoramaView::mouseHorizontalInvertClicked);
    connect(m_pAutoButton, &QPushButton::clicked, this, &HDRPanoramaView::autoClicked);
    connect(m_pExitButton, &QPushButton::clicked, this, &HDRPanoramaView::exitClicked);

    // This must come after the buttons are built, because StopTour unchecks the automatic button.
    resetClicked();
    m_iTourCounter = 0;
}

bool HDRPanoramaView::IsIdle() const
{
    // At rest means the zoom is within 0.01 of its target, both speeds are close to zero, and
    // neither a forced redraw nor the tour is pending.
    return std::fabs(m_fZoom - m_fZoomTarget) < 0.01f && std::fabs(m_fYawSpeed) < 0.0001f &&
           std::fabs(m_fPitchSpeed) < 0.0001f && !m_bForceRedraw && !m_bAutoTour;
}

void HDRPanoramaView::calcView()
{
    // Nothing moves: the picture stays and no render is asked for.
    if (IsIdle())
        return;
    m_Gate.Run([this] { Tick(); });
}

void HDRPanoramaView::Tick()
{
    const double t0 = MP_UI_GetActualTime();
    // The timer interval in ms. Each step below is scaled by I / 30, so speeds, damping and zoom
    // easing are rates per 30 ms whatever the interval is.
    const float I = m_fTimerInterval;
    const float z0 = m_fZoom;
    if (IsIdle()) // also after a deferred request
        return;
    m_fYaw += m_fYawSpeed * I / 30.0f;
    m_fPitch += m_fPitchSpeed * I / 30.0f;
    // Reaching either pitch limit also kills the pitch speed, so the view does not press against
    // the limit on later ticks.
    if (m_fPitch <= -kPitchLimit) {
        m_fPitch = -kPitchLimit;
        m_fPitchSpeed = 0.0f;
    } else if (m_fPitch >= kPitchLimit) {
        m_fPitch = kPitchLimit;
        m_fPitchSpeed = 0.0f;
    }
    if (m_bAutoTour) {
        // The tour sets yaw and pitch outright from slow sums of sine and cosine. The yaw stays
        // within about plus or minus 1.77 pi and the pitch within plus or minus 0.24 rad.
        m_iTourCounter += 4;
        const float n = static_cast<float>(m_iTourCounter);
        m_fYaw = static_cast<float>(kPi * std::sin(static_cast<double>(1.3f * n * 0.000473f * I / 30.0f)) +
                                    0.7721f * kPi * std::cos(static_cast<double>(1.3f * n * 0.000179f * I / 30.0f)));
        m_fPitch = static_cast<float>(0.12 * std::cos(static_cast<double>(1.2f * n * 0.0037f * I / 30.0f)) +
                                      0.12 * std::sin(static_cast<double>(1.2f * n * 0.0017f * I / 30.0f)));
    } else {
        // Without the tour, drag speeds decay. At I = 30 they keep 95 % per tick.
        const float g = 1.0f - 0.05f * I / 30.0f;
        m_fYawSpeed *= g;
        m_fPitchSpeed *= g;
    }
    // The zoom closes 10 % of its gap per 30 ms. For example, 1.3 toward 1.0 at I = 30 gives 1.27.
    m_fZoom = z0 + (m_fZoomTarget - z0) * 0.1f * I / 30.0f;

    IViewHost* host = ViewSeams::Host();
    int w = 0, h = 0;
    const unsigned short* src = host ? host->GetActualResultBuffer(&w, &h) : nullptr;
    // This is one 4-byte pixel for each view pixel.
    const size_t bytes = static_cast<size_t>(m_iViewWidth) * static_cast<size_t>(m_iViewHeight) * 4;
    // With no host or an empty result, nothing is rendered and the label keeps its old pixmap, but
    // the forced redraw is still cleared.
    auto* view = src && w > 0 && h > 0 ? static_cast<unsigned int*>(MP_UpdateBuffer(bytes)) : nullptr;
    if (view) {
        MP_MT_CalcPanoramaView(m_iViewWidth, m_iViewHeight, m_iViewWidth, w, h, src, m_fYaw, m_fPitch, m_fZoom, view);
        m_pViewLabel->setPixmap(ViewPixmap(view, m_iViewWidth, m_iViewHeight));
    }
    m_pViewLabel->m_fLastRenderTime = static_cast<float>(MP_UI_CalcTimeDifference(t0));
    m_bForceRedraw = false;
}

void HDRPanoramaView::StopTour()
{
    m_bAutoTour = false;
    m_pAutoButton->setChecked(false);
}

void HDRPanoramaView::resetClicked()
{
    m_bForceRedraw = true;
    // The view starts facing about a quarter turn round. It zooms in from 1.3 to 1.0 with a slight
    // yaw drift that then damps out.
    m_fYaw = -1.57f;
    m_fPitch = 0.0f;
    m_fYawSpeed = 0.003f;
    m_fPitchSpeed = 0.0f;
    m_fZoom = 1.3f;
    m_fZoomTarget = 1.0f;
    StopTour();
}

void HDRPanoramaView::mouseVertikalInvertClicked()
{
    m_bMouseVertikalInvert = m_pVertikalInvertButton->isChecked();
    MouseInvertToSettings();
}

void HDRPanoramaView::mouseHorizontalInvertClicked()
{
    m_bMouseHorizontalInvert = m_pHorizontalInvertButton->isChecked();
    MouseInvertToSettings();
}

void HDRPanoramaView::autoClicked()
{
    if (m_pAutoButton->isChecked()) {
        // The tour drops drag speeds and eases back to zoom 1. m_iTourCounter is not reset here,
        // so the path resumes where it stopped.
        m_bAutoTour = true;
        m_fYawSpeed = 0.0f;
        m_fPitchSpeed = 0.0f;
        m_fZoomTarget = 1.0f;
    } else {
        m_bAutoTour = false;
    }
}

void HDRPanoramaView::exitClicked() { close(); }

void HDRPanoramaView::wheelZoom(qint32 delta)
{
    // One wheel notch of 120 multiplies the target by 1.48 and -120 by 0.52, both relative to the
    // current zoom. The result is kept within 1/3 to 10.
    float target = (static_cast<float>(delta) * 0.004f + 1.0f) * m_fZoom;
    if (!(target >= 1.0f / 3.0f)) // also not-a-number
        target = 1.0f / 3.0f;
    if (target > 10.0f)
        target = 10.0f;
    m_fZoomTarget = target;
    StopTour();
}

void HDRPanoramaView::cursorDrag(qint32 dx, qint32 dy)
{
    // Dividing by the square root of the zoom slows turning when zoomed in. A 150 px drag gives a
    // yaw speed of 0.02 at zoom 1 and 0.01 at zoom 4.
    const float s = std::sqrt(m_fZoom);
    m_fYawSpeed = static_cast<float>(dx) / (m_bMouseHorizontalInvert ? -15000.0f : 15000.0f) / s * 2.0f;
    // Without inversion, moving the pointer above the press point (dy > 0) gives a negative pitch
    // speed.
    m_fPitchSpeed = static_cast<float>(dy) / (m_bMouseVertikalInvert ? 7500.0f : -7500.0f) / s * 2.0f;
    StopTour();
}

void HDRPanoramaView::showEvent(QShowEvent* event)
{
    m_bForceRedraw = true;
    calcView();
    // The interval is the first render's time plus half again, plus 1 ms. For example, 20 ms gives
    // 31 ms. The same value scales Tick's steps.
    m_fTimerInterval = 1.5f * m_pViewLabel->m_fLastRenderTime + 1.0f;
    // One timer, also when the dialog is shown again after being minimised.
    delete m_pTimer;
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &HDRPanoramaView::calcView);
    m_pTimer->start(static_cast<int>(m_fTimerInterval));
    MouseInvertFromSettings();
    QDialog::showEvent(event);
}

void HDRPanoramaView::done(int result)
{
    // With the timer gone, calcView no longer runs after the dialog closes. showEvent builds a new
    // one.
    delete m_pTimer;
    m_pTimer = nullptr;
    QDialog::done(result);
}

void HDRPanoramaView::MouseInvertFromSettings()
{
    if (!QFileInfo(SettingsPath()).isFile())
        return; // missing, or no file (a named pipe would wait for a writer)
    QSettings ini(SettingsPath(), QSettings::IniFormat);
    // Missing keys read as false.
    m_bMouseVertikalInvert = ini.value(QStringLiteral("mousevertikalinvert"), false).toBool();
    m_bMouseHorizontalInvert = ini.value(QStringLiteral("mousehorizontalinvert"), false).toBool();
    // setChecked emits no clicked signal, so loading does not write the settings straight back.
    m_pVertikalInvertButton->setChecked(m_bMouseVertikalInvert);
    m_pHorizontalInvertButton->setChecked(m_bMouseHorizontalInvert);
}

void HDRPanoramaView::MouseInvertToSettings()
{
    lumivex::platform::ensureFolder(lumivex::platform::userSettingsFolder());
    // Both flags are written together each time, whichever button changed.
    const bool written = lumivex::platform::WriteSettings(SettingsPath(), [this](QSettings& ini) {
        ini.setValue(QStringLiteral("mousevertikalinvert"), m_bMouseVertikalInvert);
        ini.setValue(QStringLiteral("mousehorizontalinvert"), m_bMouseHorizontalInvert);
        return true;
    });
    if (!written) {
        HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"),
                          tr("Die Einstellungen konnten nicht gespeichert werden: %1")
                              .arg(QDir::toNativeSeparators(SettingsPath())),
                          QString(), tr("Ok"));
        box.exec();
    }
}
