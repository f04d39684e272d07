#include "document/loader/tiffmetadata.h"

#include "document/loader/formatchecks.h"
#include "document/loader/loadlimits.h"
#include "document/loader/mappedfile.h"

#include "document/startuplog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <exiv2/exiv2.hpp>

namespace {

constexpr WORD kIptcTag = 33723;
constexpr char kPhotoshop[] = "Photoshop 3.0"; // with its terminating zero
constexpr unsigned char kIptcResource[] = {'8', 'B', 'I', 'M', 0x04, 0x04};

struct SMemory {
    FIMEMORY* memory = nullptr;
    ~SMemory()
    {
        if (memory)
            FreeImage_CloseMemory(memory);
    }
};

struct SBitmap {
    FIBITMAP* bitmap = nullptr;
    ~SBitmap()
    {
        if (bitmap)
            FreeImage_Unload(bitmap);
    }
};

// The bytes of a JPEG file FreeImage writes for the bitmap.
QByteArray jpegBytes(FIBITMAP* dib)
{
    SMemory m;
    m.memory = FreeImage_OpenMemory();
    if (!m.memory || !FreeImage_SaveToMemory(FIF_JPEG, dib, m.memory, JPEG_QUALITYNORMAL))
        return QByteArray();
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(m.memory, &data, &size) || !data)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A tiny JPEG file without metadata, into which an APP13 segment is put.
const QByteArray& plainJpeg()
{
    static const QByteArray bytes = [] {
        SBitmap b;
        b.bitmap = FreeImage_Allocate(8, 8, 24);
        return b.bitmap ? jpegBytes(b.bitmap) : QByteArray();
    }();
    return bytes;
}

uint32_t bigEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The data of the first IPTC resource (8BIM 0x0404) in a JPEG file's APP13
// segments.
QByteArray iptcResource(const QByteArray& jpeg)
{
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const size_t size = size_t(jpeg.size());
    size_t at = 2; // after the start of image
    while (at + 4 <= size && data[at] == 0xFF) {
        const unsigned marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9) // the scan: no more metadata
            break;
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            break;
        const unsigned char* segment = data + at + 4;
        const size_t segmentSize = length - 2;
        if (marker == 0xED && segmentSize >= sizeof kPhotoshop &&
            std::memcmp(segment, kPhotoshop, sizeof kPhotoshop) == 0) {
            size_t r = sizeof kPhotoshop;
            while (r + 6 <= segmentSize && std::memcmp(segment + r, "8BIM", 4) == 0) {
                const bool iptc = std::memcmp(segment + r, kIptcResource, sizeof kIptcResource) == 0;
                r += 6;
                if (r >= segmentSize)
                    break;
                r += (size_t(segment[r]) + 2) & ~size_t(1); // the name, padded to an even length
                if (r + 4 > segmentSize)
                    break;
                const size_t bytes = bigEndian32(segment + r);
                r += 4;
                if (bytes > segmentSize - r)
                    break;
                if (iptc)
                    return QByteArray(reinterpret_cast<const char*>(segment + r), qsizetype(bytes));
                r += (bytes + 1) & ~size_t(1);
            }
        }
        at += 2 + length;
    }
    return QByteArray();
}

// A JPEG file whose APP13 segment holds the IPTC block; empty when the block
// does not fit one segment.
QByteArray jpegWithIptc(const unsigned char* iptc, size_t size)
{
    const QByteArray& plain = plainJpeg();
    const size_t padded = (size + 1) & ~size_t(1);
    const size_t length = 2 + sizeof kPhotoshop + sizeof kIptcResource + 2 + 4 + padded;
    if (plain.size() < 2 || length > 0xFFFF)
        return QByteArray();
    QByteArray jpeg;
    jpeg.reserve(plain.size() + qsizetype(length) + 2);
    jpeg.append(plain.constData(), 2);
    const char head[] = {char(0xFF), char(0xED), char(length >> 8), char(length & 0xFF)};
    jpeg.append(head, sizeof head);
    jpeg.append(kPhotoshop, sizeof kPhotoshop);
    jpeg.append(reinterpret_cast<const char*>(kIptcResource), sizeof kIptcResource);
    jpeg.append(2, '\0'); // no name
    const char bytes[] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    jpeg.append(bytes, sizeof bytes);
    jpeg.append(reinterpret_cast<const char*>(iptc), qsizetype(size));
    if (padded != size)
        jpeg.append('\0');
    jpeg.append(plain.constData() + 2, plain.size() - 2);
    return jpeg;
}

// The metadata FreeImage reads of a JPEG file in memory (a bitmap without
// pixels); null for a file it cannot read safely.
FIBITMAP* jpegMetadata(const QByteArray& jpeg)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (!JpegBytesSafeForFreeImage(bytes, size_t(jpeg.size()), SLoadLimits::kMaxPixels))
        return nullptr;
    SMemory m;
    m.memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), DWORD(jpeg.size()));
    return m.memory ? FreeImage_LoadFromMemory(FIF_JPEG, m.memory, FIF_LOAD_NOPIXELS) : nullptr;
}

void copyModel(FREE_IMAGE_MDMODEL model, FIBITMAP* from, FIBITMAP* to)
{
    FITAG* tag = nullptr;
    FIMETADATA* search = FindFirstTag(model, from, &tag);
    if (!search)
        return;
    do {
        FreeImage_SetMetadata(model, to, FreeImage_GetTagKey(tag), tag);
    } while (FreeImage_FindNextMetadata(search, &tag));
    FreeImage_FindCloseMetadata(search);
}

} // namespace

QByteArray SerialisedIptc(FIBITMAP* dib)
{
    if (!dib || FreeImage_GetMetadataCount(FIMD_IPTC, dib) == 0)
        return QByteArray();
    SBitmap carrier;
    carrier.bitmap = FreeImage_Allocate(8, 8, 24);
    if (!carrier.bitmap)
        return QByteArray();
    copyModel(FIMD_IPTC, dib, carrier.bitmap);
    return iptcResource(jpegBytes(carrier.bitmap));
}

