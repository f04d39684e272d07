// Saving files on a disk that fills up: the settings writer and the QSaveFile
// commit check never put a truncated file in place of a good one, and with
// room they write exactly the bytes QSettings writes today. Saves killed
// part-way, and what their leftovers become.

#include "platform/safesave.h"
#include "platform/userpaths.h"

#include "killedreplacing.h"
#include "smalldisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <random>

#include <algorithm>
#include <functional>
#include <iostream>

namespace {

using lumivex::platform::CommitWhole;
using lumivex::platform::WriteSettings;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

// `count` keys of about 30 bytes each, in two groups.
void manyKeys(QSettings& s, int count, const QString& tag)
{
    for (int i = 0; i < count; ++i)
        s.setValue(QStringLiteral("%1/key%2").arg(i % 2 ? QStringLiteral("Odd") : QStringLiteral("Even")).arg(i),
                   tag + QString(16, QLatin1Char('v')));
}

struct SFillCase {
    const char* name;
    const char* old; // nullptr: no old file
    std::function<void(QSettings&)> fill;
};

const SFillCase kFillCases[] = {
    {"new file, every kind of value", nullptr,
     [](QSettings& s) {
         s.setValue("TimeStamp", 4000000000u);
         s.setValue("DisplayName", QStringLiteral("Weiches Licht – Größe ½ \"quoted\", a=b; c"));
         s.setValue("gamma/value", 2.2);
         s.setValue("float", 0.1f);
         s.setValue("flag", true);
         s.setValue("list", QStringList{QStringLiteral("a"), QStringLiteral("b, c")});
         s.setValue("empty", QString());
         s.setValue("General/odd key with spaces", 1);
         s.beginGroup("Operator_000001");
         s.beginWriteArray("pfValues", 5);
         s.setArrayIndex(3);
         s.setValue("uiValue", 1250u);
         s.endArray();
         s.endGroup();
     }},
    {"old file, keys added and changed", "[General]\nkept=1\nchanged=old\n\n[Other]\nx=y\n",
     [](QSettings& s) {
         s.setValue("changed", "new");
         s.setValue("Other/z", 3);
     }},
    {"old file, cleared and rewritten", "[General]\nkept=1\n\n[Gone]\nx=y\n",
     [](QSettings& s) {
         s.clear();
         s.setValue("Only", "this");
     }},
    {"old file, a key removed", "[General]\na=1\nb=2\n", [](QSettings& s) { s.remove("a"); }},
    {"old file hand-written (no final newline), one key set", "; a note\nb = 2\na=1", [](QSettings& s) {
         s.setValue("c", 3);
     }},
    {"old file, nothing changed", "a=1", [](QSettings&) {}},
    {"no old file, nothing written", nullptr, [](QSettings&) {}},
    {"old file, everything removed", "[General]\na=1\n", [](QSettings& s) { s.clear(); }},
    {"many keys", nullptr, [](QSettings& s) { manyKeys(s, 400, QStringLiteral("new")); }},
};

} // namespace

// With room on the disk the file is the one QSettings writes on the file
// itself, byte for byte and with the same mode; a file that is not changed is
// not touched and a file without keys is not made.
TEST(SafeSave, SettingsAreByteIdenticalToQSettingsOnTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const SFillCase& c : kFillCases) {
        SCOPED_TRACE(c.name);
        const QString plain = dir.filePath(QStringLiteral("plain%1.ini").arg(n));
        const QString safe = dir.filePath(QStringLiteral("sub/safe%1.ini").arg(n)); // a folder made on the way
        ++n;
        if (c.old) {
            QDir().mkpath(QFileInfo(safe).absolutePath());
            writeFile(plain, c.old);
            writeFile(safe, c.old);
            ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0640), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(safe).constData(), 0640), 0);
        }
        {
            QSettings s(plain, QSettings::IniFormat);
            c.fill(s);
            s.sync();
            ASSERT_EQ(s.status(), QSettings::NoError);
        }
        EXPECT_TRUE(WriteSettings(safe, [&](QSettings& s) {
            c.fill(s);
            return true;
        }));
        EXPECT_EQ(QFileInfo::exists(safe), QFileInfo::exists(plain));
        EXPECT_EQ(readAll(safe), readAll(plain));
        if (QFileInfo::exists(plain)) {
            EXPECT_EQ(modeOf(safe), modeOf(plain));
        }
        // A reader that saw the old file sees the new one.
        QSettings reader(safe, QSettings::IniFormat);
        QSettings plainReader(plain, QSettings::IniFormat);
        EXPECT_EQ(reader.allKeys(), plainReader.allKeys());
    }
    // Nothing beside the files.
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden).size(),
              QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size());
}

