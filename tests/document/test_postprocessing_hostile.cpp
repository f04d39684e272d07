// Presets from elsewhere: every operator of the catalogue with hostile values
// in every stored slot, and hostile text in the fields of a preset, read with
// the chain's reader and run through the full-size and the preview path.
// Nothing may fail that the valid preset does not, and the result stays a
// picture (the deeper sweep is tests/fuzz/paramfuzz, outside CTest).

#include "notafile.h"
#include "test_postprocessing_fixture.h"

#include <QSettings>

namespace {

class HostilePresetTest : public PostProcessingTest {
protected:
    void SetUp() override
    {
        PostProcessingTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(m_Catalogue.Load());
        // Every texture slot holds a patterned picture (the cube sheet in
        // slot 3 is tall enough for every cube size).
        for (int slot = 0; slot < MP_TEXTURE_SLOTS; ++slot) {
            const int tw = slot == 3 ? 256 : 32, th = slot == 3 ? 1024 : 24;
            MP_UI_AllocTextureData(slot, tw, th, 6, 0);
            uint16_t* t = MP_UI_GetTexturePointer(slot);
            ASSERT_NE(t, nullptr);
            for (int i = 0; i < tw * th * 3; ++i)
                t[i] = static_cast<uint16_t>((static_cast<unsigned>(i) * 2654435761u) >> 16);
        }
    }
    void TearDown() override
    {
        MP_UI_FreeTexturesData();
        PostProcessingTest::TearDown();
    }
    QString Path(const char* name) const { return m_Dir.filePath(QString::fromLatin1(name)); }
    // Full-size run on 40 x 30, preview run of a 6000 x 4000 picture on 60 x 40.
    std::pair<int, int> RunBoth(CPostProcessing& chain)
    {
        Fill(40, 30);
        const int full = chain.Process(mainResult, 40, 30, false);
        Fill(60, 40, true);
        const int preview = chain.Process(previewResult, 6000, 4000, true);
        EXPECT_FALSE(previewResult.Pixmap(false).isNull());
        return {full, preview};
    }
    QTemporaryDir m_Dir;
    CPPOperatorCatalogue m_Catalogue;
};

TEST_F(HostilePresetTest, EveryOperatorTakesTheEdgesOfTheStoredRange)
{
    ASSERT_GT(m_Catalogue.m_vecEntries.size(), 0);
    for (int index = 0; index < m_Catalogue.m_vecEntries.size(); ++index) {
        CPostProcessing valid;
        valid.m_vecOperators.append(m_Catalogue.MakeOperator(index));
        const auto expected = RunBoth(valid);
        // The largest value the file holds, 0, and a pixel scale, in every
        // slot; pre-smoothing, black/white point and gradation on.
        for (const float value : {4294967.295f, 0.0f, 1000.0f}) {
            CPostProcessing written;
            written.m_vecOperators.append(m_Catalogue.MakeOperator(index));
            SOperator& op = written.m_vecOperators[0];
            op.iprecalcSmooth = 1;
            op.bReadBWPoint = op.bCalcBW = op.bCalcGradation = true;
            for (SParameter& p : op.parameters)
                std::fill(std::begin(p.pfValues), std::end(p.pfValues), value);
            ASSERT_TRUE(written.ToSettings(Path("hostile.ini")));
            CPostProcessing chain;
            chain.SetSettingsPath(Path("hostile.ini"));
            chain.FromSettings();
            ASSERT_EQ(chain.m_vecOperators.size(), 1);
            const auto result = RunBoth(chain);
            EXPECT_EQ(result, expected) << op.kernel.toStdString() << " value " << value;
        }
    }
}

TEST_F(HostilePresetTest, HostileFieldTextReadsAsAChainThatRuns)
{
    const int index = m_Catalogue.IndexOfId(PP_OperatorId(QStringLiteral("MP_calcPixelTMfattal")));
    ASSERT_GE(index, 0);
    const QString longName(100000, QLatin1Char('A'));
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"Operator_000000/Kernel", QString()},
        {"Operator_000000/Kernel", longName},
        {"Operator_000000/Kernel", QStringLiteral("MP_calcPixelbwpoint")},
        {"Operator_000000/eType", QStringLiteral("-2147483648")},
        {"Operator_000000/iprecalcSmooth", QStringLiteral("2147483647")},
        {"Operator_000000/Parameter_0/eType", QStringLiteral("-1")},
        {"Operator_000000/Parameter_6/eType", QStringLiteral("2147483647")},
        {"Operator_000000/Parameter_0/pfValues/size", QStringLiteral("99999999999999")},
        {"Operator_000000/Parameter_0/pfValues/size", QStringLiteral("-1")},
        {"Operator_000000/Parameter_0/pfValues/1/uiValue", QStringLiteral("1e300")},
        {"Operator_000000/Parameter_0/pfValues/2147483647/uiValue", QStringLiteral("5000")},
        {"Operator_000000/Parameter_0/pfValues/-5/uiValue", QStringLiteral("5000")},
    };
    for (const auto& c : cases) {
        CPostProcessing written;
        written.m_vecOperators.append(m_Catalogue.MakeOperator(index));
        ASSERT_TRUE(written.ToSettings(Path("fields.ini")));
        {
            QSettings settings(Path("fields.ini"), QSettings::IniFormat);
            settings.setValue(QString::fromLatin1(c.key), c.value);
        }
        CPostProcessing chain;
        chain.SetSettingsPath(Path("fields.ini"));
        chain.FromSettings();
        ASSERT_EQ(chain.m_vecOperators.size(), 1) << c.key;
        for (const SParameter& p : chain.m_vecOperators[0].parameters)
            for (const float v : p.pfValues)
                EXPECT_TRUE(v >= 0.0f && v <= 4294967.5f) << c.key;
        const auto result = RunBoth(chain);
        EXPECT_GE(result.first, 0) << c.key;
        EXPECT_GE(result.second, 0) << c.key;
    }
}

} // namespace

