#include "document/loader/piecestreams.h"

#include "document/loader/blockmasks.h"
#include "document/loader/jpegfailure.h"
#include "document/loader/progressivescans.h"

#include <cstdio> // jpeglib.h wants FILE declared
#include <jpeglib.h>
#include <jerror.h>
#include <lzma.h>
#include <webp/decode.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY // Zstandard's block-by-block decoder
#include <zstd.h>
#include <zstd_errors.h>
extern "C" {
#include <jbig85.h>
}

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The most of a scratch a stream's decoder writes at once.
constexpr uint64_t kStreamPart = 1 << 18;

unsigned char reversedBits(unsigned char b)
{
    b = (unsigned char)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (unsigned char)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (unsigned char)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

bool InflatesTo(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room,
                bool reversed)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    bool held = true;
    uint64_t left = n;
    // The bytes of a piece of the last bit first, each reversed a part at a
    // time, as the TIFF library reverses them for its decoder.
    unsigned char part[1 << 14];
    while (needed > 0) {
        if (z.avail_in == 0 && left > 0) {
            const unsigned char* in = p + (n - left);
            z.avail_in = uInt(std::min<uint64_t>(left, reversed ? sizeof part : 1u << 30));
            if (reversed) {
                for (uInt i = 0; i < z.avail_in; ++i)
                    part[i] = reversedBits(in[i]);
                in = part;
            }
            z.next_in = const_cast<Bytef*>(in);
            left -= z.avail_in;
        }
        // A part of the scratch at a time: the bytes are counted, not
        // kept, and the rest of the scratch is left untouched.
        const uInt give = uInt(std::min<uint64_t>({needed, room, kStreamPart}));
        z.next_out = scratch;
        z.avail_out = give;
        const int state = inflate(&z, Z_NO_FLUSH);
        needed -= give - z.avail_out;
        // An error fails even where the bytes are all there (the stream's
        // check found wrong as its last bytes come), as in the TIFF library.
        if ((state != Z_OK && state != Z_STREAM_END) ||
            (needed > 0 && (state == Z_STREAM_END || (z.avail_out == give && z.avail_in == 0 && left == 0)))) {
            held = false;
            break;
        }
    }
    inflateEnd(&z);
    return held;
}

namespace {

enum class EZstdFrame { Held, Fails, Larger };

// A frame decoded straight into `scratch` (`needed` bytes), the decoder's
// window the scratch itself (it takes no buffer of its own); Larger where the
// frame gives more than that and its block across the end is not decoded.
EZstdFrame zstdIntoScratch(ZSTD_DStream* z, const unsigned char* p, uint64_t n, uint64_t needed,
                           unsigned char* scratch)
{
    if (ZSTD_isError(ZSTD_DCtx_setParameter(z, ZSTD_d_experimentalParam2 /* a stable output buffer */, 1)))
        return EZstdFrame::Fails;
    ZSTD_inBuffer in{p, size_t(n), 0};
    ZSTD_outBuffer out{scratch, size_t(needed), 0};
    for (;;) {
        const size_t before = in.pos + out.pos;
        const size_t state = ZSTD_decompressStream(z, &out, &in);
        if (ZSTD_isError(state))
            return ZSTD_getErrorCode(state) != ZSTD_error_dstSize_tooSmall ? EZstdFrame::Fails
                   : out.pos == needed                                     ? EZstdFrame::Held
                                                                           : EZstdFrame::Larger;
        if (out.pos == needed)
            return EZstdFrame::Held;
        // The frame's end, or no byte more.
        if (state == 0 || in.pos + out.pos == before)
            return EZstdFrame::Fails;
    }
}

// The scratch's pages handed back to the system (their bytes are not kept).
void releasePages(unsigned char* scratch, uint64_t room)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(scratch) + page - 1) & ~(page - 1), to = (uintptr_t(scratch) + room) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

enum class EZstdBlocks { Held, Fails, Unsure };

// An address range of `span` bytes (a multiple of kRing) over one ring of
// kRing bytes of memory mapped again and again: as much address room as a
// frame's bytes need, as little memory as the ring.
constexpr size_t kRing = 4 << 20;

unsigned char* ringOfRoom(size_t span)
{
    void* const room = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return nullptr;
    const int ring = memfd_create("zstd-blocks", MFD_CLOEXEC);
    bool mapped = ring >= 0 && ftruncate(ring, kRing) == 0;
    for (size_t at = 0; mapped && at < span; at += kRing)
        mapped = mmap(static_cast<unsigned char*>(room) + at, kRing, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                      ring, 0) != MAP_FAILED;
    if (ring >= 0)
        close(ring);
    if (!mapped) {
        munmap(room, span);
        return nullptr;
    }
    return static_cast<unsigned char*>(room);
}

