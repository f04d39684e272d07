#include "document/files/jpegblocks.h"

#include "engine/core/instructionset.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JPEG_BLOCKS_AVX2 1
#define JPEG_TARGET_AVX2 __attribute__((target("avx2"), always_inline)) inline
#define JPEG_KERNEL_AVX2 __attribute__((target("avx2")))
#define JPEG_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"), always_inline)) inline
#define JPEG_KERNEL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))
#else
#define JPEG_BLOCKS_AVX2 0
#endif

namespace JpegBlocks {

namespace {

// ---- libjpeg's RGB to YCbCr conversion: 16-bit fixed point ----

constexpr int kScaleBits = 16;
constexpr int Fix16(double x) { return int(x * (1 << kScaleBits) + 0.5); }
constexpr int kRY = Fix16(0.29900), kGY = Fix16(0.58700), kBY = Fix16(0.11400);
constexpr int kRCb = Fix16(0.16874), kGCb = Fix16(0.33126), kHalf = Fix16(0.50000);
constexpr int kGCr = Fix16(0.41869), kBCr = Fix16(0.08131);
constexpr int kOneHalf = 1 << (kScaleBits - 1);
// The chroma's offset of 128 and its rounding of a half less a little, so
// that no sum rounds past 255.
constexpr int kChromaBias = (128 << kScaleBits) + kOneHalf - 1;

inline int Luma(int r, int g, int b) { return (kRY * r + kGY * g + kBY * b + kOneHalf) >> kScaleBits; }
inline int BlueChroma(int r, int g, int b) { return (-kRCb * r - kGCb * g + kHalf * b + kChromaBias) >> kScaleBits; }
inline int RedChroma(int r, int g, int b) { return (kHalf * r - kGCr * g - kBCr * b + kChromaBias) >> kScaleBits; }

// ---- libjpeg's accurate integer transform: 13-bit constants ----

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int Fix13(double x) { return int(x * (1 << kConstBits) + 0.5); }
constexpr int k0298 = Fix13(0.298631336), k0390 = Fix13(0.390180644), k0541 = Fix13(0.541196100);
constexpr int k0765 = Fix13(0.765366865), k0899 = Fix13(0.899976223), k1175 = Fix13(1.175875602);
constexpr int k1501 = Fix13(1.501321110), k1847 = Fix13(1.847759065), k1961 = Fix13(1.961570560);
constexpr int k2053 = Fix13(2.053119869), k2562 = Fix13(2.562915447), k3072 = Fix13(3.072711026);
static_assert(k0298 == 2446 && k0541 == 4433 && k1175 == 9633 && k3072 == 25172);

inline int Descale(int x, int n) { return (x + (1 << (n - 1))) >> n; }

// The samples' layout: luma rows of `pitch` bytes (whole MCUs), then the
// chroma rows of half as many.
inline int Pitch(int width) { return (width + 15) / 16 * 16; }

struct SRows {
    uint8_t* luma; // 16 rows
    uint8_t* blue; // 8 rows
    uint8_t* red; // 8 rows
    int pitch; // of a luma row; a chroma row has half
    SRows(uint8_t* samples, int width)
        : luma(samples), blue(samples + 16 * size_t(Pitch(width))),
          red(samples + 20 * size_t(Pitch(width))), pitch(Pitch(width))
    {
    }
};

// A pixel's red, green and blue of the picture's row.
inline void Pixel(const SSource& image, const uint8_t* row, int x, int& r, int& g, int& b)
{
    if (image.rgb16) {
        const auto* p = reinterpret_cast<const uint16_t*>(row) + 3 * x;
        r = p[0] >> 8;
        g = p[1] >> 8;
        b = p[2] >> 8;
    } else {
        const uint8_t* p = row + 3 * x;
        b = p[0];
        g = p[1];
        r = p[2];
    }
}

const uint8_t* Row(const SSource& image, int y) { return image.top + std::ptrdiff_t(y) * image.stride; }

// Two picture rows converted into two luma rows and a row of each chroma
// halved: the columns past the picture's edge repeat its last.
void ConvertPair(const SSource& image, int ya, int yb, uint8_t* lumaA, uint8_t* lumaB, uint8_t* blue, uint8_t* red,
                 int pitch)
{
    const uint8_t* a = Row(image, ya);
    const uint8_t* b = Row(image, yb);
    for (int x = 0; x < pitch; x += 2) {
        int cb = 0, cr = 0;
        for (int i = 0; i < 2; ++i) {
            const int at = std::min(x + i, image.width - 1);
            int r, g, bl;
            Pixel(image, a, at, r, g, bl);
            lumaA[x + i] = uint8_t(Luma(r, g, bl));
            cb += BlueChroma(r, g, bl);
            cr += RedChroma(r, g, bl);
            Pixel(image, b, at, r, g, bl);
            lumaB[x + i] = uint8_t(Luma(r, g, bl));
            cb += BlueChroma(r, g, bl);
            cr += RedChroma(r, g, bl);
        }
        const int bias = (x >> 1) & 1 ? 2 : 1;
        blue[x >> 1] = uint8_t((cb + bias) >> 2);
        red[x >> 1] = uint8_t((cr + bias) >> 2);
    }
}

// ---- the transform and the quantiser, one block at a time ----

// The accurate integer transform of a block of samples less 128, in place:
// rows, then columns.
void ForwardDct(int* d)
{
    for (int pass = 0; pass < 2; ++pass) {
        const int step = pass == 0 ? 1 : 8; // between a line's elements
        const int next = pass == 0 ? 8 : 1; // between lines
        const int shift = pass == 0 ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
        for (int line = 0; line < 8; ++line) {
            int* p = d + line * next;
            const int tmp0 = p[0] + p[7 * step], tmp7 = p[0] - p[7 * step];
            const int tmp1 = p[step] + p[6 * step], tmp6 = p[step] - p[6 * step];
            const int tmp2 = p[2 * step] + p[5 * step], tmp5 = p[2 * step] - p[5 * step];
            const int tmp3 = p[3 * step] + p[4 * step], tmp4 = p[3 * step] - p[4 * step];
            const int tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
            if (pass == 0) {
                p[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
                p[4 * step] = (tmp10 - tmp11) * (1 << kPass1Bits);
            } else {
                p[0] = Descale(tmp10 + tmp11, kPass1Bits);
                p[4 * step] = Descale(tmp10 - tmp11, kPass1Bits);
            }
            const int z1 = (tmp12 + tmp13) * k0541;
            p[2 * step] = Descale(z1 + tmp13 * k0765, shift);
            p[6 * step] = Descale(z1 - tmp12 * k1847, shift);
            const int z5 = (tmp4 + tmp6 + tmp5 + tmp7) * k1175;
            const int o1 = -(tmp4 + tmp7) * k0899, o2 = -(tmp5 + tmp6) * k2562;
            const int o3 = -(tmp4 + tmp6) * k1961 + z5, o4 = -(tmp5 + tmp7) * k0390 + z5;
            p[7 * step] = Descale(tmp4 * k0298 + o1 + o3, shift);
            p[5 * step] = Descale(tmp5 * k2053 + o2 + o4, shift);
            p[3 * step] = Descale(tmp6 * k3072 + o2 + o3, shift);
            p[step] = Descale(tmp7 * k1501 + o1 + o4, shift);
        }
    }
}

void Quantise(const int* d, const SQuantiser& q, int16_t* out)
{
    for (int i = 0; i < 64; ++i) {
        const int v = d[i];
        const uint32_t a = uint32_t(v < 0 ? -v : v);
        const int m = int(((a + q.correction[i]) * uint32_t(q.reciprocal[i])) >> q.shift[i]);
        out[i] = int16_t(v < 0 ? -m : m);
    }
}

void Block(const uint8_t* samples, int pitch, const SQuantiser& q, int16_t* out)
{
    int d[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            d[8 * r + c] = int(samples[std::ptrdiff_t(r) * pitch + c]) - 128;
    ForwardDct(d);
    Quantise(d, q, out);
}

void MakeMcuPortable(const uint8_t* samples, int width, int column, const SQuantiser& luma, const SQuantiser& chroma,
                     int16_t (*blocks)[64])
{
    const SRows rows(const_cast<uint8_t*>(samples), width);
    const int p = rows.pitch, half = rows.pitch / 2;
    for (int b = 0; b < 4; ++b)
        Block(rows.luma + (b >> 1) * 8 * p + 16 * column + (b & 1) * 8, p, luma, blocks[b]);
    Block(rows.blue + 8 * column, half, chroma, blocks[4]);
    Block(rows.red + 8 * column, half, chroma, blocks[5]);
}

#if JPEG_BLOCKS_AVX2

// ---- AVX2: the conversion 16 pixels at a time, the transform of two
// blocks at once (one in each 128-bit lane) ----

namespace avx2 {

JPEG_TARGET_AVX2 __m256i RowOf(const uint16_t* table, int row)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table + 8 * row)));
}

JPEG_TARGET_AVX2 __m256i WithSignOf(__m256i m, __m256i v) { return _mm256_sign_epi16(m, v); }

#define JB_V __m256i
#define JB_TARGET JPEG_TARGET_AVX2
#define JB_OP(name) _mm256_##name
#include "document/files/jpegblockslanes.inc"
#undef JB_V
#undef JB_TARGET
#undef JB_OP

// Bytes of 16 interleaved triplets, their component `c` out of the
// register `s` of the three that hold them (zero elsewhere).
struct SDeinterleave {
    alignas(16) uint8_t mask[3][3][16];
    constexpr SDeinterleave() : mask{}
    {
        for (int c = 0; c < 3; ++c)
            for (int s = 0; s < 3; ++s)
                for (int i = 0; i < 16; ++i) {
                    const int at = 3 * i + c - 16 * s;
                    mask[c][s][i] = uint8_t(at >= 0 && at < 16 ? at : 0x80);
                }
    }
};
constexpr SDeinterleave kDeinterleave;

JPEG_TARGET_AVX2 __m128i Component(const __m128i (&m)[3], int c)
{
    const auto mask = [c](int s) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kDeinterleave.mask[c][s])); };
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(m[0], mask(0)), _mm_shuffle_epi8(m[1], mask(1))),
                        _mm_shuffle_epi8(m[2], mask(2)));
}

