/*
 * Each box owns a private exposure series filled from batch exposures. It shows up to
 * kThumbnailSlots thumbnails and a larger result picture. HDR and post-processing previews come
 * from the dock sources and session held in statics. Adding an exposure refreshes the thumbnails,
 * recalculates HDR and titles the box after the first file. Hovering a thumbnail or the result
 * copies its pixmap into the batch window's shared preview label, tracked through HDRBatchWindow's
 * static current-label pointer. The context menu offers open, deactivate and remove depending on
 * mode and loading state.
 */
#include "ui/tools/hdrbatchexposurewidget.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/postprocessing/postprocessing.h"
#include "document/postprocessing/postprocessingsession.h"
#include "ui/seams/presetsseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/styleengine.h"
#include "ui/tools/batchseams.h"
#include "ui/tools/hdrbatchwindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPainter>

#include <cstring>

// Sources shared by every box; while null the box skips kernel and parameter reads and
// post-processing.
IBatchOperatorSource* HDRBatchExposureWidget::s_pOperatorSource = nullptr;
IBatchPresetSource* HDRBatchExposureWidget::s_pPresetSource = nullptr;
// When set, it shows the context menu in place of QMenu::exec, given the menu and the global
// position.
std::function<QAction*(QMenu&, const QPoint&)> HDRBatchExposureWidget::s_MenuExec;

namespace {

// Fills the sheet's STYLE_ codes from the current style engine before it is applied.
QString styled(const QString& sheet) { return CStyleEngine::instance().ReplaceStyleSheetCodes(sheet); }

const char* const kResultSheet =
    "QLabel { border: 1px solid #STYLE_BORDERCOLOR; border-radius: STYLE_BORDERRADIUS; background: "
    "#STYLE_BACKGROUND; } QLabel:hover { border-color: #STYLE_MAINCOLOR+1; background: #STYLE_MAINCOLOR-2; }";
// %1 to %3 take the thumbnail background's red, green and blue, which RefreshExposureSeries sets
// to 46 each.
const char* const kThumbnailSheet =
    "QLabel { border: 1px solid #STYLE_BORDERCOLOR; border-radius: STYLE_BORDERRADIUS; background: rgb(%1, %2, "
    "%3); } QLabel:hover { border-color: #STYLE_MAINCOLOR+1;  background: #STYLE_MAINCOLOR-2; } QLabel:disabled { "
    "border-color: #STYLE_BORDERCOLOR+3; }";

// An empty slot keeps its place but shows no frame of the program's sheet.
const char* const kEmptySlotSheet = "QLabel { border: none; background: transparent; }";

} // namespace

// ---- _HDRExposureLabel ---------------------------------------------------------------

QRect _HDRExposureLabel::PictureRect(const QSize& label, const QSize& picture)
{
    // Fits the picture inside the label less one pixel on each side, keeping its aspect ratio,
    // then centres it: a 300×200 picture in a 44×34 label becomes 42×28 at (1, 3).
    const QSize fitted = picture.scaled(QSize(label.width() - 2, label.height() - 2), Qt::KeepAspectRatio);
    return QRect((label.width() - fitted.width()) / 2, (label.height() - fitted.height()) / 2, fitted.width(),
                 fitted.height());
}

