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

// The block turned into zigzag order (two registers of 32); the mask of
// its AC coefficients that are not zero.
JPEG_AVX512_VBMI2 inline uint64_t Zigzag(const int16_t* block, __m512i& first, __m512i& second)
{
    const __m512i a = _mm512_loadu_si512(block), b = _mm512_loadu_si512(block + 32);
    first = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzag16), b);
    second = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzag16 + 32), b);
    return (uint64_t(_mm512_test_epi16_mask(second, second)) << 32 | uint64_t(_mm512_test_epi16_mask(first, first))) &
           ~uint64_t(1);
}

// A block's AC coefficients that are not zero (`nonzero`, in zigzag order
// as Zigzag gives them), packed to the front where the processor packs
// bytes (VBMI2): every coefficient's bit length and extra bits made at
// once, each run of zeros the difference of two packed positions.
struct SPacked {
    __m512i lengths; // every coefficient's bit length (bytes, zigzag order)
    __m512i packedLengths; // those of the packed ones
    __m512i run; // the zeros before each packed one
    __m512i extraLow, extraHigh; // the packed extra bits of the first 32 and of the rest (16-bit lanes)
    int n = 0, nLow = 0; // the packed ones, of them in the first 32
    bool longRuns = false; // whether a run is of sixteen zeros or more
};

JPEG_AVX512_VBMI2 inline SPacked Pack(__m512i first, __m512i second, uint64_t nonzero)
{
    SPacked p;
    __m512i l0, e0, l1, e1;
    LengthsAndExtra(first, l0, e0);
    LengthsAndExtra(second, l1, e1);
    const uint32_t low = uint32_t(nonzero), high = uint32_t(nonzero >> 32);
    p.n = std::popcount(nonzero);
    p.nLow = std::popcount(low);
    p.extraLow = _mm512_maskz_compress_epi16(low, e0);
    p.extraHigh = _mm512_maskz_compress_epi16(high, e1);
    p.lengths = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(l0)), _mm512_cvtepi16_epi8(l1), 1);
    p.packedLengths = _mm512_maskz_compress_epi8(nonzero, p.lengths);
    const __m512i lanes = _mm512_load_si512(kLanes);
    const __m512i at = _mm512_maskz_compress_epi8(nonzero, lanes);
    // The position before each (0, the DC, before the first).
    const __m512i below = _mm512_sub_epi8(lanes, _mm512_set1_epi8(1)); // lane k takes k - 1
    const __m512i before = _mm512_maskz_permutexvar_epi8(~uint64_t(1), below, at);
    p.run = _mm512_sub_epi8(_mm512_sub_epi8(at, before), _mm512_set1_epi8(1));
    const uint64_t used = (uint64_t(1) << p.n) - 1; // n < 64: the DC is left out
    p.longRuns = _mm512_mask_cmpgt_epu8_mask(used, p.run, _mm512_set1_epi8(15)) != 0;
    return p;
}

// The symbols of runs under sixteen (each run shifted within its own byte).
JPEG_AVX512_VBMI2 inline __m512i Symbols(const SPacked& p)
{
    return _mm512_or_si512(_mm512_slli_epi16(p.run, 4), p.packedLengths);
}

// n AC symbols with their extra bits coded, two at a time (52 bits at most).
inline void PutSymbols(SBits& s, const uint8_t* symbols, const uint16_t* extra, int n, const STable& ac)
{
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const uint64_t a = ac.joined[symbols[i]], b = ac.joined[symbols[i + 1]];
        const int secondBits = int(b & 0xFF);
        Put(s, ((a >> 8 | extra[i]) << secondBits) | (b >> 8 | extra[i + 1]), int(a & 0xFF) + secondBits);
    }
    if (i < n)
        PutCoded(s, ac.codes[symbols[i]], symbols[i] & 15, extra[i]);
}

// A block coded with AVX-512 where the processor packs bytes (VBMI2): the
// block turned into zigzag order whole and packed (Pack), so that a block
// whose runs all stay under sixteen is coded from consecutive bytes with no
// search for the next coefficient, two symbols at a time.
JPEG_AVX512_VBMI2 void CodeBlockPacked(const int16_t* block, int lastDc, const STable& dc, const STable& ac,
                                       SBits& bits)
{
    SBits s = bits; // held in registers: the bytes put alias nothing of it
    PutDc(block, lastDc, dc, s);
    __m512i first, second;
    const uint64_t nonzero = Zigzag(block, first, second);
    if (!nonzero) {
        PutCoded(s, ac.codes[0], 0, 0);
        bits = s;
        return;
    }
    const SPacked p = Pack(first, second, nonzero);
    const int n = p.n;
    alignas(64) uint16_t extra[96];
    _mm512_store_si512(extra, p.extraLow);
    _mm512_storeu_si512(extra + p.nLow, p.extraHigh);
    alignas(64) uint8_t symbols[64];
    if (p.longRuns) [[unlikely]] {
        alignas(64) uint8_t runs[64];
        _mm512_store_si512(runs, p.run);
        _mm512_store_si512(symbols, p.packedLengths);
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
        _mm512_store_si512(symbols, Symbols(p));
        PutSymbols(s, symbols, extra, n, ac);
    }
    if (!(nonzero >> 63))
        PutCoded(s, ac.codes[0], 0, 0); // the end of the block
    bits = s;
}

