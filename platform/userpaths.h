#pragma once
// Where the program keeps its files on this platform.

#include <QString>

namespace lumivex::platform {

// "$HOME/Lumivex Pro/" (with the trailing slash), the user settings folder.
QString userSettingsFolder();
// "$HOME/Vorlix Series/", where the programs of the family leave their INI files.
QString familyFolder();
// The folder privateTempFolder checks: $XDG_RUNTIME_DIR when it is set and
// absolute, else $HOME/.cache.
QString privateTempCandidate();
// The per-user temporary folder: privateTempCandidate(), created
// with mode 0700 when missing; an existing one keeps its mode (it may be
// shared), so callers keep their files in a private folder of their own
// inside. Empty when it cannot be had safely (a link in its place, not a
// folder, or a folder of another user).
QString privateTempFolder();
// Creates path (and its parents) when missing; true when it is a folder.
bool ensureFolder(const QString& path);
// The name to give a QSettings that only reads the INI file at path: path
// itself when it is a file (through links), else an empty name, which reads
// as a missing file. A named pipe in its place would hold the reader until a
// writer came; a folder or a device holds no settings.
QString settingsToRead(const QString& path);

// The longest file name `folder` takes, in bytes of the file name encoding
// (255 where the folder does not tell).
qsizetype fileNameLimit(const QString& folder);
// stem + tail, the stem shortened at its end by whole characters until the
// name takes at most `limit` bytes of the file name encoding (unchanged when
// it fits; the tail alone when even that does not).
QString fittedFileName(QString stem, const QString& tail, qsizetype limit);

} // namespace lumivex::platform
