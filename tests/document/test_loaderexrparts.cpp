// Multi-part OpenEXR files: the image library reads the first part, and
// OpenEXR reads every header and every part's table of chunk offsets
// before it. The chunk walk judges the first part's chunks (each leading
// with its part's number) by their coded bytes as it judges those of a file
// of one part, and its verdict is OpenEXR's own read's.

#include "documentfixture.h"
#include "exrfixture.h"
#include "loaderfixture.h"

#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfDeepScanLineOutputPart.h>
#include <ImfDeepTiledOutputFile.h>
#include <ImfDeepTiledOutputPart.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputPart.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace loadertest;

namespace {

// The half B, G, R of pixel (x, y) of part `p`: a noisy gradient, another
// for every part (or flat).
half partSample(int p, int c, int x, int y, int w, int h, bool flat)
{
    if (flat)
        return half(0.25f);
    const unsigned seed = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u) ^ (unsigned(c + 3 * p) * 83492791u);
    return half(float(x) / float(w) * (p + 1) + float(y) / float(h) * float(c + 1) + float(seed >> 22) / 4096.0f);
}

// Two parts of w x h half B, G, R written by OpenEXR in `coding`: the first
// in lines, or in tiles of 16 x 16 where `tiles`, the second in lines.
void writeTwoParts(const QString& file, Imf::Compression coding, int w, int h, bool tiles, bool flat = false)
{
    std::vector<Imf::Header> headers;
    for (int p = 0; p < 2; ++p) {
        Imf::Header header(w, h);
        header.compression() = coding;
        for (const char* c : {"B", "G", "R"})
            header.channels().insert(c, Imf::Channel(Imf::HALF));
        header.setName(p ? "second" : "first");
        header.setType(p == 0 && tiles ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        if (p == 0 && tiles)
            header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
        headers.push_back(header);
    }
    const std::string name = QFile::encodeName(file).toStdString();
    Imf::MultiPartOutputFile out(name.c_str(), headers.data(), 2);
    // Flat: one row for every line.
    const size_t lines = flat ? 1 : size_t(h);
    std::vector<half> pixels(size_t(w) * lines * 3);
    for (int p = 0; p < 2; ++p) {
        for (size_t y = 0; y < lines; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[(y * size_t(w) + size_t(x)) * 3 + size_t(c)] = partSample(p, c, x, int(y), w, h, flat);
        Imf::FrameBuffer frame;
        const char* names[] = {"B", "G", "R"};
        for (int c = 0; c < 3; ++c)
            frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data() + c), 6,
                                              flat ? 0 : size_t(w) * 6));
        if (p == 0 && tiles) {
            Imf::TiledOutputPart part(out, 0);
            part.setFrameBuffer(frame);
            part.writeTiles(0, part.numXTiles() - 1, 0, part.numYTiles() - 1);
        } else {
            Imf::OutputPart part(out, p);
            part.setFrameBuffer(frame);
            part.writePixels(h);
        }
    }
}

// The chunks of a multi-part file in its tables' order (the first part's
// first): each chunk's part number, its place (its line, or its tile's
// place and level) and its data.
struct SPartChunk {
    quint32 part = 0;
    QByteArray place, data;
};

struct SParts {
    QByteArray head; // up to the tables: the headers and the empty header
    std::vector<SPartChunk> chunks;
    std::vector<size_t> ofPart(quint32 p) const
    {
        std::vector<size_t> r;
        for (size_t c = 0; c < chunks.size(); ++c)
            if (chunks[c].part == p)
                r.push_back(c);
        return r;
    }
};

// Where a multi-part file's tables begin (past its headers and the empty
// one).
qsizetype tablesOf(const QByteArray& f)
{
    qsizetype at = 8;
    while (f[at] != '\0') {
        while (f[at] != '\0') {
            const qsizetype name = f.indexOf('\0', at), type = f.indexOf('\0', name + 1);
            at = type + 5 + qsizetype(le32(f, type + 1));
        }
        ++at;
    }
    return at + 1;
}

SParts partsOf(const QByteArray& f, bool firstTiled)
{
    SParts s;
    const qsizetype at = tablesOf(f);
    s.head = f.left(at);
    const qsizetype first = qsizetype(le32(f, at));
    for (qsizetype t = at; t < first; t += 8) {
        const qsizetype o = qsizetype(le32(f, t));
        SPartChunk c;
        c.part = le32(f, o);
        const qsizetype placeBytes = c.part == 0 && firstTiled ? 16 : 4;
        c.place = f.mid(o + 4, placeBytes);
        c.data = f.mid(o + 8 + placeBytes, qsizetype(le32(f, o + 4 + placeBytes)));
        s.chunks.push_back(c);
    }
    return s;
}

QByteArray fileOf(const SParts& s)
{
    QByteArray f = s.head, body;
    const quint64 start = quint64(s.head.size()) + 8 * s.chunks.size();
    for (const SPartChunk& c : s.chunks) {
        putLe(f, start + quint64(body.size()), 8);
        putLe(body, c.part, 4);
        body += c.place;
        putLe(body, quint64(c.data.size()), 4);
        body += c.data;
    }
    return f + body;
}

// The file of `s` with entry `e` of its tables 0.
QByteArray withEntryZero(const SParts& s, size_t e)
{
    QByteArray f = fileOf(s);
    std::memset(f.data() + s.head.size() + 8 * e, 0, 8);
    return f;
}

// The headers `head` (up to the tables) with attribute `name` of part `p`
// set to `value` of `type` (added where the part has none), or removed where
// `type` is empty.
QByteArray withAttribute(const QByteArray& head, int p, const QByteArray& name, const QByteArray& type,
                         const QByteArray& value)
{
    qsizetype at = 8;
    for (int part = 0; part < p; ++part) {
        while (head[at] != '\0') {
            const qsizetype n = head.indexOf('\0', at), t = head.indexOf('\0', n + 1);
            at = t + 5 + qsizetype(le32(head, t + 1));
        }
        ++at;
    }
    QByteArray a;
    if (!type.isEmpty()) {
        a = name + '\0' + type + '\0';
        putLe(a, quint64(value.size()), 4);
        a += value;
    }
    while (head[at] != '\0') {
        const qsizetype n = head.indexOf('\0', at), t = head.indexOf('\0', n + 1);
        const qsizetype end = t + 5 + qsizetype(le32(head, t + 1));
        if (head.mid(at, n - at) == name)
            return head.left(at) + a + head.mid(end);
        at = end;
    }
    return head.left(at) + a + head.mid(at);
}

// The file of `s` with entry `e` of its tables set to `v`.
QByteArray withEntry(const SParts& s, size_t e, qint64 v)
{
    QByteArray f = fileOf(s);
    std::memcpy(f.data() + s.head.size() + 8 * e, &v, 8);
    return f;
}

// The headers `head` with part `p`'s chunk count `n`.
QByteArray withChunkCount(const QByteArray& head, int p, qint64 n)
{
    QByteArray count;
    putLe(count, quint64(n), 4);
    return withAttribute(head, p, "chunkCount", "int", count);
}

// The two-part file of the first part of `whole` (`width` pixels wide) and
// a second part of deep lines one line tall, in ZIPS, its one chunk of
// `offsets` and `samples` packed bytes (and none unpacked) lying first after
// the tables, before the first part's chunks (in their table's order); the
// first part's entry `zero` 0 (none where past its table).
QByteArray withDeepChunkFirst(const SParts& whole, quint32 width, qint64 offsets, qint64 samples, size_t zero)
{
    QByteArray window;
    for (const quint32 v : {0u, 0u, width - 1, 0u})
        putLe(window, v, 4);
    QByteArray head = withAttribute(whole.head, 1, "type", "string", "deepscanline");
    head = withAttribute(head, 1, "compression", "compression", QByteArray(1, '\x02'));
    head = withChunkCount(withAttribute(head, 1, "dataWindow", "box2i", window), 1, 1);
    QByteArray body;
    for (const quint64 v : {quint64(1), quint64(0)})
        putLe(body, v, 4);
    for (const qint64 v : {offsets, samples, qint64(0)})
        putLe(body, quint64(v), 8);
    const std::vector<size_t> first = whole.ofPart(0);
    const quint64 start = quint64(head.size()) + 8 * (first.size() + 1);
    QByteArray f = head;
    for (size_t e = 0; e < first.size(); ++e) {
        putLe(f, e == zero ? 0 : start + quint64(body.size()), 8);
        const SPartChunk& c = whole.chunks[first[e]];
        putLe(body, c.part, 4);
        body += c.place;
        putLe(body, quint64(c.data.size()), 4);
        body += c.data;
    }
    putLe(f, start, 8);
    return f + body;
}

// withDeepChunkFirst's file under the deep flag (a file holding deep
// parts), its deep part's channels A (half) and Z (float).
QByteArray withDeepFlag(const SParts& whole, quint32 width, qint64 offsets, qint64 samples, size_t zero)
{
    QByteArray channels;
    for (const auto& [name, type] : {std::pair{"A", 1}, std::pair{"Z", 2}}) {
        channels += QByteArray(name) + '\0';
        putLe(channels, quint64(type), 4);
        channels += QByteArray(4, '\0');
        putLe(channels, 1, 4);
        putLe(channels, 1, 4);
    }
    SParts s = whole;
    s.head = withAttribute(whole.head, 1, "channels", "chlist", channels + '\0');
    QByteArray f = withDeepChunkFirst(s, width, offsets, samples, zero);
    f[5] = char(f[5] | 0x08);
    return f;
}


// Part `p` of `out` written whole from `frame`: its tiles, or its h lines.
template <class Part, class Frame>
void writePart(Imf::MultiPartOutputFile& out, int p, const Frame& frame, int h)
{
    Part part(out, p);
    part.setFrameBuffer(frame);
    if constexpr (requires { part.numXTiles(); })
        part.writeTiles(0, part.numXTiles() - 1, 0, part.numYTiles() - 1);
    else
        part.writePixels(h);
}

// Deep samples of `channels` (half, Z a float) of w x h pixels, one a
// pixel or 0, 1, 2 by turns where `varying`, and OpenEXR's frame buffer of
// them.
struct SDeepSamples {
    std::vector<unsigned> counts;
    // Each channel's samples, 3 a pixel (as many as any pixel holds).
    std::vector<std::vector<float>> zs;
    std::vector<std::vector<half>> hs;
    std::vector<std::vector<char*>> at;
    Imf::DeepFrameBuffer frame;

