// The post-processing dock: pages built from the catalogue, storing edits,
// the chain editor, the catalogue filters, the film-type panel, the slider
// sweep and geometry buttons, the panorama switch and the project keys.

#include "uifixture.h"
#include "notafile.h"

#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "engine/draw/pictures.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/toolkit/hdrcollapsible.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/styleengine.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Drives the post-processing dock widget directly and checks what each user action does to the
// bound operator chain, to the engine's MP_UI globals and to project settings. SetUp writes
// kFilmTypes into a temporary directory, sets the film-after mode to 1, builds the dock on the
// shipped catalogue and that file, then attaches the recording Host and a named chain. Tests reach
// into the dock's members (parameter sets, list widgets, actions) and count
// updateCurrentPostProcessing with SignalCounter. Confirmation boxes are answered through a modal
// hook. The sweep tests replace the dock's clock and event pump so that runs are deterministic.
const char kFilmTypes[] = R"(<?xml version="1.0"?>
<filmtypes>
 <operator visible="1" version="1" name="kein Film" gradation="0" brightness="0.5" contrast="0.5" denoisesharp="0" saturation="0.5" temperature="0.36" grainstrength="0.0" grainsize="0.5" pal_red="0.5" pal_ora="0.5" pal_yel="0.5" pal_grn="0.5" pal_cya="0.5" pal_blu="0.5" pal_pur="0.5" pal_mag="0.5" infrared="0"/>
 <operator visible="1" version="1" name="Diafilm 50" gradation="0.1" brightness="0.5" contrast="0.6" grainstrength="0.1"/>
 <operator visible="1" version="1" name="Negativ 400" gradation="0.05" grainstrength="0.4"/>
 <operator visible="1" version="1" name="Schwarzweiss 3200" saturation="0" grainstrength="0.25"/>
 <operator visible="0" version="1" name="versteckt"/>
</filmtypes>
)";

// Records every callback the dock makes on its host, so that tests can count recompute requests,
// animation uses and overlay text without a main window.
class Host : public IPostProcessingDockHost {
public:
    void HighlightPostProcessingDock() override { ++highlights; }
    void RecomputeHDR() override { ++hdrRequests; }
    bool PreviewMode() const override { return previewMode; }
    void TogglePreviewMode() override { previewMode = !previewMode; }
    void CountAnimModeUsed() override { ++animUsed; }
    void SetOverlayText(const QString& text) override { overlay = text; }
    // Keeps only the meta flag, quality, author and title; the other integer arguments are
    // dropped, so a test compares just those four values.
    void CalcWebAnim(bool meta, int, int quality, int, int, int, int, int, const QString& author,
                     const QString& title) override
    {
        // An expected entry reads like "0 80 author title": arg(meta) renders a bool as 0 or 1.
        webAnim << QStringLiteral("%1 %2 %3 %4").arg(meta).arg(quality).arg(author, title);
    }
    // While texture is negative, the answer is the slider's own value, which acts like a chooser
    // closed without a choice; a test sets texture to pick a value.
    int ChooseTexture(HDRSlider* slider) override { return texture < 0 ? slider->GetValueInt() : texture; }
    // The counters start at zero and texture at -1, so a fresh Host reports no calls and chooses
    // nothing.
    int highlights = 0, hdrRequests = 0, animUsed = 0, texture = -1;
    // Starts true, so the first TogglePreviewMode turns preview mode off.
    bool previewMode = true;
    QString overlay;
    QStringList webAnim;
};

// Each test gets a new dock, chain, host and temporary directory; nothing carries over between
// tests except engine globals that tests set themselves.
class PostProcessingDockTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The film file and the ini files of later tests go into m_Dir, so it must exist before
        // anything is written.
        ASSERT_TRUE(m_Dir.isValid());
        m_strFilmPath = m_Dir.filePath(QStringLiteral("filmtypes_lumivex.xml"));
        // The file is written and closed before the dock is built; the film-type tests read the
        // combo straight after construction, with no separate load step.
        QFile f(m_strFilmPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kFilmTypes);
        f.close();
        MP_UI_SetFilmTypeAfterPPMode(1); // as the program's engine start leaves it
        // The catalogue comes from the shipped resource path, so counts such as 85 entries and 59
        // panorama entries depend on that catalogue.
        m_pDock = std::make_unique<HDRPostProcessingDockWidget>(QStringLiteral("Expertenmodus"), nullptr,
                                                                Qt::WindowFlags(), CPPOperatorCatalogue::ResourcePath(),
                                                                m_strFilmPath);
        // Without a host, calls such as RecomputeHDR or SetOverlayText would reach nothing the
        // tests could count.
        m_pDock->SetHost(&m_Host);
        m_Chain.SetDisplayName(QStringLiteral("Test"));
        // The dock keeps a pointer to m_Chain. Every test that binds a local chain must bind
        // m_Chain again before that chain goes out of scope.
        m_pDock->SetCurrentPostProcessing(&m_Chain);
    }
    void TearDown() override
    {
        // The dock is destroyed before the base teardown, so no widget outlives the fixture's UI
        // environment.
        m_pDock.reset();
        UiTest::TearDown();
    }

    // Returns the dock's list index of the catalogue entry whose id is derived from the kernel
    // name. Add reads a negative result as an unknown kernel.
    int Index(const char* kernel) const
    {
        return m_pDock->FindOperatorListItemIdx(PP_OperatorId(QLatin1String(kernel)));
    }
    // Appends the catalogue entry to the bound chain as a new row. An unknown kernel records a
    // failure and yields nullptr instead of indexing with -1.
    QListWidgetItem* Add(const char* kernel)
    {
        const int p = Index(kernel);
        EXPECT_GE(p, 0) << kernel;
        return p < 0 ? nullptr : m_pDock->addNewOperator(m_pDock->m_pOperatorItems[p]);
    }
    // Indexes m_ParameterSets with no check, so callers pass only kernels that the catalogue
    // holds.
    const HDRPostProcessingDockWidget::SParameterSet& Page(const char* kernel) const
    {
        return m_pDock->m_ParameterSets[Index(kernel)];
    }
    // Installs a hook for the next modal dialog, so a confirmation box is answered at once instead
    // of blocking the test.
    static void AnswerYes() { _gui::SetModalHook(&ClickYes); }
    static void AnswerNo() { _gui::SetModalHook(&ClickNo); }
    // Clicks Yes on an HDRMessageBox and returns 0. Any other modal widget goes to
    // answerUnexpectedPrompt.
    static int ClickYes(QWidget* w)
    {
        if (auto* box = qobject_cast<HDRMessageBox*>(w)) {
            box->GetYesButton()->click();
            return 0;
        }
        return answerUnexpectedPrompt(w);
    }
    static int ClickNo(QWidget* w)
    {
        if (auto* box = qobject_cast<HDRMessageBox*>(w)) {
            box->GetNoButton()->click();
            return 0;
        }
        return answerUnexpectedPrompt(w);
    }

    // Removed together with its files when the fixture is destroyed.
    QTemporaryDir m_Dir;
    QString m_strFilmPath;
    Host m_Host;
    // Owned by the fixture; the dock only points at it.
    CPostProcessing m_Chain;
    std::unique_ptr<HDRPostProcessingDockWidget> m_pDock;
};

} // namespace

// The blend combo is the same on every page, so the first page that has a combo stands for all of
// them.
TEST_F(PostProcessingDockTest, BlendComboHasThirtyTwoModesInSevenGroups)
{
    ASSERT_FALSE(m_pDock->m_ParameterSets.isEmpty());
    QComboBox* combo = nullptr;
    for (const auto& set : m_pDock->m_ParameterSets)
        if (!set.pComboBoxes.isEmpty()) {
            combo = set.pComboBoxes[0];
            break;
        }
    ASSERT_NE(combo, nullptr);
    // 32 modes plus 6 separators make 38 rows, and 6 separators split the modes into 7 groups.
    EXPECT_EQ(combo->count(), 38);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Blendmode Normal"));
    EXPECT_EQ(combo->itemText(37), QStringLiteral("Blendmode Division"));
    QSet<int> ids;
    int separators = 0;
    for (int i = 0; i < combo->count(); ++i) {
        // Separator rows carry no data, which is how they are told apart from modes.
        if (combo->itemData(i).isNull())
            ++separators;
        else
            ids.insert(combo->itemData(i).toInt());
    }
    EXPECT_EQ(separators, 6);
    // Collecting ids in a set also proves that no mode id appears twice.
    EXPECT_EQ(ids.size(), 32);
}

