// Metadata of an exposure: the picked-out camera values, capture time, GPS
// texts, file names and the browsable tables.

#include "documentfixture.h"
#include "exifwriter.h"
#include "photos.h"

#include "document/loader/imageloader.h"
#include "document/loader/tiffmetadata.h"
#include "platform/userpaths.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <tuple>
#include <vector>

TEST(ExposureMetadata, ExposureTimeRewriteAndSeconds)
{
    struct Case {
        const char* printed;
        const char* text;
        float seconds;
    };
    const Case cases[] = {
        {"1/250 sec", "1/250 sec", 0.004f},   {"10/2503 sec", "1/250 sec", 10.0f / 2503.0f},
        {"1/247 sec", "1/250 sec", 1.0f / 247.0f}, {"1/8000 sec", "1/8000 sec", 1.0f / 8000.0f},
        {"4 sec", "4 sec", 4.0f},             {"5/2 sec", "2 sec", 2.5f},
        {"1/0 sec", "1/0 sec", 0.0f},
        {"1/2147483647 sec", "1/2147483647 sec", 1.0f / 2147483647.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        float seconds = -1.0f;
        EXPECT_EQ(CExposure::RewriteExposureTime(c.printed, &seconds), QString(c.text));
        EXPECT_FLOAT_EQ(seconds, c.seconds);
    }
}

TEST(ExposureMetadata, CaptureTime)
{
    struct Case {
        const char* text;
        qint64 seconds;
    };
    const Case cases[] = {
        {"2012:03:01 12:00:00", 1015070400LL}, {"1979:12:31 23:59:59", -1},
        {"2054:12:31 23:59:59", 2366841599LL}, {"2012:13:01 12:00:00", -1},
        {"1980:01:01 00:00:00", 0},            {"2012:02:30 00:00:00", -1},
        {"2012:02:29 00:00:00", (365 * 32 + 8 + 31 + 28) * 86400LL}, {"2012:03:01 24:00:00", -1},
        {"garbage", -1},                        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CExposure::ParseDateTime(c.text), c.seconds);
    }
}

