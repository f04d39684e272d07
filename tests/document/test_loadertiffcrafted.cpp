// TIFF files crafted against the loader's checks: directories whose fields
// the checks would read otherwise than the TIFF library (and so the image
// library) reads them.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "document/loader/mappedfile.h"
#include "document/loader/tiffpass.h"

#include <QFile>
#include <QtEndian>

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace loadertest;

namespace {

// A directory entry: its tag, type and values (any number, of the type's
// size, negative ones for the signed types).
struct SEntry {
    unsigned tag, type;
    std::vector<int64_t> values;
};

unsigned typeBytes(unsigned type)
{
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
    }
}

// Appends to the classic little-endian TIFF `f` a directory holding
// `entries` in the order given (a tag may come twice), values that do not
// fit their entry just after it, its next link `next`; returns where it
// starts.
quint32 appendDirectory(QByteArray& f, const std::vector<SEntry>& entries, quint32 next = 0)
{
    if (f.size() % 2)
        f.append('\0');
    const quint32 dir = quint32(f.size()), after = dir + 2 + 12 * quint32(entries.size()) + 4;
    putLe(f, entries.size(), 2);
    QByteArray values;
    for (const SEntry& e : entries) {
        QByteArray v;
        for (const int64_t x : e.values)
            putLe(v, uint64_t(x), int(typeBytes(e.type)));
        putLe(f, e.tag, 2);
        putLe(f, e.type, 2);
        putLe(f, e.values.size(), 4);
        if (v.size() <= 4) {
            f.append(v.leftJustified(4, '\0'));
        } else {
            putLe(f, after + quint32(values.size()), 4);
            values.append(v);
        }
    }
    putLe(f, next, 4);
    f.append(values);
    return dir;
}

// A classic little-endian TIFF of one directory holding `entries` as
// appendDirectory puts them, then `data`, at which every StripOffsets value
// points.
QByteArray tiffInOrder(std::vector<SEntry> entries, const QByteArray& data)
{
    const quint32 dir = 8, after = dir + 2 + 12 * quint32(entries.size()) + 4;
    quint32 dataAt = after;
    for (const SEntry& e : entries)
        if (e.values.size() * typeBytes(e.type) > 4)
            dataAt += quint32(e.values.size() * typeBytes(e.type));
    for (SEntry& e : entries)
        if (e.tag == 273)
            std::fill(e.values.begin(), e.values.end(), int64_t(dataAt));
    QByteArray f("II*\0", 4);
    putLe(f, dir, 4);
    appendDirectory(f, entries);
    return f + data;
}

// A zlib stream of `n` bytes of filler (it fails at once), the size that
// deflate's floor asks of 23000 x 23000 grey pixels.
QByteArray deflateFillerAtTheFloor()
{
    const int n = int(23000.0 * 23000.0 / 1032) + 70000;
    QByteArray b(n, char(0x80));
    b[0] = char(0x78);
    b[1] = char(0x9C);
    return b;
}

QByteArray deflated(const QByteArray& bytes)
{
    uLongf n = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(n), '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(bytes.constData()),
                  uLong(bytes.size()), 9) != Z_OK)
        return QByteArray();
    out.resize(qsizetype(n));
    return out;
}

// The picture the loader gives for `file`, null (with a failure) where it
// gives none or one of another size than w x h.
FIBITMAP* loadedOfSize(const QString& file, unsigned w, unsigned h)
{
    const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
    EXPECT_TRUE(r.done && r.bitmap) << "no picture";
    if (r.bitmap && (FreeImage_GetWidth(r.bitmap) != w || FreeImage_GetHeight(r.bitmap) != h)) {
        ADD_FAILURE() << "a picture of " << FreeImage_GetWidth(r.bitmap) << " x " << FreeImage_GetHeight(r.bitmap);
        UnloadBitmap(r.bitmap);
        return nullptr;
    }
    return r.bitmap;
}

} // namespace

// The checks read a directory's fields as the TIFF library does: the first
// of a tag given twice (the library ignores the others) and values of the
// signed integer types it takes. Each file below was judged by the checks
// as another picture than the one the image library took:
// - sides and Compression given twice, the last 1 x 1 pixels and none: the
//   checks saw one uncompressed pixel, the library a 23000 x 23000 deflate
//   strip of filler (opened as 23000 x 23000 pixels of it, 14 CPU seconds
//   and a gigabyte);
// - the same of signed types (SLONG sides, SSHORT Compression), read by the
//   checks as no sides and no compression (11 CPU seconds, a gigabyte);
// - 8-bit samples given as SSHORT, read as 1-bit ones: uncompressed rows of
//   an eighth of the picture opened whole;
// - a palette of 4-bit samples, four a pixel, its Photometric SSHORT: the
//   check against the image library's crash on such a palette did not see
//   it (the load crashed the program);
// - a Photometric of two values, which the library ignores and the checks
//   took the first of.
// Each is refused within little memory, the palette without the crash: the
// two deflate pages of grey and the uncompressed one, which the load reads
// in one pass, by the load, the others by the check.
TEST_F(LoaderTest, TiffFieldsAreReadAsTheTiffLibraryReadsThem)
{
    const QByteArray filler = deflateFillerAtTheFloor();
    const int64_t n = filler.size();
    const QByteArray eighth(8000 * 8000 / 8, char(0x55));
    const std::vector<int64_t> colours(3 * 16, 0x8000);
    const QByteArray palette(16 * 16 * 2, char(0x12));
    struct SCase {
        const char* name;
        std::vector<SEntry> entries;
        QByteArray data;
        bool onePass = false;
    };
    const std::vector<SCase> cases = {
        {"sides_and_coding_twice.tif",
         {{256, 4, {23000}}, {257, 4, {23000}}, {256, 4, {1}}, {257, 4, {1}}, {258, 3, {8}}, {259, 3, {8}},
          {259, 3, {1}}, {262, 3, {1}}, {273, 4, {0}}, {277, 3, {1}}, {278, 4, {23000}}, {279, 4, {n}}},
         filler,
         true},
        {"signed_sides_and_coding.tif",
         {{256, 9, {23000}}, {257, 9, {23000}}, {258, 3, {8}}, {259, 8, {8}}, {262, 3, {1}}, {273, 4, {0}},
          {277, 3, {1}}, {278, 4, {23000}}, {279, 4, {n}}},
         filler,
         true},
        {"signed_bits_an_eighth_of_the_rows.tif",
         {{256, 4, {8000}}, {257, 4, {8000}}, {258, 8, {8}}, {259, 3, {1}}, {262, 3, {1}}, {273, 4, {0}},
          {277, 3, {1}}, {278, 4, {8000}}, {279, 4, {eighth.size()}}},
         eighth,
         true},
        {"palette_of_four_samples_signed_photometric.tif",
         {{256, 4, {16}}, {257, 4, {16}}, {258, 3, {4, 4, 4, 4}}, {259, 3, {1}}, {262, 8, {3}}, {273, 4, {0}},
          {277, 3, {4}}, {278, 4, {16}}, {279, 4, {palette.size()}}, {320, 3, colours}, {338, 3, {0, 0, 0}}},
         palette},
        {"photometric_of_two_values.tif",
         {{256, 4, {16}}, {257, 4, {16}}, {258, 3, {4, 4, 4, 4}}, {259, 3, {1}}, {262, 3, {1, 3}}, {273, 4, {0}},
          {277, 3, {4}}, {278, 4, {16}}, {279, 4, {palette.size()}}, {320, 3, colours}, {338, 3, {0, 0, 0}}},
         palette},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, tiffInOrder(c.entries, c.data)));
        const QByteArray name = QFile::encodeName(file);
        // Each in a process of its own (the palette crashed the image
        // library's header load too): the check (or, for a page read in one
        // pass, the load) refuses the file within little memory, and the
        // read ends with nothing.
        EXPECT_EQ(TiffReadInOnePass(CMappedFile(name.constData())), c.onePass);
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
            CPeakMemory memory;
            if (!c.onePass)
                return !CLoadThread::SafeToLoad(name, FIF_TIFF) && memory.GrowthMB() < 100;
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, name.constData(), 0);
            if (b)
                UnloadBitmap(b);
            return !b && memory.GrowthMB() < 100;
        })) << "the file was taken, or the process crashed";
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, name.constData(), 0);
            if (b)
                UnloadBitmap(b);
            return b == nullptr;
        })) << "the read opened the file, or crashed";
    }
}

