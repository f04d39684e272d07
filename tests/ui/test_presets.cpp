// The preset library: files and numbering, the import check, the presets
// dock with its tiles, filter, layout, thumbnails, copy, delete, import,
// export and project part, the combiner and the texture selector's grids.

#include "presetsfixture.h"

#include "killedreplacing.h"
#include "smalldisk.h"

#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/postprocessing/hdrpresetcombinewindow.h"
#include "ui/postprocessing/textureselector.h"
#include "ui/toolkit/hdrexposurelabel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QTemporaryFile>
#include <QInputDialog>
#include <QLockFile>
#include <QMouseEvent>
#include <QMap>
#include <QRegularExpression>
#include <QMessageBox>
#include <QScrollArea>
#include <QSettings>

#include <QButtonGroup>
#include <QPointer>
#include <QPushButton>

#include "engine/core/textures.h"
#include "ui/toolkit/hdrslider.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- files ------------------------------------------------------------------------------

class PresetFilesTest : public PresetsTest {};

TEST_F(PresetFilesTest, NextUserPresetNumber)
{
    EXPECT_EQ(PresetFiles::NextUserPresetPath(), User("lumivexpp_vu_000000.ini"));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "a", "user", 1));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000007.ini"), "b", "user", 2));
    EXPECT_EQ(PresetFiles::NextUserPresetPath(), User("lumivexpp_vu_000008.ini"));
    // A name without a number sorts last but does not count.
    QDir(PresetFiles::UserFolder()).remove(QStringLiteral("lumivexpp_vu_000007.ini"));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "c", "user", 3));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_x.ini"), "d", "user", 4));
    EXPECT_EQ(PresetFiles::NextUserPresetPath(), User("lumivexpp_vu_000002.ini"));
    // "_vu_" in a folder name makes no user preset.
    EXPECT_FALSE(PresetFiles::IsUserPresetName(QStringLiteral("/opt/x_vu_y/settings/lumivexpp_v3_01_a.ini")));
    EXPECT_TRUE(PresetFiles::IsUserPresetName(User("lumivexpp_vu_000001.ini")));
    EXPECT_FALSE(PresetFiles::IsUserPresetName(QStringLiteral("lumivexpp_VU_000001.ini")));
}

TEST_F(PresetFilesTest, ImportCheck)
{
    WriteFactorySet();
    QTemporaryDir dir;
    struct {
        const char* keys; // key=value lines
        int code;
    } cases[] = {
        {"DisplayName=x", 3},
        {"", 3},
        {"TimeStamp=5\nCategory=user", 2},
        {"DisplayName=x\nCategory=user", 1},
        {"VersionFamily=2\nVersionMajor=1\nVersionMinor=0\nVersionBuild=0\nCategory=user", 4},
        {"TimeStamp=5\nDisplayName=x\nCategory=user\nVersionFamily=1\nVersionMajor=1\nVersionMinor=14\nVersionBuild=2133", 4},
        {"TimeStamp=5\nDisplayName=x\nCategory=user\nVersionFamily=1\nVersionMajor=1\nVersionMinor=14\nVersionBuild=2132", 0},
        {"TimeStamp=5\nDisplayName=x\nCategory=user", 0},
        // 215 x 10^7 wraps in 32 bits; it is a newer version all the same.
        {"TimeStamp=5\nDisplayName=x\nCategory=user\nVersionFamily=1\nVersionMajor=215\nVersionMinor=0\nVersionBuild=0", 4},
        {"TimeStamp=200\nDisplayName=B\nCategory=landscape", 5},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString path = dir.path() + QStringLiteral("/p%1.ini").arg(i++);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.keys);
        f.close();
        EXPECT_EQ(PresetFiles::CheckImportable(path), c.code) << c.keys;
    }
}

// ---- the dock ----------------------------------------------------------------------------

class PresetsDockTest : public PresetsTest {
protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        WriteFactorySet();
    }
    void TearDown() override
    {
        delete m_pDock;
        PresetsTest::TearDown();
    }
    void Create()
    {
        m_pDock = new HDRPresetsDockWidget(QStringLiteral("Presets"), &m_Window);
        m_Window.Attach(m_pDock);
    }
    HDRPresetGroupBox* Tile(int i) const { return m_pDock->m_PresetGroupBoxes.value(i); }
    void Tick() { QMetaObject::invokeMethod(m_pDock, "createOnePreview", Qt::DirectConnection); }
    int Created() const
    {
        int n = 0;
        for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
            n += t->m_bPreviewCreated ? 1 : 0;
        return n;
    }
    // Answers the next input dialog with text (accepted) or cancels it.
    static void AnswerInput(const QString& text, bool accept = true)
    {
        _gui::SetModalHook([text, accept](QWidget* prompt) {
            auto* dialog = qobject_cast<QInputDialog*>(prompt);
            if (!dialog)
                return UiTest::answerUnexpectedPrompt(prompt);
            dialog->setTextValue(text);
            dialog->done(accept ? QDialog::Accepted : QDialog::Rejected);
            return dialog->result();
        });
    }
    // Answers message boxes with Yes (or the only button) and records them.
    void AnswerBoxes(bool yes = true)
    {
        _gui::SetModalHook([this, yes](QWidget* prompt) {
            auto* box = qobject_cast<HDRMessageBox*>(prompt);
            if (!box)
                return UiTest::answerUnexpectedPrompt(prompt);
            m_Boxes.append(box->text());
            QAbstractButton* button = (yes && box->GetYesButton()) ? static_cast<QAbstractButton*>(box->GetYesButton())
                                                                    : box->GetNoButton();
            button->click();
            return 0;
        });
    }

    // The library the change tests start from: two user presets beside the
    // factory ones, the fourth tile changed and not saved, and an import that
    // offers `foreign`, a preset of another folder. `before` is the user
    // library as it is on the disk then.
    void MakeChangeLibrary(const QString& foreign, QMap<QString, QByteArray>& before);

    // Answers input dialogs with `name` (accepted), and message boxes with
    // No, recording them.
    void AnswerNameThenNo(const QString& name)
    {
        _gui::SetModalHook([this, name](QWidget* prompt) {
            if (auto* dialog = qobject_cast<QInputDialog*>(prompt)) {
                dialog->setTextValue(name);
                dialog->done(QDialog::Accepted);
                return int(QDialog::Accepted);
            }
            auto* box = qobject_cast<HDRMessageBox*>(prompt);
            if (!box)
                return UiTest::answerUnexpectedPrompt(prompt);
            m_Boxes.append(box->text());
            box->GetNoButton()->click();
            return 0;
        });
    }

    FakePresetsMainWindow m_Window;
    HDRPresetsDockWidget* m_pDock = nullptr;
    QStringList m_Boxes;
};

TEST_F(PresetsDockTest, LoadsFactoryThenUserPresetsAsTiles)
{
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000003.ini"), "Mein", "user", 400));
    ASSERT_TRUE(WritePreset(Factory("lumivexpp_v2_01_old.ini"), "Old", "natural", 1)); // other version
    Create();
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
    EXPECT_EQ(Tile(0)->title(), QStringLiteral("natural A"));
    EXPECT_EQ(Tile(3)->m_pPostProcessing->GetDisplayName(), QStringLiteral("Mein"));
    EXPECT_FALSE(Tile(0)->m_bUserPreset);
    EXPECT_TRUE(Tile(3)->m_bUserPreset);
    // Factory tiles: duplicate and reset; user tiles also save, rename, delete.
    EXPECT_FALSE(Tile(0)->m_pCopyButton->isHidden());
    EXPECT_FALSE(Tile(0)->m_pResetButton->isHidden());
    EXPECT_TRUE(Tile(0)->m_pDeleteButton->isHidden());
    EXPECT_TRUE(Tile(0)->m_pSaveButton->isHidden());
    EXPECT_FALSE(Tile(3)->m_pDeleteButton->isHidden());
    EXPECT_FALSE(Tile(3)->m_pRenameButton->isHidden());
    EXPECT_TRUE(Tile(3)->m_pUpButton->isHidden());
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), nullptr);
    EXPECT_EQ(g_pHDRPresetsDockWidget, m_pDock);
    // Filter buttons: "Alle" checked, categories without a tile disabled.
    EXPECT_TRUE(m_pDock->m_FilterButtons[0]->isChecked());
    const bool enabled[8] = {true, true, true, false, true, false, false, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m_pDock->m_FilterButtons[i]->isEnabled(), enabled[i]) << i;
    EXPECT_TRUE(m_Window.m_Calls.isEmpty());
    // A press on a thumbnail chooses the tile; pressing it again keeps it chosen.
    for (int press = 0; press < 2; ++press) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(Tile(2)->m_pLabel, &event);
        EXPECT_EQ(m_Window.m_Calls.size(), press + 1);
        EXPECT_EQ(m_Window.m_Calls.last().tile, Tile(2));
        EXPECT_EQ(m_Window.m_Calls.last().thumbnail, -1);
        EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), Tile(2));
        EXPECT_FALSE(Tile(0)->IsSelected());
    }
    m_pDock->RefreshStyle();
    EXPECT_TRUE(Tile(2)->m_pLabel->styleSheet().contains(QLatin1String("border-width: 3px")));
}

