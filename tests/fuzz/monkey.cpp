// A photographer at random: the real main window (offscreen) driven through a
// long seeded sequence of what a photographer does: photographs of odd sizes
// opened (8 and 16 bit, 1 x 1, 1 x 5000, 3 x 2, ...), presets picked, chain
// operators added, removed, moved, switched on and off, sliders, spline and
// position pickers moved, undo points taken and restored, the preview zoomed
// and panned, docks and dialogs opened and closed, results saved in every
// format, projects saved and opened, a batch run on a small folder, language
// and style changed, the window closed and built again. Every prompt is
// answered by the harness at random. After each step the window's state is
// checked for plain contradictions.
//
// Kept out of CTest; build the "monkey" target (best in a sanitizer build)
// and run
//
//   monkey <seed> <steps> [seconds per step]
//
// or tests/fuzz/monkey.sh for a range of seeds. Each step prints
// "STEP <seed> <n> <action>" before it runs, so a failure is replayed with
// the same seed and step count; the program's own timers (thumbnails,
// progress windows) can lead a replay another way, so repeat a failing seed a
// few times. MONKEY_KEEP=1 keeps the session's folder. Exit codes: 0 done,
// 3 a step hung (the main thread's stack is printed in a sanitizer build),
// 4 a state check failed.

#include "app/hdrapplication.h"
#include "app/progresssink.h"
#include "app/startup.h"
#include "app/windowfactory.h"
#include "document/documentseams.h"
#include "document/series/exposureseries.h"
#include "document/globalstate.h"
#include "document/postprocessing/postprocessing.h"
#include "document/series/seriesseams.h"
#include "engine/MP_calc.h"
#include "engine/core/tables.h"
#include "engine/openclmanager.h"
#include "platform/launcher.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/modalhook.h"
#include "ui/toolkit/stylechooser.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/views/hdrimagepreview.h"

#include <FreeImage.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <pthread.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The main random sequence. A seed replays the same way only while every Rand and Chance draws
// from it in the same order.
std::mt19937_64 g_Rng;
// The editors' watcher draws from its own sequence: its ticks depend on time.
std::mt19937_64 g_WatchRng;
// The sequence Rand, Chance and RandUnit draw from. CModalWatcher points it at g_WatchRng for one
// tick and then back at g_Rng.
std::mt19937_64* g_pRng = &g_Rng;
unsigned long long g_Seed = 0;
// Number of the step running, or -1 outside the step loop. The watchdog ignores negative values.
std::atomic<long> g_Step{-1};
std::atomic<const char*> g_Action{""};
// Target of the watchdog's SIGQUIT, whose handler prints this thread's stack.
pthread_t g_MainThread;
QString g_Work;           // the harness's folder
// Fail removes this folder itself, because _exit skips the QTemporaryDir's destructor.
QTemporaryDir* g_pHome = nullptr;
HDRMainWindow* g_pWindow = nullptr;
// How deep Answer is nested. Beyond two levels, dialogs get no random changes, so prompts cannot
// open prompts without end.
int g_PromptDepth = 0;
QList<QWidget*> g_Answering; // prompts the hook is answering

// Returns a value from 0 to n - 1 as a draw modulo n. For n of 0 or 1 it returns 0 without
// drawing, so a one-element list does not move the sequence on.
int Rand(int n) { return n <= 1 ? 0 : int((*g_pRng)() % unsigned(n)); }
// Example: Chance(30) is true for the 30 draws 0 to 29 out of 100.
bool Chance(int percent) { return Rand(100) < percent; }
// A value from 0 to 1 inclusive, in steps of 1/100000.
float RandUnit() { return float((*g_pRng)() % 100001) / 100000.0f; }

// A step that runs longer than the limit: the main thread's stack, then exit 3.
void Watchdog(int seconds)
{
    // Polls g_Step every 250 ms. When a step with a number of 0 or more has run longer than the
    // limit, it sends SIGQUIT to the main thread, whose handler aborts and prints that thread's
    // stack. It then waits five seconds and exits with code 3, in case the abort did not end the
    // process.
    std::thread([seconds] {
        long seen = -2;
        auto since = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const long now = g_Step.load();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (now >= 0 && std::chrono::steady_clock::now() - since > std::chrono::seconds(seconds)) {
                std::fprintf(stderr, "HANG seed %llu step %ld action %s\n", g_Seed, now, g_Action.load());
                std::fflush(stderr);
                pthread_kill(g_MainThread, SIGQUIT);
                std::this_thread::sleep_for(std::chrono::seconds(5));
                _exit(3);
            }
        }
    }).detach();
}

void OnQuit(int)
{
    // Prints where the main thread stands (a sanitizer build symbolises it).
    std::fprintf(stderr, "main thread stack at the hang:\n");
    std::fflush(stderr);
    // Resets SIGABRT to the default action before aborting, so the abort ends the process even if
    // a handler had been installed for it.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// Each round handles pending events for up to 20 ms and then deletes the objects queued with
// deleteLater. Outside an event loop, processEvents alone leaves those objects alive.
void Settle(int rounds = 4)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Returns true as soon as done() holds, and false once more than ms milliseconds have passed.
// done() is checked before any events are processed, so a condition that already holds returns at
// once.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "STATE seed %llu step %ld action %s: %s\n", g_Seed, g_Step.load(), g_Action.load(), what);
    std::fflush(stderr);
    // Removes the session folder unless MONKEY_KEEP turned auto-remove off. Exit code 4 marks a
    // failed state check.
    if (g_pHome && g_pHome->autoRemove())
        g_pHome->remove();
    _exit(4);
}

// ---- photographs ----------------------------------------------------------------------

struct SPhotoKind {
    int width, height;
};
// Sizes including one-pixel edges and extreme aspect ratios such as 1 x 5000 and 5000 x 1.
const SPhotoKind kSizes[] = {{1, 1}, {1, 5000}, {5000, 1}, {3, 2}, {2, 3}, {17, 9}, {64, 48}, {301, 199}, {160, 120}};

// Writes a random photograph into photos and returns its path, or an empty string if allocation or
// saving failed. The 16-bit kind is always saved as TIFF. Other kinds are TIFF 40 percent of the
// time and PNG otherwise.
QString MakePhotograph()
{
    const SPhotoKind size = kSizes[Rand(int(std::size(kSizes)))];
    const int kind = Rand(4); // 0 RGB 8, 1 RGB 16, 2 grey 8, 3 RGBA 8
    FIBITMAP* bitmap = nullptr;
    if (kind == 1)
        bitmap = FreeImage_AllocateT(FIT_RGB16, size.width, size.height);
    else
        bitmap = FreeImage_Allocate(size.width, size.height, kind == 2 ? 8 : kind == 3 ? 32 : 24);
    if (!bitmap)
        return QString();
    if (kind == 2) {
        // The 8-bit grey kind gets a palette ramp, entry i = (i, i, i), so its index values read
        // as grey levels.
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
    const unsigned seed = unsigned((*g_pRng)());
    for (int y = 0; y < size.height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < size.width; ++x) {
            const unsigned v = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ seed);
            if (kind == 1) {
                auto* p = reinterpret_cast<FIRGB16*>(line) + x;
                p->red = WORD(v);
                // Green is a horizontal ramp and blue a vertical one. max(1, width - 1) avoids a
                // division by zero for one-pixel images. Example: width 64, x 63 gives green
                // 65535, or 255 in the 8-bit kinds.
                p->green = WORD((x * 65535) / std::max(1, size.width - 1));
                p->blue = WORD((y * 65535) / std::max(1, size.height - 1));
            } else if (kind == 2) {
                line[x] = BYTE(v >> 8);
            } else {
                const int bpp = kind == 3 ? 4 : 3;
                line[x * bpp + FI_RGBA_RED] = BYTE(v);
                line[x * bpp + FI_RGBA_GREEN] = BYTE((x * 255) / std::max(1, size.width - 1));
                line[x * bpp + FI_RGBA_BLUE] = BYTE((y * 255) / std::max(1, size.height - 1));
                if (bpp == 4)
                    line[x * bpp + FI_RGBA_ALPHA] = BYTE(v >> 16);
            }
        }
    }
    // The counter makes every file name unique for the session. The name also records the size, as
    // in p4_3x2.png.
    static int counter = 0;
    const bool tiff = kind == 1 || Chance(40);
    const QString path =
        QStringLiteral("%1/photos/p%2_%3x%4.%5")
            .arg(g_Work)
            .arg(counter++)
            .arg(size.width)
            .arg(size.height)
            .arg(tiff ? QStringLiteral("tif") : QStringLiteral("png"));
    const bool saved = FreeImage_Save(tiff ? FIF_TIFF : FIF_PNG, bitmap, QFile::encodeName(path).constData(), 0);
    FreeImage_Unload(bitmap);
    std::fprintf(stderr, "  photograph %s kind %d\n", qPrintable(path), kind);
    return saved ? path : QString();
}