// The blend list has 38 rows: shown whole it is taller than many screens (here
// with large text, as on a high-density screen). Wherever the dock stands, the
// popup stays on the box's screen and scrolls to the rows it cannot show,
// under the dark and the light style.
TEST_F(PostProcessingDockTest, BlendPopupFitsTheScreenAndScrolls)
{
    // The test needs a page whose first combo is visible inside its page widget, because a hidden
    // combo cannot open a popup.
    int page = -1;
    for (int i = 0; i < m_pDock->m_ParameterSets.size() && page < 0; ++i)
        if (!m_pDock->m_ParameterSets[i].pComboBoxes.isEmpty() &&
            m_pDock->m_ParameterSets[i].pComboBoxes[0]->isVisibleTo(m_pDock->m_pParameterStack->widget(i)))
            page = i;
    ASSERT_GE(page, 0);
    QComboBox* combo = m_pDock->m_ParameterSets[page].pComboBoxes[0];
    // The available geometry leaves out task bars, so "on screen" means the area a popup may use.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct SCase {
        int style;
        const char* text; // extra sheet for the box's text
    } cases[] = {{1, ""}, {3, "QComboBox { font-size: 30px; }"}};
    // When the variable is set, each popup is also saved as a picture for inspection. The
    // assertions do not depend on it.
    const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
    for (const SCase& c : cases) {
        CStyleEngine::instance().SetStyle(c.style, 0, true);
        QWidget window;
        // The style engine's sheet goes on the window and the extra text rule is appended to it,
        // so the combo gets both through its parents.
        CStyleEngine::instance().SetStyleSheetFromCSS(&window);
        window.setStyleSheet(window.styleSheet() + QLatin1String(c.text));
        // The dock needs a shown top-level parent; mapToGlobal and the popup's placement only make
        // sense for a widget on screen.
        m_pDock->setParent(&window);
        m_pDock->m_pParameterStack->setCurrentIndex(page);
        window.resize(320, 200);
        window.show();
        m_pDock->show();
        // The window is tried at the top, the middle and 150 px above the bottom, so the popup has
        // to open downward, upward and in between.
        for (int y : {screen.top(), screen.center().y(), screen.bottom() - 150}) {
            SCOPED_TRACE(testing::Message() << "style " << c.style << " " << c.text << " window at " << y);
            window.move(screen.left(), y);
            // Events are processed so the move takes effect before the combo's screen position is
            // read.
            QCoreApplication::processEvents();
            const int boxTop = combo->mapToGlobal(QPoint(0, 0)).y();
            // A precondition: the combo itself must be on the screen, or the popup check would
            // test nothing.
            ASSERT_TRUE(screen.contains(QPoint(screen.left() + 1, boxTop))) << boxTop;
            combo->showPopup();
            QWidget* popup = combo->view()->window();
            EXPECT_TRUE(popup->isVisible());
            EXPECT_TRUE(screen.contains(popup->geometry()))
                << popup->geometry().top() << ".." << popup->geometry().bottom() << " on a screen of "
                << screen.height();
            // Rows that do not fit are reached by scrolling; the last mode is there.
            const int fullHeight = [&] {
                int h = 0;
                for (int i = 0; i < combo->count(); ++i)
                    h += combo->view()->sizeHintForRow(i);
                return h;
            }();
            // A scroll bar is required only when the rows exceed the larger of the room below the
            // box and the room above it.
            if (fullHeight > std::max(screen.bottom() - boxTop - combo->height(), boxTop - screen.top())) {
                EXPECT_GT(combo->view()->verticalScrollBar()->maximum(), 0) << fullHeight;
            }
            // The model still holds all 38 rows when they do not all fit; the rest are reached by
            // scrolling.
            EXPECT_EQ(combo->view()->model()->rowCount(), 38);
            if (!dir.isEmpty())
                popup->grab().save(QString::fromLocal8Bit(dir) +
                                   QStringLiteral("/blendpopup_%1_%2_%3.png").arg(c.style).arg(*c.text ? 30 : 11).arg(y));
            combo->hidePopup();
        }
        // The dock leaves the window before the window goes out of scope. Qt deletes a widget's
        // children with it, which would destroy the dock that m_pDock still owns.
        m_pDock->hide();
        m_pDock->setParent(nullptr);
    }
}

TEST_F(PostProcessingDockTest, PagesFollowTheCatalogue)
{
    // the first slider of the sky smoothing is hidden, disabled and parameter 0
    const auto& sky = Page("MP_calcPixelSkySmooth");
    // At least two sliders are needed, because index 1 is checked as the visible one.
    ASSERT_GE(sky.pSliders.size(), 2);
    EXPECT_TRUE(sky.pSliders[0]->isHidden());
    EXPECT_FALSE(sky.pSliders[0]->isEnabled());
    EXPECT_FALSE(sky.pSliders[1]->isHidden());

    // the cloth structure shows a texture button and three slider rows
    const auto& cloth = Page("MP_calcPixelStructureCloth");
    ASSERT_GE(cloth.pSliders.size(), 1);
    EXPECT_TRUE(cloth.pSliders[0]->isHidden());
    EXPECT_FALSE(cloth.pSliderButtons[0]->isHidden());
    // 51 px is the height the test expects of the texture button.
    EXPECT_EQ(cloth.pSliderButtons[0]->height(), 51);
    int shown = 0;
    // Starts at 1 because slider 0 of this page is the hidden one.
    for (int i = 1; i < cloth.pSliders.size(); ++i)
        shown += cloth.pSliders[i]->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, 3);

    // a new operator's parameters come in parameter order
    QListWidgetItem* row = Add("MP_calcPixelSkySmooth");
    ASSERT_NE(row, nullptr);
    // addNewOperator appends, so the new operator is the chain's last.
    const SOperator& op = m_Chain.m_vecOperators.last();
    ASSERT_GE(op.parameters.size(), 2);
    EXPECT_EQ(op.parameters[0].eType, ePTSlider);
    // The page's trailing parameter is a geometry or a blend record, coming after the sliders.
    EXPECT_EQ(op.parameters.last().eType == ePTGeometry || op.parameters.last().eType == ePTBlend, true);
}

TEST_F(PostProcessingDockTest, EditsCountAsChangesByTheirSize)
{
    // Adding may ask for confirmation; Yes lets the test go on.
    AnswerYes();
    Add("MP_calcPixelHorizon");
    const auto& page = Page("MP_calcPixelHorizon");
    SignalCounter updates(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing);

    // find the wide slider ("Bogenminuten", -600..600) and a 0..100 one
    HDRSlider* wide = nullptr;
    // Takes the last slider whose range spans at least 1000 units; the -600..600 slider spans
    // 1200.
    for (HDRSlider* s : page.pSliders)
        if (s->maximum() - s->minimum() >= 1000)
            wide = s;
    ASSERT_NE(wide, nullptr);
    m_Chain.m_bChanged = false;
    // SetValueInt alone is not taken as an edit here; EmitValueUpdated is what makes the dock
    // store the value and signal.
    wide->SetValueInt(wide->GetValueInt() + 1);
    wide->EmitValueUpdated();
    EXPECT_TRUE(m_Chain.m_bChanged) << "one unit of a wide range changes the result";
    EXPECT_EQ(updates.count(), 1);

    // opacity 100 -> 99 marks the chain; the same blend entry again marks nothing
    ASSERT_FALSE(page.pSpinBoxes.isEmpty());
    m_Chain.m_bChanged = false;
    // The first spin box of the page edits the blend's opacity; going from 100 to 99 marks the
    // chain.
    page.pSpinBoxes[0]->setValue(99);
    EXPECT_TRUE(m_Chain.m_bChanged);
    m_Chain.m_bChanged = false;
    // Emitting the current index again imitates picking the entry already shown, which must not
    // mark the chain.
    emit page.pComboBoxes[0]->currentIndexChanged(page.pComboBoxes[0]->currentIndex());
    EXPECT_FALSE(m_Chain.m_bChanged);

    // an unchecked row stores silently
    m_pDock->m_pChainList->item(0)->setCheckState(Qt::Unchecked);
    updates.clear();
    m_Chain.m_bChanged = false;
    page.pSpinBoxes[0]->setValue(50);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_FALSE(m_Chain.m_bChanged);
    const SParameter& blend = m_Chain.m_vecOperators[0].parameters[m_Chain.m_vecOperators[0].parameters.size() - 2];
    Q_UNUSED(blend);
    bool stored = false;
    for (const SParameter& p : m_Chain.m_vecOperators[0].parameters)
        stored |= p.eType == ePTBlend && p.pfValues[1] == 50.0f;
    EXPECT_TRUE(stored);

    // selecting an operator neither signals nor marks
    m_pDock->selectOperator(0);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_FALSE(m_Chain.m_bChanged);
}

