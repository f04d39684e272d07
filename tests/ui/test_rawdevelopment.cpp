// The RAW development window: defaults, the white-balance controls and the
// one temperature they keep, the button groups, the saved group states, the
// show-again file and the snapshot the document reads.

#include "presetsfixture.h"
#include "notafile.h"

#include "platform/userpaths.h"
#include "ui/postprocessing/hdrrawdevelopmentwindow.h"
#include "ui/toolkit/hdrslider.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

namespace {

class RawDevelopmentTest : public PresetsTest {
protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        // Built with no parent, so the fixture owns the window and deletes it in TearDown;
        // DefaultsAfterConstruction shows the constructor also publishes it as g_pRAWDevelopment.
        m_pWindow = new HDRRAWDevelopmentWindow(nullptr);
    }
    void TearDown() override
    {
        // Deleted before PresetsTest::TearDown, so the window's destructor still runs while the
        // base fixture's state is in place.
        delete m_pWindow;
        PresetsTest::TearDown();
    }
    HDRRAWDevelopmentWindow* m_pWindow = nullptr;
};

TEST_F(RawDevelopmentTest, DefaultsAfterConstruction)
{
    HDRRAWDevelopmentWindow* w = m_pWindow;
    // The constructor registers the window in the global pointer that other code reads.
    EXPECT_EQ(g_pRAWDevelopment, w);
    EXPECT_EQ(w->m_pWhiteBalanceListWidget->currentRow(), 0);
    // Row 0 is automatic white balance: the spin box shows 1000, but its digits are drawn
    // transparent, and the kept temperature is the negative value checked next, not 1000.
    EXPECT_EQ(w->m_pWhiteBalanceSpinBox->value(), 1000);
    EXPECT_TRUE(w->m_pWhiteBalanceSpinBox->styleSheet().contains(QLatin1String("color: transparent;")));
    EXPECT_EQ(w->m_fWhiteBalanceKelvin, -0.99993896484375f);
    EXPECT_FALSE(w->IsShowAgainChecked());
    // The read uses true as its fallback and still gets false, so construction has already written
    // the key as false to the show-again INI.
    EXPECT_FALSE(QSettings(HDRRAWDevelopmentWindow::ShowAgainPath(), QSettings::IniFormat)
                     .value(QStringLiteral("rawdevshowagain"), true)
                     .toBool());
    EXPECT_EQ(w->m_pColorSpaceComboBox->count(), 16);
    EXPECT_EQ(w->m_pColorSpaceComboBox->currentText(), QStringLiteral("Colorspace Adobe RGB"));
    EXPECT_EQ(w->m_pWhiteBalanceListWidget->count(), 15);
    // Row 14 is the custom row. It stays hidden until a typed value or a click on the strip
    // selects it, as the next test shows.
    EXPECT_TRUE(w->m_pWhiteBalanceListWidget->item(14)->isHidden());
    // The strip's fixed 270-pixel width sets the pixel-to-kelvin mapping traced in the strip cases
    // below.
    EXPECT_EQ(w->m_pWhiteBalanceColorLabel->size(), QSize(270, 30));
    EXPECT_EQ(w->GetAlignQualityByCheckdState(), 1);
    EXPECT_EQ(w->GetDenoiseQualityByCheckdState(), 0);
    EXPECT_EQ(w->getImageTypeIndex(), 0);
    // Testing WA_ForceDisabled rather than isEnabled separates the window's own choice from the
    // group box disabling its children while it is unchecked.
    EXPECT_FALSE(w->m_pGeneticAlgorithmCheckBox->testAttribute(Qt::WA_ForceDisabled)); // enabled, in an unchecked group
    // Shown: the two groups and the show-again box; the others hidden.
    for (QWidget* shown : {static_cast<QWidget*>(w->m_pColorSpaceGroupBox),
                           static_cast<QWidget*>(w->m_pWhiteBalanceGroupBox),
                           static_cast<QWidget*>(w->m_pShowAgainCheckBox)})
        EXPECT_FALSE(shown->isHidden());
    for (QGroupBox* hidden : {w->m_pScaleGroupBox, w->m_pDenoiseGroupBox, w->m_pOptimizeGroupBox, w->m_pAlignGroupBox,
                              w->m_pDeGhostGroupBox, w->m_pImageTypeGroupBox})
        EXPECT_TRUE(hidden->isHidden());
    // The document's snapshot: the documented defaults.
    const SRawDevelopmentSettings s = CDocumentSettings::RawDevelopment();
    const SRawDevelopmentSettings d;
    EXPECT_EQ(s.dScalePercent, d.dScalePercent);
    EXPECT_EQ(s.iScaleMethod, d.iScaleMethod);
    EXPECT_EQ(s.iColorSpace, d.iColorSpace);
    EXPECT_TRUE(s.AutomaticWhiteBalance());
    EXPECT_EQ(s.fDenoiseSharpness, d.fDenoiseSharpness);
    EXPECT_EQ(s.fAlignAccuracy, d.fAlignAccuracy);
    EXPECT_EQ(s.fAlignSearchRadius, d.fAlignSearchRadius);
    EXPECT_EQ(s.fDeGhostStrength, d.fDeGhostStrength);
    // Matches the align quality of 1 that GetAlignQualityByCheckdState reported above.
    EXPECT_EQ(s.iAlignQuality, 1);
    EXPECT_TRUE(s.bLocalMTB);
    EXPECT_TRUE(s.bDenoiseDarkImages);
    EXPECT_TRUE(s.bOptimizeExposure);
}

