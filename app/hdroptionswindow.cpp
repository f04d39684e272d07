/*
 * Edits the program's options in a dialog with two tab pages, program and calculation, each
 * wrapped in a page scroller so it fits a low screen. Control values reach the engine through the
 * MP_UI_* setters, some as soon as a control moves and the rest in applyClicked, which also writes
 * all values to options.ini in one pass. FromSettings reads that file back into the controls, and
 * cancel or reject use it to throw edits away. The constructor needs this order: build the pages,
 * apply the defaults, create the file if it is missing, read it, then apply. Most handlers end in
 * anythingChanged, which enables the apply button.
 */
#include "app/hdroptionswindow.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/dialogfolder.h"

#include "engine/MP_calc.h"
#include "engine/core/luminance.h"
#include "engine/draw/painters.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/options/options.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/styleengine.h"
#include "ui/toolkit/toolkitseams.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPushButton>
#include <QSettings>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {


// Keys for the four folder entries, in the order of m_pPathEdit and of the labels in
// BuildProgramPage.
const char* const kPathKeys[4] = {"paths/projects", "paths/series", "paths/single", "paths/results"};
// Keys for the four program entries, indexed like m_pExternalEdit and the check boxes.
// FromSettings always reads entry 0 but reads entries 1 to 3 only when their key exists, so a
// factory program survives a file that lacks its key.
const char* const kExternalKeys[4] = {"external/editor", "external/editor_cs6", "external/editor_lr4",
                                      "external/editor_ele11"};
// Factory programs: entry 1 opens the result with the desktop's default program.
const char* const kFactoryExternals[4] = {"", "xdg-open", "", ""};
const float kSampleRates[4] = {0.5f, 0.8f, 1.2f, 1.9f};

// Display names in the same order as COptions::LOCALES. QT_TRANSLATE_NOOP only marks them for
// translation; tr() translates them where they are used. Entry 1 is also the fallback when no
// locale is available.
const char* const LOCALE_NAMES[COptions::kLocaleCount] = {
    QT_TRANSLATE_NOOP("HDROptionsWindow", "Deutsch"),  QT_TRANSLATE_NOOP("HDROptionsWindow", "English GB"),
    QT_TRANSLATE_NOOP("HDROptionsWindow", "English US"), QT_TRANSLATE_NOOP("HDROptionsWindow", "French"),
    QT_TRANSLATE_NOOP("HDROptionsWindow", "Italian"),  QT_TRANSLATE_NOOP("HDROptionsWindow", "Espanol")};

// A float or double option of the file; absent when the key is missing or the
// value is not a finite number.
bool readNumber(const QSettings& ini, const char* key, double* out)
{
    // The key is checked before the value is read, so a missing key returns false and leaves *out
    // as the caller set it.
    const QString name = QLatin1String(key);
    if (!ini.contains(name))
        return false;
    bool ok = false;
    // Text that does not parse gives ok == false. Infinite or NaN results are refused as well, so
    // a spin box or slider never receives them.
    const double v = ini.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Same contract as readNumber: false leaves *out untouched, so callers preset a default first
// (FromSettings starts index at 0).
bool readInt(const QSettings& ini, const char* key, int* out)
{
    const QString name = QLatin1String(key);
    if (!ini.contains(name))
        return false;
    bool ok = false;
    // Text that is not an integer makes ok false and the key counts as absent.
    const int v = ini.value(name).toInt(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

// Floats are stored as text, the shortest that reads back to the same float.
QString floatText(float value)
{
    // std::to_chars writes no terminating zero, so the length comes from result.ptr. It always
    // uses a '.' decimal point, whatever the C locale. For example, 0.2f is written as "0.2"
    // rather than a longer expansion, and 32 chars are ample for any float.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return QString::fromLatin1(text, result.ptr - text);
}

// A fixed width keeps the controls after the labels lined up from row to row of a group.
QLabel* fixedLabel(const QString& text, int width, QWidget* parent)
{
    QLabel* label = new QLabel(text, parent);
    label->setFixedWidth(width);
    return label;
}

// The path and program groups: rows 2 px apart, controls 10 px apart.
QVBoxLayout* rowsLayout(QGroupBox* group)
{
    QVBoxLayout* rows = new QVBoxLayout(group);
    rows->setSpacing(2);
    return rows;
}

QDoubleSpinBox* spinBox(double lo, double hi, int decimals, const QString& suffix, QWidget* parent)
{
    // Every spin box gets a step of 0.1 and no context menu. The undo spin box overrides the step
    // with 1 after creation.
    QDoubleSpinBox* box = new QDoubleSpinBox(parent);
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    box->setSingleStep(0.1);
    box->setAccelerated(true);
    box->setSuffix(suffix);
    box->setContextMenuPolicy(Qt::NoContextMenu);
    return box;
}

HDRSlider* weightSlider(QWidget* parent, const QString& name, const char* groove, const QString& tooltip)
{
    // Weight slider running 0 to 100 % with its centre at 50. The luminance code treats the three
    // sliders' GetValueF values as weights that add up to 1.
    HDRSlider* s = new HDRSlider(parent, name, QString(), QString(), QStringLiteral("%"), 0, 100, 5, 1, true,
                                 QLatin1String(groove), false);
    s->SetCenterValueInt(50);
    s->setFixedWidth(320);
    s->setToolTip(_gui::HtmlToolTip(tooltip));
    return s;
}

// A tab page in a frameless scroll area that is as large as the page unless
// its height is limited; then it scrolls the page vertically.
class CPageScroller : public QScrollArea {
public:
    // The scroll bars start switched off and widget resizing is off, so the page keeps its own
    // fixed size. Transparent backgrounds let the page look as if it were placed straight in the
    // tab.
    CPageScroller(QWidget* page, QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        setWidget(page);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
        viewport()->setAutoFillBackground(false);
        page->setAutoFillBackground(false);
    }
    // A negative limit is clamped to 0. The vertical bar appears only when the page is taller than
    // the limit. updateGeometry makes the enclosing layout ask for sizeHint again.
    void SetHeightLimit(int limit)
    {
        m_iHeightLimit = std::max(limit, 0);
        setVerticalScrollBarPolicy(widget()->sizeHint().height() > m_iHeightLimit ? Qt::ScrollBarAsNeeded
                                                                                 : Qt::ScrollBarAlwaysOff);
        updateGeometry();
    }
    // When the height is cut, the width grows by the scroll bar's width so the bar does not cover
    // the page's fixed width. Example: a 798×900 page with a limit of 700 gives (798 + bar
    // width)×700.
    QSize sizeHint() const override
    {
        QSize size = widget()->sizeHint();
        if (size.height() > m_iHeightLimit) {
            size.setHeight(m_iHeightLimit);
            size.rwidth() += verticalScrollBar()->sizeHint().width();
        }
        return size;
    }
    // The layout is not allowed to shrink the scroller below its hint, or the page's fixed width
    // would be cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    // QWIDGETSIZE_MAX means no limit, so sizeHint returns the page's own size.
    int m_iHeightLimit = QWIDGETSIZE_MAX;
};

} // namespace

// ---- construction -------------------------------------------------------------

HDROptionsWindow::HDROptionsWindow(QWidget* parent) : HDRInfoDialog(parent)
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("properties"), QIcon()));
    setWindowTitle(tr("Einstellungen"));

    QVBoxLayout* content = new QVBoxLayout();
    content->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // m_pMainLayout belongs to the HDRInfoDialog base. The tabs and buttons go into a nested
    // layout aligned at the top centre.
    m_pMainLayout->addLayout(content);

    m_pTabWidget = new QTabWidget(this);
    m_pTabWidget->setObjectName(QStringLiteral("options_programm_tab"));
    // Both pages must exist before the hiding and start-up steps below, because those steps use
    // the controls the pages create.
    m_pProgramPage = BuildProgramPage();
    m_pCalcPage = BuildCalcPage();
    // The pages scroll on a screen too low for them (FitPagesToScreen).
    m_pTabWidget->addTab(new CPageScroller(m_pProgramPage, m_pTabWidget), tr("Programm"));
    m_pTabWidget->addTab(new CPageScroller(m_pCalcPage, m_pTabWidget), tr("Berechnung"));
    content->addWidget(m_pTabWidget);

    QHBoxLayout* buttons = new QHBoxLayout();
    m_pDefaultButton = new QPushButton(QIcon::fromTheme(QStringLiteral("SetDefault"), QIcon()), QString(), this);
    m_pDefaultButton->setFixedSize(34, 34);
    m_pDefaultButton->setToolTip(_gui::HtmlToolTip(tr("Einstellungen auf Standardwerte zurücksetzen")));
    buttons->addWidget(m_pDefaultButton, 0, Qt::AlignLeft | Qt::AlignBottom);
    buttons->addStretch(1);
    m_pConfirmButton = new QPushButton(tr("OK"), this);
    m_pConfirmButton->setToolTip(_gui::HtmlToolTip(tr("Einstellungen Bestätigen")));
    m_pCancelButton = new QPushButton(tr("Abbrechen"), this);
    m_pCancelButton->setToolTip(_gui::HtmlToolTip(tr("Einstellungen Abbrechen")));
    m_pApplyButton = new QPushButton(tr("Übernehmen"), this);
    m_pApplyButton->setToolTip(_gui::HtmlToolTip(tr("Einstellungen Übernehmen")));
    // The three dialog buttons share one fixed size and sit at the right; the default button stays
    // at the left.
    for (QPushButton* b : {m_pConfirmButton, m_pCancelButton, m_pApplyButton}) {
        b->setFixedSize(106, 34);
        buttons->addWidget(b, 0, Qt::AlignRight | Qt::AlignBottom);
    }
    content->addLayout(buttons);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &HDROptionsWindow::defaultClicked);
    connect(m_pConfirmButton, &QPushButton::clicked, this, &HDROptionsWindow::confirmClicked);
    connect(m_pCancelButton, &QPushButton::clicked, this, &HDROptionsWindow::cancelClicked);
    connect(m_pApplyButton, &QPushButton::clicked, this, &HDROptionsWindow::applyClicked);
    // tabChanged swaps the info text for the page that becomes current.
    connect(m_pTabWidget, &QTabWidget::currentChanged, this, &HDROptionsWindow::tabChanged);

    // Hidden groups and row.
    m_pGammaGroupBox->setVisible(false);
    // The gamma, GPU and undo controls stay hidden, but applyClicked still applies and stores
    // their values.
    m_pGammaViewCheckBox->setVisible(false);
    m_pGPUGroupBox->setVisible(false);
    m_pUndoGroupBox->setVisible(false);
    // Folder row 1 is hidden, yet its entry is still written to and read from the file under
    // kPathKeys[1].
    m_pPathLabel[1]->setVisible(false);
    m_pPathEdit[1]->setVisible(false);
    m_pPathButton[1]->setVisible(false);

    // Start-up: defaults, the file (created when missing), then apply, so the
    // engine holds the user's options before the first image is loaded.
    g_pOptionsWindow = this;
    // Registers this dialog as the source of display gamma. The destructor removes it only while
    // it is still the one registered.
    CDocumentSettings::SetDisplayGammaSource(this);
    // The program page defaults come first, then the calculation page defaults. The calculation
    // defaults draw the kernel and luminance pictures, so the labels must already exist.
    defaultClickedSelective(true, false);
    defaultClickedSelective(false, true);
    // While this flag is set, a failed write is reported at most once (see applyClicked). It is
    // cleared again when start-up ends, so every later failure is reported.
    m_bStartingUp = true;
    // Without a file, a first apply writes the defaults, so FromSettings reads a complete file.
    // The second apply pushes the loaded values into the engine before any image is loaded.
    if (!QFileInfo::exists(OptionsIniPath()))
        applyClicked();
    FromSettings();
    applyClicked();
    m_bStartingUp = false;
    m_bStartUpFailureReported = false;
    m_pConfirmButton->setFocus();
    CreateInfoArea();
}

