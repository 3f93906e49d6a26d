// The tables between sessions' connections and the layers around them: what
// the connection code tells the dialogs above it, and
// how the layers below reach the connection code.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// Each table here is a slot of the connection code's own, which the
// application fills with the upper floor's functions before main
// (app/tables.cpp).
//
// What core tells the dialogs above it, filled from dialogs/: the exit
// functions' list was full and a new one was refused.
struct ConnDialogs {
    void (*exitlistfull)();
};
extern ConnDialogs conn_dialogs;

// Opening and closing a session's connection reach every layer (the
// transports, telnet, the terminal, the macros), so their bodies are the
// application's (app/connection.cpp); app/tables.cpp fills this slot, and
// the layers below call them through it: open by kind, close a session, close the current one
// (docloseconn), empty the send buffer, the keepalive timer's procedure,
// received shell or SSH data, and whether a session takes received data now.
struct CoreConnect {
    int32_t (*open)(SessionRecord* s);
    uint32_t (*close)(SessionRecord* s);
    uint32_t (*closecurrent)();
    int32_t (*resetsendbufproc)();
    void (*keepalive)(intptr_t session);
    void (*writedata)(uint8_t* data, int32_t count);
    // True while the session's data waits on purpose (output held, the
    // scrollback shown, a transfer's read-ahead full).
    bool (*holdsinput)(SessionRecord* s);
};
extern CoreConnect core_connect;
