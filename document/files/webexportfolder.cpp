#include "document/files/webexportfolder.h"

#include "platform/safesave.h"
#include "platform/userpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace WebExportFolder {

namespace {

constexpr int kFrames = 14;
const char kFrameFolder[] = "ImageSequence";
const char kPendingKey[] = "Pending";
// Finished exports that are letting their folder's lock go: a kill before the
// lock file is gone leaves it listed here for the next start to remove.
const char kUnlockingKey[] = "Unlocking";
// A running export of the same folder (another instance, the same second)
// is waited for this long; a dead one's lock is taken at once.
constexpr int kLockWaitMs = 2000;

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 || errno != ENOENT;
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isRealDir(const QString& path)
{
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that may be a link to one (the export folder the user's folder has).
bool isDir(const QString& path)
{
    struct stat st {};
    return ::stat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString parentOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// Removes from a staging or committing folder what an export writes there:
// its files, the temporary files of their writing ("<file>.XXXXXX" for the
// page, ".<file>.lumivex-XXXXXX" for the frames) and the folders, when they
// are empty then. Anything else stays, and so does the folder holding it.
// True when the folder is gone.
bool clearStaged(const QString& folder)
{
    static const QRegularExpression temporary(
        QStringLiteral("^(Web\\.html|\\d{4}\\.jpg)\\.[A-Za-z0-9]{6}$|^\\.(Web\\.html|\\d{4}\\.jpg)\\.lumivex-[A-Za-z0-9]{6}$"));
    const QStringList files = Files();
    for (const QString& sub : {QString(), QString::fromLatin1(kFrameFolder)}) {
        const QString dir = sub.isEmpty() ? folder : folder + QLatin1Char('/') + sub;
        if (!isRealDir(dir))
            continue;
        const QStringList names =
            QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            const QString relative = sub.isEmpty() ? name : sub + QLatin1Char('/') + name;
            const QString path = dir + QLatin1Char('/') + name;
            if ((files.contains(relative) || temporary.match(name).hasMatch()) && isRegularFile(path))
                ::unlink(encoded(path).constData());
        }
        if (!sub.isEmpty())
            ::rmdir(encoded(dir).constData());
    }
    ::rmdir(encoded(folder).constData());
    return !exists(folder);
}

// Carries the files of a committing folder into the export folder, each by a
// rename that is done only while its staged file is still there, so that it
// can be repeated after a stop at any point. A file whose place is taken by
// anything but a file (a folder, a link) or whose rename fails is dropped and
// returned; its old file stays.
QStringList rollForward(const QString& exportFolder)
{
    const QString committing = CommittingFolder(exportFolder);
    QStringList failed;
    ::mkdir(encoded(exportFolder).constData(), 0777);
    const QString frames = exportFolder + QLatin1Char('/') + QLatin1String(kFrameFolder);
    if (isDir(exportFolder))
        ::mkdir(encoded(frames).constData(), 0777);
    for (const QString& relative : Files()) {
        const QString from = committing + QLatin1Char('/') + relative;
        if (!isRegularFile(from))
            continue;
        const QString to = exportFolder + QLatin1Char('/') + relative;
        if ((exists(to) && !isRegularFile(to)) || ::rename(encoded(from).constData(), encoded(to).constData()) != 0) {
            ::unlink(encoded(from).constData());
            failed << relative;
        }
    }
    lumivex::platform::SyncPath(frames);
    lumivex::platform::SyncPath(exportFolder);
    clearStaged(committing);
    lumivex::platform::SyncPath(parentOf(exportFolder));
    return failed;
}

// With the export's lock held: a committing folder is carried in, a staging
// folder removed.
bool recoverLocked(const QString& exportFolder)
{
    if (isRealDir(CommittingFolder(exportFolder)))
        rollForward(exportFolder);
    if (isRealDir(StagingFolder(exportFolder)))
        clearStaged(StagingFolder(exportFolder));
    return !exists(CommittingFolder(exportFolder)) && !exists(StagingFolder(exportFolder));
}

std::unique_ptr<QLockFile> lockExport(const QString& exportFolder, int waitMs)
{
    auto lock = std::make_unique<QLockFile>(LockPath(exportFolder));
    // Only the lock of a process that has died is taken over, however old.
    lock->setStaleLockTime(0);
    if (!lumivex::platform::TakeLock(*lock, LockPath(exportFolder), waitMs))
        return nullptr;
    return lock;
}

void (*g_pBeforeUnlockHook)() = nullptr;

// One write of the journal: `add` joins the list under `key` and `remove`
// leaves it, for every change given.
struct SListChange {
    const char* key;
    QString add;
    QStringList remove;
};

void changeJournal(const QString& journal, std::initializer_list<SListChange> changes)
{
    if (journal.isEmpty())
        return;
    lumivex::platform::WriteSettings(journal, [&](QSettings& ini) {
        for (const SListChange& change : changes) {
            QStringList list = ini.value(QLatin1String(change.key)).toStringList();
            const QStringList before = list;
            for (const QString& folder : change.remove)
                list.removeAll(folder);
            if (!change.add.isEmpty() && !list.contains(change.add))
                list << change.add;
            if (list == before)
                continue;
            if (list.isEmpty())
                ini.remove(QLatin1String(change.key));
            else
                ini.setValue(QLatin1String(change.key), list);
        }
        return true;
    });
}

void changeJournal(const QString& journal, const QString& add, const QStringList& remove)
{
    changeJournal(journal, {SListChange{kPendingKey, add, remove}});
}

} // namespace

QStringList Files()
{
    QStringList files;
    for (int i = 0; i < kFrames; ++i)
        files << QLatin1String(kFrameFolder) + QString::asprintf("/%04d.jpg", i);
    files << QStringLiteral("Web.html");
    return files;
}

QString StagingFolder(const QString& exportFolder) { return exportFolder + QStringLiteral(".exporting"); }
QString CommittingFolder(const QString& exportFolder) { return exportFolder + QStringLiteral(".committing"); }
QString LockPath(const QString& exportFolder) { return exportFolder + QStringLiteral(".lock"); }

QString PlacedPath(const QString& stagedPath)
{
    const QString staging = StagingFolder(QString());
    for (const QString& relative : Files()) {
        const QString tail = QLatin1Char('/') + relative;
        if (stagedPath.endsWith(tail) && stagedPath.chopped(tail.size()).endsWith(staging))
            return stagedPath.chopped(tail.size() + staging.size()) + tail;
    }
    return stagedPath;
}
QString JournalPath() { return lumivex::platform::userSettingsFolder() + QStringLiteral("webexports.ini"); }

CStagedExport::CStagedExport(QString exportFolder, QString journal)
    : m_strFolder(std::move(exportFolder)), m_strJournal(std::move(journal))
{
}

CStagedExport::~CStagedExport()
{
    if (m_bOpen)
        clearStaged(StagingFolder(m_strFolder));
    Finish();
}

bool CStagedExport::Begin()
{
    RecoverPending(m_strJournal);
    // Listed before anything of it is on the disk.
    changeJournal(m_strJournal, m_strFolder, {});
    m_pLock = lockExport(m_strFolder, kLockWaitMs);
    if (!m_pLock || !recoverLocked(m_strFolder)) {
        Finish();
        return false;
    }
    // Listed again under the lock: a start of another instance that found
    // the folder listed but neither locked nor in use has taken it out.
    changeJournal(m_strJournal, m_strFolder, {});
    const QString staging = StagingFolder(m_strFolder);
    if (::mkdir(encoded(staging).constData(), 0777) != 0) {
        Finish();
        return false;
    }
    m_bOpen = true;
    if (::mkdir(encoded(staging + QLatin1Char('/') + QLatin1String(kFrameFolder)).constData(), 0777) != 0) {
        clearStaged(staging);
        m_bOpen = false;
        Finish();
        return false;
    }
    return true;
}

QString CStagedExport::StagedPath(const QString& relative) const
{
    return StagingFolder(m_strFolder) + QLatin1Char('/') + relative;
}

QStringList CStagedExport::Commit()
{
    if (!m_bOpen)
        return {};
    m_bOpen = false;
    QStringList failed;
    const QString staging = StagingFolder(m_strFolder);
    lumivex::platform::SyncPath(staging + QLatin1Char('/') + QLatin1String(kFrameFolder));
    lumivex::platform::SyncPath(staging);
    if (::rename(encoded(staging).constData(), encoded(CommittingFolder(m_strFolder)).constData()) == 0) {
        lumivex::platform::SyncPath(parentOf(m_strFolder));
        failed = rollForward(m_strFolder);
    } else {
        // Nothing goes in: every staged file is reported.
        for (const QString& relative : Files())
            if (isRegularFile(staging + QLatin1Char('/') + relative))
                failed << relative;
        clearStaged(staging);
    }
    Finish();
    return failed;
}

void CStagedExport::Finish()
{
    if (!m_pLock)
        return;
    // The folder leaves the journal while the lock is still held: an export
    // of another instance into the same folder that takes the lock next
    // lists it again after this, never before.
    // It is listed as letting its lock go in the same write, and leaves that
    // list once the lock file is gone.
    const bool whole = !exists(StagingFolder(m_strFolder)) && !exists(CommittingFolder(m_strFolder));
    if (whole)
        changeJournal(m_strJournal, {SListChange{kPendingKey, QString(), {m_strFolder}},
                                     SListChange{kUnlockingKey, m_strFolder, {}}});
    if (g_pBeforeUnlockHook)
        g_pBeforeUnlockHook();
    m_pLock->unlock();
    m_pLock.reset();
    if (whole)
        changeJournal(m_strJournal, {SListChange{kUnlockingKey, QString(), {m_strFolder}}});
}

bool Recover(const QString& exportFolder)
{
    if (exportFolder.isEmpty())
        return true;
    if (!isDir(parentOf(exportFolder)))
        return false; // not to be seen now (a disk not mounted): later
    if (!exists(StagingFolder(exportFolder)) && !exists(CommittingFolder(exportFolder)) &&
        !exists(LockPath(exportFolder)))
        return true;
    const std::unique_ptr<QLockFile> lock = lockExport(exportFolder, 250);
    if (!lock)
        return false;
    const bool done = recoverLocked(exportFolder);
    lock->unlock();
    return done;
}

void RecoverPending(const QString& journal)
{
    if (journal.isEmpty() || !QFileInfo(journal).isFile())
        return;
    QStringList pending, unlocking;
    {
        const QSettings ini(journal, QSettings::IniFormat);
        pending = ini.value(QLatin1String(kPendingKey)).toStringList();
        unlocking = ini.value(QLatin1String(kUnlockingKey)).toStringList();
    }
    QStringList done;
    for (const QString& folder : pending)
        if (Recover(folder))
            done << folder;
    // The lock file a finished export was killed with: taken over from the
    // dead process and so removed. One a running export holds stays listed.
    QStringList released;
    for (const QString& folder : unlocking) {
        if (!isDir(parentOf(folder)))
            continue; // not to be seen now (a disk not mounted): later
        if (exists(LockPath(folder))) {
            const std::unique_ptr<QLockFile> lock = lockExport(folder, 250);
            if (!lock)
                continue;
            lock->unlock();
        }
        released << folder;
    }
    if (!done.isEmpty() || !released.isEmpty())
        changeJournal(journal, {SListChange{kPendingKey, QString(), done}, SListChange{kUnlockingKey, QString(), released}});
}

void SetBeforeUnlockHookForTesting(void (*hook)()) { g_pBeforeUnlockHook = hook; }

} // namespace WebExportFolder
