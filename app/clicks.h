// Clicks in session and text windows.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;

void evtmousedown();
// Clicks in session windows.
void emmousedown(WindowPtr w, int16_t part);
void textmousedown(WindowPtr w, int16_t part);
// Help on a key in the help document; -1 when its search was queued.
int32_t keygethelp(int32_t code);
