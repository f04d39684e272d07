#include "document/files/jpegencoder.h"

#include "document/files/jpegblocks.h"
#include "document/files/jpeghuffman.h"
#include "document/files/piecesinorder.h"
#include "engine/core/imageblocks.h"
#include "engine/core/instructionset.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h> // the entropy coder's methods, replaced by a count in the first pass

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JPEG_COUNT_AVX512 1
#define JPEG_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#define JPEG_AVX512_VBMI2 __attribute__((target("avx2,avx512f,avx512bw,avx512cd,avx512dq,avx512vl,avx512vbmi,avx512vbmi2")))
#else
#define JPEG_COUNT_AVX512 0
#endif

namespace JpegEncoder {

namespace {

using JpegHuffman::kLanes;
using JpegHuffman::kNaturalOrder;
using JpegHuffman::kZigzag16;

constexpr int kDefaultStripeMcuRows = 8;
// The coefficients a block holds from which its symbols are counted as a
// dense block's (see CountBlockPacked).
constexpr int kDenseBlock = 24;
std::atomic<int> g_StripeMcuRows{0};
std::atomic<bool> g_PackedCount{true};

// ---- libjpeg's errors: a longjmp back to the stripe's frame ----

struct SErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<SErrorManager*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

void QuietErrors(SErrorManager& error)
{
    jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.output_message = Quiet;
}

// ---- libjpeg's output into a buffer that grows ----

// A coder's output: a buffer of the size the coder is expected to need (a
// slot of a block the writer holds, or a buffer of its own), moved into a
// buffer of its own twice the size where that was too little. Not cleared:
// the coder writes every byte that counts.
struct SOutput {
    unsigned char* bytes = nullptr;
    size_t capacity = 0;
    size_t size = 0; // what the coder wrote
    std::unique_ptr<unsigned char[]> own; // where it outgrew its slot
    SOutput() = default;
    SOutput(unsigned char* slot, size_t slotBytes) : bytes(slot), capacity(slotBytes) {}
};

struct SBufferDestination {
    jpeg_destination_mgr pub;
    SOutput* out = nullptr;
    size_t first = 0; // the bytes the buffer starts with
};

bool Reserve(SOutput& out, size_t capacity, size_t keep)
{
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[capacity]);
    if (!bytes)
        return false;
    if (keep)
        std::memcpy(bytes.get(), out.bytes, keep);
    out.own = std::move(bytes);
    out.bytes = out.own.get();
    out.capacity = capacity;
    return true;
}

void InitBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SBufferDestination*>(cinfo->dest);
    // The buffer the output has is written over where it is large enough.
    if (dest->out->capacity < dest->first && !Reserve(*dest->out, dest->first, 0))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->out->bytes;
    dest->pub.free_in_buffer = dest->out->capacity;
}

boolean GrowBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SBufferDestination*>(cinfo->dest);
    const size_t used = dest->out->capacity;
    if (!Reserve(*dest->out, 2 * used, used))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->out->bytes + used;
    dest->pub.free_in_buffer = dest->out->capacity - used;
    return TRUE;
}

void TermBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SBufferDestination*>(cinfo->dest);
    dest->out->size = dest->out->capacity - dest->pub.free_in_buffer;
}

void BufferDestination(j_compress_ptr cinfo, SBufferDestination& dest, SOutput& out, size_t first)
{
    dest.out = &out;
    dest.first = std::max<size_t>(first, 1024);
    dest.pub.init_destination = InitBuffer;
    dest.pub.empty_output_buffer = GrowBuffer;
    dest.pub.term_destination = TermBuffer;
    cinfo->dest = &dest.pub;
}

// ---- the statistics of the Huffman symbols ----

// Further counts of a table's AC symbols, taken by turns with its own
// counts where a block's symbols are counted one after the other, so that a
// symbol following one of its own kind need not wait for its count: a
// stripe's count keeps them while it runs and adds them in as it ends
// (SFrequencies::Fold).
using SAcOthers = std::array<std::array<long, 257>, 3>;

// Symbol counts of the DC and AC tables of the luma (0) and chroma (1)
// components, as libjpeg gathers them for optimised coding.
struct SFrequencies {
    std::array<std::array<long, 257>, 2> dc{};
    std::array<std::array<long, 257>, 2> ac{};
    void Fold(const std::array<SAcOthers, 2>& acOther)
    {
        for (int t = 0; t < 2; ++t)
            for (const auto& other : acOther[size_t(t)])
                for (int s = 0; s < 257; ++s)
                    ac[size_t(t)][size_t(s)] += other[size_t(s)];
    }
    void Add(const SFrequencies& other)
    {
        for (int t = 0; t < 2; ++t)
            for (int s = 0; s < 257; ++s) {
                dc[size_t(t)][size_t(s)] += other.dc[size_t(t)][size_t(s)];
                ac[size_t(t)][size_t(s)] += other.ac[size_t(t)][size_t(s)];
            }
    }
};

inline int Bits(int v) { return int(std::bit_width(unsigned(v < 0 ? -v : v))); }

// The zigzag positions of a row of the block: for row r and the mask m of
// its coefficients (bit j for column j), the bits of their positions in
// zigzag order.
struct SZigzagRows {
    uint64_t bits[8][256];
    constexpr SZigzagRows() : bits{}
    {
        int zigzagOf[64] = {};
        for (int k = 0; k < 64; ++k)
            zigzagOf[kNaturalOrder[k]] = k;
        for (int r = 0; r < 8; ++r)
            for (int m = 0; m < 256; ++m)
                for (int j = 0; j < 8; ++j)
                    if (m >> j & 1)
                        bits[r][m] |= uint64_t(1) << zigzagOf[8 * r + j];
    }
};
constexpr SZigzagRows kZigzagRows;

// The AC symbols of a block whose coefficients other than zero are the
// bits of `nonzero` in zigzag order (the DC's left out), `length(k)` the
// bit length of the coefficient at zigzag position k: a run of zeros and
// the length of the coefficient that ends it, each run of sixteen zeros
// within it one symbol of its own, and the end of the block where zeros
// end it. (Those long runs are rare: counted apart, they leave the count
// of each coefficient free of the one before.)
template <typename Length>
inline void CountAc(uint64_t nonzero, Length length, std::array<long, 257>& ac)
{
    int last = 0; // the coefficient coded before, in zigzag order
    while (nonzero) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        if (run >= 16) [[unlikely]] {
            ac[0xF0] += run >> 4;
            run &= 15;
        }
        ++ac[size_t((run << 4) + length(k))];
        last = k;
    }
    if (last < 63)
        ++ac[0]; // the end of the block
}

