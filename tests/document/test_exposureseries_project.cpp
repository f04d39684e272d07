// The series' part of a project: keys, data files, safe writes and reads of
// hostile files.

#include "seriesfixture.h"
#include "fifowatch.h"
#include "killedsave.h"
#include "smalldisk.h"

#include "document/packedbuffer.h"
#include "document/series/takeover.h"
#include "engine/core/precoding.h"
#include "tests/photos.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

class SeriesProjectTest : public SeriesTest {
protected:
    void SetUp() override
    {
        SeriesTest::SetUp();
        MP_UI_SetPreviewSize(0.2f);
        MP_UI_SetBufferCompressionMode(0);
        TakeOver::ForgetKeptFiles(); // no test takes over another's files
        folder = path("data");
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override
    {
        TakeOver::ForgetKeptFiles();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SeriesTest::TearDown();
    }

    std::unique_ptr<CExposureSeries> series(int w = 640, int h = 520)
    {
        auto s = std::make_unique<CExposureSeries>(false);
        CExposure* e = exposureOf(rgb8(w, h, [](int x, int y) { return unsigned(x * 2654435761u ^ y * 40503u); }),
                                  "IMG_0001.tif")
                           .release();
        e->m_strFilePath = "/photos/IMG_0001.tif";
        e->m_fGlobalWeight = 0.75f;
        e->m_fExposureValue = 0.5f;
        e->m_fAvgLuminance = 0.42f;
        for (size_t i = 0; i < e->PixelCount(); ++i)
            e->m_psMWeightBuffer[i] = short(int(i % 4001) - 2000);
        fill(*s, {e});
        s->SetMaster(e);
        return s;
    }

    QString ini() const { return path("project.ini"); }
    QString cmap() const { return folder + "/CMap0000.dat"; }
    QString mwmap() const { return folder + "/MWMap0000.dat"; }

    bool saveTo(const CExposureSeries& s)
    {
        QSettings settings(ini(), QSettings::IniFormat);
        return s.SaveProject(settings, folder);
    }
    bool loadInto(CExposureSeries& s)
    {
        QSettings settings(ini(), QSettings::IniFormat);
        return s.LoadProject(settings, folder);
    }
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QString folder;
};

TEST_F(SeriesProjectTest, SaveWritesTheKeysAndRawDataFiles)
{
    auto s = series();
    ASSERT_TRUE(saveTo(*s));
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_EQ(settings.allKeys().size(), 14);
    EXPECT_EQ(settings.value("ExposureSeries/Size").toInt(), 1);
    EXPECT_EQ(settings.value("ExposureSeries/Width").toInt(), 640);
    EXPECT_EQ(settings.value("ExposureSeries/Height").toInt(), 520);
    EXPECT_EQ(settings.value("Exposure0000/FileName").toString(), "IMG_0001.tif");
    EXPECT_EQ(settings.value("Exposure0000/FilePath").toString(), "/photos/IMG_0001.tif");
    EXPECT_TRUE(settings.value("Exposure0000/Master").toBool());
    EXPECT_FLOAT_EQ(settings.value("Exposure0000/GlobalWeight").toFloat(), 0.75f);
    EXPECT_EQ(QFileInfo(cmap()).size(), 640 * 520 * 6);
    EXPECT_EQ(QFileInfo(mwmap()).size(), 640 * 520 * 2);
    EXPECT_TRUE(progress.HasMessage("Projekt gespeichert", 9, 0));

    // Loading into a fresh series gives the image and the manual map back.
    CExposureSeries t(false);
    ASSERT_TRUE(loadInto(t));
    ASSERT_EQ(t.m_vExposures.size(), 1);
    const CExposure* a = s->m_vExposures.first();
    const CExposure* b = t.m_vExposures.first();
    EXPECT_EQ(t.m_pMaster, b);
    EXPECT_EQ(b->m_strFileName, "IMG_0001.tif");
    EXPECT_FLOAT_EQ(b->m_fAvgLuminance, 0.42f);
    EXPECT_EQ(std::memcmp(a->m_pusBuffer, b->m_pusBuffer, a->PixelCount() * 6), 0);
    EXPECT_EQ(std::memcmp(a->m_psMWeightBuffer, b->m_psMWeightBuffer, a->PixelCount() * 2), 0);
    EXPECT_EQ(b->m_uiPreviewWidth, s->m_uiPreviewWidth);
    EXPECT_TRUE(progress.HasMessage("Projekt geladen", 10, 0));
}

TEST_F(SeriesProjectTest, SyntheticFirstAndEmptySeriesWriteNoImageAndDropStaleFiles)
{
    write(cmap(), "stale");
    write(cmap() + ".pieces", "stale");
    write(mwmap(), "stale");
    auto s = series();
    s->m_vExposures.first()->m_bSynthetic = true;
    ASSERT_TRUE(saveTo(*s));
    EXPECT_FALSE(QFileInfo::exists(cmap()));
    EXPECT_FALSE(QFileInfo::exists(cmap() + ".pieces"));
    EXPECT_EQ(QFileInfo(mwmap()).size(), 640 * 520 * 2);

    QFile::remove(ini());
    write(cmap(), "stale");
    write(mwmap() + ".pieces", "stale");
    CExposureSeries empty(false);
    empty.m_uiWidth = 10;
    ASSERT_TRUE(saveTo(empty));
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_EQ(settings.allKeys().size(), 6);
    EXPECT_EQ(settings.value("ExposureSeries/Size").toInt(), 0);
    EXPECT_FALSE(QFileInfo::exists(cmap()));
    EXPECT_FALSE(QFileInfo::exists(mwmap()));
    EXPECT_FALSE(QFileInfo::exists(mwmap() + ".pieces"));
}

TEST_F(SeriesProjectTest, LoadOfAnEmptySeriesSetsTheSizesAndFactor)
{
    {
        QSettings settings(ini(), QSettings::IniFormat);
        settings.setValue("ExposureSeries/Size", 0);
        settings.setValue("ExposureSeries/Width", 800);
        settings.setValue("ExposureSeries/Height", 600);
        settings.setValue("ExposureSeries/WidthPrev", 400);
        settings.setValue("ExposureSeries/HeightPrev", 300);
        settings.setValue("ExposureSeries/ScalingFactor", 0.5f);
    }
    CExposureSeries s(false);
    EXPECT_TRUE(loadInto(s));
    EXPECT_TRUE(s.m_vExposures.isEmpty());
    EXPECT_EQ(s.m_uiWidth, 800u);
    EXPECT_EQ(s.m_uiPreviewHeight, 300u);
    EXPECT_FLOAT_EQ(MP_UI_GetPreviewScalingFactor(), 0.5f);
}

TEST_F(SeriesProjectTest, SaveIntoAnUnwritableFolderReportsTheFileError)
{
    auto s = series();
    // A folder below a plain file cannot be written, not even by root.
    write(path("plain"), "x");
    folder = path("plain") + "/data";
    EXPECT_FALSE(saveTo(*s));
    EXPECT_TRUE(progress.HasMessage("Dateifehler: Eine Datei konnte nicht geschrieben werden", 9, 2));
    EXPECT_FALSE(progress.HasMessage("Projekt gespeichert", 9, 0));
}

TEST_F(SeriesProjectTest, FailedSaveLeavesTheOldFilesWhole)
{
    auto s = series();
    ASSERT_TRUE(saveTo(*s));
    const QByteArray before = read(cmap());
    // The weight file's place is taken by a folder: its write fails.
    ASSERT_TRUE(QFile::remove(mwmap()));
    ASSERT_TRUE(QDir().mkpath(mwmap()));
    s->m_vExposures.first()->m_pusBuffer[0] ^= 0x5555;
    s->m_vExposures.first()->m_bSynthetic = true; // would drop the image file after a good save
    progress.Clear();
    EXPECT_FALSE(saveTo(*s));
    EXPECT_TRUE(progress.HasMessage("Dateifehler: Eine Datei konnte nicht geschrieben werden", 9, 2));
    EXPECT_EQ(read(cmap()), before);
}

// A data file on a disk that fills up (1 MB tmpfs, 0 to 8 KB left), under and
// over the file's 16 KB write buffer, packed and not: either the whole file is
// written, or the write fails and the old file stays byte-identical, with
// nothing left beside it. A buffered write whose flush failed at the commit
// used to commit a cut or empty file and report success.
TEST_F(SeriesProjectTest, DataFileOnAFullDiskIsWholeOrNotWritten)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString file = disk.path("CMap0000.dat");
    int failed = 0;
    for (int packed : {0, 1}) {
        for (const int size : {6000, 40000}) {
            for (qint64 free : {qint64(0), qint64(4096), qint64(8192)}) {
                SCOPED_TRACE(testing::Message() << size << " bytes, packed " << packed << ", " << free << " bytes free");
                MP_UI_SetBufferCompressionMode(packed);
                QFile::remove(disk.path("filler"));
                write(file, "the old file");
                ASSERT_TRUE(disk.leaveFree(free));
                const QStringList entries = disk.entries();
                // Noise that packs badly.
                QByteArray data(size, Qt::Uninitialized);
                unsigned state = 12345u;
                for (char& c : data) {
                    state = state * 1103515245u + 12345u;
                    c = char(state >> 24);
                }
                const bool error = CExposureSeries::SaveDataBuffer(data.constData(), unsigned(size), file);
                if (error) {
                    ++failed;
                    EXPECT_EQ(read(file), QByteArray("the old file"));
                } else {
                    QByteArray back(size, Qt::Uninitialized);
                    EXPECT_FALSE(CExposureSeries::LoadDataBuffer(back.data(), unsigned(size), file));
                    EXPECT_EQ(back, data);
                }
                EXPECT_EQ(disk.entries(), entries);
            }
        }
    }
    MP_UI_SetBufferCompressionMode(0);
    EXPECT_GT(failed, 0);
}

