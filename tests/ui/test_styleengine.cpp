// Style tokens, palettes, "stylecode.ini" and the style choice.

#include "fifowatch.h"
#include "killedsave.h"
#include "uifixture.h"

#include "platform/userpaths.h"
#include "ui/toolkit/stylechooser.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Fixture over the one shared CStyleEngine instance, so every test changes global style state.
// Each helper sets the style first and then runs the replacement, because ReplaceStyleSheetCodes
// works with whatever style is current.
class StyleTest : public UiTest {
protected:
    // A reference to the singleton, not a copy: a SetStyle made here is also seen by the chooser,
    // the MP_UI drawing colours and every later test.
    CStyleEngine& engine = CStyleEngine::instance();

    QString replaceUnder(int code, const QString& sheet)
    {
        // Colour 0 and no border: for the fixed palettes the expected output is checked without
        // those two arguments mattering.
        engine.SetStyle(code, 0, false);
        return engine.ReplaceStyleSheetCodes(sheet);
    }
    QString freeStyle(int colour, bool border, const QString& sheet)
    {
        // Picks the free-colour code, so the palette is derived from colour and border rather than
        // taken from a fixed table.
        engine.SetStyle(CStyleEngine::kFreeStyleCode, colour, border);
        return engine.ReplaceStyleSheetCodes(sheet);
    }
};

// If the bare token were replaced first, "#STYLE_BACKGROUND+2" would become "#2e2e2e+2". The
// expectations show each suffix step in palette 0 moving every channel by 0x10: +2 on 0x2e gives
// 0x4e, and -1 on 0x4e gives 0x3e.
TEST_F(StyleTest, SuffixedTokensAreReplacedBeforeTheBareToken)
{
    EXPECT_EQ(replaceUnder(0, "a { color: #STYLE_BACKGROUND; } b { color: #STYLE_BACKGROUND+2; }"),
              "a { color: #2e2e2e; } b { color: #4e4e4e; }");
    // Order within the sheet does not matter: the minus, plus and bare forms of one token can sit
    // side by side.
    EXPECT_EQ(replaceUnder(0, "#STYLE_BOXCOLOR-1 #STYLE_BOXCOLOR+1 #STYLE_BOXCOLOR"), "#3e3e3e #5e5e5e #4e4e4e");
    // Palette 3 is light: its main colour +5 reaches #ffffff, and its text colour -9 ends at
    // #070707.
    EXPECT_EQ(replaceUnder(3, "#STYLE_TEXTCOLOR-9 #STYLE_TEXTCOLOR #STYLE_MAINCOLOR+5 #STYLE_MAINCOLOR"),
              "#070707 #272727 #ffffff #cfcfcf");
}

TEST_F(StyleTest, RadiusMinusOneByPalette)
{
    // One expected radius per fixed palette code 0 to 6, indexed by the loop variable below.
    const char* expected[7] = {"4px", "2px", "4px", "1px", "4px", "1px", "4px"};
    for (int code = 0; code < 7; ++code) {
        EXPECT_EQ(replaceUnder(code, "border-radius: STYLE_BORDERRADIUS-1;"),
                  QStringLiteral("border-radius: %1;").arg(QLatin1String(expected[code])))
            << "code " << code;
    }
}

TEST_F(StyleTest, LowerCaseTokensAndUnknownCodesStayUntouched)
{
    // Tokens are matched case-sensitively, so a lower-case name passes through unchanged.
    EXPECT_EQ(replaceUnder(0, "#style_background"), "#style_background");

    // Distinct sentinel colours are set beforehand so the loop can show that an unknown code
    // neither rewrites the sheet nor touches the drawing colours.
    MP_UI_SetBackgroundColor(0x123456);
    MP_UI_SetLineColor(0x654321);
    const QString sheet = allTokensSheet();
    // Codes 7, -1, 98 and 100 lie just outside or between the fixed palettes 0 to 6 and the free
    // code, yet none of them is a palette.
    for (int code : {7, -1, 98, 100}) {
        EXPECT_EQ(replaceUnder(code, sheet), sheet) << "code " << code;
        EXPECT_EQ(MP_UI_GetBackgroundColor(), 0x123456);
        EXPECT_EQ(MP_UI_GetLineColor(1), 0x654321);
    }
}

