#include "document/loader/exrdwa.h"

#include "document/loader/exrhuffman.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

namespace {

enum EScheme { kKept = 0, kLossy = 1, kRuns = 2, kSchemes = 3 };
enum EAcCoding { kAcHuffman = 0, kAcZlib = 1 };

// The chunk's counts: eleven little-endian 64-bit numbers.
constexpr size_t kCounts = 11, kHeadBytes = kCounts * 8;

// A rule of the codec: channels of this suffix (after the name's last dot)
// and type take this scheme, and the lossy ones of a csc place (0 red,
// 1 green, 2 blue) are decoded three together.
struct SRule {
    std::string suffix;
    int scheme = kKept, type = 1, csc = -1;
    bool anyCase = false;
};

// The rules of chunks before rules were stored in them.
const std::vector<SRule>& olderRules()
{
    static const std::vector<SRule> rules = [] {
        std::vector<SRule> r;
        const auto lossy = [&r](const char* suffix, int csc) {
            for (int type : {1, 2})
                r.push_back({suffix, kLossy, type, csc, true});
        };
        for (const char* s : {"r", "red"})
            lossy(s, 0);
        for (const char* s : {"g", "grn", "green"})
            lossy(s, 1);
        for (const char* s : {"b", "blu", "blue"})
            lossy(s, 2);
        for (const char* s : {"y", "by", "ry"})
            lossy(s, -1);
        for (int type : {0, 1, 2})
            r.push_back({"a", kRuns, type, -1, true});
        return r;
    }();
    return rules;
}

std::string lowered(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool matches(const SRule& rule, const std::string& suffix, int type)
{
    return rule.type == type && (rule.anyCase ? lowered(suffix) == rule.suffix : suffix == rule.suffix);
}

// The channels sorted by the rules as the codec sorts them: a channel takes
// the scheme of the last rule it matches; the channels of one prefix that
// rules placed red, green and blue make a set where they are sampled alike,
// sets in the prefixes' order.
SExrDwaClasses sorted(const std::vector<SRule>& rules, const std::vector<SExrDwaChannel>& channels)
{
    SExrDwaClasses c;
    c.schemes.assign(channels.size(), kKept);
    std::map<std::string, std::array<int, 3>> prefixes;
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string& name = channels[i].name;
        const size_t dot = name.find_last_of('.');
        const std::string prefix = dot == std::string::npos ? std::string() : name.substr(0, dot);
        const std::string suffix = dot == std::string::npos ? name : name.substr(dot + 1);
        std::array<int, 3>& places = prefixes.try_emplace(prefix, std::array<int, 3>{-1, -1, -1}).first->second;
        for (const SRule& rule : rules)
            if (matches(rule, suffix, channels[i].type)) {
                c.schemes[i] = rule.scheme;
                if (rule.csc >= 0)
                    places[size_t(rule.csc)] = int(i);
            }
    }
    // (Three channels of one sampling alone.)
    const auto alike = [&channels](int a, int b) {
        return channels[size_t(a)].xSampling == channels[size_t(b)].xSampling &&
               channels[size_t(a)].ySampling == channels[size_t(b)].ySampling;
    };
    for (const auto& [prefix, places] : prefixes)
        if (places[0] >= 0 && places[1] >= 0 && places[2] >= 0 && alike(places[0], places[1]) &&
            alike(places[0], places[2]))
            c.sets.push_back(places);
    return c;
}

uint64_t le64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// A chunk's counts and rules as the codec reads them.
struct SHead {
    uint64_t version = 0, unknownBytes = 0, unknownPacked = 0, acPacked = 0, dcPacked = 0, runsPacked = 0,
             runsBytes = 0, runsOut = 0, acCount = 0, dcCount = 0, acCoding = 0;
    size_t dataAt = kHeadBytes; // where the unknown channels' stream begins
    SExrDwaClasses classes;
};

// The chunk's counts checked against each other and the chunk, its rules
// read (or the older rules taken) and its channels sorted; Holds where the
// codec goes on to its buffers, Fails where it throws first.
EExrChunk readHead(const unsigned char* data, size_t size, const SExrDwaCodec& codec, SHead& h)
{
    if (size < kHeadBytes)
        return EExrChunk::Fails;
    uint64_t n[kCounts];
    for (size_t i = 0; i < kCounts; ++i)
        n[i] = le64(data + 8 * i);
    h.version = n[0];
    h.unknownBytes = n[1];
    h.unknownPacked = n[2];
    h.acPacked = n[3];
    h.dcPacked = n[4];
    h.runsPacked = n[5];
    h.runsBytes = n[6];
    h.runsOut = n[7];
    h.acCount = n[8];
    h.dcCount = n[9];
    h.acCoding = n[10];
    // Each part within the chunk, then all of them (sizes under 2^31: no
    // sum wraps).
    for (const uint64_t part : {h.unknownPacked, h.acPacked, h.dcPacked, h.runsPacked})
        if (part > size)
            return EExrChunk::Fails;
    const uint64_t packed = h.unknownPacked + h.acPacked + h.dcPacked + h.runsPacked;
    if (packed > size - kHeadBytes)
        return EExrChunk::Fails;
    for (size_t i = 1; i < 10; ++i)
        if (n[i] >> 63)
            return EExrChunk::Fails;
    if (h.version < 2) {
        h.classes = sorted(olderRules(), codec.channels);
        h.dataAt = kHeadBytes;
        return EExrChunk::Holds;
    }
    // The rules: their bytes (counting these two), then each rule's suffix
    // (ending at a zero), a byte of csc place, scheme and case, a byte of
    // type.
    if (size - kHeadBytes < 2)
        return EExrChunk::Undefined; // the codec reads its count past the chunk
    unsigned left = unsigned(data[kHeadBytes]) | unsigned(data[kHeadBytes + 1]) << 8;
    if (left < 2 || size - kHeadBytes < left || size - kHeadBytes - left < packed)
        return EExrChunk::Fails;
    left -= 2;
    size_t at = kHeadBytes + 2;
    std::vector<SRule> rules;
    while (left > 0) {
        // The suffix: up to min(left, 255) + 1 characters, ending after a
        // zero. Those at the chunk's end and past it fail by its length.
        const size_t most = std::min<size_t>(left, 255) + 1;
        size_t length = 0, read = 0;
        while (read < most) {
            if (at + read >= size)
                return EExrChunk::Fails;
            if (data[at + read++] == 0)
                break;
            ++length;
        }
        if (left < length + 3)
            return EExrChunk::Fails;
        SRule rule;
        rule.suffix.assign(reinterpret_cast<const char*>(data + at), length);
        at += read;
        const int value = int(static_cast<signed char>(data[at]));
        const int type = int(static_cast<signed char>(data[at + 1]));
        at += 2;
        rule.csc = (value >> 4) - 1;
        if (rule.csc < -1 || rule.csc >= 3)
            return EExrChunk::Fails;
        rule.scheme = (value >> 2) & 3;
        if (rule.scheme >= kSchemes)
            return EExrChunk::Fails;
        rule.anyCase = (value & 1) != 0;
        if (type < 0 || type >= 3)
            return EExrChunk::Fails;
        rule.type = type;
        left -= unsigned(length + 3);
        rules.push_back(std::move(rule));
    }
    h.dataAt = at;
    h.classes = sorted(rules, codec.channels);
    // A later version fails after the codec has taken its buffers.
    return h.version > 2 ? EExrChunk::Fails : EExrChunk::Holds;
}

// The codec's buffers for a chunk's classes, as it sizes them.
struct SBuffers {
    uint64_t ac = 0, dc = 0, runs = 0, runsOut = 0, unknown = 0;
    unsigned lossy = 0;
};

uint64_t blocksOf(uint64_t n)
{
    return uint64_t(std::ceil(float(n) / 8.0f));
}

SBuffers buffersOf(const SExrDwaCodec& codec, const SExrDwaClasses& classes)
{
    SBuffers b;
    const uint64_t blocks = blocksOf(codec.lines) * blocksOf(codec.windowWidth);
    const uint64_t pixels = codec.lines * codec.windowWidth;
    uint64_t unknown = 0;
    for (size_t i = 0; i < classes.schemes.size(); ++i) {
        const uint64_t bytes = pixels * (codec.channels[i].type == 1 ? 2u : 4u);
        if (classes.schemes[i] == kLossy)
            ++b.lossy;
        else if (classes.schemes[i] == kRuns) {
            b.runs += 2 * bytes;
            b.runsOut += bytes;
        } else
            unknown += bytes;
    }
    b.ac = blocks * 63 * 2 * b.lossy;
    b.dc = blocks * 2 * b.lossy;
    b.unknown = unknown ? uint64_t(compressBound(uLong(unknown))) : 0;
    return b;
}

// The AC values as the codec's lossy decoders read them: each set of
// channels (three, or one lossy channel alone) reads its blocks in turn
// (of 8 x 8 of the channel's samples in the chunk, the first channel's in a
// set),
// each block of a channel values until it holds its 63 coefficients: a
// value of 0xff00 ends the block, 0xffnn passes nn coefficients, any other
// value is one coefficient. A decoder stops at the chunk's count of values
// past where it began: the first decoder at the chunk's last value (it
// fails), a later one past it, reading what the codec's buffer held before
// (Undefined).
class CAcWalk {
public:
    CAcWalk(const SExrDwaClasses& classes, const std::vector<SExrChunkChannel>& samples)
    {
        const auto blocks = [&samples](int c) {
            return blocksOf(samples[size_t(c)].across) * blocksOf(samples[size_t(c)].down);
        };
        std::vector<bool> inSet(classes.schemes.size(), false);
        for (const auto& set : classes.sets) {
            m_reads.push_back(blocks(set[0]) * 3);
            for (int c : set)
                inSet[size_t(c)] = true;
        }
        for (size_t i = 0; i < classes.schemes.size(); ++i)
            if (classes.schemes[i] == kLossy && !inSet[i])
                m_reads.push_back(blocks(int(i)));
        next();
    }

