// The installed program: `cmake --install` of this build into a fresh prefix
// (with a blank and an umlaut in its path), the program started through
// <prefix>/bin/lumivex with a photograph on its command line as a file
// manager starts it, the plug-in's host beside it, and the desktop entry with
// its icons and file types.

#include "document/files/batchjob.h"
#include "tests/photos.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

const QString kDesktopId = QStringLiteral(LUMIVEX_DESKTOP_ID);

// Every entry below root (root included) with its kind, size, permissions
// and modification time, so that any file written, replaced, removed or made
// and removed again (its folder's time changes) shows.
QStringList Snapshot(const QString& root)
{
    QStringList entries;
    auto note = [&](const QString& path) {
        const QFileInfo info(path);
        const QString kind = info.isSymLink() ? QStringLiteral("link>") + info.symLinkTarget()
                             : info.isDir()   ? QStringLiteral("dir")
                                              : QStringLiteral("file");
        entries << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(QDir(root).relativeFilePath(path), kind)
                       .arg(info.isDir() ? 0 : info.size())
                       .arg(int(info.permissions()), 0, 16)
                       .arg(info.lastModified().toMSecsSinceEpoch());
    };
    note(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        note(it.next());
    entries.sort();
    return entries;
}

// The lines of one list that the other lacks, for the failure message.
QString Difference(const QStringList& before, const QStringList& after)
{
    const QSet<QString> a(before.begin(), before.end());
    const QSet<QString> b(after.begin(), after.end());
    QStringList lines;
    for (const QString& gone : a - b)
        lines << QStringLiteral("- ") + gone;
    for (const QString& added : b - a)
        lines << QStringLiteral("+ ") + added;
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The keys of the group [Desktop Entry] of a desktop entry file.
QMap<QString, QString> DesktopEntryKeys(const QString& path)
{
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString& line : ReadText(path).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0 && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

// The environment of a run: its own home folder, no display.
QProcessEnvironment RunEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.remove(QStringLiteral("LUMIPLUG_MODULE"));
    return env;
}

class InstallTest : public ::testing::Test {
protected:
    // One installation for the suite: copying the textures takes a moment.
    static void SetUpTestSuite()
    {
        s_pRoot = std::make_unique<QTemporaryDir>();
        if (!s_pRoot->isValid())
            return;
        s_Prefix = s_pRoot->filePath(QStringLiteral("Präfix mit Leerzeichen"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(LUMIVEX_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(LUMIVEX_BUILD_DIR), QStringLiteral("--prefix"),
                       s_Prefix});
        const bool finished = install.waitForFinished(300000);
        s_InstallOutput = QString::fromLocal8Bit(install.readAll());
        s_bInstalled = finished && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    }
    static void TearDownTestSuite() { s_pRoot.reset(); }

    void SetUp() override { ASSERT_TRUE(s_bInstalled) << "cmake --install failed:\n" << qPrintable(s_InstallOutput); }

    static QString prefix(const QString& relative = QString())
    {
        return relative.isEmpty() ? s_Prefix : s_Prefix + QLatin1Char('/') + relative;
    }
    static QString appFolder(const QString& relative = QString())
    {
        const QString folder = prefix(QStringLiteral(LUMIVEX_INSTALL_APP_DIR));
        return relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative;
    }
    static QString desktopEntry()
    {
        return prefix(QStringLiteral("share/applications/") + kDesktopId + QStringLiteral(".desktop"));
    }

    static std::unique_ptr<QTemporaryDir> s_pRoot;
    static QString s_Prefix;
    static QString s_InstallOutput;
    static bool s_bInstalled;
};

std::unique_ptr<QTemporaryDir> InstallTest::s_pRoot;
QString InstallTest::s_Prefix;
QString InstallTest::s_InstallOutput;
bool InstallTest::s_bInstalled = false;

} // namespace

TEST_F(InstallTest, TheProgramsTreeStandsAsTheBuildLaysItOut)
{
    // The command is a relative link into the program's folder, so the
    // prefix can move.
    const QFileInfo command(prefix(QStringLiteral("bin/lumivex")));
    ASSERT_TRUE(command.isSymLink()) << qPrintable(command.filePath());
    char target[4096] = {};
    ASSERT_GT(readlink(QFile::encodeName(command.filePath()).constData(), target, sizeof(target) - 1), 0);
    EXPECT_NE(target[0], '/') << target;
    EXPECT_EQ(command.canonicalFilePath().toStdString(),
              QFileInfo(appFolder(QStringLiteral("bin/lumivex"))).canonicalFilePath().toStdString());
    for (const char* executable : {"bin/lumivex", "bin/lumiplug-host"})
        EXPECT_TRUE(QFileInfo(appFolder(QLatin1String(executable))).isExecutable()) << executable;
    for (const char* folder : {"settings", "textures", "translations", "help", "images", "lib"})
        EXPECT_TRUE(QFileInfo(appFolder(QLatin1String(folder))).isDir()) << folder;
    for (const char* file : {"info.plist", "images/lumivexstartuppro.png", "translations/hdrvorlix_de_DE.qm",
                             "translations/hdrvorlix_en_GB.qm", "settings/shortcuts.ini",
                             "textures/2d_structure.dat", "lib/lumiplug.so"}) {
        EXPECT_TRUE(QFileInfo(appFolder(QLatin1String(file))).isFile()) << file;
    }
    EXPECT_EQ(QSettings(appFolder(QStringLiteral("info.plist")), QSettings::IniFormat)
                  .value(QStringLiteral("CFBundleIdentifier"))
                  .toString(),
              kDesktopId);
    // No link leads back into the build tree.
    for (const QString& line : Snapshot(prefix()))
        EXPECT_FALSE(line.contains(QStringLiteral(LUMIVEX_BUILD_DIR))) << qPrintable(line);
}

TEST_F(InstallTest, InstalledProgramOpensThePhotographOnItsCommandLineAndWritesNothingUnderThePrefix)
{
    QTemporaryDir home;
    QTemporaryDir work;
    ASSERT_TRUE(home.isValid() && work.isValid());
    // A real camera photograph (taken with the camera turned) in a folder
    // with a blank in its name.
    const QString photo = work.filePath(QStringLiteral("Urlaub 2026/camera_orientation6.jpg"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(photo).absolutePath()));
    ASSERT_TRUE(QFile::copy(testphotos::Photo(QStringLiteral("camera_orientation6.jpg")), photo));
    const QSize size = QImageReader(photo).size();
    ASSERT_TRUE(size.isValid());
    const qint64 pixels = qint64(size.width()) * size.height();

    // The user settings folder exists (as after a first start), so the
    // start-up log is kept.
    const QString user = home.filePath(QStringLiteral("Lumivex Pro/"));
    ASSERT_TRUE(QDir().mkpath(user));

    const QStringList before = Snapshot(prefix());
    QProcess program;
    program.setProcessEnvironment(RunEnvironment(home.path()));
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(prefix(QStringLiteral("bin/lumivex")), {photo});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The photograph has become the document when the statistics count it:
    // the series' size is counted once the photograph is loaded, and the
    // count reaches the file within a second of the event loop's start.
    const QString statistic = user + QStringLiteral("statistic.ini");
    qint64 largest = 0;
    QElapsedTimer clock;
    clock.start();
    while (largest != pixels && program.state() == QProcess::Running && clock.elapsed() < 60000) {
        program.waitForFinished(200);
        largest =
            QSettings(statistic, QSettings::IniFormat).value(QStringLiteral("m_iLargestImageLoaded")).toLongLong();
    }
    const bool stillRunning = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(10000);
    const QString output = QString::fromLocal8Bit(program.readAll());
    EXPECT_TRUE(stillRunning) << "the program ended by itself:\n" << qPrintable(output);
    EXPECT_EQ(largest, pixels) << "the photograph did not open\n" << qPrintable(ReadText(user + "startup.log"));
    EXPECT_EQ(QSettings(statistic, QSettings::IniFormat).value(QStringLiteral("m_iSingleImagesLoaded")).toInt(), 1);
    EXPECT_TRUE(ReadText(user + QStringLiteral("startup.log")).contains(QStringLiteral("Command Line Load:") + photo))
        << qPrintable(ReadText(user + QStringLiteral("startup.log")));

    // The program found its own folder through the link: the family INI
    // names the installed executable's folder, which the plug-in starts.
    EXPECT_EQ(QSettings(home.filePath(QStringLiteral("Vorlix Series/Lumivex Pro.ini")), QSettings::IniFormat)
                  .value(QStringLiteral("Path"))
                  .toString()
                  .toStdString(),
              QFileInfo(appFolder(QStringLiteral("bin"))).canonicalFilePath().toStdString());

    const QStringList after = Snapshot(prefix());
    EXPECT_TRUE(before == after) << "written under the prefix:\n" << qPrintable(Difference(before, after));
}

TEST_F(InstallTest, InstalledPlugInHostLoadsTheInstalledModuleAndStartsTheInstalledProgram)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QStringList before = Snapshot(prefix());
    QProcessEnvironment env = RunEnvironment(home.path());
    // A fresh home holds no family INI: the plug-in finds the command.
    env.insert(QStringLiteral("PATH"), prefix(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
    // The loader names every library it loads.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(appFolder(QStringLiteral("bin/lumiplug-host")), QStringList());
    ASSERT_TRUE(host.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
    // The libraries the loader initialised, one a line.
    QStringList initialised;
    for (const QString& line : QString::fromLocal8Bit(host.readAllStandardError()).split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("calling init: ")))
            initialised << line.mid(line.indexOf(QStringLiteral("calling init: ")) + 14);
    const QString loads = initialised.join(QLatin1Char('\n'));
    EXPECT_EQ(host.exitCode(), 0) << qPrintable(out);
    const QString module = QFileInfo(appFolder(QStringLiteral("lib/lumiplug.so"))).canonicalFilePath();
    EXPECT_TRUE(initialised.contains(module)) << qPrintable(loads);
    EXPECT_FALSE(loads.contains(QStringLiteral(LUMIVEX_BUILD_DIR))) << qPrintable(loads);
    const QString started = QStringLiteral("start: [") + prefix(QStringLiteral("bin/lumivex")) + QStringLiteral("] [");
    EXPECT_TRUE(out.contains(started)) << qPrintable(out);
    const QStringList after = Snapshot(prefix());
    EXPECT_TRUE(before == after) << "written under the prefix:\n" << qPrintable(Difference(before, after));
}

TEST_F(InstallTest, DesktopEntryStartsTheCommandWithTheFilesOfEveryFormatTheProgramOpens)
{
    const QMap<QString, QString> keys = DesktopEntryKeys(desktopEntry());
    ASSERT_FALSE(keys.isEmpty()) << qPrintable(desktopEntry());
    EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("lumivex %F"));
    EXPECT_EQ(keys.value(QStringLiteral("Icon")), kDesktopId);
    for (const char* key : {"Name", "Name[de]", "Comment", "Comment[de]"})
        EXPECT_FALSE(keys.value(QLatin1String(key)).isEmpty()) << key;
    EXPECT_NE(keys.value(QStringLiteral("Comment")), keys.value(QStringLiteral("Comment[de]")));
    const QStringList categories = keys.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(categories.contains(QStringLiteral("Graphics")) && categories.contains(QStringLiteral("Photography")))
        << qPrintable(categories.join(QLatin1Char(';')));

    // The program symbol at the icon theme's sizes.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(prefix(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size)) + kDesktopId +
                          QStringLiteral(".png"));
        ASSERT_EQ(icon.size(), QSize(size, size)) << size;
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << size;
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "rounded corner, " << size;
    }

    // The file types the installed package adds to the desktop's database.
    QMap<QString, QString> addedGlobs; // extension -> type
    QSet<QString> addedTypes;
    {
        QFile xml(prefix(QStringLiteral("share/mime/packages/")) + kDesktopId + QStringLiteral(".xml"));
        ASSERT_TRUE(xml.open(QIODevice::ReadOnly)) << qPrintable(xml.fileName());
        QXmlStreamReader reader(&xml);
        QString type;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("mime-type"))
                type = reader.attributes().value(QStringLiteral("type")).toString();
            else if (reader.name() == QLatin1String("glob"))
                addedGlobs.insert(reader.attributes().value(QStringLiteral("pattern")).toString().mid(1), type);
            else if (reader.name() == QLatin1String("comment"))
                addedTypes.insert(type);
        }
        ASSERT_FALSE(reader.hasError()) << qPrintable(reader.errorString());
    }

    // Each extension the program opens has its image type in the entry,
    // known to the desktop or added by the package.
    const QStringList listed = keys.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QMimeDatabase database;
    QStringList untyped;
    for (const QString& extension : BatchFiles::AcceptedExtensions()) {
        QString type = addedGlobs.value(extension);
        if (type.isEmpty()) {
            const QMimeType known = database.mimeTypeForFile(QStringLiteral("photo") + extension,
                                                             QMimeDatabase::MatchExtension);
            if (!known.isDefault() && known.name().startsWith(QLatin1String("image/"))) {
                type = known.name();
                for (const QString& alias : known.aliases())
                    if (listed.contains(alias))
                        type = alias;
            }
        }
        if (type.isEmpty())
            untyped << extension;
        else
            EXPECT_TRUE(listed.contains(type)) << qPrintable(extension) << " " << qPrintable(type);
    }
    // Files no desktop names a type for: obsolete or ambiguous extensions,
    // and the program's own name for its 32-bit TIFF results.
    for (const QString& extension : untyped)
        EXPECT_TRUE(QStringList({".jif", ".koa", ".pic", ".nrf", ".tif32"}).contains(extension))
            << qPrintable(extension);
    // No type in the entry that neither the desktop nor the package knows.
    for (const QString& type : listed)
        EXPECT_TRUE(database.mimeTypeForName(type).isValid() || addedTypes.contains(type)) << qPrintable(type);
}

TEST_F(InstallTest, DesktopEntryPassesTheValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {desktopEntry()});
    ASSERT_TRUE(validate.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(validate.readAll());
    EXPECT_EQ(validate.exitCode(), 0) << qPrintable(out);
    EXPECT_FALSE(out.contains(QStringLiteral("error"))) << qPrintable(out);
}
