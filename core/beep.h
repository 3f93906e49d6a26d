// The beep, and when it last sounded.
#pragma once
#include <cstdint>

extern uint32_t lastbeep;
uint32_t beep();
void systembeep();
