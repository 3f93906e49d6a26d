// The event queue, ticks and the blocking wait.
#pragma once
#include "platform/types.h"

#include <cstddef>

enum : uint16_t {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
    updateEvt = 6,
    diskEvt = 7,
    activateEvt = 8,
    osEvt = 15,
    kHighLevelEvent = 23,
    menuPickEvt = 24,   // our own: message = menu id << 16 | item
    mouseWheelEvt = 25, // our own: message = axis << 16 | (uint16) lines; axis 0 vertical (+ up), 1 horizontal (+ left)
    windowCollapseEvt = 26, // our own: message 1 collapsed (minimised), 0 expanded; window set
    windowResizeEvt = 27,   // our own: the window system resized a window; message = width << 16 | height
    dragDropEvt = 28,       // our own: something was dropped on a window (platform/drag.h has it); where is local
};

enum : uint16_t {
    everyEvent = 0xFFFF,
};

// Event masks: bit n for event type n below 16; the high-level event has the
// toolbox's bit 10, our own kinds bits 11-15, so that no two kinds share a bit.
constexpr uint16_t eventmaskbit(uint16_t what)
{
    if (what < 16)
        return uint16_t(1u << what);
    if (what == kHighLevelEvent)
        return 0x0400;
    if (what >= menuPickEvt && what <= dragDropEvt)
        return uint16_t(0x0800u << (what - menuPickEvt));
    return 0;
}

// Modifier bits.
enum : uint16_t {
    activeFlag = 0x0001,
    btnState = 0x0080,
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
};

// Message parts of key events: char code in the low byte, key code in the next.
enum : uint32_t {
    charCodeMask = 0x000000FF,
    keyCodeMask = 0x0000FF00,
};

// osEvt messages: suspend/resume in the high byte 1.
enum : uint32_t {
    suspendResumeMessage = 1,
    resumeFlag = 1,
};

struct EventRecord {
    uint16_t what = nullEvent;
    uint32_t message = 0;
    uint32_t when = 0;
    Point where = {0, 0};
    uint16_t modifiers = 0;
    // A menu pick's window (our own record, menuPickEvt), or the window of update/activate.
    void* window = nullptr;
};

// Ticks: 1/60 s from the monotonic clock.
uint32_t tickcount();
uint64_t tickcount64();
// Seconds since 1904-01-01 local time.
uint32_t getdatetime();

// Waits up to `sleep` ticks for an event matching `mask`; true when one was taken.
// Masked events stay queued in order.  Data on a watched descriptor wakes the wait.
bool waitnextevent(uint16_t mask, EventRecord* ev, uint32_t sleep);
// Takes a matching event without waiting.
bool getnextevent(uint16_t mask, EventRecord* ev);
// Looks at the first matching event without taking it.
bool eventavail(uint16_t mask, EventRecord* ev);
// Queues a copy (when 0 becomes now); past 4096 queued records the oldest is dropped.
void postevent(const EventRecord& ev);
void flushevents(uint16_t mask);

// Descriptors that wake the wait when readable (and writable, when asked).
void watchfd(int fd, bool wantwrite);
// A descriptor whose data is left unread on purpose: its error or hang-up
// (a reset) wakes the wait, once, and its data does not.  The next wake for it
// needs unwatchfd or watchfd first.
void watchfdfailure(int fd);
void unwatchfd(int fd);
// While held (nested holds count), ready descriptors do not end a wait: a
// modal loop reads none of them, so each one ready would end every pass at once.
void holdfdwakes();
void releasefdwakes();

// SIGTERM and SIGINT set this; the core turns it into the quit sequence.
bool quitrequested();
void clearquitrequest();
void installquitsignals();
// SIGCHLD notes that a child process ended and wakes the wait through the
// same pipe; childexited() takes the note (true once per batch of signals).
void installchildsignal();
bool childexited();

// Sets up the platform (Qt application object, signals); safe to call twice.
// argc/argv may be null; the application object keeps the pointers it is given.
void platforminit(int* argc, char** argv);

// 1 when a Command-period key-down is queued; that event is taken out of the
// queue (user_intr of long operations).  Pending window-system input is read first.
bool cmdperiodwaiting();

// The modifiers word as of the last input (btnState set while the mouse is up).
uint16_t currentmodifiers();
// The mouse in global coordinates as of the last input.
Point currentmouse();
// True while the mouse button is down.
bool button();
// True while the button is down and no mouse-up is queued (reads pending input,
// runs no program code).
bool stilldown();
// Like stilldown, but takes the queued mouse-up when there is one.
bool waitmouseup();
// Waits that many ticks, or for the tick counter to move, reading window-system input.
void waitticks(uint32_t ticks);
void waitnexttickinput();
// True when the mouse moves more than 2 pixels from start (global) before the button is released.
bool waitmousemoved(Point start);

// Test hook: the mouse as a script, one step a tick from the call on (global
// points); the last step stays in force.
struct MouseStep {
    Point where;
    bool down;
    uint16_t modifiers;
};
void setmousescript(const MouseStep* steps, size_t count);
bool mousescriptrunning();

// Conversions behind tickcount and getdatetime (exposed for tests).
uint64_t ticksfromtime(int64_t seconds, int64_t nanoseconds);
uint32_t macsecondsfromunix(int64_t unixseconds, int32_t gmtoffset);

// For the window layer: the input state it reads from the window system, the
// source of update events (asked when no queued event matches) and a way to
// end a wait when an update region grows.
// The mouse button's releases as they come, and the tick of the latest one
// at or before `tick` (0 when none is known).
void noterelease(uint32_t tick);
uint32_t releasebefore(uint32_t tick);
void setinputstate(uint16_t modifiers, Point mouse, bool buttondown);
void setinputmodifiers(uint16_t modifiers);
using UpdateEventSource = bool (*)(EventRecord* ev, bool remove);
void setupdateeventsource(UpdateEventSource source);
// Called once at the start of every wait and poll, before window-system input
// is read: the window layer hands the changed parts of its ports to Qt there,
// so drawing reaches the screen once per pass of the program's loop.
void setpresentproc(void (*present)());
void wakewait();
// Removes the first queued event for which wanted(ev, arg) is true; true when one was.
bool removeevent(bool (*wanted)(const EventRecord& ev, void* arg), void* arg);
// Reads pending window-system input without blocking and without servicing
// watched descriptors (the nested pass of mouse tracking).
void pumpinput();

// The desktop's double-click interval and the caret's blink half-period, in ticks.
uint32_t getdbltime();
uint32_t getcarettime();
