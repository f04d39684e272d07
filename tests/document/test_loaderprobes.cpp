// Hostile files against the loader's newer readers: TIFF pages read in one
// pass (palettes, grey whose zero is white, RGBA, planes apart, floats) and
// camera files whose directories the loader walks as the camera library
// does. Each is refused or opened as the image library opens it, within
// little time and without a picture's memory its data do not fill.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/exrdeep.h"
#include "document/loader/imageloader.h"

#include <QFile>
#include <QtEndian>

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfDeepScanLineOutputPart.h>
#include <ImfFrameBuffer.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTileDescriptionAttribute.h>
#include <half.h>

#include <tiffio.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace loadertest;

namespace {

// A page as the probes write it: its layout, and the rows of each plane.
struct SPage {
    uint32_t width = 64, height = 48;
    uint16_t bits = 8, samples = 3, photometric = PHOTOMETRIC_RGB;
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, predictor = PREDICTOR_NONE;
    std::vector<uint16_t> extra;     // extra samples' kinds
    std::vector<uint16_t> colourMap; // three tables of 1 << bits entries (a palette page)
    uint32_t rowsPerStrip = 16;
};

TIFF* openPage(const QString& file, const SPage& p)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.format);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (p.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, p.predictor);
    if (!p.extra.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(p.extra.size()), p.extra.data());
    if (!p.colourMap.empty()) {
        const size_t n = p.colourMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, p.colourMap.data(), p.colourMap.data() + n, p.colourMap.data() + 2 * n);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
    return tif;
}

// A small page of gradients and fine noise, coded by the TIFF library.
bool writeSmallPage(const QString& file, const SPage& p)
{
    TIFF* tif = openPage(file, p);
    if (!tif)
        return false;
    const unsigned planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
    const size_t perPixel = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.samples;
    const size_t bytes = p.bits / 8;
    const uint32_t strips = (p.height + p.rowsPerStrip - 1) / p.rowsPerStrip;
    bool ok = true;
    uint32_t noise = 12345;
    for (unsigned plane = 0; plane < planes && ok; ++plane)
        for (uint32_t s = 0; s < strips && ok; ++s) {
            const uint32_t y0 = s * p.rowsPerStrip, rows = std::min(p.rowsPerStrip, p.height - y0);
            std::vector<unsigned char> strip(size_t(rows) * p.width * perPixel * bytes);
            for (size_t i = 0; i < strip.size() / bytes; ++i) {
                noise = noise * 1103515245u + 12345u;
                const size_t x = i / perPixel % p.width, y = y0 + i / perPixel / p.width, c = plane + i % perPixel;
                unsigned char* at = strip.data() + i * bytes;
                if (p.format == SAMPLEFORMAT_IEEEFP) {
                    const float v = float(x) / p.width + float(y) / p.height + 0.3f * float(c);
                    std::memcpy(at, &v, 4);
                } else if (bytes == 2) {
                    const uint16_t v = uint16_t(x * 700 + y * 900 + c * 5000 + (noise >> 16) % 50);
                    std::memcpy(at, &v, 2);
                } else {
                    *at = uchar(x * 3 + y * 5 + c * 40 + (noise >> 16) % 4);
                }
            }
            ok = TIFFWriteEncodedStrip(tif, plane * strips + s, strip.data(), tmsize_t(strip.size())) >= 0;
        }
    TIFFClose(tif);
    return ok;
}

// A large page in planes apart, every strip flat (one zlib stream, written
// raw) but those `broken` names (plane, strip): 1,000 bytes of filler.
bool writePlanesWithFiller(const QString& file, const SPage& p, const std::function<bool(unsigned, uint32_t)>& broken)
{
    TIFF* tif = openPage(file, p);
    if (!tif)
        return false;
    const uint32_t strips = (p.height + p.rowsPerStrip - 1) / p.rowsPerStrip;
    const auto coded = [&](uint32_t rows) {
        const std::vector<unsigned char> raw(size_t(rows) * p.width * (p.bits / 8), 100);
        uLongf n = compressBound(uLong(raw.size()));
        std::vector<unsigned char> out(n);
        compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9);
        out.resize(n);
        return out;
    };
    const std::vector<unsigned char> whole = coded(p.rowsPerStrip);
    const std::vector<unsigned char> last = coded(p.height - (strips - 1) * p.rowsPerStrip);
    std::vector<unsigned char> filler(1000);
    uint32_t noise = 7;
    for (unsigned char& b : filler) {
        noise = noise * 1103515245u + 12345u;
        b = uchar(noise >> 16);
    }
    bool ok = true;
    for (unsigned plane = 0; plane < p.samples && ok; ++plane)
        for (uint32_t s = 0; s < strips && ok; ++s) {
            const std::vector<unsigned char>& bytes = broken(plane, s) ? filler : s + 1 == strips ? last : whole;
            ok = TIFFWriteRawStrip(tif, plane * strips + s, const_cast<unsigned char*>(bytes.data()),
                                   tmsize_t(bytes.size())) >= 0;
        }
    TIFFClose(tif);
    return ok;
}

std::vector<uint16_t> colourMap(unsigned entries)
{
    std::vector<uint16_t> map(3 * entries);
    for (unsigned i = 0; i < entries; ++i) {
        map[i] = uint16_t(i * 257);
        map[entries + i] = uint16_t((255 - i % 256) * 257);
        map[2 * entries + i] = uint16_t(((i * 7) & 255) * 257);
    }
    return map;
}

