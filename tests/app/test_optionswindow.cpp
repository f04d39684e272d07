// The options dialog: its start-up with "options.ini", apply and reload, the
// factory defaults, the handlers of its controls, and what reaches the engine.

#include "appfixture.h"
#include "notafile.h"
#include "smalldisk.h"

#include "app/hdroptionswindow.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/modalhook.h"

#include <QCheckBox>
#include <QStandardPaths>
#include <QFileInfo>
#include <QFileDialog>
#include <QDir>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QFile>

#include <cmath>
#include <map>
#include <memory>

namespace {

using Keys = std::map<QString, QVariant>;

// Fixture for the dialog tests. Each test builds its dialog through open(), which keeps it in
// m_pWindow. The ini helpers read and write the same file the dialog uses, so a test can stage
// stored values before opening and check what apply wrote afterwards.
class OptionsWindowTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MP_UI_SetCalcForceMode(1); // as the start-up leaves it
    }
    // The dialog is destroyed before the base fixture's TearDown, so it goes away while everything
    // the base set up still exists.
    void TearDown() override
    {
        m_pWindow.reset();
        AppTest::TearDown();
    }

    // The path comes from the dialog itself, so the helpers always touch the file the dialog reads
    // and writes.
    static QString iniPath() { return HDROptionsWindow::OptionsIniPath(); }

    // The file is cleared first, so any key not in keys is absent afterwards; tests use this to
    // check how the dialog treats absent keys.
    static void writeIni(const Keys& keys)
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.clear();
        for (const auto& [key, value] : keys)
            ini.setValue(key, value);
    }
    // A new QSettings is returned on each call, so every read reflects the file as it is on disk
    // at that moment.
    static QSettings readIni() { return QSettings(iniPath(), QSettings::IniFormat); }

    // A second call replaces the previous dialog: make_unique builds the new one first, and the
    // assignment then destroys the old one.
    HDROptionsWindow* open()
    {
        m_pWindow = std::make_unique<HDROptionsWindow>(nullptr);
        return m_pWindow.get();
    }

    // Moves a slider as the user does.
    static void move(HDRSlider* slider, int value)
    {
        // This sets the value and then emits valueUpdated itself, the signal the dialog's slider
        // handlers answer. Tests that call SetValueInt alone use it to stage a value for a later
        // apply.
        slider->SetValueInt(value);
        emit slider->valueUpdated();
    }

    static float pushedQuality()
    {
        return MP_UI_GetCalculationQuality();
    }

    std::unique_ptr<HDROptionsWindow> m_pWindow;
};

// These are the 25 keys a first start must write. The first-start test also checks that the file
// holds exactly 25 keys, so this list and that count must change together.
const char* const kAllKeys[25] = {
    "paths/projects", "paths/series", "paths/single", "paths/results", "external/editor", "external/editor_cs6",
    "external/editor_lr4", "external/editor_ele11", "external/index", "gamma/value", "gamma/view",
    "OpenCL/activated", "compression/level", "compression/undosave", "compression/undoamountindex",
    "compression/undosafetymem", "previewsize/value", "previewsize/mode", "quality/quality", "quality/kernelexp",
    "quality/samplerate", "luminance/preset", "luminance/r", "luminance/g", "luminance/b"};

} // namespace

// Opening with no options.ini must write every key and push the values into the engine, and the
// dialog must register itself as g_pOptionsWindow.
TEST_F(OptionsWindowTest, FirstStartWritesTheFactoryDefaults)
{
    // This guards that no file exists yet; otherwise the test would check stored values rather
    // than the ones the dialog writes on its own.
    ASSERT_FALSE(QFile::exists(iniPath()));
    HDROptionsWindow* w = open();
    EXPECT_EQ(g_pOptionsWindow, w);
    QSettings ini = readIni();
    QStringList keys = ini.allKeys();
    keys.sort();
    EXPECT_EQ(keys.size(), 25);
    for (const char* key : kAllKeys)
        EXPECT_TRUE(ini.contains(QLatin1String(key))) << key;
    // Written external programs: index 1 is selected, the CS6 entry holds xdg-open and the first
    // entry is empty.
    EXPECT_EQ(ini.value("external/index").toInt(), 1);
    EXPECT_EQ(ini.value("external/editor_cs6").toString(), QStringLiteral("xdg-open"));
    EXPECT_TRUE(ini.value("external/editor").toString().isEmpty());
    EXPECT_FLOAT_EQ(ini.value("compression/level").toFloat(), 0.2f);
    EXPECT_FLOAT_EQ(ini.value("quality/samplerate").toFloat(), 0.8f);
    EXPECT_EQ(ini.value("luminance/preset").toInt(), 1);
    for (const char* key : {"luminance/r", "luminance/g", "luminance/b"})
        EXPECT_NEAR(ini.value(QLatin1String(key)).toFloat(), 1.0f / 3.0f, 1e-6f) << key;
    EXPECT_EQ(ini.value("OpenCL/activated").toInt(), 0) << "the box is disabled in processor mode";
    EXPECT_EQ(ini.value("previewsize/mode").toInt(), 0);
    EXPECT_DOUBLE_EQ(ini.value("gamma/value").toDouble(), 2.2);
    // Pushed into the engine.
    EXPECT_EQ(MP_UI_GetCompressionLevel(), 1);
    // Stored compression 0.2 is expected to reach the engine as level 1, and the force mode is
    // still the 1 that SetUp set.
    EXPECT_EQ(MP_UI_GetCalcForceMode(), 1);
    EXPECT_FLOAT_EQ(MP_UI_GetKernelSampleRate(), 0.8f);
    EXPECT_EQ(w->GetExternalIndex(), 1);
    // A freshly opened dialog has nothing to apply, so Apply starts disabled.
    EXPECT_FALSE(w->m_pApplyButton->isEnabled());
    EXPECT_FALSE(w->m_pOpenCLCheckBox->isEnabled());
    EXPECT_FALSE(w->m_pOpenCLCheckBox->isChecked());
}