// Checks that SetStyle with a fixed palette also pushes its background, highlight, line, fill and
// border colours into the MP_UI drawing state.
TEST_F(StyleTest, FixedPalettesHandTheirDrawingColoursToTheEngine)
{
    struct Case {
        int code, background;
        float opacity;
        int line, fill, border;
    };
    // One row per fixed palette; only palette 3, the light one, uses the higher highlight opacity
    // of 0.22.
    const Case cases[] = {
        {0, 0x3e3e3e, 0.09f, 0xbfbfbf, 0xafafbf, 0x4f4f4f}, {1, 0x1e1e1e, 0.09f, 0x9f9f8f, 0x9f9f9f, 0x2f2f2f},
        {2, 0x1e1e1e, 0.09f, 0x9f9f9f, 0x9f9f9f, 0x2f2f2f}, {3, 0x9e9e9e, 0.22f, 0x5f5f5f, 0x7f7f7f, 0x3f3f3f},
        {4, 0x1e1e2e, 0.09f, 0x9f9faf, 0x9f9f9f, 0x2f2f2f}, {5, 0x2e2727, 0.09f, 0xaf9f9f, 0x9f9f9f, 0x2f2f2f},
        {6, 0x2e2727, 0.09f, 0xaf9f9f, 0x9f9f9f, 0x2f2f2f},
    };
    for (const Case& c : cases) {
        // The highlight is cleared before each palette, so the 0xffffff check proves that this
        // SetStyle wrote it and not an earlier one.
        MP_UI_SetHighlightColor(0);
        // The sheet content is irrelevant here; the call is made only for its side effect of
        // applying the palette.
        replaceUnder(c.code, "x");
        EXPECT_EQ(MP_UI_GetBackgroundColor(), c.background) << "code " << c.code;
        EXPECT_EQ(MP_UI_GetHighlightColor(), 0xffffff);
        EXPECT_EQ(MP_UI_GetHighlightOpacity(), c.opacity);
        EXPECT_EQ(MP_UI_GetLineColor(1), c.line);
        EXPECT_EQ(MP_UI_GetFillColor(1), c.fill);
        EXPECT_EQ(MP_UI_GetBorderColor(1), c.border);
    }
}

// 0x5f5f5f averages 95, which is below 128, so the dark branch is taken. Its background #131313 is
// 95 scaled by 0.2 (19 = 0x13), and its text is white.
TEST_F(StyleTest, FreeColourDarkPalette)
{
    const QString sheet = "#STYLE_BACKGROUND #STYLE_BACKGROUND+9 #STYLE_BORDERCOLOR #STYLE_TEXTCOLOR "
                          "#STYLE_PROBARTEXTCOL STYLE_BORDERRADIUS-3 STYLE_BORDERRADIUS";
    // With the border on, the radius keeps a size; the last check shows the same colour without a
    // border giving 0px, 1px and 1px.
    EXPECT_EQ(freeStyle(0x5f5f5f, true, sheet), "#131313 #bebebe #212121 #ffffff #f1e7df 4px 6px");
    EXPECT_EQ(MP_UI_GetBackgroundColor(), 0x2f2f2f);
    EXPECT_EQ(MP_UI_GetHighlightOpacity(), 0.09f);
    EXPECT_EQ(MP_UI_GetLineColor(1), 0xafafaf);
    EXPECT_EQ(MP_UI_GetFillColor(1), 0x9f9f9f);
    EXPECT_EQ(MP_UI_GetBorderColor(1), 0x2f2f2f);
    // Without a border the radius shrinks, and -3 stops at 0px rather than going negative.
    EXPECT_EQ(freeStyle(0x5f5f5f, false, "STYLE_BORDERRADIUS-3 STYLE_BORDERRADIUS-1 STYLE_BORDERRADIUS"),
              "0px 1px 1px");
}

