/*
 * Combines two presets of the presets dock: the user picks preset A and preset B in two combos,
 * each is written to a temporary settings file, and a CPostProcessing read from both files in turn
 * gives the result preview. showEvent refills the combos, picks a new result path and saves the
 * info dock text that done later restores. confirmClicked asks for a name, then writes the result
 * to that path before the dock loads it as a new preset. The three temporary files are shared by
 * every running instance, so they are written and removed only while PresetFiles::LockLibrary
 * holds the library lock.
 */
#include "ui/postprocessing/hdrpresetcombinewindow.h"

#include "document/postprocessing/postprocessing.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/postprocessing/presetfiles.h"
#include "ui/seams/presetsseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/styleengine.h"
#include "ui/toolkit/toolkitseams.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

namespace {

} // namespace

// The temporary names are fixed inside the user preset folder, so every instance uses the same
// three paths.
QString HDRPresetCombineWindow::TempPathA() { return PresetFiles::UserFolder() + QStringLiteral("_tempA.ini"); }

QString HDRPresetCombineWindow::TempPathB() { return PresetFiles::UserFolder() + QStringLiteral("_tempB.ini"); }

QString HDRPresetCombineWindow::TempPathResult() { return PresetFiles::UserFolder() + QStringLiteral("_tempResult.ini"); }

HDRPresetCombineWindow::HDRPresetCombineWindow(QWidget* parent, HDRPresetsDockWidget* dock)
    : HDRInfoDialog(parent), m_pPresetsDock(dock)
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("PresetCombine"), QIcon()));
    setWindowTitle(tr("Voreinstellungen kombinieren"));
    auto* outer = new QVBoxLayout();
    outer->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // outer goes into the main layout provided by HDRInfoDialog.
    GetMainLayout()->addLayout(outer);

    m_pTabWidget = new QTabWidget(this);
    m_pTabWidget->setObjectName(QStringLiteral("combine_presets_tab"));
    outer->addWidget(m_pTabWidget);

    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("combine_addition"));
    page->setStyleSheet(
        CStyleEngine::instance().ReplaceStyleSheetCodes(QStringLiteral(".QWidget { background: #STYLE_BACKGROUND+1; }")));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setSizeConstraint(QLayout::SetFixedSize);
    pageLayout->setSpacing(20);
    auto* row = new QHBoxLayout();
    // Builds one column with a combo above a preview tile; the tile's label is made non-checkable
    // and its buttons are hidden, so the tile only displays.
    auto makeColumn = [&](QComboBox*& combo, HDRPresetGroupBox*& tile, const char* comboTip, const char* tileTip) {
        auto* column = new QVBoxLayout();
        combo = new QComboBox(page);
        combo->setMaxVisibleItems(15);
        combo->setToolTip(_gui::HtmlToolTip(tr(comboTip)));
        tile = new HDRPresetGroupBox(page);
        tile->setToolTip(_gui::HtmlToolTip(tr(tileTip)));
        tile->m_pLabel->m_bCheckable = false;
        tile->HideAllButtons();
        column->addWidget(combo);
        column->addWidget(tile);
        return column;
    };
    // QT_TR_NOOP only marks the tooltips; tr inside makeColumn translates them at runtime.
    row->addLayout(makeColumn(m_pComboA, m_pGroupBoxA, QT_TR_NOOP("PostProcessing Preset A"),
                              QT_TR_NOOP("tooltip Preset Groupbox A")));
    row->addSpacing(10);
    auto* plus = new QLabel(page);
    plus->setPixmap(QIcon::fromTheme(QStringLiteral("PresetCombineAdd"), QIcon()).pixmap(32, 32));
    plus->setAlignment(Qt::AlignCenter);
    plus->setScaledContents(false);
    row->addWidget(plus);
    row->addSpacing(10);
    row->addLayout(makeColumn(m_pComboB, m_pGroupBoxB, QT_TR_NOOP("PostProcessing Preset B"),
                              QT_TR_NOOP("tooltip Preset Groupbox B")));
    pageLayout->addLayout(row);
    m_pGroupBoxResult = new HDRPresetGroupBox(page);
    m_pGroupBoxResult->setToolTip(_gui::HtmlToolTip(tr("tooltip Preset Groupbox Result")));
    m_pGroupBoxResult->m_pLabel->m_bCheckable = false;
    m_pGroupBoxResult->m_pLabel->setFixedSize(596, 320);
    m_pGroupBoxResult->HideAllButtons();
    pageLayout->addWidget(m_pGroupBoxResult, 0, Qt::AlignHCenter);
    m_pTabWidget->addTab(page, tr("Addieren"));
    connect(m_pTabWidget, &QTabWidget::currentChanged, this, &HDRPresetCombineWindow::tabChanged);
    // Both combos share one slot, so a change in either rebuilds all three previews.
    connect(m_pComboA, &QComboBox::currentIndexChanged, this, &HDRPresetCombineWindow::presetSelected);
    connect(m_pComboB, &QComboBox::currentIndexChanged, this, &HDRPresetCombineWindow::presetSelected);

    auto* buttons = new QHBoxLayout();
    // A plain widget fills the row ahead of the two buttons.
    buttons->addWidget(new QWidget(this));
    m_pConfirmButton = new QPushButton(tr("Kombinieren"), this);
    m_pConfirmButton->setToolTip(_gui::HtmlToolTip(tr("Kombinieren ausführen")));
    m_pCancelButton = new QPushButton(tr("Abbrechen"), this);
    m_pCancelButton->setToolTip(_gui::HtmlToolTip(tr("Kombinieren abbrechen")));
    for (QPushButton* b : {m_pConfirmButton, m_pCancelButton}) {
        b->setFixedSize(106, 34);
        buttons->addWidget(b);
    }
    connect(m_pConfirmButton, &QPushButton::clicked, this, &HDRPresetCombineWindow::confirmClicked);
    connect(m_pCancelButton, &QPushButton::clicked, this, &HDRPresetCombineWindow::cancelClicked);
    outer->addLayout(buttons);
    m_pConfirmButton->setFocus();
    CreateInfoArea();
}

