#include "document/files/jpeghuffman.h"

#include "engine/core/instructionset.h"

#include <bit>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define JPEG_HUFFMAN_AVX512 1
#define JPEG_AVX512_VBMI2 __attribute__((target("avx2,bmi2,avx512f,avx512bw,avx512cd,avx512dq,avx512vl,avx512vbmi,avx512vbmi2")))
#else
#define JPEG_HUFFMAN_AVX512 0
#endif

namespace JpegHuffman {

bool MakeTable(const uint8_t (&bits)[17], const uint8_t (&symbols)[256], STable& table)
{
    std::memset(table.codes, 0, sizeof table.codes);
    std::memset(table.code, 0, sizeof table.code);
    std::memset(table.length, 0, sizeof table.length);
    uint32_t code = 0;
    int p = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length]; ++i, ++p, ++code) {
            if (p >= 256 || code >= (uint32_t(1) << length))
                return false;
            const int s = symbols[p];
            table.codes[s] = code << 8 | uint32_t(length);
            table.code[s] = uint16_t(code);
            table.length[s] = uint8_t(length);
        }
        code <<= 1;
    }
    return true;
}

namespace {

inline void PutByte(uint8_t*& at, uint8_t b)
{
    *at++ = b;
    if (b == 0xFF)
        *at++ = 0;
}

// n bits (1 to 56), their last one at bit 0 of `value`, nothing above
// them: every whole byte of those held then put out as one word, with no
// branch on how many there are (its bytes past them are written over
// later). No zero is stuffed here: the word's bytes that may be 0xFF are
// marked (a byte of 0xFF is the only one whose top bit an added one
// clears, but for one above a 0xFF byte), and the coder of a block
// stuffs the zeros once the block is put where a mark was made
// (StuffZeros).
inline void Put(SBits& s, uint64_t value, int n)
{
    const int count = s.count + n; // 1 to 63
    s.held = s.held << n | value;
    const uint64_t top = s.held << (64 - count); // the held bits from bit 63 down, zeros below
    s.mayHoldFF |= top & ~(top + 0x0101010101010101ull);
    const uint64_t big = __builtin_bswap64(top);
    std::memcpy(s.at, &big, 8);
    s.at += count >> 3;
    s.count = count & 7;
}

// The code of a symbol with `length` extra bits: `extra` below it.
inline void PutCoded(SBits& s, uint32_t code, int length, uint32_t extra)
{
    Put(s, uint64_t(code >> 8) << length | extra, int(code & 0xFF) + length);
}

inline int Bits(int v) { return int(std::bit_width(unsigned(v < 0 ? -v : v))); }

// The extra bits of a coefficient of `length` bits: its value, less one
// where negative, cut to its length.
inline uint32_t Extra(int v, int length) { return uint32_t(v + (v >> 31)) & ((uint32_t(1) << length) - 1); }

inline void PutDc(const int16_t* block, int lastDc, const STable& dc, SBits& s)
{
    const int diff = block[0] - lastDc;
    const int length = Bits(diff);
    PutCoded(s, dc.codes[length], length, Extra(diff, length));
}

#if JPEG_HUFFMAN_AVX512
// GCC 12 takes the undefined first operand of its own AVX-512 conversions
// for an uninitialised variable once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// 32 coefficients' bit lengths (16-bit lanes) and extra bits: the value,
// less one where negative, cut to its length.
JPEG_AVX512_VBMI2 inline void LengthsAndExtra(__m512i v, __m512i& lengths, __m512i& extra)
{
    const __m512i a = _mm512_abs_epi16(v);
    lengths = MagnitudeLengths32(a);
    const __m512i cut = _mm512_srlv_epi16(_mm512_set1_epi16(-1), _mm512_sub_epi16(_mm512_set1_epi16(16), lengths));
    extra = _mm512_and_si512(_mm512_add_epi16(v, _mm512_srai_epi16(v, 15)), cut);
}

// The block turned into zigzag order (two registers of 32), the DC coded;
// the mask of its AC coefficients that are not zero.
JPEG_AVX512_VBMI2 inline uint64_t StartBlock(const int16_t* block, int lastDc, const STable& dc, SBits& s,
                                             __m512i& first, __m512i& second)
{
    PutDc(block, lastDc, dc, s);
    const __m512i a = _mm512_loadu_si512(block), b = _mm512_loadu_si512(block + 32);
    first = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzag16), b);
    second = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzag16 + 32), b);
    return (uint64_t(_mm512_test_epi16_mask(second, second)) << 32 | uint64_t(_mm512_test_epi16_mask(first, first))) &
           ~uint64_t(1);
}

