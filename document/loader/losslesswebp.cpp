#include "document/loader/losslesswebp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace {

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The bitstream's bits, least significant first. Bits past the data read as
// zeros; the decoder fails a stream read past its end (past 64 bits where
// it is shorter than 8 bytes), which `over` tells.
class CBits {
public:
    CBits(const unsigned char* p, uint64_t n) : m_p(p), m_n(n), m_limit(std::max<uint64_t>(n, 8) * 8) {}

    // At least 32 bits at hand.
    void fill()
    {
        if (m_have >= 32)
            return;
        if (m_pos + 8 <= m_n) {
            uint64_t v;
            std::memcpy(&v, m_p + m_pos, 8);
            if constexpr (std::endian::native == std::endian::big)
                v = __builtin_bswap64(v);
            m_buf |= v << m_have;
            m_pos += (63 - m_have) >> 3;
            m_have |= 56;
            return;
        }
        while (m_have <= 56) {
            m_buf |= uint64_t(m_pos < m_n ? m_p[m_pos] : 0) << m_have;
            ++m_pos;
            m_have += 8;
        }
    }
    uint32_t peek() const { return uint32_t(m_buf); }
    void skip(unsigned k)
    {
        m_buf >>= k;
        m_have -= k;
    }
    // k <= 24 bits.
    uint32_t read(unsigned k)
    {
        fill();
        const uint32_t v = uint32_t(m_buf) & ((1u << k) - 1);
        skip(k);
        return v;
    }
    bool over() const { return m_pos * 8 - m_have > m_limit; }
    // Well past the end (a cheap test for a walk to stop early): over().
    bool far() const { return m_pos > m_n + 16; }

private:
    const unsigned char* m_p;
    uint64_t m_n;
    uint64_t m_limit;
    uint64_t m_pos = 0;
    uint64_t m_buf = 0;
    unsigned m_have = 0;
};

// A prefix code's decoding table: a root table indexed by its first `root`
// bits, entries of longer codes linking to tables of the bits after them.
struct SEntry {
    uint16_t value; // a symbol, or a linked table's start (from the root's)
    uint8_t bits;   // a symbol's code length, or a linked table's index bits
    uint8_t link;
};

struct SCode {
    uint32_t at = 0; // its root table in the arena
    uint32_t root = 0;
};

constexpr unsigned kMaxLength = 15;
constexpr unsigned kRootBits = 8;

// The 32-bit reversal of a code of `len` bits.
uint32_t reversed(uint32_t code, unsigned len)
{
    uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i, code >>= 1)
        r = r << 1 | (code & 1);
    return r;
}

// The code of the symbols' lengths (0: unused): one symbol (coded in no
// bits) or a whole prefix code, neither over- nor under-full. Its table is
// added to `arena` where one is given.
bool buildCode(const uint8_t* lengths, unsigned alphabet, std::vector<SEntry>* arena, SCode* code)
{
    unsigned count[kMaxLength + 1] = {};
    for (unsigned s = 0; s < alphabet; ++s)
        ++count[lengths[s]];
    const unsigned used = alphabet - count[0];
    if (used == 0)
        return false;
    if (used == 1) {
        if (arena) {
            code->at = uint32_t(arena->size());
            code->root = 0;
            const unsigned s = unsigned(std::find_if(lengths, lengths + alphabet, [](uint8_t l) { return l; }) - lengths);
            arena->push_back({uint16_t(s), 0, 0});
        }
        return true;
    }
    int64_t open = 1;
    unsigned longest = 0;
    for (unsigned len = 1; len <= kMaxLength; ++len) {
        open = open * 2 - count[len];
        if (open < 0)
            return false;
        if (count[len])
            longest = len;
    }
    if (open != 0)
        return false;
    if (!arena)
        return true;
    // The symbols by length, then value, with their canonical codes.
    uint16_t sorted[2328 + 24];
    uint16_t codes[2328 + 24];
    unsigned offset[kMaxLength + 2] = {};
    for (unsigned len = 1; len <= kMaxLength; ++len)
        offset[len + 1] = offset[len] + count[len];
    for (unsigned s = 0; s < alphabet; ++s)
        if (lengths[s])
            sorted[offset[lengths[s]]++] = uint16_t(s);
    {
        uint32_t next = 0;
        unsigned i = 0;
        for (unsigned len = 1; len <= kMaxLength; ++len) {
            for (unsigned k = 0; k < count[len]; ++k)
                codes[i++] = uint16_t(next++);
            next <<= 1;
        }
    }
    const unsigned root = std::min(kRootBits, longest);
    const size_t at = arena->size();
    arena->resize(at + (size_t(1) << root));
    code->at = uint32_t(at);
    code->root = root;
    for (unsigned i = 0; i < used;) {
        const unsigned len = lengths[sorted[i]];
        if (len <= root) {
            const uint32_t r = reversed(codes[i], len);
            for (uint32_t k = r; k < (1u << root); k += 1u << len)
                (*arena)[at + k] = {sorted[i], uint8_t(len), 0};
            ++i;
            continue;
        }
        // The codes sharing these first `root` bits (next to each other in
        // canonical order) in a table of the bits after them.
        const uint32_t prefix = uint32_t(codes[i]) >> (len - root);
        unsigned end = i;
        while (end < used && uint32_t(codes[end]) >> (lengths[sorted[end]] - root) == prefix)
            ++end;
        const unsigned subBits = lengths[sorted[end - 1]] - root;
        const size_t sub = arena->size();
        arena->resize(sub + (size_t(1) << subBits));
        (*arena)[at + reversed(prefix, root)] = {uint16_t(sub - at), uint8_t(subBits), 1};
        for (; i < end; ++i) {
            const unsigned l = lengths[sorted[i]];
            const uint32_t r = reversed(codes[i], l) >> root;
            for (uint32_t k = r; k < (1u << subBits); k += 1u << (l - root))
                (*arena)[sub + k] = {sorted[i], uint8_t(l), 0};
        }
    }
    return true;
}