QStringList Photographs()
{
    QStringList list;
    // Sorted by name, so a seeded Rand over the list picks the same file on a replay.
    for (const QString& name : QDir(g_Work + QStringLiteral("/photos")).entryList(QDir::Files, QDir::Name))
        list << g_Work + QStringLiteral("/photos/") + name;
    return list;
}

QString AnyPhotograph()
{
    const QStringList list = Photographs();
    // Makes a new photograph when there are none yet, and otherwise 30 percent of the time.
    // Otherwise it reuses a random existing one.
    return list.isEmpty() || Chance(30) ? MakePhotograph() : list[Rand(int(list.size()))];
}

QStringList Projects()
{
    QStringList list;
    for (const QString& name : QDir(g_Work + QStringLiteral("/projects")).entryList({QStringLiteral("*.lumivexProject")}, QDir::Files))
        list << g_Work + QStringLiteral("/projects/") + name;
    return list;
}

// ---- poking widgets ----------------------------------------------------------------------

void Click(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // Press and release go straight to the widget through sendEvent, at the same point and with no
    // move in between.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), widget->mapToGlobal(QPointF(at)), button,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

void Drag(QWidget* widget, QPoint from, QPoint to, int moves)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), widget->mapToGlobal(QPointF(from)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    for (int i = 1; i <= moves; ++i) {
        // QPoint division rounds, and the last move lands exactly on `to`. Example: from (0,0) to
        // (10,0) in 3 moves visits (3,0), (7,0) and (10,0).
        const QPoint p = from + (to - from) * i / moves;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), widget->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

QPoint RandomPoint(QWidget* widget, int margin = 0)
{
    // The margin lets points fall outside the widget by up to that many pixels. Example: width 100
    // and margin 20 give x from -20 to 119. A widget of size 0 still yields a point.
    const int w = std::max(1, widget->width() + 2 * margin), h = std::max(1, widget->height() + 2 * margin);
    return QPoint(Rand(w) - margin, Rand(h) - margin);
}

template <class T>
QList<T*> Visible(QWidget* root)
{
    QList<T*> found;
    if (!root)
        return found;
    // Keeps children that would be visible if root were shown and that are enabled, so a hidden
    // dialog's controls still count.
    for (T* child : root->findChildren<T*>())
        if (child->isVisibleTo(root) && child->isEnabled())
            found << child;
    return found;
}

// Buttons the harness never presses: they leave the program (help, links,
// hand-off to other programs) or only open a popup menu.
bool Forbidden(QAbstractButton* button)
{
    // Push buttons with a menu attached are left out, as are buttons whose object name, text or
    // tooltip mention "http".
    if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu())
        return true;
    const QString name = button->objectName() + button->text() + button->toolTip();
    return name.contains(QLatin1String("http"), Qt::CaseInsensitive);
}

// One random change of a random control under root; false when there was none.
bool PokeOne(QWidget* root, bool buttons)
{
    // Makes up to six tries at picking a kind of control. A kind with no candidate under root (or
    // kButton when `buttons` is false) costs one try. After six misses the function returns false.
    if (!root)
        return false;
    enum { kSlider, kSpin, kCombo, kCheck, kPicker, kButton, kLine, kKinds };
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int kind = Rand(kKinds);
        if (kind == kSlider) {
            const auto list = Visible<QAbstractSlider>(root);
            if (list.isEmpty())
                continue;
            QAbstractSlider* s = list[Rand(int(list.size()))];
            const int span = s->maximum() - s->minimum();
            // 15 percent of the time the value goes to either end of the range. Otherwise it is
            // uniform over minimum to maximum: Rand(span + 1) includes the maximum, and a span of
            // 0 gives the minimum.
            const int value = Chance(15) ? (Chance(50) ? s->minimum() : s->maximum())
                                         : s->minimum() + Rand(span + 1);
            std::fprintf(stderr, "  slider %s -> %d\n", s->metaObject()->className(), value);
            // Half of the HDRSlider pokes send real mouse events, and `value` goes unused in that
            // branch. The drag end may leave the slider by up to 20 pixels.
            if (qobject_cast<HDRSlider*>(s) && Chance(50)) {
                // As the hand does: a press, a drag, a release (or a double press).
                if (Chance(15)) {
                    const QPoint at = RandomPoint(s);
                    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), s->mapToGlobal(QPointF(at)),
                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(s, &dbl);
                } else {
                    Drag(s, RandomPoint(s), RandomPoint(s, 20), 1 + Rand(6));
                }
            } else if (Chance(50)) {
                // Holding the slider down while setting the value makes the change arrive as a
                // drag does, ending with a release.
                s->setSliderDown(true);
                s->setValue(value);
                s->setSliderDown(false);
            } else {
                s->setValue(value);
            }
            return true;
        }
        if (kind == kSpin) {
            const auto list = Visible<QAbstractSpinBox>(root);
            if (list.isEmpty())
                continue;
            QAbstractSpinBox* box = list[Rand(int(list.size()))];
            if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
                d->setValue(d->minimum() + (d->maximum() - d->minimum()) * RandUnit());
            else if (auto* i = qobject_cast<QSpinBox*>(box))
                i->setValue(i->minimum() + Rand(std::max(1, i->maximum() - i->minimum() + 1)));
            else
                continue;
            std::fprintf(stderr, "  spin box %s in %s -> %s\n", box->metaObject()->className(),
                         box->parentWidget() ? box->parentWidget()->metaObject()->className() : "",
                         qPrintable(box->text()));
            return true;
        }
        if (kind == kCombo) {
            const auto list = Visible<QComboBox>(root);
            if (list.isEmpty())
                continue;
            QComboBox* c = list[Rand(int(list.size()))];
            if (c->count() == 0)
                continue;
            const int index = Rand(c->count());
            std::fprintf(stderr, "  combo %s -> %d\n", qPrintable(c->objectName()), index);
            c->setCurrentIndex(index);
            // setCurrentIndex does not emit activated, which is the signal a user's choice sends,
            // so the harness emits it itself.
            emit c->activated(index);
            return true;
        }
        if (kind == kCheck) {
            QList<QAbstractButton*> list;
            for (QAbstractButton* b : Visible<QAbstractButton>(root))
                if ((b->isCheckable() || qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) && !Forbidden(b))
                    list << b;
            if (list.isEmpty())
                continue;
            QAbstractButton* b = list[Rand(int(list.size()))];
            std::fprintf(stderr, "  toggle '%s'\n", qPrintable(b->text()));
            // click() toggles a checkable button and emits clicked and toggled as a real press
            // would.
            b->click();
            return true;
        }
        if (kind == kPicker) {
            const auto list = Visible<HDRPositionPicker>(root);
            if (list.isEmpty())
                continue;
            HDRPositionPicker* p = list[Rand(int(list.size()))];
            std::fprintf(stderr, "  picker drag\n");
            // Of the picker pokes, 30 percent are single clicks up to 3 pixels outside the picker,
            // with the right button in 30 percent of those. The rest are drags.
            if (Chance(30))
                Click(p, RandomPoint(p, 3), Chance(70) ? Qt::LeftButton : Qt::RightButton);
            else
                Drag(p, RandomPoint(p), RandomPoint(p, 8), 1 + Rand(5));
            return true;
        }
        if (kind == kButton && buttons) {
            QList<QAbstractButton*> list;
            for (QAbstractButton* b : Visible<QAbstractButton>(root))
                if (!Forbidden(b))
                    list << b;
            if (list.isEmpty())
                continue;
            QAbstractButton* b = list[Rand(int(list.size()))];
            std::fprintf(stderr, "  press '%s' (%s)\n", qPrintable(b->text()), qPrintable(b->toolTip().left(40)));
            b->click();
            return true;
        }
        if (kind == kLine) {
            const auto list = Visible<QLineEdit>(root);
            if (list.isEmpty())
                continue;
            QLineEdit* edit = list[Rand(int(list.size()))];
            if (edit->isReadOnly())
                continue;
            // Texts include an empty one, umlauts with characters that file names forbid, blanks
            // only, and one long caption.
            static const char* const texts[] = {"", "Abend am Hafen", "ä/ö\\ü:*?", "x", "  ",
                                                "a very long caption that goes on and on and on and on"};
            std::fprintf(stderr, "  line edit\n");
            edit->setText(QString::fromUtf8(texts[Rand(int(std::size(texts)))]));
            // setText emits neither signal, so both are emitted here as pressing Enter would.
            emit edit->editingFinished();
            emit edit->returnPressed();
            return true;
        }
    }
    return false;
}

