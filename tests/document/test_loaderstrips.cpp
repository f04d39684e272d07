// Strip-shaped pictures, which no rescale makes usable, refused for their
// size from their header before their data are walked: a strip whose data
// are damaged after its first piece gets the resolution message, as an
// undamaged one does (a GIF strip whose codes end early was refused by the
// walk of its codes, without a word of its size), where a square picture of
// the same damage, which the size rules pass, is still walked and refused
// as unreadable.

#include "documentfixture.h"
#include "loaderfixture.h"

#include <ImfArray.h>
#include <ImfCompression.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>

#include <tiffio.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <vector>

using namespace loadertest;

namespace {

// An 8-bit grey LZW TIFF of w x h pixels of noise in strips of `rows` rows,
// its strips after the first replaced by filler of the same length.
QByteArray greyLzwTiffDamagedAfterFirstStrip(const QString& file, unsigned w, unsigned h, unsigned rows)
{
    TIFF* tif = openGreyTiff(file, w, h, 8, COMPRESSION_LZW);
    if (!tif)
        return QByteArray();
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    std::mt19937 noise(7);
    std::vector<unsigned char> strip(size_t(w) * rows);
    bool ok = true;
    for (unsigned s = 0; s * rows < h && ok; ++s) {
        for (unsigned char& b : strip)
            b = static_cast<unsigned char>(noise());
        const unsigned n = std::min(rows, h - s * rows);
        ok = TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(w) * n) > 0;
    }
    TIFFClose(tif);
    if (!ok)
        return QByteArray();
    std::vector<uint64_t> offsets, counts;
    if (TIFF* in = TIFFOpen(QFile::encodeName(file).constData(), "r")) {
        uint64_t *o = nullptr, *c = nullptr;
        if (TIFFGetField(in, TIFFTAG_STRIPOFFSETS, &o) && TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &c))
            for (uint32_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
                offsets.push_back(o[s]);
                counts.push_back(c[s]);
            }
        TIFFClose(in);
    }
    QByteArray bytes = readFile(file);
    if (offsets.size() < 2)
        return QByteArray();
    for (size_t s = 1; s < offsets.size(); ++s)
        bytes.replace(qsizetype(offsets[s]), qsizetype(counts[s]), QByteArray(qsizetype(counts[s]), char(0x80)));
    return bytes;
}

// An OpenEXR file of w x h pixels of noise in RLE-coded lines, the second
// half of its bytes (its chunks' data) zeros.
QByteArray exrDamagedInItsSecondHalf(const QString& file, int w, int h)
{
    Imf::Header header(w, h);
    header.compression() = Imf::RLE_COMPRESSION;
    Imf::Array2D<Imf::Rgba> pixels(h, w);
    std::mt19937 noise(11);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y][x] = Imf::Rgba(value(noise), value(noise), value(noise), 1.0f);
    writeRgbaExr(file.toStdString(), header, Imf::WRITE_RGB, pixels);
    QByteArray bytes = readFile(file);
    const qsizetype half = bytes.size() / 2;
    bytes.replace(half, bytes.size() - half, QByteArray(bytes.size() - half, '\0'));
    return bytes;
}

// A GIF of w x h whose LZW data end after a handful of codes.
QByteArray gifCutAfterFewCodes(quint16 w, quint16 h)
{
    return gifOf(w, h, QByteArray("\x84\x1D\x81\x7A", 4));
}

} // namespace

