// The metadata of results as other programs read them: parsed back with
// Exiv2 (and checked with exiftool where it is installed).

#include "writerroad.h"
#include "tests/document/metadatareadback.h"

#include "document/files/resultimagewriter.h"
#include "document/loader/resultmetadata.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTranslator>

#include <FreeImage.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace RW = ResultImageWriter;

namespace {

using writerroad::Pattern;
using writerroad::UnderGuard;

const std::string kZurich = "Z\xc3\xbcrich";
const std::string kUtf8 = "\x1b%G";
const char* const kResults[] = {"r.jpg", "r.tif", "r.tiff", "r.png", "r.jp2"};

// A file's metadata as Exiv2 reads them.
using resultreadback::ReadBack;
using resultreadback::SReadBack;

// A camera JPEG as photographs come: a portrait turned a quarter (EXIF and
// XMP orientation 6), the camera's size 1920 x 1280 in EXIF and XMP, dates
// of 2008, newer EXIF tags (lens, body serial number), GPS, and IPTC text in
// UTF-8 declared as such (or not: `declare`).
void WriteCameraJpeg(const QString& path, bool declare, const std::string& city = kZurich)
{
    FIBITMAP* bitmap = FreeImage_Allocate(24, 16, 24);
    ASSERT_TRUE(bitmap);
    ASSERT_TRUE(FreeImage_Save(FIF_JPEG, bitmap, QFile::encodeName(path).constData(), JPEG_QUALITYSUPERB));
    FreeImage_Unload(bitmap);
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Lumicam";
    exif["Exif.Image.Model"] = "LX-1";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Image.Software"] = "LX-1 firmware 1.0";
    exif["Exif.Image.DateTime"] = "2008:06:01 10:00:00";
    exif["Exif.Photo.DateTimeOriginal"] = "2008:06:01 09:59:58";
    exif["Exif.Photo.DateTimeDigitized"] = "2008:06:01 09:59:58";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(10, 2503);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(1920);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(1280);
    exif["Exif.Photo.ExposureMode"] = uint16_t(1);
    exif["Exif.Photo.BodySerialNumber"] = "0042";
    exif["Exif.Photo.LensModel"] = "Lumicam 50mm";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "48/1 8/1 1234/100";
    Exiv2::IptcData& iptc = image->iptcData();
    if (declare)
        iptc["Iptc.Envelope.CharacterSet"] = kUtf8;
    iptc["Iptc.Application2.City"] = city;
    iptc["Iptc.Application2.Caption"] = "Old town";
    Exiv2::XmpData& xmp = image->xmpData();
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.tiff.ImageWidth"] = "1920";
    xmp["Xmp.tiff.ImageLength"] = "1280";
    xmp["Xmp.exif.PixelXDimension"] = "1920";
    xmp["Xmp.exif.PixelYDimension"] = "1280";
    xmp["Xmp.xmp.ModifyDate"] = "2008-06-01T10:00:00+02:00";
    xmp["Xmp.dc.title"] = "lang=\"x-default\" Old town";
    image->writeMetadata();
}

// Standard error of this process gathered while it lives (the TIFF library
// prints its errors there).
class CStderrCapture {
public:
    CStderrCapture()
    {
        std::fflush(stderr);
        m_File.open();
        m_iSaved = ::dup(2);
        ::dup2(m_File.handle(), 2);
    }
    QByteArray Finish()
    {
        if (m_iSaved >= 0) {
            std::fflush(stderr);
            ::dup2(m_iSaved, 2);
            ::close(m_iSaved);
            m_iSaved = -1;
        }
        QFile read(m_File.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    ~CStderrCapture() { Finish(); }

private:
    QTemporaryFile m_File;
    int m_iSaved = -1;
};

// The program's texts with characters beyond ASCII, as a translation gives them.
class CUmlautTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "Program" && QByteArray(source) == "VERSION_NAME LUMIVEX")
            return QStringLiteral("Lumivex Bildbearbeitung für Fotografen");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

class ResultMetadataTest : public writerroad::WriterTest {
protected:
    bool Save(const QString& name, const QString& master, int w = 40, int h = 33)
    {
        const std::vector<uint16_t> src = Pattern(w, h);
        bool ok = false;
        UnderGuard([&] { ok = RW::SaveImageFile(path(name), src.data(), 100, false, w, h, master, nullptr); });
        return ok;
    }
};

} // namespace

// The master declares its IPTC text UTF-8 (record 1:90): every result that
// carries the records declares it too, else other programs read "ZÃ¼rich".
// A master whose text is plain ASCII gets no declaration; one the program
// writes text beyond ASCII into (its name, translated) declares UTF-8.
TEST_F(ResultMetadataTest, IptcTextKeepsItsUtf8Declaration)
{
    struct SCase {
        const char* master;
        bool declare;
        std::string city;
        bool translated;
        std::string want;
    } cases[] = {
        {"declared.jpg", true, kZurich, false, kUtf8},
        {"ascii.jpg", false, "Zurich", false, "(none)"},
        {"program.jpg", false, "Zurich", true, kUtf8},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.master);
        WriteCameraJpeg(path(c.master), c.declare, c.city);
        CUmlautTranslator translator;
        if (c.translated)
            QCoreApplication::installTranslator(&translator);
        for (const char* name : kResults) {
            SCOPED_TRACE(name);
            const QString result = path(QString(c.master) + "." + name);
            ASSERT_TRUE(Save(QString(c.master) + "." + name, path(c.master)));
            const SReadBack back = ReadBack(result);
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_EQ(back.iptcValue("Iptc.Envelope.CharacterSet"), c.want);
            EXPECT_EQ(back.iptcValue("Iptc.Application2.City"), c.city);
            EXPECT_EQ(back.iptcValue("Iptc.Application2.Caption"), "Old town");
            if (c.translated) { // (cut to the 32 bytes the field holds)
                EXPECT_EQ(back.iptcValue("Iptc.Application2.Program"), "Lumivex Bildbearbeitung f\xc3\xbcr Fot");
            }
        }
        QCoreApplication::removeTranslator(&translator);
    }
}

