// What results made from real camera photographs carry, as other programs
// read them (Exiv2 here; exiftool only by hand): IPTC text in its own
// character set, the XMP packet only when it is readable, the colour space
// in every format that can state one, the save time's own offset, and
// nothing printed by the TIFF library on the way.

#include "document/files/resultimagewriter.h"
#include "document/loader/imageloader.h"
#include "document/resultmetadata.h"
#include "platform/userpaths.h"
#include "tests/photos.h"
#include "tests/document/metadatareadback.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace RW = ResultImageWriter;

namespace {

const std::string kUtf8 = "\x1b%G";
const std::string kZurichUtf8 = "Z\xc3\xbcrich";
const std::string kZurichLatin1 = "Z\xfcrich";

#define REQUIRE_PHOTOS()                                                                                              \
    ASSERT_TRUE(QFileInfo::exists(testphotos::Folder())) << "no test photographs in " << testphotos::Folder().toStdString()

using resultreadback::ReadBack;
using resultreadback::SReadBack;

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The colour profile of a file as the program's loader reads it.
QByteArray LoadedProfile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* dib = CLoadThread::LoadFile(FreeImage_GetFileType(name.constData(), 0), name.constData(), FIF_LOAD_NOPIXELS);
    if (!dib)
        return QByteArray();
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
    QByteArray bytes = icc && icc->data ? QByteArray(static_cast<const char*>(icc->data), qsizetype(icc->size))
                                        : QByteArray();
    FreeImage_Unload(dib);
    return bytes;
}

// What this process prints on standard output and error while it lives.
class COutputCapture {
public:
    COutputCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_File.open();
        m_iOut = ::dup(1);
        m_iErr = ::dup(2);
        ::dup2(m_File.handle(), 1);
        ::dup2(m_File.handle(), 2);
    }
    QByteArray Finish()
    {
        if (m_iOut >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_iOut, 1);
            ::dup2(m_iErr, 2);
            ::close(m_iOut);
            ::close(m_iErr);
            m_iOut = m_iErr = -1;
        }
        QFile read(m_File.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    ~COutputCapture() { Finish(); }

private:
    QTemporaryFile m_File;
    int m_iOut = -1;
    int m_iErr = -1;
};

// A 40 x 32 RGB48 picture.
std::vector<uint16_t> Picture(int w = 40, int h = 32)
{
    std::vector<uint16_t> buf(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = uint16_t((i * 2654435761u) >> 16);
    return buf;
}

class ResultFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        RW::SetSaveTimeForTesting(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    }
    void TearDown() override { RW::SetSaveTimeForTesting(QDateTime()); }
    QString path(const QString& name) const { return m_Dir.filePath(name); }
    QString photo(const char* name) const { return testphotos::Photo(QLatin1String(name)); }
    bool Save(const QString& name, const QString& master,
              const SResultWriterContext& context = SResultWriterContext())
    {
        const std::vector<uint16_t> src = Picture();
        return RW::SaveImageFile(path(name), src.data(), 90, false, 40, 32, master, nullptr, context);
    }

    QTemporaryDir m_Dir;
};

const char* const kMetadataResults[] = {"r.jpg", "r.tif", "r.tiff", "r.png", "r.jp2"};

} // namespace

// Text is declared UTF-8 only when it is UTF-8: undeclared Latin-1 text
// stays undeclared (every reader then takes it for Latin-1), undeclared
// UTF-8 text gets the declaration, a declared character set is kept.
TEST_F(ResultFilesTest, IptcTextIsDeclaredUtf8OnlyWhenItIsUtf8)
{
    REQUIRE_PHOTOS();
    struct SCase {
        const char* photo;
        std::string charset;
        const char* key;
        std::string text;
    } cases[] = {
        {"camera_latin1_iptc.jpg", "(none)", "Iptc.Application2.City", kZurichLatin1},
        {"camera_latin1_iptc.jpg", "(none)", "Iptc.Application2.Byline", "J\xfcrgen Wei\xdf"},
        {"camera_utf8_iptc.jpg", kUtf8, "Iptc.Application2.Keywords", kZurichUtf8},
        {"camera_undeclared_utf8_iptc.jpg", kUtf8, "Iptc.Application2.City", kZurichUtf8},
    };
    for (const SCase& c : cases) {
        for (const char* result : kMetadataResults) {
            SCOPED_TRACE(std::string(c.photo) + " -> " + result);
            const QString name = QString(c.photo) + QLatin1Char('.') + QLatin1String(result);
            ASSERT_TRUE(Save(name, photo(c.photo)));
            const SReadBack back = ReadBack(path(name));
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_EQ(back.iptcValue("Iptc.Envelope.CharacterSet"), c.charset);
            EXPECT_TRUE(back.iptcHas(c.key, c.text)) << c.key;
        }
    }
}

