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
// (negative: lets it end by itself). A child that ends before then is not
// waited for any longer. True when the child was made and has ended.
inline bool RunKilledAfter(const std::function<void()>& save, long long microseconds)
{
    const pid_t child = fork();
    if (child == 0) {
        save();
        _exit(0);
    }
    if (child < 0)
        return false;
    int status = 0;
    if (microseconds >= 0) {
        struct timespec start = {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            if (waitpid(child, &status, WNOHANG) == child)
                return true;
            struct timespec now = {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long elapsed =
                (now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000;
            const long long left = microseconds - elapsed;
            if (left <= 0)
                break;
            // Short naps, so that a child that has ended is seen soon.
            const long long nap = left < 500 ? left : 500;
            struct timespec pause = {0, long(nap) * 1000};
            nanosleep(&pause, nullptr);
        }
        kill(child, SIGKILL);
    }
    return waitpid(child, &status, 0) == child;
}

// The length in microseconds of the slowest of `runs` whole saves:
// `killAfter(-1)` (RunKilledAfter on the save, not killed), after `reset`
// and followed by `check` of what it left, each where given. -1 when a child
// could not be made.
inline long long LongestWholeSave(const std::function<bool(long long)>& killAfter,
                                  const std::function<void()>& reset = {}, const std::function<void()>& check = {},
                                  int runs = 3)
{
    long long longest = 0;
    for (int i = 0; i < runs; ++i) {
        if (reset)
            reset();
        struct timespec start = {}, end = {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        if (!killAfter(-1))
            return -1;
        clock_gettime(CLOCK_MONOTONIC, &end);
        const long long length = (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
        longest = length > longest ? length : longest;
        if (check)
            check();
    }
    return longest;
}

// The length in microseconds of one whole save (`killAfter(-1)`), at least
// `floor`: a save shorter than that still gets instants spread over the
// floor. -1 when a child could not be made.
inline long long WholeSaveLength(const std::function<bool(long long)>& killAfter, long long floor = 2000)
{
    const long long length = LongestWholeSave(killAfter, {}, {}, 1);
    return length < 0 ? -1 : (length > floor ? length : floor);
}

// `rounds` kill instants in microseconds, seeded, spread over a quarter more
// than `length` (the longest whole save measured), so that some kills come
// after the save has ended; then four more, at once (the save has not begun)
// and at 2, 4 and 16 times `length` (it has ended on a machine busy enough to
// slow it down that much); and last -1, a save not killed at all, so that
// both ends are always seen however busy the machine is.
inline std::vector<long long> KillInstants(long long length, int rounds, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> instant(0, length + length / 4);
    std::vector<long long> instants(size_t(rounds > 0 ? rounds : 0));
    for (long long& at : instants)
        at = instant(random);
    for (const long long at : {0LL, 2 * length, 4 * length, 16 * length, -1LL})
        instants.push_back(at);
    return instants;
}
