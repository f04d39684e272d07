#include "ui/tools/hdrexifdockwidget.h"

#include "document/loader/makernotenames.h"
#include "document/series/exposure.h"
#include "ui/toolkit/hdrcollapsible.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>

namespace {
constexpr int kSectionWidth = 580;
// The floating window at its widest: the sections at their full width.
constexpr int kFloatingMaximumWidth = kSectionWidth + 40;
constexpr int kCollapsedHeight = 50;
int OpenSectionHeight(int lines) { return 15 * lines + 65; }

// The lines of a shown table beyond one per row: a name wrapped between its
// words, a long value or description (0 until the table is laid out).
int ExtraLines(const QTextDocument* document)
{
    int extra = 0;
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        const auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        for (int r = 0; r < table->rows(); ++r) {
            int most = 1;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextLayout* layout = table->cellAt(r, c).firstCursorPosition().block().layout();
                if (layout)
                    most = std::max(most, layout->lineCount());
            }
            extra += most - 1;
        }
    }
    return extra;
}

constexpr const char* kContext = "HDRExifDockwidget";

// The section titles the document gives, the names of the metadata models;
// a maker note's title is the camera make followed by " Makernote".
const char* const kTitles[] = {
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Comments"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Exif - main info"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Exif - advanced info"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Exif GPS"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Exif interoperability"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "IPTC/NAA"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "GEOTIFF"),
};
const char kMakernote[] = QT_TRANSLATE_NOOP("HDRExifDockwidget", "Makernote");
// A tag neither the image library nor Exiv2 has a name for, by its number.
const char kUnknownTag[] = QT_TRANSLATE_NOOP("HDRExifDockwidget", "Unbekannt %1");

// The texts the image library prints for the values of enumerated tags
// (orientation, units, exposure program, metering, light source, flash,
// colour space, sensor, scene, white balance and the like).
const char* const kValues[] = {
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "top, left side"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "top, right side"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "bottom, right side"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "bottom, left side"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "left side, top"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "right side, top"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "right side, bottom"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "left side, bottom"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "(No unit)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "inches"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "centimeters"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Center of pixel array"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Datum point"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Undefined"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Unknown"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "(Not defined)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "(Other)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Manual control"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Program normal"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Aperture priority"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Shutter priority"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Program creative (slow program)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Program action (high-speed program)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Portrait mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Landscape mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Average"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Center weighted average"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Spot"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Multi-spot"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Multi-segment"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Partial"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Daylight"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Fluorescent"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Tungsten (incandescent light)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Fine weather"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Cloudy weather"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Shade"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Daylight fluorescent (D 5700 - 7100K)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Day white fluorescent (N 4600 - 5400K)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Cool white fluorescent (W 3900 - 4500K)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "White fluorescent (WW 3200 - 3700K)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Standard light A"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Standard light B"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Standard light C"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "ISO studio tungsten"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash did not fire"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Strobe return light not detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Strobe return light detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, compulsory flash mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, compulsory flash mode, return light not detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, compulsory flash mode, return light detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash did not fire, compulsory flash mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash did not fire, auto mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, auto mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, auto mode, return light not detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, auto mode, return light detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "No flash function"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, red-eye reduction mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, red-eye reduction mode, return light not detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, red-eye reduction mode, return light detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, compulsory flash mode, red-eye reduction mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget",
                      "Flash fired, compulsory flash mode, red-eye reduction mode, return light not detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget",
                      "Flash fired, compulsory flash mode, red-eye reduction mode, return light detected"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, auto mode, red-eye reduction mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, auto mode, return light not detected, red-eye reduction mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Flash fired, auto mode, return light detected, red-eye reduction mode"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Uncalibrated"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "One-chip color area sensor"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Two-chip color area sensor"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Three-chip color area sensor"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Color sequential area sensor"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Trilinear sensor"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Color sequential linear sensor"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Digital Still Camera (DSC)"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Directly photographed image"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Normal process"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Custom process"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Auto exposure"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Manual exposure"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Auto bracket"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Auto white balance"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Manual white balance"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Standard"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Landscape"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Portrait"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Night scene"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "None"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Low gain up"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "High gain up"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Low gain down"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "High gain down"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Normal"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Soft"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Hard"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Low saturation"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "High saturation"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Macro"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Close view"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Distant view"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Infinity"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "Distance unknown"),
};
// Units the library prints after a number ("1/125 sec", "2.500 meters").
const char* const kUnits[] = {
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "sec"),
    QT_TRANSLATE_NOOP("HDRExifDockwidget", "meters"),
};

