#include "document/loader/camerawalks.h"

#include "document/loader/mappedfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The camera library's bit reader (its getbithuff, for codings without
// markers): bits taken from a 32-bit buffer filled a byte at a time while
// it holds fewer than asked for. A code of a table is looked up in the
// next `n` bits (zeros past the file's end) and takes the bits its entry
// gives. Once the buffer is overdrawn (the file ended, or a code took more
// bits than were there) the library reads zeros for ever, taking nothing:
// the stream is short from there.
class CLibraryBits {
public:
    CLibraryBits(const CMappedFile& f, uint64_t at)
        : m_at(f.data() + std::min<uint64_t>(at, f.size())), m_end(f.data() + f.size())
    {
    }

    // The next n bits and past them: 0 and past none for n of 0 or over
    // 25, or once overdrawn; a negative n empties the buffer.
    unsigned get(int n)
    {
        if (n <= 0 || n > 25 || m_held < 0)
            return peek(n);
        const unsigned c = peek(n);
        m_held -= n;
        return c;
    }
    // A code of `table`, looked up in the next n bits: its value, past the
    // bits its entry gives (more than n too).
    unsigned get(int n, const uint16_t* table)
    {
        if (n <= 0 || n > 25 || m_held < 0)
            return peek(n);
        const unsigned c = table[peek(n)];
        m_held -= int(c >> 8);
        return c & 0xFF;
    }
    // The next n bits (zeros past the file's end), the buffer filled as
    // the library fills it.
    unsigned peek(int n)
    {
        if (n > 25)
            return 0;
        if (n < 0) {
            m_buffer = 0;
            m_held = 0;
            return 0;
        }
        if (n == 0 || m_held < 0)
            return 0;
        while (m_held < n && m_at < m_end) {
            m_buffer = (m_buffer << 8) + *m_at++;
            m_held += 8;
        }
        return m_held == 0 ? 0 : m_buffer << (32 - m_held) >> (32 - n);
    }
    // Past k bits after a peek.
    void take(int k) { m_held -= k; }
    bool overdrawn() const { return m_held < 0; }

private:
    const unsigned char* m_at;
    const unsigned char* const m_end;
    uint32_t m_buffer = 0;
    int m_held = 0;
};

// A place an offset read from a file points to: the camera library adds it
// to the base it counts from in four bytes, so that a sum past 2^32 wraps
// round to the file's start.
uint64_t fromBase(uint64_t base, uint32_t offset)
{
    return uint32_t(base + offset);
}

// An entry of the camera library's Pentax table that its build leaves
// unset (the library's table lies on the stack: such an entry is whatever
// was there).
constexpr uint16_t kUnset = 0xFFFF;

// The bytes of a value of each TIFF type as the camera library counts
// them (1 for a type it does not know).
unsigned typeSize(unsigned type)
{
    static constexpr uint8_t kTypeBytes[19] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 2, 8, 8, 8, 8};
    return kTypeBytes[type < 19 ? type : 0];
}

// The sensor's directory as the camera library takes it: the first whose
// sides are the sensor's, of the decoder's `compression`, with a strip (or
// the JPEG tag's offset, the later of the two as the library reads them).
// Its stream's offset and bits a sample; false where none is.
struct SSensorDirectory {
    uint64_t offset = 0;
    unsigned bits = 0;
};
bool sensorDirectory(const CCameraDirectories& t, uint64_t compression, uint64_t rawWidth, uint64_t rawHeight,
                     SSensorDirectory& s)
{
    for (uint64_t d : t.dirs()) {
        // None given, or 0: uncompressed, as 1.
        const uint64_t own = std::max<uint64_t>(t.number(t.find(d, 0x0103), 1), 1);
        if (t.number(t.find(d, 0x0100), 0) != rawWidth || t.number(t.find(d, 0x0101), 0) != rawHeight ||
            own != compression)
            continue;
        const uint64_t e = t.stream(d, false);
        if (!e)
            continue;
        s.offset = t.offset(e);
        s.bits = unsigned(t.number(t.find(d, 0x0102), 0));
        return true;
    }
    return false;
}

// Whether the camera library reads Olympus' notes as Olympus' under the
// maker's name as it reads it: "OLYMPUS" first, in any case.
bool olympusMake(std::string_view make)
{
    constexpr std::string_view kOlympus = "olympus";
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return make.size() >= kOlympus.size() &&
           std::equal(kOlympus.begin(), kOlympus.end(), make.begin(), [&](char a, char b) { return a == lower(b); });
}

// The tags of Olympus' notes whose directories (of the IFD type) the camera
// library reads in turn: the equipment's, the camera's settings, ...
bool isOlympusSubDirectory(unsigned tag)
{
    return tag == 0x2010 || tag == 0x2020 || tag == 0x2030 || tag == 0x2031 || tag == 0x2040 || tag == 0x2050 ||
           tag == 0x3000;
}

