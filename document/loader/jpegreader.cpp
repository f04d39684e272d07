#include "document/loader/jpegreader.h"

#include "document/loader/formatchecks.h"

#include "document/loader/mappedfile.h"
#include "engine/core/imageblocks.h"
#include "engine/core/settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Bitmaps from this size on are allocated on a helper thread; below it the
// zero fill costs less than a thread.
constexpr size_t kHelperFrom = size_t(8) << 20;
// The staging band: about what libjpeg decodes of a 24-MP photograph while
// FreeImage allocates and clears its bitmap.
constexpr size_t kStagingBytes = size_t(24) << 20;
constexpr WORD kTagOrientation = 0x0112;

struct SErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// As FreeImage's JPEG reader: every message libjpeg prints goes to
// FreeImage's message handler under the JPEG format.
void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    FreeImage_OutputMessageProc(FIF_JPEG, "%s", text);
}

// As FreeImage's JPEG reader: the message is always passed on; an unknown
// marker is let through (libjpeg skips it and reads on), every other error
// ends the decode.
void errorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    if (cinfo->err->msg_code == JERR_UNKNOWN_MARKER)
        return;
    std::longjmp(reinterpret_cast<SErrorManager*>(cinfo->err)->jump, 1);
}

// Whether FreeImage's EXIF rotation leaves the image as it is: no
// orientation tag, or orientation 1. Anything else, odd tags included, is
// left to FreeImage.
bool upright(FIBITMAP* header)
{
    if (FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, header) == 0)
        return true;
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, header, "Orientation", &tag) || !tag)
        return true;
    if (FreeImage_GetTagID(tag) != kTagOrientation || FreeImage_GetTagType(tag) != FIDT_SHORT ||
        FreeImage_GetTagCount(tag) < 1 || FreeImage_GetTagLength(tag) < sizeof(WORD) || !FreeImage_GetTagValue(tag))
        return false;
    WORD orientation = 0;
    std::memcpy(&orientation, FreeImage_GetTagValue(tag), sizeof(orientation));
    return orientation == 1;
}

// The bitmaps over kept blocks and their blocks.
struct SKeptBitmaps {
    std::mutex mutex;
    std::unordered_map<FIBITMAP*, void*> blocks;
};

SKeptBitmaps& keptBitmaps()
{
    static SKeptBitmaps* k = new SKeptBitmaps; // outlives every static that may unload a bitmap
    return *k;
}

// A bitmap of FreeImage_Allocate's layout (bottom-up, rows padded to four
// bytes) over a kept block, the padding zeroed as FreeImage's fill leaves
// it; the pixels are left for the decoder. Null when memory runs out.
FIBITMAP* allocateOverKeptBlock(unsigned width, unsigned height, unsigned bpp)
{
    const size_t line = (size_t(width) * bpp + 7) / 8;
    const size_t pitch = (size_t(width) * bpp + 31) / 32 * 4;
    if (pitch > size_t(INT_MAX) || pitch > SIZE_MAX / height)
        return nullptr;
    BYTE* bits = static_cast<BYTE*>(MP_TakeImageBlock(pitch * height));
    if (!bits)
        return nullptr;
    FIBITMAP* b = FreeImage_ConvertFromRawBitsEx(FALSE, bits, FIT_BITMAP, int(width), int(height), int(pitch),
                                                 bpp, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);
    void* orphan = nullptr;
    if (b) {
        SKeptBitmaps& k = keptBitmaps();
        try {
            std::lock_guard<std::mutex> lock(k.mutex);
            auto [it, inserted] = k.blocks.try_emplace(b, bits);
            if (!inserted) {
                // The header of a bitmap unloaded with FreeImage_Unload alone
                // was here: its block is no one's any more.
                orphan = it->second;
                it->second = bits;
            }
        } catch (const std::bad_alloc&) {
            FreeImage_Unload(b);
            b = nullptr;
        }
    }
    MP_GiveImageBlock(orphan);
    if (!b) {
        MP_GiveImageBlock(bits);
        return nullptr;
    }
    if (pitch > line)
        for (size_t y = 0; y < height; ++y)
            std::memset(bits + y * pitch + line, 0, pitch - line);
    return b;
}

