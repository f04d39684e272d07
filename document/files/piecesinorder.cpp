#include "document/files/piecesinorder.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace PiecesInOrder {

namespace {

size_t Workers(size_t count, int threads) { return size_t(std::max(1, std::min<int>(threads, int(std::min<size_t>(count, 64))))); }

} // namespace

size_t Held(size_t count, int threads) { return std::max<size_t>(1, std::min(count, 2 * Workers(count, threads))); }

bool Run(size_t count, int threads, const std::function<bool(size_t)>& make, const std::function<bool(size_t)>& hand)
{
    const size_t workers = Workers(count, threads);
    // A piece is taken only while fewer than this many are ahead of the one
    // handed on next (see Held).
    const size_t ahead = 2 * workers;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(count, 0);
    size_t next = 0;   // the next piece a worker takes
    size_t handed = 0; // the pieces handed on
    bool failed = false;
    auto work = [&] {
        for (;;) {
            size_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return failed || next >= count || next < handed + ahead; });
                if (failed || next >= count)
                    return;
                k = next++;
            }
            bool ok = false;
            try {
                ok = make(k);
            } catch (...) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            done[k] = 1;
            failed = failed || !ok;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    try {
        for (size_t i = 0; i < workers && workers > 1; ++i)
            pool.emplace_back(work);
    } catch (...) {
        // Fewer threads (or none: the pieces are made on this one).
    }

    bool ok = true;
    for (size_t k = 0; k < count && ok; ++k) {
        if (pool.empty()) {
            try {
                ok = make(k);
            } catch (...) {
                ok = false;
            }
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return failed || done[k]; });
            ok = !failed;
        }
        if (ok) {
            try {
                ok = hand(k);
            } catch (...) {
                ok = false;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            handed = k + 1;
            failed = failed || !ok;
            if (!ok)
                next = count; // nothing more is taken
        }
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        next = count; // nothing left; the workers end
    }
    changed.notify_all();
    for (std::thread& t : pool)
        t.join();
    return ok;
}

} // namespace PiecesInOrder
