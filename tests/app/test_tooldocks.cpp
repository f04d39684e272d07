// The information docks and the exposure dock of the main window, with a fake
// main window that offers the slots the docks connect to, and the about box.

#include "appfixture.h"
#include "tests/photos.h"

#include "app/windowfactory.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "ui/toolkit/hdrcollapsible.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/tools/hdraboutwindow.h"
#include "ui/tools/hdrexifdockwidget.h"
#include "ui/tools/hdrexposuredockwidget.h"
#include "ui/tools/hdrhistogramdockwidget.h"
#include "ui/tools/hdrinfodockwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <tuple>

// A main window with the slots the docks reach.
class FakeMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Each slot below appends one string naming itself, so a test checks which slots fired, and in
    // what order, by comparing this whole list with an expected one.
    QStringList m_Calls;

public slots:
    void exifDockClosed() { m_Calls << QStringLiteral("exifDockClosed"); }
    void updateHistogram() { m_Calls << QStringLiteral("updateHistogram"); }
    void showHistogram() { m_Calls << QStringLiteral("showHistogram"); }
    void histogramDockClosed() { m_Calls << QStringLiteral("histogramDockClosed"); }
    void infoDockClosed() { m_Calls << QStringLiteral("infoDockClosed"); }
    // The flag is written as an int, so switching an exposure off records "activate 0" and
    // switching it on records "activate 1".
    void activateExposure(CExposure*, bool on) { m_Calls << QStringLiteral("activate %1").arg(int(on)); }
    void deleteExposure(CExposure*) { m_Calls << QStringLiteral("delete"); }
    void displayExposureColour(CExposure*) { m_Calls << QStringLiteral("colour"); }
    void displayExposureWeightmap(CExposure*) { m_Calls << QStringLiteral("weightmap"); }
    // The weight is formatted with 'g' and four significant digits, so a float such as 0.8f, which
    // is 0.800000011920929 as a double, records as "weight 0.8" and compares exactly.
    void globalWeightChanged(CExposure*, float w) { m_Calls << QStringLiteral("weight %1").arg(double(w), 0, 'g', 4); }
    // Uses the same 'g', four-digit formatting as the weight, so the recorded text does not depend
    // on float noise in the last digits.
    void synExposureValueChanged(CExposure*, float v) { m_Calls << QStringLiteral("ev %1").arg(double(v), 0, 'g', 4); }
};

// Records the addresses the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Holds every address handed to the desktop, in the order it arrived.
    QList<QUrl> m_Urls;
public slots:
    // QDesktopServices::setUrlHandler calls its receiver's method by name, so this must be a slot
    // named exactly "open" that takes a QUrl.
    void open(const QUrl& url) { m_Urls << url; }
};

namespace {

// The main window connects the docks' signals to its slots of the same names.
void connectLikeTheMainWindow(QObject* dock, QObject* window)
{
    // Row 0 carries only the close signal, because its slot depends on the dock's class and is
    // chosen below. Rows 1 and 2 pair a signal with the slot of the same name, written as
    // SIGNAL/SLOT strings for the string-based connect.
    const char* pairs[][2] = {{SIGNAL(closeClicked()), nullptr},
                              {SIGNAL(updateHistogram()), SLOT(updateHistogram())},
                              {SIGNAL(showHistogram()), SLOT(showHistogram())}};
    // qobject_cast yields null for any other class, so each branch wires only its own dock type. A
    // dock of none of these three types gets no connection at all.
    if (qobject_cast<HDRExifDockwidget*>(dock))
        QObject::connect(dock, pairs[0][0], window, SLOT(exifDockClosed()));
    if (qobject_cast<HDRInfoDockWidget*>(dock))
        QObject::connect(dock, pairs[0][0], window, SLOT(infoDockClosed()));
    // Only the histogram dock also forwards its two histogram signals, besides its close signal.
    if (qobject_cast<HDRHistogramDockWidget*>(dock)) {
        QObject::connect(dock, pairs[0][0], window, SLOT(histogramDockClosed()));
        QObject::connect(dock, pairs[1][0], window, pairs[1][1]);
        QObject::connect(dock, pairs[2][0], window, pairs[2][1]);
    }
}

// Sends a left-button press and then a release at a point in the widget's own coordinates, which
// defaults to 2,2 near the top left corner. sendEvent delivers each event synchronously, so any
// handler has run before this returns.
void click(QWidget* widget, QPoint at = QPoint(2, 2))
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The release reports no buttons still held, as a real release does. The press above reports
    // the left button held.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Builds n table rows of three cells each, the third one empty. Even rows open with "<TR>" and odd
// rows with "<tr>", so rows(3) gives TR, tr, TR; the dock's row count is thereby tested on both
// spellings.
QString rows(int n)
{
    QString table;
    for (int i = 0; i < n; ++i)
        table += (i % 2 ? QStringLiteral("<tr>") : QStringLiteral("<TR>")) +
                 QStringLiteral("<td width=125>k</td><td width=200>v</td><td width=200></td></tr>");
    return table;
}

// Gives each test a fresh FakeMainWindow to parent the docks and to record what they signal.
class ToolDockTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_pMain = std::make_unique<FakeMainWindow>();
    }
    // Docks built on a test's stack are destroyed when the test body ends, before this runs. Only
    // the main window and the docks still parented to it go here, and that happens before the
    // application fixture is torn down.
    void TearDown() override
    {
        m_pMain.reset();
        AppTest::TearDown();
    }
    std::unique_ptr<FakeMainWindow> m_pMain;
};

// ---- metadata dock ------------------------------------------------------------------

