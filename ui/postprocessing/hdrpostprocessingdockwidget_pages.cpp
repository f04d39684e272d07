// The dock's parameter pages: one per catalogue entry, in catalogue order,
// each built the first time it is reached for. Until then an empty widget of
// the page's size stands in for it; the sizes come from a hidden prototype
// page with a row of every kind the catalogue shows.

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include "document/kernelrunner.h"
#include "engine/MP_calc.h"
#include "ui/postprocessing/hdrblendmodecombobox.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/hdrslider.h"
#include "ui/toolkit/idletime.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// Parses the trimmed text as a float. Text that does not parse, infinity and NaN all give 0, so a
// bad catalogue attribute becomes 0 instead of failing.
float ToFloat(const QString& s)
{
    bool ok = false;
    const float f = s.trimmed().toFloat(&ok);
    return ok && std::isfinite(f) ? f : 0.0f;
}

// Same rule for ints: " 12 " gives 12, while "12.5" does not parse and gives 0.
int ToInt(const QString& s)
{
    bool ok = false;
    const int i = s.trimmed().toInt(&ok);
    return ok ? i : 0;
}

// The blend modes in their groups (key, id); an id of -1 is a separator.
struct SBlendMode {
    const char* key;
    int id;
};
// The combo box shows these in array order, so item index and mode id differ. The entry at index 3
// has id 4, and the separator after it takes index 4 of its own.
const SBlendMode kBlendModes[] = {
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Normal"), 0},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Aufhellen"), 1},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Abdunkeln"), 2},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Durchschnitt"), 4},
    {nullptr, -1},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Multiplizieren"), 3},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Länge"), 5},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Doppelte Stärke"), 6},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Kubisch"), 26},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Euklidisch"), 27},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Überblenden"), 30},
    {nullptr, -1},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Differenz"), 7},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Negation"), 8},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Ausschluss"), 10},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Invers Addieren"), 31},
    {nullptr, -1},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Negativ Multiplizieren"), 9},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Weiches Licht"), 12},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Hartes Licht"), 13},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Lineares Licht"), 18},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Strahlendes Licht"), 19},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Lichtpunkt"), 20},
    {nullptr, -1},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Farbig abwedeln"), 14},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Farbig nachbelichten"), 15},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Linear abwedeln"), 16},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Linear nachbelichten"), 17},
    {nullptr, -1},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Reflektieren"), 22},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Leuchten"), 23},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Farbe expandieren"), 28},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Farbe komprimieren"), 29},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Harte Mischung"), 21},
    {nullptr, -1},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Quadratische Division"), 11},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Phoenix"), 24},
    {QT_TRANSLATE_NOOP("HDRPostProcessingDockWidget", "Blendmode Division"), 25},
};

// The fixed parts of a parameter page: the spacing above a texture slider's
// row, the spacing at the end and the label of a page without parameters.
constexpr int kTextureRowSpacing = 10;
constexpr int kPageEndSpacing = 15;
// Also the fixed size of the label shown on a page without parameters.
constexpr QSize kNoParametersSize(253, 15);

// A parameter page not built yet: an empty widget of the page's size.
class CPageStandIn : public QWidget {
public:
    explicit CPageStandIn(QWidget* parent) : QWidget(parent) {}
    // Reports its minimum size as its size hint, so the fixed size that SizeStandIns sets is what
    // the stack's layout sees.
    QSize sizeHint() const override { return minimumSize(); }
};

// Calls back once the widget it watches has taken a new style (its children
// after it), when the sizes of the pages may have changed with it.
class CStyleWatcher : public QObject {
public:
    // Parented to the watched widget, so it is deleted along with it.
    CStyleWatcher(QWidget* watched, std::function<void()> restyled) : QObject(watched), m_fnRestyled(std::move(restyled))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Repeated style or font events that arrive before the queued call runs are folded into
        // one; m_bPending stays set until that call runs.
        if ((event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) && !m_bPending) {
            m_bPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_bPending = false;
                    // The call is queued, so it runs after the current event has been handled, not
                    // inside it.
                    m_fnRestyled();
                },
                Qt::QueuedConnection);
        }
        // Returns false so the watched widget still handles the event itself.
        return false;
    }