// Whether the camera library reads a Pentax table from the notes of a
// camera of this maker and model: never for the makers it has readings of
// its own for (Canon's, Nikon's, Fujifilm's, Nokia's, Leica's, by the
// names it takes for them); otherwise for Pentax's and Ricoh's cameras,
// known by the maker's name as they write it ("PENTAX...", "RICOH...": but
// not for a model beginning "GR" whose fourth byte is not 0, as Ricoh's
// "GR III", even after a NUL) or by a model beginning "PENTAX", case and
// all. Any other camera's notes leave the table at the file's start. The
// names are the library's 63 bytes, NULs and all.
bool pentaxTableInNotes(std::string_view make, std::string_view model)
{
    for (std::string_view own : {"Canon", "NIKON", "FUJI", "Nokia"})
        if (make.starts_with(own))
            return false;
    const std::string_view leica = "leica";
    if (make.size() >= leica.size() && std::equal(leica.begin(), leica.end(), make.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
        }))
        return false;
    if (make.starts_with("PENTAX") || make.starts_with("RICOH"))
        return !(model.starts_with("GR") && model.size() > 3 && model[3] != '\0');
    return model.starts_with("PENTAX");
}

// Pentax: a table of up to 15 codes (where each starts among the 4096
// values of the next 12 bits, and its length) read at the table's offset,
// then per sample a code and its difference's bits. An entry the table
// leaves unset reads whatever the library's stack held there, and a code
// of no bits of a difference of none reads every later sample from no
// bits at all: both end the stream's own samples.
ESensorWalk walkPentax(const CMappedFile& f, bool motorola, uint64_t table, uint64_t data, uint64_t columns,
                       uint64_t rows)
{
    if (table > f.size() || f.size() - table < 2)
        return ESensorWalk::Short;
    const unsigned codes = (f.u16(table, motorola) + 12) & 15;
    if (f.size() - table < 14 + 3 * uint64_t(codes))
        return ESensorWalk::Short;
    std::array<uint16_t, 4097> huff;
    huff.fill(kUnset);
    for (unsigned c = 0; c < codes; ++c) {
        const unsigned start = f.u16(table + 14 + 2 * c, motorola), length = f.at(table + 14 + 2 * codes + c);
        const unsigned last = (start + (4096u >> (length & 31)) - 1) & 4095;
        for (unsigned i = start; i <= last;)
            huff[++i] = uint16_t(length << 8 | c);
    }
    CLibraryBits bits(f, data);
    for (uint64_t n = columns * rows; n > 0; --n) {
        const uint16_t entry = huff[1 + bits.peek(12)];
        if (entry == kUnset || entry == 0)
            return ESensorWalk::Short;
        bits.take(entry >> 8);
        bits.get(entry & 0xFF);
        if (bits.overdrawn())
            return ESensorWalk::Short;
    }
    return ESensorWalk::Held;
}

// Nikon's six fixed trees as its decoder holds them (counts of codes of 1
// to 16 bits, then their values: a difference's bits in the low nibble,
// how many of them are left implied in the high one): 12-bit lossy, the
// same after its split row, 12-bit lossless, then the three of 14 bits.
constexpr uint8_t kNikonTrees[6][32] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0x39, 0x5a, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11, 12, 12},
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12},
    {0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 8, 0x5c, 0x4b, 0x3a, 0x29, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14},
    {0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14}};

// A tree's lookup of its longest code's bits, as the library builds it
// (every tree is whole: each value of those bits is some code's).
struct SNikonLookup {
    int bits = 0;
    std::vector<uint16_t> entries;
};
SNikonLookup nikonLookup(const uint8_t (&tree)[32])
{
    SNikonLookup l;
    for (l.bits = 16; l.bits > 0 && !tree[l.bits - 1]; --l.bits) {
    }
    l.entries.reserve(size_t(1) << l.bits);
    const uint8_t* value = tree + 16;
    for (int length = 1; length <= l.bits; ++length)
        for (unsigned i = 0; i < tree[length - 1]; ++i, ++value)
            l.entries.insert(l.entries.end(), size_t(1) << (l.bits - length), uint16_t(length << 8 | *value));
    l.entries.resize(size_t(1) << l.bits, 0);
    return l;
}

// Nikon: the coding's version (two bytes at the notes' table; a version
// 0x46 is lossless) and the samples' bits choose the tree; versions 0x44
// 0x20 and 0x44 0x40 change to the next tree at the split row the table
// gives at its byte 562 (as the library reads two bytes past the end:
// 0xFFFF). Per sample a code, then the difference's bits it does not imply.
ESensorWalk walkNikon(const CMappedFile& f, bool motorola, uint64_t table, unsigned sampleBits, uint64_t data,
                      uint64_t columns, uint64_t rows)
{
    const unsigned version = f.at(table), sub = f.at(table + 1);
    const bool outside = table >= f.size();
    const int tree = (!outside && version == 0x46 ? 2 : 0) + (sampleBits == 14 ? 3 : 0);
    uint64_t split = 0;
    if (!outside && version == 0x44 && (sub == 0x20 || sub == 0x40))
        split = table + 564 <= f.size() ? f.u16(table + 562, motorola) : 0xFFFF;
    SNikonLookup lookup = nikonLookup(kNikonTrees[tree]);
    CLibraryBits bits(f, data);
    for (uint64_t row = 0; row < rows; ++row) {
        if (split && row == split)
            lookup = nikonLookup(kNikonTrees[tree + 1]);
        for (uint64_t col = 0; col < columns; ++col) {
            const unsigned code = bits.get(lookup.bits, lookup.entries.data());
            bits.get(int(code & 15) - int(code >> 4));
            if (bits.overdrawn())
                return ESensorWalk::Short;
        }
    }
    return ESensorWalk::Held;
}

