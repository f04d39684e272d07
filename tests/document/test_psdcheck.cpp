// Photoshop files: the structures FreeImage's PSD reader crashes on, hangs in
// or takes gigabytes for are refused before it reads them; the PSD files it
// reads (FreeImage's own and hand-built ones of every kind) load as before.

#include "documentfixture.h"

#include "document/series/exposureseries.h"
#include "document/loader/imageloader.h"
#include "document/loader/psdcheck.h"

#include <QFile>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {

void be16(QByteArray& out, quint64 v)
{
    out.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
}

void be32(QByteArray& out, quint64 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xFF));
}

void be64(QByteArray& out, quint64 v)
{
    for (int s = 56; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xFF));
}

void setBe(QByteArray& bytes, int at, int width, quint64 v)
{
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        bytes[at + i] = char(v & 0xFF);
}

// PackBits as Photoshop writes it: runs of 2 to 128 equal bytes, literals of
// up to 128 bytes.
QByteArray packBits(const QByteArray& row)
{
    QByteArray out;
    int i = 0;
    const int n = int(row.size());
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run > 1) {
            out.append(char(257 - run)).append(row[i]);
            i += run;
            continue;
        }
        int lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && row[i + lit + 1] == row[i + lit]))
            ++lit;
        out.append(char(lit - 1)).append(row.mid(i, lit));
        i += lit;
    }
    return out;
}

// An image resource block: "8BIM", id, empty name, length, data (padded).
QByteArray resource(unsigned id, const QByteArray& data)
{
    QByteArray r("8BIM");
    be16(r, id);
    be16(r, 0);
    be32(r, quint64(data.size()));
    r += data;
    if (data.size() & 1)
        r.append('\0');
    return r;
}

// A small JPEG file written by FreeImage.
QByteArray tinyJpeg(const QString& dir)
{
    const QString file = dir + "/thumb.jpg";
    FIBITMAP* b = FreeImage_Allocate(4, 3, 24);
    FreeImage_Save(FIF_JPEG, b, QFile::encodeName(file).constData(), 0);
    FreeImage_Unload(b);
    return readFile(file);
}

// A thumbnail resource's data: the 28-byte header, then the pixels.
QByteArray thumbnail(quint64 format, quint64 w, quint64 h, quint64 rowBytes, quint64 bpp, const QByteArray& pixels)
{
    QByteArray t;
    be32(t, format);
    be32(t, w);
    be32(t, h);
    be32(t, rowBytes);
    be32(t, rowBytes * h);
    be32(t, quint64(pixels.size()));
    be16(t, bpp);
    be16(t, 1);
    return t + pixels;
}

// A Photoshop file: header, colour mode data, image resources, layer and
// mask section, image data (raw or RLE, sample values from the position).
struct SPsd {
    unsigned version = 1; // 2: PSB
    quint64 channels = 3, height = 6, width = 7, depth = 8, mode = 3;
    unsigned compression = 0;
    QByteArray colourData, resources, layers;