// ---- prompts ------------------------------------------------------------------------------

QString ResultPath()
{
    // The five formats of the save dialog, now and then one it does not offer.
    static const char* const suffixes[] = {"jpg", "tif", "png", "tiff", "jp2", "JPG", "tif32", "exr", "psd", ""};
    static int counter = 0;
    // 85 percent of names use one of the first five suffixes. The rest draw from the last five,
    // including one the program may not know and an empty one. Example: kind 9 gives "r7.", with a
    // trailing dot.
    const int kind = Chance(85) ? Rand(5) : 5 + Rand(5);
    return QStringLiteral("%1/results/r%2.%3").arg(g_Work).arg(counter++).arg(QLatin1String(suffixes[kind]));
}

// Fills a batch window with up to three copied photographs. It may start the run, and sometimes
// cancels it, then closes the window. Picks can repeat, and a copy onto an existing name fails, so
// the folder may hold fewer than three files.
void RunBatch(HDRBatchWindow* batch)
{
    batch->show();
    Settle();
    QDir().mkpath(g_Work + QStringLiteral("/batchsrc"));
    // A small folder: a few photographs of the session.
    const QStringList photos = Photographs();
    for (int i = 0; i < std::min<int>(3, int(photos.size())); ++i) {
        const QString source = photos[Rand(int(photos.size()))];
        QFile::copy(source, g_Work + QStringLiteral("/batchsrc/") + QFileInfo(source).fileName());
    }
    // In mode 0 the paths are always filled in. In other modes they are filled half the time, and
    // only mode 0 ever starts a run.
    if (batch->m_iWindowMode == 0 || Chance(50)) {
        batch->m_pSourcePathEdit->setText(g_Work + QStringLiteral("/batchsrc"));
        batch->m_pTargetPathEdit->setText(g_Work + QStringLiteral("/batchout"));
        QDir().mkpath(g_Work + QStringLiteral("/batchout"));
        // Waits up to 20 s for the folder scan to end before poking, so the pokes do not run into
        // a scan in progress.
        WaitFor([&] { return batch->m_pScanThread == nullptr && !batch->m_bLoading; }, 20000);
        for (int i = 0; i < 3; ++i)
            PokeOne(batch, false);
        Settle();
        if (batch->m_iWindowMode == 0 && Chance(70)) {
            std::fprintf(stderr, "  batch start\n");
            batch->m_pStartButton->click();
            if (Chance(20)) {
                Settle(2);
                batch->progressCancelRequested();
            }
            // Waits up to 60 s for both the processing thread and the progress thread to finish.
            WaitFor([&] { return batch->m_pProcessThread == nullptr && batch->m_pProgressThread == nullptr; }, 60000);
        }
    }
    Settle();
    if (batch->m_pCloseBrowserButton && batch->m_pCloseBrowserButton->isVisible() && Chance(50))
        batch->m_pCloseBrowserButton->click();
    else
        batch->reject();
    Settle();
}