// A data file replaced by a save killed at any instant, packed and not:
// the file reads back as exactly the old buffer or exactly the new one.
TEST_F(SeriesProjectTest, ADataFileSaveKilledAtAnyInstantReadsOldOrNew)
{
    const QString file = cmap();
    const unsigned size = 3u << 20;
    QByteArray older(int(size), Qt::Uninitialized);
    QByteArray newer(int(size), Qt::Uninitialized);
    unsigned state = 777u;
    for (int i = 0; i < int(size); ++i) {
        state = state * 1103515245u + 12345u;
        older[i] = char(state >> 24);
        newer[i] = char((state >> 16) & 0x0f); // packs better, so the files differ in length too
    }
    for (int packed : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "packed " << packed);
        MP_UI_SetBufferCompressionMode(packed);
        const auto save = [&] { CExposureSeries::SaveDataBuffer(newer.constData(), size, file); };
        ASSERT_FALSE(CExposureSeries::SaveDataBuffer(older.constData(), size, file));
        const long long length = WholeSaveLength([&](long long us) { return RunKilledAfter(save, us); });
        ASSERT_GE(length, 0);
        int olds = 0;
        int news = 0;
        QByteArray back(int(size), Qt::Uninitialized);
        for (const long long at : KillInstants(length, 40, 20261215u)) {
            SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
            ASSERT_FALSE(CExposureSeries::SaveDataBuffer(older.constData(), size, file));
            ASSERT_TRUE(RunKilledAfter(save, at));
            ASSERT_FALSE(CExposureSeries::LoadDataBuffer(back.data(), size, file));
            if (back == older)
                ++olds;
            else if (back == newer)
                ++news;
            else
                ADD_FAILURE() << "neither the old nor the new buffer";
        }
        EXPECT_GT(olds, 0);
        EXPECT_GT(news, 0);
    }
    MP_UI_SetBufferCompressionMode(0);
}

// A project as every earlier save wrote it (each data file one qCompress
// stream, no index beside it) opens to the same picture and weights as the
// same project written in pieces; the files written in pieces read with
// plain qUncompress.
TEST_F(SeriesProjectTest, ProjectsOfEarlierSavesOpenUnchanged)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    host.saveMode = 8;
    auto s = series(1000, 800); // the image file takes three pieces
    ASSERT_TRUE(saveTo(*s));
    ASSERT_TRUE(QFileInfo(cmap() + ".pieces").isFile());
    CExposureSeries fromPieces(false);
    ASSERT_TRUE(loadInto(fromPieces));

    for (const QString& file : {cmap(), mwmap()}) {
        const QByteArray plain = qUncompress(read(file));
        ASSERT_FALSE(plain.isEmpty()) << file.toStdString();
        write(file, qCompress(plain, 1));
        QFile::remove(file + ".pieces");
    }
    CExposureSeries earlier(false);
    ASSERT_TRUE(loadInto(earlier));
    const CExposure* a = fromPieces.m_vExposures.first();
    const CExposure* b = earlier.m_vExposures.first();
    const size_t n = a->PixelCount();
    ASSERT_EQ(n, b->PixelCount());
    EXPECT_EQ(std::memcmp(a->m_pusBuffer, b->m_pusBuffer, n * 6), 0);
    EXPECT_EQ(std::memcmp(a->m_psMWeightBuffer, b->m_psMWeightBuffer, n * 2), 0);
    EXPECT_EQ(std::memcmp(a->m_psMWeightBuffer, s->m_vExposures.first()->m_psMWeightBuffer, n * 2), 0);
}

TEST_F(SeriesProjectTest, LossyPreCodingLeavesTheOpenImageAndTheFileDecodes)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    host.saveMode = 8;
    auto s = series();
    const CExposure* e = s->m_vExposures.first();
    std::vector<unsigned short> original(e->m_pusBuffer, e->m_pusBuffer + e->PixelCount() * 3);
    ASSERT_TRUE(saveTo(*s));
    EXPECT_EQ(std::memcmp(original.data(), e->m_pusBuffer, original.size() * 2), 0);

    std::vector<unsigned short> expected = original;
    ASSERT_EQ(MP_UI_ConvertToCompress(expected.data(), 640, 520, 8), 0);
    ASSERT_EQ(MP_UI_ConvertFromCompress(expected.data(), 640, 520, 8), 0);
    CExposureSeries t(false);
    ASSERT_TRUE(loadInto(t));
    EXPECT_EQ(std::memcmp(expected.data(), t.m_vExposures.first()->m_pusBuffer, expected.size() * 2), 0);
}

