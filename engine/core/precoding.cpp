#include "engine/core/precoding.h"

#include "engine/core/conversions.h"
#include "engine/core/cpuclones.h"
#include "engine/core/instructionset.h"
#include "engine/core/results.h"
#include "engine/core/rgb48avx2.h"
#include "engine/core/settings.h"
#include "engine/core/tasks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// ---- fixed tables of the DCT ------------------------------------------------
// Indexed by k = u * (2x + 1) (u the frequency, x the sample): the angle
// a_k = k * pi / 16 in single precision, an integer table for the first pass of
// the forward transform and float tables for the second passes, laid out per
// (frequency, sample) so the block loops read them linearly.
constexpr float kS = 0.70710677f; // 1 / sqrt(2)

struct DctTables {
    int32_t T[8][8];  // T[u][x] = (int)(2048 cos a_k)
    float F[8][8];    // F[v][y] = cos a_k * 2^-19
    float G[8][8];    // G[v][y] = cos a_k / 128; row 0: (1/128) * s
    int32_t TT[8][8]; // TT[x][u] = T[u][x]

    DctTables()
    {
        for (int u = 0; u < 8; ++u) {
            for (int x = 0; x < 8; ++x) {
                const int k = u * (2 * x + 1);
                const float a = (static_cast<float>(k) * 3.1415927f) * 0.0625f;
                const float c = std::cos(a);
                T[u][x] = static_cast<int32_t>(2048.0f * c);
                TT[x][u] = T[u][x];
                F[u][x] = ((c * 0.25f) * 0.015625f) * 0.00048828125f;
                G[u][x] = k == 0 ? (1.0f / 128.0f) * kS : ((c * 0.00048828125f) * 0.25f) * 64.0f;
            }
        }
    }
};

const DctTables& tables()
{
    static const DctTables t; // built once, read-only afterwards
    return t;
}

// The standard JPEG zig-zag scan: position j names coefficient (row, column).
constexpr uint8_t kZigRow[64] = {0, 0, 1, 2, 1, 0, 0, 1, 2, 3, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6,
                                 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 2,
                                 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 4, 5, 6, 7, 7, 6, 5, 6, 7, 7};
constexpr uint8_t kZigCol[64] = {0, 1, 0, 0, 1, 2, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 0,
                                 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 7,
                                 6, 5, 4, 3, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 5, 6, 7, 7, 6, 7};

// The block transforms are the heavy part. They work on whole rows of eight
// lanes (GCC vector types: element-wise arithmetic, the same single-precision
// operations in the same order as one lane at a time), in an AVX2 copy where
// the processor has it.

typedef int32_t Lanes8i __attribute__((vector_size(32)));
typedef float Lanes8f __attribute__((vector_size(32)));
typedef uint16_t Lanes8u16 __attribute__((vector_size(16)));

// (Rows go in and out through references: vectors passed by value would
// depend on the target's calling convention.)
inline void loadRow(const uint16_t* row, Lanes8i& out)
{
    Lanes8u16 v;
    std::memcpy(&v, row, sizeof(v));
    out = __builtin_convertvector(v, Lanes8i);
}

inline void storeRow(uint16_t* row, const Lanes8i& v)
{
    const Lanes8u16 n = __builtin_convertvector(v, Lanes8u16);
    std::memcpy(row, &n, sizeof(n));
}

inline void tableRow(const int32_t* row, Lanes8i& out) { std::memcpy(&out, row, sizeof(out)); }

// ---- one block --------------------------------------------------------------

// Samples f[y][x] to codes c[v][u].
MP_CPU_CLONES void dctBlock(const DctTables& tb, const uint16_t f[8][8], uint16_t c[8][8])
{
    // First pass, integer: t[y][u] = sum over x of f(y, x) T[u][x], lanes u.
    Lanes8f t[8];
    for (int y = 0; y < 8; ++y) {
        Lanes8i row, T;
        loadRow(f[y], row);
        tableRow(tb.TT[0], T);
        Lanes8i acc = row[0] * T;
        for (int x = 1; x < 8; ++x) {
            tableRow(tb.TT[x], T);
            acc += row[x] * T;
        }
        t[y] = __builtin_convertvector(acc, Lanes8f);
    }
    // Second pass, single precision, summed over y = 0..7 in order; the DC row
    // (v = 0) is multiplied by s, then the DC column (u = 0) by s again.
    const Lanes8f dcColumn = {kS, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int v = 0; v < 8; ++v) {
        Lanes8f C = tb.F[v][0] * t[0];
        for (int y = 1; y < 8; ++y)
            C = C + tb.F[v][y] * t[y];
        if (v == 0)
            C = C * kS;
        C = C * dcColumn;
        // Code: 0 below -32767, 65534 above 32767, else (int)(C + 32767.5).
        const Lanes8f inRange = C < -32767.0f ? -32767.0f : (C > 32767.0f ? 32767.0f : C);
        Lanes8i code = __builtin_convertvector(inRange + 32767.5f, Lanes8i);
        code = C < -32767.0f ? 0 : code;
        code = C > 32767.0f ? 65534 : code;
        storeRow(c[v], code);
    }
}

