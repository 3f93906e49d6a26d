// The table through which the layers below reach the connection code.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// The table is a slot of the connection code's own, which the application
// fills with the upper floor's functions before main (app/tables.cpp).

// Opening and closing a session's connection reach every layer (the
// transports, telnet, the terminal, the macros), so their bodies are the
// application's (app/connection.cpp); app/tables.cpp fills this slot, and
// the layers below call them through it: a session's opening (by its kind)
// or closing asked, the current one's closing asked (docloseconn), the send
// buffer's emptying asked, and shell or SSH data received.
struct CoreConnect {
    int32_t (*openasked)(SessionRecord* s);
    uint32_t (*closeasked)(SessionRecord* s);
    uint32_t (*closecurrentasked)();
    int32_t (*sendresetasked)();
    void (*datareceived)(uint8_t* data, int32_t count);
};
extern CoreConnect core_connect;

// The session's data waits on purpose: output held, or the scrollback shown.
bool heldreading(const SessionRecord* s);
// While a transfer request is pending, the connection is read ahead of the
// engine only up to a bound: past it, reading waits until the engine has
// taken what the TransferBuffer holds (SCP reads as it goes).
bool transferwaits(const SessionRecord* s);
// True while the session's data waits on purpose (output held, the
// scrollback shown, a transfer's read-ahead full).
bool holdsinput(const SessionRecord* s);
