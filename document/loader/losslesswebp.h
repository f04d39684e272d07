#pragma once
// A lossless WebP picture's bitstream walked code by code without keeping
// its pixels. Its decoder (libwebp's) holds the whole picture in ARGB
// whatever output is asked of it; the walk follows the same bitstream (its
// transforms with their sub-images, colour caches, prefix codes and their
// groups, the backward references with their distances) within memory of
// the prefix codes' tables and a window of the entropy image (decoded once
// for the groups it names, then a row at a time beside the walk), and
// fails where that
// decoder fails: a code that does not make a whole prefix code, a distance
// past the decoded pixels, a length past the picture, a repeated transform,
// a colour cache of a size outside 1..11 bits, a bitstream read past its
// data's end. A picture whose groups in use would take libwebp more than
// 64 MB of decoding tables (thousands of groups, more than an encoder
// writes) is failed too, before their codes are read. Parsing the picture
// itself needs none of its pixel values; only the entropy image's (the
// group of each block) are decoded.

#include <cstdint>

enum class ELosslessWebp {
    Hold,   // every pixel of the picture is coded
    Fail,   // the decoder fails the file
    Unread, // not a lossless picture of one frame
    Beyond, // a lossless picture whose walk would take more than its memory
};

// A WebP file (its RIFF container, the bitstream in a VP8L chunk, after a
// VP8X chunk and others or not), or a VP8L chunk alone (as libwebp reads
// an animation's frame), of a lossless picture, read as libwebp's whole
// decode reads it (the bitstream may read on to the end of `n`);
// its tables and the window of its entropy image held to `maxMemory`
// bytes. `width` and `height`, where not 0, are the size the picture must
// declare.
ELosslessWebp LosslessWebpHolds(const unsigned char* p, uint64_t n, uint64_t maxMemory, uint32_t width = 0,
                                uint32_t height = 0);

// The data of a lossy WebP picture's alpha chunk (ALPH) for a picture of
// width x height, read as libwebp's decode reads it: its header byte, then
// the plane stored (width x height bytes at the least) or a lossless
// image stream of the plane's size (its transforms and codes, walked as
// LosslessWebpHolds walks a picture's, within `maxMemory`). libwebp fails
// the whole picture where its alpha plane fails.
ELosslessWebp WebpAlphaHolds(const unsigned char* p, uint64_t n, uint64_t maxMemory, uint32_t width, uint32_t height);