    // One channel's row y, as stored.
    QByteArray row(quint64 c, quint64 y) const
    {
        QByteArray r;
        const quint64 bytes = (width * depth + 7) / 8;
        for (quint64 x = 0; x < bytes; ++x)
            r.append(char(((x * 3 + y * 5 + c * 40 + 1) / 2) & 0xFF));
        return r;
    }
    // Every row packed, channel by channel.
    std::vector<QByteArray> packedRows() const
    {
        std::vector<QByteArray> rows;
        for (quint64 c = 0; c < channels; ++c)
            for (quint64 y = 0; y < height; ++y)
                rows.push_back(packBits(row(c, y)));
        return rows;
    }
    // Everything up to the image data.
    QByteArray head() const
    {
        QByteArray out("8BPS");
        be16(out, version);
        out.append(QByteArray(6, '\0'));
        be16(out, channels);
        be32(out, height);
        be32(out, width);
        be16(out, depth);
        be16(out, mode);
        be32(out, quint64(colourData.size()));
        out += colourData;
        be32(out, quint64(resources.size()));
        out += resources;
        if (version == 2)
            be64(out, quint64(layers.size()));
        else
            be32(out, quint64(layers.size()));
        out += layers;
        be16(out, compression);
        return out;
    }
    // The RLE byte-count table and packed data of the given rows.
    QByteArray rle(const std::vector<QByteArray>& rows) const
    {
        QByteArray counts, data;
        for (const QByteArray& r : rows) {
            if (version == 2)
                be32(counts, quint64(r.size()));
            else
                be16(counts, quint64(r.size()));
            data += r;
        }
        return counts + data;
    }
    QByteArray bytes() const
    {
        QByteArray out = head();
        if (compression == 1)
            return out + rle(packedRows());
        for (quint64 c = 0; c < channels; ++c)
            for (quint64 y = 0; y < height; ++y)
                out += row(c, y);
        return out;
    }
};

// A layer and mask section with one 3 x 2 layer of three channels, raw or
// RLE, lengths of 4 bytes (8 in a PSB file where the format says so).
QByteArray layerSection(unsigned version, unsigned compression, quint64 depth = 8)
{
    auto length = [version](QByteArray& out, quint64 v) { version == 2 ? be64(out, v) : be32(out, v); };
    const quint64 w = 3, h = 2, bytes = depth / 8;
    QByteArray record, channelData;
    be32(record, 0);
    be32(record, 0);
    be32(record, h);
    be32(record, w);
    be16(record, 3);
    for (unsigned c = 0; c < 3; ++c) {
        const QByteArray raw(int(w * h * bytes), char(c * 30 + 1));
        QByteArray cd;
        be16(cd, compression);
        if (compression == 0) {
            cd += raw;
        } else {
            QByteArray counts, rows;
            for (quint64 y = 0; y < h; ++y) {
                const QByteArray p = packBits(raw.mid(int(y * w * bytes), int(w * bytes)));
                be16(counts, quint64(p.size()));
                rows += p;
            }
            cd += counts + rows;
        }
        be16(record, c);
        length(record, quint64(cd.size()));
        channelData += cd;
    }
    record += QByteArray("8BIMnorm");
    record.append(char(255)).append('\0').append('\0').append('\0');
    QByteArray extra;
    be32(extra, 0);
    be32(extra, 0);
    extra.append(char(5)).append("layer").append('\0').append('\0');
    be32(record, quint64(extra.size()));
    record += extra;
    QByteArray info;
    be16(info, 1);
    info += record + channelData;
    if (info.size() & 1)
        info.append('\0');
    QByteArray section;
    length(section, quint64(info.size()));
    section += info;
    be32(section, 0); // no global layer mask
    return section;
}

// A resolution resource's data: 72 dpi both ways.
QByteArray resolution()
{
    QByteArray r;
    be32(r, 72u << 16);
    be16(r, 1);
    be16(r, 1);
    be32(r, 72u << 16);
    be16(r, 1);
    be16(r, 1);
    return r;
}

// A small EXIF block (big-endian TIFF, one directory with the camera make).
QByteArray exifBlock()
{
    QByteArray e("MM\0*", 4);
    be32(e, 8);
    be16(e, 1);
    be16(e, 0x010F);
    be16(e, 2);
    be32(e, 6);
    be32(e, 26);
    be32(e, 0);
    e += QByteArray("Cam01\0", 6);
    return e;
}