void FitIptcToBlock(FIBITMAP* dib, size_t budget, const std::vector<std::string>& kept)
{
    if (!dib || FreeImage_GetMetadataCount(FIMD_IPTC, dib) == 0)
        return;
    // The largest value of a record with a two-byte length (its top bit
    // marks an extended length).
    constexpr size_t kMaxRecord = 0x7FFF;
    auto isList = [](const char* key, FITAG* tag) {
        return (std::strcmp(key, "Keywords") == 0 || std::strcmp(key, "SupplementalCategories") == 0) &&
               FreeImage_GetTagType(tag) == FIDT_ASCII && FreeImage_GetTagValue(tag);
    };
    auto isKept = [&kept](const char* key) { return std::find(kept.begin(), kept.end(), key) != kept.end(); };
    // The record version FreeImage writes first, whatever the tags, and the
    // records that are kept whatever they take (a text with its zero).
    size_t used = 5 + 2;
    FITAG* tag = nullptr;
    for (const std::string& key : kept)
        if (FreeImage_GetMetadata(FIMD_IPTC, dib, key.c_str(), &tag) && tag)
            used += 5 + FreeImage_GetTagLength(tag);
    struct SChange {
        std::string key;
        FITAG* tag; // the tag cut to fit, or null to leave it out
    };
    std::vector<SChange> changes;
    FIMETADATA* search = FindFirstTag(FIMD_IPTC, dib, &tag);
    if (!search)
        return;
    do {
        const char* key = FreeImage_GetTagKey(tag);
        if (!key || isKept(key))
            continue;
        const size_t length = FreeImage_GetTagLength(tag);
        if (!isList(key, tag)) {
            if (length <= kMaxRecord && used + 5 + length <= budget)
                used += 5 + length;
            else
                changes.push_back({key, nullptr});
            continue;
        }
        // One record per part, without a zero.
        const auto* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
        const std::string all(value, strnlen(value, length));
        std::string fitted;
        bool cut = false, first = true;
        size_t from = 0;
        while (from <= all.size()) {
            size_t to = all.find(';', from);
            if (to == std::string::npos)
                to = all.size();
            const size_t part = to - from;
            if (part <= kMaxRecord && used + 5 + part <= budget) {
                used += 5 + part;
                if (!first)
                    fitted += ';';
                first = false;
                fitted.append(all, from, part);
            } else {
                cut = true;
            }
            from = to + 1;
        }
        if (!cut)
            continue;
        FITAG* shorter = first ? nullptr : FreeImage_CloneTag(tag);
        const DWORD bytes = DWORD(fitted.size() + 1);
        if (shorter && !(FreeImage_SetTagLength(shorter, bytes) && FreeImage_SetTagCount(shorter, bytes) &&
                         FreeImage_SetTagValue(shorter, fitted.c_str()))) {
            FreeImage_DeleteTag(shorter);
            shorter = nullptr;
        }
        changes.push_back({key, shorter});
    } while (FreeImage_FindNextMetadata(search, &tag));
    FreeImage_FindCloseMetadata(search);
    QStringList cut;
    for (const SChange& c : changes) {
        cut << QString::fromStdString(c.key) + (c.tag ? QStringLiteral(" (in part)") : QString());
        FreeImage_SetMetadata(FIMD_IPTC, dib, c.key.c_str(), c.tag);
        if (c.tag)
            FreeImage_DeleteTag(c.tag);
    }
    if (!cut.isEmpty())
        NoteLeftOutOfResult(QStringLiteral("IPTC records %1").arg(cut.join(QStringLiteral(", "))),
                            QStringLiteral("are more than the %1 bytes one JPEG segment holds").arg(budget),
                            QStringLiteral("result"));
}

void PutIptcListsInWriterOrder(FIBITMAP* dib)
{
    if (!dib)
        return;
    for (const char* key : {"Keywords", "SupplementalCategories"}) {
        FITAG* tag = nullptr;
        if (!FreeImage_GetMetadata(FIMD_IPTC, dib, key, &tag) || !tag || FreeImage_GetTagType(tag) != FIDT_ASCII ||
            !FreeImage_GetTagValue(tag))
            continue;
        const auto* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
        const std::string all(value, strnlen(value, FreeImage_GetTagLength(tag)));
        if (all.find(';') == std::string::npos)
            continue;
        std::vector<std::string> parts;
        size_t from = 0;
        for (;;) {
            const size_t to = all.find(';', from);
            parts.push_back(all.substr(from, to == std::string::npos ? std::string::npos : to - from));
            if (to == std::string::npos)
                break;
            from = to + 1;
        }
        std::string turned;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (!turned.empty() || it != parts.rbegin())
                turned += ';';
            turned += *it;
        }
        FITAG* copy = FreeImage_CloneTag(tag);
        const DWORD bytes = DWORD(turned.size() + 1);
        if (copy && FreeImage_SetTagLength(copy, bytes) && FreeImage_SetTagCount(copy, bytes) &&
            FreeImage_SetTagValue(copy, turned.c_str()))
            FreeImage_SetMetadata(FIMD_IPTC, dib, key, copy);
        if (copy)
            FreeImage_DeleteTag(copy);
    }
}

void RepairTiffIptc(FIBITMAP* dib)
{
    FITAG* block = nullptr;
    if (!dib || !FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "IPTC/NAA", &block) || !block ||
        FreeImage_GetTagID(block) != kIptcTag)
        return;
    const FREE_IMAGE_MDTYPE type = FreeImage_GetTagType(block);
    const auto* data = static_cast<const unsigned char*>(FreeImage_GetTagValue(block));
    const DWORD size = FreeImage_GetTagLength(block);
    if ((type != FIDT_UNDEFINED && type != FIDT_BYTE) || !data || size == 0 ||
        FreeImage_GetTagCount(block) != size)
        return;
    const QByteArray jpeg = jpegWithIptc(data, size);
    if (jpeg.isEmpty())
        return;
    FreeImage_SetMetadata(FIMD_IPTC, dib, nullptr, nullptr);
    SBitmap parsed;
    parsed.bitmap = jpegMetadata(jpeg);
    if (parsed.bitmap)
        copyModel(FIMD_IPTC, parsed.bitmap, dib);
}