TEST_F(PostProcessingDockTest, BlendIdBetweenWholeNumbersSelectsItsEntry)
{
    // No AnswerYes here; this test counts on adding asking nothing.
    Add("MP_calcPixelHorizon");
    SOperator& op = m_Chain.m_vecOperators[0];
    for (SParameter& p : op.parameters)
        if (p.eType == ePTBlend)
            p.pfValues[0] = 31.000002f;
    m_pDock->selectOperator(0);
    EXPECT_EQ(Page("MP_calcPixelHorizon").pComboBoxes[0]->currentText(), QStringLiteral("Blendmode Invers Addieren"));
}

TEST_F(PostProcessingDockTest, BulkRulesAndCopiesKeepListAndChainInStep)
{
    // Five rows of the same operator, so only their state and position tell them apart.
    for (int i = 0; i < 5; ++i)
        Add("MP_calcPixelHorizon");
    m_pDock->m_pChainList->setCurrentRow(2);
    m_pDock->m_pChainList->item(2)->setSelected(true);
    // With row 2 current, the toggle action leaves rows 0 to 2 active and rows 3 and 4 inactive.
    m_pDock->m_pChainList->m_pFilterAllToggleAct->trigger();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_Chain.m_vecOperators[i].bActive, i <= 2) << i;
    // The title counts active rows over all rows: 3/5.
    EXPECT_EQ(m_pDock->m_pChainGroupBox->title(), QStringLiteral("gewählte Filter (3/5)"));

    // copy an inactive operator: active copy at the end, selected
    m_Chain.m_vecOperators[4].parameters[0].pfValues[0] = 0.123f;
    // Copies row 4, which is inactive. The copy is appended at index 5, active, carries the marked
    // 0.123 and becomes the current row.
    QListWidgetItem* copy = m_pDock->copyOperator(m_pDock->m_pChainList->item(4));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_pDock->m_pChainList->count(), 6);
    EXPECT_TRUE(m_Chain.m_vecOperators[5].bActive);
    EXPECT_FLOAT_EQ(m_Chain.m_vecOperators[5].parameters[0].pfValues[0], 0.123f);
    EXPECT_EQ(m_pDock->m_pChainList->currentRow(), 5);

    // remove unchecked: no update; checked: one
    SignalCounter updates(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing);
    AnswerYes();
    // Removing an inactive row changes no result, so no update is sent.
    m_pDock->removeOperator(m_pDock->m_pChainList->item(4));
    EXPECT_EQ(updates.count(), 0);
    // Removing active row 0 sends one update; six rows minus two leave four.
    m_pDock->removeOperator(m_pDock->m_pChainList->item(0));
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(m_Chain.m_vecOperators.size(), 4);
    AnswerNo();
    // With No as the answer, the removal is refused and the chain keeps its four operators.
    m_pDock->removeOperator(m_pDock->m_pChainList->item(0));
    EXPECT_EQ(m_Chain.m_vecOperators.size(), 4);
}

TEST_F(PostProcessingDockTest, ContextMenusFollowTheRow)
{
    QMenu below;
    // A null row stands for a click below the last row, which offers only the bulk actions.
    m_pDock->m_pChainList->FillContextMenu(&below, nullptr);
    QStringList texts;
    for (QAction* a : below.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The expected texts are the actions' texts as they stand; the test pins them as they are.
    EXPECT_EQ(texts, (QStringList{"m_pFilterAllActivateAct", "m_pFilterAllDeactivateAct", "-", "alle entfernen"}));

    Add("MP_calcPixelHorizon");
    QMenu single;
    // A click on row 0 adds the row's own actions: deactivate, copy, reset and remove, around the
    // bulk actions.
    m_pDock->m_pChainList->FillContextMenu(&single, m_pDock->m_pChainList->item(0));
    texts.clear();
    for (QAction* a : single.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"deaktivieren", "-", "m_pFilterAllActivateAct", "m_pFilterAllToggleAct",
                                  "m_pFilterAllSingleAct", "m_pFilterAllDeactivateAct", "-", "kopieren",
                                  "zurücksetzen", "-", "entfernen", "alle entfernen"}));
}

TEST_F(PostProcessingDockTest, MovingByMenuReordersTheChain)
{
    Add("MP_calcPixelHorizon");
    Add("MP_calcPixelSkySmooth");
    Add("MP_calcPixelStructureCloth");
    // The context row decides which row the top action moves.
    m_pDock->m_pChainList->SetContextRow(m_pDock->m_pChainList->item(2));
    m_pDock->m_pChainList->m_pTopAct->trigger();
    EXPECT_EQ(m_Chain.m_vecOperators[0].kernel, QStringLiteral("MP_calcPixelStructureCloth"));
    EXPECT_EQ(m_Chain.m_vecOperators[1].kernel, QStringLiteral("MP_calcPixelHorizon"));
    // OldIndexList maps each new position to the row's previous one; the new first row came from
    // row 2.
    EXPECT_EQ(_QListWidget::OldIndexList[0], 2u);
}

TEST_F(PostProcessingDockTest, FiltersCountTheCatalogue)
{
    // The header shows shown entries over all catalogue entries.
    auto header = [this] { return m_pDock->m_pPostProcessCollapsible->GetHeaderLabel()->text(); };
    // the shipped catalogue: 85 entries outside tone mapping, 59 of them fit for panoramas
    EXPECT_EQ(header(), QStringLiteral("Post-Processing Filter (85/85)"));
    EXPECT_EQ(m_pDock->m_pOperatorList->count(), 85);
    // The none filter hides all 85; the all filter then shows them again before the panorama
    // filter leaves 59.
    m_pDock->m_pOperatorList->m_pFilterNoneAct->trigger();
    EXPECT_EQ(header(), QStringLiteral("Post-Processing Filter (0/85)"));
    m_pDock->m_pOperatorList->m_pFilterAllAct->trigger();
    m_pDock->m_pOperatorList->m_pFilterPanoramaAct->trigger();
    EXPECT_EQ(header(), QStringLiteral("Post-Processing Filter (59/85)"));
    // a type filter hides its own type only
    m_pDock->m_pOperatorList->m_pFilterPanoramaAct->trigger();
    m_pDock->m_pOperatorList->m_pFilterEnhanceAct->trigger();
    for (int i = 0; i < m_pDock->m_pOperatorList->count(); ++i) {
        QListWidgetItem* item = m_pDock->m_pOperatorList->item(i);
        // An entry's type is read from its background colour; colour 1 marks the enhance type, and
        // only those rows must be hidden.
        const bool enhance = item->background().color() == HDRPostProcessingDockWidget::s_PPOperatorColors[1];
        EXPECT_EQ(item->isHidden(), enhance) << item->text().toStdString();
    }
    // the menu shows each filter's state as its icon
    QMenu menu;
    m_pDock->m_pOperatorList->FillContextMenu(&menu, nullptr);
    // The all filter heads the list's context menu.
    EXPECT_EQ(menu.actions().first(), m_pDock->m_pOperatorList->m_pFilterAllAct);
}

