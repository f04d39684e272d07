#include "engine/hdr/tmwindow.h"

#include "engine/core/exactrecip.h"
#include "engine/core/instructionset.h"
#include "engine/core/mathfuncs.h"
#include "engine/core/rgb48avx2.h"
#include "engine/core/windowweights.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MP_TM_X86 1
#endif

namespace mp_tm {
namespace {

// The walkers at the width every x86-64 processor has (or with lane-wise
// roots elsewhere).
namespace portable {
#define TMV_BYTES 16
#ifdef MP_TM_X86
#define TMV_SQRT(v) reinterpret_cast<vf>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)))
#else
typedef float vf4 __attribute__((vector_size(16)));
inline vf4 laneSqrt(vf4 v)
{
    for (int i = 0; i < 4; ++i)
        v[i] = std::sqrt(v[i]);
    return v;
}
#define TMV_SQRT(v) laneSqrt(v)
#endif
#define TMV_QUOTIENT(a) ((a) / splat(65535.0f))
#define TMV_RANGE_RECIP(v) (splat(1.0f) / (v))
#include "engine/hdr/tmwindow_body.h"
#undef TMV_RANGE_RECIP
#undef TMV_QUOTIENT
#undef TMV_SQRT
#undef TMV_BYTES
} // namespace portable

#ifdef MP_TM_X86
// The same walkers eight lanes wide, for processors with AVX2 (and FMA,
// which every one of them has). (Table lookups by gathers instead of the
// divisions and roots are slower here.)
//
// a / 65535 for the integers a = 0..65535 without a second division: the
// product q = a * (1/65535) is corrected by its exact remainder,
// q + (a - q * 65535) * (1/65535) with both steps fused, which gives the
// correctly rounded quotient for every one of them (the tests check all).
namespace avx2 {
#define TMV_BYTES 32
#define TMV_SQRT(v) reinterpret_cast<vf>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v)))
__attribute__((target("avx2,fma"))) inline __m256 quotient65535(__m256 a)
{
    const __m256 k = _mm256_set1_ps(1.0f / 65535.0f);
    const __m256 q = _mm256_mul_ps(a, k);
    const __m256 r = _mm256_fnmadd_ps(q, _mm256_set1_ps(65535.0f), a);
    return _mm256_fmadd_ps(r, k, q);
}
#define TMV_QUOTIENT(a) reinterpret_cast<vf>(quotient65535(reinterpret_cast<__m256>(a)))
#define TMV_RANGE_RECIP(v) (splat(1.0f) / (v))
#include "engine/hdr/tmwindow_body.h"
#undef TMV_RANGE_RECIP
#undef TMV_QUOTIENT
#undef TMV_SQRT
#undef TMV_BYTES
} // namespace avx2

// Sixteen lanes, for processors with AVX-512 (F, BW, VL, DQ). The divide and
// root unit takes as long per lane at this width as at eight lanes, so here
// the range weight's reciprocal is a sequence on the multiply-add units
// (engine/core/exactrecip.h) that gives the division's bits for every
// a = 0..65535 (the tests check all of them). The roots stay on the divide
// unit, which then has time for them (the root sequence is slower here), and
// for the reciprocals of every second vector of the sample-list walk, which
// keeps both kinds of unit busy (walkList).
// GCC 12 takes the intrinsics' undefined start values for uninitialised reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
#define TMV_BYTES 64
#define TMV_SQRT(v) reinterpret_cast<vf>(_mm512_sqrt_ps(reinterpret_cast<__m512>(v)))
// a / 65535 for the integers a = 0..65535 in two steps: a * k plus a times
// the error of k (1/65535 - k = 0x1.0001p-48 in single precision), fused,
// which rounds as the division does for every one of them (the tests check all).
__attribute__((target("avx512f"))) inline __m512 quotient65535(__m512 a)
{
    const __m512 t = _mm512_mul_ps(a, _mm512_set1_ps(0x1.0001p-48f));
    return _mm512_fmadd_ps(a, _mm512_set1_ps(1.0f / 65535.0f), t);
}
#define TMV_QUOTIENT(a) reinterpret_cast<vf>(quotient65535(reinterpret_cast<__m512>(a)))
#define TMV_RANGE_RECIP(v) reinterpret_cast<vf>(mp_exact::exactReciprocalWindow(reinterpret_cast<__m512>(v)))
#include "engine/hdr/tmwindow_body.h"
#undef TMV_RANGE_RECIP
#undef TMV_QUOTIENT
#undef TMV_SQRT
#undef TMV_BYTES
} // namespace avx512
#pragma GCC diagnostic pop

// The engine's instruction set: AVX2 with FMA, AVX-512 with F, BW, DQ and VL,
// as these walkers need.
bool hasAvx2() { return MP_usesAvx2(); }

bool hasAvx512() { return MP_usesAvx512(); }
#endif

// The walker of each set of sums, indexed by the set.
#define MP_TM_STATS_TABLE(ns)                                                                                     \
    {ns::stats<0>, ns::stats<1>, ns::stats<2>, ns::stats<3>, ns::stats<4>, ns::stats<5>, ns::stats<6>,         \
     ns::stats<7>}

} // namespace

