// The loader's format checks against crafted files of every coding, and
// real encoders' files at their coding's best.

#include "documentfixture.h"
#include "exifwriter.h"
#include "tests/photos.h"
#include "loaderfixture.h"

#include "document/series/exposureseries.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/mappedfile.h"
#include "document/loader/tiffpass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <future>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace loadertest;

namespace {

// A classic little-endian TIFF of w x h pixels, `bits` a sample, one strip
// coded with `compression`, `data` bytes long (its offset array `offsets`
// long: the entry's count raised past 1 puts the array outside the file).
QByteArray tiffCoded(quint32 w, quint32 h, unsigned bits, unsigned compression, int data, quint32 offsets = 1)
{
    QByteArray f = tiffDeclaring(w, h, compression, quint32(data), data);
    f[10 + 2 * 12 + 8] = char(bits); // BitsPerSample, the third entry
    if (offsets != 1) {
        // The StripOffsets entry (the sixth): its count.
        const int entry = 10 + 5 * 12;
        Q_ASSERT(uchar(f[entry]) == 0x11 && uchar(f[entry + 1]) == 0x01);
        f[entry + 4] = char(offsets & 0xFF);
        f[entry + 5] = char(offsets >> 8);
    }
    return f;
}

// An 8-bit PCX of w x h grey pixels (one plane), run-length coded: each row
// runs of up to 63 bytes of `value`; `rows` of them (a short file: fewer).
QByteArray pcxOf(quint16 w, quint16 h, quint32 rows)
{
    QByteArray f(128, '\0');
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    f[8] = char((w - 1) & 0xFF);
    f[9] = char((w - 1) >> 8);
    f[10] = char((h - 1) & 0xFF);
    f[11] = char((h - 1) >> 8);
    f[65] = 1;
    f[66] = char(w & 0xFF);
    f[67] = char(w >> 8);
    f[68] = 1;
    QByteArray row;
    for (unsigned left = w; left > 0;) {
        const unsigned n = std::min(left, 63u);
        row.append(char(0xC0 | n)).append(char(0x55));
        left -= n;
    }
    f += row.repeated(int(rows));
    // The palette FreeImage reads from the end of an 8-bit file.
    f += char(0x0C);
    for (int i = 0; i < 256; ++i)
        f += QByteArray(3, char(i));
    return f;
}

// An XPM of 4 x 2 pixels in two colours, its rows as given.
QByteArray xpmOf(const char* row1, const char* row2)
{
    return QByteArray("/* XPM */\nstatic char *x[] = {\n\"4 2 2 1\",\n\"a c #000000\",\n\"b c #FFFFFF\",\n\"") + row1 +
           "\",\n\"" + row2 + "\"\n};\n";
}


// A file of tests/data/encoded.
QString encoded(const char* name)
{
    return QStringLiteral(LUMIVEX_SOURCE_DIR "/tests/data/encoded/") + QLatin1String(name);
}

// A JPEG 2000 code stream of w x h pixels of three 8-bit samples in tiles
// of tile x tile (0: one tile), its main header, then `tail` (its tile-parts).
QByteArray j2kMain(quint32 w, quint32 h, quint32 tile)
{
    QByteArray f("\xFF\x4F\xFF\x51", 4);
    putBe(f, 38 + 3 * 3, 2);
    putBe(f, 0, 2);
    for (quint32 v : {w, h, 0u, 0u, tile ? tile : w, tile ? tile : h, 0u, 0u})
        putBe(f, v, 4);
    putBe(f, 3, 2);
    for (int c = 0; c < 3; ++c)
        f += QByteArray("\x07\x01\x01", 3);
    f += QByteArray("\xFF\x52\x00\x0C\x00\x00\x00\x01\x01\x05\x04\x04\x00\x00", 14); // COD
    f += QByteArray("\xFF\x5C\x00\x13\x40", 5) + QByteArray(16, '\0');               // QCD
    return f;
}

// A tile-part of tile `index`, `length` bytes declared (0: up to the end
// of the stream), with `data` bytes after its start of data.
QByteArray j2kTilePart(quint32 index, quint32 length, int data)
{
    QByteArray f("\xFF\x90\x00\x0A", 4);
    putBe(f, index, 2);
    putBe(f, length, 4);
    f += QByteArray("\x00\x01\xFF\x93", 4);
    return f + QByteArray(data, '\0');
}

// A JP2 file around a code stream of w x h pixels.
QByteArray jp2Of(const QByteArray& stream, quint32 w, quint32 h)
{
    auto box = [](const char* type, const QByteArray& data) {
        QByteArray b;
        putBe(b, quint64(8 + data.size()), 4);
        return b + QByteArray(type, 4) + data;
    };
    QByteArray ihdr;
    putBe(ihdr, h, 4);
    putBe(ihdr, w, 4);
    ihdr += QByteArray("\x00\x03\x07\x07\x00\x00", 6);
    return box("jP  ", QByteArray("\r\n\x87\n", 4)) + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) +
           box("jp2h", box("ihdr", ihdr) + box("colr", QByteArray("\x01\x00\x00\x00\x00\x00\x10", 7))) +
           box("jp2c", stream);
}

// WebP: a RIFF file of the chunks, a chunk, and the bitstreams' headers
// (a VP8 key frame, a VP8L stream with alpha) of w x h with `data` after.
QByteArray webpOf(const QByteArray& chunks)
{
    QByteArray f("RIFF");
    putLe(f, quint64(4 + chunks.size()), 4);
    return f + "WEBP" + chunks;
}
QByteArray webpChunk(const char* type, const QByteArray& data)
{
    QByteArray c(type, 4);
    putLe(c, quint64(data.size()), 4);
    return c + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}
