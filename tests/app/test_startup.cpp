// Start-up and shut-down: the program itself run as a process (installer
// switch, start-up log, command-line paths), and the steps that run alone
// (partner page, version INI, command-line paths).

#include "appfixture.h"
#include "smalldisk.h"
#include "notafile.h"

#include "app/startup.h"
#include "document/loader/imageloader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

// A home folder of its own for one run of the program.
class ProgramRun {
public:
    // The temporary folder is created here and removed with everything the run wrote when the
    // ProgramRun is destroyed; an invalid one fails the test at once.
    ProgramRun() { EXPECT_TRUE(m_Home.isValid()); }

    QString home() const { return m_Home.path(); }
    // With no name the result ends in a slash and names the user folder itself, which is what the
    // mkpath calls create.
    QString user(const QString& name = QString()) const { return m_Home.path() + QStringLiteral("/Lumivex Pro/") + name; }

    // Runs the program to its end (installer switch).
    int runToEnd(const QStringList& arguments)
    {
        // Each run gets a fresh QProcess with the environment below, so no setting of the test
        // process leaks into the program.
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(LUMIVEX_BINARY), arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        // A crashed program yields -1, so a crash can never pass as a clean exit code 0.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Starts the program, waits until start-up has finished ("Startup-Time"
    // on its standard output) and stops it. Returns that output.
    QString runStartUp(const QStringList& arguments, const QString& workingFolder = QString())
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        // Only a non-empty folder is set, so relative command-line paths resolve against that
        // folder when one is given.
        if (!workingFolder.isEmpty())
            p.setWorkingDirectory(workingFolder);
        p.start(QStringLiteral(LUMIVEX_BINARY), arguments);
        QString out;
        QElapsedTimer clock;
        clock.start();
        // Output is read in 100 ms slices and appended until the marker shows up or 30 s have
        // passed; a missed marker just returns the partial output, and callers check for it.
        while (!out.contains(QStringLiteral("Startup-Time:")) && clock.elapsed() < 30000) {
            p.waitForReadyRead(100);
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
        }
        // The run is ended once the marker is seen or time is up, and the wait afterwards lets the
        // process finish before the QProcess goes out of scope.
        p.kill();
        p.waitForFinished(5000);
        return out;
    }

    // A missing or unreadable file gives an empty string, so content checks fail cleanly instead
    // of aborting.
    QString file(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    // HOME points at the temporary folder so every settings file lands there, the offscreen
    // platform needs no display, and LANG de_DE is what the start-up log reports as the selected
    // locale.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_Home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // LC_ALL and LC_MESSAGES would take precedence over LANG in locale lookup, so they are
        // removed to make LANG decide.
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        return env;
    }
    // Owns the run's home folder; its lifetime bounds every file the program writes.
    QTemporaryDir m_Home;
};

// Catches what the program hands to the desktop's default URL handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        // Registering for https makes QDesktopServices::openUrl call the slot named "open" instead
        // of a browser; the string must match the slot's name.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // Unregistering in the destructor keeps later openUrl calls from reaching a destroyed object.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    // URLs in the order they were handed over, so index 0 is the first page opened.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Tests use AppTest's setup unchanged; m_Log, checked in the last test, comes from it.
class StartupTest : public AppTest {};

} // namespace

