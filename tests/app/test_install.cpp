// The installed program: `cmake --install` of this build into a fresh prefix
// (with a blank and an umlaut in its path), the program started through
// <prefix>/bin/lumivex with a photograph on its command line as a file
// manager starts it (at a first start, in a fresh home), several photographs
// and the terminal's --help and --version, the plug-in's host beside it, the
// desktop entry with its icons and file types and the caches the install
// refreshes, the software centre's metainfo, the papers (copyright,
// changelog, manual page), and a stripped install removed again by
// scripts/uninstall.sh.

#include "app/startup.h"
#include "document/files/batchjob.h"
#include "tests/photos.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLockFile>
#include <QMap>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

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

// The arguments of a desktop entry's Exec value, read as desktop launchers
// read them: the escapes of a string value first, then the
// quoting of arguments.
QStringList ExecArguments(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        text += next == QLatin1Char('s')   ? QChar(QLatin1Char(' '))
                : next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                : next == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                                           : next;
    }
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                current += c;
        }
    }
    if (inArgument)
        arguments << current;
    // "%%" is a percent sign; field codes such as "%F" stay as they are.
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// What a program prints and how it ends.
struct SRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};
SRun RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
         int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    SRun run;
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The text of a gzip file.
QString Gunzipped(const QString& path)
{
    const SRun run = RunProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}, QProcessEnvironment::systemEnvironment());
    return run.finished && run.exitCode == 0 ? run.out : QString();
}

// `cmake --install` of this build; its record of what it installed
// (install_manifest.txt in the build folder) is put back as it was, so that
// the record of a user's own install is not lost to a test's. The tests run
// as processes side by side and every install writes that one record: an
// install, its reading and its restoring hold a lock beside it, or a test
// would read another's record (or restore it over its own).
bool InstallBuild(const QStringList& options, const QString& prefix, QString* output, QString* manifest = nullptr,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    const QString record = QStringLiteral(LUMIVEX_BUILD_DIR "/install_manifest.txt");
    QLockFile installing(record + QStringLiteral(".lock"));
    installing.setStaleLockTime(15 * 60 * 1000); // longer than an install under load; a dead holder's is freed
    if (!installing.lock()) {
        *output = QStringLiteral("the lock beside the install record could not be taken");
        return false;
    }
    QFile before(record);
    const bool had = before.open(QIODevice::ReadOnly);
    const QByteArray kept = had ? before.readAll() : QByteArray();
    before.close();

    QProcess install;
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(LUMIVEX_CMAKE_COMMAND),
                  QStringList{QStringLiteral("--install"), QStringLiteral(LUMIVEX_BUILD_DIR), QStringLiteral("--prefix"),
                              prefix} +
                      options);
    const bool finished = install.waitForFinished(300000);
    *output = QString::fromLocal8Bit(install.readAll());
    if (manifest) {
        QFile written(record);
        *manifest = written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
    }
    QFile restore(record);
    if (had) {
        if (restore.open(QIODevice::WriteOnly | QIODevice::Truncate))
            restore.write(kept);
    } else {
        restore.remove();
    }
    return finished && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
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
        s_bInstalled = InstallBuild({}, s_Prefix, &s_InstallOutput);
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

TEST_F(InstallTest, InstalledProgramOpensThePhotographOnItsCommandLineAtAFirstStartAndWritesNothingUnderThePrefix)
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

    // A first start: nothing has made the user settings folder yet, and the
    // start-up log is kept all the same.
    const QString user = home.filePath(QStringLiteral("Lumivex Pro/"));
    ASSERT_FALSE(QFileInfo::exists(user));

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
    const QString log = ReadText(user + QStringLiteral("startup.log"));
    EXPECT_TRUE(log.startsWith(QStringLiteral("Programm-ID: ") + lumivex::startup::ProgramId())) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Command Line Load:") + photo)) << qPrintable(log);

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
    // The installed command by its absolute path (the menu finds it whatever
    // the PATH holds), quoted for the blank in the prefix.
    const QString command = prefix(QStringLiteral("bin/lumivex"));
    EXPECT_EQ(ExecArguments(keys.value(QStringLiteral("Exec"))).join(QLatin1Char('|')).toStdString(),
              (command + QStringLiteral("|%F")).toStdString())
        << qPrintable(keys.value(QStringLiteral("Exec")));
    EXPECT_EQ(keys.value(QStringLiteral("TryExec")), command);
    EXPECT_TRUE(QFileInfo(command).isExecutable());
    EXPECT_EQ(keys.value(QStringLiteral("Icon")), kDesktopId);
    for (const char* key : {"Name", "Name[de]", "Comment", "Comment[de]", "GenericName", "GenericName[de]", "Keywords",
                            "Keywords[de]"})
        EXPECT_FALSE(keys.value(QLatin1String(key)).isEmpty()) << key;
    for (const char* key : {"Comment", "GenericName", "Keywords"})
        EXPECT_NE(keys.value(QLatin1String(key)), keys.value(QLatin1String(key) + QStringLiteral("[de]"))) << key;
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

