#pragma once
// OpenEXR DWAA / DWAB chunks judged by their coded bytes, as OpenEXR's DWA
// codec judges them, without its buffers of a whole chunk: the chunk's
// counts against each other, the chunk and the channels, its channel rules,
// then its parts (unknown channels, AC values, DC values, run-length
// channels) inflated a window at a time, and the AC values' runs walked
// block by block as the codec's lossy decoders read them.

#include "document/loader/exrchunks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A channel of a DWA file: its name, its type as OpenEXR numbers it
// (0 unsigned integer, 1 half, 2 float) and its sampling across and down.
struct SExrDwaChannel {
    std::string name;
    int type = 1;
    int xSampling = 1, ySampling = 1;
};

// How a chunk's rules sort the channels: each channel's scheme (0 kept as
// it is, 1 lossy, 2 run-length) and the sets of three lossy channels decoded
// together (red, green, blue of one prefix and of one sampling), in the
// codec's order.
struct SExrDwaClasses {
    std::vector<int> schemes;
    std::vector<std::array<int, 3>> sets;
    bool operator==(const SExrDwaClasses&) const = default;
};

// What OpenEXR's codec of a file is made for: the data window's width, the
// lines of a chunk (32 or 256 lines, a tile's height), the bytes of a chunk's
// longest line (of a tile's width in a tiled file), its channels in the
// file's order, and the classes of the file's first chunk that has them.
struct SExrDwaCodec {
    uint64_t windowWidth = 0, lines = 0, lineBytes = 0;
    std::vector<SExrDwaChannel> channels;
    SExrDwaClasses classes;
};

// The classes of a chunk's channels by its rules, or false where the chunk
// fails before the codec sorts them (or after: a chunk of a later version).
bool ExrDwaClasses(const unsigned char* data, size_t size, const SExrDwaCodec& codec, SExrDwaClasses& classes);

// A chunk as OpenEXR's DWA codec decodes it, each channel of the samples
// across and down `samples` gives (its type is the codec's). The codec keeps its buffers and its sets of channels from chunk to chunk: a
// chunk whose channels are sorted otherwise than the codec's `classes` is
// Undefined (which sets a codec decodes it by depends on the reader's
// threads). AC values the codec reads past the chunk's own (left in its
// buffer by an earlier chunk), rules whose count lies past the chunk, or
// counts and buffers the codec casts to int make it Undefined.
EExrChunk ExrDwaChunk(const unsigned char* data, size_t size, const SExrDwaCodec& codec,
                      const std::vector<SExrChunkChannel>& samples);
