// Master photographs whose own metadata are hostile but loadable: huge IPTC
// blocks and records, EXIF blocks with odd counts and types or at the size
// of a JPEG segment, XMP of megabytes, odd orientations, empty and huge
// colour profiles, in both byte orders and in BigTIFF. The writer copies
// them into every result format; a result must still be a whole file with
// the photograph's pixels, its save must tell the truth, and the metadata
// it keeps must be whole (left out where the format cannot hold them).

#include "tests/document/exifwriter.h"
#include "tests/document/jpegsegments.h"
#include "uifixture.h"
#include "writerhelpers.h"

#include "document/series/exposure.h"
#include "document/files/resultimagewriter.h"
#include "document/loader/imageloader.h"
#include "document/loader/tiffmetadata.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace RW = ResultImageWriter;

namespace {


// ---- building masters ----

// A TIFF entry: numbers for SHORT, LONG, RATIONAL (two each), IFD; bytes for
// the byte types. A sub-directory (EXIF) is an entry of `sub` entries.
struct STiffEntry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint64_t> numbers;
    QByteArray bytes;
    std::vector<STiffEntry> sub;
    int64_t count = -1; // the count written; -1: the value's own
};

STiffEntry Ascii(uint16_t tag, const QByteArray& text) { return {tag, 2, {}, text + QByteArray(1, '\0'), {}}; }
STiffEntry Short(uint16_t tag, std::vector<uint64_t> v) { return {tag, 3, std::move(v), {}, {}}; }
STiffEntry Long(uint16_t tag, std::vector<uint64_t> v) { return {tag, 4, std::move(v), {}, {}}; }
STiffEntry Bytes(uint16_t tag, uint16_t type, const QByteArray& b) { return {tag, type, {}, b, {}}; }

struct STiffBuilder {
    bool motorola = false;
    bool big = false;
    QByteArray out;

    void put(QByteArray& o, uint64_t v, int bytes) const
    {
        for (int i = 0; i < bytes; ++i)
            o.append(char(v >> (8 * (motorola ? bytes - 1 - i : i))));
    }
    static int size(uint16_t type)
    {
        switch (type) {
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 18: return 8;
        default: return 1;
        }
    }
    QByteArray value(const STiffEntry& e) const
    {
        if (!e.numbers.empty()) {
            QByteArray v;
            const int unit = e.type == 5 || e.type == 10 ? 4 : size(e.type);
            for (uint64_t n : e.numbers)
                put(v, n, unit);
            return v;
        }
        return e.bytes;
    }
    uint64_t count(const STiffEntry& e) const
    {
        if (e.count >= 0)
            return uint64_t(e.count);
        const QByteArray v = value(e);
        return uint64_t(v.size()) / uint64_t(size(e.type));
    }
    // Writes a directory at the end (its values after it); its offset.
    uint64_t directory(std::vector<STiffEntry> entries, uint64_t next = 0)
    {
        const int word = big ? 8 : 4;
        // Sub-directories first, their offset as the entry's value.
        for (STiffEntry& e : entries)
            if (!e.sub.empty()) {
                const uint64_t at = directory(e.sub);
                e.numbers = {at};
                e.type = big ? 18 : 4;
                e.count = 1;
            }
        std::sort(entries.begin(), entries.end(), [](const STiffEntry& a, const STiffEntry& b) { return a.tag < b.tag; });
        if (out.size() & 1)
            out.append('\0');
        const uint64_t at = uint64_t(out.size());
        const uint64_t entrySize = big ? 20 : 12;
        uint64_t data = at + (big ? 8 : 2) + entrySize * entries.size() + word;
        QByteArray dir, tail;
        put(dir, entries.size(), big ? 8 : 2);
        for (const STiffEntry& e : entries) {
            put(dir, e.tag, 2);
            put(dir, e.type, 2);
            put(dir, count(e), word);
            const QByteArray v = value(e);
            if (v.size() <= word) {
                dir += v + QByteArray(word - v.size(), '\0');
            } else {
                put(dir, data + uint64_t(tail.size()), word);
                tail += v;
                if (tail.size() & 1)
                    tail.append('\0');
            }
        }
        put(dir, next, word);
        out += dir + tail;
        return at;
    }
};