// "Open with" on several photographs starts the program with all of them:
// they are refused as a drop of those files is (the window says so), not
// loaded one over the other.
TEST_F(InstallTest, SeveralPhotographsOnTheCommandLineAreTakenAsADropOfThem)
{
    QTemporaryDir home;
    QTemporaryDir work;
    ASSERT_TRUE(home.isValid() && work.isValid());
    QStringList photos;
    for (const char* name : {"camera_utf8_iptc.jpg", "camera_adobe_rgb.jpg", "camera_orientation6.jpg"}) {
        const QString photo = work.filePath(QLatin1String(name));
        const QString real = testphotos::Photo(QLatin1String(name));
        if (!real.isEmpty()) {
            ASSERT_TRUE(QFile::copy(real, photo));
        } else {
            QImage made(96, 64, QImage::Format_RGB32);
            made.fill(qRgb(90, 120, 150));
            ASSERT_TRUE(made.save(photo, "JPG"));
        }
        photos << photo;
    }
    const QString user = home.filePath(QStringLiteral("Lumivex Pro/"));
    QProcess program;
    program.setProcessEnvironment(RunEnvironment(home.path()));
    program.start(prefix(QStringLiteral("bin/lumivex")), photos);
    ASSERT_TRUE(program.waitForStarted(10000));
    // Past the end of the start-up and the window's appearance (2.5 s later),
    // when the files are handed to it.
    QString out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains(QStringLiteral("Startup-Time:")) && program.state() == QProcess::Running &&
           clock.elapsed() < 60000) {
        program.waitForReadyRead(100);
        out += QString::fromLocal8Bit(program.readAllStandardOutput());
    }
    clock.restart();
    while (program.state() == QProcess::Running && clock.elapsed() < 4500)
        program.waitForFinished(100);
    const bool stillRunning = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(10000);
    out += QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_TRUE(stillRunning) << "the program ended by itself:\n" << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("Startup-Time:"))) << qPrintable(out);

    const QString log = ReadText(user + QStringLiteral("startup.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("Argc: 4 Argv: \n"))) << "no start message\n" << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("Command Line Load:"))) << qPrintable(log);
    const QSettings statistic(user + QStringLiteral("statistic.ini"), QSettings::IniFormat);
    EXPECT_EQ(statistic.value(QStringLiteral("m_iSingleImagesLoaded"), 0).toInt(), 0) << "one of them was loaded";
}

// The terminal's questions are answered without a display, a window or a
// file written, and without the start-up's lines.
TEST_F(InstallTest, HelpAndVersionAnswerOnTheTerminalAndWriteNothing)
{
    const QString version = QStringLiteral("Lumivex Pro ") + lumivex::startup::ProgramVersion() + QLatin1Char('\n');
    ASSERT_EQ(version, QStringLiteral("Lumivex Pro 1.14.2132\n"));
    const QString usage = lumivex::startup::UsageText();
    for (const char* named : {"lumivex [FILE]", "-InitializeAndExit", "-Lang_DE", "-Lang_EN", "-Lang_FR", "--help",
                              "--version", "~/Lumivex Pro/"})
        EXPECT_TRUE(usage.contains(QLatin1String(named))) << named;
    struct SCase {
        QStringList arguments;
        QString answer;
    };
    const SCase cases[] = {
        {{QStringLiteral("--version")}, version},
        {{QStringLiteral("--help")}, usage},
        {{QStringLiteral("-h")}, usage},
        {{QStringLiteral("photo.jpg"), QStringLiteral("--help")}, usage},
        {{QStringLiteral("--version"), QStringLiteral("--help")}, version},
    };
    const QStringList before = Snapshot(prefix());
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = RunEnvironment(home.path());
        // No display of any kind: a window could not even be tried.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        const QStringList homeBefore = Snapshot(home.path());
        const SRun run = RunProgram(prefix(QStringLiteral("bin/lumivex")), c.arguments, env, 30000);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_EQ(run.out.toStdString(), c.answer.toStdString());
        EXPECT_EQ(run.err.toStdString(), "");
        const QStringList homeAfter = Snapshot(home.path());
        EXPECT_TRUE(homeBefore == homeAfter) << "written:\n" << qPrintable(Difference(homeBefore, homeAfter));
    }
    const QStringList after = Snapshot(prefix());
    EXPECT_TRUE(before == after) << "written under the prefix:\n" << qPrintable(Difference(before, after));
}

