// Large amounts of the photographer's things: a preset library of many
// presets in mixed categories (move buttons, filter, layout and choosing
// after the grid is kept or laid anew), the import check against a library
// that changes between checks, the numbering of user presets at its limit,
// and the undo timeline's clean-up of many points.

#include "presetsfixture.h"
#include "quietundohost.h"

#include "document/files/batchjob.h"
#include "document/files/projectfiles.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/modalhook.h"
#include "ui/toolkit/styleengine.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

namespace PF = ProjectFiles;

class ManyPresetsTest : public PresetsTest {
protected:
    void TearDown() override
    {
        delete m_pDock;
        PresetsTest::TearDown();
    }
    // Factory presets natural, landscape, landscape, then `users` user
    // presets whose categories cycle through `categories`.
    void MakeLibrary(int users, const QStringList& categories)
    {
        ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_01_a.ini"), "A", "natural", 100));
        ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_02_b.ini"), "B", "landscape", 200));
        ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_03_c.ini"), "C", "landscape", 300));
        for (int i = 0; i < users; ++i)
            ASSERT_TRUE(WritePreset(User(QString::asprintf("lumivexpp_vu_%06d.ini", i)), QStringLiteral("U%1").arg(i),
                                    categories.at(i % categories.size()), 1000u + unsigned(i)));
        m_pDock = new HDRPresetsDockWidget(QStringLiteral("Presets"), &m_Window);
        m_Window.Attach(m_pDock);
        m_pDock->resize(312, 700);
    }
    HDRPresetGroupBox* Tile(int i) const { return m_pDock->m_PresetGroupBoxes.value(i); }
    // The grid holds exactly the filtered tiles, in list order, `columns` a row.
    void ExpectGrid(int columns) const
    {
        QCoreApplication::processEvents(); // a tile new in the grid is shown by a queued call
        QGridLayout* grid = m_pDock->m_pGridLayout;
        int n = 0;
        for (HDRPresetGroupBox* tile : m_pDock->m_PresetGroupBoxes) {
            SCOPED_TRACE(tile->title().toStdString());
            EXPECT_EQ(tile->isVisibleTo(tile->parentWidget()), tile->m_bFilterVisible);
            if (!tile->m_bFilterVisible) {
                EXPECT_LT(grid->indexOf(tile), 0);
                continue;
            }
            ASSERT_EQ(grid->indexOf(tile), n);
            int row = -1, column = -1, rows = 0, spans = 0;
            grid->getItemPosition(n, &row, &column, &rows, &spans);
            EXPECT_EQ(row, n / columns);
            EXPECT_EQ(column, n % columns);
            ++n;
        }
        EXPECT_EQ(grid->count(), n);
    }
    // Up where a tile of the category stands before, down where one stands after.
    void ExpectMoveButtons() const
    {
        const auto& tiles = m_pDock->m_PresetGroupBoxes;
        for (int i = 0; i < tiles.size(); ++i) {
            bool up = false, down = false;
            for (int j = 0; j < i; ++j)
                up = up || tiles[j]->m_pPostProcessing->m_strCategory == tiles[i]->m_pPostProcessing->m_strCategory;
            for (int j = i + 1; j < tiles.size(); ++j)
                down = down || tiles[j]->m_pPostProcessing->m_strCategory == tiles[i]->m_pPostProcessing->m_strCategory;
            EXPECT_EQ(tiles[i]->m_pUpButton->isEnabled(), up) << i;
            EXPECT_EQ(tiles[i]->m_pDownButton->isEnabled(), down) << i;
        }
    }

    FakePresetsMainWindow m_Window;
    HDRPresetsDockWidget* m_pDock = nullptr;
};

