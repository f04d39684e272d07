#pragma once
// An 8-bit RGB JPEG file written on every core. The picture is cut into
// stripes of whole MCU rows, and each stripe is worked on a thread of its
// own with the image library's settings (baseline, the quality's tables,
// chroma halved both ways), so that its blocks are those of the picture
// encoded by libjpeg in one go and the file decodes to the same pixels.
// The stripes share Huffman tables made once from the statistics of every
// stripe (optimised coding, as the image library's): a first pass makes
// each stripe's quantised blocks with libjpeg's arithmetic (JpegBlocks:
// its colour conversion, chroma halving, transform and quantiser), counts
// their symbols as its Huffman coder would code them and keeps them; a
// second codes those at the shared tables (by an own Huffman coder of
// libjpeg's bytes where the processor packs bytes, through libjpeg's
// transcoding road elsewhere), and a restart marker after every MCU row
// joins the stripes into one scan. The quantised coefficients of the whole
// picture (three bytes a pixel: 72 MB at 24 megapixels) are held between
// the passes in one of the engine's kept blocks, where an earlier save's or
// the full-size chain's pages are; a stripe is written as soon as the
// stripes before it are, so memory holds a few stripes' output, never the
// file, each stripe held coded into a slot of another kept block. The
// first pass converts the picture an MCU row at a time (a 16-bit one taken
// at its samples' high bytes as it goes) into a slot of the first block,
// so that no 8-bit copy of the whole picture is made. Nothing the writer
// takes by the megabyte is fresh memory where the engine keeps enough.

#include "document/files/piecesinorder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace JpegEncoder {

using WriteFn = PiecesInOrder::WriteFn;
// Pixels of three bytes: blue, green, red.
using SImage = PiecesInOrder::SRows;
// Pixels of three 16-bit samples: red, green, blue; rows `stride` samples
// apart (negative for a picture stored bottom-up).
struct SImage16 {
    const uint16_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
};

// Writes the JPEG file of `image` at `quality` (1 to 100) on `threads`
// threads at most: `head` (the start of image marker and the segments that
// go before the frame: JFIF header, metadata), then the frame, the tables
// and the scan. False when a write failed, memory ran short, libjpeg refused
// the picture or `head` is no start of a JPEG file; the file is then
// incomplete.
bool WriteBgr8(const SImage& image, const QByteArray& head, int quality, int threads, const WriteFn& write);
// The same of a 16-bit picture, of which the file takes each sample's high
// byte (0x1234 becomes 0x12): the very file WriteBgr8 writes of those bytes.
bool WriteRgb16(const SImage16& image, const QByteArray& head, int quality, int threads, const WriteFn& write);

// The MCU rows of a stripe (tests make stripes of one MCU row or a few).
void SetStripeMcuRowsForTesting(int rows); // 0: the default
// Whether the AVX-512 count and the own Huffman coder may pack bytes where
// the processor can (tests take the count of processors that cannot, and
// libjpeg's coder); true at the start.
void SetPackedCountForTesting(bool allowed);

} // namespace JpegEncoder