namespace {
void* failingAllocation(size_t)
{
    return nullptr;
}
} // namespace

// A pre-coding that needs a copy of the picture (the lossy modes) fails the
// save when no memory is left for it, and the old files stay; the lossless
// byte planes of projects and undo points are made without any such copy.
TEST_F(SeriesProjectTest, PreCodingOutOfMemoryFailsTheSaveAndKeepsTheOldFiles)
{
    MP_UI_SetBufferCompressionMode(1);
    host.saveMode = 8;
    auto s = series();
    ASSERT_TRUE(saveTo(*s));
    const QByteArray before = read(cmap());
    s->m_vExposures.first()->m_pusBuffer[0] ^= 0x0100; // not the picture saved
    s->m_vExposures.first()->PictureChanged();
    progress.Clear();
    MP_SetPrecodingScratchAllocator(&failingAllocation);
    EXPECT_FALSE(saveTo(*s));
    EXPECT_TRUE(progress.HasMessage("Es steht nicht genügend Arbeitsspeicher zur Verfügung.", 0, 2));
    EXPECT_FALSE(progress.HasMessage("Projekt gespeichert", 9, 0));
    EXPECT_EQ(read(cmap()), before);

    host.saveMode = 1;
    progress.Clear();
    EXPECT_TRUE(saveTo(*s));
    MP_SetPrecodingScratchAllocator(nullptr);
    CExposureSeries t(false);
    ASSERT_TRUE(loadInto(t));
    EXPECT_EQ(std::memcmp(s->m_vExposures.first()->m_pusBuffer, t.m_vExposures.first()->m_pusBuffer,
                          s->m_vExposures.first()->PixelCount() * 6),
              0);
}

TEST_F(SeriesProjectTest, HostileDataFilesAreRefusedAndLeaveTheSeriesEmpty)
{
    MP_UI_SetBufferCompressionMode(1);
    auto s = series();
    ASSERT_TRUE(saveTo(*s));
    const QByteArray good = read(cmap());
    const quint32 length = 640 * 520 * 6;
    QByteArray wrongHeader = good;
    wrongHeader[3] = char(wrongHeader[3] + 1);
    QByteArray notZlib = good.left(4) + QByteArray(good.size() - 4, 'x');
    QByteArray otherLength = qCompress(QByteArray(int(length) - 6, 'a'));
    otherLength.replace(0, 4, good.left(4)); // claims the right length, inflates short
    struct Case {
        const char* what;
        QByteArray bytes;
        bool remove;
    } cases[] = {
        {"truncated", good.left(good.size() / 2), false},
        {"padded", good + QByteArray(16, '\0'), false},
        {"wrong header", wrongHeader, false},
        {"not zlib", notZlib, false},
        {"short stream", otherLength, false},
        {"empty", QByteArray(), false},
        {"missing", QByteArray(), true},
    };
    for (const Case& c : cases) {
        if (c.remove)
            QFile::remove(cmap());
        else
            write(cmap(), c.bytes);
        progress.Clear();
        CExposureSeries t(false);
        EXPECT_FALSE(loadInto(t)) << c.what;
        EXPECT_TRUE(t.m_vExposures.isEmpty()) << c.what;
        EXPECT_EQ(t.m_pMaster, nullptr);
        EXPECT_TRUE(progress.HasMessage("Projekt could not be loaded", 10, 2)) << c.what;
        EXPECT_FALSE(progress.HasMessage("Projekt geladen", 10, 0)) << c.what;
    }
    // Raw files need their exact length.
    MP_UI_SetBufferCompressionMode(0);
    write(cmap(), QByteArray(int(length) - 1, '\0'));
    CExposureSeries t(false);
    EXPECT_FALSE(loadInto(t));
}

TEST_F(SeriesProjectTest, ImpossibleSizesAreRefusedBeforeAnyAllocation)
{
    auto s = series();
    ASSERT_TRUE(saveTo(*s));
    struct Case {
        int w, h, pw, ph;
    } cases[] = {{100000, 100000, 100, 100}, {-640, 520, 100, 100}, {640, -520, 100, 100},
                 {640, 520, 0, 100},         {640, 520, 641, 100}, {640, 520, 100, 521}};
    for (const Case& c : cases) {
        {
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue("ExposureSeries/Width", c.w);
            settings.setValue("ExposureSeries/Height", c.h);
            settings.setValue("ExposureSeries/WidthPrev", c.pw);
            settings.setValue("ExposureSeries/HeightPrev", c.ph);
        }
        CExposureSeries t(false);
        EXPECT_FALSE(loadInto(t)) << c.w << "x" << c.h << " " << c.pw << "x" << c.ph;
        EXPECT_TRUE(t.m_vExposures.isEmpty());
    }
}

namespace {
long peakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

// A project file that claims a far larger picture than its data files can
// hold (edited, or cut from another project) fails on the data files before
// buffers of gigabytes are made for it: the load says so, with no note of a
// lack of memory, and the shared render buffer keeps its size.
TEST_F(SeriesProjectTest, DataFilesTooSmallForTheSizesFailBeforeTheBuffersAreMade)
{
    for (int compression : {1, 0}) {
        SCOPED_TRACE(compression);
        MP_UI_SetBufferCompressionMode(compression);
        auto s = series();
        QFile::remove(ini());
        ASSERT_TRUE(saveTo(*s));
        {
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue("ExposureSeries/Width", 20000);
            settings.setValue("ExposureSeries/Height", 35000);
            settings.setValue("ExposureSeries/WidthPrev", 2000);
            settings.setValue("ExposureSeries/HeightPrev", 3500);
        }
        if (compression) {
            // The stored length made to match the claimed size.
            QByteArray bytes = read(cmap());
            const quint32 length = 20000u * 35000u * 6u;
            for (int i = 0; i < 4; ++i)
                bytes[i] = char(length >> (24 - 8 * i));
            write(cmap(), bytes);
        }
        const size_t renderBytes = IExposure::sm_stRGBABytes;
        const long peakBefore = peakResidentKiB();
        progress.Clear();
        CExposureSeries t(false);
        EXPECT_FALSE(loadInto(t));
        EXPECT_LT(peakResidentKiB() - peakBefore, 256L * 1024) << "KiB taken by the failed load";
        EXPECT_TRUE(t.m_vExposures.isEmpty());
        EXPECT_TRUE(progress.HasMessage("Projekt could not be loaded", 10, 2));
        EXPECT_FALSE(progress.HasMessage("Es steht nicht genügend Arbeitsspeicher zur Verfügung.", 0, 2));
        EXPECT_EQ(IExposure::sm_stRGBABytes, renderBytes);
    }
    MP_UI_SetBufferCompressionMode(0);
}

// Data files that are no files (a named pipe, a folder) fail the load at
// once instead of waiting for a writer that never comes.
TEST_F(SeriesProjectTest, DataFilesThatAreNoFilesFailWithoutWaiting)
{
    for (int compression : {0, 1}) {
        for (bool image : {true, false}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << (image ? " image" : " weights"));
            MP_UI_SetBufferCompressionMode(compression);
            auto s = series(64, 48);
            QFile::remove(ini());
            ASSERT_TRUE(saveTo(*s));
            progress.Clear();
            CExposureSeries t(false);
            CFifoWatch pipe({image ? cmap() : mwmap()});
            ASSERT_TRUE(pipe.Made());
            EXPECT_FALSE(loadInto(t));
            EXPECT_FALSE(pipe.Hung());
            EXPECT_TRUE(t.m_vExposures.isEmpty());
            EXPECT_TRUE(progress.HasMessage("Projekt could not be loaded", 10, 2));
        }
    }
    // A folder of that name.
    MP_UI_SetBufferCompressionMode(0);
    auto s = series(64, 48);
    ASSERT_TRUE(saveTo(*s));
    QFile::remove(cmap());
    ASSERT_TRUE(QDir().mkdir(cmap()));
    CExposureSeries t(false);
    EXPECT_FALSE(loadInto(t));
    QDir().rmdir(cmap());
}