TEST_F(ManyPresetsTest, MoveButtonsFilterAndGridThroughFiltersResizesAndDeletes)
{
    // 60 user presets: user, portrait and landscape in turn, and one lone
    // "artistic" preset among them (neither up nor down).
    MakeLibrary(60, {QStringLiteral("user"), QStringLiteral("portrait"), QStringLiteral("landscape")});
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 63);
    ExpectGrid(1);
    ExpectMoveButtons();
    EXPECT_FALSE(m_pDock->m_FilterButtons[7]->isEnabled()); // "Künstlerisch": none yet

    struct SStep {
        int button; // filter button clicked, -1: none
        int width;  // dock width when floating, 0: docked
    };
    const SStep steps[] = {{6, 0}, {6, 0}, {4, 0}, {0, 0}, {-1, 0}, {1, 0}, {0, 560}, {-1, 900}, {4, 900}, {0, 312}};
    for (const SStep& s : steps) {
        SCOPED_TRACE(testing::Message() << "button " << s.button << ", width " << s.width);
        if (s.width > 0 && !m_pDock->isFloating()) {
            for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
                t->setFixedSize(250, t->height());
            m_pDock->setFloating(true);
            m_pDock->setMinimumWidth(312);
            m_pDock->setMaximumWidth(16777215);
        }
        if (s.button >= 0)
            m_pDock->m_FilterButtons[s.button]->click();
        if (s.width > 0)
            m_pDock->resize(s.width, 700);
        m_pDock->ReLayout();
        ExpectGrid(m_pDock->isFloating() ? qMax(1, m_pDock->width() / (250 + 8)) : 1);
        // The chosen tile is one the filter shows, the only highlighted one.
        HDRPresetGroupBox* chosen = m_pDock->GetSelectedPresetGroupBox();
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(chosen->m_bFilterVisible);
        for (HDRPresetGroupBox* t : m_pDock->m_PresetGroupBoxes)
            EXPECT_EQ(t->IsSelected(), t == chosen);
    }

    // A copy in another category, a move and deletes keep grid and buttons right.
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000100.ini"), "Lone", "artistic", 5000));
    m_pDock->createNewPresetFromFilePath(User("lumivexpp_vu_000100.ini"));
    EXPECT_TRUE(m_pDock->m_FilterButtons[7]->isEnabled());
    ExpectGrid(qMax(1, m_pDock->width() / (250 + 8)));
    ExpectMoveButtons();
    m_pDock->deletePresetClicked(Tile(10));
    m_pDock->deletePresetClicked(Tile(3));
    m_pDock->movePresetDownClicked(Tile(5));
    ASSERT_EQ(m_pDock->m_PresetGroupBoxes.size(), 62);
    ExpectGrid(qMax(1, m_pDock->width() / (250 + 8)));
    ExpectMoveButtons();

    // Under a dark and a light style, docked width, pictures on request.
    const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
    for (const auto& style : {std::pair<const char*, int>{"dark", 0}, std::pair<const char*, int>{"light", 3}}) {
        CStyleEngine::instance().SetStyle(style.second, CStyleEngine::kDefaultStyleColor, true);
        CStyleEngine::instance().SetStyleSheetFromCSS(m_pDock);
        m_pDock->RefreshStyle();
        m_pDock->setFloating(false);
        m_pDock->resize(312, 700);
        m_pDock->show();
        m_pDock->m_FilterButtons[2 + (style.second ? 1 : 0)]->click();
        QCoreApplication::processEvents();
        const QPixmap picture = m_pDock->grab();
        ASSERT_FALSE(picture.isNull());
        if (!dir.isEmpty())
            picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/manypresets_%1.png").arg(QLatin1String(style.first)));
    }
}