// Runs fn on a thread of its own and waits for it at most 30 seconds: a
// check (or load) that never returns is left behind instead of hanging the
// test run. Empty when it did not return in time.
template <typename T, typename Fn>
std::optional<T> within(Fn fn)
{
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    std::thread([fn, promise] { promise->set_value(fn()); }).detach();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

FIBITMAP* loadThroughLoader(const QString& file)
{
    CImageLoader loader;
    loader.Enqueue(file, true);
    loader.Load();
    return loader.m_vecBitmaps.empty() ? nullptr : loader.m_vecBitmaps[0];
}

// Everything of the bitmap a caller can see, compared with FreeImage's.
void expectSameBitmap(FIBITMAP* own, FIBITMAP* reference)
{
    ASSERT_NE(own, nullptr);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(FreeImage_GetImageType(own), FreeImage_GetImageType(reference));
    ASSERT_EQ(FreeImage_GetBPP(own), FreeImage_GetBPP(reference));
    ASSERT_EQ(FreeImage_GetWidth(own), FreeImage_GetWidth(reference));
    ASSERT_EQ(FreeImage_GetHeight(own), FreeImage_GetHeight(reference));
    ASSERT_EQ(FreeImage_GetPitch(own), FreeImage_GetPitch(reference));
    EXPECT_EQ(FreeImage_GetColorsUsed(own), FreeImage_GetColorsUsed(reference));
    if (FreeImage_GetColorsUsed(own)) {
        EXPECT_EQ(std::memcmp(FreeImage_GetPalette(own), FreeImage_GetPalette(reference),
                              FreeImage_GetColorsUsed(own) * sizeof(RGBQUAD)),
                  0);
    }
    const size_t lineBytes = FreeImage_GetLine(own);
    for (unsigned y = 0; y < FreeImage_GetHeight(own); ++y)
        ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(own, int(y)), FreeImage_GetScanLine(reference, int(y)), lineBytes),
                  0)
            << "row " << y;
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(own), FreeImage_GetDotsPerMeterX(reference));
    EXPECT_EQ(FreeImage_GetICCProfile(own)->size, FreeImage_GetICCProfile(reference)->size);
    EXPECT_EQ(FreeImage_GetThumbnail(own) != nullptr, FreeImage_GetThumbnail(reference) != nullptr);
}

using PsdLoaderTest = DocumentTest;

