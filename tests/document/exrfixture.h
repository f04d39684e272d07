#pragma once
// OpenEXR files for the loader tests: written by OpenEXR, read back by
// OpenEXR's own reader, taken apart into their chunks and put together
// again after a chunk is damaged.

#include "loaderfixture.h"

#include "document/loader/declaredpicture.h"
#include "document/loader/mappedfile.h"

#include <QFile>

#include <FreeImage.h>
#include <Iex.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfTiledInputFile.h>
#include <ImfTiledOutputFile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace loadertest {

// The picture of `frame` written by OpenEXR as `header` declares it, in
// lines, or in tiles of tw x th (every level from the first level's pixels).
inline void writeExrFrame(const QString& file, Imf::Header header, const Imf::FrameBuffer& frame, int tw = 0, int th = 0,
                          Imf::LevelMode levels = Imf::ONE_LEVEL)
{
    const std::string name = QFile::encodeName(file).toStdString();
    if (tw > 0) {
        header.setTileDescription(Imf::TileDescription(unsigned(tw), unsigned(th), levels));
        Imf::TiledOutputFile out(name.c_str(), header);
        out.setFrameBuffer(frame);
        for (int ly = 0; ly < out.numYLevels(); ++ly)
            for (int lx = 0; lx < out.numXLevels(); ++lx)
                if (levels == Imf::RIPMAP_LEVELS || lx == ly)
                    out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
    } else {
        Imf::OutputFile out(name.c_str(), header);
        out.setFrameBuffer(frame);
        out.writePixels(header.dataWindow().max.y - header.dataWindow().min.y + 1);
    }
}

// A w x h OpenEXR file written by OpenEXR: half B, G, R, a float Z and an
// unsigned integer id, in lines or in tiles of tw x th; the left third of
// the picture flat (B44A codes its blocks in 3 bytes), the rest a noisy
// gradient.
inline void writeExr(const QString& file, Imf::Compression compression, int w, int h, int tw = 0, int th = 0,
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
    writeExrFrame(file, header, frame, tw, th, levels);
}

// A w x h OpenEXR file of half R, G, B (and A, with `alpha`) channels
// alone, as the image library reads whole (it refuses channels of mixed
// types), written by OpenEXR in lines of `order` or in tiles of tw x th; a
// noisy gradient, so that chunks of many pixels run over a kilobyte.
inline void writeRgbExr(const QString& file, Imf::Compression compression, int w, int h, int tw = 0, int th = 0,
                        Imf::LevelMode levels = Imf::ONE_LEVEL, bool alpha = false,
                        Imf::LineOrder order = Imf::INCREASING_Y, bool luminanceChroma = false)
{
    Imf::Header header(w, h);
    header.compression() = compression;
    header.lineOrder() = order;
    if (luminanceChroma) {
        // (Through OpenEXR's RGBA interface: luminance and chroma, in lines.)
        Imf::Array2D<Imf::Rgba> pixels(h, w);
        unsigned seed = 11;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const float v = float(x + y) / float(w + h) + float(seed >> 24) / 1024.0f;
                pixels[y][x] = Imf::Rgba(v, v * 0.5f, 1.0f - v, 1.0f);
            }
        writeRgbaExr(QFile::encodeName(file).toStdString(), header, alpha ? Imf::WRITE_YCA : Imf::WRITE_YC, pixels);
        return;
    }
    const std::vector<const char*> names = alpha ? std::vector<const char*>{"R", "G", "B", "A"}
                                                 : std::vector<const char*>{"R", "G", "B"};
    const size_t n = names.size();
    for (const char* c : names)
        header.channels().insert(c, Imf::Channel(Imf::HALF));
    std::vector<half> hs(size_t(w) * size_t(h) * n);
    unsigned seed = 11;
    for (size_t i = 0; i < hs.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t x = i / n % size_t(w), y = i / n / size_t(w);
        hs[i] = half(float(x + (i % n) * y) / float(w + h) + float(seed >> 24) / 1024.0f);
    }
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < n; ++c)
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(hs.data() + c), n * sizeof(half),
                                          size_t(w) * n * sizeof(half)));
    writeExrFrame(file, header, frame, tw, th, levels);
}

