#pragma once
// A row of JPEG blocks kept by which of their AC coefficients are not zero
// (all a later scan's decode reads of them), compactly: a byte 0x80 + n - 1
// for n (up to 128) blocks of none; for another block a byte of the count
// of its places (up to 7) and the places, or 0x40 and its 8-byte mask (at
// most 9 bytes a block). A run of empty blocks at the row's end is left out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The bits set (without the library call a build for any x86-64 makes of
// the builtin).
inline unsigned MaskOnes(uint64_t m)
{
    m = m - (m >> 1 & 0x5555555555555555ull);
    m = (m & 0x3333333333333333ull) + (m >> 2 & 0x3333333333333333ull);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return unsigned((m * 0x0101010101010101ull) >> 56);
}

// A block's mask (not zero) after `run` empty blocks coded at `out`: the
// end of what was written.
inline unsigned char* CodeBlockMask(unsigned char* out, unsigned run, uint64_t mask)
{
    for (; run > 0; run -= std::min(run, 128u))
        *out++ = (unsigned char)(0x7F + std::min(run, 128u));
    const unsigned count = MaskOnes(mask);
    if (count < 8) {
        *out++ = (unsigned char)count;
        for (uint64_t k = mask; k; k &= k - 1)
            *out++ = (unsigned char)__builtin_ctzll(k);
    } else {
        *out++ = 0x40;
        std::memcpy(out, &mask, 8);
        out += 8;
    }
    return out;
}

// f(block, mask) for each block of a row of `blocks` whose mask is not
// zero, from its `size` coded bytes.
template <class F>
void ForEachBlockMask(const unsigned char* p, size_t size, uint32_t blocks, F f)
{
    const unsigned char* const end = p + size;
    for (uint32_t i = 0; p < end && i < blocks;) {
        const unsigned t = *p++;
        if (t >= 0x80) {
            i += t - 0x7F;
            continue;
        }
        uint64_t m = 0;
        if (t == 0x40) {
            std::memcpy(&m, p, 8);
            p += 8;
        } else {
            for (unsigned k = 0; k < t; ++k)
                m |= uint64_t(1) << (*p++ & 63);
        }
        f(i++, m);
    }
}
