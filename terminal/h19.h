// The H19 interpreter (also the VT52 mode of VT sessions).
#pragma once
#include <cstddef>
#include <cstdint>

// Terminal type of H19 sessions (the VT52 mode of VT sessions answers as a VT52).
constexpr int16_t kTermTypeH19 = 2;

// Interpreter states (the global `mode`).
enum : uint16_t {
    kH19Ground = 0,
    kH19Escape = 1,
    kH19SetMode = 2,   // after ESC x
    kH19ResetMode = 3, // after ESC y
    kH19Row = 4,       // after ESC Y
    kH19Column = 5,
    // 6, 7 and 8 belong to the FT3270 receiver; 9 is VT interpretation.
};

// The graphics glyph selector of charsetGL in H19 sessions.
constexpr uint8_t kH19Graphics = 0x0F;

// Interprets host bytes for the current session; 0.
int32_t h19str(const uint8_t* buf, size_t len);
void h19(uint8_t c);
// Reallocates the screen model and gives it the full blank; 0, or -1 when it
// cannot be allocated (the old screen then stays).
int32_t h19reset();
void h19init();
