// Loading a TIFF file through FreeImage without letting its IPTC reader read
// outside the IPTC block (see LoadTiff in tiffmetadata.h).

#include "document/tiffmetadata.h"

#include "document/mappedfile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kIptcTag = 33723;
constexpr unsigned kSubDirectories = 330;

// The classic or the big TIFF structure of a mapped file, as the TIFF library
// reads it: the offsets, counts and entries of its directories.
struct STiffLayout {
    const CMappedFile& f;
    bool motorola = false;
    bool big = false;

    uint64_t u64(uint64_t at) const
    {
        const uint64_t a = f.u32(at, motorola), b = f.u32(at + 4, motorola);
        return motorola ? a << 32 | b : b << 32 | a;
    }
    // An offset or count of the structure's width.
    uint64_t word(uint64_t at) const { return big ? u64(at) : f.u32(at, motorola); }
    unsigned countBytes() const { return big ? 8 : 2; }
    unsigned entryBytes() const { return big ? 20 : 12; }
    unsigned wordBytes() const { return big ? 8 : 4; }
    uint64_t entries(uint64_t dir) const { return big ? u64(dir) : f.u16(dir, motorola); }
    uint64_t entry(uint64_t dir, uint64_t i) const { return dir + countBytes() + i * entryBytes(); }
    // The directory's bytes: count, entries, next offset.
    uint64_t directoryBytes(uint64_t dir) const { return countBytes() + entries(dir) * entryBytes() + wordBytes(); }
    bool holds(uint64_t at, uint64_t n) const { return at <= f.size() && n <= f.size() - at; }
    bool directoryInFile(uint64_t dir) const
    {
        return dir != 0 && holds(dir, countBytes()) && holds(dir, directoryBytes(dir));
    }
    uint64_t next(uint64_t dir) const { return word(dir + directoryBytes(dir) - wordBytes()); }

    // An entry's value: where its bytes are and how many.
    struct SValue {
        unsigned type = 0;
        uint64_t count = 0, at = 0, bytes = 0;
    };
    SValue value(uint64_t e) const
    {
        SValue v;
        v.type = f.u16(e + 2, motorola);
        v.count = big ? u64(e + 4) : f.u32(e + 4, motorola);
        unsigned size = 0;
        switch (v.type) {
        case 1: case 2: case 6: case 7: size = 1; break;
        case 3: case 8: size = 2; break;
        case 4: case 9: case 11: case 13: size = 4; break;
        case 5: case 10: case 12: case 16: case 17: case 18: size = 8; break;
        default: break;
        }
        v.bytes = size && v.count <= UINT64_MAX / size ? v.count * size : UINT64_MAX;
        v.at = v.bytes <= wordBytes() ? e + 4 + wordBytes() : word(e + 4 + wordBytes());
        return v;
    }
};

// Whether FreeImage's IPTC reader keeps inside a block of `n` bytes that it
// takes for `length` bytes (four times its size: it counts the block in
// four-byte words, the TIFF library gives it in bytes). It looks for the
// first record of the application record (1C 02), then reads records as
// long as one starts with the marker 1C, its header fits the length and its
// data too. False when it would read a byte past the block, and for a record
// version (2:00) not two bytes long (it makes a tag without a value of it).
bool iptcWalkInside(const unsigned char* p, uint64_t n, uint64_t length)
{
    if (length == 0)
        return true;
    if (length > 8) {
        if (n < 8)
            return false;
        if (std::memcmp(p, "Adobe_CM", 8) == 0)
            return true;
    }
    uint64_t at = 0;
    for (; at < length - 1; ++at) {
        if (at >= n || (p[at] == 0x1C && at + 1 >= n))
            return false;
        if (p[at] == 0x1C && p[at + 1] == 0x02)
            break;
    }
    while (at < length) {
        if (at >= n)
            return false;
        if (p[at] != 0x1C || at + 5 >= length)
            return true;
        if (at + 5 > n)
            return false;
        const unsigned record = p[at + 1], dataset = p[at + 2];
        const uint64_t size = uint64_t(p[at + 3]) << 8 | p[at + 4];
        at += 5;
        if (at + size > length)
            return true;
        if (size == 0)
            continue;
        if (at + size > n || (record == 2 && dataset == 0 && size != 2))
            return false;
        at += size;
    }
    return true;
}

