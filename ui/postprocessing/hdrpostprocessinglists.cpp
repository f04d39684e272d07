// The dock's three lists: the chain list (_QListWidget), the tone-mapping
// list and the catalogue list with its filter actions.

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include "ui/toolkit/modalhook.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

// The list is static, so every _QListWidget shares one list. After a move or drop, entry i holds
// the old row of the item now at row i; for rows A,B,C with C moved to the top, it holds 2,0,1.
QVarLengthArray<unsigned int, 256> _QListWidget::OldIndexList;

namespace {
// The text is translated at runtime in the given context. A null icon leaves the action without
// one, which suits the catalogue's type filters because their icons are set each time the menu is
// built.
QAction* MakeAction(QObject* parent, const char* context, const char* text, const char* icon)
{
    auto* action = new QAction(QCoreApplication::translate(context, text), parent);
    if (icon)
        action->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    return action;
}

// Runs a context menu modally; tests answer it through the modal hook.
void RunMenu(QMenu* menu, const QPoint& global)
{
    // When the modal hook answers the menu, exec is skipped and the menu is never shown.
    if (!_gui::AnswerPrompt(menu))
        menu->exec(global);
}
} // namespace

// ---- chain list -------------------------------------------------------------

_QListWidget::_QListWidget(QWidget* parent) : QListWidget(parent)
{
    // QT_TRANSLATE_NOOP only marks the strings for extraction; MakeAction translates them in the
    // same context c.
    const char* c = "_QListWidget";
    m_pActivateAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "aktivieren"), "KontextMenuInactive");
    m_pDeactivateAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "deaktivieren"), "KontextMenuActive");
    m_pFilterAllActivateAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "m_pFilterAllActivateAct"), "StacklistAllActive");
    m_pFilterAllToggleAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "m_pFilterAllToggleAct"), "StacklistUptothis");
    m_pFilterAllSingleAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "m_pFilterAllSingleAct"), "StacklistOnlythis");
    m_pFilterAllDeactivateAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "m_pFilterAllDeactivateAct"), "StacklistAllInActive");
    m_pCopyAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "kopieren"), "KontextMenuDuplicate");
    m_pResetAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "zurücksetzen"), "KontextMenuToDefault");
    m_pTopAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "zum Listenanfang"), "KontextMenuTop");
    m_pBottomAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "zum Listenende"), "KontextMenuBottom");
    m_pRemoveAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "entfernen"), "KontextMenuDelete");
    m_pRemoveAllAct = MakeAction(this, c, QT_TRANSLATE_NOOP("_QListWidget", "alle entfernen"), "KontextMenuDeleteAll");
    // All twelve actions go to one slot, which tells them apart by sender().
    for (QAction* a : {m_pActivateAct, m_pDeactivateAct, m_pFilterAllActivateAct, m_pFilterAllToggleAct,
                       m_pFilterAllSingleAct, m_pFilterAllDeactivateAct, m_pCopyAct, m_pResetAct, m_pTopAct,
                       m_pBottomAct, m_pRemoveAct, m_pRemoveAllAct})
        connect(a, &QAction::triggered, this, &_QListWidget::contextClick);
}

// m_pContextRow is stored for contextClick, which runs after the menu has been triggered. row is
// null when the right click hit empty space.
void _QListWidget::FillContextMenu(QMenu* menu, QListWidgetItem* row)
{
    m_pContextRow = row;
    if (row) {
        // Only the opposite of the row's current check state is offered.
        menu->addAction(row->checkState() == Qt::Checked ? m_pDeactivateAct : m_pActivateAct);
        menu->addSeparator();
    }
    menu->addAction(m_pFilterAllActivateAct);
    if (row) {
        menu->addAction(m_pFilterAllToggleAct);
        menu->addAction(m_pFilterAllSingleAct);
    }
    menu->addAction(m_pFilterAllDeactivateAct);
    // A menu opened over empty space offers the two all-filter actions and remove-all, and nothing
    // else.
    if (!row) {
        menu->addSeparator();
        menu->addAction(m_pRemoveAllAct);
        return;
    }
    menu->addSeparator();
    menu->addAction(m_pCopyAct);
    menu->addAction(m_pResetAct);
    menu->addSeparator();
    // Top is left out for the first row and Bottom for the last. A list with a single row gets
    // neither action and no extra separator.
    const int r = this->row(row);
    bool moved = false;
    if (r != 0) {
        menu->addAction(m_pTopAct);
        moved = true;
    }
    if (r != count() - 1) {
        menu->addAction(m_pBottomAct);
        moved = true;
    }
    if (moved)
        menu->addSeparator();
    menu->addAction(m_pRemoveAct);
    menu->addAction(m_pRemoveAllAct);
}

void _QListWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    FillContextMenu(&menu, itemAt(event->pos()));
    RunMenu(&menu, event->globalPos());
}

