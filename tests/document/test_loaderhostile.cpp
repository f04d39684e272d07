// Hostile files crafted against the loader's walks where they read less
// than the decoding library: GIF files whose extensions and later frames
// the image library walks and keeps at great cost, OpenEXR files whose
// chunks or tiles are larger than the walk's scratch, TIFF files whose
// tiles are far larger than their picture.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/codingfloors.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/mappedfile.h"
#include "document/series/exposure.h"

#include <QFile>

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfTiledRgbaFile.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace loadertest;

namespace {

// The LZW data of `pixels` pixels of colour index `value` at code size 8,
// every code a literal, the table cleared before its codes grow past 9 bits.
QByteArray literalLzw(int pixels, int value)
{
    QByteArray out;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](unsigned code) {
        bits |= code << held;
        for (held += 9; held >= 8; held -= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
        }
    };
    put(256);
    for (int i = 0, run = 0; i < pixels; ++i) {
        put(unsigned(value));
        if (++run == 254) {
            put(256);
            run = 0;
        }
    }
    put(257);
    if (held > 0)
        out.append(char(bits & 0xFF));
    return out;
}

QByteArray subBlocks(const QByteArray& data)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out += char(block.size()) + block;
    }
    return out + '\0';
}

// The LZW data at code size 8 of `pixels` literal codes of colour `value`,
// the table growing with them (codes of up to 12 bits, cleared when it is
// full); before the literal numbered `first` of each run, `second` clear
// codes in a row.
QByteArray lzwWithClearRuns(int pixels, int value, const std::vector<std::pair<int, int>>& runs)
{
    QByteArray out;
    quint32 bits = 0;
    int held = 0;
    unsigned width = 9, next = 258;
    bool first = true;
    const auto put = [&](unsigned code) {
        bits |= code << held;
        for (held += int(width); held >= 8; held -= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
        }
    };
    const auto clear = [&] {
        put(256);
        width = 9;
        next = 258;
        first = true;
    };
    clear();
    for (int i = 0; i < pixels; ++i) {
        for (const auto& [at, count] : runs)
            if (at == i)
                for (int k = 0; k < count; ++k)
                    clear();
        put(unsigned(value));
        if (!first && ++next < 4096 && (next & ((1u << width) - 1)) == 0)
            ++width;
        first = false;
        if (next >= 4095)
            clear();
    }
    for (const auto& [at, count] : runs)
        if (at == pixels)
            for (int k = 0; k < count; ++k)
                clear();
    put(257);
    if (held > 0)
        out.append(char(bits & 0xFF));
    return out;
}

// An image block: its descriptor at (left, top) of w x h, a local colour
// table of 256 greys where `local`, interlaced where asked; code size 8,
// the literal codes of every pixel of colour `value`.
QByteArray gifImage(quint16 left, quint16 top, quint16 w, quint16 h, int value, bool local = false,
                    bool interlaced = false)
{
    QByteArray f(1, '\x2C');
    putLe(f, left, 2);
    putLe(f, top, 2);
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += char((local ? 0x87 : 0) | (interlaced ? 0x40 : 0));
    if (local)
        for (int i = 0; i < 256; ++i)
            f += QByteArray(3, char(i));
    return f + char(8) + subBlocks(literalLzw(int(w) * h, value));
}

// A GIF89a header of a w x h screen with a global table of 256 colours
// (index i: i, 255 - i, i / 2).
QByteArray gifScreen(quint16 w, quint16 h)
{
    QByteArray f("GIF89a");
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += QByteArray("\xF7\x00\x00", 3);
    for (int i = 0; i < 256; ++i) {
        f += char(i);
        f += char(255 - i);
        f += char(i / 2);
    }
    return f;
}

// A graphic control extension: transparent index `transparent` (none: -1).
QByteArray gifControl(int transparent)
{
    QByteArray f("\x21\xF9\x04", 3);
    f += char(transparent >= 0 ? 1 : 0);
    f += QByteArray("\x0A\x00", 2);
    f += char(transparent >= 0 ? transparent : 0);
    return f + '\0';
}

// The image library's own decode of a file's bytes (null where it refuses
// them).
FIBITMAP* libraryDecode(const QByteArray& bytes)
{
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())),
                                            DWORD(bytes.size()));
    FIBITMAP* b = FreeImage_LoadFromMemory(FIF_GIF, memory, 0);
    FreeImage_CloseMemory(memory);
    return b;
}

} // namespace

