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
// `last`, its tile-part header holding the marker segments `lastHeader`.
QByteArray tiledGrey(const QByteArray& last, const QByteArray& lastHeader = {})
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
        const QByteArray header = tile == 15 ? lastHeader : QByteArray();
        f += QByteArray::fromHex("ff90000a");
        putBe(f, quint64(tile), 2);
        putBe(f, quint64(14 + header.size() + data.size()), 4);
        f += QByteArray::fromHex("0001") + header + QByteArray::fromHex("ff93") + data;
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

namespace {

// A tile's quantization without quantization (QCD): `guard` guard bits and
// every band's exponent `exponent`, its bands' bit planes exponent + guard
// bits - 1.
QByteArray bandsOfPlanes(unsigned guard, unsigned exponent)
{
    return QByteArray::fromHex("ff5c0013") + char(guard << 5) + QByteArray(16, char(exponent << 3));
}

} // namespace

// OpenJPEG fails a code block of 31 bit planes or more (its band's planes
// and a region's shift) where it decodes it; its reduced read skips the
// bands above the lowest resolution, the whole decode meets such a block
// after it took the picture's memory. The last tile's five lower
// resolutions hold empty packets, the highest one block of its first band
// (two bytes, no planes declared missing): refused where its band has 31
// planes, as OpenJPEG's decode of the one tile refuses it, safe at 30.
TEST_F(LoaderTest, Jpeg2000BandsOfTooManyBitPlanesAreRefusedInEveryResolution)
{
    const QByteArray block = QByteArray(5, '\0') + QByteArray::fromHex("ff7c4000005555");
    // Regions (RGN) of component 0 shifted by 21 and 22 planes.
    const QByteArray shiftBy21 = QByteArray::fromHex("ff5e0005000015");
    const QByteArray shiftBy22 = QByteArray::fromHex("ff5e0005000016");
    const struct {
        const char* name;
        QByteArray header;
        bool safe;
    } cases[] = {
        {"bands of 9 planes", {}, true},
        {"7 guard bits, exponent 24: 30 planes", bandsOfPlanes(7, 24), true},
        {"7 guard bits, exponent 25: 31 planes", bandsOfPlanes(7, 25), false},
        {"2 guard bits, exponent 29: 30 planes", bandsOfPlanes(2, 29), true},
        {"2 guard bits, exponent 30: 31 planes", bandsOfPlanes(2, 30), false},
        {"9 planes and a region's shift of 21", shiftBy21, true},
        {"9 planes and a region's shift of 22", shiftBy22, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("planes.j2k");
        ASSERT_TRUE(writeFile(file, tiledGrey(block, c.header)));
        EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_J2K), c.safe);
        if (!c.safe)
            expectLoads({c.name, tiledGrey(block, c.header), false}, file);
    }
}