// before must be the item order captured before the change, because items are matched by pointer.
void _QListWidget::RebuildOldIndexList(const QVector<QListWidgetItem*>& before)
{
    // Each item's old row from a table, not by searching the old rows for
    // every row: a chain of thousands of operators would take quadratic time.
    // (An item found twice keeps its first row, one not found row 0.)
    QHash<const QListWidgetItem*, int> oldRows;
    oldRows.reserve(before.size());
    for (int j = static_cast<int>(before.size()) - 1; j >= 0; --j)
        oldRows.insert(before[j], j); // from the end: the first row is written last
    OldIndexList.clear();
    OldIndexList.reserve(count());
    for (int i = 0; i < count(); ++i)
        OldIndexList.append(static_cast<unsigned>(oldRows.value(item(i), 0)));
}

// Takes a snapshot of the item pointers in row order; the items themselves stay in the list.
static QVector<QListWidgetItem*> RowItems(const QListWidget* list)
{
    QVector<QListWidgetItem*> items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i));
    return items;
}

// Returns true as soon as one entry differs from its own row number. An empty list, or an identity
// mapping such as 0,1,2, reports no change.
static bool OrderChanged()
{
    for (int i = 0; i < _QListWidget::OldIndexList.size(); ++i)
        if (_QListWidget::OldIndexList[i] != static_cast<unsigned>(i))
            return true;
    return false;
}

// The row actions also test row, so with a null m_pContextRow they do nothing; the all-filter and
// remove-all actions do not need a row.
void _QListWidget::contextClick()
{
    // sender() identifies which of the connected actions triggered this slot.
    QObject* s = sender();
    QListWidgetItem* row = m_pContextRow;
    if (s == m_pActivateAct && row)
        row->setCheckState(Qt::Checked);
    else if (s == m_pDeactivateAct && row)
        row->setCheckState(Qt::Unchecked);
    else if (s == m_pFilterAllActivateAct)
        emit contextFilterAllActivate();
    else if (s == m_pFilterAllToggleAct)
        emit contextFilterAllToggle();
    else if (s == m_pFilterAllSingleAct)
        emit contextFilterAllSingle();
    else if (s == m_pFilterAllDeactivateAct)
        emit contextFilterAllDeactivate();
    else if (s == m_pCopyAct && row)
        emit itemContextCopyClicked(row);
    else if (s == m_pResetAct && row)
        emit itemContextResetClicked(row);
    else if ((s == m_pTopAct || s == m_pBottomAct) && row) {
        // The order is captured before the take, because RebuildOldIndexList needs the old rows.
        const QVector<QListWidgetItem*> before = RowItems(this);
        {
            // Signals are blocked during the take and the insert, so listeners never see the list
            // with the item missing; only orderChanged is sent, afterwards.
            QSignalBlocker block(this);
            QListWidgetItem* taken = takeItem(this->row(row));
            if (!taken)
                return;
            // After takeItem, count() is one smaller, so inserting at count() appends. For
            // example, moving row 1 of 4 to the bottom inserts at row 3, the new last row.
            const int target = s == m_pTopAct ? 0 : count();
            insertItem(target, taken);
            setCurrentRow(target);
        }
        RebuildOldIndexList(before);
        // If the move left every item in its place, OrderChanged finds an identity mapping and no
        // signal is sent.
        if (OrderChanged())
            emit orderChanged();
    } else if (s == m_pRemoveAct && row)
        emit itemContextRemoveClicked(row);
    else if (s == m_pRemoveAllAct)
        emit itemContextRemoveAllClicked();
}

// Qt's default drop moves the items, and comparing the orders before and after tells whether
// anything actually changed; a drop back onto the item's own place sends nothing.
void _QListWidget::dropEvent(QDropEvent* event)
{
    const QVector<QListWidgetItem*> before = RowItems(this);
    QListWidget::dropEvent(event);
    RebuildOldIndexList(before);
    if (OrderChanged())
        emit orderChanged();
}

// ---- catalogue lists -------------------------------------------------------------

HDRTonemappingListWidget::HDRTonemappingListWidget(QWidget* parent) : QListWidget(parent)
{
    m_pAddAct = MakeAction(this, "HDRTonemappingListWidget",
        QT_TRANSLATE_NOOP("HDRTonemappingListWidget", "hinzufügen"), "KontextMenuTMadd");
    connect(m_pAddAct, &QAction::triggered, this, &HDRTonemappingListWidget::contextClick);
}

void HDRTonemappingListWidget::contextClick()
{
    // m_pContextItem is the item under the cursor when the menu opened; both lists offer Add only
    // over an item.
    if (sender() == m_pAddAct)
        emit contextItemAdd(m_pContextItem);
}

void HDRTonemappingListWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // Clicking empty space shows no menu at all.
    m_pContextItem = itemAt(event->pos());
    if (!m_pContextItem)
        return;
    QMenu menu(this);
    menu.addAction(m_pAddAct);
    RunMenu(&menu, event->globalPos());
}