TEST_F(RawDevelopmentTest, OneTemperatureFromListSpinBoxAndStrip)
{
    HDRRAWDevelopmentWindow* w = m_pWindow;
    // Every preset row keeps exactly its temperature.
    for (int row = 1; row < 14; ++row) {
        w->m_pWhiteBalanceListWidget->setCurrentRow(row);
        // Exact float equality with the item's UserRole data: the kept temperature is the row's
        // own value, not one passed through the integer spin box.
        EXPECT_EQ(w->m_fWhiteBalanceKelvin, w->m_pWhiteBalanceListWidget->item(row)->data(Qt::UserRole).toFloat());
        // A preset colours the digits with a hex colour instead of the transparent one used for
        // automatic.
        EXPECT_TRUE(w->m_pWhiteBalanceSpinBox->styleSheet().contains(QLatin1String("color: #")));
    }
    // Typed 2680: the custom row, not "Glühbirne 60 Watt".
    w->m_pWhiteBalanceSpinBox->setValue(2680);
    // setValue alone does not update the list, so the slot is called directly; it selects custom
    // row 14 even though 2680 names a preset row.
    w->whiteBalanceSpinboxUpdated();
    EXPECT_EQ(w->m_fWhiteBalanceKelvin, 2680.0f);
    EXPECT_EQ(w->m_pWhiteBalanceListWidget->currentRow(), 14);
    // Back to automatic: 1000 with transparent digits; focus turns them black.
    w->m_pWhiteBalanceListWidget->setCurrentRow(0);
    EXPECT_EQ(w->m_pWhiteBalanceSpinBox->value(), 1000);
    // Automatic is kept as a negative temperature, so no real kelvin value can be mistaken for it.
    EXPECT_LT(w->m_fWhiteBalanceKelvin, 0.0f);
    EXPECT_TRUE(w->m_pWhiteBalanceSpinBox->styleSheet().contains(QLatin1String("color: transparent;")));
    // Emitting gotFocus imitates the spin box receiving focus, which makes the digits visible for
    // typing.
    emit w->m_pWhiteBalanceSpinBox->gotFocus();
    EXPECT_TRUE(w->m_pWhiteBalanceSpinBox->styleSheet().contains(QLatin1String("color: black;")));
    // The strip (in the checked group): left edge 1000 K, dragged beyond either end clamped.
    w->m_pWhiteBalanceGroupBox->setChecked(true);
    struct {
        double x;
        float kelvin;
    } cases[] = {{0.0, 1000.0f}, {-40.0, 1000.0f}, {400.0, 16500.0f}, {135.0, 8750.0f}};
    for (const auto& c : cases) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.x, 10), QPointF(c.x, 10), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the press synchronously, so the checks can follow at once.
        QCoreApplication::sendEvent(w->m_pWhiteBalanceColorLabel, &press);
        EXPECT_EQ(w->m_fWhiteBalanceKelvin, c.kelvin) << c.x;
        // The spin box shows the kelvin value truncated to an int.
        EXPECT_EQ(w->m_pWhiteBalanceSpinBox->value(), int(c.kelvin));
        EXPECT_EQ(w->m_pWhiteBalanceListWidget->currentRow(), 14);
    }
}