// The modal hook's answer to a prompt: a choice made according to the prompt's type, returned as a
// dialog result code.
int Answer(QWidget* prompt)
{
    ++g_PromptDepth;
    g_Answering.append(prompt);
    // Undoes the depth and the g_Answering entry on every return path, including early ones.
    struct SDepth {
        ~SDepth()
        {
            --g_PromptDepth;
            g_Answering.removeLast();
        }
    } depth;
    const char* name = prompt ? prompt->metaObject()->className() : "null";
    std::fprintf(stderr, "  prompt %s '%s' (depth %d)\n", name, prompt ? qPrintable(prompt->windowTitle()) : "",
                 g_PromptDepth);
    if (auto* window = qobject_cast<HDRProgressWindow*>(prompt)) {
        // Progress windows are always continued.
        window->GetContinueButton()->click();
        return QDialog::Accepted;
    }
    if (auto* menu = qobject_cast<QMenu*>(prompt)) {
        QList<QAction*> actions;
        // Only enabled leaf actions are chosen, with no separators or submenus. 15 percent of the
        // time nothing is triggered and the menu is dismissed.
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled() && !a->menu())
                actions << a;
        if (!actions.isEmpty() && Chance(85)) {
            QAction* chosen = actions[Rand(int(actions.size()))];
            std::fprintf(stderr, "  menu '%s'\n", qPrintable(chosen->text()));
            chosen->trigger();
        }
        return 0;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(prompt)) {
        if (Chance(15)) {
            dialog->reject();
            return QDialog::Rejected;
        }
        // Save dialogs get a result name, folder dialogs the results folder, and open dialogs a
        // photograph.
        QString path;
        if (dialog->acceptMode() == QFileDialog::AcceptSave)
            path = ResultPath();
        else if (dialog->fileMode() == QFileDialog::Directory)
            path = g_Work + QStringLiteral("/results");
        else
            path = AnyPhotograph();
        std::fprintf(stderr, "  file dialog -> %s\n", qPrintable(path));
        const QStringList filters = dialog->nameFilters();
        if (!filters.isEmpty() && Chance(50))
            dialog->selectNameFilter(filters[Rand(int(filters.size()))]);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
        return QDialog::Accepted;
    }
    if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
        const QList<QAbstractButton*> buttons = box->buttons();
        if (buttons.isEmpty())
            return QDialog::Rejected;
        QAbstractButton* chosen = buttons[Rand(int(buttons.size()))];
        std::fprintf(stderr, "  box '%s' -> '%s'\n", qPrintable(box->text().left(60)), qPrintable(chosen->text()));
        chosen->click();
        // Returns whatever result the box recorded for the clicked button.
        return box->result();
    }
    if (auto* print = qobject_cast<QPrintDialog*>(prompt)) {
        // Half the time, with a printer present, printing goes to a PDF in results. Otherwise the
        // dialog is rejected, as it is when there is no printer.
        if (print->printer() && Chance(50)) {
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(g_Work + QStringLiteral("/results/print.pdf"));
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
    if (auto* batch = qobject_cast<HDRBatchWindow*>(prompt)) {
        RunBatch(batch);
        return batch->result();
    }
    if (auto* dialog = qobject_cast<QDialog*>(prompt)) {
        // Any other dialog: a few random changes, then OK or cancel.
        const bool wasVisible = dialog->isVisible();
        if (!wasVisible && Chance(50)) {
            dialog->show();
            Settle(2);
        }
        // A dialog more than two prompts deep gets no pokes. Otherwise it gets 0 to 4, and they
        // stop early if the dialog closes itself.
        const int pokes = g_PromptDepth > 2 ? 0 : Rand(5);
        for (int i = 0; i < pokes && dialog->isVisible(); ++i) {
            PokeOne(dialog, false);
            Settle(1);
        }
        (void)dialog->grab();
        const bool accept = Chance(60);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        // A dialog the harness showed itself is hidden again, so it is left as it was found.
        if (!wasVisible)
            dialog->hide();
        return accept ? QDialog::Accepted : QDialog::Rejected;
    }
    return QDialog::Rejected;
}

// Editors that run their own modal loop without the hook (the geometry and
// stencil painters): while one is up, a few strokes on it, then it is closed.
class CModalWatcher : public QObject {
public:
    CModalWatcher()
    {
        // Every 150 ms, tick looks at the active modal widget.
        m_Timer.setInterval(150);
        QObject::connect(&m_Timer, &QTimer::timeout, this, [this] { tick(); });
        m_Timer.start();
    }

private:
    void tick()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Dialogs the hook is already answering are skipped. So are ticks that arrive while a tick
        // is running: Drag and PokeOne can process events, which can start a nested tick. m_pLast
        // is cleared, so the next modal dialog counts as new.
        if (!dialog || g_Answering.contains(dialog) || m_bBusy) {
            m_pLast = nullptr;
            return;
        }
        m_bBusy = true;
        // Timer ticks depend on wall time, so they draw from their own sequence and leave the main
        // sequence's replay unchanged.
        g_pRng = &g_WatchRng;
        if (dialog != m_pLast) {
            m_pLast = dialog;
            // A newly seen editor gets 2 to 9 actions, one per tick, before it is accepted or
            // rejected.
            m_iLeft = 2 + Rand(8);
            std::fprintf(stderr, "  modal %s '%s'\n", dialog->metaObject()->className(),
                         qPrintable(dialog->windowTitle()));
        }
        if (m_iLeft-- > 0) {
            // A stroke on the biggest area of the editor, or one of its controls.
            QWidget* canvas = nullptr;
            // The stroke target is a visible label wider and taller than 100 pixels. Without one,
            // a control is poked instead.
            for (QWidget* child : dialog->findChildren<QWidget*>())
                if (child->isVisible() && (!canvas || child->width() * child->height() < canvas->width() * canvas->height()) &&
                    qobject_cast<QLabel*>(child) && child->width() > 100 && child->height() > 100)
                    canvas = child;
            if (canvas && Chance(60)) {
                std::fprintf(stderr, "  stroke\n");
                Drag(canvas, RandomPoint(canvas), RandomPoint(canvas, 10), 1 + Rand(8));
            } else {
                PokeOne(dialog, false);
            }
        } else {
            std::fprintf(stderr, "  modal closed\n");
            if (Chance(50))
                dialog->accept();
            else
                dialog->reject();
            m_pLast = nullptr;
        }
        g_pRng = &g_Rng;
        m_bBusy = false;
    }

    QTimer m_Timer;
    QDialog* m_pLast = nullptr;
    int m_iLeft = 0;
    bool m_bBusy = false;
};

// ---- the program around the window --------------------------------------------------------

class CNoLauncher : public lumivex::platform::ILauncher {
public:
    // Refuses every detached launch, so the program under test never starts another process.
    bool StartDetached(const QString& program, const QStringList&) override
    {
        std::fprintf(stderr, "  launch refused: %s\n", qPrintable(program));
        return false;
    }
};

class CUrlSink : public QObject {
    Q_OBJECT
public slots:
    // Registered in main for http, https, file and mailto, so opening a link only prints it.
    void open(const QUrl& url) { std::fprintf(stderr, "  url %s\n", qPrintable(url.toString())); }
};

std::unique_ptr<HDRMainWindow> MakeWindow(CAppWindowFactory& factory)
{
    // g_pWindow is set before any use of the window. "close and reopen" clears it before
    // destroying the window.
    auto window = std::make_unique<HDRMainWindow>(-1, QString(), &factory);
    g_pWindow = window.get();
    // Replaces the open dialog. 10 percent of the time it returns no file, as a cancel would.
    // Otherwise it returns one photograph, or two half the time when several are allowed.
    window->m_OpenDialogHook = [](bool several) {
        QStringList list;
        if (Chance(10))
            return list;
        list << AnyPhotograph();
        if (several && Chance(50))
            list << AnyPhotograph();
        return list;
    };
    // Replaces the project dialog, with 10 percent cancels. Saving goes to a new name 60 percent
    // of the time (always, when none exist) and otherwise overwrites an existing project. Opening
    // picks an existing project, or none.
    window->m_ProjectDialogHook = [](bool save) {
        if (Chance(10))
            return QString();
        static int counter = 0;
        const QStringList existing = Projects();
        if (save)
            return existing.isEmpty() || Chance(60) ? QStringLiteral("%1/projects/proj%2").arg(g_Work).arg(counter++)
                                                    : existing[Rand(int(existing.size()))];
        return existing.isEmpty() ? QString() : existing[Rand(int(existing.size()))];
    };
    // At least 1200 x 800 and under 1600 x 1100. The two draws come before show, in a fixed order.
    window->resize(1200 + Rand(400), 800 + Rand(300));
    window->show();
    Settle();
    return window;
}

void ReloadTranslators(QCoreApplication* app)
{
    COptions* options = COptions::getInstance();
    // Both translators are removed before init and InstallTranslators install them for the new
    // locale, so the old language does not stay installed beside the new one.
    QCoreApplication::removeTranslator(&options->m_translator);
    QCoreApplication::removeTranslator(&options->m_qtTranslator);
    options->init();
    options->InstallTranslators(app);
}

// ---- the steps -----------------------------------------------------------------------------

HDRPostProcessingDockWidget* PPDock(HDRMainWindow& w)
{
    return w.m_pPostProcessingDock ? qobject_cast<HDRPostProcessingDockWidget*>(w.m_pPostProcessingDock->Dock())
                                   : nullptr;
}
HDRPresetsDockWidget* PresetsDock(HDRMainWindow& w) { return dynamic_cast<HDRPresetsDockWidget*>(w.m_pPresetsDock); }