// Every case starts from a language.ini preset to it_IT; only the exact switches -Lang_FR,
// -Lang_DE and -Lang_EN replace it, while a missing, unknown or lowercase switch leaves it as it
// was.
TEST_F(StartupTest, InstallerSwitchStoresTheLanguageAndLeaves)
{
    struct SCase {
        QStringList arguments;
        const char* stored; // "" when language.ini must stay as it was
    };
    const SCase cases[] = {
        {{"-InitializeAndExit", "-Lang_FR"}, "fr_FR"},
        {{"-InitializeAndExit", "-Lang_DE"}, "de_DE"},
        {{"-InitializeAndExit", "-Lang_EN"}, "en_GB"},
        {{"-InitializeAndExit"}, ""},
        {{"-InitializeAndExit", "-Lang_XX"}, ""},
        {{"-InitializeAndExit", "-lang_de"}, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // A fresh home per case, so files written by one case cannot satisfy the checks of the
        // next.
        ProgramRun run;
        ASSERT_TRUE(QDir().mkpath(run.user()));
        {
            // The inner scope destroys the QSettings, which writes the file before the program is
            // started.
            QSettings before(run.user(QStringLiteral("language.ini")), QSettings::IniFormat);
            before.setValue(QStringLiteral("locale"), QStringLiteral("it_IT"));
        }
        EXPECT_EQ(run.runToEnd(c.arguments), 0);
        const QString stored = QSettings(run.user(QStringLiteral("language.ini")), QSettings::IniFormat)
                                   .value(QStringLiteral("locale"))
                                   .toString();
        // An empty expected value means the preset it_IT must still be there.
        EXPECT_EQ(stored.toStdString(), *c.stored ? c.stored : "it_IT");
        EXPECT_TRUE(QFile::exists(run.user(QStringLiteral("plugin.ini"))));
        EXPECT_TRUE(QFile::exists(run.home() + QStringLiteral("/Vorlix Series/Lumivex Pro.ini")));
        // The installer switch leaves before any start-up log or window options are written, while
        // plugin.ini and the version INI are still created.
        EXPECT_FALSE(QFile::exists(run.user(QStringLiteral("startup.log"))));
        EXPECT_FALSE(QFile::exists(run.user(QStringLiteral("options.ini")))) << "no window was built";
    }
}

TEST_F(StartupTest, StartUpLogAndCommandLinePath)
{
    ProgramRun run;
    ASSERT_TRUE(QDir().mkpath(run.user()));
    QTemporaryDir work;
    // A real photograph: the start message loads it before the start-up ends
    // (an unreadable one would wait for the user in the progress window).
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(qRgb(120, 140, 160));
    // Saved under an uppercase extension in the working folder, and named on the command line only
    // by its relative name.
    ASSERT_TRUE(photo.save(work.filePath(QStringLiteral("pic.JPG")), "JPG"));
    // The working folder makes the relative "pic.JPG" resolve, so the log must show the absolute
    // path built from it.
    const QString out = run.runStartUp({QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("pic.JPG")},
                                       work.path());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Startup-Time: \\d+ ms")))) << qPrintable(out);
    const QString log = run.file(run.user(QStringLiteral("startup.log")));
    const QString picture = work.path() + QStringLiteral("/pic.JPG");
    // Fragments, not whole lines, are matched; "Argc: 2" counts the program and the picture
    // because QApplication removes its own "-style fusion" from argv before the program counts.
    const QStringList expectedInOrder = {
        QStringLiteral("Programm-ID: LUMIVEX_1_3_C935FDA1\n"),
        QStringLiteral("Programm-Version: 1.14.2132\n"),
        QStringLiteral("Selected Locale: de_DE\n\n"),
        QStringLiteral(" (64-Bit)\nQSysInfo::productVersion: "),
        QStringLiteral("Setting IdealThreadCount: "),
        QString(61, QLatin1Char('_')) + QStringLiteral("\nChecking availability of calculation methods\n"),
        QStringLiteral("CPU -> possible maximum picture size: 89.4785 Megapixel\n"),
        QStringLiteral("OpenCLCheck.exe = 0\nsiErrorFlag: -1\nOpenCL init failed\n"
                       "call MP_UI_SetCalcForceMode(MP_CALCMODE_CPU)\n"),
        QStringLiteral("OpenCL initialisation finished\n"),
        QStringLiteral("Argc: 2 Argv: ") + picture + QLatin1Char('\n'),
        QStringLiteral(" ms - MainWindow Init\n"), // Qt's own "-style fusion" is not counted
        QStringLiteral("Command Line Load:") + picture + QLatin1Char('\n'),
        QString(61, QLatin1Char('_')) + QStringLiteral("\nStarting...\n"),
    };
    // Each search starts after the previous match, so the fragments must appear in this order; a
    // missing fragment leaves the position where it was, so the fragments after it are still
    // checked.
    qsizetype from = 0;
    for (const QString& line : expectedInOrder) {
        const qsizetype at = log.indexOf(line, from);
        EXPECT_GE(at, 0) << "missing or out of order: " << qPrintable(line) << "\nlog:\n" << qPrintable(log);
        if (at >= 0)
            from = at + line.size();
    }
    // The log is closed before the timing line is printed, so that line appears only on standard
    // output.
    EXPECT_FALSE(log.contains(QStringLiteral("Startup-Time"))) << "written after the log is closed";
    // The options of the first start exist and the language was chosen from LANG.
    EXPECT_TRUE(QFile::exists(run.user(QStringLiteral("options.ini"))));
    // The version INI lives in a folder under HOME, next to the user folder, and records the
    // application identifier.
    EXPECT_EQ(QSettings(run.home() + QStringLiteral("/Vorlix Series/Lumivex Pro.ini"), QSettings::IniFormat)
                  .value(QStringLiteral("Application"))
                  .toString(),
              QStringLiteral("org.lumivex.LumivexPro"));
}

TEST_F(StartupTest, FirstStartWithoutSettingsFolderKeepsItsLog)
{
    ProgramRun run;
    // The user folder must not exist beforehand, so the start has to create it before writing its
    // log there.
    ASSERT_FALSE(QFileInfo::exists(run.user()));
    const QString out = run.runStartUp({});
    EXPECT_TRUE(out.contains(QStringLiteral("Startup-Time:"))) << qPrintable(out);
    // The identification lines are written to the log, not to standard output.
    EXPECT_FALSE(out.contains(QStringLiteral("Programm-ID"))) << "those lines go to the log";
    const QString log = run.file(run.user(QStringLiteral("startup.log")));
    // The log must begin with the identification and version lines, so nothing may be written to
    // it before them.
    EXPECT_TRUE(log.startsWith(QStringLiteral("Programm-ID: LUMIVEX_1_3_C935FDA1\nProgramm-Version: 1.14.2132\n")))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("OpenCL initialisation finished\n"))) << qPrintable(log);
    EXPECT_TRUE(QFile::exists(run.user(QStringLiteral("options.ini"))));
}