QByteArray vp8Frame(quint32 w, quint32 h, int data)
{
    QByteArray f;
    putLe(f, quint64(1 << 4 | data << 5), 3); // key frame, shown, first partition `data` bytes
    f += QByteArray("\x9D\x01\x2A", 3);
    putLe(f, w, 2);
    putLe(f, h, 2);
    return f + QByteArray(data, '\0');
}
QByteArray vp8x(quint32 flags, quint32 w, quint32 h)
{
    QByteArray d;
    putLe(d, flags, 4);
    putLe(d, w - 1, 3);
    putLe(d, h - 1, 3);
    return webpChunk("VP8X", d);
}

// A DNG file of a w x h colour-filter sensor of 16-bit samples in
// `compression`, one strip of `count` bytes declared of which `data` follow.
QByteArray dngDeclaring(quint32 w, quint32 h, unsigned compression, quint32 count, const QByteArray& data)
{
    return tiffOf({{254, 4, 1, 0},          {256, 4, 1, w},          {257, 4, 1, h},
                   {258, 3, 1, 16},         {259, 3, 1, compression}, {262, 3, 1, 32803},
                   {271, 2, 4, 0x6D6143},   {273, 4, 1, 0},          {277, 3, 1, 1},
                   {278, 4, 1, h},          {279, 4, 1, count},      {0x828D, 3, 2, 0x20002},
                   {0x828E, 1, 4, 0x02010100}, {0xC612, 1, 4, 0x00000401}, {0xC614, 2, 4, 0x6D6143}},
                  273, data);
}

// A JPEG XR file with its directory's width and height set to w x h.
QByteArray jxrDeclaring(QByteArray jxr, quint32 w, quint32 h)
{
    const quint32 dir = quint32(uchar(jxr[4])) | quint32(uchar(jxr[5])) << 8;
    const unsigned entries = uchar(jxr[dir]) | uchar(jxr[dir + 1]) << 8;
    for (unsigned i = 0; i < entries; ++i) {
        const quint32 e = dir + 2 + 12 * i;
        const unsigned tag = uchar(jxr[e]) | uchar(jxr[e + 1]) << 8;
        if (tag == 0xBC80 || tag == 0xBC81) {
            const quint32 v = tag == 0xBC80 ? w : h;
            for (int b = 0; b < 4; ++b)
                jxr[e + 8 + b] = char(v >> (8 * b));
        }
    }
    return jxr;
}

} // namespace

// JPEG XR: this system's image library decodes no file of it, and its
// container reader stops the whole program with an assertion on a property
// of an unknown type (a 65-byte file, in the header load). Such a file is
// refused before the image library is given it, by its signature whatever
// its name, with the message of a file that could not be loaded; so is a
// valid one (JxrEncApp's).
TEST_F(LoaderTest, JpegXrFilesAreRefusedBeforeTheImageLibrarySeesThem)
{
    QByteArray crash("II\xBC\x01", 4);
    putLe(crash, 8, 4);
    putLe(crash, 1, 2);                // one entry:
    for (quint32 v : {0x010Du, 0x7Fu}) // the document name, of type 127
        putLe(crash, v, 2);
    putLe(crash, 1, 4);
    putLe(crash, 0, 4);
    putLe(crash, 0, 4); // no next directory
    crash += QByteArray(65 - crash.size(), '\0');
    ASSERT_EQ(crash.size(), 65);
    ASSERT_TRUE(writeFile(path("photo.jpg"), crash));
    ASSERT_TRUE(writeFile(path("photo.jxr"), crash));
    ASSERT_TRUE(writeFile(path("flat_2000.jxr"), readFile(encoded("flat_2000.jxr"))));
    const char* names[] = {"photo.jpg", "photo.jxr", "flat_2000.jxr"};
    // Each in a process of its own: before, the first ended the program.
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const QByteArray p = QFile::encodeName(path(name));
            const bool refused = CLoadThread::ReadableFormat(p) == FIF_JXR && !CLoadThread::SafeToLoad(p, FIF_JXR) &&
                                 !loadWithin(path(name), std::chrono::seconds(30)).bitmap;
            std::fflush(stdout);
            _exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused";
        EXPECT_EQ(errorsOfRefusedSeries(progress, path(name)),
                  std::vector<QString>{QString(name) + ": Datei konnte nicht geladen werden."});
    }
}

