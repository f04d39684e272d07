#pragma once
// The folder a file dialog starts in. A folder the program remembered or
// was given may be empty (nothing remembered yet: a photograph opened from
// the command line or handed over) or gone since (a deleted folder, an
// unplugged card): Qt's dialog would then start at the file system's root,
// or type the missing path into its name field.

#include <QString>

namespace _gui {

// `folder` where it is there, else the nearest folder above it that is; for
// an empty one the user's pictures folder (the same way); home where that
// leaves none, or for a relative one.
QString DialogFolder(const QString& folder);

} // namespace _gui