void HDRPresetCombineWindow::showEvent(QShowEvent* event)
{
    // The info dock text is saved here because tabChanged replaces it while the window is open,
    // and done puts it back.
    if (IInfoDock* dock = ToolkitSeams::InfoDock())
        m_strSavedInfoText = dock->StoredText();
    // tabChanged is called by hand when tab 0 is already current, because setting the same index
    // emits no currentChanged.
    if (m_pTabWidget->currentIndex() != 0)
        m_pTabWidget->setCurrentIndex(0);
    else
        tabChanged(0);
    // Each showing gets a fresh result path, and the confirmed flag is cleared.
    m_strResultPath = m_pPresetsDock->createNewPresetFilePath();
    m_bConfirmed = false;
    // Signals stay blocked while the combos are refilled, so clear and addItem do not run
    // presetSelected on half-filled combos; it runs once afterwards.
    const bool blockedA = m_pComboA->blockSignals(true);
    const bool blockedB = m_pComboB->blockSignals(true);
    m_pComboA->clear();
    m_pComboB->clear();
    // A starts on the selected tile, or the last selected one if several are, or otherwise row 0;
    // B is left on its first row.
    int selected = 0;
    for (int i = 0; i < m_pPresetsDock->m_PresetGroupBoxes.size(); ++i) {
        HDRPresetGroupBox* tile = m_pPresetsDock->m_PresetGroupBoxes[i];
        m_pComboA->addItem(QIcon(), tile->title());
        m_pComboB->addItem(QIcon(), tile->title());
        if (tile->IsSelected())
            selected = i;
    }
    m_pComboA->setCurrentIndex(selected);
    m_pComboA->blockSignals(blockedA);
    m_pComboB->blockSignals(blockedB);
    presetSelected();
    // Each combo takes its tile's width, so it sits flush over the tile.
    m_pComboA->setFixedWidth(m_pGroupBoxA->width());
    m_pComboB->setFixedWidth(m_pGroupBoxB->width());
    HDRInfoDialog::showEvent(event);
}