// A little-endian TIFF of one directory: the maker's name "NIKON", then
// 511 EXIF pointers, all to one EXIF directory of `entries` entries whose
// last is a maker note lying on the EXIF directory itself.
QByteArray manyExifPointers(unsigned entries)
{
    QByteArray f("II*\0", 4);
    const auto u16 = [&f](unsigned v) { f.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    u32(16);
    f.append("NIKON\0\0\0", 8);
    const uint32_t exif = 16 + 2 + 512 * 12 + 4;
    u16(512);
    entry(0x010F, 2, 6, 8);
    for (int i = 0; i < 511; ++i)
        entry(0x8769, 4, 1, exif);
    u32(0);
    u16(entries);
    for (unsigned i = 0; i + 1 < entries; ++i)
        entry(0x0001, 3, 1, 0);
    entry(0x927C, 7, 100, exif);
    u32(0);
    return f;
}

// A deep chunk's block as OpenEXR's zlib codec packs it: the bytes split in
// halves (the even ones, then the odd), each after the first as its
// difference from the one before plus 128, deflated.
std::vector<unsigned char> deepZipped(const std::vector<unsigned char>& raw)
{
    std::vector<unsigned char> t;
    for (size_t odd : {0, 1})
        for (size_t i = odd; i < raw.size(); i += 2)
            t.push_back(raw[i]);
    for (size_t i = t.size(); i-- > 1;)
        t[i] = uchar(t[i] - t[i - 1] + 128);
    uLongf n = compressBound(uLong(t.size()));
    std::vector<unsigned char> out(n);
    compress(out.data(), &n, t.data(), uLong(t.size()));
    out.resize(n);
    return out;
}

std::vector<unsigned char> countsOf(const std::vector<uint32_t>& counts)
{
    std::vector<unsigned char> b(counts.size() * 4);
    for (size_t i = 0; i < counts.size(); ++i)
        for (int k = 0; k < 4; ++k)
            b[4 * i + k] = uchar(counts[i] >> (8 * k));
    return b;
}

// A tile description a part of lines may carry: OpenEXR reads a part by
// its type and leaves the attribute alone.
void addStrayTiles(Imf::Header& h)
{
    h.insert("tiles", Imf::TileDescriptionAttribute(Imf::TileDescription(64, 64)));
}

// The deep channels the probes write: R, G, B, A half and Z float.
void insertDeepChannels(Imf::Header& h)
{
    for (const char* c : {"R", "G", "B", "A"})
        h.channels().insert(c, Imf::Channel(Imf::HALF));
    h.channels().insert("Z", Imf::Channel(Imf::FLOAT));
}

// w x h deep pixels of insertDeepChannels' channels written to `out` (a
// deep part or file of lines): one sample a pixel (A half 0.5, Z 1), or
// none where `empty`.
template <class Out>
void writeDeepSamples(Out& out, int w, int h, bool empty)
{
    std::vector<unsigned> counts(size_t(w) * h, empty ? 0 : 1);
    std::vector<half> a(size_t(w) * h, half(0.5f));
    std::vector<float> z(size_t(w) * h, 1.0f);
    std::vector<char*> at(size_t(w) * h), zat(size_t(w) * h);
    for (size_t i = 0; i < at.size(); ++i) {
        at[i] = reinterpret_cast<char*>(a.data() + i);
        zat[i] = reinterpret_cast<char*>(z.data() + i);
    }
    Imf::DeepFrameBuffer frame;
    frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, size_t(w) * 4));
    for (const char* c : {"R", "G", "B", "A"})
        frame.insert(c, Imf::DeepSlice(Imf::HALF, reinterpret_cast<char*>(at.data()), sizeof(char*),
                                       sizeof(char*) * size_t(w), 2));
    frame.insert("Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(zat.data()), sizeof(char*),
                                     sizeof(char*) * size_t(w), 4));
    out.setFrameBuffer(frame);
    out.writePixels(h);
}

// A two-part OpenEXR file as OpenEXR writes it: w x h deep lines in
// `coding` (R, G, B, A half and Z float; one sample a pixel), then w x h
// flat lines of B, G, R half in ZIP; the deep part with a tile description
// where `strayTiles`, and no sample at all where `empty`.
void writeDeepLines(const QString& file, Imf::Compression coding, int w, int h, bool strayTiles = false,
                    bool empty = false)
{
    std::vector<Imf::Header> headers(2, Imf::Header(w, h));
    if (strayTiles)
        addStrayTiles(headers[0]);
    headers[0].compression() = coding;
    headers[1].compression() = Imf::ZIP_COMPRESSION;
    insertDeepChannels(headers[0]);
    for (const char* c : {"B", "G", "R"})
        headers[1].channels().insert(c, Imf::Channel(Imf::HALF));
    headers[0].setName("deep");
    headers[1].setName("flat");
    headers[0].setType(Imf::DEEPSCANLINE);
    headers[1].setType(Imf::SCANLINEIMAGE);
    Imf::MultiPartOutputFile out(QFile::encodeName(file).constData(), headers.data(), 2);
    {
        Imf::DeepScanLineOutputPart part(out, 0);
        writeDeepSamples(part, w, h, empty);
    }
    Imf::OutputPart part(out, 1);
    std::vector<half> flat(size_t(w) * h * 3, half(0.25f));
    Imf::FrameBuffer frame;
    const char* names[] = {"B", "G", "R"};
    for (size_t c = 0; c < 3; ++c)
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(flat.data() + c), 6, size_t(w) * 6));
    part.setFrameBuffer(frame);
    part.writePixels(h);
}

// The flat channels the probes write: B, G, R half, in ZIP.
void insertFlatChannels(Imf::Header& h)
{
    h.compression() = Imf::ZIP_COMPRESSION;
    for (const char* c : {"B", "G", "R"})
        h.channels().insert(c, Imf::Channel(Imf::HALF));
}

// w x h pixels of insertFlatChannels' channels (gradients and noise)
// written to `out` (a part or file of lines).
template <class Out>
void writeFlatLines(Out& out, int w, int h)
{
    std::vector<half> flat(size_t(w) * h * 3);
    for (size_t i = 0; i < flat.size(); ++i)
        flat[i] = half(float(i % 997) / 997.0f);
    Imf::FrameBuffer frame;
    const char* names[] = {"B", "G", "R"};
    for (size_t c = 0; c < 3; ++c)
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(flat.data() + c), 6, size_t(w) * 6));
    out.setFrameBuffer(frame);
    out.writePixels(h);
}

// A two-part OpenEXR file of flat lines (B, G, R half in ZIP, gradients
// and noise), its first part with a tile description.
void writeLinePartsWithStrayTiles(const QString& file, int w, int h)
{
    std::vector<Imf::Header> headers(2, Imf::Header(w, h));
    for (size_t i = 0; i < headers.size(); ++i) {
        insertFlatChannels(headers[i]);
        headers[i].setName(i == 0 ? "first" : "second");
        headers[i].setType(Imf::SCANLINEIMAGE);
    }
    addStrayTiles(headers[0]);
    Imf::MultiPartOutputFile out(QFile::encodeName(file).constData(), headers.data(), 2);
    for (int part = 0; part < 2; ++part) {
        Imf::OutputPart p(out, part);
        writeFlatLines(p, w, h);
    }
}

// writeDeepLines' file (ZIPS, a tile description on the deep part) with
// every deep line's chunk made anew at the file's end: the line's last
// pixel counting `perPixel` x w samples, the others none (a table of 42
// packed bytes), and 40 bytes of filler for its samples.
bool writeDeepLinesOfFiller(const QString& file, int w, int h, uint32_t perPixel)
{
    writeDeepLines(file, Imf::ZIPS_COMPRESSION, w, h, true);
    QByteArray f = readFile(file);
    const auto u64 = [&f](qsizetype at) { return qFromLittleEndian<quint64>(f.constData() + at); };
    // The offset tables (the deep part's lines, then the flat part's
    // chunks of 16 lines) lie just before the first chunk.
    const quint64 tables = 8 * quint64(h + (h + 15) / 16);
    qsizetype table = 0;
    for (qsizetype at = 8; at + 8 <= f.size() && !table; ++at)
        if (u64(at) == quint64(at) + tables)
            table = at;
    if (!table)
        return false;
    std::vector<uint32_t> counts(size_t(w), 0);
    counts.back() = perPixel * uint32_t(w);
    const std::vector<unsigned char> packed = deepZipped(countsOf(counts));
    for (int y = 0; y < h; ++y) {
        qToLittleEndian<quint64>(quint64(f.size()), f.data() + table + 8 * y);
        putLe(f, 0, 4);
        putLe(f, quint64(y), 4);
        putLe(f, packed.size(), 8);
        putLe(f, 40, 8);
        putLe(f, quint64(counts.back()) * 12, 8); // R, G, B, A half and Z float
        f.append(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size()));
        for (int i = 0; i < 40; ++i)
            f.append(char(i * 37 + 11));
    }
    return writeFile(file, f);
}

