#pragma once
// Camera RAW files of the TIFF layout for tests, and the JPEG files they
// hold, made with FreeImage in memory.

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <vector>

// A JPEG file of a bitmap (released), saved with FreeImage into memory.
inline QByteArray jpegOf(FIBITMAP* b, int flags = 90)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(FIF_JPEG, b, memory, flags));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(b);
    return bytes;
}

// A RAW file of the TIFF layout (a little DNG): IFD0 holds the 64 x 48 JPEG
// `preview`, as its strip or as its thumbnail (offset and length tags), with
// `compression` (7 as a DNG keeps its preview, 6 the old JPEG thumbnail, 0
// none: a thumbnail is then read as a bitmap); its sub-directory holds the
// sensor's 32 x 24 16-bit colour filter data. `mark` is the TIFF header's
// number (42; a camera's own, 0x4F52 for "IIRO", reads the same).
// `orientation`, when not 0, is IFD0's orientation tag.
inline QByteArray rawWithPreview(const QByteArray& preview, bool asThumbnail, uint16_t compression, uint16_t mark = 42,
                                 uint16_t orientation = 0)
{
    struct SEntry {
        uint16_t tag, type;
        uint32_t count, value; // value: the number, or the data's offset
        QByteArray data;       // data of more than 4 bytes
    };
    const uint32_t rawWidth = 32, rawHeight = 24;
    QByteArray sensor;
    for (uint32_t i = 0; i < rawWidth * rawHeight; ++i) {
        const uint16_t v = uint16_t(400 + (i * 37) % 3000);
        sensor.append(char(v & 0xFF)).append(char(v >> 8));
    }
    auto u16 = [](uint16_t v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); };
    auto u32 = [&](uint32_t v) { return u16(uint16_t(v & 0xFFFF)) + u16(uint16_t(v >> 16)); };
    std::vector<SEntry> ifd0 = {
        {254, 4, 1, 1, {}},
        {256, 4, 1, 64, {}},
        {257, 4, 1, 48, {}},
        {258, 3, 3, 0, u16(8) + u16(8) + u16(8)},
        {262, 3, 1, 6, {}},
        {277, 3, 1, 3, {}},
        {0xC612, 1, 4, 0x00000401, {}}, // DNG version 1.4
        {0x014A, 4, 1, 0, {}},          // the sub-directory: filled in below
    };
    if (compression)
        ifd0.push_back({259, 3, 1, compression, {}});
    if (orientation)
        ifd0.push_back({274, 3, 1, orientation, {}});
    if (asThumbnail) {
        ifd0.push_back({0x0201, 4, 1, 0, {}});
        ifd0.push_back({0x0202, 4, 1, uint32_t(preview.size()), {}});
    } else {
        ifd0.push_back({273, 4, 1, 0, {}});
        ifd0.push_back({279, 4, 1, uint32_t(preview.size()), {}});
    }
    std::vector<SEntry> ifd1 = {
        {254, 4, 1, 0, {}},
        {256, 4, 1, rawWidth, {}},
        {257, 4, 1, rawHeight, {}},
        {258, 3, 1, 16, {}},
        {259, 3, 1, 1, {}},
        {262, 3, 1, 32803, {}},
        {273, 4, 1, 0, {}},
        {277, 3, 1, 1, {}},
        {278, 4, 1, rawHeight, {}},
        {279, 4, 1, uint32_t(sensor.size()), {}},
        {0x828D, 3, 2, 0x00020002, {}},
        {0x828E, 1, 4, 0x02010100, {}}, // RGGB
    };
    auto sorted = [](std::vector<SEntry>& ifd) {
        std::sort(ifd.begin(), ifd.end(), [](const SEntry& a, const SEntry& b) { return a.tag < b.tag; });
    };
    sorted(ifd0);
    sorted(ifd1);
    auto ifdBytes = [](const std::vector<SEntry>& ifd) {
        uint32_t n = 2 + 12 * uint32_t(ifd.size()) + 4;
        for (const SEntry& e : ifd)
            n += uint32_t(e.data.size() + (e.data.size() & 1));
        return n;
    };
    const uint32_t at0 = 8, at1 = at0 + ifdBytes(ifd0);
    const uint32_t previewAt = at1 + ifdBytes(ifd1);
    const uint32_t sensorAt = previewAt + uint32_t(preview.size() + (preview.size() & 1));
    for (SEntry& e : ifd0)
        if (e.tag == 0x014A)
            e.value = at1;
        else if (e.tag == 0x0201 || e.tag == 273)
            e.value = previewAt;
    for (SEntry& e : ifd1)
        if (e.tag == 273)
            e.value = sensorAt;
    QByteArray file = QByteArray("II") + u16(mark) + u32(at0);
    auto writeIfd = [&](const std::vector<SEntry>& ifd, uint32_t at) {
        QByteArray extra;
        file += u16(uint16_t(ifd.size()));
        const uint32_t dataAt = at + 2 + 12 * uint32_t(ifd.size()) + 4;
        for (const SEntry& e : ifd) {
            file += u16(e.tag) + u16(e.type) + u32(e.count);
            if (e.data.isEmpty()) {
                file += e.type == 3 && e.count == 1 ? u16(uint16_t(e.value)) + u16(0) : u32(e.value);
            } else {
                file += u32(dataAt + uint32_t(extra.size()));
                extra += e.data;
                if (e.data.size() & 1)
                    extra.append('\0');
            }
        }
        file += u32(0) + extra;
    };
    writeIfd(ifd0, at0);
    writeIfd(ifd1, at1);
    file += preview;
    if (preview.size() & 1)
        file.append('\0');
    return file + sensor;
}