// Olympus: seven bytes after the strip's start, per sample three bits of
// sign and low bits, the high bits' count in zeros up to a one (twelve
// zeros: 16 - n bits of them), then n low bits, n growing with the
// column's last magnitude (the two columns of a pair kept apart, both
// begun again on each row).
ESensorWalk walkOlympus(const CMappedFile& f, uint64_t data, uint64_t columns, uint64_t rows)
{
    std::array<uint16_t, 4096> zeros;
    zeros[0] = 0xC0C;
    for (int i = 12, n = 0; i--;)
        for (int c = 0; c < 2048 >> i; ++c)
            zeros[size_t(++n)] = uint16_t((i + 1) << 8 | i);
    CLibraryBits bits(f, data + 7);
    for (uint64_t row = 0; row < rows; ++row) {
        int last[2] = {0, 0}, small[2] = {0, 0};
        for (uint64_t col = 0; col < columns; ++col) {
            int& magnitude = last[col & 1];
            int& run = small[col & 1];
            const int wide = 2 * (run < 3);
            int n = 2 + wide;
            while (uint16_t(magnitude) >> (n + wide))
                ++n;
            bits.get(3);
            int high = int(bits.get(12, zeros.data()));
            if (high == 12)
                high = int(bits.get(16 - n)) >> 1;
            magnitude = int(unsigned(high) << n | bits.get(n));
            run = magnitude > 16 ? 0 : run + 1;
            if (bits.overdrawn())
                return ESensorWalk::Short;
        }
    }
    return ESensorWalk::Held;
}

} // namespace

CCameraDirectories::CCameraDirectories(const CMappedFile& f) : m_f(f)
{
    const auto starts = [&](std::string_view mark) {
        return f.size() >= mark.size() && std::equal(mark.begin(), mark.end(), f.data());
    };
    if (starts("FUJIFILM")) {
        // A Fujifilm file: the TIFF at the sensor's offset, then the EXIF
        // block of its JPEG preview (12 bytes in), in one count of places.
        readTiff(f.u32(100, true));
        readTiff(uint64_t(f.u32(84, true)) + 12);
    } else if (starts(std::string_view("\0MRM", 4))) {
        readMinolta(0);
    } else {
        readTiff(0);
        readPhaseOne();
    }
}

void CCameraDirectories::readMinolta(uint64_t base)
{
    // A Minolta header: "\0MR", its byte order (little-endian under 'I',
    // big under any other mark) and the length of its blocks, each a mark
    // and its length; a "TTW" block holds a TIFF. The library walks the
    // blocks that start within the header's length, and stops at one
    // reaching past the file's end: each block a seek of its own, counted
    // as an entry. The header's end the library adds in four bytes: a
    // length passing 2^32 wraps round, before the first block.
    if (base >= m_f.size() || m_f.size() - base < 8 || m_f.at(base) != 0 || m_f.at(base + 1) != 'M' ||
        m_f.at(base + 2) != 'R')
        return;
    const bool motorola = m_f.at(base + 3) != 'I';
    const uint64_t end = fromBase(base + 8, m_f.u32(base + 4, motorola));
    for (uint64_t at = base + 8; at < end && !pastMostExifEntries();) {
        const uint64_t next = at + 8 + m_f.u32(at + 4, motorola);
        if (next > m_f.size())
            return;
        ++m_exifEntries;
        if (m_f.u32(at, true) == 0x00545457)
            readTiff(at + 8);
        at = next;
    }
}

void CCameraDirectories::readPhaseOne()
{
    // A Phase One directory: its mark ("MMMM" first, then "IIII") in the
    // first 32 bytes, then "Raw" in the high bytes of the next four.
    const auto marked = [&](uint64_t at, unsigned c) {
        return m_f.at(at) == c && m_f.at(at + 1) == c && m_f.at(at + 2) == c && m_f.at(at + 3) == c;
    };
    uint64_t base = 32;
    for (const unsigned c : {unsigned('M'), unsigned('I')})
        for (uint64_t at = 0; base == 32 && at + 4 <= std::min<uint64_t>(m_f.size(), 32); ++at)
            if (marked(at, c))
                base = at;
    if (base == 32)
        return;
    const bool motorola = m_f.at(base) == 'M';
    if (m_f.u32(base + 4, motorola) >> 8 != 0x526177)
        return;
    // Entries of 16 bytes (tag, type, length, offset from the mark) after
    // their count and four bytes more; the last sensor calibration's
    // offset is where the library reads its block. Both offsets are added
    // to the mark in four bytes, as the library adds them.
    const uint64_t directory = fromBase(base, m_f.u32(base + 8, motorola));
    std::optional<uint64_t> calibrationAt;
    for (uint64_t i = 0, n = m_f.u32(directory, motorola); i < n && directory + 8 + 16 * (i + 1) <= m_f.size(); ++i)
        if (m_f.u32(directory + 8 + 16 * i, motorola) == 0x0110)
            calibrationAt = fromBase(base, m_f.u32(directory + 8 + 16 * i + 12, motorola));
    if (!calibrationAt)
        return;
    // The block: its own byte order ("II" little-endian, anything else
    // big), the offset of its entries' count from the block at byte 8
    // (added without a wrap). The library reads that many entries of 12
    // bytes whether or not they lie in the file (a count past the file's
    // end reads as no bound at all).
    const uint64_t calibration = *calibrationAt;
    const bool own = !(m_f.at(calibration) == 'I' && m_f.at(calibration + 1) == 'I');
    const uint64_t count = calibration + m_f.u32(calibration + 8, own);
    if (calibration + 12 > m_f.size() || count + 4 > m_f.size())
        m_exifEntries = kMostExifEntries + 1;
    else
        m_exifEntries += m_f.u32(count, own);
}