private:
    std::function<void()> m_fnRestyled;
    bool m_bPending = false;
};

} // namespace

// ---- parameter stack -------------------------------------------------------------------

HDRParameterStack::HDRParameterStack(HDRPostProcessingDockWidget* dock, QWidget* parent)
    : QStackedWidget(parent), m_pDock(dock)
{
    // currentChanged fires on every switch, including those EnsurePage makes through the
    // base-class calls.
    connect(this, &QStackedWidget::currentChanged, this, [this] { KeepUpdatesToShownPage(); });
}

void HDRParameterStack::KeepUpdatesToShownPage()
{
    // Only the shown page keeps updates enabled, and the previously shown page has them switched
    // off. EnsurePage does the same for pages built while hidden.
    QWidget* shown = QStackedWidget::currentWidget();
    if (shown == m_pShown)
        return;
    if (shown)
        shown->setUpdatesEnabled(true);
    if (m_pShown)
        m_pShown->setUpdatesEnabled(false);
    m_pShown = shown;
}

QWidget* HDRParameterStack::widget(int index)
{
    // Builds the page for this index on demand before returning it. Neither base function is
    // virtual, so only calls made through an HDRParameterStack reach this. EnsurePage calls the
    // base versions directly and so does not re-enter itself.
    m_pDock->EnsurePage(index);
    return QStackedWidget::widget(index);
}

void HDRParameterStack::setCurrentIndex(int index)
{
    m_pDock->EnsurePage(index);
    QStackedWidget::setCurrentIndex(index);
}

// ---- catalogue and pages -----------------------------------------------------------

void HDRPostProcessingDockWidget::BuildCatalogue(const QString& catalogue)
{
    // Each entry takes the same index in m_vecCatalogue, m_pOperatorItems, the parameter stack and
    // m_ParameterSets. Every later lookup relies on these indices matching.
    m_Catalogue.Load(catalogue);
    for (const SCatalogueEntry& entry : m_Catalogue.m_vecEntries) {
        m_vecCatalogue.append(entry.op);
        auto* item = new QListWidgetItem(QCoreApplication::translate("PPOperators.xml", entry.op.name.toUtf8()));
        // The operator id is stored on the item, so the id can be read back from a list item.
        item->setData(Qt::UserRole, entry.op.id);
        // eType is clamped to 0..6 before indexing the colour table, so an out-of-range type takes
        // the colour at 0 or 6.
        item->setBackground(s_PPOperatorColors[std::clamp(entry.op.eType, 0, 6)]);
        m_pOperatorItems.append(item);
        m_pParameterStack->addWidget(new CPageStandIn(m_pParameterStack));
    }
    m_ParameterSets.m_Sets.resize(m_Catalogue.m_vecEntries.size());
    m_ParameterSets.m_Built.fill(false, m_Catalogue.m_vecEntries.size());
    // The prototype must exist before SizeStandIns, which measures its rows.
    BuildPrototypePage();
    SizeStandIns();
}

void HDRPostProcessingDockWidget::EnsurePage(int i)
{
    // Out-of-range and already built indices return at once. The index is marked built before
    // BuildPage runs, so a nested EnsurePage for the same index returns instead of building it
    // twice.
    if (i < 0 || i >= m_ParameterSets.size() || m_ParameterSets.m_Built[i])
        return;
    m_ParameterSets.m_Built[i] = true;
    QGroupBox* page = nullptr;
    m_ParameterSets.m_Sets[i] = BuildPage(m_Catalogue.m_vecEntries[i], &page);
    // These base-class calls skip the stack's own widget and setCurrentIndex, which would call
    // back into EnsurePage.
    QWidget* standIn = m_pParameterStack->QStackedWidget::widget(i);
    const bool current = m_pParameterStack->currentIndex() == i;
    m_pParameterStack->insertWidget(i, page);
    if (current)
        m_pParameterStack->QStackedWidget::setCurrentIndex(i);
    else
        page->setUpdatesEnabled(false); // until it is shown
    m_pParameterStack->removeWidget(standIn);
    delete standIn;
    // Pages built after the pickers were bound are bound here, so they get the same chain and
    // image size as earlier pages.
    if (m_bPickersBound)
        BindPickers(m_ParameterSets.m_Sets[i]);
}

