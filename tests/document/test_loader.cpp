// The image loader: batches of threads, results in enqueue order, check mode,
// files that are no images, EXIF rotation, non-ASCII paths, RAW branch.

#include "documentfixture.h"
#include "exifwriter.h"
#include "tests/photos.h"
#include "loaderfixture.h"

#include "document/series/exposureseries.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace loadertest;

TEST_F(LoaderTest, NoFileReturnsAtOnce)
{
    CImageLoader loader;
    loader.Load();
    EXPECT_TRUE(loader.m_vecBitmaps.empty());
    EXPECT_TRUE(loader.m_vecPreviewLuminances.empty());
    EXPECT_TRUE(progress.HasMessage("Ladevorgang", 1, 0));
    EXPECT_TRUE(loader.AllFinished());
    EXPECT_FALSE(loader.HasNext());
}

TEST_F(LoaderTest, NineFilesInBatchesOfFourKeepEnqueueOrder)
{
    CImageLoader loader;
    loader.m_iMaxThreads = 4;
    for (int i = 0; i < 9; ++i)
        loader.Enqueue(png(QString("f%1.png").arg(i), 10 + i), true);
    EXPECT_TRUE(loader.HasNext());
    loader.Load();
    ASSERT_EQ(loader.m_vecBitmaps.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(loader.m_vecBitmaps[i], nullptr);
        EXPECT_EQ(FreeImage_GetWidth(loader.m_vecBitmaps[i]), unsigned(10 + i));
        EXPECT_EQ(loader.m_vecPreviewLuminances[i], -1.0f);
        FreeImage_Unload(loader.m_vecBitmaps[i]);
    }
    EXPECT_TRUE(loader.m_vecThreads.empty());
    EXPECT_FALSE(loader.HasNext());

    // Starts between waits: 4, 4, 1.
    std::vector<int> batches;
    int started = 0;
    for (const auto& e : progress.Entries()) {
        if (e.kind == CProgressRecorder::eMessage && e.text.startsWith("Lade Bild: ")) {
            ++started;
        } else if (e.kind == CProgressRecorder::eFraction && started) {
            batches.push_back(started);
            started = 0;
        }
    }
    EXPECT_EQ(batches, (std::vector<int>{4, 4, 1}));
    EXPECT_EQ(progress.Entries().back().fraction, 1.0f);
    EXPECT_TRUE(progress.HasMessage("Lade Bild: f0.png", 1, 0));
}

TEST_F(LoaderTest, TextFileCheckModeAndRawBranch)
{
    const QString text = path("notes.txt");
    const QString fakeRaw = path("x.cr2");
    for (const QString& f : {text, fakeRaw}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no picture at all\n");
    }
    const QString good = png("good.png", 12);

    CImageLoader check;
    check.Enqueue(good, false);
    check.Enqueue(text, false);
    check.Load();
    ASSERT_EQ(check.m_vecBitmaps.size(), 2u);
    EXPECT_EQ(check.m_vecBitmaps[0], CLoadThread::CheckMarker());
    EXPECT_EQ(check.m_vecBitmaps[1], nullptr);
    EXPECT_TRUE(progress.HasMessage("Prüfe Datei: good.png", 1, 0));
    EXPECT_TRUE(progress.HasMessage("Datei ist kein Bild: notes.txt", 1, 2));

    // A text file named like a RAW file takes the RAW branch: null, NaN.
    const int hdrFlag = MP_UI_GetLoadedIsHDRMode();
    CImageLoader load;
    load.Enqueue(fakeRaw, true);
    load.Enqueue(good, true);
    load.Load();
    ASSERT_EQ(load.m_vecBitmaps.size(), 2u);
    EXPECT_EQ(load.m_vecBitmaps[0], nullptr);
    EXPECT_TRUE(std::isnan(load.m_vecPreviewLuminances[0]));
    ASSERT_NE(load.m_vecBitmaps[1], nullptr);
    FreeImage_Unload(load.m_vecBitmaps[1]);
    EXPECT_EQ(MP_UI_GetLoadedIsHDRMode(), hdrFlag); // loader threads leave it

    // The series' step with such a result: no exposure, a message.
    CExposure e;
    EXPECT_FALSE(e.Load(fakeRaw, nullptr));
}

TEST_F(LoaderTest, OrientationSixComesBackUprightWithSidesSwapped)
{
    FIBITMAP* b = rgb8(64, 32, [](int x, int) { return x < 8 ? 0xFFFFFFu : 0u; });
    ASSERT_TRUE(attachExifRaw(b, standardExifBlock(6)));
    const QString file = path("turned.jpg");
    ASSERT_TRUE(save(b, FIF_JPEG, file, JPEG_QUALITYSUPERB));

    CImageLoader loader;
    loader.Enqueue(file, true);
    loader.Load();
    ASSERT_EQ(loader.m_vecBitmaps.size(), 1u);
    FIBITMAP* loaded = loader.m_vecBitmaps[0];
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(loaded), 32u);
    EXPECT_EQ(FreeImage_GetHeight(loaded), 64u);
    auto e = exposureOf(loaded, file);
    ASSERT_TRUE(e);
    // The white left band of the stored image is the top of the upright one.
    EXPECT_GT(px(*e, 16, 2)[0], 60000);
    EXPECT_LT(px(*e, 16, 60)[0], 5000);
}

