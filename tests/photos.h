#pragma once

// The real camera photographs the tests read (tests/data/photos; its README
// says where they come from and what each carries). LUMIVEX_PHOTOS_DIR names
// another folder. A photograph that is missing fails the test that asks for
// it: what the test proves must be reproducible from the project alone.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// One photograph of the folder; a missing one is a failure of the calling
// test, and the path is returned all the same (reading it then fails too).
inline QString Photo(const QString& name)
{
    const QString file = Folder() + QLatin1Char('/') + name;
    if (!QFileInfo::exists(file))
        ADD_FAILURE() << "missing test photograph " << file.toStdString();
    return file;
}

} // namespace testphotos
