// The film-type table and the film pass.

#include "test_postprocessing_fixture.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>

namespace {

// One row of the table-driven film test. `column` picks the entry of row 1 to change, and -1
// leaves the row neutral. `intensity` and `graining` go to the fake settings, and `passes` lists
// the kernel names expected, in run order. An empty list means the film pass must run no kernel at
// all.
struct SFilmCase {
    const char* name;
    int column;   // value of the row changed from neutral (-1: none)
    float value;
    float intensity;
    float graining;
    std::vector<std::string> passes;
};

} // namespace

class FilmPassTest : public PostProcessingTest {
protected:
    // Runs the film pass of row 1 (neutral but for `column`) and records it.
    std::vector<CChainRecorder::SRun> Run(int column, float value, float intensity, float graining)
    {
        // ProcessFilmType works on mainResult's buffer, so the buffer must already hold a 24 x 12
        // image that matches the sizes passed below.
        Fill(24, 12);
        // The recorder installs itself as the executor when it is built and puts the previous one
        // back when it is destroyed, so it has to exist before the chain runs. Without passThrough
        // it runs no kernel and answers 0 to every call.
        CChainRecorder recorder;
        CFakeFilmSettings film;
        // The table has two rows so that index 1 names a real row while row 0 stays neutral.
        // FilmTypeRow answers false for any row outside 0 to size - 1.
        film.rows = {NeutralFilmRow(), NeutralFilmRow()};
        if (column >= 0)
            film.rows[1][column] = value;
        film.index = 1;
        film.intensity = intensity;
        film.graining = graining;
        CPostProcessing chain;
        // SetProcessData takes the index, intensity, graining and row from the settings source at
        // this point, so the fake's fields must be set before it is called.
        chain.SetProcessData();
        // The pass is expected to answer 0 whether or not it runs a kernel.
        EXPECT_EQ(chain.ProcessFilmType(24, 12, false, mainResult.Buffer(), QSize(24, 12)), 0);
        // The runs are copied out before the recorder goes out of scope and restores the previous
        // executor.
        return recorder.runs;
    }
    // Does the same as CChainRecorder::Names, but works on the returned copy, because the recorder
    // no longer exists once Run returns.
    static std::vector<std::string> Names(const std::vector<CChainRecorder::SRun>& runs)
    {
        std::vector<std::string> names;
        for (const auto& run : runs)
            names.push_back(run.name);
        return names;
    }
};

TEST_F(FilmPassTest, WhichPassesRun)
{
    // A neutral row runs nothing at any intensity. Graining alone still adds grain, even at
    // intensity 0. The sign of column 3 picks softening (negative) or sharpening (positive). A
    // grain size change with graining 0 runs nothing. Saturation 0 differs from the neutral 0.5
    // and so runs the colour intensity kernel.
    const SFilmCase cases[] = {
        {"neutral row, graining 0", -1, 0, 1.0f, 0.0f, {}},
        {"neutral row at half intensity", -1, 0, 0.5f, 0.0f, {}},
        {"intensity 0, graining 0.2", 0, 0.2f, 0.0f, 0.2f, {"MP_calcPixelAddGrain"}},
        {"infrared", 16, 1.0f, 1.0f, 0.0f, {"MP_calcPixelHueExpose"}},
        {"palette", 9, 0.8f, 1.0f, 0.0f, {"MP_calcPixelColorPalette"}},
        {"gradation", 0, 0.1f, 1.0f, 0.0f, {"MP_calcPixelGradationLagrange"}},
        {"brightness", 1, 0.7f, 1.0f, 0.0f, {"MP_calcPixelBasicTools"}},
        {"softening", 3, -0.4f, 0.5f, 0.0f, {"MP_calcPixelDeNoiseAverage"}},
        {"sharpening", 3, 0.4f, 0.5f, 0.0f, {"MP_calcPixelSharpen"}},
        {"saturation", 4, 0.0f, 1.0f, 0.0f, {"MP_calcPixelColorIntensity"}},
        {"temperature", 5, 0.5f, 1.0f, 0.0f, {"MP_calcPixelColorTemperature"}},
        {"grain size alone", 7, 0.9f, 1.0f, 0.0f, {}},
    };
    // Each case builds a fresh chain and a fresh settings source. The case name labels any failed
    // comparison.
    for (const SFilmCase& c : cases)
        EXPECT_EQ(Names(Run(c.column, c.value, c.intensity, c.graining)), c.passes) << c.name;
}

