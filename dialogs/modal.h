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

// The password mode of the filters as it was, put back when this goes: a
// password dialog opened over another leaves the outer one's mode intact.
struct SavedPasswordMode {
    uint16_t mode = alfilterpassword;
    char* dest = passworddest;
    int16_t count = passwordcount, pos = passwordpos, capacity = passwordcapacity;
    SavedPasswordMode() = default;
    SavedPasswordMode(const SavedPasswordMode&) = delete;
    SavedPasswordMode& operator=(const SavedPasswordMode&) = delete;
    ~SavedPasswordMode()
    {
        alfilterpassword = mode;
        passworddest = dest;
        passwordcount = count;
        passwordpos = pos;
        passwordcapacity = capacity;
    }
};
