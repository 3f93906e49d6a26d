// The function-key palette, and what every palette is made and closed by:
// what tests and the find and count palettes (textwin/findpalette.h) call
// besides the openers of dialogs/dialogs.h.
#pragma once
#include "dialogs/items.h"

#include <cstdint>

struct SessionRecord;
struct TERec;
using TEHandle = TERec*;
struct ModelessDialogRecord;

// 1 while the palette's 3270 key items are active.
extern uint16_t ibmstateon;

// The key a function-key item types, with the modifiers its column adds; false for other items.
bool palettekeyof(int16_t item, uint16_t* code, uint8_t* c, uint16_t* modifiers);
// The terminal window of the session has a selection.
bool terminalhasselection(SessionRecord* s);

// Makes a palette from its template and registers it; false (nothing left
// open) when the template is missing or the registry is full.
bool openpalette(WindowPtr* global, int16_t id, MdUpdateProc update, MdItemProc item, MdDisposeProc dispose);
// A dispose handler's work: the window closed, the record and the global cleared.
void closepalette(ModelessDialogRecord* r, WindowPtr* global);

void fkeydupdate();
void fkeydsetitem(int16_t item);
void fkeyddispose(ModelessDialogRecord* r);
