// Hostile files crafted against the loader's walks: a multi-part OpenEXR
// file ending inside a header, GIF code sizes no decoder takes, PNM headers
// the image library reads otherwise than other readers.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/codingfloors.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "document/loader/mappedfile.h"
#include "document/loader/tiffdecode.h"
#include "document/loader/tiffpass.h"

#include <QFile>

#include <cstdio> // jpeglib.h wants FILE declared
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>
#include <zstd.h>

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStringAttribute.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace loadertest;

namespace {

// A multi-part OpenEXR file as OpenEXR writes it: two parts of w x h pixels
// of R, G, B halves, the first of value 0.25, the second 0.75 (with a
// comment of 20000 letters).
bool writeTwoPartExr(const QString& file, int w, int h)
{
    try {
        std::vector<Imf::Header> headers;
        for (const char* name : {"first", "second"}) {
            Imf::Header header(w, h);
            for (const char* c : {"R", "G", "B"})
                header.channels().insert(c, Imf::Channel(Imf::HALF));
            header.setName(name);
            header.setType(Imf::SCANLINEIMAGE);
            header.compression() = Imf::ZIP_COMPRESSION;
            if (name == std::string("second"))
                header.insert("comments", Imf::StringAttribute(std::string(20000, 'x')));
            headers.push_back(header);
        }
        Imf::MultiPartOutputFile out(QFile::encodeName(file).constData(), headers.data(), int(headers.size()));
        for (int part = 0; part < 2; ++part) {
            Imf::Array<half> samples(size_t(w) * size_t(h));
            for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
                samples[i] = half(part == 0 ? 0.25f : 0.75f);
            Imf::FrameBuffer frame;
            for (const char* c : {"R", "G", "B"})
                frame.insert(c, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(&samples[0]), sizeof(half),
                                           sizeof(half) * size_t(w)));
            Imf::OutputPart writer(out, part);
            writer.setFrameBuffer(frame);
            writer.writePixels(h);
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// A multi-part OpenEXR file whose first header is whole and whose second
// runs past the end of the file (the image library's stream gave OpenEXR
// nothing past the end without failing, and its multi-part reader asked for
// more forever: the load never ended) is refused by the check, and the
// image library's reader, given it anyway, fails at the end of the file.
// Each in a child process with a time limit. The whole two-part file opens
// with its first part's picture.
TEST_F(LoaderTest, MultiPartOpenExrEndingInAHeaderIsRefusedAndItsReadEnds)
{
    const QString whole = path("two_parts.exr");
    ASSERT_TRUE(writeTwoPartExr(whole, 600, 520));
    const QByteArray bytes = readFile(whole);
    const QByteArray channels("channels\0chlist\0", 16);
    const qsizetype second = bytes.indexOf(channels, bytes.indexOf(channels) + 1);
    ASSERT_GT(second, 0);
    // Cut in the second header's comment (the chunks' floor met by the
    // bytes after the first header).
    const QString cut = path("second_header_cut.exr");
    const qsizetype comment = bytes.indexOf(QByteArray("comments\0string\0", 16));
    ASSERT_GT(comment, second);
    ASSERT_TRUE(writeFile(cut, bytes.left(comment + 10000)));

    const QByteArray cutPath = QFile::encodeName(cut);
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] { return !CLoadThread::SafeToLoad(cutPath, FIF_EXR); }))
        << "the check took the file or did not end";
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] {
        FIBITMAP* b = CLoadThread::LoadFile(FIF_EXR, cutPath.constData(), 0);
        if (b)
            FreeImage_Unload(b);
        return b == nullptr;
    })) << "the image library's read did not end at the end of the file";
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
        const SLoadResult r = loadWithin(cut, std::chrono::seconds(50));
        return r.done && r.bitmap == nullptr;
    })) << "the load did not refuse the file";

    // Its offset tables cut off: damaged too.
    const QString tables = path("offset_tables_cut.exr");
    // The second header is the first's with a name one letter longer and
    // the comment; an empty header ends the list.
    const qsizetype headersEnd = second + (second - 8) + 1 + (16 + 4 + 20000) + 1;
    ASSERT_EQ(bytes.mid(headersEnd - 2, 2), QByteArray("\0\0", 2));
    ASSERT_TRUE(writeFile(tables, bytes.left(headersEnd + 8)));
    EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(tables), FIF_EXR));

    EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(whole), FIF_EXR));
    const SLoadResult r = loadWithin(whole, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 600u);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), 520u);
    const FIRGBF* px = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(r.bitmap, 260)) + 300;
    EXPECT_FLOAT_EQ(px->red, 0.25f);
    EXPECT_FLOAT_EQ(px->blue, 0.25f);
    FreeImage_Unload(r.bitmap);
}

// A GIF's LZW code size outside 2..8 is no GIF's: such a file of 23000 x
// 23000 pixels with 130 KB of codes (above the floor; the code counter took
// such sizes for fine) took the image library 54-67 CPU seconds and 4-6 GB.
// Refused as damaged; valid GIFs of code sizes 2 and 8 open.
TEST_F(LoaderTest, GifCodeSizesOutsideTwoToEightAreDamaged)
{
    const QByteArray codes(130 * 1024, char(0x55));
    for (unsigned codeSize : {0u, 1u, 9u, 12u, 13u, 255u}) {
        SCOPED_TRACE(codeSize);
        const QString file = path(QString("code_size_%1.gif").arg(codeSize));
        ASSERT_TRUE(writeFile(file, gifOf(23000, 23000, codes, codeSize)));
        EXPECT_FALSE(FrameHeaderLoadable(QFile::encodeName(file).constData(), FIF_GIF, 536870911ULL));
        EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_GIF));
    }
    // The image library's encoder: a two-colour picture (code size 2) and
    // one of 256 colours (code size 8).
    for (unsigned bits : {1u, 8u}) {
        SCOPED_TRACE(bits);
        FIBITMAP* b = FreeImage_Allocate(600, 520, int(bits));
        ASSERT_TRUE(b);
        for (unsigned y = 0; y < 520; ++y) {
            BYTE* row = FreeImage_GetScanLine(b, int(y));
            for (unsigned i = 0; i < FreeImage_GetLine(b); ++i)
                row[i] = BYTE(y * 7 + i);
        }
        const QString file = path(QString("valid_%1.gif").arg(bits));
        ASSERT_TRUE(FreeImage_Save(FIF_GIF, b, QFile::encodeName(file).constData(), 0));
        FreeImage_Unload(b);
        // The code size: after the image descriptor and its colour table,
        // extensions skipped.
        const QByteArray gif = readFile(file);
        qsizetype at = 13 + ((uchar(gif[10]) & 0x80) ? 3 << ((uchar(gif[10]) & 7) + 1) : 0);
        while (at < gif.size() && uchar(gif[at]) == 0x21) { // its label, sub-blocks, an empty one
            for (at += 2; at < gif.size() && gif[at] != 0; at += 1 + uchar(gif[at])) {
            }
            ++at;
        }
        ASSERT_EQ(uchar(gif[at]), 0x2C);
        ASSERT_LT(at + 10, gif.size());
        const uchar flags = uchar(gif[at + 9]);
        at += 10 + ((flags & 0x80) ? 3 << ((flags & 7) + 1) : 0);
        ASSERT_EQ(uchar(gif[at]), bits == 1 ? 2 : 8) << "code size";
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_GIF));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.bitmap);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 600u);
        FreeImage_Unload(r.bitmap);
    }
}

