// Screens that changed since the window layout was stored: the main window
// and its floating docks come back whole on a screen there is now. The tests
// of ScreenLayout run at the screens of this process (the offscreen
// platform's one screen) and again in child runs of this binary with two
// screens of different sizes and with one screen scaled by 2.

#include "appfixture.h"

#include "app/hdroptionswindow.h"
#include "app/windowfactory.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/options.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/views/hdrimagepreview.h"
#include "tests/photopath.h"
#include "ui/toolkit/styleengine.h"
#include "ui/toolkit/textcontrast.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

QList<QRect> availableAreas()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

bool wholeOnOneScreen(const QRect& frame)
{
    for (const QRect& area : availableAreas())
        if (area.contains(frame))
            return true;
    return false;
}

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class ScreenLayout : public AppTest {
protected:
    void TearDown() override
    {
        QFile::remove(lumivex::platform::userSettingsFolder() + QStringLiteral("window.ini"));
        AppTest::TearDown();
    }
    std::unique_ptr<HDRMainWindow> build() { return std::make_unique<HDRMainWindow>(-1, QString(), &factory); }
    // The main window shown; null below the smallest screen the windows are
    // made for (1280 x 720), where the test is skipped.
    std::unique_ptr<HDRMainWindow> shownOnAScreenMadeFor()
    {
        auto window = build();
        window->show();
        QApplication::processEvents();
        const QRect available = window->screen()->availableGeometry();
        return available.width() < 1280 || available.height() < 720 ? nullptr : std::move(window);
    }
    static QDockWidget* presets(HDRMainWindow& w) { return w.m_pPresetsDock ? w.m_pPresetsDock->Dock() : nullptr; }
    static QDockWidget* info(HDRMainWindow& w) { return w.m_pInfoDockWidget ? w.m_pInfoDockWidget->Dock() : nullptr; }
    static QDockWidget* compare(HDRMainWindow& w) { return w.m_pCompareDock ? w.m_pCompareDock->Dock() : nullptr; }

    CAppWindowFactory factory;
};

} // namespace

