// The web animation and the depth-map export over a fake export host.

#include "foldertree.h"
#include "guardprogresssink.h"
#include "killedsave.h"
#include "smalldisk.h"
#include "uifixture.h"

#include "document/files/resultimagewriter.h"
#include "document/files/webexportfolder.h"
#include "platform/safesave.h"
#include "ui/mainwindow/resultexports.h"
#include "ui/toolkit/hdrdialogs.h"

#include <FreeImage.h>

#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLockFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <random>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Counter : IUsageCounters {
    QStringList keys;
    void HandleValue(const QString& key, int) override { keys << key; }
};

struct Crop : IResultCropWindow {
    Crop() { result.bCancelled = false; }
    SCropResult result;
    SCropResult Show() override { return result; }
    void Reset() override {}
    void DrawText(QPainter&, const SCropData&) const override {}
};

// W x H images: the result bright (60000), the unprocessed image dark (1000).
struct Host : IResultExportHost {
    int width = 20;
    int height = 10;
    std::vector<uint16_t> after, before;
    Crop crop;
    Counter counter;
    QString merged;
    Host() { resize(20, 10); }
    void resize(int w, int h)
    {
        width = w;
        height = h;
        after.assign(size_t(w) * size_t(h) * 3, 60000);
        before.assign(size_t(w) * size_t(h) * 3, 1000);
    }
    QWidget* DialogParent() override { return nullptr; }
    bool IsPostProcessingStage() const override { return true; }
    bool IsHDRStage() const override { return false; }
    const unsigned short* GetActualResultBuffer(int* w, int* h) override
    {
        *w = width;
        *h = height;
        return after.data();
    }
    bool IsPreviewMode() const override { return false; }
    float PreviewScalingFactor() const override { return 1.0f; }
    void TogglePreviewMode() override {}
    IResultCropWindow* CropWindow() override { return &crop; }
    QString GetPath(int) const override { return QString(); }
    QString master = QStringLiteral("/photos/master.jpg");
    QString MasterPath() const override { return master; }
    QString GetMergedFilename(int) const override { return merged; }
    IUsageCounters* UsageCounter() override { return &counter; }
};

struct Frame {
    QString path;
    int quality, width, height;
    bool cropped;
    QString master;
    uint16_t first, last; // first and last sample of the frame
};

class ExportTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("lastsaveformat.ini"));
    }
    CResultSaveFlow::WriteFn recorder()
    {
        return [this](const QString& path, const uint16_t* rgb, int quality, bool, int w, int h, const QString& master,
                      const SCropData* crop) {
            frames.push_back({path, quality, w, h, crop != nullptr, master, rgb[0], rgb[size_t(w) * h * 3 - 1]});
            return true;
        };
    }
    CWebAnimExport animation()
    {
        CWebAnimExport anim(
            host,
            [this](int* w, int* h) {
                *w = beforeWidth < 0 ? host.width : beforeWidth;
                *h = host.height;
                return withBefore ? host.before.data() : nullptr;
            },
            QStringLiteral("lumivex.invalid/"), ini);
        anim.SetWriter(recorder());
        anim.SetOpenUrl([this](const QUrl& url) {
            opened << url;
            return true;
        });
        anim.SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)); });
        return anim;
    }
    // Answers the folder or file dialog with the given choice (empty: cancel)
    // and message boxes by recording their text.
    void answer(const QString& choice)
    {
        _gui::SetModalHook([this, choice](QWidget* prompt) {
            if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
                messages << box->text();
                return int(QDialog::Rejected);
            }
            if (auto* window = qobject_cast<HDRProgressWindow*>(prompt)) {
                ++progressPrompts; // an error waits for the user
                progressLog = window->GetLog()->toPlainText();
                window->GetContinueButton()->click();
                return int(QDialog::Accepted);
            }
            auto* dialog = qobject_cast<QFileDialog*>(prompt);
            if (!dialog)
                return answerUnexpectedPrompt(prompt);
            shownStart = dialog->selectedFiles().value(0);
            shownFilter = dialog->selectedNameFilter();
            ++dialogs;
            if (choice.isEmpty()) {
                dialog->reject();
                return int(QDialog::Rejected);
            }
            dialog->selectFile(choice);
            static_cast<QDialog*>(dialog)->accept();
            return int(QDialog::Accepted);
        });
    }

    QTemporaryDir dir;
    QString ini;
    Host host;
    bool withBefore = true;
    int beforeWidth = -1;
    std::vector<Frame> frames;
    QList<QUrl> opened;
    QStringList messages;
    QString shownStart, shownFilter;
    int dialogs = 0;
    int progressPrompts = 0;
    QString progressLog;
};

