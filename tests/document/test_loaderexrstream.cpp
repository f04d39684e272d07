// OpenEXR files as the image library reads them: through OpenEXR, on a
// stream of the library's own. That stream ends OpenEXR's skip over a
// chunk after its first 1024 bytes (where a table entry is 0 and OpenEXR
// looks for the chunks itself), keeps the low 32 bits of an offset it
// seeks to, and OpenEXR reads lines one after another from the first. The
// walk judges the chunks the library reads: its verdict is the library's
// on files the library reads whole (half channels alone).

#include "documentfixture.h"
#include "exrfixture.h"
#include "loaderfixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

// The file of chunks `s` with a copy of chunk `c` (its header and data)
// appended, its table entry pointing there, and the chunk in its own place
// given the line or tile place of another (OpenEXR fails it if it reads it).
QByteArray withChunkMoved(const SChunks& s, size_t c)
{
    SChunks moved = s;
    const quint32 other = le32(s.heads[c == 0 ? 1 : 0], 0);
    std::memcpy(moved.heads[c].data(), &other, 4);
    QByteArray f = fileOf(moved);
    const quint64 end = quint64(f.size());
    f += s.heads[c];
    putLe(f, quint64(s.data[c].size()), 4);
    f += s.data[c];
    return withEntry(f, s, c, end);
}

} // namespace