// The decision over a bitmap's records: ASCII needs no declaration, text
// beyond it is UTF-8 only when every such record is valid UTF-8; a
// character set kept from the master stands.
TEST(ResultIptcCharacterSetTest, DeclaresUtf8OnlyForValidUtf8)
{
    struct SCase {
        const char* name;
        std::vector<std::pair<const char*, std::string>> tags;
        QByteArray kept;
        QByteArray want;
    } cases[] = {
        {"ascii", {{"City", "Zurich"}, {"Caption-Abstract", "Lake"}}, {}, {}},
        {"utf8", {{"City", kZurichUtf8}, {"Caption-Abstract", "Lake"}}, {}, QByteArray(kUtf8.c_str())},
        {"latin1", {{"City", kZurichLatin1}, {"Caption-Abstract", "Lake"}}, {}, {}},
        {"latin1 beside utf8", {{"City", kZurichUtf8}, {"By-line", "J\xfcrgen Wei\xdf"}}, {}, {}},
        {"truncated utf8", {{"City", "Z\xc3"}}, {}, {}},
        {"declared", {{"City", kZurichLatin1}}, QByteArray("\x1b%G"), QByteArray("\x1b%G")},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        FIBITMAP* dib = FreeImage_Allocate(4, 4, 24);
        ASSERT_TRUE(dib);
        for (const auto& [key, value] : c.tags)
            RW::add_tag(FIMD_IPTC, dib, key, value.c_str());
        SetIptcCharacterSet(dib, c.kept);
        EXPECT_EQ(ResultIptcCharacterSet(dib), c.want);
        FreeImage_Unload(dib);
    }
}

// A damaged XMP packet stays out of every result (readers fail on the whole
// packet, and its orientation and sizes could not be brought up to date),
// and the start-up log says so; the camera data and IPTC records still go, and a
// readable packet still goes with its orientation brought upright.
TEST_F(ResultFilesTest, DamagedXmpIsLeftOutTheRestGoes)
{
    REQUIRE_PHOTOS();
    const QString log = lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log");
    ASSERT_TRUE(QDir().mkpath(lumivex::platform::userSettingsFolder()));
    QFile::remove(log);
    for (const char* result : kMetadataResults) {
        SCOPED_TRACE(result);
        const QString name = QStringLiteral("damaged.") + QLatin1String(result);
        ASSERT_TRUE(Save(name, photo("camera_damaged_xmp.jpg")));
        EXPECT_TRUE(FileBytes(log).contains("XMP packet is damaged")) << FileBytes(log).toStdString();
        QFile::remove(log);
        const SReadBack back = ReadBack(path(name));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_TRUE(back.xmpPacket.empty()) << back.xmpPacket.substr(0, 200);
        EXPECT_EQ(back.exifValue("Exif.Image.Make"), "Canon");
        EXPECT_EQ(back.exifValue("Exif.Photo.PixelXDimension"), QString(result).contains(".tif") ? "(none)" : "40");
        EXPECT_EQ(back.iptcValue("Iptc.Application2.Caption"), "Storm clouds over the lake");

        const QString upright = QStringLiteral("upright.") + QLatin1String(result);
        ASSERT_TRUE(Save(upright, photo("camera_orientation6.jpg")));
        const SReadBack good = ReadBack(path(upright));
        ASSERT_TRUE(good.ok) << good.error;
        EXPECT_FALSE(good.xmpPacket.empty());
        EXPECT_EQ(good.xmpValue("Xmp.xmp.Rating"), "4");
        EXPECT_EQ(good.exifValue("Exif.Image.Orientation"), "1");
    }
}