// The document reads the gamma view flag straight from the dialog's check box, both through the
// direct query and in a snapshot, with no apply in between.
TEST_F(OptionsWindowTest, TheDocumentReadsTheGammaViewFromTheDialog)
{
    HDROptionsWindow* w = open();
    EXPECT_FALSE(CDocumentSettings::HDRGammaDisplay());
    w->m_pGammaViewCheckBox->setChecked(true);
    EXPECT_TRUE(CDocumentSettings::HDRGammaDisplay());
    EXPECT_TRUE(CDocumentSettings::Snapshot().bHDRGammaDisplay);
    // Destroying the dialog must unregister it. Setting a null source returns the source set
    // before it, which is expected to be null.
    m_pWindow.reset();
    EXPECT_EQ(CDocumentSettings::SetDisplayGammaSource(nullptr), nullptr) << "the dialog removed itself";
}

// Each case sets the quality slider, the kernel slider and one of the four sample rate buttons,
// applies, and reads back what the engine got. For example, rate button 3 gives 1.9, and the same
// value lands in quality/samplerate.
TEST_F(OptionsWindowTest, EngineValuesOfTheCalculationOptions)
{
    struct SCase {
        const char* name;
        int quality, kernel, rateButton;
        float engineQuality, engineExponent, engineRate;
    };
    // Quality 100, 1 and 200 map to engine quality 0.5003, 0.1314 and 1.0. Kernel 50, 100 and 1
    // map to exponents 3.535, 0 and 7. Rate buttons 0 to 3 give 0.5, 0.8, 1.2 and 1.9.
    const SCase cases[] = {
        {"defaults", 100, 50, 1, 0.5003f, 3.535f, 0.8f},
        {"lowest quality, round kernel", 1, 100, 0, 0.1314f, 0.0f, 0.5f},
        {"highest quality, square kernel", 200, 1, 2, 1.0f, 7.0f, 1.2f},
        {"ultra", 100, 50, 3, 0.5003f, 3.535f, 1.9f},
    };
    HDROptionsWindow* w = open();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        w->m_pQualitySlider->SetValueInt(c.quality);
        w->m_pSuperquadricSlider->SetValueInt(c.kernel);
        // click() is used rather than setChecked, so the button's own handler runs as it would for
        // a user click.
        w->m_pSampleRateButton[c.rateButton]->click();
        w->applyClicked();
        EXPECT_NEAR(MP_UI_GetCalculationQuality(), c.engineQuality, 1e-4f);
        EXPECT_NEAR(MP_UI_GetKernelExponent(), c.engineExponent, 1e-3f);
        EXPECT_FLOAT_EQ(MP_UI_GetKernelSampleRate(), c.engineRate);
        EXPECT_FLOAT_EQ(readIni().value("quality/samplerate").toFloat(), c.engineRate);
    }
}

// Presets 2 and 3 reach the engine as the whole percentages listed, for example 30, 59 and 11.
// Preset 1 gives one third each, within 1e-4.
TEST_F(OptionsWindowTest, LuminancePresetsReachTheEngineInWholePercent)
{
    struct SCase {
        int preset;
        float r, g, b;
    };
    // Preset 1 comes last, so the loop also checks that switching back from another preset
    // restores the equal weights.
    const SCase cases[] = {{2, 0.30f, 0.59f, 0.11f}, {3, 0.21f, 0.72f, 0.07f}, {1, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f}};
    HDROptionsWindow* w = open();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.preset);
        w->m_pLuminancePresetsComboBox->setCurrentIndex(c.preset);
        w->applyClicked();
        float r = 0, g = 0, b = 0;
        MP_UI_GetLuminanzConvRGB(&r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-4f);
        EXPECT_NEAR(g, c.g, 1e-4f);
        EXPECT_NEAR(b, c.b, 1e-4f);
    }
}

