/*
 * Stamps a result's metadata when it is saved and carries it into the file, using FreeImage for
 * the bitmap's models and Exiv2 to read and write EXIF, IPTC and XMP. StampResultMetadata rewrites
 * the bitmap's raw EXIF block and XMP packet for the save time, program, resolution and
 * orientation, and puts each back only when a new one was made. The IPTC character set is kept
 * beside FreeImage's models under a custom key; it is read from a source file, set by the caller,
 * or derived from the IPTC texts, and DeclaredIptc puts its record ahead of the IPTC records.
 * Those records reach a file either by InsertIptcRecordIntoJpeg, inside a JPEG's image resources,
 * or by WriteMetadataWithExiv2, which rewrites a whole file held in memory. Each function that
 * calls into Exiv2 sets it up first through InitExiv2, and exceptions are caught inside and come
 * back as empty values or false.
 */
#include "document/resultmetadata.h"

#include "document/tiffmetadata.h"

#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The key the IPTC character set is kept under beside FreeImage's models.
constexpr char kCharacterSetKey[] = "IptcCharacterSet";
constexpr char kUtf8[] = "\x1b%G";

// Exiv2's XMP toolkit is used by one thread at a time (results are saved
// on the batch's threads too).
void LockXmp(void* mutex, bool lock)
{
    // Exiv2 calls this with true before it uses its XMP toolkit and with false after. The mutex is
    // recursive, so a thread that locks it again while already holding it does not block itself.
    if (lock)
        static_cast<std::recursive_mutex*>(mutex)->lock();
    else
        static_cast<std::recursive_mutex*>(mutex)->unlock();
}

// Exiv2 set up once: silent (a damaged master's warnings are no message for
// the user) and its XMP toolkit initialised, with its lock, before two
// threads may use it.
void InitExiv2()
{
    // Both statics live until the program ends, so the mutex handed to Exiv2 outlives every later
    // call; call_once makes a second thread wait until the set-up has finished.
    static std::once_flag once;
    static std::recursive_mutex xmpMutex;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmp, &xmpMutex);
    });
}

QByteArray TagBytes(FITAG* tag)
{
    // An empty array stands for both a missing tag and a tag without a value, so callers cannot
    // tell them apart.
    if (!tag || !FreeImage_GetTagValue(tag))
        return QByteArray();
    return QByteArray(static_cast<const char*>(FreeImage_GetTagValue(tag)), qsizetype(FreeImage_GetTagLength(tag)));
}

// A model's tag holding `bytes` as they are (FIDT_BYTE) or as a text with
// its terminating zero (FIDT_ASCII).
void SetTag(FREE_IMAGE_MDMODEL model, FIBITMAP* dib, const char* key, const QByteArray& bytes, bool text)
{
    FITAG* tag = FreeImage_CreateTag();
    if (!tag)
        return;
    // A text tag's length and count include the terminating zero; for example, three characters
    // make a four-byte FIDT_ASCII value.
    const QByteArray value = text ? bytes + '\0' : bytes;
    if (FreeImage_SetTagKey(tag, key) && FreeImage_SetTagType(tag, text ? FIDT_ASCII : FIDT_BYTE) &&
        FreeImage_SetTagLength(tag, DWORD(value.size())) && FreeImage_SetTagCount(tag, DWORD(value.size())) &&
        FreeImage_SetTagValue(tag, value.constData()))
        FreeImage_SetMetadata(model, dib, key, tag);
    // The tag is deleted whether or not every setter succeeded, so a failed step leaves the
    // bitmap's model untouched.
    FreeImage_DeleteTag(tag);
}

QByteArray ExifRaw(FIBITMAP* dib)
{
    FITAG* raw = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", &raw))
        return QByteArray();
    return TagBytes(raw);
}

std::string XmpPacket(FIBITMAP* dib)
{
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_XMP, dib, "XMLPacket", &tag))
        return std::string();
    const QByteArray bytes = TagBytes(tag);
    // Reading stops at the first zero byte, which drops the terminator that SetTag appends to a
    // text tag.
    return std::string(bytes.constData(), qstrnlen(bytes.constData(), size_t(bytes.size())));
}

constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// The EXIF data of a raw block ("Exif\0\0" and a TIFF structure); false for
// a block Exiv2 cannot read.
bool DecodeExif(const QByteArray& raw, Exiv2::ExifData& exif, Exiv2::ByteOrder& order)
{
    // The block must be longer than the six header bytes; a block of only the header is refused as
    // well.
    if (raw.size() <= qsizetype(sizeof kExifHeader) || std::memcmp(raw.constData(), kExifHeader, sizeof kExifHeader) != 0)
        return false;
    try {
        // The decoder receives the TIFF structure after the header, and the byte order it finds is
        // later handed back to the encoder and to the file.
        order = Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(raw.constData()) + sizeof kExifHeader,
                                          uint32_t(raw.size() - qsizetype(sizeof kExifHeader)));
        return order != Exiv2::invalidByteOrder;
    } catch (...) {
        return false;
    }
}

bool HasKey(const Exiv2::ExifData& exif, const char* key)
{
    return exif.findKey(Exiv2::ExifKey(key)) != exif.end();
}

// The EXIF block of the bitmap as stamped; empty when Exiv2 cannot make it.
QByteArray StampedExif(FIBITMAP* dib, const SResultStamp& stamp, long& orientation)
{
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    const QByteArray raw = ExifRaw(dib);
    // With no raw block, the stamp starts from empty EXIF data in little-endian order. A block
    // that is present but unreadable gives up instead, so the bitmap keeps its old block.
    if (!raw.isEmpty() && !DecodeExif(raw, exif, order))
        return QByteArray();
    try {
        exif["Exif.Image.DateTime"] = stamp.saved.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        exif["Exif.Image.Software"] = stamp.software;
        // The resolution the file states elsewhere (JFIF, the TIFF and PNG
        // headers), in dots per inch.
        const auto dpi = [](unsigned perMetre) {
            // Dots per metre become whole dots per inch: 3780 per metre times 0.0254 is 96.012,
            // which rounds to 96.
            return Exiv2::URational(uint32_t(std::lround(double(perMetre) * 0.0254)), 1);
        };
        // Resolution is written only when both axes have one; otherwise whatever the block already
        // states is kept.
        if (FreeImage_GetDotsPerMeterX(dib) > 0 && FreeImage_GetDotsPerMeterY(dib) > 0) {
            exif["Exif.Image.XResolution"] = dpi(FreeImage_GetDotsPerMeterX(dib));
            exif["Exif.Image.YResolution"] = dpi(FreeImage_GetDotsPerMeterY(dib));
            exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        }
        if (!HasKey(exif, "Exif.Image.YCbCrPositioning"))
            exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
        if (!HasKey(exif, "Exif.Image.Orientation"))
            exif["Exif.Image.Orientation"] = uint16_t(1);
        // The orientation is read after its default of 1 is filled in, so StampedXmp always gets a
        // value the EXIF block also holds.
        orientation = exif["Exif.Image.Orientation"].toLong();
        Exiv2::Blob blob;
        // The existing TIFF structure, without its header, is the buffer Exiv2 may update in
        // place; with no raw block this buffer is empty.
        std::vector<Exiv2::byte> inPlace(raw.begin() + (raw.isEmpty() ? 0 : qsizetype(sizeof kExifHeader)), raw.end());
        const Exiv2::WriteMethod method =
            Exiv2::ExifParser::encode(blob, inPlace.data(), uint32_t(inPlace.size()), order, exif);
        // When Exiv2 reports a non-intrusive write, the edited copy of the old structure is the
        // result; otherwise the newly built blob is.
        const std::vector<Exiv2::byte>& tiff = method == Exiv2::wmNonIntrusive ? inPlace : blob;
        if (tiff.empty())
            return QByteArray();
        return QByteArray(kExifHeader, sizeof kExifHeader) +
               QByteArray(reinterpret_cast<const char*>(tiff.data()), qsizetype(tiff.size()));
    } catch (...) {
        return QByteArray();
    }
}