// A master's EXIF block that Exiv2 cannot read (here its TIFF header's mark
// cleared, which the image library reads past) was copied byte for byte
// into JPEG results: readers failed on the result's camera data, and the
// program's own tags (Software, the dates) were missing. The damaged block
// is left out of every result (noted in the start-up log); the result's
// camera data are the program's own, the IPTC records and XMP packet stay.
TEST_F(ResultFilesTest, DamagedExifIsLeftOutTheRestGoes)
{
    REQUIRE_PHOTOS();
    const QString log = lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log");
    ASSERT_TRUE(QDir().mkpath(lumivex::platform::userSettingsFolder()));
    QByteArray master = FileBytes(photo("camera_utf8_iptc.jpg"));
    const qsizetype exif = master.indexOf(QByteArray("Exif\0\0", 6));
    ASSERT_GT(exif, 0);
    ASSERT_EQ(master.mid(exif + 6, 4), QByteArray("II*\0", 4));
    master[exif + 8] = 0;
    const QString damaged = path("camera_damaged_exif.jpg");
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(master) == master.size());
    out.close();
    for (const char* result : kMetadataResults) {
        SCOPED_TRACE(result);
        QFile::remove(log);
        const QString sound = QStringLiteral("sound.") + QLatin1String(result);
        ASSERT_TRUE(Save(sound, photo("camera_utf8_iptc.jpg")));
        const SReadBack expected = ReadBack(path(sound));
        ASSERT_TRUE(expected.ok) << expected.error;
        EXPECT_FALSE(FileBytes(log).contains("EXIF block is damaged"));

        const QString name = QStringLiteral("damaged.") + QLatin1String(result);
        ASSERT_TRUE(Save(name, damaged));
        EXPECT_TRUE(FileBytes(log).contains("EXIF block is damaged")) << FileBytes(log).toStdString();
        const SReadBack back = ReadBack(path(name));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.exifValue("Exif.Image.Make"), "(none)");
        EXPECT_EQ(back.exifValue("Exif.Image.Software"), "Lumivex Pro 1.14.2132");
        EXPECT_NE(back.exifValue("Exif.Image.DateTime"), "(none)");
        EXPECT_EQ(back.iptcValue("Iptc.Application2.Caption"), expected.iptcValue("Iptc.Application2.Caption"));
        EXPECT_NE(back.iptcValue("Iptc.Application2.Caption"), "(none)");
    }
}

namespace {

// The type of the IPTC entry (33723) in a little-endian TIFF file's first
// directory; 0 without one.
unsigned TiffIptcType(const QByteArray& file)
{
    const auto* d = reinterpret_cast<const unsigned char*>(file.constData());
    const size_t size = size_t(file.size());
    if (size < 8 || d[0] != 'I' || d[1] != 'I')
        return 0;
    auto u16 = [d](size_t at) { return unsigned(d[at] | d[at + 1] << 8); };
    const size_t ifd = size_t(d[4]) | size_t(d[5]) << 8 | size_t(d[6]) << 16 | size_t(d[7]) << 24;
    for (size_t e = 0, n = ifd + 2 <= size ? u16(ifd) : 0; e < n && ifd + 2 + 12 * (e + 1) <= size; ++e)
        if (u16(ifd + 2 + 12 * e) == 33723)
            return u16(ifd + 2 + 12 * e + 2);
    return 0;
}

} // namespace

// What a checker of the standards asks of a result's camera data: a JPEG
// file's EXIF directory states the pixel size and the components' order
// (a TIFF master's camera data lack them), a TIFF file's holds neither (its
// own directory states its size) and its IPTC block is stored as LONG words.
TEST_F(ResultFilesTest, CameraDataHoldWhatTheFormatAsksFor)
{
    REQUIRE_PHOTOS();
    ASSERT_TRUE(Save(QStringLiteral("m.tiff"), photo("master16_adobe_rgb.tif")));
    struct SCase {
        const char* result;
        const char* master;
        bool tiff;
    } cases[] = {{"a.jpg", "camera_utf8_iptc.jpg", false}, {"b.jpg", "m.tiff", false},
                 {"c.tif", "camera_utf8_iptc.jpg", true},  {"d.tiff", "m.tiff", true},
                 {"e.tif32", "camera_utf8_iptc.jpg", true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.result);
        const QString master = QString(c.master).startsWith("camera") ? photo(c.master) : path(c.master);
        ASSERT_TRUE(Save(QLatin1String(c.result), master));
        const QString file = RW::TargetPath(path(QLatin1String(c.result)));
        const SReadBack back = ReadBack(file);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.exifValue("Exif.Image.Model"), "Canon EOS 400D DIGITAL");
        EXPECT_EQ(back.exifValue("Exif.Photo.PixelXDimension"), c.tiff ? "(none)" : "40");
        EXPECT_EQ(back.exifValue("Exif.Photo.PixelYDimension"), c.tiff ? "(none)" : "32");
        EXPECT_EQ(back.exifValue("Exif.Photo.ComponentsConfiguration"), c.tiff ? "(none)" : "1 2 3 0");
        if (c.tiff) {
            EXPECT_EQ(TiffIptcType(FileBytes(file)), 4u);
        }
    }
}

