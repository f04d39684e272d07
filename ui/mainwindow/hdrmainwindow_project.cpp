// The main window's projects and undo points: saving, opening and discarding
// a project (the file logic lives in projectfiles.cpp), the undo points in
// the numbered folders of this instance's undo root, and the timeline dock.

#include "ui/mainwindow/hdrmainwindow.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/series/takeover.h"
#include "document/postprocessing/postprocessingsession.h"
#include "document/files/projectfiles.h"
#include "document/files/resultsaveformat.h"
#include "document/kernelrunner.h"
#include "document/project.h"
#include "engine/MP_calc.h"
#include "engine/core/settings.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/projectseams.h"
#include "ui/mainwindow/undopoint.h"
#include "ui/mainwindow/undorestore.h"
#include "ui/options/optionswindow.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/modalhook.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QSettings>

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

namespace PF = ProjectFiles;

namespace {

// A missing theme icon gives an empty icon.
QIcon themeIcon(const QString& name) { return QIcon::fromTheme(name, QIcon()); }

// The timeline's view of the main window.
class CTimelineHost : public ITimelineUndoHost {
public:
    // Each call is forwarded to the window. Only a raw pointer is held; the window keeps this host
    // in m_pTimelineHost.
    explicit CTimelineHost(HDRMainWindow* window) : m_pWindow(window) {}
    bool removeDir(const QString& path) override { return m_pWindow->removeDir(path); }
    void setUndoLevel(int level) override { m_pWindow->setUndoLevel(level); }
    bool SaveUndo() override { return m_pWindow->SaveUndo(); }
    void RestoreTimeline(int index) override { m_pWindow->RestoreTimeline(index); }
    int ChangeCounter() const override { return m_pWindow->m_iChangeCounter; }
    int UndoLevel() const override { return m_pWindow->m_iUndoLevel; }
    QString UndoRoot() const override { return m_pWindow->UndoRoot(); }

private:
    HDRMainWindow* m_pWindow;
};

std::vector<IProjectPainter*>& painters()
{
    // A function-local static, created on first use and shared by all seams.
    static std::vector<IProjectPainter*> registered;
    return registered;
}

// The entry of the project filter that the project dialogs select. The
// filter starts with ";;", so its first entry is empty; selecting that one
// would list every file under an empty "Files of type".
QString ProjectEntry(const QString& filter)
{
    // Example: ";;Project(*.prj)" splits, with empty parts skipped, into the one entry
    // "Project(*.prj)", which is returned. A filter with no entries gives an empty string.
    const QStringList entries = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    return entries.isEmpty() ? QString() : entries.last();
}

} // namespace

void ProjectSeams::AddPainter(IProjectPainter* painter)
{
    // A null painter and a painter already registered are ignored.
    if (painter && std::find(painters().begin(), painters().end(), painter) == painters().end())
        painters().push_back(painter);
}

void ProjectSeams::RemovePainter(IProjectPainter* painter)
{
    // Every occurrence is removed. A painter that was never added changes nothing.
    painters().erase(std::remove(painters().begin(), painters().end(), painter), painters().end());
}

void ProjectSeams::ClearPainters()
{
    // The loop runs over a copy, so a painter that removes itself in Clear does not upset the
    // iteration.
    for (IProjectPainter* painter : std::vector<IProjectPainter*>(painters()))
        painter->Clear();
}

// ---- construction --------------------------------------------------------------------