QWidget* DockWidget(HDRMainWindow& w, int which)
{
    // Indices 0 to 5 are the docks listed here, and any other index gives the timeline dock.
    // Callers pass 2 + Rand(5), that is 2 to 6.
    switch (which) {
    case 0: return w.m_pPostProcessingDock ? w.m_pPostProcessingDock->Dock() : nullptr;
    case 1: return w.m_pHDROperatorDock ? w.m_pHDROperatorDock->Dock() : nullptr;
    case 2: return w.m_pPresetsDock ? w.m_pPresetsDock->Dock() : nullptr;
    case 3: return w.m_pExposureSeriesDock ? w.m_pExposureSeriesDock->Dock() : nullptr;
    case 4: return w.m_pHistogramDock ? w.m_pHistogramDock->Dock() : nullptr;
    case 5: return w.m_pCompareDock ? w.m_pCompareDock->Dock() : nullptr;
    default: return reinterpret_cast<QWidget*>(w.m_pTimelineDock);
    }
}

void ContextOnChain(HDRPostProcessingDockWidget* dock)
{
    QListWidget* list = dock->m_pChainList;
    QPoint at(5, 5);
    // The menu opens on the centre of a random row. 15 percent of the time it opens 2 pixels above
    // the viewport's bottom edge instead. An empty list gets (5,5).
    if (list->count() > 0) {
        QListWidgetItem* item = list->item(Rand(list->count()));
        at = list->visualItemRect(item).center();
        if (Chance(15))
            at = QPoint(5, list->viewport()->height() - 2);
    }
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
}

// No work running or waiting: the result buffer is final.
bool Quiet(HDRMainWindow& w)
{
    // Waits up to 20 s. False means the window was still busy or a calculation was still running.
    return WaitFor([&] { return !w.IsBusy() && MP_UI_GetIsCalculatingMode() != 1; }, 20000);
}

std::vector<unsigned short> Result(HDRMainWindow& w)
{
    int width = 0, height = 0;
    const unsigned short* buffer = w.GetActualResultBuffer(&width, &height);
    if (!buffer)
        return {};
    // A copy of width x height x 3 samples, so it can be compared after later work changes the
    // buffer. Without a buffer the result is empty.
    return std::vector<unsigned short>(buffer, buffer + size_t(width) * size_t(height) * 3);
}

// The chain as text, for a comparison in a diagnosis.
std::string ChainText(const CPostProcessing* chain)
{
    std::string text;
    if (!chain)
        return "none";
    for (const SOperator& op : chain->m_vecOperators) {
        text += op.kernel.toStdString() + (op.bActive ? " on:" : " off:");
        // Lists only parameters that are not zero, to keep the diagnosis short.
        for (const SParameter& p : op.parameters)
            for (int i = 0; i < PP_PARAMETER_VALUES; ++i)
                if (p.pfValues[i] != 0.0f)
                    text += " " + std::to_string(i) + "=" + std::to_string(p.pfValues[i]);
        text += "\n";
    }
    return text;
}

// Two round trips of `trip` (false when one could not be made): the second
// must give back the result the first gave.
void SecondTripKeepsTheResult(HDRMainWindow& w, const std::function<bool()>& trip, const char* failure)
{
    // The first trip only brings the document to a steady state. The check compares the second
    // trip with it, and if either trip cannot be made nothing is checked.
    if (!trip())
        return;
    const std::vector<unsigned short> before = Result(w);
    const std::string chainBefore = ChainText(w.m_pPostProcessing);
    if (!trip())
        return;
    if (Result(w) != before) {
        std::fprintf(stderr, "  chain before\n%s  chain after\n%s", chainBefore.c_str(),
                     ChainText(w.m_pPostProcessing).c_str());
        Fail(failure);
    }
}

struct SAction {
    const char* name;
    // Relative chance of being picked: the weight divided by the sum of all weights.
    int weight;
    std::function<void(HDRMainWindow&)> run;
};

