// Hand-off of the result to another program: the family scan, the stored
// choice, the private hand-off folder and the main window's send command
// with the program start recorded.

#include "mainwindowfakes.h"
#include "uifixture.h"

#include "document/files/resulthandoff.h"
#include "platform/launcher.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/options/apppaths.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/tools/hdrexposuredockwidget.h"

#include <QComboBox>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <iostream>
#include <sstream>

namespace {

// Stands in for the platform launcher. It records each program and its argument list instead of
// starting anything, and reports result as the start's success.
struct Recorder : lumivex::platform::ILauncher {
    QStringList programs;
    QList<QStringList> arguments;
    bool result = true;
    bool StartDetached(const QString& program, const QStringList& args) override
    {
        programs << program;
        arguments << args;
        return result;
    }
};

using Counters = uitest::RecordingCounters;

// Gives the main window only the exposure dock and the recording counters; the options and style
// windows come back null. CreateStatistic returns the factory's own counters. The window must
// therefore be destroyed before the factory, which the member order in HandOffWindowTest and its
// TearDown ensure.
struct Factory : IWindowFactory {
    Counters counters;
    IOptionsWindow* CreateOptionsWindow(QWidget*) override { return nullptr; }
    IStyleColorDialog* CreateStyleSelectWindow(QWidget*) override { return nullptr; }
    IUsageCounters* CreateStatistic(QObject*) override { return &counters; }
    IExposureSeriesDock* CreateExposureSeriesDock(QWidget* parent) override
    {
        return new HDRExposureDockWidget(QStringLiteral("Belichtungsreihe"), parent);
    }
};

void writeIni(const QString& file, int family, int version, const QString& path, const QString& name,
              const QString& application)
{
    // Writes one family entry with the keys these tests give it: family, version, folder, display
    // name and application identifier.
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue("Version_Family", family);
    ini.setValue("Version_Version", version);
    ini.setValue("Path", path);
    ini.setValue("Display_Name", name);
    ini.setValue("Application", application);
}

void touch(const QString& path)
{
    // Creates an empty file. ASSERT_TRUE inside this void helper returns only from the helper, not
    // from the calling test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class HandOffTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // std::cout is sent into log so tests can search the printed lines. TearDown restores the
        // old buffer and the real launcher.
        m_pOldCout = std::cout.rdbuf(log.rdbuf());
        lumivex::platform::Launcher::SetLauncher(&recorder);
    }
    void TearDown() override
    {
        lumivex::platform::Launcher::SetLauncher(nullptr);
        std::cout.rdbuf(m_pOldCout);
        // The folder is removed recursively, and its slash-less path is removed as a file. That
        // also clears a symbolic link that tests place where the folder belongs.
        QDir(ResultHandOff::HandOffFolder()).removeRecursively();
        QFile::remove(ResultHandOff::HandOffFolder().chopped(1));
        UiTest::TearDown();
    }
    // Answers message boxes by recording their text; progress windows go on.
    void recordPrompts()
    {
        // A message box's text is recorded and the box is rejected. A progress window is
        // continued. Any other prompt goes to answerUnexpectedPrompt.
        _gui::SetModalHook([this](QWidget* prompt) {
            if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
                messages << box->text();
                return int(QDialog::Rejected);
            }
            if (auto* window = qobject_cast<HDRProgressWindow*>(prompt)) {
                window->GetContinueButton()->click();
                return int(QDialog::Accepted);
            }
            return answerUnexpectedPrompt(prompt);
        });
    }
    // Opens the photograph; the HDR stage shows it as the result.
    void open(HDRMainWindow& window, const QString& path)
    {
        // The path is passed the way a received message is, so the main window opens it as a new
        // series.
        window.InterpretReceivedMessage(path);
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        // Without the other stage docks the series dock stands for the HDR stage.
        window.m_pExposureSeriesDock->Dock()->show();
        // A result buffer must exist, or the hand-off has nothing to write. Messages from opening
        // are cleared so that only later prompts count.
        int w = 0, h = 0;
        ASSERT_NE(window.GetActualResultBuffer(&w, &h), nullptr);
        messages.clear();
    }
    QString photo(const QString& name)
    {
        // A solid 48 by 32 PNG in the temporary folder, under a name chosen by the caller, so
        // tests can use hostile or very long names.
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(qRgb(120, 90, 60));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QTemporaryDir dir;
    Recorder recorder;
    QStringList messages;
    std::ostringstream log;
    std::streambuf* m_pOldCout = nullptr;
};