// The block's symbols counted into the DC and AC statistics, and the block
// copied to `kept`. The bit lengths of every coefficient and the mask of
// those that are not zero are made for the whole block at once, in the
// block's own order; the mask is turned into zigzag order a row at a time,
// so that the runs of zeros are found without a branch a coefficient. (The
// further AC counts are left to the AVX-512 copy.)
void CountBlock(const JCOEF* block, JCOEF* kept, int lastDc, std::array<long, 257>& dc, std::array<long, 257>& ac,
                SAcOthers&)
{
    ++dc[size_t(Bits(block[0] - lastDc))];
    alignas(16) uint8_t bits[64]; // in the block's order
    uint64_t nonzero = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // |v| as a float: its exponent less 126 is the bit length of v (one to
    // fifteen bits), and zero stays zero.
    const __m128i bias = _mm_set1_epi16(126);
    auto lengths = [&](__m128i v) {
        const __m128i a = _mm_max_epi16(v, _mm_sub_epi16(zero, v));
        const __m128i lo = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero))), 23);
        const __m128i hi = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero))), 23);
        return _mm_subs_epu16(_mm_packs_epi32(lo, hi), bias);
    };
    for (int r = 0; r < 8; r += 2) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + 8 * r), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + 8 * r + 8), v1);
        const __m128i b = _mm_packus_epi16(lengths(v0), lengths(v1));
        _mm_store_si128(reinterpret_cast<__m128i*>(bits + 8 * r), b);
        const unsigned rows = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero))) & 0xFFFFu;
        nonzero |= kZigzagRows.bits[r][rows & 0xFF] | kZigzagRows.bits[r + 1][rows >> 8];
    }
#else
    std::memcpy(kept, block, sizeof(JBLOCK));
    for (int r = 0; r < 8; ++r) {
        unsigned row = 0;
        for (int j = 0; j < 8; ++j) {
            bits[8 * r + j] = uint8_t(Bits(block[8 * r + j]));
            row |= unsigned(block[8 * r + j] != 0) << j;
        }
        nonzero |= kZigzagRows.bits[r][row];
    }
#endif
    CountAc(nonzero & ~uint64_t(1), [&](int k) { return bits[kNaturalOrder[k]]; }, ac);
}

#if JPEG_COUNT_AVX512
// GCC 12 takes the undefined first operand of its own AVX-512 conversions
// for an uninitialised variable once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The bit lengths of 16 coefficients' magnitudes as bytes.
JPEG_AVX512 inline __m128i Lengths16(__m256i magnitudes)
{
    return _mm256_cvtepi16_epi8(JpegHuffman::MagnitudeLengths16(magnitudes));
}

// The same of 32 coefficients.
JPEG_AVX512 inline __m256i Lengths32(__m512i v)
{
    const __m512i a = _mm512_abs_epi16(v);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Lengths16(_mm512_castsi512_si256(a))),
                                   Lengths16(_mm512_extracti64x4_epi64(a, 1)), 1);
}

// The 64 bytes of v moved s lanes up (lane k takes lane k - s; the lowest s
// take zero), s < 16: each 128-bit lane joined to the one below it.
template <int s>
JPEG_AVX512 inline __m512i BytesUp(__m512i v)
{
    const __m512i below = _mm512_alignr_epi64(v, _mm512_setzero_si512(), 6); // 16 bytes up
    return _mm512_alignr_epi8(v, below, 16 - s);
}

// Lane k: the greatest of lanes 0 to k of v.
JPEG_AVX512 inline __m512i RunningMax(__m512i v)
{
    v = _mm512_max_epu8(v, BytesUp<1>(v));
    v = _mm512_max_epu8(v, BytesUp<2>(v));
    v = _mm512_max_epu8(v, BytesUp<4>(v));
    v = _mm512_max_epu8(v, BytesUp<8>(v));
    v = _mm512_max_epu8(v, _mm512_alignr_epi64(v, _mm512_setzero_si512(), 6));
    return _mm512_max_epu8(v, _mm512_alignr_epi64(v, _mm512_setzero_si512(), 4));
}

// The start of CountBlock512 and CountBlockPacked: the DC counted, the
// block kept and turned into zigzag order (its first and second 32
// coefficients); the mask of its AC coefficients that are not zero.
JPEG_AVX512 inline uint64_t StartBlock512(const JCOEF* block, JCOEF* kept, int lastDc, std::array<long, 257>& dc,
                                          __m512i& first, __m512i& second)
{
    ++dc[size_t(Bits(block[0] - lastDc))];
    const __m512i a = _mm512_loadu_si512(block), b = _mm512_loadu_si512(block + 32);
    _mm512_storeu_si512(kept, a);
    _mm512_storeu_si512(kept + 32, b);
    first = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzag16), b);
    second = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzag16 + 32), b);
    return (uint64_t(_mm512_test_epi16_mask(second, second)) << 32 | uint64_t(_mm512_test_epi16_mask(first, first))) &
           ~uint64_t(1);
}

// CountBlock with the block in two AVX-512 registers, turned into zigzag
// order whole: the lengths and the mask come in that order, with no table
// between. Every coefficient's symbol is made at once, its run of zeros
// from the running greatest position of those before it; a block whose
// runs all stay under sixteen then costs a count a symbol, the others go
// through CountAc.
JPEG_AVX512 void CountBlock512(const JCOEF* block, JCOEF* kept, int lastDc, std::array<long, 257>& dc,
                               std::array<long, 257>& ac, SAcOthers& others)
{
    std::array<long, 257>& other = others[0];
    __m512i first, second;
    const uint64_t nonzero = StartBlock512(block, kept, lastDc, dc, first, second);
    const __m512i lengths = _mm512_inserti64x4(_mm512_castsi256_si512(Lengths32(first)), Lengths32(second), 1);
    // Lane k: the position of the last coefficient before k that is not
    // zero (0, the DC, where none is), and the run of zeros between.
    const __m512i lanes = _mm512_load_si512(kLanes);
    const __m512i before = RunningMax(BytesUp<1>(_mm512_maskz_mov_epi8(nonzero, lanes)));
    const __m512i run = _mm512_maskz_sub_epi8(nonzero, _mm512_sub_epi8(lanes, before), _mm512_set1_epi8(1));
    alignas(64) uint8_t symbols[64];
    if (_mm512_cmpgt_epu8_mask(run, _mm512_set1_epi8(15))) {
        _mm512_store_si512(symbols, lengths);
        CountAc(nonzero, [&](int k) { return symbols[k]; }, ac);
        return;
    }
    // (Runs under sixteen: each shifted within its own byte.)
    _mm512_store_si512(symbols, _mm512_or_si512(_mm512_slli_epi16(run, 4), lengths));
    for (uint64_t m = nonzero; m;) {
        ++ac[symbols[std::countr_zero(m)]];
        m &= m - 1;
        if (!m)
            break;
        ++other[symbols[std::countr_zero(m)]];
        m &= m - 1;
    }
    if (!(nonzero >> 63))
        ++ac[0]; // the end of the block
}