// A w x h 8-bit RGB TIFF master with the extra entries in its first directory.
QByteArray TiffMaster(bool motorola, bool big, int w, int h, std::vector<STiffEntry> extra)
{
    STiffBuilder b{motorola, big, QByteArray()};
    b.out = motorola ? "MM" : "II";
    b.put(b.out, big ? 43 : 42, 2);
    if (big) {
        b.put(b.out, 8, 2);
        b.put(b.out, 0, 2);
    }
    const int headerWord = big ? 8 : 4;
    const qsizetype linkAt = b.out.size();
    b.put(b.out, 0, headerWord);
    const uint64_t pixels = uint64_t(b.out.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                b.out.append(char(x * 9 + y * 17 + c * 80));
    std::vector<STiffEntry> entries = {Long(256, {uint64_t(w)}), Long(257, {uint64_t(h)}), Short(258, {8, 8, 8}),
                                       Short(259, {1}), Short(262, {2}), Long(273, {pixels}), Short(277, {3}),
                                       Long(278, {uint64_t(h)}), Long(279, {uint64_t(w) * h * 3}), Short(284, {1})};
    entries.insert(entries.end(), extra.begin(), extra.end());
    const uint64_t at = b.directory(entries);
    QByteArray link;
    b.put(link, at, headerWord);
    b.out.replace(linkAt, headerWord, link);
    return b.out;
}

// IPTC records of the application record.
QByteArray Record(unsigned dataset, const QByteArray& data)
{
    const int n = int(data.size());
    return QByteArray("\x1C\x02", 2) + char(dataset) + char(n >> 8) + char(n & 0xFF) + data;
}
QByteArray Records(unsigned dataset, int count, int length, char fill = 'k')
{
    QByteArray r;
    for (int i = 0; i < count; ++i) {
        QByteArray v = QByteArray::number(i) + QByteArray(length, fill);
        v.truncate(length);
        r += Record(dataset, v);
    }
    return r;
}

// A JPEG file FreeImage writes for a w x h picture with `setup` applied,
// the segments `segments` (marker and data, each) put after its start.
QByteArray JpegMaster(int w, int h, const std::function<void(FIBITMAP*)>& setup,
                      const std::vector<std::pair<int, QByteArray>>& segments = {})
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = FreeImage_GetScanLine(b, y) + 3 * x;
            p[0] = BYTE(x * 9);
            p[1] = BYTE(y * 17);
            p[2] = 128;
        }
    if (setup)
        setup(b);
    const QByteArray jpeg = EncodedBytes(FIF_JPEG, b, JPEG_QUALITYSUPERB);
    FreeImage_Unload(b);
    if (jpeg.size() < 2)
        return QByteArray();
    QByteArray inserted;
    for (const auto& [marker, data] : segments)
        inserted += JpegSegment(marker, data);
    return jpeg.left(2) + inserted + jpeg.mid(2);
}

// An APP13 segment's data holding the IPTC block.
QByteArray App13(const QByteArray& iptc) { return PhotoshopIptc(iptc); }