TEST_F(HandOffTest, FamilyScanOrdersByFamilyThenVersionAndSkipsWhatItCannotStart)
{
    // Nine entries are written, and only three are expected back. Within family 0 the higher
    // version comes first, so Four comes before Two. Huge, from the largest family, comes last.
    // Missing has no file in apps.
    const QString family = dir.filePath(QStringLiteral("family"));
    const QString apps = dir.filePath(QStringLiteral("apps"));
    QDir().mkpath(family);
    QDir().mkpath(apps);
    for (const char* name : {"Two", "Four", "Own", "Huge", "Negative"})
        touch(apps + QLatin1Char('/') + QLatin1String(name));
    writeIni(family + QStringLiteral("/a.ini"), 0, 2, apps, QStringLiteral("Two"), QStringLiteral("org.two"));
    writeIni(family + QStringLiteral("/b.ini"), 0, 4, apps, QStringLiteral("Four"), QStringLiteral("org.four"));
    writeIni(family + QStringLiteral("/c.ini"), 1, 3, apps, QStringLiteral("Own"), QStringLiteral("org.own"));
    writeIni(family + QStringLiteral("/d.ini"), 0, 1, apps, QStringLiteral("Missing"), QStringLiteral("org.missing"));
    writeIni(family + QStringLiteral("/e.ini"), 2147483647, 0, apps, QStringLiteral("Huge"), QStringLiteral("org.huge"));
    writeIni(family + QStringLiteral("/f.ini"), -1, 4, apps, QStringLiteral("Negative"), QStringLiteral("org.neg"));
    writeIni(family + QStringLiteral("/g.ini"), 0, 7, apps, QStringLiteral("Two"), QStringLiteral("org.seven"));
    // Damaged entries: an emptied file (its executable reads as "/") and one
    // without a name (its executable is the folder "apps/").
    touch(family + QStringLiteral("/h.ini"));
    // An entry without a display name is expected to be skipped along with the emptied h.ini.
    writeIni(family + QStringLiteral("/i.ini"), 0, 3, apps, QString(), QStringLiteral("org.nameless"));

    const QVector<SFamilyProgram> found = ResultHandOff::ScanFamily(family);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].strDisplayName, QStringLiteral("Four"));
    EXPECT_EQ(found[1].strDisplayName, QStringLiteral("Two"));
    EXPECT_EQ(found[2].strDisplayName, QStringLiteral("Huge"));
    EXPECT_EQ(found[1].strApplication, QStringLiteral("org.two"));
    // The executable is the entry's Path joined with its display name.
    EXPECT_EQ(found[1].strExecutable, apps + QStringLiteral("/Two"));
    // The scan prints a heading and then each program found, in the same order as the returned
    // list.
    EXPECT_NE(log.str().find("Looking for installed Vorlix products\nFour\nTwo\nHuge\n"), std::string::npos);
    EXPECT_TRUE(ResultHandOff::ScanFamily(dir.filePath(QStringLiteral("none"))).isEmpty());
}

TEST_F(HandOffTest, StoredChoiceLastEqualItemWins)
{
    const QString ini = dir.filePath(QStringLiteral("selectedexternal.ini"));
    const QStringList items = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")};
    // With no stored file, the current index is kept. Storing with an empty list writes no file at
    // all.
    EXPECT_EQ(ResultHandOff::RestoreSelection(ini, items, 0), 0);
    ResultHandOff::StoreSelection(ini, QStringList(), 0);
    EXPECT_FALSE(QFile::exists(ini));
    ResultHandOff::StoreSelection(ini, items, 2);
    // Index 2 stores "A", which also sits at index 0. Restoring picks the last equal item, 2, over
    // both the current index 1 and the first match 0.
    EXPECT_EQ(ResultHandOff::RestoreSelection(ini, items, 1), 2);
    // A program no longer installed: the current item stays.
    QSettings(ini, QSettings::IniFormat).setValue("Selected", QStringLiteral("Gone"));
    // A stored name missing from the list leaves the current index as it is.
    EXPECT_EQ(ResultHandOff::RestoreSelection(ini, items, 0), 0);
}

