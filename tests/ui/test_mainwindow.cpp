// The main window's frame: construction without dialogs, the title, the
// information action, closing, drags, the start message, and the pixmap
// hand-off from the GUI thread and from workers.

#include "mainwindowfixture.h"

#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/apppaths.h"
#include "ui/toolkit/hdrpixmapcreator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QMimeData>
#include <QThread>
#include <QTranslator>
#include <QUrl>
#include <QShortcut>
#include <QTest>
#include <QTemporaryDir>
#include <QFile>
#include <QDir>
#include <QDesktopServices>

#include <atomic>
#include <sstream>

namespace {

// Takes the addresses the desktop handler would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices finds this slot by the name "open" given to setUrlHandler and calls it with
    // the address, so the slot must keep this name and take a single QUrl.
    void open(const QUrl& url) { urls << url; }

public:
    // Addresses are appended in call order, so the test can tell from the index which command
    // opened which address.
    QList<QUrl> urls;
};

// The fixture supplies m_Log, the stream the window's log lines land in, which several tests
// search for expected lines.
class MainWindowTest : public MainWindowUiTest {};

// The information dock as the main window sees it.
class FakeInfoDock : public IInfoDock {
public:
    // Returns whatever UpdateText stored last, so the window reads back its own text as it would
    // from a real dock.
    QString InfoHtml() const override { return m_Text; }
    // Only records the request, so a test can check whether the window asked the dock to show
    // without a real widget.
    void SetInfoDockVisible(bool visible) override { m_bVisible = visible; }
    void UpdateText(const QString& html) override { m_Text = html; }
    QString m_Text;
    bool m_bVisible = false;
};

// Each channel comes from the coordinates masked to one byte, so a swapped axis or shifted row in
// a conversion shows up as a pixel mismatch. For example, pixel (3, 2) is red 3, green 2, blue 6.
// ARGB32 matches the format the tests convert back to before comparing.
QImage testImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x * y) & 0xff));
    return image;
}

// Runs fn on a worker thread while the GUI thread keeps its events going.
template <class Fn>
void runOnWorker(Fn fn)
{
    // Atomic because the worker writes it and the GUI thread polls it in the loop below.
    std::atomic<bool> done{false};
    // The lambda captures fn and done by reference; they stay valid because the function waits for
    // the thread before returning.
    QThread* worker = QThread::create([&] {
        fn();
        done = true;
    });
    worker->start();
    QElapsedTimer clock;
    clock.start();
    // The GUI thread keeps handling events in 5 ms slices while it waits. A worker whose hand-off
    // is queued to the GUI thread could never finish without this. The 10000 ms limit bounds the
    // wait for the loop.
    while (!done && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The thread is joined before it is deleted, since QThread may not be destroyed while still
    // running.
    worker->wait();
    delete worker;
    // This fails the calling test if the loop ended by the time limit rather than by the worker
    // finishing.
    ASSERT_TRUE(done) << "the worker's hand-off did not finish";
}

} // namespace

