#pragma once
// Work spread over threads of its own, for callers outside the engine's task
// queue: any thread may call it, whatever the queue is doing (clearing a
// block, drawing a view on the GUI thread).

#include <cstddef>
#include <functional>

// Calls piece(k) once for every k in [0, count), the pieces taken in turn by
// this thread and up to threads - 1 threads started here (a thread the
// machine holds up takes fewer), and returns when every piece is done. With
// threads below 2, or where no thread can be started, this thread does them.
void MP_ForEachPieceOnOwnThreads(size_t count, int threads, const std::function<void(size_t)>& piece);