// Valid twins: a picture whose fields are given in signed types, or twice
// with one value, opens to the pixels of the same picture written by the
// TIFF library itself.
TEST_F(LoaderTest, TiffFieldsOfSignedTypesOrGivenTwiceAlikeOpenWithTheirPicture)
{
    constexpr unsigned w = 96, h = 64;
    QByteArray rows(int(w * h), '\0');
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            rows[int(y * w + x)] = char((x * 2 + y * 3) & 0xFF);
    const QString written = path("written.tif");
    {
        TIFF* tif = openGreyTiff(written, w, h, 8, COMPRESSION_ADOBE_DEFLATE);
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        ASSERT_GT(TIFFWriteEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())), 0);
        TIFFClose(tif);
    }
    const QByteArray strip = deflated(rows);
    ASSERT_FALSE(strip.isEmpty());
    const int64_t n = strip.size();
    struct SCase {
        const char* name;
        std::vector<SEntry> entries;
    };
    const std::vector<SCase> cases = {
        {"signed.tif",
         {{256, 9, {w}}, {257, 8, {h}}, {258, 8, {8}}, {259, 8, {8}}, {262, 8, {1}}, {273, 9, {0}}, {277, 6, {1}},
          {278, 9, {h}}, {279, 9, {n}}}},
        {"twice_alike.tif",
         {{256, 4, {w}}, {256, 3, {w}}, {257, 4, {h}}, {258, 3, {8}}, {259, 3, {8}}, {259, 3, {8}}, {262, 3, {1}},
          {273, 4, {0}}, {277, 3, {1}}, {278, 4, {h}}, {279, 4, {n}}, {279, 4, {n}}}},
    };
    FIBITMAP* reference = loadedOfSize(written, w, h);
    ASSERT_TRUE(reference);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, tiffInOrder(c.entries, strip)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF));
        FIBITMAP* b = loadedOfSize(file, w, h);
        ASSERT_TRUE(b);
        ASSERT_EQ(FreeImage_GetBPP(b), FreeImage_GetBPP(reference));
        for (unsigned y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(b, int(y)), FreeImage_GetScanLine(reference, int(y)),
                                  FreeImage_GetLine(b)),
                      0)
                << "row " << y;
        UnloadBitmap(b);
    }
    UnloadBitmap(reference);
}

