/*
 * Uses FreeImage's own JPEG writer and reader to carry IPTC records into and out of a TIFF bitmap
 * at their true length. SerialisedIptc copies the IPTC tags onto a blank bitmap, saves it as JPEG
 * in memory and cuts the 8BIM 0x0404 resource out of its APP13 segment. RepairTiffIptc goes the
 * other way: it wraps the raw block in an APP13 segment spliced into a metadata-free JPEG, loads
 * that without pixels and copies the parsed tags back.
 */
#include "document/tiffiptc.h"

#include "document/imageloader.h"
#include "document/jpegreader.h"

#include <cstring>
#include <memory>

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
    // Built once, on first use, and shared; when the allocation fails it stays empty, and
    // jpegWithIptc then gives up.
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
    // A segment length below 2, or one running past the end, stops the walk, so damaged bytes give
    // an empty result.
    while (at + 4 <= size && data[at] == 0xFF) {
        const unsigned marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9) // the scan: no more metadata
            break;
        // The length counts its own two bytes but not the marker: 0x0010 gives 14 segment bytes at
        // at + 4, and the next marker at at + 18.
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            break;
        const unsigned char* segment = data + at + 4;
        const size_t segmentSize = length - 2;
        if (marker == 0xED && segmentSize >= sizeof kPhotoshop &&
            std::memcmp(segment, kPhotoshop, sizeof kPhotoshop) == 0) {
            size_t r = sizeof kPhotoshop;
            // Each resource is "8BIM", a two-byte id, a Pascal name padded to an even length, a
            // big-endian four-byte size, then data padded to an even length.
            while (r + 6 <= segmentSize && std::memcmp(segment + r, "8BIM", 4) == 0) {
                const bool iptc = std::memcmp(segment + r, kIptcResource, sizeof kIptcResource) == 0;
                r += 6;
                if (r >= segmentSize)
                    break;
                // A name length byte of 0 takes 2 bytes; a length of 3 takes (3 + 2) & ~1 = 4.
                r += (size_t(segment[r]) + 2) & ~size_t(1); // the name, padded to an even length
                if (r + 4 > segmentSize)
                    break;
                const size_t bytes = bigEndian32(segment + r);
                r += 4;
                // Written as a subtraction so a huge size cannot wrap; the check above keeps r
                // within segmentSize.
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
    // 2 length bytes + 14 for the signature with its zero + 6 + 2 for the empty name + 4 for the
    // size, then the data. A block of 101 bytes pads to 102, giving 130; blocks over 65506 bytes
    // exceed 0xFFFF.
    const size_t length = 2 + sizeof kPhotoshop + sizeof kIptcResource + 2 + 4 + padded;
    if (plain.size() < 2 || length > 0xFFFF)
        return QByteArray();
    QByteArray jpeg;
    jpeg.reserve(plain.size() + qsizetype(length) + 2);
    // The segment goes straight after the start-of-image marker, ahead of the plain file's own
    // segments.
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

void copyModel(FREE_IMAGE_MDMODEL model, FIBITMAP* from, FIBITMAP* to)
{
    FITAG* tag = nullptr;
    FIMETADATA* search = FreeImage_FindFirstMetadata(model, from, &tag);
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

void RepairTiffIptc(FIBITMAP* dib)
{
    FITAG* block = nullptr;
    if (!dib || !FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "IPTC/NAA", &block) || !block ||
        FreeImage_GetTagID(block) != kIptcTag)
        return;
    const FREE_IMAGE_MDTYPE type = FreeImage_GetTagType(block);
    const auto* data = static_cast<const unsigned char*>(FreeImage_GetTagValue(block));
    const DWORD size = FreeImage_GetTagLength(block);
    // Only a byte-typed tag with one byte per element, so that its length is the block's true
    // size.
    if ((type != FIDT_UNDEFINED && type != FIDT_BYTE) || !data || size == 0 ||
        FreeImage_GetTagCount(block) != size)
        return;
    const QByteArray jpeg = jpegWithIptc(data, size);
    if (jpeg.isEmpty())
        return;
    // Drops the tags read at the wrong length first, so any return below leaves the bitmap without
    // IPTC tags rather than with stray records.
    FreeImage_SetMetadata(FIMD_IPTC, dib, nullptr, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (!JpegBytesSafeForFreeImage(bytes, size_t(jpeg.size()), CLoadThread::kMaxPixels))
        return;
    SMemory m;
    // m reads jpeg's bytes in place; jpeg is declared before m, so it outlives the stream.
    m.memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), DWORD(jpeg.size()));
    if (!m.memory)
        return;
    SBitmap parsed;
    // Reads only the metadata, not pixels.
    parsed.bitmap = FreeImage_LoadFromMemory(FIF_JPEG, m.memory, FIF_LOAD_NOPIXELS);
    if (parsed.bitmap)
        copyModel(FIMD_IPTC, parsed.bitmap, dib);
}