TEST_F(PresetsDockTest, NoFactoryPresetEndsTheProgramWithAMessage)
{
    QDir(m_AppDir.path() + QStringLiteral("/settings")).removeRecursively();
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Mein", "user", 400));
    int exitCode = 0;
    auto previous = HDRPresetsDockWidget::s_fnExit;
    HDRPresetsDockWidget::s_fnExit = [&](int code) { exitCode = code; };
    AnswerBoxes();
    Create();
    HDRPresetsDockWidget::s_fnExit = previous;
    EXPECT_EQ(exitCode, -1);
    ASSERT_EQ(m_Boxes.size(), 1);
    EXPECT_EQ(m_Boxes[0], QStringLiteral("No post-processing presets found! Please reinstall..."));
}

TEST_F(PresetsDockTest, FilterAndLayout)
{
    m_Host.SetDocument(true);
    Create();
    m_pDock->resize(312, 700);
    m_pDock->m_FilterButtons[4]->click(); // "Landschaft"
    EXPECT_TRUE(m_pDock->m_FilterButtons[4]->isChecked());
    EXPECT_FALSE(m_pDock->m_FilterButtons[0]->isChecked());
    EXPECT_FALSE(Tile(0)->m_bFilterVisible);
    EXPECT_TRUE(Tile(1)->m_bFilterVisible && Tile(2)->m_bFilterVisible);
    // The first landscape tile is chosen and applied.
    ASSERT_EQ(m_Window.m_Calls.size(), 1);
    EXPECT_EQ(m_Window.m_Calls[0].tile, Tile(1));
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), Tile(1));
    // The checked button again: still checked; the selected tile is visible, nothing recalculated.
    m_pDock->m_FilterButtons[4]->click();
    EXPECT_TRUE(m_pDock->m_FilterButtons[4]->isChecked());
    EXPECT_EQ(m_Window.m_Calls.size(), 1);
    // Docked: one column; floating 700 wide with tiles of 250: two.
    m_pDock->m_FilterButtons[0]->click();
    m_pDock->ReLayout();
    EXPECT_EQ(m_pDock->m_pGridLayout->columnCount(), 1);
    for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
        t->setFixedSize(250, t->height());
    m_pDock->setFloating(true);
    m_pDock->setMinimumWidth(312);
    m_pDock->setMaximumWidth(16777215);
    m_pDock->resize(700, 700);
    m_pDock->ReLayout();
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    m_pDock->m_pGridLayout->getItemPosition(m_pDock->m_pGridLayout->indexOf(Tile(1)), &row, &column, &rowSpan,
                                            &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
    m_pDock->m_pGridLayout->getItemPosition(m_pDock->m_pGridLayout->indexOf(Tile(2)), &row, &column, &rowSpan,
                                            &columnSpan);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    // Narrower than one tile: still one column.
    m_pDock->resize(100, 700);
    m_pDock->ReLayout();
    EXPECT_GE(m_pDock->m_pGridLayout->indexOf(Tile(2)), 0);
}

TEST_F(PresetsDockTest, ThumbnailPassAndTicks)
{
    m_Host.SetDocument(true);
    Create();
    m_Window.show();
    m_pDock->show();
    m_pDock->m_FilterButtons[4]->click(); // "Landschaft": tile 1 chosen
    m_Window.m_Calls.clear();
    m_pDock->CreateAllPreviews(true);
    ASSERT_EQ(m_Window.m_Calls.size(), 2);
    EXPECT_EQ(m_Window.m_Calls[0].tile, Tile(1));
    EXPECT_EQ(m_Window.m_Calls[0].thumbnail, 1);
    EXPECT_EQ(m_Window.m_Calls[1].thumbnail, 0);
    EXPECT_TRUE(m_pDock->m_PreviewTimer.isActive());
    EXPECT_FALSE(Tile(1)->m_pLabel->pixmap().isNull());
    // A tick: the next landscape tile, then the first missing one of the list.
    Tick();
    EXPECT_TRUE(Tile(2)->m_bPreviewCreated);
    EXPECT_TRUE(Tile(0)->m_bPreviewCreated);
    EXPECT_EQ(Created(), 3);
    EXPECT_FALSE(Tile(0)->m_pLabel->pixmap().isNull());
    // Hidden dock: nothing.
    m_pDock->CreateAllPreviews(true);
    m_pDock->hide();
    Tick();
    EXPECT_EQ(Created(), 1);
    m_pDock->show();
    Tick();
    EXPECT_EQ(Created(), 3);
    // No document: a tick computes nothing.
    m_pDock->CreateAllPreviews(true);
    m_Host.SetDocument(false);
    Tick();
    EXPECT_EQ(Created(), 1);
    // ClearAllPreviews stops the timer and removes the pictures.
    m_pDock->ClearAllPreviews();
    EXPECT_FALSE(m_pDock->m_PreviewTimer.isActive());
    EXPECT_TRUE(Tile(1)->m_pLabel->pixmap().isNull());
}

TEST_F(PresetsDockTest, TheTimerStopsOnceEveryThumbnailIsMadeAndAPassStartsItAgain)
{
    // A repeating 20 ms timer left running after the last thumbnail woke the
    // program 50 times a second for as long as it ran.
    m_Host.SetDocument(true);
    Create();
    m_Window.show();
    m_pDock->show();
    m_pDock->CreateAllPreviews(true);
    Tick();
    ASSERT_EQ(Created(), 3);
    int turns = 0;
    while (m_pDock->m_PreviewTimer.isActive() && turns < 5) {
        Tick();
        ++turns;
    }
    EXPECT_FALSE(m_pDock->m_PreviewTimer.isActive());
    EXPECT_LE(turns, 1);
    EXPECT_EQ(Created(), 3);
    // A new pass (the picture changed) starts it again and makes them anew.
    m_pDock->CreateAllPreviews(true);
    EXPECT_TRUE(m_pDock->m_PreviewTimer.isActive());
    Tick();
    EXPECT_EQ(Created(), 3);
    // Without a document a tick leaves it as it is.
    m_pDock->CreateAllPreviews(true);
    m_Host.SetDocument(false);
    Tick();
    EXPECT_TRUE(m_pDock->m_PreviewTimer.isActive());
}

TEST_F(PresetsDockTest, PassFallsBackToTheFirstVisibleThenTheFirstTile)
{
    m_Host.SetDocument(true);
    Create();
    m_pDock->CreateAllPreviews(true);
    EXPECT_EQ(m_Window.m_Calls[0].tile, Tile(0)); // nothing applied: first filter-visible
    EXPECT_TRUE(Tile(0)->IsSelected());
    // No filter-visible tile: the first of the list, not highlighted.
    m_pDock->resetLabelHighlights();
    m_pDock->resetCalculatedStates();
    for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
        t->m_bFilterVisible = false;
    m_Window.m_Calls.clear();
    m_pDock->CreateAllPreviews(true);
    EXPECT_EQ(m_Window.m_Calls[0].tile, Tile(0));
    EXPECT_FALSE(Tile(0)->IsSelected());
}

TEST_F(PresetsDockTest, NestedTimerGuardsAndAPassAskedForInsideATick)
{
    m_Host.SetDocument(true);
    Create();
    m_Window.show();
    m_pDock->show();
    HDRPresetTimerStopHelper::SetPresetsDock(m_pDock);
    m_pDock->StartPreviewTimer(20);
    {
        HDRPresetTimerStopHelper outer;
        EXPECT_FALSE(m_pDock->m_PreviewTimer.isActive());
        {
            HDRPresetTimerStopHelper inner;
        }
        EXPECT_FALSE(m_pDock->m_PreviewTimer.isActive());
    }
    EXPECT_TRUE(m_pDock->m_PreviewTimer.isActive());
    EXPECT_EQ(m_pDock->m_PreviewTimer.interval(), 20);
    HDRPresetTimerStopHelper::SetPresetsDock(nullptr);

    // A new pass asked for while a tick computes starts after the tick;
    // StopAllPreviews never waits.
    m_pDock->CreateAllPreviews(true);
    m_Window.m_Calls.clear();
    ++m_pDock->m_iPreviewBusy; // as inside a running tick
    m_pDock->StopAllPreviews();
    m_pDock->CreateAllPreviews(true);
    EXPECT_TRUE(m_Window.m_Calls.isEmpty());
    EXPECT_TRUE(m_pDock->m_bPassPending);
    Tick(); // a tick inside the running one computes nothing
    EXPECT_EQ(Created(), 1);
    EXPECT_TRUE(m_pDock->m_bPassPending);
    --m_pDock->m_iPreviewBusy;
    Tick();
    EXPECT_FALSE(m_pDock->m_bPassPending);
    ASSERT_EQ(m_Window.m_Calls.size(), 2); // the pending pass ran
    EXPECT_EQ(Created(), 1);
}

