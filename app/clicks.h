// Clicks in session and text windows.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;

void evtmousedown();
// Clicks in session windows.
void emmousedown(WindowPtr w, int16_t part);
void textmousedown(WindowPtr w, int16_t part);
// A text window's button released inside: 0 "|<<", 1 "<<", 2 ">>" (also while
// held), 4 the count.  Help on a button by its title.
void textwbutton(SessionRecord* s, int16_t button);
int32_t textwbuttonhelp(const char* title);
// Help on a key in the help document; -1 when its search was queued.
int32_t keygethelp(int32_t code);
