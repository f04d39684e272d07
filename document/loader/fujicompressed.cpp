#include "document/loader/fujicompressed.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

uint32_t be16(const CMappedFile& f, uint64_t at) { return f.u16(at, true); }

// The pieces the decoder reads a strip in.
constexpr uint64_t kStripPiece = 0x10000;

// The strip's bits as the decoder reads them: the strip's bytes, then the one
// zero byte its reader gives past them; reading the last bit of that byte is
// where the decoder fails (its reader asks for more and finds none).
class CStripBits {
public:
    CStripBits(const unsigned char* data, uint64_t size) : m_data(data), m_size(size), m_limit(8 * (size + 1)) {}

    // The next 64 bits from the position (zeros past the strip).
    uint64_t window() const
    {
        const uint64_t byte = m_pos >> 3;
        uint64_t w = 0;
        if (byte + 8 <= m_size) {
            std::memcpy(&w, m_data + byte, 8);
            w = __builtin_bswap64(w);
        } else {
            for (uint64_t i = byte; i < byte + 8; ++i)
                w = w << 8 | (i < m_size ? m_data[i] : 0u);
        }
        return w << (m_pos & 7);
    }
    // The zeros before the next 1 (the 1 taken too), then a code of the
    // bits `bitsFor(zeros)` gives (at most 16); false where the bits end
    // first.
    template <class BitsFor>
    bool zerosAndCode(unsigned& zeros, int& code, BitsFor bitsFor)
    {
        uint64_t w = window() >> 7 << 7; // 57 bits at the least
        if (w) {
            const unsigned z = unsigned(__builtin_clzll(w));
            const unsigned bits = bitsFor(z);
            zeros = z;
            if (z + 1 + bits <= 57) {
                code = bits ? int(w << (z + 1) >> (64 - bits)) : 0;
                m_pos += z + 1 + bits;
                return true;
            }
            m_pos += z + 1;
            return m_pos < m_limit && (code = this->code(bits), true);
        }
        uint64_t n = 0;
        for (;;) {
            m_pos += 57;
            n += 57;
            if (m_pos >= m_limit)
                return false;
            w = window() >> 7 << 7;
            if (w) {
                const unsigned z = unsigned(__builtin_clzll(w));
                m_pos += z + 1;
                n += z;
                break;
            }
        }
        zeros = unsigned(std::min<uint64_t>(n, 1u << 30));
        if (m_pos >= m_limit)
            return false;
        code = this->code(bitsFor(zeros));
        return true;
    }
    // The next `bits` (at most 16) as a number.
    int code(unsigned bits)
    {
        if (!bits)
            return 0;
        const int v = int(window() >> (64 - bits));
        m_pos += bits;
        return v;
    }
    bool ended() const { return m_pos >= m_limit; }
    uint64_t taken() const { return m_pos; }

private:
    const unsigned char* m_data;
    uint64_t m_size, m_limit, m_pos = 0;
};

// The decoder's line buffers, by the rows of the colours of a line of six
// rows: red 0..4, green 5..12, blue 13..17.
enum ELine : unsigned { R0, R1, R2, R3, R4, G0, G1, G2, G3, G4, G5, G6, G7, B0, B1, B2, B3, B4, LineCount };

struct SGradient {
    int value1, value2;
};

// How an even sample of a line is read: decoded, or interpolated from the
// rows above without bits (X-Trans leaves some colours' samples out).
enum class EEven { Decoded, Interpolated, InterpolatedAtFours, InterpolatedAtTwos };

// A line's six passes: two rows each, read together, with their gradients'
// set and the way their even samples are read (for X-Trans; Bayer decodes
// every sample).
struct SPass {
    ELine first, second;
    unsigned gradients;
    EEven firstEven, secondEven;
};

constexpr SPass kPasses[6] = {
    {R2, G2, 0, EEven::Interpolated, EEven::Decoded},
    {G3, B2, 1, EEven::Decoded, EEven::Interpolated},
    {R3, G4, 2, EEven::InterpolatedAtFours, EEven::Interpolated},
    {G5, B3, 0, EEven::Decoded, EEven::InterpolatedAtTwos},
    {R4, G6, 1, EEven::InterpolatedAtTwos, EEven::Decoded},
    {G7, B4, 2, EEven::Interpolated, EEven::InterpolatedAtFours},
};