TEST_F(PresetsDockTest, SetAllReachesEveryChain)
{
    Create();
    m_pDock->SetAllFilmTypes(3);
    m_pDock->SetAllGreyScale(0.25f, 0.75f);
    m_pDock->SetAllStructureData(2, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, true, 1, 2, 3, 4);
    for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes) {
        EXPECT_EQ(t->m_pPostProcessing->m_iFilmTyp, 3);
        EXPECT_EQ(t->m_pPostProcessing->m_fGreyScaleSaturation, 0.75f);
        EXPECT_EQ(t->m_pPostProcessing->m_iStructureType, 2);
    }
}

TEST_F(PresetsDockTest, CopyMakesAUserPresetAndChoosesIt)
{
    m_Host.SetDocument(true);
    Create();
    m_pDock->m_FilterButtons[4]->click(); // "Landschaft"
    HDRPresetGroupBox* source = Tile(1);
    source->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.9f; // unsaved change
    source->EnableModifiedButtons();
    AnswerInput(QStringLiteral("Meine Landschaft"));
    source->m_pCopyButton->click();
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
    HDRPresetGroupBox* copy = Tile(3);
    EXPECT_EQ(copy->m_pPostProcessing->m_strSettingsPath, User("lumivexpp_vu_000000.ini"));
    EXPECT_EQ(copy->m_pPostProcessing->GetDisplayName(), QStringLiteral("Meine Landschaft"));
    EXPECT_EQ(copy->m_pPostProcessing->m_strCategory, QStringLiteral("user"));
    EXPECT_FLOAT_EQ(copy->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0], 0.9f);
    EXPECT_TRUE(m_pDock->m_FilterButtons[1]->isChecked()); // switched to "Benutzer"
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), copy);
    EXPECT_EQ(m_Window.m_Calls.last().tile, copy);
    EXPECT_TRUE(source->m_pResetButton->isEnabled()); // the source keeps its modified state
    EXPECT_FALSE(QFileInfo::exists(User("temp.ini")));
    ASSERT_EQ(m_Host.m_Counters.size(), 1);
    EXPECT_EQ(m_Host.m_Counters[0].first, QStringLiteral("m_iPresetCreated"));
    // Cancelled: nothing.
    AnswerInput(QString(), false);
    source->m_pCopyButton->click();
    EXPECT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
}

// A copy killed the moment its file shows in the library: the file is the
// whole new preset (its name and the user category) or there is none, and
// the library read at the next start holds no half-made copy.
TEST_F(PresetsDockTest, ACopyKilledWhenItsFileAppearsIsWholeOrAbsent)
{
    Create();
    const QString copy = User("lumivexpp_vu_000000.ini");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QFile::remove(copy);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            m_pDock->copyPresetClicked(Tile(1), QStringLiteral("Kopie"));
            _exit(0);
        }
        // Polls the library and kills the copy the moment its file is there.
        QElapsedTimer timer;
        timer.start();
        bool appeared = false;
        while (!(appeared = QFileInfo::exists(copy)) && timer.elapsed() < 5000) {
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(appeared);
        const PresetFiles::SHeader header = PresetFiles::ReadHeader(copy);
        EXPECT_EQ(header.displayName.toStdString(), "Kopie");
        EXPECT_EQ(header.category.toStdString(), "user");
        EXPECT_TRUE(header.hasTimeStamp && header.hasVersion);
    }
}

// The bytes of a file; empty when it cannot be read.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PutFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// Moving a preset swaps the files of two presets (the library lists them by
// file name). A move killed at any instant leaves both presets whole, in the
// old order or in the new one, never one of them twice and the other lost;
// the library read at the next start shows both.
TEST_F(PresetsDockTest, AMoveKilledAtAnyInstantKeepsBothPresetsWhole)
{
    const QString first = User("lumivexpp_vu_000000.ini");
    const QString second = User("lumivexpp_vu_000001.ini");
    ASSERT_TRUE(WritePreset(first, "Eins", "user", 400));
    ASSERT_TRUE(WritePreset(second, "Zwei", "user", 401,
                            {{QStringLiteral("Local Contrast"), {}}, {QStringLiteral("Local Contrast"), {}}}));
    const QByteArray one = FileBytes(first);
    const QByteArray two = FileBytes(second);
    Create();
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 5);
    ASSERT_EQ(Tile(3)->m_pPostProcessing->GetDisplayName(), QStringLiteral("Eins"));
    const auto move = [this] { m_pDock->movePresetDownClicked(Tile(3)); };

    // A whole move: the new order, and how long it takes.
    const long long length = WholeSaveLength([&](long long us) { return RunKilledAfter(move, us); });
    ASSERT_GE(length, 0);
    const QByteArray movedFirst = FileBytes(first);
    const QByteArray movedSecond = FileBytes(second);
    EXPECT_EQ(PresetFiles::ReadHeader(first).displayName, QStringLiteral("Zwei"));
    EXPECT_EQ(PresetFiles::ReadHeader(second).displayName, QStringLiteral("Eins"));

    int oldOrder = 0;
    int newOrder = 0;
    for (const long long at : KillInstants(length, 80, 20261212u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        ASSERT_TRUE(PutFileBytes(first, one));
        ASSERT_TRUE(PutFileBytes(second, two));
        ASSERT_TRUE(RunKilledAfter(move, at));
        const QByteArray nowFirst = FileBytes(first);
        const QByteArray nowSecond = FileBytes(second);
        if (nowFirst == one && nowSecond == two)
            ++oldOrder;
        else if (nowFirst == movedFirst && nowSecond == movedSecond)
            ++newOrder;
        else
            ADD_FAILURE() << "the library holds \"" << PresetFiles::ReadHeader(first).displayName.toStdString()
                          << "\" and \"" << PresetFiles::ReadHeader(second).displayName.toStdString() << "\"";
        EXPECT_EQ(PresetFiles::List(PresetFiles::UserFolder(), {PresetFiles::UserFilter()}),
                  QStringList({QStringLiteral("lumivexpp_vu_000000.ini"), QStringLiteral("lumivexpp_vu_000001.ini")}));
    }
    EXPECT_GT(oldOrder, 0);
    EXPECT_GT(newOrder, 0);
}

// Up and down within a category: the tiles and their files change places; a
// changed preset's change is written at its new place, an unchanged one's
// file is moved as it is.
TEST_F(PresetsDockTest, AMoveSwapsTheFilesAndWritesAChange)
{
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Eins", "user", 400));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Zwei", "user", 401));
    const QByteArray two = FileBytes(User("lumivexpp_vu_000001.ini"));
    Create();
    HDRPresetGroupBox* moved = Tile(4);
    moved->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.7f;
    moved->EnableModifiedButtons();
    m_pDock->movePresetUpClicked(moved);
    ASSERT_EQ(Tile(3), moved);
    EXPECT_EQ(moved->m_pPostProcessing->m_strSettingsPath, User("lumivexpp_vu_000000.ini"));
    CPostProcessing reread;
    reread.SetSettingsPath(User("lumivexpp_vu_000000.ini"));
    reread.FromSettings();
    EXPECT_EQ(reread.GetDisplayName(), QStringLiteral("Zwei"));
    EXPECT_FLOAT_EQ(reread.m_vecOperators[0].parameters[1].pfValues[0], 0.7f);
    EXPECT_EQ(PresetFiles::ReadHeader(User("lumivexpp_vu_000001.ini")).displayName, QStringLiteral("Eins"));
    // Back down without a change: the file moves back as it is.
    const QByteArray written = FileBytes(User("lumivexpp_vu_000000.ini"));
    moved->SetReloadButtonEnabledState(false);
    m_pDock->movePresetDownClicked(moved);
    EXPECT_EQ(Tile(4), moved);
    EXPECT_EQ(FileBytes(User("lumivexpp_vu_000001.ini")), written);
    EXPECT_NE(written, two);
    // The first preset of its category does not move up.
    m_pDock->movePresetUpClicked(Tile(3));
    EXPECT_EQ(Tile(4), moved);
}

// A move of a changed preset on a full disk: the change cannot be written,
// which is reported, and the library on the disk and the dock show the same
// order, both presets whole; the preset keeps its change for a later save.
TEST_F(PresetsDockTest, AMoveOnAFullDiskKeepsTheDockAndTheLibraryAlike)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString first = disk.path(QStringLiteral("lumivexpp_vu_000000.ini"));
    const QString second = disk.path(QStringLiteral("lumivexpp_vu_000001.ini"));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Eins", "user", 400));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Zwei", "user", 401));
    ASSERT_TRUE(WritePreset(first, "Eins", "user", 400));
    ASSERT_TRUE(WritePreset(second, "Zwei", "user", 401));
    Create();
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 5);
    HDRPresetGroupBox* moved = Tile(3);
    moved->m_pPostProcessing->SetSettingsPath(first);
    Tile(4)->m_pPostProcessing->SetSettingsPath(second);
    moved->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.7f; // unsaved change
    moved->EnableModifiedButtons();
    ASSERT_TRUE(disk.leaveFree(0));
    AnswerBoxes();
    m_pDock->movePresetDownClicked(moved);

    EXPECT_EQ(m_Boxes.size(), 1);
    EXPECT_TRUE(moved->m_pResetButton->isEnabled());
    // The dock's order is the disk's: each tile's file holds its preset whole.
    for (int i = 3; i < 5; ++i) {
        const PresetFiles::SHeader header = PresetFiles::ReadHeader(Tile(i)->m_pPostProcessing->m_strSettingsPath);
        EXPECT_EQ(header.displayName, Tile(i)->m_pPostProcessing->GetDisplayName()) << i;
        EXPECT_TRUE(header.hasVersion && header.hasTimeStamp) << i;
    }
    EXPECT_EQ(Tile(3)->m_pPostProcessing->m_strSettingsPath, first);
    EXPECT_EQ(Tile(4)->m_pPostProcessing->m_strSettingsPath, second);
}

