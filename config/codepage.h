// The built-in ASCII <-> EBCDIC tables (code page 037 and Mac OS Roman):
// the character-set list offers them, and 3270 sessions translate with them.
#pragma once

#include <cstdint>

extern uint8_t asctoebc[256];
extern uint8_t ebctoasc[256];