// The dock is both the parent widget and the source of the filter buttons whose states
// FillContextMenu shows.
HDRPostProcessListWidget::HDRPostProcessListWidget(HDRPostProcessingDockWidget* dock)
    : HDRTonemappingListWidget(dock), m_pDock(dock)
{
    const char* c = "HDRPostProcessListWidget";
    m_pFilterAllAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterAllAct"), "FilterListAllActive");
    m_pFilterEnhanceAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterEnhanceAct"), nullptr);
    m_pFilterGeometryAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterGeometryAct"), nullptr);
    m_pFilterExposureAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterExposureAct"), nullptr);
    m_pFilterColorizeAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterColorizeAct"), nullptr);
    m_pFilterSmoothAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterSmoothAct"), nullptr);
    m_pFilterArtisticAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterArtisticAct"), nullptr);
    m_pFilterPanoramaAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterPanoramaAct"), nullptr);
    m_pFilterNoneAct =
        MakeAction(this, c, QT_TRANSLATE_NOOP("HDRPostProcessListWidget", "m_pFilterNoneAct"), "FilterListAllInActive");
    // All nine actions share one slot, which dispatches on sender().
    for (QAction* a : {m_pFilterAllAct, m_pFilterEnhanceAct, m_pFilterGeometryAct, m_pFilterExposureAct,
                       m_pFilterColorizeAct, m_pFilterSmoothAct, m_pFilterArtisticAct, m_pFilterPanoramaAct,
                       m_pFilterNoneAct})
        connect(a, &QAction::triggered, this, &HDRPostProcessListWidget::contextClick);
}

// m_pAddAct comes from HDRTonemappingListWidget and is offered only over an item; the filter
// actions are offered everywhere.
void HDRPostProcessListWidget::FillContextMenu(QMenu* menu, QListWidgetItem* item)
{
    m_pContextItem = item;
    if (item) {
        menu->addAction(m_pAddAct);
        menu->addSeparator();
    }
    menu->addAction(m_pFilterAllAct);
    menu->addAction(m_pFilterNoneAct);
    menu->addSeparator();
    // each type filter shows its state as its icon
    struct Row {
        QAction* action;
        QPushButton* button;
        const char* name;
    } rows[] = {{m_pFilterEnhanceAct, m_pDock->m_pFilterEnhanceButton, "Enhance"},
                {m_pFilterGeometryAct, m_pDock->m_pFilterGeometryButton, "Geometry"},
                {m_pFilterExposureAct, m_pDock->m_pFilterExposureButton, "Luminance"},
                {m_pFilterColorizeAct, m_pDock->m_pFilterColorizeButton, "Color"},
                {m_pFilterSmoothAct, m_pDock->m_pFilterSmoothButton, "Smooth"},
                {m_pFilterArtisticAct, m_pDock->m_pFilterArtisticButton, "Artistic"},
                {m_pFilterPanoramaAct, m_pDock->m_pFilterPanoramaButton, "Panorama"}};
    // Panorama gets a separator before it, which sets it apart from the six type filters.
    for (const Row& r : rows) {
        if (r.action == m_pFilterPanoramaAct)
            menu->addSeparator();
        // A null dock button counts as off.
        const bool on = r.button && r.button->isChecked();
        // The icon name is built from the row name and the state; for example, a checked Exposure
        // button gives "FilterListLuminanceActive", because the names here differ from the button
        // names.
        r.action->setIcon(QIcon::fromTheme(QStringLiteral("FilterList%1%2")
                                               .arg(QLatin1String(r.name))
                                               .arg(on ? QStringLiteral("Active") : QStringLiteral("InActive"))));
        menu->addAction(r.action);
    }
}

void HDRPostProcessListWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    FillContextMenu(&menu, itemAt(event->pos()));
    RunMenu(&menu, event->globalPos());
}

// Any sender that is not a filter action, such as m_pAddAct, falls through to the base slot.
void HDRPostProcessListWidget::contextClick()
{
    QObject* s = sender();
    if (s == m_pFilterAllAct)
        emit contextFilterAll();
    else if (s == m_pFilterEnhanceAct)
        emit contextFilterEnhance();
    else if (s == m_pFilterGeometryAct)
        emit contextFilterGeometry();
    else if (s == m_pFilterExposureAct)
        emit contextFilterExposure();
    else if (s == m_pFilterColorizeAct)
        emit contextFilterColorize();
    else if (s == m_pFilterSmoothAct)
        emit contextFilterSmooth();
    else if (s == m_pFilterArtisticAct)
        emit contextFilterArtistic();
    else if (s == m_pFilterPanoramaAct)
        emit contextFilterPanorama();
    else if (s == m_pFilterNoneAct)
        emit contextFilterNone();
    else
        HDRTonemappingListWidget::contextClick();
}