TEST_F(PostProcessingDockTest, FilmTypePanel)
{
    // Five operators are in the file, but the one with visible="0" is left out, leaving four
    // entries.
    ASSERT_EQ(m_pDock->m_pFilmTypComboBox->count(), 4);
    // Index 0 is the no-film entry, for which the intensity slider stays hidden.
    EXPECT_FALSE(m_pDock->m_pFilmTypIntensitySlider->isVisibleTo(m_pDock.get()));
    m_Chain.m_bChanged = false;
    // Index 3 has grainstrength 0.25, which the graining slider shows as 25; the intensity starts
    // at 100.
    m_pDock->m_pFilmTypComboBox->setCurrentIndex(3);
    EXPECT_EQ(m_pDock->m_pFilmTypGrainingSlider->GetValueInt(), 25);
    EXPECT_EQ(m_pDock->m_pFilmTypIntensitySlider->GetValueInt(), 100);
    EXPECT_TRUE(m_pDock->m_pFilmTypIntensitySlider->isVisibleTo(m_pDock.get()));
    EXPECT_TRUE(m_Chain.m_bChanged);
    // A film choice marks the chain as changed both in general and by the assistant, and stores
    // the index.
    EXPECT_TRUE(m_Chain.m_bChangedByAssistant);
    EXPECT_EQ(m_Chain.m_iFilmTyp, 3);
    m_pDock->m_pFilmTypComboBox->setCurrentIndex(0);
    EXPECT_FALSE(m_pDock->m_pFilmTypGrainingSlider->isVisibleTo(m_pDock.get()));

    // post while checked: nothing; pre with a film chosen: position 0, one update
    MP_UI_SetFilmTypeAfterPPMode(1);
    m_pDock->m_pFilmTypComboBox->setCurrentIndex(2);
    SignalCounter updates(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing);
    m_pDock->m_pFilmTypPostButton->click();
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(MP_UI_GetFilmTypeAfterPPMode(), 1);
    // Switching to pre with a film chosen sets the mode to 0 and sends one update; the two buttons
    // are exclusive.
    m_pDock->m_pFilmTypPreButton->click();
    EXPECT_EQ(MP_UI_GetFilmTypeAfterPPMode(), 0);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(m_pDock->m_pFilmTypPreButton->isChecked());
    EXPECT_FALSE(m_pDock->m_pFilmTypPostButton->isChecked());

    // the chain reads the dock's row
    float row[PP_FILMTYPE_VALUES];
    // Row 3 is the fourth visible film; its seventh value is expected to be its grainstrength of
    // 0.25.
    EXPECT_TRUE(m_pDock->FilmTypeRow(3, row));
    EXPECT_FLOAT_EQ(row[6], 0.25f);
    // Only rows 0 to 3 exist, so 4 and -1 both fail.
    EXPECT_FALSE(m_pDock->FilmTypeRow(4, row));
    EXPECT_FALSE(m_pDock->FilmTypeRow(-1, row));
}

TEST_F(PostProcessingDockTest, FilmSlotsWithoutAChainChangeOnlyTheDock)
{
    // With no chain bound, the slots must still run without a chain to write into.
    m_pDock->SetCurrentPostProcessing(nullptr);
    m_pDock->m_pFilmTypComboBox->setCurrentIndex(3);
    EXPECT_EQ(m_pDock->m_pFilmTypGrainingSlider->GetValueInt(), 25);
    // Without a chain, adding an operator creates no row.
    m_pDock->addNewOperator(m_pDock->m_pOperatorItems[0]);
    EXPECT_EQ(m_pDock->m_pChainList->count(), 0);
}

// The optimizer panel is never shown and nothing reads it: the operations
// that the batch window (shown, optimizer switch on or off, closed) and the
// result save call on it leave the ten values the project keeps as they were.
TEST_F(PostProcessingDockTest, OptimizerOperationsOfBatchAndSaveChangeNothing)
{
    // Saves the project to a new ini file and collects every key whose name contains "Optimizer",
    // as key=value strings.
    auto optimizerKeys = [this](const QString& name) {
        QSettings s(m_Dir.filePath(name), QSettings::IniFormat);
        EXPECT_TRUE(m_pDock->SaveProject(s, QString()));
        s.sync();
        QStringList values;
        for (const QString& key : s.allKeys())
            if (key.contains(QLatin1String("Optimizer")))
                values << key + QLatin1Char('=') + s.value(key).toString();
        return values;
    };
    const QStringList before = optimizerKeys(QStringLiteral("before.ini"));
    // Ten optimizer values are expected in a saved project.
    ASSERT_EQ(before.size(), 10);
    // The same calls the batch window and the result save make, in the order show, switch on,
    // switch off, close, save.
    m_pDock->RememberOptimizerForBatchProcessing();
    m_pDock->SetAllOptimizerButtonsActive();
    m_pDock->SetAllOptimizerButtonsInActive();
    m_pDock->RecoverOptimizerForBatchProcessing();
    m_pDock->OptimizerDataToSettings();
    EXPECT_EQ(optimizerKeys(QStringLiteral("after.ini")), before);
}

TEST_F(PostProcessingDockTest, SaveWritesSeventyEightKeysAndLoadRestores)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.ini"));
    {
        // Writes a full project; only the PostProcessingDock group is counted below.
        QSettings s(path, QSettings::IniFormat);
        ASSERT_TRUE(m_pDock->SaveProject(s, QString()));
        s.sync();
        s.beginGroup(QStringLiteral("PostProcessingDock"));
        EXPECT_EQ(s.allKeys().size(), 78);
        EXPECT_EQ(s.value(QStringLiteral("StructureDetectionTyp")).toInt(), 0);
        EXPECT_FLOAT_EQ(s.value(QStringLiteral("StructureDetectionValueSmooth")).toFloat(), 0.25f);
        EXPECT_FLOAT_EQ(s.value(QStringLiteral("StructureDetectionRecoverTyp10/Value4")).toFloat(), 1.0f);
        EXPECT_FALSE(s.value(QStringLiteral("OptimizerSharpenChecked")).toBool());
        EXPECT_FLOAT_EQ(s.value(QStringLiteral("OptimizerColorTrend")).toFloat(), 0.5f);
        // The key is read back with this spelling, so a save must keep the name exactly as
        // written.
        EXPECT_TRUE(s.contains(QStringLiteral("ParnoramaMode")));
    }

    // a project without keys
    QSettings empty(m_Dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    // A non-default tonemapping mode before loading shows that loading an empty project resets it
    // to 0.
    MP_UI_SetTonemappingMultipleMode(2);
    ASSERT_TRUE(m_pDock->LoadProject(empty, QString()));
    EXPECT_FALSE(m_pDock->m_pPostProcessCollapsible->IsOpened());
    EXPECT_FALSE(m_pDock->m_pFilterEnhanceButton->isChecked());
    EXPECT_EQ(MP_UI_GetPanoramaMode(), 0);
    // 180 is the grey hue slider's default when a project holds no grey keys.
    EXPECT_EQ(m_pDock->m_pGreyScaleColorSlider->GetValueInt(), 180);
    EXPECT_EQ(m_pDock->m_pFilmTypComboBox->currentIndex(), 0);
    EXPECT_EQ(MP_UI_GetFilmTypeAfterPPMode(), 1);
    EXPECT_TRUE(m_pDock->m_pFilmTypPostButton->isChecked());
    EXPECT_EQ(MP_UI_GetTonemappingMultipleMode(), 0);

    // film index out of range, pre/post 2, panorama, bad floats
    QSettings odd(m_Dir.filePath(QStringLiteral("odd.ini")), QSettings::IniFormat);
    // A film index of 4 is past the four entries and falls back to 0.
    odd.setValue(QStringLiteral("PostProcessingDock/FilmTyp"), 4);
    // A pre/post value of 2 is kept as the mode, and the post button shows it checked.
    odd.setValue(QStringLiteral("PostProcessingDock/FilmTypPrePost"), 2);
    odd.setValue(QStringLiteral("PostProcessingDock/ParnoramaMode"), true);
    // A graining value that is not a number loads as 0.
    odd.setValue(QStringLiteral("PostProcessingDock/FilmTypGrainingSlider"), QStringLiteral("nan"));
    // A hue without a saturation counts as no grey setting, so the defaults stay.
    odd.setValue(QStringLiteral("PostProcessingDock/GreyScaleColor"), 7.5);
    SignalCounter updates(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing);
    ASSERT_TRUE(m_pDock->LoadProject(odd, QString()));
    EXPECT_EQ(m_pDock->m_pFilmTypComboBox->currentIndex(), 0);
    EXPECT_EQ(MP_UI_GetFilmTypeAfterPPMode(), 2);
    EXPECT_TRUE(m_pDock->m_pFilmTypPostButton->isChecked());
    EXPECT_TRUE(m_pDock->m_pPanoramaCheckBox->isChecked());
    EXPECT_EQ(MP_UI_GetPanoramaMode(), 1);
    // Loading switches panorama mode on without asking for a new HDR image and without an update.
    EXPECT_EQ(m_Host.hdrRequests, 0);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(m_pDock->m_pFilmTypGrainingSlider->GetValueInt(), 0);
    EXPECT_EQ(m_pDock->m_pGreyScaleColorSlider->GetValueInt(), 180) << "only one grey key: defaults";
}

