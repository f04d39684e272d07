// 16-bit PNG results as the program writes them itself: deflated in pieces
// on several threads, the pieces one valid zlib stream that every reader
// decodes to the picture; the camera data in the standard eXIf chunk, the
// save time as the file's modification time, and every metadata model read
// back as from a file the image library and Exiv2 wrote.

#include "uifixture.h"
#include "writerhelpers.h"
#include "tests/photos.h"

#include "document/files/pngencoder.h"
#include "document/files/resultimagewriter.h"
#include "document/loader/resultmetadata.h"

#include <FreeImage.h>
#include <png.h>
#include <zlib.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTimeZone>

#include <exiv2/exiv2.hpp>

#include <map>
#include <string>
#include <vector>

namespace RW = ResultImageWriter;

namespace {

using uitest::Pattern;
using uitest::UnderGuard;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct SPngChunkAt {
    QByteArray type;
    QByteArray data;
};

// The chunks of a PNG file in their order, each with a correct CRC (a
// wrong one fails the test).
std::vector<SPngChunkAt> Chunks(const QByteArray& png)
{
    std::vector<SPngChunkAt> chunks;
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const qsizetype length = qsizetype(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        if (length > png.size() - at - 12) {
            ADD_FAILURE() << "chunk past the end";
            break;
        }
        const uint32_t crc = uint32_t(crc32(0, p + 4, uInt(4 + length)));
        const uchar* c = p + 8 + length;
        EXPECT_EQ(crc, uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3]);
        chunks.push_back({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    return chunks;
}

// The picture libpng decodes from a file in memory (every CRC checked):
// rgb48, top row first, in the machine's order; empty when libpng refuses
// the file or it is not 16-bit RGB.
std::vector<uint16_t> DecodeWithLibpng(const QByteArray& file, int& w, int& h)
{
    struct SSource {
        const QByteArray* file;
        size_t at = 8;
    } source{&file};
    if (file.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(file.constData()), 0, 8) != 0)
        return {};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    std::vector<uint16_t> out;
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return {};
    }
    png_set_read_fn(p, &source, [](png_structp png, png_bytep data, png_size_t n) {
        auto* s = static_cast<SSource*>(png_get_io_ptr(png));
        if (s->at + n > size_t(s->file->size()))
            png_error(png, "past the end");
        std::memcpy(data, s->file->constData() + s->at, n);
        s->at += n;
    });
    png_set_sig_bytes(p, 8);
    png_read_info(p, info);
    if (png_get_bit_depth(p, info) != 16 || png_get_color_type(p, info) != PNG_COLOR_TYPE_RGB) {
        png_destroy_read_struct(&p, &info, nullptr);
        return {};
    }
    w = int(png_get_image_width(p, info));
    h = int(png_get_image_height(p, info));
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        png_set_swap(p);
    out.resize(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        png_read_row(p, reinterpret_cast<png_bytep>(&out[size_t(y) * size_t(w) * 3]), nullptr);
    png_read_end(p, info);
    png_destroy_read_struct(&p, &info, nullptr);
    return out;
}

// The picture FreeImage decodes, top row first.
std::vector<uint16_t> DecodeWithFreeImage(const QString& path, int& w, int& h)
{
    FIBITMAP* dib = FreeImage_Load(FIF_PNG, QFile::encodeName(path).constData(), 0);
    if (!dib)
        return {};
    w = int(FreeImage_GetWidth(dib));
    h = int(FreeImage_GetHeight(dib));
    std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
    if (FreeImage_GetImageType(dib) == FIT_RGB16) {
        for (int y = 0; y < h; ++y)
            std::memcpy(&out[size_t(y) * size_t(w) * 3], FreeImage_GetScanLine(dib, h - 1 - y), size_t(w) * 6);
    } else {
        out.clear();
    }
    FreeImage_Unload(dib);
    return out;
}

class PngResultTest : public uitest::WriterTest {
protected:
    void TearDown() override
    {
        PngEncoder::SetPieceBytesForTesting(0);
        RW::SetSaveTimeForTesting(uitest::TestSaveTime());
        uitest::WriterTest::TearDown();
    }
    QString Photo(const char* name) const { return testphotos::Photo(QLatin1String(name)); }
};

} // namespace

// Pictures of one row to many, rows shorter and longer than a piece, and
// pieces of one byte to the default: the pieces deflated on one thread and
// on four form one stream that libpng and FreeImage decode to the picture,
// sample for sample.
TEST_F(PngResultTest, PiecesMakeOneStreamThatDecodesToThePicture)
{
    struct SCase {
        int w, h;
        size_t pieceBytes;
        int threads;
    } cases[] = {
        {1, 1, 0, 4},       {7, 3, 1, 4},       {7, 3, 1, 1},      {40, 33, 100, 4},  {40, 33, 0, 1},
        {3000, 5, 1, 4},    {5, 3000, 64, 4},   {301, 207, 5000, 3}, {1, 600, 1, 8},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pieces of " << c.pieceBytes << " on " << c.threads);
        PngEncoder::SetPieceBytesForTesting(c.pieceBytes);
        const std::vector<uint16_t> src = Pattern(c.w, c.h);
        PngEncoder::SImage image;
        image.top = reinterpret_cast<const uint8_t*>(src.data());
        image.stride = std::ptrdiff_t(c.w) * 6;
        image.width = c.w;
        image.height = c.h;
        QByteArray file;
        ASSERT_TRUE(PngEncoder::WriteRgb16(image, {}, 1, c.threads, [&](const char* b, size_t n) {
            file.append(b, qsizetype(n));
            return true;
        }));
        const std::vector<SPngChunkAt> chunks = Chunks(file);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        // The image data, one zlib stream, inflate to one filter byte and the
        // row's samples a row.
        QByteArray stream;
        for (const SPngChunkAt& chunk : chunks)
            if (chunk.type == "IDAT")
                stream += chunk.data;
        std::vector<uint8_t> raw(size_t(c.h) * (1 + size_t(c.w) * 6) + 1);
        uLongf rawSize = uLongf(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(stream.constData()),
                             uLong(stream.size())),
                  Z_OK);
        EXPECT_EQ(size_t(rawSize), raw.size() - 1);
        int w = 0, h = 0;
        EXPECT_EQ(DecodeWithLibpng(file, w, h), src);
        const QString path = this->path("p.png");
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        EXPECT_EQ(DecodeWithFreeImage(path, w, h), src);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// The writer's PNG result of a picture that fills many pieces decodes to
// the picture, and is about as small as the image library's own file of
// the same level (the pieces start from the window of the piece before).
TEST_F(PngResultTest, ResultDecodesToThePictureAtTheLibrarysSize)
{
    const int w = 512, h = 300;
    std::vector<uint16_t> src(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) // smooth, as photographs are, with a little noise
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                src[(size_t(y) * w + x) * 3 + c] =
                    uint16_t(x * 97 + y * 61 + c * 5000 + ((x * 7 + y * 13 + c) % 11) * 3);
    PngEncoder::SetPieceBytesForTesting(100000);
    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(path("r.png"), src.data(), 100, false, w, h, QString(), nullptr); });
    ASSERT_TRUE(ok);
    int dw = 0, dh = 0;
    EXPECT_EQ(DecodeWithFreeImage(path("r.png"), dw, dh), src);
    EXPECT_EQ(DecodeWithLibpng(ReadAll(path("r.png")), dw, dh), src);

    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, w, h, 48);
    ASSERT_TRUE(dib);
    for (int y = 0; y < h; ++y)
        std::memcpy(FreeImage_GetScanLine(dib, h - 1 - y), &src[size_t(y) * w * 3], size_t(w) * 6);
    const QByteArray library = QFile::encodeName(path("library.png"));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, library.constData(), PNG_Z_BEST_SPEED));
    FreeImage_Unload(dib);
    const double ours = double(QFileInfo(path("r.png")).size());
    const double theirs = double(QFileInfo(QString::fromLocal8Bit(library)).size());
    EXPECT_LT(ours, theirs * 1.02) << ours << " against " << theirs;
    EXPECT_GT(ours, theirs * 0.9) << ours << " against " << theirs;
}

