#pragma once
// The contents of a folder as a map, for tests that compare what a save or a
// recovery leaves on the disk with what was there before.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

// Every entry below a folder by relative path: files with a hash of their
// content, folders and links marked. Equal trees are equal contents with
// nothing left over beside them.
inline QMap<QString, QByteArray> FolderTree(const QString& root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray value = "<dir>";
        if (info.isSymLink()) {
            value = "<link>";
        } else if (info.isFile()) {
            QFile file(path);
            value = file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                                                   : QByteArray("<unreadable>");
        }
        entries.insert(QDir(root).relativeFilePath(path), value);
    }
    return entries;
}

// The entries' paths, for a failure message.
inline QString DescribeFolderTree(const QMap<QString, QByteArray>& entries)
{
    return QStringList(entries.keys()).join(QLatin1Char(' '));
}