TEST(WebAnimationTest, FrameSizesLimitOnlyTheLongSide)
{
    struct SCase {
        int w, h, tw, th;
    };
    const SCase cases[] = {{3000, 2000, 1280, 853}, {2000, 3000, 682, 1024}, {1500, 1500, 1280, 1280},
                           {1200, 1100, 1200, 1100}, {1280, 5000, 262, 1024}, {100, 50, 100, 50}};
    for (const SCase& c : cases)
        EXPECT_EQ(CWebAnimExport::FrameSize(c.w, c.h), QSize(c.tw, c.th)) << c.w << "x" << c.h;
}

TEST(WebAnimationTest, WipeColumnsAndFrames)
{
    const int expected[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(CWebAnimExport::BoundaryColumn(1 + i, 7), expected[i]);
        EXPECT_EQ(CWebAnimExport::BoundaryColumn(10 + i, 7), expected[i]);
    }
    const int w = 7, h = 2;
    std::vector<uint16_t> before(w * h * 3, 1), after(w * h * 3, 2), out(w * h * 3, 0);
    for (int frame = 0; frame < CWebAnimExport::kFrames; ++frame) {
        const uint16_t* shown = CWebAnimExport::ComposeFrame(frame, before.data(), after.data(), w, h, out.data());
        auto column = [&](int x) { return shown[size_t(1 * w + x) * 3 + 2]; }; // second row, blue
        for (int x = 0; x < w; ++x) {
            int want = 1;
            if (frame >= 5 && frame <= 9)
                want = 2;
            else if (frame >= 1 && frame <= 4)
                want = x < CWebAnimExport::BoundaryColumn(frame, w) ? 2 : 1;
            else if (frame >= 10)
                want = x < CWebAnimExport::BoundaryColumn(frame, w) ? 1 : 2;
            EXPECT_EQ(column(x), want) << "frame " << frame << " x " << x;
        }
    }
}

TEST(WebAnimationTest, PageLinesHeadingAndEscaping)
{
    const QString none = CWebAnimExport::PageText(QString(), QString(), QStringLiteral("D"), QStringLiteral("T"),
                                                  QStringLiteral("lumivex.invalid/"));
    QStringList lines = none.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.takeLast(), QString()); // every line ends in a line feed
    EXPECT_EQ(lines.size(), 83);
    EXPECT_EQ(lines[0], QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"));
    EXPECT_EQ(lines[1], QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">"));
    EXPECT_EQ(lines[5], QStringLiteral("var DelayMs = 1000;"));
    EXPECT_EQ(lines[8], QStringLiteral("    AnimationArr[0][1] = 14;"));
    EXPECT_EQ(lines[59], QStringLiteral("<div id=\"frame\">"));
    EXPECT_TRUE(lines[72].startsWith(QStringLiteral("<div id=\"LoadAllImages\"> <img src=\"ImageSequence/0000.jpg\" "
                                                    "id=\"FP0\"/>")));
    EXPECT_TRUE(lines[72].endsWith(QStringLiteral("<img src=\"ImageSequence/0013.jpg\" id=\"FP13\"/></div>")));
    EXPECT_EQ(lines[73], QStringLiteral(" <font size=\"4\" color=\"#cfcfcf\">D, T</font></br></br>"));
    EXPECT_TRUE(lines[74].contains(QStringLiteral("<a href=\"http://lumivex.invalid/\">")));
    EXPECT_EQ(lines[78], QStringLiteral("    window.onload = function() \t{"));
    EXPECT_EQ(lines[82], QStringLiteral("</html>"));

    auto heading = [](const QString& title, const QString& author) {
        return CWebAnimExport::PageText(title, author, QString(), QString(), QString()).split(QLatin1Char('\n'))[59];
    };
    EXPECT_EQ(heading(QStringLiteral("Title"), QString()), QStringLiteral(" <font size=\"6\" color=\"#cfcfcf\"> Title</br>"));
    EXPECT_EQ(heading(QString(), QStringLiteral("Anna")), QStringLiteral(" <font size=\"6\" color=\"#cfcfcf\"> Anna</br>"));
    EXPECT_EQ(heading(QStringLiteral("<b>&"), QStringLiteral("Jörg €")),
              QStringLiteral(" <font size=\"6\" color=\"#cfcfcf\"> &lt;b&gt;&amp; - Jörg ?</br>"));
}

