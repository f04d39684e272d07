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

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex::platform {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Told to the tests' observer before a file of ours is flushed.
void observeSync(const QString& path);
// Flushes the folder of a file just put in place, unless that is deferred.
void syncFolderOf(const QString& file);

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 || errno != ENOENT;
}

// Six random letters or digits.
QString randomLetters()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString letters;
    for (int i = 0; i < 6; ++i)
        letters += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
    return letters;
}

// "<path>-" and six letters or digits: a name nothing uses yet, or empty.
QString freeName(const QString& path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = path + QLatin1Char('-') + randomLetters();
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

// True when both files can be read and hold the same bytes (none for a
// missing file).
bool sameBytes(const QString& a, const QString& b)
{
    auto bytes = [](const QString& path, QByteArray* data) {
        QFile file(path);
        if (!file.exists()) {
            data->clear();
            return true;
        }
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return false;
        *data = file.readAll();
        return file.error() == QFileDevice::NoError;
    };
    QByteArray first, second;
    return bytes(a, &first) && bytes(b, &second) && first == second;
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
// The time (in milliseconds) to give a file whose time now is `now`, or -1
// when it may keep its own.
long long stampAfterEarlierVersions(const struct stat& now, bool hadFile, const struct stat& old)
{
    static std::atomic<long long> s_lastMs{0};
    auto ms = [](const struct timespec& t) { return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000; };
    long long want = ms(now.st_mtim);
    if (hadFile)
        want = std::max(want, ms(old.st_mtim) + 1);
    long long last = s_lastMs.load();
    long long stamp = std::max(want, last + 1);
    while (!s_lastMs.compare_exchange_weak(last, stamp))
        stamp = std::max(want, last + 1);
    return stamp == ms(now.st_mtim) ? -1 : stamp;
}

void stampAfterEarlierVersions(const QString& path, bool hadFile, const struct stat& old)
{
    struct stat now {};
    if (::stat(encoded(path).constData(), &now) != 0)
        return;
    const long long stamp = stampAfterEarlierVersions(now, hadFile, old);
    if (stamp < 0)
        return;
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(stamp / 1000), long(stamp % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, encoded(path).constData(), times, 0);
}

void stampAfterEarlierVersions(int fd, bool hadFile, const struct stat& old)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return;
    const long long stamp = stampAfterEarlierVersions(now, hadFile, old);
    if (stamp < 0)
        return;
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(stamp / 1000), long(stamp % 1000) * 1000000}};
    ::futimens(fd, times);
}

// Leftovers of killed saves younger than this are left alone.
constexpr time_t kLeftoverAgeSeconds = 10;
// Without locks a living save cannot be told from a dead one but by its age.
constexpr time_t kUnlockedLeftoverAgeSeconds = 3600;

