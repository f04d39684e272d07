// Files brought into the main window other than through its open dialog:
// drops onto the window (its preview and docked panels pass their drops up to
// it) and file-open messages (desktop, command line, plug-in hand-off). What
// cannot be opened is refused or said, and never costs the open photograph.

#include "mainwindowfakes.h"
#include "mainwindowfixture.h"

#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "tests/support/documentfakes.h"
#include "ui/mainwindow/busyscope.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/seams/postprocessingdockseams.h"
#include "ui/seams/tooldockseams.h"
#include "ui/seams/viewdockseams.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/modalhook.h"

#include <FreeImage.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>

#include <memory>

namespace {

using DropCounters = uitest::RecordingCounters;

// The browser records the folder it was to start in and closes at once.
class RecordingBatchWindow : public IBatchWindow {
public:
    void setWindowMode(int mode) override { lastMode = mode; }
    void setDragDropFolder(const QString& folder) override { pendingFolder = folder; }
    int Exec() override
    {
        startedIn << pendingFolder;
        pendingFolder.clear();
        return 0;
    }
    QStringList SelectedFiles() const override { return {}; }
    QString pendingFolder;
    QStringList startedIn;
    int lastMode = -1;
};

class DropFactory : public IWindowFactory {
public:
    IOptionsWindow* CreateOptionsWindow(QWidget*) override { return nullptr; }
    IStyleColorDialog* CreateStyleSelectWindow(QWidget*) override { return nullptr; }
    IUsageCounters* CreateStatistic(QObject*) override { return &counters; }
    IBatchWindow* CreateBatchWindow(QWidget*) override { return &batch; }
    DropCounters counters;
    RecordingBatchWindow batch;
};

class DropTargetWindow : public HDRMainWindow {
public:
    using HDRMainWindow::HDRMainWindow;
    using HDRMainWindow::dragEnterEvent;
    using HDRMainWindow::dropEvent;
};

class DropTest : public MainWindowUiTest {
protected:
    void SetUp() override
    {
        MainWindowUiTest::SetUp();
        HDRPresetTimerStopHelper::m_uiRefCnt = 0;
        ASSERT_TRUE(m_Dir.isValid());
        MP_UI_SetAskForSaveProjectMode(1);
        // Every prompt is recorded; the save question gets `answer`, the
        // progress window is confirmed.
        _gui::SetModalHook([this](QWidget* prompt) {
            if (uitest::ConfirmProgress(prompt, seen))
                return 0;
            if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
                seen << uitest::PromptText(box);
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == answer || box->buttons().size() == 1) {
                        button->click();
                        return 0;
                    }
                box->reject();
                return 0;
            }
            seen << QString::fromLatin1(prompt->metaObject()->className());
            return int(QDialog::Rejected);
        });
        window = std::make_unique<DropTargetWindow>(0, QString(), &factory);
    }
    void TearDown() override
    {
        window.reset();
        _gui::SetModalHook(nullptr);
        MP_UI_SetAskForSaveProjectMode(1);
        MP_UI_SetIsCalculatingMode(0);
        MainWindowUiTest::TearDown();
    }
    // A small 24-bit photograph written by the image library: a ramp with a
    // bright square, `seed` moving the square.
    QString photo(const QString& name, int seed = 0)
    {
        const QString path = m_Dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        FIBITMAP* bitmap = FreeImage_Allocate(64, 48, 24);
        EXPECT_NE(bitmap, nullptr);
        for (unsigned y = 0; y < 48; ++y) {
            BYTE* row = FreeImage_GetScanLine(bitmap, int(y));
            for (unsigned x = 0; x < 64; ++x) {
                const bool square = x > 10u + unsigned(seed) && x < 30u + unsigned(seed) && y > 10 && y < 30;
                row[x * 3 + FI_RGBA_RED] = square ? 230 : BYTE(x * 4);
                row[x * 3 + FI_RGBA_GREEN] = square ? 40 : BYTE(x * 4);
                row[x * 3 + FI_RGBA_BLUE] = 90;
            }
        }
        const QByteArray file = QFile::encodeName(path);
        const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(file.constData());
        EXPECT_TRUE(FreeImage_Save(format == FIF_UNKNOWN ? FIF_PNG : format, bitmap, file.constData()))
            << path.toStdString();
        FreeImage_Unload(bitmap);
        return path;
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_Dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    }
    QString loadedFile() const
    {
        return window->m_pExposureSeries ? window->m_pExposureSeries->GetFileName(0) : QString();
    }
    // A photograph open with a change not yet saved.
    void openEditedPhoto()
    {
        window->InterpretReceivedMessage(photo(QStringLiteral("edited.png")));
        ASSERT_EQ(loadedFile(), QStringLiteral("edited.png"));
        window->MarkChanged();
        ASSERT_TRUE(window->saveProjectAct->isEnabled());
        seen.clear();
    }
    static bool dragAccepted(HDRMainWindow* target, QMimeData* data)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        static_cast<DropTargetWindow*>(target)->dragEnterEvent(&enter);
        return enter.isAccepted();
    }
    bool drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        window->dropEvent(&event);
        return event.isAccepted();
    }
    bool saw(const QString& text) const { return uitest::AnySaw(seen, text); }
    static void settle(int ms = 300)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // An error line of the progress window.
    bool said(const QString& text) const { return progress.HasMessage(text, 1, 2); }

    CProgressRecorder progress;
    DropFactory factory;
    std::unique_ptr<DropTargetWindow> window;
    QTemporaryDir m_Dir;
    QStringList seen;
    QString answer = QStringLiteral("Abbrechen");
};

} // namespace

