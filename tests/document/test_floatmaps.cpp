// Floatmap (PFM) results as other programs read them: the bottom row first,
// as the format has it. The export plug-in's hand-off goes through the program
// into a floatmap result and comes out upright.

#include "../floatmapreader.h"
#include "batchroad.h"
#include "writerroad.h"

#include "document/files/resultimagewriter.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "plugin/testhost/TestHost.h"

#include <QDir>
#include <QFile>

#include <FreeImage.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

namespace RW = ResultImageWriter;
using writerroad::Pattern;
using writerroad::UnderGuard;

using testfloatmap::SFloatmap;

SFloatmap ReadFloatmap(const QByteArray& f)
{
    return testfloatmap::Read(f.constData(), size_t(f.size()));
}

// A colour floatmap written by hand: value(x, y, c) with y from the top, the
// bottom row first, little-endian floats (this machine's).
template <typename Value>
QByteArray WriteFloatmap(int w, int h, const char* scale, Value value)
{
    QByteArray f = "PF\n" + QByteArray::number(w) + ' ' + QByteArray::number(h) + '\n' + scale + '\n';
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = value(x, y, c);
                f.append(reinterpret_cast<const char*>(&v), 4);
            }
    return f;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FloatmapTest : public batchroad::RoadTest {
protected:
    QString Path(const QString& name) const { return m_Dir.filePath(name); }
};

} // namespace

// The result writer's floatmap is the file written here by hand from the
// writer's float conversion of the same picture, its bottom row first.
TEST_F(FloatmapTest, ResultHoldsTheBottomRowFirst)
{
    const int w = 5, h = 3;
    const std::vector<uint16_t> src = Pattern(w, h);
    // The writer's float samples: its conversion into a FreeImage bitmap,
    // whose scan line h - 1 - y is the picture's row y.
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGBF, w, h, 96);
    ASSERT_NE(dib, nullptr);
    MP_own_FreeImage_torgbf(w, h, dib, src.data());
    auto value = [&](int x, int y, int c) {
        const FIRGBF& px = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(dib, h - 1 - y))[x];
        return c == 0 ? px.red : (c == 1 ? px.green : px.blue);
    };
    const QByteArray want = WriteFloatmap(w, h, "-1.000000", value);

    bool ok = false;
    UnderGuard([&] { ok = RW::SaveImageFile(Path("r.pfm"), src.data(), 100, false, w, h, QString(), nullptr); });
    ASSERT_TRUE(ok);
    const QByteArray got = ReadAll(Path("r.pfm"));
    EXPECT_EQ(got.left(17), QByteArray("PF\n5 3\n-1.000000\n"));
    EXPECT_TRUE(got == want) << "the rows are not in the format's order";
    // Read as other programs read it: the top row is the picture's top row.
    const SFloatmap map = ReadFloatmap(got);
    ASSERT_EQ(map.width, w);
    ASSERT_EQ(map.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(map.At(x, y, c), value(x, y, c)) << x << "," << y << " " << c;
    FreeImage_Unload(dib);
}

// The round trip of a 32-bit picture from the host editor: the plug-in's
// hand-off, opened by the program, through the HDR stage and an empty chain
// into a floatmap result. Read as other programs read floatmaps, the result
// shows the picture as the host had it: its rows match, row by row, those of
// the picture's floatmap written here by hand, and not the mirrored rows.
TEST_F(FloatmapTest, PluginHandOffComesOutOfTheProgramUpright)
{
    const int w = 600, h = 500; // the program works on pictures of at least 500 x 500 pixels
    // A bright top quarter over a darker rest, a little lighter to the right.
    auto value = [](int x, int y, int c) -> float {
        return (y < h / 4 ? 0.8f : 0.15f) + 0.0001f * float(x) + 0.01f * float(c);
    };

    // The program the plug-in starts: a stand-in the host's recorder never runs.
    const QString app = Path("app");
    ASSERT_TRUE(QDir().mkpath(app));
    {
        QFile program(app + QStringLiteral("/lumivex"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nexit 0\n");
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString family = QDir::homePath() + QStringLiteral("/Vorlix Series");
    ASSERT_TRUE(QDir().mkpath(family));
    {
        QFile ini(family + QStringLiteral("/Lumivex Pro.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nPath=" + QFile::encodeName(app) + "\nVersion_Family=1\n");
    }

    QString handOff;
    {
        lumiplug_host::Host host;
        ASSERT_TRUE(host.Loaded()) << host.LoadError();
        host.image.mode = plugInModeRGB96;
        host.image.depth = 32;
        host.image.planes = 3;
        host.image.width = w;
        host.image.height = h;
        host.image.document = "Beach Photo.psd";
        host.sample = [&](int32 x, int32 y, int plane) { return double(value(x, y, plane)); };
        host.PrepareRecord();
        ASSERT_EQ(host.Export().start, noErr);
        ASSERT_EQ(host.starts.size(), 1u);
        ASSERT_EQ(host.starts[0].size(), 2u);
        handOff = QFile::decodeName(host.starts[0][1].c_str());
    }
    QDir(family).removeRecursively();
    ASSERT_TRUE(handOff.endsWith(QStringLiteral("/Beach_Photo.pfm"))) << handOff.toStdString();

    batchroad::MessageReporter rep;
    const QString result =
        batchroad::RunOneFile(handOff, std::make_shared<CPostProcessing>(), QStringLiteral(".pfm"), Path("out"), rep);
    QFile::remove(handOff);
    ASSERT_FALSE(result.isEmpty()) << (rep.Texts(1) + rep.Texts(2)).join(" | ").toStdString();

    const SFloatmap got = ReadFloatmap(ReadAll(result));
    const SFloatmap want = ReadFloatmap(WriteFloatmap(w, h, "-1.0", value));
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    auto rowMean = [](const SFloatmap& m, int y) {
        double sum = 0.0;
        for (int x = 0; x < m.width; ++x)
            sum += m.At(x, y, 1);
        return sum / m.width;
    };
    // The HDR stage spreads the tones a little: each row of the result is
    // nearer to its own row of the picture than to the mirrored one.
    int rowsCompared = 0;
    for (int y = 0; y < h; ++y) {
        const double own = rowMean(want, y), mirrored = rowMean(want, h - 1 - y);
        if (std::fabs(own - mirrored) < 0.1)
            continue;
        ++rowsCompared;
        const double g = rowMean(got, y);
        EXPECT_LT(std::fabs(g - own), std::fabs(g - mirrored)) << "row " << y << ": " << g << " for " << own;
    }
    EXPECT_EQ(rowsCompared, 2 * (h / 4));
}
