// OpenEXR chunks judged by their coded bytes before the image library is
// called: the walk's verdict is OpenEXR's own, chunk for chunk, and a chunk
// as large as the picture costs the walk no buffer of its size.

#include "documentfixture.h"
#include "exrfixture.h"
#include "loaderfixture.h"

#include <ImfRgbaFile.h>

#include <functional>

using namespace loadertest;

namespace {

const char* const kCodings[] = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};

// The zlib stream of `n` bytes of a pattern of 251 bytes (deflate's
// matches code it at some 100 bytes a byte, above the ZIP floor).
QByteArray zlibOfPattern(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char((i % 251) * 7);
    uLongf size = compressBound(uLong(n));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.constData()), uLong(n), 1);
    out.resize(int(size));
    return out;
}

// A chunk damaged in each way that matters to a codec.
using Damage = std::function<void(QByteArray&)>;
const std::pair<const char*, Damage> kDamages[] = {
    {"whole", [](QByteArray&) {}},
    {"cut_by_a_byte", [](QByteArray& d) { d.chop(1); }},
    {"cut_by_three", [](QByteArray& d) { d.chop(3); }},
    {"a_byte_more", [](QByteArray& d) { d.append('\0'); }},
    {"three_bytes_more", [](QByteArray& d) { d.append(QByteArray("\x00\x00\xFC", 3)); }},
    {"middle_byte_changed", [](QByteArray& d) { d[d.size() / 2] = char(d[d.size() / 2] ^ 0x55); }},
    {"last_byte_changed", [](QByteArray& d) { d[d.size() - 1] = char(d[d.size() - 1] ^ 0x21); }},
    {"half", [](QByteArray& d) { d.truncate(std::max<qsizetype>(1, d.size() / 2)); }},
    {"filler", [](QByteArray& d) { d.fill(char(0x80)); }},
    {"zeros", [](QByteArray& d) { d.fill('\0'); }},
    {"one_short_run", [](QByteArray& d) { d = QByteArray(2, '\0'); }},
    {"runs_of_127", [](QByteArray& d) { d = QByteArray::fromHex("7f00").repeated(std::max<qsizetype>(1, d.size() / 2)); }},
    // Whole zlib streams of fewer and of more bytes than any chunk's.
    {"zlib_of_100_bytes", [](QByteArray& d) { d = zlibZeros(100); }},
    {"zlib_of_40000_bytes", [](QByteArray& d) { d = zlibZeros(40000); }},
};

} // namespace

// Every coding, in lines and in tiles, a chunk damaged in each way that
// matters to a codec (cut, lengthened, a byte changed, filler, a run-length
// chunk too short or too long for its lines): the walk refuses exactly what
// OpenEXR's own reader fails, first, middle or last chunk.
TEST_F(LoaderTest, OpenExrChunksPassTheWalkExactlyWhereOpenExrDecodesThem)
{
    SExrTally tally;
    for (int coding = 1; coding < 10; ++coding) {
        for (const SExrLayout& layout : kExrLayouts) {
            const QString valid = path(QString("%1_%2.exr").arg(kCodings[coding], layout.name));
            writeExr(valid, Imf::Compression(coding), layout.w, layout.h, layout.tw, layout.th, layout.levels);
            const SChunks whole = chunksOf(readFile(valid));
            ASSERT_FALSE(whole.data.empty());
            for (const auto& [name, damage] : kDamages) {
                // (In a file of levels, the middle and the last chunk are of
                // levels the image library does not read.)
                for (const size_t c : {size_t(0), std::min<size_t>(5, whole.data.size() - 1), whole.data.size() / 2, whole.data.size() - 1}) {
                    SCOPED_TRACE(QString("%1 %2 %3 chunk %4").arg(kCodings[coding], layout.name, name).arg(c).toStdString());
                    SChunks s = whole;
                    damage(s.data[c]);
                    tally.check(path("damaged.exr"), s);
                }
            }
        }
    }
    tally.expectBothKinds();
}