// Builds the weighted table of actions. `holder` is taken by reference so "close and reopen" can
// replace the window main runs the steps on.
std::vector<SAction> Actions(QCoreApplication* app, CAppWindowFactory& factory,
                             std::unique_ptr<HDRMainWindow>& holder)
{
    std::vector<SAction> a;
    a.push_back({"open photograph", 6, [](HDRMainWindow& w) {
                     const QString path = AnyPhotograph();
                     // 70 percent of opens go through InterpretReceivedMessage, and the rest call
                     // loadImage directly.
                     if (Chance(70))
                         w.InterpretReceivedMessage(path);
                     else
                         w.loadImage(path);
                 }});
    a.push_back({"open through dialog", 2, [](HDRMainWindow& w) { w.loadImageAct->trigger(); }});
    a.push_back({"pick preset", 8, [](HDRMainWindow& w) {
                     HDRPresetsDockWidget* dock = PresetsDock(w);
                     if (!dock || dock->m_PresetGroupBoxes.isEmpty())
                         return;
                     HDRPresetGroupBox* tile = dock->m_PresetGroupBoxes[Rand(int(dock->m_PresetGroupBoxes.size()))];
                     std::fprintf(stderr, "  tile %s\n", qPrintable(tile->title()));
                     // Clicks at (5,5) on the tile's label, the point a user would click to pick
                     // the preset.
                     Click(tile->m_pLabel, QPoint(5, 5));
                     std::fprintf(stderr, "  document %d chain %d shown %d\n", w.m_pExposureSeries != nullptr,
                                  w.m_pPostProcessing != nullptr,
                                  PPDock(w) && PPDock(w)->CurrentPostProcessing() != nullptr);
                 }});
    a.push_back({"preset tile button", 2, [](HDRMainWindow& w) {
                     HDRPresetsDockWidget* dock = PresetsDock(w);
                     if (!dock || dock->m_PresetGroupBoxes.isEmpty())
                         return;
                     HDRPresetGroupBox* tile = dock->m_PresetGroupBoxes[Rand(int(dock->m_PresetGroupBoxes.size()))];
                     QPushButton* buttons[] = {tile->m_pResetButton, tile->m_pSaveButton, tile->m_pCopyButton,
                                               tile->m_pDeleteButton, tile->m_pUpButton, tile->m_pDownButton,
                                               tile->m_pRenameButton};
                     // Draws one of the seven buttons. One that is missing or disabled makes the
                     // step do nothing.
                     QPushButton* b = buttons[Rand(7)];
                     if (b && b->isEnabled()) {
                         std::fprintf(stderr, "  tile %s button %s\n", qPrintable(tile->title()), qPrintable(b->toolTip()));
                         b->click();
                     }
                 }});
    a.push_back({"add operator", 6, [](HDRMainWindow& w) {
                     HDRPostProcessingDockWidget* dock = PPDock(w);
                     if (!dock || !dock->CurrentPostProcessing()) {
                         std::fprintf(stderr, "  no chain shown\n");
                         return;
                     }
                     // 80 percent of additions come from the operator list, and the rest from the
                     // tone-mapping list.
                     QListWidget* list = Chance(80) ? static_cast<QListWidget*>(dock->m_pOperatorList)
                                                    : static_cast<QListWidget*>(dock->m_pTonemappingList);
                     if (!list || list->count() == 0) {
                         std::fprintf(stderr, "  empty catalogue list\n");
                         return;
                     }
                     QListWidgetItem* item = list->item(Rand(list->count()));
                     std::fprintf(stderr, "  add %s\n", qPrintable(item->text()));
                     // 60 percent go through the list's double-click signal, and the rest call
                     // addNewOperator directly.
                     if (Chance(60))
                         emit list->itemDoubleClicked(item);
                     else
                         dock->addNewOperator(item);
                 }});
    a.push_back({"chain context menu", 6, [](HDRMainWindow& w) {
                     if (HDRPostProcessingDockWidget* dock = PPDock(w); dock && dock->CurrentPostProcessing())
                         ContextOnChain(dock);
                 }});
    a.push_back({"chain row toggle or select", 5, [](HDRMainWindow& w) {
                     HDRPostProcessingDockWidget* dock = PPDock(w);
                     if (!dock || dock->m_pChainList->count() == 0)
                         return;
                     const int row = Rand(dock->m_pChainList->count());
                     QListWidgetItem* item = dock->m_pChainList->item(row);
                     if (Chance(50)) {
                         item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                     } else {
                         dock->m_pChainList->setCurrentRow(row);
                         emit dock->m_pChainList->itemClicked(item);
                     }
                 }});
    a.push_back({"chain move", 3, [](HDRMainWindow& w) {
                     HDRPostProcessingDockWidget* dock = PPDock(w);
                     if (!dock || dock->m_pChainList->count() < 2)
                         return;
                     // As a drag within the list would: the row goes elsewhere.
                     QListWidget* list = dock->m_pChainList;
                     const int from = Rand(list->count()), to = Rand(list->count());
                     QListWidgetItem* item = list->item(from);
                     const QRect target = list->visualItemRect(list->item(to));
                     std::fprintf(stderr, "  move %d -> %d\n", from, to);
                     list->setCurrentItem(item);
                     // The mime data come from the model, as a real drag would carry them. The
                     // drop lands a third of a row above or below the target's centre.
                     QMimeData* data = list->model()->mimeData({list->model()->index(from, 0)});
                     QPoint at = target.center() + QPoint(0, Chance(50) ? target.height() / 3 : -target.height() / 3);
                     QDropEvent drop(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
                     drop.setDropAction(Qt::MoveAction);
                     QCoreApplication::sendEvent(list->viewport(), &drop);
                     // The drop event does not own its mime data, so they are freed here.
                     delete data;
                 }});
    a.push_back({"operator page control", 14, [](HDRMainWindow& w) {
                     HDRPostProcessingDockWidget* dock = PPDock(w);
                     if (!dock)
                         return;
                     if (dock->m_pChainList->count() > 0 && Chance(40)) {
                         const int row = Rand(dock->m_pChainList->count());
                         dock->m_pChainList->setCurrentRow(row);
                         emit dock->m_pChainList->itemClicked(dock->m_pChainList->item(row));
                     }
                     QWidget* page = dock->m_pParameterStack ? dock->m_pParameterStack->currentWidget() : nullptr;
                     // The current page is poked first, with buttons allowed 30 percent of the
                     // time. If it has nothing to change, the dock is poked instead.
                     if (page && !PokeOne(page, Chance(30)))
                         PokeOne(dock, false);
                 }});
    a.push_back({"post-processing dock control", 4, [](HDRMainWindow& w) {
                     if (HDRPostProcessingDockWidget* dock = PPDock(w))
                         PokeOne(dock, Chance(30));
                 }});
    a.push_back({"HDR operator dock control", 4, [](HDRMainWindow& w) {
                     if (w.m_pHDROperatorDock)
                         PokeOne(w.m_pHDROperatorDock->Dock(), Chance(30));
                 }});
    a.push_back({"other dock control", 4, [](HDRMainWindow& w) {
                     QWidget* dock = DockWidget(w, 2 + Rand(5));
                     if (dock && dock->isVisible())
                         PokeOne(dock, true);
                 }});
    a.push_back({"take undo point", 4, [](HDRMainWindow& w) {
                     if (w.setUndoAct->isEnabled())
                         w.setUndoAct->trigger();
                 }});
    a.push_back({"undo", 4, [](HDRMainWindow& w) {
                     if (w.getUndoAct->isEnabled())
                         w.getUndoAct->trigger();
                 }});
    a.push_back({"timeline", 2, [](HDRMainWindow& w) {
                     w.timelineWindowAct->trigger();
                     // Events are settled first, so the timeline's visibility reflects the toggle
                     // before the check.
                     Settle();
                     if (w.m_pTimelineDock && reinterpret_cast<QWidget*>(w.m_pTimelineDock)->isVisible())
                         PokeOne(reinterpret_cast<QWidget*>(w.m_pTimelineDock), true);
                 }});
    a.push_back({"zoom and pan", 8, [](HDRMainWindow& w) {
                     HDRImagePreview* preview = w.m_pImagePreview;
                     if (!preview)
                         return;
                     // Cases 0 to 7 are direct actions, and a draw of 8 pokes a control of the
                     // preview.
                     switch (Rand(9)) {
                     case 0: preview->zoomInClicked(); break;
                     case 1: preview->zoomOutClicked(); break;
                     case 2: preview->actualSizeClicked(); break;
                     case 3: preview->fitToScreenClicked(); break;
                     case 4: {
                         QWidget* label = preview->PreviewLabel();
                         const QPoint at = RandomPoint(label);
                         // A wheel step of 120 is one notch, up or down.
                         QWheelEvent wheel(QPointF(at), label->mapToGlobal(QPointF(at)), QPoint(),
                                           QPoint(0, Chance(50) ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                                           Qt::NoScrollPhase, false);
                         QCoreApplication::sendEvent(label, &wheel);
                         break;
                     }
                     case 5: {
                         QWidget* label = preview->PreviewLabel();
                         Drag(label, RandomPoint(label), RandomPoint(label, 50), 1 + Rand(6));
                         break;
                     }
                     case 6: {
                         if (HDRSlider* zoom = preview->ZoomSlider())
                             static_cast<QAbstractSlider*>(zoom)->setValue(zoom->minimum() + Rand(zoom->maximum() - zoom->minimum() + 1));
                         break;
                     }
                     case 7: {
                         QWidget* label = preview->PreviewLabel();
                         const QPoint at = RandomPoint(label);
                         QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), label->mapToGlobal(QPointF(at)),
                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                         QCoreApplication::sendEvent(label, &dbl);
                         break;
                     }
                     default: PokeOne(preview, true); break;
                     }
                 }});
    a.push_back({"rotate or mirror", 2, [](HDRMainWindow& w) {
                     if (!w.m_pImagePreview || !w.m_pExposureSeries)
                         return;
                     switch (Rand(4)) {
                     case 0: w.m_pImagePreview->updateRotateLeft(); break;
                     case 1: w.m_pImagePreview->updateRotateRight(); break;
                     case 2: w.m_pImagePreview->updateMirror(); break;
                     default: w.m_pImagePreview->updateFlip(); break;
                     }
                 }});
    a.push_back({"resize window", 1, [](HDRMainWindow& w) {
                     // Allows sizes down to 300 x 200, far below the window's starting size.
                     w.resize(300 + Rand(1500), 200 + Rand(1000));
                 }});
    a.push_back({"window action", 8, [](HDRMainWindow& w) {
                     QAction* actions[] = {w.timelineWindowAct,  w.panoramaViewAct,   w.compareWindowAct,
                                           w.postProcessingAct,  w.restoreDefaultWindowStateAct,
                                           w.showInfoAct,        w.showExifAct,       w.showHistogramAct,
                                           w.showHistogramMenuAct, w.frameColorAct,   w.aboutAct,
                                           w.statisticAct,       w.benchmarkAct,      w.rawDevelopmentAct,
                                           w.printResultImageAct};
                     QAction* action = actions[Rand(int(std::size(actions)))];
                     // Missing or disabled actions are skipped.
                     if (action && action->isEnabled()) {
                         std::fprintf(stderr, "  action '%s'\n", qPrintable(action->text()));
                         action->trigger();
                     }
                 }});
    a.push_back({"real-time, preview, refresh", 3, [](HDRMainWindow& w) {
                     switch (Rand(3)) {
                     case 0: w.realTimeModeToggled(Chance(50)); break;
                     case 1: w.previewModeToggled(Chance(50)); break;
                     default: w.refreshClicked(); break;
                     }
                 }});
    a.push_back({"switch stage", 3, [](HDRMainWindow& w) {
                     if (!w.m_pExposureSeries)
                         return;
                     if (Chance(50))
                         w.postProcessing();
                     else
                         w.updateDockWidgets(1 + Rand(4));
                 }});
    a.push_back({"save result", 5, [](HDRMainWindow& w) {
                     if (Chance(60)) {
                         const QString path = ResultPath();
                         std::fprintf(stderr, "  save %s\n", qPrintable(path));
                         const bool saved = w.saveResultImage(path);
                         std::fprintf(stderr, "  saved %d\n", int(saved));
                         if (saved) {
                             // What the window calls saved is a picture on disk.
                             // A ".tif32" result is written as ".tif".
                             QString written = path;
                             // Example: r3.tif32 is checked as r3.tif.
                             if (written.endsWith(QLatin1String(".tif32"), Qt::CaseInsensitive))
                                 written.chop(2);
                             const QByteArray name = QFile::encodeName(written);
                             FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
                             FIBITMAP* back = format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, name.constData(), 0);
                             if (!back)
                                 Fail("a result reported saved does not load");
                             // A file that loads but has a width or height of 0 also fails the
                             // check.
                             const bool sized = FreeImage_GetWidth(back) > 0 && FreeImage_GetHeight(back) > 0;
                             FreeImage_Unload(back);
                             if (!sized)
                                 Fail("a result reported saved has no pixels");
                         }
                     } else if (w.saveResultImageAct->isEnabled()) {
                         // The other 40 percent go through the save action and the file dialog the
                         // hook answers.
                         w.saveResultImageAct->trigger();
                     }
                 }});
    a.push_back({"save project", 4, [](HDRMainWindow& w) {
                     QAction* action = Chance(50) ? w.saveProjectAct : w.saveProjectAsAct;
                     if (action->isEnabled())
                         action->trigger();
                 }});
    a.push_back({"open project", 3, [](HDRMainWindow& w) {
                     const QStringList projects = Projects();
                     // The dialog is used 30 percent of the time, or always when no project
                     // exists. Otherwise a known project opens directly or through
                     // InterpretReceivedMessage.
                     if (projects.isEmpty() || Chance(30))
                         w.openProjectAct->trigger();
                     else if (Chance(50))
                         w.openProject(projects[Rand(int(projects.size()))]);
                     else
                         w.InterpretReceivedMessage(projects[Rand(int(projects.size()))]);
                 }});
    a.push_back({"undo round trip", 2, [](HDRMainWindow& w) {
                     // An undo point taken and fetched again, twice.
                     auto trip = [&w]() -> bool {
                         // No trip is made without a document, an undo point to take, or a quiet
                         // window.
                         if (!w.m_pExposureSeries || !w.setUndoAct->isEnabled() || !Quiet(w))
                             return false;
                         w.setUndoAct->trigger();
                         Settle();
                         if (!w.getUndoAct->isEnabled())
                             return false;
                         w.getUndoAct->trigger();
                         Settle();
                         return w.m_pExposureSeries && Quiet(w);
                     };
                     SecondTripKeepsTheResult(w, trip, "a second undo round trip changed the result");
                 }});
    a.push_back({"project round trip", 2, [](HDRMainWindow& w) {
                     // The project saved under a new name and opened again, twice.
                     static int counter = 0;
                     auto trip = [&w]() -> bool {
                         if (!w.m_pExposureSeries || !Quiet(w))
                             return false;
                         const QString path = QStringLiteral("%1/projects/trip%2").arg(g_Work).arg(counter++);
                         // The dialog hook is swapped for one that returns this trip's own name,
                         // then put back, so the trip always saves a new file.
                         auto hook = w.m_ProjectDialogHook;
                         w.m_ProjectDialogHook = [path](bool) { return path; };
                         const bool saved = w.saveProjectAs();
                         w.m_ProjectDialogHook = hook;
                         std::fprintf(stderr, "  saved %d as %s\n", int(saved), qPrintable(w.m_sProjectPath));
                         if (!saved)
                             return false;
                         // The check uses m_sProjectPath, the name the window records, which may
                         // differ from the path given.
                         if (!QFile::exists(w.m_sProjectPath))
                             Fail("a project reported saved is not on disk");
                         w.openProject(w.m_sProjectPath);
                         Settle();
                         if (!w.m_pExposureSeries)
                             Fail("a project just saved does not open");
                         return Quiet(w);
                     };
                     SecondTripKeepsTheResult(w, trip,
                                              "a project saved and opened twice shows another result the second time");
                 }});
    a.push_back({"new project", 1, [](HDRMainWindow& w) { w.newProjectAct->trigger(); }});
    a.push_back({"batch", 1, [](HDRMainWindow& w) {
                     if (Chance(70))
                         w.batchProcessingAct->trigger();
                     else
                         w.exposureSeriesBrowseAct->trigger();
                 }});
    a.push_back({"options", 2, [](HDRMainWindow& w) { w.propertiesAct->trigger(); }});
    a.push_back({"style", 2, [](HDRMainWindow& w) {
                     if (!w.m_pStyleChooser)
                         return;
                     QAction* action = w.m_pStyleChooser->Action(Rand(CStyleChooser::kChoiceCount));
                     if (action)
                         action->trigger();
                 }});
    a.push_back({"language", 1, [app](HDRMainWindow&) {
                     const char* locale = COptions::LOCALES[Rand(COptions::kLocaleCount)];
                     std::fprintf(stderr, "  locale %s\n", locale);
                     COptions::getInstance()->SetLocale(QString::fromLatin1(locale));
                     ReloadTranslators(app);
                 }});
    a.push_back({"close and reopen", 1, [&factory, &holder](HDRMainWindow& w) {
                     // close may be refused by a prompt the hook answers, and then the window
                     // stays.
                     const bool closed = w.close();
                     std::fprintf(stderr, "  closed %d\n", int(closed));
                     if (!closed)
                         return;
                     Settle();
                     g_pWindow = nullptr;
                     // This destroys the window `w` refers to, so nothing after this line may use
                     // `w`. main's loop reaches the new window through `holder`.
                     holder.reset();
                     Settle();
                     holder = MakeWindow(factory);
                 }});
    // Renders the whole window offscreen so its paint code runs.
    a.push_back({"paint", 2, [](HDRMainWindow& w) { (void)w.grab(); }});
    return a;
}

