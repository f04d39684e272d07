// Where the program's file dialogs open: over the window they belong to.

#include "childrun.h"
#include "uifixture.h"

#include "ui/toolkit/filedialogsizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// A file dialog opens centred over its parent window, as far as the screen
// lets it (it is sized to what it lists first). It opened at the screen's
// top-left corner wherever its window stood: the sizing set its position
// before the dialog was shown, which Qt then took for one the user chose.
TEST(CentredFileDialog, OpensOverItsWindow)
{
    _gui::InstallFileDialogSizing();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = screen.width(), h = screen.height();
    std::printf("[ screen   ] %dx%d\n", w, h);
    // The window in the screen's four quarters and across its middle.
    const QRect windows[] = {
        {screen.left() + w / 2, screen.top() + h / 2, w / 2 - 20, h / 2 - 40},
        {screen.left() + 10, screen.top() + 30, w / 2, h / 2},
        {screen.left() + w / 2, screen.top() + 30, w / 2 - 20, h / 3},
        {screen.left() + 10, screen.top() + h / 2, w / 3, h / 2 - 40},
        {screen.left() + w / 8, screen.top() + h / 8, w * 3 / 4, h * 3 / 4},
    };
    for (const QRect& placed : windows) {
        SCOPED_TRACE(testing::Message() << "screen " << w << "x" << h << ", window at " << placed.x() << ","
                                        << placed.y() << " " << placed.width() << "x" << placed.height());
        QWidget window;
        window.setGeometry(placed);
        window.show();
        settle(50);
        QFileDialog dialog(&window, QStringLiteral("Ergebnisbild speichern"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        settle(150);
        const QRect frame = dialog.frameGeometry();
        // Within the frame (Qt allows for a title bar it may not know yet)
        // and the few pixels it keeps from the screen's edges; a dialog at
        // the screen's corner is hundreds of pixels off.
        const int margin = std::max(frame.height() - dialog.height(), frame.width() - dialog.width()) + 48;
        ASSERT_LE(frame.width(), w);
        ASSERT_LE(frame.height(), h);
        EXPECT_TRUE(screen.adjusted(-4, -4, 4, 4).contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height();
        const QPoint over = window.frameGeometry().center();
        const int left = std::clamp(over.x() - frame.width() / 2, screen.left(), screen.right() + 1 - frame.width());
        const int top = std::clamp(over.y() - frame.height() / 2, screen.top(), screen.bottom() + 1 - frame.height());
        EXPECT_NEAR(frame.left(), left, margin);
        EXPECT_NEAR(frame.top(), top, margin);
        dialog.hide();
    }
}

// The same at the screen sizes and scales of common screens, with the frames
// a window manager puts around windows and without them.
TEST(CentredFileDialogScreens, AtEveryScreenSizeAndScale)
{
    const struct {
        int width, height;
        const char* scale;
        bool frames;
    } screens[] = {
        {1366, 768, "1", true},  {1366, 768, "1", false},   {1920, 1080, "1.25", true},
        {2560, 1440, "1.5", true}, {2560, 1440, "1.5", false}, {3840, 2160, "2", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& s : screens) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " at " << s.scale
                                        << (s.frames ? " with frames" : " without frames"));
        QJsonObject screen{{QStringLiteral("name"), QStringLiteral("screen")},
                           {QStringLiteral("x"), 0},
                           {QStringLiteral("y"), 0},
                           {QStringLiteral("width"), s.width},
                           {QStringLiteral("height"), s.height}};
        const QJsonObject config{{QStringLiteral("windowFrameMargins"), s.frames},
                                 {QStringLiteral("screens"), QJsonArray{screen}}};
        const QString file = folder.filePath(QStringLiteral("screens_%1x%2_%3_%4.json")
                                                 .arg(s.width)
                                                 .arg(s.height)
                                                 .arg(QLatin1String(s.scale))
                                                 .arg(s.frames ? 1 : 0));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(config).toJson());
        out.close();
        const SChildRun run =
            runChild(QStringLiteral("CentredFileDialog.*"), {{QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(s.scale)}},
                     {QStringLiteral("-platform"), QStringLiteral("offscreen:configfile=") + file});
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        // It ran on the screen given, not on the platform's own 800 x 600.
        EXPECT_TRUE(run.output.contains(QLatin1String("[ screen   ]")) &&
                    !run.output.contains(QLatin1String("[ screen   ] 800x600")))
            << run.output.toStdString();
    }
}
