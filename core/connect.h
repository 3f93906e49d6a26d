// The tables between sessions' connections and the layers around them: what
// the connection code asks of the SSH engine and the dialogs above it, and
// how the layers below reach the connection code.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct SshSessionRecord;

// Each table here is a slot of the connection code's own, which the
// application fills with the upper floor's functions before main
// (app/tables.cpp).
//
// What sessions ask of the SSH engine above them, filled from ssh/: an SSH
// connection's start and its transport slots, its close and the end of its
// state, the random pool's seed, and the current SSH state at a switch of
// sessions (null: none).
struct ConnSsh {
    int32_t (*init)(SessionRecord* s);
    int32_t (*put)(uint8_t byte);
    int32_t (*flushproc)();
    int32_t (*close)();
    void (*free)();
    void (*saveseed)();
    void (*setcontext)(SshSessionRecord* rec);
};
extern ConnSsh conn_ssh;

// What core tells the dialogs above it, filled from dialogs/: the exit
// functions' list was full and a new one was refused.
struct ConnDialogs {
    void (*exitlistfull)();
};
extern ConnDialogs conn_dialogs;

// Opening and closing a session's connection reach every layer (the
// transports, telnet, the terminal, the macros), so their bodies are the
// application's (app/connection.cpp); app/tables.cpp fills this slot, and
// the layers below call them through it: open by kind, complete the current
// session's opening (opn_usr), close a session, close the current one
// (docloseconn), empty the send buffer, the keepalive timer's procedure,
// received shell or SSH data, and whether a session takes received data now.
struct CoreConnect {
    int32_t (*open)(SessionRecord* s);
    int32_t (*openedproc)();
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
