// The chain list: the group that shows the current chain, one row per
// operator, and its editing (add, copy, reorder, enable, remove), the layer
// icons and the list headers.

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include "document/postprocessing/postprocessingsession.h"

#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/postprocessing/postprocessingseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrcollapsible.h"
#include "ui/toolkit/hdrslider.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>

// Shows the current chain as one checkable row per operator and turns row edits into chain edits.
// Each row holds its operator id at Qt::UserRole, which links it to its catalogue item in
// m_pOperatorItems and to the parameter page of the same index. Row r stands for chain operator r,
// so every editor changes the list and the session at the same index, then calls MarkChanged and
// ChainEditDone so that the session decides the rerun and updateCurrentPostProcessing is emitted.
// m_CheckStates records the last known check state of each row so that only real toggles cause a
// rerun. SetCurrentPostProcessing rebuilds the rows from a chain, fitting each known operator's
// parameters to its page.
void HDRPostProcessingDockWidget::BuildChainGroup()
{
    m_pChainGroupBox = new QGroupBox(tr("gewählte Filter"), GetContentWidget());
    m_pChainGroupBox->setMaximumWidth(290);
    m_pChainGroupBox->setToolTip(_gui::HtmlToolTip(tr("tooltip gewählte Filter groupBox")));
    auto* layout = new QVBoxLayout(m_pChainGroupBox);
    layout->setContentsMargins(11, 5, 11, 11);
    layout->setSpacing(3);

    // InternalMove lets rows be reordered by dragging; operatorOrderChanged later reads
    // _QListWidget::OldIndexList to move the chain operators the same way.
    m_pChainList = new _QListWidget(m_pChainGroupBox);
    m_pChainList->setFixedSize(256, 202);
    m_pChainList->setDragEnabled(true);
    m_pChainList->setDragDropMode(QAbstractItemView::InternalMove);
    m_pChainList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pChainList->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_pChainList->setMouseTracking(true);
    layout->addWidget(m_pChainList);

    // The four buttons are hidden and are reached only through the context menu signals connected
    // below; choosenFilterButtonClicked tells them apart by sender(), and each click also
    // highlights the dock.
    auto makeButton = [&](const char* icon) {
        auto* b = new QPushButton(m_pChainGroupBox);
        b->setFixedSize(18, 18);
        b->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        b->setVisible(false);
        connect(b, &QPushButton::clicked, this, &HDRPostProcessingDockWidget::choosenFilterButtonClicked);
        connect(b, &QPushButton::clicked, this, [this] { Highlight(); });
        return b;
    };
    m_pFilterAllActivateButton = makeButton("StacklistAllActive");
    m_pFilterAllToggleButton = makeButton("StacklistUptothis");
    m_pFilterAllSingleButton = makeButton("StacklistOnlythis");
    m_pFilterAllDeactivateButton = makeButton("StacklistAllInActive");

    connect(m_pChainList, &_QListWidget::itemContextRemoveAllClicked, this,
            &HDRPostProcessingDockWidget::removeAllOperators);
    // A double click removes the row, after the yes/no question in removeOperator.
    connect(m_pChainList, &QListWidget::itemDoubleClicked, this, &HDRPostProcessingDockWidget::removeOperator);
    connect(m_pChainList, &_QListWidget::itemContextRemoveClicked, this,
            &HDRPostProcessingDockWidget::removeOperator);
    connect(m_pChainList, &_QListWidget::itemContextCopyClicked, this, &HDRPostProcessingDockWidget::copyOperator);
    connect(m_pChainList, &_QListWidget::itemContextResetClicked, this, &HDRPostProcessingDockWidget::resetOperator);
    connect(m_pChainList, &QListWidget::itemChanged, this, &HDRPostProcessingDockWidget::operatorItemChanged);
    connect(m_pChainList, &QListWidget::currentRowChanged, this, &HDRPostProcessingDockWidget::selectOperator);
    connect(m_pChainList, &_QListWidget::orderChanged, this, &HDRPostProcessingDockWidget::operatorOrderChanged);
    // The context menu's four "all" actions click the hidden buttons rather than calling the slot
    // directly, so that sender() inside choosenFilterButtonClicked is the matching button.
    connect(m_pChainList, &_QListWidget::contextFilterAllActivate, m_pFilterAllActivateButton, &QPushButton::click);
    connect(m_pChainList, &_QListWidget::contextFilterAllToggle, m_pFilterAllToggleButton, &QPushButton::click);
    connect(m_pChainList, &_QListWidget::contextFilterAllSingle, m_pFilterAllSingleButton, &QPushButton::click);
    connect(m_pChainList, &_QListWidget::contextFilterAllDeactivate, m_pFilterAllDeactivateButton,
            &QPushButton::click);
    connect(m_pChainList, &QListWidget::itemEntered, this, &HDRPostProcessingDockWidget::listItemEntered);
    connect(m_pChainList, &QListWidget::itemClicked, this, [this] { Highlight(); });

    auto* row = new QHBoxLayout;
    m_pPanoramaCheckBox = new QCheckBox(tr("360 Grad Panorama mode"), m_pChainGroupBox);
    m_pPanoramaCheckBox->setToolTip(_gui::HtmlToolTip(tr("tooltip 360 Grad Panorama mode")));
    connect(m_pPanoramaCheckBox, &QCheckBox::clicked, this, &HDRPostProcessingDockWidget::panoramaModeClicked);
    row->addWidget(m_pPanoramaCheckBox, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_pRadiusDisplayButton = new QPushButton(m_pChainGroupBox);
    m_pRadiusDisplayButton->setCheckable(true);
    m_pRadiusDisplayButton->setVisible(false);
    row->addWidget(m_pRadiusDisplayButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addLayout(row);
    GetContentLayout()->addWidget(m_pChainGroupBox);
}

void HDRPostProcessingDockWidget::MarkChainChanged(bool byAssistant)
{
    CPostProcessingSession::MarkChanged(m_pPostProcessing, byAssistant);
}

// ---- chain editor ------------------------------------------------------------------------

int HDRPostProcessingDockWidget::FindOperatorListItemIdx(unsigned int id) const
{
    // A linear search of the catalogue items for the id stored at Qt::UserRole. The index it
    // returns serves for m_pOperatorItems, m_vecCatalogue and m_ParameterSets alike; -1 means the
    // id is not in the catalogue.
    for (int i = 0; i < m_pOperatorItems.size(); ++i)
        if (m_pOperatorItems[i]->data(Qt::UserRole).toUInt() == id)
            return i;
    return -1;
}

QListWidgetItem* HDRPostProcessingDockWidget::FindOperatorListItem(unsigned int id) const
{
    const int i = FindOperatorListItemIdx(id);
    return i >= 0 ? m_pOperatorItems[i] : nullptr;
}

int HDRPostProcessingDockWidget::FindOperatorListItemIdxByRow(unsigned int row) const
{
    // Gives -1 both for a row index past the end (item() returns null) and for a row whose id is
    // unknown to the catalogue.
    QListWidgetItem* item = m_pChainList->item(static_cast<int>(row));
    return item ? FindOperatorListItemIdx(item->data(Qt::UserRole).toUInt()) : -1;
}

bool HDRPostProcessingDockWidget::CurrentRowChecked() const
{
    QListWidgetItem* item = m_pChainList->currentItem();
    return item && item->checkState() == Qt::Checked;
}

SOperator HDRPostProcessingDockWidget::NewOperatorFromCatalogue(int index) const
{
    // Copies only the catalogue operator's identity and precomputation flags; parameters stay
    // default for the caller to fill. A new operator always starts active and outside panorama
    // mode.
    SOperator op;
    const SOperator& c = m_vecCatalogue[index];
    op.kernel = c.kernel;
    op.id = c.id;
    op.name = c.name;
    op.eType = c.eType;
    op.iprecalcSmooth = c.iprecalcSmooth;
    op.bReadBWPoint = c.bReadBWPoint;
    op.bCalcBW = c.bCalcBW;
    op.bCalcGradation = c.bCalcGradation;
    op.bActive = true;
    op.pano = false;
    return op;
}

namespace {

// The default parameters of a page, in parameter order.
QVarLengthArray<SParameter, PP_MAX_PARAMETERS> PageDefaults(const HDRPostProcessingDockWidget::SParameterSet& set)
{
    // The order is fixed: sliders, position, line, spline and colour pickers, one blend per combo
    // box (values 0 and 100), then geometry pickers. For example, a page with two sliders and one
    // combo box gives [slider, slider, blend].
    QVarLengthArray<SParameter, PP_MAX_PARAMETERS> list;
    auto add = [&](int type) -> SParameter& {
        list.append(SParameter());
        list.last().eType = type;
        return list.last();
    };
    for (HDRSlider* s : set.pSliders)
        add(ePTSlider).pfValues[0] = s->GetCenterValueF();
    for (HDRPositionPicker* p : set.pPositionPickers)
        p->GetDefaultValues(add(ePTPosition).pfValues);
    for (HDRPositionPicker* p : set.pLinePickers)
        p->GetDefaultValues(add(ePTLine).pfValues);
    for (HDRPositionPicker* p : set.pSplinePickers)
        p->GetDefaultValues(add(ePTSpline).pfValues);
    for (HDRPositionPicker* p : set.pColorPickers)
        p->GetDefaultValues(add(ePTColor).pfValues);
    for (int i = 0; i < set.pComboBoxes.size(); ++i) {
        SParameter& p = add(ePTBlend);
        p.pfValues[0] = 0.0f;
        p.pfValues[1] = 100.0f;
    }
    for (HDRPositionPicker* p : set.pGeometryPickers)
        p->GetDefaultValues(add(ePTGeometry).pfValues);
    return list;
}

// Brings a chain operator to its page's template: the k-th parameter of each
// kind is kept, missing ones come from the page's defaults, surplus ones are
// dropped (and logged).
void BindToTemplate(SOperator& op, const HDRPostProcessingDockWidget::SParameterSet& set)
{
    // perType counts the defaults of each type, and used counts the operator's parameters of each
    // type as they are met; the clamp keeps the index inside both arrays.
    QVarLengthArray<SParameter, PP_MAX_PARAMETERS> bound = PageDefaults(set);
    int used[7] = {};
    int perType[7] = {};
    for (const SParameter& p : bound)
        ++perType[std::clamp(p.eType, 0, 6)];
    // Fast path: when the operator already has the template's types in the template's order, its
    // parameters, values included, are left as they are.
    bool same = bound.size() == op.parameters.size();
    for (int i = 0; same && i < bound.size(); ++i)
        same = bound[i].eType == op.parameters[i].eType;
    if (same)
        return;
    int dropped = 0;
    for (const SParameter& p : op.parameters) {
        if (p.eType < 0 || p.eType > 6) {
            ++dropped;
            continue;
        }
        // The k-th parameter of a type replaces the k-th default of that type. For example,
        // template [slider, slider, blend] and operator [slider 5, blend 20/80, slider 7, slider
        // 9] give [slider 5, slider 7, blend 20/80]; slider 9 has k = 2, which is not below
        // perType = 2, so it is dropped and counted.
        const int k = used[p.eType]++;
        if (k >= perType[p.eType]) {
            ++dropped;
            continue;
        }
        int seen = 0;
        for (SParameter& b : bound)
            if (b.eType == p.eType && seen++ == k) {
                b = p;
                break;
            }
    }
    if (dropped > 0)
        std::printf("operator %s: %d parameters beyond its template dropped\n", op.kernel.toUtf8().constData(),
                    dropped);
    op.parameters = bound;
}

} // namespace

QListWidgetItem* HDRPostProcessingDockWidget::addOperator(QListWidgetItem* item, bool select)
{
    // After one row is appended, the layer icons of every row are set again.
    QListWidgetItem* row = AppendChainRow(item, select);
    if (row)
        updateAllLayerIcons();
    return row;
}

QListWidgetItem* HDRPostProcessingDockWidget::AppendChainRow(QListWidgetItem* item, bool select)
{
    if (!item)
        return nullptr;
    // The row copies the given item (text, id, background) and is checked. Signals stay blocked
    // while it is added, so none of the list's slots react to it; selection happens only through
    // the explicit call below.
    auto* row = new QListWidgetItem(*item);
    row->setCheckState(Qt::Checked);
    {
        QSignalBlocker block(m_pChainList);
        m_pChainList->addItem(row);
    }
    if (select) {
        selectOperator(m_pChainList->count() - 1);
        // The parameter stack is shown only when the new last row has a catalogue page; rows for
        // unknown operators have none.
        m_pParameterStack->setVisible(
            m_pChainList->count() > 0 && FindOperatorListItemIdxByRow(m_pChainList->count() - 1) >= 0);
    }
    return row;
}

QListWidgetItem* HDRPostProcessingDockWidget::addNewOperator(QListWidgetItem* catalogueItem)
{
    if (!m_pPostProcessing || !catalogueItem)
        return nullptr;
    // The chain must exist and the catalogue item's id must be known. Taking m_ParameterSets[p]
    // builds that page if it has not been built yet.
    const int p = FindOperatorListItemIdx(catalogueItem->data(Qt::UserRole).toUInt());
    if (p < 0)
        return nullptr;
    SOperator op = NewOperatorFromCatalogue(p);
    op.parameters = PageDefaults(m_ParameterSets[p]);
    // The operator is appended to the chain before its row, so the new row's index, count - 1,
    // matches the new operator's index.
    Session().AppendOperator(m_pPostProcessing, op);
    QListWidgetItem* row = addOperator(catalogueItem, true);
    CPostProcessingSession::MarkChanged(m_pPostProcessing);
    ChainEditDone();
    updateListHeader();
    return row;
}

QListWidgetItem* HDRPostProcessingDockWidget::copyOperator(QListWidgetItem* row)
{
    if (!m_pPostProcessing || !row)
        return nullptr;
    const int r = m_pChainList->row(row);
    // The row must have a chain operator at the same index, otherwise nothing is copied.
    if (r < 0 || r >= ChainSize())
        return nullptr;
    const int p = FindOperatorListItemIdx(row->data(Qt::UserRole).toUInt());
    SOperator op;
    if (p >= 0)
        op = NewOperatorFromCatalogue(p);
    else { // an operator the catalogue does not know copies as itself
        op = ChainOperator(r);
        op.bActive = true;
        op.pano = false;
    }
    // In both branches the copy takes the source operator's current parameter values, not the page
    // defaults.
    op.parameters = ChainOperator(r).parameters;
    Session().AppendOperator(m_pPostProcessing, op);
    // The source chain row itself is copied, so the new row keeps that row's text and id, but it
    // is checked even when the source is not.
    QListWidgetItem* added = addOperator(row, true);
    CPostProcessingSession::MarkChanged(m_pPostProcessing);
    ChainEditDone();
    updateListHeader();
    return added;
}

void HDRPostProcessingDockWidget::removeOperator(QListWidgetItem* row)
{
    if (!m_pPostProcessing || !row || m_pChainList->row(row) < 0)
        return;
    // On "Nein" nothing changes; only the headers are refreshed.
    const bool yes = AskYesNo(tr("Operator entfernen"),
                              tr("Soll der Operator \"%1\" aus der Liste entfernt werden?").arg(row->text()));
    if (yes) {
        // The check state is read before the row is deleted: removing an unchecked operator skips
        // MarkChanged and ChainEditDone.
        const bool checked = row->checkState() == Qt::Checked;
        const int r = m_pChainList->row(row);
        // One index, taken before deletion, serves both the list and the session, which keeps rows
        // and operators aligned.
        delete m_pChainList->takeItem(r);
        Session().RemoveOperator(m_pPostProcessing, r);
        m_pParameterStack->setVisible(m_pChainList->count() > 0);
        if (checked) {
            CPostProcessingSession::MarkChanged(m_pPostProcessing);
            ChainEditDone();
        }
        // The indices after the removed row have shifted, so the recorded check states are rebuilt
        // from the remaining rows.
        m_CheckStates.clear();
        for (int i = 0; i < m_pChainList->count(); ++i)
            m_CheckStates.append(m_pChainList->item(i)->checkState() == Qt::Checked);
    }
    updateListHeader();
}

void HDRPostProcessingDockWidget::removeAllOperators()
{
    if (!m_pPostProcessing)
        return;
    const bool yes = AskYesNo(tr("Alle Operatoren entfernen"),
                              tr("Sollen alle Operatoren aus der Liste entfernt werden?"));
    if (yes)
        clearOperatorList();
}

void HDRPostProcessingDockWidget::clearOperatorList()
{
    if (!m_pPostProcessing)
        return;
    // Removing from the back keeps each index r valid in both the list and the chain. A rerun
    // follows even when the list was already empty.
    for (int r = m_pChainList->count() - 1; r >= 0; --r) {
        delete m_pChainList->takeItem(r);
        Session().RemoveOperator(m_pPostProcessing, r);
    }
    m_pParameterStack->setVisible(m_pChainList->count() > 0);
    CPostProcessingSession::MarkChanged(m_pPostProcessing);
    ChainEditDone();
    m_CheckStates.clear();
    updateListHeader();
}

void HDRPostProcessingDockWidget::operatorItemChanged(QListWidgetItem* row)
{
    if (!m_pPostProcessing || !row)
        return;
    const int i = m_pChainList->row(row);
    if (i < 0 || i >= ChainSize())
        return;
    // The session always gets the row's state, but a rerun follows only when the state differs
    // from the recorded one. Rows appended since the last rebuild are not yet recorded and count
    // as checked: unchecking row 3 while only three states are recorded pads the record to four
    // with true, finds a difference, and reruns.
    const bool checked = row->checkState() == Qt::Checked;
    Session().SetOperatorActive(m_pPostProcessing, i, checked);
    while (m_CheckStates.size() <= i)
        m_CheckStates.append(true);
    if (m_CheckStates[i] != checked) {
        CPostProcessingSession::MarkChanged(m_pPostProcessing);
        ChainEditDone();
    }
    m_CheckStates[i] = checked;
    updateListHeader();
}

void HDRPostProcessingDockWidget::operatorOrderChanged()
{
    if (!m_pPostProcessing)
        return;
    // order[i] is the former index of the operator now in row i, capped at the row count, and the
    // session reorders the chain accordingly. A rerun follows only when the current row is
    // checked.
    std::vector<unsigned int> order;
    for (int i = 0; i < m_pChainList->count() && i < _QListWidget::OldIndexList.size(); ++i)
        order.push_back(_QListWidget::OldIndexList[i]);
    Session().ReorderOperators(m_pPostProcessing, order);
    m_CheckStates.clear();
    for (int i = 0; i < m_pChainList->count(); ++i)
        m_CheckStates.append(m_pChainList->item(i)->checkState() == Qt::Checked);
    if (CurrentRowChecked()) {
        CPostProcessingSession::MarkChanged(m_pPostProcessing);
        ChainEditDone();
    }
}

void HDRPostProcessingDockWidget::choosenFilterButtonClicked()
{
    if (!m_pPostProcessing)
        return;
    QObject* s = sender();
    {
        QSignalBlocker block(m_pChainList);
        const int n = m_pChainList->count();
        int selected = -1;
        // selected ends as the last selected row, or -1 when none is selected.
        for (int i = 0; i < n; ++i)
            if (m_pChainList->item(i)->isSelected())
                selected = i;
        // Toggle checks rows 0 through selected; for example, with five rows and row 2 selected,
        // rows 0 to 2 are checked and rows 3 and 4 unchecked. With no selection, max(0, -1) leaves
        // only row 0 checked, and Single unchecks everything. Any other sender keeps the current
        // states.
        for (int i = 0; i < n; ++i) {
            bool on = false;
            if (s == m_pFilterAllActivateButton)
                on = true;
            else if (s == m_pFilterAllToggleButton)
                on = i <= std::max(0, selected);
            else if (s == m_pFilterAllSingleButton)
                on = i == selected;
            else if (s == m_pFilterAllDeactivateButton)
                on = false;
            else
                on = m_pChainList->item(i)->checkState() == Qt::Checked;
            m_pChainList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Signals were blocked while checking, so operatorItemChanged did not run; the session is
    // updated here row by row, and a rerun always follows.
    m_CheckStates.clear();
    for (int i = 0; i < m_pChainList->count(); ++i) {
        m_CheckStates.append(m_pChainList->item(i)->checkState() == Qt::Checked);
        Session().SetOperatorActive(m_pPostProcessing, i, m_CheckStates[i]);
    }
    CPostProcessingSession::MarkChanged(m_pPostProcessing);
    ChainEditDone();
    updateListHeader();
}

void HDRPostProcessingDockWidget::SetSession(CPostProcessingSession* session) { m_pSession = session; }

CPostProcessingSession& HDRPostProcessingDockWidget::Session()
{
    // The session set from outside is used while it still exists, since the QPointer turns null
    // when it is destroyed. Otherwise the dock uses its own session, made on first use.
    if (m_pSession)
        return *m_pSession;
    if (!m_pOwnSession)
        m_pOwnSession = std::make_unique<CPostProcessingSession>();
    return *m_pOwnSession;
}

int HDRPostProcessingDockWidget::ChainSize() const { return CPostProcessingSession::OperatorCount(m_pPostProcessing); }

const SOperator& HDRPostProcessingDockWidget::ChainOperator(int r) const
{
    // Dereferences the session's result without a check, so callers keep r below ChainSize().
    return *CPostProcessingSession::Operator(m_pPostProcessing, r);
}

void HDRPostProcessingDockWidget::ChainEditDone()
{
    // The session decides the rerun before the signal is emitted, so receivers see the state after
    // that decision.
    Session().ChainEdited();
    emit updateCurrentPostProcessing();
}

void HDRPostProcessingDockWidget::ChainGone(CPostProcessing* chain)
{
    // Releases the chain even when only the pickers still hold it; a null chain is ignored.
    if (chain && (m_pPostProcessing == chain || m_pPickerChain == chain))
        SetCurrentPostProcessing(nullptr);
}

void HDRPostProcessingDockWidget::SetCurrentPostProcessing(CPostProcessing* chain)
{
    setWindowTitle(tr("Expertenmodus") + QStringLiteral(": ") + (chain ? chain->GetDisplayName() : QString()));
    m_strTitle = windowTitle();
    SetHighlighted(false);
    m_pPostProcessing = chain;
    {
        QSignalBlocker block(m_pChainList);
        // Signals are blocked so that selectOperator and operatorItemChanged do not react while
        // the old rows are deleted.
        while (m_pChainList->count() > 0)
            delete m_pChainList->takeItem(0);
    }
    if (!chain) {
        // The pickers let the last chain go too: it may be freed next.
        m_pPickerChain = nullptr;
        // Only pages already built are rebound, through m_Sets directly, because operator[] would
        // build every page.
        for (int i = 0; i < m_ParameterSets.size(); ++i)
            if (m_ParameterSets.IsBuilt(i))
                BindPickers(m_ParameterSets.m_Sets[i]);
        m_pParameterStack->setVisible(false);
        updateListHeader();
        return;
    }
    // The chain takes the dock-wide grey scale and film type settings before its rows are made.
    chain->SetGreyScaleColor(m_pGreyScaleColorSlider->GetValueF());
    chain->SetGreyScaleSaturation(m_pGreyScaleSaturationSlider->GetValueF());
    chain->SetFilmTyp(m_pFilmTypComboBox->currentIndex());

    // The rows first, their layer icons once at the end: setting every
    // row's icon after each row would make a chain of thousands of
    // operators take quadratic time. No row is selected on the way: the
    // first row is selected once at the end, so filling the last row's page
    // first would be work thrown away on every preset click.
    const int n = CPostProcessingSession::OperatorCount(chain);
    for (int i = 0; i < n; ++i) {
        const SOperator& op = *CPostProcessingSession::Operator(chain, i);
        const int p = FindOperatorListItemIdx(op.id);
        if (p >= 0) {
            // The fitted copy is written back into the chain, so showing a chain can change its
            // parameter lists. Taking m_ParameterSets[p] builds page p if needed.
            SOperator bound = op;
            BindToTemplate(bound, m_ParameterSets[p]);
            Session().ReplaceOperator(chain, i, bound);
            AppendChainRow(m_pOperatorItems[p], false);
        } else {
            // unknown to this catalogue: shown by its kernel name, without a page
            QListWidgetItem stand(op.kernel.isEmpty() ? op.name : op.kernel);
            stand.setData(Qt::UserRole, op.id);
            // Rows for unknown operators take the last of the eight operator colours.
            stand.setBackground(s_PPOperatorColors[7]);
            AppendChainRow(&stand, false);
        }
    }
    // Icons are set once for the whole list, so each row's icon is set once per call.
    if (n > 0)
        updateAllLayerIcons();
    {
        QSignalBlocker block(m_pChainList);
        // Known rows give their text to the operator as its name. Inactive operators are unchecked
        // with signals blocked, so operatorItemChanged does not start a rerun.
        for (int j = 0; j < m_pChainList->count() && j < n; ++j) {
            if (FindOperatorListItemIdxByRow(j) >= 0)
                Session().SetOperatorName(chain, j, m_pChainList->item(j)->text());
            if (!CPostProcessingSession::Operator(chain, j)->bActive)
                m_pChainList->item(j)->setCheckState(Qt::Unchecked);
        }
    }
    // The pages built so far; the others bind theirs when they are built.
    IPickerImageSource* source = PostProcessingSeams::ImageSource();
    // These values are recorded so that pages built later bind their pickers to the same chain and
    // image size.
    m_bPickersBound = true;
    m_PickerImageSize = source ? source->ImageSize() : QSize();
    m_pPickerChain = chain;
    for (int i = 0; i < m_ParameterSets.size(); ++i)
        if (m_ParameterSets.IsBuilt(i))
            BindPickers(m_ParameterSets.m_Sets[i]);
    // Row 0 is selected only now, so only the first row's page is filled.
    selectOperator(0);
    updateListHeader();
}

namespace {
// A plain count that orders no other data, so relaxed atomic operations are enough.
std::atomic<unsigned long long> s_ullLayerIconsSet{0};
} // namespace

unsigned long long HDRPostProcessingDockWidget::LayerIconsSet()
{
    return s_ullLayerIconsSet.load(std::memory_order_relaxed);
}

void HDRPostProcessingDockWidget::setOperatorLayerIcon(QListWidgetItem* row, int layerIndex)
{
    if (!row)
        return;
    s_ullLayerIconsSet.fetch_add(1, std::memory_order_relaxed);
    // Any index outside 0..3, such as the 4 that updateAllLayerIcons passes for rows beyond the
    // chain, keeps this icon and word.
    const char* icon = "Layer_xx_impossible";
    const char* word = "nicht verfügbar";
    switch (layerIndex) {
    case 0: icon = "Layer_00_normal"; word = "normal"; break;
    case 1: icon = "Layer_01_lighten"; word = "aktiv"; break;
    case 2: icon = "Layer_00_normal+selective"; word = "normal"; break;
    case 3: icon = "Layer_01_lighten+selective"; word = "aktiv"; break;
    default: break;
    }
    row->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    const int p = FindOperatorListItemIdx(row->data(Qt::UserRole).toUInt());
    // The tooltip looks up "tooltip " plus the kernel name in the "PPOperators.xml" translation
    // context; for operators unknown to the catalogue, the row text stands in for the kernel.
    const QString kernel = p >= 0 ? m_vecCatalogue[p].kernel : row->text();
    row->setToolTip(_gui::HtmlToolTip(tr("Layer Effekt: ") + QString::fromUtf8(word) + QStringLiteral(" - ") +
                            QCoreApplication::translate("PPOperators.xml", ("tooltip " + kernel).toUtf8())));
}

void HDRPostProcessingDockWidget::updateAllLayerIcons()
{
    if (!m_pPostProcessing)
        return;
    QSignalBlocker block(m_pChainList);
    // Signals are blocked so that setting icons and tooltips does not reach operatorItemChanged;
    // rows beyond the chain's size get index 4.
    for (int i = 0; i < m_pChainList->count(); ++i)
        setOperatorLayerIcon(m_pChainList->item(i), i < ChainSize()
                                                        ? m_pPostProcessing->GetLayerIconIndex(i)
                                                        : 4);
}

void HDRPostProcessingDockWidget::updateListHeader()
{
    // Counts the catalogue items not hidden by the filter buttons. For example, 12 shown of 40
    // gives "(12/40)"; the chain group title does the same with checked rows out of all rows.
    int shown = 0;
    for (int i = 0; i < m_pOperatorList->count(); ++i)
        if (!m_pOperatorList->item(i)->isHidden())
            ++shown;
    m_pPostProcessCollapsible->SetHeader(tr("Post-Processing Filter") +
                                         QStringLiteral(" (%1/%2)").arg(shown).arg(m_pOperatorList->count()));
    int checked = 0;
    for (int i = 0; i < m_pChainList->count(); ++i)
        if (m_pChainList->item(i)->checkState() == Qt::Checked)
            ++checked;
    m_pChainGroupBox->setTitle(tr("gewählte Filter") +
                               QStringLiteral(" (%1/%2)").arg(checked).arg(m_pChainList->count()));
}