// Codes c[v][u] to samples f[y][x].
MP_CPU_CLONES void idctBlock(const DctTables& tb, const uint16_t c[8][8], uint16_t f[8][8])
{
    // First pass, lanes x: t[v][x] = s * (d(v,0) * 2048) + (integer sum over
    // u = 1..7 of d(v,u) T[u][x]), d = code - 32767.
    Lanes8i T[8];
    for (int u = 1; u < 8; ++u)
        tableRow(tb.T[u], T[u]);
    Lanes8f t[8];
    for (int v = 0; v < 8; ++v) {
        Lanes8i d;
        loadRow(c[v], d);
        d -= 32767;
        Lanes8i acc = d[1] * T[1];
        for (int u = 2; u < 8; ++u)
            acc += d[u] * T[u];
        const float dc = kS * static_cast<float>(d[0] * 2048);
        t[v] = dc + __builtin_convertvector(acc, Lanes8f);
    }
    // Second pass: f = t1 G[1][y] + G0 t0, then + t_v G[v][y] for v = 2..7.
    const float g0 = tb.G[0][0];
    for (int y = 0; y < 8; ++y) {
        Lanes8f s = t[1] * tb.G[1][y] + g0 * t[0];
        for (int v = 2; v < 8; ++v)
            s = s + t[v] * tb.G[v][y];
        // Sample: 0 below 0, 65535 above 65535, else truncated.
        const Lanes8f inRange = s < 0.0f ? 0.0f : (s > 65535.0f ? 65535.0f : s);
        storeRow(f[y], __builtin_convertvector(inRange, Lanes8i));
    }
}

// One channel of the working data: sample (x, y) at base[y * rowStep + x * step].
// A channel of RGB48 pixels has step 3, a plane step 1.
template <typename T>
struct Plane {
    T* base;
    size_t step;
    size_t rowStep;
    T& at(size_t x, size_t y) const { return base[y * rowStep + x * step]; }
};

template <typename T>
Plane<T> pixelChannel(T* buf, int c, int width)
{
    return {buf + c, 3, static_cast<size_t>(width) * 3};
}

template <typename T>
Plane<T> planeOf(T* buf, int c, size_t pixels, int width)
{
    return {buf + c * pixels, 1, static_cast<size_t>(width)};
}

void loadBlock(const Plane<const uint16_t>& p, int bx, int by, uint16_t b[8][8])
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            b[y][x] = p.at(static_cast<size_t>(bx) * 8 + x, static_cast<size_t>(by) * 8 + y);
}

void storeBlock(const Plane<uint16_t>& p, int bx, int by, const uint16_t b[8][8])
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            p.at(static_cast<size_t>(bx) * 8 + x, static_cast<size_t>(by) * 8 + y) = b[y][x];
}

// ---- the steps ----------------------------------------------------------------
// Each step reads the working data at `cur`; steps that cannot work in place
// write to `spare` and swap the two, so the data moves between the caller's
// buffer and the scratch block without extra copies.

struct Geometry {
    int width;
    int height;
    size_t pixels; // width x height, the length of one plane
};

// Step 2: for each channel and row, the first sample stays; every further
// sample becomes (c - p + 0x8000) mod 65536 with c and p this and the previous
// input sample halved.
void rowDeltaEncode(uint16_t* buf, const Geometry& g, int y0, int y1)
{
    const size_t w3 = static_cast<size_t>(g.width) * 3;
    for (int y = y0; y < y1; ++y) {
        uint16_t* row = buf + static_cast<size_t>(y) * w3;
        // From the end, so every sample still sees its predecessor's input.
        for (size_t i = w3 - 1; i >= 3; --i)
            row[i] = static_cast<uint16_t>((row[i] >> 1) - (row[i - 3] >> 1) + 0x8000);
    }
}