// The image library's read of an OpenEXR file as the program has it read
// (through OpenEXR, on a stream that fails at the file's end): the
// picture, or null where it refuses the file. The caller unloads it.
inline FIBITMAP* imageLibraryRead(const QString& file)
{
    struct SFile {
        static unsigned DLL_CALLCONV read(void* buffer, unsigned size, unsigned count, fi_handle h)
        {
            const size_t n = std::fread(buffer, size, count, static_cast<std::FILE*>(h));
            if (n != count && size > 0)
                throw Iex::InputExc("Unexpected end of file.");
            return unsigned(n);
        }
        static unsigned DLL_CALLCONV write(void*, unsigned, unsigned, fi_handle) { return 0; }
        static int DLL_CALLCONV seek(fi_handle h, long offset, int origin)
        {
            return std::fseek(static_cast<std::FILE*>(h), offset, origin);
        }
        static long DLL_CALLCONV tell(fi_handle h) { return std::ftell(static_cast<std::FILE*>(h)); }
    };
    std::FILE* f = std::fopen(QFile::encodeName(file).constData(), "rb");
    if (!f)
        return nullptr;
    FreeImageIO io{SFile::read, SFile::write, SFile::seek, SFile::tell};
    FIBITMAP* bitmap = nullptr;
    try {
        bitmap = FreeImage_LoadFromHandle(FIF_EXR, &io, static_cast<fi_handle>(f), 0);
    } catch (...) {
    }
    std::fclose(f);
    return bitmap;
}

inline bool imageLibraryReads(const QString& file)
{
    FIBITMAP* bitmap = imageLibraryRead(file);
    if (bitmap)
        FreeImage_Unload(bitmap);
    return bitmap != nullptr;
}

// The layouts of the files the chunk tests damage: lines, tiles (edge tiles
// cut), one tile larger than the picture, mipmap and ripmap levels.
struct SExrLayout {
    const char* name;
    int w, h, tw, th;
    Imf::LevelMode levels;
};
inline const SExrLayout kExrLayouts[] = {{"lines", 67, 70, 0, 0, Imf::ONE_LEVEL},
                                         {"tiles", 67, 45, 16, 8, Imf::ONE_LEVEL},
                                         {"one_tile", 37, 29, 40, 32, Imf::ONE_LEVEL},
                                         {"mipmap", 67, 45, 16, 8, Imf::MIPMAP_LEVELS},
                                         {"ripmap", 37, 29, 8, 8, Imf::RIPMAP_LEVELS}};