// The image library walks every block of a GIF file as it opens it (a
// seek and a read of its file a sub-block) and keeps each comment as a tag
// of its own: a 600 x 600 picture after a million one-letter comments
// (5 MB) took 4.5 CPU seconds and 250 MB, after three million empty ones
// 12 CPU seconds and 700 MB; a million 1 x 1 frames after it (15 MB) cost
// 7 CPU seconds, 300,000 loop extensions 4. The image library is given the
// first image alone: each opens with its picture, within a few megabytes.
TEST_F(LoaderTest, GifFilesOfMillionsOfExtensionsOrFramesOpenWithTheirFirstImageAlone)
{
    const QByteArray image = gifImage(0, 0, 600, 600, 77);
    FIBITMAP* expected = libraryDecode(gifScreen(600, 600) + image + ';');
    ASSERT_TRUE(expected);
    const QByteArray frame = gifImage(0, 0, 1, 1, 3);
    const SDeclared cases[] = {
        {"million_comments.gif", gifScreen(600, 600) + QByteArray("\x21\xFE\x01x\x00", 5).repeated(1000000) + image + ';',
         true},
        {"million_frames.gif", gifScreen(600, 600) + image + frame.repeated(1000000) + ';', true},
        {"loop_extensions.gif",
         gifScreen(600, 600) + QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19).repeated(300000) + image +
             ';',
         true},
    };
    for (const SDeclared& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(c.name), c.bytes));
        CPeakMemory memory;
        const SLoadResult r = loadWithin(path(c.name), std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        EXPECT_LT(memory.GrowthMB(), 40);
        ASSERT_TRUE(r.bitmap);
        EXPECT_TRUE(samePicture(r.bitmap, expected));
        FreeImage_Unload(r.bitmap);
    }
    FreeImage_Unload(expected);
}

// A GIF file's metadata (its comments, shown with the photograph's) are read
// as the loader reads the file: checked, and its first image alone where it
// holds much else, not through the image library's walk of the whole file
// (a million comments: a quarter of a gigabyte).
TEST_F(LoaderTest, GifMetadataAreReadAsTheLoaderReadsTheFile)
{
    const QByteArray image = gifImage(0, 0, 600, 600, 77);
    const QByteArray hello("\x21\xFE\x05hello\x00", 9);
    struct SCase {
        const char* name;
        QByteArray bytes;
        bool comment; // "hello" among the metadata shown
    };
    const SCase cases[] = {
        {"commented.gif", gifScreen(600, 600) + hello + image + ';', true},
        {"million_comments.gif",
         gifScreen(600, 600) + QByteArray("\x21\xFE\x01x\x00", 5).repeated(1000000) + image + ';', false},
        // Refused by the loader (no image at all): no metadata either.
        {"no_image.gif", gifScreen(600, 600) + hello + ';', false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(c.name), c.bytes));
        CExposure e;
        e.SetFilePath(path(c.name));
        CPeakMemory memory;
        const QMap<unsigned int, QString> tables = e.GetExif();
        EXPECT_LT(memory.GrowthMB(), 40);
        EXPECT_EQ(tables.value(unsigned(FIMD_COMMENTS)).contains("hello"), c.comment);
    }
}

