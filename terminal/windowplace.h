// Window placement and metrics services that other subsystems call.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"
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

// Window placement.
void centerwind(WindowPtr w, int16_t show);
// Over the reference window (the front window when null), or at the saved
// preferences location.
void centerdialog(WindowPtr dialog, WindowPtr ref, int16_t usekey);
// Shifts a dialog's corner point for large screens.
void centerpoint(Point* p);
void rightwind(WindowPtr w, WindowPtr ref);
void overwind(WindowPtr w, int16_t h, int16_t v);
// 1 when the two windows overlap.
int32_t sectwindows(WindowPtr a, WindowPtr b);
void zoomwind(SessionRecord* s);
// 0, or -1 for a null session or one without windows.
int32_t killwind(SessionRecord* s);

// Metrics of the terminal window.
void setscreenfontsize(int16_t size);
// The text area's top offset from the button-bar and status-bar settings.
void setwindshiftv();
