// The session settings record as held in memory (stored as 'CONF' 0).
// Owned by config/.
#pragma once
#include <cstdint>

struct SessionSettings {
    uint16_t disposeonclose = 0;
    uint16_t openonce = 0;
    uint16_t openconnects = 1;
    int16_t keepalive = 0;
    uint16_t autoreconnect = 0;
    uint16_t newdatanotify = 0;
    uint32_t scrollmax = 0;
    uint16_t dontbeep = 0;
    uint16_t autoshrink = 0;
};
