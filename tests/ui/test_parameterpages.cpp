// The post-processing dock's parameter pages are built when they are first
// reached for, not with the dock: until then a stand-in of the page's size
// keeps the stack (and with it the dock) as large as it is with every page
// built, and a page built late looks and binds its pickers as one built early.

#include "fakeimagesource.h"
#include "uifixture.h"

#include "document/kernelrunner.h"
#include "document/postprocessing/postprocessing.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/postprocessing/postprocessingseams.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/styleengine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QSpinBox>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace {

class ParameterPagesTest : public UiTest {
protected:
    void TearDown() override
    {
        PostProcessingSeams::SetImageSource(nullptr);
        UiTest::TearDown();
    }

    // A dock in a styled window, as the main window holds it.
    std::unique_ptr<HDRPostProcessingDockWidget> MakeDock(QWidget* window)
    {
        return std::make_unique<HDRPostProcessingDockWidget>(
            QStringLiteral("Expertenmodus"), window, Qt::WindowFlags(), CPPOperatorCatalogue::ResourcePath(),
            QStringLiteral(LUMIVEX_APP_DIR "/settings/filmtypes_lumivex.xml"));
    }
    static int Index(const HDRPostProcessingDockWidget& dock, const char* kernel)
    {
        return dock.FindOperatorListItemIdx(PP_OperatorId(QLatin1String(kernel)));
    }
    static int BuiltPages(const HDRPostProcessingDockWidget& dock)
    {
        int built = 0;
        for (int i = 0; i < dock.m_ParameterSets.size(); ++i)
            built += dock.m_ParameterSets.IsBuilt(i) ? 1 : 0;
        return built;
    }
    // The size each page has or will have: the stack's own widget, without
    // building it.
    static std::vector<QSize> PageSizes(HDRPostProcessingDockWidget& dock)
    {
        QApplication::processEvents();
        std::vector<QSize> sizes;
        QStackedWidget* stack = dock.m_pParameterStack;
        for (int i = 0; i < stack->count(); ++i)
            sizes.push_back(stack->QStackedWidget::widget(i)->sizeHint());
        return sizes;
    }
};

} // namespace

TEST_F(ParameterPagesTest, APageIsBuiltWhenItsOperatorIsFirstReachedFor)
{
    QWidget window;
    CStyleEngine::instance().SetStyleSheetFromCSS(&window);
    auto dock = MakeDock(&window);
    ASSERT_GT(dock->m_ParameterSets.size(), 10);
    EXPECT_EQ(dock->m_pParameterStack->count(), dock->m_ParameterSets.size());
    EXPECT_EQ(BuiltPages(*dock), 0);

    // Adding an operator to the chain builds its page, and only its page.
    CPostProcessing chain;
    dock->SetCurrentPostProcessing(&chain);
    const int vignette = Index(*dock, "MP_calcPixelVignette");
    ASSERT_GE(vignette, 0);
    dock->addNewOperator(dock->m_pOperatorItems[vignette]);
    EXPECT_EQ(BuiltPages(*dock), 1);
    EXPECT_TRUE(dock->m_ParameterSets.IsBuilt(vignette));
    auto* page = qobject_cast<QGroupBox*>(dock->m_pParameterStack->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), dock->m_pOperatorItems[vignette]->text());
    EXPECT_EQ(dock->m_pParameterStack->currentIndex(), vignette);
    ASSERT_EQ(chain.m_vecOperators.size(), 1);
    const auto& set = dock->m_ParameterSets[vignette];
    EXPECT_EQ(chain.m_vecOperators[0].parameters.size(),
              set.pSliders.size() + set.pPositionPickers.size() + set.pLinePickers.size() + set.pSplinePickers.size() +
                  set.pColorPickers.size() + set.pComboBoxes.size() + set.pGeometryPickers.size());

    // Reaching for a page through the pages or the stack builds it in its place.
    struct SCase {
        const char* kernel;
        int how; // 0 the pages, 1 the stack's widget, 2 the stack's current index
    } cases[] = {{"MP_calcPixelSharpen", 0}, {"MP_calcPixelHorizon", 1}, {"MP_calcPixelSepia", 2}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kernel);
        const int i = Index(*dock, c.kernel);
        ASSERT_GE(i, 0);
        EXPECT_FALSE(dock->m_ParameterSets.IsBuilt(i));
        QWidget* reached = nullptr;
        if (c.how == 0)
            EXPECT_FALSE(dock->m_ParameterSets[i].pComboBoxes.isEmpty());
        else if (c.how == 1)
            reached = dock->m_pParameterStack->widget(i);
        else {
            dock->m_pParameterStack->setCurrentIndex(i);
            reached = dock->m_pParameterStack->currentWidget();
            EXPECT_EQ(dock->m_pParameterStack->currentIndex(), i);
        }
        EXPECT_TRUE(dock->m_ParameterSets.IsBuilt(i));
        auto* built = qobject_cast<QGroupBox*>(dock->m_pParameterStack->QStackedWidget::widget(i));
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->title(), dock->m_pOperatorItems[i]->text());
        if (reached)
            EXPECT_EQ(reached, built);
        EXPECT_EQ(dock->m_pParameterStack->count(), dock->m_ParameterSets.size());
    }
    EXPECT_EQ(BuiltPages(*dock), 4);

    // Going through every page builds them all.
    int pages = 0;
    for (const auto& set : dock->m_ParameterSets)
        pages += set.pComboBoxes.isEmpty() ? 0 : 1;
    EXPECT_EQ(pages, dock->m_ParameterSets.size());
    EXPECT_EQ(BuiltPages(*dock), dock->m_ParameterSets.size());
}