uint64_t CCameraDirectories::packetBlocks(uint64_t start, bool motorola) const
{
    // A Leaf block: "PKTS" (read in its directory's order), four bytes, a
    // 40-byte name and the length of its contents. The library reads the
    // blocks inside a block's contents, then goes on after them, so that
    // each block of a run is read again from every block before it: the
    // blocks read from a place are 1 + those from its contents + those
    // from after it. Both lie past the block: counted from the last place
    // back, each place once.
    const auto block = [&](uint64_t at) { return at + 52 <= m_f.size() && m_f.u32(at, motorola) == 0x504B5453; };
    const auto after = [&](uint64_t at) { return at + 52 + m_f.u32(at + 48, motorola); };
    std::unordered_set<uint64_t> places;
    for (std::vector<uint64_t> next{start}; !next.empty();) {
        const uint64_t at = next.back();
        next.pop_back();
        if (!block(at) || !places.insert(at).second)
            continue;
        // Each place is read once at least.
        if (places.size() > kMostExifEntries)
            return kMostExifEntries + 1;
        next.push_back(at + 52);
        next.push_back(after(at));
    }
    std::vector<uint64_t> order(places.begin(), places.end());
    std::sort(order.begin(), order.end(), std::greater<>());
    std::unordered_map<uint64_t, uint64_t> read;
    const auto from = [&](uint64_t at) {
        const auto r = read.find(at);
        return r == read.end() ? uint64_t(0) : r->second;
    };
    for (const uint64_t at : order)
        read[at] = std::min<uint64_t>(1 + from(at + 52) + from(after(at)), kMostExifEntries + 1);
    return from(start);
}

void CCameraDirectories::readTiff(uint64_t base)
{
    if (base > m_f.size() || m_f.size() - base < 8 ||
        (m_f.u16(base, false) != 0x4949 && m_f.u16(base, false) != 0x4D4D))
        return;
    const bool motorola = m_f.at(base) == 'M';
    if (m_dirs.empty())
        m_motorola = motorola;
    // The chain ends at an offset of 0.
    for (uint32_t next = m_f.u32(base + 4, motorola); next;) {
        const uint64_t at = fromBase(base, next);
        if (!read({at, base, motorola}))
            return;
        next = m_f.u32(at + 2 + 12 * entries(at), motorola);
    }
}

unsigned CCameraDirectories::u16(uint64_t at) const
{
    return m_f.u16(at, m_motorola);
}

uint32_t CCameraDirectories::u32(uint64_t at) const
{
    return m_f.u32(at, m_motorola);
}

unsigned CCameraDirectories::u16(uint64_t at, const SDirectory& d) const
{
    return m_f.u16(at, d.motorola);
}

uint32_t CCameraDirectories::u32(uint64_t at, const SDirectory& d) const
{
    return m_f.u32(at, d.motorola);
}

const CCameraDirectories::SDirectory& CCameraDirectories::holding(uint64_t at) const
{
    // The first directory read whose count or entries lie at `at`; the
    // file's own base and order for any other place.
    for (const SDirectory& d : m_read)
        if (at >= d.at && (at - d.at) / 12 <= std::min<uint64_t>(u16(d.at, d), (m_f.size() - d.at - 2) / 12))
            return d;
    static const SDirectory kFile{}, kMotorolaFile{0, 0, true};
    return m_motorola ? kMotorolaFile : kFile;
}

uint64_t CCameraDirectories::find(uint64_t d, unsigned tag) const
{
    const SDirectory& in = holding(d);
    uint64_t found = 0;
    for (uint64_t i = 0, n = entries(d); i < n; ++i)
        if (u16(d + 2 + 12 * i, in) == tag && !passedOver(d + 2 + 12 * i, in))
            found = d + 2 + 12 * i;
    return found;
}

uint64_t CCameraDirectories::stream(uint64_t d, bool first) const
{
    const SDirectory& in = holding(d);
    uint64_t found = 0;
    for (uint64_t i = 0, n = entries(d); i < n; ++i)
        if (const unsigned tag = u16(d + 2 + 12 * i, in);
            (tag == 0x0111 || tag == 0x0201) && !passedOver(d + 2 + 12 * i, in)) {
            found = d + 2 + 12 * i;
            if (first)
                break;
        }
    return found;
}

uint64_t CCameraDirectories::number(uint64_t e, uint64_t fallback) const
{
    if (!e)
        return fallback;
    const SDirectory& in = holding(e);
    const unsigned type = u16(e + 2, in);
    return type == 3 ? u16(valueAt(e, 2), in) : u32(valueAt(e, typeSize(type)), in);
}

uint64_t CCameraDirectories::offset(uint64_t e) const
{
    return fromBase(holding(e).base, word(e));
}

uint32_t CCameraDirectories::word(uint64_t e) const
{
    const SDirectory& in = holding(e);
    return u32(valueAt(e, typeSize(u16(e + 2, in))), in);
}

uint32_t CCameraDirectories::count(uint64_t e) const
{
    return u32(e + 4, holding(e));
}

uint64_t CCameraDirectories::valueAt(uint64_t e, unsigned size) const
{
    return valueAt(e, size, holding(e));
}

uint64_t CCameraDirectories::valueAt(uint64_t e, const SDirectory& in) const
{
    return valueAt(e, typeSize(u16(e + 2, in)), in);
}