// A TIFF result keeps the camera's maker note (lens details, focus points)
// as a JPEG result does: Exiv2 reads the same Canon data from both, moved
// with the note to where the TIFF file holds it.
TEST_F(ResultFilesTest, TiffResultsKeepTheMakerNote)
{
    REQUIRE_PHOTOS();
    auto canon = [](const SReadBack& back) {
        std::vector<std::pair<std::string, std::string>> values;
        for (const Exiv2::Exifdatum& d : back.exif)
            if (d.groupName().rfind("Canon", 0) == 0)
                values.emplace_back(d.key(), d.toString());
        return values;
    };
    ASSERT_TRUE(Save(QStringLiteral("n.jpg"), photo("camera_utf8_iptc.jpg")));
    const auto fromJpeg = canon(ReadBack(path(QStringLiteral("n.jpg"))));
    ASSERT_GT(fromJpeg.size(), 20u);
    for (const char* name : {"n.tif", "n.tiff", "n.tif32"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Save(QLatin1String(name), photo("camera_utf8_iptc.jpg")));
        const SReadBack back = ReadBack(RW::TargetPath(path(QLatin1String(name))));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(canon(back), fromJpeg);
        EXPECT_EQ(back.exifValue("Exif.Photo.ExposureTime"), ReadBack(path(QStringLiteral("n.jpg"))).exifValue("Exif.Photo.ExposureTime"));
    }
    // A JPEG result of a TIFF master (a finished photograph saved again)
    // gets the note back.
    ASSERT_TRUE(Save(QStringLiteral("again.jpg"), path(QStringLiteral("n.tiff"))));
    EXPECT_EQ(canon(ReadBack(path(QStringLiteral("again.jpg")))), fromJpeg);
}

// The modify date is the save time in local time; the offset beside it is
// the save time's own, not the photograph's. The photograph's dates keep
// their offsets.
TEST_F(ResultFilesTest, ModifyDateStatesItsOwnOffset)
{
    REQUIRE_PHOTOS();
    const QDateTime saved(QDate(2026, 1, 2), QTime(3, 4, 5));
    const int offset = saved.offsetFromUtc();
    const QString want = QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                                           std::abs(offset) % 3600 / 60);
    for (const char* result : kMetadataResults) {
        SCOPED_TRACE(result);
        ASSERT_TRUE(Save(QLatin1String(result), photo("camera_utf8_iptc.jpg")));
        const SReadBack back = ReadBack(path(QLatin1String(result)));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.exifValue("Exif.Image.DateTime"), "2026:01:02 03:04:05");
        EXPECT_EQ(back.exifValue("Exif.Photo.OffsetTime"), want.toStdString());
        EXPECT_EQ(back.exifValue("Exif.Photo.OffsetTimeOriginal"), "+02:00");
    }
}

// The software tag names the program and its version whether or not a
// translation is loaded (the batch core runs without one).
TEST_F(ResultFilesTest, SoftwareTagNamesTheProgramWithoutATranslation)
{
    REQUIRE_PHOTOS();
    EXPECT_EQ(RW::ProgramSoftwareName().toStdString(), "Lumivex Pro 1.14.2132");
    ASSERT_TRUE(Save(QStringLiteral("s.jpg"), photo("camera_utf8_iptc.jpg")));
    const SReadBack back = ReadBack(path(QStringLiteral("s.jpg")));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.exifValue("Exif.Image.Software"), "Lumivex Pro 1.14.2132");
}

namespace {

// The primaries and white point (x, y) an OpenEXR file's chromaticities
// attribute states; empty without one.
std::vector<float> ExrChromaticities(const QByteArray& file)
{
    const QByteArray key = QByteArray("chromaticities\0chromaticities\0", 30);
    const qsizetype at = file.indexOf(key);
    if (at < 0 || at + key.size() + 4 + 32 > file.size())
        return {};
    std::vector<float> values(8);
    std::memcpy(values.data(), file.constData() + at + key.size() + 4, 32);
    return values;
}

// The pixels of a result as FreeImage reads them, as floats.
std::vector<float> FloatPixels(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
    std::vector<float> out;
    if (!dib)
        return out;
    if (FreeImage_GetImageType(dib) == FIT_RGBF) {
        for (unsigned y = 0; y < FreeImage_GetHeight(dib); ++y) {
            const float* line = reinterpret_cast<const float*>(FreeImage_GetScanLine(dib, int(y)));
            out.insert(out.end(), line, line + 3 * FreeImage_GetWidth(dib));
        }
    }
    FreeImage_Unload(dib);
    return out;
}

} // namespace

