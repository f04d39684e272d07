#include "document/loader/exrdeep.h"

#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CExrDeepScratch::CExrDeepScratch(uint64_t samplesBytes)
    : m_samplesMost(samplesBytes), m_inflater(libdeflate_alloc_decompressor())
{
}

CExrDeepScratch::~CExrDeepScratch()
{
    if (m_inflater)
        libdeflate_free_decompressor(m_inflater);
}

bool CExrDeepScratch::table(uint64_t bytes)
{
    if (bytes > m_tableSize) {
        if (bytes > std::numeric_limits<size_t>::max())
            return false;
        m_table.reset(new (std::nothrow) unsigned char[size_t(bytes)]);
        m_tableSize = m_table ? bytes : 0;
    }
    return bytes <= m_tableSize;
}

bool CExrDeepScratch::samples(uint64_t bytes)
{
    if (bytes > m_samplesMost)
        return false;
    if (bytes > m_samplesSize) {
        m_samples.reset(new (std::nothrow) unsigned char[size_t(bytes)]);
        m_samplesSize = m_samples ? bytes : 0;
    }
    return bytes <= m_samplesSize;
}

namespace {

// OpenEXR's codecs pack a table's bytes split in two halves (the even
// bytes, then the odd ones), each byte after the first as its difference
// from the one before plus 128: the differences undone, in place (a running
// sum, 16 bytes at a time where the processor has SSE2).
void undoDifferences(unsigned char* t, uint64_t bytes)
{
    uint64_t i = 1;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(char(0x80));
    __m128i carry = _mm_set1_epi8(char(bytes ? t[0] : 0)); // the byte before, in every lane
    for (; bytes > 16 && i <= bytes - 16; i += 16) {
        __m128i x = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), bias);
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), x);
        carry = _mm_unpackhi_epi8(x, x);
        carry = _mm_shuffle_epi32(_mm_unpackhi_epi16(carry, carry), 0xFF);
    }
#endif
    for (; i < bytes; ++i)
        t[i] = static_cast<unsigned char>(t[i - 1] + t[i] - 128);
}

// The count of pixel x of a table, stored, or unpacked and split in halves
// (the odd bytes from `odd` on).
int32_t countAt(const unsigned char* t, const unsigned char* odd, uint64_t x, bool split)
{
    const uint32_t v = split ? uint32_t(t[2 * x]) | uint32_t(odd[2 * x]) << 8 | uint32_t(t[2 * x + 1]) << 16 |
                                   uint32_t(odd[2 * x + 1]) << 24
                             : uint32_t(t[4 * x]) | uint32_t(t[4 * x + 1]) << 8 | uint32_t(t[4 * x + 2]) << 16 |
                                   uint32_t(t[4 * x + 3]) << 24;
    return int32_t(v);
}

// The samples a table counts (stored, or unpacked and split in halves), or
// -1 where a line's counts are not cumulative.
int64_t countedSamples(const unsigned char* t, uint64_t lines, uint64_t width, bool split)
{
    // (Of an even count of bytes, the odd ones begin halfway.)
    const unsigned char* odd = t + lines * width * 2;
    int64_t total = 0;
    for (uint64_t y = 0; y < lines; ++y) {
        uint64_t x = y * width;
        const uint64_t end = x + width;
        int32_t before = 0;
#if defined(__SSE2__)
        // Eight pixels at a time: each count against the one before it.
        if (split && width >= 8) {
            __m128i last = _mm_setzero_si128(), wrong = _mm_setzero_si128();
            for (; x + 8 <= end; x += 8) {
                const __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 2 * x));
                const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + 2 * x));
                for (const __m128i v : {_mm_unpacklo_epi8(even, high), _mm_unpackhi_epi8(even, high)}) {
                    const __m128i previous = _mm_or_si128(_mm_slli_si128(v, 4), _mm_srli_si128(last, 12));
                    wrong = _mm_or_si128(wrong, _mm_cmplt_epi32(v, previous));
                    last = v;
                }
            }
            if (_mm_movemask_epi8(wrong) != 0)
                return -1;
            before = _mm_cvtsi128_si32(_mm_srli_si128(last, 12));
        }
