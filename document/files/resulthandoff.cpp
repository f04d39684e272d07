/*
 * Finds the family programs to hand a result to, remembers which one the user chose last, and
 * readies the private folder the result file is written into. ScanFamily reads every "*.ini" once
 * into a list in file-name order, then walks the families in ascending order and versions 4 down
 * to 0, so each program appears once in that order. RestoreSelection and StoreSelection share the
 * "Selected" key of the file SelectionIniFile names. HandOffFolder gives the folder that
 * PrepareFolder readies and that HandOffPath names a file in.
 */
#include "document/files/resulthandoff.h"

#include "platform/safesave.h"
#include "platform/userpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <iostream>
#include <set>

#include <unistd.h>

namespace ResultHandOff {

namespace {

// One INI file's values: family and version only order and filter the entries, and program is what
// the scan returns.
struct SFamilyIni {
    int iFamily = 0;
    int iVersion = 0;
    SFamilyProgram program;
};

// A rule of 61 underscores framing the scan's log on standard output.
void LogLine() { std::cout << std::string(61, '_') << std::endl; }

} // namespace

QVector<SFamilyProgram> ScanFamily(const QString& folder)
{
    const QDir dir(folder);
    const QStringList files =
        dir.exists() ? dir.entryList(QStringList() << QStringLiteral("*.ini"), QDir::Files, QDir::Name) : QStringList();

    // Each file is read once; the families are visited in ascending order of
    // the values present, so a huge family number costs nothing.
    QVector<SFamilyIni> entries;
    // The set sorts and removes duplicate families; a negative family is never inserted, so its
    // entries are never returned.
    std::set<int> families;
    for (const QString& file : files) {
        QSettings ini(lumivex::platform::settingsToRead(dir.filePath(file)), QSettings::IniFormat);
        SFamilyIni entry;
        entry.iFamily = ini.value(QStringLiteral("Version_Family")).toInt();
        entry.iVersion = ini.value(QStringLiteral("Version_Version")).toInt();
        const QString path = ini.value(QStringLiteral("Path")).toString();
        entry.program.strDisplayName = ini.value(QStringLiteral("Display_Name")).toString();
        entry.program.strApplication = ini.value(QStringLiteral("Application")).toString();
        // An empty Path gives "/" + name, which the file check below then tests.
        entry.program.strExecutable = path + QLatin1Char('/') + entry.program.strDisplayName;
        entries.append(entry);
        if (entry.iFamily >= 0)
            families.insert(entry.iFamily);
    }

    QVector<SFamilyProgram> found;
    // Versions outside 0..4 are never matched. Example: a.ini (family 2, version 4) and b.ini
    // (family 0, version 1) give b's program first, then a's.
    for (const int family : families)
        for (int version = 4; version >= 0; --version)
            for (const SFamilyIni& entry : entries) {
                if (entry.iFamily != family || entry.iVersion != version)
                    continue;
                if (family == 1 && version == 3) // this program's own entry
                    continue;
                // A damaged entry (an emptied file, no name) names a folder.
                if (!QFileInfo(entry.program.strExecutable).isFile())
                    continue;
                found.append(entry.program);
            }

    LogLine();
    std::cout << "Looking for installed Vorlix products" << std::endl;
    for (const SFamilyProgram& program : found)
        std::cout << program.strDisplayName.toStdString() << std::endl;
    LogLine();
    return found;
}

QString SelectionIniFile() { return lumivex::platform::userSettingsFolder() + QStringLiteral("selectedexternal.ini"); }

int RestoreSelection(const QString& iniFile, const QStringList& items, int current)
{
    QSettings ini(lumivex::platform::settingsToRead(iniFile), QSettings::IniFormat);
    if (!ini.contains(QStringLiteral("Selected")))
        return current;
    const QString selected = ini.value(QStringLiteral("Selected")).toString();
    // With empty items, or no equal item, the loop leaves current unchanged.
    int index = current;
    for (int i = 0; i < items.size(); ++i)
        if (items[i] == selected)
            index = i;
    return index;
}

void StoreSelection(const QString& iniFile, const QStringList& names, int index)
{
    if (names.isEmpty() || index < 0 || index >= names.size())
        return;
    lumivex::platform::WriteSettings(iniFile, [&](QSettings& ini) {
        ini.setValue(QStringLiteral("Selected"), names[index]);
        return true;
    });
}

// The trailing "/" matters: HandOffPath joins folder and file name without a separator.
QString HandOffFolderIn(const QString& temp) { return temp + QStringLiteral("/LumivexExport/"); }

QString HandOffFolder()
{
    const QString temp = lumivex::platform::privateTempFolder();
    // The empty result makes PrepareFolder return false.
    if (temp.isEmpty())
        return QString();
    return HandOffFolderIn(temp);
}

QString HandOffPath(const QString& folder, const QString& name)
{
    return folder + lumivex::platform::fittedFileName(name, QStringLiteral(".tiff"),
                                                      lumivex::platform::fileNameLimit(folder));
}

bool PrepareFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // cleanPath drops the trailing "/" that HandOffFolderIn adds, so the checks below look at the
    // folder entry itself.
    const QFileInfo info(QDir::cleanPath(folder));
    if (info.isSymLink())
        return false;
    if (!info.exists()) {
        // mkdir makes only the last level, so the temporary folder must already exist; the new
        // folder is then made owner-only.
        if (!QDir().mkdir(info.absoluteFilePath()))
            return false;
        QFile::setPermissions(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    }
    const QFileInfo fresh(info.absoluteFilePath());
    // An existing folder owned by another user is refused rather than emptied and reused.
    if (!fresh.isDir() || fresh.ownerId() != ::getuid())
        return false;
    const QDir dir(fresh.absoluteFilePath());
    // "*.ti*" matches both ".tif" and ".tiff"; QDir::System also lists links whose target is gone.
    const QFileInfoList leftovers = dir.entryInfoList(QStringList() << QStringLiteral("*.ti*"),
                                                      QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo& file : leftovers) {
        // A link is removed itself, never what it points to.
        if (!file.isSymLink() && !file.isFile())
            continue;
        std::cout << "Remove File: " << file.absoluteFilePath().toStdString() << std::endl;
        // A failed removal is only logged as tried, and the folder is still reported ready.
        QFile::remove(file.absoluteFilePath());
    }
    return true;
}

} // namespace ResultHandOff