// 16 pixels of the row from column x (all within the picture) as red,
// green and blue, 16 bits each.
JPEG_TARGET_AVX2 void Load16(const SSource& image, const uint8_t* row, int x, __m256i& r, __m256i& g, __m256i& b)
{
    __m128i m[3];
    if (image.rgb16) {
        const auto* p = reinterpret_cast<const __m128i*>(row + 6 * std::ptrdiff_t(x));
        for (int i = 0; i < 3; ++i)
            m[i] = _mm_packus_epi16(_mm_srli_epi16(_mm_loadu_si128(p + 2 * i), 8),
                                    _mm_srli_epi16(_mm_loadu_si128(p + 2 * i + 1), 8));
    } else {
        const auto* p = reinterpret_cast<const __m128i*>(row + 3 * std::ptrdiff_t(x));
        for (int i = 0; i < 3; ++i)
            m[i] = _mm_loadu_si128(p + i);
    }
    const __m128i first = Component(m, 0), third = Component(m, 2);
    r = _mm256_cvtepu8_epi16(image.rgb16 ? first : third);
    g = _mm256_cvtepu8_epi16(Component(m, 1));
    b = _mm256_cvtepu8_epi16(image.rgb16 ? third : first);
}

// The same of the last columns: those past the picture's edge repeat its
// last.
JPEG_TARGET_AVX2 void LoadEdge16(const SSource& image, const uint8_t* row, int x, __m256i& r, __m256i& g,
                                        __m256i& b)
{
    alignas(16) uint8_t rgb[3][16];
    for (int i = 0; i < 16; ++i) {
        int pr, pg, pb;
        Pixel(image, row, std::min(x + i, image.width - 1), pr, pg, pb);
        rgb[0][i] = uint8_t(pr);
        rgb[1][i] = uint8_t(pg);
        rgb[2][i] = uint8_t(pb);
    }
    r = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(rgb[0])));
    g = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(rgb[1])));
    b = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(rgb[2])));
}