namespace {

// A file of a 256 x 256 grey picture whose first directory, or its EXIF
// directory, holds `tags` values of unknown tags, each `bytes` long, every
// one pointing at the same bytes.
QByteArray tiffOfSharedValues(int tags, int bytes, bool inExif)
{
    const QByteArray strip = deflated(QByteArray(256 * 256, char(0x40)));
    QByteArray values(bytes, char(0x11));
    // Laid out by hand: header, the shared values, the strip, the EXIF
    // directory (where it is one), the first directory.
    const quint32 valuesAt = 8, stripAt = valuesAt + quint32(bytes), exifAt = stripAt + quint32(strip.size());
    QByteArray unknown;
    putLe(unknown, tags, 2);
    for (int i = 0; i < tags; ++i) {
        putLe(unknown, 40000 + i, 2);
        putLe(unknown, 7, 2);
        putLe(unknown, bytes, 4);
        putLe(unknown, valuesAt, 4);
    }
    putLe(unknown, 0, 4);
    const quint32 firstAt = exifAt + (inExif ? quint32(unknown.size()) : 0);
    QByteArray f("II*\0", 4);
    putLe(f, firstAt, 4);
    f += values + strip;
    if (inExif)
        f += unknown;
    const std::vector<std::array<quint32, 3>> entries = {{256, 4, 256}, {257, 4, 256}, {258, 3, 8}, {259, 3, 8},
                                                         {262, 3, 1},   {273, 4, stripAt},            {277, 3, 1},
                                                         {278, 4, 256}, {279, 4, quint32(strip.size())}};
    const int count = int(entries.size()) + (inExif ? 1 : tags);
    putLe(f, count, 2);
    for (const auto& e : entries) {
        putLe(f, e[0], 2);
        putLe(f, e[1], 2);
        putLe(f, 1, 4);
        putLe(f, e[2], 4);
    }
    if (inExif) {
        putLe(f, 34665, 2);
        putLe(f, 4, 2);
        putLe(f, 1, 4);
        putLe(f, exifAt, 4);
    } else {
        f += unknown.mid(2, unknown.size() - 6);
    }
    putLe(f, 0, 4);
    return f;
}

// The sides and samples of writeTiffOfLargePrivateValue's picture.
constexpr unsigned kPrivateW = 3000, kPrivateH = 2000;
unsigned char privateValuePixel(unsigned x, unsigned y)
{
    return (unsigned char)((x * 7 + y * 13 + (x * y >> 5)) & 0xFF);
}

// A 3000 x 2000 RGB picture in strips of 16 rows of `compression` with
// `predictor`, and 64 MB of private data of its own (as a layered picture
// keeps).
bool writeTiffOfLargePrivateValue(const QString& file, uint16_t compression, uint16_t predictor)
{
    constexpr unsigned privateBytes = 64u << 20;
    static TIFFExtendProc parent = nullptr;
    parent = TIFFSetTagExtender([](TIFF* tif) {
        static const TIFFFieldInfo info[] = {
            {40000, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, const_cast<char*>("Private")}};
        TIFFMergeFieldInfo(tif, info, 1);
        if (parent)
            parent(tif);
    });
    bool written = false;
    if (TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w")) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kPrivateW);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kPrivateH);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        if (predictor != PREDICTOR_NONE)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
        std::vector<unsigned char> data(privateBytes);
        uint32_t s = 7;
        for (unsigned char& b : data)
            b = (unsigned char)((s = s * 1103515245u + 12345u) >> 24);
        TIFFSetField(tif, 40000, uint32_t(data.size()), data.data());
        std::vector<unsigned char> row(kPrivateW * 3);
        written = true;
        for (unsigned y = 0; y < kPrivateH && written; ++y) {
            for (unsigned x = 0; x < kPrivateW * 3; ++x)
                row[x] = privateValuePixel(x, y);
            written = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
        TIFFClose(tif);
    }
    TIFFSetTagExtender(parent);
    return written;
}

// The file of writeTiffOfLargePrivateValue opens with its samples.
void expectPictureOfLargePrivateValue(const QString& file)
{
    FIBITMAP* b = loadedOfSize(file, kPrivateW, kPrivateH);
    ASSERT_TRUE(b);
    // The image library keeps rows bottom-up, pixels as BGR.
    for (const unsigned y : {0u, 999u, kPrivateH - 1})
        for (const unsigned x : {0u, 1234u, kPrivateW - 1}) {
            const BYTE* p = FreeImage_GetScanLine(b, int(kPrivateH - 1 - y)) + 3 * x;
            EXPECT_EQ(p[FI_RGBA_RED], privateValuePixel(3 * x, y));
            EXPECT_EQ(p[FI_RGBA_GREEN], privateValuePixel(3 * x + 1, y));
            EXPECT_EQ(p[FI_RGBA_BLUE], privateValuePixel(3 * x + 2, y));
        }
    UnloadBitmap(b);
}

} // namespace

// The TIFF library and the image library take every value of a directory
// into memory, unknown tags' too, and so does each of the walk's decoders.
// A directory (or its EXIF directory) of 100 unknown tags whose values all
// point at the same 4 MB made a file of a 256 x 256 picture take 400 MB at
// every read (an 8 MB file of 200 such values: 14-33 CPU seconds and
// 1.7 GB to open): values that together pass the file's size are refused.
// A picture with a large value of its own (64 MB of private data, as a
// layered picture keeps) opens with its pixels, the walk's decoders holding
// its directory one at a time (eight of them took 900 MB).
TEST_F(LoaderTest, TiffValuesSharingTheirBytesAreRefusedAndLargeOnesWalkedOnce)
{
    for (const bool inExif : {false, true}) {
        SCOPED_TRACE(inExif ? "in the EXIF directory" : "in the first directory");
        const QString file = path(inExif ? "exif_values_shared.tif" : "values_shared.tif");
        ASSERT_TRUE(writeFile(file, tiffOfSharedValues(100, 4 << 20, inExif)));
        const QByteArray name = QFile::encodeName(file);
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
            CPeakMemory memory;
            return !CLoadThread::SafeToLoad(name, FIF_TIFF) && memory.GrowthMB() < 100;
        })) << "the check took the file, or its values";
        // One such value: the file opens.
        ASSERT_TRUE(writeFile(file, tiffOfSharedValues(1, 4 << 20, inExif)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(name, FIF_TIFF));
    }

    const QString large = path("large_private_value.tif");
    ASSERT_TRUE(writeTiffOfLargePrivateValue(large, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE));
    const QByteArray name = QFile::encodeName(large);
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
        CPeakMemory memory;
        return CLoadThread::SafeToLoad(name, FIF_TIFF) && memory.GrowthMB() < 200;
    })) << "the check refused the file, or held its directory more than twice at once";
    expectPictureOfLargePrivateValue(large);
}

// The walk asks the TIFF library whether it applies a page's predictor on
// the handle that read the page's layout, before the walkers open theirs:
// a handle of its own read the directory again beside the walker's (a page
// of 64 MB of private data walked with the horizontal predictor grew the
// check's peak by 266 MB, now by about 200: the file's value mapped, the
// image library's header and one walker's directory). The page opens with
// its samples.
TEST_F(LoaderTest, TiffPredictorIsProvenWithoutReadingTheDirectoryAgain)
{
    const QString file = path("large_private_value_predictor.tif");
    ASSERT_TRUE(writeTiffOfLargePrivateValue(file, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL));
    const QByteArray name = QFile::encodeName(file);
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
        CPeakMemory memory;
        return CLoadThread::SafeToLoad(name, FIF_TIFF) && memory.GrowthMB() < 232;
    })) << "the check refused the file, or held its directory a second time beside the walker's";
    expectPictureOfLargePrivateValue(file);
}