QByteArray App1Exif(const std::vector<uint8_t>& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

void SetTag(FIBITMAP* b, FREE_IMAGE_MDMODEL model, const char* key, uint16_t id, FREE_IMAGE_MDTYPE type,
            const QByteArray& value, DWORD count)
{
    FITAG* t = FreeImage_CreateTag();
    FreeImage_SetTagKey(t, key);
    FreeImage_SetTagID(t, id);
    FreeImage_SetTagType(t, type);
    FreeImage_SetTagLength(t, DWORD(value.size()));
    FreeImage_SetTagCount(t, count);
    FreeImage_SetTagValue(t, value.constData());
    FreeImage_SetMetadata(model, b, key, t);
    FreeImage_DeleteTag(t);
}

void SetXmp(FIBITMAP* b, const QByteArray& xmp)
{
    const QByteArray z = xmp + QByteArray(1, '\0');
    SetTag(b, FIMD_XMP, "XMLPacket", 700, FIDT_ASCII, z, DWORD(z.size()));
}

// An XMP packet of about `bytes` bytes.
QByteArray Xmp(int bytes)
{
    QByteArray x = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                   "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                   "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>";
    const QByteArray end = "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    int i = 0;
    while (x.size() + end.size() + 40 < bytes)
        x += "<rdf:li>harbour boats " + QByteArray::number(i++) + "</rdf:li>";
    x += QByteArray(std::max<qsizetype>(0, bytes - x.size() - end.size()), ' ');
    return x + end;
}

QByteArray PngMaster(int w, int h, const std::function<void(FIBITMAP*)>& setup)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = FreeImage_GetScanLine(b, y) + 3 * x;
            p[0] = BYTE(x * 9);
            p[1] = BYTE(y * 17);
            p[2] = 128;
        }
    setup(b);
    const QByteArray png = EncodedBytes(FIF_PNG, b, 0);
    FreeImage_Unload(b);
    return png;
}

// ---- looking at results ----

using uitest::SMessages;
using uitest::UnderGuard;

bool Within(std::function<void()> f, int seconds)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ready = done->get_future();
    std::thread([f, done] { f(); done->set_value(); }).detach();
    return ready.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

using uitest::Pattern;

// The bitmap's pixels, scanline by scanline.
QByteArray Pixels(FIBITMAP* b)
{
    QByteArray p;
    if (!b || !FreeImage_HasPixels(b))
        return p;
    const unsigned line = FreeImage_GetLine(b);
    for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y)
        p.append(reinterpret_cast<const char*>(FreeImage_GetScanLine(b, int(y))), qsizetype(line));
    return p;
}

QByteArray LibraryPixels(const QString& file)
{
    const QByteArray name = QFile::encodeName(file);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    if (fif == FIF_UNKNOWN)
        return QByteArray();
    FIBITMAP* b = FreeImage_Load(fif, name.constData(), 0);
    QByteArray p = Pixels(b);
    if (b)
        FreeImage_Unload(b);
    return p;
}

QByteArray ProgramPixels(const QString& file)
{
    auto result = std::make_shared<QByteArray>();
    const bool done = Within(
        [file, result] {
            CImageLoader loader;
            loader.Enqueue(file, true);
            loader.Load();
            if (!loader.m_vecBitmaps.empty() && loader.m_vecBitmaps[0]) {
                *result = Pixels(loader.m_vecBitmaps[0]);
                FreeImage_Unload(loader.m_vecBitmaps[0]);
            }
        },
        60);
    return done ? *result : QByteArray("hang");
}

std::map<std::string, std::string> Model(FIBITMAP* b, FREE_IMAGE_MDMODEL model)
{
    std::map<std::string, std::string> tags;
    FITAG* t = nullptr;
    FIMETADATA* search = b ? FindFirstTag(model, b, &t) : nullptr;
    if (!search)
        return tags;
    do {
        tags[FreeImage_GetTagKey(t)] = std::string(static_cast<const char*>(FreeImage_GetTagValue(t)),
                                                   FreeImage_GetTagLength(t));
    } while (FreeImage_FindNextMetadata(search, &t));
    FreeImage_FindCloseMetadata(search);
    return tags;
}

struct SFormat {
    const char* name;
    bool iptc; // the format keeps IPTC records
    bool xmp;  // ... the XMP packet
    bool exif; // ... the camera data
};
const SFormat kFormats[] = {
    {"r.tif", true, true, true},    {"r.jpg", true, true, true},    {"r.tiff", true, true, true},
    {"r.png", false, true, false},  {"r.jp2", false, false, false}, {"r.hdr", false, false, false},
    {"r.exr", false, false, false}, {"r.pfm", false, false, false}, {"f.tif32", true, true, true},
};

struct SMaster {
    std::string name;
    QByteArray bytes;
    bool hasModel = false; // the master's camera model "LX-1", where the program reads it, reaches the results
};

