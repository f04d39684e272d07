#pragma once
// The compare dock as the main window sees it.
//
// The main window reaches the windows other parts of the program build
// through narrow interfaces like these, made by its window factory. A window
// that is not built yet is null and every call on it is skipped.

#include <functional>

class QDockWidget;
class QObject;

// The compare dock (CCompareDockWidget).
class ICompareDock {
public:
    virtual ~ICompareDock() = default;
    virtual QDockWidget* Dock() = 0;
    // The dock's close button ("SigClosed"); the default connects nothing.
    virtual void ConnectSigClosed(QObject*, std::function<void()>) {}
    virtual void SetDefaultSizing(bool) {}
    virtual void Reset() {}
    // Renders the before/after picture again; true when it drew.
    virtual bool Refresh() { return false; }
};
