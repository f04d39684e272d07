#include "document/loader/exrhuffman.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The symbols of OpenEXR's Huffman codes: every 16-bit value and one more,
// the run code (the largest symbol of a table).
constexpr int kSymbols = (1 << 16) + 1;
// Code lengths are stored in 6 bits; 59..62 stand for runs of 2..5 unused
// symbols, 63 for a run of 6..261 given by the next 8 bits.
constexpr int kShortRun = 59, kLongRun = 63, kShortestLongRun = 6;
constexpr int kLongestCode = 58;

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t be64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

// The verdict of a decode, or that it goes on.
enum class EStep { On, Holds, Fails, Undefined, Unsure };

EExrChunk verdict(EStep s)
{
    return s == EStep::Holds       ? EExrChunk::Holds
           : s == EStep::Fails     ? EExrChunk::Fails
           : s == EStep::Undefined ? EExrChunk::Undefined
                                   : EExrChunk::Unsure;
}

// The values a decode makes: counted only (Take false), or handed to a
// taker a window at a time, until it wants no more.
template <bool Take>
struct SValuesOut {
    explicit SValuesOut(CExrValues*) {}
    void Value(unsigned) {}
    void Repeat(unsigned, uint64_t) {}
    void Flush() {}
};

template <>
struct SValuesOut<true> {
    explicit SValuesOut(CExrValues* taker) : to(taker) {}
    void Value(unsigned v)
    {
        window[n++] = uint16_t(v);
        if (n == kWindow)
            Flush();
    }
    void Repeat(unsigned v, uint64_t count)
    {
        for (; count > 0 && wants; --count)
            Value(v);
    }
    void Flush()
    {
        if (wants && n > 0)
            wants = to->Take(window, n);
        n = 0;
    }

    static constexpr size_t kWindow = 4096;
    CExrValues* to;
    uint16_t window[kWindow];
    size_t n = 0;
    bool wants = true;
};

// ---------------------------------------------------------------------------
// The fast decoder: codes read 64 bits at a time, left-justified; a code of
// up to 12 bits through a table, a longer one by its length's first code.
class CFastHuffman {
public:
    static constexpr int kTableBits = 12;

    // Reads the code table of symbols `first`..`last` from `table` (at most
    // `bytes` bytes); false where OpenEXR's decoder throws. `used` is set
    // to the table's bytes.
    bool Read(const unsigned char* table, int bytes, int first, int last, size_t& used);
    // Decodes `bits` bits at `src` to `values` values (the run code is
    // `runSymbol`), handing them to `out`.
    template <bool Take>
    EStep Decode(const unsigned char* src, int bits, int values, int runSymbol, SValuesOut<Take>& out) const;

private:
    struct SBits {
        uint64_t buffer = 0, back = 0;
        int bufferBits = 0, backBits = 0;
        const unsigned char* at = nullptr;
        int left = 0; // source bits not yet in either word
    };
    static bool refill(SBits& s, int bits);

    uint64_t m_ljBase[kLongestCode + 1] = {};
    uint64_t m_ljOffset[kLongestCode + 1] = {};
    int m_tableSymbol[1 << kTableBits] = {};
    unsigned char m_tableLength[1 << kTableBits] = {};
    uint64_t m_tableMin = 0;
    int m_numSymbols = 0;
    int m_minLength = 255, m_maxLength = 0;
    std::vector<int> m_idToSymbol;
};