void ReadExifRawIntoModels(FIBITMAP* dib)
{
    FITAG* raw = nullptr;
    if (!dib || !FreeImage_GetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", &raw) || !raw)
        return;
    const auto* block = static_cast<const unsigned char*>(FreeImage_GetTagValue(raw));
    const size_t size = FreeImage_GetTagLength(raw);
    const QByteArray& plain = plainJpeg();
    // The block as a JPEG file's APP1 segment holds it ("Exif\0\0" first),
    // read as FreeImage reads a JPEG photograph's.
    if (!block || size < 6 || std::memcmp(block, "Exif\0\0", 6) != 0 || size + 2 > 0xFFFF || plain.size() < 2)
        return;
    QByteArray jpeg;
    jpeg.reserve(plain.size() + qsizetype(size) + 4);
    jpeg.append(plain.constData(), 2);
    const char head[] = {char(0xFF), char(0xE1), char((size + 2) >> 8), char((size + 2) & 0xFF)};
    jpeg.append(head, sizeof head);
    jpeg.append(reinterpret_cast<const char*>(block), qsizetype(size));
    jpeg.append(plain.constData() + 2, plain.size() - 2);
    SBitmap parsed;
    parsed.bitmap = jpegMetadata(jpeg);
    if (!parsed.bitmap)
        return;
    for (FREE_IMAGE_MDMODEL model : {FIMD_EXIF_MAIN, FIMD_EXIF_EXIF, FIMD_EXIF_GPS, FIMD_EXIF_MAKERNOTE, FIMD_EXIF_INTEROP}) {
        FreeImage_SetMetadata(model, dib, nullptr, nullptr);
        copyModel(model, parsed.bitmap, dib);
    }
}

namespace {

constexpr uint16_t kExifDirectory = 0x8769;
constexpr uint16_t kGpsDirectory = 0x8825;
constexpr uint16_t kMakerNote = 0x927C;
constexpr uint16_t kInteroperability = 0xA005;
// Tags of the EXIF block's first directory the file takes where it has none:
// image description, make, model, software, date and time, artist,
// copyright.
constexpr uint16_t kCameraTags[] = {0x010E, 0x010F, 0x0110, 0x0131, 0x0132, 0x013B, 0x8298};
// A value's bytes at most; larger ones are left out.
constexpr uint32_t kMaxValue = 1u << 16;

// Bytes per element of a TIFF field type; 0 for an unknown type.
unsigned typeSize(unsigned type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1; // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                 // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;       // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

struct SReader {
    const unsigned char* data;
    size_t size;
    bool little;
    bool big = false; // BigTIFF: eight-byte counts and offsets, twenty-byte entries
    bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
    uint64_t u64(uint64_t at) const
    {
        const uint64_t a = u32(at), b = u32(at + 4);
        return little ? a | b << 32 : a << 32 | b;
    }
    // The layout of a directory.
    uint64_t countBytes() const { return big ? 8 : 2; }
    uint64_t entryBytes() const { return big ? 20 : 12; }
    uint64_t entries(uint64_t at) const { return big ? u64(at) : u16(at); }
    uint64_t offset(uint64_t at) const { return big ? u64(at) : u32(at); }
    unsigned u16(uint64_t at) const
    {
        return little ? unsigned(data[at] | data[at + 1] << 8) : unsigned(data[at] << 8 | data[at + 1]);
    }
    uint32_t u32(uint64_t at) const
    {
        const unsigned char* p = data + at;
        return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                      : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
};

QByteArray bytes32(uint32_t v, bool little)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(little ? v >> (8 * i) : v >> (8 * (3 - i)));
    return b;
}

// An entry with its value's bytes, in the byte order of the file written.
struct SEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    QByteArray value; // count elements; at most four bytes go into the entry
    // A maker note whose directory's values lie at offsets of the structure
    // it came from, this one its own: moved with it (see MovableMakerNote).
    int64_t movedFrom = -1;
};

// Whether the maker note `note`, found at `at` of a TIFF structure, can go
// elsewhere: a directory at its start whose values lie within the note at
// offsets counted from the structure's start (a Canon camera's, among
// others: moved, each such offset moves with it), or a note that counts its
// offsets from a header of its own (Nikon, Fujifilm, Olympus, Apple: taken
// as it is). Any other note's layout is unknown and stays behind.
enum class ENote { Stays, Moves, AsItIs };
ENote MovableMakerNote(const QByteArray& note, uint64_t at, bool little)
{
    for (const char* own : {"Nikon\0\x02", "FUJIFILM", "OLYMPUS\0", "OM SYSTEM\0", "Apple iOS\0"}) {
        const size_t length = own[0] == 'N' ? 7 : std::strlen(own) + (own[0] == 'F' ? 0 : 1);
        if (size_t(note.size()) > length && std::memcmp(note.constData(), own, length) == 0)
            return ENote::AsItIs;
    }
    const SReader r{reinterpret_cast<const unsigned char*>(note.constData()), size_t(note.size()), little};
    if (!r.has(0, 2))
        return ENote::Stays;
    const uint64_t n = r.u16(0);
    if (n == 0 || n > 1000 || !r.has(2, 12 * n))
        return ENote::Stays;
    for (uint64_t e = 0; e < n; ++e) {
        const uint64_t entry = 2 + 12 * e;
        const unsigned size = typeSize(r.u16(entry + 2));
        const uint64_t bytes = uint64_t(size) * r.u32(entry + 4);
        if (size == 0)
            return ENote::Stays;
        if (bytes <= 4)
            continue;
        const uint64_t offset = r.u32(entry + 8);
        if (offset < at || offset - at > uint64_t(note.size()) || bytes > uint64_t(note.size()) - (offset - at))
            return ENote::Stays;
    }
    return ENote::Moves;
}

// The note's directory's offsets moved from `from` to `to`.
void MoveMakerNote(QByteArray& note, uint64_t from, uint64_t to, bool little)
{
    const SReader r{reinterpret_cast<const unsigned char*>(note.constData()), size_t(note.size()), little};
    for (uint64_t e = 0, n = r.u16(0); e < n; ++e) {
        const uint64_t entry = 2 + 12 * e;
        if (uint64_t(typeSize(r.u16(entry + 2))) * r.u32(entry + 4) <= 4)
            continue;
        const QByteArray moved = bytes32(uint32_t(r.u32(entry + 8) - from + to), little);
        std::memcpy(note.data() + entry + 8, moved.constData(), 4);
    }
}

// What the start-up log says of a maker note left out (see
// NoteLeftOutOfResult): its first bytes, which name its maker where a
// header of its own does.
QString makerNoteStart(const unsigned char* bytes, uint64_t size)
{
    QString start;
    for (uint64_t i = 0; i < size && i < 10; ++i)
        start += bytes[i] >= 0x20 && bytes[i] < 0x7F ? QChar(bytes[i]) : QChar(u'.');
    return start;
}

// A value of camera data left out for its size: its tag and bytes.
struct SOversized {
    unsigned tag;
    uint64_t bytes;
};

// The name of a tag of camera data as Exiv2 (and the start-up log) gives it
// ("Exif.Photo.UserComment"), in its group ("Image", "Photo", "GPSInfo").
QString CameraTagName(unsigned tag, const char* group)
{
    try {
        return QString::fromStdString(Exiv2::ExifKey(uint16_t(tag), group).key());
    } catch (...) {
        return QStringLiteral("tag 0x%1").arg(tag, 4, 16, QLatin1Char('0'));
    }
}

// The entries of the directory at `at` of a TIFF structure, each value turned
// into the byte order `little`; entries of unknown types, values outside the
// structure and oversized values are left out. A maker note left out says
// why in `noteLeftOut`, and every other value left out for its size is put
// into `oversized` (when given).
std::vector<SEntry> readDirectory(const SReader& r, uint64_t at, bool little, QString* noteLeftOut = nullptr,
                                  std::vector<SOversized>* oversized = nullptr)
{
    std::vector<SEntry> entries;
    if (!r.has(at, r.countBytes()))
        return entries;
    const uint64_t n = r.entries(at);
    const uint64_t word = r.big ? 8 : 4; // a value of this size lies in the entry
    for (uint64_t e = 0; e < n && r.has(at + r.countBytes() + r.entryBytes() * e, r.entryBytes()); ++e) {
        const uint64_t entry = at + r.countBytes() + r.entryBytes() * e;
        const unsigned tag = r.u16(entry), type = r.u16(entry + 2);
        const uint64_t count = r.offset(entry + 4);
        const uint64_t valueAt = entry + 4 + word;
        if (r.big && (type == 16 || type == 18) && count == 1) {
            // An eight-byte offset (a sub-directory's): a LONG where it fits.
            const uint64_t v = r.u64(valueAt);
            if (v <= UINT32_MAX)
                entries.push_back({uint16_t(tag), 4, 1, bytes32(uint32_t(v), little)});
            continue;
        }
        SEntry out{uint16_t(tag), uint16_t(type), uint32_t(count), QByteArray()};
        const unsigned size = typeSize(out.type);
        const uint64_t bytes = uint64_t(size) * count;
        const auto leaveNoteOut = [&](const QString& why) {
            if (tag == kMakerNote && noteLeftOut)
                *noteLeftOut = why;
        };
        if (size == 0 || count == 0 || count > UINT32_MAX) {
            leaveNoteOut(QStringLiteral("is of no type or size a TIFF entry states (type %1, count %2)")
                             .arg(type)
                             .arg(count));
            continue;
        }
        if (bytes > kMaxValue) {
            leaveNoteOut(QStringLiteral("(%1 bytes) is larger than the %2 bytes a value may take").arg(bytes).arg(kMaxValue));
            if (tag != kMakerNote && oversized)
                oversized->push_back({tag, bytes});
            continue;
        }
        const uint64_t from = bytes <= word ? valueAt : r.offset(valueAt);
        if (!r.has(from, bytes)) {
            leaveNoteOut(QStringLiteral("(%1 bytes) runs past the end of the camera data").arg(bytes));
            continue;
        }
        out.value = QByteArray(reinterpret_cast<const char*>(r.data + from), qsizetype(bytes));
        if (tag == kMakerNote && bytes > word && r.little == little && !r.big) {
            switch (MovableMakerNote(out.value, from, little)) {
            case ENote::Moves:
                out.movedFrom = int64_t(from);
                break;
            case ENote::AsItIs:
                break;
            case ENote::Stays:
                leaveNoteOut(QStringLiteral("(\"%1\", %2 bytes) is of a layout whose offsets cannot be moved")
                                 .arg(makerNoteStart(r.data + from, bytes))
                                 .arg(bytes));
                continue;
            }
        } else if (tag == kMakerNote) {
            // A note in the other byte order reads wrong in the file's.
            if (r.big)
                leaveNoteOut(QStringLiteral("lies in a BigTIFF structure, whose offsets it cannot keep"));
            else if (r.little != little)
                leaveNoteOut(QStringLiteral("(\"%1\", %2 bytes) is in %3 byte order, the file's in %4")
                                 .arg(makerNoteStart(r.data + from, bytes))
                                 .arg(bytes)
                                 .arg(r.little ? QStringLiteral("little-endian") : QStringLiteral("big-endian"),
                                      little ? QStringLiteral("little-endian") : QStringLiteral("big-endian")));
            continue;
        }
        if (r.little != little) {
            // Element by element: rationals are two four-byte numbers.
            const unsigned unit = out.type == 5 || out.type == 10 ? 4 : size;
            if (unit > 1)
                for (qsizetype i = 0; i + unit <= out.value.size(); i += unit)
                    std::reverse(out.value.begin() + i, out.value.begin() + i + unit);
        }
        entries.push_back(std::move(out));
    }
    return entries;
}

class CWriter {
public:
    CWriter(bool little, uint64_t start) : m_bLittle(little), m_iStart(start) {}
    uint64_t Here() const { return m_iStart + uint64_t(m_Bytes.size()); }
    void Even()
    {
        if (Here() & 1)
            m_Bytes.append('\0');
    }
    void Put16(unsigned v)
    {
        const char b[2] = {char(m_bLittle ? v : v >> 8), char(m_bLittle ? v >> 8 : v)};
        m_Bytes.append(b, 2);
    }
    void Put32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes.append(char(m_bLittle ? v >> (8 * i) : v >> (8 * (3 - i))));
    }
    void Append(const QByteArray& bytes) { m_Bytes.append(bytes); }
    // A directory of the entries (in tag order), its values of more than four
    // bytes after it; its offset.
    uint32_t Directory(std::vector<SEntry> entries, uint32_t next)
    {
        std::stable_sort(entries.begin(), entries.end(), [](const SEntry& a, const SEntry& b) { return a.tag < b.tag; });
        Even();
        const uint64_t at = Here();
        uint64_t data = at + 2 + 12 * uint64_t(entries.size()) + 4;
        Put16(unsigned(entries.size()));
        for (const SEntry& e : entries) {
            Put16(e.tag);
            Put16(e.type);
            Put32(e.count);
            if (e.value.size() <= 4) {
                QByteArray inline4 = e.value;
                inline4.append(4 - inline4.size(), '\0');
                m_Bytes.append(inline4);
            } else {
                Put32(uint32_t(data));
                data += uint64_t(e.value.size() + (e.value.size() & 1));
            }
        }
        Put32(next);
        for (SEntry& e : entries)
            if (e.value.size() > 4) {
                if (e.movedFrom >= 0)
                    MoveMakerNote(e.value, uint64_t(e.movedFrom), Here(), m_bLittle);
                m_Bytes.append(e.value);
                Even();
            }
        return uint32_t(at);
    }
    QByteArray Take() { return std::move(m_Bytes); }

private:
    bool m_bLittle;
    uint64_t m_iStart;
    QByteArray m_Bytes;
};


} // namespace

