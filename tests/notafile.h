#pragma once
// Things that stand where the program reads one of its files but are none:
// a named pipe (a reader waits for a writer that never comes), a folder, a
// link to a named pipe. A reader meets them in a forked child that has a few
// seconds to finish, so a reader that waits fails its test instead of
// holding the whole suite. (No link to a device: a writer that follows the
// link would replace the device itself when the suite runs as root.)

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <functional>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

enum class ENotAFile { Pipe, Folder, LinkToPipe };

inline const char* NotAFileName(ENotAFile kind)
{
    switch (kind) {
    case ENotAFile::Pipe: return "named pipe";
    case ENotAFile::Folder: return "folder";
    case ENotAFile::LinkToPipe: return "link to a named pipe";
    }
    return "?";
}

// The kinds every reader meets.
inline std::vector<ENotAFile> NotAFileKinds() { return {ENotAFile::Pipe, ENotAFile::Folder, ENotAFile::LinkToPipe}; }

// Puts `kind` at path; whatever was there goes. A link's pipe lies beside
// it, named path + ".pipe".
inline bool PlaceNotAFile(const QString& path, ENotAFile kind)
{
    QFile::remove(path);
    QDir(path).removeRecursively();
    QFile::remove(path + QStringLiteral(".pipe"));
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case ENotAFile::Pipe: return ::mkfifo(name.constData(), 0600) == 0;
    case ENotAFile::Folder: return QDir().mkpath(path);
    case ENotAFile::LinkToPipe: {
        const QByteArray pipe = QFile::encodeName(path + QStringLiteral(".pipe"));
        return ::mkfifo(pipe.constData(), 0600) == 0 && ::symlink(pipe.constData(), name.constData()) == 0;
    }
    }
    return false;
}

// Removes what PlaceNotAFile put at path.
inline void RemoveNotAFile(const QString& path)
{
    QFile::remove(path);
    QDir(path).removeRecursively();
    QFile::remove(path + QStringLiteral(".pipe"));
}

// Runs read() in a forked child that must end by itself within `seconds`.
// True when it did and read() returned true.
inline bool ReadsInChild(const std::function<bool()>& read, unsigned seconds = 5)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        alarm(seconds);
        const bool good = read();
        std::fflush(stdout);
        _exit(good ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