// Plain contradictions of the window's state after a step.
void CheckState(HDRMainWindow& w)
{
    if (w.IsBusy())
        Fail("the window is still busy after the step");
    // -1 means no undo point, and lower values are contradictions.
    if (w.m_iUndoLevel < -1)
        Fail("undo level below -1");
    if (w.getUndoAct->isEnabled() && w.m_iUndoLevel < 0)
        Fail("undo offered without an undo point");
    if (HDRPostProcessingDockWidget* dock = PPDock(w)) {
        CPostProcessing* chain = dock->CurrentPostProcessing();
        if (chain && dock->m_pChainList->count() != chain->m_vecOperators.size()) {
            std::fprintf(stderr, "  chain list %d rows, chain %d operators\n", dock->m_pChainList->count(),
                         int(chain->m_vecOperators.size()));
            Fail("the chain list and the chain differ");
        }
        if (chain) {
            // The count check above guarantees that row i and operator i both exist.
            for (int i = 0; i < dock->m_pChainList->count(); ++i) {
                const bool checked = dock->m_pChainList->item(i)->checkState() == Qt::Checked;
                if (checked != chain->m_vecOperators[i].bActive) {
                    std::fprintf(stderr, "  row %d checked %d active %d\n", i, int(checked),
                                 int(chain->m_vecOperators[i].bActive));
                    Fail("a chain row's check mark and its operator differ");
                }
            }
        }
    }
    // Skipped while the engine reports a calculation running, because the buffer may still change.
    if (w.m_pExposureSeries && !MP_UI_GetIsCalculatingMode()) {
        int width = 0, height = 0;
        const unsigned short* buffer = w.GetActualResultBuffer(&width, &height);
        if (buffer && (width <= 0 || height <= 0))
            Fail("a result buffer without a size");
        if (buffer) {
            // Touch the whole buffer: a sanitizer build sees a short one.
            unsigned long long sum = 0;
            const size_t n = size_t(width) * size_t(height) * 3;
            // Reads every 97th sample and the last one, so a buffer shorter than width x height x
            // 3 is read past its end. A sanitizer build then reports it.
            for (size_t i = 0; i < n; i += 97)
                sum += buffer[i];
            sum += buffer[n - 1];
            (void)sum;
        }
    }
}

} // namespace

