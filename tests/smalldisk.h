#pragma once
// A small disk for the tests of saves on a disk that fills up: a tmpfs of the
// given size on a fresh folder while it lives. Not mounted() where the test
// does not run as root or the mount is refused; such tests skip.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class CSmallDisk {
public:
    explicit CSmallDisk(const char* size)
    {
        if (::geteuid() != 0 || !m_Dir.isValid())
            return;
        const QByteArray options = QByteArray("size=") + size;
        m_bMounted = ::mount("tmpfs", QFile::encodeName(m_Dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~CSmallDisk()
    {
        if (m_bMounted)
            ::umount2(QFile::encodeName(m_Dir.path()).constData(), MNT_DETACH);
    }
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;

    bool mounted() const { return m_bMounted; }
    QString root() const { return m_Dir.path(); }
    QString path(const QString& name) const { return m_Dir.filePath(name); }
    QStringList entries() const { return QDir(m_Dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    qint64 freeBytes() const
    {
        struct statvfs s;
        return ::statvfs(QFile::encodeName(m_Dir.path()).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
    }
    // Fills the disk with the file "filler" until about `free` bytes are left
    // (a filler already there is replaced).
    bool leaveFree(qint64 free)
    {
        QFile::remove(path(QStringLiteral("filler")));
        QFile filler(path(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const qint64 fill = freeBytes() - free;
        if (fill > 0 && filler.write(QByteArray(int(fill), 'x')) != fill)
            return false;
        return filler.flush();
    }

private:
    QTemporaryDir m_Dir;
    bool m_bMounted = false;
};
