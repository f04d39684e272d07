/*
 * Builds one preset tile: a fixed-size exposure label showing the chain's thumbnail, beside a
 * column of small icon buttons. Reset, rename and save act on the tile's own CPostProcessing;
 * copy, delete, move and choose are passed on as signals carrying the tile, for the dock to
 * handle. The enabled state of the reset and save buttons serves as the "modified" mark:
 * EnableModifiedButtons switches them on, and a load or a successful write switches them off
 * again. Thumbnails are asked for through the session, which calls back ShowThumbnail.
 */
#include "ui/postprocessing/hdrpresetgroupbox.h"

#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessing.h"
#include "document/postprocessing/postprocessingsession.h"
#include "ui/postprocessing/presetfiles.h"
#include "ui/seams/presetsseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// Minimum sizes for the text buttons of the question and input dialogs this file opens.
const char kButtonSheet[] = "QPushButton{min-width:50px; min-height: 20px}";

// An 18x18 icon-only button; the icon comes from the theme by name, with an empty icon as
// fallback, and the tooltip is wrapped as HTML. The parent owns it.
QPushButton* SmallButton(QWidget* parent, const char* icon, const QString& tip)
{
    auto* button = new QPushButton(parent);
    button->setMaximumSize(18, 18);
    button->setIcon(QIcon::fromTheme(QLatin1String(icon), QIcon()));
    button->setToolTip(_gui::HtmlToolTip(tip));
    return button;
}

} // namespace

// Modal: returns only after OK. It is a free function, so its texts are translated under the
// HDRPresetGroupBox context explicitly rather than through tr().
void ReportPresetWriteFailure(QWidget* parent, const QString& path)
{
    HDRMessageBox box(parent, QMessageBox::Warning,
                      QCoreApplication::translate("HDRPresetGroupBox", "Voreinstellung speichern"),
                      QCoreApplication::translate("HDRPresetGroupBox",
                                                  "Die Voreinstellung konnte nicht geschrieben werden: %1")
                          .arg(path),
                      QString(), QCoreApplication::translate("HDRPresetGroupBox", "OK"));
    box.exec();
}

HDRPresetGroupBox::HDRPresetGroupBox(QWidget* parent) : QGroupBox(parent)
{
    // Owned by the tile and freed in the destructor, after the session has let go of it.
    m_pPostProcessing = new CPostProcessing();
    m_pLabel = new HDRExposureLabel(this);
    m_pLabel->setFixedSize(230, 160);
    // Set before UpdateStyle(false), so the first style drawn already uses the 3-pixel border.
    m_pLabel->m_bStayChecked = true;
    m_pLabel->m_uiBorderWidth = 3;
    m_pLabel->UpdateStyle(false);
    // Tab reaches the picture itself; Enter or Space applies the preset.
    m_pLabel->setFocusPolicy(Qt::StrongFocus);
    // qOverload<> picks the slot without arguments, which re-emits labelClicked with this tile for
    // the dock.
    connect(m_pLabel, &HDRExposureLabel::clicked, this, qOverload<>(&HDRPresetGroupBox::labelClicked));

    // Created in the order of the button column below.
    m_pCopyButton = SmallButton(this, "PresetCopy", tr("Duplizieren"));
    m_pResetButton = SmallButton(this, "PresetToDefault", tr("Zurücksetzen"));
    m_pSaveButton = SmallButton(this, "PresetSave", tr("Einstellungen speichern"));
    m_pRenameButton = SmallButton(this, "PresetEdit", tr("Umbenennen"));
    m_pDeleteButton = SmallButton(this, "PresetDelete", tr("Löschen"));
    m_pSpacer = new QLabel(this);
    m_pSpacer->setFixedSize(8, 25);
    m_pUpButton = SmallButton(this, "PresetUp", tr("Nach oben schieben"));
    m_pDownButton = SmallButton(this, "PresetDown", tr("Nach unten schieben"));
    connect(m_pCopyButton, &QPushButton::clicked, this, &HDRPresetGroupBox::copyClicked);
    connect(m_pResetButton, &QPushButton::clicked, this, &HDRPresetGroupBox::reloadButtonClicked);
    connect(m_pSaveButton, &QPushButton::clicked, this, &HDRPresetGroupBox::saveClicked);
    connect(m_pRenameButton, &QPushButton::clicked, this, &HDRPresetGroupBox::renameClicked);
    connect(m_pDeleteButton, &QPushButton::clicked, this, &HDRPresetGroupBox::deleteClicked);
    connect(m_pUpButton, &QPushButton::clicked, this, &HDRPresetGroupBox::moveUpClicked);
    connect(m_pDownButton, &QPushButton::clicked, this, &HDRPresetGroupBox::moveDownClicked);
    // Hidden from the start, and hidden again by SetSettingsPath; nothing in this file shows them.
    m_pUpButton->hide();
    m_pDownButton->hide();

    auto* layout = new QHBoxLayout(this);
    // The box takes its layout's size hint, so hiding buttons narrows the tile.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(8);
    layout->addWidget(m_pLabel);
    auto* column = new QVBoxLayout();
    column->setSpacing(15);
    for (QWidget* w : {static_cast<QWidget*>(m_pCopyButton), static_cast<QWidget*>(m_pResetButton),
                       static_cast<QWidget*>(m_pSaveButton), static_cast<QWidget*>(m_pRenameButton),
                       static_cast<QWidget*>(m_pDeleteButton), static_cast<QWidget*>(m_pSpacer),
                       static_cast<QWidget*>(m_pUpButton), static_cast<QWidget*>(m_pDownButton)})
        column->addWidget(w);
    layout->addLayout(column);
    // The buttons hang from the top instead of being centred against the 160-pixel picture.
    layout->setAlignment(column, Qt::AlignTop);
    adjustSize();
}

