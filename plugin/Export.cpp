/*
 * Works out how the host's image is read (RGB or grey, 8, 16 or 32 bits) and which file type it
 * becomes: 8 and 16 bits give a PPM, 32 bits a PFM. SetExportFile builds the hand-off path in a
 * private folder. OpenExportFile opens a hidden file beside that path. ExportImage writes the
 * header, then asks the host for one row piece at a time, converts it through the globals' buffer
 * and appends it. CommitExportFile moves the whole file onto the hand-off path, and
 * DiscardExportFile removes a file that was never committed.
 */
#include "plugin/Export.h"

#include "plugin/Helpers.h"
#include "plugin/PIUtilities.h"
#include "plugin/System.h"

#include <cstdint>
#include <new>

namespace _exp {

namespace {

// Longest header line WriteHeaderLine accepts, without its newline; its local line buffer has room
// for 30 characters, the newline and one spare byte.
constexpr int32 kMaxHeaderLine = 30;

int16 WriteFormattedLine(const SGlobals* globals, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into a zeroed 33-byte buffer, then hands it to WriteHeaderLine, which refuses any text
// longer than 30 characters.
int16 WriteFormattedLine(const SGlobals* globals, const char* format, ...)
{
    char buffer[33];
    _hlp::MiscFill(buffer, sizeof buffer, cTRAILING_ZERO);
    va_list args;
    va_start(args, format);
    try {
        _hlp::StrPrintFV(buffer, sizeof buffer, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return WriteHeaderLine(globals, buffer);
}

} // namespace

// Counts only the horizontal extent. For left 300 and right 600 it gives 300; for left equal to
// right, a negative edge or a reversed rectangle it gives 0.
unsigned SExportRegion::GetNumPixel() const
{
    if (rect.left >= 0 && rect.right >= 0 && rect.left < rect.right)
        return static_cast<unsigned>(rect.right - rect.left);
    return 0;
}

bool IsRGBMode(const ExportRecord* record)
{
    _hlp::NotNull(record);
    const int16 mode = record->imageMode;
    // At least three planes are needed, so an RGB image missing a colour plane is not taken as
    // RGB.
    return (mode == plugInModeRGBColor || mode == plugInModeRGB48 || mode == plugInModeRGB96) && record->planes > 2;
}

bool IsGrayMode(const ExportRecord* record)
{
    _hlp::NotNull(record);
    const int16 mode = record->imageMode;
    return (mode == plugInModeGrayScale || mode == plugInModeGray16 || mode == plugInModeGray32) && record->planes > 0;
}

// Packs colour and depth into one number, with RGB checked before grey. RGB 16-bit gives 1 + 1 = 2
// and grey 32-bit gives 4 + 2 = 6. An unknown mode or a depth other than 8, 16 or 32 gives 0.
unsigned GetInputMode(const ExportRecord* record)
{
    unsigned base = 0;
    if (IsRGBMode(record))
        base = 1;
    else if (IsGrayMode(record))
        base = 4;
    else
        return 0;
    switch (record->depth) {
    case 8:
        return base;
    case 16:
        return base + 1;
    case 32:
        return base + 2;
    default:
        return 0;
    }
}

unsigned GetInputDepth(const ExportRecord* record)
{
    const unsigned mode = GetInputMode(record);
    // Reduces the packed mode to its depth index. Grey 16-bit is mode 5, so (5 - 1) % 3 + 1 = 2.
    return mode == 0 ? 0 : (mode - 1) % 3 + 1;
}

unsigned GetExportMode(const ExportRecord* record)
{
    const unsigned depth = GetInputDepth(record);
    if (depth == 0)
        return 0;
    // Only 32-bit input becomes a PFM floatmap; 8- and 16-bit input becomes a PPM.
    return depth == 3 ? 2 : 1;
}

size_t GetInputBytesPerPixel(const ExportRecord* record)
{
    // Indexed by the depth index 0..3, so depth 0 yields 0 bytes. RGB 16-bit with 4 planes gives 2
    // * 4 = 8 bytes.
    static const size_t kSampleBytes[] = {0, 1, 2, 4};
    const unsigned depth = GetInputDepth(record);
    return record->planes > 0 ? kSampleBytes[depth] * static_cast<size_t>(record->planes) : 0;
}

unsigned GetChunkPixels(const ExportRecord* record, unsigned maxPixel)
{
    const size_t pixelBytes = GetInputBytesPerPixel(record);
    if (pixelBytes == 0 || record->maxData <= 0)
        return 0;
    // With maxData 1000 and 8 bytes per pixel, 125 pixels fit; the result is then capped at
    // maxPixel.
    const size_t fitting = static_cast<size_t>(record->maxData) / pixelBytes;
    return fitting < maxPixel ? static_cast<unsigned>(fitting) : maxPixel;
}

bool PlanesSupported(const ExportRecord* record)
{
    // Accepts 1 up to convert_detail::kSamples planes.
    return record->planes > 0 && static_cast<unsigned>(record->planes) <= convert_detail::kSamples;
}

int16 CheckImageSize(const ExportRecord* record)
{
    _hlp::NotNull(record);
    const int32 width = record->imageSize32.h;
    const int32 height = record->imageSize32.v;
    // The product is taken in 64 bits, so two large int32 sides cannot overflow before the
    // comparison.
    if (width <= 0 || height <= 0 ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > kMaxExportPixels)
        return eErrParam;
    // kMaxChunk is only a cap here, so the result is 0 only when maxData cannot hold a single
    // pixel.
    return GetChunkPixels(record, convert_detail::kMaxChunk) == 0 ? eErrParam : eErrNone;
}

EInputFormat GetInputFormat(const ExportRecord* record)
{
    const unsigned mode = GetInputMode(record);
    if (mode == 0)
        return eInputFormatNone;
    // Modes 1..3 are RGB and 4..6 are grey.
    return mode <= 3 ? eInputFormatRGB : eInputFormatGray;
}

IConvertBuffer* CreateBuffer(const ExportRecord* record)
{
    switch (GetInputDepth(record)) {
    case 1:
        // With nothrow, a failed allocation yields null instead of throwing; ExportImage reports
        // that as eErrMemFull.
        return new (std::nothrow) CConvertBuffer8();
    case 2:
        return new (std::nothrow) CConvertBuffer16();
    case 3:
        return new (std::nothrow) CConvertBuffer32();
    default:
        return nullptr;
    }
}

// Takes the pointer by reference so the caller's copy is nulled; a second call then deletes null,
// which does nothing.
void DestroyBuffer(IConvertBuffer*& buffer)
{
    delete buffer;
    buffer = nullptr;
}

// The outputs are cleared first, so a failure always leaves null and 0. The requested rectangle
// and plane range are stored in the host's record before advanceState is called. On success the
// host's data pointer and rowBytes are the result, and a non-positive rowBytes gives size 0, which
// ConvertData then refuses.
int16 FetchData(SGlobals* globals, const SExportRegion* region, void** data, unsigned* size)
{
    _hlp::NotNull(globals);
    _hlp::NotNull(region);
    _hlp::NotNull(data);
    _hlp::NotNull(size);
    ExportRecord* record = _hlp::NotNull(globals->record);
    *data = nullptr;
    *size = 0;
    // Without an advanceState procedure the host cannot deliver pixels; the helper also shows the
    // version alert.
    if (!WarnHostAdvanceStateAvailable(record->advanceState))
        return eErrParam;
    _hlp::CopyRect(record->theRect32, region->rect);
    record->loPlane = region->loPlane;
    record->hiPlane = region->hiPlane;
    const int16 result = record->advanceState();
    if (result == eErrNone) {
        *data = record->data;
        *size = record->rowBytes > 0 ? static_cast<unsigned>(record->rowBytes) : 0;
    }
    return result;
}

// The host's bytes go into the buffer, are converted for count pixels, and *data and *size are
// replaced by the buffer's output. Any failing step gives eErrParam.
int16 ConvertData(SGlobals* globals, void** data, unsigned* size, unsigned count)
{
    _hlp::NotNull(globals);
    _hlp::NotNull(data);
    _hlp::NotNull(size);
    _hlp::Require(count > 0);
    IConvertBuffer* buffer = _hlp::NotNull(globals->buffer);
    // No pixels or no bytes from the host: too little for the chunk.
    if (*data == nullptr || *size == 0)
        return eErrParam;
    if (buffer->SetData(*data, *size, count) && buffer->ConvertData(count) && buffer->GetData(data, size, count))
        return eErrNone;
    return eErrParam;
}

int16 CheckAbort(const ExportRecord* record)
{
    _hlp::NotNull(record);
    // A host without an abort procedure is never treated as cancelling.
    return record->abortProc != nullptr && record->abortProc() ? eErrUserCanceled : eErrNone;
}

// Expects an open hand-off file in the globals. Any earlier buffer is replaced, the new one is
// created for the record's format and planes, and the header is written before the first row.
// Every row is split into chunks that fit both the conversion buffer and the host's maxData. The
// buffer is destroyed on every path once it exists.
int16 ExportImage(SGlobals* globals)
{
    _hlp::NotNull(globals);
    ExportRecord* record = _hlp::NotNull(globals->record);
    // An empty or oversized image, or a host buffer without room for a
    // pixel: nothing is written.
    if (GetInputDepth(record) == 0 || CheckImageSize(record) != eErrNone)
        return eErrParam;
    DestroyBuffer(globals->buffer);
    globals->buffer = CreateBuffer(record);
    if (globals->buffer == nullptr)
        return eErrMemFull;

    int16 result = eErrParam;
    IConvertBuffer* buffer = globals->buffer;
    if (buffer->Create(GetInputFormat(record), static_cast<unsigned>(record->planes)) && buffer->GetMaxPixel() > 0 &&
        GetChunkPixels(record, buffer->GetMaxPixel()) > 0) {
        result = WriteImageHeader(globals);
        if (result == eErrNone) {
            const uint32_t width = static_cast<uint32_t>(record->imageSize32.h);
            const uint32_t height = static_cast<uint32_t>(record->imageSize32.v);
            // No request asks the host for more than its maxData bytes.
            const uint32_t chunk = GetChunkPixels(record, buffer->GetMaxPixel());
            // Rounds up so a partial last chunk is included. Width 1000 and chunk 300 give 3 + 1 =
            // 4 requests: 0-300, 300-600, 600-900 and 900-1000.
            const uint32_t chunks = width / chunk + (width % chunk != 0 ? 1 : 0);
            // hiPlane is the last plane index; it is clamped at 0 even though the earlier checks
            // make planes at least 1.
            const int16 lastPlane = _hlp::MathMax<int16>(static_cast<int16>(record->planes - 1), 0);
            // A floatmap holds its bottom row first.
            const bool bottomUp = GetExportMode(record) == 2;
            // Both loops stop through the breaks at the end. CheckImageSize guarantees height and
            // width are at least 1, so height - 1 - i never wraps below zero.
            for (uint32_t i = 0;; ++i) {
                const uint32_t row = bottomUp ? height - 1 - i : i;
                for (uint32_t j = 0;; ++j) {
                    SExportRegion region;
                    // j * chunk is computed in 64 bits so the left edge cannot overflow 32 bits
                    // before it is clipped to the width.
                    const uint64_t left = static_cast<uint64_t>(j) * chunk;
                    const uint64_t right = _hlp::MathMin<uint64_t>(left + chunk, width);
                    _hlp::SetRect(region.rect, static_cast<int32>(left), static_cast<int32>(right),
                                  static_cast<int32>(row), static_cast<int32>(row + 1));
                    region.loPlane = 0;
                    region.hiPlane = lastPlane;
                    void* data = nullptr;
                    unsigned size = 0;
                    result = FetchData(globals, &region, &data, &size);
                    if (result == eErrNone)
                        result = ConvertData(globals, &data, &size, region.GetNumPixel());
                    if (result == eErrNone)
                        result = WriteToExportFile(globals, data, size);
                    if (result == eErrNone)
                        result = CheckAbort(record);
                    if (result != eErrNone || j + 1 >= chunks)
                        break;
                }
                // Reported also for the row in which an error occurred.
                if (record->progressProc != nullptr)
                    record->progressProc(static_cast<int32>(i), static_cast<int32>(height));
                if (result != eErrNone || i + 1 >= height)
                    break;
            }
        }
    }
    DestroyBuffer(globals->buffer);
    return result;
}

// The folder is the temporary base plus pcEXPORT_SUB_FOLDER. With clean set, its files and links
// are removed, but not its subfolders. folder stays empty unless true is returned.
bool GetExportFolder(std::string& folder, bool clean)
{
    folder.clear();
    std::string temp;
    if (!_sys::GetTempFolder(temp))
        return false;
    const std::string candidate = _hlp::CreatePath(temp, pcEXPORT_SUB_FOLDER);
    // A link, a non-folder or a folder of another user is refused.
    if (!_sys::MakePrivateFolder(candidate))
        return false;
    if (clean)
        _sys::CleanFolder(candidate);
    folder = candidate;
    return true;
}

bool GetExportFilename(const ExportRecord* record, std::string& name)
{
    name.clear();
    _hlp::NotNull(record);
    // The host's filename is a Pascal string: its first byte is the length, and the characters
    // follow it.
    std::string text(reinterpret_cast<const char*>(record->filename + 1), record->filename[0]);
    const size_t separator = text.rfind(cPATH_SEPARATOR);
    // Only the last path component is kept, and then the last ending is cut. "/a/photo.v2.tif"
    // becomes "photo.v2" before RemoveIllegalChars runs.
    if (separator != std::string::npos)
        text.erase(0, separator + 1);
    const size_t point = text.rfind(cPOINT);
    if (point != std::string::npos)
        text.erase(point);
    text = _hlp::RemoveIllegalChars(text);
    if (!text.empty()) {
        switch (GetExportMode(record)) {
        case 1:
            text = text + cPOINT + pcEXPORT_EXTENSION_PPM;
            break;
        case 2:
            text = text + cPOINT + pcEXPORT_EXTENSION_PFM;
            break;
        default:
            // Without a supported export mode no name is given, and the function returns false.
            text.clear();
            break;
        }
    }
    name = text;
    return !name.empty();
}

// Counts the folder with its separator as fixed. With fixed 250 and name "abcdefghij.ppm", 250 +
// 14 is more than 255. The ending ".ppm" leaves 255 - 250 - 4 = 1 character of base, so the name
// becomes "a.ppm". A name without a point is cut as a whole.
bool FitExportFilename(const std::string& folder, std::string& name)
{
    const size_t fixed = _hlp::AddSeparator(folder).size();
    if (fixed + name.size() <= kMaxPathLength)
        return true;
    const size_t point = name.rfind(cPOINT);
    const std::string ending = point == std::string::npos ? std::string() : name.substr(point);
    // At least one base character must remain beside the ending; otherwise the folder leaves no
    // room.
    if (fixed + ending.size() + 1 > kMaxPathLength)
        return false;
    name = name.substr(0, kMaxPathLength - fixed - ending.size()) + ending;
    return true;
}

int16 OpenExportFile(SGlobals* globals)
{
    _hlp::NotNull(globals);
    // The descriptor and temporary path are reset first, so a failure leaves nothing for Commit or
    // Discard to act on.
    globals->fileDescriptor = -1;
    _hlp::MiscFill(globals->tempPath, sizeof globals->tempPath, cTRAILING_ZERO);
    // The file is written under a hidden name beside the hand-off path and
    // takes that path only when it is whole: a failed, cancelled or killed
    // export never leaves a part of an image under the name Lumivex opens.
    const std::string path = globals->path;
    const size_t separator = path.rfind(cPATH_SEPARATOR);
    if (path.empty() || separator == std::string::npos)
        return eErrOpen;
    // A hand-off path directly under the root keeps "/" as its folder instead of an empty string.
    const std::string folder = separator == 0 ? std::string(1, cPATH_SEPARATOR) : path.substr(0, separator);
    int descriptor = -1;
    std::string temp;
    if (!_sys::CreateUniqueFile(descriptor, folder, pcEXPORT_TEMP_NAME, temp))
        return eErrOpen;
    // A temporary name that would not fit tempPath with its NUL is removed again, so no hidden
    // file is left without a record of it.
    if (temp.size() >= sizeof globals->tempPath) {
        _sys::RemoveFile(temp);
        _sys::CloseFile(descriptor);
        return eErrOpen;
    }
    _hlp::StrCopy(globals->tempPath, sizeof globals->tempPath, temp.c_str());
    globals->fileDescriptor = descriptor;
    return eErrNone;
}

// The file stays open after the move; CloseExportFile closes it separately. tempPath is cleared
// only after a successful move, so DiscardExportFile afterwards cannot remove the committed image.
int16 CommitExportFile(SGlobals* globals)
{
    _hlp::NotNull(globals);
    if (globals->fileDescriptor == -1 || globals->tempPath[0] == cTRAILING_ZERO || globals->path[0] == cTRAILING_ZERO)
        return eErrWrite;
    if (!_sys::ReplaceWithOpenFile(globals->fileDescriptor, globals->tempPath, globals->path))
        return eErrWrite;
    _hlp::MiscFill(globals->tempPath, sizeof globals->tempPath, cTRAILING_ZERO);
    return eErrNone;
}

int16 CloseExportFile(SGlobals* globals)
{
    _hlp::NotNull(globals);
    // CloseFile sets the descriptor to -1 even when close fails, and a descriptor already at -1
    // counts as closed.
    return _sys::CloseFile(globals->fileDescriptor) ? eErrNone : eErrParam;
}

void DiscardExportFile(SGlobals* globals)
{
    _hlp::NotNull(globals);
    // Only a file that still has its temporary name is removed.
    if (globals->tempPath[0] != cTRAILING_ZERO)
        _sys::RemoveFile(globals->tempPath);
    _hlp::MiscFill(globals->tempPath, sizeof globals->tempPath, cTRAILING_ZERO);
}

int16 WriteToExportFile(const SGlobals* globals, const void* data, unsigned length)
{
    _hlp::NotNull(globals);
    // A single write must take all the bytes; a short write counts as eErrWrite. WriteFile
    // requires a length greater than 0.
    return _sys::WriteFile(globals->fileDescriptor, data, length) ? eErrNone : eErrWrite;
}

int16 WriteHeaderLine(const SGlobals* globals, const char* text)
{
    _hlp::NotNull(text);
    const unsigned length = _hlp::StrGetLen(text);
    if (length > static_cast<unsigned>(kMaxHeaderLine))
        return eErrParam;
    char line[kMaxHeaderLine + 2];
    // Text and newline are copied into one buffer, so each header line goes out in a single write.
    for (unsigned i = 0; i < length; ++i)
        line[i] = text[i];
    line[length] = '\n';
    return WriteToExportFile(globals, line, length + 1);
}

int16 WriteHeaderLine(const SGlobals* globals, const char* format, long value)
{
    return WriteFormattedLine(globals, format, value);
}

int16 WriteHeaderLine(const SGlobals* globals, const char* format, const char* value)
{
    return WriteFormattedLine(globals, format, value);
}

int16 WritePPMHeader(const SGlobals* globals)
{
    const ExportRecord* record = _hlp::NotNull(_hlp::NotNull(globals)->record);
    // The four lines are the magic, the width, the height and the largest sample value. A 640 x
    // 480 image gives "P6\n640\n480\n65535\n".
    int16 result = WriteHeaderLine(globals, "%s", "P6");
    if (result == eErrNone)
        result = WriteHeaderLine(globals, "%li", static_cast<long>(record->imageSize32.h));
    if (result == eErrNone)
        result = WriteHeaderLine(globals, "%li", static_cast<long>(record->imageSize32.v));
    if (result == eErrNone)
        result = WriteHeaderLine(globals, "%li", 65535L);
    return result;
}

int16 WritePFMHeader(const SGlobals* globals)
{
    const ExportRecord* record = _hlp::NotNull(_hlp::NotNull(globals)->record);
    // The format's own header, which every program reads: the size on one line.
    int16 result = WriteHeaderLine(globals, "%s", "PF");
    if (result == eErrNone)
        result = WriteFormattedLine(globals, "%li %li", static_cast<long>(record->imageSize32.h),
                                    static_cast<long>(record->imageSize32.v));
    if (result == eErrNone)
        result = WriteHeaderLine(globals, "%s", "-1.0000");
    return result;
}

int16 WriteImageHeader(const SGlobals* globals)
{
    const ExportRecord* record = _hlp::NotNull(_hlp::NotNull(globals)->record);
    // An export mode of 0 gives eErrParam before anything is written.
    switch (GetExportMode(record)) {
    case 1:
        return WritePPMHeader(globals);
    case 2:
        return WritePFMHeader(globals);
    default:
        return eErrParam;
    }
}

} // namespace _exp

// The path is emptied first, so after any failure OpenExportFile finds no separator and returns
// eErrOpen. Cleaning removes files left by earlier exports. FitExportFilename keeps the result
// within 255 characters, which fits the 256-byte path with its NUL.
int16 SetExportFile(SGlobals* globals)
{
    _hlp::NotNull(globals);
    _hlp::MiscFill(globals->path, sizeof globals->path, cTRAILING_ZERO);
    std::string folder;
    if (!_exp::GetExportFolder(folder, true))
        return eErrParam;
    std::string name;
    if (!_exp::GetExportFilename(_hlp::NotNull(globals->record), name))
        return eErrParam;
    if (!_exp::FitExportFilename(folder, name))
        return eErrParam;
    const std::string path = _hlp::CreatePath(folder, name);
    _hlp::StrCopy(globals->path, sizeof globals->path, path.c_str());
    return eErrNone;
}