    SDeepSamples(const std::vector<std::string>& channels, int w, int h, bool varying)
    {
        const size_t pixels = size_t(w) * size_t(h);
        counts.resize(pixels);
        for (size_t i = 0; i < pixels; ++i)
            counts[i] = varying ? unsigned(i % 3) : 1u;
        zs.assign(channels.size(), std::vector<float>(pixels * 3));
        hs.assign(channels.size(), std::vector<half>(pixels * 3));
        at.assign(channels.size(), std::vector<char*>(pixels));
        frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, size_t(w) * 4));
        for (size_t c = 0; c < channels.size(); ++c) {
            const bool z = channels[c] == "Z";
            for (size_t i = 0; i < pixels * 3; ++i) {
                zs[c][i] = float(i % 3 + 1);
                hs[c][i] = half(0.125f * float((i / 3 + c) % 7));
            }
            for (size_t i = 0; i < pixels; ++i)
                at[c][i] = z ? reinterpret_cast<char*>(zs[c].data() + 3 * i) : reinterpret_cast<char*>(hs[c].data() + 3 * i);
            frame.insert(channels[c], Imf::DeepSlice(z ? Imf::FLOAT : Imf::HALF, reinterpret_cast<char*>(at[c].data()),
                                                     sizeof(char*), sizeof(char*) * size_t(w), z ? 4 : 2));
        }
    }
};

// A two-part file written by OpenEXR: a first part of deep data, in lines
// or in tiles of 16 x 16, of `channels` (half, Z a float), one sample a
// pixel or 0, 1, 2 by turns where `varying`, in `coding`; the second part
// w x h half B, G, R in ZIP, in lines or tiles. OpenEXR sets the deep flag.
void writeDeepFirst(const QString& file, bool deepTiles, Imf::Compression coding, const std::vector<std::string>& channels,
                    bool secondTiles, int w, int h, bool varying)
{
    std::vector<Imf::Header> headers(2, Imf::Header(w, h));
    headers[0].compression() = coding;
    headers[1].compression() = Imf::ZIP_COMPRESSION;
    for (const std::string& c : channels)
        headers[0].channels().insert(c, Imf::Channel(c == "Z" ? Imf::FLOAT : Imf::HALF));
    for (const char* c : {"B", "G", "R"})
        headers[1].channels().insert(c, Imf::Channel(Imf::HALF));
    headers[0].setName("deep");
    headers[1].setName("flat");
    headers[0].setType(deepTiles ? Imf::DEEPTILE : Imf::DEEPSCANLINE);
    headers[1].setType(secondTiles ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
    for (int p = 0; p < 2; ++p)
        if (p == 0 ? deepTiles : secondTiles)
            headers[size_t(p)].setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
    const std::string name = QFile::encodeName(file).toStdString();
    Imf::MultiPartOutputFile out(name.c_str(), headers.data(), 2);
    SDeepSamples samples(channels, w, h, varying);
    const Imf::DeepFrameBuffer& deep = samples.frame;
    if (deepTiles)
        writePart<Imf::DeepTiledOutputPart>(out, 0, deep, h);
    else
        writePart<Imf::DeepScanLineOutputPart>(out, 0, deep, h);
    std::vector<half> flat(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < flat.size(); ++i)
        flat[i] = half(float(i % 97) / 97.0f);
    Imf::FrameBuffer frame;
    const char* names[] = {"B", "G", "R"};
    for (size_t c = 0; c < 3; ++c)
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(flat.data() + c), 6, size_t(w) * 6));
    if (secondTiles)
        writePart<Imf::TiledOutputPart>(out, 1, frame, h);
    else
        writePart<Imf::OutputPart>(out, 1, frame, h);
}

// The file of writeDeepFirst's one line `width` pixels wide (deep lines of
// half R, G, B, A and a float Z, one sample a pixel, ZIPS), written to
// `file`.
QByteArray deepLineFile(const QString& file, int width)
{
    writeDeepFirst(file, false, Imf::ZIPS_COMPRESSION, {"R", "G", "B", "A", "Z"}, false, width, 1, false);
    return readFile(file);
}

// The chunk of the one line of a file of writeDeepFirst's: what follows
// its part number and its line.
QByteArray lineChunkOf(const QByteArray& line)
{
    const qsizetype tables = tablesOf(line);
    const qsizetype chunk = qsizetype(le32(line, tables)), flat = qsizetype(le32(line, tables + 8));
    return line.mid(chunk + 8, flat - chunk - 8);
}

// A file of `side` x `side` pixels of deep lines before a flat part of one
// line, of the one-line file `line` written by writeDeepFirst at the width
// `side`: its headers' windows so, its line y's chunk `body(y)` (see
// lineChunkOf), in their order.
QByteArray deepLinesTall(const QByteArray& line, int side, const std::function<const QByteArray&(int)>& body)
{
    const qsizetype tables = tablesOf(line);
    const qsizetype flat = qsizetype(le32(line, tables + 8));
    QByteArray window;
    for (const quint32 v : {0u, 0u, quint32(side - 1), quint32(side - 1)})
        putLe(window, v, 4);
    QByteArray head = line.left(tables);
    for (const int p : {0, 1})
        head = withAttribute(head, p, "displayWindow", "box2i", window);
    head = withChunkCount(withAttribute(head, 0, "dataWindow", "box2i", window), 0, side);
    QByteArray whole = head;
    quint64 at = quint64(head.size()) + 8ull * quint64(side + 1);
    for (int y = 0; y < side; ++y) {
        putLe(whole, at, 8);
        at += 8 + quint64(body(y).size());
    }
    putLe(whole, at, 8);
    whole.reserve(qsizetype(at) + line.size() - flat);
    for (int y = 0; y < side; ++y) {
        putLe(whole, 0, 4);
        putLe(whole, quint64(y), 4);
        whole += body(y);
    }
    return whole + line.mid(flat);
}

// A deep chunk's block packed as OpenEXR packs it in `coding` (0 none, 1
// RLE, 2 ZIPS): its bytes split in halves (the even ones, then the odd),
// each after the first as its difference from the one before plus 128,
// then in literal runs or deflated; stored as it is where that is no
// smaller.
QByteArray deepPacked(int coding, const QByteArray& raw)
{
    if (coding == 0)
        return raw;
    QByteArray t;
    for (const int odd : {0, 1})
        for (qsizetype i = odd; i < raw.size(); i += 2)
            t += raw[i];
    for (qsizetype i = t.size() - 1; i > 0; --i)
        t[i] = char(quint8(t[i]) - quint8(t[i - 1]) + 128);
    QByteArray packed;
    if (coding == 2) {
        packed = zlibOf(t);
    } else {
        for (qsizetype i = 0; i < t.size(); i += 127) {
            const qsizetype n = std::min<qsizetype>(127, t.size() - i);
            packed += char(-n);
            packed += t.mid(i, n);
        }
    }
    return packed.size() < raw.size() ? packed : raw;
}

// A crafted two-part file, and OpenEXR's read where the case settles it
// (-1 where OpenEXR's search of the chunks does).
struct SPartsCase {
    std::string name;
    QByteArray bytes;
    int reads;
};

// The cases `make(whole)` gives of OpenEXR's own two-part file in ZIP
// and PIZ, its first part in lines and in tiles (each case's name led by
// its coding and layout).
template <class Make>
std::vector<SPartsCase> partsCases(const QString& written, Make make)
{
    std::vector<SPartsCase> cases;
    for (const Imf::Compression coding : {Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION}) {
        for (const bool tiles : {false, true}) {
            writeTwoParts(written, coding, 48, 70, tiles);
            const std::string kind = std::to_string(int(coding)) + (tiles ? "_tiles_" : "_lines_");
            for (SPartsCase& c : make(partsOf(readFile(written), tiles))) {
                c.name = kind + c.name;
                cases.push_back(std::move(c));
            }
        }
    }
    return cases;
}

// Expects the verdict of the header check and the walk on each case to be
// OpenEXR's own read's (the headers OpenEXR refuses, the header check
// refuses before the walk), and OpenEXR's read to be the case's where it
// settles it.
template <class Path>
void expectAsOpenExrReads(Path path, const std::vector<SPartsCase>& cases)
{
    for (const SPartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromStdString(c.name) + ".exr");
        ASSERT_TRUE(writeFile(file, c.bytes));
        const bool reads = openExrReads(file);
        // (The image library's stream reads the file alike.)
        EXPECT_EQ(imageLibraryReads(file), reads);
        const CMappedFile f(QFile::encodeName(file).constData());
        SDeclaredPicture p;
        bool undefined = false;
        EXPECT_EQ(ReadDeclaredPicture(f, FIF_EXR, p) == EDeclared::Declared && ExrChunksDecode(f, &undefined), reads);
        EXPECT_FALSE(undefined);
        if (c.reads >= 0) {
            EXPECT_EQ(reads, c.reads == 1);
        }
    }
}

} // namespace

// Crafted two-part files, the first part in lines or tiles, in ZIP and
// PIZ: a chunk cut short, a wrong part number or line in a chunk, table
// entries 0 (where OpenEXR looks for every part's chunks itself). Damage to
// the first part refuses the file, damage to the second does not (OpenEXR
// reads no chunk of it): the walk's verdict is OpenEXR's read's in each.
TEST_F(LoaderTest, OpenExrMultiPartFilesAreJudgedByTheirFirstPartAsOpenExrReadsThem)
{
    const auto in = [this](const QString& name) { return path(name); };
    expectAsOpenExrReads(in, partsCases(path("two_parts.exr"), [](const SParts& whole) {
        std::vector<SPartsCase> cases;
        const std::vector<size_t> first = whole.ofPart(0), second = whole.ofPart(1);
        EXPECT_GE(first.size(), 3u);
        EXPECT_GE(second.size(), 3u);
        const auto damaged = [&](const std::string& name, int reads, auto damage) {
            SParts s = whole;
            damage(s);
            cases.push_back({name, fileOf(s), reads});
        };
        cases.push_back({"whole", fileOf(whole), 1});
        damaged("first_part_last_chunk_cut", 0, [&](SParts& s) { s.chunks[first.back()].data.chop(9); });
        damaged("first_part_chunk_emptied", 0, [&](SParts& s) { s.chunks[first[1]].data.fill('\x5a'); });
        damaged("second_part_chunk_cut", 1, [&](SParts& s) { s.chunks[second[1]].data.chop(9); });
        damaged("first_part_chunk_numbered_1", 0, [&](SParts& s) { s.chunks[first[1]].part = 1; });
        damaged("first_part_chunk_numbered_2", 0, [&](SParts& s) { s.chunks[first[0]].part = 2; });
        damaged("second_part_chunk_numbered_0", 1, [&](SParts& s) { s.chunks[second[0]].part = 0; });
        damaged("first_part_chunk_of_the_second", 0,
                [&](SParts& s) { std::swap(s.chunks[first[1]], s.chunks[second[1]]); });
        damaged("first_part_chunk_misplaced", 0, [&](SParts& s) { s.chunks[first[2]].place[0] ^= 1; });
        cases.push_back({"first_part_entry_zero", withEntryZero(whole, first[1]), -1});
        cases.push_back({"second_part_entry_zero", withEntryZero(whole, second[1]), -1});
        SParts cut = whole;
        cut.chunks[first.back()].data.chop(9);
        cases.push_back({"second_part_entry_zero_first_part_cut", withEntryZero(cut, second[0]), 0});
        return cases;
    }));
}

