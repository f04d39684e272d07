// Renders the main window and both dialogs under a dark and a light style.
// With LUMIVEX_RENDER_DIR set the pictures are written there for a look.

#include "appfixture.h"

#include "app/hdroptionswindow.h"
#include "app/hdrstyleselectwindow.h"
#include "app/windowfactory.h"
#include "engine/core/tables.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "ui/tools/hdraboutwindow.h"
#include "ui/tools/hdrexifdockwidget.h"
#include "ui/tools/hdrexposuredockwidget.h"
#include "ui/tools/hdrhistogramdockwidget.h"
#include "ui/tools/hdrinfodockwidget.h"
#include "ui/tools/hdrstatistic.h"
#include "ui/tools/hdrstatisticwindow.h"

#include <QCoreApplication>
#include <QPainter>
#include <QDockWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QImage>
#include <QDockWidget>

namespace {

// Grabs the widget's current rendering and checks it is neither empty nor 100 pixels wide or
// narrower. A failed ASSERT here returns only from this helper, so the calling test goes on with
// its next window.
void save(QWidget* widget, const QString& name)
{
    const QPixmap picture = widget->grab();
    ASSERT_FALSE(picture.isNull()) << qPrintable(name);
    EXPECT_GT(picture.width(), 100);
    // An unset variable and an empty one both give an empty array, and then nothing is written.
    // Otherwise a directory "/tmp/r" and the name "about_dark" give "/tmp/r/about_dark.png".
    const QByteArray dir = qgetenv("LUMIVEX_RENDER_DIR");
    if (!dir.isEmpty())
        picture.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A metadata table of the given rows.
QString table(int rows)
{
    // Each row has three cells, and %1 fills both the tag and the value cell with the row's index.
    // With rows 2 the cells read "Tag 0", "Value 0", "Tag 1" and "Value 1". With rows 0 the result
    // is an empty "<table></table>".
    QString text = QStringLiteral("<table>");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("<TR><TD width=125>Tag %1</TD><TD width=200>Value %1</TD><TD width=200>Note</TD></TR>")
                    .arg(i);
    return text + QStringLiteral("</table>");
}

// Adds nothing to AppTest, so these tests share its set-up and tear-down under their own name.
class RenderTest : public AppTest {};

} // namespace

TEST_F(RenderTest, WindowsUnderDarkAndLightStyles)
{
    MP_UI_SetCalcForceMode(1);
    // In German, as a first start on a German system shows them.
    COptions::getInstance()->SetLocale(QStringLiteral("de_DE"));
    COptions::getInstance()->init();
    // The translator belongs to the options singleton and stays installed until the removal at the
    // end of the test, so every window built in between shows translated text.
    QCoreApplication::installTranslator(&COptions::getInstance()->m_translator);
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    // Pairs the name used in the trace and in the picture file names with the code handed to the
    // style engine: 0 for dark, 3 for light.
    struct SStyle {
        const char* name;
        int code;
    };
    // The engine's lookup tables as the program's start-up fills them: the
    // tone-mapping presets read them.
    MP_fillLookupTables();
    // The temporary directory and the photograph written into it are removed when the test ends.
    // If the photograph cannot be written, the ASSERT ends the test before any window is built.
    QTemporaryDir photos;
    const QString photograph = photos.filePath(QStringLiteral("harbour.png"));
    ASSERT_TRUE(SaveLandscape(photograph));
    // Runs twice. The factory, the window and its dialogs are rebuilt in each pass, after that
    // pass's style has been applied.
    for (const SStyle& style : {SStyle{"dark", 0}, SStyle{"light", 3}}) {
        SCOPED_TRACE(style.name);
        CStyleEngine::instance().StyleCodeToFolderSettings(style.code, CStyleEngine::kDefaultStyleColor, true);
        CAppWindowFactory factory;
        HDRMainWindow window(-1, QString(), &factory);
        // The first picture is grabbed before the window has been shown, at 900 x 500.
        window.resize(900, 500);
        save(&window, QStringLiteral("mainwindow_%1").arg(QLatin1String(style.name)));
        // A photograph loaded: the post-processing stage with the real dock.
        window.resize(1400, 860);
        window.show();
        // Opens the photograph through the same entry point that a received message uses. The
        // checks below need the series and the post-processing dock it creates.
        window.InterpretReceivedMessage(photograph);
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        ASSERT_NE(window.m_pPostProcessingDock, nullptr);
        EXPECT_FALSE(window.m_pPostProcessingDock->Dock()->isHidden());
        EXPECT_EQ(window.m_pPostProcessingDock->Dock()->objectName(), QStringLiteral("m_pPostProcessingDockWidget"));
        // Lets the pending layout and paint events run, so the grab shows the loaded state.
        QCoreApplication::processEvents();
        save(&window, QStringLiteral("mainwindow_loaded_%1").arg(QLatin1String(style.name)));
        window.hide();

        auto* options = static_cast<HDROptionsWindow*>(window.m_pOptionsWindow);
        options->show();
        save(options, QStringLiteral("options_program_%1").arg(QLatin1String(style.name)));
        // Switches to the second page, then resizes the dialog to that page's size hint before it
        // is grabbed.
        options->m_pTabWidget->setCurrentIndex(1);
        options->adjustSize();
        save(options, QStringLiteral("options_calc_%1").arg(QLatin1String(style.name)));
        options->GetInfoButton()->click();
        save(options, QStringLiteral("options_info_%1").arg(QLatin1String(style.name)));
        // The info button is clicked again before the dialog closes, after its picture has been
        // saved.
        options->GetInfoButton()->click();
        options->close();

        auto* colours = dynamic_cast<HDRStyleSelectWindow*>(window.m_pStyleSelectWindow);
        ASSERT_NE(colours, nullptr);
        colours->SetData(0x5f6f8f, true);
        colours->show();
        save(colours, QStringLiteral("styleselect_%1").arg(QLatin1String(style.name)));
        colours->close();
        // The object names are compared exactly as the code sets them.
        EXPECT_EQ(colours->objectName(), QStringLiteral("styleseelect_window"));
        EXPECT_EQ(options->objectName(), QStringLiteral("options_window"));
    }
    QCoreApplication::removeTranslator(&COptions::getInstance()->m_translator);
}

TEST_F(RenderTest, PresetWindowsUnderDarkAndLightStyles)
{
    MP_UI_SetCalcForceMode(1);
    COptions::getInstance()->SetLocale(QStringLiteral("de_DE"));
    COptions::getInstance()->init();
    QCoreApplication::installTranslator(&COptions::getInstance()->m_translator);
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    // The pair's first member is the name and its second is the style code, as in SStyle above.
    for (const auto& style : {std::pair<const char*, int>{"dark", 0}, std::pair<const char*, int>{"light", 3}}) {
        SCOPED_TRACE(style.first);
        CStyleEngine::instance().StyleCodeToFolderSettings(style.second, CStyleEngine::kDefaultStyleColor, true);
        CAppWindowFactory factory;
        HDRMainWindow window(-1, QString(), &factory);
        window.resize(1200, 800);
        window.show();
        ASSERT_NE(window.m_pPresetsDock, nullptr);
        ASSERT_NE(window.m_pHDROperatorDock, nullptr);
        ASSERT_NE(window.m_pRAWDevelopment, nullptr);
        // The operator dock starts in its default state: "Entropie", "HDR Preset Entropie weich".
        EXPECT_EQ(window.m_pHDROperatorDock->GetKernelName(), QStringLiteral("MP_calcPixelFastHDRentropy"));
        QDockWidget* presets = window.m_pPresetsDock->Dock();
        presets->show();
        // First grabbed while docked, at 312 x 760.
        presets->resize(312, 760);
        QCoreApplication::processEvents();
        save(presets, QStringLiteral("presets_dock_%1").arg(QLatin1String(style.first)));
        presets->setFloating(true);
        // 16777215 is Qt's QWIDGETSIZE_MAX. Together with the minimum width, it lifts any upper
        // width bound, so the floating dock can really take the 900-pixel width that follows.
        presets->setMinimumWidth(312);
        presets->setMaximumWidth(16777215);
        presets->resize(900, 700);
        QCoreApplication::processEvents();
        save(presets, QStringLiteral("presets_dock_floating_%1").arg(QLatin1String(style.first)));
        presets->hide();
        QDockWidget* hdr = window.m_pHDROperatorDock->Dock();
        hdr->show();
        QCoreApplication::processEvents();
        save(hdr, QStringLiteral("hdroperator_dock_%1").arg(QLatin1String(style.first)));
        auto* raw = dynamic_cast<QDialog*>(window.m_pRAWDevelopment);
        ASSERT_NE(raw, nullptr);
        raw->show();
        QCoreApplication::processEvents();
        save(raw, QStringLiteral("rawdevelopment_%1").arg(QLatin1String(style.first)));
        raw->close();
        // findChild searches all descendants of the window for this object name, not only its
        // direct children.
        auto* combiner = window.findChild<QDialog*>(QStringLiteral("preset_combine_window"));
        ASSERT_NE(combiner, nullptr);
        combiner->show();
        QCoreApplication::processEvents();
        save(combiner, QStringLiteral("presetcombine_%1").arg(QLatin1String(style.first)));
        combiner->close();
    }
    QCoreApplication::removeTranslator(&COptions::getInstance()->m_translator);
}

// The statistics and about windows and the exposure, metadata, histogram and
// information docks.
TEST_F(RenderTest, ToolWindowsAndDocksUnderDarkAndLightStyles)
{
    MP_UI_SetCalcForceMode(1);
    COptions::getInstance()->SetLocale(QStringLiteral("de_DE"));
    COptions::getInstance()->init();
    QCoreApplication::installTranslator(&COptions::getInstance()->m_translator);
    _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    for (const char* style : {"dark", "light"}) {
        SCOPED_TRACE(style);
        // For example "_dark", which is appended to each picture name in this pass.
        const QString suffix = QLatin1Char('_') + QLatin1String(style);
        // Maps "dark" to code 0 and every other name to 3, the same codes the other tests use.
        CStyleEngine::instance().StyleCodeToFolderSettings(QLatin1String(style) == QLatin1String("dark") ? 0 : 3,
                                                           CStyleEngine::kDefaultStyleColor, true);
        CAppWindowFactory factory;
        HDRMainWindow window(-1, QString(), &factory);
        window.resize(1200, 900);

        // Two values are recorded before the window is built, so that the statistics window has
        // figures to show.
        HDRStatistic statistic(lumivex::platform::userSettingsFolder());
        statistic.HandleValue(QStringLiteral("m_iProgramStarted"), 3);
        statistic.HandleValue(QStringLiteral("m_iLargestImageLoaded"), 24000000);
        HDRStatisticWindow statisticWindow(&window, &statistic);
        statisticWindow.show();
        save(&statisticWindow, QStringLiteral("statistic") + suffix);
        statisticWindow.close();

        HDRAboutWindow about(&window, QStringLiteral("lumivex.invalid/"));
        about.show();
        save(&about, QStringLiteral("about") + suffix);
        about.close();

        // The exposure dock with one exposure.
        CExposureSeries series;
        // A single exposure that is not the master, with only its file name set, is enough for the
        // dock to list one row.
        auto* exposure = new CExposure();
        exposure->m_strFileName = QStringLiteral("IMG_4711.jpg");
        exposure->m_bMaster = false;
        series.m_vExposures.append(exposure);
        auto* dock = dynamic_cast<HDRExposureDockWidget*>(window.m_pExposureSeriesDock);
        ASSERT_NE(dock, nullptr);
        dock->UpdateDisplay(&series, false);
        dock->setFloating(true);
        dock->resize(312, 500);
        dock->show();
        save(dock, QStringLiteral("exposuredock") + suffix);
        dock->hide();
        // Called after hiding so that the dock no longer refers to the series. The series is a
        // local that is destroyed at the end of this loop pass.
        dock->UpdateDisplay(nullptr, false);

        HDRExifDockwidget exif(QCoreApplication::translate("HDRMainWindow", "Exif-Informationen"), &window);
        // Titles and tables are paired by the same keys 1, 2 and 4. The third table, with 20 rows,
        // is the longest.
        exif.ShowMetadata(QStringLiteral("IMG_4711.jpg"),
                          {{1u, QStringLiteral("Exif - main info")}, {2u, QStringLiteral("Exif - advanced info")},
                           {4u, QStringLiteral("Canon Makernote")}},
                          {{1u, table(6)}, {2u, table(4)}, {4u, table(20)}});
        exif.setFloating(true);
        exif.show();
        // The floating dock is made as wide as its own maximum and 600 pixels high.
        exif.resize(exif.maximumWidth(), 600);
        save(&exif, QStringLiteral("exifdock") + suffix);
        exif.hide();

        HDRHistogramDockWidget histogram(QCoreApplication::translate("HDRMainWindow", "HDR-Histogramm"), &window);
        // Draws a sawtooth of columns up from the bottom row 159, each (x * 7) % 150 pixels high.
        // Column 0 has height 0, column 21 reaches row 12, and column 22 wraps to a height of 4.
        // No column reaches the top ten rows.
        QPixmap picture(270, 160);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        for (int x = 0; x < 270; ++x)
            painter.drawLine(x, 159, x, 159 - (x * 7) % 150);
        // Ends painting before the pixmap is handed to the dock.
        painter.end();
        histogram.SetPixmap(picture);
        histogram.setFloating(true);
        histogram.show();
        save(&histogram, QStringLiteral("histogramdock") + suffix);
        histogram.hide();

        HDRInfoDockWidget info(QCoreApplication::translate("HDRMainWindow", "Informationen"), &window);
        info.UpdateText(QStringLiteral("<h3>Belichtungsreihe</h3><p>Hier sehen Sie das Bild der Belichtungsreihe "
                                       "mit seiner Gewichtung. <a href=\"https://lumivex.invalid/\">Mehr</a></p>"));
        // The dock is added to the window's bottom area before it is fixed in size and made
        // floating.
        window.addDockWidget(Qt::BottomDockWidgetArea, &info);
        info.EnableFixedSize(true);
        info.setFloating(true);
        info.resize(400, 250);
        info.show();
        QCoreApplication::sendPostedEvents(); // the layout follows the resize
        save(&info, QStringLiteral("infodock") + suffix);
        info.hide();
    }
    // Removed so that later tests in this process no longer get the German translations.
    QCoreApplication::removeTranslator(&COptions::getInstance()->m_translator);
}