// A software centre's page: the metainfo names the installed entry, its file
// types, the screenshot shipped beside it and this release.
TEST_F(InstallTest, MetainfoDescribesTheInstalledEntryAndThisRelease)
{
    QFile file(prefix(QStringLiteral("share/metainfo/")) + kDesktopId + QStringLiteral(".metainfo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    QXmlStreamReader reader(&file);
    QString id, launchable, binary, firstRelease, screenshot;
    QSize screenshotSize;
    QStringList mediaTypes;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attribute = [&reader](const char* name) {
            return reader.attributes().value(QLatin1String(name)).toString();
        };
        if (reader.name() == QLatin1String("id"))
            id = reader.readElementText();
        else if (reader.name() == QLatin1String("launchable"))
            launchable = reader.readElementText();
        else if (reader.name() == QLatin1String("binary"))
            binary = reader.readElementText();
        else if (reader.name() == QLatin1String("mediatype"))
            mediaTypes << reader.readElementText();
        else if (reader.name() == QLatin1String("release") && firstRelease.isEmpty())
            firstRelease = attribute("version");
        else if (reader.name() == QLatin1String("image") && screenshot.isEmpty()) {
            screenshotSize = QSize(attribute("width").toInt(), attribute("height").toInt());
            screenshot = reader.readElementText();
        }
    }
    ASSERT_FALSE(reader.hasError()) << qPrintable(reader.errorString());
    EXPECT_EQ(id, kDesktopId);
    EXPECT_EQ(launchable, kDesktopId + QStringLiteral(".desktop"));
    EXPECT_TRUE(QFileInfo::exists(desktopEntry()));
    EXPECT_EQ(binary, QStringLiteral("lumivex"));
    EXPECT_EQ(firstRelease, lumivex::startup::ProgramVersion());
    QStringList listed =
        DesktopEntryKeys(desktopEntry()).value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    listed.sort();
    mediaTypes.sort();
    EXPECT_EQ(mediaTypes, listed) << "the page and the entry name other file types";
    // The screenshot the page points at is shipped with the program, a real
    // window at the size the page states.
    const QString shipped = prefix(QStringLiteral("share/lumivex/screenshots/")) + QFileInfo(screenshot).fileName();
    EXPECT_TRUE(screenshot.startsWith(QLatin1String("https://"))) << qPrintable(screenshot);
    const QImage image(shipped);
    EXPECT_EQ(image.size(), screenshotSize) << qPrintable(shipped);
}

TEST_F(InstallTest, MetainfoPassesTheValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (validator.isEmpty())
        GTEST_SKIP() << "appstreamcli is missing (Debian package appstream)";
    const SRun run = RunProgram(validator,
                         {QStringLiteral("validate"), QStringLiteral("--no-net"),
                          prefix(QStringLiteral("share/metainfo/")) + kDesktopId + QStringLiteral(".metainfo.xml")},
                         QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.out + run.err);
}

// The copyright file in the machine-readable format, with a licence text for
// every licence it names; the changelog and the manual page of this version.
TEST_F(InstallTest, PapersStateTheLicenceTheChangesAndTheManualOfThisVersion)
{
    const QString copyright = ReadText(prefix(QStringLiteral("share/doc/lumivex/copyright")));
    EXPECT_TRUE(copyright.startsWith(
        QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    QSet<QString> used;
    QSet<QString> defined;
    for (const QString& paragraph : copyright.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QStringList lines = paragraph.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].startsWith(QLatin1String("License: ")))
                continue;
            const QString names = lines[i].mid(9).trimmed();
            const bool withText = i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1Char(' '));
            if (lines.first().startsWith(QLatin1String("Files: "))) {
                for (const QString& name : names.split(QRegularExpression(QStringLiteral(" (and|or) "))))
                    used.insert(name);
                if (withText)
                    defined.insert(names);
            } else if (lines.first().startsWith(QLatin1String("License: ")) && withText) {
                defined.insert(names);
            }
        }
    }
    EXPECT_TRUE(used.contains(QStringLiteral("GPL-3+")));
    for (const QString& name : used)
        EXPECT_TRUE(defined.contains(name)) << "no text for the licence " << qPrintable(name);

    const QString changelog = Gunzipped(prefix(QStringLiteral("share/doc/lumivex/changelog.gz")));
    EXPECT_TRUE(changelog.startsWith(QStringLiteral("lumivex (") + lumivex::startup::ProgramVersion() +
                                     QStringLiteral(") ")))
        << qPrintable(changelog.left(200));

    const QString manualFile = prefix(QStringLiteral("share/man/man1/lumivex.1.gz"));
    QString manual = Gunzipped(manualFile);
    EXPECT_TRUE(manual.startsWith(QStringLiteral(".TH LUMIVEX 1 ")));
    EXPECT_TRUE(manual.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("\"Lumivex Pro ") +
                                                                 lumivex::startup::ProgramVersion() +
                                                                 QLatin1Char('"')));
    manual.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // What --help names, and the folders the program writes.
    for (const char* named : {"-InitializeAndExit", "-Lang_DE", "-Lang_EN", "-Lang_FR", "--help", "--version",
                              "~/Lumivex Pro/", "startup.log", "~/Vorlix Series/"})
        EXPECT_TRUE(manual.contains(QLatin1String(named))) << named;
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (!man.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        const SRun run = RunProgram(man, {QStringLiteral("--warnings"), QStringLiteral("-l"), manualFile}, env);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err.toStdString(), "") << "the formatter's warnings";
    }

    const QString licence = ReadText(QStringLiteral(LUMIVEX_SOURCE_DIR "/LICENSE"));
    EXPECT_TRUE(licence.contains(QStringLiteral("GNU GENERAL PUBLIC LICENSE\n                       Version 3")));
}

