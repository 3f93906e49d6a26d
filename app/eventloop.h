// Event dispatch: the event loop's pass, keys and the background switch,
// the auto-key state and the interrupt check.
#pragma once
#include "platform/events.h"

#include <cstdint>

struct SessionRecord;

extern EventRecord myEvent;
int32_t user_act(int16_t pollonly);
uint32_t eventinit();
void InstallEventHandlers();
// Closes a session's connection, its windows and its record.
void closesessionwindow(SessionRecord* s);
uint32_t mfswitch(EventRecord* ev);
void postdatanotify();
void clrautokeywait();
uint32_t myGetDblTime();
extern uint16_t keyinitevent;
uint32_t chkbackground();
// Set while a key with Command held auto-repeats.
extern uint16_t autokeycommand;
// A key auto-repeats now, and for 60 ticks after its last repeat.
extern uint16_t autokey, autokeypersist;
// The application is in the background; the key window is deactivated.
extern uint16_t mfbackground;
// Set when Internet Config handles Command-clicks in text itself.
extern uint8_t ICETEEpresent;
void evtkeydown();
void evtmodeless();
uint32_t defaultevent(EventRecord* ev, int16_t doupdate);
// The Carbon event handler: 0 when handled, else -9874 (event not handled).
int32_t MainAppEventHandler(void* handlercall, void* event);
// 1 when a key-down for '.' is waiting.
uint32_t user_intr();
void user_cancel(SessionRecord* s);