bool TiffMetadataAppendix(const QByteArray& directory, bool little, uint64_t end, const QByteArray& iptc,
                          const QByteArray& exifRaw, STiffAppendix& out)
{
    out = STiffAppendix();
    const SReader file{reinterpret_cast<const unsigned char*>(directory.constData()), size_t(directory.size()), little};
    if (!file.has(0, 2) || uint64_t(directory.size()) != 6 + 12 * uint64_t(file.u16(0)))
        return false;
    // The old directory's entries as they stand (their offsets stay valid).
    struct SOld {
        uint16_t tag;
        QByteArray entry;
    };
    std::vector<SOld> old;
    bool hasIptc = false;
    for (unsigned e = 0, n = file.u16(0); e < n; ++e) {
        const uint16_t tag = uint16_t(file.u16(2 + 12 * uint64_t(e)));
        hasIptc = hasIptc || tag == kIptcTag;
        old.push_back({tag, directory.mid(qsizetype(2 + 12 * e), 12)});
    }
    const uint32_t next = file.u32(2 + 12 * uint64_t(old.size()));

    // The camera data.
    std::vector<SEntry> camera, exif, gps;
    static constexpr unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exifRaw.size() > 14 && std::memcmp(exifRaw.constData(), kExif, sizeof kExif) == 0) {
        const auto* tiff = reinterpret_cast<const unsigned char*>(exifRaw.constData()) + sizeof kExif;
        const size_t size = size_t(exifRaw.size()) - sizeof kExif;
        const bool rawLittle = tiff[0] == 'I' && tiff[1] == 'I';
        const SReader raw{tiff, size, rawLittle};
        if ((rawLittle || (tiff[0] == 'M' && tiff[1] == 'M')) && raw.u16(2) == 42) {
            QString noteLeftOut;
            for (SEntry& e : readDirectory(raw, raw.u32(4), little)) {
                if ((e.tag == kExifDirectory || e.tag == kGpsDirectory) && e.count == 1 && e.value.size() == 4) {
                    const SReader value{reinterpret_cast<const unsigned char*>(e.value.constData()), 4, little};
                    std::vector<SEntry> sub = readDirectory(raw, value.u32(0), little, &noteLeftOut);
                    (e.tag == kExifDirectory ? exif : gps) = std::move(sub);
                    continue;
                }
                const bool wanted = std::find(std::begin(kCameraTags), std::end(kCameraTags), e.tag) != std::end(kCameraTags);
                const bool present = std::any_of(old.begin(), old.end(), [&e](const SOld& o) { return o.tag == e.tag; });
                if (wanted && !present)
                    camera.push_back(std::move(e));
            }
            if (!noteLeftOut.isEmpty())
                NoteLeftOutOfResult(QStringLiteral("maker note"), noteLeftOut, QStringLiteral("TIFF result"));
            // Nor the tags that describe compressed data only (the
            // components' order, the bits a pixel takes, the pixel size of a
            // JPEG stream): the EXIF standard allows none of them in a TIFF
            // file, whose own directory states its size.
            exif.erase(std::remove_if(exif.begin(), exif.end(),
                                      [](const SEntry& e) {
                                          return e.tag == kInteroperability || e.tag == kExifDirectory ||
                                                 e.tag == kGpsDirectory || e.tag == 0x9101 || e.tag == 0x9102 ||
                                                 e.tag == 0xA002 || e.tag == 0xA003;
                                      }),
                       exif.end());
        }
    }
    auto inOld = [&old](uint16_t tag) {
        return std::any_of(old.begin(), old.end(), [tag](const SOld& o) { return o.tag == tag; });
    };
    if (inOld(kExifDirectory))
        exif.clear();
    if (inOld(kGpsDirectory))
        gps.clear();
    const bool addIptc = hasIptc && iptc.size() > 4;
    if (!addIptc && camera.empty() && exif.empty() && gps.empty())
        return false;

    // The block padded with zeros to whole four-byte words, at least one: a
    // reader that takes the block for longer than it is (FreeImage's takes it
    // for four times as long) stops at the zero instead of reading on past
    // the block's end.
    QByteArray block = iptc;
    if (addIptc)
        block.append(QByteArray(4 - block.size() % 4, '\0'));
    CWriter w(little, end);
    w.Even();
    uint32_t iptcOffset = 0;
    if (addIptc) {
        iptcOffset = uint32_t(w.Here());
        w.Append(block);
    }
    std::vector<SEntry> added = std::move(camera);
    if (!exif.empty())
        added.push_back({kExifDirectory, 4, 1, bytes32(w.Directory(std::move(exif), 0), little)});
    if (!gps.empty())
        added.push_back({kGpsDirectory, 4, 1, bytes32(w.Directory(std::move(gps), 0), little)});

    // The new main directory: the old entries as they stand (their values
    // and offsets stay valid; the IPTC entry gets the whole block) and the
    // added ones, by tag; the added values of more than four bytes after it.
    struct SMain {
        uint16_t tag;
        QByteArray entry;    // an old entry's twelve bytes
        const SEntry* added; // or an added entry
    };
    std::vector<SMain> entries;
    for (SOld& o : old) {
        // (as LONG words, as every other TIFF writer stores the block)
        if (o.tag == kIptcTag && addIptc)
            o.entry = QByteArray(o.entry.constData(), 2) + QByteArray(little ? "\x04\0" : "\0\x04", 2) +
                      bytes32(uint32_t(block.size() / 4), little) + bytes32(iptcOffset, little);
        entries.push_back({o.tag, o.entry, nullptr});
    }
    for (const SEntry& e : added)
        entries.push_back({e.tag, QByteArray(), &e});
    std::stable_sort(entries.begin(), entries.end(), [](const SMain& a, const SMain& b) { return a.tag < b.tag; });
    w.Even();
    const uint64_t at = w.Here();
    uint64_t data = at + 2 + 12 * uint64_t(entries.size()) + 4;
    w.Put16(unsigned(entries.size()));
    for (const SMain& m : entries) {
        if (!m.added) {
            w.Append(m.entry);
            continue;
        }
        w.Put16(m.tag);
        w.Put16(m.added->type);
        w.Put32(m.added->count);
        if (m.added->value.size() <= 4) {
            w.Append(m.added->value + QByteArray(4 - m.added->value.size(), '\0'));
        } else {
            w.Put32(uint32_t(data));
            data += uint64_t(m.added->value.size() + (m.added->value.size() & 1));
        }
    }
    w.Put32(next);
    for (const SMain& m : entries)
        if (m.added && m.added->value.size() > 4) {
            w.Append(m.added->value);
            w.Even();
        }
    if (w.Here() > UINT32_MAX)
        return false;
    out.directoryOffset = uint32_t(at);
    out.bytes = w.Take();
    return true;
}