TEST_F(ExportTest, AnimationWritesFourteenFramesAndThePage)
{
    host.resize(1500, 1500);
    answer(dir.path());
    CWebAnimExport anim = animation();
    ASSERT_TRUE(anim.Run(85, QStringLiteral("Anna"), QStringLiteral("Bucht")));
    EXPECT_EQ(host.counter.keys, QStringList{QStringLiteral("m_iWebAnimCreated")});
    const QString folder = dir.path() + QStringLiteral("/VERSION_NAME LUMIVEX_html_20260304_070809");
    EXPECT_EQ(anim.ExportFolder(), folder);
    ASSERT_EQ(frames.size(), 14u);
    for (int i = 0; i < 14; ++i) {
        // Written beside the export folder, put in when all are written.
        EXPECT_EQ(frames[i].path, folder + QString::asprintf(".exporting/ImageSequence/%04d.jpg", i));
        EXPECT_EQ(frames[i].quality, 85);
        EXPECT_EQ(QSize(frames[i].width, frames[i].height), QSize(1280, 1280));
        EXPECT_FALSE(frames[i].cropped);
        EXPECT_TRUE(frames[i].master.isEmpty());
    }
    // Frame 0 is the unprocessed image, 5..9 the result; 2 shows both.
    EXPECT_EQ(frames[0].first, 1000);
    EXPECT_EQ(frames[7].first, 60000);
    EXPECT_EQ(frames[2].first, 60000);
    EXPECT_EQ(frames[2].last, 1000);
    EXPECT_EQ(frames[12].first, 1000);
    EXPECT_EQ(frames[12].last, 60000);
    ASSERT_TRUE(QDir(folder + QStringLiteral("/ImageSequence")).exists());
    QFile page(folder + QStringLiteral("/Web.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("> Bucht - Anna</br>")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/Web.html"))});
    // The chosen folder is not remembered.
    EXPECT_FALSE(QFile::exists(ini));
}

// The frames show the photograph's colours: a wide-gamut photograph's frames
// carry its colour profile, and nothing else of its metadata goes on the web.
TEST_F(ExportTest, AnimationFramesCarryThePhotographsColourProfileOnly)
{
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    ASSERT_GT(adobe.size(), 132);
    host.master = dir.filePath(QStringLiteral("adobe.jpg"));
    {
        FIBITMAP* b = FreeImage_Allocate(8, 8, 24);
        ASSERT_TRUE(b);
        ASSERT_TRUE(FreeImage_CreateICCProfile(b, const_cast<char*>(adobe.constData()), long(adobe.size())));
        ResultImageWriter::add_tag(FIMD_IPTC, b, "City", "Bern");
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, b, QFile::encodeName(host.master).constData(), 0));
        FreeImage_Unload(b);
    }
    answer(dir.path());
    CWebAnimExport anim(
        host,
        [this](int* w, int* h) {
            *w = host.width;
            *h = host.height;
            return host.before.data();
        },
        QStringLiteral("lumivex.invalid/"), ini);
    anim.SetOpenUrl([](const QUrl&) { return true; });
    anim.SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)); });
    ASSERT_TRUE(anim.Run(85, QString(), QString()));
    for (const char* frame : {"/ImageSequence/0000.jpg", "/ImageSequence/0013.jpg"}) {
        SCOPED_TRACE(frame);
        const QByteArray name = QFile::encodeName(anim.ExportFolder() + QLatin1String(frame));
        FIBITMAP* back = FreeImage_Load(FIF_JPEG, name.constData(), FIF_LOAD_NOPIXELS);
        ASSERT_TRUE(back);
        const FIICCPROFILE* icc = FreeImage_GetICCProfile(back);
        EXPECT_EQ(icc && icc->data ? QByteArray(static_cast<const char*>(icc->data), qsizetype(icc->size)) : QByteArray(),
                  adobe);
        EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_IPTC, back), 0u);
        EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_EXIF_RAW, back), 0u);
        FreeImage_Unload(back);
    }
}

TEST_F(ExportTest, AnimationCropDataOnlyWithASelectionOrCaption)
{
    answer(dir.path());
    host.crop.result.cropData.strText = QStringLiteral("Caption");
    ASSERT_TRUE(animation().Run(90, QString(), QString()));
    ASSERT_EQ(frames.size(), 14u);
    EXPECT_TRUE(frames[0].cropped);
    EXPECT_TRUE(frames[13].cropped);
}

TEST_F(ExportTest, AnimationEndsEarlyWithoutImagesOrChoices)
{
    // No unprocessed image, or one of another size: no dialog at all.
    withBefore = false;
    EXPECT_FALSE(animation().Run(90, QString(), QString()));
    withBefore = true;
    beforeWidth = 19;
    EXPECT_FALSE(animation().Run(90, QString(), QString()));
    beforeWidth = -1;
    // The folder chooser cancelled; then the crop window cancelled.
    answer(QString());
    EXPECT_FALSE(animation().Run(90, QString(), QString()));
    answer(dir.path());
    host.crop.result.bCancelled = true;
    EXPECT_FALSE(animation().Run(90, QString(), QString()));
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(host.counter.keys.isEmpty());
}

