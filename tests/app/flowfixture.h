#pragma once
// The fixture of the tests that follow a photographer's work through the
// real main window: every dialog is answered by the test (else rejected),
// closing a project never asks, and the test has a folder of its own.

#include "appfixture.h"

#include "document/files/batchjob.h"
#include "document/files/resultsaveformat.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/core/tables.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/modalhook.h"

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstring>
#include <limits>
#include <memory>

// A batch run's reporter that keeps its error lines.
class ErrorKeepingReporter : public IBatchRunReporter {
public:
    void Message(const QString& text, unsigned type) override
    {
        if (type == 2)
            errors << text;
    }
    void Fraction(float) override {}
    void BoxDone(quint32) override {}
    QStringList errors;
};

// The batch's settings as the batch window hands them to its worker: the
// HDR dock's kernel and values, a private copy of the chain, results of
// `extension` into `target`.
inline SBatchRunSettings BatchSettingsOfTheWindow(HDROperatorDockWidget* hdrDock, CPostProcessing* chain,
                                                  const QString& target, const QString& extension)
{
    SBatchRunSettings settings;
    settings.strTargetFolder = target;
    settings.strExtension = extension;
    settings.strKernelName = hdrDock->GetKernelName();
    float values[10][256];
    hdrDock->GetParameterValues(values);
    std::memcpy(settings.vecParameterValues.data(), values, sizeof(values));
    chain->SetProcessData();
    settings.pChain = std::make_shared<CPostProcessing>(*chain);
    settings.pChain->SetAccordingExposureSeries(nullptr);
    return settings;
}

class WindowFlowTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MP_fillLookupTables();
        HDRPresetTimerStopHelper::m_uiRefCnt = 0;
        ASSERT_TRUE(m_Dir.isValid());
        _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
        MP_UI_SetAskForSaveProjectMode(0);
    }
    void TearDown() override
    {
        QFile::remove(ResultSaveFormat::IniPath()); // the remembered dialog folder
        AppTest::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // A click on a preset tile's picture, as the photographer picks a preset
    // (the caller lets the window settle after it).
    static void clickTile(HDRPresetsDockWidget* dock, int index)
    {
        QLabel* label = dock->m_PresetGroupBoxes[index]->m_pLabel;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
    }
    // The chain's first slider (the first operator's second parameter) moved
    // to the other side of its range and the chain applied, as the
    // photographer drags it on the chosen preset: the value it got (NaN, and
    // a failure, for a chain without it).
    static float moveSlider(HDRMainWindow& window, CPostProcessing* chain)
    {
        if (!chain || chain->m_vecOperators.isEmpty() || chain->m_vecOperators[0].parameters.size() < 2) {
            ADD_FAILURE() << "the chain has no slider to move";
            return std::numeric_limits<float>::quiet_NaN();
        }
        float& slider = chain->m_vecOperators[0].parameters[1].pfValues[0];
        slider = slider < 0.5f ? 0.9f : 0.1f;
        chain->m_bChanged = true;
        window.updateCurrentPostProcessing();
        settle();
        return slider;
    }
    // A photograph of w x h pixels with detail in every channel, saved as
    // wide.png in the test's folder: its path.
    QString widePhoto(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb((x * 3 + y) % 256, (x ^ y) % 200 + 30, (y * 5) % 240));
        const QString photo = m_Dir.filePath(QStringLiteral("wide.png"));
        EXPECT_TRUE(image.save(photo));
        return photo;
    }
    QTemporaryDir m_Dir;
};
