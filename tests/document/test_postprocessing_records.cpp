// Operator records, the chain object, its class-wide buffers and its INI file.

#include "test_postprocessing_fixture.h"

#include "smalldisk.h"

#include <QFile>
#include <QSettings>
#include <QTextStream>

#include <cmath>
#include <limits>

// A default SOperator is active and everything else is zero, false or empty. The second half
// checks that copying an operator also copies its parameters' value arrays: changes written into
// the copy must not show in the source.
TEST(PostProcessingRecords, DefaultOperatorAndIndependentCopies)
{
    const SOperator op;
    EXPECT_TRUE(op.bActive);
    EXPECT_EQ(op.id, 0u);
    EXPECT_TRUE(op.kernel.isEmpty());
    EXPECT_TRUE(op.name.isEmpty());
    EXPECT_EQ(op.eType, 0);
    EXPECT_EQ(op.iprecalcSmooth, 0);
    EXPECT_FALSE(op.bReadBWPoint || op.bCalcBW || op.bCalcGradation || op.pano);
    EXPECT_TRUE(op.parameters.isEmpty());

    // Ten sliders hold 0.0, 0.1 … 0.9, so parameter 9 starts at 0.9. Index 200 of parameter 3 is
    // expected to be 0, so every pfValues entry that no slider sets starts at zero.
    SOperator source = MakeOp("MP_calcPixelColorPalette", {});
    for (int j = 0; j < 10; ++j)
        source.parameters.append(Slider(0.1f * j));
    // The copy is changed in two places after copying. If copy and source shared value storage,
    // the source would read 0.25 and 7.0 in the checks below.
    SOperator copy = source;
    copy.parameters[9].pfValues[0] = 0.25f;
    copy.parameters[3].pfValues[200] = 7.0f;
    EXPECT_FLOAT_EQ(source.parameters[9].pfValues[0], 0.9f);
    EXPECT_EQ(source.parameters[3].pfValues[200], 0.0f);
    EXPECT_EQ(copy.parameters.size(), 10);
}

// A new chain has no operators, all four flags false and time stamp 0. Each of the four structure
// slots holds 1.0 with colour 0xFFFFFF, the film type is 0 and there is no exposure series.
TEST(PostProcessingRecords, NewChainValues)
{
    const CPostProcessing chain;
    EXPECT_TRUE(chain.m_vecOperators.isEmpty());
    EXPECT_FALSE(chain.m_bChanged || chain.m_bChangedByAssistant || chain.m_bForceApply || chain.m_bAppendOnLoad);
    EXPECT_EQ(chain.m_uiTimeStamp, 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chain.m_pfStructureValues[i], 1.0f);
        EXPECT_EQ(chain.m_piStructureColors[i], 0xFFFFFF);
    }
    EXPECT_EQ(chain.m_iFilmTyp, 0);
    EXPECT_EQ(chain.m_pAccordingExposureSeries, nullptr);
}

