/*
 * Implements the progress window and the guard thread that shows it. A guard becomes the current
 * instance under the class-wide mutex. It reuses the spare window or builds one, connects queued
 * signals to it, and starts a worker that waits out the show delay before emitting showWindow. The
 * static AddMessage family finds the current guard under that mutex, folds each category's best
 * fraction into a clamped total, registers as an active poster and emits outside the lock. The
 * destructor quits, waits until no poster remains, and keeps a progress-only window as the next
 * guard's spare.
 */
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/textcontrast.h"
#include "ui/toolkit/resourceinit.h"

#include "engine/MP_calc.h"
#include "ui/toolkit/modalhook.h"
#include "ui/toolkit/styleengine.h"

#include <QBoxLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMainWindow>
#include <QWindow>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <mutex>
#include <utility>

namespace {

// Replaces the style engine's placeholder codes with the current theme's values. Every sheet in
// this file is resolved here when a window is built, so a window keeps the theme it was built
// under.
QString themed(const char* sheet) { return CStyleEngine::instance().ReplaceStyleSheetCodes(QLatin1String(sheet)); }


// Resolved through themed in the constructor; the window is reused only while builtFor still
// yields the key it was built with.
const char* const kLogSheet =
    "QTextEdit { border: 1px solid #STYLE_BORDERCOLOR; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop:0 #STYLE_BACKGROUND+3, stop:1 #STYLE_BACKGROUND+2) } QScrollBar:vertical { border: 1px solid "
    "#STYLE_BORDERCOLOR; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop:0 #STYLE_BACKGROUND+3, stop:1 "
    "#STYLE_BACKGROUND+2); width: 11px; margin: 22px 0 22px 0; } QScrollBar::handle:vertical { border: 1px solid "
    "#STYLE_BORDERCOLOR; border-radius: STYLE_BORDERRADIUS-2; background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: "
    "0, stop: 0 #STYLE_MAINCOLOR-2, stop: 0.5 #STYLE_MAINCOLOR, stop: 1 #STYLE_MAINCOLOR-1); min-height: 20px; } "
    "QScrollBar::handle:vertical:hover { border: 1px solid #STYLE_BORDERCOLOR; border-radius: STYLE_BORDERRADIUS-2; "
    "background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #STYLE_MAINCOLOR, stop: 0.5 "
    "#STYLE_MAINCOLOR+2, stop: 1 #STYLE_MAINCOLOR+1); min-height: 20px; } QScrollBar::add-line:vertical { border: "
    "1px solid #STYLE_BORDERCOLOR+1; border-radius: STYLE_BORDERRADIUS-2; background: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1, stop:0 #STYLE_BACKGROUND+6, stop:1 #STYLE_BACKGROUND+3); height: 20px; subcontrol-position: "
    "bottom; subcontrol-origin: margin; } QScrollBar::sub-line:vertical { border: 1px solid #STYLE_BORDERCOLOR+1; "
    "border-radius: STYLE_BORDERRADIUS-2; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop:0 "
    "#STYLE_BACKGROUND+3, stop:1 #STYLE_BACKGROUND+6); height: 20px; subcontrol-position: top; subcontrol-origin: "
    "margin; } QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { border: 1px solid "
    "#STYLE_BORDERCOLOR+1; width: 3px; height: 3px; background: white; } QScrollBar::add-page:vertical, "
    "QScrollBar::sub-page:vertical { background: none; }";

const char* const kProgressBarSheet =
    "QProgressBar { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #STYLE_BACKGROUND, stop: 0.50 "
    "#STYLE_BACKGROUND+1, stop: 1.0 #STYLE_BACKGROUND); border: 1px solid #STYLE_BORDERCOLOR; border-radius: "
    "STYLE_BORDERRADIUS; color: #STYLE_PROBARTEXTCOL; font: bold 11px; text-align: center; } QProgressBar::chunk { "
    "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #STYLE_MAINCOLOR-1, stop: 0.50 "
    "#STYLE_MAINCOLOR+3, stop: 1.0 #STYLE_MAINCOLOR-2);  border-radius: STYLE_BORDERRADIUS-2; margin:  2px;  color: "
    "#STYLE_PROBARTEXTCOL; }";

const char* const kButtonSheet =
    "QPushButton { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #STYLE_BACKGROUND+3, stop: "
    "1 #STYLE_BACKGROUND+2); border: 1px solid #STYLE_BORDERCOLOR; border-radius: STYLE_BORDERRADIUS-1;  color: "
    "#STYLE_TEXTCOLOR+1; } QPushButton:disabled { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0 #STYLE_BACKGROUND+4, stop: 1 #STYLE_BACKGROUND+5); border: 1px solid #STYLE_BORDERCOLOR; "
    "border-radius: STYLE_BORDERRADIUS-1;  color: #STYLE_TEXTCOLOR-4; } QPushButton:hover { background-color: "
    "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #STYLE_MAINCOLOR, stop: 1 #STYLE_MAINCOLOR+1); border: 1px "
    "solid #STYLE_MAINCOLOR+3; border-radius: STYLE_BORDERRADIUS-1;  color: #STYLE_TEXTCOLOR+1; } "
    "QPushButton:hover:checked { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
    "#STYLE_MAINCOLOR+1, stop: 1 #STYLE_MAINCOLOR+3); border: 1px solid #STYLE_MAINCOLOR+3; border-radius: "
    "STYLE_BORDERRADIUS-1;  color: #STYLE_TEXTCOLOR+1; } QPushButton:checked { background-color: qlineargradient(x1: "
    "0, y1: 0, x2: 0, y2: 1, stop: 0 #STYLE_MAINCOLOR, stop: 1 #STYLE_MAINCOLOR+1); border: 1px solid "
    "#STYLE_MAINCOLOR; border-radius: STYLE_BORDERRADIUS-1;  color: #STYLE_TEXTCOLOR+1; } QPushButton:pressed { "
    "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #STYLE_MAINCOLOR-2, stop: 1 "
    "#STYLE_MAINCOLOR-1); border: 1px solid #STYLE_BORDERCOLOR; border-radius: STYLE_BORDERRADIUS-1;  color: "
    "#STYLE_TEXTCOLOR+1; }";

// The engine's progress entry: the engine passes an int category, the guard
// takes an unsigned one; a negative category means "no progress" and is
// dropped rather than wrapped.
void forwardEngineMessage(int category, float fraction)
{
    if (category < 0)
        return;
    HDRProgressThread::AddMessage(static_cast<unsigned int>(category), fraction);
}

// What a window is built for: its style sheet and its texts' language.
QString builtFor(const QString& sheet) { return sheet + QLatin1Char('\n') + HDRProgressWindow::tr("Fortfahren"); }

// The window of the last guard that showed progress only, hidden: the next
// guard shows it again instead of building one (its style sheets, icons and
// layout cost more than many a short guard's work). The GUI thread's alone.
HDRProgressWindow* s_pSpareWindow = nullptr;

// The window a progress window belongs to: the modal dialog in front, else
// the active window, else the program's main window; null for none.
QWidget* ownerOf(const QWidget* progress)
{
    // The modal widget is tried before the active window. The progress window itself is skipped,
    // so it is never made transient for itself.
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (w && w->window() != progress && w->isVisible())
            return w->window();
    // Fallback: the first visible QMainWindow in the order Qt lists the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != progress && w->isVisible() && qobject_cast<QMainWindow*>(w))
            return w;
    return nullptr;
}

// Shows the window above the window it belongs to (see showEvent): raised,
// where no window manager keeps it there.
void showAbove(QWidget* progress)
{
    progress->show();
    progress->raise();
}

} // namespace