void rowDeltaDecode(uint16_t* buf, const Geometry& g, int y0, int y1)
{
    const size_t w = static_cast<size_t>(g.width);
    for (int y = y0; y < y1; ++y) {
        uint16_t* row = buf + static_cast<size_t>(y) * w * 3;
        unsigned b0 = row[0], b1 = row[1], b2 = row[2];
        for (size_t x = 1; x < w; ++x) {
            uint16_t* s = row + 3 * x;
            b0 = (b0 + 2u * s[0]) & 0xFFFFu;
            b1 = (b1 + 2u * s[1]) & 0xFFFFu;
            b2 = (b2 + 2u * s[2]) & 0xFFFFu;
            s[0] = static_cast<uint16_t>(b0);
            s[1] = static_cast<uint16_t>(b1);
            s[2] = static_cast<uint16_t>(b2);
        }
    }
}

// Step 1: six byte planes in the order R low, G low, B low, R high, G high, B high.
void bytePlanesEncode(const uint16_t* in, uint16_t* out, const Geometry& g, int y0, int y1)
{
    const size_t n = g.pixels;
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    const size_t w = static_cast<size_t>(g.width);
    for (size_t i = static_cast<size_t>(y0) * w; i < static_cast<size_t>(y1) * w; ++i) {
        const uint16_t r = in[3 * i], gr = in[3 * i + 1], b = in[3 * i + 2];
        o[i] = static_cast<uint8_t>(r);
        o[n + i] = static_cast<uint8_t>(gr);
        o[2 * n + i] = static_cast<uint8_t>(b);
        o[3 * n + i] = static_cast<uint8_t>(r >> 8);
        o[4 * n + i] = static_cast<uint8_t>(gr >> 8);
        o[5 * n + i] = static_cast<uint8_t>(b >> 8);
    }
}

void bytePlanesDecode(const uint16_t* in, uint16_t* out, const Geometry& g, int y0, int y1)
{
    const size_t n = g.pixels;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
    const size_t w = static_cast<size_t>(g.width);
    for (size_t i = static_cast<size_t>(y0) * w; i < static_cast<size_t>(y1) * w; ++i) {
        out[3 * i] = static_cast<uint16_t>(p[i] | (p[3 * n + i] << 8));
        out[3 * i + 1] = static_cast<uint16_t>(p[n + i] | (p[4 * n + i] << 8));
        out[3 * i + 2] = static_cast<uint16_t>(p[2 * n + i] | (p[5 * n + i] << 8));
    }
}

