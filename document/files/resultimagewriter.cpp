#include "document/files/resultimagewriter.h"

#include "document/documentseams.h"
#include "document/series/exposureseries.h"
#include "document/files/cropdata.h"
#include "document/files/exrencoder.h"
#include "document/files/jp2encoder.h"
#include "document/files/jpegencoder.h"
#include "document/files/pngencoder.h"
#include "document/files/resultformatheads.h"
#include "document/files/resultsavehandle.h"
#include "document/loader/imageloader.h"
#include "document/loader/openedheaders.h"
#include "document/loader/resultmetadata.h"
#include "document/kernelrunner.h"
#include "document/startuplog.h"
#include "document/loader/tiffmetadata.h"
#include "engine/MP_calc.h"
#include "engine/core/conversions.h"
#include "engine/core/imageblocks.h"
#include "engine/core/mathfuncs.h"
#include "engine/core/settings.h"
#include "engine/core/textures.h"
#include "engine/hdr/fusion.h"
#include "engine/views/cropview.h"
#include "platform/safesave.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstring>
#include <new>

#include <ImfThreading.h>
#include <zlib.h>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace {

constexpr unsigned int kCategory = 4;
constexpr int kMaxCaptionSide = 16383;

QString Tr(const char* text) { return QCoreApplication::translate("HDRMainWindow", text); }

void Log(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

// ---- FreeImageIO on a file replacing the old one ----

using ResultImageWriter::detail::CountIccSegments;
using ResultImageWriter::detail::CSaveHandle;
using ResultImageWriter::detail::IccFillsJpegSegments;
using ResultImageWriter::detail::JpegResultHead;
using ResultImageWriter::detail::PngResultChunks;
using ResultImageWriter::detail::SinkRead;
using ResultImageWriter::detail::SinkSeek;
using ResultImageWriter::detail::SinkTell;
using ResultImageWriter::detail::SinkWrite;
using ResultImageWriter::detail::SMemorySink;

// The test seam's fault (see ResultImageWriter::SetWriteFaultForTesting) and
// the counts of the last save.
std::atomic<int> g_iShortWrite{-1};
std::atomic<int> g_iFailedSeek{-1};
std::atomic<int> g_iLastWrites{0};
std::atomic<int> g_iLastSeeks{0};
// The save time results state (SetSaveTimeForTesting); kClockTime: the clock.
constexpr qint64 kClockTime = INT64_MIN;
std::atomic<qint64> g_iSaveTimeForTesting{kClockTime};

unsigned DLL_CALLCONV ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<CSaveHandle*>(handle)->Read(static_cast<char*>(buffer), size, count);
}

unsigned DLL_CALLCONV WriteProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* h = static_cast<CSaveHandle*>(handle);
    if (size == 0 || count == 0)
        return 0;
    const bool fault = h->Writes() == g_iShortWrite.load(std::memory_order_relaxed);
    return h->Write(static_cast<const char*>(buffer), size, count, fault);
}

int DLL_CALLCONV SeekProc(fi_handle handle, long offset, int origin)
{
    auto* h = static_cast<CSaveHandle*>(handle);
    return h->Seek(offset, origin, h->Seeks() == g_iFailedSeek.load(std::memory_order_relaxed));
}

long DLL_CALLCONV TellProc(fi_handle handle) { return static_cast<CSaveHandle*>(handle)->Tell(); }

// Whether chromaticities are sRGB's (and Rec. 709's), within what a
// profile's fixed-point numbers hold.
bool SrgbPrimaries(const float xy[8])
{
    static constexpr float kSrgb[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    for (int i = 0; i < 8; ++i)
        if (std::fabs(xy[i] - kSrgb[i]) > 0.002f)
            return false;
    return true;
}

// The file of `dib` written into memory, completed there by `complete`
// (false: the file cannot be made), and handed to the handle. False, too,
// when memory runs short.
template <typename Complete>
bool SaveThroughMemory(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, int flags, FreeImageIO& io, CSaveHandle& handle,
                       Complete complete)
{
    try {
        SMemorySink sink;
        FreeImageIO memory;
        memory.read_proc = SinkRead;
        memory.write_proc = SinkWrite;
        memory.seek_proc = SinkSeek;
        memory.tell_proc = SinkTell;
        if (!FreeImage_SaveToHandle(fif, dib, &memory, static_cast<fi_handle>(&sink), flags) || sink.failed ||
            sink.bytes.isEmpty())
            return false;
        return complete(sink.bytes) &&
               io.write_proc(sink.bytes.data(), 1, unsigned(sink.bytes.size()), &handle) == unsigned(sink.bytes.size());
    } catch (...) {
        return false;
    }
}

// OpenEXR's global thread pool with `threads` threads while it lives, and as
// it was afterwards: no threads of the pool outlive the save (a process
// forked later would keep the pool's record of threads it does not have).
// Threads that cannot be started leave the pool as it was; the file is then
// written on this thread.
class COpenExrThreads {
public:
    explicit COpenExrThreads(int threads)
    {
        if (threads <= 1)
            return;
        try {
            m_iBefore = Imf::globalThreadCount();
            if (m_iBefore != threads) {
                Imf::setGlobalThreadCount(threads);
                m_bChanged = true;
            }
        } catch (...) {
            Restore();
        }
    }
    ~COpenExrThreads()
    {
        if (m_bChanged)
            Restore();
    }
    COpenExrThreads(const COpenExrThreads&) = delete;
    COpenExrThreads& operator=(const COpenExrThreads&) = delete;

private:
    void Restore()
    {
        try {
            Imf::setGlobalThreadCount(m_iBefore);
        } catch (...) {
        }
    }
    int m_iBefore = 0;
    bool m_bChanged = false;
};

// ---- PNG ----

// The time a result states as its save time: the clock's, or the one set
// for tests.
QDateTime SaveTime()
{
    const qint64 fixed = g_iSaveTimeForTesting.load();
    return fixed != kClockTime ? QDateTime::fromMSecsSinceEpoch(fixed) : QDateTime::currentDateTime();
}

// The zlib level of the library's PNG save flags.
int PngLevel(int flags)
{
    if (flags & PNG_Z_NO_COMPRESSION)
        return 0;
    const int level = flags & 0x0F;
    return level == 0 ? Z_DEFAULT_COMPRESSION : level;
}

// Puts `size` bytes through the handle, in parts the library's write
// procedure takes; false when they were not written whole.
bool WriteWhole(FreeImageIO& io, CSaveHandle& handle, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const unsigned part = unsigned(std::min<size_t>(size - done, 1u << 30));
        if (io.write_proc(const_cast<char*>(bytes + done), 1, part, &handle) != part)
            return false;
        done += part;
    }
    return true;
}

// A 16-bit RGB PNG result written by PngEncoder on the engine's threads,
// with its metadata chunks.
bool SavePng16(FIBITMAP* dib, int flags, FreeImageIO& io, CSaveHandle& handle)
{
    std::vector<PngEncoder::SChunk> chunks;
    if (!PngResultChunks(dib, flags, SaveTime(), chunks))
        return false;
    const int height = int(FreeImage_GetHeight(dib));
    PngEncoder::SImage image;
    image.width = int(FreeImage_GetWidth(dib));
    image.height = height;
    image.top = FreeImage_GetScanLine(dib, height - 1); // FreeImage's scan line 0 is the bottom row
    image.stride = -std::ptrdiff_t(FreeImage_GetPitch(dib));
    return PngEncoder::WriteRgb16(image, chunks, PngLevel(flags), MP_UI_GetIdealThreadCount(),
                                  [&](const char* bytes, size_t size) { return WriteWhole(io, handle, bytes, size); });
}