// A PNM header is read as the image library reads it (it skips whatever is
// no digit before a number and takes any character for the end of one),
// and one that other readers read otherwise is damaged: with
// "P6\n23000!23000\n65535\n" and 1 KB the check read a height of 0 and let
// the file through, the image library read 23000 x 23000 (40-58 CPU seconds,
// up to 6.5 GB). Headers with comments and every kind of white space open.
TEST_F(LoaderTest, PnmHeadersAreReadAsTheImageLibraryReadsThem)
{
    const QByteArray kilobyte(1024, '\x40');
    const QByteArray raster(4 * 2 * 3, '\x40');
    const SDeclared cases[] = {
        {"bang.ppm", QByteArray("P6\n23000!23000\n65535\n") + kilobyte, false},
        {"bang_after_max.ppm", QByteArray("P6\n4 2\n255!") + raster, false},
        {"letter_before_width.ppm", QByteArray("P6\nx4 2\n255\n") + raster, false},
        {"hash_ends_number.ppm", QByteArray("P6\n4#5\n2\n255\n") + raster, false},
        {"comment_ends_at_cr.ppm", QByteArray("P6\n# x\r4 2\n255\n") + raster, false},
        {"space.ppm", QByteArray("P6\n23000 23000\n65535\n") + kilobyte, false},
        {"comments.ppm", QByteArray("P6\n# made by hand 123\n4 # four\n2\n255\n") + raster, true},
        {"white_space.ppm", QByteArray("P6\t4\r\n2\v\f255\r") + raster, true},
        {"crlf_comment.ppm", QByteArray("P6\r\n# x\r\n4 2\r\n255\n") + raster, true},
        {"text.pgm", QByteArray("P2\n# grey\n4 2\n255\n1 2 3 4\n5 6 7 8\n"), true},
    };
    for (const SDeclared& c : cases) {
        expectLoads(c, path(c.name));
        const QByteArray p = QFile::encodeName(path(c.name));
        EXPECT_EQ(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)), c.loads) << c.name;
    }
}

namespace {

// LZW codes as a TIFF's LZW decoder reads them: first bit first, 9 bits
// after a clear code, one bit wider each time the table reaches a power of
// two less one entry, at most 12. An entry is added for every code but a
// clear, an end and the first after a clear.
class CLzwCodes {
public:
    CLzwCodes& operator<<(unsigned code)
    {
        m_bits = m_bits << m_width | code;
        m_count += m_width;
        while (m_count >= 8) {
            m_count -= 8;
            m_out.append(char(m_bits >> m_count & 0xFF));
        }
        if (code == 256) {
            m_next = 258;
            m_width = 9;
            m_first = true;
        } else if (code != 257 && !std::exchange(m_first, false) && ++m_next > (1u << m_width) - 2) {
            m_width = std::min(m_width + 1, 12u);
        }
        return *this;
    }
    // The codes to the end of their last byte.
    QByteArray bytes() const
    {
        QByteArray out = m_out;
        if (m_count > 0)
            out.append(char(m_bits << (8 - m_count) & 0xFF));
        return out;
    }

private:
    QByteArray m_out;
    uint64_t m_bits = 0;
    unsigned m_count = 0, m_width = 9, m_next = 258;
    bool m_first = true;
};

} // namespace

namespace {

// A TIFF of w x h pixels (`bits` a sample, `samples` of them, contiguous or
// in planes), strips of `rowsPerStrip` rows in `coding`. Strip s holds the
// bytes raw(s) as they are, or, where that is empty, flat rows (every
// sample 100, 1-bit ones 0; WebP's first row of a strip noise) the TIFF
// library codes.
template <class Raw>
bool writeStrips(const QString& file, unsigned w, unsigned h, unsigned bits, unsigned samples, unsigned coding,
                 unsigned rowsPerStrip, Raw raw, bool planes = false)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 samples == 3 ? PHOTOMETRIC_RGB : bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding);
    if (coding == COMPRESSION_WEBP)
        TIFFSetField(tif, TIFFTAG_WEBP_LOSSLESS, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const size_t row = (size_t(w) * bits * (planes ? 1 : samples) + 7) / 8;
    const unsigned perPlane = (h + rowsPerStrip - 1) / rowsPerStrip;
    bool ok = true;
    std::vector<unsigned char> flat;
    for (unsigned s = 0; s < perPlane * (planes ? samples : 1) && ok; ++s) {
        const QByteArray bytes = raw(s);
        if (!bytes.isEmpty()) {
            ok = TIFFWriteRawStrip(tif, s, const_cast<char*>(bytes.constData()), bytes.size()) > 0;
            continue;
        }
        const size_t rows = std::min(rowsPerStrip, h - (s % perPlane) * rowsPerStrip);
        flat.assign(row * rows, bits == 1 ? 0 : 100);
        // WebP codes a flat picture below its floor: a first row of noise.
        if (coding == COMPRESSION_WEBP)
            for (size_t i = 0; i < row; ++i)
                flat[i] = (unsigned char)(i * 2654435761u >> 24);
        ok = TIFFWriteEncodedStrip(tif, s, flat.data(), tmsize_t(flat.size())) > 0;
    }
    TIFFClose(tif);
    return ok;
}

// The zlib stream of `bytes` zero bytes, flushed to a byte's end but not
// finished (`finish` false: more would follow).
QByteArray deflatedZeros(size_t bytes, bool finish)
{
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::vector<unsigned char> zeros(1 << 20, 0);
    QByteArray out;
    char buffer[65536];
    for (size_t left = bytes;;) {
        const size_t n = std::min(left, zeros.size());
        left -= n;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(n);
        const int flush = left > 0 ? Z_NO_FLUSH : finish ? Z_FINISH : Z_SYNC_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&z);
    return out;
}

// Each TIFF file's verdict from the loader's check (true: it loads), the
// check's memory within `maxMB`.
void expectVerdicts(const std::vector<std::pair<QString, bool>>& files, long long maxMB)
{
    for (const auto& [file, loads] : files) {
        SCOPED_TRACE(file.toStdString());
        CPeakMemory memory;
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), loads);
        EXPECT_LT(memory.GrowthMB(), maxMB);
    }
}

} // namespace

// Every strip and tile of a TIFF's first page is decoded before the image
// library takes the picture, each within a bounded scratch buffer: filler
// anywhere is found, not only in the first and the last piece. The files of
// 23000 x 23000 pixels the check let through: one deflate strip of 24 MB of
// valid rows then filler (42 CPU seconds, 4.7 GB, killed), 1,438 strips of
// which the first and the last are valid and the rest filler (41 CPU
// seconds, 5.7 GB, killed; the image library alone returned a picture of
// filler), a 16-bit RGB strip of 14000 x 14000 (1.18 GB of rows, beyond the
// check's old cap of 1 GiB) of 16 MB of valid rows then filler; each is
// refused within its scratch's memory: the grey ones, which the load reads
// in one pass, by the load, the others by the check.
TEST_F(LoaderTest, TiffPiecesAreAllWalkedBeforeThePictureIsTaken)
{
    const auto filler = [](int n) { return QByteArray(n, char(0x80)); };
    const QByteArray validRows = deflatedZeros(24u << 20, false);
    struct SCase {
        const char* name;
        bool written;
        bool onePass = true;
    };
    std::vector<SCase> cases;
    cases.push_back({"one_strip_then_filler.tif",
                     writeStrips(path("one_strip_then_filler.tif"), 23000, 23000, 8, 1, COMPRESSION_ADOBE_DEFLATE,
                                 23000, [&](unsigned) { return validRows + filler(520000 - int(validRows.size())); })});
    const QByteArray strip16 = deflatedZeros(23000u * 16, true);
    cases.push_back({"filler_between.tif",
                     writeStrips(path("filler_between.tif"), 23000, 23000, 8, 1, COMPRESSION_ADOBE_DEFLATE, 16,
                                 [&](unsigned s) {
                                     return s == 0 ? strip16 : s == 1437 ? deflatedZeros(23000u * 8, true) : filler(1100);
                                 })});
    const QByteArray valid16 = deflatedZeros(16u << 20, false);
    cases.push_back({"rgb16_beyond_cap.tif",
                     writeStrips(path("rgb16_beyond_cap.tif"), 14000, 14000, 16, 3, COMPRESSION_ADOBE_DEFLATE, 14000,
                                 [&](unsigned) { return valid16 + filler(1100000 - int(valid16.size())); }),
                     false});
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.written);
        const QByteArray file = QFile::encodeName(path(c.name));
        CPeakMemory memory;
        if (c.onePass) {
            ASSERT_TRUE(TiffReadInOnePass(CMappedFile(file.constData())));
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, file.constData(), 0);
            EXPECT_FALSE(b) << "a damaged page opened";
            if (b)
                UnloadBitmap(b);
        } else {
            EXPECT_FALSE(CLoadThread::SafeToLoad(file, FIF_TIFF));
        }
        EXPECT_LT(memory.GrowthMB(), 150);
    }
}

