#pragma once
// Names of camera makers' tags that the image library knows only by their
// number.

#include <QString>

// The name Exiv2 gives a tag of a maker note that FreeImage names by its
// number: `make` is the camera make the maker note is shown under ("Canon"),
// `name` FreeImage's key for the tag, "Tag 0x0028" in the maker note's own
// directory or "CameraSettings:0x002E" in one of the arrays FreeImage splits
// into tags. The name keeps the array's prefix ("CameraSettings:SRAWQuality").
// Empty when Exiv2 has no name for the tag either, or reads the directory or
// array in another way than FreeImage does.
QString MakerNoteTagName(const QString& make, const QString& name);