TEST_F(ExportTest, UnwritablePageIsReportedAndNothingIsOpened)
{
    answer(dir.path());
    const QString folder = dir.path() + QStringLiteral("/VERSION_NAME LUMIVEX_html_20260304_070809");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Web.html"))); // a folder in the page's place
    EXPECT_FALSE(animation().Run(90, QString(), QString()));
    EXPECT_EQ(frames.size(), 14u);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(progressPrompts, 1);
}

// The page on a disk that fills up (a 1 MB tmpfs with 0 to 8 KB left): it is
// either written whole and opened, or the failure is reported, nothing is
// opened and no page is left.
TEST_F(ExportTest, PageOnAFullDiskIsWholeOrReported)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString folder = disk.root() + QStringLiteral("/VERSION_NAME LUMIVEX_html_20260304_070809");
    // A long title makes a page of two pages of the disk.
    const QString title = QStringLiteral("Bucht ") + QString(1500, QLatin1Char('x'));
    const QByteArray whole = CWebAnimExport::PageText(title, QStringLiteral("Anna"),
                                                      QDate(2026, 3, 4).toString(), QTime(7, 8, 9).toString(),
                                                      QStringLiteral("lumivex.invalid/"))
                                 .toUtf8();
    ASSERT_GT(whole.size(), 4096);
    int failed = 0;
    for (qint64 free : {qint64(0), qint64(4096), qint64(8192)}) {
        SCOPED_TRACE(testing::Message() << free << " bytes free");
        QFile::remove(disk.path(QStringLiteral("filler")));
        QFile::remove(folder + QStringLiteral("/Web.html"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/ImageSequence")));
        ASSERT_TRUE(disk.leaveFree(free));
        answer(disk.root());
        opened.clear();
        progressPrompts = 0;
        if (animation().Run(90, QStringLiteral("Anna"), title)) {
            QFile page(folder + QStringLiteral("/Web.html"));
            ASSERT_TRUE(page.open(QIODevice::ReadOnly));
            EXPECT_EQ(page.readAll(), whole);
            EXPECT_EQ(opened.size(), 1);
        } else {
            ++failed;
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(progressPrompts, 1);
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }
    EXPECT_GT(failed, 0);
}

void PutFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        const bool copied = entry.isDir() ? CopyTree(entry.absoluteFilePath(), target)
                                          : QFile::copy(entry.absoluteFilePath(), target);
        if (!copied)
            return false;
    }
    return true;
}

// An export over an earlier one into the same folder (the same second), killed
// at any instant (seeded instants spread over the length of a whole export),
// leaves after the recovery of the next start exactly the old set of frames
// and page or exactly the new one, the user's own files in and beside the
// export folder, and nothing else.
TEST_F(ExportTest, AnExportKilledAtAnyInstantLeavesTheOldSetOrTheNew)
{
    host.resize(480, 320);
    const QString root = dir.filePath(QStringLiteral("web"));
    const QString pristine = dir.filePath(QStringLiteral("pristine"));
    ASSERT_TRUE(QDir().mkpath(root));
    answer(root);
    auto exportWith = [&](uint16_t dark, uint16_t bright, const QString& title) {
        host.before.assign(host.before.size(), dark);
        host.after.assign(host.after.size(), bright);
        CWebAnimExport anim = animation();
        anim.SetWriter([](const QString& path, const uint16_t* rgb, int quality, bool, int w, int h, const QString&,
                          const SCropData*) {
            return ResultImageWriter::SaveImageFile(path, rgb, quality, false, w, h, QString(), nullptr);
        });
        return anim.Run(90, QStringLiteral("Anna"), title);
    };
    const QString folder = root + QStringLiteral("/VERSION_NAME LUMIVEX_html_20260304_070809");

    ASSERT_TRUE(exportWith(1000, 60000, QStringLiteral("Alt")));
    PutFile(folder + QStringLiteral("/notes.txt"), "the user's notes");
    PutFile(folder + QStringLiteral("/ImageSequence/0014.jpg"), "the user's own frame");
    PutFile(root + QStringLiteral("/beside.txt"), "beside");
    const auto oldTree = FolderTree(root);
    ASSERT_TRUE(oldTree.contains(QStringLiteral("VERSION_NAME LUMIVEX_html_20260304_070809/ImageSequence/0013.jpg")));
    ASSERT_TRUE(CopyTree(root, pristine));
    ASSERT_TRUE(exportWith(9000, 30000, QStringLiteral("Neu")));
    const auto newTree = FolderTree(root);
    ASSERT_EQ(newTree.keys(), oldTree.keys());
    for (const QString& name : WebExportFolder::Files()) {
        const QString key = QStringLiteral("VERSION_NAME LUMIVEX_html_20260304_070809/") + name;
        ASSERT_NE(oldTree.value(key), newTree.value(key)) << name.toStdString();
    }

    auto reset = [&] {
        QDir(root).removeRecursively();
        ASSERT_TRUE(CopyTree(pristine, root));
    };
    auto killAfter = [&](long long microseconds) {
        return RunKilledAfter(
            [&] {
                MP_UI_SetIdealThreadCount(1); // the workers of the engine are not in the child
                exportWith(9000, 30000, QStringLiteral("Neu"));
            },
            microseconds);
    };
    auto pending = [] {
        return QSettings(WebExportFolder::JournalPath(), QSettings::IniFormat)
            .value(QStringLiteral("Pending"))
            .toStringList();
    };

    // The length of a whole export in a child, the slowest of a few.
    const long long length = LongestWholeSave(killAfter, reset, [&] {
        EXPECT_TRUE(FolderTree(root) == newTree) << DescribeFolderTree(FolderTree(root)).toStdString();
    });
    ASSERT_GE(length, 0);
    ASSERT_FALSE(HasFailure());

    // Also where the file system has no unnamed files: a frame killed while
    // it is written leaves a temporary of its own in the staging folder.
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        lumivex::platform::SetUnnamedReplacingFilesForTesting(unnamed);
        int sawOld = 0, sawNew = 0;
        for (const long long at : KillInstants(length, 60, 20261213u)) {
            SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
            reset();
            ASSERT_TRUE(killAfter(at));
            WebExportFolder::RecoverPending(); // the next start
            const auto now = FolderTree(root);
            EXPECT_TRUE(now == oldTree || now == newTree) << DescribeFolderTree(now).toStdString();
            sawOld += now == oldTree ? 1 : 0;
            sawNew += now == newTree ? 1 : 0;
            EXPECT_FALSE(pending().contains(folder));
            if (HasFailure())
                break;
        }
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
    }
    lumivex::platform::SetUnnamedReplacingFilesForTesting(true);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Another instance exports into the folder an export has just finished
