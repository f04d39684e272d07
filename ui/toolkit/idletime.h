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

} // namespace IdleTime