// A JPEG result's segments before its scan: each of a length its marker
// holds, and at most one EXIF and one XMP segment, no other APP1 segment
// (the pieces FreeImage writes of a block too large for one).
void CheckJpegSegments(const QString& file)
{
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray j = in.readAll();
    const auto* d = reinterpret_cast<const unsigned char*>(j.constData());
    ASSERT_TRUE(j.size() > 4 && d[0] == 0xFF && d[1] == 0xD8);
    qsizetype at = 2;
    int exif = 0, xmp = 0, other = 0;
    while (at + 4 <= j.size() && d[at] == 0xFF && d[at + 1] != 0xDA) {
        const qsizetype length = d[at + 2] << 8 | d[at + 3];
        ASSERT_GE(length, 2);
        ASSERT_LE(at + 2 + length, j.size());
        if (d[at + 1] == 0xE1) {
            const QByteArray data = j.mid(at + 4, length - 2);
            if (data.startsWith(QByteArray("Exif\0\0", 6)))
                ++exif;
            else if (data.startsWith("http://ns.adobe.com/xap/1.0/"))
                ++xmp;
            else
                ++other;
        }
        at += 2 + length;
    }
    EXPECT_LE(exif, 1);
    EXPECT_LE(xmp, 1);
    EXPECT_EQ(other, 0) << "pieces of a block";
}

class HostileMasterTest : public uitest::WriterTest {
protected:

    // Each master through every format: a whole result with the pixels of a
    // result without a master, a size of the pixels and the master's
    // metadata at most, and the metadata it keeps whole.
    void Check(const std::vector<SMaster>& masters)
    {
        const int w = 40, h = 33;
        const std::vector<uint16_t> src = Pattern(w, h);
        for (const SFormat& f : kFormats) {
            const QString plain = path(QString("plain_") + f.name);
            bool ok = false;
            UnderGuard([&] { ok = RW::SaveImageFile(plain, src.data(), 100, false, w, h, QString(), nullptr); });
            ASSERT_TRUE(ok) << f.name;
        }
        for (const SMaster& m : masters) {
            SCOPED_TRACE(m.name);
            const QString masterPath = path(QString::fromStdString(m.name));
            {
                QFile out(masterPath);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                ASSERT_EQ(out.write(m.bytes), m.bytes.size());
            }
            // What the master gives, as the program reads it.
            std::map<std::string, std::string> masterIptc, masterXmp;
            bool hasMaster = false, masterModel = false;
            {
                // (A master the program refuses gives no metadata.)
                FIBITMAP* md = RW::LoadMasterMetadata(masterPath);
                hasMaster = md != nullptr;
                masterIptc = Model(md, FIMD_IPTC);
                masterXmp = Model(md, FIMD_XMP);
                if (md)
                    FreeImage_Unload(md);
                CExposure e;
                e.SetFilePath(masterPath);
                e.GetExif();
                masterModel = e.m_strCameraModel == "LX-1" && m.hasModel;
            }
            for (const SFormat& f : kFormats) {
                SCOPED_TRACE(f.name);
                const QString result = path(f.name);
                const QString file = RW::TargetPath(result);
                const QString plainFile = RW::TargetPath(path(QString("plain_") + f.name));
                QFile::remove(file);
                auto ok = std::make_shared<std::atomic<int>>(-1);
                const bool done = Within(
                    [&, ok] {
                        UnderGuard([&] {
                            ok->store(RW::SaveImageFile(result, src.data(), 100, false, w, h, masterPath, nullptr));
                        });
                    },
                    60);
                ASSERT_TRUE(done) << "the save hangs";
                EXPECT_EQ(ok->load(), 1) << "the photograph is not saved";
                if (ok->load() != 1)
                    continue;
                const qint64 size = QFileInfo(file).size();
                EXPECT_LE(size, QFileInfo(plainFile).size() + m.bytes.size() + (1 << 16)) << "gigantic";
                EXPECT_TRUE(LibraryPixels(file) == LibraryPixels(plainFile)) << "image library";
                EXPECT_TRUE(ProgramPixels(file) == ProgramPixels(plainFile)) << "program's loader";

                FIBITMAP* back = RW::LoadMasterMetadata(file);
                ASSERT_NE(back, nullptr);
                const auto iptc = Model(back, FIMD_IPTC);
                const auto xmp = Model(back, FIMD_XMP);
                FreeImage_Unload(back);
                if (f.iptc) {
                    if (hasMaster) {
                        EXPECT_EQ(iptc.count("OriginatingProgram"), 1u) << "the program's own records are lost";
                    }
                    // Every record kept is whole.
                    for (const auto& [key, value] : iptc) {
                        if (key == "OriginatingProgram" || key == "ProgramVersion" || key == "ApplicationRecordVersion")
                            continue;
                        if (masterIptc.count(key) != 1) {
                            ADD_FAILURE() << key << " is no record of the master";
                            continue;
                        }
                        const std::string& was = masterIptc.at(key);
                        if (key == "Keywords" || key == "SupplementalCategories") {
                            // Whole values of the master's (the library writes them in turn).
                            std::multiset<std::string> parts;
                            for (const QByteArray& p : QByteArray::fromStdString(was.c_str()).split(';'))
                                parts.insert(p.toStdString());
                            for (const QByteArray& p : QByteArray::fromStdString(value.c_str()).split(';')) {
                                const auto at = parts.find(p.toStdString());
                                EXPECT_TRUE(at != parts.end()) << key << " " << p.left(80).constData() << " is none of the master's";
                                if (at != parts.end())
                                    parts.erase(at);
                            }
                            continue;
                        }
                        const auto differ = std::mismatch(value.begin(), value.end(), was.begin(), was.end());
                        EXPECT_TRUE(was == value) << key << " is not the master's (" << value.size() << " of "
                                                  << was.size() << " bytes, from byte "
                                                  << (differ.first - value.begin()) << ")" << value.substr(0, 60) << " | " << was.substr(0, 60);
                    }
                }
                // The XMP packet whole, or left out; whole where the format
                // holds a packet of its size.
                auto text = [](const std::map<std::string, std::string>& m) {
                    return m.empty() ? std::string() : std::string(m.begin()->second.c_str());
                };
                if (!xmp.empty()) {
                    EXPECT_TRUE(text(xmp) == text(masterXmp)) << "XMP packet damaged: " << xmp.begin()->second.size() << " bytes of "
                                                  << (masterXmp.empty() ? 0 : masterXmp.begin()->second.size()) << " "
                                                  << xmp.begin()->second.substr(0, 40);
                } else if (f.xmp && !masterXmp.empty() && !QString(f.name).endsWith(".jpg")) {
                    ADD_FAILURE() << "XMP lost";
                }
                if (QString(f.name).endsWith(".jpg"))
                    CheckJpegSegments(file);
                if (f.exif && masterModel) {
                    CExposure e;
                    e.SetFilePath(file);
                    e.GetExif();
                    EXPECT_EQ(e.m_strCameraModel, "LX-1") << "camera data lost";
                }
            }
        }
    }
};

} // namespace