// The user presets of the library by file name, with their bytes; the time
// stamp line (a copy or a combination takes the time of its making) is only
// marked as there.
QMap<QString, QByteArray> UserLibrary()
{
    static const QRegularExpression stamp(QStringLiteral("\\nTimeStamp=\\d+\\n"));
    QMap<QString, QByteArray> library;
    for (const QString& name : PresetFiles::List(PresetFiles::UserFolder(), {PresetFiles::UserFilter()})) {
        const QString text = QString::fromUtf8(FileBytes(PresetFiles::UserFolder() + name));
        library.insert(name, QString(text).replace(stamp, QStringLiteral("\nTimeStamp=*\n")).toUtf8());
    }
    return library;
}

void PresetsDockTest::MakeChangeLibrary(const QString& foreign, QMap<QString, QByteArray>& before)
{
    ASSERT_TRUE(WritePreset(foreign, "Fremd", "natural", 777));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Eins", "user", 400));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Zwei", "user", 401));
    before = UserLibrary();
    Create();
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 5);
    Tile(3)->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.7f;
    Tile(3)->EnableModifiedButtons();
    m_pDock->m_fnGetOpenFileNames = [foreign](const QString&, const QString&) { return QStringList{foreign}; };
}

// Every change of the library killed at any instant: the library the next
// start reads is the old one or the new one, each preset whole, none twice.
TEST_F(PresetsDockTest, LibraryChangesKilledAtAnyInstantLeaveTheOldOrTheNewLibrary)
{
    QTemporaryDir elsewhere;
    QMap<QString, QByteArray> before;
    ASSERT_NO_FATAL_FAILURE(MakeChangeLibrary(elsewhere.path() + QStringLiteral("/foreign.ini"), before));
    HDRPresetCombineWindow combiner(&m_Window, m_pDock);

    struct SCase {
        const char* name;
        std::function<void()> prepare; // in this process, before the kills
        std::function<void()> change;  // in the killed child
    };
    const std::vector<SCase> cases = {
        {"save", [] {}, [this] { Tile(3)->m_pSaveButton->click(); }},
        {"rename", [] { AnswerInput(QStringLiteral("Umbenannt")); }, [this] { Tile(4)->m_pRenameButton->click(); }},
        {"copy", [] {}, [this] { m_pDock->copyPresetClicked(Tile(3), QStringLiteral("Kopie")); }},
        {"delete", [this] { AnswerBoxes(true); }, [this] { Tile(4)->m_pDeleteButton->click(); }},
        {"import", [this] { AnswerBoxes(true); }, [this] { m_pDock->importButtonClicked(); }},
        {"combine",
         [&] {
             combiner.show();
             AnswerInput(QStringLiteral("Kombiniert"));
         },
         [&] { combiner.m_pConfirmButton->click(); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const long long length = WholeSaveLength([&](long long us) { return RunKilledAfter(c.change, us); });
        ASSERT_GE(length, 0);
        const QMap<QString, QByteArray> after = UserLibrary();
        ASSERT_NE(after, before) << "the change changed nothing";
        int oldOnes = 0;
        int newOnes = 0;
        for (const long long at : KillInstants(length, 40, 20261213u)) {
            SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
            for (const QString& name : UserLibrary().keys())
                QFile::remove(User(name));
            for (auto it = before.begin(); it != before.end(); ++it)
                ASSERT_TRUE(PutFileBytes(User(it.key()), it.value()));
            ASSERT_EQ(UserLibrary(), before);
            ASSERT_TRUE(RunKilledAfter(c.change, at));
            const QMap<QString, QByteArray> now = UserLibrary();
            if (now == before)
                ++oldOnes;
            else if (now == after)
                ++newOnes;
            else
                ADD_FAILURE() << "a library of " << QStringList(now.keys()).join(QLatin1Char(' ')).toStdString();
        }
        EXPECT_GT(oldOnes, 0);
        EXPECT_GT(newOnes, 0);
        for (const QString& name : UserLibrary().keys())
            QFile::remove(User(name));
        for (auto it = before.begin(); it != before.end(); ++it)
            ASSERT_TRUE(PutFileBytes(User(it.key()), it.value()));
    }
}

// Every change of the library on a full disk (the settings folder on a 1 MB
// tmpfs with nothing left): each is reported and the library stays as it was.
TEST_F(PresetsDockTest, LibraryChangesOnAFullDiskAreReportedAndChangeNothing)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString folder = PresetFiles::UserFolder().chopped(1);
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(disk.root(), folder));
    QTemporaryDir elsewhere;
    QMap<QString, QByteArray> before;
    ASSERT_NO_FATAL_FAILURE(MakeChangeLibrary(elsewhere.path() + QStringLiteral("/foreign.ini"), before));
    HDRPresetGroupBox* changed = Tile(3);
    HDRPresetCombineWindow combiner(&m_Window, m_pDock);
    combiner.show();
    ASSERT_TRUE(disk.leaveFree(0));

    struct SCase {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<SCase> cases = {
        {"save", [&] { changed->m_pSaveButton->click(); }},
        {"rename",
         [&] {
             AnswerNameThenNo(QStringLiteral("Umbenannt"));
             Tile(4)->m_pRenameButton->click();
         }},
        {"copy", [&] { m_pDock->copyPresetClicked(Tile(3), QStringLiteral("Kopie")); }},
        {"import", [&] { m_pDock->importButtonClicked(); }},
        {"combine",
         [&] {
             AnswerNameThenNo(QStringLiteral("Kombiniert"));
             combiner.m_pConfirmButton->click();
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerBoxes();
        m_Boxes.clear();
        c.change();
        EXPECT_EQ(m_Boxes.size(), 1);
        EXPECT_EQ(UserLibrary(), before);
        EXPECT_EQ(m_pDock->m_PresetGroupBoxes.size(), 5);
    }
    EXPECT_TRUE(changed->m_pSaveButton->isEnabled());
    EXPECT_EQ(Tile(4)->m_pPostProcessing->GetDisplayName(), QStringLiteral("Zwei"));
    combiner.close();
    QFile::remove(folder);
}

TEST_F(PresetsDockTest, CopyNeverOverwritesAndReportsAFailedWrite)
{
    Create();
    // An existing file above a non-numeric last name is not overwritten.
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "keep", "user", 1));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_zz.ini"), "odd", "user", 2));
    m_pDock->copyPresetClicked(Tile(0), QStringLiteral("Kopie"));
    EXPECT_EQ(Tile(3)->m_pPostProcessing->m_strSettingsPath, User("lumivexpp_vu_000001.ini"));
    EXPECT_EQ(QSettings(User("lumivexpp_vu_000000.ini"), QSettings::IniFormat).value("DisplayName").toString(),
              QStringLiteral("keep"));
    // A temporary file that cannot be written: a message, no tile, no file.
    QDir().mkpath(User("temp.ini"));
    AnswerBoxes();
    m_pDock->copyPresetClicked(Tile(0), QStringLiteral("Kopie 2"));
    EXPECT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
    EXPECT_EQ(m_Boxes.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(User("lumivexpp_vu_000002.ini")));
}

TEST_F(PresetsDockTest, SavingOrRenamingAnUnwritableUserPresetKeepsItModified)
{
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Mein", "user", 400));
    Create();
    HDRPresetGroupBox* tile = Tile(3);
    tile->EnableModifiedButtons();
    // The preset's place is taken by a folder: no write can succeed.
    QFile::remove(User("lumivexpp_vu_000000.ini"));
    QDir().mkpath(User("lumivexpp_vu_000000.ini"));
    AnswerBoxes();
    tile->m_pSaveButton->click();
    EXPECT_TRUE(tile->m_pSaveButton->isEnabled());
    EXPECT_TRUE(tile->m_pResetButton->isEnabled());
    AnswerNameThenNo(QStringLiteral("Neu"));
    tile->m_pRenameButton->click();
    EXPECT_EQ(tile->m_pPostProcessing->GetDisplayName(), QStringLiteral("Mein"));
    EXPECT_EQ(tile->title(), QStringLiteral("user Mein"));
    EXPECT_TRUE(tile->m_pSaveButton->isEnabled());
    EXPECT_EQ(m_Boxes.size(), 2);
}

TEST_F(PresetsDockTest, RenameAndResetOfAUserPreset)
{
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Mein", "user", 400));
    Create();
    HDRPresetGroupBox* tile = Tile(3);
    tile->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.8f;
    tile->EnableModifiedButtons();
    AnswerInput(QString()); // an empty name is accepted
    tile->m_pRenameButton->click();
    EXPECT_EQ(tile->title(), QStringLiteral("user "));
    EXPECT_FALSE(tile->m_pSaveButton->isEnabled());
    CPostProcessing reread;
    reread.SetSettingsPath(User("lumivexpp_vu_000000.ini"));
    reread.FromSettings();
    EXPECT_FLOAT_EQ(reread.m_vecOperators[0].parameters[1].pfValues[0], 0.8f);
    // Reset asks first; "Ja" reloads, selects and applies.
    tile->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.1f;
    AnswerBoxes(true);
    tile->m_pResetButton->setEnabled(true);
    tile->m_pResetButton->click();
    EXPECT_FLOAT_EQ(tile->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0], 0.8f);
    EXPECT_TRUE(tile->IsSelected());
    EXPECT_EQ(m_Window.m_Calls.last().tile, tile);
    EXPECT_EQ(m_Boxes.size(), 1);
}

