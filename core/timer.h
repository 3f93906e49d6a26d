// The timer queue: delayed callbacks fired from the main loop.
#pragma once
#include <cstdint>

using TimerProc = void (*)(intptr_t arg);

struct TimerRecord {
    TimerRecord* next = nullptr;
    uint64_t due = 0;    // tick at which the timer is due (64-bit: never wraps)
    uint32_t serial = 0; // 0 while not armed
    TimerProc callback = nullptr;
    intptr_t argument = 0;
};

struct TimerQueue {
    TimerRecord* head = nullptr;
    TimerRecord* tail = nullptr;
    int32_t count = 0;
};

extern TimerQueue tm_queue;
extern TimerQueue tm_freeq;

TimerRecord* tm_alloc();
uint32_t tm_free(TimerRecord* r);
int32_t tm_tset(int32_t ticks, TimerProc fn, intptr_t arg, TimerRecord* r);
int32_t tm_set(int32_t seconds, TimerProc fn, intptr_t arg, TimerRecord* r);
uint32_t tm_clear(TimerRecord* r);
uint32_t tm_main();
// Disarms every timer whose argument is `arg` (used when a session is released).
void tm_clearfor(intptr_t arg);

TimerRecord* q_deq(TimerQueue* q);
uint32_t q_del(TimerQueue* q, TimerRecord* e);
void q_addb(TimerQueue* q, TimerRecord* before, TimerRecord* e);
