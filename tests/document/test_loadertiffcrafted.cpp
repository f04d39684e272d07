// TIFF files crafted against the loader's checks: directories whose fields
// the checks would read otherwise than the TIFF library (and so the image
// library) reads them.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/imageloader.h"

#include <QFile>

#include <tiffio.h>
#include <zlib.h>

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

// A classic little-endian TIFF of one directory holding `entries` in the
// order given (a tag may come twice), values that do not fit their entry
// just after it, then `data`, at which every StripOffsets value points.
QByteArray tiffInOrder(const std::vector<SEntry>& entries, const QByteArray& data)
{
    const quint32 dir = 8, after = dir + 2 + 12 * quint32(entries.size()) + 4;
    quint32 dataAt = after;
    for (const SEntry& e : entries)
        if (e.values.size() * typeBytes(e.type) > 4)
            dataAt += quint32(e.values.size() * typeBytes(e.type));
    QByteArray f("II*\0", 4);
    putLe(f, dir, 4);
    putLe(f, entries.size(), 2);
    QByteArray values;
    for (const SEntry& e : entries) {
        QByteArray v;
        for (const int64_t x : e.values)
            putLe(v, uint64_t(e.tag == 273 ? dataAt : x), int(typeBytes(e.type)));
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
    putLe(f, 0, 4);
    return f + values + data;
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
// Each is refused within little memory, the palette without the crash.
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
    };
    const std::vector<SCase> cases = {
        {"sides_and_coding_twice.tif",
         {{256, 4, {23000}}, {257, 4, {23000}}, {256, 4, {1}}, {257, 4, {1}}, {258, 3, {8}}, {259, 3, {8}},
          {259, 3, {1}}, {262, 3, {1}}, {273, 4, {0}}, {277, 3, {1}}, {278, 4, {23000}}, {279, 4, {n}}},
         filler},
        {"signed_sides_and_coding.tif",
         {{256, 9, {23000}}, {257, 9, {23000}}, {258, 3, {8}}, {259, 8, {8}}, {262, 3, {1}}, {273, 4, {0}},
          {277, 3, {1}}, {278, 4, {23000}}, {279, 4, {n}}},
         filler},
        {"signed_bits_an_eighth_of_the_rows.tif",
         {{256, 4, {8000}}, {257, 4, {8000}}, {258, 8, {8}}, {259, 3, {1}}, {262, 3, {1}}, {273, 4, {0}},
          {277, 3, {1}}, {278, 4, {8000}}, {279, 4, {eighth.size()}}},
         eighth},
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
        // library's header load too): the check refuses the file within
        // little memory, and the read ends with nothing.
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
            CPeakMemory memory;
            return !CLoadThread::SafeToLoad(name, FIF_TIFF) && memory.GrowthMB() < 100;
        })) << "the check took the file, or crashed";
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, name.constData(), 0);
            if (b)
                FreeImage_Unload(b);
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
    const SLoadResult reference = loadWithin(written, std::chrono::seconds(60));
    ASSERT_TRUE(reference.done);
    ASSERT_TRUE(reference.bitmap);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, tiffInOrder(c.entries, strip)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), w);
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), h);
        ASSERT_EQ(FreeImage_GetBPP(r.bitmap), FreeImage_GetBPP(reference.bitmap));
        for (unsigned y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(r.bitmap, int(y)), FreeImage_GetScanLine(reference.bitmap, int(y)),
                                  FreeImage_GetLine(r.bitmap)),
                      0)
                << "row " << y;
        FreeImage_Unload(r.bitmap);
    }
    FreeImage_Unload(reference.bitmap);
}