// A row's luma, and its chroma as 32-bit sums (not yet shifted down).
JPEG_TARGET_AVX2 __m256i Luma16(__m256i r, __m256i g, __m256i b)
{
    // Green's factor is over 15 bits: split in two.
    const SWide y = Add(MulAdd(r, g, kRY, kGY - 16384), MulAdd(b, g, kBY, 16384));
    const __m256i round = _mm256_set1_epi32(kOneHalf);
    return _mm256_packus_epi32(_mm256_srli_epi32(_mm256_add_epi32(y.lo, round), kScaleBits),
                               _mm256_srli_epi32(_mm256_add_epi32(y.hi, round), kScaleBits));
}

// -ca * u - cb * v + 2^15 * w + the chroma's bias, 32 bits.
JPEG_TARGET_AVX2 SWide Chroma(__m256i w, __m256i u, __m256i v, int cu, int cv)
{
    const SWide s = MulAdd(u, v, -cu, -cv);
    const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi32(kChromaBias);
    return {_mm256_add_epi32(_mm256_add_epi32(s.lo, _mm256_slli_epi32(_mm256_unpacklo_epi16(w, zero), 15)), bias),
            _mm256_add_epi32(_mm256_add_epi32(s.hi, _mm256_slli_epi32(_mm256_unpackhi_epi16(w, zero), 15)), bias)};
}