HDROptionsWindow::~HDROptionsWindow()
{
    // The colour circle buffer is allocated on first use in luminanceUpdated and may still be null
    // here.
    delete[] m_pColorCircleBuffer;
    if (g_pOptionsWindow == this)
        g_pOptionsWindow = nullptr;
    // Clearing returns whatever was registered. If it was another object, that object is put back,
    // so only this dialog's own registration is removed.
    IDisplayGammaSource* registered = CDocumentSettings::SetDisplayGammaSource(nullptr);
    if (registered != this)
        CDocumentSettings::SetDisplayGammaSource(registered);
}

// The edit and the button get the lead widget's parent (the group box), so the lead must already
// have one. Any change of the edit's text enables the apply button. The trailing spacing and
// stretch keep the row packed to the left.
QHBoxLayout* HDROptionsWindow::entryRow(QWidget* lead, QLineEdit** edit, QPushButton** button, const QString& editTip,
                                        const QString& buttonTip)
{
    QWidget* parent = lead->parentWidget();
    QHBoxLayout* row = new QHBoxLayout();
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    *edit = new QLineEdit(parent);
    (*edit)->setFixedSize(400, 24);
    (*edit)->setContextMenuPolicy(Qt::NoContextMenu);
    if (!editTip.isEmpty())
        (*edit)->setToolTip(_gui::HtmlToolTip(editTip));
    *button = new QPushButton(QStringLiteral("..."), parent);
    (*button)->setFixedSize(64, 32);
    (*button)->setToolTip(_gui::HtmlToolTip(buttonTip));
    row->addWidget(lead);
    row->addWidget(*edit);
    row->addWidget(*button);
    row->addSpacing(100);
    row->addStretch(1);
    connect(*edit, &QLineEdit::textChanged, this, &HDROptionsWindow::anythingChanged);
    return row;
}

