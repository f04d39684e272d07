#pragma once
// Ctrl+Z and the timeline's load buttons: an undo point opened in place of
// the open document, as one operation. Run() takes its steps in order:
//
//   kept    until the point is open: the window's picture (a still of it
//           lies over the window) and title, the closed document's image
//           blocks in the engine's pool (the point's picture, of the same
//           size, takes their pages), the presets' thumbnails the point
//           makes the same, the timeline's entries and the undo level;
//   closed  the open document, without the save question;
//   opened  the point's own project, its data files packed as undo points'
//           are (a point that fails to open is closed again);
//   shown   the undo actions, the title of the project the work belongs to
//           (not the point's), the timeline's title.
//
// What is kept is held by scope objects for the steps that need it; nothing
// stays set when they end, on any path.

#include <QString>

class HDRMainWindow;

class CUndoRestore {
public:
    // The undo point whose project file is pointProject.
    CUndoRestore(HDRMainWindow& window, QString pointProject);
    CUndoRestore(const CUndoRestore&) = delete;
    CUndoRestore& operator=(const CUndoRestore&) = delete;

    void Run();

private:
    // Closes the document and opens the point with everything kept.
    void CloseAndOpen();
    // The window's actions and titles for the restored state.
    void Show();

    HDRMainWindow& m_Window;
    const QString m_sPointProject;
};
