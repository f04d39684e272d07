#pragma once
// The directory structure of a TIFF file, classic or big, as the TIFF library
// reads it: for the checks that look at a TIFF file before FreeImage does.

#include "document/loader/mappedfile.h"

#include <algorithm>
#include <cstdint>

class CTiffLayout {
public:
    // The layout of the mapped file; Valid() false for one that is no TIFF
    // file (or too short to tell).
    explicit CTiffLayout(const CMappedFile& f) : m_File(f)
    {
        if (f.size() < 16 || (f.u16(0, false) != 0x4949 && f.u16(0, false) != 0x4D4D))
            return;
        m_bMotorola = f.u16(0, false) == 0x4D4D;
        const unsigned version = f.u16(2, m_bMotorola);
        m_bBig = version == 43;
        m_bValid = version == 42 || (m_bBig && f.u16(4, m_bMotorola) == 8 && f.u16(6, m_bMotorola) == 0);
    }

    bool Valid() const { return m_bValid; }
    bool Motorola() const { return m_bMotorola; }
    bool Big() const { return m_bBig; }
    const CMappedFile& File() const { return m_File; }

    uint64_t U64(uint64_t at) const
    {
        const uint64_t a = m_File.u32(at, m_bMotorola), b = m_File.u32(at + 4, m_bMotorola);
        return m_bMotorola ? a << 32 | b : b << 32 | a;
    }
    unsigned U16(uint64_t at) const { return m_File.u16(at, m_bMotorola); }
    // An offset or count of the structure's width.
    uint64_t Word(uint64_t at) const { return m_bBig ? U64(at) : m_File.u32(at, m_bMotorola); }
    unsigned CountBytes() const { return m_bBig ? 8 : 2; }
    unsigned EntryBytes() const { return m_bBig ? 20 : 12; }
    unsigned WordBytes() const { return m_bBig ? 8 : 4; }

    uint64_t First() const { return Word(m_bBig ? 8 : 4); }
    uint64_t Entries(uint64_t dir) const { return m_bBig ? U64(dir) : U16(dir); }
    uint64_t Entry(uint64_t dir, uint64_t i) const { return dir + CountBytes() + i * EntryBytes(); }
    // The directory's bytes: count, entries, next offset. A big file's count
    // is 64 bits: one whose entries would pass 2^64 bytes gives UINT64_MAX,
    // which no file holds.
    uint64_t DirectoryBytes(uint64_t dir) const
    {
        const uint64_t n = Entries(dir);
        if (n > (UINT64_MAX - CountBytes() - WordBytes()) / EntryBytes())
            return UINT64_MAX;
        return CountBytes() + n * EntryBytes() + WordBytes();
    }
    bool Holds(uint64_t at, uint64_t n) const { return at <= m_File.size() && n <= m_File.size() - at; }
    // Whether the file holds the directory's count and entries (the TIFF
    // library reads a next offset past the end of the file as none).
    bool DirectoryInFile(uint64_t dir) const
    {
        return dir != 0 && Holds(dir, CountBytes()) && Holds(dir, DirectoryBytes(dir) - WordBytes());
    }
    // The TIFF library reads no directory of more than 4,096 entries, in a
    // classic file or a big one: it refuses a file whose first directory
    // counts more, and leaves out any other such directory (the next one,
    // a sub-directory, EXIF, GPS), the picture opening without it.
    static constexpr uint64_t kMostEntriesRead = 4096;
    // Whether the TIFF library reads the directory: its count at most
    // kMostEntriesRead, its count and entries in the file. Checks that
    // judge the directories the library reads ask this before going
    // through their entries (a file of holes holds hundreds of millions).
    bool DirectoryRead(uint64_t dir) const
    {
        return DirectoryInFile(dir) && Entries(dir) <= kMostEntriesRead;
    }
    // Whether the TIFF library refuses the file at once: a first directory
    // of more entries than it reads, whether or not the file holds them.
    bool FirstRefused() const
    {
        return m_bValid && Holds(First(), CountBytes()) && Entries(First()) > kMostEntriesRead;
    }
    // The next directory's offset; 0 past the end of the file.
    uint64_t Next(uint64_t dir) const
    {
        const uint64_t bytes = DirectoryBytes(dir);
        if (bytes == UINT64_MAX || dir > m_File.size())
            return 0;
        const uint64_t at = dir + bytes - WordBytes();
        return Holds(at, WordBytes()) ? Word(at) : 0;
    }

