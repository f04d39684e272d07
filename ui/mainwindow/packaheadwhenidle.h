#pragma once
// The picture's data file packed ahead of its first undo point or save
// (PackAhead): after a photograph opens, a few pieces a pass of the event
// loop while the program is idle, also while a dialog waits for typing
// (IdleTime::WorkBesideDialogsWaits), as many pieces a pass as the
// machine has cores.

#include <QString>

#include <functional>

class CExposureSeries;
class QObject;

// Starts (or starts again) packing the picture of the series `series` gives
// at each pass into folder, on a zero timer owned by owner; the timer stops
// when nothing is left to pack.
void PackPictureWhenIdle(QObject* owner, std::function<const CExposureSeries*()> series, const QString& folder);
