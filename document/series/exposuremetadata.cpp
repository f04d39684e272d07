// Metadata and EXIF of an exposure: the browsable tables per metadata model,
// the picked-out camera values, capture time, GPS texts and file names.

#include "document/series/exposure.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/resultmetadata.h"
#include "document/loader/tiffmetadata.h"
#include "document/startuplog.h"

#include "engine/core/settings.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

struct ModelTitle {
    FREE_IMAGE_MDMODEL model;
    const char* title; // nullptr: the camera make followed by " Makernote"
};

const ModelTitle kModels[] = {
    {FIMD_COMMENTS, "Comments"},
    {FIMD_EXIF_MAIN, "Exif - main info"},
    {FIMD_EXIF_EXIF, "Exif - advanced info"},
    {FIMD_EXIF_GPS, "Exif GPS"},
    {FIMD_EXIF_INTEROP, "Exif interoperability"},
    {FIMD_EXIF_MAKERNOTE, nullptr},
    {FIMD_IPTC, "IPTC/NAA"},
    {FIMD_GEOTIFF, "GEOTIFF"},
};

// The photographic shutter value nearest to D (1/D seconds).
int snapShutter(int D)
{
    struct Range {
        int from, to, step, tolerance;
    };
    static const Range kRanges[] = {
        {10, 100, 5, 2}, {100, 200, 10, 4}, {200, 500, 25, 12}, {500, 1000, 50, 24}, {1000, 10000, 500, 249},
    };
    for (const Range& r : kRanges)
        for (int c = r.from; c <= r.to; c += r.step)
            if (c - r.tolerance <= D && D <= c + r.tolerance)
                D = c;
    return D;
}

// A float as an int, clamped to the int range first (NaN gives 0).
int clampToInt(float v)
{
    if (!(v > -2147483648.0f))
        return v != v ? 0 : -2147483647 - 1;
    if (v >= 2147483648.0f)
        return 2147483647;
    return int(v);
}

// The name of a camera data tag of a later EXIF version, which the image
// library knows only by its number ("Tag 0x9010"); the library's key for
// every other.
QString TagName(FREE_IMAGE_MDMODEL model, FITAG* tag, const QString& key)
{
    static const struct {
        WORD id;
        const char* name;
    } kLaterTags[] = {
        {0x9010, "OffsetTime"},          {0x9011, "OffsetTimeOriginal"}, {0x9012, "OffsetTimeDigitized"},
        {0x9400, "Temperature"},         {0x9401, "Humidity"},           {0x9402, "Pressure"},
        {0x9403, "WaterDepth"},          {0x9404, "Acceleration"},       {0x9405, "CameraElevationAngle"},
        {0xA430, "CameraOwnerName"},     {0xA431, "BodySerialNumber"},   {0xA432, "LensSpecification"},
        {0xA435, "LensSerialNumber"},    {0xA460, "CompositeImage"},     {0xA461, "SourceImageNumberOfCompositeImage"},
        {0xA462, "SourceExposureTimesOfCompositeImage"},                 {0xA500, "Gamma"},
    };
    if (model != FIMD_EXIF_EXIF || !key.startsWith(QLatin1String("Tag 0x")))
        return key;
    const WORD id = FreeImage_GetTagID(tag);
    for (const auto& later : kLaterTags)
        if (later.id == id)
            return QLatin1String(later.name);
    return key;
}

