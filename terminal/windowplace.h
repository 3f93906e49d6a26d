// Window placement and metrics services that other subsystems call.
#pragma once
#include "platform/types.h"
#include <cstdint>

// 1 when the global point lies on a screen.
int32_t ptindisplay(Point p);
// Resizes the current session's window to its screen at a font size.
int32_t setscreensize(int16_t size, int16_t a, int16_t b, int16_t c);
// Installs the current session's palette for drawing.
void colorupd();
