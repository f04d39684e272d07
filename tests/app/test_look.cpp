// Every window, dock and dialog a photographer meets, opened as the program
// opens them, in German and English under a dark and a light style: texts
// must fit their controls and controls their windows (by the fonts'
// metrics). With LUMIVEX_RENDER_DIR set the pictures are written there for a
// look; run with QT_SCALE_FACTOR=1.5 for a scaled screen.

#include "appfixture.h"
#include "fitcheck.h"

#include "app/hdroptionswindow.h"
#include "app/windowfactory.h"
#include "engine/core/tables.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/postprocessing/hdrpostprocessingdockwidget.h"
#include "ui/toolkit/hdrdockwidget.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/editors/HDRGeometryPainter.h"
#include "ui/editors/HDRStencilPainter.h"
#include "ui/views/hdrtimelinedockwidget.h"
#include "ui/tools/hdrbatchwindow.h"
#include "ui/views/hdrimagepreview.h"
#include "tests/photopath.h"
#include "tests/document/dngwriter.h"
#include "ui/toolkit/hdrcollapsible.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/modalhook.h"
#include "ui/tools/hdrexifdockwidget.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>


namespace {

// Findings are gathered rather than failed one by one: Look grabs a widget, keeps the picture when
// a folder is set, and adds fit problems and wrong-language texts to two lists. LookAtPrompt is
// installed as the modal hook, so every modal prompt is also looked at and then answered. Each
// test checks both lists once at its end, so one run reports every problem under every language
// and style.
class LookTest : public AppTest {
protected:
    void TearDown() override
    {
        // Removed before the base fixture tears down, so translations chosen by ChooseLanguage do
        // not outlast the test.
        RemoveTranslations();
        AppTest::TearDown();
    }
    // Grabs the widget, keeps the picture when asked and notes what does not fit.
    void Look(QWidget* widget, const QString& name)
    {
        // Pending layout and paint events are handled first; otherwise the grab and the fit check
        // could see the widget before its layout has settled.
        QCoreApplication::processEvents();
        const QPixmap picture = widget->grab();
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        // Pictures are only written when LUMIVEX_RENDER_DIR is set; for example, "main_start"
        // under German and the dark style becomes "de_DE_dark_main_start.png" in that folder.
        if (!m_Dir.isEmpty())
            picture.save(m_Dir + QLatin1Char('/') + m_Prefix + name + QStringLiteral(".png"));
        // Each finding is prefixed with locale, style and widget name, so the same problem under
        // two styles stays as two lines after removeDuplicates.
        for (const QString& finding : fitcheck::Findings(widget))
            m_Findings << m_Prefix + name + QStringLiteral(": ") + finding;
        // An English pass looks for German words and any other pass looks for English words.
        // m_Prefix.left(5) keeps only the locale ("en_GB"), so the same foreign text found under
        // dark and light collapses into one line once duplicates are removed.
        const bool english = m_Prefix.startsWith(QLatin1String("en"));
        for (const QString& finding :
             fitcheck::ForeignTexts(widget, english ? fitcheck::GermanWords() : fitcheck::EnglishWords()))
            m_Foreign << m_Prefix.left(5) + QLatin1Char(' ') + name + QStringLiteral(": ") + finding;
    }
    // A modal prompt: shown, looked at, answered.
    int LookAtPrompt(QWidget* prompt)
    {
        // Prompts without an object name go by their class name: the third prompt of a pass, of a
        // class X with no name, is saved as "prompt_3_X".
        const QString name = prompt->objectName().isEmpty() ? QString::fromLatin1(prompt->metaObject()->className())
                                                            : prompt->objectName();
        // A prompt handed to the hook may not be visible yet; showing it lays it out before it is
        // grabbed.
        if (!prompt->isVisible())
            prompt->show();
        // The counter grows with each prompt of a pass; the main test resets it per pass and
        // expects nine.
        Look(prompt, QStringLiteral("prompt_%1_%2").arg(++m_iPrompt).arg(name));
        // A progress window is only moved on through its continue button, and only when it has
        // one.
        if (auto* progress = qobject_cast<HDRProgressWindow*>(prompt)) {
            if (progress->GetContinueButton())
                progress->GetContinueButton()->click();
        }
        // A test may set m_fnAnswer to choose answers; without it every prompt is declined.
        if (m_fnAnswer)
            return m_fnAnswer(prompt);
        return int(QDialog::Rejected);
    }