// (two exports within one second share a time-stamped folder). The finished
// one takes its folder out of the journal; the running one must stay in it,
// so that the next start finds what it leaves if it is killed. Here the
// finished export (a child) is held at its journal write, and the next
// export begins as soon as the export's lock is free.
// An export killed after its folder left the journal and before it let the
// folder's lock go: the next start must not leave its lock file beside the
// photographer's folder for good, nor keep anything of it in the journal.
TEST_F(ExportTest, AnExportKilledAsItLetsItsFolderGoLeavesNoLockFileBehind)
{
    const QString folder = dir.filePath(QStringLiteral("VERSION_NAME LUMIVEX_html_20260202_020202"));
    const QString journal = WebExportFolder::JournalPath();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WebExportFolder::CStagedExport staged(folder);
        if (!staged.Begin())
            _exit(2);
        PutFile(staged.StagedPath(QStringLiteral("Web.html")), "whole");
        WebExportFolder::SetBeforeUnlockHookForTesting([] { _exit(0); }); // killed right there
        staged.Commit();
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the export did not reach its unlock";
    ASSERT_TRUE(QFileInfo::exists(WebExportFolder::LockPath(folder))); // as the kill left it

    WebExportFolder::RecoverPending(); // the next start
    EXPECT_FALSE(QFileInfo::exists(WebExportFolder::LockPath(folder)));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/Web.html")), QByteArray("whole"));
    QSettings ini(journal, QSettings::IniFormat);
    for (const QString& key : ini.allKeys())
        EXPECT_FALSE(ini.value(key).toStringList().contains(folder)) << key.toStdString();

    // And an export into the folder afterwards works as ever.
    WebExportFolder::CStagedExport next(folder);
    ASSERT_TRUE(next.Begin());
    PutFile(next.StagedPath(QStringLiteral("Web.html")), "next");
    EXPECT_TRUE(next.Commit().isEmpty());
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/Web.html")), QByteArray("next"));
    EXPECT_FALSE(QFileInfo::exists(WebExportFolder::LockPath(folder)));
}

