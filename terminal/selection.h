// A terminal window's selection: cells from a start up to an end (end
// exclusive), rows counted from the top screen row, negative rows in the
// scrollback.  Held in the session's TerminalState as `sel`.
#pragma once
#include "core/termstate.h"
#include "platform/types.h"

#include <cstdint>

struct SessionRecord;
struct TimerRecord;

// The timer on which a single click waits for a second one; the event loop
// makes it at start-up.
extern TimerRecord* singleclicktm;

// The selection primitives act on the current session (emdp).
// Stores the cells and computes the rectangles; -1 when endrow < 0.
int32_t selset(int32_t startrow, int32_t startcol, int32_t endrow, int32_t endcol);
// Inverts the area between two cells at once, storing nothing.
void selextend(int32_t startrow, int32_t startcol, int32_t endrow, int32_t endcol);
// A new selection from the anchor (the current start) to the cell.
void selmake(int32_t row, int32_t col);
// Shift-click extension to the cell.
void seladd(int32_t row, int32_t col);
// A drag step: the free end moves to the cell.
void selmove(int32_t row, int32_t col);
// The selection's cells kept within the scrollback and the screen.
void selclamp(SessionRecord* s);
// True when the session has a non-empty selection.
bool selnotempty(const SessionRecord* s);

// The current session's screen text in screen order (the 3270 buffer in 3270
// mode) and its cells, the cells of its cursor and of the mouse, and a
// selection shown as a word or line.
const uint8_t* sessionscreentext(SessionRecord* s);
int32_t screencells(const SessionRecord* s);
int32_t sessioncursorcell(const SessionRecord* s);
int32_t mousecell();
void showselection(SessionRecord* s, int32_t sr, int32_t sc, int32_t er, int32_t ec);
// Selects the word under the mouse or cursor ('w', 'y'); 1 when it did.
int32_t wordselect(int16_t mode, int16_t acrosslines);

// The mouse-down dispatcher of a terminal window (where: window coordinates)
// and the click tracking inside its text.
void emmouseclick(Point* where);
void h19curset();
// The cell of a session's screen under a point of its window, clamped to the screen.
void cellatpoint(SessionRecord* s, Point local, int32_t* col, int32_t* row);
// Ticks added after a click before the next counts as a double click; 0 by default.
extern int16_t clickdelay;
// Set for a click that followed the previous one within the double-click time.
extern uint16_t doubleclick;
