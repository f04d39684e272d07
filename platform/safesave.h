#pragma once
// Saving files so that a disk that fills up never leaves a truncated file in
// place of a good one.
//
// QSaveFile (and QSettings, which writes through it) can report success for a
// file that was cut short: a buffered write whose flush fails at commit()
// still commits, and QSettings then reports NoError. These helpers check what
// reached the disk before a file replaces the old one.

#include <QFile>
#include <QString>

#include <functional>

class QIODevice;
class QLockFile;
class QSaveFile;
class QSettings;

namespace lumivex::platform {

// Writes the INI file `path` through QSettings on a temporary file beside it:
// `write` gets a QSettings that shows the file as it is now (as one opened on
// `path` would) and changes it; returning false abandons the save. The
// temporary file replaces `path` only when QSettings reports no error and a
// fresh reading of it gives exactly the keys written and it ends with a
// newline, as QSettings' output always does (a truncated file is a prefix of
// it). The bytes are those QSettings writes on `path` itself. True when the
// file holds the new contents, or nothing changed; false leaves the old file
// byte-identical and no temporary file behind. A symbolic link's target is
// written, as QSettings does. Outside the settings folder QSettings writes
// in a private folder of the save's own and the file takes its place through
// a CReplacingFile, so that a save killed part-way leaves nothing visible
// beside it (and no lock file); saves of the file wait for each other through
// a lock on the file itself. Where the private temporary folder cannot take
// the save (read-only, full, or not to be made), it is made beside the file
// as in the settings folder.
bool WriteSettings(const QString& path, const std::function<bool(QSettings&)>& write);

// Removes what settings saves killed part-way left in the user settings
// folder, which holds the program's own files only: a temporary file
// "<file>-XXXXXX" (a settings file's exact name, a dash and six letters or
// digits), its lock "<file>-XXXXXX.lock" and the file QSettings writes it
// through, "<file>-XXXXXX.YYYYYY", where <file> is a settings file
// of the folder ending in ".ini", only when it is older than ten seconds and
// no living process holds the lock "<file>.lock" that every save of the file
// holds while its temporary files exist; a dead owner's "<file>.lock" (and
// "<file>.lock.rmlock") goes with them. Other folders and names are never
// touched. WriteSettings does the same for its own file before each save of
// a file of that folder. Returns the number of temporary files and their
// locks removed.
int RemoveSettingsLeftovers();

// Removes what settings saves of files outside the settings folder, killed
// part-way, left in the private temporary folder: a folder
// "lumivex-settings-XXXXXX" of the save's own with the files QSettings
// wrote there, when it is at least `minimumAgeSeconds` old and no living save
// holds it (an hour where the file system has no locks). Such a save writes
// nothing beside its file but the hidden temporary of a CReplacingFile, and
// sweeps these folders before its first save in a run. Returns the number of
// folders removed.
int RemoveSettingsScratchLeftovers(int minimumAgeSeconds = 10);

// Writes all of data; false when the device took fewer bytes.
bool WriteAll(QIODevice& device, const char* data, qint64 size);
bool WriteAll(QIODevice& device, const QByteArray& data);

// Flushes the buffered bytes and commits the file only when everything was
// written (QSaveFile::commit() can succeed after a failed flush); otherwise
// cancels it, which leaves the old file as it was. `written` is the caller's
// own account of its writes (false after a short one).
bool CommitWhole(QSaveFile& file, bool written = true);

// Takes `lock` (a QLockFile on `path`) within waitMs (negative: as long as it
// takes), as QLockFile::tryLock does, and also when the lock file is empty:
// QLockFile makes it and writes its owner into it right after, so one that
// stays the same empty file for a quarter second was left by a process
// killed in between; no owner can be told from it and QLockFile would never
// (without an age limit) or only after its stale time take it over. An
// empty lock file is taken over only with a wait of a quarter second or more.
bool TakeLock(QLockFile& lock, const QString& path, int waitMs);

// Flushes a file or folder to the disk, as far as the file system lets us.
void SyncPath(const QString& path);

// While one lives, the saves of this process that put a file into `folder`
// (CReplacingFile, WriteSettings) do not flush the folder after their rename:
// its owner flushes it once, when the names it relies on are all there (a
// save that renames its files on and flushes the folder after that). The
// files themselves are flushed as always.
class CFolderSyncsDeferred {
public:
    explicit CFolderSyncsDeferred(const QString& folder);
    ~CFolderSyncsDeferred();
    CFolderSyncsDeferred(const CFolderSyncsDeferred&) = delete;
    CFolderSyncsDeferred& operator=(const CFolderSyncsDeferred&) = delete;

private:
    QString m_Folder;
};

// Tests: `observer` hears the path of every file and folder these helpers
// flush to the disk (those QSaveFile and QLockFile flush themselves not);
// empty: nobody.
void SetSyncObserverForTesting(std::function<void(const QString&)> observer);

// A file written beside its place and put there only when it is whole, for
// files in the photographer's own folders. QSaveFile does the same, but where
// the file system has no unnamed files a save killed part-way leaves its
// temporary "<name>.XXXXXX" beside the photograph for good, under a name a
// photographer may have given a file of their own.
//
// Here the file is written unnamed where the file system allows it, and is
// named only for the instant before its rename into place; elsewhere it is
// written as ".<name>.lumivex-XXXXXX" (".lumivex-XXXXXX" for a name too long
// for that). Its save holds it locked all the while. A killed save leaves at
// most such a file, which RemoveReplacingLeftovers takes away; the first
// replacing save into a folder in each run of the program does that for the
// folder. As with QSaveFile, a symbolic link's target is written, an existing
// file keeps its permissions and a new one gets 0666 less the umask.
class CReplacingFile {
public:
    explicit CReplacingFile(const QString& path);
    ~CReplacingFile(); // a file not committed is removed
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Makes the new file, open with `mode` (write-only, perhaps unbuffered).
    bool Open(QIODevice::OpenMode mode);
    // The new file, to write through once it is open.
    QFile& Device() { return m_File; }
    // Flushes the new file to the disk and renames it over the old one. False
    // when a write, the flush or the rename failed or the save was cancelled:
    // the old file stays as it was and the new one is removed.
    bool Commit();
    // Commit for a name chosen because no file had it (another program, or
    // another instance of this one, may take it meanwhile): the new file
    // takes the path only while nothing is there. False when a file has
    // appeared there, which stays as it is (NameTaken() tells), or as Commit.
    bool CommitWithoutReplacing();
    bool NameTaken() const { return m_bNameTaken; }
    // Drops the new file at once.
    void Cancel();

private:
    QString m_Path;
    QString m_Final;
    QString m_Temporary; // empty while the file has no name
    QFile m_File;
    int m_iFd = -1;
    bool m_bNameTaken = false;

    bool CommitAs(bool replace);
};

// Removes what killed replacing saves left in `folder`: regular files named
// as CReplacingFile names its files, that no living save holds and that are
// at least `minimumAgeSeconds` old (an hour where the file system has no
// locks). Nothing else is touched. Returns the number removed.
int RemoveReplacingLeftovers(const QString& folder, int minimumAgeSeconds = 10);

// Tests of file systems without unnamed files: false makes every
// CReplacingFile a named one.
void SetUnnamedReplacingFilesForTesting(bool allowed);

} // namespace lumivex::platform