// A GIF file is read as the image library reads it whole: what it refuses
// (a file ending inside a block of a later frame or an extension, a byte
// that starts no block, no image at all) is refused, what it opens opens
// with its picture: the first image's colour tables, interlacing and the
// transparency of the last graphic control before it, however the file
// goes on.
TEST_F(LoaderTest, GifFilesOpenAsTheImageLibraryReadsThemWhole)
{
    const QByteArray screen = gifScreen(640, 520);
    const QByteArray first = gifImage(0, 0, 620, 510, 41, true, true);
    const QByteArray later = gifImage(700, 600, 40, 30, 9);
    const QByteArray comment("\x21\xFE\x05hello\x00", 9);
    const QByteArray loop("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x05\x00\x00", 19);
    // A graphic control whose first sub-block is one byte long: the reader
    // takes its values from the bytes after its length byte all the same.
    const QByteArray shortControl("\x21\xF9\x01\x05\x00", 5);
    // The first image's descriptor (620 x 510, no local table) and code size
    // before `lzw`.
    const auto withData = [](const QByteArray& lzw) {
        QByteArray f("\x2C\0\0\0\0", 5);
        putLe(f, 620, 2);
        putLe(f, 510, 2);
        return f + '\0' + char(8) + subBlocks(lzw);
    };
    const SDeclared cases[] = {
        {"whole.gif", screen + comment + gifControl(7) + loop + first + gifControl(3) + later + comment + ';', true},
        {"last_control_counts.gif", screen + gifControl(5) + comment + gifControl(200) + first + ';', true},
        {"short_control.gif", screen + shortControl + first + ';', true},
        {"no_trailer.gif", screen + first + later, false},
        {"trailer_then_bytes.gif", screen + first + ';' + QByteArray(100, '\x99'), true},
        {"gif87a.gif", QByteArray("GIF87a") + screen.mid(6) + first + ';', true},
        {"later_frame_cut.gif", screen + first + later.left(later.size() - 40), false},
        {"comment_cut.gif", screen + first + comment.left(5), false},
        {"ends_after_extension_introducer.gif", screen + first + '\x21', false},
        {"ends_in_later_descriptor.gif", screen + first + later.left(6), false},
        {"stray_byte_after_image.gif", screen + first + '\x00' + later + ';', false},
        {"stray_byte_before_image.gif", screen + comment + '\x42' + first + ';', false},
        {"no_image.gif", screen + comment + loop + ';', false},
        {"first_image_cut.gif", screen + first.left(first.size() / 2), false},
        // Runs of clear codes: at the start, after codes of 9, 10 and 12
        // bits, before the end code, of lengths around whole bytes of them.
        {"clear_runs.gif",
         screen + withData(lzwWithClearRuns(620 * 510, 41, {{0, 1000}, {100, 7}, {300, 17}, {600, 8}, {3000, 100001}})) +
             ';',
         true},
        {"clear_runs_at_the_end.gif", screen + withData(lzwWithClearRuns(620 * 510, 41, {{620 * 510, 5003}})) + ';',
         true},
        {"clear_runs_then_cut.gif", screen + withData(lzwWithClearRuns(620 * 510, 41, {{2000, 9999}})).left(9000),
         false},
    };
    // Each as it is, and with 70 KB of comments after its screen (a file
    // of more than its first image: that image is handed on alone).
    const QByteArray comments = QByteArray("\x21\xFE\xFF", 3) + QByteArray(255, 'c') +
                                QByteArray(1, '\xFF') + QByteArray(255, 'c') + '\0';
    for (const SDeclared& c : cases) {
        for (const bool more : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(more);
            const QByteArray bytes = more ? c.bytes.left(screen.size()) + comments.repeated(140) +
                                                c.bytes.mid(screen.size())
                                          : c.bytes;
            const QString file = path(c.name);
            ASSERT_TRUE(writeFile(file, bytes));
            FIBITMAP* library = libraryDecode(bytes);
            ASSERT_EQ(library != nullptr, c.loads) << "the image library's own verdict";
            FIBITMAP* loaded = CLoadThread::LoadFile(FIF_GIF, QFile::encodeName(file).constData(), 0);
            EXPECT_EQ(loaded != nullptr, c.loads);
            if (loaded && library) {
                EXPECT_TRUE(samePicture(loaded, library));
            }
            // Clear codes that only repeat the one before are not handed on.
            std::vector<unsigned char> alone;
            const EGifRead read = GifFirstImageAlone(QFile::encodeName(file).constData(), alone);
            const bool clearRuns = std::string_view(c.name).starts_with("clear_runs");
            EXPECT_EQ(read, !c.loads              ? EGifRead::Refused
                            : more || clearRuns ? EGifRead::FirstImage
                                                : EGifRead::AsItIs);
            if (std::string_view(c.name) == "clear_runs.gif") {
                EXPECT_LT(alone.size() + 100000, size_t(bytes.size()));
            }
            if (loaded)
                FreeImage_Unload(loaded);
            if (library)
                FreeImage_Unload(library);
        }
    }
}