// The ISO 8601 form of a time with its offset, as XMP writes dates.
std::string XmpDate(const QDateTime& time)
{
    // Converting to the time's own offset makes the ISO form carry that offset explicitly.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

// The packet with the result's orientation, size, dates and program where
// it names them; empty when nothing changed or Exiv2 cannot read it.
std::string StampedXmp(const std::string& packet, FIBITMAP* dib, const SResultStamp& stamp, long orientation)
{
    if (packet.empty())
        return std::string();
    try {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, packet) != 0)
            return std::string();
        bool changed = false;
        auto update = [&](const char* key, const std::string& value) {
            const auto it = xmp.findKey(Exiv2::XmpKey(key));
            // Only keys the packet already holds are touched, and equal values do not count as a
            // change, so the packet is never extended with new properties.
            if (it == xmp.end() || it->toString() == value)
                return;
            it->setValue(value);
            changed = true;
        };
        const std::string width = std::to_string(FreeImage_GetWidth(dib));
        const std::string height = std::to_string(FreeImage_GetHeight(dib));
        // The EXIF orientation, including the default of 1 when the block had none, overrides the
        // packet's value.
        update("Xmp.tiff.Orientation", std::to_string(orientation));
        update("Xmp.exif.PixelXDimension", width);
        update("Xmp.exif.PixelYDimension", height);
        update("Xmp.tiff.ImageWidth", width);
        update("Xmp.tiff.ImageLength", height);
        update("Xmp.xmp.ModifyDate", XmpDate(stamp.saved));
        update("Xmp.xmp.MetadataDate", XmpDate(stamp.saved));
        update("Xmp.tiff.DateTime", XmpDate(stamp.saved));
        update("Xmp.tiff.Software", stamp.software);
        std::string out;
        // An unchanged packet comes back empty as well, and the caller reads that as "keep the
        // existing tag".
        if (!changed || Exiv2::XmpParser::encode(out, xmp) != 0)
            return std::string();
        return out;
    } catch (...) {
        return std::string();
    }
}

} // namespace

QByteArray ReadIptcCharacterSet(const char* path)
{
    // Used to carry the character set of a source file; a missing file, an unknown format or a
    // read error all give an empty result.
    if (!path)
        return QByteArray();
    InitExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return QByteArray();
        image->readMetadata();
        const Exiv2::IptcData& iptc = image->iptcData();
        const auto it = iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"));
        if (it == iptc.end())
            return QByteArray();
        const std::string value = it->toString();
        return QByteArray(value.data(), qsizetype(value.size()));
    } catch (...) {
        return QByteArray();
    }
}

void SetIptcCharacterSet(FIBITMAP* dib, const QByteArray& characterSet)
{
    try {
        if (!dib)
            return;
        // An empty set clears the kept value by passing no tag; anything else is stored as raw
        // bytes without a terminator.
        if (characterSet.isEmpty())
            FreeImage_SetMetadata(FIMD_CUSTOM, dib, kCharacterSetKey, nullptr);
        else
            SetTag(FIMD_CUSTOM, dib, kCharacterSetKey, characterSet, false);
    } catch (...) {
        // Short of memory: the metadata stay as they were.
    }
}

QByteArray ResultIptcCharacterSet(FIBITMAP* dib)
{
    try {
        // Without any IPTC tags there is no set to declare, even when one is kept.
        if (!dib || FreeImage_GetMetadataCount(FIMD_IPTC, dib) == 0)
            return QByteArray();
        FITAG* tag = nullptr;
        // A kept set, from the source file or from SetIptcCharacterSet, wins over any guess made
        // from the texts.
        if (FreeImage_GetMetadata(FIMD_CUSTOM, dib, kCharacterSetKey, &tag)) {
            const QByteArray kept = TagBytes(tag);
            if (!kept.isEmpty())
                return kept;
        }
        bool beyondAscii = false;
        FIMETADATA* search = FindFirstTag(FIMD_IPTC, dib, &tag);
        // With no search handle there is nothing to close, so the function returns before the
        // loop.
        if (!search)
            return QByteArray();
        bool utf8 = true;
        do {
            // Inside this do-while, continue jumps to the loop condition, so
            // FreeImage_FindNextMetadata still advances the search.
            if (FreeImage_GetTagType(tag) != FIDT_ASCII)
                continue;
            const QByteArray text = TagBytes(tag);
            // Pure ASCII texts prove nothing either way; only texts with a byte at or above 0x80
            // decide.
            if (std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; }))
                continue;
            beyondAscii = true;
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)decoder.decode(text);
            utf8 = utf8 && !decoder.hasError();
        } while (FreeImage_FindNextMetadata(search, &tag));
        FreeImage_FindCloseMetadata(search);
        // The set is declared only when at least one text goes beyond ASCII and every such text
        // decodes without error; otherwise no declaration is made.
        return beyondAscii && utf8 ? QByteArray(kUtf8) : QByteArray();
    } catch (...) {
        return QByteArray();
    }
}

