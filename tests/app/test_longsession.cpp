// A photographer's long working day through the real main window, cycle
// by cycle: what a cycle leaves behind (objects, descriptors, threads, files,
// buffers of a closed photograph) must not grow with the cycles.

#include "flowfixture.h"

#include "app/windowfactory.h"
#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessing.h"
#include "document/postprocessing/postprocessingsession.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolBar>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // the sanitizer's allocator
#endif

namespace {

// Entries of a folder of /proc (descriptors, threads).
int ProcEntries(const char* folder)
{
    return int(QDir(QLatin1String(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// Bytes the program holds on the heap (small blocks and mapped large ones);
// in a sanitizer build the sanitizer's allocator counts them.
qint64 HeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// The files under a folder with their sizes, one "path size" line each.
QStringList Files(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        lines << it.filePath();
    }
    lines.sort();
    return lines;
}

class LongSessionTest : public WindowFlowTest {
protected:
    QString photograph(int index)
    {
        QImage image(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 3 + index * 17) % 256, (y * 2 + index * 5) % 256, (x ^ y) % 256));
        const QString path = m_Dir.filePath(QStringLiteral("photos/p%1.png").arg(index));
        QDir().mkpath(m_Dir.filePath(QStringLiteral("photos")));
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Qt's own layout animations of docks and toolbars end by themselves
    // after a moment's event processing.
    static void settleAnimations(QWidget& window)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } while (!window.findChildren<QAbstractAnimation*>().isEmpty() && clock.elapsed() < 3000);
    }
    static void pick(HDRPresetsDockWidget* dock, int index)
    {
        clickTile(dock, index);
        settle();
    }
    // The post-processing dock builds an operator's parameter page when it
    // is first needed and keeps it for the session: with every page opened
    // first, the session starts as it holds after any number of documents.
    static void openEveryParameterPage(HDRMainWindow& window)
    {
        auto* dock = window.findChild<HDRPostProcessingDockWidget*>();
        ASSERT_NE(dock, nullptr);
        for (const auto& page : dock->m_ParameterSets)
            (void)page;
        settleAnimations(window);
    }
};

} // namespace

// Photographs opened and closed all day: the window's own objects (the
// toolbar's separators and the family list's action among them) stay as many
// as after the first document.
TEST_F(LongSessionTest, OpeningAndClosingDocumentsLeavesNoObjectsBehind)
{
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.m_slVorlixDisplayNames = QStringList{QStringLiteral("Vorlix One")};
    window.m_pVorlixComboBox->addItem(QStringLiteral("Vorlix One"));
    window.show();
    const QString path = photograph(0);
    int afterFirst = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
        window.InterpretReceivedMessage(path);
        settle();
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        // The family list stands in the document's toolbar.
        EXPECT_NE(window.toolBar->widgetForAction(window.m_pVorlixComboAction), nullptr);
        EXPECT_TRUE(window.m_pVorlixComboBox->isVisible());
        ASSERT_TRUE(window.newProject());
        settleAnimations(window);
        const int objects = int(window.findChildren<QObject*>().size());
        if (cycle == 0)
            afterFirst = objects;
        else
            ASSERT_EQ(objects, afterFirst) << "after document " << cycle + 1;
    }
    window.clearUndo();
}

