#include "document/loader/resultmetadata.h"

#include "document/loader/tiffmetadata.h"
#include "document/startuplog.h"

#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The key the IPTC character set is kept under beside FreeImage's models.
constexpr char kCharacterSetKey[] = "IptcCharacterSet";
constexpr char kUtf8[] = "\x1b%G";

// Exiv2's XMP toolkit serves one thread at a time, and the lock Exiv2 takes
// covers only the registration of namespaces: a packet read while another
// thread writes one (which registers the namespaces Exiv2 has learnt anew)
// fails, and a readable packet was taken for damaged. Results are saved on
// the batch's writer thread while its reader takes the next photograph's
// metadata: every use of Exiv2 here holds this lock throughout.
std::recursive_mutex& Exiv2Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void LockXmp(void* mutex, bool lock)
{
    if (lock)
        static_cast<std::recursive_mutex*>(mutex)->lock();
    else
        static_cast<std::recursive_mutex*>(mutex)->unlock();
}

// Exiv2 set up once: silent (a damaged master's warnings are no message for
// the user) and its XMP toolkit initialised, with its lock, before two
// threads may use it; the lock held by the caller until what this returns
// goes.
[[nodiscard]] std::unique_lock<std::recursive_mutex> InitExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmp, &Exiv2Mutex());
    });
    return std::unique_lock<std::recursive_mutex>(Exiv2Mutex());
}

QByteArray TagBytes(FITAG* tag)
{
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
    const QByteArray value = text ? bytes + '\0' : bytes;
    if (FreeImage_SetTagKey(tag, key) && FreeImage_SetTagType(tag, text ? FIDT_ASCII : FIDT_BYTE) &&
        FreeImage_SetTagLength(tag, DWORD(value.size())) && FreeImage_SetTagCount(tag, DWORD(value.size())) &&
        FreeImage_SetTagValue(tag, value.constData()))
        FreeImage_SetMetadata(model, dib, key, tag);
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
    return std::string(bytes.constData(), qstrnlen(bytes.constData(), size_t(bytes.size())));
}

constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// The EXIF data of a raw block ("Exif\0\0" and a TIFF structure); false for
// a block Exiv2 cannot read.
bool DecodeExif(const QByteArray& raw, Exiv2::ExifData& exif, Exiv2::ByteOrder& order)
{
    if (raw.size() <= qsizetype(sizeof kExifHeader) || std::memcmp(raw.constData(), kExifHeader, sizeof kExifHeader) != 0)
        return false;
    try {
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

// The EXIF version that has the offsets of its dates (OffsetTime).
constexpr char kOffsetTimeVersion[] = "0231";

// Whether the EXIF data state no version, or one before `version` (four
// digits, as the ExifVersion tag holds them).
bool ExifVersionBefore(const Exiv2::ExifData& exif, const char* version)
{
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.ExifVersion"));
    if (it == exif.end() || it->size() != 4)
        return true;
    Exiv2::byte stated[4];
    it->copy(stated, Exiv2::invalidByteOrder);
    return std::memcmp(stated, version, 4) < 0;
}

// The offset from UTC of a time as EXIF states it ("+02:00").
std::string ExifOffset(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    char text[8];
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', (minutes / 60) % 100, minutes % 60);
    return text;
}

// ---- maker notes ----

// Maker-note entries that point at data beside the note's directory (a
// preview image, which Minolta, older Olympus and Pentax cameras keep
// elsewhere in the camera data or behind the picture, and Nikon cameras in
// the note): Exiv2's group and the tags of the data's offset and length.
// Whether the offset counts from the camera data's start (the data lie
// outside the note) or from the note's own header.
struct SNotePointer {
    const char* group;
    uint16_t offset;
    uint16_t length;
    bool fromCameraData;
};
constexpr SNotePointer kNotePointers[] = {{"Minolta", 0x0088, 0x0089, true},
                                          {"Olympus", 0x0088, 0x0089, true},
                                          {"Pentax", 0x0004, 0x0003, true},
                                          {"PentaxDng", 0x0004, 0x0003, false},
                                          {"NikonPreview", 0x0201, 0x0202, false}};

// The data one such pointer reaches in camera data as Exiv2 decoded them
// from their block: empty, and `length` the bytes it states, when the
// block does not hold them whole.
struct SNoteData {
    std::string key;
    long length = 0;
    QByteArray bytes;
    bool fromCameraData = false;
};

std::vector<SNoteData> NoteData(const Exiv2::ExifData& exif)
{
    std::vector<SNoteData> found;
    for (const SNotePointer& p : kNotePointers) {
        const auto offset = exif.findKey(Exiv2::ExifKey(p.offset, p.group));
        if (offset == exif.end())
            continue;
        const auto length = exif.findKey(Exiv2::ExifKey(p.length, p.group));
        SNoteData data;
        data.key = offset->key();
        data.fromCameraData = p.fromCameraData;
        data.length = length != exif.end() ? length->toLong() : -1;
        const Exiv2::DataBuf area = offset->dataArea();
        if (data.length > 0 && area.size_ == data.length)
            data.bytes = QByteArray(reinterpret_cast<const char*>(area.pData_), qsizetype(area.size_));
        found.push_back(std::move(data));
    }
    return found;
}

// Whether a result's camera data reach every piece of data the master's
// maker note points at, whole and the same.
bool NoteDataArrive(const std::vector<SNoteData>& master, const std::vector<SNoteData>& result)
{
    if (master.size() != result.size())
        return false;
    for (size_t i = 0; i < master.size(); ++i)
        if (master[i].key != result[i].key || master[i].bytes.isEmpty() || master[i].bytes != result[i].bytes)
            return false;
    return true;
}

// Why a maker note is left out of a result in `format`, for the start-up
// log (see NoteLeftOutOfResult).
QString NoteLeftOutWhy(const std::vector<SNoteData>& master, const QString& format)
{
    QString data;
    for (const SNoteData& d : master)
        data += QStringLiteral(", %1 (%2 bytes%3)")
                    .arg(QString::fromStdString(d.key))
                    .arg(d.length)
                    .arg(d.bytes.isEmpty() ? QStringLiteral(", not in its camera data") : QString());
    return QStringLiteral("points at data the %1 cannot carry whole%2").arg(format, data);
}

// Whether an entry of camera data is the maker note's or what Exiv2 read
// of it.
bool InMakerNote(const Exiv2::Exifdatum& d)
{
    return d.key() == "Exif.Photo.MakerNote" || d.groupName() == "MakerNote" ||
           Exiv2::ExifTags::isMakerGroup(d.groupName());
}

// Takes the maker note out of the camera data.
void EraseMakerNote(Exiv2::ExifData& exif)
{
    for (auto it = exif.begin(); it != exif.end();) {
        if (InMakerNote(*it))
            it = exif.erase(it);
        else
            ++it;
    }
}

// The camera data Exiv2 encodes into a block ("Exif\0\0" and the TIFF
// structure), changing `raw`'s structure in place where it can; empty when
// it cannot.
QByteArray EncodedExif(const QByteArray& raw, Exiv2::ByteOrder order, const Exiv2::ExifData& exif)
{
    Exiv2::Blob blob;
    std::vector<Exiv2::byte> inPlace(raw.begin() + (raw.isEmpty() ? 0 : qsizetype(sizeof kExifHeader)), raw.end());
    const Exiv2::WriteMethod method =
        Exiv2::ExifParser::encode(blob, inPlace.data(), uint32_t(inPlace.size()), order, exif);
    const std::vector<Exiv2::byte>& tiff = method == Exiv2::wmNonIntrusive ? inPlace : blob;
    if (tiff.empty())
        return QByteArray();
    return QByteArray(kExifHeader, sizeof kExifHeader) +
           QByteArray(reinterpret_cast<const char*>(tiff.data()), qsizetype(tiff.size()));
}

// Notes in the start-up log every value of `exif` that `encoded`, their
// block as Exiv2 encoded it, does not hold: camera data are carried as one
// block of at most 64 KB (what one JPEG segment holds, and Exiv2 writes no
// more into any file), and Exiv2 leaves out of a larger block each value
// over 40 KB (an unknown tag's over 4 KB), so that the rest goes.
void NoteValuesLeftOut(const Exiv2::ExifData& exif, const QByteArray& encoded, const QString& result)
{
    Exiv2::ExifData back;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    if (encoded.isEmpty() || !DecodeExif(encoded, back, order))
        return;
    for (const Exiv2::Exifdatum& d : exif)
        if (d.size() > 4096 && back.findKey(Exiv2::ExifKey(d.key())) == back.end())
            NoteLeftOutOfResult(QStringLiteral("camera data's %1 (%2 bytes)").arg(QString::fromStdString(d.key())).arg(d.size()),
                                QStringLiteral("does not fit the 64 KB block of camera data with the rest"), result);
}

// The EXIF block of the bitmap as stamped; empty when Exiv2 cannot make it.
QByteArray StampedExif(FIBITMAP* dib, const SResultStamp& stamp, long& orientation, bool& offsetVersion,
                       QString& noteLeftOut)
{
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    const QByteArray raw = ExifRaw(dib);
    if (!raw.isEmpty() && !DecodeExif(raw, exif, order))
        return QByteArray();
    try {
        const std::vector<SNoteData> note = NoteData(exif);
        exif["Exif.Image.DateTime"] = stamp.saved.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        // The offset of the modify date is the save time's own (a
        // photograph's, taken elsewhere or in another season, would put
        // the date hours off); a block without an EXIF directory gets none.
        const bool exifDirectory =
            std::any_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& d) { return d.groupName() == "Photo"; });
        if (exifDirectory) {
            exif["Exif.Photo.OffsetTime"] = ExifOffset(stamp.saved);
            // The offsets came with EXIF 2.31: an older camera's block
            // (2.2, 2.21) now states that version, so that readers take them.
            if (ExifVersionBefore(exif, kOffsetTimeVersion)) {
                Exiv2::DataValue version(Exiv2::undefined);
                version.read(reinterpret_cast<const Exiv2::byte*>(kOffsetTimeVersion), 4);
                exif["Exif.Photo.ExifVersion"] = version;
            }
            offsetVersion = true;
            // What the EXIF directory of a JPEG file must state (a TIFF
            // master's camera data lack them: a TIFF file may not hold them,
            // and the TIFF result leaves them out again).
            exif["Exif.Photo.PixelXDimension"] = uint32_t(FreeImage_GetWidth(dib));
            exif["Exif.Photo.PixelYDimension"] = uint32_t(FreeImage_GetHeight(dib));
            if (!HasKey(exif, "Exif.Photo.ComponentsConfiguration")) {
                Exiv2::DataValue components(Exiv2::undefined);
                components.read(reinterpret_cast<const Exiv2::byte*>("\x01\x02\x03\x00"), 4);
                exif["Exif.Photo.ComponentsConfiguration"] = components;
            }
        }
        exif["Exif.Image.Software"] = stamp.software;
        // The resolution the file states elsewhere (JFIF, the TIFF and PNG
        // headers), in dots per inch.
        const auto dpi = [](unsigned perMetre) {
            return Exiv2::URational(uint32_t(std::lround(double(perMetre) * 0.0254)), 1);
        };
        if (FreeImage_GetDotsPerMeterX(dib) > 0 && FreeImage_GetDotsPerMeterY(dib) > 0) {
            exif["Exif.Image.XResolution"] = dpi(FreeImage_GetDotsPerMeterX(dib));
            exif["Exif.Image.YResolution"] = dpi(FreeImage_GetDotsPerMeterY(dib));
            exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        }
        if (!HasKey(exif, "Exif.Image.YCbCrPositioning"))
            exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
        if (!HasKey(exif, "Exif.Image.Orientation"))
            exif["Exif.Image.Orientation"] = uint16_t(1);
        orientation = exif["Exif.Image.Orientation"].toLong();
        QByteArray stamped = EncodedExif(raw, order, exif);
        // The maker note goes only with every piece of data it points at,
        // where the block holds them whole: a preview behind the picture,
        // or one Exiv2 cannot move with the note, would be read as zeros.
        if (!note.empty() && !stamped.isEmpty()) {
            Exiv2::ExifData result;
            Exiv2::ByteOrder resultOrder = order;
            if (!DecodeExif(stamped, result, resultOrder) || !NoteDataArrive(note, NoteData(result))) {
                noteLeftOut = NoteLeftOutWhy(note, QStringLiteral("result"));
                EraseMakerNote(exif);
                stamped = EncodedExif(QByteArray(), order, exif);
            }
        }
        NoteValuesLeftOut(exif, stamped, QStringLiteral("result"));
        return stamped;
    } catch (...) {
        return QByteArray();
    }
}

