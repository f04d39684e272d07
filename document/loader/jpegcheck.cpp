// The checks of a JPEG stream before FreeImage's JPEG reader is given it:
// its markers walked as libjpeg walks them, its EXIF and IPTC blocks read as
// FreeImage's readers read them, its thumbnails checked as streams of their
// own (see CheckJpegFile in formatchecks.h).

#include "document/loader/formatchecks.h"

#include "document/loader/mappedfile.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The bytes of a file as libjpeg's source gives them: past the end, the end
// marker it inserts (FF D9, repeated), which a segment cut short is filled
// with.
struct SFileBytes {
    const unsigned char* data = nullptr;
    size_t size = 0;

    unsigned char at(uint64_t i) const { return i < size ? data[i] : ((i - size) & 1 ? 0xD9 : 0xFF); }
};

// The 16- and 32-bit numbers of a TIFF structure (an EXIF block) that starts
// at byte `tiff` of the file, in its byte order.
struct STiffNumbers {
    const SFileBytes& f;
    uint64_t tiff;
    bool motorola;
    uint32_t u16(uint64_t at) const
    {
        const unsigned a = f.at(tiff + at), b = f.at(tiff + at + 1);
        return uint32_t(motorola ? a << 8 | b : b << 8 | a);
    }
    uint32_t u32(uint64_t at) const
    {
        const uint32_t a = u16(at), b = u16(at + 2);
        return motorola ? a << 16 | b : b << 16 | a;
    }
};