// Each case stores a layout (the window and three floating docks, given on
// the screens there are) in "window.ini" and starts again. A layout on a
// screen comes back as it was; one where no screen is now (a screen
// unplugged) or larger than the screen (a smaller or more strongly scaled
// one) comes back whole on a screen, its size no larger than the screen's.
// The window used to come back as large as stored, its menu bar beyond the
// screen's left edge, and the presets and info docks as large as stored.
TEST_F(ScreenLayout, StoredWindowsComeBackWholeOnAScreen)
{
    const QList<QRect> areas = availableAreas();
    ASSERT_FALSE(areas.isEmpty());
    QRect all;
    for (const QRect& a : areas)
        all |= a;
    const QRect last = areas.last();
    struct Case {
        const char* name;
        QRect window, dock;
        bool kept;
    };
    const Case cases[] = {
        {"on the last screen", QRect(last.topLeft() + QPoint(20, 30), last.size() * 0.6),
         QRect(last.topLeft() + QPoint(60, 80), QSize(420, 440)), true},
        {"where no screen is", QRect(all.right() + 2000, all.bottom() + 900, 700, 500),
         QRect(all.left() - 3000, all.top() + 200, 420, 440), false},
        {"larger than any screen", QRect(last.topLeft() + QPoint(10, 10), all.size() * 2),
         QRect(last.topLeft() + QPoint(40, 40), all.size() * 1.5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto stored = build();
            stored->setGeometry(c.window);
            for (QDockWidget* dock : {presets(*stored), info(*stored), compare(*stored)}) {
                ASSERT_NE(dock, nullptr);
                dock->setFloating(true);
                dock->setGeometry(c.dock);
            }
            stored->persistentWindowState(true);
        }
        auto window = build();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(wholeOnOneScreen(frame)) << text(frame);
        if (c.kept)
            EXPECT_EQ(window->geometry(), c.window) << text(window->geometry());
        for (QDockWidget* dock : {presets(*window), info(*window), compare(*window)}) {
            SCOPED_TRACE(dock->objectName().toStdString());
            EXPECT_TRUE(dock->isFloating());
            EXPECT_TRUE(wholeOnOneScreen(dock->frameGeometry())) << text(dock->frameGeometry());
            if (c.kept) // within the dock's own limits
                EXPECT_EQ(dock->geometry(),
                          QRect(c.dock.topLeft(), c.dock.size().expandedTo(dock->minimumSize()).boundedTo(dock->maximumSize())))
                    << text(dock->geometry());
        }
    }
}

// The options dialog is 932 pixels high: on a lower screen (1366 x 768, or
// 1920 x 1080 at 125 % and more) its buttons were below the screen's edge.
// There its pages scroll, so that the dialog with its buttons fits; on a
// high enough screen they show whole as before.
TEST_F(ScreenLayout, OptionsDialogFitsItsScreenWithItsButtons)
{
    HDROptionsWindow dialog(nullptr);
    dialog.show();
    QApplication::processEvents();
    const QRect available = dialog.screen()->availableGeometry();
    constexpr int kTitleBar = 32; // offscreen windows have no title bar
    EXPECT_LE(dialog.height() + std::max(dialog.frameGeometry().height() - dialog.height(), kTitleBar), available.height())
        << dialog.height();
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("options_programm_tab"));
    ASSERT_NE(tabs, nullptr);
    for (const char* name : {"properties_program", "properties_calc"}) {
        SCOPED_TRACE(name);
        QWidget* page = dialog.findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(page, nullptr);
        auto* scroller = qobject_cast<QScrollArea*>(page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr);
        ASSERT_NE(scroller, nullptr);
        tabs->setCurrentWidget(scroller);
        QApplication::processEvents();
        const int hidden = page->height() - scroller->viewport()->height();
        if (dialog.sizeHint().height() + kTitleBar <= available.height() && hidden <= 0) {
            EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0); // whole: nothing to scroll
            continue;
        }
        // Scrolled to its end the page's last row is in sight, and nothing is cut sideways.
        EXPECT_EQ(scroller->verticalScrollBar()->maximum(), std::max(hidden, 0));
        EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), hidden > 0);
        EXPECT_GE(scroller->viewport()->width(), page->width());
    }
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->isVisible())
            EXPECT_TRUE(dialog.rect().contains(QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size())))
                << button->text().toStdString();
}

// The batch window with its list of series was up to 697 pixels high: on a
// 1280 x 720 screen its start and cancel buttons lay at or below the edge.
// There the list is made lower (it scrolls) so that the window fits.
TEST_F(ScreenLayout, BatchWindowFitsItsScreenWithItsButtons)
{
    auto window = build();
    auto* batch = dynamic_cast<HDRBatchWindow*>(window->m_pBatchWindow);
    ASSERT_NE(batch, nullptr);
    const QRect available = window->screen()->availableGeometry();
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        batch->setWindowMode(mode);
        batch->show();
        QApplication::processEvents();
        EXPECT_LE(batch->height() + std::max(batch->frameGeometry().height() - batch->height(), 32), available.height())
            << batch->height();
        for (QPushButton* button : batch->findChildren<QPushButton*>())
            if (button->isVisible())
                EXPECT_TRUE(batch->rect().contains(QRect(button->mapTo(batch, QPoint(0, 0)), button->size())))
                    << button->text().toStdString();
        batch->reject();
        QApplication::processEvents();
    }
}