// Whether OpenEXR's own reader decodes every chunk of the file's first level
// (into a row of its first channel: OpenEXR decodes a chunk whole whatever
// its frame buffer holds).
inline bool openExrReads(const QString& file)
{
    try {
        const std::string name = QFile::encodeName(file).toStdString();
        std::vector<float> row;
        // (The first channel sampled at every pixel, where one is.)
        const auto frameOf = [&row](const Imf::Header& h) {
            const Imath::Box2i b = h.dataWindow();
            row.assign(size_t(b.max.x - b.min.x + 1), 0.0f);
            auto c = h.channels().begin();
            for (auto i = c; i != h.channels().end(); ++i)
                if (i.channel().xSampling == 1 && i.channel().ySampling == 1) {
                    c = i;
                    break;
                }
            Imf::FrameBuffer frame;
            frame.insert(c.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(row.data() - b.min.x), sizeof(float),
                                              0, c.channel().xSampling, c.channel().ySampling));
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
    std::vector<size_t> laid; // the entries in the order their chunks lie in the file (empty: the table's)
};

inline quint32 le32(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

inline SChunks chunksOf(const QByteArray& f)
{
    SChunks s;
    s.headBytes = (le32(f, 4) & 0x200) ? 20 : 8;
    qsizetype at = 8;
    while (f[at] != '\0') {
        const qsizetype name = f.indexOf('\0', at), type = f.indexOf('\0', name + 1);
        at = type + 5 + qsizetype(le32(f, type + 1));
    }
    ++at;
    s.head = f.left(at);
    std::vector<std::pair<qsizetype, size_t>> offsets;
    qsizetype first = f.size();
    for (qsizetype t = at; t < first; t += 8) {
        const qsizetype o = qsizetype(le32(f, t));
        first = std::min(first, o);
        const qsizetype size = qsizetype(le32(f, o + s.headBytes - 4));
        offsets.push_back({o, s.data.size()});
        s.heads.push_back(f.mid(o, s.headBytes - 4));
        s.data.push_back(f.mid(o + s.headBytes, size));
    }
    std::sort(offsets.begin(), offsets.end());
    for (const auto& o : offsets)
        s.laid.push_back(o.second);
    return s;
}

inline QByteArray fileOf(const SChunks& s)
{
    std::vector<quint64> offsets(s.data.size());
    QByteArray body;
    const quint64 start = quint64(s.head.size()) + 8 * s.data.size();
    for (size_t i = 0; i < s.data.size(); ++i) {
        const size_t c = s.laid.size() == s.data.size() ? s.laid[i] : i;
        offsets[c] = start + quint64(body.size());
        body += s.heads[c];
        putLe(body, quint64(s.data[c].size()), 4);
        body += s.data[c];
    }
    QByteArray f = s.head;
    for (const quint64 o : offsets)
        putLe(f, o, 8);
    return f + body;
}

// The file `f` of chunks `s` with entry `e` of its offset table set to `v`.
inline QByteArray withEntry(QByteArray f, const SChunks& s, size_t e, quint64 v)
{
    std::memcpy(f.data() + s.head.size() + 8 * e, &v, 8);
    return f;
}

// The file of chunks `s` with every entry of its offset table 0.
inline QByteArray withoutTable(const SChunks& s)
{
    QByteArray f = fileOf(s);
    std::memset(f.data() + s.head.size(), 0, 8 * s.data.size());
    return f;
}

// The one-level file of one tile `f` as a file of mipmap levels of one
// tile each (`levels` of them), every later level's offset at the first
// level's tile (the image library reads the first level alone).
inline QByteArray mipmapped(const QByteArray& f, int levels)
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

// A DWA chunk's parts as its counts place them: eleven 64-bit counts, the
// rules (version 2: their byte count first), then the streams of the
// channels kept as they are, the AC values, the DC values and the
// run-length channels.
enum EDwaCount { kVersion, kUnknownBytes, kUnknownPacked, kAcPacked, kDcPacked, kRunsPacked, kRunsBytes, kRunsOut,
              kAcCount, kDcCount, kAcCoding };

inline quint64 count(const QByteArray& d, int i)
{
    quint64 v = 0;
    std::memcpy(&v, d.constData() + 8 * i, 8);
    return v;
}

inline void setCount(QByteArray& d, int i, quint64 v)
{
    std::memcpy(d.data() + 8 * i, &v, 8);
}

inline qsizetype rulesEnd(const QByteArray& d)
{
    return count(d, kVersion) < 2 ? 88 : 88 + qsizetype(quint8(d[88]) | quint8(d[89]) << 8);
}

// Where part `p` (0 unknown, 1 AC, 2 DC, 3 run-length) begins, and its bytes.
inline std::pair<qsizetype, qsizetype> part(const QByteArray& d, int p)
{
    qsizetype at = rulesEnd(d);
    for (int i = 0; i < p; ++i)
        at += qsizetype(count(d, kUnknownPacked + i));
    return {at, qsizetype(count(d, kUnknownPacked + p))};
}

inline bool walkPasses(const QString& file)
{
    const CMappedFile f(QFile::encodeName(file).constData());
    return ExrChunksDecode(f);
}

// Writes the chunks `s` to `file` and expects the walk's verdict on it to be
// OpenEXR's own read's, unless the walk refuses it as a file whose outcome
// in OpenEXR does not follow from its bytes (counted in `undefined`, where
// given; unexpected otherwise); gives OpenEXR's.
inline bool expectWalkAsOpenExr(const QString& file, const SChunks& s, int* undefined = nullptr)
{
    EXPECT_TRUE(writeFile(file, fileOf(s)));
    const bool reads = openExrReads(file);
    bool outcomeUndefined = false;
    const CMappedFile f(QFile::encodeName(file).constData());
    const bool passes = ExrChunksDecode(f, &outcomeUndefined);
    if (outcomeUndefined && undefined) {
        EXPECT_FALSE(passes);
        ++*undefined;
    } else {
        EXPECT_FALSE(outcomeUndefined);
        EXPECT_EQ(passes, reads);
    }
    return reads;
}

// Expects the check's verdict on the file `bytes` (its header as OpenEXR
// reads it, then the walk) to be the image library's read's (where OpenEXR
// looks for the chunks itself, the stream it reads them through matters);
// gives the library's.
inline bool expectWalkOfFileAsImageLibrary(const QString& file, const QByteArray& bytes, bool* undefined = nullptr)
{
    EXPECT_TRUE(writeFile(file, bytes));
    const bool reads = imageLibraryReads(file);
    bool outcomeUndefined = false;
    const CMappedFile f(QFile::encodeName(file).constData());
    SDeclaredPicture p;
    EXPECT_EQ(ReadDeclaredPicture(f, FIF_EXR, p) == EDeclared::Declared && ExrChunksDecode(f, &outcomeUndefined),
              reads);
    if (undefined)
        *undefined = outcomeUndefined;
    else
        EXPECT_FALSE(outcomeUndefined);
    return reads;
}

// A table of damaged files: how many OpenEXR refuses of how many, each
// checked against the walk by expectWalkAsOpenExr (the files the walk
// refuses as undefined counted apart).
struct SExrTally {
    int refused = 0, cases = 0, undefined = 0;
    void check(const QString& file, const SChunks& s, bool undefinedAllowed = false)
    {
        refused += expectWalkAsOpenExr(file, s, undefinedAllowed ? &undefined : nullptr) ? 0 : 1;
        ++cases;
    }
    // A table worth its name holds both kinds, mostly read.
    void expectBothKinds() const
    {
        EXPECT_GT(refused, cases / 3);
        EXPECT_LT(refused, cases);
    }
};

} // namespace loadertest