// The gradients' quantization of a difference of two samples (of 14 bits at
// the most), by the coding's fixed thresholds.
const std::array<int8_t, 2 * 0x4000 + 1> kQuantization = [] {
    std::array<int8_t, 2 * 0x4000 + 1> q{};
    for (int v = -0x4000; v <= 0x4000; ++v)
        q[size_t(v + 0x4000)] = int8_t(v <= -0x114 ? -4
                                       : v <= -0x43 ? -3
                                       : v <= -0x12 ? -2
                                       : v < 0      ? -1
                                       : v == 0     ? 0
                                       : v < 0x12   ? 1
                                       : v < 0x43   ? 2
                                       : v < 0x114  ? 3
                                                    : 4);
    return q;
}();

// A strip's lines as the decoder reads them. A line is six rows of samples,
// held in line buffers by colour (with the two last rows of the line above);
// each sample is predicted from its neighbours above and beside it, and its
// difference is coded as a run of zeros ended by a 1 and a number of low bits
// that an adaptive state of the gradient around the sample gives (41 states,
// three sets of them, even and odd samples apart), or as the raw sample after
// the longest run. The samples are kept because the next samples' gradients
// and bit counts depend on them.
class CStripWalk {
public:
    CStripWalk(const SFujiCompressedSensor& s, const unsigned char* data, uint64_t size)
        : m_bits(data, size), m_xtrans(s.type == 16), m_width(s.type == 16 ? 768 * 2 / 3 : 768 / 2),
          m_rawBits(s.bits == 14 ? 14 : 12), m_maxValue((1 << m_rawBits) - 1), m_totalValues(1 << m_rawBits),
          m_maxBits(s.bits == 14 ? 56 : 48), m_buffer(size_t(LineCount) * (m_width + 2), 0),
          m_quantized(kQuantization.data() + kQuantization.size() / 2)
    {
        const int maxDiff = s.bits == 14 ? 256 : 64;
        for (auto& set : m_even)
            set.fill({maxDiff, 1});
        for (auto& set : m_odd)
            set.fill({maxDiff, 1});
    }

    // Walks the strip's lines: false where its bits end first.
    bool walk(unsigned lines)
    {
        const size_t lineSize = m_width + 2;
        for (unsigned line = 0; line < lines; ++line) {
            for (const SPass& p : kPasses)
                if (!pass(p))
                    return false;
            // The last rows become the next line's rows above; the rows
            // decoded are cleared, their edges from the rows above them.
            constexpr std::pair<ELine, ELine> moved[6] = {{R0, R3}, {R1, R4}, {G0, G6}, {G1, G7}, {B0, B3}, {B1, B4}};
            for (const auto& [to, from] : moved)
                std::memcpy(row(to), row(from), lineSize * sizeof(uint16_t));
            constexpr std::pair<ELine, unsigned> cleared[3] = {{R2, 3}, {G2, 6}, {B2, 3}};
            for (const auto& [first, count] : cleared) {
                std::fill_n(row(first), count * lineSize, uint16_t(0));
                row(first)[0] = row(ELine(first - 1))[1];
                row(first)[m_width + 1] = row(ELine(first - 1))[m_width];
            }
            if (m_bits.ended())
                return false;
            if (m_outOfRange && m_firstOutOfRangeLineEnd == UINT64_MAX)
                m_firstOutOfRangeLineEnd = m_bits.taken();
        }
        return !m_bits.ended();
    }
    uint64_t taken() const { return m_bits.taken(); }
    uint64_t firstOutOfRangeLineEnd() const { return m_firstOutOfRangeLineEnd; }

private:
    uint16_t* row(ELine l) { return m_buffer.data() + size_t(l) * (m_width + 2); }

    int quantized(int v) const { return m_quantized[v]; }

    static int bitDiff(int value1, int value2)
    {
        int bits = 0;
        if (value2 < value1)
            while (bits <= 14 && (value2 << ++bits) < value1) {
            }
        return bits;
    }

