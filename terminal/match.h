// The find text and its search, shared by the find palette, the Edit menu,
// help, the scrollback and the text windows.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct TERec;
using TEHandle = TERec*;

// The find text: zero-terminated, at most 32,767 characters.
extern uint8_t fstring[32768];
// Set: searches ignore case.
extern uint16_t matchignorecase;
// The find palette's window, null while it is closed (the dialogs open it);
// a match the terminal shows keeps clear of it.
extern WindowPtr finddial;
// The offset from begin of the find text's first (direction 1) or last
// (otherwise) place in text[begin, end); -1 when it is not there.
int32_t match(const uint8_t* text, int32_t begin, int32_t end, int16_t direction);
// Finds the zero-terminated text (copied into fstring) in a record from its
// selection on, forward (1) or backward, wrapping once; its length, with the
// place in *start, or 0 when it is not there.
int32_t TEfindstring(TEHandle te, int32_t* start, int16_t direction, const uint8_t* text);
