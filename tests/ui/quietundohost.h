#pragma once
// An undo-timeline host for tests and benchmarks that only keeps its undo
// folder and level: it removes folders as the program does, sets and
// restores no points, and counts no changes.

#include "document/files/projectfiles.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QString>

class CQuietUndoHost : public ITimelineUndoHost {
public:
    CQuietUndoHost() = default;
    // The undo points lie in `folder`.
    explicit CQuietUndoHost(const QString& folder) : root(folder + QLatin1Char('/')) {}
    bool removeDir(const QString& path) override { return ProjectFiles::RemoveDir(path); }
    void setUndoLevel(int l) override { level = l < 0 ? -1 : l; }
    bool SaveUndo() override { return true; }
    void RestoreTimeline(int) override {}
    int ChangeCounter() const override { return 0; }
    int UndoLevel() const override { return level; }
    QString UndoRoot() const override { return root; }
    QString root; // with its closing '/'
    int level = -1;
};