// 0xbfbfbf averages 191, so the light branch is taken: the background is 191 times 0.8, truncated
// to 152 (#98), and the text is 191 times 0.4, truncated to 76 (#4c).
TEST_F(StyleTest, FreeColourLightPalette)
{
    EXPECT_EQ(freeStyle(0xbfbfbf, false, "#STYLE_BACKGROUND #STYLE_TEXTCOLOR #STYLE_MAINCOLOR+1 #STYLE_PROBARTEXTCOL"),
              "#989898 #4c4c4c #ffffff #212121");
    // In the light branch the drawing background is the chosen colour itself, whereas the dark
    // branch in the test above hands over 0x2f2f2f instead.
    EXPECT_EQ(MP_UI_GetBackgroundColor(), 0xbfbfbf);
    EXPECT_EQ(MP_UI_GetLineColor(1), 0x5f5f5f);
    EXPECT_EQ(MP_UI_GetFillColor(1), 0x7f7f7f);
    EXPECT_EQ(MP_UI_GetBorderColor(1), 0x3f3f3f);
}

// Each channel is scaled on its own, so 0x40, 0x80 and 0xc0 times 0.8 give 0x33, 0x66 and 0x99 and
// keep the hue. The text takes the grey average 128 times 0.4, which is 51 (0x33), in all three
// channels.
TEST_F(StyleTest, FreeColourTextIsGreyAndColoursKeepTheirHue)
{
    // (0x40, 0x80, 0xc0): d = 128, light.
    EXPECT_EQ(freeStyle(0x4080c0, true, "#STYLE_BACKGROUND #STYLE_TEXTCOLOR"), "#336699 #333333");
}

// The progress-bar text colour shows which branch was taken: #f1e7df under dark, #212121 under
// light.
TEST_F(StyleTest, ChannelSumDecidesBetweenDarkAndLight)
{
    // Sum 383 gives d = 127 (dark), sum 384 gives d = 128 (light).
    EXPECT_EQ(freeStyle(0x7f7f81, true, "#STYLE_PROBARTEXTCOL"), "#f1e7df");
    EXPECT_EQ(freeStyle(0x808080, true, "#STYLE_PROBARTEXTCOL"), "#212121");
}

// Each channel is multiplied by the factor, truncated toward zero and clamped to 0..255 before two
// lower-case hex digits are written.
TEST_F(StyleTest, RgbToHexStringScalesTruncatesAndClamps)
{
    EXPECT_EQ(CStyleEngine::RGBToHexString(0, 0, 16, 1.0f), "000010");
    EXPECT_EQ(CStyleEngine::RGBToHexString(255, 255, 255, 2.0f), "ffffff");
    // 95 times 0.35 is 33.25, which truncates to 33, or 0x21.
    EXPECT_EQ(CStyleEngine::RGBToHexString(95, 95, 95, 0.35f), "212121");
    // -10 clamps to 00, 300 clamps to ff, and 1 stays 01, so out-of-range input never produces a
    // wider or signed field.
    EXPECT_EQ(CStyleEngine::RGBToHexString(-10, 300, 1, 1.0f), "00ff01");
}

// Any leftover "STYLE_" text would mean that a palette lacks a replacement for some token in
// allTokensSheet.
TEST_F(StyleTest, EveryPaletteReplacesEveryToken)
{
    const QString sheet = allTokensSheet();
    std::vector<int> codes = {0, 1, 2, 3, 4, 5, 6};
    for (int code : codes) {
        const QString out = replaceUnder(code, sheet);
        EXPECT_FALSE(out.contains("STYLE_")) << "code " << code;
    }
    // The free colours include black, white and both sides of the dark/light boundary, each tried
    // with and without a border.
    for (int colour : {0x000000, 0x5f5f5f, 0xbfbfbf, 0xffffff, 0x123456}) {
        for (bool border : {false, true})
            EXPECT_FALSE(freeStyle(colour, border, sheet).contains("STYLE_")) << std::hex << colour;
    }
}