TEST_F(LoaderTest, NonAsciiPathLoads)
{
    const QString file = png(QString::fromUtf8("Grüße aus Köln – 写真.png"), 21);
    CImageLoader loader;
    loader.Enqueue(file, true);
    loader.Load();
    ASSERT_EQ(loader.m_vecBitmaps.size(), 1u);
    ASSERT_NE(loader.m_vecBitmaps[0], nullptr);
    EXPECT_EQ(FreeImage_GetWidth(loader.m_vecBitmaps[0]), 21u);
    FreeImage_Unload(loader.m_vecBitmaps[0]);
}

TEST_F(LoaderTest, LoadNextTakesOneFile)
{
    CImageLoader loader;
    loader.Enqueue(png("a.png", 11), true);
    loader.Enqueue(png("b.png", 13), true);
    ASSERT_TRUE(loader.HasNext());
    loader.LoadNext();
    ASSERT_EQ(loader.m_vecBitmaps.size(), 1u);
    EXPECT_EQ(FreeImage_GetWidth(loader.m_vecBitmaps[0]), 11u);
    EXPECT_EQ(loader.m_vecThreads[0], nullptr);
    EXPECT_TRUE(loader.HasNext());
    loader.LoadNext();
    EXPECT_FALSE(loader.HasNext());
    ASSERT_EQ(loader.m_vecBitmaps.size(), 2u);
    EXPECT_EQ(FreeImage_GetWidth(loader.m_vecBitmaps[1]), 13u);
    for (FIBITMAP* b : loader.m_vecBitmaps)
        FreeImage_Unload(b);
}

TEST(LoaderSizes, TheLargestLoadableImageIsTheDisplayPathsPixelLimit)
{
    struct Case {
        unsigned w, h;
        bool loadable;
    };
    const Case cases[] = {
        {6000, 4000, true},       {23170, 23170, true},  {23171, 23171, false}, {536870911u, 1, true},
        {65536, 8192, false},     {60000, 60000, false}, {0, 100, false},       {100, 0, false},
        {4294967295u, 4294967295u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(CLoadThread::LoadableSize(c.w, c.h), c.loadable);
    }
}

TEST_F(LoaderTest, HugeDeclaredSizeIsRefusedFromTheHeaderBeforeAnyPixelMemory)
{
    // A few dozen bytes that declare gigabytes of pixels. The first case is
    // smaller, so that the fault shows without the full 10 GB.
    for (quint32 side : {24000u, 60000u}) {
        SCOPED_TRACE(side);
        const QString file = path(QString("huge%1.png").arg(side));
        ASSERT_TRUE(writeFile(file, pngDeclaring(side, side)));
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.bitmap, nullptr);
        ASSERT_LT(memory.GrowthMB(), 200) << "pixel memory was taken";
    }

    // Through the series: the load error and nothing else.
    const std::vector<QString> errors = errorsOfRefusedSeries(progress, path("huge60000.png"));
    EXPECT_EQ(errors, std::vector<QString>{"huge60000.png: Datei konnte nicht geladen werden."});
}

// GIF and SGI files: FreeImage reads no header of theirs without the pixels,
// and allocates (and clears) the frame the header declares before it reads
// a pixel. Declaring more pixels than the program takes, a few dozen bytes
// would take gigabytes; the loader refuses them from their header. Frames
// of a loadable size load as ever.
TEST_F(LoaderTest, HugeGifAndSgiFramesAreRefusedFromTheHeader)
{
    auto le16 = [](QByteArray& out, unsigned v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto be16 = [](QByteArray& out, unsigned v) { out.append(char(v >> 8)).append(char(v & 0xFF)); };
    // A GIF whose first image (after a graphic control extension) is w x h,
    // with a sliver of LZW data.
    auto gif = [&](unsigned w, unsigned h) {
        QByteArray g("GIF89a");
        le16(g, w);
        le16(g, h);
        g.append(char(0x80)).append('\0').append('\0'); // a global colour table of two colours
        g.append(QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6));
        g.append(QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8));
        g.append(char(0x2C));
        le16(g, 0);
        le16(g, 0);
        le16(g, w);
        le16(g, h);
        g.append('\0');
        g.append(QByteArray("\x02\x02\x44\x01\x00\x3B", 6));
        return g;
    };
    // An SGI image (verbatim, one byte a sample, z channels) of w x h.
    auto sgi = [&](unsigned w, unsigned h, unsigned z) {
        QByteArray s;
        be16(s, 0x01DA);
        s.append('\0').append('\1');
        be16(s, 3);
        be16(s, w);
        be16(s, h);
        be16(s, z);
        s.append(QByteArray("\x00\x00\x00\x00\x00\x00\x00\xFF", 8));
        s.append(QByteArray(512 - s.size(), '\0'));
        s.append(QByteArray(int(std::min(w * h * z, 4096u)), char(0x80)));
        return s;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loadable;
    };
    const Case cases[] = {
        {"huge.gif", gif(24000, 24000), false},
        {"wide.gif", gif(65535, 65535), false},
        {"huge.sgi", sgi(24000, 24000, 1), false},
        {"small.sgi", sgi(16, 12, 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        const QByteArray p = QFile::encodeName(file);
        EXPECT_EQ(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)), c.loadable);
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        EXPECT_LT(memory.GrowthMB(), 200) << "pixel memory was taken";
        EXPECT_EQ(r.bitmap != nullptr, c.loadable);
        if (r.bitmap)
            FreeImage_Unload(r.bitmap);
    }
    // A GIF FreeImage writes loads as ever.
    FIBITMAP* b = FreeImage_Allocate(20, 10, 8);
    RGBQUAD* palette = FreeImage_GetPalette(b);
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    const QString small = path("small.gif");
    ASSERT_TRUE(save(b, FIF_GIF, small));
    EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(small), FIF_GIF));
    const SLoadResult r = loadWithin(small, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_NE(r.bitmap, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 20u);
    FreeImage_Unload(r.bitmap);
}