// ---- JPEG ----

// The quality of the library's JPEG save flags that JpegEncoder writes as
// the library would (optimised coding, the default chroma halving, nothing
// else); 0 for other flags.
int StripedJpegQuality(int flags)
{
    if (flags == (JPEG_QUALITYSUPERB | JPEG_OPTIMIZE))
        return 100;
    const int quality = flags & 0x7F;
    return (flags & ~0x7F) == JPEG_OPTIMIZE && quality >= 1 && quality <= 100 ? quality : 0;
}

// The same for an 8-bit RGB bitmap with its pixels; 0 for other bitmaps.
int StripedJpegQuality(FIBITMAP* dib, int flags)
{
    if (!dib || FreeImage_GetImageType(dib) != FIT_BITMAP || FreeImage_GetBPP(dib) != 24 || !FreeImage_HasPixels(dib))
        return 0;
    return StripedJpegQuality(flags);
}

// A JPEG coder's piece of at least this size goes to the file as it is.
constexpr size_t kJpegStraightBytes = size_t(64) << 10;

// An 8-bit JPEG result written by JpegEncoder on every core, with the
// segments the library writes before its frame: of the bitmap's pixels, or
// where `rgb48` is given (the interleaved 16-bit picture of the bitmap's
// size, top row first), of its samples' high bytes, made 8-bit as the coder
// takes them.
bool SaveJpeg8(FIBITMAP* dib, int flags, const uint16_t* rgb48, const QByteArray& iptcDeclaration, FreeImageIO& io,
               CSaveHandle& handle)
{
    const int quality = rgb48 ? StripedJpegQuality(flags) : StripedJpegQuality(dib, flags);
    QByteArray head;
    if (quality <= 0 || !JpegResultHead(dib, flags, iptcDeclaration, head))
        return false;
    const int width = int(FreeImage_GetWidth(dib));
    const int height = int(FreeImage_GetHeight(dib));
    // The coder hands over its stripes' scans whole, from buffers of its
    // own: they go to the file from there, not copied into the handle's
    // blocks first (the headers and the end are gathered).
    handle.WriteStraightFrom(kJpegStraightBytes);
    const auto write = [&](const char* bytes, size_t size) { return WriteWhole(io, handle, bytes, size); };
    if (rgb48) {
        JpegEncoder::SImage16 image;
        image.top = rgb48;
        image.stride = 3 * std::ptrdiff_t(width);
        image.width = width;
        image.height = height;
        return JpegEncoder::WriteRgb16(image, head, quality, MP_UI_GetIdealThreadCount(), write);
    }
    JpegEncoder::SImage image;
    image.width = width;
    image.height = height;
    image.top = FreeImage_GetScanLine(dib, height - 1); // FreeImage's scan line 0 is the bottom row
    image.stride = -std::ptrdiff_t(FreeImage_GetPitch(dib));
    return JpegEncoder::WriteBgr8(image, head, quality, MP_UI_GetIdealThreadCount(), write);
}

// The floatmap of a colour float bitmap in the format's own order, its
// bottom row first (FreeImage writes the top row first, so that every other
// program shows the result upside down): the header FreeImage writes, its
// scale's sign declaring the byte order of the floats, then the rows.
bool SaveFloatmapBottomRowFirst(FIBITMAP* dib, FreeImageIO& io, CSaveHandle& handle)
{
    if (FreeImage_GetImageType(dib) != FIT_RGBF || !FreeImage_HasPixels(dib))
        return false;
    const unsigned width = FreeImage_GetWidth(dib);
    const unsigned height = FreeImage_GetHeight(dib);
    QByteArray header = "PF\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) +
                        (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "\n-1.000000\n" : "\n1.000000\n");
    if (io.write_proc(header.data(), 1, unsigned(header.size()), &handle) != unsigned(header.size()))
        return false;
    const unsigned count = 3 * width;
    for (unsigned y = 0; y < height; ++y) { // FreeImage's scan line 0 is the bottom row
        if (io.write_proc(FreeImage_GetScanLine(dib, int(y)), sizeof(float), count, &handle) != count)
            return false;
    }
    return true;
}

// ---- master metadata ----

struct SMaster {
    FIBITMAP* dib = nullptr;
    ~SMaster()
    {
        if (dib)
            FreeImage_Unload(dib);
    }
};

// ---- fills ----

using ResultImageWriter::AllocateUnfilled;
using ResultImageWriter::SPixelMemory;
using ResultImageWriter::EFill;

struct SFillArgs {
    const uint16_t* src = nullptr;
    BYTE* bits = nullptr;
    size_t pitch = 0;
    int width = 0;
    int height = 0;
    EFill fill = EFill::Zero;
};

void FillScanlines(TaskFuncParams p)
{
    const SFillArgs& a = *MP_taskArgs<const SFillArgs>(p);
    ResultImageWriter::FillResultScanlines(a.fill, a.src, a.bits, a.pitch, a.width, a.height, MP_taskStart(p),
                                           MP_taskEnd(p));
}

// The fill in row bands on the engine's tasks, with about 20 progress updates
// from 0 to 0.5 posted from this thread between the chunks.
void FillInBands(const SFillArgs& args)
{
    TaskFuncParams tmpl = MP_makeTask(nullptr, &args);
    const int h = args.height;
    const int chunks = std::min(h, 20);
    int start = 0;
    for (int j = 1; j <= chunks; ++j) {
        const int end = int(size_t(h) * size_t(j) / size_t(chunks));
        CDocumentProgress::AddFraction(kCategory, static_cast<float>(start) / static_cast<float>(h) * 0.5f);
        MP_forEachSingleBand(end - start, MP_idealThreadCount, [&](int s, int e) {
            if (e > s) {
                MP_setTaskRange(tmpl, start + s, start + e);
                C_AddTask(FillScanlines, tmpl);
            }
        });
        C_WaitTasks();
        start = end;
    }
}

// The float image fused again from the series, when the series fills a
// descriptor of the writer's size, made linear light through `curve` (see
// FloatCurveOf); false otherwise.
bool RefuseFromSeries(FIBITMAP* dib, int width, int height, const SResultWriterContext& context,
                      MP_FloatCurve curve)
{
    if (!context.pSeries)
        return false;
    MP_FusionParams desc;
    std::memset(&desc, 0, sizeof(desc));
    const int active = context.pSeries->FillFusionDescriptor(desc, context.bPreviewMode, context.fSigmoid);
    if (active <= 0 || desc.width != width || desc.height != height || !MP_fusionSlotCount(&desc))
        return false;
    desc.fibitmap = dib;
    MP_UI_calcHDRfusionf32toFiBitmap(&desc, 0, height, int(kCategory), curve);
    return true;
}

} // namespace