TEST_F(FilmPassTest, PassValues)
{
    // Softening of -0.4 at intensity 0.5 is expected to give strength 0.2, which is |-0.4| x 0.5.
    std::vector<CChainRecorder::SRun> runs = Run(3, -0.4f, 0.5f, 0.0f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FLOAT_EQ(runs[0].params.p[0][0], 0.2f);
    EXPECT_EQ(runs[0].params.p[1][1], 1.0f); // flat masking curve
    EXPECT_EQ(runs[0].params.p[2][0], 0.0f); // blend mode 0
    EXPECT_EQ(runs[0].params.p[2][1], 100.0f);
    // Category -1: the film pass reports no progress of its own.
    EXPECT_EQ(runs[0].category, -1);
    // `before` and `after` hold the upload-source and download-result flags. A lone film pass must
    // both upload its source and download its result.
    EXPECT_TRUE(runs[0].before && runs[0].after);

    // Infrared at full value and full intensity: the first entry of parameter sets 0 to 5 is
    // checked, and the opacity sits in set 6.
    runs = Run(16, 1.0f, 1.0f, 0.0f);
    ASSERT_EQ(runs.size(), 1u);
    const float expected[6] = {0.0f, 0.4f, 1.0f, 0.1f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(runs[0].params.p[i][0], expected[i]) << i;
    EXPECT_EQ(runs[0].params.p[6][1], 100.0f);

    // The gradation change of 0.2 is dropped at intensity 0, so only the grain pass runs, with
    // strength 0.2 taken from graining.
    runs = Run(0, 0.2f, 0.0f, 0.2f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].params.p[0][0], 0.2f);
    EXPECT_EQ(runs[0].params.p[1][0], 0.1f); // grain size of the row
    EXPECT_EQ(runs[0].params.p[2][11], 0.31f);
    EXPECT_EQ(runs[0].params.p[3][1], 100.0f);

    // Gradation -0.1 at full intensity moves the curve's knots 3 and 9 in opposite directions: 0.2
    // - (-0.1) = 0.3 and 0.8 + (-0.1) = 0.7.
    runs = Run(0, -0.1f, 1.0f, 0.0f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].params.p[0][3], 0.2f - (-0.1f));
    EXPECT_EQ(runs[0].params.p[0][9], 0.8f + (-0.1f));

    // palette: 0.5 + sign(v) |v|^0.75 with v = I (R - 0.5)
    runs = Run(9, 0.8f, 1.0f, 0.0f);
    ASSERT_EQ(runs.size(), 1u);
    // With I = 1 the term 0.5 (1 - I) drops out, so v = 0.8 - 0.5 = 0.3. Since v is positive, the
    // expected knot is 0.5 + 0.3^0.75.
    const float v = 1.0f * 0.8f + 0.5f * (1.0f - 1.0f) - 0.5f;
    EXPECT_EQ(runs[0].params.p[1][0], 0.5f + std::pow(std::fabs(v), 0.75f));
    EXPECT_EQ(runs[0].params.p[0][0], 0.5f);
    EXPECT_EQ(runs[0].params.p[8][1], 100.0f);
}