QString Translated(const char* text) { return QCoreApplication::translate(kContext, text); }

QString SectionTitle(const QString& title)
{
    for (const char* known : kTitles)
        if (title == QLatin1String(known))
            return Translated(known);
    const QString suffix = QLatin1Char(' ') + QLatin1String(kMakernote);
    if (title == QLatin1String(kMakernote))
        return Translated(kMakernote);
    if (title.endsWith(suffix))
        return title.left(title.size() - suffix.size()) + QLatin1Char(' ') + Translated(kMakernote);
    return title;
}

// A value as the library printed it, in the interface's language: known
// value texts, and the unit after a number; texts from the file stay.
QString ValueText(const QString& value)
{
    static const QSet<QString> known = [] {
        QSet<QString> set;
        for (const char* text : kValues)
            set.insert(QLatin1String(text));
        return set;
    }();
    if (known.contains(value))
        return Translated(value.toLatin1().constData());
    const int space = value.lastIndexOf(QLatin1Char(' '));
    if (space > 0 && value.at(space - 1).isDigit()) {
        const QString unit = value.mid(space + 1);
        for (const char* u : kUnits)
            if (unit == QLatin1String(u))
                return value.left(space + 1) + Translated(u);
    }
    return value;
}

// The camera make a section shows the maker note of ("Canon" of "Canon
// Makernote"); empty for every other section.
QString MakerOf(const QString& title)
{
    const QString suffix = QLatin1Char(' ') + QLatin1String(kMakernote);
    return title.endsWith(suffix) ? title.left(title.size() - suffix.size()) : QString();
}

// A tag's name as the section shows it. The image library names a tag it
// does not know by its number ("Tag 0x0019", in a maker note's array
// "CameraSettings:0x0006"): Exiv2's name where it has one, else the number
// called unknown in the interface's language.
QString ShownName(const QString& name, const QString& maker)
{
    static const QRegularExpression numbered(QStringLiteral("^(?:Tag |([A-Za-z]+):)(0x[0-9A-Fa-f]{1,4})$"));
    const QRegularExpressionMatch m = numbered.match(name);
    if (!m.hasMatch())
        return name;
    if (!maker.isEmpty()) {
        const QString known = MakerNoteTagName(maker, m.captured(1), uint16_t(m.captured(2).mid(2).toUInt(nullptr, 16)));
        if (!known.isEmpty())
            return known;
    }
    const QString unknown = Translated(kUnknownTag).arg(m.captured(2));
    return m.captured(1).isEmpty() ? unknown : m.captured(1) + QLatin1Char(':') + unknown;
}

QString Unescaped(QString html)
{
    html.replace(QLatin1String("&lt;"), QLatin1String("<"));
    html.replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&quot;"), QLatin1String("\""));
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html;
}

// A tag name such as "ComponentsConfiguration" or "GPSLatitudeRef" with a
// zero-width space between its words ("Components", "Configuration"), so
// that a narrow column breaks it there and nowhere else.
QString BreakableName(const QString& name)
{
    QString out;
    out.reserve(name.size() + 8);
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (i > 0 && c.isUpper()) {
            const QChar before = name.at(i - 1);
            const bool next = i + 1 < name.size() && name.at(i + 1).isLower();
            if (before.isLower() || before.isDigit() || (before.isUpper() && next))
                out += QChar(0x200B);
        }
        out += c;
    }
    return out;
}