// Under both styles, without a photograph and with a landscape and a portrait
// one: each stand-in has the size its page has in a dock that built every page
// at once before the chain was shown, and so has the stack; building the pages
// late changes neither.
TEST_F(ParameterPagesTest, StandInsHaveTheSizeOfTheirPages)
{
    FakeImageSource landscape(3000, 2000), portrait(2000, 3000);
    IPickerImageSource* sources[] = {nullptr, &landscape, &portrait};
    for (const SRenderStyle& style : kRenderStyles)
        for (IPickerImageSource* source : sources) {
            SCOPED_TRACE(testing::Message() << style.name << " " << (source ? source->ImageSize().width() : 0));
            CStyleEngine::instance().SetStyle(style.code, style.colour, true);
            QWidget window;
            CStyleEngine::instance().SetStyleSheetFromCSS(&window);
            CPostProcessing chain;
            PostProcessingSeams::SetImageSource(nullptr);
            auto early = MakeDock(&window);
            for (int i = 0; i < early->m_ParameterSets.size(); ++i)
                (void)early->m_ParameterSets[i];
            auto late = MakeDock(&window);
            PostProcessingSeams::SetImageSource(source);
            early->SetCurrentPostProcessing(&chain);
            late->SetCurrentPostProcessing(&chain);
            const std::vector<QSize> pages = PageSizes(*early);
            const std::vector<QSize> standIns = PageSizes(*late);
            ASSERT_EQ(BuiltPages(*late), 0);
            EXPECT_EQ(late->m_pParameterStack->sizeHint(), early->m_pParameterStack->sizeHint());
            EXPECT_GT(late->m_pParameterStack->sizeHint().height(), 300);

            for (int i = 0; i < late->m_ParameterSets.size(); ++i)
                (void)late->m_ParameterSets[i];
            const std::vector<QSize> built = PageSizes(*late);
            ASSERT_EQ(pages.size(), standIns.size());
            ASSERT_EQ(pages.size(), built.size());
            for (size_t i = 0; i < pages.size(); ++i) {
                SCOPED_TRACE(late->m_Catalogue.m_vecEntries[int(i)].op.kernel.toStdString());
                EXPECT_EQ(standIns[i], pages[i]);
                EXPECT_EQ(built[i], pages[i]);
            }
            EXPECT_EQ(late->m_pParameterStack->sizeHint(), early->m_pParameterStack->sizeHint());
        }
}