// A frame decoded block by block into an address range as long as its
// `needed` bytes (and two blocks more) laid over a ring of a few megabytes:
// its matches read whatever the ring holds there. The verdict does not
// depend on the bytes (tables, sequences and their distances are the coded
// data's), so it is the decoder's, and the memory the ring's whatever
// window the frame declares; only a checksum over the bytes would tell (a
// frame of one that holds is Unsure). The ring's pages are mapped before
// the decode reaches them, and their mappings behind it dropped now and
// then (a mapped page counts as the process's memory at every address it
// is mapped at). As the TIFF library's decoder: a frame (not a skippable
// one) within the default window limit unless of a known size within the
// piece's and whole in its bytes (decoded at once), whose blocks give the
// bytes before its end (the block across them whole).
EZstdBlocks zstdBlocks(const unsigned char* p, uint64_t n, uint64_t needed)
{
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, p, size_t(n)) != 0 || header.frameType != ZSTD_frame)
        return EZstdBlocks::Fails;
    const size_t whole = ZSTD_findFrameCompressedSize(p, size_t(n));
    const bool atOnce = header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN && header.frameContentSize <= needed &&
                        !ZSTD_isError(whole) && whole <= n;
    if (!atOnce && header.windowSize > (1ull << ZSTD_WINDOWLOG_LIMIT_DEFAULT))
        return EZstdBlocks::Fails;
    constexpr size_t kBlocks = 2 * ZSTD_BLOCKSIZE_MAX, kDropEvery = 4 * kRing;
    const size_t span = (size_t(needed) + kBlocks + kRing - 1) / kRing * kRing;
    unsigned char* const room = ringOfRoom(span);
    const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> z(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!room || !z || ZSTD_isError(ZSTD_decompressBegin(z.get()))) {
        if (room)
            munmap(room, span);
        return EZstdBlocks::Unsure;
    }
    EZstdBlocks verdict = EZstdBlocks::Fails;
    size_t at = 0, decoded = 0, dropped = 0, populated = 0;
    for (;;) {
        const size_t want = ZSTD_nextSrcSizeToDecompress(z.get());
        // The frame's end (or its checksum) before the piece's bytes, or
        // its data used up.
        if (want == 0 || ZSTD_nextInputType(z.get()) == ZSTDnit_checksum || n - at < want)
            break;
        // Pages mapped ahead a ring's part at once (a fault a page costs
        // more than the decode).
        for (; populated < span && populated < decoded + kBlocks; populated += kRing)
            madvise(room + populated, kRing, MADV_POPULATE_WRITE);
        const size_t given = ZSTD_decompressContinue(z.get(), room + decoded, std::min(span - decoded, kBlocks),
                                                     p + at, want);
        if (ZSTD_isError(given))
            break;
        at += want;
        decoded += given;
        if (decoded >= needed) {
            verdict = EZstdBlocks::Held;
            break;
        }
        if (decoded - dropped >= kDropEvery) {
            madvise(room, decoded / kRing * kRing, MADV_DONTNEED);
            dropped = decoded;
        }
    }
    munmap(room, span);
    return verdict == EZstdBlocks::Held && header.checksumFlag ? EZstdBlocks::Unsure : verdict;
}

} // namespace

bool ZstdGives(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room)
{
    if (needed > room) {
        // Larger than the scratch: its blocks proven without a window of
        // their own (the decoder's would take up to 128 MiB as the bytes
        // come); a frame of a checksum then decoded through its window.
        const EZstdBlocks blocks = zstdBlocks(p, n, needed);
        if (blocks != EZstdBlocks::Unsure)
            return blocks == EZstdBlocks::Held;
    }
    const std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> z(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!z)
        return false;
    if (needed <= room) {
        // A frame may declare a window of up to 128 MiB, which the decoder
        // would take besides the scratch as the bytes come.
        const EZstdFrame frame = zstdIntoScratch(z.get(), p, n, needed, scratch);
        if (frame != EZstdFrame::Larger)
            return frame == EZstdFrame::Held;
        // More than the piece: decoded through the decoder's window, the
        // scratch's pages given back first.
        releasePages(scratch, needed);
        ZSTD_DCtx_reset(z.get(), ZSTD_reset_session_and_parameters);
    }
    ZSTD_inBuffer in{p, size_t(n), 0};
    while (needed > 0) {
        // The decoder keeps its window: a part of the scratch at a time
        // takes its bytes.
        ZSTD_outBuffer out{scratch, size_t(std::min({needed, room, kStreamPart})), 0};
        const size_t state = ZSTD_decompressStream(z.get(), &out, &in);
        if (ZSTD_isError(state))
            return false;
        needed -= out.pos;
        // The frame's end, or its bytes used up without a byte more.
        if (needed > 0 && (state == 0 || (out.pos == 0 && in.pos == in.size)))
            return false;
    }
    return true;
}

