#pragma once
// Metadata of TIFF files beyond what FreeImage writes: the IPTC records read
// and written whole, and the master's camera data (EXIF).
//
// FreeImage keeps a TIFF file's IPTC block (tag 33723) as if its count were
// in four-byte words, while the TIFF library counts it in bytes: a save puts
// down only the first quarter of the records (a caption, the keywords or the
// copyright cut off or lost), and a load parses four times the block's
// length, reading on into whatever follows it in memory (records made of
// stray bytes). These functions give the block its true length on both ways.

#include <FreeImage.h>

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

// FreeImage_FindFirstMetadata, but no search for a model without tags: the
// library hands out a dangling first tag for a model that is there and empty
// (a TIFF file with a colour profile and no other tag loads with such a main
// directory, and a copy of its metadata carries it on).
FIMETADATA* FindFirstTag(FREE_IMAGE_MDMODEL model, FIBITMAP* dib, FITAG** tag);

// The IPTC block FreeImage writes for the bitmap's IPTC tags (the same records
// in the same order as in a JPEG file's APP13 segment); empty when the bitmap
// has none or FreeImage makes none of them.
QByteArray SerialisedIptc(FIBITMAP* dib);

// The bitmap's IPTC tags cut so that the block FreeImage writes for them
// stays within `budget` bytes (one APP13 segment holds 65506) and is made
// of records of standard length: FreeImage's JPEG writer gives up on a
// block of more than one segment (the result is not written at all), and
// writes a value of 32 KB or more with a length the readers take for an
// extended one. The tags named in `kept` stay as they are; of the others
// (in FreeImage's order) each stays while it fits, of the keywords and
// supplemental categories (one record each, kept as one tag joined by ';')
// as many as fit. A tag that does not fit, or whose record cannot be
// written, is left out.
constexpr size_t kIptcSegmentBlock = 65506;
void FitIptcToBlock(FIBITMAP* dib, size_t budget, const std::vector<std::string>& kept = {});

// FreeImage's IPTC writer (JPEG files, and the block SerialisedIptc makes)
// puts the parts of a list down back to front, while its reader reads them
// in the order of the file. Turns the keywords and supplemental categories
// of the bitmap round, right before it is written, so that the file holds
// them in the order the tags give. Only for a bitmap about to be written.
void PutIptcListsInWriterOrder(FIBITMAP* dib);

// For a bitmap FreeImage loaded from a TIFF file: its IPTC tags anew from the
// IPTC block as long as the file holds it (FreeImage keeps that block beside
// the tags, as the main directory's "IPTC/NAA" tag). A block FreeImage's IPTC
// reader would take a tag without a value from (a record version not two
// bytes long: copying the tags then crashes) leaves the bitmap without IPTC
// tags. Nothing changes for a bitmap without such a block.
void RepairTiffIptc(FIBITMAP* dib);

// The bitmap's raw EXIF block (FIMD_EXIF_RAW, "Exif\0\0" and a TIFF
// structure) read into its main, EXIF, GPS, maker-note and interoperability
// models, as FreeImage reads a JPEG photograph's camera data (what these
// models held before is replaced). A bitmap without such a block, or with
// one larger than a JPEG segment takes, keeps its models.
void ReadExifRawIntoModels(FIBITMAP* dib);

// FreeImage_Load(FIF_TIFF, path, flags) of a file FrameHeaderLoadable takes
// (none otherwise: FreeImage's reader would crash on it, even without
// pixels), except that FreeImage's IPTC reader is never given a block it
// would read past: it takes the block for four
// times its length and walks its records as long as they seem to go on, and
// in a file of the other byte order than the host's it turns four times the
// block's bytes around (written past the block). The directories it reads
// metadata from (the first; the next one and the first sub-directory, for a
// thumbnail) are checked; the IPTC entries of those whose block it would
// read past, or turn around, are hidden from it (the file is read through
// FreeImage's IO functions, the directory served without them). The
// photograph loads as before; the first directory's block is then put
// beside the tags as FreeImage keeps it ("IPTC/NAA", see RepairTiffIptc)
// and its records read as far as the block holds them. Nor is it given an
// 8-bit grey or palette directory without a SamplesPerPixel entry (legal:
// one sample is the default), which it reads as grey with alpha, a byte past
// each strip or tile: such a directory is served with the entry, moved to
// the end of the file (its next link kept, the links to it pointed there).
// The pixels are those FreeImage reads of it, without a table of
// transparency. Nor is it given a directory's colour profile: it copies the
// profile from the TIFF library's directory only after reading the EXIF
// directory, which frees it (a photograph with camera data lost its
// profile). The profile entries are hidden from it and the first
// directory's profile (BYTE, ASCII or UNDEFINED bytes within the file) is
// attached to the bitmap as the file holds it. The pieces of the first page
// are walked (TiffPiecesDecode) for a load of the pixels, the thumbnail's
// for every load, unless `piecesWalked` (the caller walked them just
// before). A first page the one pass reads (TiffReadInOnePass: deflate,
// LZW, PackBits, Zstandard, LZMA or JPEG RGB or grey, as cameras and photo
// programs write them) is not
// walked: its pixels are decoded once, into the bitmap, the header taken
// from FreeImage's header-only load as above, the pixels over a kept block
// (unload the bitmap with UnloadBitmap, which gives the block back); a
// piece that fails gives no bitmap.
FIBITMAP* LoadTiff(const char* path, int flags, bool piecesWalked = false);

