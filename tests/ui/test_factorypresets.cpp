// The factory presets shipped in the settings folder: format, identity and
// a sane result on a test photograph.

#include "presetsfixture.h"

#include "engine/core/statistics.h"

#include <QCoreApplication>
#include <QSet>
#include <QTranslator>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Ends in a slash so that a preset's file name can be appended directly, as every test below does.
QString FactoryDir() { return QStringLiteral(LUMIVEX_APP_DIR) + QStringLiteral("/settings/"); }

// A daylight scene: sky gradient above, a darker textured ground, one bright
// window and deep shadow, 200 x 130, RGB16.
std::vector<unsigned short> TestPhoto(int w, int h)
{
    // Three unsigned shorts per pixel, row by row; the size_t cast keeps w * h * 3 from being
    // computed in int.
    std::vector<unsigned short> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float r, g, b;
            if (y < h / 2) {
                // h / 2 is integer division, so for h = 130 t runs from 0 on the top row to 64/65
                // on row 64: the sky gains red and green and loses a little blue going down.
                const float t = float(y) / float(h / 2);
                r = 0.45f + 0.3f * t;
                g = 0.6f + 0.25f * t;
                b = 0.9f - 0.1f * t;
            } else {
                // n stays within ±0.08, so the ground channels stay between 0.07 and 0.38.
                const float n = 0.08f * std::sin(float(x) * 0.7f) * std::cos(float(y) * 0.9f);
                r = 0.25f + n;
                g = 0.3f + n;
                b = 0.15f + n;
            }
            // For 200 x 130 the bright window covers x 101 to 119 and y 76 to 94, 19 x 19 pixels,
            // overwriting the ground.
            if (x > w / 2 && x < w / 2 + 20 && y > h / 2 + 10 && y < h / 2 + 30)
                r = g = b = 0.98f;
            // For 200 x 130 the shadow covers x 0 to 24 and y 101 to 129.
            if (x < 25 && y > h - 30)
                r = g = b = 0.02f;
            unsigned short* px = &p[(size_t(y) * w + x) * 3];
            // Every channel lies between 0.02 and 0.98, so scaling by 65535 stays inside unsigned
            // short; the cast truncates.
            px[0] = static_cast<unsigned short>(r * 65535.0f);
            px[1] = static_cast<unsigned short>(g * 65535.0f);
            px[2] = static_cast<unsigned short>(b * 65535.0f);
        }
    }
    return p;
}

TEST(FactoryPresets, EighteenPresetsThreePerCategoryEachMatchingItsTemplates)
{
    const QStringList names = PresetFiles::List(FactoryDir(), {PresetFiles::FactoryFilter()});
    ASSERT_EQ(names.size(), 18);
    const CPPOperatorCatalogue& catalogue = TestCatalogue();
    // Category and display name are joined with '|' so that equal names in different categories
    // still count as distinct.
    QSet<QString> identities; // category and display name: the tile's title
    QSet<unsigned> stamps;
    QMap<QString, int> categories;
    for (const QString& name : names) {
        EXPECT_FALSE(name.contains(QLatin1String("_vu_")));
        CPostProcessing chain;
        chain.SetSettingsPath(FactoryDir() + name);
        chain.FromSettings();
        EXPECT_FALSE(chain.m_strDisplayName.isEmpty()) << name.toStdString();
        identities.insert(chain.m_strCategory + QLatin1Char('|') + chain.m_strDisplayName);
        stamps.insert(chain.m_uiTimeStamp);
        ++categories[chain.m_strCategory];
        ASSERT_FALSE(chain.m_vecOperators.isEmpty()) << name.toStdString();
        for (const SOperator& op : chain.m_vecOperators) {
            // Each saved operator must be found in the catalogue by its id. A fresh operator made
            // from that entry is then the template: parameter count, parameter types and flags
            // must all match it.
            const int index = catalogue.IndexOfId(op.id);
            ASSERT_GE(index, 0) << op.kernel.toStdString();
            const SOperator made = catalogue.MakeOperator(index);
            ASSERT_EQ(op.parameters.size(), made.parameters.size()) << op.kernel.toStdString();
            for (int p = 0; p < op.parameters.size(); ++p)
                EXPECT_EQ(op.parameters[p].eType, made.parameters[p].eType);
            EXPECT_EQ(op.eType, made.eType);
            EXPECT_EQ(op.bCalcGradation, made.bCalcGradation);
            EXPECT_EQ(op.bReadBWPoint, made.bReadBWPoint);
            EXPECT_EQ(op.bCalcBW, made.bCalcBW);
            EXPECT_EQ(op.iprecalcSmooth, made.iprecalcSmooth);
        }
    }
    EXPECT_EQ(identities.size(), 18);
    EXPECT_EQ(stamps.size(), 18);
    // A zero stamp fails even when all 18 are distinct.
    EXPECT_FALSE(stamps.contains(0u));
    // Six categories of three each account for all 18 presets.
    for (const char* key : {"natural", "landscape", "architecture", "portrait", "surreal", "artistic"})
        EXPECT_EQ(categories.value(QLatin1String(key)), 3) << key;
}