// An Adobe RGB photograph keeps its colour space in every format that can
// state one: the profile itself in the 16-bit JPEG 2000 result and the web
// frames (whose other metadata stay off the web); a profile of its primaries
// with a linear tone curve in the 32-bit TIFF (its floats are linear light);
// the primaries in OpenEXR's chromaticities and Radiance's PRIMARIES line.
// The pixels are those written before.
TEST_F(ResultFilesTest, WideGamutResultsCarryTheirColourSpace)
{
    REQUIRE_PHOTOS();
    const float adobe[8] = {0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f, 0.3127f, 0.329f};
    for (const char* master : {"camera_adobe_rgb.jpg", "master16_adobe_rgb.tif"}) {
        SCOPED_TRACE(master);
        const QByteArray profile = LoadedProfile(photo(master));
        ASSERT_GT(profile.size(), 132);

        ASSERT_TRUE(Save(QStringLiteral("w.jp2"), photo(master)));
        SReadBack jp2 = ReadBack(path(QStringLiteral("w.jp2")));
        ASSERT_TRUE(jp2.ok) << jp2.error;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(jp2.icc.pData_), qsizetype(jp2.icc.size_)), profile);

        ASSERT_TRUE(Save(QStringLiteral("w.tif32"), photo(master)));
        const QByteArray linear = LoadedProfile(path(QStringLiteral("w.tif")));
        ASSERT_GT(linear.size(), 132);
        EXPECT_EQ(linear.mid(12, 12), profile.mid(12, 12)); // class, colour space, connection space
        float primaries[8] = {};
        ASSERT_TRUE(ProfilePrimaries(linear, primaries));
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(primaries[i], adobe[i], 0.0005f) << i;

        ASSERT_TRUE(Save(QStringLiteral("w.exr"), photo(master)));
        const std::vector<float> chromaticities = ExrChromaticities(FileBytes(path(QStringLiteral("w.exr"))));
        ASSERT_EQ(chromaticities.size(), 8u);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(chromaticities[i], adobe[i], 0.0005f) << i;

        ASSERT_TRUE(Save(QStringLiteral("w.hdr"), photo(master)));
        const QByteArray hdr = FileBytes(path(QStringLiteral("w.hdr")));
        const qsizetype header = hdr.indexOf("\n\n");
        ASSERT_GT(header, 0);
        const qsizetype line = hdr.left(header).indexOf("\nPRIMARIES= ");
        ASSERT_GT(line, 0) << hdr.left(header).toStdString();
        const QList<QByteArray> stated = hdr.mid(line + 12, header - line - 12).split('\n').first().split(' ');
        ASSERT_EQ(stated.size(), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(stated[i].toFloat(), adobe[i], 0.0002f) << i;

        SResultWriterContext frame;
        frame.strProfileSource = photo(master);
        ASSERT_TRUE(Save(QStringLiteral("frame.jpg"), QString(), frame));
        const SReadBack web = ReadBack(path(QStringLiteral("frame.jpg")));
        ASSERT_TRUE(web.ok) << web.error;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(web.icc.pData_), qsizetype(web.icc.size_)), profile);
        EXPECT_EQ(web.exifValue("Exif.Image.Make"), "(none)");
        EXPECT_EQ(web.iptcValue("Iptc.Application2.City"), "(none)");
        EXPECT_TRUE(web.xmpPacket.empty());
    }
    // sRGB primaries, which readers take for granted, go unstated.
    ASSERT_TRUE(Save(QStringLiteral("srgb.exr"), photo("camera_utf8_iptc.jpg")));
    EXPECT_TRUE(ExrChromaticities(FileBytes(path(QStringLiteral("srgb.exr")))).empty());
    ASSERT_TRUE(Save(QStringLiteral("srgb.hdr"), photo("camera_utf8_iptc.jpg")));
    EXPECT_FALSE(FileBytes(path(QStringLiteral("srgb.hdr"))).contains("PRIMARIES"));
    // The pixels do not change with what is written beside them.
    const std::vector<float> plain = [&] {
        EXPECT_TRUE(Save(QStringLiteral("plain.exr"), QString()));
        return FloatPixels(path(QStringLiteral("plain.exr")));
    }();
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(FloatPixels(path(QStringLiteral("w.exr"))), plain);
    EXPECT_TRUE(ExrChromaticities(FileBytes(path(QStringLiteral("plain.exr")))).empty());
    ASSERT_TRUE(Save(QStringLiteral("plain.hdr"), QString()));
    EXPECT_EQ(FloatPixels(path(QStringLiteral("w.hdr"))), FloatPixels(path(QStringLiteral("plain.hdr"))));
    EXPECT_FALSE(FileBytes(path(QStringLiteral("plain.hdr"))).contains("PRIMARIES"));
}

