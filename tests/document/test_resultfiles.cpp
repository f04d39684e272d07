// What results made from real camera photographs carry, as other programs
// read them (Exiv2 here; exiftool only by hand): IPTC text in its own
// character set, the XMP packet only when it is readable, the colour space
// in every format that can state one, the save time's own offset, and
// nothing printed by the TIFF library on the way.

#include "document/files/resultimagewriter.h"
#include "document/kernelrunner.h"
#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "document/loader/openedheaders.h"
#include "document/loader/resultmetadata.h"
#include "document/series/exposure.h"
#include "engine/core/conversions.h"
#include "engine/core/settings.h"
#include "platform/userpaths.h"
#include "tests/floatmapreader.h"
#include "tests/photos.h"
#include "tests/document/batchroad.h"
#include "tests/document/metadatareadback.h"
#include "tests/document/dngwriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <exiv2/exiv2.hpp>

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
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

// Writes `bytes` (not empty) as the file at `path`.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return !bytes.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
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
        MP_UI_SetHDRGammaValue(2.2f); // as the program starts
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
    // The pixels do not change with what is written beside them: those the
    // image library writes for the same floats (Adobe RGB's curve is the
    // HDR gamma's power), which state no primaries.
    const std::vector<uint16_t> src = Picture();
    FIBITMAP* floats = FreeImage_AllocateT(FIT_RGBF, 40, 32, 96);
    ASSERT_NE(floats, nullptr);
    MP_own_FreeImage_torgbf(40, 32, floats, src.data(), MP_FloatCurve::Power);
    for (const char* plain : {"plain.exr", "plain.hdr"}) {
        SCOPED_TRACE(plain);
        const QString file = path(QLatin1String(plain));
        ASSERT_TRUE(FreeImage_Save(plain[6] == 'e' ? FIF_EXR : FIF_HDR, floats, QFile::encodeName(file).constData(),
                                   plain[6] == 'e' ? EXR_NONE : 0));
        const std::vector<float> pixels = FloatPixels(file);
        EXPECT_FALSE(pixels.empty());
        EXPECT_EQ(FloatPixels(path(QStringLiteral("w.") + QLatin1String(plain + 6))), pixels);
        EXPECT_TRUE(ExrChromaticities(FileBytes(file)).empty());
        EXPECT_FALSE(FileBytes(file).contains("PRIMARIES"));
    }
    FreeImage_Unload(floats);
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

namespace {

// A photograph's pixels as the program's loader reads them, as 16-bit
// levels from the top row down (8-bit level k as k x 257, so that k is the
// level a reader compares with).
std::vector<uint16_t> PhotoLevels(const QString& file, int& w, int& h)
{
    const QByteArray name = QFile::encodeName(file);
    FIBITMAP* dib = CLoadThread::LoadFile(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
    std::vector<uint16_t> out;
    if (!dib)
        return out;
    w = int(FreeImage_GetWidth(dib));
    h = int(FreeImage_GetHeight(dib));
    out.resize(size_t(w) * size_t(h) * 3);
    const bool sixteen = FreeImage_GetImageType(dib) == FIT_RGB16;
    const unsigned bytes = FreeImage_GetBPP(dib) / 8;
    for (int y = 0; y < h; ++y) {
        const BYTE* line = FreeImage_GetScanLine(dib, h - 1 - y);
        uint16_t* row = out.data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            if (sixteen) {
                std::memcpy(row + 3 * x, line + 6 * x, 6);
                continue;
            }
            row[3 * x] = uint16_t(line[bytes * x + FI_RGBA_RED] * 257);
            row[3 * x + 1] = uint16_t(line[bytes * x + FI_RGBA_GREEN] * 257);
            row[3 * x + 2] = uint16_t(line[bytes * x + FI_RGBA_BLUE] * 257);
        }
    }
    FreeImage_Unload(dib);
    return out;
}

// The samples of a float result from the top row down, three a pixel, as
// other programs read them (a floatmap's rows from the bottom up).
std::vector<float> FloatRows(const QString& file)
{
    if (file.endsWith(QLatin1String(".pfm"))) {
        const QByteArray bytes = FileBytes(file);
        return testfloatmap::Read(bytes.constData(), size_t(bytes.size())).samples;
    }
    const QByteArray name = QFile::encodeName(file);
    FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
    std::vector<float> out;
    if (dib && FreeImage_GetImageType(dib) == FIT_RGBF) {
        const unsigned h = FreeImage_GetHeight(dib);
        for (unsigned y = 0; y < h; ++y) {
            const float* line = reinterpret_cast<const float*>(FreeImage_GetScanLine(dib, int(h - 1 - y)));
            out.insert(out.end(), line, line + 3 * FreeImage_GetWidth(dib));
        }
    }
    if (dib)
        FreeImage_Unload(dib);
    return out;
}

// Linear light encoded again by the sRGB curve and by Adobe RGB's (its
// profile's power, 563/256), in 8-bit levels.
double SrgbLevel(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    return 255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055);
}
double AdobeLevel(double linear) { return 255.0 * std::pow(std::clamp(linear, 0.0, 1.0), 256.0 / 563.0); }

// The HDR gamma set for one test, and the default again after it.
struct SHdrGamma {
    explicit SHdrGamma(float gamma) { MP_UI_SetHDRGammaValue(gamma); }
    ~SHdrGamma() { MP_UI_SetHDRGammaValue(2.2f); }
};

const char* const kFloatResults[] = {"f.tif32", "f.exr", "f.hdr", "f.pfm"};

} // namespace

// A float result holds the photograph's colours as linear light, which
// OpenEXR and Radiance files are by definition and the 32-bit TIFF states
// with its linear profile: a reader that encodes them again by the
// photograph's curve gets the photograph's levels back. For an sRGB
// photograph (and one without a profile, which readers take for sRGB) that
// is the sRGB curve; the HDR gamma's power of 2.2 put the shadows several
// levels too dark. An Adobe RGB photograph's curve is that power.
TEST_F(ResultFilesTest, FloatResultsHoldTheLinearLightOfThePhotograph)
{
    REQUIRE_PHOTOS();
    struct SCase {
        const char* pixels;
        const char* master; // empty: saved without one
        double (*encode)(double);
    } cases[] = {{"camera_utf8_iptc.jpg", "camera_utf8_iptc.jpg", SrgbLevel},
                 {"camera_utf8_iptc.jpg", "", SrgbLevel},
                 {"minolta_dimage_z5.jpg", "minolta_dimage_z5.jpg", SrgbLevel},
                 {"camera_adobe_rgb.jpg", "camera_adobe_rgb.jpg", AdobeLevel},
                 {"master16_adobe_rgb.tif", "master16_adobe_rgb.tif", AdobeLevel}};
    for (const SCase& c : cases) {
        int w = 0, h = 0;
        const std::vector<uint16_t> src = PhotoLevels(photo(c.pixels), w, h);
        ASSERT_FALSE(src.empty()) << c.pixels;
        for (const char* result : kFloatResults) {
            SCOPED_TRACE(testing::Message() << c.pixels << " with master \"" << c.master << "\" to " << result);
            const QString master = *c.master ? photo(c.master) : QString();
            ASSERT_TRUE(RW::SaveImageFile(path(QLatin1String(result)), src.data(), 90, false, w, h, master, nullptr));
            const std::vector<float> got = FloatRows(RW::TargetPath(path(QLatin1String(result))));
            ASSERT_EQ(got.size(), src.size());
            double sum = 0.0, shadows = 0.0;
            size_t shadowSamples = 0;
            for (size_t i = 0; i < src.size(); ++i) {
                const double level = double(src[i]) / 257.0;
                const double off = std::fabs(c.encode(double(got[i])) - level);
                sum += off;
                if (level < 64.0) {
                    shadows += off;
                    ++shadowSamples;
                }
            }
            EXPECT_LT(sum / double(src.size()), 0.6) << "mean levels off";
            ASSERT_GT(shadowSamples, 0u);
            EXPECT_LT(shadows / double(shadowSamples), 0.6) << "mean levels off in the shadows";
        }
    }
}

