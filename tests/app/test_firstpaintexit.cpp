// The timed start: with LUMIVEX_EXIT_AFTER_FIRST_PAINT the program shows its
// window at once and leaves after the window's first paint, reporting its
// clocks at that moment.

#include "app/firstpaintexit.h"
#include "tests/photos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

namespace {

long long nowNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The switch's value and what it asks for.
TEST(FirstPaintExit, TheSwitchIsOnForAnyValueButNothingAndZero)
{
    const QByteArray saved = qgetenv("LUMIVEX_EXIT_AFTER_FIRST_PAINT");
    const struct {
        const char* value; // nullptr: not set
        bool asked;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        if (c.value)
            qputenv("LUMIVEX_EXIT_AFTER_FIRST_PAINT", c.value);
        else
            qunsetenv("LUMIVEX_EXIT_AFTER_FIRST_PAINT");
        EXPECT_EQ(lumivex::startup::ExitAfterFirstPaintAsked(), c.asked) << (c.value ? c.value : "(unset)");
    }
    if (saved.isNull())
        qunsetenv("LUMIVEX_EXIT_AFTER_FIRST_PAINT");
    else
        qputenv("LUMIVEX_EXIT_AFTER_FIRST_PAINT", saved);
}

// A main window whose central widget covers it wholly (the window itself
// gets no paint of its own): the event loop still ends by itself after the
// first paint, with code 0, and the clocks reported lie between the call and
// the end of the loop.
TEST(FirstPaintExit, TheEventLoopEndsAfterTheFirstPaintOfAWindowCoveredByItsChildren)
{
    QMainWindow window;
    auto* picture = new QLabel;
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(qRgb(40, 80, 120));
    picture->setPixmap(QPixmap::fromImage(image));
    window.setCentralWidget(picture);
    picture->setAutoFillBackground(true);

    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const long long before = nowNs(CLOCK_MONOTONIC);
    lumivex::startup::ExitAfterFirstPaint(&window, out);
    EXPECT_TRUE(window.isVisible());
    // Only should the paint never come: the loop would otherwise not end.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(7); });
    const int code = QCoreApplication::exec();
    const long long after = nowNs(CLOCK_MONOTONIC);
    EXPECT_EQ(code, 0);

    std::rewind(out);
    long long paintNs = 0, cpuNs = 0;
    ASSERT_EQ(std::fscanf(out, "first paint: %lld %lld\n", &paintNs, &cpuNs), 2);
    std::fclose(out);
    EXPECT_GE(paintNs, before);
    EXPECT_LE(paintNs, after);
    EXPECT_GT(cpuNs, 0);
    EXPECT_LE(cpuNs, nowNs(CLOCK_PROCESS_CPUTIME_ID));
}

// The built program with a real photograph on its command line: it opens it,
// shows the window and ends by itself with code 0 after the first paint.
TEST(FirstPaintExit, TheProgramOpensThePhotographPaintsItsWindowAndLeaves)
{
    const QString photo = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    if (photo.isEmpty())
        GTEST_SKIP() << "the photographs are missing";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Lumivex Pro")))); // so the start-up log is kept
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMIVEX_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(LUMIVEX_APP_DIR "/bin/lumivex"), {photo});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool ended = program.waitForFinished(120000);
    if (!ended)
        program.kill();
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    ASSERT_TRUE(ended) << "the program did not leave after its first paint";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("first paint: "))) << qPrintable(out);
    QFile log(home.filePath(QStringLiteral("Lumivex Pro/startup.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Command Line Load:") + photo)) << qPrintable(text);
}

} // namespace