TEST_F(SeriesProjectTest, BadFloatsTakeDefaultsAndQt4VariantsRead)
{
    auto s = series();
    ASSERT_TRUE(saveTo(*s));
    {
        QSettings settings(ini(), QSettings::IniFormat);
        settings.setValue("Exposure0000/GlobalWeight", std::numeric_limits<float>::quiet_NaN());
        settings.setValue("Exposure0000/ExposureValue", 7.5f);
        settings.setValue("Exposure0000/AvgLuminance", "nonsense");
        settings.remove("ExposureSeries/ScalingFactor");
    }
    CExposureSeries t(false);
    ASSERT_TRUE(loadInto(t));
    const CExposure defaults;
    const CExposure* e = t.m_vExposures.first();
    EXPECT_FLOAT_EQ(e->m_fGlobalWeight, defaults.m_fGlobalWeight);
    EXPECT_FLOAT_EQ(e->m_fExposureValue, 1.0f);
    EXPECT_FLOAT_EQ(e->m_fAvgLuminance, defaults.m_fAvgLuminance);
    EXPECT_FLOAT_EQ(MP_UI_GetPreviewScalingFactor(), float(t.m_uiPreviewWidth) / float(t.m_uiWidth));

    // A float written by Qt 4 (type 135 in a QDataStream of version 4.0): 0.25.
    QByteArray text = read(ini());
    text.replace(QByteArray("GlobalWeight=nan"), QByteArray());
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.close();
    {
        QSettings settings(ini(), QSettings::IniFormat);
        settings.remove("Exposure0000/GlobalWeight");
    }
    QByteArray body = read(ini());
    body.replace("[Exposure0000]\n", "[Exposure0000]\nGlobalWeight=\"@Variant(\\0\\0\\0\\x87>\\x80\\0\\0)\"\n");
    write(ini(), body);
    CExposureSeries u(false);
    ASSERT_TRUE(loadInto(u));
    EXPECT_FLOAT_EQ(u.m_vExposures.first()->m_fGlobalWeight, 0.25f);
}

// The program never saves its one photograph without the master flag or
// switched off (the exposure dock keeps the last one on). A project edited
// that way opens with the photograph as master and switched on: without the
// flag the photograph could be removed from its own document, and switched
// off it would give no result.
TEST_F(SeriesProjectTest, EditedFlagsOfTheOnlyPhotographAreMended)
{
    const char* keys[] = {"Exposure0000/Master", "Exposure0000/Active"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        auto s = series();
        ASSERT_TRUE(saveTo(*s));
        {
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue(key, false);
        }
        CExposureSeries t(false);
        ASSERT_TRUE(loadInto(t));
        ASSERT_EQ(t.m_vExposures.size(), 1);
        CExposure* e = t.m_vExposures.first();
        EXPECT_EQ(t.m_pMaster, e);
        EXPECT_TRUE(e->m_bMaster);
        EXPECT_TRUE(e->m_bActive);
        EXPECT_FLOAT_EQ(e->m_fGlobalWeight, 0.75f);
        EXPECT_TRUE(t.HDR(true, true));
        ASSERT_NE(t.m_pusBuffer, nullptr);
        // The main window removes with the master protected.
        t.Remove(e, true, false);
        EXPECT_EQ(t.m_vExposures.size(), 1);
    }
}