QWidget* HDROptionsWindow::BuildProgramPage()
{
    // The fixed width and the SetFixedSize constraint make the page exactly as large as its
    // layout's hint, which CPageScroller and FitPagesToScreen measure.
    QWidget* page = new QWidget(this);
    page->setObjectName(QStringLiteral("properties_program"));
    page->setFixedWidth(798);
    QVBoxLayout* layout = new QVBoxLayout(page);
    layout->setSpacing(20);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Each group takes the page's full width and is added to the page layout in the order it is
    // built.
    auto group = [&](const QString& title) {
        QGroupBox* g = new QGroupBox(title, page);
        g->setFixedWidth(798);
        layout->addWidget(g);
        return g;
    };

    // Default folders.
    {
        QGroupBox* g = group(tr("Standardpfade"));
        QVBoxLayout* rows = rowsLayout(g);
        const QString labels[4] = {tr("Projekte"), tr("Belichtungsreihen"), tr("Einzelbilder"), tr("Ergebnisbilder")};
        const QString tips[4] = {tr("PATH_PROJECTS"), tr("PATH_SERIES"), tr("PATH_SINGLE"), tr("PATH_RESULTS")};
        // Index i ties together the label, edit, button and kPathKeys[i]. selectPathClicked finds
        // the row from the button that sent the click.
        for (int i = 0; i < 4; ++i) {
            m_pPathLabel[i] = fixedLabel(labels[i], 194, g);
            rows->addLayout(entryRow(m_pPathLabel[i], &m_pPathEdit[i], &m_pPathButton[i], tips[i], tr("Pfad auswählen")));
            connect(m_pPathButton[i], &QPushButton::clicked, this, &HDROptionsWindow::selectPathClicked);
        }
    }
    // External programs.
    {
        QGroupBox* g = group(tr("Externe Programme"));
        QVBoxLayout* rows = rowsLayout(g);
        const QString labels[4] = {tr("Bildbearbeiter"), tr("Standardprogramm"), tr("Bildbearbeiter 2"),
                                   tr("Bildbearbeiter 3")};
        // The check box leads each program row, and CheckExternalBox keeps one box checked at a
        // time. Only row 0 has a tooltip on its edit.
        for (int i = 0; i < 4; ++i) {
            m_pExternalCheckBox[i] = new QCheckBox(labels[i], g);
            m_pExternalCheckBox[i]->setFixedWidth(204);
            rows->addLayout(entryRow(m_pExternalCheckBox[i], &m_pExternalEdit[i], &m_pExternalButton[i],
                                     i == 0 ? tr("EXTERNAL_EDITOR") : QString(), tr("Programm auswählen")));
            connect(m_pExternalCheckBox[i], &QCheckBox::clicked, this, &HDROptionsWindow::selectExternalCheckboxClicked);
            connect(m_pExternalButton[i], &QPushButton::clicked, this, &HDROptionsWindow::selectExternalClicked);
        }
    }
    // Gamma (hidden).
    {
        m_pGammaGroupBox = group(tr("Gamma Optionen"));
        QHBoxLayout* row = new QHBoxLayout(m_pGammaGroupBox);
        row->addWidget(fixedLabel(tr("HDR Gamma-Wert"), 157, m_pGammaGroupBox));
        // Gamma range 0.1 to 9.9 with one decimal. The defaults set 2.2.
        m_pGammaSpinBox = spinBox(0.1, 9.9, 1, QString(), m_pGammaGroupBox);
        m_pGammaSpinBox->setFixedSize(50, 24);
        m_pGammaSpinBox->setToolTip(_gui::HtmlToolTip(tr("Tooltip HDR Gamma Wert")));
        row->addWidget(m_pGammaSpinBox);
        row->addSpacing(107);
        row->addWidget(new QLabel(tr("Wird nur bei Fließkomma-Bildformaten genutzt."), m_pGammaGroupBox));
        m_pGammaViewCheckBox = new QCheckBox(tr("HDR-Gamma in der Bildanzeige"), m_pGammaGroupBox);
        m_pGammaViewCheckBox->setToolTip(_gui::HtmlToolTip(tr("Tooltip HDR Gamma View")));
        row->addWidget(m_pGammaViewCheckBox);
        row->addStretch(1);
        connect(m_pGammaSpinBox, &QDoubleSpinBox::valueChanged, this, &HDROptionsWindow::anythingChanged);
        connect(m_pGammaViewCheckBox, &QCheckBox::toggled, this, &HDROptionsWindow::anythingChanged);
    }
    // Language.
    {
        QGroupBox* g = group(tr("Sprache"));
        QHBoxLayout* row = new QHBoxLayout(g);
        row->addWidget(fixedLabel(tr("Anzeigesprache"), 160, g));
        m_pLanguageComboBox = new QComboBox(g);
        m_pLanguageComboBox->setFixedWidth(150);
        row->addWidget(m_pLanguageComboBox);
        row->addSpacing(10);
        row->addWidget(new QLabel(tr("Erfordert einen Neustart des Programms."), g));
        row->addStretch(1);
        // Only installed locales are offered. Each item's data is the locale code, which
        // FromLocale finds with findData and applyClicked passes to SetLocale.
        COptions* options = COptions::getInstance();
        for (int i = 0; i < COptions::kLocaleCount; ++i) {
            const QString locale = QLatin1String(COptions::LOCALES[i]);
            if (options->IsLocaleAvailable(locale))
                m_pLanguageComboBox->addItem(tr(LOCALE_NAMES[i]), locale);
        }
        // With nothing installed, "English GB" with en_GB is added, so the box is never empty and
        // its current data is always a locale code.
        if (m_pLanguageComboBox->count() == 0)
            m_pLanguageComboBox->addItem(tr(LOCALE_NAMES[1]), QStringLiteral("en_GB"));
        // The current language is selected before the signal is connected; FromLocale also blocks
        // signals. Either way, this selection does not raise the restart warning.
        FromLocale();
        connect(m_pLanguageComboBox, &QComboBox::currentIndexChanged, this, &HDROptionsWindow::anythingChanged);
    }
    // GPU (hidden).
    {
        m_pGPUGroupBox = group(tr("GPU Beschleunigung"));
        QHBoxLayout* row = new QHBoxLayout(m_pGPUGroupBox);
        m_pOpenCLCheckBox = new QCheckBox(tr("OpenCL verwenden"), m_pGPUGroupBox);
        m_pOpenCLCheckBox->setToolTip(_gui::HtmlToolTip(tr("OpenCL aktivieren/deaktivieren")));
        // The box can be changed only while the engine's force mode is 0. The defaults and
        // FromSettings both depend on whether the box is enabled.
        m_pOpenCLCheckBox->setEnabled(MP_UI_GetCalcForceMode() == 0);
        row->addWidget(m_pOpenCLCheckBox);
        row->addStretch(1);
        connect(m_pOpenCLCheckBox, &QCheckBox::toggled, this, &HDROptionsWindow::anythingChanged);
    }
    // Project compression.
    {
        QGroupBox* g = group(tr("Projekte"));
        QHBoxLayout* row = new QHBoxLayout(g);
        row->addWidget(fixedLabel(tr("Kompression"), 157, g));
        // Levels 0 to 5 in steps of 1, centre 2. The engine level is GetValueF()·5 truncated to
        // int; the default 0.2 gives level 1.
        m_pCompressionSlider = new HDRSlider(g, tr("Stufe"), tr("aus"), tr("hoch"), QStringLiteral(" "), 0, 5, 1, 1,
                                             true, QStringLiteral("stop:0 #2f2f2f, stop:0.5 #7f7f7f, stop:1 #dfdfdf"),
                                             false);
        m_pCompressionSlider->SetCenterValueInt(2);
        m_pCompressionSlider->setFixedWidth(220);
        m_pCompressionSlider->setToolTip(_gui::HtmlToolTip(tr("Tooltip Projektkompression")));
        row->addWidget(m_pCompressionSlider);
        row->addSpacing(107);
        row->addStretch(1);
        // A compression change reaches the engine at once, not only on apply.
        connect(m_pCompressionSlider, &HDRSlider::valueUpdated, this, &HDROptionsWindow::CompressionLevelChanged);
    }
    // Undo (hidden).
    {
        m_pUndoGroupBox = group(tr("Undo"));
        QVBoxLayout* rows = new QVBoxLayout(m_pUndoGroupBox);
        QHBoxLayout* row1 = new QHBoxLayout();
        row1->addWidget(fixedLabel(tr("Undo-Speicherung"), 157, m_pUndoGroupBox));
        m_pUndoSaveCheckBox = new QCheckBox(tr("Undo Stufen in Projekten speichern"), m_pUndoGroupBox);
        m_pUndoSaveCheckBox->setToolTip(_gui::HtmlToolTip(tr("Tooltip Undo in Projekten speichern")));
        row1->addWidget(m_pUndoSaveCheckBox);
        row1->addSpacing(107);
        row1->addStretch(1);
        rows->addLayout(row1);
        QHBoxLayout* row2 = new QHBoxLayout();
        row2->addWidget(fixedLabel(QString(), 157, m_pUndoGroupBox));
        row2->addWidget(fixedLabel(tr("maximale Undo-Stufen"), 152, m_pUndoGroupBox));
        m_pUndoMaxAmount = new QComboBox(m_pUndoGroupBox);
        m_pUndoMaxAmount->setFixedWidth(115);
        m_pUndoMaxAmount->addItems({QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("10"),
                                    QStringLiteral("20"), QStringLiteral("50"), tr("beliebig")});
        m_pUndoMaxAmount->setToolTip(_gui::HtmlToolTip(tr("tooltip m_pUndoMaxAmount")));
        row2->addWidget(m_pUndoMaxAmount);
        row2->addWidget(fixedLabel(QString(), 20, m_pUndoGroupBox));
        row2->addWidget(fixedLabel(tr("minimal freier Speicherplatz"), 197, m_pUndoGroupBox));
        // The range 1..1 is temporary and is replaced once the volume's capacity is known.
        m_pUndoSafetySpinBox = spinBox(1, 1, 0, QStringLiteral(" GB"), m_pUndoGroupBox);
        m_pUndoSafetySpinBox->setSingleStep(1);
        m_pUndoSafetySpinBox->setFixedSize(70, 24);
        m_pUndoSafetySpinBox->setToolTip(_gui::HtmlToolTip(tr("Tooltip UndoSafetySpeicherplatz")));
        row2->addWidget(m_pUndoSafetySpinBox);
        row2->addStretch(1);
        rows->addLayout(row2);
        // The volume of the user settings folder (its parent while it does
        // not exist yet, at the very first start).
        QString folder = lumivex::platform::userSettingsFolder();
        // The user settings folder may not exist yet at the very first start, so the home folder
        // is measured instead.
        if (!QFileInfo(folder).isDir())
            folder = QDir::homePath();
        double freeSpace = -1.0;
        // m_dCapacity keeps the capacity for the defaults. The free space is fetched but not used
        // afterwards.
        MP_UI_GetDiskSpaceInformationInGB(QFile::encodeName(folder).constData(), &m_dCapacity, &freeSpace);
        // If the capacity is below 1 GB, the maximum is smaller than the minimum and
        // QDoubleSpinBox keeps 1 as the only value. Otherwise the default is a tenth of the
        // capacity, e.g. 50 GB on a 500 GB volume.
        m_pUndoSafetySpinBox->setRange(1, static_cast<int>(m_dCapacity));
        if (m_dCapacity > 0)
            m_pUndoSafetySpinBox->setValue(static_cast<int>(m_dCapacity / 10));
        connect(m_pUndoSaveCheckBox, &QCheckBox::clicked, this, &HDROptionsWindow::UndoSaveChanged);
        connect(m_pUndoMaxAmount, &QComboBox::currentIndexChanged, this, &HDROptionsWindow::anythingChanged);
        connect(m_pUndoSafetySpinBox, &QDoubleSpinBox::valueChanged, this, &HDROptionsWindow::anythingChanged);
    }
    // Preview size.
    {
        QGroupBox* g = group(tr("Groupbox Previewgröße"));
        QHBoxLayout* row = new QHBoxLayout(g);
        row->addWidget(fixedLabel(tr("Previewgröße"), 157, g));
        // These two checkable buttons are kept exclusive by previewSizeClicked. Mode 1 is 1:1,
        // mode 2 is fast, and mode 0 (neither checked) enables the size spin box.
        m_pPreview11Button = new QPushButton(tr("1:1 Pixel"), g);
        m_pPreview11Button->setToolTip(_gui::HtmlToolTip(tr("Tooltip 1:1 Pixel")));
        m_pPreviewFastButton = new QPushButton(tr("schnell"), g);
        m_pPreviewFastButton->setToolTip(_gui::HtmlToolTip(tr("Tooltip Schnell")));
        for (QPushButton* b : {m_pPreview11Button, m_pPreviewFastButton}) {
            b->setCheckable(true);
            b->setFixedSize(120, 18);
            row->addWidget(b);
            connect(b, &QPushButton::clicked, this, &HDROptionsWindow::previewSizeClicked);
        }
        row->addSpacing(30);
        row->addWidget(new QLabel(QString(), g));
        // Preview size runs from 0.3 to 2.5 megapixels with two decimals.
        m_pPreviewSizeSpinBox = spinBox(0.3, 2.5, 2, QStringLiteral(" ") + tr("Megapixel"), g);
        m_pPreviewSizeSpinBox->setFixedSize(150, 24);
        m_pPreviewSizeSpinBox->setToolTip(_gui::HtmlToolTip(tr("Tooltip HDR Preview Size")));
        row->addWidget(m_pPreviewSizeSpinBox);
        row->addStretch(1);
        connect(m_pPreviewSizeSpinBox, &QDoubleSpinBox::valueChanged, this, &HDROptionsWindow::anythingChanged);
    }
    return page;
}

