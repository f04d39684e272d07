// The batch against the photographer's own way: a photograph opened, a preset
// applied and the result saved, in each format the batch writes, gives the
// same file bytes as the batch run with that preset.

#include "flowfixture.h"

#include "app/windowfactory.h"
#include "document/documentseams.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/files/resultsaveformat.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/core/tables.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/mainwindow/resultsaveflow.h"
#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The document's settings as the batch window hands them to its worker.
class RawSnapshot : public IRawDevelopmentSource {
public:
    explicit RawSnapshot(const SRawDevelopmentSettings& s) : m_Settings(s) {}
    SRawDevelopmentSettings GetRawDevelopmentSettings() const override { return m_Settings; }
    SRawDevelopmentSettings m_Settings;
};

class SigmoidSnapshot : public ISigmoidSource {
public:
    explicit SigmoidSnapshot(float v) : m_fValue(v) {}
    float GetSigmoidValue() const override { return m_fValue; }
    float m_fValue;
};

// The run on a worker thread, as in the batch window.
int RunOnWorker(CBatchRunner& runner, const QVector<SBatchJob>& jobs)
{
    const SDocumentSettings snapshot = CDocumentSettings::Snapshot();
    RawSnapshot raw(snapshot.raw);
    SigmoidSnapshot sigmoid(snapshot.fSigmoid);
    IRawDevelopmentSource* oldRaw = CDocumentSettings::SetRawDevelopmentSource(&raw);
    ISigmoidSource* oldSigmoid = CDocumentSettings::SetSigmoidSource(&sigmoid);
    int written = -1;
    std::unique_ptr<QThread> t(QThread::create([&] { written = runner.Run(jobs); }));
    t->start();
    while (!t->wait(10))
        QCoreApplication::processEvents();
    CDocumentSettings::SetRawDevelopmentSource(oldRaw);
    CDocumentSettings::SetSigmoidSource(oldSigmoid);
    return written;
}

class BatchFlowTest : public WindowFlowTest {
protected:
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// An operator of the catalogue with the photographer's values.
SOperator Operator(const CPPOperatorCatalogue& catalogue, const char* kernel, float value)
{
    SOperator op = catalogue.MakeOperator(catalogue.IndexOfId(PP_OperatorId(QLatin1String(kernel))));
    for (SParameter& p : op.parameters)
        if (p.eType == ePTSlider)
            p.pfValues[0] = std::clamp(p.pfValues[0] + value, 0.0f, 1.0f);
    return op;
}

} // namespace

TEST_F(BatchFlowTest, ABatchRunWritesTheBytesOfAnInteractiveSave)
{
    // A photograph large enough for the batch (more than 499 pixels a side).
    QImage image(640, 520, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, y < 300 ? qRgb(90 + y / 4, 140 + y / 5, 230 - y / 3)
                                         : qRgb(60 + (x * 7 + y * 3) % 50, 80 + (x ^ y) % 40, 40 + x % 30));
    const QString photo = m_Dir.filePath(QStringLiteral("harbour.png"));
    ASSERT_TRUE(image.save(photo));

    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    settle();
    // The preset: a chain of operators that draw no random pattern (the batch
    // gives every photograph a seed of its own).
    CPPOperatorCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load());
    HDRPresetGroupBox* tile = presets->m_PresetGroupBoxes[2];
    CPostProcessing* chain = tile->m_pPostProcessing;
    chain->m_vecOperators.clear();
    for (const char* kernel : {"MP_calcPixelTMmeanlog", "MP_calcPixelLightShadow", "MP_calcPixelColorTemperature",
                               "MP_calcPixelHueShift", "MP_calcPixelSharpen"})
        chain->m_vecOperators.append(Operator(catalogue, kernel, 0.0437f));
    QLabel* label = tile->m_pLabel;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    settle();
    ASSERT_EQ(presets->LastSelectedPresetGroupBox(), tile);
    if (window.IsPreviewMode())
        window.TogglePreviewMode(); // the full-size result, as the batch computes it
    chain->m_bChanged = true;
    window.updateCurrentPostProcessing();
    settle();

    auto* hdrDock = dynamic_cast<HDROperatorDockWidget*>(window.m_pHDROperatorDock);
    ASSERT_NE(hdrDock, nullptr);
    for (const char* extension : {".tiff", ".jpg", ".png", ".tif"}) {
        SCOPED_TRACE(extension);
        const QString interactive = m_Dir.filePath(QStringLiteral("interactive%1").arg(QLatin1String(extension)));
        ASSERT_TRUE(window.saveResultImage(interactive));

        // The batch as its window starts it, with a private copy of the chain.
        const QString target = m_Dir.filePath(QStringLiteral("batch%1").arg(QLatin1String(extension)));
        ASSERT_TRUE(QDir().mkpath(target));
        SBatchRunSettings settings = BatchSettingsOfTheWindow(hdrDock, chain, target, QLatin1String(extension));
        SBatchJob job;
        job.bChecked = true;
        job.strTitle = QStringLiteral("harbour");
        SExposure file;
        file.m_strFilePath = photo;
        job.vecFiles.append(file);
        ErrorKeepingReporter reporter;
        std::atomic<bool> cancel{false};
        CBatchRunner runner(settings, reporter, cancel);
        ASSERT_EQ(RunOnWorker(runner, {job}), 1) << reporter.errors.join(QLatin1Char('\n')).toStdString();
        const QStringList written = QDir(target).entryList(QDir::Files);
        ASSERT_EQ(written.size(), 1);
        const QByteArray batch = bytes(target + QLatin1Char('/') + written.first());
        const QByteArray mine = bytes(interactive);
        EXPECT_FALSE(mine.isEmpty());
        EXPECT_TRUE(batch == mine) << "batch " << batch.size() << " bytes, interactive " << mine.size() << " bytes";

        // The batch's chain buffer took the place of the window's: show the
        // window's result again before the next interactive save.
        chain->m_bChanged = true;
        window.updateCurrentPostProcessing();
        settle();
    }
    window.clearUndo();
}