// A quick second save of the same size is seen by a QSettings that read the first.
TEST(SafeSave, ReadersSeeASecondSaveOfTheSameSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(WriteSettings(path, [&](QSettings& s) {
            s.setValue("n", i % 10);
            return true;
        }));
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("n").toInt(), i % 10);
    }
    // Also when the file was removed in between (no old file to differ from).
    for (int i = 0; i < 60; ++i) {
        QFile::remove(path);
        ASSERT_TRUE(WriteSettings(path, [&](QSettings& s) {
            s.setValue("n", i % 10);
            return true;
        }));
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("n").toInt(), i % 10);
    }
}

// QSettings may write its file more than once during a save (a sync the
// writer asks for, or one from the event loop while a progress window
// processes events). The file it writes last can get the number of the
// working copy it replaced earlier: the save still ends with every key, and
// an empty old file (the project file a project save starts from) is not
// left empty.
TEST(SafeSave, SettingsWrittenInStepsAreWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // In a folder of the photographer's and in the settings folder: the two
    // take different ways to the file.
    const QString settingsFolder = lumivex::platform::userSettingsFolder();
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    for (int i = 0; i < 80; ++i) {
        SCOPED_TRACE(i);
        const QString name = QStringLiteral("steps%1.ini").arg(i);
        const QString path = i < 40 ? dir.filePath(name) : settingsFolder + name;
        writeFile(path, i % 2 ? "" : "[General]\nold=1\n");
        ASSERT_TRUE(WriteSettings(path, [&](QSettings& s) {
            s.clear();
            s.setValue("Version", 300);
            s.sync();
            s.setValue("PostProcessing", true);
            s.setValue("Operator/Kernel", QStringLiteral("MP_calcPixelStructureMetal"));
            return true;
        }));
        const QSettings back(path, QSettings::IniFormat);
        EXPECT_EQ(back.value("Version").toInt(), 300);
        EXPECT_TRUE(back.value("PostProcessing").toBool());
        EXPECT_EQ(back.value("Operator/Kernel").toString(), QStringLiteral("MP_calcPixelStructureMetal"));
        EXPECT_FALSE(back.contains("old"));
        if (i >= 40)
            QFile::remove(path);
    }
}

// A save whose keys are set while events are handled (a progress window's)
// writes its working file once, at the end, in a photographer's folder and
// in the settings folder alike.
TEST(SafeSave, SettingsAreWrittenOnceWhileEventsAreHandled)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settingsFolder = lumivex::platform::userSettingsFolder();
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    for (const QString& path : {dir.filePath(QStringLiteral("events.ini")), settingsFolder + QStringLiteral("events.ini")}) {
        SCOPED_TRACE(path.toStdString());
        writeFile(path, "[General]\nold=1\n");
        QByteArray meanwhile;
        ASSERT_TRUE(WriteSettings(path, [&](QSettings& s) {
            s.setValue("Version", 300);
            QCoreApplication::processEvents();
            meanwhile = readAll(s.fileName());
            s.setValue("PostProcessing", true);
            return true;
        }));
        EXPECT_EQ(meanwhile, QByteArray("[General]\nold=1\n"));
        const QSettings back(path, QSettings::IniFormat);
        EXPECT_EQ(back.value("Version").toInt(), 300);
        EXPECT_TRUE(back.value("PostProcessing").toBool());
        EXPECT_EQ(back.value("old").toInt(), 1);
        QFile::remove(path);
    }
}