TEST_F(PostProcessingDockTest, PanoramaBoxAsksForOneHDRAndOneUpdate)
{
    SignalCounter updates(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing);
    // One click sets panorama mode, asks the host for one HDR recompute, sends one update and
    // marks the chain as changed by the assistant.
    m_pDock->m_pPanoramaCheckBox->click();
    EXPECT_EQ(MP_UI_GetPanoramaMode(), 1);
    EXPECT_EQ(m_Host.hdrRequests, 1);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(m_Chain.m_bChangedByAssistant);
}

TEST_F(PostProcessingDockTest, SweepRunsUpDownAndBackAndEscapeKeepsTheValue)
{
    Add("MP_calcPixelHorizon");
    const auto& page = Page("MP_calcPixelHorizon");
    // Takes the last visible slider with a span of exactly 100 units.
    int k = -1;
    for (int i = 0; i < page.pSliders.size(); ++i)
        if (!page.pSliders[i]->isHidden() && page.pSliders[i]->maximum() - page.pSliders[i]->minimum() == 100)
            k = i;
    ASSERT_GE(k, 0);
    HDRSlider* slider = page.pSliders[k];
    // The start value 0.3 is stored in the chain, so the sweep has a value to return to.
    slider->SetValueF(0.3f);
    slider->EmitValueUpdated();

    double now = 0.0;
    // The clock never advances, so no step counts as late and none is skipped.
    m_pDock->m_fnClockMs = [&now] { return now; };
    float low = 1.0f, high = 0.0f;
    int computed = 0;
    QObject context;
    // The context object disconnects these lambdas when the test ends, so they never outlive the
    // captured locals.
    QObject::connect(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing, &context, [&] {
        ++computed;
        low = std::min(low, slider->GetValueF());
        high = std::max(high, slider->GetValueF());
    });
    page.pSliderButtons[k]->click();
    // Every step of the full run is computed: it reaches both ends of the range and ends back on
    // 0.3.
    EXPECT_EQ(computed, 1500);
    EXPECT_FLOAT_EQ(low, 0.0f);
    EXPECT_FLOAT_EQ(high, 1.0f);
    EXPECT_FLOAT_EQ(slider->GetValueF(), 0.3f);
    // The animation mode is switched back off afterwards, and the host counts one use.
    EXPECT_EQ(MP_UI_GetAnimMode(), 0);
    EXPECT_EQ(m_Host.animUsed, 1);

    // a slow recalculation skips steps; Escape at step 100 keeps the value there
    int step = 0;
    computed = 0;
    // On the 101st event pump the key-pressed mode is set, which the sweep takes as Escape.
    m_pDock->m_fnProcessEvents = [&] {
        if (++step == 101)
            MP_UI_SetKeyPressedMode(1);
    };
    // Each update now costs 7 ms of clock time, so the sweep has to skip steps to keep its pace.
    QObject::connect(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing, &context,
                     [&] { now += 7.0; });
    page.pSliderButtons[k]->click();
    EXPECT_LT(computed, 60);
    // The sweep goes upward first, so a value kept after Escape lies above 0.3.
    EXPECT_GT(slider->GetValueF(), 0.3f);
    float stored = -1.0f;
    int seen = 0;
    // Counting only slider parameters maps slider index k to the k-th slider parameter of the
    // operator.
    for (const SParameter& p : m_Chain.m_vecOperators[0].parameters)
        if (p.eType == ePTSlider && seen++ == k)
            stored = p.pfValues[0];
    EXPECT_FLOAT_EQ(stored, slider->GetValueF());
    // The overlay shows the slider's unit while the sweep runs.
    EXPECT_NE(m_Host.overlay.indexOf(slider->GetUnit()), -1);
}

TEST_F(PostProcessingDockTest, GeometryClipboardPastesAllRecords)
{
    QString kernel;
    int p = -1;
    // Takes the first page that has a geometry picker and belongs to a catalogue operator with a
    // kernel.
    for (int i = 0; i < m_pDock->m_ParameterSets.size() && p < 0; ++i)
        if (!m_pDock->m_ParameterSets[i].pGeometryPickers.isEmpty() && !m_pDock->m_vecCatalogue[i].kernel.isEmpty())
            p = i;
    ASSERT_GE(p, 0);
    m_pDock->addNewOperator(m_pDock->m_pOperatorItems[p]);
    const auto& set = m_pDock->m_ParameterSets[p];
    // Nothing has been copied yet, so Paste starts disabled.
    EXPECT_FALSE(set.pGeometryPasteButtons[0]->isEnabled());
    // An active record in slot 0; ForceValueUpdate pushes it into the chain, which sets the layer
    // icon's selective bit (2).
    set.pGeometryPickers[0]->SetGeometry(0, 1, 0.1f, 0.1f, 0.5f, 0.5f, 1, 0.5f, 0.5f);
    set.pGeometryPickers[0]->ForceValueUpdate();
    EXPECT_EQ(m_Chain.GetLayerIconIndex(0) & 2, 2);
    set.pGeometryCopyButtons[0]->click();
    EXPECT_TRUE(set.pGeometryPasteButtons[0]->isEnabled());
    AnswerYes();
    // Deleting asks for confirmation. Yes clears the record, and the selective bit goes with it.
    set.pGeometryDeleteButtons[0]->click();
    EXPECT_EQ(m_Chain.GetLayerIconIndex(0) & 2, 0);
    // Pasting restores the copied record, and the bit comes back.
    set.pGeometryPasteButtons[0]->click();
    EXPECT_EQ(m_Chain.GetLayerIconIndex(0) & 2, 2);
}

TEST_F(PostProcessingDockTest, UnknownOperatorsKeepTheirKernel)
{
    CPostProcessing chain;
    SOperator op;
    op.kernel = QStringLiteral("MP_calcPixelFromElsewhere");
    // The id is made from the kernel just as for catalogue entries, but no catalogue entry has
    // this kernel.
    op.id = PP_OperatorId(op.kernel);
    op.name = QStringLiteral("Fremd");
    chain.m_vecOperators.append(op);
    m_pDock->SetCurrentPostProcessing(&chain);
    ASSERT_EQ(m_pDock->m_pChainList->count(), 1);
    // An unknown operator is listed by its kernel, and its own name is kept unchanged.
    EXPECT_EQ(m_pDock->m_pChainList->item(0)->text(), op.kernel);
    EXPECT_EQ(chain.m_vecOperators[0].name, QStringLiteral("Fremd"));
    // It has no page, so the parameter stack is hidden.
    EXPECT_FALSE(m_pDock->m_pParameterStack->isVisibleTo(m_pDock.get()));
    m_pDock->copyOperator(m_pDock->m_pChainList->item(0));
    ASSERT_EQ(chain.m_vecOperators.size(), 2);
    EXPECT_EQ(chain.m_vecOperators[1].kernel, op.kernel);
}

TEST_F(PostProcessingDockTest, OperatorsFromFilesAreBoundToTheirPage)
{
    CPostProcessing chain;
    SOperator op;
    op.kernel = QStringLiteral("MP_calcPixelHorizon");
    op.id = PP_OperatorId(op.kernel);
    SParameter slider;
    slider.eType = ePTSlider;
    slider.pfValues[0] = 0.7f;
    for (int i = 0; i < 9; ++i)
        op.parameters.append(slider); // far more sliders than the page has
    chain.m_vecOperators.append(op);
    m_pDock->SetCurrentPostProcessing(&chain);
    const auto& page = Page("MP_calcPixelHorizon");
    const SOperator& bound = chain.m_vecOperators[0];
    int sliders = 0, blends = 0;
    for (const SParameter& p : bound.parameters) {
        sliders += p.eType == ePTSlider;
        blends += p.eType == ePTBlend;
    }
    // After binding there are as many slider and blend parameters as the page has sliders and
    // combos, and the first stored value survives.
    EXPECT_EQ(sliders, page.pSliders.size());
    EXPECT_EQ(blends, page.pComboBoxes.size());
    EXPECT_FLOAT_EQ(bound.parameters[0].pfValues[0], 0.7f);
}