TEST_F(RawDevelopmentTest, ButtonGroupsAndSavedGroupStates)
{
    HDRRAWDevelopmentWindow* w = m_pWindow;
    w->m_pDenoiseGroupBox->setChecked(true);
    w->m_pAlignGroupBox->setChecked(true);
    // Clicking the already checked button does not leave the group with nothing checked.
    w->m_pDenoiseQualityNormalButton->click(); // the checked one stays checked
    EXPECT_TRUE(w->m_pDenoiseQualityNormalButton->isChecked());
    // Clicking Ultra unchecks Normal, and the getter reports 3.
    w->m_pAlignQualityUltraButton->click();
    EXPECT_EQ(w->GetAlignQualityByCheckdState(), 3);
    EXPECT_FALSE(w->m_pAlignQualityNormalButton->isChecked());
    // setChecked bypasses the click handling and leaves several buttons checked; the getter then
    // returns the highest checked quality.
    w->m_pAlignQualityNormalButton->setChecked(true);
    w->m_pAlignQualityFastButton->setChecked(true);
    EXPECT_EQ(w->GetAlignQualityByCheckdState(), 3); // the highest wins
    for (QPushButton* b : {w->m_pDenoiseQualityNormalButton, w->m_pDenoiseQualityHighButton,
                           w->m_pDenoiseQualityUltraButton})
        b->setChecked(false);
    // With Normal, High and Ultra all unchecked, the denoise getter returns 1, not the 0 it
    // reported at construction.
    EXPECT_EQ(w->GetDenoiseQualityByCheckdState(), 1);
    w->m_pImageTypeButtons[3]->click();
    // Button i gives image type index i + 1, so 0 means no type is chosen.
    EXPECT_EQ(w->getImageTypeIndex(), 4);
    w->m_pImageTypeButtons[5]->click();
    EXPECT_EQ(w->getImageTypeIndex(), 6);
    w->m_pImageTypeButtons[5]->click();
    // A second click on the checked type button clears the choice back to 0.
    EXPECT_EQ(w->getImageTypeIndex(), 0);
    w->m_pAlignZoomCheckBox->setChecked(true);
    // The align group is checked here, so the genetic-algorithm box follows the zoom box alone:
    // enabled only while zoom is checked.
    EXPECT_TRUE(w->m_pGeneticAlgorithmCheckBox->isEnabled());
    w->m_pAlignZoomCheckBox->setChecked(false);
    EXPECT_FALSE(w->m_pGeneticAlgorithmCheckBox->isEnabled());

    w->m_pDenoiseGroupBox->setChecked(false);
    w->m_pColorSpaceGroupBox->setChecked(true);
    // Captures the current checked states: denoise off, colour space on, align on, white balance
    // off.
    w->rememberGroupboxStates();
    w->disableAllGroupboxStates();
    EXPECT_FALSE(w->m_pColorSpaceGroupBox->isChecked());
    w->m_pDeGhostGroupBox->setChecked(true);
    // The DeGhost check made after disableAllGroupboxStates is overwritten: recover restores
    // exactly the remembered states.
    w->recoverGroupboxStates();
    EXPECT_TRUE(w->m_pColorSpaceGroupBox->isChecked());
    EXPECT_TRUE(w->m_pAlignGroupBox->isChecked());
    EXPECT_FALSE(w->m_pDeGhostGroupBox->isChecked());
    EXPECT_FALSE(w->m_pWhiteBalanceGroupBox->isChecked());

    // Restore defaults: everything back, panorama and show-again untouched.
    w->m_pPanoramaCheckBox->setChecked(true);
    w->m_pShowAgainCheckBox->setChecked(true);
    w->m_pColorSpaceComboBox->setCurrentIndex(7);
    w->m_pScaleSpinBox->setValue(50);
    w->defaultClicked();
    EXPECT_FALSE(w->m_pColorSpaceGroupBox->isChecked());
    // Index 1 is the Adobe RGB entry that the defaults test found selected.
    EXPECT_EQ(w->m_pColorSpaceComboBox->currentIndex(), 1);
    EXPECT_EQ(w->m_pScaleSpinBox->value(), 100.0);
    EXPECT_EQ(w->GetAlignQualityByCheckdState(), 1);
    EXPECT_TRUE(w->m_pPanoramaCheckBox->isChecked());
    EXPECT_TRUE(w->m_pShowAgainCheckBox->isChecked());
}

