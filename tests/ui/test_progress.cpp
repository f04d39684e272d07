// Progress guard and progress window.

#include "uifixture.h"

#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/styleengine.h"
#include "ui/toolkit/textcontrast.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A delay long enough that the worker never shows the window during a test.
constexpr unsigned kNeverShown = 3600 * 1000;

class ProgressTest : public UiTest {
protected:
    void TearDown() override
    {
        QCoreApplication::processEvents();
        UiTest::TearDown();
    }
    static int bar(HDRProgressThread& g) { return g.GetWindow()->GetProgressBar()->value(); }
    static QString log(HDRProgressThread& g) { return g.GetWindow()->GetLog()->toPlainText(); }
    static int logLines(HDRProgressThread& g)
    {
        const QString text = log(g);
        return text.isEmpty() ? 0 : int(text.count('\n')) + 1;
    }
};

TEST_F(ProgressTest, WithoutAGuardNothingHappens)
{
    HDRProgressThread::AddMessage(1, 0.5f);
    HDRProgressThread::AddMessage(1, "text", 2);
    HDRProgressThread::OpenCategory(1, true);
    HDRProgressThread::SetTitle("x");
    HDRProgressThread::ForcedQuit();
    C_AddMessage(1, 0.5f);
    SUCCEED();
}

TEST_F(ProgressTest, TotalIsTheSumOverTheCategoryCount)
{
    {
        HDRProgressThread guard(2, kNeverShown);
        HDRProgressThread::OpenCategory(3, false);
        HDRProgressThread::AddMessage(3, 1.0f);
        EXPECT_EQ(bar(guard), 50);
    }
    {
        HDRProgressThread guard(1, kNeverShown);
        HDRProgressThread::OpenCategory(1, false);
        HDRProgressThread::OpenCategory(2, false);
        HDRProgressThread::AddMessage(1, 0.7f);
        EXPECT_EQ(bar(guard), 70);
        HDRProgressThread::AddMessage(2, 0.7f);
        EXPECT_EQ(bar(guard), 100); // 1.4 clamped
    }
}

TEST_F(ProgressTest, FractionsNeverGoBackwards)
{
    HDRProgressThread guard(1, kNeverShown);
    HDRProgressThread::OpenCategory(5, false);
    HDRProgressThread::AddMessage(5, 0.6f);
    HDRProgressThread::AddMessage(5, 0.3f);
    EXPECT_EQ(bar(guard), 60);
    HDRProgressThread::AddMessage(5, -1.0f);
    EXPECT_EQ(bar(guard), 60);
    HDRProgressThread::AddMessage(5, 0.8f);
    EXPECT_EQ(bar(guard), 80);
}

TEST_F(ProgressTest, ZeroTotalLeavesTheBarAlone)
{
    HDRProgressThread guard(1, kNeverShown);
    guard.GetWindow()->GetProgressBar()->setValue(33);
    HDRProgressThread::OpenCategory(5, false);
    HDRProgressThread::AddMessage(5, 0.0f);
    EXPECT_EQ(bar(guard), 33);
}

TEST_F(ProgressTest, UnopenedCategoriesLogUnlessLocked)
{
    HDRProgressThread guard(1, kNeverShown);
    HDRProgressThread::OpenCategory(1, false);
    HDRProgressThread::AddMessage(1, 0.4f);
    HDRProgressThread::AddMessage(7, "beside", 0, 0.9f);
    EXPECT_EQ(log(guard), "beside");
    EXPECT_EQ(bar(guard), 40); // the unopened category stores nothing

    HDRProgressThread::OpenCategory(11, true);
    HDRProgressThread::OpenCategory(12, false); // ignored after a locked opening
    HDRProgressThread::AddMessage(12, 1.0f);
    HDRProgressThread::AddMessage(0, "dropped", 2);
    EXPECT_EQ(log(guard), "beside");
    EXPECT_EQ(guard.GetWindow()->GetMaxMessageType(), 0u);
    HDRProgressThread::AddMessage(11, "kept", 1, 1.0f);
    EXPECT_EQ(log(guard), "beside\nkept");
    EXPECT_EQ(bar(guard), 100);
}