// Two-part files whose tables hold a 0 (OpenEXR's multi-part reader then
// looks for every part's chunks itself, from the tables' end, each by its
// part number and place, and stops at one of no place) or a "negative"
// entry (an offset past the file to OpenEXR, which looks for nothing), and
// parts of kinds OpenEXR reads around (deep lines, a type it does not know,
// with its chunk count; a time code of its own) or refuses (no type, no
// name, a name twice, a type it does not know without a count, a search
// among such parts, another display window): the walk's
// verdict is OpenEXR's read's in each, the search found as OpenEXR finds it.
TEST_F(LoaderTest, OpenExrMultiPartTablesOfZerosAndPartsOfOtherKindsAreJudgedAsOpenExrReadsThem)
{
    const auto in = [this](const QString& name) { return path(name); };
    expectAsOpenExrReads(in, partsCases(path("two_parts.exr"), [](const SParts& whole) {
        std::vector<SPartsCase> cases;
        const std::vector<size_t> first = whole.ofPart(0), second = whole.ofPart(1);
        const auto add = [&](const std::string& name, int reads, const QByteArray& bytes) {
            cases.push_back({name, bytes, reads});
        };
        // Every part's entries 0: all found.
        SParts s = whole;
        QByteArray zeros = fileOf(s);
        std::memset(zeros.data() + s.head.size(), 0, 8 * s.chunks.size());
        add("every_entry_zero", 1, zeros);
        add("first_part_entry_negative", 0, withEntry(whole, first[1], -256));
        add("second_part_entry_negative", 1, withEntry(whole, second[1], -256));
        QByteArray both = withEntry(whole, first[2], 0);
        const qint64 negative = -256;
        std::memcpy(both.data() + whole.head.size() + 8 * second[0], &negative, 8);
        add("first_part_entry_zero_second_negative", -1, both);
        // The first part's chunks in another order in the file: found
        // by their places.
        s = whole;
        std::swap(s.chunks[first[0]], s.chunks[first[2]]);
        add("first_part_chunks_swapped_entry_zero", 1, withEntry(s, second[0], 0));
        // The search stops at a chunk of no part, of no line or tile, or
        // one whose length leads elsewhere: the first part's chunks past
        // it not found.
        for (const size_t at : {first[1], second[0]}) {
            const std::string where = at == first[1] ? "_in_the_first_part" : "_in_the_second_part";
            s = whole;
            s.chunks[at].part = 7;
            add("a_chunk_of_part_7" + where + "_entry_zero", -1, withEntry(s, first.back(), 0));
            s = whole;
            s.chunks[at].place[1] = '\x40';
            add("a_chunk_of_no_place" + where + "_entry_zero", -1, withEntry(s, first.back(), 0));
            s = whole;
            s.chunks[at].data.chop(5);
            add("a_chunk_cut" + where + "_entry_zero", -1, withEntry(s, first.back(), 0));
        }
        // The file ending within the tables' search.
        QByteArray cut = withEntry(whole, first.back(), 0);
        cut.truncate(cut.size() - 200);
        add("entry_zero_file_cut", -1, cut);
        // The second part of kinds OpenEXR reads around, or refuses.
        const QByteArray name = "type";
        s = whole;
        s.head = withAttribute(whole.head, 1, name, "string", "deepscanline");
        add("second_part_deep", -1, fileOf(s));
        add("second_part_deep_entry_zero", -1, withEntry(s, first[1], 0));
        s.head = withAttribute(whole.head, 1, name, "string", "futureimage");
        add("second_part_of_another_type", -1, fileOf(s));
        add("second_part_of_another_type_entry_zero", 0, withEntry(s, first[1], 0));
        s.head = withAttribute(s.head, 1, "chunkCount", "", "");
        add("second_part_of_another_type_without_its_count", 0, fileOf(s));
        // With a tile description (16 x 16: 15 tiles of its window, more
        // than its lines' chunks), its table is still of its chunk count:
        // past the count, OpenEXR reads no entry (a 0 there is the file's
        // data).
        s.head = withAttribute(withAttribute(whole.head, 1, name, "string", "futureimage"), 1, "tiles", "tiledesc",
                               QByteArray("\x10\0\0\0\x10\0\0\0\0", 9));
        add("second_part_of_another_type_in_tiles", 1, fileOf(s));
        add("second_part_of_another_type_in_tiles_entry_zero", 0, withEntry(s, first[1], 0));
        s.head = withChunkCount(s.head, 1, 1);
        add("second_part_of_another_type_in_tiles_counting_one", 1, withEntryZero(s, second.back()));
        add("second_part_of_another_type_in_tiles_counting_one_entry_zero", 0, withEntryZero(s, second[0]));
        s.head = withAttribute(whole.head, 1, name, "", "");
        add("second_part_without_type", 0, fileOf(s));
        s.head = withAttribute(whole.head, 1, "name", "", "");
        add("second_part_without_name", 0, fileOf(s));
        s.head = withAttribute(whole.head, 1, "name", "string", "first");
        add("two_parts_of_one_name", 0, fileOf(s));
        s.head = withAttribute(whole.head, 0, name, "string", "futureimage");
        add("first_part_of_another_type", 0, fileOf(s));
        // Attributes the parts share, of other values in the second.
        QByteArray window;
        for (const quint32 v : {0u, 0u, 99u, 99u})
            putLe(window, v, 4);
        s.head = withAttribute(whole.head, 1, "displayWindow", "box2i", window);
        add("second_part_of_another_display_window", 0, fileOf(s));
        s.head = withAttribute(whole.head, 1, "pixelAspectRatio", "float", QByteArray("\x00\x00\x00\x40", 4));
        add("second_part_of_another_pixel_aspect_ratio", -1, fileOf(s));
        // A first part counting more chunks than its lines or tiles: its
        // table that long, OpenEXR reads the first entries.
        for (const int more : {1, 5}) {
            QByteArray count;
            putLe(count, quint64(first.size() + size_t(more)), 4);
            s = whole;
            s.head = withAttribute(whole.head, 0, "chunkCount", "int", count);
            // (The second part's table after the first's, longer.)
            const size_t at = first.back() + 1;
            SParts longer = s;
            for (int m = 0; m < more; ++m)
                longer.chunks.insert(longer.chunks.begin() + qsizetype(at), whole.chunks[first.back()]);
            const std::string n = "first_part_counting_" + std::to_string(more) + "_more";
            add(n, 1, fileOf(longer));
            SParts cut = longer;
            cut.chunks[first.back()].data.chop(9);
            add(n + "_last_chunk_cut", 0, fileOf(cut));
            add(n + "_entry_zero", -1, withEntryZero(longer, first[1]));
            add(n + "_last_entry_zero", -1, withEntryZero(longer, first.back()));
        }
        s.head = withAttribute(whole.head, 1, "timeCode", "timecode", QByteArray("\x01\x02\x03\x04\0\0\0\0", 8));
        add("second_part_of_a_time_code_of_its_own", 1, fileOf(s));
        // Chromaticities and an attribute named "timecode": a later part
        // holding them as the first does not is refused (a NaN is never
        // alike); one of another type, or held by the first part alone,
        // is not compared.
        const QByteArray code("\x01\x02\x03\x04\0\0\0\0", 8), otherCode("\x01\x02\x03\x05\0\0\0\0", 8);
        QByteArray primaries, otherPrimaries, nan;
        for (const float v : {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f})
            primaries.append(reinterpret_cast<const char*>(&v), 4);
        otherPrimaries = primaries;
        otherPrimaries[0] = 1;
        nan = primaries;
        const float notANumber = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(nan.data(), &notANumber, 4);
        const struct {
            const char* name;
            const char* type;
            QByteArray first, second;
            int reads;
        } shared[] = {
            {"timecode", "timecode", {}, code, 0},
            {"timecode", "timecode", code, code, 1},
            {"timecode", "timecode", otherCode, code, 0},
            {"timecode", "timecode", code, {}, 1},
            {"timecode", "string", {}, "abc", 1},
            {"chromaticities", "chromaticities", {}, primaries, 0},
            {"chromaticities", "chromaticities", primaries, primaries, 1},
            {"chromaticities", "chromaticities", otherPrimaries, primaries, 0},
            {"chromaticities", "chromaticities", nan, nan, 0},
            {"chromaticities", "chromaticities", primaries, {}, 1},
            {"chromaticities", "string", {}, "abc", 1},
        };
        for (const auto& a : shared) {
            s.head = whole.head;
            for (const int p : {0, 1}) {
                const QByteArray& value = p == 0 ? a.first : a.second;
                if (!value.isEmpty())
                    s.head = withAttribute(s.head, p, a.name, a.type, value);
            }
            const std::string name = std::string(a.name) + "_" + a.type + (a.first.isEmpty() ? "" : "_first") +
                                     (a.first == a.second ? "_alike" : "") + (a.second.isEmpty() ? "" : "_second");
            add(name, a.reads, fileOf(s));
            add(name + "_entry_zero", a.reads ? -1 : 0, withEntry(s, first[1], 0));
        }
        return cases;
    }));
    // A negative chunk count of a part of a type OpenEXR does not know, with
    // tiles or none, which the image library's read does not survive (the
    // process ends): the check refuses the file.
    writeTwoParts(path("two_parts.exr"), Imf::ZIP_COMPRESSION, 48, 70, false);
    const SParts whole = partsOf(readFile(path("two_parts.exr")), false);
    for (const bool tiles : {false, true}) {
        SCOPED_TRACE(tiles);
        SParts s = whole;
        s.head = withChunkCount(withAttribute(whole.head, 1, "type", "string", "futureimage"), 1, -1);
        if (tiles)
            s.head = withAttribute(s.head, 1, "tiles", "tiledesc", QByteArray("\x10\0\0\0\x10\0\0\0\0", 9));
        const QString file = path("negative_count.exr");
        ASSERT_TRUE(writeFile(file, fileOf(s)));
        const CMappedFile f(QFile::encodeName(file).constData());
        SDeclaredPicture p;
        EXPECT_FALSE(ReadDeclaredPicture(f, FIF_EXR, p) == EDeclared::Declared && ExrChunksDecode(f));
    }
}

