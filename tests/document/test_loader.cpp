// The image loader: batches of threads, results in enqueue order, check mode,
// files that are no images, EXIF rotation, non-ASCII paths, RAW branch.

#include "documentfixture.h"
#include "exifwriter.h"
#include "tests/photos.h"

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

namespace {

class LoaderTest : public DocumentTest {
protected:
    // A PNG whose width tells which file it is.
    QString png(const QString& name, int width)
    {
        const QString file = path(name);
        EXPECT_TRUE(save(rgb8(width, 8, [](int, int) { return 0x336699u; }), FIF_PNG, file));
        return file;
    }
};


void appendBe32(QByteArray& out, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xFF));
}

// One PNG chunk: its length, type, data and the CRC over type and data.
void appendPngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBe32(out, quint32(data.size()));
    QByteArray body(type, 4);
    body += data;
    out += body;
    appendBe32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// A PNG's signature and header chunk for w x h pixels of `depth` bits,
// colour type `colour`.
QByteArray pngHead(quint32 w, quint32 h, int depth, int colour)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBe32(ihdr, w);
    appendBe32(ihdr, h);
    ihdr.append(char(depth)).append(char(colour)).append(char(0)).append(char(0)).append(char(0));
    appendPngChunk(png, "IHDR", ihdr);
    return png;
}

// A PNG of a few dozen bytes whose header declares w x h RGB pixels, followed
// by a sliver of image data.
QByteArray pngDeclaring(quint32 w, quint32 h)
{
    QByteArray png = pngHead(w, h, 8, 2);
    const QByteArray row(16, '\0');
    uLongf packedSize = compressBound(uLong(row.size()));
    QByteArray packed(int(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.constData()),
             uLong(row.size()));
    packed.resize(int(packedSize));
    appendPngChunk(png, "IDAT", packed);
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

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

namespace {

void putLe(QByteArray& out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(v >> (8 * i)));
}
void putBe(QByteArray& out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(v >> (8 * i)));
}

// A directory entry of a little-endian TIFF, its value in the entry.
struct STiffEntry {
    unsigned tag, type, count;
    quint32 value;
};

// A little-endian TIFF of one directory of the entries (sorted here), the
// entries of `dataTag` pointing just after it, where `data` follows.
QByteArray tiffOf(std::vector<STiffEntry> e, unsigned dataTag, const QByteArray& data)
{
    std::sort(e.begin(), e.end(), [](const STiffEntry& a, const STiffEntry& b) { return a.tag < b.tag; });
    const quint32 at = quint32(8 + 2 + 12 * e.size() + 4);
    QByteArray f("II*\0", 4);
    putLe(f, 8, 4);
    putLe(f, e.size(), 2);
    for (const STiffEntry& x : e) {
        putLe(f, x.tag, 2);
        putLe(f, x.type, 2);
        putLe(f, x.count, 4);
        putLe(f, x.tag == dataTag ? at : x.value, 4);
    }
    putLe(f, 0, 4);
    return f + data;
}

// A flat picture of side x side written by the TIFF library in `coding`,
// strips of 64 rows (JBIG, whose encoder writes one strip: one): grey 100
// (1-bit: white), RGB 100 where `samples` is 3.
bool writeFlatTiff(const QString& file, unsigned side, unsigned coding, unsigned bits, unsigned samples)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 samples == 3 ? PHOTOMETRIC_RGB : bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding);
    const unsigned rowsPerStrip = coding == COMPRESSION_JBIG ? side : 64;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const tmsize_t row = tmsize_t((side * bits * samples + 7) / 8);
    std::vector<unsigned char> strip(size_t(row) * rowsPerStrip, bits == 1 ? 0 : 100);
    bool ok = true;
    for (unsigned s = 0; s * rowsPerStrip < side && ok; ++s) {
        const tmsize_t rows = std::min(rowsPerStrip, side - s * rowsPerStrip);
        ok = TIFFWriteEncodedStrip(tif, s, strip.data(), row * rows) > 0;
    }
    TIFFClose(tif);
    return ok;
}

// A classic little-endian TIFF of 8-bit grey, w x h, in one strip (or, with
// `tile` > 0, in tiles of that side, of which only the first is given) that
// declares `count` bytes at its offset, followed by `data` bytes.
QByteArray tiffDeclaring(quint32 w, quint32 h, unsigned compression, quint32 count, int data, quint32 tile = 0)
{
    std::vector<STiffEntry> e = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, compression},
                                 {262, 3, 1, 1}, {277, 3, 1, 1}};
    if (tile)
        e.insert(e.end(), {{322, 4, 1, tile}, {323, 4, 1, tile}, {324, 4, 1, 0}, {325, 4, 1, count}});
    else
        e.insert(e.end(), {{273, 4, 1, 0}, {278, 4, 1, h}, {279, 4, 1, count}});
    return tiffOf(e, tile ? 324 : 273, QByteArray(data, char(0x80)));
}

// A grey 8-bit TIFF of w x h in tiles (more than one) of tile x tile
// pixels, coded with `compression`, every tile's offset pointing at the
// same `data`, or (`shared` false) each at a copy of its own.
QByteArray tiffTiles(quint32 w, quint32 h, unsigned compression, quint32 tile, const QByteArray& data,
                     bool shared = true)
{
    const quint32 tiles = ((w + tile - 1) / tile) * ((h + tile - 1) / tile);
    constexpr unsigned kEntries = 10;
    const quint32 offsets = 8 + 2 + 12 * kEntries + 4, counts = offsets + 4 * tiles, at = counts + 4 * tiles;
    QByteArray f("II*\0", 4);
    putLe(f, 8, 4);
    putLe(f, kEntries, 2);
    const quint32 e[kEntries][4] = {{256, 4, 1, w},   {257, 4, 1, h},   {258, 3, 1, 8},         {259, 3, 1, compression},
                                    {262, 3, 1, 1},   {277, 3, 1, 1},   {322, 4, 1, tile},      {323, 4, 1, tile},
                                    {324, 4, tiles, offsets},           {325, 4, tiles, counts}};
    for (const auto& x : e) {
        const bool shortValue = x[1] == 3;
        putLe(f, x[0], 2);
        putLe(f, x[1], 2);
        putLe(f, x[2], 4);
        putLe(f, x[3], shortValue ? 2 : 4);
        if (shortValue)
            putLe(f, 0, 2);
    }
    putLe(f, 0, 4);
    for (quint32 i = 0; i < tiles; ++i)
        putLe(f, shared ? at : at + i * quint32(data.size()), 4);
    for (quint32 i = 0; i < tiles; ++i)
        putLe(f, quint32(data.size()), 4);
    return f + (shared ? data : data.repeated(int(tiles)));
}

// A BMP of w x h at `bits` a pixel: its headers (BITMAPINFOHEADER), a
// palette of 16 entries below 24 bits, then `data`.
QByteArray bmpDeclaring(qint32 w, qint32 h, unsigned bits, unsigned compression, const QByteArray& data)
{
    const quint32 palette = bits < 24 ? 16 * 4 : 0;
    QByteArray f("BM");
    putLe(f, 14 + 40 + palette + quint32(data.size()), 4);
    putLe(f, 0, 4);
    putLe(f, 14 + 40 + palette, 4);
    putLe(f, 40, 4);
    putLe(f, quint32(w), 4);
    putLe(f, quint32(h), 4);
    putLe(f, 1, 2);
    putLe(f, bits, 2);
    putLe(f, compression, 4);
    putLe(f, quint32(data.size()), 4);
    putLe(f, 2835, 4);
    putLe(f, 2835, 4);
    putLe(f, palette ? 16 : 0, 4);
    putLe(f, 0, 4);
    for (quint32 i = 0; i < palette / 4; ++i)
        putLe(f, i * 0x111111u, 4);
    return f + data;
}

