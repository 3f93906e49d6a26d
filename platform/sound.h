// The system beep.
#pragma once
#include <cstdint>

// Beeps (the duration is the toolbox's, in ticks; the desktop picks its own sound).
void sysbeep(int16_t duration);
// How many beeps so far (tests ask whether a refused key beeped).
int32_t beepcount();
