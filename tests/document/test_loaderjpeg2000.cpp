// JPEG 2000 code streams whose packets OpenJPEG refuses: refused by the
// loader's check before the picture's memory is taken, as OpenJPEG decides
// them; code streams OpenJPEG writes open with their pictures.
#include "loaderfixture.h"

#include "document/files/jp2encoder.h"

#include <QtEndian>

using namespace loadertest;

namespace {

// A 16000 x 16000 grey picture in 16 tiles of 4000 x 4000 (LRCP, one
// layer, five decompositions of the reversible wavelet, 64 x 64 code
// blocks); the first 15 tiles flat (six empty packets each), the last one
// `last`.
QByteArray tiledGrey(const QByteArray& last)
{
    QByteArray f;
    f += QByteArray::fromHex("ff4fff510029"); // SOC, SIZ
    putBe(f, 0, 2);
    putBe(f, 16000, 4);
    putBe(f, 16000, 4);
    putBe(f, 0, 8);
    putBe(f, 4000, 4);
    putBe(f, 4000, 4);
    putBe(f, 0, 8);
    f += QByteArray::fromHex("0001070101");               // one 8-bit component
    f += QByteArray::fromHex("ff52000c00000001000504040001"); // COD
    f += QByteArray::fromHex("ff5c0013") + QByteArray(17, '\x40'); // QCD: no quantization
    for (int tile = 0; tile < 16; ++tile) {
        const QByteArray data = tile == 15 ? last : QByteArray(6, '\0');
        f += QByteArray::fromHex("ff90000a");
        putBe(f, quint64(tile), 2);
        putBe(f, quint64(14 + data.size()), 4);
        f += QByteArray::fromHex("0001ff93") + data;
    }
    return f + QByteArray::fromHex("ffd9");
}

// A smooth RGB picture, 16 bits a sample.
FIBITMAP* smoothRgb16(int w, int h)
{
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, w, h, 48);
    for (int y = 0; dib && y < h; ++y) {
        auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(dib, y));
        for (int x = 0; x < w; ++x)
            row[x] = {uint16_t(x * 29 + y * 7), uint16_t(x * 11 + y * 23), uint16_t((x ^ y) * 13)};
    }
    return dib;
}

// The file with `cut` bytes taken from the end of its last tile-part (its
// length and the code stream box's fixed).
QByteArray lastTilePartCut(QByteArray f, int cut)
{
    const qsizetype sot = f.lastIndexOf(QByteArray::fromHex("ff90000a"));
    const qsizetype eoc = f.lastIndexOf(QByteArray::fromHex("ffd9"));
    if (sot < 0 || eoc < sot + 14 + cut)
        return {};
    f.remove(eoc - cut, cut);
    const quint32 psot = qFromBigEndian<quint32>(f.constData() + sot + 6);
    if (psot != 0)
        qToBigEndian<quint32>(psot - cut, f.data() + sot + 6);
    const qsizetype box = f.indexOf("jp2c");
    if (box >= 4) {
        const quint32 length = qFromBigEndian<quint32>(f.constData() + box - 4);
        if (length > 1)
            qToBigEndian<quint32>(length - cut, f.data() + box - 4);
    }
    return f;
}

} // namespace

// The whole decode takes the picture's memory at the first tile and refuses
// at the last: the check reads every packet header first.
TEST_F(LoaderTest, Jpeg2000PacketsOpenJpegRefusesAreRefusedBeforeThePicture)
{
    const struct {
        const char* name;
        QByteArray last;
        bool safe;
    } cases[] = {
        {"last tile flat", QByteArray(6, '\0'), true},
        {"last tile's packet header junk", QByteArray(20, '\xff'), false},
        {"last tile's code-block data past its end", QByteArray::fromHex("f9c0555555"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("tiles.j2k");
        ASSERT_TRUE(writeFile(file, tiledGrey(c.last)));
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_J2K), c.safe);
        if (!c.safe)
            expectLoads({c.name, tiledGrey(c.last), false}, file);
    }
}

// Files OpenJPEG writes: the program's own tiled JP2 (code blocks that
// bypass the arithmetic coder in their lower bit planes) and the image
// library's J2K open to the image library's own pictures; cut short in
// their last tile-part, both are refused, as the image library refuses them.
TEST_F(LoaderTest, Jpeg2000FilesOpenJpegWritesOpenAndTheirCutsAreRefused)
{
    FIBITMAP* deep = smoothRgb16(2100, 1100);
    ASSERT_TRUE(deep);
    QByteArray tiled;
    ASSERT_TRUE(Jp2Encoder::EncodeRgb16(deep, 0, 2, tiled));
    FreeImage_Unload(deep);
    const QString single = path("library.j2k");
    ASSERT_TRUE(save(rgb8(300, 200, [](int x, int y) { return unsigned(x * 0x010203 + y * 0x030201); }), FIF_J2K,
                     single));
    QFile in(single);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray library = in.readAll();
    in.close();

    const struct {
        const char* name;
        QByteArray bytes;
        FREE_IMAGE_FORMAT fif;
    } cases[] = {{"program's tiled JP2", tiled, FIF_JP2}, {"image library's J2K", library, FIF_J2K}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.fif == FIF_JP2 ? "twin.jp2" : "twin.j2k");
        ASSERT_TRUE(writeFile(file, c.bytes));
        const QByteArray name = QFile::encodeName(file);
        EXPECT_TRUE(CLoadThread::SafeToLoad(name, c.fif));
        FIBITMAP* own = FreeImage_Load(c.fif, name.constData(), 0);
        ASSERT_TRUE(own);
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        EXPECT_TRUE(samePicture(r.bitmap, own));
        FreeImage_Unload(own);
        if (r.bitmap)
            FreeImage_Unload(r.bitmap);

        const QByteArray cut = lastTilePartCut(c.bytes, 40);
        ASSERT_FALSE(cut.isEmpty());
        ASSERT_TRUE(writeFile(file, cut));
        FIBITMAP* refused = FreeImage_Load(c.fif, name.constData(), 0);
        EXPECT_EQ(refused, nullptr) << "the image library opens the cut file";
        if (refused)
            FreeImage_Unload(refused);
        EXPECT_FALSE(CLoadThread::SafeToLoad(name, c.fif));
    }
}