QWidget* HDROptionsWindow::BuildCalcPage()
{
    QWidget* page = new QWidget(this);
    page->setObjectName(QStringLiteral("properties_calc"));
    page->setFixedWidth(798);
    QVBoxLayout* layout = new QVBoxLayout(page);
    layout->setSpacing(20);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // #STYLE_BORDERCOLOR is replaced by the style engine's colour, and %1 becomes 46, giving
    // rgb(46,46,46) behind each picture.
    const QString pictureSheet =
        CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral("border-style: inset; border-width: 2px; "
                                                                       "border-color: #STYLE_BORDERCOLOR; background: "
                                                                       "rgb(%1,%1,%1);")
                                                            .arg(46));
    // Square picture labels that do not scale their pixmaps. A kernel picture smaller than the
    // label is shown centred.
    auto picture = [&](QWidget* parent, const QString& tip) {
        QLabel* label = new QLabel(parent);
        label->setFixedSize(kLuminancePictureSize, kLuminancePictureSize);
        label->setAlignment(Qt::AlignCenter);
        label->setScaledContents(false);
        label->setStyleSheet(pictureSheet);
        label->setToolTip(_gui::HtmlToolTip(tip));
        return label;
    };
    const char* greyGroove = "stop:0 #3f3f3f, stop:1 #bfbfbf";

    // Quality.
    {
        QGroupBox* g = new QGroupBox(tr("Qualität"), page);
        g->setFixedWidth(798);
        layout->addWidget(g);
        QVBoxLayout* v = new QVBoxLayout(g);
        QLabel* warning = new QLabel(tr("Warnung CalcOptions"), g);
        warning->setAlignment(Qt::AlignLeft);
        warning->setWordWrap(true);
        v->addWidget(warning);
        QLabel* spacer = new QLabel(QStringLiteral(" "), g);
        spacer->setFixedSize(10, 6);
        v->addWidget(spacer);

        QHBoxLayout* row = new QHBoxLayout();
        QVBoxLayout* sliders = new QVBoxLayout();
        // Quality runs from 1 to 200 % with its centre at 100. Superquadric runs from 1 to 100 %
        // with its centre at 50. The defaults restore both centres.
        m_pQualitySlider = new HDRSlider(g, tr("Berechnungsqualität"), tr("minimal"), tr("maximal"),
                                         QStringLiteral("%"), 1, 200, 5, 1, true, QLatin1String(greyGroove), false);
        m_pQualitySlider->SetCenterValueInt(100);
        m_pQualitySlider->setFixedWidth(320);
        m_pQualitySlider->setToolTip(_gui::HtmlToolTip(tr("m_pQualitySlider")));
        m_pSuperquadricSlider = new HDRSlider(g, tr("Superquadrik"), tr("klein"), tr("groß"), QStringLiteral("%"), 1,
                                              100, 5, 1, true, QLatin1String(greyGroove), false);
        m_pSuperquadricSlider->SetCenterValueInt(50);
        m_pSuperquadricSlider->setFixedWidth(320);
        m_pSuperquadricSlider->setToolTip(_gui::HtmlToolTip(tr("m_pSuperquadricSlider")));
        sliders->addWidget(m_pQualitySlider);
        sliders->addWidget(m_pSuperquadricSlider);
        row->addLayout(sliders);
        row->addSpacing(10);
        m_pQualityLabel = picture(g, tr("m_pQualityLabel"));
        row->addWidget(m_pQualityLabel);
        row->addSpacing(10);

        QGridLayout* rates = new QGridLayout();
        rates->setHorizontalSpacing(13);
        QLabel* rateLabel = new QLabel(tr("Abtastrate"), g);
        rateLabel->setFixedSize(160, 18);
        rates->addWidget(rateLabel, 0, 0, Qt::AlignTop);
        const QString names[4] = {tr("niedrig"), tr("normal"), tr("hoch"), tr("ultra")};
        // The four checkable buttons are made exclusive by sampleRateClicked. Row 0 of the grid
        // holds the caption, so button i goes in row i + 1.
        for (int i = 0; i < 4; ++i) {
            m_pSampleRateButton[i] = new QPushButton(names[i], g);
            m_pSampleRateButton[i]->setCheckable(true);
            m_pSampleRateButton[i]->setFixedSize(181, 18);
            m_pSampleRateButton[i]->setToolTip(_gui::HtmlToolTip(tr("Tooltip Abtastrate low")));
            rates->addWidget(m_pSampleRateButton[i], i + 1, 0, Qt::AlignLeft);
            connect(m_pSampleRateButton[i], &QPushButton::clicked, this, &HDROptionsWindow::sampleRateClicked);
        }
        row->addLayout(rates);
        row->addSpacing(131);
        row->addStretch(1);
        v->addLayout(row);
        // Both sliders redraw the same kernel picture and enable apply.
        connect(m_pQualitySlider, &HDRSlider::valueUpdated, this, &HDROptionsWindow::qualityChanged);
        connect(m_pSuperquadricSlider, &HDRSlider::valueUpdated, this, &HDROptionsWindow::qualityChanged);
    }
    // Luminance conversion.
    {
        QGroupBox* g = new QGroupBox(tr("Luminanzkonvertierung"), page);
        g->setFixedWidth(798);
        layout->addWidget(g);
        QVBoxLayout* v = new QVBoxLayout(g);
        QHBoxLayout* presetRow = new QHBoxLayout();
        presetRow->addWidget(fixedLabel(tr("Voreinstellungen"), 160, g));
        m_pLuminancePresetsComboBox = new QComboBox(g);
        m_pLuminancePresetsComboBox->setFixedWidth(150);
        // The item data is the type passed to MP_UI_GetLuminanzConvFromType; -1 marks the user
        // entry, which has no preset weights. The file stores the combo index (0–3), not this
        // type.
        m_pLuminancePresetsComboBox->addItem(tr("Benutzer"), -1);
        m_pLuminancePresetsComboBox->addItem(tr("Linear"), 1);
        m_pLuminancePresetsComboBox->addItem(tr("SDTV"), 3);
        m_pLuminancePresetsComboBox->addItem(tr("HDTV"), 2);
        m_pLuminancePresetsComboBox->setToolTip(_gui::HtmlToolTip(tr("m_pLuminancePresetsComboBox")));
        presetRow->addWidget(m_pLuminancePresetsComboBox);
        presetRow->addStretch(1);
        v->addLayout(presetRow);

        QHBoxLayout* row = new QHBoxLayout();
        QVBoxLayout* sliders = new QVBoxLayout();
        m_pLuminanceRSlider = weightSlider(g, tr("Rot"), "stop:0 #080000, stop:1 #f80000", tr("m_pLuminanceRSlider"));
        m_pLuminanceGSlider = weightSlider(g, tr("Grün"), "stop:0 #000800, stop:1 #00f800", tr("m_pLuminanceGSlider"));
        m_pLuminanceBSlider = weightSlider(g, tr("Blau"), "stop:0 #000008, stop:1 #0000f8", tr("m_pLuminanceBSlider"));
        // Moving any weight slider rebalances the other two, so the three weights keep summing to
        // 1.
        for (HDRSlider* s : {m_pLuminanceRSlider, m_pLuminanceGSlider, m_pLuminanceBSlider}) {
            sliders->addWidget(s);
            connect(s, &HDRSlider::valueUpdated, this, &HDROptionsWindow::luminanceSliderUpdated);
        }
        row->addLayout(sliders);
        row->addSpacing(10);
        m_pLuminanceColorLabel = picture(g, tr("m_pLuminanceColorLabel"));
        row->addWidget(m_pLuminanceColorLabel);
        row->addSpacing(10);
        m_pArrowLabel = new QLabel(g);
        m_pArrowLabel->setFixedSize(34, kLuminancePictureSize);
        m_pArrowLabel->setAlignment(Qt::AlignCenter);
        m_pArrowLabel->setPixmap(QIcon::fromTheme(QStringLiteral("PfeilRechts"), QIcon()).pixmap(32, 16));
        row->addWidget(m_pArrowLabel);
        row->addSpacing(10);
        m_pLuminanceGrayLabel = picture(g, tr("m_pLuminanceGrayLabel"));
        row->addWidget(m_pLuminanceGrayLabel);
        row->addStretch(1);
        v->addLayout(row);
        // Connected after the sliders exist, because choosing a preset moves them.
        connect(m_pLuminancePresetsComboBox, &QComboBox::currentIndexChanged, this,
                &HDROptionsWindow::luminancePresetSelected);
    }
    return page;
}

