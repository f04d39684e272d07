#pragma once
// Whether work done while the program is idle (a parameter page built ahead,
// the picture's data file packed ahead) waits: an operation holds the engine
// or lets events through under a progress guard (a chain run, a photograph
// opened, a save, a restore), a dialog or menu is open, or a mouse button is
// held (a slider drawn). Such work takes the GUI thread some tens of
// milliseconds a step and looks again a little later (kIdleRetryMs).

namespace IdleTime {

constexpr int kIdleRetryMs = 200;

bool WorkWaits();

// The same for work that goes on while a dialog waits for the user's typing
// (the picture's data file packed ahead, which a save the dialog asks for
// then finds done): an open dialog, and the event loop it runs, do not make
// it wait; an operation, a progress guard, a menu or a held button do.
bool WorkBesideDialogsWaits();

} // namespace IdleTime
