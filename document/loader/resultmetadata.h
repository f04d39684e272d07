#pragma once
// A result's metadata made to agree with the result, and written with Exiv2
// where FreeImage cannot write them.
//
// FreeImage writes a JPEG file's camera data (its raw EXIF block), XMP
// packet and IPTC records, and a PNG file's XMP packet; nothing of the kind
// into a JPEG 2000 file, no IPTC character set anywhere (it reads and writes
// only the records of the application record), and the EXIF and XMP data of
// a master as they were. These functions complete what it leaves. No
// exception leaves them: short of memory, they change nothing. They stand in
// the loader because the exposure reads a RAW file's own metadata with them
// too, to show what its results will carry.

#include <FreeImage.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <string>

// The IPTC character set the file at `path` declares (the coded character
// set of its envelope record, 1:90: "\x1b%G" for UTF-8), empty when it
// declares none or cannot be read.
QByteArray ReadIptcCharacterSet(const char* path);

// The character set kept with a bitmap's IPTC tags (a master's, see
// ReadIptcCharacterSet); FreeImage's own models cannot hold it.
void SetIptcCharacterSet(FIBITMAP* dib, const QByteArray& characterSet);

// The character set a result's IPTC records are to declare: the one kept
// with its tags, else UTF-8 where a record holds text beyond ASCII that is
// valid UTF-8 (the program writes its texts so); empty without records or
// for text of another, unknown character set.
QByteArray ResultIptcCharacterSet(FIBITMAP* dib);

// The record 1:90 declaring `characterSet`, or empty for none.
QByteArray IptcCharacterSetRecord(const QByteArray& characterSet);

// The IPTC block of the bitmap (SerialisedIptc) with the declaration of its
// character set (ResultIptcCharacterSet) before its records.
QByteArray DeclaredIptc(FIBITMAP* dib);

// Puts `record` (IptcCharacterSetRecord) before the IPTC records of the
// APP13 segment FreeImage's JPEG writer made (its "Photoshop 3.0" resource
// 0x0404) in the JPEG file `jpeg`. False, and nothing changed, without such
// a segment or when the segment would grow past its 65535 bytes.
bool InsertIptcRecordIntoJpeg(QByteArray& jpeg, const QByteArray& record);

// What a result says of its own making.
struct SResultStamp {
    std::string software; // the program's name and version (EXIF Software)
    QDateTime saved;      // the save time (EXIF DateTime: the modify date)
};

// The camera data and XMP packet of a result bitmap made to agree with the
// result, rewritten with Exiv2:
// - the raw EXIF block (made when the bitmap has none) gets the save time as
//   its modify date (the original and digitised dates stay), the program as
//   its Software, the bitmap's resolution (XResolution, YResolution,
//   ResolutionUnit) and, where missing, YCbCrPositioning (centred) and
//   Orientation (top left), the tags every JPEG file's camera data must hold;
//   with OffsetTime an ExifVersion of at least 0231 (the version that has
//   it: an older camera's 0220 or 0221 is raised); the maker note only
//   where it keeps the data it points at (see
//   LeaveOutMakerNoteWithDataBeside);
// - the XMP packet gets the orientation the EXIF block states (tiff:
//   Orientation), the bitmap's size (exif:PixelXDimension, PixelYDimension,
//   tiff:ImageWidth, ImageLength), the save time and the program wherever
//   the packet names them (and the raised EXIF version). A packet Exiv2
//   cannot read stays as it is.
void StampResultMetadata(FIBITMAP* dib, const SResultStamp& stamp);

// A maker note goes into a result only with every piece of data it points
// at (a preview image), whole and the same as in the master: a note whose
// data the camera data of the result would not reach (a preview behind the
// master's picture, outside its camera data) is left out of them by
// StampResultMetadata and WriteMetadataWithExiv2 and noted in the start-up
// log. A TIFF result moves the note without what lies beside it (see
// TiffMetadataAppendix): for it, this takes out of the raw EXIF block a note
// that points at data outside itself (Minolta's, older Olympus' and
// Pentax's preview), noted in the start-up log. True when a note was taken
// out.
bool LeaveOutMakerNoteWithDataBeside(QByteArray& exifRaw);