FIMETADATA* FindFirstTag(FREE_IMAGE_MDMODEL model, FIBITMAP* dib, FITAG** tag)
{
    if (!dib || FreeImage_GetMetadataCount(model, dib) == 0)
        return nullptr;
    return FreeImage_FindFirstMetadata(model, dib, tag);
}

void RepairTiffRationals(FIBITMAP* dib, const char* path)
{
    if (!dib || !path)
        return;
    const CMappedFile f(path);
    if (!f.data() || f.size() < 8)
        return;
    const bool little = f.data()[0] == 'I' && f.data()[1] == 'I';
    if (!little && !(f.data()[0] == 'M' && f.data()[1] == 'M'))
        return;
    const SReader r{f.data(), f.size(), little};
    if (r.u16(2) != 42)
        return;
    auto repair = [&](FREE_IMAGE_MDMODEL model, uint64_t at) {
        if (!r.has(at, 2))
            return;
        for (unsigned e = 0, n = r.u16(at); e < n && r.has(at + 2 + 12 * uint64_t(e), 12); ++e) {
            const uint64_t entry = at + 2 + 12 * uint64_t(e);
            const unsigned id = r.u16(entry), type = r.u16(entry + 2);
            const uint32_t count = r.u32(entry + 4);
            if ((type != FIDT_RATIONAL && type != FIDT_SRATIONAL) || count == 0 || uint64_t(count) * 8 > kMaxValue)
                continue;
            const uint64_t from = r.u32(entry + 8);
            if (!r.has(from, uint64_t(count) * 8))
                continue;
            FITAG* tag = nullptr;
            FIMETADATA* search = FindFirstTag(model, dib, &tag);
            FITAG* found = nullptr;
            if (search) {
                do {
                    if (FreeImage_GetTagID(tag) == id)
                        found = tag;
                } while (!found && FreeImage_FindNextMetadata(search, &tag));
                FreeImage_FindCloseMetadata(search);
            }
            if (!found || FreeImage_GetTagType(found) != FREE_IMAGE_MDTYPE(type) || FreeImage_GetTagCount(found) != count ||
                FreeImage_GetTagLength(found) != count * 8)
                continue;
            std::vector<DWORD> values(size_t(count) * 2);
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = r.u32(from + 4 * i);
            FITAG* fixed = FreeImage_CloneTag(found);
            if (fixed && FreeImage_SetTagValue(fixed, values.data()))
                FreeImage_SetMetadata(model, dib, FreeImage_GetTagKey(fixed), fixed);
            if (fixed)
                FreeImage_DeleteTag(fixed);
        }
    };
    const uint64_t main = r.u32(4);
    repair(FIMD_EXIF_MAIN, main);
    if (!r.has(main, 2))
        return;
    for (unsigned e = 0, n = r.u16(main); e < n && r.has(main + 2 + 12 * uint64_t(e), 12); ++e) {
        const uint64_t entry = main + 2 + 12 * uint64_t(e);
        if (r.u16(entry) == kExifDirectory && r.u32(entry + 4) == 1)
            repair(FIMD_EXIF_EXIF, r.u32(entry + 8));
    }
}

