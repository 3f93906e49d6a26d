// Helpers of alerts.cpp for the other question files (the modal pattern
// itself, Modal, modalbegin, modalend and modalloop, is in dialogs.h).
#pragma once
#include "dialogs/dialogs.h"
#include "platform/dialogs.h"

#include <cstddef>
#include <cstdint>

// A zero-terminated text, clipped at 255 bytes, into a static or edit item.
void setitem(WindowPtr d, int16_t item, const char* text);
// Overwrites a buffer that held a secret.
void wipe(char* buffer, size_t n);