    bool done() const { return m_done; }

    // The next values of the codec's buffer, in order: `n` of them, the
    // i-th as value(i).
    template <class Value>
    void take(Value value, size_t n)
    {
        size_t i = 0;
        while (i < n && !m_done) {
            // A block's values: no check but its count until it is whole.
            while (i < n) {
                const unsigned x = value(i++);
                if (x == 0xff00u)
                    m_coefficient = 64;
                else if ((x >> 8) == 0xffu)
                    m_coefficient += x & 0xffu;
                else
                    ++m_coefficient;
                if (m_coefficient >= 64)
                    break;
            }
            m_read += i - m_taken;
            m_taken = i;
            if (m_coefficient >= 64)
                endBlock();
        }
        m_taken = 0;
    }

    // The walk's verdict once every value has been taken.
    EExrChunk verdict() const
    {
        if (m_done)
            return EExrChunk::Holds;
        // A decoder wants the value past the chunk's count.
        return m_start == 0 ? EExrChunk::Fails : EExrChunk::Undefined;
    }

private:
    void next()
    {
        while (m_decoder < m_reads.size() && m_reads[m_decoder] == 0)
            ++m_decoder;
        if (m_decoder == m_reads.size()) {
            m_done = true;
            return;
        }
        m_blocksLeft = m_reads[m_decoder];
        m_start = m_read;
        m_coefficient = 1;
    }