// The OpenEXR walk holds no chunk or tile of its own and decodes as many
// side by side as their buffers fit its scratch: a 16000 x 16000 file in
// tiles of 16 x 16000, the first valid and the rest filler at the floor
// (1.5 MB), was read by rows of tiles into a row as large as the picture
// (3.4 CPU seconds, 217 MB, refused); a 299000-pixel-wide scan-line file in
// ZIP, eight valid chunks of 16 lines then filler, had eight chunks of
// 29 MB inflated side by side and then OpenEXR read them into bands of
// floats (18 CPU seconds, 806 MB, refused). Smaller twins of both are
// refused, their valid twins pass, within the scratch; OpenEXR's own tiles
// as tall as the picture open with their pixels.
TEST_F(LoaderTest, OpenExrChunksAndTilesLargerThanTheScratchAreWalkedWithinIt)
{
    // Filler at the coding's floor (OpenEXR's ZIP: 1032 bytes a byte).
    const QByteArray tileFiller(2000, char(0x80)), linesFiller(30000, char(0x80));
    const QByteArray tile = zlibZeros(16 * 12000 * 6), lines = zlibZeros(16 * 299000 * 6);
    const SDeclared cases[] = {
        {"tall_tiles_filler.exr", exrOfChunks(12000, 12000, 3, 16, [&](quint32 c, int) { return c == 0 ? tile : tileFiller; }, 16),
         false},
        {"tall_tiles_whole.exr", exrOfChunks(12000, 12000, 3, 16, [&](quint32, int) { return tile; }, 16), true},
        {"wide_lines_filler.exr", exrOfChunks(299000, 1792, 3, 16, [&](quint32 c, int) { return c < 8 ? lines : linesFiller; }),
         false},
        {"wide_lines_whole.exr", exrOfChunks(299000, 1792, 3, 16, [&](quint32, int) { return lines; }), true},
    };
    for (const SDeclared& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(c.name), c.bytes));
        // The coding's floor passes: the walk is what finds the filler.
        ASSERT_TRUE(exrMeetsItsFloor(path(c.name)));
        CPeakMemory memory;
        EXPECT_EQ(FrameHeaderLoadable(QFile::encodeName(path(c.name)).constData(), FIF_EXR, 536870911ULL), c.loads);
        EXPECT_LT(memory.GrowthMB(), 80);
    }

    // OpenEXR's writer, tiles as tall as the picture, one level and
    // mip-mapped (the image library reads the first level): a gradient, its
    // pixels compared.
    const int w = 1200, h = 800;
    Imf::Array2D<Imf::Rgba> pixels(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y][x] = Imf::Rgba(float(x) / w, float(y) / h, 0.5f, 1.0f);
    for (const Imf::LevelMode levels : {Imf::ONE_LEVEL, Imf::MIPMAP_LEVELS}) {
        SCOPED_TRACE(int(levels));
        const QString file = path(QString("tall_tiles_%1.exr").arg(int(levels)));
        {
            Imf::Header header(w, h);
            header.compression() = Imf::ZIP_COMPRESSION;
            Imf::TiledRgbaOutputFile out(QFile::encodeName(file).constData(), header, Imf::WRITE_RGB, 16, h, levels);
            out.setFrameBuffer(&pixels[0][0], 1, size_t(w));
            for (int level = 0; level < out.numLevels(); ++level)
                out.writeTiles(0, out.numXTiles(level) - 1, 0, out.numYTiles(level) - 1, level);
        }
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_EXR));
        const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(loaded.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(loaded.bitmap), unsigned(w));
        const unsigned floats = FreeImage_GetBPP(loaded.bitmap) / 32;
        ASSERT_GE(floats, 3u);
        for (int y : {0, h / 2, h - 1}) {
            const float* row = reinterpret_cast<const float*>(FreeImage_GetScanLine(loaded.bitmap, h - 1 - y));
            for (int x : {0, w / 3, w - 1}) {
                EXPECT_NEAR(row[floats * x], float(x) / w, 0.002f) << x << "," << y;
                EXPECT_NEAR(row[floats * x + 1], float(y) / h, 0.002f) << x << "," << y;
            }
        }
        FreeImage_Unload(loaded.bitmap);
    }
}

namespace {

// The sample the TIFF files below hold at (x, y) of sample k: a gradient.
unsigned char tiffSample(unsigned x, unsigned y, unsigned k)
{
    return (unsigned char)((x + y) / 5 + 40 * k);
}

// The zlib stream of a grey tile of tw x th bytes whose top-left w x h hold
// tiffSample and the rest zeros. The rows of zeros below the picture are
// coded once, after a full flush, and that code repeated (after a full
// flush the coder starts afresh: every such run codes alike), so that a
// tile of a quarter of a gigabyte takes milliseconds to make.
QByteArray deflatedTile(quint32 tw, quint32 th, quint32 w, quint32 h)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out("\x78\xDA", 2);
    std::vector<unsigned char> buffer(1 << 20);
    uLong adler = adler32(0, nullptr, 0);
    const auto code = [&](const unsigned char* data, size_t n, int flush) {
        adler = adler32(adler, data, uInt(n));
        QByteArray coded;
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = uInt(n);
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            coded.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
        return coded;
    };
    std::vector<unsigned char> row(tw, 0);
    const quint32 pictureRows = std::min(h, th);
    for (quint32 y = 0; y < pictureRows; ++y) {
        for (quint32 x = 0; x < tw; ++x)
            row[x] = x < w ? tiffSample(x, y, 0) : 0;
        out += code(row.data(), row.size(), y + 1 == pictureRows ? Z_FULL_FLUSH : Z_NO_FLUSH);
    }
    const std::vector<unsigned char> zeros(size_t(tw) * 64, 0);
    quint32 left = th - pictureRows;
    if (left >= 64) {
        const uLong zerosAdler = adler32(adler32(0, nullptr, 0), zeros.data(), uInt(zeros.size()));
        const QByteArray run = code(zeros.data(), zeros.size(), Z_FULL_FLUSH);
        for (left -= 64; left >= 64; left -= 64) {
            out += run;
            adler = adler32_combine(adler, zerosAdler, z_off_t(zeros.size()));
        }
        out += run;
    }
    out += code(zeros.data(), size_t(tw) * left, Z_FINISH);
    deflateEnd(&z);
    putBe(out, adler, 4);
    return out;
}