// ---- getters -----------------------------------------------------------------------

QString HDROptionsWindow::OptionsIniPath() { return lumivex::platform::userSettingsFolder() + QStringLiteral("options.ini"); }

// An index outside 0..3 gives an empty string, and so does an empty entry, leaving the choice to
// the caller. An entry naming a folder that does not exist gives the current working folder
// instead.
QString HDROptionsWindow::GetPath(EPaths index) const
{
    if (index < 0 || index > 3)
        return QString();
    const QString path = m_pPathEdit[index]->text();
    if (path.isEmpty())
        return path;
    if (!QDir(path).exists())
        return QDir::currentPath();
    return path;
}

// Returns the entry's text unchecked; selectExternalClicked only accepts executable files, but the
// text can also be typed.
QString HDROptionsWindow::GetExternal(EExternals index) const
{
    if (index < 0 || index > 3)
        return QString();
    return m_pExternalEdit[index]->text();
}

bool HDROptionsWindow::IsGammaViewChecked() const { return m_pGammaViewCheckBox->isChecked(); }

// Index into the list 1, 5, 10, 20, 50 and the final text entry. The default is 5, the last one.
int HDROptionsWindow::GetUndoMaxAmountIndex() const { return m_pUndoMaxAmount->currentIndex(); }

double HDROptionsWindow::GetUndoSafetyGB() const { return m_pUndoSafetySpinBox->value(); }

// ---- show and close ---------------------------------------------------------------------

void HDROptionsWindow::FitPagesToScreen()
{
    // Limits are lifted first, so HeightBeyondScreen measures the dialog at full size.
    const QList<CPageScroller*> scrollers = m_pTabWidget->findChildren<CPageScroller*>();
    for (CPageScroller* scroller : scrollers)
        scroller->SetHeightLimit(QWIDGETSIZE_MAX);
    const int excess = _gui::HeightBeyondScreen(this);
    if (excess <= 0)
        return;
    // All pages get the same limit: the tallest page minus the overflow, but not below 120. Pages
    // of 900 and 600 with an overflow of 200 both get 700, so only the taller one scrolls.
    int pages = 0;
    for (CPageScroller* scroller : scrollers)
        pages = std::max(pages, scroller->widget()->sizeHint().height());
    for (CPageScroller* scroller : scrollers)
        scroller->SetHeightLimit(std::max(pages - excess, 120));
    // Activating the layout makes the new size hints take effect before the dialog is shown.
    layout()->activate();
}

void HDROptionsWindow::showEvent(QShowEvent* event)
{
    // The dock's text is saved here and put back in done, whichever way the dialog closes.
    m_bApplied = false;
    if (IInfoDock* dock = ToolkitSeams::InfoDock())
        m_strSavedInfoText = dock->StoredText();
    // setCurrentIndex emits currentChanged only when the index actually changes, so on page 0
    // tabChanged is called directly.
    if (m_pTabWidget->currentIndex() != 0)
        m_pTabWidget->setCurrentIndex(0); // runs tabChanged(0)
    else
        tabChanged(0);
    // The controls match the file when the dialog opens, so apply starts disabled. The pages are
    // fitted before the base show, so the first frame already has its final size.
    m_pApplyButton->setEnabled(false);
    FitPagesToScreen();
    HDRInfoDialog::showEvent(event);
    // The base fills the side browser from the information dock; without one
    // it takes the page's own text.
    if (!ToolkitSeams::InfoDock() && m_pInfoBrowser)
        m_pInfoBrowser->setHtml(m_strPageText);
}

void HDROptionsWindow::done(int result)
{
    // Puts back the text the dock had before the dialog opened, after any Ok, Cancel or close.
    if (IInfoDock* dock = ToolkitSeams::InfoDock())
        dock->UpdateText(m_strSavedInfoText);
    HDRInfoDialog::done(result);
}

void HDROptionsWindow::confirmClicked()
{
    // Applies first. Closing the dialog leads to reject, and the flag stops reject from reloading
    // the file and re-running the engine setters FromSettings calls.
    applyClicked();
    m_bConfirming = true;
    close();
    m_bConfirming = false;
}

// Escape or closing the window discards the edits by reloading the controls from the file.
void HDROptionsWindow::reject()
{
    if (!m_bConfirming)
        FromSettings();
    HDRInfoDialog::reject();
}

void HDROptionsWindow::cancelClicked()
{
    // The controls are reloaded from the file before the dialog closes.
    FromSettings();
    close();
}

void HDROptionsWindow::defaultClicked()
{
    // Only the visible page is reset. Nothing reaches the file until apply or Ok.
    if (m_pTabWidget->currentIndex() == 0)
        defaultClickedSelective(true, false);
    else if (m_pTabWidget->currentIndex() == 1)
        defaultClickedSelective(false, true);
}

void HDROptionsWindow::ShowInfoText(const QString& html)
{
    // Kept so showEvent can fill the side browser without a dock. With a dock, the browser shows
    // the dock's composed HTML rather than the raw text.
    m_strPageText = html;
    if (IInfoDock* dock = ToolkitSeams::InfoDock()) {
        dock->UpdateText(html);
        if (m_pInfoBrowser)
            m_pInfoBrowser->setHtml(dock->InfoHtml());
    } else if (m_pInfoBrowser) {
        m_pInfoBrowser->setHtml(html);
    }
}

