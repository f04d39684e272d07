#include "ui/postprocessing/presetfiles.h"

#include "document/postprocessing/postprocessing.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/options/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QThread>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace PresetFiles {

QString FactoryFolder() { return lumivex::ApplicationFolder() + QStringLiteral("/settings/"); }

QString UserFolder() { return lumivex::platform::userSettingsFolder(); }

QString FactoryFilter() { return QStringLiteral("lumivexpp_v%1_*.ini").arg(3); }

QString UserFilter() { return QStringLiteral("lumivexpp_vu_*.ini"); }

QStringList List(const QString& folder, const QStringList& filters)
{
    // A link to a named pipe or a device is listed as a file: only files are
    // preset files (a pipe would hold the reader until a writer came).
    QStringList names = QDir(folder).entryList(filters, QDir::Files, QDir::Name);
    names.removeIf([&folder](const QString& name) { return !QFileInfo(QDir(folder).filePath(name)).isFile(); });
    return names;
}

bool IsUserPresetName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).contains(QLatin1String("_vu_"));
}

QString NextUserPresetPath()
{
    static const QRegularExpression number(QStringLiteral("^lumivexpp_vu_(\\d{1,9})\\.ini$"));
    constexpr long long kLast = 99999999;
    long long highest = -1;
    QSet<long long> taken;
    for (const QString& name : List(UserFolder(), {UserFilter()})) {
        const QRegularExpressionMatch m = number.match(name);
        if (m.hasMatch()) {
            highest = qMax(highest, m.captured(1).toLongLong());
            taken.insert(m.captured(1).toLongLong());
        }
    }
    for (long long n = highest + 1; n <= kLast; ++n) {
        const QString path = UserFolder() + QString::asprintf("lumivexpp_vu_%06lld.ini", n);
        if (!QFileInfo::exists(path))
            return path;
    }
    // A preset numbered at the end of the range (a file named by hand) left
    // no number above it: the lowest free one, rather than no new preset at
    // all.
    for (long long n = 0; n <= kLast; ++n) {
        if (taken.contains(n))
            continue;
        const QString path = UserFolder() + QString::asprintf("lumivexpp_vu_%06lld.ini", n);
        if (!QFileInfo::exists(path))
            return path;
    }
    return QString();
}

bool CopyIntoLibrary(const QString& from, const QString& to)
{
    // As QFile::copy: never over a file, and with the source's permissions.
    const QFileInfo target(to);
    if (to.isEmpty() || target.exists() || target.isSymLink() || !QFileInfo(from).isFile())
        return false;
    QFile source(from);
    struct stat st {};
    if (!source.open(QIODevice::ReadOnly) || ::fstat(source.handle(), &st) != 0)
        return false;
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    lumivex::platform::CReplacingFile copy(to);
    return copy.Open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
           lumivex::platform::WriteAll(copy.Device(), bytes) && ::fchmod(copy.Device().handle(), st.st_mode & 0777) == 0 &&
           copy.CommitWithoutReplacing();
}

ESwap SwapFiles(const QString& a, const QString& b)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE) == 0)
        return ESwap::Swapped;
    const int error = errno;
    return (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == ENOENT ||
            error == EXDEV)
               ? ESwap::Unsupported
               : ESwap::Failed;
}

std::unique_ptr<QLockFile> LockLibrary()
{
    const QString path = UserFolder() + QStringLiteral("presets.lock");
    auto lock = std::make_unique<QLockFile>(path);
    // Another instance holds the library only for moments but may take it
    // again and again (a combiner's every choice): waiting by the lock's own
    // growing pauses would sleep through each free moment, so it is tried
    // again every few milliseconds.
    constexpr int kFirstWaitMs = 250;
    constexpr int kWaitMs = 30000;
    if (lumivex::platform::TakeLock(*lock, path, kFirstWaitMs))
        return lock;
    QDeadlineTimer deadline(kWaitMs - kFirstWaitMs);
    while (lock->error() == QLockFile::LockFailedError && !deadline.hasExpired()) {
        QThread::msleep(2);
        if (lock->tryLock(0))
            return lock;
    }
    return nullptr;
}