void HDRMainWindow::createProjectAndUndo(IWindowFactory* factory)
{
    // The filter starts with ";;", which ProjectEntry relies on.
    m_sProjectFilter = QStringLiteral(";;") + tr("Lumivex Projektdatei") + QStringLiteral("(*") +
                       QLatin1String(PF::kProjectSuffix) + QStringLiteral(")");

    // Actions another part of the window made already are kept as they are.
    auto make = [this](QAction*& action, const char* icon, const QString& text, bool enabled) {
        if (action)
            return false;
        // A new action is parented to the window, which owns it. The lambda returns true only for
        // a new action, so only new actions get connected and placed in menus.
        action = new QAction(themeIcon(QLatin1String(icon)), text, this);
        action->setEnabled(enabled);
        return true;
    };
    if (make(newProjectAct, "newProject", tr("Startseite"), true)) {
        connect(newProjectAct, &QAction::triggered, this, &HDRMainWindow::showStartPage);
        if (fileMenu)
            fileMenu->insertAction(fileMenu->actions().value(0), newProjectAct);
    }
    if (make(openProjectAct, "openProject", tr("Projekt öffnen..."), true)) {
        connect(openProjectAct, &QAction::triggered, this, [this] { openProject(QString()); });
        if (projectMenu)
            projectMenu->insertAction(projectMenu->actions().value(0), openProjectAct);
    }
    if (saveProjectAct)
        connect(saveProjectAct, &QAction::triggered, this, &HDRMainWindow::saveProject, Qt::UniqueConnection);
    if (make(saveProjectAsAct, "saveProjectAs", tr("Projekt speichern unter..."), false)) {
        connect(saveProjectAsAct, &QAction::triggered, this, &HDRMainWindow::saveProjectAs);
        if (projectMenu)
            projectMenu->addAction(saveProjectAsAct);
    }
    if (make(setUndoAct, "UndoSpeichern", tr("Undopunkt setzen"), false)) {
        connect(setUndoAct, &QAction::triggered, this, &HDRMainWindow::setUndo);
        if (extrasMenu) {
            extrasMenu->addSeparator();
            extrasMenu->addAction(setUndoAct);
        }
    }
    if (make(getUndoAct, "UndoLaden", tr("Undopunkt holen"), false)) {
        connect(getUndoAct, &QAction::triggered, this, &HDRMainWindow::getUndo);
        if (extrasMenu)
            extrasMenu->addAction(getUndoAct);
    }
    if (make(timelineWindowAct, "Timeline", tr("Timeline"), false))
        timelineWindowAct->setCheckable(true);

    // The undo root is built from the settings path, and the timeline host lives as long as the
    // window holds it.
    m_pUndoRoot = std::make_shared<PF::CUndoRoot>(m_sSettingsPath);
    m_pTimelineHost = std::make_shared<CTimelineHost>(this);
    if (factory)
        m_pTimelineDock = factory->CreateTimelineDock(this);
    if (m_pTimelineDock) {
        m_pTimelineDock->setObjectName(QStringLiteral("timeline_window"));
        // The dock gets the host's raw pointer, which stays valid while m_pTimelineHost holds the
        // host.
        m_pTimelineDock->SetUndoHost(m_pTimelineHost.get());
        addDockWidget(Qt::BottomDockWidgetArea, m_pTimelineDock);
        m_pTimelineDock->hide();
        // Closing the dock unchecks the menu action.
        connect(m_pTimelineDock, &HDRTimelineDockWidget::SigClosed, this, [this] {
            if (timelineWindowAct)
                timelineWindowAct->setChecked(false);
        });
    }
}

QString HDRMainWindow::UndoRoot() const
{
    // Without an undo root the settings path serves as the root.
    return m_pUndoRoot ? m_pUndoRoot->Root() : m_sSettingsPath;
}

QSize HDRMainWindow::GetTimeLineImageSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Example: a 1920-pixel-wide screen gives 640 by 480. With no screen the size is 0 by 0.
    const int w = screen ? screen->geometry().width() / 3 : 0;
    return QSize(w, w * 3 / 4);
}

// ---- folder helpers ----------------------------------------------------------------------

bool HDRMainWindow::copyDir(QString source, QString target, bool overwrite)
{
    return PF::CopyDir(source, target, overwrite);
}

bool HDRMainWindow::removeDir(QString path) { return PF::RemoveDir(path); }

// ---- discarding ----------------------------------------------------------------------------

