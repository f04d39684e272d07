#pragma once
// The size of the program's file dialogs. Qt's own dialog (the static getters
// build one too) opens at a size where a folder's names and sizes are cut
// ("678.… KiB") and its side panel clips its places. On its first show a
// dialog of a kind (its title and its modes) is sized to what it lists, within
// the screen: the side panel to its widest place, the size, type and date
// columns to their texts once the folder is read, the name column to the
// room left. What the user then makes of it (its size, the side panel's width,
// the columns) is what the next dialog of that kind opens with, while the
// program runs. It opens centred over its parent window, within the screen.
// Native dialogs keep their own sizes.

namespace _gui {

// Installs the sizing for every file dialog of the application (once; later
// calls do nothing). Needs a QApplication.
void InstallFileDialogSizing();

} // namespace _gui
