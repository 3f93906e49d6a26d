// Waiting in tests: for the tick counter to move on, so a test can step
// tm_main tick by tick, or for a condition until a deadline (never for a
// fixed time, which a loaded machine overruns).
#pragma once
#include "platform/events.h"

#include <chrono>
#include <functional>
#include <unistd.h>

inline void waitnexttick()
{
    uint64_t t = tickcount64();
    while (tickcount64() == t)
        usleep(1000);
}

// Polls `done` every `pollms` until it holds or `ms` milliseconds have
// passed; true when it held.
inline bool waituntil(const std::function<bool()>& done, int ms = 30000, int pollms = 2)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        usleep(useconds_t(pollms) * 1000);
    }
    return true;
}
