#include "platform/safesave.h"

#include "platform/userpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex::platform {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 || errno != ENOENT;
}

// "<path>-" and six letters or digits: a name nothing uses yet, or empty.
QString freeName(const QString& path)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = path + QLatin1Char('-');
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
        if (!exists(name))
            return name;
    }
    return QString();
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A new file at `temporary` holding the old file's bytes and mode (empty, with
// the mode new files get, when there is no old file).
bool makeWorkingCopy(const QString& target, const QString& temporary, ino_t* inode)
{
    QByteArray old;
    int mode = -1;
    if (exists(target)) {
        // Only a file is copied: a pipe would wait for a writer, a device
        // never ends.
        if (!QFileInfo(target).isFile())
            return false;
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        old = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
        struct stat st {};
        if (::stat(encoded(target).constData(), &st) != 0)
            return false;
        mode = int(st.st_mode & 07777);
    }
    const int fd = ::open(encoded(temporary).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st {};
    bool good = writeAll(fd, old.constData(), size_t(old.size())) && (mode < 0 || ::fchmod(fd, mode_t(mode)) == 0) &&
                ::fstat(fd, &st) == 0;
    good = ::close(fd) == 0 && good;
    *inode = st.st_ino;
    return good;
}

// The file ends with a newline, or is empty.
bool endsWithNewline(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size == 0)
        return true;
    char last = 0;
    return file.seek(size - 1) && file.read(&last, 1) == 1 && last == '\n';
}