TEST_F(LoaderTest, StripsDamagedAfterTheirFirstPieceAreRefusedForTheirSize)
{
    struct SCase {
        QString name;
        std::function<QByteArray(const QString&)> bytes;
        bool strip; // refused for its size; else as unreadable
    };
    const std::vector<SCase> cases = {
        // 1 x 600,000 grey in six strips, the last five filler; and the same
        // damage in a square, which the size rules pass.
        {"strip.tif", [](const QString& f) { return greyLzwTiffDamagedAfterFirstStrip(f, 1, 600000, 100000); }, true},
        {"square.tif", [](const QString& f) { return greyLzwTiffDamagedAfterFirstStrip(f, 800, 800, 100); }, false},
        // 600,000 x 1 in one line of RLE; the same damage in a square.
        {"strip.exr", [](const QString& f) { return exrDamagedInItsSecondHalf(f, 600000, 1); }, true},
        {"square.exr", [](const QString& f) { return exrDamagedInItsSecondHalf(f, 600, 600); }, false},
        // The widest GIF there is, two rows high, its codes cut; and a square.
        {"strip.gif", [](const QString&) { return gifCutAfterFewCodes(65535, 2); }, true},
        {"square.gif", [](const QString&) { return gifCutAfterFewCodes(4000, 4000); }, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = path(c.name);
        const QByteArray bytes = c.bytes(file);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_TRUE(writeFile(file, bytes));
        std::vector<QString> expected;
        if (c.strip)
            expected.push_back(c.name + ": Die geladene Bilddatei hat eine zu geringe Auflösung.");
        expected.push_back(c.name + ": Datei konnte nicht geladen werden.");
        EXPECT_EQ(errorsOfRefusedSeries(progress, file), expected);
    }
}

namespace {

// A TIFF of 8-bit grey, w x h, one row a strip, each strip `piece` (the
// same coded row), classic or big, little- or big-endian; the first
// directory's entries in `extra` come before the layout's own (repeated
// tags: the first is the one the TIFF library takes).
QByteArray rowStripsTiff(quint32 w, quint32 h, unsigned compression, const QByteArray& piece, bool big,
                         bool motorola = false, const std::vector<STiffEntry>& extra = {})
{
    auto put = [motorola](QByteArray& out, quint64 v, int bytes) {
        motorola ? putBe(out, v, bytes) : putLe(out, v, bytes);
    };
    const unsigned word = big ? 8 : 4;
    QByteArray f(motorola ? "MM" : "II");
    put(f, big ? 43 : 42, 2);
    if (big) {
        put(f, 8, 2);
        put(f, 0, 2);
    }
    const qsizetype first = f.size();
    put(f, 0, word); // the first directory's offset, set below
    const quint64 data = quint64(f.size());
    for (quint32 s = 0; s < h; ++s)
        f += piece;
    const quint64 offsets = quint64(f.size());
    for (quint32 s = 0; s < h; ++s)
        put(f, data + quint64(s) * quint64(piece.size()), word);
    const quint64 counts = quint64(f.size());
    for (quint32 s = 0; s < h; ++s)
        put(f, quint64(piece.size()), 2);
    struct SEntry {
        unsigned tag, type;
        quint64 count, value;
    };
    std::vector<SEntry> e;
    for (const STiffEntry& x : extra)
        e.push_back({x.tag, x.type, x.count, x.value});
    const unsigned wordType = big ? 16 : 4;
    for (SEntry x : std::vector<SEntry>{{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, compression},
                                        {262, 3, 1, 1}, {273, wordType, h, h == 1 ? data : offsets},
                                        {277, 3, 1, 1}, {278, 4, 1, 1}, {279, 3, h, h <= word / 2 ? 0 : counts}})
        e.push_back(x);
    if (h <= word / 2) // the counts in the entry itself
        e.back().value = quint64(piece.size());
    const quint64 dir = quint64(f.size());
    put(f, e.size(), big ? 8 : 2);
    for (const SEntry& x : e) {
        put(f, x.tag, 2);
        put(f, x.type, 2);
        put(f, x.count, word);
        // A single value sits at the start of its field, in its own size.
        const int size = x.count != 1 ? int(word) : x.type == 3 || x.type == 8 ? 2 : x.type == 16 ? 8 : 4;
        put(f, x.value, size);
        put(f, 0, int(word) - size);
    }
    put(f, 0, word);
    QByteArray at;
    put(at, dir, word);
    f.replace(first, word, at);
    return f;
}

} // namespace

// A strip of millions of one-row pieces: the TIFF library's directory read
// alone takes their tables (tens of megabytes, seconds of work) before any
// size is known to it, so the sides the first directory declares are ruled
// on first. One-piece strips of the other shape and files the library reads
// otherwise are rows too.
TEST_F(LoaderTest, StripShapedTiffsOfManyPiecesAreRefusedForTheirSizeBeforeTheirPiecesAreRead)
{
    const QByteArray packBits("\x00\x4D", 2), raw("\x4D", 1), deflate = zlibOf(QByteArray("\x4D", 1));
    struct SCase {
        const char* name;
        QByteArray bytes;
    };
    const quint32 n = 4194304;
    const std::vector<SCase> cases = {
        {"packbits.tif", rowStripsTiff(1, n, 32773, packBits, false)},
        {"deflate.tif", rowStripsTiff(1, n, 8, deflate, false)},
        {"raw_motorola.tif", rowStripsTiff(1, n, 1, raw, false, true)},
        {"packbits_big.tif", rowStripsTiff(1, n, 32773, packBits, true)},
        // The other shape: one row in one strip.
        {"wide.tif", rowStripsTiff(n, 1, 1, QByteArray(qsizetype(n), '\x4D'), false)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(file, c.bytes));
        CPeakMemory memory;
        EXPECT_EQ(errorsOfRefusedSeries(progress, file),
                  (std::vector<QString>{QString::fromLatin1(c.name) +
                                            ": Die geladene Bilddatei hat eine zu geringe Auflösung.",
                                        QString::fromLatin1(c.name) + ": Datei konnte nicht geladen werden."}));
        EXPECT_LT(memory.GrowthMB(), 30) << "the pieces' tables were read";
        QFile::remove(file);
    }
}

// The sides read from the file's own directory decide nothing the TIFF
// library reads otherwise: a repeated ImageWidth (the library keeps the
// first), sides of SHORT type, both byte orders, a big file's LONG8 offsets,
// and a side of another type (left to the library).
TEST_F(LoaderTest, TiffSidesReadBeforeTheLibraryOpenWhatItOpens)
{
    const QByteArray row(700, '\x4D');
    struct SCase {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<SCase> cases = {
        // Each first entry gives the sides; a later one, which the library
        // passes over, a strip.
        {"repeated_width.tif", rowStripsTiff(1, 600, 1, row, false, false, {{256, 4, 1, 700}})},
        {"short_sides.tif", rowStripsTiff(1, 600, 1, row, false, true, {{256, 3, 1, 700}, {257, 3, 1, 600}})},
        // A signed SHORT the library takes for a width: in doubt, left to it.
        {"signed_width.tif", rowStripsTiff(1, 600, 1, row, false, false, {{256, 8, 1, 700}})},
        {"big_motorola.tif", rowStripsTiff(700, 600, 1, row, true, true)},
        {"big.tif", rowStripsTiff(700, 600, 1, row, true)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(file, c.bytes));
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
    }
}

// A big TIFF counts its directory's entries in 64 bits: a count whose
// entries, at 20 bytes each, pass 2^64 bytes is no directory the file holds
// (the TIFF library refuses any count above 4,096 at once). Such a file is
// refused at once too, whatever its first entries declare, its byte order
// either: the directory of the picture of big.tif above, its count raised so
// that 20 bytes an entry wrap to its nine entries, or to 4 bytes.
TEST_F(LoaderTest, BigTiffDirectoryCountsPastWhatTheFileHoldsAreRefusedAtOnce)
{
    const QByteArray row(700, '\x4D');
    const struct {
        const char* name;
        bool motorola;
        quint64 count;
    } cases[] = {
        {"wrapped_to_nine.tif", false, (quint64(1) << 62) + 9},
        {"wrapped_to_nine_motorola.tif", true, (quint64(1) << 62) + 9},
        {"wrapped_to_four.tif", false, 0x0CCCCCCCCCCCCCCDull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = rowStripsTiff(700, 600, 1, row, true, c.motorola);
        quint64 dir = 0;
        for (int i = 0; i < 8; ++i)
            dir |= quint64(quint8(bytes[8 + (c.motorola ? 7 - i : i)])) << (8 * i);
        QByteArray count;
        c.motorola ? putBe(count, c.count, 8) : putLe(count, c.count, 8);
        bytes.replace(qsizetype(dir), 8, count);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(file, bytes));
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(10), [&] {
            const SLoadResult r = loadWithin(file, std::chrono::seconds(9));
            return r.done && !r.bitmap;
        })) << "the load took past its time or opened a picture";
        QFile::remove(file);
    }
}