// Sums of two rows' chroma halved: the sums of each two columns' shifted
// down, with the bias 1, 2 by turns; 8 values, 32 bits each.
JPEG_TARGET_AVX2 __m256i Halved(SWide a, SWide b)
{
    const __m256i lo = _mm256_add_epi32(_mm256_srli_epi32(a.lo, kScaleBits), _mm256_srli_epi32(b.lo, kScaleBits));
    const __m256i hi = _mm256_add_epi32(_mm256_srli_epi32(a.hi, kScaleBits), _mm256_srli_epi32(b.hi, kScaleBits));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), _mm256_setr_epi32(1, 2, 1, 2, 1, 2, 1, 2)), 2);
}

// Sixteen pixels of two rows (a's and b's red, green and blue) converted:
// their luma into lumaA and lumaB, their chroma halved (8 of each) into
// blue and red.
JPEG_TARGET_AVX2 void ConvertSixteen(const __m256i (&r)[2], const __m256i (&g)[2], const __m256i (&b)[2],
                                     uint8_t* lumaA, uint8_t* lumaB, uint8_t* blue, uint8_t* red)
{
    // Both rows' luma: a's in the low lane, b's in the high.
    const __m256i luma =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(Luma16(r[0], g[0], b[0]), Luma16(r[1], g[1], b[1])), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaA), _mm256_castsi256_si128(luma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaB), _mm256_extracti128_si256(luma, 1));
    const __m256i cb = Halved(Chroma(b[0], r[0], g[0], kRCb, kGCb), Chroma(b[1], r[1], g[1], kRCb, kGCb));
    const __m256i cr = Halved(Chroma(r[0], g[0], b[0], kGCr, kBCr), Chroma(r[1], g[1], b[1], kGCr, kBCr));
    // Blue's eight in the low lane, red's in the high.
    const __m256i both = _mm256_permute4x64_epi64(_mm256_packus_epi32(cb, cr), 0xD8);
    const __m256i bytes = _mm256_packus_epi16(both, both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(blue), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(red), _mm256_extracti128_si256(bytes, 1));
}

// ConvertPair from column x on (a multiple of 16).
JPEG_KERNEL_AVX2 void ConvertColumns(const SSource& image, int ya, int yb, uint8_t* lumaA, uint8_t* lumaB,
                                     uint8_t* blue, uint8_t* red, int pitch, int x)
{
    const uint8_t* rowA = Row(image, ya);
    const uint8_t* rowB = Row(image, yb);
    for (; x < pitch; x += 16) {
        __m256i r[2], g[2], b[2];
        if (x + 16 <= image.width) {
            Load16(image, rowA, x, r[0], g[0], b[0]);
            Load16(image, rowB, x, r[1], g[1], b[1]);
        } else {
            LoadEdge16(image, rowA, x, r[0], g[0], b[0]);
            LoadEdge16(image, rowB, x, r[1], g[1], b[1]);
        }
        ConvertSixteen(r, g, b, lumaA + x, lumaB + x, blue + x / 2, red + x / 2);
    }
}