bool LzmaGives(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room)
{
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK)
        return false;
    s.next_in = p;
    s.avail_in = size_t(n);
    bool held = true;
    while (needed > 0) {
        // The decoder writes its dictionary first, then copies out: a part
        // of the scratch at a time takes the bytes, the dictionary the only
        // memory they fill.
        const size_t give = size_t(std::min({needed, room, kStreamPart}));
        s.next_out = scratch;
        s.avail_out = give;
        const lzma_ret state = lzma_code(&s, LZMA_RUN);
        needed -= give - s.avail_out;
        // An error fails even where the bytes are all there; liblzma
        // answers a second call that can make no progress with
        // LZMA_BUF_ERROR, so the loop ends.
        if ((state != LZMA_OK && state != LZMA_STREAM_END) || (needed > 0 && state == LZMA_STREAM_END)) {
            held = false;
            break;
        }
    }
    lzma_end(&s);
    return held;
}

bool PackBitsGives(const unsigned char* p, uint64_t n, uint64_t needed)
{
    const unsigned char* const end = p + n;
    uint64_t produced = 0;
    while (produced < needed && p < end) {
        const int c = int(*p++);
        if (c == 128)
            continue;
        if (c > 128) { // a run of one byte, 257 - c times
            if (p == end)
                return false;
            ++p;
            produced += uint64_t(257 - c);
            continue;
        }
        const uint64_t literal = uint64_t(c) + 1; // as many bytes as they are
        if (uint64_t(end - p) < std::min(literal, needed - produced))
            return false;
        p += std::min<uint64_t>(literal, uint64_t(end - p));
        produced += literal;
    }
    return produced >= needed;
}