// The bitmap FreeImage's reader allocates for the header, with what its
// header load gives besides the pixels; null when memory runs out.
FIBITMAP* allocateLike(FIBITMAP* header, unsigned width, unsigned height, unsigned bpp)
{
    FIBITMAP* b = allocateOverKeptBlock(width, height, bpp);
    if (!b)
        return nullptr;
    if (bpp == 8) {
        RGBQUAD* colours = FreeImage_GetPalette(b);
        for (int i = 0; i < 256; ++i)
            colours[i].rgbRed = colours[i].rgbGreen = colours[i].rgbBlue = BYTE(i);
    }
    FreeImage_CloneMetadata(b, header);
    FreeImage_SetDotsPerMeterX(b, FreeImage_GetDotsPerMeterX(header));
    FreeImage_SetDotsPerMeterY(b, FreeImage_GetDotsPerMeterY(header));
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(header);
    if (icc && icc->data && icc->size > 0) {
        if (FIICCPROFILE* copy = FreeImage_CreateICCProfile(b, icc->data, long(icc->size)))
            copy->flags = icc->flags;
    }
    if (FIBITMAP* thumbnail = FreeImage_GetThumbnail(header))
        FreeImage_SetThumbnail(b, thumbnail);
    return b;
}

// The bitmap's pages made present on the engine's threads ahead of the
// decoder. In a process's first photograph the bitmap is fresh memory, and
// libjpeg, which decodes on one thread, would have the system clear every
// page of it on that thread on first touch (half the decode's time). Here
// the system makes them present a chunk at a time, the chunks taken in the
// order the decoder reaches them (the bitmap is bottom-up: from its end
// down), so that they are there before it writes. Nothing is written: the
// pages' contents are the decoder's alone, whoever comes first. Pages that
// are there already (a kept block) cost a look each. Where the system cannot
// do it, the decoder touches the pages itself, as it always did.
class CPageFaulter {
public:
    ~CPageFaulter() { stop(); }

    void start(void* block, size_t bytes)
    {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        if (!block || bytes == 0 || page == 0 || (page & (page - 1)) != 0)
            return;
        m_begin = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
        m_end = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) & ~(page - 1);
        m_chunks = (m_end - m_begin + kChunk - 1) / kChunk;
        const int threads = std::clamp(MP_UI_GetIdealThreadCount(), 1, 16);
        try {
            m_threads.reserve(size_t(threads));
            for (int i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { run(); });
        } catch (const std::exception&) {
            // No thread or no memory for one: the threads started so far do
            // it; without any, the decoder.
        }
#else
        (void)block;
        (void)bytes;
#endif
    }

    // Ends the faulting (the decode is over) and waits for the threads.
    void stop()
    {
        m_stop.store(true, std::memory_order_relaxed);
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    static constexpr size_t kChunk = size_t(2) << 20;

    void run()
    {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        while (!m_stop.load(std::memory_order_relaxed)) {
            const size_t k = m_next.fetch_add(1, std::memory_order_relaxed);
            if (k >= m_chunks)
                return;
            const uintptr_t to = m_end - k * kChunk;
            const uintptr_t from = to - std::min<uintptr_t>(kChunk, to - m_begin);
            if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
                m_stop.store(true, std::memory_order_relaxed); // a system without it
                return;
            }
        }
#endif
    }

    uintptr_t m_begin = 0, m_end = 0;
    size_t m_chunks = 0;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// What the decoding thread and the allocating helper share.
struct SHandOver {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> allocated{false}; // helper -> decoder: bitmap set (null when memory ran out)
    FIBITMAP* bitmap = nullptr;
    bool handed = false;    // decoder -> helper: the first `staged` rows wait in the staging band
    bool abandoned = false; // decoder -> helper: no copy wanted
    unsigned staged = 0;
};

struct SDecode {
    FIBITMAP* header = nullptr;
    std::FILE* file = nullptr;
    jpeg_decompress_struct cinfo;
    SErrorManager error;
    bool created = false;

    unsigned width = 0, height = 0, bpp = 0;
    size_t rowBytes = 0;
    unsigned char* staging = nullptr; // the band, 2 MB-aligned in stagingBlock
    void* stagingBlock = nullptr; // kept for the next photograph (MP_TakeImageBlock)
    size_t stagingBytes = 0;
    unsigned stagingRows = 0;
    bool fullBand = false;
    SHandOver share;
    std::thread helper;
    bool helperRuns = false;
    FIBITMAP* bitmap = nullptr; // the decoder's view once it writes into the bitmap
    CPageFaulter faulter; // started by whoever allocates the bitmap
    EJpegRead result = EJpegRead::Failed;

