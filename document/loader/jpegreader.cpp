#include "document/loader/jpegreader.h"

#include "document/loader/bitmapmetadata.h"
#include "document/loader/keptbitmap.h"
#include "engine/core/imageblocks.h"
#include "engine/core/settings.h"

#include <algorithm>
#include <atomic>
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

// The bitmap FreeImage's reader allocates for the header, with what its
// header load gives besides the pixels; null when memory runs out.
FIBITMAP* allocateLike(FIBITMAP* header, unsigned width, unsigned height, unsigned bpp)
{
    FIBITMAP* b = AllocateOverKeptBlock(FIT_BITMAP, width, height, bpp);
    if (!b)
        return nullptr;
    if (bpp == 8) {
        RGBQUAD* colours = FreeImage_GetPalette(b);
        for (int i = 0; i < 256; ++i)
            colours[i].rgbRed = colours[i].rgbGreen = colours[i].rgbBlue = BYTE(i);
    }
    CopyMetadataResolutionAndProfile(b, header);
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

} // namespace

void UnloadBitmap(FIBITMAP* bitmap)
{
    if (!bitmap)
        return;
    void* block = ReleaseKeptBlock(bitmap);
    // A header at the address of one unloaded without this function is not
    // over its block; that block is no one's any more.
    FreeImage_Unload(bitmap);
    MP_GiveImageBlock(block);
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
