// The VT Keypad and IBM Keypad settings dialogs: what tests and the family
// call besides the openers and update handlers of dialogs/dialogs.h.
#pragma once
#include <cstdint>

struct ModelessDialogRecord;

void setvtkeyconfsetitem(int16_t item);
void setvtkeyconfdispose(ModelessDialogRecord* r);
void setibmkeyconfsetitem(int16_t item);
void setibmkeyconfdispose(ModelessDialogRecord* r);
// What a VT keypad mode (0 to 4) sets: the application keypad flag and the
// cursor keys' prefix ('[' normal, 'O' application); false for another mode.
bool vtkeypadmode(uint16_t mode, uint16_t* appl, uint8_t* cursor);