// A synthetic exposure is re-exposed from a loaded photograph of its series.
// The one exposure a project holds is always its photograph; edited to be
// synthetic (its image file kept, or gone as a synthetic save leaves it) it
// has nothing to be made from and used to open as a black picture. Such a
// project is refused as a damaged one, and nothing of it is kept.
TEST_F(SeriesProjectTest, AProjectWhoseOnlyExposureIsSyntheticIsRefused)
{
    const struct {
        const char* what;
        bool master;
        bool imageFile;
    } cases[] = {{"master, image file kept", true, true},
                 {"master, no image file", true, false},
                 {"no master, image file kept", false, true},
                 {"no master, no image file", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = series(64, 48);
        QFile::remove(ini());
        ASSERT_TRUE(saveTo(*s));
        {
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue("Exposure0000/Synthetic", true);
            settings.setValue("Exposure0000/Master", c.master);
        }
        if (!c.imageFile)
            ASSERT_TRUE(QFile::remove(cmap()));
        progress.Clear();
        CExposureSeries t(false);
        EXPECT_FALSE(loadInto(t));
        EXPECT_TRUE(t.m_vExposures.isEmpty());
        EXPECT_EQ(t.m_pMaster, nullptr);
        EXPECT_TRUE(progress.HasMessage("Projekt could not be loaded", 10, 2));
        EXPECT_FALSE(progress.HasMessage("Projekt geladen", 10, 0));
    }
}

// The global weight is a fraction 0..1 (the exposure dock's slider; the
// weight map takes 0.75 * weight + 0.25). A weight edited outside that is
// held to it; -1, the main window's marker, stays as it is.
TEST_F(SeriesProjectTest, GlobalWeightsFromTheFileAreHeldToTheirRange)
{
    auto s = series(64, 48);
    ASSERT_TRUE(saveTo(*s));
    const struct {
        const char* text;
        float loaded;
    } cases[] = {{"0", 0.0f},     {"0.2", 0.2f},  {"1", 1.0f},     {"1.5", 1.0f},  {"1e30", 1.0f},
                 {"3.4e38", 1.0f}, {"-0.25", 0.0f}, {"-7", 0.0f},    {"-1e30", 0.0f}, {"-1", -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        {
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue("Exposure0000/GlobalWeight", QString::fromLatin1(c.text));
        }
        CExposureSeries t(false);
        ASSERT_TRUE(loadInto(t));
        EXPECT_EQ(t.m_vExposures.first()->m_fGlobalWeight, c.loaded);
    }
}

// Damaged projects, made from a project this program wrote: the project file
// cut at random places or with values swapped for hostile ones, the data files
// cut, grown or with bytes changed, under every pre-coding. A load either
// gives a whole series or fails with the load's message and keeps nothing;
// it never crashes or reads past a buffer (run under the sanitizers to see).
TEST_F(SeriesProjectTest, RandomlyDamagedProjectsLoadWholeOrFailCleanly)
{
    const char* const hostile[] = {"",          "-1",         "0",          "1",      "2",
                                   "2147483647", "-2147483648", "4294967296", "nan",    "inf",
                                   "-inf",       "1e39",       "0.5",        "true",   "@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)",
                                   "a, b, c",    "@Invalid()", "999999",     "46341",  "65536"};
    const QString longText(100000, QLatin1Char('x'));
    unsigned state = 20261212u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int compression = 0; compression < 2; ++compression) {
        for (int mode : {1, 3, 4, 15}) {
            MP_UI_SetBufferCompressionMode(compression);
            host.saveMode = mode;
            auto s = series(61, 37);
            s->m_vExposures.first()->m_bSynthetic = false;
            QFile::remove(ini());
            ASSERT_TRUE(saveTo(*s));
            const QByteArray goodIni = read(ini());
            const QByteArray goodImage = read(cmap());
            const QByteArray goodWeights = read(mwmap());
            const QList<QByteArray> lines = goodIni.split('\n');
            for (int round = 0; round < 60; ++round) {
                QByteArray text = goodIni, image = goodImage, weights = goodWeights;
                switch (next() % 6) {
                case 0: // the project file cut short
                    text = goodIni.left(int(next() % unsigned(goodIni.size())));
                    break;
                case 1: { // one value replaced
                    QList<QByteArray> changed = lines;
                    const int i = int(next() % unsigned(changed.size()));
                    const int eq = int(changed[i].indexOf('='));
                    if (eq > 0) {
                        const unsigned pick = next() % (std::size(hostile) + 1);
                        changed[i] = changed[i].left(eq + 1) +
                                     (pick < std::size(hostile) ? QByteArray(hostile[pick]) : longText.toLatin1());
                    }
                    text = changed.join('\n');
                    break;
                }
                case 2: // the image cut short or grown
                    image = next() % 2 ? goodImage.left(int(next() % unsigned(goodImage.size() + 1)))
                                       : goodImage + QByteArray(int(next() % 64 + 1), char(next()));
                    break;
                case 3: // bytes of the image changed
                    for (int k = 0; k < 8; ++k)
                        image[int(next() % unsigned(image.size()))] = char(next());
                    break;
                case 4: // the weights cut short or changed
                    if (next() % 2)
                        weights = goodWeights.left(int(next() % unsigned(goodWeights.size())));
                    else
                        weights[int(next() % unsigned(weights.size()))] = char(next());
                    break;
                default: // a line dropped
                {
                    QList<QByteArray> changed = lines;
                    changed.removeAt(int(next() % unsigned(changed.size())));
                    text = changed.join('\n');
                }
                }
                write(ini(), text);
                write(cmap(), image);
                write(mwmap(), weights);
                progress.Clear();
                CExposureSeries t(false);
                const bool loaded = loadInto(t);
                const std::string what = "compression " + std::to_string(compression) + " mode " +
                                         std::to_string(mode) + " round " + std::to_string(round);
                if (loaded) {
                    EXPECT_TRUE(progress.HasMessage("Projekt geladen", 10, 0)) << what;
                    if (!t.m_vExposures.isEmpty()) {
                        const CExposure* e = t.m_vExposures.first();
                        EXPECT_EQ(e->m_uiWidth, t.m_uiWidth) << what;
                        EXPECT_TRUE(e->m_pusBuffer && e->m_psMWeightBuffer) << what;
                        EXPECT_TRUE(std::isfinite(e->m_fGlobalWeight)) << what;
                    }
                } else {
                    EXPECT_TRUE(t.m_vExposures.isEmpty()) << what;
                    EXPECT_TRUE(progress.HasMessage("Projekt could not be loaded", 10, 2)) << what;
                }
            }
        }
    }
    MP_UI_SetBufferCompressionMode(0);
}

namespace {
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
}
int linkCount(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_nlink) : 0;
}
} // namespace

// The data files of a picture unchanged since they were saved or read are
// those files again (linked, with the same index), not packed anew; a
// changed image gets a file of its own while the unchanged weight map is
// still taken over. Removing the folder the files came from leaves the
// other whole, and every folder reads back to its own picture.
TEST_F(SeriesProjectTest, AnUnchangedPictureIsTheFileSavedOrReadBefore)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    auto s = series(1000, 800); // the image file takes three pieces
    CExposure* e = s->m_vExposures.first();
    const size_t n = e->PixelCount();
    const std::vector<unsigned short> picture(e->m_pusBuffer, e->m_pusBuffer + n * 3);
    const QString first = folder;
    ASSERT_TRUE(saveTo(*s));
    folder = path("second");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(*s));
    for (const char* name : {"/CMap0000.dat", "/MWMap0000.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(inodeOf(folder + name), inodeOf(first + name));
    }
    EXPECT_EQ(read(cmap() + ".pieces"), read(first + "/CMap0000.dat.pieces"));
    ASSERT_FALSE(read(cmap() + ".pieces").isEmpty());
    ASSERT_TRUE(QDir(first).removeRecursively());
    CExposureSeries t(false);
    ASSERT_TRUE(loadInto(t));
    EXPECT_EQ(std::memcmp(t.m_vExposures.first()->m_pusBuffer, picture.data(), n * 6), 0);

    // One sample changed: the image is packed anew, the weight map taken over.
    const QString second = folder;
    e->m_pusBuffer[n * 3 / 2] ^= 0x0001;
    e->PictureChanged();
    folder = path("third");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(*s));
    EXPECT_NE(inodeOf(cmap()), inodeOf(second + "/CMap0000.dat"));
    EXPECT_EQ(inodeOf(mwmap()), inodeOf(second + "/MWMap0000.dat"));
    CExposureSeries u(false);
    ASSERT_TRUE(loadInto(u));
    EXPECT_EQ(std::memcmp(u.m_vExposures.first()->m_pusBuffer, e->m_pusBuffer, n * 6), 0);
    folder = second;
    CExposureSeries v(false);
    ASSERT_TRUE(loadInto(v));
    EXPECT_EQ(std::memcmp(v.m_vExposures.first()->m_pusBuffer, picture.data(), n * 6), 0);

    // Files read are taken over as well: the picture of the second folder,
    // read into a series of its own, saved again.
    folder = path("fourth");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(v));
    EXPECT_EQ(inodeOf(cmap()), inodeOf(second + "/CMap0000.dat"));
    EXPECT_EQ(inodeOf(mwmap()), inodeOf(second + "/MWMap0000.dat"));
}