// A tiled TIFF page written by the TIFF library: w x h pixels of `samples`
// 8-bit samples (grey or RGB, in planes where `planar`), tiles of tw x th
// (or strips of `rowsPerStrip` rows) whose coded bytes `tile(plane, x, y)`
// gives where it is set (a piece the library is not asked to code; strips
// of grey), else tiffSample's pixels coded with `coding`.
struct STiledTiff {
    quint32 w = 0, h = 0, tw = 0, th = 0;
    unsigned samples = 1, coding = COMPRESSION_ADOBE_DEFLATE;
    bool planar = false;
    quint32 rowsPerStrip = 0; // strips of that many rows instead of tiles
    std::function<QByteArray(unsigned, quint32, quint32)> tile = nullptr;
};

bool writeTiffPage(TIFF* tif, const STiledTiff& p)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.coding);
    const unsigned stride = p.planar ? 1 : p.samples, planes = p.planar ? p.samples : 1;
    if (p.rowsPerStrip) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        if (p.tile) {
            for (quint32 y = 0, strip = 0; y < p.h; y += p.rowsPerStrip, ++strip) {
                QByteArray coded = p.tile(0, 0, y);
                if (TIFFWriteRawStrip(tif, strip, coded.data(), tmsize_t(coded.size())) < 0)
                    return false;
            }
            return true;
        }
        std::vector<unsigned char> row(size_t(p.w) * stride);
        for (unsigned plane = 0; plane < planes; ++plane)
            for (quint32 y = 0; y < p.h; ++y) {
                for (quint32 x = 0; x < p.w; ++x)
                    for (unsigned k = 0; k < stride; ++k)
                        row[size_t(x) * stride + k] = tiffSample(x, y, plane + k);
                if (TIFFWriteScanline(tif, row.data(), y, uint16_t(plane)) < 0)
                    return false;
            }
        return true;
    }
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tw);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, p.th);
    std::vector<unsigned char> pixels(p.tile ? 0 : size_t(p.tw) * p.th * stride);
    for (unsigned plane = 0; plane < planes; ++plane)
        for (quint32 ty = 0; ty < p.h; ty += p.th)
            for (quint32 tx = 0; tx < p.w; tx += p.tw) {
                const uint32_t index = TIFFComputeTile(tif, tx, ty, 0, uint16_t(plane));
                if (p.tile) {
                    QByteArray coded = p.tile(plane, tx, ty);
                    if (TIFFWriteRawTile(tif, index, coded.data(), tmsize_t(coded.size())) < 0)
                        return false;
                    continue;
                }
                std::fill(pixels.begin(), pixels.end(), 0);
                for (quint32 y = 0; y < p.th && ty + y < p.h; ++y)
                    for (quint32 x = 0; x < p.tw && tx + x < p.w; ++x)
                        for (unsigned k = 0; k < stride; ++k)
                            pixels[(size_t(y) * p.tw + x) * stride + k] = tiffSample(tx + x, ty + y, plane + k);
                if (TIFFWriteEncodedTile(tif, index, pixels.data(), tmsize_t(pixels.size())) < 0)
                    return false;
            }
    return true;
}

// The file of that page, and of a sub-directory after it where `sub` is
// given (the image library decodes it as the page's thumbnail).
bool writeTiledTiff(const QString& file, const STiledTiff& page, const STiledTiff* sub = nullptr)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return false;
    if (sub) {
        toff_t none = 0;
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &none);
    }
    bool ok = writeTiffPage(tif, page) && TIFFWriteDirectory(tif);
    if (ok && sub)
        ok = writeTiffPage(tif, *sub) && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