// Valid files the walk goes through as the image library reads them: a
// strip larger than the scratch (row by row), in one plane and in planes,
// many strips, tiles; each opens with its picture, and the walk's memory
// stays within its scratch.
TEST_F(LoaderTest, TiffWalkOpensValidFilesOfEveryLayout)
{
    const auto none = [](unsigned) { return QByteArray(); };
    struct SCase {
        const char* name;
        unsigned w, h, bits, samples, rowsPerStrip;
        bool planes;
    };
    const SCase cases[] = {
        {"big_strip_rgb16.tif", 6000, 4000, 16, 3, 4000, false},
        {"big_strip_planes.tif", 6000, 4000, 16, 3, 4000, true},
        {"strips_of_one_row.tif", 3000, 2000, 8, 3, 1, false},
        {"grey_strips.tif", 5000, 3000, 8, 1, 64, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeStrips(path(c.name), c.w, c.h, c.bits, c.samples, COMPRESSION_ADOBE_DEFLATE, c.rowsPerStrip,
                                none, c.planes));
        {
            CPeakMemory memory;
            EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(path(c.name)), FIF_TIFF));
            EXPECT_LT(memory.GrowthMB(), 150);
        }
        const SLoadResult r = loadWithin(path(c.name), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), c.w);
        EXPECT_EQ(FreeImage_GetHeight(r.bitmap), c.h);
        const BYTE* px = FreeImage_GetScanLine(r.bitmap, int(c.h - 1)) + FreeImage_GetLine(r.bitmap) - 1;
        EXPECT_EQ(*px, 100) << "the last sample (the low byte of a 16-bit one)";
        UnloadBitmap(r.bitmap);
    }
    // Tiles of 256 x 256, deflate.
    const QString tiled = path("tiled.tif");
    {
        TIFF* tif = openGreyTiff(tiled, 3000, 2000, 8, COMPRESSION_ADOBE_DEFLATE);
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 256);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 256);
        std::vector<unsigned char> tile(256 * 256, 100);
        for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t)
            ASSERT_GT(TIFFWriteEncodedTile(tif, t, tile.data(), tmsize_t(tile.size())), 0);
        TIFFClose(tif);
    }
    EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(tiled), FIF_TIFF));
    // One tile of filler among them: damaged.
    QByteArray bytes = readFile(tiled);
    {
        TIFF* tif = TIFFOpen(QFile::encodeName(tiled).constData(), "r");
        ASSERT_TRUE(tif);
        uint64_t* offsets = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets));
        const uint64_t at = offsets[40];
        TIFFClose(tif);
        bytes.replace(qsizetype(at), 8, QByteArray(8, char(0x80)));
    }
    ASSERT_TRUE(writeFile(path("tiled_filler.tif"), bytes));
    const QByteArray tiledFiller = QFile::encodeName(path("tiled_filler.tif"));
    // (Read in one pass: the load refuses it.)
    ASSERT_TRUE(TiffReadInOnePass(CMappedFile(tiledFiller.constData())));
    FIBITMAP* damaged = CLoadThread::LoadFile(FIF_TIFF, tiledFiller.constData(), 0);
    EXPECT_FALSE(damaged) << "a damaged page opened";
    if (damaged)
        UnloadBitmap(damaged);
}

// A tile larger than the walk's scratch is decoded whole through it by its
// coding's own library: one tile of 8448 x 8448 grey pixels (68 MiB) whose
// coded bytes hold the first 65 MiB and are filler after them (or, for
// JPEG, end there) is refused in every coding the walk decodes itself (it
// decoded a tile's first 64 MiB only), as is a deflate tile whose stream's
// check is wrong; the whole tile passes, JPEG's with the
// tables the file keeps apart. A PixarLog strip of 63 MiB is walked without
// the codec's buffer of twice its size.
TEST_F(LoaderTest, TilesLargerThanTheScratchAreWalkedWholeInEveryCoding)
{
    const unsigned side = 8448;
    ASSERT_GT(uint64_t(side) * side, kTiffWalkScratch);
    // One tile of `coding`, its coded bytes `raw`, or flat zeros the TIFF
    // library codes where that is empty.
    const auto tiled = [&](const QString& file, unsigned coding, const QByteArray& raw) {
        TIFF* tif = openGreyTiff(file, side, side, 8, coding);
        if (!tif)
            return false;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
        bool ok = false;
        if (raw.isEmpty()) {
            std::vector<unsigned char> zeros(size_t(side) * side, 0);
            ok = TIFFWriteEncodedTile(tif, 0, zeros.data(), tmsize_t(zeros.size())) > 0;
        } else {
            ok = TIFFWriteRawTile(tif, 0, const_cast<char*>(raw.constData()), raw.size()) > 0;
        }
        TIFFClose(tif);
        return ok;
    };
    // A flat tile as the TIFF library codes it (PixarLog, which it codes in
    // strips only, as the coded bytes of one strip of the same size).
    const auto flatTile = [&](const QString& file, unsigned coding) {
        if (coding != COMPRESSION_PIXARLOG)
            return tiled(file, coding, QByteArray());
        const QString source = path("pixarlog_source.tif");
        QByteArray coded;
        if (!writeStrips(source, side, side, 8, 1, coding, side, [](unsigned) { return QByteArray(); }))
            return false;
        if (TIFF* tif = TIFFOpen(QFile::encodeName(source).constData(), "r")) {
            coded.resize(qsizetype(TIFFRawStripSize64(tif, 0)));
            if (TIFFReadRawStrip(tif, 0, coded.data(), coded.size()) != coded.size())
                coded.clear();
            TIFFClose(tif);
        }
        return !coded.isEmpty() && tiled(file, coding, coded);
    };
    struct SCase {
        const char* name;
        unsigned coding;
    };
    const SCase codings[] = {
        {"zstd", COMPRESSION_ZSTD}, {"lzma", COMPRESSION_LZMA},         {"packbits", COMPRESSION_PACKBITS},
        {"jpeg", COMPRESSION_JPEG}, {"pixarlog", COMPRESSION_PIXARLOG},
    };
    std::vector<std::pair<QString, bool>> files;
    for (const SCase& c : codings) {
        if (!TIFFIsCODECConfigured(uint16_t(c.coding)))
            continue;
        const QString whole = path(QString("%1_tile.tif").arg(c.name));
        ASSERT_TRUE(flatTile(whole, c.coding)) << c.name;
        files.push_back({whole, true});
        // The coded bytes of the tile's first 98 % kept (69.9 of its 71.4
        // MB, the bytes coding flat rows evenly), filler after them (JPEG:
        // its end marker first).
        const QByteArray bytes =
            firstPieceFilled(whole, 49, c.coding == COMPRESSION_JPEG ? QByteArray("\xFF\xD9", 2) : QByteArray());
        ASSERT_FALSE(bytes.isEmpty()) << c.name;
        const QString damaged = path(QString("%1_tile_then_filler.tif").arg(c.name));
        ASSERT_TRUE(writeFile(damaged, bytes)) << c.name;
        files.push_back({damaged, false});
    }
    // Deflate, the stream crafted: whole, and 65 MiB of it then filler.
    ASSERT_TRUE(tiled(path("big_tile.tif"), COMPRESSION_ADOBE_DEFLATE, deflatedZeros(size_t(side) * side, true)));
    files.push_back({path("big_tile.tif"), true});
    ASSERT_TRUE(tiled(path("big_tile_then_filler.tif"), COMPRESSION_ADOBE_DEFLATE,
                      deflatedZeros(65u << 20, false) + QByteArray(200000, char(0x80))));
    files.push_back({path("big_tile_then_filler.tif"), false});
    // Whole, but its check (the stream's last bytes) wrong: the TIFF
    // library's decoder fails it as the last bytes come.
    QByteArray badCheck = deflatedZeros(size_t(side) * side, true);
    badCheck[badCheck.size() - 1] = char(badCheck.back() ^ 1);
    ASSERT_TRUE(tiled(path("big_tile_bad_check.tif"), COMPRESSION_ADOBE_DEFLATE, badCheck));
    files.push_back({path("big_tile_bad_check.tif"), false});
    // A PixarLog strip of 7800 x 8448 (the codec's values 126 MiB).
    if (TIFFIsCODECConfigured(COMPRESSION_PIXARLOG)) {
        ASSERT_TRUE(writeStrips(path("pixarlog_strip.tif"), 7800, side, 8, 1, COMPRESSION_PIXARLOG, side,
                                [](unsigned) { return QByteArray(); }));
        files.push_back({path("pixarlog_strip.tif"), true});
    }
    expectVerdicts(files, 150);
}