// The sweep of what killed saves left in `folder`: each entry that `ours`
// takes (by its name and what lstat says), at least `minimumAgeSeconds`
// old, opened with `openFlags` (never through a link) and held by no living
// save (its lock is free; where the file system has no locks, it is an hour
// old) goes to `remove`, which says whether it went. The number that went.
int sweepLeftovers(const QString& folder, int minimumAgeSeconds, int openFlags,
                   const std::function<bool(const char* name, const struct stat& st)>& ours,
                   const std::function<bool(int dirFd, const char* name, int fd, const struct stat& st)>& remove)
{
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !ours(name, st) ||
            st.st_mtime > now - minimumAgeSeconds)
            continue;
        const int fd = ::openat(dirFd, name, openFlags | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The entry opened is the one looked at, not one put there since.
        struct stat opened {};
        bool dead = ::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev;
        if (dead && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            dead = errno != EWOULDBLOCK && errno != EINTR && st.st_mtime <= now - kUnlockedLeftoverAgeSeconds;
        if (dead && remove(dirFd, name, fd, st))
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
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

namespace {

constexpr char kScratchPrefix[] = "lumivex-settings-";

// The private folders of settings saves in `base`: "lumivex-settings-XXXXXX".
bool isScratchName(const char* name)
{
    const size_t prefix = sizeof(kScratchPrefix) - 1;
    if (std::strlen(name) != prefix + 6 || std::memcmp(name, kScratchPrefix, prefix) != 0)
        return false;
    for (const char* c = name + prefix; *c; ++c)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// Removes the regular files of the folder open as `dirFd`, then the folder
// `name` of `parentFd`.
void removeScratch(int parentFd, const char* name, int dirFd)
{
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// A private folder for the files QSettings writes in one save, held locked
// while the save runs, and removed with them after it.
class CScratchFolder {
public:
    explicit CScratchFolder(const QString& base)
    {
        QByteArray name = encoded(base + QLatin1Char('/') + QLatin1String(kScratchPrefix) + QStringLiteral("XXXXXX"));
        if (!::mkdtemp(name.data()))
            return;
        m_iFd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_iFd < 0) {
            ::rmdir(name.constData());
            return;
        }
        ::flock(m_iFd, LOCK_EX | LOCK_NB); // a sweep leaves it while the save runs
        m_Path = QFile::decodeName(name);
    }
    ~CScratchFolder()
    {
        if (m_iFd < 0)
            return;
        const QByteArray parent = encoded(QFileInfo(m_Path).absolutePath());
        const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd >= 0) {
            removeScratch(parentFd, encoded(QFileInfo(m_Path).fileName()).constData(), m_iFd);
            ::close(parentFd);
        }
        ::close(m_iFd);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    bool IsOpen() const { return m_iFd >= 0; }
    QString File(const char* name) const { return m_Path + QLatin1Char('/') + QLatin1String(name); }

private:
    QString m_Path;
    int m_iFd = -1;
};

// Holds an exclusive lock on the file at `path` (the one that is there, also
// after another save has replaced it meanwhile) while it lives: saves of
// other instances wait for each other. Where there is no file yet, the
// folder is locked instead, so that two first saves do not both start from
// nothing; whoever finds the file made meanwhile takes the file's lock. The
// file's creator holds the folder's lock until it has put the file in
// place, so a save that sees the file sees it whole. Nothing where the file
// system has no locks.
class CFileLock {
public:
    explicit CFileLock(const QString& path)
    {
        const QByteArray name = encoded(path);
        const QByteArray folder = encoded(QFileInfo(path).absolutePath());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno != ENOENT)
                    return;
                const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dirFd < 0)
                    return;
                if (!lockWhole(dirFd)) {
                    ::close(dirFd);
                    return;
                }
                struct stat there {};
                if (::lstat(name.constData(), &there) != 0 && errno == ENOENT) {
                    m_iFd = dirFd;
                    return;
                }
                ::close(dirFd); // made meanwhile: its own lock
                continue;
            }
            struct stat held {};
            if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
                ::close(fd);
                return;
            }
            if (!lockWhole(fd)) {
                ::close(fd);
                return;
            }
            struct stat there {};
            if (::stat(name.constData(), &there) == 0 && there.st_ino == held.st_ino && there.st_dev == held.st_dev) {
                m_iFd = fd;
                return;
            }
            ::close(fd); // replaced or removed while we waited: look again
        }
    }
    ~CFileLock()
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
    }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

private:
    static bool lockWhole(int fd)
    {
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        return locked == 0;
    }

    int m_iFd = -1;
};

// A QSettings writes its file whenever its thread's events are handled after
// a change (a progress window's, while the keys are set): taken off every
// thread, it writes the working file once, when the save syncs it.
void holdUntilSynced(QSettings& settings)
{
    settings.moveToThread(nullptr);
}

// Once a run, before the first settings save outside the settings folder.
void removeScratchLeftoversOnce()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { RemoveSettingsScratchLeftovers(); });
}

