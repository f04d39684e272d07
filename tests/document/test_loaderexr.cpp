// OpenEXR chunks judged by their coded bytes before the image library is
// called: the walk's verdict is OpenEXR's own, chunk for chunk, and a chunk
// as large as the picture costs the walk no buffer of its size.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/declaredpicture.h"
#include "document/loader/mappedfile.h"

#include <QFile>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfTiledInputFile.h>
#include <ImfTiledOutputFile.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

const char* const kCodings[] = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};

// A w x h OpenEXR file written by OpenEXR: half B, G, R, a float Z and an
// unsigned integer id, in lines or in tiles of tw x th; the left third of
// the picture flat (B44A codes its blocks in 3 bytes), the rest a noisy
// gradient.
void writeExr(const QString& file, Imf::Compression compression, int w, int h, int tw = 0, int th = 0,
              Imf::LevelMode levels = Imf::ONE_LEVEL)
{
    Imf::Header header(w, h);
    header.compression() = compression;
    const char* halves[] = {"B", "G", "R"};
    for (const char* c : halves)
        header.channels().insert(c, Imf::Channel(Imf::HALF));
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    header.channels().insert("id", Imf::Channel(Imf::UINT));
    std::vector<half> hs(size_t(w) * h * 3);
    std::vector<float> z(size_t(w) * h);
    std::vector<unsigned> id(size_t(w) * h);
    unsigned seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const size_t i = size_t(y) * w + x;
            const bool flat = x < w / 3;
            for (int c = 0; c < 3; ++c)
                hs[i * 3 + c] = flat ? half(0.25f) : half(float(x + c * y) / float(w + h) + float(seed >> 24) / 2048.0f);
            z[i] = flat ? 1.0f : float(y) * 0.37f + float(seed >> 28);
            id[i] = flat ? 5u : seed >> 20;
        }
    Imf::FrameBuffer frame;
    for (int c = 0; c < 3; ++c)
        frame.insert(halves[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(hs.data() + c), 3 * sizeof(half),
                                           size_t(w) * 3 * sizeof(half)));
    frame.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(z.data()), sizeof(float), size_t(w) * sizeof(float)));
    frame.insert("id", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(id.data()), sizeof(unsigned),
                                  size_t(w) * sizeof(unsigned)));
    const std::string name = QFile::encodeName(file).toStdString();
    if (tw > 0) {
        header.setTileDescription(Imf::TileDescription(unsigned(tw), unsigned(th), levels));
        Imf::TiledOutputFile out(name.c_str(), header);
        out.setFrameBuffer(frame);
        // Every level from the first level's pixels.
        for (int ly = 0; ly < out.numYLevels(); ++ly)
            for (int lx = 0; lx < out.numXLevels(); ++lx)
                if (levels == Imf::RIPMAP_LEVELS || lx == ly)
                    out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
    } else {
        Imf::OutputFile out(name.c_str(), header);
        out.setFrameBuffer(frame);
        out.writePixels(h);
    }
}

