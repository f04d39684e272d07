#pragma once
// A busy machine for the benchmarks: `threads` busy loops on the processor
// for the life of the object (10 on this 8-core machine gives a load of
// about 10), so a figure can be taken quiet and busy in one run.

#include <atomic>
#include <thread>
#include <vector>

#include <cstdlib>

namespace bench {

class CBusyMachine {
public:
    explicit CBusyMachine(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~CBusyMachine()
    {
        m_stop.store(true);
        for (std::thread& t : m_threads)
            t.join();
    }
    CBusyMachine(const CBusyMachine&) = delete;
    CBusyMachine& operator=(const CBusyMachine&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The one-minute load average now.
inline double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

} // namespace bench
