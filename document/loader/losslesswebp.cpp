#include "document/loader/losslesswebp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The bitstream's bits, least significant first. Bits past the data read as
// zeros; the decoder fails a stream read past its end (past 64 bits where
// it is shorter than 8 bytes), which `over` tells.
class CBits {
public:
    CBits(const unsigned char* p, uint64_t n) : m_p(p), m_n(n), m_limit(std::max<uint64_t>(n, 8) * 8) {}

    // At least 56 bits at hand: eight bytes read at once where the data
    // hold them (bits already at hand read again alike).
    void fill()
    {
        if (m_pos + 8 <= m_n) [[likely]] {
            uint64_t v;
            std::memcpy(&v, m_p + m_pos, 8);
            if constexpr (std::endian::native == std::endian::big)
                v = __builtin_bswap64(v);
            m_buf |= v << m_have;
            m_pos += (63 - m_have) >> 3;
            m_have |= 56;
            return;
        }
        while (m_have < 56) {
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
    // k <= 24 bits, at hand.
    uint32_t take(unsigned k)
    {
        const uint32_t v = uint32_t(m_buf) & ((1u << k) - 1);
        skip(k);
        return v;
    }
    // k <= 24 bits.
    uint32_t read(unsigned k)
    {
        fill();
        return take(k);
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

// A length or distance from its prefix symbol and extra bits (at most 18,
// at hand).
inline uint32_t prefixValue(CBits& b, uint32_t symbol)
{
    if (symbol < 4)
        return symbol + 1;
    const unsigned extra = (symbol - 2) >> 1;
    const uint32_t offset = (2 + (symbol & 1)) << extra;
    return offset + b.take(extra) + 1;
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

// How a group's pixels are walked: in no bits (green's one symbol a
// literal, with red's, blue's and alpha's one symbols, or a cache index);
// copies in no bits (green's one symbol a length of 1 to 4, the distance's
// one symbol of no extra bits); literals whose red, blue and alpha take no
// bits; whose alpha takes none; any.
enum EMode : uint8_t { kNoBits, kZeroBitCopies, kGreenOnly, kNoAlpha, kAll };

// A group of the five codes a pixel is read with.
struct SGroup {
    SCode code[5];
    SReady ready[5];
    EMode mode = kAll;
    // Its table of a literal's red, blue and alpha codes together
    // (kRestBits), in its stream's tables of them.
    uint32_t rest = 0;
    // Copies in no bits: their length and distance.
    uint32_t copyLength = 0;
    uint32_t copyBack = 0;
};

// The bits a literal's red, blue and alpha codes take together where the
// first kRestBits bits after its green code hold all three (0: they do not).
constexpr unsigned kRestBits = 12;

// The codes of a built code of at most `most` bits, shortest first (at
// most 256: those its root table holds).
unsigned shortCodes(const SReady& c, unsigned most, uint16_t* codes, uint8_t* lengths)
{
    unsigned count[kRootBits + 1] = {};
    const uint32_t size = c.mask + 1;
    for (uint32_t j = 0; j < size; ++j) {
        const SEntry e = c.table[j];
        if (!e.link && e.bits <= most && j < (1u << e.bits))
            ++count[e.bits];
    }
    unsigned at[kRootBits + 2] = {};
    for (unsigned len = 0; len <= kRootBits; ++len)
        at[len + 1] = at[len] + count[len];
    for (uint32_t j = 0; j < size; ++j) {
        const SEntry e = c.table[j];
        if (!e.link && e.bits <= most && j < (1u << e.bits)) {
            codes[at[e.bits]] = uint16_t(j);
            lengths[at[e.bits]++] = e.bits;
        }
    }
    return at[kRootBits];
}

// A group's table of a literal's red, blue and alpha codes together.
void restTable(const SGroup& g, uint8_t* table)
{
    std::memset(table, 0, size_t(1) << kRestBits);
    uint16_t code[3][256];
    uint8_t length[3][256];
    unsigned n[3];
    for (unsigned c = 0; c < 3; ++c)
        n[c] = shortCodes(g.ready[kRed + c], kRestBits, code[c], length[c]);
    for (unsigned r = 0; r < n[0]; ++r)
        for (unsigned b = 0; b < n[1] && length[0][r] + length[1][b] <= kRestBits; ++b)
            for (unsigned a = 0; a < n[2]; ++a) {
                const unsigned redBlue = length[0][r] + length[1][b], total = redBlue + length[2][a];
                if (total > kRestBits)
                    break;
                const uint32_t bits = code[0][r] | uint32_t(code[1][b]) << length[0][r] |
                                      uint32_t(code[2][a]) << redBlue;
                for (uint32_t k = bits; k < (1u << kRestBits); k += 1u << total)
                    table[k] = uint8_t(total);
            }
}

// A sub-image's pixels with their values (one group), decoded in turn into
// a window of the last 2^20 of them: the farthest copy reaches 1,048,456
// pixels back, a copy past the pixels asked for and a row many fewer.
struct CDecoder {
    CBits b{nullptr, 0};
    uint32_t xs = 0;
    uint64_t total = 0;
    SGroup group;
    std::vector<SEntry> arena;
    unsigned cacheBits = 0;
    std::vector<uint32_t> cache;
    std::unique_ptr<uint32_t[]> window;
    uint64_t mask = 0, pos = 0, cached = 0;
    uint32_t x = 0;

    static constexpr uint64_t kWindow = uint64_t(1) << 20;

    uint32_t operator[](uint64_t i) const { return window[i & mask]; }

    // The pixels up to `target` (or a copy past it); false where the
    // decoder fails them.
    bool upTo(uint64_t target)
    {
        target = std::min(target, total);
        const SReady* codes = group.ready;
        uint32_t* values = window.get();
        const auto remember = [&](uint64_t upTo) {
            if (cacheBits)
                for (; cached < upTo; ++cached)
                    cache[(values[cached & mask] * 0x1E35A7BDu) >> (32 - cacheBits)] = values[cached & mask];
        };
        while (pos < target) {
            if (b.far())
                return false;
            b.fill();
            const uint32_t green = decode(b, codes[kGreen]);
            if (green < 256) {
                const uint32_t red = decode(b, codes[kRed]);
                const uint32_t blue = decode(b, codes[kBlue]);
                b.fill();
                const uint32_t alpha = decode(b, codes[kAlpha]);
                values[pos & mask] = alpha << 24 | red << 16 | green << 8 | blue;
            } else if (green < 280) {
                const uint64_t length = prefixValue(b, green - 256);
                b.fill();
                const uint64_t back = distance(xs, prefixValue(b, decode(b, codes[kDistance])));
                if (back > pos || length > total - pos)
                    return false;
                for (uint64_t i = pos; i < pos + length; ++i)
                    values[i & mask] = values[(i - back) & mask];
                pos += length;
                x = uint32_t((x + length) % xs);
                remember(pos);
                continue;
            } else {
                remember(pos);
                values[pos & mask] = cache[green - 280];
            }
            ++pos;
            if (++x == xs) {
                x = 0;
                remember(pos);
            }
        }
        return true;
    }
};

// The decoding tables libwebp sets aside for a picture's groups in use
// before it reads their codes: for each, the largest tables its five
// codes can take (root tables of 8 bits; green's alphabet grows with the
// colour cache), in entries of 4 bytes.
uint64_t libwebpTableBytes(uint64_t groupsInUse, unsigned cacheBits)
{
    static constexpr uint32_t kFixed = 630 * 3 + 410;
    static constexpr uint32_t kGreen[12] = {654, 656, 658, 662, 670, 686, 718, 782, 910, 1166, 1678, 2702};
    return groupsInUse * (kFixed + kGreen[cacheBits]) * 4;
}

// The most a picture's decoding tables may take libwebp: an encoder's
// picture keeps to a few thousand groups at the most (11.8 KB of tables
// each, 20 KB with the largest colour cache), while tens of thousands of
// groups of a few bytes each in the file took libwebp hundreds of
// megabytes and seconds before their first pixel.
constexpr uint64_t kMostTableBytes = uint64_t(64) << 20;

class CWalk {
public:
    CWalk(CBits& bits, uint64_t maxMemory) : m_b(&bits), m_memory(maxMemory) {}

    ELosslessWebp picture(uint32_t width, uint32_t height)
    {
        uint32_t xs = width;
        unsigned seen = 0;
        while (m_b->read(1)) {
            const unsigned type = m_b->read(2);
            if (seen & (1u << type))
                return ELosslessWebp::Fail;
            seen |= 1u << type;
            if (type == 0 || type == 1) { // predictor, colour transform
                const unsigned bits = m_b->read(3) + 2;
                const ELosslessWebp r = stream(subsampled(xs, bits), subsampled(height, bits), false);
                if (r != ELosslessWebp::Hold)
                    return r;
            } else if (type == 3) { // colour indexing
                const unsigned colours = m_b->read(8) + 1;
                const ELosslessWebp r = stream(colours, 1, false);
                if (r != ELosslessWebp::Hold)
                    return r;
                xs = subsampled(xs, colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3);
            }
        }
        return stream(xs, height, true);
    }

private:
    // The memory of an image's codes, decoders and tables, given back at
    // its end.
    class CHeld {
    public:
        explicit CHeld(CWalk& walk) : m_walk(walk) {}
        ~CHeld() { m_walk.m_taken -= std::min(m_walk.m_taken, m_bytes); }
        bool take(uint64_t bytes)
        {
            m_bytes += bytes;
            return m_walk.take(bytes);
        }

    private:
        CWalk& m_walk;
        uint64_t m_bytes = 0;
    };

    // An image's colour cache size (0: none).
    bool readCache(unsigned& cacheBits)
    {
        cacheBits = 0;
        if (m_b->read(1)) {
            cacheBits = m_b->read(4);
            if (cacheBits < 1 || cacheBits > 11)
                return false;
        }
        return true;
    }

    // The codes of `groups` groups (those `used` built, the others read
    // and checked only).
    ELosslessWebp readGroups(uint32_t groups, const uint8_t* used, unsigned cacheBits, std::vector<SGroup>& group,
                             std::vector<SEntry>& arena, CHeld& held)
    {
        if (!held.take(uint64_t(groups) * sizeof(SGroup)))
            return ELosslessWebp::Beyond;
        group.resize(groups);
        const unsigned alphabet[5] = {256 + 24 + (cacheBits ? 1u << cacheBits : 0), 256, 256, 256, 40};
        uint8_t lengths[256 + 24 + 2048];
        for (uint32_t g = 0; g < groups; ++g) {
            for (unsigned c = 0; c < 5; ++c) {
                if (!readCode(alphabet[c], lengths))
                    return ELosslessWebp::Fail;
                const size_t before = arena.capacity();
                if (!buildCode(lengths, alphabet[c], used[g] ? &arena : nullptr, &group[g].code[c]))
                    return ELosslessWebp::Fail;
                if (!held.take((arena.capacity() - before) * sizeof(SEntry)))
                    return ELosslessWebp::Beyond;
            }
            if (used[g]) {
                SGroup& s = group[g];
                const auto single = [&](unsigned c) { return s.code[c].root == 0; };
                const auto value = [&](unsigned c) { return arena[s.code[c].at].value; };
                const bool literal = single(kRed) && single(kBlue) && single(kAlpha);
                if (single(kGreen) && (value(kGreen) >= 280 || (value(kGreen) < 256 && literal)))
                    s.mode = kNoBits;
                else if (single(kGreen) && value(kGreen) >= 256 && value(kGreen) < 260 && single(kDistance) &&
                         value(kDistance) < 4)
                    s.mode = kZeroBitCopies;
                else
                    s.mode = literal ? kGreenOnly : single(kAlpha) ? kNoAlpha : kAll;
            }
        }
        for (uint32_t g = 0; g < groups; ++g)
            if (used[g])
                for (unsigned c = 0; c < 5; ++c)
                    group[g].ready[c] = ready(arena, group[g].code[c]);
        return ELosslessWebp::Hold;
    }

    // A sub-image's colour cache and codes, its decoder set at its pixels.
    ELosslessWebp subImage(CDecoder& d, uint32_t xs, uint32_t ys, CHeld& held)
    {
        if (!readCache(d.cacheBits))
            return ELosslessWebp::Fail;
        std::vector<SGroup> group;
        const uint8_t used = 1;
        const ELosslessWebp r = readGroups(1, &used, d.cacheBits, group, d.arena, held);
        if (r != ELosslessWebp::Hold)
            return r;
        d.group = group[0];
        d.xs = xs;
        d.total = uint64_t(xs) * ys;
        const uint64_t window = std::min<uint64_t>(std::bit_ceil(d.total), CDecoder::kWindow);
        const uint64_t cache = d.cacheBits ? uint64_t(1) << d.cacheBits : 0;
        if (!held.take((window + cache) * 4))
            return ELosslessWebp::Beyond;
        d.window = std::make_unique_for_overwrite<uint32_t[]>(size_t(window));
        d.cache.resize(size_t(cache));
        d.mask = window - 1;
        d.b = *m_b;
        return ELosslessWebp::Hold;
    }

    // An image's colour cache, codes and pixels walked; the main picture's
    // with its groups (an entropy image, decoded twice: for the groups it
    // names, then a row at a time beside the picture's walk).
    ELosslessWebp stream(uint32_t xs, uint32_t ys, bool main)
    {
        CHeld held(*this);
        unsigned cacheBits = 0;
        if (!readCache(cacheBits))
            return ELosslessWebp::Fail;
        unsigned entropyBits = 0;
        uint32_t entropyWidth = 0;
        uint32_t groups = 1;
        std::vector<uint8_t> used(1, 1);
        std::optional<CDecoder> entropy;
        if (main && m_b->read(1)) {
            entropyBits = m_b->read(3) + 2;
            entropyWidth = subsampled(xs, entropyBits);
            const uint32_t entropyHeight = subsampled(ys, entropyBits);
            const CBits start = *m_b;
            {
                CHeld firstHeld(*this);
                CDecoder first;
                const ELosslessWebp r = subImage(first, entropyWidth, entropyHeight, firstHeld);
                if (r != ELosslessWebp::Hold)
                    return r;
                used.assign(size_t(1) << 16, 0);
                groups = 0;
                for (uint64_t row = 0; row < entropyHeight; ++row) {
                    if (!first.upTo((row + 1) * entropyWidth))
                        return ELosslessWebp::Fail;
                    for (uint64_t i = row * entropyWidth; i < (row + 1) * entropyWidth; ++i) {
                        const uint32_t g = first[i] >> 8 & 0xFFFF;
                        used[g] = 1;
                        groups = std::max(groups, g + 1);
                    }
                }
                if (first.b.over())
                    return ELosslessWebp::Fail;
                *m_b = first.b;
            }
            used.resize(groups);
            CBits again = start;
            CBits* const reader = m_b;
            m_b = &again;
            entropy.emplace();
            const ELosslessWebp r = subImage(*entropy, entropyWidth, entropyHeight, held);
            m_b = reader;
            if (r != ELosslessWebp::Hold)
                return r;
        }
        if (main && libwebpTableBytes(uint64_t(std::count(used.begin(), used.end(), 1)), cacheBits) > kMostTableBytes)
            return ELosslessWebp::Fail;
        std::vector<SGroup> group;
        std::vector<SEntry> arena;
        const ELosslessWebp r = readGroups(groups, used.data(), cacheBits, group, arena, held);
        if (r != ELosslessWebp::Hold)
            return r;
        // The literal groups' tables of red, blue and alpha codes together,
        // as many as the memory left holds; the groups past them share one
        // of zeros (their codes read in turn). Tens of thousands of groups
        // each of a literal in a bit or two are a few bytes each in the
        // file, their tables 4 KB each.
        uint32_t literalGroups = 0;
        for (uint32_t g = 0; g < groups; ++g)
            literalGroups += used[g] && group[g].mode >= kNoAlpha;
        const uint64_t room = m_memory > m_taken ? (m_memory - m_taken) >> kRestBits : 0;
        if (room == 0)
            return ELosslessWebp::Beyond;
        const uint32_t tables = uint32_t(std::min<uint64_t>(literalGroups, room - 1));
        held.take(uint64_t(tables + 1) << kRestBits);
        std::vector<uint8_t> rest(size_t(tables + 1) << kRestBits);
        for (uint32_t g = 0, built = 0; g < groups; ++g) {
            if (used[g] && group[g].mode >= kNoAlpha) {
                group[g].rest = std::min(built, tables) << kRestBits;
                if (built < tables)
                    restTable(group[g], rest.data() + group[g].rest);
                ++built;
            }
            if (used[g] && group[g].mode == kZeroBitCopies) {
                group[g].copyLength = group[g].ready[kGreen].table->value - 255u;
                group[g].copyBack = uint32_t(distance(xs, group[g].ready[kDistance].table->value + 1u));
            }
        }
        // The reader's state kept at hand (in registers) through the walk.
        CBits reader = *m_b;
        const bool walkedWhole =
            walked(reader, xs, ys, group.data(), rest.data(), entropy ? &*entropy : nullptr, entropyWidth, entropyBits);
        *m_b = reader;
        return walkedWhole && !m_b->over() ? ELosslessWebp::Hold : ELosslessWebp::Fail;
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
        if (m_b->read(1)) {
            const unsigned symbols = m_b->read(1) + 1;
            const unsigned first = m_b->read(m_b->read(1) ? 8 : 1);
            if (first < alphabet)
                lengths[first] = 1;
            if (symbols == 2) {
                const unsigned second = m_b->read(8);
                if (second < alphabet)
                    lengths[second] = 1;
            }
            return !m_b->over();
        }
        static constexpr uint8_t kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        uint8_t lengthLengths[19] = {};
        const unsigned count = m_b->read(4) + 4;
        for (unsigned i = 0; i < count; ++i)
            lengthLengths[kOrder[i]] = uint8_t(m_b->read(3));
        std::vector<SEntry>& table = m_lengthTable;
        table.clear();
        SCode built;
        if (!buildCode(lengthLengths, 19, &table, &built))
            return false;
        const SReady code = ready(table, built);
        uint64_t left = alphabet;
        if (m_b->read(1)) {
            const unsigned bits = 2 + 2 * m_b->read(3);
            left = 2 + m_b->read(bits);
            if (left > alphabet)
                return false;
        }
        unsigned previous = 8;
        for (unsigned s = 0; s < alphabet && left-- > 0;) {
            m_b->fill();
            const uint32_t l = decode(*m_b, code);
            if (l < 16) {
                lengths[s++] = uint8_t(l);
                if (l)
                    previous = l;
                continue;
            }
            static constexpr uint8_t kExtra[3] = {2, 3, 7}, kAtLeast[3] = {3, 3, 11};
            const unsigned repeat = m_b->read(kExtra[l - 16]) + kAtLeast[l - 16];
            if (s + repeat > alphabet)
                return false;
            std::memset(lengths + s, l == 16 ? int(previous) : 0, repeat);
            s += repeat;
        }
        return !m_b->over();
    }

    // A group's pixels from `at` until a copy or the `end` of its blocks,
    // walked.
    template <EMode kMode>
    static bool run(CBits& reader, const SGroup& g, const uint8_t* restTables, uint32_t xs, uint64_t total,
                    uint64_t& position, uint64_t end)
    {
        // The reader's state and the position at hand (in registers).
        CBits b = reader;
        uint64_t at = position;
        const SReady green = g.ready[kGreen], red = g.ready[kRed], blue = g.ready[kBlue], alpha = g.ready[kAlpha];
        const uint8_t* rest = restTables + g.rest;
        bool held = true;
        while (at < end) {
            b.fill();
            const uint32_t symbol = decode(b, green);
            if (symbol < 256) {
                // A literal: red's, blue's and alpha's codes at once where
                // they are short, else in turn (green's and two more in 45
                // bits at most).
                if constexpr (kMode != kGreenOnly) {
                    const unsigned bits = rest[b.peek() & ((1u << kRestBits) - 1)];
                    if (bits != 0) [[likely]] {
                        b.skip(bits);
                    } else {
                        decode(b, red);
                        decode(b, blue);
                        if constexpr (kMode == kAll) {
                            b.fill();
                            decode(b, alpha);
                        }
                    }
                }
                ++at;
            } else if (symbol >= 280) {
                ++at;
            } else {
                const uint64_t length = prefixValue(b, symbol - 256);
                b.fill();
                const uint64_t back = distance(xs, prefixValue(b, decode(b, g.ready[kDistance])));
                held = back <= at && length <= total - at;
                at += length;
                break;
            }
        }
        reader = b;
        position = at;
        return held;
    }

    // The main picture's pixels walked without their values, a run of
    // blocks of one group on a row at a time; pixels and copies taking no
    // bits passed at once (the steps follow the bits read and the runs).
    static bool walked(CBits& b, uint32_t xs, uint32_t ys, const SGroup* groups, const uint8_t* rest,
                       CDecoder* entropy, uint32_t entropyWidth, unsigned entropyBits)
    {
        const uint64_t total = uint64_t(xs) * ys;
        uint64_t pos = 0;
        uint32_t x = 0, y = 0;
        // The entropy image's row at hand: the group of each block and the
        // end of the blocks of its group after it (a run of blocks of one
        // group is walked at once).
        uint64_t entropyRow = ~uint64_t(0);
        std::vector<uint32_t> rowGroups(entropy ? entropyWidth : 0), runEnds(entropy ? entropyWidth : 0);
        while (pos < total) {
            if (b.far())
                return false;
            uint32_t endX = xs;
            const SGroup* g = groups;
            if (entropy) {
                const uint64_t row = y >> entropyBits;
                if (row != entropyRow) {
                    entropyRow = row;
                    if (!entropy->upTo((row + 1) * entropyWidth))
                        return false;
                    for (uint32_t i = 0; i < entropyWidth; ++i)
                        rowGroups[i] = (*entropy)[row * entropyWidth + i] >> 8 & 0xFFFF;
                    for (uint32_t i = entropyWidth; i-- > 0;)
                        runEnds[i] = i + 1 < entropyWidth && rowGroups[i + 1] == rowGroups[i] ? runEnds[i + 1] : i + 1;
                }
                const uint32_t block = x >> entropyBits;
                g = groups + rowGroups[block];
                endX = uint32_t(std::min<uint64_t>(uint64_t(runEnds[block]) << entropyBits, xs));
            }
            const uint64_t end = pos + (endX - x);
            uint64_t at = pos;
            bool held = true;
            switch (g->mode) {
            case kNoBits:
                at = end;
                break;
            case kZeroBitCopies: {
                // Every copy of the run at once: its first within the
                // pixels before it, its last within the picture.
                const uint32_t length = g->copyLength;
                const uint64_t back = g->copyBack;
                const uint64_t pixels = end - at;
                const uint64_t copies = length == 3 ? (pixels + 2) / 3 : (pixels + length - 1) >> (length >> 1);
                held = back <= at && copies * length <= total - at;
                at += copies * length;
                break;
            }
            case kGreenOnly:
                held = run<kGreenOnly>(b, *g, rest, xs, total, at, end);
                break;
            case kNoAlpha:
                held = run<kNoAlpha>(b, *g, rest, xs, total, at, end);
                break;
            default:
                held = run<kAll>(b, *g, rest, xs, total, at, end);
                break;
            }
            if (!held)
                return false;
            const uint64_t moved = at - pos;
            if (moved < xs - x) {
                x += uint32_t(moved);
            } else {
                const uint64_t to = x + moved;
                x = uint32_t(to % xs);
                y += uint32_t(to / xs);
            }
            pos = at;
        }
        return true;
    }

    CBits* m_b;
    uint64_t m_memory;
    uint64_t m_taken = 0;
    std::vector<SEntry> m_lengthTable;
};

} // namespace

namespace {

// An image stream of width x height walked within `maxMemory`.
ELosslessWebp walkedPicture(CBits& bits, uint64_t maxMemory, uint32_t width, uint32_t height)
{
    try {
        CWalk walk(bits, maxMemory);
        return walk.picture(width, height);
    } catch (const std::bad_alloc&) {
        return ELosslessWebp::Beyond;
    }
}

} // namespace

ELosslessWebp LosslessWebpHolds(const unsigned char* p, uint64_t n, uint64_t maxMemory, uint32_t width, uint32_t height)
{
    // The container as the whole decode reads it: the RIFF size within the
    // data, a VP8X chunk and the chunks after it skipped (each within the
    // RIFF size and the data), then the VP8L chunk's header.
    // A bare VP8L chunk (an animation's frame, as the image library hands
    // it to libwebp) is read as libwebp reads it: the chunk's size within
    // the data.
    const bool bare = n >= 4 && std::memcmp(p, "VP8L", 4) == 0;
    if (!bare && (n < 4 || std::memcmp(p, "RIFF", 4) != 0))
        return ELosslessWebp::Unread;
    if (!bare && n < 12)
        return ELosslessWebp::Fail;
    if (!bare && std::memcmp(p + 8, "WEBP", 4) != 0)
        return ELosslessWebp::Fail;
    const uint64_t riff = bare ? UINT64_MAX : le32(p + 4);
    if (!bare && (riff < 12 || riff > 0xFFFFFFF6u || riff > n - 8))
        return ELosslessWebp::Fail;
    uint64_t at = bare ? 0 : 12;
    if (!bare && n - at >= 8 && std::memcmp(p + at, "VP8X", 4) == 0) {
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
    return walkedPicture(bits, maxMemory, w, h);
}

ELosslessWebp WebpAlphaHolds(const unsigned char* p, uint64_t n, uint64_t maxMemory, uint32_t width, uint32_t height)
{
    // The header byte: compression (none or lossless), filter, levels of
    // pre-processing (at most one), two reserved bits of 0.
    if (n < 1 || (p[0] & 3) > 1 || (p[0] >> 4 & 3) > 1 || (p[0] >> 6) != 0)
        return ELosslessWebp::Fail;
    if ((p[0] & 3) == 0)
        return n - 1 >= uint64_t(width) * height ? ELosslessWebp::Hold : ELosslessWebp::Fail;
    CBits bits(p + 1, n - 1);
    return walkedPicture(bits, maxMemory, width, height);
}