// What a killed run left is dealt with at the next start: a web animation
// export that was being put in is completed, and an old temporary file of a
// settings save goes, while a young one and files of other names stay.
TEST_F(StartupTest, StartFinishesAKilledExportAndClearsOldSettingsLeftovers)
{
    ProgramRun run;
    ASSERT_TRUE(QDir().mkpath(run.user()));
    QTemporaryDir chosen;
    const QString folder = chosen.filePath(QStringLiteral("VERSION_NAME LUMIVEX_html_20260304_070809"));
    // The ".committing" sibling holds the new image sequence of the interrupted export, and the
    // target folder still holds the old one.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral(".committing/ImageSequence")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/ImageSequence")));
    // True only when the file opens and every byte is written.
    auto put = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(put(folder + QStringLiteral("/ImageSequence/0001.jpg"), "old"));
    // Different contents let the check tell which copy survived.
    ASSERT_TRUE(put(folder + QStringLiteral(".committing/ImageSequence/0001.jpg"), "new"));
    {
        // The journal lists the folder as pending; the scope writes it before the program runs.
        QSettings journal(run.user(QStringLiteral("webexports.ini")), QSettings::IniFormat);
        journal.setValue(QStringLiteral("Pending"), QStringList{folder});
    }
    // The base file, a six-character temporary suffix with its lock file, a young one, a
    // five-character suffix and another base name with a six-character suffix.
    const QStringList names = {QStringLiteral("panorama.ini"), QStringLiteral("panorama.ini-Ab3dE9"),
                               QStringLiteral("panorama.ini-Ab3dE9.lock"), QStringLiteral("panorama.ini-YoUng1"),
                               QStringLiteral("panorama.ini-Ab3dE"), QStringLiteral("mine.txt-Ab3dE9")};
    for (const QString& name : names)
        ASSERT_TRUE(put(run.user(name), "x"));
    // One minute back is old enough for removal; the file left at the current time counts as
    // young.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-60);
    for (const QString& name : names) {
        if (name == QStringLiteral("panorama.ini-YoUng1"))
            continue;
        QFile file(run.user(name));
        // The file is opened because QFileDevice::setFileTime works only on an open file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }

    const QString out = run.runStartUp({});
    EXPECT_TRUE(out.contains(QStringLiteral("Startup-Time:"))) << qPrintable(out);
    // The staged sequence replaced the old one rather than the other way round.
    EXPECT_EQ(run.file(folder + QStringLiteral("/ImageSequence/0001.jpg")), QStringLiteral("new"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".committing")));
    // Once the export is completed its entry is dropped from the journal.
    EXPECT_TRUE(QSettings(run.user(QStringLiteral("webexports.ini")), QSettings::IniFormat)
                    .value(QStringLiteral("Pending"))
                    .toStringList()
                    .isEmpty());
    // Only the old six-character temporary file and its lock go; age alone removes neither the
    // five-character suffix nor the file of another base name.
    EXPECT_FALSE(QFileInfo::exists(run.user(QStringLiteral("panorama.ini-Ab3dE9"))));
    EXPECT_FALSE(QFileInfo::exists(run.user(QStringLiteral("panorama.ini-Ab3dE9.lock"))));
    for (const char* kept : {"panorama.ini", "panorama.ini-YoUng1", "panorama.ini-Ab3dE", "mine.txt-Ab3dE9"})
        EXPECT_TRUE(QFileInfo::exists(run.user(QLatin1String(kept)))) << kept;
}