bool CFastHuffman::Read(const unsigned char* table, int bytes, int first, int last, size_t& used)
{
    std::vector<uint32_t> symbols; // symbol << 6 | length
    uint64_t base[kLongestCode + 1], offset[kLongestCode + 1];
    uint64_t count[kLongestCode + 1];
    for (int i = 0; i <= kLongestCode; ++i) {
        count[i] = 0;
        base[i] = ~uint64_t(0);
        offset[i] = 0;
    }
    const unsigned char* at = table;
    uint64_t bits = 0;
    int nBits = 0;
    const auto read = [&](int n) {
        while (nBits < n) {
            bits = bits << 8 | *at++;
            nBits += 8;
        }
        nBits -= n;
        return (bits >> nBits) & ((uint64_t(1) << n) - 1);
    };
    for (uint64_t symbol = uint64_t(first); symbol <= uint64_t(last); ++symbol) {
        // (The bytes are checked before each length, whatever bits are
        // still at hand.)
        if (at - table >= bytes)
            return false;
        const uint64_t length = read(6);
        if (length == uint64_t(kLongRun)) {
            if (at - table >= bytes)
                return false;
            const int run = int(read(8)) + kShortestLongRun;
            if (symbol + uint64_t(run) > uint64_t(last + 1))
                return false;
            symbol += uint64_t(run) - 1;
        } else if (length >= uint64_t(kShortRun)) {
            const int run = int(length) - kShortRun + 2;
            if (symbol + uint64_t(run) > uint64_t(last + 1))
                return false;
            symbol += uint64_t(run) - 1;
        } else if (length != 0) {
            symbols.push_back(uint32_t(symbol << 6 | length));
            m_minLength = std::min(m_minLength, int(length));
            m_maxLength = std::max(m_maxLength, int(length));
            ++count[length];
        }
    }
    // Codes of the longest length are left out of the count (and so make
    // the table fail below).
    for (int i = 0; i < kLongestCode; ++i)
        m_numSymbols += int(count[i]);
    used = size_t(at - table);

    // Each length's first code (the longest codes are the lowest), in
    // doubles as OpenEXR works it out.
    {
        double share[kLongestCode + 1];
        for (int l = m_minLength; l <= m_maxLength; ++l)
            share[l] = double(count[l]) * double(2ll << (m_maxLength - l));
        for (int l = m_minLength; l <= m_maxLength; ++l) {
            double sum = 0;
            for (int k = l + 1; k <= m_maxLength; ++k)
                sum += share[k];
            sum /= double(2ll << (m_maxLength - l));
            base[l] = uint64_t(std::ceil(sum));
        }
    }
    if (m_maxLength <= kLongestCode)
        offset[m_maxLength] = 0;
    for (int i = m_maxLength - 1; i >= m_minLength; --i)
        offset[i] = offset[i + 1] + count[i + 1];

    m_idToSymbol.assign(size_t(m_numSymbols), 0);
    uint64_t next[kLongestCode + 1];
    for (int i = 0; i <= kLongestCode; ++i)
        next[i] = ~uint64_t(0);
    for (int i = m_minLength; i <= m_maxLength; ++i)
        next[i] = offset[i];
    for (const uint32_t s : symbols) {
        const int length = int(s & 63);
        if (next[length] >= uint64_t(m_numSymbols))
            return false;
        m_idToSymbol[size_t(next[length]++)] = int(s >> 6);
    }

    for (int i = 0; i <= kLongestCode; ++i)
        m_ljBase[i] = base[i] != ~uint64_t(0) ? base[i] << (64 - i) : ~uint64_t(0);
    m_ljOffset[0] = offset[0] - m_ljBase[0];
    for (int i = 1; i <= kLongestCode; ++i)
        m_ljOffset[i] = offset[i] - (m_ljBase[i] >> (64 - i));
    for (uint64_t i = 0; i < (uint64_t(1) << kTableBits); ++i) {
        const uint64_t value = i << (64 - kTableBits);
        m_tableSymbol[i] = 0xffff;
        m_tableLength[i] = 0;
        for (int length = m_minLength; length <= m_maxLength; ++length)
            if (m_ljBase[length] <= value) {
                m_tableLength[i] = (unsigned char)length;
                const uint64_t id = m_ljOffset[length] + (value >> (64 - length));
                if (id >= uint64_t(m_numSymbols))
                    return false;
                m_tableSymbol[i] = m_idToSymbol[size_t(id)];
                break;
            }
    }
    int minIndex = kTableBits;
    while (minIndex > 0 && m_ljBase[minIndex] == ~uint64_t(0))
        --minIndex;
    m_tableMin = m_ljBase[minIndex];
    return true;
}

