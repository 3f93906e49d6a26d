// The mouse cursor: the shapes the program names, shown over our windows.
#pragma once
#include <cstdint>

enum : int16_t {
    kCursorArrow = 0,
    kCursorIBeam = 1, // text
    kCursorCross = 2,
    kCursorWatch = 3, // busy
    kCursorCell = 4,  // over a terminal's text, beside the marked cell
    kCursorEdit = 5,  // text of an edit-only session
};

// Sets the shape over the front window (the program sets it for the window
// in front); hidecursor hides it until showcursor or the next mouse move.
void setcursorshape(int16_t kind);
int16_t getcursorshape();
void hidecursor();
void showcursor();
bool cursorhidden();
