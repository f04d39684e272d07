// OpenEXR chunks whose outcome in OpenEXR does not follow from their bytes
// (its decoders would read past them, or what an earlier chunk left in its
// buffers; its codec would decode them by channel sets kept from another
// chunk) and chunks whose header is not the one OpenEXR expects: the walk
// refuses them itself, without OpenEXR's decode of the file's other chunks.
// OpenEXR's writer makes no such chunk: its files, in every compression,
// still open with their pictures.

#include "documentfixture.h"
#include "exrfixture.h"
#include "loaderfixture.h"

#include <ImfArray.h>
#include <ImfHuf.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

// A flat w x h picture of half channels written by OpenEXR in tiles of
// tw x th.
void writeFlatTiles(const QString& file, Imf::Compression compression, const std::vector<const char*>& channels, int w,
                    int h, int tw, int th)
{
    Imf::Header header(w, h);
    header.compression() = compression;
    for (const char* c : channels)
        header.channels().insert(c, Imf::Channel(Imf::HALF));
    // One row for every line.
    std::vector<half> row(size_t(w), half(0.25f));
    Imf::FrameBuffer frame;
    for (const char* c : channels)
        frame.insert(c, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(row.data()), sizeof(half), 0));
    writeExrFrame(file, header, frame, tw, th);
}

// A DWA chunk's AC values as the codec reads them (zlib or OpenEXR's
// Huffman coding), and the chunk with them replaced by `values`.
std::vector<unsigned short> acValuesOf(const QByteArray& d)
{
    const auto [at, n] = part(d, 1);
    std::vector<unsigned short> values(size_t(count(d, kAcCount)));
    if (count(d, kAcCoding) == 1) {
        uLongf bytes = uLongf(values.size() * 2);
        uncompress(reinterpret_cast<Bytef*>(values.data()), &bytes, reinterpret_cast<const Bytef*>(d.constData() + at),
                   uLong(n));
    } else {
        Imf::hufUncompress(d.constData() + at, int(n), values.data(), int(values.size()));
    }
    return values;
}

QByteArray withAcValues(const QByteArray& d, const std::vector<unsigned short>& values)
{
    QByteArray coded;
    if (count(d, kAcCoding) == 1) {
        uLongf size = compressBound(uLong(values.size() * 2));
        coded.resize(qsizetype(size));
        compress2(reinterpret_cast<Bytef*>(coded.data()), &size, reinterpret_cast<const Bytef*>(values.data()),
                  uLong(values.size() * 2), 9);
        coded.resize(qsizetype(size));
    } else {
        coded.resize(qsizetype(values.size() * 4 + 140000));
        coded.resize(Imf::hufCompress(values.data(), int(values.size()), coded.data()));
    }
    const auto [at, n] = part(d, 1);
    QByteArray out = d.left(at) + coded + d.mid(at + n);
    setCount(out, kAcPacked, quint64(coded.size()));
    setCount(out, kAcCount, quint64(values.size()));
    return out;
}

// A PIZ chunk of no bitmap whose Huffman data (two symbols of a bit each,
// the second the run code) are a value, then the run code: the run's count
// lies past the data.
QByteArray pizEndingInARunCode()
{
    QByteArray h;
    for (const quint64 v : {0, 1, 2, 2, 0}) // symbols 0..1, the table's bytes, the data's bits
        putLe(h, v, 4);
    h += QByteArray("\x04\x10\x40", 3);
    QByteArray c;
    putLe(c, 8191, 2);
    putLe(c, 0, 2);
    putLe(c, quint64(h.size()), 4);
    return c + h;
}

// The file of chunks `s` with the 4-byte field at `at` of chunk `c`'s
// header (its length: 16 in a tile's, 4 in a line's) or of the offset table
// (`c` -1: entry `at`) set to `v`.
QByteArray withField(const SChunks& s, int c, qsizetype at, quint32 v)
{
    QByteArray f = fileOf(s);
    qsizetype where = s.head.size() + at * 8;
    if (c >= 0)
        where = qsizetype(le32(f, s.head.size() + 8 * c)) + at;
    std::memcpy(f.data() + where, &v, 4);
    return f;
}

} // namespace