    // An entry's value: its type, count and where its bytes are.
    struct SValue {
        unsigned type = 0;
        uint64_t count = 0, at = 0, bytes = 0;
        unsigned size = 0; // bytes an element; 0 for an unknown type
    };
    SValue Value(uint64_t e) const
    {
        SValue v;
        v.type = U16(e + 2);
        v.count = m_bBig ? U64(e + 4) : m_File.u32(e + 4, m_bMotorola);
        switch (v.type) {
        case 1: case 2: case 6: case 7: v.size = 1; break;
        case 3: case 8: v.size = 2; break;
        case 4: case 9: case 11: case 13: v.size = 4; break;
        case 5: case 10: case 12: case 16: case 17: case 18: v.size = 8; break;
        default: break;
        }
        v.bytes = v.size && v.count <= UINT64_MAX / v.size ? v.count * v.size : UINT64_MAX;
        v.at = v.bytes <= WordBytes() ? e + 4 + WordBytes() : Word(e + 4 + WordBytes());
        return v;
    }
    // The first value of an integer entry (BYTE, SHORT, LONG, IFD, LONG8,
    // IFD8); `fallback` for another type, no value or one outside the file.
    uint64_t FirstNumber(uint64_t e, uint64_t fallback) const
    {
        const SValue v = Value(e);
        if (v.count == 0 || !Holds(v.at, v.size))
            return fallback;
        switch (v.type) {
        case 1: return m_File.at(v.at);
        case 3: return U16(v.at);
        case 4: case 13: return m_File.u32(v.at, m_bMotorola);
        case 16: case 18: return U64(v.at);
        default: return fallback;
        }
    }
    // Value i of an integer entry (SHORT, LONG, IFD, LONG8, IFD8, and as the
    // TIFF library reads them SSHORT, SLONG, SLONG8 not below 0) whose values
    // lie inside the file; `fallback` otherwise.
    uint64_t NumberAt(const SValue& v, uint64_t i, uint64_t fallback) const
    {
        if (i >= v.count || !Holds(v.at, v.bytes))
            return fallback;
        const uint64_t at = v.at + i * v.size;
        switch (v.type) {
        case 3: return U16(at);
        case 4: case 13: return m_File.u32(at, m_bMotorola);
        case 16: case 18: return U64(at);
        case 8: return int16_t(U16(at)) < 0 ? fallback : U16(at);
        case 9: return int32_t(m_File.u32(at, m_bMotorola)) < 0 ? fallback : m_File.u32(at, m_bMotorola);
        case 17: return int64_t(U64(at)) < 0 ? fallback : U64(at);
        default: return fallback;
        }
    }
    // The entries of the directory the file holds: its count, at most as
    // many as fit between the count and the end of the file.
    uint64_t EntriesHeld(uint64_t dir) const
    {
        if (!Holds(dir, CountBytes()))
            return 0;
        return std::min(Entries(dir), (m_File.size() - dir - CountBytes()) / EntryBytes());
    }
    // The entry of a tag in the directory (among the entries the file
    // holds); 0 when it has none.
    uint64_t Find(uint64_t dir, unsigned tag) const
    {
        for (uint64_t i = 0, n = EntriesHeld(dir); i < n; ++i)
            if (U16(Entry(dir, i)) == tag)
                return Entry(dir, i);
        return 0;
    }

private:
    const CMappedFile& m_File;
    bool m_bMotorola = false;
    bool m_bBig = false;
    bool m_bValid = false;
};

// The bytes the TIFF library takes into memory for a directory's values
// that do not fit their entries (it reads every entry's, those of tags it
// does not know too): of known types, inside the file.
inline uint64_t TiffValueBytes(const CTiffLayout& t, uint64_t dir)
{
    uint64_t sum = 0;
    for (uint64_t i = 0, n = t.EntriesHeld(dir); i < n; ++i) {
        const CTiffLayout::SValue v = t.Value(t.Entry(dir, i));
        if (v.size && v.bytes > t.WordBytes() && t.Holds(v.at, v.bytes))
            sum += v.bytes;
    }
    return sum;
}

// The directories FreeImage decodes when it loads a TIFF file's first page:
// that page's, and for its thumbnail the next one (when the first has an
// EXIF directory) or the first sub-directory. Those not in the file are
// left out; at most three.
struct STiffDecoded {
    uint64_t dirs[3] = {0, 0, 0};
    int count = 0;
};
inline STiffDecoded TiffDecodedDirectories(const CTiffLayout& t)
{
    STiffDecoded out;
    const uint64_t first = t.First();
    if (!t.Valid() || !t.DirectoryRead(first))
        return out;
    auto add = [&out](uint64_t dir) {
        for (int i = 0; i < out.count; ++i)
            if (out.dirs[i] == dir)
                return;
        out.dirs[out.count++] = dir;
    };
    add(first);
    const uint64_t next = t.Next(first);
    if (t.Find(first, 34665) && t.DirectoryRead(next))
        add(next);
    if (const uint64_t e = t.Find(first, 330)) {
        const uint64_t sub = t.FirstNumber(e, 0);
        if (t.DirectoryRead(sub))
            add(sub);
    }
    return out;
}

// The sides of the first directory's picture where the file declares them
// beyond doubt, as the TIFF library reads them: its directory whole in the
// file, ImageWidth and ImageLength each a single SHORT or LONG (LONG8 in a
// big file) of at least 1 (the library takes the first of repeated
// entries, as Find does). False where the reading is in any doubt (a
// missing entry, another type or count, which the library reads otherwise
// or refuses): the caller then leaves the size to the library's reading.
inline bool TiffDeclaredSides(const CTiffLayout& t, unsigned& width, unsigned& height)
{
    const uint64_t dir = t.First();
    if (!t.Valid() || !t.DirectoryRead(dir))
        return false;
    auto side = [&](unsigned tag, unsigned& out) {
        const uint64_t e = t.Find(dir, tag);
        if (!e)
            return false;
        const CTiffLayout::SValue v = t.Value(e);
        if (v.count != 1 || !(v.type == 3 || v.type == 4 || (t.Big() && v.type == 16)))
            return false;
        const uint64_t n = t.FirstNumber(e, 0);
        if (n == 0 || n > UINT32_MAX)
            return false;
        out = unsigned(n);
        return true;
    };
    return side(256, width) && side(257, height);
}