// A collapsibles.ini that is no file reads as a missing one (the frame stays
// open): nothing waits for a writer.
TEST_F(PostProcessingDockTest, CollapsiblesFileThatIsNoFileReadsAsMissing)
{
    // The collapsibles file is looked for under this user path.
    m_pDock->SetInitialUserPath(m_Dir.path() + QStringLiteral("/"));
    const QString path = m_Dir.filePath(QStringLiteral("collapsibles.ini"));
    for (const ENotAFile kind : NotAFileKinds()) {
        SCOPED_TRACE(NotAFileName(kind));
        // Puts something at the file's path that is not a regular file, one kind per pass.
        ASSERT_TRUE(PlaceNotAFile(path, kind));
        // The read runs through ReadsInChild, and the frame must report as open, just as when no
        // file exists.
        EXPECT_TRUE(ReadsInChild([&] {
            m_pDock->CollapsiblesFromSettings();
            return m_pDock->m_pPostProcessCollapsible->IsOpened();
        }));
        // The placed object is removed so the next kind can be placed at the same path.
        RemoveNotAFile(path);
    }
}

TEST_F(PostProcessingDockTest, InfoTextAndCollapsibles)
{
    QString a, b;
    // Called twice to show that the text comes out the same each time.
    m_pDock->GetInfoText(a);
    m_pDock->GetInfoText(b);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.endsWith(QStringLiteral("</br>")));

    m_pDock->SetInitialUserPath(m_Dir.path() + QStringLiteral("/"));
    // No file exists yet in the fresh directory, so the frame starts open.
    m_pDock->CollapsiblesFromSettings();
    EXPECT_TRUE(m_pDock->m_pPostProcessCollapsible->IsOpened());
    // The state after Collapse(false) is what gets saved; the later Collapse(true) is undone by
    // loading, which leaves the frame closed.
    m_pDock->m_pPostProcessCollapsible->Collapse(false);
    m_pDock->CollapsiblesToSettings();
    m_pDock->m_pPostProcessCollapsible->Collapse(true);
    m_pDock->CollapsiblesFromSettings();
    EXPECT_FALSE(m_pDock->m_pPostProcessCollapsible->IsOpened());
}