// Fill scales the source into the box and keeps its aspect ratio. Worked: 4000x3000 into 400x400
// is bound by width, a factor of 0.1, giving 400x300. Into 300x3000 the factor is 300/4000 =
// 0.075, giving 300x225. A box side larger than the source side, or a zero width, keeps the source
// size.
TEST_F(PostProcessingTest, AResultsFillFitsTheSourceIntoTheBox)
{
    // Before the first fill a result has no buffer and reports the size -1x-1.
    EXPECT_EQ(mainResult.Size(), QSize(-1, -1));
    EXPECT_EQ(mainResult.Buffer(), nullptr);
    std::vector<unsigned short> source = TestImage(4000, 3000);
    const struct {
        QSize box;
        QSize expected;
    } cases[] = {
        {QSize(5000, 100), QSize(4000, 3000)}, // larger in one dimension: source size
        {QSize(0, 400), QSize(4000, 3000)},    // no width: source size
        {QSize(400, 400), QSize(400, 300)},
        {QSize(300, 3000), QSize(300, 225)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(mainResult.Fill(source.data(), QSize(4000, 3000), c.box));
        EXPECT_EQ(mainResult.Size(), c.expected) << c.box.width() << "x" << c.box.height();
    }
    // Another result is separate.
    ASSERT_TRUE(previewResult.Fill(source.data(), QSize(4000, 3000), QSize(200, 200)));
    EXPECT_EQ(previewResult.Size(), QSize(200, 150));
    EXPECT_EQ(mainResult.Size(), QSize(300, 225));
}

TEST_F(PostProcessingTest, AResultsFillCopiesAtSameSizeAndReusesTheBuffer)
{
    std::vector<unsigned short> source = TestImage(64, 48);
    ASSERT_TRUE(mainResult.Fill(source.data(), QSize(64, 48), QSize(64, 48)));
    // Each sample is an unsigned short, so the byte count for memcmp is the sample count times 2.
    EXPECT_EQ(std::memcmp(mainResult.Buffer(), source.data(), source.size() * 2), 0);
    // same size: the same buffer; a new size allocates anew
    unsigned short* first = mainResult.Buffer();
    std::vector<unsigned short> other = TestImage(64, 48, 7);
    ASSERT_TRUE(mainResult.Fill(other.data(), QSize(64, 48), QSize(64, 48)));
    EXPECT_EQ(mainResult.Buffer(), first);
    EXPECT_EQ(std::memcmp(mainResult.Buffer(), other.data(), other.size() * 2), 0);
    // 64x48 into 32x32 is bound by width, a factor of 0.5, giving 32x24.
    ASSERT_TRUE(mainResult.Fill(other.data(), QSize(64, 48), QSize(32, 32)));
    EXPECT_EQ(mainResult.Size(), QSize(32, 24));
    // Released, the result has neither buffer nor size; the next fill allocates again
    mainResult.Release();
    EXPECT_EQ(mainResult.Buffer(), nullptr);
    EXPECT_EQ(mainResult.Size(), QSize(-1, -1));
    EXPECT_TRUE(mainResult.Pixmap(false).isNull());
    ASSERT_TRUE(mainResult.Fill(other.data(), QSize(64, 48), QSize(32, 32)));
    EXPECT_NE(mainResult.Buffer(), nullptr);
}

// Fill returns false for a null source or for a width or height of zero or less. The buffer and
// size from the fixture's 16x8 fill must survive each refused call.
TEST_F(PostProcessingTest, AResultsFillRefusesAFailedSourceAndKeepsTheBuffer)
{
    Fill(16, 8);
    unsigned short* buffer = mainResult.Buffer();
    EXPECT_FALSE(mainResult.Fill(nullptr, QSize(16, 8), QSize(16, 8)));
    EXPECT_FALSE(mainResult.Fill(image.data(), QSize(0, 8), QSize(16, 8)));
    EXPECT_FALSE(mainResult.Fill(image.data(), QSize(16, -1), QSize(16, 8)));
    EXPECT_EQ(mainResult.Buffer(), buffer);
    EXPECT_EQ(mainResult.Size(), QSize(16, 8));
}

// The expected icon index depends on each operator's Blend and Geometry parameters: mode 3 with
// Geometry(1, 2.0) gives 3, mode 0 gives 0, mode 31.000002 gives 1, mode 0.9 with Geometry(3)
// gives 2. An operator without parameters gives 4, the same as an index outside the chain.
TEST(PostProcessingRecords, LayerIconIndex)
{
    CPostProcessing chain;
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Slider(0.5f), Blend(3, 100), Geometry(1, 2.0f)}));
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Slider(0.5f), Blend(0, 50), Geometry()}));
    // 31.000002 is what the thousandths 31000 read back as, as the file tests below show. It must
    // still select the icon of mode 31.
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Blend(31.000002f, 100), Geometry()}));
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Blend(0.9f, 100), Geometry(3)}));
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {}));
    EXPECT_EQ(chain.GetLayerIconIndex(-1), 4);
    EXPECT_EQ(chain.GetLayerIconIndex(5), 4);
    EXPECT_EQ(chain.GetLayerIconIndex(0), 3);
    EXPECT_EQ(chain.GetLayerIconIndex(1), 0);
    EXPECT_EQ(chain.GetLayerIconIndex(2), 1);
    EXPECT_EQ(chain.GetLayerIconIndex(3), 2); // mode 0.9 truncates to 0
    EXPECT_EQ(chain.GetLayerIconIndex(4), 4);
}

// GetDisplayName returns the stored name whatever the category. GetDisplayNameWithCategory puts
// the category before the name when one is set, and returns the bare name when the category is
// empty.
TEST(PostProcessingRecords, DisplayNames)
{
    CPostProcessing chain;
    chain.SetDisplayName(QString::fromUtf8("Natürlich"));
    chain.SetCategory("user");
    // The locale name is class-wide, so the last line of this test resets it; otherwise later
    // tests would run under en_GB.
    CPostProcessing::SetLocaleName("en_GB");
    EXPECT_EQ(chain.GetDisplayName(), QString::fromUtf8("Natürlich"));
    chain.SetCategory("natural");
    // without a translation the key shows: category, one blank, name
    EXPECT_EQ(chain.GetDisplayNameWithCategory(), QString::fromUtf8("natural Natürlich"));
    chain.SetCategory(QString());
    EXPECT_EQ(chain.GetDisplayNameWithCategory(), QString::fromUtf8("Natürlich"));
    CPostProcessing::SetLocaleName(QString());
}

// Operator 1 is inactive, which makes it irrelevant to the checks on operator 0. The expectations
// cover the edges only: the last operator, an operator followed only by inactive ones, and the
// first operator.
TEST(PostProcessingRecords, NextAndLastKernelCPU)
{
    CPostProcessing chain;
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Slider(0.5f), Blend(0, 100), Geometry()}));
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Slider(0.5f), Blend(0, 100), Geometry()}));
    chain.m_vecOperators[1].bActive = false;
    EXPECT_TRUE(chain.IsNextKernelCPU(1));  // the last operator
    EXPECT_TRUE(chain.IsNextKernelCPU(0));  // all later operators inactive
    EXPECT_TRUE(chain.IsLastKernelCPU(0));  // none before
}