// Tables holding a 0, entries past 4 GiB, entries pointing elsewhere than
// where the chunk before ends, in lines (top down, bottom up, narrow lines
// of chunks under a kilobyte, with alpha) and tiles (small and over a
// kilobyte, mipmap and ripmap levels): the walk's verdict is the image
// library's, and where the library reads the file its picture is the
// whole file's.
TEST_F(LoaderTest, OpenExrChunksAreJudgedWhereTheImageLibrarysStreamReadsThem)
{
    using Damage = std::function<QByteArray(const SChunks&)>;
    const auto zeros = [](const SChunks& s, std::vector<size_t> entries) {
        QByteArray f = fileOf(s);
        for (size_t e : entries)
            f = withEntry(f, s, e, 0);
        return f;
    };
    const auto cut = [](SChunks s, size_t c) {
        s.data[c].truncate(s.data[c].size() / 2);
        return s;
    };
    const std::pair<const char*, Damage> cases[] = {
        {"first_entry_zero", [&](const SChunks& s) { return zeros(s, {0}); }},
        {"middle_entry_zero", [&](const SChunks& s) { return zeros(s, {s.data.size() / 2}); }},
        {"last_entry_zero", [&](const SChunks& s) { return zeros(s, {s.data.size() - 1}); }},
        {"every_other_entry_zero", [&](const SChunks& s) {
             std::vector<size_t> e;
             for (size_t c = 1; c < s.data.size(); c += 2)
                 e.push_back(c);
             return zeros(s, e);
         }},
        {"no_table", [](const SChunks& s) { return withoutTable(s); }},
        {"no_table_bytes_after_the_chunks", [](const SChunks& s) { return withoutTable(s) + QByteArray(2048, '\x11'); }},
        {"last_entry_zero_file_ending_in_its_chunk", [&](const SChunks& s) {
             const QByteArray f = zeros(s, {s.data.size() - 1});
             return f.left(f.size() - s.data.back().size() / 2);
         }},
        {"first_entry_zero_second_length_negative", [&](const SChunks& s) {
             QByteArray f = zeros(s, {0});
             const quint32 v = 0xfffffff0u;
             std::memcpy(f.data() + le32(f, s.head.size() + 8) + s.headBytes - 4, &v, 4);
             return f;
         }},
        {"entry_negative", [](const SChunks& s) { return withEntry(fileOf(s), s, 0, ~quint64(0) - 7); }},
        {"first_entry_zero_a_chunk_cut", [&](const SChunks& s) { return zeros(cut(s, s.data.size() / 2), {0}); }},
        {"no_table_first_chunk_cut", [&](const SChunks& s) { return withoutTable(cut(s, 0)); }},
        // Lines are taken in the order they lie in the file; tiles by
        // their headers.
        {"no_table_first_chunks_swapped", [](SChunks s) {
             std::swap(s.heads[0], s.heads[1]);
             std::swap(s.data[0], s.data[1]);
             return withoutTable(s);
         }},
        {"first_entry_zero_second_tile_of_no_place", [&](const SChunks& s) {
             QByteArray f = zeros(s, {0});
             if (s.headBytes == 20)
                 f[qsizetype(le32(f, s.head.size() + 8)) + 1] = '\x40';
             return f;
         }},
        {"no_table_last_chunk_cut_short", [](const SChunks& s) {
             const QByteArray f = withoutTable(s);
             return f.left(f.size() - s.data.back().size() / 2);
         }},
        {"first_entry_zero_file_ending_in_the_last_header", [&](const SChunks& s) {
             const QByteArray f = zeros(s, {0});
             return f.left(f.size() - s.data.back().size() - 2);
         }},
        // The stream seeks to an offset's low 32 bits.
        {"every_entry_past_4_gib", [](const SChunks& s) {
             QByteArray f = fileOf(s);
             for (size_t e = 0; e < s.data.size(); ++e)
                 f = withEntry(f, s, e, (quint64(1) << 32) + le32(f, s.head.size() + 8 * e));
             return f;
         }},
        {"last_entry_past_4_gib", [](const SChunks& s) {
             const QByteArray f = fileOf(s);
             const size_t e = s.data.size() - 1;
             return withEntry(f, s, e, (quint64(1) << 32) + le32(f, s.head.size() + 8 * e));
         }},
        // A chunk read from its table entry, its place holding another's:
        // lines are read where the chunk before ends.
        {"second_chunk_moved", [](const SChunks& s) { return withChunkMoved(s, 1); }},
        {"last_chunk_moved", [](const SChunks& s) { return withChunkMoved(s, s.data.size() - 1); }},
        {"last_chunk_moved_first_entry_zero", [](const SChunks& s) {
             return withEntry(withChunkMoved(s, s.data.size() - 1), s, 0, 0);
         }},
    };
    struct SLayout {
        const char* name;
        int w, h, tw, th;
        Imf::LevelMode levels;
        bool alpha;
        Imf::LineOrder order;
        bool luminanceChroma = false;
    };
    const SLayout layouts[] = {
        {"lines", 300, 70, 0, 0, Imf::ONE_LEVEL, false, Imf::INCREASING_Y},
        {"lines_bottom_up", 300, 70, 0, 0, Imf::ONE_LEVEL, false, Imf::DECREASING_Y},
        {"narrow_lines", 6, 70, 0, 0, Imf::ONE_LEVEL, false, Imf::INCREASING_Y},
        {"lines_with_alpha", 200, 50, 0, 0, Imf::ONE_LEVEL, true, Imf::INCREASING_Y},
        {"tiles", 67, 45, 16, 8, Imf::ONE_LEVEL, false, Imf::INCREASING_Y},
        {"large_tiles", 150, 100, 64, 64, Imf::ONE_LEVEL, false, Imf::INCREASING_Y},
        {"mipmap", 67, 45, 16, 8, Imf::MIPMAP_LEVELS, false, Imf::INCREASING_Y},
        {"ripmap", 37, 29, 8, 8, Imf::RIPMAP_LEVELS, false, Imf::INCREASING_Y},
        {"luminance_chroma", 300, 70, 0, 0, Imf::ONE_LEVEL, false, Imf::INCREASING_Y, true},
        {"luminance_chroma_bottom_up", 300, 70, 0, 0, Imf::ONE_LEVEL, false, Imf::DECREASING_Y, true},
    };
    int refused = 0, total = 0, unsure = 0;
    for (const Imf::Compression coding :
         {Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION}) {
        for (const SLayout& layout : layouts) {
            const QString valid = path(QString("rgb_%1_%2.exr").arg(int(coding)).arg(layout.name));
            writeRgbExr(valid, coding, layout.w, layout.h, layout.tw, layout.th, layout.levels, layout.alpha,
                        layout.order, layout.luminanceChroma);
            FIBITMAP* picture = imageLibraryRead(valid);
            ASSERT_NE(picture, nullptr);
            const SChunks whole = chunksOf(readFile(valid));
            ASSERT_GE(whole.data.size(), 2u);
            for (const auto& [name, damage] : cases) {
                SCOPED_TRACE(QString("%1 %2 %3").arg(int(coding)).arg(layout.name, name).toStdString());
                const QString file = path("stream.exr");
                ASSERT_TRUE(writeFile(file, damage(whole)));
                FIBITMAP* read = imageLibraryRead(file);
                bool undefined = false;
                const CMappedFile f(QFile::encodeName(file).constData());
                const bool passes = ExrChunksDecode(f, &undefined);
                // (Luminance and chroma from the bottom up: read where a
                // chunk's offset and the end of the one before agree.)
                if (layout.luminanceChroma && layout.order != Imf::INCREASING_Y && !passes && read)
                    ++unsure;
                else
                    EXPECT_EQ(passes, read != nullptr);
                EXPECT_FALSE(undefined);
                if (read) {
                    EXPECT_TRUE(samePicture(read, picture));
                    FreeImage_Unload(read);
                }
                refused += read ? 0 : 1;
                ++total;
            }
            FreeImage_Unload(picture);
        }
    }
    std::printf("refused %d of %d; %d luminance-chroma files read by the image library refused\n", refused, total,
                unsure);
    // Both kinds, so that the table tells something.
    EXPECT_GT(refused, total / 5);
    EXPECT_LT(refused, total - total / 5);
}