// CountBlock512 where the processor packs bytes (VBMI2): the positions and
// lengths of the coefficients that are not zero are packed to the front,
// so that each one's run of zeros is its position less the one before it;
// a block whose runs all stay under sixteen is then counted from
// consecutive bytes, by turns into four counts, with no search for the
// next coefficient.
JPEG_AVX512_VBMI2 void CountBlockPacked(const JCOEF* block, JCOEF* kept, int lastDc, std::array<long, 257>& dc,
                                        std::array<long, 257>& ac, SAcOthers& others)
{
    __m512i first, second;
    const uint64_t nonzero = StartBlock512(block, kept, lastDc, dc, first, second);
    if (!nonzero) {
        ++ac[0];
        return;
    }
    const __m512i lengths = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm512_cvtepi16_epi8(JpegHuffman::MagnitudeLengths32(_mm512_abs_epi16(first)))),
        _mm512_cvtepi16_epi8(JpegHuffman::MagnitudeLengths32(_mm512_abs_epi16(second))), 1);
    const int n = std::popcount(nonzero);
    const __m512i at = _mm512_maskz_compress_epi8(nonzero, _mm512_load_si512(kLanes));
    // The position before each (0, the DC, before the first).
    const __m512i below = _mm512_sub_epi8(_mm512_load_si512(kLanes), _mm512_set1_epi8(1)); // lane k takes k - 1
    const __m512i before = _mm512_maskz_permutexvar_epi8(~uint64_t(1), below, at);
    const __m512i run = _mm512_sub_epi8(_mm512_sub_epi8(at, before), _mm512_set1_epi8(1));
    const uint64_t used = (uint64_t(1) << n) - 1; // n < 64: the DC is left out
    alignas(64) uint8_t bytes[64];
    if (_mm512_mask_cmpgt_epu8_mask(used, run, _mm512_set1_epi8(15))) {
        _mm512_store_si512(bytes, lengths);
        CountAc(nonzero, [&](int k) { return bytes[k]; }, ac);
        return;
    }
    // (Runs under sixteen: each shifted within its own byte.)
    const __m512i symbols = _mm512_or_si512(_mm512_slli_epi16(run, 4), _mm512_maskz_compress_epi8(nonzero, lengths));
    if (!(nonzero >> 63))
        ++ac[0]; // the end of the block
    if (n >= kDenseBlock) {
        // Most symbols of a dense block have no run of zeros (1 to 10, the
        // lengths of a baseline coefficient): each of those counted by
        // comparing all with it, the others one by one.
        for (int length = 1; length <= 10; ++length)
            ac[size_t(length)] +=
                std::popcount(_mm512_mask_cmpeq_epi8_mask(used, symbols, _mm512_set1_epi8(char(length))));
        _mm512_store_si512(bytes, symbols);
        for (uint64_t left = _mm512_mask_cmpgt_epu8_mask(used, symbols, _mm512_set1_epi8(10)); left; left &= left - 1)
            ++ac[bytes[std::countr_zero(left)]];
        return;
    }
    _mm512_store_si512(bytes, symbols);
    // Each symbol loaded as a byte: the compiler would take them out of the
    // register one by one, at twice the cost.
    asm volatile("" : : : "memory");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        ++ac[bytes[i]];
        ++others[0][bytes[i + 1]];
        ++others[1][bytes[i + 2]];
        ++others[2][bytes[i + 3]];
    }
    for (; i < n; ++i)
        ++ac[bytes[i]];
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using CountBlockFn = void (*)(const JCOEF*, JCOEF*, int, std::array<long, 257>&, std::array<long, 257>&,
                             SAcOthers&);

// The widest CountBlock the engine's instruction set allows.
CountBlockFn ChosenCountBlock()
{
#if JPEG_COUNT_AVX512
    if (MP_usesAvx512()) {
        // (Byte permutes and packing besides the engine's AVX-512.)
        return JpegHuffman::ProcessorPacksBytes() && g_PackedCount.load() ? CountBlockPacked : CountBlock512;
    }
#endif
    return CountBlock;
}

// libjpeg's optimal table for the counts (with one code point kept back,
// so that no code is all ones, and no code longer than 16 bits).
void OptimalTable(std::array<long, 257> freq, JHUFF_TBL& table)
{
    constexpr int kMaxLength = 32;
    uint8_t bits[kMaxLength + 1] = {};
    int codesize[257] = {};
    int others[257];
    std::fill(std::begin(others), std::end(others), -1);
    freq[256] = 1;
    for (;;) {
        int c1 = -1, c2 = -1;
        long v = 1000000000L;
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] && freq[size_t(i)] <= v) {
                v = freq[size_t(i)];
                c1 = i;
            }
        v = 1000000000L;
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] && freq[size_t(i)] <= v && i != c1) {
                v = freq[size_t(i)];
                c2 = i;
            }
        if (c2 < 0)
            break;
        freq[size_t(c1)] += freq[size_t(c2)];
        freq[size_t(c2)] = 0;
        ++codesize[c1];
        while (others[c1] >= 0) {
            c1 = others[c1];
            ++codesize[c1];
        }
        others[c1] = c2;
        ++codesize[c2];
        while (others[c2] >= 0) {
            c2 = others[c2];
            ++codesize[c2];
        }
    }
    for (int i = 0; i <= 256; ++i)
        if (codesize[i])
            ++bits[std::min(codesize[i], kMaxLength)];
    int i = kMaxLength;
    for (; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0)
                --j;
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    }
    while (bits[i] == 0)
        --i;
    --bits[i];
    std::memcpy(table.bits, bits, sizeof table.bits);
    int p = 0;
    for (int length = 1; length <= kMaxLength; ++length)
        for (int s = 0; s <= 255; ++s)
            if (codesize[s] == length)
                table.huffval[p++] = UINT8(s);
    table.sent_table = FALSE;
}