TEST_F(HostileMasterTest, HugeIptcBlocksAndRecords)
{
    const QByteArray caption = Record(120, "Boats in the harbour at dawn");
    const QByteArray many = Records(25, 1500, 40);                       // 67 KB of keywords
    const QByteArray near = caption + Records(25, 1395, 42).left(65400); // cut below
    std::vector<SMaster> masters;
    // JPEG: several APP13 segments (the library gathers their records).
    masters.push_back({"iptc_segments.jpg",
                       JpegMaster(16, 8, nullptr,
                                  {{0xED, App13(caption + Records(25, 1300, 44))},
                                   {0xED, App13(Records(25, 1300, 44, 'm'))},
                                   {0xED, App13(Records(80, 1, 32000))}})});
    masters.push_back({"iptc_near.jpg", JpegMaster(16, 8, nullptr, {{0xED, App13(caption + Records(25, 1300, 45))}})});
    masters.push_back({"iptc_record32k.jpg",
                       JpegMaster(16, 8, nullptr, {{0xED, App13(caption + Records(120, 1, 32767))}})});
    masters.push_back({"iptc_odd.jpg",
                       JpegMaster(16, 8, nullptr,
                                  {{0xED, App13(QByteArray("\x1C\x01\x5A\x00\x03\x1B\x25\x47", 8) +
                                                QByteArray("\x1C\x02\x00\x00\x05vvvvv", 10) + Record(255, "odd") +
                                                Record(0, "") + Record(200, QByteArray(3000, 'x')) + caption +
                                                QByteArray("\x1C\x02\x50\x80\x04\x00\x00\x00\x10", 9) +
                                                QByteArray(16, 'e'))}})});
    // TIFF: one block of many records, in both byte orders and in BigTIFF.
    for (int layout = 0; layout < 3; ++layout) {
        const bool motorola = layout == 1, big = layout == 2;
        const std::string tail = std::string(motorola ? "_mm" : big ? "_big" : "_ii") + ".tif";
        masters.push_back({"iptc_many" + tail,
                           TiffMaster(motorola, big, 16, 8, {Bytes(33723, 7, caption + many + QByteArray(1, '\0'))})});
        masters.push_back(
            {"iptc_huge" + tail, TiffMaster(motorola, big, 16, 8,
                                            {Bytes(33723, 7, caption + Records(25, 6000, 40) + QByteArray(1, '\0'))})});
        masters.push_back({"iptc_near" + tail,
                           TiffMaster(motorola, big, 16, 8, {Bytes(33723, 7, near + QByteArray(1, '\0'))})});
        masters.push_back({"iptc_32k" + tail,
                           TiffMaster(motorola, big, 16, 8,
                                      {Bytes(33723, 7, caption + Records(120, 1, 32767) + Records(80, 1, 32767) +
                                                           QByteArray(1, '\0'))})});
    }
    Check(masters);
}

namespace {

// A raw EXIF block with the standard camera data and `extra` entries in its
// EXIF directory.
std::vector<uint8_t> ExifWith(std::vector<ExifEntry> ifd0Extra, std::vector<ExifEntry> exifExtra)
{
    std::vector<ExifEntry> ifd0 = {ExifEntry::ascii(0x010F, "Lumicam"), ExifEntry::ascii(0x0110, "LX-1"),
                                   ExifEntry::ascii(0x0132, "2012:03:01 12:00:00")};
    ifd0.insert(ifd0.end(), ifd0Extra.begin(), ifd0Extra.end());
    std::vector<ExifEntry> exif = {ExifEntry::rationals(0x829A, {{10, 2503}}), ExifEntry::shortValue(0x8827, 200)};
    exif.insert(exif.end(), exifExtra.begin(), exifExtra.end());
    return exifRawBlock(ifd0, exif, {});
}

// Entries with odd counts, types and offsets: put into a built block by hand.
std::vector<uint8_t> WithOddEntries(std::vector<uint8_t> block)
{
    // Every entry of the EXIF directory after the first two: unchanged; then
    // the block's end gets an entry whose value lies at the block's end.
    const size_t tiff = 6;
    auto u32 = [&](size_t at) { return uint32_t(block[at] | block[at + 1] << 8 | block[at + 2] << 16 | block[at + 3] << 24); };
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) block[at + i] = uint8_t(v >> (8 * i)); };
    const size_t ifd0 = tiff + u32(tiff + 4);
    const unsigned n = block[ifd0] | block[ifd0 + 1] << 8;
    for (unsigned e = 0; e < n; ++e) {
        const size_t entry = ifd0 + 2 + 12 * e;
        const unsigned tag = block[entry] | block[entry + 1] << 8;
        if (tag == 0x0132) { // the date: a count far past the block
            put32(entry + 4, 0xFFFFFFF0u);
        }
        if (tag == 0x010F) { // the make: its offset at the block's very end
            put32(entry + 8, uint32_t(block.size() - tiff));
        }
    }
    const size_t exif = tiff + [&] {
        for (unsigned e = 0; e < n; ++e) {
            const size_t entry = ifd0 + 2 + 12 * e;
            if ((block[entry] | block[entry + 1] << 8) == 0x8769)
                return u32(entry + 8);
        }
        return uint32_t(0);
    }();
    const unsigned m = block[exif] | block[exif + 1] << 8;
    for (unsigned e = 0; e < m; ++e) {
        const size_t entry = exif + 2 + 12 * e;
        const unsigned tag = block[entry] | block[entry + 1] << 8;
        if (tag == 0x9000) { block[entry + 2] = 0; block[entry + 3] = 0; }       // type 0
        if (tag == 0x9001) { block[entry + 2] = 0xFF; block[entry + 3] = 0xFF; } // type 65535
        if (tag == 0x9286) put32(entry + 4, 0x7FFFFFFF);                          // a huge comment
    }
    return block;
}

