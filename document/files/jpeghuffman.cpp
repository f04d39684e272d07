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
    std::memset(table.joined, 0, sizeof table.joined);
    uint32_t code = 0;
    int p = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length]; ++i, ++p, ++code) {
            if (p >= 256 || code >= (uint32_t(1) << length))
                return false;
            const int s = symbols[p], extra = s & 15;
            table.codes[s] = code << 8 | uint32_t(length);
            table.joined[s] = uint64_t(code) << extra << 8 | uint64_t(length + extra);
        }
        code <<= 1;
    }
    return true;
}

namespace {

// Whether one of the 8 bytes is 0xFF (sometimes also where none is: the
// bytes are then looked at one by one).
inline bool MayHoldFF(uint64_t x) { return (x & 0x8080808080808080ull & ~(x + 0x0101010101010101ull)) != 0; }

inline void PutByte(uint8_t*& at, uint8_t b)
{
    *at++ = b;
    if (b == 0xFF)
        *at++ = 0;
}

// 64 bits put out, top byte first.
inline void PutFull(SBits& s, uint64_t full)
{
    if (!MayHoldFF(full)) [[likely]] {
        const uint64_t big = __builtin_bswap64(full);
        std::memcpy(s.at, &big, 8);
        s.at += 8;
        return;
    }
    for (int shift = 56; shift >= 0; shift -= 8)
        PutByte(s.at, uint8_t(full >> shift));
}

// n bits (1 to 63), their last one at bit 0 of `value`, nothing above them.
inline void Put(SBits& s, uint64_t value, int n)
{
    s.room -= n;
    if (s.room < 0) [[unlikely]] {
        PutFull(s, (s.held << (n + s.room)) | (value >> -s.room));
        s.room += 64;
        s.held = value; // its bits already put are shifted out in time
    } else {
        s.held = (s.held << n) | value;
    }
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

// A block coded with AVX-512 where the processor packs bytes (VBMI2): the
// block turned into zigzag order whole, every coefficient's bit length and
// extra bits made at once; those of the coefficients that are not zero
// packed to the front, each run of zeros the difference of two packed
// positions, so that a block whose runs all stay under sixteen is coded from
// consecutive bytes with no search for the next coefficient, two symbols at
// a time.
JPEG_AVX512_VBMI2 void CodeBlockPacked(const int16_t* block, int lastDc, const STable& dc, const STable& ac,
                                       SBits& bits)
{
    SBits s = bits; // held in registers: the bytes put alias nothing of it
    __m512i first, second;
    const uint64_t nonzero = StartBlock(block, lastDc, dc, s, first, second);
    if (!nonzero) {
        PutCoded(s, ac.codes[0], 0, 0);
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
    alignas(64) uint8_t symbols[64];
    if (_mm512_mask_cmpgt_epu8_mask(used, run, _mm512_set1_epi8(15))) [[unlikely]] {
        alignas(64) uint8_t runs[64];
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
        // (Runs under sixteen: each shifted within its own byte.) Two
        // symbols with their extra bits at a time: 52 bits at most.
        _mm512_store_si512(symbols, _mm512_or_si512(_mm512_slli_epi16(run, 4), lengths));
        int i = 0;
        for (; i + 2 <= n; i += 2) {
            const uint64_t a = ac.joined[symbols[i]], b = ac.joined[symbols[i + 1]];
            const int secondBits = int(b & 0xFF);
            Put(s, ((a >> 8 | extra[i]) << secondBits) | (b >> 8 | extra[i + 1]), int(a & 0xFF) + secondBits);
        }
        if (i < n)
            PutCoded(s, ac.codes[symbols[i]], symbols[i] & 15, extra[i]);
    }
    if (!(nonzero >> 63))
        PutCoded(s, ac.codes[0], 0, 0); // the end of the block
    bits = s;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

} // namespace

void SBits::Pad()
{
    int n = 64 - room;
    const int pad = -n & 7;
    held = (held << pad) | ((uint64_t(1) << pad) - 1);
    n += pad;
    for (int shift = n - 8; shift >= 0; shift -= 8)
        PutByte(at, uint8_t(held >> shift));
    held = 0;
    room = 64;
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
