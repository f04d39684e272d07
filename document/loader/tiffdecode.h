#pragma once
// A TIFF file's data walked before FreeImage takes the picture's memory:
// every piece of its first page decoded by the TIFF library (the one
// FreeImage reads TIFF files with) into bounded scratch buffers.

#include "document/loader/mappedfile.h"

// Whether the TIFF library decodes every strip or tile of the file's first
// page without an error, each in turn into a scratch buffer of at most
// kTiffWalkScratch bytes (a strip larger than that row by row; a deflate,
// Zstandard, LZMA, PackBits or JPEG tile larger than that, every PixarLog
// piece and every Zstandard one of the first bit first, decoded whole
// through it by the coding's own library; an
// old-style JPEG piece larger than that by libjpeg, row by row; another
// such tile by the TIFF library row by row, shown to it as a strip, except
// ThunderScan ones), on a few threads
// whose buffers together stay within that size where the pieces allow,
// stopping at the first piece that fails. A file whose compressed data are
// filler (zeros, a repeated byte) anywhere, or end before the pieces do,
// fails; FreeImage would take the whole picture first (3.3 GB for a 50 KB
// Zstandard file of 23000 x 23000 pixels at its coding's floor) and decode
// nothing into it, or keep the filler's rows. Pieces of the codings whose
// codec decodes a whole piece into a buffer of its own (WebP, JBIG, LERC)
// are judged by their coded bytes first (a WebP or JBIG header declaring
// the piece's size): a JBIG piece of one layer decoded line by line, a
// LERC blob larger than the scratch proven by its checksum, others decoded
// only where the piece fits the scratch size (WebP's larger than that, up
// to 16383 x 16383, keep their header's judgement). LZW pieces (of the
// first bit first) are proven by their codes,
// followed as the TIFF library's decoder follows them without writing the
// bytes they give; the library decodes a piece the codes fail, and its
// verdict stands. True for a file the TIFF library does not open (FreeImage
// refuses it itself) and for a page of no pieces.
bool TiffPiecesDecode(const CMappedFile& f);

// The most a piece's decode takes at once in the walk.
constexpr unsigned long long kTiffWalkScratch = 64ull << 20;