// Where a table entry is 0, OpenEXR's multi-part reader looks for every
// part's chunks itself through the image library's stream: a deep chunk's
// length is its header and its two packed sizes, the search ends at a
// negative length or packed sample size and at a place before the file's
// start, and the stream seeks to a place's low 32 bits. A part of lines or
// tiles has a table of its lines or tiles whatever chunk count it declares
// (the first part counting fewer reads on into the second part's table; a
// count of 2^31 - 1 is no table past the file). The deep flag of a file
// holding a deep part after the first is no fault. The walk's verdict is
// the image library's in each.
TEST_F(LoaderTest, OpenExrMultiPartSearchesAndChunkCountsAreJudgedAsTheImageLibraryReadsThem)
{
    const qint64 g = qint64(1) << 32;
    const struct {
        const char* name;
        qint64 offsets, samples;
    } deep[] = {
        {"empty", 0, 0},
        {"samples_negative", 64, -64},
        {"offsets_negative", -64, 64},
        {"past_4_gib", g, 0},
        {"offsets_back_samples_past_4_gib", -g, 2 * g},
        {"samples_back_past_4_gib", 2 * g, -g},
        {"length_negative", -g, 0},
        {"length_overflowing", qint64(1) << 62, qint64(1) << 62},
        {"largest", std::numeric_limits<qint64>::max(), 0},
    };
    int refused = 0, total = 0;
    for (const Imf::Compression coding : {Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION}) {
        for (const bool tiles : {false, true}) {
            const QString written = path("two_parts.exr");
            writeTwoParts(written, coding, 48, 70, tiles);
            const SParts whole = partsOf(readFile(written), tiles);
            const std::vector<size_t> first = whole.ofPart(0), second = whole.ofPart(1);
            const std::string kind = std::to_string(int(coding)) + (tiles ? "_tiles_" : "_lines_");
            std::vector<std::pair<std::string, QByteArray>> cases;
            for (const auto& d : deep)
                for (const size_t zero : {first[1], first.back(), first.size()})
                    cases.push_back({kind + "deep_chunk_" + d.name +
                                         (zero < first.size() ? "_entry_" + std::to_string(zero) + "_zero" : "_table_whole"),
                                     withDeepChunkFirst(whole, 48, d.offsets, d.samples, zero)});
            for (const auto& d : deep)
                for (const size_t zero : {first[1], first.size()})
                    cases.push_back({kind + "deep_flag_deep_chunk_" + d.name +
                                         (zero < first.size() ? "_entry_zero" : "_table_whole"),
                                     withDeepFlag(whole, 48, d.offsets, d.samples, zero)});
            const qint64 n0 = qint64(first.size()), n1 = qint64(second.size());
            const std::pair<qint64, qint64> counts[] = {
                {n0 - 1, n1}, {n0 - 1, n1 + 1}, {n0 - 2, n1 + 2}, {n0 + 1, n1 - 1}, {n0 + 1, n1},
                {0x7fffffff, n1}, {n0, 0x7fffffff}, {1000000, 1000000}};
            for (const auto& [c0, c1] : counts) {
                SParts s = whole;
                s.head = withChunkCount(withChunkCount(whole.head, 0, c0), 1, c1);
                const std::string name = kind + "counting_" + std::to_string(c0) + "_and_" + std::to_string(c1);
                cases.push_back({name, fileOf(s)});
                for (const size_t zero : {first[1], first.back(), second[0]})
                    cases.push_back({name + "_entry_" + std::to_string(zero) + "_zero", withEntryZero(s, zero)});
            }
            SParts fewer = whole;
            fewer.head = withChunkCount(whole.head, 0, n0 - 1);
            fewer.chunks.erase(fewer.chunks.begin() + qsizetype(first.back()));
            cases.push_back({kind + "counting_one_fewer_its_table_so", fileOf(fewer)});
            for (const auto& [name, bytes] : cases) {
                SCOPED_TRACE(name);
                refused += expectWalkOfFileAsImageLibrary(path("searched.exr"), bytes) ? 0 : 1;
                ++total;
            }
        }
    }
    // Both kinds, so that the table tells something.
    EXPECT_GT(refused, total / 5);
    EXPECT_LT(refused, total - total / 5);
}

// 23000 x 23000 pixels in ZIP chunks of 16 lines of zeros (3.1 MB), the
// second part of deep lines one line tall, its chunk first after the tables
// declaring 64 packed bytes of offsets and -64 of samples, the first part's
// last entry 0: the image library's search ends at that chunk, and the
// library fails at the last chunk after decoding every other one into the
// whole picture. The check refuses it within little memory; with the entry
// whole, the file passes.
TEST_F(LoaderTest, OpenExrMultiPartSearchEndingAtADeepChunkIsRefusedBeforeThePicture)
{
    const QString written = path("two_parts.exr");
    writeTwoParts(written, Imf::ZIP_COMPRESSION, 48, 70, false);
    SParts s = partsOf(readFile(written), false);
    const auto box = [](quint32 h) {
        QByteArray b;
        for (const quint32 v : {0u, 0u, 22999u, h - 1})
            putLe(b, v, 4);
        return b;
    };
    const int chunks = (23000 + 15) / 16;
    for (const int p : {0, 1})
        s.head = withAttribute(s.head, p, "displayWindow", "box2i", box(23000));
    s.head = withAttribute(s.head, 0, "dataWindow", "box2i", box(23000));
    s.head = withChunkCount(s.head, 0, chunks);
    s.chunks.clear();
    const QByteArray full = zlibZeros(16 * 23000 * 6), last = zlibZeros((23000 - 16 * (chunks - 1)) * 23000 * 6);
    for (int c = 0; c < chunks; ++c) {
        SPartChunk k;
        putLe(k.place, quint64(16 * c), 4);
        k.data = c + 1 < chunks ? full : last;
        s.chunks.push_back(k);
    }
    ASSERT_TRUE(writeFile(path("whole_23000.exr"), withDeepChunkFirst(s, 23000, 64, -64, s.chunks.size())));
    EXPECT_TRUE(walkPasses(path("whole_23000.exr")));
    const QString file = path("search_ending_23000.exr");
    ASSERT_TRUE(writeFile(file, withDeepChunkFirst(s, 23000, 64, -64, size_t(chunks - 1))));
    ASSERT_TRUE(exrMeetsItsFloor(file));
    const QByteArray encoded = QFile::encodeName(file);
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] {
        CPeakMemory memory;
        return !CLoadThread::SafeToLoad(encoded, FIF_EXR) && memory.GrowthMB() < 100;
    })) << "the check took the file";
}

// Two-part files under the deep flag whose first part is deep, written by
// OpenEXR: the image library reads a first part of deep lines through
// OpenEXR's compositing (whole where it has an alpha and a Z channel), and
// refuses one of deep tiles. The check's verdict is the library's on each,
// whole, cut, and with a chunk of the first part elsewhere than OpenEXR
// expects it; where the library reads the file the program opens it with
// the library's picture.
TEST_F(LoaderTest, OpenExrMultiPartFilesOfADeepFirstPartAreJudgedAsTheImageLibraryReadsThem)
{
    const std::vector<std::string> rgbaz{"R", "G", "B", "A", "Z"};
    const struct {
        const char* name;
        bool deepTiles;
        Imf::Compression coding;
        std::vector<std::string> channels;
        bool secondTiles, reads;
    } kinds[] = {
        {"deep_lines", false, Imf::ZIPS_COMPRESSION, rgbaz, false, true},
        {"deep_lines_none", false, Imf::NO_COMPRESSION, rgbaz, false, true},
        {"deep_lines_rle_then_tiles", false, Imf::RLE_COMPRESSION, rgbaz, true, true},
        {"deep_lines_without_alpha", false, Imf::ZIPS_COMPRESSION, {"R", "G", "B", "Z"}, false, false},
        {"deep_lines_without_z", false, Imf::ZIPS_COMPRESSION, {"R", "G", "B", "A"}, false, false},
        {"deep_tiles", true, Imf::ZIPS_COMPRESSION, rgbaz, false, false},
        {"deep_tiles_then_tiles", true, Imf::NO_COMPRESSION, rgbaz, true, false},
    };
    const int w = 37, h = 29;
    int refused = 0, total = 0;
    for (const auto& k : kinds) {
        for (const bool varying : {false, true}) {
            const QString written = path("deep_first.exr");
            writeDeepFirst(written, k.deepTiles, k.coding, k.channels, k.secondTiles, w, h, varying);
            const QByteArray whole = readFile(written);
            const qsizetype tables = tablesOf(whole);
            // The first part's chunks: its lines, or its tiles.
            const qsizetype chunks = k.deepTiles ? ((w + 15) / 16) * ((h + 15) / 16) : h;
            const auto entry = [&](qsizetype e) { return qsizetype(le32(whole, tables + 8 * e)); };
            const qsizetype firstEnd = entry(chunks); // where the second part's chunks begin
            const auto set = [&](qsizetype e, quint64 v) {
                QByteArray f = whole;
                std::memcpy(f.data() + tables + 8 * e, &v, 8);
                return f;
            };
            const auto changed = [&](qsizetype at, quint32 v) {
                QByteArray f = whole;
                std::memcpy(f.data() + at, &v, 4);
                return f;
            };
            QByteArray filler = whole;
            // (The last chunk's samples: its packed data's last bytes.)
            for (qsizetype i = firstEnd - 12; i < firstEnd; ++i)
                filler[i] = char(0x5a);
            const std::pair<std::string, QByteArray> cases[] = {
                {"whole", whole},
                {"cut_in_the_tables", whole.left(tables + 8 * chunks / 2)},
                {"cut_in_the_first_part", whole.left(entry(chunks / 2) + 20)},
                {"cut_in_its_last_chunk", whole.left(firstEnd - 5)},
                {"cut_in_the_second_part", whole.left(whole.size() - 9)},
                {"last_entry_zero", set(chunks - 1, 0)},
                {"last_entry_zero_cut_in_its_chunk", set(chunks - 1, 0).left(firstEnd - 5)},
                {"an_entry_past_the_file", set(chunks / 2, quint64(whole.size()) + 64)},
                {"an_entry_past_4_gib", set(chunks / 2, (quint64(1) << 32) + quint64(entry(chunks / 2)))},
                {"a_chunk_of_the_second_part", changed(entry(1), 1)},
                {"a_chunk_of_another_line", changed(entry(1) + 4, 0)},
                {"last_chunk_samples_filler", filler},
            };
            for (const auto& [name, bytes] : cases) {
                SCOPED_TRACE(std::string(k.name) + (varying ? "_varying_" : "_") + name);
                const QString file = path("deep_first_case.exr");
                const bool reads = expectWalkOfFileAsImageLibrary(file, bytes);
                if (name == "whole" || name == "cut_in_the_second_part") {
                    EXPECT_EQ(reads, k.reads);
                }
                if (name.rfind("cut_in_the_", 0) == 0 && name != "cut_in_the_second_part") {
                    EXPECT_FALSE(reads);
                }
                if (reads && name == "whole") {
                    FIBITMAP* picture = imageLibraryRead(file);
                    const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
                    ASSERT_TRUE(loaded.bitmap);
                    EXPECT_TRUE(samePicture(loaded.bitmap, picture));
                    FreeImage_Unload(loaded.bitmap);
                    FreeImage_Unload(picture);
                }
                refused += reads ? 0 : 1;
                ++total;
            }
        }
    }
    // Both kinds, so that the table tells something.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, total);
}