// Every model a result carries states the result as it is: upright (the
// program turned the portrait), its own size, saved now by this program,
// taken when the camera took it. PNG and JPEG 2000 results carry the
// camera data, IPTC and XMP as JPEG and TIFF results do.
TEST_F(ResultMetadataTest, EveryModelAgreesWithTheResult)
{
    WriteCameraJpeg(path("camera.jpg"), true);
    const std::string software = "Lumivex Pro 1.14.2132";
    const QDateTime saved(QDate(2026, 5, 6), QTime(7, 8, 9));
    RW::SetSaveTimeForTesting(saved);
    for (const char* name : kResults) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Save(name, path("camera.jpg"), 40, 33));
        const SReadBack back = ReadBack(path(name));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.exifValue("Exif.Image.Orientation"), "1");
        EXPECT_EQ(back.xmpValue("Xmp.tiff.Orientation"), "1");
        // (a TIFF file may not state them: its own directory does)
        const bool tiff = QString(name).contains(QLatin1String(".tif"));
        EXPECT_EQ(back.exifValue("Exif.Photo.PixelXDimension"), tiff ? "(none)" : "40");
        EXPECT_EQ(back.exifValue("Exif.Photo.PixelYDimension"), tiff ? "(none)" : "33");
        EXPECT_EQ(back.xmpValue("Xmp.exif.PixelXDimension"), "40");
        EXPECT_EQ(back.xmpValue("Xmp.exif.PixelYDimension"), "33");
        EXPECT_EQ(back.xmpValue("Xmp.tiff.ImageWidth"), "40");
        EXPECT_EQ(back.xmpValue("Xmp.tiff.ImageLength"), "33");
        EXPECT_EQ(back.exifValue("Exif.Image.DateTime"), "2026:05:06 07:08:09");
        const QDateTime xmpModified =
            QDateTime::fromString(QString::fromStdString(back.xmpValue("Xmp.xmp.ModifyDate")), Qt::ISODate);
        EXPECT_EQ(xmpModified.toMSecsSinceEpoch(), saved.toMSecsSinceEpoch()) << back.xmpValue("Xmp.xmp.ModifyDate");
        EXPECT_EQ(back.exifValue("Exif.Photo.DateTimeOriginal"), "2008:06:01 09:59:58");
        EXPECT_EQ(back.exifValue("Exif.Photo.DateTimeDigitized"), "2008:06:01 09:59:58");
        EXPECT_EQ(back.exifValue("Exif.Image.Software"), software);
        EXPECT_EQ(back.exifValue("Exif.Image.Model"), "LX-1");
        EXPECT_EQ(back.exifValue("Exif.Photo.ExposureTime"), "10/2503");
        EXPECT_EQ(back.exifValue("Exif.Photo.LensModel"), "Lumicam 50mm");
        EXPECT_EQ(back.exifValue("Exif.Photo.BodySerialNumber"), "0042");
        EXPECT_EQ(back.exifValue("Exif.Photo.ExposureMode"), "1");
        EXPECT_EQ(back.exifValue("Exif.GPSInfo.GPSLatitude"), "48/1 8/1 1234/100");
        EXPECT_EQ(back.xmpValue("Xmp.dc.title"), "lang=\"x-default\" Old town");
        EXPECT_EQ(back.iptcValue("Iptc.Application2.City"), kZurich);
        EXPECT_EQ(back.iptcValue("Iptc.Application2.Program"), "VERSION_NAME LUMIVEX");
        if (QString(name).endsWith(".png")) { // one packet: the library's own one is replaced
            QFile png(path(name));
            ASSERT_TRUE(png.open(QIODevice::ReadOnly));
            EXPECT_EQ(png.readAll().count("XML:com.adobe.xmp"), 1);
        }
        // The pixels are the picture's, whatever was written beside them.
        FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(QFile::encodeName(path(name)).constData(), 0),
                                       QFile::encodeName(path(name)).constData(), 0);
        ASSERT_TRUE(dib);
        EXPECT_EQ(FreeImage_GetWidth(dib), 40u);
        EXPECT_EQ(FreeImage_GetHeight(dib), 33u);
        FreeImage_Unload(dib);
    }
    // Out of the test, the clock tells the save time.
    RW::SetSaveTimeForTesting(QDateTime());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const bool clocked = Save("clock.jpg", path("camera.jpg"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    RW::SetSaveTimeForTesting(writerroad::TestSaveTime());
    ASSERT_TRUE(clocked);
    const QDateTime modified = QDateTime::fromString(
        QString::fromStdString(ReadBack(path("clock.jpg")).exifValue("Exif.Image.DateTime")), "yyyy:MM:dd HH:mm:ss");
    EXPECT_TRUE(modified.isValid() && modified >= before.addMSecs(-before.time().msec()) && modified <= after);
    // exiftool, where it is installed, finds nothing to complain about.
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (!exiftool.isEmpty()) {
        for (const char* name : kResults) {
            QProcess p;
            p.start(exiftool, {"-validate", "-warning", "-error", "-a", "-s", path(name)});
            ASSERT_TRUE(p.waitForFinished(60000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            EXPECT_FALSE(out.contains("Error")) << name << ": " << out.toStdString();
        }
    }
}

// A JPEG result of a TIFF master (its camera data taken from the TIFF
// directories) holds the tags every JPEG file's camera data must hold.
TEST_F(ResultMetadataTest, JpegOfATiffMasterHasTheRequiredTags)
{
    WriteCameraJpeg(path("camera.jpg"), true);
    ASSERT_TRUE(Save("master.tif", path("camera.jpg"), 40, 33));
    ASSERT_TRUE(Save("fromtiff.jpg", path("master.tif"), 33, 40));
    const SReadBack back = ReadBack(path("fromtiff.jpg"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.exifValue("Exif.Image.XResolution"), "300/1");
    EXPECT_EQ(back.exifValue("Exif.Image.YResolution"), "300/1");
    EXPECT_EQ(back.exifValue("Exif.Image.ResolutionUnit"), "2");
    EXPECT_EQ(back.exifValue("Exif.Image.YCbCrPositioning"), "1");
    EXPECT_EQ(back.exifValue("Exif.Image.Orientation"), "1");
    EXPECT_EQ(back.exifValue("Exif.Image.Model"), "LX-1");
    EXPECT_EQ(back.exifValue("Exif.Photo.PixelXDimension"), "33");
    EXPECT_EQ(back.xmpValue("Xmp.exif.PixelXDimension"), "33");
    EXPECT_EQ(back.iptcValue("Iptc.Envelope.CharacterSet"), kUtf8);
    EXPECT_EQ(back.iptcValue("Iptc.Application2.City"), kZurich);
}

// A TIFF save prints nothing on standard error: the TIFF library was asked
// about every EXIF tag of a main directory it has no field for ("unknown
// tag"). The newer EXIF tags still reach the file's EXIF directory.
TEST_F(ResultMetadataTest, TiffSavesAreQuietAndKeepTheNewerExifTags)
{
    WriteCameraJpeg(path("camera.jpg"), true);
    for (const char* name : {"q.tif", "q.tiff", "q.tif32"}) {
        SCOPED_TRACE(name);
        CStderrCapture capture;
        const bool ok = Save(name, path("camera.jpg"));
        const QByteArray printed = capture.Finish();
        ASSERT_TRUE(ok);
        EXPECT_FALSE(printed.contains("TIFFFieldWithTag")) << printed.left(300).toStdString();
        EXPECT_FALSE(printed.contains("unknown tag")) << printed.left(300).toStdString();
        const SReadBack back = ReadBack(RW::TargetPath(path(name)));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.exifValue("Exif.Photo.LensModel"), "Lumicam 50mm");
        EXPECT_EQ(back.exifValue("Exif.Photo.BodySerialNumber"), "0042");
        EXPECT_EQ(back.exifValue("Exif.Photo.ExposureMode"), "1");
    }
}

// The metadata go into the file before it replaces the old one: a PNG or
// JPEG 2000 result (and a JPEG result given its IPTC character set) that
// cannot be written whole leaves the old file as it was.
TEST_F(ResultMetadataTest, AFailedWriteOfAResultWithMetadataKeepsTheOldFile)
{
    WriteCameraJpeg(path("camera.jpg"), true);
    for (const char* name : {"f.png", "f.jp2", "f.jpg"}) {
        SCOPED_TRACE(name);
        const QByteArray old("the old file");
        {
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        RW::SWriteFault fault;
        fault.iShortWrite = 0;
        RW::SetWriteFaultForTesting(fault);
        const bool ok = Save(name, path("camera.jpg"));
        RW::SetWriteFaultForTesting(RW::SWriteFault());
        EXPECT_FALSE(ok);
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        EXPECT_EQ(QDir(m_Dir.path()).entryList(QDir::Files | QDir::Hidden).filter(name).size(), 1);
    }
}

// The declaration goes before the records of the APP13 segment, whose
// lengths grow with it; a file without such a segment stays as it is.
TEST(IptcDeclarationTest, RecordIsInsertedIntoTheSegment)
{
    const QByteArray record = IptcCharacterSetRecord(QByteArray(kUtf8.c_str()));
    EXPECT_EQ(record, QByteArray("\x1c\x01\x5a\x00\x03\x1b%G", 8));
    EXPECT_TRUE(IptcCharacterSetRecord(QByteArray()).isEmpty());
    for (const char* city : {"Bern", "Basel"}) { // an even and an odd length of records
        SCOPED_TRACE(city);
        FIBITMAP* dib = FreeImage_Allocate(8, 8, 24);
        ASSERT_TRUE(dib);
        RW::add_tag(FIMD_IPTC, dib, "City", city);
        FIMEMORY* memory = FreeImage_OpenMemory();
        ASSERT_TRUE(FreeImage_SaveToMemory(FIF_JPEG, dib, memory, 0));
        BYTE* data = nullptr;
        DWORD size = 0;
        ASSERT_TRUE(FreeImage_AcquireMemory(memory, &data, &size));
        QByteArray jpeg(reinterpret_cast<const char*>(data), qsizetype(size));
        FreeImage_CloseMemory(memory);
        FreeImage_Unload(dib);
        ASSERT_TRUE(InsertIptcRecordIntoJpeg(jpeg, record));
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
        image->readMetadata();
        const Exiv2::IptcData& iptc = image->iptcData();
        ASSERT_NE(iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet")), iptc.end());
        EXPECT_EQ(iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"))->toString(), kUtf8);
        EXPECT_EQ(iptc.findKey(Exiv2::IptcKey("Iptc.Application2.City"))->toString(), city + std::string(1, '\0'));
        FIMEMORY* back = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(jpeg.data()), DWORD(jpeg.size()));
        FIBITMAP* read = FreeImage_LoadFromMemory(FIF_JPEG, back, 0);
        EXPECT_TRUE(read);
        FreeImage_Unload(read);
        FreeImage_CloseMemory(back);
    }
    QByteArray plain("\xff\xd8\xff\xd9", 4);
    EXPECT_FALSE(InsertIptcRecordIntoJpeg(plain, record));
    EXPECT_EQ(plain, QByteArray("\xff\xd8\xff\xd9", 4));
}
