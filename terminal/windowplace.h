// Window placement and metrics services that other subsystems call.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"
#include <cstdint>

struct SessionRecord;

// Resizes the current session's window to its screen at a font size.
int32_t setscreensize(int16_t size, int16_t a, int16_t b, int16_t c);
// Installs the current session's palette for drawing.
void colorupd();
// Reads the current session's colour map from its document (getcolormap's
// answer) and installs the palette it leaves.
int32_t readcolormap();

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
// Taking a session's windows down is in two steps around what the floors
// above keep of them (the Window-menu entry, the strings awaited, the text):
// their timers, held keys and controls go (0, or -1 for a null session or
// one without windows) ...
int32_t killwindbegin(SessionRecord* s);
// ... then the windows themselves: 0, or -1 as killwindbegin.
int32_t killwindend(SessionRecord* s);

// Metrics of the terminal window.
void setscreenfontsize(int16_t size);
// The text area's top offset from the button-bar and status-bar settings.
void setwindshiftv();
// The font size at which the screen fits width x height (5 when none does).
int16_t fontsizefromwind(SessionRecord* s, int32_t width, int32_t height, int32_t adjust);
// 1 when the window's screen is 512 pixels wide, or 640 with font size 16.
int32_t windtightfit(SessionRecord* s);
// Creating the current session's windows is in two steps around the making
// of the text window's text, which is the text windows' (above): the record
// readied and the icon and text windows made (0, or -1 when memory or the
// window's timers are short) ...
int32_t makewindbegin(SessionRecord* s);
// ... then the text window given up when its text could not be made
// (textfailed), and the terminal window made: 0, or -1 after disposing of
// what it made.
int32_t makewindend(SessionRecord* s, bool textfailed);
// The window system resized the terminal window: the screen takes the rows
// and columns that fit; a size the screen refuses keeps the old one (-1).
int32_t emwindowresized(SessionRecord* s, int16_t width, int16_t height);
// The screen (its index) holding the current port's window, its usable bounds in out.
int16_t setgdrect(Rect* out);
// 1 when a point near the window's top-left corner lies on a screen.
int32_t indisplay(WindowPtr w);
void fitemwindow(SessionRecord* s);
void fittextwindow(SessionRecord* s);
// Full sizes and minimum sizes for live resizing.
int16_t getemwindbottom(SessionRecord* s);
int16_t getemwindright(SessionRecord* s);
int16_t getemwindminh();
int16_t getemwindminv(SessionRecord* s);

extern Point preferencesloc;