    // Empty when the variable is unset, and then no picture is written.
    QString m_Dir = QString::fromLocal8Bit(qgetenv("LUMIVEX_RENDER_DIR"));
    // Set at the start of each locale and style pass; every picture name and finding begins with
    // it.
    QString m_Prefix;
    QStringList m_Findings;
    QStringList m_Foreign;
    int m_iPrompt = 0;
    // Cleared back to nullptr after use, so later prompts fall back to Rejected.
    std::function<int(QWidget*)> m_fnAnswer;
};

} // namespace

TEST_F(LookTest, EveryWindowInBothLanguagesAndStyles)
{
    MP_UI_SetCalcForceMode(1);
    MP_fillLookupTables();
    QTemporaryDir photos;
    const QString photograph = photos.filePath(QStringLiteral("harbour.png"));
    ASSERT_TRUE(SaveLandscape(photograph));
    // Installed once for the whole test: every modal prompt in all four passes goes through
    // LookAtPrompt.
    _gui::SetModalHook([this](QWidget* prompt) { return LookAtPrompt(prompt); });
    for (const char* locale : {"de_DE", "en_GB"}) {
        // The language is chosen once per locale, before both style passes are built.
        ChooseLanguage(locale);
        for (const auto& [style, code] : {std::pair{"dark", 0}, std::pair{"light", 3}}) {
            SCOPED_TRACE(testing::Message() << locale << " " << style);
            m_Prefix = QStringLiteral("%1_%2_").arg(QLatin1String(locale), QLatin1String(style));
            // Reset so the count of nine prompts holds for each pass on its own.
            m_iPrompt = 0;
            // The style is applied before the window is built, so the window and its docks are
            // created under it.
            CStyleEngine::instance().StyleCodeToFolderSettings(code, CStyleEngine::kDefaultStyleColor, true);
            // Factory and window live for one pass only and are destroyed at the end of the
            // iteration.
            CAppWindowFactory factory;
            HDRMainWindow window(-1, QString(), &factory);
            window.resize(1400, 860);
            window.show();
            Look(&window, QStringLiteral("main_start"));
            window.InterpretReceivedMessage(photograph);
            ASSERT_NE(window.m_pExposureSeries, nullptr);
            Look(&window, QStringLiteral("main_postprocessing"));
            window.editExposureLatitude();
            Look(&window, QStringLiteral("main_hdr"));
            // The HDR operator dock is looked at only when the window has one.
            if (window.m_pHDROperatorDock)
                Look(window.m_pHDROperatorDock->Dock(), QStringLiteral("hdroperator_dock"));
            if (auto* exposures = dynamic_cast<QWidget*>(window.m_pExposureSeriesDock))
                Look(exposures, QStringLiteral("exposure_dock"));
            window.postProcessing();
            Look(window.m_pPresetsDock->Dock(), QStringLiteral("presets_dock"));

            // The post-processing dock with one page of each kind; every page is checked.
            auto* dock = window.findChild<HDRPostProcessingDockWidget*>();
            ASSERT_NE(dock, nullptr);
            dock->show();
            // Only the first page of each kind is grabbed; later pages of a kind are fit-checked
            // without a picture. The kind is the first non-empty picker list in the order curves,
            // lines, colours, points; otherwise more than three sliders means "sliders" and
            // anything else "masks", so a page with four sliders is "sliders" and one with two is
            // "masks".
            QSet<QString> kinds;
            for (int i = 0; i < dock->m_ParameterSets.size(); ++i) {
                const auto& set = dock->m_ParameterSets[i];
                QString kind = !set.pSplinePickers.isEmpty() ? QStringLiteral("curves")
                               : !set.pLinePickers.isEmpty()   ? QStringLiteral("lines")
                               : !set.pColorPickers.isEmpty()  ? QStringLiteral("colours")
                               : !set.pPositionPickers.isEmpty() ? QStringLiteral("points")
                               : set.pSliders.size() > 3         ? QStringLiteral("sliders")
                                                                 : QStringLiteral("masks");
                // Events are handled after the switch so the page is laid out; adjustSize then
                // gives the page its own size hint rather than the stack's.
                dock->m_pParameterStack->setCurrentIndex(i);
                QCoreApplication::processEvents();
                const QString name = QStringLiteral("pp_page_%1_%2").arg(kind).arg(i);
                QWidget* page = dock->m_pParameterStack->currentWidget();
                page->adjustSize();
                if (!kinds.contains(kind)) {
                    kinds.insert(kind);
                    Look(page, name);
                } else {
                    for (const QString& finding : fitcheck::Findings(page))
                        m_Findings << m_Prefix + name + QStringLiteral(": ") + finding;
                }
            }
            dock->m_pFilmTypComboBox->setCurrentIndex(2);
            Look(dock, QStringLiteral("pp_filmtype"));

            // Geometry painter on the first mask page.
            for (int i = 0; i < dock->m_ParameterSets.size(); ++i) {
                if (dock->m_ParameterSets[i].pGeometryPickers.isEmpty())
                    continue;
                auto* painter = dynamic_cast<CGeometryPainter*>(window.m_pGeometryPainter);
                ASSERT_NE(painter, nullptr);
                // The lambda is queued before Show is called, so it runs from the event loop once
                // the painter is up: it adds a position, looks, and accepts, which closes the
                // painter.
                QTimer::singleShot(0, painter, [&] {
                    painter->GetAddPosButton()->click();
                    Look(painter, QStringLiteral("geometrypainter"));
                    painter->accept();
                });
                // The painter gets the page's first geometry picker and the translated "Sharpen"
                // title from the PPOperators.xml context.
                window.m_pGeometryPainter->Show(dock->m_ParameterSets[i].pGeometryPickers[0],
                                                QCoreApplication::translate("PPOperators.xml", "Sharpen"));
                break;
            }
            {
                // The stencil painter is shown over the current result, so the buffer and its
                // width and height come from GetActualResultBuffer.
                auto* painter = dynamic_cast<CStencilPainter*>(window.m_pStencilPainter);
                ASSERT_NE(painter, nullptr);
                int w = 0, h = 0;
                const unsigned short* rgb = window.GetActualResultBuffer(&w, &h);
                ASSERT_NE(rgb, nullptr);
                // Queued the same way as for the geometry painter: looked at and accepted from
                // inside its own showing.
                QTimer::singleShot(0, painter, [&] {
                    Look(painter, QStringLiteral("stencilpainter"));
                    painter->accept();
                });
                window.m_pStencilPainter->Show(rgb, unsigned(w), unsigned(h));
            }

            // A missing dock is recorded as a failure under its name and skipped, so the remaining
            // docks are still looked at.
            for (const auto& [name, dockWidget] :
                 {std::pair{"exif_dock", dynamic_cast<QDockWidget*>(window.m_pExifDock)},
                  std::pair{"histogram_dock", dynamic_cast<QDockWidget*>(window.m_pHistogramDock)},
                  std::pair{"info_dock", window.m_pInfoDockWidget ? window.m_pInfoDockWidget->Dock() : nullptr},
                  std::pair{"compare_dock", window.m_pCompareDock ? window.m_pCompareDock->Dock() : nullptr},
                  std::pair{"timeline_dock", static_cast<QDockWidget*>(window.m_pTimelineDock)}}) {
                if (!dockWidget) {
                    ADD_FAILURE() << name;
                    continue;
                }
                // Floated so the grab shows the dock alone at its own size; it is hidden again
                // after the look.
                dockWidget->setFloating(true);
                dockWidget->show();
                QCoreApplication::processEvents();
                Look(dockWidget, QLatin1String(name));
                dockWidget->hide();
            }
            // An undo point is set so the timeline dock has a point to show in its second look.
            window.setUndo();
            if (window.m_pTimelineDock) {
                window.m_pTimelineDock->show();
                Look(window.m_pTimelineDock, QStringLiteral("timeline_dock_with_point"));
                window.m_pTimelineDock->hide();
            }

            // The windows of the menus, each opened as its command opens it.
            window.statistic();
            window.benchmark();
            window.panoramaView();
            window.about();
            window.rawDevelopment();
            // The preset combiner is looked at directly, outside the hook, so it is not among the
            // nine prompts.
            if (auto* combiner = window.findChild<QDialog*>(QStringLiteral("preset_combine_window"))) {
                combiner->show();
                Look(combiner, QStringLiteral("presetcombine"));
                combiner->close();
            } else {
                ADD_FAILURE() << "no preset combiner";
            }
            window.properties();
            auto* options = static_cast<HDROptionsWindow*>(window.m_pOptionsWindow);
            // Every tab page of the options window is grabbed on its own, under the same window
            // name and its page number.
            if (auto* tabs = options->findChild<QTabWidget*>()) {
                options->show();
                for (int p = 0; p < tabs->count(); ++p) {
                    tabs->setCurrentIndex(p);
                    Look(options, QStringLiteral("options_page%1").arg(p));
                }
                options->hide();
            }
            // Saving: the crop window, then the file dialog.
            m_fnAnswer = [](QWidget* prompt) {
                return int(qobject_cast<QFileDialog*>(prompt) ? QDialog::Rejected : QDialog::Accepted);
            };
            window.saveResultImage();
            m_fnAnswer = nullptr;
            // Asking to save the project raises the question, the ninth prompt.
            window.askToSaveProject(true);
            // Checked before the progress messages below, so their prompts do not enter the count.
            EXPECT_EQ(m_iPrompt, 9) << "statistics, benchmark, panorama, about, RAW, options, crop, file, question";
            {
                // A file that cannot be loaded, and memory running out.
                HDRProgressThread progress(1, 0);
                HDRProgressThread::AddMessage(
                    1, QStringLiteral("harbour.nef: ") +
                           QCoreApplication::translate("IExposure", "Datei konnte nicht geladen werden."),
                    2, 1.0f);
                HDRProgressThread::AddMessage(
                    1, QCoreApplication::translate("IExposure", "Es steht nicht genügend Arbeitsspeicher zur Verfügung."),
                    2, 1.0f);
            }
            {
                // This progress window is built and shown directly, with a title and one message
                // at 0.4, and looked at without the hook.
                HDRProgressWindow progress;
                progress.SetWindowTitle(QCoreApplication::translate("ProgressWindowTitle", "Bild speichern"));
                progress.receiveMessage(SMessage{1, QStringLiteral("harbour.png"), 0, 0.4f}, 0.4f);
                progress.show();
                Look(&progress, QStringLiteral("progress"));
            }
            if (auto* batch = dynamic_cast<HDRBatchWindow*>(window.m_pBatchWindow)) {
                // The batch window is looked at in both of its modes, 0 and 1, in turn.
                for (int mode : {0, 1}) {
                    batch->setWindowMode(mode);
                    batch->show();
                    Look(batch, QStringLiteral("batch_mode%1").arg(mode));
                    batch->hide();
                }
            }
        }
    }
    // The same finding can recur on several pages or windows within a pass; duplicates go before
    // the single check.
    m_Findings.removeDuplicates();
    EXPECT_TRUE(m_Findings.isEmpty()) << m_Findings.join(QLatin1Char('\n')).toStdString();
    m_Foreign.removeDuplicates();
    EXPECT_TRUE(m_Foreign.isEmpty()) << m_Foreign.join(QLatin1Char('\n')).toStdString();
}

