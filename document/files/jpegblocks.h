#pragma once
// The quantised blocks of an 8-bit colour JPEG picture, an MCU row at a
// time, made as libjpeg makes them with the writer's settings (YCbCr with
// the chroma halved both ways, the accurate integer transform), bit for
// bit: its RGB to YCbCr conversion (fixed point, rounding and all), its
// chroma halving (a rounding bias of 1 and 2 by turns), its padding of the
// picture's right and bottom edges, its forward transform and its
// quantiser. A 16-bit picture is taken at its samples' high bytes as the
// rows are converted. The transform of each block is the caller's to ask
// for, so that a picture's MCU rows can be made on as many threads as the
// caller likes.

#include <cstddef>
#include <cstdint>

namespace JpegBlocks {

// The picture's rows: 8-bit blue, green, red pixels, or 16-bit red, green,
// blue ones (rgb16); `stride` bytes from a row to the next.
struct SSource {
    const uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    bool rgb16 = false;
};

// libjpeg's division of a table's coefficients by its quantisation steps
// (of the transform's output, eight times the coefficient), as its
// reciprocals, corrections and shifts; natural order.
struct SQuantiser {
    alignas(32) uint16_t reciprocal[64];
    alignas(32) uint16_t correction[64];
    alignas(32) uint16_t scale[64]; // 2^(32 - shift): the shift as a second high multiply
    uint8_t shift[64];
    // The table's steps (1 to 255 for a baseline file), natural order.
    explicit SQuantiser(const uint16_t* steps);
};

// The bytes an MCU row's samples take at `width` pixels a row.
size_t SamplesBytes(int width);

// The samples of the MCU row from picture row y0 (a multiple of 16) into
// `samples` (SamplesBytes): 16 luma rows, then 8 rows of each chroma
// component, each row padded to whole MCUs as libjpeg pads it.
void MakeSamples(const SSource& image, int y0, uint8_t* samples);

// The quantised blocks of the MCU in `column` of the samples, and of the
// one after it where the processor does two at once: their number (1 or 2,
// never past the row's last MCU). Six blocks an MCU: the luma blocks top
// left, top right, bottom left, bottom right, then the blue and the red
// chroma block; natural order. Blocks past the picture's edges are made of
// the padding: the caller makes them libjpeg's dummies. `blocks` holds 12.
int MakeMcus(const uint8_t* samples, int width, int column, const SQuantiser& luma, const SQuantiser& chroma,
             int16_t (*blocks)[64]);

} // namespace JpegBlocks
