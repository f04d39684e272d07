#pragma once
// Chunks of deep lines (an OpenEXR part of deep scan lines) judged by their
// coded bytes, as OpenEXR's reader judges them, without its compositing:
// a chunk's packed table of sample counts is unpacked and read, its packed
// samples are unpacked (or sized, where the coding allows) and measured.
// OpenEXR composites every pixel of a band before it reads the next band's
// chunks: a file whole but for its last chunk cost it the whole picture's
// compositing before it failed.

#include "document/loader/exrchunks.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_decompressor;

// A part of deep lines: its coding as OpenEXR numbers it (0 none, 1 RLE,
// 2 ZIPS; OpenEXR writes deep data in no other), its lines' pixels, and
// the bytes of one sample of every channel (2 a half, 4 a float or an
// unsigned integer).
struct SExrDeepPart {
    int coding = 0;
    uint64_t width = 0;
    uint64_t sampleBytes = 0;
};

// A chunk as its header gives it: its lines, the packed sizes of its table
// of sample counts and of its samples, and its samples' unpacked size; the
// two packed blocks (inside the file).
struct SExrDeepChunk {
    uint64_t lines = 1;
    uint64_t tableSize = 0, dataSize = 0, unpackedSize = 0;
    const unsigned char* table = nullptr;
    const unsigned char* data = nullptr;
};

// A walker's buffers, kept from chunk to chunk: one unpacked table and a
// window of unpacked samples (of up to `samplesBytes`; larger samples are
// inflated through zlib a window at a time).
class CExrDeepScratch {
public:
    explicit CExrDeepScratch(uint64_t samplesBytes);
    ~CExrDeepScratch();
    CExrDeepScratch(const CExrDeepScratch&) = delete;
    CExrDeepScratch& operator=(const CExrDeepScratch&) = delete;

    // False where the buffers could not be had.
    bool table(uint64_t bytes);
    bool samples(uint64_t bytes);

    unsigned char* tableBytes() const { return m_table.get(); }
    unsigned char* sampleBytes() const { return m_samples.get(); }
    uint64_t samplesMost() const { return m_samplesMost; }
    libdeflate_decompressor* inflater() const { return m_inflater; }

private:
    std::unique_ptr<unsigned char[]> m_table, m_samples;
    uint64_t m_tableSize = 0, m_samplesSize = 0, m_samplesMost = 0;
    libdeflate_decompressor* m_inflater = nullptr;
};

// Whether OpenEXR's reader takes a chunk of deep lines:
// - its table, stored (as many bytes as its pixels' counts: 4 each) or
//   packed in fewer (not of the coding "none"), unpacking to its pixels'
//   counts exactly (fewer leave OpenEXR reading what its buffer held before:
//   undefined);
// - each line's counts cumulative (the first at 0 or more, none below the
//   one before it, as 32-bit integers);
// - packed and unpacked sample sizes of at most 2^31 - 1 bytes, the counts'
//   samples (their sum times the bytes of a sample) no more than the
//   unpacked size;
// - its samples stored (packed in as many bytes as the counts' samples or
//   more, or in fewer under "none": as they are), run-length coded, or
//   inflated (ZIPS) to the unpacked size exactly, within the counts'
//   samples; and then of the counts' samples exactly.
// Unsure where the walker's buffers could not be had. A chunk that holds
// gives the samples its table counts (of all its pixels) in `samples`,
// where given.
EExrChunk ExrDeepChunk(const SExrDeepPart& part, const SExrDeepChunk& chunk, CExrDeepScratch& scratch,
                       uint64_t* samples = nullptr);
