// Inside terminal/: the window chrome around the text (status strip, status
// bar, grow icon, scroll-bar column) and the clip and font brackets that
// every chrome drawing runs in.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;

// Chrome colours.
extern const RGBColor lightlightgrey, lightmediumgrey, lightgrey, mediumgrey, darkgrey;

// Nested lifting of the port's clip; restoreclip returns the depth it found.
void saveclip();
int16_t restoreclip();
// The window's text size, font and mode; then size 12, the status font, srcOr.
void savefont(int16_t saved[3]);
void restorefont(const int16_t saved[3]);

// Layout of a new window, and after a size change by (dx, dy).
void prettyinit();
void prettyresize(int16_t dx, int16_t dy);
// Lays out the status-strip and scroll-column rectangles for the port's size.
void prettylayout(SessionRecord* s);
// The whole chrome of the current session's window.
void prettywind();

void fillscreencolor(SessionRecord* s);
void fillscreencolor(); // the current session
void drawgrowicon(WindowPtr w);
void drawpopupwindowborder(SessionRecord* s, int16_t textwindow);
// The status line (the 25th line's text), drawn whole whichever column
// changed; a line too long for its field takes the counters' room.
void drawline25(uint32_t col, bool wasempty);
// A 3270 session's operator area, in the status bar right of its fields:
// why input is inhibited, and insert mode.  ibmoiatext (ibmscreen.h) gives
// its words; drawoia draws it for the current session.
void drawoia();
// The pop-up button and the scroll bar take the window's active or inactive look.
void chromeactivate(SessionRecord* s, bool active);
void showprintflag(SessionRecord* s);
void showencryptflag(SessionRecord* s);
void showencryptflag(); // the current session
// The current session's strip fields: the received and sent counts (dimmed
// when not connected) and the connect timer (restart: from now).
void drawincount(int16_t connected);
void drawoutcount(int16_t connected);
void drawtimer(int16_t restart);
void showsessionstatus();

void emalert();