namespace {

// How the first page's thumbnail (the first sub-directory, or the next
// directory where the page has an EXIF directory) lies.
enum class EThumbnail { OwnBytes, ThePageItself, ThePagesPieces, NextOfThePagesPieces };

// A 1024 x 1024 grey page in deflate strips of 16 rows (every strip the
// same bytes: `rows`, 16 rows of `pixel`) and a thumbnail as `how` says.
QByteArray tiffWithThumbnail(EThumbnail how, const QByteArray& rows)
{
    constexpr int64_t w = 1024, h = 1024, strips = h / 16;
    QByteArray f("II*\0", 4);
    putLe(f, 0, 4);
    const int64_t pageAt = f.size();
    f += deflated(rows);
    const int64_t pageBytes = f.size() - pageAt;
    const QByteArray small = deflated(QByteArray(64 * 64, char(0x40)));
    if (f.size() % 2)
        f.append('\0');
    const int64_t smallAt = f.size();
    f += small;
    const auto page = [](int64_t width, int64_t height, int64_t at, int64_t bytes, int64_t count) {
        return std::vector<SEntry>{{256, 4, {width}},
                                   {257, 4, {height}},
                                   {258, 3, {8}},
                                   {259, 3, {8}},
                                   {262, 3, {1}},
                                   {273, 4, std::vector<int64_t>(size_t(count), at)},
                                   {277, 3, {1}},
                                   {278, 4, {16}},
                                   {279, 4, std::vector<int64_t>(size_t(count), bytes)}};
    };
    const std::vector<SEntry> ownThumbnail = page(64, 64, smallAt, small.size(), 4);
    const std::vector<SEntry> pagesPieces = page(w, h, pageAt, pageBytes, strips);
    std::vector<SEntry> first = page(w, h, pageAt, pageBytes, strips);
    quint32 next = 0;
    switch (how) {
    case EThumbnail::OwnBytes:
        first.push_back({330, 13, {appendDirectory(f, ownThumbnail)}});
        break;
    case EThumbnail::ThePageItself:
        // The directory is appended next: its place once the file is even.
        first.push_back({330, 13, {f.size() + (f.size() & 1)}});
        break;
    case EThumbnail::ThePagesPieces:
        first.push_back({330, 13, {appendDirectory(f, pagesPieces)}});
        break;
    case EThumbnail::NextOfThePagesPieces:
        next = appendDirectory(f, pagesPieces);
        first.push_back({34665, 4, {appendDirectory(f, {{36864, 7, {'0', '2', '3', '0'}}})}});
        break;
    }
    QByteArray link;
    putLe(link, appendDirectory(f, first, next), 4);
    return f.replace(4, 4, link);
}

} // namespace

// A thumbnail the image library decodes with the page, whole, whose data
// are the page's own: the first sub-directory pointing at the page's
// directory, or a thumbnail (a sub-directory, or the next directory of a
// page with EXIF data) whose strips are the page's. The picture was decoded
// a second time and kept twice (a 100 MP RGB page took 886 MB and 16 CPU
// seconds to open, alone 313 MB and 4): each is refused. The same page with
// a thumbnail of its own bytes opens with its pixels.
TEST_F(LoaderTest, TiffThumbnailOfThePagesOwnDataIsRefused)
{
    QByteArray rows(1024 * 16, '\0');
    const auto pixel = [](unsigned x, unsigned y) { return (unsigned char)((x * 7 + y * 13 + (x * y >> 3)) & 0xFF); };
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 1024; ++x)
            rows[y * 1024 + x] = char(pixel(x, y));
    const struct {
        const char* name;
        EThumbnail how;
    } cases[] = {{"sub_directory_is_the_page.tif", EThumbnail::ThePageItself},
                 {"sub_directory_of_the_pages_strips.tif", EThumbnail::ThePagesPieces},
                 {"next_directory_of_the_pages_strips.tif", EThumbnail::NextOfThePagesPieces}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, tiffWithThumbnail(c.how, rows)));
        const QByteArray name = QFile::encodeName(file);
        EXPECT_FALSE(CLoadThread::SafeToLoad(name, FIF_TIFF));
        FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, name.constData(), 0);
        EXPECT_EQ(b, nullptr) << "the read opened the file";
        if (b)
            UnloadBitmap(b);
    }

    const QString twin = path("thumbnail_of_its_own.tif");
    ASSERT_TRUE(writeFile(twin, tiffWithThumbnail(EThumbnail::OwnBytes, rows)));
    FIBITMAP* b = loadedOfSize(twin, 1024, 1024);
    ASSERT_TRUE(b);
    for (const unsigned y : {0u, 17u, 1023u})
        for (const unsigned x : {0u, 555u, 1023u})
            EXPECT_EQ(FreeImage_GetScanLine(b, int(1023 - y))[x], pixel(x, y % 16));
    UnloadBitmap(b);
}

namespace {

// A classic TIFF of a w x h RGB picture of 16-bit samples in one deflate
// tile of `side` x `side` pixels whose coded bytes are `coded`.
QByteArray tiffOfOneTile(unsigned w, unsigned h, unsigned side, const QByteArray& coded)
{
    return tiffInOrder({{256, 4, {int64_t(w)}},
                        {257, 4, {int64_t(h)}},
                        {258, 3, {16, 16, 16}},
                        {259, 3, {COMPRESSION_ADOBE_DEFLATE}},
                        {262, 3, {PHOTOMETRIC_RGB}},
                        {277, 3, {3}},
                        {284, 3, {PLANARCONFIG_CONTIG}},
                        {322, 4, {int64_t(side)}},
                        {323, 4, {int64_t(side)}},
                        {324, 4, {0}}, // tile offset: set below
                        {325, 4, {int64_t(coded.size())}}},
                       coded);
}

// `f` (made by tiffInOrder, ending in `coded`) with its TileOffsets value
// the coded bytes' place (as StripOffsets' in tiffInOrder).
QByteArray withTileOffset(QByteArray f, const QByteArray& coded)
{
    const qsizetype at = f.size() - coded.size();
    for (qsizetype e = 10; e + 12 <= at; e += 12)
        if (uchar(f[e]) == 324 % 256 && uchar(f[e + 1]) == 324 / 256)
            qToLittleEndian<quint32>(quint32(at), f.data() + e + 8);
    return f;
}

// PackBits of `literal` as it is, then `zeros` zero bytes in runs.
void packBitsRow(QByteArray& out, const QByteArray& literal, qsizetype zeros)
{
    for (qsizetype i = 0; i < literal.size(); i += 128) {
        const qsizetype n = std::min<qsizetype>(128, literal.size() - i);
        out += char(n - 1);
        out += literal.mid(i, n);
    }
    for (; zeros > 0; zeros -= 128) {
        const qsizetype n = std::min<qsizetype>(128, zeros);
        out += char(n == 1 ? 0 : 1 - n);
        out += '\0';
    }
}

// The loaded `b`'s first `h` rows against the image library's, `bytes` a row.
void expectLibrarysRows(FIBITMAP* b, FIBITMAP* library, unsigned h, size_t bytes)
{
    for (unsigned y = 0; y < h; ++y)
        if (std::memcmp(FreeImage_GetScanLine(b, int(y)), FreeImage_GetScanLine(library, int(y)), bytes) != 0) {
            ADD_FAILURE() << "row " << y << " differs";
            return;
        }
}

// `file` refused, the load's memory growing by less than `mb` MB.
void expectRefusedWithin(const QString& file, int mb)
{
    CPeakMemory memory;
    const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
    ASSERT_TRUE(r.done);
    EXPECT_FALSE(r.bitmap);
    if (r.bitmap)
        UnloadBitmap(r.bitmap);
    EXPECT_LT(memory.GrowthMB(), mb) << "the tile's buffer was taken";
}

} // namespace