// Index 0 is the neutral row. -1 and 600 lie outside the table, and 1 is outside a table of one
// row. None of them may run a kernel, even with graining 0.5.
TEST_F(FilmPassTest, RowZeroAndRowsOutsideTheTableRunNothing)
{
    Fill(24, 12);
    CChainRecorder recorder;
    CFakeFilmSettings film;
    film.rows = {NeutralFilmRow()};
    film.graining = 0.5f;
    CPostProcessing chain;
    for (int index : {0, -1, 1, 600}) {
        film.index = index;
        // The values are taken again for each index, so every call sees the index just set.
        chain.SetProcessData();
        EXPECT_EQ(chain.ProcessFilmType(24, 12, false, mainResult.Buffer(), QSize(24, 12)), 0);
    }
    EXPECT_TRUE(recorder.runs.empty());
}

TEST_F(FilmPassTest, FilmPassBeforeOrAfterTheOperators)
{
    Fill(24, 12);
    CChainRecorder recorder;
    CFakeFilmSettings film;
    film.rows = {NeutralFilmRow(), NeutralFilmRow()};
    film.index = 1;
    film.graining = 0.3f;
    CPostProcessing chain;
    // A single operator, so the order of its kernel and the grain kernel shows where the film pass
    // runs.
    chain.m_vecOperators.append(MakeOp("MP_calcPixelNegative", {Blend(0, 100), Geometry()}));
    // Mode 0 puts the film pass before the operators, and mode 7 puts it after them. SetUp sets
    // mode 1.
    MP_UI_SetFilmTypeAfterPPMode(0);
    ASSERT_EQ(chain.Process(mainResult, 24, 12, false), 0);
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"MP_calcPixelAddGrain", "MP_calcPixelNegative"}));
    recorder.runs.clear();
    MP_UI_SetFilmTypeAfterPPMode(7);
    ASSERT_EQ(chain.Process(mainResult, 24, 12, false), 0);
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"MP_calcPixelNegative", "MP_calcPixelAddGrain"}));
    // Process took the film values itself, without SetProcessData being called, and keeps them in
    // these members.
    EXPECT_EQ(chain.m_iFilmTyp, 1);
    EXPECT_EQ(chain.m_fFilmTypGraining, 0.3f);
}

// ---- the table file ----------------------------------------------------------------------

TEST(FilmTypeTable, AcceptanceAndValues)
{
    // Only three operators are kept. The one marked visible="0" is dropped, and so is version 301,
    // while version 300 is still accepted. An operator inside a group and without a version
    // attribute is also read. The attributes land in fixed columns: gradation 0, brightness 1,
    // temperature 5, grainsize 7, pal_mag 15, infrared 16.
    const QByteArray xml =
        "<filmtypes>"
        "<operator visible=\"1\" version=\"0\" name=\"Kein Filmtyp\" temperature=\"0.36\" brightness=\"0.5\"/>"
        "<operator visible=\"0\" version=\"0\" name=\"unsichtbar\"/>"
        "<operator visible=\"1\" version=\"301\" name=\"zu neu\"/>"
        "<operator visible=\"1\" version=\"300\" name=\"gerade noch\" infrared=\"abc\" pal_mag=\"0.7\"/>"
        "<group><operator visible=\"1\" name=\"ohne Version\" gradation=\"-0.1\" grainsize=\"0.3\"/></group>"
        "</filmtypes>";
    CFilmTypeTable table;
    EXPECT_TRUE(table.LoadFromData(xml));
    ASSERT_EQ(table.m_vecTypes.size(), 3);
    EXPECT_EQ(table.m_vecTypes[0].name, "Kein Filmtyp");
    EXPECT_EQ(table.m_vecTypes[0].values[5], 0.36f);
    EXPECT_EQ(table.m_vecTypes[0].values[1], 0.5f);
    EXPECT_EQ(table.m_vecTypes[0].values[0], 0.0f); // missing
    EXPECT_EQ(table.m_vecTypes[1].name, "gerade noch");
    EXPECT_EQ(table.m_vecTypes[1].values[16], 0.0f); // unreadable
    EXPECT_EQ(table.m_vecTypes[1].values[15], 0.7f);
    EXPECT_EQ(table.m_vecTypes[2].name, "ohne Version");
    EXPECT_EQ(table.m_vecTypes[2].values[0], -0.1f);
    EXPECT_EQ(table.m_vecTypes[2].values[7], 0.3f);
}

