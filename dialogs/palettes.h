// What every palette is made and closed by: what the find and count
// palettes (textwin/findpalette.h) and the function-key palette
// (actions/fkeypalette.h) call besides the openers of dialogs/dialogs.h.
#pragma once
#include "dialogs/items.h"

#include <cstdint>

struct SessionRecord;
struct ModelessDialogRecord;

// The terminal window of the session has a selection.
bool terminalhasselection(SessionRecord* s);

// Makes a palette from its template and registers it; false (nothing left
// open) when the template is missing or the registry is full.
bool openpalette(WindowPtr* global, int16_t id, MdUpdateProc update, MdItemProc item, MdDisposeProc dispose);
// A dispose handler's work: the window closed, the record and the global cleared.
void closepalette(ModelessDialogRecord* r, WindowPtr* global);