void _HDRExposureLabel::paintEvent(QPaintEvent*)
{
    // Paints only the fitted picture, scaled fast without smoothing; a null pixmap or an empty
    // fitted rectangle paints nothing.
    const QPixmap picture = pixmap();
    if (picture.isNull())
        return;
    const QRect r = PictureRect(size(), picture.size());
    if (r.isEmpty())
        return;
    QPainter painter(this);
    painter.drawPixmap(r.topLeft(), picture.scaled(r.size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

// ---- HDRBatchExposureWidget -------------------------------------------------------------

HDRBatchExposureWidget::HDRBatchExposureWidget(int windowMode) : QGroupBox(nullptr), m_iWindowMode(windowMode)
{
    // Only mode 0 makes the box checkable, which the deactivate action needs to uncheck it; it
    // always starts checked.
    setCheckable(m_iWindowMode == 0);
    setChecked(true);
    setToolTip(_gui::HtmlToolTip(m_iWindowMode == 0 ? tr("gefundene Belichtungsreihe lumivex")
                                                    : tr("gefundene Belichtungsreihe lumivex Browser")));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 4);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    outer->addLayout(column);
    auto* row = new QHBoxLayout();
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->setSpacing(-2);
    column->addLayout(row);

    for (int i = 0; i < kThumbnailSlots; ++i) {
        auto* label = new _HDRExposureLabel(this);
        label->setScaledContents(true);
        label->setFixedSize(44, 34);
        label->setLineWidth(0);
        // Slots start with the empty-slot sheet, no line width and no checking;
        // RefreshExposureSeries gives a slot its frame once a picture arrives.
        label->setStyleSheet(QLatin1String(kEmptySlotSheet));
        label->m_bCheckable = false;
        connect(label, &HDRExposureLabel::entered, this, &HDRBatchExposureWidget::labelEntered);
        connect(label, &HDRExposureLabel::left, this, &HDRBatchExposureWidget::labelLeft);
        row->addWidget(label);
        m_aExposureLabels.append(label);
    }
    row->addSpacing(81);
    m_pResultLabel = new _HDRExposureLabel(this);
    m_pResultLabel->setScaledContents(true);
    m_pResultLabel->setFixedSize(84, 68);
    m_pResultLabel->setStyleSheet(styled(QLatin1String(kResultSheet)));
    m_pResultLabel->m_bCheckable = false;
    connect(m_pResultLabel, &HDRExposureLabel::entered, this, &HDRBatchExposureWidget::labelEntered);
    connect(m_pResultLabel, &HDRExposureLabel::left, this, &HDRBatchExposureWidget::labelLeft);
    row->addWidget(m_pResultLabel);

    m_pOpenAction = new QAction(QIcon::fromTheme(QStringLiteral("BatchSeriesLoad")), tr("Als Projekt öffnen"), this);
    m_pDeactivateAction =
        new QAction(QIcon::fromTheme(QStringLiteral("BatchSeriesDeactivate")), tr("Bild deaktivieren"), this);
    m_pRemoveAction = new QAction(QIcon::fromTheme(QStringLiteral("BatchSeriesDelete")), tr("Bild entfernen"), this);
    for (QAction* a : {m_pOpenAction, m_pDeactivateAction, m_pRemoveAction})
        connect(a, &QAction::triggered, this, &HDRBatchExposureWidget::contextMenuClicked);

    // The box's own series: not the document's, no project slot.
    m_pExposureSeries = new CExposureSeries(false);
}

HDRBatchExposureWidget::~HDRBatchExposureWidget()
{
    // The batch window's current hover label is cleared only if it belongs to this box, so another
    // box's hover state survives.
    if (HDRBatchWindow::s_pCurrentExposureLabel && FindExposureLabel(HDRBatchWindow::s_pCurrentExposureLabel))
        HDRBatchWindow::s_pCurrentExposureLabel = nullptr;
    DeleteExposureSeries();
}

bool HDRBatchExposureWidget::AddExposureBatch(CExposureBatch* exposure)
{
    if (!m_pExposureSeries || !exposure)
        return false;
    // Success needs both a true from AddExposure and a larger exposure count; otherwise the box is
    // left as it was.
    const int before = int(m_pExposureSeries->m_vExposures.size());
    if (!m_pExposureSeries->AddExposure(exposure) || int(m_pExposureSeries->m_vExposures.size()) <= before)
        return false;
    RefreshExposureSeries(false);
    return true;
}

void HDRBatchExposureWidget::RefreshExposureSeries(bool)
{
    // Slots 0 to 2 go back to the empty look. Slots 0 and 1 stay visible as placeholders, and slot
    // 2 stays hidden until a picture fills it.
    for (int i = 0; i < 3; ++i) {
        m_aExposureLabels[i]->setStyleSheet(QLatin1String(kEmptySlotSheet));
        m_aExposureLabels[i]->clear();
        m_aExposureLabels[i]->setLineWidth(0);
        m_aExposureLabels[i]->setVisible(i < 2);
    }
    if (!m_pExposureSeries)
        return;
    // At most kThumbnailSlots exposures get a thumbnail; further ones stay in the series but are
    // not shown.
    const int n = std::min(int(m_pExposureSeries->m_vExposures.size()), kThumbnailSlots);
    for (int i = 0; i < n; ++i) {
        CExposure* e = m_pExposureSeries->m_vExposures[i];
        _HDRExposureLabel* label = m_aExposureLabels[i];
        label->setPixmap(e->CreatePixmap(int(e->m_uiPreviewWidth), int(e->m_uiPreviewHeight)));
        label->setStyleSheet(styled(QString::fromLatin1(kThumbnailSheet).arg(46).arg(46).arg(46)));
        label->setLineWidth(2);
        label->show();
    }
    // With no exposures the result label and the title keep what they had.
    if (n == 0)
        return;
    CalculateHDR();
    const bool preview = CDocumentSettings::PreviewMode();
    // The result picture is updated only when the current mode's buffer exists after CalculateHDR;
    // a null pixmap leaves the old one.
    if (preview ? m_pExposureSeries->m_pusPreviewBuffer : m_pExposureSeries->m_pusBuffer) {
        const QPixmap picture = m_pExposureSeries->CreatePixmap(int(m_pExposureSeries->m_uiPreviewWidth),
                                                                int(m_pExposureSeries->m_uiPreviewHeight));
        if (!picture.isNull())
            m_pResultLabel->setPixmap(picture);
    }
    GenerateFileName();
}

void HDRBatchExposureWidget::GenerateFileName()
{
    if (!m_pExposureSeries || m_pExposureSeries->m_vExposures.isEmpty())
        return;
    // The box is titled after the first exposure's file name, passed through
    // BatchFiles::TitleFromFileName.
    const QString name = QFileInfo(m_pExposureSeries->m_vExposures.first()->m_strFilePath).fileName();
    setTitle(BatchFiles::TitleFromFileName(name));
}

void HDRBatchExposureWidget::CalculateHDR()
{
    if (!m_pExposureSeries)
        return;
    // Without an operator source the series keeps its previous kernel name and parameters.
    if (s_pOperatorSource) {
        m_pExposureSeries->m_strKernelName = s_pOperatorSource->GetKernelName();
        s_pOperatorSource->GetParameterValues(m_pExposureSeries->m_pfParameterValues);
    }
    m_pExposureSeries->HDR(false, true);
}

bool HDRBatchExposureWidget::CalculatePP(CPostProcessingResult& result)
{
    CPostProcessingSession* session = PresetsSeams::Session();
    if (!m_pExposureSeries || !s_pPresetSource || !session)
        return false;
    // The chain is the presets dock tile at the batch window's current preset index; a missing
    // tile means no result.
    CPostProcessing* chain = s_pPresetSource->TileChain(int(HDRBatchWindow::s_uiCurrentPPPresetIdx));
    if (!chain)
        return false;
    // Preview mode runs on the preview buffer and size, otherwise on the full-size buffer.
    const bool preview = CDocumentSettings::PreviewMode();
    const unsigned w = preview ? m_pExposureSeries->m_uiPreviewWidth : m_pExposureSeries->m_uiWidth;
    const unsigned h = preview ? m_pExposureSeries->m_uiPreviewHeight : m_pExposureSeries->m_uiHeight;
    const unsigned short* source = preview ? m_pExposureSeries->m_pusPreviewBuffer : m_pExposureSeries->m_pusBuffer;
    // Inside another engine operation the box asks again once it has ended,
    // for what it shows then.
    return session->RunPicture(chain, m_pExposureSeries, source, QSize(int(w), int(h)), preview, w, h, result, this,
                               [this] { CalculatePreview(false); }) == CPostProcessingSession::ERun::Done;
}

void HDRBatchExposureWidget::CalculatePreview(bool withHDR)
{
    // Does nothing for an empty series or while the box is hidden, so hidden boxes cost no
    // computation.
    if (!m_pExposureSeries || m_pExposureSeries->m_vExposures.isEmpty() || !isVisible())
        return;
    if (withHDR)
        CalculateHDR();
    // The preview's own result, gone once its picture is made.
    CPostProcessingResult result;
    // On failure, including a run the session defers, the result label keeps its picture.
    if (!CalculatePP(result))
        return;
    const QPixmap picture = result.Pixmap(false);
    if (!picture.isNull())
        m_pResultLabel->setPixmap(picture);
}

float HDRBatchExposureWidget::CalculateMatch(CExposureBatch* exposure)
{
    // Congruence of the exposure with this series; 0 when the box has no series.
    return m_pExposureSeries ? m_pExposureSeries->CalcCongruence(exposure) : 0.0f;
}

void HDRBatchExposureWidget::RememberFilePaths()
{
    // Rebuilds the list of file paths from the current exposures in series order; it stays empty
    // without a series.
    m_vecFilePaths.clear();
    if (!m_pExposureSeries)
        return;
    for (CExposure* e : m_pExposureSeries->m_vExposures) {
        SExposure record;
        record.m_strFilePath = e->m_strFilePath;
        m_vecFilePaths.append(record);
    }
}

void HDRBatchExposureWidget::DeleteExposureSeries()
{
    if (!m_pExposureSeries)
        return;
    // A chain that still names this series forgets it.
    if (s_pPresetSource) {
        for (int i = 0, n = s_pPresetSource->TileCount(); i < n; ++i)
            if (CPostProcessing* chain = s_pPresetSource->TileChain(i))
                if (chain->m_pAccordingExposureSeries == m_pExposureSeries)
                    chain->SetAccordingExposureSeries(nullptr);
    }
    // The pointer is nulled after delete, so a second call, for example from the destructor,
    // returns at the first check.
    delete m_pExposureSeries;
    m_pExposureSeries = nullptr;
}

HDRExposureLabel* HDRBatchExposureWidget::FindExposureLabel(HDRExposureLabel* label) const
{
    if (!label)
        return nullptr;
    // The result label always belongs to the box. A thumbnail counts only if its slot holds an
    // exposure, so hovering an empty slot is ignored.
    if (label == m_pResultLabel)
        return label;
    const int n = m_pExposureSeries ? std::min(int(m_pExposureSeries->m_vExposures.size()), kThumbnailSlots) : 0;
    for (int i = 0; i < n; ++i)
        if (m_aExposureLabels[i] == label)
            return label;
    return nullptr;
}

QList<QAction*> HDRBatchExposureWidget::ContextMenuActions() const
{
    QList<QAction*> list;
    // A null entry marks a separator. Once loading is finished the menu offers open, and in mode 0
    // also deactivate and remove. Before that only mode 0 offers deactivate, so mode 1 gets an
    // empty menu.
    if (m_bLoadingFinished) {
        list << m_pOpenAction << nullptr;
        if (m_iWindowMode == 0)
            list << m_pDeactivateAction << m_pRemoveAction;
    } else if (m_iWindowMode == 0) {
        list << m_pDeactivateAction;
    }
    return list;
}

void HDRBatchExposureWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // Opening the menu drops the current hover label and sets the flag that makes labelEntered and
    // labelLeft return early while the menu is up.
    HDRBatchWindow::s_pCurrentExposureLabel = nullptr;
    HDRBatchWindow::s_bContextMenuOpen = true;
    setChecked(true);
    QMenu menu(this);
    for (QAction* a : ContextMenuActions()) {
        if (a)
            menu.addAction(a);
        else
            menu.addSeparator();
    }
    // An empty menu, as in mode 1 before loading finishes, is not shown.
    if (!menu.isEmpty()) {
        if (s_MenuExec)
            s_MenuExec(menu, event->globalPos());
        else
            menu.exec(event->globalPos());
    }
    HDRBatchWindow::s_bContextMenuOpen = false;
    QGroupBox::contextMenuEvent(event);
}

void HDRBatchExposureWidget::contextMenuClicked()
{
    QObject* from = sender();
    // One slot serves all three actions; sender() tells which one fired.
    if (from == m_pOpenAction)
        emit openSeriesAsProject();
    else if (from == m_pDeactivateAction)
        setChecked(false);
    else if (from == m_pRemoveAction)
        emit removeSeries();
}

void HDRBatchExposureWidget::labelEntered()
{
    if (!m_bLoadingFinished || HDRBatchWindow::s_bContextMenuOpen)
        return;
    HDRExposureLabel* label = FindExposureLabel(qobject_cast<HDRExposureLabel*>(sender()));
    if (!label || label == HDRBatchWindow::s_pCurrentExposureLabel)
        return;
    const QPixmap picture = label->pixmap();
    if (picture.isNull() || !HDRBatchWindow::s_pPreviewLabel)
        return;
    HDRBatchWindow::s_pPreviewLabel->setPixmap(picture);
    // The shared preview label takes the pixmap's exact size, and this label becomes current so a
    // repeated enter does nothing.
    HDRBatchWindow::s_pPreviewLabel->setFixedSize(picture.size());
    HDRBatchWindow::s_pCurrentExposureLabel = label;
}

void HDRBatchExposureWidget::labelLeft()
{
    if (!m_bLoadingFinished || HDRBatchWindow::s_bContextMenuOpen)
        return;
    HDRExposureLabel* label = FindExposureLabel(qobject_cast<HDRExposureLabel*>(sender()));
    // Only leaving the current label clears the preview; a leave from any other label is ignored.
    if (!label || label != HDRBatchWindow::s_pCurrentExposureLabel)
        return;
    if (HDRBatchWindow::s_pPreviewLabel) {
        HDRBatchWindow::s_pPreviewLabel->clear();
        HDRBatchWindow::s_pPreviewLabel->setFixedSize(1, 1);
    }
    HDRBatchWindow::s_pCurrentExposureLabel = nullptr;
}
