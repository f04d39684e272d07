/*
 * Runs the start-up steps that main calls one after another. It builds the program's id and
 * version text, and parses the command line. It writes the ini files other programs read: the
 * family version file, plugin.ini, language.ini and the oem.ini start counter, each filled inside
 * a WriteSettings callback. It redirects std::cout into a start-up log between StartLogging and
 * StopLogging, then initialises the engine with its log lines. The saved console buffer and the
 * log stream are shared file-scope state, so StartLogging must run before StopLogging.
 */
#include "app/startup.h"

#include "document/files/resultimagewriter.h"
#include "document/files/webexportfolder.h"
#include "document/loader/imageloader.h"
#include "engine/MP_calc.h"
#include "engine/openclmanager.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <fstream>
#include <iostream>

namespace {
// The start-up log: the buffer standard output used before, and the file.
std::streambuf* consolebuffer = nullptr;
// Stays open from StartLogging to StopLogging, since std::cout writes through its buffer that
// whole time; at namespace scope it outlives every redirection.
std::ofstream filestr;

// The separator line of the engine log, as wide as the one main prints.
const std::string kRule(61, '_');
} // namespace

namespace lumivex::startup {

QString ProgramId()
{
    // The two constants fill %1 and %2: family 1 and version 3 give "LUMIVEX_1_3_" followed by the
    // fixed suffix.
    return QStringLiteral("LUMIVEX_%1_%2_C935FDA1").arg(kVersionFamily).arg(kVersion);
}

QString ProgramVersion()
{
    // Major 1, minor 14 and build 2132 give "1.14.2132".
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionBuild);
}

QString ExecutableFolder() { return QCoreApplication::applicationDirPath(); }

QString InfoPlistPath() { return lumivex::ApplicationFolder() + QStringLiteral("/info.plist"); }

void WriteVersionIni()
{
    // Values taken from here only when present, so a plist without those keys leaves them out of
    // the ini.
    const QSettings plist(lumivex::platform::settingsToRead(InfoPlistPath()), QSettings::NativeFormat);
    lumivex::platform::WriteSettings(
        lumivex::platform::familyFolder() + QStringLiteral("Lumivex Pro") + QStringLiteral(".ini"),
        [&plist](QSettings& ini) {
            // Written at every start, so the file names the folder of the executable now running.
            ini.setValue(QStringLiteral("Path"), ExecutableFolder());
            if (plist.contains(QStringLiteral("CFBundleDisplayName")))
                ini.setValue(QStringLiteral("Display_Name"),
                             plist.value(QStringLiteral("CFBundleDisplayName")).toString());
            if (plist.contains(QStringLiteral("CFBundleIdentifier")))
                ini.setValue(QStringLiteral("Application"), plist.value(QStringLiteral("CFBundleIdentifier")).toString());
            ini.setValue(QStringLiteral("Version_Family"), kVersionFamily);
            ini.setValue(QStringLiteral("Version_Version"), kVersion);
            ini.setValue(QStringLiteral("Version_Major"), kVersionMajor);
            ini.setValue(QStringLiteral("Version_Minor"), kVersionMinor);
            ini.setValue(QStringLiteral("Version_Build"), kVersionBuild);
            return true;
        });
}

namespace {
// Writes "plugin.ini" once: from the event loop, or when it goes.
class CPluginIniWriter : public QObject {
public:
    // The queued call runs only once main reaches app.exec. The destructor covers the runs that
    // never get there, such as the installer switch's early return, where main's unique_ptr
    // deletes this object.
    CPluginIniWriter() { QMetaObject::invokeMethod(this, [this] { Write(); }, Qt::QueuedConnection); }
    ~CPluginIniWriter() override { Write(); }

private:
    void Write()
    {
        // Whichever comes first, the queued call or the destructor, writes; the other returns
        // here.
        if (m_bWritten)
            return;
        // Set before writing, so a write that fails is not tried again from the destructor.
        m_bWritten = true;
        // Written whole or not at all: QSettings itself can leave a file cut
        // short on a full disk, losing the keys other programs keep in it.
        lumivex::platform::WriteSettings(lumivex::platform::userSettingsFolder() + QStringLiteral("plugin.ini"),
                                         [](QSettings& ini) {
                                             ini.setValue(QStringLiteral("ApplicationPath"), ExecutableFolder());
                                             return true;
                                         });
    }
    bool m_bWritten = false;
};
} // namespace