namespace {

constexpr qint64 kHolesFileBytes = (qint64(1) << 32) + (qint64(1) << 16);

// A big TIFF of kHolesFileBytes whose first directory, at 16, counts `count`
// entries: the rest of the file a hole.
bool writeBigTiffOfHoles(const QString& file, quint64 count)
{
    QByteArray bytes("II");
    putLe(bytes, 43, 2);
    putLe(bytes, 8, 2);
    putLe(bytes, 0, 2);
    putLe(bytes, 16, 8);
    putLe(bytes, count, 8);
    QFile holes(file);
    return writeFile(file, bytes) && holes.resize(kHolesFileBytes);
}

} // namespace

// A big TIFF whose first directory counts as many entries as the file holds:
// a file of holes past 4 GB (a few kilobytes on disk) holds some 200 million
// entries of zeros. The TIFF library refuses the count at once, as it does
// any above 4,096; so does the loader, without going through the entries
// (held: the same file with a count past 2^64 bytes of entries).
TEST_F(LoaderTest, BigTiffDirectoriesOfMillionsOfEntriesTheFileHoldsAreRefusedAtOnce)
{
    const qint64 size = kHolesFileBytes;
    const struct {
        const char* name;
        quint64 count;
    } cases[] = {
        {"holds_every_entry.tif", quint64(size - 32) / 20},
        {"wrapped_to_nine.tif", (quint64(1) << 62) + 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBigTiffOfHoles(file, c.count));
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(20), [&] {
            const SLoadResult r = loadWithin(file, std::chrono::seconds(19));
            return r.done && !r.bitmap;
        })) << "the load took past its time or opened a picture";
        QFile::remove(file);
    }
}