TEST_F(ToolDockTest, MetadataSectionsFollowTheTablesAndKeepOnlyTheirRowCounts)
{
    // The dock's window title is built from the exposure's file name plus this text, as the title
    // check below shows.
    HDRExifDockwidget dock(QStringLiteral("Exif-Informationen"), m_pMain.get());
    auto exposure = std::make_unique<CExposure>();
    exposure->m_strFileName = QStringLiteral("IMG_1.jpg");
    exposure->m_bExifLoaded = true;
    // Key 1 lands in section 0 and key 4 in section 3, as the visibility checks show. Key 0 leaves
    // no section visible.
    exposure->m_mapMetadataTitles = {{1u, QStringLiteral("Exif - main info")}, {4u, QStringLiteral("Canon Makernote")},
                                     {0u, QStringLiteral("Comments")}};
    // With 12, 3 and 2 rows, each section's height depends only on its row count and on whether it
    // is open.
    exposure->m_mapMetadataTables = {{1u, rows(12)}, {4u, rows(3)}, {0u, rows(2)}};

    dock.UpdateExif(exposure.get());
    // The title is the file name, a colon and a space, then the title the dock was built with.
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("IMG_1.jpg: Exif-Informationen"));
    for (int k = 0; k < HDRExifDockwidget::kSections; ++k)
        EXPECT_EQ(dock.m_apSections[k]->isHidden(), k != 0 && k != 3) << k;
    EXPECT_EQ(dock.m_apSections[0]->GetHeaderLabel()->text(), QStringLiteral("Exif - main info"));
    // Section 1 open: 15 x 12 + 65; section 4 collapsed: 50.
    EXPECT_EQ(dock.m_apSections[0]->height(), 245);
    // Each open or closed section is 580 wide. The content is 600 wide and the dock at most 620,
    // each 20 more than the level inside it.
    EXPECT_EQ(dock.m_apSections[0]->width(), 580);
    EXPECT_EQ(dock.m_apSections[3]->height(), 50);
    EXPECT_EQ(dock.m_apSections[3]->width(), 580);
    // The content is the sum of the visible sections, 245 and 50, plus 50 more. That extra 50
    // matches an empty dock's content height, checked in the next test.
    EXPECT_EQ(dock.GetContentWidget()->height(), 245 + 50 + 50);
    EXPECT_EQ(dock.GetContentWidget()->width(), 600);
    EXPECT_EQ(dock.maximumWidth(), 620);

    // Opening a section by its header resizes at once.
    dock.m_apSections[3]->collapseClicked();
    // Opening section 3 gives 15 per row times 3 rows, plus 65, which is 110.
    EXPECT_EQ(dock.m_apSections[3]->height(), 15 * 3 + 65);
    // The default categories do not resize.
    dock.ShowDefaultCategories();
    EXPECT_FALSE(dock.m_apSections[3]->IsOpened());
    EXPECT_EQ(dock.m_apSections[3]->height(), 15 * 3 + 65);

    // A new document: the exposure goes, a header click reads only the dock.
    exposure.reset();
    dock.m_apSections[0]->collapseClicked();
    // Closing section 0 takes it back to the collapsed height of 50 without using the exposure
    // that was just freed.
    EXPECT_EQ(dock.m_apSections[0]->height(), 50);
    // A null exposure hides every section and takes the title back to the bare dock name.
    dock.UpdateExif(nullptr);
    for (HDRCollapsible* section : dock.m_apSections)
        EXPECT_TRUE(section->isHidden());
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Exif-Informationen"));
    // This clicks a hidden section with nothing loaded. The test passes if the call simply
    // returns.
    dock.m_apSections[1]->collapseClicked();
}

TEST_F(ToolDockTest, ImageWithoutMetadataHidesEverySection)
{
    // The exposure is marked as loaded but holds no titles and no tables.
    HDRExifDockwidget dock(QStringLiteral("Exif"), m_pMain.get());
    connectLikeTheMainWindow(&dock, m_pMain.get());
    CExposure exposure;
    exposure.m_bExifLoaded = true;
    dock.UpdateExif(&exposure);
    for (HDRCollapsible* section : dock.m_apSections)
        EXPECT_TRUE(section->isHidden());
    // With no section visible, the content keeps only its base height of 50.
    EXPECT_EQ(dock.GetContentWidget()->height(), 50);
    // close() makes the dock emit closeClicked, which connectLikeTheMainWindow routed to
    // exifDockClosed, so exactly one call is recorded.
    dock.close();
    EXPECT_EQ(m_pMain->m_Calls, QStringList{QStringLiteral("exifDockClosed")});
}