namespace {

// The TIFF library's codec stops a stream at its 100th scan.
constexpr int kTiffJpegScans = 100;

// The coefficient arrays of a stream of many scans (libjpeg's whole
// picture of blocks) for a walk that decodes its scans and nothing more
// (no output pass reads the coefficients): where they fit the budget, whole;
// else each in a window of the rows libjpeg takes at once, the rows out of
// it kept by which of their blocks' AC coefficients are not zero. That is
// all a later scan's decode reads of them (a refining scan takes a bit for
// every coefficient already not zero and adds to its value; a DC scan takes
// a bit a block whatever they hold), so a row comes back with those
// coefficients -1 and the others 0, and the scans' decode takes the same
// bits and fails where libjpeg's own would. A block of zeros costs a byte in
// a run of up to 128 such blocks; another one its count of non-zero
// coefficients and their places (up to 7), or its 8-byte mask: at most 9
// bytes a block (of 128 in libjpeg's arrays), and in Huffman-coded scans no
// more than their coded data can make (every non-zero coefficient takes at
// least two coded bits). The rows are defined and zeroed as libjpeg's own
// memory manager does them.
struct SStoredRow {
    unsigned char* bytes = nullptr;
    uint32_t size = 0, capacity = 0;
};

struct SBlockArray {
    JDIMENSION rows = 0, blocksPerRow = 0, maxAccess = 0;
    bool preZero = false;
    JDIMENSION windowRows = 0, windowStart = 0, firstUndefined = 0;
    JBLOCK* window = nullptr;
    JBLOCKROW* rowPointers = nullptr;
    SStoredRow* stored = nullptr; // a row each where the window is not the whole array
    SBlockArray* next = nullptr;
};

struct SBlockArrays {
    jpeg_memory_mgr original{};
    SBlockArray* arrays = nullptr;
    uint64_t budget = 0;
    unsigned char* coded = nullptr; // a row's blocks coded, before they are stored
};

SBlockArrays& blockArrays(j_common_ptr c) { return *static_cast<SBlockArrays*>(c->client_data); }

[[noreturn]] void blockArrayFails(j_common_ptr c, int code)
{
    c->err->msg_code = code;
    (*c->err->error_exit)(c);
    std::abort(); // error_exit does not return
}

void freeBlockArrays(j_common_ptr c)
{
    SBlockArrays& b = blockArrays(c);
    while (SBlockArray* a = b.arrays) {
        b.arrays = a->next;
        if (a->stored)
            for (JDIMENSION r = 0; r < a->rows; ++r)
                std::free(a->stored[r].bytes);
        std::free(a->stored);
        std::free(a->window);
        std::free(a->rowPointers);
        std::free(a);
    }
    std::free(b.coded);
    b.coded = nullptr;
}

jvirt_barray_ptr requestBlockArray(j_common_ptr c, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                   JDIMENSION rows, JDIMENSION maxAccess)
{
    if (pool != JPOOL_IMAGE)
        blockArrayFails(c, JERR_BAD_POOL_ID);
    auto* a = static_cast<SBlockArray*>(std::calloc(1, sizeof(SBlockArray)));
    if (!a)
        blockArrayFails(c, JERR_OUT_OF_MEMORY);
    a->rows = rows;
    a->blocksPerRow = blocksPerRow;
    a->maxAccess = maxAccess;
    a->preZero = preZero;
    SBlockArrays& b = blockArrays(c);
    a->next = b.arrays;
    b.arrays = a;
    return reinterpret_cast<jvirt_barray_ptr>(a);
}

// The arrays whole where they fit the budget together; else each in a
// window of the rows libjpeg takes at once, the rest stored.
void realizeArrays(j_common_ptr c)
{
    SBlockArrays& b = blockArrays(c);
    (*b.original.realize_virt_arrays)(c);
    uint64_t total = 0, widest = 0;
    for (SBlockArray* a = b.arrays; a; a = a->next) {
        total += uint64_t(a->rows) * a->blocksPerRow * sizeof(JBLOCK);
        widest = std::max<uint64_t>(widest, a->blocksPerRow);
    }
    for (SBlockArray* a = b.arrays; a; a = a->next) {
        if (a->window)
            continue;
        const uint64_t rowBytes = uint64_t(a->blocksPerRow) * sizeof(JBLOCK);
        const uint64_t rows = total > b.budget ? std::max<JDIMENSION>(a->maxAccess, 1) : a->rows;
        a->windowRows = JDIMENSION(std::min<uint64_t>(rows, std::max<JDIMENSION>(a->rows, 1)));
        a->window = static_cast<JBLOCK*>(std::calloc(size_t(std::max<uint64_t>(a->windowRows * rowBytes, 1)), 1));
        a->rowPointers = static_cast<JBLOCKROW*>(std::malloc(sizeof(JBLOCKROW) * a->windowRows));
        if (!a->window || !a->rowPointers)
            blockArrayFails(c, JERR_OUT_OF_MEMORY);
        for (JDIMENSION r = 0; r < a->windowRows; ++r)
            a->rowPointers[r] = reinterpret_cast<JBLOCKROW>(a->window) + size_t(r) * a->blocksPerRow;
        if (a->windowRows < a->rows) {
            a->stored = static_cast<SStoredRow*>(std::calloc(a->rows, sizeof(SStoredRow)));
            if (!a->stored)
                blockArrayFails(c, JERR_OUT_OF_MEMORY);
        }
    }
    if (total > b.budget && !(b.coded = static_cast<unsigned char*>(std::malloc(size_t(widest * 9 + 1)))))
        blockArrayFails(c, JERR_OUT_OF_MEMORY);
}

// Which of a block's AC coefficients are not zero (bit k for coefficient k).
uint64_t nonZeroAc(const JCOEF* block)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i* v = reinterpret_cast<const __m128i*>(block);
    // Most blocks of a scan are zeros but for their DC: one test for them.
    __m128i any = _mm_and_si128(_mm_loadu_si128(v), _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
    for (int i = 1; i < 8; ++i)
        any = _mm_or_si128(any, _mm_loadu_si128(v + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF)
        return 0;
    uint64_t zeros = 0;
    for (int i = 0; i < 8; i += 2) {
        const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(v + i), zero);
        const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(v + i + 1), zero);
        zeros |= uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high)))) << (i * 8);
    }
    return ~zeros & ~uint64_t(1);
#else
    uint64_t mask = 0;
    for (int k = 1; k < 64; ++k)
        mask |= uint64_t(block[k] != 0) << k;
    return mask;
#endif
}

// A row of blocks coded into `out` (blockmasks.h, at most 9 bytes a
// block): its size. Their AC coefficients are left zero (the window's rows
// are taken by others zeroed so, in a few writes where most are zero).
size_t codeRow(JBLOCK* blocks, JDIMENSION n, unsigned char* out)
{
    unsigned char* const start = out;
    unsigned run = 0;
    for (JDIMENSION i = 0; i < n; ++i) {
        const uint64_t mask = nonZeroAc(blocks[i]);
        if (mask == 0) {
            ++run;
            continue;
        }
        out = CodeBlockMask(out, run, mask);
        run = 0;
        if (MaskOnes(mask) < 8) {
            for (uint64_t m = mask; m; m &= m - 1)
                blocks[i][__builtin_ctzll(m)] = 0;
        } else {
            std::memset(&blocks[i][1], 0, sizeof(JBLOCK) - sizeof(JCOEF));
        }
    }
    // A run of zeros at the row's end is left to the zeroed row.
    return size_t(out - start);
}

// A stored row back into `blocks` (their AC coefficients zero): its
// non-zero coefficients -1. The DC coefficients are left as they are: no
// scan's decode reads them.
void uncodeRow(const SStoredRow& row, JBLOCK* blocks, JDIMENSION n)
{
    ForEachBlockMask(row.bytes, row.size, n, [blocks](uint32_t i, uint64_t mask) {
        for (; mask; mask &= mask - 1)
            blocks[i][__builtin_ctzll(mask)] = -1;
    });
}