namespace {

// The least of off(scale, step), the mean difference in 8-bit levels of a
// float result scaled by `scale` from what it should read as, over every
// step-th pixel or sample: searched coarsely over every 7th, then finer round
// the best; returned over every one at the best scale.
template <typename Off>
double AtTheBestScale(Off&& off, double* best = nullptr)
{
    double scale = 1.0, least = off(scale, 7);
    for (double span : {0.5, 0.02, 0.001}) {
        const double centre = scale;
        for (int k = -20; k <= 20; ++k) {
            const double s = centre * (1.0 + span * k / 20.0);
            const double o = off(s, 7);
            if (o < least) {
                least = o;
                scale = s;
            }
        }
    }
    if (best)
        *best = scale;
    return off(scale, 1);
}

// How far a float result is from reading as `levels` (16-bit, top row
// first) scaled by one factor: the mean difference in 8-bit levels, over
// every sample, of the floats scaled by the best single factor and encoded
// again by `encode`, against the levels.
double MeanLevelsOffAtTheBestScale(const std::vector<float>& floats, const uint16_t* levels,
                                   double (*encode)(double), double* best = nullptr)
{
    return AtTheBestScale(
        [&](double scale, size_t step) {
            double sum = 0.0;
            size_t n = 0;
            for (size_t i = 0; i < floats.size(); i += step, ++n)
                sum += std::fabs(encode(scale * double(floats[i])) - double(levels[i]) / 257.0);
            return n ? sum / double(n) : 1e9;
        },
        best);
}

class HdrStageFloatResultTest : public batchroad::RoadTest {};

} // namespace

// A 32-bit result saved while the HDR stage is shown is the series fused
// again as floats, stretched to run from 0 to 1 (a fused series has no scale
// of its own), and made linear light by the same curve as the
// post-processing road's: the file states linear light, so one exposure
// saved from the HDR stage reads as the photograph stretched from its
// darkest level to its brightest. Raised to the HDR gamma's 2.2 instead, an
// sRGB photograph's result read several levels off, most in the shadows.
// The converted road (without the series) reads as the photograph itself,
// scaled by one factor; the fused road's distance from that is printed.
TEST_F(HdrStageFloatResultTest, OneExposureReadsAsThePhotographScaledByOneFactor)
{
    REQUIRE_PHOTOS();
    MP_UI_SetHDRGammaValue(2.2f);
    const struct {
        const char* photo;
        double (*encode)(double);
    } cases[] = {{"camera_utf8_iptc.jpg", SrgbLevel},
                 {"minolta_dimage_z5.jpg", SrgbLevel}, // no profile: taken for sRGB
                 {"camera_adobe_rgb.jpg", AdobeLevel}};
    for (const auto& c : cases) {
        const QString photo = testphotos::Photo(QLatin1String(c.photo));
        CExposureSeries series(false);
        batchroad::OpenAtFullSize(series, photo);
        ASSERT_EQ(series.m_vExposures.size(), 1) << c.photo;
        series.HasStateChanged(true);
        ASSERT_TRUE(series.HDR(true)) << c.photo;
        const int w = int(series.GetWorkingWidth()), h = int(series.GetWorkingHeight());
        const uint16_t* levels = series.GetWorkingBuffer();
        ASSERT_NE(levels, nullptr);
        for (const bool fromSeries : {true, false}) {
            for (const char* result : kFloatResults) {
                SCOPED_TRACE(testing::Message() << c.photo << " to " << result
                                                << (fromSeries ? " fused from the series" : " converted"));
                SResultWriterContext context;
                context.pSeries = &series;
                const QString out = m_Dir.filePath(QLatin1String(result));
                ASSERT_TRUE(RW::SaveImageFile(out, levels, 90, fromSeries, w, h, photo, nullptr, context));
                const std::vector<float> floats = FloatRows(RW::TargetPath(out));
                ASSERT_EQ(floats.size(), size_t(w) * size_t(h) * 3);
                double scale = 0.0;
                const double off = MeanLevelsOffAtTheBestScale(floats, levels, c.encode, &scale);
                std::printf("%s %s %s: %.3f levels off at the best scale %.4f\n", c.photo, result,
                            fromSeries ? "fused" : "converted", off, scale);
                if (!fromSeries) {
                    EXPECT_LE(off, 0.6) << "at the best scale " << scale;
                    continue;
                }
                // The series' road: stretched from 0 to 1, so that it reads
                // as the photograph stretched from its darkest level to its
                // brightest.
                EXPECT_EQ(*std::min_element(floats.begin(), floats.end()), 0.0f);
                EXPECT_EQ(*std::max_element(floats.begin(), floats.end()), 1.0f);
                const size_t n = size_t(w) * size_t(h) * 3;
                const uint16_t lo = *std::min_element(levels, levels + n), hi = *std::max_element(levels, levels + n);
                double sum = 0.0;
                for (size_t i = 0; i < n; ++i)
                    sum += std::fabs(c.encode(double(floats[i])) - 255.0 * double(levels[i] - lo) / double(hi - lo));
                EXPECT_LE(sum / double(n), 0.6) << "mean levels off the stretched photograph";
                QFile::remove(RW::TargetPath(out));
            }
        }
    }
}