// WriteSettings for a file outside the settings folder (a photographer's
// folder): QSettings writes in a private folder of the save's own, and the
// bytes it wrote take the file's place through a CReplacingFile, so that a
// save killed part-way leaves nothing beside the file but a hidden temporary
// that a later save into the folder removes. The checks are WriteSettings'.
//
// Where the private folder cannot take the save (it cannot be made, or its
// disk is read-only or full) nothing has touched the file yet: `*inPlace`
// then gets what to write beside the file instead (`write` itself, or the
// keys it set when it has run already), and the answer is false.
using SettingsWrite = std::function<bool(QSettings&)>;
bool writeSettingsElsewhere(const QString& target, const QString& base, const SettingsWrite& write,
                            SettingsWrite* inPlace)
{
    removeScratchLeftoversOnce();
    const CFileLock lock(target);
    const CScratchFolder scratch(base);
    if (!scratch.IsOpen()) {
        *inPlace = write;
        return false;
    }
    struct stat old {};
    const bool hadFile = ::stat(encoded(target).constData(), &old) == 0;
    const QString working = scratch.File("settings.ini");
    ino_t copyInode = 0;
    if (!makeWorkingCopy(target, working, &copyInode)) {
        // (An old file that cannot be read fails the save in place too.)
        *inPlace = write;
        return false;
    }

    QStringList keys;
    {
        QSettings settings(working, QSettings::IniFormat);
        holdUntilSynced(settings);
        const bool good = write(settings);
        settings.sync();
        if (!good)
            return false;
        keys = sorted(settings.allKeys());
        // Until the file is touched, a private folder whose disk did not
        // take the file (an error, or a file cut short) leaves the keys as
        // set to be written beside the file.
        QList<QPair<QString, QVariant>> values;
        for (const QString& key : keys)
            values.append({key, settings.value(key)});
        *inPlace = [values](QSettings& file) {
            file.clear();
            for (const auto& [key, value] : values)
                file.setValue(key, value);
            return true;
        };
        if (settings.status() != QSettings::NoError)
            return false;
    }
    struct stat now {};
    if (::stat(encoded(working).constData(), &now) != 0)
        return false;
    if (now.st_ino == copyInode && sameBytes(working, target))
        return true; // nothing changed

    // Read back under a name no QSettings has seen.
    const QString checked = scratch.File("checked.ini");
    if (::rename(encoded(working).constData(), encoded(checked).constData()) != 0)
        return false;
    {
        const QSettings reading(checked, QSettings::IniFormat);
        if (reading.status() != QSettings::NoError || sorted(reading.allKeys()) != keys)
            return false;
    }
    if (!endsWithNewline(checked))
        return false;
    QFile written(checked);
    if (!written.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = written.readAll();
    if (written.error() != QFileDevice::NoError)
        return false;

    *inPlace = nullptr; // a failure from here on is the file's own
    CReplacingFile file(target);
    if (!file.Open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !WriteAll(file.Device(), bytes))
        return false;
    stampAfterEarlierVersions(file.Device().handle(), hadFile, old);
    return file.Commit();
}

} // namespace

