#pragma once
// Cheap checks of image files before FreeImage reads them: what FreeImage's
// readers of some formats would follow unchecked (a crash, gigabytes taken
// for a file of a few bytes) is found from the file's own structure. Each
// check is true for a file it cannot read (FreeImage refuses that itself).

#include <FreeImage.h>

// Whether FreeImage's RAW reader may be given the file. It hands a RAW
// file's embedded JPEG preview to its JPEG reader on every load (the header
// load and the full decode too: it takes the metadata from it), so every
// such JPEG must pass JpegBytesSafeForFreeImage. They are found through the
// file's TIFF structure (the directories reached from the first: the chain,
// sub-directories and the EXIF directory): the JPEGs that a strip, a tile, a
// JPEG thumbnail (offset and length) or a tag's own value start with. In a
// RAF file, the JPEG its header points to. A thumbnail in a directory without
// a compression tag is read as a bitmap into a buffer of the directory's
// image size whatever its length: it must not be longer than the image's
// samples. True for a file of another layout.
bool RawPreviewsSafeForFreeImage(const char* path, unsigned long long maxPixels);