TEST_F(ExportTest, AnExportIntoTheFolderAnotherJustFinishedStaysInTheJournal)
{
    const QString folder = dir.filePath(QStringLiteral("VERSION_NAME LUMIVEX_html_20260101_101010"));
    const QString journal = WebExportFolder::JournalPath();
    const auto listed = [&] {
        return QSettings(journal, QSettings::IniFormat).value(QStringLiteral("Pending")).toStringList().contains(folder);
    };
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        WebExportFolder::CStagedExport staged(folder);
        const bool begun = staged.Begin();
        PutFile(staged.StagedPath(QStringLiteral("Web.html")), "first");
        (void)!write(toParent[1], begun ? "b" : "f", 1);
        (void)!read(toChild[0], &c, 1); // the journal is held now
        staged.Commit();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'b');
    EXPECT_TRUE(listed());
    // The lock every save of the journal takes: the finished export waits
    // at its journal write while this one holds it.
    auto held = std::make_unique<QLockFile>(journal + QStringLiteral(".lock"));
    ASSERT_TRUE(held->tryLock(5000));
    ASSERT_EQ(write(toChild[1], "c", 1), 1);
    // Wait until the finished export has let its folder's lock go (or has
    // come to its journal write still holding it).
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QLockFile probe(WebExportFolder::LockPath(folder));
        probe.setStaleLockTime(0);
        if (probe.tryLock(0)) {
            probe.unlock();
            break;
        }
        if (waited.elapsed() > 1500)
            break;
        usleep(5000);
    }
    held.reset();
    WebExportFolder::CStagedExport next(folder);
    ASSERT_TRUE(next.Begin());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child); // its journal write is done
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(listed()) << "an export that runs must stay in the journal";
    PutFile(next.StagedPath(QStringLiteral("Web.html")), "second");
    EXPECT_TRUE(next.Commit().isEmpty());
    EXPECT_FALSE(listed());
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/Web.html")), QByteArray("second"));
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

// What a stopped export left, found through the journal by the next export
// (into another folder): a committing folder is carried in, a staging folder
// removed; files that are not the export's own stay, in the export folder as
// in the staging folder.
TEST_F(ExportTest, TheNextExportFinishesOrUndoesAStoppedOne)
{
    const QString root = dir.filePath(QStringLiteral("web"));
    const QString folder = root + QStringLiteral("/VERSION_NAME LUMIVEX_html_20260101_101010");
    struct SCase {
        const char* name;
        const char* leftFolder; // the folder the stopped export left beside the export folder
        bool carriedIn;
    };
    for (const SCase& c : {SCase{"committing", ".committing", true}, SCase{"staging", ".exporting", false}}) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/ImageSequence")));
        for (const QString& name : WebExportFolder::Files())
            PutFile(folder + QLatin1Char('/') + name, "old " + name.toUtf8());
        PutFile(folder + QStringLiteral("/mine.txt"), "mine");
        const QString left = folder + QLatin1String(c.leftFolder);
        ASSERT_TRUE(QDir().mkpath(left + QStringLiteral("/ImageSequence")));
        PutFile(left + QStringLiteral("/ImageSequence/0003.jpg"), "new 3");
        PutFile(left + QStringLiteral("/Web.html"), "new page");
        PutFile(left + QStringLiteral("/Web.html.Ab12Cd"), "half a page");
        PutFile(left + QStringLiteral("/keep.txt"), "not the export's");
        lumivex::platform::WriteSettings(WebExportFolder::JournalPath(), [&](QSettings& ini) {
            ini.setValue(QStringLiteral("Pending"), QStringList{folder});
            return true;
        });

        answer(dir.path());
        frames.clear();
        ASSERT_TRUE(animation().Run(90, QString(), QString()));

        EXPECT_EQ(ReadBytes(folder + QStringLiteral("/ImageSequence/0003.jpg")),
                  QByteArray(c.carriedIn ? "new 3" : "old ImageSequence/0003.jpg"));
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("/Web.html")),
                  QByteArray(c.carriedIn ? "new page" : "old Web.html"));
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("/ImageSequence/0004.jpg")),
                  QByteArray("old ImageSequence/0004.jpg"));
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("/mine.txt")), QByteArray("mine"));
        // Only the file that is not the export's is left of the stopped export.
        EXPECT_EQ(QDir(left).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep.txt")});
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("VERSION_NAME LUMIVEX_html_20260101_101010"),
                               QStringLiteral("VERSION_NAME LUMIVEX_html_20260101_101010") + c.leftFolder}));
    }
}

// A frame whose place in the export folder is taken by a folder or a link is
// reported and left as it is (the link's target too); the other files go in.
TEST_F(ExportTest, FramePlacesTakenByAFolderOrALinkAreReportedAndKept)
{
    const QString folder = dir.path() + QStringLiteral("/VERSION_NAME LUMIVEX_html_20260304_070809");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/ImageSequence/0004.jpg")));
    PutFile(dir.filePath(QStringLiteral("elsewhere.jpg")), "the link's target");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere.jpg")),
                            folder + QStringLiteral("/ImageSequence/0002.jpg")));
    answer(dir.path());
    CWebAnimExport anim = animation();
    anim.SetWriter([](const QString& path, const uint16_t*, int, bool, int, int, const QString&, const SCropData*) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("frame") == 5;
    });
    EXPECT_TRUE(anim.Run(90, QString(), QString()));
    EXPECT_EQ(progressPrompts, 1);
    for (const char* frame : {"/ImageSequence/0002.jpg", "/ImageSequence/0004.jpg"})
        EXPECT_TRUE(progressLog.contains(folder + QLatin1String(frame))) << progressLog.toStdString();
    EXPECT_FALSE(progressLog.contains(QStringLiteral("0003.jpg")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/ImageSequence/0004.jpg")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/ImageSequence/0002.jpg")).isSymLink());
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("elsewhere.jpg"))), QByteArray("the link's target"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/ImageSequence/0003.jpg")), QByteArray("frame"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".exporting")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".committing")));
}