// ---- a stripe ----

using SSource = JpegBlocks::SSource;

// A component's quantised coefficients in a stripe, rows of blocks as its
// MCUs hold them (the coder's dummy blocks past the picture's edges too).
struct SPlane {
    JCOEF* blocks = nullptr; // 64 a block
    size_t blocksWide = 0; // a row of blocks, dummies included
    size_t blocksHigh = 0;
    int h = 1, v = 1; // its sampling factors, MCU_width and MCU_height
    JDIMENSION widthInBlocks = 0, heightInBlocks = 0; // the picture's own blocks, as the coder found them
    JCOEF* Row(size_t y) const { return blocks + y * blocksWide * DCTSIZE2; }
    // The blocks of the MCU in `column` of MCU row `mcuRow`, in its row y
    // (h of them).
    JCOEF* Mcu(JDIMENSION mcuRow, JDIMENSION column, int y) const
    {
        return Row(size_t(mcuRow) * size_t(v) + size_t(y)) + size_t(column) * size_t(h) * DCTSIZE2;
    }
};

struct SStripe {
    int first = 0; // its first row
    int rows = 0;
    int mcuRow = 0; // the picture's MCU row it begins with
    int mcuRows = 0;
    // Its symbol counts, in the writer's kept block: the stripes' records
    // stay small enough for the heap, where a block of its own would bring
    // fresh pages at every save.
    SFrequencies* frequencies = nullptr;
    // The first pass's coefficients, which the second codes: the transform
    // runs once.
    std::array<SPlane, 3> planes;
    size_t expected = 0; // the bytes its coded file should take
    SOutput coded; // its coded file
    size_t scanBegin = 0, scanEnd = 0; // its part of the picture's scan in it, restart markers numbered
    // Where the coder stood in its coded file as it began each MCU row but
    // the first: the restart marker before that row follows within a few
    // bytes (the last bits of the row before).
    std::vector<size_t> rowStarts;
    std::vector<char> frame; // the first stripe's tables, frame and scan header
};

// libjpeg's coder and decoder of a stripe, with one error manager: every
// error jumps back to the one frame that set it. Everything libjpeg touches
// lives here, so that a longjmp leaves nothing behind.
struct SCoder {
    SErrorManager error;
    jpeg_compress_struct c{};
    SBufferDestination destination;
    bool compressing = false;
    SStripe* coding = nullptr; // the stripe the second pass codes
    JDIMENSION codedRows = 0; // its MCU rows coded
    SCoder()
    {
        QuietErrors(error);
        c.err = &error.pub;
    }
    ~SCoder()
    {
        if (compressing)
            jpeg_destroy_compress(&c);
    }
    SCoder(const SCoder&) = delete;
    SCoder& operator=(const SCoder&) = delete;
};

// The coder of a stripe with the image library's settings into `out` (an
// error jumps to the caller's frame).
void StartStripe(const SSource& image, int quality, const SStripe& stripe, SCoder& k, SOutput& out, size_t expected)
{
    jpeg_create_compress(&k.c);
    k.compressing = true;
    BufferDestination(&k.c, k.destination, out, expected);
    k.c.image_width = JDIMENSION(image.width);
    k.c.image_height = JDIMENSION(stripe.rows);
    k.c.input_components = 3;
    k.c.in_color_space = image.rgb16 ? JCS_EXT_RGB : JCS_EXT_BGR;
    jpeg_set_defaults(&k.c);
    jpeg_set_quality(&k.c, quality, TRUE);
    k.c.optimize_coding = FALSE;
    k.c.write_JFIF_header = FALSE;
    k.c.write_Adobe_marker = FALSE;
}

// The quantisation steps of the quality's luma and chroma tables, as the
// stripes' coders take them (baseline).
struct SSteps {
    uint16_t luma[DCTSIZE2], chroma[DCTSIZE2];
};

bool QualitySteps(int quality, SSteps& steps)
{
    SErrorManager error;
    QuietErrors(error);
    jpeg_compress_struct c{};
    c.err = &error.pub;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    const bool ours = c.num_components == 3 && c.comp_info[0].quant_tbl_no == 0 && c.comp_info[1].quant_tbl_no == 1 &&
                      c.comp_info[2].quant_tbl_no == 1 && c.quant_tbl_ptrs[0] && c.quant_tbl_ptrs[1];
    if (ours) {
        std::memcpy(steps.luma, c.quant_tbl_ptrs[0]->quantval, sizeof steps.luma);
        std::memcpy(steps.chroma, c.quant_tbl_ptrs[1]->quantval, sizeof steps.chroma);
    }
    jpeg_destroy_compress(&c);
    return ours;
}

// The quantisers of the quality's tables.
struct SQuantisers {
    JpegBlocks::SQuantiser luma, chroma;
    explicit SQuantisers(const SSteps& steps) : luma(steps.luma), chroma(steps.chroma) {}
};