namespace {

// A colour profile in lcms2's hands, closed when it goes.
struct SLcmsProfile {
    cmsHPROFILE h = nullptr;
    explicit SLcmsProfile(cmsHPROFILE p) : h(p) {}
    ~SLcmsProfile()
    {
        if (h)
            cmsCloseProfile(h);
    }
    SLcmsProfile(const SLcmsProfile&) = delete;
    SLcmsProfile& operator=(const SLcmsProfile&) = delete;
};

// Linear light of the primaries and white point `xy` (x, y of red, green,
// blue and white), as a reader takes a float file's stated primaries.
cmsHPROFILE LinearLightProfile(const float xy[8])
{
    const cmsCIExyY white{xy[6], xy[7], 1.0};
    const cmsCIExyYTRIPLE primaries{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return p;
}

constexpr float kSrgbPrimaries[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};

// What a float result states of its colour space: the 32-bit TIFF's
// profile, OpenEXR's chromaticities attribute, Radiance's PRIMARIES line;
// empty where it states none (a floatmap cannot).
QByteArray StatedColourSpace(const QString& file)
{
    if (file.endsWith(QLatin1String(".tif")))
        return LoadedProfile(file);
    const QByteArray bytes = FileBytes(file);
    if (file.endsWith(QLatin1String(".exr"))) {
        const std::vector<float> xy = ExrChromaticities(bytes);
        return QByteArray(reinterpret_cast<const char*>(xy.data()), qsizetype(xy.size() * sizeof(float)));
    }
    const QByteArray header = bytes.left(bytes.indexOf("\n\n"));
    const qsizetype line = header.indexOf("\nPRIMARIES= ");
    return file.endsWith(QLatin1String(".hdr")) && line > 0 ? header.mid(line + 1).split('\n').first() : QByteArray();
}

// The colour space of a float result as a colour-managed reader takes it:
// the one it states, else linear light of sRGB's primaries.
cmsHPROFILE FloatFileProfile(const QString& file)
{
    const QByteArray stated = StatedColourSpace(file);
    std::vector<float> xy(kSrgbPrimaries, kSrgbPrimaries + 8);
    if (file.endsWith(QLatin1String(".tif")) && !stated.isEmpty())
        return cmsOpenProfileFromMem(stated.constData(), cmsUInt32Number(stated.size()));
    if (file.endsWith(QLatin1String(".exr")) && stated.size() == 32)
        std::memcpy(xy.data(), stated.constData(), 32);
    const QList<QByteArray> numbers = stated.mid(11).split(' ');
    if (file.endsWith(QLatin1String(".hdr")) && numbers.size() == 8)
        for (int i = 0; i < 8; ++i)
            xy[size_t(i)] = numbers[i].toFloat();
    return LinearLightProfile(xy.data());
}

// 16-bit levels (three a pixel) in the colour space of `icc` (empty: none,
// which every reader takes for sRGB) converted to sRGB 8-bit levels.
std::vector<uint8_t> LevelsInSrgb(const std::vector<uint16_t>& levels, const QByteArray& icc)
{
    SLcmsProfile in(icc.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    SLcmsProfile out(cmsCreate_sRGBProfile());
    std::vector<uint8_t> srgb(levels.size());
    cmsHTRANSFORM t = cmsCreateTransform(in.h, TYPE_RGB_16, out.h, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!t)
        return {};
    cmsDoTransform(t, levels.data(), srgb.data(), cmsUInt32Number(levels.size() / 3));
    cmsDeleteTransform(t);
    return srgb;
}

// How far a float result is, for a colour-managed reader, from reading as
// `srgb` (a photograph converted to sRGB 8-bit levels) scaled by one factor:
// the result converted to linear sRGB from the colour space it states (by
// Little CMS), scaled by the best single factor, encoded by the sRGB curve
// and rounded to 8-bit levels; the mean difference from `srgb`.
double MeanSrgbLevelsOffAtTheBestScale(const QString& file, const std::vector<uint8_t>& srgb, double* best = nullptr)
{
    std::vector<float> floats = FloatRows(file);
    if (floats.size() != srgb.size() || srgb.empty())
        return 1e9;
    SLcmsProfile in(FloatFileProfile(file));
    SLcmsProfile out(LinearLightProfile(kSrgbPrimaries));
    cmsHTRANSFORM t = cmsCreateTransform(in.h, TYPE_RGB_FLT, out.h, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!t)
        return 1e9;
    cmsDoTransform(t, floats.data(), floats.data(), cmsUInt32Number(floats.size() / 3));
    cmsDeleteTransform(t);
    // (the search looks at every 49th pixel, then every one)
    return AtTheBestScale(
        [&](double scale, size_t step) {
            step = step == 1 ? 1 : 7 * step;
            double sum = 0.0;
            size_t n = 0;
            for (size_t p = 0; p < floats.size() / 3; p += step)
                for (size_t i = 3 * p; i < 3 * p + 3; ++i, ++n)
                    sum += std::fabs(std::round(SrgbLevel(scale * double(floats[i]))) - double(srgb[i]));
            return n ? sum / double(n) : 1e9;
        },
        best);
}

} // namespace

// What a colour-managed reader makes of a 32-bit result saved while the HDR
// stage is shown, converted to sRGB with the colour space the file states,
// against the photograph converted to sRGB: the converted road reads as the
// photograph scaled by one factor, in every colour space; the series' road,
// stretched from its darkest level to its brightest before the curve, reads
// as the photograph stretched so (a fused series has no scale of its own)
// and is as far from the photograph as that stretch makes it, no further.
TEST_F(HdrStageFloatResultTest, ReadsInSrgbAsThePhotographStretchedByItsDarkestAndBrightestLevels)
{
    REQUIRE_PHOTOS();
    MP_UI_SetHDRGammaValue(2.2f);
    for (const char* name :
         {"camera_utf8_iptc.jpg", "minolta_dimage_z5.jpg", "camera_adobe_rgb.jpg", "master16_adobe_rgb.tif"}) {
        const QString photo = testphotos::Photo(QLatin1String(name));
        CExposureSeries series(false);
        batchroad::OpenAtFullSize(series, photo);
        ASSERT_EQ(series.m_vExposures.size(), 1) << name;
        series.HasStateChanged(true);
        ASSERT_TRUE(series.HDR(true)) << name;
        // The photograph as the series holds it (brought to the least size
        // the program works at where it is smaller).
        const int w = int(series.GetWorkingWidth()), h = int(series.GetWorkingHeight());
        const uint16_t* levels = series.GetWorkingBuffer();
        ASSERT_NE(levels, nullptr);
        const std::vector<uint16_t> photoLevels(levels, levels + size_t(w) * size_t(h) * 3);
        const QByteArray icc = LoadedProfile(photo);
        float xy[8] = {};
        const bool wideGamut = ProfilePrimaries(icc, xy) && std::fabs(xy[2] - kSrgbPrimaries[2]) > 0.002f;
        const std::vector<uint8_t> srgb = LevelsInSrgb(photoLevels, icc);
        ASSERT_EQ(srgb.size(), photoLevels.size());
        // The photograph stretched from its darkest level to its brightest,
        // all channels together.
        const auto [lo, hi] = std::minmax_element(photoLevels.begin(), photoLevels.end());
        std::vector<uint16_t> stretched(photoLevels.size());
        for (size_t i = 0; i < stretched.size(); ++i)
            stretched[i] = uint16_t(std::lround(65535.0 * double(photoLevels[i] - *lo) / double(*hi - *lo)));
        const std::vector<uint8_t> stretchedSrgb = LevelsInSrgb(stretched, icc);

        SResultWriterContext context;
        context.pSeries = &series;
        for (const char* result : kFloatResults) {
            // A floatmap states no colour space: an Adobe RGB photograph's
            // is lost in it on either road.
            if (wideGamut && QByteArray(result).endsWith(".pfm"))
                continue;
            SCOPED_TRACE(testing::Message() << name << " to " << result);
            const QString out = m_Dir.filePath(QLatin1String(result));
            const QString file = RW::TargetPath(out);
            ASSERT_TRUE(RW::SaveImageFile(out, levels, 90, false, w, h, photo, nullptr, context));
            const double converted = MeanSrgbLevelsOffAtTheBestScale(file, srgb);
            const QByteArray stated = StatedColourSpace(file);
            // What the stretch alone makes of the photograph: the stretched
            // photograph through the converted road.
            ASSERT_TRUE(RW::SaveImageFile(out, stretched.data(), 90, false, w, h, photo, nullptr, context));
            const double stretchAlone = MeanSrgbLevelsOffAtTheBestScale(file, srgb);
            ASSERT_TRUE(RW::SaveImageFile(out, levels, 90, true, w, h, photo, nullptr, context));
            EXPECT_EQ(StatedColourSpace(file), stated) << "the two roads state different colour spaces";
            double scale = 0.0;
            const double fused = MeanSrgbLevelsOffAtTheBestScale(file, srgb, &scale);
            const double fusedStretched = MeanSrgbLevelsOffAtTheBestScale(file, stretchedSrgb);
            std::printf("%s %s in sRGB: converted %.3f, fused %.3f (best scale %.4f), fused against the stretched "
                        "photograph %.3f, the stretch alone %.3f (darkest level %d, brightest %d)\n",
                        name, result, converted, fused, scale, fusedStretched, stretchAlone, *lo >> 8, *hi >> 8);
            EXPECT_LE(converted, 0.6);
            EXPECT_LE(fusedStretched, 0.6);
            EXPECT_NEAR(fused, stretchAlone, 0.1) << "further from the photograph than the stretch makes it";
            QFile::remove(file);
        }
    }
}

namespace {

// A tag of a colour profile, read here by the format's own rules.
QByteArray IccTag(const QByteArray& p, const char* signature)
{
    auto word = [&p](qsizetype at) {
        return uint32_t(uchar(p[at])) << 24 | uint32_t(uchar(p[at + 1])) << 16 | uint32_t(uchar(p[at + 2])) << 8 |
               uchar(p[at + 3]);
    };
    for (uint32_t i = 0; p.size() >= 132 && i < word(128) && 144 + 12 * qsizetype(i) <= p.size(); ++i) {
        const qsizetype entry = 132 + 12 * qsizetype(i);
        if (p.mid(entry, 4) == signature && qsizetype(word(entry + 4)) + qsizetype(word(entry + 8)) <= p.size())
            return p.mid(word(entry + 4), word(entry + 8));
    }
    return QByteArray();
}

double IccNumber(const QByteArray& element, qsizetype at)
{
    const int32_t v = int32_t(uint32_t(uchar(element[at])) << 24 | uint32_t(uchar(element[at + 1])) << 16 |
                              uint32_t(uchar(element[at + 2])) << 8 | uchar(element[at + 3]));
    return double(v) / 65536.0;
}

// Whether a tone curve element is the identity: a curve of no entries, a
// gamma of 1.0, a parametric power of 1.0.
bool LinearCurve(const QByteArray& e)
{
    if (e.startsWith("curv") && e.size() >= 12) {
        const int count = int(IccNumber(e, 8) * 65536.0);
        return count == 0 || (count == 1 && e.size() >= 14 && uchar(e[12]) == 1 && uchar(e[13]) == 0);
    }
    return e.startsWith("para") && e.size() >= 16 && e[8] == 0 && e[9] == 0 && IccNumber(e, 12) == 1.0;
}

} // namespace

// The 32-bit TIFF says what its floats hold: linear light of the
// photograph's primaries, and of sRGB's where the photograph states no
// colour space or there is none (every reader takes those for sRGB).
// Without a profile ImageMagick read the floats as sRGB-encoded levels,
// some 50 levels too dark. The profile's colorants are sRGB's adapted to
// D50 by Bradford's matrix, its curves linear; OpenEXR and Radiance files
// go on stating no primaries for sRGB's.
TEST_F(ResultFilesTest, FloatTiffOfAPhotographWithoutProfileStatesLinearSrgb)
{
    REQUIRE_PHOTOS();
    // (as sRGB profiles state them, within their fourth decimal)
    const double colorants[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    const float srgb[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    const char* const kColorants[3] = {"rXYZ", "gXYZ", "bXYZ"};
    for (const char* master : {"minolta_dimage_z5.jpg", "", "camera_utf8_iptc.jpg"}) {
        SCOPED_TRACE(testing::Message() << "master \"" << master << "\"");
        const QString masterPath = *master ? photo(master) : QString();
        ASSERT_TRUE(Save(QStringLiteral("n.tif32"), masterPath));
        const QByteArray profile = LoadedProfile(path(QStringLiteral("n.tif")));
        ASSERT_GT(profile.size(), 132) << "no profile";
        EXPECT_EQ(profile.mid(16, 8), QByteArray("RGB XYZ "));
        for (const char* trc : {"rTRC", "gTRC", "bTRC"})
            EXPECT_TRUE(LinearCurve(IccTag(profile, trc))) << trc;
        for (int c = 0; c < 3; ++c) {
            const QByteArray xyz = IccTag(profile, kColorants[c]);
            ASSERT_EQ(xyz.size(), 20) << kColorants[c];
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(IccNumber(xyz, 8 + 4 * i), colorants[c][i], 0.0005) << kColorants[c] << " " << i;
        }
        float primaries[8] = {};
        ASSERT_TRUE(ProfilePrimaries(profile, primaries));
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(primaries[i], srgb[i], 0.001f) << i;

        ASSERT_TRUE(Save(QStringLiteral("n.exr"), masterPath));
        EXPECT_TRUE(ExrChromaticities(FileBytes(path(QStringLiteral("n.exr")))).empty());
        ASSERT_TRUE(Save(QStringLiteral("n.hdr"), masterPath));
        EXPECT_FALSE(FileBytes(path(QStringLiteral("n.hdr"))).contains("PRIMARIES"));
    }
    // The profile the program makes holds together as every profile a result
    // gets must, and names itself linear.
    const QByteArray made = LinearSrgbProfile();
    ASSERT_GT(made.size(), 132);
    EXPECT_EQ(made.mid(36, 4), QByteArray("acsp"));
    EXPECT_EQ(made.mid(68, 12), QByteArray::fromHex("0000F6D6000100000000D32D"));
    EXPECT_EQ(made.size() % 4, 0);
    EXPECT_TRUE(IccTag(made, "desc").contains(QByteArray("\0(\0l\0i\0n\0e\0a\0r\0)", 16)));
    EXPECT_FALSE(ProfileHasSrgbCurve(made));
    // Its colorants: sRGB's primaries of a D65 white (0.3127, 0.3290),
    // adapted by Bradford's matrix to the connection space's D50 (0.9642,
    // 1, 0.8249), to a unit of the profile's numbers.
    const double exact[3][3] = {
        {0.436041, 0.222485, 0.013920}, {0.385113, 0.716905, 0.097067}, {0.143046, 0.060610, 0.713913}};
    for (int c = 0; c < 3; ++c) {
        const QByteArray xyz = IccTag(made, kColorants[c]);
        ASSERT_EQ(xyz.size(), 20) << kColorants[c];
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(IccNumber(xyz, 8 + 4 * i), exact[c][i], 0.00002) << kColorants[c] << " " << i;
    }
}

// The power stays where the photograph's levels were made by it: a gamma
// the user set (the same floats as the conversion by that power), and a
// float photograph, whose levels the loader made with the HDR gamma.
TEST_F(ResultFilesTest, FloatResultsKeepThePowerOfAGammaTheUserSetAndOfFloatPhotographs)
{
    REQUIRE_PHOTOS();
    int w = 0, h = 0;
    const std::vector<uint16_t> src = PhotoLevels(photo("camera_utf8_iptc.jpg"), w, h);
    ASSERT_FALSE(src.empty());
    auto converted = [&](MP_FloatCurve curve) {
        FIBITMAP* dib = FreeImage_AllocateT(FIT_RGBF, w, h, 96);
        MP_own_FreeImage_torgbf(w, h, dib, src.data(), curve);
        std::vector<float> rows;
        for (int y = 0; y < h; ++y) {
            const float* line = reinterpret_cast<const float*>(FreeImage_GetScanLine(dib, h - 1 - y));
            rows.insert(rows.end(), line, line + 3 * w);
        }
        FreeImage_Unload(dib);
        return rows;
    };
    auto saved = [&](const QString& master) {
        EXPECT_TRUE(RW::SaveImageFile(path(QStringLiteral("g.pfm")), src.data(), 90, false, w, h, master, nullptr));
        return FloatRows(path(QStringLiteral("g.pfm")));
    };
    EXPECT_EQ(saved(photo("camera_utf8_iptc.jpg")), converted(MP_FloatCurve::Srgb));
    {
        SHdrGamma userGamma(1.8f);
        EXPECT_EQ(saved(photo("camera_utf8_iptc.jpg")), converted(MP_FloatCurve::Power));
        EXPECT_EQ(saved(QString()), converted(MP_FloatCurve::Power));
    }
    // A float photograph (a floatmap, without a profile) as the master.
    ASSERT_TRUE(RW::SaveImageFile(path(QStringLiteral("float_master.pfm")), src.data(), 90, false, w, h, QString(),
                                  nullptr));
    EXPECT_EQ(saved(path(QStringLiteral("float_master.pfm"))), converted(MP_FloatCurve::Power));
    ASSERT_TRUE(RW::SaveImageFile(path(QStringLiteral("float_master.exr")), src.data(), 90, false, w, h, QString(),
                                  nullptr));
    EXPECT_EQ(saved(path(QStringLiteral("float_master.exr"))), converted(MP_FloatCurve::Power));
}

namespace {

QByteArray StartupLog()
{
    return FileBytes(lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log"));
}

void ClearStartupLog()
{
    QDir().mkpath(lumivex::platform::userSettingsFolder());
    QFile::remove(lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log"));
}

// The Minolta maker note's preview: its bytes as Exiv2 reads them from a
// file's camera data (empty where they do not hold it), and whether the file
// carries the note at all.
struct SMinoltaPreview {
    bool note = false;
    QByteArray bytes;
};
SMinoltaPreview MinoltaPreview(const SReadBack& back)
{
    SMinoltaPreview preview;
    preview.note = back.exifValue("Exif.Photo.MakerNote") != "(none)" ||
                   back.exifValue("Exif.Minolta.ThumbnailOffset") != "(none)";
    const auto it = back.exif.findKey(Exiv2::ExifKey("Exif.Minolta.ThumbnailOffset"));
    if (it != back.exif.end()) {
        const Exiv2::DataBuf area = it->dataArea();
        preview.bytes = QByteArray(reinterpret_cast<const char*>(area.pData_), qsizetype(area.size_));
    }
    return preview;
}

// The real Minolta photograph with a preview of its own inside its camera
// data instead of behind its picture, as the cameras that keep it there
// write it: the note's pointer and the segment's length set to it.
QByteArray WithPreviewInsideTheCameraData(QByteArray jpeg, const QByteArray& preview)
{
    auto u16 = [&](qsizetype at) { return unsigned(uchar(jpeg[at])) << 8 | uchar(jpeg[at + 1]); };
    auto u32 = [&](qsizetype at) { return uint32_t(u16(at)) << 16 | u16(at + 2); };
    auto put32 = [&](qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            jpeg[at + i] = char(v >> (24 - 8 * i));
    };
    if (jpeg.size() < 20 || u16(2) != 0xFFE1 || jpeg.mid(6, 6) != QByteArray("Exif\0\0", 6) || jpeg.mid(12, 2) != "MM")
        return QByteArray();
    const qsizetype tiff = 12;
    const unsigned length = u16(4);
    auto find = [&](uint32_t ifd, unsigned tag) -> qsizetype {
        for (unsigned e = 0, n = u16(tiff + ifd); e < n; ++e)
            if (u16(tiff + ifd + 2 + 12 * e) == tag)
                return tiff + ifd + 2 + 12 * e;
        return -1;
    };
    const qsizetype exif = find(u32(tiff + 4), 0x8769);
    const qsizetype note = exif < 0 ? -1 : find(u32(exif + 8), 0x927C);
    const qsizetype start = note < 0 ? -1 : find(u32(note + 8), 0x0088);
    const qsizetype size = note < 0 ? -1 : find(u32(note + 8), 0x0089);
    if (start < 0 || size < 0 || length + preview.size() > 0xFFFF)
        return QByteArray();
    put32(start + 8, uint32_t(4 + length - tiff)); // the end of the segment's data
    put32(size + 8, uint32_t(preview.size()));
    jpeg[4] = char((length + preview.size()) >> 8);
    jpeg[5] = char(length + preview.size());
    jpeg.insert(4 + length, preview);
    return jpeg;
}

// The EXIF version camera data state, as its four characters ("0231").
std::string ExifVersion(const SReadBack& back)
{
    const auto it = back.exif.findKey(Exiv2::ExifKey("Exif.Photo.ExifVersion"));
    if (it == back.exif.end() || it->size() != 4)
        return "(none)";
    Exiv2::byte version[4];
    it->copy(version, Exiv2::invalidByteOrder);
    return std::string(reinterpret_cast<const char*>(version), 4);
}

} // namespace

// A maker note is carried only with the data it points at. The Minolta
// DiMAGE Z5 keeps its 22,733-byte preview behind the picture, outside its
// camera data: no result can carry it there, and a result that kept the note
// pointed its readers at zeros (JPEG, PNG, JPEG 2000) or at bytes of its own
// picture. The note stays out (noted in the start-up log), the rest of the
// camera data go. Where the preview lies inside the camera data, the note
// and the preview go together, read back the same.
TEST_F(ResultFilesTest, MakerNoteGoesOnlyWithTheDataItPointsAt)
{
    const QString minolta = testphotos::Photo(QStringLiteral("minolta_dimage_z5.jpg"));
    ASSERT_TRUE(QFileInfo::exists(minolta)) << minolta.toStdString();
    const SReadBack master = ReadBack(minolta);
    ASSERT_TRUE(master.ok) << master.error;
    ASSERT_EQ(master.exifValue("Exif.Minolta.ThumbnailLength"), "22733");

    for (const char* result : kMetadataResults) {
        SCOPED_TRACE(result);
        ClearStartupLog();
        ASSERT_TRUE(Save(QLatin1String(result), minolta));
        const SReadBack back = ReadBack(path(QLatin1String(result)));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_FALSE(MinoltaPreview(back).note) << "the note points at " << back.exifValue("Exif.Minolta.ThumbnailOffset");
        EXPECT_EQ(back.exifValue("Exif.Image.Model"), "DiMAGE Z5");
        EXPECT_EQ(back.exifValue("Exif.Photo.ExposureTime"), master.exifValue("Exif.Photo.ExposureTime"));
        EXPECT_TRUE(StartupLog().contains("maker note points at data")) << StartupLog().toStdString();
    }

    QByteArray preview(300, '\0');
    for (qsizetype i = 0; i < preview.size(); ++i)
        preview[i] = char(i * 7 + 1);
    const QByteArray inside = WithPreviewInsideTheCameraData(FileBytes(minolta), preview);
    ASSERT_FALSE(inside.isEmpty());
    const QString insideFile = path(QStringLiteral("preview_inside.jpg"));
    ASSERT_TRUE(WriteBytes(insideFile, inside));
    ASSERT_EQ(MinoltaPreview(ReadBack(insideFile)).bytes, preview);
    for (const char* result : {"in.jpg", "in.png", "in.jp2"}) {
        SCOPED_TRACE(result);
        ClearStartupLog();
        ASSERT_TRUE(Save(QLatin1String(result), insideFile));
        const SMinoltaPreview got = MinoltaPreview(ReadBack(path(QLatin1String(result))));
        EXPECT_TRUE(got.note);
        EXPECT_EQ(got.bytes, preview);
        EXPECT_FALSE(StartupLog().contains("maker note")) << StartupLog().toStdString();
    }
}

namespace {

long MakerNoteEntries(const SReadBack& back)
{
    return long(std::count_if(back.exif.begin(), back.exif.end(),
                              [](const Exiv2::Exifdatum& d) { return Exiv2::ExifTags::isMakerGroup(d.groupName()); }));
}

// What a camera's photograph tells of itself, which its results keep.
const char* const kCameraKeys[] = {"Exif.Image.Make",           "Exif.Image.Model",         "Exif.Photo.ExposureTime",
                                   "Exif.Photo.FNumber",        "Exif.Photo.ISOSpeedRatings", "Exif.Photo.FocalLength",
                                   "Exif.Photo.DateTimeOriginal", "Exif.Photo.LensModel",   "Exif.GPSInfo.GPSLatitude",
                                   "Exif.GPSInfo.GPSLongitude"};

} // namespace

// A camera RAW photograph's own camera data reach every result that carries
// camera data, as a JPEG photograph's do: read from the RAW file itself,
// not from its preview (a camera's preview holds few or none of them;
// before, every result of such a DNG carried none). The orientation is the
// result's (the RAW file's preview and picture are read upright) and the
// maker note goes whole. Its well-formed XMP packet goes too, with no line
// in the start-up log (it was noted there as damaged, while it went).
TEST_F(ResultFilesTest, ARawPhotographsOwnCameraDataGoIntoEveryResult)
{
    REQUIRE_PHOTOS();
    const QString source = photo("camera_utf8_iptc.jpg");
    const SReadBack camera = ReadBack(source);
    ASSERT_TRUE(camera.ok) << camera.error;
    for (const char* key : kCameraKeys)
        ASSERT_NE(camera.exifValue(key), "(none)") << key;
    ASSERT_GT(MakerNoteEntries(camera), 10);
    ASSERT_EQ(camera.xmpValue("Xmp.xmp.Rating"), "4");

    const QString dng = path(QStringLiteral("camera.dng"));
    ASSERT_TRUE(WriteBytes(dng, CameraDng(source, 6)));
    const SReadBack own = ReadBack(dng);
    ASSERT_TRUE(own.ok) << own.error;
    ASSERT_EQ(own.exifValue("Exif.Image.Model"), camera.exifValue("Exif.Image.Model"));
    ASSERT_EQ(own.exifValue("Exif.Image.Orientation"), "6");
    {
        int w = 0, h = 0; // the preview, which the program reads the metadata of, holds none
        ASSERT_FALSE(PhotoLevels(dng, w, h).empty()) << "the DNG does not open";
    }

    for (const char* result : kMetadataResults) {
        SCOPED_TRACE(result);
        ClearStartupLog();
        ASSERT_TRUE(Save(QLatin1String(result), dng));
        const SReadBack back = ReadBack(path(QLatin1String(result)));
        ASSERT_TRUE(back.ok) << back.error;
        for (const char* key : kCameraKeys)
            EXPECT_EQ(back.exifValue(key), camera.exifValue(key)) << key;
        const std::string orientation = back.exifValue("Exif.Image.Orientation");
        EXPECT_TRUE(orientation == "1" || orientation == "(none)") << orientation;
        EXPECT_EQ(MakerNoteEntries(back), MakerNoteEntries(camera));
        EXPECT_EQ(back.xmpValue("Xmp.xmp.Rating"), camera.xmpValue("Xmp.xmp.Rating"));
        EXPECT_FALSE(StartupLog().contains("left out")) << StartupLog().toStdString();
    }
}

namespace {

// An XMP packet as a DNG converter writes one: its tool, the camera raw
// settings, the photograph's history, padding to edit it in place.
QByteArray ConverterXmp(const QByteArray& extra = QByteArray())
{
    QByteArray packet = QByteArrayLiteral(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
        "    xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "   xmp:Rating=\"4\" photoshop:City=\"Z\xC3\xBCrich\" crs:RawFileName=\"IMG_4711.CR2\"\n"
        "   xmpMM:DocumentID=\"xmp.did:0a1b2c3d-1111-2222-3333-444455556666\">\n"
        "   <xmpMM:History>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li stEvt:action=\"converted\" stEvt:parameters=\"from image/x-canon-cr2 to image/dng\"/>\n"
        "     <rdf:li stEvt:action=\"saved\" stEvt:when=\"2026-01-02T03:04:05+01:00\" stEvt:changed=\"/\"/>\n"
        "    </rdf:Seq>\n"
        "   </xmpMM:History>\n"
        "   <dc:subject><rdf:Bag><rdf:li>storm</rdf:li><rdf:li>clouds</rdf:li></rdf:Bag></dc:subject>\n"
        "  </rdf:Description>\n");
    packet += extra;
    packet += " </rdf:RDF>\n</x:xmpmeta>\n";
    for (int line = 0; line < 25; ++line)
        packet += QByteArray(99, ' ') + '\n';
    return packet + "<?xpacket end=\"w\"?>";
}

} // namespace

// A DNG's XMP packet as DNG writers store it goes into every result that
// carries one, with no line in the start-up log: with its trailing zero
// and padding, after a byte-order mark, or written twice over (its first
// packet). One Exiv2 cannot read (a property stated twice, Latin-1 bytes)
// goes into none, with one line per result; before, such a packet and a
// doubled one were left out without a word.
TEST_F(ResultFilesTest, ADngsXmpPacketAsWritersStoreItIsCarriedOrLeftOutWithOneLine)
{
    REQUIRE_PHOTOS();
    const QByteArray dng = CameraDng(photo("camera_utf8_iptc.jpg"), 1);
    ASSERT_FALSE(dng.isEmpty());
    const QByteArray packet = ConverterXmp();
    const QByteArray twice = ConverterXmp(
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\"/>\n");
    QByteArray latin1 = packet;
    latin1.replace("Z\xC3\xBCrich", "Z\xFCrich");
    const char* const damaged = "Master: its XMP packet is damaged; left out of the result";
    const struct {
        const char* what;
        QByteArray stored;
        uint16_t type;
        bool carried;
    } cases[] = {
        {"bytes with a trailing zero", packet + '\0', 1, true},
        {"undefined, after a byte-order mark", "\xEF\xBB\xBF" + packet, 7, true},
        {"written twice over", packet + '\n' + packet, 1, true},
        {"a property stated twice", twice, 1, false},
        {"Latin-1 bytes", latin1, 7, false},
    };
    for (const auto& c : cases) {
        const QString master = path(QStringLiteral("xmp.dng"));
        ASSERT_TRUE(WriteBytes(master, WithStoredXmp(dng, c.stored, c.type))) << c.what;
        for (const char* result : kMetadataResults) {
            SCOPED_TRACE(testing::Message() << c.what << " to " << result);
            ClearStartupLog();
            ASSERT_TRUE(Save(QLatin1String(result), master));
            const SReadBack back = ReadBack(path(QLatin1String(result)));
            ASSERT_TRUE(back.ok) << back.error;
            const QByteArray log = StartupLog();
            EXPECT_EQ(back.exifValue("Exif.Image.Model"), "Canon EOS 400D DIGITAL");
            if (c.carried) {
                EXPECT_EQ(back.xmpValue("Xmp.xmp.Rating"), "4");
                EXPECT_EQ(back.xmpValue("Xmp.photoshop.City"), "Z\xC3\xBCrich");
                EXPECT_EQ(back.xmpValue("Xmp.crs.RawFileName"), "IMG_4711.CR2");
                EXPECT_EQ(back.xmpValue("Xmp.dc.subject"), "storm, clouds");
                EXPECT_EQ(log.count("left out"), 0) << log.toStdString();
            } else {
                EXPECT_EQ(back.xmpValue("Xmp.xmp.Rating"), "(none)");
                EXPECT_EQ(back.xmpValue("Xmp.crs.RawFileName"), "(none)");
                EXPECT_TRUE(log.contains(damaged)) << log.toStdString();
                EXPECT_EQ(log.count("left out"), 1) << log.toStdString();
            }
        }
    }
}

// A DNG converter's XMP packet names namespaces Exiv2 has no prefix for
// (its camera raw defaults, the note of extended XMP). Exiv2's XMP toolkit
// serves one thread at a time, and the batch saves a result on its writer's
// thread while its reader takes the next photograph's metadata: a packet
// read while another was written was taken for damaged and left out of the
// result, "XMP packet is damaged" in the start-up log. Results of the DNG
// made on four threads at once each carry the packet, with no line.
TEST_F(ResultFilesTest, ADngsXmpPacketGoesIntoResultsMadeOnSeveralThreadsAtOnce)
{
    REQUIRE_PHOTOS();
    const QByteArray dng = CameraDng(photo("camera_utf8_iptc.jpg"), 1);
    ASSERT_FALSE(dng.isEmpty());
    const QString master = path(QStringLiteral("converted.dng"));
    ASSERT_TRUE(WriteBytes(master, WithStoredXmp(dng, ConverterXmp(
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:crd=\"http://ns.adobe.com/camera-raw-defaults/1.0/\"\n"
        "    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n"
        "   crd:CameraProfile=\"Adobe Standard\" xmpNote:HasExtendedXMP=\"A1B2C3D4\"/>\n"), 1)));
    ClearStartupLog();
    std::atomic<int> made{0}, without{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 400; ++i) {
                FIBITMAP* metadata = RW::LoadMasterMetadata(master);
                FIBITMAP* result = FreeImage_Allocate(8, 8, 24);
                if (!metadata || !result) {
                    if (metadata)
                        FreeImage_Unload(metadata);
                    if (result)
                        FreeImage_Unload(result);
                    continue;
                }
                RW::ApplyMasterMetadata(result, metadata);
                FITAG* xmp = nullptr;
                const bool carried = FreeImage_GetMetadata(FIMD_XMP, result, "XMLPacket", &xmp) && xmp &&
                                     QByteArray(static_cast<const char*>(FreeImage_GetTagValue(xmp)),
                                                qsizetype(FreeImage_GetTagLength(xmp)))
                                         .contains("Adobe Standard");
                ++made;
                if (!carried)
                    ++without;
                FreeImage_Unload(result);
                FreeImage_Unload(metadata);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 1600);
    EXPECT_EQ(without.load(), 0) << "of " << made.load();
    EXPECT_FALSE(StartupLog().contains("damaged")) << StartupLog().toStdString();
    // One result as a file: the packet as other programs read it.
    ASSERT_TRUE(Save(QStringLiteral("r.jpg"), master));
    const SReadBack back = ReadBack(path(QStringLiteral("r.jpg")));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.xmpValue("Xmp.xmp.Rating"), "4");
    EXPECT_EQ(back.xmpValue("Xmp.crd.CameraProfile"), "Adobe Standard");
}

namespace {

// The real Sony photograph as an Apple camera writes its camera data: in
// big-endian byte order, with a maker note of Apple's layout (its own
// header, byte order and offsets) instead of Sony's. Empty when it cannot
// be made.
QByteArray AsAnAppleCameraWritesIt(const QString& photo)
{
    const QByteArray file = FileBytes(photo);
    // "Apple iOS", version 1, "MM", a directory of one entry (a LONG) and
    // the next directory's offset.
    static const unsigned char kNote[] = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M', 0, 1,
                                          0, 1, 0, 9, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0};
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        for (auto it = exif.begin(); it != exif.end();)
            it = InMakerNote(*it) ? exif.erase(it) : std::next(it);
        exif["Exif.Image.Make"] = "Apple";
        exif["Exif.Image.Model"] = "iPhone 12";
        Exiv2::DataValue note(Exiv2::undefined);
        note.read(kNote, sizeof kNote);
        exif["Exif.Photo.MakerNote"] = note;
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::bigEndian, exif);
        // The photograph's own APP1 segment (after its JFIF segment) replaced.
        const int at = 20;
        if (file.size() < at + 4 || uchar(file[at]) != 0xFF || uchar(file[at + 1]) != 0xE1 || blob.size() + 8 > 0xFFFF)
            return QByteArray();
        const int length = uchar(file[at + 2]) << 8 | uchar(file[at + 3]);
        const int newLength = int(blob.size()) + 8;
        QByteArray segment("\xFF\xE1", 2);
        segment.append(char(newLength >> 8)).append(char(newLength & 0xFF)).append("Exif\0\0", 6);
        segment.append(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        return file.left(at) + segment + file.mid(at + 2 + length);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return QByteArray();
    }
}

bool CarriesMakerNote(const SReadBack& back)
{
    return std::any_of(back.exif.begin(), back.exif.end(), InMakerNote);
}

} // namespace

// Every block of the photograph's metadata a result leaves out gets its line
// in the start-up log, saying which and why. A TIFF result moves a maker
// note only where it knows its layout and byte order: the Sony note counts
// its offsets from the camera data's start behind a header of its own, and
// an Apple camera's camera data are big-endian where the TIFF result is
// little-endian; both stayed out of TIFF results without a word, while the
// Minolta note had its line. The formats that carry the camera data as
// they are keep both notes, and say nothing.
TEST_F(ResultFilesTest, EveryBlockAResultLeavesOutHasItsLine)
{
    REQUIRE_PHOTOS();
    const QString sony = photo("sony_dsc_rx100m4.jpg");
    const QString apple = path(QStringLiteral("apple.jpg"));
    ASSERT_TRUE(WriteBytes(apple, AsAnAppleCameraWritesIt(sony)));
    ASSERT_EQ(ReadBack(apple).exifValue("Exif.Image.Model"), "iPhone 12");
    const struct {
        QString master;
        const char* result;
        const char* line; // empty: no line, and the note goes
    } cases[] = {
        {sony, "r.tif", "Master: its maker note (\"SONY DSC .\", 33282 bytes) is of a layout whose offsets cannot be "
                        "moved; left out of the TIFF result"},
        {sony, "r.tiff", "maker note (\"SONY DSC .\", 33282 bytes)"},
        {sony, "r.tif32", "maker note (\"SONY DSC .\", 33282 bytes)"},
        {sony, "r.jpg", ""},
        {sony, "r.png", ""},
        {sony, "r.jp2", ""},
        {apple, "r.tif", "Master: its maker note (\"Apple iOS.\", 32 bytes) is in big-endian byte order, the file's "
                         "in little-endian; left out of the TIFF result"},
        {apple, "r.tiff", "is in big-endian byte order"},
        {apple, "r.jpg", ""},
        {photo("minolta_dimage_z5.jpg"), "r.tif", "maker note points at data the result cannot carry whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.master.toStdString() << " to " << c.result);
        ASSERT_TRUE(CarriesMakerNote(ReadBack(c.master)));
        ClearStartupLog();
        ASSERT_TRUE(Save(QLatin1String(c.result), c.master));
        const SReadBack back = ReadBack(RW::TargetPath(path(QLatin1String(c.result))));
        ASSERT_TRUE(back.ok) << back.error;
        const QByteArray log = StartupLog();
        if (*c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.toStdString();
            EXPECT_FALSE(CarriesMakerNote(back));
        } else {
            EXPECT_FALSE(log.contains("maker note")) << log.toStdString();
            EXPECT_TRUE(CarriesMakerNote(back));
        }
        EXPECT_EQ(back.exifValue("Exif.Photo.ExposureTime"), ReadBack(c.master).exifValue("Exif.Photo.ExposureTime"));
    }
}

namespace {

// The photograph `file` (a TIFF or DNG file in memory) with a UserComment
// of `bytes` bytes (the character-set code "ASCII\0\0\0" and text) in its
// camera data, written with Exiv2. Empty when it cannot be made.
QByteArray WithUserComment(const QByteArray& file, size_t bytes)
{
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        QByteArray comment("ASCII\0\0\0", 8);
        while (size_t(comment.size()) < bytes)
            comment.append(char('a' + comment.size() % 26));
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(reinterpret_cast<const Exiv2::byte*>(comment.constData()), long(comment.size()));
        exif["Exif.Photo.UserComment"] = value;
        image->setExifData(exif);
        image->writeMetadata();
        return ImageBytes(*image);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return QByteArray();
    }
}

} // namespace

// Camera data beyond the 64 KB one block of them holds in a JPEG file (and
// in every result, where Exiv2 writes them): a TIFF master's with a
// 62,000-byte UserComment lost all of them (make, model, exposure, dates,
// lens, GPS, maker note) in every result without a word; a single value over
// 64 KB, of a TIFF master or a RAW file, was dropped without a word. Now
// everything else goes, and the value left out has its line.
TEST_F(ResultFilesTest, CameraDataBeyondOneBlockLeaveOutOnlyTheValueThatCannotGo)
{
    REQUIRE_PHOTOS();
    const QByteArray tiff = FileBytes(photo("master16_adobe_rgb.tif"));
    const QByteArray dng = CameraDng(photo("camera_utf8_iptc.jpg"), 1);
    ASSERT_FALSE(dng.isEmpty());
    const struct {
        const char* master;
        const QByteArray& file;
        size_t comment;
        const char* line;
    } cases[] = {
        {"comment62k.tif", tiff, 62000, "Master: its camera data's Exif.Photo.UserComment (62000 bytes) does not fit "
                                        "the 64 KB block of camera data with the rest; left out of the result"},
        {"comment70k.tif", tiff, 70000, "Master: its camera data's Exif.Photo.UserComment (70000 bytes) is larger "
                                        "than the 65536 bytes one value may take; left out of the result"},
        {"comment70k.dng", dng, 70000, "Master: its camera data's Exif.Photo.UserComment (70000 bytes) does not fit "
                                       "the 64 KB block of camera data with the rest; left out of the result"},
    };
    for (const auto& c : cases) {
        const QString master = path(QLatin1String(c.master));
        ASSERT_TRUE(WriteBytes(master, WithUserComment(c.file, c.comment)));
        const SReadBack own = ReadBack(master);
        ASSERT_TRUE(own.ok) << own.error;
        ASSERT_EQ(own.exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"))->size(), long(c.comment));
        for (const char* result : kMetadataResults) {
            SCOPED_TRACE(testing::Message() << c.master << " to " << result);
            ClearStartupLog();
            ASSERT_TRUE(Save(QLatin1String(result), master));
            const SReadBack back = ReadBack(path(QLatin1String(result)));
            ASSERT_TRUE(back.ok) << back.error;
            for (const char* key : kCameraKeys)
                EXPECT_EQ(back.exifValue(key), own.exifValue(key)) << key;
            EXPECT_GT(MakerNoteEntries(back), 10);
            EXPECT_EQ(back.exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment")), back.exif.end());
            const QByteArray log = StartupLog();
            EXPECT_TRUE(log.contains(c.line)) << log.toStdString();
            EXPECT_EQ(log.count("left out"), 1) << log.toStdString();
        }
    }
}

// A RAW photograph's camera data read to be shown (the metadata window, the
// status bar) are written nowhere, so nothing is noted as left out of a
// result then: the start-up log gains the line of the value a result cannot
// carry only when a result is saved, once for each result (before, showing
// them noted it too), and never for a result that takes only the
// photograph's colours from it.
TEST_F(ResultFilesTest, ShowingARawPhotographsCameraDataNotesNothingLeftOut)
{
    REQUIRE_PHOTOS();
    const QString master = path(QStringLiteral("comment70k.dng"));
    ASSERT_TRUE(WriteBytes(master, WithUserComment(CameraDng(photo("camera_utf8_iptc.jpg"), 1), 70000)));
    const char* const line = "Master: its camera data's Exif.Photo.UserComment (70000 bytes) does not fit the 64 KB "
                             "block of camera data with the rest; left out of the result";
    ClearStartupLog();
    const auto show = [&] {
        CExposure shown;
        shown.SetFilePath(master);
        EXPECT_TRUE(shown.GetExif().contains(FIMD_EXIF_MAIN));
        EXPECT_EQ(shown.m_strCameraModel, QStringLiteral("Canon EOS 400D DIGITAL"));
        EXPECT_EQ(shown.m_iISOSpeedRatings, 100);
    };
    show();
    EXPECT_FALSE(StartupLog().contains("left out")) << StartupLog().toStdString();
    for (const char* result : {"r.jpg", "r.tif"}) {
        ASSERT_TRUE(Save(QLatin1String(result), master));
        show();
    }
    const QByteArray log = StartupLog();
    EXPECT_EQ(log.count(line), 2) << log.toStdString();
    EXPECT_EQ(log.count("left out"), 2) << log.toStdString();

    // A result that takes only the photograph's colours from it carries none
    // of its camera data, and so leaves none out.
    ClearStartupLog();
    SResultWriterContext colours;
    colours.strProfileSource = master;
    ASSERT_TRUE(Save(QStringLiteral("colours.jpg"), QString(), colours));
    EXPECT_FALSE(StartupLog().contains("left out")) << StartupLog().toStdString();
}

namespace {

// Whether exiftool is there to judge a result (it is no build dependency).
QString Exiftool() { return QStandardPaths::findExecutable(QStringLiteral("exiftool")); }

} // namespace

// A result's IPTC records keep within the lengths the IPTC standard gives
// each field, and end where their text ends: the program's version (22
// bytes, where the field holds 10) and its own two records, which ended in a
// zero byte, drew three warnings from every validator while the photograph
// validates clean. exiftool, where it is installed, finds nothing to say of
// the IPTC block.
TEST_F(ResultFilesTest, IptcRecordsKeepTheirLengthsAndEndWithTheirText)
{
    REQUIRE_PHOTOS();
    std::map<uint16_t, uint32_t> maxBytes;
    for (const Exiv2::DataSet* d = Exiv2::IptcDataSets::application2RecordList(); d->number_ != 0xffff; ++d)
        maxBytes[d->number_] = d->maxbytes_;
    ASSERT_EQ(maxBytes[70], 10u); // ProgramVersion
    ASSERT_EQ(maxBytes[65], 32u); // OriginatingProgram
    for (const char* result : kMetadataResults) {
        SCOPED_TRACE(result);
        ASSERT_TRUE(Save(QLatin1String(result), photo("camera_utf8_iptc.jpg")));
        const SReadBack back = ReadBack(path(QLatin1String(result)));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_NE(back.iptcValue("Iptc.Application2.ProgramVersion"), "(none)");
        EXPECT_NE(back.iptcValue("Iptc.Application2.Program"), "(none)");
        for (const Exiv2::Iptcdatum& d : back.iptc) {
            if (d.record() != Exiv2::IptcDataSets::application2)
                continue;
            EXPECT_LE(uint32_t(d.size()), maxBytes[d.tag()]) << d.key() << " " << d.toString();
            const std::string text = d.toString();
            EXPECT_TRUE(text.empty() || text.back() != '\0') << d.key() << " ends in a zero byte";
        }
        if (!Exiftool().isEmpty()) {
            QProcess exiftool;
            exiftool.start(Exiftool(), {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"),
                                        path(QLatin1String(result))});
            ASSERT_TRUE(exiftool.waitForFinished(60000));
            const QByteArray said = exiftool.readAllStandardOutput();
            EXPECT_FALSE(said.contains("IPTC")) << said.toStdString();
        }
    }
}

// A result states its own save time's offset (OffsetTime), which came with
// EXIF 2.31: the camera data of an older camera's photograph (the Minolta's
// 0220) state that version, a newer one's (0232) keep theirs.
TEST_F(ResultFilesTest, OffsetTimeComesWithTheExifVersionThatHasIt)
{
    REQUIRE_PHOTOS();
    const struct {
        QString master;
        const char* before;
        const char* after;
    } cases[] = {{testphotos::Photo(QStringLiteral("minolta_dimage_z5.jpg")), "0220", "0231"},
                 {photo("camera_utf8_iptc.jpg"), "0232", "0232"}};
    for (const auto& c : cases) {
        ASSERT_EQ(ExifVersion(ReadBack(c.master)), c.before);
        for (const char* result : kMetadataResults) {
            SCOPED_TRACE(testing::Message() << c.master.toStdString() << " to " << result);
            ASSERT_TRUE(Save(QLatin1String(result), c.master));
            const SReadBack back = ReadBack(path(QLatin1String(result)));
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_NE(back.exifValue("Exif.Photo.OffsetTime"), "(none)");
            EXPECT_EQ(ExifVersion(back), c.after);
        }
    }
}

// The preview picture of an undo point is written on a thread of its own
// while the engine saves the data files: the same file as the writer's for
// the same picture (the real photograph at the timeline's size), with no
// engine guard taken (the engine is held meanwhile) and no note in the
// progress; a file that cannot be made is no file and no leftover.
TEST_F(ResultFilesTest, APlainJpegWrittenBesideEngineWorkIsTheWritersFile)
{
    const QString source = photo("camera_utf8_iptc.jpg");
    ASSERT_FALSE(source.isEmpty());
    FIBITMAP* small = FreeImage_Load(FIF_JPEG, QFile::encodeName(source).constData(), JPEG_ACCURATE);
    FIBITMAP* scaled = small ? FreeImage_Rescale(small, 640, 480, FILTER_CATMULLROM) : nullptr;
    FIBITMAP* deep = scaled ? FreeImage_ConvertToRGB16(scaled) : nullptr;
    FreeImage_Unload(scaled);
    FreeImage_Unload(small);
    ASSERT_NE(deep, nullptr);
    std::vector<uint16_t> rgb48(size_t(640) * 480 * 3);
    for (int y = 0; y < 480; ++y) { // top row first
        const auto* row = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(deep, 479 - y));
        for (int x = 0; x < 640; ++x) {
            rgb48[(size_t(y) * 640 + x) * 3 + 0] = row[x].red;
            rgb48[(size_t(y) * 640 + x) * 3 + 1] = row[x].green;
            rgb48[(size_t(y) * 640 + x) * 3 + 2] = row[x].blue;
        }
    }
    FreeImage_Unload(deep);

    ASSERT_TRUE(RW::SaveImageFile(path("writer.jpg"), rgb48.data(), 98, false, 640, 480, QString(), nullptr));
    bool written = false;
    {
        CEngineGuard held; // the engine is busy with another save meanwhile
        std::thread beside([&] { written = RW::SavePlainJpeg(path("beside.jpg"), rgb48.data(), 98, 640, 480); });
        beside.join();
    }
    EXPECT_TRUE(written);
    QFile a(path("writer.jpg")), b(path("beside.jpg"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray writerBytes = a.readAll();
    EXPECT_GT(writerBytes.size(), 10000);
    EXPECT_TRUE(writerBytes == b.readAll());

    EXPECT_FALSE(RW::SavePlainJpeg(path("missing/folder.jpg"), rgb48.data(), 98, 640, 480));
    EXPECT_FALSE(RW::SavePlainJpeg(path("none.jpg"), nullptr, 98, 640, 480));
    EXPECT_FALSE(RW::SavePlainJpeg(path("tall.jpg"), rgb48.data(), 98, 2, 70000));
    EXPECT_EQ(QDir(m_Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("beside.jpg"), QStringLiteral("writer.jpg")}));
}


// A photograph the loader opened lends the header it read there to the
// results saved with it as their master, as long as the file stays as it
// was: those results are, byte for byte, the ones of a copy no load opened
// (read afresh), in every format. A photograph changed since — written
// again in place, or replaced by another file of the same size and time —
// is read again, and its results carry its new camera data.
TEST_F(ResultFilesTest, AnOpenedPhotographsHeaderServesItsResultsWhileTheFileStaysAsItWas)
{
    REQUIRE_PHOTOS();
    const QByteArray original = FileBytes(photo("camera_utf8_iptc.jpg"));
    ASSERT_FALSE(original.isEmpty());
    const std::string model = ReadBack(photo("camera_utf8_iptc.jpg")).exifValue("Exif.Image.Model");
    ASSERT_GE(model.size(), 3u);
    ASSERT_NE(model, "(none)");
    const QString opened = path(QStringLiteral("opened.jpg")), fresh = path(QStringLiteral("fresh.jpg"));
    ASSERT_TRUE(WriteBytes(opened, original));
    ASSERT_TRUE(WriteBytes(fresh, original));
    const QByteArray openedName = QFile::encodeName(opened);
    // Whether the loader lends a header of the file (and none is left out).
    auto lends = [&] {
        FIBITMAP* lent = OpenedJpegHeader(openedName);
        if (lent)
            FreeImage_Unload(lent);
        return lent != nullptr;
    };
    auto open = [&] {
        CImageLoader loader;
        loader.Enqueue(opened, true);
        loader.Load();
        ASSERT_EQ(loader.m_vecBitmaps.size(), 1u);
        ASSERT_TRUE(loader.m_vecBitmaps[0]);
        UnloadBitmap(loader.m_vecBitmaps[0]);
        ASSERT_TRUE(lends());
    };
    open();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* result : kMetadataResults) {
        SCOPED_TRACE(result);
        const QString name = QString::fromLatin1(result);
        ASSERT_TRUE(Save(QStringLiteral("opened_") + name, opened));
        ASSERT_TRUE(Save(QStringLiteral("fresh_") + name, fresh));
        const QByteArray a = FileBytes(path(QStringLiteral("opened_") + name));
        ASSERT_GT(a.size(), 1000);
        EXPECT_TRUE(a == FileBytes(path(QStringLiteral("fresh_") + name)));
    }

    // Another camera in bytes of the same length.
    QByteArray changed = original;
    changed.replace(QByteArray::fromStdString(model), QByteArray(qsizetype(model.size()), 'Q'));
    ASSERT_EQ(changed.size(), original.size());
    ASSERT_NE(changed, original);
    const std::string otherModel(model.size(), 'Q');
    struct SChange {
        const char* what;
        bool replaced; // by another file (renamed over it) of the opened one's time
    } changes[] = {{"written again in place", false}, {"replaced by a file of the same size and time", true}};
    for (const SChange& c : changes) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(opened, original));
        open();
        ASSERT_FALSE(HasFatalFailure());
        struct stat before {};
        ASSERT_EQ(::stat(openedName.constData(), &before), 0);
        if (c.replaced) {
            const QString other = path(QStringLiteral("other.jpg"));
            ASSERT_TRUE(WriteBytes(other, changed));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(), openedName.constData()), 0);
        } else {
            ASSERT_TRUE(WriteBytes(opened, changed));
            // A second later, whatever the clock's grain.
            struct timespec times[2] = {before.st_atim, before.st_mtim};
            times[1].tv_sec += 1;
            ASSERT_EQ(::utimensat(AT_FDCWD, openedName.constData(), times, 0), 0);
        }
        ASSERT_TRUE(Save(QStringLiteral("changed.jpg"), opened));
        EXPECT_EQ(ReadBack(path(QStringLiteral("changed.jpg"))).exifValue("Exif.Image.Model"), otherModel);
        EXPECT_FALSE(lends());
    }
}