HDRPresetGroupBox::~HDRPresetGroupBox()
{
    // The session forgets the chain before it is freed (the applied one too).
    if (CPostProcessingSession* session = PresetsSeams::Session())
        session->ChainGoes(m_pPostProcessing);
    // Deleted only after the session has been told, so the session holds no pointer to freed
    // memory.
    delete m_pPostProcessing;
}

QString HDRPresetGroupBox::FileName() const
{
    const QString& path = m_pPostProcessing->m_strSettingsPath;
    // Without a "/", lastIndexOf gives -1 and mid(0) returns the whole path; "a/b.ini" gives
    // "b.ini".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Puts the tile in its unmodified state and reloads the chain from the new file. Rename, save and
// delete exist only for user presets; reset stays visible but disabled.
void HDRPresetGroupBox::SetSettingsPath(const QString& path)
{
    // By the file name: a folder named "..._vu_..." makes no factory preset
    // deletable.
    m_bUserPreset = PresetFiles::IsUserPresetName(path);
    m_pRenameButton->setVisible(m_bUserPreset);
    m_pResetButton->setEnabled(false);
    m_pSaveButton->setEnabled(false);
    m_pSaveButton->setVisible(m_bUserPreset);
    m_pDeleteButton->setVisible(m_bUserPreset);
    m_pUpButton->hide();
    m_pDownButton->hide();
    // The path must be set before FromSettings, which reads from it.
    m_pPostProcessing->SetSettingsPath(path);
    m_pPostProcessing->FromSettings();
    setTitle(m_pPostProcessing->GetDisplayNameWithCategory());
}

void HDRPresetGroupBox::labelClicked() { emit labelClicked(this); }

bool HDRPresetGroupBox::Ask(const QString& title, const QString& question)
{
    // arg(name, 0, ' ') puts the display name in place of "%1" in the question.
    HDRMessageBox box(this, QMessageBox::Question, title,
                      question.arg(m_pPostProcessing->GetDisplayName(), 0, QLatin1Char(' ')), tr("Ja"), tr("Nein"));
    box.setStyleSheet(QLatin1String(kButtonSheet));
    box.exec();
    return box.YesClicked();
}

// The button path: asks first and forces the chain to be applied again.
void HDRPresetGroupBox::reloadButtonClicked() { reloadClicked(true, true); }

// Throws away unsaved edits by reading the chain back from its file.
void HDRPresetGroupBox::reloadClicked(bool forceApply, bool askFirst)
{
    if (askFirst) {
        if (!Ask(tr("Voreinstellung zurücksetzen"), tr("Soll die Voreinstellung \"%1\" wirklich zurückgesetzt werden?")))
            return;
    }
    m_pPostProcessing->FromSettings();
    m_pPostProcessing->m_bForceApply = forceApply;
    m_pResetButton->setEnabled(false);
    m_pSaveButton->setEnabled(false);
    // The dock applies the chain on this signal and, through its second connection, takes every
    // highlight away; so the highlight is set again only afterwards.
    emit labelClicked(this);
    m_pLabel->SetChecked(true);
}

void HDRPresetGroupBox::saveClicked()
{
    // On success the chain's file holds its current state, so the modified mark goes.
    if (!PresetFiles::SaveOwnPreset(*m_pPostProcessing)) {
        // Unsaved: the preset stays modified, so nothing is lost.
        ReportPresetWriteFailure(this, m_pPostProcessing->m_strSettingsPath);
        return;
    }
    m_pResetButton->setEnabled(false);
    m_pSaveButton->setEnabled(false);
}

void HDRPresetGroupBox::renameClicked()
{
    // The dialog opens with the current name; nothing is counted or changed unless it is accepted.
    HDRInputDialog dialog(this, tr("Voreinstellung umbenennen"), tr("Vergeben sie einen neuen Namen:"),
                          m_pPostProcessing->GetDisplayName(), tr("OK"), tr("Abbrechen"));
    dialog.setStyleSheet(QLatin1String(kButtonSheet));
    dialog.exec();
    if (dialog.result() != QDialog::Accepted)
        return;
    PresetsSeams::CountUsage("m_iPresetRenamed");
    // Kept so the name can be put back if the write fails.
    const QString oldName = m_pPostProcessing->m_strDisplayName;
    m_pPostProcessing->SetDisplayName(dialog.textValue());
    if (!PresetFiles::SaveOwnPreset(*m_pPostProcessing)) {
        // The file keeps the old name, so does the tile.
        m_pPostProcessing->SetDisplayName(oldName);
        ReportPresetWriteFailure(this, m_pPostProcessing->m_strSettingsPath);
        return;
    }
    // The title changes only once the new name is on disk.
    setTitle(m_pPostProcessing->GetDisplayNameWithCategory());
    m_pResetButton->setEnabled(false);
    m_pSaveButton->setEnabled(false);
}

void HDRPresetGroupBox::copyClicked()
{
    // The proposed name is "<name> (Kopie)"; the dock writes the new file under the name accepted.
    HDRInputDialog dialog(this, tr("Voreinstellung kopieren"), tr("Vergeben sie einen Namen:"),
                          m_pPostProcessing->GetDisplayName() + QStringLiteral(" (") + tr("Kopie") +
                              QStringLiteral(")"),
                          tr("OK"), tr("Abbrechen"));
    dialog.setStyleSheet(QLatin1String(kButtonSheet));
    dialog.exec();
    if (dialog.result() != QDialog::Accepted)
        return;
    PresetsSeams::CountUsage("m_iPresetCreated");
    emit copyPresetClicked(this, dialog.textValue());
}

void HDRPresetGroupBox::deleteClicked()
{
    if (!Ask(tr("Voreinstellung löschen"), tr("Soll die Voreinstellung \"%1\" wirklich gelöscht werden?")))
        return;
    PresetsSeams::CountUsage("m_iPresetDeleted");
    // The dock removes the file and the tile; the question has already been answered here.
    emit deletePresetClicked(this);
}

void HDRPresetGroupBox::moveUpClicked()
{
    PresetsSeams::CountUsage("m_iPresetResorted");
    // The dock decides whether the move is possible; the usage is counted in any case.
    emit movePresetUpClicked(this);
}

void HDRPresetGroupBox::moveDownClicked()
{
    PresetsSeams::CountUsage("m_iPresetResorted");
    emit movePresetDownClicked(this);
}

bool HDRPresetGroupBox::UpdatePostProcessingInternal()
{
    CPostProcessingSession* session = PresetsSeams::Session();
    // Inside another engine operation the thumbnail comes once it has ended.
    return session && session->ComputeThumbnail(m_pPostProcessing, this) != CPostProcessingSession::ERun::Refused;
}

QSize HDRPresetGroupBox::LabelSize() const { return m_pLabel->size(); }

void HDRPresetGroupBox::ShowThumbnail(const CPostProcessingResult& result)
{
    m_pLabel->setPixmap(result.Pixmap(false));
    // Records whether the dock was inside a pass at the moment the picture arrives; a thumbnail
    // delivered after m_bInPass is reset counts as not a pass thumbnail. The dock holds only pass
    // thumbnails over a restore.
    m_bPassThumbnail = m_bInPass;
}

void HDRPresetGroupBox::EnableModifiedButtons()
{
    // The dock reads the reset button's enabled state as "modified" when moving presets and saving
    // projects.
    m_pResetButton->setEnabled(true);
    m_pSaveButton->setEnabled(true);
}

void HDRPresetGroupBox::ClearLabel()
{
    m_pLabel->clear();
    // A blank tile has no thumbnail that could be held.
    m_bPassThumbnail = false;
}

void HDRPresetGroupBox::SetLabelHighlight(bool on) { m_pLabel->SetChecked(on); }

// Selection is the label's checked (highlighted) state; more than one tile can be highlighted.
bool HDRPresetGroupBox::IsSelected() const { return m_pLabel->m_bChecked; }

void HDRPresetGroupBox::HideAllButtons()
{
    // Every button and the spacer go, leaving the picture alone.
    for (QPushButton* b : {m_pDownButton, m_pUpButton, m_pRenameButton, m_pDeleteButton, m_pResetButton, m_pSaveButton,
                           m_pCopyButton})
        b->hide();
    // Without buttons the column keeps no empty strip beside the picture.
    m_pSpacer->hide();
    m_pLabel->UpdateStyle(false);
}

void HDRPresetGroupBox::UpdateMoveButtons(bool up, bool down)
{
    // Only the enabled state changes; whether the buttons are shown is left as it is.
    m_pUpButton->setEnabled(up);
    m_pDownButton->setEnabled(down);
}

void HDRPresetGroupBox::SetReloadButtonEnabledState(bool on) { m_pResetButton->setEnabled(on); }
