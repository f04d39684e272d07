#pragma once
// The coded bytes of one TIFF piece decoded by its coding's own library a
// part at a time through a bounded scratch buffer, counting the bytes they
// give without keeping them: the walk's road for pieces the TIFF library
// would decode only in part (its caller's buffer) or into a buffer of the
// whole piece of its own. Each is true when the stream gives at least
// `needed` bytes, as the TIFF library's decoder of that coding wants them,
// and false where it fails or ends before.

#include <cstdint>

// A zlib (deflate) stream: deflate and PixarLog pieces (`reversed`: each
// byte's bits reversed first, a piece of the last bit first).
bool InflatesTo(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room,
                bool reversed = false);

// A Zstandard frame (one: a frame ending before `needed` fails, as in the
// TIFF library). Where `needed` fits `room` the frame is decoded straight
// into the scratch, its window (a frame may declare up to 128 MiB, which the
// decoder would otherwise take besides the scratch as the bytes come);
// where it does not, block by block into an address range of the piece
// laid over a ring of a few megabytes (the blocks' verdict does not depend
// on the bytes they copy), a frame of a checksum that holds then through
// the decoder's window.
bool ZstdGives(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room);

// An xz stream (the TIFF library's LZMA coding).
bool LzmaGives(const unsigned char* p, uint64_t n, uint64_t needed, unsigned char* scratch, uint64_t room);

// PackBits runs (a no-op byte 128 skipped, a run cut at the piece's end).
bool PackBitsGives(const unsigned char* p, uint64_t n, uint64_t needed);

// What a JPEG piece's stream gives through libjpeg.
enum class EJpegScans {
    Hold,   // w x h pixels, every scan to the stream's end
    Fail,   // another size, a stream libjpeg finds corrupt or ending early
    Unread, // left to the TIFF library (`leaveWithin`)
};

// What the TIFF tags say a JPEG piece's frame is, as the TIFF library's
// codec checks it before it decodes the piece.
struct SJpegPieceTags {
    // The piece's size (a plane's of subsampled samples where the samples
    // are in planes of their own): a frame may be smaller, not larger, but
    // for a last strip, whose frame may be taller (the codec reads the
    // strip's rows of it; the walk proves it whole).
    uint32_t w = 0, h = 0;
    bool tallerLast = false;
    int components = 1; // the samples a pixel, or 1 where each is a plane of its own
    int precision = 8;  // the bits a sample
    // The first component's sampling factors (the luminance's subsampling
    // of a YCbCr piece of contiguous samples, else 1 x 1); the others' 1 x 1.
    int hSampling = 1, vSampling = 1;
};

// A JPEG stream of the piece `tags` describe, its tables (the TIFF's
// JPEGTables, `tables` of `tablesSize` bytes, none where 0) read first,
// libjpeg's own memory held to `maxMemory`. A frame the TIFF library's codec
// refuses for its tags (its size, components, precision or sampling
// factors) fails. A stream of one scan is decoded scanline by scanline into
// `scratch` (a scanline fits `room`); one of many scans (which libjpeg
// keeps whole as coefficients) scan by scan into its coefficient arrays,
// beyond half of `maxMemory` kept compactly, and no further, up to the
// TIFF library's codec's limit of scans; a progressive one (Huffman- or
// arithmetic-coded) by the walk's own decoder of its scans
// (progressivescans.h, at the cost of the scans' data rather than of every
// block each scan). A stream libjpeg finds corrupt or
// ending early (which it reports as a warning and fills) fails. Where
// `leaveWithin` is not 0, a stream of one scan, one whose coefficient arrays
// take at most `leaveWithin` bytes and one whose frame the codec refuses
// are left unread (to the codec, which judges them itself).
EJpegScans JpegGives(const unsigned char* tables, uint64_t tablesSize, const unsigned char* p, uint64_t n,
                     const SJpegPieceTags& tags, unsigned char* scratch, uint64_t room, uint64_t maxMemory,
                     uint64_t leaveWithin = 0);

// Whether a JPEG stream's header (its frame and first scan, within the `n`
// bytes given) declares a stream of one scan, which libjpeg decodes line by
// line, without coefficient arrays of the whole frame.
bool JpegOfOneScan(const unsigned char* p, uint64_t n);

// How a LERC piece's blob is coded: as it is, or in a deflate (zlib)
// stream or Zstandard frames (the TIFF library's additional compression).
enum class ELercWrap { None = 0, Deflate = 1, Zstd = 2 }; // the TIFF field's values

// A LERC piece: exactly one "Lerc2 " blob of w x h pixels, its bytes the
// piece's (or what its stream gives, decoded a megabyte at a time, the
// stream's end there and right), of version 3 on and its
// Fletcher-32 checksum over its bytes right. A LERC decoder checks the same
// sum before decoding; the walk proves the bytes without the decoder's
// buffer of the whole piece. A blob of version 2 carries no checksum and
// fails: the TIFF coding is of version 4 blobs, and the LERC decoder takes
// most filler in a version 2 blob as pixels.
bool LercPieceHolds(ELercWrap wrap, const unsigned char* p, uint64_t n, uint32_t w, uint32_t h);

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

// What a WebP piece's stream gives through libwebp.
enum class EWebpRows {
    Hold,   // its w x h pixels, the stream whole
    Fail,   // an error, another size, or data that end before the rows
    Unread, // a picture libwebp decodes only into memory of its whole size
};

// A WebP piece (a WebP file of one picture) of w x h pixels decoded whole
// with an output of its last rows only (libwebp's cropping; in RGBA where
// `alpha`, as the TIFF library decodes it): a lossy picture's every
// macroblock is decoded within a few rows of memory, and fails where the
// whole decode fails. A lossless one (its decoder keeps the whole picture
// in ARGB, cropped or not: losslesswebp.h walks its bitstream instead) and
// a lossy one whose alpha plane (decoded whole) is larger than `maxMemory`
// are left unread.
EWebpRows WebpRows(const unsigned char* p, uint64_t n, uint32_t w, uint32_t h, bool alpha, uint64_t maxMemory);
