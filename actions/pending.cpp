// Bodies of action operations called before the action subsystem exists.
#include "actions/actions.h"

// --- config ---
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- keys (key translation and the action machinery) ----
#include "actions/actionsint.h"
#include "core/session.h"

void keymdinserttext(WindowPtr, const uint8_t*, size_t) {} // pending: the key-macro editor's text
// pending: setkeymacro, setkeymacrosetitem (the key-macro editor opens nothing yet)
ModelessDialogRecord* setkeymacro(ResType, int16_t, const uint8_t*, void (*)(ModelessDialogRecord*), void*, int16_t)
{
    return nullptr;
}
void setkeymacrosetitem(int16_t, ModelessDialogRecord*) {}
// ---- end keys ----
// ---- dialogs (menus and dialogs) ----
int32_t keymdfilter(ModelessDialogRecord*, EventRecord*, int16_t*) { return 0; } // pending: keymdfilter
// ---- end dialogs ----
