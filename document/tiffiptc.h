#pragma once
// IPTC records of TIFF files, read and written whole.
//
// FreeImage keeps a TIFF file's IPTC block (tag 33723) as if its count were
// in four-byte words, while the TIFF library counts it in bytes: a save puts
// down only the first quarter of the records (a caption, the keywords or the
// copyright cut off or lost), and a load parses four times the block's
// length, reading on into whatever follows it in memory (records made of
// stray bytes). These functions give the block its true length on both ways.

#include <FreeImage.h>

#include <QByteArray>

// The IPTC block FreeImage writes for the bitmap's IPTC tags (the same records
// in the same order as in a JPEG file's APP13 segment); empty when the bitmap
// has none or FreeImage makes none of them.
QByteArray SerialisedIptc(FIBITMAP* dib);

// For a bitmap FreeImage loaded from a TIFF file: its IPTC tags anew from the
// IPTC block as long as the file holds it (FreeImage keeps that block beside
// the tags, as the main directory's "IPTC/NAA" tag). A block FreeImage's IPTC
// reader would take a tag without a value from (a record version not two
// bytes long: copying the tags then crashes) leaves the bitmap without IPTC
// tags. Nothing changes for a bitmap without such a block.
void RepairTiffIptc(FIBITMAP* dib);