// The margin of a channel: the samples outside its full 8x8 blocks, in the
// order of the regrouped stream: for each block row its right margin
// (columns W8 .. W-1) row by row, then every row from H8 on. `visit(x, y, k)`
// is called with k counting the margin samples from 0.
template <typename Fn>
void forEachMarginSample(const Geometry& g, Fn&& visit)
{
    const int w8 = g.width / 8 * 8, h8 = g.height / 8 * 8;
    size_t k = 0;
    for (int y = 0; y < h8; ++y)
        for (int x = w8; x < g.width; ++x)
            visit(x, y, k++);
    for (int y = h8; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            visit(x, y, k++);
}

// The three channels of one block position of RGB48 pixels, moved row by row
// (24 neighbouring values per row).
void loadPixelBlocks(const uint16_t* pixels, int width, int bx, int by, uint16_t b[3][8][8])
{
    for (int y = 0; y < 8; ++y) {
        const uint16_t* row = pixels + ((static_cast<size_t>(by) * 8 + y) * width + static_cast<size_t>(bx) * 8) * 3;
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                b[c][y][x] = row[3 * x + c];
    }
}

void storePixelBlocks(uint16_t* pixels, int width, int bx, int by, const uint16_t b[3][8][8])
{
    for (int y = 0; y < 8; ++y) {
        uint16_t* row = pixels + ((static_cast<size_t>(by) * 8 + y) * width + static_cast<size_t>(bx) * 8) * 3;
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = b[c][y][x];
    }
}

// Step 4: the three channels become three planes with the DCT codes of their
// full blocks (margins keep their samples). One pass from `cur` to `spare`:
// the blocks of block rows [by0, by1) here, the margins in dctMargins.
void dctEncodeBlocks(const uint16_t* cur, uint16_t* spare, const Geometry& g, int by0, int by1)
{
    const DctTables& tb = tables();
    uint16_t in[3][8][8], out[8][8];
    for (int by = by0; by < by1; ++by) {
        for (int bx = 0; bx < g.width / 8; ++bx) {
            loadPixelBlocks(cur, g.width, bx, by, in);
            for (int c = 0; c < 3; ++c) {
                dctBlock(tb, in[c], out);
                storeBlock(planeOf(spare, c, g.pixels, g.width), bx, by, out);
            }
        }
    }
}

void dctEncodeMargins(const uint16_t* cur, uint16_t* spare, const Geometry& g)
{
    for (int c = 0; c < 3; ++c) {
        const auto from = pixelChannel<const uint16_t>(cur, c, g.width);
        const auto to = planeOf(spare, c, g.pixels, g.width);
        forEachMarginSample(g, [&](int x, int y, size_t) { to.at(x, y) = from.at(x, y); });
    }
}

void dctDecodeBlocks(const uint16_t* cur, uint16_t* spare, const Geometry& g, int by0, int by1)
{
    const DctTables& tb = tables();
    uint16_t in[8][8], out[3][8][8];
    for (int by = by0; by < by1; ++by) {
        for (int bx = 0; bx < g.width / 8; ++bx) {
            for (int c = 0; c < 3; ++c) {
                loadBlock(planeOf<const uint16_t>(cur, c, g.pixels, g.width), bx, by, in);
                idctBlock(tb, in, out[c]);
            }
            storePixelBlocks(spare, g.width, bx, by, out);
        }
    }
}

void dctDecodeMargins(const uint16_t* cur, uint16_t* spare, const Geometry& g)
{
    for (int c = 0; c < 3; ++c) {
        const auto from = planeOf<const uint16_t>(cur, c, g.pixels, g.width);
        const auto to = pixelChannel(spare, c, g.width);
        forEachMarginSample(g, [&](int x, int y, size_t) { to.at(x, y) = from.at(x, y); });
    }
}

// Step 8: one stream per channel, in the order R, G, B: the coefficients of
// all full blocks grouped by zig-zag position j (for each j the blocks by rows
// top to bottom, columns left to right), then the margin samples. Blocks are
// handled in runs of 32, so each position of a stream receives 32 neighbouring
// values at a time. One pass from `cur` to `spare`: the blocks numbered
// [first, end) here (first a multiple of the run), the margins in
// zigzagMargins.
constexpr int kBlockRun = 32;

size_t fullBlocks(const Geometry& g)
{
    return static_cast<size_t>(g.width / 8) * static_cast<size_t>(g.height / 8);
}

void dctZigzagEncodeBlocks(const uint16_t* cur, uint16_t* spare, const Geometry& g, size_t first, size_t end)
{
    const DctTables& tb = tables();
    const int bw = g.width / 8;
    const size_t blocks = fullBlocks(g);
    uint16_t in[8][8], codes[kBlockRun][8][8];
    for (int c = 0; c < 3; ++c) {
        const auto from = pixelChannel<const uint16_t>(cur, c, g.width);
        uint16_t* stream = spare + c * g.pixels;
        for (size_t b0 = first; b0 < end; b0 += kBlockRun) {
            const int run = static_cast<int>(std::min<size_t>(kBlockRun, end - b0));
            for (int i = 0; i < run; ++i) {
                const size_t b = b0 + i;
                loadBlock(from, static_cast<int>(b % bw), static_cast<int>(b / bw), in);
                dctBlock(tb, in, codes[i]);
            }
            for (int j = 0; j < 64; ++j) {
                uint16_t* out = stream + j * blocks + b0;
                for (int i = 0; i < run; ++i)
                    out[i] = codes[i][kZigRow[j]][kZigCol[j]];
            }
        }
    }
}

void zigzagEncodeMargins(const uint16_t* cur, uint16_t* spare, const Geometry& g)
{
    const size_t blocks = fullBlocks(g);
    for (int c = 0; c < 3; ++c) {
        const auto from = pixelChannel<const uint16_t>(cur, c, g.width);
        uint16_t* margin = spare + c * g.pixels + 64 * blocks;
        forEachMarginSample(g, [&](int x, int y, size_t k) { margin[k] = from.at(x, y); });
    }
}

void dctZigzagDecodeBlocks(const uint16_t* cur, uint16_t* spare, const Geometry& g, size_t first, size_t end)
{
    const DctTables& tb = tables();
    const int bw = g.width / 8;
    const size_t blocks = fullBlocks(g);
    uint16_t codes[3][kBlockRun][8][8], out[3][8][8];
    for (size_t b0 = first; b0 < end; b0 += kBlockRun) {
        const int run = static_cast<int>(std::min<size_t>(kBlockRun, end - b0));
        for (int c = 0; c < 3; ++c) {
            for (int j = 0; j < 64; ++j) {
                const uint16_t* in = cur + c * g.pixels + j * blocks + b0;
                for (int i = 0; i < run; ++i)
                    codes[c][i][kZigRow[j]][kZigCol[j]] = in[i];
            }
        }
        for (int i = 0; i < run; ++i) {
            const size_t b = b0 + i;
            for (int c = 0; c < 3; ++c)
                idctBlock(tb, codes[c][i], out[c]);
            storePixelBlocks(spare, g.width, static_cast<int>(b % bw), static_cast<int>(b / bw), out);
        }
    }
}

void zigzagDecodeMargins(const uint16_t* cur, uint16_t* spare, const Geometry& g)
{
    const size_t blocks = fullBlocks(g);
    for (int c = 0; c < 3; ++c) {
        const uint16_t* margin = cur + c * g.pixels + 64 * blocks;
        const auto to = pixelChannel(spare, c, g.width);
        forEachMarginSample(g, [&](int x, int y, size_t k) { to.at(x, y) = margin[k]; });
    }
}

// ---- running the steps ----------------------------------------------------------
// A step's work is split into ranges of rows, block rows or runs of blocks;
// on the caller's thread the whole range is one piece, in bands every engine
// thread takes pieces of it.

enum Step { kRowDeltaEncode, kRowDeltaDecode, kPlanesEncode, kPlanesDecode, kDctEncode, kDctDecode, kZigzagEncode,
            kZigzagDecode };

struct StepArgs {
    Step step;
    uint16_t* cur;
    uint16_t* spare;
    Geometry g;
};

// The units a step's range counts: rows, block rows or runs of 32 blocks.
int stepUnits(Step step, const Geometry& g)
{
    switch (step) {
    case kDctEncode:
    case kDctDecode:
        return g.height / 8;
    case kZigzagEncode:
    case kZigzagDecode:
        return static_cast<int>((fullBlocks(g) + kBlockRun - 1) / kBlockRun);
    default:
        return g.height;
    }
}

void runStepRange(const StepArgs& a, int u0, int u1)
{
    const size_t blocks = fullBlocks(a.g);
    const size_t b0 = std::min(blocks, static_cast<size_t>(u0) * kBlockRun);
    const size_t b1 = std::min(blocks, static_cast<size_t>(u1) * kBlockRun);
    switch (a.step) {
    case kRowDeltaEncode: rowDeltaEncode(a.cur, a.g, u0, u1); break;
    case kRowDeltaDecode: rowDeltaDecode(a.cur, a.g, u0, u1); break;
    case kPlanesEncode: bytePlanesEncode(a.cur, a.spare, a.g, u0, u1); break;
    case kPlanesDecode: bytePlanesDecode(a.cur, a.spare, a.g, u0, u1); break;
    case kDctEncode: dctEncodeBlocks(a.cur, a.spare, a.g, u0, u1); break;
    case kDctDecode: dctDecodeBlocks(a.cur, a.spare, a.g, u0, u1); break;
    case kZigzagEncode: dctZigzagEncodeBlocks(a.cur, a.spare, a.g, b0, b1); break;
    case kZigzagDecode: dctZigzagDecodeBlocks(a.cur, a.spare, a.g, b0, b1); break;
    }
}

void taskStep(TaskFuncParams p)
{
    runStepRange(*MP_taskArgs<const StepArgs>(p), MP_taskStart(p), MP_taskEnd(p));
}

// Runs one step over its whole range: here, or in four bands per engine
// thread, so that a thread slowed by a busy machine holds up only a small part.
void runStep(Step step, uint16_t* cur, uint16_t* spare, const Geometry& g, bool inBands)
{
    const StepArgs a{step, cur, spare, g};
    const int units = stepUnits(step, g);
    const int bands = inBands ? std::min(units, std::max(1, MP_idealThreadCount) * 4) : 1;
    if (bands <= 1) {
        runStepRange(a, 0, units);
        return;
    }
    TaskFuncParams t = MP_makeTask(nullptr, &a);
    MP_forEachTableRange(units, bands, [&](int start, int end) {
        if (end <= start)
            return;
        MP_setTaskRange(t, start, end);
        CKernelThreads::AddTask(taskStep, t);
    });
    CKernelThreads::WaitTasks();
}

std::atomic<MP_PrecodingAllocFn> s_scratchAllocator{nullptr};

// Scratch blocks kept between calls: a project save pre-codes every exposure
// of the same size, and a fresh block of that size costs more to touch than
// the pre-coding itself. Each concurrent job takes a block of its own; a block
// too small for a request is replaced by a larger one (blocks only grow).
class ScratchPool {
public:
    ~ScratchPool() { release(); }

    void* take(size_t bytes)
    {
        void* tooSmall = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            size_t best = m_free.size();
            for (size_t i = 0; i < m_free.size(); ++i)
                if (m_free[i].bytes >= bytes && (best == m_free.size() || m_free[i].bytes < m_free[best].bytes))
                    best = i;
            if (best < m_free.size()) {
                const Block b = m_free[best];
                m_free.erase(m_free.begin() + static_cast<std::ptrdiff_t>(best));
                m_used.push_back(b);
                return b.data;
            }
            if (!m_free.empty()) { // the largest free block is too small: replaced
                tooSmall = m_free.back().data;
                m_free.pop_back();
            }
        }
        std::free(tooSmall);
        void* data = std::malloc(bytes);
        if (data) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_used.push_back({data, bytes});
        }
        return data;
    }

    void give(void* data)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_used.size(); ++i)
            if (m_used[i].data == data) {
                m_free.push_back(m_used[i]);
                m_used.erase(m_used.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

    // Frees the blocks no job is using.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Block& b : m_free)
            std::free(b.data);
        m_free.clear();
    }

private:
    struct Block {
        void* data;
        size_t bytes;
    };
    std::mutex m_mutex;
    std::vector<Block> m_free;
    std::vector<Block> m_used;
};