// Whether the loaded bitmap shows tiffSample's gradient, w x h, at a few
// pixels: corners, the middle, either side of tile edges.
bool showsTiffSamples(FIBITMAP* dib, quint32 w, quint32 h, unsigned samples)
{
    if (!dib || FreeImage_GetWidth(dib) != w || FreeImage_GetHeight(dib) != h)
        return false;
    for (const quint32 y : {0u, 255u, 256u, h / 2, h - 1})
        for (const quint32 x : {0u, 255u, 256u, w / 2, w - 1}) {
            if (x >= w || y >= h)
                continue;
            if (samples == 1) {
                BYTE index = 0;
                if (!FreeImage_GetPixelIndex(dib, x, h - 1 - y, &index) || index != tiffSample(x, y, 0))
                    return false;
                continue;
            }
            RGBQUAD c{};
            if (!FreeImage_GetPixelColor(dib, x, h - 1 - y, &c) || c.rgbRed != tiffSample(x, y, 0) ||
                c.rgbGreen != tiffSample(x, y, 1) || c.rgbBlue != tiffSample(x, y, 2))
                return false;
        }
    return true;
}

} // namespace

// The TIFF library decodes a tile whole, outside the picture too, and the
// image library takes a buffer of the whole tile for it: a 600 x 600
// picture in one 16384 x 16384 deflate tile (270 KB, the tile's data
// valid) cost seconds and 280 MB. Tiles whose decode passes the walk's
// scratch and four times the picture's bytes are refused before the image
// library sees them: one huge tile, tiles far wider than a tall picture,
// huge tiles in planes, and such a tile as the sub-directory's thumbnail
// (the image library decodes it on every load, the header's too).
TEST_F(LoaderTest, TiffTilesFarLargerThanThePictureAreRefusedBeforeTheirDecode)
{
    const QByteArray huge = deflatedTile(16384, 16384, 600, 600);
    const QByteArray wide = deflatedTile(16384, 16, 600, 16);
    const QByteArray planeTile = deflatedTile(8192, 8192, 600, 600);
    STiledTiff ordinary{600, 600, 256, 256};
    const auto raw = [](const QByteArray& bytes) {
        return [bytes](unsigned, quint32, quint32) { return bytes; };
    };
    struct SCase {
        const char* name;
        STiledTiff page;
        std::optional<STiledTiff> sub;
    };
    const SCase cases[] = {
        {"one_huge_tile.tif", {600, 600, 16384, 16384, 1, COMPRESSION_ADOBE_DEFLATE, false, 0, raw(huge)}, {}},
        {"tiles_wider_than_a_tall_picture.tif",
         {600, 6000, 16384, 16, 1, COMPRESSION_ADOBE_DEFLATE, false, 0, raw(wide)}, {}},
        {"huge_tiles_in_planes.tif", {600, 600, 8192, 8192, 3, COMPRESSION_ADOBE_DEFLATE, true, 0, raw(planeTile)}, {}},
        {"huge_thumbnail_tile.tif", ordinary,
         STiledTiff{600, 600, 16384, 16384, 1, COMPRESSION_ADOBE_DEFLATE, false, 0, raw(huge)}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeTiledTiff(file, c.page, c.sub ? &*c.sub : nullptr));
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        EXPECT_FALSE(r.bitmap);
        if (r.bitmap)
            FreeImage_Unload(r.bitmap);
        // The header load and the metadata read too.
        EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF));
        CExposure e;
        e.SetFilePath(file);
        e.GetExif();
        EXPECT_LT(memory.GrowthMB(), 40);
    }
}

// Ordinary tiled and stripped files open with their pixels: tiles at the
// picture's edges, tiles larger than a small picture, tiles twice as wide
// as a narrow picture whose tiles pass the walk's scratch, one tile as
// large as the picture (its sides rounded up to 16; a large one too, past
// the scratch), a strip declaring more rows than the picture has, strips
// in planes, and a page whose thumbnail sub-directory is tiled.
TEST_F(LoaderTest, OrdinaryTiledAndStrippedTiffFilesOpenWithTheirPixels)
{
    const STiledTiff thumbnail{100, 80, 128, 128};
    struct SCase {
        const char* name;
        STiledTiff page;
        const STiledTiff* sub;
    };
    const SCase cases[] = {
        {"edge_tiles.tif", {600, 600, 256, 256}, nullptr},
        {"tile_larger_than_picture.tif", {100, 100, 1024, 1024}, nullptr},
        {"narrow_picture_past_the_scratch.tif", {512, 70000, 1024, 1024}, nullptr},
        {"one_tile_rgb_lzw.tif", {1000, 700, 1008, 704, 3, COMPRESSION_LZW}, nullptr},
        {"one_tile_past_the_scratch.tif", {8200, 8200, 8208, 8208}, nullptr},
        {"strip_longer_than_picture.tif", {600, 600, 0, 0, 1, COMPRESSION_ADOBE_DEFLATE, false, 100000}, nullptr},
        {"strips_in_planes.tif", {600, 600, 0, 0, 3, COMPRESSION_LZW, true, 4096}, nullptr},
        {"tiled_thumbnail.tif", {600, 600, 256, 256}, &thumbnail},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeTiledTiff(file, c.page, c.sub));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        EXPECT_TRUE(showsTiffSamples(r.bitmap, c.page.w, c.page.h, c.page.samples));
        if (r.bitmap)
            FreeImage_Unload(r.bitmap);
    }
}

