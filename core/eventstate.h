// The event being handled and the application's foreground state, which
// every layer reads; the event loop (app/eventloop.cpp) keeps them.
#pragma once
#include "platform/events.h"

#include <cstdint>

extern EventRecord myEvent;
// The application is in the background; the key window is deactivated.
extern uint16_t mfbackground;
// The program runs in the background only (the flag of its SIZE resource, read at start-up).
extern uint16_t mfbackonly;
// Set while a key with Command held auto-repeats.
extern uint16_t autokeycommand;
// A key auto-repeats now, and for 60 ticks after its last repeat.
extern uint16_t autokey, autokeypersist;
// Data reached a session while the application was in the background.
extern uint16_t newdata;
// The keys were set up at the event loop's first idle pass.
extern uint16_t keyinitevent;

// 1 when Control alone of the modifier keys is held (Caps Lock aside).
inline uint32_t iscontrol(uint16_t modifiers)
{
    return (modifiers & controlKey) && !(modifiers & (cmdKey | shiftKey | optionKey)) ? 1 : 0;
}
// 1 when the program runs in the background only (the setting).
uint32_t chkbackground();
// Notes data that arrived while in the background.
void postdatanotify();
// The double-click time in ticks.
uint32_t myGetDblTime();
// 1 when a key-down for '.' is waiting.
uint32_t user_intr();