// LZW strips are proven by following their codes as the TIFF library's
// decoder does, counting the bytes each gives without writing them: a strip
// whose codes give its rows passes, and every way the decoder stops short
// or with an error is damaged, as the library's own decode finds it.
TEST_F(LoaderTest, TiffLzwStripsAreProvenByTheirCodes)
{
    const auto literals = [](CLzwCodes& c, unsigned n) -> CLzwCodes& {
        for (unsigned i = 0; i < n; ++i)
            c << (i * 37 % 256);
        return c;
    };
    struct SCase {
        const char* name;
        unsigned w, h;
        QByteArray codes;
        bool decodes;
    };
    std::vector<SCase> cases;
    {
        CLzwCodes c;
        literals(c << 256, 16) << 257;
        cases.push_back({"sixteen_bytes.tif", 8, 2, c.bytes(), true});
    }
    {
        CLzwCodes c;
        c << 256 << 'a' << 258 << 259 << 260 << 257; // a, aa, aaa, aaaa (each code the next free one)
        cases.push_back({"next_free_code.tif", 10, 1, c.bytes(), true});
    }
    {
        CLzwCodes c;
        literals(c << 256, 10) << 257;
        cases.push_back({"end_before_the_rows.tif", 8, 2, c.bytes(), false});
    }
    {
        CLzwCodes c;
        literals(c << 256, 10);
        cases.push_back({"codes_cut_before_the_rows.tif", 8, 2, c.bytes(), false});
    }
    {
        CLzwCodes c;
        c << 256 << 'a' << 300;
        literals(c, 14) << 257;
        cases.push_back({"code_past_the_next_free.tif", 8, 2, c.bytes(), false});
    }
    {
        CLzwCodes c;
        c << 256 << 258;
        literals(c, 15) << 257;
        cases.push_back({"string_code_after_a_clear.tif", 8, 2, c.bytes(), false});
    }
    {
        // 6000 codes of a byte each: past 12 bits the table is full at
        // 5119 entries; with a clear code before it, the strip decodes.
        CLzwCodes full, cleared;
        literals(full << 256, 6000) << 257;
        literals(cleared << 256, 4000);
        literals(cleared << 256, 2000) << 257;
        cases.push_back({"table_past_its_end.tif", 100, 60, full.bytes(), false});
        cases.push_back({"table_cleared_at_12_bits.tif", 100, 60, cleared.bytes(), true});
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeStrips(file, c.w, c.h, 8, 1, COMPRESSION_LZW, c.h, [&](unsigned) { return c.codes; }));
        // The library's own verdict, for the fixture.
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
        ASSERT_TRUE(tif);
        std::vector<unsigned char> rows(size_t(c.w) * c.h);
        const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
        EXPECT_EQ(TIFFReadEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())) == tmsize_t(rows.size()),
                  c.decodes);
        TIFFSetErrorHandler(quiet);
        TIFFClose(tif);
        const CMappedFile f(QFile::encodeName(file).constData());
        EXPECT_EQ(TiffPiecesDecode(f), c.decodes);
    }

    // What the TIFF library's encoder writes: one strip beyond the walk's
    // scratch, strips of a few rows; one of those cut short is damaged.
    const auto none = [](unsigned) { return QByteArray(); };
    ASSERT_TRUE(writeStrips(path("lzw_big_strip.tif"), 6000, 4000, 16, 3, COMPRESSION_LZW, 4000, none));
    ASSERT_TRUE(writeStrips(path("lzw_strips.tif"), 3000, 2000, 8, 3, COMPRESSION_LZW, 8, none));
    for (const char* name : {"lzw_big_strip.tif", "lzw_strips.tif"}) {
        SCOPED_TRACE(name);
        CPeakMemory memory;
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(path(name)), FIF_TIFF));
        EXPECT_LT(memory.GrowthMB(), 150);
    }
    QByteArray strip;
    {
        TIFF* tif = TIFFOpen(QFile::encodeName(path("lzw_strips.tif")).constData(), "r");
        ASSERT_TRUE(tif);
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
        strip = readFile(path("lzw_strips.tif")).mid(qsizetype(offsets[100]), qsizetype(counts[100]));
        TIFFClose(tif);
    }
    ASSERT_TRUE(writeStrips(path("lzw_strip_cut.tif"), 3000, 2000, 8, 3, COMPRESSION_LZW, 8,
                            [&](unsigned s) { return s == 100 ? strip.left(strip.size() / 2) : QByteArray(); }));
    // Such pages are read in one pass: the load is what refuses them, at
    // the first strip that fails, before the rest of the picture's memory.
    const auto loadRefuses = [&](const char* name) {
        const QByteArray file = QFile::encodeName(path(name));
        ASSERT_TRUE(TiffReadInOnePass(CMappedFile(file.constData())));
        FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, file.constData(), 0);
        EXPECT_FALSE(b) << "a damaged page opened";
        if (b)
            UnloadBitmap(b);
    };
    loadRefuses("lzw_strip_cut.tif");

    // 23000 x 23000 pixels in 1,438 strips, the first and the last the
    // library's codes, filler between at the coding's floor: refused
    // within a few strips' memory.
    const auto codedStrip = [&](unsigned rows) {
        const QString file = path(QString("lzw_flat_%1.tif").arg(rows));
        EXPECT_TRUE(writeStrips(file, 23000, rows, 8, 1, COMPRESSION_LZW, rows, none));
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        QByteArray codes;
        if (tif && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
            TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts))
            codes = readFile(file).mid(qsizetype(offsets[0]), qsizetype(counts[0]));
        if (tif)
            TIFFClose(tif);
        return codes;
    };
    const QByteArray first = codedStrip(16), last = codedStrip(8);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(last.isEmpty());
    ASSERT_TRUE(writeStrips(path("lzw_filler_between.tif"), 23000, 23000, 8, 1, COMPRESSION_LZW, 16, [&](unsigned s) {
        return s == 0 ? first : s == 1437 ? last : QByteArray(1400, char(0x80));
    }));
    // The coding's floor passes: the walk is what finds the filler.
    ASSERT_TRUE(CodingHoldsPicture(FIF_TIFF, COMPRESSION_LZW, 23000, 23000.0 * 23000.0,
                                   double(first.size() + last.size()) + 1436.0 * 1400.0));
    CPeakMemory memory;
    loadRefuses("lzw_filler_between.tif");
    EXPECT_LT(memory.GrowthMB(), 150);
}

// A WebP-coded TIFF whose strips are larger than the walk's scratch: the
// TIFF library's WebP codec decodes a whole strip into a buffer of its own,
// so such strips are judged by their coded bytes (a WebP image of the
// strip's size), not decoded. Two strips of 6000 x 4000, the last filler:
// refused without decoding the first (the check took 833 MB and 14.6 CPU
// seconds for such a file of 23000 pixels' width); the whole file passes.
TEST_F(LoaderTest, TiffStripsDecodedIntoTheCodecsOwnBufferAreJudgedByTheirBytes)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_WEBP))
        GTEST_SKIP() << "no WebP codec";
    const QString whole = path("webp_two_strips.tif");
    ASSERT_TRUE(writeStrips(whole, 6000, 8000, 8, 3, COMPRESSION_WEBP, 4000, [](unsigned) { return QByteArray(); }));
    const QString filler = path("webp_last_filler.tif");
    ASSERT_TRUE(writeStrips(filler, 6000, 8000, 8, 3, COMPRESSION_WEBP, 4000,
                            [](unsigned s) { return s == 1 ? QByteArray(20000, char(0x80)) : QByteArray(); }));
    {
        CPeakMemory memory;
        EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(filler), FIF_TIFF));
        EXPECT_LT(memory.GrowthMB(), 50) << "a strip was decoded into the codec's own buffer";
    }
    {
        CPeakMemory memory;
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(whole), FIF_TIFF));
        EXPECT_LT(memory.GrowthMB(), 50) << "a strip was decoded into the codec's own buffer";
    }
    const SLoadResult r = loadWithin(whole, std::chrono::seconds(120));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    EXPECT_EQ(FreeImage_GetHeight(r.bitmap), 8000u);
    EXPECT_EQ(FreeImage_GetScanLine(r.bitmap, 0)[0], 100) << "the last row";
    FreeImage_Unload(r.bitmap);
}

