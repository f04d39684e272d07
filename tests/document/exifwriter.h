/*
 * Builds EXIF blocks byte by byte for the tests' JPEG files. ExifEntry helpers encode each value
 * little-endian. exifRawBlock then lays out IFD0, the EXIF IFD and the GPS IFD one after another,
 * each followed by its own out-of-line data, and fills IFD0's pointers from precomputed sizes.
 * bigEndianExif can rewrite a finished block in Motorola order, and attachExifRaw hands a block to
 * a FreeImage bitmap as its raw EXIF metadata.
 */
#pragma once
// Assembles the raw EXIF block FreeImage's JPEG writer stores ("Exif\0\0",
// a little-endian TIFF header, IFD0 with pointers to the EXIF and GPS IFDs).

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// `count` is in units of `type`, not bytes. `data` holds the value bytes already in little-endian
// order, at most 4 of them stored inline.
struct ExifEntry {
    uint16_t tag;
    uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
    uint32_t count;
    std::vector<uint8_t> data;

    static ExifEntry ascii(uint16_t tag, const std::string& text)
    {
        std::vector<uint8_t> d(text.begin(), text.end());
        d.push_back(0);
        // The count includes the terminating zero: "LX-1" gives count 5.
        return {tag, 2, uint32_t(d.size()), d};
    }
    static ExifEntry shortValue(uint16_t tag, uint16_t v) { return {tag, 3, 1, {uint8_t(v), uint8_t(v >> 8)}}; }
    static ExifEntry rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values)
    {
        std::vector<uint8_t> d;
        for (auto [n, den] : values)
            for (uint32_t v : {n, den})
                for (int i = 0; i < 4; ++i)
                    d.push_back(uint8_t(v >> (8 * i)));
        // The count is the number of pairs, each taking 8 bytes: three pairs make count 3 and 24
        // data bytes.
        return {tag, 5, uint32_t(values.size()), d};
    }
};