// A small picture in one tile far larger than itself, as a writer of big
// tiles leaves it: 1000 x 700 RGB pixels of 16-bit samples in one 4096 x
// 4096 deflate tile (96 MiB decoded, a few MB coded). It opens with the
// image library's own picture. The same tile whose stream ends after the
// picture's rows, or whose bytes are cut short, is refused within little
// memory.
TEST_F(LoaderTest, TiffSmallPictureInOneLargeTileOpensAsTheImageLibraryReadsIt)
{
    constexpr unsigned kSide = 4096, kW = 1000, kH = 700;
    constexpr size_t kRow = size_t(kSide) * 6;
    QByteArray tile(qsizetype(kRow * kSide), '\0');
    uint32_t seed = 12345;
    for (unsigned y = 0; y < kH; ++y) {
        char* row = tile.data() + y * kRow;
        for (unsigned i = 0; i < kW * 6; ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = char(((i * 3 + y) & 0xF0) | (seed >> 28));
        }
    }
    const QByteArray whole = deflated(tile);
    const QByteArray picturesRows = deflated(tile.left(qsizetype(kRow * kH)));
    tile = QByteArray();
    ASSERT_FALSE(whole.isEmpty());

    const QString file = path("small_picture_in_one_large_tile.tif");
    ASSERT_TRUE(writeFile(file, withTileOffset(tiffOfOneTile(kW, kH, kSide, whole), whole)));
    FIBITMAP* library = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
    ASSERT_TRUE(library);
    ASSERT_EQ(FreeImage_GetImageType(library), FIT_RGB16);
    FIBITMAP* b = loadedOfSize(file, kW, kH);
    if (b) {
        EXPECT_EQ(FreeImage_GetImageType(b), FIT_RGB16);
        expectLibrarysRows(b, library, kH, kW * 6);
        UnloadBitmap(b);
    }
    FreeImage_Unload(library);

    const struct {
        const char* name;
        QByteArray coded;
    } damaged[] = {{"stream_ends_after_the_pictures_rows.tif", picturesRows},
                   {"tile_cut_short.tif", whole.left(whole.size() * 2 / 3)},
                   {"cut_within_the_pictures_rows.tif", whole.left(whole.size() / 4)},
                   {"filler.tif", QByteArray(whole.size(), '\0')}};
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        const QString bad = path(c.name);
        ASSERT_TRUE(writeFile(bad, withTileOffset(tiffOfOneTile(kW, kH, kSide, c.coded), c.coded)));
        expectRefusedWithin(bad, 90);
    }
}

namespace {

// A 600 x 600 RGB page of 8-bit samples in deflate strips, with a
// thumbnail (its sub-directory, a reduced image) of tw x th pixels of
// 16-bit samples (RGBA, or RGB where `samples` is 3) in one deflate tile of
// `side` x `side` pixels, zeros past the thumbnail's own; its samples a
// pattern, or noise (which deflate cannot shrink).
bool writePageWithATiledThumbnail(const QString& file, uint32_t side, uint32_t tw = 64, uint32_t th = 48,
                                  uint16_t samples = 4, bool noise = false)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return false;
    // RGB in deflate, of w x h pixels, `bits` a sample, `samples` a pixel.
    const auto fields = [tif](uint32_t w, uint32_t h, uint16_t bits, uint16_t samples) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    };
    fields(600, 600, 8, 3);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    uint64_t subOffset = 0;
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subOffset);
    std::vector<uint8_t> row(600 * 3);
    bool written = true;
    for (uint32_t y = 0; y < 600; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i * 5 + y * 3);
        written &= TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    written &= TIFFWriteDirectory(tif) == 1;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    fields(tw, th, 16, samples);
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    if (samples == 4)
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
    std::vector<uint16_t> tile(size_t(side) * side * samples, 0);
    uint32_t seed = 2463534242u;
    for (size_t y = 0; y < th; ++y)
        for (size_t i = 0; i < size_t(tw) * samples; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            tile[y * side * samples + i] = noise ? uint16_t(seed) : uint16_t(i * 257 + y * 1000);
        }
    written &= TIFFWriteEncodedTile(tif, 0, tile.data(), tmsize_t(tile.size() * 2)) >= 0;
    written &= TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return written;
}

} // namespace

// A thumbnail far smaller than its one tile: 64 x 48 pixels in a 4096 x
// 4096 tile of 16-bit RGBA (128 MiB decoded, about 130 KB coded) beside a
// 600 x 600 page. The image library decodes the thumbnail whole with the
// page on every load (the header's load too): the tile was walked, then
// decoded twice in a buffer of its own (3.5 CPU-s and 150 MB for the 145 KB
// file). The page opens with the image library's picture, or is refused,
// within 100 MB; with a thumbnail in a tile of its own size it opens.
TEST_F(LoaderTest, TiffThumbnailInOneTileFarLargerThanItselfTakesNotTheTilesMemory)
{
    for (const uint32_t side : {64u, 4096u}) {
        SCOPED_TRACE(side);
        const QString file = path(QStringLiteral("thumbnail_in_a_tile_of_%1.tif").arg(side));
        ASSERT_TRUE(writePageWithATiledThumbnail(file, side));
        FIBITMAP* library = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
        ASSERT_TRUE(library);
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        EXPECT_LT(memory.GrowthMB(), 100) << "the thumbnail's tile was decoded whole";
        EXPECT_TRUE(r.bitmap || side > 64u);
        if (r.bitmap) {
            EXPECT_TRUE(samePicture(r.bitmap, library));
            UnloadBitmap(r.bitmap);
        }
        FreeImage_Unload(library);
    }
}

// A thumbnail whose data hold its picture, in one tile taller than itself:
// 4000 x 600 RGB pixels of 16-bit samples in one 4096 x 4096 deflate tile
// (96 MiB decoded), beside a 600 x 600 page: noise (14.4 MB, as many coded),
// or a pattern deflate halves (7.3 MB coded). The image library opens the
// page with it; so does the loader, with the library's picture.
TEST_F(LoaderTest, TiffThumbnailWhoseDataHoldItInOneTallTileOpensAsTheImageLibraryReadsIt)
{
    const struct {
        const char* name;
        bool noise;
        qint64 leastBytes;
    } cases[] = {{"thumbnail_of_noise_in_a_tall_tile.tif", true, 14000000},
                 {"thumbnail_of_a_pattern_in_a_tall_tile.tif", false, 7000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writePageWithATiledThumbnail(file, 4096, 4000, 600, 3, c.noise));
        ASSERT_GT(QFileInfo(file).size(), c.leastBytes);
        FIBITMAP* library = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
        ASSERT_TRUE(library);
        const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        EXPECT_TRUE(r.bitmap) << "refused, though its data hold its thumbnail";
        if (r.bitmap) {
            EXPECT_TRUE(samePicture(r.bitmap, library));
            UnloadBitmap(r.bitmap);
        }
        FreeImage_Unload(library);
    }
}

