/*
 * Builds and runs the dock where the user picks an HDR operator and sets its parameters. The
 * constructor reads an XML catalogue of operators, makes one list row per shown operator (its
 * kernel name kept as item data) and one stacked page of HDRSlider per row, held in
 * m_pppParameterSliders[row][slot], so list row, page index, slider row and the preset table's
 * column 0 all name the same operator. Preset choices, slider moves, row changes and resets all
 * end in ManualChange or comboBoxIndexChanged, which keep the preset and smoothing combos in step
 * and emit operatorUpdated; the sigmoid and depth map controls emit operatorUpdatedForced instead.
 * The widget registers itself globally and as the document's sigmoid source until it is destroyed,
 * and SaveProject/LoadProject keep its state in QSettings under "OperatorDock/".
 */
#include "ui/postprocessing/hdroperatordockwidget.h"

#include "engine/core/statistics.h"
#include "engine/draw/painters.h"
#include "ui/seams/presetsseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/resourceinit.h"
#include "ui/toolkit/styleengine.h"

#include "document/series/exposureseries.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Set at the end of the constructor; the destructor clears it only while it still points at that
// same widget.
HDROperatorDockWidget* g_pHDROperatorDockWidget = nullptr;

// Row 0 stands for no entry; rows 1..64 each have a combo text.
const float HDRpresets[HDR_PRESET_ROWS][6] = {
    {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.01f, 0.0f, 0.2f, 0.5f, 0.0f},
    {1.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.0f},
    {1.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {1.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {1.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {2.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.0f},
    {2.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {2.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {2.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {3.0f, 0.01f, 0.2f, 0.0f, 0.5f, 0.25f},
    {3.0f, 0.01f, 0.2f, 0.0f, 0.5f, 0.5f},
    {3.0f, 0.01f, 0.2f, 0.1f, 0.5f, 1.0f},
    {4.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {4.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {4.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {5.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {5.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {5.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {6.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {6.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {6.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {7.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {7.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {7.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {8.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {8.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {8.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {9.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {9.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {9.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {10.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.0f},
    {10.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {10.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {10.0f, 0.01f, 0.5f, 0.1f, 0.5f, 0.75f},
    {11.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {11.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {11.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {12.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.25f},
    {12.0f, 0.01f, 0.5f, 0.0f, 0.5f, 0.5f},
    {12.0f, 0.01f, 0.5f, 0.1f, 0.5f, 1.0f},
    {13.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {13.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {13.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {14.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {14.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {14.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {15.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {15.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {15.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {16.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {16.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {16.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {17.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {17.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {17.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {18.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {18.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {18.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {19.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {19.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {19.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {20.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.25f},
    {20.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.5f},
    {20.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
};

// Parallel to HDRpresets: entry r is the combo text of table row r. Row 0 has no text and is never
// passed to tr(), since the combo is filled from row 1 on. Column 0 of HDRpresets is the
// operator's list row, and columns 1 to 5 are the values for slots 0 to 4. Because column 0 never
// decreases down the table, the constructor's filter keeps a leading run of rows, so combo index i
// keeps matching table row i + 1.
const char* const HDRpresetTexts[HDR_PRESET_ROWS] = {
    nullptr,
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Durchschintt"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Entropie scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Entropie normal"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Entropie weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Entropie sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumDist scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumDist normal"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumDist weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumDist sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Farbmix scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Farbmix weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Farbmix sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumEntr scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumEntr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumEntr sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumRGB scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumRGB weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset LumRGB sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset linLum scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset linLum weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset linLum sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset logLum scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset logLum weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset logLum sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset quadLum scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset quadLum weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset quadLum sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Sat scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Sat weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Sat sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset absDist scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset absDist normal"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset absDist weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset absDist sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Detail scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Detail weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset Detail sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset rgbDetail scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset rgbDetail weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset rgbDetail sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackMSE scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackMSE weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackMSE sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackMCE scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackMCE weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackMCE sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackPMSE scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackPMSE weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackPMSE sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackPMCE scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackPMCE weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackPMCE sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackLin scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackLin weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackLin sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackLum scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackLum weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackLum sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackRGB scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackRGB weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackRGB sehr weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackVar scharf"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackVar weich"),
    QT_TRANSLATE_NOOP("HDROperatorDockWidget", "HDR Preset FocusStackVar sehr weich"),
};

namespace {

// Looks the key up in context "HDROperators.xml"; when no translator has the key,
// QCoreApplication::translate gives the key itself back, so an untranslated catalogue text shows
// as written in the file.
QString CatalogueText(const QString& key)
{
    return QCoreApplication::translate("HDROperators.xml", key.toUtf8().constData());
}

// Reads an integer attribute; a text that is no integer reads 0.
int IntAttribute(const QDomElement& e, const char* name)
{
    // A missing attribute is an empty text, which also fails toInt, so an absent "order",
    // "version", "min" or "grating" reads 0.
    bool ok = false;
    const int v = e.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? v : 0;
}

// An absent "visible" counts as "1"; any other text, such as "0" or "true", hides the element.
bool IsVisible(const QDomElement& e) { return e.attribute(QStringLiteral("visible"), QStringLiteral("1")) == "1"; }

} // namespace

// ---- operator list --------------------------------------------------------------

void _QListWidgetWithContextMenu::contextMenuEvent(QContextMenuEvent* event)
{
    // Remembered so contextClick can report which item the menu was opened on; with no item under
    // the cursor no menu is shown.
    m_pContextItem = itemAt(event->pos());
    if (m_pContextItem) {
        QMenu menu(this);
        menu.addAction(m_pResetAction);
        // When the hook is set it shows the menu in place of menu.exec, and a true result triggers
        // the reset action directly, which reaches contextClick through the triggered connection.
        if (m_fnExecMenu) {
            if (m_fnExecMenu(&menu, event->globalPos()) && m_pResetAction)
                m_pResetAction->trigger();
        } else {
            // Choosing the reset entry fires triggered, then contextClick, then
            // itemContextResetClicked, which the dock routes to itemDoubleClicked.
            menu.exec(event->globalPos());
        }
    }
    // The base handler runs after the menu, whether or not an item was hit.
    QListWidget::contextMenuEvent(event);
}

void _QListWidgetWithContextMenu::contextClick()
{
    // Only the reset action emits, carrying the item from the last context menu event.
    if (sender() == m_pResetAction)
        emit itemContextResetClicked(m_pContextItem);
}

// ---- construction ---------------------------------------------------------------

HDROperatorDockWidget::HDROperatorDockWidget(const QString& title, QWidget* parent, Qt::WindowFlags flags,
                                             const QString& catalogue)
    : HDRDockWidget(title, parent, flags)
{
    // The catalogue.
    LumivexInitResources();
    // With an unopenable file or a parse error, doc stays empty, so no operator rows, pages or
    // preset entries are made below.
    QDomDocument doc;
    QFile file(catalogue);
    if (file.open(QIODevice::ReadOnly)) {
        QString message;
        int line = 0, column = 0;
        if (!doc.setContent(&file, &message, &line, &column)) {
            // Parse errors go only to stdout; nothing is shown to the user.
            std::printf("ERROR in HDROperators.xml: %s at line %i column %i\n", qPrintable(message), line, column);
            std::fflush(stdout);
            // Discards whatever was parsed up to the error, so a broken file never yields half a
            // catalogue.
            doc = QDomDocument();
        }
    }

    QVBoxLayout* content = GetContentLayout();
    content->setSizeConstraint(QLayout::SetFixedSize);
    content->setSpacing(14);
    content->setContentsMargins(9, 11, 7, 11);

    m_pOperatorList = new _QListWidgetWithContextMenu(this);
    m_pOperatorList->setObjectName(QStringLiteral("hdr_operator_list"));
    m_pOperatorList->m_pResetAction =
        new QAction(QIcon::fromTheme(QStringLiteral("KontextMenuToDefault"), QIcon()),
                    QCoreApplication::translate("_QListWidgetWithContextMenu", "zurücksetzen"), m_pOperatorList);
    connect(m_pOperatorList->m_pResetAction, &QAction::triggered, m_pOperatorList,
            &_QListWidgetWithContextMenu::contextClick);
    // The list is 20 pixels narrower than the content widget.
    m_pOperatorList->setFixedWidth(GetContentWidget()->width() - 20);

    // Operator rows: visible operators up to version 300.
    std::vector<QDomElement> rows;
    // Operators are taken in document order; each shown one becomes the next list row, and its
    // element is kept in rows at the same index for building its page.
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("operator")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("operator"))) {
        const QString name = CatalogueText(e.attribute(QStringLiteral("name")));
        const QString kernel = e.attribute(QStringLiteral("kernel"));
        // Hidden operators and those with version above 300 take no row, so later rows shift up; a
        // missing version reads 0 and is shown.
        if (!IsVisible(e) || IntAttribute(e, "version") > 300)
            continue;
        ++m_uiOperatorCount;
        auto* item = new QListWidgetItem(name);
        // GetKernelName returns this text, and listItemEntered builds the tooltip key from it.
        item->setData(Qt::UserRole, kernel);
        m_pOperatorList->addItem(item);
        // The first row becomes current at once; the currentRowChanged connections are made later,
        // so this selection runs no slot.
        if (m_pOperatorList->count() == 1)
            m_pOperatorList->setCurrentRow(0);
        rows.push_back(e);
    }
    // One 18-pixel line per operator plus one spare, e.g. 6 operators give 126 pixels.
    m_pOperatorList->setFixedHeight(int(m_uiOperatorCount + 1) * 18);
    // At least one outer entry is allocated so new[] never gets a count of 0; the destructor frees
    // inner arrays only for counted rows.
    m_pppParameterSliders = new HDRSlider**[m_uiOperatorCount > 0 ? m_uiOperatorCount : 1];
    for (unsigned int r = 0; r < m_uiOperatorCount; ++r) {
        // Every slot starts null; slots whose parameter is not a visible slider stay null, and
        // Slider(), the save and load loops and the resets skip them.
        m_pppParameterSliders[r] = new HDRSlider*[HDR_OPERATOR_SLOTS];
        for (int s = 0; s < HDR_OPERATOR_SLOTS; ++s)
            m_pppParameterSliders[r][s] = nullptr;
    }

    // "HDR Presets".
    m_pPresetGroupBox = new QGroupBox(tr("HDR Presets"), this);
    m_pPresetGroupBox->setObjectName(QStringLiteral("hdr_preset_group"));
    content->addWidget(m_pPresetGroupBox);
    content->addWidget(m_pOperatorList);
    m_pPresetGroupBox->setFixedHeight(50);
    m_pPresetGroupBox->setToolTip(_gui::HtmlToolTip(tr("tooltip HDRPreset Groupbox")));
    auto* presetLayout = new QVBoxLayout(m_pPresetGroupBox);
    presetLayout->setContentsMargins(4, 1, 4, 5);
    m_pPresetComboBox = new QComboBox(m_pPresetGroupBox);
    m_pPresetComboBox->setObjectName(QStringLiteral("hdr_preset_combo"));
    m_pPresetComboBox->setFixedWidth(282);
    presetLayout->addWidget(m_pPresetComboBox);
    for (int r = 1; r < HDR_PRESET_ROWS; ++r) {
        // Only presets whose operator row exists are offered; with 13 operators (rows 0 to 12)
        // table rows 1 to 40 are added and row 41 onward, for operator 13, are left out.
        if (int(HDRpresets[r][0]) < int(m_uiOperatorCount))
            m_pPresetComboBox->addItem(tr(HDRpresetTexts[r]));
    }
    m_pPresetComboBox->setMaxVisibleItems(41);
    // Runs before the currentIndexChanged connection, so it only sets the shown entry; the sliders
    // keep the catalogue defaults set below.
    ResetPreset();
    connect(m_pPresetComboBox, &QComboBox::currentIndexChanged, this, &HDROperatorDockWidget::comboBoxIndexChanged);

    content->addSpacing(15);

    // Smoothing.
    m_pSmoothingGroupBox = new QGroupBox(QString(), this);
    content->addWidget(m_pSmoothingGroupBox);
    m_pSmoothingGroupBox->setFixedHeight(50);
    m_pSmoothingGroupBox->setToolTip(_gui::HtmlToolTip(tr("tooltip HDRSmoothing Groupbox")));
    auto* smoothingLayout = new QVBoxLayout(m_pSmoothingGroupBox);
    smoothingLayout->setContentsMargins(4, 1, 4, 5);
    m_pSmoothingComboBox = new QComboBox(m_pSmoothingGroupBox);
    smoothingLayout->addWidget(m_pSmoothingComboBox);
    // The combo is filled by updateSmoothingComboBox, which blocks its signals while rebuilding.
    connect(m_pSmoothingComboBox, &QComboBox::currentIndexChanged, this, &HDROperatorDockWidget::smoothingSelected);

    // Parameter pages.
    m_pParameterGroupBox = new QGroupBox(QString(), this);
    content->addWidget(m_pParameterGroupBox);
    auto* parameterLayout = new QVBoxLayout(m_pParameterGroupBox);
    parameterLayout->setContentsMargins(0, 0, 0, 0);
    m_pParameterStack = new QStackedWidget(m_pParameterGroupBox);
    parameterLayout->addWidget(m_pParameterStack);
    // Pages are added in list row order, so following the row with setCurrentIndex shows operator
    // r's page.
    connect(m_pOperatorList, &QListWidget::currentRowChanged, m_pParameterStack, &QStackedWidget::setCurrentIndex);
    // Connected after the stack's own connection, so the page has already switched when
    // ManualChange runs.
    connect(m_pOperatorList, &QListWidget::currentRowChanged, this, &HDROperatorDockWidget::operatorSelected);
    connect(m_pOperatorList, &QListWidget::itemDoubleClicked, this, &HDROperatorDockWidget::itemDoubleClicked);
    // The context menu's reset does the same as a double click: that operator's sliders go back to
    // their centre values.
    connect(m_pOperatorList, &_QListWidgetWithContextMenu::itemContextResetClicked, this,
            &HDROperatorDockWidget::itemDoubleClicked);
    // itemEntered is only emitted with mouse tracking on, when no button is held.
    m_pOperatorList->setMouseTracking(true);
    connect(m_pOperatorList, &QListWidget::itemEntered, this, &HDROperatorDockWidget::listItemEntered);

    // The pages' sheet, set once: set again with every page, it restyled the
    // pages before it each time.
    if (m_uiOperatorCount > 0)
        m_pParameterStack->setStyleSheet(CStyleEngine::instance().ReplaceStyleSheetCodes(
            QStringLiteral("QWidget { background-color: transparent; } QToolTip { background: "
                           "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #STYLE_BACKGROUND+3, stop: 1 "
                           "#STYLE_BACKGROUND+2); }")));
    // Page r is built from rows[r], matching list row r and slider row r.
    for (unsigned int r = 0; r < m_uiOperatorCount; ++r) {
        auto* page = new QWidget();
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        m_pParameterStack->addWidget(page);
        // A parameter's slot is its position among the operator's "parameter" elements, not its
        // "order".
        std::vector<QDomElement> parameters;
        for (QDomElement p = rows[r].firstChildElement(QStringLiteral("parameter")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("parameter")))
            parameters.push_back(p);
        const int count = int(parameters.size());
        // The outer loop walks the order values 0 to count − 1, so sliders go into the page sorted
        // by "order" while keeping their slots. Example: orders 2, 0, 1 give slots 0, 1, 2 and the
        // page shows slot 1, slot 2, slot 0. Equal orders appear in document order; an order
        // outside 0..count − 1 is never added.
        for (int k = 0; k < count; ++k) {
            for (int s = 0; s < count; ++s) {
                const QDomElement& p = parameters[size_t(s)];
                if (IntAttribute(p, "order") != k)
                    continue;
                const QString type = p.attribute(QStringLiteral("type"), QStringLiteral("slider"));
                // Non-slider types, hidden parameters and slots beyond HDR_OPERATOR_SLOTS leave
                // the slot null, so GetParameterValues reads 0 for them.
                if (!IsVisible(p) || type != QLatin1String("slider") || s >= HDR_OPERATOR_SLOTS)
                    continue;
                // A negative or missing grating becomes 0.
                const int grating = IntAttribute(p, "grating");
                auto* slider = new HDRSlider(page, CatalogueText(p.attribute(QStringLiteral("name"))),
                                             CatalogueText(p.attribute(QStringLiteral("low"))),
                                             CatalogueText(p.attribute(QStringLiteral("high"))),
                                             p.attribute(QStringLiteral("unit")), IntAttribute(p, "min"),
                                             IntAttribute(p, "max"), 5, unsigned(grating > 0 ? grating : 0), false,
                                             CatalogueText(p.attribute(QStringLiteral("style"))), false);
                m_pppParameterSliders[r][s] = slider;
                pageLayout->addWidget(slider);
                slider->setToolTip(_gui::HtmlToolTip(CatalogueText(p.attribute(QStringLiteral("tooltip")))));
                // A missing or non-numeric default reads 0.
                const float def = p.attribute(QStringLiteral("default")).toFloat();
                slider->SetValueF(def);
                // Setting the centre to the default makes SetToCenterValue, used by the resets,
                // return to the catalogue value.
                slider->SetCenterValueF(def);
                // Connected after the initial value is set, so building the page runs no
                // ManualChange.
                connect(slider, &HDRSlider::valueUpdated, this, &HDROperatorDockWidget::parameterSliderValueChanged);
            }
        }
    }

    // "HDR-Dynamik".
    m_pSigmoidGroupBox = new QGroupBox(tr("HDR-Dynamik"), this);
    content->addWidget(m_pSigmoidGroupBox);
    auto* sigmoidLayout = new QVBoxLayout(m_pSigmoidGroupBox);
    sigmoidLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pSigmoidSlider = new HDRSlider(this, tr("Kompression"), tr("-"), tr("+"), QStringLiteral("%"), -100, 100, 10, 1,
                                     false, QStringLiteral(" "), false);
    m_pSigmoidSlider->setToolTip(_gui::HtmlToolTip(tr("HDR Dynamik Slider Tooltip")));
    // The centre is also 0.5, so ResetAllValues and a project without a stored sigmoid come back
    // to 0.5.
    m_pSigmoidSlider->SetValueF(0.5f);
    m_pSigmoidSlider->SetCenterValueF(0.5f);
    connect(m_pSigmoidSlider, &HDRSlider::valueUpdated, this, &HDROperatorDockWidget::sigmoidSliderValueChanged);
    sigmoidLayout->addWidget(m_pSigmoidSlider);
    auto* buttonRow = new QHBoxLayout();
    m_pSigmoidHighButton = new QPushButton(tr("Hochkontrast"), this);
    m_pSigmoidHighButton->setFixedSize(85, 20);
    m_pSigmoidHighButton->setToolTip(_gui::HtmlToolTip(tr("Tooltip Sigmoid Hochkontrast Button")));
    // "Hochkontrast" runs the exponent-6.0 optimisation, "Optimal" 2.2 and "Komprimiert" 0.5.
    connect(m_pSigmoidHighButton, &QPushButton::clicked, this, &HDROperatorDockWidget::sigmoidDarkButtonClicked);
    buttonRow->addWidget(m_pSigmoidHighButton, 0, Qt::AlignLeft);
    m_pSigmoidOptimalButton = new QPushButton(tr("Optimal"), this);
    m_pSigmoidOptimalButton->setFixedSize(70, 20);
    m_pSigmoidOptimalButton->setToolTip(_gui::HtmlToolTip(tr("Tooltip Sigmoid Optimal Button")));
    connect(m_pSigmoidOptimalButton, &QPushButton::clicked, this, &HDROperatorDockWidget::sigmoidOptimalButtonClicked);
    buttonRow->addWidget(m_pSigmoidOptimalButton, 0, Qt::AlignHCenter);
    m_pSigmoidCompressedButton = new QPushButton(tr("Komprimiert"), this);
    m_pSigmoidCompressedButton->setFixedSize(85, 20);
    m_pSigmoidCompressedButton->setToolTip(_gui::HtmlToolTip(tr("Tooltip Sigmoid Komprimiert Button")));
    connect(m_pSigmoidCompressedButton, &QPushButton::clicked, this,
            &HDROperatorDockWidget::sigmoidBrightButtonClicked);
    buttonRow->addWidget(m_pSigmoidCompressedButton, 0, Qt::AlignRight);
    sigmoidLayout->addLayout(buttonRow);
    m_pSigmoidCurveLabel = new QLabel(this);
    // Matches the 255 × 150 image painted in UpdateHDRSigmoidLabel.
    m_pSigmoidCurveLabel->setFixedSize(255, 150);
    m_pSigmoidCurveLabel->setToolTip(_gui::HtmlToolTip(tr("tooltip HDR Dynamik Label Tooltip")));
    sigmoidLayout->addWidget(m_pSigmoidCurveLabel);
    m_pDynamicRangeLabel = new QLabel(this);
    m_pDynamicRangeLabel->setFixedSize(255, 20);
    m_pDynamicRangeLabel->setToolTip(_gui::HtmlToolTip(tr("tooltip HDR Dynamik anzeige")));
    sigmoidLayout->addWidget(m_pDynamicRangeLabel);
    // Paints the curve for the starting value before the group is first shown.
    UpdateHDRSigmoidLabel();
    m_pSigmoidGroupBox->hide();

    // "Tiefenkarte".
    m_pDepthmapGroupBox = new QGroupBox(tr("Tiefenkarte"), this);
    content->addWidget(m_pDepthmapGroupBox);
    auto* depthLayout = new QVBoxLayout(m_pDepthmapGroupBox);
    depthLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pDepthmapInvertButton = new QPushButton(tr("Tiefenkarte invertieren"), this);
    m_pDepthmapInvertButton->setToolTip(_gui::HtmlToolTip(tr("tooltip Tiefenkarte invertieren checkbox")));
    m_pDepthmapInvertButton->setFixedHeight(24);
    // The checked state is what SaveProject stores and LoadProject restores.
    m_pDepthmapInvertButton->setCheckable(true);
    m_pDepthmapInvertButton->setChecked(false);
    connect(m_pDepthmapInvertButton, &QPushButton::clicked, this, &HDROperatorDockWidget::depthmapInvertButtonClicked);
    depthLayout->addWidget(m_pDepthmapInvertButton);
    m_pDepthmapSmoothSlider = new HDRSlider(this, tr("Depthmap Glättung"), tr("-"), tr("+"), QStringLiteral("%"), 0,
                                            100, 10, 1, false, QStringLiteral(" "), false);
    m_pDepthmapSmoothSlider->setToolTip(_gui::HtmlToolTip(tr("Tooltip Depthmap Smooth Slider")));
    m_pDepthmapSmoothSlider->SetValueF(0.5f);
    m_pDepthmapSmoothSlider->SetCenterValueF(0.5f);
    connect(m_pDepthmapSmoothSlider, &HDRSlider::valueUpdated, this,
            &HDROperatorDockWidget::depthmapSmoothSliderValueChanged);
    depthLayout->addWidget(m_pDepthmapSmoothSlider);
    m_pDepthmapSaveButton = new QPushButton(QIcon::fromTheme(QStringLiteral("TiefenkarteSpeichern"), QIcon()),
                                            tr("Tiefenkarte speichern"), this);
    m_pDepthmapSaveButton->setToolTip(_gui::HtmlToolTip(tr("tooltip Tiefenkarte speichern button")));
    m_pDepthmapSaveButton->setFixedHeight(30);
    connect(m_pDepthmapSaveButton, &QPushButton::clicked, this, &HDROperatorDockWidget::depthmapSaveButtonClicked);
    depthLayout->addWidget(m_pDepthmapSaveButton);
    m_pDepthmapGroupBox->hide();

    // In the collapsed state only the preset combo is shown; the list, smoothing and parameter
    // groups are hidden.
    m_pPresetComboBox->setFixedWidth(width() - 40);
    m_pOperatorList->hide();
    m_pSmoothingGroupBox->hide();
    m_pParameterGroupBox->hide();
    setFixedHeight(90);
    // Only the preset box shows in those 90 pixels; below it lie no more
    // than the layout's spacing and margin. A vertical scroll bar would only
    // let the box be scrolled half out of sight.
    GetScrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden a second time, after the layout changes above.
    m_pSigmoidGroupBox->hide();

    // Registration is last, once every control that GetSigmoidValue and the other getters touch
    // exists.
    g_pHDROperatorDockWidget = this;
    // The document settings read the sigmoid value through this widget until the destructor drops
    // it.
    CDocumentSettings::SetSigmoidSource(this);
    GetContentWidget()->adjustSize();
}

HDROperatorDockWidget::~HDROperatorDockWidget()
{
    if (g_pHDROperatorDockWidget == this)
        g_pHDROperatorDockWidget = nullptr;
    // Clearing the source returns the one registered before; if that is some other object, it is
    // put back, so only this widget's own registration is removed.
    ISigmoidSource* previous = CDocumentSettings::SetSigmoidSource(nullptr);
    if (previous != this)
        CDocumentSettings::SetSigmoidSource(previous);
    // Only the pointer arrays are freed here.
    for (unsigned int r = 0; r < m_uiOperatorCount; ++r)
        delete[] m_pppParameterSliders[r];
    delete[] m_pppParameterSliders;
}

// ---- the choice ------------------------------------------------------------------

HDRSlider* HDROperatorDockWidget::Slider(int row, int slot) const
{
    // Row −1 (no current row) or any slot out of range gives nullptr instead of reading outside
    // the arrays.
    if (!m_pppParameterSliders || row < 0 || row >= int(m_uiOperatorCount) || slot < 0 ||
        slot >= HDR_OPERATOR_SLOTS)
        return nullptr;
    return m_pppParameterSliders[row][slot];
}

int HDROperatorDockWidget::CurrentPresetRow() const
{
    // Combo index i stands for table row i + 1; no selection (−1) gives row 0, the entry with
    // operator −1.
    const int index = m_pPresetComboBox ? m_pPresetComboBox->currentIndex() : -1;
    const int row = index + 1;
    return (row >= 0 && row < HDR_PRESET_ROWS) ? row : 0;
}

// Empty when no row is current.
QString HDROperatorDockWidget::GetKernelName() const
{
    QListWidgetItem* item = m_pOperatorList ? m_pOperatorList->currentItem() : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void HDROperatorDockWidget::GetParameterValues(float* values) const
{
    // The caller must supply HDR_OPERATOR_SLOTS × HDR_PARAMETER_VALUES floats; all are zeroed,
    // then only the first float of each slot's block gets the slider value, e.g. slot 2 goes to
    // values[2 × HDR_PARAMETER_VALUES].
    std::memset(values, 0, sizeof(float) * HDR_OPERATOR_SLOTS * HDR_PARAMETER_VALUES);
    const int row = m_pOperatorList ? m_pOperatorList->currentRow() : -1;
    for (int s = 0; s < HDR_OPERATOR_SLOTS; ++s) {
        if (HDRSlider* slider = Slider(row, s))
            values[s * HDR_PARAMETER_VALUES] = slider->GetValueF();
    }
}

// Hands the two-dimensional array on as the flat buffer above.
void HDROperatorDockWidget::GetParameterValues(float values[10][256]) const { GetParameterValues(&values[0][0]); }

float HDROperatorDockWidget::GetSigmoidValue() const { return m_pSigmoidSlider->GetValueF(); }

void HDROperatorDockWidget::comboBoxIndexChanged(int index)
{
    // Example: index 3 is table row 4, which gives operator 1 the slot values 0.01, 0.5, 0.0, 0.5,
    // 0.5.
    const int tableRow = index + 1;
    if (tableRow < 0 || tableRow >= HDR_PRESET_ROWS)
        return;
    const float* row = HDRpresets[tableRow];
    const int op = int(row[0]);
    // Row 0 carries no preset and changes nothing.
    if (op < 0)
        return;
    // Values are set before the row changes, so when setCurrentRow fires operatorSelected,
    // IsChangedToPreset finds the sliders equal to the preset and the combo entry stays.
    for (int s = 0; s < 5; ++s) {
        if (HDRSlider* slider = Slider(op, s))
            slider->SetValueF(row[1 + s]);
    }
    m_pOperatorList->setCurrentRow(op);
    updateSmoothingComboBox();
    emit operatorUpdated();
}

bool HDROperatorDockWidget::IsChangedToPreset() const
{
    // Compares with exact float equality, so any slider moved off the preset's value counts as a
    // change, however small.
    const float* row = HDRpresets[CurrentPresetRow()];
    const int op = int(row[0]);
    bool changed = false;
    if (op >= 0) {
        for (int s = 0; s < 5; ++s) {
            if (HDRSlider* slider = Slider(op, s)) {
                if (slider->GetValueF() != row[1 + s])
                    changed = true;
            }
        }
    }
    // A current row other than the preset's operator always counts as changed, and so does table
    // row 0, since its operator −1 is never a list row.
    return m_pOperatorList->currentRow() == op ? changed : true;
}

void HDROperatorDockWidget::ManualChange(bool rowChanged)
{
    // Drops the combo to its first entry when the sliders or the row no longer match the chosen
    // preset.
    if (IsChangedToPreset())
        m_pPresetComboBox->setCurrentIndex(0);
    updateSmoothingComboBox();
    if (rowChanged) {
        QListWidgetItem* item = m_pOperatorList->currentItem();
        // The parameter group title follows the operator only when the row changed.
        m_pParameterGroupBox->setTitle(item ? item->text() : QString());
    }
    emit operatorUpdated();
}

void HDROperatorDockWidget::operatorSelected(int) { ManualChange(true); }

void HDROperatorDockWidget::parameterSliderValueChanged() { ManualChange(false); }

void HDROperatorDockWidget::itemDoubleClicked(QListWidgetItem* item)
{
    // Resetting blocks each slider's signals, so the one ManualChange below is the only update.
    if (item)
        ResetValues(unsigned(m_pOperatorList->row(item)));
    ManualChange(false);
}

void HDROperatorDockWidget::smoothingSelected(int index)
{
    // Index 0, "individuell", only stands for a value matching no listed choice and sets nothing.
    if (index < 1)
        return;
    // The smoothing choice is slot 4 of the current operator.
    if (HDRSlider* slider = Slider(m_pOperatorList->currentRow(), 4))
        slider->SetValueF(m_pSmoothingComboBox->itemData(index).toFloat());
    // Blocked so comboBoxIndexChanged does not run and overwrite the slot just set with preset
    // values.
    const bool blocked = m_pPresetComboBox->blockSignals(true);
    m_pPresetComboBox->setCurrentIndex(0);
    m_pPresetComboBox->blockSignals(blocked);
    emit operatorUpdated();
}

void HDROperatorDockWidget::updateSmoothingComboBox()
{
    QListWidgetItem* item = m_pOperatorList->currentItem();
    m_pSmoothingGroupBox->setTitle(tr("Glättung") + QLatin1Char(' ') + (item ? item->text() : QString()));
    // Signals are blocked while the items are rebuilt and selected, so none of this calls
    // smoothingSelected.
    const bool blocked = m_pSmoothingComboBox->blockSignals(true);
    m_pSmoothingComboBox->clear();
    m_pSmoothingComboBox->addItem(tr("individuell"), -1.0f);
    const int row = m_pOperatorList->currentRow();
    // Operator row 0 and no row get only "individuell", disabled.
    if (row <= 0) {
        m_pSmoothingComboBox->setEnabled(false);
        m_pSmoothingComboBox->blockSignals(blocked);
        return;
    }
    m_pSmoothingComboBox->setEnabled(true);
    float choices[4] = {0.25f, 0.35f, 0.5f, 1.0f};
    // Rows 1, 2 and 10 offer 0, 0.25, 0.5, 0.75; other rows up to 12 offer 0.1, 0.25, 0.5, 1.0;
    // rows 13 on keep 0.25, 0.35, 0.5, 1.0.
    if (row == 1 || row == 2 || row == 10) {
        const float v[4] = {0.0f, 0.25f, 0.5f, 0.75f};
        std::memcpy(choices, v, sizeof v);
    } else if (row <= 12) {
        const float v[4] = {0.1f, 0.25f, 0.5f, 1.0f};
        std::memcpy(choices, v, sizeof v);
    }
    const char* names[4] = {QT_TR_NOOP("scharf"), QT_TR_NOOP("normal"), QT_TR_NOOP("weich"), QT_TR_NOOP("sehr weich")};
    for (int i = 0; i < 4; ++i)
        m_pSmoothingComboBox->addItem(tr(names[i]), choices[i]);
    if (HDRSlider* slider = Slider(row, 4)) {
        const float v = slider->GetValueF();
        for (int i = 0; i < 4; ++i) {
            // A slot 4 value within 0.01 of a choice selects it, e.g. 0.5 on row 5 selects "weich"
            // at index 3; otherwise the combo stays on "individuell".
            if (std::fabs(choices[i] - v) < 0.01f) {
                m_pSmoothingComboBox->setCurrentIndex(i + 1);
                break;
            }
        }
    }
    m_pSmoothingComboBox->blockSignals(blocked);
}

// ---- resets ----------------------------------------------------------------------

void HDROperatorDockWidget::ResetValues(unsigned int row)
{
    // Rows outside the list do nothing.
    if (!m_pppParameterSliders || row >= m_uiOperatorCount)
        return;
    for (int s = 0; s < HDR_OPERATOR_SLOTS; ++s) {
        if (HDRSlider* slider = m_pppParameterSliders[row][s]) {
            // Signals are blocked per slider so a reset calls no parameterSliderValueChanged;
            // callers decide whether ManualChange follows.
            const bool blocked = slider->blockSignals(true);
            slider->SetToCenterValue();
            slider->blockSignals(blocked);
        }
    }
}

void HDROperatorDockWidget::ResetAllValues()
{
    for (unsigned int r = 0; r < m_uiOperatorCount; ++r)
        ResetValues(r);
    // Row 1 is selected when there are at least two operators, else row 0.
    m_pOperatorList->setCurrentRow(m_uiOperatorCount < 2 ? 0 : 1);
    m_pSigmoidSlider->SetToCenterValue();
    UpdateHDRSigmoidLabel();
}

// Entry 3 is table row 4 when it is offered; after construction this runs comboBoxIndexChanged and
// applies that preset.
void HDROperatorDockWidget::ResetPreset() { m_pPresetComboBox->setCurrentIndex(3); }

// ---- sigmoid, dynamic range, depth map --------------------------------------------

void HDROperatorDockWidget::UpdateHDRSigmoidLabel()
{
    // 255 × 150 ARGB pixels, four bytes each, so a line is 1020 bytes.
    std::vector<uint32_t> pixels(size_t(255) * 150);
    MP_UI_argb_paintHDRsigmoidCurve(pixels.data(), 255, 150, 255, m_pSigmoidSlider->GetValueF());
    // The QImage wraps the vector's memory without copying it, so the pixmap is made while pixels
    // is still alive.
    QImage image(reinterpret_cast<const uchar*>(pixels.data()), 255, 150, 1020, QImage::Format_ARGB32);
    HDRPixmapCreator creator(&image);
    m_pSigmoidCurveLabel->setPixmap(creator.m_Pixmap);
}

void HDROperatorDockWidget::sigmoidSliderValueChanged()
{
    UpdateHDRSigmoidLabel();
    // The forced signal is used for every sigmoid change, whether it comes from the slider or from
    // optimizeSigmoidByValue.
    emit operatorUpdatedForced();
}

void HDROperatorDockWidget::sigmoidDarkButtonClicked()
{
    // Counts use of each button under its own key before optimising.
    PresetsSeams::CountUsage("m_iHDRDynamicHighUsed");
    optimizeSigmoidByValue(6.0f);
}

void HDROperatorDockWidget::sigmoidOptimalButtonClicked()
{
    PresetsSeams::CountUsage("m_iHDRDynamicOptimalUsed");
    optimizeSigmoidByValue(2.2f);
}

void HDROperatorDockWidget::sigmoidBrightButtonClicked()
{
    PresetsSeams::CountUsage("m_iHDRDynamicCompressedUsed");
    optimizeSigmoidByValue(0.5f);
}

void HDROperatorDockWidget::optimizeSigmoidByValue(float exponent)
{
    float previous = -1.0f;
    // Each pass reads the host's current HDR buffer, takes its average luminance L and sets the
    // slider to (1 − L)^exponent; e.g. L = 0.5 gives about 0.218 with exponent 2.2, 0.0156 with
    // 6.0 and 0.707 with 0.5.
    for (int passes = 1;; ++passes) {
        int width = 0, height = 0;
        const unsigned short* buffer = nullptr;
        if (IPresetsHost* host = PresetsSeams::Host())
            buffer = host->GetActualHDRBuffer(&width, &height);
        const float L = MP_UI_GetAverageLuminanceFull(buffer, float(width), float(height));
        m_pSigmoidSlider->SetValueF(std::pow(1.0f - L, exponent));
        sigmoidSliderValueChanged();
        // Stops once L moves by 0.01 or less between passes, or after 10 passes; previous starts
        // at −1, so at least two passes run for any L at or above 0.
        if (std::fabs(previous - L) <= 0.01f || passes >= 10)
            break;
        previous = L;
    }
}

void HDROperatorDockWidget::UpdateHDRContrastLabel()
{
    IPresetsHost* host = PresetsSeams::Host();
    // Without a host or a series the label keeps its old text.
    if (!host || !host->Series())
        return;
    // In preview mode with the preview button shown, only a notice is given instead of a value.
    if (host->PreviewMode() && host->PreviewButtonVisible()) {
        m_pDynamicRangeLabel->setText(QStringLiteral("Dynamik: nur im Vollbild-Modus"));
        return;
    }
    const double R = host->DynamicRange();
    // Example: R = 1023 reads "Dynamik: 1023:1 (10.00 EV)", since log2(1024) is 10.
    m_pDynamicRangeLabel->setText(QStringLiteral("Dynamik:") + QString::asprintf(" %.0lf:1 ", R) +
                                  QStringLiteral("(") + QString::asprintf("%5.2f", std::log2(R + 1.0)) +
                                  QStringLiteral(" EV)"));
}

void HDROperatorDockWidget::depthmapSmoothSliderValueChanged() { emit operatorUpdatedForced(); }

void HDROperatorDockWidget::depthmapInvertButtonClicked() { emit operatorUpdatedForced(); }

void HDROperatorDockWidget::depthmapSaveButtonClicked()
{
    if (IPresetsHost* host = PresetsSeams::Host())
        host->SaveDepthMap();
}

void HDROperatorDockWidget::listItemEntered(QListWidgetItem* item)
{
    if (!item)
        return;
    // The whole list takes the hovered item's tooltip, looked up as "tooltip <kernel>"; with no
    // translation the key text itself is shown.
    m_pOperatorList->setToolTip(
        _gui::HtmlToolTip(CatalogueText(QStringLiteral("tooltip ") + item->data(Qt::UserRole).toString())));
}

void HDROperatorDockWidget::GetInfoText(QString& text) { text = tr("HDROperatorDockWidget lumivex"); }

// ---- project ---------------------------------------------------------------------

bool HDROperatorDockWidget::SaveProject(QSettings& settings, const QString&) const
{
    // The combo index is stored, not the table row.
    settings.setValue(QStringLiteral("OperatorDock/Preset"), m_pPresetComboBox->currentIndex());
    settings.setValue(QStringLiteral("OperatorDock/Operator"), m_pOperatorList->currentRow());
    for (unsigned int r = 0; r < m_uiOperatorCount; ++r) {
        for (int s = 0; s < HDR_OPERATOR_SLOTS; ++s) {
            // Keys look like "OperatorDock/Operator0003/Parameter0002"; null slots are not stored.
            if (HDRSlider* slider = m_pppParameterSliders[r][s])
                settings.setValue(QString::asprintf("OperatorDock/Operator%04u/Parameter%04i", r, s),
                                  double(slider->GetValueF()));
        }
    }
    settings.setValue(QStringLiteral("OperatorDock/Sigmoid"), double(m_pSigmoidSlider->GetValueF()));
    settings.setValue(QStringLiteral("OperatorDock/DepthSmooth"), double(m_pDepthmapSmoothSlider->GetValueF()));
    settings.setValue(QStringLiteral("OperatorDock/DepthInverted"), m_pDepthmapInvertButton->isChecked());
    return true;
}

bool HDROperatorDockWidget::LoadProject(QSettings& settings, const QString&)
{
    // Blocks only this widget's own signals: the list and combo still call its slots, but their
    // operatorUpdated and operatorUpdatedForced emits are dropped until the end.
    const bool blocked = blockSignals(true);
    for (unsigned int r = 0; r < m_uiOperatorCount; ++r) {
        for (int s = 0; s < HDR_OPERATOR_SLOTS; ++s) {
            // A missing parameter key reads 0.
            if (HDRSlider* slider = m_pppParameterSliders[r][s])
                slider->SetValueF(
                    settings.value(QString::asprintf("OperatorDock/Operator%04u/Parameter%04i", r, s), 0.0f)
                        .toFloat());
        }
    }
    // A stored row or entry outside the lists is clamped into them.
    if (m_uiOperatorCount > 0) {
        const int row = settings.value(QStringLiteral("OperatorDock/Operator"), 0).toInt();
        // Example: a stored row 9 with 6 operators selects row 5.
        m_pOperatorList->setCurrentRow(qBound(0, row, int(m_uiOperatorCount) - 1));
    }
    if (m_pPresetComboBox->count() > 0) {
        const int entry = settings.value(QStringLiteral("OperatorDock/Preset"), 0).toInt();
        // The entry is set after the sliders, so a change of entry runs comboBoxIndexChanged on
        // the loaded values.
        m_pPresetComboBox->setCurrentIndex(qBound(0, entry, m_pPresetComboBox->count() - 1));
    }
    if (settings.contains(QStringLiteral("OperatorDock/Sigmoid")))
        m_pSigmoidSlider->SetValueF(settings.value(QStringLiteral("OperatorDock/Sigmoid")).toFloat());
    else
        m_pSigmoidSlider->SetToCenterValue();
    // Redrawn explicitly, since the sigmoid slot's forced signal is blocked.
    UpdateHDRSigmoidLabel();
    if (settings.contains(QStringLiteral("OperatorDock/DepthSmooth")))
        m_pDepthmapSmoothSlider->SetValueF(settings.value(QStringLiteral("OperatorDock/DepthSmooth")).toFloat());
    else
        m_pDepthmapSmoothSlider->SetToCenterValue();
    // A project without the key leaves the depth map not inverted.
    m_pDepthmapInvertButton->setChecked(settings.value(QStringLiteral("OperatorDock/DepthInverted"), false).toBool());
    blockSignals(blocked);
    return true;
}