    // The bitmap's pages ahead of the decoder, for a bitmap whose clearing
    // on one thread would cost more than the threads.
    void faultIn(FIBITMAP* b)
    {
        if (b && rowBytes * height >= kHelperFrom)
            faulter.start(FreeImage_GetBits(b), size_t(FreeImage_GetPitch(b)) * height);
    }

    // On the helper thread: allocates, hands the bitmap over, then copies the
    // staged rows into it while the decoder goes on below them.
    void allocateAndCopy()
    {
        FIBITMAP* b = allocateLike(header, width, height, bpp);
        faultIn(b);
        std::unique_lock<std::mutex> lock(share.mutex);
        share.bitmap = b;
        share.allocated.store(true, std::memory_order_release);
        share.changed.notify_all();
        share.changed.wait(lock, [this] { return share.handed || share.abandoned; });
        if (!share.handed || !b)
            return;
        const unsigned staged = share.staged;
        lock.unlock();
        for (unsigned y = 0; y < staged; ++y)
            std::memcpy(FreeImage_GetScanLine(b, int(height - 1 - y)), staging + size_t(y) * rowBytes, rowBytes);
    }

    // The decoder's switch from the staging band to the bitmap before row r:
    // waits for the allocation, hands rows [0, r) to the helper. False when
    // memory ran out.
    bool switchToBitmap(unsigned r)
    {
        std::unique_lock<std::mutex> lock(share.mutex);
        share.changed.wait(lock, [this] { return share.allocated.load(std::memory_order_acquire); });
        bitmap = share.bitmap;
        share.staged = r;
        share.handed = bitmap != nullptr;
        share.abandoned = bitmap == nullptr;
        share.changed.notify_all();
        return bitmap != nullptr;
    }

    void releaseStaging()
    {
        MP_GiveImageBlock(stagingBlock);
        stagingBlock = nullptr;
        staging = nullptr;
    }

    // Tells a waiting helper that no copy comes and waits for it to end.
    void stopHelper()
    {
        if (!helperRuns)
            return;
        {
            std::lock_guard<std::mutex> lock(share.mutex);
            if (!share.handed)
                share.abandoned = true;
            share.changed.notify_all();
        }
        helper.join();
        helperRuns = false;
        if (!bitmap)
            bitmap = share.bitmap;
    }

    // After the decode: the helper (which started the faulter) has ended.
    void stopFaulter() { faulter.stop(); }
};

// libjpeg's part. Everything it changes lives in *d, so that the state after
// a longjmp from errorExit is defined; this frame holds nothing to destroy.
void decode(SDecode* d)
{
    j_decompress_ptr cinfo = &d->cinfo;
    cinfo->err = jpeg_std_error(&d->error.pub);
    d->error.pub.error_exit = errorExit;
    d->error.pub.output_message = outputMessage;
    if (setjmp(d->error.jump)) {
        d->result = EJpegRead::Failed;
        return;
    }
    jpeg_create_decompress(cinfo);
    d->created = true;
    jpeg_stdio_src(cinfo, d->file);
    // FreeImage keeps these markers for its metadata; kept here too, so that
    // libjpeg reads the file the same way.
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(cinfo, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);

    // Colour images come out in FreeImage's byte order (blue first) at once.
    if (d->bpp == 24 && cinfo->num_components == 3 &&
        (cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_RGB)) {
        cinfo->out_color_space = JCS_EXT_BGR;
    } else if (d->bpp == 8 && cinfo->num_components == 1 && cinfo->jpeg_color_space == JCS_GRAYSCALE) {
        cinfo->out_color_space = JCS_GRAYSCALE;
    } else {
        d->result = EJpegRead::NotMine; // CMYK, YCCK and the rare rest
        return;
    }
    // FreeImage's JPEG_ACCURATE decode: libjpeg's defaults (accurate integer
    // DCT, fancy upsampling, block smoothing), full size.
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != d->width || cinfo->output_height != d->height ||
        unsigned(cinfo->output_components) * 8u != d->bpp) {
        d->result = EJpegRead::NotMine;
        return;
    }

    const unsigned height = d->height;
    while (cinfo->output_scanline < height) {
        const unsigned r = cinfo->output_scanline;
        if (!d->bitmap &&
            (r == d->stagingRows || (!d->fullBand && d->share.allocated.load(std::memory_order_acquire))) &&
            !d->switchToBitmap(r)) {
            d->result = EJpegRead::NotMine; // no memory for the bitmap: FreeImage says so as ever
            return;
        }
        JSAMPROW row = d->bitmap ? FreeImage_GetScanLine(d->bitmap, int(height - 1 - r))
                                 : d->staging + size_t(r) * d->rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    if (!d->bitmap && !d->switchToBitmap(height)) {
        d->result = EJpegRead::NotMine;
        return;
    }
    jpeg_finish_decompress(cinfo);
    d->result = EJpegRead::Loaded;
}

