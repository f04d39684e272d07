#pragma once

// Where the real camera photographs of the tests lie (tests/data/photos; its
// README says where they come from and what each carries), for the tests and
// the benchmarks alike. LUMIVEX_PHOTOS_DIR names another folder.

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace testphotos {

// The folder.
inline QString Folder()
{
    if (const char* env = std::getenv("LUMIVEX_PHOTOS_DIR"); env && *env)
        return QDir::cleanPath(QFile::decodeName(env));
    return QDir::cleanPath(QStringLiteral(LUMIVEX_SOURCE_DIR "/tests/data/photos"));
}

// One photograph's path in the folder, whether it is there or not.
inline QString PathOf(const QString& name) { return Folder() + QLatin1Char('/') + name; }

} // namespace testphotos