TEST_F(MainWindowTest, ConstructionSetsThePointersAndTheFrame)
{
    {
        // -1 and an empty start message give a window with no loaded document and no command-line
        // file.
        HDRMainWindow window(-1, QString());
        // Construction registers the window both as the global pointer and with the toolkit seam;
        // the checks after the block show that destruction clears both.
        EXPECT_EQ(g_pHDRMainWindow, &window);
        EXPECT_EQ(ToolkitSeams::MainWindow(), &window);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.contextMenuPolicy(), Qt::NoContextMenu);
        EXPECT_TRUE(window.acceptDrops());
        EXPECT_EQ(window.m_iUndoLevel, -1);
        EXPECT_EQ(window.m_iChangeCounter, 0);
        // The save mode starts at 8 and the undo level at -1, with no changes counted yet.
        EXPECT_EQ(window.m_iSaveMode, 8);
        EXPECT_FALSE(window.saveProjectAct->isEnabled());
        EXPECT_FALSE(window.showInfoAct->isEnabled());
        EXPECT_TRUE(window.showInfoAct->isCheckable());
        // Shortcuts come from the shipped file.
        EXPECT_EQ(window.exitAct->shortcut(), QKeySequence(QKeySequence::Quit));
        EXPECT_EQ(window.propertiesAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        // With no translator installed, tr() returns its source text, so the key itself is what
        // comes back.
        EXPECT_EQ(window.m_sHomepageURL, QStringLiteral("HomepageURL LUMIVEX PRO")); // no translator installed
        EXPECT_NE(m_Log.str().find(" ms - MainWindow Init\n"), std::string::npos);
        // The command-line log lines are written only for a non-empty start message.
        EXPECT_EQ(m_Log.str().find("Command Line Load:"), std::string::npos) << "an empty start message does nothing";
        // The style menu sits in the view menu.
        ASSERT_NE(window.m_pStyleChooser->Menu(), nullptr);
        // The style chooser's menu must be attached to the view menu through its menu action; a
        // separate menu would be unreachable.
        EXPECT_TRUE(window.viewMenu->actions().contains(window.m_pStyleChooser->Menu()->menuAction()));
    }
    EXPECT_EQ(g_pHDRMainWindow, nullptr);
    EXPECT_EQ(ToolkitSeams::MainWindow(), nullptr);
}

TEST_F(MainWindowTest, TitleShowsTheProjectAndItsUnsavedState)
{
    HDRMainWindow window(-1, QString());
    // The untranslated keys make up the base title when there is no project.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VERSION_NAME LUMIVEX LUMIVEX VERSION_PRO "));
    window.m_sCaptionSuffix = QStringLiteral(" - Edition");
    window.m_sProjectPath = QStringLiteral("/p/a.lumivexProject");
    // The title is rebuilt from the caption suffix and the project path, joined with " - ".
    window.updateWindowTitle();
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("VERSION_NAME LUMIVEX LUMIVEX VERSION_PRO  - Edition - /p/a.lumivexProject"));
    // An enabled save action stands for unsaved changes and puts "*" before the path.
    window.saveProjectAct->setEnabled(true);
    window.updateWindowTitle();
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral(" - */p/a.lumivexProject")));
}

TEST_F(MainWindowTest, InformationActionDrivesTheDock)
{
    HDRMainWindow window(-1, QString());
    FakeInfoDock dock;
    // Redirects the window's dock calls to the fake so the test can read visibility and text
    // directly.
    ToolkitSeams::SetInfoDock(&dock);
    int triggered = 0;
    // Counts toggled emissions to show that SetShowInfoActChecked changes the check mark with
    // signals blocked.
    QObject::connect(window.showInfoAct, &QAction::toggled, [&] { ++triggered; });

    window.showInfoAct->setEnabled(true);
    window.SetShowInfoActChecked(true);
    EXPECT_TRUE(dock.m_bVisible);
    EXPECT_EQ(triggered, 0) << "signals blocked";
    // An outside click changes only the check mark; the dock stays as it was until showInfoClicked
    // applies the mark.
    window.showInfoClickedExternal(false);
    EXPECT_FALSE(window.IsShowInfoActChecked());
    EXPECT_TRUE(dock.m_bVisible) << "the dock follows only showInfoClicked";
    // The mark is now unchecked, so applying it hides the dock.
    window.showInfoClicked();
    EXPECT_FALSE(dock.m_bVisible);
    // A disabled action keeps the dock hidden.
    window.showInfoAct->setEnabled(false);
    // Checking a disabled action does not show the dock.
    window.SetShowInfoActChecked(true);
    EXPECT_FALSE(dock.m_bVisible);
}