// The stripe's quantised blocks made an MCU row at a time into `samples`
// (JpegBlocks::SamplesBytes) and kept in its planes, their symbols counted
// as its Huffman coder will code them with a restart at every MCU row (the
// DC differences starting again at each). The blocks past the picture's
// right and bottom edges are libjpeg's dummies: no AC, the DC of the block
// before in the MCU.
void TransformStripe(const SSource& image, const SQuantisers& q, SStripe& stripe, uint8_t* samples,
                     CountBlockFn countBlock)
{
    SPlane& luma = stripe.planes[0];
    const int lumaWide = (image.width + DCTSIZE - 1) / DCTSIZE, lumaHigh = (stripe.rows + DCTSIZE - 1) / DCTSIZE;
    luma.widthInBlocks = JDIMENSION(lumaWide);
    luma.heightInBlocks = JDIMENSION(lumaHigh);
    for (size_t ci = 1; ci < stripe.planes.size(); ++ci) {
        stripe.planes[ci].widthInBlocks = JDIMENSION((lumaWide + 1) / 2);
        stripe.planes[ci].heightInBlocks = JDIMENSION((lumaHigh + 1) / 2);
    }
    const size_t columns = luma.blocksWide / 2;
    const bool rightDummies = lumaWide % 2 != 0, bottomDummies = lumaHigh % 2 != 0;
    SFrequencies& f = *stripe.frequencies;
    std::array<SAcOthers, 2> others{};
    for (int row = 0; row < stripe.mcuRows; ++row) {
        JpegBlocks::MakeSamples(image, stripe.first + row * 2 * DCTSIZE, samples);
        int lastDc[3] = {};
        for (size_t column = 0; column < columns;) {
            alignas(64) int16_t blocks[12][DCTSIZE2];
            const int made = JpegBlocks::MakeMcus(samples, image.width, int(column), q.luma, q.chroma, blocks);
            for (int m = 0; m < made; ++m, ++column) {
                int16_t(*mcu)[DCTSIZE2] = blocks + 6 * m;
                if (rightDummies && column + 1 == columns)
                    for (int b : {1, 3}) {
                        std::memset(mcu[b], 0, sizeof mcu[b]);
                        mcu[b][0] = mcu[b - 1][0];
                    }
                if (bottomDummies && row + 1 == stripe.mcuRows)
                    for (int b : {2, 3}) {
                        const int16_t dc = mcu[b - 1][0];
                        std::memset(mcu[b], 0, sizeof mcu[b]);
                        mcu[b][0] = dc;
                    }
                for (int b = 0; b < 6; ++b) {
                    const int ci = b < 4 ? 0 : b - 3;
                    const size_t t = ci == 0 ? 0 : 1;
                    JCOEF* kept = stripe.planes[size_t(ci)].Mcu(JDIMENSION(row), JDIMENSION(column), ci == 0 ? b / 2 : 0) +
                                  (ci == 0 ? (b % 2) * DCTSIZE2 : 0);
                    countBlock(mcu[b], kept, lastDc[ci], f.dc[t], f.ac[t], others[t]);
                    lastDc[ci] = mcu[b][0];
                }
            }
        }
    }
    f.Fold(others);
}

inline JDIMENSION RoundUp(JDIMENSION n, int step) { return (n + JDIMENSION(step) - 1) / JDIMENSION(step) * JDIMENSION(step); }

// Whether the MCUs the coder codes are those the first pass made.
bool McusAreTheStripes(j_compress_ptr c, const SStripe& stripe)
{
    if (c->comps_in_scan != int(stripe.planes.size()))
        return false;
    for (int s = 0; s < c->comps_in_scan; ++s) {
        const jpeg_component_info& component = *c->cur_comp_info[s];
        const SPlane& plane = stripe.planes[size_t(component.component_index)];
        if (component.MCU_width != plane.h || component.MCU_height != plane.v ||
            size_t(c->MCUs_per_row) * size_t(plane.h) != plane.blocksWide)
            return false;
    }
    return true;
}

// In place of the transcoder's coefficient controller: an MCU row of the
// stripe's kept blocks handed to the Huffman coder as they are, the dummy
// blocks past the edges the first pass made as libjpeg makes them.
boolean CodeMcuRow(j_compress_ptr c, JSAMPIMAGE)
{
    SCoder& k = *static_cast<SCoder*>(c->client_data);
    const JDIMENSION row = k.codedRows++;
    if (row >= JDIMENSION(k.coding->mcuRows) || !McusAreTheStripes(c, *k.coding))
        return FALSE;
    if (row > 0)
        k.coding->rowStarts.push_back(size_t(c->dest->next_output_byte - k.destination.out->bytes));
    JBLOCKROW mcu[C_MAX_BLOCKS_IN_MCU];
    for (JDIMENSION column = 0; column < c->MCUs_per_row; ++column) {
        int b = 0;
        for (int s = 0; s < c->comps_in_scan; ++s) {
            const jpeg_component_info& component = *c->cur_comp_info[s];
            const SPlane& plane = k.coding->planes[size_t(component.component_index)];
            for (int y = 0; y < component.MCU_height; ++y) {
                JCOEF* kept = plane.Mcu(row, column, y);
                for (int x = 0; x < component.MCU_width; ++x, ++b, kept += DCTSIZE2)
                    mcu[b] = reinterpret_cast<JBLOCKROW>(kept);
            }
        }
        if (!c->entropy->encode_mcu(c, mcu))
            return FALSE;
    }
    return TRUE;
}

// In place of the coefficient controller where only the markers are
// wanted: no MCU is coded (client_data the stripe whose MCUs they are).
boolean CodeNoMcus(j_compress_ptr c, JSAMPIMAGE)
{
    return McusAreTheStripes(c, *static_cast<const SStripe*>(c->client_data)) ? TRUE : FALSE;
}

// A stripe's coder on libjpeg's transcoding road at the shared tables, with
// a restart after every MCU row, into `out` (an error jumps to the caller's
// frame); false where the stripe's planes are not the coder's components.
bool StartTranscoding(const SSource& image, int quality, const SStripe& stripe, const JHUFF_TBL (&dc)[2],
                      const JHUFF_TBL (&ac)[2], SCoder& k, SOutput& out, size_t expected)
{
    StartStripe(image, quality, stripe, k, out, expected);
    k.c.restart_interval = 0;
    k.c.restart_in_rows = 1;
    for (int t = 0; t < 2; ++t) {
        JHUFF_TBL*& d = k.c.dc_huff_tbl_ptrs[t];
        JHUFF_TBL*& a = k.c.ac_huff_tbl_ptrs[t];
        if (!d)
            d = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&k.c));
        if (!a)
            a = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&k.c));
        *d = dc[t];
        *a = ac[t];
    }
    if (k.c.num_components != int(stripe.planes.size()))
        return false;
    // The transcoder wants the coefficients' arrays; they are made but
    // never touched.
    jvirt_barray_ptr arrays[3];
    for (size_t ci = 0; ci < stripe.planes.size(); ++ci) {
        const SPlane& plane = stripe.planes[ci];
        const jpeg_component_info& component = k.c.comp_info[ci];
        if (component.h_samp_factor != plane.h || component.v_samp_factor != plane.v || !plane.blocks)
            return false;
        arrays[ci] = k.c.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&k.c), JPOOL_IMAGE, FALSE,
                                                  RoundUp(plane.widthInBlocks, plane.h),
                                                  RoundUp(plane.heightInBlocks, plane.v), JDIMENSION(plane.v));
    }
    jpeg_write_coefficients(&k.c, arrays);
    return true;
}