// The document's table with the value texts translated and the tag names
// breakable between their words. Narrow (the dock at its docked width) the
// table fills the section in two columns, name and value, and leaves the
// descriptions out: a third column would be cut, and its wrapped lines made
// rows higher than anything in sight.
QString PresentedTable(const QString& table, bool narrow, const QString& maker)
{
    static const QRegularExpression row(QStringLiteral(
        "<TR><TD width=\"125\">([^<]*)</TD><TD width=\"200\">([^<]*)</TD>(<TD width=\"200\">[^<]*</TD></TR>)?"));
    QString out;
    out.reserve(table.size() + table.size() / 8);
    qsizetype last = 0;
    for (auto it = row.globalMatch(table); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(table).mid(last, m.capturedStart() - last);
        const QString name = BreakableName(ShownName(Unescaped(m.captured(1)), maker).toHtmlEscaped());
        const QString value = ValueText(Unescaped(m.captured(2))).toHtmlEscaped();
        if (narrow && m.capturedLength(3) > 0)
            out += QStringLiteral("<TR><TD width=\"40%\">%1</TD><TD width=\"60%\">%2</TD></TR>").arg(name, value);
        else
            out += QStringLiteral("<TR><TD width=\"125\">%1</TD><TD width=\"200\">%2</TD>").arg(name, value) +
                   m.captured(3);
        last = m.capturedEnd();
    }
    out += QStringView(table).mid(last);
    if (narrow)
        out.replace(QStringLiteral("<table "), QStringLiteral("<table width=\"100%\" "));
    return out;
}
} // namespace

HDRExifDockwidget::HDRExifDockwidget(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : HDRDockWidget(title, parent, flags)
{
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setMinimumSize(312, 312);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    m_pContentLayout->setContentsMargins(1, 1, 1, 1);
    m_pContentLayout->setSpacing(1);
    m_pContentLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    for (int k = 0; k < kSections; ++k) {
        m_apSections[k] = new HDRCollapsible(this);
        m_pContentLayout->addWidget(m_apSections[k]);
        m_apSections[k]->setStyleSheet(QStringLiteral("padding-top: 0px;"));
        m_apBrowsers[k] = new QTextBrowser(m_apSections[k]);
        m_apBrowsers[k]->setStyleSheet(QStringLiteral("padding-top: 6px;"));
        m_apBrowsers[k]->setReadOnly(true);
        // The section's height is measured for all rows: no scroll bar of its own.
        m_apBrowsers[k]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_apBrowsers[k]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_apBrowsers[k]->document()->setDocumentMargin(2);
        // Names break between their words (see PresentedTable); a value
        // without a space wider than its column breaks anywhere rather than
        // run out of sight.
        m_apBrowsers[k]->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_apSections[k]->AddWidget(m_apBrowsers[k], true, true);
        // A table laid out anew (shown, or at another width) may take more
        // lines than rows: the section grows with it.
        connect(m_apBrowsers[k]->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &HDRExifDockwidget::resizeContent);
        m_apSections[k]->Collapse(k < 2);
        m_apSections[k]->hide(); // until metadata is shown
    }
    for (HDRCollapsible* section : m_apSections)
        connect(section, &HDRCollapsible::collapse, this, &HDRExifDockwidget::resizeContent);

    QLabel* bottom = new QLabel(m_pContentWidget);
    bottom->setFixedHeight(10);
    m_pContentLayout->addWidget(bottom);

    ShowDefaultCategories();
}

void HDRExifDockwidget::ShowDefaultCategories()
{
    for (int k = 0; k < kSections; ++k) {
        const bool blocked = m_apSections[k]->blockSignals(true);
        m_apSections[k]->Collapse(k < 2);
        m_apSections[k]->blockSignals(blocked);
    }
}

void HDRExifDockwidget::UpdateExif(CExposure* exposure)
{
    if (!exposure) {
        ShowMetadata(QString(), {}, {});
        m_bShowsMetadata = false;
        setWindowTitle(m_strTitle);
        return;
    }
    const QMap<unsigned int, QString>& tables = exposure->GetExif();
    ShowMetadata(exposure->m_strFileName, exposure->GetExifTitles(), tables);
}

void HDRExifDockwidget::ShowMetadata(const QString& fileName, const QMap<unsigned int, QString>& headers,
                                     const QMap<unsigned int, QString>& tables)
{
    setWindowTitle(fileName + QStringLiteral(": ") + m_strTitle);
    m_bShowsMetadata = true;
    for (int k = 0; k < kSections; ++k) {
        const unsigned int key = unsigned(k + 1);
        if (!headers.contains(key)) {
            m_aiRowCounts[k] = 0;
            m_astrTables[k].clear();
            m_apBrowsers[k]->clear();
            m_apSections[k]->hide();
            continue;
        }
        const QString table = tables.value(key);
        m_apSections[k]->SetHeader(SectionTitle(headers.value(key)));
        // A section that shows this table already keeps its laid-out text
        // (the same photograph shown again: a restore, the return to the
        // presets).
        if (m_apSections[k]->isHidden() || m_astrTables[k] != table) {
            m_astrTables[k] = table;
            m_astrMakers[k] = MakerOf(headers.value(key));
            m_apBrowsers[k]->setHtml(PresentedTable(table, m_bNarrow, m_astrMakers[k]));
        }
        m_aiRowCounts[k] = int(table.count(QStringLiteral("<tr>"), Qt::CaseInsensitive));
        m_apSections[k]->show();
    }
    resizeContent();
}

bool HDRExifDockwidget::Docked() const { return isVisible() && !isFloating(); }

bool HDRExifDockwidget::NarrowTables() const { return Docked() || FittedSectionWidth() < kSectionWidth; }

int HDRExifDockwidget::FittedSectionWidth() const
{
    // The scroll area's width less its frame, room for its vertical scroll
    // bar (shown or not, so the width does not change with it) and the
    // content layout's margins.
    const int bar = m_pScrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pScrollArea);
    return std::max(100, m_pScrollArea->width() - 2 * m_pScrollArea->frameWidth() - bar - 2);
}