// The window's defined rows to the store, or from it.
void swapRows(j_common_ptr c, SBlockArray& a, bool out)
{
    const JDIMENSION end = std::min({a.windowStart + a.windowRows, a.rows, a.firstUndefined});
    SBlockArrays& b = blockArrays(c);
    for (JDIMENSION r = a.windowStart; r < end; ++r) {
        SStoredRow& row = a.stored[r];
        JBLOCK* const blocks = a.rowPointers[r - a.windowStart];
        if (!out) {
            uncodeRow(row, blocks, a.blocksPerRow);
            continue;
        }
        const size_t size = codeRow(blocks, a.blocksPerRow, b.coded);
        if (size > row.capacity) {
            // A row grows scan by scan: room for some more.
            const size_t capacity = std::min<size_t>(size + size / 2, size_t(a.blocksPerRow) * 9);
            auto* bytes = static_cast<unsigned char*>(std::realloc(row.bytes, capacity));
            if (!bytes)
                blockArrayFails(c, JERR_OUT_OF_MEMORY);
            row.bytes = bytes;
            row.capacity = uint32_t(capacity);
        }
        if (size > 0)
            std::memcpy(row.bytes, b.coded, size);
        row.size = uint32_t(size);
    }
}

JBLOCKARRAY accessBlockArray(j_common_ptr c, jvirt_barray_ptr p, JDIMENSION start, JDIMENSION count, boolean writable)
{
    SBlockArray& a = *reinterpret_cast<SBlockArray*>(p);
    const JDIMENSION end = start + count;
    if (end > a.rows || count > a.windowRows || !a.window)
        blockArrayFails(c, JERR_BAD_VIRTUAL_ACCESS);
    if (start < a.windowStart || end > a.windowStart + a.windowRows) {
        // Out to the store even where unchanged: that leaves them zero.
        swapRows(c, a, true);
        // Forward, the rows asked for first in it (libjpeg goes through
        // the arrays from the top, once a scan); backward, last.
        a.windowStart = start >= a.windowStart ? start : end > a.windowRows ? end - a.windowRows : 0;
        swapRows(c, a, false);
    }
    if (a.firstUndefined < end) {
        JDIMENSION undefined = a.firstUndefined;
        if (undefined < start) {
            if (writable)
                blockArrayFails(c, JERR_BAD_VIRTUAL_ACCESS);
            undefined = start;
        }
        if (writable)
            a.firstUndefined = end;
        if (!a.preZero && !writable)
            blockArrayFails(c, JERR_BAD_VIRTUAL_ACCESS);
        if (a.preZero)
            for (JDIMENSION r = undefined; r < end; ++r)
                std::memset(a.rowPointers[r - a.windowStart], 0, size_t(a.blocksPerRow) * sizeof(JBLOCK));
    }
    return a.rowPointers + (start - a.windowStart);
}

void freeBlockPool(j_common_ptr c, int pool)
{
    if (pool == JPOOL_IMAGE)
        freeBlockArrays(c);
    (*blockArrays(c).original.free_pool)(c, pool);
}

void destroyBlockArrays(j_common_ptr c)
{
    freeBlockArrays(c);
    (*blockArrays(c).original.self_destruct)(c);
}

} // namespace

namespace {

// Whether the TIFF library's codec takes the frame for the piece's tags:
// its size within the piece's (a last strip's taller), its components,
// precision and sampling factors as the tags say.
bool frameAgrees(const jpeg_decompress_struct& d, const SJpegPieceTags& tags)
{
    if (d.image_width > tags.w || (d.image_height > tags.h && !(tags.tallerLast && d.image_width == tags.w)))
        return false;
    if (d.num_components != tags.components || d.data_precision != tags.precision)
        return false;
    for (int i = 0; i < d.num_components; ++i)
        if (d.comp_info[i].h_samp_factor != (i == 0 ? tags.hSampling : 1) ||
            d.comp_info[i].v_samp_factor != (i == 0 ? tags.vSampling : 1))
            return false;
    return true;
}

} // namespace

bool JpegOfOneScan(const unsigned char* p, uint64_t n)
{
    if (n == 0 || n > ~0ul)
        return false;
    jpeg_decompress_struct d{};
    SJpegFailure failure{};
    FailOnJpegWarnings(d, failure);
    // Nothing below holds what a longjmp would skip.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, p, static_cast<unsigned long>(n));
    const bool one = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && !jpeg_has_multiple_scans(&d);
    jpeg_destroy_decompress(&d);
    return one;
}