// Every coding the loader gives the image library has its floor, in one
// table: a file below it is refused as damaged before the picture's memory
// is taken; a coding the table does not name gets the conservative one of a
// byte for each byte of the picture. The figures the codings give.
TEST(CodingFloors, EveryCodingHasItsFloorAndAnUnlistedOneTheConservativeOne)
{
    struct SCase {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        unsigned coding;
        double rows, picture, coded;
        bool holds;
    };
    const double page = 23000.0 * 23000.0; // 8-bit samples
    const SCase cases[] = {
        // Group 4: one bit a row, 23000 rows in 2875 bytes.
        {"G4 2875 bytes", FIF_TIFF, 4, 23000, page / 8, 2875, true},
        {"G4 2874 bytes", FIF_TIFF, 4, 23000, page / 8, 2874, false},
        {"G3 190 bytes", FIF_TIFF, 3, 23000, page / 8, 190, false},
        // Zstandard: 32768 bytes a byte, 64 KB of slack.
        {"zstd at its best", FIF_TIFF, 50000, 1, 32768.0 * 1000 + 65536, 1000, true},
        {"zstd a byte past", FIF_TIFF, 50000, 1, 32768.0 * 1000 + 65537, 1000, false},
        // A coding no table row names: a byte for a byte.
        {"unlisted", FIF_TIFF, 12345, 1, 100000 + 65536, 100000, true},
        {"unlisted a byte past", FIF_TIFF, 12345, 1, 100000 + 65537, 100000, false},
        // JPEG: a bit a block of 64 samples; arithmetic coding no floor, a
        // thumbnail the Huffman one whatever its coding.
        {"Huffman", FIF_JPEG, 0xC0, 0, 512.0 * 100, 100, true},
        {"Huffman a block past", FIF_JPEG, 0xC2, 0, 512.0 * 100 + 64, 100, false},
        {"arithmetic", FIF_JPEG, 0xC9, 0, page * 3, 4, true},
        {"thumbnail", FIF_JPEG, kEmbeddedJpegCoding, 0, 512.0 * 100 + 64, 100, false},
        // GIF: 35 bytes of 23000 x 23000; PCX: 144 bytes.
        {"GIF", FIF_GIF, 0, 23000, page, 35, false},
        {"PCX", FIF_PCX, kRunLengthCoding, 23000, page, 16, false},
        // JPEG 2000: 14 bytes a tile, no floor within one (the memory
        // check decides); 360 x 360 tiles of 64 pixels in 23000 x 23000.
        {"J2K one tile", FIF_J2K, kJpeg2000Coding, 1, page * 3, 14, true},
        {"J2K 129600 tiles in 14 bytes each", FIF_J2K, kJpeg2000Coding, 129600, page * 3, 129600.0 * 14, true},
        {"J2K a byte short", FIF_J2K, kJpeg2000Coding, 129600, page * 3, 129600.0 * 14 - 1, false},
        // WebP lossy: a bit a macroblock (1024 x 1024 of them in 16383 x
        // 16383); lossless none.
        {"VP8 131072 bytes", FIF_WEBP, kWebpLossyCoding, 1024.0 * 1024, 4 * 16383.0 * 16383, 131072, true},
        {"VP8 a byte short", FIF_WEBP, kWebpLossyCoding, 1024.0 * 1024, 4 * 16383.0 * 16383, 131071, false},
        {"VP8L 38 bytes", FIF_WEBP, kWebpLosslessCoding, 0, 4 * 16383.0 * 16383, 38, true},
        // OpenEXR: 16 bytes a chunk (23000 scan lines uncompressed, 1438
        // chunks of 16 of them in ZIP), deflate's 1032, DWAB's 66048.
        {"EXR none 368000 bytes", FIF_EXR, 0, 23000, 23000.0 * 6, 368000, true},
        {"EXR none a chunk short", FIF_EXR, 0, 23000, 23000.0 * 6, 367999, false},
        {"EXR ZIP at deflate's best", FIF_EXR, 3, 1438, 1032.0 * 1000000 + 65536, 1000000, true},
        {"EXR ZIP a byte past", FIF_EXR, 3, 1438, 1032.0 * 1000000 + 65537, 1000000, false},
        {"EXR DWAB", FIF_EXR, 9, 90, 66048.0 * 10000, 10000, true},
        {"EXR DWAB past", FIF_EXR, 9, 90, 66048.0 * 10000 + 65537, 10000, false},
        {"EXR of a compression to come", FIF_EXR, 10, 1, 100000 + 65536, 100000, true},
        {"EXR of a compression to come past", FIF_EXR, 10, 1, 100000 + 65537, 100000, false},
        // DNG, samples at a bit each: uncompressed a byte a sample, lossless
        // JPEG a bit; a camera coding not classified the unlisted bit too.
        {"DNG uncompressed", FIF_RAW, 1, 0, 1e6 / 8 + 65536, 1e6, true},
        {"DNG uncompressed short", FIF_RAW, 1, 0, 1e6 / 8 + 65537, 1e6, false},
        {"DNG lossless JPEG", FIF_RAW, 7, 0, 1e6 + 65536, 1e6, true},
        {"DNG lossless JPEG short", FIF_RAW, 7, 0, 1e6 + 65537, 1e6, false},
        {"camera coding", FIF_RAW, kUnclassifiedRawCoding, 0, 1e6 + 65537, 1e6, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CodingHoldsPicture(c.fif, c.coding, c.rows, c.picture, c.coded), c.holds) << c.name;
    const SCodingFloor unlisted = CodingFloor(FIF_TIFF, 12345);
    EXPECT_EQ(unlisted.mostBytesPerByte, 1.0);
    EXPECT_EQ(CodingFloor(FIF_GIF, 7).mostBytesPerByte, 1.0);
}

// Files of a few hundred bytes in every coding the loader gives the image
// library, each declaring 23000 x 23000 pixels its data cannot hold: a GIF
// whose LZW data ends at once (35 bytes: 60 CPU seconds and 7.3 GB), a PCX
// (144 bytes: 47 CPU seconds, 5 GB), TIFF files of about 190 bytes in the
// codings beyond deflate, LZW and PackBits (8 to 36 CPU seconds, up to
// 7.2 GB each), a TIFF whose strip offsets lie outside the file (113 CPU
// seconds, 7.3 GB), an XPM whose rows are shorter than it declares (the
// image library read past them into its heap). Each is refused as damaged
// before its picture's memory is taken. Whole files of the same codings,
// flat pictures at their coding's best, load as ever.
TEST_F(LoaderTest, FilesOfEveryCodingBelowItsFloorAreRefusedAsDamaged)
{
    CSimulatedMachine machine(1ull << 30);

    FIBITMAP* flat1 = FreeImage_Allocate(4000, 4000, 1);
    ASSERT_TRUE(flat1);
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, flat1, QFile::encodeName(path("flat_g4.tif")).constData(), TIFF_CCITTFAX4));
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, flat1, QFile::encodeName(path("flat_g3.tif")).constData(), TIFF_CCITTFAX3));
    FreeImage_Unload(flat1);
    ASSERT_TRUE(save(rgb8(2000, 2000, [](int, int) { return 0x808080u; }), FIF_TIFF, path("flat_jpeg.tif"),
                     TIFF_JPEG));
    FIBITMAP* grey = FreeImage_Allocate(4000, 4000, 8);
    ASSERT_TRUE(grey);
    ASSERT_TRUE(FreeImage_Save(FIF_GIF, grey, QFile::encodeName(path("flat.gif")).constData(), 0));
    FreeImage_Unload(grey);

    // TIFF codings beyond deflate, LZW and PackBits, as the TIFF library
    // numbers them, and one it does not know.
    const unsigned codings[] = {2, 3, 4, 6, 7, 32766, 32771, 32809, 32909, 34661, 34676, 34677, 34887, 34925,
                                50000, 50001, 40000};
    std::vector<SDeclared> cases;
    for (unsigned coding : codings) {
        const unsigned bits = coding <= 4 || coding == 32771 || coding == 34661 ? 1 : 8;
        cases.push_back({nullptr, tiffCoded(23000, 23000, bits, coding, 64), false});
    }
    cases.push_back({"offsets_outside.tif", tiffCoded(23000, 23000, 8, 5, 64, 595), false});
    cases.push_back({"lzw_ended_23000.gif", gifOf(23000, 23000, QByteArray("\x04\x05", 2)), false});
    cases.push_back({"declares_23000.pcx", pcxOf(23000, 23000, 0).left(144), false});
    cases.push_back({"rows_cut.pcx", pcxOf(2000, 2000, 10), false});
    cases.push_back({"row_short.xpm", xpmOf("ab", "abab"), false});
    const QByteArray xpm = xpmOf("abab", "baba");
    cases.push_back({"rows_missing.xpm", xpm.left(xpm.indexOf("\"baba")), false});
    // JPEG 2000, WebP, JPEG XR, OpenEXR and DNG files of a few hundred bytes
    // declaring 23000 x 23000 pixels (WebP: 16383 x 16383) with their data
    // ended at once (OpenEXR: 45 to 75 CPU seconds and 6.2 GB each; JPEG
    // 2000 over 30 CPU seconds and 3.2 GB; WebP 7 to 9 CPU seconds and 0.8
    // to 1.1 GB; a DNG of lossless JPEG 80 CPU seconds and 5.4 GB).
    const QByteArray j2k = j2kMain(23000, 23000, 0);
    cases.push_back({"ended_23000.j2k", j2k + j2kTilePart(0, 0, 8), false});
    cases.push_back({"ended_23000.jp2", jp2Of(j2k + j2kTilePart(0, 0, 8), 23000, 23000), false});
    cases.push_back({"tile_part_cut_23000.j2k", j2k + j2kTilePart(0, 4000, 8), false});
    cases.push_back({"second_tile_missing.j2k",
                     j2kMain(128, 64, 64) + j2kTilePart(0, 22, 8) + QByteArray("\xFF\xD9", 2), false});
    cases.push_back({"tiles_missing_23000.j2k", j2kMain(23000, 23000, 64) + j2kTilePart(0, 22, 8), false});
    cases.push_back({"vp8_ended_16383.webp", webpOf(webpChunk("VP8 ", vp8Frame(16383, 16383, 10))), false});
    cases.push_back({"vp8x_alpha_ended_16383.webp",
                     webpOf(vp8x(0x10, 16383, 16383) + webpChunk("ALPH", QByteArray(5, '\x01')) +
                            webpChunk("VP8 ", vp8Frame(16383, 16383, 10))),
                     false});
    QByteArray frame;
    putLe(frame, 0, 6);
    putLe(frame, 16382, 3);
    putLe(frame, 16382, 3);
    putLe(frame, 100, 4);
    cases.push_back({"animation_frame_ended_16383.webp",
                     webpOf(vp8x(0x02, 16383, 16383) + webpChunk("ANIM", QByteArray(6, '\0')) +
                            webpChunk("ANMF", frame + webpChunk("VP8 ", vp8Frame(16383, 16383, 10)))),
                     false});
    cases.push_back({"ended_23000.jxr", jxrDeclaring(readFile(encoded("flat_2000.jxr")), 23000, 23000), false});
    std::vector<QByteArray> exrNames;
    for (unsigned compression = 0; compression <= 9; ++compression)
        exrNames.push_back("compression_" + QByteArray::number(compression) + "_23000.exr");
    exrNames.push_back("tiled_zip_23000.exr");
    for (unsigned compression = 0; compression <= 10; ++compression)
        cases.push_back({exrNames[compression].constData(),
                         exrDeclaring(23000, 23000, compression == 10 ? 3 : compression, compression == 10, 64), false});
    // The size field of an attribute of a fixed-size type pointing past
    // the end (OpenEXR reads the value at its type's size and goes on; the
    // program's own reader gave up and the file passed unchecked: 6.2 GB),
    // and channels sampled once in the whole picture, which the image
    // library reads into a bitmap of the whole data window (6.3 GB) before
    // OpenEXR refuses them.
    QByteArray sizeBeyond = exrDeclaring(23000, 23000, 9, false, 900);
    const qsizetype ratio = sizeBeyond.indexOf(QByteArray("pixelAspectRatio\0float\0", 23));
    ASSERT_GT(ratio, 0);
    sizeBeyond.replace(ratio + 23, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
    cases.push_back({"size_beyond_end_23000.exr", sizeBeyond, false});
    cases.push_back({"sampled_once_23000.exr", exrDeclaring(23000, 23000, 9, false, 1500, 23000), false});
    // Data that meets its floor with filler, or ends long before its
    // picture does: a GIF whose 509 sub-blocks of zeros code some 115,000
    // of its 529 million pixels (47 CPU seconds, over 4 GB), TIFF strips of
    // filler at their coding's floor (Zstandard 68 CPU seconds and 3.3 GB;
    // the others 19 to 42 and 1.2 to 3.1 GB).
    cases.push_back({"zeros_23000.gif", gifOf(23000, 23000, QByteArray(509 * 255, '\0')), false});
    const struct {
        const char* name;
        unsigned coding, bits;
        int bytes;
    } filler[] = {{"filler_zstd_23000.tif", 50000, 8, 16200},    {"filler_lzma_23000.tif", 34925, 8, 32400},
                  {"filler_lerc_23000.tif", 34887, 8, 16200},    {"filler_webp_23000.tif", 50001, 8, 16200},
                  {"filler_deflate_23000.tif", 8, 8, 513000},    {"filler_jbig_23000.tif", 34661, 1, 2100}};
    for (const auto& c : filler) {
        ASSERT_TRUE(CodingHoldsPicture(FIF_TIFF, c.coding, 23000, 23000.0 * (c.bits == 1 ? 2875 : 23000), c.bytes))
            << c.name;
        cases.push_back({c.name, tiffCoded(23000, 23000, c.bits, c.coding, c.bytes), false});
    }
    cases.push_back({"lossless_jpeg_23000.dng", dngDeclaring(23000, 23000, 7, 4096, QByteArray(4096, '\0')), false});
    cases.push_back({"uncompressed_23000.dng", dngDeclaring(23000, 23000, 1, 23000u * 23000u * 2, QByteArray(64, '\0')),
                     false});
    // Formats of one coding beside their own: text PBM, PGM and PPM, Sun
    // raster files stored and run-length coded, an MNG file's PNG image, a
    // WBMP file (text PGM 5 CPU seconds and 0.5 GB, PPM 11 and 1.6 GB, the
    // MNG 19 and 1.6 GB, the run-length coded raster 25 and 0.5 GB).
    cases.push_back({"text_23000.pbm", QByteArray("P1\n23000 23000\n0101\n"), false});
    cases.push_back({"text_23000.pgm", QByteArray("P2\n23000 23000\n255\n0 0 0\n"), false});
    cases.push_back({"text_23000.ppm", QByteArray("P3\n23000 23000\n255\n0 0 0\n"), false});
    auto sunRaster = [](quint32 w, quint32 h, quint32 type, const QByteArray& data) {
        QByteArray f;
        for (quint32 v : {0x59A66A95u, w, h, 8u, w * h, type, 0u, 0u})
            putBe(f, v, 4);
        return f + data;
    };
    cases.push_back({"stored_23000.ras", sunRaster(23000, 23000, 1, QByteArray(16, '\0')), false});
    cases.push_back({"runs_23000.ras", sunRaster(23000, 23000, 2, QByteArray("\x80\xFF\x00", 3).repeated(4)), false});
    QByteArray mng("\x8AMNG\r\n\x1A\n", 8);
    QByteArray mhdr;
    for (quint32 v : {23000u, 23000u, 1u, 0u, 0u, 0u, 1u})
        putBe(mhdr, v, 4);
    appendPngChunk(mng, "MHDR", mhdr);
    const QByteArray png = pngDeclaring(23000, 23000);
    mng += png.mid(8, png.size() - 8 - 12); // its IHDR and IDAT
    appendPngChunk(mng, "IEND", QByteArray());
    appendPngChunk(mng, "MEND", QByteArray());
    cases.push_back({"png_23000.mng", mng, false});
    cases.push_back({"declares_23000.wbmp", QByteArray("\x00\x00\x81\xB3\x58\x81\xB3\x58", 8) + QByteArray(8, '\0'),
                     false});
    // Whole files of those codings at their best: text of a digit and a
    // space a sample, a raster run-length coded in runs of 256 bytes in
    // three.
    FIBITMAP* black = FreeImage_Allocate(1500, 1000, 8);
    ASSERT_TRUE(black);
    RGBQUAD* palette = FreeImage_GetPalette(black);
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    ASSERT_TRUE(FreeImage_Save(FIF_PGM, black, QFile::encodeName(path("black.pgm")).constData(), PNM_SAVE_ASCII));
    FreeImage_Unload(black);
    cases.push_back({"black.pgm", readFile(path("black.pgm")), true});
    QByteArray runs;
    for (int i = 0; i < (3000 * 2000 + 255) / 256; ++i)
        runs += QByteArray("\x80\xFF\x64", 3);
    cases.push_back({"runs_3000x2000.ras", sunRaster(3000, 2000, 2, runs), true});

    // Stored TGA (grey, true colour) and IFF rows, Dr. Halo CUT lines, a
    // PNG icon, each declaring 23000 x 23000 with their data ended at once
    // (0.5 to 1.6 GB and up to 6 CPU seconds each; the TGA and the IFF
    // opened as empty pictures).
    auto tga = [](quint16 w, quint16 h, unsigned type, unsigned bits, const QByteArray& data) {
        QByteArray f(12, '\0');
        f[2] = char(type);
        putLe(f, w, 2);
        putLe(f, h, 2);
        f.append(char(bits)).append(char(0x20)); // top down
        return f + data;
    };
    cases.push_back({"stored_grey_23000.tga", tga(23000, 23000, 3, 8, QByteArray(16, '\0')), false});
    cases.push_back({"stored_rgb_23000.tga", tga(23000, 23000, 2, 24, QByteArray(16, '\0')), false});
    cases.push_back({"whole.tga", tga(300, 200, 3, 8, QByteArray(300 * 200, '\x40')), true});
    auto ilbm = [](quint16 w, quint16 h, int body) {
        QByteArray bmhd;
        putBe(bmhd, w, 2);
        putBe(bmhd, h, 2);
        putBe(bmhd, 0, 4);
        bmhd += QByteArray("\x08\x00\x00\x00\x00\x00\x01\x01", 8);
        putBe(bmhd, w, 2);
        putBe(bmhd, h, 2);
        QByteArray cmap;
        for (int i = 0; i < 256; ++i)
            cmap += QByteArray(3, char(i));
        QByteArray form("ILBM");
        form += QByteArray("BMHD") + QByteArray("\x00\x00\x00\x14", 4) + bmhd;
        form += QByteArray("CMAP") + QByteArray("\x00\x00\x03\x00", 4) + cmap;
        form += "BODY";
        putBe(form, quint64((w + 15) / 16 * 2 * 8) * h, 4);
        form += QByteArray(body, '\x55');
        QByteArray f("FORM");
        putBe(f, quint64(form.size()), 4);
        return f + form;
    };
    cases.push_back({"stored_23000.iff", ilbm(23000, 23000, 16), false});
    cases.push_back({"stored_256x100.iff", ilbm(256, 100, 256 / 8 * 8 * 100), true});
    auto cut = [](quint16 w, quint16 h, quint16 lines) {
        QByteArray f;
        putLe(f, w, 2);
        putLe(f, h, 2);
        putLe(f, 0, 2);
        QByteArray runs;
        for (int left = w; left > 0; left -= 127)
            runs.append(char(0x80 | std::min(left, 127))).append(char(0x40));
        for (quint16 y = 0; y < lines; ++y) {
            putLe(f, quint64(runs.size() + 1), 2);
            f += runs + QByteArray(1, '\0');
        }
        return f;
    };
    cases.push_back({"ended_23000.cut", cut(23000, 23000, 0) + QByteArray(4, '\0'), false});
    cases.push_back({"flat_2000x1000.cut", cut(2000, 1000, 1000), true});
    auto icon = [](const QByteArray& png) {
        QByteArray f("\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x01\x00\x20\x00", 14);
        putLe(f, quint64(png.size()), 4);
        putLe(f, 22, 4);
        return f + png;
    };
    cases.push_back({"png_23000.ico", icon(pngDeclaring(23000, 23000)), false});
    ASSERT_TRUE(save(rgb8(64, 64, [](int x, int y) { return unsigned(x * 4 + y * 1024); }, 32), FIF_PNG,
                     path("icon.png")));
    cases.push_back({"png_64.ico", icon(readFile(path("icon.png"))), true});

    QByteArray sensor(600 * 400 * 2, '\0');
    for (int i = 0; i < sensor.size(); ++i)
        sensor[i] = char(i * 7 % 251);
    cases.push_back({"whole_600x400.dng", dngDeclaring(600, 400, 1, quint32(sensor.size()), sensor), true});
    cases.push_back({"flat_g4.tif", readFile(path("flat_g4.tif")), true});
    cases.push_back({"flat_g3.tif", readFile(path("flat_g3.tif")), true});
    cases.push_back({"flat_jpeg.tif", readFile(path("flat_jpeg.tif")), true});
    cases.push_back({"flat.gif", readFile(path("flat.gif")), true});
    cases.push_back({"flat_2000.pcx", pcxOf(2000, 2000, 2000), true});
    cases.push_back({"whole.xpm", xpmOf("abab", "baba"), true});
    std::vector<QByteArray> names;
    names.reserve(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].name) {
            names.push_back("coding_" + QByteArray::number(codings[i]) + "_23000.tif");
            cases[i].name = names.back().constData();
        }
    }
    for (const SDeclared& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        const QByteArray p = QFile::encodeName(path(c.name));
        expectLoads(c, path(c.name));
        // The grey deflate, Zstandard and LZMA strips of filler are read in
        // one pass: the check takes them, and the load refuses them as
        // damaged without the picture's memory, on a machine that holds the
        // picture. (The LZW page whose strips lie outside the file, the
        // CCITT, JPEG, LZMA and Zstandard pages below their floor and the
        // flat JPEG page are of the pass's kind too, but the structure and
        // floor checks refuse the first ones before any decode.)
        const auto named = [&](std::initializer_list<const char*> names) {
            return std::any_of(names.begin(), names.end(),
                               [&](const char* name) { return std::strcmp(c.name, name) == 0; });
        };
        const bool onePass = named({"filler_deflate_23000.tif", "filler_zstd_23000.tif", "filler_lzma_23000.tif"});
        EXPECT_EQ(TiffReadInOnePass(CMappedFile(p.constData())),
                  onePass || named({"offsets_outside.tif", "coding_3_23000.tif", "coding_4_23000.tif",
                                    "coding_7_23000.tif", "coding_34925_23000.tif", "coding_50000_23000.tif",
                                    "flat_jpeg.tif"}))
            << c.name;
        EXPECT_EQ(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)), c.loads || onePass) << c.name;
        if (!c.loads) {
            if (onePass)
                machine.Set(16ull << 30);
            CPeakMemory memory;
            EXPECT_EQ(errorsOfRefusedSeries(progress, path(c.name)),
                      std::vector<QString>{QString(c.name) + ": Datei konnte nicht geladen werden."});
            if (onePass) {
                EXPECT_LT(memory.GrowthMB(), 150) << c.name << ": the picture's memory was taken";
                machine.Set(1ull << 30);
            }
        }
    }
}