// The ISO 8601 form of a time with its offset, as XMP writes dates.
std::string XmpDate(const QDateTime& time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

// The packet with the result's orientation, size, dates and program where
// it names them; empty when nothing changed or Exiv2 cannot read it.
std::string StampedXmp(const std::string& packet, FIBITMAP* dib, const SResultStamp& stamp, long orientation,
                       bool offsetVersion)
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
            if (it == xmp.end() || it->toString() == value)
                return;
            it->setValue(value);
            changed = true;
        };
        const std::string width = std::to_string(FreeImage_GetWidth(dib));
        const std::string height = std::to_string(FreeImage_GetHeight(dib));
        update("Xmp.tiff.Orientation", std::to_string(orientation));
        update("Xmp.exif.PixelXDimension", width);
        update("Xmp.exif.PixelYDimension", height);
        update("Xmp.tiff.ImageWidth", width);
        update("Xmp.tiff.ImageLength", height);
        update("Xmp.xmp.ModifyDate", XmpDate(stamp.saved));
        update("Xmp.xmp.MetadataDate", XmpDate(stamp.saved));
        update("Xmp.tiff.DateTime", XmpDate(stamp.saved));
        update("Xmp.tiff.Software", stamp.software);
        const auto version = xmp.findKey(Exiv2::XmpKey("Xmp.exif.ExifVersion"));
        if (offsetVersion && version != xmp.end() && version->toString() < kOffsetTimeVersion)
            update("Xmp.exif.ExifVersion", kOffsetTimeVersion);
        std::string out;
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
    if (!path)
        return QByteArray();
    const auto exiv2 = InitExiv2();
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
        if (!dib || FreeImage_GetMetadataCount(FIMD_IPTC, dib) == 0)
            return QByteArray();
        FITAG* tag = nullptr;
        if (FreeImage_GetMetadata(FIMD_CUSTOM, dib, kCharacterSetKey, &tag)) {
            const QByteArray kept = TagBytes(tag);
            if (!kept.isEmpty())
                return kept;
        }
        bool beyondAscii = false;
        FIMETADATA* search = FindFirstTag(FIMD_IPTC, dib, &tag);
        if (!search)
            return QByteArray();
        bool utf8 = true;
        do {
            if (FreeImage_GetTagType(tag) != FIDT_ASCII)
                continue;
            const QByteArray text = TagBytes(tag);
            if (std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; }))
                continue;
            beyondAscii = true;
            // The decoder converts only when its result is taken: the error
            // shows after that.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = decoder.decode(text);
            utf8 = utf8 && !decoder.hasError();
        } while (FreeImage_FindNextMetadata(search, &tag));
        FreeImage_FindCloseMetadata(search);
        return beyondAscii && utf8 ? QByteArray(kUtf8) : QByteArray();
    } catch (...) {
        return QByteArray();
    }
}