TEST_F(LoaderTest, DamagedOpenExrFilesFailWithTheLoadErrorInsteadOfHanging)
{
    // A small OpenEXR file, then copies cut short or with a byte of the
    // header flipped: FreeImage's own reader never returns from these.
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, 16, 12);
    for (int y = 0; y < 12; ++y) {
        auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(b, y));
        for (int x = 0; x < 16; ++x)
            line[x] = FIRGBF{x / 16.0f, y / 12.0f, 0.5f};
    }
    const QString good = path("good.exr");
    ASSERT_TRUE(save(b, FIF_EXR, good));
    const QByteArray bytes = readFile(good);
    ASSERT_GT(bytes.size(), 300);

    struct Case {
        const char* name;
        int cut;     // bytes kept, 0: all
        int flip;    // offset of the flipped byte, -1: none
        char mask;
    };
    const Case cases[] = {
        {"cut177.exr", 177, -1, 0},        {"cut64.exr", 64, -1, 0},         {"cut15.exr", 15, -1, 0},
        {"flip16.exr", 0, 16, char(0xFF)}, {"flip94.exr", 0, 94, char(0x01)}, {"flip198.exr", 0, 198, char(0x80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = c.cut ? bytes.left(c.cut) : bytes;
        if (c.flip >= 0)
            damaged[c.flip] = char(damaged[c.flip] ^ c.mask);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, damaged));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(20));
        ASSERT_TRUE(r.done) << "the load does not return";
        EXPECT_EQ(r.bitmap, nullptr);
        CExposure e;
        EXPECT_FALSE(e.Load(file, r.bitmap));
        EXPECT_TRUE(progress.HasMessage(QString(c.name) + ": Datei konnte nicht geladen werden.", 1, 2));
    }

    // The intact file loads as before.
    const SLoadResult r = loadWithin(good, std::chrono::seconds(20));
    ASSERT_TRUE(r.done);
    ASSERT_NE(r.bitmap, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 16u);
    EXPECT_EQ(FreeImage_GetHeight(r.bitmap), 12u);
    FreeImage_Unload(r.bitmap);
}

TEST_F(LoaderTest, TruncatedJpegOpensWithANoticeNamingTheFile)
{
    FIBITMAP* b = rgb8(256, 192, [](int x, int y) { return unsigned((x * 7) ^ (y * 13)) * 0x010101u & 0xFFFFFFu; });
    const QString whole = path("whole.jpg");
    ASSERT_TRUE(save(b, FIF_JPEG, whole, JPEG_QUALITYSUPERB));
    const QByteArray bytes = readFile(whole);
    const QString cut = path("cut.jpg");
    ASSERT_TRUE(writeFile(cut, bytes.left(bytes.size() / 2)));

    CImageLoader loader;
    loader.Enqueue(whole, true);
    loader.Enqueue(cut, true);
    loader.Load();
    ASSERT_EQ(loader.m_vecBitmaps.size(), 2u);
    ASSERT_NE(loader.m_vecBitmaps[0], nullptr);
    ASSERT_NE(loader.m_vecBitmaps[1], nullptr); // the image still opens
    EXPECT_EQ(FreeImage_GetWidth(loader.m_vecBitmaps[1]), 256u);
    for (FIBITMAP* bitmap : loader.m_vecBitmaps)
        FreeImage_Unload(bitmap);
    // A notice (not an error that holds the progress window) for the damaged
    // file only.
    EXPECT_TRUE(progress.HasMessage("Datei beschädigt oder unvollständig: cut.jpg", 1, 1));
    EXPECT_FALSE(progress.HasMessage("Datei beschädigt oder unvollständig: whole.jpg", 1, 1));
    for (const auto& e : progress.Entries())
        EXPECT_NE(e.type, 2u) << e.text.toStdString();
}