// A preset, the film-type table or an operator catalogue that is no file (a
// named pipe, a folder, a link to an endless device) reads as a missing file:
// the chain is empty, the tables hold nothing, nothing waits or reads on.
TEST(NotAFile, PresetAndCataloguesReadAsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lumivexpp_vu_000001.ini"));
    struct SReader {
        const char* name;
        std::function<bool()> read;
    };
    const SReader readers[] = {
        {"preset",
         [&] {
             CPostProcessing chain;
             chain.m_vecOperators.append(SOperator());
             chain.m_strDisplayName = QStringLiteral("old");
             chain.SetSettingsPath(path);
             chain.FromSettings();
             return chain.m_vecOperators.isEmpty() && chain.m_strDisplayName.isEmpty() && chain.m_uiTimeStamp == 0;
         }},
        {"preset appended",
         [&] {
             CPostProcessing chain;
             chain.m_vecOperators.append(SOperator());
             chain.FromSettings(path);
             return chain.m_vecOperators.size() == 1;
         }},
        {"film types",
         [&] {
             CFilmTypeTable table;
             return !table.Load(path) && table.m_vecTypes.isEmpty();
         }},
        {"operator catalogue",
         [&] {
             CPPOperatorCatalogue catalogue;
             return !catalogue.Load(path) && catalogue.m_vecEntries.isEmpty();
         }},
    };
    for (const SReader& reader : readers) {
        for (const ENotAFile kind : NotAFileKinds()) {
            SCOPED_TRACE(testing::Message() << reader.name << ", " << NotAFileName(kind));
            ASSERT_TRUE(PlaceNotAFile(path, kind));
            EXPECT_TRUE(ReadsInChild(reader.read));
            RemoveNotAFile(path);
        }
    }
}

// Film types and catalogues nested deeper than the 64 levels the program
// reads are refused as damaged before they are parsed: the parser's time
// grows with the square of the depth (200,000 levels, 1.4 MB, held it for
// many minutes). 64 levels still read.
TEST(DeepXml, CataloguesNestedTooDeeplyAreRefusedAtOnce)
{
    const auto nested = [](int depth) {
        QByteArray data = "<f>";
        for (int i = 2; i < depth; ++i)
            data += "<g>";
        data += "<operator visible=\"1\" version=\"0\" name=\"deep\" gradation=\"0.5\"/>";
        for (int i = 2; i < depth; ++i)
            data += "</g>";
        return data + "</f>";
    };
    {
        CFilmTypeTable table;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(table.LoadFromData(nested(64)));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(table.m_vecTypes.size(), 1);
        EXPECT_EQ(table.m_vecTypes[0].values[0], 0.5f);

        testing::internal::CaptureStdout();
        EXPECT_FALSE(table.LoadFromData(nested(65)));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ERROR in filmtypes.xml: elements nested deeper than 64 levels at line 1"),
                  std::string::npos);
    }
    for (const int depth : {65, 200000}) {
        SCOPED_TRACE(depth);
        const QByteArray data = nested(depth);
        EXPECT_TRUE(ReadsInChild(
            [&] {
                CFilmTypeTable table;
                CPPOperatorCatalogue catalogue;
                return !table.LoadFromData(data) && table.m_vecTypes.isEmpty() &&
                       table.m_strError.contains(QStringLiteral("nested")) && table.m_iErrorLine == 1 &&
                       !catalogue.LoadFromData(data) && catalogue.m_vecEntries.isEmpty() &&
                       catalogue.m_strError.contains(QStringLiteral("nested"));
            },
            10));
    }
}