// The drag is refused (the pointer shows it cannot be dropped) when it holds
// nothing the window can open: no file addresses, only addresses of other
// machines, or while the window works on its photograph.
TEST_F(DropTest, DragsOfNothingOpenableAreRefusedOnEntry)
{
    const QString local = photo(QStringLiteral("local.png"));
    struct Case {
        const char* what;
        QList<QUrl> urls;
        QString text;
        bool accepted;
    } cases[] = {
        {"a photograph", {QUrl::fromLocalFile(local)}, QString(), true},
        {"several photographs", {QUrl::fromLocalFile(local), QUrl::fromLocalFile(local)}, QString(), true},
        {"plain text", {}, QStringLiteral("street.png"), false},
        {"a web address", {QUrl(QStringLiteral("http://example.invalid/photo.jpg"))}, QString(), false},
        {"a network share", {QUrl(QStringLiteral("smb://server/share/photo.jpg"))}, QString(), false},
        {"remote addresses only",
         {QUrl(QStringLiteral("https://example.invalid/a.jpg")), QUrl(QStringLiteral("ftp://example.invalid/b.jpg"))},
         QString(),
         false},
        {"a file among web addresses",
         {QUrl(QStringLiteral("https://example.invalid/a.jpg")), QUrl::fromLocalFile(local)},
         QString(),
         true},
    };
    for (const Case& c : cases) {
        QMimeData data;
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        if (!c.text.isEmpty())
            data.setText(c.text);
        EXPECT_EQ(dragAccepted(window.get(), &data), c.accepted) << c.what;
    }

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(local)});
    {
        CBusyScope busy(window.get());
        EXPECT_FALSE(dragAccepted(window.get(), &file)) << "while the window works";
    }
    MP_UI_SetIsCalculatingMode(1);
    EXPECT_FALSE(dragAccepted(window.get(), &file)) << "while the engine computes";
    MP_UI_SetIsCalculatingMode(0);
    EXPECT_TRUE(dragAccepted(window.get(), &file));
}