QByteArray IptcCharacterSetRecord(const QByteArray& characterSet)
{
    try {
        // With at most 32 bytes the high length byte is always zero; for example, a three-byte set
        // gives a record of 3 fixed bytes, 2 length bytes and 3 data bytes, 8 bytes in all.
        if (characterSet.isEmpty() || characterSet.size() > 32)
            return QByteArray();
        QByteArray record;
        record.append(char(0x1C)).append(char(1)).append(char(90));
        // The length is written as two bytes, high byte first.
        record.append(char(characterSet.size() >> 8)).append(char(characterSet.size() & 0xFF));
        return record + characterSet;
    } catch (...) {
        return QByteArray();
    }
}

QByteArray DeclaredIptc(FIBITMAP* dib)
{
    try {
        const QByteArray records = SerialisedIptc(dib);
        if (records.isEmpty())
            return records;
        // An empty set gives an empty record, so in that case the records go out without a
        // declaration.
        return IptcCharacterSetRecord(ResultIptcCharacterSet(dib)) + records;
    } catch (...) {
        return QByteArray();
    }
}

bool InsertIptcRecordIntoJpeg(QByteArray& jpeg, const QByteArray& record)
{
    try {
        if (record.isEmpty())
            return false;
        const auto* d = reinterpret_cast<const unsigned char*>(jpeg.constData());
        const size_t size = size_t(jpeg.size());
        // The data must begin with the JPEG start-of-image marker.
        if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
            return false;
        auto u16 = [d](size_t at) { return size_t(d[at]) << 8 | d[at + 1]; };
        auto u32 = [d](size_t at) {
            return size_t(d[at]) << 24 | size_t(d[at + 1]) << 16 | size_t(d[at + 2]) << 8 | d[at + 3];
        };
        static constexpr char kPhotoshop[] = "Photoshop 3.0"; // with its zero
        // The segments before the first scan.
        for (size_t at = 2; at + 4 <= size && d[at] == 0xFF && d[at + 1] != 0xDA;) {
            const size_t length = u16(at + 2);
            // A segment's length counts its own two bytes but not the marker, so it must be at
            // least 2 and must fit within what follows the marker.
            if (length < 2 || length > size - at - 2)
                return false;
            const size_t end = at + 2 + length;
            if (d[at + 1] == 0xED && length >= 2 + sizeof kPhotoshop &&
                std::memcmp(d + at + 4, kPhotoshop, sizeof kPhotoshop) == 0) {
                // Image resources: "8BIM", id, a padded Pascal name, a size and
                // the data, padded to an even length.
                for (size_t r = at + 4 + sizeof kPhotoshop; r + 12 <= end && std::memcmp(d + r, "8BIM", 4) == 0;) {
                    const unsigned id = unsigned(u16(r + 4));
                    // The Pascal name is its length byte plus that many characters, rounded up to
                    // an even count: an empty name takes 2 bytes, a 2-character name takes 4.
                    size_t name = 1 + d[r + 6];
                    name += name & 1;
                    const size_t sizeAt = r + 6 + name;
                    if (sizeAt + 4 > end)
                        return false;
                    const size_t dataSize = u32(sizeAt);
                    const size_t data = sizeAt + 4;
                    if (dataSize > end - data)
                        return false;
                    const size_t padded = dataSize + (dataSize & 1);
                    if (id == 0x0404) {
                        const size_t newSize = dataSize + size_t(record.size());
                        // The record goes in front of the resource's existing data, and the
                        // padding is recomputed: data of 5 bytes plus an 8-byte record gives 13,
                        // so growth is 8 + 1 - 1 = 8, and the padded size goes from 6 to 14.
                        const size_t growth = size_t(record.size()) + (newSize & 1) - (dataSize & 1);
                        // The grown segment must still fit its 16-bit length, and a resource whose
                        // padding would run past the segment is refused.
                        if (length + growth > 0xFFFF || padded > end - data)
                            return false;
                        QByteArray out;
                        out.reserve(jpeg.size() + qsizetype(growth));
                        out.append(jpeg.constData(), qsizetype(at + 2));
                        const size_t newLength = length + growth;
                        out.append(char(newLength >> 8)).append(char(newLength & 0xFF));
                        // This copies everything from after the old length field up to the
                        // resource's size field unchanged, including the earlier resources and
                        // this resource's header and name.
                        out.append(jpeg.constData() + at + 4, qsizetype(sizeAt - at - 4));
                        for (int shift = 24; shift >= 0; shift -= 8)
                            out.append(char((newSize >> shift) & 0xFF));
                        out.append(record);
                        out.append(jpeg.constData() + data, qsizetype(dataSize));
                        if (newSize & 1)
                            out.append('\0');
                        // The rest of the file, from the byte after the old padded data onward,
                        // follows unchanged.
                        out.append(jpeg.constData() + data + padded, qsizetype(size - data - padded));
                        jpeg = out;
                        return true;
                    }
                    r = data + padded;
                }
            }
            at = end;
        }
        return false;
    } catch (...) {
        return false;
    }
}