namespace {

// The owners the photographs' README names, in its "Origin and licence"
// list: each entry's file-name patterns (the names in backticks before its
// " is " or " are ") with "<year> <name>" and its licence, or the program's
// developers and licence for work that is no one's.
struct SPhotoOrigin {
    QList<QRegularExpression> patterns;
    QString copyright;
    QString license;
};

QRegularExpression GlobExpression(const QString& pattern)
{
    // "*" matches any characters, "/" included; "?" one.
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(QStringLiteral("\\*"), QStringLiteral(".*")).replace(QStringLiteral("\\?"), QStringLiteral("."));
    return QRegularExpression(QRegularExpression::anchoredPattern(expression));
}

QList<SPhotoOrigin> PhotoOrigins(const QString& readme)
{
    const qsizetype start = readme.indexOf(QLatin1String("## Origin and licence"));
    const qsizetype end = readme.indexOf(QLatin1String("\n## "), start + 1);
    if (start < 0)
        return {};
    // Entries start with "- "; their lines run on indented.
    QStringList entries;
    for (const QString& line : readme.mid(start, end < 0 ? -1 : end - start).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("- ")))
            entries << line.mid(2);
        else if (line.startsWith(QLatin1Char(' ')) && !entries.isEmpty())
            entries.last() += QLatin1Char(' ') + line.trimmed();
    }
    const QRegularExpression named(QStringLiteral("`([^`]+)`"));
    const QRegularExpression owner(QStringLiteral("Copyright (\\d{4} [^;]+); licence ([^ ;(]+)"));
    QList<SPhotoOrigin> origins;
    for (const QString& entry : entries) {
        SPhotoOrigin origin;
        qsizetype verb = entry.indexOf(QLatin1String(" is "));
        const qsizetype are = entry.indexOf(QLatin1String(" are "));
        if (are >= 0 && (verb < 0 || are < verb))
            verb = are;
        for (const QRegularExpressionMatch& m : named.globalMatch(entry.left(verb)))
            origin.patterns << GlobExpression(m.captured(1));
        const QRegularExpressionMatch m = owner.match(entry);
        if (m.hasMatch()) {
            origin.copyright = m.captured(1);
            origin.license = m.captured(2);
        } else if (entry.contains(QLatin1String("the program's licence"))) {
            origin.copyright = QStringLiteral("The Lumivex developers");
            origin.license = QStringLiteral("GPL-3+");
        }
        origins << origin;
    }
    return origins;
}

} // namespace