// Fills the low `bits` bits of the buffer from the word behind it, and that
// word from the source (zeros past its end); false where OpenEXR's shifts
// would be undefined.
bool CFastHuffman::refill(SBits& s, int bits)
{
    if (bits < 1 || bits > 64)
        return false;
    s.buffer |= s.back >> (64 - bits);
    if (s.backBits < bits) {
        bits -= s.backBits;
        if (s.left >= 64) {
            s.back = be64(s.at);
            s.at += 8;
            s.left -= 64;
        } else {
            s.back = 0;
            int shift = 56;
            while (s.left > 0) {
                s.back |= uint64_t(*s.at) << shift;
                ++s.at;
                shift -= 8;
                s.left -= 8;
            }
            if (s.left < 0)
                s.left = 0;
        }
        s.backBits = 64;
        s.buffer |= s.back >> (64 - bits);
    }
    if (s.backBits <= bits)
        s.back = 0;
    else
        s.back <<= bits;
    s.backBits -= bits;
    return true;
}

template <bool Take>
EStep CFastHuffman::Decode(const unsigned char* src, int bits, int values, int runSymbol, SValuesOut<Take>& out) const
{
    SBits s;
    s.buffer = be64(src);
    s.bufferBits = 64;
    s.back = be64(src + 8);
    s.backBits = 64;
    s.at = src + 16;
    s.left = bits - 128;
    // The common codes by the buffer's first 12 bits: of the table, of some
    // bits, not the run code (0 for others). Whether the table is taken
    // follows from those bits too, its least entry being a code of at most
    // 12 bits followed by zeros (unless the table has no such code: then
    // every code goes the long way).
    unsigned char common[1 << kTableBits] = {};
    if (m_tableMin != ~uint64_t(0))
        for (size_t i = size_t(m_tableMin >> (64 - kTableBits)); i < (size_t(1) << kTableBits); ++i)
            if (m_tableSymbol[i] != runSymbol && m_tableLength[i] <= kTableBits)
                common[i] = m_tableLength[i];
    int done = 0;
    unsigned previous = 0; // the last value, which a run repeats
    bool zerosAhead = false;
    while (done < values) {
        // (At least 12 bits are at hand at each code.)
        const int quick = zerosAhead ? 0 : common[s.buffer >> (64 - kTableBits)];
        if (quick != 0) {
            if constexpr (Take) {
                previous = unsigned(m_tableSymbol[s.buffer >> (64 - kTableBits)]);
                out.Value(previous);
            }
            s.buffer <<= quick;
            s.bufferBits -= quick;
            ++done;
            if (s.bufferBits < kTableBits) {
                if (!refill(s, 64 - s.bufferBits))
                    return EStep::Undefined;
                s.bufferBits = 64;
                zerosAhead = s.left == 0 && s.buffer == 0 && s.back == 0;
            }
            continue;
        }
        // Past the data's end, every word is zeros: the code they make comes
        // back for ever, so the first one decoded from there decides.
        const bool zeros = s.left == 0 && s.buffer == 0 && s.back == 0;
        int length = 0, symbol = 0;
        if (m_tableMin <= s.buffer) {
            const size_t index = size_t(s.buffer >> (64 - kTableBits));
            length = m_tableLength[index];
            symbol = m_tableSymbol[index];
        } else {
            if (s.bufferBits < 64) {
                if (!refill(s, 64 - s.bufferBits))
                    return EStep::Undefined;
                s.bufferBits = 64;
            }
            length = kTableBits + 1;
            while (m_ljBase[length] > s.buffer && length <= m_maxLength)
                ++length;
            if (length > m_maxLength)
                return EStep::Fails;
            const uint64_t id = m_ljOffset[length] + (s.buffer >> (64 - length));
            if (id >= uint64_t(m_numSymbols))
                return EStep::Fails;
            symbol = m_idToSymbol[size_t(id)];
        }
        // (A code longer than the bits at hand leaves OpenEXR's count of
        // them negative, and its next shift undefined.)
        if (length > s.bufferBits)
            return EStep::Undefined;
        s.buffer = length < 64 ? s.buffer << length : 0;
        s.bufferBits -= length;
        if (symbol == runSymbol) {
            if (s.bufferBits < 8) {
                if (!refill(s, 64 - s.bufferBits))
                    return EStep::Undefined;
                s.bufferBits = 64;
            }
            const int run = int(s.buffer >> 56);
            if (done < 1 || done + run > values || run <= 0)
                return EStep::Fails;
            out.Repeat(previous, uint64_t(run));
            done += run;
            s.buffer <<= 8;
            s.bufferBits -= 8;
        } else if (length == 0 || zeros) {
            // A code of no bits, or the zeros' code: the same value to the
            // end.
            previous = unsigned(symbol);
            out.Repeat(previous, uint64_t(values - done));
            done = values;
        } else {
            previous = unsigned(symbol);
            out.Value(previous);
            ++done;
        }
        if (s.bufferBits < kTableBits) {
            if (!refill(s, 64 - s.bufferBits))
                return EStep::Undefined;
            s.bufferBits = 64;
        }
    }
    // The data must have been read to their end.
    return s.left != 0 ? EStep::Fails : EStep::Holds;
}

