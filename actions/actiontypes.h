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
