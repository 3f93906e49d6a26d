// Making, opening, showing and releasing sessions: the bodies of core's
// session slots (core/session.h), which app/tables.cpp fills with them.
#pragma once
#include <cstdint>

struct SessionRecord;

int32_t sess_make();
int32_t sess_open(const char* name, const char* host, uint16_t kind);
int32_t sess_opentavel(const char* name, const char* host);
int32_t sess_finish(SessionRecord* s);
void sess_show(SessionRecord* s, bool connect);
int32_t sess_release(SessionRecord* s, int quitiflast);
