#pragma once
// A cheap walk through a Photoshop file (PSD, and its large form PSB) before
// FreeImage reads it. FreeImage's PSD reader trusts the file's numbers: a
// bit depth it has no reader for, a side or a channel count beyond the
// format's limits, a section or a resource longer than its room, an
// RLE-packed row that runs past its byte count, a thumbnail or EXIF block cut
// short each make it write or read far outside its buffers, take gigabytes
// or never return, from a file of a few hundred bytes.

#include <cstddef>

// Whether FreeImage's PSD reader can be given the file at path (a local path
// as open takes it), its header-only load and its full load alike. False for
// a file that declares more than maxPixels pixels or that FreeImage would
// crash on, hang in or allocate gigabytes for:
// - a header with a bit depth other than 1, 8, 16 or 32, a channel count
//   other than 1 to 56, a side of 0 or beyond the format's limit (30,000
//   pixels, 300,000 in a PSB file);
// - a colour-mode section, image-resource section or layer-and-mask section
//   longer than the rest of the file; an image resource longer than the
//   rest of its section or of another signature than "8BIM" (FreeImage
//   reads its data as resources); a layer-and-mask section too short for
//   the length of its layer information;
// - a thumbnail resource shorter than its 28-byte header; a JPEG thumbnail
//   JpegBytesSafeForFreeImage refuses (a frame beyond maxPixels) or whose
//   bytes hold "8BIM" (where FreeImage's decoder gives up, FreeImage reads a
//   resource from there, reaching past the section); a raw thumbnail not of
//   24 bits a pixel, or whose rows hold fewer bytes than its width needs or
//   more than the resource; an EXIF resource holding a TIFF header without
//   the first directory's offset, or one FreeImage reads outside of (see
//   ExifBlockSafeForFreeImage); a resource 1059 ("EXIF data 3") that holds
//   anything (FreeImage stops on an assertion);
// - image data of another compression than none or RLE; raw image data
//   that ends before every channel's rows (FreeImage takes the whole bitmap
//   first and leaves empty what the file lacks); an RLE byte-count
//   table or packed rows past the end of the file (FreeImage unpacks what
//   its buffer held before); a packed row whose last run or literal needs
//   more bytes than the row's count leaves, or that goes on after it has
//   overflowed its row; packed rows that together fill less than three
//   quarters of the picture (FreeImage leaves the rest empty).
// A file without the PSD signature and version is refused too (FreeImage
// refuses it itself). True for a file that cannot be opened.
bool PsdSafeForFreeImage(const char* path, unsigned long long maxPixels);

// The same for the file's bytes in memory.
bool PsdBytesSafeForFreeImage(const unsigned char* data, size_t size, unsigned long long maxPixels);