TEST_F(StyleTest, MainStyleSheetIsAsciiAndCompletelyReplaced)
{
    // 99 joins the fixed codes here and is fed 0x5f5f5f with a border by the SetStyle call below.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 99}) {
        engine.SetStyle(code, 0x5f5f5f, true);
        const QString sheet = engine.MainStyleSheet();
        ASSERT_FALSE(sheet.isEmpty());
        EXPECT_FALSE(sheet.contains("STYLE_")) << "code " << code;
        // Every character must be ASCII; ASSERT stops at the first offender rather than flooding
        // the log.
        for (QChar c : sheet)
            ASSERT_LT(c.unicode(), 128);
    }
    QWidget w;
    // Palette 3 is chosen because its sheet holds #8e8e8e, which shows that the applied sheet went
    // through the replacement.
    engine.SetStyle(3, 0, false);
    EXPECT_TRUE(engine.SetStyleSheetFromCSS(&w));
    EXPECT_TRUE(w.styleSheet().contains("#8e8e8e"));
}

// ---- "stylecode.ini" -------------------------------------------------------

TEST_F(StyleTest, MissingIniGivesPaletteOneAndLogsTheDefaults)
{
    // LoadStyleFromFolderSettings prints the three values it ends up with, so stdout is captured
    // both to silence the output and to check it.
    testing::internal::CaptureStdout();
    // Palette 5 is set first, so the resulting code 1 cannot be left over from an earlier state.
    engine.SetStyle(5, 0, false);
    engine.LoadStyleFromFolderSettings();
    const std::string log = testing::internal::GetCapturedStdout();
    // 6250335 is 0x5f5f5f in decimal. With no stylecode.ini present, the load falls back to code
    // 1, that colour and a border.
    EXPECT_EQ(log, "StyleCodeFromFolderSettings: 1\n"
                   "StyleColorFromFolderSettings: 6250335\n"
                   "StyleBorderFromFolderSettings: 1\n");
    EXPECT_EQ(engine.StyleCode(), 1);
    EXPECT_EQ(engine.StyleColor(), 0x5f5f5f);
    EXPECT_TRUE(engine.StyleBorder());
}

TEST_F(StyleTest, MissingKeysReadAsZeroAndFalse)
{
    lumivex::platform::ensureFolder(lumivex::platform::userSettingsFolder());
    {
        QSettings s(CStyleEngine::StyleIniPath(), QSettings::IniFormat);
        // The file holds only stylecode. The QSettings object lives only in this block, and its
        // destruction writes the file before the load below reads it.
        s.setValue("stylecode", 3);
    }
    testing::internal::CaptureStdout();
    engine.LoadStyleFromFolderSettings();
    testing::internal::GetCapturedStdout();
    // An existing file with missing keys reads them as 0 and false; the defaults seen in the test
    // above apply only when the file is absent.
    EXPECT_EQ(engine.StyleCode(), 3);
    EXPECT_EQ(engine.StyleColor(), 0);
    EXPECT_FALSE(engine.StyleBorder());
}

TEST_F(StyleTest, WrittenStyleIsReadBackAndBecomesCurrent)
{
    // Writing also makes the written style current, as the next check shows before any load.
    EXPECT_TRUE(engine.StyleCodeToFolderSettings(99, 0x4080c0, false));
    EXPECT_EQ(engine.StyleCode(), 99);
    // The in-memory style is overwritten, so only a real read from disk can bring back 99,
    // 0x4080c0 (4227264) and no border.
    engine.SetStyle(0, 0, true);
    testing::internal::CaptureStdout();
    engine.LoadStyleFromFolderSettings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "StyleCodeFromFolderSettings: 99\n"
                                                      "StyleColorFromFolderSettings: 4227264\n"
                                                      "StyleBorderFromFolderSettings: 0\n");
    EXPECT_EQ(engine.StyleColor(), 0x4080c0);
    EXPECT_FALSE(engine.StyleBorder());
}

