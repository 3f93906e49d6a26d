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

    // terminal
    uint16_t ba_bs = 0;           // Backarrow sends BS (1) or DEL (0)
    uint16_t nvtkeypad = 0;       // 0 lets the host change keypad modes; 2-4 fix them
    int16_t vtjumpscroll = 1;
    uint16_t logerase = 0;        // partly erased lines go to the scrollback
    uint16_t vtbswraps = 0;
    uint16_t vtaddnewline = 0;
    uint16_t vtaddcr = 0;
    uint16_t vtapplechars = 0;    // 0x80-0x9F are characters, not C1 controls
    uint16_t vt100wrap = 1;       // deferred wrap at the last column
    uint16_t ZAutoReceive = 0;    // ZMODEM auto-start
    uint8_t gsetdefaults[4] = {0, 15, 1, 14}; // default G0-G3
};