// Two tiles of 2048 x 2048 pixels, the first a whole flat tile written by
// OpenEXR, the second made so that OpenEXR's outcome does not follow from
// its bytes, or of a header OpenEXR does not expect: each file is refused by
// the walk alone. Sent to OpenEXR's own decode, they cost the first tile's
// decode into buffers of its size (and a picture where OpenEXR reads them).
TEST_F(LoaderTest, OpenExrChunksOfAnOutcomeNotInTheirBytesAreRefusedWithoutOpenExrsDecode)
{
    constexpr int kSide = 2048;
    // Blue, green, red (decoded together) and luminance (alone): two of the
    // codec's lossy decoders.
    const std::vector<const char*> channels{"B", "G", "R", "Y"};
    const QString dwab = path("dwab_two_tiles.exr"), piz = path("piz_two_tiles.exr");
    writeFlatTiles(dwab, Imf::DWAB_COMPRESSION, channels, 2 * kSide, kSide, kSide, kSide);
    writeFlatTiles(piz, Imf::PIZ_COMPRESSION, channels, 2 * kSide, kSide, kSide, kSide);
    const SChunks dwabChunks = chunksOf(readFile(dwab)), pizChunks = chunksOf(readFile(piz));
    ASSERT_EQ(dwabChunks.data.size(), 2u);
    ASSERT_EQ(pizChunks.data.size(), 2u);
    ASSERT_TRUE(walkPasses(dwab));
    ASSERT_TRUE(walkPasses(piz));

    using Damage = std::function<QByteArray(SChunks)>;
    const std::pair<const char*, std::pair<const SChunks*, Damage>> cases[] = {
        // The codec sorts the channels by the rules of the first chunk it
        // reads, and keeps those sets for the next chunk of each of its
        // codecs (as many as the reader's threads).
        {"dwa_rules_sorting_the_channels_otherwise", {&dwabChunks, [](SChunks s) {
             s.data[1][88 + 2] = 'Q';
             return fileOf(s);
         }}},
        {"dwa_first_rules_sorting_the_channels_otherwise", {&dwabChunks, [](SChunks s) {
             s.data[0][88 + 2] = 'Q';
             return fileOf(s);
         }}},
        // The luminance decoder reads past the chunk's AC values, into what
        // the codec's buffer held before.
        {"dwa_ac_values_of_the_first_decoder_only", {&dwabChunks, [](SChunks s) {
             std::vector<unsigned short> v = acValuesOf(s.data[1]);
             v.resize(v.size() * 3 / 4);
             s.data[1] = withAcValues(s.data[1], v);
             return fileOf(s);
         }}},
        {"dwa_ac_count_without_ac_values", {&dwabChunks, [](SChunks s) {
             const auto [at, n] = part(s.data[1], 1);
             s.data[1].remove(at, n);
             setCount(s.data[1], kAcPacked, 0);
             return fileOf(s);
         }}},
        // Version 2 and no more: the codec reads the rules' count past it.
        {"dwa_rules_count_past_the_chunk", {&dwabChunks, [](SChunks s) {
             s.data[1].truncate(88);
             for (int i = 1; i < 11; ++i)
                 setCount(s.data[1], i, 0);
             return fileOf(s);
         }}},
        // OpenEXR's table decoder reads the run's count from whatever
        // memory follows the data.
        {"piz_run_count_past_the_data", {&pizChunks, [](SChunks s) {
             s.data[1] = pizEndingInARunCode();
             return fileOf(s);
         }}},
        // Headers: a tile of another place or level; lengths of 0, negative,
        // past the file; an offset past the file.
        {"tile_of_another_place", {&dwabChunks, [](SChunks s) {
             s.heads[1].replace(0, 4, QByteArray(4, '\0'));
             return fileOf(s);
         }}},
        {"tile_of_another_level", {&dwabChunks, [](SChunks s) {
             s.heads[1][8] = 1;
             return fileOf(s);
         }}},
        {"length_zero", {&dwabChunks, [](SChunks s) {
             s.data[1].clear();
             return fileOf(s);
         }}},
        {"length_negative", {&dwabChunks, [](SChunks s) { return withField(s, 1, 16, 0xfffffff0u); }}},
        {"length_past_the_file", {&dwabChunks, [](SChunks s) { return withField(s, 1, 16, 0x7ffffff0u); }}},
        {"offset_past_the_file", {&pizChunks, [](SChunks s) { return withField(s, -1, 1, 0x7ffffff0u); }}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        const QString file = path(QString(name) + ".exr");
        ASSERT_TRUE(writeFile(file, c.second(*c.first)));
        CPeakMemory memory;
        EXPECT_FALSE(walkPasses(file));
        EXPECT_LT(memory.GrowthMB(), 16);
    }
}

// OpenEXR's own files in every compression, of RGBA lines (from the top
// down, and from the bottom up), RGB tiles (in the order they were written)
// and luminance-chroma lines (Y, RY, BY; chroma subsampled): none makes a
// chunk the walk refuses; each opens with its picture.
TEST_F(LoaderTest, OpenExrWrittenFilesOfEveryCompressionOpenWithTheirPictures)
{
    const int w = 302, h = 264;
    Imf::Array2D<Imf::Rgba> pixels(h, w);
    unsigned seed = 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(seed >> 24) / 4096.0f;
            pixels[y][x] = Imf::Rgba(float(x) / w + noise, float(y) / h, 0.5f - noise, 0.75f);
        }
    const Imf::Compression codings[] = {Imf::NO_COMPRESSION,    Imf::RLE_COMPRESSION,  Imf::ZIPS_COMPRESSION,
                                        Imf::ZIP_COMPRESSION,   Imf::PIZ_COMPRESSION,  Imf::PXR24_COMPRESSION,
                                        Imf::B44_COMPRESSION,   Imf::B44A_COMPRESSION, Imf::DWAA_COMPRESSION,
                                        Imf::DWAB_COMPRESSION};
    for (const Imf::Compression coding : codings) {
        for (const char* kind : {"rgba_lines", "rgba_lines_bottom_up", "rgb_tiles", "luminance_chroma"}) {
            SCOPED_TRACE(std::to_string(int(coding)) + " " + kind);
            const QString file = path(QString("written_%1_%2.exr").arg(int(coding)).arg(kind));
            const std::string name = QFile::encodeName(file).toStdString();
            Imf::Header header(w, h);
            header.compression() = coding;
            if (std::string(kind) == "rgba_lines_bottom_up")
                header.lineOrder() = Imf::DECREASING_Y;
            if (std::string(kind) == "rgb_tiles") {
                header.lineOrder() = Imf::RANDOM_Y;
                writeRgbaExr(name, header, Imf::WRITE_RGB, pixels, 64, 48);
            } else {
                writeRgbaExr(name, header,
                             std::string(kind) == "luminance_chroma" ? Imf::WRITE_YC : Imf::WRITE_RGBA, pixels);
            }
            // The picture as OpenEXR's RGBA interface reads it.
            Imf::Array2D<Imf::Rgba> read(h, w);
            {
                Imf::RgbaInputFile in(name.c_str());
                in.setFrameBuffer(&read[0][0], 1, size_t(w));
                in.readPixels(0, h - 1);
            }
            EXPECT_TRUE(walkPasses(file));
            const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
            ASSERT_TRUE(loaded.bitmap);
            ASSERT_EQ(FreeImage_GetWidth(loaded.bitmap), unsigned(w));
            ASSERT_EQ(FreeImage_GetHeight(loaded.bitmap), unsigned(h));
            const unsigned floats = FreeImage_GetBPP(loaded.bitmap) / 32;
            ASSERT_GE(floats, 3u);
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                const float* row = reinterpret_cast<const float*>(FreeImage_GetScanLine(loaded.bitmap, h - 1 - y));
                for (int x = 0; x < w; ++x) {
                    const Imf::Rgba& p = read[y][x];
                    wrong += row[floats * x] != float(p.r) || row[floats * x + 1] != float(p.g) ||
                             row[floats * x + 2] != float(p.b);
                }
            }
            EXPECT_EQ(wrong, 0);
            FreeImage_Unload(loaded.bitmap);
        }
    }
}