ScratchPool& scratchPool()
{
    static ScratchPool s_pool;
    return s_pool;
}

// Validates the arguments and obtains the scratch block when a chosen step
// needs one; 0 when the steps may run.
int prepare(uint16_t* rgb48, int width, int height, int flags, Geometry& g, void*& scratch, bool& pooled)
{
    scratch = nullptr;
    pooled = false;
    if (!rgb48 || width < 1 || height < 1)
        return MP_ERR_INPUT;
    g.width = width;
    g.height = height;
    g.pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (g.pixels > SIZE_MAX / 6) // no such buffer can exist
        return MP_ERR_INPUT;
    if (flags & (MP_PRECODE_BYTEPLANES | MP_PRECODE_DCT | MP_PRECODE_DCTZIGZAG)) {
        const MP_PrecodingAllocFn alloc = s_scratchAllocator.load(std::memory_order_relaxed);
        const size_t bytes = g.pixels * 6;
        scratch = alloc ? alloc(bytes) : scratchPool().take(bytes);
        if (!scratch)
            return MP_ERR_NOMEMORY;
        pooled = !alloc;
    }
    return MP_OK;
}

// The data ends where the last step left it: back into the caller's buffer.
void finish(uint16_t* rgb48, const uint16_t* cur, void* scratch, bool pooled, const Geometry& g, bool inBands)
{
    if (cur != rgb48) {
        if (inBands)
            MP_MT_copyRows(cur, rgb48, static_cast<size_t>(g.width) * 6, g.height);
        else
            std::memcpy(rgb48, cur, g.pixels * 6);
    }
    if (pooled)
        scratchPool().give(scratch);
    else
        std::free(scratch);
}

} // namespace