// 23000 x 23000 pixels of deep lines (half R, G, B, A and a float Z, one
// sample a pixel, ZIPS; 12 MB) before a flat part of one line, cut halfway
// through its chunks, with and without the last entry 0: the image library
// would take the whole picture (8 GB of floats) before it reached the cut.
// The check refuses both within little memory, and declares the whole
// file.
TEST_F(LoaderTest, OpenExrMultiPartFileOfADeepFirstPartCutIsRefusedBeforeThePicture)
{
    const int side = 23000;
    const QByteArray line = deepLineFile(path("deep_line.exr"), side);
    const QByteArray lineChunk = lineChunkOf(line);
    const QByteArray whole = deepLinesTall(line, side, [&](int) -> const QByteArray& { return lineChunk; });
    const qsizetype tables = tablesOf(whole);
    const qsizetype start = qsizetype(le32(whole, tables)), chunkBytes = 8 + lineChunk.size();
    const QString file = path("deep_first_23000.exr");
    ASSERT_TRUE(writeFile(file, whole));
    ASSERT_TRUE(exrMeetsItsFloor(file));
    {
        const CMappedFile f(QFile::encodeName(file).constData());
        SDeclaredPicture p;
        EXPECT_EQ(ReadDeclaredPicture(f, FIF_EXR, p), EDeclared::Declared);
        EXPECT_EQ(p.width, quint64(side));
        EXPECT_EQ(p.height, quint64(side));
    }
    const qsizetype cut = start + chunkBytes * (side / 2) + 20;
    QByteArray lastZero = whole;
    std::memset(lastZero.data() + tables + 8 * (side - 1), 0, 8);
    for (const auto& [name, bytes] : {std::pair{"cut", whole.left(cut)}, {"cut_last_entry_zero", lastZero.left(cut)}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFile(file, bytes));
        const QByteArray encoded = QFile::encodeName(file);
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] {
            CPeakMemory memory;
            return !CLoadThread::SafeToLoad(encoded, FIF_EXR) && memory.GrowthMB() < 100;
        })) << "the check took the file";
    }
}

// Deep-first files of 37 x 29 pixels (R, G, B, A and Z; 0, 1, 2 samples a
// pixel by turns; none, RLE, ZIPS: the codings OpenEXR writes deep data
// in) whose chunk of line 14 is made anew: its table of cumulative counts
// and its samples packed, its sizes, then changed as a damaged or crafted
// file may have them. The check judges the chunks by their coded bytes, and
// its verdict is the image library's own read's on each; a zlib table
// unpacking short it refuses as a file whose outcome in OpenEXR does not
// follow from its bytes.
TEST_F(LoaderTest, OpenExrMultiPartFilesOfDeepChunksMadeAnewAreJudgedAsTheImageLibraryReadsThem)
{
    const int w = 37, h = 29, y = 14;
    const qsizetype sampleBytes = 4 * 2 + 4; // half R, G, B, A; a float Z
    for (const Imf::Compression coding : {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION}) {
        const int c = int(coding);
        const QString written = path("deep_first.exr");
        writeDeepFirst(written, false, coding, {"R", "G", "B", "A", "Z"}, false, w, h, true);
        const QByteArray whole = readFile(written);
        const qsizetype tables = tablesOf(whole);
        // Line y's cumulative counts (writeDeepFirst's pixel i holds i % 3).
        std::vector<qint64> counts;
        qint64 sum = 0;
        for (int x = 0; x < w; ++x)
            counts.push_back(sum += (y * w + x) % 3);
        const auto tableOf = [](const std::vector<qint64>& v) {
            QByteArray t;
            for (const qint64 n : v)
                putLe(t, quint64(n), 4);
            return t;
        };
        const QByteArray table = tableOf(counts);
        QByteArray samples;
        for (qint64 i = 0; i < sum * sampleBytes; ++i)
            samples += char(i % 5 == 0 ? 0x3c : 0);
        // The file with line y's chunk of these blocks and sizes (after the
        // file's bytes, its entry so).
        const auto with = [&](const QByteArray& t, const QByteArray& d, qint64 tableSize, qint64 dataSize,
                              qint64 unpacked) {
            QByteArray f = whole;
            const quint64 at = quint64(f.size());
            for (const quint64 v : {quint64(0), quint64(y)})
                putLe(f, v, 4);
            for (const qint64 v : {tableSize, dataSize, unpacked})
                putLe(f, quint64(v), 8);
            f += t + d;
            std::memcpy(f.data() + tables + 8 * y, &at, 8);
            return f;
        };
        const auto blocks = [&](const QByteArray& t, const QByteArray& d, qint64 unpacked) {
            return with(t, d, t.size(), d.size(), unpacked);
        };
        const QByteArray packedTable = deepPacked(c, table), packedSamples = deepPacked(c, samples);
        const qint64 u = samples.size();
        const auto filled = [](QByteArray b) {
            for (qsizetype i = b.size() / 2; i < b.size(); ++i)
                b[i] = char(0x5a);
            return b;
        };
        const auto counted = [&](qsizetype x, qint64 v) {
            std::vector<qint64> k = counts;
            k[size_t(x)] = v;
            return deepPacked(c, tableOf(k));
        };
        const QByteArray twelve(12, '\x3c');
        const std::vector<qint64> none(size_t(w), 0);
        const std::tuple<std::string, QByteArray, int> cases[] = {
            // (1: the library reads it; 0: it refuses it; -1: either.)
            {"as_written", blocks(packedTable, packedSamples, u), 1},
            {"table_stored", blocks(table, packedSamples, u), 1},
            {"samples_stored", blocks(packedTable, samples, u), 1},
            {"no_samples", blocks(deepPacked(c, tableOf(none)), QByteArray(), 0), 1},
            {"no_samples_but_bytes_of_them", blocks(deepPacked(c, tableOf(none)), twelve, 0), 0},
            {"table_filler", blocks(filled(packedTable), packedSamples, u), -1},
            {"samples_filler", blocks(packedTable, filled(packedSamples), u), -1},
            {"counts_decreasing", blocks(counted(6, counts[4]), packedSamples, u), 0},
            {"count_negative_first", blocks(counted(0, -1), packedSamples, u), 0},
            {"a_sample_more_counted", blocks(counted(w - 1, sum + 1), packedSamples, u), 0},
            {"a_sample_fewer_counted", blocks(counted(w - 1, sum - 1), packedSamples, u), 0},
            {"unpacked_size_larger", blocks(packedTable, packedSamples, u + sampleBytes), -1},
            {"unpacked_size_smaller", blocks(packedTable, packedSamples, u - sampleBytes), 0},
            {"samples_larger_sized_so", blocks(packedTable, deepPacked(c, samples + twelve), u + 12), 0},
            {"samples_larger", blocks(packedTable, deepPacked(c, samples + twelve), u), 0},
            {"samples_smaller", blocks(packedTable, deepPacked(c, samples.left(u - 12)), u), 0},
            {"samples_stored_larger", blocks(packedTable, samples + twelve, u), 0},
            {"table_short", blocks(deepPacked(c, table.left(table.size() - 4)), packedSamples, u), 0},
            {"table_long", blocks(deepPacked(c, table + QByteArray(4, '\0')), packedSamples, u), 0},
            {"table_size_negative", with(packedTable, packedSamples, -8, packedSamples.size(), u), 0},
            {"packed_samples_size_negative", with(packedTable, packedSamples, packedTable.size(), -12, u), 0},
            {"unpacked_size_past_2_gib", blocks(packedTable, packedSamples, qint64(1) << 31), 0},
        };
        for (const auto& [name, bytes, expected] : cases) {
            SCOPED_TRACE(std::to_string(c) + " " + name);
            bool undefined = false;
            const bool reads = expectWalkOfFileAsImageLibrary(path("deep_chunk_case.exr"), bytes, &undefined);
            if (expected >= 0) {
                EXPECT_EQ(reads, expected == 1);
            }
            // (A zlib table unpacking short leaves OpenEXR reading what its
            // buffer held before.)
            EXPECT_EQ(undefined, coding == Imf::ZIPS_COMPRESSION && name == "table_short");
        }
    }
}

// 16384 x 16384 pixels of deep lines (R, G, B, A and Z, ZIPS, one sample
// a pixel, at its coding's floor; the widest such lines whose packed counts
// the image library reads whole), whole, and with filler ending its last
// chunk's samples. OpenEXR's own read composites every pixel of the lines
// before that chunk (tens of seconds) before it fails; the check refuses
// the file by the chunks' coded bytes within a few seconds and little
// memory, and takes it whole.
TEST_F(LoaderTest, OpenExrMultiPartFileOfADeepFirstPartWholeButItsLastChunkIsRefusedWithinLittleTime)
{
    const int side = 16384;
    const QByteArray line = deepLineFile(path("deep_line.exr"), side);
    const QByteArray lineChunk = lineChunkOf(line);
    QByteArray filler = lineChunk;
    for (qsizetype i = filler.size() - 12; i < filler.size(); ++i)
        filler[i] = char(0x5a);
    const QString file = path("deep_first_side.exr");
    const QByteArray encoded = QFile::encodeName(file);
    ASSERT_TRUE(writeFile(file, deepLinesTall(line, side, [&](int) -> const QByteArray& { return lineChunk; })));
    ASSERT_TRUE(exrMeetsItsFloor(file));
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(20), [&] {
        CPeakMemory memory;
        return walkPasses(file) && memory.GrowthMB() < 100;
    })) << "the check took more than 20 s or 100 MB, or refused the whole file";
    ASSERT_TRUE(writeFile(file, deepLinesTall(line, side, [&](int y) -> const QByteArray& {
                              return y + 1 < side ? lineChunk : filler;
                          })));
    ASSERT_TRUE(exrMeetsItsFloor(file));
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(20), [&] {
        CPeakMemory memory;
        return !CLoadThread::SafeToLoad(encoded, FIF_EXR) && memory.GrowthMB() < 100;
    })) << "the check took more than 20 s or 100 MB, or the file";
}

