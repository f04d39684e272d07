// The user's folders under an unusual environment: settings files in the
// photographer's folders (projects, undo points, exported presets) while the
// private temporary folder cannot take a save (on a read-only disk, on a
// full one, or not to be made at all), and a start without HOME.

#include "platform/safesave.h"
#include "platform/userpaths.h"

#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

enum class ETemp { ReadOnly, Full, CannotBeMade };

struct STempCase {
    const char* name;
    ETemp temp;
    bool oldFile;
};

class UnusableTempFolderTest : public ::testing::TestWithParam<STempCase> {
protected:
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
};

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The save is made beside the file, as in the settings folder, and holds
// exactly the keys written (the old file's others kept); nothing else stays
// beside it. It failed before, reported as a file that could not be written.
TEST_P(UnusableTempFolderTest, SettingsSaveIsMadeBesideTheFile)
{
    const STempCase& c = GetParam();
    CSmallDisk disk("64k");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString runtime = disk.path(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkdir(runtime));
    switch (c.temp) {
    case ETemp::ReadOnly:
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.root()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                          nullptr),
                  0);
        break;
    case ETemp::Full:
        ASSERT_TRUE(disk.leaveFree(0));
        break;
    case ETemp::CannotBeMade: {
        // A file where the folder's parent should be.
        QFile blocker(disk.path(QStringLiteral("file")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        break;
    }
    }
    setenv("XDG_RUNTIME_DIR",
           QFile::encodeName(c.temp == ETemp::CannotBeMade ? disk.path(QStringLiteral("file/run")) : runtime).constData(),
           1);

    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    const QString path = photos.filePath(QStringLiteral("Straße am Hafen.lumivexProject"));
    if (c.oldFile) {
        QSettings old(path, QSettings::IniFormat);
        old.setValue(QStringLiteral("Kept"), QStringLiteral("from before"));
        old.setValue(QStringLiteral("Version"), 1);
    }
    const QString big(20000, QLatin1Char('x')); // more than a full disk takes
    EXPECT_TRUE(lumivex::platform::WriteSettings(path, [&big](QSettings& settings) {
        settings.setValue(QStringLiteral("Version"), 2);
        settings.setValue(QStringLiteral("Picture/Data"), big);
        return true;
    }));
    const QSettings read(path, QSettings::IniFormat);
    EXPECT_EQ(read.value(QStringLiteral("Version")).toInt(), 2);
    EXPECT_EQ(read.value(QStringLiteral("Picture/Data")).toString(), big);
    EXPECT_EQ(read.value(QStringLiteral("Kept")).toString(), c.oldFile ? QStringLiteral("from before") : QString());
    EXPECT_TRUE(bytesOf(path).endsWith('\n'));
    EXPECT_EQ(QDir(photos.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Straße am Hafen.lumivexProject")});

    // A save that its callback abandons still changes nothing.
    const QByteArray before = bytesOf(path);
    EXPECT_FALSE(lumivex::platform::WriteSettings(path, [](QSettings& settings) {
        settings.setValue(QStringLiteral("Version"), 3);
        return false;
    }));
    EXPECT_EQ(bytesOf(path), before);
}

INSTANTIATE_TEST_SUITE_P(Temp, UnusableTempFolderTest,
                         ::testing::Values(STempCase{"ReadOnlyNew", ETemp::ReadOnly, false},
                                           STempCase{"ReadOnlyOld", ETemp::ReadOnly, true},
                                           STempCase{"FullNew", ETemp::Full, false},
                                           STempCase{"FullOld", ETemp::Full, true},
                                           STempCase{"CannotBeMade", ETemp::CannotBeMade, true}),
                         [](const testing::TestParamInfo<STempCase>& info) { return std::string(info.param.name); });

// Started without HOME (or with an empty one), as some services start
// programs: the folders are those of the user's home in the password
// database, where the plug-in looks for them too. They were in the root
// folder ("/Lumivex Pro/", "/.cache").
TEST(HomeFolder, WithoutHomeTheUsersEntryIsTaken)
{
    const struct passwd* entry = ::getpwuid(::geteuid());
    if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/' || QByteArray(entry->pw_dir) == "/")
        GTEST_SKIP() << "no home folder in the password database";
    const QString expected = QFile::decodeName(entry->pw_dir);
    const QByteArray saved = qgetenv("HOME");
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty HOME" : "no HOME");
        if (empty)
            qputenv("HOME", QByteArray());
        else
            qunsetenv("HOME");
        unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(lumivex::platform::userSettingsFolder().toStdString(),
                  (expected + QStringLiteral("/Lumivex Pro/")).toStdString());
        EXPECT_EQ(lumivex::platform::familyFolder().toStdString(),
                  (expected + QStringLiteral("/Vorlix Series/")).toStdString());
        EXPECT_EQ(lumivex::platform::privateTempCandidate().toStdString(),
                  (expected + QStringLiteral("/.cache")).toStdString());
    }
    qputenv("HOME", saved);
}