// A LERC strip larger than the walk's scratch (the TIFF library's LERC
// codec decodes a whole strip into a buffer of its own) is proven by the
// checksum its blob carries over its bytes: one strip of 8448 x 8448 grey
// pixels of a gradient passes, and with its blob's second half filler it is
// refused (its header alone let it through), each within the walk's memory.
TEST_F(LoaderTest, LercStripsLargerThanTheScratchAreProvenByTheirChecksum)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_LERC))
        GTEST_SKIP() << "no LERC codec";
    const unsigned side = 8448;
    ASSERT_GT(uint64_t(side) * side, kTiffWalkScratch);
    const QString whole = path("lerc_strip.tif");
    {
        TIFF* tif = openGreyTiff(whole, side, side, 8, COMPRESSION_LERC);
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
        std::vector<unsigned char> rows(size_t(side) * side);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = (unsigned char)(i % side + i / side);
        const bool written = TIFFWriteEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())) > 0;
        TIFFClose(tif);
        ASSERT_TRUE(written);
    }
    uint64_t at = 0;
    const QByteArray bytes = firstPieceFilled(whole, 25, QByteArray(), &at);
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_EQ(bytes.mid(qsizetype(at), 6), QByteArray("Lerc2 "));
    const QString damaged = path("lerc_strip_filler.tif");
    ASSERT_TRUE(writeFile(damaged, bytes));
    expectVerdicts({{whole, true}, {damaged, false}}, 150);
}

namespace {

// A JBIG-coded TIFF of side x side pixels in one strip: rows 0, 50, ...
// white, the others black.
bool writeJbigLines(const QString& file, unsigned side)
{
    const size_t rowBytes = (side + 7) / 8;
    TIFF* tif = openGreyTiff(file, side, side, 1, COMPRESSION_JBIG);
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    std::vector<unsigned char> rows(rowBytes * side, 0);
    for (size_t y = 0; y < side; y += 50)
        std::fill_n(rows.begin() + ptrdiff_t(y * rowBytes), rowBytes, 0xFF);
    const bool written = TIFFWriteEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())) > 0;
    TIFFClose(tif);
    return written;
}

} // namespace

// A JBIG-coded TIFF of 23000 x 23000 pixels of lines in one strip of
// about a kilobyte (valid: an arithmetic coder codes such a picture in next
// to nothing): the TIFF library's JBIG codec decodes a strip whole into a
// buffer of its own, and the check decoded it twice before the image library
// did (36 CPU seconds). The check decodes it line by line, within a few
// lines' memory (the TIFF library's codec took 126 MB more); it passes and
// opens with its lines, and with its coded bytes' second half filler it is
// refused. (A larger strip than this would pass the loader's pixel limit.)
TEST_F(LoaderTest, JbigTiffOfLinesOpensWithItsPicture)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_JBIG))
        GTEST_SKIP() << "no JBIG codec";
    const unsigned side = 23000;
    const QString file = path("jbig_lines_23000.tif");
    ASSERT_TRUE(writeJbigLines(file, side));
    ASSERT_LT(QFile(file).size(), 4096);
    // Its coded bytes' second half filler: refused.
    const QByteArray damaged = firstPieceFilled(file, 25, QByteArray());
    ASSERT_FALSE(damaged.isEmpty());
    ASSERT_TRUE(writeFile(path("jbig_lines_filler.tif"), damaged));
    expectVerdicts({{file, true}, {path("jbig_lines_filler.tif"), false}}, 50);
    const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetWidth(r.bitmap), side);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), side);
    // Rows top-down: 0, 50, ... white, the others black.
    const auto pixel = [&](unsigned x, unsigned y) {
        RGBQUAD q{};
        BYTE index = 0;
        if (FreeImage_GetBPP(r.bitmap) > 8)
            FreeImage_GetPixelColor(r.bitmap, x, side - 1 - y, &q);
        else if (FreeImage_GetPixelIndex(r.bitmap, x, side - 1 - y, &index))
            q = FreeImage_GetPalette(r.bitmap)[index];
        return int(q.rgbGreen);
    };
    for (const unsigned y : {0u, 1u, 49u, 50u, 22950u, 22999u})
        for (const unsigned x : {0u, 11500u, side - 1})
            EXPECT_EQ(pixel(x, y), y % 50 == 0 ? 255 : 0) << x << "," << y;
    FreeImage_Unload(r.bitmap);
}

// Every chunk of an OpenEXR file is decoded by OpenEXR, band by band into
// a small scratch, before the image library takes the picture: files of
// 23000 x 23000 pixels whose chunks meet their coding's floor with filler
// (ZIP chunks, the first and last valid: 29-38 CPU seconds and 6.2 GB
// before the image library refused it; DWAB chunks: killed at 60 s, 1.4 GB
// and rising) are refused within the scratch's memory. OpenEXR's own files
// in scan lines, tiles and luminance-chroma open with their picture.
TEST_F(LoaderTest, OpenExrChunksAreWalkedBeforeThePictureIsTaken)
{
    const QByteArray filler(2200, char(0x80));
    const SDeclared cases[] = {
        {"zip_filler_23000.exr", exrOfChunks(23000, 23000, 3, 16, [&](quint32 c, int bytes) {
             return c == 0 || c == 1437 ? zlibZeros(bytes) : filler;
         }), false},
        {"dwab_filler_23000.exr", exrOfChunks(23000, 23000, 9, 256, [&](quint32, int) { return filler; }), false},
        {"zip_whole_3000.exr", exrOfChunks(3000, 2000, 3, 16, [&](quint32, int bytes) { return zlibZeros(bytes); }),
         true},
    };
    for (const SDeclared& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(c.name), c.bytes));
        // The coding's floor passes: the walk is what finds the filler.
        ASSERT_TRUE(exrMeetsItsFloor(path(c.name)));
        CPeakMemory memory;
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(path(c.name)), FIF_EXR), c.loads);
        EXPECT_LT(memory.GrowthMB(), 150);
    }
    const SLoadResult r = loadWithin(path("zip_whole_3000.exr"), std::chrono::seconds(60));
    ASSERT_TRUE(r.bitmap);
    EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 3000u);
    FreeImage_Unload(r.bitmap);

    // OpenEXR's writer: scan lines, tiles, luminance-chroma (subsampled
    // chroma, which the image library reads through OpenEXR's RGBA
    // interface); a gradient, its pixels compared.
    const int w = 1200, h = 800;
    Imf::Array2D<Imf::Rgba> pixels(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y][x] = Imf::Rgba(float(x) / w, float(y) / h, 0.5f, 1.0f);
    for (const char* kind : {"lines", "tiles", "luminance_chroma"}) {
        SCOPED_TRACE(kind);
        const QString file = path(QString("written_%1.exr").arg(kind));
        const std::string name = QFile::encodeName(file).toStdString();
        Imf::Header header(w, h);
        header.compression() = Imf::PIZ_COMPRESSION;
        if (std::string(kind) == "tiles")
            writeRgbaExr(name, header, Imf::WRITE_RGB, pixels, 128, 128);
        else
            writeRgbaExr(name, header, std::string(kind) == "lines" ? Imf::WRITE_RGB : Imf::WRITE_YC, pixels);
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_EXR));
        const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(loaded.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(loaded.bitmap), unsigned(w));
        const float tolerance = std::string(kind) == "luminance_chroma" ? 0.05f : 0.002f;
        const unsigned floats = FreeImage_GetBPP(loaded.bitmap) / 32; // RGB or RGBA
        ASSERT_GE(floats, 3u);
        for (int y : {0, h / 2, h - 2, h - 1}) {
            const float* row = reinterpret_cast<const float*>(FreeImage_GetScanLine(loaded.bitmap, h - 1 - y));
            for (int x : {0, w / 3, w - 1}) {
                EXPECT_NEAR(row[floats * x], float(x) / w, tolerance) << x << "," << y;
                EXPECT_NEAR(row[floats * x + 1], float(y) / h, tolerance) << x << "," << y;
            }
        }
        FreeImage_Unload(loaded.bitmap);
    }
}