uint64_t CCameraDirectories::valueAt(uint64_t e, unsigned size, const SDirectory& in) const
{
    // The values' bytes (count times size) in four bytes, as the library
    // multiplies them: 1,073,741,825 LONGs fit the entry.
    return uint32_t(u32(e + 4, in) * size) <= 4 ? e + 8 : fromBase(in.base, u32(e + 8, in));
}

bool CCameraDirectories::passedOver(uint64_t e, const SDirectory& in) const
{
    // An entry of more than 8 values reaching past twice the file's size
    // the library passes over, whatever its tag.
    const uint64_t count = u32(e + 4, in);
    return count > 8 && valueAt(e, in) + count > 2 * m_f.size();
}

bool CCameraDirectories::pastMostExifEntries() const
{
    return m_exifEntries > kMostExifEntries;
}

uint64_t CCameraDirectories::entries(uint64_t d) const
{
    return std::min<uint64_t>(u16(d, holding(d)), (m_f.size() - d - 2) / 12);
}

bool CCameraDirectories::read(SDirectory d)
{
    // The library ends a list at a directory outside the file, one of more
    // than 512 entries, or past its tenth directory.
    // Past the bound on EXIF entries the file is refused: the walk ends.
    if (pastMostExifEntries() || d.at < 8 || d.at >= m_f.size() || m_f.size() - d.at < 2 || u16(d.at, d) > 512 ||
        m_dirs.size() >= kMost || std::find(m_dirs.begin(), m_dirs.end(), d.at) != m_dirs.end())
        return false;
    m_dirs.push_back(d.at);
    m_read.push_back(d);
    const uint64_t subDirectories = find(d.at, 0x014A);
    for (uint64_t i = 0, n = entries(d.at); i < n && !pastMostExifEntries(); ++i) {
        const uint64_t e = d.at + 2 + 12 * i;
        const unsigned tag = u16(e, d);
        if (passedOver(e, d))
            continue;
        if (tag == 0x010F || tag == 0x0110) {
            // The maker's and the model's names as the library reads them:
            // 63 bytes where the entry's values lie by its type, whatever
            // its count and past any NUL.
            const uint64_t place = valueAt(e, d);
            std::string& name = tag == 0x010F ? m_make : m_model;
            name.clear();
            for (uint64_t k = place; k < std::min<uint64_t>(place + 63, m_f.size()); ++k)
                name += char(m_f.at(k));
        } else if (e == subDirectories) {
            readSubDirectories(e);
        } else if (tag == 0x8769) {
            readNotes(e);
        } else if (tag == 0x8290 || tag == 0xFE00) {
            // Kodak's own directory, under either of its tags, read at each
            // entry whatever the maker (one of more than 1024 entries
            // passed over).
            if (const uint64_t kodak = offset(e); kodak < m_f.size() - 1)
                if (const unsigned count = u16(kodak, d); count <= kMostKodakEntries)
                    m_exifEntries += count;
        } else if (tag == 0x8606) {
            // Leaf's blocks, read at each entry.
            m_exifEntries += packetBlocks(valueAt(e, d), d.motorola);
        } else if (tag == 0xF000) {
            // Fujifilm's raw directory: read as one of the ten, whatever
            // the maker.
            read({offset(e), d.base, d.motorola});
        } else if (tag == 0xC612) {
            m_dng = m_dng || u32(valueAt(e, d), d) != 0;
        } else if (tag == 0xC634) {
            readPrivateData(e, d);
        } else if (tag == 0x8825) {
            // The GPS directory's entries, read at each pointer (the
            // library passes over a directory of more than 40; its offset
            // four bytes whatever the entry's type).
            if (const uint64_t gps = offset(e); gps >= 8 && gps < m_f.size() - 1)
                if (const unsigned count = u16(gps, d); count <= kMostGpsEntries)
                    m_exifEntries += count;
        }
    }
    return !pastMostExifEntries();
}

void CCameraDirectories::readSubDirectories(uint64_t e)
{
    // A SubIFDs entry's offsets, four bytes each whatever the entry's type.
    const SDirectory in = holding(e);
    const uint64_t at = valueAt(e, in);
    for (uint64_t i = 0, count = u32(e + 4, in); i < count; ++i)
        if (at + 4 * i + 4 > m_f.size() || !read({fromBase(in.base, u32(at + 4 * i, in)), in.base, in.motorola}))
            return;
}

void CCameraDirectories::readNotes(uint64_t e)
{
    // The directory's offset: four bytes whatever the entry's type.
    const SDirectory in = holding(e);
    const uint64_t exif = offset(e);
    if (exif < 8 || exif >= m_f.size())
        return;
    const bool nikon = m_make.starts_with("NIKON"), pentax = pentaxTableInNotes(m_make, m_model),
               olympus = olympusMake(m_make),
               srf = m_make.starts_with("SONY") && (m_model.starts_with("DSC-F828") || m_model.starts_with("DSC-V3")),
               samsung = m_make.starts_with("SAMSUNG");
    // The library reads the directory and its notes again at each pointer
    // to them, finding the same: read once, their findings taken again.
    auto r = std::find_if(m_notesRead.begin(), m_notesRead.end(), [&](const SNotesRead& k) {
        return k.exif == exif && k.base == in.base && k.motorola == in.motorola && k.nikon == nikon &&
               k.pentax == pentax && k.olympus == olympus && k.srf == srf && k.samsung == samsung;
    });
    if (r == m_notesRead.end()) {
        // A directory whose own entries pass the bound is not read.
        if (const uint64_t count = u16(exif, in); m_exifEntries + count > kMostExifEntries) {
            m_exifEntries += count;
            return;
        }
        SNotesRead fresh;
        fresh.exif = exif, fresh.base = in.base, fresh.motorola = in.motorola, fresh.nikon = nikon,
        fresh.pentax = pentax, fresh.olympus = olympus, fresh.srf = srf, fresh.samsung = samsung;
        readNotes(fresh, in);
        m_notesRead.push_back(fresh);
        r = m_notesRead.end() - 1;
    }
    m_exifEntries += r->entries;
    if (r->nikonTable)
        m_nikonTable = *r->nikonTable;
    if (r->pentaxTable)
        m_pentaxTable = *r->pentaxTable;
}