// Lines written from the bottom up are found from the bottom up; a file
// OpenEXR's writer left unfinished (the table's entries of the lines it did
// not write 0, the file ending after the last it wrote) keeps OpenEXR's
// verdict.
TEST_F(LoaderTest, OpenExrFilesOfTablesWithZerosWrittenByOpenExrKeepItsVerdict)
{
    const int w = 90, h = 70;
    std::vector<Imf::Rgba> pixels(size_t(w) * h, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
    {
        Imf::Header header(w, h);
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::RgbaOutputFile out(QFile::encodeName(path("found.exr")).constData(), header, Imf::WRITE_RGBA);
        out.setFrameBuffer(pixels.data(), 1, size_t(w));
        out.writePixels(h);
    }
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom up" : "top down");
        Imf::Header header(w, h);
        header.compression() = Imf::ZIP_COMPRESSION;
        header.lineOrder() = bottomUp ? Imf::DECREASING_Y : Imf::INCREASING_Y;
        const QString whole = path("whole.exr"), unfinished = path("unfinished.exr");
        for (const QString& file : {whole, unfinished}) {
            Imf::RgbaOutputFile out(QFile::encodeName(file).constData(), header, Imf::WRITE_RGBA);
            out.setFrameBuffer(pixels.data(), 1, size_t(w));
            out.writePixels(file == whole ? h : h / 2);
        }
        // (The header is as long in either order; 16 lines a chunk.)
        const qsizetype table = chunksOf(readFile(path("found.exr"))).head.size(), entries = (h + 15) / 16;
        QByteArray found = readFile(whole);
        std::memset(found.data() + table, 0, size_t(8 * entries));
        EXPECT_TRUE(expectWalkOfFileAsImageLibrary(path("found.exr"), found));
        const QByteArray cut = readFile(unfinished);
        EXPECT_EQ(le32(cut, table + 8 * (bottomUp ? 0 : entries - 1)), 0u);
        EXPECT_FALSE(expectWalkOfFileAsImageLibrary(unfinished, cut));
    }
}