namespace {

// An 8-bit TIFF file built by hand: w x h pixels (x * 7 + y * 13), in strips
// of two rows or in tiles of 16 x 16, in either byte order, classic or big;
// grey (black or white the zero) or palette (a colour map of 256 entries).
// Its SamplesPerPixel entry is left out unless `samples` (legal: the default
// is one). With `thumbnails`, the first sub-directory holds a half-sized
// copy, built the same way (its SamplesPerPixel entry there with
// `thumbnailSamples`), its offset in the entry or (`thumbnails` > 1) in an
// array of that many. With `iptc`, the first directory holds an IPTC block
// whose caption record fills it to the last byte.
struct SGreyTiff {
    bool motorola = false;
    bool big = false;
    bool tiled = false;
    unsigned photometric = 1;
    bool samples = false;
    unsigned thumbnails = 0;
    bool thumbnailSamples = false;
    bool iptc = false;
};
QByteArray greyTiff(const SGreyTiff& s, unsigned w, unsigned h)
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
    const int headerLink = int(f.size());
    put(f, 0, word);
    auto even = [&f] {
        if (f.size() & 1)
            f.append('\0');
    };
    struct SEntry {
        unsigned tag, type;
        std::vector<uint64_t> values;
    };
    // A directory of the entries, its values past the entries' words before
    // it; its offset.
    auto directory = [&](std::vector<SEntry> entries) {
        std::vector<uint64_t> at(entries.size(), 0);
        auto size = [](unsigned type) { return type == 7 ? 1 : type == 3 ? 2 : type == 16 || type == 18 ? 8 : 4; };
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].values.size() * size(entries[i].type) > size_t(word)) {
                even();
                at[i] = uint64_t(f.size());
                for (uint64_t v : entries[i].values)
                    put(f, v, size(entries[i].type));
            }
        even();
        const uint64_t dir = uint64_t(f.size());
        put(f, entries.size(), s.big ? 8 : 2);
        for (size_t i = 0; i < entries.size(); ++i) {
            const SEntry& e = entries[i];
            put(f, e.tag, 2);
            put(f, e.type, 2);
            put(f, e.values.size(), word);
            QByteArray value;
            if (at[i])
                put(value, at[i], word);
            else
                for (uint64_t v : e.values)
                    put(value, v, size(e.type));
            f += value + QByteArray(word - value.size(), '\0');
        }
        put(f, 0, word);
        return dir;
    };
    auto image = [&](unsigned w, unsigned h, bool samples, std::vector<SEntry> more) {
        std::vector<uint64_t> offsets, counts;
        const unsigned pieceW = s.tiled ? 16 : w, pieceH = s.tiled ? 16 : 2;
        for (unsigned y0 = 0; y0 < h; y0 += pieceH)
            for (unsigned x0 = 0; x0 < w; x0 += pieceW) {
                even();
                offsets.push_back(uint64_t(f.size()));
                const unsigned rows = s.tiled ? pieceH : std::min(pieceH, h - y0);
                for (unsigned y = y0; y < y0 + rows; ++y)
                    for (unsigned x = x0; x < x0 + pieceW; ++x)
                        f.append(x < w && y < h ? char(x * 7 + y * 13) : '\0');
                counts.push_back(uint64_t(rows) * pieceW);
            }
        std::vector<SEntry> e = {{256, 4, {w}}, {257, 4, {h}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {s.photometric}}};
        if (!s.tiled)
            e.push_back({273, 4, offsets});
        if (samples)
            e.push_back({277, 3, {1}});
        if (s.tiled)
            e.insert(e.end(), {{322, 3, {16}}, {323, 3, {16}}, {324, 4, offsets}, {325, 4, counts}});
        else
            e.insert(e.end(), {{278, 3, {2}}, {279, 4, counts}});
        if (s.photometric == 3) {
            std::vector<uint64_t> map(768);
            for (unsigned i = 0; i < 256; ++i) {
                map[i] = i * 257;                   // red
                map[256 + i] = (255 - i) * 257;     // green
                map[512 + i] = (i * 3 & 255) * 257; // blue
            }
            e.push_back({320, 3, map});
        }
        e.insert(e.end(), more.begin(), more.end());
        std::sort(e.begin(), e.end(), [](const SEntry& a, const SEntry& b) { return a.tag < b.tag; });
        return directory(e);
    };
    std::vector<SEntry> more;
    if (s.thumbnails) {
        const uint64_t thumb = image(w / 2, h / 2, s.thumbnailSamples, {});
        more.push_back({330, s.big ? 18u : 13u, std::vector<uint64_t>(s.thumbnails, thumb)});
    }
    if (s.iptc) {
        const QByteArray block = QByteArray("\x1C\x02\x78\x00\x05", 5) + "Boats";
        more.push_back({33723, 7, std::vector<uint64_t>(block.begin(), block.end())});
    }
    const uint64_t first = image(w, h, s.samples, more);
    QByteArray link;
    put(link, first, word);
    f.replace(headerLink, word, link);
    return f;
}

} // namespace