// Renders the dock with a chain and a page under a dark and a light style;
// with LUMIVEX_RENDER_DIR set the pictures are kept there for a look.
TEST_F(PostProcessingDockTest, RendersUnderDarkAndLightStyles)
{
    MP_UI_buildColorCirclePicture(); // done by the engine's start-up in the program
    Add("MP_calcPixelHorizon");
    Add("MP_calcPixelSkySmooth");
    m_pDock->m_pFilmTypComboBox->setCurrentIndex(2);
    const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
    struct Style {
        const char* name;
        int code, colour;
    } styles[] = {{"dark", 1, 0}, {"light", 99, 0xd0d0d0}};
    for (const Style& s : styles) {
        CStyleEngine::instance().SetStyle(s.code, s.colour, true);
        QWidget window;
        CStyleEngine::instance().SetStyleSheetFromCSS(&window);
        m_pDock->setParent(&window);
        m_pDock->setFloating(false);
        // A tall dock makes the content grab hold many rows; the test expects more than 400 px.
        m_pDock->resize(310, 1400);
        m_pDock->GetContentWidget()->adjustSize();
        m_pDock->show();
        QWidget* content = m_pDock->GetContentWidget();
        const QPixmap shot = content->grab();
        EXPECT_FALSE(shot.isNull());
        EXPECT_GT(shot.height(), 400);
        if (!dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/dock_%1.png").arg(QLatin1String(s.name)));
        // Both added operators' pages come first, then pages with point, line or curve pickers.
        QVector<int> pages = {Index("MP_calcPixelHorizon"), Index("MP_calcPixelSkySmooth")};
        for (int i = 0; i < m_pDock->m_ParameterSets.size(); ++i) {
            const auto& set = m_pDock->m_ParameterSets[i];
            if (!set.pLinePickers.isEmpty() || !set.pSplinePickers.isEmpty() || !set.pPositionPickers.isEmpty()) {
                pages << i;
                // The break comes after the push, so at most five pages are drawn: the two named
                // ones and up to three more.
                if (pages.size() > 4)
                    break;
            }
        }
        for (int p : pages) {
            QWidget* page = m_pDock->m_pParameterStack->widget(p);
            page->adjustSize();
            if (!dir.isEmpty())
                page->grab().save(QString::fromLocal8Bit(dir) +
                                  QStringLiteral("/page%1_%2.png").arg(p).arg(QLatin1String(s.name)));
        }
        // Unparented before the window is destroyed, so the window does not delete the dock that
        // m_pDock owns.
        m_pDock->hide();
        m_pDock->setParent(nullptr);
    }
}

TEST_F(PostProcessingDockTest, HiddenWebAnimationButtonHandsItsFieldsToTheWindow)
{
    // The group is hidden, yet its save button still works when clicked.
    EXPECT_FALSE(m_pDock->m_pWebAnimGroupBox->isVisibleTo(m_pDock.get()));
    m_pDock->m_pWebAnimTitleEdit->setText(QStringLiteral("Abendrot"));
    m_pDock->m_pWebAnimAuthorEdit->setText(QStringLiteral("Mia"));
    m_pDock->m_pWebAnimSaveButton->click();
    // The button hands meta off (0), quality 80 and the typed author and title to the host.
    EXPECT_EQ(m_Host.webAnim, QStringList{QStringLiteral("0 80 Mia Abendrot")});
}

TEST_F(PostProcessingDockTest, TextureChooserWithoutChoiceChangesNothing)
{
    // Taken before Add; the page belongs to the catalogue entry, not to the chain row.
    const auto& page = Page("MP_calcPixelStructureCloth");
    Add("MP_calcPixelStructureCloth");
    SignalCounter updates(m_pDock.get(), &HDRPostProcessingDockWidget::updateCurrentPostProcessing);
    m_Chain.m_bChanged = false;
    // The chooser returns the slider's current value, so nothing changes and the chain stays
    // unmarked.
    page.pSliderButtons[0]->click(); // the host answers with the slider's own value
    EXPECT_FALSE(m_Chain.m_bChanged);
    // Choosing the slider's maximum stores 1.0, the top of the parameter's 0..1 range.
    m_Host.texture = page.pSliders[0]->maximum();
    page.pSliderButtons[0]->click();
    EXPECT_TRUE(m_Chain.m_bChanged);
    EXPECT_FLOAT_EQ(m_Chain.m_vecOperators[0].parameters[0].pfValues[0], 1.0f);
}

TEST_F(PostProcessingDockTest, GreyValuesFromProjectsLandOnTheSliderGrid)
{
    struct Case {
        float hue, saturation;
        float wantHue, wantSaturation;
    } cases[] = {{0.25f, 0.5f, 0.25f, 0.5f}, {1.5f, 0.5f, 1.0f, 0.5f}, {-0.2f, 0.5f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        // The same file is reused across cases; each case overwrites both grey keys before
        // loading.
        QSettings s(m_Dir.filePath(QStringLiteral("grey.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("PostProcessingDock/GreyScaleColor"), c.hue);
        s.setValue(QStringLiteral("PostProcessingDock/GreyScaleSaturation"), c.saturation);
        ASSERT_TRUE(m_pDock->LoadProject(s, QString()));
        EXPECT_FLOAT_EQ(m_pDock->m_pGreyScaleColorSlider->GetValueF(), c.wantHue) << c.hue;
        EXPECT_FLOAT_EQ(m_pDock->m_pGreyScaleSaturationSlider->GetValueF(), c.wantSaturation) << c.hue;
    }
    // The smoothing value 0.253 lands on the slider's grid as 0.25.
    m_pDock->setStructureSliderValues(0.253f, 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(m_pDock->m_pStructureSmoothSlider->GetValueF(), 0.25f);
    // Type 11 is not accepted, and the type reads back as 0.
    m_pDock->setStructureType(11);
    EXPECT_EQ(m_pDock->getStructureType(), 0);
}

// A chain of hundreds of operators, many of them switched off or unknown to
// the catalogue, with every kind of layer: the dock shows one row per
// operator with its text, check box and layer icon, selects the first, and
// sets each row's icon a bounded number of times, so that twice the chain
// takes at most twice the work.
TEST_F(PostProcessingDockTest, LongChainsShowEveryRowAndSetEachIconABoundedNumberOfTimes)
{
    const CPPOperatorCatalogue& catalogue = m_pDock->m_Catalogue;
    // All known rows are sharpen operators, so the rows differ only in their blend, mask and
    // active state.
    const int sharpen = catalogue.IndexOfId(PP_OperatorId(QStringLiteral("MP_calcPixelSharpen")));
    ASSERT_GE(sharpen, 0);
    auto fill = [&](CPostProcessing& chain, int n) {
        for (int i = 0; i < n; ++i) {
            SOperator op;
            // Every fifth operator (i % 5 == 4) is unknown to the catalogue and has no parameters.
            if (i % 5 == 4) { // unknown here: no page, no parameters
                op.kernel = QStringLiteral("MP_calcPixelFromElsewhere");
                op.id = PP_OperatorId(op.kernel);
            } else {
                op = catalogue.MakeOperator(sharpen);
                for (SParameter& p : op.parameters) {
                    // Rows 1 and 3 of each five get blend mode 3 and rows 2 and 3 an active mask
                    // record, giving layer icon indices 0, 1, 2, 3 and 4 for the unknown row.
                    if (p.eType == ePTBlend && (i % 5 == 1 || i % 5 == 3))
                        p.pfValues[0] = 3.0f; // a blend mode: the layer is active
                    if (p.eType == ePTGeometry && (i % 5 == 2 || i % 5 == 3))
                        p.pfValues[0] = 1.0f; // a mask record: selective
                }
            }
            // Every third row, starting with row 0, is inactive. This pattern is independent of
            // the five-row pattern, so all pairs of the two occur.
            op.bActive = i % 3 != 0;
            chain.m_vecOperators.append(op);
        }
    };
    // Indexed by GetLayerIconIndex: normal, lighten, each of those with the selective mark, and
    // the name expected for an operator without a page.
    const char* const icons[5] = {"Layer_00_normal", "Layer_01_lighten", "Layer_00_normal+selective",
                                  "Layer_01_lighten+selective", "Layer_xx_impossible"};

    CPostProcessing shorter, longer;
    fill(shorter, 400);
    fill(longer, 800);
    // LayerIconsSet is a running counter, so the difference across one bind is the number of icons
    // set during it.
    unsigned long long before = HDRPostProcessingDockWidget::LayerIconsSet();
    m_pDock->SetCurrentPostProcessing(&shorter);
    const unsigned long long shorterIcons = HDRPostProcessingDockWidget::LayerIconsSet() - before;
    before = HDRPostProcessingDockWidget::LayerIconsSet();
    m_pDock->SetCurrentPostProcessing(&longer);
    const unsigned long long longerIcons = HDRPostProcessingDockWidget::LayerIconsSet() - before;
    // At least one icon per row for 400 rows. 800 rows may take at most twice as many plus a small
    // constant, and never more than two per row.
    EXPECT_GE(shorterIcons, 400u);
    EXPECT_LE(longerIcons, 2 * shorterIcons + 4);
    EXPECT_LE(longerIcons, 2u * 800u);

    const QListWidget* list = m_pDock->m_pChainList;
    ASSERT_EQ(list->count(), 800);
    ASSERT_EQ(longer.m_vecOperators.size(), 800);
    // A sharpen row must show the same text as the catalogue's sharpen entry.
    const QString sharpenText = m_pDock->m_pOperatorItems[m_pDock->FindOperatorListItemIdx(
                                                               PP_OperatorId(QStringLiteral("MP_calcPixelSharpen")))]
                                    ->text();
    for (int i = 0; i < 800; ++i) {
        const QListWidgetItem* row = list->item(i);
        const bool unknown = i % 5 == 4;
        EXPECT_EQ(row->text(), unknown ? QStringLiteral("MP_calcPixelFromElsewhere") : sharpenText) << i;
        EXPECT_EQ(row->checkState(), i % 3 != 0 ? Qt::Checked : Qt::Unchecked) << i;
        EXPECT_EQ(row->icon().name(), QLatin1String(icons[longer.GetLayerIconIndex(i)])) << i;
        EXPECT_EQ(longer.GetLayerIconIndex(i), i % 5) << i;
        EXPECT_FALSE(row->toolTip().isEmpty()) << i;
    }
    // The first row is selected. It is a sharpen operator, so its page is visible.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(m_pDock->m_pParameterStack->isVisibleTo(m_pDock.get()));

    // moving the first row to the bottom and the last but one to the top
    // reorders the long chain with it
    auto signature = [&](int i) {
        const SOperator& op = longer.m_vecOperators[i];
        return std::make_tuple(op.kernel, op.bActive, longer.GetLayerIconIndex(i));
    };
    std::vector<decltype(signature(0))> expected;
    for (int i = 0; i < 800; ++i)
        expected.push_back(signature(i));
    // The first rotate moves the first element to the end. The second moves element 797 to the
    // front and shifts 0..796 up by one, matching the two menu moves below.
    std::rotate(expected.begin(), expected.begin() + 1, expected.end());
    std::rotate(expected.begin(), expected.begin() + 797, expected.begin() + 798);
    m_pDock->m_pChainList->SetContextRow(list->item(0));
    m_pDock->m_pChainList->m_pBottomAct->trigger();
    m_pDock->m_pChainList->SetContextRow(list->item(797));
    m_pDock->m_pChainList->m_pTopAct->trigger();
    // After the second move, the new row 0 came from row 797 and row 1 from row 0, while row 799
    // stayed where it was.
    EXPECT_EQ(_QListWidget::OldIndexList[0], 797u);
    EXPECT_EQ(_QListWidget::OldIndexList[1], 0u);
    EXPECT_EQ(_QListWidget::OldIndexList[799], 799u);
    ASSERT_EQ(longer.m_vecOperators.size(), 800);
    for (int i = 0; i < 800; ++i)
        EXPECT_EQ(signature(i), expected[size_t(i)]) << i;
    // shorter and longer are locals, so the dock is pointed back at m_Chain before they are
    // destroyed.
    m_pDock->SetCurrentPostProcessing(&m_Chain);
}

// Every slider of every operator: the value the photographer set comes back
// on the slider after the chain went through a preset file, at both ends of
// the range and between, and stays there after a second save and load.
// Presets keep values to thousandths, truncated: a fraction read back can
// lie just below the step it came from (on -180..180 the step -179 is
// 0.00278, read back 0.002), which must not show the step below.
TEST_F(PostProcessingDockTest, SliderValuesComeBackThroughPresetFiles)
{
    AnswerYes();
    const int pages = int(m_pDock->m_pOperatorItems.size());
    // One row per catalogue entry, so every page's sliders are covered.
    for (int p = 0; p < pages; ++p)
        m_pDock->addNewOperator(m_pDock->m_pOperatorItems[p]);
    ASSERT_EQ(m_Chain.m_vecOperators.size(), pages);

    // Rounds 0 to 4 test each end and its neighbour. Later rounds spread over the range: round 5
    // on 0..100 gives (39595 + 775) % 101 = 71. The clamp covers ranges too short for lo + 2 or hi
    // - 1.
    auto valueFor = [](const HDRSlider* s, int round) {
        const long long lo = s->minimum(), hi = s->maximum(), span = hi - lo;
        long long v = 0;
        switch (round) {
        case 0: v = lo; break;
        case 1: v = lo + 1; break;
        case 2: v = hi; break;
        case 3: v = hi - 1; break;
        case 4: v = lo + 2; break;
        default: v = lo + (round * 7919LL + round * round * 31LL) % (span + 1); break;
        }
        return int(std::clamp(v, lo, hi));
    };
    // Selecting the row shows its page and fills the sliders from the operator. A row without a
    // page yields no sliders.
    auto slidersOfRow = [&](int row) {
        m_pDock->selectOperator(row);
        const int p = m_pDock->FindOperatorListItemIdxByRow(unsigned(row));
        return p < 0 ? QVarLengthArray<HDRSlider*, 256>() : m_pDock->m_ParameterSets[p].pSliders;
    };

    const QString first = m_Dir.filePath(QStringLiteral("sliders.ini"));
    const QString second = m_Dir.filePath(QStringLiteral("sliders2.ini"));
    int mismatches = 0;
    // Mismatches are capped at 20 across all rounds, so a broken conversion reports a few failures
    // instead of thousands.
    for (int round = 0; round < 24 && mismatches < 20; ++round) {
        m_pDock->SetCurrentPostProcessing(&m_Chain);
        // The expected values are read back from the sliders after setting them, so a slider's own
        // clamping is part of the reference.
        std::vector<std::vector<int>> want{size_t(pages)};
        for (int row = 0; row < pages; ++row) {
            for (HDRSlider* s : slidersOfRow(row)) {
                s->SetValueInt(valueFor(s, round));
                want[size_t(row)].push_back(s->GetValueInt());
                s->EmitValueUpdated();
            }
        }
        ASSERT_TRUE(m_Chain.ToSettings(first));
        CPostProcessing back;
        back.SetSettingsPath(first);
        back.FromSettings();
        ASSERT_EQ(back.m_vecOperators.size(), pages);
        // A freshly loaded chain is bound, so the sliders can only show what came back through the
        // file.
        m_pDock->SetCurrentPostProcessing(&back);
        for (int row = 0; row < pages && mismatches < 20; ++row) {
            const auto sliders = slidersOfRow(row);
            for (int k = 0; k < sliders.size(); ++k) {
                if (sliders[k]->GetValueInt() != want[size_t(row)][size_t(k)]) {
                    ++mismatches;
                    ADD_FAILURE() << back.m_vecOperators[row].kernel.toStdString() << " slider " << k << " ("
                                  << sliders[k]->minimum() << ".." << sliders[k]->maximum() << "): set "
                                  << want[size_t(row)][size_t(k)] << ", shows " << sliders[k]->GetValueInt();
                }
            }
        }
        // a second save of the loaded chain stores the same values
        ASSERT_TRUE(back.ToSettings(second));
        CPostProcessing again;
        again.SetSettingsPath(second);
        again.FromSettings();
        ASSERT_EQ(again.m_vecOperators.size(), pages);
        // Saving the loaded chain and loading it again must reproduce every stored float, not just
        // the slider steps.
        for (int row = 0; row < pages; ++row)
            for (int j = 0; j < back.m_vecOperators[row].parameters.size(); ++j)
                ASSERT_TRUE(std::equal(std::begin(back.m_vecOperators[row].parameters[j].pfValues),
                                       std::end(back.m_vecOperators[row].parameters[j].pfValues),
                                       std::begin(again.m_vecOperators[row].parameters[j].pfValues)))
                    << row << " " << j;
        // back is local to the round, so m_Chain is bound again before it goes out of scope.
        m_pDock->SetCurrentPostProcessing(&m_Chain);
    }
}

// A complete sweep ends where it started: on the step it started from (on
// 1000..14500 the step 14493 came back as 14494) and with the value the
// operator held (a value read from a file, here the thousandths of -179 of
// -180..180, is not changed into the step's own fraction).
TEST_F(PostProcessingDockTest, ACompleteSweepEndsOnItsStartingStepAndValue)
{
    struct Case {
        const char* kernel;
        int min, max;
        int step;      // set on the slider, or
        // INT_MIN is the marker that selects the stored-value case instead of setting a step.
        float stored;  // put into the operator when step is INT_MIN
        int shows;
    } cases[] = {{"MP_calcPixelColorTemperature", 1000, 14500, 14493, 0.0f, 14493},
                 {"MP_calcPixelColorTemperature", 1000, 14500, 14499, 0.0f, 14499},
                 {"MP_calcPixelHSL", -180, 180, INT_MIN, 0.002f, -179},
                 {"MP_calcPixelHSL", -180, 180, 25, 0.0f, 25}};
    // With a clock that never moves and an event pump that does nothing, the sweep runs every step
    // without skipping.
    double now = 0.0;
    m_pDock->m_fnClockMs = [&now] { return now; };
    m_pDock->m_fnProcessEvents = [] {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        // Each case starts from an empty chain, so the new operator is at index 0.
        m_Chain.m_vecOperators.clear();
        m_pDock->SetCurrentPostProcessing(&m_Chain);
        Add(c.kernel);
        const auto& page = Page(c.kernel);
        int k = -1;
        // The slider is found by its exact range, not by its position on the page.
        for (int i = 0; i < page.pSliders.size() && k < 0; ++i)
            if (page.pSliders[i]->minimum() == c.min && page.pSliders[i]->maximum() == c.max)
                k = i;
        ASSERT_GE(k, 0);
        HDRSlider* slider = page.pSliders[k];
        float* value = nullptr;
        int seen = 0;
        // The pointer aims at the k-th slider parameter inside the chain, so the test sees the
        // value the operator holds.
        for (SParameter& p : m_Chain.m_vecOperators[0].parameters)
            if (p.eType == ePTSlider && seen++ == k)
                value = &p.pfValues[0];
        ASSERT_NE(value, nullptr);
        if (c.step == INT_MIN) {
            *value = c.stored;
            m_pDock->selectOperator(0);
        } else {
            slider->SetValueInt(c.step);
            slider->EmitValueUpdated();
        }
        ASSERT_EQ(slider->GetValueInt(), c.shows);
        const float before = *value;
        page.pSliderButtons[k]->click();
        EXPECT_EQ(slider->GetValueInt(), c.shows);
        // The stored float must compare equal to its value before the sweep; it must not be
        // replaced by the step's own fraction.
        EXPECT_EQ(*value, before);
    }
}

// Showing an operator's page, and going from one operator to the next, leaves
// every value of the chain as it was: points, curve knots, colours, blend,
// opacity and masks with values a file or an editor gave them.
TEST_F(PostProcessingDockTest, ShowingOperatorsChangesNoneOfTheirValues)
{
    AnswerYes();
    const int pages = int(m_pDock->m_pOperatorItems.size());
    for (int p = 0; p < pages; ++p)
        m_pDock->addNewOperator(m_pDock->m_pOperatorItems[p]);
    ASSERT_EQ(m_Chain.m_vecOperators.size(), pages);
    for (int row = 0; row < pages; ++row) {
        for (SParameter& p : m_Chain.m_vecOperators[row].parameters) {
            float* v = p.pfValues;
            // The shift depends on row % 7, so neighbouring operators get different values.
            const float shift = 0.0137f * float(row % 7);
            switch (p.eType) {
            case ePTSlider: v[0] = std::fmod(0.41237f + shift, 1.0f); break;
            case ePTPosition:
            case ePTLine:
                for (int k = 0; k < 4; ++k)
                    v[k] = std::fmod(v[k] + 0.1173f + shift, 1.0f);
                break;
            case ePTSpline: v[5] = std::min(1.0f, v[5] + 0.0917f); break;
            case ePTColor:
                v[0] = 0.4217f; v[1] = 0.6133f; v[2] = 0.8731f; v[3] = 0.3319f; v[4] = 0.1201f;
                break;
            // Blend ids cycle through 0 to 31 by row; an opacity of 63.4 is no whole step.
            case ePTBlend: v[0] = float(row % 32); v[1] = 63.4f; break;
            case ePTGeometry:
                for (int k = 0; k < 8; ++k)
                    v[k] = k == 0 ? 2.0f : 0.1129f * float(k) + shift;
                v[14] = -0.125f; // a mask centre dragged past the edge
                break;
            default: break;
            }
        }
    }
    // Copies the whole chain as the reference before any page is shown.
    const CPostProcessing before = m_Chain;
    for (int round = 0; round < 2; ++round)
        for (int row = 0; row < pages; ++row)
            m_pDock->selectOperator(round == 0 ? row : pages - 1 - row);
    // Binding the chain again must not rewrite its values either.
    m_pDock->SetCurrentPostProcessing(&m_Chain);
    for (int row = 0; row < pages; ++row) {
        const SOperator& a = before.m_vecOperators[row];
        const SOperator& b = m_Chain.m_vecOperators[row];
        ASSERT_EQ(a.parameters.size(), b.parameters.size());
        for (int j = 0; j < a.parameters.size(); ++j)
            EXPECT_EQ(std::memcmp(a.parameters[j].pfValues, b.parameters[j].pfValues, sizeof(a.parameters[j].pfValues)),
                      0)
                << a.kernel.toStdString() << " parameter " << j << " (type " << a.parameters[j].eType << ")";
    }
}