TEST_F(HandOffTest, FolderIsPrivateAndOnlyEarlierTiffsGo)
{
    // The folder is fixed under the user's home .cache. After PrepareFolder, neither the group nor
    // others may read it.
    const QString folder = ResultHandOff::HandOffFolder();
    EXPECT_EQ(folder, QDir::homePath() + QStringLiteral("/.cache/LumivexExport/"));
    ASSERT_TRUE(ResultHandOff::PrepareFolder(folder));
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    touch(folder + QStringLiteral("a.tif"));
    touch(folder + QStringLiteral("b.tiff"));
    touch(folder + QStringLiteral("c.jpg"));
    const QString outside = dir.filePath(QStringLiteral("outside.tiff"));
    touch(outside);
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("link.tiff")));
    // A second PrepareFolder removes .tif and .tiff entries, including the link, but keeps c.jpg
    // and the file the link pointed to. Each removal is printed with "Remove File: ".
    ASSERT_TRUE(ResultHandOff::PrepareFolder(folder));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System), QStringList{QStringLiteral("c.jpg")});
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_NE(log.str().find("Remove File: "), std::string::npos);

    // A link in the folder's place is refused and its target left alone.
    QDir(folder).removeRecursively();
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    touch(elsewhere + QStringLiteral("/keep.tif"));
    ASSERT_TRUE(QFile::link(elsewhere, folder.chopped(1)));
    // A symbolic link standing where the folder should be makes PrepareFolder fail without
    // touching the link's target. An empty path fails as well.
    EXPECT_FALSE(ResultHandOff::PrepareFolder(folder));
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/keep.tif")));
    EXPECT_FALSE(ResultHandOff::PrepareFolder(QString()));
}

class HandOffWindowTest : public HandOffTest {
protected:
    void SetUp() override
    {
        HandOffTest::SetUp();
        lumivex::SetApplicationFolder(QStringLiteral(LUMIVEX_APP_DIR));
        // Each test gets a window built with the recording factory, with the application folder
        // set, and with prompts answered by recordPrompts. TearDown destroys the window before
        // clearing the folder.
        window = std::make_unique<HDRMainWindow>(0, QString(), &factory);
        recordPrompts();
    }
    void TearDown() override
    {
        window.reset();
        lumivex::SetApplicationFolder(QString());
        HandOffTest::TearDown();
    }
    Factory factory;
    std::unique_ptr<HDRMainWindow> window;
};

TEST_F(HandOffWindowTest, HostileNameReachesTheProgramVerbatim)
{
    const QString name = QStringLiteral("a\"; touch x; $(id) `id` ä");
    open(*window, photo(name + QStringLiteral(".png")));

    // Backslashes in the identifier become slashes. The result is written as a .tiff in the
    // hand-off folder and passed as the single argument, with the export counter raised once.
    window->saveResultImageAndSendTo(QStringLiteral("org\\example\\editor"));
    ASSERT_EQ(recorder.programs.size(), 1);
    EXPECT_EQ(recorder.programs[0], QStringLiteral("org/example/editor"));
    ASSERT_EQ(recorder.arguments[0].size(), 1);
    const QString handed = recorder.arguments[0][0];
    EXPECT_TRUE(handed.startsWith(ResultHandOff::HandOffFolder()));
    EXPECT_TRUE(handed.endsWith(QStringLiteral(".tiff")));
    EXPECT_TRUE(QFile::exists(handed)) << handed.toStdString();
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iImagesExported")), 1);
    // No file "x" appears in the working directory, so the shell-like text in the name was not
    // executed anywhere.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("x"))));
    EXPECT_TRUE(messages.isEmpty());

    // A family identifier starts the executable its INI file named.
    window->m_slVorlixApplications << QStringLiteral("org.family");
    // m_slVorlixApplications and m_slVorlixExecutables are parallel lists. An identifier found in
    // the first starts the executable at the same index.
    window->m_slVorlixExecutables << QStringLiteral("/opt/family/Program");
    window->startExternalProgram(QStringLiteral("org.family"), QStringList() << QStringLiteral("f"));
    EXPECT_EQ(recorder.programs.last(), QStringLiteral("/opt/family/Program"));

    // A start that fails is reported with the identifier.
    recorder.result = false;
    // A failed start shows one message box that names the identifier.
    window->startExternalProgram(QStringLiteral("org.none"), QStringList());
    EXPECT_EQ(messages, QStringList{QStringLiteral("org.none: App konnte nicht gestartet werden.")});
}