// Where a tool bar is too narrow for its controls (a small screen), its "»"
// button stands out from the bar like the other buttons, under the dark and
// the light style; it was drawn dark on dark and could hardly be seen.
TEST_F(ScreenLayout, ToolBarOverflowButtonStandsOut)
{
    MP_UI_SetCalcForceMode(1);
    QTemporaryDir photos;
    const QString photograph = photos.filePath(QStringLiteral("harbour.png"));
    ASSERT_TRUE(SaveLandscape(photograph));
    const struct {
        const char* locale;
        const char* style;
        int code;
    } looks[] = {{"de_DE", "dark", 0}, {"en_GB", "light", 3}, {"en_GB", "dark", 0}, {"de_DE", "light", 3}};
    for (const auto& [locale, style, code] : looks) {
        SCOPED_TRACE(testing::Message() << locale << " " << style);
        ChooseLanguage(locale);
        CStyleEngine::instance().StyleCodeToFolderSettings(code, CStyleEngine::kDefaultStyleColor, true);
        auto window = build();
        window->show();
        QApplication::processEvents();
        window->InterpretReceivedMessage(photograph);
        ASSERT_NE(window->m_pExposureSeries, nullptr);
        QApplication::processEvents();
        const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
        // Narrower, the image tool bar overflows: its "»" button stands out
        // from the bar.
        window->setWindowState(Qt::WindowNoState);
        window->resize(640, window->height());
        QApplication::processEvents();
        QToolButton* more = window->toolBarImage->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(more, nullptr);
        ASSERT_TRUE(more->isVisible());
        if (!dir.isEmpty())
            window->toolBarImage->grab().save(QStringLiteral("%1/overflow_%2_%3.png")
                                                  .arg(QString::fromLocal8Bit(dir), QLatin1String(locale),
                                                       QLatin1String(style)));
        const QImage picture = window->toolBarImage->grab(more->geometry()).toImage(); // on the bar
        double best = 1.0;
        const QColor background = window->toolBarImage->grab(QRect(0, 0, 2, 2)).toImage().pixelColor(1, 1);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                best = std::max(best, _gui::ContrastRatio(picture.pixelColor(x, y), background));
        EXPECT_GE(best, 3.0) << "the overflow button hardly stands out from the bar";
        EXPECT_GE(more->width(), 14);
        window.reset();
        RemoveTranslations();
    }
}

// A window manager holds the main window to its least size. With a
// photograph open and the pointer over it, the status bar's name, size and
// camera asked for their whole widths: on a 1366 x 768 screen the window
// grew from 1092 to 1311 pixels, its right dock past the screen's edge.
// The texts give way instead (the name first, each cut text whole in its
// tooltip); the window keeps its size, and on the whole of a 1366-pixel
// screen every text but a long name is whole.
TEST_F(ScreenLayout, MainWindowFitsItsScreenWithAPhotographOpen)
{
    MP_UI_SetCalcForceMode(1);
    ChooseLanguage("de_DE");
    const auto translated = qScopeGuard([] { RemoveTranslations(); });
    auto window = shownOnAScreenMadeFor();
    if (!window)
        GTEST_SKIP() << "below the smallest screen the windows are made for (1280 x 720)";
    const QRect available = window->screen()->availableGeometry();
    // The window with its frame on the whole of the screen.
    const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    const QRect whole = available.marginsRemoved(frame);
    QTemporaryDir photos;
    QString longName;
    while (longName.toUtf8().size() < 200)
        longName += QString::fromUtf8("Sommerabend am Jürgensee ");
    const QString renamed = photos.filePath(longName.trimmed() + QStringLiteral(".jpg"));
    ASSERT_TRUE(QFile::copy(testphotos::PathOf(QStringLiteral("camera_utf8_iptc.jpg")), renamed));
    const QSize opened = window->size();
    for (const bool full : {false, true}) {
        for (const QString& photograph : {testphotos::PathOf(QStringLiteral("camera_utf8_iptc.jpg")),
                                          testphotos::PathOf(QStringLiteral("sony_dsc_rx100m4.jpg")), renamed}) {
            SCOPED_TRACE(testing::Message() << photograph.toStdString() << (full ? " at the screen's width" : ""));
            if (full)
                window->setGeometry(whole);
            else
                window->resize(opened);
            QApplication::processEvents();
            window->InterpretReceivedMessage(photograph);
            ASSERT_NE(window->m_pExposureSeries, nullptr);
            QApplication::processEvents();
            HDRImagePreview* preview = window->m_pImagePreview;
            ASSERT_NE(preview, nullptr);
            emit preview->PreviewLabel()->moveSignal(QPoint(250, 180), qRgb(80, 108, 149));
            QApplication::processEvents();
            ASSERT_FALSE(preview->InfoLabel()->text().isEmpty());
            // What a window manager holds the window to, and the window.
            EXPECT_LE(window->minimumSize().width(), opened.width());
            EXPECT_LE(window->minimumSizeHint().width(), opened.width());
            EXPECT_EQ(window->size(), full ? whole.size() : opened) << text(window->geometry());
            EXPECT_TRUE(available.contains(window->frameGeometry())) << text(window->frameGeometry());
            // Side by side within the bar; a text cut holds its whole in its tooltip.
            QWidget* bar = preview->SizeLabel()->parentWidget();
            int right = 0;
            for (QLabel* label : {preview->NameLabel(), preview->SizeLabel(), preview->InfoLabel()}) {
                const QRect at(label->mapTo(bar, QPoint(0, 0)), label->size());
                EXPECT_GE(at.left(), right) << label->text().toStdString();
                EXPECT_LE(at.right(), bar->width()) << label->text().toStdString();
                right = at.right();
                const bool shownWhole = label->width() >= label->sizeHint().width();
                if (!shownWhole)
                    EXPECT_TRUE(label->toolTip().contains(label->text().trimmed().toHtmlEscaped()))
                        << label->text().toStdString() << " cut, its tooltip: " << label->toolTip().toStdString();
                if (full && available.width() >= 1366 && label != preview->NameLabel())
                    EXPECT_TRUE(shownWhole) << label->text().toStdString() << " " << label->width();
            }
        }
    }
}