// The German interface showed the metadata's section titles and value texts
// in English ("Exif - main info", "top, left side", "inches") and broke long
// tag names inside a word ("ComponentsConfigura" / "tion"). Titles and the
// library's value texts follow the interface's language; a name breaks only
// between its words; texts from the file stay as they are.
TEST_F(ToolDockTest, MetadataReadsInTheInterfaceLanguageAndNamesBreakBetweenWords)
{
    // Rows as the document writes them.
    auto row = [](const char* key, const char* value, const char* description) {
        // Only the value is HTML-escaped, so a value such as Normal "<b>" shows as literal text
        // rather than markup. The key and the description go in as they are.
        return QStringLiteral("<TR><TD width=\"125\">%1</TD><TD width=\"200\">%2</TD><TD width=\"200\">%3</TD></TR>")
            .arg(QLatin1String(key), QString::fromUtf8(value).toHtmlEscaped(), QLatin1String(description));
    };
    // The same opening tag starts each table that the test builds.
    const QString open = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\">");
    // These three rows go to the main section. Two of their values come from the metadata
    // library's texts and should be translated; the third comes from the file and should not.
    const QString main = open + row("Orientation", "top, left side", "Image orientation") +
                         row("ResolutionUnit", "inches", "Unit of resolution") +
                         row("ImageDescription", "Normal \"<b>\"", "Image title") + QStringLiteral("</table>");
    // These rows go to the advanced section. ComponentsConfiguration is the name chosen to be
    // wider than the name column.
    const QString advanced = open + row("ComponentsConfiguration", "YCbCr", "Meaning of each component") +
                             row("ExposureTime", "1/125 sec", "Exposure time") +
                             row("SubjectDistance", "2.500 meters", "Subject distance") +
                             row("FocalPlaneXResolution", "4000", "Focal plane X resolution") +
                             row("GPSLatitudeRef", "N", "North or South Latitude") + QStringLiteral("</table>");
    // For each language, the three section titles and five values that should show. The quoted
    // "<b>" text is the same in both languages because it comes from the file.
    const struct {
        const char* locale;
        const char* titles[3];
        const char* values[5];
    } cases[] = {
        {"de_DE",
         {"Exif – Hauptangaben", "Exif – weitere Angaben", "Canon Herstellerdaten"},
         {"oben, links", "Zoll", "Normal \"<b>\"", "1/125 s", "2.500 Meter"}},
        {"en_GB",
         {"Exif - main info", "Exif - advanced info", "Canon Makernote"},
         {"top, left side", "inches", "Normal \"<b>\"", "1/125 sec", "2.500 meters"}},
    };
    // When the render directory variable is set, each pass saves a screenshot into that directory;
    // when it is unset, no files are written.
    const QString dir = QString::fromLocal8Bit(qgetenv("LUMIVEX_RENDER_DIR"));
    // Three passes: German with style 0, English with style 3, then German again with style 3, so
    // each language is checked under a style that differs from another pass.
    for (const auto& [c, style] : {std::pair{cases[0], 0}, std::pair{cases[1], 3}, std::pair{cases[0], 3}}) {
        SCOPED_TRACE(testing::Message() << c.locale << " style " << style);
        // The language is chosen before the dock is built, so the dock's texts are created in that
        // language.
        ChooseLanguage(c.locale);
        CStyleEngine::instance().SetStyle(style, CStyleEngine::kDefaultStyleColor, CStyleEngine::kDefaultStyleBorder);
        // The main window's style sheet reaches the dock, which is its child.
        m_pMain->setStyleSheet(CStyleEngine::instance().MainStyleSheet());
        HDRExifDockwidget dock(QStringLiteral("Exif"), m_pMain.get());
        // Titles and tables are given in English, as the document writes them. Key 4 gets a table
        // with no rows, leaving only a title for the maker-note section.
        dock.ShowMetadata(QStringLiteral("IMG_1.jpg"),
                          {{1u, QStringLiteral("Exif - main info")}, {2u, QStringLiteral("Exif - advanced info")},
                           {4u, QStringLiteral("Canon Makernote")}},
                          {{1u, main}, {2u, advanced}, {4u, open + QStringLiteral("</table>")}});
        // The dock is shown floating at its most width and 700 high, and the event loop is run, so
        // the text layouts exist before their line counts are read.
        dock.setFloating(true);
        dock.show();
        dock.resize(dock.maximumWidth(), 700);
        QApplication::processEvents();
        if (!dir.isEmpty())
            dock.grab().save(QStringLiteral("%1/exif_%2_%3.png").arg(dir, QLatin1String(c.locale)).arg(style));
        EXPECT_EQ(dock.m_apSections[0]->GetHeaderLabel()->text().toStdString(), c.titles[0]);
        EXPECT_EQ(dock.m_apSections[1]->GetHeaderLabel()->text().toStdString(), c.titles[1]);
        EXPECT_EQ(dock.m_apSections[3]->GetHeaderLabel()->text().toStdString(), c.titles[2]);
        // The value column of each table, as shown.
        QStringList shown;
        QStringList names;
        // Only sections 0 and 1 hold rows in this test.
        for (int k : {0, 1}) {
            QTextDocument* document = dock.m_apBrowsers[k]->document();
            QTextTable* table = nullptr;
            // The assignment inside the condition keeps the first child frame that is a table, or
            // leaves null if none is.
            for (QTextFrame* frame : document->rootFrame()->childFrames())
                if ((table = qobject_cast<QTextTable*>(frame)))
                    break;
            ASSERT_NE(table, nullptr) << k;
            for (int r = 0; r < table->rows(); ++r) {
                // Column 1 holds the value. Reading its first block gives the text as displayed,
                // after any translation.
                const QTextBlock value = table->cellAt(r, 1).firstCursorPosition().block();
                shown << value.text();
                // The name's lines: each after the first begins a word.
                const QTextBlock name = table->cellAt(r, 0).firstCursorPosition().block();
                QString joined;
                const QTextLayout* layout = name.layout();
                ASSERT_NE(layout, nullptr);
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    QString text = name.text().mid(line.textStart(), line.textLength());
                    // Zero-width spaces are stripped so that the joined lines compare equal to the
                    // plain tag name.
                    text.remove(QChar(0x200B));
                    if (i > 0)
                        EXPECT_TRUE(!text.isEmpty() && text.at(0).isUpper())
                            << "broken inside a word: " << qPrintable(joined) << " / " << qPrintable(text);
                    joined += text;
                }
                names << joined;
                if (joined == QLatin1String("ComponentsConfiguration"))
                    EXPECT_GE(layout->lineCount(), 2); // the column is narrower than the name
            }
        }
        // The section grows by the wrapped line: the last row stays in sight.
        for (int k : {0, 1})
            EXPECT_LE(dock.m_apBrowsers[k]->document()->size().height(), dock.m_apBrowsers[k]->viewport()->height())
                << k;
        // The names appear in the order the rows were written, main section first, so no row is
        // dropped or reordered.
        EXPECT_EQ(names, (QStringList{"Orientation", "ResolutionUnit", "ImageDescription", "ComponentsConfiguration",
                                      "ExposureTime", "SubjectDistance", "FocalPlaneXResolution", "GPSLatitudeRef"}));
        // Each expected value must appear somewhere in the shown value column. On failure, the
        // whole column is printed.
        for (const char* value : c.values)
            EXPECT_TRUE(shown.contains(QString::fromUtf8(value))) << value << "\n" << qPrintable(shown.join('|'));
        // This value comes from the file, so it stays the same in every language.
        EXPECT_TRUE(shown.contains(QStringLiteral("YCbCr")));
        // The translations are removed so that the next pass, and the next test, start from the
        // untranslated texts.
        RemoveTranslations();
    }
}