// A file of holes is read where the checks look, not whole: a big TIFF of
// 4 GB of holes (a few kilobytes on disk) whose first directory counts
// 5,000 entries, which the TIFF library refuses, is refused without the
// gigabytes of its holes taken into memory.
TEST_F(LoaderTest, TiffFileOfHolesIsRefusedWithoutReadingItsHoles)
{
    const QString file = path(QStringLiteral("holes.tif"));
    ASSERT_TRUE(writeBigTiffOfHoles(file, 5000));
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(20), [&] {
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(19));
        return r.done && !r.bitmap && memory.GrowthMB() < 200;
    })) << "the load took past its time, opened a picture or read the holes";
    QFile::remove(file);
}

// Directories of as many entries as the TIFF library reads (4,096) and one
// more, in a classic file and a big one: a first directory of more is
// refused, as the library refuses it; a sub-directory or an EXIF directory
// of more, which the library leaves out, leaves the picture opening as the
// library opens it. (Entries of a private tag pad each directory.) A
// sub-directory of the picture's own strips was judged as the thumbnail
// decoded again from the page's bytes and refused, where the library never
// reads it.
TEST_F(LoaderTest, TiffDirectoriesOfMoreEntriesThanTheLibraryReadsGetItsVerdict)
{
    const QByteArray row(70, '\x4D');
    auto padding = [](unsigned n) {
        std::vector<STiffEntry> e;
        for (unsigned i = 0; i < n; ++i)
            e.push_back({40000 + i, 1, 1, 0});
        return e;
    };
    // The picture's directory (9 entries of its own) with `first` entries
    // in all; with `link` (330 or 34665) pointing at a directory of
    // `linked` entries after it.
    auto file = [&](bool big, unsigned first, unsigned link, unsigned linked) {
        std::vector<STiffEntry> extra = padding(first - 9 - (link ? 1 : 0));
        if (link)
            extra.insert(extra.begin(), STiffEntry{link, big ? 18u : 13u, 1, 0});
        QByteArray f = rowStripsTiff(70, 60, 1, row, big, false, extra);
        if (!link)
            return f;
        extra.front().value = quint32(f.size());
        f = rowStripsTiff(70, 60, 1, row, big, false, extra);
        // A sub-directory is the picture's again: its entries, then padding.
        const unsigned own = link == 330 ? 9 : 0, entryBytes = big ? 20 : 12;
        const QByteArray picture = f.mid(f.size() - (big ? 8 : 4) - own * entryBytes, own * entryBytes);
        putLe(f, linked, big ? 8 : 2);
        f += picture;
        for (const STiffEntry& e : padding(linked - own)) {
            putLe(f, e.tag, 2);
            putLe(f, e.type, 2);
            putLe(f, e.count, big ? 8 : 4);
            putLe(f, e.value, big ? 8 : 4);
        }
        putLe(f, 0, big ? 8 : 4);
        return f;
    };
    const struct {
        const char* name;
        bool big;
        unsigned first, link, linked;
        bool opens;
    } cases[] = {
        {"classic_4096.tif", false, 4096, 0, 0, true},
        {"classic_4097.tif", false, 4097, 0, 0, false},
        {"big_4096.tif", true, 4096, 0, 0, true},
        {"big_4097.tif", true, 4097, 0, 0, false},
        {"classic_sub_4097.tif", false, 12, 330, 4097, true},
        {"big_sub_4097.tif", true, 12, 330, 4097, true},
        {"classic_exif_4097.tif", false, 12, 34665, 4097, true},
        {"big_exif_4097.tif", true, 12, 34665, 4097, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(name, file(c.big, c.first, c.link, c.linked)));
        if (c.opens) {
            expectOpensAsTheLibraryOpensIt(name, FIF_TIFF);
        } else {
            FIBITMAP* own = FreeImage_Load(FIF_TIFF, QFile::encodeName(name).constData(), 0);
            EXPECT_FALSE(own) << "the library opened it";
            if (own)
                FreeImage_Unload(own);
            const SLoadResult r = loadWithin(name, std::chrono::seconds(60));
            ASSERT_TRUE(r.done);
            EXPECT_FALSE(r.bitmap);
            if (r.bitmap)
                UnloadBitmap(r.bitmap);
        }
    }
}

