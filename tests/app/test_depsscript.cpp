// scripts/deps.sh, which the README's commands run first, against a package
// manager that another install keeps busy. The script runs with stand-ins
// for dpkg-query, apt-get and sudo first on its PATH (they note each call and
// whether a lock was held at that moment) and with lock files of the test's
// own, held with flock(2) as apt holds the system's: the real package manager
// and its locks are never touched.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The script's four locks, in its order: dpkg's front end and database,
// apt's lists and its downloads.
constexpr int kLockCount = 4;

class DependencyScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin"))));
        QStringList locks;
        for (int i = 0; i < kLockCount; ++i) {
            locks << path(QStringLiteral("lock%1").arg(i));
            QFile lock(locks.last());
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        m_Locks = locks.join(QLatin1Char(':'));
        // Every package is installed but those the file "missing" names,
        // which the database does not know (said on stderr, and an error at
        // the end, as dpkg-query does); each call is noted.
        writeProgram(QStringLiteral("dpkg-query"),
                     "{ printf 'dpkg-query'; printf ' %s' \"$@\"; printf '\\n'; } >>\"$DIR/queries\"\n"
                     "status=0\n"
                     "for p; do\n"
                     "  case \"$p\" in -*) continue ;; esac\n"
                     "  if grep -qx -- \"$p\" \"$DIR/missing\" 2>/dev/null; then\n"
                     "    echo \"dpkg-query: no packages found matching $p\" >&2; status=1\n"
                     "  else printf '%s install ok installed\\n' \"$p\"; fi\n"
                     "done\n"
                     "exit $status\n");
        // apt-get and sudo note their calls, apt-get with the state of the locks.
        writeProgram(QStringLiteral("apt-get"),
                     "state=free\n"
                     "IFS=:; for l in $LUMIVEX_APT_LOCKS; do flock -n \"$l\" true || state=held; done; unset IFS\n"
                     "echo \"apt-get $state $*\" >>\"$DIR/calls\"\n");
        writeProgram(QStringLiteral("sudo"), "echo \"sudo $*\" >>\"$DIR/calls\"\nexec \"$@\"\n");
    }
    void TearDown() override { release(); }

    QString path(const QString& name) const { return m_Dir.filePath(name); }

    void writeProgram(const QString& name, const char* body)
    {
        QFile f(path(QStringLiteral("bin/")) + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + body);
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void setMissing(const QByteArray& names)
    {
        QFile f(path(QStringLiteral("missing")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(names);
    }

    // Holds lock <index> as another process's install would (released by release()).
    void hold(int index)
    {
        m_Held = ::open(QFile::encodeName(path(QStringLiteral("lock%1").arg(index))).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(m_Held, 0);
        ASSERT_EQ(::flock(m_Held, LOCK_EX | LOCK_NB), 0);
    }
    void release()
    {
        if (m_Held >= 0)
            ::close(m_Held);
        m_Held = -1;
    }

    void start(QProcess& script, int waitSeconds)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("DIR"), m_Dir.path());
        env.insert(QStringLiteral("LUMIVEX_APT_LOCKS"), m_Locks);
        env.insert(QStringLiteral("LUMIVEX_APT_WAIT"), QString::number(waitSeconds));
        env.remove(QStringLiteral("LUMIVEX_VIRTUAL_SCREEN"));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("bash"), {QStringLiteral(LUMIVEX_SOURCE_DIR "/scripts/deps.sh")});
        ASSERT_TRUE(script.waitForStarted(10000));
    }

    // The calls of apt-get and sudo ("calls") or of dpkg-query ("queries"), one a line.
    QStringList calls(const QString& file = QStringLiteral("calls")) const
    {
        QFile f(path(file));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }

    QTemporaryDir m_Dir;
    QString m_Locks;
    int m_Held = -1;
};

} // namespace

// With nothing missing the script ends at once, though another install is
// running, asks the package database once for all its packages, and calls
// neither apt-get nor sudo.
TEST_F(DependencyScriptTest, NothingMissingTouchesNoPackageManagerEvenWhileItIsBusy)
{
    hold(0);
    QProcess script;
    start(script, 60);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
    EXPECT_EQ(script.readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(calls().join(QLatin1Char('\n')).toStdString(), "");
    const QStringList queries = calls(QStringLiteral("queries"));
    ASSERT_EQ(queries.size(), 1) << qPrintable(queries.join(QLatin1Char('\n')));
    for (const char* package : {" cmake ", " qt6-base-dev ", " libtiff-dev ", " dpkg-dev"})
        EXPECT_TRUE(queries[0].contains(QLatin1String(package))) << package << " not asked: " << qPrintable(queries[0]);
}

// A lock held: the script says once that it waits, calls nothing while the
// lock is held, and updates and installs what is missing once it is free.
// Each of dpkg's and apt's locks counts (apt-get update takes only the lists').
TEST_F(DependencyScriptTest, WaitsWhileALockIsHeldSayingSoOnceThenInstallsWhatIsMissing)
{
    for (int index = 0; index < kLockCount; ++index) {
        SCOPED_TRACE(index);
        QFile::remove(path(QStringLiteral("calls")));
        setMissing("ninja-build\nappstream\n");
        hold(index);
        QProcess script;
        start(script, 600);
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("Waiting for the package manager") && script.state() == QProcess::Running &&
               clock.elapsed() < 20000) {
            script.waitForReadyRead(200);
            out += script.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("Waiting for the package manager")) << out.constData();
        EXPECT_TRUE(out.contains(QFile::encodeName(path(QStringLiteral("lock%1").arg(index))))) << out.constData();
        // Still waiting a moment later, and nothing called.
        QThread::msleep(1500);
        EXPECT_EQ(script.state(), QProcess::Running);
        EXPECT_EQ(calls().join(QLatin1Char('\n')).toStdString(), "");
        release();
        ASSERT_TRUE(script.waitForFinished(30000));
        out += script.readAllStandardOutput();
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
        EXPECT_EQ(out.count("Waiting for the package manager"), 1) << out.constData();
        const QStringList called = calls();
        ASSERT_EQ(called.size(), getuid() == 0 ? 2 : 4) << qPrintable(called.join(QLatin1Char('\n')));
        const QStringList aptCalls = called.filter(QRegularExpression(QStringLiteral("^apt-get ")));
        ASSERT_EQ(aptCalls.size(), 2);
        EXPECT_TRUE(aptCalls[0].startsWith(QStringLiteral("apt-get free "))) << qPrintable(aptCalls[0]);
        EXPECT_TRUE(aptCalls[0].endsWith(QStringLiteral(" update -qq"))) << qPrintable(aptCalls[0]);
        EXPECT_TRUE(aptCalls[1].startsWith(QStringLiteral("apt-get free "))) << qPrintable(aptCalls[1]);
        EXPECT_TRUE(aptCalls[1].endsWith(QStringLiteral(" install -y -qq --no-install-recommends ninja-build appstream")))
            << qPrintable(aptCalls[1]);
    }
}

// A lock held past the limit: the script says so and ends with an error
// before calling apt-get.
TEST_F(DependencyScriptTest, GivesUpWithAMessageWhenTheLockStaysHeld)
{
    setMissing("ninja-build\n");
    hold(1);
    QProcess script;
    start(script, 2);
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_NE(script.exitCode(), 0);
    const QByteArray err = script.readAllStandardError();
    EXPECT_TRUE(err.contains("still busy")) << err.constData();
    EXPECT_EQ(calls().join(QLatin1Char('\n')).toStdString(), "");
}