// A built code as the walk reads it: its root table, the mask of its
// first bits and their count.
struct SReady {
    const SEntry* table = nullptr;
    uint32_t mask = 0;
    uint32_t root = 0;
};

SReady ready(const std::vector<SEntry>& arena, const SCode& c)
{
    return {arena.data() + c.at, (1u << c.root) - 1, c.root};
}

// One symbol; at least 15 bits at hand.
inline uint32_t decode(CBits& b, const SReady& c)
{
    const uint32_t v = b.peek();
    SEntry e = c.table[v & c.mask];
    if (e.link)
        e = c.table[e.value + ((v >> c.root) & ((1u << e.bits) - 1))];
    b.skip(e.bits);
    return e.value;
}

// A length or distance from its prefix symbol and extra bits.
inline uint32_t prefixValue(CBits& b, uint32_t symbol)
{
    if (symbol < 4)
        return symbol + 1;
    const unsigned extra = (symbol - 2) >> 1;
    const uint32_t offset = (2 + (symbol & 1)) << extra;
    return offset + b.read(extra) + 1;
}

// The first 120 distance codes: a pixel (dx to the left, dy rows up).
constexpr int8_t kNearby[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
};

inline uint64_t distance(uint32_t width, uint32_t code)
{
    if (code > 120)
        return code - 120;
    const int64_t d = int64_t(kNearby[code - 1][1]) * width + kNearby[code - 1][0];
    return d >= 1 ? uint64_t(d) : 1;
}

inline uint32_t subsampled(uint32_t size, unsigned bits) { return uint32_t((uint64_t(size) + (1u << bits) - 1) >> bits); }

enum { kGreen, kRed, kBlue, kAlpha, kDistance };

// A group of the five codes a pixel is read with.
struct SGroup {
    SCode code[5];
    SReady ready[5];
    // A pixel read in no bits: green's one symbol a literal (with red's,
    // blue's and alpha's one symbols) or a cache index.
    bool noBits = false;
};

class CWalk {
public:
    CWalk(CBits& bits, uint64_t maxMemory) : m_b(bits), m_memory(maxMemory) {}