// A real photograph's metadata in the dock at its default width, docked in
// the main window: rows with a long description (Make, DateTimeOriginal) were
// twice as high with an empty second line, the description column was cut
// and long values ran out of sight ("Zeitautomatik (Blendenvorw…"). Every
// shown cell is in sight and a row is as high as its tallest shown cell.
TEST_F(ToolDockTest, DockedMetadataReadsWholeAtTheDefaultWidth)
{
    // This is a real photograph carrying maker-note and IPTC metadata, read through SetFilePath
    // rather than from tables built by hand.
    const QString path = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    const QString dir = QString::fromLocal8Bit(qgetenv("LUMIVEX_RENDER_DIR"));
    // Four passes cover each language with each of the two styles.
    for (const auto& [locale, style] : {std::pair{"de_DE", 0}, std::pair{"en_GB", 3}, std::pair{"de_DE", 3},
                                        std::pair{"en_GB", 0}}) {
        SCOPED_TRACE(testing::Message() << locale << " style " << style);
        ChooseLanguage(locale);
        CStyleEngine::instance().SetStyle(style, CStyleEngine::kDefaultStyleColor, CStyleEngine::kDefaultStyleBorder);
        m_pMain->setStyleSheet(CStyleEngine::instance().MainStyleSheet());
        // The dock is allocated with new because the main window takes it into a dock area. It is
        // removed and deleted at the end of each pass.
        auto* dock = new HDRExifDockwidget(QStringLiteral("Exif-Informationen"), m_pMain.get());
        m_pMain->addDockWidget(Qt::RightDockWidgetArea, dock);
        m_pMain->resize(1000, 800);
        CExposure exposure;
        exposure.SetFilePath(path);
        dock->UpdateExif(&exposure);
        m_pMain->show();
        QCoreApplication::processEvents();
        // 312 is the docked default width, which must hold both when first shown and after the
        // reload below.
        ASSERT_EQ(dock->width(), 312);
        // The next photograph, shown while the dock is open, keeps its width.
        dock->UpdateExif(&exposure);
        QCoreApplication::processEvents();
        EXPECT_EQ(dock->width(), 312);
        ASSERT_FALSE(dock->m_apSections[1]->isHidden());
        if (!dir.isEmpty())
            dock->grab().save(QStringLiteral("%1/exif_docked_%2_%3.png").arg(dir, QLatin1String(locale)).arg(style));
        // Everything is measured against the scroll area's viewport, the part of the dock the user
        // can see.
        const QWidget* view = dock->GetScrollArea()->viewport();
        for (int k : {0, 1}) {
            QTextBrowser* browser = dock->m_apBrowsers[k];
            // The section ends inside the dock, its table inside the section.
            EXPECT_LE(browser->mapTo(view, QPoint(browser->width(), 0)).x(), view->width()) << k;
            // One pixel of slack absorbs rounding between the document's width and the integer
            // viewport width.
            EXPECT_LE(browser->document()->size().width(), browser->viewport()->width() + 1) << k;
            // The document must be no taller than its viewport, so the section shows every row
            // without an inner scroll bar.
            EXPECT_LE(browser->document()->size().height(), browser->viewport()->height()) << k;
            QTextTable* table = nullptr;
            for (QTextFrame* frame : browser->document()->rootFrame()->childFrames())
                if ((table = qobject_cast<QTextTable*>(frame)))
                    break;
            ASSERT_NE(table, nullptr);
            bool sawLongValue = false;
            for (int r = 0; r < table->rows(); ++r) {
                const QTextBlock name = table->cellAt(r, 0).firstCursorPosition().block();
                const QTextBlock value = table->cellAt(r, 1).firstCursorPosition().block();
                // The row's height is its taller shown cell's: no line below both.
                int tallest = 1;
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextLayout* layout = table->cellAt(r, c).firstCursorPosition().block().layout();
                    // A cell without a layout counts as one line. The loop covers every column,
                    // including a description column that may not be visible.
                    tallest = std::max(tallest, layout ? layout->lineCount() : 1);
                }
                // Only the name and value columns count as shown. If any other column wraps to
                // more lines, tallest exceeds this value and the check fails.
                const int shown = std::max(name.layout()->lineCount(), value.layout()->lineCount());
                EXPECT_EQ(tallest, shown) << qPrintable(name.text()) << ": a line of a column out of sight";
                // The expected text is looked up in the dock's translation context, so the same
                // check works in both languages.
                if (value.text() == QCoreApplication::translate("HDRExifDockwidget", "Aperture priority"))
                    sawLongValue = true;
                // Each line of the value lies within the table.
                const QTextLayout* layout = value.layout();
                for (int i = 0; i < layout->lineCount(); ++i)
                    EXPECT_LE(layout->lineAt(i).naturalTextWidth(), layout->lineAt(i).width() + 0.5)
                        << qPrintable(value.text());
            }
            if (k == 1)
                EXPECT_TRUE(sawLongValue) << "the exposure program is in the advanced section";
        }
        // Removing and deleting the dock leaves the main window with no dock before the next pass
        // adds a new one.
        m_pMain->removeDockWidget(dock);
        delete dock;
        RemoveTranslations();
    }
}

// The metadata window floats beside the main window, opened at its least
// width. Its tables kept the full width with the descriptions and ran under
// the scroll bar and out of sight ("Flash fired, compulsor…", "Zeitautomatik
// (Blendenvorw…"). At any width the window takes, every shown table lies
// within the view, left of the scroll bar, and each value reads whole.
TEST_F(ToolDockTest, FloatingMetadataReadsWholeLeftOfTheScrollBar)
{
    const QString path = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    const QString dir = QString::fromLocal8Bit(qgetenv("LUMIVEX_RENDER_DIR"));
    // Two passes: German with style 0 and English with style 3.
    for (const auto& [locale, style] : {std::pair{"de_DE", 0}, std::pair{"en_GB", 3}}) {
        ChooseLanguage(locale);
        CStyleEngine::instance().SetStyle(style, CStyleEngine::kDefaultStyleColor, CStyleEngine::kDefaultStyleBorder);
        m_pMain->setStyleSheet(CStyleEngine::instance().MainStyleSheet());
        auto* dock = new HDRExifDockwidget(QStringLiteral("Exif-Informationen"), m_pMain.get());
        // As the main window opens it: floating, at its least size.
        dock->setFloating(true);
        // The dock is added to a dock area after being made floating, so it starts out floating.
        m_pMain->addDockWidget(Qt::LeftDockWidgetArea, dock);
        m_pMain->resize(1000, 800);
        m_pMain->show();
        dock->show();
        // Asking for zero by zero brings the dock down to its minimum size.
        dock->resize(0, 0);
        CExposure exposure;
        exposure.SetFilePath(path);
        dock->UpdateExif(&exposure);
        QCoreApplication::processEvents();
        // Its least width, halfway, its most (in halves of the span).
        for (const auto& [width, halves] : {std::pair{"least", 0}, std::pair{"middle", 1}, std::pair{"most", 2}}) {
            SCOPED_TRACE(testing::Message() << locale << " style " << style << ", " << width << " width");
            const int least = dock->minimumWidth();
            // The span is capped at 2000 so that an unbounded maximum width does not give a huge
            // window. With a least width of 300 and a most of 620, the middle pass asks for 300 +
            // 320 × 1 / 2 = 460.
            dock->resize(least + (std::min(dock->maximumWidth(), 2000) - least) * halves / 2, dock->height());
            QCoreApplication::processEvents();
            if (!dir.isEmpty())
                dock->grab().save(
                    QStringLiteral("%1/exif_floating_%2_%3_%4.png").arg(dir, QLatin1String(locale)).arg(style).arg(width));
            const QScrollArea* area = dock->GetScrollArea();
            // A visible vertical scroll bar is a precondition, because the test is about tables
            // staying left of it.
            ASSERT_TRUE(area->verticalScrollBar()->isVisible()) << "more rows than the window is high";
            const QWidget* view = area->viewport();
            ASSERT_FALSE(dock->m_apSections[1]->isHidden());
            for (int k : {0, 1}) {
                QTextBrowser* browser = dock->m_apBrowsers[k];
                // The section and its table end left of the scroll bar.
                EXPECT_LE(browser->mapTo(view, QPoint(browser->width(), 0)).x(), view->width()) << k;
                QTextTable* table = nullptr;
                for (QTextFrame* frame : browser->document()->rootFrame()->childFrames())
                    if ((table = qobject_cast<QTextTable*>(frame)))
                        break;
                ASSERT_NE(table, nullptr);
                // frameBoundingRect gives the table's box in the document's coordinates. Its right
                // edge is then mapped through the browser's viewport into the scroll area's view.
                const int right = int(browser->document()->documentLayout()->frameBoundingRect(table).right());
                EXPECT_LE(browser->viewport()->mapTo(view, QPoint(right, 0)).x(), view->width()) << k;
                for (int r = 0; r < table->rows(); ++r) {
                    const QTextBlock value = table->cellAt(r, 1).firstCursorPosition().block();
                    const QTextLayout* layout = value.layout();
                    for (int i = 0; i < layout->lineCount(); ++i)
                        EXPECT_LE(layout->lineAt(i).naturalTextWidth(), layout->lineAt(i).width() + 0.5)
                            << qPrintable(value.text());
                }
                // At its full width the window has room for the descriptions.
                if (halves == 2)
                    EXPECT_EQ(table->columns(), 3) << k;
            }
        }
        m_pMain->removeDockWidget(dock);
        delete dock;
        RemoveTranslations();
    }
}

