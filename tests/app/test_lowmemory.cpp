// The photographer's road run short of memory: each step of it (a
// photograph or a series opened, the full-size chain, an undo point, the
// result saved in every format, the project saved and opened) runs with the
// address space held to a little above what the program has, at a range of
// rooms so that each of the step's large allocations in turn is the one that
// fails. The step must end (no crash, no abort, no hang), the files on the
// disk must be the old ones or whole new ones, and the window must go on
// working once memory is there again. The batch, short of memory, writes
// whole files or none and says why it left a photograph out.

#include "flowfixture.h"
#include "lowmemory.h"

#include "app/windowfactory.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/postprocessing/postprocessing.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <FreeImage.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class LowMemoryFlowTest : public WindowFlowTest {
protected:
    void SetUp() override
    {
        WindowFlowTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's own allocator needs address space beyond any
        // limit these steps set: its child processes die in the sanitizer.
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#endif
    }
    // A photograph of w x h in 8 bits (JPEG, PNG, TIFF) or 16 bits (TIFF).
    QString photograph(const QString& name, int w, int h, int bits = 8, int shift = 0)
    {
        FIBITMAP* b = bits == 16 ? FreeImage_AllocateT(FIT_RGB16, w, h) : FreeImage_Allocate(w, h, 24);
        for (int y = 0; y < h; ++y) {
            BYTE* line = FreeImage_GetScanLine(b, y);
            for (int x = 0; x < w; ++x) {
                const unsigned r = 60 + (x * 7 + y * 3 + shift) % 150, g = 80 + ((x ^ y) + shift) % 120,
                               bl = 40 + (x + shift) % 170;
                if (bits == 16) {
                    auto* p = reinterpret_cast<FIRGB16*>(line) + x;
                    p->red = WORD(r * 257);
                    p->green = WORD(g * 257);
                    p->blue = WORD(bl * 257);
                } else {
                    line[x * 3 + FI_RGBA_RED] = BYTE(r);
                    line[x * 3 + FI_RGBA_GREEN] = BYTE(g);
                    line[x * 3 + FI_RGBA_BLUE] = BYTE(bl);
                }
            }
        }
        const QString path = m_Dir.filePath(name);
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(name.toLatin1().constData());
        EXPECT_TRUE(FreeImage_Save(fif, b, QFile::encodeName(path).constData(), fif == FIF_JPEG ? 90 : 0));
        FreeImage_Unload(b);
        return path;
    }
    static QByteArray readBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    // Whether a file reads back as a whole picture.
    static bool wholeImage(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData());
        if (fif == FIF_UNKNOWN)
            return false;
        FIBITMAP* b = FreeImage_Load(fif, name.constData());
        const bool whole = b && FreeImage_GetWidth(b) > 0 && FreeImage_GetHeight(b) > 0;
        if (b)
            FreeImage_Unload(b);
        return whole;
    }
    static void pick(HDRPresetsDockWidget* dock, int index)
    {
        clickTile(dock, index);
        settle();
    }
};

} // namespace

// Each step of the road at rooms from none to enough: it ends by itself,
// says when it could not be done, leaves on the disk the old file or a whole
// new one, and the window works on once memory is there again (the picture
// there, or, where a new photograph could not be opened, the next opening
// succeeds), its result saved whole.
TEST_F(LowMemoryFlowTest, EveryStepShortOfMemoryEndsCleanlyAndTheWindowWorksOn)
{
    _gui::SetModalHook([](QWidget* w) {
        if (auto* window = qobject_cast<HDRProgressWindow*>(w)) {
            // an error waits for the photographer
            window->GetContinueButton()->click();
            return int(QDialog::Accepted);
        }
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        return int(QDialog::Rejected);
    });
    const QString first = photograph(QStringLiteral("first.png"), 900, 600);
    const QString jpeg = photograph(QStringLiteral("second.jpg"), 1200, 800, 8, 5);
    const QString tiff16 = photograph(QStringLiteral("third.tif"), 1200, 800, 16, 9);
    QStringList series;
    for (int i = 0; i < 3; ++i)
        series << photograph(QStringLiteral("s%1.tif").arg(i), 1000, 700, 8, i * 40);

    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    const QString project = m_Dir.filePath(QStringLiteral("shoot"));
    window.m_ProjectDialogHook = [&project](bool) { return project; };
    window.InterpretReceivedMessage(first);
    // (a message that comes while an operation runs is taken a moment later)
    for (int i = 0; i < 200 && !window.m_pExposureSeries; ++i) {
        QThread::msleep(10);
        settle();
    }
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    ASSERT_GT(presets->m_PresetGroupBoxes.size(), 2);
    pick(presets, 2);
    ASSERT_TRUE(window.saveProjectAs());
    const QString projectFile = window.m_sProjectPath;
    const QByteArray oldProject = readBytes(projectFile);
    // An old result under each name a save below replaces.
    const QByteArray oldResult = readBytes(photograph(QStringLiteral("old.png"), 40, 30));
    ASSERT_FALSE(oldResult.isEmpty());

    struct SStep {
        const char* name;
        std::function<void()> run;
        QString file; // the file the step writes over an old one
    };
    const auto saveTo = [&](const char* name) {
        const QString path = m_Dir.filePath(QLatin1String(name));
        return SStep{name, [&window, path] { window.saveResultImage(path); }, path};
    };
    const std::vector<SStep> steps = {
        {"JPEG opened", [&] { window.InterpretReceivedMessage(jpeg); }, {}},
        {"16-bit TIFF opened", [&] { window.InterpretReceivedMessage(tiff16); }, {}},
        {"series of three opened", [&] { window.loadExposureLatitude(series); }, {}},
        {"full-size chain", [&] { window.TogglePreviewMode(); }, {}},
        {"undo point", [&] { window.setUndo(); }, {}},
        {"project saved", [&] { window.saveProject(); }, projectFile},
        {"project opened", [&] { window.openProject(projectFile); }, {}},
        saveTo("r8.tif"),
        saveTo("r8.jpg"),
        saveTo("r16.tiff"),
        saveTo("r16.png"),
        saveTo("r32.exr"),
        saveTo("r32.pfm"),
    };
    for (const SStep& step : steps) {
        for (const size_t room : {size_t(0), size_t(2) << 20, size_t(6) << 20, size_t(12) << 20}) {
            SCOPED_TRACE(testing::Message() << step.name << " with " << (room >> 20) << " MB of room");
            const QByteArray old = step.file == projectFile ? oldProject : oldResult;
            if (!step.file.isEmpty() && step.file != projectFile)
                ASSERT_TRUE(writeBytes(step.file, old));
            const SShortOfMemory end = RunShortOfMemory(
                room, {}, [&] {
                    step.run();
                    settle();
                },
                [&] {
                    // The file written over: the old bytes or a whole new file.
                    if (!step.file.isEmpty()) {
                        const QByteArray now = readBytes(step.file);
                        if (now != old) {
                            if (step.file == projectFile) {
                                window.openProject(projectFile);
                                settle();
                                if (!window.m_pExposureSeries || window.m_sProjectPath != projectFile)
                                    return 10;
                            } else if (!wholeImage(step.file)) {
                                return 11;
                            }
                        }
                    }
                    if (!window.m_pExposureSeries) {
                        // A photograph that could not be opened: the next try opens it.
                        window.InterpretReceivedMessage(jpeg);
                        settle();
                    }
                    int w = 0, h = 0;
                    if (!window.m_pExposureSeries || !window.GetActualResultBuffer(&w, &h))
                        return 12;
                    const QString after = m_Dir.filePath(QStringLiteral("after.tif"));
                    if (!window.saveResultImage(after) || !wholeImage(after))
                        return 13;
                    // An undo point the window offers brings its picture back.
                    if (window.getUndoAct->isEnabled()) {
                        window.getUndo();
                        settle();
                        if (!window.m_pExposureSeries || !window.GetActualResultBuffer(&w, &h))
                            return 14;
                    }
                    return 0;
                });
            EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
        }
    }
    window.clearUndo();
}