TEST(FilmTypeTable, ParseErrorsMissingFilesAndTheLimit)
{
    CFilmTypeTable table;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(table.LoadFromData("<filmtypes>\n<operator visible=\"1\" name=\"a\">\n</filmtypes>"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR in filmtypes.xml: "), std::string::npos);
    EXPECT_NE(out.find(" at line 3 column "), std::string::npos);
    EXPECT_NE(out.find("filmtypes: "), std::string::npos);
    // A failed parse leaves the table empty.
    EXPECT_TRUE(table.m_vecTypes.isEmpty());

    testing::internal::CaptureStdout();
    // A missing file makes Load fail without printing an error.
    EXPECT_FALSE(table.Load("/no/such/filmtypes_lumivex.xml"));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("ERROR"), std::string::npos);
    EXPECT_TRUE(table.m_vecTypes.isEmpty());

    // The root element here is named "f", so the loader does not require a particular root name.
    QByteArray many = "<f>";
    for (int i = 0; i < 600; ++i)
        many += "<operator visible=\"1\" version=\"0\" name=\"t" + QByteArray::number(i) + "\"/>";
    many += "</f>";
    testing::internal::CaptureStdout();
    // All 600 entries parse, but only the first 512 are kept, so the last one kept is t511.
    EXPECT_TRUE(table.LoadFromData(many));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(table.m_vecTypes.size(), 512);
    EXPECT_EQ(table.m_vecTypes.last().name, "t511");
}

TEST(FilmTypeTable, ShippedTableKeepsItsLimits)
{
    EXPECT_TRUE(CFilmTypeTable::DefaultPath().endsWith("/settings//filmtypes_lumivex.xml"));
    CFilmTypeTable table;
    testing::internal::CaptureStdout();
    // FindSourceFile climbs from the test program's folder to the source tree, so this reads the
    // table file in the source tree.
    const bool loaded = table.Load(FindSourceFile("data/settings/filmtypes_lumivex.xml"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    ASSERT_GE(table.m_vecTypes.size(), 12);
    const SFilmType& none = table.m_vecTypes[0];
    EXPECT_EQ(none.name, "Kein Filmtyp");
    // The first shipped row must equal the neutral row built by NeutralFilmRow. Column 7 is
    // compared with itself, so the grain size is not pinned.
    const float neutral[PP_FILMTYPE_VALUES] = {0, 0.5f, 0.5f, 0, 0.5f, 0.36f, 0.2f, none.values[7], 0.5f, 0.5f,
                                               0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0};
    for (int v = 0; v < PP_FILMTYPE_VALUES; ++v)
        EXPECT_EQ(none.values[v], neutral[v]) << v;
    // Every shipped row must stay in the ranges that the film pass tests use: gradation within
    // ±0.2, column 3 within -1 to 1, and the palette columns 8 to 15 within 0.11 to 0.89.
    for (const SFilmType& type : table.m_vecTypes) {
        const float* r = type.values;
        EXPECT_LE(std::fabs(r[0]), 0.2f) << type.name.toStdString();
        EXPECT_GE(r[3], -1.0f);
        EXPECT_LE(r[3], 1.0f);
        for (int v : {1, 2, 4, 5, 6, 7, 16}) {
            EXPECT_GE(r[v], 0.0f) << type.name.toStdString() << v;
            EXPECT_LE(r[v], 1.0f) << type.name.toStdString() << v;
        }
        for (int v = 8; v < 16; ++v) {
            EXPECT_GE(r[v], 0.11f) << type.name.toStdString() << v;
            EXPECT_LE(r[v], 0.89f) << type.name.toStdString() << v;
        }
    }
}