TEST(ExposureMetadata, GPSTexts)
{
    struct Case {
        const char* ref;
        const char* coordinate;
        const char* text;
    };
    const Case cases[] = {
        {"N", "48:08:12.34", "N48.1368"}, {"S", "8:08:12.34", "S8.13676"}, {"N", "48:8:12.34", "N48.1368"},
        {"E", "120:30:5.34", "E120.501"}, {"W", "", "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coordinate);
        EXPECT_EQ(CExposure::GPSValue(c.ref, c.coordinate), QString(c.text));
    }
    CExposure e;
    e.SetGPSData("N", "E", "48:08:12.34", "120:30:5.34");
    EXPECT_EQ(e.GetGPSNSvalue() + "," + e.GetGPSWEvalue(), "N48.1368,E120.501");
}

TEST(ExposureMetadata, FileNames)
{
    EXPECT_EQ(CExposure::ExtractFileName("C:\\photos/x.jpg"), "x.jpg");
    EXPECT_EQ(CExposure::ExtractFileName("C:\\photos\\y.jpg"), "y.jpg");
    EXPECT_EQ(CExposure::ExtractFileName("/home/a/b.tif"), "b.tif");
    CExposure e;
    e.SetFilePath("/p/q/r.png");
    EXPECT_EQ(e.m_strFilePath, "/p/q/r.png");
    EXPECT_EQ(e.m_strFileName, "r.png");
}

namespace {

FITAG* asciiTag(const char* key, const char* value)
{
    FITAG* tag = FreeImage_CreateTag();
    FreeImage_SetTagKey(tag, key);
    FreeImage_SetTagType(tag, FIDT_ASCII);
    const DWORD n = DWORD(std::strlen(value) + 1);
    FreeImage_SetTagLength(tag, n);
    FreeImage_SetTagCount(tag, n);
    FreeImage_SetTagValue(tag, value);
    return tag;
}

} // namespace

TEST(ExposureMetadata, TablesEscapeFileTextsAndFillOnlyPresentModels)
{
    FIBITMAP* b = FreeImage_Allocate(4, 4, 24);
    FITAG* tag = asciiTag("Caption", "<b>Sea & sky</b>");
    FreeImage_SetMetadata(FIMD_IPTC, b, "Caption", tag);
    FreeImage_DeleteTag(tag);
    CExposure e;
    e.ParseExif(b);
    FreeImage_Unload(b);
    ASSERT_EQ(e.m_mapMetadataTables.size(), 1);
    ASSERT_TRUE(e.m_mapMetadataTables.contains(FIMD_IPTC));
    EXPECT_EQ(e.m_mapMetadataTitles[FIMD_IPTC], "IPTC/NAA");
    const QString table = e.m_mapMetadataTables[FIMD_IPTC];
    EXPECT_TRUE(table.startsWith("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"><TR>"));
    EXPECT_TRUE(table.endsWith("</TR></table>"));
    EXPECT_TRUE(table.contains("&lt;b&gt;Sea &amp; sky&lt;/b&gt;"));
    EXPECT_FALSE(table.contains("<b>"));
}

TEST(ExposureMetadata, DateTimeOfABitmap)
{
    FIBITMAP* b = FreeImage_Allocate(2, 2, 24);
    CExposure e;
    e.m_iDateTime = 5;
    e.SetDateTime(b);
    EXPECT_EQ(e.m_iDateTime, -1);
    FITAG* tag = asciiTag("DateTime", "2054:12:31 23:59:59");
    FreeImage_SetMetadata(FIMD_EXIF_MAIN, b, "DateTime", tag);
    FreeImage_DeleteTag(tag);
    e.SetDateTime(b);
    EXPECT_EQ(e.m_iDateTime, 2366841599LL);
    FreeImage_Unload(b);
}

class ExifFileTest : public DocumentTest {};

// A TIFF file with a colour profile and no other tag (a scan, an export of
// an editor) loads with an empty main directory, for which the image library
// hands out a dangling first tag: its camera data must read as none.
TEST_F(ExifFileTest, TiffWithOnlyAColourProfileHasNoCameraData)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        FIBITMAP* b = sixteen ? FreeImage_AllocateT(FIT_RGB16, 12, 10, 48) : FreeImage_Allocate(12, 10, 24);
        ASSERT_TRUE(b);
        std::vector<uint8_t> profile(560, 7);
        ASSERT_TRUE(FreeImage_CreateICCProfile(b, profile.data(), long(profile.size())));
        const QString file = path(sixteen ? "icc16.tif" : "icc8.tif");
        ASSERT_TRUE(save(b, FIF_TIFF, file, 0));
        CExposure e;
        e.SetFilePath(file);
        const QMap<unsigned, QString>& tables = e.GetExif();
        EXPECT_TRUE(e.m_bExifLoaded);
        EXPECT_FALSE(tables.contains(FIMD_EXIF_MAIN));
        EXPECT_TRUE(e.m_strCameraModel.isEmpty());
    }
}

// A TIFF photograph with camera data and a colour profile, in either byte
// order. The image library took the profile from the TIFF library's
// directory after reading the EXIF directory, which had freed it: it read
// freed memory (the sanitizer build stops there) and the bitmap got a
// damaged profile. The loader's bitmap, with pixels and without, carries the
// profile as the file holds it beside the camera data.
TEST_F(ExifFileTest, TiffWithCameraDataKeepsItsColourProfile)
{
    const unsigned w = 6, h = 4;
    std::vector<uint8_t> profile(3000);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = uint8_t(i * 7 + 3);
    auto longValue = [](uint16_t tag, uint32_t v) {
        return ExifEntry{tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    };
    // The camera's TIFF structure (an RGB strip at `pixelsAt`), without the
    // "Exif\0\0" in front.
    auto structure = [&](uint32_t pixelsAt, bool motorola) {
        std::vector<uint8_t> b = exifRawBlock(
            {ExifEntry::shortValue(256, w), ExifEntry::shortValue(257, h), {258, 3, 3, {8, 0, 8, 0, 8, 0}},
             ExifEntry::shortValue(259, 1), ExifEntry::shortValue(262, 2), ExifEntry::ascii(0x010F, "Lumicam"),
             ExifEntry::ascii(0x0110, "LX-1"), longValue(273, pixelsAt), ExifEntry::shortValue(277, 3),
             ExifEntry::shortValue(278, h), longValue(279, w * h * 3), {34675, 7, uint32_t(profile.size()), profile}},
            {ExifEntry::rationals(0x829A, {{10, 2503}}), ExifEntry::shortValue(0x8827, 200)}, {});
        if (motorola)
            b = bigEndianExif(b);
        b.erase(b.begin(), b.begin() + 6);
        return b;
    };
    for (const bool motorola : {false, true}) {
        SCOPED_TRACE(motorola);
        std::vector<uint8_t> bytes = structure(0, motorola);
        bytes = structure(uint32_t(bytes.size()), motorola);
        for (unsigned i = 0; i < w * h * 3; ++i)
            bytes.push_back(uint8_t(i * 5));
        const QString file = path(motorola ? "camera_mm.tif" : "camera_ii.tif");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
        out.close();
        for (const int flags : {0, int(FIF_LOAD_NOPIXELS)}) {
            SCOPED_TRACE(flags);
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(file).constData(), flags);
            ASSERT_TRUE(b);
            const FIICCPROFILE* icc = FreeImage_GetICCProfile(b);
            ASSERT_TRUE(icc && icc->data);
            ASSERT_EQ(size_t(icc->size), profile.size());
            EXPECT_EQ(std::memcmp(icc->data, profile.data(), profile.size()), 0);
            FITAG* tag = nullptr;
            EXPECT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_EXIF, b, "ISOSpeedRatings", &tag));
            EXPECT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, b, "Model", &tag));
            if (flags == 0) {
                ASSERT_TRUE(FreeImage_HasPixels(b));
                ASSERT_EQ(FreeImage_GetBPP(b), 24u);
                const BYTE* top = FreeImage_GetScanLine(b, int(h) - 1);
                const BYTE* bottom = FreeImage_GetScanLine(b, 0);
                EXPECT_EQ(top[FI_RGBA_RED], 0);
                EXPECT_EQ(top[FI_RGBA_BLUE], 10);
                EXPECT_EQ(bottom[3 * (w - 1) + FI_RGBA_GREEN], BYTE((w * h * 3 - 2) * 5));
            }
            FreeImage_Unload(b);
        }
        CExposure e;
        e.SetFilePath(file);
        e.GetExif();
        EXPECT_EQ(e.m_strCameraModel, QStringLiteral("LX-1"));
    }
}