// The codes of 32 symbols (16-bit lanes) from a table of 256 by four
// permutes of two registers, chosen between by the symbols' top two bits.
JPEG_AVX512_VBMI2 inline __m512i Codes32(__m512i symbols, const uint16_t (&code)[256])
{
    const auto* t = reinterpret_cast<const __m512i*>(code);
    const __m512i a = _mm512_permutex2var_epi16(_mm512_load_si512(t), symbols, _mm512_load_si512(t + 1));
    const __m512i b = _mm512_permutex2var_epi16(_mm512_load_si512(t + 2), symbols, _mm512_load_si512(t + 3));
    const __m512i c = _mm512_permutex2var_epi16(_mm512_load_si512(t + 4), symbols, _mm512_load_si512(t + 5));
    const __m512i d = _mm512_permutex2var_epi16(_mm512_load_si512(t + 6), symbols, _mm512_load_si512(t + 7));
    const __mmask32 bit6 = _mm512_test_epi16_mask(symbols, _mm512_set1_epi16(64));
    const __mmask32 bit7 = _mm512_test_epi16_mask(symbols, _mm512_set1_epi16(128));
    return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, a, b), _mm512_mask_blend_epi16(bit6, c, d));
}

// The lengths of 64 symbols' codes (bytes) from a table of 256.
JPEG_AVX512_VBMI2 inline __m512i CodeLengths64(__m512i symbols, const uint8_t (&length)[256])
{
    const auto* t = reinterpret_cast<const __m512i*>(length);
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(t), symbols, _mm512_load_si512(t + 1));
    const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(t + 2), symbols, _mm512_load_si512(t + 3));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(symbols), low, high);
}

// The zeros stuffed behind the 0xFF bytes put from `from` up to s.at (put
// without them), where Put marked one: the bytes looked at 64 at a time
// from the last, and behind each 0xFF, from the last, those after it moved
// up to make room for its zero.
JPEG_AVX512_VBMI2 inline void StuffZeros(uint8_t* from, SBits& s)
{
    const bool marked = s.mayHoldFF & 0x8080808080808080ull;
    s.mayHoldFF = 0;
    if (!marked) [[likely]]
        return;
    const size_t bytes = size_t(s.at - from);
    for (size_t chunk = bytes ? (bytes - 1) / 64 * 64 : 0; chunk < bytes; chunk -= 64) {
        const size_t left = bytes - chunk;
        const __mmask64 in = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        uint8_t* const p = from + chunk;
        for (uint64_t ff = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, p), _mm512_set1_epi8(-1)); ff;
             ff &= ~(uint64_t(1) << 63 >> std::countl_zero(ff))) {
            uint8_t* const at = p + (63 - std::countl_zero(ff));
            std::memmove(at + 2, at + 1, size_t(s.at - (at + 1)));
            at[1] = 0;
            ++s.at;
        }
    }
}

