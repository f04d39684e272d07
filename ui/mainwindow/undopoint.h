#pragma once
// Ctrl+Y, the timeline's button and the points set after changes: the
// document's state saved as the next undo point, as one operation. Run()
// takes its steps in order:
//
//   numbered  the next undo level, the change counter started again;
//   pictured  the point's pictures made from the result (the timeline's
//             thumbnail and the preview, which a thread of its own writes
//             while the data files are saved);
//   saved     the point's own project in its numbered folder, its data files
//             packed and written on every core, its pictures and its time
//             committed with it (a point is the old one or the new one,
//             pictures included);
//   shown     the undo actions, the timeline's entry, the window's title.
//
// The window's project stays its own: the point is saved under the point's
// path, which the window never takes. What the point changes is held by scope
// objects: a point that cannot be set completely leaves the window as it was
// (undo level, change counter, save action, title) and its folder gone.

#include <QString>

class HDRMainWindow;

// The project file of undo point `index` under the undo root.
QString UndoPointProject(const QString& root, int index);

class CUndoPoint {
public:
    explicit CUndoPoint(HDRMainWindow& window) : m_Window(window) {}
    CUndoPoint(const CUndoPoint&) = delete;
    CUndoPoint& operator=(const CUndoPoint&) = delete;

    // False when no point could be set.
    bool Run();

private:
    HDRMainWindow& m_Window;
};