// The image library splits a Canon maker note's arrays into numbered
// entries and gives every entry after the first with a description that
// description too: the camera settings' aperture, flash, colour tone and
// eleven more rows read "Focal Units per mm". Only the focal units' own row
// says so; the other rows and the values stay.
TEST(ExposureMetadata, MakerNoteArrayEntriesKeepOnlyTheirOwnDescriptions)
{
    CExposure e;
    e.SetFilePath(testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg")));
    const QString table = e.GetExif().value(FIMD_EXIF_MAKERNOTE);
    ASSERT_TRUE(table.contains(QStringLiteral("CameraSettings:FocalUnits")));
    EXPECT_EQ(table.count(QStringLiteral("Focal Units per mm")), 1);
    const qsizetype row = table.indexOf(QStringLiteral("CameraSettings:FocalUnits"));
    const qsizetype rowEnd = table.indexOf(QStringLiteral("</TR>"), row);
    EXPECT_TRUE(table.mid(row, rowEnd - row).contains(QStringLiteral("Focal Units per mm")));
    for (const char* name : {"CameraSettings:MaxAperture", "CameraSettings:ColorTone", "CameraSettings:FlashBits"})
        EXPECT_TRUE(table.contains(QString::fromLatin1(name))) << name;
}

TEST_F(ExifFileTest, JpegExifIsReadOnFirstUse)
{
    FIBITMAP* b = rgb8(64, 32, [](int, int) { return 0x808080u; });
    ASSERT_TRUE(attachExifRaw(b, standardExifBlock()));
    const QString file = path("exif.jpg");
    ASSERT_TRUE(save(b, FIF_JPEG, file, JPEG_QUALITYSUPERB));

    CExposure e;
    e.SetFilePath(file);
    EXPECT_FALSE(e.m_bExifLoaded);
    const QMap<unsigned, QString>& tables = e.GetExif();
    EXPECT_TRUE(e.m_bExifLoaded);
    EXPECT_TRUE(tables.contains(FIMD_EXIF_MAIN));
    EXPECT_TRUE(tables.contains(FIMD_EXIF_EXIF));
    EXPECT_TRUE(tables.contains(FIMD_EXIF_GPS));
    EXPECT_EQ(e.m_mapMetadataTitles[FIMD_EXIF_MAIN], "Exif - main info");
    EXPECT_EQ(e.m_mapMetadataTitles[FIMD_EXIF_GPS], "Exif GPS");
    EXPECT_EQ(e.m_strCameraModel, "LX-1");
    EXPECT_EQ(e.m_iISOSpeedRatings, 200);
    EXPECT_FLOAT_EQ(e.m_fExposureTime, 10.0f / 2503.0f);
    EXPECT_TRUE(tables[FIMD_EXIF_EXIF].contains(">1/250 sec<"));
    EXPECT_EQ(e.GetGPSNSvalue(), "N48.1368");
    EXPECT_EQ(e.GetGPSWEvalue(), "E120.501");

    // Read once: a later change of the file is not seen until a reload.
    QFile::remove(file);
    e.GetExif();
    EXPECT_EQ(e.m_strCameraModel, "LX-1");
}

TEST_F(ExifFileTest, UnreadableFileStillMarksLoaded)
{
    CExposure e;
    e.SetFilePath(path("none.jpg"));
    EXPECT_TRUE(e.GetExif().isEmpty());
    EXPECT_TRUE(e.m_bExifLoaded);
}

namespace {

// An ASCII tag with its numeric tag id (IPTC and TIFF writers need it).
FITAG* iptcTag(WORD id, const char* key, const char* value)
{
    FITAG* tag = asciiTag(key, value);
    FreeImage_SetTagID(tag, id);
    return tag;
}

// Attaches comments, IPTC and XMP (and for JPEG the standard EXIF block, for
// TIFF camera make and model) to a bitmap that the writers of JPEG, TIFF and
// PNG store.
void attachMetadata(FIBITMAP* b, FREE_IMAGE_FORMAT fif)
{
    if (fif == FIF_JPEG)
        attachExifRaw(b, standardExifBlock(1));
    if (fif == FIF_TIFF) {
        for (auto [id, key, value] : {std::tuple<WORD, const char*, const char*>{0x010F, "Make", "Lumicam"},
                                      std::tuple<WORD, const char*, const char*>{0x0110, "Model", "LX-1"}}) {
            FITAG* tag = iptcTag(id, key, value);
            FreeImage_SetMetadata(FIMD_EXIF_MAIN, b, key, tag);
            FreeImage_DeleteTag(tag);
        }
    }
    FITAG* comment = asciiTag("Comment", "Evening at the harbour");
    FreeImage_SetMetadata(FIMD_COMMENTS, b, "Comment", comment);
    FreeImage_DeleteTag(comment);
    struct Iptc {
        WORD id;
        const char* key;
        const char* value;
    };
    for (const Iptc& i : {Iptc{0x0278, "Caption-Abstract", "Boats <& nets>"}, Iptc{0x0250, "By-line", "A. Photographer"},
                          Iptc{0x0219, "Keywords", "harbour;boats"}}) {
        FITAG* tag = iptcTag(i.id, i.key, i.value);
        FreeImage_SetMetadata(FIMD_IPTC, b, i.key, tag);
        FreeImage_DeleteTag(tag);
    }
    FITAG* xmp = asciiTag("XMLPacket", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>");
    FreeImage_SetMetadata(FIMD_XMP, b, "XMLPacket", xmp);
    FreeImage_DeleteTag(xmp);
}

} // namespace

TEST_F(ExifFileTest, MetadataWithoutPixelsGiveTheSameTablesAsAFullDecode)
{
    // The tables and picked-out values of the metadata read without decoding
    // the pixels equal those of a full decode, model by model and tag by tag.
    struct Case {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        std::vector<unsigned> models; // present at least
    };
    const Case cases[] = {
        {"meta.jpg", FIF_JPEG, {FIMD_COMMENTS, FIMD_EXIF_MAIN, FIMD_EXIF_EXIF, FIMD_EXIF_GPS, FIMD_IPTC}},
        {"meta.tif", FIF_TIFF, {FIMD_EXIF_MAIN, FIMD_IPTC}},
        {"meta.png", FIF_PNG, {FIMD_COMMENTS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FIBITMAP* b = rgb8(96, 64, [](int x, int y) { return unsigned(x * 2 + y * 3) * 0x010101u; });
        attachMetadata(b, c.fif);
        const QString file = path(c.name);
        ASSERT_TRUE(save(b, c.fif, file));

        // The full decode.
        FIBITMAP* full = CLoadThread::LoadFile(c.fif, QFile::encodeName(file).constData(), 0);
        ASSERT_TRUE(full && FreeImage_HasPixels(full));
        // A TIFF file's IPTC records as far as the file holds them, as the
        // program reads them (FreeImage's own reading runs on past the block).
        if (c.fif == FIF_TIFF) {
            RepairTiffIptc(full);
            RepairTiffRationals(full, QFile::encodeName(file).constData());
        }
        CExposure reference;
        reference.ParseExif(full);
        FreeImage_Unload(full);

        CExposure e;
        e.SetFilePath(file);
        const QMap<unsigned, QString>& tables = e.GetExif();
        for (unsigned model : c.models)
            EXPECT_TRUE(tables.contains(model)) << model;
        EXPECT_EQ(e.m_mapMetadataTables, reference.m_mapMetadataTables);
        EXPECT_EQ(e.m_mapMetadataTitles, reference.m_mapMetadataTitles);
        EXPECT_EQ(e.m_strCameraModel, reference.m_strCameraModel);
        EXPECT_EQ(e.m_iISOSpeedRatings, reference.m_iISOSpeedRatings);
        EXPECT_EQ(e.m_fExposureTime, reference.m_fExposureTime);
        EXPECT_EQ(e.GetGPSNSvalue(), reference.GetGPSNSvalue());
        EXPECT_EQ(e.GetGPSWEvalue(), reference.GetGPSWEvalue());
        if (c.fif == FIF_JPEG) {
            EXPECT_EQ(e.m_strCameraModel, "LX-1");
            EXPECT_TRUE(tables[FIMD_IPTC].contains("Boats &lt;&amp; nets&gt;"));
        }
    }
}

TEST_F(ExifFileTest, TiffIptcIsReadAsFarAsTheFileHoldsIt)
{
    // FreeImage writes a TIFF file's IPTC block cut to a quarter (earlier
    // versions of the program wrote their TIFF results so) and reads four
    // times the block's length: the caption cut off in the file must not
    // come back filled up with whatever followed the block in memory.
    std::string caption;
    while (caption.size() < 300)
        caption += "Boats in the harbour at dawn, nets drying on the quay. ";
    caption.resize(300);
    FIBITMAP* b = rgb8(16, 8, [](int, int) { return 0x5A5A5Au; });
    FITAG* tag = asciiTag("Caption-Abstract", caption.c_str());
    FreeImage_SetMetadata(FIMD_IPTC, b, "Caption-Abstract", tag);
    FreeImage_DeleteTag(tag);
    const QString file = path("cut.tif");
    ASSERT_TRUE(save(b, FIF_TIFF, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.contains(QByteArray::fromStdString(caption.substr(0, 40))));
    ASSERT_FALSE(bytes.contains(QByteArray::fromStdString(caption.substr(0, 120))));

    // Every IPTC value comes from the file; the caption it holds no whole
    // record of is not there.
    for (int flags : {FIF_LOAD_NOPIXELS, 0}) {
        SCOPED_TRACE(flags);
        FIBITMAP* loaded = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(file).constData(), flags);
        ASSERT_TRUE(loaded);
        RepairTiffIptc(loaded);
        EXPECT_GT(FreeImage_GetMetadataCount(FIMD_IPTC, loaded), 0u);
        FITAG* t = nullptr;
        FIMETADATA* search = FreeImage_FindFirstMetadata(FIMD_IPTC, loaded, &t);
        while (search) {
            QByteArray value(static_cast<const char*>(FreeImage_GetTagValue(t)), qsizetype(FreeImage_GetTagLength(t)));
            while (value.endsWith('\0'))
                value.chop(1);
            EXPECT_TRUE(bytes.contains(value)) << FreeImage_GetTagKey(t);
            if (!FreeImage_FindNextMetadata(search, &t)) {
                FreeImage_FindCloseMetadata(search);
                search = nullptr;
            }
        }
        EXPECT_FALSE(FreeImage_GetMetadata(FIMD_IPTC, loaded, "Caption-Abstract", &t));
        FreeImage_Unload(loaded);
    }
    CExposure e;
    e.SetFilePath(file);
    const QMap<unsigned, QString>& tables = e.GetExif();
    EXPECT_TRUE(tables.contains(FIMD_IPTC));
    EXPECT_FALSE(tables.value(FIMD_IPTC).contains(QString::fromStdString(caption.substr(0, 20))));
}

namespace {

// A TIFF file built by hand: w x h 8-bit grey pixels (x * 7 + y * 13), in
// either byte order, classic or big, whose first directory holds the IPTC
// block `iptc` as an entry of `type` (1 BYTE, 7 UNDEFINED: a count of bytes;
// 4 LONG: a count of four-byte words, the block padded to them).
struct STiffLayout {
    bool motorola = false;
    bool big = false;
    unsigned type = 7;
};
QByteArray tiffWithIptc(const STiffLayout& s, unsigned w, unsigned h, QByteArray iptc)
{
    auto put = [&s](QByteArray& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char(v >> (8 * (s.motorola ? bytes - 1 - i : i))));
    };
    const int word = s.big ? 8 : 4;
    QByteArray f = s.motorola ? "MM" : "II";
    put(f, s.big ? 43 : 42, 2);
    if (s.big) {
        put(f, 8, 2);
        put(f, 0, 2);
    }
    const uint64_t pixelsAt = s.big ? 16 : 8;
    const uint64_t iptcAt = pixelsAt + w * h + ((w * h) & 1);
    if (s.type == 4)
        iptc.append(QByteArray((4 - iptc.size() % 4) % 4, '\0'));
    const uint64_t dirAt = iptcAt + uint64_t(iptc.size()) + (iptc.size() & 1);
    put(f, dirAt, word);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            f.append(char(x * 7 + y * 13));
    if (f.size() & 1)
        f.append('\0');
    f += iptc;
    if (f.size() & 1)
        f.append('\0');
    struct SEntry {
        unsigned tag, type;
        uint64_t count, value;
    };
    const uint64_t iptcCount = s.type == 4 ? uint64_t(iptc.size()) / 4 : uint64_t(iptc.size());
    const SEntry entries[] = {{256, 4, 1, w},         {257, 4, 1, h},   {258, 3, 1, 8},
                              {259, 3, 1, 1},         {262, 3, 1, 1},   {273, 4, 1, pixelsAt},
                              {277, 3, 1, 1},         {278, 4, 1, h},   {279, 4, 1, uint64_t(w) * h},
                              {33723, s.type, iptcCount, iptc.size() <= word ? 0 : iptcAt}};
    put(f, std::size(entries), s.big ? 8 : 2);
    for (const SEntry& e : entries) {
        put(f, e.tag, 2);
        put(f, e.type, 2);
        put(f, e.count, word);
        QByteArray value;
        if (e.tag == 33723 && iptc.size() <= word)
            value = iptc;
        else
            put(value, e.value, e.tag == 33723 ? word : e.type == 3 ? 2 : 4);
        f += value + QByteArray(word - value.size(), '\0');
    }
    put(f, 0, word);
    return f;
}

// An IPTC record of the application record (2): marker, dataset, length, data.
QByteArray iptcRecord(unsigned dataset, const QByteArray& data, int claimed = -1)
{
    const int n = claimed < 0 ? int(data.size()) : claimed;
    return QByteArray("\x1C\x02", 2) + char(dataset) + char(n >> 8) + char(n & 0xFF) + data;
}

// The bitmap's IPTC tags as key and value.
std::map<std::string, std::string> iptcTags(FIBITMAP* b)
{
    std::map<std::string, std::string> tags;
    FITAG* t = nullptr;
    FIMETADATA* search = FreeImage_FindFirstMetadata(FIMD_IPTC, b, &t);
    if (!search)
        return tags;
    do {
        tags[FreeImage_GetTagKey(t)] =
            std::string(static_cast<const char*>(FreeImage_GetTagValue(t)), FreeImage_GetTagLength(t)).c_str();
    } while (FreeImage_FindNextMetadata(search, &t));
    FreeImage_FindCloseMetadata(search);
    return tags;
}

} // namespace

// FreeImage's TIFF reader takes the IPTC block for four times its length and
// walks its records as long as they seem to go on: past a block its records
// fill to the last byte, past one whose last record claims more than the
// block holds, past one without records of the application record (it looks
// for the first all through the four lengths). In a big-endian file it
// turns four lengths of bytes around, three of them past the block. The
// program hides such a block from FreeImage: the photograph loads with every
// pixel, the block is kept as FreeImage keeps it and its tags are the
// records the block holds whole, as FreeImage reads a block it stays inside
// of. (valgrind shows FreeImage's own load of these files reading and
// writing past the TIFF library's copy of the block.)
TEST_F(ExifFileTest, TiffIptcBlocksAreNeverReadPastTheirEnd)
{
    const QByteArray caption = iptcRecord(120, "Boats in the harbour at dawn");
    const QByteArray byline = iptcRecord(80, "A. Photographer");
    const std::map<std::string, std::string> both = {{"Caption-Abstract", "Boats in the harbour at dawn"},
                                                     {"By-line", "A. Photographer"}};
    const std::map<std::string, std::string> captionOnly = {{"Caption-Abstract", "Boats in the harbour at dawn"}};
    const QByteArray end("\0", 1); // a byte that is no record marker: FreeImage stops there
    struct SCase {
        const char* name;
        STiffLayout layout;
        QByteArray block;
        std::map<std::string, std::string> tags;
    };
    const SCase cases[] = {
        // Blocks FreeImage stays inside of: read by FreeImage as ever.
        {"ended.tif", {}, caption + byline + end, both},
        {"ended_words.tif", {false, false, 4}, caption + byline + end, both},
        {"ended_bytes.tif", {false, false, 1}, caption + byline + end, both},
        // Records to the block's last byte, a last record longer than the
        // block, no application record: FreeImage reads past the block.
        {"filled.tif", {}, caption + byline, both},
        {"record_past_block.tif", {}, caption + iptcRecord(80, "A. Phot", 300), captionOnly},
        {"no_application_record.tif", {}, QByteArray("\x1C\x01\x5A\x00\x03\x1B\x25\x47", 8), {}},
        {"tiny.tif", {}, QByteArray("\x1C\x02", 2), {}},
        {"filled_big.tif", {false, true, 7}, caption + byline, both},
        // Big-endian: FreeImage turns four times the block around.
        {"motorola.tif", {true, false, 7}, caption + byline + end, both},
        {"motorola_words.tif", {true, false, 4}, caption + byline + end, both},
        {"motorola_big.tif", {true, true, 7}, caption + byline + end, both},
    };
    const unsigned w = 21, h = 5;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        const QByteArray bytes = tiffWithIptc(c.layout, w, h, c.block);
        ASSERT_TRUE(writeFile(file, bytes));
        const QByteArray p = QFile::encodeName(file);
        ASSERT_EQ(CLoadThread::ReadableFormat(p), FIF_TIFF);
        ASSERT_TRUE(CLoadThread::SafeToLoad(p, FIF_TIFF));
        for (int flags : {0, FIF_LOAD_NOPIXELS}) {
            SCOPED_TRACE(flags);
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, p.constData(), flags);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(FreeImage_GetWidth(b), w);
            ASSERT_EQ(FreeImage_GetHeight(b), h);
            if (flags == 0) {
                ASSERT_EQ(FreeImage_GetBPP(b), 8u);
                for (unsigned y = 0; y < h; ++y)
                    for (unsigned x = 0; x < w; ++x)
                        ASSERT_EQ(FreeImage_GetScanLine(b, int(h - 1 - y))[x], quint8(x * 7 + y * 13));
            }
            // The block as FreeImage keeps it: its bytes, as many as the file
            // holds (padded to whole words for a block of words).
            FITAG* block = nullptr;
            ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, b, "IPTC/NAA", &block));
            QByteArray expected = c.block;
            if (c.layout.type == 4)
                expected.append(QByteArray((4 - expected.size() % 4) % 4, '\0'));
            EXPECT_EQ(FreeImage_GetTagID(block), 33723);
            EXPECT_EQ(FreeImage_GetTagType(block), FIDT_UNDEFINED);
            EXPECT_EQ(FreeImage_GetTagCount(block), DWORD(expected.size()));
            EXPECT_EQ(FreeImage_GetTagDescription(block), nullptr);
            EXPECT_EQ(QByteArray(static_cast<const char*>(FreeImage_GetTagValue(block)),
                                 qsizetype(FreeImage_GetTagLength(block))),
                      expected);
            EXPECT_EQ(iptcTags(b), c.tags);
            FreeImage_Unload(b);
        }
        // The metadata tables: the IPTC table the records' only.
        CExposure e;
        e.SetFilePath(file);
        const QMap<unsigned, QString>& tables = e.GetExif();
        EXPECT_EQ(tables.contains(FIMD_IPTC), !c.tags.empty());
        if (!c.tags.empty()) {
            EXPECT_TRUE(tables.value(FIMD_IPTC).contains("Boats in the harbour at dawn"));
        }
        // Loaded as a photograph, every pixel there.
        const SLoadResult r = loadWithin(file, std::chrono::seconds(30));
        ASSERT_TRUE(r.done);
        ASSERT_NE(r.bitmap, nullptr);
        EXPECT_EQ(iptcTags(r.bitmap), c.tags);
        FreeImage_Unload(r.bitmap);
    }

    // TIFF files FreeImage writes with IPTC tags (the block cut to a quarter,
    // its last record running past it), compressed and not: every pixel
    // read through the served file as FreeImage writes it.
    auto colour = [](int x, int y) { return unsigned(x * 0x0B0705 + y * 0x031109) & 0xFFFFFFu; };
    for (int flags : {TIFF_DEFAULT, TIFF_NONE, TIFF_DEFLATE}) {
        SCOPED_TRACE(flags);
        FIBITMAP* b = rgb8(37, 23, colour);
        FITAG* tag = asciiTag("Caption-Abstract", "Boats in the harbour at dawn, nets drying on the quay");
        FreeImage_SetTagID(tag, 0x0278);
        FreeImage_SetMetadata(FIMD_IPTC, b, "Caption-Abstract", tag);
        FreeImage_DeleteTag(tag);
        const QString file = path("written.tif");
        ASSERT_TRUE(save(b, FIF_TIFF, file, flags));
        FIBITMAP* loaded = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(file).constData(), 0);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(FreeImage_GetBPP(loaded), 24u);
        ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, loaded, "IPTC/NAA", &tag));
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const BYTE* px = FreeImage_GetScanLine(loaded, 22 - y) + 3 * x;
                ASSERT_EQ(unsigned(px[FI_RGBA_RED]) << 16 | unsigned(px[FI_RGBA_GREEN]) << 8 | px[FI_RGBA_BLUE],
                          colour(x, y));
            }
        FreeImage_Unload(loaded);
    }
}