// For a bitmap FreeImage loaded from the TIFF file at `path`: the rational
// values of its EXIF tags (exposure time, aperture, ...) as the file holds
// them. FreeImage's TIFF reader takes them as floating-point numbers and
// turns each back into a fraction upside down (an exposure of 1/250 s reads
// as 250 s, f/5.6 as f/0.18). Tags of the main and the EXIF directory whose
// type and count match the file's entry are set anew.
void RepairTiffRationals(FIBITMAP* dib, const char* path);

// What is put after a TIFF file FreeImage has written so that it holds its
// whole IPTC block and the master's camera data. FreeImage's TIFF writer
// keeps neither: it cuts the IPTC block (see above) and writes none of the
// EXIF tags. `directory` holds the file's main directory as written (entry
// count, entries, next offset), in the file's byte order (`little`); `end`
// is the file's size. The appendix, written at `end`, holds
// - the whole IPTC block (`iptc`, when the directory has an IPTC entry),
//   padded with zeros to whole four-byte words, at least one zero, its
//   entry of type LONG counting those words;
// - from the raw EXIF block (`exifRaw`, "Exif\0\0" and a TIFF structure, as
//   FreeImage keeps it for a JPEG file) the EXIF and GPS directories with
//   their values in the file's byte order (with the maker note where its
//   layout is known: a note whose directory counts its offsets from the
//   start of the camera's structure, as a Canon camera's does, is moved
//   with its offsets; one that counts them from a header of its own goes as
//   it is; without the interoperability directory,
//   and the tags of compressed data only: ComponentsConfiguration,
//   CompressedBitsPerPixel, PixelXDimension, PixelYDimension), and the description, make, model, software, date, artist
//   and copyright of its first directory where the file has none of them;
// - a new main directory: the old entries (the IPTC entry given the whole
//   block) and the new ones in tag order. `directoryOffset` is its offset,
//   for the header.
// False, and nothing to write, when there is nothing to add or the
// directory or the EXIF block is not of the shape described.
struct STiffAppendix {
    QByteArray bytes;
    uint32_t directoryOffset = 0;
};
bool TiffMetadataAppendix(const QByteArray& directory, bool little, uint64_t end, const QByteArray& iptc,
                          const QByteArray& exifRaw, STiffAppendix& out);

// A raw EXIF block ("Exif\0\0" and a TIFF structure, as FreeImage keeps it
// for a JPEG file and its JPEG writer stores it) of the camera data of the
// TIFF file at `path`: the description, make, model, software, date, artist and
// copyright of its main directory and its EXIF and GPS directories (without
// the interoperability directory; with the maker note where its layout is
// known, see TiffMetadataAppendix), in the file's byte order. FreeImage
// gives a TIFF master no such block, so a result saved from one kept none
// of its camera data. A value larger than 64 KB is left out, with its line
// in the start-up log (NoteLeftOutOfResult); the block may pass one JPEG
// segment (see FitMetadataToJpeg). Empty when the file has none.
QByteArray ExifRawFromTiff(const char* path);

// The bitmap's metadata as FreeImage's JPEG writer can store them: it writes
// an XMP packet or a raw EXIF block of more than one segment's 65504 bytes
// in pieces, the later ones taken by readers for no part of it (the packet
// read back as its last piece, the camera data cut). Such a packet is left
// out; such a block is made anew of its directories without the maker note,
// the interoperability directory and the thumbnail, and, while it is still
// too large, without its largest value. Each part left out has its line in
// the start-up log.
void FitMetadataToJpeg(FIBITMAP* dib);

// The bitmap's metadata as FreeImage's TIFF writer can store them: it
// crashes on a main-directory tag it knows as a tag of the EXIF directory
// (exposure time, aperture, ISO speed, ... where a TIFF/EP file or an odd
// JPEG file keeps them), writes none of the main directory's EXIF tags with
// the TIFF library it is built with, and has that library print "unknown
// tag" on standard error for every EXIF tag whenever the bitmap has any.
// The main directory's tags are left out (the result gets its camera data
// from the raw EXIF block, see TiffMetadataAppendix).
void FitMetadataToTiff(FIBITMAP* dib);

// A master's EXIF data as they fit a result saved from it. With `upright`
// (a master whose pixels are read turned upright by its orientation: a JPEG
// photograph, a camera RAW file) a copied orientation other than 1 (top
// left) would have every viewer turn the upright result once more: it is
// set to 1, in the tags and in the raw EXIF block FreeImage's JPEG writer
// stores as it is. That block also loses the camera's thumbnail (its next
// directory), a picture of the photograph before it was finished.
void FitExifToResult(FIBITMAP* dib, bool upright);

// The EXIF pixel size (PixelXDimension, PixelYDimension) that a result
// bitmap carries from its master, set to the bitmap's own width and height,
// in the tags and in the raw EXIF block the JPEG and TIFF writers store. A
// result turned upright, cropped or saved in preview size otherwise states
// the size of the photograph as the camera stored it. Entries of one SHORT
// or LONG are written as one LONG (a TIFF reader takes no other type);
// others are left as they are.
void FitExifSizeToResult(FIBITMAP* dib);

// The TIFF library's errors and warnings, which it prints on standard error
// (a good photograph's EXIF directory gives dozens), appended to the start-up
// log ("startup.log" in the user settings folder) instead, one line each:
// nothing on the terminal. Its complaints about tags it is asked for and does
// not know ("unknown tag": the image library asks it for every EXIF tag of a
// directory) are no news about the file and are left out, and of one load or
// save only the first 500 messages are noted. Installed once; the TIFF loads
// and saves call it (each call starts the count anew), and so does the
// start-up.
void RouteTiffLibraryMessages();