QStringList sorted(QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A QSettings opened on a path keeps what it read in a cache of its own and
// takes a file of the same size and time (to the millisecond) for unchanged.
// A reader that saw an earlier version must notice the new one, also when the
// file was removed and written again in the same millisecond, so every file
// this process writes here gets a time later than the one before it and than
// the old file's.
void stampAfterEarlierVersions(const QString& path, bool hadFile, const struct stat& old)
{
    static std::atomic<long long> s_lastMs{0};
    struct stat now {};
    if (::stat(encoded(path).constData(), &now) != 0)
        return;
    auto ms = [](const struct timespec& t) { return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000; };
    long long want = ms(now.st_mtim);
    if (hadFile)
        want = std::max(want, ms(old.st_mtim) + 1);
    long long last = s_lastMs.load();
    long long stamp = std::max(want, last + 1);
    while (!s_lastMs.compare_exchange_weak(last, stamp))
        stamp = std::max(want, last + 1);
    if (stamp == ms(now.st_mtim))
        return;
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(stamp / 1000), long(stamp % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, encoded(path).constData(), times, 0);
}

// Leftovers of killed saves younger than this are left alone.
constexpr time_t kLeftoverAgeSeconds = 10;
// Long enough for TakeLock to take over a lock file left empty.
constexpr int kEmptyLockWaitMs = 250;

// The settings folder itself (not a folder below it): the only folder whose
// leftovers are removed.
bool isSettingsFolder(const QString& folder)
{
    const QString settings = QDir(userSettingsFolder()).canonicalPath();
    return !settings.isEmpty() && QDir(folder).canonicalPath() == settings;
}

// The settings file a temporary file "<file>-XXXXXX", its lock or the file
// QSettings writes it through ("<file>-XXXXXX.YYYYYY", named only for its
// rename over the temporary file) belongs to, or empty.
QString temporaryOwner(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.+\\.ini)-[A-Za-z0-9]{6}(\\.lock|\\.[A-Za-z0-9]{6})?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The settings file a lock "<file>.lock" (or the lock QLockFile takes to
// remove a dead owner's, "<file>.lock.rmlock") belongs to, or empty.
QString lockOwner(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+\\.ini)\\.lock(\\.rmlock)?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isOldFile(const QString& path, time_t now)
{
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_mtime <= now - kLeftoverAgeSeconds;
}

// Removes the old leftovers of `fileName` among `names` in `folder`: its
// temporary files with their locks, and the lock a process that died while
// removing a dead owner's lock left. The caller holds the file's lock, so no
// living save of the file has temporary files.
int removeLeftoversLocked(const QString& folder, const QString& fileName, const QStringList& names)
{
    const time_t now = ::time(nullptr);
    int removed = 0;
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (temporaryOwner(name) == fileName && isOldFile(path, now) && ::unlink(encoded(path).constData()) == 0)
            ++removed;
    }
    const QString removal = folder + QLatin1Char('/') + fileName + QStringLiteral(".lock.rmlock");
    if (names.contains(fileName + QStringLiteral(".lock.rmlock")) && isOldFile(removal, now)) {
        QLockFile lock(removal);
        lock.setStaleLockTime(0); // only a dead owner's
        if (TakeLock(lock, removal, kEmptyLockWaitMs))
            lock.unlock();
    }
    return removed;
}

QStringList entryNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

int RemoveSettingsLeftovers()
{
    const QString folder = QDir(userSettingsFolder()).absolutePath();
    if (!isSettingsFolder(folder))
        return 0;
    const QStringList names = entryNames(folder);
    const time_t now = ::time(nullptr);
    QStringList owners;
    for (const QString& name : names) {
        QString owner = temporaryOwner(name);
        if (owner.isEmpty())
            owner = lockOwner(name);
        if (!owner.isEmpty() && !owners.contains(owner) && isOldFile(folder + QLatin1Char('/') + name, now))
            owners << owner;
    }
    int removed = 0;
    for (const QString& owner : owners) {
        const QString file = folder + QLatin1Char('/') + owner;
        struct stat st {};
        if (::lstat(encoded(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // no settings file of that name
        QLockFile lock(file + QStringLiteral(".lock"));
        lock.setStaleLockTime(0); // only a dead owner's is taken over
        if (!TakeLock(lock, file + QStringLiteral(".lock"), kEmptyLockWaitMs))
            continue; // a save of it is running
        removed += removeLeftoversLocked(folder, owner, names);
        lock.unlock(); // a dead owner's lock goes with it
    }
    return removed;
}

bool WriteSettings(const QString& path, const std::function<bool(QSettings&)>& write)
{
    if (path.isEmpty())
        return false;
    // QSettings writes a link's target and makes the folders on the way.
    QString target = QFileInfo(path).absoluteFilePath();
    const QFileInfo info(target);
    if (info.isSymLink()) {
        target = info.symLinkTarget();
        if (target.isEmpty())
            return false;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());

    // The lock QSettings takes for its writes of the file: a save of another
    // instance is not lost between the copy and the rename.
    QLockFile lock(target + QStringLiteral(".lock"));
    if (!TakeLock(lock, target + QStringLiteral(".lock"), -1))
        return false;
    // What killed saves of this file left beside it.
    const QString folder = QFileInfo(target).absolutePath();
    if (isSettingsFolder(folder)) {
        const QString name = QFileInfo(target).fileName();
        const QStringList own =
            QDir(folder).entryList({name + QStringLiteral("-*"), name + QStringLiteral(".lock.rmlock")},
                                   QDir::Files | QDir::Hidden | QDir::System);
        if (!own.isEmpty())
            removeLeftoversLocked(folder, name, own);
    }

    struct stat old {};
    const bool hadFile = ::stat(encoded(target).constData(), &old) == 0;
    const QString temporary = freeName(target);
    ino_t copyInode = 0;
    if (temporary.isEmpty() || !makeWorkingCopy(target, temporary, &copyInode)) {
        if (!temporary.isEmpty())
            ::unlink(encoded(temporary).constData());
        return false;
    }

    QString checked;
    auto fail = [&]() {
        ::unlink(encoded(temporary).constData());
        if (!checked.isEmpty())
            ::unlink(encoded(checked).constData());
        return false;
    };

    QStringList keys;
    {
        QSettings settings(temporary, QSettings::IniFormat);
        bool good = write(settings);
        settings.sync();
        if (!good || settings.status() != QSettings::NoError)
            return fail();
        keys = sorted(settings.allKeys());
    }

    // QSettings writes through a file renamed over the temporary one; the
    // same file still there means nothing changed, and nothing is written.
    struct stat now {};
    if (::stat(encoded(temporary).constData(), &now) != 0)
        return fail();
    if (now.st_ino == copyInode) {
        ::unlink(encoded(temporary).constData());
        return true;
    }

    // Read back under a name no QSettings has seen: one that has would answer
    // from what it wrote, not from the disk.
    checked = freeName(target);
    if (checked.isEmpty() || ::rename(encoded(temporary).constData(), encoded(checked).constData()) != 0) {
        checked.clear();
        return fail();
    }
    {
        const QSettings reading(checked, QSettings::IniFormat);
        if (reading.status() != QSettings::NoError || sorted(reading.allKeys()) != keys)
            return fail();
    }
    if (!endsWithNewline(checked))
        return fail();

    // On the disk before it takes the old file's place.
    const int fd = ::open(encoded(checked).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail();
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    if (!synced)
        return fail();
    stampAfterEarlierVersions(checked, hadFile, old);
    if (::rename(encoded(checked).constData(), encoded(target).constData()) != 0)
        return fail();
    SyncPath(QFileInfo(target).absolutePath());
    return true;
}

bool WriteAll(QIODevice& device, const char* data, qint64 size)
{
    return size >= 0 && device.write(data, size) == size;
}

bool WriteAll(QIODevice& device, const QByteArray& data) { return WriteAll(device, data.constData(), data.size()); }

bool CommitWhole(QSaveFile& file, bool written)
{
    if (!written || file.error() != QFileDevice::NoError || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    return file.commit();
}

bool TakeLock(QLockFile& lock, const QString& path, int waitMs)
{
    const QByteArray name = encoded(path);
    struct stat before {};
    const bool hadFile = ::lstat(name.constData(), &before) == 0;
    // Long enough for any live owner to have written itself into the file.
    constexpr int kEmptyWaitMs = 250;
    const int emptyWaitMs = waitMs < 0 ? kEmptyWaitMs : std::min(waitMs, kEmptyWaitMs);
    if (lock.tryLock(emptyWaitMs))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    struct stat after {};
    if (emptyWaitMs == kEmptyWaitMs && hadFile && ::lstat(name.constData(), &after) == 0 &&
        S_ISREG(after.st_mode) && after.st_size == 0 && before.st_size == 0 && after.st_ino == before.st_ino &&
        after.st_dev == before.st_dev && ::unlink(name.constData()) == 0 && lock.tryLock(0))
        return true;
    return waitMs < 0 ? lock.lock() : lock.tryLock(waitMs - emptyWaitMs);
}

void SyncPath(const QString& path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace lumivex::platform