// A luminance-chroma OpenEXR file (Y, RY, BY) opens to the pixels
// OpenEXR's RGBA interface reads of it, to the last row, which the image
// library left black; for pictures whose last chunk of lines is whole or
// partial, and a data window away from the origin.
TEST_F(LoaderTest, LuminanceChromaOpenExrOpensToItsLastRow)
{
    struct SCase {
        const char* name;
        int x0, y0, w, h;
    };
    const SCase cases[] = {
        {"yc_800.exr", 0, 0, 300, 800},
        {"yc_802.exr", 0, 0, 300, 802},
        {"yc_window.exr", -8, 14, 250, 46},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        const std::string name = QFile::encodeName(file).toStdString();
        Imf::Array2D<Imf::Rgba> pixels(c.h, c.w);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                pixels[y][x] = Imf::Rgba(0.2f + float(x) / c.w, 0.9f - 0.5f * float(y) / c.h, 0.5f, 1.0f);
        const Imath::Box2i window(Imath::V2i(c.x0, c.y0), Imath::V2i(c.x0 + c.w - 1, c.y0 + c.h - 1));
        {
            Imf::Header header(window, window);
            header.compression() = Imf::ZIP_COMPRESSION;
            Imf::RgbaOutputFile out(name.c_str(), header, Imf::WRITE_YC);
            out.setFrameBuffer(&pixels[0][0] - c.x0 - int64_t(c.y0) * c.w, 1, size_t(c.w));
            out.writePixels(c.h);
        }
        Imf::Array2D<Imf::Rgba> read(c.h, c.w);
        {
            Imf::RgbaInputFile in(name.c_str());
            in.setFrameBuffer(&read[0][0] - c.x0 - int64_t(c.y0) * c.w, 1, size_t(c.w));
            in.readPixels(c.y0, c.y0 + c.h - 1);
        }
        const SLoadResult loaded = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(loaded.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(loaded.bitmap), unsigned(c.w));
        ASSERT_EQ(FreeImage_GetHeight(loaded.bitmap), unsigned(c.h));
        ASSERT_EQ(FreeImage_GetImageType(loaded.bitmap), FIT_RGBF);
        const unsigned floats = 3;
        int wrong = 0, firstWrongRow = -1;
        for (int y = 0; y < c.h; ++y) {
            const float* row = reinterpret_cast<const float*>(FreeImage_GetScanLine(loaded.bitmap, c.h - 1 - y));
            for (int x = 0; x < c.w; ++x) {
                const Imf::Rgba& p = read[y][x];
                const float want[] = {p.r, p.g, p.b};
                if (std::memcmp(row + floats * size_t(x), want, floats * sizeof(float)) != 0 && wrong++ == 0)
                    firstWrongRow = y;
            }
        }
        EXPECT_EQ(wrong, 0) << "first in row " << firstWrongRow;
        const float* last = reinterpret_cast<const float*>(FreeImage_GetScanLine(loaded.bitmap, 0));
        EXPECT_NEAR(last[floats * size_t(c.w - 1)], 0.2f + float(c.w - 1) / c.w, 0.05f);
        EXPECT_NEAR(last[floats * size_t(c.w - 1) + 1], 0.9f - 0.5f * float(c.h - 1) / c.h, 0.05f);
        FreeImage_Unload(loaded.bitmap);
    }
}

namespace {

// The coded bytes of the first strip of the TIFF `file`.
QByteArray firstRawStrip(const QString& file)
{
    QByteArray coded;
    if (TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r")) {
        coded.resize(qsizetype(TIFFRawStripSize64(tif, 0)));
        if (TIFFReadRawStrip(tif, 0, coded.data(), coded.size()) != coded.size())
            coded.clear();
        TIFFClose(tif);
    }
    return coded;
}

// A grey LERC TIFF of side x side 8-bit pixels in one strip, its blob in
// `wrap` (the TIFF library's additional compression): the strip's bytes
// `raw`, or `rows` as the TIFF library codes them where `raw` is empty.
bool writeLercStrip(const QString& file, unsigned side, unsigned wrap, const std::vector<unsigned char>& rows,
                    const QByteArray& raw = QByteArray())
{
    TIFF* tif = openGreyTiff(file, side, side, 8, COMPRESSION_LERC);
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    TIFFSetField(tif, TIFFTAG_LERC_ADD_COMPRESSION, wrap);
    const bool written = raw.isEmpty()
                             ? TIFFWriteEncodedStrip(tif, 0, const_cast<unsigned char*>(rows.data()),
                                                     tmsize_t(rows.size())) > 0
                             : TIFFWriteRawStrip(tif, 0, const_cast<char*>(raw.constData()), raw.size()) > 0;
    TIFFClose(tif);
    return written;
}

// `bytes` in one Zstandard frame.
QByteArray zstdOf(const QByteArray& bytes)
{
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(bytes.size()))), '\0');
    const size_t n = ZSTD_compress(out.data(), size_t(out.size()), bytes.constData(), size_t(bytes.size()), 3);
    out.resize(ZSTD_isError(n) ? 0 : qsizetype(n));
    return out;
}

// A LERC blob of version 2 (no checksum) of side x side 8-bit pixels all of
// `value`: its header and an empty mask (62 bytes, all a decoder reads of a
// picture of one value), filler after them to its `size`.
QByteArray lercVersionTwoConstant(unsigned side, double value, quint32 size)
{
    QByteArray b("Lerc2 ");
    const auto put32 = [&](quint32 v) { putLe(b, v, 4); };
    const auto putDouble = [&](double v) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        putLe(b, bits, 8);
    };
    put32(2);                 // version
    put32(side);              // rows
    put32(side);              // columns
    put32(side * side);       // valid pixels
    put32(8);                 // micro-block size
    put32(size);              // the blob's size
    put32(1);                 // unsigned bytes
    putDouble(0.5);           // the largest error
    putDouble(value);         // the smallest value
    putDouble(value);         // the largest
    put32(0);                 // no mask
    return b + QByteArray(qsizetype(size) - b.size(), char(0x80));
}

// One tile of a TIFF, larger than the walk's scratch, in a coding whose
// decoder the walk takes from the TIFF library.
struct STileCoding {
    const char* name;
    unsigned coding, width, length, bits, samples, photometric;
    uint16_t fillOrder;
    uint32_t faxOptions;
    // The coded bytes of one flat row, for the codings the TIFF library
    // only decodes (none: the library codes a flat tile).
    QByteArray (*row)(unsigned width);
    // The byte the damaged tile holds after its valid rows (-1: its coded
    // bytes end there), one its decoder finds wrong.
    int filler;
    // The TIFF library's mode of writing (byte order, BigTIFF).
    const char* mode = "w";
};

// NeXT's 2-bit rows: runs of at most 63 pixels of white (3) in a byte.
QByteArray nextRow(unsigned side)
{
    QByteArray row(qsizetype(side / 63), char(0xFF));
    if (side % 63)
        row.append(char(0xC0 | side % 63));
    return row;
}

// ThunderScan's 4-bit rows: a raw pixel, then runs of at most 63 of it.
QByteArray thunderRow(unsigned side)
{
    QByteArray row(1, char(0xCF));
    row.append(QByteArray(qsizetype((side - 1) / 63), char(63)));
    if ((side - 1) % 63)
        row.append(char((side - 1) % 63));
    return row;
}

// A TIFF of one tile of `c`, its coded bytes `raw`, or a flat tile (zero
// samples: white for 1 bit a sample) the TIFF library codes where that is
// empty.
bool writeOneTile(const QString& file, const STileCoding& c, const QByteArray& raw)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), c.mode);
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.length);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, c.length);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, c.fillOrder);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.coding);
    if (c.coding == COMPRESSION_SGILOG || c.coding == COMPRESSION_SGILOG24) {
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    }
    if (c.coding == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, c.faxOptions);
    bool ok = false;
    if (!raw.isEmpty()) {
        ok = TIFFWriteRawTile(tif, 0, const_cast<char*>(raw.constData()), raw.size()) == raw.size();
    } else {
        std::vector<unsigned char> flat(size_t(TIFFTileSize64(tif)), 0);
        ok = TIFFWriteEncodedTile(tif, 0, flat.data(), tmsize_t(flat.size())) > 0;
    }
    TIFFClose(tif);
    return ok;
}