JPEG_KERNEL_AVX2 void ConvertPair(const SSource& image, int ya, int yb, uint8_t* lumaA, uint8_t* lumaB,
                                  uint8_t* blue, uint8_t* red, int pitch)
{
    ConvertColumns(image, ya, yb, lumaA, lumaB, blue, red, pitch, 0);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The byte permutes that take 16 pixels of 16-bit red, green and blue (96
// bytes, three registers) to each component's high bytes, one in each
// 16-bit element: for component c, element i's low byte is byte 6i + 2c + 1
// (its high byte zero); the permute of two registers takes bytes 0 to 63,
// the third register's (64 to 95) is taken where kFromThird is set.
struct SHighBytes {
    alignas(32) uint8_t index[3][32];
    constexpr SHighBytes() : index{}
    {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i)
                index[c][2 * i] = uint8_t(6 * i + 2 * c + 1);
    }
};
constexpr SHighBytes kHighBytes;
// The low bytes of the elements whose byte is the third register's:
// 6i + 2c + 1 >= 64 from i = 11 (red, green) or 10 (blue).
constexpr uint32_t kFromThird[3] = {0x55400000u, 0x55400000u, 0x55500000u};
constexpr uint32_t kLowBytes = 0x55555555u;

#define JPEG_TARGET_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline
#define JPEG_KERNEL_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// Component c of 16 pixels of 16-bit red, green and blue (m0 to m2): the
// samples' high bytes, each in a 16-bit element.
JPEG_TARGET_VBMI __m256i HighBytes(__m256i m0, __m256i m1, __m256i m2, int c)
{
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(kHighBytes.index[c]));
    return _mm256_mask_permutexvar_epi8(_mm256_maskz_permutex2var_epi8(kLowBytes, m0, index, m1), kFromThird[c], index,
                                        m2);
}

// Load16 of a 16-bit picture with byte permutes (AVX-512 VBMI): the high
// bytes taken straight into 16-bit elements.
JPEG_TARGET_VBMI void Load16Vbmi(const uint8_t* row, int x, __m256i& r, __m256i& g, __m256i& b)
{
    const auto* p = reinterpret_cast<const __m256i*>(row + 6 * std::ptrdiff_t(x));
    const __m256i m0 = _mm256_loadu_si256(p), m1 = _mm256_loadu_si256(p + 1), m2 = _mm256_loadu_si256(p + 2);
    r = HighBytes(m0, m1, m2, 0);
    g = HighBytes(m0, m1, m2, 1);
    b = HighBytes(m0, m1, m2, 2);
}