// A tile as large as the picture (4000 x 4000 pixels of three halves: a
// chunk of 96 MB): OpenEXR's codec decodes it into buffers of its size
// (twice over where it holds) before it fails at its last byte. The walk
// judges it by its coded bytes: the whole tile passes, its twin that runs
// one byte past the tile (or ends a byte or a block early where OpenEXR
// requires the tile's bytes exactly) is refused, neither taking memory of
// the chunk's size.
TEST_F(LoaderTest, OpenExrTilesAsLargeAsThePictureAreJudgedWithoutTheirBuffers)
{
    constexpr quint32 kSide = 4000;
    constexpr int kBytes = int(kSide * kSide * 3 * 2);
    struct SCase {
        const char* name;
        unsigned coding;
        std::function<QByteArray()> data;
        bool passes;
        int levels = 1;
    };
    const SCase cases[] = {
        // Runs of 64 bytes in two.
        {"rle_whole", 1, [] { return QByteArray::fromHex("3f00").repeated(kBytes / 64); }, true},
        {"rle_one_run_past", 1, [] { return QByteArray::fromHex("3f00").repeated(kBytes / 64) + QByteArray(2, '\0'); },
         false},
        {"zip_whole", 3, [] { return zlibZeros(kBytes); }, true},
        {"zip_a_byte_past", 3, [] { return zlibZeros(kBytes + 1); }, false},
        // OpenEXR reads a stream of fewer bytes than the tile as it comes.
        {"zip_half_the_tile", 3, [] { return zlibOfPattern(kBytes / 2); }, true},
        // Half samples in 24-bit planes: two bytes each.
        {"pxr24_whole", 5, [] { return zlibZeros(kBytes); }, true},
        {"pxr24_a_byte_short", 5, [] { return zlibZeros(kBytes - 1); }, false},
        // Flat blocks of 4 x 4 samples in 3 bytes.
        {"b44a_whole", 7, [] { return QByteArray::fromHex("0000fc").repeated(kBytes / 32); }, true},
        {"b44a_a_block_short", 7, [] { return QByteArray::fromHex("0000fc").repeated(kBytes / 32 - 1); }, false},
        // The same in a file of mipmap levels (4000 down to 1: 12 levels).
        {"rle_mipmapped_whole", 1, [] { return QByteArray::fromHex("3f00").repeated(kBytes / 64); }, true, 12},
        {"rle_mipmapped_one_run_past", 1,
         [] { return QByteArray::fromHex("3f00").repeated(kBytes / 64) + QByteArray(2, '\0'); }, false, 12},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString(c.name) + ".exr");
        const QByteArray oneLevel = exrOfChunks(kSide, kSide, c.coding, 0, [&](quint32, int) { return c.data(); }, kSide);
        ASSERT_TRUE(writeFile(file, c.levels > 1 ? mipmapped(oneLevel, c.levels) : oneLevel));
        // The coding's floor passes: the walk is what judges the tile.
        ASSERT_TRUE(exrMeetsItsFloor(file));
        CPeakMemory memory;
        EXPECT_EQ(walkPasses(file), c.passes);
        EXPECT_LT(memory.GrowthMB(), 40);
    }
}

// Luminance-chroma lines as OpenEXR writes them (Y at every pixel; RY and
// BY at every second pixel of every second line, so that a chunk's channels
// hold lines of their own), in every coding whose chunks are judged by the
// channels' samples: the walk refuses exactly what OpenEXR's reader fails
// (DWA chunks whose outcome in OpenEXR does not follow from their bytes
// refused apart).
TEST_F(LoaderTest, OpenExrLuminanceChromaChunksPassTheWalkExactlyWhereOpenExrDecodesThem)
{
    const int w = 94, h = 78;
    std::vector<Imf::Rgba> pixels(size_t(w) * h);
    unsigned seed = 5;
    for (size_t i = 0; i < pixels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        pixels[i] = Imf::Rgba(float(i % w) / w, float(seed >> 24) / 256.0f, 0.5f, 1.0f);
    }
    SExrTally tally;
    for (const int coding : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        const QString valid = path(QString("yc_%1.exr").arg(kCodings[coding]));
        {
            const Imath::Box2i window({0, 2}, {w - 1, h + 1}); // (a chunk's lines not from 0)
            Imf::Header header(window, window);
            header.compression() = Imf::Compression(coding);
            Imf::RgbaOutputFile out(QFile::encodeName(valid).constData(), header, Imf::WRITE_YC);
            out.setFrameBuffer(pixels.data() - 2 * w, 1, size_t(w));
            out.writePixels(h);
        }
        ASSERT_TRUE(walkPasses(valid));
        const SChunks whole = chunksOf(readFile(valid));
        for (const auto& [name, damage] : kDamages)
            for (const size_t c : {size_t(0), whole.data.size() / 2, whole.data.size() - 1}) {
                SCOPED_TRACE(QString("%1 %2 chunk %3").arg(kCodings[coding], name).arg(c).toStdString());
                SChunks s = whole;
                damage(s.data[c]);
                tally.check(path("damaged.exr"), s, coding >= 8);
            }
    }
    tally.expectBothKinds();
}