// Valid files at their coding's best open with their picture: cjpeg's
// arithmetic-coded files of a flat 8000 x 8000 picture (208 and 363 bytes:
// the coder codes a flat block in far less than a bit, over 300,000 pixels
// a byte) and ImageMagick's run-length coded BMP, whose last row ends with
// an end-of-line code before the end-of-bitmap code (the image library's
// reader refused it; ImageMagick, Pillow and the browsers read it whole).
// Such an arithmetic-coded file declaring more than the machine holds goes
// to the memory check, which refuses it before its memory is taken.
TEST_F(LoaderTest, RealEncodersFilesAtTheirCodingsBestOpenWithTheirPicture)
{
    for (const char* name : {"flat_8000_arithmetic.jpg", "flat_8000_arithmetic_progressive.jpg"}) {
        SCOPED_TRACE(name);
        const QByteArray p = QFile::encodeName(encoded(name));
        ASSERT_TRUE(QFileInfo::exists(encoded(name)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(p, FIF_JPEG));
        const SLoadResult r = loadWithin(encoded(name), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 8000u);
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), 8000u);
        const unsigned bytes = FreeImage_GetLine(r.bitmap);
        bool flat = true;
        for (unsigned y = 0; y < 8000 && flat; y += 997) {
            const BYTE* row = FreeImage_GetScanLine(r.bitmap, int(y));
            flat = std::all_of(row, row + bytes, [](BYTE v) { return v == 128; });
        }
        EXPECT_TRUE(flat);
        FreeImage_Unload(r.bitmap);
    }

    // The BMP: the picture ImageMagick reads from it.
    const QByteArray bmp = QFile::encodeName(encoded("imagemagick_rle8.bmp"));
    EXPECT_TRUE(CLoadThread::SafeToLoad(bmp, FIF_BMP));
    const SLoadResult r = loadWithin(encoded("imagemagick_rle8.bmp"), std::chrono::seconds(20));
    ASSERT_TRUE(r.bitmap);
    FIBITMAP* expected = FreeImage_Load(FIF_PNG, QFile::encodeName(encoded("imagemagick_rle8.png")).constData(), 0);
    ASSERT_TRUE(expected);
    FIBITMAP* a = FreeImage_ConvertTo24Bits(r.bitmap);
    FIBITMAP* b = FreeImage_ConvertTo24Bits(expected);
    ASSERT_EQ(FreeImage_GetWidth(a), 61u);
    ASSERT_EQ(FreeImage_GetHeight(a), 37u);
    ASSERT_EQ(FreeImage_GetWidth(b), 61u);
    for (unsigned y = 0; y < 37; ++y)
        ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(a, int(y)), FreeImage_GetScanLine(b, int(y)), 61 * 3), 0)
            << "row " << y;
    for (FIBITMAP* x : {a, b, expected, r.bitmap})
        FreeImage_Unload(x);

    // JPEG 2000 (one tile, a JP2 file, 256 tiles), WebP (lossy, lossless,
    // with alpha, animated): the picture they were made of, their first
    // frame's of the animation.
    struct SReal {
        const char* name;
        unsigned width, height;
        int red, green, blue, tolerance;
    };
    const SReal real[] = {
        {"flat_4000.j2k", 4000, 4000, 100, 150, 200, 0},
        {"flat_4000.jp2", 4000, 4000, 100, 150, 200, 0},
        {"flat_1024_tiles64.j2k", 1024, 1024, 100, 150, 200, 0},
        {"flat_4000_lossy.webp", 4000, 4000, 100, 150, 200, 3},
        {"flat_8000_lossless.webp", 8000, 8000, 100, 150, 200, 0},
        {"alpha_400x300.webp", 400, 300, 50, 100, 150, 8},
        {"animation_300x200.webp", 300, 200, 255, 0, 0, 0},
    };
    for (const SReal& c : real) {
        SCOPED_TRACE(c.name);
        const QByteArray p = QFile::encodeName(encoded(c.name));
        ASSERT_TRUE(QFileInfo::exists(encoded(c.name)));
        EXPECT_TRUE(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)));
        const SLoadResult r = loadWithin(encoded(c.name), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        FIBITMAP* rgb = FreeImage_ConvertTo24Bits(r.bitmap);
        FreeImage_Unload(r.bitmap);
        ASSERT_TRUE(rgb);
        ASSERT_EQ(FreeImage_GetWidth(rgb), c.width);
        ASSERT_EQ(FreeImage_GetHeight(rgb), c.height);
        for (unsigned y : {0u, c.height / 2, c.height - 1})
            for (unsigned x : {0u, c.width / 3, c.width - 1}) {
                const BYTE* px = FreeImage_GetScanLine(rgb, int(y)) + 3 * x;
                EXPECT_NEAR(px[FI_RGBA_RED], c.red, c.tolerance) << x << "," << y;
                EXPECT_NEAR(px[FI_RGBA_GREEN], c.green, c.tolerance) << x << "," << y;
                EXPECT_NEAR(px[FI_RGBA_BLUE], c.blue, c.tolerance) << x << "," << y;
            }
        FreeImage_Unload(rgb);
    }
    // ImageMagick's MNG of a flat picture: its PNG image.
    {
        const SLoadResult r = loadWithin(encoded("imagemagick_flat_3000x2000.mng"), std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 3000u);
        EXPECT_EQ(FreeImage_GetHeight(r.bitmap), 2000u);
        FreeImage_Unload(r.bitmap);
    }
    // OpenEXR, every compression, as OpenEXR's own library writes a flat
    // picture: those of the greatest ratios wide (16000 x 512: ZIP 929,
    // PXR24 913, DWAA 9973, DWAB 18049 bytes of samples a byte), the others
    // 1000 x 200; in scan lines and in tiles.
    for (int compression = 0; compression <= 9; ++compression)
        for (bool tiled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << (tiled ? " tiled" : ""));
            const bool wide = compression == 2 || compression == 3 || compression == 4 || compression == 5 ||
                              compression >= 8;
            const int w = wide ? 16000 : 1000, h = wide ? 512 : 200;
            const QString file = path(QString("flat_%1%2.exr").arg(compression).arg(tiled ? "_tiled" : ""));
            const std::string name = QFile::encodeName(file).toStdString();
            {
                Imf::Header header(w, h);
                header.compression() = Imf::Compression(compression);
                Imf::Array<Imf::Rgba> pixels(size_t(w) * (tiled ? size_t(h) : 1));
                for (size_t i = 0; i < size_t(w) * (tiled ? size_t(h) : 1); ++i)
                    pixels[i] = Imf::Rgba(0.25f, 0.5f, 0.75f, 1.0f);
                if (tiled) {
                    Imf::TiledRgbaOutputFile out(name.c_str(), header, Imf::WRITE_RGBA, 256, 256, Imf::ONE_LEVEL);
                    out.setFrameBuffer(&pixels[0], 1, size_t(w));
                    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
                } else {
                    Imf::RgbaOutputFile out(name.c_str(), header, Imf::WRITE_RGBA);
                    out.setFrameBuffer(&pixels[0], 1, 0);
                    for (int y = 0; y < h; ++y)
                        out.writePixels(1);
                }
            }
            EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_EXR));
            const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
            ASSERT_TRUE(r.done);
            ASSERT_TRUE(r.bitmap);
            ASSERT_EQ(FreeImage_GetImageType(r.bitmap), FIT_RGBAF);
            ASSERT_EQ(FreeImage_GetWidth(r.bitmap), unsigned(w));
            ASSERT_EQ(FreeImage_GetHeight(r.bitmap), unsigned(h));
            const FIRGBAF* px = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(r.bitmap, h / 2)) + w / 2;
            EXPECT_NEAR(px->red, 0.25f, 0.002f);
            EXPECT_NEAR(px->green, 0.5f, 0.002f);
            EXPECT_NEAR(px->blue, 0.75f, 0.002f);
            FreeImage_Unload(r.bitmap);
        }

    // A header without a compression attribute is ZIP for OpenEXR (and the
    // image library): OpenEXR's flat ZIP file with the attribute renamed
    // opens with its picture (its header was taken for one of no
    // compression, whose floor refused it).
    {
        const QString file = path(QStringLiteral("flat_3.exr"));
        QByteArray bytes = readFile(file);
        const qsizetype at = bytes.indexOf(QByteArray("compression\0compression\0", 24));
        ASSERT_GT(at, 0);
        bytes[at + 10] = 'X'; // "compressioX": an attribute of no meaning
        const QString renamed = path(QStringLiteral("no_compression_attribute.exr"));
        ASSERT_TRUE(writeFile(renamed, bytes));
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(renamed), FIF_EXR));
        const SLoadResult r = loadWithin(renamed, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 16000u);
        const FIRGBAF* px = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(r.bitmap, 256)) + 8000;
        EXPECT_NEAR(px->green, 0.5f, 0.002f);
        FreeImage_Unload(r.bitmap);
    }

    // Flat pictures as the TIFF library writes them in each of its codings
    // open with their picture (their first and last strips decode). And
    // gifsicle's flat 23000 x 23000 GIF passes the checks (its LZW codes
    // give every pixel).
    const struct {
        unsigned coding, bits, samples;
    } tiffCodings[] = {{5, 8, 1},     {8, 8, 1},     {32773, 8, 1}, {50000, 8, 1}, {34925, 8, 1},
                       {34887, 8, 1}, {50001, 8, 3}, {7, 8, 3},     {4, 1, 1},     {34661, 1, 1}};
    for (const auto& c : tiffCodings) {
        if (!TIFFIsCODECConfigured(uint16_t(c.coding)))
            continue;
        {
            const unsigned side = 2000;
            SCOPED_TRACE(testing::Message() << "TIFF coding " << c.coding);
            const QString file = path(QString("flat_%1.tif").arg(c.coding));
            ASSERT_TRUE(writeFlatTiff(file, side, c.coding, c.bits, c.samples));
            EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF));
            const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
            ASSERT_TRUE(r.done);
            ASSERT_TRUE(r.bitmap);
            FIBITMAP* rgb = FreeImage_ConvertTo24Bits(r.bitmap);
            FreeImage_Unload(r.bitmap);
            ASSERT_TRUE(rgb);
            EXPECT_EQ(FreeImage_GetWidth(rgb), side);
            const BYTE* px = FreeImage_GetScanLine(rgb, int(side - 1)) + 3 * (side - 1);
            const int grey = c.bits == 1 ? 255 : 100;
            EXPECT_NEAR(px[FI_RGBA_GREEN], grey, 2);
            FreeImage_Unload(rgb);
        }
    }
    const QByteArray gif = QFile::encodeName(encoded("gifsicle_flat_23000.gif"));
    ASSERT_TRUE(QFileInfo::exists(encoded("gifsicle_flat_23000.gif")));
    EXPECT_TRUE(CLoadThread::SafeToLoad(gif, FIF_GIF));

    // An arithmetic-coded JPEG and a JPEG 2000 code stream of one tile of
    // 23000 x 23000 pixels in a few hundred bytes are as valid: on a
    // machine of 1 GB the memory check refuses them (the JPEG 2000 decoder's
    // planes counted: no JPEG 2000 file was checked before).
    CSimulatedMachine machine(1ull << 30);
    ASSERT_TRUE(writeFile(path("arithmetic_23000.jpg"), arithmeticJpeg(23000, 23000, 200)));
    ASSERT_TRUE(writeFile(path("one_tile_23000.j2k"),
                          j2kMain(23000, 23000, 0) + j2kTilePart(0, 0, 8) + QByteArray("\xFF\xD9", 2)));
    for (const char* name : {"arithmetic_23000.jpg", "one_tile_23000.j2k"}) {
        SCOPED_TRACE(name);
        CPeakMemory memory;
        const SLoadResult huge = loadWithin(path(name), std::chrono::seconds(60));
        ASSERT_TRUE(huge.done);
        EXPECT_EQ(huge.bitmap, nullptr);
        EXPECT_LT(memory.GrowthMB(), 200);
        EXPECT_TRUE(progress.HasMessage(QString(name) + ": Es steht nicht genug Arbeitsspeicher zur Verfügung.", 1, 2));
    }
}