// ConvertPair of a 16-bit picture whose processor permutes bytes: the
// columns past the picture's edge as ConvertColumns makes them.
JPEG_KERNEL_VBMI void ConvertPair16Vbmi(const SSource& image, int ya, int yb, uint8_t* lumaA, uint8_t* lumaB,
                                        uint8_t* blue, uint8_t* red, int pitch)
{
    const uint8_t* rowA = Row(image, ya);
    const uint8_t* rowB = Row(image, yb);
    int x = 0;
    for (; x + 16 <= image.width; x += 16) {
        __m256i r[2], g[2], b[2];
        Load16Vbmi(rowA, x, r[0], g[0], b[0]);
        Load16Vbmi(rowB, x, r[1], g[1], b[1]);
        ConvertSixteen(r, g, b, lumaA + x, lumaB + x, blue + x / 2, red + x / 2);
    }
    if (x < pitch)
        ConvertColumns(image, ya, yb, lumaA, lumaB, blue, red, pitch, x);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The 8 x 8 16-bit elements of each lane transposed.

// Two blocks of samples, row r of each in the low and the high lane of
// rows[r], transformed and quantised into `first` and `second`.
JPEG_TARGET_AVX2 void TwoBlocks(__m256i (&rows)[8], const SQuantiser& q, int16_t* first, int16_t* second)
{
    TransformLanes(rows, q);
    for (int u = 0; u < 8; ++u) {
        _mm_store_si128(reinterpret_cast<__m128i*>(first + 8 * u), _mm256_castsi256_si128(rows[u]));
        _mm_store_si128(reinterpret_cast<__m128i*>(second + 8 * u), _mm256_extracti128_si256(rows[u], 1));
    }
}

JPEG_KERNEL_AVX2 void MakeMcu(const uint8_t* samples, int width, int column, const SQuantiser& luma,
                              const SQuantiser& chroma, int16_t (*blocks)[64])
{
    const SRows rows(const_cast<uint8_t*>(samples), width);
    const int p = rows.pitch, half = rows.pitch / 2;
    __m256i v[8];
    for (int pair = 0; pair < 2; ++pair) {
        const uint8_t* at = rows.luma + std::ptrdiff_t(pair) * 8 * p + 16 * column;
        for (int r = 0; r < 8; ++r)
            v[r] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + std::ptrdiff_t(r) * p)));
        TwoBlocks(v, luma, blocks[2 * pair], blocks[2 * pair + 1]);
    }
    for (int r = 0; r < 8; ++r) {
        const std::ptrdiff_t at = std::ptrdiff_t(r) * half + 8 * column;
        v[r] = _mm256_cvtepu8_epi16(
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.blue + at)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.red + at))));
    }
    TwoBlocks(v, chroma, blocks[4], blocks[5]);
}

} // namespace avx2

// GCC 12 takes the undefined first operand of its own AVX-512 conversions
// for an uninitialised variable once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// ---- AVX-512: the transform of four blocks at once, one in each 128-bit
// lane (those of two MCUs side by side) ----

namespace avx512 {

JPEG_TARGET_AVX512 __m512i RowOf(const uint16_t* table, int row)
{
    return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(table + 8 * row)));
}

JPEG_TARGET_AVX512 __m512i WithSignOf(__m512i m, __m512i v)
{
    return _mm512_mask_sub_epi16(m, _mm512_movepi16_mask(v), _mm512_setzero_si512(), m);
}

#define JB_V __m512i
#define JB_TARGET JPEG_TARGET_AVX512
#define JB_OP(name) _mm512_##name
#include "document/files/jpegblockslanes.inc"
#undef JB_V
#undef JB_TARGET
#undef JB_OP

// Four blocks of samples, row r of each in a lane of rows[r], transformed
// and quantised into out[0] to out[3].
JPEG_TARGET_AVX512 void FourBlocks(__m512i (&rows)[8], const SQuantiser& q, int16_t* const (&out)[4])
{
    TransformLanes(rows, q);
    for (int u = 0; u < 8; ++u) {
        _mm_store_si128(reinterpret_cast<__m128i*>(out[0] + 8 * u), _mm512_castsi512_si128(rows[u]));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[1] + 8 * u), _mm512_extracti32x4_epi32(rows[u], 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[2] + 8 * u), _mm512_extracti32x4_epi32(rows[u], 2));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[3] + 8 * u), _mm512_extracti32x4_epi32(rows[u], 3));
    }
}

// The twelve blocks of the MCUs in `column` and the one after it.
JPEG_KERNEL_AVX512 void MakeTwoMcus(const uint8_t* samples, int width, int column, const SQuantiser& luma,
                                    const SQuantiser& chroma, int16_t (*blocks)[64])
{
    const SRows rows(const_cast<uint8_t*>(samples), width);
    const int p = rows.pitch, half = rows.pitch / 2;
    __m512i v[8];
    for (int pair = 0; pair < 2; ++pair) {
        const uint8_t* at = rows.luma + std::ptrdiff_t(pair) * 8 * p + 16 * column;
        for (int r = 0; r < 8; ++r)
            v[r] = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + std::ptrdiff_t(r) * p)));
        int16_t* const out[4] = {blocks[2 * pair], blocks[2 * pair + 1], blocks[6 + 2 * pair], blocks[7 + 2 * pair]};
        FourBlocks(v, luma, out);
    }
    for (int r = 0; r < 8; ++r) {
        const std::ptrdiff_t at = std::ptrdiff_t(r) * half + 8 * column;
        v[r] = _mm512_cvtepu8_epi16(_mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.blue + at))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.red + at)), 1));
    }
    int16_t* const out[4] = {blocks[4], blocks[10], blocks[5], blocks[11]};
    FourBlocks(v, chroma, out);
}

} // namespace avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

} // namespace

