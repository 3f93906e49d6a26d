// Making, opening, showing and releasing sessions: the bodies of core's
// session slots (core/session.h: makeconn, newconn, releaseconn), which
// app/tables.cpp fills with them, and the steps the application calls itself.
#pragma once
#include <cstdint>

struct SessionRecord;

int32_t sess_make();
int32_t sess_open(const char* name, const char* host, uint16_t kind);
int32_t sess_opentavel(const char* name, const char* host);
// Creates the windows of a filled session record, lists it and connects it; 0 or -1.
int32_t sess_finish(SessionRecord* s);
// Makes the current session's windows: the terminal's, with the text
// window's text made in between: 0, or -1 after disposing of what was made.
int32_t sess_makewindows(SessionRecord* s);
// The last step of opening a session with its windows made: it connects when
// `connect` says so (else the status line says it is not connected), and its
// text window shows unless hidden.
void sess_show(SessionRecord* s, bool connect);
int32_t sess_release(SessionRecord* s, int quitiflast);
