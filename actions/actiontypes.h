// Actions and the per-session action queue. Owned by actions/.
#pragma once
#include "platform/memory.h"
#include <cstdint>

struct Action {
    uint8_t cls;
    uint8_t value;
};

struct ActionQueue {
    Handle actions = nullptr; // ring of Action pairs
    uint32_t put = 0;
    uint32_t get = 0;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

// A macro block: a 32-bit header, then (block size - 4) / 2 Actions.  The
// header is a key macro's key and is ignored by every other user; four blanks
// mark a macro the host defined.  Stored big-endian.
struct ActionMacro {
    uint32_t header;
};
constexpr uint32_t kActionMacroHeaderSize = 4;
constexpr uint32_t kHostMacroHeader = 0x20202020;