// The bytes of a file as libjpeg's source gives them: past the end, the end
// marker it inserts (FF D9, repeated), which a segment cut short is filled
// with.
struct SFileBytes {
    const unsigned char* data = nullptr;
    size_t size = 0;

    unsigned char at(uint64_t i) const { return i < size ? data[i] : ((i - size) & 1 ? 0xD9 : 0xFF); }
};

// The 16- and 32-bit numbers of a TIFF structure (an EXIF block) that starts
// at byte `tiff` of the file, in its byte order.
struct STiffNumbers {
    const SFileBytes& f;
    uint64_t tiff;
    bool motorola;
    uint32_t u16(uint64_t at) const
    {
        const unsigned a = f.at(tiff + at), b = f.at(tiff + at + 1);
        return uint32_t(motorola ? a << 8 | b : b << 8 | a);
    }
    uint32_t u32(uint64_t at) const
    {
        const uint32_t a = u16(at), b = u16(at + 2);
        return motorola ? a << 16 | b : b << 16 | a;
    }
};

// Whether FreeImage reads a Canon maker note safely. For six of its tags
// (camera settings, focal length, shot info, panorama, processing, sensor
// info) FreeImage takes the value as an array of 16-bit numbers, as many as
// the tag's count, whatever the tag's type: a tag of one-byte values is read
// to twice its length, one of type 0 (no bytes) for its count, far outside
// the block (and for minutes: a tag for every number). The maker note
// is found as FreeImage finds it in the usual layout: the camera make
// ("Canon...") in the first directory, the maker note in the first directory
// or in the EXIF directory it points to, its directory at its start (unless
// it starts with another maker's signature FreeImage looks for first).
bool canonMakerNoteReadable(const SFileBytes& f, uint64_t tiff, uint64_t length, bool motorola, uint64_t first)
{
    static const unsigned kWidth[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const STiffNumbers numbers{f, tiff, motorola};
    auto u16 = [&](uint64_t at) { return numbers.u16(at); };
    auto u32 = [&](uint64_t at) { return numbers.u32(at); };
    // Calls fn(tag, type, count, value offset) for each entry FreeImage
    // keeps of the directory at `ifd`; stops where FreeImage stops.
    auto entries = [&](uint64_t ifd, auto&& fn) {
        if (ifd + 2 > length)
            return true;
        const uint64_t n = u16(ifd);
        if (ifd + 12 * n > length)
            return true;
        for (uint64_t e = 0; e < n; ++e) {
            const uint64_t entry = ifd + 2 + 12 * e;
            const uint32_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
            // Types past 12 end the directory; type 0 (no width) is kept.
            if (type > 12)
                break;
            const uint64_t bytes = uint64_t(count) * kWidth[type];
            if (bytes > 0xFFFFFFFFu)
                continue;
            uint64_t value = entry + 8;
            if (bytes > 4) {
                value = u32(entry + 8);
                if (value > length || bytes > length - value)
                    continue;
            }
            if (!fn(tag, type, count, value))
                return false;
        }
        return true;
    };
    bool canon = false;
    uint64_t exif = 0, note = 0;
    auto scan = [&](uint32_t tag, uint32_t type, uint32_t count, uint64_t value) {
        if (tag == 0x010F && type == 2 && count >= 5) {
            canon = true;
            for (int i = 0; i < 5; ++i)
                canon = canon && std::tolower(f.at(tiff + value + uint64_t(i))) == "canon"[i];
        } else if (tag == 0x8769) {
            exif = u32(value);
        } else if (tag == 0x927C && !note) {
            note = value;
        }
        return true;
    };
    entries(first, scan);
    if (!canon)
        return true;
    if (!note && exif > 0 && exif < length)
        entries(exif, scan);
    if (!note)
        return true;
    static const char* const kOthers[] = {"OLYMP\0\1", "OLYMP\0\2", "EPSON", "AGFA", "OLYMPUS\0II\3\0", "Nikon\0\1\0"};
    static const unsigned kOtherLengths[] = {7, 7, 5, 4, 12, 8};
    for (int k = 0; k < 6; ++k) {
        bool match = true;
        for (unsigned i = 0; i < kOtherLengths[k]; ++i)
            match = match && f.at(tiff + note + i) == static_cast<unsigned char>(kOthers[k][i]);
        if (match)
            return true;
    }
    return entries(note, [](uint32_t tag, uint32_t type, uint32_t, uint64_t) {
        const bool array = tag == 0x01 || tag == 0x02 || tag == 0x04 || tag == 0x12 || tag == 0xA0 || tag == 0xE0;
        return !array || kWidth[type] >= 2;
    });
}

// Whether FreeImage's EXIF reader keeps inside the block whose TIFF structure
// starts at byte `tiff` of the file and holds `length` bytes. Its reads, as
// it makes them: the byte order, the first directory's offset (beyond the
// block: no EXIF), the first directory's entry count and, after its entries,
// the next directory's offset, read unchecked; in that next directory (the
// thumbnail's, each entry checked) the thumbnail's offset and length, whose
// sum is checked in 32 bits only.
bool exifBlockInBounds(const SFileBytes& f, uint64_t tiff, uint64_t length)
{
    if (length < 8)
        return true;
    const bool intel = f.at(tiff) == 'I' && f.at(tiff + 1) == 'I' && f.at(tiff + 2) == 0x2A && f.at(tiff + 3) == 0;
    const bool motorola = f.at(tiff) == 'M' && f.at(tiff + 1) == 'M' && f.at(tiff + 2) == 0 && f.at(tiff + 3) == 0x2A;
    if (!intel && !motorola)
        return true;
    const STiffNumbers numbers{f, tiff, motorola};
    auto u16 = [&](uint64_t at) { return numbers.u16(at); };
    auto u32 = [&](uint64_t at) { return numbers.u32(at); };
    const uint64_t first = u32(4);
    if (first > length)
        return true;
    if (first + 2 > length)
        return false;
    const uint64_t nextAt = first + 2 + 12 * uint64_t(u16(first));
    if (nextAt + 4 > length)
        return false;
    if (!canonMakerNoteReadable(f, tiff, length, motorola, first))
        return false;
    const uint64_t next = u32(nextAt);
    if (next == 0 || next >= length)
        return true;
    uint32_t offset = 0, size = 0;
    for (uint64_t e = 0, n = u16(next); e < n; ++e) {
        const uint64_t entry = next + 2 + 12 * e;
        if (entry + 12 >= length)
            return true;
        const uint32_t tag = u16(entry);
        if (tag == 0x0201)
            offset = u32(entry + 8);
        else if (tag == 0x0202)
            size = u32(entry + 8);
    }
    if (offset == 0 || size == 0 || uint32_t(offset + size) > length)
        return true;
    return uint64_t(offset) + size <= length;
}

// Whether FreeImage's IPTC reader takes the IPTC records in the APP13
// segment whose data (`length` bytes) start at byte `data` of the file. It
// starts at the first record of the application record (1C 02) and walks on
// as long as a record marker (1C) starts each record; a record version
// (2:00) not two bytes long leaves it a tag without a value, which it then
// copies (the program crashes).
bool iptcRecordsReadable(const SFileBytes& f, uint64_t data, uint64_t length)
{
    uint64_t at = 0;
    while (at + 1 < length && !(f.at(data + at) == 0x1C && f.at(data + at + 1) == 0x02))
        ++at;
    while (at < length && f.at(data + at) == 0x1C && at + 5 < length) {
        const unsigned record = f.at(data + at + 1), dataset = f.at(data + at + 2);
        const uint64_t size = uint64_t(f.at(data + at + 3)) << 8 | f.at(data + at + 4);
        at += 5;
        if (at + size > length)
            break;
        if (record == 2 && dataset == 0 && size != 0 && size != 2)
            return false;
        at += size;
    }
    return true;
}

} // namespace