namespace {

// A DNG of a w x h colour-filter sensor of 16-bit samples in `compression`,
// one strip of `data`, without camera data of its own (no make, no model):
// its metadata are the image library's.
QByteArray dngWithoutCameraData(quint32 w, quint32 h, unsigned compression, const QByteArray& data)
{
    return tiffOf({{254, 4, 1, 0}, {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 16}, {259, 3, 1, compression},
                   {262, 3, 1, 32803}, {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 4, 1, h},
                   {279, 4, 1, quint32(data.size())}, {0x828D, 3, 2, 0x20002}, {0x828E, 1, 4, 0x02010100},
                   {0xC612, 1, 4, 0x00000401}},
                  273, data);
}

} // namespace

// The metadata of a RAW photograph without camera data of its own are the
// image library's, whose RAW reader decodes the whole sensor where the file
// holds no preview. They are read of a project's photograph and shown in
// the metadata dock, of a file the loader may never have taken: a 4 KB DNG
// declaring a lossless JPEG sensor of 23000 x 23000, which the loader
// refuses at once, kept that read busy for over 30 CPU seconds and 1.8 GB
// until it was killed. The file is read as the loader reads it: it gives no
// metadata, at once, within a few megabytes (in a child process held to a
// time: a limit of its address space would have the decode fail at once).
TEST_F(LoaderTest, RawMetadataAreReadAsTheLoaderReadsTheFile)
{
    const QString file = path("sensor_23000.dng");
    ASSERT_TRUE(writeFile(file, dngWithoutCameraData(23000, 23000, 7, QByteArray(4096, '\0'))));
    ASSERT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_RAW));
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] {
        CPeakMemory memory;
        CExposure e;
        e.SetFilePath(file);
        return e.GetExif().isEmpty() && memory.GrowthMB() < 40;
    }));
}

// The image library decodes a TIFF page's thumbnail (the first
// sub-directory, or the next directory after a page with camera data) on
// every load, the header load and the metadata read too: its pieces are
// walked as the page's are. A 600 x 600 page whose sub-directory declared
// 12000 x 12000 pixels in a deflate strip of filler at its coding's floor
// opened after the thumbnail's 144 MB were taken (a 23000 x 23000 one:
// 12 CPU seconds and a gigabyte, its metadata read 7 and a gigabyte); it
// is refused, and its metadata are none, within a few megabytes. A valid
// thumbnail still opens with the page's pixels.
TEST_F(LoaderTest, TiffThumbnailPiecesAreWalkedAsThePagesAre)
{
    const STiledTiff page{600, 600, 0, 0, 1, COMPRESSION_ADOBE_DEFLATE, false, 64};
    const STiledTiff filler{12000, 12000, 0, 0, 1, COMPRESSION_ADOBE_DEFLATE, false, 12000,
                            [](unsigned, quint32, quint32) { return QByteArray(150000, char(0x80)); }};
    const STiledTiff valid{160, 120, 0, 0, 1, COMPRESSION_ADOBE_DEFLATE, false, 16};
    struct SCase {
        const char* name;
        const STiledTiff* thumbnail;
        bool loads;
    } cases[] = {{"filler_thumbnail.tif", &filler, false}, {"valid_thumbnail.tif", &valid, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeTiledTiff(file, page, c.thumbnail));
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.bitmap != nullptr, c.loads);
        if (r.bitmap) {
            EXPECT_TRUE(showsTiffSamples(r.bitmap, 600, 600, 1));
            FreeImage_Unload(r.bitmap);
        }
        CExposure e;
        e.SetFilePath(file);
        e.GetExif();
        EXPECT_LT(memory.GrowthMB(), 40);
    }
}