TEST_F(BatchFlowTest, ASaveFromThePreviewComputesOnlyWhatTheFileNeedsAtFullSize)
{
    // A photograph whose preview is smaller than itself.
    const QString photo = widePhoto(2400, 1600);

    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(photo);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    settle();
    clickTile(presets, 1);
    settle();
    ASSERT_NE(window.m_pPostProcessing, nullptr);
    ASSERT_TRUE(window.IsPreviewMode());
    ASSERT_LT(window.PreviewScalingFactor(), 1.0f);
    const QSize shown = window.m_PreviewPixmap.size();

    // The full-size result as the preview-mode switch computes it.
    window.TogglePreviewMode();
    int w = 0, h = 0;
    const unsigned short* full = window.GetActualResultBuffer(&w, &h);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(QSize(w, h), QSize(2400, 1600));
    const std::vector<unsigned short> expected(full, full + size_t(w) * size_t(h) * 3);
    window.TogglePreviewMode();
    settle();
    ASSERT_EQ(window.m_PreviewPixmap.size(), shown);

    // The save recalculated at full size: the file gets the same samples,
    // and no picture of the full size is made for it.
    _gui::SetModalHook([](QWidget* prompt) {
        auto* box = qobject_cast<HDRMessageBox*>(prompt);
        if (!box) {
            ADD_FAILURE() << "unexpected prompt";
            return int(QDialog::Rejected);
        }
        box->GetYesButton()->click();
        return 0;
    });
    CResultSaveFlow save(window);
    QSize shownAtWrite;
    int progressWindows = 0;
    std::vector<unsigned short> written;
    save.SetWriter([&](const QString&, const uint16_t* rgb48, int, bool, int width, int height, const QString&,
                       const SCropData*) {
        shownAtWrite = window.m_PreviewPixmap.size();
        QCoreApplication::processEvents();
        for (QWidget* widget : QApplication::topLevelWidgets())
            progressWindows += qobject_cast<HDRProgressWindow*>(widget) && widget->isVisible() ? 1 : 0;
        if (rgb48)
            written.assign(rgb48, rgb48 + size_t(width) * size_t(height) * 3);
        return true;
    });
    EXPECT_TRUE(save.saveResultImage(m_Dir.filePath(QStringLiteral("full.tif"))));
    EXPECT_EQ(shownAtWrite, shown);
    EXPECT_EQ(progressWindows, 1); // the save's one window, shown from the answer on
    EXPECT_TRUE(written == expected) << "the written samples differ from the full-size result";
    // Back in the preview, which shows the preview-size result again.
    EXPECT_TRUE(window.IsPreviewMode());
    EXPECT_EQ(window.m_PreviewPixmap.size(), shown);
}