namespace ResultImageWriter {

SPixelMemory::~SPixelMemory()
{
    MP_GiveImageBlock(bits);
}

FIBITMAP* AllocateUnfilled(FREE_IMAGE_TYPE type, int width, int height, int bpp, SPixelMemory& memory)
{
    if (width <= 0 || height <= 0 || memory.bits)
        return nullptr;
    const size_t line = (size_t(width) * size_t(bpp) + 7) / 8;
    const size_t pitch = (line + 3) & ~size_t(3);
    if (pitch > size_t(INT_MAX) || pitch > SIZE_MAX / size_t(height))
        return nullptr;
    // A kept block (of the job before, or of the stages before): the
    // banded fill then finds its pages already there.
    memory.bits = static_cast<BYTE*>(MP_TakeImageBlock(pitch * size_t(height)));
    if (!memory.bits)
        return nullptr;
    memory.pitch = pitch;
    return FreeImage_ConvertFromRawBitsEx(FALSE, memory.bits, type, width, height, int(pitch), unsigned(bpp), 0, 0, 0,
                                          FALSE);
}

FIBITMAP* AllocateWithoutPixels(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // The library's own bitmap without pixels, as it reads a file's header
    // only: of a PPM header.
    QByteArray header = "P6\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(header.data()), DWORD(header.size()));
    if (!memory)
        return nullptr;
    FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_PPM, memory, FIF_LOAD_NOPIXELS);
    FreeImage_CloseMemory(memory);
    if (dib && (FreeImage_HasPixels(dib) || FreeImage_GetImageType(dib) != FIT_BITMAP || FreeImage_GetBPP(dib) != 24 ||
                int(FreeImage_GetWidth(dib)) != width || int(FreeImage_GetHeight(dib)) != height)) {
        FreeImage_Unload(dib);
        dib = nullptr;
    }
    return dib;
}

namespace {

// The 8-bit level of a 16-bit sample is its high byte (0x1234 becomes 0x12):
// exact for both ways 8-bit levels are widened, k << 8 (this program's
// loader) and k x 257 (most other programs), where rounding to the nearest
// level would make k x 257 one level brighter for k >= 128.
inline BYTE To8Bits(uint16_t v)
{
    return BYTE(v >> 8);
}

} // namespace

void FillResultScanlines(EFill fill, const uint16_t* rgb48, BYTE* bits, size_t pitch, int width, int height,
                         int first, int end)
{
    const size_t w = size_t(width);
    for (int i = first; i < end; ++i) {
        BYTE* line = bits + size_t(i) * pitch;
        const uint16_t* row = rgb48 + size_t(height - 1 - i) * w * 3;
        size_t used = 0;
        switch (fill) {
        case EFill::Bgra8:
            for (size_t x = 0; x < w; ++x) {
                BYTE* px = line + 4 * x;
                px[FI_RGBA_RED] = To8Bits(row[3 * x]);
                px[FI_RGBA_GREEN] = To8Bits(row[3 * x + 1]);
                px[FI_RGBA_BLUE] = To8Bits(row[3 * x + 2]);
                px[FI_RGBA_ALPHA] = 255;
            }
            used = 4 * w;
            break;
        case EFill::Bgr8:
            for (size_t x = 0; x < w; ++x) {
                BYTE* px = line + 3 * x;
                px[FI_RGBA_RED] = To8Bits(row[3 * x]);
                px[FI_RGBA_GREEN] = To8Bits(row[3 * x + 1]);
                px[FI_RGBA_BLUE] = To8Bits(row[3 * x + 2]);
            }
            used = 3 * w;
            break;
        case EFill::Rgb16:
            used = 6 * w;
            std::memcpy(line, row, used);
            break;
        case EFill::Zero:
            break;
        }
        std::memset(line + used, 0, pitch - used);
    }
}

EFill FillForFormat(EResultFormat format)
{
    switch (format) {
    case EResultFormat::Tif8:
        return EFill::Bgra8;
    case EResultFormat::Jpg8:
        return EFill::Bgr8;
    case EResultFormat::Tiff16:
    case EResultFormat::Png16:
    case EResultFormat::Jp216:
        return EFill::Rgb16;
    default:
        return EFill::Zero;
    }
}

FIBITMAP* LoadMasterMetadata(const QString& masterFile)
{
    if (masterFile.isEmpty())
        return nullptr;
    const QByteArray name = QFile::encodeName(masterFile);
    const FREE_IMAGE_FORMAT fif = CLoadThread::ReadableFormat(name);
    if (fif == FIF_UNKNOWN)
        return nullptr;
    // A JPEG photograph opened and not changed since: its header as the
    // open checked and read it (what the check and load below give of it).
    FIBITMAP* master = fif == FIF_JPEG ? OpenedJpegHeader(name) : nullptr;
    if (!master) {
        // A damaged or oversized master is not worth its metadata: the library
        // can hang or take gigabytes on it. A JPEG file's header, read by the
        // check, is the header-only load's.
        FIBITMAP* header = nullptr;
        if (!CLoadThread::SafeToLoad(name, fif, fif == FIF_JPEG ? &header : nullptr))
            return nullptr;
        // Only the metadata are needed: skip the pixels where the format can. A
        // RAW file's header-only load gives no metadata: its preview is decoded.
        int flags = fif == FIF_RAW ? RAW_PREVIEW : 0;
        if (fif != FIF_RAW && FreeImage_FIFSupportsNoPixels(fif))
            flags |= FIF_LOAD_NOPIXELS;
        master = header ? header : CLoadThread::LoadFile(fif, name.constData(), flags);
        if (!master)
            return nullptr;
    }
    if (fif == FIF_TIFF) {
        RepairTiffIptc(master);
        RepairTiffRationals(master, name.constData());
        // The camera data as a JPEG master gives them, for the writers that
        // store them so (JPEG, and TIFF through SaveBitmapSafely).
        const QByteArray exif = ExifRawFromTiff(name.constData());
        if (!exif.isEmpty() && FreeImage_GetMetadataCount(FIMD_EXIF_RAW, master) == 0) {
            FITAG* raw = FreeImage_CreateTag();
            if (raw && FreeImage_SetTagKey(raw, "ExifRaw") && FreeImage_SetTagType(raw, FIDT_BYTE) &&
                FreeImage_SetTagLength(raw, DWORD(exif.size())) && FreeImage_SetTagCount(raw, DWORD(exif.size())) &&
                FreeImage_SetTagValue(raw, exif.constData()))
                FreeImage_SetMetadata(FIMD_EXIF_RAW, master, "ExifRaw", raw);
            if (raw)
                FreeImage_DeleteTag(raw);
        }
    }
    // A RAW file's own metadata, not its preview's.
    if (fif == FIF_RAW)
        TakeRawFilesOwnMetadata(master, name.constData());
    // The character set of the master's IPTC records, which the library
    // does not read.
    if (FreeImage_GetMetadataCount(FIMD_IPTC, master) > 0)
        SetIptcCharacterSet(master, ReadIptcCharacterSet(name.constData()));
    // The loader reads a JPEG photograph, and the library a RAW file, turned
    // upright by its orientation.
    FitExifToResult(master, fif == FIF_JPEG || fif == FIF_RAW);
    Log(QStringLiteral("Load Master to CloneMetaData: ") + masterFile);
    FIICCPROFILE* icc = FreeImage_GetICCProfile(master);
    if (icc && icc->data && icc->size > 0)
        Log(QStringLiteral("ICC Profile in %1 -> Size: %2").arg(masterFile).arg(icc->size));
    // A RAW file's profile belongs to its camera preview, not to the colour
    // space the development gave the result.
    if (fif == FIF_RAW)
        FreeImage_DestroyICCProfile(master);
    return master;
}