// A Canon photograph's maker note holds tags the image library knows only
// by their number, which the window showed as "Tag 0x0019" or, in an array
// the library splits into tags, "CameraSettings:0x0006". A tag Exiv2 names
// shows by that name; one nobody names says so in the interface's language
// ("Unbekannt 0x0019", "CameraSettings:Unknown 0x0006"); named tags keep
// their names, and no tag is left out.
TEST_F(ToolDockTest, MakerNoteTagsWithoutANameShowExiv2sNameOrUnknown)
{
    const QString path = testphotos::Photo(QStringLiteral("camera_utf8_iptc.jpg"));
    const QString dir = QString::fromLocal8Bit(qgetenv("LUMIVEX_RENDER_DIR"));
    // The names of a section's rows as shown.
    auto names = [](QTextBrowser* browser) {
        QStringList shown;
        for (QTextFrame* frame : browser->document()->rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(frame))
                for (int r = 0; r < table->rows(); ++r)
                    shown << table->cellAt(r, 0).firstCursorPosition().block().text().remove(QChar(0x200B));
        return shown;
    };
    // Matches a name still shown as a bare number, either "Tag 0x…" or "Word:0x…".
    // "CameraSettings:0x0006" matches; "CameraSettings:Unknown 0x0006" does not, because a word
    // and a space come between the colon and 0x.
    const QRegularExpression numbered(QStringLiteral("^(Tag |[A-Za-z]+:)0x"));
    // Each pass pairs a language and a style with the word that should mark an unnamed tag in that
    // language.
    for (const auto& [locale, style, unknown] :
         {std::tuple{"de_DE", 0, "Unbekannt"}, std::tuple{"en_GB", 3, "Unknown"}}) {
        SCOPED_TRACE(locale);
        ChooseLanguage(locale);
        CStyleEngine::instance().SetStyle(style, CStyleEngine::kDefaultStyleColor, CStyleEngine::kDefaultStyleBorder);
        m_pMain->setStyleSheet(CStyleEngine::instance().MainStyleSheet());
        HDRExifDockwidget dock(QStringLiteral("Exif-Informationen"), m_pMain.get());
        dock.setFloating(true);
        dock.show();
        CExposure exposure;
        exposure.SetFilePath(path);
        dock.UpdateExif(&exposure);
        dock.resize(dock.maximumWidth(), 700);
        QCoreApplication::processEvents();
        const int note = 3; // the maker note's section
        ASSERT_FALSE(dock.m_apSections[note]->isHidden());
        // The header is checked only by its prefix, so the rest of the title may follow the
        // interface language.
        EXPECT_TRUE(dock.m_apSections[note]->GetHeaderLabel()->text().startsWith(QStringLiteral("Canon ")));
        const QStringList shown = names(dock.m_apBrowsers[note]);
        const QString u = QLatin1String(unknown);
        // This mixes unnamed tags, both top-level and inside arrays, with named ones such as
        // CameraSettings:MacroMode and LensModel, which must keep their names.
        for (const QString& name : {u + QStringLiteral(" 0x0019"), u + QStringLiteral(" 0x4009"),
                                    QStringLiteral("CameraSettings:") + u + QStringLiteral(" 0x0006"),
                                    QStringLiteral("ShotInfo:") + u + QStringLiteral(" 0x000B"),
                                    QStringLiteral("CameraSettings:MacroMode"), QStringLiteral("LensModel")})
            EXPECT_TRUE(shown.contains(name)) << name.toStdString() << "\n" << shown.join('|').toStdString();
        for (const QString& name : shown)
            EXPECT_FALSE(numbered.match(name).hasMatch()) << name.toStdString();
        // The count of "<TR>" in the exposure's raw maker-note table must equal the number of
        // shown rows, so no tag is dropped. The count is case-sensitive and so matches only the
        // upper-case spelling.
        EXPECT_EQ(shown.size(), exposure.GetExif().value(4u).count(QStringLiteral("<TR>")));
        if (!dir.isEmpty()) {
            dock.m_apSections[note]->Collapse(true); // opened
            QCoreApplication::processEvents();
            dock.m_apSections[note]->grab().save(
                QStringLiteral("%1/exif_makernote_%2_%3.png").arg(dir, QLatin1String(locale)).arg(style));
        }

        // Numbers Exiv2 has a name for, in the directory and in the arrays it
        // reads as the library does; not in the focus points' array, which
        // Exiv2 reads as the picture's sizes, nor in another maker's note.
        auto row = [](const char* key) {
            // Each row has the given key, a value of 1 and a blank description.
            return QStringLiteral("<TR><TD width=\"125\">%1</TD><TD width=\"200\">1</TD><TD width=\"200\">&nbsp;</TD></TR>")
                .arg(QLatin1String(key));
        };
        // The same six rows go both to the main section and to the maker-note section, so the only
        // difference between the two results is the section's title and key.
        const QString table = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\">") +
                              row("Tag 0x0028") + row("CameraSettings:0x002E") + row("ShotInfo:0x0001") +
                              row("ProcessingInfo:0x0002") + row("AFInfo:0x0016") + row("Tag 0x0019") +
                              QStringLiteral("</table>");
        // The titles name a Canon maker note for key 4, which is the condition under which numbers
        // are given names.
        dock.ShowMetadata(QStringLiteral("IMG_1.jpg"),
                          {{1u, QStringLiteral("Exif - main info")}, {4u, QStringLiteral("Canon Makernote")}},
                          {{1u, table}, {4u, table}});
        QCoreApplication::processEvents();
        // In the maker note, numbers Exiv2 names become names. AFInfo:0x0016 and Tag 0x0019 stay
        // unknown.
        EXPECT_EQ(names(dock.m_apBrowsers[note]),
                  (QStringList{QStringLiteral("ImageUniqueID"), QStringLiteral("CameraSettings:SRAWQuality"),
                               QStringLiteral("ShotInfo:AutoISO"), QStringLiteral("ProcessingInfo:Sharpness"),
                               QStringLiteral("AFInfo:") + u + QStringLiteral(" 0x0016"), u + QStringLiteral(" 0x0019")}));
        // Under the main section, the very same rows keep every number unnamed, each marked in the
        // interface language.
        EXPECT_EQ(names(dock.m_apBrowsers[0]),
                  (QStringList{u + QStringLiteral(" 0x0028"), QStringLiteral("CameraSettings:") + u + QStringLiteral(" 0x002E"),
                               QStringLiteral("ShotInfo:") + u + QStringLiteral(" 0x0001"),
                               QStringLiteral("ProcessingInfo:") + u + QStringLiteral(" 0x0002"),
                               QStringLiteral("AFInfo:") + u + QStringLiteral(" 0x0016"), u + QStringLiteral(" 0x0019")}));
        RemoveTranslations();
    }
}