TEST_F(PresetsDockTest, DeletingUserPresets)
{
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Eins", "user", 400));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Zwei", "user", 401));
    Create();
    m_pDock->m_FilterButtons[1]->click(); // "Benutzer": tile 3 chosen
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), Tile(3));
    QPointer<HDRPresetGroupBox> unselected = Tile(4);
    AnswerBoxes(true);
    unselected->m_pDeleteButton->click();
    EXPECT_FALSE(QFileInfo::exists(User("lumivexpp_vu_000001.ini")));
    EXPECT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
    EXPECT_EQ(m_pDock->m_pGridLayout->indexOf(unselected.data()), -1); // out of the layout at once
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), Tile(3));          // selection kept
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(unselected.isNull());
    // The last user preset while "Benutzer" is checked: back to "Alle", first tile chosen.
    Tile(3)->m_pDeleteButton->click();
    EXPECT_TRUE(m_pDock->m_FilterButtons[0]->isChecked());
    EXPECT_FALSE(m_pDock->m_FilterButtons[1]->isEnabled());
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), Tile(0));
    EXPECT_EQ(m_Window.m_Calls.last().tile, Tile(0));
}

// ---- two instances of the program on one library ----------------------------------------

// The user library as it is on the disk: file name -> bytes.
QMap<QString, QByteArray> UserFiles()
{
    QMap<QString, QByteArray> files;
    for (const QString& name : PresetFiles::List(PresetFiles::UserFolder(), {PresetFiles::UserFilter()}))
        files.insert(name, FileBytes(PresetFiles::UserFolder() + name));
    return files;
}

// Two instances show one library, each as it was when it read it. Whatever
// the second does on its stale view after the first has moved, deleted or
// added presets, no preset the first saved is overwritten or removed: a save
// whose file now holds another preset becomes a new preset of the library,
// a delete leaves the other preset's file.
TEST_F(PresetsDockTest, AStaleInstanceNeverOverwritesOrRemovesAPresetTheOtherSaved)
{
    enum class EFirst { MovedUp, DeletedThenCopied };
    enum class ESecond { Save, Rename, Delete, MoveWithChange };
    const char* firstNames[] = {"moved up", "deleted then copied"};
    const char* secondNames[] = {"save", "rename", "delete", "move with a change"};
    for (EFirst first : {EFirst::MovedUp, EFirst::DeletedThenCopied}) {
        for (ESecond second : {ESecond::Save, ESecond::Rename, ESecond::Delete, ESecond::MoveWithChange}) {
            SCOPED_TRACE(testing::Message() << "first instance " << firstNames[int(first)] << ", second "
                                            << secondNames[int(second)]);
            delete m_pDock;
            m_pDock = nullptr;
            QDir(PresetFiles::UserFolder()).removeRecursively();
            QDir().mkpath(PresetFiles::UserFolder());
            ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Eins", "user", 400));
            ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Zwei", "user", 401));
            auto other = std::make_unique<HDRPresetsDockWidget>(QStringLiteral("Presets"), &m_Window);
            Create();

            // The first instance changes the library; `kept` is what it saved.
            QByteArray kept;
            HDRPresetGroupBox* stale = nullptr; // the second's tile whose file changed
            if (first == EFirst::MovedUp) {
                m_pDock->movePresetUpClicked(Tile(4)); // "Zwei" into the first file
                kept = FileBytes(User("lumivexpp_vu_000000.ini"));
                stale = other->m_PresetGroupBoxes[3]; // "Eins", still in the first file for it
            } else {
                AnswerBoxes(true);
                Tile(4)->m_pDeleteButton->click(); // "Zwei" goes
                m_pDock->copyPresetClicked(Tile(3), QStringLiteral("Drei")); // takes the free number
                ASSERT_EQ(PresetFiles::ReadHeader(User("lumivexpp_vu_000001.ini")).displayName, QStringLiteral("Drei"));
                kept = FileBytes(User("lumivexpp_vu_000001.ini"));
                stale = other->m_PresetGroupBoxes[4]; // "Zwei", in the second file for it
            }
            const uint32_t stamp = stale->m_pPostProcessing->m_uiTimeStamp;
            m_Boxes.clear();

            // The second instance acts on its stale view.
            switch (second) {
            case ESecond::Save:
            case ESecond::MoveWithChange:
                stale->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.6f;
                stale->EnableModifiedButtons();
                if (second == ESecond::Save)
                    stale->m_pSaveButton->click();
                else if (first == EFirst::MovedUp)
                    other->movePresetDownClicked(stale);
                else
                    other->movePresetUpClicked(stale);
                break;
            case ESecond::Rename:
                AnswerInput(QStringLiteral("Neu"));
                stale->m_pRenameButton->click();
                break;
            case ESecond::Delete:
                AnswerBoxes(true);
                stale->m_pDeleteButton->click();
                break;
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

            // The first instance's preset is whole in the library.
            const QMap<QString, QByteArray> library = UserFiles();
            EXPECT_TRUE(std::find(library.begin(), library.end(), kept) != library.end());
            // A change of the second is in the library too.
            if (second != ESecond::Delete) {
                bool found = false;
                for (const QString& name : library.keys()) {
                    CPostProcessing reread;
                    reread.SetSettingsPath(User(name));
                    reread.FromSettings();
                    found = found || (reread.m_uiTimeStamp == stamp &&
                                      (second == ESecond::Rename
                                           ? reread.GetDisplayName() == QStringLiteral("Neu")
                                           : reread.m_vecOperators[0].parameters[1].pfValues[0] == 0.6f));
                }
                EXPECT_TRUE(found);
                EXPECT_EQ(PresetFiles::ReadHeader(stale->m_pPostProcessing->m_strSettingsPath).timeStamp.toUInt(), stamp);
            }
            EXPECT_EQ(m_Boxes.size(), second == ESecond::Delete ? 1 : 0); // only the question, no failure
            other.reset();
        }
    }
}

// Two instances copying presets at the same moment: every copy of each is in
// the library, whole, under a number of its own (they once shared the number
// and the temporary file "temp.ini", so a copy could lose its operators or
// the other's file could take its place).
TEST_F(PresetsDockTest, TwoInstancesCopyingAtOnceKeepEveryCopyWhole)
{
    Create();
    constexpr int kCopies = 15;
    int failures = 0;
    _gui::SetModalHook([&failures](QWidget* prompt) {
        ++failures; // a failed write reported
        if (auto* dialog = qobject_cast<QDialog*>(prompt))
            dialog->reject();
        return int(QDialog::Rejected);
    });
    const auto copies = [this](const char* who) {
        for (int i = 0; i < kCopies; ++i)
            m_pDock->copyPresetClicked(Tile(1), QStringLiteral("%1 %2").arg(QLatin1String(who)).arg(i));
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        copies("Kind");
        _exit(failures);
    }
    copies("Eltern");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(failures, 0);
    QStringList names;
    for (const QString& file : UserFiles().keys()) {
        CPostProcessing reread;
        reread.SetSettingsPath(User(file));
        reread.FromSettings();
        names << reread.GetDisplayName();
        EXPECT_EQ(reread.m_strCategory, QStringLiteral("user")) << file.toStdString();
        EXPECT_EQ(reread.m_vecOperators.size(), Tile(1)->m_pPostProcessing->m_vecOperators.size()) << file.toStdString();
    }
    QStringList expected;
    for (const char* who : {"Eltern", "Kind"})
        for (int i = 0; i < kCopies; ++i)
            expected << QStringLiteral("%1 %2").arg(QLatin1String(who)).arg(i);
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(QFileInfo::exists(User("temp.ini")));
}

TEST_F(PresetsDockTest, ImportExportAndSummary)
{
    Create();
    QTemporaryDir dir;
    const QString foreign = dir.path() + QStringLiteral("/foreign.ini");
    ASSERT_TRUE(WritePreset(foreign, "Fremd", "natural", 777));
    const QString faulty = dir.path() + QStringLiteral("/faulty.ini");
    QFile(faulty).open(QIODevice::WriteOnly);
    QString exported;
    m_pDock->m_fnGetSaveFileName = [&](const QString&, const QString& start) {
        EXPECT_TRUE(start.endsWith(QStringLiteral("/natural A")));
        // Nothing remembered: a folder that is there, not the file system's root.
        EXPECT_TRUE(QFileInfo(QFileInfo(start).absolutePath()).isDir()) << start.toStdString();
        EXPECT_NE(QFileInfo(start).absolutePath(), QStringLiteral("/"));
        return exported = dir.path() + QStringLiteral("/exported.ini");
    };
    m_pDock->exportButtonClicked(); // nothing selected: nothing
    EXPECT_TRUE(exported.isEmpty());
    Tile(0)->SetLabelHighlight(true);
    m_pDock->exportButtonClicked();
    EXPECT_TRUE(QFileInfo::exists(exported));

    QStringList chosen = {foreign, QString(faulty).replace(QLatin1Char('/'), QLatin1Char('\\')), exported};
    m_pDock->m_fnGetOpenFileNames = [&](const QString&, const QString&) { return chosen; };
    AnswerBoxes();
    m_pDock->importButtonClicked();
    ASSERT_EQ(m_Boxes.size(), 1);
    EXPECT_EQ(m_Boxes[0], QStringLiteral("Importierte Presets: foreign.ini  \r\n\r\nBereits vorhandene Presets: "
                                         "exported.ini  \r\n\r\nFehlerhafte Presets: faulty.ini  "));
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
    EXPECT_EQ(Tile(3)->m_pPostProcessing->m_strCategory, QStringLiteral("natural"));
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), Tile(3));
    // The same foreign file again: already there.
    chosen = {faulty};
    m_Boxes.clear();
    m_pDock->importButtonClicked();
    EXPECT_EQ(m_Boxes.value(0), QStringLiteral("Fehlerhafte Presets: faulty.ini  "));
}