// Each file of the source has the copyright and licence of the last stanza
// of the copyright file whose patterns match it: each of the tests'
// photographs those tests/data/photos/README.md gives it (the photographer's,
// or the program's for the made ramps); the rest is the program's.
TEST_F(InstallTest, CopyrightNamesThePhotographersOfTheTestsPhotographs)
{
    struct SStanza {
        QList<QRegularExpression> patterns;
        QString copyright;
        QString license;
    };
    QList<SStanza> stanzas;
    const QString text = ReadText(prefix(QStringLiteral("share/doc/lumivex/copyright")));
    EXPECT_EQ(text.toStdString(), ReadText(QStringLiteral(LUMIVEX_SOURCE_DIR "/data/package/copyright")).toStdString());
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        if (!paragraph.startsWith(QLatin1String("Files:")))
            continue;
        // Fields with their continuation lines, which start with a blank.
        QMap<QString, QString> fields;
        QString field;
        for (const QString& line : paragraph.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char(' ')) && !field.isEmpty()) {
                fields[field] += QLatin1Char('\n') + line.trimmed();
            } else {
                field = line.section(QLatin1Char(':'), 0, 0);
                fields[field] = line.section(QLatin1Char(':'), 1).trimmed();
            }
        }
        SStanza stanza;
        for (const QString& pattern : fields.value(QStringLiteral("Files")).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            stanza.patterns << GlobExpression(pattern);
        stanza.copyright = fields.value(QStringLiteral("Copyright"));
        stanza.license = fields.value(QStringLiteral("License")).section(QLatin1Char('\n'), 0, 0);
        stanzas << stanza;
    }
    const auto stanzaOf = [&](const QString& file) {
        SStanza found;
        for (const SStanza& stanza : stanzas)
            for (const QRegularExpression& pattern : stanza.patterns)
                if (pattern.match(file).hasMatch())
                    found = stanza;
        return found;
    };
    const QString photosFolder = QStringLiteral(LUMIVEX_SOURCE_DIR "/tests/data/photos/");
    const QList<SPhotoOrigin> origins = PhotoOrigins(ReadText(photosFolder + QStringLiteral("README.md")));
    ASSERT_GE(origins.size(), 4);
    QStringList files = QDir(photosFolder).entryList(QDir::Files);
    files.removeAll(QStringLiteral("README.md"));
    ASSERT_GT(files.size(), 5);
    for (const QString& name : files) {
        SCOPED_TRACE(qPrintable(name));
        SPhotoOrigin origin;
        for (const SPhotoOrigin& entry : origins)
            for (const QRegularExpression& pattern : entry.patterns)
                if (pattern.match(name).hasMatch())
                    origin = entry;
        ASSERT_FALSE(origin.license.isEmpty()) << "the photographs' README gives no owner and licence";
        const SStanza stanza = stanzaOf(QStringLiteral("tests/data/photos/") + name);
        EXPECT_EQ(stanza.license.toStdString(), origin.license.toStdString());
        EXPECT_TRUE(stanza.copyright.contains(origin.copyright))
            << qPrintable(stanza.copyright) << " names not " << qPrintable(origin.copyright);
    }
    const SStanza screenshot = stanzaOf(QStringLiteral("data/desktop/screenshots/main-window.png"));
    EXPECT_EQ(screenshot.license.toStdString(), "GPL-3+ and GPL-2+");
    EXPECT_TRUE(screenshot.copyright.contains(QStringLiteral("Sergey Nazarov"))) << qPrintable(screenshot.copyright);
    EXPECT_EQ(stanzaOf(QStringLiteral("app/main.cpp")).license.toStdString(), "GPL-3+");
}