QByteArray IptcCharacterSetRecord(const QByteArray& characterSet)
{
    try {
        if (characterSet.isEmpty() || characterSet.size() > 32)
            return QByteArray();
        QByteArray record;
        record.append(char(0x1C)).append(char(1)).append(char(90));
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
            if (length < 2 || length > size - at - 2)
                return false;
            const size_t end = at + 2 + length;
            if (d[at + 1] == 0xED && length >= 2 + sizeof kPhotoshop &&
                std::memcmp(d + at + 4, kPhotoshop, sizeof kPhotoshop) == 0) {
                // Image resources: "8BIM", id, a padded Pascal name, a size and
                // the data, padded to an even length.
                for (size_t r = at + 4 + sizeof kPhotoshop; r + 12 <= end && std::memcmp(d + r, "8BIM", 4) == 0;) {
                    const unsigned id = unsigned(u16(r + 4));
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
                        const size_t growth = size_t(record.size()) + (newSize & 1) - (dataSize & 1);
                        if (length + growth > 0xFFFF || padded > end - data)
                            return false;
                        QByteArray out;
                        out.reserve(jpeg.size() + qsizetype(growth));
                        out.append(jpeg.constData(), qsizetype(at + 2));
                        const size_t newLength = length + growth;
                        out.append(char(newLength >> 8)).append(char(newLength & 0xFF));
                        out.append(jpeg.constData() + at + 4, qsizetype(sizeAt - at - 4));
                        for (int shift = 24; shift >= 0; shift -= 8)
                            out.append(char((newSize >> shift) & 0xFF));
                        out.append(record);
                        out.append(jpeg.constData() + data, qsizetype(dataSize));
                        if (newSize & 1)
                            out.append('\0');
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
        const auto exiv2 = InitExiv2();
        long orientation = 1;
        bool offsetVersion = false; // the camera data state OffsetTime and so EXIF 2.31
        QString noteLeftOut;
        const QByteArray exif = StampedExif(dib, stamp, orientation, offsetVersion, noteLeftOut);
        if (!noteLeftOut.isEmpty())
            NoteLeftOutOfResult(QStringLiteral("maker note"), noteLeftOut, QStringLiteral("result"));
        if (!exif.isEmpty())
            SetTag(FIMD_EXIF_RAW, dib, "ExifRaw", exif, false);
        const std::string xmp = StampedXmp(XmpPacket(dib), dib, stamp, orientation, offsetVersion && !exif.isEmpty());
        if (!xmp.empty())
            SetTag(FIMD_XMP, dib, "XMLPacket", QByteArray(xmp.data(), qsizetype(xmp.size())), true);
    } catch (...) {
        // Short of memory: the metadata stay as they were.
    }
}

bool LeaveOutMakerNoteWithDataBeside(QByteArray& exifRaw)
{
    try {
        const auto exiv2 = InitExiv2();
        Exiv2::ExifData exif;
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        if (!DecodeExif(exifRaw, exif, order))
            return false;
        const std::vector<SNoteData> note = NoteData(exif);
        if (std::none_of(note.begin(), note.end(), [](const SNoteData& d) { return d.fromCameraData; }))
            return false;
        EraseMakerNote(exif);
        const QByteArray without = EncodedExif(QByteArray(), order, exif);
        if (without.isEmpty())
            return false;
        exifRaw = without;
        NoteLeftOutOfResult(QStringLiteral("maker note"), NoteLeftOutWhy(note, QStringLiteral("TIFF result")),
                            QStringLiteral("TIFF result"));
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The tags of a RAW file's main directory that go into camera data as a
// JPEG photograph's main directory holds them (the rest describes the RAW
// file's own pictures): description, make, model, orientation, software,
// date, artist, copyright.
constexpr uint16_t kRawMainTags[] = {0x010E, 0x010F, 0x0110, 0x0112, 0x0131, 0x0132, 0x013B, 0x8298};

// The camera data of a RAW file's own metadata as a JPEG photograph's raw
// EXIF block; empty when they hold none of a photograph's.
QByteArray RawCameraData(const Exiv2::ExifData& own, Exiv2::ByteOrder order)
{
    Exiv2::ExifData camera;
    long noteEntries = 0;
    for (const Exiv2::Exifdatum& d : own) {
        const std::string group = d.groupName();
        const bool main = group == "Image" && std::find(std::begin(kRawMainTags), std::end(kRawMainTags), d.tag()) !=
                                                  std::end(kRawMainTags);
        const bool note = InMakerNote(d);
        if (main || note || group == "Photo" || group == "GPSInfo" || group == "Iop")
            camera.add(d);
        noteEntries += note ? 1 : 0;
    }
    if (camera.empty())
        return QByteArray();
    if (order == Exiv2::invalidByteOrder)
        order = Exiv2::littleEndian;
    QByteArray block = EncodedExif(QByteArray(), order, camera);
    // The maker note whole or not at all.
    Exiv2::ExifData back;
    Exiv2::ByteOrder backOrder = order;
    const long arrived = block.isEmpty() || !DecodeExif(block, back, backOrder)
                             ? -1
                             : long(std::count_if(back.begin(), back.end(), InMakerNote));
    if (noteEntries > 0 && arrived != noteEntries) {
        NoteLeftOutOfResult(QStringLiteral("maker note"),
                            QStringLiteral("(%1 entries) cannot be carried whole out of the RAW file").arg(noteEntries),
                            QStringLiteral("result"));
        EraseMakerNote(camera);
        block = EncodedExif(QByteArray(), order, camera);
    }
    NoteValuesLeftOut(camera, block, QStringLiteral("result"));
    return block;
}

// The XMP packet a TIFF-like RAW file stores in its main directory, byte
// for byte; empty when it holds none.
std::string StoredXmpPacket(const Exiv2::ExifData& own)
{
    const auto stored = own.findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
    if (stored == own.end() || stored->size() <= 0)
        return std::string();
    std::string packet(size_t(stored->size()), '\0');
    stored->copy(reinterpret_cast<Exiv2::byte*>(packet.data()), Exiv2::invalidByteOrder);
    return packet;
}

// Whether Exiv2 reads the packet.
bool ReadableXmp(const std::string& packet)
{
    try {
        Exiv2::XmpData xmp;
        return Exiv2::XmpParser::decode(xmp, packet) == 0;
    } catch (...) {
        return false;
    }
}

// The first packet of `stored`: from its first tag to the end of its
// closing processing instruction ("<?xpacket end=...?>"), without what a
// writer put before it (a byte-order mark) or after it (a second packet
// appended); empty when it has no closing instruction.
std::string FirstXmpPacket(const std::string& stored)
{
    const size_t begin = stored.find('<');
    const size_t end = begin == std::string::npos ? begin : stored.find("<?xpacket end=", begin);
    const size_t close = end == std::string::npos ? end : stored.find("?>", end);
    if (close == std::string::npos)
        return std::string();
    return stored.substr(begin, close + 2 - begin);
}

// The RAW file at `path` with its metadata read by Exiv2; null, and why in
// `damage`, when Exiv2 cannot read them.
Exiv2::Image::AutoPtr ReadRawFile(const char* path, QString& damage)
{
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        return image;
    } catch (const std::exception& e) {
        damage = QString::fromLocal8Bit(e.what());
        return Exiv2::Image::AutoPtr();
    }
}

} // namespace

void TakeRawFilesOwnMetadata(FIBITMAP* master, const char* path)
{
    if (!master || !path)
        return;
    try {
        const auto exiv2 = InitExiv2();
        QString damage;
        auto image = ReadRawFile(path, damage);
        if (!image.get()) {
            NoteLeftOutOfResult(QStringLiteral("RAW file's own metadata"),
                                QStringLiteral("cannot be read (%1)").arg(damage), QStringLiteral("result"));
            return;
        }
        const QByteArray exif = RawCameraData(image->exifData(), image->byteOrder());
        if (!exif.isEmpty()) {
            for (FREE_IMAGE_MDMODEL model :
                 {FIMD_EXIF_MAIN, FIMD_EXIF_EXIF, FIMD_EXIF_GPS, FIMD_EXIF_MAKERNOTE, FIMD_EXIF_INTEROP, FIMD_EXIF_RAW})
                FreeImage_SetMetadata(model, master, nullptr, nullptr);
            SetTag(FIMD_EXIF_RAW, master, "ExifRaw", exif, false);
        }
        // A packet Exiv2 could not read is taken as the file stores it (the
        // preview's is not the photograph's): the writer carries what of it
        // reads and notes what does not (see DropUnreadableXmp).
        std::string xmp = image->xmpPacket();
        if (xmp.empty())
            xmp = StoredXmpPacket(image->exifData());
        if (!xmp.empty())
            SetTag(FIMD_XMP, master, "XMLPacket", QByteArray(xmp.data(), qsizetype(xmp.size())), true);
        if (!image->iptcData().empty()) {
            // Read as a TIFF photograph's block is (see RepairTiffIptc).
            const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
            FITAG* block = FreeImage_CreateTag();
            if (block && iptc.size_ > 0 && FreeImage_SetTagKey(block, "IPTC/NAA") &&
                FreeImage_SetTagID(block, 0x83BB) && FreeImage_SetTagType(block, FIDT_UNDEFINED) &&
                FreeImage_SetTagLength(block, DWORD(iptc.size_)) && FreeImage_SetTagCount(block, DWORD(iptc.size_)) &&
                FreeImage_SetTagValue(block, iptc.pData_) && FreeImage_SetMetadata(FIMD_EXIF_MAIN, master, "IPTC/NAA", block)) {
                RepairTiffIptc(master);
                FreeImage_SetMetadata(FIMD_EXIF_MAIN, master, "IPTC/NAA", nullptr);
            }
            if (block)
                FreeImage_DeleteTag(block);
        }
    } catch (...) {
        // Short of memory: the preview's metadata as they are.
    }
}

bool DropUnreadableXmp(FIBITMAP* dib)
{
    try {
        const std::string packet = dib ? XmpPacket(dib) : std::string();
        if (packet.empty())
            return false;
        const auto exiv2 = InitExiv2();
        if (ReadableXmp(packet))
            return false;
        // A packet written twice, or with bytes before it, is its first.
        const std::string first = FirstXmpPacket(packet);
        if (!first.empty() && first != packet && ReadableXmp(first)) {
            SetTag(FIMD_XMP, dib, "XMLPacket", QByteArray(first.data(), qsizetype(first.size())), true);
            return false;
        }
        FreeImage_SetMetadata(FIMD_XMP, dib, nullptr, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

bool DropUnreadableExif(FIBITMAP* dib)
{
    try {
        const QByteArray raw = dib ? ExifRaw(dib) : QByteArray();
        if (raw.isEmpty())
            return false;
        const auto exiv2 = InitExiv2();
        Exiv2::ExifData exif;
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        if (DecodeExif(raw, exif, order))
            return false;
        FreeImage_SetMetadata(FIMD_EXIF_RAW, dib, nullptr, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

bool HasResultMetadata(FIBITMAP* dib)
{
    return dib && (FreeImage_GetMetadataCount(FIMD_EXIF_RAW, dib) > 0 || FreeImage_GetMetadataCount(FIMD_IPTC, dib) > 0 ||
                   FreeImage_GetMetadataCount(FIMD_XMP, dib) > 0);
}

namespace {

// The file in memory with the camera data, IPTC records and XMP packet
// written by Exiv2; empty when Exiv2 cannot write them.
QByteArray FileWithMetadata(const QByteArray& file, FIBITMAP* dib, const Exiv2::ExifData* exif, Exiv2::ByteOrder order)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    if (!image.get())
        return QByteArray();
    // What the file holds already (its colour profile, a PNG file's XMP
    // packet) is read so that it is written again.
    image->readMetadata();
    // The JPEG 2000 writer leaves the colour profile out.
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
    if (image->imageType() == Exiv2::ImageType::jp2 && icc && icc->data && icc->size > 0) {
        Exiv2::DataBuf profile(static_cast<const Exiv2::byte*>(icc->data), long(icc->size));
        image->setIccProfile(profile);
    }
    if (exif) {
        image->setExifData(*exif);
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
            image->writeXmpFromPacket(true);
        } catch (...) {
            // A packet Exiv2 cannot read: the file goes without it.
            image->clearXmpPacket();
            image->clearXmpData();
        }
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0)
        return QByteArray();
    const long written = io.size();
    QByteArray out(qsizetype(written), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), written);
    io.close();
    if (read != written || written <= 0)
        return QByteArray();
    return out;
}

// The camera data of a file in memory as a reader gets them.
Exiv2::ExifData ReadExif(const QByteArray& file)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    if (!image.get())
        return Exiv2::ExifData();
    image->readMetadata();
    return image->exifData();
}

} // namespace

bool WriteMetadataWithExiv2(QByteArray& file, FIBITMAP* dib)
{
    if (!dib || file.isEmpty())
        return false;
    const auto exiv2 = InitExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        const bool withExif = DecodeExif(ExifRaw(dib), exif, order);
        QByteArray out = FileWithMetadata(file, dib, withExif ? &exif : nullptr, order);
        // The maker note goes only where the file's camera data reach every
        // piece of data it points at, whole and the same.
        const std::vector<SNoteData> note = withExif ? NoteData(exif) : std::vector<SNoteData>();
        if (!out.isEmpty() && !note.empty() && !NoteDataArrive(note, NoteData(ReadExif(out)))) {
            const QString format = QString::fromStdString(Exiv2::ImageFactory::open(
                reinterpret_cast<const Exiv2::byte*>(out.constData()), long(out.size()))->mimeType());
            NoteLeftOutOfResult(QStringLiteral("maker note"), NoteLeftOutWhy(note, format + QStringLiteral(" result")),
                                format + QStringLiteral(" result"));
            EraseMakerNote(exif);
            out = FileWithMetadata(file, dib, &exif, order);
        }
        if (out.isEmpty())
            return false;
        file = std::move(out);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// ---- colour profiles ----

uint32_t ProfileWord(const QByteArray& p, qsizetype at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p.constData()) + at;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

double ProfileFixed(const QByteArray& p, qsizetype at) { return double(int32_t(ProfileWord(p, at))) / 65536.0; }

void PutWord(QByteArray& p, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = char(v >> (24 - 8 * i));
}

void AppendWord(QByteArray& p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p.append(char(v >> (24 - 8 * i)));
}

// A tag's data within the profile (empty when it has no such tag or the tag
// lies outside it).
QByteArray ProfileTag(const QByteArray& p, const char* signature)
{
    if (p.size() < 132)
        return QByteArray();
    const uint32_t count = ProfileWord(p, 128);
    if (count > uint32_t((p.size() - 132) / 12))
        return QByteArray();
    for (uint32_t i = 0; i < count; ++i) {
        const qsizetype entry = 132 + 12 * qsizetype(i);
        if (std::memcmp(p.constData() + entry, signature, 4) != 0)
            continue;
        const uint32_t offset = ProfileWord(p, entry + 4), size = ProfileWord(p, entry + 8);
        if (offset > uint32_t(p.size()) || size > uint32_t(p.size()) - offset)
            return QByteArray();
        return p.mid(qsizetype(offset), qsizetype(size));
    }
    return QByteArray();
}

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

bool TagXyz(const QByteArray& p, const char* signature, Vec3& v)
{
    const QByteArray tag = ProfileTag(p, signature);
    if (tag.size() < 20 || std::memcmp(tag.constData(), "XYZ ", 4) != 0)
        return false;
    for (int i = 0; i < 3; ++i)
        v[size_t(i)] = ProfileFixed(tag, 8 + 4 * i);
    return true;
}

Vec3 Apply(const Mat3& m, const Vec3& v)
{
    Vec3 r{};
    for (size_t i = 0; i < 3; ++i)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

Mat3 Multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

bool Invert(const Mat3& m, Mat3& inv)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    inv[0] = {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
              (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det};
    inv[1] = {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
              (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det};
    inv[2] = {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
              (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det};
    return true;
}

constexpr Vec3 kD50 = {0.9642, 1.0, 0.8249};

// Bradford's adaptation from the white `from` to the white `to`.
Mat3 Bradford(const Vec3& from, const Vec3& to)
{
    const Mat3 cone = {Vec3{0.8951, 0.2664, -0.1614}, Vec3{-0.7502, 1.7135, 0.0367}, Vec3{0.0389, -0.0685, 1.0296}};
    Mat3 coneInv{};
    Invert(cone, coneInv);
    const Vec3 a = Apply(cone, from), b = Apply(cone, to);
    Mat3 scale{};
    for (size_t i = 0; i < 3; ++i)
        scale[i][i] = a[i] != 0.0 ? b[i] / a[i] : 1.0;
    return Multiply(coneInv, Multiply(scale, cone));
}

// The description a profile gives itself (its English one where it has
// several), empty when it gives none that can be read.
QString ProfileDescription(const QByteArray& p)
{
    const QByteArray tag = ProfileTag(p, "desc");
    if (tag.size() >= 12 && std::memcmp(tag.constData(), "desc", 4) == 0) {
        const uint32_t count = ProfileWord(tag, 8);
        if (count > 0 && count <= uint32_t(tag.size() - 12))
            return QString::fromLatin1(tag.constData() + 12, qstrnlen(tag.constData() + 12, count));
    } else if (tag.size() >= 16 && std::memcmp(tag.constData(), "mluc", 4) == 0) {
        const uint32_t records = ProfileWord(tag, 8), recordSize = ProfileWord(tag, 12);
        if (recordSize < 12 || records > uint32_t(tag.size() - 16) / recordSize)
            return QString();
        QString first;
        for (uint32_t i = 0; i < records; ++i) {
            const qsizetype at = 16 + qsizetype(i) * qsizetype(recordSize);
            const uint32_t length = ProfileWord(tag, at + 4), offset = ProfileWord(tag, at + 8);
            if (offset > uint32_t(tag.size()) || length > uint32_t(tag.size()) - offset)
                continue;
            QString text;
            for (uint32_t c = 0; c + 1 < length; c += 2)
                text.append(QChar(ushort(uchar(tag[qsizetype(offset + c)]) << 8 | uchar(tag[qsizetype(offset + c + 1)]))));
            if (std::memcmp(tag.constData() + at, "en", 2) == 0)
                return text;
            if (first.isEmpty())
                first = text;
        }
        return first;
    }
    return QString();
}

// A description element of the profile's version: a v2 text description,
// a v4 multi-localised text.
QByteArray DescriptionElement(const QString& text, bool version4)
{
    QByteArray e;
    if (version4) {
        e.append("mluc", 4);
        AppendWord(e, 0);
        AppendWord(e, 1);
        AppendWord(e, 12);
        e.append("enUS", 4);
        AppendWord(e, uint32_t(text.size() * 2));
        AppendWord(e, 28);
        for (QChar c : text)
            e.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    } else {
        const QByteArray ascii = text.toLatin1();
        e.append("desc", 4);
        AppendWord(e, 0);
        AppendWord(e, uint32_t(ascii.size() + 1));
        e.append(ascii).append('\0');
        AppendWord(e, 0); // Unicode: language, count
        AppendWord(e, 0);
        e.append(QByteArray(3 + 67, '\0')); // ScriptCode: code, count, text
    }
    return e;
}

} // namespace

bool ProfilePrimaries(const QByteArray& profile, float xy[8])
{
    try {
        Vec3 colorant[3];
        if (!TagXyz(profile, "rXYZ", colorant[0]) || !TagXyz(profile, "gXYZ", colorant[1]) ||
            !TagXyz(profile, "bXYZ", colorant[2]))
            return false;
        // The adaptation that took the colours to D50.
        Mat3 adapt = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
        const QByteArray chad = ProfileTag(profile, "chad");
        Vec3 white = kD50;
        if (chad.size() >= 44 && std::memcmp(chad.constData(), "sf32", 4) == 0) {
            for (size_t i = 0; i < 9; ++i)
                adapt[i / 3][i % 3] = ProfileFixed(chad, 8 + 4 * qsizetype(i));
        } else if (TagXyz(profile, "wtpt", white) && std::fabs(white[0] - kD50[0]) + std::fabs(white[2] - kD50[2]) > 0.002) {
            adapt = Bradford(white, kD50);
        }
        Mat3 back{};
        if (!Invert(adapt, back))
            return false;
        white = Apply(back, kD50);
        const Vec3 points[4] = {Apply(back, colorant[0]), Apply(back, colorant[1]), Apply(back, colorant[2]), white};
        for (int i = 0; i < 4; ++i) {
            const double sum = points[i][0] + points[i][1] + points[i][2];
            if (!std::isfinite(sum) || sum <= 0.0)
                return false;
            xy[2 * i] = float(points[i][0] / sum);
            xy[2 * i + 1] = float(points[i][1] / sum);
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

struct SProfileTag {
    const char* signature;
    QByteArray data;
};

// An RGB matrix profile of the header `header` (its first 128 bytes; size,
// colour spaces and identifier are set here), the tags `tags` and one linear
// tone curve that its red, green and blue channels share.
QByteArray LinearMatrixProfile(const QByteArray& header, const std::vector<SProfileTag>& tags)
{
    QByteArray curve("curv", 4);
    AppendWord(curve, 0);
    AppendWord(curve, 0); // no entries: the identity
    const size_t trcs = 3;
    const size_t entries = tags.size() + trcs;
    QByteArray out = header.left(128);
    PutWord(out, 16, 0x52474220); // "RGB "
    PutWord(out, 20, 0x58595A20); // "XYZ "
    std::memset(out.data() + 84, 0, 16); // no identifier: the one of the source fits it no more
    AppendWord(out, uint32_t(entries));
    const qsizetype table = out.size();
    out.append(QByteArray(qsizetype(entries) * 12, '\0'));
    auto place = [&out](const QByteArray& data) {
        while (out.size() % 4)
            out.append('\0');
        const uint32_t offset = uint32_t(out.size());
        out.append(data);
        return offset;
    };
    size_t i = 0;
    for (const SProfileTag& tag : tags) {
        const qsizetype entry = table + 12 * qsizetype(i++);
        std::memcpy(out.data() + entry, tag.signature, 4);
        PutWord(out, entry + 4, place(tag.data));
        PutWord(out, entry + 8, uint32_t(tag.data.size()));
    }
    const uint32_t curveAt = place(curve);
    for (const char* trc : {"rTRC", "gTRC", "bTRC"}) {
        const qsizetype entry = table + 12 * qsizetype(i++);
        std::memcpy(out.data() + entry, trc, 4);
        PutWord(out, entry + 4, curveAt);
        PutWord(out, entry + 8, uint32_t(curve.size()));
    }
    while (out.size() % 4)
        out.append('\0');
    PutWord(out, 0, uint32_t(out.size()));
    return out;
}

// A number as a profile's s15Fixed16 word, rounded.
uint32_t FixedWord(double v) { return uint32_t(int32_t(std::lround(v * 65536.0))); }

QByteArray XyzElement(const Vec3& v)
{
    QByteArray e("XYZ ", 4);
    AppendWord(e, 0);
    for (double c : v)
        AppendWord(e, FixedWord(c));
    return e;
}

} // namespace

QByteArray LinearProfile(const QByteArray& profile)
{
    try {
        float xy[8];
        if (!ProfilePrimaries(profile, xy))
            return QByteArray();
        // A table-based profile's colours are not those of its colorants.
        for (const char* table : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"})
            if (!ProfileTag(profile, table).isEmpty())
                return QByteArray();
        const bool version4 = uchar(profile[8]) >= 4;
        QString description = ProfileDescription(profile);
        description = description.isEmpty() ? QStringLiteral("Linear RGB") : description + QStringLiteral(" (linear)");
        std::vector<SProfileTag> tags = {{"desc", DescriptionElement(description, version4)}};
        for (const char* copied : {"cprt", "wtpt", "chad", "rXYZ", "gXYZ", "bXYZ"}) {
            const QByteArray data = ProfileTag(profile, copied);
            if (!data.isEmpty())
                tags.push_back({copied, data});
        }
        return LinearMatrixProfile(profile, tags);
    } catch (...) {
        return QByteArray();
    }
}

QByteArray LinearSrgbProfile()
{
    try {
        // sRGB's primaries and D65 white point as chromaticities, each
        // primary's colour scaled so that the three add up to the white.
        const double xy[4][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
        auto colour = [](const double* p) { return Vec3{p[0] / p[1], 1.0, (1.0 - p[0] - p[1]) / p[1]}; };
        const Vec3 white = colour(xy[3]);
        Mat3 primaries{};
        for (size_t c = 0; c < 3; ++c) {
            const Vec3 p = colour(xy[c]);
            for (size_t r = 0; r < 3; ++r)
                primaries[r][c] = p[r];
        }
        Mat3 inverse{};
        if (!Invert(primaries, inverse))
            return QByteArray();
        const Vec3 scale = Apply(inverse, white);
        // A version 4 display profile: its colours adapted to the D50 of the
        // connection space by Bradford's matrix, which it states.
        const Mat3 adapt = Bradford(white, kD50);
        QByteArray header(128, '\0');
        PutWord(header, 8, 0x04300000); // version 4.3
        std::memcpy(header.data() + 12, "mntr", 4);
        static constexpr uint16_t kCreated[6] = {2026, 1, 1, 0, 0, 0};
        for (int i = 0; i < 6; ++i) {
            header[24 + 2 * i] = char(kCreated[i] >> 8);
            header[25 + 2 * i] = char(kCreated[i] & 0xFF);
        }
        std::memcpy(header.data() + 36, "acsp", 4);
        for (int i = 0; i < 3; ++i) // the connection space's illuminant, D50
            PutWord(header, 68 + 4 * i, FixedWord(kD50[size_t(i)]));
        std::vector<SProfileTag> tags = {{"desc", DescriptionElement(QStringLiteral("sRGB (linear)"), true)},
                                         {"cprt", DescriptionElement(QStringLiteral("Public domain"), true)},
                                         {"wtpt", XyzElement(kD50)}};
        QByteArray chad("sf32", 4);
        AppendWord(chad, 0);
        for (const Vec3& row : adapt)
            for (double v : row)
                AppendWord(chad, FixedWord(v));
        tags.push_back({"chad", chad});
        const char* const colorants[3] = {"rXYZ", "gXYZ", "bXYZ"};
        for (size_t c = 0; c < 3; ++c) {
            const Vec3 primary = {primaries[0][c] * scale[c], primaries[1][c] * scale[c], primaries[2][c] * scale[c]};
            tags.push_back({colorants[c], XyzElement(Apply(adapt, primary))});
        }
        return LinearMatrixProfile(header, tags);
    } catch (...) {
        return QByteArray();
    }
}

namespace {

// The sRGB curve: the linear light of an encoded value c in 0 .. 1.
double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The value of a tone curve tag ("curv" or "para") at x in 0 .. 1; false
// for another kind of tag or one that is cut short.
bool CurveAt(const QByteArray& tag, double x, double& y)
{
    if (tag.size() >= 12 && std::memcmp(tag.constData(), "curv", 4) == 0) {
        const uint32_t count = ProfileWord(tag, 8);
        if (count > uint32_t(tag.size() - 12) / 2)
            return false;
        auto entry = [&tag](uint32_t i) {
            const auto* b = reinterpret_cast<const unsigned char*>(tag.constData()) + 12 + 2 * i;
            return unsigned(b[0]) << 8 | b[1];
        };
        if (count == 0) {
            y = x;
        } else if (count == 1) {
            y = std::pow(x, double(entry(0)) / 256.0);
        } else {
            const double at = x * double(count - 1);
            const uint32_t i = std::min(uint32_t(at), count - 2);
            const double f = at - double(i);
            y = (double(entry(i)) * (1.0 - f) + double(entry(i + 1)) * f) / 65535.0;
        }
        return true;
    }
    if (tag.size() >= 12 && std::memcmp(tag.constData(), "para", 4) == 0) {
        static constexpr int kParameters[] = {1, 3, 4, 5, 7};
        const unsigned type = unsigned(ProfileWord(tag, 8) >> 16);
        if (type >= std::size(kParameters) || tag.size() < 12 + 4 * kParameters[type])
            return false;
        double p[7] = {0, 1, 0, 0, 0, 0, 0}; // g, a, b, c, d, e, f
        for (int i = 0; i < kParameters[type]; ++i)
            p[i] = ProfileFixed(tag, 12 + 4 * i);
        const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
        auto power = [](double base, double exponent) { return base > 0.0 ? std::pow(base, exponent) : 0.0; };
        switch (type) {
        case 0: y = power(x, g); break;
        case 1: y = x >= -b / a ? power(a * x + b, g) : 0.0; break;
        case 2: y = x >= -b / a ? power(a * x + b, g) + c : c; break;
        case 3: y = x >= d ? power(a * x + b, g) : c * x; break;
        default: y = x >= d ? power(a * x + b, g) + e : c * x + f; break;
        }
        return std::isfinite(y);
    }
    return false;
}

} // namespace

bool ProfileHasSrgbCurve(const QByteArray& profile)
{
    try {
        if (profile.size() < 132 || std::memcmp(profile.constData() + 16, "RGB ", 4) != 0)
            return false;
        // A table-based profile's colours do not follow its curves.
        for (const char* table : {"A2B0", "A2B1", "A2B2"})
            if (!ProfileTag(profile, table).isEmpty())
                return false;
        for (const char* trc : {"rTRC", "gTRC", "bTRC"}) {
            const QByteArray tag = ProfileTag(profile, trc);
            for (int i = 0; i <= 255; ++i) {
                const double x = double(i) / 255.0;
                double y = 0.0;
                if (!CurveAt(tag, x, y) || std::fabs(y - SrgbToLinear(x)) > 0.5 / 255.0)
                    return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool AddExrChromaticities(QByteArray& exr, const float xy[8])
{
    try {
        const auto* d = reinterpret_cast<const unsigned char*>(exr.constData());
        const size_t size = size_t(exr.size());
        if (size < 8 || d[0] != 0x76 || d[1] != 0x2f || d[2] != 0x31 || d[3] != 0x01)
            return false;
        // One part of flat scan lines or tiles (no multi-part or deep file):
        // a header, its offset table, the chunks.
        if (d[5] & 0x18)
            return false;
        auto u32 = [d](size_t at) {
            return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
        };
        auto u64 = [&](size_t at) { return uint64_t(u32(at)) | uint64_t(u32(at + 4)) << 32; };
        // The attributes: name, type (both ended by a zero), size, value;
        // an empty name ends the header.
        size_t at = 8;
        for (;;) {
            if (at >= size)
                return false;
            if (d[at] == 0)
                break;
            const void* nameEnd = std::memchr(d + at, 0, std::min<size_t>(size - at, 256));
            if (!nameEnd)
                return false;
            const size_t nameLength = size_t(static_cast<const unsigned char*>(nameEnd) - (d + at));
            if (nameLength == 14 && std::memcmp(d + at, "chromaticities", 14) == 0)
                return false; // stated already
            const size_t typeAt = at + nameLength + 1;
            const void* typeEnd = typeAt < size ? std::memchr(d + typeAt, 0, std::min<size_t>(size - typeAt, 256)) : nullptr;
            if (!typeEnd)
                return false;
            const size_t sizeAt = size_t(static_cast<const unsigned char*>(typeEnd) - d) + 1;
            if (sizeAt + 4 > size)
                return false;
            const size_t valueSize = u32(sizeAt);
            if (valueSize > size - sizeAt - 4)
                return false;
            at = sizeAt + 4 + valueSize;
        }
        const size_t headerEnd = at; // the zero that ends the header
        const size_t tableAt = headerEnd + 1;
        // The offset table ends where the first chunk begins.
        uint64_t first = UINT64_MAX;
        size_t entries = 0;
        while (tableAt + 8 * entries < first) {
            if (tableAt + 8 * (entries + 1) > size)
                return false;
            const uint64_t offset = u64(tableAt + 8 * entries);
            if (offset < tableAt + 8 * (entries + 1) || offset >= size)
                return false;
            first = std::min(first, offset);
            ++entries;
        }
        if (entries == 0 || tableAt + 8 * entries != first)
            return false;
        QByteArray attribute("chromaticities\0chromaticities\0", 30);
        const uint32_t valueSize = 32;
        for (int i = 0; i < 4; ++i)
            attribute.append(char(valueSize >> (8 * i)));
        for (int i = 0; i < 8; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &xy[i], 4);
            for (int b = 0; b < 4; ++b)
                attribute.append(char(bits >> (8 * b)));
        }
        QByteArray out;
        out.reserve(exr.size() + attribute.size());
        out.append(exr.constData(), qsizetype(headerEnd));
        out.append(attribute);
        out.append(exr.constData() + headerEnd, qsizetype(size - headerEnd));
        const uint64_t shift = uint64_t(attribute.size());
        for (size_t e = 0; e < entries; ++e) {
            const size_t entry = tableAt + size_t(shift) + 8 * e;
            const uint64_t offset = u64(tableAt + 8 * e) + shift;
            for (int b = 0; b < 8; ++b)
                out[qsizetype(entry) + b] = char(offset >> (8 * b));
        }
        exr = std::move(out);
        return true;
    } catch (...) {
        return false;
    }
}

bool AddRadiancePrimaries(QByteArray& hdr, const float xy[8])
{
    try {
        if (!hdr.startsWith("#?"))
            return false;
        // The header's lines end with an empty line, before the size line.
        const qsizetype end = hdr.indexOf("\n\n");
        if (end < 0 || hdr.left(end).contains("\nPRIMARIES="))
            return false;
        QByteArray line("\nPRIMARIES=");
        for (int i = 0; i < 8; ++i)
            line.append(' ').append(QByteArray::number(double(xy[i]), 'f', 4));
        hdr.insert(end, line);
        return true;
    } catch (...) {
        return false;
    }
}