// 23000 x 23000 pixels in ZIP chunks of 16 lines, each 2.1 KB of zeros
// (3.1 MB). The table's last entry 0: OpenEXR's search, its skips ending a
// kilobyte into each chunk, never reaches the last chunk, and the image
// library fails there after decoding every other one into the whole
// picture (62 CPU seconds, 6 GB). The last chunk filler where it lies, a
// valid copy at the file's end and the table pointing there: the library
// reads the filler after the chunk before (52 CPU seconds, 6 GB). The
// check refuses both within little memory; the whole file passes.
TEST_F(LoaderTest, OpenExrLastChunksTheImageLibraryDoesNotReadAreRefusedBeforeThePicture)
{
    const QByteArray chunk = zlibZeros(16 * 23000 * 6);
    ASSERT_GT(chunk.size(), 1024);
    const auto file = [&](const QByteArray& lastChunk) {
        return exrOfChunks(23000, 23000, 3, 16, [&](quint32, int bytes) {
            return bytes == 16 * 23000 * 6 ? chunk : lastChunk.isEmpty() ? zlibZeros(bytes) : lastChunk;
        });
    };
    const QByteArray whole = file({});
    const qsizetype table = exrDeclaring(23000, 23000, 3, false, 0).size(), last = table + 8 * ((23000 + 15) / 16 - 1);
    QByteArray lastZero = whole;
    std::memset(lastZero.data() + last, 0, 8);
    // (The last chunk's header and data copied to the end.)
    QByteArray moved = file(QByteArray(2000, char(0x80)));
    const qsizetype at = qsizetype(le32(whole, last));
    const quint64 end = quint64(moved.size());
    moved += whole.mid(at);
    std::memcpy(moved.data() + last, &end, 8);
    ASSERT_TRUE(writeFile(path("whole_23000.exr"), whole));
    EXPECT_TRUE(walkPasses(path("whole_23000.exr")));
    for (const auto& [name, bytes] : {std::pair{"last_entry_zero_23000.exr", lastZero}, {"last_chunk_moved_23000.exr", moved}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFile(path(name), bytes));
        ASSERT_TRUE(exrMeetsItsFloor(path(name)));
        const QByteArray encoded = QFile::encodeName(path(name));
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] {
            CPeakMemory memory;
            return !CLoadThread::SafeToLoad(encoded, FIF_EXR) && memory.GrowthMB() < 100;
        })) << "the check took the file";
    }
}