// Each structure below made FreeImage 3.18's PSD reader (its header load or
// its full load) write or read outside its buffers, crash, take gigabytes or
// never return, from a file of a few hundred bytes (found by fuzzing under
// AddressSanitizer). Each file is refused before FreeImage sees it; the
// series reports it as a file that could not be loaded.
TEST_F(PsdLoaderTest, StructuresFreeImageCrashesOnAreRefusedBeforeItReadsThem)
{
    const QByteArray jpeg = tinyJpeg(dir.path());
    ASSERT_FALSE(jpeg.isEmpty());
    // The JPEG with its frame header declaring 65000 x 65000 pixels.
    QByteArray hugeJpeg = jpeg;
    for (int i = 0; i + 9 < hugeJpeg.size(); ++i)
        if (quint8(hugeJpeg[i]) == 0xFF && quint8(hugeJpeg[i + 1]) == 0xC0) {
            setBe(hugeJpeg, i + 5, 2, 65000);
            setBe(hugeJpeg, i + 7, 2, 65000);
            break;
        }

    auto raw = [](auto&& change) {
        SPsd p;
        change(p);
        return p.bytes();
    };
    auto rle = [](auto&& change) {
        SPsd p;
        p.compression = 1;
        change(p);
        return p.bytes();
    };
    // The RLE file with the first row replaced (the others as packed).
    auto rleRow = [](const QByteArray& first) {
        SPsd p;
        p.compression = 1;
        std::vector<QByteArray> rows = p.packedRows();
        rows[0] = first;
        return p.head() + p.rle(rows);
    };
    // The file with the length of its first image resource set to `length`
    // (its bytes kept in place).
    auto resourceLength = [](const QByteArray& data, unsigned id, quint64 length) {
        SPsd p;
        p.resources = resource(id, data);
        QByteArray b = p.bytes();
        setBe(b, 26 + 4 + 4 + 8, 4, length);
        return b;
    };
    const QByteArray literal7 = QByteArray(1, char(6)) + QByteArray(7, '\x11');

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        // Header: FreeImage takes any bit depth and sizes its rows by it.
        {"bit depth 12, raw (heap overflow)", raw([](SPsd& p) { p.depth = 12; })},
        {"bit depth 9, RLE (heap overflow)", rle([](SPsd& p) { p.depth = 9; })},
        {"65535 channels, RLE (16 GB allocation)", rle([](SPsd& p) {
             p.channels = 65535;
             p.height = 2;
             p.width = 3;
         })},
        {"width 0xFFFFFFFF (header load says 1 x 1, full load crashes)", [&] {
             QByteArray b = SPsd().bytes();
             setBe(b, 18, 4, 0xFFFFFFFFu);
             return b;
         }()},
        {"height 0xFFFFFFFF", [&] {
             QByteArray b = SPsd().bytes();
             setBe(b, 14, 4, 0xFFFFFFFFu);
             return b;
         }()},
        // Layer and mask section shorter than its layer information.
        {"layer section of 4 bytes around longer layer information (negative copy)", [&] {
             SPsd p;
             p.layers = layerSection(1, 0);
             QByteArray b = p.bytes();
             setBe(b, 26 + 4 + 4, 4, 4);
             return b;
         }()},
        // Image resources.
        {"thumbnail resource of 3 bytes (never returns)",
         resourceLength(thumbnail(1, 4, 3, 12, 24, jpeg), 1036, 3)},
        {"old-style thumbnail resource of 3 bytes (never returns)",
         resourceLength(thumbnail(1, 4, 3, 12, 24, jpeg), 1033, 3)},
        {"JPEG thumbnail of 65000 x 65000 pixels (12 GB allocation)", raw([&](SPsd& p) {
             p.resources = resource(1036, thumbnail(1, 4, 3, 12, 24, hugeJpeg));
         })},
        {"undecodable JPEG thumbnail ending in a resource header that reaches into the layer section (heap overflow)",
         [] {
             // FreeImage's JPEG decoder gives up on the thumbnail; FreeImage
             // then reads the "8BIM" block whose header ends the thumbnail,
             // its data (a raw thumbnail of 49 bits a pixel) taken from the
             // layer section.
             QByteArray nested("8BIM");
             be16(nested, 1036);
             be16(nested, 0);
             SPsd p;
             const QByteArray notJpeg = QByteArray(2, '\x03') + QByteArray(30, '\0');
             p.resources = resource(1036, thumbnail(1, 4, 3, 12, 24, notJpeg + nested));
             p.layers = thumbnail(3, 4, 0x7FFF, 12, 49, QByteArray(631, '\0'));
             return p.head() + QByteArray(126, '\0');
         }()},
        {"raw thumbnail with rows shorter than its width (heap overflow)", raw([](SPsd& p) {
             p.resources = resource(1036, thumbnail(0, 4, 3, 4, 24, QByteArray(36, '\x40')));
         })},
        {"raw thumbnail of 17 bits a pixel (heap overflow)", raw([](SPsd& p) {
             p.resources = resource(1036, thumbnail(0, 4, 3, 12, 17, QByteArray(36, '\x40')));
         })},
        {"resource of another signature holding a raw thumbnail with short rows (heap overflow)", raw([](SPsd& p) {
             const QByteArray inner = resource(1036, thumbnail(0, 4, 3, 4, 24, QByteArray(36, '\x40')));
             p.resources = QByteArray("meta");
             be16(p.resources, 0x2078);
             be16(p.resources, 0);
             be32(p.resources, quint64(inner.size()));
             p.resources += inner;
         })},
        {"resource 1059 (\"EXIF data 3\") holding an EXIF block (assertion: the program aborts)",
         raw([](SPsd& p) { p.resources = resource(1059, exifBlock()); })},
        {"EXIF block of a 4-byte TIFF header (crash)",
         raw([](SPsd& p) { p.resources = resource(1058, QByteArray("II*\0", 4)); })},
        {"EXIF block whose first directory counts 65535 entries (crash)", raw([](SPsd& p) {
             QByteArray e("MM\0*", 4);
             be32(e, 8);
             be16(e, 0xFFFF);
             e += QByteArray(12, '\0');
             p.resources = resource(1058, e);
         })},
        // RLE image data.
        {"RLE row whose literal needs more bytes than its count (negative copy)",
         rleRow(QByteArray("\x06\x01\x02", 3))},
        {"RLE row ending in a run without its byte (negative copy)", rleRow(literal7 + QByteArray(1, '\xFE'))},
        {"RLE row going on after it overflowed (negative copy)",
         rleRow(literal7 + QByteArray("\xFE\x01\xFE\x02", 4))},
        {"RLE row of two 128-byte runs in a 7-byte row (negative copy)", rleRow(QByteArray("\x81\x55\x81\x66", 4))},
        {"RLE rows past the end of the file (stale buffer unpacked)", [&] {
             SPsd p;
             p.compression = 1;
             std::vector<QByteArray> rows = p.packedRows();
             rows.back() = QByteArray("\xFA\x09", 2) + QByteArray(12, '\0');
             const QByteArray whole = p.head() + p.rle(rows);
             return whole.left(whole.size() - 12);
         }()},
        {"RLE byte-count table past the end of the file", [&] {
             SPsd p;
             p.compression = 1;
             return p.head() + QByteArray(3, '\0');
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("damaged.psd");
        ASSERT_TRUE(writeFile(file, c.bytes));
        const QByteArray p = QFile::encodeName(file);
        ASSERT_EQ(CLoadThread::ReadableFormat(p), FIF_PSD);
        EXPECT_FALSE(PsdSafeForFreeImage(p.constData(), CLoadThread::kMaxPixels));
        const std::optional<bool> safe = within<bool>([p] { return CLoadThread::SafeToLoad(p, FIF_PSD); });
        EXPECT_TRUE(safe.has_value()) << "the check never returned";
        EXPECT_FALSE(safe.value_or(true));
        // A file let through here would crash the test run in its load.
        if (safe.value_or(true))
            continue;
        const std::optional<FIBITMAP*> loaded = within<FIBITMAP*>([file] { return loadThroughLoader(file); });
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, nullptr);
    }

    // Through the series: the load error and nothing else.
    const QString file = path("depth12.psd");
    ASSERT_TRUE(writeFile(file, cases[0].bytes));
    const std::vector<QString> errors = errorsOfRefusedSeries(progress, file);
    EXPECT_EQ(errors, std::vector<QString>{"depth12.psd: Datei konnte nicht geladen werden."});
}