// A window manager holds the main window to its least width, which the
// status bar's texts made follow the pointer: the readout took the width of
// its text, and its size hint grew with the least width it was given, so a
// window at its least width grew by a digit's width (6-7 px) once the pointer
// reached "(3999,1999)" and never went back; and off the picture (where the
// pointer is while the user drags the window's edge) the bar was cleared and
// narrower, so a window narrowed then grew by 37 px as soon as the pointer
// came back over the picture. The least width now stays as it is with the
// pointer anywhere on the picture or off it.
TEST_F(ScreenLayout, MainWindowKeepsItsLeastWidthWhereverThePointerIs)
{
    MP_UI_SetCalcForceMode(1);
    QTemporaryDir photos;
    const QString photograph = photos.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(SaveLandscape(photograph, 4000, 2000));
    for (const char* locale : {"de_DE", "en_GB"}) {
        SCOPED_TRACE(locale);
        ChooseLanguage(locale);
        const auto translated = qScopeGuard([] { RemoveTranslations(); });
        auto window = shownOnAScreenMadeFor();
        if (!window)
            GTEST_SKIP() << "below the smallest screen the windows are made for (1280 x 720)";
        const QRect available = window->screen()->availableGeometry();
        window->InterpretReceivedMessage(photograph);
        ASSERT_NE(window->m_pExposureSeries, nullptr);
        QApplication::processEvents();
        _QPreviewLabel* picture = window->m_pImagePreview->PreviewLabel();
        const auto narrowed = [&] {
            window->resize(1, window->height());
            QApplication::processEvents();
            return window->size();
        };
        // Narrowed as far as it goes before the pointer has been over the picture.
        const QSize least = narrowed();
        const struct {
            const char* name;
            bool widened;
            QPoint at; // off the picture where negative
        } steps[] = {
            {"the pointer near the picture's corner", false, QPoint(1, 1)},
            {"the pointer far from it", false, QPoint(-2, -2)},
            {"the pointer off the picture", false, QPoint(-1, -1)},
            {"widened, the pointer far", true, QPoint(-2, -2)},
            {"widened, off the picture", true, QPoint(-1, -1)},
            {"back near the corner", false, QPoint(1, 1)},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.widened) {
                window->resize(available.width(), least.height());
                QApplication::processEvents();
            }
            if (step.at == QPoint(-1, -1))
                emit picture->leaveSignal();
            else
                emit picture->moveSignal(step.at == QPoint(-2, -2) ? QPoint(picture->width() - 1, picture->height() - 1)
                                                                   : step.at,
                                         qRgb(80, 108, 149));
            QApplication::processEvents();
            if (!step.widened)
                EXPECT_EQ(window->size(), least) << text(window->geometry());
            EXPECT_EQ(narrowed(), least) << text(window->geometry());
        }
    }
}