TEST_F(ProgressTest, ProgressOnlyMessagesAddNoLogLine)
{
    int prompts = 0;
    _gui::SetModalHook([&](QWidget* prompt) {
        ++prompts;
        static_cast<HDRProgressWindow*>(prompt)->GetContinueButton()->click();
        return 0;
    });
    HDRProgressThread guard(1, kNeverShown);
    HDRProgressThread::OpenCategory(1, false);
    HDRProgressThread::AddMessage(1, 0.5f);
    EXPECT_EQ(logLines(guard), 0);
    HDRProgressThread::AddMessage(1, "a", 0);
    HDRProgressThread::AddMessage(1, "b", 7);
    EXPECT_EQ(logLines(guard), 2);
    EXPECT_EQ(guard.GetWindow()->GetMaxMessageType(), 7u); // any type above 1 counts as an error
    guard.Quit();
    EXPECT_EQ(prompts, 1);
}

// The log's lines keep their light green, yellow and red on the dark styles;
// on a light style they were pale on pale grey and hard to read (red on
// light grey 1.6 : 1): there they read as well as body text should on both
// ends of the log's gradient.
TEST_F(ProgressTest, LogLinesReadableOnDarkAndLightStyles)
{
    const struct {
        const char* name;
        int code, colour;
    } styles[] = {{"dark 0", 0, 0}, {"dark 1", 1, 0}, {"light 3", 3, 0}, {"free light", 99, 0xd0d0d0},
                  {"free white", 99, 0xffffff}};
    const QColor classic[3] = {QColor(128, 255, 128), QColor(255, 255, 128), QColor(255, 128, 128)};
    for (const auto& style : styles) {
        SCOPED_TRACE(style.name);
        CStyleEngine::instance().SetStyle(style.code, style.colour, true);
        HDRProgressWindow window;
        for (unsigned type = 0; type < 3; ++type)
            window.receiveMessage(SMessage{1, QStringLiteral("line %1").arg(type), type, -1.0f}, 0.0f);
        const QTextDocument* log = window.GetLog()->document();
        ASSERT_EQ(log->blockCount(), 3);
        const QColor top(CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral("#STYLE_BACKGROUND+3")));
        const QColor bottom(CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral("#STYLE_BACKGROUND+2")));
        ASSERT_TRUE(top.isValid() && bottom.isValid());
        const bool dark = bottom.lightness() < 100;
        for (unsigned type = 0; type < 3; ++type) {
            const QTextBlock line = log->findBlockByNumber(int(type));
            const QColor text = line.begin().fragment().charFormat().foreground().color();
            SCOPED_TRACE(testing::Message() << "type " << type << " " << text.name().toStdString() << " on "
                                            << top.name().toStdString() << ".." << bottom.name().toStdString());
            if (dark) {
                EXPECT_EQ(text, classic[type]);
                continue;
            }
            EXPECT_GE(_gui::ContrastRatio(text, top), 4.5);
            EXPECT_GE(_gui::ContrastRatio(text, bottom), 4.5);
        }
    }
}