// A tile's title is the category, a blank and the display name, so a display
// name that repeats its category reads "Natürlich Natürlich weich" on the tile
// and in the batch window's list. In both shipped languages every factory
// title names its category once, is followed by a translated name and differs
// from every other title.
TEST(FactoryPresets, TitlesNameTheCategoryOnceInEveryLanguage)
{
    const QStringList names = PresetFiles::List(FactoryDir(), {PresetFiles::FactoryFilter()});
    ASSERT_EQ(names.size(), 18);
    for (const char* locale : {"de_DE", "en_GB"}) {
        SCOPED_TRACE(locale);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_%1").arg(QLatin1String(locale))));
        // The translator is installed and the locale name set before any preset is read, so
        // GetDisplayNameWithCategory builds the title in this language.
        QCoreApplication::installTranslator(&translator);
        CPostProcessing::SetLocaleName(QLatin1String(locale));
        QSet<QString> titles;
        for (const QString& name : names) {
            CPostProcessing chain;
            chain.SetSettingsPath(FactoryDir() + name);
            chain.FromSettings();
            const QByteArray key = chain.m_strCategory.toUtf8();
            // QTranslator::translate returns an empty string when it has no entry, so the next
            // assert requires a "PPPresetCategory" entry for every category in both languages.
            const QString category = translator.translate("PPPresetCategory", key.constData());
            ASSERT_FALSE(category.isEmpty()) << name.toStdString();
            const QString title = chain.GetDisplayNameWithCategory();
            ASSERT_TRUE(title.startsWith(category + QLatin1Char(' '))) << title.toStdString();
            // The part after the category and its blank; the next check fails a title such as
            // "Natürlich Natürlich weich".
            const QString rest = title.mid(category.size() + 1);
            EXPECT_FALSE(rest.isEmpty()) << name.toStdString();
            EXPECT_FALSE(rest.contains(category, Qt::CaseInsensitive)) << title.toStdString();
            if (QLatin1String(locale) != QLatin1String("de_DE")) {
                const QByteArray source = chain.m_strDisplayName.toUtf8();
                EXPECT_FALSE(translator.translate("PPPreset", source.constData()).isEmpty())
                    << "untranslated: " << name.toStdString();
            }
            titles.insert(title);
        }
        EXPECT_EQ(titles.size(), 18);
        // Removed before the next locale is installed, so lookups for en_GB cannot fall back to
        // the German translator.
        QCoreApplication::removeTranslator(&translator);
    }
    // Restores the default locale name for tests that run later.
    CPostProcessing::SetLocaleName(QString());
}

TEST(FactoryPresets, EachKeepsAPhotographsBrightnessInRange)
{
    // The engine's start values, as the options give them.
    MP_ResetSettingsToInitial();
    // The comma expression inside a static initialiser fills the lookup tables only once per
    // process, even when the test is repeated.
    static const bool tablesFilled = (MP_fillLookupTables(), true); // the engine's start fills them
    (void)tablesFilled;
    MP_UI_SetKernelSampleRate(0.8f);
    MP_UI_SetCalculationQuality(0.5f);
    MP_UI_SetKernelExponent(4.0f);
    MP_UI_SetShowExexcuteKernelOutput(0);
    const int w = 200, h = 130;
    std::vector<unsigned short> photo = TestPhoto(w, h);
    CPostProcessingResult result;
    for (const QString& name : PresetFiles::List(FactoryDir(), {PresetFiles::FactoryFilter()})) {
        CPostProcessing chain;
        chain.SetSettingsPath(FactoryDir() + name);
        chain.FromSettings();
        // Refilled on every pass, so each preset gets the same photograph as its input.
        ASSERT_TRUE(result.Fill(photo.data(), QSize(w, h), QSize(w, h)));
        ASSERT_EQ(chain.Process(result, unsigned(w) * 4, unsigned(h) * 4, true), 0) << name.toStdString();
        const QSize size = result.Size();
        const float mean = MP_UI_GetAverageLuminanceFull(result.Buffer(), float(size.width()),
                                                         float(size.height()));
        std::printf("%s: mean luminance %.3f\n", qPrintable(name), double(mean));
        // Bounds on the mean luminance: a preset that leaves the result below 0.15 or above 0.85
        // fails.
        EXPECT_GT(mean, 0.15f) << name.toStdString();
        EXPECT_LT(mean, 0.85f) << name.toStdString();
    }
    // The engine's settings and thread count are put back for the tests that follow.
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(4);
}

} // namespace