bool attachSamples(Window& win, WindowSamples& list)
{
    win.samples = nullptr;
    win.rowStart = nullptr;
    win.reach = 0;
    if (win.r < 0 || win.r > MP_LOCALEXP_RADIUS || win.step < 1)
        return false;
    const int rows = (2 * win.r) / win.step + 1;
    int reach = 0;
    size_t count = 0;
    for (int i = 0; i < rows; ++i) {
        const int h = win.halfWidth[i * win.step];
        if (h < 0 || h > MP_LOCALEXP_COLUMN_RADIUS) // no weight in localexp
            return false;
        reach = MP_imax(reach, h);
        count += static_cast<size_t>(2 * h / win.step + 1);
    }
    // The farthest offset, r rows and reach columns away.
    if (static_cast<int64_t>(win.r) * win.stride + reach > INT32_MAX)
        return false;
    try {
        list.samples.resize(count);
        list.rowStart.resize(static_cast<size_t>(rows) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t at = 0;
    for (int i = 0; i < rows; ++i) {
        const int ky = -win.r + i * win.step;
        const int h = win.halfWidth[i * win.step];
        list.rowStart[static_cast<size_t>(i)] = static_cast<int>(at);
        for (int kx = -h; kx <= h; kx += win.step)
            list.samples[at++] = WindowSample{static_cast<int32_t>(ky * win.stride + kx),
                                              localexp[MP_localexpIndex(kx, ky)]};
    }
    list.rowStart[static_cast<size_t>(rows)] = static_cast<int>(at);
    win.samples = list.samples.data();
    win.rowStart = list.rowStart.data();
    win.reach = reach;
    return true;
}

size_t colourPlaneSize(int width, int height, int widest)
{
    const size_t pad = static_cast<size_t>(widest) + kChunk;
    return (static_cast<size_t>(width) + 2 * pad) * 4 * static_cast<size_t>(height);
}

void attachColourPlanes(ColourWindow& win, ushort* buffer, int widest)
{
    win.pad = widest + kChunk;
    win.stride = static_cast<ptrdiff_t>(win.width) + 2 * win.pad;
    win.planes = buffer + win.pad;
}

void fillColourPlaneRows(const ColourWindow& win, int start, int end)
{
    const int w = win.width;
    const unsigned wr = static_cast<unsigned>(win.wr), wg = static_cast<unsigned>(win.wg),
                   wb = static_cast<unsigned>(win.wb);
    for (int y = start; y < end; ++y) {
        const ushort* s = win.src + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
        ushort* lum = win.planes + static_cast<ptrdiff_t>(y) * 4 * win.stride;
        ushort* red = lum + win.stride;
        ushort* green = red + win.stride;
        ushort* blue = green + win.stride;
        for (int x = 0; x < w; ++x) {
            const unsigned R = s[3 * x], G = s[3 * x + 1], B = s[3 * x + 2];
            // Weights of 0..16384 keep the sum inside 32 unsigned bits.
            const unsigned L = (wr * R + wg * G + wb * B) >> 14;
            lum[x] = static_cast<ushort>(L > 65535u ? 65535u : L);
            red[x] = static_cast<ushort>(R);
            green[x] = static_cast<ushort>(G);
            blue[x] = static_cast<ushort>(B);
        }
        for (ushort* row : {lum, red, green, blue})
            for (int i = 1; i <= win.pad; ++i) {
                row[-i] = win.panorama ? row[((-i % w) + w) % w] : 0;
                row[w - 1 + i] = win.panorama ? row[(w - 1 + i) % w] : 0;
            }
    }
}

StatsFn portableStatsFunction(unsigned sums)
{
    static const StatsFn table[8] = MP_TM_STATS_TABLE(portable);
    return table[sums & 7u];
}

ColourStatsFn portableColourStatsFunction() { return portable::colourStats; }

TailFn portableTailFunction() { return portable::tail; }

const ChunkSteps& portableChunkSteps()
{
    static const ChunkSteps steps{portable::loadChunk, portable::localChunk, portable::compressChunk,
                                  portable::tableGainChunk, portable::formulaGainChunk, portable::colourGainChunk, portable::storeBlendChunk};
    return steps;
}

const ChunkSteps& chunkSteps()
{
#ifdef MP_TM_X86
    static const ChunkSteps wide{avx512::loadChunk, avx512::localChunk, avx512::compressChunk,
                                 avx512::tableGainChunk, avx512::formulaGainChunk, avx512::colourGainChunk, avx512::storeBlendChunk};
    static const ChunkSteps eight{avx2::loadChunk, avx2::localChunk, avx2::compressChunk, avx2::tableGainChunk, avx2::formulaGainChunk, avx2::colourGainChunk,
                                  avx2::storeBlendChunk};
    if (hasAvx512())
        return wide;
    if (hasAvx2())
        return eight;
#endif
    return portableChunkSteps();
}

TailFn tailFunction()
{
#ifdef MP_TM_X86
    if (hasAvx512())
        return avx512::tail;
    if (hasAvx2())
        return avx2::tail;
#endif
    return portableTailFunction();
}

StatsFn statsFunction(unsigned sums)
{
#ifdef MP_TM_X86
    static const StatsFn wide[8] = MP_TM_STATS_TABLE(avx512);
    static const StatsFn table[8] = MP_TM_STATS_TABLE(avx2);
    if (hasAvx512())
        return wide[sums & 7u];
    if (hasAvx2())
        return table[sums & 7u];
#endif
    return portableStatsFunction(sums);
}

ColourStatsFn colourStatsFunction()
{
#ifdef MP_TM_X86
    if (hasAvx512())
        return avx512::colourStats;
    if (hasAvx2())
        return avx2::colourStats;
#endif
    return portableColourStatsFunction();
}

} // namespace mp_tm