// The stripe's kept coefficients coded at the shared tables with a restart
// after every MCU row, into its coded file: libjpeg's transcoding road with
// the blocks handed to the Huffman coder straight from the planes (the
// transform does not run again, nothing is copied).
bool CodeStripe(const SSource& image, int quality, SStripe& stripe, const JHUFF_TBL (&dc)[2], const JHUFF_TBL (&ac)[2],
                SCoder& k)
{
    if (setjmp(k.error.jump))
        return false;
    if (!StartTranscoding(image, quality, stripe, dc, ac, k, stripe.coded, stripe.expected))
        return false;
    k.coding = &stripe;
    k.codedRows = 0;
    stripe.rowStarts.clear();
    stripe.rowStarts.reserve(size_t(stripe.mcuRows));
    k.c.client_data = &k;
    k.c.coef->compress_data = CodeMcuRow;
    jpeg_finish_compress(&k.c);
    return k.codedRows == JDIMENSION(stripe.mcuRows);
}

inline int Length(const unsigned char* at) { return (int(at[0]) << 8) | at[1]; }

// Where the scan's data begin in a coded file (after its start of image
// marker, the segments up to the scan header and that header); 0 where the
// segments do not hold together.
size_t ScanStart(const unsigned char* file, size_t bytes)
{
    size_t at = 2;
    for (;;) {
        if (at + 4 > bytes || file[at] != 0xFF)
            return 0;
        const size_t length = size_t(Length(file + at + 2));
        if (length < 2 || at + 2 + length > bytes)
            return 0;
        const bool sos = file[at + 1] == 0xDA;
        at += 2 + length;
        if (sos)
            return at;
    }
}

// The picture's height stated in the frame header of `frame` (segments
// after the start of image marker); false where it holds none.
bool StateHeight(std::vector<char>& frame, int height)
{
    size_t at = 0;
    while (at + 9 <= frame.size() && uint8_t(frame[at]) == 0xFF) {
        if (uint8_t(frame[at + 1]) == 0xC0 || uint8_t(frame[at + 1]) == 0xC1) {
            frame[at + 5] = char(height >> 8);
            frame[at + 6] = char(height & 0xFF);
            return true;
        }
        at += 2 + size_t(Length(reinterpret_cast<const unsigned char*>(frame.data()) + at + 2));
    }
    return false;
}

// The file's part from the end of its head to the scan's data, as libjpeg's
// marker writer writes it for the stripes' settings and the shared tables:
// the quantisation tables, the frame header (the picture's height), the
// Huffman tables, the restart interval of an MCU row and the scan header.
// The first stripe's coder writes them into `out`, coding no MCU.
bool WriteFrame(const SSource& image, int quality, const SStripe& stripe, const JHUFF_TBL (&dc)[2],
                const JHUFF_TBL (&ac)[2], SCoder& k, SOutput& out, std::vector<char>& frame)
{
    if (setjmp(k.error.jump))
        return false;
    if (!StartTranscoding(image, quality, stripe, dc, ac, k, out, 4096))
        return false;
    k.c.client_data = const_cast<SStripe*>(&stripe);
    k.c.coef->compress_data = CodeNoMcus;
    jpeg_finish_compress(&k.c);
    // Nothing between the scan header and the end of image marker.
    const unsigned char* file = out.bytes;
    const size_t bytes = out.size;
    if (!file || bytes < 4 || file[0] != 0xFF || file[1] != 0xD8)
        return false;
    const size_t at = ScanStart(file, bytes);
    if (!at || at + 2 != bytes || file[at] != 0xFF || file[at + 1] != 0xD9)
        return false;
    frame.assign(reinterpret_cast<const char*>(file) + 2, reinterpret_cast<const char*>(file) + at);
    return StateHeight(frame, image.height);
}

// The shared tables for the own Huffman coder.
struct SCodeTables {
    JpegHuffman::STable dc[2], ac[2];
};

// The most bytes an MCU codes to, with the padding and the restart marker
// that may follow it.
constexpr size_t kMostMcuBytes = 6 * JpegHuffman::kMostBlockBytes + 32;

// The stripe's kept blocks coded at the shared tables by the own coder into
// its part of the scan (stripe.coded, grown where it was too small), as
// libjpeg codes the picture with a restart after every MCU row: the DC
// differences starting again at each row, its last byte padded with one
// bits, then the restart marker numbered as the picture's MCU rows go (none
// after the picture's last).
bool CodeStripeOwn(SStripe& stripe, const SCodeTables& tables, bool last, JpegHuffman::CodeBlockFn codeBlock)
{
    SOutput& out = stripe.coded;
    JpegHuffman::SBits bits;
    bits.at = out.bytes;
    const SPlane& luma = stripe.planes[0];
    const SPlane& blue = stripe.planes[1];
    const SPlane& red = stripe.planes[2];
    if (luma.h != 2 || luma.v != 2 || blue.h != 1 || blue.v != 1 || red.h != 1 || red.v != 1)
        return false;
    const size_t columns = luma.blocksWide / 2;
    for (int row = 0; row < stripe.mcuRows; ++row) {
        int lastDc[3] = {};
        for (size_t column = 0; column < columns; ++column) {
            const size_t used = size_t(bits.at - out.bytes);
            if (out.capacity - used < kMostMcuBytes) [[unlikely]] {
                if (!Reserve(out, 2 * out.capacity + kMostMcuBytes, used))
                    return false;
                bits.at = out.bytes + used;
            }
            for (int y = 0; y < 2; ++y) {
                const JCOEF* b = luma.Mcu(JDIMENSION(row), JDIMENSION(column), y);
                codeBlock(b, lastDc[0], tables.dc[0], tables.ac[0], bits);
                codeBlock(b + DCTSIZE2, b[0], tables.dc[0], tables.ac[0], bits);
                lastDc[0] = b[DCTSIZE2];
            }
            const JCOEF* b = blue.Mcu(JDIMENSION(row), JDIMENSION(column), 0);
            codeBlock(b, lastDc[1], tables.dc[1], tables.ac[1], bits);
            lastDc[1] = b[0];
            const JCOEF* r = red.Mcu(JDIMENSION(row), JDIMENSION(column), 0);
            codeBlock(r, lastDc[2], tables.dc[1], tables.ac[1], bits);
            lastDc[2] = r[0];
        }
        bits.Pad();
        if (!last || row + 1 < stripe.mcuRows) {
            *bits.at++ = 0xFF;
            *bits.at++ = static_cast<unsigned char>(0xD0 + (stripe.mcuRow + row) % 8);
        }
    }
    out.size = size_t(bits.at - out.bytes);
    stripe.scanBegin = 0;
    stripe.scanEnd = out.size;
    return true;
}