namespace {

// The file put in place of another the first time the loader asks for
// the machine's memory: after the checks of the file it replaces, before
// its decode. Renamed over it (as a program saving over it writes a new
// file and renames it), or written over it in place with its modification
// time set back (as a copy that keeps the times writes into a file).
struct SReplacedAtTheGrant {
    static QByteArray& From()
    {
        static QByteArray from;
        return from;
    }
    static QByteArray& To()
    {
        static QByteArray to;
        return to;
    }
    // The bytes written over `To` in place; empty: `From` renamed over it.
    static QByteArray& Bytes()
    {
        static QByteArray bytes;
        return bytes;
    }
    static std::atomic<bool>& Done()
    {
        static std::atomic<bool> done{false};
        return done;
    }
    static unsigned long long Probe()
    {
        if (!Done().exchange(true)) {
            if (Bytes().isEmpty()) {
                std::rename(From().constData(), To().constData());
            } else if (const int fd = open(To().constData(), O_WRONLY); fd >= 0) {
                struct stat st {};
                const bool stamped = fstat(fd, &st) == 0;
                if (pwrite(fd, Bytes().constData(), size_t(Bytes().size()), 0) == ssize_t(Bytes().size()) && stamped) {
                    const struct timespec times[2] = {st.st_atim, st.st_mtim};
                    futimens(fd, times);
                }
                close(fd);
            }
        }
        return 16ull << 30;
    }
};

// A PNG of 23000 x 23000 RGB pixels whose image data are 400 MB of zeros
// in 400 KB, far below what its picture takes: refused at once.
QByteArray pngOfFewZeroRows()
{
    QByteArray png = pngHead(23000, 23000, 8, 2);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        return QByteArray();
    const std::vector<unsigned char> zeros(16 << 20, 0);
    QByteArray packed;
    std::vector<unsigned char> out(1 << 20);
    for (int i = 0; i < 25; ++i) {
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = uInt(zeros.size());
        const int flush = i == 24 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            packed.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    appendPngChunk(png, "IDAT", packed);
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

// A file replaced after the loader checked it, before its decode (another
// program saving over it while a series loads): the decode reads the file
// the checks passed, or the load is refused; the file put in its place is
// never decoded without its own checks. A 600 x 600 PNG of noise replaced
// by a 23000 x 23000 one of a few zero rows, which alone is refused at
// once: renamed over it, or written into it in place (the rest of the
// noise left after its end) with the file's modification time set back.
TEST_F(LoaderTest, AFileReplacedAfterItsChecksIsNotDecodedWithoutThem)
{
    const QString checked = path(QStringLiteral("checked.png"));
    ASSERT_TRUE(save(rgb8(600, 600,
                          [](int x, int y) {
                              uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
                              h ^= h >> 15;
                              h *= 0x2C1B3C6Du;
                              h ^= h >> 12;
                              return h & 0xFFFFFFu;
                          }),
                     FIF_PNG, checked));
    const QString hostile = path(QStringLiteral("few_zero_rows.png"));
    const QByteArray hostileBytes = pngOfFewZeroRows();
    ASSERT_TRUE(writeFile(hostile, hostileBytes));
    ASSERT_GT(readFile(checked).size(), hostileBytes.size()); // written over, the file keeps its size
    const QString file = path(QStringLiteral("replaced.png"));
    const auto loadOne = [](const QString& f) {
        CImageLoader loader;
        loader.Enqueue(f, true);
        loader.Load();
        return loader.m_vecBitmaps.empty() ? nullptr : loader.m_vecBitmaps[0];
    };
    FIBITMAP* checkedPicture = loadOne(checked);
    ASSERT_TRUE(checkedPicture);
    {
        CPeakMemory memory;
        FIBITMAP* alone = loadOne(hostile);
        EXPECT_FALSE(alone);
        if (alone)
            UnloadBitmap(alone);
        EXPECT_LT(memory.GrowthMB(), 100) << "the file alone took its picture's memory";
    }
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written over in place, its time set back" : "renamed over");
        ASSERT_TRUE(writeFile(file, readFile(checked)));
        SReplacedAtTheGrant::From() = QFile::encodeName(hostile);
        SReplacedAtTheGrant::To() = QFile::encodeName(file);
        SReplacedAtTheGrant::Bytes() = inPlace ? hostileBytes : QByteArray();
        SReplacedAtTheGrant::Done() = false;
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(120), [&] {
            CLoadThread::SetAvailableMemoryProbe(&SReplacedAtTheGrant::Probe);
            CPeakMemory memory;
            FIBITMAP* loaded = loadOne(file);
            const long long growth = memory.GrowthMB();
            const bool replaced = SReplacedAtTheGrant::Done().load();
            const bool fine = replaced && growth < 100 && (!loaded || samePicture(loaded, checkedPicture));
            std::printf("replaced %d, opened %d, memory grew by %lld MB\n", int(replaced), int(loaded != nullptr),
                        growth);
            if (loaded)
                UnloadBitmap(loaded);
            return fine;
        })) << "the file put in place of the checked one was decoded without its checks";
    }
    UnloadBitmap(checkedPicture);
}