// A file that cannot be opened, dropped or sent by message onto a photograph
// with unsaved changes: the loader says why, no save question comes (nothing
// replaces the work) and the photograph stays open with its changes.
TEST_F(DropTest, AnUnopenableFileKeepsTheOpenPhotographAndItsChanges)
{
    const QString gone = QStringLiteral(": Datei konnte nicht geladen werden.");
    const QString noImage = QStringLiteral("Datei ist kein Bild: ");
    struct Case {
        const char* what;
        QString path;
        QString said;
    } cases[] = {
        {"a vanished photograph", m_Dir.filePath(QStringLiteral("gone.jpg")), QStringLiteral("gone.jpg") + gone},
        {"an empty file", write(QStringLiteral("empty.jpg"), QByteArray()), QStringLiteral("empty.jpg") + gone},
        {"a text file", write(QStringLiteral("notes.txt"), "a photograph's notes\n"), noImage + "notes.txt"},
        {"a preset", write(QStringLiteral("Warm.ini"), "[PostProcessing]\nSize=0\n"), noImage + "Warm.ini"},
    };
    openEditedPhoto();
    for (bool byMessage : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (byMessage ? " by message" : " dropped");
            seen.clear();
            progress.Clear();
            if (byMessage)
                window->InterpretReceivedMessage(c.path);
            else
                drop({QUrl::fromLocalFile(c.path)});
            EXPECT_FALSE(saw(QStringLiteral("Projekt nicht gespeichert"))) << what;
            EXPECT_EQ(loadedFile(), QStringLiteral("edited.png")) << what;
            EXPECT_TRUE(window->saveProjectAct->isEnabled()) << what << ": the change is still unsaved";
            EXPECT_TRUE(said(c.said)) << what << ": the reason is shown";
        }
    }
    // A vanished project file is said before anything closes.
    seen.clear();
    drop({QUrl::fromLocalFile(m_Dir.filePath(QStringLiteral("gone.lumivexProject")))});
    EXPECT_TRUE(saw(QStringLiteral("Projektdateien unvollständig."))) << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(saw(QStringLiteral("Projekt nicht gespeichert")));
    EXPECT_EQ(loadedFile(), QStringLiteral("edited.png"));
}