// The caller owns the object; it has no Qt parent, and main keeps it in a unique_ptr.
QObject* OpenPluginIni() { return new CPluginIniWriter; }

QString InstallerLocale(const QString& argument)
{
    // Exact, case-sensitive matches only: "-lang_de" or "-Lang_IT" give an empty string.
    if (argument == QLatin1String("-Lang_DE"))
        return QStringLiteral("de_DE");
    if (argument == QLatin1String("-Lang_EN"))
        return QStringLiteral("en_GB");
    if (argument == QLatin1String("-Lang_FR"))
        return QStringLiteral("fr_FR");
    return QString();
}

bool HandleInstallerSwitch(int argc, char** argv)
{
    // Only argv[1] is looked at; "-InitializeAndExit" in any later place is not the installer
    // switch.
    if (argc <= 1 || qstrcmp(argv[1], "-InitializeAndExit") != 0)
        return false;
    // Only argv[2] carries the language. When it is missing or unknown, nothing is written, yet
    // true is still returned and main exits with 0.
    const QString locale = argc > 2 ? InstallerLocale(QString::fromLocal8Bit(argv[2])) : QString();
    if (!locale.isEmpty())
        lumivex::platform::WriteSettings(COptions::LanguageIniPath(), [&locale](QSettings& ini) {
            ini.setValue(QStringLiteral("locale"), locale);
            return true;
        });
    return true;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: lumivex [FILE]\n"
        "       lumivex -InitializeAndExit [-Lang_DE | -Lang_EN | -Lang_FR]\n"
        "       lumivex --help | --version\n"
        "\n"
        "Opens the photograph named on the command line: a JPEG, TIFF, PNG, OpenEXR,\n"
        "Radiance HDR, PFM or camera RAW file, among others. A project file\n"
        "(.lumivexProject) opens the project, a folder the image browser in it.\n"
        "One file at a time: several are refused, as when they are dropped together.\n"
        "\n"
        "  -InitializeAndExit -Lang_DE|-Lang_EN|-Lang_FR\n"
        "                  store the language of the program's texts (German,\n"
        "                  English, French) and exit without a window\n"
        "  -h, --help      show this text and exit\n"
        "  --version       show the program's name and version and exit\n"
        "\n"
        "Settings, presets and the start-up log: ~/Lumivex Pro/\n"
        "What the programs of the family read: ~/Vorlix Series/\n");
}

QString InformationSwitchAnswer(const QStringList& arguments)
{
    // Index 0 is the program name. The first match wins, so "--version --help" prints the version,
    // and a file path before "-h" does not stop the help text.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
            return UsageText();
        if (argument == QLatin1String("--version"))
            return ResultImageWriter::ProgramSoftwareName() + QLatin1Char('\n');
    }
    return QString();
}