// The writer may give up: nothing changes. A link is followed and stays a link.
TEST(SafeSave, AbandonedWritesAndLinks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    writeFile(path, "a=1\n");
    EXPECT_FALSE(WriteSettings(path, [](QSettings& s) {
        s.setValue("b", 2);
        return false;
    }));
    EXPECT_EQ(readAll(path), QByteArray("a=1\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});

    const QString link = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_TRUE(WriteSettings(link, [](QSettings& s) {
        s.setValue("b", 2);
        return true;
    }));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), QByteArray("[General]\na=1\nb=2\n"));

    // An unwritable folder: false, as QSettings' AccessError.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath("locked");
        QDir().mkpath(locked);
        ::chmod(QFile::encodeName(locked).constData(), 0500);
        EXPECT_FALSE(WriteSettings(locked + "/b.ini", [](QSettings& s) {
            s.setValue("b", 2);
            return true;
        }));
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }
}

// On a disk that fills up (a 1 MB tmpfs with 0 to 16 KB left) a settings file
// of 6 to 12 KB is either written whole or not at all: the old file stays
// byte-identical, false is returned, and nothing is left beside it. Plain
// QSettings reports NoError for a file cut to 4 KB here.
TEST(SafeSave, SettingsOnAFullDiskAreWholeOrNotWritten)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString path = disk.path("a.ini");
    int refused = 0;
    for (int keys : {200, 400}) {
        for (qint64 free : {qint64(0), qint64(4096), qint64(8192), qint64(12288), qint64(16384)}) {
            SCOPED_TRACE(testing::Message() << keys << " keys, " << free << " bytes free");
            QFile::remove(disk.path("filler"));
            QFile::remove(path);
            ASSERT_TRUE(WriteSettings(path, [](QSettings& s) {
                manyKeys(s, 20, QStringLiteral("old"));
                return true;
            }));
            const QByteArray old = readAll(path);
            ASSERT_TRUE(disk.leaveFree(free));
            const QStringList before = disk.entries();
            const bool written = WriteSettings(path, [&](QSettings& s) {
                manyKeys(s, keys, QStringLiteral("new"));
                return true;
            });
            if (written) {
                QSettings back(path, QSettings::IniFormat);
                EXPECT_EQ(back.allKeys().size(), keys);
                EXPECT_EQ(back.value("Odd/key1").toString(), QStringLiteral("new") + QString(16, QLatin1Char('v')));
            } else {
                ++refused;
                EXPECT_EQ(readAll(path), old);
            }
            EXPECT_EQ(disk.entries(), before);
        }
    }
    EXPECT_GT(refused, 0);
}

// A QSaveFile whose buffered bytes cannot be flushed at commit, or whose write
// came up short, is not committed: the old file stays.
TEST(SafeSave, CommitWholeCancelsAFileThatIsNotWhole)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString path = disk.path("a.dat");
    struct SCase {
        qint64 size;
        qint64 free;
    };
    // Under and over QFile's 16 KB buffer.
    for (const SCase c : {SCase{6000, 4096}, SCase{6000, 0}, SCase{64000, 16384}, SCase{6000, 65536}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.free << " free");
        QFile::remove(disk.path("filler"));
        writeFile(path, "the old file");
        ASSERT_TRUE(disk.leaveFree(c.free));
        const QStringList before = disk.entries();
        const QByteArray data(int(c.size), 'n');
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const bool wrote = file.write(data) == data.size();
        const bool committed = CommitWhole(file, wrote);
        EXPECT_EQ(committed, c.free > c.size);
        EXPECT_EQ(readAll(path), committed ? data : QByteArray("the old file"));
        EXPECT_EQ(disk.entries(), before);
    }
}

