// Loading a TIFF file through FreeImage without letting it read outside the
// IPTC block or the pixels' buffers (see LoadTiff in tiffmetadata.h).

#include "document/loader/tiffmetadata.h"

#include "document/loader/formatchecks.h"
#include "document/loader/loadlimits.h"
#include "document/loader/tiffdecode.h"
#include "document/loader/tiffpass.h"
#include "document/loader/tiffstructure.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kIptcTag = 33723;
constexpr unsigned kIccTag = 34675;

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

// A directory's colour profile entries. FreeImage never sees them: it takes
// the profile's bytes from the TIFF library's directory, and copies them
// into the bitmap only after it has read the EXIF directory, which frees
// them (a photograph with camera data and a profile lost its profile, and
// the copy read freed memory). `profile` holds the first entry's bytes, as
// the TIFF library gives them, for the program to attach; empty when the
// directory has none or none of bytes within the file.
struct SDirectoryIcc {
    bool hide = false;
    QByteArray profile;
};

SDirectoryIcc directoryIcc(const CTiffLayout& t, uint64_t dir)
{
    SDirectoryIcc out;
    for (uint64_t i = 0, n = t.Entries(dir); i < n; ++i) {
        const uint64_t e = t.Entry(dir, i);
        if (t.U16(e) != kIccTag)
            continue;
        out.hide = true;
        const CTiffLayout::SValue v = t.Value(e);
        // BYTE, ASCII or UNDEFINED: the bytes as they are. (A profile of
        // other numbers is none, and is left out.)
        if (!out.profile.isEmpty() || v.count == 0 || (v.type != 1 && v.type != 2 && v.type != 7) ||
            !t.Holds(v.at, v.bytes))
            continue;
        out.profile = QByteArray(reinterpret_cast<const char*>(t.File().data() + v.at), qsizetype(v.bytes));
    }
    return out;
}

SDirectoryIptc directoryIptc(const CTiffLayout& t, uint64_t dir)
{
    SDirectoryIptc out;
    out.dir = dir;
    const uint64_t n = t.Entries(dir);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t e = t.Entry(dir, i);
        if (t.U16(e) != kIptcTag)
            continue;
        const CTiffLayout::SValue v = t.Value(e);
        // The TIFF library gives bytes for bytes, and the bytes of four-byte
        // words in the host's order; values outside the file it leaves out.
        if (v.count == 0 || !t.Holds(v.at, v.bytes))
            continue;
        if (v.type != 1 && v.type != 7 && v.type != 4) {
            out.hide = true; // converted element by element: left out
            continue;
        }
        const QByteArray block(reinterpret_cast<const char*>(t.File().data() + v.at), qsizetype(v.bytes));
        if (!out.readable) {
            out.block = block;
            out.readable = true;
        }
        // FreeImage turns the block around four bytes at a time for four
        // times its length where the file's byte order is not the host's.
        const bool swapped = t.Motorola() != (std::endian::native == std::endian::big);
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
    uint64_t size = 0; // the file's and the bytes appended to it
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
        const uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
        const uint64_t n = std::min(wanted, left);
        auto* out = static_cast<unsigned char*>(buffer);
        const uint64_t inFile = s->pos < s->f->size() ? std::min<uint64_t>(n, s->f->size() - s->pos) : 0;
        if (inFile)
            std::memcpy(out, s->f->data() + s->pos, size_t(inFile));
        if (inFile < n) // past the file: the bytes appended to it
            std::memset(out + inFile, 0, size_t(n - inFile));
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
            base = int64_t(s->size);
        else if (origin != SEEK_SET)
            return -1;
        if (offset < 0 && base < -int64_t(offset))
            return -1;
        s->pos = uint64_t(base + offset);
        return 0;
    }
    static long DLL_CALLCONV tell(fi_handle handle) { return long(static_cast<SPatchedFile*>(handle)->pos); }
};

// A number of `bytes` bytes in the file's byte order.
QByteArray encoded(const CTiffLayout& t, uint64_t v, unsigned bytes)
{
    QByteArray out(int(bytes), '\0');
    for (unsigned i = 0; i < bytes; ++i)
        out[int(t.Motorola() ? bytes - 1 - i : i)] = char(v >> (8 * i));
    return out;
}

