#pragma once
// A camera's DNG made of a real photograph, for the tests of what the
// program reads and carries of a RAW photograph's own metadata.

#include "tests/document/rawwriter.h"

#include <FreeImage.h>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <exception>

// Whether an EXIF entry belongs to the maker note.
inline bool InMakerNote(const Exiv2::Exifdatum& d)
{
    return d.key() == "Exif.Photo.MakerNote" || d.groupName() == "MakerNote" ||
           Exiv2::ExifTags::isMakerGroup(d.groupName());
}

// A file in memory as an Exiv2 image wrote it.
inline QByteArray ImageBytes(Exiv2::Image& image)
{
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0)
        return QByteArray();
    QByteArray bytes(qsizetype(io.size()), '\0');
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), long(bytes.size()));
    io.close();
    return read == long(bytes.size()) ? bytes : QByteArray();
}

// The real photograph `photo` (a JPEG file) as a camera's DNG: the
// photograph's camera data in the DNG's own directories, as a camera writes
// them (make, model, date, exposure, lens, GPS, maker note), with
// orientation `orientation`; as its preview the photograph's picture (64 x
// 48, a JPEG file without any metadata), or with `preview` false a
// thumbnail directory of no data (a DNG whose only picture is its sensor's).
// Empty when it cannot be made.
inline QByteArray CameraDng(const QString& photo, uint16_t orientation, bool preview = true)
{
    const QByteArray name = QFile::encodeName(photo);
    QByteArray previewJpeg;
    if (preview) {
        FIBITMAP* full = FreeImage_Load(FIF_JPEG, name.constData(), 0);
        FIBITMAP* small = full ? FreeImage_Rescale(full, 64, 48, FILTER_BILINEAR) : nullptr;
        FIBITMAP* bare = FreeImage_Allocate(64, 48, 24);
        if (full)
            FreeImage_Unload(full);
        if (!small || !bare || !FreeImage_Paste(bare, small, 0, 0, 256))
            return QByteArray();
        FreeImage_Unload(small);
        previewJpeg = jpegOf(bare);
    }
    const QByteArray dng = rawWithPreview(previewJpeg, !preview, preview ? 7 : 0, 42, orientation);
    const char* step = "read";
    try {
        auto source = Exiv2::ImageFactory::open(name.toStdString());
        source->readMetadata();
        step = "open";
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(dng.constData()), long(dng.size()));
        step = "read the DNG";
        image->readMetadata();
        step = "copy";
        Exiv2::ExifData exif = image->exifData();
        for (const Exiv2::Exifdatum& d : source->exifData()) {
            const std::string group = d.groupName();
            const bool main = group == "Image" && (d.tag() == 0x010F || d.tag() == 0x0110 || d.tag() == 0x0132 ||
                                                   d.tag() == 0x013B || d.tag() == 0x8298);
            if (main || group == "Photo" || group == "GPSInfo" || InMakerNote(d))
                exif.add(d);
        }
        image->setExifData(exif);
        image->setXmpPacket(source->xmpPacket());
        image->writeXmpFromPacket(true);
        step = "write";
        image->writeMetadata();
        return ImageBytes(*image);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "DNG not made at " << step << ": " << e.what();
        return QByteArray();
    }
}

// The little-endian DNG `dng` with `packet` as the XMP packet its main
// directory stores, byte for byte (a trailing zero, padding, anything a
// writer puts there), as data of TIFF type `type` (1 BYTE, 7 UNDEFINED)
// appended to the file. Empty when the directory has no XMP entry to point
// at it.
inline QByteArray WithStoredXmp(QByteArray dng, const QByteArray& packet, uint16_t type)
{
    auto u16 = [&](qsizetype at) { return uint16_t(uint8_t(dng[at]) | uint8_t(dng[at + 1]) << 8); };
    auto u32 = [&](qsizetype at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    auto put32 = [&](qsizetype at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            dng[at + k] = char(v >> (8 * k) & 0xFF);
    };
    if (dng.size() < 8 || !dng.startsWith("II"))
        return QByteArray();
    const qsizetype ifd = qsizetype(u32(4));
    if (ifd + 2 > dng.size())
        return QByteArray();
    for (unsigned e = 0; e < u16(ifd); ++e) {
        const qsizetype entry = ifd + 2 + 12 * qsizetype(e);
        if (entry + 12 > dng.size())
            return QByteArray();
        if (u16(entry) != 700)
            continue;
        if (dng.size() % 2)
            dng.append('\0');
        const uint32_t at = uint32_t(dng.size());
        dng.append(packet);
        dng[entry + 2] = char(type);
        dng[entry + 3] = 0;
        put32(entry + 4, uint32_t(packet.size()));
        put32(entry + 8, at);
        return dng;
    }
    return QByteArray();
}