// A two-part PIZ file of two chunks of 32 lines of 131072 pixels a part,
// the first part's second chunk cut short; as it is, with a table entry 0
// (OpenEXR then looks for the chunks itself), "negative", its second part
// of a type OpenEXR does not know, its first part counting a chunk fewer, or
// one more with an entry 0, or a second part of deep lines whose chunk steps
// before the file's start where OpenEXR looks for the chunks: the walk
// refuses it itself, without OpenEXR's decode of the first chunk into
// buffers of its size.
TEST_F(LoaderTest, OpenExrMultiPartFilesAreRefusedWithoutOpenExrsDecode)
{
    const QString file = path("two_parts_piz.exr");
    writeTwoParts(file, Imf::PIZ_COMPRESSION, 131072, 64, false, true);
    SParts s = partsOf(readFile(file), false);
    ASSERT_EQ(s.ofPart(0).size(), 2u);
    s.chunks[s.ofPart(0)[1]].data.chop(s.chunks[s.ofPart(0)[1]].data.size() / 2);
    SParts otherType = s, timeCodes = s;
    otherType.head = withAttribute(s.head, 1, "type", "string", "futureimage");
    // (A first part counting a chunk more than its lines, its table so.)
    SParts counting = s;
    QByteArray three;
    putLe(three, 3, 4);
    counting.head = withAttribute(s.head, 0, "chunkCount", "int", three);
    counting.chunks.insert(counting.chunks.begin() + qsizetype(s.ofPart(0)[1] + 1), s.chunks[s.ofPart(0)[1]]);
    // (Parts holding one time code alike: read.)
    for (const int p : {0, 1})
        timeCodes.head = withAttribute(timeCodes.head, p, "timecode", "timecode", QByteArray("\x01\x02\x03\x04\0\0\0\0", 8));
    SParts fewer = s, more = s;
    fewer.head = withChunkCount(s.head, 0, 1);
    more.head = withChunkCount(s.head, 0, 3);
    const std::pair<const char*, QByteArray> cases[] = {
        {"as_it_is", fileOf(s)},
        {"first_part_counting_a_chunk_fewer", fileOf(fewer)},
        {"first_part_counting_a_chunk_more_entry_zero", withEntry(more, s.ofPart(1)[0], 0)},
        {"second_part_deep_its_chunk_stepping_before_the_file_entry_zero",
         withDeepChunkFirst(s, 131072, -(qint64(1) << 32), 0, s.ofPart(0)[1])},
        {"first_part_entry_zero", withEntry(s, s.ofPart(0)[1], 0)},
        {"second_part_entry_zero", withEntry(s, s.ofPart(1)[0], 0)},
        {"second_part_entry_negative", withEntry(s, s.ofPart(1)[0], -256)},
        {"second_part_of_another_type", fileOf(otherType)},
        {"parts_of_one_time_code", fileOf(timeCodes)},
        {"first_part_counting_a_chunk_more", fileOf(counting)},
        {"parts_of_one_time_code_entry_zero", withEntry(timeCodes, timeCodes.ofPart(1)[0], 0)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFile(file, bytes));
        {
            CPeakMemory memory;
            EXPECT_FALSE(walkPasses(file));
            EXPECT_LT(memory.GrowthMB(), 16);
        }
        EXPECT_FALSE(openExrReads(file));
    }
}

// Two-part files OpenEXR writes, the first part in lines or tiles, in every
// compression: each opens with its first part's picture.
TEST_F(LoaderTest, OpenExrWrittenMultiPartFilesOpenWithTheirFirstPartsPicture)
{
    const int w = 75, h = 53;
    for (const Imf::Compression coding :
         {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION,
          Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION, Imf::DWAA_COMPRESSION,
          Imf::DWAB_COMPRESSION}) {
        for (const bool tiles : {false, true}) {
            SCOPED_TRACE(std::to_string(int(coding)) + (tiles ? " tiles" : " lines"));
            const QString file = path(QString("two_parts_%1_%2.exr").arg(int(coding)).arg(tiles));
            writeTwoParts(file, coding, w, h, tiles);
            EXPECT_TRUE(walkPasses(file));
            const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
            ASSERT_TRUE(loaded.bitmap);
            ASSERT_EQ(FreeImage_GetWidth(loaded.bitmap), unsigned(w));
            ASSERT_EQ(FreeImage_GetHeight(loaded.bitmap), unsigned(h));
            ASSERT_EQ(FreeImage_GetBPP(loaded.bitmap), 96u);
            // The first part's picture as OpenEXR reads it.
            std::vector<float> read(size_t(w) * size_t(h) * 3);
            {
                Imf::InputFile in(QFile::encodeName(file).constData());
                Imf::FrameBuffer frame;
                const char* names[] = {"R", "G", "B"};
                for (int c = 0; c < 3; ++c)
                    frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(read.data() + c), 12,
                                                      size_t(w) * 12));
                in.setFrameBuffer(frame);
                in.readPixels(0, h - 1);
            }
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                const float* row = reinterpret_cast<const float*>(FreeImage_GetScanLine(loaded.bitmap, h - 1 - y));
                for (int i = 0; i < 3 * w; ++i)
                    wrong += row[i] != read[size_t(y) * size_t(w) * 3 + size_t(i)];
            }
            // (Of the lossless codings: the samples written.)
            if (coding <= Imf::PIZ_COMPRESSION)
                for (int c = 0; c < 3; ++c)
                    wrong += read[size_t(3 * (w + 1) + c)] != float(partSample(0, 2 - c, 1, 1, w, h, false));
            EXPECT_EQ(wrong, 0);
            FreeImage_Unload(loaded.bitmap);
        }
    }
}



namespace {

// A file of one part of deep data written by OpenEXR (it sets the deep
// flag): lines, or tiles of 16 x 16, of `channels` (half, Z a float), one
// sample a pixel or 0, 1, 2 by turns where `varying`, in `coding`.
QByteArray deepOnePart(const QString& file, bool tiles, Imf::Compression coding,
                       const std::vector<std::string>& channels, int w, int h, bool varying)
{
    Imf::Header header(w, h);
    header.compression() = coding;
    for (const std::string& c : channels)
        header.channels().insert(c, Imf::Channel(c == "Z" ? Imf::FLOAT : Imf::HALF));
    header.setType(tiles ? Imf::DEEPTILE : Imf::DEEPSCANLINE);
    if (tiles)
        header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
    SDeepSamples samples(channels, w, h, varying);
    const std::string name = QFile::encodeName(file).toStdString();
    if (tiles) {
        Imf::DeepTiledOutputFile out(name.c_str(), header);
        out.setFrameBuffer(samples.frame);
        out.writeTiles(0, out.numXTiles(0) - 1, 0, out.numYTiles(0) - 1);
    } else {
        Imf::DeepScanLineOutputFile out(name.c_str(), header);
        out.setFrameBuffer(samples.frame);
        out.writePixels(h);
    }
    return readFile(file);
}

// Where the offset table of a file of one part begins (past its header).
qsizetype onePartTableOf(const QByteArray& f)
{
    qsizetype at = 8;
    while (f[at] != '\0') {
        const qsizetype name = f.indexOf('\0', at), type = f.indexOf('\0', name + 1);
        at = type + 5 + qsizetype(le32(f, type + 1));
    }
    return at + 1;
}

// A file of one part of `side` x `side` pixels of deep lines, of the
// one-line file `line` (deepOnePart's, `side` pixels wide): its windows so,
// its line y's chunk (what follows the line's number) `body(y)`, in their
// order.
QByteArray deepOnePartTall(const QByteArray& line, int side, const std::function<const QByteArray&(int)>& body)
{
    QByteArray window;
    for (const quint32 v : {0u, 0u, quint32(side - 1), quint32(side - 1)})
        putLe(window, v, 4);
    const qsizetype table = onePartTableOf(line);
    QByteArray head = withAttribute(line.left(table), 0, "displayWindow", "box2i", window);
    head = withAttribute(head, 0, "dataWindow", "box2i", window);
    QByteArray whole = head;
    quint64 at = quint64(head.size()) + 8ull * quint64(side);
    for (int y = 0; y < side; ++y) {
        putLe(whole, at, 8);
        at += 4 + quint64(body(y).size());
    }
    whole.reserve(qsizetype(at));
    for (int y = 0; y < side; ++y) {
        putLe(whole, quint64(y), 4);
        whole += body(y);
    }
    return whole;
}

// The chunk of the one line of deepOnePart's file: what follows its line.
QByteArray onePartLineChunkOf(const QByteArray& line)
{
    const qsizetype chunk = qsizetype(le32(line, onePartTableOf(line)));
    return line.mid(chunk + 4);
}

} // namespace

// Files of one part of deep data written by OpenEXR: the image library
// reads one of deep lines through OpenEXR's compositing (whole where it has
// an alpha and a Z channel, and where its packed counts take no more than
// the 1,024 bytes OpenEXR skips through the library's stream), and refuses
// one of deep tiles. The check never opens what the library refuses; its
// verdict is the library's on the files whole, cut, or with chunks changed
// in their bytes, and it refuses those whose chunks lie elsewhere than
// where the one before ends (OpenEXR reads their counts where the table
// points and their samples on from the chunk before) or whose table has an
// entry 0. Where the library reads the file, the program opens it with the
// library's picture.
TEST_F(LoaderTest, OpenExrOnePartFilesOfDeepDataAreJudgedAsTheImageLibraryReadsThem)
{
    const std::vector<std::string> rgbaz{"R", "G", "B", "A", "Z"};
    const struct {
        const char* name;
        bool tiles;
        Imf::Compression coding;
        std::vector<std::string> channels;
        int w;
        bool reads;
    } kinds[] = {
        {"lines_zips", false, Imf::ZIPS_COMPRESSION, rgbaz, 37, true},
        {"lines_none", false, Imf::NO_COMPRESSION, rgbaz, 37, true},
        {"lines_rle", false, Imf::RLE_COMPRESSION, rgbaz, 37, true},
        {"lines_none_counts_past_the_skip", false, Imf::NO_COMPRESSION, rgbaz, 640, false},
        {"lines_without_alpha", false, Imf::ZIPS_COMPRESSION, {"R", "G", "B", "Z"}, 37, false},
        {"lines_without_z", false, Imf::ZIPS_COMPRESSION, {"R", "G", "B", "A"}, 37, false},
        {"tiles", true, Imf::ZIPS_COMPRESSION, rgbaz, 37, false},
    };
    const int h = 29;
    for (const auto& k : kinds) {
        for (const bool varying : {false, true}) {
            const QByteArray whole = deepOnePart(path("deep_one_part.exr"), k.tiles, k.coding, k.channels, k.w, h, varying);
            const qsizetype table = onePartTableOf(whole);
            const qsizetype chunks = k.tiles ? ((k.w + 15) / 16) * ((h + 15) / 16) : h;
            const auto entry = [&](qsizetype e) { return qsizetype(le32(whole, table + 8 * e)); };
            const auto set = [&](qsizetype e, quint64 v) {
                QByteArray f = whole;
                std::memcpy(f.data() + table + 8 * e, &v, 8);
                return f;
            };
            QByteArray filler = whole, moved = whole;
            for (qsizetype i = whole.size() - 12; i < whole.size(); ++i)
                filler[i] = char(0x5a);
            // (The last chunk again after the file, its entry there: its
            // counts read there, its samples on from the chunk before.)
            moved += whole.mid(entry(chunks - 1));
            const quint64 again = quint64(whole.size());
            std::memcpy(moved.data() + table + 8 * (chunks - 1), &again, 8);
            // (1: the check's verdict is the library's; 0: it refuses.)
            const std::tuple<std::string, QByteArray, int> cases[] = {
                {"whole", whole, 1},
                {"cut_in_the_table", whole.left(table + 8 * chunks / 2), 1},
                {"cut_in_the_chunks", whole.left(entry(chunks / 2) + 20), 1},
                {"cut_in_its_last_chunk", whole.left(whole.size() - 5), 1},
                {"last_chunk_samples_filler", filler, 1},
                {"an_entry_past_the_file", set(chunks / 2, quint64(whole.size()) + 64), 1},
                {"an_entry_past_4_gib", set(chunks / 2, (quint64(1) << 32) + quint64(entry(chunks / 2))), 0},
                {"a_chunk_of_another_line", set(1, quint64(entry(2))), 1},
                {"last_entry_zero", set(chunks - 1, 0), 0},
                {"last_chunk_elsewhere", moved, 0},
            };
            for (const auto& [name, bytes, same] : cases) {
                SCOPED_TRACE(std::string(k.name) + (varying ? "_varying_" : "_") + name);
                const QString file = path("deep_one_part_case.exr");
                ASSERT_TRUE(writeFile(file, bytes));
                const bool reads = imageLibraryReads(file);
                const CMappedFile f(QFile::encodeName(file).constData());
                SDeclaredPicture p;
                const bool passes = ReadDeclaredPicture(f, FIF_EXR, p) == EDeclared::Declared && ExrChunksDecode(f);
                EXPECT_FALSE(passes && !reads) << "the check took a file the library refuses";
                if (same == 1) {
                    EXPECT_EQ(passes, reads);
                } else {
                    EXPECT_FALSE(passes);
                }
                if (name == "whole") {
                    EXPECT_EQ(reads, k.reads);
                }
                if (name.rfind("cut_in_", 0) == 0) {
                    EXPECT_FALSE(reads);
                }
                if (reads && passes && name == "whole") {
                    FIBITMAP* picture = imageLibraryRead(file);
                    const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
                    ASSERT_TRUE(loaded.bitmap);
                    EXPECT_TRUE(samePicture(loaded.bitmap, picture));
                    FreeImage_Unload(loaded.bitmap);
                    FreeImage_Unload(picture);
                }
            }
        }
    }
}

