// The application window: shown while no session window is open.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;

void showappwindow();
void hideappwindow();
void drawappwindow(WindowPtr w);
// The window's close box asks the program to quit.
void requestquit();
