#pragma once
// The preset library's files: the factory folder beside the program, the
// user presets "lumivexpp_vu_%06i.ini" in the user settings folder, the
// numbering of new user presets and the reading of a preset file's header.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class CPostProcessing;
class QLockFile;

namespace PresetFiles {

// "<application folder>/settings/" and the user settings folder, each with
// a trailing "/".
QString FactoryFolder();
QString UserFolder();
// The name filters of factory presets (format version 3) and user presets.
QString FactoryFilter();
QString UserFilter();
// Files of a folder matching the filter, sorted by name.
QStringList List(const QString& folder, const QStringList& filters);
// Whether a preset file name (not its folder) names a user preset.
bool IsUserPresetName(const QString& path);
// The path of the next user preset: 1 + the highest number among the user
// presets' names (0 without any), skipping every path that exists. Empty
// when no free number is left.
QString NextUserPresetPath();
// Copies a preset file into the library under the free name `to`, with the
// source's permissions; false when `to` is taken or anything fails, which
// leaves nothing under `to`. A copy killed part-way leaves at most a hidden
// temporary that a later save into the folder removes (QFile::copy left a
// "qt_temp.XXXXXX" in the settings folder for good where the file system has
// no unnamed files).
bool CopyIntoLibrary(const QString& from, const QString& to);
// Swaps two preset files in one step, so that each name holds the other's
// file (renameat2 with RENAME_EXCHANGE): a swap killed or failed never
// leaves one file under both names. Unsupported: the file system cannot
// exchange, a file is missing or the two are on different file systems;
// nothing was changed. Failed: nothing was changed either.
enum class ESwap { Swapped, Unsupported, Failed };
ESwap SwapFiles(const QString& a, const QString& b);

// Two instances of the program may run at once on one library; each shows
// the library as it was when it read it.
//
// The lock "presets.lock" of the user folder, held while a new file of the
// library is numbered, written and put in place (a copy, an import, a save
// that needs a new file), so that two instances never take one number or
// the other's temporary file. Null when it cannot be had within half a
// minute (the folder cannot be written, and the write will say so); a
// caller then leaves the files the lock guards alone.
std::unique_ptr<QLockFile> LockLibrary();
// Saves a preset to its file (ToOwnSettings). Where another instance has
// put another preset in that file meanwhile (a move, or a delete and a new
// preset of the same number), a user preset is saved as a new preset of the
// library and the chain takes its path: neither preset is lost. False when
// nothing was written.
bool SaveOwnPreset(CPostProcessing& chain);
// Removes the preset file `path` when it holds the preset of time stamp
// `stamp` (as CPostProcessing reads it), under the lock of every save of the
// file; a file that now holds another instance's other preset stays. True
// when the preset is no longer there.
bool RemoveOwnPreset(const QString& path, uint32_t stamp);

// The header of a preset file as the library compares it.
struct SHeader {
    bool hasTimeStamp = false, hasDisplayName = false, hasCategory = false;
    QString timeStamp, displayName, category;
    bool hasVersion = false;
    int family = 0, major = 0, minor = 0, build = 0;
};
SHeader ReadHeader(const QString& path);
// ReadHeader of a file read before and unchanged since (same inode, size,
// modification and change time) from memory; the import check compares a
// preset with the header of every preset of the library.
SHeader CachedHeader(const QString& path);

// Import check codes: 0 importable, 1 no TimeStamp, 2 no DisplayName,
// 3 no Category, 4 other family or newer version, 5 already in the library.
int CheckImportable(const QString& path);

} // namespace PresetFiles
