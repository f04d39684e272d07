#pragma once
// The export steps: the image mode decision, the read-out loop that streams
// the host's image into the hand-off file, and the hand-off file itself.

#include "plugin/ConvertBuffer.h"
#include "plugin/DataGlobal.h"

#include <cstddef>
#include <string>

namespace _exp {

// One data request: a one-row rectangle and the planes asked for.
struct SExportRegion {
    VRect rect{0, 0, 0, 0};
    int16 loPlane = 0;
    int16 hiPlane = 0;
    // Pixels of one row of the rectangle (0 for an empty or reversed one).
    unsigned GetNumPixel() const;
};

bool IsRGBMode(const ExportRecord* record);
bool IsGrayMode(const ExportRecord* record);
// 0 unsupported; 1..3 RGB 8/16/32-bit; 4..6 grey 8/16/32-bit.
unsigned GetInputMode(const ExportRecord* record);
// 0 none, 1 8-bit, 2 16-bit, 3 32-bit.
unsigned GetInputDepth(const ExportRecord* record);
// 0 none, 1 PPM, 2 PFM.
unsigned GetExportMode(const ExportRecord* record);
// Bytes of one pixel as the host delivers it (all planes); 0 for input depth
// 0 or no planes.
size_t GetInputBytesPerPixel(const ExportRecord* record);
// Pixels of one request: what the conversion holds, and no more bytes than
// the host's maxData; 0 when not one pixel fits (or input depth 0).
unsigned GetChunkPixels(const ExportRecord* record, unsigned maxPixel);
// Whether the conversion takes the record's plane count.
bool PlanesSupported(const ExportRecord* record);
// 0, or -50 for an image without pixels, one larger than Lumivex opens, or a
// host whose maxData does not hold one pixel.
int16 CheckImageSize(const ExportRecord* record);
EInputFormat GetInputFormat(const ExportRecord* record);

// A new conversion buffer for the record's input depth; null for input
// depth 0 or when memory runs out. The caller owns it.
IConvertBuffer* CreateBuffer(const ExportRecord* record);
void DestroyBuffer(IConvertBuffer*& buffer);

int16 FetchData(SGlobals* globals, const SExportRegion* region, void** data, unsigned* size);
int16 ConvertData(SGlobals* globals, void** data, unsigned* size, unsigned count);
int16 CheckAbort(const ExportRecord* record);
// Header and pixels into the open hand-off file, the rows in the format's
// order: a PPM's from the top down, a PFM's from the bottom up.
int16 ExportImage(SGlobals* globals);

// The hand-off folder (made private and, with clean, emptied of files).
bool GetExportFolder(std::string& folder, bool clean);
// The cleaned document name with the export mode's ending.
bool GetExportFilename(const ExportRecord* record, std::string& name);
// Shortens the base of name so that folder + "/" + name stays within 255
// characters, keeping the ending; false when the folder leaves no room.
bool FitExportFilename(const std::string& folder, std::string& name);

// Opens a new file under a hidden unique name in the hand-off folder; the
// hand-off path itself is not touched until CommitExportFile.
int16 OpenExportFile(SGlobals* globals);
// The whole file, still open, takes the hand-off path: 0, or -20 when it
// cannot (it was removed or replaced meanwhile).
int16 CommitExportFile(SGlobals* globals);
int16 CloseExportFile(SGlobals* globals);
// Removes a file that was not committed (a failed or cancelled export).
void DiscardExportFile(SGlobals* globals);
int16 WriteToExportFile(const SGlobals* globals, const void* data, unsigned length);

int16 WriteImageHeader(const SGlobals* globals);
int16 WritePPMHeader(const SGlobals* globals);
int16 WritePFMHeader(const SGlobals* globals);
int16 WriteHeaderLine(const SGlobals* globals, const char* text);
int16 WriteHeaderLine(const SGlobals* globals, const char* format, long value);
int16 WriteHeaderLine(const SGlobals* globals, const char* format, const char* value);

} // namespace _exp

// Prepares the folder, builds the name and stores the full path in the globals.
int16 SetExportFile(SGlobals* globals);
