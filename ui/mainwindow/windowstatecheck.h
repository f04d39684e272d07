#pragma once
// A check of a main window's saved layout (QMainWindow::saveState) before it
// goes back to Qt. Qt's reader trusts the counts it finds: a state from a
// damaged "window.ini" with a tool-bar line count of 0x7fffffff keeps it
// reading nothing for minutes, and the window never appears meanwhile.

#include <QByteArray>

// Whether `state` holds together as a layout that QMainWindow::saveState(
// version) of Qt 6 writes for a window of `docks` dock widgets and
// `toolBars` tool bars: the version marker and the version; then, up to the
// end of the data, the dock areas (at most four, each once, sequences and
// tab groups nested no deeper than there are docks), floating tab groups (no
// more than there are docks) and the tool-bar lines (each line in one of the
// four areas), both the dock areas and the tool bars there, with no more
// entries of docks and tool bars than the window has, every name's length
// even and inside the data, and nothing after the last section. At most
// kMaxSavedWindowStateBytes long.
bool MainWindowStateHoldsTogether(const QByteArray& state, int version, int docks, int toolBars);

// Far more than a layout of this program's window takes (a few hundred bytes).
constexpr qsizetype kMaxSavedWindowStateBytes = 64 * 1024;