TEST_F(StartupTest, PartnerPageOpensOnTheFirstTwoCountedStarts)
{
    QTemporaryDir appFolder;
    ASSERT_TRUE(QDir().mkpath(appFolder.filePath(QStringLiteral("settings"))));
    // The link INI is read from the settings folder below this application folder.
    lumivex::SetApplicationFolder(appFolder.path());
    // The catcher has to exist before the first call, or a page would reach the real desktop
    // handler.
    UrlCatcher catcher;
    // The start counter is kept in oem.ini in the user settings folder.
    const QString oem = lumivex::platform::userSettingsFolder() + QStringLiteral("oem.ini");

    // No link file, then an empty page: nothing opens, nothing is counted.
    lumivex::startup::OpenPartnerPage();
    {
        QSettings link(appFolder.filePath(QStringLiteral("settings/link_lumivex.ini")), QSettings::IniFormat);
        link.setValue(QStringLiteral("openbrowserpage"), QString());
    }
    lumivex::startup::OpenPartnerPage();
    // Neither a missing link file nor an empty page writes the counter.
    EXPECT_FALSE(QFile::exists(oem));
    EXPECT_TRUE(catcher.opened.isEmpty());

    {
        QSettings link(appFolder.filePath(QStringLiteral("settings/link_lumivex.ini")), QSettings::IniFormat);
        link.setValue(QStringLiteral("openbrowserpage"), QStringLiteral("https://partner.invalid/welcome"));
    }
    // The page opens on starts 1 and 2 only; starts 3 and 4 are still counted but open nothing.
    const int openedAfter[4] = {1, 2, 2, 2};
    for (int start = 1; start <= 4; ++start) {
        lumivex::startup::OpenPartnerPage();
        // "loaded" rises by one on every call once a page is set, whether or not it opens.
        EXPECT_EQ(QSettings(oem, QSettings::IniFormat).value(QStringLiteral("loaded")).toUInt(), unsigned(start));
        EXPECT_EQ(catcher.opened.size(), openedAfter[start - 1]) << "start " << start;
    }
    EXPECT_EQ(catcher.opened.value(0), QUrl(QStringLiteral("https://partner.invalid/welcome")));
}

TEST_F(StartupTest, VersionIniKeepsBundleKeysWhenThePlistLacksThem)
{
    QTemporaryDir appFolder;
    lumivex::SetApplicationFolder(appFolder.path()); // no info.plist here
    // The version INI goes to the family folder, outside the temporary application folder, and is
    // removed at the end.
    const QString path = lumivex::platform::familyFolder() + QStringLiteral("Lumivex Pro.ini");
    {
        QSettings old(path, QSettings::IniFormat);
        old.setValue(QStringLiteral("Display_Name"), QStringLiteral("Kept"));
        old.setValue(QStringLiteral("Version_Minor"), 99);
    }
    lumivex::startup::WriteVersionIni();
    QSettings ini(path, QSettings::IniFormat);
    // Display_Name keeps its old value because the absent plist cannot supply it, while
    // Version_Minor 99 gives way to the program's own version numbers.
    EXPECT_EQ(ini.value(QStringLiteral("Display_Name")).toString(), QStringLiteral("Kept"));
    EXPECT_EQ(ini.value(QStringLiteral("Version_Minor")).toInt(), 14);
    EXPECT_EQ(ini.value(QStringLiteral("Version_Family")).toInt(), 1);
    EXPECT_EQ(ini.value(QStringLiteral("Version_Version")).toInt(), 3);
    // In this process the application is the test binary, so its folder is what gets recorded.
    EXPECT_EQ(ini.value(QStringLiteral("Path")).toString(), QCoreApplication::applicationDirPath());
    QFile::remove(path);
}