// The HDR stage's operator dock is 90 pixels high and shows only its preset
// box: the box lies whole in the dock's view, and no scroll bar (there was
// one, which scrolled the box half out of sight) stands beside it, under a
// dark and a light style.
TEST_F(LookTest, HDRStageOperatorDockShowsItsPresetBoxWhole)
{
    MP_UI_SetCalcForceMode(1);
    MP_fillLookupTables();
    // Every prompt is declined; this test only looks at the operator dock.
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    QTemporaryDir photos;
    const QString photograph = photos.filePath(QStringLiteral("harbour.png"));
    ASSERT_TRUE(SaveLandscape(photograph, 300, 200));
    for (int style : {0, 3}) {
        SCOPED_TRACE(style);
        CStyleEngine::instance().StyleCodeToFolderSettings(style, CStyleEngine::kDefaultStyleColor, true);
        CAppWindowFactory factory;
        HDRMainWindow window(-1, QString(), &factory);
        window.resize(1400, 860);
        window.show();
        window.InterpretReceivedMessage(photograph);
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        window.editExposureLatitude();
        QCoreApplication::processEvents();
        auto* dock = qobject_cast<HDRDockWidget*>(window.m_pHDROperatorDock->Dock());
        ASSERT_NE(dock, nullptr);
        ASSERT_TRUE(dock->isVisible());
        EXPECT_EQ(dock->height(), 90);
        const QWidget* view = dock->GetScrollArea()->viewport();
        const auto* box = dock->findChild<QGroupBox*>(QStringLiteral("hdr_preset_group"));
        ASSERT_NE(box, nullptr);
        // The box's rectangle in viewport coordinates; a box moved up by 20 pixels would start at
        // y = -20 and fail the check.
        const QRect shown(box->mapTo(view, QPoint(0, 0)), box->size());
        EXPECT_TRUE(view->rect().contains(shown)) << shown.y() << "+" << shown.height() << " in " << view->height();
        // A scroll bar beside the box would mean the dock's content is taller than its view.
        EXPECT_FALSE(dock->GetScrollArea()->verticalScrollBar()->isVisible());
    }
}

