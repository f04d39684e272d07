#include "document/loader/camerawalks.h"

#include "document/loader/mappedfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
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

// The camera's notes (the EXIF directory's maker note) as the camera
// library reads them for the makers walked here: their directory, the
// base their offsets count from and their byte order.
struct SMakerNote {
    uint64_t dir = 0, base = 0;
    bool motorola = false;
};
bool makerNote(const CMappedFile& f, const CCameraDirectories& t, SMakerNote& n)
{
    for (uint64_t d : t.dirs()) {
        const uint64_t exif = t.number(t.find(d, 0x8769), 0);
        if (exif < 8 || exif >= f.size())
            continue;
        uint64_t note = 0;
        for (uint64_t i = 0, count = t.u16(exif); i < count && exif + 2 + 12 * (i + 1) <= f.size(); ++i)
            if (t.u16(exif + 2 + 12 * i) == 0x927C)
                note = exif + 2 + 12 * i;
        if (!note)
            return false;
        const uint64_t at = t.valueAt(note, 1);
        if (at + 10 > f.size())
            return false;
        const auto starts = [&](const char* mark, unsigned n) {
            for (unsigned i = 0; i < n; ++i)
                if (f.at(at + i) != uint8_t(mark[i]))
                    return false;
            return true;
        };
        n.motorola = t.motorola();
        if (starts("Nikon\0", 6)) {
            // A TIFF header of its own after 10 bytes: offsets from it.
            n.base = at + 10;
            n.motorola = f.at(n.base) == 'M';
            n.dir = n.base + f.u32(n.base + 4, n.motorola);
        } else if (starts("PENTAX \0", 8)) {
            n.base = at;
            n.motorola = f.at(at + 8) == 'M';
            n.dir = at + 10;
        } else if (starts("AOC\0", 4)) {
            n.dir = at + 6;
        } else {
            n.dir = at;
        }
        return n.dir + 2 <= f.size();
    }
    return false;
}

// Where the camera library reads a coding's table or version from: the
// value of the last of the notes' entries of `tags`, of any type (in the
// entry where it fits its 4 bytes, by the library's sizes of the types);
// the file's start where there is none (the library's offset stays 0).
uint64_t notesTable(const CMappedFile& f, const CCameraDirectories& t, std::initializer_list<unsigned> tags)
{
    SMakerNote n;
    if (!makerNote(f, t, n))
        return 0;
    uint64_t found = 0;
    for (uint64_t i = 0, count = f.u16(n.dir, n.motorola); i < count && n.dir + 2 + 12 * (i + 1) <= f.size(); ++i) {
        const uint64_t e = n.dir + 2 + 12 * i;
        if (std::find(tags.begin(), tags.end(), f.u16(e, n.motorola)) == tags.end())
            continue;
        const unsigned type = f.u16(e + 2, n.motorola);
        const uint64_t bytes = uint64_t(f.u32(e + 4, n.motorola)) * typeSize(type);
        found = bytes <= 4 ? e + 8 : n.base + f.u32(e + 8, n.motorola);
    }
    return found;
}

// The camera's maker as the camera library holds it when it reads the
// camera's notes: the last maker's name (up to 63 characters) of the
// directories read before the EXIF directory's entry that makerNote
// follows, that entry's own directory's up to it; any later name is read
// after the notes. The last name read where no directory has an EXIF one.
std::string makerOf(const CMappedFile& f, const CCameraDirectories& t)
{
    std::string make;
    for (uint64_t d : t.dirs()) {
        const uint64_t exif = t.find(d, 0x8769), exifAt = t.number(exif, 0);
        const bool notes = exif && exifAt >= 8 && exifAt < f.size();
        for (uint64_t i = 0, count = t.entries(d); i < count; ++i) {
            const uint64_t e = d + 2 + 12 * i;
            if (notes && e == exif)
                return make;
            if (t.u16(e) != 0x010F)
                continue;
            make.clear();
            for (uint64_t at = t.valueAt(e, 1), n = std::min<uint64_t>(t.u32(e + 4), 63); n > 0 && at < f.size() && f.at(at);
                 --n, ++at)
                make += char(f.at(at));
        }
    }
    return make;
}

// Where the camera library reads Nikon's coding version and curve from:
// the notes' table, read as Nikon's under a maker's name beginning with
// "NIKON" only (in capitals: "Nikon" decodes as Nikon's sensor all the
// same, its notes unread); 0 (the file's start) for any other maker or
// notes without the table.
uint64_t nikonTable(const CMappedFile& f, const CCameraDirectories& t)
{
    return makerOf(f, t).starts_with("NIKON") ? notesTable(f, t, {0x008C, 0x0096}) : 0;
}