    ELosslessWebp picture(uint32_t width, uint32_t height)
    {
        uint32_t xs = width;
        unsigned seen = 0;
        while (m_b.read(1)) {
            const unsigned type = m_b.read(2);
            if (seen & (1u << type))
                return ELosslessWebp::Fail;
            seen |= 1u << type;
            if (type == 0 || type == 1) { // predictor, colour transform
                const unsigned bits = m_b.read(3) + 2;
                const ELosslessWebp r = stream(subsampled(xs, bits), subsampled(height, bits), false, nullptr);
                if (r != ELosslessWebp::Hold)
                    return r;
            } else if (type == 3) { // colour indexing
                const unsigned colours = m_b.read(8) + 1;
                const ELosslessWebp r = stream(colours, 1, false, nullptr);
                if (r != ELosslessWebp::Hold)
                    return r;
                xs = subsampled(xs, colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3);
            }
        }
        return stream(xs, height, true, nullptr);
    }

private:
    // An image's colour cache, codes and pixels; the main picture's with
    // its groups (an entropy image), a sub-image's with one group. The
    // pixels are decoded into `values` where given, else only walked.
    ELosslessWebp stream(uint32_t xs, uint32_t ys, bool main, uint32_t* values)
    {
        unsigned cacheBits = 0;
        if (m_b.read(1)) {
            cacheBits = m_b.read(4);
            if (cacheBits < 1 || cacheBits > 11)
                return ELosslessWebp::Fail;
        }
        std::vector<uint32_t> entropy;
        unsigned entropyBits = 0;
        uint32_t entropyWidth = 0;
        uint32_t groups = 1;
        if (main && m_b.read(1)) {
            entropyBits = m_b.read(3) + 2;
            entropyWidth = subsampled(xs, entropyBits);
            const uint64_t count = uint64_t(entropyWidth) * subsampled(ys, entropyBits);
            if (!take(count * 4))
                return ELosslessWebp::Unread;
            try {
                entropy.resize(size_t(count));
            } catch (const std::bad_alloc&) {
                return ELosslessWebp::Unread;
            }
            const ELosslessWebp r = stream(entropyWidth, subsampled(ys, entropyBits), false, entropy.data());
            if (r != ELosslessWebp::Hold)
                return r;
            for (uint32_t& v : entropy) {
                v = v >> 8 & 0xFFFF;
                groups = std::max(groups, v + 1);
            }
        }
        std::vector<uint8_t> used(groups, entropy.empty());
        for (const uint32_t v : entropy)
            used[v] = 1;
        if (!take(uint64_t(groups) * sizeof(SGroup)))
            return ELosslessWebp::Unread;
        std::vector<SGroup> group(groups);
        std::vector<SEntry> arena;
        const unsigned alphabet[5] = {256 + 24 + (cacheBits ? 1u << cacheBits : 0), 256, 256, 256, 40};
        uint8_t lengths[256 + 24 + 2048];
        for (uint32_t g = 0; g < groups; ++g) {
            for (unsigned c = 0; c < 5; ++c) {
                if (!readCode(alphabet[c], lengths))
                    return ELosslessWebp::Fail;
                const size_t before = arena.capacity();
                try {
                    if (!buildCode(lengths, alphabet[c], used[g] ? &arena : nullptr, &group[g].code[c]))
                        return ELosslessWebp::Fail;
                } catch (const std::bad_alloc&) {
                    return ELosslessWebp::Unread;
                }
                if (!take((arena.capacity() - before) * sizeof(SEntry)))
                    return ELosslessWebp::Unread;
            }
            if (used[g]) {
                SGroup& s = group[g];
                const auto single = [&](unsigned c) { return s.code[c].root == 0; };
                const uint32_t green = arena[s.code[kGreen].at].value;
                s.noBits = single(kGreen) && (green >= 280 || (green < 256 && single(kRed) && single(kBlue) &&
                                                               single(kAlpha)));
            }
        }
        for (uint32_t g = 0; g < groups; ++g)
            if (used[g])
                for (unsigned c = 0; c < 5; ++c)
                    group[g].ready[c] = ready(arena, group[g].code[c]);
        // The reader's state kept at hand (in registers) through the walk.
        CBits reader = m_b;
        const bool held = values ? pixels<true>(reader, xs, ys, group.data(), entropy.data(),
                                                entropyWidth, entropyBits, cacheBits, values)
                                 : pixels<false>(reader, xs, ys, group.data(), entropy.data(),
                                                 entropyWidth, entropyBits, cacheBits, values);
        m_b = reader;
        m_taken -= std::min(m_taken, arena.capacity() * sizeof(SEntry) + uint64_t(groups) * sizeof(SGroup) +
                                         entropy.size() * 4);
        return held && !m_b.over() ? ELosslessWebp::Hold : ELosslessWebp::Fail;
    }