#endif
        for (; x < end; ++x) {
            const int32_t count = countAt(t, odd, x, split);
            if (count < before)
                return -1;
            before = count;
        }
        total += before;
    }
    return total;
}

} // namespace

EExrChunk ExrDeepChunk(const SExrDeepPart& part, const SExrDeepChunk& chunk, CExrDeepScratch& scratch,
                       uint64_t* samplesCounted)
{
    constexpr uint64_t kAtMost = uint64_t(std::numeric_limits<int32_t>::max());
    if (part.width == 0 || chunk.lines == 0 || part.width > (kAtMost + 1) / 4 / chunk.lines)
        return EExrChunk::Fails;
    const uint64_t tableBytes = chunk.lines * part.width * 4;
    if (chunk.tableSize > tableBytes || chunk.dataSize > kAtMost || chunk.unpackedSize > kAtMost)
        return EExrChunk::Fails;
    // The table.
    int64_t counted = 0;
    if (chunk.tableSize == tableBytes) {
        counted = countedSamples(chunk.table, chunk.lines, part.width, false);
    } else {
        if (part.coding != 1 && part.coding != 2)
            return EExrChunk::Fails;
        if (!scratch.table(tableBytes) || (part.coding == 2 && !scratch.inflater()))
            return EExrChunk::Unsure;
        uint64_t got = 0;
        if (part.coding == 1) {
            got = ExrRleUnpack(chunk.table, size_t(chunk.tableSize), tableBytes, scratch.tableBytes());
            if (got == kExrInflateFails)
                return EExrChunk::Fails;
        } else {
            size_t n = 0;
            if (libdeflate_zlib_decompress(scratch.inflater(), chunk.table, size_t(chunk.tableSize), scratch.tableBytes(),
                                           size_t(tableBytes), &n) != LIBDEFLATE_SUCCESS)
                return EExrChunk::Fails;
            got = n;
        }
        // (Fewer: OpenEXR's run-length codec refuses them; its zlib codec
        // leaves it reading what its buffer held before.)
        if (got != tableBytes)
            return part.coding == 2 ? EExrChunk::Undefined : EExrChunk::Fails;
        undoDifferences(scratch.tableBytes(), tableBytes);
        counted = countedSamples(scratch.tableBytes(), chunk.lines, part.width, true);
    }
    if (counted < 0 || uint64_t(counted) > chunk.unpackedSize / std::max<uint64_t>(part.sampleBytes, 1))
        return EExrChunk::Fails;
    const uint64_t samples = uint64_t(counted) * part.sampleBytes;
    if (samples > chunk.unpackedSize)
        return EExrChunk::Fails;
    // The samples: OpenEXR unpacks them where they take fewer bytes than
    // the counts' samples, into a buffer of those bytes.
    uint64_t unpacked = chunk.dataSize;
    if (chunk.dataSize < samples && part.coding == 1) {
        unpacked = ExrRleUnpack(chunk.data, size_t(chunk.dataSize), samples);
    } else if (chunk.dataSize < samples && part.coding == 2) {
        if (scratch.samples(samples) && scratch.inflater()) {
            size_t n = 0;
            unpacked = libdeflate_zlib_decompress(scratch.inflater(), chunk.data, size_t(chunk.dataSize),
                                                  scratch.sampleBytes(), size_t(samples), &n) == LIBDEFLATE_SUCCESS
                           ? n
                           : kExrInflateFails;
        } else {
            unpacked = ExrInflate(chunk.data, size_t(chunk.dataSize), samples);
            if (unpacked == kExrInflateUnsure)
                return EExrChunk::Unsure;
        }
        // (OpenEXR's zlib codec requires the unpacked size exactly.)
        if (unpacked != chunk.unpackedSize)
            return EExrChunk::Fails;
    }
    if (unpacked != samples)
        return EExrChunk::Fails;
    if (samplesCounted)
        *samplesCounted = uint64_t(counted);
    return EExrChunk::Holds;
}
