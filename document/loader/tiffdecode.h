#pragma once
// A TIFF file's data walked where it is cheap: its first page's end pieces
// decoded by the TIFF library (the one FreeImage reads TIFF files with)
// into a small buffer, before FreeImage takes the picture's memory.

#include "document/loader/mappedfile.h"

// Whether the TIFF library decodes the first and the last strip or tile of
// the file's first page (the whole rows of about its first 16 MB; a JBIG
// strip whole) without an error. A file whose compressed data are filler (zeros, a repeated byte)
// or end before the pieces do fails at once; FreeImage would take the
// whole picture first (3.3 GB for a 50 KB Zstandard file of 23000 x 23000
// pixels at its coding's floor) and decode nothing into it. True for a
// file the TIFF library does not open (FreeImage refuses it itself) and
// for a page of no pieces.
bool TiffEndPiecesDecode(const CMappedFile& f);
