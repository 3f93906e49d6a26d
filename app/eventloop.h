// Event dispatch: the event loop's pass, keys and the background switch,
// the auto-key state and the interrupt check.
#pragma once
#include "core/eventstate.h"
#include "platform/events.h"

#include <cstdint>

struct SessionRecord;

int32_t user_act(int16_t pollonly);
uint32_t eventinit();
void InstallEventHandlers();
// Closes a session's connection, its windows and its record.
void closesessionwindow(SessionRecord* s);
uint32_t mfswitch(EventRecord* ev);
void clrautokeywait();
// Set when Internet Config handles Command-clicks in text itself.
extern uint8_t ICETEEpresent;
void evtkeydown();
void evtmodeless();
uint32_t defaultevent(EventRecord* ev, int16_t doupdate);