// Every dialog and window of the program, shown on the screen there is,
// fits its available area with a title bar (the batch window was 697
// pixels high, more than a 1366 x 768 screen leaves below its panel).
TEST_F(ScreenLayout, EveryDialogFitsItsScreen)
{
    auto window = build();
    window->show();
    QApplication::processEvents();
    const QRect screen = window->screen()->availableGeometry();
    if (screen.width() < 1280 || screen.height() < 720)
        GTEST_SKIP() << "below the smallest screen the windows are made for (1280 x 720)";
    constexpr int kTitleBar = 32; // offscreen windows have no title bar
    const QList<std::pair<const char*, QWidget*>> dialogs = {
        {"options", dynamic_cast<QWidget*>(window->m_pOptionsWindow)},
        {"batch", dynamic_cast<QWidget*>(window->m_pBatchWindow)},
        {"raw development", dynamic_cast<QWidget*>(window->m_pRAWDevelopment)},
        {"about", window->m_pAboutWindow},
        {"statistic", window->m_pStatisticWindow},
        {"benchmark", window->m_pBenchmarkWindow},
        {"panorama", window->m_pPanoramaView},
        {"preset combine", window->m_pPresetCombineWindow},
        {"crop", dynamic_cast<QWidget*>(window->m_pCropWindow)},
        {"style", dynamic_cast<QWidget*>(window->m_pStyleSelectWindow)},
    };
    for (const auto& [name, dialog] : dialogs) {
        SCOPED_TRACE(name);
        if (!dialog)
            continue;
        dialog->show();
        QApplication::processEvents();
        const QRect available = dialog->screen()->availableGeometry();
        const QRect frame = dialog->frameGeometry();
        const int title = std::max(frame.height() - dialog->height(), kTitleBar);
        EXPECT_LE(dialog->height() + title, available.height()) << text(frame);
        EXPECT_LE(frame.width(), available.width()) << text(frame);
        EXPECT_TRUE(available.contains(QRect(frame.left(), frame.top() + kTitleBar - title, frame.width(),
                                             dialog->height() + title - kTitleBar)) ||
                    frame.height() + kTitleBar <= available.height())
            << text(frame);
        dialog->hide();
        QApplication::processEvents();
    }
}

// The options dialog and the batch window on the screen there is (a low one
// in the scaled child run below), the dialog's pages scrolled to both ends,
// in both languages and under a dark and a light style. With LUMIVEX_RENDER_DIR set the pictures are
// written there for a look.
TEST_F(ScreenLayout, ChangedWindowsInBothLanguagesAndStyles)
{
    MP_UI_SetCalcForceMode(1);
    const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
    for (const char* locale : {"de_DE", "en_US"}) {
        ChooseLanguage(locale);
        for (const auto& [style, code] : {std::pair{"dark", 0}, std::pair{"light", 3}}) {
            SCOPED_TRACE(testing::Message() << locale << " " << style);
            CStyleEngine::instance().StyleCodeToFolderSettings(code, CStyleEngine::kDefaultStyleColor, true);
            auto window = build();
            auto* dialog = dynamic_cast<HDROptionsWindow*>(window->m_pOptionsWindow);
            ASSERT_NE(dialog, nullptr);
            dialog->show();
            QApplication::processEvents();
            EXPECT_LE(dialog->height() + 32, dialog->screen()->availableGeometry().height());
            auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("options_programm_tab"));
            ASSERT_NE(tabs, nullptr);
            for (int page = 0; page < tabs->count(); ++page) {
                tabs->setCurrentIndex(page);
                QApplication::processEvents();
                for (bool end : {false, true}) {
                    if (auto* scroller = qobject_cast<QScrollArea*>(tabs->currentWidget()))
                        scroller->verticalScrollBar()->setValue(end ? scroller->verticalScrollBar()->maximum() : 0);
                    const QPixmap picture = dialog->grab();
                    EXPECT_FALSE(picture.isNull());
                    if (!dir.isEmpty())
                        picture.save(QStringLiteral("%1/options_%2_%3_%4_%5.png")
                                         .arg(QString::fromLocal8Bit(dir), QLatin1String(locale), QLatin1String(style))
                                         .arg(page)
                                         .arg(end ? QStringLiteral("end") : QStringLiteral("top")));
                }
            }
            dialog->close();
            auto* batch = dynamic_cast<HDRBatchWindow*>(window->m_pBatchWindow);
            ASSERT_NE(batch, nullptr);
            batch->setWindowMode(0);
            batch->show();
            QApplication::processEvents();
            EXPECT_LE(batch->height() + 32, batch->screen()->availableGeometry().height());
            if (!dir.isEmpty())
                batch->grab().save(QStringLiteral("%1/batch_%2_%3.png")
                                       .arg(QString::fromLocal8Bit(dir), QLatin1String(locale), QLatin1String(style)));
            batch->reject();
        }
        RemoveTranslations();
    }
}