// A kept block's first bytes: its count of AC coefficients that are not
// zero (kDense for the block itself), the DC's symbol with kEndOfBlock where
// the block ends in zeros, the DC's extra bits; then the AC coefficients'
// extra bits (16 bits each) and their symbols, padded to an even size. The
// block itself follows its first two bytes, its DC the difference.
constexpr uint8_t kDense = 0xFF;
constexpr uint8_t kEndOfBlock = 0x80;
constexpr int kMostPacked = int(kMostKeptBytes - 4) / 3;
static_assert(2 + 2 * 64 <= kMostKeptBytes);

JPEG_AVX512_VBMI2 uint8_t* KeepBlockPacked(const int16_t* block, int lastDc, uint8_t* at, SCounts& counts)
{
    const int diff = block[0] - lastDc;
    const int dcLength = Bits(diff);
    ++counts.dc[dcLength];
    const uint16_t dcExtra = uint16_t(Extra(diff, dcLength));
    __m512i first, second;
    const uint64_t nonzero = Zigzag(block, first, second);
    if (!nonzero) {
        at[0] = 0;
        at[1] = uint8_t(dcLength) | kEndOfBlock;
        std::memcpy(at + 2, &dcExtra, 2);
        ++counts.ac[0][0];
        return at + 4;
    }
    const SPacked p = Pack(first, second, nonzero);
    const int n = p.n;
    const bool endOfBlock = !(nonzero >> 63);
    alignas(64) uint8_t symbols[64];
    if (n > kMostPacked || p.longRuns) [[unlikely]] {
        // The block itself, its DC the difference, counted run by run
        // (runs of sixteen zeros their own symbols).
        at[0] = kDense;
        at[1] = 0;
        std::memcpy(at + 2, block, 2 * 64);
        const int16_t d = int16_t(diff);
        std::memcpy(at + 2, &d, 2);
        _mm512_store_si512(symbols, p.lengths);
        int last = 0;
        for (uint64_t m = nonzero; m; m &= m - 1) {
            const int k = std::countr_zero(m);
            int r = k - last - 1;
            for (; r >= 16; r -= 16)
                ++counts.ac[1][0xF0];
            ++counts.ac[0][(r << 4) | symbols[k]];
            last = k;
        }
        if (endOfBlock)
            ++counts.ac[1][0];
        return at + kMostKeptBytes;
    }
    at[0] = uint8_t(n);
    at[1] = uint8_t(dcLength) | (endOfBlock ? kEndOfBlock : 0);
    std::memcpy(at + 2, &dcExtra, 2);
    const __m512i packed = Symbols(p);
    _mm512_store_si512(symbols, packed);
    _mm512_mask_storeu_epi16(at + 4, uint32_t((uint64_t(1) << p.nLow) - 1), p.extraLow);
    _mm512_mask_storeu_epi16(at + 4 + 2 * p.nLow, uint32_t((uint64_t(1) << (n - p.nLow)) - 1), p.extraHigh);
    _mm512_mask_storeu_epi8(at + 4 + 2 * n, (uint64_t(1) << n) - 1, packed);
    // Each symbol loaded as a byte: the compiler would take them out of the
    // register one by one, at twice the cost.
    asm volatile("" : : : "memory");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts.ac[0][symbols[i]];
        ++counts.ac[1][symbols[i + 1]];
        ++counts.ac[2][symbols[i + 2]];
        ++counts.ac[3][symbols[i + 3]];
    }
    for (; i < n; ++i)
        ++counts.ac[0][symbols[i]];
    if (endOfBlock)
        ++counts.ac[1][0];
    return at + 4 + 3 * n + (n & 1);
}

JPEG_AVX512_VBMI2 const uint8_t* CodeKeptPacked(const uint8_t* at, const STable& dc, const STable& ac, SBits& bits)
{
    const int n = at[0];
    if (n == kDense) [[unlikely]] {
        CodeBlockPacked(reinterpret_cast<const int16_t*>(at + 2), 0, dc, ac, bits);
        return at + kMostKeptBytes;
    }
    SBits s = bits; // held in registers: the bytes put alias nothing of it
    // (Kept at even places: the extra bits are 16-bit aligned.)
    const auto* extra = reinterpret_cast<const uint16_t*>(at + 2);
    const int dcLength = at[1] & 0x7F;
    PutCoded(s, dc.codes[dcLength], dcLength, extra[0]);
    PutSymbols(s, at + 4 + 2 * n, extra + 1, n, ac);
    if (at[1] & kEndOfBlock)
        PutCoded(s, ac.codes[0], 0, 0);
    bits = s;
    return at + 4 + 3 * n + (n & 1);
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

SKeptCoder ChosenKeptCoder(bool packed)
{
    SKeptCoder coder;
#if JPEG_HUFFMAN_AVX512
    if (ChosenCodeBlock(packed)) {
        coder.keep = KeepBlockPacked;
        coder.code = CodeKeptPacked;
    }
#endif
    (void)packed;
    return coder;
}

} // namespace JpegHuffman
