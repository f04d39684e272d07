/*
 * Runs the "save result" command over the export host. AskForPath shows the crop window, then a
 * save dialog seeded with the remembered folder, a proposed name and the last format. The dialog's
 * accept hook asks about open photographs before it closes. saveResultImage then checks the
 * extension and the replacement, offers a full-size recompute from the preview, calls m_Writer,
 * counts the save and returns to the preview size. Two pieces of state join the steps:
 * m_strOriginalConfirmed, set by the dialog hook and used up by MayReplaceTarget, and the shared
 * m_pCovered flag, which tells the default write whether a progress window already covers it.
 */
#include "ui/mainwindow/resultsaveflow.h"

#include "document/files/resultimagewriter.h"
#include "document/files/resultsaveformat.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/toolkit/dialogfolder.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/modalhook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <optional>
#include <utility>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("HDRMainWindow", text); }

// The remembered dialog folder is read on every AskForPath but written only when no results folder
// is set in the options.
const char kDialogPathKey[] = "lastDialogPath";

void TitleForSave() { HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Bild speichern")); }

// Opens the write's category in the current progress window, titled for the save.
void AnnounceWrite()
{
    // The category is opened before the title is set, so the same category and message appear
    // whether the window is the save's cover or one opened by DefaultWrite.
    HDRProgressThread::OpenCategory(4, false);
    HDRProgressThread::AddMessage(4, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Speichern wird vorbereitet.")), 0);
    TitleForSave();
}

// covered: inside the save's own progress window, which has announced the
// write; else in a window of its own.
bool DefaultWrite(const QString& path, const uint16_t* rgb48, int quality, bool floatFromSeries, int width, int height,
                  const QString& masterFile, const SCropData* crop, const SResultWriterContext& context, bool covered)
{
    // Held in an optional so that an uncovered write gets a progress window that lives exactly as
    // long as SaveImageFile runs and is destroyed on return.
    std::optional<HDRProgressThread> progress;
    if (!covered) {
        progress.emplace(1, 0);
        AnnounceWrite();
    }
    return ResultImageWriter::SaveImageFile(path, rgb48, quality, floatFromSeries, width, height, masterFile, crop,
                                            context);
}

} // namespace

void CResultSaveDialog::accept()
{
    const QString chosen = selectedFiles().value(0);
    // Without a hook or a chosen file the answer is None, and the dialog behaves as a plain
    // QFileDialog.
    const EOriginal original =
        m_fnMayReplaceOriginal && !chosen.isEmpty() ? m_fnMayReplaceOriginal(chosen) : EOriginal::None;
    // Returning without calling the base accept leaves the dialog open, so the user can type
    // another name.
    if (original == EOriginal::Kept)
        return; // the dialog stays for another name
    // Asked already, and not once more as any file that is there.
    const bool asked = original == EOriginal::Replaced && !testOption(QFileDialog::DontConfirmOverwrite);
    // The base dialog's own overwrite question is switched off for this one accept only. It is
    // restored only if this code switched it off, so a caller who set DontConfirmOverwrite keeps
    // that setting.
    if (asked)
        setOption(QFileDialog::DontConfirmOverwrite, true);
    QFileDialog::accept();
    if (asked)
        setOption(QFileDialog::DontConfirmOverwrite, false);
}

void TailFollowsFilter(QFileDialog& dialog)
{
    // The dialog is the connection's context, so the lambda, which holds a reference to the
    // dialog, is disconnected when the dialog is destroyed.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { dialog.setDefaultSuffix(ResultSaveFormat::SuffixForFilter(filter)); });
    // filterSelected fires only when the filter changes, so the suffix for the filter already
    // selected is set here. For that reason AskForPath calls this after selectNameFilter.
    dialog.setDefaultSuffix(ResultSaveFormat::SuffixForFilter(dialog.selectedNameFilter()));
}

CResultSaveFlow::CResultSaveFlow(IResultExportHost& host, QString iniPath)
    : m_Host(host), m_strIniPath(iniPath.isEmpty() ? ResultSaveFormat::IniPath() : std::move(iniPath))
{
    IResultExportHost* exportHost = &m_Host;
    // The lambda holds the host pointer and its own copy of the shared flag, so it reads the
    // flag's value at the time of each write. WriterContext is fetched per write, not at
    // construction. SetWriter replaces this writer entirely.
    m_Writer = [exportHost, covered = m_pCovered](const QString& path, const uint16_t* rgb48, int quality,
                                                  bool floatFromSeries, int width, int height,
                                                  const QString& masterFile, const SCropData* crop) {
        return DefaultWrite(path, rgb48, quality, floatFromSeries, width, height, masterFile, crop,
                            exportHost->WriterContext(), *covered);
    };
}

QString CResultSaveFlow::ResultFileFilter()
{
    return QStringLiteral("TIF 8-Bit (*.tif);;Jpeg 8-Bit (*.jpg);;TIFF 16-Bit (*.tiff);;PNG 16-Bit (*.png);;"
                          "Jpeg 16-Bit (*.jp2)");
}

bool CResultSaveFlow::AskForPath(QString& path, SCropResult& crop)
{
    // A cancel in the crop window ends the command before the dialog. Without a crop window, crop
    // keeps its default values.
    if (m_Host.IsPostProcessingStage()) {
        if (IResultCropWindow* window = m_Host.CropWindow()) {
            crop = window->Show();
            if (crop.bCancelled)
                return false;
        }
    }
    const int formatIndex = ResultSaveFormat::ReadLastSavedFormat(m_strIniPath);
    const QString resultsFolder = m_Host.GetPath(3);
    QString folder = QSettings(lumivex::platform::settingsToRead(m_strIniPath), QSettings::IniFormat).value(QLatin1String(kDialogPathKey)).toString();
    // A results folder from the options always wins over the remembered one.
    if (!resultsFolder.isEmpty())
        folder = resultsFolder;
    folder = _gui::DialogFolder(folder);
    QString name = m_Host.GetMergedFilename(100);
    if (name.isEmpty())
        name = Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "MyImage"));
    // A name no file has yet: the photograph's own folder and name would
    // propose the photograph itself, which a "yes" to the dialog's question
    // would replace. Photographs named near the file system's limit merge
    // into a name that is shortened so that the file it proposes can exist.
    name = ResultSaveFormat::ProposedName(folder, name);

    CResultSaveDialog dialog(m_Host.DialogParent(), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Ergebnisbild speichern")),
                             folder + QLatin1Char('/') + name, ResultFileFilter());
    // The hook stores TargetPath(chosen), the file actually written. This can differ from the
    // typed name; for example, ".tif32" is written as ".tif".
    dialog.m_fnMayReplaceOriginal = [this](const QString& chosen) {
        const QString target = ResultImageWriter::TargetPath(chosen);
        if (!IsOpenPhotograph(target))
            return CResultSaveDialog::EOriginal::None;
        if (!MayReplaceOriginal(target))
            return CResultSaveDialog::EOriginal::Kept;
        m_strOriginalConfirmed = target;
        return CResultSaveDialog::EOriginal::Replaced;
    };
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QString preset = ResultSaveFormat::FilterForIndex(formatIndex);
    if (!preset.isEmpty())
        dialog.selectNameFilter(preset);
    // Called after the preset filter is selected, so the preset's extension is the first default.
    TailFollowsFilter(dialog);
    if (_gui::ExecModal(&dialog, [&dialog] { return dialog.exec(); }) != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    path = files.isEmpty() ? QString() : files.first();
    if (path.isEmpty())
        return false;
    // Remembering a folder is pointless while the results folder overrides it.
    if (resultsFolder.isEmpty())
        lumivex::platform::WriteSettings(m_strIniPath, [&path](QSettings& ini) {
            ini.setValue(QLatin1String(kDialogPathKey), QFileInfo(path).absolutePath());
            return true;
        });
    return true;
}