// After `cmake --install` the desktop knows the entry for the file types and
// the file types the package adds, without another command.
TEST_F(InstallTest, InstallRefreshesTheDesktopsCachesOfEntriesAndFileTypes)
{
    const QString entries = ReadText(prefix(QStringLiteral("share/applications/mimeinfo.cache")));
    const QRegularExpression floatmap(QStringLiteral("^image/x-portable-floatmap=(.*;)?") +
                                          QRegularExpression::escape(kDesktopId) + QStringLiteral("\\.desktop;"),
                                      QRegularExpression::MultilineOption);
    EXPECT_TRUE(entries.contains(floatmap)) << qPrintable(s_InstallOutput) << "\n" << qPrintable(entries);
    const QString globs = ReadText(prefix(QStringLiteral("share/mime/globs2")));
    for (const char* glob : {":image/x-portable-floatmap:*.pfm", ":image/vnd.radiance:*.hdr", ":image/x-samsung-srw:*.srw"})
        EXPECT_TRUE(globs.contains(QLatin1String(glob))) << glob << "\n" << qPrintable(s_InstallOutput);
}

// `cmake --install --strip` into a prefix that holds other programs, then
// scripts/uninstall.sh with that install's record: the program goes, with its
// own folders and its place in the desktop's caches; the rest stays.
TEST_F(InstallTest, StrippedInstallIsRemovedAgainByTheUninstallScript)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Characters the entry's Exec must quote or escape.
    const QString other = root.filePath(QStringLiteral("Präfix $HOME `x` 100%"));
    const QStringList others = {QStringLiteral("bin/other"), QStringLiteral("lib/other/data"),
                                QStringLiteral("share/doc/other/copyright"),
                                QStringLiteral("share/icons/hicolor/48x48/apps/other.png")};
    for (const QString& file : others) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(other + QLatin1Char('/') + file).absolutePath()));
        QFile f(other + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString otherEntry = other + QStringLiteral("/share/applications/other.desktop");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(otherEntry).absolutePath()));
    {
        QFile f(otherEntry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Other\nExec=other %F\nMimeType=image/x-portable-floatmap;\n");
    }

    QString output;
    QString manifest;
    ASSERT_TRUE(InstallBuild({QStringLiteral("--strip")}, other, &output, &manifest)) << qPrintable(output);
    const QString command = other + QStringLiteral("/bin/lumivex");
    const QString exec =
        DesktopEntryKeys(other + QStringLiteral("/share/applications/") + kDesktopId + QStringLiteral(".desktop"))
            .value(QStringLiteral("Exec"));
    EXPECT_EQ(ExecArguments(exec).join(QLatin1Char('|')).toStdString(), (command + QStringLiteral("|%F")).toStdString())
        << qPrintable(exec);
    // Without its debugging data the program is a fraction of the build's.
    const qint64 built = QFileInfo(QStringLiteral(LUMIVEX_BINARY)).size();
    const qint64 installed = QFileInfo(other + QLatin1Char('/') + QStringLiteral(LUMIVEX_INSTALL_APP_DIR) +
                                       QStringLiteral("/bin/lumivex"))
                                 .size();
    EXPECT_GT(installed, 0);
    EXPECT_LT(installed * 3, built) << installed << " of " << built << " bytes";
    EXPECT_TRUE(ReadText(other + QStringLiteral("/share/applications/mimeinfo.cache")).contains(kDesktopId));

    const QStringList installedFiles = manifest.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_TRUE(installedFiles.contains(command)) << qPrintable(manifest);
    QTemporaryDir records;
    const QString record = records.filePath(QStringLiteral("install_manifest.txt"));
    {
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(manifest.toUtf8());
    }
    const SRun run = RunProgram(QStringLiteral("bash"), {QStringLiteral(LUMIVEX_SOURCE_DIR "/scripts/uninstall.sh"), record},
                         QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.out + run.err);

    for (const QString& path : installedFiles)
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << qPrintable(path);
    for (const QString& file : others)
        EXPECT_TRUE(QFileInfo(other + QLatin1Char('/') + file).isFile()) << qPrintable(file);
    EXPECT_TRUE(QFileInfo(otherEntry).isFile());
    QDirIterator left(other, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (left.hasNext()) {
        const QString folder = left.next();
        EXPECT_NE(QFileInfo(folder).fileName(), QStringLiteral("lumivex")) << qPrintable(folder);
    }
    // The caches name the other program only.
    const QString entries = ReadText(other + QStringLiteral("/share/applications/mimeinfo.cache"));
    EXPECT_FALSE(entries.contains(kDesktopId)) << qPrintable(entries);
    EXPECT_TRUE(entries.contains(QStringLiteral("other.desktop"))) << qPrintable(entries);
    EXPECT_FALSE(ReadText(other + QStringLiteral("/share/mime/globs2")).contains(QStringLiteral("*.srw")));
}

// An install whose entries outrank the system's: a user's into ~/.local,
// and the administrator's into /usr/local (ahead of /usr/share in the
// desktop's data folders). The program is offered for every file type it
// opens, but the types the viewer opened stay the viewer's (as the desktop's
// xdg-mime sees it, and GLib's gio where installed); a type no program had
// (OpenEXR here) is the program's. The defaults kept go to the user's list
// (~/.config/mimeapps.list), or for everyone to the list beside the entry
// (<prefix>/share/applications/mimeapps.list), keeping what it said.
struct SOutrankingInstall {
    const char* name;
    bool system;
};

void PrintTo(const SOutrankingInstall& install, std::ostream* out) { *out << install.name; }

class OutrankingInstallTest : public ::testing::TestWithParam<SOutrankingInstall> {};

TEST_P(OutrankingInstallTest, LeavesTheViewersFileTypesToTheViewer)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        GTEST_SKIP() << "xdg-mime is missing (Debian package xdg-utils)";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString system = root.filePath(QStringLiteral("system"));
    const QString local = root.filePath(QStringLiteral("local"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(system + QStringLiteral("/applications")) &&
                QDir().mkpath(root.filePath(QStringLiteral("config"))));
    {
        QFile viewer(system + QStringLiteral("/applications/viewer.desktop"));
        ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
        // A viewer whose command exists (a default names only such).
        viewer.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %F\n"
                     "MimeType=image/jpeg;image/png;image/tiff;\n");
    }
    // The system's file types, in the system folder of this test.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), system + QStringLiteral("/mime")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), local + QStringLiteral("/share:") + system);
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("config")));
    // No desktop of any kind: xdg-mime answers from the files alone.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                             "XDG_MENU_PREFIX", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    const SRun cache = RunProgram(QStringLiteral("update-desktop-database"), {system + QStringLiteral("/applications")}, env);
    ASSERT_EQ(cache.exitCode, 0) << qPrintable(cache.err);

    const QString installed = GetParam().system ? local : home + QStringLiteral("/.local");
    // The list the kept defaults go to. The administrator's holds a line of
    // his own, which stays; the user's own list is never written by an
    // install for everyone.
    const QString userList = home + QStringLiteral("/.config/mimeapps.list");
    const QString keptList = GetParam().system ? local + QStringLiteral("/share/applications/mimeapps.list") : userList;
    const QByteArray administrators = "# Kept by the administrator\n[Default Applications]\nimage/gif=viewer.desktop;\n";
    if (GetParam().system) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(keptList).absolutePath()));
        QFile list(keptList);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(administrators);
    }

    // Each type's default program as xdg-mime names it, and as gio does.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QStringList probed = {QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/tiff"),
                                QStringLiteral("image/x-exr")};
    const auto defaults = [&]() {
        QStringList answers;
        for (const QString& type : probed) {
            QString answer = RunProgram(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type}, env).out.trimmed();
            if (!gio.isEmpty()) {
                const QString first = RunProgram(gio, {QStringLiteral("mime"), type}, env).out.section(QLatin1Char('\n'), 0, 0);
                answer += QLatin1Char('|') + (first.startsWith(QStringLiteral("Default application"))
                                                  ? first.section(QLatin1Char(':'), 1).trimmed()
                                                  : QString());
            }
            answers << type + QLatin1Char('=') + answer;
        }
        return answers.join(QLatin1Char('\n')).toStdString();
    };
    const auto expected = [&](const QString& jpeg, const QString& png, const QString& tiff, const QString& raw) {
        QStringList answers;
        const QString programs[] = {jpeg, png, tiff, raw};
        for (int i = 0; i < probed.size(); ++i)
            answers << probed[i] + QLatin1Char('=') + programs[i] + (gio.isEmpty() ? QString() : QLatin1Char('|') + programs[i]);
        return answers.join(QLatin1Char('\n')).toStdString();
    };
    const QString viewer = QStringLiteral("viewer.desktop");
    const QString ours = kDesktopId + QStringLiteral(".desktop");
    EXPECT_EQ(defaults(), expected(viewer, viewer, viewer, QString()));

    QString output;
    ASSERT_TRUE(InstallBuild({}, installed, &output, nullptr, env)) << qPrintable(output);
    EXPECT_EQ(defaults(), expected(viewer, viewer, viewer, ours)) << qPrintable(output);
    // "Open with" offers the program for every type its entry names.
    const QString entries = ReadText(installed + QStringLiteral("/share/applications/mimeinfo.cache"));
    const QStringList types = DesktopEntryKeys(installed + QStringLiteral("/share/applications/") + ours)
                                  .value(QStringLiteral("MimeType"))
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_GT(types.size(), 30);
    for (const QString& type : types)
        EXPECT_TRUE(entries.contains(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(type) +
                                                            QStringLiteral("=(.*;)?") + QRegularExpression::escape(ours) +
                                                            QLatin1Char(';'),
                                                        QRegularExpression::MultilineOption)))
            << qPrintable(type);
    // The list names the viewer, never this program; a second install leaves
    // it as it is.
    const QString list = ReadText(keptList);
    EXPECT_FALSE(list.contains(kDesktopId)) << qPrintable(list);
    EXPECT_TRUE(list.contains(QStringLiteral("image/jpeg=viewer.desktop"))) << qPrintable(list);
    if (GetParam().system) {
        EXPECT_TRUE(list.startsWith(QString::fromUtf8(administrators.left(administrators.indexOf('\n') + 1))))
            << qPrintable(list);
        EXPECT_TRUE(list.contains(QStringLiteral("\nimage/gif=viewer.desktop;\n"))) << qPrintable(list);
        EXPECT_FALSE(QFileInfo::exists(userList));
    }
    ASSERT_TRUE(InstallBuild({}, installed, &output, nullptr, env)) << qPrintable(output);
    EXPECT_EQ(ReadText(keptList).toStdString(), list.toStdString());
    EXPECT_EQ(defaults(), expected(viewer, viewer, viewer, ours)) << qPrintable(output);
}