// 300 x 200 pixels of 8-bit grey in one PackBits tile of 8208 x 8208 (64.3
// MiB, more than the decoders' buffers together): the picture is the image
// library's, read from the tile's first rows alone. The same tile cut within
// the picture's rows is refused, without the tile's memory.
TEST_F(LoaderTest, TiffGreyPictureInOneLargePackBitsTileOpensAsTheImageLibraryReadsIt)
{
    constexpr unsigned kSide = 8208, kW = 300, kH = 200;
    QByteArray coded;
    for (unsigned y = 0; y < kSide; ++y) {
        QByteArray picture;
        if (y < kH)
            for (unsigned x = 0; x < kW; ++x)
                picture += char((x * 7 + y * 3) ^ (x * y));
        packBitsRow(coded, picture, kSide - picture.size());
    }
    const auto file = [&](const QByteArray& bytes) {
        return withTileOffset(tiffInOrder({{256, 4, {kW}},
                                           {257, 4, {kH}},
                                           {258, 3, {8}},
                                           {259, 3, {COMPRESSION_PACKBITS}},
                                           {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                           {277, 3, {1}},
                                           {322, 4, {kSide}},
                                           {323, 4, {kSide}},
                                           {324, 4, {0}},
                                           {325, 4, {int64_t(bytes.size())}}},
                                          bytes),
                              bytes);
    };
    const QString good = path("grey_in_one_large_packbits_tile.tif");
    ASSERT_TRUE(writeFile(good, file(coded)));
    FIBITMAP* library = FreeImage_Load(FIF_TIFF, QFile::encodeName(good).constData(), 0);
    ASSERT_TRUE(library);
    FIBITMAP* b = loadedOfSize(good, kW, kH);
    if (b) {
        EXPECT_EQ(FreeImage_GetBPP(b), 8u);
        expectLibrarysRows(b, library, kH, kW);
        UnloadBitmap(b);
    }
    FreeImage_Unload(library);

    const QString cut = path("grey_in_one_large_packbits_tile_cut.tif");
    ASSERT_TRUE(writeFile(cut, file(coded.left(qsizetype(kH / 2) * 300))));
    expectRefusedWithin(cut, 50);
}

namespace {

// A page of w x h pixels of `samples` samples of `bits` each (grey, RGB,
// RGBA) in one row of tiles of tw x th pixels, taller than the picture, as
// many across as its width takes, coded in `coding`.
struct STallTiles {
    const char* name;
    unsigned w, h, tw, th, bits, samples, coding;

    size_t TileRow() const { return size_t(tw) * samples * bits / 8; }
    unsigned Across() const { return (w + tw - 1) / tw; }
    double PictureMB() const { return double(w) * h * samples * bits / 8 / 1e6; }
};

// The first `rows` rows of tile `k` of `c`'s page: the picture's pixels
// noise, the rows and columns past the picture zeros, as a writer pads them.
QByteArray tallTileRows(const STallTiles& c, unsigned k, unsigned rows)
{
    const size_t row = c.TileRow(), inside = std::min(c.tw, c.w - k * c.tw) * (row / c.tw);
    QByteArray out(qsizetype(row * rows), '\0');
    uint32_t noise = 77 + k;
    for (unsigned y = 0; y < std::min(rows, c.h); ++y)
        for (size_t i = 0; i < inside; ++i) {
            noise = noise * 1664525u + 1013904223u;
            out[qsizetype(y * row + i)] = char((i * 3 + y) ^ (noise >> 27));
        }
    return out;
}

// `bytes` (rows of a tile of `c`) coded as the TIFF library codes a piece in
// `c`'s coding (written by it as one strip of those rows, read back raw);
// deflate by zlib, left open (flushed, no last block) where `finish` is
// false.
QByteArray codedTileRows(const QString& scratch, const STallTiles& c, const QByteArray& bytes, bool finish = true)
{
    if (c.coding == COMPRESSION_NONE)
        return bytes;
    if (c.coding == COMPRESSION_ADOBE_DEFLATE || c.coding == COMPRESSION_DEFLATE)
        return zlibOf(bytes, finish);
    const unsigned rows = unsigned(bytes.size() / c.TileRow());
    const QByteArray name = QFile::encodeName(scratch);
    TIFF* tif = TIFFOpen(name.constData(), "w");
    if (!tif)
        return QByteArray();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.tw);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.coding);
    // (JPEG: the tables in each piece, which is copied alone; LZMA: the
    // quicker preset.)
    if (c.coding == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
    if (c.coding == COMPRESSION_LZMA)
        TIFFSetField(tif, TIFFTAG_LZMAPRESET, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    const bool written = TIFFWriteEncodedStrip(tif, 0, const_cast<char*>(bytes.constData()),
                                               tmsize_t(bytes.size())) >= 0;
    TIFFClose(tif);
    QByteArray out;
    if (written && (tif = TIFFOpen(name.constData(), "r"))) {
        out.resize(qsizetype(TIFFGetStrileByteCount(tif, 0)));
        if (TIFFReadRawStrip(tif, 0, out.data(), tmsize_t(out.size())) != tmsize_t(out.size()))
            out.clear();
        TIFFClose(tif);
    }
    QFile::remove(scratch);
    return out;
}

// A classic TIFF of `c`'s page whose tiles' coded bytes are `tiles`, in order.
QByteArray tallTilesFile(const STallTiles& c, const std::vector<QByteArray>& tiles)
{
    std::vector<int64_t> offsets(tiles.size(), 0), counts;
    for (const QByteArray& t : tiles)
        counts.push_back(t.size());
    std::vector<SEntry> entries = {{256, 4, {int64_t(c.w)}},
                                   {257, 4, {int64_t(c.h)}},
                                   {258, 3, std::vector<int64_t>(c.samples, int64_t(c.bits))},
                                   {259, 3, {int64_t(c.coding)}},
                                   {262, 3, {c.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK}},
                                   {277, 3, {int64_t(c.samples)}},
                                   {284, 3, {PLANARCONFIG_CONTIG}},
                                   {322, 4, {int64_t(c.tw)}},
                                   {323, 4, {int64_t(c.th)}},
                                   {324, 4, offsets},
                                   {325, 4, counts}};
    if (c.samples == 4)
        entries.push_back({338, 3, {EXTRASAMPLE_UNASSALPHA}});
    int64_t at = tiffInOrder(entries, QByteArray()).size();
    for (size_t i = 0; i < tiles.size(); at += tiles[i].size(), ++i)
        offsets[i] = at;
    entries[9].values = offsets;
    QByteArray f = tiffInOrder(entries, QByteArray());
    for (const QByteArray& t : tiles)
        f += t;
    return f;
}

} // namespace

// A picture in one row of tiles far taller than itself, as a writer of big
// tiles leaves a wide, short picture: 8192 x 600 RGB pixels of 16-bit
// samples in two 4096 x 4096 deflate tiles (96 MiB each decoded), and the
// like in other depths, sample counts and codings (Zstandard, LZMA and
// JPEG too), the last tile reaching past the picture's width, tiles larger
// than the decoders' buffers (one of 384 MiB) and within them. Each opens
// with the image library's picture, without a tile's memory beside the
// picture's. The same pages whose last tile's stream ends after the
// picture's rows, has filler there, or is cut short (past the picture's
// rows or within them) are refused within little memory (JPEG: see
// below).
TEST_F(LoaderTest, TiffPictureInARowOfTilesTallerThanItOpensAsTheImageLibraryReadsIt)
{
    const STallTiles cases[] = {
        // Tiles larger than the decoders' buffers (65 and 96 MiB each; three
        // of them: 288 MiB).
        {"rgb16_deflate", 8192, 600, 4096, 4096, 16, 3, COMPRESSION_ADOBE_DEFLATE},
        {"rgba16_lzw_past_the_width", 3000, 600, 2048, 4160, 16, 4, COMPRESSION_LZW},
        {"grey16_packbits", 10000, 1000, 4096, 12288, 16, 1, COMPRESSION_PACKBITS},
        {"rgb16_zstd", 8192, 600, 4096, 4096, 16, 3, COMPRESSION_ZSTD},
        {"grey16_lzma_past_the_width", 6000, 500, 4096, 8208, 16, 1, COMPRESSION_LZMA},
        {"rgb8_jpeg", 8192, 600, 4096, 5472, 8, 3, COMPRESSION_JPEG},
        // One tile of 384 MiB (past twice the walk's scratch).
        {"rgb16_deflate_one_tile_of_384_mib", 8192, 1000, 8192, 8192, 16, 3, COMPRESSION_ADOBE_DEFLATE},
        // Tiles within them (24 and 32 MiB), three across.
        {"grey8_lzw", 9000, 100, 4096, 8192, 8, 1, COMPRESSION_LZW},
        {"rgb8_deflate_past_the_width", 9000, 64, 4096, 2048, 8, 3, COMPRESSION_DEFLATE},
        {"rgba8_packbits", 5000, 300, 2048, 4096, 8, 4, COMPRESSION_PACKBITS},
        {"grey8_uncompressed", 9000, 100, 4096, 8192, 8, 1, COMPRESSION_NONE},
    };
    const QString scratch = path("tall_tile_scratch.tif");
    for (const STallTiles& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> tiles;
        for (unsigned k = 0; k < c.Across(); ++k) {
            tiles.push_back(codedTileRows(scratch, c, tallTileRows(c, k, c.th)));
            ASSERT_FALSE(tiles.back().isEmpty());
        }
        const QString file = path(QString("tall_tiles_%1.tif").arg(c.name));
        const QByteArray bytes = tallTilesFile(c, tiles);
        ASSERT_TRUE(writeFile(file, bytes));
        {
            // (The pages of the mapped file the checks read count too: an
            // uncompressed file's are its tiles.)
            const double read = c.coding == COMPRESSION_NONE ? double(bytes.size()) / 1e6 : 0;
            CPeakMemory memory;
            const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
            ASSERT_TRUE(r.done);
            EXPECT_TRUE(r.bitmap) << "refused";
            if (r.bitmap)
                UnloadBitmap(r.bitmap);
            EXPECT_LT(double(memory.GrowthMB()), c.PictureMB() + read + 90) << "a tile's memory was taken";
        }
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
        QFile::remove(file);
        if (c.coding == COMPRESSION_NONE)
            continue;

        const unsigned last = c.Across() - 1;
        const QByteArray picturesRows = tallTileRows(c, last, c.h);
        const QByteArray whole = tiles[last];
        const struct {
            const char* name;
            QByteArray coded;
            bool picturesRowsWhole; // the stream holds the picture's rows
        } damaged[] = {
            {"ends_after_the_pictures_rows", codedTileRows(scratch, c, picturesRows), true},
            {"filler_after_the_pictures_rows",
             codedTileRows(scratch, c, picturesRows, false) + QByteArray(4096, char(0x80)), true},
            {"cut_past_the_pictures_rows", whole.left(whole.size() - 64), false},
            {"cut_within_the_pictures_rows", whole.left(whole.size() / 4), false},
        };
        for (const auto& d : damaged) {
            SCOPED_TRACE(d.name);
            tiles[last] = d.coded;
            const QString bad = path(QString("tall_tiles_%1_%2.tif").arg(c.name, d.name));
            ASSERT_TRUE(writeFile(bad, tallTilesFile(c, tiles)));
            if (c.coding != COMPRESSION_JPEG) {
                expectRefusedWithin(bad, 90);
                QFile::remove(bad);
                continue;
            }
            // (libjpeg takes a frame of fewer rows than its tile, and a
            // stream cut short, with a warning and fills the rows, in the
            // image library too: a frame of the picture's rows opens to the
            // library's picture; a stream cut short opens so or is refused
            // where the walk finds it ending early. Either within the
            // picture's memory.)
            {
                CPeakMemory memory;
                const SLoadResult r = loadWithin(bad, std::chrono::seconds(120));
                ASSERT_TRUE(r.done);
                if (r.bitmap)
                    UnloadBitmap(r.bitmap);
                EXPECT_LT(double(memory.GrowthMB()), c.PictureMB() + 90) << "a tile's memory was taken";
            }
            if (d.picturesRowsWhole)
                expectOpensAsTheLibraryOpensIt(bad, FIF_TIFF);
            QFile::remove(bad);
        }
    }

    // A row of tiles whose rows past the picture would cost more than a
    // walk of 256 MiB beyond four times the picture's bytes: a picture of
    // one row in five tiles of 64 MiB, refused within little memory.
    const STallTiles wide = {"grey8_one_row", 5 * 4096, 1, 4096, 16384, 8, 1, COMPRESSION_ADOBE_DEFLATE};
    const QByteArray tile = codedTileRows(scratch, wide, tallTileRows(wide, 0, wide.th));
    const QString file = path("tall_tiles_one_row.tif");
    ASSERT_TRUE(writeFile(file, tallTilesFile(wide, std::vector<QByteArray>(wide.Across(), tile))));
    expectRefusedWithin(file, 20);

    // JPEG tiles of many scans (progressive), whose codec decodes a tile
    // only into the coefficients of all its rows: a picture in one such
    // tile of 64 MiB opens as the image library reads it; in two across,
    // refused within little memory.
    const STallTiles progressive = {"grey8_progressive_jpeg", 4096, 600, 4096, 16400, 8, 1, COMPRESSION_JPEG};
    const QByteArray stream = progressiveJpeg(progressive.tw, progressive.th, false);
    const QString one = path("tall_tiles_progressive_one.tif");
    ASSERT_TRUE(writeFile(one, tallTilesFile(progressive, {stream})));
    expectOpensAsTheLibraryOpensIt(one, FIF_TIFF);
    STallTiles two = progressive;
    two.w = 2 * progressive.tw;
    const QString twoFile = path("tall_tiles_progressive_two.tif");
    ASSERT_TRUE(writeFile(twoFile, tallTilesFile(two, {stream, stream})));
    expectRefusedWithin(twoFile, 20);
}

namespace {

// A page of w x h pixels written by the TIFF library in `coding` with a
// predictor it applies (the horizontal one on integers, the floating-point
// one on floats), strips of 16 rows or tiles of 32 x 32, then that entry's
// value set to `stated` (as the file states it, whatever the library makes
// of it). Empty where the library cannot write it.
QByteArray pageStatingPredictor(const QString& file, unsigned coding, unsigned bits, unsigned samples,
                                unsigned photometric, bool tiled, unsigned stated)
{
    constexpr unsigned w = 70, h = 45, side = 32;
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "wl");
    if (!tif)
        return QByteArray();
    const bool floats = bits == 32;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    const unsigned across = tiled ? side : w, rows = tiled ? side : 16;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    }
    // Gradients and fine noise, floats of a picture's range.
    const size_t values = size_t(across) * rows * samples;
    std::vector<unsigned char> piece(values * bits / 8);
    uint32_t noise = 99;
    bool ok = true;
    for (uint32_t k = 0, n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif); k < n && ok; ++k) {
        for (size_t i = 0; i < values; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t v = uint32_t(i * 13 + k * 101) + (noise >> 28);
            if (floats) {
                const float f = float(v % 4096) / 4096.0f;
                std::memcpy(&piece[i * 4], &f, 4);
            } else if (bits == 16) {
                const uint16_t s = uint16_t(v * 61);
                std::memcpy(&piece[i * 2], &s, 2);
            } else {
                piece[i] = (unsigned char)v;
            }
        }
        const uint32_t lastRows = tiled ? rows : std::min(rows, h - k * rows);
        ok = (tiled ? TIFFWriteEncodedTile(tif, k, piece.data(), tmsize_t(piece.size()))
                    : TIFFWriteEncodedStrip(tif, k, piece.data(), tmsize_t(piece.size() / rows * lastRows))) > 0;
    }
    TIFFClose(tif);
    QByteArray bytes = readFile(file);
    if (!ok || bytes.size() < 8)
        return QByteArray();
    const quint32 dir = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint16 entries = qFromLittleEndian<quint16>(bytes.constData() + dir);
    for (quint32 i = 0; i < entries; ++i) {
        const qsizetype e = qsizetype(dir + 2 + 12 * i);
        if (qFromLittleEndian<quint16>(bytes.constData() + e) == TIFFTAG_PREDICTOR) {
            bytes[e + 8] = char(stated & 0xFF);
            bytes[e + 9] = char(stated >> 8);
            return bytes;
        }
    }
    return QByteArray();
}

} // namespace