// Hostile files of one part of deep lines (half R, G, B, A and a float Z,
// ZIPS, at the coding's floor): 16384 x 16384 pixels of one sample each
// with filler ending the last chunk's samples (OpenEXR's own read
// composites every line before it); 23000 x 23000 pixels of one sample
// each, whole and cut halfway (the library would take the whole picture,
// 8 GB of floats, before it failed), and of no samples (OpenEXR
// composites some 44 bytes a pixel of a line, whatever it holds). The chunk
// walk takes the whole file of 16384 lines, and the check refuses the
// others, within a few seconds and little memory.
TEST_F(LoaderTest, OpenExrOnePartFilesOfDeepLinesHostileAreRefusedWithinLittleTime)
{
    const QString file = path("deep_one_part_side.exr");
    const QByteArray encoded = QFile::encodeName(file);
    // (Whole: the walk of the chunks passes; otherwise the check refuses.)
    const auto within = [&](bool whole) {
        return inChildWithin(std::chrono::seconds(20), [&] {
            CPeakMemory memory;
            const bool verdict = whole ? walkPasses(file) : !CLoadThread::SafeToLoad(encoded, FIF_EXR);
            return verdict && memory.GrowthMB() < 100;
        });
    };
    {
        const int side = 16384;
        const QByteArray line = deepOnePart(path("deep_line.exr"), false, Imf::ZIPS_COMPRESSION,
                                            {"R", "G", "B", "A", "Z"}, side, 1, false);
        const QByteArray chunk = onePartLineChunkOf(line);
        QByteArray filler = chunk;
        for (qsizetype i = filler.size() - 12; i < filler.size(); ++i)
            filler[i] = char(0x5a);
        ASSERT_TRUE(writeFile(file, deepOnePartTall(line, side, [&](int) -> const QByteArray& { return chunk; })));
        ASSERT_TRUE(exrMeetsItsFloor(file));
        EXPECT_TRUE(within(true)) << "the walk took more than 20 s or 100 MB, or refused the whole file";
        ASSERT_TRUE(writeFile(file, deepOnePartTall(line, side, [&](int y) -> const QByteArray& {
                                  return y + 1 < side ? chunk : filler;
                              })));
        ASSERT_TRUE(exrMeetsItsFloor(file));
        EXPECT_TRUE(within(false)) << "the check took more than 20 s or 100 MB, or the file";
    }
    {
        const int side = 23000;
        const QByteArray line = deepOnePart(path("deep_line.exr"), false, Imf::ZIPS_COMPRESSION,
                                            {"R", "G", "B", "A", "Z"}, side, 1, false);
        const QByteArray chunk = onePartLineChunkOf(line);
        // (A line of no samples: its counts all 0, no sample bytes.)
        QByteArray none;
        const QByteArray packed = deepPacked(2, QByteArray(4 * side, '\0'));
        for (const quint64 v : {quint64(packed.size()), quint64(0), quint64(0)})
            putLe(none, v, 8);
        none += packed;
        ASSERT_TRUE(writeFile(file, deepOnePartTall(line, side, [&](int) -> const QByteArray& { return none; })));
        EXPECT_TRUE(within(false)) << "the check took more than 20 s or 100 MB, or the file of no samples";
        const QByteArray whole = deepOnePartTall(line, side, [&](int) -> const QByteArray& { return chunk; });
        ASSERT_TRUE(writeFile(file, whole));
        ASSERT_TRUE(exrMeetsItsFloor(file));
        // (Its packed counts take more than the 1,024 bytes OpenEXR skips
        // through the library's stream: the library refuses it too.)
        EXPECT_TRUE(within(false)) << "the check took more than 20 s or 100 MB, or the file";
        {
            const CMappedFile f(encoded.constData());
            SDeclaredPicture p;
            EXPECT_EQ(ReadDeclaredPicture(f, FIF_EXR, p), EDeclared::Declared);
            EXPECT_EQ(p.width, quint64(side));
            EXPECT_EQ(p.height, quint64(side));
        }
        const qsizetype start = qsizetype(le32(whole, onePartTableOf(whole)));
        ASSERT_TRUE(writeFile(file, whole.left(start + (4 + chunk.size()) * (side / 2) + 20)));
        EXPECT_TRUE(within(false)) << "the check took more than 20 s or 100 MB, or the cut file";
    }
}