// The load's log reads in the order things happened: its heading "Ladevorgang"
// first, then what became of each file; an empty file's refusal stood above
// the heading.
TEST_F(DropTest, TheLoadLogStartsWithItsHeadingAndKeepsTheFilesOrder)
{
    const QString empty = write(QStringLiteral("zero.jpg"), QByteArray());
    const QString good = photo(QStringLiteral("good.png"));
    const QString refused = QStringLiteral("zero.jpg: Datei konnte nicht geladen werden.");
    for (const bool series : {true, false}) {
        SCOPED_TRACE(series ? "a series with an empty file" : "an empty file dropped");
        progress.Clear();
        if (series)
            window->loadExposureLatitude({empty, good});
        else
            drop({QUrl::fromLocalFile(empty)});
        const std::vector<QString> log = progress.Messages();
        QStringList lines;
        for (const QString& line : log)
            lines << line;
        const qsizetype heading = lines.indexOf(QStringLiteral("Ladevorgang"));
        const qsizetype zero = lines.indexOf(refused);
        ASSERT_GE(heading, 0) << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_GE(zero, 0) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_LT(heading, zero) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

// A photograph that arrives by message (opened from the desktop, handed over
// by the plug-in) asks before it replaces unsaved work, as a drop does.
TEST_F(DropTest, AnArrivingPhotographAsksBeforeReplacingUnsavedWork)
{
    openEditedPhoto();
    const QString next = photo(QStringLiteral("next.png"), 8);
    answer = QStringLiteral("Abbrechen");
    window->InterpretReceivedMessage(next);
    EXPECT_TRUE(saw(QStringLiteral("Projekt nicht gespeichert. Speichern?")));
    EXPECT_EQ(loadedFile(), QStringLiteral("edited.png")) << "cancelled: the work stays";
    EXPECT_TRUE(window->saveProjectAct->isEnabled());

    seen.clear();
    answer = QStringLiteral("Nein");
    window->InterpretReceivedMessage(next);
    EXPECT_TRUE(saw(QStringLiteral("Projekt nicht gespeichert. Speichern?")));
    EXPECT_EQ(loadedFile(), QStringLiteral("next.png"));

    EXPECT_EQ(MP_UI_GetAskForSaveProjectMode(), 1);
}

// While the window works on its photograph, or while a dialog of it waits for
// the photographer, a drop opens nothing and a message waits for the end.
TEST_F(DropTest, NothingReplacesThePhotographUnderARunningOperationOrADialog)
{
    MP_UI_SetAskForSaveProjectMode(0);
    window->InterpretReceivedMessage(photo(QStringLiteral("first.png")));
    ASSERT_EQ(loadedFile(), QStringLiteral("first.png"));
    const QString second = photo(QStringLiteral("second.png"), 8);
    {
        CBusyScope busy(window.get());
        EXPECT_FALSE(drop({QUrl::fromLocalFile(second)}));
        EXPECT_EQ(loadedFile(), QStringLiteral("first.png"));
    }
    MP_UI_SetIsCalculatingMode(1);
    EXPECT_FALSE(drop({QUrl::fromLocalFile(second)}));
    EXPECT_EQ(loadedFile(), QStringLiteral("first.png"));
    MP_UI_SetIsCalculatingMode(0);
    settle(100);
    EXPECT_EQ(loadedFile(), QStringLiteral("first.png")) << "a refused drop is not done later";

    // A dialog of the window is open (the save-as dialog, the options).
    QDialog dialog(window.get());
    dialog.setModal(true);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    EXPECT_FALSE(drop({QUrl::fromLocalFile(second)}));
    window->InterpretReceivedMessage(second);
    settle(200);
    EXPECT_EQ(loadedFile(), QStringLiteral("first.png")) << "not under the open dialog";
    dialog.hide();
    QElapsedTimer timer;
    timer.start();
    while (loadedFile() != QStringLiteral("second.png") && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(loadedFile(), QStringLiteral("second.png")) << "the message is taken up after the dialog";
}

// File names as file managers hand them over: %-encoded in the address, with
// blanks, umlauts, '#', '?' and '%' of their own.
TEST_F(DropTest, DroppedNamesArriveAsTheyAreWritten)
{
    MP_UI_SetAskForSaveProjectMode(0);
    const QStringList names = {QStringLiteral("Blick auf den See.png"), QStringLiteral("Größe_Äpfel.png"),
                               QStringLiteral("Serie #3.png"), QStringLiteral("warum?.png"),
                               QStringLiteral("100%25 Licht.png"), QStringLiteral("Ordner mit Leerzeichen/bild.png")};
    int seed = 0;
    for (const QString& name : names) {
        const QString path = photo(name, seed++ % 20);
        // The address as text, the way a drag carries it.
        const QUrl url(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << name.toStdString();
        EXPECT_TRUE(drop({url})) << name.toStdString();
        EXPECT_EQ(loadedFile(), QFileInfo(path).fileName()) << name.toStdString();
    }
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iDragDropLoadImage")), int(names.size()));
}

// A folder, dropped or sent by message (also with a trailing slash or as a
// link to it), opens the image-data browser there; several files dropped at
// once are refused with the program's warning, however many.
TEST_F(DropTest, FoldersOpenTheBrowserAndSeveralFilesAreRefused)
{
    const QString folder = m_Dir.filePath(QStringLiteral("Urlaub 2024"));
    photo(QStringLiteral("Urlaub 2024/a.png"));
    const QString link = m_Dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(folder, link));

    EXPECT_TRUE(drop({QUrl::fromLocalFile(folder)}));
    settle(100);
    EXPECT_TRUE(drop({QUrl::fromLocalFile(folder + QLatin1Char('/'))}));
    settle(100);
    window->InterpretReceivedMessage(folder);
    settle(100);
    window->InterpretReceivedMessage(link + QLatin1Char('/'));
    settle(100);
    EXPECT_EQ(factory.batch.startedIn, (QStringList{folder, folder + QLatin1Char('/'), folder, link + QLatin1Char('/')}));
    EXPECT_EQ(factory.batch.lastMode, 1);
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iDragDropLoadFolder")), 2);
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iImageBrowserOpened")), 4);

    QList<QUrl> many;
    const QString one = photo(QStringLiteral("one.png"));
    for (int i = 0; i < 500; ++i)
        many << QUrl::fromLocalFile(one);
    seen.clear();
    EXPECT_TRUE(drop(many));
    EXPECT_EQ(seen, QStringList(QStringLiteral("Bitte nur eine Datei einladen.|")));
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
}