void UnloadBitmap(FIBITMAP* bitmap)
{
    if (!bitmap)
        return;
    void* block = nullptr;
    {
        SKeptBitmaps& k = keptBitmaps();
        std::lock_guard<std::mutex> lock(k.mutex);
        auto it = k.blocks.find(bitmap);
        if (it != k.blocks.end()) {
            block = it->second;
            k.blocks.erase(it);
        }
    }
    // A header at the address of one unloaded without this function is not
    // over its block; that block is no one's any more.
    FreeImage_Unload(bitmap);
    MP_GiveImageBlock(block);
}

namespace {

// JpegScansHoldFrame; `strict` for a stream found inside another's bytes (a
// thumbnail): bytes where a marker belongs end the walk there, as no JPEG
// stream (whatever else happens to hold FF D8), with true.
bool scansHoldFrame(const unsigned char* data, size_t size, bool strict)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return true;
    struct SComponent {
        unsigned h, v;
    };
    std::vector<SComponent> components;
    uint64_t width = 0, height = 0;
    bool frame = false, arithmetic = false;
    uint64_t coded = 0; // bytes of scan data
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            if (strict)
                return true;
            ++at; // stray bytes before a marker: libjpeg skips them too
            continue;
        }
        const unsigned marker = data[at + 1];
        if (marker == 0xFF || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2; // fill bytes, markers without a length
            continue;
        }
        if (marker == 0xD9)
            break;
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2)
            break;
        const size_t segment = at + 4;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !frame && segment + 6 <= size) {
            frame = true;
            arithmetic = marker >= 0xC9;
            // The lossless processes code no blocks: left to libjpeg.
            if (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF)
                return true;
            height = uint64_t(data[segment + 1]) << 8 | data[segment + 2];
            width = uint64_t(data[segment + 3]) << 8 | data[segment + 4];
            const unsigned count = data[segment + 5];
            for (unsigned c = 0; c < count && segment + 6 + 3 * c + 3 <= size; ++c) {
                const unsigned sampling = data[segment + 6 + 3 * c + 1];
                components.push_back({std::max(1u, sampling >> 4), std::max(1u, sampling & 15u)});
            }
        }
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        // The scan's coded data, up to the next marker that is no restart
        // marker (FF 00 is a coded FF).
        const size_t start = at;
        while (at < size) {
            const void* hit = std::memchr(data + at, 0xFF, size - at);
            if (!hit) {
                at = size;
                break;
            }
            const size_t ff = size_t(static_cast<const unsigned char*>(hit) - data);
            size_t next = ff + 1;
            while (next < size && data[next] == 0xFF)
                ++next;
            if (next < size && (data[next] == 0x00 || (data[next] >= 0xD0 && data[next] <= 0xD7))) {
                at = next + 1;
                continue;
            }
            at = std::min(next, size) == size ? size : ff;
            break;
        }
        coded += at - std::min(start, at);
    }
    // A height of 0 is given later by a DNL marker: left to libjpeg.
    if (!frame || width == 0 || height == 0 || components.empty())
        return true;
    if (arithmetic)
        return width * height / kMaxPixelsPerFileByte <= size;
    unsigned hMax = 1, vMax = 1;
    for (const SComponent& c : components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    uint64_t blocks = 0;
    for (const SComponent& c : components) {
        const uint64_t w = (width * c.h + hMax - 1) / hMax, h = (height * c.v + vMax - 1) / vMax;
        blocks += (w + 7) / 8 * ((h + 7) / 8);
    }
    return coded >= (blocks + 7) / 8;
}

} // namespace