namespace {

// An OpenEXR file of one Y channel of halves, w x h, uncompressed, a line a
// chunk of zeros, written as OpenEXR lays it out (header, offset table,
// chunks).
QByteArray exrLinesOfZeros(qint32 w, qint32 h)
{
    QByteArray out;
    const auto i32 = [&out](qint32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    const auto attribute = [&out, &i32](const char* name, const char* type, const QByteArray& value) {
        out.append(name).append('\0').append(type).append('\0');
        i32(qint32(value.size()));
        out.append(value);
    };
    const auto ints = [](std::initializer_list<qint32> v) {
        return QByteArray(reinterpret_cast<const char*>(std::data(v)), qsizetype(v.size() * 4));
    };
    i32(20000630);
    i32(2);
    attribute("channels", "chlist", QByteArray("Y\0", 2) + ints({1, 0, 1, 1}) + QByteArray(1, '\0'));
    attribute("compression", "compression", QByteArray(1, '\0'));
    attribute("dataWindow", "box2i", ints({0, 0, w - 1, h - 1}));
    attribute("displayWindow", "box2i", ints({0, 0, w - 1, h - 1}));
    attribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
    const float one = 1.0f, zero[2] = {0.0f, 0.0f};
    attribute("pixelAspectRatio", "float", QByteArray(reinterpret_cast<const char*>(&one), 4));
    attribute("screenWindowCenter", "v2f", QByteArray(reinterpret_cast<const char*>(zero), 8));
    attribute("screenWindowWidth", "float", QByteArray(reinterpret_cast<const char*>(&one), 4));
    out.append('\0');
    const qint64 chunkBytes = 8 + 2 * qint64(w);
    const qint64 start = out.size() + 8 * qint64(h);
    QByteArray table(8 * qsizetype(h), '\0'), chunks(qsizetype(chunkBytes * h), '\0');
    for (qint32 y = 0; y < h; ++y) {
        const qint64 at = start + chunkBytes * y;
        std::memcpy(table.data() + 8 * qsizetype(y), &at, 8);
        const qint32 head[2] = {y, 2 * w};
        std::memcpy(chunks.data() + chunkBytes * y, head, 8);
    }
    return out + table + chunks;
}

} // namespace

// A strip of millions of OpenEXR lines, a chunk each: its header alone gives
// the size the rules refuse, so the file's pages past the header (its offset
// table, its chunks: tens of megabytes) are not read in.
TEST_F(LoaderTest, OpenExrStripOfMillionsOfChunksIsRefusedForItsSizeWithoutReadingItsChunks)
{
    const QString name = QStringLiteral("lines.exr"), file = path(name);
    ASSERT_TRUE(writeFile(file, exrLinesOfZeros(1, 4194304)));
    CPeakMemory memory;
    EXPECT_EQ(errorsOfRefusedSeries(progress, file),
              (std::vector<QString>{name + ": Die geladene Bilddatei hat eine zu geringe Auflösung.",
                                    name + ": Datei konnte nicht geladen werden."}));
    EXPECT_LT(memory.GrowthMB(), 30) << "the file's chunks were read in";
    QFile::remove(file);
}