// The contrast measure: its ends and a known middle value.
TEST(ContrastRatio, EndsAndAKnownValue)
{
    EXPECT_DOUBLE_EQ(_gui::ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(_gui::ContrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(_gui::ContrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
    EXPECT_NEAR(_gui::ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_EQ(_gui::BetterReadable(Qt::white, Qt::black, QColor(0x20, 0x20, 0x20)), QColor(Qt::white));
    EXPECT_EQ(_gui::BetterReadable(Qt::white, Qt::black, QColor(0xe0, 0xe0, 0xe0)), QColor(Qt::black));
}

TEST_F(ProgressTest, TitleIsBaseAndTheLastSuffix)
{
    HDRProgressThread guard(1, "Fortschritt", kNeverShown);
    HDRProgressThread::SetTitle("Bilder laden");
    HDRProgressThread::SetTitle("Tonemapping");
    QCoreApplication::processEvents();
    EXPECT_EQ(guard.GetWindow()->windowTitle(), "Fortschritt Tonemapping");
}

TEST_F(ProgressTest, ShowDelay)
{
    {
        HDRProgressThread guard(1, kNeverShown);
        QCoreApplication::processEvents();
        EXPECT_FALSE(guard.GetWindow()->isVisible()); // ends within the delay: never shown
    }
    {
        HDRProgressThread guard(1, 0);
        EXPECT_TRUE(guard.GetWindow()->isVisible()); // shown before the calculation begins
    }
}

// A guard that showed progress only leaves its window, hidden, for the next
// guard, which shows it as new: bar at nought, log empty, its own title,
// modal, centred. A window that showed its log (an error), or that its guard
// handed out to be changed, is not shown again. A show the worker thread
// posted before its guard ended never brings the kept window up.
TEST_F(ProgressTest, TheNextGuardShowsAgainTheWindowOfOneThatShowedProgressOnly)
{
    const auto shown = [] {
        HDRProgressWindow* found = nullptr;
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<HDRProgressWindow*>(w); p && p->isVisible()) {
                found = p;
                ++count;
            }
        return count == 1 ? found : nullptr;
    };
    QPointer<HDRProgressWindow> first;
    {
        HDRProgressThread guard(1, QStringLiteral("Fortschritt"), 0);
        HDRProgressThread::OpenCategory(3, false);
        HDRProgressThread::AddMessage(3, 0.5f);
        HDRProgressThread::AddMessage(3, QStringLiteral("Bild laden"), 1);
        first = shown();
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first->GetProgressBar()->value(), 50);
    }
    ASSERT_FALSE(first.isNull()) << "kept for the next guard";
    EXPECT_FALSE(first->isVisible());
    for (int i = 0; i < 20; ++i) {
        { HDRProgressThread quick(1, 0); }
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(), nullptr) << i;
    }
    {
        HDRProgressThread guard(1, QStringLiteral("Projekt laden"), 0);
        ASSERT_EQ(shown(), first.data());
        EXPECT_EQ(first->GetProgressBar()->value(), 0);
        EXPECT_EQ(first->windowTitle(), QStringLiteral("Projekt laden"));
        EXPECT_TRUE(first->isModal());
        EXPECT_TRUE(first->GetLog()->isHidden());
        EXPECT_TRUE(first->GetLog()->document()->isEmpty());
        EXPECT_EQ(first->GetMaxMessageType(), 0u);
        EXPECT_TRUE(first->GetStopButton()->isHidden());
        first->EnableCancelButton(true); // the stop button and the log shown
    }
    EXPECT_TRUE(first.isNull()) << "a window that showed its log goes";

    // A window kept under another style is not shown, and the next one is
    // kept in its place.
    {
        HDRProgressThread guard(1, 0);
    }
    QPointer<HDRProgressWindow> otherStyle;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<HDRProgressWindow*>(w))
            otherStyle = p;
    ASSERT_FALSE(otherStyle.isNull());
    CStyleEngine& styles = CStyleEngine::instance();
    const int code = styles.StyleCode(), colour = styles.StyleColor();
    const bool border = styles.StyleBorder();
    styles.SetStyle(code == 1 ? 2 : 1, 0, true);
    QPointer<HDRProgressWindow> inItsPlace;
    {
        HDRProgressThread guard(1, 0);
        inItsPlace = shown();
        EXPECT_NE(inItsPlace.data(), otherStyle.data());
    }
    EXPECT_TRUE(otherStyle.isNull());
    EXPECT_FALSE(inItsPlace.isNull());
    styles.SetStyle(code, colour, border);

    QPointer<HDRProgressWindow> handedOut;
    {
        HDRProgressThread guard(1, 0);
        handedOut = guard.GetWindow();
        handedOut->CreateLabel(QStringLiteral("ProgressWait"));
    }
    EXPECT_TRUE(handedOut.isNull()) << "a window handed out goes";
}