TEST_F(MainWindowTest, CloseIsRefusedWhileACalculationOrAnimationRuns)
{
    HDRMainWindow window(-1, QString());
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type and fit one initializer list. Each round sets one busy flag.
    for (auto setBusy : {+[] { MP_UI_SetIsCalculatingMode(1); }, +[] { MP_UI_SetAnimMode(1); }}) {
        setBusy();
        QCloseEvent refused;
        QApplication::sendEvent(&window, &refused);
        EXPECT_FALSE(refused.isAccepted());
        // Both flags are cleared after every round, so the next round and the final close depend
        // only on their own state.
        MP_UI_SetIsCalculatingMode(0);
        MP_UI_SetAnimMode(0);
    }
    QCloseEvent accepted;
    // With neither flag set the window accepts the close.
    QApplication::sendEvent(&window, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
}

TEST_F(MainWindowTest, DragsAreAcceptedOnlyWithUrls)
{
    HDRMainWindow window(-1, QString());
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    // Mime data holding only text must leave the drag event unaccepted.
    QDragEnterEvent plain(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &plain);
    EXPECT_FALSE(plain.isAccepted());
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    // A local file URL is enough for the window to accept the drag.
    QDragEnterEvent files(QPoint(1, 1), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &files);
    EXPECT_TRUE(files.isAccepted());
}

TEST_F(MainWindowTest, StartMessageIsLoggedAndTheEngineSwitchesRestored)
{
    // Both engine switches are set before construction; the checks below show construction leaves
    // them as it found them.
    MP_UI_SetAskForSaveProjectMode(1);
    MP_UI_SetRawDevOnLoadMode(1);
    HDRMainWindow window(-1, QStringLiteral("/Bilder/IMG_1.JPG"));
    // The start message is logged once as given and once lower-cased, in that order.
    EXPECT_NE(m_Log.str().find("Command Line Load:/Bilder/IMG_1.JPG\nCommand Line Lower:/bilder/img_1.jpg\n"),
              std::string::npos);
    EXPECT_EQ(MP_UI_GetAskForSaveProjectMode(), 1);
    EXPECT_EQ(MP_UI_GetRawDevOnLoadMode(), 1);
}

TEST_F(MainWindowTest, PixmapOnTheGuiThreadIsReadyAtOnceWithoutASignal)
{
    HDRMainWindow window(-1, QString());
    // Counts emissions of the cross-thread signal. On the GUI thread the creator converts
    // directly, so the count stays at zero.
    SignalCounter handOffs(&window, &HDRMainWindow::CreatePixmapThreadSafeSignal);
    QImage image = testImage(40, 30);
    HDRPixmapCreator creator(&image);
    EXPECT_EQ(handOffs.count(), 0);
    ASSERT_FALSE(creator.m_Pixmap.isNull());
    // The pixmap may use another native format, so it is converted back to ARGB32 for an exact
    // pixel comparison.
    EXPECT_EQ(creator.m_Pixmap.toImage().convertToFormat(QImage::Format_ARGB32), image);

    HDRPixmapCreator empty;
    EXPECT_TRUE(empty.m_Pixmap.isNull());
    QImage null;
    // A null image leaves the pixmap null rather than producing an empty pixmap.
    empty.Create(&null);
    EXPECT_TRUE(empty.m_Pixmap.isNull());
}

TEST_F(MainWindowTest, PixmapOfAWorkerIsMadeByTheGuiThread)
{
    HDRMainWindow window(-1, QString());
    SignalCounter handOffs(&window, &HDRMainWindow::CreatePixmapThreadSafeSignal);
    QImage image = testImage(64, 48);
    QImage null;
    QPixmap fromWorker, nullFromWorker;
    // Each creator on the worker sends one hand-off, including the one with the null image, so two
    // signals are expected.
    runOnWorker([&] {
        HDRPixmapCreator creator(&image);
        fromWorker = creator.m_Pixmap;
        HDRPixmapCreator other(&null);
        nullFromWorker = other.m_Pixmap;
    });
    EXPECT_EQ(handOffs.count(), 2);
    ASSERT_FALSE(fromWorker.isNull());
    EXPECT_EQ(fromWorker.toImage().convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_TRUE(nullFromWorker.isNull());
}

TEST_F(MainWindowTest, GuiThreadConversionDuringAWorkersHandOffKeepsBothImages)
{
    HDRMainWindow window(-1, QString());
    QImage workerImage = testImage(32, 32);
    QImage guiImage = testImage(16, 8);
    QPixmap guiPixmap;
    // While the worker's hand-off is pending, the GUI thread converts its own
    // image before the queued slot runs.
    QObject::connect(&window, &HDRMainWindow::CreatePixmapThreadSafeSignal, &window, [&] {
        HDRPixmapCreator own(&guiImage);
        guiPixmap = own.m_Pixmap;
    }, Qt::QueuedConnection);
    QPixmap workerPixmap;
    runOnWorker([&] {
        HDRPixmapCreator creator(&workerImage);
        workerPixmap = creator.m_Pixmap;
    });
    ASSERT_FALSE(guiPixmap.isNull());
    ASSERT_FALSE(workerPixmap.isNull());
    EXPECT_EQ(guiPixmap.size(), QSize(16, 8));
    EXPECT_EQ(workerPixmap.toImage().convertToFormat(QImage::Format_ARGB32), workerImage);
}

TEST_F(MainWindowTest, OverlappingWorkersEachGetTheirOwnPixmap)
{
    HDRMainWindow window(-1, QString());
    // The four images have different sizes (8x5 up to 11x8), so a worker that received another
    // worker's pixmap is caught by the size check.
    constexpr int kWorkers = 4;
    std::vector<QImage> images;
    for (int i = 0; i < kWorkers; ++i)
        images.push_back(testImage(8 + i, 5 + i));
    std::vector<QSize> sizes(kWorkers);
    runOnWorker([&] {
        std::vector<QThread*> threads;
        for (int i = 0; i < kWorkers; ++i) {
            // i is captured by value and the vectors by reference. Each thread writes only its own
            // slot and returns early on a wrong size, which leaves sizes[i] as an invalid QSize
            // and fails the check below.
            threads.push_back(QThread::create([&, i] {
                for (int repeat = 0; repeat < 20; ++repeat) {
                    HDRPixmapCreator creator(&images[i]);
                    if (creator.m_Pixmap.size() != images[i].size())
                        return;
                }
                sizes[i] = images[i].size();
            }));
            threads.back()->start();
        }
        // The threads are joined inside the outer worker, so the GUI thread keeps handling the
        // hand-off signals in runOnWorker meanwhile.
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
    });
    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(sizes[i], images[i].size()) << "worker " << i;
}

TEST_F(MainWindowTest, DocumentPixmapsOfWorkersGoThroughTheMainWindow)
{
    HDRMainWindow window(-1, QString());
    CGuiPixmapHandOff handOff;
    // SetHandOff returns the previous hand-off, which is put back at the end so other tests keep
    // theirs.
    IPixmapHandOff* before = CPixmapHandOff::SetHandOff(&handOff);
    SignalCounter handOffs(&window, &HDRMainWindow::CreatePixmapThreadSafeSignal);
    const QImage image = testImage(24, 12);
    QPixmap fromWorker;
    // The document-level conversion from a worker goes through the window, which shows as exactly
    // one signal.
    runOnWorker([&] { fromWorker = CPixmapHandOff::ToPixmap(image); });
    EXPECT_EQ(handOffs.count(), 1);
    EXPECT_EQ(fromWorker.toImage().convertToFormat(QImage::Format_ARGB32), image);
    CPixmapHandOff::SetHandOff(before);
}

// The main window serves the pixmap creator only while it lives: a worker
// after it gets a null pixmap instead of waiting on a window that is gone.
TEST_F(MainWindowTest, TheMainWindowServesThePixmapCreatorWhileItLives)
{
    QImage image = testImage(12, 6);
    {
        HDRMainWindow window(-1, QString());
        // While the window lives, it is the host the pixmap creator reaches from workers.
        EXPECT_EQ(ToolkitSeams::PixmapCreatorHost(), static_cast<IPixmapCreatorHost*>(&window));
        QPixmap fromWorker;
        runOnWorker([&] { fromWorker = HDRPixmapCreator(&image).m_Pixmap; });
        EXPECT_EQ(fromWorker.size(), QSize(12, 6));
    }
    EXPECT_EQ(ToolkitSeams::PixmapCreatorHost(), nullptr);
    // Starts non-null, so a null result afterwards can only come from the creator.
    QPixmap afterwards = QPixmap(1, 1);
    runOnWorker([&] { afterwards = HDRPixmapCreator(&image).m_Pixmap; });
    EXPECT_TRUE(afterwards.isNull());
}

TEST_F(MainWindowTest, WithoutAMainWindowOnlyTheGuiThreadGetsAPixmap)
{
    // Requires that no window is left over from an earlier test, since the point is the absence of
    // one.
    ASSERT_EQ(g_pHDRMainWindow, nullptr);
    QImage image = testImage(10, 10);
    HDRPixmapCreator gui(&image);
    EXPECT_FALSE(gui.m_Pixmap.isNull());
    // Starts non-null, so the null result is the creator's answer for a worker when no window
    // exists.
    QPixmap fromWorker(1, 1);
    runOnWorker([&] {
        HDRPixmapCreator creator(&image);
        fromWorker = creator.m_Pixmap;
    });
    EXPECT_TRUE(fromWorker.isNull());
}

TEST_F(MainWindowTest, DefaultLayoutTakesFourFifthsOfTheScreenCentred)
{
    HDRMainWindow window(-1, QString());
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The size is 80% of the full screen geometry, truncated: a 1920 by 1080 screen gives 1536 by
    // 864.
    EXPECT_EQ(window.width(), static_cast<int>(screen->geometry().width() * 0.8f));
    EXPECT_EQ(window.height(), static_cast<int>(screen->geometry().height() * 0.8f));
    const QPoint centre = window.frameGeometry().center();
    const QPoint screenCentre = screen->availableGeometry().center();
    // The centre is compared with the available geometry, which excludes panels, and one pixel is
    // allowed for rounding when halving odd sizes.
    EXPECT_LE(std::abs(centre.x() - screenCentre.x()), 1);
    EXPECT_LE(std::abs(centre.y() - screenCentre.y()), 1);
}

TEST_F(MainWindowTest, StartPageAndTitleComeFromTheTranslation)
{
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_de_DE")));
    // The translator must be installed before construction, since the title, the start text and
    // the action texts are set there.
    QCoreApplication::installTranslator(&german);
    {
        HDRMainWindow window(-1, QString());
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumivex Pro "));
        EXPECT_EQ(window.m_sHomepageURL, QStringLiteral("lumivex.invalid/"));
        EXPECT_TRUE(window.m_sStartText.contains(QStringLiteral("<img src=\"../images/lumivexstartuppro.png\"")))
            << qPrintable(window.m_sStartText);
        EXPECT_TRUE(window.m_sStartText.contains(QStringLiteral("href=\"https://lumivex.invalid/\"")));
        // No placeholder may survive the substitution into the start text.
        EXPECT_FALSE(window.m_sStartText.contains(QStringLiteral("CODE_HOMEPAGEURL")));
        EXPECT_EQ(window.exitAct->text(), QStringLiteral("Beenden"));
        // The link commands open the configured addresses with the desktop's handler.
        UrlRecorder recorder;
        // Routes https and file addresses to the recorder instead of the desktop. Both handlers
        // are removed before the recorder goes out of scope.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        window.homepageAct->trigger();
        window.updatePageAct->trigger();
        window.helpAct->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Three triggers give three addresses, in the order of the triggers.
        ASSERT_EQ(recorder.urls.size(), 3);
        EXPECT_EQ(recorder.urls[0], QUrl(QStringLiteral("https://lumivex.invalid/")));
        EXPECT_EQ(recorder.urls[1], QUrl(QStringLiteral("https://lumivex.invalid/")));
        EXPECT_TRUE(recorder.urls[2].isLocalFile());
        // The second form allows a help file of another language when the German one is not
        // picked.
        EXPECT_TRUE(recorder.urls[2].toLocalFile().endsWith(QStringLiteral("/help/lumivexhelp3_de_DE.pdf")) ||
                    recorder.urls[2].toLocalFile().contains(QStringLiteral("/help/lumivexhelp3_")));
    }
    // The translator is removed before it is destroyed, so later tests see untranslated texts.
    QCoreApplication::removeTranslator(&german);
}

#include "test_mainwindow.moc"

// A key that "shortcuts.ini" gives to two commands of the main window would
// make the toolkit fire neither. The first command in reading order keeps
// it, the later one is left without (and the log says so); the keys stay
// unique among the actions and the zoom shortcuts, and pressing one works.
TEST_F(MainWindowTest, AKeyTheFileGivesTwiceStaysWithTheFirstCommand)
{
    // A temporary application folder holds a settings/shortcuts.ini written for this test.
    QTemporaryDir app;
    ASSERT_TRUE(QDir(app.path()).mkpath(QStringLiteral("settings")));
    {
        QFile ini(app.filePath(QStringLiteral("settings/shortcuts.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Ctrl+Shift+O is given to two menu commands; Ctrl+L and Ctrl+0 are given to a menu
        // command and again to a zoom shortcut in the later section.
        ini.write("[Menu]\n"
                  "loadImageAct=Ctrl+L\n"
                  "restoreDefaultWindowStateAct=Ctrl+Shift+O\n"
                  "propertiesAct=Ctrl+Shift+O\n"
                  "homepageAct=Ctrl+0\n"
                  "[Other]\n"
                  "zoomIn=Ctrl+L\n"
                  "zoomOut=Ctrl+-\n"
                  "zoomActualSize=Ctrl+0\n");
    }
    // The folder must be set before construction, because the window reads the shortcuts while it
    // is being built.
    lumivex::SetApplicationFolder(app.path());
    HDRMainWindow window(-1, QString());
    const struct {
        QAction* action;
        // QKeySequence of an empty string is empty, which is how "no shortcut" is compared.
        const char* key; // empty: left without
    } cases[] = {{window.loadImageAct, "Ctrl+L"},
                 {window.restoreDefaultWindowStateAct, "Ctrl+Shift+O"},
                 {window.propertiesAct, ""},
                 {window.homepageAct, "Ctrl+0"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.action->shortcut(), QKeySequence(QLatin1String(c.key))) << qPrintable(c.action->text());
    // The zoom shortcuts come after the menu in reading order, so the two that repeat a menu key
    // are not created at all.
    EXPECT_EQ(window.zoomInShortcut, nullptr);
    ASSERT_NE(window.zoomOutShortcut, nullptr);
    EXPECT_EQ(window.zoomOutShortcut->key(), QKeySequence(QStringLiteral("Ctrl+-")));
    EXPECT_EQ(window.zoomActualSizeShortcut, nullptr);
    // The log names both commands left without a key.
    EXPECT_NE(m_Log.str().find("propertiesAct"), std::string::npos) << m_Log.str();
    EXPECT_NE(m_Log.str().find("zoomActualSize"), std::string::npos) << m_Log.str();

    // Collects each action's key once; a second action with the same key is reported as a failure.
    QList<QString> all;
    for (QAction* action : window.findChildren<QAction*>())
        if (!action->shortcut().isEmpty() && !all.contains(action->shortcut().toString()))
            all.append(action->shortcut().toString());
        else if (!action->shortcut().isEmpty())
            ADD_FAILURE() << "twice: " << qPrintable(action->shortcut().toString());
    // No QShortcut may share its key with any action.
    for (QShortcut* shortcut : window.findChildren<QShortcut*>())
        EXPECT_FALSE(all.contains(shortcut->key().toString())) << qPrintable(shortcut->key().toString());

    // The kept key works from the keyboard; the command left without does
    // not run.
    int properties = 0, restore = 0;
    QObject::connect(window.propertiesAct, &QAction::triggered, [&] { ++properties; });
    QObject::connect(window.restoreDefaultWindowStateAct, &QAction::triggered, [&] { ++restore; });
    // The window is shown and made active so the key sequences reach its shortcuts.
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.propertiesAct->isEnabled());
    ASSERT_TRUE(window.restoreDefaultWindowStateAct->isEnabled());
    // Pressed twice: the restore command runs both times and the properties command never runs.
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    EXPECT_EQ(restore, 2);
    EXPECT_EQ(properties, 0);
}
