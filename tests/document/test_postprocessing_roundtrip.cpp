// Chains through their settings file and back: every operator of the shipped
// catalogue with values a photographer sets (slider steps, points, curve
// knots, colours, blend modes and opacities, masks), switched on and off,
// comes back with the same values and gives the same picture to the bit.

#include "test_postprocessing_fixture.h"

#include "engine/core/random.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace {

const CPPOperatorCatalogue& Shipped()
{
    static CPPOperatorCatalogue catalogue;
    static bool loaded = catalogue.Load();
    (void)loaded;
    return catalogue;
}

// The fraction a slider of min..max stores for its step v (HDRSlider::GetValueF).
float SliderFraction(int min, int max, int v)
{
    return static_cast<float>(static_cast<long long>(v) - min) / (static_cast<float>(max) - static_cast<float>(min));
}

// The operator of catalogue entry `index` with photographer's values: each
// slider on a step of its own range (`round` picks which), the pickers moved
// off their defaults, a blend mode with an opacity, two mask records.
SOperator Edited(int index, int round)
{
    const SCatalogueEntry& entry = Shipped().m_vecEntries[index];
    SOperator op = Shipped().MakeOperator(index);
    for (int j = 0; j < op.parameters.size(); ++j) {
        SParameter& p = op.parameters[j];
        float* v = p.pfValues;
        const float shift = 0.0371f * float(round + 1) + 0.0113f * float(j);
        switch (p.eType) {
        case ePTSlider: {
            const SCatalogueElement& e = entry.elements[j];
            const int min = e.Attribute(QStringLiteral("min")).toInt();
            const int max = e.Attribute(QStringLiteral("max")).toInt();
            if (max <= min)
                break;
            const long long span = static_cast<long long>(max) - min;
            const long long steps[] = {1, span - 1, span / 3 + 1, (span * 5) / 7 + 2, span / 2 - 1, 0, span};
            const long long step = std::clamp(steps[(round + j) % 7], 0LL, span);
            v[0] = SliderFraction(min, max, int(min + step));
            break;
        }
        case ePTPosition:
        case ePTLine:
            for (int k = 0; k < 4; ++k)
                v[k] = std::fmod(v[k] + shift + 0.0917f * float(k), 1.0f);
            break;
        case ePTSpline:
            for (int k = 1; k < 12; k += 2)
                v[k] = std::clamp(v[k] + (k == 5 ? 0.1337f : -0.0421f) * float(round + 1), 0.0f, 1.0f);
            break;
        case ePTColor:
            v[0] = 0.4217f;
            v[1] = 0.6133f;
            v[2] = 0.8731f;
            v[3] = 0.3319f;
            v[4] = 0.1201f + shift;
            break;
        case ePTBlend:
            v[0] = float((7 * round + 3) % 32);
            v[1] = float(37 + 11 * round);
            break;
        case ePTGeometry:
            for (int r = 0; r < 2; ++r) {
                float* g = v + 8 * r;
                g[0] = float(r + 1);
                g[1] = 0.2311f + 0.1f * float(r);
                g[2] = 0.1877f;
                g[3] = 0.6433f;
                g[4] = 0.3719f;
                g[5] = 0.8123f;
                g[6] = 0.4491f - 0.2f * float(r);
                g[7] = 0.5507f;
            }
            break;
        default:
            break;
        }
    }
    return op;
}

class ChainRoundTripTest : public PostProcessingTest {
protected:
    void SetUp() override
    {
        PostProcessingTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
    }
    // The chain's picture of the test image.
    std::vector<unsigned short> Run(CPostProcessing& chain)
    {
        EXPECT_TRUE(mainResult.Fill(image.data(), QSize(kW, kH), QSize(kW, kH)));
        MP_UI_SetRandomSeed(2134756169);
        chain.Process(mainResult, kW, kH, false);
        const unsigned short* out = mainResult.Buffer();
        return std::vector<unsigned short>(out, out + size_t(kW) * size_t(kH) * 3);
    }
    QString Path(const char* name) const { return m_Dir.filePath(QLatin1String(name)); }
    static constexpr int kW = 40, kH = 30;
    QTemporaryDir m_Dir;
};