// FreeImage reads an 8-bit grey or palette TIFF directory without a
// SamplesPerPixel entry as grey with alpha: a byte past each strip or tile
// (valgrind shows it) and a table of transparency the program has no use
// for. The program serves it such a directory with the entry: the
// photograph loads with the pixels and colours FreeImage gives the file
// with the entry, thumbnail directories included, in strips and tiles, in
// either byte order, classic or big.
TEST_F(LoaderTest, EightBitTiffWithoutSamplesPerPixelLoadsAsOneSample)
{
    struct SCase {
        const char* name;
        SGreyTiff layout;
    };
    const SCase cases[] = {
        {"strips.tif", {}},
        {"strips_white_zero.tif", {false, false, false, 0}},
        {"strips_palette.tif", {false, false, false, 3}},
        {"tiles.tif", {false, false, true}},
        {"tiles_motorola.tif", {true, false, true}},
        {"strips_motorola_big.tif", {true, true, false}},
        {"strips_big_palette.tif", {false, true, false, 3}},
        {"thumbnail.tif", {false, false, false, 1, false, 1}},
        {"thumbnails.tif", {false, false, false, 1, false, 3}},
        {"thumbnail_motorola_big_tiles.tif", {true, true, true, 1, false, 1}},
        {"thumbnails_motorola_big.tif", {true, true, false, 1, false, 2}},
        // One of the two directories without the entry.
        {"thumbnail_only.tif", {false, false, false, 1, true, 1}},
        {"thumbnails_only_motorola.tif", {true, false, false, 1, true, 3}},
        {"main_only.tif", {false, false, false, 1, false, 1, true}},
        // An IPTC block FreeImage would read past: hidden from it as well.
        {"iptc.tif", {false, false, false, 1, false, 0, false, true}},
        {"iptc_big.tif", {false, true, false, 1, false, 0, false, true}},
        {"iptc_thumbnail_only.tif", {false, false, false, 1, true, 1, false, true}},
    };
    const unsigned w = 37, h = 23;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name), reference = path(QString("with_samples_") + c.name);
        ASSERT_TRUE(writeFile(file, greyTiff(c.layout, w, h)));
        SGreyTiff withSamples = c.layout;
        withSamples.samples = withSamples.thumbnailSamples = true;
        withSamples.iptc = false; // FreeImage reads past that block

        ASSERT_TRUE(writeFile(reference, greyTiff(withSamples, w, h)));
        const QByteArray p = QFile::encodeName(file);
        ASSERT_EQ(CLoadThread::ReadableFormat(p), FIF_TIFF);
        ASSERT_TRUE(CLoadThread::SafeToLoad(p, FIF_TIFF));
        FIBITMAP* expected = FreeImage_Load(FIF_TIFF, QFile::encodeName(reference).constData(), 0);
        ASSERT_NE(expected, nullptr);
        for (int flags : {0, FIF_LOAD_NOPIXELS}) {
            SCOPED_TRACE(flags);
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, p.constData(), flags);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(FreeImage_GetWidth(b), w);
            ASSERT_EQ(FreeImage_GetHeight(b), h);
            ASSERT_EQ(FreeImage_GetBPP(b), 8u);
            EXPECT_EQ(FreeImage_GetColorType(b), FreeImage_GetColorType(expected));
            EXPECT_FALSE(FreeImage_IsTransparent(b));
            EXPECT_EQ(FreeImage_GetTransparencyCount(b), 0u);
            EXPECT_EQ(std::memcmp(FreeImage_GetPalette(b), FreeImage_GetPalette(expected), 256 * sizeof(RGBQUAD)), 0);
            if (flags == 0)
                for (unsigned y = 0; y < h; ++y)
                    for (unsigned x = 0; x < w; ++x) {
                        ASSERT_EQ(FreeImage_GetScanLine(b, int(h - 1 - y))[x], quint8(x * 7 + y * 13));
                        ASSERT_EQ(FreeImage_GetScanLine(b, int(y))[x], FreeImage_GetScanLine(expected, int(y))[x]);
                    }
            FITAG* block = nullptr;
            EXPECT_EQ(FreeImage_GetMetadata(FIMD_EXIF_MAIN, b, "IPTC/NAA", &block) != 0, c.layout.iptc);
            EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_IPTC, b), c.layout.iptc ? 1u : 0u);
            FIBITMAP* thumb = FreeImage_GetThumbnail(b);
            EXPECT_EQ(thumb != nullptr, c.layout.thumbnails > 0);
            if (thumb) {
                FIBITMAP* expectedThumb = FreeImage_GetThumbnail(expected);
                ASSERT_NE(expectedThumb, nullptr);
                ASSERT_EQ(FreeImage_GetWidth(thumb), w / 2);
                ASSERT_EQ(FreeImage_GetHeight(thumb), h / 2);
                EXPECT_EQ(FreeImage_GetTransparencyCount(thumb), 0u);
                for (unsigned y = 0; y < h / 2; ++y)
                    ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(thumb, int(y)),
                                          FreeImage_GetScanLine(expectedThumb, int(y)), w / 2),
                              0);
            }
            FreeImage_Unload(b);
        }
        FreeImage_Unload(expected);
        // Loaded as a photograph.
        const SLoadResult r = loadWithin(file, std::chrono::seconds(30));
        ASSERT_TRUE(r.done);
        ASSERT_NE(r.bitmap, nullptr);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), w);
        FreeImage_Unload(r.bitmap);
    }
}