// A show-again INI that is no file reads as a missing one (the box is
// checked): nothing waits for a writer.
TEST_F(RawDevelopmentTest, ShowAgainFileThatIsNoFileReadsAsMissing)
{
    HDRRAWDevelopmentWindow* w = m_pWindow;
    const QString path = HDRRAWDevelopmentWindow::ShowAgainPath();
    // The folder has to exist before PlaceNotAFile can put an object at the INI path.
    lumivex::platform::ensureFolder(QFileInfo(path).absolutePath());
    for (const ENotAFile kind : NotAFileKinds()) {
        SCOPED_TRACE(NotAFileName(kind));
        // Starting unchecked means a true result can only come from ShowAgainFromSettings.
        w->m_pShowAgainCheckBox->setChecked(false);
        ASSERT_TRUE(PlaceNotAFile(path, kind));
        // Run through ReadsInChild, the read must give true, the same as for a missing file.
        EXPECT_TRUE(ReadsInChild([&] {
            w->ShowAgainFromSettings();
            return w->IsShowAgainChecked();
        }));
        // Removed before the next kind, so each kind is placed at an empty path.
        RemoveNotAFile(path);
    }
}

TEST_F(RawDevelopmentTest, ShowAgainConfirmAndInfoText)
{
    HDRRAWDevelopmentWindow* w = m_pWindow;
    // One click turns the box on and writes true to the INI at once.
    w->m_pShowAgainCheckBox->click();
    EXPECT_TRUE(QSettings(HDRRAWDevelopmentWindow::ShowAgainPath(), QSettings::IniFormat)
                    .value(QStringLiteral("rawdevshowagain"))
                    .toBool());
    // A missing file checks the box.
    QFile::remove(HDRRAWDevelopmentWindow::ShowAgainPath());
    w->ShowAgainFromSettings();
    EXPECT_TRUE(w->IsShowAgainChecked());

    // Confirming takes the panorama switch into the engine.
    for (int mode : {0, 1, 2}) {
        MP_UI_SetPainterPanoramaMode(mode);
        w->show();
        EXPECT_EQ(w->m_pPanoramaCheckBox->isChecked(), mode == 1);
        // A new counter on each pass, so each count covers a single confirm.
        SignalCounter closed(w, &HDRRAWDevelopmentWindow::closed);
        w->m_pConfirmButton->click();
        EXPECT_EQ(MP_UI_GetPainterPanoramaMode(), mode == 1 ? 1 : 0);
        EXPECT_EQ(closed.count(), 1);
    }
    // After the three confirms the fixture's host holds 3 in m_iPanoramaAction.
    EXPECT_EQ(m_Host.m_iPanoramaAction, 3);
}

} // namespace

namespace {

// Keeps the last text it was given and ignores visibility, so the test can read back what the
// window wrote.
class FakeInfoDock : public IInfoDock {
public:
    QString InfoHtml() const override { return m_strText; }
    void SetInfoDockVisible(bool) override {}
    void UpdateText(const QString& html) override { m_strText = html; }
    QString m_strText;
};

// On show the dock gets the window's help text; on close it gets back whatever it held before that
// opening. Two openings with different text show that the saved text is not left over from the
// first one.
TEST_F(RawDevelopmentTest, InfoDockGetsItsTextBackAfterEachOpening)
{
    FakeInfoDock dock;
    ToolkitSeams::SetInfoDock(&dock);
    for (const char* before : {"first", "second"}) {
        dock.UpdateText(QLatin1String(before));
        m_pWindow->show();
        EXPECT_EQ(dock.m_strText, QStringLiteral("HDRRAWDevelopmentWindow lumivex TopicHDRRAWDevelopmentWindow lumivex"));
        m_pWindow->close();
        EXPECT_EQ(dock.m_strText, QLatin1String(before));
    }
    // Cleared before the local dock goes out of scope.
    ToolkitSeams::SetInfoDock(nullptr);
}

} // namespace