    void endBlock()
    {
        m_coefficient = 1;
        if (--m_blocksLeft == 0) {
            ++m_decoder;
            next();
        }
    }

    std::vector<uint64_t> m_reads; // each decoder's blocks (of each of its channels)
    size_t m_decoder = 0;
    uint64_t m_blocksLeft = 0, m_start = 0, m_read = 0;
    size_t m_taken = 0;
    unsigned m_coefficient = 1;
    bool m_done = false;
};

// The AC values' bytes as they are inflated (two bytes each, little-endian
// on the machines the program runs on), the last odd byte kept for the next
// window.
struct SAcSink {
    CAcWalk* walk = nullptr;
    int carry = -1;
};

void takeAcBytes(void* sink, const unsigned char* bytes, size_t n)
{
    SAcSink& s = *static_cast<SAcSink*>(sink);
    if (s.walk->done() || n == 0)
        return;
    if (s.carry >= 0) {
        const unsigned v = unsigned(s.carry) | unsigned(bytes[0]) << 8;
        s.walk->take([v](size_t) { return v; }, 1);
        s.carry = -1;
        ++bytes;
        --n;
    }
    s.walk->take([bytes](size_t i) { return unsigned(bytes[2 * i]) | unsigned(bytes[2 * i + 1]) << 8; }, n / 2);
    if (n % 2)
        s.carry = bytes[n - 1];
}

// The run-length channels' bytes as the codec undoes their runs: a count n
// of 0..127 then a byte (n + 1 bytes), or a count of -1..-128 then as many
// bytes; no run may pass the stream's bytes or the channels' bytes.
struct SRunSink {
    int64_t in = 0, out = 0; // bytes left of the stream and of the channels
    uint64_t literal = 0;   // bytes of a literal run still to pass
    bool byte = false;      // the byte of a run still to pass
    bool failed = false;
};

void takeRunBytes(void* sink, const unsigned char* bytes, size_t n)
{
    SRunSink& s = *static_cast<SRunSink*>(sink);
    size_t i = 0;
    while (i < n && !s.failed) {
        if (s.literal) {
            const size_t k = size_t(std::min<uint64_t>(s.literal, n - i));
            s.literal -= k;
            i += k;
            continue;
        }
        if (s.byte) {
            s.byte = false;
            ++i;
            continue;
        }
        const int count = int(static_cast<signed char>(bytes[i++]));
        if (count < 0) {
            s.in -= 1 - count;
            s.out += count;
            s.literal = uint64_t(-count);
        } else {
            s.in -= 2;
            s.out -= count + 1;
            s.byte = true;
        }
        if (s.in < 0 || s.out < 0)
            s.failed = true;
    }
}

// The AC values of OpenEXR's Huffman coding, handed to the walk as the
// Huffman data's judge decodes them.
class CAcValues final : public CExrValues {
public:
    explicit CAcValues(CAcWalk& walk) : m_walk(walk) {}
    bool Take(const uint16_t* values, size_t n) override
    {
        m_walk.take([values](size_t i) { return unsigned(values[i]); }, n);
        return !m_walk.done();
    }

private:
    CAcWalk& m_walk;
};

// The verdicts of a chunk's parts, in the codec's order: one that fails
// fails the chunk whatever came before; one undefined makes it undefined;
// one not judged leaves it Unsure.
struct SVerdict {
    bool fails = false, undefined = false, unsure = false;
    void add(EExrChunk e)
    {
        fails |= e == EExrChunk::Fails;
        undefined |= e == EExrChunk::Undefined;
        unsure |= e == EExrChunk::Unsure;
    }
    EExrChunk result() const
    {
        return fails ? EExrChunk::Fails : undefined ? EExrChunk::Undefined : unsure ? EExrChunk::Unsure : EExrChunk::Holds;
    }
};

EExrChunk inflated(uint64_t got, bool holds)
{
    return got == kExrInflateUnsure ? EExrChunk::Unsure
           : got == kExrInflateFails || !holds ? EExrChunk::Fails
                                               : EExrChunk::Holds;
}

} // namespace