// Whether FreeImage reads a Canon maker note safely. For six of its tags
// (camera settings, focal length, shot info, panorama, processing, sensor
// info) FreeImage takes the value as an array of 16-bit numbers, as many as
// the tag's count, whatever the tag's type: a tag of one-byte values is read
// to twice its length, one of type 0 (no bytes) for its count, far outside
// the block (and for minutes: a tag for every number). The maker note
// is found as FreeImage finds it in the usual layout: the camera make
// ("Canon...") in the first directory, the maker note in the first directory
// or in the EXIF directory it points to, its directory at its start (unless
// it starts with another maker's signature FreeImage looks for first).
bool canonMakerNoteReadable(const SFileBytes& f, uint64_t tiff, uint64_t length, bool motorola, uint64_t first)
{
    static const unsigned kWidth[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const STiffNumbers numbers{f, tiff, motorola};
    auto u16 = [&](uint64_t at) { return numbers.u16(at); };
    auto u32 = [&](uint64_t at) { return numbers.u32(at); };
    // Calls fn(tag, type, count, value offset) for each entry FreeImage
    // keeps of the directory at `ifd`; stops where FreeImage stops.
    auto entries = [&](uint64_t ifd, auto&& fn) {
        if (ifd + 2 > length)
            return true;
        const uint64_t n = u16(ifd);
        if (ifd + 12 * n > length)
            return true;
        for (uint64_t e = 0; e < n; ++e) {
            const uint64_t entry = ifd + 2 + 12 * e;
            const uint32_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
            // Types past 12 end the directory; type 0 (no width) is kept.
            if (type > 12)
                break;
            const uint64_t bytes = uint64_t(count) * kWidth[type];
            if (bytes > 0xFFFFFFFFu)
                continue;
            uint64_t value = entry + 8;
            if (bytes > 4) {
                value = u32(entry + 8);
                if (value > length || bytes > length - value)
                    continue;
            }
            if (!fn(tag, type, count, value))
                return false;
        }
        return true;
    };
    bool canon = false;
    uint64_t exif = 0, note = 0;
    auto scan = [&](uint32_t tag, uint32_t type, uint32_t count, uint64_t value) {
        if (tag == 0x010F && type == 2 && count >= 5) {
            canon = true;
            for (int i = 0; i < 5; ++i)
                canon = canon && std::tolower(f.at(tiff + value + uint64_t(i))) == "canon"[i];
        } else if (tag == 0x8769) {
            exif = u32(value);
        } else if (tag == 0x927C && !note) {
            note = value;
        }
        return true;
    };
    entries(first, scan);
    if (!canon)
        return true;
    if (!note && exif > 0 && exif < length)
        entries(exif, scan);
    if (!note)
        return true;
    static const char* const kOthers[] = {"OLYMP\0\1", "OLYMP\0\2", "EPSON", "AGFA", "OLYMPUS\0II\3\0", "Nikon\0\1\0"};
    static const unsigned kOtherLengths[] = {7, 7, 5, 4, 12, 8};
    for (int k = 0; k < 6; ++k) {
        bool match = true;
        for (unsigned i = 0; i < kOtherLengths[k]; ++i)
            match = match && f.at(tiff + note + i) == static_cast<unsigned char>(kOthers[k][i]);
        if (match)
            return true;
    }
    return entries(note, [](uint32_t tag, uint32_t type, uint32_t, uint64_t) {
        const bool array = tag == 0x01 || tag == 0x02 || tag == 0x04 || tag == 0x12 || tag == 0xA0 || tag == 0xE0;
        return !array || kWidth[type] >= 2;
    });
}

// Whether FreeImage's EXIF reader keeps inside the block whose TIFF structure
// starts at byte `tiff` of the file and holds `length` bytes. Its reads, as
// it makes them: the byte order, the first directory's offset (beyond the
// block: no EXIF), the first directory's entry count and, after its entries,
// the next directory's offset, read unchecked; in that next directory (the
// thumbnail's, each entry checked) the thumbnail's offset and length, whose
// sum is checked in 32 bits only.
bool exifBlockInBounds(const SFileBytes& f, uint64_t tiff, uint64_t length)
{
    if (length < 8)
        return true;
    const bool intel = f.at(tiff) == 'I' && f.at(tiff + 1) == 'I' && f.at(tiff + 2) == 0x2A && f.at(tiff + 3) == 0;
    const bool motorola = f.at(tiff) == 'M' && f.at(tiff + 1) == 'M' && f.at(tiff + 2) == 0 && f.at(tiff + 3) == 0x2A;
    if (!intel && !motorola)
        return true;
    const STiffNumbers numbers{f, tiff, motorola};
    auto u16 = [&](uint64_t at) { return numbers.u16(at); };
    auto u32 = [&](uint64_t at) { return numbers.u32(at); };
    const uint64_t first = u32(4);
    if (first > length)
        return true;
    if (first + 2 > length)
        return false;
    const uint64_t nextAt = first + 2 + 12 * uint64_t(u16(first));
    if (nextAt + 4 > length)
        return false;
    if (!canonMakerNoteReadable(f, tiff, length, motorola, first))
        return false;
    const uint64_t next = u32(nextAt);
    if (next == 0 || next >= length)
        return true;
    uint32_t offset = 0, size = 0;
    for (uint64_t e = 0, n = u16(next); e < n; ++e) {
        const uint64_t entry = next + 2 + 12 * e;
        if (entry + 12 >= length)
            return true;
        const uint32_t tag = u16(entry);
        if (tag == 0x0201)
            offset = u32(entry + 8);
        else if (tag == 0x0202)
            size = u32(entry + 8);
    }
    if (offset == 0 || size == 0 || uint32_t(offset + size) > length)
        return true;
    return uint64_t(offset) + size <= length;
}

// Whether FreeImage's IPTC reader takes the IPTC records in the APP13
// segment whose data (`length` bytes) start at byte `data` of the file. It
// starts at the first record of the application record (1C 02) and walks on
// as long as a record marker (1C) starts each record; a record version
// (2:00) not two bytes long leaves it a tag without a value, which it then
// copies (the program crashes).
bool iptcRecordsReadable(const SFileBytes& f, uint64_t data, uint64_t length)
{
    uint64_t at = 0;
    while (at + 1 < length && !(f.at(data + at) == 0x1C && f.at(data + at + 1) == 0x02))
        ++at;
    while (at < length && f.at(data + at) == 0x1C && at + 5 < length) {
        const unsigned record = f.at(data + at + 1), dataset = f.at(data + at + 2);
        const uint64_t size = uint64_t(f.at(data + at + 3)) << 8 | f.at(data + at + 4);
        at += 5;
        if (at + size > length)
            break;
        if (record == 2 && dataset == 0 && size != 0 && size != 2)
            return false;
        at += size;
    }
    return true;
}

// JpegScansHoldFrame; `embedded` for a stream FreeImage decodes with a
// file's header (a thumbnail), held to kEmbeddedJpegCoding's floor whatever
// its coding. The segments are walked as libjpeg walks them: bytes where a
// marker belongs are skipped.
bool scansHoldFrame(const unsigned char* data, size_t size, bool embedded)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return true;
    struct SComponent {
        unsigned h, v;
    };
    std::vector<SComponent> components;
    uint64_t width = 0, height = 0;
    unsigned sof = 0;
    uint64_t coded = 0; // bytes of scan data
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            ++at; // stray bytes before a marker: libjpeg skips them too
            continue;
        }
        const unsigned marker = data[at + 1];
        if (marker == 0xFF || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2; // fill bytes, markers without a length
            continue;
        }
        if (marker == 0xD9)
            break;
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2)
            break;
        const size_t segment = at + 4;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && sof == 0 && segment + 6 <= size) {
            sof = marker;
            height = uint64_t(data[segment + 1]) << 8 | data[segment + 2];
            width = uint64_t(data[segment + 3]) << 8 | data[segment + 4];
            const unsigned count = data[segment + 5];
            for (unsigned c = 0; c < count && segment + 6 + 3 * c + 3 <= size; ++c) {
                const unsigned sampling = data[segment + 6 + 3 * c + 1];
                components.push_back({std::max(1u, sampling >> 4), std::max(1u, sampling & 15u)});
            }
        }
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        // The scan's coded data, up to the next marker that is no restart
        // marker (FF 00 is a coded FF).
        const size_t start = at;
        while (at < size) {
            const void* hit = std::memchr(data + at, 0xFF, size - at);
            if (!hit) {
                at = size;
                break;
            }
            const size_t ff = size_t(static_cast<const unsigned char*>(hit) - data);
            size_t next = ff + 1;
            while (next < size && data[next] == 0xFF)
                ++next;
            if (next < size && (data[next] == 0x00 || (data[next] >= 0xD0 && data[next] <= 0xD7))) {
                at = next + 1;
                continue;
            }
            at = std::min(next, size) == size ? size : ff;
            break;
        }
        coded += at - std::min(start, at);
    }
    // A height of 0 is given later by a DNL marker: left to libjpeg.
    if (sof == 0 || width == 0 || height == 0 || components.empty())
        return true;
    unsigned hMax = 1, vMax = 1;
    for (const SComponent& c : components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    // The picture as the coding sees it: each component's 8 x 8 blocks of
    // samples (the lossless and hierarchical processes: its samples).
    const bool blocks = sof <= 0xC2 || sof == 0xC9 || sof == 0xCA;
    double picture = 0;
    for (const SComponent& c : components) {
        const uint64_t w = (width * c.h + hMax - 1) / hMax, h = (height * c.v + vMax - 1) / vMax;
        picture += blocks ? 64.0 * double((w + 7) / 8) * double((h + 7) / 8) : double(w) * double(h);
    }
    return CodingHoldsPicture(FIF_JPEG, embedded ? kEmbeddedJpegCoding : sof, 0, picture, double(coded));
}