// A directory's IPTC entries, and whether FreeImage may read them.
struct SDirectoryIptc {
    uint64_t dir = 0;
    bool hide = false;     // FreeImage must not see them
    QByteArray block;      // the first one's bytes as FreeImage takes them
    bool readable = false; // the TIFF library gives FreeImage that block
};

SDirectoryIptc directoryIptc(const STiffLayout& t, uint64_t dir)
{
    SDirectoryIptc out;
    out.dir = dir;
    const uint64_t n = t.entries(dir);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t e = t.entry(dir, i);
        if (t.f.u16(e, t.motorola) != kIptcTag)
            continue;
        const STiffLayout::SValue v = t.value(e);
        // The TIFF library gives bytes for bytes, and the bytes of four-byte
        // words in the host's order; values outside the file it leaves out.
        if (v.count == 0 || !t.holds(v.at, v.bytes))
            continue;
        if (v.type != 1 && v.type != 7 && v.type != 4) {
            out.hide = true; // converted element by element: left out
            continue;
        }
        const QByteArray block(reinterpret_cast<const char*>(t.f.data() + v.at), qsizetype(v.bytes));
        if (!out.readable) {
            out.block = block;
            out.readable = true;
        }
        // FreeImage turns the block around four bytes at a time for four
        // times its length where the file's byte order is not the host's.
        const bool swapped = t.motorola != (std::endian::native == std::endian::big);
        const auto* p = reinterpret_cast<const unsigned char*>(block.constData());
        if (swapped || !iptcWalkInside(p, uint64_t(block.size()), uint32_t(4 * uint32_t(block.size()))))
            out.hide = true;
    }
    return out;
}

// The file as FreeImage reads it through its IO functions, with some byte
// ranges replaced.
struct SPatchedFile {
    const CMappedFile* f = nullptr;
    uint64_t pos = 0;
    struct SPatch {
        uint64_t at;
        QByteArray bytes;
    };
    std::vector<SPatch> patches;

    static unsigned DLL_CALLCONV read(void* buffer, unsigned size, unsigned count, fi_handle handle)
    {
        auto* s = static_cast<SPatchedFile*>(handle);
        if (size == 0)
            return 0;
        const uint64_t wanted = uint64_t(size) * count;
        const uint64_t left = s->pos < s->f->size() ? s->f->size() - s->pos : 0;
        const uint64_t n = std::min(wanted, left);
        auto* out = static_cast<unsigned char*>(buffer);
        if (n)
            std::memcpy(out, s->f->data() + s->pos, size_t(n));
        for (const SPatch& p : s->patches) {
            const uint64_t from = std::max(p.at, s->pos);
            const uint64_t to = std::min(p.at + uint64_t(p.bytes.size()), s->pos + n);
            if (from < to)
                std::memcpy(out + (from - s->pos), p.bytes.constData() + (from - p.at), size_t(to - from));
        }
        s->pos += n;
        return unsigned(n / size);
    }
    static unsigned DLL_CALLCONV write(void*, unsigned, unsigned, fi_handle) { return 0; }
    static int DLL_CALLCONV seek(fi_handle handle, long offset, int origin)
    {
        auto* s = static_cast<SPatchedFile*>(handle);
        int64_t base = 0;
        if (origin == SEEK_CUR)
            base = int64_t(s->pos);
        else if (origin == SEEK_END)
            base = int64_t(s->f->size());
        else if (origin != SEEK_SET)
            return -1;
        if (offset < 0 && base < -int64_t(offset))
            return -1;
        s->pos = uint64_t(base + offset);
        return 0;
    }
    static long DLL_CALLCONV tell(fi_handle handle) { return long(static_cast<SPatchedFile*>(handle)->pos); }
};

// The directory at `dir` without its IPTC entries.
QByteArray withoutIptc(const STiffLayout& t, uint64_t dir)
{
    const uint64_t n = t.entries(dir);
    const auto* start = reinterpret_cast<const char*>(t.f.data() + dir);
    QByteArray out(start, qsizetype(t.directoryBytes(dir)));
    QByteArray entries;
    uint64_t kept = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t e = t.entry(dir, i);
        if (t.f.u16(e, t.motorola) == kIptcTag)
            continue;
        entries.append(reinterpret_cast<const char*>(t.f.data() + e), t.entryBytes());
        ++kept;
    }
    QByteArray count(int(t.countBytes()), '\0');
    for (unsigned i = 0; i < t.countBytes(); ++i)
        count[int(t.motorola ? t.countBytes() - 1 - i : i)] = char(kept >> (8 * i));
    const qsizetype nextAt = qsizetype(t.directoryBytes(dir) - t.wordBytes());
    const QByteArray next = out.mid(nextAt, qsizetype(t.wordBytes()));
    out.replace(0, count.size() + entries.size() + next.size(), count + entries + next);
    return out;
}