// Files whose data size follows from the picture's size: one that cannot
// hold the picture it declares is refused as damaged before the picture's
// memory is taken (a one-strip TIFF of 23000 x 23000 pixels in 122 bytes
// took half a gigabyte and minutes of decoding to open as an empty
// picture). Whole files of the same kinds load as ever.
TEST_F(LoaderTest, FileThatCannotHoldItsDeclaredPictureIsRefusedAsDamaged)
{
    // Sound files: TIFF files (uncompressed and LZW) and a BMP written by
    // FreeImage, a raw Photoshop file; and such files cut by a few bytes.
    FIBITMAP* b = rgb8(300, 200, [](int x, int y) { return unsigned(x * 7 + y * 13) * 0x010203u & 0xFFFFFFu; });
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, b, QFile::encodeName(path("whole.tif")).constData(), TIFF_NONE));
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, b, QFile::encodeName(path("whole_lzw.tif")).constData(), TIFF_LZW));
    ASSERT_TRUE(save(b, FIF_BMP, path("whole.bmp")));
    const QByteArray tiff = readFile(path("whole.tif")), lzw = readFile(path("whole_lzw.tif"));
    const QByteArray bmp = readFile(path("whole.bmp"));
    const QByteArray psd = psdDeclaring(7, 6, 7 * 6 * 3);
    // The hand-made TIFF has its directory before its strip: cut, it ends
    // in the strip.
    const QByteArray cutStrip = tiffDeclaring(300, 200, 1, 300 * 200, 300 * 200 - 300 * 20);

    const SDeclared cases[] = {
        {"one_strip_23000.tif", tiffDeclaring(23000, 23000, 1, 23000u * 23000u, 4), false},
        {"one_strip_23000_short_count.tif", tiffDeclaring(23000, 23000, 1, 4, 4), false},
        {"lzw_strip_past_the_end.tif", tiffDeclaring(23000, 23000, 5, 400000000u, 4), false},
        {"one_tile_of_many.tif", tiffDeclaring(23000, 23000, 1, 65536, 65536, 256), false},
        {"tile_past_the_end.tif", tiffDeclaring(256, 256, 1, 65536, 100, 256), false},
        {"strip_whole.tif", tiffDeclaring(64, 32, 1, 64 * 32, 64 * 32), true},
        {"strip_one_row_short.tif", tiffDeclaring(64, 32, 1, 64 * 32, 64 * 31), false},
        {"tile_whole.tif", tiffDeclaring(256, 256, 1, 65536, 65536, 256), true},
        {"cut_strip.tif", cutStrip, false},
        {"whole.tif", tiff, true},
        {"whole_lzw.tif", lzw, true},
        {"header_only_20000.bmp", bmpDeclaring(20000, 20000, 24, 0, QByteArray(4, '\0')), false},
        {"top_down_20000.bmp", bmpDeclaring(20000, -20000, 8, 0, QByteArray(4, '\0')), false},
        {"whole.bmp", bmp, true},
        {"cut.bmp", bmp.left(bmp.size() - 10), false},
        {"last_row_unpadded.bmp", bmpDeclaring(5, 3, 24, 0, QByteArray(16 * 2 + 15, '\x40')), true},
        {"raw_25000x20000.psd", psdDeclaring(25000, 20000, 16), false},
        {"whole.psd", psd, true},
        {"cut.psd", psd.left(psd.size() - 1), false},
        {"20000x20000.ppm", QByteArray("P6\n20000 20000\n255\n") + QByteArray(16, '\0'), false},
        {"20000x20000.pfm", QByteArray("PF\n20000 20000\n-1.0\n") + QByteArray(16, '\0'), false},
    };
    for (const SDeclared& c : cases)
        expectLoads(c, path(c.name));

    // Through the series: the load error.
    EXPECT_EQ(errorsOfRefusedSeries(progress, path("one_strip_23000.tif")),
              std::vector<QString>{"one_strip_23000.tif: Datei konnte nicht geladen werden."});
}

