// Key output of character sessions: Actions to bytes for the host, the
// PF-key maps, paced paste, and the keys, buttons and labels a host defines
// (DECUDK).  Works on the current session (emdp) unless a session is named.
#pragma once
#include "core/termstate.h"
#include "core/actiontypes.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// Set when key output put bytes into a transport: the pump flushes once.
extern uint16_t asciiflush;
// Bytes typed on the current line in line-at-a-time mode.
extern int32_t asciisentcount;
// What the action queue above sets and the keys and the selection read: a
// non-zero byte at class * 256 + value disables that Action everywhere,
// whether a recording runs, and the recorded Actions (two bytes each).
extern uint8_t tokenoff[256 * 256];
extern uint16_t tokenrecording;
extern Handle recordhandle;
// A key typed into a text window, recorded as the literal it inserted while
// a recording runs; 0, or -1 when the recording could not grow.
int32_t recordtyped(uint8_t c);

// The action processor of character sessions: 0 done or ignored, -1 refused.
int32_t proc_token(Action a);
int32_t asciisendchar(uint8_t c);
// The send-string slot: the flush slot's result, or -1.
int32_t asciisendstr(const uint8_t* text, size_t length);
int32_t sendLeft(int32_t n);
int32_t sendRight(int32_t n);
int32_t sendUp(int32_t n);
int32_t sendDown(int32_t n);
int32_t sendInsert();
int32_t sendClear();
void sendpa1();
int32_t sendErInput();
int32_t sendaspf(int32_t code);
int32_t sendpf(int32_t n);
int32_t sendpfmap(int32_t n);
void sendanswerback();
int32_t cursmoveto(int32_t col, int32_t row);
int16_t setpastehand(const uint8_t* text, int32_t length);

// DECUDK: one byte of the string, its end (ST), and its abandonment (CAN, SUB,
// or a string past kUdkStringMax).
void udkbyte(uint8_t c);
void udkend();
void udkabandon();
// Turns the collected string into definitions: 1 when a button or label was defined.
int32_t parseUDKstring(int32_t mode);
// Launches a URL (Internet Config), with the scheme to assume when it names none; 0 when launched.
int32_t ICLaunchURL(const char* hint, const char* url);
// The end of a pause of the session's Actions or paste (a timer callback; the
// argument: the SessionRecord).
void resumetokens(intptr_t session);
// The key translation taken up and let go as the program comes to the front
// and goes behind.
int32_t keyinit();
uint32_t keyclose();
// Frees a session's own key macros.
void keyxrelease(SessionRecord* s);
// Frees what a session's key output holds (host macros, paste, strings).
void keyoutfree(SessionRecord* s);
// Frees every button and label macro and title.
void killUDKcontrols(SessionRecord* s);