// A result of a real photograph carries its camera data in one eXIf chunk
// before the image data (no legacy text chunk besides), the save time in
// UTC as tIME (not the photograph's), and reads back in every model (EXIF,
// IPTC, XMP, colour profile) as the file the image library and Exiv2 wrote
// of the same bitmap.
TEST_F(PngResultTest, RealPhotographsKeepEveryModelWithStandardExifAndTheSaveTime)
{
    const QDateTime saved(QDate(2026, 3, 4), QTime(23, 30, 15), QTimeZone(3600));
    RW::SetSaveTimeForTesting(saved);
    for (const char* photo : {"camera_utf8_iptc.jpg", "camera_adobe_rgb.jpg", "camera_orientation6.jpg",
                              "camera_latin1_iptc.jpg", "master16_adobe_rgb.tif"}) {
        SCOPED_TRACE(photo);
        const QString master = Photo(photo);
        const int w = 48, h = 32;
        FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, w, h, 48);
        ASSERT_TRUE(dib);
        const std::vector<uint16_t> src = Pattern(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(FreeImage_GetScanLine(dib, h - 1 - y), &src[size_t(y) * w * 3], size_t(w) * 6);
        FIBITMAP* metadata = RW::LoadMasterMetadata(master);
        ASSERT_TRUE(metadata);
        RW::ApplyMasterMetadata(dib, metadata);
        FreeImage_Unload(metadata);

        // The file as the library and Exiv2 make it.
        FIMEMORY* memory = FreeImage_OpenMemory();
        ASSERT_TRUE(FreeImage_SaveToMemory(FIF_PNG, dib, memory, PNG_Z_BEST_SPEED));
        BYTE* bytes = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &bytes, &size);
        QByteArray reference(reinterpret_cast<const char*>(bytes), qsizetype(size));
        FreeImage_CloseMemory(memory);
        ASSERT_TRUE(WriteMetadataWithExiv2(reference, dib));

        bool ok = false;
        UnderGuard([&] { ok = RW::SaveBitmapSafely(FIF_PNG, dib, path("m.png"), PNG_Z_BEST_SPEED); });
        FreeImage_Unload(dib);
        ASSERT_TRUE(ok);
        const QByteArray file = ReadAll(path("m.png"));

        const std::vector<SPngChunkAt> chunks = Chunks(file);
        int exifChunks = 0, times = 0;
        bool imageData = false;
        for (const SPngChunkAt& chunk : chunks) {
            imageData = imageData || chunk.type == "IDAT";
            if (chunk.type == "eXIf") {
                ++exifChunks;
                EXPECT_FALSE(imageData) << "eXIf after the image data";
                EXPECT_TRUE(chunk.data.startsWith("II*") || chunk.data.startsWith("MM\0*"));
            }
            if (chunk.type == "tIME") {
                ++times;
                ASSERT_EQ(chunk.data.size(), 7);
                const auto* t = reinterpret_cast<const uchar*>(chunk.data.constData());
                EXPECT_EQ(QDateTime(QDate(t[0] << 8 | t[1], t[2], t[3]), QTime(t[4], t[5], t[6]), QTimeZone::utc()),
                          saved);
            }
        }
        EXPECT_EQ(exifChunks, 1);
        EXPECT_EQ(times, 1);
        EXPECT_FALSE(file.contains("Raw profile type exif"));

        auto readBack = [](const QByteArray& png) {
            auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(png.constData()), long(png.size()));
            image->readMetadata();
            std::map<std::string, std::string> values;
            for (const auto& d : image->exifData())
                values[d.key()] = d.toString();
            for (const auto& d : image->iptcData())
                values[d.key() + "#" + std::to_string(values.size())] = d.toString();
            for (const auto& d : image->xmpData())
                values[d.key()] = d.toString();
            if (image->iccProfileDefined())
                values["icc"] = std::string(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                                            image->iccProfile()->size_);
            return values;
        };
        const auto ours = readBack(file);
        const auto theirs = readBack(reference);
        EXPECT_GT(ours.size(), 20u);
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(ours.count("Exif.Image.Model"), 1u);
        int w2 = 0, h2 = 0;
        EXPECT_EQ(DecodeWithFreeImage(path("m.png"), w2, h2), src);
    }
}

// A write that fails at the first, a middle or the last of the file's
// writes (a full disk) fails the save and leaves the old file as it was.
TEST_F(PngResultTest, AFailedWriteAnywhereKeepsTheOldFile)
{
    const int w = 200, h = 120;
    const std::vector<uint16_t> src = Pattern(w, h);
    PngEncoder::SetPieceBytesForTesting(4000);
    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(path("w.png"), src.data(), 100, false, w, h, QString(), nullptr); });
    ASSERT_TRUE(ok);
    const int writes = RW::LastWriteCountsForTesting().iWrites;
    ASSERT_GT(writes, 10);
    for (const int at : {0, writes / 2, writes - 1}) {
        SCOPED_TRACE(at);
        const QByteArray old("the old file");
        {
            QFile f(path("w.png"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        RW::SWriteFault fault;
        fault.iShortWrite = at;
        RW::SetWriteFaultForTesting(fault);
        UnderGuard([&] { ok = RW::SaveImageFile(path("w.png"), src.data(), 100, false, w, h, QString(), nullptr); });
        RW::SetWriteFaultForTesting(RW::SWriteFault());
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadAll(path("w.png")), old);
        EXPECT_EQ(QDir(m_Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}
