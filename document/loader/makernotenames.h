#pragma once
// Names of camera makers' tags that the image library knows only by their
// number.

#include <QString>

#include <cstdint>

// The name Exiv2 gives a tag of a maker note that FreeImage names by its
// number: `make` is the camera make the maker note is shown under ("Canon"),
// `prefix` the array FreeImage split the tag out of ("CameraSettings" of its
// key "CameraSettings:0x002E"; empty for the maker note's own directory,
// "Tag 0x0028"), `tag` the number. The name keeps the array's prefix
// ("CameraSettings:SRAWQuality"). Empty when Exiv2 has no name for the tag
// either, or reads the directory or array in another way than FreeImage does.
QString MakerNoteTagName(const QString& make, const QString& prefix, uint16_t tag);