int RemoveSettingsScratchLeftovers(int minimumAgeSeconds)
{
    const QString base = privateTempFolder();
    if (base.isEmpty())
        return 0;
    return sweepLeftovers(
        base, minimumAgeSeconds, O_RDONLY | O_DIRECTORY,
        [](const char* name, const struct stat& st) {
            return isScratchName(name) && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
        },
        [](int dirFd, const char* name, int fd, const struct stat&) {
            removeScratch(dirFd, name, fd);
            struct stat gone {};
            return ::fstatat(dirFd, name, &gone, AT_SYMLINK_NOFOLLOW) != 0;
        });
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
    // Outside the settings folder no sweep would find what a killed save
    // left beside the file. A private temporary folder that cannot take the
    // save (missing, read-only or full) leaves it to be made beside the file
    // all the same.
    SettingsWrite inPlace = write;
    if (!isSettingsFolder(QFileInfo(target).absolutePath())) {
        const QString base = privateTempFolder();
        if (!base.isEmpty()) {
            inPlace = nullptr;
            if (writeSettingsElsewhere(target, base, write, &inPlace))
                return true;
            if (!inPlace)
                return false;
        }
    }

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
        holdUntilSynced(settings);
        bool good = inPlace(settings);
        settings.sync();
        if (!good || settings.status() != QSettings::NoError)
            return fail();
        keys = sorted(settings.allKeys());
    }

    // QSettings writes through a file renamed over the temporary one; the
    // same file still there with the old bytes means nothing changed, and
    // nothing is written. (The number alone does not tell: a file QSettings
    // wrote last can get the number of the copy that an earlier write of the
    // same save replaced.)
    struct stat now {};
    if (::stat(encoded(temporary).constData(), &now) != 0)
        return fail();
    if (now.st_ino == copyInode && sameBytes(temporary, target)) {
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
    observeSync(checked);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    if (!synced)
        return fail();
    stampAfterEarlierVersions(checked, hadFile, old);
    if (::rename(encoded(checked).constData(), encoded(target).constData()) != 0)
        return fail();
    syncFolderOf(target);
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

namespace {

std::mutex g_SyncsMutex;
std::multiset<QString> g_DeferredFolders;
std::function<void(const QString&)> g_SyncObserver;

QString folderKey(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

void observeSync(const QString& path)
{
    std::lock_guard<std::mutex> hold(g_SyncsMutex);
    if (g_SyncObserver)
        g_SyncObserver(path);
}

void syncFolderOf(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    {
        std::lock_guard<std::mutex> hold(g_SyncsMutex);
        if (g_DeferredFolders.count(folderKey(folder)))
            return;
    }
    SyncPath(folder);
}

} // namespace

void SyncPath(const QString& path)
{
    observeSync(path);
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

CFolderSyncsDeferred::CFolderSyncsDeferred(const QString& folder) : m_Folder(folderKey(folder))
{
    std::lock_guard<std::mutex> hold(g_SyncsMutex);
    g_DeferredFolders.insert(m_Folder);
}

CFolderSyncsDeferred::~CFolderSyncsDeferred()
{
    std::lock_guard<std::mutex> hold(g_SyncsMutex);
    const auto it = g_DeferredFolders.find(m_Folder);
    if (it != g_DeferredFolders.end())
        g_DeferredFolders.erase(it);
}

void SetSyncObserverForTesting(std::function<void(const QString&)> observer)
{
    std::lock_guard<std::mutex> hold(g_SyncsMutex);
    g_SyncObserver = std::move(observer);
}

// ---- Replacing files ----

namespace {

constexpr char kReplacingMark[] = "lumivex-";
constexpr size_t kReplacingTail = sizeof(kReplacingMark) - 1 + 6; // "lumivex-XXXXXX"

std::atomic<bool> g_bUnnamedAllowed{true};

// ".<name>.lumivex-XXXXXX" or ".lumivex-XXXXXX", as CReplacingFile names its
// files (XXXXXX: six letters or digits).
bool isReplacingName(const char* name)
{
    const size_t length = std::strlen(name);
    if (length < 1 + kReplacingTail || name[0] != '.')
        return false;
    const char* tail = name + length - kReplacingTail;
    if (std::memcmp(tail, kReplacingMark, sizeof(kReplacingMark) - 1) != 0)
        return false;
    for (const char* c = tail + sizeof(kReplacingMark) - 1; *c; ++c) {
        const bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
        if (!letter)
            return false;
    }
    return length == 1 + kReplacingTail || (length >= 3 + kReplacingTail && tail[-1] == '.');
}

// A name for the new file of `path` that nothing uses yet, or empty.
QString replacingName(const QString& path)
{
    const QFileInfo info(path);
    QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.');
    // The longest name most file systems take.
    if (encoded(prefix).size() + qsizetype(kReplacingTail) > 255)
        prefix = QStringLiteral(".");
    prefix = info.absolutePath() + QLatin1Char('/') + prefix + QLatin1String(kReplacingMark);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix + randomLetters();
        if (!exists(name))
            return name;
    }
    return QString();
}

// Once a run for each folder, before the first replacing save into it.
void removeLeftoversOnce(const QString& folder)
{
    static std::mutex s_mutex;
    static std::set<QString> s_done;
    {
        std::lock_guard<std::mutex> hold(s_mutex);
        if (!s_done.insert(folder).second)
            return;
    }
    RemoveReplacingLeftovers(folder);
}

// fsync's answer: false only where the file system took the bytes and then
// lost them (EINVAL and the like: the file cannot be synced at all).
bool synced(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        return errno != EIO && errno != ENOSPC && errno != EDQUOT;
    }
    return true;
}

} // namespace

CReplacingFile::CReplacingFile(const QString& path) : m_Path(path) {}

CReplacingFile::~CReplacingFile() { Cancel(); }

bool CReplacingFile::Open(QIODevice::OpenMode mode)
{
    if (m_iFd >= 0 || m_Path.isEmpty())
        return false;
    // The target of a symbolic link, as QSaveFile finds it (also where it
    // does not exist yet).
    QFileInfo info(m_Path);
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    m_Final = QFileInfo(depth > 0 ? info.filePath() : m_Path).absoluteFilePath();
    const QString folder = QFileInfo(m_Final).absolutePath();
    removeLeftoversOnce(folder);

    struct stat old {};
    const bool hadFile = ::stat(encoded(m_Final).constData(), &old) == 0 && S_ISREG(old.st_mode);
    // Nobody else reads the new file before it has the old one's permissions.
    const mode_t createMode = hadFile ? 0600 : 0666;
    int fd = -1;
    m_Temporary.clear();
#ifdef O_TMPFILE
    if (g_bUnnamedAllowed.load() && ::access("/proc/self/fd", X_OK) == 0)
        fd = ::open(encoded(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, createMode);
#endif
    for (int attempt = 0; fd < 0 && attempt < 10; ++attempt) {
        m_Temporary = replacingName(m_Final);
        if (m_Temporary.isEmpty())
            return false;
        fd = ::open(encoded(m_Temporary).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_Temporary.clear();
        return false;
    }
    m_iFd = fd;
    // Held until the file has its place or is gone: a later sweep leaves it.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if ((hadFile && ::fchmod(fd, old.st_mode & 07777) != 0) ||
        !m_File.open(fd, mode, QFileDevice::DontCloseHandle)) {
        Cancel();
        return false;
    }
    return true;
}

bool CReplacingFile::Commit() { return CommitAs(true); }

bool CReplacingFile::CommitWithoutReplacing() { return CommitAs(false); }

namespace {

// Renames `from` to `to` only while nothing is at `to`; EEXIST when
// something is. Where the file system cannot rename so, a hard link is
// made (which never replaces) and `from` stays for the caller to remove;
// where it has no links either, the name is looked at just before the
// rename.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to, bool* linked)
{
    *linked = false;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST || (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP))
        return false;
    if (::link(from.constData(), to.constData()) == 0) {
        *linked = true;
        return true;
    }
    if (errno == EEXIST || (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP))
        return false;
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0 || errno != ENOENT) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

bool CReplacingFile::CommitAs(bool replace)
{
    m_bNameTaken = false;
    if (m_iFd < 0)
        return false;
    bool ok = m_File.isOpen() && m_File.error() == QFileDevice::NoError && m_File.flush() &&
              m_File.error() == QFileDevice::NoError;
    m_File.close();
    if (ok)
        observeSync(m_Final);
    ok = ok && synced(m_iFd);
    if (ok && m_Temporary.isEmpty()) {
        // The unnamed file gets a name beside its place, for the rename.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_iFd);
        for (int attempt = 0; attempt < 10; ++attempt) {
            const QString name = replacingName(m_Final);
            if (!name.isEmpty() && ::linkat(AT_FDCWD, self, AT_FDCWD, encoded(name).constData(), AT_SYMLINK_FOLLOW) == 0) {
                m_Temporary = name;
                break;
            }
            if (name.isEmpty() || errno != EEXIST)
                break;
        }
        ok = !m_Temporary.isEmpty();
    }
    bool linked = false;
    if (ok && replace) {
        ok = ::rename(encoded(m_Temporary).constData(), encoded(m_Final).constData()) == 0;
    } else if (ok) {
        ok = renameWithoutReplacing(encoded(m_Temporary), encoded(m_Final), &linked);
        m_bNameTaken = !ok && errno == EEXIST;
    }
    if (ok) {
        if (!linked)
            m_Temporary.clear(); // else its second name goes in Cancel
        syncFolderOf(m_Final);
    }
    Cancel();
    return ok;
}

void CReplacingFile::Cancel()
{
    if (m_File.isOpen())
        m_File.close();
    if (!m_Temporary.isEmpty())
        ::unlink(encoded(m_Temporary).constData());
    m_Temporary.clear();
    if (m_iFd >= 0)
        ::close(m_iFd); // the lock goes with it
    m_iFd = -1;
}

int RemoveReplacingLeftovers(const QString& folder, int minimumAgeSeconds)
{
    return sweepLeftovers(
        folder, minimumAgeSeconds, O_RDONLY | O_NONBLOCK,
        [](const char* name, const struct stat& st) { return isReplacingName(name) && S_ISREG(st.st_mode); },
        [](int dirFd, const char* name, int, const struct stat& st) {
            struct stat again {};
            return ::fstatat(dirFd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.st_ino &&
                   again.st_dev == st.st_dev && ::unlinkat(dirFd, name, 0) == 0;
        });
}

void SetUnnamedReplacingFilesForTesting(bool allowed) { g_bUnnamedAllowed.store(allowed); }

} // namespace lumivex::platform
