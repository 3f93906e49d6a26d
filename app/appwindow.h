// The application window: shown while no session window is open.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;

void showappwindow();
void hideappwindow();
// The window's close box quits as File > Quit does.
void requestquit();
// Opens the session documents named on the command line; with none, the
// application window shows.  The number opened.
int32_t openlaunchdocuments(int argc, char** argv);