namespace {

// Runs `transform` over every whole 8x8 block of a width x height plane,
// loading each block before storing it, so src may equal dst.
using BlockTransform = void (*)(const DctTables&, const uint16_t[8][8], uint16_t[8][8]);

void transformBlocks(const uint16_t* src, uint16_t* dst, int width, int height, BlockTransform transform)
{
    if (!src || !dst || width < 8 || height < 8)
        return;
    const DctTables& tb = tables();
    const Plane<const uint16_t> from{src, 1, static_cast<size_t>(width)};
    const Plane<uint16_t> to{dst, 1, static_cast<size_t>(width)};
    uint16_t in[8][8], out[8][8];
    for (int by = 0; by < height / 8; ++by) {
        for (int bx = 0; bx < width / 8; ++bx) {
            loadBlock(from, bx, by, in);
            transform(tb, in, out);
            storeBlock(to, bx, by, out);
        }
    }
}

} // namespace

// Dct and IDct load each block before they store it, so src may equal dst.
void Dct(const uint16_t* src, uint16_t* dst, int width, int height)
{
    transformBlocks(src, dst, width, height, dctBlock);
}

void IDct(const uint16_t* src, uint16_t* dst, int width, int height)
{
    transformBlocks(src, dst, width, height, idctBlock);
}