bool JpegScansHoldFrame(const unsigned char* data, size_t size)
{
    return scansHoldFrame(data, size, false);
}

bool JpegSafeForFreeImage(const char* path, unsigned long long maxPixels)
{
    const CMappedFile f(path);
    return !f.data() || JpegBytesSafeForFreeImage(f.data(), f.size(), maxPixels);
}

bool JpegBytesSafeForFreeImage(const unsigned char* data, size_t size, unsigned long long maxPixels)
{
    SFileBytes f;
    f.data = data;
    f.size = data ? size : 0;
    // Every marker libjpeg may meet, in the image or in a thumbnail: frame
    // headers (SOF0/1/2/9/10, the ones it decodes: length, precision, height,
    // width, component count), APP1 markers followed by "Exif\0\0" (their
    // data, the segment's length less the two length bytes, hold the TIFF
    // structure after the six signature bytes) and APP13 markers.
    static const unsigned char kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
    bool safe = true;
    const unsigned char* p = f.data;
    const unsigned char* end = f.data + f.size;
    while (safe && p < end) {
        const void* hit = std::memchr(p, 0xFF, size_t(end - p));
        if (!hit)
            break;
        const uint64_t at = uint64_t(static_cast<const unsigned char*>(hit) - f.data);
        p = static_cast<const unsigned char*>(hit) + 1;
        const unsigned char marker = f.at(at + 1);
        const uint64_t segment = uint64_t(f.at(at + 2)) << 8 | f.at(at + 3);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
            const unsigned components = f.at(at + 9);
            const unsigned long long height = unsigned(f.at(at + 5)) << 8 | f.at(at + 6);
            const unsigned long long width = unsigned(f.at(at + 7)) << 8 | f.at(at + 8);
            if (components > 0 && segment == 8 + 3 * components)
                safe = width * height <= maxPixels;
        } else if (marker == 0xD8) {
            // A JPEG stream (the file's own, or a thumbnail FreeImage decodes
            // with the header) must hold the picture it declares.
            safe = scansHoldFrame(f.data + at, f.size - at, at > 0);
        } else if (marker == 0xED && segment >= 2) {
            safe = iptcRecordsReadable(f, at + 4, segment - 2);
        } else if (marker == 0xE1 && segment >= 2 + 6) {
            bool exif = true;
            for (int i = 0; i < 6; ++i)
                exif = exif && f.at(at + 4 + uint64_t(i)) == kSignature[i];
            if (exif)
                safe = exifBlockInBounds(f, at + 4 + 6, segment - 2 - 6);
        }
    }
    return safe;
}

