// JPEG 2000 results: a picture of one tile is the very file the image
// library writes; a larger one is compressed tile by tile on the engine's
// tasks, the same bytes on any number of threads, and decodes in OpenJPEG
// and the image library about as close to the picture as the library's
// own file of the same size.

#include "document/files/jp2encoder.h"
#include "document/files/resultimagewriter.h"
#include "engine/MP_calc.h"
#include "tests/document/libraryfile.h"
#include "tests/document/metadatareadback.h"
#include "tests/photos.h"

#include <FreeImage.h>
#include <openjpeg.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A w x h RGB16 bitmap, top row first as FreeImage stores it bottom-up;
// smooth where `smooth`, as photographs are, else a busy pattern.
FIBITMAP* Bitmap(int w, int h, bool smooth)
{
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, w, h, 48);
    if (!dib)
        return nullptr;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(dib, h - 1 - y));
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = smooth ? uint16_t(x * 301 + y * 211 + c * 9000 + (x * y) % 97)
                                        : uint16_t(((size_t(y) * w + x) * 3 + c) * 2654435761u >> 16);
    }
    return dib;
}

// The real camera photograph scaled to w x h, 16 bits a sample; null where
// the photographs are missing.
FIBITMAP* Photograph(int w, int h)
{
    const QString path = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    if (path.isEmpty())
        return nullptr;
    FIBITMAP* small = FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), JPEG_ACCURATE);
    FIBITMAP* big = small ? FreeImage_Rescale(small, w, h, FILTER_CATMULLROM) : nullptr;
    FIBITMAP* deep = big ? FreeImage_ConvertToRGB16(big) : nullptr;
    FreeImage_Unload(big);
    FreeImage_Unload(small);
    return deep;
}

QByteArray LibraryFile(FIBITMAP* dib) { return ::LibraryFile(FIF_JP2, dib, 0); }

// Samples top row first, RGB interleaved.
using Samples = std::vector<uint16_t>;

Samples BitmapSamples(FIBITMAP* dib)
{
    const int w = int(FreeImage_GetWidth(dib)), h = int(FreeImage_GetHeight(dib));
    Samples s(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(&s[size_t(y) * size_t(w) * 3], FreeImage_GetScanLine(dib, h - 1 - y), size_t(w) * 6);
    return s;
}

struct SReader {
    const QByteArray* file = nullptr;
    qint64 pos = 0;
};
OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* r = static_cast<SReader*>(user);
    const qint64 left = r->file->size() - r->pos;
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const qint64 n = std::min<qint64>(left, qint64(bytes));
    std::memcpy(buffer, r->file->constData() + r->pos, size_t(n));
    r->pos += n;
    return OPJ_SIZE_T(n);
}
OPJ_OFF_T Skip(OPJ_OFF_T bytes, void* user)
{
    static_cast<SReader*>(user)->pos += bytes;
    return bytes;
}
OPJ_BOOL Seek(OPJ_OFF_T to, void* user)
{
    static_cast<SReader*>(user)->pos = to;
    return OPJ_TRUE;
}

// The file as OpenJPEG decodes it (strictly: a short or damaged codestream
// fails); empty where it does not.
Samples OpenJpegSamples(const QByteArray& file, int w, int h)
{
    Samples s;
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    SReader reader{&file, 0};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(stream, &reader, nullptr);
    opj_stream_set_user_data_length(stream, OPJ_UINT64(file.size()));
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    opj_image_t* image = nullptr;
    const bool ok = opj_setup_decoder(codec, &parameters) && opj_decoder_set_strict_mode(codec, OPJ_TRUE) &&
                    opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                    opj_end_decompress(codec, stream);
    if (ok && image->numcomps == 3 && int(image->x1 - image->x0) == w && int(image->y1 - image->y0) == h) {
        s.resize(size_t(w) * size_t(h) * 3);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            for (int c = 0; c < 3; ++c)
                s[i * 3 + size_t(c)] = uint16_t(image->comps[c].data[i]);
    }
    if (image)
        opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return s;
}

// The file as the image library loads it; empty where it does not.
Samples LibrarySamples(QByteArray file, int w, int h)
{
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(file.data()), DWORD(file.size()));
    FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_JP2, memory, 0);
    FreeImage_CloseMemory(memory);
    Samples s;
    if (dib && FreeImage_GetImageType(dib) == FIT_RGB16 && int(FreeImage_GetWidth(dib)) == w &&
        int(FreeImage_GetHeight(dib)) == h)
        s = BitmapSamples(dib);
    FreeImage_Unload(dib);
    return s;
}

// Peak signal to noise ratio over 65535, in dB; -1 for a picture that was
// not decoded.
double Psnr(const Samples& source, const Samples& decoded)
{
    if (decoded.size() != source.size() || source.empty())
        return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < source.size(); ++i) {
        const double e = double(source[i]) - double(decoded[i]);
        sum += e * e;
    }
    if (sum == 0.0)
        return 999.0;
    return 10.0 * std::log10(65535.0 * 65535.0 * double(source.size()) / sum);
}