// A deep file the loader must refuse before OpenEXR composites its lines.
void expectRefusedWithoutComposite(const QString& file)
{
    CPeakMemory memory;
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    EXPECT_FALSE(r.bitmap);
    if (r.bitmap)
        UnloadBitmap(r.bitmap);
    EXPECT_LT(memory.GrowthMB(), 100) << "lines were composited";
    QFile::remove(file);
}

} // namespace

// A deep part of lines carrying a tile description, its lines' counts
// declaring 100,000 samples each whose packed bytes are 40 of filler, is
// refused before any line is composited, as such a part without the tile
// description is (OpenEXR's read of 341 lines a band took 1.4 CPU seconds
// and 280 MB for the refusal; at 1,000,000 samples a line 13 CPU seconds
// and 2.5 GB).
TEST_F(LoaderTest, DeepLinesOfFillerWithATileDescriptionAreRefusedBeforeCompositing)
{
    const QString file = path("deep_filler_tiles.exr");
    ASSERT_TRUE(writeDeepLinesOfFiller(file, 1000, 1000, 100));
    expectRefusedWithoutComposite(file);
}

// A multi-part file whose first part of lines (flat or deep) carries a
// tile description is read by OpenEXR as lines: the image library opens
// it, and so must the loader, with the same picture.
TEST_F(LoaderTest, OpenExrPartsOfLinesWithATileDescriptionOpenAsTheImageLibraryOpensThem)
{
    struct SCase {
        const char* name;
        std::function<void(const QString&)> write;
    };
    const SCase cases[] = {
        {"flat_lines", [](const QString& f) { writeLinePartsWithStrayTiles(f, 256, 128); }},
        {"deep_lines", [](const QString& f) { writeDeepLines(f, Imf::ZIPS_COMPRESSION, 64, 64, true); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString("%1.exr").arg(c.name));
        c.write(file);
        expectOpensAsTheLibraryOpensIt(file, FIF_EXR);
    }
}

// Deep lines are judged as the image library reads them, whatever their
// width and coding: OpenEXR, through the image library's stream, reads a
// chunk's samples from 1,024 bytes into its packed counts where these take
// more (one sample a pixel: ZIPS counts pass 1,024 bytes at 16,385 pixels,
// RLE ones at 380; "zlib failed", "rle failed", "incorrect size"), after a
// decode whose cost grows with the lines (23000 x 2000 pixels in ZIPS: 15
// CPU seconds and 4 GB before the refusal). Samples stored as they are
// read so from there too, and open. The check takes what the image library
// opens and refuses what it does not, before its decode.
TEST_F(LoaderTest, WideDeepLinesAreJudgedAsTheImageLibraryReadsThem)
{
    struct SCase {
        Imf::Compression coding;
        int width;
        bool opens;
    };
    const SCase cases[] = {
        {Imf::ZIPS_COMPRESSION, 16384, true}, {Imf::ZIPS_COMPRESSION, 16385, false},
        {Imf::RLE_COMPRESSION, 379, true},    {Imf::RLE_COMPRESSION, 380, false},
        {Imf::RLE_COMPRESSION, 4000, false},  {Imf::RLE_COMPRESSION, 16384, false},
        {Imf::NO_COMPRESSION, 4000, true},
    };
    for (const auto& [coding, w, expected] : cases) {
        SCOPED_TRACE(QString("coding %1, width %2").arg(int(coding)).arg(w).toStdString());
        const QString file = path(QString("deep_%1_%2.exr").arg(int(coding)).arg(w));
        writeDeepLines(file, coding, w, 16);
        const QByteArray name = QFile::encodeName(file);
        FIBITMAP* own = FreeImage_Load(FIF_EXR, name.constData(), 0);
        const bool opens = own != nullptr;
        if (own)
            FreeImage_Unload(own);
        EXPECT_EQ(opens, expected);
        EXPECT_EQ(CLoadThread::SafeToLoad(name, FIF_EXR), opens);
    }
}

// A deep part of 4,194,304 x 1 pixels holding no sample (its ZIPS table of
// counts 16 KB packed), in a file of 150 KB of bytes after its parts: it
// holds no picture, and is refused without the memory of compositing its
// line. (Its chunk held, OpenEXR composited the line before the refusal:
// 1.2 CPU seconds and 175 MB; at 16,777,216 pixels 9 CPU seconds and
// 700 MB.)
TEST_F(LoaderTest, DeepLineOfNoSamplesIsRefusedWithoutCompositingIt)
{
    const QString file = path("deep_empty_line.exr");
    writeDeepLines(file, Imf::ZIPS_COMPRESSION, 1 << 22, 1, false, true);
    QByteArray padding(150000, '\0');
    uint32_t noise = 99;
    for (char& b : padding) {
        noise = noise * 1103515245u + 12345u;
        b = char(noise >> 16);
    }
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(padding), padding.size());
    }
    expectRefusedWithoutComposite(file);
}

// Deep chunks judged by their coded bytes: cumulative counts (stored, or
// zipped over the vector path's 8 pixels and its remainder) hold; counts
// that step back, turn negative at the last pixel, or count more samples
// than the chunk unpacks, and sizes past 2^31 - 1, fail.
TEST(ExrDeepChunkProbe, CountsAndSizesAreJudgedAsOpenExrReadsThem)
{
    struct SCase {
        const char* name;
        int coding;
        std::vector<uint32_t> counts; // one line
        uint64_t sampleBytes, unpackedExtra, dataSizeOverride;
        EExrChunk expected;
    };
    std::vector<uint32_t> rising(21), backAt9(21), negativeLast(21);
    for (uint32_t i = 0; i < 21; ++i)
        rising[i] = backAt9[i] = negativeLast[i] = i / 2;
    backAt9[9] = 0;
    negativeLast[20] = 0x80000000u;
    const SCase cases[] = {
        {"stored_rising", 0, {1, 2, 2, 3}, 4, 0, 0, EExrChunk::Holds},
        {"stored_back", 0, {2, 1, 3, 3}, 4, 0, 0, EExrChunk::Fails},
        {"stored_negative_last", 0, {1, 2, 3, 0x80000000u}, 4, 0, 0, EExrChunk::Fails},
        {"stored_count_past_unpacked", 0, {0, 0, 0, 0x7FFFFFFFu}, 4, 0, 0, EExrChunk::Fails},
        {"zipped_rising", 2, rising, 6, 0, 0, EExrChunk::Holds},
        {"zipped_back_in_vector", 2, backAt9, 6, 0, 0, EExrChunk::Fails},
        {"zipped_negative_in_remainder", 2, negativeLast, 6, 0, 0, EExrChunk::Fails},
        {"zipped_more_unpacked_than_counted", 2, rising, 6, 6, 0, EExrChunk::Fails},
        {"zipped_data_past_2gib", 2, rising, 6, 0, uint64_t(1) << 31, EExrChunk::Fails},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SExrDeepPart part;
        part.coding = c.coding;
        part.width = c.counts.size();
        part.sampleBytes = c.sampleBytes;
        const std::vector<unsigned char> rawTable = countsOf(c.counts);
        const std::vector<unsigned char> table = c.coding == 2 ? deepZipped(rawTable) : rawTable;
        const uint64_t samples = uint64_t(int32_t(c.counts.back()) < 0 ? 0 : c.counts.back()) * c.sampleBytes;
        std::vector<unsigned char> raw(size_t(std::min<uint64_t>(samples, 1 << 20)));
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = uchar(i * 37);
        const std::vector<unsigned char> data = c.coding == 2 ? deepZipped(raw) : raw;
        SExrDeepChunk k;
        k.tableSize = table.size();
        k.table = table.data();
        k.data = data.data();
        k.dataSize = c.dataSizeOverride ? c.dataSizeOverride : data.size();
        k.unpackedSize = samples + c.unpackedExtra;
        CExrDeepScratch scratch(uint64_t(16) << 20);
        EXPECT_EQ(int(ExrDeepChunk(part, k, scratch)), int(c.expected));
    }
}