// ---- HDRProgressWindow ------------------------------------------------------------

HDRProgressWindow::HDRProgressWindow()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
{
    LumivexInitResources(); // before the first theme icon is looked up
    setWindowIcon(QIcon::fromTheme(QStringLiteral("ProgrammSmybol")));
    // Application-modal: while it is shown, the program's other windows take no input.
    setWindowModality(Qt::ApplicationModal);
    m_uiMaxMessageType = 0;

    // Two rows: the log on top, hidden until ShowLog; below it the bar, the wait icon and the two
    // hidden buttons.
    QVBoxLayout* outer = new QVBoxLayout(this);
    QHBoxLayout* logRow = new QHBoxLayout();
    logRow->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(logRow);
    outer->setContentsMargins(10, 5, 10, 5);
    m_pLog = new QTextEdit(this);
    m_pLog->setReadOnly(true);
    // The log's fixed height is exactly what ShowLog lets the window grow by.
    m_pLog->setFixedHeight(200);
    m_pLog->hide();
    m_pLog->setStyleSheet(themed(kLogSheet));
    logRow->addWidget(m_pLog);

    QHBoxLayout* barRow = new QHBoxLayout();
    barRow->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(barRow);
    outer->setContentsMargins(10, 5, 10, 5);

    m_pProgressBar = new QProgressBar(this);
    m_pProgressBar->setFixedWidth(400);
    m_pProgressBar->setTextVisible(true);
    // receiveMessage scales the total to this range, e.g. a total of 0.375 sets 37.
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->setValue(0);
    m_pProgressBar->setStyleSheet(themed(kProgressBarSheet));
    barRow->addWidget(m_pProgressBar);

    m_pWaitLabel = new QLabel(this);
    m_pWaitLabel->setPixmap(QIcon::fromTheme(QStringLiteral("ProgressWait")).pixmap(32, 32));
    m_pWaitLabel->setAlignment(Qt::AlignCenter);
    m_pWaitLabel->setScaledContents(false);
    // Same size as both buttons, so the row keeps its width when EnableCancelButton or
    // EnableContinueButton swaps the icon for a button.
    m_pWaitLabel->setFixedSize(34, 34);
    barRow->addWidget(m_pWaitLabel);

    const QString buttonSheet = themed(kButtonSheet);
    m_pContinueButton = new QPushButton(QIcon::fromTheme(QStringLiteral("ProgressContinue")), QString(), this);
    m_pContinueButton->setFixedSize(34, 34);
    m_pContinueButton->setToolTip(_gui::HtmlToolTip(tr("Fortfahren")));
    m_pContinueButton->hide();
    m_pContinueButton->setStyleSheet(buttonSheet);
    barRow->addWidget(m_pContinueButton);

    m_pStopButton = new QPushButton(QIcon::fromTheme(QStringLiteral("ProgressStop")), QString(), this);
    m_pStopButton->setFixedSize(34, 34);
    m_pStopButton->setToolTip(_gui::HtmlToolTip(tr("Abbrechen")));
    // Disabled until EnableCancelButton; ShowsProgressOnly requires it still disabled for reuse.
    m_pStopButton->setEnabled(false);
    m_pStopButton->setStyleSheet(buttonSheet);
    m_pStopButton->hide();
    barRow->addWidget(m_pStopButton);

    // The window is centred at its natural size and then fixed to it; only ShowLog lifts that.
    CenterToScreen();
    setFixedSize(size());
}

