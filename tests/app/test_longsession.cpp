// A photographer's long working day through the real main window, cycle by
// cycle: what each cycle leaves behind must not grow.

#include "flowfixture.h"

#include "app/windowfactory.h"
#include "engine/core/startup.h"
#include "document/exposureseries.h"
#include "document/postprocessing.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/stylechooser.h"

#include <QAction>
#include <QAbstractAnimation>
#include <QApplication>
#include <QComboBox>
#include <QToolBar>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

extern quintptr Q_CORE_EXPORT qtHookData[];
namespace {
std::atomic<long> g_Objects{0};
void AddObject(QObject*) { ++g_Objects; }
void RemoveObject(QObject*) { --g_Objects; }

int Entries(const char* folder) { return int(QDir(QLatin1String(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()); }

// Bytes the program holds on the heap (small blocks and mapped large ones).
qint64 HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

long HeapKiB() { return long(HeapBytes() / 1024); }

long RssKiB()
{
    std::fprintf(stderr, "[heap %ld] ", HeapKiB());
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

// Files (not folders) under a folder, and their bytes.
void Tree(const QString& root, int* files, qint64* bytes, QStringList* names = nullptr)
{
    *files = 0;
    *bytes = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++*files;
        *bytes += it.fileInfo().size();
        if (names)
            *names << it.filePath();
    }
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
        QLabel* label = dock->m_PresetGroupBoxes[index]->m_pLabel;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
        settle();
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
    const qint64 before = HeapBytes();
    window.InterpretReceivedMessage(path);
    settleAnimations(window);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    pick(presets, 2);
    ASSERT_NE(CPostProcessing::GetBuffer(), nullptr);
    EXPECT_GT(HeapBytes() - before, 2 * bufferBytes);

    window.newProjectAct->trigger();
    settleAnimations(window);
    ASSERT_EQ(window.m_pExposureSeries, nullptr);
    EXPECT_EQ(CPostProcessing::GetBuffer(), nullptr);
    EXPECT_EQ(CPostProcessing::GetPreviewBuffer(), nullptr);
    const qint64 kept = HeapBytes() - before;
    EXPECT_LT(kept, bufferBytes / 2) << "bytes kept after the document closed: " << kept;

    // The next photograph works as the first did.
    window.InterpretReceivedMessage(path);
    settleAnimations(window);
    ASSERT_NE(window.m_pExposureSeries, nullptr);
    pick(presets, 2);
    int rw = 0, rh = 0;
    EXPECT_NE(window.GetActualResultBuffer(&rw, &rh), nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    window.clearUndo();
}

TEST_F(LongSessionTest, DISABLED_Probe)
{
    const int cycles = qEnvironmentVariableIntValue("LONGSESSION_CYCLES") > 0 ? qEnvironmentVariableIntValue("LONGSESSION_CYCLES") : 20;
    const QString home = QDir::homePath();
    QString nextSave;
    _gui::SetModalHook([&](QWidget* prompt) -> int {
        if (auto* window = qobject_cast<HDRProgressWindow*>(prompt)) {
            window->GetContinueButton()->click();
            return QDialog::Accepted;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(prompt)) {
            dialog->selectFile(nextSave);
            static_cast<QDialog*>(dialog)->accept();
            return QDialog::Accepted;
        }
        if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
            std::fprintf(stderr, "box %s\n", qPrintable(box->text()));
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            return QMessageBox::Yes;
        }
        if (auto* dialog = qobject_cast<QDialog*>(prompt)) {
            dialog->show();
            settle();
            (void)dialog->grab();
            dialog->reject();
            dialog->hide();
            return QDialog::Rejected;
        }
        return QDialog::Rejected;
    });
    qtHookData[3] = reinterpret_cast<quintptr>(&AddObject);
    qtHookData[4] = reinterpret_cast<quintptr>(&RemoveObject);
    std::fprintf(stderr, "start rss %ld\n", RssKiB());
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.show();
    settle();
    QString projectAnswer;
    window.m_ProjectDialogHook = [&projectAnswer](bool) { return projectAnswer; };
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    ASSERT_NE(presets, nullptr);
    const char* formats[] = {"jpg", "tif", "png", "tiff", "jp2", "exr", "hdr"};
    QElapsedTimer clock;
    QMap<QString, int> lastCensus;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        clock.start();
        window.InterpretReceivedMessage(photograph(cycle % 5));
        settle();
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        presets->CreateAllPreviews(true);
        settle();
        pick(presets, 1 + cycle % 4);
        CPostProcessing* chain = presets->m_PresetGroupBoxes[1 + cycle % 4]->m_pPostProcessing;
        if (chain && !chain->m_vecOperators.isEmpty() && chain->m_vecOperators[0].parameters.size() > 1) {
            float& slider = chain->m_vecOperators[0].parameters[1].pfValues[0];
            slider = slider < 0.5f ? 0.9f : 0.1f;
            chain->m_bChanged = true;
            window.updateCurrentPostProcessing();
            settle();
        }
        window.setUndoAct->trigger();
        settle();
        window.setUndoAct->trigger();
        settle();
        window.getUndoAct->trigger();
        settle();
        for (int f = 0; f < 3; ++f) {
            const QString path = m_Dir.filePath(QStringLiteral("result.%1").arg(QLatin1String(formats[(cycle + f) % 7])));
            EXPECT_TRUE(window.saveResultImage(path)) << path.toStdString();
        }
        nextSave = m_Dir.filePath(QStringLiteral("dialog.jpg"));
        window.saveResultImageAct->trigger();
        settle();
        projectAnswer = m_Dir.filePath(QStringLiteral("proj%1").arg(cycle % 3));
        EXPECT_TRUE(window.saveProjectAs());
        window.openProject(window.m_sProjectPath);
        settle();
        window.batchProcessingAct->trigger();
        settle();
        window.benchmarkAct->trigger();
        settle();
        for (QAction* a : {window.printResultImageAct, window.statisticAct, window.aboutAct, window.propertiesAct,
                           window.rawDevelopmentAct, window.compareWindowAct, window.timelineWindowAct,
                           window.showHistogramAct, window.showExifAct, window.panoramaViewAct}) {
            if (a && a->isEnabled()) {
                a->trigger();
                settle();
            }
        }
        std::fprintf(stderr, "open rss %ld\n", RssKiB());
        if (window.m_pStyleChooser && window.m_pStyleChooser->Action(cycle % 7))
            window.m_pStyleChooser->Action(cycle % 7)->trigger();
        COptions::getInstance()->SetLocale(QString::fromLatin1(COptions::LOCALES[cycle % 2]));
        QCoreApplication::removeTranslator(&COptions::getInstance()->m_translator);
        QCoreApplication::removeTranslator(&COptions::getInstance()->m_qtTranslator);
        COptions::getInstance()->init();
        COptions::getInstance()->InstallTranslators(qApp);
        settle();
        window.newProjectAct->trigger();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        int files = 0;
        qint64 bytes = 0;
        Tree(home, &files, &bytes);
        int dirFiles = 0;
        qint64 dirBytes = 0;
        Tree(m_Dir.path(), &dirFiles, &dirBytes);
        const qint64 ms = clock.elapsed();
        QMap<QString, int> census;
        for (QObject* o : window.findChildren<QObject*>())
            census[QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('<') +
                   (o->parent() ? QString::fromLatin1(o->parent()->metaObject()->className()) : QString()) + QLatin1Char('>')]++;
        for (auto it = census.begin(); it != census.end(); ++it)
            if (cycle > 0 && it.value() != lastCensus.value(it.key()))
                std::fprintf(stderr, "  census %s %d -> %d\n", qPrintable(it.key()), lastCensus.value(it.key()), it.value());
        lastCensus = census;
        std::fprintf(stderr,
                     "cycle %3d ms %5lld rss %7ld fd %3d thr %3d widgets %5d children %5d timers %4d top %3d homefiles %4d "
                     "homebytes %9lld dir %4d objects %ld\n",
                     cycle, (long long)ms, RssKiB(), Entries("/proc/self/fd"), Entries("/proc/self/task"),
                     int(QApplication::allWidgets().size()), int(window.findChildren<QObject*>().size()),
                     int(window.findChildren<QTimer*>().size()), int(QApplication::topLevelWidgets().size()), files,
                     (long long)bytes, dirFiles, g_Objects.load());
    }
    QStringList names;
    int files = 0;
    qint64 bytes = 0;
    Tree(home, &files, &bytes, &names);
    for (const QString& n : names)
        std::fprintf(stderr, "  %s %lld\n", qPrintable(n), (long long)QFileInfo(n).size());
    window.clearUndo();
}

TEST_F(LongSessionTest, DISABLED_MemoryProbe)
{
    _gui::SetModalHook([&](QWidget* prompt) -> int {
        if (auto* window = qobject_cast<HDRProgressWindow*>(prompt)) {
            window->GetContinueButton()->click();
            return QDialog::Accepted;
        }
        if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
            std::fprintf(stderr, "box %s\n", qPrintable(box->text()));
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            return QMessageBox::Yes;
        }
        return QDialog::Rejected;
    });
    const int w = qEnvironmentVariableIntValue("LS_W") ? qEnvironmentVariableIntValue("LS_W") : 3000;
    const int h = w * 2 / 3;
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 3) % 256, (y * 2) % 256, (x ^ y) % 256));
    const QString path = m_Dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(image.save(path));
    image = QImage();
    CAppWindowFactory factory;
    HDRMainWindow window(-1, QString(), &factory);
    window.show();
    settleAnimations(window);
    QString projectAnswer = m_Dir.filePath(QStringLiteral("bigproj"));
    window.m_ProjectDialogHook = [&projectAnswer](bool) { return projectAnswer; };
    auto* presets = dynamic_cast<HDRPresetsDockWidget*>(window.m_pPresetsDock);
    std::fprintf(stderr, "start rss %ld\n", RssKiB());
    if (qEnvironmentVariableIntValue("LS_EXIT0"))
        _exit(0);
    for (int cycle = 0; cycle < qMax(1, qEnvironmentVariableIntValue("LONGSESSION_CYCLES")); ++cycle) {
        window.InterpretReceivedMessage(path);
        settleAnimations(window);
        std::fprintf(stderr, "opened rss %ld\n", RssKiB());
        pick(presets, 1 + cycle % 4);
        settleAnimations(window);
        std::fprintf(stderr, "preset rss %ld\n", RssKiB());
        window.setUndoAct->trigger();
        settleAnimations(window);
        std::fprintf(stderr, "undo rss %ld\n", RssKiB());
        EXPECT_TRUE(window.saveResultImage(m_Dir.filePath(QStringLiteral("big.jpg"))));
        EXPECT_TRUE(window.saveResultImage(m_Dir.filePath(QStringLiteral("big.tif"))));
        std::fprintf(stderr, "saved rss %ld\n", RssKiB());
        if (qEnvironmentVariableIntValue("LS_PROJ")) {
            window.saveProjectAs();
            window.openProject(window.m_sProjectPath);
            settleAnimations(window);
            std::fprintf(stderr, "project rss %ld\n", RssKiB());
        }
        window.newProject();
        settleAnimations(window);
        std::fprintf(stderr, "closed rss %ld\n", RssKiB());
        if (qEnvironmentVariableIntValue("LS_EXIT"))
            _exit(0);
        if (qEnvironmentVariableIntValue("LS_REL")) {
            MP_UI_ReleaseWorkingMemory();
            std::fprintf(stderr, "released rss %ld\n", RssKiB());
        }
    }
    window.clearUndo();
}
