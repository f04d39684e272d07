#pragma once
// Saves killed part-way: a save runs in a child process that is killed with
// SIGKILL at a chosen instant, for tests of what a save killed at any
// instant leaves on the disk.

#include <csignal>
#include <ctime>
#include <functional>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs save() in a forked child and kills the child after `microseconds`
// (negative: lets it end by itself). True when the child was made and has
// ended.
inline bool RunKilledAfter(const std::function<void()>& save, long long microseconds)
{
    const pid_t child = fork();
    if (child == 0) {
        save();
        _exit(0);
    }
    if (child < 0)
        return false;
    if (microseconds >= 0) {
        struct timespec pause = {time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child;
}
