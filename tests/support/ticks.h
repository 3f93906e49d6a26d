// Waits for the tick counter to move on, so a test can step tm_main tick by tick.
#pragma once
#include "platform/events.h"

#include <unistd.h>

inline void waitnexttick()
{
    uint64_t t = tickcount64();
    while (tickcount64() == t)
        usleep(1000);
}
