/*
 * Judges OpenEXR chunks by their coded bytes alone, without decoding a whole chunk into pixels.
 * RLE runs are walked and counted, zlib streams (ZIP, ZIPS, PXR24) are inflated and measured
 * against a limit, and B44 blocks are stepped over by their length marks. ExrRleChunk,
 * ExrZlibChunk and ExrB44Chunk answer Holds or Fails, and Unsure where zlib cannot start.
 * ExrPxr24Bytes gives the exact bytes a PXR24 chunk must inflate to.
 */
#include "document/loader/exrchunks.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

// Counts the bytes the RLE stream unpacks to, and writes them to `out` where one is given.
// Example: a count byte of -3 takes 4 input bytes and makes 3, while a count of 5 takes 2 input
// bytes and makes 6 copies of the second.
uint64_t ExrRleUnpack(const unsigned char* data, size_t size, uint64_t most, unsigned char* out)
{
    uint64_t made = 0;
    for (size_t at = 0; at < size;) {
        const int count = int(static_cast<signed char>(data[at]));
        // A literal run: its count's byte and -count bytes; a run of a
        // byte: two bytes for count + 1 of it.
        const uint64_t in = count < 0 ? uint64_t(1 - count) : 2u;
        const uint64_t n = count < 0 ? uint64_t(-count) : uint64_t(count) + 1;
        // Both checks are differences, so neither sum can overflow; `in > size - at` also catches
        // a final run byte with nothing after it.
        if (in > size - at || n > most - made)
            return kExrInflateFails;
        if (out && count < 0)
            std::memcpy(out + made, data + at + 1, size_t(n));
        else if (out)
            std::memset(out + made, data[at + 1], size_t(n));
        at += size_t(in);
        made += n;
    }
    return made;
}

EExrChunk ExrRleChunk(const unsigned char* data, size_t size, uint64_t bufferBytes)
{
    // Only counts the unpacked bytes (nothing is written), so any length up to bufferBytes holds.
    return ExrRleUnpack(data, size, bufferBytes) == kExrInflateFails ? EExrChunk::Fails : EExrChunk::Holds;
}

uint64_t ExrInflate(const unsigned char* data, size_t size, uint64_t most, void (*take)(void*, const unsigned char*, size_t),
                    void* sink)
{
    // One window a thread, kept: walkers inflate many small streams.
    constexpr size_t kWindow = 256u << 10;
    thread_local std::unique_ptr<unsigned char[]> window;
    if (!window)
        window.reset(new (std::nothrow) unsigned char[kWindow]);
    z_stream z{};
    if (!window || inflateInit(&z) != Z_OK)
        return kExrInflateUnsure;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = uInt(size);
    uint64_t total = 0;
    int ret = Z_OK;
    // Stops as soon as the total passes `most`, so an oversized stream is cut short instead of
    // being inflated whole.
    while (ret == Z_OK && total <= most) {
        z.next_out = window.get();
        z.avail_out = uInt(kWindow);
        ret = inflate(&z, Z_NO_FLUSH);
        const size_t got = kWindow - z.avail_out;
        total += got;
        if (take && got && total <= most)
            take(sink, window.get(), got);
    }
    inflateEnd(&z);
    // A stream that runs out of input before Z_STREAM_END fails, as does one that passes `most`.
    return ret == Z_STREAM_END && total <= most ? total : kExrInflateFails;
}

EExrChunk ExrZlibChunk(const unsigned char* data, size_t size, uint64_t expected, uint64_t bufferBytes, bool exact,
                       libdeflate_decompressor* inflater, unsigned char* scratch, uint64_t scratchBytes)
{
    // PXR24: more than its bytes fails as surely as more than the buffer.
    const uint64_t most = exact ? expected : bufferBytes;
    uint64_t n = 0;
    // A limit that fits in scratch is decompressed in one call; output past the limit returns an
    // error, which fails the chunk.
    if (most <= scratchBytes && scratch && inflater) {
        size_t got = 0;
        if (libdeflate_zlib_decompress(inflater, data, size, scratch, size_t(most), &got) != LIBDEFLATE_SUCCESS)
            return EExrChunk::Fails;
        n = got;
    } else {
        n = ExrInflate(data, size, most);
        if (n == kExrInflateUnsure)
            return EExrChunk::Unsure;
        if (n == kExrInflateFails)
            return EExrChunk::Fails;
    }
    // ZIP, ZIPS: OpenEXR reads a chunk of fewer or more bytes than its
    // pixels (within its buffer) as it comes.
    return n == expected || !exact ? EExrChunk::Holds : EExrChunk::Fails;
}

uint64_t ExrPxr24Bytes(const std::vector<SExrChunkChannel>& channels)
{
    uint64_t bytes = 0;
    for (const SExrChunkChannel& c : channels)
        bytes += c.across * c.down * (c.type == 1 ? 2u : c.type == 2 ? 3u : 4u);
    return bytes;
}

EExrChunk ExrB44Chunk(const unsigned char* data, size_t size, const std::vector<SExrChunkChannel>& channels)
{
    uint64_t at = 0;
    for (const SExrChunkChannel& c : channels) {
        // A channel of any type other than 1 is stored raw at 4 bytes a pixel.
        if (c.type != 1) {
            const uint64_t n = c.across * c.down * 4;
            if (n > size - at)
                return EExrChunk::Fails;
            at += n;
            continue;
        }
        // Example: a 5x3 channel makes (8/4)*(6/4) = 2*1 = 2 blocks.
        const uint64_t blocks = ((c.across + 3) / 4) * ((c.down + 3) / 4);
        for (uint64_t b = 0; b < blocks; ++b) {
            if (size - at < 3)
                return EExrChunk::Fails;
            const uint64_t n = data[at + 2] >= (13u << 2) ? 3u : 14u;
            if (size - at < n)
                return EExrChunk::Fails;
            at += n;
        }
    }
    // Holds only when the blocks end exactly at the chunk's last byte; trailing bytes fail it.
    return at == size ? EExrChunk::Holds : EExrChunk::Fails;
}
