// Fuji compressed sensors (RAF): the camera library decodes their strips on
// threads of its own, where a strip whose bits end before its lines is a
// failure nothing catches and the whole program ends. Each file here is
// either refused before the library decodes it or opens as the library
// opens it; the loads that would end the program run in a child process.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"

#include <QFile>

#include <array>
#include <cstring>
#include <vector>

using namespace loadertest;

namespace {

QByteArray be(quint64 v, int bytes)
{
    QByteArray b;
    putBe(b, v, bytes);
    return b;
}

QByteArray le(quint64 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// A little-endian TIFF directory of (tag, type, count, value or offset)
// entries, its next directory none.
QByteArray tiffDirectory(const std::vector<std::array<quint32, 4>>& entries)
{
    QByteArray d = le(entries.size(), 2);
    for (const auto& [tag, type, count, value] : entries)
        d += le(tag, 2) + le(type, 2) + le(count, 4) + le(value, 4);
    return d + le(0, 4);
}

// Filler bytes no encoder would write: a fixed pseudo-random run.
QByteArray filler(qsizetype n, unsigned seed)
{
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = char(seed >> 16);
    }
    return out;
}

// A compressed sensor of w x h samples (X-Trans or Bayer, 12 or 14 bits),
// its header where the word at byte 100 points or, `inDirectory`, where
// Fuji's raw directory there gives its offset.
struct SFujiSensor {
    unsigned w, h;
    bool xtrans = true;
    unsigned bits = 14;
    bool inDirectory = false;
};

// A RAF file of the sensor: a preview whose EXIF names the camera, the
// sensor's sides, its header, the strips' sizes and the strips (each strip
// 768 columns wide), then `trailer`.
QByteArray rafOf(const SFujiSensor& s, const std::vector<QByteArray>& strips, const QByteArray& trailer = {})
{
    const QByteArray names("FUJIFILM\0X-T2\0", 14);
    const QByteArray exif = QByteArray("II*\0", 4) + le(8, 4) +
                            tiffDirectory({{271, 2, 9, 8 + 2 + 2 * 12 + 4}, {272, 2, 5, 8 + 2 + 2 * 12 + 4 + 9}}) + names;
    QByteArray preview = QByteArray::fromHex("ffd8ffe1") + be(exif.size() + 8, 2) + QByteArray("Exif\0\0", 6) + exif;
    const QByteArray sides = be(2, 4) + be(0x100, 2) + be(4, 2) + be(s.h, 2) + be(s.w, 2) + be(0x121, 2) + be(4, 2) +
                             be(s.h, 2) + be(s.w, 2);
    const unsigned blocks = (s.w + 767) / 768;
    QByteArray sensor = be(0x4953, 2) + be(1, 1) + be(s.xtrans ? 16 : 0, 1) + be(s.bits, 1) + be(s.h, 2) +
                        be(blocks * 768, 2) + be(s.w, 2) + be(768, 2) + be(blocks, 1) + be(s.h / 6, 2);
    for (const QByteArray& strip : strips)
        sensor += be(quint64(strip.size()), 4);
    if (strips.size() * 4 & 0xC)
        sensor += QByteArray(int(0x10 - (strips.size() * 4 & 0xC)), '\0');
    for (const QByteArray& strip : strips)
        sensor += strip;
    if (s.inDirectory) {
        // A TIFF structure whose first directory leads to Fuji's raw
        // directory: sides, sample size and the data's offset and length,
        // offsets from the structure's start.
        const quint32 raw = 8 + 2 + 12 + 4, data = raw + 2 + 5 * 12 + 4;
        sensor = QByteArray("II*\0", 4) + le(8, 4) + tiffDirectory({{0xF000, 13, 1, raw}}) +
                 tiffDirectory({{0xF001, 4, 1, s.w}, {0xF002, 4, 1, s.h}, {0xF003, 4, 1, s.bits},
                                {0xF007, 4, 1, data}, {0xF008, 4, 1, quint32(sensor.size())}}) +
                 sensor;
    }
    QByteArray f = QByteArray("FUJIFILMCCD-RAW 0201FF129502") + QByteArray("X-T2").leftJustified(32, '\0') + "0100";
    f = f.leftJustified(160, '\0');
    const qsizetype previewAt = f.size(), sidesAt = previewAt + preview.size(), sensorAt = sidesAt + sides.size();
    f.replace(84, 8, be(previewAt, 4) + be(preview.size(), 4));
    f.replace(92, 8, be(sidesAt, 4) + be(sides.size(), 4));
    f.replace(100, 8, be(sensorAt, 4) + be(sensor.size(), 4));
    return f + preview + sides + sensor + trailer;
}

struct SFujiCase {
    const char* name;
    SFujiSensor sensor;
    std::vector<QByteArray> strips;
    QByteArray trailer;
    bool opens;
};

class FujiCompressedTest : public LoaderTest {
protected:
    // Refused cases first, each loaded in a child process (the library's
    // decode of one ends the process that runs it), then the others opened
    // here, as the image library opens them.
    void expectVerdicts(const std::vector<SFujiCase>& cases)
    {
        const QString file = path("sensor.raf");
        for (const bool opens : {false, true}) {
            for (const SFujiCase& c : cases) {
                if (c.opens != opens)
                    continue;
                SCOPED_TRACE(c.name);
                ASSERT_TRUE(writeFile(file, rafOf(c.sensor, c.strips, c.trailer)));
                ASSERT_EQ(CLoadThread::ReadableFormat(QFile::encodeName(file)), FIF_RAW);
                EXPECT_EQ(RawFileHoldsSensor(QFile::encodeName(file).constData(), c.sensor.w, c.sensor.h), c.opens);
                if (c.opens) {
                    expectOpensAsTheLibraryOpensIt(file, FIF_RAW);
                } else {
                    EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
                        const SLoadResult r = loadWithin(file, std::chrono::seconds(50));
                        return r.done && !r.bitmap;
                    })) << "the load ended the process, or opened the file";
                }
            }
        }
    }
};