// Two tiles of 2048 x 2048 pixels (two chunks of 32 lines of 131072
// pixels), an entry of the offset table 0 and the second chunk damaged: the
// walk finds the chunks as OpenEXR does and refuses the file itself,
// without OpenEXR's decode of the first chunk into buffers of its size.
TEST_F(LoaderTest, OpenExrTablesHoldingZerosAreRefusedWithoutOpenExrsDecode)
{
    const QString piz = path("piz_two_chunks.exr");
    std::vector<std::pair<std::string, QByteArray>> cases;
    for (const bool tiles : {true, false}) {
        if (tiles)
            writeFlatTiles(piz, Imf::PIZ_COMPRESSION, {"B", "G", "R", "Y"}, 4096, 2048, 2048, 2048);
        else
            writeFlatTiles(piz, Imf::PIZ_COMPRESSION, {"B", "G", "R", "Y"}, 131072, 64, 0, 0);
        const SChunks whole = chunksOf(readFile(piz));
        ASSERT_EQ(whole.data.size(), 2u);
        SChunks cut = whole;
        cut.data[1].truncate(cut.data[1].size() / 2);
        const std::string kind = tiles ? "tiles_" : "lines_";
        cases.push_back({kind + "first_entry_zero_second_cut", withEntry(fileOf(cut), cut, 0, 0)});
        cases.push_back({kind + "no_table_second_cut", withoutTable(cut)});
        cases.push_back({kind + "second_entry_zero_second_cut", withEntry(fileOf(cut), cut, 1, 0)});
        // The file ending in the second chunk: OpenEXR's search ends there.
        const qsizetype end = fileOf(whole).size() - whole.data[1].size() / 2;
        cases.push_back({kind + "first_entry_zero_file_ending_in_the_second", withEntry(fileOf(whole), whole, 0, 0).left(end)});
        cases.push_back({kind + "no_table_file_ending_in_the_second", withoutTable(whole).left(end)});
        // The twin of whole chunks: the walk's verdict is the image
        // library's (whose search reads the second chunk's header a
        // kilobyte into the first).
        ASSERT_TRUE(writeFile(piz, withoutTable(whole)));
        EXPECT_EQ(walkPasses(piz), imageLibraryReads(piz));
    }
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromStdString(name) + ".exr");
        ASSERT_TRUE(writeFile(file, bytes));
        {
            CPeakMemory memory;
            EXPECT_FALSE(walkPasses(file));
            EXPECT_LT(memory.GrowthMB(), 16);
        }
        EXPECT_FALSE(openExrReads(file));
    }
}