// ---- the INI file -------------------------------------------------------------------------

class ChainFileTest : public ::testing::Test {
protected:
    // Every file lives in the fixture's temporary folder, so each test starts with no files and
    // leaves none behind.
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString Read(const QString& path) const
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // ASSERT_TRUE in a void helper returns only from the helper. A failed open is recorded as a
    // test failure, but the calling test then goes on without the file.
    void Write(const QString& path, const char* text) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // QTemporaryDir creates a unique folder and removes it with its contents when the fixture is
    // destroyed.
    QTemporaryDir dir;
};

TEST_F(ChainFileTest, ValueEncoding)
{
    CPostProcessing chain;
    SOperator op = MakeOp("MP_calcPixelBasicTools", {});
    SParameter p;
    p.pfValues[0] = 0.6555f;
    p.pfValues[1] = 0.0005f;
    p.pfValues[2] = 0.0f;
    p.pfValues[3] = 1.0f;
    p.pfValues[4] = std::numeric_limits<float>::quiet_NaN();
    p.pfValues[5] = -3.0f;
    p.pfValues[6] = 1e12f;
    p.pfValues[7] = std::numeric_limits<float>::infinity();
    op.parameters.append(p);
    op.parameters.append(Blend(31, 100));
    chain.m_vecOperators.append(op);
    ASSERT_TRUE(chain.ToSettings(Path("encoding.ini")));

    QSettings raw(Path("encoding.ini"), QSettings::IniFormat);
    raw.beginGroup("Operator_000000/Parameter_0/pfValues");
    // The size key is 256 even though only some entries are written, so the reader knows the full
    // array length.
    EXPECT_EQ(raw.value("size").toInt(), 256);
    EXPECT_EQ(raw.value("1/uiValue").toUInt(), 655u);
    EXPECT_TRUE(raw.contains("2/uiValue"));
    EXPECT_EQ(raw.value("2/uiValue").toUInt(), 0u);
    // An entry that is exactly 0.0 gets no key at all. 0.0005 and NaN still get a key holding 0,
    // because only the stored thousandths are 0.
    EXPECT_FALSE(raw.contains("3/uiValue"));
    EXPECT_EQ(raw.value("4/uiValue").toUInt(), 1000u);
    EXPECT_TRUE(raw.contains("5/uiValue")); // NaN: the key stays, value 0
    EXPECT_EQ(raw.value("5/uiValue").toUInt(), 0u);
    EXPECT_EQ(raw.value("6/uiValue").toUInt(), 0u);          // negative: 0
    EXPECT_EQ(raw.value("7/uiValue").toUInt(), 4294967295u); // held at the top
    EXPECT_EQ(raw.value("8/uiValue").toUInt(), 4294967295u);
    raw.endGroup();
    // Blend(31, 100) writes 31 as 31000 and 100 as 100000 in the second parameter group.
    EXPECT_EQ(raw.value("Operator_000000/Parameter_1/pfValues/1/uiValue").toUInt(), 31000u);
    EXPECT_EQ(raw.value("Operator_000000/Parameter_1/pfValues/2/uiValue").toUInt(), 100000u);

    // Values that thousandths do not hold keep their bit pattern beside them;
    // values that they hold are written as before.
    raw.beginGroup("Operator_000000/Parameter_0/pfValues");
    // 655 thousandths read back as 0.655, not 0.6555, so the exact bit pattern is stored beside
    // it. The same holds for 0.0005 against 0.
    EXPECT_TRUE(raw.contains("1/uiBits"));
    EXPECT_TRUE(raw.contains("2/uiBits"));
    EXPECT_FALSE(raw.contains("4/uiBits")); // 1.0 is 1000 thousandths exactly
    EXPECT_FALSE(raw.contains("5/uiBits")); // NaN, negative, beyond the thousandths: as before
    EXPECT_FALSE(raw.contains("6/uiBits"));
    EXPECT_FALSE(raw.contains("7/uiBits"));
    EXPECT_FALSE(raw.contains("8/uiBits"));
    raw.endGroup();
    EXPECT_TRUE(raw.contains("Operator_000000/Parameter_1/pfValues/1/uiBits")); // 31000 reads 31.000002

    // On reading, a stored bit pattern restores the exact float. NaN and negative values come back
    // as 0, and values beyond the range come back as 4294967295 × 0.001.
    CPostProcessing back;
    back.SetSettingsPath(Path("encoding.ini"));
    back.FromSettings();
    ASSERT_EQ(back.m_vecOperators.size(), 1);
    const SParameter& q = back.m_vecOperators[0].parameters[0];
    EXPECT_EQ(q.pfValues[0], 0.6555f);
    EXPECT_EQ(q.pfValues[1], 0.0005f);
    EXPECT_EQ(q.pfValues[2], 0.0f);
    EXPECT_EQ(q.pfValues[3], 1.0f);
    EXPECT_EQ(q.pfValues[4], 0.0f);
    EXPECT_EQ(q.pfValues[5], 0.0f);
    EXPECT_EQ(q.pfValues[6], 4294967295.0f * 0.001f);
    EXPECT_EQ(q.pfValues[7], 4294967295.0f * 0.001f);
    const SParameter& blend = back.m_vecOperators[0].parameters[1];
    EXPECT_EQ(blend.pfValues[0], 31.0f);
    EXPECT_EQ(blend.pfValues[1], 100.0f);

    // A file without the bit patterns (an older program's) reads thousandths.
    {
        QSettings old(Path("encoding.ini"), QSettings::IniFormat);
        for (const QString& key : old.allKeys())
            if (key.endsWith("/uiBits"))
                old.remove(key);
    }
    CPostProcessing older;
    older.SetSettingsPath(Path("encoding.ini"));
    older.FromSettings();
    ASSERT_EQ(older.m_vecOperators.size(), 1);
    const SParameter& o = older.m_vecOperators[0].parameters[0];
    // Without bit patterns the reader computes thousandths × 0.001 in float. The test compares
    // with that same product, since 0.655f written as a literal need not be bit-equal to it.
    EXPECT_EQ(o.pfValues[0], 655.0f * 0.001f);
    EXPECT_FLOAT_EQ(o.pfValues[0], 0.655f);
    EXPECT_EQ(o.pfValues[1], 0.0f);
    EXPECT_EQ(o.pfValues[2], 0.0f);
    EXPECT_EQ(o.pfValues[3], 1.0f);
    EXPECT_EQ(o.pfValues[5], 0.0f);
    const SParameter& oldBlend = older.m_vecOperators[0].parameters[1];
    // 31000 × 0.001 gives 31.000002 rather than 31.0. Cast to int it is still 31, so a blend mode
    // read this way keeps its meaning.
    EXPECT_EQ(oldBlend.pfValues[0], 31000.0f * 0.001f);
    EXPECT_FLOAT_EQ(oldBlend.pfValues[0], 31.000002f);
    EXPECT_EQ(static_cast<int>(oldBlend.pfValues[0]), 31);
    EXPECT_EQ(oldBlend.pfValues[1], 100000.0f * 0.001f);
}