void StartLogging()
{
    // Saved before the redirection so StopLogging can give std::cout its console buffer back.
    consolebuffer = std::cout.rdbuf();
    // At the first start nothing has made the folder yet.
    lumivex::platform::ensureFolder(lumivex::platform::userSettingsFolder());
    const QByteArray path = QFile::encodeName(lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log"));
    // Truncated, so each start replaces the previous log.
    filestr.open(path.constData(), std::ios::out | std::ios::trunc);
    // Redirected even when the file did not open. The failbit below then makes std::cout drop the
    // log lines; clear() removes any state left from earlier output.
    std::cout.rdbuf(filestr.rdbuf());
    if (filestr.is_open())
        std::cout.clear();
    else
        std::cout.setstate(std::ios::failbit);
}

void StopLogging()
{
    // Restores the console only after a StartLogging. clear() also removes the failbit set when
    // the log could not be opened, so console output works again.
    if (consolebuffer)
        std::cout.rdbuf(consolebuffer);
    consolebuffer = nullptr;
    std::cout.clear();
    filestr.close();
}

void DLL_CALLCONV FreeImageErrorHandler(FREE_IMAGE_FORMAT format, const char* message)
{
    // Uses printf on stdout rather than std::cout, which may still point at the log. The format
    // line appears only for a known format, and a null message prints as nothing.
    std::printf("\n*** ");
    if (format != FIF_UNKNOWN)
        std::printf("%s Format\n", FreeImage_GetFormatFromFIF(format));
    std::printf("%s", message ? message : "");
    std::printf("\n");
    std::printf(" ***\n");
    // Flushed at once, so the message shows even when stdout is block-buffered.
    std::fflush(stdout);
    // A load that still returns a bitmap tells the user about the damage.
    NoteImageLibraryMessage();
}

void RecoverInterruptedSaves()
{
    WebExportFolder::RecoverPending();
    lumivex::platform::RemoveSettingsLeftovers();
}

void OpenPartnerPage()
{
    const QString linkPath = lumivex::ApplicationFolder() + QStringLiteral("/settings/link_lumivex.ini");
    if (!QFileInfo(linkPath).isFile())
        return; // missing, or no file (a named pipe would wait for a writer)
    const QSettings link(linkPath, QSettings::IniFormat);
    const QString page = link.value(QStringLiteral("openbrowserpage")).toString();
    // With no page, oem.ini is not touched and the start is not counted.
    if (page.isEmpty())
        return;
    const QString oemPath = lumivex::platform::userSettingsFolder() + QStringLiteral("oem.ini");
    bool open = true;
    // Checked before WriteSettings, since writing can create the file.
    const bool existed = QFileInfo::exists(oemPath);
    lumivex::platform::WriteSettings(oemPath, [&](QSettings& oem) {
        if (existed) {
            // Worked count: with no file, loaded becomes 1 and the page opens. At the next start 1
            // becomes 2 and it opens again; at the third, 3 is above 2 and it does not. A file
            // without the key counts from 0, so its first start gives 1.
            const unsigned int loaded = oem.value(QStringLiteral("loaded"), 0u).toUInt() + 1u;
            oem.setValue(QStringLiteral("loaded"), loaded);
            open = loaded <= 2u;
        } else {
            oem.setValue(QStringLiteral("loaded"), 1u);
        }
        return true;
    });
    if (open)
        QDesktopServices::openUrl(QUrl(page));
}

QStringList CommandLineArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QStringList CommandLinePaths(const QStringList& arguments)
{
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Empty arguments and any argument beginning with '-' are skipped, so a file whose name
        // starts with '-' is not taken as a path.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        // main calls this before QDir::setCurrent, so relative paths resolve against the folder
        // the program was started from.
        paths << QFileInfo(argument).absoluteFilePath();
    }
    return paths;
}

void PostFileOpenEvents(QCoreApplication* app, const QStringList& paths)
{
    for (const QString& path : paths)
        QCoreApplication::postEvent(app, new QFileOpenEvent(path));
}

void LogSystem()
{
    std::cout << QSysInfo::prettyProductName().toStdString() << " (64-Bit)" << std::endl;
    std::cout << "QSysInfo::productVersion: " << QSysInfo::productVersion().toStdString() << std::endl;
}

void InitEngine()
{
    // The trailing slash is kept, and the path is encoded for the file system before it goes to
    // the engine.
    const QByteArray textures = QFile::encodeName(lumivex::ApplicationFolder() + QStringLiteral("/textures/"));
    MP_UI_Init(textures.constData(), QThread::idealThreadCount());
    std::cout << "Setting IdealThreadCount: " << MP_UI_GetIdealThreadCount() << std::endl;

    std::cout << kRule << std::endl;
    std::cout << "Checking availability of calculation methods" << std::endl;
    MP_UI_SetCalcMode(1);
    MP_UI_SetMaxMemAllocSize(1, 1073741824.0);
    // Printed after mode 1's allocation size is set, so the megapixel figure follows from that
    // size.
    std::cout << "CPU -> possible maximum picture size: " << MP_UI_GetMegapixelMaxMemAllocSize(1) << " Megapixel"
              << std::endl;
    // These lines are fixed text. Modes 2 and 3 get a zero allocation size, and the calculation is
    // then forced to mode 1, which the log line names as the CPU mode.
    std::cout << "OpenCLCheck.exe = " << 0 << std::endl;
    std::cout << "siErrorFlag: " << -1 << std::endl;
    std::cout << "OpenCL init failed" << std::endl;
    MP_UI_SetMaxMemAllocSize(2, 0);
    MP_UI_SetMaxMemAllocSize(3, 0);
    std::cout << "call MP_UI_SetCalcForceMode(MP_CALCMODE_CPU)" << std::endl;
    MP_UI_SetCalcForceMode(1);
    std::cout << kRule << std::endl;
    std::cout << "OpenCL initialisation finished" << std::endl;
}

} // namespace lumivex::startup