// A settings save killed at any instant (seeded instants spread over the
// length of a whole save) leaves the old file or the new one, byte for
// byte, and the next save of the file, at the next start, works at once
// and is whole, whatever the killed one left beside it.
TEST(SafeSave, SettingsKilledAtAnyInstantAreOldOrNew)
{
    // In the settings folder, where saves hold the file's lock file.
    const QString folder = lumivex::platform::userSettingsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("killed.ini");
    const QByteArray old = "[General]\na=1\n";
    auto save = [&](const QString& tag) {
        return WriteSettings(path, [&](QSettings& s) {
            manyKeys(s, 400, tag);
            return true;
        });
    };
    auto killAfter = [&](long long microseconds) {
        return RunKilledAfter([&] { save(QStringLiteral("new")); }, microseconds);
    };
    QByteArray whole;
    const long long length = LongestWholeSave(killAfter, [&] { writeFile(path, old); }, [&] {
        whole = readAll(path);
        EXPECT_NE(whole, old);
    });
    ASSERT_GE(length, 0);
    ASSERT_FALSE(HasFailure());
    // Killed between making the lock file and writing its owner into it.
    writeFile(path, old);
    writeFile(path + ".lock", "");
    QElapsedTimer emptyLock;
    emptyLock.start();
    ASSERT_TRUE(save(QStringLiteral("next")));
    EXPECT_LT(emptyLock.elapsed(), 5000);
    EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
    const QByteArray next = readAll(path);

    int sawOld = 0, sawNew = 0;
    for (const long long at : KillInstants(length, 150, 1212u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        writeFile(path, old);
        ASSERT_TRUE(killAfter(at));
        const QByteArray now = readAll(path);
        EXPECT_TRUE(now == old || now == whole) << now.left(200).toStdString();
        sawOld += now == old ? 1 : 0;
        sawNew += now == whole ? 1 : 0;
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(save(QStringLiteral("next")));
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(readAll(path), next);
        if (HasFailure())
            break;
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

// A settings file outside the settings folder (a preset exported into a
// photographer's folder, the family's INI file) killed at any instant of its
// save, also where the file system has no unnamed files (forced here), is the
// old file or the new one, and nothing visible is left beside it: no
// "<name>-XXXXXX", no "<name>.XXXXXX", no lock file; only a hidden temporary
// that the next save into the folder removes, and in the private temporary
// folder a folder of the save's own that the next run's first such save
// removes. The settings folder's sweep never looked there, so QSettings'
// files stayed beside the preset for good.
TEST(SafeSave, SettingsOutsideTheSettingsFolderKilledLeaveNothingVisible)
{
    using lumivex::platform::RemoveSettingsScratchLeftovers;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scratchBase = lumivex::platform::privateTempFolder();
    ASSERT_FALSE(scratchBase.isEmpty());
    static const QRegularExpression scratchName(QStringLiteral("^lumivex-settings-[A-Za-z0-9]{6}$"));
    auto scratches = [&] {
        return QDir(scratchBase).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).filter(scratchName);
    };
    RemoveSettingsScratchLeftovers(0);
    ASSERT_TRUE(scratches().isEmpty());
    auto afterKill = [&] {
        const QStringList left = scratches();
        for (const QString& name : left)
            AgeByTwoDays(scratchBase + QLatin1Char('/') + name);
        EXPECT_EQ(RemoveSettingsScratchLeftovers(), int(left.size()));
        EXPECT_TRUE(scratches().isEmpty());
    };
    const QString name = QString::fromUtf8("Mein Preset für Blüten.ini");
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        lumivex::platform::SetUnnamedReplacingFilesForTesting(unnamed);
        const SKilledSaves seen = CheckKilledSaves(
            dir.path(), name, "[General]\nDisplayName=old\n",
            [&] {
                WriteSettings(dir.filePath(name), [](QSettings& s) {
                    manyKeys(s, 2000, QStringLiteral("new"));
                    return true;
                });
            },
            80, 20261214u, afterKill);
        EXPECT_GT(seen.old, 0);
        EXPECT_GT(seen.whole, 0);
        if (HasFailure())
            break;
    }
    lumivex::platform::SetUnnamedReplacingFilesForTesting(true);
}

// Saves of a settings file outside the settings folder by two processes at
// once wait for each other: neither loses the other's keys.
TEST(SafeSave, SettingsSavesOutsideTheSettingsFolderWaitForEachOther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.ini");
    writeFile(path, "[General]\nstart=1\n");
    constexpr int kEach = 40;
    auto saver = [&](const char* key) {
        return [&, key] {
            for (int i = 0; i < kEach; ++i)
                WriteSettings(path, [&](QSettings& s) {
                    s.setValue(QStringLiteral("%1%2").arg(QLatin1String(key)).arg(i), i);
                    return true;
                });
        };
    };
    std::vector<pid_t> children;
    for (const char* key : {"a", "b"}) {
        const pid_t child = fork();
        if (child == 0) {
            saver(key)();
            _exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    const QSettings back(path, QSettings::IniFormat);
    EXPECT_EQ(back.allKeys().size(), 1 + 2 * kEach);
    EXPECT_EQ(KilledSaveNames(dir.path()), QStringList{"shared.ini"});
}

namespace {

// The files of a folder (no folders), sorted.
QStringList fileNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Moves the modification time of a file `seconds` back: the file as the
// next start, a while later, finds it.
void ageBy(const QString& path, long seconds)
{
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void ageByAMinute(const QString& path) { ageBy(path, 60); }

// Two days: older than leftovers need to be also where the file system has
// no locks.
void ageByTwoDays(const QString& path) { ageBy(path, 2 * 24 * 3600); }

} // namespace

// Settings saves in the settings folder killed at any instant (seeded
// instants spread over the length of a whole save) leave temporary files
// and their locks beside the file. The next save of the file, or the next
// start, removes them once they are older than ten seconds and no living
// process holds the file's lock; names that are not exactly those of a
// settings file's temporary files, and other folders, are never touched.
TEST(SafeSave, LeftoversOfKilledSettingsSavesGoAtTheNextSaveOrStart)
{
    using lumivex::platform::RemoveSettingsLeftovers;
    const QString folder = lumivex::platform::userSettingsFolder();
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("options.ini");
    const QByteArray old = "[General]\na=1\n";
    // Names near the pattern, and one of a file that is not there: all stay.
    const QStringList strangers = {QStringLiteral("options.ini-ABCDE"),  QStringLiteral("options.ini-ABCDEFG"),
                                   QStringLiteral("options.ini-AB_DEF"), QStringLiteral("options.ini.bak"),
                                   QStringLiteral("options.ini-ABCDEF.txt"), QStringLiteral("options.ini-ABCDEF.ABCDE"),
                                   QStringLiteral("options.ini-ABCDEF.lock.bak"), QStringLiteral("notes.ini-ABCDEF"),
                                   QStringLiteral("photo.jpg-ABCDEF")};
    for (const QString& name : strangers) {
        writeFile(folder + name, "the user's");
        ageByAMinute(folder + name);
    }
    // Another folder: the same name is left alone there.
    QTemporaryDir other;
    writeFile(other.filePath("options.ini"), old);
    writeFile(other.filePath("options.ini-ABCDEF"), "the user's");
    ageByAMinute(other.filePath("options.ini-ABCDEF"));
    ASSERT_TRUE(WriteSettings(other.filePath("options.ini"), [](QSettings& s) {
        s.setValue("b", 2);
        return true;
    }));
    EXPECT_TRUE(QFileInfo::exists(other.filePath("options.ini-ABCDEF")));

    auto save = [&](const QString& tag) {
        return WriteSettings(path, [&](QSettings& s) {
            manyKeys(s, 400, tag);
            return true;
        });
    };
    auto killAfter = [&](long long microseconds) {
        return RunKilledAfter([&] { save(QStringLiteral("new")); }, microseconds);
    };
    writeFile(path, old);
    const QStringList clean = fileNames(folder);
    const long long length = LongestWholeSave(killAfter, [&] { writeFile(path, old); },
                                              [&] { EXPECT_EQ(fileNames(folder), clean); });
    ASSERT_GE(length, 0);
    ASSERT_FALSE(HasFailure());

    int leftBehind = 0;
    QStringList kinds;
    int round = 0;
    // A save slowed down while its length was measured spreads the instants
    // too far: on a busy machine every one of them may come after the save.
    // Further passes spread instants over the shortest of three saves then.
    long long span = length;
    std::vector<long long> instants = KillInstants(span, 80, 1213u);
    int passes = 0;
    for (int pass = 1; pass <= 4 && !HasFailure(); ++pass) {
        passes = pass;
        if (pass > 1) {
            if (leftBehind > 0) {
                passes = pass - 1;
                break;
            }
            long long shortest = -1;
            for (int i = 0; i < 3; ++i) {
                const long long one = LongestWholeSave(killAfter, [&] { writeFile(path, old); }, {}, 1);
                shortest = shortest < 0 || (one >= 0 && one < shortest) ? one : shortest;
            }
            ASSERT_GE(shortest, 0);
            span = shortest;
            instants = KillInstants(span, 80, 1213u + unsigned(pass));
        }
        for (const long long at : instants) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", killed after " << at << " us of " << span);
            writeFile(path, old);
            ASSERT_TRUE(killAfter(at));
            QStringList left = fileNames(folder);
            for (const QString& name : clean)
                left.removeOne(name);
            if (left.isEmpty() || left == QStringList{QStringLiteral("options.ini.lock")})
                continue; // the file's own lock alone is taken over by the next save
            ++leftBehind;
            SCOPED_TRACE(left.join(QLatin1Char(' ')).toStdString());
            for (const QString& name : left) {
                QString kind = name;
                kind.replace(QRegularExpression(QStringLiteral("-[A-Za-z0-9]{6}")), QStringLiteral("-XXXXXX"));
                if (!kinds.contains(kind))
                    kinds << kind;
            }
            // Young ones stay, and so do old ones while a living save holds the file.
            EXPECT_EQ(RemoveSettingsLeftovers(), 0);
            for (const QString& name : left)
                ageByAMinute(folder + name);
            {
                QLockFile running(path + QStringLiteral(".lock"));
                ASSERT_TRUE(lumivex::platform::TakeLock(running, path + QStringLiteral(".lock"), 5000));
                EXPECT_EQ(RemoveSettingsLeftovers(), 0);
            }
            if (++round % 2) {
                // The next start; the file's own lock goes too.
                const auto temporaries = std::count_if(left.begin(), left.end(), [](const QString& name) {
                    return name.startsWith(QStringLiteral("options.ini-"));
                });
                EXPECT_EQ(RemoveSettingsLeftovers(), int(temporaries));
            } else {
                EXPECT_TRUE(save(QStringLiteral("next"))); // the next save
            }
            EXPECT_EQ(fileNames(folder), clean) << fileNames(folder).join(QLatin1Char(' ')).toStdString();
            if (HasFailure())
                break;
        }
    }
    EXPECT_GT(leftBehind, 0);

    // A process that died while it removed a dead owner's lock leaves the
    // lock of that removal: it goes with the file's lock.
    for (const char* name : {"options.ini.lock", "options.ini.lock.rmlock"}) {
        const QString lockPath = folder + QLatin1String(name);
        // Killed once it holds the lock (later on a busy machine).
        for (long long wait = 300000; wait < 10000000 && !QFileInfo(lockPath).size(); wait *= 3) {
            QFile::remove(lockPath); // left empty by a kill that came too early
            ASSERT_TRUE(RunKilledAfter(
                [&] {
                    QLockFile held(lockPath);
                    if (held.tryLock(0))
                        ::pause();
                },
                wait));
        }
        ASSERT_GT(QFileInfo(lockPath).size(), 0);
        ageByAMinute(lockPath);
    }
    EXPECT_EQ(RemoveSettingsLeftovers(), 0);
    EXPECT_EQ(fileNames(folder), clean);
    std::cout << "left by killed saves: " << kinds.join(QLatin1Char(' ')).toStdString() << " (" << passes
              << " passes of kills)" << std::endl;
}

namespace {

using lumivex::platform::CReplacingFile;
using lumivex::platform::RemoveReplacingLeftovers;
using lumivex::platform::SetUnnamedReplacingFilesForTesting;

bool replace(const QString& path, const QByteArray& bytes)
{
    CReplacingFile file(path);
    return file.Open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.Device().write(bytes) == bytes.size() &&
           file.Commit();
}

QStringList allNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Leftovers of killed replacing saves in a photograph's folder: only files
// named as the saves name theirs, old, not held by a living save, and not
// links or folders, go. Names a photographer may give (QSaveFile's kind
// among them) stay.
TEST(SafeSave, ReplacingLeftoversGoOnlyWhenTheyAreOursOldAndDead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    writeFile(folder + "shot.tif", "the photograph");
    const QStringList ours = {".shot.tif.lumivex-Ab12cD", ".lumivex-Zz9900", QString::fromUtf8(".Blüte 7.jpg.lumivex-QQQQQQ")};
    const QStringList others = {"shot.tif.lumivex-Ab12cD",  ".shot.tif.lumivex-Ab12c", ".shot.tif.lumivex-Ab12c_",
                                ".shot.tif.lumivex-Ab12cDE", ".shot.tif.Ab12cD",       "..lumivex-Ab12cD",
                                "shot.tif.Ab12cD"};
    for (const QString& name : ours + others) {
        writeFile(folder + name, "bytes");
        ageByTwoDays(folder + name);
    }
    writeFile(folder + ".fresh.tif.lumivex-Ab12cD", "a save just begun");
    writeFile(folder + ".held.tif.lumivex-Ab12cD", "a save that lives");
    ageByAMinute(folder + ".held.tif.lumivex-Ab12cD");
    const int held = ::open(QFile::encodeName(folder + ".held.tif.lumivex-Ab12cD").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const bool locks = ::flock(held, LOCK_EX) == 0;
    ASSERT_TRUE(QFile::link(folder + "shot.tif", folder + ".link.tif.lumivex-Ab12cD"));
    ageByTwoDays(folder + ".link.tif.lumivex-Ab12cD");
    ASSERT_TRUE(QDir().mkdir(folder + ".dir.tif.lumivex-Ab12cD"));

    QStringList kept = allNames(folder);
    for (const QString& name : ours)
        kept.removeOne(name);
    EXPECT_EQ(RemoveReplacingLeftovers(dir.path()), int(ours.size()));
    EXPECT_EQ(allNames(folder), kept);
    EXPECT_EQ(readAll(folder + "shot.tif"), "the photograph");

    // Once its save has ended, the held one goes too (where the file system
    // has no locks, only when it is an hour old).
    ::close(held);
    if (locks) {
        EXPECT_EQ(RemoveReplacingLeftovers(dir.path()), 1);
        kept.removeOne(".held.tif.lumivex-Ab12cD");
        EXPECT_EQ(allNames(folder), kept);
    }

    // The first replacing save into a folder sweeps it.
    QTemporaryDir next;
    writeFile(next.filePath(".old.tif.lumivex-Ab12cD"), "killed");
    ageByTwoDays(next.filePath(".old.tif.lumivex-Ab12cD"));
    writeFile(next.filePath("old.tif.Ab12cD"), "the photographer's");
    ASSERT_TRUE(replace(next.filePath("new.tif"), "new"));
    EXPECT_EQ(allNames(next.path()), (QStringList{"new.tif", "old.tif.Ab12cD"}));
}

// A replacing save, with unnamed files and without: an existing file keeps
// its permissions and a new one gets those new files get; a link's target is
// written and the link stays; a cancelled or dropped save and one whose place
// is taken by a folder leave everything as it was and nothing beside it.
TEST(SafeSave, ReplacingFilesKeepPermissionsFollowLinksAndLeaveNothingWhenDropped)
{
    const mode_t umask = ::umask(022);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        SetUnnamedReplacingFilesForTesting(unnamed);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        writeFile(folder + "a.tif", "old");
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "a.tif").constData(), 0640), 0);
        ASSERT_TRUE(replace(folder + "a.tif", "new"));
        EXPECT_EQ(readAll(folder + "a.tif"), "new");
        EXPECT_EQ(modeOf(folder + "a.tif"), 0640u);
        ASSERT_TRUE(replace(folder + "b.tif", "fresh"));
        EXPECT_EQ(modeOf(folder + "b.tif"), 0644u);

        ASSERT_TRUE(QFile::link(folder + "a.tif", folder + "l.tif"));
        ASSERT_TRUE(replace(folder + "l.tif", "through the link"));
        EXPECT_EQ(readAll(folder + "a.tif"), "through the link");
        EXPECT_TRUE(QFileInfo(folder + "l.tif").isSymLink());

        ASSERT_TRUE(QDir().mkdir(folder + "d.tif"));
        const QStringList before = allNames(folder);
        {
            CReplacingFile cancelled(folder + "a.tif");
            ASSERT_TRUE(cancelled.Open(QIODevice::WriteOnly));
            ASSERT_EQ(cancelled.Device().write("dropped"), 7);
            cancelled.Cancel();
            EXPECT_FALSE(cancelled.Commit());
        }
        {
            CReplacingFile dropped(folder + "a.tif");
            ASSERT_TRUE(dropped.Open(QIODevice::WriteOnly));
            ASSERT_EQ(dropped.Device().write("dropped"), 7);
        }
        EXPECT_FALSE(replace(folder + "d.tif", "over a folder"));
        EXPECT_EQ(readAll(folder + "a.tif"), "through the link");
        EXPECT_EQ(allNames(folder), before);
    }
    SetUnnamedReplacingFilesForTesting(true);
    ::umask(umask);
}