// A library with a preset numbered at the end of the range (a file named by
// hand) still takes new presets: copies, imports and combinations failed.
TEST_F(ManyPresetsTest, NumberingPastAPresetAtTheEndOfTheRange)
{
    const struct {
        const char* names[3];
        const char* next;
    } cases[] = {
        {{"lumivexpp_vu_000000.ini", "lumivexpp_vu_000003.ini", nullptr}, "lumivexpp_vu_000004.ini"},
        {{"lumivexpp_vu_99999998.ini", nullptr, nullptr}, "lumivexpp_vu_99999999.ini"},
        {{"lumivexpp_vu_99999999.ini", nullptr, nullptr}, "lumivexpp_vu_000000.ini"},
        {{"lumivexpp_vu_000000.ini", "lumivexpp_vu_000001.ini", "lumivexpp_vu_999999999.ini"}, "lumivexpp_vu_000002.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        QDir(PresetFiles::UserFolder()).removeRecursively();
        QDir().mkpath(PresetFiles::UserFolder());
        for (const char* name : c.names) {
            if (name)
                ASSERT_TRUE(WritePreset(User(name), QLatin1String(name), "user", 7));
        }
        EXPECT_EQ(PresetFiles::NextUserPresetPath(), User(c.next));
    }
}

// The import check compares with the library as it is at each check: a
// library preset changed, replaced or removed since the last check counts
// as it is now.
TEST_F(ManyPresetsTest, ImportCheckSeesTheLibraryAsItIsNow)
{
    ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_01_a.ini"), "A", "natural", 100));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(WritePreset(User(QString::asprintf("lumivexpp_vu_%06d.ini", i)), QStringLiteral("U%1").arg(i),
                                "user", 1000u + unsigned(i)));
    QTemporaryDir outside;
    const QString offered = outside.path() + QStringLiteral("/offered.ini");
    ASSERT_TRUE(WritePreset(offered, "U17", "user", 1017));
    EXPECT_EQ(PresetFiles::CheckImportable(offered), 5);

    // The library's copy renamed (saved through the program): importable.
    CPostProcessing chain;
    chain.SetSettingsPath(User("lumivexpp_vu_000017.ini"));
    chain.FromSettings();
    chain.SetDisplayName(QStringLiteral("U17 renamed"));
    ASSERT_TRUE(chain.ToSettings());
    EXPECT_EQ(PresetFiles::CheckImportable(offered), 0);
    // Renamed back in place by another program, same length as before.
    {
        QSettings file(User("lumivexpp_vu_000017.ini"), QSettings::IniFormat);
        file.setValue(QStringLiteral("DisplayName"), QStringLiteral("U17"));
    }
    EXPECT_EQ(PresetFiles::CheckImportable(offered), 5);
    // Removed; then a file of the same header under another number.
    ASSERT_TRUE(QFile::remove(User("lumivexpp_vu_000017.ini")));
    EXPECT_EQ(PresetFiles::CheckImportable(offered), 0);
    ASSERT_TRUE(WritePreset(User("lumivexpp_vu_000090.ini"), "U17", "user", 1017));
    EXPECT_EQ(PresetFiles::CheckImportable(offered), 5);
    // A library file that is no file any more reads as no preset.
    ASSERT_TRUE(QFile::remove(User("lumivexpp_vu_000090.ini")));
    ASSERT_TRUE(QDir().mkpath(User("lumivexpp_vu_000090.ini")));
    EXPECT_EQ(PresetFiles::CheckImportable(offered), 0);
}

// ---- the undo timeline ------------------------------------------------------------------

class ManyUndoPointsTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        m_Host.root = m_Dir.path() + QLatin1Char('/');
        m_pDock = std::make_unique<HDRTimelineDockWidget>(QStringLiteral("Timeline Window"), nullptr);
        m_pDock->SetUndoHost(&m_Host);
    }
    void TearDown() override
    {
        _gui::SetModalHook(nullptr);
        m_pDock.reset();
        UiTest::TearDown();
    }
    // `count` points of 1000 bytes each, their folders holding their number.
    void AddPoints(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString folder = PF::UndoFolder(m_Host.root, i);
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/data")));
            QFile marker(folder + QStringLiteral("/marker"));
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
            marker.write(QByteArray::number(i).leftJustified(500, ' '));
            marker.close();
            QFile data(folder + QStringLiteral("/data/undo.dat"));
            ASSERT_TRUE(data.open(QIODevice::WriteOnly));
            data.write(QByteArray(500, 'x'));
            data.close();
            m_Host.setUndoLevel(i);
            m_pDock->AddItem(nullptr, 0, 0, i, QStringLiteral("point %1").arg(i), false);
        }
        m_pDock->SetTitle();
    }
    int Folders() const
    {
        return int(QDir(m_Host.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size());
    }
    int Marker(int index) const
    {
        QFile f(PF::UndoFolder(m_Host.root, index) + QStringLiteral("/marker"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : -1;
    }
    // The timeline as `left` points, the newest kept: folders temp0.. in
    // order, entries, level, tooltips and title in step.
    void ExpectKept(int total, int left)
    {
        EXPECT_EQ(m_pDock->EntryCount(), left);
        EXPECT_EQ(m_pDock->m_iLastIndex, left - 1);
        EXPECT_EQ(m_Host.level, left - 1);
        EXPECT_EQ(Folders(), left);
        for (int i = 0; i < left; ++i) {
            EXPECT_EQ(Marker(i), total - left + i) << i;
            EXPECT_EQ(m_pDock->Box(i)->title(), QStringLiteral("point %1").arg(total - left + i));
        }
        EXPECT_TRUE(m_pDock->windowTitle().startsWith(QStringLiteral("Timeline Window - %1 ").arg(left)))
            << m_pDock->windowTitle().toStdString();
        EXPECT_NEAR(m_pDock->GetUsedHDDMemoryInGB(), (1000.0 * left - 1.0) / 1073741824.0, 1e-15);
    }

    QTemporaryDir m_Dir;
    CQuietUndoHost m_Host;
    std::unique_ptr<HDRTimelineDockWidget> m_pDock;
};

// The clean-up of many points: by count, by the free space the removed
// points give back (measured after each), and stopped by a folder that
// cannot be moved, which is reported once under its new number.
TEST_F(ManyUndoPointsTest, CleanUpByCountBySpaceAndStoppedByAFolderThatStays)
{
    constexpr int kPoints = 120;
    struct SCase {
        const char* what;
        int maximum;
        double minimumFree;
        int failAtMove; // the move that fails (1 = the first), 0: none
        int left;
        int prompts;
    };
    const SCase cases[] = {
        {"maximum 20", 20, 0.0, 0, 20, 0},
        {"maximum 1", 1, 0.0, 0, 1, 0},
        // Free space grows by one unit per removed point; 30 units short.
        {"space", 0x7FFFFFF, 130.0, 0, kPoints - 30, 0},
        {"move 7 fails", 5, 0.0, 7, kPoints - 6, 1},
        {"first move fails", 5, 0.0, 1, kPoints, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_pDock->Reset();
        PF::RemoveDir(m_Dir.path());
        QDir().mkpath(m_Dir.path());
        m_Host.level = -1;
        m_pDock->SetFreeSpaceMeasure([this](const QString&) { return 100.0 + double(kPoints - Folders()); });
        int moves = 0;
        m_pDock->SetFolderMover([&moves, &c](const QString& from, const QString& to) {
            return ++moves != c.failAtMove && QFile::rename(from, to);
        });
        QStringList prompts;
        _gui::SetModalHook([&prompts](QWidget* prompt) {
            auto* box = qobject_cast<HDRMessageBox*>(prompt);
            if (!box)
                return UiTest::answerUnexpectedPrompt(prompt);
            prompts << box->text();
            box->GetNoButton() ? box->GetNoButton()->click() : box->GetYesButton()->click();
            return 0;
        });
        AddPoints(kPoints);
        const int amount = m_pDock->GetAutoDeleteAmount(c.maximum, c.minimumFree);
        EXPECT_GE(amount, 1);
        m_pDock->AutoDeleteCheck(c.maximum, c.minimumFree, amount);
        ExpectKept(kPoints, c.left);
        ASSERT_EQ(prompts.size(), c.prompts);
        if (c.prompts > 0)
            EXPECT_TRUE(prompts[0].endsWith(PF::UndoFolder(m_Host.root, 0))) << prompts[0].toStdString();
        // Nothing beside the kept folders: no folder moved aside is left.
        for (const QString& name : QDir(m_Host.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            EXPECT_FALSE(name.contains(QLatin1String("deleted"))) << name.toStdString();
    }
}

// ---- the batch source folder -------------------------------------------------------------

// A recursive listing keeps its order: that of std::sort with
// caseInsensitiveLessThan, also among paths that differ only in case (whose
// order is the sort's own).
TEST(ManyFilesTest, OrderOfARecursiveListingIsKept)
{
    static const char* const kNames[] = {"img_1.jpg", "IMG_1.JPG", "Img_1.jpg", "img_2.CR2", "IMG_2.cr2",
                                         "a.tif",     "A.TIF",     "ä.jpg",     "Ä.jpg",     "DSC 7.nef"};
    for (int size : {0, 1, 2, 15, 16, 17, 100, 5000}) {
        SCOPED_TRACE(size);
        QStringList paths;
        uint32_t seed = uint32_t(size) * 77u + 1u;
        for (int i = 0; i < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            paths << (seed & 0x10000 ? QStringLiteral("/Card/") : QStringLiteral("/card/")) +
                         QString::number((seed >> 20) % 3) + QLatin1Char('/') +
                         QString::fromUtf8(kNames[(seed >> 8) % 10]);
        }
        QStringList expected = paths;
        std::sort(expected.begin(), expected.end(), BatchFiles::caseInsensitiveLessThan);
        QStringList sorted = paths;
        BatchFiles::SortCaseInsensitive(sorted);
        EXPECT_EQ(sorted, expected);
    }
}

} // namespace