// ---------------------------------------------------------------------------
// The table decoder, for data of up to 128 bits: codes of up to 14 bits
// through a table, longer ones searched in the lists of their first 14 bits.
constexpr int kDecodeBits = 14;
constexpr int kDecodeSize = 1 << kDecodeBits;
constexpr int kDecodeMask = kDecodeSize - 1;

struct SDecodeEntry {
    int length = 0;  // of a short code
    int symbol = 0;  // of a short code
    int longs = 0;   // long codes of these first bits
    int firstLong = 0;
};

template <bool Take>
EStep tableDecode(const unsigned char* data, int size, int first, int last, int nBits, int values, SValuesOut<Take>& taken)
{
    const int ni = size - 20;
    const unsigned char* table = data + 20;
    // The code lengths of symbols first..last (OpenEXR reads one byte past
    // the table's bytes before it notices them missing, and then fails
    // whatever that byte holds).
    const int symbolCount = last >= first ? last - first + 1 : 0;
    std::vector<uint64_t> code(size_t(symbolCount), 0);
    int p = 0;
    uint64_t c = 0;
    int lc = 0;
    bool past = false;
    const auto bitsOf = [&](int n) -> uint64_t {
        while (lc < n) {
            if (p >= ni) {
                past = true;
                return 0;
            }
            c = c << 8 | table[p++];
            lc += 8;
        }
        lc -= n;
        return (c >> lc) & ((uint64_t(1) << n) - 1);
    };
    for (int s = first; s <= last; ++s) {
        if (p > ni)
            return EStep::Fails;
        const uint64_t l = bitsOf(6);
        if (past)
            return EStep::Fails;
        code[size_t(s - first)] = l;
        if (l == uint64_t(kLongRun) || l >= uint64_t(kShortRun)) {
            int run = 0;
            if (l == uint64_t(kLongRun)) {
                if (p > ni)
                    return EStep::Fails;
                run = int(bitsOf(8)) + kShortestLongRun;
                if (past)
                    return EStep::Fails;
            } else {
                run = int(l) - kShortRun + 2;
            }
            if (s + run > last + 1)
                return EStep::Fails;
            for (int k = 0; k < run; ++k)
                code[size_t(s - first + k)] = 0;
            s += run - 1;
        }
    }
    // Canonical codes: the longest lengths take the lowest codes.
    uint64_t n[kLongestCode + 1] = {};
    for (const uint64_t l : code)
        ++n[l];
    uint64_t next = 0;
    for (int i = kLongestCode; i > 0; --i) {
        const uint64_t nc = (next + n[i]) >> 1;
        n[i] = next;
        next = nc;
    }
    for (uint64_t& l : code)
        if (l > 0)
            l = l | (n[l]++ << 6);

    const int rest = ni - p;
    if (rest > INT_MAX / 8)
        return EStep::Undefined; // (OpenEXR's bit count of the rest overflows)
    if (nBits > 8 * rest)
        return EStep::Fails;

    // The decoding table, entry by entry as OpenEXR fills it (a clash fails).
    std::vector<SDecodeEntry> dec(kDecodeSize);
    std::vector<std::pair<int, int>> longs; // (entry, symbol), in symbol order
    for (int s = first; s <= last; ++s) {
        const uint64_t hc = code[size_t(s - first)];
        const uint64_t cv = hc >> 6;
        const int l = int(hc & 63);
        if (cv >> l)
            return EStep::Fails;
        if (l > kDecodeBits) {
            SDecodeEntry& e = dec[size_t(cv >> (l - kDecodeBits))];
            if (e.length)
                return EStep::Fails;
            ++e.longs;
            longs.emplace_back(int(cv >> (l - kDecodeBits)), s);
        } else if (l) {
            const size_t from = size_t(cv << (kDecodeBits - l));
            for (size_t i = 0; i < (size_t(1) << (kDecodeBits - l)); ++i) {
                SDecodeEntry& e = dec[from + i];
                if (e.length || e.longs)
                    return EStep::Fails;
                e.length = l;
                e.symbol = s;
            }
        }
    }
    // Each entry's long codes together, in symbol order.
    std::vector<int> longSymbols(longs.size());
    {
        int at = 0;
        for (SDecodeEntry& e : dec) {
            e.firstLong = at;
            at += e.longs;
        }
        std::vector<int> filled(kDecodeSize, 0);
        for (const auto& [entry, symbol] : longs)
            longSymbols[size_t(dec[size_t(entry)].firstLong + filled[size_t(entry)]++)] = symbol;
    }

    // The decode, counting values; bytes read past the data's bits (by a
    // run's count) are the caller's bytes up to `size`.
    const unsigned char* in = table + p;
    const unsigned char* const ie = in + (nBits + 7) / 8;
    const unsigned char* const end = data + size;
    const int rlc = last;
    int out = 0;
    unsigned previous = 0; // the last value, which a run repeats
    c = 0;
    lc = 0;
    bool beyond = false;
    const auto getChar = [&] {
        if (in >= end) {
            beyond = true;
            return;
        }
        c = c << 8 | *in++;
        lc += 8;
    };
    // A decoded symbol: a value, or the run code with its count of copies
    // of the last value.
    const auto put = [&](int symbol) -> EStep {
        if (symbol == rlc) {
            if (lc < 8) {
                getChar();
                if (beyond)
                    return EStep::Undefined;
            }
            lc -= 8;
            const int cs = int((unsigned char)(c >> lc));
            if (out + cs > values || out - 1 < 0)
                return EStep::Fails;
            taken.Repeat(previous, uint64_t(cs));
            out += cs;
        } else if (out < values) {
            previous = unsigned(symbol);
            taken.Value(previous);
            ++out;
        } else {
            return EStep::Fails;
        }
        return EStep::On;
    };
    // A code of the table (of up to 14 bits): fails where the bits at hand
    // are fewer than its length.
    const auto shortCode = [&](const SDecodeEntry& e) -> EStep {
        lc -= e.length;
        return lc < 0 ? EStep::Fails : put(e.symbol);
    };
    while (in < ie) {
        getChar();
        while (lc >= kDecodeBits) {
            const SDecodeEntry& e = dec[size_t((c >> (lc - kDecodeBits)) & kDecodeMask)];
            if (e.length) {
                const EStep s = shortCode(e);
                if (s != EStep::On)
                    return s;
            } else {
                if (!e.longs)
                    return EStep::Fails;
                int j = 0;
                for (; j < e.longs; ++j) {
                    const int symbol = longSymbols[size_t(e.firstLong + j)];
                    const uint64_t hc = code[size_t(symbol - first)];
                    const int l = int(hc & 63);
                    while (lc < l && in < ie)
                        getChar();
                    if (lc >= l && (hc >> 6) == ((c >> (lc - l)) & ((uint64_t(1) << l) - 1))) {
                        lc -= l;
                        const EStep s = put(symbol);
                        if (s != EStep::On)
                            return s;
                        break;
                    }
                }
                if (j == e.longs)
                    return EStep::Fails;
            }
        }
    }
    // The last short codes, the padding bits dropped.
    const int i = (8 - nBits) & 7;
    c >>= i;
    lc -= i;
    while (lc > 0) {
        const SDecodeEntry& e = dec[size_t((c << (kDecodeBits - lc)) & kDecodeMask)];
        if (!e.length)
            return EStep::Fails;
        const EStep s = shortCode(e);
        if (s != EStep::On)
            return s;
    }
    return out == values ? EStep::Holds : EStep::Fails;
}