TEST_F(PresetsDockTest, ProjectPartKeepsChangedPresetsAndTheFilter)
{
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Eins", "user", 500));
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Zwei", "user", 500)); // same second
    Create();
    QTemporaryDir data;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    m_pDock->m_FilterButtons[4]->click(); // "Landschaft", tile 1 chosen
    Tile(1)->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.77f;
    Tile(1)->EnableModifiedButtons();
    Tile(4)->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0] = 0.33f;
    Tile(4)->EnableModifiedButtons();
    {
        QSettings settings(file.fileName(), QSettings::IniFormat);
        EXPECT_TRUE(m_pDock->SaveProject(settings, data.path()));
        EXPECT_EQ(settings.value("PresetsDock/Selected").toInt(), 1);
    }
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("/lumivexpp_v3_02_b.ini")));
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("/lumivexpp_vu_000001.ini")));
    // A new project, then the project again.
    m_pDock->ResetAllPresets();
    m_pDock->m_FilterButtons[0]->click();
    EXPECT_EQ(Tile(1)->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0], 0.5f);
    QSettings settings(file.fileName(), QSettings::IniFormat);
    EXPECT_TRUE(m_pDock->LoadProject(settings, data.path()));
    EXPECT_TRUE(m_pDock->m_FilterButtons[4]->isChecked());
    EXPECT_FALSE(Tile(0)->m_bFilterVisible);
    EXPECT_TRUE(Tile(1)->m_bCalculated);
    EXPECT_FLOAT_EQ(Tile(1)->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0], 0.77f);
    EXPECT_TRUE(Tile(1)->m_pResetButton->isEnabled());
    // The copy of "Zwei" lands in "Zwei", although "Eins" has the same time stamp.
    EXPECT_FLOAT_EQ(Tile(4)->m_pPostProcessing->m_vecOperators[0].parameters[1].pfValues[0], 0.33f);
    EXPECT_FALSE(Tile(3)->m_pResetButton->isEnabled());
    // The library files keep their own state.
    CPostProcessing library;
    library.SetSettingsPath(Factory("lumivexpp_v3_02_b.ini"));
    library.FromSettings();
    EXPECT_EQ(library.m_vecOperators[0].parameters[1].pfValues[0], 0.5f);
    // Saving again with nothing changed leaves no copy.
    m_pDock->ResetAllPresets();
    for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
        t->SetReloadButtonEnabledState(false);
    m_pDock->resetLabelHighlights();
    {
        QSettings again(file.fileName(), QSettings::IniFormat);
        EXPECT_TRUE(m_pDock->SaveProject(again, data.path()));
        EXPECT_EQ(again.value("PresetsDock/Selected").toInt(), -1);
    }
    EXPECT_TRUE(PresetFiles::List(data.path(), {QStringLiteral("lumivexpp_*.ini")}).isEmpty());
}

TEST_F(PresetsDockTest, ProjectWithUserFilterWhereNoUserPresetExists)
{
    Create();
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    {
        QSettings settings(file.fileName(), QSettings::IniFormat);
        settings.setValue("Filter/Button1", true);
        settings.setValue("PresetsDock/Selected", 99);
    }
    QSettings settings(file.fileName(), QSettings::IniFormat);
    QTemporaryDir data;
    EXPECT_TRUE(m_pDock->LoadProject(settings, data.path()));
    EXPECT_TRUE(m_pDock->m_FilterButtons[0]->isChecked());
    EXPECT_FALSE(m_pDock->m_FilterButtons[1]->isChecked());
    for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
        EXPECT_FALSE(t->m_bCalculated);
}