// A Photoshop file of three 8-bit channels, w x h, raw, with `data` bytes of
// image data.
QByteArray psdDeclaring(quint32 w, quint32 h, int data)
{
    QByteArray f("8BPS");
    putBe(f, 1, 2);
    f.append(QByteArray(6, '\0'));
    putBe(f, 3, 2);
    putBe(f, h, 4);
    putBe(f, w, 4);
    putBe(f, 8, 2);
    putBe(f, 3, 2);
    putBe(f, 0, 4); // colour mode data
    putBe(f, 0, 4); // image resources
    putBe(f, 0, 4); // layers and masks
    putBe(f, 0, 2); // raw
    for (int i = 0; i < data; ++i)
        f.append(char(i * 7));
    return f;
}

// A file of a few hundred bytes that declares a picture its data cannot
// hold, or the same picture whole.
struct SDeclared {
    const char* name;
    QByteArray bytes;
    bool loads;
};

void expectLoads(const SDeclared& c, const QString& file)
{
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(file, c.bytes));
    CPeakMemory memory;
    const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
    ASSERT_TRUE(r.done);
    EXPECT_LT(memory.GrowthMB(), 200) << "the picture's memory was taken";
    EXPECT_EQ(r.bitmap != nullptr, c.loads);
    if (r.bitmap)
        FreeImage_Unload(r.bitmap);
}

// A JPEG file with its frame's sides set to w x h (the first frame header,
// baseline or progressive).
QByteArray jpegDeclaring(QByteArray jpeg, unsigned w, unsigned h)
{
    qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        sof = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    if (sof < 0)
        return {};
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}

// An arithmetic-coded JPEG (SOF9) of one component, w x h, its scan `data`
// bytes long.
QByteArray arithmeticJpeg(unsigned w, unsigned h, int data)
{
    QByteArray f("\xFF\xD8", 2);
    f += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01'); // quantisation table
    f += QByteArray("\xFF\xC9\x00\x0B\x08", 5);
    putBe(f, h, 2);
    putBe(f, w, 2);
    f += QByteArray("\x01\x01\x11\x00", 4);
    f += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    f += QByteArray(data, '\x00');
    return f + QByteArray("\xFF\xD9", 2);
}

// A Radiance file of w x h pixels with `data` bytes of pixels.
QByteArray radianceDeclaring(unsigned w, unsigned h, const QByteArray& data)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + QByteArray::number(h) + " +X " + QByteArray::number(w) + "\n" +
           data;
}

// Radiance rows of w pixels, run-length coded at their least: a mark, then
// each channel in runs of up to 127 bytes.
QByteArray radianceRows(unsigned w, unsigned h)
{
    QByteArray row;
    row.append(char(2)).append(char(2)).append(char(w >> 8)).append(char(w & 0xFF));
    for (int channel = 0; channel < 4; ++channel)
        for (unsigned left = w; left > 0;) {
            const unsigned n = std::min(left, 127u);
            row.append(char(128 + n)).append(char(channel == 3 ? 128 : 64));
            left -= n;
        }
    return row.repeated(int(h));
}

// RLE8 codes of a picture w pixels wide: `rows` rows of runs (of 255 pixels
// at most) between end-of-row codes, then `end` (an end-of-bitmap code or
// nothing). (FreeImage takes an end-of-row code after the last row for a
// row past its bitmap, and a file without an end-of-bitmap code as damaged.)
QByteArray rle8Rows(unsigned w, unsigned rows, const QByteArray& end)
{
    QByteArray row;
    for (unsigned left = w; left > 0;) {
        const unsigned n = std::min(left, 255u);
        row.append(char(n)).append(char(left % 16));
        left -= n;
    }
    QByteArray codes = (row + QByteArray(2, '\0')).repeated(int(rows));
    return codes.left(codes.size() - 2) + end;
}