void HDROptionsWindow::tabChanged(int index)
{
    // Page 0's text is joined from three translated entries.
    if (index == 0)
        ShowInfoText(tr("HDROptionsWindow Programm lumivex") + tr("HDROptionsWindow Compression") +
                     tr("HDROptionsWindow Previewsize"));
    else if (index == 1)
        ShowInfoText(tr("HDROptionsWindow Berechnung lumivex"));
}

// ---- handlers ----------------------------------------------------------------------------

void HDROptionsWindow::anythingChanged()
{
    // sender() is null when the method is called directly. Only a user change of the language box
    // warns, because FromLocale blocks that box's signals.
    if (sender() && sender() == m_pLanguageComboBox) {
        HDRMessageBox box(this, QMessageBox::Warning, QString(), tr("Erfordert einen Neustart des Programms."),
                          QString(), tr("Ok"));
        box.exec();
    }
    m_pApplyButton->setEnabled(true);
}

void HDROptionsWindow::selectPathClicked()
{
    // The row is the sending button's position in the array. When the sender is not found, find
    // returns the end, the row is 4 and nothing happens.
    const int row = static_cast<int>(std::find(m_pPathButton.begin(), m_pPathButton.end(), sender()) -
                                     m_pPathButton.begin());
    if (row < 0 || row > 3)
        return;
    HDRFileDialog dialog(this, QString(), QString(), QString(), QFileDialog::Directory, QFileDialog::ShowDirsOnly);
    dialog.setWindowTitle(tr("Pfad auswählen"));
    // The dialog opens in the folder DialogFolder derives from the current entry.
    dialog.setDirectory(_gui::DialogFolder(m_pPathEdit[row]->text()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().first();
    // Setting the text enables apply through the edit's textChanged signal.
    if (!chosen.isEmpty())
        m_pPathEdit[row]->setText(chosen);
}

void HDROptionsWindow::selectExternalClicked()
{
    const int row = static_cast<int>(std::find(m_pExternalButton.begin(), m_pExternalButton.end(), sender()) -
                                     m_pExternalButton.begin());
    if (row < 0 || row > 3)
        return;
    HDRFileDialog dialog(this, QString(), QString(), QString(), QFileDialog::ExistingFile,
                         QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(tr("Programm auswählen"));
    // The program's folder where the entry names one; an empty entry starts
    // as every file dialog does (not where the program was started).
    const QString program = m_pExternalEdit[row]->text();
    dialog.setDirectory(_gui::DialogFolder(program.isEmpty() ? QString() : QFileInfo(program).path()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Native separators are applied before the check, and the absolute path is what gets stored.
    const QString chosen = QDir::toNativeSeparators(dialog.selectedFiles().first());
    if (chosen.isEmpty())
        return;
    // The entry holds a program the platform launcher can start.
    const QFileInfo info(chosen);
    // Only an existing regular file with execute permission is accepted; anything else keeps the
    // old entry and shows the warning.
    if (info.isFile() && info.isExecutable()) {
        m_pExternalEdit[row]->setText(info.absoluteFilePath());
        return;
    }
    HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"), tr("BundleIndentifier nicht gefuneden"), QString(),
                      tr("Ok"));
    box.exec();
}

void HDROptionsWindow::CheckExternalBox(int index)
{
    // Checks only the box at index. An index outside 0..3 leaves every box unchecked.
    for (int i = 0; i < 4; ++i)
        m_pExternalCheckBox[i]->setChecked(i == index);
}

void HDROptionsWindow::selectExternalCheckboxClicked()
{
    const int row = static_cast<int>(std::find(m_pExternalCheckBox.begin(), m_pExternalCheckBox.end(), sender()) -
                                     m_pExternalCheckBox.begin());
    if (row >= 0 && row < 4) {
        const bool checked = m_pExternalCheckBox[row]->isChecked();
        // Unchecking a box falls back to row 0, so one box stays checked. For example, unchecking
        // row 2 checks row 0.
        m_iExternalIndex = checked ? row : 0;
        CheckExternalBox(m_iExternalIndex);
    }
    anythingChanged();
}

// Mode 0, or any value other than 1 and 2, leaves both buttons unchecked and the size spin box
// enabled.
void HDROptionsWindow::SetPreviewMode(int mode)
{
    m_pPreviewSizeSpinBox->setEnabled(true);
    m_pPreview11Button->setChecked(false);
    m_pPreviewFastButton->setChecked(false);
    if (mode == 1) {
        m_pPreview11Button->setChecked(true);
        m_pPreviewSizeSpinBox->setEnabled(false);
    } else if (mode == 2) {
        m_pPreviewFastButton->setChecked(true);
        m_pPreviewSizeSpinBox->setEnabled(false);
    }
}

void HDROptionsWindow::previewSizeClicked()
{
    // The clicked button has already toggled itself, so only the other one is cleared. Both may
    // end unchecked, which enables the size spin box.
    if (sender() == m_pPreview11Button)
        m_pPreviewFastButton->setChecked(false);
    else if (sender() == m_pPreviewFastButton)
        m_pPreview11Button->setChecked(false);
    m_pPreviewSizeSpinBox->setEnabled(!m_pPreview11Button->isChecked() && !m_pPreviewFastButton->isChecked());
    anythingChanged();
}

void HDROptionsWindow::sampleRateClicked()
{
    // Clearing all buttons and then checking the sender means a click on the checked button cannot
    // leave the group empty.
    for (QPushButton* b : m_pSampleRateButton)
        b->setChecked(false);
    if (QPushButton* clicked = qobject_cast<QPushButton*>(sender()))
        clicked->setChecked(true);
    anythingChanged();
}

// Valid for buttons 0..3 only.
float HDROptionsWindow::SampleRate(int button) { return kSampleRates[button]; }

void HDROptionsWindow::CompressionLevelChanged()
{
    // Same truncation as applyClicked: 0.2 becomes level 1.
    MP_UI_SetCompressionLevel(static_cast<int>(m_pCompressionSlider->GetValueF() * 5.0f));
    anythingChanged();
}

void HDROptionsWindow::UndoSaveChanged()
{
    // Projects never carry undo points in this edition (the group is hidden).
    MP_UI_SetSaveTimeLineMode(0);
    // The save mode is sent to the engine as 0 whatever the box shows; the box's state is still
    // stored in the file.
    anythingChanged();
}

void HDROptionsWindow::ShowPicture(QLabel* label, uint32_t* argb, int width, int height)
{
    // This QImage wraps the buffer without copying it, with one 4-byte ARGB pixel per column. The
    // buffer must stay valid until the creator has built the pixmap; the callers' buffers outlive
    // this call.
    QImage image(reinterpret_cast<uchar*>(argb), width, height, width * 4, QImage::Format_ARGB32);
    HDRPixmapCreator creator(&image);
    label->setPixmap(creator.m_Pixmap);
}

void HDROptionsWindow::qualityChanged()
{
    // The quality value scales the picture. A value of 1.0 gives s = 0.95, so on a 100 px label
    // the kernel is 95 px. Each side is clamped between 5 px and the label's size.
    const float s = m_pQualitySlider->GetValueF() * 0.55f + 0.4f;
    const float k = m_pSuperquadricSlider->GetValueF();
    const int w = std::clamp(static_cast<int>(m_pQualityLabel->width() * s), 5, m_pQualityLabel->width());
    const int h = std::clamp(static_cast<int>(m_pQualityLabel->height() * s), 5, m_pQualityLabel->height());
    std::vector<uint32_t> buffer(static_cast<size_t>(w) * static_cast<size_t>(h));
    // The exponent (1 − k)·7 is the one applyClicked sends to MP_UI_SetKernelExponent, so the
    // picture shows the kernel the engine uses. For example, k = 0.5 gives 3.5.
    MP_UI_argb_paintSuperquadricKernel(buffer.data(), w, h, w, (1.0f - k) * 7.0f);
    ShowPicture(m_pQualityLabel, buffer.data(), w, h);
    anythingChanged();
}

void HDROptionsWindow::luminancePresetSelected()
{
    // The user entry (index 0) has no preset weights, and -1 means no selection, so nothing
    // changes.
    if (m_pLuminancePresetsComboBox->currentIndex() <= 0)
        return;
    const int type = m_pLuminancePresetsComboBox->currentData().toInt();
    float r = 0.0f, g = 0.0f, b = 0.0f;
    MP_UI_GetLuminanzConvFromType(type, &r, &g, &b);
    m_pLuminanceRSlider->SetValueF(r);
    m_pLuminanceGSlider->SetValueF(g);
    m_pLuminanceBSlider->SetValueF(b);
    // Redraws the grey picture and enables apply.
    luminanceUpdated();
}

void HDROptionsWindow::luminanceSliderUpdated()
{
    // Any manual weight change marks the preset as the user entry. luminancePresetSelected returns
    // early for index 0, so this does not move the sliders.
    m_pLuminancePresetsComboBox->setCurrentIndex(0);
    HDRSlider* moved = qobject_cast<HDRSlider*>(sender());
    HDRSlider* a = nullptr;
    HDRSlider* b = nullptr;
    if (moved == m_pLuminanceRSlider) {
        a = m_pLuminanceGSlider;
        b = m_pLuminanceBSlider;
    } else if (moved == m_pLuminanceGSlider) {
        a = m_pLuminanceRSlider;
        b = m_pLuminanceBSlider;
    } else if (moved == m_pLuminanceBSlider) {
        a = m_pLuminanceRSlider;
        b = m_pLuminanceGSlider;
    }
    // The remainder is shared between the other two sliders in proportion to their values. R set
    // to 0.5 with G 0.3 and B 0.1 gives G 0.375 and B 0.125. If both are below 0.01 they share it
    // equally. The moved slider is then reset to 1 minus the other two, so the sum stays 1 after
    // the sliders store their values.
    if (moved) {
        const float rest = 1.0f - moved->GetValueF();
        const float sum = a->GetValueF() + b->GetValueF();
        float shareA = 0.5f, shareB = 0.5f;
        if (sum > 0.01f) {
            shareA = a->GetValueF() / sum;
            shareB = b->GetValueF() / sum;
        }
        a->SetValueF(rest * shareA);
        b->SetValueF(rest * shareB);
        moved->SetValueF(1.0f - (a->GetValueF() + b->GetValueF()));
    }
    luminanceUpdated();
}

void HDROptionsWindow::luminanceUpdated()
{
    const float r = m_pLuminanceRSlider->GetValueF();
    const float g = m_pLuminanceGSlider->GetValueF();
    const float b = m_pLuminanceBSlider->GetValueF();
    const int w = m_pLuminanceColorLabel->width();
    const int h = m_pLuminanceColorLabel->height();
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The colour circle does not depend on the weights, so it is drawn once and kept in the member
    // buffer. Its size comes from the fixed-size label, so n does not change between calls.
    if (!m_pColorCircleBuffer) {
        m_pColorCircleBuffer = new uint32_t[n];
        MP_UI_argb_paintColorCircle(m_pColorCircleBuffer, w, h, w);
        ShowPicture(m_pLuminanceColorLabel, m_pColorCircleBuffer, w, h);
    }
    // The grey version depends on the weights and is redrawn on every update.
    std::vector<uint32_t> grey(n);
    MP_UI_argb_paintColorCircleGreyscale(grey.data(), w, h, w, r, g, b);
    ShowPicture(m_pLuminanceGrayLabel, grey.data(), w, h);
    anythingChanged();
}

// ---- defaults, apply, reload ------------------------------------------------------------------

void HDROptionsWindow::defaultClickedSelective(bool programPage, bool calcPage)
{
    if (programPage) {
        for (int i = 0; i < 4; ++i) {
            m_pPathEdit[i]->setText(QString());
            // Paths start empty. Program entries take the factory table.
            m_pExternalEdit[i]->setText(QLatin1String(kFactoryExternals[i]));
        }
        // The index becomes the first row with a non-empty factory program, or 0 if there is none;
        // with the table above that is row 1.
        m_iExternalIndex = 0;
        for (int i = 0; i < 4; ++i) {
            if (!m_pExternalEdit[i]->text().isEmpty()) {
                m_iExternalIndex = i;
                break;
            }
        }
        CheckExternalBox(m_iExternalIndex);
        // OpenCL defaults to on wherever the box may be changed.
        m_pOpenCLCheckBox->setChecked(m_pOpenCLCheckBox->isEnabled());
        m_pGammaSpinBox->setValue(2.2);
        m_pGammaViewCheckBox->setChecked(false);
        m_pCompressionSlider->SetValueF(0.2f);
        m_pUndoSaveCheckBox->setChecked(true);
        if (m_dCapacity > 0)
            m_pUndoSafetySpinBox->setValue(static_cast<int>(m_dCapacity / 10));
        // The last list entry.
        m_pUndoMaxAmount->setCurrentIndex(5);
        m_pPreviewSizeSpinBox->setValue(1.0);
        // Mode 0 re-enables the preview size spin box.
        SetPreviewMode(0);
    }
    if (calcPage) {
        m_pQualitySlider->SetValueInt(m_pQualitySlider->GetCenterValueInt());
        m_pSuperquadricSlider->SetValueInt(m_pSuperquadricSlider->GetCenterValueInt());
        // Button 1 ("normal", rate 0.8) is the default.
        for (int i = 0; i < 4; ++i)
            m_pSampleRateButton[i]->setChecked(i == 1);
        qualityChanged();
        // setCurrentIndex emits its signal only when the index changes, so the explicit call also
        // sets the Linear weights when index 1 was already selected.
        m_pLuminancePresetsComboBox->setCurrentIndex(1);
        luminancePresetSelected();
    }
}

void HDROptionsWindow::FromLocale()
{
    // A locale not in the list finds -1 and leaves the selection as it is.
    const int index = m_pLanguageComboBox->findData(COptions::getInstance()->m_strLocale);
    // Setting the entry back to the language in use needs no restart.
    const QSignalBlocker quiet(m_pLanguageComboBox);
    if (index >= 0)
        m_pLanguageComboBox->setCurrentIndex(index);
}

void HDROptionsWindow::applyClicked()
{
    // Engine setters run along the way, while the file values are collected and written in one
    // pass at the end.
    m_bApplied = true;
    // The values are applied, then the file is written whole or not at all (a
    // disk that fills up keeps the old file).
    QList<QPair<QString, QVariant>> values;
    auto set = [&values](const QString& key, const QVariant& value) { values.append({key, value}); };

    for (int i = 0; i < 4; ++i)
        set(QLatin1String(kPathKeys[i]), m_pPathEdit[i]->text());
    for (int i = 0; i < 4; ++i)
        set(QLatin1String(kExternalKeys[i]), m_pExternalEdit[i]->text());
    set(QStringLiteral("external/index"), m_iExternalIndex);

    set(QStringLiteral("gamma/value"), m_pGammaSpinBox->value());
    // Gamma reaches the engine even though its group is hidden.
    MP_UI_SetHDRGammaValue(static_cast<float>(m_pGammaSpinBox->value()));
    set(QStringLiteral("gamma/view"), m_pGammaViewCheckBox->isChecked());

    // The language is passed on now; the label says it takes effect after a restart.
    COptions::getInstance()->SetLocale(m_pLanguageComboBox->currentData().toString());

    // Force mode is 1 when the box is not checked and 0 when it is. The file stores the check
    // state as an int (0 or 2), which FromSettings reads as a bool.
    MP_UI_SetCalcForceMode(m_pOpenCLCheckBox->checkState() != Qt::Checked ? 1 : 0);
    set(QStringLiteral("OpenCL/activated"), static_cast<int>(m_pOpenCLCheckBox->checkState()));

    const float compression = m_pCompressionSlider->GetValueF();
    MP_UI_SetCompressionLevel(static_cast<int>(compression * 5.0f));
    set(QStringLiteral("compression/level"), floatText(compression));

    set(QStringLiteral("compression/undosave"), m_pUndoSaveCheckBox->isChecked());
    MP_UI_SetSaveTimeLineMode(0);
    set(QStringLiteral("compression/undoamountindex"), m_pUndoMaxAmount->currentIndex());
    set(QStringLiteral("compression/undosafetymem"), m_pUndoSafetySpinBox->value());

    set(QStringLiteral("previewsize/value"), m_pPreviewSizeSpinBox->value());
    MP_UI_SetPreviewSize(static_cast<float>(m_pPreviewSizeSpinBox->value()));
    // If both buttons were checked, fast would win; previewSizeClicked does not allow that.
    const int mode = m_pPreviewFastButton->isChecked() ? 2 : (m_pPreview11Button->isChecked() ? 1 : 0);
    set(QStringLiteral("previewsize/mode"), mode);
    MP_UI_SetPreviewScaleMode(mode);

    const float q = m_pQualitySlider->GetValueF();
    // The engine gets a curved quality while the file keeps the raw value. q = 1 gives 1.0, and q
    // = 0 gives 0.25^1.464 ≈ 0.13.
    MP_UI_SetCalculationQuality(std::pow(q * 0.75f + 0.25f, 1.464f));
    set(QStringLiteral("quality/quality"), floatText(q));
    const float k = m_pSuperquadricSlider->GetValueF();
    MP_UI_SetKernelExponent((1.0f - k) * 7.0f);
    set(QStringLiteral("quality/kernelexp"), floatText(k));

    // Button 0 is looked at first and later checked buttons override it. With none checked the
    // rate is button 1's, 0.8.
    float rate = m_pSampleRateButton[0]->isChecked() ? SampleRate(0) : SampleRate(1);
    for (int i = 1; i < 4; ++i) {
        if (m_pSampleRateButton[i]->isChecked())
            rate = SampleRate(i);
    }
    MP_UI_SetKernelSampleRate(rate);
    set(QStringLiteral("quality/samplerate"), floatText(rate));

    float r = m_pLuminanceRSlider->GetValueF();
    float g = m_pLuminanceGSlider->GetValueF();
    float b = m_pLuminanceBSlider->GetValueF();
    // Written as a negated comparison so a NaN sum is caught too.
    if (!(r + g + b > 0.0f)) {
        // Weights of zero would make every luminance zero: take "Linear".
        const bool blocked = m_pLuminancePresetsComboBox->blockSignals(true);
        m_pLuminancePresetsComboBox->setCurrentIndex(1);
        m_pLuminancePresetsComboBox->blockSignals(blocked);
        MP_UI_GetLuminanzConvFromType(1, &r, &g, &b);
    }
    set(QStringLiteral("luminance/preset"), m_pLuminancePresetsComboBox->currentIndex());
    MP_UI_SetLuminanzConvRGB(r, g, b);
    // Reading the weights back means the sliders and the file hold what the engine keeps, not only
    // what was sent.
    MP_UI_GetLuminanzConvRGB(&r, &g, &b);
    m_pLuminanceRSlider->SetValueF(r);
    m_pLuminanceGSlider->SetValueF(g);
    m_pLuminanceBSlider->SetValueF(b);
    set(QStringLiteral("luminance/r"), floatText(r));
    set(QStringLiteral("luminance/g"), floatText(g));
    set(QStringLiteral("luminance/b"), floatText(b));

    // The callback clears the old keys first, so the file holds exactly the keys collected above.
    const bool written = lumivex::platform::WriteSettings(OptionsIniPath(), [&values](QSettings& ini) {
        ini.clear();
        for (const auto& [key, value] : values)
            ini.setValue(key, value);
        return true;
    });
    if (!written && !m_bStartUpFailureReported) {
        // During start-up this suppresses further reports; afterwards it stays false, so each
        // failed write is reported.
        m_bStartUpFailureReported = m_bStartingUp;
        HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"),
                          tr("Die Einstellungen konnten nicht gespeichert werden: %1")
                              .arg(QDir::toNativeSeparators(OptionsIniPath())),
                          QString(), tr("Ok"));
        box.exec();
    }
    // The apply button is disabled even after a failed write.
    m_pApplyButton->setEnabled(false);
}

void HDROptionsWindow::FromSettings()
{
    // Keys missing from the file mostly leave the controls as they are. The path entries and
    // program entry 0 are the exception and become empty.
    QSettings ini(lumivex::platform::settingsToRead(OptionsIniPath()), QSettings::IniFormat);

    for (int i = 0; i < 4; ++i)
        m_pPathEdit[i]->setText(ini.value(QLatin1String(kPathKeys[i])).toString());
    m_pExternalEdit[0]->setText(ini.value(QLatin1String(kExternalKeys[0])).toString());
    for (int i = 1; i < 4; ++i) {
        if (ini.contains(QLatin1String(kExternalKeys[i])))
            m_pExternalEdit[i]->setText(ini.value(QLatin1String(kExternalKeys[i])).toString());
    }

    m_iExternalIndex = 0;
    int index = 0;
    if (readInt(ini, "external/index", &index))
        m_iExternalIndex = (index < 0 || index > 3) ? 0 : index;
    CheckExternalBox(m_iExternalIndex);

    double value = 0.0;
    if (readNumber(ini, "gamma/value", &value))
        m_pGammaSpinBox->setValue(value);
    // A missing key unchecks the gamma view box.
    m_pGammaViewCheckBox->setChecked(ini.contains(QStringLiteral("gamma/view")) &&
                                     ini.value(QStringLiteral("gamma/view")).toBool());

    FromLocale();

    // If the box cannot be changed it is unchecked; otherwise the file decides, defaulting to off.
    if (!m_pOpenCLCheckBox->isEnabled())
        m_pOpenCLCheckBox->setChecked(false);
    else
        m_pOpenCLCheckBox->setChecked(ini.value(QStringLiteral("OpenCL/activated"), false).toBool());
    // With the engine's force mode at 0, the box ends up checked whatever the file says.
    if (MP_UI_GetCalcForceMode() == 0)
        m_pOpenCLCheckBox->setChecked(true);

    if (readNumber(ini, "compression/level", &value)) {
        m_pCompressionSlider->SetValueF(static_cast<float>(value));
        // Pushes the level to the engine at once and enables apply.
        CompressionLevelChanged();
    }
    if (ini.contains(QStringLiteral("compression/undosave"))) {
        m_pUndoSaveCheckBox->setChecked(ini.value(QStringLiteral("compression/undosave")).toBool());
        // Sends save mode 0 to the engine, as applyClicked does.
        UndoSaveChanged();
    }
    // An index outside the list would leave no undo limit selected.
    if (readInt(ini, "compression/undoamountindex", &index) && index >= 0 && index < m_pUndoMaxAmount->count())
        m_pUndoMaxAmount->setCurrentIndex(index);
    // The spin box's range (1 to the capacity) limits the stored value.
    if (readNumber(ini, "compression/undosafetymem", &value))
        m_pUndoSafetySpinBox->setValue(value);

    if (readNumber(ini, "previewsize/value", &value))
        m_pPreviewSizeSpinBox->setValue(value);
    int mode = 0;
    if (readInt(ini, "previewsize/mode", &mode)) {
        // The mode reaches the engine at once as well as the buttons.
        SetPreviewMode(mode);
        MP_UI_SetPreviewScaleMode(mode);
    }

    if (readNumber(ini, "quality/quality", &value))
        m_pQualitySlider->SetValueF(static_cast<float>(value));
    if (readNumber(ini, "quality/kernelexp", &value))
        m_pSuperquadricSlider->SetValueF(static_cast<float>(value));
    // The kernel picture is redrawn only when a sample rate is stored. A rate matching no button
    // falls back to button 1.
    if (readNumber(ini, "quality/samplerate", &value)) {
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            const bool hit = std::fabs(static_cast<float>(value) - SampleRate(i)) < 0.01f;
            m_pSampleRateButton[i]->setChecked(hit);
            any = any || hit;
        }
        if (!any)
            m_pSampleRateButton[1]->setChecked(true);
        qualityChanged();
    }

    int preset = 0;
    // Weights are read only when a preset index is stored; an index outside 0..3 becomes the user
    // entry. Selecting preset 2 (SDTV) first loads its weights through the combo's signal, then
    // the stored r, g and b overwrite them.
    if (readInt(ini, "luminance/preset", &preset)) {
        m_pLuminancePresetsComboBox->setCurrentIndex((preset < 0 || preset > 3) ? 0 : preset);
        if (readNumber(ini, "luminance/r", &value))
            m_pLuminanceRSlider->SetValueF(static_cast<float>(value));
        if (readNumber(ini, "luminance/g", &value))
            m_pLuminanceGSlider->SetValueF(static_cast<float>(value));
        if (readNumber(ini, "luminance/b", &value))
            m_pLuminanceBSlider->SetValueF(static_cast<float>(value));
        // Redraws the grey picture and enables apply.
        luminanceUpdated();
    }
}