bool ExifBlockSafeForFreeImage(const unsigned char* tiff, size_t length)
{
    SFileBytes f;
    f.data = tiff;
    f.size = tiff ? length : 0;
    return exifBlockInBounds(f, 0, f.size);
}

EJpegRead ReadJpeg(const char* path, FIBITMAP* header, FIBITMAP** bitmap, EJpegStaging staging)
{
    *bitmap = nullptr;
    if (!path || !header || FreeImage_GetImageType(header) != FIT_BITMAP || !upright(header))
        return EJpegRead::NotMine;
    SDecode d;
    d.header = header;
    d.width = FreeImage_GetWidth(header);
    d.height = FreeImage_GetHeight(header);
    d.bpp = FreeImage_GetBPP(header);
    if ((d.bpp != 24 && d.bpp != 8) || d.width == 0 || d.height == 0)
        return EJpegRead::NotMine;
    d.rowBytes = size_t(d.width) * (d.bpp / 8);
    d.file = std::fopen(path, "rb");
    if (!d.file)
        return EJpegRead::NotMine;
    std::setvbuf(d.file, nullptr, _IOFBF, size_t(1) << 16);

    // A large bitmap is allocated (and cleared, by FreeImage) on a helper
    // thread while the first rows are decoded into the staging band; a small
    // one, or one whose helper cannot start, here and now.
    const size_t bytes = d.rowBytes * d.height;
    d.fullBand = staging == EJpegStaging::FullBand;
    if (staging != EJpegStaging::Inline && (bytes >= kHelperFrom || d.fullBand)) {
        // At most half the image waits in the band: the helper's copy of it
        // stays short beside the decode of the rest.
        d.stagingRows = unsigned(std::min<size_t>(d.height / 2, (kStagingBytes + d.rowBytes - 1) / d.rowBytes));
        // A kept block (the band of the photograph before): its pages are
        // there already.
        d.stagingBytes = d.rowBytes * d.stagingRows;
        void* block = MP_TakeImageBlock(d.stagingBytes);
        if (block) {
            d.stagingBlock = block;
            d.staging = static_cast<unsigned char*>(block);
            try {
                d.helper = std::thread([&d] { d.allocateAndCopy(); });
                d.helperRuns = true;
            } catch (const std::system_error&) {
            }
        }
    }
    if (!d.helperRuns) {
        d.stagingRows = 0;
        d.bitmap = allocateLike(header, d.width, d.height, d.bpp);
        if (!d.bitmap) {
            std::fclose(d.file);
            d.releaseStaging();
            return EJpegRead::NotMine;
        }
        d.faultIn(d.bitmap);
    }

    decode(&d);

    d.stopHelper();
    d.stopFaulter();
    if (d.created)
        jpeg_destroy_decompress(&d.cinfo);
    std::fclose(d.file);
    d.releaseStaging();
    if (d.result == EJpegRead::Loaded) {
        *bitmap = d.bitmap;
    } else if (d.bitmap) {
        UnloadBitmap(d.bitmap);
    }
    return d.result;
}
