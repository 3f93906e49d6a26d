// A window's port made the current port, and the screens windows lie on.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdint>

void setportwindow(WindowPtr w);
// The screen a global point lies on (its index, its available area in
// `avail` when given), or -1.
int16_t screenat(Point p, Rect* avail);
// 1 when the global point lies on a screen.
int32_t ptindisplay(Point p);