INSTANTIATE_TEST_SUITE_P(InstallTest, OutrankingInstallTest,
                         ::testing::Values(SOutrankingInstall{"IntoTheUsersOwnFolder", false},
                                           SOutrankingInstall{"ForEveryoneAheadOfTheSystemsPrograms", true}),
                         [](const ::testing::TestParamInfo<SOutrankingInstall>& info) { return info.param.name; });

// The package's staging (DESTDIR, prefix /usr, as cpack installs): the entry
// names every file type, but no list of defaults is written, neither into
// the package nor into the home folder of whoever builds it.
TEST(PackageInstallTest, StagingWritesNoListOfDefaults)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString stage = root.filePath(QStringLiteral("stage"));
    ASSERT_TRUE(QDir().mkpath(home));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("DESTDIR"), stage);
    QString output;
    ASSERT_TRUE(InstallBuild({}, QStringLiteral("/usr"), &output, nullptr, env)) << qPrintable(output);

    const QString entry = stage + QStringLiteral("/usr/share/applications/") + kDesktopId + QStringLiteral(".desktop");
    EXPECT_GT(DesktopEntryKeys(entry).value(QStringLiteral("MimeType")).count(QLatin1Char(';')), 30) << qPrintable(entry);
    QDirIterator staged(stage, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (staged.hasNext()) {
        const QString file = staged.next();
        EXPECT_FALSE(file.endsWith(QStringLiteral("mimeapps.list")) || file.endsWith(QStringLiteral("mimeinfo.cache")))
            << qPrintable(file);
    }
    EXPECT_TRUE(QDir(home).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << qPrintable(output);
}
