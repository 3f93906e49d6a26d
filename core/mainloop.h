// The passes' slot, the loop's and the start-up globals and the exit list.
#pragma once
#include "core/loopstate.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>

using ExitProc = void (*)();

extern uint32_t run_zmodem;
extern uint16_t inio_service;
extern uint32_t mactcpticks;
extern uint16_t intcpconn_service;
extern uint32_t tcpconnticks;
extern uint32_t mactcpwait;
// Set by io_service when a connection's opening was left for a pass after the modal dialog.
extern uint16_t mtevent;
extern uint32_t Time;
// Until this tick a shell session has been sending (0: none has lately).
// The event wait sleeps all the same: the shell's descriptor ends it.
extern uint32_t priorityticks;
void setwnepriority();
extern ExitProc closers[30];
extern int32_t nclosers;
extern uint16_t appclosing;

// Start-up globals.
extern int16_t appvol;
extern int32_t appdir;
extern int16_t appvolhome;
extern int32_t appdirhome;
extern int16_t appresfid;
extern FileSpec appresfsp;
extern uint8_t authOK, encryptOK;
extern int16_t tk_cur;
extern bool getversiondisabled;

// The passes that reach every layer, a slot that the application fills
// (app/ioservice.cpp's app_corepasses), each named for what came due: the
// event loop's pass (user_act), the action queue's (token_service) and the
// connections' (io_service).  The background pass that runs them
// (bkrd_service) is the terminal's, terminal/passes.h.
struct CorePasses {
    int32_t (*eventsdue)(int16_t pollonly);
    void (*actionsdue)();
    void (*connectionsdue)();
};
extern CorePasses core_passes;
// The program's own loop (run) sets inmainloop: its waits sleep until
// something is due.  Passes run by anything else look at a condition of
// their caller's own (a deadline, a busy session) after each one, so their
// waits sleep at most a second: bkrd_service from inside an operation (it
// counts innestedpass), or a loop outside run.
extern uint16_t inmainloop;
extern uint16_t innestedpass;
// Adds an exit function: the list's length, or -1 when its 30 places are taken.
int32_t exit_hook(ExitProc f);
[[noreturn]] void cu_exit(int32_t status);
// Runs the exit functions (newest first, each once) without exiting.
void runexitfunctions();
