// The undo timeline dock over a fake undo host and real undo folders on
// disk: titles, deletion with renumbering, the automatic deletion rules, the
// buttons, and its look under a dark and a light style.

#include "uifixture.h"

#include "document/files/projectfiles.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace PF = ProjectFiles;

namespace {

// Stands in for the document side of the undo timeline: it logs each call, keeps the level and
// save result that the tests set, and really removes folders so the disk state matches.
class FakeUndoHost : public ITimelineUndoHost {
public:
    bool removeDir(const QString& path) override
    {
        removed.push_back(path);
        return PF::RemoveDir(path);
    }
    // Any negative level collapses to -1, the value for no undo point.
    void setUndoLevel(int l) override { level = l < 0 ? -1 : l; }
    bool SaveUndo() override
    {
        ++saves;
        // saveSucceeds lets a test make SaveUndo fail and then check that the load stops.
        return saveSucceeds;
    }
    void RestoreTimeline(int index) override { restored.push_back(index); }
    int ChangeCounter() const override { return counter; }
    int UndoLevel() const override { return level; }
    QString UndoRoot() const override { return root; }

    QString root;
    int level = -1;
    int counter = 0;
    int saves = 0;
    bool saveSucceeds = true;
    std::vector<int> restored;
    std::vector<QString> removed;
};

// 2^30 bytes, the unit the dock's GB figures are checked against.
constexpr double kGB = 1073741824.0;

class TimelineTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        // The root ends in a slash before it is handed to PF::UndoFolder; the tooltip test expects
        // "/temp0/undo.jpg" at the end of the path.
        host.root = m_Dir.path() + QLatin1Char('/');
        dock = std::make_unique<HDRTimelineDockWidget>(QStringLiteral("Timeline Window"), nullptr);
        dock->SetUndoHost(&host);
        // The lambda reads the member free on each call, so a test changes the reported free
        // gigabytes just by assigning to free; -1 stands for unknown.
        dock->SetFreeSpaceMeasure([this](const QString&) { return free; });
    }
    void TearDown() override
    {
        dock.reset();
        UiTest::TearDown();
    }
    // An undo point on disk (a marker file and a data file of the given
    // size, sparse) and its entry.
    void addPoint(int index, qint64 bytes = 1000, const QString& title = QString())
    {
        const QString folder = PF::UndoFolder(host.root, index);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile marker(folder + QStringLiteral("/marker"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        // The marker holds the index the folder was created with, so after renumbering, marker(i)
        // tells which original point now sits at i.
        const QByteArray text = QByteArray::number(index);
        marker.write(text);
        marker.close();
        // The folder holds `bytes` in all.
        QFile data(folder + QStringLiteral("/undo.dat"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        // The data file takes the rest of bytes after the marker text; for 2 bytes and a one-digit
        // index that leaves 1, and std::max keeps tiny sizes from going negative.
        ASSERT_TRUE(data.resize(std::max<qint64>(bytes - text.size(), 0)));
        data.close();
        // kThumbBytes / 2 sixteen-bit values; the pattern is shifted by the index so that
        // thumbnails differ between points.
        std::vector<uint16_t> thumb(size_t(PF::kThumbBytes / 2));
        for (size_t i = 0; i < thumb.size(); ++i)
            thumb[i] = uint16_t((i * 97 + size_t(index) * 9000) & 0xffff);
        // The host level is set to the new index before AddItem, so host.level ends at the last
        // point added.
        host.setUndoLevel(index);
        dock->AddItem(thumb.data(), PF::kThumbWidth, PF::kThumbHeight, index,
                      title.isEmpty() ? QStringLiteral("point %1").arg(index) : title, true);
    }
    QString marker(int index) const
    {
        QFile f(PF::UndoFolder(host.root, index) + QStringLiteral("/marker"));
        // A missing or unreadable marker yields an empty string, which then fails any comparison
        // with an index.
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    QTemporaryDir m_Dir;
    FakeUndoHost host;
    double free = 100.0;
    std::unique_ptr<HDRTimelineDockWidget> dock;
};

// Answers every prompt with its "Ja"/yes button and counts the prompts.
struct YesAnswerer {
    int prompts = 0;
    QString lastText;
    void install()
    {
        // Every modal prompt goes through this hook instead of blocking; a box without a yes
        // button gets its no button clicked.
        _gui::SetModalHook([this](QWidget* prompt) {
            ++prompts;
            if (auto* box = qobject_cast<HDRMessageBox*>(prompt)) {
                lastText = box->text();
                if (box->GetYesButton())
                    box->GetYesButton()->click();
                else
                    box->GetNoButton()->click();
            }
            return 0;
        });
    }
};

} // namespace

TEST_F(TimelineTest, ConstructionAndLayout)
{
    EXPECT_EQ(dock->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(dock->minimumWidth(), 640);
    EXPECT_EQ(dock->minimumHeight(), 193);
    EXPECT_EQ(dock->maximumHeight(), 193);
    EXPECT_EQ(dock->ScrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dock->ScrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // -1 means that no entry has been selected yet.
    EXPECT_EQ(dock->m_iLastIndex, -1);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Timeline Window"));

    addPoint(0, 1000, QStringLiteral("10:00:00 - Mon Dec 7 2026"));
    ASSERT_EQ(dock->EntryCount(), 1);
    HDRExposureLabel* label = dock->Label(0);
    EXPECT_EQ(label->size(), QSize(160, 120));
    // Labels show whether they are checked but ignore clicks; loading goes through the buttons
    // instead.
    EXPECT_TRUE(label->m_bIgnoreClicks);
    EXPECT_TRUE(label->m_bChecked);
    EXPECT_FALSE(label->pixmap().isNull());
    EXPECT_EQ(dock->Box(0)->title(), QStringLiteral("10:00:00 - Mon Dec 7 2026"));
    EXPECT_EQ(dock->LoadButton(0)->size(), QSize(24, 24));
    EXPECT_EQ(dock->DeleteButton(0)->toolTip(),
              QStringLiteral("<H3><p>tooltip Timeline-Punkt löschen</p></H3><p></p>"));
    EXPECT_EQ(dock->LoadButton(0)->toolTip(),
              QStringLiteral("<H3><p>tooltip Timeline-Punkt einladen</p></H3><p></p>"));

    addPoint(1);
    // Adding an entry moves the check to it, and m_iLastIndex to its index.
    EXPECT_FALSE(dock->Label(0)->m_bChecked);
    EXPECT_TRUE(dock->Label(1)->m_bChecked);
    EXPECT_EQ(dock->m_iLastIndex, 1);
    dock->SetAllUnselected();
    EXPECT_FALSE(dock->Label(1)->m_bChecked);
    dock->SetSelectedByIndex(0);
    EXPECT_TRUE(dock->Label(0)->m_bChecked);
    // Indexes past either end are ignored without failing.
    dock->SetSelectedByIndex(7); // outside: nothing
    dock->SetSelectedByIndex(-1);
}

TEST_F(TimelineTest, TitleCountsEntriesSpaceAndFreeSpace)
{
    addPoint(0);
    // One entry: the singular; the used space is below 0.005 GB.
    free = 104.36;
    dock->SetTitle();
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Timeline Window - 1 Undo-Eintrag - 0.00 GB (104.36 GB verfügbar)"));
    // A point of no bytes at all uses nothing: no space part.
    dock->Reset();
    PF::RemoveDir(PF::UndoFolder(host.root, 0));
    QDir().mkpath(PF::UndoFolder(host.root, 0));
    host.setUndoLevel(0);
    // A null thumbnail of size 0 is accepted for an entry.
    dock->AddItem(nullptr, 0, 0, 0, QStringLiteral("empty"), true);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Timeline Window - 1 Undo-Eintrag(104.36 GB verfügbar)"));

    // Three entries using 0.21 GB in all (the count starts at -1).
    const qint64 total = qint64(0.21 * kGB) + 1;
    dock->Reset();
    // The three sizes add up to total + 3 bytes, which still rounds to 0.21 GB.
    addPoint(0, total / 3);
    addPoint(1, total / 3);
    addPoint(2, total - 2 * (total / 3) + 3);
    dock->SetTitle();
    EXPECT_EQ(dock->windowTitle(),
              QStringLiteral("Timeline Window - 3 Undo-Einträge - 0.21 GB (104.36 GB verfügbar)"));

    // Unknown free space: no free part.
    free = -1.0;
    dock->SetTitle();
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Timeline Window - 3 Undo-Einträge - 0.21 GB "));

    // No entry: the base title alone; the folders stay.
    dock->Reset();
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Timeline Window"));
    EXPECT_EQ(dock->EntryCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(PF::UndoFolder(host.root, 2)));
    // With no entries only the starting value remains, so the result is -1 byte expressed in GB
    // rather than zero.
    EXPECT_EQ(dock->GetUsedHDDMemoryInGB(), -1.0 / kGB);
}

// A restore closes the document and may close a point that fails to open
// again: every Reset meanwhile keeps the entries; after it, Reset clears them.
TEST_F(TimelineTest, ResetKeepsEntriesWhileTheyAreKept)
{
    addPoint(0);
    addPoint(1);
    {
        // A guard object: while it lives, Reset clears the selection but not the entries, and once
        // it is destroyed Reset clears them as usual.
        const HDRTimelineDockWidget::CEntriesKept kept(dock.get());
        for (int i = 0; i < 2; ++i) {
            dock->Reset();
            EXPECT_EQ(dock->EntryCount(), 2);
            EXPECT_EQ(dock->m_iLastIndex, -1);
        }
    }
    dock->Reset();
    EXPECT_EQ(dock->EntryCount(), 0);
}

TEST_F(TimelineTest, DeletingAnEntryRenumbersFoldersTitlesAndTooltips)
{
    for (int i = 0; i < 4; ++i)
        addPoint(i);
    // Deletes the second of four entries; the later folders move down one index each.
    ASSERT_TRUE(dock->DeleteItem(1));

    EXPECT_EQ(dock->EntryCount(), 3);
    // The undo level follows the last entry, which is now index 2.
    EXPECT_EQ(host.level, 2);
    EXPECT_EQ(dock->m_iLastIndex, 2);
    // Folders 2 and 3 are now 1 and 2; the deleted one is gone.
    EXPECT_EQ(marker(0), QStringLiteral("0"));
    EXPECT_EQ(marker(1), QStringLiteral("2"));
    EXPECT_EQ(marker(2), QStringLiteral("3"));
    EXPECT_FALSE(QFileInfo::exists(PF::UndoFolder(host.root, 3)));
    EXPECT_EQ(QDir(host.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    // The boxes keep their creation titles and move left.
    EXPECT_EQ(dock->Box(1)->title(), QStringLiteral("point 2"));
    EXPECT_EQ(dock->Box(2)->title(), QStringLiteral("point 3"));
    // The tooltips name the folder each entry now has.
    EXPECT_TRUE(dock->Label(1)->toolTip().contains(QStringLiteral("point 2")));
    // Tooltips are rebuilt from each entry's new folder index, while the box titles stay as
    // created.
    EXPECT_TRUE(dock->Label(1)->toolTip().contains(PF::UndoFolder(host.root, 1) + QStringLiteral("/undo.jpg")));
    EXPECT_TRUE(dock->Label(2)->toolTip().contains(PF::UndoFolder(host.root, 2) + QStringLiteral("/undo.jpg")));
    EXPECT_TRUE(dock->windowTitle().contains(QStringLiteral(" - 3 Undo-Einträge")));

    // Indexes outside the entries do nothing.
    EXPECT_FALSE(dock->DeleteItem(3));
    EXPECT_FALSE(dock->DeleteItem(-1));
    EXPECT_EQ(dock->EntryCount(), 3);
}

TEST_F(TimelineTest, TooltipEscapesTitleAndPath)
{
    addPoint(0, 1000, QStringLiteral("<b>x</b> & 'y'"));
    const QString tip = dock->Label(0)->toolTip();
    // <, > and & are escaped, and the single quotes pass through unchanged.
    EXPECT_TRUE(tip.startsWith(QStringLiteral("<H3>&lt;b&gt;x&lt;/b&gt; &amp; 'y'<br/></H3><img src = '")));
    EXPECT_TRUE(tip.endsWith(QStringLiteral("/temp0/undo.jpg'>")));
}

TEST_F(TimelineTest, AFolderThatCannotBeMovedChangesNothing)
{
    for (int i = 0; i < 3; ++i)
        addPoint(i);
    // A mover that always fails, standing in for a folder that cannot be renamed.
    dock->SetFolderMover([](const QString&, const QString&) { return false; });
    YesAnswerer answers;
    answers.install();

    EXPECT_FALSE(dock->DeleteItem(1));
    // A single prompt reports the failure and names the folder that could not be moved.
    EXPECT_EQ(answers.prompts, 1);
    EXPECT_TRUE(answers.lastText.contains(PF::UndoFolder(host.root, 1)));
    EXPECT_EQ(dock->EntryCount(), 3);
    // Entries, level and every marker stay as they were before the failed delete.
    EXPECT_EQ(host.level, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(marker(i), QString::number(i));

    // The automatic deletion stops at the first failure instead of trying forever.
    free = 0.5;
    // 0.5 GB free against 10 GB required makes the amount positive; AutoDeleteCheck is then asked
    // for 3 deletions.
    EXPECT_GT(dock->GetAutoDeleteAmount(5, 10.0), 0);
    dock->AutoDeleteCheck(5, 10.0, 3);
    // Exactly one more prompt: the first failed delete ends the automatic loop.
    EXPECT_EQ(answers.prompts, 2);
    EXPECT_EQ(dock->EntryCount(), 3);
}

TEST_F(TimelineTest, AutoDeleteAmountAndCheck)
{
    struct SCase {
        int entries;
        int maximum;
        double free;
        double minimumFree;
        qint64 bytesEach;
        int amount;
        int left;
    };
    // About 0.1 GB per point, so the shortfall case needs twenty deletions.
    const qint64 tenth = qint64(0.1 * kGB);
    const SCase cases[] = {
        {6, 5, 100.0, 1.0, 1000, 1, 5},   // one too many: the oldest goes
        {5, 5, 100.0, 1.0, 1000, -1, 5},  // at the limit: nothing
        {1, 5, 0.5, 1.0, 1000, -1, 1},    // the only entry is never deleted
        {4, 0x7FFFFFF, 1.0, 3.0, tenth, 20, 1}, // 2 GB short, 0.1 GB each: down to one
        {3, 5, -1.0, 3.0, 1000, -1, 3},   // free space unknown: nothing
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, maximum " << c.maximum << ", free " << c.free);
        // Each case starts from an empty dock, a freshly emptied undo root and level -1.
        dock->Reset();
        PF::RemoveDir(m_Dir.path());
        QDir().mkpath(m_Dir.path());
        host.level = -1;
        free = c.free;
        for (int i = 0; i < c.entries; ++i)
            addPoint(i, c.bytesEach);
        // -1 means nothing to delete; the value is passed on to AutoDeleteCheck as it is.
        const int amount = dock->GetAutoDeleteAmount(c.maximum, c.minimumFree);
        EXPECT_EQ(amount, c.amount);
        dock->AutoDeleteCheck(c.maximum, c.minimumFree, amount);
        EXPECT_EQ(dock->EntryCount(), c.left);
        EXPECT_EQ(host.level, c.left - 1);
        // The oldest points go first, so the entry now at 0 holds the marker of the first
        // survivor, entries - left; 6 entries with 5 left gives "1".
        EXPECT_EQ(marker(0), QString::number(c.entries - c.left));
    }
}

TEST_F(TimelineTest, HugeShortfallIsClampedBeforeConversion)
{
    // Two tiny points, so the free-space rule, not the entry count, drives the amount.
    addPoint(0, 2);
    addPoint(1, 2);
    free = 1e-300;
    // A shortfall of about 1e300 GB over two-byte points is far beyond int, so the result is
    // clamped to INT_MAX before any conversion.
    EXPECT_EQ(dock->GetAutoDeleteAmount(5, 1e300), 2147483647);
}

TEST_F(TimelineTest, LoadButtonSavesAfterTwoChangesAndRestores)
{
    addPoint(0);
    addPoint(1);
    // With a counter of 3 the load restores without saving; at 4 it saves the current changes
    // first.
    host.counter = 3;
    dock->LoadButton(0)->click();
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(host.restored, std::vector<int>{0});
    EXPECT_TRUE(dock->Label(0)->m_bChecked);
    EXPECT_FALSE(dock->Label(1)->m_bChecked);

    host.counter = 4;
    dock->LoadButton(1)->click();
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(host.restored, (std::vector<int>{0, 1}));

    // A point of the changes that cannot be set stops the load: the
    // changes stay open.
    host.saveSucceeds = false;
    // Because the save fails, RestoreTimeline is not called and the check stays on entry 1.
    dock->LoadButton(0)->click();
    EXPECT_EQ(host.saves, 2);
    EXPECT_EQ(host.restored, (std::vector<int>{0, 1}));
    EXPECT_TRUE(dock->Label(1)->m_bChecked);
}

TEST_F(TimelineTest, DeleteButtonAsksFirst)
{
    addPoint(0);
    addPoint(1);
    // prompts counts the questions asked, and yes picks which button the hook clicks.
    int prompts = 0;
    bool yes = false;
    _gui::SetModalHook([&](QWidget* prompt) {
        ++prompts;
        auto* box = qobject_cast<HDRMessageBox*>(prompt);
        EXPECT_NE(box, nullptr);
        if (box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Löschen eines Undo-Punktes"));
            EXPECT_EQ(box->text(), QStringLiteral("Soll dieser Undo-Punkt wirklich gelöscht werden?"));
            (yes ? box->GetYesButton() : box->GetNoButton())->click();
        }
        return 0;
    });
    // Answered with no, so nothing is deleted.
    dock->DeleteButton(0)->click();
    EXPECT_EQ(dock->EntryCount(), 2);
    yes = true;
    dock->DeleteButton(0)->click();
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(dock->EntryCount(), 1);
    // After entry 0 is deleted, the old folder 1 sits at index 0.
    EXPECT_EQ(marker(0), QStringLiteral("1"));
}

TEST_F(TimelineTest, RendersUnderDarkAndLightStyles)
{
    struct SStyle {
        const char* name;
        int code;
    };
    // Dark palette 0 and light palette 3, each with the default colour and a border.
    for (const SStyle& style : {SStyle{"dark", 0}, SStyle{"light", 3}}) {
        SCOPED_TRACE(style.name);
        CStyleEngine::instance().SetStyle(style.code, CStyleEngine::kDefaultStyleColor, true);
        // A separate dock from the fixture's; it is made after the style is set and styled before
        // any entries are added.
        HDRTimelineDockWidget shown(QStringLiteral("Timeline Window"), nullptr);
        shown.SetUndoHost(&host);
        shown.SetFreeSpaceMeasure([](const QString&) { return 104.36; });
        CStyleEngine::instance().SetStyleSheetFromCSS(&shown);
        // Three 16-bit values per pixel: red rises with x, green rises with y, and blue is
        // constant.
        std::vector<uint16_t> thumb(size_t(PF::kThumbBytes / 2));
        for (int y = 0; y < PF::kThumbHeight; ++y)
            for (int x = 0; x < PF::kThumbWidth; ++x) {
                uint16_t* p = &thumb[(size_t(y) * PF::kThumbWidth + size_t(x)) * 3];
                p[0] = uint16_t(x * 400);
                p[1] = uint16_t(y * 500);
                p[2] = uint16_t(30000);
            }
        for (int i = 0; i < 5; ++i)
            shown.AddItem(thumb.data(), PF::kThumbWidth, PF::kThumbHeight, i,
                          QStringLiteral("1%1:24:0%1 - Fri Dec 11 2026").arg(i), true);
        // 193 is the fixed height checked in the first test.
        shown.resize(900, 193);
        shown.show();
        // Processes pending events so that layout and painting happen before the grab.
        QCoreApplication::processEvents();
        const QPixmap picture = shown.grab();
        ASSERT_FALSE(picture.isNull());
        // The whole entry box fits the dock's fixed height.
        QGroupBox* box = shown.Box(0);
        // The box's bottom edge, mapped into dock coordinates, must not extend past the dock's
        // fixed height.
        EXPECT_LE(box->mapTo(&shown, QPoint(0, box->height())).y(), shown.height());
        // At least the 120-pixel label plus 2.
        EXPECT_GE(box->height(), 120 + 2);
        // Pictures are saved only when LUMIVEX_RENDER_DIR is set; otherwise only the geometry is
        // checked.
        const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
        if (!dir.isEmpty())
            picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/timeline_%1.png").arg(QLatin1String(style.name)));
    }
}