bool HDRProgressWindow::ShowsProgressOnly(const QString& built) const
{
    // A notice (type 1) still allows reuse. An error, a visible log, a hidden wait icon, any
    // visible button or an enabled stop button all prevent it.
    return m_strBuiltFor == built && m_uiMaxMessageType <= 1 && m_pLog->isHidden() && !m_pWaitLabel->isHidden() &&
           m_pContinueButton->isHidden() && m_pStopButton->isHidden() && !m_pStopButton->isEnabled();
}

void HDRProgressWindow::Reset(const QString& title)
{
    // Visibility is not reset: ShowsProgressOnly already required the widgets to be in their
    // initial state. Only content, level and title are cleared.
    m_pLog->clear();
    m_uiMaxMessageType = 0;
    m_pProgressBar->setValue(0);
    SetWindowTitle(title);
    CenterToScreen();
}

void HDRProgressWindow::SetWindowTitle(const QString& title)
{
    // The base title is kept apart so that updateWindowTitle can append a suffix to it again and
    // again.
    m_strTitle = title;
    setWindowTitle(title);
}

void HDRProgressWindow::updateWindowTitle(QString suffix)
{
    // The base title and what is in progress, in the order and with the words
    // of the language ("%1": the base title, "%2": the suffix); markers the
    // translation leaves out are dropped.
    QString title = tr("%1 %2", "progress window title: base title, then what is in progress");
    // E.g. base "A", suffix "B" and the untranslated "%1 %2" give "A B". Only the first "%2" is
    // replaced, and a translation without it drops the suffix.
    title.replace(QLatin1String("%1"), m_strTitle);
    const int at = title.indexOf(QLatin1String("%2"));
    if (at >= 0)
        title.replace(at, 2, suffix);
    setWindowTitle(title);
}

