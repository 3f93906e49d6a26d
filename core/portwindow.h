// A window's port made the current port.
#pragma once
#include "platform/windows.h"

void setportwindow(WindowPtr w);
