#pragma once

// The heads of PNG and JPEG results: the chunks and segments the image
// library and Exiv2 write for a bitmap's metadata, resolution and colour
// profile, taken from a small file written with them into memory, put right
// where the library writes them wrongly (see the result image writer).

#include "document/files/pngencoder.h"

#include <FreeImage.h>
#include <QByteArray>
#include <QDateTime>

#include <vector>

namespace ResultImageWriter::detail {

// A file written into memory. The library's PNG and TIFF writers report
// success after a write that put nothing down (its own memory stream does
// so when memory runs short): every write here that cannot grow the file
// is remembered, and the file is then not taken.
struct SMemorySink {
    QByteArray bytes;
    qint64 pos = 0;
    bool failed = false;

    bool Reach(qint64 end)
    {
        try {
            if (end > bytes.size())
                bytes.resize(qsizetype(end));
            return true;
        } catch (...) {
            failed = true;
            return false;
        }
    }
};

unsigned DLL_CALLCONV SinkWrite(void* buffer, unsigned size, unsigned count, fi_handle handle);
unsigned DLL_CALLCONV SinkRead(void* buffer, unsigned size, unsigned count, fi_handle handle);
int DLL_CALLCONV SinkSeek(fi_handle handle, long offset, int origin);
long DLL_CALLCONV SinkTell(fi_handle handle);

// Whether the colour profile of `dib` fills its JPEG segments exactly, so
// that the library's JPEG writer names one segment too many.
bool IccFillsJpegSegments(FIBITMAP* dib);

// The profile segments of a JPEG file in memory given the count they name.
void CountIccSegments(QByteArray& jpeg);

// The chunks a 16-bit PNG result carries before its pixels: those the image
// library and Exiv2 write for the bitmap's metadata, resolution and colour
// profile (found in a file of one pixel written with them), the camera data
// in the standard eXIf chunk instead of the legacy text chunk, and the save
// time (UTC) as the file's modification time instead of the photograph's.
bool PngResultChunks(FIBITMAP* dib, int flags, const QDateTime& saveTime, std::vector<PngEncoder::SChunk>& chunks);

// The start of a JPEG result up to its frame: the start marker, the JFIF
// header and the segments the library writes for the bitmap's metadata,
// resolution and colour profile (found in a file of one MCU written with
// them), the profile's segment count and the IPTC character set put right.
bool JpegResultHead(FIBITMAP* dib, int flags, const QByteArray& iptcDeclaration, QByteArray& head);

} // namespace ResultImageWriter::detail
