#pragma once
// OpenEXR chunks judged by their coded bytes, as OpenEXR's codecs judge
// them, without decoding them into a buffer of a whole chunk: run-length
// (RLE), zlib (ZIP, ZIPS, PXR24) and B44 / B44A chunks. A chunk as large as
// the picture (one tile of it, a very wide line) would have OpenEXR take
// and fill buffers of its whole size before it fails.

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_decompressor;

// What a chunk comes to in OpenEXR's codec: it holds (OpenEXR decodes it),
// fails (OpenEXR's codec throws), is undefined, or is not judged (no memory
// for the walk's window: the walk leaves the file to OpenEXR's own decode).
// Undefined: OpenEXR's outcome does not follow from the chunk's bytes (it
// reads past them, or what its buffers held before; its shifts or its casts
// to int are undefined; or it decodes the chunk by channel sets it kept from
// an earlier chunk, so that the outcome depends on which of its codecs
// reads which chunk, and so on its thread count). OpenEXR's writer makes no
// such chunk: the walk refuses it as damaged.
enum class EExrChunk { Holds, Fails, Undefined, Unsure };

// A channel of a chunk: its samples across and down (every channel is
// sampled at every pixel) and its type as OpenEXR numbers it (0 unsigned
// integer, 1 half, 2 float).
struct SExrChunkChannel {
    uint64_t across = 0, down = 0;
    int type = 1;
};

// A chunk's run-length data as OpenEXR's decoder takes them: runs of a
// byte (a count n of 0..127, then the byte: n + 1 bytes) and literal runs
// (a count of -1..-128, then as many bytes), into the codec's buffer of
// `bufferBytes`. Fails where a run reaches past the data or past the
// buffer; a chunk that decodes to fewer bytes than its lines hold holds
// (OpenEXR does not count them).
EExrChunk ExrRleChunk(const unsigned char* data, size_t size, uint64_t bufferBytes);

// A chunk's zlib stream inflated by OpenEXR's codec into its buffer of
// `bufferBytes`: a stream that is broken, ends early or gives more than the
// buffer fails. ZIP and ZIPS (`exact` false): a stream of any count within
// the buffer holds (OpenEXR reads it, whatever its pixels need). PXR24
// (`exact` true): OpenEXR requires `expected` bytes exactly. A
// chunk of up to `scratchBytes` is inflated at once into `scratch` (that
// many bytes) with `inflater`; a larger one through zlib a window at a time.
EExrChunk ExrZlibChunk(const unsigned char* data, size_t size, uint64_t expected, uint64_t bufferBytes, bool exact,
                       libdeflate_decompressor* inflater, unsigned char* scratch, uint64_t scratchBytes);

// A zlib stream inflated a window at a time, each window of its bytes
// handed to `take` (with `sink`) where given: the bytes it inflates to, or
// kExrInflateFails where it is broken, ends early or gives more than
// `most`, kExrInflateUnsure where the window could not be had.
constexpr uint64_t kExrInflateFails = UINT64_MAX, kExrInflateUnsure = UINT64_MAX - 1;
uint64_t ExrInflate(const unsigned char* data, size_t size, uint64_t most,
                    void (*take)(void*, const unsigned char*, size_t) = nullptr, void* sink = nullptr);

// The bytes run-length data unpack to, written to `out` where given (room
// for `most`), as OpenEXR's decoder unpacks them; kExrInflateFails where a
// run reaches past the data or past `most`.
uint64_t ExrRleUnpack(const unsigned char* data, size_t size, uint64_t most, unsigned char* out = nullptr);

// The bytes a PXR24 chunk's stream inflates to: two bytes a half sample,
// three a float (cut to 24 bits), four an unsigned integer.
uint64_t ExrPxr24Bytes(const std::vector<SExrChunkChannel>& channels);

// A B44 or B44A chunk: channel by channel, a half channel's blocks of 4 x 4
// samples in 14 bytes (3 for a flat block, marked by its third byte at 52
// or above), another channel's samples as they are (4 bytes each). The
// data must hold every block and end with the last one.
EExrChunk ExrB44Chunk(const unsigned char* data, size_t size, const std::vector<SExrChunkChannel>& channels);