// The status bar below the picture names the photograph, its size, ISO speed
// and camera, and what the pointer is over. With a long name (here 250 bytes
// with umlauts) or on a 1366-pixel screen the labels cut into each other
// ("…Jürger - IS tion"). The name gives way: it is shortened in its middle
// with an ellipsis and its tooltip holds it whole; everything else stays
// whole, side by side, inside the bar.
TEST_F(LookTest, TheStatusBarShortensTheNameAndKeepsSizeIsoAndCameraWhole)
{
    MP_UI_SetCalcForceMode(1);
    MP_fillLookupTables();
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    QTemporaryDir photos;
    QString name;
    // Each part is 52 bytes in UTF-8 (ü and ö take two bytes, the dash three), and 4 bytes are
    // kept for ".jpg". Four parts fit (208 + 4 ≤ 250, a fifth would make 264); trimmed drops the
    // last space, ".jpg" brings it to 211 bytes, and 39 underscores at the front make it 250.
    for (const QString part = QString::fromUtf8("Sommerabend am Jürgensee, Möwen über dem Steg – ");
         (name + part).toUtf8().size() + 4 <= 250;)
        name += part;
    name = name.trimmed() + QStringLiteral(".jpg");
    while (name.toUtf8().size() < 250)
        name.prepend(QLatin1Char('_'));
    ASSERT_EQ(name.toUtf8().size(), 250);
    const QString photograph = photos.filePath(name);
    // A real camera photograph under that name, so the status bar has an ISO speed and a camera to
    // show.
    ASSERT_TRUE(QFile::copy(testphotos::PathOf(QStringLiteral("sony_dsc_rx100m4.jpg")), photograph));
    for (const char* locale : {"de_DE", "en_GB"}) {
        ChooseLanguage(locale);
        for (const auto& [style, code] : {std::pair{"dark", 0}, std::pair{"light", 3}}) {
            CStyleEngine::instance().StyleCodeToFolderSettings(code, CStyleEngine::kDefaultStyleColor, true);
            CAppWindowFactory factory;
            HDRMainWindow window(-1, QString(), &factory);
            window.show();
            window.InterpretReceivedMessage(photograph);
            ASSERT_NE(window.m_pExposureSeries, nullptr);
            // The window is resized to each screen size in turn; the tight 1366-pixel width is
            // where the name must give way.
            for (const QSize screen : {QSize(1366, 768), QSize(2560, 1440)}) {
                SCOPED_TRACE(testing::Message() << locale << " " << style << " " << screen.width() << "x"
                                                << screen.height());
                window.resize(screen);
                QCoreApplication::processEvents();
                HDRImagePreview* preview = window.m_pImagePreview;
                // The signal stands for the pointer at a point over a given colour, so the pointer
                // label has text to take its space in the bar.
                emit preview->PreviewLabel()->moveSignal(QPoint(250, 180), qRgb(80, 108, 149));
                QCoreApplication::processEvents();
                // The bar is taken as the size label's parent; the other labels are searched among
                // its children.
                QWidget* bar = preview->SizeLabel()->parentWidget();
                ASSERT_NE(bar, nullptr);
                EXPECT_TRUE(preview->InfoLabel()->text().contains(QStringLiteral("ISO 125")));
                EXPECT_TRUE(preview->InfoLabel()->text().contains(QStringLiteral("DSC-RX100M4")));
                // The whole name in a tooltip, the name shortened in its middle.
                QLabel* named = nullptr;
                // The label is found by its tooltip; if several match, the last one found is kept.
                for (QLabel* label : bar->findChildren<QLabel*>())
                    if (label->toolTip().contains(name))
                        named = label;
                ASSERT_NE(named, nullptr) << "no tooltip holds the whole name";
                // The text holds the whole name; at 1366 pixels the label is narrower than the
                // name's advance, so the name is shortened only where it is drawn.
                EXPECT_EQ(named->text(), name);
                EXPECT_GT(named->width(), 40) << "the name is there, shortened";
                // Only the small screen has to shorten the name; at 2560 pixels it may fit whole.
                if (screen.width() == 1366)
                    EXPECT_LT(named->width(), named->fontMetrics().horizontalAdvance(name));
                // Every other text whole, no two side by side over each other.
                const QStringList findings = fitcheck::Findings(bar);
                EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
                QList<QRect> shown;
                // Only visible labels with text take part; each rectangle is mapped into the bar's
                // coordinates before they are sorted left to right.
                for (QLabel* label : bar->findChildren<QLabel*>())
                    if (label->isVisible() && !label->text().isEmpty())
                        shown << QRect(label->mapTo(bar, QPoint(0, 0)), label->size());
                std::sort(shown.begin(), shown.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
                ASSERT_GE(shown.size(), 5);
                for (qsizetype i = 0; i < shown.size(); ++i) {
                    // Each label lies inside the bar, and each one ends no later than the next
                    // begins.
                    EXPECT_TRUE(bar->rect().contains(shown[i])) << i;
                    if (i > 0)
                        EXPECT_LE(shown[i - 1].right(), shown[i].left()) << i;
                }
                if (!m_Dir.isEmpty())
                    window.grab().save(m_Dir + QStringLiteral("/statusbar_%1_%2_%3.png")
                                                   .arg(QLatin1String(locale), QLatin1String(style))
                                                   .arg(screen.width()));
            }
        }
    }
}

// What a photographer meets on a 1366 x 768 screen when a file is refused,
// when a DNG's camera data are looked at, and when a result would replace
// the photograph being edited, in German and English under a dark and a
// light style: the notice's button has the keyboard, the metadata window
// shows the DNG's own camera and names every tag (it showed the time zone
// tags of later EXIF versions as "Tag 0x9010"), the question names the
// original and says no by default; every text whole and in the language
// chosen.
TEST_F(LookTest, TheRefusalNoticeADngsMetadataAndTheOriginalQuestion)
{
    MP_UI_SetCalcForceMode(1);
    MP_fillLookupTables();
    QTemporaryDir photos;
    // Only a name in the message; no such file is written.
    const QString refused = QStringLiteral("IMG_4712_60000x60000.png");
    const QString camera = testphotos::PathOf(QStringLiteral("camera_utf8_iptc.jpg"));
    const QString dng = photos.filePath(QStringLiteral("IMG_4711.dng"));
    {
        QFile raw(dng);
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write(CameraDng(camera, 1));
    }
    const QString original = photos.filePath(QStringLiteral("IMG_4711_2026-06-21_213045_0001_0002_0003_0004_0005_0006.jpg"));
    ASSERT_TRUE(QFile::copy(camera, original));
    for (const char* locale : {"de_DE", "en_GB"}) {
        ChooseLanguage(locale);
        const bool english = QLatin1String(locale).startsWith(QLatin1String("en"));
        for (const auto& [style, code] : {std::pair{"dark", 0}, std::pair{"light", 3}}) {
            SCOPED_TRACE(testing::Message() << locale << " " << style);
            m_Prefix = QStringLiteral("%1_%2_").arg(QLatin1String(locale), QLatin1String(style));
            CStyleEngine::instance().StyleCodeToFolderSettings(code, CStyleEngine::kDefaultStyleColor, true);
            CAppWindowFactory factory;
            HDRMainWindow window(-1, QString(), &factory);
            window.resize(1366, 768);
            window.show();

            // A file refused: the notice, its button with the keyboard.
            bool noticed = false;
            // Only a progress window with a continue button counts as the notice; every other
            // prompt is declined.
            _gui::SetModalHook([&](QWidget* prompt) {
                auto* notice = qobject_cast<HDRProgressWindow*>(prompt);
                if (!notice || !notice->GetContinueButton())
                    return int(QDialog::Rejected);
                noticed = true;
                QElapsedTimer waited; // it appears when its guard's delay is over
                waited.start();
                // Waits up to ten seconds for the notice to become the active window before focus
                // is checked, because focus is only given to an active window.
                while (QApplication::activeWindow() != notice && waited.elapsed() < 10000)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                EXPECT_EQ(QApplication::focusWidget(), notice->GetContinueButton());
                Look(notice, QStringLiteral("refusal_notice"));
                notice->GetContinueButton()->click();
                return 0;
            });
            {
                // The notice reaches the hook within this block, before noticed is checked after
                // it.
                HDRProgressThread progress(1, 0);
                HDRProgressThread::AddMessage(
                    1, refused + QStringLiteral(": ") +
                           QCoreApplication::translate("IExposure", "Datei konnte nicht geladen werden."),
                    2, 1.0f);
            }
            EXPECT_TRUE(noticed);

            // The DNG's own camera data in the metadata window.
            window.InterpretReceivedMessage(dng);
            ASSERT_NE(window.m_pExposureSeries, nullptr);
            auto* exif = dynamic_cast<HDRExifDockwidget*>(window.m_pExifDock);
            ASSERT_NE(exif, nullptr);
            window.showExifAct->trigger();
            QCoreApplication::processEvents();
            EXPECT_TRUE(exif->isVisible());
            QString shown;
            // Hidden sections are left out; zero-width spaces are removed so that names broken up
            // by them still match the searched text.
            for (int k = 0; k < HDRExifDockwidget::kSections; ++k)
                if (!exif->m_apSections[k]->isHidden())
                    shown += exif->m_apBrowsers[k]->toPlainText().remove(QChar(0x200B));
            EXPECT_TRUE(shown.contains(QStringLiteral("Canon EOS 400D DIGITAL"))) << shown.toStdString();
            // Tags of later EXIF versions by their names, not their numbers.
            EXPECT_TRUE(shown.contains(QStringLiteral("OffsetTimeOriginal"))) << shown.toStdString();
            // No later EXIF time zone tag may appear by its number instead of its name.
            for (const char* number : {"Tag 0x9010", "Tag 0x9011", "Tag 0x9012"})
                EXPECT_FALSE(shown.contains(QLatin1String(number))) << number;
            Look(exif, QStringLiteral("metadata_dng"));
            Look(&window, QStringLiteral("main_metadata_dng"));
            window.showExifAct->trigger();

            // The photograph's own file chosen for the result.
            window.InterpretReceivedMessage(original);
            ASSERT_NE(window.m_pExposureSeries, nullptr);
            int files = 0;
            QString asked;
            // The first file dialog chooses the original itself and any further one is declined; a
            // prompt that is neither a file dialog nor an HDRMessageBox (the crop window) is
            // accepted. The question is looked at, checked to say no by default, and answered no.
            _gui::SetModalHook([&](QWidget* prompt) {
                if (auto* dialog = qobject_cast<QFileDialog*>(prompt)) {
                    if (++files > 1)
                        return int(QDialog::Rejected);
                    dialog->selectFile(original);
                    static_cast<QDialog*>(dialog)->accept();
                    // After accept the dialog's result is Accepted, and that is what the hook
                    // returns.
                    return dialog->result();
                }
                auto* box = qobject_cast<HDRMessageBox*>(prompt);
                if (!box)
                    return int(QDialog::Accepted); // the crop window
                box->show();
                asked = box->text();
                EXPECT_EQ(box->defaultButton(), box->GetNoButton());
                EXPECT_EQ(box->GetNoButton()->text(), english ? QStringLiteral("No") : QStringLiteral("Nein"));
                Look(box, QStringLiteral("original_question"));
                box->GetNoButton()->click();
                return 0;
            });
            window.saveResultImage();
            EXPECT_TRUE(asked.contains(english ? QStringLiteral("is the original photograph being edited")
                                               : QStringLiteral("ist das Originalfoto"))) << asked.toStdString();
            // Equal sizes show that the original was not replaced by the result.
            EXPECT_TRUE(QFile(original).size() == QFile(camera).size()) << "the photograph kept";
            _gui::SetModalHook(nullptr);
        }
    }
    m_Findings.removeDuplicates();
    EXPECT_TRUE(m_Findings.isEmpty()) << m_Findings.join(QLatin1Char('\n')).toStdString();
    m_Foreign.removeDuplicates();
    EXPECT_TRUE(m_Foreign.isEmpty()) << m_Foreign.join(QLatin1Char('\n')).toStdString();
}