// Whether FreeImage reads the directory's pixels as 8-bit grey (or palette)
// with alpha: an 8-bit grey or palette directory without a SamplesPerPixel
// entry (whose default is one sample). It then reads a byte past each strip
// or tile and adds a table of transparency to the bitmap; the pixels are
// those it reads with the entry there.
bool takenForGreyAndAlpha(const CTiffLayout& t, uint64_t dir)
{
    const uint64_t bits = t.Find(dir, 258), photometric = t.Find(dir, 262);
    if (t.Find(dir, 277) || !bits || !photometric || t.FirstNumber(bits, 1) != 8)
        return false;
    const uint64_t p = t.FirstNumber(photometric, 0xFFFF);
    return p == 0 || p == 1 || p == 3;
}

// Directories FreeImage is given elsewhere: where each one now is.
struct SMoved {
    std::vector<std::pair<uint64_t, uint64_t>> to;
    uint64_t operator()(uint64_t dir) const
    {
        for (const auto& m : to)
            if (m.first == dir)
                return m.second;
        return dir;
    }
};

// The first sub-directory offset of a directory's entry when the entry
// holds it, with its place in the entry and its bytes; 0 otherwise.
struct SSubDirectory {
    uint64_t entry = 0, dir = 0;
    unsigned at = 0, bytes = 0;
    bool inEntry = false;
    uint64_t valueAt = 0; // in the file, when not in the entry
};
SSubDirectory subDirectory(const CTiffLayout& t, uint64_t dir)
{
    SSubDirectory out;
    const uint64_t e = t.Find(dir, 330);
    if (!e)
        return out;
    const CTiffLayout::SValue v = t.Value(e);
    if (v.count == 0 || (v.type != 4 && v.type != 13 && v.type != 16 && v.type != 18) || !t.Holds(v.at, v.size))
        return out;
    out.entry = e;
    out.dir = t.FirstNumber(e, 0);
    out.bytes = v.size;
    out.inEntry = v.bytes <= t.WordBytes();
    out.at = 4 + t.WordBytes();
    out.valueAt = v.at;
    return out;
}

// The entries FreeImage is to see of the directory at `dir`: without its
// IPTC entries when `hideIptc`, without its colour profile entries, with a
// SamplesPerPixel entry of 1 in its place when `addSamples`, and its
// next-directory link and first sub-directory offset (held in the entry)
// where `moved` has put those.
QByteArray rewritten(const CTiffLayout& t, uint64_t dir, bool hideIptc, bool addSamples, const SMoved& moved)
{
    const SSubDirectory sub = subDirectory(t, dir);
    QByteArray entries;
    uint64_t kept = 0;
    auto addSamplesEntry = [&] {
        entries += encoded(t, 277, 2) + encoded(t, 3, 2) + encoded(t, 1, t.WordBytes()) + encoded(t, 1, 2) +
                   QByteArray(int(t.WordBytes() - 2), '\0');
        ++kept;
        addSamples = false;
    };
    for (uint64_t i = 0, n = t.Entries(dir); i < n; ++i) {
        const uint64_t e = t.Entry(dir, i);
        const unsigned tag = t.U16(e);
        if ((hideIptc && tag == kIptcTag) || tag == kIccTag)
            continue;
        if (addSamples && tag > 277)
            addSamplesEntry();
        QByteArray entry(reinterpret_cast<const char*>(t.File().data() + e), int(t.EntryBytes()));
        if (e == sub.entry && sub.inEntry)
            entry.replace(int(sub.at), int(sub.bytes), encoded(t, moved(sub.dir), sub.bytes));
        entries += entry;
        ++kept;
    }
    if (addSamples)
        addSamplesEntry();
    return encoded(t, kept, t.CountBytes()) + entries + encoded(t, moved(t.Next(dir)), t.WordBytes());
}

