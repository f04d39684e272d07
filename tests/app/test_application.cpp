// HDRApplication: file-open events before and after the main window, and the
// event filter of the slider animation.

#include "appfixture.h"

#include "app/hdrapplication.h"
#include "ui/mainwindow/hdrmainwindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QShortcut>
#include <QTest>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

namespace {

class ApplicationTest : public AppTest {
protected:
    // The cast holds because the test entry creates the program's HDRApplication before any test
    // runs.
    static HDRApplication* app() { return static_cast<HDRApplication*>(QCoreApplication::instance()); }
    void TearDown() override
    {
        // Animation mode and the pending path are reset, so the next test starts with the filter
        // off and no file queued.
        MP_UI_SetAnimMode(0);
        app()->m_strPendingMessage.clear();
        AppTest::TearDown();
    }
};

// Records the events that reach it.
class Recorder : public QWidget {
public:
    QList<QEvent::Type> seen;
    QList<int> keys;
    // Each event that gets past the application's filters reaches event(), so what is missing from
    // seen was consumed on the way. The base call keeps normal handling.
    bool event(QEvent* e) override
    {
        seen << e->type();
        if (e->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(e)->key();
        return QWidget::event(e);
    }
};

} // namespace

TEST_F(ApplicationTest, FileOpenEventsBeforeTheWindowKeepTheLastPath)
{
    ASSERT_EQ(g_pHDRMainWindow, nullptr);
    // Both events are posted before any window exists. Sending them delivers them at once, and the
    // later path replaces the earlier one.
    QCoreApplication::postEvent(app(), new QFileOpenEvent(QStringLiteral("/a/first.jpg")));
    QCoreApplication::postEvent(app(), new QFileOpenEvent(QStringLiteral("/a/second.tif")));
    QCoreApplication::sendPostedEvents(app());
    EXPECT_EQ(app()->m_strPendingMessage, QStringLiteral("/a/second.tif"));

    // The window takes the pending path and logs its load to std::cout, which the fixture has
    // redirected into m_Log.
    HDRMainWindow window(-1, app()->m_strPendingMessage);
    EXPECT_NE(m_Log.str().find("Command Line Load:/a/second.tif\n"), std::string::npos);
    QFileOpenEvent later(QStringLiteral("/b/third.png"));
    // Once the window exists, the event is accepted and loaded at once, so the pending path keeps
    // its old value.
    EXPECT_TRUE(QCoreApplication::sendEvent(app(), &later));
    EXPECT_NE(m_Log.str().find("Command Line Load:/b/third.png\n"), std::string::npos);
    EXPECT_EQ(app()->m_strPendingMessage, QStringLiteral("/a/second.tif")) << "later paths go to the window";
}

TEST_F(ApplicationTest, AnimationFilterLetsOnlyEscapePaintingAndPostedWorkThrough)
{
    Recorder target;
    MP_UI_SetAnimMode(1);
    MP_UI_SetKeyPressedMode(0);

    // In mode 1, Escape sets the key-pressed mode to 1 and is swallowed, while other keys pass.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &escape);
    EXPECT_EQ(MP_UI_GetKeyPressedMode(), 1);
    EXPECT_FALSE(target.keys.contains(Qt::Key_Escape)) << "Escape is consumed";

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&target, &letter);
    EXPECT_TRUE(target.keys.contains(Qt::Key_A));

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &click);
    QWheelEvent wheel(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&target, &wheel);
    // Mouse presses and wheel turns are held back while the playback runs.
    EXPECT_FALSE(target.seen.contains(QEvent::MouseButtonPress));
    EXPECT_FALSE(target.seen.contains(QEvent::Wheel));

    QPaintEvent paint(QRect(0, 0, 4, 4));
    QCoreApplication::sendEvent(&target, &paint);
    QCloseEvent close;
    QCoreApplication::sendEvent(&target, &close);
    EXPECT_TRUE(target.seen.contains(QEvent::Paint));
    EXPECT_TRUE(target.seen.contains(QEvent::Close));

    // Posted calls and deferred deletes arrive (a worker waiting for its
    // pixmap depends on the first); timers only wait.
    bool called = false;
    // The queued lambda arrives as a posted call, and deleteLater posts a deferred delete. A 1 ms
    // single shot uses a timer event, which the filter holds.
    QMetaObject::invokeMethod(&target, [&] { called = true; }, Qt::QueuedConnection);
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    bool fired = false;
    QTimer::singleShot(1, &target, [&] { fired = true; }); // a timer event, unlike 0
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Deferred deletes are sent explicitly on each round, so the deletion does not depend on
        // the level of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(called);
    EXPECT_TRUE(doomed.isNull());
    // Sixty milliseconds is far past the 1 ms interval, so a false here shows that the filter held
    // the timer.
    EXPECT_FALSE(fired);
    MP_UI_SetAnimMode(0);
    clock.restart();
    // With the filter off, the held timer has up to two seconds to fire.
    while (!fired && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(fired);
}

TEST_F(ApplicationTest, NothingIsFilteredOutsideAnimationModeOne)
{
    // Mode 2 shows that only mode 1 filters: Escape reaches the target and the key-pressed mode
    // stays 0.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Recorder target;
        MP_UI_SetAnimMode(mode);
        MP_UI_SetKeyPressedMode(0);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &escape);
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &click);
        EXPECT_TRUE(target.keys.contains(Qt::Key_Escape));
        EXPECT_TRUE(target.seen.contains(QEvent::MouseButtonPress));
        EXPECT_EQ(MP_UI_GetKeyPressedMode(), 0);
    }
}

// While a slider plays back, the main window's key commands stay still
// (Escape ends the playback); afterwards they work again.
TEST_F(ApplicationTest, KeyCommandsWaitForTheEndOfAPlayback)
{
    HDRMainWindow window(-1, QString());
    // Shown and active, the window lets QTest::keySequence trigger shortcuts bound to the window.
    window.show();
    QApplication::setActiveWindow(&window);
    struct SCommand {
        QAction* action;
        int runs = 0;
    } commands[] = {{window.propertiesAct}, {window.restoreDefaultWindowStateAct}};
    for (SCommand& c : commands) {
        ASSERT_TRUE(c.action->isEnabled());
        ASSERT_FALSE(c.action->shortcut().isEmpty());
        QObject::connect(c.action, &QAction::triggered, [&c] { ++c.runs; });
    }
    int zooms = 0;
    ASSERT_NE(window.zoomActualSizeShortcut, nullptr);
    QObject::connect(window.zoomActualSizeShortcut, &QShortcut::activated, [&] { ++zooms; });
    // Mode 1 runs first, so the counts stay 0. The counts add up across both rounds, so 1 after
    // mode 0 means exactly one run in all.
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        MP_UI_SetAnimMode(mode);
        for (SCommand& c : commands)
            QTest::keySequence(&window, c.action->shortcut());
        QTest::keySequence(&window, window.zoomActualSizeShortcut->key());
        MP_UI_SetAnimMode(0);
        for (const SCommand& c : commands)
            EXPECT_EQ(c.runs, mode == 1 ? 0 : 1) << qPrintable(c.action->text());
        EXPECT_EQ(zooms, mode == 1 ? 0 : 1);
    }
}