// OpenEXR takes the fast decoder where it is built for the processor.
constexpr bool kFastDecoder =
#if defined(__x86_64__) || defined(__i386__)
    true;
#else
    false;
#endif

} // namespace

namespace {

template <bool Take>
EExrChunk huffmanData(const unsigned char* data, size_t size, uint64_t values, CExrValues* taker)
{
    SValuesOut<Take> out(taker);
    if (size > size_t(INT_MAX) || values > uint64_t(INT_MAX))
        return EExrChunk::Undefined; // (OpenEXR casts them to int)
    const int nCompressed = int(size), nRaw = int(values);
    if (nCompressed < 20)
        return nRaw != 0 ? EExrChunk::Fails : EExrChunk::Holds;
    const int first = int(le32(data)), last = int(le32(data + 4));
    const int nBits = int(le32(data + 12));
    if (first < 0 || first >= kSymbols || last < 0 || last >= kSymbols)
        return EExrChunk::Fails;
    // (A negative bit count of -7..-1 comes to no bytes.)
    const uint64_t nBytes = (uint64_t(int64_t(nBits)) + 7) / 8;
    if (nBytes > uint64_t(nCompressed - 20))
        return EExrChunk::Fails;
    if (kFastDecoder && nBits > 128) {
        std::unique_ptr<CFastHuffman> fast(new (std::nothrow) CFastHuffman);
        if (!fast)
            return EExrChunk::Unsure;
        size_t tableBytes = 0;
        if (!fast->Read(data + 20, nCompressed - 20, first, last, tableBytes))
            return EExrChunk::Fails;
        if (20 + tableBytes + nBytes > size)
            return EExrChunk::Fails;
        const EStep s = fast->Decode(data + 20 + tableBytes, nBits, nRaw, last, out);
        out.Flush();
        return verdict(s);
    }
    const EStep s = tableDecode(data, nCompressed, first, last, nBits, nRaw, out);
    out.Flush();
    return verdict(s);
}

} // namespace