// Valid pages of the kinds the one pass reads, and the nearby kinds it
// leaves to the image library (an 8-bit palette of 16 colours, extra
// samples given twice), each open to the image library's own picture.
TEST_F(LoaderTest, OddTiffPagesOpenAsTheImageLibraryOpensThem)
{
    struct SCase {
        const char* name;
        SPage page;
    };
    const auto page = [](uint16_t bits, uint16_t samples, uint16_t photometric, auto&& more) {
        SPage p;
        p.bits = bits;
        p.samples = samples;
        p.photometric = photometric;
        more(p);
        return p;
    };
    const auto same = [](SPage&) {};
    const SCase cases[] = {
        {"palette", page(8, 1, PHOTOMETRIC_PALETTE, [](SPage& p) { p.colourMap = colourMap(256); })},
        {"palette_planes", page(8, 1, PHOTOMETRIC_PALETTE, [](SPage& p) {
             p.colourMap = colourMap(256);
             p.planar = PLANARCONFIG_SEPARATE;
         })},
        {"grey8_white", page(8, 1, PHOTOMETRIC_MINISWHITE, same)},
        {"rgba8_taken", page(8, 4, PHOTOMETRIC_RGB, [](SPage& p) { p.extra = {EXTRASAMPLE_ASSOCALPHA}; })},
        {"rgba8_two_extra", page(8, 4, PHOTOMETRIC_RGB,
                                 [](SPage& p) { p.extra = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}; })},
        {"rgba8_unspecified", page(8, 4, PHOTOMETRIC_RGB, [](SPage& p) { p.extra = {EXTRASAMPLE_UNSPECIFIED}; })},
        {"rgba16_planes", page(16, 4, PHOTOMETRIC_RGB, [](SPage& p) {
             p.extra = {EXTRASAMPLE_ASSOCALPHA};
             p.planar = PLANARCONFIG_SEPARATE;
         })},
        {"rgba8_planes_predicted", page(8, 4, PHOTOMETRIC_RGB, [](SPage& p) {
             p.extra = {EXTRASAMPLE_UNASSALPHA};
             p.planar = PLANARCONFIG_SEPARATE;
             p.predictor = PREDICTOR_HORIZONTAL;
         })},
        {"rgbf_predicted", page(32, 3, PHOTOMETRIC_RGB, [](SPage& p) {
             p.format = SAMPLEFORMAT_IEEEFP;
             p.predictor = PREDICTOR_FLOATINGPOINT;
         })},
        {"rgbf_planes_predicted", page(32, 3, PHOTOMETRIC_RGB, [](SPage& p) {
             p.format = SAMPLEFORMAT_IEEEFP;
             p.predictor = PREDICTOR_FLOATINGPOINT;
             p.planar = PLANARCONFIG_SEPARATE;
             p.rowsPerStrip = 48;
         })},
        {"rgb16_predicted", page(16, 3, PHOTOMETRIC_RGB, [](SPage& p) { p.predictor = PREDICTOR_HORIZONTAL; })},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString("%1.tif").arg(c.name));
        ASSERT_TRUE(writeSmallPage(file, c.page));
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
    }
}

// Pages of the one pass at the widths its predictors handle apart (the
// floating-point one rows of 1, 3, 5 and 7 floats a sample, the horizontal
// one a row of one pixel) open to the image library's picture; 16-bit grey
// whose zero is white to its samples turned around.
TEST_F(LoaderTest, TiffPagesOfOddWidthsOpenAsTheImageLibraryOpensThem)
{
    struct SCase {
        const char* name;
        uint32_t width;
        uint16_t bits, samples, photometric, format, predictor;
    };
    const SCase cases[] = {
        {"rgbf_w1", 1, 32, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT},
        {"rgbf_w3", 3, 32, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT},
        {"rgbf_w5", 5, 32, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT},
        {"rgbaf_w7", 7, 32, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT},
        {"rgbf_w7_horizontal", 7, 32, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PREDICTOR_HORIZONTAL},
        {"rgb16_w1", 1, 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, PREDICTOR_HORIZONTAL},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SPage p;
        p.width = c.width;
        p.height = 21;
        p.rowsPerStrip = 8;
        p.bits = c.bits;
        p.samples = c.samples;
        p.photometric = c.photometric;
        p.format = c.format;
        p.predictor = c.predictor;
        if (c.samples == 4)
            p.extra = {EXTRASAMPLE_ASSOCALPHA};
        const QString file = path(QString("%1.tif").arg(c.name));
        ASSERT_TRUE(writeSmallPage(file, p));
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
    }
    // 16-bit grey whose zero is white: the image library's samples turned
    // around, as the loader shows them.
    SPage white;
    white.width = 33;
    white.height = 21;
    white.rowsPerStrip = 8;
    white.bits = 16;
    white.samples = 1;
    white.photometric = PHOTOMETRIC_MINISWHITE;
    const QString file = path("grey16_white.tif");
    ASSERT_TRUE(writeSmallPage(file, white));
    FIBITMAP* own = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
    ASSERT_TRUE(own);
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetImageType(r.bitmap), FIT_UINT16);
    ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 33u);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), 21u);
    for (unsigned y = 0; y < 21; ++y) {
        const auto* mine = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(r.bitmap, int(y)));
        const auto* theirs = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(own, int(y)));
        for (unsigned x = 0; x < 33; ++x)
            ASSERT_EQ(mine[x], 0xFFFF - theirs[x]) << x << ", " << y;
    }
    UnloadBitmap(r.bitmap);
    FreeImage_Unload(own);
}