void StampResultMetadata(FIBITMAP* dib, const SResultStamp& stamp)
{
    try {
        if (!dib)
            return;
        InitExiv2();
        long orientation = 1;
        const QByteArray exif = StampedExif(dib, stamp, orientation);
        // An empty block, either unreadable or failed, leaves the bitmap's own EXIF block in
        // place.
        if (!exif.isEmpty())
            SetTag(FIMD_EXIF_RAW, dib, "ExifRaw", exif, false);
        const std::string xmp = StampedXmp(XmpPacket(dib), dib, stamp, orientation);
        if (!xmp.empty())
            SetTag(FIMD_XMP, dib, "XMLPacket", QByteArray(xmp.data(), qsizetype(xmp.size())), true);
    } catch (...) {
        // Short of memory: the metadata stay as they were.
    }
}

bool HasResultMetadata(FIBITMAP* dib)
{
    // True when the bitmap has any EXIF, IPTC or XMP to write; the custom character-set key alone
    // does not count.
    return dib && (FreeImage_GetMetadataCount(FIMD_EXIF_RAW, dib) > 0 || FreeImage_GetMetadataCount(FIMD_IPTC, dib) > 0 ||
                   FreeImage_GetMetadataCount(FIMD_XMP, dib) > 0);
}

bool WriteMetadataWithExiv2(QByteArray& file, FIBITMAP* dib)
{
    if (!dib || file.isEmpty())
        return false;
    InitExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        if (!image.get())
            return false;
        // What the file holds already (its colour profile, a PNG file's XMP
        // packet) is read so that it is written again.
        image->readMetadata();
        Exiv2::ExifData exif;
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        // EXIF that cannot be decoded leaves the file's own EXIF, read just above, as it is.
        if (DecodeExif(ExifRaw(dib), exif, order)) {
            image->setExifData(exif);
            image->setByteOrder(order);
        }
        const QByteArray iptcBlock = DeclaredIptc(dib);
        if (!iptcBlock.isEmpty()) {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(iptcBlock.constData()),
                                          uint32_t(iptcBlock.size())) == 0)
                image->setIptcData(iptc);
        }
        const std::string xmp = XmpPacket(dib);
        if (!xmp.empty()) {
            try {
                image->setXmpPacket(xmp);
                // Setting this flag makes writeMetadata use the packet as given rather than
                // rebuilding it from the XMP data.
                image->writeXmpFromPacket(true);
            } catch (...) {
                // A packet Exiv2 cannot read: the file goes without it.
                image->clearXmpPacket();
                image->clearXmpData();
            }
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // After writeMetadata the in-memory file is reopened and read in full from its start; on
        // any failure, file stays as it was.
        if (io.open() != 0)
            return false;
        const long written = io.size();
        QByteArray out(qsizetype(written), Qt::Uninitialized);
        const long read = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), written);
        io.close();
        if (read != written || written <= 0)
            return false;
        file = std::move(out);
        return true;
    } catch (...) {
        return false;
    }
}