    // One sample's difference from its prediction, its gradient's state
    // updated; false where the bits end.
    bool difference(SGradient& g, int& code)
    {
        const unsigned small = unsigned(m_maxBits - m_rawBits - 1);
        int diffBits = 0;
        unsigned sample = 0;
        if (!m_bits.zerosAndCode(sample, code, [&](unsigned zeros) {
                if (zeros < small)
                    return unsigned(diffBits = bitDiff(g.value1, g.value2));
                return unsigned(m_rawBits);
            }))
            return false;
        if (sample < small)
            code += int(sample << diffBits);
        else
            ++code;
        if (code < 0 || code >= m_totalValues)
            m_outOfRange = true;
        code = code & 1 ? -1 - code / 2 : code / 2;
        g.value1 += std::abs(code);
        if (g.value2 == 0x40) {
            g.value1 >>= 1;
            g.value2 >>= 1;
        }
        ++g.value2;
        return true;
    }

    uint16_t clamped(int v) const
    {
        if (v < 0)
            v += m_totalValues;
        else if (v > m_maxValue)
            v -= m_totalValues;
        return v >= 0 ? uint16_t(std::min(v, m_maxValue)) : 0;
    }

    void interpolateEven(uint16_t* cur)
    {
        const int w = int(m_width);
        const int rb = cur[-2 - w], rc = cur[-3 - w], rd = cur[-1 - w], rf = cur[-4 - 2 * w];
        const int cb = std::abs(rc - rb), fb = std::abs(rf - rb), db = std::abs(rd - rb);
        if (cb > fb && cb > db)
            *cur = uint16_t((rf + rd + 2 * rb) >> 2);
        else if (db > cb && db > fb)
            *cur = uint16_t((rf + rc + 2 * rb) >> 2);
        else
            *cur = uint16_t((rd + rc + 2 * rb) >> 2);
    }

    bool decodeEven(uint16_t* cur, SGradient* grads)
    {
        const int w = int(m_width);
        const int rb = cur[-2 - w], rc = cur[-3 - w], rd = cur[-1 - w], rf = cur[-4 - 2 * w];
        const int grad = 9 * quantized(rb - rf) + quantized(rc - rb);
        const int cb = std::abs(rc - rb), fb = std::abs(rf - rb), db = std::abs(rd - rb);
        int interp;
        if (cb > fb && cb > db)
            interp = rf + rd + 2 * rb;
        else if (db > cb && db > fb)
            interp = rf + rc + 2 * rb;
        else
            interp = rd + rc + 2 * rb;
        int code = 0;
        if (!difference(grads[std::abs(grad)], code))
            return false;
        *cur = clamped(grad < 0 ? (interp >> 2) - code : (interp >> 2) + code);
        return true;
    }

    bool decodeOdd(uint16_t* cur, SGradient* grads)
    {
        const int w = int(m_width);
        const int ra = cur[-1], rb = cur[-2 - w], rc = cur[-3 - w], rd = cur[-1 - w], rg = cur[1];
        const int grad = 9 * quantized(rb - rc) + quantized(rc - ra);
        const int interp = (rb > rc && rb > rd) || (rb < rc && rb < rd) ? (rg + ra + 2 * rb) >> 2 : (ra + rg) >> 1;
        int code = 0;
        if (!difference(grads[std::abs(grad)], code))
            return false;
        *cur = clamped(grad < 0 ? interp - code : interp + code);
        return true;
    }

    bool even(ELine l, EEven how, unsigned pos, SGradient* grads)
    {
        uint16_t* cur = row(l) + 1 + pos;
        const bool interpolated = m_xtrans && (how == EEven::Interpolated ||
                                               (how == EEven::InterpolatedAtFours && (pos & 3) == 0) ||
                                               (how == EEven::InterpolatedAtTwos && (pos & 3) == 2));
        if (interpolated) {
            interpolateEven(cur);
            return true;
        }
        return decodeEven(cur, grads);
    }

    // The rows' edges from the rows above them, for the colours of a pass.
    void extend(ELine first, ELine last)
    {
        for (unsigned i = first; i <= unsigned(last); ++i) {
            row(ELine(i))[0] = row(ELine(i - 1))[1];
            row(ELine(i))[m_width + 1] = row(ELine(i - 1))[m_width];
        }
    }
    void extendColour(ELine l)
    {
        if (l <= R4)
            extend(R2, R4);
        else if (l <= G7)
            extend(G2, G7);
        else
            extend(B2, B4);
    }