void HDRPresetCombineWindow::presetSelected(int)
{
    // qMax turns -1 (an empty combo) into 0; if GetPresetGroupBox then returns null, the update
    // stops here.
    HDRPresetGroupBox* a = m_pPresetsDock->GetPresetGroupBox(unsigned(qMax(0, m_pComboA->currentIndex())));
    HDRPresetGroupBox* b = m_pPresetsDock->GetPresetGroupBox(unsigned(qMax(0, m_pComboB->currentIndex())));
    if (!a || !b)
        return;
    // The temporary files are shared by every instance of the program: each
    // writes and reads them back under the library lock, so a second
    // instance combining at the same moment never mixes its presets in.
    const std::unique_ptr<QLockFile> library = PresetFiles::LockLibrary();
    if (!library) {
        // Without the lock the files may hold the other instance's presets:
        // empty previews rather than a combination of somebody else's.
        for (HDRPresetGroupBox* tile : {m_pGroupBoxA, m_pGroupBoxB, m_pGroupBoxResult}) {
            tile->SetSettingsPath(QString());
            tile->HideAllButtons();
            tile->ClearLabel();
        }
        return;
    }
    // Each preset is written while the lock is held, and each preview tile then reads its file
    // back.
    a->m_pPostProcessing->ToSettings(TempPathA());
    b->m_pPostProcessing->ToSettings(TempPathB());
    m_pGroupBoxA->SetSettingsPath(TempPathA());
    m_pGroupBoxA->HideAllButtons();
    m_pGroupBoxA->UpdatePostProcessingInternal();
    m_pGroupBoxB->SetSettingsPath(TempPathB());
    m_pGroupBoxB->HideAllButtons();
    m_pGroupBoxB->UpdatePostProcessingInternal();
    // Without a result path, A and B are still previewed, but the result tile is left as it was.
    if (m_strResultPath.isEmpty())
        return;
    // The old result file is removed first, so the QSettings written below starts from an empty
    // file.
    QFile::remove(TempPathResult());
    CPostProcessing combined;
    // Reading A and then B into one object is what adds the presets; how settings present in both
    // are merged depends on FromSettings.
    combined.FromSettings(TempPathA());
    combined.FromSettings(TempPathB());
    combined.SetDisplayName(a->m_pPostProcessing->GetDisplayName() + QStringLiteral(" + ") +
                            b->m_pPostProcessing->GetDisplayName());
    combined.SetCategory(QStringLiteral("user"));
    combined.ToSettings(TempPathResult());
    m_pGroupBoxResult->SetSettingsPath(TempPathResult());
    m_pGroupBoxResult->HideAllButtons();
    m_pGroupBoxResult->UpdatePostProcessingInternal();
}

void HDRPresetCombineWindow::confirmClicked()
{
    // The name field is prefilled with the result's display name, "A + B" as built in
    // presetSelected.
    HDRInputDialog dialog(this, tr("Voreinstellungen kombinieren"), tr("Vergeben sie einen Namen:"),
                          m_pGroupBoxResult->m_pPostProcessing->GetDisplayName(), tr("OK"), tr("Abbrechen"));
    dialog.setStyleSheet(QStringLiteral("QPushButton{min-width:50px; min-height: 20px}"));
    dialog.exec();
    if (dialog.result() != QDialog::Accepted)
        return;
    CPostProcessing* chain = m_pGroupBoxResult->m_pPostProcessing;
    chain->SetDisplayName(dialog.textValue());
    // A time stamp of its own, so the project part can tell combinations apart.
    chain->m_uiTimeStamp = static_cast<unsigned int>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch());
    // The library gets the combination whole, under a name still free (the
    // lock keeps another instance from taking it between look and write).
    std::unique_ptr<QLockFile> library = PresetFiles::LockLibrary();
    // If the reserved path has been taken since showEvent, a new one is picked while the lock is
    // held.
    if (!m_strResultPath.isEmpty() && QFileInfo::exists(m_strResultPath))
        m_strResultPath = m_pPresetsDock->createNewPresetFilePath();
    const bool written = !m_strResultPath.isEmpty() && chain->ToSettings(m_strResultPath);
    // The lock is released before any report or close, so neither the error dialog nor the dock's
    // loading runs while it is held.
    library.reset();
    if (!written) {
        // The error names the user folder when no path could be made, and the path otherwise.
        ReportPresetWriteFailure(this, m_strResultPath.isEmpty() ? PresetFiles::UserFolder() : m_strResultPath);
        return;
    }
    // The dock loads the new preset from its file only after the window has closed.
    m_bConfirmed = true;
    close();
    PresetsSeams::CountUsage("m_iPresetCreated");
    m_pPresetsDock->createNewPresetFromFilePath(m_strResultPath);
}

void HDRPresetCombineWindow::cancelClicked() { close(); }

// QDialog ends both accept and reject in done, so the cancel button and closing the window both
// end up here.
void HDRPresetCombineWindow::done(int result)
{
    if (IInfoDock* dock = ToolkitSeams::InfoDock())
        dock->UpdateText(m_strSavedInfoText);
    // Without the lock the files may be the other instance's, in use: they
    // are left for the next combiner that ends.
    if (const std::unique_ptr<QLockFile> library = PresetFiles::LockLibrary()) {
        QFile::remove(TempPathA());
        QFile::remove(TempPathB());
        QFile::remove(TempPathResult());
    }
    HDRInfoDialog::done(result);
}

void HDRPresetCombineWindow::tabChanged(int index)
{
    IInfoDock* dock = ToolkitSeams::InfoDock();
    // Only tab 0 exists. Its text goes to the info dock, and the dialog's own info browser shows
    // the dock's HTML.
    if (index == 0 && dock)
        dock->UpdateText(tr("HDRPresetCombineWindow Addition"));
    if (dock && GetInfoBrowser())
        GetInfoBrowser()->setHtml(dock->InfoHtml());
}