namespace {

int convertToCompress(uint16_t* rgb48, int width, int height, int flags, bool inBands)
{
    Geometry g{};
    void* scratch = nullptr;
    bool pooled = false;
    const int rc = prepare(rgb48, width, height, flags, g, scratch, pooled);
    if (rc != MP_OK)
        return rc;
    uint16_t* cur = rgb48;
    uint16_t* spare = static_cast<uint16_t*>(scratch);
    if (flags & MP_PRECODE_ROWDELTA)
        runStep(kRowDeltaEncode, cur, spare, g, inBands);
    if (flags & MP_PRECODE_BYTEPLANES) {
        runStep(kPlanesEncode, cur, spare, g, inBands);
        std::swap(cur, spare);
    }
    if (flags & MP_PRECODE_DCT) {
        runStep(kDctEncode, cur, spare, g, inBands);
        dctEncodeMargins(cur, spare, g);
        std::swap(cur, spare);
    }
    if (flags & MP_PRECODE_DCTZIGZAG) {
        runStep(kZigzagEncode, cur, spare, g, inBands);
        zigzagEncodeMargins(cur, spare, g);
        std::swap(cur, spare);
    }
    finish(rgb48, cur, scratch, pooled, g, inBands);
    return MP_OK;
}

int convertFromCompress(uint16_t* rgb48, int width, int height, int flags, bool inBands)
{
    Geometry g{};
    void* scratch = nullptr;
    bool pooled = false;
    const int rc = prepare(rgb48, width, height, flags, g, scratch, pooled);
    if (rc != MP_OK)
        return rc;
    uint16_t* cur = rgb48;
    uint16_t* spare = static_cast<uint16_t*>(scratch);
    if (flags & MP_PRECODE_DCTZIGZAG) {
        runStep(kZigzagDecode, cur, spare, g, inBands);
        zigzagDecodeMargins(cur, spare, g);
        std::swap(cur, spare);
    }
    if (flags & MP_PRECODE_DCT) {
        runStep(kDctDecode, cur, spare, g, inBands);
        dctDecodeMargins(cur, spare, g);
        std::swap(cur, spare);
    }
    if (flags & MP_PRECODE_BYTEPLANES) {
        runStep(kPlanesDecode, cur, spare, g, inBands);
        std::swap(cur, spare);
    }
    if (flags & MP_PRECODE_ROWDELTA)
        runStep(kRowDeltaDecode, cur, spare, g, inBands);
    finish(rgb48, cur, scratch, pooled, g, inBands);
    return MP_OK;
}

} // namespace

int MP_UI_ConvertToCompress(uint16_t* rgb48, int width, int height, int flags)
{
    return convertToCompress(rgb48, width, height, flags, false);
}

int MP_UI_ConvertFromCompress(uint16_t* rgb48, int width, int height, int flags)
{
    return convertFromCompress(rgb48, width, height, flags, false);
}

int MP_UI_ConvertToCompressInBands(uint16_t* rgb48, int width, int height, int flags)
{
    return convertToCompress(rgb48, width, height, flags, true);
}

int MP_UI_ConvertFromCompressInBands(uint16_t* rgb48, int width, int height, int flags)
{
    return convertFromCompress(rgb48, width, height, flags, true);
}