// A page in planes apart whose plane 0 is whole and whose plane 1 (or 2)
// breaks at its first strip is damaged long before its picture is filled:
// it is refused with about the memory of the rows decoded, as a page of
// samples side by side is. (Decoding the planes one after the other, the
// first plane alone wrote into every row of the picture: 8-bit RGB of
// 23000 x 23000 was refused after 5 CPU seconds and 1.5 GB, where the
// walk before refused it in 0.3 and 28 MB.)
TEST_F(LoaderTest, TiffPagesInPlanesApartBrokenAfterTheirFirstPlaneAreRefusedWithoutThePicture)
{
    struct SCase {
        const char* name;
        uint32_t side;
        uint16_t bits, samples;
        unsigned brokenPlane;
    };
    const SCase cases[] = {
        {"rgb8_plane1", 23000, 8, 3, 1},
        {"rgb16_plane2", 12000, 16, 3, 2},
        {"rgba8_plane1", 16000, 8, 4, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SPage p;
        p.width = p.height = c.side;
        p.bits = c.bits;
        p.samples = c.samples;
        p.planar = PLANARCONFIG_SEPARATE;
        if (c.samples == 4)
            p.extra = {EXTRASAMPLE_UNASSALPHA};
        const QString file = path(QString("%1.tif").arg(c.name));
        ASSERT_TRUE(writePlanesWithFiller(file, p, [&](unsigned plane, uint32_t s) {
            return plane == c.brokenPlane && s == 0;
        }));
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        EXPECT_FALSE(r.bitmap) << "a damaged page opened";
        if (r.bitmap)
            UnloadBitmap(r.bitmap);
        EXPECT_LT(memory.GrowthMB(), 150) << "the picture's memory was taken";
        QFile::remove(file);
    }
}

// One pixel of grey in one deflate tile of 11584 x 11584 (128 MiB of
// zeros in 130 KB): its data hold no picture worth the tile's memory. It is
// refused, or opened as the image library opens it, within the memory of a
// few rows. (The walk decoded the tile through its scratch, then the image
// library into a buffer of the whole tile: 2.2 CPU seconds and 128 MB for
// the one pixel.)
TEST_F(LoaderTest, TiffPixelInOneTileFarLargerThanItCostsNoTilesMemory)
{
    constexpr quint32 kSide = 11584;
    const QString file = path("pixel_in_tile.tif");
    const QByteArray tile = zlibZeros(int(kSide * kSide));
    ASSERT_TRUE(writeFile(file, tiffOf({{256, 4, 1, 1},
                                        {257, 4, 1, 1},
                                        {258, 3, 1, 8},
                                        {259, 3, 1, COMPRESSION_ADOBE_DEFLATE},
                                        {262, 3, 1, PHOTOMETRIC_MINISBLACK},
                                        {277, 3, 1, 1},
                                        {322, 4, 1, kSide},
                                        {323, 4, 1, kSide},
                                        {324, 4, 1, 0},
                                        {325, 4, 1, quint32(tile.size())}},
                                       324, tile)));
    CPeakMemory memory;
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    EXPECT_LT(memory.GrowthMB(), 100) << "the tile's memory was taken for one pixel";
    if (r.bitmap) {
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 1u);
        EXPECT_EQ(FreeImage_GetHeight(r.bitmap), 1u);
        EXPECT_EQ(FreeImage_GetBits(r.bitmap)[0], 0);
        UnloadBitmap(r.bitmap);
    }
    QFile::remove(file);
}

// An 800 KB TIFF whose first directory points 511 times to one EXIF
// directory of 65,535 entries (its maker note on itself) holds no picture:
// the camera library, asked for the file's format, reads that EXIF
// directory once a pointer, for a minute of CPU. It is refused within a
// few seconds (in a child process held to a time).
TEST_F(LoaderTest, TiffOfManyPointersToOneLargeExifDirectoryIsRefusedAtOnce)
{
    const QString file = path("exif_pointers.tif");
    ASSERT_TRUE(writeFile(file, manyExifPointers(65535)));
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(15), [&] {
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(14));
        const bool refused = r.done && !r.bitmap;
        return refused && memory.GrowthMB() < 100;
    })) << "the load took past its time or opened a picture";
}

namespace {

// 16-bit grey and a second sample (an alpha) with no sample format stated,
// in the byte order `mode` ("wl" or "wb"), strips of 8 rows or tiles of
// 16 x 16, coded by `compression`, the samples side by side or (strips,
// `planesApart`) in planes apart; `grey` gets the file's grey samples, rows
// top down, as the pixels carry them.
bool writeGreyAndAlpha16(const QString& file, const char* mode, uint16_t compression, bool tiled,
                         uint16_t photometric, uint16_t predictor, uint32_t w, uint32_t h, std::vector<uint16_t>& grey,
                         bool planesApart = false)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), mode);
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 2);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planesApart ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    if (predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    std::vector<uint16_t> pixels(size_t(w) * h * 2);
    uint32_t noise = 12345;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        noise = noise * 1664525u + 1013904223u;
        pixels[2 * i] = uint16_t(i * 257 + (noise >> 20));
        pixels[2 * i + 1] = uint16_t(noise >> 7);
    }
    grey.resize(size_t(w) * h);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = pixels[2 * i];
    bool ok = true;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<uint16_t> tile(16 * 16 * 2);
        for (uint32_t ty = 0; ty < h; ty += 16)
            for (uint32_t tx = 0; tx < w; tx += 16) {
                for (uint32_t y = 0; y < 16; ++y)
                    for (uint32_t x = 0; x < 16; ++x)
                        for (unsigned s = 0; s < 2; ++s)
                            tile[(y * 16 + x) * 2 + s] =
                                tx + x < w && ty + y < h ? pixels[(size_t(ty + y) * w + tx + x) * 2 + s] : 0;
                ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uint16_t> plane(w);
        for (unsigned s = 0; s < (planesApart ? 2u : 1u); ++s)
            for (uint32_t y = 0; y < h; ++y) {
                const uint16_t* row = pixels.data() + size_t(y) * w * 2;
                if (planesApart)
                    for (uint32_t x = 0; x < w; ++x)
                        plane[x] = row[2 * x + s];
                ok = ok && TIFFWriteScanline(tif, planesApart ? plane.data() : const_cast<uint16_t*>(row), y,
                                             uint16_t(s)) >= 0;
            }
    }
    TIFFClose(tif);
    return ok;
}

} // namespace

// 16-bit grey with an alpha and no stated sample format, in either byte
// order, in strips or tiles, uncompressed or coded (the codings the one
// pass reads and those it leaves to the image library), with and without a
// predictor: each opens to the file's grey samples (turned around where
// zero is white), not to the image library's bytes of 8-bit RGBA.
TEST_F(LoaderTest, TiffGreyAndAlpha16WithoutSampleFormatOpensAsItsGrey)
{
    struct SCase {
        const char* name;
        const char* mode;
        uint16_t compression;
        bool tiled;
        uint16_t photometric, predictor;
    };
    const SCase cases[] = {
        {"le_none_strips", "wl", COMPRESSION_NONE, false, PHOTOMETRIC_MINISBLACK, PREDICTOR_NONE},
        {"be_none_tiles_white", "wb", COMPRESSION_NONE, true, PHOTOMETRIC_MINISWHITE, PREDICTOR_NONE},
        {"be_deflate_strips", "wb", COMPRESSION_ADOBE_DEFLATE, false, PHOTOMETRIC_MINISBLACK, PREDICTOR_NONE},
        {"le_deflate_tiles_predicted", "wl", COMPRESSION_ADOBE_DEFLATE, true, PHOTOMETRIC_MINISBLACK,
         PREDICTOR_HORIZONTAL},
        {"be_lzw_strips_white_predicted", "wb", COMPRESSION_LZW, false, PHOTOMETRIC_MINISWHITE, PREDICTOR_HORIZONTAL},
        {"le_packbits_tiles_white", "wl", COMPRESSION_PACKBITS, true, PHOTOMETRIC_MINISWHITE, PREDICTOR_NONE},
        {"be_packbits_strips", "wb", COMPRESSION_PACKBITS, false, PHOTOMETRIC_MINISBLACK, PREDICTOR_NONE},
    };
    constexpr uint32_t kW = 37, kH = 29;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString("ga16_%1.tif").arg(c.name));
        std::vector<uint16_t> grey;
        ASSERT_TRUE(writeGreyAndAlpha16(file, c.mode, c.compression, c.tiled, c.photometric, c.predictor, kW, kH,
                                        grey));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        EXPECT_EQ(FreeImage_GetImageType(r.bitmap), FIT_UINT16);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), kW);
        EXPECT_EQ(FreeImage_GetHeight(r.bitmap), kH);
        const uint16_t turn = c.photometric == PHOTOMETRIC_MINISWHITE ? 0xFFFF : 0;
        if (FreeImage_GetImageType(r.bitmap) == FIT_UINT16 && FreeImage_GetWidth(r.bitmap) == kW &&
            FreeImage_GetHeight(r.bitmap) == kH)
            for (uint32_t y = 0; y < kH; ++y) {
                const auto* row = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(r.bitmap, int(kH - 1 - y)));
                for (uint32_t x = 0; x < kW; ++x)
                    ASSERT_EQ(row[x], uint16_t(grey[size_t(y) * kW + x] ^ turn)) << x << ", " << y;
            }
        UnloadBitmap(r.bitmap);
        QFile::remove(file);
    }
}