// A block coded with AVX-512 where the processor packs bytes (VBMI2): the
// block turned into zigzag order whole, every coefficient's bit length and
// extra bits made at once; those of the coefficients that are not zero
// packed to the front, each run of zeros the difference of two packed
// positions. A block whose runs all stay under sixteen then has its
// symbols' codes looked up by permutes and joined with their extra bits in
// vector lanes, four symbols at a time where they fit in 56 bits (two
// otherwise), so that each four is one put; the zeros behind 0xFF bytes
// are stuffed once the block is put.
JPEG_AVX512_VBMI2 void CodeBlockPacked(const int16_t* block, int lastDc, const STable& dc, const STable& ac,
                                       SBits& bits)
{
    SBits s = bits; // held in registers: the bytes put alias nothing of it
    uint8_t* const from = s.at;
    __m512i first, second;
    const uint64_t nonzero = StartBlock(block, lastDc, dc, s, first, second);
    if (!nonzero) {
        PutCoded(s, ac.codes[0], 0, 0);
        StuffZeros(from, s);
        bits = s;
        return;
    }
    __m512i l0, e0, l1, e1;
    LengthsAndExtra(first, l0, e0);
    LengthsAndExtra(second, l1, e1);
    const uint32_t low = uint32_t(nonzero), high = uint32_t(nonzero >> 32);
    const int n = std::popcount(nonzero), nLow = std::popcount(low);
    alignas(64) uint16_t extra[96];
    _mm512_store_si512(extra, _mm512_maskz_compress_epi16(low, e0));
    _mm512_storeu_si512(extra + nLow, _mm512_maskz_compress_epi16(high, e1));
    // The lengths as bytes, packed.
    const __m512i lengths = _mm512_maskz_compress_epi8(
        nonzero, _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(l0)), _mm512_cvtepi16_epi8(l1), 1));
    const __m512i lanes = _mm512_load_si512(kLanes);
    const __m512i at = _mm512_maskz_compress_epi8(nonzero, lanes);
    // The position before each (0, the DC, before the first).
    const __m512i below = _mm512_sub_epi8(lanes, _mm512_set1_epi8(1)); // lane k takes k - 1
    const __m512i before = _mm512_maskz_permutexvar_epi8(~uint64_t(1), below, at);
    const __m512i run = _mm512_sub_epi8(_mm512_sub_epi8(at, before), _mm512_set1_epi8(1));
    const uint64_t used = (uint64_t(1) << n) - 1; // n < 64: the DC is left out
    if (_mm512_mask_cmpgt_epu8_mask(used, run, _mm512_set1_epi8(15))) [[unlikely]] {
        alignas(64) uint8_t runs[64], symbols[64];
        _mm512_store_si512(runs, run);
        _mm512_store_si512(symbols, lengths);
        for (int i = 0; i < n; ++i) {
            int r = runs[i];
            while (r >= 16) {
                PutCoded(s, ac.codes[0xF0], 0, 0);
                r -= 16;
            }
            const int bits = symbols[i];
            PutCoded(s, ac.codes[(r << 4) | bits], bits, extra[i]);
        }
    } else {
        // (Runs under sixteen: each shifted within its own byte.)
        const __m512i symbols = _mm512_or_si512(_mm512_slli_epi16(run, 4), lengths);
        alignas(64) uint16_t codes[64];
        alignas(64) uint8_t sizes[64], totals[64];
        _mm512_store_si512(codes, Codes32(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(symbols)), ac.code));
        if (n > 32)
            _mm512_store_si512(codes + 32, Codes32(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(symbols, 1)), ac.code));
        _mm512_store_si512(sizes, lengths);
        _mm512_store_si512(totals, _mm512_add_epi8(CodeLengths64(symbols, ac.length), lengths));
        // Each symbol's code above its extra bits (26 bits at most, 32-bit
        // lanes); those of each two joined in a 64-bit lane, the first's
        // shifted up by the second's length (none past the last symbol);
        // those of each four joined where they fit in 56 bits (nearly
        // always: a dense block's symbols are short), so that each is one
        // put.
        alignas(64) uint64_t pairs[32], fours[20];
        alignas(16) uint8_t pairBits[32], fourBits[24];
        const __m512i lowHalf = _mm512_set1_epi64(0xFFFFFFFF);
        for (int g = 0; g < n; g += 16) {
            const __mmask16 in = __mmask16(used >> g);
            const __m512i code = _mm512_cvtepu16_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(codes + g)));
            const __m512i size = _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(sizes + g)));
            const __m512i value = _mm512_maskz_or_epi32(in, _mm512_sllv_epi32(code, size),
                                                        _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(in, extra + g)));
            const __m512i length =
                _mm512_maskz_cvtepu8_epi32(in, _mm_load_si128(reinterpret_cast<const __m128i*>(totals + g)));
            const __m512i secondLength = _mm512_srli_epi64(length, 32);
            const __m512i pair = _mm512_or_si512(_mm512_sllv_epi64(_mm512_and_si512(value, lowHalf), secondLength),
                                                 _mm512_srli_epi64(value, 32));
            const __m512i pairLength = _mm512_add_epi64(_mm512_and_si512(length, lowHalf), secondLength);
            _mm512_store_si512(pairs + g / 2, pair);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pairBits + g / 2), _mm512_cvtepi64_epi8(pairLength));
            const __m512i nextLength = _mm512_alignr_epi64(pairLength, pairLength, 1); // lane k takes k + 1
            const __m512i four = _mm512_or_si512(_mm512_sllv_epi64(pair, nextLength), _mm512_alignr_epi64(pair, pair, 1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(fours + g / 4),
                               _mm512_castsi512_si256(_mm512_maskz_compress_epi64(0x55, four)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(fourBits + g / 4),
                             _mm512_cvtepi64_epi8(_mm512_maskz_compress_epi64(0x55, _mm512_add_epi64(pairLength, nextLength))));
        }
        for (int i = 0; i < (n + 3) / 4; ++i) {
            if (fourBits[i] <= 56) [[likely]] {
                Put(s, fours[i], fourBits[i]);
            } else {
                Put(s, pairs[2 * i], pairBits[2 * i]);
                Put(s, pairs[2 * i + 1], pairBits[2 * i + 1]); // not empty: the first has 52 bits at most
            }
        }
    }
    if (!(nonzero >> 63))
        PutCoded(s, ac.codes[0], 0, 0); // the end of the block
    StuffZeros(from, s);
    bits = s;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

} // namespace

void SBits::Pad()
{
    const int pad = -count & 7;
    if (pad)
        PutByte(at, uint8_t(held << pad | ((uint64_t(1) << pad) - 1)));
    held = 0;
    count = 0;
}

bool ProcessorPacksBytes()
{
#if JPEG_HUFFMAN_AVX512
    static const bool packs = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                              __builtin_cpu_supports("avx512cd");
    return packs;
#else
    return false;
#endif
}

CodeBlockFn ChosenCodeBlock(bool packed)
{
#if JPEG_HUFFMAN_AVX512
    if (MP_usesAvx512() && packed) {
        return ProcessorPacksBytes() ? CodeBlockPacked : nullptr;
    }
#endif
    (void)packed;
    return nullptr;
}

} // namespace JpegHuffman
