// Windows: a front-to-back list with a kind, a reference constant and a port.
#pragma once
#include "platform/types.h"

struct WindowRecord; // defined in platform/windows.cpp
using WindowPtr = WindowRecord*;
struct GrafPortRecord;
using GrafPtr = GrafPortRecord*;

// Window kinds: dialogs below 8.
enum : int16_t {
    dialogKind = 2,
    kTerminalWindowKind = 9,
    kIconWindowKind = 10,
    kTextWindowKind = 11,
};