// The frame part of a stripe's coded file (from its start of image marker
// up to the end of the scan header) and its scan, in place: the restart
// markers numbered as the picture's MCU rows go, and the marker behind the
// stripe's last row (but after the picture's last) where the file's end
// marker was.
bool SplitStripe(SStripe& stripe, bool last, bool keepFrame)
{
    unsigned char* file = stripe.coded.bytes;
    const size_t bytes = stripe.coded.size;
    if (!file || bytes < 4 || file[0] != 0xFF || file[1] != 0xD8 || file[bytes - 2] != 0xFF || file[bytes - 1] != 0xD9)
        return false;
    const size_t at = ScanStart(file, bytes);
    if (!at)
        return false;
    if (keepFrame)
        stripe.frame.assign(reinterpret_cast<const char*>(file) + 2, reinterpret_cast<const char*>(file) + at);
    const size_t end = bytes - 2;
    // The restart marker behind each MCU row but the last: the first 0xFF
    // from where the coder began the next row that is no stuffed zero's.
    // The coded data between is not read again.
    if (stripe.rowStarts.size() + 1 != size_t(stripe.mcuRows))
        return false;
    int restart = stripe.mcuRow;
    size_t from = at;
    for (const size_t rowStart : stripe.rowStarts) {
        if (rowStart < from || rowStart > end)
            return false;
        size_t i = rowStart;
        for (;;) {
            auto* mark = static_cast<unsigned char*>(std::memchr(file + i, 0xFF, end - i));
            if (!mark || size_t(mark - file) + 1 >= end)
                return false; // not a restart after every MCU row
            i = size_t(mark - file) + 2;
            const unsigned char b = mark[1];
            if (b == 0)
                continue;
            if (b < 0xD0 || b > 0xD7)
                return false;
            mark[1] = static_cast<unsigned char>(0xD0 + restart++ % 8);
            break;
        }
        from = i;
    }
    stripe.scanBegin = at;
    stripe.scanEnd = end;
    if (!last) {
        file[end + 1] = static_cast<unsigned char>(0xD0 + restart % 8);
        stripe.scanEnd += 2;
    }
    return true;
}

// The bytes a stripe's coded file takes at the tables: the codes of its
// symbols and their extra bits, a byte and a restart marker an MCU row,
// with room for the zeros stuffed behind 0xFF bytes and for the headers
// (or for an MCU more).
size_t ExpectedBytes(const SFrequencies& f, const JHUFF_TBL (&dc)[2], const JHUFF_TBL (&ac)[2], int mcuRows)
{
    auto lengths = [](const JHUFF_TBL& table, int (&length)[256]) {
        std::fill(std::begin(length), std::end(length), 0);
        int p = 0;
        for (int l = 1; l <= 16; ++l)
            for (int i = 0; i < table.bits[l] && p < 256; ++i)
                length[table.huffval[p++]] = l;
    };
    uint64_t bits = 0;
    for (size_t t = 0; t < 2; ++t) {
        int dcLength[256], acLength[256];
        lengths(dc[t], dcLength);
        lengths(ac[t], acLength);
        for (size_t s = 0; s < 256; ++s) {
            bits += uint64_t(f.dc[t][s]) * uint64_t(dcLength[s] + int(s));
            bits += uint64_t(f.ac[t][s]) * uint64_t(acLength[s] + int(s & 15));
        }
    }
    const size_t bytes = size_t(bits / 8);
    return bytes + bytes / 64 + 3 * size_t(mcuRows) + 4096;
}

// A block of the engine's, given back to be kept: where an earlier save or
// the full-size chain gave theirs back, its pages are there, so that none
// is cleared afresh. Null where `bytes` overflowed or memory ran short.
struct CKeptBlock {
    unsigned char* data = nullptr;
    explicit CKeptBlock(size_t bytes)
        : data(bytes ? static_cast<unsigned char*>(MP_TakeImageBlock(bytes)) : nullptr)
    {
    }
    ~CKeptBlock() { MP_GiveImageBlock(data); }
    CKeptBlock(const CKeptBlock&) = delete;
    CKeptBlock& operator=(const CKeptBlock&) = delete;
};

// count slots of `each` bytes (64-byte aligned); 0 where that overflows.
size_t SlotsBytes(size_t count, size_t& each)
{
    each = (each + 63) / 64 * 64;
    return each && count <= SIZE_MAX / each ? count * each : 0;
}

} // namespace

void SetStripeMcuRowsForTesting(int rows) { g_StripeMcuRows.store(std::max(0, rows)); }

void SetPackedCountForTesting(bool allowed) { g_PackedCount.store(allowed); }

