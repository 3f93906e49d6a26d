// The telnet per-session state, held inside the SessionRecord. Owned by telnet/.
#pragma once
#include <cstdint>

struct TelnetState {
    uint16_t placeholder = 0;
};