void HDRPostProcessingDockWidget::BuildPagesWhenIdle(const QVector<unsigned>& operators)
{
    // Operator ids are turned into catalogue indices. Unknown ids, built pages and indices already
    // queued are skipped, so each index is queued once.
    for (const unsigned id : operators) {
        const int i = FindOperatorListItemIdx(id);
        if (i >= 0 && !m_ParameterSets.IsBuilt(i) && !m_vIdlePages.contains(i))
            m_vIdlePages.append(i);
    }
    if (m_vIdlePages.isEmpty())
        return;
    // The timer is created on first use and then reused.
    if (!m_pIdlePages) {
        m_pIdlePages = new QTimer(this);
        connect(m_pIdlePages, &QTimer::timeout, this, &HDRPostProcessingDockWidget::BuildNextPageWhenIdle);
    }
    // A QTimer repeats by default. Each firing builds one page, so events are handled between
    // pages until the queue empties and the timer stops.
    m_pIdlePages->start(0); // a zero timer: when no event is waiting
}

bool HDRPostProcessingDockWidget::BuildingPagesWhenIdle() const
{
    // True while pages are still queued, including while a retry is waiting.
    return m_pIdlePages && m_pIdlePages->isActive();
}

void HDRPostProcessingDockWidget::BuildNextPageWhenIdle()
{
    // A page takes this thread some tens of milliseconds: none is built
    // while the program is busy; looked at again a little later.
    if (IdleTime::WorkWaits()) {
        // The next try comes after IdleTime::kIdleRetryMs instead of on every idle pass.
        m_pIdlePages->start(IdleTime::kIdleRetryMs);
        return;
    }
    // Pages built in the meantime, for example by being shown, are dropped from the front of the
    // queue.
    while (!m_vIdlePages.isEmpty() && m_ParameterSets.IsBuilt(m_vIdlePages.first()))
        m_vIdlePages.removeFirst();
    if (m_vIdlePages.isEmpty()) {
        m_pIdlePages->stop();
        return;
    }
    // Builds exactly one page per firing.
    EnsurePage(m_vIdlePages.takeFirst());
    // A retry set a longer interval; it is put back to 0 so the next page follows as soon as the
    // loop is idle.
    if (m_pIdlePages->interval() != 0)
        m_pIdlePages->start(0);
}

void HDRPostProcessingDockWidget::BindPickers(SParameterSet& set)
{
    // Position, line, spline and geometry pickers get the image size and the chain; colour pickers
    // are not in these lists.
    for (auto* list : {&set.pPositionPickers, &set.pLinePickers, &set.pSplinePickers, &set.pGeometryPickers})
        for (HDRPositionPicker* picker : *list) {
            picker->UpdateExposureSeries(m_PickerImageSize);
            picker->SetPostProcessing(m_pPickerChain);
        }
}