// The PSD files FreeImage reads, of every kind it reads: each passes the
// check and the loader gives the very bitmap FreeImage_Load gives.
TEST_F(PsdLoaderTest, ValidPsdFilesLoadAsFreeImageReadsThem)
{
    struct Case {
        QString name;
        QByteArray bytes;
    };
    std::vector<Case> cases;

    // Written by FreeImage: 8- and 16-bit RGB and RGBA, 16-bit and float
    // greyscale, float RGB(A), CMYK, PSB, RLE; one with an ICC profile,
    // IPTC, XMP and a thumbnail.
    auto fill = [](FIBITMAP* b) {
        for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y) {
            BYTE* line = FreeImage_GetScanLine(b, int(y));
            for (unsigned x = 0; x < FreeImage_GetPitch(b); ++x)
                line[x] = BYTE((x * 7 + y * 13) ^ (x >> 3));
        }
    };
    struct Written {
        const char* name;
        FREE_IMAGE_TYPE type;
        int bpp;
        int flags;
    };
    const Written written[] = {
        {"rgb8", FIT_BITMAP, 24, 0},          {"rgba8", FIT_BITMAP, 32, 0},
        {"rgb16", FIT_RGB16, 48, 0},          {"rgba16", FIT_RGBA16, 64, 0},
        {"grey16", FIT_UINT16, 16, 0},        {"rgbf", FIT_RGBF, 96, 0},
        {"rgbaf", FIT_RGBAF, 128, 0},         {"rgb8-rle", FIT_BITMAP, 24, PSD_RLE},
        {"rgb16-rle", FIT_RGB16, 48, PSD_RLE}, {"cmyk8", FIT_BITMAP, 32, PSD_CMYK},
        {"cmyk16", FIT_RGBA16, 64, PSD_CMYK}, {"psb", FIT_BITMAP, 24, PSD_PSB},
        {"psb-rle", FIT_BITMAP, 24, PSD_PSB | PSD_RLE},
    };
    for (const Written& w : written) {
        FIBITMAP* b = FreeImage_AllocateT(w.type, 17, 11, w.bpp);
        fill(b);
        FreeImage_SetDotsPerMeterX(b, 11811);
        FreeImage_SetDotsPerMeterY(b, 11811);
        if (std::string(w.name) == "rgb8") {
            BYTE icc[600];
            for (int i = 0; i < 600; ++i)
                icc[i] = BYTE(i);
            FreeImage_CreateICCProfile(b, icc, 600);
            FreeImage_SetMetadataKeyValue(FIMD_IPTC, b, "Caption-Abstract", "a caption");
            FIBITMAP* t = FreeImage_Allocate(8, 6, 24);
            fill(t);
            FreeImage_SetThumbnail(b, t);
            FreeImage_Unload(t);
        }
        const QString file = path(QString("written-%1.psd").arg(w.name));
        ASSERT_TRUE(save(b, FIF_PSD, file, w.flags)) << w.name;
        cases.push_back({QString("written-") + w.name, readFile(file)});
    }

    // Built here: every colour mode and depth FreeImage reads, raw and RLE,
    // PSD and PSB, with image resources (resolution, EXIF, IPTC, XMP, an
    // odd-length one, JPEG and raw thumbnails) and with a layer.
    const QByteArray jpeg = tinyJpeg(dir.path());
    struct Kind {
        quint64 mode, channels, depth;
    };
    const Kind kinds[] = {{0, 1, 1},  {1, 1, 8},  {1, 2, 8}, {1, 1, 16}, {1, 1, 32}, {2, 1, 8},
                          {3, 3, 8},  {3, 4, 8},  {3, 5, 8}, {3, 3, 16}, {3, 4, 16}, {3, 3, 32},
                          {4, 4, 8},  {4, 5, 8},  {4, 4, 16}, {7, 3, 8}, {8, 1, 8},  {9, 3, 8},
                          {9, 3, 16}};
    for (unsigned version : {1u, 2u})
        for (unsigned compression : {0u, 1u})
            for (const Kind& k : kinds) {
                if (compression == 1 && k.depth == 32)
                    continue; // FreeImage reads no RLE-packed 32-bit data
                SPsd p;
                p.version = version;
                p.compression = compression;
                p.mode = k.mode;
                p.channels = k.channels;
                p.depth = k.depth;
                if (k.mode == 2)
                    for (int i = 0; i < 768; ++i)
                        p.colourData.append(char(i * 7));
                if (k.mode == 8)
                    p.colourData = QByteArray(16, '\0');
                cases.push_back({QString("built-v%1-c%2-m%3-ch%4-d%5")
                                     .arg(version)
                                     .arg(compression)
                                     .arg(k.mode)
                                     .arg(k.channels)
                                     .arg(k.depth),
                                 p.bytes()});
            }
    for (unsigned compression : {0u, 1u}) {
        SPsd p;
        p.compression = compression;
        p.resources = resource(1005, resolution()) + resource(1058, exifBlock()) +
                      resource(1028, QByteArray("\x1c\x02\x00\x00\x02\x00\x04\x1c\x02\x78\x00\x05hello", 17)) +
                      resource(1060, QByteArray("<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>")) +
                      resource(1041, QByteArray(1, '\1')) + resource(1036, thumbnail(1, 4, 3, 12, 24, jpeg));
        cases.push_back({QString("built-resources-c%1").arg(compression), p.bytes()});
        p.resources = resource(1033, thumbnail(0, 4, 3, 12, 24, QByteArray(36, '\x40')));
        cases.push_back({QString("built-raw-thumbnail-c%1").arg(compression), p.bytes()});
        for (unsigned version : {1u, 2u})
            for (quint64 depth : {8u, 16u}) {
                SPsd l;
                l.version = version;
                l.compression = compression;
                l.depth = depth;
                l.layers = layerSection(version, compression, depth);
                cases.push_back({QString("built-layer-v%1-c%2-d%3").arg(version).arg(compression).arg(depth),
                                 l.bytes()});
            }
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = path(c.name + ".psd");
        ASSERT_TRUE(writeFile(file, c.bytes));
        const QByteArray p = QFile::encodeName(file);
        FIBITMAP* reference = FreeImage_Load(FIF_PSD, p.constData(), 0);
        ASSERT_NE(reference, nullptr) << "FreeImage no longer reads this file";
        EXPECT_TRUE(PsdSafeForFreeImage(p.constData(), CLoadThread::kMaxPixels));
        FIBITMAP* own = loadThroughLoader(file);
        expectSameBitmap(own, reference);
        if (own)
            FreeImage_Unload(own);
        FreeImage_Unload(reference);
    }
}