// A bit pattern that disagrees with its "uiValue" (the thousandths changed
// by hand or by another program), or that is no number, is not taken.
TEST_F(ChainFileTest, BitPatternsOnlyWhereTheyAgreeWithTheThousandths)
{
    // Only entry 2's bit pattern matches its thousandths; entry 1's does not match its 700. Each
    // other entry tests one refusal: no number, bits without a uiValue, or a value outside the
    // thousandths range.
    Write(Path("edited.ini"), "[Operator_000000]\n"
                              "Kernel=MP_calcPixelBasicTools\n"
                              "bActive=true\n"
                              "Parameter_0\\eType=0\n"
                              "Parameter_0\\pfValues\\size=256\n"
                              "Parameter_0\\pfValues\\1\\uiValue=700\n"
                              "Parameter_0\\pfValues\\1\\uiBits=1059573465\n" // 0.6555: disagrees
                              "Parameter_0\\pfValues\\2\\uiValue=655\n"
                              "Parameter_0\\pfValues\\2\\uiBits=1059573465\n" // 0.6555: agrees
                              "Parameter_0\\pfValues\\3\\uiValue=0\n"
                              "Parameter_0\\pfValues\\3\\uiBits=2143289344\n" // NaN
                              "Parameter_0\\pfValues\\4\\uiValue=655\n"
                              "Parameter_0\\pfValues\\4\\uiBits=0,6555\n"
                              "Parameter_0\\pfValues\\5\\uiBits=1059573465\n" // no uiValue
                              "Parameter_0\\pfValues\\6\\uiValue=0\n"
                              "Parameter_0\\pfValues\\6\\uiBits=3204448256\n" // -0.5: below the thousandths
                              "Parameter_0\\pfValues\\7\\uiValue=4294967295\n"
                              "Parameter_0\\pfValues\\7\\uiBits=1900671690\n"); // 1e30: beyond them
    CPostProcessing chain;
    chain.SetSettingsPath(Path("edited.ini"));
    chain.FromSettings();
    ASSERT_EQ(chain.m_vecOperators.size(), 1);
    ASSERT_EQ(chain.m_vecOperators[0].parameters.size(), 1);
    const float* v = chain.m_vecOperators[0].parameters[0].pfValues;
    // Entry 1 falls back to its thousandths, 0.7. Entry 4, whose bits are not a number, falls back
    // to 655 × 0.001.
    EXPECT_EQ(v[0], 700.0f * 0.001f);
    EXPECT_EQ(v[1], 0.6555f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[3], 655.0f * 0.001f);
    // With no uiValue, entry 5 reads as 0 even though a bit pattern is present.
    EXPECT_EQ(v[4], 0.0f);
    EXPECT_EQ(v[5], 0.0f);
    EXPECT_EQ(v[6], 4294967295.0f * 0.001f);
}