void HDRProgressWindow::receiveMessage(SMessage message, f32 total)
{
    if (!message.strText.isEmpty()) {
        // Light green, yellow and red read well on the dark styles' log; on a
        // light style's log the same hues, dark, or the lines hardly show.
        QColor colour(128, 255, 128), dark(0, 75, 0);
        // Type 0 and any unknown type stay green, 1 yellow, 2 red.
        if (message.uiType == 1) {
            colour = QColor(255, 255, 128);
            dark = QColor(80, 58, 0);
        } else if (message.uiType == 2) {
            colour = QColor(255, 128, 128);
            dark = QColor(130, 0, 0);
        }
        // An unresolved theme code gives an invalid colour, and the light hue is then kept
        // unchanged.
        const QColor background(themed("#STYLE_BACKGROUND+2"));
        if (background.isValid())
            colour = _gui::BetterReadable(colour, dark, background);
        m_pLog->setTextColor(colour);
        m_pLog->append(message.strText);
    }
    // A total of 0 leaves the bar where it is, so a text-only message never resets it.
    if (total > 0.0f)
        m_pProgressBar->setValue(static_cast<int>(total * 100.0f));
    // Quit reads this maximum: above 1 means an error was shown, and the guard waits for the
    // continue button.
    if (message.uiType > m_uiMaxMessageType)
        m_uiMaxMessageType = message.uiType;
}

void HDRProgressWindow::ShowLog()
{
    // Calling it again changes nothing, so the window grows only once.
    if (!m_pLog->isHidden())
        return;
    m_pLog->show();
    // The size was fixed with the log hidden: make room for it.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint().expandedTo(size()));
}

QPushButton* HDRProgressWindow::EnableCancelButton(bool showLog)
{
    // From here ShowsProgressOnly is false (stop enabled), so the window is deleted rather than
    // kept as spare.
    m_pWaitLabel->hide();
    m_pContinueButton->hide();
    m_pStopButton->setEnabled(true);
    m_pStopButton->show();
    if (showLog)
        ShowLog();
    CenterToScreen();
    return m_pStopButton;
}

void HDRProgressWindow::EnableContinueButton()
{
    m_pWaitLabel->hide();
    m_pContinueButton->show();
    // Goes through the current guard as a type 2 line with no fraction. It arrives queued, so the
    // maximum type reaches 2 once it is delivered.
    HDRProgressThread::AddMessage(0, tr("Es ist ein Fehler aufgetreten, Protokoll oder fortfahren"), 2);
    ShowLog();
    CenterToScreen();
    // The button has the keyboard, so that the prompt can be answered
    // without a mouse (also when the window is shown only now).
    m_pContinueButton->setFocus(Qt::OtherFocusReason);
    if (isVisible()) {
        raise(); // the prompt waits for the user: in front
        activateWindow();
    }
}

bool HDRProgressWindow::Continues()
{
    // Only with the prompt: the continue button shown and enabled.
    if (m_pContinueButton->isHidden() || !m_pContinueButton->isEnabled())
        return false;
    // The click reaches the guard's continueClicked through a queued connection.
    m_pContinueButton->click();
    return true;
}

void HDRProgressWindow::CenterToScreen()
{
    // Sizing first so that frameGeometry covers the current content.
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // E.g. an available area of 0..1919 by 0..1039 gives a centre of (959, 519). Without a primary
    // screen the window keeps its position.
    const QPoint centre((available.left() + available.right()) / 2, (available.top() + available.bottom()) / 2);
    QRect frame = frameGeometry();
    frame.moveCenter(centre);
    move(frame.topLeft());
}

QLabel* HDRProgressWindow::CreateLabel(const QString& iconName)
{
    QLabel* label = new QLabel(this);
    label->setFixedSize(48, 48);
    label->setPixmap(QIcon::fromTheme(iconName).pixmap(48, 48));
    label->setScaledContents(true);
    label->setFrameShape(QFrame::Box);
    label->setLineWidth(1);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    return label;
}

void HDRProgressWindow::closeEvent(QCloseEvent* event)
{
    // The guard hides the window once it has continued.
    event->ignore();
    Continues();
}

void HDRProgressWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
        // KeypadModifier admits the keypad Enter key.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            // The key is consumed only when it pressed continue; otherwise it gets the base
            // handling.
            if (Continues())
                return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void HDRProgressWindow::showEvent(QShowEvent* event)
{
    QWidget* active = QApplication::activeWindow();
    // Held in a QPointer, so a window deleted meanwhile reads as null in hideEvent.
    m_pPreviouslyActive = active != this ? active : nullptr;
    // It stands above the window it belongs to: transient for it (a window
    // manager keeps it above that one; without one, it is raised as shown),
    // not mapped beneath it where the modal window would take every click.
    if (QWindow* handle = windowHandle()) {
        QWidget* owner = ownerOf(this);
        // Without an owner, any transient parent from an earlier showing is cleared.
        handle->setTransientParent(owner ? owner->windowHandle() : nullptr);
    }
    QWidget::showEvent(event);
}