// The code-block style of a JP2 file's codestream (its COD marker's), -1
// where it has none. 1: the arithmetic coder bypassed in the lower planes.
int BlockStyle(const QByteArray& file)
{
    const qsizetype codestream = file.indexOf(QByteArray("\xFF\x4F\xFF\x51", 4));
    const qsizetype cod = codestream < 0 ? -1 : file.indexOf(QByteArray("\xFF\x52", 2), codestream);
    return cod < 0 || cod + 12 >= file.size() ? -1 : int(uint8_t(file[cod + 12]));
}

// What the tiles' files may lose against the library's file of one tile at
// the same rate, in dB: each tile is coded on its own, with its share of
// the budget estimated rather than measured. A photograph loses a few
// hundredths; a synthetic picture with sharp seams across the tiles more.
constexpr double kTileLoss = 0.1;
constexpr double kSyntheticTileLoss = 0.5;

} // namespace

TEST(Jp2ResultTest, OneTilePictureIsTheLibrarysFile)
{
    struct SCase {
        int w, h;
        bool smooth;
        int threads;
    } cases[] = {{32, 32, false, 4}, {33, 47, true, 4}, {301, 207, false, 8}, {640, 96, true, 3},
                 {640, 96, true, 1}, {1024, 40, false, 4}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.smooth ? " smooth" : " pattern") << " on "
                                        << c.threads);
        FIBITMAP* dib = Bitmap(c.w, c.h, c.smooth);
        ASSERT_TRUE(dib);
        QByteArray ours;
        ASSERT_TRUE(Jp2Encoder::Encodes(dib, 0));
        ASSERT_TRUE(Jp2Encoder::EncodeRgb16(dib, 0, c.threads, ours));
        const QByteArray theirs = LibraryFile(dib);
        FreeImage_Unload(dib);
        ASSERT_FALSE(theirs.isEmpty());
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs);
    }
    // Save flags of another rate, and other bitmaps, stay with the library.
    FIBITMAP* dib = Bitmap(40, 40, true);
    EXPECT_FALSE(Jp2Encoder::Encodes(dib, 8));
    FreeImage_Unload(dib);
    FIBITMAP* bits8 = FreeImage_Allocate(40, 40, 24);
    EXPECT_FALSE(Jp2Encoder::Encodes(bits8, 0));
    FreeImage_Unload(bits8);
}

// Tiles of at most 1024 along each side, near equal shares lined up on 64,
// and never a sliver at the end (a last tile a pixel wide got a share of
// the budget that its few pixels could not use, and lost 8 dB).
TEST(Jp2ResultTest, TilesAreEvenAndNoneIsASliver)
{
    const int cases[][2] = {{1, 1},      {32, 32},     {1024, 1024}, {1025, 576}, {1030, 576},
                            {2049, 704}, {4000, 1024}, {6000, 1024}, {16385, 832}};
    for (const auto& c : cases)
        EXPECT_EQ(Jp2Encoder::TileSide(c[0]), c[1]) << c[0];
    for (int length = 1025; length <= 70000; ++length) {
        const int side = Jp2Encoder::TileSide(length);
        const int tiles = (length + side - 1) / side;
        const int last = length - (tiles - 1) * side;
        ASSERT_LE(side, 1024) << length;
        ASSERT_GE(2 * last, side - 1) << length;
    }
}

// The real photograph in 2 x 2 tiles: the same bytes on 1 to 8 threads, no
// larger than the library's file, and decoded by OpenJPEG and by the image
// library as close to the picture as the library's own file (within the
// tiles' loss), though its code blocks bypass the arithmetic coder in their
// lower planes.
TEST(Jp2ResultTest, TiledPhotographIsTheSameOnEveryThreadCountAndDecodesAsWellAsTheLibrarysFile)
{
    FIBITMAP* dib = Photograph(1500, 1100);
    if (!dib)
        GTEST_SKIP() << "no photographs";
    const Samples source = BitmapSamples(dib);
    QByteArray first;
    for (int threads = 1; threads <= 8; ++threads) {
        QByteArray file;
        ASSERT_TRUE(Jp2Encoder::EncodeRgb16(dib, 0, threads, file)) << threads;
        if (threads == 1)
            first = file;
        else
            EXPECT_TRUE(file == first) << threads << " threads: " << file.size() << " bytes against " << first.size();
    }
    const QByteArray library = LibraryFile(dib);
    FreeImage_Unload(dib);
    ASSERT_FALSE(library.isEmpty());
    EXPECT_LE(first.size(), library.size());
    EXPECT_GE(first.size(), library.size() * 99 / 100);
    EXPECT_EQ(BlockStyle(first), 1);
    EXPECT_EQ(BlockStyle(library), 0);

    const double before = Psnr(source, OpenJpegSamples(library, 1500, 1100));
    const double openjpeg = Psnr(source, OpenJpegSamples(first, 1500, 1100));
    const double imageLibrary = Psnr(source, LibrarySamples(first, 1500, 1100));
    ASSERT_GT(before, 40.0);
    EXPECT_GE(openjpeg, before - kTileLoss) << "library's file " << before << " dB";
    EXPECT_EQ(imageLibrary, openjpeg);
    RecordProperty("psnr_tiles", testing::PrintToString(openjpeg));
    RecordProperty("psnr_one_tile", testing::PrintToString(before));
}