// A strip of ones codes every sample in its fewest bits once the coding's
// state has settled; the camera library reads exactly these many bytes of
// such a strip of 768 x 60 samples (found against the library itself, one
// strip a file): with one byte fewer its decoder runs out.
struct SOnes {
    bool xtrans;
    unsigned bits;
    int bytes;
};
constexpr SOnes kOnes[] = {{true, 14, 40277}, {false, 14, 41521}, {true, 12, 22417}, {false, 12, 25120}};

} // namespace

// Strips in the file that hold too few bits for their samples: refused, at
// exactly the byte where the library's decoder would run out, in either
// sensor layout and sample size.
TEST_F(FujiCompressedTest, StripsMustHoldTheBitsOfTheirLines)
{
    std::vector<SFujiCase> cases;
    for (const SOnes& o : kOnes) {
        const SFujiSensor s{768, 60, o.xtrans, o.bits};
        const QByteArray ones(o.bytes, char(0xFF));
        cases.push_back({"ones, as many as the library reads", s, {ones}, {}, true});
        cases.push_back({"ones, a byte fewer", s, {ones.left(o.bytes - 1)}, {}, false});
        cases.push_back({"ones, a byte fewer, data after it", s, {ones.left(o.bytes - 1)}, filler(64, 3), false});
        cases.push_back({"zeros, two bytes a sample", s, {QByteArray(2 * 768 * 60, '\0')}, {}, false});
        cases.push_back({"filler at a bit a sample", s, {filler(768 * 60 / 8, 1)}, {}, false});
    }
    const SFujiSensor two{1536, 60};
    const QByteArray ones(kOnes[0].bytes, char(0xFF));
    cases.push_back({"two strips, both whole", two, {ones, ones}, {}, true});
    cases.push_back({"two strips, the first a byte short", two, {ones.left(ones.size() - 1), ones}, {}, false});
    cases.push_back({"two strips, the second a byte short", two, {ones, ones.left(ones.size() - 1)}, {}, false});
    // 24 megapixels declared, eight strips of filler at a bit a sample.
    const SFujiSensor large{6048, 4032};
    cases.push_back({"24 MP of filler at a bit a sample", large,
                     std::vector<QByteArray>(8, filler(768 * 4032 / 8, 2)), {}, false});
    expectVerdicts(cases);
}

// The library finds the header where the word at byte 100 points, or, where
// that is Fuji's raw directory, at the data offset the directory gives: a
// sensor found there is walked the same way.
TEST_F(FujiCompressedTest, HeaderInFujisRawDirectoryIsWalkedToo)
{
    const SFujiSensor s{768, 60, true, 14, true};
    const QByteArray ones(kOnes[0].bytes, char(0xFF));
    expectVerdicts({
        {"ones, as many as the library reads", s, {ones}, {}, true},
        {"ones, a byte fewer", s, {ones.left(ones.size() - 1)}, {}, false},
        {"zeros", s, {QByteArray(2 * 768 * 60, '\0')}, {}, false},
    });
}

// Filler decodes to codes out of the samples' range: the library reports
// the first line with one as damaged data, a failure that ends the program
// where the file's stream stands at its end at the time (a strip's last
// piece of 64 KB read to it), a warning otherwise. The strips here hold the
// bits of their lines.
TEST_F(FujiCompressedTest, DamagedDataReportedAtTheFilesEndIsRefused)
{
    // 768 x 60 Bayer samples of filler: its first code out of range comes in
    // the strip's first 48 KB, its lines end in its 58,547th byte.
    const SFujiSensor s{768, 60, false, 14};
    const QByteArray strip = filler(58547, 2);
    const SFujiSensor two{1536, 60, false, 14};
    const QByteArray ones(kOnes[1].bytes, char(0xFF));
    expectVerdicts({
        {"the strip last in the file, one piece", s, {strip}, {}, false},
        {"data after the strip", s, {strip}, filler(16, 5), true},
        {"the strip last in the file, its last piece read after the report", s, {strip + filler(80000, 7)}, {}, true},
        {"a strip of ones last, in one piece: read to the end at any time", two, {strip, ones}, {}, false},
        {"a strip of ones first", two, {ones, strip}, filler(16, 5), true},
    });
}