void HDRProgressWindow::hideEvent(QHideEvent* event)
{
    // Activation goes back only after a hide the program asked for, and only where no other window
    // has taken it.
    QWidget::hideEvent(event);
    // Going, the window took the activation with it, and no window system
    // promises to hand it back: the window the photographer worked in gets
    // it again, with the control that had the keyboard.
    QWidget* previous = m_pPreviouslyActive;
    m_pPreviouslyActive = nullptr;
    if (previous && previous->isVisible() && !event->spontaneous() &&
        (!QApplication::activeWindow() || QApplication::activeWindow() == this))
        previous->activateWindow();
}

// ---- HDRProgressThread ------------------------------------------------------------

QMutex HDRProgressThread::s_ClassMutex;
QWaitCondition HDRProgressThread::s_PostersDone;
HDRProgressThread* HDRProgressThread::s_pInstance = nullptr;
std::atomic<int> HDRProgressThread::s_iStanding{0};

// A plain counter with relaxed order; no other data is read through it.
bool HDRProgressThread::AnyStanding()
{
    return s_iStanding.load(std::memory_order_relaxed) > 0;
}

HDRProgressThread::HDRProgressThread(unsigned int categoryCount, unsigned int delay)
{
    Init(categoryCount, tr("Fortschritt"), delay);
}

HDRProgressThread::HDRProgressThread(unsigned int categoryCount, const QString& title, unsigned int delay)
{
    Init(categoryCount, title, delay);
}