EJpegScans JpegGives(const unsigned char* tables, uint64_t tablesSize, const unsigned char* p, uint64_t n,
                     const SJpegPieceTags& tags, unsigned char* scratch, uint64_t room, uint64_t maxMemory,
                     uint64_t leaveWithin)
{
    if (n == 0 || n > ~0ul || tablesSize > ~0ul)
        return EJpegScans::Fail;
    jpeg_decompress_struct d{};
    SJpegFailure failure{};
    SBlockArrays arrays;
    CProgressiveScans progressive;
    FailOnJpegWarnings(d, failure);
    // Nothing below holds what a longjmp would skip.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&d);
        return EJpegScans::Fail;
    }
    jpeg_create_decompress(&d);
    d.mem->max_memory_to_use = long(std::min<uint64_t>(maxMemory, 1ull << 62));
    // The coefficient arrays of a stream of many scans within half that.
    arrays.budget = maxMemory / 2;
    arrays.original = *d.mem;
    d.client_data = &arrays;
    d.mem->request_virt_barray = requestBlockArray;
    d.mem->realize_virt_arrays = realizeArrays;
    d.mem->access_virt_barray = accessBlockArray;
    d.mem->free_pool = freeBlockPool;
    d.mem->self_destruct = destroyBlockArrays;
    if (tablesSize > 0) {
        jpeg_mem_src(&d, tables, static_cast<unsigned long>(tablesSize));
        if (jpeg_read_header(&d, FALSE) != JPEG_HEADER_TABLES_ONLY) {
            jpeg_destroy_decompress(&d);
            return EJpegScans::Fail;
        }
    }
    jpeg_mem_src(&d, p, static_cast<unsigned long>(n));
    const bool header = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
    bool held = header && frameAgrees(d, tags);
    if (header && leaveWithin > 0) {
        // Left to the TIFF library where libjpeg would keep no coefficient
        // arrays, or arrays within `leaveWithin` bytes, and where the
        // codec refuses the frame (which it judges itself).
        uint64_t arraysSize = 0;
        for (int i = 0; i < d.num_components; ++i) {
            const jpeg_component_info& k = d.comp_info[i];
            arraysSize += uint64_t((k.width_in_blocks + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor) *
                          ((k.height_in_blocks + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor) *
                          sizeof(JBLOCK);
        }
        if (!held || !jpeg_has_multiple_scans(&d) || arraysSize <= leaveWithin) {
            jpeg_destroy_decompress(&d);
            return EJpegScans::Unread;
        }
    }
    if (held && jpeg_has_multiple_scans(&d)) {
        // Its scans decoded into the coefficient arrays and no further: the
        // data's proof is their entropy decode, which ends with the last
        // scan (the output pass reads only the arrays). As many scans as
        // the TIFF library's codec decodes.
        d.buffered_image = TRUE;
        jpeg_start_decompress(&d);
        // Progressive scans walked by the walk's own decoder, at the cost
        // of their coded data rather than of every block each.
        if (d.progressive_mode)
            progressive.TakeOver(d, kTiffJpegScans);
        for (int state = JPEG_SUSPENDED; held && state != JPEG_REACHED_EOI;) {
            state = jpeg_consume_input(&d);
            held = state != JPEG_SUSPENDED && d.input_scan_number < kTiffJpegScans;
        }
        if (held)
            jpeg_finish_decompress(&d);
    } else if (held) {
        // The coded samples as they are (no colour conversion), scanline by
        // scanline.
        d.out_color_space = d.jpeg_color_space;
        d.dct_method = JDCT_IFAST;
        d.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&d);
        held = uint64_t(d.output_width) * uint64_t(d.output_components) <= room;
        JSAMPROW row = scratch;
        while (held && d.output_scanline < d.output_height)
            held = jpeg_read_scanlines(&d, &row, 1) == 1;
        if (held)
            jpeg_finish_decompress(&d);
    }
    jpeg_destroy_decompress(&d);
    return held ? EJpegScans::Hold : EJpegScans::Fail;
}