// For the bitmap of a camera RAW file's preview (DNG, or a camera's own
// RAW format) read as a master: the file's own metadata, read with Exiv2,
// instead of the preview's (a camera's preview holds few or none of them):
// - its camera data as a raw EXIF block of the make, model, description,
//   orientation, software, date, artist and copyright of its main
//   directory, its EXIF, GPS and interoperability directories and its maker
//   note, the preview's own camera data dropped; a maker note Exiv2 cannot
//   carry whole into the block is left out;
// - its XMP packet and its IPTC records where it has them; a packet Exiv2
//   cannot read as it is, as the file stores it (see DropUnreadableXmp).
// A file whose metadata Exiv2 cannot read (damaged) keeps the preview's.
// What is left out is noted in the start-up log (NoteLeftOutOfResult). The
// result writer then treats them as a JPEG master's (orientation, size,
// maker-note rules, damaged blocks).
void TakeRawFilesOwnMetadata(FIBITMAP* master, const char* path);

// Takes a damaged XMP packet (one Exiv2 cannot read: not well-formed XML,
// or a property stated twice) off the bitmap: copied into a result, readers
// fail on the whole packet, and its orientation and sizes cannot be brought
// up to date. A packet written twice over, or after stray bytes, keeps its
// first packet when that one reads. The camera data and IPTC records stay.
// True when a packet was taken off.
bool DropUnreadableXmp(FIBITMAP* dib);

// Takes a damaged EXIF block (one Exiv2 cannot read) off the bitmap: copied
// into a result byte for byte, readers fail on the camera data, and the
// program's own tags cannot be stamped into it. The result's camera data are
// then the program's own; IPTC records and the XMP packet stay. True when a
// block was taken off.
bool DropUnreadableExif(FIBITMAP* dib);

// Whether the bitmap carries what WriteMetadataWithExiv2 writes.
bool HasResultMetadata(FIBITMAP* dib);

// The bitmap's raw EXIF block, IPTC records (with their character set) and
// XMP packet written into `file`, a PNG or JPEG 2000 file in memory, with
// Exiv2. False, and `file` as it was, when Exiv2 cannot write them.
bool WriteMetadataWithExiv2(QByteArray& file, FIBITMAP* dib);

// The primaries and white point of an RGB matrix profile as chromaticities
// (x, y of red, green, blue and white, in this order): its colorants and
// white point taken back from the D50 adaptation a profile states them in
// (its own adaptation matrix, else Bradford's). False for a profile without
// them.
bool ProfilePrimaries(const QByteArray& profile, float xy[8]);

// A profile of the same primaries and white point as the RGB matrix profile
// `profile`, with a linear tone curve and its description marked so: the
// colour space of a float result, whose samples are linear light. Empty for
// a profile that is no such matrix profile (a table-based one).
QByteArray LinearProfile(const QByteArray& profile);

// The colour space of a float result whose photograph states none (readers
// take such a photograph for sRGB): a version 4 display profile of sRGB's
// primaries and D65 white point, adapted to D50 by Bradford's matrix, with a
// linear tone curve, described "sRGB (linear)". Empty only when memory runs
// out.
QByteArray LinearSrgbProfile();

// Whether the tone curves of the RGB profile `profile` (its red, green and
// blue TRC tags: tables, gammas or parametric curves) are each the sRGB
// curve, within half an 8-bit level anywhere: an sRGB profile's, a Display
// P3 profile's. False for another curve (Adobe RGB's power of 2.2, a linear
// one), a table-based profile or a profile that cannot be read.
bool ProfileHasSrgbCurve(const QByteArray& profile);

// The primaries `xy` (see ProfilePrimaries) put into a file in memory: an
// OpenEXR file's "chromaticities" header attribute (the offsets after the
// header moved on), a Radiance file's PRIMARIES header line. False, and the
// file as it was, for a file of another layout or one that states them.
bool AddExrChromaticities(QByteArray& exr, const float xy[8]);
bool AddRadiancePrimaries(QByteArray& hdr, const float xy[8]);
