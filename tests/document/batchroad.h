#pragma once
// For tests that take photographs the photographer's whole road without a
// window: a reporter that keeps what the batch told it, one photograph opened
// as a series at full size, a batch run on a thread of its own while the
// test's event loop turns, and a fixture with the lookup tables filled and a
// folder to write in.

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/files/resultimagewriter.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace batchroad {


// Keeps every message of a batch run with its type.
class MessageReporter : public IBatchRunReporter {
public:
    void Message(const QString& text, unsigned type) override { m_Messages.append({text, type}); }
    void Fraction(float) override {}
    void BoxDone(quint32) override {}
    // The texts of the messages of one type, in the order they came.
    QStringList Texts(unsigned type) const
    {
        QStringList l;
        for (const auto& m : m_Messages)
            if (m.second == type)
                l << m.first;
        return l;
    }
    QVector<QPair<QString, unsigned>> m_Messages;
};

// The photograph `file` as the series' one exposure at full size, fused as
// the HDR stage does by default.
inline void OpenAtFullSize(CExposureSeries& series, const QString& file)
{
    series.m_strKernelName = QStringLiteral("MP_calcHDRfusion");
    series.m_pfParameterValues[0][0] = 0.5f;
    series.m_pfParameterValues[1][0] = 0.5f;
    QVector<SExposure> records(1);
    records[0].m_strFilePath = file;
    CDocumentSettings::SetPreviewMode(false);
    series.AddSeries(records);
}

// A checked job in box 0 whose one exposure is `file`.
inline SBatchJob OneFileJob(const QString& file, const QString& title)
{
    SBatchJob job;
    job.uiBox = 0;
    job.bChecked = true;
    job.strTitle = title;
    SExposure r;
    r.m_strFilePath = file;
    job.vecFiles.append(r);
    return job;
}

// Runs the jobs on a thread of their own while this thread's events are
// handled, as the batch window does; what Run returns.
inline int RunOnThread(CBatchRunner& runner, const QVector<SBatchJob>& jobs)
{
    int written = -1;
    std::unique_ptr<QThread> t(QThread::create([&] { written = runner.Run(jobs); }));
    t->start();
    while (!t->wait(10))
        QCoreApplication::processEvents();
    return written;
}

// The batch picks its runner by the result's format: a float result (".pfm",
// ".exr", ".hdr", ".tif32") is computed and written one series after the
// other, an 8- or 16-bit one overlapped (the next series decoded ahead, the
// last result written behind). A test of both runners takes each through a
// format of its own.
inline bool WrittenOverlapped(const QString& ext)
{
    return ResultImageWriter::FillForFormat(ResultImageWriter::FormatForPath(QStringLiteral("x") + ext).eFormat) !=
           ResultImageWriter::EFill::Zero;
}

// The formats of a test of both runners: a float one (one series after the
// other), then `overlappedExt`.
inline QStringList BothRunners(const QString& overlappedExt) { return {QStringLiteral(".pfm"), overlappedExt}; }

// A trace naming the runner a batch of `ext` results takes.
inline std::string RunnerTrace(const QString& ext)
{
    return (WrittenOverlapped(ext) ? "overlapped, " : "one after the other, ") + ext.toStdString();
}

// One batch series of `file` fused as the HDR stage does by default,
// finished by `chain` and written into `out` as `ext`: the written path, or
// empty.
inline QString RunOneFile(const QString& file, const std::shared_ptr<CPostProcessing>& chain, const QString& ext,
                          const QString& out, IBatchRunReporter& rep)
{
    QDir().mkpath(out);
    SBatchRunSettings s;
    s.strTargetFolder = out;
    s.strExtension = ext;
    s.strKernelName = QStringLiteral("MP_calcHDRfusion");
    s.vecParameterValues[0] = 0.5f;
    s.vecParameterValues[256] = 0.5f;
    s.pChain = chain;
    std::atomic<bool> cancel{false};
    CBatchRunner runner(s, rep, cancel);
    const int written =
        RunOnThread(runner, {OneFileJob(file, BatchFiles::TitleFromFileName(QFileInfo(file).fileName()))});
    return written == 1 && !runner.m_lstWritten.isEmpty() ? runner.m_lstWritten.first() : QString();
}

// The save time every result of a road test states, so that two runs write
// the same bytes.
inline QDateTime RoadSaveTime() { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); }

// A test that opens, develops and writes photographs in a folder of its
// own, at full size; the lookup tables filled as the program's start does.
class RoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MP_ResetSettingsToInitial();
        MP_UI_SetIdealThreadCount(4);
        static const bool tablesFilled = (MP_fillLookupTables(), true); // the program's start fills them
        (void)tablesFilled;
        m_bPreviewModeBefore = CDocumentSettings::PreviewMode();
        ASSERT_TRUE(m_Dir.isValid());
        CDocumentSettings::SetPreviewMode(true);
        ResultImageWriter::SetSaveTimeForTesting(RoadSaveTime());
    }
    void TearDown() override
    {
        // The suite's other tests find the preview flag as it was.
        CDocumentSettings::SetPreviewMode(m_bPreviewModeBefore);
        ResultImageWriter::SetSaveTimeForTesting(QDateTime());
        MP_ResetSettingsToInitial();
        MP_UI_SetIdealThreadCount(4);
    }
    QTemporaryDir m_Dir;

private:
    bool m_bPreviewModeBefore = false;
};

} // namespace batchroad