// The image library composites a picture of deep lines whole through
// OpenEXR, whose buffers take some 44 bytes a pixel beside the flat picture
// it makes: the memory the loader grants the decode counts them, for a file
// of one part and for a multi-part file's first part, so that a deep
// picture too large for the machine is refused before the library starts
// (a 16384 x 16384 file of one sample a pixel, 70 MB, took 48 CPU-s and
// 5 GB in the library before failing).
TEST_F(LoaderTest, OpenExrDeepLinesAreGrantedTheMemoryOfTheirCompositeBesideThePicture)
{
    const int w = 37, h = 29;
    const std::vector<std::string> rgbaz{"R", "G", "B", "A", "Z"};
    const struct {
        const char* name;
        std::function<QByteArray(const QString&)> bytes;
    } cases[] = {
        {"one_part", [&](const QString& f) { return deepOnePart(f, false, Imf::ZIPS_COMPRESSION, rgbaz, w, h, false); }},
        {"first_of_parts",
         [&](const QString& f) {
             writeDeepFirst(f, false, Imf::ZIPS_COMPRESSION, rgbaz, false, w, h, false);
             return readFile(f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("deep_granted.exr"));
        const QByteArray bytes = c.bytes(file);
        ASSERT_TRUE(writeFile(file, bytes));
        const CMappedFile f(QFile::encodeName(file).constData());
        SDeclaredPicture p;
        ASSERT_EQ(ReadDeclaredPicture(f, FIF_EXR, p), EDeclared::Declared);
        // (The flat picture: 128-bit RGBA floats.)
        EXPECT_GE(p.decodedBytes, (unsigned long long)w * h * (16 + 44));
    }
}

// A picture of deep lines the machine cannot hold (its composite's memory
// beside the flat picture, told by the header) is refused for lack of
// memory before the judge walks its chunks: a 16384 x 16384 file of one
// sample a pixel (70 MB) was walked for 1.4 CPU-s first, and its twin whose
// last chunk is filler for 1.9 CPU-s, refused then as damaged. A file below
// its coding's floor stays damaged, and on a machine that holds the picture
// every file is judged as before: the whole one opens with the image
// library's picture, the filler twin is refused as damaged. (640 x 600
// pixels: about 31 MB decoded.)
TEST_F(LoaderTest, OpenExrDeepLinesTheMachineCannotHoldAreRefusedBeforeTheirChunksAreWalked)
{
    const int w = 640, h = 600;
    const std::vector<std::string> rgbaz{"R", "G", "B", "A", "Z"};
    const struct {
        const char* name;
        std::function<QByteArray(const QString&)> bytes;
        std::function<qsizetype(const QByteArray&)> table; // where the deep part's offsets begin
    } kinds[] = {
        {"one_part", [&](const QString& f) { return deepOnePart(f, false, Imf::ZIPS_COMPRESSION, rgbaz, w, h, false); },
         onePartTableOf},
        {"first_of_parts",
         [&](const QString& f) {
             writeDeepFirst(f, false, Imf::ZIPS_COMPRESSION, rgbaz, false, w, h, false);
             return readFile(f);
         },
         tablesOf},
    };
    const QString oom = QStringLiteral(": Es steht nicht genug Arbeitsspeicher zur Verfügung.");
    const QString unloaded = QStringLiteral(": Datei konnte nicht geladen werden.");
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const QByteArray whole = k.bytes(path("deep_written.exr"));
        ASSERT_FALSE(whole.isEmpty());
        // The first line's samples end in filler (the 12 bytes before the
        // second line's chunk); the file cut after its offsets.
        QByteArray filler = whole;
        const qsizetype second = qsizetype(le32(whole, k.table(whole) + 8));
        for (qsizetype i = second - 12; i < second; ++i)
            filler[i] = char(0x5a);
        const QByteArray cut = whole.left(k.table(whole) + 8 * h + 64);
        for (const auto& [name, bytes] : {std::pair{"deep_whole.exr", whole}, std::pair{"deep_filler.exr", filler},
                                          std::pair{"deep_cut.exr", cut}})
            ASSERT_TRUE(writeFile(path(name), bytes));

        CSimulatedMachine machine(16ull << 20);
        EXPECT_EQ(errorsOfRefusedSeries(progress, path("deep_whole.exr")),
                  (std::vector<QString>{"deep_whole.exr" + oom, "deep_whole.exr" + unloaded}));
        EXPECT_EQ(errorsOfRefusedSeries(progress, path("deep_filler.exr")),
                  (std::vector<QString>{"deep_filler.exr" + oom, "deep_filler.exr" + unloaded}))
            << "the chunks were walked before the memory rule";
        EXPECT_EQ(errorsOfRefusedSeries(progress, path("deep_cut.exr")),
                  std::vector<QString>{"deep_cut.exr" + unloaded});

        machine.Set(1ull << 30);
        EXPECT_EQ(errorsOfRefusedSeries(progress, path("deep_filler.exr")),
                  std::vector<QString>{"deep_filler.exr" + unloaded});
        FIBITMAP* picture = imageLibraryRead(path("deep_whole.exr"));
        ASSERT_TRUE(picture);
        const SLoadResult loaded = loadWithin(path("deep_whole.exr"), std::chrono::seconds(60));
        ASSERT_TRUE(loaded.bitmap);
        EXPECT_TRUE(samePicture(loaded.bitmap, picture));
        FreeImage_Unload(loaded.bitmap);
        FreeImage_Unload(picture);
    }
}

// A picture of deep lines of `samples` samples a pixel (half R, G, B, A and a
// float Z, all alike), w x h, in ZIPS, written by OpenEXR a line at a time.
// With `unknownSecond`, the first part of a multi-part file whose second
// part, 64 x 64 half B, G, R in tiles of 16, is of a type OpenEXR does not
// know ("tiledimagX": its tiles are passed over as the chunk count tells).
QByteArray deepManySamples(const QString& file, int w, int h, unsigned samples, bool unknownSecond = false)
{
    Imf::Header header(w, h);
    header.compression() = Imf::ZIPS_COMPRESSION;
    const char* names[] = {"R", "G", "B", "A", "Z"};
    for (const char* c : names)
        header.channels().insert(c, Imf::Channel(std::strcmp(c, "Z") == 0 ? Imf::FLOAT : Imf::HALF));
    header.setType(Imf::DEEPSCANLINE);
    std::vector<unsigned> counts(size_t(w), samples);
    std::vector<half> halves(size_t(w) * samples, half(0.25f));
    std::vector<float> zs(size_t(w) * samples, 1.0f);
    std::vector<char*> halfAt(static_cast<size_t>(w)), zAt(static_cast<size_t>(w));
    for (size_t x = 0; x < size_t(w); ++x) {
        halfAt[x] = reinterpret_cast<char*>(halves.data() + x * samples);
        zAt[x] = reinterpret_cast<char*>(zs.data() + x * samples);
    }
    // (Every line the same buffers: no step from line to line.)
    Imf::DeepFrameBuffer frame;
    frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 0));
    for (const char* c : names) {
        const bool z = std::strcmp(c, "Z") == 0;
        frame.insert(c, Imf::DeepSlice(z ? Imf::FLOAT : Imf::HALF, reinterpret_cast<char*>(z ? zAt.data() : halfAt.data()),
                                       sizeof(char*), 0, z ? 4 : 2));
    }
    const std::string name = QFile::encodeName(file).toStdString();
    if (!unknownSecond) {
        {
            Imf::DeepScanLineOutputFile out(name.c_str(), header);
            out.setFrameBuffer(frame);
            for (int y = 0; y < h; ++y)
                out.writePixels(1);
        }
        return readFile(file);
    }
    header.setName("deep");
    Imf::Header second(64, 64);
    second.displayWindow() = header.displayWindow();
    second.compression() = Imf::ZIP_COMPRESSION;
    for (const char* c : {"B", "G", "R"})
        second.channels().insert(c, Imf::Channel(Imf::HALF));
    second.setName("flat");
    second.setType(Imf::TILEDIMAGE);
    second.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
    const Imf::Header headers[] = {header, second};
    {
        Imf::MultiPartOutputFile out(name.c_str(), headers, 2);
        Imf::DeepScanLineOutputPart deep(out, 0);
        deep.setFrameBuffer(frame);
        for (int y = 0; y < h; ++y)
            deep.writePixels(1);
        std::vector<half> flat(64 * 64 * 3, half(0.5f));
        Imf::FrameBuffer tiles;
        const char* flatNames[] = {"B", "G", "R"};
        for (size_t c = 0; c < 3; ++c)
            tiles.insert(flatNames[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(flat.data() + c), 6, 64 * 6));
        writePart<Imf::TiledOutputPart>(out, 1, tiles, 64);
    }
    QByteArray bytes = readFile(file);
    const qsizetype type = bytes.indexOf(QByteArray("tiledimage"));
    if (type < 0)
        return {};
    bytes[type + 9] = 'X';
    return writeFile(file, bytes) ? bytes : QByteArray();
}

// `file` refused for lack of memory on a machine of 64 MB; opened with the
// image library's picture on one of a gigabyte.
void expectRefusedForMemoryOnASmallMachineOnly(CProgressRecorder& progress, const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    {
        CSimulatedMachine machine(64ull << 20);
        EXPECT_EQ(errorsOfRefusedSeries(progress, file),
                  (std::vector<QString>{name + QStringLiteral(": Es steht nicht genug Arbeitsspeicher zur Verfügung."),
                                        name + QStringLiteral(": Datei konnte nicht geladen werden.")}))
            << "the picture opened beyond the memory it was granted";
    }
    CSimulatedMachine machine(1ull << 30);
    FIBITMAP* picture = imageLibraryRead(file);
    ASSERT_TRUE(picture);
    const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(loaded.bitmap);
    EXPECT_TRUE(samePicture(loaded.bitmap, picture));
    FreeImage_Unload(loaded.bitmap);
    FreeImage_Unload(picture);
}

// The memory a picture of deep lines takes as the image library composites
// it grows with its samples, which the header does not tell: a 500 x 500
// file of 32 samples a pixel (0.6 MB) took 170 MB to open where the memory
// rule, from its header, granted it under 30 MB. On a machine of 64 MB it is
// refused for lack of memory; on one of a gigabyte it opens with the image
// library's picture.
TEST_F(LoaderTest, OpenExrDeepLinesOfManySamplesAPixelAreGrantedTheMemoryTheirSamplesTake)
{
    const QString file = path(QStringLiteral("deep_samples.exr"));
    ASSERT_FALSE(deepManySamples(file, 500, 500, 32).isEmpty());
    expectRefusedForMemoryOnASmallMachineOnly(progress, file);
}

// The same samples as the first part of a multi-part file whose second part
// is of a type OpenEXR does not know: the image library opens the first
// part and composites its samples as it would alone (170 MB of a 0.6 MB
// file), whichever road the check takes to its chunks. On a machine of 64
// MB it is refused for lack of memory; on one of a gigabyte it opens with
// the image library's picture.
TEST_F(LoaderTest, OpenExrDeepLinesBesideAPartOfAnUnknownTypeAreGrantedTheMemoryTheirSamplesTake)
{
    const QString file = path(QStringLiteral("deep_beside.exr"));
    ASSERT_FALSE(deepManySamples(file, 500, 500, 32, true).isEmpty());
    expectRefusedForMemoryOnASmallMachineOnly(progress, file);
}

// The walk of a part of deep lines counts the samples its chunks' tables
// give (0, 1, 2 by turns: 1,072 of 37 x 29 pixels), of one part and of a
// multi-part file's first, in each coding; the image library's composite
// takes a float a sample of red, green, blue, alpha and the depths, and of
// no other channel. A flat part counts none.
TEST_F(LoaderTest, OpenExrDeepLinesCountTheirSamplesAndTheBytesTheirCompositeTakesASample)
{
    const int w = 37, h = 29;
    const std::vector<std::string> rgbaz{"R", "G", "B", "A", "Z"};
    const std::vector<std::string> withBack{"R", "G", "B", "A", "Z", "ZBack"};
    const std::vector<std::string> withOthers{"R", "G", "B", "A", "Z", "U", "V"};
    const struct {
        const char* name;
        std::function<QByteArray(const QString&)> bytes;
        uint64_t samples, sampleBytes;
    } cases[] = {
        {"one_part_zips", [&](const QString& f) { return deepOnePart(f, false, Imf::ZIPS_COMPRESSION, rgbaz, w, h, true); },
         1072, 20},
        {"one_part_rle", [&](const QString& f) { return deepOnePart(f, false, Imf::RLE_COMPRESSION, rgbaz, w, h, true); },
         1072, 20},
        {"one_part_none", [&](const QString& f) { return deepOnePart(f, false, Imf::NO_COMPRESSION, rgbaz, w, h, true); },
         1072, 20},
        {"back_depth", [&](const QString& f) { return deepOnePart(f, false, Imf::ZIPS_COMPRESSION, withBack, w, h, true); },
         1072, 24},
        {"other_channels",
         [&](const QString& f) { return deepOnePart(f, false, Imf::ZIPS_COMPRESSION, withOthers, w, h, true); }, 1072, 20},
        {"first_of_parts",
         [&](const QString& f) {
             writeDeepFirst(f, false, Imf::ZIPS_COMPRESSION, rgbaz, false, w, h, true);
             return readFile(f);
         },
         1072, 20},
        {"many_a_pixel", [&](const QString& f) { return deepManySamples(f, 500, 3, 40); }, 60000, 20},
        {"flat",
         [&](const QString& f) {
             writeExr(f, Imf::ZIP_COMPRESSION, w, h);
             return readFile(f);
         },
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("deep_counted.exr"));
        ASSERT_FALSE(c.bytes(file).isEmpty());
        const CMappedFile f(QFile::encodeName(file).constData());
        SDeclaredPicture p;
        ASSERT_EQ(ReadDeclaredPicture(f, FIF_EXR, p), EDeclared::Declared);
        EXPECT_EQ(p.compositedSampleBytes, c.sampleBytes);
        uint64_t samples = ~0ull;
        EXPECT_TRUE(ExrChunksDecode(f, nullptr, &samples));
        EXPECT_EQ(samples, c.samples);
    }
}

// Loads side by side in one loader each take the grant for their header,
// then grow it by their samples once walked: on a machine that holds one
// picture's samples at a time they wait for each other and all open; on
// one that holds none, each is refused for lack of memory.
TEST_F(LoaderTest, OpenExrDeepLinesLoadedSideBySideWaitForTheMemoryOfTheirSamples)
{
    std::vector<QString> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(path(QString("deep_side%1.exr").arg(i)));
        ASSERT_FALSE(deepManySamples(files.back(), 500, 500, 12).isEmpty());
    }
    // (Each: 3,000,000 samples, 60 MB in the composite, beside some 25 MB
    // its header tells.)
    const unsigned long long MB = 1000000;
    const struct {
        const char* machine;
        unsigned long long available;
        bool loads;
    } cases[] = {
        {"one at a time", 120 * MB, true},
        {"the headers but no samples", 64 * MB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        expectLoadsSideBySide(files, 3, c.available, c.loads);
    }
}