// The check's limits, at their edges: the largest side of each form, the
// program's pixel limit, a file cut anywhere before its image data.
TEST(PsdCheck, LimitsAndCutFiles)
{
    auto withSize = [](unsigned version, quint64 w, quint64 h) {
        SPsd p;
        p.version = version;
        p.width = w;
        p.height = h;
        p.channels = 1;
        p.mode = 1;
        return p.bytes();
    };
    struct Case {
        unsigned version;
        quint64 w, h;
        unsigned long long maxPixels;
        bool safe;
    };
    const Case cases[] = {
        {1, 30000, 1, CLoadThread::kMaxPixels, true},   {1, 30001, 1, CLoadThread::kMaxPixels, false},
        {2, 300000, 1, CLoadThread::kMaxPixels, true},  {2, 300001, 1, CLoadThread::kMaxPixels, false},
        {1, 0, 1, CLoadThread::kMaxPixels, false},      {1, 1, 0, CLoadThread::kMaxPixels, false},
        {1, 100, 100, 10000, true},                     {1, 100, 101, 10000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + ": " + std::to_string(c.w) + " x " + std::to_string(c.h));
        const QByteArray b = withSize(c.version, c.w, c.h);
        EXPECT_EQ(PsdBytesSafeForFreeImage(reinterpret_cast<const unsigned char*>(b.constData()), size_t(b.size()),
                                           c.maxPixels),
                  c.safe);
    }
    // Cut anywhere: refused (a raw file cut in its pixels too: FreeImage
    // takes the whole bitmap first and leaves empty what the file lacks);
    // the whole file passes.
    SPsd p;
    p.resources = resource(1005, resolution());
    const QByteArray whole = p.bytes();
    const int head = int(p.head().size());
    for (int n = 0; n < int(whole.size()); ++n)
        EXPECT_FALSE(PsdBytesSafeForFreeImage(reinterpret_cast<const unsigned char*>(whole.constData()), size_t(n),
                                              CLoadThread::kMaxPixels))
            << n << " bytes";
    EXPECT_GT(whole.size(), head);
    EXPECT_TRUE(PsdBytesSafeForFreeImage(reinterpret_cast<const unsigned char*>(whole.constData()),
                                         size_t(whole.size()), CLoadThread::kMaxPixels));
    EXPECT_TRUE(PsdSafeForFreeImage("/nonexistent/file.psd", CLoadThread::kMaxPixels));
}

} // namespace