// Two chunks of luminance-chroma lines 262144 pixels wide (DWAB: 65536
// pixels wide, of 256 lines each), the second cut short: the walk refuses
// the file itself, without OpenEXR's decode of the first chunk into buffers
// of its size.
TEST_F(LoaderTest, OpenExrLuminanceChromaChunksAreJudgedWithoutTheirBuffers)
{
    for (const Imf::Compression coding :
         {Imf::PIZ_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION}) {
        SCOPED_TRACE(int(coding));
        const int w = coding == Imf::DWAB_COMPRESSION ? 65536 : 262144, h = coding == Imf::DWAB_COMPRESSION ? 512 : 64;
        const std::vector<Imf::Rgba> row(size_t(w), Imf::Rgba(0.25f, 0.5f, 0.125f, 1.0f));
        const QString file = path("yc_wide.exr");
        {
            Imf::Header header(w, h);
            header.compression() = coding;
            Imf::RgbaOutputFile out(QFile::encodeName(file).constData(), header, Imf::WRITE_YC);
            out.setFrameBuffer(row.data(), 1, 0);
            out.writePixels(h);
        }
        SChunks s = chunksOf(readFile(file));
        ASSERT_EQ(s.data.size(), coding == Imf::ZIP_COMPRESSION ? 4u : 2u);
        EXPECT_TRUE(walkPasses(file));
        s.data[1].truncate(s.data[1].size() / 2);
        ASSERT_TRUE(writeFile(file, fileOf(s)));
        {
            CPeakMemory memory;
            EXPECT_FALSE(walkPasses(file));
            EXPECT_LT(memory.GrowthMB(), 16);
        }
        EXPECT_FALSE(openExrReads(file));
    }
}

// A file of one part without the deep flag whose type attribute names deep
// lines or tiles: OpenEXR reads it as the image it is, in any compression
// (the rules of deep data, such as their compressions, do not apply).
// Whole, the file opens; its last chunk cut, the check's verdict is the
// image library's.
TEST_F(LoaderTest, OpenExrFilesOfOnePartTypedDeepWithoutTheDeepFlagAreJudgedAsTheImageLibraryReadsThem)
{
    const QString written = path("typed.exr");
    for (const Imf::Compression coding : {Imf::NO_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,
                                          Imf::PIZ_COMPRESSION, Imf::DWAB_COMPRESSION}) {
        for (const bool tiles : {false, true}) {
            writeRgbExr(written, coding, 48, 70, tiles ? 16 : 0, tiles ? 16 : 0);
            for (const QByteArray& type : {QByteArray("deepscanline"), QByteArray("deeptile")}) {
                SChunks s = chunksOf(readFile(written));
                QByteArray attribute = "type" + QByteArray(1, '\0') + "string" + QByteArray(1, '\0');
                putLe(attribute, quint64(type.size()), 4);
                s.head = s.head.left(8) + attribute + type + s.head.mid(8);
                for (const bool cut : {false, true}) {
                    SCOPED_TRACE(std::string(kCodings[coding]) + (tiles ? "_tiles_" : "_lines_") + type.toStdString() +
                                 (cut ? "_last_chunk_cut" : "_whole"));
                    SChunks c = s;
                    if (cut)
                        c.data.back().chop(5);
                    const bool reads = expectWalkOfFileAsImageLibrary(path("typed_deep.exr"), fileOf(c));
                    if (!cut) {
                        EXPECT_TRUE(reads);
                    }
                }
            }
        }
    }
}
