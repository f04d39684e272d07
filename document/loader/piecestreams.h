#pragma once
// The coded bytes of one TIFF piece decoded by its coding's own library a
// part at a time through a bounded scratch buffer, counting the bytes they
// give without keeping them: the walk's road for pieces the TIFF library
// would decode only in part (its caller's buffer) or into a buffer of the
// whole piece of its own. Each is true when the stream gives at least
// `needed` bytes, as the TIFF library's decoder of that coding wants them,
// and false where it fails or ends before.

#include <cstdint>

// A zlib (deflate) stream: deflate and PixarLog pieces.
bool InflatesTo(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room);

// A Zstandard frame (one: a frame ending before `needed` fails, as in the
// TIFF library).
bool ZstdGives(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room);

// An xz stream (the TIFF library's LZMA coding).
bool LzmaGives(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room);

// PackBits runs (a no-op byte 128 skipped, a run cut at the piece's end).
bool PackBitsGives(const unsigned char* p, uint64_t n, uint64_t needed);

// A JPEG stream of w x h pixels, its tables (the TIFF's JPEGTables, `tables`
// of `tablesSize` bytes, none where 0) read first, decoded scanline by
// scanline into `scratch` (a scanline fits `room`), libjpeg's own memory
// held to `maxMemory` (the coefficients of a stream of many scans, which
// libjpeg keeps whole, beyond half of it in a temporary file). Another
// size than w x h, a stream libjpeg finds corrupt or ending early (which it
// reports as a warning and fills), fails.
bool JpegGives(const unsigned char* tables, uint64_t tablesSize, const unsigned char* p, uint64_t n, uint32_t w,
               uint32_t h, unsigned char* scratch, uint64_t room, uint64_t maxMemory);

// A LERC blob sequence (of the "Lerc2 " blobs, one after another, in the
// `n` bytes): each of w x h pixels within the bytes and, where its version
// carries one (from 3 on), its Fletcher-32 checksum over its bytes right.
// A LERC decoder checks the same sum before decoding; the walk proves the
// bytes without the decoder's buffer of the whole piece (a blob of an older
// version is judged by its header).
bool LercBlobsHold(const unsigned char* p, uint64_t n, uint32_t w, uint32_t h);

// What a JBIG piece's stream gives through JBIG-KIT's T.85 decoder.
enum class EJbigLines {
    Hold,   // w x h pixels, line by line
    Fail,   // an error, another size, or data that end before the lines
    Unread, // a stream of more than the lowest resolution layer or plane
};

// A JBIG stream (its bits each byte reversed where `reversed`, as the TIFF
// library reverses them for its codec) of one plane and no resolution
// layers decoded line by line within three lines of memory (the TIFF
// library's codec decodes the whole plane into buffers of its own). The
// options for layers above the lowest (deterministic and typical
// prediction of differential layers) and the layers' order say nothing for
// such a stream and are left out of the header the T.85 decoder reads.
EJbigLines JbigLines(const unsigned char* p, uint64_t n, bool reversed, uint32_t w, uint32_t h);