void CResultSaveFlow::WarnUnknownTail(const QString& path)
{
    const QString text = ResultImageWriter::FileErrorText(path);
    HDRMessageBox box(m_Host.DialogParent(), QMessageBox::Warning, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Warnung")),
                      text, QString(), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Ok")));
    box.exec();
}

bool CResultSaveFlow::IsOpenPhotograph(const QString& path) const
{
    // A file that does not exist has an empty canonical path, so a new name never matches.
    // Canonical paths also match different spellings of the same file.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false; // not there: no photograph
    // Empty entries are skipped, because they would otherwise match nothing or give a false
    // result.
    for (const QString& photograph : m_Host.OpenPhotographs())
        if (!photograph.isEmpty() && QFileInfo(photograph).canonicalFilePath() == file)
            return true;
    return false;
}

bool CResultSaveFlow::MayReplaceOriginal(const QString& path)
{
    const QString question = Tr(QT_TRANSLATE_NOOP(
        "HDRMainWindow", "%1 ist das Originalfoto, das gerade bearbeitet wird. Soll es durch das Ergebnis ersetzt "
                         "werden? Das Foto geht dabei verloren."));
    HDRMessageBox box(m_Host.DialogParent(), QMessageBox::Warning, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Warnung")),
                      question.arg(QDir::toNativeSeparators(path)), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Ja")),
                      Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Nein")));
    box.exec();
    return box.YesClicked();
}

bool CResultSaveFlow::MayReplaceTarget(const QString& path)
{
    const QString target = ResultImageWriter::TargetPath(path);
    // An open photograph is replaced only when the user has said so to the
    // question that names it the original.
    if (IsOpenPhotograph(target))
        return target == std::exchange(m_strOriginalConfirmed, QString()) || MayReplaceOriginal(target);
    // A ".tif32" is written under the ".tif" name, a file the dialog never
    // asked about: ask before replacing it.
    if (target == path || !QFileInfo::exists(target))
        return true;
    const QString question =
        Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Die Datei %1 gibt es bereits. Soll sie ersetzt werden?"));
    HDRMessageBox box(m_Host.DialogParent(), QMessageBox::Question, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Warnung")),
                      question.arg(QDir::toNativeSeparators(target)), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Ja")),
                      Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Nein")));
    box.exec();
    return box.YesClicked();
}

bool CResultSaveFlow::saveResultImage(QString path, bool sendTo)
{
    SCropResult crop;
    // Clears any confirmation left by an earlier save that did not reach this point.
    m_strOriginalConfirmed.clear();
    // A path passed in, as for sendTo, skips the crop window, the dialog and every replacement
    // question.
    const bool chosen = path.isEmpty();
    if (chosen && !AskForPath(path, crop))
        return false;
    // The extension is checked before any replacement question, so no question is asked for a file
    // that cannot be written.
    if (ResultImageWriter::FormatForPath(path).eFormat == EResultFormat::None) {
        WarnUnknownTail(path);
        return false;
    }
    if (chosen && !MayReplaceTarget(path))
        return false;
    // Only saves the user makes themselves update the remembered format.
    if (!sendTo)
        ResultSaveFormat::StoreLastSavedFormat(path, m_strIniPath);
    m_Host.OptimizerDataToSettings();

    bool toggled = false;
    // A save recalculated at full size runs under one progress window from
    // the answer on: the full-size result, the write and the way back.
    std::optional<HDRProgressThread> cover;
    // The question is asked only when the preview is scaled down. A preview at full scale is
    // written as it is.
    if (m_Host.IsPreviewMode() && m_Host.PreviewScalingFactor() < 1.0f) {
        const QString text = sendTo ? Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Preview-Modus! Neu berechnen für SendTo?"))
                                    : Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Preview-Modus! Neu berechnen?"));
        HDRMessageBox box(m_Host.DialogParent(), QMessageBox::Question, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Warnung")),
                          text, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Ja")), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Nein")));
        box.setStyleSheet(QStringLiteral("QPushButton{min-width:50px; min-height: 20px}"));
        box.SetYesIsStandardButton();
        box.exec();
        if (box.YesClicked()) {
            // The cover opens before the full-size recompute, so the progress window spans the
            // recompute, the write and the way back.
            cover.emplace(3, 0);
            AnnounceWrite();
            // The title reaches the window before the full-size work holds
            // the event loop.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            m_Host.ResultAtFullSize(true);
            // Records that the preview size must be restored after the write, whether or not the
            // write succeeds.
            toggled = true;
        }
    }

    const bool hdrStage = m_Host.IsHDRStage();
    int width = 0;
    int height = 0;
    const uint16_t* buffer = m_Host.GetActualResultBuffer(&width, &height);
    // A crop is passed when there is a selection or a caption text, and null otherwise.
    const bool withCrop = crop.cropData.bHasSelection || !crop.cropData.strText.isEmpty();
    *m_pCovered = cover.has_value();
    if (cover)
        TitleForSave(); // the full-size steps have titled the window for themselves
    const bool written = m_Writer(path, buffer, 100, hdrStage, width, height, m_Host.MasterPath(),
                                  withCrop ? &crop.cropData : nullptr);
    *m_pCovered = false;
    // Only a committed file counts as a saved image.
    if (written)
        if (IUsageCounters* counter = m_Host.UsageCounter())
            counter->HandleValue(QStringLiteral("m_iImagesSaved"), 1);
    // Runs before the cover is destroyed at return, so the recompute back to preview size still
    // shows under the save's window.
    if (toggled)
        m_Host.ResultAtFullSize(false);
    return written;
}
