#pragma once
// The web animation's files put into their folder as one whole.
//
// An export writes its files into a staging folder "<export folder>.exporting"
// beside the export folder. When they are all written, the staging folder is
// renamed "<export folder>.committing" (that rename decides: from then on the
// new set goes in) and its files are renamed over those of the export folder.
// A stop at any instant is finished or undone by Recover: a committing folder
// is carried in, a staging folder is removed. So an export over an earlier
// one leaves the whole old set or the whole new set, and files of the export
// folder that are not the export's own are never touched.
//
// The export runs under the lock file "<export folder>.lock", and the export
// folders of running exports are listed in the journal "webexports.ini" in the
// user settings folder, so that the next start (or the next export) finds
// what a killed export left, wherever it was.

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

namespace WebExportFolder {

// The files of an export, relative to its folder: "ImageSequence/0000.jpg" to
// "ImageSequence/0013.jpg" and "Web.html".
QStringList Files();
QString StagingFolder(const QString& exportFolder);
QString CommittingFolder(const QString& exportFolder);
// The place in the export folder of a file written at its staged path
// (CStagedExport::StagedPath of one of Files()); any other path as it is.
QString PlacedPath(const QString& stagedPath);
QString LockPath(const QString& exportFolder);
// "webexports.ini" in the user settings folder.
QString JournalPath();

class CStagedExport {
public:
    explicit CStagedExport(QString exportFolder, QString journal = JournalPath());
    // Without a commit the staged files go and the export folder stays as it was.
    ~CStagedExport();
    CStagedExport(const CStagedExport&) = delete;
    CStagedExport& operator=(const CStagedExport&) = delete;

    // Finishes or undoes what earlier exports left, takes the export's lock
    // and makes the staging folder. False when the folder is locked by a
    // running export or the staging folder cannot be made.
    bool Begin();
    // Where the file `relative` (one of Files()) is written.
    QString StagedPath(const QString& relative) const;
    // Puts the staged files in place of the export folder's. Returns the
    // files that were written but could not be put in place (their place is
    // taken by a folder or a link, or the rename failed); their old files
    // stay. Files that were not staged are left as they are.
    QStringList Commit();

private:
    void Finish();

    QString m_strFolder;
    QString m_strJournal;
    std::unique_ptr<QLockFile> m_pLock;
    bool m_bOpen = false;
};

// Finishes or undoes an export into `exportFolder` that stopped half-way.
// False when a running export holds its lock or its parent folder cannot be
// seen (then it stays in the journal).
bool Recover(const QString& exportFolder);
// Recover for every export the journal names; those done leave the journal.
void RecoverPending(const QString& journal = JournalPath());

// Called by a finishing export after its last journal write under its lock,
// before it lets the lock go (null: nothing). For tests that stop an export
// at that instant.
void SetBeforeUnlockHookForTesting(void (*hook)());

} // namespace WebExportFolder