// A predictor the TIFF library cannot set up for the page's samples (the
// floating-point one on integers, one of no known kind) fails every piece
// the image library decodes, which gives back a picture left black: the
// page is refused, whichever way its pieces are proven (LZW codes followed,
// deflate tiles decoded by the library, Zstandard strips decoded by the
// walk's own decoder, deflate strips of 16-bit RGB, which the one pass
// reads with a predictor it applies). The same pages with the predictor
// they were written with open as the image library opens them.
TEST_F(LoaderTest, TiffPredictorTheTiffLibraryCannotSetUpIsRefusedWhicheverWayThePiecesAreProven)
{
    struct SCase {
        const char* name;
        unsigned coding, bits, samples, photometric;
        bool tiled;
    };
    const SCase cases[] = {
        {"lzw_grey8_strips", COMPRESSION_LZW, 8, 1, PHOTOMETRIC_MINISBLACK, false},
        {"lzw_cmyk8_strips", COMPRESSION_LZW, 8, 4, PHOTOMETRIC_SEPARATED, false},
        {"deflate_rgb8_tiles", COMPRESSION_ADOBE_DEFLATE, 8, 3, PHOTOMETRIC_RGB, true},
        {"deflate_rgb16_strips", COMPRESSION_ADOBE_DEFLATE, 16, 3, PHOTOMETRIC_RGB, false},
        {"zstd_grey16_strips", COMPRESSION_ZSTD, 16, 1, PHOTOMETRIC_MINISBLACK, false},
        {"zstd_rgbf_tiles", COMPRESSION_ZSTD, 32, 3, PHOTOMETRIC_RGB, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!TIFFIsCODECConfigured(uint16_t(c.coding)))
            continue;
        const QString file = path(QString("%1.tif").arg(c.name));
        const unsigned applied = c.bits == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL;
        // (The horizontal predictor applies to floats too: refused there,
        // values of no known kind alone.)
        for (const unsigned stated : {applied, c.bits == 32 ? 4u : unsigned(PREDICTOR_FLOATINGPOINT), 5u}) {
            SCOPED_TRACE(stated);
            const QByteArray bytes = pageStatingPredictor(file, c.coding, c.bits, c.samples, c.photometric, c.tiled,
                                                          stated);
            ASSERT_FALSE(bytes.isEmpty());
            expectLoads({c.name, bytes, stated == applied}, file);
            if (stated == applied)
                expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
        }
        QFile::remove(file);
    }
}