SQuantiser::SQuantiser(const uint16_t* steps)
{
    // libjpeg's reciprocals of its divisors (the steps of the transform's
    // output, eight times the coefficient): the quotient is
    // (|x| + correction) * reciprocal >> shift.
    for (int i = 0; i < 64; ++i) {
        const uint32_t divisor = uint32_t(std::max<uint16_t>(steps[i], 1)) << 3;
        int r = 16 + int(std::bit_width(divisor)) - 1;
        uint32_t fq = (uint32_t(1) << r) / divisor;
        const uint32_t fr = (uint32_t(1) << r) % divisor;
        uint32_t c = divisor / 2;
        if (fr == 0) {
            fq >>= 1;
            --r;
        } else if (fr <= divisor / 2) {
            ++c;
        } else {
            ++fq;
        }
        reciprocal[i] = uint16_t(fq);
        correction[i] = uint16_t(c);
        scale[i] = uint16_t(1u << (32 - r));
        shift[i] = uint8_t(r);
    }
}

size_t SamplesBytes(int width) { return 24 * size_t(Pitch(width)); }

void MakeSamples(const SSource& image, int y0, uint8_t* samples)
{
    const SRows rows(samples, image.width);
    const int p = rows.pitch, half = p / 2;
    // The last chroma row the picture has (of its last two rows, or of its
    // last row twice): the rows below repeat it, as the luma rows below the
    // picture repeat its last.
    const int lastChroma = (image.height + 1) / 2 - 1;
    auto convert = ConvertPair;
#if JPEG_BLOCKS_AVX2
    if (MP_usesAvx2())
        convert = avx2::ConvertPair;
    if (image.rgb16 && MP_usesAvx512()) {
        static const bool permutes = __builtin_cpu_supports("avx512vbmi");
        if (permutes)
            convert = avx2::ConvertPair16Vbmi;
    }
#endif
    int v = 0;
    for (; v < 8 && y0 / 2 + v <= lastChroma; ++v) {
        const int ya = y0 + 2 * v;
        convert(image, ya, std::min(ya + 1, image.height - 1), rows.luma + std::ptrdiff_t(2 * v) * p,
                rows.luma + std::ptrdiff_t(2 * v + 1) * p, rows.blue + std::ptrdiff_t(v) * half,
                rows.red + std::ptrdiff_t(v) * half, p);
    }
    if (v == 8)
        return;
    const int lastLuma = image.height - 1 - y0;
    for (int r = lastLuma + 1; r < 16; ++r)
        std::memcpy(rows.luma + std::ptrdiff_t(r) * p, rows.luma + std::ptrdiff_t(lastLuma) * p, size_t(p));
    for (int u = v; u < 8; ++u) {
        std::memcpy(rows.blue + std::ptrdiff_t(u) * half, rows.blue + std::ptrdiff_t(v - 1) * half, size_t(half));
        std::memcpy(rows.red + std::ptrdiff_t(u) * half, rows.red + std::ptrdiff_t(v - 1) * half, size_t(half));
    }
}

int MakeMcus(const uint8_t* samples, int width, int column, const SQuantiser& luma, const SQuantiser& chroma,
             int16_t (*blocks)[64])
{
#if JPEG_BLOCKS_AVX2
    if (MP_usesAvx512() && column + 1 < Pitch(width) / 16) {
        avx512::MakeTwoMcus(samples, width, column, luma, chroma, blocks);
        return 2;
    }
    if (MP_usesAvx2()) {
        avx2::MakeMcu(samples, width, column, luma, chroma, blocks);
        return 1;
    }
#endif
    MakeMcuPortable(samples, width, column, luma, chroma, blocks);
    return 1;
}

} // namespace JpegBlocks