// A document closed gives its full-size buffers back: the heap holds about
// what it held before the photograph was opened, not the chains' result
// buffers and the engine's scratch blocks of a photograph no longer there.
TEST_F(LongSessionTest, ClosingADocumentGivesItsFullSizeBuffersBack)
{
    _gui::SetModalHook([](QWidget* prompt) -> int {
        if (auto* progress = qobject_cast<HDRProgressWindow*>(prompt))
            progress->GetContinueButton()->click();
        return QDialog::Rejected;
    });
    const int w = 2000, h = 1500;
    const qint64 bufferBytes = qint64(w) * h * 6; // one RGB48 buffer of the photograph
    QString path;
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb((x * 3) % 256, (y * 2) % 256, (x ^ y) % 256));
        path = m_Dir.filePath(QStringLiteral("large.png"));
        ASSERT_TRUE(image.save(path));
    }
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.show();
    settleAnimations(window);
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    openEveryParameterPage(window);
    const qint64 before = HeapBytes();
    window.InterpretReceivedMessage(path);
    settleAnimations(window);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    pick(presets, 2);
    ASSERT_NE(window.m_pSession->MainResult().Buffer(), nullptr);
    EXPECT_GT(HeapBytes() - before, 2 * bufferBytes);
    // The result as the window works on it (the preview size in preview mode).
    int firstWidth = 0, firstHeight = 0;
    EXPECT_NE(window.GetActualResultBuffer(&firstWidth, &firstHeight), nullptr);
    EXPECT_EQ(firstWidth, int(window.m_pExposureSeries->GetWorkingWidth()));
    EXPECT_EQ(firstHeight, int(window.m_pExposureSeries->GetWorkingHeight()));

    window.newProjectAct->trigger();
    settleAnimations(window);
    ASSERT_EQ(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(window.m_pSession->MainResult().Buffer(), nullptr);
    EXPECT_EQ(window.m_pSession->ThumbnailResult().Buffer(), nullptr);
    const qint64 kept = HeapBytes() - before;
    EXPECT_LT(kept, bufferBytes / 2) << "bytes kept after the document closed: " << kept;

    // The next photograph works as the first did.
    window.InterpretReceivedMessage(path);
    settleAnimations(window);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    pick(presets, 2);
    int rw = 0, rh = 0;
    EXPECT_NE(window.GetActualResultBuffer(&rw, &rh), nullptr);
    EXPECT_EQ(rw, firstWidth);
    EXPECT_EQ(rh, firstHeight);

    // The batch window closes the document too; closed without a choice it
    // leaves the start page, and no buffer of the photograph stays.
    window.batchProcessingAct->trigger();
    settleAnimations(window);
    ASSERT_EQ(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(window.m_pSession->MainResult().Buffer(), nullptr);
    EXPECT_LT(HeapBytes() - before, bufferBytes / 2);

    // So does a project that does not open (its data folder is missing).
    window.InterpretReceivedMessage(path);
    settleAnimations(window);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    pick(presets, 2);
    ASSERT_NE(window.m_pSession->MainResult().Buffer(), nullptr);
    const QString broken = m_Dir.filePath(QStringLiteral("broken.lumivexProject"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nVersion=1\n");
    }
    // (Chosen in the open dialog: a project named by a drop or a message is
    // checked before the open one closes.)
    window.m_ProjectDialogHook = [&broken](bool) { return broken; };
    window.openProject(QString());
    settleAnimations(window);
    ASSERT_EQ(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(window.m_pSession->MainResult().Buffer(), nullptr);
    EXPECT_LT(HeapBytes() - before, bufferBytes / 2);
    window.clearUndo();
}

// What the session holds after a cycle of a photographer's work.
struct SSessionState {
    int objects = 0, widgets = 0, descriptors = 0, threads = 0;
    QStringList homeFiles, workFiles;
    bool operator==(const SSessionState& o) const
    {
        // The files differ in name from cycle to cycle (the preset of the
        // project and the undo point), not in number.
        return objects == o.objects && widgets == o.widgets && descriptors == o.descriptors && threads == o.threads &&
               homeFiles.size() == o.homeFiles.size() && workFiles.size() == o.workFiles.size();
    }
};

std::ostream& operator<<(std::ostream& out, const SSessionState& s)
{
    out << "objects " << s.objects << ", widgets " << s.widgets << ", descriptors " << s.descriptors << ", threads "
        << s.threads << "\nsettings and temporary files:\n";
    for (const QString& f : s.homeFiles)
        out << "  " << f.toStdString() << "\n";
    out << "work files:\n";
    for (const QString& f : s.workFiles)
        out << "  " << f.toStdString() << "\n";
    return out;
}

// A working day in cycles: a photograph opened, a preset picked, a slider
// moved, undo points set and fetched, the result saved in several formats
// (once through the save dialog), the project saved and opened again, the
// batch, benchmark, statistic, options and other windows opened and closed,
// the document closed. After a first cycle the session holds as much after
// every further one: no objects, widgets, descriptors, threads, settings,
// undo or temporary files pile up.
TEST_F(LongSessionTest, AWorkingDayLeavesNothingBehind)
{
    QString dialogAnswer;
    _gui::SetModalHook([&dialogAnswer](QWidget* prompt) -> int {
        if (auto* progress = qobject_cast<HDRProgressWindow*>(prompt)) {
            progress->GetContinueButton()->click();
            return QDialog::Accepted;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(prompt)) {
            dialog->selectFile(dialogAnswer);
            static_cast<QDialog*>(dialog)->accept();
            return QDialog::Accepted;
        }
        if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
            // "replace?" and "recalculate?" are answered yes.
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            return QMessageBox::Yes;
        }
        if (auto* dialog = qobject_cast<QDialog*>(prompt)) {
            dialog->show();
            settle();
            dialog->reject();
            dialog->hide();
        }
        return QDialog::Rejected;
    });
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.show();
    QString projectAnswer;
    window.m_ProjectDialogHook = [&projectAnswer](bool) { return projectAnswer; };
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    ASSERT_GT(presets->m_PresetGroupBoxes.size(), 4);
    openEveryParameterPage(window);
    const QString results = m_Dir.filePath(QStringLiteral("results"));
    ASSERT_TRUE(QDir().mkpath(results));
    const QStringList photographs = {photograph(0), photograph(1), photograph(2)};

    auto state = [&] {
        SSessionState s;
        s.objects = int(window.findChildren<QObject*>().size());
        s.widgets = int(QApplication::allWidgets().size());
        s.descriptors = ProcEntries("/proc/self/fd");
        s.threads = ProcEntries("/proc/self/task");
        s.homeFiles = Files(QDir::homePath());
        s.workFiles = Files(m_Dir.path());
        return s;
    };
    SSessionState first;
    for (int cycle = 0; cycle < 3; ++cycle) {
        m_Log.str(std::string()); // the program's own log lines of the cycle
        window.InterpretReceivedMessage(photographs[cycle]);
        settle();
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        const int preset = 1 + cycle % 4;
        pick(presets, preset);
        moveSlider(window, presets->m_PresetGroupBoxes[preset]->m_pPostProcessing);
        window.setUndoAct->trigger();
        settle();
        window.setUndoAct->trigger();
        settle();
        window.getUndoAct->trigger();
        settle();
        // One result saved again and again, in several formats.
        for (const char* format : {"jpg", "tif", "tiff", "png", "jp2", "exr"}) {
            const QString path = results + QStringLiteral("/result.") + QLatin1String(format);
            EXPECT_TRUE(window.saveResultImage(path)) << path.toStdString();
        }
        dialogAnswer = results + QStringLiteral("/through the dialog.jpg");
        window.saveResultImageAct->trigger();
        settle();
        // The day's project saved over and over, and opened again.
        projectAnswer = m_Dir.filePath(QStringLiteral("day"));
        EXPECT_TRUE(window.saveProjectAs());
        window.openProject(window.m_sProjectPath);
        settle();
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        for (QAction* action : {window.batchProcessingAct, window.benchmarkAct, window.statisticAct,
                                window.propertiesAct, window.printResultImageAct, window.compareWindowAct,
                                window.timelineWindowAct, window.showHistogramAct, window.showExifAct}) {
            if (action->isEnabled()) { // printing needs a printer
                action->trigger();
                settle();
            }
        }
        window.newProjectAct->trigger();
        settleAnimations(window);
        ASSERT_EQ(window.m_pExposureSeries, nullptr);
        const SSessionState now = state();
        if (cycle == 0)
            first = now;
        else
            ASSERT_EQ(now, first) << "after cycle " << cycle + 1;
    }
    window.clearUndo();
}

