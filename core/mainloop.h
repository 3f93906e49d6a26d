// Start-up, the main loop, the background passes and the exit list.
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
// While set, the event wait sleeps at most a tick, until this tick (a busy shell session).
extern uint32_t priorityticks;
// Keeps the event wait from sleeping for the next 10 ticks.
void setwnepriority();
extern ExitProc closers[30];
extern int32_t nclosers;
extern uint16_t appclosing;
// Ticks an idle foreground wait may sleep.
uint32_t idlesleepticks();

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

// Brings the program up and enters run(); never returns.
[[noreturn]] void quorvel_main(int argc, char** argv);
// Start-up up to (not including) run(); 0 or -1.  Tests drive the loop themselves.
int32_t quorvel_startup(int argc, char** argv);
// Opens the session documents named on the command line; with none, the
// application window shows.  The number opened.
int32_t openlaunchdocuments(int argc, char** argv);
[[noreturn]] void run();
// One pass of run()'s loop body.
void runpass();
void io_service();
void bkrd_service(int16_t mode);
int32_t exit_hook(ExitProc f);
[[noreturn]] void cu_exit(int32_t status);
// Runs the exit functions (newest first, each once) without exiting.
void runexitfunctions();
size_t memtest(size_t size, const char* message);

// Frees scrollback of the sessions, largest first, until `needed` bytes are free; 0 when they are.
int32_t freescrollbacks(size_t needed);