// A PNG of w x h pixels of `depth` bits, colour type `colour`, whose image
// data is the zlib stream of its rows, all zero (filter byte and samples),
// compressed at zlib's best, row by row without holding the picture.
QByteArray zeroPng(quint32 w, quint32 h, int depth, int colour)
{
    QByteArray png = pngHead(w, h, depth, colour);
    const int channels = colour == 2 ? 3 : colour == 6 ? 4 : colour == 4 ? 2 : 1;
    const QByteArray row(int(1 + (quint64(w) * channels * depth + 7) / 8), '\0');
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    QByteArray packed;
    char out[65536];
    for (quint32 y = 0; y < h; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.append(out, int(sizeof out - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    appendPngChunk(png, "IDAT", packed);
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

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
        if (!c.loads)
            EXPECT_EQ(errorsOfRefusedSeries(progress, path(c.name)),
                      std::vector<QString>{QString(c.name) + ": Datei konnte nicht geladen werden."});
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
        CSimulatedMachine machine(c.available);
        progress.Clear();
        CPeakMemory memory;
        CImageLoader loader;
        loader.m_iMaxThreads = 4;
        for (const QString& f : files)
            loader.Enqueue(f, true);
        loader.Load();
        ASSERT_EQ(loader.m_vecBitmaps.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const QString name = QFileInfo(files[i]).fileName();
            EXPECT_EQ(loader.m_vecBitmaps[i] != nullptr, c.loads) << name.toStdString();
            EXPECT_EQ(progress.HasMessage(name + ": Es steht nicht genug Arbeitsspeicher zur Verfügung.", 1, 2),
                      !c.loads)
                << name.toStdString();
            if (loader.m_vecBitmaps[i])
                FreeImage_Unload(loader.m_vecBitmaps[i]);
        }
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

namespace {

// A classic little-endian TIFF of w x h pixels, `bits` a sample, one strip
// coded with `compression`, `data` bytes long (its offset array `offsets`
// long: the entry's count raised past 1 puts the array outside the file).
QByteArray tiffCoded(quint32 w, quint32 h, unsigned bits, unsigned compression, int data, quint32 offsets = 1)
{
    QByteArray f = tiffDeclaring(w, h, compression, quint32(data), data);
    f[10 + 2 * 12 + 8] = char(bits); // BitsPerSample, the third entry
    if (offsets != 1) {
        // The StripOffsets entry (the sixth): its count.
        const int entry = 10 + 5 * 12;
        Q_ASSERT(uchar(f[entry]) == 0x11 && uchar(f[entry + 1]) == 0x01);
        f[entry + 4] = char(offsets & 0xFF);
        f[entry + 5] = char(offsets >> 8);
    }
    return f;
}

// A GIF of w x h pixels, one colour table of two entries, its first image's
// LZW data `lzw` (in sub-blocks).
QByteArray gifOf(quint16 w, quint16 h, const QByteArray& lzw)
{
    QByteArray f("GIF89a");
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    f += QByteArray("\x2C\x00\x00\x00\x00", 5);
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += QByteArray("\x00\x02", 2);
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const QByteArray block = lzw.mid(at, 255);
        f += char(block.size()) + block;
    }
    return f + QByteArray("\x00\x3B", 2);
}

// An 8-bit PCX of w x h grey pixels (one plane), run-length coded: each row
// runs of up to 63 bytes of `value`; `rows` of them (a short file: fewer).
QByteArray pcxOf(quint16 w, quint16 h, quint32 rows)
{
    QByteArray f(128, '\0');
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    f[8] = char((w - 1) & 0xFF);
    f[9] = char((w - 1) >> 8);
    f[10] = char((h - 1) & 0xFF);
    f[11] = char((h - 1) >> 8);
    f[65] = 1;
    f[66] = char(w & 0xFF);
    f[67] = char(w >> 8);
    f[68] = 1;
    QByteArray row;
    for (unsigned left = w; left > 0;) {
        const unsigned n = std::min(left, 63u);
        row.append(char(0xC0 | n)).append(char(0x55));
        left -= n;
    }
    f += row.repeated(int(rows));
    // The palette FreeImage reads from the end of an 8-bit file.
    f += char(0x0C);
    for (int i = 0; i < 256; ++i)
        f += QByteArray(3, char(i));
    return f;
}

// An XPM of 4 x 2 pixels in two colours, its rows as given.
QByteArray xpmOf(const char* row1, const char* row2)
{
    return QByteArray("/* XPM */\nstatic char *x[] = {\n\"4 2 2 1\",\n\"a c #000000\",\n\"b c #FFFFFF\",\n\"") + row1 +
           "\",\n\"" + row2 + "\"\n};\n";
}


// A file of tests/data/encoded.
QString encoded(const char* name)
{
    return QStringLiteral(LUMIVEX_SOURCE_DIR "/tests/data/encoded/") + QLatin1String(name);
}

// A JPEG 2000 code stream of w x h pixels of three 8-bit samples in tiles
// of tile x tile (0: one tile), its main header, then `tail` (its tile-parts).
QByteArray j2kMain(quint32 w, quint32 h, quint32 tile)
{
    QByteArray f("\xFF\x4F\xFF\x51", 4);
    putBe(f, 38 + 3 * 3, 2);
    putBe(f, 0, 2);
    for (quint32 v : {w, h, 0u, 0u, tile ? tile : w, tile ? tile : h, 0u, 0u})
        putBe(f, v, 4);
    putBe(f, 3, 2);
    for (int c = 0; c < 3; ++c)
        f += QByteArray("\x07\x01\x01", 3);
    f += QByteArray("\xFF\x52\x00\x0C\x00\x00\x00\x01\x01\x05\x04\x04\x00\x00", 14); // COD
    f += QByteArray("\xFF\x5C\x00\x13\x40", 5) + QByteArray(16, '\0');               // QCD
    return f;
}

// A tile-part of tile `index`, `length` bytes declared (0: up to the end
// of the stream), with `data` bytes after its start of data.
QByteArray j2kTilePart(quint32 index, quint32 length, int data)
{
    QByteArray f("\xFF\x90\x00\x0A", 4);
    putBe(f, index, 2);
    putBe(f, length, 4);
    f += QByteArray("\x00\x01\xFF\x93", 4);
    return f + QByteArray(data, '\0');
}

// A JP2 file around a code stream of w x h pixels.
QByteArray jp2Of(const QByteArray& stream, quint32 w, quint32 h)
{
    auto box = [](const char* type, const QByteArray& data) {
        QByteArray b;
        putBe(b, quint64(8 + data.size()), 4);
        return b + QByteArray(type, 4) + data;
    };
    QByteArray ihdr;
    putBe(ihdr, h, 4);
    putBe(ihdr, w, 4);
    ihdr += QByteArray("\x00\x03\x07\x07\x00\x00", 6);
    return box("jP  ", QByteArray("\r\n\x87\n", 4)) + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) +
           box("jp2h", box("ihdr", ihdr) + box("colr", QByteArray("\x01\x00\x00\x00\x00\x00\x10", 7))) +
           box("jp2c", stream);
}

// WebP: a RIFF file of the chunks, a chunk, and the bitstreams' headers
// (a VP8 key frame, a VP8L stream with alpha) of w x h with `data` after.
QByteArray webpOf(const QByteArray& chunks)
{
    QByteArray f("RIFF");
    putLe(f, quint64(4 + chunks.size()), 4);
    return f + "WEBP" + chunks;
}
QByteArray webpChunk(const char* type, const QByteArray& data)
{
    QByteArray c(type, 4);
    putLe(c, quint64(data.size()), 4);
    return c + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}
QByteArray vp8Frame(quint32 w, quint32 h, int data)
{
    QByteArray f;
    putLe(f, quint64(1 << 4 | data << 5), 3); // key frame, shown, first partition `data` bytes
    f += QByteArray("\x9D\x01\x2A", 3);
    putLe(f, w, 2);
    putLe(f, h, 2);
    return f + QByteArray(data, '\0');
}
QByteArray vp8lStream(quint32 w, quint32 h, int data)
{
    QByteArray f("\x2F", 1);
    putLe(f, (w - 1) | (h - 1) << 14 | 1u << 28, 4);
    return f + QByteArray(data, '\0');
}
QByteArray vp8x(quint32 flags, quint32 w, quint32 h)
{
    QByteArray d;
    putLe(d, flags, 4);
    putLe(d, w - 1, 3);
    putLe(d, h - 1, 3);
    return webpChunk("VP8X", d);
}

// An OpenEXR file's header of w x h pixels of three half channels in
// `compression` (in tiles of 64 x 64 with `tiled`), sampled every
// `sampling` pixels across and down, then `data` bytes.
QByteArray exrDeclaring(quint32 w, quint32 h, unsigned compression, bool tiled, int data, quint32 sampling = 1)
{
    auto attribute = [](const char* name, const char* type, const QByteArray& value) {
        QByteArray a = QByteArray(name) + '\0' + QByteArray(type) + '\0';
        putLe(a, quint64(value.size()), 4);
        return a + value;
    };
    QByteArray channels;
    for (const char* c : {"B", "G", "R"}) {
        channels += QByteArray(c) + '\0';
        putLe(channels, 1, 4); // half
        putLe(channels, 0, 4);
        putLe(channels, sampling, 4);
        putLe(channels, sampling, 4);
    }
    channels += '\0';
    QByteArray window;
    for (quint32 v : {0u, 0u, w - 1, h - 1})
        putLe(window, v, 4);
    QByteArray f("\x76\x2F\x31\x01", 4);
    putLe(f, tiled ? 0x202 : 2, 4);
    f += attribute("channels", "chlist", channels);
    f += attribute("compression", "compression", QByteArray(1, char(compression)));
    f += attribute("dataWindow", "box2i", window) + attribute("displayWindow", "box2i", window);
    f += attribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
    f += attribute("pixelAspectRatio", "float", QByteArray("\x00\x00\x80\x3F", 4));
    f += attribute("screenWindowCenter", "v2f", QByteArray(8, '\0'));
    f += attribute("screenWindowWidth", "float", QByteArray("\x00\x00\x80\x3F", 4));
    if (tiled)
        f += attribute("tiles", "tiledesc", QByteArray("\x40\0\0\0\x40\0\0\0\0", 9));
    return f + '\0' + QByteArray(data, '\0');
}

// A DNG file of a w x h colour-filter sensor of 16-bit samples in
// `compression`, one strip of `count` bytes declared of which `data` follow.
QByteArray dngDeclaring(quint32 w, quint32 h, unsigned compression, quint32 count, const QByteArray& data)
{
    return tiffOf({{254, 4, 1, 0},          {256, 4, 1, w},          {257, 4, 1, h},
                   {258, 3, 1, 16},         {259, 3, 1, compression}, {262, 3, 1, 32803},
                   {271, 2, 4, 0x6D6143},   {273, 4, 1, 0},          {277, 3, 1, 1},
                   {278, 4, 1, h},          {279, 4, 1, count},      {0x828D, 3, 2, 0x20002},
                   {0x828E, 1, 4, 0x02010100}, {0xC612, 1, 4, 0x00000401}, {0xC614, 2, 4, 0x6D6143}},
                  273, data);
}

// A JPEG XR file with its directory's width and height set to w x h.
QByteArray jxrDeclaring(QByteArray jxr, quint32 w, quint32 h)
{
    const quint32 dir = quint32(uchar(jxr[4])) | quint32(uchar(jxr[5])) << 8;
    const unsigned entries = uchar(jxr[dir]) | uchar(jxr[dir + 1]) << 8;
    for (unsigned i = 0; i < entries; ++i) {
        const quint32 e = dir + 2 + 12 * i;
        const unsigned tag = uchar(jxr[e]) | uchar(jxr[e + 1]) << 8;
        if (tag == 0xBC80 || tag == 0xBC81) {
            const quint32 v = tag == 0xBC80 ? w : h;
            for (int b = 0; b < 4; ++b)
                jxr[e + 8 + b] = char(v >> (8 * b));
        }
    }
    return jxr;
}

} // namespace

// JPEG XR: this system's image library decodes no file of it, and its
// container reader stops the whole program with an assertion on a property
// of an unknown type (a 65-byte file, in the header load). Such a file is
// refused before the image library is given it, by its signature whatever
// its name, with the message of a file that could not be loaded; so is a
// valid one (JxrEncApp's).
TEST_F(LoaderTest, JpegXrFilesAreRefusedBeforeTheImageLibrarySeesThem)
{
    QByteArray crash("II\xBC\x01", 4);
    putLe(crash, 8, 4);
    putLe(crash, 1, 2);                // one entry:
    for (quint32 v : {0x010Du, 0x7Fu}) // the document name, of type 127
        putLe(crash, v, 2);
    putLe(crash, 1, 4);
    putLe(crash, 0, 4);
    putLe(crash, 0, 4); // no next directory
    crash += QByteArray(65 - crash.size(), '\0');
    ASSERT_EQ(crash.size(), 65);
    ASSERT_TRUE(writeFile(path("photo.jpg"), crash));
    ASSERT_TRUE(writeFile(path("photo.jxr"), crash));
    ASSERT_TRUE(writeFile(path("flat_2000.jxr"), readFile(encoded("flat_2000.jxr"))));
    const char* names[] = {"photo.jpg", "photo.jxr", "flat_2000.jxr"};
    // Each in a process of its own: before, the first ended the program.
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const QByteArray p = QFile::encodeName(path(name));
            const bool refused = CLoadThread::ReadableFormat(p) == FIF_JXR && !CLoadThread::SafeToLoad(p, FIF_JXR) &&
                                 !loadWithin(path(name), std::chrono::seconds(30)).bitmap;
            std::fflush(stdout);
            _exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused";
        EXPECT_EQ(errorsOfRefusedSeries(progress, path(name)),
                  std::vector<QString>{QString(name) + ": Datei konnte nicht geladen werden."});
    }
}

// Every coding the loader gives the image library has its floor, in one
// table: a file below it is refused as damaged before the picture's memory
// is taken; a coding the table does not name gets the conservative one of a
// byte for each byte of the picture. The figures the codings give.
TEST(CodingFloors, EveryCodingHasItsFloorAndAnUnlistedOneTheConservativeOne)
{
    struct SCase {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        unsigned coding;
        double rows, picture, coded;
        bool holds;
    };
    const double page = 23000.0 * 23000.0; // 8-bit samples
    const SCase cases[] = {
        // Group 4: one bit a row, 23000 rows in 2875 bytes.
        {"G4 2875 bytes", FIF_TIFF, 4, 23000, page / 8, 2875, true},
        {"G4 2874 bytes", FIF_TIFF, 4, 23000, page / 8, 2874, false},
        {"G3 190 bytes", FIF_TIFF, 3, 23000, page / 8, 190, false},
        // Zstandard: 32768 bytes a byte, 64 KB of slack.
        {"zstd at its best", FIF_TIFF, 50000, 1, 32768.0 * 1000 + 65536, 1000, true},
        {"zstd a byte past", FIF_TIFF, 50000, 1, 32768.0 * 1000 + 65537, 1000, false},
        // A coding no table row names: a byte for a byte.
        {"unlisted", FIF_TIFF, 12345, 1, 100000 + 65536, 100000, true},
        {"unlisted a byte past", FIF_TIFF, 12345, 1, 100000 + 65537, 100000, false},
        // JPEG: a bit a block of 64 samples; arithmetic coding no floor, a
        // thumbnail the Huffman one whatever its coding.
        {"Huffman", FIF_JPEG, 0xC0, 0, 512.0 * 100, 100, true},
        {"Huffman a block past", FIF_JPEG, 0xC2, 0, 512.0 * 100 + 64, 100, false},
        {"arithmetic", FIF_JPEG, 0xC9, 0, page * 3, 4, true},
        {"thumbnail", FIF_JPEG, kEmbeddedJpegCoding, 0, 512.0 * 100 + 64, 100, false},
        // GIF: 35 bytes of 23000 x 23000; PCX: 144 bytes.
        {"GIF", FIF_GIF, 0, 23000, page, 35, false},
        {"PCX", FIF_PCX, kRunLengthCoding, 23000, page, 16, false},
        // JPEG 2000: 14 bytes a tile, no floor within one (the memory
        // check decides); 360 x 360 tiles of 64 pixels in 23000 x 23000.
        {"J2K one tile", FIF_J2K, kJpeg2000Coding, 1, page * 3, 14, true},
        {"J2K 129600 tiles in 14 bytes each", FIF_J2K, kJpeg2000Coding, 129600, page * 3, 129600.0 * 14, true},
        {"J2K a byte short", FIF_J2K, kJpeg2000Coding, 129600, page * 3, 129600.0 * 14 - 1, false},
        // WebP lossy: a bit a macroblock (1024 x 1024 of them in 16383 x
        // 16383); lossless none.
        {"VP8 131072 bytes", FIF_WEBP, kWebpLossyCoding, 1024.0 * 1024, 4 * 16383.0 * 16383, 131072, true},
        {"VP8 a byte short", FIF_WEBP, kWebpLossyCoding, 1024.0 * 1024, 4 * 16383.0 * 16383, 131071, false},
        {"VP8L 38 bytes", FIF_WEBP, kWebpLosslessCoding, 0, 4 * 16383.0 * 16383, 38, true},
        // OpenEXR: 16 bytes a chunk (23000 scan lines uncompressed, 1438
        // chunks of 16 of them in ZIP), deflate's 1032, DWAB's 66048.
        {"EXR none 368000 bytes", FIF_EXR, 0, 23000, 23000.0 * 6, 368000, true},
        {"EXR none a chunk short", FIF_EXR, 0, 23000, 23000.0 * 6, 367999, false},
        {"EXR ZIP at deflate's best", FIF_EXR, 3, 1438, 1032.0 * 1000000 + 65536, 1000000, true},
        {"EXR ZIP a byte past", FIF_EXR, 3, 1438, 1032.0 * 1000000 + 65537, 1000000, false},
        {"EXR DWAB", FIF_EXR, 9, 90, 66048.0 * 10000, 10000, true},
        {"EXR DWAB past", FIF_EXR, 9, 90, 66048.0 * 10000 + 65537, 10000, false},
        {"EXR of a compression to come", FIF_EXR, 10, 1, 100000 + 65536, 100000, true},
        {"EXR of a compression to come past", FIF_EXR, 10, 1, 100000 + 65537, 100000, false},
        // DNG, samples at a bit each: uncompressed a byte a sample, lossless
        // JPEG a bit; a camera coding not classified the unlisted bit too.
        {"DNG uncompressed", FIF_RAW, 1, 0, 1e6 / 8 + 65536, 1e6, true},
        {"DNG uncompressed short", FIF_RAW, 1, 0, 1e6 / 8 + 65537, 1e6, false},
        {"DNG lossless JPEG", FIF_RAW, 7, 0, 1e6 + 65536, 1e6, true},
        {"DNG lossless JPEG short", FIF_RAW, 7, 0, 1e6 + 65537, 1e6, false},
        {"camera coding", FIF_RAW, kUnclassifiedRawCoding, 0, 1e6 + 65537, 1e6, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CodingHoldsPicture(c.fif, c.coding, c.rows, c.picture, c.coded), c.holds) << c.name;
    const SCodingFloor unlisted = CodingFloor(FIF_TIFF, 12345);
    EXPECT_EQ(unlisted.mostBytesPerByte, 1.0);
    EXPECT_EQ(CodingFloor(FIF_GIF, 7).mostBytesPerByte, 1.0);
}

// Files of a few hundred bytes in every coding the loader gives the image
// library, each declaring 23000 x 23000 pixels its data cannot hold: a GIF
// whose LZW data ends at once (35 bytes: 60 CPU seconds and 7.3 GB), a PCX
// (144 bytes: 47 CPU seconds, 5 GB), TIFF files of about 190 bytes in the
// codings beyond deflate, LZW and PackBits (8 to 36 CPU seconds, up to
// 7.2 GB each), a TIFF whose strip offsets lie outside the file (113 CPU
// seconds, 7.3 GB), an XPM whose rows are shorter than it declares (the
// image library read past them into its heap). Each is refused as damaged
// before its picture's memory is taken. Whole files of the same codings,
// flat pictures at their coding's best, load as ever.
TEST_F(LoaderTest, FilesOfEveryCodingBelowItsFloorAreRefusedAsDamaged)
{
    CSimulatedMachine machine(1ull << 30);

    FIBITMAP* flat1 = FreeImage_Allocate(4000, 4000, 1);
    ASSERT_TRUE(flat1);
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, flat1, QFile::encodeName(path("flat_g4.tif")).constData(), TIFF_CCITTFAX4));
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, flat1, QFile::encodeName(path("flat_g3.tif")).constData(), TIFF_CCITTFAX3));
    FreeImage_Unload(flat1);
    ASSERT_TRUE(save(rgb8(2000, 2000, [](int, int) { return 0x808080u; }), FIF_TIFF, path("flat_jpeg.tif"),
                     TIFF_JPEG));
    FIBITMAP* grey = FreeImage_Allocate(4000, 4000, 8);
    ASSERT_TRUE(grey);
    ASSERT_TRUE(FreeImage_Save(FIF_GIF, grey, QFile::encodeName(path("flat.gif")).constData(), 0));
    FreeImage_Unload(grey);

    // TIFF codings beyond deflate, LZW and PackBits, as the TIFF library
    // numbers them, and one it does not know.
    const unsigned codings[] = {2, 3, 4, 6, 7, 32766, 32771, 32809, 32909, 34661, 34676, 34677, 34887, 34925,
                                50000, 50001, 40000};
    std::vector<SDeclared> cases;
    for (unsigned coding : codings) {
        const unsigned bits = coding <= 4 || coding == 32771 || coding == 34661 ? 1 : 8;
        cases.push_back({nullptr, tiffCoded(23000, 23000, bits, coding, 64), false});
    }
    cases.push_back({"offsets_outside.tif", tiffCoded(23000, 23000, 8, 5, 64, 595), false});
    cases.push_back({"lzw_ended_23000.gif", gifOf(23000, 23000, QByteArray("\x04\x05", 2)), false});
    cases.push_back({"declares_23000.pcx", pcxOf(23000, 23000, 0).left(144), false});
    cases.push_back({"rows_cut.pcx", pcxOf(2000, 2000, 10), false});
    cases.push_back({"row_short.xpm", xpmOf("ab", "abab"), false});
    const QByteArray xpm = xpmOf("abab", "baba");
    cases.push_back({"rows_missing.xpm", xpm.left(xpm.indexOf("\"baba")), false});
    // JPEG 2000, WebP, JPEG XR, OpenEXR and DNG files of a few hundred bytes
    // declaring 23000 x 23000 pixels (WebP: 16383 x 16383) with their data
    // ended at once (OpenEXR: 45 to 75 CPU seconds and 6.2 GB each; JPEG
    // 2000 over 30 CPU seconds and 3.2 GB; WebP 7 to 9 CPU seconds and 0.8
    // to 1.1 GB; a DNG of lossless JPEG 80 CPU seconds and 5.4 GB).
    const QByteArray j2k = j2kMain(23000, 23000, 0);
    cases.push_back({"ended_23000.j2k", j2k + j2kTilePart(0, 0, 8), false});
    cases.push_back({"ended_23000.jp2", jp2Of(j2k + j2kTilePart(0, 0, 8), 23000, 23000), false});
    cases.push_back({"tile_part_cut_23000.j2k", j2k + j2kTilePart(0, 4000, 8), false});
    cases.push_back({"second_tile_missing.j2k",
                     j2kMain(128, 64, 64) + j2kTilePart(0, 22, 8) + QByteArray("\xFF\xD9", 2), false});
    cases.push_back({"tiles_missing_23000.j2k", j2kMain(23000, 23000, 64) + j2kTilePart(0, 22, 8), false});
    cases.push_back({"vp8_ended_16383.webp", webpOf(webpChunk("VP8 ", vp8Frame(16383, 16383, 10))), false});
    cases.push_back({"vp8x_alpha_ended_16383.webp",
                     webpOf(vp8x(0x10, 16383, 16383) + webpChunk("ALPH", QByteArray(5, '\x01')) +
                            webpChunk("VP8 ", vp8Frame(16383, 16383, 10))),
                     false});
    QByteArray frame;
    putLe(frame, 0, 6);
    putLe(frame, 16382, 3);
    putLe(frame, 16382, 3);
    putLe(frame, 100, 4);
    cases.push_back({"animation_frame_ended_16383.webp",
                     webpOf(vp8x(0x02, 16383, 16383) + webpChunk("ANIM", QByteArray(6, '\0')) +
                            webpChunk("ANMF", frame + webpChunk("VP8 ", vp8Frame(16383, 16383, 10)))),
                     false});
    cases.push_back({"ended_23000.jxr", jxrDeclaring(readFile(encoded("flat_2000.jxr")), 23000, 23000), false});
    std::vector<QByteArray> exrNames;
    for (unsigned compression = 0; compression <= 9; ++compression)
        exrNames.push_back("compression_" + QByteArray::number(compression) + "_23000.exr");
    exrNames.push_back("tiled_zip_23000.exr");
    for (unsigned compression = 0; compression <= 10; ++compression)
        cases.push_back({exrNames[compression].constData(),
                         exrDeclaring(23000, 23000, compression == 10 ? 3 : compression, compression == 10, 64), false});
    // The size field of an attribute of a fixed-size type pointing past
    // the end (OpenEXR reads the value at its type's size and goes on; the
    // program's own reader gave up and the file passed unchecked: 6.2 GB),
    // and channels sampled once in the whole picture, which the image
    // library reads into a bitmap of the whole data window (6.3 GB) before
    // OpenEXR refuses them.
    QByteArray sizeBeyond = exrDeclaring(23000, 23000, 9, false, 900);
    const qsizetype ratio = sizeBeyond.indexOf(QByteArray("pixelAspectRatio\0float\0", 23));
    ASSERT_GT(ratio, 0);
    sizeBeyond.replace(ratio + 23, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
    cases.push_back({"size_beyond_end_23000.exr", sizeBeyond, false});
    cases.push_back({"sampled_once_23000.exr", exrDeclaring(23000, 23000, 9, false, 1500, 23000), false});
    // Data that meets its floor with filler, or ends long before its
    // picture does: a GIF whose 509 sub-blocks of zeros code some 115,000
    // of its 529 million pixels (47 CPU seconds, over 4 GB), TIFF strips of
    // filler at their coding's floor (Zstandard 68 CPU seconds and 3.3 GB;
    // the others 19 to 42 and 1.2 to 3.1 GB).
    cases.push_back({"zeros_23000.gif", gifOf(23000, 23000, QByteArray(509 * 255, '\0')), false});
    const struct {
        const char* name;
        unsigned coding, bits;
        int bytes;
    } filler[] = {{"filler_zstd_23000.tif", 50000, 8, 16200},    {"filler_lzma_23000.tif", 34925, 8, 32400},
                  {"filler_lerc_23000.tif", 34887, 8, 16200},    {"filler_webp_23000.tif", 50001, 8, 16200},
                  {"filler_deflate_23000.tif", 8, 8, 513000},    {"filler_jbig_23000.tif", 34661, 1, 2100}};
    for (const auto& c : filler) {
        ASSERT_TRUE(CodingHoldsPicture(FIF_TIFF, c.coding, 23000, 23000.0 * (c.bits == 1 ? 2875 : 23000), c.bytes))
            << c.name;
        cases.push_back({c.name, tiffCoded(23000, 23000, c.bits, c.coding, c.bytes), false});
    }
    cases.push_back({"lossless_jpeg_23000.dng", dngDeclaring(23000, 23000, 7, 4096, QByteArray(4096, '\0')), false});
    cases.push_back({"uncompressed_23000.dng", dngDeclaring(23000, 23000, 1, 23000u * 23000u * 2, QByteArray(64, '\0')),
                     false});
    // Formats of one coding beside their own: text PBM, PGM and PPM, Sun
    // raster files stored and run-length coded, an MNG file's PNG image, a
    // WBMP file (text PGM 5 CPU seconds and 0.5 GB, PPM 11 and 1.6 GB, the
    // MNG 19 and 1.6 GB, the run-length coded raster 25 and 0.5 GB).
    cases.push_back({"text_23000.pbm", QByteArray("P1\n23000 23000\n0101\n"), false});
    cases.push_back({"text_23000.pgm", QByteArray("P2\n23000 23000\n255\n0 0 0\n"), false});
    cases.push_back({"text_23000.ppm", QByteArray("P3\n23000 23000\n255\n0 0 0\n"), false});
    auto sunRaster = [](quint32 w, quint32 h, quint32 type, const QByteArray& data) {
        QByteArray f;
        for (quint32 v : {0x59A66A95u, w, h, 8u, w * h, type, 0u, 0u})
            putBe(f, v, 4);
        return f + data;
    };
    cases.push_back({"stored_23000.ras", sunRaster(23000, 23000, 1, QByteArray(16, '\0')), false});
    cases.push_back({"runs_23000.ras", sunRaster(23000, 23000, 2, QByteArray("\x80\xFF\x00", 3).repeated(4)), false});
    QByteArray mng("\x8AMNG\r\n\x1A\n", 8);
    QByteArray mhdr;
    for (quint32 v : {23000u, 23000u, 1u, 0u, 0u, 0u, 1u})
        putBe(mhdr, v, 4);
    appendPngChunk(mng, "MHDR", mhdr);
    const QByteArray png = pngDeclaring(23000, 23000);
    mng += png.mid(8, png.size() - 8 - 12); // its IHDR and IDAT
    appendPngChunk(mng, "IEND", QByteArray());
    appendPngChunk(mng, "MEND", QByteArray());
    cases.push_back({"png_23000.mng", mng, false});
    cases.push_back({"declares_23000.wbmp", QByteArray("\x00\x00\x81\xB3\x58\x81\xB3\x58", 8) + QByteArray(8, '\0'),
                     false});
    // Whole files of those codings at their best: text of a digit and a
    // space a sample, a raster run-length coded in runs of 256 bytes in
    // three.
    FIBITMAP* black = FreeImage_Allocate(1500, 1000, 8);
    ASSERT_TRUE(black);
    RGBQUAD* palette = FreeImage_GetPalette(black);
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    ASSERT_TRUE(FreeImage_Save(FIF_PGM, black, QFile::encodeName(path("black.pgm")).constData(), PNM_SAVE_ASCII));
    FreeImage_Unload(black);
    cases.push_back({"black.pgm", readFile(path("black.pgm")), true});
    QByteArray runs;
    for (int i = 0; i < (3000 * 2000 + 255) / 256; ++i)
        runs += QByteArray("\x80\xFF\x64", 3);
    cases.push_back({"runs_3000x2000.ras", sunRaster(3000, 2000, 2, runs), true});

    // Stored TGA (grey, true colour) and IFF rows, Dr. Halo CUT lines, a
    // PNG icon, each declaring 23000 x 23000 with their data ended at once
    // (0.5 to 1.6 GB and up to 6 CPU seconds each; the TGA and the IFF
    // opened as empty pictures).
    auto tga = [](quint16 w, quint16 h, unsigned type, unsigned bits, const QByteArray& data) {
        QByteArray f(12, '\0');
        f[2] = char(type);
        putLe(f, w, 2);
        putLe(f, h, 2);
        f.append(char(bits)).append(char(0x20)); // top down
        return f + data;
    };
    cases.push_back({"stored_grey_23000.tga", tga(23000, 23000, 3, 8, QByteArray(16, '\0')), false});
    cases.push_back({"stored_rgb_23000.tga", tga(23000, 23000, 2, 24, QByteArray(16, '\0')), false});
    cases.push_back({"whole.tga", tga(300, 200, 3, 8, QByteArray(300 * 200, '\x40')), true});
    auto ilbm = [](quint16 w, quint16 h, int body) {
        QByteArray bmhd;
        putBe(bmhd, w, 2);
        putBe(bmhd, h, 2);
        putBe(bmhd, 0, 4);
        bmhd += QByteArray("\x08\x00\x00\x00\x00\x00\x01\x01", 8);
        putBe(bmhd, w, 2);
        putBe(bmhd, h, 2);
        QByteArray cmap;
        for (int i = 0; i < 256; ++i)
            cmap += QByteArray(3, char(i));
        QByteArray form("ILBM");
        form += QByteArray("BMHD") + QByteArray("\x00\x00\x00\x14", 4) + bmhd;
        form += QByteArray("CMAP") + QByteArray("\x00\x00\x03\x00", 4) + cmap;
        form += "BODY";
        putBe(form, quint64((w + 15) / 16 * 2 * 8) * h, 4);
        form += QByteArray(body, '\x55');
        QByteArray f("FORM");
        putBe(f, quint64(form.size()), 4);
        return f + form;
    };
    cases.push_back({"stored_23000.iff", ilbm(23000, 23000, 16), false});
    cases.push_back({"stored_256x100.iff", ilbm(256, 100, 256 / 8 * 8 * 100), true});
    auto cut = [](quint16 w, quint16 h, quint16 lines) {
        QByteArray f;
        putLe(f, w, 2);
        putLe(f, h, 2);
        putLe(f, 0, 2);
        QByteArray runs;
        for (int left = w; left > 0; left -= 127)
            runs.append(char(0x80 | std::min(left, 127))).append(char(0x40));
        for (quint16 y = 0; y < lines; ++y) {
            putLe(f, quint64(runs.size() + 1), 2);
            f += runs + QByteArray(1, '\0');
        }
        return f;
    };
    cases.push_back({"ended_23000.cut", cut(23000, 23000, 0) + QByteArray(4, '\0'), false});
    cases.push_back({"flat_2000x1000.cut", cut(2000, 1000, 1000), true});
    auto icon = [](const QByteArray& png) {
        QByteArray f("\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x01\x00\x20\x00", 14);
        putLe(f, quint64(png.size()), 4);
        putLe(f, 22, 4);
        return f + png;
    };
    cases.push_back({"png_23000.ico", icon(pngDeclaring(23000, 23000)), false});
    ASSERT_TRUE(save(rgb8(64, 64, [](int x, int y) { return unsigned(x * 4 + y * 1024); }, 32), FIF_PNG,
                     path("icon.png")));
    cases.push_back({"png_64.ico", icon(readFile(path("icon.png"))), true});

    QByteArray sensor(600 * 400 * 2, '\0');
    for (int i = 0; i < sensor.size(); ++i)
        sensor[i] = char(i * 7 % 251);
    cases.push_back({"whole_600x400.dng", dngDeclaring(600, 400, 1, quint32(sensor.size()), sensor), true});
    cases.push_back({"flat_g4.tif", readFile(path("flat_g4.tif")), true});
    cases.push_back({"flat_g3.tif", readFile(path("flat_g3.tif")), true});
    cases.push_back({"flat_jpeg.tif", readFile(path("flat_jpeg.tif")), true});
    cases.push_back({"flat.gif", readFile(path("flat.gif")), true});
    cases.push_back({"flat_2000.pcx", pcxOf(2000, 2000, 2000), true});
    cases.push_back({"whole.xpm", xpmOf("abab", "baba"), true});
    std::vector<QByteArray> names;
    names.reserve(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].name) {
            names.push_back("coding_" + QByteArray::number(codings[i]) + "_23000.tif");
            cases[i].name = names.back().constData();
        }
    }
    for (const SDeclared& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        const QByteArray p = QFile::encodeName(path(c.name));
        expectLoads(c, path(c.name));
        EXPECT_EQ(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)), c.loads) << c.name;
        if (!c.loads)
            EXPECT_EQ(errorsOfRefusedSeries(progress, path(c.name)),
                      std::vector<QString>{QString(c.name) + ": Datei konnte nicht geladen werden."});
    }
}