inline std::vector<uint8_t> exifRawBlock(std::vector<ExifEntry> ifd0, std::vector<ExifEntry> exif,
                                         std::vector<ExifEntry> gps)
{
    // Entry count (2), 12 bytes per entry, and the next-IFD pointer (4), plus data longer than 4
    // bytes padded to even. The standard IFD0 has 6 entries with the pointers: 78 bytes, plus 8 +
    // 6 + 20 bytes of strings, gives 112.
    auto ifdSize = [](const std::vector<ExifEntry>& ifd) {
        size_t n = 2 + 12 * ifd.size() + 4;
        for (const ExifEntry& e : ifd)
            if (e.data.size() > 4)
                n += e.data.size() + (e.data.size() & 1);
        return n;
    };
    // Pointer entries of IFD0 (values filled in below).
    if (!exif.empty())
        ifd0.push_back({0x8769, 4, 1, {0, 0, 0, 0}});
    if (!gps.empty())
        ifd0.push_back({0x8825, 4, 1, {0, 0, 0, 0}});
    // Offsets count from the TIFF header, not from the "Exif\0\0" prefix. With the standard IFD0,
    // offExif is 8 + 112 = 120.
    const uint32_t off0 = 8;
    const uint32_t offExif = off0 + uint32_t(ifdSize(ifd0));
    // With no EXIF entries, the GPS IFD starts where the EXIF IFD would have.
    const uint32_t offGps = offExif + uint32_t(exif.empty() ? 0 : ifdSize(exif));
    for (ExifEntry& e : ifd0) {
        const uint32_t v = e.tag == 0x8769 ? offExif : (e.tag == 0x8825 ? offGps : 0);
        if (e.tag == 0x8769 || e.tag == 0x8825)
            e.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }

    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint16_t v) { tiff.push_back(uint8_t(v)); tiff.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) tiff.push_back(uint8_t(v >> (8 * i))); };
    auto writeIfd = [&](std::vector<ExifEntry> ifd) {
        // Sorting does not change an IFD's size, so the offsets computed above stay valid.
        std::sort(ifd.begin(), ifd.end(), [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
        const uint32_t start = uint32_t(tiff.size());
        // The data area starts right after the entries and the next-IFD pointer, matching ifdSize,
        // so each IFD ends where the next one's offset expects.
        uint32_t data = start + 2 + 12 * uint32_t(ifd.size()) + 4;
        std::vector<uint8_t> tail;
        put16(uint16_t(ifd.size()));
        for (const ExifEntry& e : ifd) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            // Values of up to 4 bytes sit in the value field itself, left-aligned and zero-padded.
            if (e.data.size() <= 4) {
                std::vector<uint8_t> v = e.data;
                v.resize(4, 0);
                tiff.insert(tiff.end(), v.begin(), v.end());
            } else {
                put32(data + uint32_t(tail.size()));
                tail.insert(tail.end(), e.data.begin(), e.data.end());
                if (e.data.size() & 1)
                    tail.push_back(0);
            }
        }
        // A zero next-IFD offset: the EXIF and GPS IFDs are reached only through IFD0's pointers.
        put32(0);
        tiff.insert(tiff.end(), tail.begin(), tail.end());
    };
    writeIfd(ifd0);
    if (!exif.empty())
        writeIfd(exif);
    if (!gps.empty())
        writeIfd(gps);

    std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

// The raw EXIF block turned into big-endian order (the tests' blocks hold
// ASCII, SHORT, LONG, RATIONAL and UNDEFINED entries only).
inline std::vector<uint8_t> bigEndianExif(std::vector<uint8_t> b)
{
    // Skips the 6-byte "Exif\0\0" prefix; every stored offset is relative to this point.
    const size_t t = 6;
    // Values are read from the untouched little-endian `b` while swaps go to `out`, so a swap
    // never corrupts a later read.
    auto u16 = [&](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    std::vector<uint8_t> out = b;
    auto swap16 = [&](size_t at) { std::swap(out[at], out[at + 1]); };
    auto swap32 = [&](size_t at) { std::swap(out[at], out[at + 3]); std::swap(out[at + 1], out[at + 2]); };
    out[t] = out[t + 1] = 'M';
    swap16(t + 2);
    swap32(t + 4);
    // Directories still to convert: IFD0 first, with the EXIF and GPS IFDs added as their pointers
    // are met.
    std::vector<size_t> dirs = {t + u32(t + 4)};
    for (size_t d = 0; d < dirs.size(); ++d) {
        const size_t at = dirs[d];
        const unsigned n = u16(at);
        swap16(at);
        for (unsigned e = 0; e < n; ++e) {
            const size_t entry = at + 2 + 12 * e;
            const unsigned tag = u16(entry), type = u16(entry + 2);
            const uint32_t count = u32(entry + 4);
            swap16(entry);
            swap16(entry + 2);
            swap32(entry + 4);
            // ASCII and UNDEFINED bytes are left alone. A RATIONAL is swapped as two LONGs: count
            // 3 gives 4 * 3 * 2 = 24 bytes, swapped as six words.
            const unsigned unit = type == 3 ? 2 : type == 4 || type == 5 ? 4 : 1;
            const uint64_t bytes = uint64_t(unit) * count * (type == 5 ? 2 : 1);
            if (tag == 0x8769 || tag == 0x8825)
                dirs.push_back(t + u32(entry + 8));
            if (bytes <= 4) {
                if (unit == 2) swap16(entry + 8);
                if (unit == 4) swap32(entry + 8);
            } else {
                const size_t from = t + u32(entry + 8);
                swap32(entry + 8);
                // Out-of-line data is swapped only when it lies inside the block; the offset
                // itself is always swapped.
                if (unit > 1 && from + bytes <= b.size())
                    for (size_t i = 0; i < bytes; i += unit)
                        unit == 2 ? swap16(from + i) : swap32(from + i);
            }
        }
        // Each directory's next-IFD pointer is swapped too.
        swap32(at + 2 + 12 * n);
    }
    return out;
}

// Attaches the block so that FreeImage's JPEG writer stores it.
inline bool attachExifRaw(FIBITMAP* bitmap, const std::vector<uint8_t>& block)
{
    FITAG* tag = FreeImage_CreateTag();
    FreeImage_SetTagKey(tag, "ExifRaw");
    FreeImage_SetTagType(tag, FIDT_BYTE);
    FreeImage_SetTagLength(tag, DWORD(block.size()));
    FreeImage_SetTagCount(tag, DWORD(block.size()));
    FreeImage_SetTagValue(tag, block.data());
    const bool ok = FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap, "ExifRaw", tag);
    // The tag is deleted whether or not attaching succeeded.
    FreeImage_DeleteTag(tag);
    return ok;
}

// The camera data the tests write: Make "Lumicam", Model "LX-1",
// Orientation 6, DateTime 2012:03:01 12:00:00, ExposureTime 10/2503,
// ISO 200, GPS N 48:08:12.34, E 120:30:05.34.
inline std::vector<uint8_t> standardExifBlock(uint16_t orientation = 6)
{
    // Only the orientation varies between callers; every other value is fixed.
    return exifRawBlock(
        {ExifEntry::ascii(0x010F, "Lumicam"), ExifEntry::ascii(0x0110, "LX-1"),
         ExifEntry::shortValue(0x0112, orientation), ExifEntry::ascii(0x0132, "2012:03:01 12:00:00")},
        {ExifEntry::rationals(0x829A, {{10, 2503}}), ExifEntry::shortValue(0x8827, 200)},
        {ExifEntry::ascii(0x0001, "N"), ExifEntry::rationals(0x0002, {{48, 1}, {8, 1}, {1234, 100}}),
         ExifEntry::ascii(0x0003, "E"), ExifEntry::rationals(0x0004, {{120, 1}, {30, 1}, {534, 100}})});
}