// Frames that cannot be written (a disk that is full) are reported by the
// writer where they were to be: their names in the export folder. The frames
// are written into the staging folder beside it first, and the messages named
// that folder, which the user never sees (a failed export removes it).
TEST_F(ExportTest, FramesThatCannotBeWrittenAreReportedUnderTheirPlaceInTheExportFolder)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString folder = disk.root() + QStringLiteral("/VERSION_NAME LUMIVEX_html_20260304_070809");
    // Noise: frames of hundreds of kilobytes, none of which fits into what is left.
    host.resize(640, 480);
    std::mt19937 noise(7);
    for (uint16_t& v : host.after)
        v = uint16_t(noise());
    for (uint16_t& v : host.before)
        v = uint16_t(noise());
    ASSERT_TRUE(disk.leaveFree(32 << 10));
    answer(disk.root());
    uitest::CGuardProgressSink writerMessages; // as the program forwards them
    CWebAnimExport anim(
        host,
        [this](int* w, int* h) {
            *w = host.width;
            *h = host.height;
            return host.before.data();
        },
        QStringLiteral("lumivex.invalid/"), ini);
    anim.SetOpenUrl([this](const QUrl& url) {
        opened << url;
        return true;
    });
    anim.SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)); });
    anim.Run(90, QString(), QString()); // the page may fit
    EXPECT_EQ(progressPrompts, 1);
    for (const char* frame : {"/ImageSequence/0000.jpg", "/ImageSequence/0013.jpg"})
        EXPECT_TRUE(progressLog.contains(QStringLiteral("Dateifehler: ") + folder + QLatin1String(frame) +
                                         QStringLiteral(" konnte nicht erstellt werden")))
            << progressLog.toStdString();
    EXPECT_FALSE(progressLog.contains(QStringLiteral(".exporting"))) << progressLog.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".exporting")));
}

TEST(DepthMapTest, GreyTakesTheGreenSample)
{
    const uint16_t source[6] = {100, 40000, 7, 1, 2, 3};
    uint16_t grey[6] = {};
    CDepthMapExport::GreyFill(source, 2, 1, grey);
    const uint16_t expected[6] = {40000, 40000, 40000, 2, 2, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grey[i], expected[i]);
}

TEST_F(ExportTest, EmptyDepthMapWarnsBeforeAnyDialog)
{
    answer(dir.filePath(QStringLiteral("never.tiff")));
    CDepthMapExport exporter(host, ini);
    exporter.SetWriter(recorder());
    EXPECT_FALSE(exporter.Run(true, SDepthMap()));
    EXPECT_FALSE(exporter.Run(false, SDepthMap{4, 4, host.after.data()}));
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("Keine Tiefenkarte vorhanden.")));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(frames.empty());
}

TEST_F(ExportTest, DepthMapFollowsTheTypedSuffixAndCarriesTheMastersMetadata)
{
    const uint16_t map[2 * 2 * 3] = {100, 40000, 7, 0, 65535, 0, 5, 5, 5, 1, 2, 3};
    const QString target = dir.filePath(QStringLiteral("depth.png"));
    answer(target);
    CDepthMapExport exporter(host, ini);
    std::vector<Frame> written;
    exporter.SetWriter([&written, this](const QString& path, const uint16_t* rgb, int quality, bool floatFromSeries,
                                        int w, int h, const QString& master, const SCropData* crop) {
        EXPECT_FALSE(floatFromSeries);
        written.push_back({path, quality, w, h, crop != nullptr, master, rgb[0], rgb[11]});
        return ResultImageWriter::SaveImageFile(path, rgb, quality, false, w, h, QString(), nullptr);
    });
    EXPECT_TRUE(exporter.Run(true, SDepthMap{2, 2, map}));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].path, target);
    EXPECT_EQ(written[0].quality, 100);
    EXPECT_EQ(written[0].master, QStringLiteral("/photos/master.jpg"));
    EXPECT_EQ(written[0].first, 40000);
    EXPECT_EQ(written[0].last, 2);
    // The proposed name, with the tail of the preset filter.
    EXPECT_TRUE(shownStart.endsWith(QStringLiteral("/MyImage_depthmap.tiff"))) << shownStart.toStdString();
    // Nothing remembered and no results folder: not the file system's root.
    EXPECT_NE(shownStart, QStringLiteral("/MyImage_depthmap.tiff"));
    EXPECT_EQ(shownFilter, QStringLiteral("TIFF 16-Bit (*.tiff)"));
    EXPECT_EQ(FreeImage_GetFileType(QFile::encodeName(target).constData(), 0), FIF_PNG);
    // Without a results folder the dialog's folder is remembered.
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("lastDialogPath").toString(), dir.path());
}