int HDRMainWindow::askToSaveProject(bool)
{
    // The window's own question: it stands above the window (transient for
    // it), never beneath it where its modality would take every click.
    QMessageBox box(this);
    // All three buttons share a role, so the answer is read from clickedButton and not from exec's
    // return value.
    QPushButton* yes = box.addButton(tr("Ja"), QMessageBox::ActionRole);
    QPushButton* no = box.addButton(tr("Nein"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(tr("Abbrechen"), QMessageBox::ActionRole);
    // Escape and the window's close button cancel, as "Abbrechen" does.
    box.setEscapeButton(cancel);
    box.setIcon(QMessageBox::Question);
    // Titled with the program's name, as the main window is (the window
    // system would take the executable's).
    box.setWindowTitle(QCoreApplication::translate("Program", "VERSION_NAME LUMIVEX"));
    box.setText(tr("Warnung"));
    box.setInformativeText(tr("Projekt nicht gespeichert. Speichern?"));
    box.setStyleSheet(ReplaceStyleSheetCodes(QStringLiteral(
        "QLabel { color: #STYLE_TEXTCOLOR; } QMessageBox { background-color: #STYLE_BACKGROUND; } QPushButton { "
        "min-width:85px; min-height: 20px;  background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
        "#STYLE_BACKGROUND+3, stop: 1 #STYLE_BACKGROUND+2); border: 1px solid qlineargradient(x1: 0, y1: 0, x2: 0, "
        "y2: 1, stop: 0 #STYLE_BORDERCOLOR+1, stop: 1 #STYLE_BORDERCOLOR+3); border-radius: STYLE_BORDERRADIUS-1; "
        "color: #STYLE_TEXTCOLOR+1; } QPushButton:hover { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, "
        "y2: 1, stop: 0 #STYLE_MAINCOLOR-2, stop: 1 #STYLE_MAINCOLOR-2); border-radius: STYLE_BORDERRADIUS-1; "
        "border: 1px solid #STYLE_MAINCOLOR+3; }")));
    _gui::ExecModal(&box, [&box] { return box.exec(); });
    // Answers: 1 means saved, 0 means discard, -1 means keep the work.
    if (box.clickedButton() == yes)
        return saveProject() ? 1 : -1; // a cancelled or failed save keeps the work
    // Only "Nein" discards the work; a box left any other way keeps it.
    return box.clickedButton() == no ? 0 : -1;
}

bool HDRMainWindow::confirmDiscardProject()
{
    // The display gamma mode is reset before any question is asked.
    MP_UI_SetDisplayGammaHDRMode(0);
    // The question is asked only with the ask option on and the save action enabled. Otherwise
    // discarding goes ahead, and only a -1 answer refuses it.
    if (MP_UI_GetAskForSaveProjectMode() && saveProjectAct && saveProjectAct->isEnabled())
        return askToSaveProject(true) != -1;
    return true;
}

void HDRMainWindow::resetProjectAndUndoState()
{
    // The reset disables every project and undo action, clears the project path, puts the undo
    // level back to -1 and zeroes the change counter.
    if (m_pTimelineDock)
        m_pTimelineDock->Reset();
    ProjectSeams::ClearPainters();
    for (QAction* action : {saveProjectAct, saveProjectAsAct, setUndoAct, getUndoAct, timelineWindowAct})
        if (action)
            action->setEnabled(false);
    m_sProjectPath.clear();
    setUndoLevel(-1);
    m_iChangeCounter = 0;
}

bool HDRMainWindow::closeProjectAndUndo()
{
    // With no series there is nothing to confirm. A refusal returns before any undo data is
    // cleared.
    if (m_pExposureSeries && !confirmDiscardProject())
        return false;
    clearUndo();
    return true;
}

// ---- saving ----------------------------------------------------------------------------------

bool HDRMainWindow::saveProject() { return m_sProjectPath.isEmpty() ? saveProjectAs() : saveProjectFile(); }

QString HDRMainWindow::ProjectDialogStart() const
{
    return DialogStartFolder(GetPath(IOptionsWindow::ePATH_PROJECTS));
}

QString HDRMainWindow::ProjectDialogProposal() const
{
    const QString start = ProjectDialogStart();
    QString name = m_pExposureSeries ? m_pExposureSeries->GetMergedFilename(100) : QString();
    if (name.isEmpty())
        name = tr("MyProject");
    // Photographs named near the file system's limit merge into a name too
    // long for a project file.
    const QString suffix = QLatin1String(PF::kProjectSuffix);
    // The fitted name is computed with the suffix and then the suffix's length is chopped off, so
    // the proposal has no extension but still fits once one is added.
    name = lumivex::platform::fittedFileName(name, suffix, lumivex::platform::fileNameLimit(start))
               .chopped(suffix.size());
    return start + QLatin1Char('/') + name;
}

bool HDRMainWindow::saveProjectAs()
{
    const QString optionsFolder = GetPath(IOptionsWindow::ePATH_PROJECTS);
    QString selected = ProjectEntry(m_sProjectFilter);
    // When set, the hook supplies the path in place of the save dialog.
    const QString chosen = m_ProjectDialogHook ? m_ProjectDialogHook(true)
                                               : QFileDialog::getSaveFileName(this, tr("Projekt speichern"),
                                                                              ProjectDialogProposal(), m_sProjectFilter,
                                                                              &selected);
    if (chosen.isEmpty())
        return false;
    // The dialog folder is remembered only when the options name no project folder.
    if (optionsFolder.isEmpty())
        pathToFolderSettings(chosen, QStringLiteral("lastDialogPath"), true);
    const QString path = PF::WithProjectSuffix(chosen);
    // Another project saved over gives its own undo points up.
    const bool replacingAnother = path != m_sProjectPath && QFileInfo::exists(path);
    // A path that differs from the chosen one had the suffix appended, and the dialog's own
    // overwrite question did not cover it.
    if (path != chosen && QFileInfo::exists(path)) {
        // The dialog asked about the name without the extension only.
        HDRMessageBox box(this, QMessageBox::Question, tr("Warnung"),
                          tr("Das Projekt %1 gibt es bereits. Soll es ersetzt werden?").arg(path), tr("Ja"),
                          tr("Nein"));
        _gui::ExecModal(&box, [&box] { return box.exec(); });
        if (!box.YesClicked())
            return false;
    }
    // The old path is kept so a failed write can restore it. The counter grows before the write,
    // whatever its outcome.
    const QString previous = std::exchange(m_sProjectPath, path);
    count("m_iProjectsSaved");
    if (saveProjectFile(replacingAnother))
        return true;
    m_sProjectPath = previous;
    updateWindowTitle();
    return false;
}

bool HDRMainWindow::saveProjectFile(bool replacingAnother)
{
    // A successful save disables the save action until the next change; a failure leaves it
    // enabled.
    const bool saved = writeProject(m_sProjectPath, replacingAnother, {});
    if (saveProjectAct)
        saveProjectAct->setEnabled(!saved);
    if (saved)
        updateWindowTitle();
    return saved;
}

bool HDRMainWindow::writeProject(const QString& path, bool replacingAnother,
                                 std::vector<ProjectFiles::SBesideFile> besideFiles)
{
    // The save mode is fixed to kSaveMode before the request is built.
    m_iSaveMode = PF::kSaveMode;
    HDRProgressThread guard(1, 0);
    HDRProgressThread::OpenCategory(9, false);

    PF::SSaveRequest request;
    request.projectPath = path;
    request.postProcessing = !IsHDRStage();
    request.saveMode = m_iSaveMode;
    request.saveTimeline = MP_UI_GetSaveTimeLineMode() != 0;
    request.undoLevel = m_iUndoLevel;
    request.undoRoot = UndoRoot();
    // Old undo copies are given up only when another project's file is replaced.
    request.keepOldUndoCopies = !replacingAnother;
    request.participants = [](QSettings& settings, const QString& folder) { return IProject::Save(settings, folder); };
    request.wholeFiles = TakeOver::FilesReplacedWhole();
    request.progress = [](float fraction) { HDRProgressThread::AddMessage(9, fraction); };
    request.besideFiles = std::move(besideFiles);

    QString failed;
    // Any result other than Saved is reported in category 9 with the failed name, at message level
    // 2.
    if (PF::SaveProject(request, &failed) != PF::ESaveResult::Saved) {
        HDRProgressThread::AddMessage(9, tr("Dateifehler:") + QLatin1Char(' ') + failed + QLatin1Char(' ') +
                                             tr("konnte nicht erstellt werden"),
                                      2);
        return false;
    }
    HDRProgressThread::AddMessage(9, 1.0f);
    return true;
}

// ---- opening ------------------------------------------------------------------------------------

void HDRMainWindow::openProject(QString path)
{
    if (!path.isEmpty()) {
        // A project named by a drop or a message that is gone or incomplete
        // is said before the open one closes.
        PF::RecoverProject(path);
        // A named path is checked before the open project is closed, so an incomplete file leaves
        // the open work alone.
        if (!PF::ProjectComplete(path)) {
            QMessageBox box(QMessageBox::Warning, tr("Warnung"), tr("Projektdateien unvollständig."),
                            QMessageBox::Cancel, this);
            _gui::ExecModal(&box, [&box] { return box.exec(); });
            // Results are released only when no document is open.
            if (!m_pExposureSeries)
                m_pSession->ReleaseResults();
            return;
        }
    }
    // Opening stops when newProject returns false while a document is open.
    if (m_pExposureSeries && !newProject())
        return;
    // Ending on the start page (no project chosen, or it did not open), no
    // result buffers of the closed document stay.
    const auto release = qScopeGuard([this] {
        if (!m_pExposureSeries)
            m_pSession->ReleaseResults();
    });
    if (path.isEmpty()) {
        const QString optionsFolder = GetPath(IOptionsWindow::ePATH_PROJECTS);
        const QString start = ProjectDialogStart();
        QString selected = ProjectEntry(m_sProjectFilter);
        path = m_ProjectDialogHook
                   ? m_ProjectDialogHook(false)
                   : QFileDialog::getOpenFileName(this, tr("Projekt laden"), start, m_sProjectFilter, &selected);
        if (!path.isEmpty() && optionsFolder.isEmpty())
            pathToFolderSettings(path, QStringLiteral("lastDialogPath"), true);
        // The load counter grows even when the dialog is cancelled.
        count("m_iProjectsLoaded");
        if (path.isEmpty())
            return;
    }
    m_sProjectPath = path;
    openProjectFile();
}

void HDRMainWindow::openProjectFile()
{
    const PF::SNames names = PF::Names(m_sProjectPath);
    // The recovery runs here too, so a path from the dialog also gets it.
    PF::RecoverProject(m_sProjectPath); // a save that stopped half-way is finished or undone
    if (!PF::ProjectComplete(m_sProjectPath)) {
        QMessageBox box(QMessageBox::Warning, tr("Warnung"), tr("Projektdateien unvollständig."),
                        QMessageBox::Cancel, this);
        _gui::ExecModal(&box, [&box] { return box.exec(); });
        m_sProjectPath.clear();
        updateWindowTitle();
        return;
    }
    QSettings settings(m_sProjectPath, QSettings::IniFormat);
    m_iSaveMode = PF::ReadSaveMode(settings);
    std::cout << "Loading with Mode: " << m_iSaveMode << std::endl;
    // Only an exactly equal version is accepted.
    if (PF::ReadVersion(settings) != PF::kVersion) {
        HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"), tr("Projektdateien sind nicht kompatibel."),
                          QString(), tr("Ok"));
        _gui::ExecModal(&box, [&box] { return box.exec(); });
        m_sProjectPath.clear();
        return;
    }

    m_pExposureSeries = new CExposureSeries();
    bool loaded = false;
    {
        HDRProgressThread guard(1, 0);
        loaded = IProject::Load(settings, names.dataFolder);
    }
    // After loading, the kernel name and parameter values are taken from the operator dock into
    // the new series.
    if (m_pHDROperatorDock) {
        m_pExposureSeries->m_strKernelName = m_pHDROperatorDock->GetKernelName();
        m_pHDROperatorDock->GetParameterValues(m_pExposureSeries->m_pfParameterValues);
    }
    if (!loaded || m_pExposureSeries->m_vExposures.isEmpty()) {
        // The participant said what failed; nothing half-loaded stays. A
        // series read without its picture (no count in the file) failed
        // silently: the files are incomplete.
        if (loaded) {
            QMessageBox box(QMessageBox::Warning, tr("Warnung"), tr("Projektdateien unvollständig."),
                            QMessageBox::Cancel, this);
            _gui::ExecModal(&box, [&box] { return box.exec(); });
        }
        if (saveProjectAct)
            saveProjectAct->setEnabled(false);
        // The series is dropped through newProject after any failure, with the save action
        // disabled.
        newProject();
        return;
    }
    {
        HDRProgressThread guard(1, getProgressThreadDelay());
        m_pExposureSeries->HasStateChanged(true);
        // HDR runs with the progress delay, after the state is flagged as changed.
        m_pExposureSeries->HDR(false, true);
    }
    // The stored PostProcessing value chooses the stage postLoad starts in.
    postLoad(true, settings.value(QStringLiteral("PostProcessing")).toBool(), false);
    if (saveProjectAct)
        saveProjectAct->setEnabled(false);

    const int level = PF::RecoverableUndoLevel(names.dataFolder);
    // A level of -1 copies nothing and only resets the timeline. A level below -1 skips undo
    // recovery entirely.
    if (level >= -1) {
        setUndoLevel(level);
        const QString root = UndoRoot();
        {
            HDRProgressThread guard(1, 0);
            HDRProgressThread::OpenCategory(16, false);
            HDRProgressThread::SetTitle(tr("Undo recovery"));
            HDRProgressThread::AddMessage(16, 0.0f);
            for (int i = 0; i <= level; ++i) {
                const QString source = PF::UndoFolder(names.dataFolder, i);
                const QString target = PF::UndoFolder(root, i);
                std::cout << "copyDir: " << source.toStdString() << " -> " << target.toStdString() << std::endl;
                // The target is emptied first so no files of an earlier point stay mixed with the
                // copy.
                removeDir(target);
                copyDir(source, target, true);
                // Copying fills the first 80 percent of the progress bar. Example: with level 3,
                // the second copy (i = 1) reports 0.4.
                HDRProgressThread::AddMessage(16, float(i + 1) / float(level + 1) * 0.8f);
            }
            if (m_pTimelineDock) {
                m_pTimelineDock->Reset();
                // If this allocation fails, the thumbnail loop does not run and the timeline stays
                // reset and empty.
                std::unique_ptr<uint16_t[]> thumbnail(new (std::nothrow) uint16_t[PF::kThumbBytes / 2]);
                for (int j = 0; thumbnail && j <= level; ++j) {
                    const QString folder = PF::UndoFolder(names.dataFolder, j) + QLatin1Char('/');
                    PF::ReadThumbnail(folder + QStringLiteral("undo.dat"), thumbnail.get());
                    const QString timeFile = folder + QStringLiteral("datetime.ini");
                    const QString title = QFileInfo(timeFile).isFile()
                                              ? QSettings(timeFile, QSettings::IniFormat)
                                                    .value(QStringLiteral("datetime"))
                                                    .toString()
                                              : QString(); // a pipe would wait for a writer
                    // Only the item at the recovered level is marked as the current one.
                    m_pTimelineDock->AddItem(thumbnail.get(), PF::kThumbWidth, PF::kThumbHeight, j, title,
                                             j == level);
                    // Thumbnails fill the last 20 percent. Example: with level 3, j = 1 reports
                    // 0.9.
                    HDRProgressThread::AddMessage(16, float(j + 1) / float(level + 1) * 0.2f + 0.8f);
                }
            }
            HDRProgressThread::AddMessage(16, 1.0f);
        }
        AutoDeleteTimeline();
    }
    updateWindowTitle();
}

// ---- undo points ------------------------------------------------------------------------------

void HDRMainWindow::setUndoLevel(int level)
{
    // Negative levels become -1. Icons: levels 0 to 8 map to UndoLaden01 to UndoLaden09, level 9
    // to UndoLaden10, and anything higher to UndoLaden10p.
    m_iUndoLevel = level < 0 ? -1 : level;
    if (!getUndoAct)
        return;
    getUndoAct->setEnabled(level >= 0);
    QString icon;
    if (m_iUndoLevel < 0)
        icon = QStringLiteral("UndoLaden");
    else if (m_iUndoLevel <= 8)
        icon = QString::asprintf("UndoLaden%02d", m_iUndoLevel + 1);
    else if (m_iUndoLevel == 9)
        icon = QStringLiteral("UndoLaden10");
    else
        icon = QStringLiteral("UndoLaden10p");
    getUndoAct->setIcon(themeIcon(icon));
    // The icon name is also kept as a property of the action.
    getUndoAct->setProperty("iconName", icon);
}

bool HDRMainWindow::SaveUndo() { return CUndoPoint(*this).Run(); }

void HDRMainWindow::setUndo()
{
    SaveUndo();
    // Each manual undo point is followed by an automatic clean-up check.
    AutoDeleteTimeline();
}

void HDRMainWindow::RestoreTimeline(int index)
{
    CUndoRestore(*this, UndoPointProject(UndoRoot(), index)).Run();
}

void HDRMainWindow::getUndo()
{
    // The level is read before the restore, which may change m_iUndoLevel.
    const int level = m_iUndoLevel;
    RestoreTimeline(level);
    // A point that could not be opened stays for another try.
    if (m_pTimelineDock && m_pExposureSeries)
        m_pTimelineDock->DeleteItem(level);
}

void HDRMainWindow::AutoDeleteTimeline()
{
    if (!m_pTimelineDock)
        return;
    // Example: option index 2 gives a maximum of 10. A missing options window or an index outside
    // 0 to 5 gives 1.
    static const int kMaxima[] = {1, 5, 10, 20, 50, 0x7FFFFFF};
    const int index = m_pOptionsWindow ? m_pOptionsWindow->GetUndoMaxAmountIndex() : -1;
    const int maximum = (index >= 0 && index < 6) ? kMaxima[index] : 1;
    const double minimumFree = m_pOptionsWindow ? m_pOptionsWindow->GetUndoSafetyGB() : 0.0;
    const int amount = m_pTimelineDock->GetAutoDeleteAmount(maximum, minimumFree);
    // When nothing needs deleting, no progress window opens.
    if (amount < 1)
        return;
    HDRProgressThread guard(1, 0);
    HDRProgressThread::OpenCategory(17, false);
    HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Undo-Daten bereinigen"));
    m_pTimelineDock->AutoDeleteCheck(maximum, minimumFree, amount);
}

void HDRMainWindow::clearUndo()
{
    const QString root = UndoRoot();
    // All folders are listed, hidden ones included, in no particular order.
    const QStringList names = QDir(root).entryList(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Hidden, QDir::Unsorted);
    {
        HDRProgressThread guard(1, 0);
        HDRProgressThread::OpenCategory(17, false);
        HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Undo-Daten bereinigen"));
        const int total = int(names.size());
        for (int i = 0; i < total; ++i) {
            if (PF::IsUndoFolderName(names[i])) {
                // The root and the name are joined without a separator, so this relies on UndoRoot
                // ending in one.
                const QString path = root + names[i];
                removeDir(path);
                std::cout << "removeDir: " << path.toStdString() << std::endl;
            }
            // Progress advances for every entry, matching or not. With no entries the loop never
            // divides.
            HDRProgressThread::AddMessage(17, float(i + 1) / float(total));
        }
        if (m_pTimelineDock)
            m_pTimelineDock->Reset();
    }
    // The picture packed ahead goes with them.
    TakeOver::PackAhead::Forget(nullptr);
    removeDir(PF::PackAheadFolder(root));
}