std::vector<uint8_t> MakerNote(size_t bytes)
{
    std::vector<uint8_t> note(bytes);
    for (size_t i = 0; i < bytes; ++i)
        note[i] = uint8_t(i * 31 + 7);
    return note;
}

} // namespace

TEST_F(HostileMasterTest, OddCameraDataXmpAndColourProfiles)
{
    std::vector<SMaster> masters;
    auto jpegWith = [](std::vector<uint8_t> exif, const QByteArray& xmp = QByteArray(), size_t icc = 0) {
        return JpegMaster(16, 8, [exif, xmp, icc](FIBITMAP* b) {
            attachExifRaw(b, exif);
            if (!xmp.isEmpty())
                SetXmp(b, xmp);
            if (icc) {
                std::vector<uint8_t> profile(icc);
                for (size_t i = 0; i < icc; ++i)
                    profile[i] = uint8_t(i * 13);
                FreeImage_CreateICCProfile(b, profile.data(), long(icc));
            }
        });
    };
    // Orientations no camera writes.
    for (uint16_t o : {0, 9, 65535})
        masters.push_back({"orientation" + std::to_string(o) + ".jpg",
                           jpegWith(ExifWith({ExifEntry::shortValue(0x0112, o)}, {})), true});
    // A maker note and a thumbnail; a block just under and just over what
    // the JPEG writer puts into one segment (65504 bytes).
    const size_t base = ExifWith({}, {}).size();
    for (size_t total : {size_t(40000), size_t(65500), size_t(65520), size_t(65533)}) {
        const size_t note = total - base - 12;
        // (Put in by hand: the library writes no such segment itself.)
        const std::vector<uint8_t> block = ExifWith({}, {ExifEntry{0x927C, 7, uint32_t(note), MakerNote(note)}});
        masters.push_back({"makernote" + std::to_string(total) + ".jpg",
                           JpegMaster(16, 8, nullptr, {{0xE1, App1Exif(block)}}), true});
        masters.push_back({"makernote" + std::to_string(total) + "_mm.jpg",
                           JpegMaster(16, 8, nullptr, {{0xE1, App1Exif(bigEndianExif(block))}}), true});
    }
    // Odd counts, types and offsets.
    masters.push_back({"odd_entries.jpg",
                       jpegWith(WithOddEntries(ExifWith({}, {ExifEntry::ascii(0x9000, "0230"),
                                                             ExifEntry::ascii(0x9001, "abc"),
                                                             ExifEntry{0x9286, 7, 8, MakerNote(8)}}))),
                       true});
    // XMP at the size of one segment, and a colour profile over several.
    masters.push_back({"xmp_segment.jpg", jpegWith(ExifWith({}, {}), Xmp(65400)), true});
    masters.push_back({"icc_huge.jpg", jpegWith(ExifWith({}, {}), QByteArray(), 300000), true});

    // TIFF masters: XMP of megabytes, colour profiles empty and huge, odd
    // orientations, maker notes, in both byte orders and in BigTIFF.
    std::vector<uint64_t> icc(0);
    for (int layout = 0; layout < 3; ++layout) {
        const bool motorola = layout == 1, big = layout == 2;
        const std::string tail = std::string(motorola ? "_mm" : big ? "_big" : "_ii") + ".tif";
        const std::vector<STiffEntry> camera = {Ascii(0x010F, "Lumicam"), Ascii(0x0110, "LX-1")};
        auto with = [&](std::vector<STiffEntry> extra) {
            extra.insert(extra.end(), camera.begin(), camera.end());
            return TiffMaster(motorola, big, 16, 8, extra);
        };
        const bool model = true;
        masters.push_back({"xmp_huge" + tail, with({Bytes(700, 1, Xmp(3 << 20))}), model});
        masters.push_back({"xmp_near" + tail, with({Bytes(700, 1, Xmp(65510))}), model});
        masters.push_back({"icc_huge" + tail, with({Bytes(34675, 7, QByteArray(2 << 20, 'c'))}), model});
        STiffEntry empty = Bytes(34675, 7, QByteArray());
        empty.count = 0;
        masters.push_back({"icc_empty" + tail, with({empty}), model});
        for (uint64_t o : {0, 9, 65535})
            masters.push_back({"orientation" + std::to_string(o) + tail, with({Short(274, {o})}), model});
        STiffEntry exif{0x8769, 4, {}, {}, {Bytes(0x927C, 7, QByteArray(60000, 'n')), Short(0x8827, {200}),
                                            Bytes(0x9286, 7, QByteArray(5000, 'u'))}};
        masters.push_back({"makernote" + tail, with({exif}), model});
    }
    // PNG masters: XMP of megabytes, colour profiles.
    masters.push_back({"xmp_huge.png", PngMaster(16, 8, [](FIBITMAP* b) { SetXmp(b, Xmp(3 << 20)); })});
    masters.push_back({"comment_huge.png", PngMaster(16, 8, [](FIBITMAP* b) {
                           const QByteArray c = QByteArray(300000, 'c') + QByteArray(1, '\0');
                           SetTag(b, FIMD_COMMENTS, "Comment", 0, FIDT_ASCII, c, DWORD(c.size()));
                       })});
    masters.push_back({"icc_huge.png", PngMaster(16, 8, [](FIBITMAP* b) {
                           std::vector<uint8_t> p(1 << 20, 7);
                           FreeImage_CreateICCProfile(b, p.data(), long(p.size()));
                       })});
    Check(masters);
}