// Files whose coding cannot hold the picture they declare, each by the least
// its coding needs for it: a JPEG file one bit for every 8 x 8 block of each
// component (baseline and progressive), a Radiance file its run-length coded
// scanlines, a
// run-length coded BMP its rows (or an end-of-bitmap code, and no more than
// 10,000 pixels a byte), a PNG file or a compressed TIFF file its rows at
// deflate's, LZW's or PackBits' greatest ratio. On a machine of plenty free
// such files of a few hundred bytes decoded into gigabytes (a 736-byte JPEG
// declaring 23000 x 23000 pixels: 67 CPU seconds, 8.3 GB); they are refused
// as damaged, before the memory check and before their memory is taken.
// Whole files of the same kinds, flat pictures at their coding's best
// included, load as ever.
TEST_F(LoaderTest, FileWhoseCodingCannotHoldItsDeclaredPictureIsRefusedAsDamaged)
{
    // A machine the hostile files would not fit: refused as damaged, they
    // name no lack of memory.
    CSimulatedMachine machine(1ull << 30);

    FIBITMAP* small = rgb8(64, 48, [](int x, int y) { return unsigned(x * 4) << 16 | unsigned(y * 5) << 8; });
    ASSERT_TRUE(save(small, FIF_JPEG, path("small.jpg"), JPEG_QUALITYGOOD));
    small = rgb8(64, 48, [](int x, int y) { return unsigned(x * 4) << 16 | unsigned(y * 5) << 8; });
    ASSERT_TRUE(save(small, FIF_JPEG, path("small_progressive.jpg"), JPEG_QUALITYGOOD | JPEG_PROGRESSIVE));
    ASSERT_TRUE(save(rgb8(3000, 2000, [](int x, int y) { return unsigned(x ^ y) * 0x010101u & 0xFFFFFFu; }),
                     FIF_JPEG, path("photo_progressive.jpg"), JPEG_QUALITYGOOD | JPEG_PROGRESSIVE));
    ASSERT_TRUE(save(rgb8(4000, 4000, [](int, int) { return 0x808080u; }), FIF_JPEG, path("flat.jpg"),
                     JPEG_QUALITYGOOD));
    FIBITMAP* grey = FreeImage_Allocate(4000, 4000, 8);
    ASSERT_TRUE(grey);
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, grey, QFile::encodeName(path("flat_lzw.tif")).constData(), TIFF_LZW));
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, grey, QFile::encodeName(path("flat_deflate.tif")).constData(), TIFF_DEFLATE));
    ASSERT_TRUE(
        FreeImage_Save(FIF_TIFF, grey, QFile::encodeName(path("flat_packbits.tif")).constData(), TIFF_PACKBITS));
    FreeImage_Unload(grey);
    // 255 rows down at a time.
    const QByteArray moves = QByteArray("\x00\x02\x00\xFF", 4).repeated(79);
    // One tile of 256 x 256 zeros, deflated.
    const QByteArray zeros(65536, '\0');
    uLongf packedSize = compressBound(uLong(zeros.size()));
    QByteArray packedTile(int(packedSize), '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packedTile.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(zeros.constData()), uLong(zeros.size()), 9),
              Z_OK);
    packedTile.resize(int(packedSize));

    const SDeclared cases[] = {
        {"declares_23000x23000.jpg", jpegDeclaring(readFile(path("small.jpg")), 23000, 23000), false},
        {"progressive_23000x23000.jpg", jpegDeclaring(readFile(path("small_progressive.jpg")), 23000, 23000), false},
        {"small_progressive.jpg", readFile(path("small_progressive.jpg")), true},
        {"photo_progressive.jpg", readFile(path("photo_progressive.jpg")), true},
        {"flat.jpg", readFile(path("flat.jpg")), true},
        {"declares_23000x23000.hdr",
         radianceDeclaring(23000, 23000, QByteArray("\x02\x02\x59\xD8", 4) + QByteArray(64, '\x80')), false},
        {"rows_cut.hdr", radianceDeclaring(300, 200, radianceRows(300, 100)), false},
        {"least_rows.hdr", radianceDeclaring(300, 200, radianceRows(300, 200)), true},
        {"rle4_ends_at_once_60000x8000.bmp", bmpDeclaring(60000, 8000, 4, 2, QByteArray("\x00\x01", 2)), false},
        {"rle8_moves_down_20000x20000.bmp", bmpDeclaring(20000, 20000, 8, 1, moves), false},
        {"rle8_half_its_rows.bmp", bmpDeclaring(300, 200, 8, 1, rle8Rows(300, 100, {})), false},
        {"rle8_whole.bmp", bmpDeclaring(300, 200, 8, 1, rle8Rows(300, 200, QByteArray("\x00\x01", 2))), true},
        {"rle8_ends_early_on_purpose.bmp",
         bmpDeclaring(300, 200, 8, 1, rle8Rows(300, 20, QByteArray("\x00\x01", 2))), true},
        {"declares_20000x20000.png", pngDeclaring(20000, 20000), false},
        {"zeros_1bit_4000x4000.png", zeroPng(4000, 4000, 1, 0), true},
        {"lzw_23000x23000.tif", tiffDeclaring(23000, 23000, 5, 64, 64), false},
        {"deflate_23000x23000.tif", tiffDeclaring(23000, 23000, 8, 64, 64), false},
        {"packbits_2000x2000.tif", tiffDeclaring(2000, 2000, 32773, 100, 100), false},
        // 8100 tiles of 23000 x 23000 pixels whose offsets all point at the
        // same bytes: 130 KB took 4.7 GB.
        {"tiles_sharing_their_bytes.tif", tiffTiles(23000, 23000, 1, 256, QByteArray(65536, '\x40')), false},
        {"deflated_tiles_sharing_their_bytes.tif", tiffTiles(23000, 23000, 8, 256, packedTile), false},
        {"tiles_of_their_own.tif", tiffTiles(512, 512, 1, 256, QByteArray(65536, '\x40'), false), true},
        {"deflated_tiles_of_their_own.tif", tiffTiles(512, 512, 8, 256, packedTile, false), true},
        {"flat_lzw.tif", readFile(path("flat_lzw.tif")), true},
        {"flat_deflate.tif", readFile(path("flat_deflate.tif")), true},
        {"flat_packbits.tif", readFile(path("flat_packbits.tif")), true},
    };
    for (const SDeclared& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        expectLoads(c, path(c.name));
        const QByteArray p = QFile::encodeName(path(c.name));
        EXPECT_EQ(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)), c.loads) << c.name;
        if (!c.loads) {
            EXPECT_EQ(errorsOfRefusedSeries(progress, path(c.name)),
                      std::vector<QString>{QString(c.name) + ": Datei konnte nicht geladen werden."});
        }
    }

    // A complete file of a huge flat picture (20000 x 20000 grey, 389 KB) is
    // sound: the memory check judges it.
    ASSERT_TRUE(writeFile(path("grey_20000.png"), zeroPng(20000, 20000, 8, 0)));
    EXPECT_LT(QFileInfo(path("grey_20000.png")).size(), 400 * 1024);
    EXPECT_TRUE(FrameHeaderLoadable(QFile::encodeName(path("grey_20000.png")).constData(), FIF_PNG,
                                    CLoadThread::kMaxPixels));
}