void HDRProgressThread::Init(unsigned int categoryCount, const QString& title, unsigned int delay)
{
    static std::once_flag hookOnce;
    // Installs the engine hook once per process; later guards find it in place.
    std::call_once(hookOnce, [] { C_SetAddMessageHook(&forwardEngineMessage); });

    // Counted before the guard becomes current, so AnyStanding is true for all of its lifetime.
    s_iStanding.fetch_add(1, std::memory_order_relaxed);
    {
        QMutexLocker lock(&s_ClassMutex);
        // From here, posts from every thread reach this guard.
        s_pInstance = this;
        m_uiCategoryCount = categoryCount;
        m_bLocked = false;
        m_vCategories.clear();
        m_vNotices.clear();
    }
    // Written before start(), so run sees these values.
    m_bQuit = false;
    m_bWaitForContinue = false;
    m_uiDelay = delay;

    const QString sheet = themed("QWidget { background-color: #STYLE_BACKGROUND; }");
    const QString built = builtFor(sheet);
    m_bWindowHandedOut = false;
    // A spare built under another theme or language is deleted; a new window is then built below.
    if (s_pSpareWindow && !s_pSpareWindow->ShowsProgressOnly(built))
        delete std::exchange(s_pSpareWindow, nullptr); // built for another style or language
    if (s_pSpareWindow) {
        m_pWindow = std::exchange(s_pSpareWindow, nullptr);
        m_pWindow->Reset(title);
    } else {
        m_pWindow = new HDRProgressWindow();
        m_pWindow->SetWindowTitle(title);
        // Only a new window gets the sheet and the key; a reused one keeps both from its
        // construction.
        m_pWindow->setStyleSheet(sheet);
        m_pWindow->m_strBuiltFor = built;
    }

    // Registered so that queued connections can carry SMessage and f32 arguments across threads.
    qRegisterMetaType<SMessage>("SMessage");
    qRegisterMetaType<f32>("f32");
    // The worker emits from its own thread; queued, the show runs on the GUI thread. The window as
    // context ends the connection with the window.
    connect(this, &HDRProgressThread::showWindow, m_pWindow, [window = m_pWindow] { showAbove(window); },
            Qt::QueuedConnection);
    connect(this, &HDRProgressThread::repaintWindow, m_pWindow, qOverload<>(&QWidget::update), Qt::QueuedConnection);
    connect(this, &HDRProgressThread::sendMessage, m_pWindow, &HDRProgressWindow::receiveMessage,
            Qt::QueuedConnection);
    connect(this, &HDRProgressThread::updateWindowTitle, m_pWindow, &HDRProgressWindow::updateWindowTitle,
            Qt::QueuedConnection);
    // This object lives in the GUI thread, so the queued click is handled there, by Quit's event
    // loop.
    connect(m_pWindow->GetContinueButton(), &QPushButton::clicked, this, &HDRProgressThread::continueClicked,
            Qt::QueuedConnection);

    // With no delay the show is posted and delivered here by processEvents before the calculation
    // starts. User input is held back meanwhile. A repaint follows after 500 ms.
    if (delay == 0) {
        emit showWindow();
        HDRProgressWindow* window = m_pWindow;
        QTimer::singleShot(500, window, [window] { window->update(); });
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    start();
}

HDRProgressThread::~HDRProgressThread()
{
    // Joins the worker and, after an error, waits for the continue button.
    Quit();
    s_iStanding.fetch_sub(1, std::memory_order_relaxed);
    {
        QMutexLocker lock(&s_ClassMutex);
        s_pInstance = nullptr;
        // A poster that found this guard before it stopped being current may
        // still be emitting to it: wait until it is through.
        while (m_iActivePosters > 0)
            s_PostersDone.wait(&s_ClassMutex);
    }
    // Hidden while still itself, so it hands the activation back.
    m_pWindow->hide();
    HDRProgressWindow* window = std::exchange(m_pWindow, nullptr);
    // Kept only when there is no spare yet, no caller got the window through GetWindow, and it
    // showed progress only.
    if (!s_pSpareWindow && !m_bWindowHandedOut && window->ShowsProgressOnly(window->m_strBuiltFor)) {
        // What this guard posted to it and had not arrived yet (a show
        // from the worker thread among them) is not for the next guard.
        QCoreApplication::removePostedEvents(window, QEvent::MetaCall);
        s_pSpareWindow = window;
    } else {
        // Otherwise the window is deleted.
        delete window;
    }
}

HDRProgressThread::SCategory* HDRProgressThread::GetCategory(unsigned int category)
{
    // Linear search; the caller holds the class lock.
    for (SCategory& c : m_vCategories) {
        if (c.uiCategory == category)
            return &c;
    }
    return nullptr;
}

void HDRProgressThread::AddCategory(unsigned int category)
{
    // Opening a category twice keeps its fraction; a new one starts at 0.
    if (!GetCategory(category))
        m_vCategories.push_back({category, 0.0f});
}

HDRProgressThread* HDRProgressThread::AcquireCurrent()
{
    QMutexLocker lock(&s_ClassMutex);
    // Registered under the lock, so the destructor cannot finish before the matching
    // ReleasePoster.
    if (s_pInstance)
        ++s_pInstance->m_iActivePosters;
    return s_pInstance;
}

void HDRProgressThread::ReleasePoster(HDRProgressThread* guard)
{
    QMutexLocker lock(&s_ClassMutex);
    // The last poster out wakes a destructor waiting in its loop.
    if (--guard->m_iActivePosters == 0)
        s_PostersDone.wakeAll();
}

void HDRProgressThread::OpenCategory(unsigned int category, bool lock)
{
    QMutexLocker locker(&s_ClassMutex);
    HDRProgressThread* guard = s_pInstance;
    // A locked guard ignores further opens, so the categories stay as they were when it was
    // locked.
    if (!guard || guard->m_bLocked)
        return;
    guard->AddCategory(category);
    // Locking refuses any category not opened by then. Messages for such a category are dropped
    // entirely in AddMessage.
    guard->m_bLocked = lock;
}

void HDRProgressThread::AddMessage(const SMessage& message)
{
    HDRProgressThread* guard = nullptr;
    float total = 0.0f;
    {
        QMutexLocker lock(&s_ClassMutex);
        guard = s_pInstance;
        if (!guard)
            return;
        if (SCategory* c = guard->GetCategory(message.uiCategory)) {
            // A category's fraction never decreases.
            if (message.fProgress >= 0.0f && message.fProgress >= c->fProgress)
                c->fProgress = message.fProgress;
        } else if (guard->m_bLocked) {
            return;
        }
        if (message.uiType == 1 && !message.strText.isEmpty())
            guard->m_vNotices.emplace_back(message.uiCategory, message.strText);
        // E.g. with categoryCount 2 and fractions 1.0 and 0.5 the total is 0.75. Three finished
        // categories would give 1.5, clamped to 1.0.
        for (const SCategory& c : guard->m_vCategories)
            total += c.fProgress / static_cast<float>(guard->m_uiCategoryCount);
        total = MP_clamp(total, 0.0f, 1.0f);
        ++guard->m_iActivePosters;
    }
    // Emitted outside the lock; the queued connections deliver both to the window on the GUI
    // thread.
    emit guard->sendMessage(message, total);
    emit guard->repaintWindow();
    ReleasePoster(guard);
    // On the GUI thread this delivers the queued messages, so the window updates while the
    // calculation blocks the loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void HDRProgressThread::AddMessage(unsigned int category, const QString& text, unsigned int type, float fraction)
{
    SMessage message;
    message.uiCategory = category;
    message.strText = text;
    message.uiType = type;
    message.fProgress = fraction;
    AddMessage(message);
}

void HDRProgressThread::AddMessage(unsigned int category, const QString& text, unsigned int type)
{
    // -1 means no fraction, so only the text is posted.
    AddMessage(category, text, type, -1.0f);
}

void HDRProgressThread::AddMessage(unsigned int category, float fraction)
{
    // An empty text with type 0: only the fraction is posted.
    AddMessage(category, QString(), 0, fraction);
}

void HDRProgressThread::SetTitle(const QString& suffix)
{
    HDRProgressThread* guard = AcquireCurrent();
    if (!guard)
        return;
    emit guard->updateWindowTitle(suffix);
    emit guard->repaintWindow();
    ReleasePoster(guard);
}

void HDRProgressThread::ForcedQuit()
{
    HDRProgressThread* guard = nullptr;
    {
        QMutexLocker lock(&s_ClassMutex);
        // Only the pointer is read under the lock; Quit waits and processes events, which must not
        // happen under the class lock.
        guard = s_pInstance;
    }
    // The guards belong to the GUI thread, which is the only caller here.
    if (guard)
        guard->Quit();
}

void HDRProgressThread::Quit()
{
    bool waitForContinue = false;
    {
        QMutexLocker lock(&m_Mutex);
        m_bQuit = true;
        // Counts only messages the window has already received.
        if (m_pWindow && m_pWindow->GetMaxMessageType() > 1)
            m_bWaitForContinue = true;
        waitForContinue = m_bWaitForContinue;
        // Wakes the worker from its delay wait or its polling.
        m_WaitCondition.wakeAll();
    }
    if (waitForContinue && m_pWindow) {
        m_pWindow->EnableContinueButton();
        _gui::AnswerPrompt(m_pWindow);
        // Events keep flowing so that the queued click reaches continueClicked; the 50 ms wait
        // limits each round.
        while (isRunning()) {
            {
                QMutexLocker lock(&m_Mutex);
                m_WaitCondition.wait(&m_Mutex, 50);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    // Joins the worker; once it has finished, a later call returns at once.
    wait();
}

QStringList HDRProgressThread::Notices(unsigned int category) const
{
    // Under the class lock, since posters append notices under it.
    QMutexLocker lock(&s_ClassMutex);
    QStringList notices;
    for (const auto& notice : m_vNotices)
        if (notice.first == category)
            notices << notice.second;
    return notices;
}

void HDRProgressThread::continueClicked()
{
    QMutexLocker lock(&m_Mutex);
    m_bWaitForContinue = false;
    m_WaitCondition.wakeAll();
}

void HDRProgressThread::run()
{
    {
        QMutexLocker lock(&m_Mutex);
        // A guard ended before the worker ran shows nothing, unless a continue prompt is pending.
        if (m_bQuit && !m_bWaitForContinue)
            return;
        // Sleeps the delay in milliseconds or until Quit wakes it. With a delay of 0 it returns at
        // once and posts a second, harmless show.
        m_WaitCondition.wait(&m_Mutex, m_uiDelay);
        if (m_bQuit && !m_bWaitForContinue)
            return; // ended within the delay: the window is never shown
    }
    // Emitted outside m_Mutex, so Quit and continueClicked can take it meanwhile.
    emit showWindow();
    QMutexLocker lock(&m_Mutex);
    // The 250 ms timeouts only recheck the flags; a wake ends either loop sooner.
    while (!m_bQuit)
        m_WaitCondition.wait(&m_Mutex, 250);
    while (m_bWaitForContinue)
        m_WaitCondition.wait(&m_Mutex, 250);
}
