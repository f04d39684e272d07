/*
 * Maps result file tails to the save dialog's filter texts and back, proposes a base name that no
 * result file in the folder already uses, and remembers the last used format index in an ini file.
 * The position of each row in the format table is the index that gets stored, so reordering the
 * rows changes what an already stored index means.
 */
#include "document/files/resultsaveformat.h"

#include "platform/safesave.h"
#include "platform/userpaths.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

struct SFormat {
    const char* filter;
    const char* tail;
};

// Row order matters: a plain ".tif" path matches row 0 first, while a ".tif32" path matches only
// row 5.
constexpr SFormat kFormats[] = {
    {"TIF 8-Bit (*.tif)", ".tif"},
    {"Jpeg 8-Bit (*.jpg)", ".jpg"},
    {"TIFF 16-Bit (*.tiff)", ".tiff"},
    {"Radiance RGBE (*.hdr)", ".hdr"},
    {"Open EXR (*.exr)", ".exr"},
    {"TIFF 32-Bit (*.tif32 *.tif)", ".tif32"},
    {"Portable Floatmap 32-Bit (*.pfm)", ".pfm"},
    {"PNG 16-Bit (*.png)", ".png"},
    {"Jpeg 16-Bit (*.jp2)", ".jp2"},
};
constexpr int kFormatCount = int(sizeof(kFormats) / sizeof(kFormats[0]));

const char kKey[] = "lastSavedFormat";

} // namespace

namespace ResultSaveFormat {

int IndexForPath(const QString& path)
{
    // The first row in table order wins. For example, "a.tif32" does not end in ".tif", so it
    // yields 5 rather than 0.
    for (int i = 0; i < kFormatCount; ++i)
        if (path.endsWith(QLatin1String(kFormats[i].tail)))
            return i;
    return -1;
}

QString FilterForIndex(int index)
{
    if (index < 0 || index >= kFormatCount)
        return QString();
    return QString::fromLatin1(kFormats[index].filter);
}

QString SuffixForFilter(const QString& filter)
{
    // Only the first match counts, so "TIFF 32-Bit (*.tif32 *.tif)" yields "tif32".
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString ProposedName(const QString& folder, const QString& name)
{
    // The longest tail, so that the name fits in every format.
    const QString longest = QStringLiteral(".tiff");
    const qsizetype limit = lumivex::platform::fileNameLimit(folder);
    const auto taken = [&folder](const QString& base) {
        for (const SFormat& format : kFormats) {
            const QString tail = QLatin1String(format.tail);
            // A ".tif32" result is a ".tif" file.
            if (tail != QLatin1String(".tif32") && QFileInfo::exists(folder + QLatin1Char('/') + base + tail))
                return true;
        }
        return false;
    };
    // The base is fitted together with the longest tail, and that tail is then chopped off. A base
    // that fits with ".tiff" also fits with every shorter tail.
    QString proposed = lumivex::platform::fittedFileName(name, longest, limit).chopped(longest.size());
    // Each candidate is fitted again with its "_k" suffix, so the number is kept and the name is
    // shortened to make room for it.
    for (qint64 k = 0; taken(proposed); ++k)
        proposed = lumivex::platform::fittedFileName(name, QStringLiteral("_%1").arg(k) + longest, limit)
                       .chopped(longest.size());
    return proposed;
}

QString IniPath() { return lumivex::platform::userSettingsFolder() + QStringLiteral("lastsaveformat.ini"); }

int ReadLastSavedFormat(const QString& iniPath)
{
    if (!QFileInfo(iniPath).isFile())
        return 1; // missing, or no file (a named pipe would wait for a writer)
    QSettings ini(iniPath, QSettings::IniFormat);
    // The file exists but has no key, so this returns 0.
    return ini.value(QLatin1String(kKey), 0).toInt();
}

void StoreLastSavedFormat(const QString& path, const QString& iniPath)
{
    const int index = IndexForPath(path);
    if (index < 0)
        return;
    lumivex::platform::WriteSettings(iniPath, [index](QSettings& ini) {
        ini.setValue(QLatin1String(kKey), index);
        return true;
    });
}

} // namespace ResultSaveFormat