// Whether two operators hold the same kernel, flags and values, bit for bit.
::testing::AssertionResult SameOperator(const SOperator& a, const SOperator& b)
{
    if (a.kernel != b.kernel || a.eType != b.eType || a.bActive != b.bActive || a.iprecalcSmooth != b.iprecalcSmooth ||
        a.bReadBWPoint != b.bReadBWPoint || a.bCalcBW != b.bCalcBW || a.bCalcGradation != b.bCalcGradation)
        return ::testing::AssertionFailure() << a.kernel.toStdString() << ": kernel or flags differ";
    if (a.parameters.size() != b.parameters.size())
        return ::testing::AssertionFailure() << a.kernel.toStdString() << ": parameter count differs";
    for (int j = 0; j < a.parameters.size(); ++j) {
        if (a.parameters[j].eType != b.parameters[j].eType)
            return ::testing::AssertionFailure() << a.kernel.toStdString() << ": type of parameter " << j;
        for (int k = 0; k < PP_PARAMETER_VALUES; ++k)
            if (std::memcmp(&a.parameters[j].pfValues[k], &b.parameters[j].pfValues[k], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << a.kernel.toStdString() << " parameter " << j << " value " << k << ": "
                       << a.parameters[j].pfValues[k] << " came back as " << b.parameters[j].pfValues[k];
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(ChainRoundTripTest, EveryOperatorComesBackWithItsValuesAndItsPicture)
{
    image = TestImage(kW, kH, 7);
    const int n = int(Shipped().m_vecEntries.size());
    ASSERT_GT(n, 90);
    int differences = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < n && differences < 12; ++i) {
            CPostProcessing chain;
            chain.m_vecOperators.append(Edited(i, round));
            const std::vector<unsigned short> before = Run(chain);
            ASSERT_TRUE(chain.ToSettings(Path("rt.ini")));
            CPostProcessing back;
            back.SetSettingsPath(Path("rt.ini"));
            back.FromSettings();
            ASSERT_EQ(back.m_vecOperators.size(), 1);
            const ::testing::AssertionResult same = SameOperator(chain.m_vecOperators[0], back.m_vecOperators[0]);
            if (!same) {
                ++differences;
                ADD_FAILURE() << same.message();
            }
            if (Run(back) != before) {
                ++differences;
                ADD_FAILURE() << chain.m_vecOperators[0].kernel.toStdString() << " round " << round
                              << ": another picture after the file";
            }
        }
    }
}

// The whole catalogue as one chain, every fifth operator switched off, saved
// and read under a German locale and under the C locale, then saved again
// from what was read: the same chain, the same file, the same picture.
TEST_F(ChainRoundTripTest, AWholeChainComesBackUnderEitherLocale)
{
    image = TestImage(kW, kH, 3);
    CPostProcessing chain;
    chain.SetDisplayName(QString::fromUtf8("Alles über Bord"));
    chain.SetCategory(QStringLiteral("user"));
    chain.m_uiTimeStamp = 1765500000u;
    for (int i = 0; i < int(Shipped().m_vecEntries.size()); ++i) {
        SOperator op = Edited(i, i % 3);
        op.bActive = i % 5 != 4;
        chain.m_vecOperators.append(op);
    }
    const std::vector<unsigned short> before = Run(chain);
    const QLocale remembered;
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        QLocale::setDefault(locale);
        ASSERT_TRUE(chain.ToSettings(Path("all.ini")));
        CPostProcessing back;
        back.SetSettingsPath(Path("all.ini"));
        back.FromSettings();
        EXPECT_EQ(back.m_strDisplayName, chain.m_strDisplayName);
        EXPECT_EQ(back.m_strCategory, chain.m_strCategory);
        EXPECT_EQ(back.m_uiTimeStamp, chain.m_uiTimeStamp);
        ASSERT_EQ(back.m_vecOperators.size(), chain.m_vecOperators.size());
        for (int i = 0; i < chain.m_vecOperators.size(); ++i)
            EXPECT_TRUE(SameOperator(chain.m_vecOperators[i], back.m_vecOperators[i]));
        EXPECT_TRUE(Run(back) == before);
        ASSERT_TRUE(back.ToSettings(Path("again.ini")));
        QFile a(Path("all.ini")), b(Path("again.ini"));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll());
    }
    QLocale::setDefault(remembered);
}
