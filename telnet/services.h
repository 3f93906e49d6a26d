// What telnet calls in other subsystems that no header declares yet, and the
// helpers its files share.  Each block names the subsystem that owns the
// operation; as that subsystem's header lands, its block here gives way.
#pragma once
#include "actions/actiontypes.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// ---- Shared inside telnet/ ----

// The flush slot of the current session.
void tn_flush();
// IAC <command> <option>, flushed.
int32_t tn_sendcmd(uint8_t command, uint8_t option);
// One byte to the capture between brackets, by its name.
void tn_logbyte(uint8_t c, char open, char close);

// ---- Terminal windows ----

void setcursor();
void fillscreencolor();
void saveclip();
int16_t restoreclip();
// The key output of character sessions.
int32_t proc_token(Action a);
int32_t asciisendstr(const uint8_t* text, size_t length);

// ---- Event dispatch ----

// Posts the data notice (in the background, once).
void postdatanotify();
// A key auto-repeats.
extern uint16_t autokey, autokeypersist;

// ---- Keyboard, actions and macros ----

void setibm_keymode(uint16_t mode);
// token_service, then the caller's session current again.
void bkrd_token_service();