// The coded bytes of the first tile of `file`.
QByteArray firstRawTile(const QString& file)
{
    QByteArray raw;
    if (TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r")) {
        uint64_t* counts = nullptr;
        if (TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts)) {
            raw.resize(qsizetype(counts[0]));
            if (TIFFReadRawTile(tif, 0, raw.data(), raw.size()) != raw.size())
                raw.clear();
        }
        TIFFClose(tif);
    }
    return raw;
}

} // namespace

// A LERC strip larger than the walk's scratch whose blob the TIFF library
// keeps in a deflate or Zstandard stream is proven as a bare blob is: the
// stream decoded a part at a time, the blob's checksum summed over what it
// gives, and the stream giving exactly the blob (the TIFF library refuses a
// stream of more or fewer bytes than the blob's size, or whose end is not
// there). Each such file of 8448 x 8448 pixels passed by its stream's
// header. A blob of version 2 carries no checksum, and the LERC decoder
// takes most filler in one as pixels: over the scratch it is refused
// (the TIFF coding's blobs are of version 4); below it the TIFF library
// decodes it as before.
TEST_F(LoaderTest, LercStripsInADeflateOrZstandardStreamAreProvenByTheirChecksum)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_LERC))
        GTEST_SKIP() << "no LERC codec";
    const unsigned side = 8448;
    ASSERT_GT(uint64_t(side) * side, kTiffWalkScratch);
    // A gradient with noise in its lowest bits, and a smooth one (its
    // Zstandard stream some 400 bytes: over 180,000 bytes of the picture a
    // byte, which a floor on the coding's ratio once refused).
    std::vector<unsigned char> rows(size_t(side) * side), smooth(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = (unsigned char)(i % side + i / side + (i * 2654435761u >> 29));
        smooth[i] = (unsigned char)(i % side + i / side);
    }
    ASSERT_TRUE(writeLercStrip(path("lerc_bare.tif"), side, LERC_ADD_COMPRESSION_NONE, rows));
    const QByteArray blob = firstRawStrip(path("lerc_bare.tif"));
    ASSERT_EQ(blob.left(6), QByteArray("Lerc2 "));
    QByteArray filler = blob;
    filler.replace(blob.size() / 2, blob.size() - blob.size() / 2, QByteArray(blob.size() - blob.size() / 2, char(0x80)));
    struct SWrap {
        const char* name;
        unsigned wrap;
        QByteArray (*of)(const QByteArray&);
    };
    const SWrap wraps[] = {
        {"deflate", LERC_ADD_COMPRESSION_DEFLATE, [](const QByteArray& b) { return zlibOf(b); }},
        {"zstd", LERC_ADD_COMPRESSION_ZSTD, zstdOf},
    };
    std::vector<std::pair<QString, bool>> files;
    for (const SWrap& w : wraps) {
        SCOPED_TRACE(w.name);
        const auto file = [&](const char* what) { return path(QString("lerc_%1_%2.tif").arg(w.name, what)); };
        // As the TIFF library writes it.
        ASSERT_TRUE(writeLercStrip(file("whole"), side, w.wrap, rows));
        files.push_back({file("whole"), true});
        // The blob's second half filler.
        ASSERT_TRUE(writeLercStrip(file("filler"), side, w.wrap, rows, w.of(filler)));
        files.push_back({file("filler"), false});
        // The blob and a byte more.
        ASSERT_TRUE(writeLercStrip(file("byte_more"), side, w.wrap, rows, w.of(blob + QByteArray(1, '\0'))));
        files.push_back({file("byte_more"), false});
        // The blob, the stream's end not there.
        const QByteArray whole = w.of(blob);
        const QByteArray cut = w.wrap == LERC_ADD_COMPRESSION_DEFLATE ? zlibOf(blob, false) : whole.left(whole.size() - 4);
        ASSERT_TRUE(writeLercStrip(file("no_end"), side, w.wrap, rows, cut));
        files.push_back({file("no_end"), false});
    }
    // Version 2: a picture of one value whose blob declares 4 KB (filler
    // after its header, which the LERC decoder leaves unread) over the
    // scratch; the bare header below it.
    ASSERT_TRUE(writeLercStrip(path("lerc_v2.tif"), side, LERC_ADD_COMPRESSION_NONE, rows,
                               lercVersionTwoConstant(side, 100, 4096)));
    files.push_back({path("lerc_v2.tif"), false});
    ASSERT_TRUE(writeLercStrip(path("lerc_v2_small.tif"), 1024, LERC_ADD_COMPRESSION_NONE, rows,
                               lercVersionTwoConstant(1024, 100, 62)));
    files.push_back({path("lerc_v2_small.tif"), true});
    ASSERT_TRUE(writeLercStrip(path("lerc_zstd_smooth.tif"), side, LERC_ADD_COMPRESSION_ZSTD, smooth));
    EXPECT_LT(QFileInfo(path("lerc_zstd_smooth.tif")).size(), 4096);
    files.push_back({path("lerc_zstd_smooth.tif"), true});
    expectVerdicts(files, 150);
    // The whole ones open with their pictures.
    for (const char* name :
         {"lerc_deflate_whole.tif", "lerc_zstd_whole.tif", "lerc_v2_small.tif", "lerc_zstd_smooth.tif"}) {
        SCOPED_TRACE(name);
        const SLoadResult r = loadWithin(path(name), std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        const unsigned w = FreeImage_GetWidth(r.bitmap);
        const std::vector<unsigned char>& picture = std::strstr(name, "smooth") ? smooth : rows;
        for (const unsigned y : {0u, 1u, w / 2, w - 1})
            for (const unsigned x : {0u, 7u, w - 1})
                EXPECT_EQ(FreeImage_GetScanLine(r.bitmap, int(w - 1 - y))[x], w == side ? picture[y * side + x] : 100)
                    << x << "," << y;
        FreeImage_Unload(r.bitmap);
    }
}

namespace {

// An RGB (with `alpha`, RGBA) TIFF of w x h pixels in one lossy WebP strip:
// red the column, green the row (mod 256), blue 64, alpha 200.
bool writeLossyWebpStrip(const QString& file, unsigned w, unsigned h, bool alpha)
{
    TIFF* tif = webpStripTiff(file, w, h, alpha, false);
    if (!tif)
        return false;
    const unsigned samples = alpha ? 4 : 3;
    std::vector<unsigned char> rows(size_t(w) * h * samples);
    for (size_t y = 0, i = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x, i += samples) {
            rows[i] = (unsigned char)x;
            rows[i + 1] = (unsigned char)y;
            rows[i + 2] = 64;
            if (alpha)
                rows[i + 3] = 200;
        }
    const bool written = TIFFWriteEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())) > 0;
    TIFFClose(tif);
    return written;
}

} // namespace