bool ExrDwaClasses(const unsigned char* data, size_t size, const SExrDwaCodec& codec, SExrDwaClasses& classes)
{
    SHead h;
    if (readHead(data, size, codec, h) != EExrChunk::Holds)
        return false;
    classes = std::move(h.classes);
    return true;
}

EExrChunk ExrDwaChunk(const unsigned char* data, size_t size, const SExrDwaCodec& codec,
                      const std::vector<SExrChunkChannel>& samples)
{
    SHead h;
    const EExrChunk head = readHead(data, size, codec, h);
    if (head != EExrChunk::Holds)
        return head;
    // The codec decodes by the channel sets of the first chunk it sorted
    // (which, with several codecs, depends on the reader's threads).
    if (!(h.classes == codec.classes))
        return EExrChunk::Undefined;
    const SBuffers b = buffersOf(codec, h.classes);
    // The codec's output buffer, sized in int.
    if (codec.lineBytes * codec.lines > uint64_t(INT_MAX))
        return EExrChunk::Undefined;
    SVerdict v;
    const unsigned char* unknown = data + h.dataAt;
    const unsigned char* ac = unknown + h.unknownPacked;
    const unsigned char* dc = ac + h.acPacked;
    const unsigned char* runs = dc + h.dcPacked;

    // The channels kept as they are: a stream of at most its count of bytes
    // (fewer pass: the codec copies what its buffer holds).
    if (h.unknownPacked > 0) {
        if (h.unknownBytes > b.unknown)
            return EExrChunk::Fails;
        v.add(inflated(ExrInflate(unknown, size_t(h.unknownPacked), h.unknownBytes), true));
    }

    // The AC values, walked as they come.
    CAcWalk walk(h.classes, samples);
    EExrChunk acWalk = EExrChunk::Holds;
    if (h.acPacked > 0) {
        if (b.lossy == 0 || h.acCount * 2 > b.ac)
            return EExrChunk::Fails;
        if (h.acCoding != kAcZlib && h.acCoding != kAcHuffman)
            return EExrChunk::Fails;
        if (h.acCount > uint64_t(INT_MAX)) {
            // The codec casts the count to int.
            acWalk = EExrChunk::Undefined;
        } else if (h.acCoding == kAcZlib) {
            SAcSink sink;
            sink.walk = &walk;
            const uint64_t got = ExrInflate(ac, size_t(h.acPacked), h.acCount * 2, takeAcBytes, &sink);
            v.add(inflated(got, got == h.acCount * 2));
            acWalk = walk.verdict();
        } else {
            CAcValues values(walk);
            const EExrChunk huffman = ExrHuffmanData(ac, size_t(h.acPacked), h.acCount, &values);
            v.add(huffman);
            if (huffman == EExrChunk::Holds)
                acWalk = walk.verdict();
        }
    } else {
        // The codec's buffer holds no values of this chunk: a first decoder
        // fails at once where the count is 0, anything else reads what an
        // earlier chunk left.
        acWalk = walk.done() ? EExrChunk::Holds : h.acCount == 0 ? EExrChunk::Fails : EExrChunk::Undefined;
    }

    // The DC values: exactly their count, inflated within the codec's
    // buffer.
    if (h.dcPacked > 0) {
        if (h.dcCount * 2 > b.dc)
            return EExrChunk::Fails;
        const uint64_t got = ExrInflate(dc, size_t(h.dcPacked), b.dc);
        v.add(inflated(got, got == h.dcCount * 2));
    } else if (h.dcCount != 0) {
        return EExrChunk::Fails;
    }

    // The run-length channels: a stream of exactly its count of bytes, whose
    // runs give exactly the channels' count.
    if (h.runsOut > 0) {
        if (h.runsBytes > b.runs || h.runsOut > b.runsOut)
            return EExrChunk::Fails;
        if (h.runsBytes > uint64_t(INT_MAX) || h.runsOut > uint64_t(INT_MAX))
            v.add(EExrChunk::Undefined); // (the codec casts them to int)
        else {
            SRunSink sink;
            sink.in = int64_t(h.runsBytes);
            sink.out = int64_t(h.runsOut);
            const uint64_t got = ExrInflate(runs, size_t(h.runsPacked), h.runsBytes, takeRunBytes, &sink);
            v.add(inflated(got, got == h.runsBytes));
            if (got == h.runsBytes && (sink.failed || sink.out != 0))
                v.add(EExrChunk::Fails);
        }
    }

    // The sets decoded three together must be lossy, all three.
    for (const auto& set : h.classes.sets)
        for (int c : set)
            if (h.classes.schemes[size_t(c)] != kLossy)
                v.add(EExrChunk::Fails);
    v.add(acWalk);
    return v.result();
}