// "plugin.ini" on a disk that fills up (1 MB tmpfs, 0 to 12 KB left), a file
// of about 6 KB with keys of other programs: the start either stores the
// whole file with the program's folder or leaves the old one byte-identical.
// Plain QSettings left a file cut to 4 KB.
TEST_F(StartupTest, PluginIniOnAFullDiskIsWholeOrUntouched)
{
    CSmallDisk disk("1m");
    // Without a mountable tmpfs the test is skipped rather than failed.
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // The settings folder is on the small disk.
    const QString folder = lumivex::platform::userSettingsFolder().chopped(1);
    // chopped(1) drops the trailing slash so the same path names the folder to remove, a link left
    // by an earlier run, and the new link.
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    // The settings folder becomes a link to the small disk, so plugin.ini is written there.
    ASSERT_TRUE(QFile::link(disk.root(), folder));
    const QString file = disk.path(QStringLiteral("plugin.ini"));
    auto read = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    int untouched = 0;
    // Four rounds: 0, 4096, 8192 and 12288 bytes left free.
    for (qint64 free = 0; free <= 12288; free += 4096) {
        SCOPED_TRACE(testing::Message() << free << " bytes free");
        // Filler and file from the previous round are removed so each round starts with the same
        // disk and file.
        QFile::remove(disk.path(QStringLiteral("filler")));
        QFile::remove(file);
        {
            // ApplicationPath plus 200 other keys, 201 in all, which makes the file larger than
            // 4096 bytes.
            QSettings old(file, QSettings::IniFormat);
            old.setValue(QStringLiteral("ApplicationPath"), QStringLiteral("/an/older/place"));
            for (int i = 0; i < 200; ++i)
                old.setValue(QStringLiteral("Other/key%1").arg(i), QStringLiteral("kept value %1").arg(i));
        }
        const QByteArray before = read();
        ASSERT_GT(before.size(), 4096);
        // The disk is filled until only the given number of bytes is left.
        ASSERT_TRUE(disk.leaveFree(free));
        delete lumivex::startup::OpenPluginIni();
        const QSettings ini(file, QSettings::IniFormat);
        // A file still holding the old path must be byte-identical to the one before; any other
        // file must hold the new path and all 201 keys.
        if (ini.value(QStringLiteral("ApplicationPath")).toString() == QStringLiteral("/an/older/place")) {
            ++untouched;
            EXPECT_EQ(read(), before);
        } else {
            EXPECT_EQ(ini.value(QStringLiteral("ApplicationPath")).toString(), QCoreApplication::applicationDirPath());
            EXPECT_EQ(ini.allKeys().size(), 201);
        }
        // Hidden entries are listed too, so a temporary or lock file left on the full disk fails
        // the round.
        EXPECT_EQ(QDir(disk.root()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("filler"), QStringLiteral("plugin.ini")}));
    }
    // At least one round has to end untouched, so the full-disk case is really reached.
    EXPECT_GT(untouched, 0);
    QFile::remove(folder);
}

// The files the start reads (the bundle information file, the link INI,
// plugin.ini) replaced by what is no file (a named pipe, a folder, a link
// to a pipe): the start goes on without them and leaves them as they are.
TEST_F(StartupTest, StartFilesThatAreNoFilesAreNotWaitedFor)
{
    QTemporaryDir appFolder;
    ASSERT_TRUE(appFolder.isValid());
    lumivex::SetApplicationFolder(appFolder.path());
    ASSERT_TRUE(QDir().mkpath(appFolder.filePath(QStringLiteral("settings"))));
    // The user settings folder must exist, since plugin.ini is placed in it.
    lumivex::platform::ensureFolder(lumivex::platform::userSettingsFolder());
    struct SCase {
        const char* name;
        QString path;
        std::function<bool()> start;
    };
    // Each case pairs the file's path with the start step that reads it; the plist case also
    // demands that the version INI still gets Version_Family 1.
    const SCase cases[] = {
        {"info.plist", lumivex::startup::InfoPlistPath(),
         [] {
             lumivex::startup::WriteVersionIni();
             return QSettings(lumivex::platform::familyFolder() + QStringLiteral("Lumivex Pro.ini"),
                              QSettings::IniFormat)
                        .value(QStringLiteral("Version_Family"))
                        .toInt() == 1;
         }},
        {"link INI", appFolder.filePath(QStringLiteral("settings/link_lumivex.ini")),
         [] {
             lumivex::startup::OpenPartnerPage();
             return true;
         }},
        {"plugin.ini", lumivex::platform::userSettingsFolder() + QStringLiteral("plugin.ini"),
         [] {
             delete lumivex::startup::OpenPluginIni();
             return true;
         }},
    };
    for (const SCase& c : cases) {
        for (const ENotAFile kind : NotAFileKinds()) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << NotAFileName(kind));
            // The path is replaced by the non-file of this kind before the step runs.
            ASSERT_TRUE(PlaceNotAFile(c.path, kind));
            EXPECT_TRUE(ReadsInChild(c.start));
            const QFileInfo info(c.path);
            // QFileInfo::exists follows a link and is false for one whose target is not there, so
            // the link kind is accepted by isSymLink.
            EXPECT_TRUE(info.exists() || info.isSymLink());
            // The step must not have replaced the non-file with a regular file.
            EXPECT_FALSE(info.isFile());
            RemoveNotAFile(c.path);
        }
    }
    QFile::remove(lumivex::platform::familyFolder() + QStringLiteral("Lumivex Pro.ini"));
    // An empty folder is set so later tests do not read from the removed temporary folder.
    lumivex::SetApplicationFolder(QString());
}