// A project keeps its preset when the library changed between saving and
// opening: a preset before it deleted, a factory preset added before it, or
// its user file name given to a new preset.
TEST_F(PresetsDockTest, ProjectChoosesItsPresetAfterTheLibraryChanged)
{
    struct SCase {
        const char* name;
        std::function<void()> change;
        QString expected; // the title of the tile chosen on opening; empty: none
    };
    const SCase cases[] = {
        {"unchanged", [] {}, QStringLiteral("user Zwei")},
        {"an earlier user preset deleted", [&] { QFile::remove(User("lumivexpp_vu_000000.ini")); },
         QStringLiteral("user Zwei")},
        {"a factory preset added",
         [&] { ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_00_z.ini"), "Z", "natural", 50)); },
         QStringLiteral("user Zwei")},
        {"its file renumbered",
         [&] {
             QFile::remove(User("lumivexpp_vu_000000.ini"));
             ASSERT_TRUE(QFile::rename(User("lumivexpp_vu_000001.ini"), User("lumivexpp_vu_000000.ini")));
         },
         QStringLiteral("user Zwei")},
        {"its name given to a new preset",
         [&] {
             QFile::remove(User("lumivexpp_vu_000001.ini"));
             ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Neu", "user", 700));
         },
         QString()},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(PresetFiles::UserFolder()).removeRecursively();
        QDir().mkpath(PresetFiles::UserFolder());
        QFile::remove(Factory("lumivexpp_v3_00_z.ini"));
        ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000000.ini"), "Eins", "user", 500));
        ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000001.ini"), "Zwei", "user", 600));
        delete m_pDock;
        Create();
        ASSERT_EQ(Tile(4)->title(), QStringLiteral("user Zwei"));
        Tile(4)->SetLabelHighlight(true);
        QTemporaryDir data;
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        {
            QSettings settings(file.fileName(), QSettings::IniFormat);
            ASSERT_TRUE(m_pDock->SaveProject(settings, data.path()));
        }
        c.change();
        delete m_pDock;
        Create();
        QSettings settings(file.fileName(), QSettings::IniFormat);
        ASSERT_TRUE(m_pDock->LoadProject(settings, data.path()));
        QStringList chosen;
        for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
            if (t->m_bCalculated)
                chosen << t->title();
        EXPECT_EQ(chosen.join(QLatin1Char(',')).toStdString(), c.expected.toStdString());
    }
    delete m_pDock;
    m_pDock = nullptr;
}

TEST_F(PresetsDockTest, CombinerJoinsTwoPresets)
{
    m_Host.SetDocument(true);
    Create();
    HDRPresetCombineWindow combiner(&m_Window, m_pDock);
    Tile(1)->SetLabelHighlight(true);
    combiner.show();
    EXPECT_EQ(combiner.m_pComboA->currentIndex(), 1);
    EXPECT_EQ(combiner.m_pComboB->currentIndex(), 0);
    combiner.m_pComboB->setCurrentIndex(1); // the same preset twice
    // Until it is confirmed the combination is no preset of the library: a
    // program killed now finds none at its next start.
    const QString pending = combiner.m_strResultPath;
    EXPECT_EQ(PresetFiles::List(PresetFiles::UserFolder(), {PresetFiles::UserFilter()}), QStringList());
    CPostProcessing result;
    result.SetSettingsPath(HDRPresetCombineWindow::TempPathResult());
    result.FromSettings();
    EXPECT_EQ(result.m_vecOperators.size(), 2);
    EXPECT_EQ(result.GetDisplayName(), QStringLiteral("B + B"));
    EXPECT_EQ(result.m_strCategory, QStringLiteral("user"));
    EXPECT_FALSE(combiner.m_pGroupBoxResult->m_pLabel->pixmap().isNull());
    // Cancelling the name keeps the combiner; confirming makes the tile.
    AnswerInput(QString(), false);
    combiner.m_pConfirmButton->click();
    EXPECT_TRUE(combiner.isVisible());
    AnswerInput(QStringLiteral("Doppelt"));
    combiner.m_pConfirmButton->click();
    EXPECT_FALSE(combiner.isVisible());
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
    EXPECT_EQ(Tile(3)->m_pPostProcessing->GetDisplayName(), QStringLiteral("Doppelt"));
    EXPECT_NE(Tile(3)->m_pPostProcessing->m_uiTimeStamp, 0u);
    EXPECT_EQ(m_pDock->GetSelectedPresetGroupBox(), Tile(3));
    EXPECT_EQ(Tile(3)->m_pPostProcessing->m_strSettingsPath, pending);
    EXPECT_EQ(PresetFiles::ReadHeader(pending).displayName, QStringLiteral("Doppelt"));
    EXPECT_EQ(Tile(3)->m_pPostProcessing->m_vecOperators.size(), 2);
    for (const QString& temporary : {HDRPresetCombineWindow::TempPathA(), HDRPresetCombineWindow::TempPathB(),
                                     HDRPresetCombineWindow::TempPathResult()})
        EXPECT_FALSE(QFileInfo::exists(temporary)) << temporary.toStdString();
    // Opened and cancelled: no file left behind, none in the library meanwhile.
    combiner.show();
    const QString next = combiner.m_strResultPath;
    EXPECT_NE(next, pending);
    EXPECT_FALSE(QFileInfo::exists(next));
    combiner.m_pCancelButton->click();
    EXPECT_FALSE(QFileInfo::exists(next));
    EXPECT_FALSE(QFileInfo::exists(HDRPresetCombineWindow::TempPathResult()));
    EXPECT_TRUE(QFileInfo::exists(pending));
    EXPECT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
}

// Two instances combining presets at once share the combiner's temporary
// files; each combination must still be made of its own two presets, and
// one instance closing its combiner must not take the other's files.
TEST_F(PresetsDockTest, TwoInstancesCombiningAtOnceEachGetTheirOwnCombination)
{
    const SChainOperator lc{QStringLiteral("Local Contrast"), {}};
    ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_04_d.ini"), "D", "natural", 400, {lc, lc}));
    ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_05_e.ini"), "E", "natural", 500, {lc, lc, lc, lc}));
    Create();
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 5);
    constexpr int kRounds = 20;
    // Parent: A (1 operator) + D (2); child: E (4) + E (4). Any file of the
    // other instance read in between gives another count.
    const auto combine = [this](int a, int b, qsizetype expected) {
        int wrong = 0;
        for (int round = 0; round < kRounds; ++round) {
            HDRPresetCombineWindow combiner(&m_Window, m_pDock);
            combiner.show();
            for (int k = 0; k < 3; ++k) {
                combiner.m_pComboA->setCurrentIndex(a);
                combiner.m_pComboB->setCurrentIndex(b);
                combiner.presetSelected();
                if (combiner.m_pGroupBoxResult->m_pPostProcessing->m_vecOperators.size() != expected)
                    ++wrong;
            }
            combiner.m_pCancelButton->click();
        }
        return wrong;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(std::min(combine(4, 4, 8), 100));
    const int wrong = combine(0, 3, 3);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(wrong, 0);
    for (const QString& temporary : {HDRPresetCombineWindow::TempPathA(), HDRPresetCombineWindow::TempPathB(),
                                     HDRPresetCombineWindow::TempPathResult()})
        EXPECT_FALSE(QFileInfo::exists(temporary)) << temporary.toStdString();
}

// Another instance that takes the library again and again, free only for a
// moment between its turns (as a combiner does at every choice): this one
// still gets its turn while the other goes on, instead of giving up and
// working on the shared files without the lock.
TEST_F(PresetsDockTest, LibraryLockIsHadBetweenTheTurnsOfABusyInstance)
{
    const QString path = PresetFiles::UserFolder() + QStringLiteral("presets.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        bool told = false;
        for (int turn = 0; turn < 1000; ++turn) { // some 50 s, longer than any wait
            QLockFile lock(path);
            if (lock.tryLock(0)) {
                if (!told) {
                    told = write(ready[1], "x", 1) == 1;
                }
                usleep(50 * 1000);
                lock.unlock();
            }
            usleep(200);
        }
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1); // the other instance holds it now
    close(ready[0]);
    const std::unique_ptr<QLockFile> library = PresetFiles::LockLibrary();
    int status = 0;
    const bool otherStillBusy = waitpid(child, &status, WNOHANG) == 0;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    EXPECT_NE(library, nullptr);
    EXPECT_TRUE(otherStillBusy);
}

// ---- texture selector ------------------------------------------------------------------

TEST(TextureSelector, GridLayouts)
{
    SGridData d;
    d.Set(10, 5, 5, QSize(960, 540));
    EXPECT_EQ(d.GetThumbnailSize(), QSize(86, 86));
    EXPECT_EQ(d.GetFrameSize(), QSize(96, 96));
    EXPECT_EQ(d.MaxThumbnails(), 50);
    d.Set(0, 5, 5, QSize(960, 540));
    EXPECT_EQ(d.MaxThumbnails(), 0);
    d.Set(12, 9, 5, QSize(960, 540)); // limited to 10 x 5
    EXPECT_EQ(d.GetNumX(), 10);
    EXPECT_EQ(d.GetNumY(), 5);
    d.Set(4, 1, 5, QSize(20, 20));
    EXPECT_EQ(d.MaxThumbnails(), 0);

    CTextureSelector selector(nullptr);
    selector.m_iMaxWidth = 960;
    selector.m_iMaxHeight = 540;
    selector.SetupGrids();
    struct {
        int count, layout;
    } cases[] = {{1, 0}, {7, 2}, {11, 4}, {50, 14}, {51, 14}};
    for (const auto& c : cases)
        EXPECT_EQ(selector.GetGridIdx(c.count), c.layout) << c.count;
}

} // namespace

