// The 25th line: a session's one-line status message, and the teletype
// writer that puts plain text onto the current screen without an interpreter.
#pragma once
#include "core/termstate.h"
#include "core/timer.h"
#include <cstddef>
#include <cstdint>

struct SessionRecord;

// Text from column col; 0, or -1 when col > 255.  Never writes past the line.
int32_t pr25(uint32_t col, const char* text);
// Beep, show text from column 0, clear it after 5 seconds.
void prerr25(const char* text);
void pr25timed(const char* text, uint32_t seconds);
void set25(uint32_t seconds);
// pr25(0, text) for another session.
void prerrint25(SessionRecord* s, const char* text);
// Stores like pr25, shown in an alert instead of the strip.
int32_t pr25edit(uint32_t col, const char* text);
void restore25();
// Timer callback (argument: the SessionRecord) and direct call.
void reset25(intptr_t session);
int32_t line25on(SessionRecord* s);
int32_t line25cmp(SessionRecord* s, const char* text);

// Plain teletype output onto the current session's screen.
void ttystr(const uint8_t* text, size_t len);
void tty(uint8_t c);