bool SaveOwnPreset(CPostProcessing& chain)
{
    switch (chain.ToOwnSettings()) {
    case CPostProcessing::EOwnWrite::Written:
        return true;
    case CPostProcessing::EOwnWrite::Failed:
        return false;
    case CPostProcessing::EOwnWrite::HeldByOther:
        break;
    }
    if (!IsUserPresetName(chain.m_strSettingsPath))
        return false; // a factory file is never turned into a user preset
    const std::unique_ptr<QLockFile> library = LockLibrary();
    const QString path = NextUserPresetPath();
    if (path.isEmpty())
        return false;
    const QString old = chain.m_strSettingsPath;
    chain.SetSettingsPath(path);
    if (chain.ToOwnSettings() == CPostProcessing::EOwnWrite::Written)
        return true;
    chain.SetSettingsPath(old);
    return false;
}

bool RemoveOwnPreset(const QString& path, uint32_t stamp)
{
    // The lock WriteSettings holds for every save of the file.
    const QString lockPath = QFileInfo(path).absoluteFilePath() + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // Without it (an unwritable folder) the removal fails by itself.
    lumivex::platform::TakeLock(lock, lockPath, 10000);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isFile()) {
        const QSettings file(lumivex::platform::settingsToRead(path), QSettings::IniFormat);
        if (CPostProcessing::IsOtherPreset(file, stamp))
            return false; // another preset now
    }
    return QFile::remove(path);
}

SHeader ReadHeader(const QString& path)
{
    SHeader h;
    QSettings s(lumivex::platform::settingsToRead(path), QSettings::IniFormat);
    h.hasTimeStamp = s.contains(QStringLiteral("TimeStamp"));
    h.hasDisplayName = s.contains(QStringLiteral("DisplayName"));
    h.hasCategory = s.contains(QStringLiteral("Category"));
    h.timeStamp = s.value(QStringLiteral("TimeStamp")).toString();
    h.displayName = s.value(QStringLiteral("DisplayName")).toString();
    h.category = s.value(QStringLiteral("Category")).toString();
    h.hasVersion = s.contains(QStringLiteral("VersionFamily")) && s.contains(QStringLiteral("VersionMajor")) &&
                   s.contains(QStringLiteral("VersionMinor")) && s.contains(QStringLiteral("VersionBuild"));
    h.family = s.value(QStringLiteral("VersionFamily")).toInt();
    h.major = s.value(QStringLiteral("VersionMajor")).toInt();
    h.minor = s.value(QStringLiteral("VersionMinor")).toInt();
    h.build = s.value(QStringLiteral("VersionBuild")).toInt();
    return h;
}

int CheckImportable(const QString& path)
{
    const SHeader h = ReadHeader(path);
    int code = !h.hasCategory ? 3 : !h.hasDisplayName ? 2 : !h.hasTimeStamp ? 1 : 0;
    if (h.hasVersion) {
        if (h.family != 1)
            code = 4;
        // In 64 bits: a large major number must not wrap below the limit.
        const long long version = static_cast<long long>(h.major) * 10000000LL +
                                  static_cast<long long>(h.minor) * 100000LL + static_cast<long long>(h.build);
        if (version > 11402132LL)
            return 4;
    }
    if (code != 0)
        return code;
    const auto compare = [&](const QString& folder, const QString& filter) {
        for (const QString& name : List(folder, {filter})) {
            const SHeader other = CachedHeader(folder + name);
            if (other.timeStamp == h.timeStamp && other.displayName == h.displayName && other.category == h.category)
                code = 5;
        }
    };
    compare(FactoryFolder(), FactoryFilter());
    compare(UserFolder(), UserFilter());
    return code;
}

namespace {

// What identifies one state of a file: a save puts a new file in place (a
// new inode and change time); a write in place changes the modification
// time or the size.
struct SFileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const SFileState& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct SCachedHeader {
    SFileState state;
    SHeader header;
};

} // namespace

SHeader CachedHeader(const QString& path)
{
    static QMutex mutex;
    static QHash<QString, SCachedHeader> cache;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadHeader(path); // no file: read as ReadHeader reads it
    SFileState state;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.modified = st.st_mtim;
    state.changed = st.st_ctim;
    {
        const QMutexLocker lock(&mutex);
        const auto it = cache.constFind(path);
        if (it != cache.constEnd() && it->state == state)
            return it->header;
    }
    const SHeader header = ReadHeader(path);
    const QMutexLocker lock(&mutex);
    cache.insert(path, {state, header});
    return header;
}

} // namespace PresetFiles
