#pragma once
// The one rule of the format checks (formatchecks.h): the least a file of a
// coding takes for the picture it declares.

#include <FreeImage.h>

// The floor of every coding FreeImage is given data of: the least a file
// of that coding takes for the picture it declares. A file below it cannot
// hold its picture and is refused as damaged before the picture's memory is
// taken (FreeImage takes the whole picture first and decodes nothing into
// it: gigabytes and minutes for a file of a few hundred bytes). Each coding
// is one row of one table (kCodingFloors in codingfloors.cpp), keyed by the
// format and the coding's own number in it (a TIFF file's Compression, a
// BMP file's, a JPEG frame's start marker, ...): the least bits a row of
// the picture takes, and the most bytes of the decoded picture one byte of
// the coding gives. A coding not in the table has the conservative floor
// kUnlistedCoding: one byte for each byte of the picture.
struct SCodingFloor {
    FREE_IMAGE_FORMAT fif;
    unsigned coding;
    // Bits every row of the picture takes at the least (a row code, a mark).
    double leastBitsPerRow;
    // The most bytes of the picture one byte of the coding gives; 0 for a
    // coding that has no such bound (an arithmetic coder codes a picture of
    // one colour in next to nothing): its files are judged by the memory
    // check alone, which covers what a real file of the picture costs.
    double mostBytesPerByte;
    // Bytes of the picture its first codes may give beyond that (a small
    // picture's headers and tables).
    double slack;
};

// Codings of no file format of their own: the JPEG stream of a thumbnail
// that FreeImage decodes with the file's header, before the memory check
// (an EXIF or JFXX thumbnail, a RAW file's or a Photoshop file's preview).
constexpr unsigned kEmbeddedJpegCoding = 0x100;
// Pseudo-codings of formats with one coding besides "none".
constexpr unsigned kRunLengthCoding = 1;

// The row of the table for the format's coding, kUnlistedCoding's numbers
// where the table has none.
SCodingFloor CodingFloor(FREE_IMAGE_FORMAT fif, unsigned coding);

// Whether `codedBytes` of the coding can hold a picture of `rows` rows that
// decodes into `pictureBytes` bytes (the rows of the coding's samples, as
// the file declares them): the one rule every format's check (formatchecks.h) asks.
bool CodingHoldsPicture(FREE_IMAGE_FORMAT fif, unsigned coding, double rows, double pictureBytes, double codedBytes);