// 8-bit grey and alpha over many strips (several decoders side by side):
// grey 77 carries a different alpha in every strip, grey 200 only in the
// first and last strips. The table of transparency is the image library's:
// each grey value's alpha in its last pixel in the file's order, whichever
// decoder read it.
TEST_F(LoaderTest, TiffGreyAndAlpha8TransparencyIsTheLastPixelsAcrossDecoders)
{
    constexpr uint32_t kW = 1024, kRows = 64, kStrips = 64, kH = kRows * kStrips;
    SPage p;
    p.width = kW;
    p.height = kH;
    p.bits = 8;
    p.samples = 2;
    p.photometric = PHOTOMETRIC_MINISBLACK;
    p.extra = {EXTRASAMPLE_UNASSALPHA};
    p.rowsPerStrip = kRows;
    const QString file = path("ga8_order.tif");
    TIFF* tif = openPage(file, p);
    ASSERT_TRUE(tif);
    std::vector<unsigned char> row(size_t(kW) * 2);
    for (uint32_t y = 0; y < kH; ++y) {
        const uint32_t strip = y / kRows;
        for (uint32_t x = 0; x < kW; ++x) {
            const bool marked = (strip == 0 || strip == kStrips - 1) && x == 5;
            row[2 * x] = marked ? 200 : x % 3 == 0 ? 77 : (x & 0x7F);
            row[2 * x + 1] = x % 3 == 0 ? (unsigned char)(strip * 4) : (unsigned char)(strip * 3 + x + (marked ? 9 : 0));
        }
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    TIFFClose(tif);
    FIBITMAP* own = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
    ASSERT_TRUE(own);
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetTransparencyCount(r.bitmap), FreeImage_GetTransparencyCount(own));
    ASSERT_EQ(FreeImage_GetTransparencyCount(own), 256u);
    const BYTE* mine = FreeImage_GetTransparencyTable(r.bitmap);
    const BYTE* theirs = FreeImage_GetTransparencyTable(own);
    EXPECT_EQ(theirs[77], (kStrips - 1) * 4);
    for (unsigned g = 0; g < 256; ++g)
        EXPECT_EQ(mine[g], theirs[g]) << "grey " << g;
    UnloadBitmap(r.bitmap);
    FreeImage_Unload(own);
    expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
    QFile::remove(file);
}

// A grey page in one deflate strip whose directory holds entries besides
// its layout's that change how the TIFF library reads it (image and tile
// depth), later duplicates of its layout's entries, fields of other
// pictures' kinds, or hundreds of unknown tags: the one pass decides from
// the layout's entries alone, and the page opens as the image library opens
// it all the same.
TEST_F(LoaderTest, TiffLayoutEntriesAloneAndTheWholeDirectoryOpenAlike)
{
    constexpr quint32 kW = 301, kH = 97;
    QByteArray pixels(int(kW * kH), '\0');
    uint32_t noise = 99;
    for (int i = 0; i < pixels.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        pixels[i] = char((i % kW) + (noise >> 28));
    }
    const QByteArray strip = zlibOf(pixels);
    const std::vector<STiffEntry> layout = {{256, 4, 1, kW},
                                            {257, 4, 1, kH},
                                            {258, 3, 1, 8},
                                            {259, 3, 1, COMPRESSION_ADOBE_DEFLATE},
                                            {262, 3, 1, PHOTOMETRIC_MINISBLACK},
                                            {273, 4, 1, 0},
                                            {277, 3, 1, 1},
                                            {278, 4, 1, kH},
                                            {279, 4, 1, quint32(strip.size())}};
    std::vector<STiffEntry> unknown;
    for (unsigned i = 0; i < 300; ++i)
        unknown.push_back({40000 + i, 3, 1, i});
    struct SCase {
        const char* name;
        std::vector<STiffEntry> more;
    };
    const SCase cases[] = {
        {"image_depth", {{32997, 4, 1, 2}}},
        {"tile_depth", {{32998, 4, 1, 2}}},
        {"later_compression_lzw", {{259, 3, 1, COMPRESSION_LZW}}},
        {"later_bits_16", {{258, 3, 1, 16}}},
        {"later_palette", {{262, 3, 1, PHOTOMETRIC_PALETTE}}},
        {"later_width", {{256, 4, 1, 2 * kW}}},
        {"extra_sample_on_grey", {{338, 3, 1, EXTRASAMPLE_UNASSALPHA}}},
        {"ycbcr_subsampling", {{530, 3, 2, 2 | (2u << 16)}}},
        {"predictor_horizontal", {{317, 3, 1, PREDICTOR_HORIZONTAL}}},
        {"unknown_300", unknown},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<STiffEntry> entries = layout;
        entries.insert(entries.end(), c.more.begin(), c.more.end());
        const QString file = path(QString("dir_%1.tif").arg(c.name));
        ASSERT_TRUE(writeFile(file, tiffOf(entries, 273, strip)));
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
        QFile::remove(file);
    }
}