// Valid files at their coding's best open with their picture: cjpeg's
// arithmetic-coded files of a flat 8000 x 8000 picture (208 and 363 bytes:
// the coder codes a flat block in far less than a bit, over 300,000 pixels
// a byte) and ImageMagick's run-length coded BMP, whose last row ends with
// an end-of-line code before the end-of-bitmap code (the image library's
// reader refused it; ImageMagick, Pillow and the browsers read it whole).
// Such an arithmetic-coded file declaring more than the machine holds goes
// to the memory check, which refuses it before its memory is taken.
TEST_F(LoaderTest, RealEncodersFilesAtTheirCodingsBestOpenWithTheirPicture)
{
    for (const char* name : {"flat_8000_arithmetic.jpg", "flat_8000_arithmetic_progressive.jpg"}) {
        SCOPED_TRACE(name);
        const QByteArray p = QFile::encodeName(encoded(name));
        ASSERT_TRUE(QFileInfo::exists(encoded(name)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(p, FIF_JPEG));
        const SLoadResult r = loadWithin(encoded(name), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 8000u);
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), 8000u);
        const unsigned bytes = FreeImage_GetLine(r.bitmap);
        bool flat = true;
        for (unsigned y = 0; y < 8000 && flat; y += 997) {
            const BYTE* row = FreeImage_GetScanLine(r.bitmap, int(y));
            flat = std::all_of(row, row + bytes, [](BYTE v) { return v == 128; });
        }
        EXPECT_TRUE(flat);
        FreeImage_Unload(r.bitmap);
    }

    // The BMP: the picture ImageMagick reads from it.
    const QByteArray bmp = QFile::encodeName(encoded("imagemagick_rle8.bmp"));
    EXPECT_TRUE(CLoadThread::SafeToLoad(bmp, FIF_BMP));
    const SLoadResult r = loadWithin(encoded("imagemagick_rle8.bmp"), std::chrono::seconds(20));
    ASSERT_TRUE(r.bitmap);
    FIBITMAP* expected = FreeImage_Load(FIF_PNG, QFile::encodeName(encoded("imagemagick_rle8.png")).constData(), 0);
    ASSERT_TRUE(expected);
    FIBITMAP* a = FreeImage_ConvertTo24Bits(r.bitmap);
    FIBITMAP* b = FreeImage_ConvertTo24Bits(expected);
    ASSERT_EQ(FreeImage_GetWidth(a), 61u);
    ASSERT_EQ(FreeImage_GetHeight(a), 37u);
    ASSERT_EQ(FreeImage_GetWidth(b), 61u);
    for (unsigned y = 0; y < 37; ++y)
        ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(a, int(y)), FreeImage_GetScanLine(b, int(y)), 61 * 3), 0)
            << "row " << y;
    for (FIBITMAP* x : {a, b, expected, r.bitmap})
        FreeImage_Unload(x);

    // JPEG 2000 (one tile, a JP2 file, 256 tiles), WebP (lossy, lossless,
    // with alpha, animated): the picture they were made of, their first
    // frame's of the animation.
    struct SReal {
        const char* name;
        unsigned width, height;
        int red, green, blue, tolerance;
    };
    const SReal real[] = {
        {"flat_4000.j2k", 4000, 4000, 100, 150, 200, 0},
        {"flat_4000.jp2", 4000, 4000, 100, 150, 200, 0},
        {"flat_1024_tiles64.j2k", 1024, 1024, 100, 150, 200, 0},
        {"flat_4000_lossy.webp", 4000, 4000, 100, 150, 200, 3},
        {"flat_8000_lossless.webp", 8000, 8000, 100, 150, 200, 0},
        {"alpha_400x300.webp", 400, 300, 50, 100, 150, 8},
        {"animation_300x200.webp", 300, 200, 255, 0, 0, 0},
    };
    for (const SReal& c : real) {
        SCOPED_TRACE(c.name);
        const QByteArray p = QFile::encodeName(encoded(c.name));
        ASSERT_TRUE(QFileInfo::exists(encoded(c.name)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)));
        const SLoadResult r = loadWithin(encoded(c.name), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        FIBITMAP* rgb = FreeImage_ConvertTo24Bits(r.bitmap);
        FreeImage_Unload(r.bitmap);
        ASSERT_TRUE(rgb);
        ASSERT_EQ(FreeImage_GetWidth(rgb), c.width);
        ASSERT_EQ(FreeImage_GetHeight(rgb), c.height);
        for (unsigned y : {0u, c.height / 2, c.height - 1})
            for (unsigned x : {0u, c.width / 3, c.width - 1}) {
                const BYTE* px = FreeImage_GetScanLine(rgb, int(y)) + 3 * x;
                EXPECT_NEAR(px[FI_RGBA_RED], c.red, c.tolerance) << x << "," << y;
                EXPECT_NEAR(px[FI_RGBA_GREEN], c.green, c.tolerance) << x << "," << y;
                EXPECT_NEAR(px[FI_RGBA_BLUE], c.blue, c.tolerance) << x << "," << y;
            }
        FreeImage_Unload(rgb);
    }
    // ImageMagick's MNG of a flat picture: its PNG image.
    {
        const SLoadResult r = loadWithin(encoded("imagemagick_flat_3000x2000.mng"), std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 3000u);
        EXPECT_EQ(FreeImage_GetHeight(r.bitmap), 2000u);
        FreeImage_Unload(r.bitmap);
    }
    // OpenEXR, every compression, as OpenEXR's own library writes a flat
    // picture: those of the greatest ratios wide (16000 x 512: ZIP 929,
    // PXR24 913, DWAA 9973, DWAB 18049 bytes of samples a byte), the others
    // 1000 x 200; in scan lines and in tiles.
    for (int compression = 0; compression <= 9; ++compression)
        for (bool tiled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << (tiled ? " tiled" : ""));
            const bool wide = compression == 2 || compression == 3 || compression == 4 || compression == 5 ||
                              compression >= 8;
            const int w = wide ? 16000 : 1000, h = wide ? 512 : 200;
            const QString file = path(QString("flat_%1%2.exr").arg(compression).arg(tiled ? "_tiled" : ""));
            const std::string name = QFile::encodeName(file).toStdString();
            {
                Imf::Header header(w, h);
                header.compression() = Imf::Compression(compression);
                Imf::Array<Imf::Rgba> pixels(size_t(w) * (tiled ? size_t(h) : 1));
                for (size_t i = 0; i < size_t(w) * (tiled ? size_t(h) : 1); ++i)
                    pixels[i] = Imf::Rgba(0.25f, 0.5f, 0.75f, 1.0f);
                if (tiled) {
                    Imf::TiledRgbaOutputFile out(name.c_str(), header, Imf::WRITE_RGBA, 256, 256, Imf::ONE_LEVEL);
                    out.setFrameBuffer(&pixels[0], 1, size_t(w));
                    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
                } else {
                    Imf::RgbaOutputFile out(name.c_str(), header, Imf::WRITE_RGBA);
                    out.setFrameBuffer(&pixels[0], 1, 0);
                    for (int y = 0; y < h; ++y)
                        out.writePixels(1);
                }
            }
            EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_EXR));
            const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
            ASSERT_TRUE(r.done);
            ASSERT_TRUE(r.bitmap);
            ASSERT_EQ(FreeImage_GetImageType(r.bitmap), FIT_RGBAF);
            ASSERT_EQ(FreeImage_GetWidth(r.bitmap), unsigned(w));
            ASSERT_EQ(FreeImage_GetHeight(r.bitmap), unsigned(h));
            const FIRGBAF* px = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(r.bitmap, h / 2)) + w / 2;
            EXPECT_NEAR(px->red, 0.25f, 0.002f);
            EXPECT_NEAR(px->green, 0.5f, 0.002f);
            EXPECT_NEAR(px->blue, 0.75f, 0.002f);
            FreeImage_Unload(r.bitmap);
        }

    // A header without a compression attribute is ZIP for OpenEXR (and the
    // image library): OpenEXR's flat ZIP file with the attribute renamed
    // opens with its picture (its header was taken for one of no
    // compression, whose floor refused it).
    {
        const QString file = path(QStringLiteral("flat_3.exr"));
        QByteArray bytes = readFile(file);
        const qsizetype at = bytes.indexOf(QByteArray("compression\0compression\0", 24));
        ASSERT_GT(at, 0);
        bytes[at + 10] = 'X'; // "compressioX": an attribute of no meaning
        const QString renamed = path(QStringLiteral("no_compression_attribute.exr"));
        ASSERT_TRUE(writeFile(renamed, bytes));
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(renamed), FIF_EXR));
        const SLoadResult r = loadWithin(renamed, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 16000u);
        const FIRGBAF* px = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(r.bitmap, 256)) + 8000;
        EXPECT_NEAR(px->green, 0.5f, 0.002f);
        FreeImage_Unload(r.bitmap);
    }

    // Flat pictures as the TIFF library writes them in each of its codings
    // open with their picture (their first and last strips decode). And
    // gifsicle's flat 23000 x 23000 GIF passes the checks (its LZW codes
    // give every pixel).
    const struct {
        unsigned coding, bits, samples;
    } tiffCodings[] = {{5, 8, 1},     {8, 8, 1},     {32773, 8, 1}, {50000, 8, 1}, {34925, 8, 1},
                       {34887, 8, 1}, {50001, 8, 3}, {7, 8, 3},     {4, 1, 1},     {34661, 1, 1}};
    for (const auto& c : tiffCodings) {
        if (!TIFFIsCODECConfigured(uint16_t(c.coding)))
            continue;
        {
            const unsigned side = 2000;
            SCOPED_TRACE(testing::Message() << "TIFF coding " << c.coding);
            const QString file = path(QString("flat_%1.tif").arg(c.coding));
            ASSERT_TRUE(writeFlatTiff(file, side, c.coding, c.bits, c.samples));
            EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF));
            const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
            ASSERT_TRUE(r.done);
            ASSERT_TRUE(r.bitmap);
            FIBITMAP* rgb = FreeImage_ConvertTo24Bits(r.bitmap);
            FreeImage_Unload(r.bitmap);
            ASSERT_TRUE(rgb);
            EXPECT_EQ(FreeImage_GetWidth(rgb), side);
            const BYTE* px = FreeImage_GetScanLine(rgb, int(side - 1)) + 3 * (side - 1);
            const int grey = c.bits == 1 ? 255 : 100;
            EXPECT_NEAR(px[FI_RGBA_GREEN], grey, 2);
            FreeImage_Unload(rgb);
        }
    }
    const QByteArray gif = QFile::encodeName(encoded("gifsicle_flat_23000.gif"));
    ASSERT_TRUE(QFileInfo::exists(encoded("gifsicle_flat_23000.gif")));
    EXPECT_TRUE(CLoadThread::SafeToLoad(gif, FIF_GIF));

    // An arithmetic-coded JPEG and a JPEG 2000 code stream of one tile of
    // 23000 x 23000 pixels in a few hundred bytes are as valid: on a
    // machine of 1 GB the memory check refuses them (the JPEG 2000 decoder's
    // planes counted: no JPEG 2000 file was checked before).
    CSimulatedMachine machine(1ull << 30);
    ASSERT_TRUE(writeFile(path("arithmetic_23000.jpg"), arithmeticJpeg(23000, 23000, 200)));
    ASSERT_TRUE(writeFile(path("one_tile_23000.j2k"),
                          j2kMain(23000, 23000, 0) + j2kTilePart(0, 0, 8) + QByteArray("\xFF\xD9", 2)));
    for (const char* name : {"arithmetic_23000.jpg", "one_tile_23000.j2k"}) {
        SCOPED_TRACE(name);
        CPeakMemory memory;
        const SLoadResult huge = loadWithin(path(name), std::chrono::seconds(60));
        ASSERT_TRUE(huge.done);
        EXPECT_EQ(huge.bitmap, nullptr);
        EXPECT_LT(memory.GrowthMB(), 200);
        EXPECT_TRUE(progress.HasMessage(QString(name) + ": Es steht nicht genug Arbeitsspeicher zur Verfügung.", 1, 2));
    }
}