void HDRPostProcessingDockWidget::BuildPrototypePage()
{
    // The first shown element of every kind (texture sliders apart).
    SCatalogueEntry prototype;
    // With an empty catalogue the prototype keeps an empty title.
    if (!m_Catalogue.m_vecEntries.isEmpty())
        prototype.op.name = m_Catalogue.m_vecEntries.first().op.name; // a title as every page has
    QSet<QString> kinds;
    for (const SCatalogueEntry& entry : m_Catalogue.m_vecEntries)
        for (const SCatalogueElement& e : entry.elements) {
            // Picks one shown element per row kind. The kind includes the hastexture attribute, so
            // a texture slider and a plain slider count as two kinds, and hidden elements count
            // for none.
            const QString kind = RowKind(e);
            if (e.shown && !kinds.contains(kind)) {
                kinds.insert(kind);
                prototype.elements.append(e);
            }
        }
    // The entry is kept so SizeStandIns can walk the same elements in the same order as the set's
    // lists.
    m_PrototypeEntry = prototype;
    m_PrototypeSet = BuildPage(prototype, &m_pPrototypePage);
    // Styled as the pages are, never shown, answering nothing.
    m_pPrototypePage->setParent(m_pParameterStack);
    m_pPrototypePage->hide();
    // Every child is disconnected from the dock, so the prototype's widgets never reach
    // parameterValueChanged or the other slots.
    for (QObject* child : m_pPrototypePage->findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    new CStyleWatcher(m_pPrototypePage, [this] { SizeStandIns(); });
}

namespace {

// The size of the row of `layout` that holds widget (empty: none).
QSize RowSize(QLayout* layout, const QWidget* widget)
{
    // A widget placed directly in the layout gives its own size hint. A widget inside a nested row
    // gives the whole row's hint, so a combo box is measured with its label and spin box.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return QWidgetItem(item->widget()).sizeHint();
        if (item->layout() && item->layout()->indexOf(widget) >= 0)
            return item->layout()->sizeHint();
    }
    // A widget that is not found gives an invalid QSize.
    return QSize();
}

} // namespace

QString HDRPostProcessingDockWidget::RowKind(const SCatalogueElement& e)
{
    // A slider with hastexture "1" has the kind "slider1", which is measured apart from other
    // sliders.
    return e.kind + e.Attribute(QStringLiteral("hastexture"));
}

void HDRPostProcessingDockWidget::SizeStandIns()
{
    QLayout* layout = m_pPrototypePage->layout();
    const SParameterSet& set = m_PrototypeSet;
    m_PageRowSizes.clear();
    // Each kind's widget list in the prototype set is filled in element order, so the i-th element
    // of a kind maps to entry i of its list. The counters track that i per kind.
    auto measure = [&](const QString& kind, const auto& widgets, int i) {
        if (i < widgets.size())
            m_PageRowSizes.insert(kind, RowSize(layout, widgets[i]));
    };
    int combo = 0, geometry = 0, slider = 0, line = 0, position = 0, spline = 0, color = 0;
    for (const SCatalogueElement& e : std::as_const(m_PrototypeEntry.elements)) {
        const QString kind = RowKind(e);
        // Geometry is measured by its edit button, whose row holds all four buttons, because the
        // picker above it is hidden. Sliders are measured by their button, whose row also holds
        // the slider. Elements of any other kind are not measured.
        if (e.kind == QLatin1String("combo"))
            measure(kind, set.pComboBoxes, combo++);
        else if (e.kind == QLatin1String("geometry"))
            measure(kind, set.pGeometryEditButtons, geometry++);
        else if (e.kind == QLatin1String("slider"))
            measure(kind, set.pSliderButtons, slider++);
        else if (e.kind == QLatin1String("line"))
            measure(kind, set.pLinePickers, line++);
        else if (e.kind == QLatin1String("position"))
            measure(kind, set.pPositionPickers, position++);
        else if (e.kind == QLatin1String("spline"))
            measure(kind, set.pSplinePickers, spline++);
        else if (e.kind == QLatin1String("color"))
            measure(kind, set.pColorPickers, color++);
    }
    for (int i = 0; i < m_ParameterSets.size(); ++i)
        if (!m_ParameterSets.IsBuilt(i))
            m_pParameterStack->QStackedWidget::widget(i)->setFixedSize(PageSize(m_Catalogue.m_vecEntries[i]));
}

