#pragma once
// Fuji's compressed sensor (RAF): its header, its strips and the walk of
// their coding that tells whether each strip holds the bits of its lines.
//
// The camera library decodes the strips on threads of their own and a strip
// whose bits end before its lines fails there with nothing to catch it: the
// whole program ends. The walk reads each strip as that decoder reads it
// (the same line buffers, gradients and codes, in one scratch of a few
// kilobytes a strip), so a strip it passes is one the decoder reads through.

#include "document/loader/mappedfile.h"

#include <cstdint>
#include <vector>

// The compressed sensor's header (16 bytes, big-endian) as the camera
// library takes it, and where its strips lie.
struct SFujiCompressedSensor {
    unsigned type = 0;  // 16: X-Trans, 0: Bayer
    unsigned bits = 0;  // 12, 14 or 16 a sample
    unsigned rawWidth = 0, rawHeight = 0;
    unsigned blocks = 0; // strips across, each 768 columns
    unsigned lines = 0;  // lines of 6 rows, each strip's
    uint64_t sizesAt = 0; // the strips' sizes (a big-endian word each)
    uint64_t stripsAt = 0; // the first strip; the others follow it
};

// Reads the header at `at` with the camera library's own validation; false
// where the library would not take it as a compressed sensor.
bool ReadFujiCompressedHeader(const CMappedFile& f, uint64_t at, SFujiCompressedSensor& s);

// Where the camera library may take the compressed sensor's header from in
// a RAF file: the word at byte 100, and the data offsets the TIFF structures
// it reads give (the one that word points to, where it points to Fuji's raw
// directory rather than the header, and the preview's EXIF structure), each
// from its structure's start. Empty for a file that is no RAF file.
std::vector<uint64_t> FujiCompressedHeaderOffsets(const CMappedFile& f);

// A strip's walk: whether its bits last its lines (the bytes the decoder
// reads are the strip's, then one zero byte: it fails on reading the last
// bit of that), the bits its lines take, and where the first line holding a
// code out of the samples' range ends (the decoder reports such a line as
// damaged data), UINT64_MAX where none does.
struct SFujiStripWalk {
    bool held = false;
    uint64_t bitsTaken = 0;
    uint64_t firstOutOfRangeLineEnd = UINT64_MAX;
};
SFujiStripWalk WalkFujiStrip(const SFujiCompressedSensor& s, const unsigned char* data, uint64_t size);

// Whether every strip of the compressed sensor at the header the camera
// library reads holds its lines, for a file the library decodes as one:
// false where no header it takes is found there, where its samples are of
// 16 bits (the library has no coding for them), where the strips' sizes or
// a strip lie past the file's end, where a strip's bits end before its
// lines, or where the first report of a code out of range may come while
// the file's stream stands at its end.
bool FujiCompressedStripsHold(const CMappedFile& f);