// An undo point restored is removed with its folder, and the files the
// restore read are gone with it; the next point of the same picture takes
// them over all the same (copied from the files still held), not packed
// anew: with another compression level a new pack would give other bytes.
TEST_F(SeriesProjectTest, AnUnchangedPicturesFilesWhoseFolderWasRemovedAreCopiedNotPackedAgain)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    auto s = series(1000, 800); // the image file takes three pieces
    const CExposure* e = s->m_vExposures.first();
    const size_t n = e->PixelCount();
    ASSERT_TRUE(saveTo(*s));
    const QString restored = path("restored");
    folder = restored;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(*s));
    CExposureSeries t(false);
    ASSERT_TRUE(loadInto(t)); // the restore reads the point's files
    QByteArray files[4];
    int k = 0;
    for (const QString& name : {cmap(), cmap() + ".pieces", mwmap(), mwmap() + ".pieces"})
        files[k++] = read(name);
    ASSERT_FALSE(files[1].isEmpty());
    ASSERT_TRUE(QDir(path("data")).removeRecursively());
    ASSERT_TRUE(QDir(restored).removeRecursively()); // the restored point goes

    MP_UI_SetCompressionLevel(6);
    folder = path("next");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(t));
    k = 0;
    for (const QString& name : {cmap(), cmap() + ".pieces", mwmap(), mwmap() + ".pieces"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(read(name) == files[k++]) << "packed anew";
    }
    EXPECT_EQ(linkCount(cmap()), 1);
    EXPECT_EQ(linkCount(mwmap()), 1);
    CExposureSeries u(false);
    ASSERT_TRUE(loadInto(u));
    EXPECT_EQ(std::memcmp(u.m_vExposures.first()->m_pusBuffer, e->m_pusBuffer, n * 6), 0);
    EXPECT_EQ(std::memcmp(u.m_vExposures.first()->m_psMWeightBuffer, e->m_psMWeightBuffer, n * 2), 0);
    MP_UI_SetCompressionLevel(1);
}

namespace {
size_t residentPages(const void* block, size_t bytes)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(block) / page * page;
    const size_t span = reinterpret_cast<uintptr_t>(block) + bytes - from;
    std::vector<unsigned char> in((span + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(from), span, in.data()) != 0)
        return size_t(-1);
    // The first page also holds the allocator's own note of the block.
    return size_t(std::count_if(in.begin() + 1, in.end(), [](unsigned char c) { return (c & 1) != 0; }));
}
} // namespace

// A weight map nobody has painted (memory never written) is saved without
// being touched: no page of it comes into memory. Its file is the one a map
// of written zeros gives, and it reads back as zeros into a new map that
// stays untouched too.
TEST_F(SeriesProjectTest, AnUnpaintedWeightMapIsSavedWithoutBeingTouched)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    // Blocks of this size come straight from the system, not from memory
    // the allocator has had before.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    auto s = series(1600, 1000); // the weight map takes two pieces
    CExposure* e = s->m_vExposures.first();
    const size_t n = e->PixelCount();
    std::free(e->m_psMWeightBuffer);
    e->m_psMWeightBuffer = static_cast<short*>(CExposure::ZeroedBlock(n, sizeof(short)));
    ASSERT_NE(e->m_psMWeightBuffer, nullptr);
    ASSERT_EQ(residentPages(e->m_psMWeightBuffer, n * 2), 0u);
    ASSERT_TRUE(saveTo(*s));
    EXPECT_EQ(residentPages(e->m_psMWeightBuffer, n * 2), 0u);
    const QByteArray file = read(mwmap());
    const QByteArray index = read(mwmap() + ".pieces");
    ASSERT_FALSE(index.isEmpty());

    TakeOver::ForgetKeptFiles();
    std::memset(e->m_psMWeightBuffer, 0, n * 2);
    folder = path("written");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(*s));
    EXPECT_TRUE(read(mwmap()) == file);
    EXPECT_TRUE(read(mwmap() + ".pieces") == index);
    for (const bool known : {false, true}) { // the first read meets its zero piece for the first time
        SCOPED_TRACE(known ? "zero piece known" : "zero piece new");
        CExposureSeries t(false);
        ASSERT_TRUE(loadInto(t));
        const short* weights = t.m_vExposures.first()->m_psMWeightBuffer;
        EXPECT_EQ(residentPages(weights, n * 2), 0u);
        EXPECT_TRUE(std::all_of(weights, weights + n, [](short w) { return w == 0; }));
    }
}

// A kept file is taken over only while it is the file that was kept: cut
// short, removed, or replaced by another file, the next save writes its own
// file; on another disk, where no link can be made, the next save's file is
// a copy of it. Each reads back to the picture.
TEST_F(SeriesProjectTest, AKeptFileThatChangedOrLiesElsewhereIsNotLinked)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/lumivex-XXXXXX"));
    const struct {
        const char* what;
        std::function<void(const QString& file)> change;
        bool elsewhere;
    } cases[] = {
        {"cut short", [](const QString& file) { ASSERT_TRUE(QFile(file).resize(QFileInfo(file).size() - 1)); }, false},
        {"removed", [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); }, false},
        {"replaced", [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); write(file, "another file"); }, false},
        {"on another disk", [](const QString&) {}, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.elsewhere && !otherDisk.isValid())
            continue; // no second file system here
        TakeOver::ForgetKeptFiles();
        auto s = series(1000, 800);
        const CExposure* e = s->m_vExposures.first();
        const size_t n = e->PixelCount();
        const QString kept = c.elsewhere ? otherDisk.path() : path(QStringLiteral("kept%1").arg(round));
        folder = kept;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(saveTo(*s));
        const QByteArray keptBytes = read(cmap());
        c.change(cmap());
        folder = path(QStringLiteral("next%1").arg(round++));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(saveTo(*s));
        EXPECT_EQ(linkCount(cmap()), 1); // no link of the kept file
        EXPECT_EQ(read(cmap()), keptBytes); // the same bytes, written or copied
        CExposureSeries t(false);
        ASSERT_TRUE(loadInto(t));
        EXPECT_EQ(std::memcmp(t.m_vExposures.first()->m_pusBuffer, e->m_pusBuffer, n * 6), 0);
    }
}

// The pre-coded form of a picture's data file, made here the plain way (a
// copy of the whole picture pre-coded at once).
QByteArray precoded(const CExposure& e, int saveMode)
{
    std::vector<uint16_t> copy(e.m_pusBuffer, e.m_pusBuffer + e.PixelCount() * 3);
    if (saveMode != 0)
        EXPECT_EQ(MP_UI_ConvertToCompress(copy.data(), int(e.m_uiWidth), int(e.m_uiHeight), saveMode), 0);
    return QByteArray(reinterpret_cast<const char*>(copy.data()), qsizetype(copy.size() * 2));
}

QByteArray rawWeights(const CExposure& e)
{
    return QByteArray(reinterpret_cast<const char*>(e.m_psMWeightBuffer), qsizetype(e.PixelCount() * 2));
}