namespace {

bool Write(const SSource& image, const QByteArray& head, int quality, int threads, const WriteFn& write)
{
    if (!image.top || image.width <= 0 || image.height <= 0 || image.width > JPEG_MAX_DIMENSION ||
        image.height > JPEG_MAX_DIMENSION || quality < 1 || quality > 100 || head.size() < 2 ||
        uint8_t(head[0]) != 0xFF || uint8_t(head[1]) != 0xD8)
        return false;
    try {
        // The chroma halved both ways: an MCU is 16 rows.
        constexpr int kMcuHeight = 2 * DCTSIZE;
        const int mcuRows = (image.height + kMcuHeight - 1) / kMcuHeight;
        const int perStripe = g_StripeMcuRows.load() > 0 ? g_StripeMcuRows.load() : kDefaultStripeMcuRows;
        const size_t mcusPerRow = size_t((image.width + kMcuHeight - 1) / kMcuHeight);
        const size_t stripeCount = size_t((mcuRows + perStripe - 1) / perStripe);
        // The stripes held at once (being coded or waiting to be written):
        // stripe k takes slot k % held of the buffers made for them.
        const size_t held = PiecesInOrder::Held(stripeCount, threads);
        // The quantised coefficients of the whole picture, stripe after
        // stripe, its planes one after the other, then a slot for an MCU
        // row's samples for each stripe held, then each stripe's symbol
        // counts: one block of the engine's.
        constexpr size_t kBlocksInMcu = 6; // four luma blocks, one of each chroma
        const size_t coefficientBytes = mcusPerRow * size_t(mcuRows) * kBlocksInMcu * sizeof(JBLOCK);
        size_t rowsBytes = JpegBlocks::SamplesBytes(image.width);
        const size_t rowSlotsBytes = SlotsBytes(held, rowsBytes);
        const size_t countsBytes = stripeCount * sizeof(SFrequencies);
        SSteps steps;
        if (!rowSlotsBytes || !QualitySteps(quality, steps))
            return false;
        const SQuantisers quantisers(steps);
        const CountBlockFn countBlock = ChosenCountBlock();
        CKeptBlock first(coefficientBytes + rowSlotsBytes + countsBytes);
        if (!first.data)
            return false;
        static_assert(std::is_trivially_destructible_v<SFrequencies> && alignof(SFrequencies) <= 64);
        auto* const counts = reinterpret_cast<SFrequencies*>(first.data + coefficientBytes + rowSlotsBytes);
        std::uninitialized_value_construct_n(counts, stripeCount);
        std::vector<SStripe> stripes(stripeCount);
        JCOEF* next = reinterpret_cast<JCOEF*>(first.data);
        for (size_t k = 0; k < stripes.size(); ++k) {
            SStripe& s = stripes[k];
            s.frequencies = counts + k;
            s.mcuRow = int(k) * perStripe;
            s.mcuRows = std::min(perStripe, mcuRows - s.mcuRow);
            s.first = s.mcuRow * kMcuHeight;
            s.rows = std::min(image.height - s.first, s.mcuRows * kMcuHeight);
            for (size_t ci = 0; ci < s.planes.size(); ++ci) {
                SPlane& plane = s.planes[ci];
                plane.h = plane.v = ci == 0 ? 2 : 1;
                plane.blocksWide = mcusPerRow * size_t(plane.h);
                plane.blocksHigh = size_t(s.mcuRows) * size_t(plane.v);
                plane.blocks = next;
                next += plane.blocksWide * plane.blocksHigh * DCTSIZE2;
            }
        }

        // Every stripe's symbols counted; the tables from all the counts.
        if (!PiecesInOrder::Run(
                stripes.size(), threads,
                [&](size_t k) {
                    TransformStripe(image, quantisers, stripes[k], first.data + coefficientBytes + k % held * rowsBytes,
                                    countBlock);
                    return true;
                },
                [](size_t) { return true; }))
            return false;
        SFrequencies all;
        for (const SStripe& s : stripes)
            all.Add(*s.frequencies);
        JHUFF_TBL dc[2], ac[2];
        for (int t = 0; t < 2; ++t) {
            OptimalTable(all.dc[size_t(t)], dc[t]);
            OptimalTable(all.ac[size_t(t)], ac[t]);
        }

        // The stripes coded with them, each into a slot of a second block
        // of the engine's, as large as the largest stripe's counts give
        // (one held stripe's each), and written in order: by the own coder
        // where it is the faster (packing bytes), the frame's markers then
        // written apart; by libjpeg's otherwise, each stripe a coded file
        // whose scan is cut out, the first's frame kept.
        const JpegHuffman::CodeBlockFn codeBlock = JpegHuffman::ChosenCodeBlock(g_PackedCount.load());
        SCodeTables tables;
        std::vector<char> frame;
        if (codeBlock) {
            for (int t = 0; t < 2; ++t)
                if (!JpegHuffman::MakeTable(dc[t].bits, dc[t].huffval, tables.dc[t]) ||
                    !JpegHuffman::MakeTable(ac[t].bits, ac[t].huffval, tables.ac[t]))
                    return false;
            SOutput headers;
            SCoder coder;
            if (!WriteFrame(image, quality, stripes.front(), dc, ac, coder, headers, frame))
                return false;
        }
        size_t slotBytes = 0;
        for (SStripe& s : stripes) {
            s.expected = ExpectedBytes(*s.frequencies, dc, ac, s.mcuRows);
            slotBytes = std::max(slotBytes, s.expected);
        }
        CKeptBlock outputs(SlotsBytes(held, slotBytes));
        if (!outputs.data)
            return false;
        return PiecesInOrder::Run(
                   stripes.size(), threads,
                   [&](size_t k) {
                       SStripe& stripe = stripes[k];
                       stripe.coded = SOutput(outputs.data + k % held * slotBytes, slotBytes);
                       const bool last = k + 1 == stripes.size();
                       if (codeBlock)
                           return CodeStripeOwn(stripe, tables, last, codeBlock);
                       bool ok = false;
                       {
                           SCoder coder;
                           ok = CodeStripe(image, quality, stripe, dc, ac, coder);
                       }
                       return ok && SplitStripe(stripe, last, k == 0);
                   },
                   [&](size_t k) {
                       SStripe& stripe = stripes[k];
                       if (k == 0) {
                           if (!codeBlock) {
                               frame.swap(stripe.frame);
                               if (!StateHeight(frame, image.height))
                                   return false;
                           }
                           if (!write(head.constData(), size_t(head.size())) || !write(frame.data(), frame.size()))
                               return false;
                       }
                       const bool ok = write(reinterpret_cast<const char*>(stripe.coded.bytes) + stripe.scanBegin,
                                             stripe.scanEnd - stripe.scanBegin);
                       stripe.coded = SOutput(); // its slot goes to the stripe `held` behind it
                       if (ok && k + 1 == stripes.size())
                           return write("\xFF\xD9", 2);
                       return ok;
                   });
    } catch (...) {
        return false;
    }
}

} // namespace

bool WriteBgr8(const SImage& image, const QByteArray& head, int quality, int threads, const WriteFn& write)
{
    return Write({image.top, image.stride, image.width, image.height, false}, head, quality, threads, write);
}

bool WriteRgb16(const SImage16& image, const QByteArray& head, int quality, int threads, const WriteFn& write)
{
    const std::ptrdiff_t stride = image.stride * std::ptrdiff_t(sizeof(uint16_t));
    return Write({reinterpret_cast<const uint8_t*>(image.top), stride, image.width, image.height, true}, head, quality,
                 threads, write);
}

} // namespace JpegEncoder