// Whether the camera library reads a Pentax table from the notes of a
// camera of this maker: it reads the notes of the makers it has readings
// of its own for (Canon's, Nikon's, Fujifilm's, Leica's, Nokia's, by the
// names it takes for them) without the Pentax table, which stays at the
// file's start then; any other maker's notes give it.
bool pentaxTableInNotes(std::string_view make)
{
    for (std::string_view own : {"Canon", "NIKON", "FUJI", "Nokia"})
        if (make.starts_with(own))
            return false;
    const std::string_view leica = "leica";
    return make.size() < leica.size() || !std::equal(leica.begin(), leica.end(), make.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
    });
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
    if (f.size() < 8 || (f.u16(0, false) != 0x4949 && f.u16(0, false) != 0x4D4D))
        return;
    m_motorola = f.at(0) == 'M';
    add(f.u32(4, m_motorola), false);
}

unsigned CCameraDirectories::u16(uint64_t at) const
{
    return m_f.u16(at, m_motorola);
}

uint32_t CCameraDirectories::u32(uint64_t at) const
{
    return m_f.u32(at, m_motorola);
}

uint64_t CCameraDirectories::find(uint64_t d, unsigned tag) const
{
    uint64_t found = 0;
    for (uint64_t i = 0, n = entries(d); i < n; ++i)
        if (u16(d + 2 + 12 * i) == tag)
            found = d + 2 + 12 * i;
    return found;
}

uint64_t CCameraDirectories::stream(uint64_t d, bool first) const
{
    uint64_t found = 0;
    for (uint64_t i = 0, n = entries(d); i < n; ++i)
        if (const unsigned tag = u16(d + 2 + 12 * i); tag == 0x0111 || tag == 0x0201) {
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
    const unsigned type = u16(e + 2);
    return type == 3 ? u16(valueAt(e, 2)) : u32(valueAt(e, typeSize(type)));
}

uint64_t CCameraDirectories::offset(uint64_t e) const
{
    return u32(valueAt(e, typeSize(u16(e + 2))));
}

uint64_t CCameraDirectories::valueAt(uint64_t e, unsigned size) const
{
    return uint64_t(u32(e + 4)) * size <= 4 ? e + 8 : u32(e + 8);
}

uint64_t CCameraDirectories::entries(uint64_t d) const
{
    return std::min<uint64_t>(u16(d), (m_f.size() - d - 2) / 12);
}

void CCameraDirectories::add(uint64_t list, bool subDirectories)
{
    // A list of directories: the chain from the directory at `list`, or a
    // SubIFDs entry's offsets, four bytes each whatever the entry's type.
    const uint64_t count = subDirectories ? u32(list + 4) : UINT64_MAX;
    const uint64_t at = subDirectories ? valueAt(list, typeSize(u16(list + 2))) : 0;
    for (uint64_t i = 0, d = list; i < count; ++i) {
        if (subDirectories) {
            if (at + 4 * i + 4 > m_f.size())
                return;
            d = u32(at + 4 * i);
        }
        // The library ends a list at a directory outside the file, one of
        // more than 512 entries, or past its tenth directory.
        if (d < 8 || d >= m_f.size() || m_f.size() - d < 2 || u16(d) > 512 || m_dirs.size() >= kMost ||
            std::find(m_dirs.begin(), m_dirs.end(), d) != m_dirs.end())
            return;
        m_dirs.push_back(d);
        if (const uint64_t e = find(d, 0x014A))
            add(e, true);
        if (!subDirectories)
            d = u32(d + 2 + 12 * entries(d));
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
        return walkPentax(f, t.motorola(), pentaxTableInNotes(makerOf(f, t)) ? notesTable(f, t, {0x0220}) : 0,
                          s.offset, rawWidth, rawHeight);
    if (nikon)
        return walkNikon(f, t.motorola(), nikonTable(f, t), s.bits, s.offset, rawWidth, height);
    return walkOlympus(f, s.offset, rawWidth, height);
}

bool NikonCurveUnreadable(const char* path)
{
    // Its pages read as they are touched: a few of any TIFF-structured
    // file, before its format is known.
    const CMappedFile f(path, false);
    const CCameraDirectories t(f);
    const uint64_t table = nikonTable(f, t);
    if (table == 0)
        return false;
    // The version, four predictors, the curve's size (two bytes past the
    // end read as 0xFFFF).
    const unsigned version = f.at(table), sub = f.at(table + 1);
    const unsigned points = table + 12 <= f.size() ? f.u16(table + 10, t.motorola()) : 0xFFFF;
    return table < f.size() && version == 0x44 && (sub == 0x20 || sub == 0x40) && points < 2;
}