// The data files hold what the plain form gives: the picture's byte planes
// made piece by piece where they are packed inflate (as every earlier
// program reads them, in one go) to the bytes of the whole picture
// pre-coded at once, the weight map to its own bytes; a file of several
// pieces has its index beside it, one of one piece none; and both read back
// to the picture, through the pieces straight into the pixels.
TEST_F(SeriesProjectTest, DataFilesInflateToThePlainPrecodedBytesAndReadBack)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    for (const QSize size : {QSize(300, 200), QSize(1000, 800)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        TakeOver::ForgetKeptFiles();
        auto s = series(size.width(), size.height());
        const CExposure* e = s->m_vExposures.first();
        folder = path(QStringLiteral("now%1").arg(size.width()));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(saveTo(*s));
        EXPECT_TRUE(qUncompress(read(cmap())) == precoded(*e, host.saveMode));
        EXPECT_TRUE(qUncompress(read(mwmap())) == rawWeights(*e));
        const bool pieces = e->PixelCount() * 6 > PackedBuffer::kPieceBytes;
        EXPECT_EQ(QFileInfo::exists(cmap() + ".pieces"), pieces);
        TakeOver::ForgetKeptFiles();
        CExposureSeries t(false);
        ASSERT_TRUE(loadInto(t));
        EXPECT_EQ(std::memcmp(t.m_vExposures.first()->m_pusBuffer, e->m_pusBuffer, e->PixelCount() * 6), 0);
        EXPECT_EQ(std::memcmp(t.m_vExposures.first()->m_psMWeightBuffer, e->m_psMWeightBuffer,
                              e->PixelCount() * 2),
                  0);
    }
}

// A camera photograph from an 8-bit file, as large as several pieces a byte
// plane: its three low-byte planes are zeros (whole pieces of zeros, packed
// once and shared). Its files inflate to the plain pre-coded bytes, with the
// weight map unpainted (memory never written, told zero without reading it)
// and painted; the first save fingerprints the picture in the pack's tasks,
// and the next save of the same picture finds the file by it (a link). Every
// file reads back to the picture.
TEST_F(SeriesProjectTest, APhotographsFilesHoldThePlainBytesAndAreFoundAgain)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    host.saveMode = MP_PRECODE_BYTEPLANES;
    const QByteArray photo = QFile::encodeName(testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg")));
    FIBITMAP* small = FreeImage_Load(FIF_JPEG, photo.constData(), JPEG_ACCURATE);
    ASSERT_NE(small, nullptr);
    FIBITMAP* big = FreeImage_Rescale(small, 2400, 1600, FILTER_CATMULLROM);
    FreeImage_Unload(small);
    ASSERT_NE(big, nullptr);
    auto s = std::make_unique<CExposureSeries>(false);
    CExposure* e = exposureOf(big, "camera.jpg").release();
    ASSERT_NE(e, nullptr);
    fill(*s, {e});
    s->SetMaster(e);
    const size_t n = e->PixelCount();
    ASSERT_GT(n * 3, 4 * PackedBuffer::kPieceBytes);
    ASSERT_TRUE(std::all_of(e->m_pusBuffer, e->m_pusBuffer + n * 3, [](unsigned short v) { return (v & 0xFF) == 0; }));
    const QByteArray planes = precoded(*e, MP_PRECODE_BYTEPLANES);

    for (const bool painted : {false, true}) {
        SCOPED_TRACE(painted ? "painted" : "unpainted");
        for (size_t i = 0; i < n; ++i)
            e->m_psMWeightBuffer[i] = painted ? short(int(i / 5000 % 7) - 3) : short(0);
        TakeOver::ForgetKeptFiles();
        folder = path(QStringLiteral("first%1").arg(painted));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(saveTo(*s));
        EXPECT_TRUE(qUncompress(read(cmap())) == planes);
        EXPECT_TRUE(qUncompress(read(mwmap())) == rawWeights(*e));
        EXPECT_TRUE(QFileInfo::exists(cmap() + ".pieces"));
        EXPECT_TRUE(QFileInfo::exists(mwmap() + ".pieces"));
        CExposureSeries t(false);
        ASSERT_TRUE(loadInto(t));
        EXPECT_EQ(std::memcmp(t.m_vExposures.first()->m_pusBuffer, e->m_pusBuffer, n * 6), 0);
        EXPECT_EQ(std::memcmp(t.m_vExposures.first()->m_psMWeightBuffer, e->m_psMWeightBuffer, n * 2), 0);

        // The files were kept under the fingerprints made on the way.
        const QString first = folder;
        folder = path(QStringLiteral("again%1").arg(painted));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(saveTo(*s));
        EXPECT_EQ(inodeOf(cmap()), inodeOf(first + "/CMap0000.dat"));
        EXPECT_EQ(inodeOf(mwmap()), inodeOf(first + "/MWMap0000.dat"));
    }
}

// The picture's data file packed ahead of the first save (while the program
// is idle) is the file that save puts in place: finished by the save where
// only some pieces were packed, never packed a second time, and byte for byte
// the file a save without it writes. A picture changed after its pack ahead
// began is packed by the save as it is then.
TEST_F(SeriesProjectTest, APicturePackedAheadIsTakenOverByTheFirstSave)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    const QString ahead = path("ahead");
    auto fresh = [&] {
        TakeOver::PackAhead::Forget(nullptr);
        TakeOver::ForgetKeptFiles();
        return series(1000, 800); // the image file takes three pieces
    };
    folder = path("plain");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(*fresh()));
    const QByteArray plain = read(cmap()), plainIndex = read(cmap() + ".pieces");
    ASSERT_FALSE(plainIndex.isEmpty());

    struct SCase {
        const char* name;
        size_t piecesAhead; // 0: all of them
        bool changedAfter;
        bool changedBackBetween = false; // changed for the second piece's pack only
    };
    for (const SCase& c : {SCase{"one piece ahead", 1, false}, SCase{"all ahead", 0, false},
                           SCase{"changed after one piece", 1, true},
                           SCase{"changed and back between pieces", 0, false, true}}) {
        SCOPED_TRACE(c.name);
        auto s = fresh();
        CExposure* e = s->m_vExposures.first();
        if (c.changedBackBetween) {
            // The second piece packed from a changed picture, the picture
            // then as it was: the file packed ahead would mix two pictures.
            // Pixel 1000's red sample: its high byte is in the red high plane,
            // stream byte 3 * 800000 + 1000, in the second piece.
            const size_t inSecondPiece = 3 * 1000;
            EXPECT_TRUE(TakeOver::PackAhead::Step(*s, ahead, 1));
            e->m_pusBuffer[inSecondPiece] ^= 0x0100;
            e->PictureChanged();
            EXPECT_TRUE(TakeOver::PackAhead::Step(*s, ahead, 1));
            e->m_pusBuffer[inSecondPiece] ^= 0x0100;
            e->PictureChanged();
            while (TakeOver::PackAhead::Step(*s, ahead, 1)) {
            }
            EXPECT_FALSE(TakeOver::PackAhead::UnderWay(*e));
            folder = path(c.name);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(saveTo(*s));
            EXPECT_TRUE(read(cmap()) == plain);
            continue;
        }
        if (c.piecesAhead > 0) {
            EXPECT_TRUE(TakeOver::PackAhead::Step(*s, ahead, c.piecesAhead));
            EXPECT_TRUE(TakeOver::PackAhead::UnderWay(*e));
        } else {
            int steps = 0;
            while (TakeOver::PackAhead::Step(*s, ahead, 1))
                ++steps;
            EXPECT_EQ(steps, 2); // the last of three pieces ends it
            EXPECT_FALSE(TakeOver::PackAhead::UnderWay(*e));
        }
        if (c.changedAfter) {
            e->m_pusBuffer[0] ^= 0x0100; // in the piece already packed
            e->PictureChanged();
        }
        folder = path(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(saveTo(*s));
        EXPECT_FALSE(TakeOver::PackAhead::UnderWay(*e));
        EXPECT_EQ(inodeOf(cmap()) == inodeOf(ahead + "/CMap0000.dat"), !c.changedAfter);
        EXPECT_EQ(read(cmap()) == plain, !c.changedAfter);
        EXPECT_EQ(read(cmap() + ".pieces") == plainIndex, !c.changedAfter);
        // Packed once: nothing is left to pack ahead for this picture.
        EXPECT_FALSE(TakeOver::PackAhead::Step(*s, ahead, 1));
        CExposureSeries t(false);
        ASSERT_TRUE(loadInto(t));
        EXPECT_EQ(std::memcmp(t.m_vExposures.first()->m_pusBuffer, e->m_pusBuffer, e->PixelCount() * 6), 0);
    }

    // A save that came before any pack ahead packed the picture itself: the
    // idle time after it packs nothing, so the save's file stays the one
    // the next point takes over.
    auto s = fresh();
    folder = path("saved first");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(saveTo(*s));
    EXPECT_FALSE(TakeOver::PackAhead::Step(*s, path("after the save"), 1));
    EXPECT_FALSE(QFileInfo::exists(path("after the save") + "/CMap0000.dat"));
    TakeOver::PackAhead::Forget(nullptr);
}