QSize HDRPostProcessingDockWidget::PageSize(const SCatalogueEntry& entry) const
{
    // As the page's layout adds them up: its rows that show with the spacing
    // between them, the fixed spacings, its margins and the frame's.
    int height = 0, width = 0, rows = 0;
    auto row = [&](const QSize& size) {
        height += size.height();
        width = std::max(width, size.width());
        ++rows;
    };
    // A texture slider adds its spacing whether shown or not, as BuildPage does. A row counts only
    // when it is shown and its kind was measured.
    for (const SCatalogueElement& e : entry.elements) {
        const auto known = m_PageRowSizes.constFind(RowKind(e));
        if (e.kind == QLatin1String("slider") && e.Attribute(QStringLiteral("hastexture")) == QLatin1String("1"))
            height += kTextureRowSpacing;
        if (e.shown && known != m_PageRowSizes.constEnd())
            row(*known);
    }
    // A page with no elements gets the single label row.
    if (entry.elements.isEmpty())
        row(kNoParametersSize);
    QLayout* layout = m_pPrototypePage->layout();
    const QMargins inner = layout->contentsMargins();
    const QMargins frame = m_pPrototypePage->contentsMargins();
    // Example with BuildPage's margins 9, 0, 10, 11, spacing 5 and a frame of 0: two shown rows of
    // heights 40 and 56 and widths 239 and 253 give height 96 + 15 + 5 + 0 + 11 = 127 and width
    // 253 + 9 + 10 = 272.
    height += kPageEndSpacing + layout->spacing() * std::max(0, rows - 1) + inner.top() + inner.bottom() +
              frame.top() + frame.bottom();
    width += inner.left() + inner.right() + frame.left() + frame.right();
    return QSize(width, height);
}