TEST_F(ChainFileTest, RoundTripKeysAndEmptyChain)
{
    CPostProcessing chain;
    chain.m_uiTimeStamp = 1700000000u;
    chain.SetDisplayName(QString::fromUtf8("Weiches Licht"));
    chain.SetCategory("natural");
    ASSERT_TRUE(chain.ToSettings(Path("empty.ini")));
    QSettings raw(Path("empty.ini"), QSettings::IniFormat);
    // An empty chain writes exactly seven General keys: Category, DisplayName, TimeStamp and the
    // four version keys.
    EXPECT_EQ(raw.allKeys().size(), 7);
    EXPECT_EQ(raw.value("VersionMajor").toInt(), 1);
    EXPECT_EQ(raw.value("VersionMinor").toInt(), 14);
    EXPECT_EQ(raw.value("VersionBuild").toInt(), 2132);
    EXPECT_EQ(raw.value("VersionFamily").toInt(), 1);

    SOperator a = MakeOp("MP_calcPixelTMfattal", {Slider(0.5f), Slider(0.65f), Blend(2, 80), Geometry(2)});
    a.eType = 0;
    a.bCalcGradation = true;
    SOperator b = MakeOp("MP_calcPixelComicPaint", {Slider(0.25f)});
    b.eType = 6;
    b.iprecalcSmooth = 95;
    b.bActive = false;
    b.bCalcBW = true;
    b.bReadBWPoint = true;
    chain.m_vecOperators = {a, b};
    ASSERT_TRUE(chain.ToSettings(Path("two.ini")));
    // Slider(0.5) is stored in thousandths as 500, under index 1 of parameter 0.
    EXPECT_TRUE(Read(Path("two.ini")).contains("Parameter_0\\pfValues\\1\\uiValue=500"));
    EXPECT_TRUE(Read(Path("two.ini")).contains("bCalcGradation=true"));

    CPostProcessing back;
    back.SetSettingsPath(Path("two.ini"));
    back.FromSettings();
    EXPECT_EQ(back.m_uiTimeStamp, 1700000000u);
    EXPECT_EQ(back.m_strDisplayName, QString::fromUtf8("Weiches Licht"));
    EXPECT_EQ(back.m_strCategory, "natural");
    ASSERT_EQ(back.m_vecOperators.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const SOperator& x = chain.m_vecOperators[i];
        const SOperator& y = back.m_vecOperators[i];
        EXPECT_EQ(y.kernel, x.kernel);
        // The reader derives id from the kernel through PP_OperatorId. name and pano are not
        // written to the file, so they read back empty and false.
        EXPECT_EQ(y.id, PP_OperatorId(x.kernel));
        EXPECT_TRUE(y.name.isEmpty());
        EXPECT_FALSE(y.pano);
        EXPECT_EQ(y.eType, x.eType);
        EXPECT_EQ(y.bActive, x.bActive);
        EXPECT_EQ(y.iprecalcSmooth, x.iprecalcSmooth);
        EXPECT_EQ(y.bReadBWPoint, x.bReadBWPoint);
        EXPECT_EQ(y.bCalcBW, x.bCalcBW);
        EXPECT_EQ(y.bCalcGradation, x.bCalcGradation);
        ASSERT_EQ(y.parameters.size(), x.parameters.size());
        for (int j = 0; j < x.parameters.size(); ++j) {
            EXPECT_EQ(y.parameters[j].eType, x.parameters[j].eType);
            for (int v = 0; v < 256; ++v)
                EXPECT_NEAR(y.parameters[j].pfValues[v], x.parameters[j].pfValues[v], 0.001f) << i << j << v;
        }
    }
    // Writing again over the file removes the keys the chain no longer has.
    chain.m_vecOperators.clear();
    ASSERT_TRUE(chain.ToSettings(Path("two.ini")));
    EXPECT_EQ(QSettings(Path("two.ini"), QSettings::IniFormat).allKeys().size(), 7);
    // FromSettings without an argument rereads the path set earlier with SetSettingsPath.
    back.FromSettings();
    EXPECT_TRUE(back.m_vecOperators.isEmpty());
    // ToSettings(path) leaves the chain's own path alone
    EXPECT_EQ(back.m_strSettingsPath, Path("two.ini"));
    EXPECT_TRUE(chain.m_strSettingsPath.isEmpty());
}