    // A pass: the even samples of both rows in turn, the odd ones five
    // samples behind them.
    bool pass(const SPass& p)
    {
        SGradient* even = m_even[p.gradients].data();
        SGradient* odd = m_odd[p.gradients].data();
        unsigned evenPos = 0, oddPos = 1;
        while (evenPos < m_width || oddPos < m_width) {
            if (evenPos < m_width) {
                if (!this->even(p.first, p.firstEven, evenPos, even) ||
                    !this->even(p.second, p.secondEven, evenPos, even))
                    return false;
                evenPos += 2;
            }
            if (evenPos > 8) {
                if (!decodeOdd(row(p.first) + 1 + oddPos, odd) || !decodeOdd(row(p.second) + 1 + oddPos, odd))
                    return false;
                oddPos += 2;
            }
        }
        extendColour(p.first);
        extendColour(p.second);
        return true;
    }

    CStripBits m_bits;
    const bool m_xtrans;
    const unsigned m_width;
    const int m_rawBits, m_maxValue, m_totalValues, m_maxBits;
    std::vector<uint16_t> m_buffer;
    // The gradients' quantization of a difference of two samples, indexed
    // by the difference.
    const int8_t* m_quantized;
    std::array<std::array<SGradient, 41>, 3> m_even, m_odd;
    bool m_outOfRange = false;
    uint64_t m_firstOutOfRangeLineEnd = UINT64_MAX;
};

} // namespace

bool ReadFujiCompressedHeader(const CMappedFile& f, uint64_t at, SFujiCompressedSensor& s)
{
    if (at > f.size() || f.size() - at < 16)
        return false;
    const unsigned signature = be16(f, at), version = f.at(at + 2), type = f.at(at + 3), bits = f.at(at + 4);
    const unsigned height = be16(f, at + 5), rounded = be16(f, at + 7), width = be16(f, at + 9),
                   block = be16(f, at + 11), blocks = f.at(at + 13), lines = be16(f, at + 14);
    // The library's own validation of the header.
    if (signature != 0x4953 || version != 1 || height > 0x3000 || height < 6 || height % 6 || block < 1 ||
        width > 0x3000 || width < 0x300 || width % 24 || rounded > 0x3000 || rounded < block || rounded % block ||
        rounded - width >= block || block != 0x300 || blocks > 0x10 || blocks == 0 || blocks != rounded / block ||
        lines > 0xAAA || lines == 0 || lines != height / 6 || (bits != 12 && bits != 14 && bits != 16) ||
        (type != 16 && type != 0))
        return false;
    s.type = type;
    s.bits = bits;
    s.rawWidth = width;
    s.rawHeight = height;
    s.blocks = blocks;
    s.lines = lines;
    s.sizesAt = at + 16;
    uint64_t sizes = 4 * uint64_t(blocks);
    if (sizes & 0xC)
        sizes += 0x10 - (sizes & 0xC);
    s.stripsAt = s.sizesAt + sizes;
    return true;
}

namespace {

// The data offsets the TIFF structure at `base` gives (offsets in it are from
// `base`, as the camera library reads a RAF file's structures): Fuji's raw
// data offset (0xF007) and the first strip's (273) of every directory
// reached from the first, through the chain, sub-directories (330) and
// Fuji's raw directory (0xF000).
void tiffDataOffsets(const CMappedFile& f, uint64_t base, std::vector<uint64_t>& out)
{
    if (base > f.size() || f.size() - base < 8)
        return;
    const bool motorola = f.at(base) == 'M' && f.at(base + 1) == 'M';
    if (!motorola && !(f.at(base) == 'I' && f.at(base + 1) == 'I'))
        return;
    std::vector<uint64_t> pending{f.u32(base + 4, motorola)}, visited;
    while (!pending.empty() && visited.size() < 64) {
        const uint64_t at = base + pending.back();
        pending.pop_back();
        if (at + 2 > f.size() || std::find(visited.begin(), visited.end(), at) != visited.end())
            continue;
        visited.push_back(at);
        const unsigned entries = std::min(f.u16(at, motorola), 512u);
        for (unsigned i = 0; i < entries; ++i) {
            const uint64_t e = at + 2 + 12 * uint64_t(i);
            const unsigned tag = f.u16(e, motorola);
            const uint64_t value = f.u32(e + 8, motorola);
            if (tag == 0xF007 || tag == 273)
                out.push_back(base + value);
            else if (tag == 0xF000 || tag == 330)
                pending.push_back(value);
        }
        if (uint64_t next = f.u32(at + 2 + 12 * uint64_t(entries), motorola))
            pending.push_back(next);
    }
}

} // namespace