// A grey picture of `bits` a sample and w x h pixels of noise in one
// deflate tile of tw x th, the tile's rows past the picture zeros, coded a
// band at a time (the tile is never in memory whole).
QByteArray pictureInOneLargeTile(quint32 w, quint32 h, quint32 tw, quint32 th, unsigned bits)
{
    const size_t row = (size_t(tw) * bits + 7) / 8, pictureRow = (size_t(w) * bits + 7) / 8;
    z_stream z{};
    deflateInit(&z, 6);
    QByteArray out;
    std::vector<unsigned char> band(row * 256), coded(deflateBound(&z, uLong(band.size())) + 64);
    uint32_t noise = 4242;
    for (quint32 y = 0; y < th; y += 256) {
        const quint32 rows = std::min<quint32>(256, th - y);
        std::fill(band.begin(), band.end(), 0);
        for (quint32 r = 0; r < rows && y + r < h; ++r)
            for (size_t i = 0; i < pictureRow; ++i) {
                noise = noise * 1664525u + 1013904223u;
                band[r * row + i] = (unsigned char)(noise >> 24);
            }
        z.next_in = band.data();
        z.avail_in = uInt(rows * row);
        const int flush = y + rows >= th ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = coded.data();
            z.avail_out = uInt(coded.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(coded.data()), qsizetype(coded.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return tiffOf({{256, 4, 1, w},
                   {257, 4, 1, h},
                   {258, 3, 1, bits},
                   {259, 3, 1, COMPRESSION_ADOBE_DEFLATE},
                   {262, 3, 1, PHOTOMETRIC_MINISBLACK},
                   {277, 3, 1, 1},
                   {322, 4, 1, tw},
                   {323, 4, 1, th},
                   {324, 4, 1, 0},
                   {325, 4, 1, quint32(out.size())}},
                  324, out);
}

// Pictures of 100 rows of noise in one tile of 128 MiB (4-bit grey of an
// odd width, its last byte half a pixel; 16-bit grey): only the rows that
// hold the picture are decoded into it after the tile's walk. Each opens as
// the image library opens it, within the memory of a few rows (the image
// library alone takes the tile's 128 MiB).
TEST_F(LoaderTest, TiffPictureInOneLargeTileOfOtherDepthsOpensWithoutTheTilesMemory)
{
    struct SCase {
        const char* name;
        quint32 w, h, tw, th;
        unsigned bits;
    };
    const SCase cases[] = {
        {"grey4_odd", 4093, 100, 4096, 65536, 4},
        {"grey16", 4000, 100, 4096, 16384, 16},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString("large_tile_%1.tif").arg(c.name));
        ASSERT_TRUE(writeFile(file, pictureInOneLargeTile(c.w, c.h, c.tw, c.th, c.bits)));
        {
            CPeakMemory memory;
            const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
            ASSERT_TRUE(r.done);
            ASSERT_TRUE(r.bitmap);
            EXPECT_LT(memory.GrowthMB(), 100) << "the tile's memory was taken";
            UnloadBitmap(r.bitmap);
        }
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
        QFile::remove(file);
    }
}

namespace {

// A page of w x h pixels of `samples` samples of `bits` (4, 8 or 16) each,
// side by side, in one deflate strip, gradients and fine noise, with the
// predictor `predictor` stated and the entries `more` besides.
QByteArray pageWithPredictor(quint32 w, quint32 h, unsigned bits, unsigned samples, unsigned photometric,
                             unsigned predictor, const std::vector<STiffEntry>& more = {})
{
    const size_t line = (size_t(w) * bits * samples + 7) / 8;
    QByteArray rows(int(line * h), '\0');
    uint32_t noise = 7;
    for (quint32 y = 0; y < h; ++y)
        for (size_t i = 0; i < line; ++i) {
            noise = noise * 1103515245u + 12345u;
            rows[int(y * line + i)] = char((i * 3 + y * 5 + (noise >> 16) % 4) & 0xFF);
        }
    uLongf n = compressBound(uLong(rows.size()));
    QByteArray packed(int(n), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(rows.constData()),
             uLong(rows.size()));
    packed.resize(int(n));
    std::vector<STiffEntry> entries{{256, 4, 1, w},
                                    {257, 4, 1, h},
                                    {258, 3, 1, bits},
                                    {259, 3, 1, COMPRESSION_ADOBE_DEFLATE},
                                    {262, 3, 1, photometric},
                                    {273, 4, 1, 0},
                                    {277, 3, 1, samples},
                                    {278, 4, 1, h},
                                    {279, 4, 1, quint32(packed.size())},
                                    {317, 3, 1, predictor}};
    entries.insert(entries.end(), more.begin(), more.end());
    return tiffOf(entries, 273, packed);
}

} // namespace

// A predictor the TIFF library cannot apply to the page's samples (the
// floating-point one on integers, one of no known kind, the horizontal one
// on 4-bit samples) makes every piece fail: the image library gives back a
// picture left black, with a warning. Such a page holds no picture and is
// refused; the horizontal predictor on 8- and 16-bit grey opens. So with
// CMYK pages, which the one pass leaves to the walk: the walk asks the TIFF
// library whether it applies the predictor.
TEST_F(LoaderTest, TiffPagesOfAPredictorTheTiffLibraryCannotApplyAreRefused)
{
    struct SCase {
        const char* name;
        unsigned bits, predictor;
        bool opens;
        unsigned samples = 1;
    };
    const SCase cases[] = {
        {"grey8_floating", 8, PREDICTOR_FLOATINGPOINT, false},
        {"grey16_floating", 16, PREDICTOR_FLOATINGPOINT, false},
        {"grey8_unknown", 8, 5, false},
        {"grey4_horizontal", 4, PREDICTOR_HORIZONTAL, false},
        {"grey8_horizontal", 8, PREDICTOR_HORIZONTAL, true},
        {"grey16_horizontal", 16, PREDICTOR_HORIZONTAL, true},
        {"cmyk8_floating", 8, PREDICTOR_FLOATINGPOINT, false, 4},
        {"cmyk8_unknown", 8, 5, false, 4},
        {"cmyk8_horizontal", 8, PREDICTOR_HORIZONTAL, true, 4},
        {"cmyk16_horizontal", 16, PREDICTOR_HORIZONTAL, true, 4},
    };
    for (const SCase& c : cases) {
        const QString file = path(QString("predictor_%1.tif").arg(c.name));
        const unsigned photometric = c.samples == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_MINISBLACK;
        expectLoads({c.name, pageWithPredictor(640, 600, c.bits, c.samples, photometric, c.predictor), c.opens},
                    file);
        if (c.opens)
            expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
        QFile::remove(file);
    }
}

// The sides of a TIFF's first directory are ruled on before the TIFF
// library reads it, where the file states them beyond doubt (SHORT or
// LONG). Sides the library also reads from other types (SSHORT, BYTE) are
// left to it: each page opens as the image library opens it.
TEST_F(LoaderTest, TiffSidesOfEveryTypeTheLibraryReadsOpenAsItOpensThem)
{
    struct SCase {
        const char* name;
        std::vector<STiffEntry> sides;
        quint32 w, h;
    };
    const SCase cases[] = {
        {"short", {{256, 3, 1, 640}, {257, 3, 1, 600}}, 640, 600},
        {"sshort", {{256, 8, 1, 640}, {257, 8, 1, 600}}, 640, 600},
        {"byte_height", {{256, 4, 1, 640}, {257, 1, 1, 250}}, 640, 250},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = pageWithPredictor(c.w, c.h, 8, 4, PHOTOMETRIC_SEPARATED, PREDICTOR_HORIZONTAL);
        // The two sides' entries, the first two of the sorted directory,
        // rewritten in place.
        for (size_t k = 0; k < 2; ++k) {
            QByteArray entry;
            putLe(entry, c.sides[k].tag, 2);
            putLe(entry, c.sides[k].type, 2);
            putLe(entry, c.sides[k].count, 4);
            putLe(entry, c.sides[k].value, 4);
            bytes.replace(qsizetype(10 + 12 * k), 12, entry);
        }
        const QString file = path(QString("sides_%1.tif").arg(c.name));
        ASSERT_TRUE(writeFile(file, bytes));
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
        QFile::remove(file);
    }
}

// A one-part OpenEXR file of lines (no tiled flag in its version) whose
// header carries a tile description: OpenEXR reads it by the version's
// flag, as lines, and leaves the attribute alone. The image library opens
// it, and so must the loader, with the same picture.
TEST_F(LoaderTest, OpenExrOnePartLinesWithATileDescriptionOpenAsTheImageLibraryOpensThem)
{
    const QString file = path("one_part_lines_tiles.exr");
    const int w = 640, h = 600;
    const QByteArray name = QFile::encodeName(file);
    {
        // (OpenEXR writes a file with a tile description as tiles: the
        // attribute goes in under another name, renamed below.)
        Imf::Header header(w, h);
        insertFlatChannels(header);
        header.insert("tilex", Imf::TileDescriptionAttribute(Imf::TileDescription(1024, 1024)));
        Imf::OutputFile out(name.constData(), header);
        writeFlatLines(out, w, h);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(QByteArray("tilex\0tiledesc", 14));
    ASSERT_GT(at, 0);
    bytes[at + 4] = 's';
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    expectOpensAsTheLibraryOpensIt(file, FIF_EXR);
}

// 16-bit grey and an alpha of no stated sample format in planes apart: the
// image library gives the same bytes of 8-bit RGBA as for the samples side
// by side, and the page opens to its grey samples as that one does.
TEST_F(LoaderTest, TiffGreyAndAlpha16InPlanesApartWithoutSampleFormatOpensAsItsGrey)
{
    constexpr uint32_t kW = 640, kH = 600;
    const QString apart = path("ga16_planes_apart.tif"), together = path("ga16_side_by_side.tif");
    std::vector<uint16_t> grey, same;
    ASSERT_TRUE(writeGreyAndAlpha16(apart, "wl", COMPRESSION_ADOBE_DEFLATE, false, PHOTOMETRIC_MINISBLACK,
                                    PREDICTOR_NONE, kW, kH, grey, true));
    ASSERT_TRUE(writeGreyAndAlpha16(together, "wl", COMPRESSION_ADOBE_DEFLATE, false, PHOTOMETRIC_MINISBLACK,
                                    PREDICTOR_NONE, kW, kH, same));
    FIBITMAP* apartOwn = FreeImage_Load(FIF_TIFF, QFile::encodeName(apart).constData(), 0);
    FIBITMAP* togetherOwn = FreeImage_Load(FIF_TIFF, QFile::encodeName(together).constData(), 0);
    EXPECT_TRUE(samePicture(apartOwn, togetherOwn)) << "the image library reads the two alike";
    FreeImage_Unload(apartOwn);
    FreeImage_Unload(togetherOwn);
    const SLoadResult r = loadWithin(apart, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetImageType(r.bitmap), FIT_UINT16) << "opened as the image library's bytes of RGBA";
    ASSERT_EQ(FreeImage_GetWidth(r.bitmap), kW);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), kH);
    for (uint32_t y = 0; y < kH; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(r.bitmap, int(kH - 1 - y)));
        for (uint32_t x = 0; x < kW; ++x)
            ASSERT_EQ(row[x], grey[size_t(y) * kW + x]) << x << ", " << y;
    }
    UnloadBitmap(r.bitmap);
}