void CCameraDirectories::readPrivateData(uint64_t e, const SDirectory& in)
{
    // A raw converter's private data: "Adobe", then blocks of a mark and a
    // length. The library does not walk them by their lengths: it looks for
    // "MakN" at every fourth byte after "Adobe", while eight bytes a look
    // stay within the entry's count (an entry of more than 8 values reaching
    // past twice the file's size it passes over whole). The first "MakN"
    // ends the looking: their length, byte order ("II" little-endian, any
    // other mark big) and former offset (big-endian), then the camera's
    // notes, read under the maker held then (their offsets count from where
    // the former offset puts the notes' start). A "SR2 " block right after
    // the notes is read too. The library takes Nikon's table from the notes
    // (outside a DNG file), and reads no preview directory of theirs.
    if (passedOver(e, in))
        return;
    const uint64_t count = u32(e + 4, in), block = valueAt(e, in);
    static constexpr char kAdobe[] = "Adobe";
    if (count >= 14 && block < m_f.size() && m_f.size() - block >= 6 &&
        std::equal(kAdobe, kAdobe + 6, m_f.data() + block)) {
        const uint64_t looks = (count - 14) / 8 + 1;
        uint64_t look = 0, kept = 0;
        for (; look < looks && block + 6 + 4 * look + 4 <= m_f.size(); ++look)
            if (m_f.u32(block + 6 + 4 * look, true) == 0x4D616B4E) {
                kept = block + 6 + 4 * look;
                break;
            }
        // A look costs the library a read of its own: 32 of them counted as
        // an entry.
        m_exifEntries += (kept ? look + 1 : looks) / 32;
        if (kept)
            readKeptNotes(kept);
    }
    // Outside a DNG file the library reads a Minolta header where the
    // entry's four bytes point, then a directory there (a Sony file's
    // private directory), each among its ten.
    if (!m_dng) {
        readMinolta(offset(e));
        read({offset(e), in.base, in.motorola});
    }
}

void CCameraDirectories::readKeptNotes(uint64_t block)
{
    const auto intel = [&](uint64_t at) { return m_f.at(at) == 'I' && m_f.at(at + 1) == 'I'; };
    SNotesRead kept;
    kept.kept = true;
    kept.nikon = m_make.starts_with("NIKON");
    kept.olympus = olympusMake(m_make);
    const uint64_t notes = block + 14;
    readNotesAt(kept, {notes, uint32_t(notes - m_f.u32(block + 10, true)), !intel(block + 8)});
    m_exifEntries += kept.entries;
    // The library decodes a DNG file's sensor by the DNG's own coding,
    // never by Nikon's: the kept table counts outside a DNG file only.
    if (kept.nikonTable && !m_dng)
        m_nikonTable = *kept.nikonTable;

    // Sony's block after the notes: its length, byte order and former
    // offset as the notes', then a directory whose entries the library reads
    // all, and the enciphered block of the length its last entry 0x7201
    // gives (under 10,240,000 bytes), read whole and deciphered: counted as
    // the enciphered notes of Sony's SRF cameras are, an entry a 64 KB.
    const uint64_t sony = block + 8 + m_f.u32(block + 4, true);
    if (sony + 14 > m_f.size() || m_f.u32(sony, true) != 0x53523220)
        return;
    const SDirectory d{sony + 14, uint32_t(sony + 14 - m_f.u32(sony + 10, true)), !intel(sony + 8)};
    const uint64_t entries = u16(d.at, d);
    m_exifEntries += entries;
    if (pastMostExifEntries())
        return;
    uint64_t length = 0;
    for (uint64_t i = 0; i < entries && d.at + 2 + 12 * (i + 1) <= m_f.size(); ++i)
        if (const uint64_t n = d.at + 2 + 12 * i; u16(n, d) == 0x7201)
            length = u32(valueAt(n, d), d);
    if (length && length < 10240000)
        m_exifEntries += 1 + 2 * length / 65536;
}