void HDRExifDockwidget::resizeContent()
{
    if (!m_bShowsMetadata || m_bResizing)
        return;
    m_bResizing = true;
    const auto done = qScopeGuard([this] { m_bResizing = false; });
    const bool narrow = NarrowTables();
    if (narrow != m_bNarrow) {
        m_bNarrow = narrow;
        for (int k = 0; k < kSections; ++k)
            if (!m_apSections[k]->isHidden())
                m_apBrowsers[k]->setHtml(PresentedTable(m_astrTables[k], narrow, m_astrMakers[k]));
    }
    const int width = narrow ? FittedSectionWidth() : kSectionWidth;
    int sum = 0;
    for (int k = 0; k < kSections; ++k) {
        HDRCollapsible* section = m_apSections[k];
        if (section->isHidden())
            continue;
        section->setFixedWidth(width);
        // Laid out at its width, the table may take more lines than rows.
        const int height = section->IsOpened()
                               ? OpenSectionHeight(m_aiRowCounts[k] + ExtraLines(m_apBrowsers[k]->document()))
                               : kCollapsedHeight;
        section->setFixedHeight(height);
        sum += height;
    }
    m_pContentWidget->setFixedWidth(narrow ? width + 2 : kSectionWidth + 20);
    m_pContentWidget->setFixedHeight(sum + 50);
    // Docked, the dock keeps its fixed width.
    if (!Docked())
        setMaximumWidth(kFloatingMaximumWidth);
}

void HDRExifDockwidget::closeEvent(QCloseEvent* event)
{
    emit closeClicked();
    HDRDockWidget::closeEvent(event);
}

void HDRExifDockwidget::showEvent(QShowEvent* event)
{
    HDRDockWidget::showEvent(event);
    resizeContent();
    if (!isVisible())
        return;
    if (isFloating()) {
        setMinimumWidth(312);
        setMaximumWidth(kFloatingMaximumWidth);
    } else {
        setFixedWidth(312);
    }
}

void HDRExifDockwidget::resizeEvent(QResizeEvent* event)
{
    HDRDockWidget::resizeEvent(event);
    // Docked or undocked, or the dock's width settled: the tables follow.
    resizeContent();
}