// A style choice whose save is killed at any instant: the next start reads
// the old style or the new one, never a mix of them.
TEST_F(StyleTest, AChoiceKilledAtAnyInstantIsReadAsTheOldOrTheNewStyle)
{
    // The new style written in each trial differs from the old one in every field, so a mix of the
    // two is detectable.
    const auto choose = [&] { engine.StyleCodeToFolderSettings(99, 0x4080c0, false); };
    // The length is in the same unit that RunKilledAfter is given, and it bounds the kill instants
    // below; a negative value fails the test.
    const long long length = WholeSaveLength([&](long long us) { return RunKilledAfter(choose, us); });
    ASSERT_GE(length, 0);
    int olds = 0;
    int news = 0;
    // 40 instants within that length. For each one the file first holds the old style, and then a
    // save of the new one is cut short.
    for (const long long at : KillInstants(length, 40, 20261217u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        // Re-establishes the old style on disk; this must succeed, or the trial could not tell old
        // from new.
        ASSERT_TRUE(engine.StyleCodeToFolderSettings(4, 0x5f5f67, true));
        ASSERT_TRUE(RunKilledAfter(choose, at));
        // Resets the in-memory style so that the values read come only from the file.
        engine.SetStyle(0, 0, false);
        testing::internal::CaptureStdout();
        engine.LoadStyleFromFolderSettings();
        testing::internal::GetCapturedStdout();
        const int code = engine.StyleCode();
        // A read must match one of the two complete triples; any other combination is a torn write
        // and fails.
        if (code == 4 && engine.StyleColor() == 0x5f5f67 && engine.StyleBorder())
            ++olds;
        else if (code == 99 && engine.StyleColor() == 0x4080c0 && !engine.StyleBorder())
            ++news;
        else
            ADD_FAILURE() << "read " << code << " " << engine.StyleColor() << " " << engine.StyleBorder();
    }
    // Both counts above zero show that the instants fell both before and after the point where the
    // new file takes effect.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

TEST_F(StyleTest, UnwritableIniKeepsTheNewStyle)
{
    // A folder where the file should be: the write fails, the style applies.
    lumivex::platform::ensureFolder(CStyleEngine::StyleIniPath());
    // The write returns false, yet the style is applied in memory regardless.
    EXPECT_FALSE(engine.StyleCodeToFolderSettings(4, 0x5f5f67, true));
    EXPECT_EQ(engine.StyleCode(), 4);
    // Removes the folder so later tests find no stale folder where stylecode.ini belongs.
    QDir(CStyleEngine::StyleIniPath()).removeRecursively();
}

// A "stylecode.ini" that is no file (a named pipe) is not waited for: it
// reads as a missing file, and a new choice is not written into it but
// applies all the same.
TEST_F(StyleTest, IniThatIsAPipeReadsAsMissingAndIsNotWaitedFor)
{
    lumivex::platform::ensureFolder(lumivex::platform::userSettingsFolder());
    {
        // The pipe exists only for this block; a fresh one is made below for the write case.
        CFifoWatch pipe({CStyleEngine::StyleIniPath()});
        ASSERT_TRUE(pipe.Made());
        // Palette 5 is set first, so reaching the defaults proves that the load treated the pipe
        // as a missing file.
        engine.SetStyle(5, 0, false);
        testing::internal::CaptureStdout();
        engine.LoadStyleFromFolderSettings();
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(pipe.Hung());
        EXPECT_EQ(engine.StyleCode(), CStyleEngine::kDefaultStyleCode);
        EXPECT_EQ(engine.StyleColor(), CStyleEngine::kDefaultStyleColor);
        EXPECT_TRUE(engine.StyleBorder());
    }
    {
        CFifoWatch pipe({CStyleEngine::StyleIniPath()});
        // The write fails on the pipe, but as in the folder case, the chosen code 4 still becomes
        // current.
        EXPECT_FALSE(engine.StyleCodeToFolderSettings(4, 0x5f5f67, true));
        EXPECT_FALSE(pipe.Hung());
        EXPECT_EQ(engine.StyleCode(), 4);
    }
}

// ---- the style choice -------------------------------------------------------

class RecordingHost : public IStyleRefreshHost {
public:
    // The window the chooser styles; its styleSheet is inspected after a choice.
    QWidget window;
    // Names of the host calls in the order they were made; a choice that changes nothing leaves
    // the list empty.
    QStringList calls;
    QWidget* StyledMainWindow() override
    {
        // Logged as "sheet": the window returned here is the one whose style sheet changes, as the
        // fixed-palette test checks.
        calls << "sheet";
        return &window;
    }
    void RefreshImagePreviewFrame() override { calls << "preview"; }
    void RefreshPresetsStage() override { calls << "presets"; }
    void RefreshPostProcessingDock() override { calls << "postprocessing"; }
    void UpdateCompareWindow() override { calls << "compare"; }
};

class FakeColorDialog : public IStyleColorDialog {
public:
    // colour and border are what the dialog currently holds. The handed values keep what SetData
    // received and stay at -1 and false until it is called.
    int colour = 0, handedColour = -1;
    bool border = false, handedBorder = false;
    // -1 for either field means exec keeps that value as handed; for newBorder, 0 means off and
    // any other value means on.
    int newColour = -1;
    int newBorder = -1;
    int runs = 0;
    void SetData(int c, bool b) override
    {
        colour = handedColour = c;
        border = handedBorder = b;
    }
    // Always returns 0, yet a changed border is still applied, so the chooser judges by comparing
    // ConfirmedColor and ConfirmedBorder with the current style.
    int exec() override
    {
        ++runs;
        if (newColour >= 0)
            colour = newColour;
        if (newBorder >= 0)
            border = newBorder != 0;
        return 0;
    }
    int ConfirmedColor() const override { return colour; }
    bool ConfirmedBorder() const override { return border; }
};

class StyleChoiceTest : public StyleTest {
protected:
    RecordingHost host;
    CStyleChooser chooser{&host};
    QMenu view;
    FakeColorDialog dialog;

    // Actions are created before the menu that shows them, and the fake dialog is installed before
    // any free choice can run.
    void SetUp() override
    {
        StyleTest::SetUp();
        chooser.CreateActions(&host.window);
        chooser.CreateMenu(&view);
        chooser.SetStyleColorDialog(&dialog);
        // Capturing stdout from SetUp to TearDown swallows the load and save logs of every test;
        // each capture is paired with one GetCapturedStdout.
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        StyleTest::TearDown();
    }
    void choose(int choice)
    {
        // Cleared first, so the recorded calls belong to this choice only.
        host.calls.clear();
        // Calls ApplyChoice directly with the action, as a triggered action does in the last test.
        chooser.ApplyChoice(chooser.Action(choice));
    }
};

TEST_F(StyleChoiceTest, MenuHoldsTheFirstFourChoicesAndNamesTheCurrentOne)
{
    ASSERT_NE(chooser.Menu(), nullptr);
    // Only four choices are in the sub-menu; kChoiceCount covers more, and all of them are
    // reachable through Action.
    EXPECT_EQ(chooser.Menu()->actions().size(), 4);
    // The title numbers palettes from one, so code 1 shows as StyleSheet 2.
    EXPECT_EQ(chooser.Menu()->title(), "Styles... (StyleSheet 2)");
    EXPECT_TRUE(chooser.Action(1)->isChecked());
    EXPECT_EQ(view.actions().size(), 3); // two separators and the sub-menu

    engine.SetStyle(5, 0, false);
    chooser.setStyleCodeMenuActTextIcon();
    EXPECT_EQ(chooser.Menu()->title(), "Styles... (StyleSheet 6)");
    for (QAction* a : chooser.Menu()->actions())
        EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(chooser.Action(5)->isChecked());

    // An unknown code checks no action and leaves the title as it was, StyleSheet 6 from code 5.
    engine.SetStyle(42, 0, false);
    chooser.setStyleCodeMenuActTextIcon();
    EXPECT_EQ(chooser.Menu()->title(), "Styles... (StyleSheet 6)");
    for (int i = 0; i < CStyleChooser::kChoiceCount; ++i)
        EXPECT_FALSE(chooser.Action(i)->isChecked());
}

TEST_F(StyleChoiceTest, ChoosingAFixedPaletteStoresItAndRefreshesInOrder)
{
    choose(0);
    // A real change refreshes the sheet first, then the preview, presets, post-processing dock and
    // compare window, in that order.
    EXPECT_EQ(host.calls, QStringList({"sheet", "preview", "presets", "postprocessing", "compare"}));
    EXPECT_EQ(engine.StyleCode(), 0);
    // A fixed choice stores its own colour and border along with the code, replacing whatever free
    // colour was set before.
    EXPECT_EQ(engine.StyleColor(), 0x635f67);
    EXPECT_TRUE(engine.StyleBorder());
    EXPECT_TRUE(host.window.styleSheet().contains("#2e2e2e"));
    EXPECT_EQ(chooser.Menu()->title(), "Styles... (StyleSheet 1)");
    QSettings s(CStyleEngine::StyleIniPath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("stylecode").toInt(), 0);
    EXPECT_EQ(s.value("stylecolor").toInt(), 0x635f67);
    EXPECT_TRUE(s.value("styleborder").toBool());
}

TEST_F(StyleChoiceTest, ChoosingTheStoredPaletteRewritesTheFileButRefreshesNothing)
{
    // Stores palette 3 as current, then backdates the file by two days so that a rewrite shows in
    // its modification time.
    engine.StyleCodeToFolderSettings(3, 0xbfbfbf, false);
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    {
        QFile f(CStyleEngine::StyleIniPath());
        // QFile::setFileTime needs an open file, hence the ReadWrite open with no change to the
        // content.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    choose(3);
    // Same code, colour and border as stored: the file is rewritten, as the newer time shows, but
    // no part of the window is refreshed.
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_GT(QFileInfo(CStyleEngine::StyleIniPath()).lastModified(), old.addDays(1));
    EXPECT_TRUE(chooser.Action(3)->isChecked());
}

TEST_F(StyleChoiceTest, SamePaletteWithAnotherColourCountsAsAChange)
{
    // The same code with a colour other than the palette's own (0x635f67 for palette 0) counts as
    // a change and triggers refreshes.
    engine.StyleCodeToFolderSettings(0, 0x112233, true);
    choose(0);
    EXPECT_FALSE(host.calls.isEmpty());
    EXPECT_EQ(engine.StyleColor(), 0x635f67);
}

TEST_F(StyleChoiceTest, FreeChoiceDiscardedKeepsTheCode)
{
    engine.StyleCodeToFolderSettings(2, 0x676767, true);
    // The dialog is handed the current colour and border; with no new values set it confirms them
    // unchanged, so nothing happens.
    choose(CStyleChooser::kFreeChoice);
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(dialog.handedColour, 0x676767);
    EXPECT_TRUE(dialog.handedBorder);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(engine.StyleCode(), 2);
}

TEST_F(StyleChoiceTest, FreeChoiceWithAChangedBorderSwitchesToCode99)
{
    engine.StyleCodeToFolderSettings(2, 0x676767, true);
    // Only the border changes; the colour 0x676767 is kept, and the free code 99 replaces 2.
    dialog.newBorder = 0;
    choose(CStyleChooser::kFreeChoice);
    EXPECT_EQ(engine.StyleCode(), 99);
    EXPECT_EQ(engine.StyleColor(), 0x676767);
    EXPECT_FALSE(engine.StyleBorder());
    EXPECT_FALSE(host.calls.isEmpty());
    EXPECT_TRUE(chooser.Action(CStyleChooser::kFreeChoice)->isChecked());
}

TEST_F(StyleChoiceTest, TriggeredActionReachesTheSlot)
{
    // trigger() emits the action's signal, showing that the connection made in CreateActions
    // reaches the choice; 0x676767 is palette 2's own colour.
    chooser.Action(2)->trigger();
    EXPECT_EQ(engine.StyleCode(), 2);
    EXPECT_EQ(engine.StyleColor(), 0x676767);
}

} // namespace