// ---- histogram dock ----------------------------------------------------------------

TEST_F(ToolDockTest, HistogramBoxesAndPictureReachTheMainWindow)
{
    HDRHistogramDockWidget dock(QStringLiteral("HDR-Histogramm"), m_pMain.get());
    connectLikeTheMainWindow(&dock, m_pMain.get());
    // c starts true, so the check below shows that Channels really sets it to false.
    bool l = false, r = false, g = false, b = false, c = true;
    dock.Channels(&l, &r, &g, &b, &c);
    EXPECT_TRUE(l && r && g && b);
    EXPECT_FALSE(c);
    // This is the picture size the histogram is drawn at.
    EXPECT_EQ(dock.PictureSize(), QSize(270, 160));
    EXPECT_EQ(dock.m_pRedCheckBox->text(), QStringLiteral("R"));

    // Unchecking the red box records exactly one updateHistogram and turns the red channel off.
    dock.m_pRedCheckBox->click();
    EXPECT_EQ(m_pMain->m_Calls, QStringList{QStringLiteral("updateHistogram")});
    dock.Channels(&l, &r, &g, &b, &c);
    EXPECT_FALSE(r);
    // Clicking the histogram picture records showHistogram, and closing the dock then records
    // histogramDockClosed, in that order.
    click(dock.m_pHistogramLabel);
    dock.close();
    EXPECT_EQ(m_pMain->m_Calls, QStringList({QStringLiteral("updateHistogram"), QStringLiteral("showHistogram"),
                                             QStringLiteral("histogramDockClosed")}));
}

// ---- information dock ----------------------------------------------------------------

