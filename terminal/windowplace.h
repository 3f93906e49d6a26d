// Window placement and metrics services that other subsystems call.
#pragma once
#include "platform/types.h"
#include <cstdint>

struct SessionRecord;

// 1 when the global point lies on a screen.
int32_t ptindisplay(Point p);
// Resizes the current session's window to its screen at a font size.
int32_t setscreensize(int16_t size, int16_t a, int16_t b, int16_t c);
// Installs the current session's palette for drawing.
void colorupd();
// Stores window places, fonts and text-window data into the session's
// document (which 0) or text file (1); 0, 1 (nothing to do) or -1.
int32_t saveonewindpos(SessionRecord* s, int16_t which);