void CCameraDirectories::readNotes(SNotesRead& r, const SDirectory& in)
{
    const uint64_t exif = r.exif;
    r.entries = u16(exif, in);
    // The library reads every maker note of the EXIF directory in its turn;
    // the tables and the preview directory are taken from the last. The
    // entries of those before it are counted (Olympus' sub-directories
    // too), up to the bound. The interoperability directory is read at each
    // entry naming it (but one the library passes over), whatever its
    // size, up to the file's end (its offset read as the library reads
    // one, from the directory's base).
    //
    // A maker note lies at its values (in the entry where their bytes, its
    // count times its type's size, fit the entry's four; at its offset
    // otherwise), or, for a note of one value, where that value's first
    // four bytes point (from the directory's base). Notes without a
    // header of their own count their offsets from the same base.
    const auto notesOf = [&](uint64_t note) {
        uint64_t at = valueAt(note, in);
        if (u32(note + 4, in) == 1)
            at = at <= m_f.size() - 4 ? fromBase(in.base, u32(at, in)) : m_f.size();
        return SDirectory{at, in.base, in.motorola};
    };
    uint64_t last = 0;
    for (uint64_t i = 0, count = u16(exif, in); i < count && exif + 2 + 12 * (i + 1) <= m_f.size(); ++i) {
        const uint64_t e = exif + 2 + 12 * i;
        if (const unsigned tag = u16(e, in); tag == 0x927C) {
            // Sony's SRF cameras: the library reads each note of up to
            // 0xFFFFF bytes whole and deciphers up to 200,896 bytes of it,
            // counted as an entry for every 64 KB of both.
            if (const uint64_t bytes = u32(e + 4, in); r.srf && bytes > 0 && bytes <= 0xFFFFF)
                r.entries += 1 + (bytes + 200896) / 65536;
            // A note the library passes over is none.
            if (passedOver(e, in))
                continue;
            if (last && m_exifEntries + r.entries <= kMostExifEntries) {
                SNotesRead earlier;
                earlier.olympus = r.olympus;
                earlier.samsung = r.samsung;
                readNotesAt(earlier, notesOf(last));
                r.entries += earlier.entries;
            }
            last = e;
        } else if (tag == 0xA005 && !passedOver(e, in)) {
            if (const uint64_t interop = fromBase(in.base, u32(valueAt(e, in), in));
                interop < m_f.size() && m_f.size() - interop >= 2)
                r.entries += std::min<uint64_t>(u16(interop, in), (m_f.size() - interop - 2) / 12);
        }
    }
    if (last)
        readNotesAt(r, notesOf(last));
}

void CCameraDirectories::readNotesAt(SNotesRead& r, SDirectory notes)
{
    const uint64_t at = notes.at;
    if (at >= m_f.size() || m_f.size() - at < 10)
        return;
    const auto starts = [&](const char* mark, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            if (m_f.at(at + i) != uint8_t(mark[i]))
                return false;
        return true;
    };
    // The notes' directory, the base their offsets count from and their
    // order (given for notes without a header of their own: their TIFF's
    // base, or their own start under Samsung's name). A byte order
    // mark of their own is little-endian as "II", big-endian as any other.
    // Under Fujifilm's, Sony's, Panasonic's, Leica's, Ricoh's, Epson's and
    // Casio's headers the library takes no Nikon table: no table nor
    // preview directory is taken from them.
    const auto bigEndianMark = [&](uint64_t mark) { return m_f.u16(mark, false) != 0x4949; };
    bool ownTables = true;
    if (starts("Nikon\0", 6)) {
        // A TIFF header of its own after 10 bytes: offsets from it.
        notes.base = at + 10;
        notes.motorola = bigEndianMark(notes.base);
        notes.at = fromBase(notes.base, u32(notes.base + 4, notes));
    } else if (const bool olympus = starts("OLYMPUS\0", 8); olympus || starts("PENTAX \0", 8)) {
        // A byte order of their own after the name, offsets from the notes'
        // start (Olympus' directory after two bytes more).
        notes.base = at;
        notes.motorola = bigEndianMark(at + 8);
        notes.at = at + (olympus ? 12 : 10);
    } else if (starts("AOC\0", 4)) {
        notes.at = at + 6;
    } else if (starts("OLYMP\0", 6)) {
        notes.at = at + 8;
    } else if (const bool fujifilm = starts("FUJIFILM", 8); fujifilm || starts("SONY", 4) || starts("Panasonic\0", 10)) {
        // Little-endian whatever the file's order, the directory after
        // 12 bytes (Fujifilm's whatever offset its header gives, its
        // offsets from the notes' start).
        if (fujifilm)
            notes.base = at;
        notes.motorola = false;
        notes.at = at + 12;
        ownTables = false;
    } else if (starts("LEICA", 5) || starts("Ricoh\0", 6) || starts("EPSON\0", 6)) {
        // Leica's by the name alone, whatever follows it.
        notes.at = at + 8;
        ownTables = false;
    } else if (starts("QVC\0", 4)) {
        notes.at = at + 6;
        ownTables = false;
    } else if (r.samsung) {
        notes.base = at;
    }
    // The library passes over notes of more than 1000 entries: no entry of
    // theirs is read, no table nor preview directory taken from them.
    const uint64_t count = notes.at + 2 <= m_f.size() ? u16(notes.at, notes) : 0;
    if (count > kMostNotesEntries)
        return;
    r.entries += count;
    // Notes past the bound are not read: the file is refused.
    if ((!r.nikon && !r.pentax && !r.olympus) || m_exifEntries + r.entries > kMostExifEntries)
        return;
    // The coding's tables of any type (their value in the entry where it
    // fits its 4 bytes, by the library's sizes of the types); Nikon's
    // preview directory at its entry's first four bytes.
    for (uint64_t i = 0; i < count && notes.at + 2 + 12 * (i + 1) <= m_f.size() &&
                        m_exifEntries + r.entries <= kMostExifEntries;
         ++i) {
        const uint64_t n = notes.at + 2 + 12 * i;
        const unsigned tag = u16(n, notes);
        // An entry the library passes over gives nothing.
        if (passedOver(n, notes))
            continue;
        if (r.olympus && isOlympusSubDirectory(tag) && u16(n + 2, notes) == 13) {
            // Olympus' sub-directories (each read at each entry naming it,
            // their own entries of those tags not followed; one of more
            // than 1000 entries passed over).
            const uint64_t sub = fromBase(notes.base, u32(n + 8, notes));
            if (const unsigned subCount = sub + 2 <= m_f.size() ? u16(sub, notes) : 0; subCount <= kMostNotesEntries)
                r.entries += subCount;
            continue;
        }
        if (!ownTables)
            continue;
        const uint64_t value = valueAt(n, notes);
        if (r.nikon && (tag == 0x008C || tag == 0x0096))
            r.nikonTable = value;
        else if (r.pentax && tag == 0x0220)
            r.pentaxTable = value;
        else if (r.nikon && !r.kept && tag == 0x0011)
            read({fromBase(notes.base, u32(value, notes)), notes.base, notes.motorola});
    }
}