// A result written under a name chosen because no file had it: when a file
// (another instance's) has taken the name by the commit, that file stays
// byte for byte, the commit says so and leaves nothing of its own behind;
// with the name still free the file goes there as with Commit.
TEST(SafeSave, ACommitWithoutReplacingKeepsAFileThatTookTheName)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        SetUnnamedReplacingFilesForTesting(unnamed);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        {
            CReplacingFile mine(folder + "a.jpg");
            ASSERT_TRUE(mine.Open(QIODevice::WriteOnly));
            ASSERT_EQ(mine.Device().write("mine"), 4);
            writeFile(folder + "a.jpg", "the other instance's"); // appears meanwhile
            EXPECT_FALSE(mine.CommitWithoutReplacing());
            EXPECT_TRUE(mine.NameTaken());
        }
        EXPECT_EQ(readAll(folder + "a.jpg"), "the other instance's");
        EXPECT_EQ(allNames(folder), QStringList({"a.jpg"}));
        {
            CReplacingFile mine(folder + "b.jpg");
            ASSERT_TRUE(mine.Open(QIODevice::WriteOnly));
            ASSERT_EQ(mine.Device().write("mine"), 4);
            EXPECT_TRUE(mine.CommitWithoutReplacing());
            EXPECT_FALSE(mine.NameTaken());
        }
        EXPECT_EQ(readAll(folder + "b.jpg"), "mine");
        EXPECT_EQ(allNames(folder), QStringList({"a.jpg", "b.jpg"}));
    }
    SetUnnamedReplacingFilesForTesting(true);
}

// Two instances of the program saving the same settings file at once, each
// its own keys: every save starts from the file as the other left it, under
// the file's lock, so no key of either is lost and the file always reads
// whole (the settings files of the user folder are all written so).
TEST(SafeSave, TwoProcessesSavingOneSettingsFileKeepEachOthersKeys)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/options.ini");
    constexpr int kSaves = 25;
    const auto saves = [&path](const char* who) {
        for (int i = 0; i < kSaves; ++i)
            WriteSettings(path, [&](QSettings& s) {
                s.setValue(QStringLiteral("%1/key%2").arg(QLatin1String(who)).arg(i), i);
                s.setValue(QStringLiteral("Shared/last"), QLatin1String(who));
                return true;
            });
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        saves("Child");
        _exit(0);
    }
    saves("Parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.status(), QSettings::NoError);
    for (const char* who : {"Child", "Parent"})
        for (int i = 0; i < kSaves; ++i)
            EXPECT_EQ(file.value(QStringLiteral("%1/key%2").arg(QLatin1String(who)).arg(i), -1).toInt(), i) << who << i;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary file left
}