// A photograph named near the file system's limit (255 bytes a name): its
// name and ".tiff" would make a name too long to exist, and every hand-off of
// it failed with a file error. The name is shortened at its end by whole
// characters, just as far as needed; one that fits stays as it is.
TEST_F(HandOffWindowTest, APhotographNamedNearTheLimitIsStillHandedOver)
{
    struct Case {
        QString stem;     // the photograph's name without ".png"
        QString handedAs; // the hand-off file's name without ".tiff"
    };
    // In UTF-8 "ä" takes 2 bytes. Case 1: 250 + 1 + 5 = 256 bytes, one too many, so the trailing
    // "x" goes, leaving 255. Case 2 ends in "ä", so a whole 2-byte character is dropped: 1 + 248 +
    // 5 = 254. Case 3: 250 + 5 = 255 fits.
    const Case cases[] = {
        {QString(125, QChar(0x00E4)) + QStringLiteral("x"), QString(125, QChar(0x00E4))}, // 251 + 5 bytes
        // a whole umlaut goes, not half of its two bytes
        {QStringLiteral("x") + QString(125, QChar(0x00E4)), QStringLiteral("x") + QString(124, QChar(0x00E4))},
        {QString(125, QChar(0x00E4)), QString(125, QChar(0x00E4))}, // 250 + 5: fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem.toStdString());
        recorder.programs.clear();
        recorder.arguments.clear();
        // A new window for each case, with the recorder cleared, so each case hands off exactly
        // one file.
        window = std::make_unique<HDRMainWindow>(0, QString(), &factory);
        open(*window, photo(c.stem + QStringLiteral(".png")));
        window->saveResultImageAndSendTo(QStringLiteral("org.example"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(recorder.arguments.size(), 1);
        const QString handed = recorder.arguments[0].value(0);
        EXPECT_EQ(handed, ResultHandOff::HandOffFolder() + c.handedAs + QStringLiteral(".tiff"));
        EXPECT_TRUE(QFileInfo(handed).isFile());
    }
}

TEST_F(HandOffWindowTest, FailedWriteNeitherCountsNorStarts)
{
    // No photograph is open, so there is no result to write: nothing is started and nothing is
    // counted.
    window->saveResultImageAndSendTo(QStringLiteral("org.example"));
    EXPECT_TRUE(recorder.programs.isEmpty());
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iImagesExported")), 0);
}

TEST_F(HandOffWindowTest, LinkInPlaceOfTheFolderIsRefused)
{
    open(*window, photo(QStringLiteral("bay.png")));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // .cache is created so the link can stand where the hand-off folder belongs. The refusal
    // leaves the link's target empty and shows one message.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.cache"));
    ASSERT_TRUE(QFile::link(elsewhere, ResultHandOff::HandOffFolder().chopped(1)));
    window->saveResultImageAndSendTo(QStringLiteral("org.example"));
    EXPECT_TRUE(recorder.programs.isEmpty());
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iImagesExported")), 0);
}

// The list of the family's programs is the window's own: hidden while no
// toolbar shows it, and freed with the window.
TEST_F(HandOffWindowTest, FamilyListBelongsToTheWindowAndGoesWithIt)
{
    // A QPointer becomes null when the combo box is deleted. That shows the box is freed together
    // with the window that owns it.
    QPointer<QComboBox> list = window->m_pVorlixComboBox;
    ASSERT_FALSE(list.isNull());
    EXPECT_TRUE(window->isAncestorOf(list));
    window->show();
    // The box is visible only when the family scan found programs to list.
    EXPECT_EQ(list->isVisible(), !window->m_slVorlixDisplayNames.isEmpty());
    window.reset();
    EXPECT_TRUE(list.isNull());
}

TEST_F(HandOffWindowTest, ComboChoiceIsStoredAndRestored)
{
    window->SaveSelectedVorlixVersionToIni(); // no combo box: nothing
    window->m_slVorlixDisplayNames = {QStringLiteral("One"), QStringLiteral("Two")};
    window->m_slVorlixApplications = {QStringLiteral("org.one"), QStringLiteral("org.two")};
    window->m_slVorlixExecutables = {QStringLiteral("/one"), QStringLiteral("/two")};
    // The combo box is given the same entries as the three parallel lists. Choosing index 1 stores
    // that choice, and loading later restores 1 over the current 0.
    window->m_pVorlixComboBox = new QComboBox(window.get());
    window->m_pVorlixComboBox->addItems(window->m_slVorlixDisplayNames);
    window->m_pVorlixComboBox->setCurrentIndex(1);
    window->SelectedVorlixComboBoxChanged(1);
    window->m_pVorlixComboBox->setCurrentIndex(0);
    window->LoadSelectedVorlixVersionFromIni();
    EXPECT_EQ(window->m_pVorlixComboBox->currentIndex(), 1);
    // The selection file lies outside the temporary folder, so it is removed here.
    QFile::remove(ResultHandOff::SelectionIniFile());
}

} // namespace