namespace {

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Fletcher-32 as LERC sums a blob's bytes, taken a part at a time:
// big-endian 16-bit words, both sums starting at 0xFFFF and folded after
// every 359 words (which keeps them within 32 bits) and after the last,
// a last odd byte as a word's high byte, then folded once more.
class CFletcher32 {
public:
    void Add(const unsigned char* p, uint64_t n)
    {
        if (m_half >= 0 && n > 0) {
            word(uint32_t(m_half) << 8 | *p++);
            --n;
            m_half = -1;
        }
        while (n >= 2) {
            const uint64_t take = std::min<uint64_t>(n / 2, kRun - m_inRun);
            uint32_t a = m_a, b = m_b;
            for (uint64_t i = 0; i < take; ++i, p += 2) {
                a += uint32_t(p[0]) << 8 | p[1];
                b += a;
            }
            m_a = a, m_b = b;
            n -= take * 2;
            if ((m_inRun += unsigned(take)) == kRun)
                fold();
        }
        if (n > 0)
            m_half = *p;
    }
    uint32_t Sum() const
    {
        CFletcher32 s = *this;
        if (s.m_inRun > 0)
            s.fold();
        if (s.m_half >= 0) {
            s.m_a += uint32_t(s.m_half) << 8;
            s.m_b += s.m_a;
        }
        s.fold();
        return s.m_b << 16 | s.m_a;
    }

private:
    static constexpr unsigned kRun = 359;
    void word(uint32_t w)
    {
        m_a += w;
        m_b += m_a;
        if (++m_inRun == kRun)
            fold();
    }
    void fold()
    {
        m_a = (m_a & 0xFFFF) + (m_a >> 16);
        m_b = (m_b & 0xFFFF) + (m_b >> 16);
        m_inRun = 0;
    }
    uint32_t m_a = 0xFFFF, m_b = 0xFFFF;
    unsigned m_inRun = 0;
    int m_half = -1;
};

// One LERC blob of w x h pixels, its bytes taken a part at a time: "Lerc2 ",
// its version (3 on: 2 carries no checksum), its checksum, then 32-bit
// fields: height, width, (from version 4) values a pixel, valid pixels,
// micro-block size, the blob's size. The TIFF library decodes a piece of
// exactly one blob (its bytes, or what their deflate or Zstandard stream
// gives); a LERC decoder checks the sum over the bytes after it before it
// decodes them.
class CLercBlob {
public:
    CLercBlob(uint32_t w, uint32_t h) : m_w(w), m_h(h) {}
    // False once the bytes so far cannot be the blob.
    bool Take(const unsigned char* p, uint64_t n)
    {
        if (m_failed)
            return false;
        while (n > 0 && m_at < m_headerSize) {
            const uint64_t take = std::min<uint64_t>(n, m_headerSize - m_at);
            std::memcpy(m_header + m_at, p, size_t(take));
            m_at += take, p += take, n -= take;
            if (m_at == m_headerSize && !header()) {
                m_failed = true;
                return false;
            }
        }
        if (n == 0)
            return true;
        if (n > m_size - m_at) {
            m_failed = true;
            return false;
        }
        m_sum.Add(p, n);
        m_at += n;
        return true;
    }
    // The blob's bytes all there, no byte more, their sum right.
    bool Whole() const { return !m_failed && m_size > 0 && m_at == m_size && m_sum.Sum() == le32(m_header + kKey + 4); }

private:
    static constexpr unsigned kKey = 6, kSummedFrom = kKey + 8;
    // The header up to the blob's size: its first 10 bytes, then as many as
    // its version has.
    bool header()
    {
        if (m_headerSize == kKey + 4) {
            const uint32_t version = le32(m_header + kKey);
            if (std::memcmp(m_header, "Lerc2 ", kKey) != 0 || version < 3)
                return false;
            m_sizeField = version >= 4 ? 5 : 4;
            m_headerSize = kSummedFrom + 4 * (m_sizeField + 1);
            return true;
        }
        const uint32_t height = le32(m_header + kSummedFrom), width = le32(m_header + kSummedFrom + 4);
        m_size = le32(m_header + kSummedFrom + 4 * m_sizeField);
        if (height != m_h || width != m_w || m_size < m_headerSize)
            return false;
        m_sum.Add(m_header + kSummedFrom, m_headerSize - kSummedFrom);
        return true;
    }
    const uint32_t m_w, m_h;
    unsigned char m_header[kSummedFrom + 4 * 6] = {};
    uint64_t m_headerSize = kKey + 4, m_at = 0, m_size = 0;
    unsigned m_sizeField = 0;
    CFletcher32 m_sum;
    bool m_failed = false;
};

// Whether the deflate (zlib) stream of `n` bytes gives `blob` its bytes
// through `scratch`, its end there and right.
bool lercInflates(const unsigned char* p, uint64_t n, CLercBlob& blob, unsigned char* scratch, uint64_t room)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    uint64_t left = n;
    int state = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && left > 0) {
            z.next_in = const_cast<Bytef*>(p + (n - left));
            z.avail_in = uInt(std::min<uint64_t>(left, 1u << 30));
            left -= z.avail_in;
        }
        z.next_out = scratch;
        z.avail_out = uInt(std::min<uint64_t>(room, 1u << 30));
        // No progress (the stream's bytes used up before its end) is an
        // error too.
        state = inflate(&z, Z_NO_FLUSH);
        if ((state != Z_OK && state != Z_STREAM_END) || !blob.Take(scratch, uint64_t(z.next_out - scratch)) ||
            state == Z_STREAM_END)
            break;
    }
    inflateEnd(&z);
    return state == Z_STREAM_END && blob.Whole();
}