// Pictures whose tiles meet the edges in every way: the file decodes to the
// picture's size within the tiles' loss of the library's file (sawtooth
// ramps and noise, the worst of it). The ramps are so smooth that 16:1 keeps
// them nearly lossless: raw lower planes would lose them 8 dB, so their code
// blocks keep the arithmetic coder in every plane; noise bypasses it.
TEST(Jp2ResultTest, TiledPicturesOfEveryShapeDecode)
{
    struct SCase {
        int w, h;
        bool smooth;
    } cases[] = {{1025, 33, true}, {1030, 70, false}, {40, 2100, true}, {2049, 1025, false}, {1100, 1100, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.smooth ? " smooth" : " pattern"));
        FIBITMAP* dib = Bitmap(c.w, c.h, c.smooth);
        ASSERT_TRUE(dib);
        const Samples source = BitmapSamples(dib);
        QByteArray ours;
        ASSERT_TRUE(Jp2Encoder::EncodeRgb16(dib, 0, 4, ours));
        const QByteArray theirs = LibraryFile(dib);
        FreeImage_Unload(dib);
        const double before = Psnr(source, OpenJpegSamples(theirs, c.w, c.h));
        const double after = Psnr(source, OpenJpegSamples(ours, c.w, c.h));
        EXPECT_GE(after, before - kSyntheticTileLoss) << "library's file " << before << " dB";
        EXPECT_LE(ours.size(), theirs.size() + theirs.size() / 100);
        EXPECT_EQ(BlockStyle(ours), c.smooth ? 0 : 1);
    }
}

// Tiles the engine's cancel request left out make no file.
TEST(Jp2ResultTest, CancelledTilesMakeNoFile)
{
    FIBITMAP* dib = Bitmap(1100, 64, true);
    ASSERT_TRUE(dib);
    QByteArray file;
    MP_UI_SetIsCalculatingCancelRequest(1);
    const bool written = Jp2Encoder::EncodeRgb16(dib, 0, 4, file);
    MP_UI_SetIsCalculatingCancelRequest(0);
    EXPECT_FALSE(written);
    EXPECT_TRUE(Jp2Encoder::EncodeRgb16(dib, 0, 4, file));
    FreeImage_Unload(dib);
}

// A result of several tiles saved by the writer keeps the photograph's
// metadata boxes: its colour profile, EXIF, IPTC and XMP.
TEST(Jp2ResultTest, TiledResultKeepsThePhotographsMetadata)
{
    const QString master = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    if (master.isEmpty())
        GTEST_SKIP() << "no photographs";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int w = 1300, h = 90;
    FIBITMAP* dib = Bitmap(w, h, true);
    const Samples source = BitmapSamples(dib);
    FreeImage_Unload(dib);
    const QString path = dir.filePath(QStringLiteral("r.jp2"));
    ASSERT_TRUE(ResultImageWriter::SaveImageFile(path, source.data(), 90, false, w, h, master, nullptr));

    const resultreadback::SReadBack back = resultreadback::ReadBack(path);
    ASSERT_TRUE(back.ok) << back.error;
    const resultreadback::SReadBack photo = resultreadback::ReadBack(master);
    ASSERT_TRUE(photo.ok) << photo.error;
    EXPECT_EQ(back.exifValue("Exif.Image.Model"), photo.exifValue("Exif.Image.Model"));
    EXPECT_EQ(back.exifValue("Exif.Photo.DateTimeOriginal"), photo.exifValue("Exif.Photo.DateTimeOriginal"));
    EXPECT_TRUE(back.iptcHas("Iptc.Application2.Keywords", "Z\xc3\xbcrich"));
    EXPECT_NE(back.xmpValue("Xmp.dc.subject"), "(none)");
    ASSERT_GT(back.icc.size_, 132u);
    EXPECT_EQ(std::memcmp(back.icc.pData_, photo.icc.pData_, std::min(back.icc.size_, photo.icc.size_)), 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Samples decoded = OpenJpegSamples(file.readAll(), w, h);
    EXPECT_GT(Psnr(source, decoded), 40.0);
}
