#pragma once
// OpenEXR's Huffman-coded data (the last part of a PIZ chunk, the AC data
// of a DWA chunk) judged by their coded bytes exactly as OpenEXR 3.1's
// decoder judges them, counting the values they decode to without a buffer
// of them. OpenEXR has two decoders: a table decoder for data of up to 128
// bits and, on x86, a faster one for longer data; each has checks and
// quirks of its own (the fast one reads zeros past the data's end and
// accepts whatever they decode to, as long as it has read the data to the
// end), and the verdict here is the one of the decoder OpenEXR takes.

#include "document/loader/exrchunks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The Huffman data `data` (`size` bytes, as OpenEXR's hufUncompress takes
// them: a header of 20 bytes, the code table, the coded bits) decoding to
// `values` 16-bit values. Holds where OpenEXR decodes them, Fails where it
// throws, Undefined where its outcome does not follow from these bytes (it
// would read past them, shift by undefined amounts, or cast counts beyond
// int), Unsure where the judge had no memory for its tables.
// `taker`, where given, takes the values as they are decoded, a window at a
// time (those of data that fail may have been taken before the verdict).
class CExrValues {
public:
    virtual ~CExrValues() = default;
    // The next `n` values; false once no more are wanted.
    virtual bool Take(const uint16_t* values, size_t n) = 0;
};
EExrChunk ExrHuffmanData(const unsigned char* data, size_t size, uint64_t values, CExrValues* taker = nullptr);

// A PIZ chunk: the first and last byte of its bitmap of used values (two
// 16-bit numbers), the bitmap's bytes between them, the length of the
// Huffman data (a 32-bit number), then the Huffman data, which must decode
// to one value for each half sample of `channels` and two for each float
// or unsigned integer sample. (The wavelet and the look-up table OpenEXR
// applies afterwards cannot fail; bytes after the Huffman data are not
// read.)
EExrChunk ExrPizChunk(const unsigned char* data, size_t size, const std::vector<SExrChunkChannel>& channels);
