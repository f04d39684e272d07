#pragma once
// This test binary run again in a child process: for tests that need what Qt
// fixes as the application object is made (the scale factor, the screens).

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <utility>

struct SChildRun {
    int exitCode = -1;
    QString output;
    // It ran tests, and every one passed.
    bool passed() const
    {
        return exitCode == 0 && output.contains(QLatin1String("[  PASSED  ]")) &&
               !output.contains(QLatin1String("[  PASSED  ] 0"));
    }
};

// This binary again, with `filter`, the environment plus `env`, and `args`.
inline SChildRun runChild(const QString& filter, const QList<std::pair<QString, QString>>& env,
                          const QStringList& args = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env)
        environment.insert(name, value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--gtest_filter=") + filter} + args);
    SChildRun run;
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit)
        run.exitCode = child.exitCode();
    return run;
}