// Plane p (0..5) holds byte p / 3 (low, high) of channel p % 3 of every pixel.
// Walks the bytes [offset, offset + bytes) of the six planes of `pixels`
// pixels as runs inside one plane: run(plane, first pixel, count, bytes done
// before it). Bytes past the sixth plane are left out.
template <typename Run>
static void forEachPlaneRun(size_t pixels, size_t offset, size_t bytes, Run run)
{
    size_t done = 0;
    while (bytes > 0 && pixels > 0) {
        const size_t plane = offset / pixels;
        if (plane >= 6)
            return;
        const size_t first = offset % pixels;
        const size_t n = std::min(bytes, pixels - first);
        run(plane, first, n, done);
        done += n;
        offset += n;
        bytes -= n;
    }
}

namespace {

// One byte of every pixel: byte `plane / 3` (low, high) of channel
// `plane % 3` of the n pixels from `first` on.
void gatherPlaneRun(const uint16_t* rgb48, size_t plane, size_t first, size_t n, uint8_t* to)
{
    const uint16_t* in = rgb48 + first * 3 + plane % 3;
    const unsigned shift = plane < 3 ? 0u : 8u;
    for (size_t i = 0; i < n; ++i)
        to[i] = static_cast<uint8_t>(in[3 * i] >> shift);
}

#if defined(MP_HAS_X86_SIMD)
// The same 32 pixels at a time on a little-endian processor: byte s =
// 2 * channel + (high ? 1 : 0) of each 6-byte pixel. Each 128-bit lane holds
// 16 pixels (96 bytes, six loads); a byte shuffle per load picks the bytes
// that load holds and the six results are ORed. Every load lies inside the
// 32 pixels' bytes.
__attribute__((target("avx2"))) void gatherPlaneRunAvx2(const uint16_t* rgb48, size_t plane, size_t first, size_t n,
                                                        uint8_t* to)
{
    const size_t s = 2 * (plane % 3) + (plane < 3 ? 0 : 1);
    __m256i pick[6];
    for (size_t j = 0; j < 6; ++j) {
        alignas(16) int8_t m[16];
        for (size_t k = 0; k < 16; ++k) {
            const size_t at = 6 * k + s;
            m[k] = at >= 16 * j && at < 16 * j + 16 ? int8_t(at - 16 * j) : int8_t(-128);
        }
        pick[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rgb48 + first * 3);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const uint8_t* p = bytes + 6 * i;
        __m256i all = _mm256_setzero_si256();
        for (size_t j = 0; j < 6; ++j) {
            const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 96 + 16 * j),
                                                  reinterpret_cast<const __m128i*>(p + 16 * j));
            all = _mm256_or_si256(all, _mm256_shuffle_epi8(v, pick[j]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), all);
    }
    gatherPlaneRun(rgb48, plane, first + i, n - i, to + i);
}
#endif

} // namespace

void MP_PrecodePlanesPart(const uint16_t* rgb48, size_t pixels, size_t offset, size_t bytes, uint8_t* out)
{
#if defined(MP_HAS_X86_SIMD)
    const bool wide = std::endian::native == std::endian::little && MP_usesAvx2();
#else
    [[maybe_unused]] const bool wide = false;
#endif
    forEachPlaneRun(pixels, offset, bytes, [&](size_t plane, size_t first, size_t n, size_t done) {
#if defined(MP_HAS_X86_SIMD)
        if (wide) {
            gatherPlaneRunAvx2(rgb48, plane, first, n, out + done);
            return;
        }
#endif
        gatherPlaneRun(rgb48, plane, first, n, out + done);
    });
}

void MP_PrecodePlanesPartBack(const uint8_t* in, size_t pixels, size_t offset, size_t bytes, uint16_t* rgb48)
{
    // The byte of a sample that holds its low or high half in memory.
    const size_t lowByte = std::endian::native == std::endian::little ? 0 : 1;
    uint8_t* samples = reinterpret_cast<uint8_t*>(rgb48);
    forEachPlaneRun(pixels, offset, bytes, [&](size_t plane, size_t first, size_t n, size_t done) {
        const uint8_t* from = in + done;
        uint8_t* to = samples + (first * 3 + plane % 3) * 2 + (plane < 3 ? lowByte : 1 - lowByte);
        for (size_t i = 0; i < n; ++i)
            to[6 * i] = from[i];
    });
}

MP_PrecodingAllocFn MP_SetPrecodingScratchAllocator(MP_PrecodingAllocFn fn)
{
    return s_scratchAllocator.exchange(fn);
}

void MP_ReleasePrecodingScratch() { scratchPool().release(); }
