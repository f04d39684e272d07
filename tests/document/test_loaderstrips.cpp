// Strip-shaped pictures, which no rescale makes usable, refused for their
// size from their header before their data are walked: a strip whose data
// are damaged after its first piece gets the resolution message, as an
// undamaged one does (a GIF strip whose codes end early was refused by the
// walk of its codes, without a word of its size), where a square picture of
// the same damage, which the size rules pass, is still walked and refused
// as unreadable.

#include "documentfixture.h"
#include "loaderfixture.h"

#include <ImfArray.h>
#include <ImfCompression.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>

#include <tiffio.h>

#include <QFile>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using namespace loadertest;

namespace {

// An 8-bit grey LZW TIFF of w x h pixels of noise in strips of `rows` rows,
// its strips after the first replaced by filler of the same length.
QByteArray greyLzwTiffDamagedAfterFirstStrip(const QString& file, unsigned w, unsigned h, unsigned rows)
{
    TIFF* tif = openGreyTiff(file, w, h, 8, COMPRESSION_LZW);
    if (!tif)
        return QByteArray();
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    std::mt19937 noise(7);
    std::vector<unsigned char> strip(size_t(w) * rows);
    bool ok = true;
    for (unsigned s = 0; s * rows < h && ok; ++s) {
        for (unsigned char& b : strip)
            b = static_cast<unsigned char>(noise());
        const unsigned n = std::min(rows, h - s * rows);
        ok = TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(w) * n) > 0;
    }
    TIFFClose(tif);
    if (!ok)
        return QByteArray();
    std::vector<uint64_t> offsets, counts;
    if (TIFF* in = TIFFOpen(QFile::encodeName(file).constData(), "r")) {
        uint64_t *o = nullptr, *c = nullptr;
        if (TIFFGetField(in, TIFFTAG_STRIPOFFSETS, &o) && TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &c))
            for (uint32_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
                offsets.push_back(o[s]);
                counts.push_back(c[s]);
            }
        TIFFClose(in);
    }
    QByteArray bytes = readFile(file);
    if (offsets.size() < 2)
        return QByteArray();
    for (size_t s = 1; s < offsets.size(); ++s)
        bytes.replace(qsizetype(offsets[s]), qsizetype(counts[s]), QByteArray(qsizetype(counts[s]), char(0x80)));
    return bytes;
}

// An OpenEXR file of w x h pixels of noise in RLE-coded lines, the second
// half of its bytes (its chunks' data) zeros.
QByteArray exrDamagedInItsSecondHalf(const QString& file, int w, int h)
{
    Imf::Header header(w, h);
    header.compression() = Imf::RLE_COMPRESSION;
    Imf::Array2D<Imf::Rgba> pixels(h, w);
    std::mt19937 noise(11);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y][x] = Imf::Rgba(value(noise), value(noise), value(noise), 1.0f);
    writeRgbaExr(file.toStdString(), header, Imf::WRITE_RGB, pixels);
    QByteArray bytes = readFile(file);
    const qsizetype half = bytes.size() / 2;
    bytes.replace(half, bytes.size() - half, QByteArray(bytes.size() - half, '\0'));
    return bytes;
}

// A GIF of w x h whose LZW data end after a handful of codes.
QByteArray gifCutAfterFewCodes(quint16 w, quint16 h)
{
    return gifOf(w, h, QByteArray("\x84\x1D\x81\x7A", 4));
}

} // namespace

TEST_F(LoaderTest, StripsDamagedAfterTheirFirstPieceAreRefusedForTheirSize)
{
    struct SCase {
        QString name;
        std::function<QByteArray(const QString&)> bytes;
        bool strip; // refused for its size; else as unreadable
    };
    const std::vector<SCase> cases = {
        // 1 x 600,000 grey in six strips, the last five filler; and the same
        // damage in a square, which the size rules pass.
        {"strip.tif", [](const QString& f) { return greyLzwTiffDamagedAfterFirstStrip(f, 1, 600000, 100000); }, true},
        {"square.tif", [](const QString& f) { return greyLzwTiffDamagedAfterFirstStrip(f, 800, 800, 100); }, false},
        // 600,000 x 1 in one line of RLE; the same damage in a square.
        {"strip.exr", [](const QString& f) { return exrDamagedInItsSecondHalf(f, 600000, 1); }, true},
        {"square.exr", [](const QString& f) { return exrDamagedInItsSecondHalf(f, 600, 600); }, false},
        // The widest GIF there is, two rows high, its codes cut; and a square.
        {"strip.gif", [](const QString&) { return gifCutAfterFewCodes(65535, 2); }, true},
        {"square.gif", [](const QString&) { return gifCutAfterFewCodes(4000, 4000); }, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = path(c.name);
        const QByteArray bytes = c.bytes(file);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_TRUE(writeFile(file, bytes));
        std::vector<QString> expected;
        if (c.strip)
            expected.push_back(c.name + ": Die geladene Bilddatei hat eine zu geringe Auflösung.");
        expected.push_back(c.name + ": Datei konnte nicht geladen werden.");
        EXPECT_EQ(errorsOfRefusedSeries(progress, file), expected);
    }
}
