#include "platform/userpaths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex::platform {

// $HOME, else the user's entry in the password database (as the plug-in
// finds it: without HOME, as started by some services, QDir::homePath() is
// the root folder, where the program's files are no user's).
static QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QDir::homePath();
}

QString userSettingsFolder() { return homeFolder() + QStringLiteral("/Lumivex Pro/"); }

QString familyFolder() { return homeFolder() + QStringLiteral("/Vorlix Series/"); }

QString settingsToRead(const QString& path) { return QFileInfo(path).isFile() ? path : QString(); }

qsizetype fileNameLimit(const QString& folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : qsizetype(255);
}

QString fittedFileName(QString stem, const QString& tail, qsizetype limit)
{
    while (!stem.isEmpty() && QFile::encodeName(stem + tail).size() > limit) {
        const bool pair = stem.size() > 1 && stem.back().isLowSurrogate() && stem.at(stem.size() - 2).isHighSurrogate();
        stem.chop(pair ? 2 : 1);
    }
    return stem + tail;
}

bool ensureFolder(const QString& path)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    return QDir().mkpath(path);
}

QString privateTempCandidate()
{
    // A relative XDG_RUNTIME_DIR is no folder of the user's (the XDG rules
    // say to ignore it): it would be made in whatever folder is current,
    // the program's own folder after start-up.
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(QLatin1Char('/')))
        return runtime;
    return homeFolder() + QStringLiteral("/.cache");
}

QString privateTempFolder()
{
    const QString base = privateTempCandidate();
    const QByteArray native = QFile::encodeName(base);
    struct stat st;
    if (lstat(native.constData(), &st) != 0) {
        // Missing: made for this user alone (its parents as usual).
        const QString parent = QFileInfo(base).path();
        if (!QDir().mkpath(parent) || (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) ||
            lstat(native.constData(), &st) != 0)
            return QString();
    }
    // An existing folder may be shared (XDG_RUNTIME_DIR pointing at /tmp): it
    // is checked, never changed.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return QString();
    return base;
}

} // namespace lumivex::platform