// Whether the Zstandard frames of `n` bytes (all of them, as a one-call
// decompression takes them) give `blob` its bytes through `scratch`.
bool lercDecompresses(const unsigned char* p, uint64_t n, CLercBlob& blob, unsigned char* scratch, uint64_t room)
{
    const std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> z(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!z || ZSTD_isError(ZSTD_initDStream(z.get())))
        return false;
    ZSTD_inBuffer in{p, size_t(n), 0};
    size_t state = 1;
    for (;;) {
        ZSTD_outBuffer out{scratch, size_t(room), 0};
        state = ZSTD_decompressStream(z.get(), &out, &in);
        if (ZSTD_isError(state) || !blob.Take(scratch, out.pos))
            return false;
        // All the bytes read and nothing more to give: the last frame's
        // end, or frames that end before their end.
        if (in.pos == in.size && out.pos < out.size)
            break;
    }
    return state == 0 && blob.Whole();
}

} // namespace

bool LercPieceHolds(ELercWrap wrap, const unsigned char* p, uint64_t n, uint32_t w, uint32_t h)
{
    CLercBlob blob(w, h);
    if (wrap == ELercWrap::None)
        return blob.Take(p, n) && blob.Whole();
    constexpr uint64_t kRoom = 1 << 20;
    const std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[kRoom]);
    if (!scratch)
        return false;
    return wrap == ELercWrap::Deflate ? lercInflates(p, n, blob, scratch.get(), kRoom)
                                      : lercDecompresses(p, n, blob, scratch.get(), kRoom);
}

namespace {

int countLine(const jbg85_dec_state*, unsigned char*, size_t, unsigned long y, void* lines)
{
    unsigned long& count = *static_cast<unsigned long*>(lines);
    count = std::max(count, y + 1);
    return 0;
}

} // namespace

EJbigLines JbigLines(const unsigned char* p, uint64_t n, bool reversed, uint32_t w, uint32_t h)
{
    // The 20-byte header: lowest layer 0, layers 0, one plane, the width,
    // the height, the stripes' rows, MX, MY, order, options.
    constexpr size_t kHeader = 20;
    if (n < kHeader)
        return EJbigLines::Fail;
    unsigned char chunk[1 << 16];
    for (size_t i = 0; i < kHeader; ++i)
        chunk[i] = reversed ? reversedBits(p[i]) : p[i];
    if (chunk[0] != 0 || chunk[1] != 0 || chunk[2] != 1 || chunk[17] != 0)
        return EJbigLines::Unread;
    chunk[18] = 0;
    chunk[19] &= 0x68; // LRLTWO, VLENGTH, TPBON
    const uint64_t lineBytes = (uint64_t(w) + 7) / 8;
    std::unique_ptr<unsigned char[]> lines(new (std::nothrow) unsigned char[size_t(lineBytes * 3)]);
    if (!lines)
        return EJbigLines::Unread;
    unsigned long decoded = 0;
    jbg85_dec_state state;
    jbg85_dec_init(&state, lines.get(), size_t(lineBytes * 3), countLine, &decoded);
    int result = JBG_EAGAIN;
    for (uint64_t at = 0; at < n && result == JBG_EAGAIN;) {
        const size_t take = at == 0 ? kHeader : size_t(std::min<uint64_t>(sizeof chunk, n - at));
        if (at > 0)
            for (size_t i = 0; i < take; ++i)
                chunk[i] = reversed ? reversedBits(p[at + i]) : p[at + i];
        size_t used = 0;
        result = jbg85_dec_in(&state, chunk, take, &used);
        at += take;
    }
    if (result == JBG_EAGAIN)
        result = jbg85_dec_end(&state);
    if ((result & 0xF0) == JBG_EIMPL)
        return EJbigLines::Unread;
    return result == JBG_EOK && jbg85_dec_getwidth(&state) == w && decoded == h ? EJbigLines::Hold
                                                                                : EJbigLines::Fail;
}

EWebpRows WebpRows(const unsigned char* p, uint64_t n, uint32_t w, uint32_t h, bool alpha, uint64_t maxMemory)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return EWebpRows::Unread;
    if (n > ~size_t(0) || WebPGetFeatures(p, size_t(n), &config.input) != VP8_STATUS_OK)
        return EWebpRows::Fail;
    if (uint32_t(config.input.width) != w || uint32_t(config.input.height) != h)
        return EWebpRows::Fail;
    constexpr int kLossy = 1;
    if (config.input.format != kLossy || (config.input.has_alpha && uint64_t(w) * h > maxMemory))
        return EWebpRows::Unread;
    config.options.use_cropping = 1;
    config.options.crop_left = 0;
    config.options.crop_width = int(std::min<uint32_t>(w, 2));
    config.options.crop_top = int(h - std::min<uint32_t>(h, 2));
    config.options.crop_height = int(h) - config.options.crop_top;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    const VP8StatusCode status = WebPDecode(p, size_t(n), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? EWebpRows::Hold : EWebpRows::Fail;
}