namespace {
QByteArray exifRawOf(std::vector<SEntry> camera, std::vector<SEntry> exif, std::vector<SEntry> gps, bool little);

// The byte order and layout of the TIFF file in r (classic or BigTIFF) and
// the offset of its first directory; false for no TIFF file.
bool tiffHeader(SReader& r, uint64_t& first)
{
    if (r.size < 8)
        return false;
    r.little = r.data[0] == 'I' && r.data[1] == 'I';
    if (!r.little && !(r.data[0] == 'M' && r.data[1] == 'M'))
        return false;
    const unsigned magic = r.u16(2);
    if (magic == 42) {
        r.big = false;
        first = r.u32(4);
        return true;
    }
    if (magic != 43 || r.size < 16 || r.u16(4) != 8 || r.u16(6) != 0)
        return false;
    r.big = true;
    first = r.u64(8);
    return true;
}
} // namespace

QByteArray ExifRawFromTiff(const char* path)
{
    if (!path)
        return QByteArray();
    const CMappedFile f(path);
    if (!f.data() || f.size() < 8)
        return QByteArray();
    SReader r{f.data(), f.size(), true};
    uint64_t first = 0;
    if (!tiffHeader(r, first))
        return QByteArray();
    const bool little = r.little;
    std::vector<SEntry> camera, exif, gps;
    QString noteLeftOut;
    std::vector<SOversized> mainOversized, exifOversized, gpsOversized;
    for (SEntry& e : readDirectory(r, first, little, nullptr, &mainOversized)) {
        if ((e.tag == kExifDirectory || e.tag == kGpsDirectory) && e.count == 1 && e.value.size() == 4) {
            const SReader value{reinterpret_cast<const unsigned char*>(e.value.constData()), 4, little};
            const bool isExif = e.tag == kExifDirectory;
            (isExif ? exif : gps) =
                readDirectory(r, value.u32(0), little, &noteLeftOut, isExif ? &exifOversized : &gpsOversized);
            continue;
        }
        if (std::find(std::begin(kCameraTags), std::end(kCameraTags), e.tag) != std::end(kCameraTags))
            camera.push_back(std::move(e));
    }
    if (!noteLeftOut.isEmpty())
        NoteLeftOutOfResult(QStringLiteral("maker note"), noteLeftOut, QStringLiteral("result"));
    // Every other value too large to go has its line (of the main
    // directory, those of the camera data).
    const auto noteOversized = [](const SOversized& v, const char* group) {
        NoteLeftOutOfResult(QStringLiteral("camera data's %1 (%2 bytes)").arg(CameraTagName(v.tag, group)).arg(v.bytes),
                            QStringLiteral("is larger than the %1 bytes one value may take").arg(kMaxValue),
                            QStringLiteral("result"));
    };
    for (const SOversized& v : mainOversized)
        if (std::find(std::begin(kCameraTags), std::end(kCameraTags), v.tag) != std::end(kCameraTags))
            noteOversized(v, "Image");
    for (const SOversized& v : exifOversized)
        noteOversized(v, "Photo");
    for (const SOversized& v : gpsOversized)
        noteOversized(v, "GPSInfo");
    // (a maker note that can move goes with them, see MovableMakerNote)
    exif.erase(std::remove_if(exif.begin(), exif.end(),
                              [](const SEntry& e) {
                                  return e.tag == kInteroperability || e.tag == kExifDirectory ||
                                         e.tag == kGpsDirectory;
                              }),
               exif.end());
    if (camera.empty() && exif.empty() && gps.empty())
        return QByteArray();
    return exifRawOf(std::move(camera), std::move(exif), std::move(gps), little);
}

namespace {

// A raw EXIF block ("Exif\0\0" and a TIFF structure) of the entries.
QByteArray exifRawOf(std::vector<SEntry> camera, std::vector<SEntry> exif, std::vector<SEntry> gps, bool little)
{
    // Offsets count from the TIFF header, which follows the six bytes of
    // "Exif\0\0".
    CWriter w(little, 0);
    w.Append(QByteArray(little ? "II" : "MM", 2));
    w.Put16(42);
    w.Put32(0); // the main directory's offset, below
    if (!exif.empty())
        camera.push_back({kExifDirectory, 4, 1, bytes32(w.Directory(std::move(exif), 0), little)});
    if (!gps.empty())
        camera.push_back({kGpsDirectory, 4, 1, bytes32(w.Directory(std::move(gps), 0), little)});
    const uint32_t main = w.Directory(std::move(camera), 0);
    QByteArray tiff = w.Take();
    tiff.replace(4, 4, bytes32(main, little));
    static constexpr char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    return QByteArray(kExif, sizeof kExif) + tiff;
}

} // namespace

void FitMetadataToTiff(FIBITMAP* dib)
{
    // The writer puts none of these tags down (the TIFF library it is built
    // with has no field for them in a main directory) and has the library
    // print an error for every EXIF tag it asks about.
    if (dib && FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, dib) > 0)
        FreeImage_SetMetadata(FIMD_EXIF_MAIN, dib, nullptr, nullptr);
}

