#pragma once
// Pieces of a file made on several threads and handed on in their order, as
// the PNG and JPEG encoders write theirs: the workers make at most twice as
// many pieces ahead as there are workers of the one handed on next, so that
// memory holds a few pieces, never the file.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace PiecesInOrder {

// Puts `bytes` into the file; false when they could not be written whole.
using WriteFn = std::function<bool(const char* bytes, size_t size)>;

// A picture's rows as an encoder reads them: the top row's first byte, rows
// `stride` bytes apart (negative for a bitmap stored bottom-up).
struct SRows {
    const uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
};

// Runs make(k) for every k in [0, count) on at most `threads` threads, and
// hand(k) on the calling thread for k = 0, 1, ... as soon as piece k is
// made. Stops at the first false either returns (and returns false); a
// thread that cannot be started leaves its pieces to the others, or to the
// calling thread.
bool Run(size_t count, int threads, const std::function<bool(size_t)>& make, const std::function<bool(size_t)>& hand);

// The most pieces Run(count, threads, ...) holds at once: those being made
// and those made but not yet handed on (hand(k) running included). They are
// always consecutive ones, so piece k may use slot k % Held(count, threads)
// of that many buffers, from the start of make(k) to the end of hand(k).
size_t Held(size_t count, int threads);

} // namespace PiecesInOrder
