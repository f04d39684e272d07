// The exposure dock of the HDR stage as a photographer uses it: the sliders
// of the photograph's panel moved by hand, then undo points and projects.

#include "mainwindowfixture.h"

#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/tools/hdrexposuredockwidget.h"

#include <QImage>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

class DockFactory : public IWindowFactory {
public:
    IOptionsWindow* CreateOptionsWindow(QWidget*) override { return nullptr; }
    IStyleColorDialog* CreateStyleSelectWindow(QWidget*) override { return nullptr; }
    IExposureSeriesDock* CreateExposureSeriesDock(QWidget* parent) override
    {
        return dock = new HDRExposureDockWidget(QStringLiteral("Belichtungsreihe"), parent);
    }
    HDRExposureDockWidget* dock = nullptr;
};

class ExposureDockTest : public MainWindowUiTest {
protected:
    void SetUp() override
    {
        MainWindowUiTest::SetUp();
        HDRPresetTimerStopHelper::m_uiRefCnt = 0;
        ASSERT_TRUE(m_Dir.isValid());
        window = std::make_unique<HDRMainWindow>(0, QString(), &factory);
    }
    void TearDown() override
    {
        window.reset();
        MainWindowUiTest::TearDown();
    }
    QString photo(const QString& name, int w = 640, int h = 520)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb(x * 255 / w, (x + y) & 255, 90));
        const QString path = m_Dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    HDRExposureGroupBox* panel() const { return factory.dock->m_pExposureGroupBox; }
    // Types a value into a slider's number field, as the photographer does.
    static void type(HDRSlider* slider, int value) { slider->GetSpinBox()->setValue(value); }

    DockFactory factory;
    std::unique_ptr<HDRMainWindow> window;
    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(ExposureDockTest, SlidersChangeThePhotographAndTheResult)
{
    window->InterpretReceivedMessage(photo(QStringLiteral("dock.png")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    window->editExposureLatitude();
    CExposure* exposure = window->m_pExposureSeries->m_vExposures.first();
    ASSERT_EQ(panel()->m_pExposure, exposure);
    const float loaded = exposure->m_fAvgLuminance;

    type(panel()->m_pExposureValueSlider, 40);
    EXPECT_NEAR(exposure->m_fExposureValue, 0.7f, 1e-6);
    EXPECT_GT(exposure->m_fAvgLuminance, loaded);
    type(panel()->m_pExposureValueSlider, 0);
    EXPECT_NEAR(exposure->m_fExposureValue, 0.5f, 1e-6);
    type(panel()->m_pGlobalWeightSlider, 20);
    EXPECT_NEAR(exposure->m_fGlobalWeight, 0.2f, 1e-6);

    // The only photograph cannot be switched off.
    panel()->activateClicked(false);
    EXPECT_TRUE(exposure->m_bActive);
    EXPECT_TRUE(panel()->isChecked());

    // A new document empties the panel; its sliders are set back without
    // reaching the photograph that went with the old one.
    ASSERT_TRUE(window->newProject());
    EXPECT_EQ(panel()->m_pExposure, nullptr);
    type(panel()->m_pGlobalWeightSlider, 80);
    type(panel()->m_pExposureValueSlider, -30);
}