// Stored user weights that do not sum to one are scaled at start-up. 0.5, 0.3 and 0.3 sum to 1.1,
// giving 0.5/1.1 = 0.4545 and 0.3/1.1 = 0.2727. The engine receives these values, the file stores
// them and the sliders show them as 45, 27 and 27.
TEST_F(OptionsWindowTest, StoredWeightsAreNormalisedByTheStartUpApply)
{
    writeIni({{"luminance/preset", 0}, {"luminance/r", 0.5}, {"luminance/g", 0.3}, {"luminance/b", 0.3}});
    HDROptionsWindow* w = open();
    float r = 0, g = 0, b = 0;
    MP_UI_GetLuminanzConvRGB(&r, &g, &b);
    EXPECT_NEAR(r, 0.4545f, 1e-4f);
    EXPECT_NEAR(g, 0.2727f, 1e-4f);
    EXPECT_NEAR(b, 0.2727f, 1e-4f);
    EXPECT_EQ(w->m_pLuminanceRSlider->GetValueInt(), 45);
    EXPECT_EQ(w->m_pLuminanceGSlider->GetValueInt(), 27);
    EXPECT_EQ(w->m_pLuminanceBSlider->GetValueInt(), 27);
    EXPECT_NEAR(readIni().value("luminance/r").toFloat(), 0.4545f, 1e-4f);
    // Preset 0 is kept, so the normalised weights stay a user choice rather than being replaced by
    // a preset.
    EXPECT_EQ(w->m_pLuminancePresetsComboBox->currentIndex(), 0);
}

// The stored file has a missing folder, a negative program index, an unknown preview mode, a
// non-finite quality, an unknown preset with all-zero weights and an out-of-range undo index. Each
// must be read or repaired as the expectations below state.
TEST_F(OptionsWindowTest, ReloadReadsStoredValuesAndRepairsBadOnes)
{
    // A temporary folder that is removed at once yields a path that no longer exists.
    QTemporaryDir deleted;
    const QString gone = deleted.path();
    deleted.remove();
    writeIni({{"paths/single", gone},
              {"paths/projects", QDir::homePath()},
              {"external/editor", "gimp"},
              {"external/index", -1},
              {"previewsize/mode", 7},
              {"previewsize/value", 2.0},
              {"quality/samplerate", 1.2},
              {"quality/quality", QStringLiteral("nan")},
              {"luminance/preset", 9},
              {"luminance/r", 0.0},
              {"luminance/g", 0.0},
              {"luminance/b", 0.0},
              {"gamma/value", 1.8},
              {"compression/undoamountindex", 42}});
    HDROptionsWindow* w = open();
    EXPECT_EQ(w->GetUndoMaxAmountIndex(), 5) << "an index outside the list keeps the default";
    // For a folder that no longer exists, GetPath gives the current working folder. The existing
    // home folder is kept, and an absent results path stays empty.
    EXPECT_EQ(w->GetPath(IOptionsWindow::ePATH_SINGLE), QDir::currentPath()) << "the folder no longer exists";
    EXPECT_EQ(w->GetPath(IOptionsWindow::ePATH_PROJECTS), QDir::homePath());
    EXPECT_EQ(w->GetPath(IOptionsWindow::ePATH_RESULTS), QString());
    EXPECT_EQ(w->GetExternal(IOptionsWindow::eEXTERNAL_EDITOR), QStringLiteral("gimp"));
    EXPECT_EQ(w->GetExternal(IOptionsWindow::eEXTERNAL_EDITOR_CS6), QStringLiteral("xdg-open"))
        << "an absent key keeps the factory program";
    EXPECT_EQ(w->GetExternalIndex(), 0) << "a negative index selects the first program";
    EXPECT_TRUE(w->m_pExternalCheckBox[0]->isChecked());
    // Mode 7 reaches the engine from reload, then 0 from the apply that follows.
    EXPECT_EQ(MP_UI_GetPreviewScaleMode(), 0);
    EXPECT_EQ(readIni().value("previewsize/mode").toInt(), 0);
    EXPECT_TRUE(w->m_pPreviewSizeSpinBox->isEnabled());
    EXPECT_FLOAT_EQ(MP_UI_GetPreviewSize(), 2.0f);
    // Stored rate 1.2 checks the third rate button and reaches the engine unchanged.
    EXPECT_TRUE(w->m_pSampleRateButton[2]->isChecked());
    EXPECT_FLOAT_EQ(MP_UI_GetKernelSampleRate(), 1.2f);
    EXPECT_EQ(w->m_pQualitySlider->GetValueInt(), 100) << "a non-finite value counts as absent";
    // Weights of zero would make every luminance zero: Linear instead.
    EXPECT_EQ(w->m_pLuminancePresetsComboBox->currentIndex(), 1);
    float r = 0, g = 0, b = 0;
    MP_UI_GetLuminanzConvRGB(&r, &g, &b);
    EXPECT_NEAR(r, 1 / 3.0f, 1e-4f);
    // Only the sum of green and blue is checked, so the split between them is left open.
    EXPECT_NEAR(g + b, 2 / 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(MP_UI_GetHDRGammaValue(), 1.8f);
}

// An options.ini that is no file (a named pipe, a folder, a link to a pipe)
// reads as a missing one: the dialog opens with the factory values, says
// that they could not be saved and leaves the thing in place as it is.
TEST_F(OptionsWindowTest, OptionsFileThatIsNoFileReadsAsMissing)
{
    // The folder of options.ini must exist before a pipe, folder or link can be placed at that
    // path.
    lumivex::platform::ensureFolder(QFileInfo(iniPath()).absolutePath());
    // Each kind is placed, checked and removed in turn, so every kind starts from an empty path.
    for (const ENotAFile kind : NotAFileKinds()) {
        SCOPED_TRACE(NotAFileName(kind));
        ASSERT_TRUE(PlaceNotAFile(iniPath(), kind));
        // The dialog opens inside ReadsInChild, and EXPECT_TRUE checks the lambda's bool. It is
        // true only if at least one save failure box appeared, the first external program is
        // selected and the results path is empty.
        EXPECT_TRUE(ReadsInChild([&] {
            int boxes = 0;
            // The hook counts boxes whose text begins with the save failure message and rejects
            // each one, so no box waits for a user.
            _gui::SetModalHook([&boxes](QWidget* prompt) {
                if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
                    boxes += box->text().startsWith(QStringLiteral("Die Einstellungen konnten nicht gespeichert"));
                    box->reject();
                }
                return 0;
            });
            HDROptionsWindow* w = open();
            return boxes > 0 && w->GetExternalIndex() == 0 && w->GetPath(IOptionsWindow::ePATH_RESULTS).isEmpty();
        }));
        // The placed thing must still not be a regular file: the dialog left it as it was rather
        // than writing over it.
        EXPECT_FALSE(QFileInfo(iniPath()).isFile());
        RemoveNotAFile(iniPath());
    }
}