TEST_F(ChainFileTest, ReaderTakesGroupsNumberedWithoutGaps)
{
    // Operator groups are read from 000000 upwards and stop at the first missing number, so 000002
    // is never reached. Parameters stop the same way, at the missing Parameter_1.
    Write(Path("gaps.ini"),
          "[General]\nDisplayName=Gaps\n"
          "[Operator_000000]\nKernel=MP_calcPixelSharpen\neType=1\nbActive=true\n"
          "Parameter_0\\eType=0\nParameter_0\\pfValues\\size=3\nParameter_0\\pfValues\\1\\uiValue=500\n"
          "Parameter_0\\pfValues\\3\\uiValue=250\nParameter_0\\pfValues\\4\\uiValue=999\n"
          "Parameter_0\\pfValues\\x\\uiValue=999\nParameter_0\\pfValues\\2\\uiValue=-5\n"
          "Parameter_2\\eType=5\n"
          "[Operator_000002]\nKernel=MP_calcPixelNegative\nbActive=true\n");
    CPostProcessing chain;
    chain.SetSettingsPath(Path("gaps.ini"));
    chain.FromSettings();
    ASSERT_EQ(chain.m_vecOperators.size(), 1);
    const SOperator& op = chain.m_vecOperators[0];
    EXPECT_EQ(op.kernel, "MP_calcPixelSharpen");
    ASSERT_EQ(op.parameters.size(), 1); // Parameter_2 breaks the sequence
    // size=3 limits the entries to indexes 1 to 3. Worked: 1 reads 500 as 0.5, 2 holds -5 and
    // reads 0, 3 reads 250 as 0.25. Index 4 lies beyond the size and "x" is no number, so both are
    // ignored.
    EXPECT_EQ(op.parameters[0].pfValues[0], 0.5f);
    EXPECT_EQ(op.parameters[0].pfValues[1], 0.0f);
    EXPECT_EQ(op.parameters[0].pfValues[2], 0.25f);
    for (int v = 3; v < 256; ++v)
        EXPECT_EQ(op.parameters[0].pfValues[v], 0.0f);
}

TEST_F(ChainFileTest, MissingKeysAndOversizedArrays)
{
    // The size claims 100000 entries, but only 256 slots are filled, each with 1000 thousandths,
    // that is 1.0. Parameter groups 0 to 11 are present, yet at most ten are kept.
    QByteArray text = "[Operator_000000]\nKernel=MP_calcPixelSharpen\nParameter_0\\pfValues\\size=100000\n";
    for (int i = 1; i <= 300; ++i)
        text += QByteArray("Parameter_0\\pfValues\\") + QByteArray::number(i) + "\\uiValue=1000\n";
    for (int j = 1; j <= 11; ++j)
        text += QByteArray("Parameter_") + QByteArray::number(j) + "\\eType=0\n";
    Write(Path("big.ini"), text.constData());
    CPostProcessing chain;
    chain.SetSettingsPath(Path("big.ini"));
    chain.FromSettings();
    ASSERT_EQ(chain.m_vecOperators.size(), 1);
    // An operator without a bActive key reads as inactive, although a default SOperator is active.
    EXPECT_FALSE(chain.m_vecOperators[0].bActive); // no "bActive": inactive
    EXPECT_LE(chain.m_vecOperators[0].parameters.size(), 10);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(chain.m_vecOperators[0].parameters[0].pfValues[v], 1.0f);

    // a missing file reads as an empty chain
    CPostProcessing none;
    none.m_strDisplayName = "x";
    none.m_uiTimeStamp = 5;
    none.m_vecOperators.append(SOperator());
    none.SetSettingsPath(Path("missing.ini"));
    none.FromSettings();
    EXPECT_TRUE(none.m_vecOperators.isEmpty());
    EXPECT_TRUE(none.m_strDisplayName.isEmpty());
    EXPECT_EQ(none.m_uiTimeStamp, 0u);
}

// An operator needs some twenty bytes of file but holds room for ten
// parameters: a chain file is read with at most PP_MAX_OPERATORS operators
// (a 21 MB file of a million operators asked for 10 GB and ended the program
// when the allocation failed), also when it is appended to a chain.
TEST_F(ChainFileTest, OperatorCountIsHeldAtTheLimit)
{
    const struct {
        int before;  // operators of the chain before an appending read (-1: plain read)
        int inFile;  // operators of the file
        int expected;
    } cases[] = {
        {-1, 3, 3},
        {-1, PP_MAX_OPERATORS, PP_MAX_OPERATORS},
        {-1, PP_MAX_OPERATORS + 5, PP_MAX_OPERATORS},
        {PP_MAX_OPERATORS - 2, 5, PP_MAX_OPERATORS},
        {PP_MAX_OPERATORS, 1, PP_MAX_OPERATORS},
    };
    // A plain read keeps at most PP_MAX_OPERATORS from the file. An appending read stops when the
    // whole chain reaches that limit. Worked: PP_MAX_OPERATORS − 2 operators before and 5 in the
    // file take only 2 from the file.
    for (const auto& c : cases) {
        QByteArray text;
        for (int i = 0; i < c.inFile; ++i)
            text += QString::asprintf("[Operator_%06i]\nKernel=MP_calcPixelNegative\nbActive=true\n", i).toLatin1();
        Write(Path("many.ini"), text.constData());
        CPostProcessing chain;
        if (c.before < 0) {
            chain.SetSettingsPath(Path("many.ini"));
            chain.FromSettings();
        } else {
            // resize adds default SOperators with an empty kernel. When the chain is already full,
            // its last kernel therefore stays empty.
            chain.m_vecOperators.resize(c.before);
            // FromSettings with a path appends that file's operators to the chain's own instead of
            // replacing them.
            chain.FromSettings(Path("many.ini"));
        }
        EXPECT_EQ(chain.m_vecOperators.size(), c.expected) << c.before << " " << c.inFile;
        // a full chain takes nothing of the file
        const QString last = c.before == PP_MAX_OPERATORS ? QString() : QStringLiteral("MP_calcPixelNegative");
        EXPECT_EQ(chain.m_vecOperators.last().kernel, last) << c.before << " " << c.inFile;
    }
}