void FitMetadataToJpeg(FIBITMAP* dib)
{
    if (!dib)
        return;
    // The bytes FreeImage's JPEG writer puts into one segment; it writes a
    // larger XMP packet or EXIF block in pieces of this size, each piece
    // after the first one no reader takes for a part of it.
    constexpr DWORD kSegment = 65504;
    FITAG* xmp = nullptr;
    if (FreeImage_GetMetadata(FIMD_XMP, dib, "XMLPacket", &xmp) && xmp && FreeImage_GetTagLength(xmp) > kSegment) {
        NoteLeftOutOfResult(QStringLiteral("XMP packet"),
                            QStringLiteral("(%1 bytes) is larger than one JPEG segment").arg(FreeImage_GetTagLength(xmp)),
                            QStringLiteral("JPEG result"));
        FreeImage_SetMetadata(FIMD_XMP, dib, "XMLPacket", nullptr);
    }
    FITAG* raw = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", &raw) || !raw || FreeImage_GetTagLength(raw) <= kSegment)
        return;
    // Too large: its directories anew, without what the result needs least
    // (the maker note, the interoperability directory, the thumbnail).
    QByteArray compact;
    QStringList parts; // those of the three the block held
    static constexpr unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    const auto* value = static_cast<const unsigned char*>(FreeImage_GetTagValue(raw));
    const size_t length = FreeImage_GetTagLength(raw);
    if (value && length > 14 && std::memcmp(value, kExif, sizeof kExif) == 0) {
        const unsigned char* tiff = value + sizeof kExif;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        const SReader r{tiff, length - sizeof kExif, little};
        if ((little || (tiff[0] == 'M' && tiff[1] == 'M')) && r.u16(2) == 42) {
            std::vector<SEntry> main, exif, gps;
            bool interoperability = false;
            for (SEntry& e : readDirectory(r, r.u32(4), little)) {
                if ((e.tag == kExifDirectory || e.tag == kGpsDirectory) && e.count == 1 && e.value.size() == 4) {
                    const SReader at{reinterpret_cast<const unsigned char*>(e.value.constData()), 4, little};
                    (e.tag == kExifDirectory ? exif : gps) = readDirectory(r, at.u32(0), little);
                    continue;
                }
                interoperability = interoperability || e.tag == kInteroperability;
                // Entries whose values are offsets into the old layout.
                if (e.tag == kExifDirectory || e.tag == kGpsDirectory || e.tag == kInteroperability ||
                    e.tag == 0x0111 || e.tag == 0x0117 || e.tag == 0x0201 || e.tag == 0x0202 || e.tag == 0x014A)
                    continue;
                main.push_back(std::move(e));
            }
            const auto has = [&exif](uint16_t tag) {
                return std::any_of(exif.begin(), exif.end(), [tag](const SEntry& e) { return e.tag == tag; });
            };
            interoperability = interoperability || has(kInteroperability);
            const uint64_t first = r.u32(4);
            const uint64_t next = first + 2 + 12 * uint64_t(r.has(first, 2) ? r.u16(first) : 0);
            if (has(kMakerNote))
                parts << QStringLiteral("maker note");
            if (interoperability)
                parts << QStringLiteral("interoperability directory");
            if (r.has(next, 4) && r.u32(next) != 0)
                parts << QStringLiteral("thumbnail");
            exif.erase(std::remove_if(exif.begin(), exif.end(),
                                      [](const SEntry& e) {
                                          return e.tag == kMakerNote || e.tag == kInteroperability ||
                                                 e.tag == kExifDirectory || e.tag == kGpsDirectory;
                                      }),
                       exif.end());
            // Still too large: without its largest value, as long as one
            // of more than four bytes is left.
            std::vector<QString> cut;
            while (!main.empty() || !exif.empty() || !gps.empty()) {
                compact = exifRawOf(main, exif, gps, little);
                if (compact.size() <= qsizetype(kSegment))
                    break;
                compact.clear();
                std::vector<SEntry>* largestIn = nullptr;
                size_t largest = 0;
                for (std::vector<SEntry>* directory : {&main, &exif, &gps})
                    for (size_t i = 0; i < directory->size(); ++i)
                        if (!largestIn || (*directory)[i].value.size() > (*largestIn)[largest].value.size()) {
                            largestIn = directory;
                            largest = i;
                        }
                if ((*largestIn)[largest].value.size() <= 4)
                    break;
                const char* group = largestIn == &main ? "Image" : largestIn == &exif ? "Photo" : "GPSInfo";
                cut.push_back(QStringLiteral("camera data's %1 (%2 bytes)")
                                  .arg(CameraTagName((*largestIn)[largest].tag, group))
                                  .arg((*largestIn)[largest].value.size()));
                largestIn->erase(largestIn->begin() + qsizetype(largest));
            }
            if (!compact.isEmpty())
                for (const QString& value : cut)
                    NoteLeftOutOfResult(value, QStringLiteral("does not fit one JPEG segment with the rest"),
                                        QStringLiteral("JPEG result"));
        }
    }
    if (compact.isEmpty()) {
        NoteLeftOutOfResult(QStringLiteral("camera data"),
                            QStringLiteral("(%1 bytes) are more than one JPEG segment holds").arg(length),
                            QStringLiteral("JPEG result"));
        FreeImage_SetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", nullptr);
        return;
    }
    if (!parts.isEmpty()) {
        const QString last = parts.takeLast();
        NoteLeftOutOfResult(parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last,
                            QStringLiteral("go with camera data of %1 bytes, more than one JPEG segment holds").arg(length),
                            QStringLiteral("JPEG result"));
    }
    FITAG* fitted = FreeImage_CloneTag(raw);
    if (fitted && FreeImage_SetTagLength(fitted, DWORD(compact.size())) &&
        FreeImage_SetTagCount(fitted, DWORD(compact.size())) && FreeImage_SetTagValue(fitted, compact.constData()))
        FreeImage_SetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", fitted);
    else
        FreeImage_SetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", nullptr);
    if (fitted)
        FreeImage_DeleteTag(fitted);
}

// The bitmap's raw EXIF block ("Exif\0\0" and a classic TIFF structure) as
// a copy to change in place, and its main directory; Put() gives the changed
// copy back to the bitmap.
class CRawExifCopy {
public:
    explicit CRawExifCopy(FIBITMAP* dib) : m_pDib(dib)
    {
        static constexpr char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (!FreeImage_GetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", &m_pRaw) || !m_pRaw ||
            !FreeImage_GetTagValue(m_pRaw) || FreeImage_GetTagLength(m_pRaw) < 14 ||
            std::memcmp(FreeImage_GetTagValue(m_pRaw), kExif, sizeof kExif) != 0)
            return;
        const auto* value = static_cast<const unsigned char*>(FreeImage_GetTagValue(m_pRaw));
        m_vecBlock.assign(value, value + FreeImage_GetTagLength(m_pRaw));
        tiff = m_vecBlock.data() + sizeof kExif;
        little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
            return;
        reader = SReader{tiff, m_vecBlock.size() - sizeof kExif, little};
        ifd = reader.u32(4);
        valid = reader.u16(2) == 42 && reader.has(ifd, 2);
    }
    void Put() const
    {
        FITAG* fitted = FreeImage_CloneTag(m_pRaw);
        if (fitted && FreeImage_SetTagValue(fitted, m_vecBlock.data()))
            FreeImage_SetMetadata(FIMD_EXIF_RAW, m_pDib, "ExifRaw", fitted);
        if (fitted)
            FreeImage_DeleteTag(fitted);
    }