// The file is written after opening and read by the explicit FromSettings. Reload alone passes the
// stored mode 7 to the engine; only apply replaces it with 0.
TEST_F(OptionsWindowTest, StoredPreviewModeOfSevenReachesTheEngineFirst)
{
    HDROptionsWindow* w = open();
    writeIni({{"previewsize/mode", 7}});
    w->FromSettings();
    EXPECT_EQ(MP_UI_GetPreviewScaleMode(), 7) << "reload passes the stored value unchanged";
    w->applyClicked();
    EXPECT_EQ(MP_UI_GetPreviewScaleMode(), 0);
}

// The compression slider pushes its level into the engine as soon as it moves, and it enables
// Apply. Cancel puts the engine and the slider back to level 1, and the file still holds 0.2.
TEST_F(OptionsWindowTest, CompressionActsAtOnceAndCancelRestoresIt)
{
    HDROptionsWindow* w = open();
    ASSERT_EQ(MP_UI_GetCompressionLevel(), 1);
    move(w->m_pCompressionSlider, 4);
    EXPECT_EQ(MP_UI_GetCompressionLevel(), 4);
    EXPECT_TRUE(w->m_pApplyButton->isEnabled());
    w->m_pCancelButton->click();
    EXPECT_EQ(MP_UI_GetCompressionLevel(), 1);
    EXPECT_EQ(w->m_pCompressionSlider->GetValueInt(), 1);
    EXPECT_FLOAT_EQ(readIni().value("compression/level").toFloat(), 0.2f);
}

