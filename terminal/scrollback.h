// The scrollback of a character session: the lines that left the top of the
// screen, characters and attribute words in two growable stores, and the
// view into them.  Held in the session's TerminalState as `scroll`; the
// viewing flag is the record's `scrollbackview`.
#pragma once
#include "core/termstate.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct ControlRecord;
using ControlHandle = ControlRecord*;

// Bytes a growable buffer grows by: exactly this figure, which is not 32 MiB
// (33554432), whatever the size of the append that needs the room.  The
// memory is only reserved: pages are taken as lines are stored.
constexpr int64_t kGrowStep = 32048576;

// Growable buffers: 0, or the memory error of a failed handle.
int32_t NewHandleP(GrowableBuffer* b, int64_t size);
int32_t DisposeHandleP(GrowableBuffer* b);
// Appends n bytes: 0, or -1 for null bytes or buffer, or a grow that fails.
// The buffer grows at most one step: a shorter grow copies what fits and
// the caller compares `used` to see it.
int32_t PtrAndHandP(const void* bytes, GrowableBuffer* b, int64_t n);
// Test hook: the next grows of growable buffers fail, or give only `bytes` more (-1: normal).
void setgrowlimit(int64_t bytes);

// The session's stores laid out in one piece, oldest line first, for readers
// of `handle + usedfrom`: a store that goes round is put straight.
void scrollflat(SessionRecord* s);

// Scrollback of the current session.
int32_t scrollinit();
void scrollfree(SessionRecord* s);
int32_t scrollappend(const uint8_t* text, int32_t lines, int32_t count, int16_t shiftall);
int32_t scrollsavescreen();
// A screen row, or the whole screen, into the scrollback and the capture.
void saveline(int16_t row, int16_t length, int16_t flag);
void savescreen();
void scrollrestore(SessionRecord* s);
void emScrollLines(int32_t n);
void emScrollToLine(SessionRecord* s, int32_t line);
void emgotoline(uint32_t line);
// 1 cleared, 0 no scrollback, -1 no memory for the new stores.
int32_t scrollclear();
int32_t scrollclearsession(SessionRecord* s);
void scrollalert();
uint32_t scrollbacklines(SessionRecord* s);
// Characters a stored line holds: the widest screen since the store was
// last empty, so a narrower screen shows its lines cut, never shortened.
int32_t scrollwidth(const SessionRecord* s);
// The store made at least as wide as the screen: 0, or -1 when there was no
// memory and the old lines went.
int32_t scrollfitwidth(SessionRecord* s);
// The line limit in force: 0 none, else at least the screen's rows.
uint32_t scrolllimit(const SessionRecord* s);
// Selects the text between two offsets of scrollback and screen and brings it into view.
void emsetsel(int32_t start, int32_t end, int32_t hiddenrows);
void emselview(int32_t start, int32_t end);
// The length of the find string when found (its offset in *offset), else 0.
int32_t emfindstring(int32_t* offset, int16_t direction);

// The scroll bars.
void emscrollhandler_proc(ControlHandle control, int16_t part);
void emhscrollhandler_proc(ControlHandle control, int16_t part);
// A click on one of the terminal window's scroll bars (local point, part).
void emscrollclick(ControlHandle control, Point where, int16_t part);
void mySetCtlValue(ControlHandle control, int32_t value);
// The mouse wheel over a terminal window: lines (+ up), a page with Option.
void emwheel(SessionRecord* s, int16_t axis, int16_t notches, uint16_t modifiers);
// A screenful back (direction < 0) or on (> 0), as the bar's page parts do.
void emscrollpage(SessionRecord* s, int16_t direction);

extern uint32_t scrolldelay, scrolldelayticks, scrollstarttick, scrollresult;
extern uint16_t scrollinthumb;

// True when `add` more bytes would take the session's scrollback past its
// share of memory (128 MB), or all sessions' past an eighth of the machine's
// once no other unlimited session's scrollback could be emptied for them.
bool overbudget(SessionRecord* s, int64_t add);
// Test hook: all sessions' scrollbacks together may take this many bytes (0: the machine's share).
void setscrollbudget(int64_t bytes);
// Empties the scrollback of other unlimited sessions until more than
// `needed` bytes are free; 1 when they are.
int32_t freescrollbacks(size_t needed);
// Memory for `size` bytes with a reserve (200,000 bytes), within what the
// system has free and half the machine's memory for the whole program, the
// oldest scrollback given up for it first; short of it, `message` (when
// given) on the 25th line and 0, else the room there is.
size_t memtest(size_t size, const char* message);
