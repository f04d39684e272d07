/*
 * Picks a file dialog's starting folder by climbing from the given path, or the pictures folder,
 * to the nearest folder that exists.
 */
#include "ui/toolkit/dialogfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace _gui {

QString DialogFolder(const QString& folder)
{
    const QString start =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) : folder;
    QFileInfo info(start);
    if (start.isEmpty() || !info.isAbsolute())
        return QDir::homePath();
    // The root stops the climb; a root that is not a folder falls back to home.
    while (!info.isDir() && !info.isRoot())
        info = QFileInfo(info.absolutePath());
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QDir::homePath();
}

} // namespace _gui
