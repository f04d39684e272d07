#pragma once
// Saving files so that a disk that fills up never leaves a truncated file in
// place of a good one.
//
// QSaveFile (and QSettings, which writes through it) can report success for a
// file that was cut short: a buffered write whose flush fails at commit()
// still commits, and QSettings then reports NoError. These helpers check what
// reached the disk before a file replaces the old one.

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
// written, as QSettings does.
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

} // namespace lumivex::platform