    bool valid = false;
    unsigned char* tiff = nullptr; // the TIFF header in the copy
    bool little = false;
    SReader reader{nullptr, 0, false};
    uint64_t ifd = 0; // the main directory

private:
    FIBITMAP* m_pDib;
    FITAG* m_pRaw = nullptr;
    std::vector<unsigned char> m_vecBlock;
};

void FitExifToResult(FIBITMAP* dib, bool upright)
{
    if (!dib)
        return;
    FITAG* tag = nullptr;
    if (upright && FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Orientation", &tag) && tag &&
        FreeImage_GetTagType(tag) == FIDT_SHORT && FreeImage_GetTagCount(tag) == 1 &&
        *static_cast<const WORD*>(FreeImage_GetTagValue(tag)) != 1) {
        FITAG* turned = FreeImage_CloneTag(tag);
        const WORD one = 1;
        if (turned && FreeImage_SetTagValue(turned, &one))
            FreeImage_SetMetadata(FIMD_EXIF_MAIN, dib, "Orientation", turned);
        if (turned)
            FreeImage_DeleteTag(turned);
    }
    CRawExifCopy copy(dib);
    if (!copy.valid)
        return;
    unsigned char* tiff = copy.tiff;
    const bool little = copy.little;
    const SReader& r = copy.reader;
    const uint64_t ifd = copy.ifd;
    const unsigned entries = r.u16(ifd);
    bool changed = false;
    for (unsigned e = 0; upright && e < entries && r.has(ifd + 2 + 12 * uint64_t(e), 12); ++e) {
        const uint64_t entry = ifd + 2 + 12 * uint64_t(e);
        // Orientation, one SHORT, its value in the entry's first two bytes.
        if (r.u16(entry) != 0x0112 || r.u16(entry + 2) != 3 || r.u32(entry + 4) != 1 || r.u16(entry + 8) == 1)
            continue;
        tiff[entry + 8] = little ? 1 : 0;
        tiff[entry + 9] = little ? 0 : 1;
        changed = true;
    }
    const uint64_t next = ifd + 2 + 12 * uint64_t(entries);
    if (r.has(next, 4) && r.u32(next) != 0) {
        std::memset(tiff + next, 0, 4);
        changed = true;
    }
    if (changed)
        copy.Put();
}

void FitExifSizeToResult(FIBITMAP* dib)
{
    if (!dib)
        return;
    const uint32_t size[2] = {FreeImage_GetWidth(dib), FreeImage_GetHeight(dib)};
    const char* const keys[2] = {"PixelXDimension", "PixelYDimension"};
    for (int i = 0; i < 2; ++i) {
        FITAG* tag = nullptr;
        if (!FreeImage_GetMetadata(FIMD_EXIF_EXIF, dib, keys[i], &tag) || !tag || FreeImage_GetTagCount(tag) != 1 ||
            (FreeImage_GetTagType(tag) != FIDT_SHORT && FreeImage_GetTagType(tag) != FIDT_LONG))
            continue;
        FITAG* sized = FreeImage_CloneTag(tag);
        if (!sized)
            continue;
        const DWORD value = DWORD(size[i]);
        const bool ok = FreeImage_SetTagType(sized, FIDT_LONG) && FreeImage_SetTagLength(sized, sizeof value) &&
                        FreeImage_SetTagValue(sized, &value);
        if (ok)
            FreeImage_SetMetadata(FIMD_EXIF_EXIF, dib, keys[i], sized);
        FreeImage_DeleteTag(sized);
    }

    CRawExifCopy copy(dib);
    if (!copy.valid)
        return;
    unsigned char* tiff = copy.tiff;
    const bool little = copy.little;
    const SReader& r = copy.reader;
    const uint64_t ifd = copy.ifd;
    // The EXIF directory: the main directory's pointer to it.
    uint64_t exif = 0;
    const unsigned entries = r.u16(ifd);
    for (unsigned e = 0; e < entries && r.has(ifd + 2 + 12 * uint64_t(e), 12); ++e) {
        const uint64_t entry = ifd + 2 + 12 * uint64_t(e);
        if (r.u16(entry) == 0x8769 && (r.u16(entry + 2) == 4 || r.u16(entry + 2) == 13) && r.u32(entry + 4) == 1)
            exif = r.u32(entry + 8);
    }
    if (exif == 0 || exif == ifd || !r.has(exif, 2))
        return;
    auto put = [&](uint64_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            tiff[at + uint64_t(k)] = static_cast<unsigned char>(v >> (8 * (little ? k : bytes - 1 - k)));
    };
    bool changed = false;
    const unsigned count = r.u16(exif);
    for (unsigned e = 0; e < count && r.has(exif + 2 + 12 * uint64_t(e), 12); ++e) {
        const uint64_t entry = exif + 2 + 12 * uint64_t(e);
        const unsigned tag = r.u16(entry), type = r.u16(entry + 2);
        if ((tag != 0xA002 && tag != 0xA003) || (type != 3 && type != 4) || r.u32(entry + 4) != 1)
            continue;
        put(entry + 2, 4, 2); // LONG (the TIFF library reads no other type)
        put(entry + 8, size[tag == 0xA002 ? 0 : 1], 4);
        changed = true;
    }
    if (changed)
        copy.Put();
}

namespace {

// The TIFF library's handler type and its setters, found in the library the
// image library brings along (this program does not link it itself).
using TiffHandler = void (*)(const char* module, const char* format, va_list args);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

constexpr int kMostTiffMessages = 500;
// The messages noted since the last TIFF load or save began.
std::atomic<int> g_iTiffMessages{0};

void LogTiffMessage(const char* kind, const char* module, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    const QByteArray message(text);
    const QByteArray from(module ? module : "");
    // The image library asks for every EXIF tag, known to the TIFF library
    // or not.
    if (from == "TIFFFieldWithTag" && message.contains("unknown tag"))
        return;
    // A damaged or made-up file can draw a message from every one of its
    // thousands of directory entries: the log keeps the first ones of a load
    // or save.
    const int number = g_iTiffMessages.fetch_add(1, std::memory_order_relaxed);
    if (number >= kMostTiffMessages) {
        if (number == kMostTiffMessages)
            NoteInStartupLog(QStringLiteral("TIFF: further messages of the TIFF library are left out"));
        return;
    }
    NoteInStartupLog(QStringLiteral("TIFF %1: %2%3")
                         .arg(QLatin1String(kind), from.isEmpty() ? QString() : QString::fromLocal8Bit(from + ": "),
                              QString::fromLocal8Bit(message)));
}

void TiffError(const char* module, const char* format, va_list args) { LogTiffMessage("error", module, format, args); }

void TiffWarning(const char* module, const char* format, va_list args)
{
    LogTiffMessage("warning", module, format, args);
}

} // namespace

void RouteTiffLibraryMessages()
{
    g_iTiffMessages.store(0, std::memory_order_relaxed);
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto setError = reinterpret_cast<TiffSetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler")))
            setError(TiffError);
        if (auto setWarning = reinterpret_cast<TiffSetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetWarningHandler")))
            setWarning(TiffWarning);
    });
}
