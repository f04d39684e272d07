#pragma once
// The format checks' walks side by side: a file's pieces shared among a few
// walkers, each on a thread of its own, until every one is done or one finds
// a piece that fails.

#include <atomic>
#include <thread>
#include <vector>

// Runs walk(w, failed) for the walkers w = 0 .. walkers - 1 side by side
// (the first on the calling thread, and any for which no thread can be
// started too); a walker returns false for a piece that fails, and each
// stops early once `failed` is set. True when none failed.
template <class Walk>
bool WalkSideBySide(unsigned walkers, Walk walk)
{
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < walkers; ++w) {
        const auto run = [&, w] {
            if (!walk(w, failed))
                failed.store(true);
        };
        try {
            threads.emplace_back(run);
        } catch (...) {
            run(); // no thread to spare: this one walks its pieces
        }
    }
    if (!walk(0u, failed))
        failed.store(true);
    for (std::thread& t : threads)
        t.join();
    return !failed.load();
}