std::vector<uint64_t> FujiCompressedHeaderOffsets(const CMappedFile& f)
{
    static const char kRaf[] = "FUJIFILM";
    if (f.size() < 104 || !std::equal(kRaf, kRaf + 8, f.data()))
        return {};
    const uint64_t data = f.u32(100, true);
    std::vector<uint64_t> out{data};
    tiffDataOffsets(f, data, out);
    // The preview's EXIF structure (after its JPEG and APP1 marks) is read
    // with the same reader.
    tiffDataOffsets(f, uint64_t(f.u32(84, true)) + 12, out);
    return out;
}

SFujiStripWalk WalkFujiStrip(const SFujiCompressedSensor& s, const unsigned char* data, uint64_t size)
{
    CStripWalk walk(s, data, size);
    SFujiStripWalk r;
    r.held = walk.walk(s.lines);
    r.bitsTaken = walk.taken();
    r.firstOutOfRangeLineEnd = walk.firstOutOfRangeLineEnd();
    return r;
}

namespace {

// Whether the strips of the sensor `s` hold their lines (see below).
bool stripsHold(const CMappedFile& f, const SFujiCompressedSensor& s)
{
    // The strips' sizes must be read whole: the library reads a short table
    // into memory it never cleared.
    if (s.sizesAt + 4 * uint64_t(s.blocks) > f.size())
        return false;
    // Other sample sizes than 12 and 14 bits the library has no coding for.
    if (s.bits != 12 && s.bits != 14)
        return false;
    // Every strip must lie in the file (one that runs past its end is cut:
    // its decode fails where its bytes end, or it is damaged).
    std::vector<uint64_t> starts(s.blocks + 1, s.stripsAt);
    for (unsigned i = 0; i < s.blocks; ++i) {
        starts[i + 1] = starts[i] + f.u32(s.sizesAt + 4 * uint64_t(i), true);
        if (starts[i + 1] > f.size())
            return false;
    }
    // The strips walked side by side, as the library decodes them.
    std::vector<SFujiStripWalk> walks(s.blocks);
    std::atomic<unsigned> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (unsigned i; !failed && (i = next++) < s.blocks;) {
            walks[i] = WalkFujiStrip(s, f.data() + starts[i], starts[i + 1] - starts[i]);
            if (!walks[i].held)
                failed = true;
        }
    };
    std::vector<std::thread> threads;
    const unsigned helpers = std::min(s.blocks, std::max(1u, std::thread::hardware_concurrency())) - 1;
    try {
        while (threads.size() < helpers)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: this one walks what is left.
    }
    work();
    for (std::thread& t : threads)
        t.join();
    if (failed)
        return false;
    // A line with a code out of the samples' range is reported as damaged
    // data, a failure thrown on the decoder's thread (which ends the program
    // as a strip run out does) where it is the first report and the file's
    // stream stands at its end then. The stream stands there after the read
    // of the last piece of the strip that ends at the file's end (the
    // decoder reads a strip in pieces of 64 KB as its bits are taken), until
    // another strip's read: in that strip's own order, or at any time for
    // the others, whose threads run alongside.
    const unsigned last = std::find(starts.begin() + 1, starts.end(), f.size()) - starts.begin() - 1;
    uint64_t lastPiece = 0;
    if (last < s.blocks) {
        const uint64_t size = starts[last + 1] - starts[last];
        lastPiece = 8 * (size ? (size - 1) / kStripPiece * kStripPiece : 0);
    }
    for (unsigned i = 0; i < s.blocks; ++i) {
        const uint64_t report = walks[i].firstOutOfRangeLineEnd;
        if (report == UINT64_MAX || last >= s.blocks)
            continue;
        if (i == last ? report >= lastPiece : walks[last].bitsTaken >= lastPiece)
            return false;
    }
    return true;
}

} // namespace

bool FujiCompressedStripsHold(const CMappedFile& f)
{
    // Every place the library may take its header from: each header found
    // must hold its strips, and one must be found.
    bool found = false;
    for (const uint64_t at : FujiCompressedHeaderOffsets(f)) {
        SFujiCompressedSensor s;
        if (!ReadFujiCompressedHeader(f, at, s))
            continue;
        found = true;
        if (!stripsHold(f, s))
            return false;
    }
    return found;
}