// A progress window that appears takes the activation; when it goes, the
// window the photographer worked in is active again with the control that had
// the keyboard (no window system promises to hand it back by itself).
TEST_F(ProgressTest, TheKeyboardReturnsToItsControlWhenTheWindowGoes)
{
    const auto turnsUntil = [](const auto& done) {
        for (int turn = 0; turn < 200 && !done(); ++turn)
            QCoreApplication::processEvents();
        return done();
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("first"), &window);
    auto* second = new QPushButton(QStringLiteral("second"), &window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(turnsUntil([&] { return QApplication::activeWindow() == &window; }));
    second->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), second);
    {
        HDRProgressThread guard(1, 0); // shown at once
        ASSERT_TRUE(turnsUntil([&] { return QApplication::activeWindow() == guard.GetWindow(); }));
        EXPECT_NE(QApplication::focusWidget(), second);
    }
    EXPECT_TRUE(turnsUntil([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), second);
}

TEST_F(ProgressTest, NoticeEndsWithoutWaiting)
{
    int prompts = 0;
    _gui::SetModalHook([&](QWidget*) {
        ++prompts;
        return 0;
    });
    {
        HDRProgressThread guard(1, kNeverShown);
        HDRProgressThread::AddMessage(0, "Hinweis", 1);
    }
    EXPECT_EQ(prompts, 0);
}

TEST_F(ProgressTest, ErrorWaitsForTheContinueButton)
{
    QStringList seenLog;
    bool continueShown = false;
    int logHeightGrowth = 0;
    int heightBefore = 0;
    _gui::SetModalHook([&](QWidget* prompt) {
        auto* window = qobject_cast<HDRProgressWindow*>(prompt);
        if (!window)
            return 0;
        continueShown = !window->GetContinueButton()->isHidden();
        seenLog = window->GetLog()->toPlainText().split('\n');
        logHeightGrowth = window->height() - heightBefore;
        window->GetContinueButton()->click();
        return 0;
    });
    {
        HDRProgressThread guard(1, kNeverShown);
        heightBefore = guard.GetWindow()->height();
        HDRProgressThread::AddMessage(4, "Bild speichern fehlgeschlagen", 2);
    }
    EXPECT_TRUE(continueShown);
    ASSERT_EQ(seenLog.size(), 2);
    EXPECT_EQ(seenLog[1], "Es ist ein Fehler aufgetreten, Protokoll oder fortfahren");
    EXPECT_GE(logHeightGrowth, 200); // the window makes room for the log
}