// A page built after a chain was shown takes the photograph's shape and the
// chain as the pages built before did, even when another photograph has come
// since (it binds to the one the chain was shown with).
TEST_F(ParameterPagesTest, APageBuiltLateBindsItsPickersAsOneBuiltEarly)
{
    QWidget window;
    CStyleEngine::instance().SetStyleSheetFromCSS(&window);
    FakeImageSource shown(4000, 2000), later(1000, 3000);
    CPostProcessing chain;
    auto early = MakeDock(&window);
    for (int i = 0; i < early->m_ParameterSets.size(); ++i)
        (void)early->m_ParameterSets[i];
    PostProcessingSeams::SetImageSource(&shown);
    early->SetCurrentPostProcessing(&chain);
    auto late = MakeDock(&window);
    late->SetCurrentPostProcessing(&chain);
    PostProcessingSeams::SetImageSource(&later);

    int pickers = 0;
    for (const char* kernel : {"MP_calcPixelHorizon", "MP_calcPixelDirSharpen", "MP_calcPixelEnhance",
                               "MP_calcPixelColorMix", "MP_calcPixelSharpen"}) {
        SCOPED_TRACE(kernel);
        const int i = Index(*late, kernel);
        ASSERT_GE(i, 0);
        ASSERT_FALSE(late->m_ParameterSets.IsBuilt(i));
        const auto& a = early->m_ParameterSets[i];
        const auto& b = late->m_ParameterSets[i];
        const std::pair<const QVarLengthArray<HDRPositionPicker*, 256>*, const QVarLengthArray<HDRPositionPicker*, 256>*>
            lists[] = {{&a.pPositionPickers, &b.pPositionPickers}, {&a.pLinePickers, &b.pLinePickers},
                       {&a.pSplinePickers, &b.pSplinePickers}, {&a.pColorPickers, &b.pColorPickers},
                       {&a.pGeometryPickers, &b.pGeometryPickers}};
        for (const auto& [x, y] : lists) {
            ASSERT_EQ(x->size(), y->size());
            for (int k = 0; k < x->size(); ++k, ++pickers) {
                EXPECT_EQ((*x)[k]->sizeHint(), (*y)[k]->sizeHint());
                const QList<QSpinBox*> xs = (*x)[k]->findChildren<QSpinBox*>();
                const QList<QSpinBox*> ys = (*y)[k]->findChildren<QSpinBox*>();
                ASSERT_EQ(xs.size(), ys.size());
                for (int s = 0; s < xs.size(); ++s)
                    EXPECT_EQ(xs[s]->maximum(), ys[s]->maximum());
            }
        }
    }
    EXPECT_GE(pickers, 10);
    // The shown photograph's shape, not the later one's: 4000 x 2000 gives the
    // spin boxes of the points their widths and heights.
    const auto& horizon = late->m_ParameterSets[Index(*late, "MP_calcPixelHorizon")];
    ASSERT_FALSE(horizon.pPositionPickers.isEmpty());
    const QList<QSpinBox*> boxes = horizon.pPositionPickers[0]->findChildren<QSpinBox*>();
    ASSERT_GE(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->maximum(), 4000);
    EXPECT_EQ(boxes[1]->maximum(), 2000);
}

// Asked to, the dock builds the pages of the operators it is given while the
// program is idle, one page a pass of the event loop, and none while an
// operation that lets events through runs (it holds the engine, or reports its
// progress). Only the page shown takes updates, so that switching pages does
// not walk every built page's widgets.
TEST_F(ParameterPagesTest, PagesAreBuiltInIdleTimeOneAtATimeAndOnlyTheShownOneTakesUpdates)
{
    QWidget window;
    CStyleEngine::instance().SetStyleSheetFromCSS(&window);
    auto dock = MakeDock(&window);
    const int pages = dock->m_ParameterSets.size();
    ASSERT_GT(pages, 10);
    auto eventsFor = [](int milliseconds, const std::function<bool()>& done = [] { return false; }) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < milliseconds && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    QVector<unsigned> ids;
    std::vector<int> asked;
    for (const char* kernel : {"MP_calcPixelSharpen", "MP_calcPixelSepia", "MP_calcPixelVignette",
                               "MP_calcPixelTMfattal", "MP_calcPixelLocalContrast", "MP_calcPixelColorIntensity",
                               "MP_calcPixelGreyscale", "MP_calcPixelHorizon"}) {
        asked.push_back(Index(*dock, kernel));
        ASSERT_GE(asked.back(), 0) << kernel;
        ids.append(PP_OperatorId(QLatin1String(kernel)));
    }
    ids.append(PP_OperatorId(QStringLiteral("MP_calcPixelNoSuchOperator"))); // passed over
    ids.append(ids.first());                                                  // once is enough

    dock->BuildPagesWhenIdle(ids);
    EXPECT_TRUE(dock->BuildingPagesWhenIdle());
    {
        CEngineGuard engine;
        eventsFor(300);
        EXPECT_EQ(BuiltPages(*dock), 0) << "built while an operation held the engine";
    }
    {
        constexpr unsigned kNeverShown = 3600 * 1000;
        HDRProgressThread progress(1, kNeverShown);
        eventsFor(300);
        EXPECT_EQ(BuiltPages(*dock), 0) << "built while an operation reported its progress";
    }

    eventsFor(5000, [&] { return BuiltPages(*dock) > 0; });
    const int first = BuiltPages(*dock);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 2) << "the pages came at once, not one a pass";
    eventsFor(60000, [&] { return !dock->BuildingPagesWhenIdle(); });
    EXPECT_FALSE(dock->BuildingPagesWhenIdle());
    EXPECT_EQ(BuiltPages(*dock), int(asked.size()));
    for (const int i : asked)
        EXPECT_TRUE(dock->m_ParameterSets.IsBuilt(i)) << dock->m_Catalogue.m_vecEntries[i].op.kernel.toStdString();

    // Of the built pages the shown one takes updates, the others not; a
    // switch hands them over.
    HDRParameterStack* stack = dock->m_pParameterStack;
    for (const int shown : {asked[0], asked[1], asked[0]}) {
        stack->setCurrentIndex(shown);
        for (const int i : asked)
            EXPECT_EQ(stack->QStackedWidget::widget(i)->updatesEnabled(), i == shown) << "page " << i;
    }
    EXPECT_TRUE(stack->currentWidget()->updatesEnabled());
}