// plugin.ini holds the program's folder for the plug-in.
TEST_F(StartupTest, PluginIniHoldsTheApplicationPath)
{
    const QString path = lumivex::platform::userSettingsFolder() + QStringLiteral("plugin.ini");
    // The object returned is deleted at once, before the file is read back.
    delete lumivex::startup::OpenPluginIni();
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("ApplicationPath")).toString(),
              QCoreApplication::applicationDirPath());
    QFile::remove(path);
}

TEST_F(StartupTest, CommandLinePathsAreMadeAbsoluteAndOptionsIgnored)
{
    // The first entry is taken as the program's name; the option starting with a dash and the
    // empty string are dropped.
    const QStringList paths = lumivex::startup::CommandLinePaths(
        {QStringLiteral("lumivex"), QStringLiteral("-rawdevelopment"), QStringLiteral("a b.jpg"),
         QStringLiteral("/abs/c.tif"), QString()});
    ASSERT_EQ(paths.size(), 2);
    // A relative name, even with a space, is made absolute against the current folder.
    EXPECT_EQ(paths[0], QDir::current().absoluteFilePath(QStringLiteral("a b.jpg")));
    EXPECT_EQ(paths[1], QStringLiteral("/abs/c.tif"));
    EXPECT_EQ(lumivex::startup::InstallerLocale(QStringLiteral("-Lang_EN")), QStringLiteral("en_GB"));
    // The switch is matched case-sensitively; "-LANG_EN" gives no locale.
    EXPECT_TRUE(lumivex::startup::InstallerLocale(QStringLiteral("-LANG_EN")).isEmpty());
}

TEST_F(StartupTest, ImageLibraryMessagesGoStraightToStandardOutput)
{
    // Capture file descriptor 1 itself: the handler bypasses std::cout (and so
    // the start-up log).
    auto capture = [](FREE_IMAGE_FORMAT format, const char* message) {
        // Flushing before the redirection keeps earlier buffered output out of the capture.
        std::fflush(stdout);
        // The original descriptor 1 is saved so it can be restored after the handler ran.
        const int saved = dup(1);
        FILE* file = std::tmpfile();
        dup2(fileno(file), 1);
        lumivex::startup::FreeImageErrorHandler(format, message);
        // This flush pushes the handler's buffered text into the temporary file before descriptor
        // 1 is restored.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        // 256 bytes hold either expected message; the string is cut to the number of bytes
        // actually read.
        std::string text(256, '\0');
        std::rewind(file);
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fclose(file);
        return text;
    };
    // Taken before the calls, so the check below counts just the two messages of this test.
    const unsigned long counted = ImageLibraryMessageCount();
    // A known format adds a line with its name; FIF_UNKNOWN has no such line.
    EXPECT_EQ(capture(FIF_JPEG, "Not a JPEG file"), "\n*** JPEG Format\nNot a JPEG file\n ***\n");
    EXPECT_EQ(capture(FIF_UNKNOWN, "no format"), "\n*** no format\n ***\n");
    // Each message is counted for this thread: a load tells damaged files by it.
    EXPECT_EQ(ImageLibraryMessageCount(), counted + 2);
    // The fixture's m_Log stays empty because the handler writes to descriptor 1 directly, not
    // through std::cout.
    EXPECT_TRUE(m_Log.str().empty()) << "nothing went through std::cout";
}

#include "test_startup.moc"