namespace {

// An RGB colour profile whose header and tag table hold together: the size
// it states its own (whole 32-bit words from version 4 on), the "acsp"
// signature, a rendering intent, the D50 illuminant every profile has, a
// device class that is no link or abstract profile, RGB colours against an
// XYZ or Lab connection space, and every tag inside the profile. Only such a
// profile goes into a result: the PNG writer refuses the whole file for
// anything less, and a grey or CMYK profile does not describe RGB data.
bool UsableRgbProfile(const FIICCPROFILE* icc)
{
    if (!icc || !icc->data || icc->size < 132)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(icc->data);
    const size_t size = size_t(icc->size);
    if (bytes[8] > 3 && size % 4 != 0) // version 4 on
        return false;
    auto word = [bytes](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    static constexpr uint8_t kD50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    if (word(0) != size || std::memcmp(bytes + 36, "acsp", 4) != 0 || word(64) >= 0xFFFF ||
        std::memcmp(bytes + 68, kD50, sizeof kD50) != 0 || std::memcmp(bytes + 12, "abst", 4) == 0 ||
        std::memcmp(bytes + 12, "link", 4) == 0 || std::memcmp(bytes + 16, "RGB ", 4) != 0 ||
        (std::memcmp(bytes + 20, "XYZ ", 4) != 0 && std::memcmp(bytes + 20, "Lab ", 4) != 0))
        return false;
    const size_t tags = word(128);
    if (tags > (size - 132) / 12)
        return false;
    for (size_t i = 0; i < tags; ++i) {
        const size_t offset = word(132 + 12 * i + 4), length = word(132 + 12 * i + 8);
        if (offset > size || length > size - offset)
            return false;
    }
    return true;
}

// A profile put on a float result, when it is one a writer takes.
void AttachFloatProfile(FIBITMAP* dib, const QByteArray& profile)
{
    FIICCPROFILE probe{};
    probe.data = const_cast<char*>(profile.constData());
    probe.size = DWORD(profile.size());
    if (!profile.isEmpty() && UsableRgbProfile(&probe))
        FreeImage_CreateICCProfile(dib, probe.data, long(probe.size));
}

// The photograph's colour profile goes with its colours: the 8- and 16-bit
// results keep the master's primaries and tone curve, and without it an
// Adobe RGB photograph looks dull in every colour-managed viewer. The float
// results are linear light: they get a profile of the master's primaries with
// a linear tone curve (which the OpenEXR and Radiance files state as their
// primaries, see SaveBitmapSafely). A photograph without an RGB profile of its
// own, and a result without a photograph, are sRGB to every reader: their 8-
// and 16-bit results say nothing, their float results (whose 32-bit TIFF
// readers would otherwise take for sRGB-encoded) state linear light of
// sRGB's primaries.
void ApplyMasterProfile(FIBITMAP* dib, FIBITMAP* master)
{
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const FIICCPROFILE* icc = master ? FreeImage_GetICCProfile(master) : nullptr;
    try {
        if (!UsableRgbProfile(icc)) {
            if (type == FIT_RGBF)
                AttachFloatProfile(dib, LinearSrgbProfile());
        } else if (type == FIT_BITMAP || type == FIT_RGB16) {
            if (FIICCPROFILE* copy = FreeImage_CreateICCProfile(dib, icc->data, long(icc->size)))
                copy->flags = icc->flags;
        } else if (type == FIT_RGBF) {
            AttachFloatProfile(dib, LinearProfile(QByteArray(static_cast<const char*>(icc->data), qsizetype(icc->size))));
        }
    } catch (...) {
        // Short of memory: no profile.
    }
}

// The HDR gamma as the program starts with it (and the options' default).
constexpr float kDefaultHdrGamma = 2.2f;

// The curve by which a float result's 16-bit levels (or, fused again from
// the series in the HDR stage, its floats stretched to 0..1) become linear
// light, as its file states them (OpenEXR and Radiance by definition, the
// 32-bit TIFF by its linear profile): the sRGB curve for a photograph whose profile's
// curve is sRGB's, or that has no (RGB) profile and so is taken for sRGB by
// every reader, while the HDR gamma is at its default. The HDR gamma's power
// for another curve (Adobe RGB's is that power), for a gamma the user set,
// and for a float photograph, whose levels the loader made with that power.
MP_FloatCurve FloatCurveOf(FIBITMAP* photo)
{
    if (MP_UI_GetHDRGammaValue() != kDefaultHdrGamma)
        return MP_FloatCurve::Power;
    if (!photo)
        return MP_FloatCurve::Srgb;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(photo);
    if (type == FIT_RGBF || type == FIT_RGBAF || type == FIT_FLOAT || type == FIT_DOUBLE)
        return MP_FloatCurve::Power;
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(photo);
    if (!UsableRgbProfile(icc))
        return MP_FloatCurve::Srgb;
    const QByteArray profile = QByteArray::fromRawData(static_cast<const char*>(icc->data), qsizetype(icc->size));
    return ProfileHasSrgbCurve(profile) ? MP_FloatCurve::Srgb : MP_FloatCurve::Power;
}

} // namespace

void ApplyMasterMetadata(FIBITMAP* dib, FIBITMAP* master)
{
    if (!dib || !master)
        return;
    FreeImage_CloneMetadata(dib, master);
    if (DropUnreadableXmp(dib))
        NoteLeftOutOfResult(QStringLiteral("XMP packet"), QStringLiteral("is damaged"), QStringLiteral("result"));
    if (DropUnreadableExif(dib))
        NoteLeftOutOfResult(QStringLiteral("EXIF block"), QStringLiteral("is damaged"), QStringLiteral("result"));
    ApplyMasterProfile(dib, master);
    FitExifSizeToResult(dib);
    SetFreeImageDpi(dib, 300);
    add_tags(dib);
    // The IPTC block must fit one JPEG segment (the JPEG writer gives up on a
    // larger one, and the TIFF file gets its block through it) with the
    // declaration of its character set, the program's own records kept.
    const size_t declaration = size_t(IptcCharacterSetRecord(ResultIptcCharacterSet(dib)).size());
    FitIptcToBlock(dib, kIptcSegmentBlock - declaration, {"OriginatingProgram", "ProgramVersion"});
    PutIptcListsInWriterOrder(dib);
    // The camera data and the XMP packet state the result's own size,
    // orientation, modify date and program.
    try {
        SResultStamp stamp;
        stamp.software = ProgramSoftwareName().toStdString();
        const qint64 fixed = g_iSaveTimeForTesting.load();
        stamp.saved = fixed != kClockTime ? QDateTime::fromMSecsSinceEpoch(fixed) : QDateTime::currentDateTime();
        StampResultMetadata(dib, stamp);
    } catch (...) {
        // Short of memory: the master's data as they are.
    }
}

SResultFormatInfo FormatForPath(const QString& path)
{
    SResultFormatInfo info;
    auto set = [&](EResultFormat f, FREE_IMAGE_FORMAT fif, int flags, const char* text) {
        info.eFormat = f;
        info.fif = fif;
        info.iFlags = flags;
        info.szMessage = text;
    };
    if (path.endsWith(QLatin1String(".tif")))
        set(EResultFormat::Tif8, FIF_TIFF, TIFF_NONE, QT_TRANSLATE_NOOP("HDRMainWindow", "wird als 8-Bit .tif gespeichert."));
    else if (path.endsWith(QLatin1String(".jpg")))
        set(EResultFormat::Jpg8, FIF_JPEG, 0, QT_TRANSLATE_NOOP("HDRMainWindow", "wird als 8-Bit .jpg gespeichert."));
    else if (path.endsWith(QLatin1String(".tiff")))
        set(EResultFormat::Tiff16, FIF_TIFF, TIFF_NONE,
            QT_TRANSLATE_NOOP("HDRMainWindow", "wird als 16-Bit .tiff gespeichert."));
    else if (path.endsWith(QLatin1String(".png")))
        set(EResultFormat::Png16, FIF_PNG, PNG_Z_BEST_SPEED,
            QT_TRANSLATE_NOOP("HDRMainWindow", "wird als 16-Bit .png gespeichert."));
    else if (path.endsWith(QLatin1String(".jp2")))
        set(EResultFormat::Jp216, FIF_JP2, 0, QT_TRANSLATE_NOOP("HDRMainWindow", "wird als 16-Bit .jp2 gespeichert."));
    else if (path.endsWith(QLatin1String(".hdr")))
        set(EResultFormat::Hdr32, FIF_HDR, 0, QT_TRANSLATE_NOOP("HDRMainWindow", "wird als HDR .hdr gespeichert."));
    else if (path.endsWith(QLatin1String(".exr")))
        set(EResultFormat::Exr32, FIF_EXR, EXR_NONE,
            QT_TRANSLATE_NOOP("HDRMainWindow", "wird als OpenEXR .exr gespeichert."));
    else if (path.endsWith(QLatin1String(".pfm")))
        set(EResultFormat::Pfm32, FIF_PFM, 0, QT_TRANSLATE_NOOP("HDRMainWindow", "wird als 32-Bit .pfm gespeichert."));
    else if (path.endsWith(QLatin1String(".tif32")))
        set(EResultFormat::Tif32, FIF_TIFF, TIFF_LZW,
            QT_TRANSLATE_NOOP("HDRMainWindow", "wird als 32-Bit .tif32 gespeichert."));
    return info;
}

int JpegSaveFlags(int quality)
{
    if (quality >= 1 && quality <= 99)
        return quality | JPEG_OPTIMIZE;
    return JPEG_QUALITYSUPERB | JPEG_OPTIMIZE;
}

QString TargetPath(const QString& path)
{
    if (path.endsWith(QLatin1String(".tif32")))
        return path.left(path.size() - 6) + QStringLiteral(".tif");
    return path;
}

namespace {

// SaveBitmapSafely; an 8-bit JPEG file with `rgb48` made of its samples
// (see SaveJpeg8), the bitmap carrying the metadata only.
bool SaveSafely(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, const QString& path, int flags, bool* nameTaken,
                const uint16_t* rgb48)
{
    if (nameTaken)
        *nameTaken = false;
    if (!dib || path.isEmpty())
        return false;
    // A save killed part-way leaves no file beside the photograph under a name
    // of the kind photographers give their own files.
    lumivex::platform::CReplacingFile replacing(path);
    // Unbuffered: QFileDevice's own buffer takes a write as done and loses the
    // failure of its later flush (a full disk then ends in a short file that
    // commits). The handle gathers the writes itself and checks every one.
    if (!replacing.Open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QFile& file = replacing.Device();
    if (fif == FIF_JPEG)
        FitMetadataToJpeg(dib);
    else if (fif == FIF_TIFF) {
        RouteTiffLibraryMessages();
        FitMetadataToTiff(dib);
    }
    // The library writes no IPTC character set (and a JPEG file's records
    // only through its own writer), and no camera data, IPTC records or XMP
    // packet into PNG (but the packet) and JPEG 2000 files: they are put into
    // the file in memory before it is written.
    const QByteArray iptcDeclaration =
        fif == FIF_JPEG ? IptcCharacterSetRecord(ResultIptcCharacterSet(dib)) : QByteArray();
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
    const bool hasProfile = icc && icc->data && icc->size > 0;
    // Nor a colour profile into a JPEG 2000 file, nor primaries into
    // OpenEXR and Radiance files.
    const bool withExiv2 = (fif == FIF_PNG || fif == FIF_JP2) && (HasResultMetadata(dib) || (fif == FIF_JP2 && hasProfile));
    // (Of other primaries than sRGB's, which readers take for granted: the
    // file is then made in memory first.)
    float primaries[8];
    const bool withPrimaries =
        (fif == FIF_EXR || fif == FIF_HDR) && hasProfile &&
        ProfilePrimaries(QByteArray::fromRawData(static_cast<const char*>(icc->data), qsizetype(icc->size)), primaries) &&
        !SrgbPrimaries(primaries);
    FreeImageIO io;
    io.read_proc = ReadProc;
    io.write_proc = WriteProc;
    io.seek_proc = SeekProc;
    io.tell_proc = TellProc;
    // The library writes a TIFF file's IPTC block cut to a quarter and none
    // of the camera data: they are put in after it.
    QByteArray iptc, exifRaw;
    if (fif == FIF_TIFF) {
        iptc = DeclaredIptc(dib);
        FITAG* raw = nullptr;
        if (FreeImage_GetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", &raw) && raw && FreeImage_GetTagValue(raw))
            exifRaw = QByteArray(static_cast<const char*>(FreeImage_GetTagValue(raw)), qsizetype(FreeImage_GetTagLength(raw)));
        LeaveOutMakerNoteWithDataBeside(exifRaw);
    }
    const bool patch = !iptc.isEmpty() || !exifRaw.isEmpty();
    // OpenEXR converts and writes its line buffers on its own thread pool,
    // which has no threads until it is given some: for this save only (see
    // COpenExrThreads).
    COpenExrThreads exrThreads(fif == FIF_EXR ? MP_UI_GetIdealThreadCount() : 1);
    bool written = false;
    {
        CSaveHandle handle(file);
        if (patch)
            handle.KeepTiffDirectory();
        if (fif == FIF_JPEG && (rgb48 || StripedJpegQuality(dib, flags) > 0)) {
            written = SaveJpeg8(dib, flags, rgb48, iptcDeclaration, io, handle);
        } else if (fif == FIF_JPEG && (IccFillsJpegSegments(dib) || !iptcDeclaration.isEmpty())) {
            const bool countIcc = IccFillsJpegSegments(dib);
            written = SaveThroughMemory(fif, dib, flags, io, handle, [&](QByteArray& file) {
                if (countIcc)
                    CountIccSegments(file);
                if (!iptcDeclaration.isEmpty() && !InsertIptcRecordIntoJpeg(file, iptcDeclaration))
                    Log(QStringLiteral("JPEG result: no room for the IPTC character set"));
                return true;
            });
        } else if (withPrimaries) {
            written = SaveThroughMemory(fif, dib, flags, io, handle, [&](QByteArray& file) {
                if (!(fif == FIF_EXR ? AddExrChromaticities(file, primaries) : AddRadiancePrimaries(file, primaries)))
                    Log(QStringLiteral("Result: its primaries could not be written, the picture is saved without"));
                return true;
            });
        } else if (fif == FIF_PFM) {
            written = SaveFloatmapBottomRowFirst(dib, io, handle);
        } else if (fif == FIF_PNG && FreeImage_GetImageType(dib) == FIT_RGB16 && FreeImage_HasPixels(dib) &&
                   !(flags & PNG_INTERLACED)) {
            written = SavePng16(dib, flags, io, handle);
        } else if (fif == FIF_EXR && ExrEncoder::Encodes(dib, flags)) {
            written = ExrEncoder::WriteRgbf(dib, io, static_cast<fi_handle>(&handle), MP_UI_GetIdealThreadCount());
        } else if (fif == FIF_JP2 && Jp2Encoder::Encodes(dib, flags)) {
            QByteArray jp2;
            written = Jp2Encoder::EncodeRgb16(dib, flags, MP_UI_GetIdealThreadCount(), jp2);
            if (written && withExiv2 && !WriteMetadataWithExiv2(jp2, dib))
                Log(QStringLiteral("Result: its metadata could not be written, the picture is saved without"));
            written = written && io.write_proc(jp2.data(), 1, unsigned(jp2.size()), &handle) == unsigned(jp2.size());
        } else if (withExiv2) {
            written = SaveThroughMemory(fif, dib, flags, io, handle, [&](QByteArray& file) {
                if (!WriteMetadataWithExiv2(file, dib))
                    Log(QStringLiteral("Result: its metadata could not be written, the picture is saved without"));
                return true;
            });
        } else
            written = FreeImage_SaveToHandle(fif, dib, &io, static_cast<fi_handle>(&handle), flags) != FALSE;
        if (written && patch)
            written = handle.PatchTiffMetadata(iptc, exifRaw);
        written = handle.Finish() && written;
        g_iLastWrites.store(handle.Writes());
        g_iLastSeeks.store(handle.Seeks());
    }
    if (!written || file.error() != QFileDevice::NoError) {
        replacing.Cancel();
        return false;
    }
    if (!nameTaken)
        return replacing.Commit();
    const bool committed = replacing.CommitWithoutReplacing();
    *nameTaken = replacing.NameTaken();
    return committed;
}

} // namespace

bool SaveBitmapSafely(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, const QString& path, int flags, bool* nameTaken)
{
    return SaveSafely(fif, dib, path, flags, nameTaken, nullptr);
}

void SetSaveTimeForTesting(const QDateTime& time)
{
    g_iSaveTimeForTesting.store(time.isValid() ? time.toMSecsSinceEpoch() : kClockTime);
}

void SetWriteFaultForTesting(const SWriteFault& fault)
{
    g_iShortWrite.store(fault.iShortWrite);
    g_iFailedSeek.store(fault.iFailedSeek);
}

SWriteCounts LastWriteCountsForTesting()
{
    SWriteCounts counts;
    counts.iWrites = g_iLastWrites.load();
    counts.iSeeks = g_iLastSeeks.load();
    return counts;
}

bool RunCropStage(const uint16_t* rgb48, int width, int height, const SCropData& crop,
                  const ICropCaptionPainter* painter, SCropStageOutput& out)
{
    out = SCropStageOutput();
    if (!rgb48 || width <= 0 || height <= 0)
        return false;
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);
    int x0 = MP_iclamp(int(crop.rcCrop.Left() * fw), 0, width - 1);
    int x1 = MP_iclamp(int(crop.rcCrop.Right() * fw), 1, width);
    int y0 = MP_iclamp(int(crop.rcCrop.Top() * fh), 0, height - 1);
    int y1 = MP_iclamp(int(crop.rcCrop.Bottom() * fh), 1, height);

    const float aspect = crop.fAspect;
    if (aspect > 0.0f && x1 > x0 && y1 > y0) {
        const float cw = float(x1 - x0);
        const float ch = float(y1 - y0);
        const float cx = float(x0 + x1) / 2.0f;
        const float cy = float(y0 + y1) / 2.0f;
        Log(QStringLiteral("Initial Ratio: %1").arg(cw / ch));
        if (std::fabs(aspect - 1.0f) < 0.001f) {
            if (cw > ch) {
                x0 = int(cx - 0.5f * ch);
                x1 = int(cx + 0.5f * ch);
            } else if (ch > cw) {
                y0 = int(cy - 0.5f * cw);
                y1 = int(cy + 0.5f * cw);
            }
        } else if (cw / ch > aspect) {
            x0 = int(cx - 0.5f * ch * aspect);
            x1 = int(cx + 0.5f * ch * aspect);
        } else if (aspect > cw / ch) {
            y0 = int(cy - 0.5f * cw / aspect);
            y1 = int(cy + 0.5f * cw / aspect);
        }
        if (x0 < 0) {
            x1 += -x0;
            x0 = 0;
        }
        if (x1 > width) {
            x0 -= x1 - width;
            x1 = width;
        }
        if (y0 < 0) {
            y1 += -y0;
            y0 = 0;
        }
        if (y1 > height) {
            y0 -= y1 - height;
            y1 = height;
        }
        x0 = MP_iclamp(x0, 0, width);
        x1 = MP_iclamp(x1, 0, width);
        y0 = MP_iclamp(y0, 0, height);
        y1 = MP_iclamp(y1, 0, height);
        if (y1 > y0)
            Log(QStringLiteral("Final Ratio: %1").arg(float(x1 - x0) / float(y1 - y0)));
    }

    const int cropW = x1 - x0;
    const int cropH = y1 - y0;
    if (cropW < 1 || cropH < 1)
        return false;

    const size_t cropSamples = size_t(cropW) * size_t(cropH) * 3;
    const size_t fullSamples = size_t(width) * size_t(height) * 3;
    // The full-size copy and the zeroed caption mask are needed only under a
    // caption; a plain crop copies its rectangle straight from the input.
    const bool hasCaption = !crop.strText.isEmpty();
    std::unique_ptr<uint16_t[]> cropBuf(new (std::nothrow) uint16_t[cropSamples]);
    std::unique_ptr<uint16_t[]> full(hasCaption ? new (std::nothrow) uint16_t[fullSamples] : nullptr);
    if (!cropBuf || (hasCaption && !full)) {
        CDocumentProgress::AddMessage(kCategory, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Nicht genug Arbeitsspeicher für den Bildbeschnitt verfügbar.")), 0);
        return false;
    }
    if (hasCaption) {
        std::memset(cropBuf.get(), 0, cropSamples * sizeof(uint16_t));
        std::memcpy(full.get(), rgb48, fullSamples * sizeof(uint16_t));
    }
    double start = MP_UI_GetActualTime();
    if (hasCaption) {
        int w2 = cropW;
        int h2 = cropH;
        int factor = 1;
        while (w2 > kMaxCaptionSide || h2 > kMaxCaptionSide) {
            w2 /= 2;
            h2 /= 2;
            factor *= 2;
        }
        w2 = std::max(w2, 1);
        h2 = std::max(h2, 1);
        Log(QStringLiteral("QImage scaling Faktor: %1 - %2,%3").arg(factor).arg(w2).arg(h2));
        QImage raster(w2, h2, QImage::Format_RGB32);
        if (!raster.isNull()) {
            raster.fill(0xff000000u);
            {
                QPainter p(&raster);
                if (painter)
                    painter->DrawText(p, crop);
                else
                    DrawCropCaptionOnDevice(p, crop);
            }
            const float sx = float(w2) / float(cropW);
            const float sy = float(h2) / float(cropH);
            for (int i = 0; i < cropH; ++i) {
                const int ri = factor == 1 ? i : std::min(int(float(i) * sy), h2 - 1);
                const QRgb* line = reinterpret_cast<const QRgb*>(raster.constScanLine(ri));
                uint16_t* m = cropBuf.get() + size_t(i) * size_t(cropW) * 3;
                for (int j = 0; j < cropW; ++j) {
                    const int rj = factor == 1 ? j : std::min(int(float(j) * sx), w2 - 1);
                    if (line[rj] & 0xffffffu) {
                        m[3 * j] = m[3 * j + 1] = m[3 * j + 2] = 65535;
                    }
                }
            }
        }
        Log(QStringLiteral("CropData.strText=") + crop.strText);
        Log(QStringLiteral("%1 ms - Paint subtitle to QImage").arg(qint64(MP_UI_CalcTimeDifference(start))));
    }
    Log(QStringLiteral("Crop Dimension: %1,%2 to %3,%4").arg(width).arg(height).arg(cropW).arg(cropH));

    bool hasInk = false;
    if (hasCaption) {
        start = MP_UI_GetActualTime();
        int minX = x1, maxX = x0, minY = y1, maxY = y0;
        for (int i = 0; i < cropH; ++i) {
            const uint16_t* m = cropBuf.get() + size_t(i) * size_t(cropW) * 3;
            for (int j = 0; j < cropW; ++j) {
                if (m[3 * j]) {
                    minX = std::min(minX, x0 + j);
                    maxX = std::max(maxX, x0 + j);
                    minY = std::min(minY, y0 + i);
                    maxY = std::max(maxY, y0 + i);
                    hasInk = true;
                }
            }
        }
        Log(QStringLiteral("%1 ms - Find minimum rectangle of Text (%2,%3)-(%4,%5)")
                .arg(qint64(MP_UI_CalcTimeDifference(start)))
                .arg(minX)
                .arg(minY)
                .arg(maxX)
                .arg(maxY));
        // A caption without ink (spaces, no raster, no font) is a plain crop:
        // its bounds would be inverted and the box margin undefined.
        if (hasInk) {
            start = MP_UI_GetActualTime();
            MP_UI_calcCropViewShadowedText(full.get(), cropBuf.get(), width, cropW, cropH, minX, maxX, minY, maxY, x0,
                                           x1, y0, y1);
            Log(QStringLiteral("%1 ms - Paint Text Shadows").arg(qint64(MP_UI_CalcTimeDifference(start))));
            if (crop.bTextBackground) {
                start = MP_UI_GetActualTime();
                int margin = int(MP_pow(float(maxY - minY) / 6.0f, 0.8f)) + 1;
                if (margin <= 1)
                    margin = 2;
                for (int k = 0; k < 4; ++k) {
                    const int bx0 = std::max(minX - margin - k, x0);
                    const int bx1 = std::min(maxX + margin + k, x1 - 1);
                    const int by0 = std::max(minY - margin - k, y0);
                    const int by1 = std::min(maxY + margin + k, y1 - 1);
                    for (int y = by0; y < by1; ++y) {
                        uint16_t* row = full.get() + size_t(y) * size_t(width) * 3;
                        for (int x = bx0; x < bx1; ++x)
                            for (int c = 0; c < 3; ++c)
                                row[3 * x + c] = uint16_t((unsigned(row[3 * x + c]) * 240u) >> 8);
                    }
                }
                Log(QStringLiteral("%1 ms - Paint Text Background").arg(qint64(MP_UI_CalcTimeDifference(start))));
            }
        }
    }

    start = MP_UI_GetActualTime();
    for (int i = 0; i < cropH; ++i) {
        uint16_t* dst = cropBuf.get() + size_t(i) * size_t(cropW) * 3;
        const uint16_t* src = (hasCaption ? full.get() : rgb48) + (size_t(y0 + i) * size_t(width) + size_t(x0)) * 3;
        if (!hasInk) {
            std::memcpy(dst, src, size_t(cropW) * 3 * sizeof(uint16_t));
            continue;
        }
        for (int j = 0; j < cropW; ++j) {
            if (dst[3 * j]) {
                for (int c = 0; c < 3; ++c)
                    dst[3 * j + c] = uint16_t((unsigned(src[3 * j + c]) * 76u + unsigned(dst[3 * j + c]) * 180u) >> 8);
            } else {
                dst[3 * j] = src[3 * j];
                dst[3 * j + 1] = src[3 * j + 1];
                dst[3 * j + 2] = src[3 * j + 2];
            }
        }
    }
    Log(QStringLiteral("%1 ms - Copy Text to Image").arg(qint64(MP_UI_CalcTimeDifference(start))));

    out.buffer = std::move(cropBuf);
    out.iWidth = cropW;
    out.iHeight = cropH;
    return true;
}

void add_tag(FREE_IMAGE_MDMODEL model, FIBITMAP* dib, const char* key, const char* value)
{
    if (!dib || !key || !value)
        return;
    FITAG* tag = FreeImage_CreateTag();
    if (!tag)
        return;
    const DWORD length = DWORD(std::strlen(value) + 1);
    FreeImage_SetTagKey(tag, key);
    FreeImage_SetTagLength(tag, length);
    FreeImage_SetTagCount(tag, length);
    FreeImage_SetTagType(tag, FIDT_ASCII);
    FreeImage_SetTagValue(tag, value);
    FreeImage_SetMetadata(model, dib, FreeImage_GetTagKey(tag), tag);
    FreeImage_DeleteTag(tag);
}

namespace {

QString ProgramName() { return QCoreApplication::translate("Program", "VERSION_NAME LUMIVEX"); }

// The program's version as its results state it.
constexpr char kProgramVersion[] = "1.14.2132";

// An IPTC text record of the bitmap: `text` cut to the `maxBytes` bytes the
// standard gives its field (at a whole UTF-8 character), and without a
// terminating zero (a record states its length; a zero at its end is taken
// for part of the text, and validators warn of it).
void SetIptcText(FIBITMAP* dib, const char* key, QByteArray text, qsizetype maxBytes)
{
    if (text.size() > maxBytes) {
        qsizetype end = maxBytes;
        while (end > 0 && (uchar(text[end]) & 0xC0) == 0x80) // a continuation byte
            --end;
        text.truncate(end);
    }
    FITAG* tag = FreeImage_CreateTag();
    if (!tag)
        return;
    if (FreeImage_SetTagKey(tag, key) && FreeImage_SetTagType(tag, FIDT_ASCII) &&
        FreeImage_SetTagLength(tag, DWORD(text.size())) && FreeImage_SetTagCount(tag, DWORD(text.size())) &&
        FreeImage_SetTagValue(tag, text.constData()))
        FreeImage_SetMetadata(FIMD_IPTC, dib, key, tag);
    FreeImage_DeleteTag(tag);
}

} // namespace

// The program's own name and version, whatever translation is loaded (the
// batch core runs without one): other programs show it as it is.
QString ProgramSoftwareName() { return QStringLiteral("Lumivex Pro ") + QLatin1String(kProgramVersion); }

// The program's own IPTC records: OriginatingProgram, its (translated) name,
// and ProgramVersion, its version number, each within the bytes the standard
// gives its field (32 and 10) and without a terminating zero.
void add_tags(FIBITMAP* dib)
{
    if (!dib)
        return;
    SetIptcText(dib, "OriginatingProgram", ProgramName().toUtf8(), 32);
    SetIptcText(dib, "ProgramVersion", QByteArray(kProgramVersion), 10);
}

void SetFreeImageDpi(FIBITMAP* dib, int dpi)
{
    if (!dib)
        return;
    const unsigned perMetre = unsigned(long(float(dpi) / 0.0254f));
    FreeImage_SetDotsPerMeterX(dib, perMetre);
    FreeImage_SetDotsPerMeterY(dib, perMetre);
}

QString FileErrorText(const QString& path)
{
    return Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Dateifehler:")) + QLatin1Char(' ') + path + QLatin1Char(' ') +
           Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "konnte nicht erstellt werden"));
}

QString SizeRefusalText(EResultFormat format, int width, int height)
{
    if (format == EResultFormat::Jpg8 && (width > 65500 || height > 65500))
        return Tr(QT_TRANSLATE_NOOP("HDRMainWindow",
                                    "Das Bild ist zu groß für das JPEG-Format: höchstens 65500 Pixel je Seite."));
    if (format == EResultFormat::Jp216 && width > 0 && height > 0 && (width < 32 || height < 32))
        return Tr(QT_TRANSLATE_NOOP("HDRMainWindow",
                                    "Das Bild ist zu klein für das JPEG-2000-Format: mindestens 32 Pixel je Seite."));
    return QString();
}

bool SaveImageFile(const QString& path, const uint16_t* rgb48, int quality, bool floatFromSeries, int width,
                   int height, const QString& masterFile, const SCropData* crop, const SResultWriterContext& context)
{
    CEngineGuard guard;
    MP_ClearBuffer();

    const QString shown = context.strShownPath.isEmpty() ? path : context.strShownPath;
    const QString fileError = FileErrorText(shown);
    const SResultFormatInfo info = FormatForPath(path);
    if (info.eFormat == EResultFormat::None) {
        // A name the writer cannot place: say so instead of writing nothing silently.
        CDocumentProgress::AddMessage(kCategory, fileError, 2);
        return false;
    }

    SCropStageOutput cropped;
    if (crop) {
        if (rgb48 && RunCropStage(rgb48, width, height, *crop, context.pCaptionPainter, cropped)) {
            rgb48 = cropped.buffer.get();
            width = cropped.iWidth;
            height = cropped.iHeight;
        }
    } else {
        Log(QStringLiteral("CropData=NULL"));
    }

    // A size the format cannot hold: say so, instead of a bare file error.
    const QString refusal = SizeRefusalText(info.eFormat, width, height);
    if (!refusal.isEmpty()) {
        CDocumentProgress::AddMessage(kCategory, fileError, 2);
        CDocumentProgress::AddMessage(kCategory, refusal, 2);
        return false;
    }

    SMaster master;
    master.dib = LoadMasterMetadata(masterFile);
    // A result without a master may still show the photograph's colours.
    SMaster profileSource;
    if (!master.dib && !context.strProfileSource.isEmpty()) {
        const CLeftOutNotesQuiet onlyItsProfile; // its metadata go into no result
        profileSource.dib = LoadMasterMetadata(context.strProfileSource);
    }

    const bool isFloat = info.eFormat == EResultFormat::Hdr32 || info.eFormat == EResultFormat::Exr32 ||
                         info.eFormat == EResultFormat::Tif32 || info.eFormat == EResultFormat::Pfm32;
    const bool is16 = info.eFormat == EResultFormat::Tiff16 || info.eFormat == EResultFormat::Png16 ||
                      info.eFormat == EResultFormat::Jp216;
    FREE_IMAGE_TYPE type = FIT_BITMAP;
    int bpp = 32;
    if (info.eFormat == EResultFormat::Jpg8)
        bpp = 24;
    else if (is16) {
        type = FIT_RGB16;
        bpp = 48;
    } else if (isFloat) {
        type = FIT_RGBF;
        bpp = 96;
    }

    // An 8-bit JPEG file is coded from the 16-bit picture itself, its
    // samples made 8-bit as the coder takes them: its bitmap carries the
    // metadata only, and no 8-bit copy of the picture is made.
    const int flags = info.eFormat == EResultFormat::Jpg8 ? JpegSaveFlags(quality) : info.iFlags;
    const bool jpegOfRgb48 = info.eFormat == EResultFormat::Jpg8 && StripedJpegQuality(flags) > 0;
    SPixelMemory memory;
    FIBITMAP* dib = nullptr;
    if (rgb48 && width > 0 && height > 0)
        dib = jpegOfRgb48 ? AllocateWithoutPixels(width, height) : AllocateUnfilled(type, width, height, bpp, memory);
    if (!dib) {
        CDocumentProgress::AddMessage(kCategory, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Nicht genug Arbeitsspeicher zum Speichern verfügbar.")), 2, 1.0f);
        return false;
    }

    SFillArgs fill;
    fill.src = rgb48;
    fill.bits = memory.bits;
    fill.pitch = memory.pitch;
    fill.width = width;
    fill.height = height;
    fill.fill = FillForFormat(info.eFormat);
    if (jpegOfRgb48) {
        // No pixels to fill: the coder takes the 16-bit picture.
    } else if (fill.fill != EFill::Zero) {
        FillInBands(fill);
    } else {
        // One curve on both roads: the floats are linear light of the
        // photograph, as the file states.
        const MP_FloatCurve curve = FloatCurveOf(master.dib ? master.dib : profileSource.dib);
        bool fused = false;
        if (floatFromSeries) {
            // The fusion may leave rows it cannot fill: start from zeros, as
            // a freshly allocated bitmap did.
            FillInBands(fill);
            fused = RefuseFromSeries(dib, width, height, context, curve);
            if (!fused)
                Log(QStringLiteral("Float result: no fusion of this size in the series, converting the image"));
        }
        if (!fused) // banded, writes every sample
            MP_own_FreeImage_torgbf(width, height, dib, rgb48, curve);
    }

    CDocumentProgress::AddMessage(kCategory, shown + QLatin1Char(' ') + Tr(info.szMessage), 0, 0.5f);

    ApplyMasterMetadata(dib, master.dib);
    if (!master.dib)
        ApplyMasterProfile(dib, profileSource.dib);

    const bool ok = SaveSafely(info.fif, dib, TargetPath(path), flags, context.pNameTaken, jpegOfRgb48 ? rgb48 : nullptr);
    FreeImage_Unload(dib);

    if (ok)
        CDocumentProgress::AddMessage(kCategory, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Speichern erfolgreich")), 0, 1.0f);
    else
        CDocumentProgress::AddMessage(kCategory, fileError, 2);
    return ok;
}

bool SavePlainJpeg(const QString& path, const uint16_t* rgb48, int quality, int width, int height)
{
    if (!rgb48 || width <= 0 || height <= 0 || !SizeRefusalText(EResultFormat::Jpg8, width, height).isEmpty())
        return false;
    FIBITMAP* dib = AllocateWithoutPixels(width, height);
    if (!dib)
        return false;
    const bool ok = SaveSafely(FIF_JPEG, dib, TargetPath(path), JpegSaveFlags(quality), nullptr, rgb48);
    FreeImage_Unload(dib);
    return ok;
}

} // namespace ResultImageWriter