// FreeImage prints a tag into one buffer of its own for the whole program:
// two photographs read at once (the batch's decoder and the series before
// it) would read each other's texts, or a buffer the other has just
// replaced. The text is copied before the next print.
QString tagText(FREE_IMAGE_MDMODEL model, FITAG* tag)
{
    static std::mutex printing;
    std::lock_guard<std::mutex> lock(printing);
    const char* text = FreeImage_TagToString(model, tag, nullptr);
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

QString CExposure::RewriteExposureTime(const QString& value, float* seconds)
{
    const int slash = value.indexOf('/');
    const int space = value.lastIndexOf(' ');
    const int n = (slash < 0 ? value : value.left(slash)).toInt();
    const int d = (slash < 0 ? value.left(space < 0 ? 0 : space)
                             : value.mid(slash + 1, space > slash ? space - slash - 1 : -1))
                      .toInt();
    const QString unit = space < 0 ? QString() : value.mid(space + 1);
    QString text = value;
    if (n > 0 && d > 0) {
        const float t = float(n) / float(d);
        if (n < d)
            text = QString::asprintf("1/%i ", snapShutter(clampToInt(1.0f / t))) + unit;
        else
            text = QString::asprintf("%i ", clampToInt(t)) + unit;
    }
    if (seconds) {
        if (n != 0 && d != 0)
            *seconds = float(n) / float(d);
        else if (n != 0)
            *seconds = 0.0f;
        else
            *seconds = float(d);
    }
    return text;
}

qint64 CExposure::ParseDateTime(const QString& value)
{
    QString text = value.trimmed();
    text.replace(' ', ':');
    const QStringList parts = text.split(':');
    if (parts.size() != 6)
        return -1;
    int field[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        field[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return -1;
    }
    const int year = field[0], month = field[1], day = field[2];
    const int hour = field[3], minute = field[4], second = field[5];
    static const int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1980 || year > 2054 || month < 1 || month > 12)
        return -1;
    const bool leap = year % 4 == 0;
    const int monthLength = kMonthLength[month - 1] + ((leap && month == 2) ? 1 : 0);
    if (day < 1 || day > monthLength || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return -1;
    qint64 days = 365LL * (year - 1980);
    for (int y = 1980; y < year; ++y)
        if (y % 4 == 0)
            ++days;
    if (leap && month >= 3)
        ++days;
    for (int m = 0; m < month - 1; ++m)
        days += kMonthLength[m];
    return (days + day - 1) * 86400LL + hour * 3600LL + minute * 60LL + second;
}

QString CExposure::GPSValue(const QString& ref, const QString& coordinate)
{
    if (coordinate.isEmpty())
        return ref;
    // Degrees, minutes and seconds with hundredths, "48:08:12.34"; the
    // library prints single-digit minutes and seconds without a leading zero
    // and degrees up to 180.
    const QStringList parts = coordinate.split(':');
    const int deg = parts.value(0).trimmed().toInt();
    const int min = parts.value(1).trimmed().toInt();
    const QString secText = parts.value(2).trimmed();
    const int dot = secText.indexOf('.');
    const int sec = (dot < 0 ? secText : secText.left(dot)).toInt();
    QString frac = dot < 0 ? QString() : secText.mid(dot + 1);
    frac = (frac + "00").left(2);
    const int hundredths = frac.toInt();
    const float value = float(hundredths) / 360000.0f + (float(sec) / 3600.0f + (float(min) / 60.0f + float(deg)));
    return ref + QString("%1").arg(double(value), 0, 'g', 6);
}

QString CExposure::GetGPSNSvalue() const
{
    return GPSValue(m_strGPSLatitudeRef, m_strGPSLatitude);
}

QString CExposure::GetGPSWEvalue() const
{
    return GPSValue(m_strGPSLongitudeRef, m_strGPSLongitude);
}

QString CExposure::ExtractFileName(const QString& path)
{
    const QString back = path.section('\\', -1);
    const QString slash = path.section('/', -1);
    return back.length() < slash.length() ? back : slash;
}

void CExposure::SetFilePath(const QString& path)
{
    m_strFilePath = path;
    m_strFileName = ExtractFileName(path);
}

const QMap<unsigned int, QString>& CExposure::GetExif()
{
    if (!m_bExifLoaded)
        LoadExif();
    return m_mapMetadataTables;
}

namespace {

// The metadata read from a photograph's file, kept in mind so that opening
// the same photograph again (a restored undo point, a project of it) takes
// them from memory instead of reading the file again: its tables and what
// they set on the exposure. Taken while the file is unchanged (length and
// time) or gone.
struct SExifRead {
    QString path;
    qint64 size = -1;
    qint64 modified = 0;
    QMap<unsigned int, QString> titles;
    QMap<unsigned int, QString> tables;
    std::optional<float> exposureTime;
    std::optional<int> iso;
    std::optional<QString> model;
    QString gps[4]; // latitude ref, longitude ref, latitude, longitude; empty: not set
};

struct SExifReads {
    std::mutex mutex;
    std::vector<SExifRead> reads; // the newest last
    static constexpr size_t kKept = 4;
};

SExifReads& exifReads()
{
    static SExifReads s_reads;
    return s_reads;
}

// What the parsing of the file being read sets, noted as it goes.
thread_local SExifRead* t_pExifRead = nullptr;

// The file's length and modification time (nanoseconds); false when it is
// not there.
bool fileStamp(const QByteArray& path, qint64& size, qint64& modified)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    size = qint64(st.st_size);
    modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// A RAW file's metadata: its own, the ones its results carry (see
// TakeRawFilesOwnMetadata), on a bitmap of one pixel; its preview's where
// Exiv2 finds no camera data of its own, read as the loader reads the file
// (the image library decodes the whole sensor where the file holds no
// preview: a file the loader refuses, a project's photograph replaced by
// one, gives none). Null for none.
FIBITMAP* RawFilesMetadata(const QByteArray& path)
{
    if (FIBITMAP* own = FreeImage_Allocate(1, 1, 24)) {
        {
            const CLeftOutNotesQuiet shown; // read to be shown, not to be written
            TakeRawFilesOwnMetadata(own, path.constData());
        }
        if (FreeImage_GetMetadataCount(FIMD_EXIF_RAW, own) > 0) {
            ReadExifRawIntoModels(own);
            return own;
        }
        FreeImage_Unload(own);
    }
    if (!CLoadThread::SafeToLoad(path, FIF_RAW))
        return nullptr;
    return CLoadThread::LoadFile(FIF_RAW, path.constData(), RAW_PREVIEW);
}

} // namespace

void CExposure::LoadExif()
{
    const double start = MP_UI_GetActualTime();
    const QByteArray path = QFile::encodeName(m_strFilePath);
    SExifRead read;
    read.path = m_strFilePath;
    const bool stamped = fileStamp(path, read.size, read.modified);
    {
        SExifReads& kept = exifReads();
        std::lock_guard<std::mutex> lock(kept.mutex);
        for (auto it = kept.reads.rbegin(); it != kept.reads.rend(); ++it) {
            if (it->path != m_strFilePath || (stamped && (it->size != read.size || it->modified != read.modified)))
                continue;
            m_mapMetadataTitles = it->titles;
            m_mapMetadataTables = it->tables;
            if (it->exposureTime)
                SetExposureTime(*it->exposureTime);
            if (it->iso)
                SetISOSpeedRatings(*it->iso);
            if (it->model)
                SetCameraModel(*it->model);
            SetGPSData(it->gps[0], it->gps[1], it->gps[2], it->gps[3]);
            m_bExifLoaded = true;
            return;
        }
    }
    t_pExifRead = &read;
    const FREE_IMAGE_FORMAT fif = CLoadThread::ReadableFormat(path);
    if (fif != FIF_UNKNOWN) {
        FIBITMAP* bitmap = nullptr;
        // Only the metadata are read: JPEG, PNG and TIFF without decoding
        // their pixels (GIF cannot skip them: it is read as the loader
        // reads it, checked, its first image alone where the file holds
        // much else).
        // A JPEG file FreeImage cannot read safely (see
        // JpegSafeForFreeImage) gives none; a RAW file, see
        // RawFilesMetadata. (The file may never have passed the loader: a
        // project's photograph is read for its metadata alone.)
        if (fif == FIF_JPEG && !JpegSafeForFreeImage(path.constData(), CLoadThread::kMaxPixels))
            bitmap = nullptr;
        else if (fif == FIF_JPEG || fif == FIF_PNG || fif == FIF_TIFF)
            bitmap = CLoadThread::LoadFile(fif, path.constData(), FIF_LOAD_NOPIXELS);
        else if (fif == FIF_GIF)
            bitmap = CLoadThread::SafeToLoad(path, fif) ? CLoadThread::LoadFile(fif, path.constData(), 0) : nullptr;
        else if (fif == FIF_RAW)
            bitmap = RawFilesMetadata(path);
        if (bitmap && fif == FIF_TIFF) {
            RepairTiffIptc(bitmap);
            RepairTiffRationals(bitmap, path.constData());
        }
        if (bitmap) {
            ParseExif(bitmap);
            FreeImage_Unload(bitmap);
        }
    }
    t_pExifRead = nullptr;
    m_bExifLoaded = true;
    if (stamped) {
        read.titles = m_mapMetadataTitles;
        read.tables = m_mapMetadataTables;
        SExifReads& kept = exifReads();
        std::lock_guard<std::mutex> lock(kept.mutex);
        std::erase_if(kept.reads, [&](const SExifRead& r) { return r.path == read.path; });
        if (kept.reads.size() >= SExifReads::kKept)
            kept.reads.erase(kept.reads.begin());
        kept.reads.push_back(std::move(read));
    }
    std::printf("%11.4f ms LoadExif()\n", MP_UI_CalcTimeDifference(start));
}

void CExposure::ParseExif(FIBITMAP* bitmap)
{
    if (!bitmap)
        return;
    for (const ModelTitle& m : kModels) {
        if (FreeImage_GetMetadataCount(m.model, bitmap) == 0)
            continue;
        QByteArray title;
        if (m.title) {
            title = m.title;
        } else {
            FITAG* make = nullptr;
            if (FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Make", &make) && make)
                title = tagText(FIMD_EXIF_MAIN, make).toUtf8();
            title = (title + " Makernote").trimmed(); // without a make: "Makernote"
        }
        ParseMetadata(bitmap, title.constData(), m.model);
    }
}

void CExposure::ParseMetadata(FIBITMAP* bitmap, const char* title, FREE_IMAGE_MDMODEL model)
{
    FITAG* tag = nullptr;
    FIMETADATA* search = FindFirstTag(model, bitmap, &tag);
    const unsigned int key = unsigned(model);
    if (!search) {
        m_mapMetadataTitles[key] = QString();
        m_mapMetadataTables[key] = QString();
        return;
    }
    const QString sectionTitle = QString::fromUtf8(title ? title : "");
    // The image library splits a maker note's arrays (a Canon note's camera
    // settings, shot info, ...) into tags "Array:Name" numbered in order, and
    // hands every entry after one with a description that same description
    // ("Focal Units per mm" on the aperture, the flash, the colour tone...).
    // An entry whose description is the one of the entry before it in its
    // array shows none.
    std::map<unsigned, QByteArray> arrayDescriptions;
    if (model == FIMD_EXIF_MAKERNOTE) {
        FITAG* entry = tag;
        do {
            const char* entryKey = FreeImage_GetTagKey(entry);
            const char* description = FreeImage_GetTagDescription(entry);
            if (entryKey && description && std::strchr(entryKey, ':'))
                arrayDescriptions[FreeImage_GetTagID(entry)] = description;
        } while (FreeImage_FindNextMetadata(search, &entry));
        FreeImage_FindCloseMetadata(search);
        search = FreeImage_FindFirstMetadata(model, bitmap, &tag);
    }
    const auto staleDescription = [&](FITAG* entry, const char* description) {
        const char* entryKey = FreeImage_GetTagKey(entry);
        if (!description || !entryKey || !std::strchr(entryKey, ':'))
            return false;
        const unsigned id = FreeImage_GetTagID(entry);
        const auto before = arrayDescriptions.find(id - 1);
        return id > 0 && before != arrayDescriptions.end() && before->second == description;
    };
    QString table = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\">";
    do {
        const QString printed = tagText(model, tag);
        QString value = printed;
        const char* keyText = FreeImage_GetTagKey(tag);
        const QString tagKey = TagName(model, tag, QString::fromUtf8(keyText ? keyText : ""));
        if (tagKey == "ExposureTime") {
            float seconds = 0.0f;
            value = RewriteExposureTime(printed, &seconds);
            SetExposureTime(seconds);
            if (t_pExifRead)
                t_pExifRead->exposureTime = seconds;
        } else if (tagKey == "ISOSpeedRatings") {
            SetISOSpeedRatings(printed.toInt());
            if (t_pExifRead)
                t_pExifRead->iso = printed.toInt();
        } else if (tagKey == "Model") {
            SetCameraModel(printed);
            if (t_pExifRead)
                t_pExifRead->model = printed;
        } else if (tagKey == "GPSLatitudeRef") {
            SetGPSData(printed, QString(), QString(), QString());
            if (t_pExifRead && !printed.isEmpty())
                t_pExifRead->gps[0] = printed;
        } else if (tagKey == "GPSLongitudeRef") {
            SetGPSData(QString(), printed, QString(), QString());
            if (t_pExifRead && !printed.isEmpty())
                t_pExifRead->gps[1] = printed;
        } else if (tagKey == "GPSLatitude") {
            SetGPSData(QString(), QString(), printed, QString());
            if (t_pExifRead && !printed.isEmpty())
                t_pExifRead->gps[2] = printed;
        } else if (tagKey == "GPSLongitude") {
            SetGPSData(QString(), QString(), QString(), printed);
            if (t_pExifRead && !printed.isEmpty())
                t_pExifRead->gps[3] = printed;
        }
        // Texts from the file are shown as text, never as markup.
        const char* description = FreeImage_GetTagDescription(tag);
        if (staleDescription(tag, description))
            description = nullptr;
        if (description)
            table += QString("<TR><TD width=\"125\">%1</TD><TD width=\"200\">%2</TD><TD width=\"200\">%3</TD></TR>")
                         .arg(tagKey.toHtmlEscaped(), value.toHtmlEscaped(),
                              QString::fromUtf8(description).toHtmlEscaped());
        else
            table += QString("<TR><TD width=\"125\">%1</TD><TD width=\"200\">%2</TD><TD width=\"200\">&nbsp;</TD></TR>")
                         .arg(tagKey.toHtmlEscaped(), printed.toHtmlEscaped());
    } while (FreeImage_FindNextMetadata(search, &tag));
    FreeImage_FindCloseMetadata(search);
    table += "</table>";
    m_mapMetadataTitles[key] = sectionTitle;
    m_mapMetadataTables[key] = table;
}

void CExposure::SetDateTime(FIBITMAP* bitmap)
{
    m_iDateTime = -1;
    FITAG* tag = nullptr;
    if (!bitmap || !FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "DateTime", &tag) || !tag)
        return;
    m_iDateTime = ParseDateTime(tagText(FIMD_EXIF_MAIN, tag));
}
