/*
 * Runs piece(k) for each k below count on the calling thread and on helper threads, each taking
 * the next index from a shared counter until none is left.
 */
#include "engine/core/ownthreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

void MP_ForEachPieceOnOwnThreads(size_t count, int threads, const std::function<void(size_t)>& piece)
{
    if (count == 0)
        return;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
             k = next.fetch_add(1, std::memory_order_relaxed))
            piece(k);
    };
    std::vector<std::thread> helpers;
    // There are never more threads than pieces, and a count below 1 counts as 1: 5 pieces on 8
    // threads start 4 helpers.
    const size_t started = std::min(count, size_t(std::max(threads, 1))) - 1;
    try {
        helpers.reserve(started);
        for (size_t i = 0; i < started; ++i)
            helpers.emplace_back(work);
    } catch (const std::exception&) {
        // The threads started so far and this one do it.
    }
    // The caller always works too, so every piece runs even if no helper could be started.
    work();
    for (std::thread& t : helpers)
        t.join();
}