// A thumbnail FreeImage decodes with a JPEG file's header: its stream's
// bytes, and the bytes of the file that point at it (cleared, FreeImage
// finds no thumbnail).
struct SThumbnail {
    size_t begin = 0, end = 0;
    size_t pointers[2] = {0, 0}; // four bytes at each (0: none)
};

// The thumbnails of the stream's header segments: an EXIF block's (its
// second directory's JPEGInterchangeFormat and its length, where FreeImage
// takes them: inside the block) and a JFXX extension's JPEG.
std::vector<SThumbnail> thumbnailsOf(const SFileBytes& f)
{
    std::vector<SThumbnail> found;
    if (f.size < 4 || f.data[0] != 0xFF || f.data[1] != 0xD8)
        return found;
    static const unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    static const unsigned char kJfxx[] = {'J', 'F', 'X', 'X', 0};
    for (size_t at = 2; at + 4 <= f.size;) {
        if (f.data[at] != 0xFF || f.data[at + 1] == 0xFF) {
            ++at;
            continue;
        }
        const unsigned marker = f.data[at + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t length = size_t(f.at(at + 2)) << 8 | f.at(at + 3);
        if (length < 2)
            break;
        const size_t end = std::min(f.size, at + 2 + length);
        if (marker == 0xE1 && length >= 2 + 6 + 8 && at + 10 <= f.size && std::equal(kExif, kExif + 6, f.data + at + 4)) {
            const uint64_t tiff = at + 10, block = length - 8;
            const bool motorola = f.at(tiff) == 'M';
            const STiffNumbers n{f, tiff, motorola};
            const uint64_t first = n.u32(4);
            if (first + 2 <= block) {
                const uint64_t nextAt = first + 2 + 12 * uint64_t(n.u16(first));
                const uint64_t next = nextAt + 4 <= block ? n.u32(nextAt) : 0;
                uint64_t offset = 0, bytes = 0, offsetAt = 0, bytesAt = 0;
                for (uint64_t e = 0, count = next > 0 && next < block ? n.u16(next) : 0; e < count; ++e) {
                    const uint64_t entry = next + 2 + 12 * e;
                    if (entry + 12 >= block)
                        break;
                    if (n.u16(entry) == 0x0201) {
                        offset = n.u32(entry + 8);
                        offsetAt = tiff + entry + 8;
                    } else if (n.u16(entry) == 0x0202) {
                        bytes = n.u32(entry + 8);
                        bytesAt = tiff + entry + 8;
                    }
                }
                if (offset > 0 && bytes > 0 && offset + bytes <= block && tiff + offset + bytes <= f.size)
                    found.push_back({size_t(tiff + offset), size_t(tiff + offset + bytes), {size_t(offsetAt), size_t(bytesAt)}});
            }
        } else if (marker == 0xE0 && length >= 2 + 6 && at + 10 <= f.size && std::equal(kJfxx, kJfxx + 5, f.data + at + 4) &&
                   f.data[at + 9] == 0x10) {
            found.push_back({at + 10, end, {at + 4, 0}});
        }
        at += 2 + length;
    }
    return found;
}

// JpegBytesSafeForFreeImage's check of a stream (`embedded`: see
// scansHoldFrame). A stream found inside a thumbnail is checked as one of
// its own, a few deep (FreeImage reads a thumbnail's own thumbnail too).
// With `leftOut`, a thumbnail that is damaged alone does not make the
// stream damaged: its pointers are added there.
EJpegCheck checkStream(const unsigned char* data, size_t size, unsigned long long maxPixels, bool embedded, int depth,
                       std::vector<size_t>* leftOut)
{
    SFileBytes f;
    f.data = data;
    f.size = data ? size : 0;
    const std::vector<SThumbnail> thumbnails = thumbnailsOf(f);
    bool thumbnailLeftOut = false;
    for (const SThumbnail& t : thumbnails) {
        const EJpegCheck inner = depth >= 3 ? EJpegCheck::Damaged
                                            : checkStream(data + t.begin, t.end - t.begin, maxPixels, true, depth + 1,
                                                          nullptr);
        if (inner == EJpegCheck::Safe)
            continue;
        if (!leftOut)
            return EJpegCheck::Damaged;
        for (size_t p : t.pointers)
            if (p > 0)
                leftOut->push_back(p);
        thumbnailLeftOut = true;
    }
    // Every marker libjpeg may meet outside the thumbnails: frame headers
    // (SOF0/1/2/9/10, the ones it decodes: length, precision, height, width,
    // component count), APP1 markers followed by "Exif\0\0" (their data, the
    // segment's length less the two length bytes, hold the TIFF structure
    // after the six signature bytes) and APP13 markers.
    static const unsigned char kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
    bool safe = scansHoldFrame(data, f.size, embedded);
    const unsigned char* p = f.data;
    const unsigned char* end = f.data + f.size;
    while (safe && p < end) {
        const void* hit = std::memchr(p, 0xFF, size_t(end - p));
        if (!hit)
            break;
        const uint64_t at = uint64_t(static_cast<const unsigned char*>(hit) - f.data);
        p = static_cast<const unsigned char*>(hit) + 1;
        const auto inside = std::find_if(thumbnails.begin(), thumbnails.end(),
                                         [at](const SThumbnail& t) { return at >= t.begin && at < t.end; });
        if (inside != thumbnails.end()) {
            p = f.data + inside->end;
            continue;
        }
        const unsigned char marker = f.at(at + 1);
        const uint64_t segment = uint64_t(f.at(at + 2)) << 8 | f.at(at + 3);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
            const unsigned components = f.at(at + 9);
            const unsigned long long height = unsigned(f.at(at + 5)) << 8 | f.at(at + 6);
            const unsigned long long width = unsigned(f.at(at + 7)) << 8 | f.at(at + 8);
            if (components > 0 && segment == 8 + 3 * components)
                safe = width * height <= maxPixels;
        } else if (marker == 0xED && segment >= 2) {
            safe = iptcRecordsReadable(f, at + 4, segment - 2);
        } else if (marker == 0xE1 && segment >= 2 + 6) {
            bool exif = true;
            for (int i = 0; i < 6; ++i)
                exif = exif && f.at(at + 4 + uint64_t(i)) == kSignature[i];
            if (exif)
                safe = exifBlockInBounds(f, at + 4 + 6, segment - 2 - 6);
        }
    }
    if (!safe)
        return EJpegCheck::Damaged;
    return thumbnailLeftOut ? EJpegCheck::ThumbnailsLeftOut : EJpegCheck::Safe;
}

} // namespace