// Whether OpenEXR's own reader decodes every chunk of the file's first level
// (into a row of its first channel: OpenEXR decodes a chunk whole whatever
// its frame buffer holds).
bool openExrReads(const QString& file)
{
    try {
        const std::string name = QFile::encodeName(file).toStdString();
        std::vector<float> row;
        const auto frameOf = [&row](const Imf::Header& h) {
            const Imath::Box2i b = h.dataWindow();
            row.assign(size_t(b.max.x - b.min.x + 1), 0.0f);
            Imf::FrameBuffer frame;
            frame.insert(h.channels().begin().name(),
                         Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(row.data() - b.min.x), sizeof(float), 0));
            return frame;
        };
        Imf::InputFile probe(name.c_str(), 1);
        if (probe.header().hasTileDescription()) {
            Imf::TiledInputFile in(name.c_str(), 1);
            in.setFrameBuffer(frameOf(in.header()));
            for (int y = 0; y < in.numYTiles(0); ++y)
                for (int x = 0; x < in.numXTiles(0); ++x)
                    in.readTile(x, y, 0, 0);
        } else {
            probe.setFrameBuffer(frameOf(probe.header()));
            const Imath::Box2i b = probe.header().dataWindow();
            for (int y = b.min.y; y <= b.max.y; ++y)
                probe.readPixels(y);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The chunks of an OpenEXR file of one part: the bytes before its chunks
// (header and offset table), each chunk's own header (its line, or its
// tile's place) and its data.
struct SChunks {
    QByteArray head;
    int headBytes = 8;
    std::vector<QByteArray> heads, data;
};

quint32 le32(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

SChunks chunksOf(const QByteArray& f)
{
    SChunks s;
    s.headBytes = (le32(f, 4) & 0x200) ? 20 : 8;
    qsizetype at = 8;
    while (f[at] != '\0') {
        const qsizetype name = f.indexOf('\0', at), type = f.indexOf('\0', name + 1);
        at = type + 5 + qsizetype(le32(f, type + 1));
    }
    ++at;
    const qsizetype first = qsizetype(le32(f, at));
    s.head = f.left(at);
    for (qsizetype t = at; t < first; t += 8) {
        const qsizetype o = qsizetype(le32(f, t));
        const qsizetype size = qsizetype(le32(f, o + s.headBytes - 4));
        s.heads.push_back(f.mid(o, s.headBytes - 4));
        s.data.push_back(f.mid(o + s.headBytes, size));
    }
    return s;
}

QByteArray fileOf(const SChunks& s)
{
    QByteArray f = s.head, body;
    const quint64 start = quint64(s.head.size()) + 8 * s.data.size();
    for (size_t c = 0; c < s.data.size(); ++c) {
        putLe(f, start + quint64(body.size()), 8);
        body += s.heads[c];
        putLe(body, quint64(s.data[c].size()), 4);
        body += s.data[c];
    }
    return f + body;
}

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

// The one-level file of one tile `f` as a file of mipmap levels of one
// tile each (`levels` of them), every later level's offset at the first
// level's tile (the image library reads the first level alone).
QByteArray mipmapped(const QByteArray& f, int levels)
{
    const SChunks s = chunksOf(f);
    QByteArray head = s.head;
    const QByteArray tiles("tiles\0tiledesc\0", 15);
    head[head.indexOf(tiles) + tiles.size() + 4 + 8] = 1; // MIPMAP_LEVELS, rounding down
    QByteArray out = head;
    for (int l = 0; l < levels; ++l)
        putLe(out, quint64(head.size()) + 8ull * levels, 8);
    out += s.heads[0];
    putLe(out, quint64(s.data[0].size()), 4);
    return out + s.data[0];
}

bool walkPasses(const QString& file)
{
    const CMappedFile f(QFile::encodeName(file).constData());
    return ExrChunksDecode(f);
}

} // namespace

// Every coding, in lines and in tiles, a chunk damaged in each way that
// matters to a codec (cut, lengthened, a byte changed, filler, a run-length
// chunk too short or too long for its lines): the walk refuses exactly what
// OpenEXR's own reader fails, first, middle or last chunk.
TEST_F(LoaderTest, OpenExrChunksPassTheWalkExactlyWhereOpenExrDecodesThem)
{
    using Damage = std::function<void(QByteArray&)>;
    const std::pair<const char*, Damage> damages[] = {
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
    struct SLayout {
        const char* name;
        int w, h, tw, th;
        Imf::LevelMode levels;
    };
    const SLayout layouts[] = {{"lines", 67, 70, 0, 0, Imf::ONE_LEVEL},
                               {"tiles", 67, 45, 16, 8, Imf::ONE_LEVEL},
                               {"one_tile", 37, 29, 40, 32, Imf::ONE_LEVEL},
                               {"mipmap", 67, 45, 16, 8, Imf::MIPMAP_LEVELS},
                               {"ripmap", 37, 29, 8, 8, Imf::RIPMAP_LEVELS}};
    int refused = 0, cases = 0;
    for (int coding = 1; coding < 10; ++coding) {
        for (const SLayout& layout : layouts) {
            const QString valid = path(QString("%1_%2.exr").arg(kCodings[coding], layout.name));
            writeExr(valid, Imf::Compression(coding), layout.w, layout.h, layout.tw, layout.th, layout.levels);
            const SChunks whole = chunksOf(readFile(valid));
            ASSERT_FALSE(whole.data.empty());
            for (const auto& [name, damage] : damages) {
                // (In a file of levels, the middle and the last chunk are of
                // levels the image library does not read.)
                for (const size_t c : {size_t(0), std::min<size_t>(5, whole.data.size() - 1), whole.data.size() / 2, whole.data.size() - 1}) {
                    SCOPED_TRACE(QString("%1 %2 %3 chunk %4").arg(kCodings[coding], layout.name, name).arg(c).toStdString());
                    SChunks s = whole;
                    damage(s.data[c]);
                    const QString file = path("damaged.exr");
                    ASSERT_TRUE(writeFile(file, fileOf(s)));
                    const bool reads = openExrReads(file);
                    EXPECT_EQ(walkPasses(file), reads);
                    refused += reads ? 0 : 1;
                    ++cases;
                }
            }
        }
    }
    // The table is of both kinds.
    EXPECT_GT(refused, cases / 3);
    EXPECT_LT(refused, cases);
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