    bool take(uint64_t bytes)
    {
        m_taken += bytes;
        return m_taken <= m_memory;
    }

    // A prefix code's lengths: its one or two symbols given as they are,
    // or coded with a code of the code lengths.
    bool readCode(unsigned alphabet, uint8_t* lengths)
    {
        std::memset(lengths, 0, alphabet);
        if (m_b.read(1)) {
            const unsigned symbols = m_b.read(1) + 1;
            const unsigned first = m_b.read(m_b.read(1) ? 8 : 1);
            if (first < alphabet)
                lengths[first] = 1;
            if (symbols == 2) {
                const unsigned second = m_b.read(8);
                if (second < alphabet)
                    lengths[second] = 1;
            }
            return !m_b.over();
        }
        static constexpr uint8_t kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        uint8_t lengthLengths[19] = {};
        const unsigned count = m_b.read(4) + 4;
        for (unsigned i = 0; i < count; ++i)
            lengthLengths[kOrder[i]] = uint8_t(m_b.read(3));
        std::vector<SEntry>& table = m_lengthTable;
        table.clear();
        SCode built;
        if (!buildCode(lengthLengths, 19, &table, &built))
            return false;
        const SReady code = ready(table, built);
        uint64_t left = alphabet;
        if (m_b.read(1)) {
            const unsigned bits = 2 + 2 * m_b.read(3);
            left = 2 + m_b.read(bits);
            if (left > alphabet)
                return false;
        }
        unsigned previous = 8;
        for (unsigned s = 0; s < alphabet && left-- > 0;) {
            m_b.fill();
            const uint32_t l = decode(m_b, code);
            if (l < 16) {
                lengths[s++] = uint8_t(l);
                if (l)
                    previous = l;
                continue;
            }
            static constexpr uint8_t kExtra[3] = {2, 3, 7}, kAtLeast[3] = {3, 3, 11};
            const unsigned repeat = m_b.read(kExtra[l - 16]) + kAtLeast[l - 16];
            if (s + repeat > alphabet)
                return false;
            std::memset(lengths + s, l == 16 ? int(previous) : 0, repeat);
            s += repeat;
        }
        return !m_b.over();
    }

    template <bool kValues>
    bool pixels(CBits& b, uint32_t xs, uint32_t ys, const SGroup* groups, const uint32_t* entropy,
                uint32_t entropyWidth, unsigned entropyBits, unsigned cacheBits, uint32_t* values)
    {
        const uint64_t total = uint64_t(xs) * ys;
        const uint32_t tile = entropyBits ? (1u << entropyBits) - 1 : ~0u;
        std::vector<uint32_t> cache(kValues && cacheBits ? size_t(1) << cacheBits : 0);
        uint64_t cached = 0;
        const auto remember = [&](uint64_t upTo) {
            if (kValues && cacheBits)
                for (; cached < upTo; ++cached)
                    cache[(values[cached] * 0x1E35A7BDu) >> (32 - cacheBits)] = values[cached];
        };
        const auto groupAt = [&](uint32_t x, uint32_t y) {
            return entropy && entropyBits ? &groups[entropy[size_t(y >> entropyBits) * entropyWidth + (x >> entropyBits)]]
                                          : groups;
        };
        uint64_t pos = 0;
        uint32_t x = 0, y = 0;
        const SGroup* g = groups;
        while (pos < total) {
            if (b.far())
                return false;
            if ((x & tile) == 0)
                g = groupAt(x, y);
            if (!kValues && g->noBits) {
                // No bits until the block's end: its pixels at once.
                const uint32_t end = entropyBits ? std::min<uint32_t>(((x >> entropyBits) + 1) << entropyBits, xs) : xs;
                pos += end - x;
                x = end;
                if (x == xs) {
                    x = 0;
                    ++y;
                }
                continue;
            }
            b.fill();
            const uint32_t green = decode(b, g->ready[kGreen]);
            if (green < 256) {
                const uint32_t red = decode(b, g->ready[kRed]);
                b.fill();
                const uint32_t blue = decode(b, g->ready[kBlue]);
                const uint32_t alpha = decode(b, g->ready[kAlpha]);
                if (kValues)
                    values[pos] = alpha << 24 | red << 16 | green << 8 | blue;
            } else if (green < 280) {
                const uint64_t length = prefixValue(b, green - 256);
                b.fill();
                const uint32_t symbol = decode(b, g->ready[kDistance]);
                b.fill();
                const uint64_t back = distance(xs, prefixValue(b, symbol));
                if (back > pos || length > total - pos)
                    return false;
                if (kValues)
                    for (uint64_t i = 0; i < length; ++i)
                        values[pos + i] = values[pos + i - back];
                pos += length;
                const uint64_t to = uint64_t(x) + length;
                x = uint32_t(to % xs);
                y += uint32_t(to / xs);
                remember(pos);
                if (pos < total && (x & tile) != 0)
                    g = groupAt(x, y);
                continue;
            } else if (kValues) {
                remember(pos);
                values[pos] = cache[green - 280];
            }
            ++pos;
            if (++x == xs) {
                x = 0;
                ++y;
                remember(pos);
            }
        }
        return true;
    }