// A TIFF/EP photograph keeps its exposure data in its main directory (and
// an odd camera's JPEG file may do so too); the image library's TIFF writer
// crashed on such tags, which it knows only as tags of the EXIF directory.
TEST_F(HostileMasterTest, ExposureDataInTheMainDirectory)
{
    std::vector<SMaster> masters;
    masters.push_back({"ep.jpg",
                       JpegMaster(16, 8, [](FIBITMAP* b) {
                           attachExifRaw(b, ExifWith({ExifEntry::rationals(0x829A, {{1, 250}}),
                                                      ExifEntry::rationals(0x829D, {{56, 10}}),
                                                      ExifEntry::shortValue(0x8827, 400),
                                                      ExifEntry::ascii(0x9003, "2012:03:01 12:00:00"),
                                                      ExifEntry{0x927C, 7, 6, {1, 2, 3, 4, 5, 6}}},
                                                     {}));
                       }),
                       true});
    for (int layout = 0; layout < 3; ++layout) {
        const bool motorola = layout == 1, big = layout == 2;
        const std::string tail = std::string(motorola ? "_mm" : big ? "_big" : "_ii") + ".tif";
        masters.push_back({"ep" + tail,
                           TiffMaster(motorola, big, 16, 8,
                                      {Ascii(0x010F, "Lumicam"), Ascii(0x0110, "LX-1"),
                                       STiffEntry{0x829A, 5, {1, 250}, {}, {}}, STiffEntry{0x829D, 5, {56, 10}, {}, {}},
                                       Short(0x8827, {400}), Ascii(0x9003, "2012:03:01 12:00:00"),
                                       Bytes(0xA420, 2, QByteArray("0123456789abcdef", 17))}),
                           true});
    }
    Check(masters);
}