// A batch of two photographs short of memory: it ends by itself, writes each
// result whole or not at all, says so for those it could not do, and runs
// through once memory is there again.
TEST_F(LowMemoryFlowTest, ABatchShortOfMemoryWritesWholeFilesOrNone)
{
    const QStringList photos = {photograph(QStringLiteral("a.png"), 700, 520), photograph(QStringLiteral("b.jpg"), 640, 560, 8, 7)};
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.InterpretReceivedMessage(photos[0]);
    settle();
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    pick(presets, 2);
    CPostProcessing* chain = presets->m_PresetGroupBoxes[2]->m_pPostProcessing;
    auto* hdrDock = dynamic_cast<HDROperatorDockWidget*>(window.m_pHDROperatorDock);
    ASSERT_NE(hdrDock, nullptr);

    // .tif and .tiff through the overlapped run, .exr one at a time.
    for (const char* extension : {".tif", ".tiff", ".exr"}) {
        const QString target = m_Dir.filePath(QStringLiteral("batch%1").arg(QLatin1String(extension)));
        ASSERT_TRUE(QDir().mkpath(target));
        SBatchRunSettings settings = BatchSettingsOfTheWindow(hdrDock, chain, target, QLatin1String(extension));
        QVector<SBatchJob> jobs;
        for (const QString& photo : photos) {
            SBatchJob job;
            job.bChecked = true;
            job.strTitle = QFileInfo(photo).baseName();
            SExposure file;
            file.m_strFilePath = photo;
            job.vecFiles.append(file);
            jobs.append(job);
        }
        int errors = 0;
        const auto run = [&] {
            ErrorKeepingReporter reporter;
            std::atomic<bool> cancel{false};
            CBatchRunner runner(settings, reporter, cancel);
            int written = -1;
            std::unique_ptr<QThread> t(QThread::create([&] { written = runner.Run(jobs); }));
            t->start();
            while (!t->wait(10))
                QCoreApplication::processEvents();
            errors = int(reporter.errors.size());
            for (const QString& e : reporter.errors)
                std::printf("batch error: %s\n", e.toUtf8().constData());
            return written;
        };
        // The load keeps a reserve of some 300 MB for its start: rooms below
        // and above it.
        for (const size_t room : {size_t(0), size_t(5) << 20, size_t(40) << 20, size_t(310) << 20,
                                  size_t(320) << 20, size_t(330) << 20, size_t(345) << 20}) {
            SCOPED_TRACE(testing::Message() << extension << " with " << (room >> 20) << " MB of room");
            QDir(target).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(target));
            int written = 0;
            const SShortOfMemory end = RunShortOfMemory(
                room, {}, [&] { written = run(); },
                [&] {
                    const QStringList files = QDir(target).entryList(QDir::Files);
                    int whole = 0;
                    for (const QString& f : files)
                        whole += wholeImage(target + QLatin1Char('/') + f) ? 1 : 0;
                    if (whole != files.size())
                        return 20; // a damaged or half file
                    if (written > 0 && whole != written)
                        return 21;
                    if (written < 2 && errors == 0)
                        return 23; // a photograph left out without an error that says why
                    QDir(target).removeRecursively();
                    QDir().mkpath(target);
                    return run() == 2 ? 0 : 22;
                });
            EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
        }
    }
}