// Loading and saving a TIFF photograph with camera data prints nothing: the
// TIFF library's complaints about the tags the image library asks it for
// are no news, and what it has to say of a file goes to the log.
// A one-pixel TIFF whose directory holds thousands of tags the TIFF library
// does not know draws a message for each: the start-up log keeps the first
// ones of each load, not megabytes of them.
TEST_F(ResultFilesTest, TiffMessagesOfOneLoadAreNotedUpToALimit)
{
    QByteArray tiff("II*\0", 4);
    auto put = [&tiff](quint32 v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            tiff.append(char((v >> (8 * k)) & 0xFF));
    };
    const int unknown = 3000;
    const quint16 known[][2] = {{256, 1}, {257, 1}, {258, 8}, {259, 1}, {262, 1},
                                {273, 0}, {277, 1}, {278, 1}, {279, 1}};
    const int entries = int(std::size(known)) + unknown;
    const quint32 data = 8 + 2 + 12 * quint32(entries) + 4;
    put(8, 4);
    put(quint32(entries), 2);
    for (const auto& k : known) {
        const bool offset = k[0] == 273;
        put(k[0], 2);
        put(offset ? 4 : 3, 2); // LONG for the strip's offset, else SHORT
        put(1, 4);
        put(offset ? data : k[1], 4);
    }
    for (int i = 0; i < unknown; ++i) {
        put(quint32(60000 + i), 2);
        put(3, 2);
        put(1, 4);
        put(7, 4);
    }
    put(0, 4);
    tiff.append(char(0x80));
    const QString file = path(QStringLiteral("many_tags.tif"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(tiff) == tiff.size());
    out.close();

    const QString log = lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log");
    ASSERT_TRUE(QDir().mkpath(lumivex::platform::userSettingsFolder()));
    QFile::remove(log);
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        FIBITMAP* dib = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(file).constData(), 0);
        if (dib)
            FreeImage_Unload(dib);
        const QByteArray logged = FileBytes(log);
        // Each load starts its count anew.
        EXPECT_EQ(logged.count("further messages of the TIFF library are left out"), load);
        EXPECT_LE(logged.count("TIFF warning"), 500 * load);
        EXPECT_GT(logged.count("TIFF warning"), 0);
    }
}

TEST_F(ResultFilesTest, TiffPhotographsLoadAndSaveQuietly)
{
    REQUIRE_PHOTOS();
    const QString master = photo("master16_adobe_rgb.tif");
    const QString log = lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log");
    ASSERT_TRUE(QDir().mkpath(lumivex::platform::userSettingsFolder()));
    QFile::remove(log);
    COutputCapture capture;
    FIBITMAP* loaded = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(master).constData(), 0);
    FIBITMAP* metadata = RW::LoadMasterMetadata(master);
    const bool saved = Save(QStringLiteral("q.tif"), master);
    FIBITMAP* again = CLoadThread::LoadFile(FIF_TIFF, QFile::encodeName(path(QStringLiteral("q.tif"))).constData(), 0);
    const QByteArray printed = capture.Finish();
    EXPECT_TRUE(loaded && metadata && again && saved);
    for (FIBITMAP* dib : {loaded, metadata, again})
        if (dib)
            FreeImage_Unload(dib);
    EXPECT_FALSE(printed.contains("unknown tag")) << printed.left(400).toStdString();
    EXPECT_FALSE(printed.contains("TIFFFieldWithTag")) << printed.left(400).toStdString();
    EXPECT_FALSE(printed.contains("TIFFReadCustomDirectory")) << printed.left(400).toStdString();
    // What the TIFF library says of the file (the photograph's pixel size
    // is a SHORT, which it takes for a LONG only) is in the start-up log.
    const QByteArray logged = FileBytes(log);
    EXPECT_TRUE(logged.contains("TIFF warning: TIFFReadCustomDirectory")) << logged.toStdString();
    EXPECT_FALSE(logged.contains("unknown tag"));
}