// A lossy WebP strip larger than the walk's scratch (the TIFF library's
// WebP codec decodes a whole strip into a buffer of its own; it was judged
// by its header) is decoded whole by libwebp into its last rows only,
// within a few rows of memory (an alpha plane whole): a strip of 6000 x
// 4000 pixels passes and opens with its picture, and with its coded bytes
// filler after their first tenth (its header and sizes as they were) it is
// refused, as libwebp's whole decode fails it. A lossless strip keeps its
// header's judgement (libwebp holds a lossless picture whole in ARGB, cropped
// or not).
TEST_F(LoaderTest, LossyWebpStripsLargerThanTheScratchAreDecodedIntoTheirLastRows)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_WEBP))
        GTEST_SKIP() << "no WebP codec";
    const unsigned w = 6000, h = 4000;
    ASSERT_GT(uint64_t(w) * h * 3, kTiffWalkScratch);
    std::vector<std::pair<QString, bool>> files;
    for (const bool alpha : {false, true}) {
        const QString whole = path(alpha ? "webp_lossy_alpha.tif" : "webp_lossy.tif");
        ASSERT_TRUE(writeLossyWebpStrip(whole, w, h, alpha));
        files.push_back({whole, true});
        const QByteArray bytes = firstPieceFilled(whole, 5, QByteArray());
        ASSERT_FALSE(bytes.isEmpty());
        const QString damaged = path(alpha ? "webp_lossy_alpha_filler.tif" : "webp_lossy_filler.tif");
        ASSERT_TRUE(writeFile(damaged, bytes));
        files.push_back({damaged, false});
    }
    expectVerdicts(files, 50);
    const SLoadResult r = loadWithin(path("webp_lossy.tif"), std::chrono::seconds(120));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), h);
    for (const unsigned y : {0u, 2000u, h - 1})
        for (const unsigned x : {0u, 100u, w - 1}) {
            RGBQUAD q{};
            ASSERT_TRUE(FreeImage_GetPixelColor(r.bitmap, x, h - 1 - y, &q));
            EXPECT_NEAR(q.rgbRed, x % 256, 12) << x << "," << y;
            EXPECT_NEAR(q.rgbGreen, y % 256, 12) << x << "," << y;
            EXPECT_NEAR(q.rgbBlue, 64, 12) << x << "," << y;
        }
    FreeImage_Unload(r.bitmap);
}

// A tile larger than the walk's scratch in a coding the walk leaves to the
// TIFF library's codec (CCITT's, NeXT, SGILog), or in another fill order
// than the first bit first (in any coding), is decoded whole by that codec
// row by row, as a strip. The walk decoded such a tile into its 64 MiB
// scratch: where the tile's rows fill it evenly (rows of 4096 bytes), only
// its first 64 MiB, so that valid first rows and filler after them passed;
// where they do not, CCITT's and NeXT's decoders fail (a valid 24000 x
// 24000 tile was refused) and SGILog's ends the process on an assertion.
// One flat tile a coding (in either byte order, BigTIFF too) is walked
// whole; the same tile's coded bytes valid for their first 98 % (rows well
// past the first 64 MiB) and filler after them, or ending there, are
// refused, the check's memory within its scratch. The library decodes no
// ThunderScan tile: such a tile stays refused.
TEST_F(LoaderTest, TilesLargerThanTheScratchAreDecodedAsStripsInTheLibrarysCodings)
{
    constexpr uint16_t msb = FILLORDER_MSB2LSB, lsb = FILLORDER_LSB2MSB;
    constexpr unsigned white = PHOTOMETRIC_MINISWHITE, black = PHOTOMETRIC_MINISBLACK;
    const STileCoding codings[] = {
        {"g4", COMPRESSION_CCITTFAX4, 32768, 17408, 1, 1, white, msb, 0, nullptr, 0x80},
        {"g4_uneven_rows", COMPRESSION_CCITTFAX4, 24000, 24000, 1, 1, white, msb, 0, nullptr, 0x80},
        {"g4_bigtiff_motorola", COMPRESSION_CCITTFAX4, 32768, 17408, 1, 1, white, msb, 0, nullptr, 0x80, "w8b"},
        {"g3_2d", COMPRESSION_CCITTFAX3, 32768, 17408, 1, 1, white, msb, GROUP3OPT_2DENCODING, nullptr, 0x80},
        {"g3_lsb", COMPRESSION_CCITTFAX3, 32768, 17408, 1, 1, white, lsb, 0, nullptr, 0x80},
        {"rle", COMPRESSION_CCITTRLE, 32768, 17408, 1, 1, white, msb, 0, nullptr, -1},
        {"rlew", COMPRESSION_CCITTRLEW, 32768, 17408, 1, 1, white, msb, 0, nullptr, -1},
        {"next", COMPRESSION_NEXT, 16384, 17408, 2, 1, black, msb, 0, nextRow, 0x80},
        {"logl", COMPRESSION_SGILOG, 4096, 4352, 32, 1, PHOTOMETRIC_LOGL, msb, 0, nullptr, 0x00},
        {"logluv", COMPRESSION_SGILOG, 2560, 2560, 32, 3, PHOTOMETRIC_LOGLUV, msb, 0, nullptr, 0x00},
        {"logluv24", COMPRESSION_SGILOG24, 2560, 2560, 32, 3, PHOTOMETRIC_LOGLUV, msb, 0, nullptr, -1},
        {"deflate_lsb", COMPRESSION_ADOBE_DEFLATE, 8448, 8448, 8, 1, black, lsb, 0, nullptr, 0x80},
        {"lzw_lsb", COMPRESSION_LZW, 8448, 8448, 8, 1, black, lsb, 0, nullptr, 0x80, "wb"},
        {"thunderscan", COMPRESSION_THUNDERSCAN, 8192, 17408, 4, 1, black, msb, 0, thunderRow, 0x00},
    };
    std::vector<std::pair<QString, bool>> files;
    for (const STileCoding& c : codings) {
        SCOPED_TRACE(c.name);
        if (!TIFFIsCODECConfigured(uint16_t(c.coding)))
            continue;
        QByteArray coded;
        if (c.row)
            for (unsigned r = 0; r < c.length; ++r)
                coded.append(c.row(c.width));
        // Written again from its coded bytes, its fields as set (the
        // SGILog coder writes its own sample size).
        const QString whole = path(QString("%1_tile.tif").arg(c.name));
        ASSERT_TRUE(writeOneTile(whole, c, coded));
        coded = firstRawTile(whole);
        ASSERT_GT(coded.size(), 1000);
        ASSERT_TRUE(writeOneTile(whole, c, coded));
        files.push_back({whole, c.coding != COMPRESSION_THUNDERSCAN});
        const qsizetype kept = coded.size() / 50 * 49;
        if (c.filler < 0)
            coded.truncate(kept);
        else
            coded.replace(kept, coded.size() - kept, QByteArray(coded.size() - kept, char(c.filler)));
        const QString damaged = path(QString("%1_tile_then_filler.tif").arg(c.name));
        ASSERT_TRUE(writeOneTile(damaged, c, coded));
        files.push_back({damaged, false});
    }
    // The walk's verdicts (the loader's other checks refuse most of these
    // pictures first: 1-bit tiles of 64 MiB are past its pixel limit, the
    // image library reads no 2-bit or SGILog picture).
    for (const auto& [file, decodes] : files) {
        SCOPED_TRACE(file.toStdString());
        CPeakMemory memory;
        const CMappedFile mapped(QFile::encodeName(file).constData());
        EXPECT_EQ(TiffPiecesDecode(mapped), decodes);
        EXPECT_LT(memory.GrowthMB(), 150);
    }
    // The loader's verdict on the 8-bit tiles of the last bit first.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const auto& file) {
                                   return !file.first.contains("/deflate_lsb_") && !file.first.contains("/lzw_lsb_");
                               }),
                files.end());
    ASSERT_EQ(files.size(), size_t(4));
    expectVerdicts(files, 150);
}

// A progressive JPEG tile is decoded by libjpeg with its picture of
// coefficients, which it keeps whole, beyond the walk's bound kept
// compactly: the walk refused such a tile of 8224 x 8224 grey pixels
// (138 MB of coefficients) that the image library opens. Its last scan
// ended and filler after it is refused; the check's memory stays within
// its scratch either way.
TEST_F(LoaderTest, ProgressiveJpegTilesLargerThanTheScratchAreWalkedWithinIt)
{
    const unsigned side = 8224;
    ASSERT_GT(uint64_t(side) * side, kTiffWalkScratch);
    QByteArray coded = progressiveJpeg(side, side, false);
    const QString whole = path("progressive_tile.tif");
    {
        TIFF* tif = openGreyTiff(whole, side, side, 8, COMPRESSION_JPEG);
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
        ASSERT_EQ(TIFFWriteRawTile(tif, 0, coded.data(), coded.size()), coded.size());
        TIFFClose(tif);
    }
    const QByteArray damaged = firstPieceFilled(whole, 49, QByteArray("\xFF\xD9", 2));
    ASSERT_FALSE(damaged.isEmpty());
    ASSERT_TRUE(writeFile(path("progressive_tile_then_filler.tif"), damaged));
    expectVerdicts({{whole, true}, {path("progressive_tile_then_filler.tif"), false}}, 150);
}