HDRPostProcessingDockWidget::SParameterSet HDRPostProcessingDockWidget::BuildPage(const SCatalogueEntry& entry,
                                                                                 QGroupBox** built)
{
    SParameterSet set;
    // Parented to the dock for now; the stack or the prototype code reparents it later.
    auto* page = new QGroupBox(QCoreApplication::translate("PPOperators.xml", entry.op.name.toUtf8()), this);
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(9, 0, 10, 11);
    layout->setSpacing(5);
    // The page's rows carry no padding of their own here (the slider draws its
    // labels inside its height), so the rows stand one below the other instead
    // of being pulled up into the row above.
    const int pullUp = 0;

    // Rows are grouped by kind in a fixed order (combo, geometry, slider, line, position, spline,
    // colour), whatever the catalogue order. Within a kind they keep catalogue order, which is
    // also the order of the set's lists.
    auto elementsOf = [&](const char* kind) {
        QVector<const SCatalogueElement*> list;
        for (const SCatalogueElement& e : entry.elements)
            if (e.kind == QLatin1String(kind))
                list.append(&e);
        return list;
    };
    auto tip = [](const SCatalogueElement* e) { return _gui::HtmlToolTip(e->Translated(QStringLiteral("tooltip"))); };
    auto fval = [](const SCatalogueElement* e, const char* key) { return ToFloat(e->Attribute(QLatin1String(key))); };

    for (const SCatalogueElement* e : elementsOf("combo")) {
        auto* row = new QHBoxLayout;
        auto* combo = new HDRBlendModeComboBox(page);
        // Separator entries become separators, and every other item carries its mode id as item
        // data.
        for (const SBlendMode& m : kBlendModes) {
            if (m.id < 0)
                combo->insertSeparator(combo->count());
            else
                combo->addItem(tr(m.key), m.id);
        }
        combo->setFixedWidth(158);
        combo->setToolTip(tip(e));
        combo->setVisible(e->shown);
        connect(combo, &QComboBox::currentIndexChanged, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        auto* label = new QLabel(tr("Deckkraft"), page);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setStyleSheet(QStringLiteral("font: 9px;"));
        label->setVisible(e->shown);
        // Opacity in whole percent from 0 to 100, starting at 100 and stepping by 10.
        auto* box = new QDoubleSpinBox(page);
        box->setToolTip(_gui::HtmlToolTip(tr("Tooltip LayerEffekt SpinBox")));
        box->setFixedSize(55, 22);
        box->setDecimals(0);
        box->setRange(0, 100);
        box->setSingleStep(10);
        box->setAccelerated(true);
        box->setValue(100);
        box->setSuffix(QStringLiteral("%"));
        box->setContextMenuPolicy(Qt::NoContextMenu);
        box->setVisible(e->shown);
        connect(box, &QDoubleSpinBox::valueChanged, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        row->addWidget(combo);
        row->addWidget(label);
        row->addWidget(box);
        layout->addLayout(row);
        set.pComboBoxes.append(combo);
        // The combo box and spin box are appended together, so index i in pComboBoxes and
        // pSpinBoxes belongs to the same row.
        set.pSpinBoxes.append(box);
    }
    for (const SCatalogueElement* e : elementsOf("geometry")) {
        auto* picker = new HDRPositionPicker(HDRPositionPicker::eModeGeometry, e->Translated(QStringLiteral("name")),
                                             page);
        picker->setFixedWidth(253);
        picker->setToolTip(tip(e));
        picker->setVisible(false);
        picker->setEnabled(e->shown);
        // Defaults for indices 0 to 127 are all set to (0, 0) before the reset applies them.
        for (unsigned i = 0; i < 128; ++i)
            picker->SetDefaultValue(0.0f, 0.0f, i);
        picker->ResetToDefaultValues();
        connect(picker, &HDRPositionPicker::valueUpdated, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        layout->addWidget(picker);
        set.pGeometryPickers.append(picker);
        layout->addSpacing(pullUp);
        auto* row = new QHBoxLayout;
        struct {
            const char* icon;
            const char* tip;
            QSize size;
            Qt::Alignment align;
            QVarLengthArray<QPushButton*, 256>* list;
        } buttons[] = {
            {"GeometryEdit", QT_TR_NOOP("Tooltip GeometryButton Select"), {40, 32}, Qt::AlignLeft,
                &set.pGeometryEditButtons},
            {"GeometryCopy", QT_TR_NOOP("Tooltip GeometryButtonCopy Select"), {32, 32}, Qt::AlignRight,
                &set.pGeometryCopyButtons},
            {"GeometryPaste", QT_TR_NOOP("Tooltip GeometryButtonPaste Select"), {32, 32}, Qt::AlignLeft,
                &set.pGeometryPasteButtons},
            {"GeometryDelete", QT_TR_NOOP("Tooltip GeometryButtonClear Select"), {40, 32}, Qt::AlignRight,
                &set.pGeometryDeleteButtons},
        };
        // The four buttons of each geometry element go into four separate lists, so index i in
        // every list belongs to the i-th geometry element.
        for (const auto& b : buttons) {
            auto* button = new QPushButton(page);
            button->setIcon(QIcon::fromTheme(QLatin1String(b.icon)));
            button->setToolTip(_gui::HtmlToolTip(tr(b.tip)));
            button->setFixedSize(b.size);
            button->setVisible(e->shown);
            connect(button, &QPushButton::clicked, this, &HDRPostProcessingDockWidget::geometryButtonPressed);
            row->addWidget(button, 0, b.align | Qt::AlignVCenter);
            b.list->append(button);
        }
        // last() is the paste button just appended; it starts enabled only when the geometry
        // clipboard is filled.
        set.pGeometryPasteButtons.last()->setEnabled(m_bGeometryClipboardFilled);
        layout->addLayout(row);
        layout->addSpacing(pullUp);
    }
    for (const SCatalogueElement* e : elementsOf("slider")) {
        auto* row = new QHBoxLayout;
        const bool texture = e->Attribute(QStringLiteral("hastexture")) == QLatin1String("1");
        const int min = ToInt(e->Attribute(QStringLiteral("min")));
        const int max = ToInt(e->Attribute(QStringLiteral("max")));
        QPushButton* button = new QPushButton(page);
        if (texture) {
            // Marks each texture slot from min to max as needed, at most 4096 of them. For
            // example, min 3 and max 5 mark slots 3, 4 and 5, while a max below min marks none.
            for (int slot = min; slot <= max && slot - min < 4096; ++slot)
                MP_UI_SetTextureNeeded(slot, 1);
            button->setIcon(QIcon::fromTheme(QStringLiteral("TextureSelect")));
            button->setToolTip(_gui::HtmlToolTip(tr("Tooltip SliderButton Texture Select")));
            button->setFixedHeight(51);
            button->setVisible(e->shown);
            connect(button, &QPushButton::clicked, this, &HDRPostProcessingDockWidget::textureButtonPressed);
            row->addWidget(button);
            layout->addSpacing(kTextureRowSpacing);
        }
        layout->addSpacing(pullUp);
        if (!texture) {
            button->setIcon(QIcon::fromTheme(QStringLiteral("Play")));
            button->setToolTip(_gui::HtmlToolTip(tr("Tooltip SliderButton Realtime Preview")));
            button->setFixedSize(14, 18);
            button->setVisible(e->shown);
            connect(button, &QPushButton::clicked, this, &HDRPostProcessingDockWidget::sliderButtonPressed);
            row->addWidget(button);
        }
        // Appended for texture and plain sliders alike, so pSliderButtons and pSliders stay
        // index-aligned.
        set.pSliderButtons.append(button);
        // The upper bound is raised to min when lower. A missing max parses as 0, so min 10 gives
        // the range 10..10.
        auto* slider = new HDRSlider(page, e->Translated(QStringLiteral("name")), e->Translated(QStringLiteral("low")),
                                     e->Translated(QStringLiteral("high")), e->Attribute(QStringLiteral("unit")),
                                     min, std::max(min, max), 5, ToInt(e->Attribute(QStringLiteral("grating"))),
                                     false, e->Translated(QStringLiteral("style")), false);
        slider->setFixedWidth(239);
        slider->setToolTip(tip(e));
        // A texture slider shows only its button. The slider itself stays hidden, though it is
        // still enabled when the element is shown.
        slider->setVisible(e->shown && !texture);
        slider->SetEnabled(e->shown);
        // Value and centre both come from the "default" attribute, which is 0 when it does not
        // parse.
        slider->SetValueF(fval(e, "default"));
        slider->SetCenterValueF(fval(e, "default"));
        slider->m_bIsRadius = e->Attribute(QStringLiteral("isradius")) == QLatin1String("1");
        connect(slider, &HDRSlider::valueUpdated, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        row->addWidget(slider);
        layout->addLayout(row);
        set.pSliders.append(slider);
    }
    for (const SCatalogueElement* e : elementsOf("line")) {
        auto* picker = new HDRPositionPicker(HDRPositionPicker::eModeLine, e->Translated(QStringLiteral("name")), page);
        picker->setFixedWidth(253);
        picker->setToolTip(tip(e));
        picker->setVisible(e->shown);
        picker->setEnabled(e->shown);
        picker->SetDefaultValue(fval(e, "x1"), fval(e, "y1"), 0u);
        picker->SetDefaultValue(fval(e, "x2"), fval(e, "y2"), 1u);
        picker->ResetToDefaultValues();
        connect(picker, &HDRPositionPicker::valueUpdated, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        layout->addWidget(picker);
        set.pLinePickers.append(picker);
    }
    for (const SCatalogueElement* e : elementsOf("position")) {
        auto* picker =
            new HDRPositionPicker(HDRPositionPicker::eModePoint, e->Translated(QStringLiteral("name")), page);
        picker->setFixedWidth(253);
        picker->setToolTip(tip(e));
        picker->setVisible(e->shown);
        picker->setEnabled(e->shown);
        // The position type is clamped to 0..3, so out-of-range or unparsed types become 0 or 3.
        picker->SetPositionType(static_cast<unsigned>(std::clamp(ToInt(e->Attribute(QStringLiteral("type"))), 0, 3)));
        picker->SetDefaultValue(fval(e, "x"), fval(e, "y"), 0u);
        picker->ResetToDefaultValues();
        connect(picker, &HDRPositionPicker::valueUpdated, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        layout->addWidget(picker);
        set.pPositionPickers.append(picker);
    }
    for (const SCatalogueElement* e : elementsOf("spline")) {
        auto* picker =
            new HDRPositionPicker(HDRPositionPicker::eModeSpline, e->Translated(QStringLiteral("name")), page);
        picker->setFixedWidth(253);
        // Category 1 selects effect mode and any other value selects gradation; the default is
        // clamped to 0..10.
        picker->SetSplineMode(ToInt(e->Attribute(QStringLiteral("category"))) == 1 ? HDRPositionPicker::eSplEffect
                                                                                     : HDRPositionPicker::eSplGradation,
                              static_cast<unsigned>(std::clamp(ToInt(e->Attribute(QStringLiteral("default"))), 0, 10)));
        picker->setToolTip(tip(e));
        picker->setVisible(e->shown);
        picker->setEnabled(e->shown);
        connect(picker, &HDRPositionPicker::valueUpdated, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        layout->addWidget(picker);
        set.pSplinePickers.append(picker);
    }
    for (const SCatalogueElement* e : elementsOf("color")) {
        auto* picker =
            new HDRPositionPicker(HDRPositionPicker::eModeColor, e->Translated(QStringLiteral("name")), page);
        picker->setFixedWidth(253);
        picker->setToolTip(tip(e));
        picker->setVisible(e->shown);
        picker->setEnabled(e->shown);
        // The r, g and b attributes fill the three arguments of SetDefaultValue; each is 0 if it
        // does not parse.
        picker->SetDefaultValue(fval(e, "r"), fval(e, "g"), fval(e, "b"));
        picker->ResetToDefaultValues();
        connect(picker, &HDRPositionPicker::valueUpdated, this, &HDRPostProcessingDockWidget::parameterValueChanged);
        layout->addWidget(picker);
        set.pColorPickers.append(picker);
    }
    // The label appears only when the entry has no elements at all. An entry whose elements are
    // all hidden gets no label.
    if (entry.elements.isEmpty()) {
        auto* label = new QLabel(tr("keine Parameter verfügbar"), page);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setStyleSheet(QStringLiteral("font: italic"));
        label->setFixedSize(kNoParametersSize);
        layout->addWidget(label);
    }
    layout->addSpacing(kPageEndSpacing);
    *built = page;
    return set;
}

void HDRPostProcessingDockWidget::PlaceCatalogueItems()
{
    // Items are added type by type in m_TypeOrder order; an entry whose type is absent from
    // m_TypeOrder goes into neither list.
    for (const QString& type : m_Catalogue.m_TypeOrder) {
        QVector<int> indices;
        for (int i = 0; i < m_Catalogue.m_vecEntries.size(); ++i)
            if (m_Catalogue.m_vecEntries[i].typeString == type)
                indices.append(i);
        // Sorted case-insensitively by the displayed, translated text. The sort is stable, so
        // equal names keep catalogue order.
        std::stable_sort(indices.begin(), indices.end(), [this](int a, int b) {
            return CPPOperatorCatalogue::caseInsensitiveLessThan(m_pOperatorItems[a]->text(),
                                                                 m_pOperatorItems[b]->text());
        });
        // The "tonemapping" type goes to the tonemapping list and every other type to the operator
        // list.
        QListWidget* list = type == QLatin1String("tonemapping") ? static_cast<QListWidget*>(m_pTonemappingList)
                                                                  : static_cast<QListWidget*>(m_pOperatorList);
        // An item's row in its list need not match its catalogue index; the page index stays the
        // item's position in m_pOperatorItems.
        for (int i : indices)
            list->addItem(m_pOperatorItems[i]);
    }
}
