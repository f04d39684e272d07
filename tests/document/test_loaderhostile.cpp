// Hostile files crafted against the loader's walks where they read less
// than the decoding library: OpenEXR files whose chunks or tiles are larger
// than the walk's scratch.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/codingfloors.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/mappedfile.h"

#include <QFile>

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfTiledRgbaFile.h>

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

using namespace loadertest;

namespace {

// An OpenEXR file of w x h pixels of three half channels in ZIP
// compression (its header as exrDeclaring writes it), in scan-line chunks
// of 16 lines or in tiles of `tileWidth` x h (a single row of tiles, each
// as tall as the picture), chunk c holding chunk(c, its bytes' length
// uncompressed); its offset table.
template <class Chunk>
QByteArray zipExr(quint32 w, quint32 h, quint32 tileWidth, Chunk chunk)
{
    QByteArray f = exrDeclaring(w, h, 3, tileWidth > 0, 0);
    if (tileWidth > 0) {
        QByteArray tiles;
        putLe(tiles, tileWidth, 4);
        putLe(tiles, h, 4);
        tiles += '\0';
        const qsizetype at = f.indexOf(QByteArray("tiles\0tiledesc\0", 15)) + 15 + 4;
        f.replace(at, 9, tiles);
    }
    const quint32 chunks = tileWidth > 0 ? (w + tileWidth - 1) / tileWidth : (h + 15) / 16;
    QByteArray data;
    std::vector<quint64> offsets;
    const quint64 start = quint64(f.size()) + 8ull * chunks;
    for (quint32 c = 0; c < chunks; ++c) {
        offsets.push_back(start + quint64(data.size()));
        const quint32 pixels = tileWidth > 0 ? std::min(tileWidth, w - c * tileWidth) * h : std::min(16u, h - c * 16) * w;
        const QByteArray bytes = chunk(c, int(pixels * 3 * 2));
        if (tileWidth > 0) {
            putLe(data, c, 4);
            putLe(data, 0, 4);
            putLe(data, 0, 4);
            putLe(data, 0, 4);
        } else {
            putLe(data, c * 16, 4);
        }
        putLe(data, quint64(bytes.size()), 4);
        data += bytes;
    }
    for (quint64 o : offsets)
        putLe(f, o, 8);
    return f + data;
}

// The zlib stream of `n` zero bytes.
QByteArray zlibOfZeros(int n)
{
    const QByteArray zeros(n, '\0');
    uLongf size = compressBound(uLong(n));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(zeros.constData()), uLong(n),
              9);
    out.resize(int(size));
    return out;
}

} // namespace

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
    const QByteArray tile = zlibOfZeros(16 * 12000 * 6), lines = zlibOfZeros(16 * 299000 * 6);
    const SDeclared cases[] = {
        {"tall_tiles_filler.exr", zipExr(12000, 12000, 16, [&](quint32 c, int) { return c == 0 ? tile : tileFiller; }),
         false},
        {"tall_tiles_whole.exr", zipExr(12000, 12000, 16, [&](quint32, int) { return tile; }), true},
        {"wide_lines_filler.exr", zipExr(299000, 1792, 0, [&](quint32 c, int) { return c < 8 ? lines : linesFiller; }),
         false},
        {"wide_lines_whole.exr", zipExr(299000, 1792, 0, [&](quint32, int) { return lines; }), true},
    };
    for (const SDeclared& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(c.name), c.bytes));
        {
            // The coding's floor passes: the walk is what finds the filler.
            const CMappedFile f(QFile::encodeName(path(c.name)).constData());
            SDeclaredPicture p;
            ASSERT_EQ(ReadDeclaredPicture(f, FIF_EXR, p), EDeclared::Declared);
            ASSERT_TRUE(CodingHoldsPicture(p.fif, p.coding, p.units, p.pictureBytes, p.codedBytes));
        }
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