ESensorWalk WalkCameraSensor(const CMappedFile& f, std::string_view decoder, uint64_t rawWidth, uint64_t rawHeight,
                             uint64_t height)
{
    const bool pentax = decoder == "pentax_load_raw()", nikon = decoder == "nikon_load_raw()",
               olympus = decoder == "olympus_load_raw()";
    if (!pentax && !nikon && !olympus)
        return ESensorWalk::Unwalked;
    const CCameraDirectories t(f);
    SSensorDirectory s;
    // Pentax's and Nikon's codings by their own compressions, Olympus' in
    // a sensor stored as uncompressed.
    const uint64_t compression = pentax ? 65535 : nikon ? 34713 : 1;
    if (t.dirs().empty() || !sensorDirectory(t, compression, rawWidth, rawHeight, s))
        return ESensorWalk::Unwalked;
    if (pentax)
        return walkPentax(f, t.motorola(), t.pentaxTable(), s.offset, rawWidth, rawHeight);
    if (nikon)
        return walkNikon(f, t.motorola(), t.nikonTable(), s.bits, s.offset, rawWidth, height);
    return walkOlympus(f, s.offset, rawWidth, height);
}

namespace {

// The directory the camera library takes as its sensor: of those whose
// sides are both below 65,536, of up to 32 bits a sample and not a JPEG
// picture of three samples, the first of the most samples' bits (width x
// height x bits a sample, none of 0); 0 where none is. The samples of a
// pixel are the last of the SamplesPerPixel entry's value and the
// BitsPerSample entry's count, each in its low three bits, as the library
// keeps them.
uint64_t cameraSensor(const CCameraDirectories& t)
{
    uint64_t sensor = 0, most = 0;
    for (const uint64_t d : t.dirs()) {
        const uint64_t w = t.number(t.find(d, 0x0100), 0), h = t.number(t.find(d, 0x0101), 0);
        const uint64_t bits = t.number(t.find(d, 0x0102), 0), bitsEntry = t.find(d, 0x0102),
                       samplesEntry = t.find(d, 0x0115);
        const uint64_t samples = samplesEntry > bitsEntry ? t.number(samplesEntry, 0) & 7
                                 : bitsEntry             ? t.count(bitsEntry) & 7
                                                         : 0;
        if ((w | h) >= 0x10000 || bits >= 33 || (t.number(t.find(d, 0x0103), 0) == 6 && samples == 3))
            continue;
        if (const uint64_t size = w * h * bits; size > most) {
            most = size;
            sensor = d;
        }
    }
    return sensor;
}

// Whether the camera library decodes its sensor by Nikon's Huffman coding,
// and so reads the coding's curve as it opens the file: a sensor of
// Nikon's compression (34713) whose strip's bytes (the last strip or tile
// length entry's first four bytes, whatever its type) are none of the
// sizes the library reads by its other decoders: 12-bit samples packed in
// 16 bytes for every 10 columns, 12 bits a sample, a small raw of 3 bytes
// a sample, 2 bytes a sample. No other directory's coding is read.
bool nikonHuffmanSensor(const CCameraDirectories& t)
{
    const uint64_t d = cameraSensor(t);
    if (!d || t.number(t.find(d, 0x0103), 1) != 34713)
        return false;
    const uint64_t w = t.number(t.find(d, 0x0100), 0), h = t.number(t.find(d, 0x0101), 0);
    const uint64_t e = std::max(t.find(d, 0x0117), t.find(d, 0x0145));
    const uint64_t bytes = e ? t.word(e) : 0;
    return bytes != (w + 9) / 10 * 16 * h && 3 * w * h != 2 * bytes && bytes != 3 * w * h && bytes != 2 * w * h;
}

} // namespace

bool CameraHeaderUnreadable(const char* path)
{
    // Its pages read as they are touched: a few of any TIFF-structured
    // file, before its format is known.
    const CMappedFile f(path, false);
    const CCameraDirectories t(f);
    if (t.pastMostExifEntries())
        return true;
    const uint64_t table = t.nikonTable();
    if (table == 0)
        return false;
    // The version, four predictors, the curve's size (two bytes past the
    // end read as 0xFFFF).
    const unsigned version = f.at(table), sub = f.at(table + 1);
    const unsigned points = table + 12 <= f.size() ? f.u16(table + 10, t.motorola()) : 0xFFFF;
    return table < f.size() && version == 0x44 && (sub == 0x20 || sub == 0x40) && points < 2 &&
           nikonHuffmanSensor(t);
}