// The four external program boxes act as one choice. Checking one unchecks the others, and
// unchecking the checked one selects program 0, so exactly one box stays checked.
TEST_F(OptionsWindowTest, ExternalProgramBoxesActAsOneChoice)
{
    HDROptionsWindow* w = open();
    w->m_pExternalCheckBox[2]->click();
    EXPECT_EQ(w->GetExternalIndex(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->m_pExternalCheckBox[i]->isChecked(), i == 2) << i;
    // A click on the checked box falls back to the first program.
    w->m_pExternalCheckBox[2]->click();
    EXPECT_EQ(w->GetExternalIndex(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->m_pExternalCheckBox[i]->isChecked(), i == 0) << i;
}

// Only a file the owner may execute is accepted as a program. Choosing a plain text file raises
// one box titled Warnung and leaves the entry as it was.
TEST_F(OptionsWindowTest, ChoosingAProgramTakesOnlyExecutables)
{
    HDROptionsWindow* w = open();
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("editor"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    // Both files get the same script line, so the only difference between them is the owner
    // execute bit set below.
    for (const QString& path : {program, text}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);

    QString chosen;
    int warnings = 0;
    // The hook answers for the user. A file dialog selects chosen and is accepted, a message box
    // is counted and rejected, and any other prompt fails the test.
    _gui::SetModalHook([&](QWidget* prompt) {
        if (auto* files = qobject_cast<QFileDialog*>(prompt)) {
            files->selectFile(chosen);
            return int(QDialog::Accepted);
        }
        if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
            ++warnings;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Warnung"));
            return int(QDialog::Rejected);
        }
        ADD_FAILURE() << "unexpected prompt";
        return int(QDialog::Rejected);
    });
    // chosen is read when the file dialog appears, so setting it before each click picks the file
    // for that click.
    chosen = program;
    w->m_pExternalButton[3]->click();
    EXPECT_EQ(w->GetExternal(IOptionsWindow::eEXTERNAL_EDITOR_ELE11), program);
    EXPECT_EQ(warnings, 0);
    chosen = text;
    w->m_pExternalButton[3]->click();
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(w->GetExternal(IOptionsWindow::eEXTERNAL_EDITOR_ELE11), program) << "the entry stays";
}

// Moving one weight slider shares the rest between the other two in their current ratio. With R
// 50, G 30 and B 20, moving R to 60 leaves 40, which splits 30:20 into 24 and 16, and the preset
// switches to Benutzer.
TEST_F(OptionsWindowTest, WeightSlidersShareTheRest)
{
    HDROptionsWindow* w = open();
    // The start mix is staged with SetValueInt; the sharing is then checked through move.
    w->m_pLuminanceRSlider->SetValueInt(50);
    w->m_pLuminanceGSlider->SetValueInt(30);
    w->m_pLuminanceBSlider->SetValueInt(20);
    move(w->m_pLuminanceRSlider, 60);
    EXPECT_EQ(w->m_pLuminanceRSlider->GetValueInt(), 60);
    EXPECT_EQ(w->m_pLuminanceGSlider->GetValueInt(), 24);
    EXPECT_EQ(w->m_pLuminanceBSlider->GetValueInt(), 16);
    EXPECT_EQ(w->m_pLuminancePresetsComboBox->currentText(), QStringLiteral("Benutzer"));

    // At 100 nothing is left for G and B. Moving back to 40 with both at zero splits the remaining
    // 60 evenly, 30 each, since there is no ratio to keep.
    move(w->m_pLuminanceRSlider, 100);
    EXPECT_EQ(w->m_pLuminanceGSlider->GetValueInt(), 0);
    EXPECT_EQ(w->m_pLuminanceBSlider->GetValueInt(), 0);
    move(w->m_pLuminanceRSlider, 40);
    EXPECT_EQ(w->m_pLuminanceGSlider->GetValueInt(), 30);
    EXPECT_EQ(w->m_pLuminanceBSlider->GetValueInt(), 30);
    EXPECT_EQ(w->m_pLuminanceRSlider->GetValueInt(), 40);
}

// The Default button resets only the page being shown. With the calculation page (index 1) open,
// it restores quality 100, kernel 50, rate button 1 and Linear, while the path on page 0 keeps its
// edit.
TEST_F(OptionsWindowTest, DefaultButtonResetsOnlyTheShownPage)
{
    HDROptionsWindow* w = open();
    w->m_pPathEdit[0]->setText(QStringLiteral("/somewhere"));
    w->m_pTabWidget->setCurrentIndex(1);
    w->m_pQualitySlider->SetValueInt(180);
    w->m_pSuperquadricSlider->SetValueInt(3);
    w->m_pSampleRateButton[3]->click();
    w->m_pLuminancePresetsComboBox->setCurrentIndex(2);
    w->m_pDefaultButton->click();
    EXPECT_EQ(w->m_pQualitySlider->GetValueInt(), 100);
    EXPECT_EQ(w->m_pSuperquadricSlider->GetValueInt(), 50);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->m_pSampleRateButton[i]->isChecked(), i == 1) << i;
    EXPECT_EQ(w->m_pLuminancePresetsComboBox->currentText(), QStringLiteral("Linear"));
    // Linear's one third shows as 33 on each slider.
    for (HDRSlider* s : {w->m_pLuminanceRSlider, w->m_pLuminanceGSlider, w->m_pLuminanceBSlider})
        EXPECT_EQ(s->GetValueInt(), 33);
    EXPECT_EQ(w->m_pPathEdit[0]->text(), QStringLiteral("/somewhere")) << "the other page keeps its values";
}

// The size of the kernel picture follows the quality: quality 1, 200 and 100 give square pictures
// of 40, 95 and 68 pixels. The two luminance pictures must have been drawn as well.
TEST_F(OptionsWindowTest, KernelPictureFollowsTheQuality)
{
    HDROptionsWindow* w = open();
    const int cases[][2] = {{1, 40}, {200, 95}, {100, 68}};
    for (const auto& c : cases) {
        move(w->m_pQualitySlider, c[0]);
        EXPECT_EQ(w->m_pQualityLabel->pixmap().size(), QSize(c[1], c[1])) << c[0];
    }
    EXPECT_FALSE(w->m_pLuminanceColorLabel->pixmap().isNull());
    EXPECT_FALSE(w->m_pLuminanceGrayLabel->pixmap().isNull());
}

// The 1:1 and fast preview buttons exclude each other, and either one disables the size box. With
// neither checked, the box is enabled again, and apply with 1:1 sends mode 1.
TEST_F(OptionsWindowTest, PreviewModeButtonsExcludeEachOther)
{
    HDROptionsWindow* w = open();
    w->m_pPreview11Button->click();
    EXPECT_FALSE(w->m_pPreviewSizeSpinBox->isEnabled());
    w->m_pPreviewFastButton->click();
    EXPECT_TRUE(w->m_pPreviewFastButton->isChecked());
    EXPECT_FALSE(w->m_pPreview11Button->isChecked());
    EXPECT_FALSE(w->m_pPreviewSizeSpinBox->isEnabled());
    // A second click on the checked fast button unchecks it, which leaves neither button checked.
    w->m_pPreviewFastButton->click();
    EXPECT_FALSE(w->m_pPreviewFastButton->isChecked());
    EXPECT_TRUE(w->m_pPreviewSizeSpinBox->isEnabled());
    w->m_pPreview11Button->click();
    w->applyClicked();
    EXPECT_EQ(MP_UI_GetPreviewScaleMode(), 1);
}

// Picking another language asks once for a restart and enables Apply. Apply then stores the locale
// both in COptions and in the language ini.
TEST_F(OptionsWindowTest, LanguageChangeAsksForARestartAndApplyStoresIt)
{
    HDROptionsWindow* w = open();
    ASSERT_GE(w->m_pLanguageComboBox->count(), 2);
    int restarts = 0;
    _gui::SetModalHook([&](QWidget* prompt) {
        auto* box = qobject_cast<QMessageBox*>(prompt);
        EXPECT_NE(box, nullptr);
        if (box)
            EXPECT_EQ(box->text(), QStringLiteral("Erfordert einen Neustart des Programms."));
        ++restarts;
        return int(QDialog::Rejected);
    });
    // This picks whichever of the first two entries is not current, so the test changes the
    // language whatever the starting locale.
    const int other = w->m_pLanguageComboBox->currentIndex() == 0 ? 1 : 0;
    const QString locale = w->m_pLanguageComboBox->itemData(other).toString();
    w->m_pLanguageComboBox->setCurrentIndex(other);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(w->m_pApplyButton->isEnabled());
    w->applyClicked();
    EXPECT_EQ(COptions::getInstance()->m_strLocale, locale);
    EXPECT_EQ(QSettings(COptions::LanguageIniPath(), QSettings::IniFormat).value("locale").toString(), locale);
    // Cancel sets the entry back to the stored locale: no change, no message.
    w->cancelClicked();
    // After apply, the chosen locale is the stored one, so cancel leaves the entry at other and
    // raises no restart prompt.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(w->m_pLanguageComboBox->currentIndex(), other);
}

// Escape, the window's close box and "Abbrechen" all cancel alike: the
// compression level the slider pushed into the engine goes back, the stored
// file stays as it was, the next opening shows the stored values, and
// setting the language entry back asks for no restart.
TEST_F(OptionsWindowTest, EveryWayOfCancellingDiscardsTheChanges)
{
    // Stored compression 0.4 is expected to reach the engine as level 2, and gamma 1.8 differs
    // from the 2.6 set later.
    writeIni({{"gamma/value", 1.8}, {"compression/level", 0.4}});
    auto fileBytes = [] {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    enum EWay { eEscape, eCloseBox, eCancelButton };
    // A fresh dialog is opened for each way; open() destroys the previous one.
    for (EWay way : {eEscape, eCloseBox, eCancelButton}) {
        SCOPED_TRACE(testing::Message() << "way " << int(way));
        HDROptionsWindow* w = open();
        w->show();
        // The window must be active for the Escape key click to reach it.
        QApplication::setActiveWindow(w);
        // The bytes read right after opening are the reference that the cancel must leave
        // untouched.
        const QByteArray stored = fileBytes();
        ASSERT_FALSE(stored.isEmpty());
        const int level = MP_UI_GetCompressionLevel();
        ASSERT_EQ(level, 2);
        ASSERT_DOUBLE_EQ(w->m_pGammaSpinBox->value(), 1.8);
        int prompts = 0;
        // Every prompt is counted; only the language change may raise one.
        _gui::SetModalHook([&](QWidget*) {
            ++prompts;
            return int(QDialog::Rejected);
        });
        // The slider's maximum pushes level 5 into the engine at once, without apply.
        move(w->m_pCompressionSlider, w->m_pCompressionSlider->maximum());
        EXPECT_EQ(MP_UI_GetCompressionLevel(), 5);
        w->m_pGammaSpinBox->setValue(2.6);
        ASSERT_GE(w->m_pLanguageComboBox->count(), 2);
        w->m_pLanguageComboBox->setCurrentIndex(w->m_pLanguageComboBox->currentIndex() == 0 ? 1 : 0);
        EXPECT_EQ(prompts, 1);
        const int language = w->m_pLanguageComboBox->currentIndex();

        switch (way) {
        case eEscape:
            // The key goes to the focused widget if there is one, and otherwise to the window
            // itself.
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : static_cast<QWidget*>(w), Qt::Key_Escape);
            break;
        case eCloseBox:
            w->close();
            break;
        case eCancelButton:
            w->m_pCancelButton->click();
            break;
        }
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(w->IsApplied());
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(MP_UI_GetCompressionLevel(), level);
        EXPECT_EQ(fileBytes(), stored);
        // Showing the dialog again must reload the stored values: gamma is back to 1.8, and the
        // language entry is no longer the changed one.
        w->show();
        EXPECT_DOUBLE_EQ(w->m_pGammaSpinBox->value(), 1.8);
        EXPECT_NE(w->m_pLanguageComboBox->currentIndex(), language);
        EXPECT_FALSE(w->m_pApplyButton->isEnabled());
        w->hide();
        // The hook captured prompts by reference, and prompts ends with this iteration, so the
        // hook is replaced with one that captures nothing.
        _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    }
}

// A failed write must raise exactly one message box and leave the old file unchanged byte for
// byte.
TEST_F(OptionsWindowTest, FailedWriteIsReportedAndTheOldFileStays)
{
    HDROptionsWindow* w = open();
    const QByteArray before = [] {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    // The folder cannot take the new file: a file stands in the way of the
    // temporary file QSettings writes beside it.
    const QString folder = lumivex::platform::userSettingsFolder();
    // chopped(1) drops the last character of the path the folder helper returns; the rename and
    // the blocking file both use that shortened path.
    ASSERT_TRUE(QDir().rename(folder.chopped(1), folder.chopped(1) + QStringLiteral(".moved")));
    // An empty file now stands where the folder was, so nothing can be created inside it.
    QFile blocker(folder.chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    int reports = 0;
    _gui::SetModalHook([&](QWidget* prompt) {
        EXPECT_NE(qobject_cast<QMessageBox*>(prompt), nullptr);
        ++reports;
        return int(QDialog::Rejected);
    });
    // A changed value gives apply something new to write.
    w->m_pQualitySlider->SetValueInt(150);
    w->applyClicked();
    EXPECT_EQ(reports, 1);
    // The blocking file is removed and the folder put back before the old file is compared.
    QFile::remove(folder.chopped(1));
    ASSERT_TRUE(QDir().rename(folder.chopped(1) + QStringLiteral(".moved"), folder.chopped(1)));
    QFile after(iniPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// Applying on a disk that fills up (1 MB tmpfs, 0 to 16 KB left) with long
// folder paths (a file of about 8 KB): either the whole file is stored and
// nothing is reported, or the failure is reported and the old file stays
// byte-identical. Plain QSettings reported success for a file cut to 4 KB.
TEST_F(OptionsWindowTest, FullDiskNeverLeavesATruncatedFileUnreported)
{
    // The small disk is a 1 MB tmpfs; where none can be mounted, the test is skipped.
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    HDROptionsWindow* w = open();
    // The settings folder is on the small disk.
    const QString folder = lumivex::platform::userSettingsFolder().chopped(1);
    // The real folder is set aside and its options.ini copied onto the small disk. A link with the
    // folder's name then points at the disk, so the dialog writes there.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral(".moved/options.ini"), disk.path(QStringLiteral("options.ini"))));
    ASSERT_TRUE(QFile::link(disk.root(), folder));
    int reports = 0;
    _gui::SetModalHook([&](QWidget* prompt) {
        EXPECT_NE(qobject_cast<QMessageBox*>(prompt), nullptr);
        ++reports;
        return int(QDialog::Rejected);
    });
    auto read = [&] {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    int failed = 0;
    // Free space steps through 0, 4096, 8192, 12288 and 16384 bytes, five rounds in all.
    for (qint64 free = 0; free <= 16384; free += 4096) {
        SCOPED_TRACE(testing::Message() << free << " bytes free");
        // Removing the filler first returns the space the previous round took, so before reads the
        // file as it was last stored.
        QFile::remove(disk.path(QStringLiteral("filler")));
        const QByteArray before = read();
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(disk.leaveFree(free));
        // Each of the four paths is about 1900 characters long and ends in the round's number, so
        // every apply has new content to write.
        const QString long_ = QStringLiteral("/photos/") + QString(1900, QLatin1Char('a')) + QString::number(free);
        for (int i = 0; i < 4; ++i)
            w->m_pPathEdit[i]->setText(long_);
        reports = 0;
        w->applyClicked();
        // No report means the whole file must be there, with the new results path and all 25 keys.
        // A report means exactly one box and the old bytes.
        if (reports == 0) {
            EXPECT_EQ(readIni().value(QStringLiteral("paths/results")).toString(), long_);
            EXPECT_EQ(readIni().allKeys().size(), 25);
        } else {
            ++failed;
            EXPECT_EQ(reports, 1);
            EXPECT_EQ(read(), before);
        }
    }
    // At least one round must fail; otherwise the small disk never reached the failure path.
    EXPECT_GT(failed, 0);
    // This removes the link and puts the real folder back.
    QFile::remove(folder);
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".moved"), folder));
}

// With no information dock set, the side browser shows the text of the current page. Page 0's text
// begins with the phrase below, and page 1 gives its exact text.
TEST_F(OptionsWindowTest, WithoutAnInformationDockTheSideBrowserShowsThePageText)
{
    HDROptionsWindow* w = open();
    w->show();
    EXPECT_TRUE(w->GetInfoBrowser()->toPlainText().startsWith(QStringLiteral("HDROptionsWindow Programm lumivex")));
    w->m_pTabWidget->setCurrentIndex(1);
    EXPECT_EQ(w->GetInfoBrowser()->toPlainText(), QStringLiteral("HDROptionsWindow Berechnung lumivex"));
    w->close();
}

// Showing resets the applied flag, disables Apply and opens page 0. While the dialog is shown, the
// dock's text is replaced by the page text; the dock gets its own text back when the dialog closes
// through the confirm button.
TEST_F(OptionsWindowTest, ShowingClearsTheApplyStateAndOpensTheFirstPage)
{
    HDROptionsWindow* w = open();
    // A minimal dock keeps its text in a field, so the test can read what the dialog put there.
    struct SDock : IInfoDock {
        QString InfoHtml() const override { return QStringLiteral("<p>") + text + QStringLiteral("</p>"); }
        void SetInfoDockVisible(bool) override {}
        void UpdateText(const QString& html) override { text = html; }
        QString StoredText() const override { return text; }
        QString text = QStringLiteral("start page");
    } dock;
    // The applied flag and page 1 are set before showing, so the show must visibly reset both.
    w->m_bApplied = true;
    w->m_pTabWidget->setCurrentIndex(1);
    ToolkitSeams::SetInfoDock(&dock);
    w->show();
    EXPECT_FALSE(w->m_bApplied);
    EXPECT_EQ(w->m_pTabWidget->currentIndex(), 0);
    EXPECT_FALSE(w->m_pApplyButton->isEnabled());
    EXPECT_TRUE(dock.text.startsWith(QStringLiteral("HDROptionsWindow Programm lumivex")));
    EXPECT_TRUE(w->GetInfoBrowser()->toPlainText().startsWith(QStringLiteral("HDROptionsWindow Programm lumivex")));
    // Apply is enabled by hand, since nothing was changed.
    w->m_pApplyButton->setEnabled(true);
    w->m_pApplyButton->click();
    EXPECT_TRUE(w->IsApplied());
    w->m_pConfirmButton->click();
    EXPECT_EQ(dock.text, QStringLiteral("start page")) << "the dock gets its text back";
    EXPECT_FALSE(w->isVisible());
}

// The folder dialogs of the path fields, and the program chooser of the
// external programs, start in the field's folder where it is there; an empty
// field starts in the pictures folder (or home), a folder since deleted in
// the nearest one above it, never where the program was started from (the
// program chooser did, with its entry empty).
TEST_F(OptionsWindowTest, PathDialogsStartInAFolderThatIsThere)
{
    QTemporaryDir dir;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The expected start folder for an empty entry is the pictures folder if it exists, and home
    // otherwise.
    const QString fresh = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    HDROptionsWindow* window = open();
    // Each case gives a chooser, its field and button, the text put in the field and the folder
    // the dialog must start in. Missing folders and programs under dir start in dir, the nearest
    // existing folder above them.
    const struct {
        const char* chooser;
        QLineEdit* field;
        QPushButton* button;
        QString entry, start;
    } cases[] = {
        {"folder", window->m_pPathEdit[3], window->m_pPathButton[3], dir.path(), dir.path()},
        {"folder", window->m_pPathEdit[3], window->m_pPathButton[3], QString(), fresh},
        {"folder", window->m_pPathEdit[3], window->m_pPathButton[3], dir.filePath(QStringLiteral("card/DCIM")), dir.path()},
        {"program", window->m_pExternalEdit[3], window->m_pExternalButton[3], dir.filePath(QStringLiteral("editor")),
         dir.path()},
        {"program", window->m_pExternalEdit[3], window->m_pExternalButton[3], QString(), fresh},
        {"program", window->m_pExternalEdit[3], window->m_pExternalButton[3],
         dir.filePath(QStringLiteral("card/bin/editor")), dir.path()},
    };
    ASSERT_NE(QDir::currentPath(), fresh) << "the test tells the start folder from the working folder";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chooser << " chooser, entry \"" << c.entry.toStdString() << "\"");
        c.field->setText(c.entry);
        QString shown;
        // The hook records the folder the file dialog starts in and then rejects the dialog, so
        // the field must stay unchanged.
        _gui::SetModalHook([&shown](QWidget* prompt) {
            if (auto* dialog = qobject_cast<QFileDialog*>(prompt))
                shown = dialog->directory().absolutePath();
            return int(QDialog::Rejected);
        });
        c.button->click();
        // The hook captured shown, a local of this iteration, so it is replaced at once with one
        // that fails on any further prompt.
        _gui::SetModalHook([](QWidget*) {
            ADD_FAILURE() << "unexpected prompt";
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(shown.toStdString(), c.start.toStdString());
        EXPECT_EQ(c.field->text(), c.entry); // cancelled: the field unchanged
    }
}