// The error report is answered from the keyboard as a message box is: its
// continue button has the keyboard, and Return, Enter, Escape and Space
// (also after Tab has moved on to the log) continue, as does closing the
// window (Alt+F4). Before, only a mouse click on the button did, and a
// photographer without a mouse was stuck. The window worked in before has the
// keyboard again afterwards and takes typing.
TEST_F(ProgressTest, TheErrorReportIsAnsweredFromTheKeyboard)
{
    const auto turnsUntil = [](const auto& done) {
        for (int turn = 0; turn < 200 && !done(); ++turn)
            QCoreApplication::processEvents();
        return done();
    };
    const struct {
        const char* what;
        std::vector<Qt::Key> keys; // typed in order; none: the window is closed
    } cases[] = {
        {"Return", {Qt::Key_Return}},
        {"Enter", {Qt::Key_Enter}},
        {"Escape", {Qt::Key_Escape}},
        {"Space", {Qt::Key_Space}},
        {"Tab, then Return", {Qt::Key_Tab, Qt::Key_Return}},
        {"Tab, then Escape", {Qt::Key_Tab, Qt::Key_Escape}},
        {"closed (Alt+F4)", {}},
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* entry = new QLineEdit(&window);
    layout->addWidget(entry);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(turnsUntil([&] { return QApplication::activeWindow() == &window; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry->clear();
        entry->setFocus(Qt::OtherFocusReason);
        bool buttonHadTheKeyboard = false;
        bool continued = false;
        _gui::SetModalHook([&](QWidget* prompt) {
            auto* report = qobject_cast<HDRProgressWindow*>(prompt);
            if (!report)
                return 0;
            QPushButton* button = report->GetContinueButton();
            QObject::connect(button, &QPushButton::clicked, report, [&continued] { continued = true; });
            turnsUntil([&] { return QApplication::activeWindow() == report; });
            buttonHadTheKeyboard = QApplication::focusWidget() == button;
            if (c.keys.empty())
                report->close();
            for (Qt::Key key : c.keys) {
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : report;
                QTest::keyClick(target, key);
            }
            turnsUntil([&] { return continued; });
            if (!continued)
                button->click(); // so that the guard ends
            return 0;
        });
        {
            HDRProgressThread guard(1, 0);
            HDRProgressThread::AddMessage(1, QStringLiteral("Datei konnte nicht geladen werden."), 2);
        }
        EXPECT_TRUE(buttonHadTheKeyboard);
        EXPECT_TRUE(continued);
        EXPECT_TRUE(turnsUntil([&] { return QApplication::activeWindow() == &window; }));
        EXPECT_EQ(QApplication::focusWidget(), entry);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
        EXPECT_EQ(entry->text(), QStringLiteral("ok"));
    }
    // While the work runs, neither closes the window nor continues anything.
    HDRProgressThread guard(1, 0);
    HDRProgressWindow* running = guard.GetWindow();
    QTest::keyClick(running, Qt::Key_Escape);
    QCloseEvent close;
    QCoreApplication::sendEvent(running, &close);
    EXPECT_FALSE(close.isAccepted());
}

TEST_F(ProgressTest, ForcedQuitThenDestructionEndsOnce)
{
    auto* guard = new HDRProgressThread(1, kNeverShown);
    HDRProgressThread::ForcedQuit();
    EXPECT_TRUE(guard->isFinished());
    delete guard;
    HDRProgressThread::ForcedQuit(); // no current guard any more
}

TEST_F(ProgressTest, WorkerThreadMessagesArriveThroughTheQueue)
{
    HDRProgressThread guard(1, kNeverShown);
    HDRProgressThread::OpenCategory(1, false);
    std::thread worker([] {
        for (int i = 1; i <= 4; ++i)
            HDRProgressThread::AddMessage(1, QStringLiteral("Bild %1").arg(i), 0, i * 0.25f);
    });
    worker.join();
    EXPECT_EQ(logLines(guard), 0); // nothing reached the window yet
    QCoreApplication::processEvents();
    EXPECT_EQ(logLines(guard), 4);
    EXPECT_EQ(bar(guard), 100);
}

TEST_F(ProgressTest, ConcurrentPostersAndGuardTurnover)
{
    // Posters on other threads while the GUI thread creates and deletes guards.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load()) {
            HDRProgressThread::AddMessage(1, 0.5f);
            HDRProgressThread::AddMessage(1, "x", 0);
        }
    });
    for (int i = 0; i < 20; ++i) {
        HDRProgressThread guard(1, kNeverShown);
        HDRProgressThread::OpenCategory(1, false);
        QCoreApplication::processEvents();
    }
    stop = true;
    worker.join();
    SUCCEED();
}

TEST_F(ProgressTest, EngineMessagesReachTheGuardAndNegativeCategoriesAreDropped)
{
    HDRProgressThread guard(1, kNeverShown);
    HDRProgressThread::OpenCategory(5, false);
    C_AddMessage(-1, 0.9f);
    EXPECT_EQ(bar(guard), 0);
    C_AddMessage(5, 0.25f);
    EXPECT_EQ(bar(guard), 25);
}

TEST_F(ProgressTest, WindowRefusesToCloseAndOffersAStopButton)
{
    HDRProgressThread guard(1, kNeverShown);
    HDRProgressWindow* w = guard.GetWindow();
    QCloseEvent close;
    QCoreApplication::sendEvent(w, &close);
    EXPECT_FALSE(close.isAccepted());

    EXPECT_FALSE(w->GetStopButton()->isEnabled());
    const int before = w->height();
    QPushButton* stop = w->EnableCancelButton(true);
    EXPECT_EQ(stop, w->GetStopButton());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(stop->isHidden());
    EXPECT_TRUE(w->GetWaitLabel()->isHidden());
    EXPECT_FALSE(w->GetLog()->isHidden());
    EXPECT_GE(w->height(), before + 200);

    QLabel* icon = w->CreateLabel("help");
    EXPECT_EQ(icon->size(), QSize(48, 48));
    EXPECT_FALSE(icon->isEnabled());
}

} // namespace