EExrChunk ExrHuffmanData(const unsigned char* data, size_t size, uint64_t values, CExrValues* taker)
{
    return taker ? huffmanData<true>(data, size, values, taker) : huffmanData<false>(data, size, values, nullptr);
}

EExrChunk ExrPizChunk(const unsigned char* data, size_t size, const std::vector<SExrChunkChannel>& channels)
{
    if (size == 0)
        return EExrChunk::Unsure; // (OpenEXR reads an empty chunk as no pixels)
    uint64_t values = 0;
    for (const SExrChunkChannel& c : channels)
        values += c.across * c.down * (c.type == 1 ? 1u : 2u);
    if (size < 4)
        return EExrChunk::Fails;
    const unsigned minNonZero = unsigned(data[0]) | unsigned(data[1]) << 8;
    const unsigned maxNonZero = unsigned(data[2]) | unsigned(data[3]) << 8;
    // A bitmap of a bit for each 16-bit value: 8192 bytes.
    if (maxNonZero >= 8192)
        return EExrChunk::Fails;
    size_t at = 4;
    if (minNonZero <= maxNonZero) {
        const size_t bitmap = maxNonZero - minNonZero + 1;
        if (bitmap > size - at)
            return EExrChunk::Fails;
        at += bitmap;
    }
    if (size - at < 4)
        return EExrChunk::Fails;
    const int32_t length = int32_t(le32(data + at));
    at += 4;
    if (length < 0 || uint64_t(length) > size - at)
        return EExrChunk::Fails;
    return ExrHuffmanData(data + at, size_t(length), values);
}