#include "monkey.moc"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <seed> <steps> [seconds per step]\n", argv[0]);
        // Missing arguments end the run with code 2.
        return 2;
    }
    g_Seed = std::strtoull(argv[1], nullptr, 10);
    const long steps = std::atol(argv[2]);
    // By default a step may take 120 s before the watchdog ends the run.
    const int limit = argc > 3 ? std::atoi(argv[3]) : 120;
    g_Rng.seed(g_Seed);
    // The watcher's sequence comes from the same seed but differs from the main one.
    g_WatchRng.seed(g_Seed ^ 0x9e3779b97f4a7c15ull);
    g_MainThread = pthread_self();
    std::signal(SIGQUIT, OnQuit);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    // MONKEY_KEEP=1 keeps the session's folder (photographs, results, projects).
    if (std::getenv("MONKEY_KEEP")) {
        home.setAutoRemove(false);
        std::fprintf(stderr, "HOME %s\n", qPrintable(home.path()));
    }
    // A private HOME keeps the program's settings, presets and caches in the session folder.
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    g_pHome = &home;
    g_Work = home.filePath(QStringLiteral("work"));
    // The harness's photographs, results and projects go under work in the session folder.
    for (const char* folder : {"photos", "results", "projects"})
        QDir().mkpath(g_Work + QLatin1Char('/') + QLatin1String(folder));

    HDRApplication app(argc, argv);
    // A private application folder: saving, moving, renaming and deleting
    // presets writes the preset library beside the program, and the build's
    // folder is the one the test suites read. The textures are only read.
    const QString appFolder = home.filePath(QStringLiteral("app"));
    {
        // The build's application folder is rebuilt in the session. bin and textures are linked.
        // Other folders are copied one level deep, files only, and loose files are copied.
        const QDir build(QStringLiteral(LUMIVEX_APP_DIR));
        QDir().mkpath(appFolder);
        for (const QString& entry : build.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString from = build.filePath(entry), to = appFolder + QLatin1Char('/') + entry;
            if (entry == QLatin1String("bin") || entry == QLatin1String("textures")) {
                QFile::link(from, to);
            } else if (QFileInfo(from).isDir()) {
                QDir().mkpath(to);
                for (const QString& file : QDir(from).entryList(QDir::Files))
                    QFile::copy(from + QLatin1Char('/') + file, to + QLatin1Char('/') + file);
            } else {
                QFile::copy(from, to);
            }
        }
    }
    lumivex::SetApplicationFolder(appFolder);
    CNoLauncher noLauncher;
    // Detached launches and links are caught before the window exists, so no step can reach other
    // programs.
    lumivex::platform::Launcher::SetLauncher(&noLauncher);
    CUrlSink urls;
    for (const char* scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &urls, "open");

    COptions::getInstance()->init();
    COptions::getInstance()->InstallTranslators(&app);
    CProgressGuardSink progressSink;
    CGuiPixmapHandOff pixmapHandOff;
    CDocumentSettings::SetPreviewModeSource(COptions::getInstance());
    CSeriesSeams::SetRealTimeModeSource(COptions::getInstance());
    CDocumentProgress::SetSink(&progressSink);
    CPixmapHandOff::SetHandOff(&pixmapHandOff);
    lumivex::startup::InitEngine();
    MP_UI_SetIdealThreadCount(4);
    MP_UI_SetShowExexcuteKernelOutput(0);
    // Every modal prompt the program opens through the hook is answered by Answer.
    _gui::SetModalHook(&Answer);
    CModalWatcher modalWatcher;

    CAppWindowFactory factory;
    std::unique_ptr<HDRMainWindow> window = MakeWindow(factory);
    // The actions capture `window` by reference, so "close and reopen" replaces what the loop runs
    // on.
    const std::vector<SAction> actions = Actions(&app, factory, window);
    int total = 0;
    for (const SAction& action : actions)
        total += action.weight;
    // Started after setup. g_Step is still -1, so startup is not timed.
    Watchdog(limit);

    for (long step = 0; step < steps; ++step) {
        // Weighted pick. Example: with weights 6, 2 and 8 first, a draw of 7 passes "open
        // photograph" (7 is not below 6, so 1 is left) and picks "open through dialog".
        int pick = Rand(total);
        const SAction* chosen = &actions[0];
        for (const SAction& action : actions) {
            if (pick < action.weight) {
                chosen = &action;
                break;
            }
            pick -= action.weight;
        }
        // The name is set before the step number, so a hang report for this step names its action.
        g_Action = chosen->name;
        g_Step = step;
        std::fprintf(stderr, "STEP %llu %ld %s\n", g_Seed, step, chosen->name);
        std::fflush(stderr);
        chosen->run(*window);
        Settle();
        // 30 percent of steps also wait up to 5 s for work to finish, so the checks see both
        // finished and still-running states.
        if (Chance(30))
            WaitFor([&] { return !window->IsBusy() && MP_UI_GetIsCalculatingMode() != 1; }, 5000);
        Settle();
        CheckState(*window);
    }
    // Stops the watchdog from firing during teardown.
    g_Step = -1;
    std::fprintf(stderr, "DONE seed %llu steps %ld\n", g_Seed, steps);
    // The window is closed and destroyed before the engine and the singletons it uses are
    // released. The sinks and URL handlers are removed last.
    window->close();
    Settle();
    window.reset();
    Settle();
    MP_UI_Release();
    COptions::destroy();
    OpenCLManager::destroy();
    CGlobalState::DeleteInstance();
    CDocumentProgress::SetSink(nullptr);
    CPixmapHandOff::SetHandOff(nullptr);
    for (const char* scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    std::fflush(stderr);
    return 0;
}