TEST_F(ChainFileTest, AppendKeepsNameCategoryAndTimeStamp)
{
    // Worked: four operators plus the file's two give six, with the file's two at indexes 4 and 5.
    CPostProcessing two;
    two.SetDisplayName("Zwei");
    two.SetCategory("surreal");
    two.m_uiTimeStamp = 99;
    two.m_vecOperators = {MakeOp("MP_calcPixelNegative", {}), MakeOp("MP_calcPixelSepia", {})};
    ASSERT_TRUE(two.ToSettings(Path("two.ini")));

    CPostProcessing four;
    four.SetDisplayName("Vier");
    four.SetCategory("user");
    four.m_uiTimeStamp = 12345;
    four.SetSettingsPath(Path("four.ini"));
    for (int i = 0; i < 4; ++i)
        four.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Slider(0.1f * i)}));
    four.FromSettings(Path("two.ini"));
    ASSERT_EQ(four.m_vecOperators.size(), 6);
    EXPECT_EQ(four.m_vecOperators[4].kernel, "MP_calcPixelNegative");
    EXPECT_EQ(four.m_vecOperators[5].kernel, "MP_calcPixelSepia");
    // An appending read takes no General values from the file: name, category, time stamp and
    // settings path stay those of the chain read into.
    EXPECT_EQ(four.m_strDisplayName, "Vier");
    EXPECT_EQ(four.m_strCategory, "user");
    EXPECT_EQ(four.m_uiTimeStamp, 12345u);
    EXPECT_EQ(four.m_strSettingsPath, Path("four.ini"));
    EXPECT_FALSE(four.m_bAppendOnLoad);
}

TEST_F(ChainFileTest, FailedWriteSaysSoAndKeepsTheOldFile)
{
    CPostProcessing chain;
    chain.SetDisplayName("Alt");
    ASSERT_TRUE(chain.ToSettings(Path("keep.ini")));
    const QString before = Read(Path("keep.ini"));
    // a path below a file cannot be written
    EXPECT_FALSE(chain.ToSettings(Path("keep.ini") + "/x.ini"));
    EXPECT_EQ(Read(Path("keep.ini")), before);
    // a read-only folder: the old file stays whole
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    chain.SetDisplayName("Neu");
    chain.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Slider(0.5f)}));
    const bool written = chain.ToSettings(Path("keep.ini"));
    // Write permission is restored right after the call so that later reads and the removal of the
    // temporary folder are not blocked.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!written) {
        EXPECT_EQ(Read(Path("keep.ini")), before);
    }
}

// The file of a small chain, byte for byte as the program has always written it
// (other programs of the family and stored presets rely on the format).
TEST_F(ChainFileTest, FileIsByteIdenticalToTheKnownFormat)
{
    CPostProcessing chain;
    chain.m_uiTimeStamp = 1700000000u;
    chain.SetDisplayName(QString::fromUtf8("Weiches Licht – ½"));
    chain.SetCategory("user");
    SOperator op = MakeOp("MP_calcPixelSharpen", {Slider(0.5f), Blend(2, 80)});
    op.bCalcBW = true;
    chain.m_vecOperators.append(op);
    // This file already holds a General key. It must be gone afterwards, because the save replaces
    // the file instead of merging into it.
    Write(Path("known.ini"), "[General]\nOld=1\n"); // replaced, not merged
    ASSERT_TRUE(chain.ToSettings(Path("known.ini")));
    // Keys are sorted within each group: "1" before "size", and uppercase before lowercase, so
    // bActive follows the Parameter keys. Zero entries have no key. 0.5, 2 and 80 are exact in
    // thousandths, so no uiBits appear. The display name is written as UTF-8 text.
    const char* known =
        "[General]\n"
        "Category=user\n"
        "DisplayName=Weiches Licht – ½\n"
        "TimeStamp=1700000000\n"
        "VersionBuild=2132\n"
        "VersionFamily=1\n"
        "VersionMajor=1\n"
        "VersionMinor=14\n"
        "\n"
        "[Operator_000000]\n"
        "Kernel=MP_calcPixelSharpen\n"
        "Parameter_0\\eType=0\n"
        "Parameter_0\\pfValues\\1\\uiValue=500\n"
        "Parameter_0\\pfValues\\size=256\n"
        "Parameter_1\\eType=5\n"
        "Parameter_1\\pfValues\\1\\uiValue=2000\n"
        "Parameter_1\\pfValues\\2\\uiValue=80000\n"
        "Parameter_1\\pfValues\\size=256\n"
        "bActive=true\n"
        "bCalcBW=true\n"
        "bCalcGradation=false\n"
        "bReadBWPoint=false\n"
        "eType=0\n"
        "iprecalcSmooth=0\n";
    EXPECT_EQ(Read(Path("known.ini")), QString::fromUtf8(known));
}

