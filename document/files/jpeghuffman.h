#pragma once
// The entropy-coded data of a baseline JPEG scan: quantised blocks coded at
// given Huffman tables, as libjpeg's Huffman coder codes them. Given the
// tables and the blocks, the coded bytes have one valid form (the codes and
// their extra bits packed from the top bit down, a zero stuffed behind every
// 0xFF byte, the last byte before a restart marker or the scan's end padded
// with one bits), so that these are libjpeg's bytes, byte for byte.

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace JpegHuffman {

// The zigzag order of the coefficients in a block: the k-th coded is at
// kNaturalOrder[k] in the block's own order.
inline constexpr int kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// The same as 16-bit indices (for a permutation of two 32-lane registers),
// and the bytes 0 to 63.
alignas(64) inline constexpr uint16_t kZigzag16[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
alignas(64) inline constexpr uint8_t kLanes[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                   16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                                   32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                                   48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// GCC 12 takes the undefined first operand of its own AVX-512 conversions
// for an uninitialised variable once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The bit lengths of 16 coefficients' magnitudes (16-bit lanes), for
// AVX-512 code: each as a float, its exponent less 126 (zero stays zero).
__attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl"))) inline __m256i MagnitudeLengths16(__m256i magnitudes)
{
    const __m512i e =
        _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(magnitudes))), 23);
    return _mm512_cvtepi32_epi16(_mm512_max_epi32(_mm512_sub_epi32(e, _mm512_set1_epi32(126)), _mm512_setzero_si512()));
}

// The bit lengths of 32 magnitudes (16-bit lanes) by counting leading
// zeros (AVX-512 CD): each 32-bit lane's low and high half on its own.
__attribute__((target("avx2,avx512f,avx512bw,avx512cd"))) inline __m512i MagnitudeLengths32(__m512i magnitudes)
{
    const __m512i low = _mm512_sub_epi32(_mm512_set1_epi32(32),
                                         _mm512_lzcnt_epi32(_mm512_and_si512(magnitudes, _mm512_set1_epi32(0xFFFF))));
    const __m512i high = _mm512_sub_epi32(_mm512_set1_epi32(16),
                                          _mm512_lzcnt_epi32(_mm512_or_si512(magnitudes, _mm512_set1_epi32(0xFFFF))));
    return _mm512_mask_blend_epi16(0xAAAAAAAAu, low, _mm512_slli_epi32(high, 16));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Whether the processor packs bytes (AVX-512 VBMI and VBMI2) and counts
// leading zeros (CD): the packed count and coder.
bool ProcessorPacksBytes();

// A table's code of each symbol: the code above 8 bits of its length (no
// code: 0). Made from the table as a DHT segment states it: the number of
// codes of each length 1 to 16, then the symbols in code order.
struct STable {
    uint32_t codes[256];
    // The same apart, for lookups by vector permutes: each symbol's code
    // and its length (no code: 0).
    alignas(64) uint16_t code[256];
    alignas(64) uint8_t length[256];
};
// False where the counts make no valid code (more codes of a length than
// there is room for, or more than 256 symbols).
bool MakeTable(const uint8_t (&bits)[17], const uint8_t (&symbols)[256], STable& table);

// Bits put into bytes, the bytes stuffed as they go: every whole byte is
// put at once, so that fewer than 8 bits are held between puts. Where the
// bits go must have room for the bytes coded (see kMostBlockBytes) plus 8.
struct SBits {
    uint8_t* at = nullptr; // the next byte's place
    uint64_t held = 0; // the bits not yet put, their last one at bit 0 (bits above them are stale)
    int count = 0; // the bits held, 0 to 7
    // A mark of the bytes put that may be 0xFF (their top bit; sometimes
    // also where none is): zeros are stuffed behind them where it is set.
    uint64_t mayHoldFF = 0;
    // The held bits padded with one bits to the next byte boundary and
    // put out: where a restart marker or the scan's end follows.
    void Pad();
};

// The most bytes one block can code to (stuffed zeros included).
constexpr size_t kMostBlockBytes = 448;

// A block coded (natural order, 64 coefficients, the DC a difference from
// `lastDc`, the AC coefficients' magnitudes under 1024 as a baseline file's
// are) at the DC and AC tables, which hold a code for each of its symbols.
using CodeBlockFn = void (*)(const int16_t* block, int lastDc, const STable& dc, const STable& ac, SBits& bits);

// The coder of blocks where it is faster than libjpeg's own: with AVX-512
// packing bytes (VBMI2), where the engine's instruction set allows AVX-512
// and `packed` (tests take it away); null elsewhere.
CodeBlockFn ChosenCodeBlock(bool packed);

} // namespace JpegHuffman
