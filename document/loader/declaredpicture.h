#pragma once
// The picture a file of JPEG 2000, WebP, OpenEXR or a DNG camera
// file declares, read from the file's own header and structure (no
// decode): its size, its coding and the bytes of that coding the file
// holds, for the coding's floor (CodingHoldsPicture) and the memory check.

#include "document/loader/mappedfile.h"

#include <FreeImage.h>

#include <cstdint>

struct SDeclaredPicture {
    uint64_t width = 0, height = 0;
    // The coding's key in the table of floors (see SCodingFloor), under
    // `fif` (a JP2 file's code stream is keyed as a J2K one).
    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
    unsigned coding = 0;
    // The coding's units that take bytes of their own whatever they hold
    // (tiles, chunks, macroblocks), the picture's bytes as the coding's row
    // counts them, and the coded bytes the file holds.
    double units = 0, pictureBytes = 0, codedBytes = 0;
    // The memory the decode takes: the image library's bitmap and what its
    // decoder holds beside it; 0 where the image library's header load tells.
    unsigned long long decodedBytes = 0;
    // OpenEXR: the lines of a chunk (a tile's height in a tiled file).
    unsigned linesPerChunk = 0;
    // OpenEXR: a part of deep lines, which the image library composites
    // whole (its composite's memory a pixel counted in decodedBytes), and
    // the bytes its composite takes beside them for each of the part's
    // samples (a float of every channel it composites), which the header
    // does not count (ExrChunksDecode counts them).
    bool composited = false;
    unsigned long long compositedSampleBytes = 0;
    // JPEG 2000: where the code stream whose packets are still to be read
    // lies in the file (Jpeg2000PacketsRead); empty where none are.
    uint64_t streamStart = 0, streamEnd = 0;
};

enum class EDeclared {
    Unread,   // not of the format, or a header the image library refuses itself
    Declared, // read into the picture
    Damaged,  // its structure cannot hold the picture (a JPEG 2000 tile missing, a tile-part cut), or an
              // OpenEXR header OpenEXR does not read or whose picture the image library cannot
};

// Pseudo-codings: a JPEG 2000 code stream (every transform),
// a DNG camera file's samples in a coding the table does not classify.
constexpr unsigned kJpeg2000Coding = 0;
// WebP's codings by their chunk's FourCC, read big-endian.
constexpr unsigned kWebpLossyCoding = 0x56503820u;    // "VP8 "
constexpr unsigned kWebpLosslessCoding = 0x5650384Cu; // "VP8L"

// The picture the file declares, for FIF_J2K, FIF_JP2, FIF_WEBP,
// FIF_EXR and FIF_RAW (a DNG file; other camera files are Unread).
EDeclared ReadDeclaredPicture(const CMappedFile& f, FREE_IMAGE_FORMAT fif, SDeclaredPicture& p);

// Whether a camera file's sensor, in lossless JPEG as the camera library
// reads it (rawWidth x rawHeight), lies in a strip that starts no stream.
bool LosslessJpegSensorUnstarted(const CMappedFile& f, uint64_t rawWidth, uint64_t rawHeight);

// Whether OpenJPEG reads every packet of the JPEG 2000 code stream
// ReadDeclaredPicture found in `p` (at the lowest resolution, taking that
// resolution's memory alone); true where it found none to read.
bool Jpeg2000PacketsRead(const CMappedFile& f, const SDeclaredPicture& p);

// Whether OpenEXR decodes every chunk of an OpenEXR file's first part
// without an error: the data window read in bands of whole chunks (of
// linesPerChunk lines) of about kExrWalkBand bytes of floats, a tiled file
// by rows of tiles (tile by tile: read by lines, OpenEXR takes a whole row
// of tiles first, as large as the picture for tiles as tall as it), every
// line into one row of one channel (OpenEXR decodes a chunk whole whatever
// its frame buffer holds), on as many threads as OpenEXR's buffers of their
// chunks fit kExrWalkScratch (one at the least), stopping at the first that
// fails. Chunks of filler (zeros, a repeated byte) at the coding's floor, a
// chunk missing or cut fail at once; the image library would take the
// whole picture first. A file of one part (of lines, or of tiles of one
// level) in RLE, ZIP, ZIPS, PXR24, B44 or B44A compression, every channel
// at every pixel, has its chunks judged by their coded bytes instead, as
// OpenEXR's codec judges them, without a buffer of a whole chunk
// (ExrRleChunk, ExrZlibChunk, ExrB44Chunk): a chunk the codec fails fails
// the file, OpenEXR reads one where a chunk lies elsewhere. A chunk whose
// outcome in OpenEXR does not follow from its bytes (EExrChunk::Undefined)
// fails the file too, and sets `undefined` where given. A multi-part
// file's first part of deep lines has its chunks judged by their coded
// bytes (ExrDeepChunk: sample counts and samples unpacked and measured,
// without OpenEXR's compositing), then its first line composited by
// OpenEXR; one whose samples the walk cannot count fails (read in bands,
// OpenEXR would composite them all). True for a file whose header
// ReadDeclaredPicture does not declare. `deepSamples`, where given, receives the samples the chunks of
// such a first part of deep lines count where they were all judged and
// hold (0 where they were not, as for a flat part).
bool ExrChunksDecode(const CMappedFile& f, bool* undefined = nullptr, uint64_t* deepSamples = nullptr);

// The size of a band of the OpenEXR walk.
constexpr unsigned long long kExrWalkBand = 8ull << 20;
// The memory the OpenEXR walk's decodes may take side by side.
constexpr unsigned long long kExrWalkScratch = 64ull << 20;