TEST_F(ToolDockTest, InformationDockSizesAndRegistration)
{
    CAppWindowFactory factory;
    // The second argument tells the factory whether it is building the start page. dynamic_cast
    // returns null if the factory gives back another type.
    auto* info = dynamic_cast<HDRInfoDockWidget*>(factory.CreateInfoDock(m_pMain.get(), false));
    auto* start = dynamic_cast<HDRInfoDockWidget*>(factory.CreateInfoDock(m_pMain.get(), true));
    ASSERT_TRUE(info && start);
    connectLikeTheMainWindow(info, m_pMain.get());
    start->SetIsTitleScreen(true); // the main window marks its start page
    // The global pointer and the seam both refer to the ordinary dock, not to the start page
    // created after it.
    EXPECT_EQ(g_pInfoDockWidget, info);
    EXPECT_EQ(ToolkitSeams::InfoDock(), static_cast<IInfoDock*>(info));
    EXPECT_TRUE(start->IsTitleScreen());
    EXPECT_FALSE(info->IsTitleScreen());

    // The text is stored as HTML, and the browser shows it as plain text, "Hilfe".
    info->UpdateText(QStringLiteral("<b>Hilfe</b>"));
    EXPECT_EQ(info->m_strText, QStringLiteral("<b>Hilfe</b>"));
    EXPECT_EQ(ToolkitSeams::InfoDock()->StoredText(), QStringLiteral("<b>Hilfe</b>"));
    EXPECT_EQ(info->m_pBrowser->toPlainText(), QStringLiteral("Hilfe"));
    // A 1 by 1 size hint leaves the dock area to set its size.
    EXPECT_EQ(info->sizeHint(), QSize(1, 1));

    m_pMain->addDockWidget(Qt::BottomDockWidgetArea, info);
    m_pMain->resize(1000, 800);
    m_pMain->show();
    // The dock is hidden and shown again so that the sizes below are read after a fresh show.
    info->EnableFixedSize(true);
    info->hide();
    info->show();
    // Docked at the bottom with fixed size on, the height is pinned at 193 from both sides.
    EXPECT_EQ(info->minimumHeight(), 193);
    EXPECT_EQ(info->maximumHeight(), 193);

    // Floating, the dock gets a least size of 312 by 200 instead of a fixed height.
    info->setFloating(true);
    info->hide();
    info->show();
    EXPECT_EQ(info->minimumWidth(), 312);
    EXPECT_EQ(info->minimumHeight(), 200);

    // Turning the fixed size off drops the least size to 1 by 1 and the most size to unbounded.
    info->EnableFixedSize(false);
    EXPECT_EQ(info->minimumSize(), QSize(1, 1));
    // The content and browser follow the dock's size.
    info->resize(400, 250);
    // sendPostedEvents delivers the pending resize events, so the sizes below are the laid-out
    // ones.
    QCoreApplication::sendPostedEvents();
    // A 400 by 250 dock gives content 10 narrower and 30 lower, 390 by 220. The browser is another
    // 10 narrower, 380 by 220.
    EXPECT_EQ(info->GetContentWidget()->size(), QSize(390, 220));
    EXPECT_EQ(info->m_pBrowser->size(), QSize(380, 220));
    EXPECT_EQ(info->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // Closing the dock records infoDockClosed through the close-signal connection made above.
    info->close();
    EXPECT_EQ(m_pMain->m_Calls, QStringList{QStringLiteral("infoDockClosed")});
    // Deleting the dock clears both the global pointer and the seam, so neither is left pointing
    // at a destroyed widget.
    delete info;
    EXPECT_EQ(g_pInfoDockWidget, nullptr);
    EXPECT_EQ(ToolkitSeams::InfoDock(), nullptr);
}

// ---- exposure dock -------------------------------------------------------------------

class ExposureDockTest : public ToolDockTest {
protected:
    void SetUp() override
    {
        ToolDockTest::SetUp();
        m_pSeries = std::make_unique<CExposureSeries>();
        // The dock is parented to the fake main window and takes this text as its title.
        m_pDock = std::make_unique<HDRExposureDockWidget>(QStringLiteral("Belichtungsreihe"), m_pMain.get());
        // The main window's links to the dock.
        FakeMainWindow* main = m_pMain.get();
        // bind_front fixes the fake main window as the object, so each callable takes only the
        // exposure and, where there is one, the value. The same pattern wires all six links.
        m_pDock->ConnectActivateExposure(main, std::bind_front(&FakeMainWindow::activateExposure, main));
        m_pDock->ConnectDeleteExposure(main, std::bind_front(&FakeMainWindow::deleteExposure, main));
        m_pDock->ConnectDisplayExposureColour(main, std::bind_front(&FakeMainWindow::displayExposureColour, main));
        m_pDock->ConnectDisplayExposureWeightmap(main,
                                                 std::bind_front(&FakeMainWindow::displayExposureWeightmap, main));
        m_pDock->ConnectGlobalWeightChanged(main, std::bind_front(&FakeMainWindow::globalWeightChanged, main));
        m_pDock->ConnectSynExposureValueChanged(main, std::bind_front(&FakeMainWindow::synExposureValueChanged, main));
    }
    // The dock goes first, then the series, then the main window in the base TearDown, so the dock
    // is gone before the exposures it was showing.
    void TearDown() override
    {
        m_pDock.reset();
        m_pSeries.reset();
        ToolDockTest::TearDown();
    }
    // Appends one exposure with weight 0.25 and exposure value 0.75, named after its index in the
    // series, so the first one added is IMG_0.jpg.
    CExposure* add(bool master, bool active)
    {
        auto* exposure = new CExposure();
        exposure->m_strFileName = QStringLiteral("IMG_%1.jpg").arg(m_pSeries->m_vExposures.size());
        exposure->m_bMaster = master;
        exposure->m_bActive = active;
        exposure->m_fGlobalWeight = 0.25f;
        exposure->m_fExposureValue = 0.75f;
        m_pSeries->m_vExposures.append(exposure);
        return exposure;
    }
    // This is the panel that shows a single exposure of the series.
    HDRExposureGroupBox* panel() const { return m_pDock->m_pExposureGroupBox; }

    std::unique_ptr<CExposureSeries> m_pSeries;
    std::unique_ptr<HDRExposureDockWidget> m_pDock;
};

TEST_F(ExposureDockTest, PanelShowsTheMasterAndKeepsTheLastActiveExposure)
{
    // A new dock starts at preset 1, before any project is loaded.
    EXPECT_EQ(m_pDock->PresetIndex(), 1);
    CExposure* master = add(true, true);
    // One master exposure, which is also active, is enough for the panel to show it.
    m_pDock->UpdateDisplay(m_pSeries.get(), false);
    EXPECT_EQ(m_pDock->m_iShownExposures, 1);
    EXPECT_FALSE(panel()->isHidden());
    EXPECT_EQ(panel()->title(), QStringLiteral("IMG_0.jpg"));
    EXPECT_TRUE(panel()->isChecked());
    // The master shows its label and offers no delete button; the spacer is hidden as well.
    EXPECT_FALSE(panel()->m_pMasterLabel->isHidden());
    EXPECT_TRUE(panel()->m_pDeleteButton->isHidden());
    EXPECT_TRUE(panel()->m_pSpacer->isHidden());
    // Setting the sliders from the exposure emits nothing.
    EXPECT_FLOAT_EQ(panel()->m_pGlobalWeightSlider->GetValueF(), 0.25f);
    EXPECT_FLOAT_EQ(panel()->m_pExposureValueSlider->GetValueF(), 0.75f);
    EXPECT_TRUE(m_pMain->m_Calls.isEmpty());

    // The only active exposure cannot be switched off.
    panel()->activateClicked(false);
    EXPECT_TRUE(panel()->isChecked());
    EXPECT_TRUE(m_pMain->m_Calls.isEmpty());
    EXPECT_EQ(panel()->Exposure(), master);
}

TEST_F(ExposureDockTest, UserActionsReachTheMainWindow)
{
    // The non-master exposure is added first. With it on the panel, as the checks below show, the
    // delete button is offered and the master label is hidden.
    add(false, true);
    add(true, true);
    m_pDock->UpdateDisplay(m_pSeries.get(), false);
    EXPECT_FALSE(panel()->m_pDeleteButton->isHidden());
    EXPECT_TRUE(panel()->m_pMasterLabel->isHidden());

    // Switching the exposure off records "activate 0" and disables delete. Switching it back on
    // records "activate 1" before the click on delete.
    panel()->activateClicked(false);
    EXPECT_FALSE(panel()->m_pDeleteButton->isEnabled());
    panel()->activateClicked(true);
    panel()->m_pDeleteButton->click();

    // Clicking the picture twice: checked, then unchecked, a signal each time.
    m_pDock->setFloating(true);
    m_pDock->show();
    QApplication::processEvents();
    // Each click on the picture toggles its checked state and records "colour", so two clicks
    // record it twice.
    click(panel()->m_pPictureLabel);
    EXPECT_TRUE(panel()->m_pPictureLabel->m_bChecked);
    click(panel()->m_pPictureLabel);
    EXPECT_FALSE(panel()->m_pPictureLabel->m_bChecked);
    // Checking the weightmap records "weightmap" and unchecks the picture.
    click(panel()->m_pWeightmapLabel);
    EXPECT_TRUE(panel()->m_pWeightmapLabel->m_bChecked);
    EXPECT_FALSE(panel()->m_pPictureLabel->m_bChecked);

    // The sliders are set and then made to emit, so that only the emitted values reach the main
    // window. The weight slider at 80 arrives as 0.8; the exposure slider at -100 arrives as 0.
    panel()->m_pGlobalWeightSlider->SetValueInt(80);
    panel()->m_pGlobalWeightSlider->EmitValueUpdated();
    panel()->m_pExposureValueSlider->SetValueInt(-100);
    panel()->m_pExposureValueSlider->EmitValueUpdated();
    EXPECT_EQ(m_pMain->m_Calls,
              QStringList({QStringLiteral("activate 0"), QStringLiteral("activate 1"), QStringLiteral("delete"),
                           QStringLiteral("colour"), QStringLiteral("colour"), QStringLiteral("weightmap"),
                           QStringLiteral("weight 0.8"), QStringLiteral("ev 0")}));
}

TEST_F(ExposureDockTest, EmptySeriesAndProjects)
{
    add(true, true);
    m_pDock->UpdateDisplay(m_pSeries.get(), false);
    CExposureSeries empty;
    m_pDock->UpdateDisplay(&empty, true); // refresh with nothing: no change
    EXPECT_FALSE(panel()->isHidden());
    // A null series hides the panel and leaves it with no exposure.
    m_pDock->UpdateDisplay(nullptr, false);
    EXPECT_TRUE(panel()->isHidden());
    EXPECT_EQ(panel()->Exposure(), nullptr);
    // Clearing the highlight leaves the title as the dock was built with.
    m_pDock->SetHighlighted(false);
    EXPECT_EQ(m_pDock->windowTitle(), QStringLiteral("Belichtungsreihe"));
    panel()->labelClicked(); // nothing shown: nothing happens
    EXPECT_TRUE(m_pMain->m_Calls.isEmpty());

    // The temporary directory and its ini file are removed when the test ends.
    QTemporaryDir dir;
    QSettings project(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    // Loading from a file with no preset entry succeeds and selects index 0.
    EXPECT_TRUE(m_pDock->LoadProject(project, dir.path()));
    EXPECT_EQ(m_pDock->PresetIndex(), 0);
    m_pDock->ResetPresetToIndex(3);
    // Saving writes the chosen preset under ExposureDock/Preset, so the reload after changing to 1
    // brings back 3.
    EXPECT_TRUE(m_pDock->SaveProject(project, dir.path()));
    EXPECT_EQ(project.value(QStringLiteral("ExposureDock/Preset")).toInt(), 3);
    m_pDock->ResetPresetToIndex(1);
    EXPECT_TRUE(m_pDock->LoadProject(project, dir.path()));
    EXPECT_EQ(m_pDock->PresetIndex(), 3);

    // A stored entry outside the list (a damaged file) is clamped into it, as
    // the operator dock does, instead of leaving the list without a selection.
    const struct {
        QVariant stored;
        int expected;
    } stored[] = {{-1, 0}, {5, 4}, {2147483647, 4}, {QStringLiteral("x"), 0}};
    for (const auto& c : stored) {
        project.setValue(QStringLiteral("ExposureDock/Preset"), c.stored);
        EXPECT_TRUE(m_pDock->LoadProject(project, dir.path()));
        EXPECT_EQ(m_pDock->PresetIndex(), c.expected) << c.stored.toString().toStdString();
    }
}

// ---- about box -----------------------------------------------------------------------

TEST_F(ToolDockTest, AboutTextGetsTheHomepageAddress)
{
    // The header starts with an H4 tag and ends with the version text, whatever the home address
    // is.
    const QString header = HDRAboutWindow::VersionText(QString(), QStringLiteral("x"));
    EXPECT_TRUE(header.startsWith(QStringLiteral("<H4>")));
    EXPECT_TRUE(header.endsWith(QStringLiteral(" - V1.14.02132 - ")));
    struct SCase {
        const char* szText;
        const char* szHome;
        const char* szExpected;
    };
    // Both spellings of the placeholder are replaced, a text without it stays as it is, and an
    // empty home address simply removes it.
    const SCase cases[] = {
        {"a CODE_HOMEPAGEURL b code_homepageurl", "lumivex.invalid/", "a lumivex.invalid/ b lumivex.invalid/"},
        {"no placeholder", "lumivex.invalid/", "no placeholder"},
        {"see http://CODE_HOMEPAGEURL", "", "see http://"},
    };
    // Every result is the header followed by the text with the placeholder replaced.
    for (const SCase& c : cases)
        EXPECT_EQ(HDRAboutWindow::VersionText(QLatin1String(c.szText), QLatin1String(c.szHome)),
                  header + QLatin1String(c.szExpected));
}

TEST_F(ToolDockTest, AboutPanesScrollAndLinksOpenOutsideTheBox)
{
    HDRAboutWindow about(nullptr, QStringLiteral("lumivex.invalid/"));
    about.show();
    // The size is saved so that filling a pane afterwards can be shown not to grow the window.
    const QSize size = about.size();
    QString credits;
    // Sixty lines of credits are more than the 120-pixel pane can show.
    for (int i = 0; i < 60; ++i)
        credits += QStringLiteral("Library %1<br/>").arg(i);
    about.m_apBrowsers[1]->setHtml(credits);
    QApplication::processEvents();
    // The pane keeps its 120-pixel height and scrolls instead, leaving the window's size
    // unchanged.
    EXPECT_EQ(about.m_apBrowsers[1]->height(), 120);
    EXPECT_GT(about.m_apBrowsers[1]->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(about.size(), size);

    UrlRecorder recorder;
    // https links now go to the recorder's open slot instead of to the system's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QTextBrowser* browser = about.m_apBrowsers[2];
    browser->setHtml(QStringLiteral("<a href=\"https://lumivex.invalid/licence\">LICENCE LICENCE</a>"));
    QApplication::processEvents();
    QTextCursor cursor(browser->document());
    // Position 2 lies inside the link text, so the centre of its cursor rectangle is a point on
    // the link.
    cursor.setPosition(2);
    const QPoint at = browser->cursorRect(cursor).center();
    click(browser->viewport(), at);
    // The handler is removed right after the click, because the recorder lives only in this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(recorder.m_Urls, QList<QUrl>{QUrl(QStringLiteral("https://lumivex.invalid/licence"))});
    // The box stays open after the link opens, and the OK button then hides it.
    EXPECT_TRUE(about.isVisible());
    about.m_pOkButton->click();
    EXPECT_FALSE(about.isVisible());
}

} // namespace

#include "test_tooldocks.moc"