// A preset saved over an old one on a disk that fills up (1 MB tmpfs, 0 to
// 16 KB left): either the whole new preset is there and the save says so, or
// the save fails and the old preset is byte-identical, with nothing left beside
// it. Plain QSettings reported success for a preset cut to 4 KB.
TEST_F(ChainFileTest, FullDiskNeverLeavesATruncatedPreset)
{
    // CSmallDisk provides a 1 MB tmpfs; where none can be mounted, the test is skipped rather than
    // failed.
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    CPostProcessing old;
    old.SetDisplayName("Alt");
    old.m_vecOperators.append(MakeOp("MP_calcPixelSharpen", {Slider(0.5f)}));
    CPostProcessing big;
    big.SetDisplayName("Neu");
    for (int i = 0; i < 12; ++i)
        big.m_vecOperators.append(MakeOp("MP_calcPixelTMfattal", {Slider(0.5f), Slider(0.65f), Blend(2, 80)}));
    const QString path = disk.path("preset.ini");
    int failed = 0;
    // Each round starts from an empty disk holding only the old preset. It then fills the disk
    // until just `free` bytes remain before saving the twelve-operator chain over the preset.
    for (qint64 free : {qint64(0), qint64(4096), qint64(8192), qint64(12288), qint64(16384)}) {
        SCOPED_TRACE(testing::Message() << free << " bytes free");
        QFile::remove(disk.path("filler"));
        QFile::remove(path);
        ASSERT_TRUE(old.ToSettings(path));
        const QString before = Read(path);
        ASSERT_TRUE(disk.leaveFree(free));
        // The folder listing taken before the save must match the one after it, so a save may
        // leave no extra file in the folder.
        const QStringList entries = disk.entries();
        if (big.ToSettings(path)) {
            CPostProcessing back;
            back.SetSettingsPath(path);
            back.FromSettings();
            EXPECT_EQ(back.m_strDisplayName, "Neu");
            EXPECT_EQ(back.m_vecOperators.size(), 12);
        } else {
            ++failed;
            EXPECT_EQ(Read(path), before);
        }
        EXPECT_EQ(disk.entries(), entries);
    }
    // At least one round must have failed; otherwise no free amount was small enough, and the
    // failure path would go unchecked.
    EXPECT_GT(failed, 0);
}

TEST_F(PostProcessingTest, PixmapsOfTheResultBuffers)
{
    // An unfilled result gives a null pixmap, and after a 40x20 fill the pixmap has that size.
    EXPECT_TRUE(mainResult.Pixmap(false).isNull());
    Fill(40, 20);
    const QPixmap pixmap = mainResult.Pixmap(false);
    EXPECT_EQ(pixmap.size(), QSize(40, 20));
    EXPECT_EQ(IExposure::sm_pbBackgroundColor[0], 46);
    EXPECT_EQ(IExposure::sm_pbBackgroundColor[2], 46);
    // The samples are interleaved RGB, three per pixel. Every third sample, the red one, is set to
    // full scale, 65535.
    std::vector<unsigned short> red(static_cast<size_t>(100) * 100 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 65535;
    ASSERT_TRUE(previewResult.Fill(red.data(), QSize(100, 100), QSize(100, 100)));
    // The class-wide background colour starts at 46 in red and blue. After Pixmap(true) on the
    // all-red preview, the test expects that colour to be red-dominant and equal to the preview's
    // top-left red value.
    const QPixmap preview = previewResult.Pixmap(true);
    EXPECT_FALSE(preview.isNull());
    EXPECT_EQ(preview.toImage().pixelColor(0, 0).red(), IExposure::sm_pbBackgroundColor[0]);
    EXPECT_GT(IExposure::sm_pbBackgroundColor[0], 200);
    EXPECT_LT(IExposure::sm_pbBackgroundColor[1], 30);
    // A histogram drawn from the filled main result must not be null.
    EXPECT_FALSE(mainResult.Histogram(64, 32, true, true, true, false, false).isNull());
}
