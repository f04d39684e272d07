#pragma once
// Test photographs as bytes: encoded in memory, and JPEG marker segments to
// put into them.

#include <QByteArray>

#include <FreeImage.h>

#include <cstdint>

// The bitmap encoded in `fif` with `flags`, or empty when the encoder failed.
inline QByteArray EncodedBytes(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap, int flags)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    QByteArray bytes;
    if (memory && FreeImage_SaveToMemory(fif, bitmap, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    if (memory)
        FreeImage_CloseMemory(memory);
    return bytes;
}

// 0xFF, the marker, the big-endian length (the data's and its own two bytes)
// and the data. The data must fit one segment (65533 bytes).
inline QByteArray JpegSegment(int marker, const QByteArray& data)
{
    const qsizetype length = data.size() + 2;
    return QByteArray(1, char(0xFF)) + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

// The data of a Photoshop APP13 segment holding the IPTC block `iptc` as
// its one resource (0x0404), padded to an even length.
inline QByteArray PhotoshopIptc(const QByteArray& iptc)
{
    QByteArray d("Photoshop 3.0", 14);
    d += QByteArray("8BIM\x04\x04\0\0", 8);
    const uint32_t n = uint32_t(iptc.size());
    d += char(n >> 24);
    d += char(n >> 16);
    d += char(n >> 8);
    d += char(n);
    d += iptc;
    if (iptc.size() & 1)
        d += '\0';
    return d;
}
