// The terminal's per-session state, held inside the SessionRecord.
// Owned by terminal/: the screen model, the 25th line, drawing/emulator slots.
#pragma once
#include "platform/memory.h"
#include <cstdint>

struct SessionRecord;

struct TerminalState {
    uint16_t placeholder = 0; // replaced by the screen model's fields
};