// The tag FreeImage keeps a TIFF file's IPTC block as in the main directory's
// metadata.
void setIptcBlockTag(FIBITMAP* dib, const QByteArray& block)
{
    FITAG* tag = FreeImage_CreateTag();
    if (!tag)
        return;
    const DWORD n = DWORD(block.size());
    if (FreeImage_SetTagID(tag, WORD(kIptcTag)) && FreeImage_SetTagKey(tag, "IPTC/NAA") &&
        FreeImage_SetTagType(tag, FIDT_UNDEFINED) && FreeImage_SetTagCount(tag, n) &&
        FreeImage_SetTagLength(tag, n) && FreeImage_SetTagValue(tag, block.constData()))
        FreeImage_SetMetadata(FIMD_EXIF_MAIN, dib, "IPTC/NAA", tag);
    FreeImage_DeleteTag(tag);
}

} // namespace

FIBITMAP* LoadTiff(const char* path, int flags)
{
    const CMappedFile f(path);
    STiffLayout t{f};
    if (f.size() < 16 || (f.u16(0, false) != 0x4949 && f.u16(0, false) != 0x4D4D))
        return FreeImage_Load(FIF_TIFF, path, flags);
    t.motorola = f.u16(0, false) == 0x4D4D;
    const unsigned version = f.u16(2, t.motorola);
    t.big = version == 43;
    if ((version != 42 && !t.big) || (t.big && (f.u16(4, t.motorola) != 8 || f.u16(6, t.motorola) != 0)))
        return FreeImage_Load(FIF_TIFF, path, flags);
    // The directories FreeImage reads metadata from: the first, and for its
    // thumbnail the next one or the first sub-directory.
    std::vector<uint64_t> dirs;
    const uint64_t first = t.word(t.big ? 8 : 4);
    if (t.directoryInFile(first)) {
        dirs.push_back(first);
        if (t.directoryInFile(t.next(first)))
            dirs.push_back(t.next(first));
        for (uint64_t i = 0, n = t.entries(first); i < n; ++i) {
            const uint64_t e = t.entry(first, i);
            if (f.u16(e, t.motorola) != kSubDirectories)
                continue;
            const STiffLayout::SValue v = t.value(e);
            const bool wide = v.type == 16 || v.type == 18;
            if (v.count > 0 && (v.type == 4 || v.type == 13 || wide) && t.holds(v.at, wide ? 8 : 4)) {
                const uint64_t sub = wide ? t.u64(v.at) : f.u32(v.at, t.motorola);
                if (t.directoryInFile(sub))
                    dirs.push_back(sub);
            }
            break;
        }
    }
    SPatchedFile file;
    file.f = &f;
    SDirectoryIptc main;
    for (uint64_t dir : dirs) {
        const SDirectoryIptc d = directoryIptc(t, dir);
        if (dir == first)
            main = d;
        if (d.hide && std::none_of(file.patches.begin(), file.patches.end(),
                                   [dir](const SPatchedFile::SPatch& p) { return p.at == dir; }))
            file.patches.push_back({dir, withoutIptc(t, dir)});
    }
    if (file.patches.empty())
        return FreeImage_Load(FIF_TIFF, path, flags);
    FreeImageIO io;
    io.read_proc = &SPatchedFile::read;
    io.write_proc = &SPatchedFile::write;
    io.seek_proc = &SPatchedFile::seek;
    io.tell_proc = &SPatchedFile::tell;
    FIBITMAP* dib = FreeImage_LoadFromHandle(FIF_TIFF, &io, &file, flags);
    // The main directory's block, as FreeImage keeps it, and its records read
    // as far as the block holds them.
    if (dib && main.hide && main.readable) {
        setIptcBlockTag(dib, main.block);
        RepairTiffIptc(dib);
    }
    return dib;
}