    CBits& m_b;
    uint64_t m_memory;
    uint64_t m_taken = 0;
    std::vector<SEntry> m_lengthTable;
};

} // namespace

ELosslessWebp LosslessWebpHolds(const unsigned char* p, uint64_t n, uint64_t maxMemory, uint32_t width, uint32_t height)
{
    // The container as the whole decode reads it: the RIFF size within the
    // data, a VP8X chunk and the chunks after it skipped (each within the
    // RIFF size and the data), then the VP8L chunk's header.
    if (n < 4 || std::memcmp(p, "RIFF", 4) != 0)
        return ELosslessWebp::Unread;
    if (n < 12)
        return ELosslessWebp::Fail;
    if (std::memcmp(p + 8, "WEBP", 4) != 0)
        return ELosslessWebp::Fail;
    const uint64_t riff = le32(p + 4);
    if (riff < 12 || riff > 0xFFFFFFF6u || riff > n - 8)
        return ELosslessWebp::Fail;
    uint64_t at = 12;
    if (n - at >= 8 && std::memcmp(p + at, "VP8X", 4) == 0) {
        if (le32(p + at + 4) != 10 || n - at < 18)
            return ELosslessWebp::Fail;
        const unsigned flags = p[at + 8];
        const uint32_t canvasWidth = (uint32_t(p[at + 12]) | uint32_t(p[at + 13]) << 8 | uint32_t(p[at + 14]) << 16) + 1;
        const uint32_t canvasHeight = (uint32_t(p[at + 15]) | uint32_t(p[at + 16]) << 8 | uint32_t(p[at + 17]) << 16) + 1;
        if ((flags & 0x02) != 0 || (width && (canvasWidth != width || canvasHeight != height)))
            return ELosslessWebp::Unread; // an animation, or a canvas of another size: not one lossless picture
        width = canvasWidth;
        height = canvasHeight;
        at += 18;
        uint64_t total = 22;
        for (;;) {
            if (n - at < 8)
                return ELosslessWebp::Fail;
            if (std::memcmp(p + at, "VP8 ", 4) == 0 || std::memcmp(p + at, "VP8L", 4) == 0)
                break;
            const uint64_t size = le32(p + at + 4);
            if (size > 0xFFFFFFF6u)
                return ELosslessWebp::Fail;
            const uint64_t onDisk = (8 + size + 1) & ~uint64_t(1);
            total += onDisk;
            if (total > riff || onDisk > n - at)
                return ELosslessWebp::Fail;
            at += onDisk;
        }
    }
    if (n - at < 8)
        return ELosslessWebp::Fail;
    if (std::memcmp(p + at, "VP8L", 4) != 0)
        return ELosslessWebp::Unread;
    const uint64_t size = le32(p + at + 4);
    if (size > riff - 12 || size > n - at - 8)
        return ELosslessWebp::Fail;
    at += 8;
    // The bitstream reads on to the data's end.
    if (n - at < 5 || p[at] != 0x2F || (p[at + 4] >> 5) != 0)
        return ELosslessWebp::Fail;
    CBits bits(p + at, n - at);
    bits.read(8);
    const uint32_t w = bits.read(14) + 1, h = bits.read(14) + 1;
    bits.read(4); // alpha in use, version
    if ((width && w != width) || (height && h != height))
        return ELosslessWebp::Fail;
    try {
        CWalk walk(bits, maxMemory);
        return walk.picture(w, h);
    } catch (const std::bad_alloc&) {
        return ELosslessWebp::Unread;
    }
}