// The directory rewritten in its place, as far as the file holds it (the
// next offset may lie past its end): never longer than it.
QByteArray rewrittenInPlace(const CTiffLayout& t, uint64_t dir, bool hideIptc, const SMoved& moved)
{
    const auto* start = reinterpret_cast<const char*>(t.File().data() + dir);
    const uint64_t inFile = std::min<uint64_t>(t.DirectoryBytes(dir), t.File().size() - dir);
    QByteArray out(start, qsizetype(inFile));
    const QByteArray replaced = rewritten(t, dir, hideIptc, false, moved);
    out.replace(0, std::min(out.size(), replaced.size()), replaced.left(out.size()));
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

// The first directory's 16-bit grey pixels as the file shows them. FreeImage
// reads a grey directory of 16-bit samples with extra ones (alpha, or
// samples of no stated meaning) as 32-bit numbers (one extra sample) or as
// RGB (two or three), the grey and the extra samples side by side, which
// the program took for a 32-bit picture (it opened black) or for colours;
// where the directory states no sample format, it reads a grey sample and
// one extra (side by side or in planes apart) as the bytes of 8-bit RGBA
// (the photograph opened as coloured noise); and it leaves 16-bit samples
// whose zero is white as they are (the photograph opened as its negative).
// The grey samples go into a 16-bit grey bitmap, white-is-zero samples
// turned around; the metadata go with them. Null when memory runs out (the
// bitmap is given up).
FIBITMAP* greyAsTheFileShowsIt(FIBITMAP* dib, const CTiffLayout& t)
{
    if (!dib || !FreeImage_HasPixels(dib) || !t.Valid() || !t.DirectoryRead(t.First()))
        return dib;
    const uint64_t dir = t.First();
    const uint64_t bits = t.Find(dir, 258), samples = t.Find(dir, 277), photometric = t.Find(dir, 262),
                   format = t.Find(dir, 339);
    if (!bits || !photometric || t.FirstNumber(bits, 0) != 16 || (format && t.FirstNumber(format, 1) != 1))
        return dib;
    const uint64_t p = t.FirstNumber(photometric, 0xFFFF);
    if (p != 0 && p != 1)
        return dib;
    const unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib);
    const uint64_t n = samples ? t.FirstNumber(samples, 1) : 1;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const bool extra = n >= 2 && n <= 4 && uint64_t(FreeImage_GetBPP(dib)) == 16 * n &&
                       (type == FIT_UINT32 || type == FIT_RGB16 || type == FIT_RGBA16);
    // (The bytes of the two samples, as the TIFF library gives them, in
    // FreeImage's colour order: the grey sample's are red and green. It
    // puts samples in planes apart side by side first: their bytes are
    // those of samples side by side.)
    const uint64_t planar = t.Find(dir, 284);
    const uint64_t planes = planar ? t.FirstNumber(planar, 1) : 1;
    const bool asRgba = n == 2 && !format && (planes == 1 || planes == 2) && type == FIT_BITMAP &&
                        FreeImage_GetBPP(dib) == 32;
    if (extra || asRgba) {
        FIBITMAP* grey = FreeImage_AllocateT(FIT_UINT16, int(w), int(h));
        if (!grey) {
            FreeImage_Unload(dib);
            return nullptr;
        }
        for (unsigned y = 0; y < h; ++y) {
            const auto* from = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(dib, int(y)));
            auto* to = reinterpret_cast<WORD*>(FreeImage_GetScanLine(grey, int(y)));
            if (asRgba) {
                const BYTE* pixel = FreeImage_GetScanLine(dib, int(y));
                for (unsigned x = 0; x < w; ++x, pixel += 4) {
                    const BYTE bytes[2] = {pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN]};
                    std::memcpy(&to[x], bytes, 2);
                }
                continue;
            }
            for (unsigned x = 0; x < w; ++x)
                to[x] = from[size_t(n) * x]; // the grey sample, the first of each pixel
        }
        FreeImage_CloneMetadata(grey, dib);
        if (const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib); icc && icc->data && icc->size > 0)
            FreeImage_CreateICCProfile(grey, icc->data, long(icc->size));
        FreeImage_SetDotsPerMeterX(grey, FreeImage_GetDotsPerMeterX(dib));
        FreeImage_SetDotsPerMeterY(grey, FreeImage_GetDotsPerMeterY(dib));
        FreeImage_Unload(dib);
        dib = grey;
    }
    if (p == 0 && FreeImage_GetImageType(dib) == FIT_UINT16)
        for (unsigned y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<WORD*>(FreeImage_GetScanLine(dib, int(y)));
            for (unsigned x = 0; x < w; ++x)
                line[x] = WORD(0xFFFF - line[x]);
        }
    return dib;
}