// Every operation that writes a picture counts as its change: a save after it
// writes the pictures as they are then, never the files of the pictures
// before (whose fingerprints were made, and their files kept, before the
// operation), whether the last save or a pack ahead under way made them.
// The second exposure is the first shifted by a few pixels, for the
// alignment to move.
TEST_F(SeriesProjectTest, EveryOperationOnThePicturesIsInTheNextSave)
{
    MP_UI_SetBufferCompressionMode(1);
    MP_UI_SetCompressionLevel(1);
    host.saveMode = MP_PRECODE_BYTEPLANES;
    const auto pattern = [](int dx) {
        return [dx](int x, int y) {
            const unsigned u = unsigned(x + dx) / 9, v = unsigned(y) / 7;
            return ((u * 37 + v * 11) & 255) << 16 | ((u * 5 ^ v * 13) & 255) << 8 | ((u + v) * 29 & 255);
        };
    };
    const auto fresh = [&] {
        TakeOver::PackAhead::Forget(nullptr);
        TakeOver::ForgetKeptFiles();
        auto s = std::make_unique<CExposureSeries>(false);
        CExposure* master = exposureOf(rgb8(1000, 800, pattern(0)), "m.tif").release();
        CExposure* shifted = exposureOf(rgb8(1000, 800, pattern(5)), "s.tif").release();
        if (!master || !shifted)
            return std::unique_ptr<CExposureSeries>();
        fill(*s, {master, shifted});
        s->SetMaster(master);
        return s;
    };
    // Each exposure's data files in folder, as a save writes the first's.
    const auto save = [](const CExposureSeries& s, const QString& folder) {
        EXPECT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < int(s.m_vExposures.size()); ++i)
            EXPECT_EQ(CExposureSeries::SaveExposureData(*s.m_vExposures[i],
                                                        folder + QString::asprintf("/CMap%04d.dat", i),
                                                        folder + QString::asprintf("/MWMap%04d.dat", i),
                                                        MP_PRECODE_BYTEPLANES),
                      0);
    };
    // The last point's files, kept: a "restore" reads them into the
    // exposures of the series as they are.
    const QString point = path("point");
    {
        auto s = fresh();
        ASSERT_TRUE(s);
        ASSERT_EQ(s->Mirror(), 0);
        save(*s, point);
    }
    struct SCase {
        const char* name;
        std::function<void(CExposureSeries&)> change;
    };
    const SCase cases[] = {
        {"rotated right", [](CExposureSeries& s) { EXPECT_EQ(s.RotateRight(), 0); }},
        {"rotated left", [](CExposureSeries& s) { EXPECT_EQ(s.RotateLeft(), 0); }},
        {"mirrored", [](CExposureSeries& s) { EXPECT_EQ(s.Mirror(), 0); }},
        {"flipped", [](CExposureSeries& s) { EXPECT_EQ(s.Flip(), 0); }},
        {"cropped", [](CExposureSeries& s) { EXPECT_EQ(s.Resize(10, 6, 990, 790), 0); }},
        {"re-exposed", [](CExposureSeries& s) { s.m_vExposures.first()->ReExpose(0.8f); }},
        {"aligned", [](CExposureSeries& s) {
             s.Align(2, true, false, false, false, false, 0.5f, 0.5f, false, 0, false, nullptr);
         }},
        {"restored", [&](CExposureSeries& s) {
             for (int i = 0; i < int(s.m_vExposures.size()); ++i)
                 EXPECT_EQ(CExposureSeries::LoadExposureData(*s.m_vExposures[i],
                                                             point + QString::asprintf("/CMap%04d.dat", i),
                                                             point + QString::asprintf("/MWMap%04d.dat", i),
                                                             MP_PRECODE_BYTEPLANES),
                           0);
         }},
    };
    for (const SCase& c : cases) {
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ahead ? ", packed ahead" : ", saved before"));
            auto s = fresh();
            ASSERT_TRUE(s);
            std::vector<QByteArray> before;
            for (const CExposure* e : s->m_vExposures)
                before.push_back(precoded(*e, MP_PRECODE_BYTEPLANES));
            if (ahead)
                EXPECT_TRUE(TakeOver::PackAhead::Step(*s, path("ahead"), 1));
            else
                save(*s, path(QStringLiteral("%1 before").arg(c.name)));
            c.change(*s);
            if (ahead)
                TakeOver::PackAhead::Step(*s, path("ahead"), 1);
            folder = path(QStringLiteral("%1 %2 after").arg(c.name).arg(ahead));
            save(*s, folder);
            bool changed = false;
            for (int i = 0; i < int(s->m_vExposures.size()); ++i) {
                const CExposure& e = *s->m_vExposures[i];
                const QByteArray now = precoded(e, MP_PRECODE_BYTEPLANES);
                changed = changed || now != before[size_t(i)];
                EXPECT_TRUE(qUncompress(read(folder + QString::asprintf("/CMap%04d.dat", i))) == now) << i;
            }
            EXPECT_TRUE(changed); // the operation wrote a picture
        }
    }
    TakeOver::PackAhead::Forget(nullptr);
}
