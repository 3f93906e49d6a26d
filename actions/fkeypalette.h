// The function-key palette: a small modeless dialog whose items type the
// function, cursor and editing keys into the key session as if pressed.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct ModelessDialogRecord;

extern WindowPtr fkeydial;
// 1 while the palette's 3270 key items are active.
extern uint16_t ibmstateon;

// Opens the palette (brings it forward when open): 0, or -1 in the
// background or when it cannot be made.
int32_t fkeydialog();
// The key a function-key item types, with the modifiers its column adds; false for other items.
bool palettekeyof(int16_t item, uint16_t* code, uint8_t* c, uint16_t* modifiers);
void fkeydupdate();
void fkeydsetitem(int16_t item);
void fkeyddispose(ModelessDialogRecord* r);