// FreeImage's load of the file, through its IO functions where a directory
// is served otherwise (see LoadTiff in tiffmetadata.h).
FIBITMAP* loadThroughFreeImage(const char* path, const CMappedFile& f, const CTiffLayout& t, int flags)
{
    const STiffDecoded decoded = TiffDecodedDirectories(t);
    SPatchedFile file;
    file.f = &f;
    file.size = f.size();
    SDirectoryIptc main;
    QByteArray profile; // the first directory's colour profile
    // Per directory: its IPTC entries hidden, moved (below), rewritten in
    // its place (its colour profile entries hidden, or its links changed).
    bool hide[3] = {false, false, false}, move[3] = {false, false, false}, inPlace[3] = {false, false, false};
    // Directories FreeImage would read as grey with alpha go, with a
    // SamplesPerPixel entry, to the end of the file it is given (a classic
    // file's offsets reach 4 GB only).
    SMoved moved;
    QByteArray appended(int(f.size() & 1), '\0');
    for (int i = 0; i < decoded.count; ++i) {
        const uint64_t dir = decoded.dirs[i];
        const SDirectoryIptc d = directoryIptc(t, dir);
        SDirectoryIcc icc = directoryIcc(t, dir);
        if (i == 0) {
            main = d;
            profile = std::move(icc.profile);
        }
        hide[i] = d.hide;
        inPlace[i] = icc.hide;
        const uint64_t at = f.size() + uint64_t(appended.size());
        const uint64_t kept = t.Entries(dir) + 1;
        if (takenForGreyAndAlpha(t, dir) && kept <= 65536 &&
            (t.Big() || at + t.CountBytes() + kept * t.EntryBytes() + t.WordBytes() <= UINT32_MAX)) {
            move[i] = true;
            moved.to.push_back({dir, at});
            appended += QByteArray(int(t.CountBytes() + kept * t.EntryBytes() + t.WordBytes()), '\0');
        }
    }
    if (!moved.to.empty()) {
        // Each moved directory's bytes, and the links to them: the header's,
        // the first directory's next link and first sub-directory.
        for (int i = 0; i < decoded.count; ++i)
            if (move[i]) {
                const QByteArray bytes = rewritten(t, decoded.dirs[i], hide[i], true, moved);
                appended.replace(int(moved(decoded.dirs[i]) - f.size()), int(bytes.size()), bytes);
            }
        const uint64_t first = decoded.dirs[0];
        file.patches.push_back({uint64_t(t.Big() ? 8 : 4), encoded(t, moved(first), t.WordBytes())});
        const SSubDirectory sub = subDirectory(t, first);
        if (sub.entry && !sub.inEntry)
            file.patches.push_back({sub.valueAt, encoded(t, moved(sub.dir), sub.bytes)});
        inPlace[0] = inPlace[0] || !move[0]; // for its links
        file.patches.push_back({f.size(), appended});
        file.size = f.size() + uint64_t(appended.size());
    }
    for (int i = 0; i < decoded.count; ++i)
        if ((inPlace[i] || hide[i]) && !move[i])
            file.patches.push_back({decoded.dirs[i], rewrittenInPlace(t, decoded.dirs[i], hide[i], moved)});
    if (file.patches.empty())
        return greyAsTheFileShowsIt(FreeImage_Load(FIF_TIFF, path, flags), t);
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
    // The colour profile FreeImage was not given (see SDirectoryIcc).
    if (dib && !profile.isEmpty())
        FreeImage_CreateICCProfile(dib, profile.data(), long(profile.size()));
    return greyAsTheFileShowsIt(dib, t);
}

} // namespace

FIBITMAP* LoadTiff(const char* path, int flags, bool piecesWalked)
{
    RouteTiffLibraryMessages();
    // Nothing FreeImage's TIFF reader crashes on, its header-only load
    // included (it decodes the thumbnail whole, none of the first page's
    // pieces). A first page the one pass reads is not walked first.
    const bool pixels = (flags & FIF_LOAD_NOPIXELS) == 0;
    const bool walk = !piecesWalked && pixels;
    if (!(walk ? FrameHeaderLoadable(path, FIF_TIFF, SLoadLimits::kMaxPixels)
               : TiffStructureLoadable(path, SLoadLimits::kMaxPixels, !piecesWalked)))
        return nullptr;
    // (Its pages read in as the readers come to them: a header load reads a
    // few, the pass lets each piece's go once it is decoded, so that a file
    // of several pages does not weigh with all of them beside the picture.)
    const CMappedFile f(path, false);
    const CTiffLayout t(f);
    if (!pixels || !TiffReadInOnePass(f))
        return loadThroughFreeImage(path, f, t, flags);
    FIBITMAP* header = loadThroughFreeImage(path, f, t, flags | FIF_LOAD_NOPIXELS);
    if (!header)
        return nullptr;
    FIBITMAP* dib = nullptr;
    const ETiffPass read = ReadTiffInOnePass(f, header, &dib);
    FreeImage_Unload(header);
    if (read == ETiffPass::Loaded)
        return dib;
    if (read == ETiffPass::Damaged)
        return nullptr;
    // Not the picture the pass makes: its pieces walked, then FreeImage's
    // decode as for any other page.
    return TiffPiecesDecode(f) ? loadThroughFreeImage(path, f, t, flags) : nullptr;
}
