#pragma once
// A 16-bit RGB PNG file written on every core: the rows are filtered as
// the image library has libpng filter them (each row by None, Sub or Paeth,
// whichever gives the smallest sum of absolute differences) and deflated in independent pieces at once, as
// parallel gzip tools do. Every piece but the last ends on a sync flush and
// starts with the last 32 KB of the piece before as its dictionary, so the
// pieces put one after the other form one zlib stream, its check value
// combined from theirs, and the file is about as small as one deflated in
// one go. Each piece is one IDAT chunk; a piece is written as soon as the
// pieces before it are, so memory holds a few pieces, never the file.
//
// The chunks the caller hands over (colour profile, resolution, time,
// camera data, text) go between the header and the image data.

#include "document/files/piecesinorder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace PngEncoder {

// An ancillary chunk: its four-letter type and its data.
struct SChunk {
    QByteArray type;
    QByteArray data;
};

// The whole chunk as it stands in the file: length, type, data, CRC.
QByteArray ChunkBytes(const SChunk& chunk);

using WriteFn = PiecesInOrder::WriteFn;
// Samples of 16 bits, R, G, B in the machine's byte order.
using SImage = PiecesInOrder::SRows;

// Writes the PNG file of `image` (16 bits a sample, RGB) with `chunks`
// before its image data, deflated at zlib's `level`, on `threads` threads
// at most. False when a write failed, memory ran short or the image is
// empty; the file is then incomplete.
bool WriteRgb16(const SImage& image, const std::vector<SChunk>& chunks, int level, int threads, const WriteFn& write);

// The rows' bytes per piece (tests make pieces of a row or two).
void SetPieceBytesForTesting(size_t bytes); // 0: the default

} // namespace PngEncoder
