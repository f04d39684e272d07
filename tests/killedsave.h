#pragma once
// Saves killed part-way: a save runs in a child process that is killed with
// SIGKILL at a chosen instant, for tests of what a save killed at any
// instant leaves on the disk.

#include <csignal>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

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

// `rounds` kill instants in microseconds, seeded, spread over a quarter more
// than `length` (the longest whole save measured), so that some kills come
// after the save has ended.
inline std::vector<long long> KillInstants(long long length, int rounds, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> instant(0, length + length / 4);
    std::vector<long long> instants(size_t(rounds > 0 ? rounds : 0));
    for (long long& at : instants)
        at = instant(random);
    return instants;
}
