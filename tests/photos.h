#pragma once

// The real camera photographs that lie beside the checkout
// (../shared/photos; its README says what each carries). LUMIVEX_PHOTOS_DIR
// names another folder. Tests that need them skip where they are missing.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdlib>

namespace testphotos {

// The folder, or an empty string where there is none.
inline QString Folder()
{
    if (const char* env = std::getenv("LUMIVEX_PHOTOS_DIR"); env && *env)
        return QDir::cleanPath(QFile::decodeName(env));
    const QString folder = QDir::cleanPath(QStringLiteral(LUMIVEX_SOURCE_DIR "/../shared/photos"));
    return QFileInfo::exists(folder + QStringLiteral("/README.md")) ? folder : QString();
}

// One photograph of the folder, or an empty string where it is missing.
inline QString Photo(const QString& name)
{
    const QString folder = Folder();
    if (folder.isEmpty())
        return QString();
    const QString file = folder + QLatin1Char('/') + name;
    return QFileInfo::exists(file) ? file : QString();
}

} // namespace testphotos