namespace {

// Two filled texture slots (3 and 5) in a range of 2..6 around the slider.
TEST(TextureSelector, ShowsTheRangeAndReturnsThePressedTexture)
{
    // Only slots 3 and 5 of the range hold a picture (earlier tests in the
    // same process may have filled others).
    for (int slot = 2; slot <= 6; ++slot)
        MP_UI_AllocTextureData(slot, 0, 0, 0, 0);
    for (int slot : {3, 5}) {
        MP_UI_AllocTextureData(slot, 8, 8, 6, 0);
        std::memset(MP_UI_GetTexturePointer(slot), 0x40 * slot, 8 * 8 * 6);
    }
    HDRSlider slider(nullptr, QStringLiteral("low"), QStringLiteral("high"), 2, 6);
    slider.SetValueInt(5);
    CTextureSelector selector(nullptr);
    int enabled = 0, shown = 0;
    QList<int> ids;
    _gui::SetModalHook([&](QWidget* prompt) {
        auto* dialog = qobject_cast<CTextureSelector*>(prompt);
        if (!dialog)
            return UiTest::answerUnexpectedPrompt(prompt);
        dialog->show(); // runs SetThumbnails
        for (auto& row : dialog->m_ppButtons) {
            for (QPushButton* b : row) {
                shown += b->isHidden() ? 0 : 1;
                if (b->isEnabled()) {
                    ++enabled;
                    ids << dialog->m_pButtonGroup->id(b);
                }
            }
        }
        dialog->OnTextureSelected(3);
        return dialog->result();
    });
    EXPECT_EQ(selector.Show(&slider), 3);
    EXPECT_EQ(selector.m_iGridIdx, 1); // five textures: 6 x 1
    EXPECT_EQ(shown, 6);
    EXPECT_EQ(enabled, 2);
    EXPECT_EQ(ids, (QList<int>{3, 5}));
    // Closed without a choice: the slider's own value.
    _gui::SetModalHook([](QWidget* prompt) {
        static_cast<QDialog*>(prompt)->reject();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(selector.Show(&slider), 5);
    // A range with negative slots opens nothing.
    HDRSlider negative(nullptr, QStringLiteral("low"), QStringLiteral("high"), -3, 4);
    negative.SetValueInt(1);
    _gui::SetModalHook(&UiTest::answerUnexpectedPrompt);
    EXPECT_EQ(selector.Show(&negative), 1);
    MP_UI_FreeTexturesData();
    _gui::SetModalHook(nullptr);
}

} // namespace

namespace {

class PresetsFailureTest : public PresetsTest {
protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        WriteFactorySet();
        m_pDock = new HDRPresetsDockWidget(QStringLiteral("Presets"), &m_Window);
        m_Window.Attach(m_pDock);
        _gui::SetModalHook([this](QWidget* prompt) {
            auto* box = qobject_cast<HDRMessageBox*>(prompt);
            if (!box)
                return UiTest::answerUnexpectedPrompt(prompt);
            m_Boxes.append(box->text());
            box->GetNoButton()->click();
            return 0;
        });
    }
    void TearDown() override
    {
        delete m_pDock;
        PresetsTest::TearDown();
    }
    FakePresetsMainWindow m_Window;
    HDRPresetsDockWidget* m_pDock = nullptr;
    QStringList m_Boxes;
};

TEST_F(PresetsFailureTest, AnUnwrittenProjectCopyFailsTheSave)
{
    QTemporaryDir data;
    QDir().mkpath(data.path() + QStringLiteral("/lumivexpp_v3_02_b.ini")); // a folder in the copy's place
    m_pDock->m_PresetGroupBoxes[1]->EnableModifiedButtons();
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QSettings settings(file.fileName(), QSettings::IniFormat);
    EXPECT_FALSE(m_pDock->SaveProject(settings, data.path()));
}

TEST_F(PresetsFailureTest, AFileThatCannotBeCopiedInIsFaultyAndAFailedExportIsReported)
{
    QTemporaryDir dir;
    const QString foreign = dir.path() + QStringLiteral("/foreign.ini");
    ASSERT_TRUE(WritePreset(foreign, "Fremd", "natural", 777));
    QDir(PresetFiles::UserFolder()).removeRecursively(); // nowhere to copy to
    m_pDock->m_fnGetOpenFileNames = [&](const QString&, const QString&) { return QStringList{foreign}; };
    m_pDock->importButtonClicked();
    ASSERT_EQ(m_Boxes.size(), 1);
    EXPECT_EQ(m_Boxes[0], QStringLiteral("Fehlerhafte Presets: foreign.ini  "));
    EXPECT_EQ(m_pDock->m_PresetGroupBoxes.size(), 3);

    m_pDock->m_PresetGroupBoxes[0]->SetLabelHighlight(true);
    m_pDock->m_fnGetSaveFileName = [&](const QString&, const QString&) { return dir.path(); }; // a folder
    m_pDock->exportButtonClicked();
    EXPECT_EQ(m_Boxes.size(), 2);
}

} // namespace

// A preset imported into the library and killed at any instant of its copy
// (seeded instants), also where the file system has no unnamed files (forced
// here), is there whole or not at all, with nothing visible left in the
// settings folder: QFile::copy's "qt_temp.XXXXXX" stayed there for good. The
// copy keeps the source's permissions and never replaces a file.
TEST(PresetImportCopy, ACopyKilledAtAnyInstantIsWholeOrNone)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString source = outside.filePath("Import.ini");
    QByteArray bytes = "[General]\nTimeStamp=1\nDisplayName=Import\nCategory=user\n";
    for (int i = 0; i < 3000; ++i)
        bytes += "Operator_" + QByteArray::number(i) + "\\Kernel=MP_calcPixelSepia\n";
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0604), 0);
    const QString folder = PresetFiles::UserFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("lumivexpp_vu_000042.ini");
    QFile::remove(target);
    ASSERT_TRUE(PresetFiles::CopyIntoLibrary(source, target));
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), bytes);
    copied.close();
    EXPECT_EQ(QFileInfo(target).permissions() & 0x0FFF, QFileInfo(source).permissions() & 0x0FFF);
    EXPECT_FALSE(PresetFiles::CopyIntoLibrary(source, target)); // taken
    QFile::remove(target);

    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        lumivex::platform::SetUnnamedReplacingFilesForTesting(unnamed);
        const SKilledSaves seen =
            CheckKilledSaves(QFileInfo(target).absolutePath(), QFileInfo(target).fileName(), QByteArray(),
                             [&] { PresetFiles::CopyIntoLibrary(source, target); }, 200, 20261216u);
        EXPECT_GT(seen.old, 0);
        EXPECT_GT(seen.whole, 0);
        if (HasFailure())
            break;
    }
    lumivex::platform::SetUnnamedReplacingFilesForTesting(true);
    QFile::remove(target);
}

// The library's own ways of keeping a preset, with values that fall between
// thousandths (a slider step of a wide range, a picked point): a copy of a
// changed preset, a user preset saved and reset, an export. Each comes back
// with the values to the bit.
// A name typed into the export dialog without ".ini" wrote the preset under
// that bare name, which the import dialog (filter "ini (*.ini)") never shows:
// the exported preset could not be brought back. The dialog adds ".ini"; a
// name typed with it stays as it is.
TEST_F(PresetsDockTest, AnExportTypedWithoutItsTailCanBeImportedAgain)
{
    Create();
    Tile(0)->SetLabelHighlight(true);
    QTemporaryDir dir;
    for (const QString& typed : {QStringLiteral("Mein Preset"), QStringLiteral("Zweites.ini")}) {
        SCOPED_TRACE(typed.toStdString());
        _gui::SetModalHook([&](QWidget* prompt) {
            auto* dialog = qobject_cast<QFileDialog*>(prompt);
            if (!dialog)
                return UiTest::answerUnexpectedPrompt(prompt);
            dialog->selectFile(dir.filePath(typed));
            static_cast<QDialog*>(dialog)->accept();
            return int(QDialog::Accepted);
        });
        m_pDock->exportButtonClicked();
        _gui::SetModalHook(&UiTest::answerUnexpectedPrompt);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.ini")}, QDir::Files),
              QStringList({QStringLiteral("Mein Preset.ini"), QStringLiteral("Zweites.ini")}));
    EXPECT_EQ(PresetFiles::ReadHeader(dir.filePath(QStringLiteral("Mein Preset.ini"))).displayName,
              Tile(0)->m_pPostProcessing->m_strDisplayName);
    EXPECT_EQ(m_pDock->CheckSettingsImportable(dir.filePath(QStringLiteral("Mein Preset.ini"))), 5)
        << "the same preset as the tile it came from";
}

TEST_F(PresetsDockTest, CopySaveResetAndExportKeepEveryValueExactly)
{
    m_Host.SetDocument(true);
    Create();
    auto fill = [](CPostProcessing* chain, float base) {
        for (SOperator& op : chain->m_vecOperators)
            for (SParameter& p : op.parameters)
                for (int k = 0; k < 12; ++k)
                    p.pfValues[k] = std::fmod(base + 0.0137f * float(k + 1), 1.0f);
    };
    auto same = [](const CPostProcessing& a, const CPostProcessing& b) {
        if (a.m_vecOperators.size() != b.m_vecOperators.size())
            return false;
        for (int i = 0; i < a.m_vecOperators.size(); ++i) {
            const SOperator& x = a.m_vecOperators[i];
            const SOperator& y = b.m_vecOperators[i];
            if (x.kernel != y.kernel || x.parameters.size() != y.parameters.size())
                return false;
            for (int j = 0; j < x.parameters.size(); ++j)
                if (std::memcmp(x.parameters[j].pfValues, y.parameters[j].pfValues, sizeof(x.parameters[j].pfValues)))
                    return false;
        }
        return true;
    };
    HDRPresetGroupBox* source = Tile(1);
    ASSERT_FALSE(source->m_pPostProcessing->m_vecOperators.isEmpty());
    fill(source->m_pPostProcessing, 0.4111f);
    source->EnableModifiedButtons();
    const CPostProcessing changed = *source->m_pPostProcessing;

    AnswerInput(QStringLiteral("Genau"));
    source->m_pCopyButton->click();
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 4);
    HDRPresetGroupBox* copy = Tile(3);
    EXPECT_TRUE(same(*copy->m_pPostProcessing, changed));
    CPostProcessing file;
    file.SetSettingsPath(copy->m_pPostProcessing->m_strSettingsPath);
    file.FromSettings();
    EXPECT_TRUE(same(file, changed));

    // saved, changed again, reset: the saved values
    fill(copy->m_pPostProcessing, 0.2333f);
    const CPostProcessing saved = *copy->m_pPostProcessing;
    copy->EnableModifiedButtons();
    copy->m_pSaveButton->click();
    fill(copy->m_pPostProcessing, 0.7019f);
    copy->reloadClicked(true, false);
    EXPECT_TRUE(same(*copy->m_pPostProcessing, saved));

    // exported
    QTemporaryDir dir;
    const QString exported = dir.path() + QStringLiteral("/exported.ini");
    m_pDock->m_fnGetSaveFileName = [&](const QString&, const QString&) { return exported; };
    for (HDRPresetGroupBox* tile : m_pDock->m_PresetGroupBoxes)
        tile->SetLabelHighlight(tile == copy);
    m_pDock->exportButtonClicked();
    CPostProcessing back;
    back.SetSettingsPath(exported);
    back.FromSettings();
    EXPECT_TRUE(same(back, saved));
}