// Camera data larger than one JPEG segment lose their largest values, one at
// a time, until they fit; each value left out has its line in the start-up
// log, and a line names only what the block held. Before, such a block lost
// every value (make, model, exposure, GPS) when leaving out the maker note
// was not enough, and the line named a maker note, interoperability
// directory and thumbnail it did not have.
TEST(FitMetadataToJpegTest, CameraDataBeyondOneSegmentLoseOnlyTheirLargestValues)
{
    const QString log = lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log");
    ASSERT_TRUE(QDir().mkpath(lumivex::platform::userSettingsFolder()));
    QFile::remove(log);
    std::vector<uint8_t> comment(50000, 'c'), description(20000, 'd');
    std::memcpy(comment.data(), "ASCII\0\0\0", 8);
    description.back() = 0;
    const std::vector<uint8_t> block = exifRawBlock(
        {ExifEntry::ascii(0x010F, "Lumicam"), ExifEntry::ascii(0x0110, "LX-1"),
         ExifEntry{0x010E, 2, uint32_t(description.size()), description}},
        {ExifEntry::rationals(0x829A, {{10, 2503}}), ExifEntry::shortValue(0x8827, 200),
         ExifEntry{0x9286, 7, uint32_t(comment.size()), comment}},
        {ExifEntry::ascii(0x0001, "N"), ExifEntry::rationals(0x0002, {{48, 1}, {8, 1}, {1234, 100}})});
    ASSERT_GT(block.size(), 65504u);
    FIBITMAP* dib = FreeImage_Allocate(4, 4, 24);
    ASSERT_TRUE(dib && attachExifRaw(dib, block));

    FitMetadataToJpeg(dib);
    FITAG* raw = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_RAW, dib, "ExifRaw", &raw) && raw);
    const QByteArray fitted(static_cast<const char*>(FreeImage_GetTagValue(raw)), qsizetype(FreeImage_GetTagLength(raw)));
    FreeImage_Unload(dib);
    EXPECT_LE(fitted.size(), 65504);
    EXPECT_TRUE(fitted.contains("Lumicam"));
    EXPECT_TRUE(fitted.contains("LX-1"));
    EXPECT_TRUE(fitted.contains(QByteArray(19999, 'd')));
    EXPECT_FALSE(fitted.contains("ccccc"));
    QFile read(log);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("Master: its camera data's Exif.Photo.UserComment (50000 bytes) does not fit one "
                                         "JPEG segment with the rest; left out of the JPEG result\n"));
}
