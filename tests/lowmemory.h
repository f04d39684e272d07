#pragma once
// Steps run short of memory: a step runs in a forked child whose address
// space is held to what the child has at the start of the step plus a given
// room, so that the step's own allocations are the ones that fail. The
// child then gets all the memory it wants again and checks what the step
// left. Engine passes run on the child's own thread (the parent's workers do
// not live on in a child).
//
// The test program calls mallopt(M_ARENA_MAX, 1) first thing in main: with a
// heap per thread, an allocation that finds no new address space grows into
// room another thread's heap had reserved, and the limit holds nothing.

#include "engine/MP_calc.h"

#include <QThreadPool>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr size_t kNoLimit = ~size_t(0);

// The process's address space in bytes (0 when it cannot be read).
inline size_t AddressSpaceBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    return read == 1 ? size_t(pages) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Holds the address space to what it is now plus `room` bytes (kNoLimit: no limit
// again). True when set.
inline bool LimitAddressSpace(size_t room)
{
    struct rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
    if (room != kNoLimit) {
        const size_t now = AddressSpaceBytes();
        if (now == 0)
            return false;
        limit.rlim_cur = rlim_t(now + room);
    }
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// How a step run short of memory ended.
struct SShortOfMemory {
    bool exited = false; // false: killed by a signal (crash, abort) or by the alarm (hang)
    int code = -1;       // the exit code (exited) or the signal
    std::string Describe() const
    {
        return exited ? "exit " + std::to_string(code) : "signal " + std::to_string(code) + " (" + strsignal(code) + ")";
    }
};

// Runs step(room) in a forked child within `seconds`: the child prepares
// with prepare() (full memory), then the step runs with its address space
// held to `room` bytes above what the child had, and check() (full memory
// again) gives the exit code: 0 when the step left things as they must be.
inline SShortOfMemory RunShortOfMemory(size_t room, const std::function<void()>& prepare,
                                       const std::function<void()>& step, const std::function<int()>& check,
                                       unsigned seconds = 60)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Qt paints a large fill in parts on its global thread pool and waits for
    // them. A child keeps the pool's record of the parent's threads but not
    // the threads, and would wait for ever: they end here first (the pool
    // starts new ones when it is next used).
    QThreadPool::globalInstance()->waitForDone();
    SShortOfMemory end;
    const pid_t child = fork();
    if (child < 0)
        return end;
    if (child == 0) {
        alarm(seconds);
        MP_UI_SetIdealThreadCount(1);
        // Threads the child starts keep off the GLib main loop: a lock of its
        // allocator that a thread of the parent held at the fork stays held here.
        setenv("QT_NO_GLIB", "1", 1);
        // Every large block its own mapping, given back when freed: the
        // room is then what the step can newly have.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        if (prepare)
            prepare();
        malloc_trim(0);
        if (!LimitAddressSpace(room))
            _exit(100);
        step();
        LimitAddressSpace(kNoLimit);
        const int code = check ? check() : 0;
        std::fflush(stdout);
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}