bool JpegScansHoldFrame(const unsigned char* data, size_t size)
{
    return scansHoldFrame(data, size, false);
}

EJpegCheck CheckJpegFile(const char* path, unsigned long long maxPixels, std::vector<unsigned char>* withoutThumbnails)
{
    const CMappedFile f(path);
    if (!f.data())
        return EJpegCheck::Safe;
    std::vector<size_t> leftOut;
    const EJpegCheck check = checkStream(f.data(), f.size(), maxPixels, false, 0, &leftOut);
    if (check == EJpegCheck::ThumbnailsLeftOut && withoutThumbnails) {
        withoutThumbnails->assign(f.data(), f.data() + f.size());
        for (size_t at : leftOut)
            std::fill_n(withoutThumbnails->begin() + std::ptrdiff_t(at), std::min<size_t>(4, f.size() - at), 0);
    }
    return check;
}

bool JpegSafeForFreeImage(const char* path, unsigned long long maxPixels)
{
    return CheckJpegFile(path, maxPixels, nullptr) != EJpegCheck::Damaged;
}

bool JpegBytesSafeForFreeImage(const unsigned char* data, size_t size, unsigned long long maxPixels)
{
    return checkStream(data, data ? size : 0, maxPixels, true, 0, nullptr) == EJpegCheck::Safe;
}

bool ExifBlockSafeForFreeImage(const unsigned char* tiff, size_t length)
{
    SFileBytes f;
    f.data = tiff;
    f.size = tiff ? length : 0;
    return exifBlockInBounds(f, 0, f.size);
}