// A name typed without an extension was handed to the writer as it was,
// which knows no format for it: no file, no word. It gets the tail of the
// chosen filter, as a result saved does.
TEST_F(ExportTest, ADepthMapNamedWithoutAnExtensionGetsTheChosenFormatsTail)
{
    const uint16_t map[2 * 2 * 3] = {100, 40000, 7, 0, 65535, 0, 5, 5, 5, 1, 2, 3};
    answer(dir.filePath(QStringLiteral("Tiefe")));
    CDepthMapExport exporter(host, ini);
    EXPECT_TRUE(exporter.Run(true, SDepthMap{2, 2, map}));
    const QString written = dir.filePath(QStringLiteral("Tiefe.tiff"));
    EXPECT_EQ(FreeImage_GetFileType(QFile::encodeName(written).constData(), 0), FIF_TIFF);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Tiefe"))));
}

// A depth map written over an earlier one and killed at any instant: the
// file decodes as the old map or the new one. (What a killed write leaves
// beside it is the result writer's.)
TEST_F(ExportTest, ADepthMapKilledAtAnyInstantDecodesAsTheOldOrTheNew)
{
    const int w = 900, h = 600;
    const QString target = dir.filePath(QStringLiteral("depth.tiff"));
    // The file dialog chooses the earlier map's file, its replacement confirmed.
    _gui::SetModalHook([&target](QWidget* prompt) {
        auto* dialog = qobject_cast<QFileDialog*>(prompt);
        if (!dialog)
            return answerUnexpectedPrompt(prompt);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->selectFile(target);
        static_cast<QDialog*>(dialog)->accept();
        return int(QDialog::Accepted);
    });
    std::vector<uint16_t> older(size_t(w) * h * 3), newer(size_t(w) * h * 3);
    for (size_t i = 0; i < older.size(); ++i) {
        older[i] = uint16_t(i * 2654435761u >> 16);
        newer[i] = uint16_t(i * 40503u);
    }
    const auto greenOf = [&](const std::vector<uint16_t>& map) {
        std::vector<uint16_t> green(size_t(w) * h);
        for (size_t i = 0; i < green.size(); ++i)
            green[i] = map[i * 3 + 1];
        return green;
    };
    const auto decoded = [&] {
        std::vector<uint16_t> green;
        FIBITMAP* dib = FreeImage_Load(FIF_TIFF, QFile::encodeName(target).constData(), 0);
        if (!dib)
            return green;
        if (int(FreeImage_GetWidth(dib)) == w && int(FreeImage_GetHeight(dib)) == h &&
            FreeImage_GetImageType(dib) == FIT_RGB16) {
            green.resize(size_t(w) * h);
            for (int y = 0; y < h; ++y) {
                const auto* row = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(dib, h - 1 - y));
                for (int x = 0; x < w; ++x)
                    green[size_t(y) * w + x] = row[x].green;
            }
        }
        FreeImage_Unload(dib);
        return green;
    };
    const auto run = [&](const std::vector<uint16_t>& map) {
        CDepthMapExport exporter(host, ini);
        return exporter.Run(true, SDepthMap{w, h, map.data()});
    };
    ASSERT_TRUE(run(newer));
    const std::vector<uint16_t> newGreen = decoded();
    ASSERT_EQ(newGreen, greenOf(newer));
    ASSERT_TRUE(run(older));
    const std::vector<uint16_t> oldGreen = decoded();
    ASSERT_EQ(oldGreen, greenOf(older));
    const auto killAfter = [&](long long microseconds) {
        return RunKilledAfter(
            [&] {
                MP_UI_SetIdealThreadCount(1); // the workers of the engine are not in the child
                run(newer);
            },
            microseconds);
    };
    const long long length = WholeSaveLength(killAfter);
    ASSERT_GE(length, 0);
    ASSERT_EQ(decoded(), newGreen);
    int sawOld = 0, sawNew = 0;
    for (const long long at : KillInstants(length, 40, 20261218u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        ASSERT_TRUE(run(older));
        ASSERT_TRUE(killAfter(at));
        const std::vector<uint16_t> now = decoded();
        EXPECT_TRUE(now == oldGreen || now == newGreen);
        sawOld += now == oldGreen ? 1 : 0;
        sawNew += now == newGreen ? 1 : 0;
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

} // namespace