// The rule itself: frames on the screens stay, spanning two screens too;
// the rest lands on the screen it overlaps most, or on the first.
TEST(FrameOntoScreens, MovesOnlyFramesThatLeaveTheScreens)
{
    const QList<QRect> two = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
    const struct {
        QRect frame;
        QSize minimum;
        QRect placed;
    } cases[] = {
        {QRect(100, 100, 600, 400), QSize(), QRect(100, 100, 600, 400)},
        {QRect(1000, 100, 600, 400), QSize(), QRect(1000, 100, 600, 400)},      // across both screens
        {QRect(1000, 500, 600, 400), QSize(), QRect(1280, 500, 600, 400)},      // below the first: onto the second
        {QRect(4000, 2000, 600, 400), QSize(), QRect(680, 400, 600, 400)},      // nowhere: the first, right/bottom edge
        {QRect(-900, -50, 1000, 300), QSize(), QRect(0, 0, 1000, 300)},         // left and above
        {QRect(1300, 10, 4000, 3000), QSize(), QRect(1280, 0, 1920, 1080)},     // larger than its screen
        {QRect(1300, 10, 4000, 3000), QSize(2500, 500), QRect(1280, 0, 2500, 1080)}, // held to its minimum
        {QRect(), QSize(), QRect()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_gui::FrameOntoScreens(c.frame, two, c.minimum), c.placed) << text(c.frame);
    EXPECT_EQ(_gui::FrameOntoScreens(QRect(5000, 5000, 10, 10), {}), QRect(5000, 5000, 10, 10));
}

// ---- other screens ----------------------------------------------------------------------

TEST(ScreenConfigurations, ScreenLayoutPassesOnOtherScreens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        const char* scale;
        const char* screens;
        const char* filter;
    } setups[] = {
        {"two screens", nullptr,
         R"({"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "right", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})",
         "ScreenLayout.*:-*BothLanguages*"},
        {"a 1366 x 768 screen", nullptr,
         R"({"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})",
         "ScreenLayout.*Fits*:ScreenLayout.*LeastWidth*:ScreenLayout.*Overflow*"},
        {"a 1280 x 800 screen", nullptr,
         R"({"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})",
         "ScreenLayout.*Fits*:ScreenLayout.*LeastWidth*:ScreenLayout.*Overflow*"},
        {"one tall screen", nullptr,
         R"({"name": "tall", "x": 0, "y": 0, "width": 2560, "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})",
         "ScreenLayout.*Fits*:ScreenLayout.*LeastWidth*"},
        {"one screen scaled by 2", "2",
         R"({"name": "laptop", "x": 0, "y": 0, "width": 2560, "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})",
         "ScreenLayout.*"},
    };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        const QString config = dir.filePath(QString::fromLatin1(setup.name).replace(QLatin1Char(' '), QLatin1Char('_')) +
                                            QStringLiteral(".json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("{ \"screens\": [ ") + setup.screens + " ] }");
        file.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (setup.scale)
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(setup.scale));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=") + QLatin1String(setup.filter), QStringLiteral("-platform"),
                     QStringLiteral("offscreen:configfile=") + config});
        if (!child.waitForFinished(300000))
            child.kill();
        child.waitForFinished();
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ]")) && !output.contains(QLatin1String("[  PASSED  ] 0")))
            << output.toStdString();
    }
}
