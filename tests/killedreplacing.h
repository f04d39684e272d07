#pragma once
// What saves killed part-way leave beside the file they replace: only the
// hidden temporary of a CReplacingFile, which the sweep of the folder removes.

#include "killedsave.h"
#include "platform/safesave.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

// Everything in a folder, hidden entries included.
inline QStringList KilledSaveNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes a file or folder as old as a leftover of an earlier run.
inline void AgeByTwoDays(const QString& path)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * 24 * 3600, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

struct SKilledSaves {
    int old = 0;   // kills that left the old file
    int whole = 0; // kills that left the new one
    int left = 0;  // kills that left a temporary beside it
};

// Runs `save` (which writes `folder`/`fileName`) in a child killed at
// `rounds` seeded instants spread over the length of a whole save (see
// KillInstants), each time over the file holding `old` (a null `old`: with
// no file there). After each kill the
// file must hold the old bytes or the new ones, and the folder must hold
// nothing new but hidden temporaries ".<fileName>.lumivex-XXXXXX", which
// RemoveReplacingLeftovers removes once they are old; `afterKill` checks
// anything else the save may leave (elsewhere).
inline SKilledSaves CheckKilledSaves(const QString& folder, const QString& fileName, const QByteArray& old,
                                     const std::function<void()>& save, int rounds, unsigned seed,
                                     const std::function<void()>& afterKill = {})
{
    SKilledSaves seen;
    const QString target = folder + QLatin1Char('/') + fileName;
    auto reset = [&] {
        QFile file(target);
        if (old.isNull())
            file.remove();
        else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(old);
    };
    reset();
    // The folder as it is with the file in it (new or old).
    auto withFile = [&](QStringList list) {
        if (!list.contains(fileName)) {
            list << fileName;
            list.sort();
        }
        return list;
    };
    const QStringList baseline = withFile(KilledSaveNames(folder));
    auto read = [&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    // What is in the folder, a new file not yet made counted as there.
    auto names = [&] { return old.isNull() ? withFile(KilledSaveNames(folder)) : KilledSaveNames(folder); };
    const QByteArray oldBytes = old.isNull() ? QByteArray("<missing>") : old;
    const QRegularExpression temporary(QStringLiteral("^\\.") + QRegularExpression::escape(fileName) +
                                       QStringLiteral("\\.lumivex-[A-Za-z0-9]{6}$"));
    auto killAfter = [&](long long microseconds) { return RunKilledAfter(save, microseconds); };
    QByteArray whole;
    const long long length = LongestWholeSave(killAfter, reset, [&] {
        whole = read();
        EXPECT_NE(whole, oldBytes);
        EXPECT_EQ(names(), baseline);
        if (afterKill)
            afterKill();
    });
    EXPECT_GE(length, 0);
    if (length < 0 || ::testing::Test::HasFailure())
        return seen;
    for (const long long at : KillInstants(length, rounds, seed)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        reset();
        EXPECT_TRUE(killAfter(at));
        const QByteArray now = read();
        EXPECT_TRUE(now == oldBytes || now == whole) << now.size() << " bytes";
        seen.old += now == oldBytes ? 1 : 0;
        seen.whole += now == whole ? 1 : 0;
        QStringList left = names();
        for (const QString& name : baseline)
            left.removeOne(name);
        for (const QString& name : left) {
            EXPECT_TRUE(temporary.match(name).hasMatch()) << name.toStdString();
            AgeByTwoDays(folder + QLatin1Char('/') + name);
        }
        seen.left += left.isEmpty() ? 0 : 1;
        EXPECT_EQ(lumivex::platform::RemoveReplacingLeftovers(folder), int(left.size()));
        EXPECT_EQ(names(), baseline);
        EXPECT_EQ(read(), now);
        if (afterKill)
            afterKill();
        if (::testing::Test::HasFailure())
            break;
    }
    return seen;
}