// A file of one part of deep lines (R, G, B, A and Z, one sample a pixel):
// the image library composites it into a flat picture where OpenEXR reads
// its chunks through the library's stream (ZIPS counts of lines up to
// 16,384 pixels) and refuses it otherwise. The loader takes what the
// library opens, to the same picture, and refuses what it does not.
TEST_F(LoaderTest, OpenExrOnePartDeepLinesOpenAsTheImageLibraryOpensThem)
{
    const Imf::Compression codings[] = {Imf::ZIPS_COMPRESSION, Imf::RLE_COMPRESSION, Imf::NO_COMPRESSION};
    for (const Imf::Compression coding : codings) {
        SCOPED_TRACE(int(coding));
        const QString file = path(QString("one_part_deep_%1.exr").arg(int(coding)));
        const QByteArray name = QFile::encodeName(file);
        {
            Imf::Header header(640, 600);
            header.compression() = coding;
            header.setType(Imf::DEEPSCANLINE);
            insertDeepChannels(header);
            Imf::DeepScanLineOutputFile out(name.constData(), header);
            writeDeepSamples(out, 640, 600, false);
        }
        FIBITMAP* own = FreeImage_Load(FIF_EXR, name.constData(), 0);
        const bool opens = own != nullptr;
        if (own)
            FreeImage_Unload(own);
        EXPECT_EQ(CLoadThread::SafeToLoad(name, FIF_EXR), opens);
        if (opens)
            expectOpensAsTheLibraryOpensIt(file, FIF_EXR);
        QFile::remove(file);
    }
}

// A file of one part of deep lines written in decreasing order opens as
// the image library opens it; the same file with its line order set to
// random (which OpenEXR writes for tiles alone) is refused, as the image
// library refuses it, without the picture's memory.
TEST_F(LoaderTest, OpenExrOnePartDeepLinesOfEachLineOrderOpenAsTheImageLibraryOpensThem)
{
    const QString file = path("one_part_deep_decreasing.exr");
    const QByteArray name = QFile::encodeName(file);
    {
        Imf::Header header(640, 600);
        header.compression() = Imf::ZIPS_COMPRESSION;
        header.lineOrder() = Imf::DECREASING_Y;
        header.setType(Imf::DEEPSCANLINE);
        insertDeepChannels(header);
        Imf::DeepScanLineOutputFile out(name.constData(), header);
        writeDeepSamples(out, 640, 600, false);
    }
    expectOpensAsTheLibraryOpensIt(file, FIF_EXR);
    QByteArray bytes = readFile(file);
    const QByteArray attribute("lineOrder\0lineOrder\0", 20);
    const qsizetype at = bytes.indexOf(attribute);
    ASSERT_GT(at, 0);
    bytes[at + attribute.size() + 4] = char(Imf::RANDOM_Y);
    ASSERT_TRUE(writeFile(file, bytes));
    FIBITMAP* own = FreeImage_Load(FIF_EXR, name.constData(), 0);
    EXPECT_EQ(own, nullptr);
    if (own)
        FreeImage_Unload(own);
    expectLoads({"random", bytes, false}, file);
    QFile::remove(file);
}

// A walked page with a predictor whose directory holds a field of a value
// out of its range (a resolution unit of 0 or 4, an orientation of 0): the
// TIFF library reports the value as it reads the directory, ignores the
// field and reads the page. The image library opens it, and so must the
// loader, with the same picture; the predictor's question is about the
// page's samples alone.
TEST_F(LoaderTest, WalkedTiffPagesWithAPredictorAndAFieldOutOfRangeOpenAsTheImageLibraryOpensThem)
{
    struct SCase {
        const char* name;
        STiffEntry field;
    };
    const SCase cases[] = {
        {"resolution_unit_4", {296, 3, 1, 4}},
        {"resolution_unit_0", {296, 3, 1, 0}},
        {"orientation_0", {274, 3, 1, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString("walked_predictor_%1.tif").arg(c.name));
        ASSERT_TRUE(writeFile(file, pageWithPredictor(640, 600, 8, 4, PHOTOMETRIC_SEPARATED, PREDICTOR_HORIZONTAL,
                                                      {c.field})));
        expectOpensAsTheLibraryOpensIt(file, FIF_TIFF);
        QFile::remove(file);
    }
}
