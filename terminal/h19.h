// The H19 interpreter (also the VT52 mode of VT sessions).
#pragma once
#include <cstddef>
#include <cstdint>

// Interprets host bytes for the current session; 0.
int32_t h19str(const uint8_t* buf, size_t len);
void h19(uint8_t c);
// Reallocates the screen model and gives it the full blank; 0, or -1 when it
// cannot be allocated (the old screen then stays).
int32_t h19reset();
void h19init();
