// The passes' slot, the loop's and the start-up globals and the exit list.
#include "core/mainloop.h"

#include "core/toolbox.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/memory.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

// Filled before main by the application (app/tables.cpp).
CorePasses core_passes;
uint32_t run_zmodem;
uint16_t inio_service;
uint32_t mactcpticks;
uint16_t intcpconn_service;
uint32_t tcpconnticks;
uint32_t mactcpwait; // 0: sockets and the version check are polled on every pass
uint16_t modaldialog;
uint16_t mtevent;
uint32_t Time;
ExitProc closers[30];
int32_t nclosers;
uint32_t priorityticks;
uint16_t inmainloop;
uint16_t innestedpass;

void setwnepriority()
{
    priorityticks = tickcount() + 10;
}
uint16_t appclosing;

int16_t appvol;
int32_t appdir;
int16_t appvolhome;
int32_t appdirhome;
int16_t appresfid = -1;
FileSpec appresfsp;
uint8_t authOK, encryptOK;
int16_t tk_cur;
bool getversiondisabled;

int32_t exit_hook(ExitProc f)
{
    if (nclosers >= 30)
        return -1;
    closers[nclosers++] = f;
    return nclosers;
}

void runexitfunctions()
{
    while (nclosers > 0) {
        ExitProc f = closers[--nclosers];
        closers[nclosers] = nullptr;
        if (f)
            f();
    }
}

void cu_exit(int32_t status)
{
    runexitfunctions();
    std::fflush(nullptr);
    std::exit(status);
}