// Pictures whose decoded size and the program's working buffers would not
// fit into the memory the machine has available are refused with the
// out-of-memory message before decoding: files of a few hundred bytes that
// declare about 500 megapixels took 4 to 8 GB and minutes. Photographs and
// panoramas the machine can hold open as ever.
TEST_F(LoaderTest, PictureTheMachineCannotHoldIsRefusedForLackOfMemoryBeforeDecoding)
{
    CSimulatedMachine machine(1ull << 30);

    // Whole files of huge flat pictures: a PNG of 20000 x 20000 grey pixels
    // (389 KB), a TIFF of 20000 x 20000 in strips of deflate as the TIFF
    // library writes it.
    const QByteArray png = zeroPng(20000, 20000, 8, 0);
    ASSERT_TRUE(writeFile(path("declares_20000x20000.png"), png));
    ASSERT_TRUE(writeFlatTiff(path("declares_20000x20000.tif"), 20000, COMPRESSION_ADOBE_DEFLATE, 8, 1));
    const SDeclared hostile[] = {
        {"declares_20000x20000.png", png, false},
        {"declares_20000x20000.tif", readFile(path("declares_20000x20000.tif")), false},
    };
    for (const SDeclared& c : hostile) {
        expectLoads(c, path(c.name));
        EXPECT_EQ(errorsOfRefusedSeries(progress, path(c.name)),
                  (std::vector<QString>{QString(c.name) + ": Es steht nicht genug Arbeitsspeicher zur Verfügung.",
                                        QString(c.name) + ": Datei konnte nicht geladen werden."}));
    }

    // A photograph and a panorama the machine holds open; a machine too
    // small for the photograph refuses it, one that cannot tell its memory
    // does not.
    ASSERT_TRUE(save(rgb8(3000, 2000, [](int x, int y) { return unsigned(x ^ y) * 0x010101u & 0xFFFFFFu; }), FIF_JPEG,
                     path("photo.jpg"), JPEG_QUALITYGOOD));
    ASSERT_TRUE(save(rgb8(12000, 1000, [](int x, int) { return unsigned(x) & 0xFFFFFFu; }), FIF_PNG,
                     path("panorama.png")));
    for (const SDeclared& c : {SDeclared{"photo.jpg", {}, true}, SDeclared{"panorama.png", {}, true}}) {
        SCOPED_TRACE(c.name);
        const SLoadResult r = loadWithin(path(c.name), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_NE(r.bitmap, nullptr);
        FreeImage_Unload(r.bitmap);
    }
    for (const auto& [available, loads] : {std::pair{64ull << 20, false}, std::pair{0ull, true}}) {
        SCOPED_TRACE(available);
        machine.Set(available);
        const SLoadResult r = loadWithin(path("photo.jpg"), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.bitmap != nullptr, loads);
        if (r.bitmap)
            FreeImage_Unload(r.bitmap);
    }
}

// The files of one series decode side by side, and the program's working
// buffers for them are one set: the memory check counts them once for the
// series, beside every file's decoded picture. A load that does not fit
// beside the others waits for them to end and tries again; a file refused
// even then is named in the error. (Four 100-megapixel 16-bit TIFF files on
// a machine of 6.4 GB free lost one exposure: each was granted 1.8 GB, the
// four decodes take 4.7 GB.)
TEST_F(LoaderTest, SeriesCountsItsWorkingBuffersOnceAndRetriesALoadThatDidNotFitBesideTheOthers)
{
    // Four 16-bit RGB pictures of 1000 x 1000: 6 MB decoded each, 12 MB of
    // working buffers.
    std::vector<QString> files;
    for (int i = 0; i < 4; ++i) {
        FIBITMAP* b = FreeImage_AllocateT(FIT_RGB16, 1000, 1000);
        ASSERT_TRUE(b);
        for (unsigned y = 0; y < 1000; ++y) {
            auto* line = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(b, int(y)));
            for (unsigned x = 0; x < 1000; ++x)
                line[x] = FIRGB16{WORD(x * 60 + i), WORD(y * 60), WORD(i * 10000)};
        }
        files.push_back(path(QString("exposure%1.tif").arg(i)));
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, b, QFile::encodeName(files.back()).constData(), TIFF_NONE));
        FreeImage_Unload(b);
    }
    const unsigned long long MB = 1000000;
    struct SCase {
        const char* machine;
        unsigned long long available;
        bool loads;
    } cases[] = {
        {"all four at once, the working buffers once (36 MB)", 40 * MB, true},
        {"one at a time (18 MB)", 20 * MB, true},
        {"none", 15 * MB, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.machine);
        CPeakMemory memory;
        expectLoadsSideBySide(files, 4, c.available, c.loads);
        EXPECT_LT(memory.GrowthMB(), 100);
    }
}

// The real photographs beside the repository (camera JPEGs with EXIF
// thumbnails, maker notes and profiles, 16-bit TIFF, PNG) pass every check
// and load as the image library loads them, pixel for pixel.
TEST_F(LoaderTest, RealPhotographsPassTheChecksAndLoadAsTheImageLibraryLoadsThem)
{
    const QDir photos(testphotos::Folder());
    const QStringList names = photos.entryList({"*.jpg", "*.tif", "*.png"}, QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 11) << "the test photographs are missing from " << photos.path().toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString file = photos.filePath(name);
        const QByteArray p = QFile::encodeName(file);
        const FREE_IMAGE_FORMAT fif = CLoadThread::ReadableFormat(p);
        ASSERT_NE(fif, FIF_UNKNOWN);
        EXPECT_TRUE(CLoadThread::SafeToLoad(p, fif));
        FIBITMAP* expected =
            CLoadThread::LoadFile(fif, p.constData(), fif == FIF_JPEG ? JPEG_ACCURATE | JPEG_EXIFROTATE : 0);
        ASSERT_NE(expected, nullptr);
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_NE(r.bitmap, nullptr);
        EXPECT_EQ(FreeImage_GetBPP(r.bitmap), FreeImage_GetBPP(expected));
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), FreeImage_GetWidth(expected));
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), FreeImage_GetHeight(expected));
        const size_t line = FreeImage_GetLine(expected);
        for (unsigned y = 0; y < FreeImage_GetHeight(expected); ++y)
            ASSERT_EQ(
                std::memcmp(FreeImage_GetScanLine(r.bitmap, int(y)), FreeImage_GetScanLine(expected, int(y)), line), 0)
                << "row " << y;
        FreeImage_Unload(expected);
        FreeImage_Unload(r.bitmap);
    }
}
