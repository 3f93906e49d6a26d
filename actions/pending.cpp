// Bodies of action operations called before the action subsystem exists.
#include "actions/actions.h"

// --- config ---
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- keys (key translation and the action machinery) ----
#include "actions/actionsint.h"
#include "core/session.h"

int32_t stdedit(uint8_t value) { return value == 'V' || value == 'v'; } // pending: stdedit (only paste)
int32_t wordselect(int16_t, int16_t) { return 0; }                      // pending: wordselect
void keymdinserttext(WindowPtr, const uint8_t*, size_t) {} // pending: the key-macro editor's text
// pending: setkeymacro, setkeymacrosetitem (the key-macro editor opens nothing yet)
ModelessDialogRecord* setkeymacro(ResType, int16_t, const uint8_t*, void (*)(ModelessDialogRecord*), void*, int16_t)
{
    return nullptr;
}
void setkeymacrosetitem(int16_t, ModelessDialogRecord*) {}
int32_t selecttoken(Action) { return 0; }   // pending: selection, edit and click actions
// ---- end keys ----
// ---- scroll (selection and clicks) ----
#include "actions/actions.h"
#include "core/services.h"

// pending: dosingleclick (the single-click macro or the cursor move)
void dosingleclick(intptr_t session)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    if (invalidconn(s))
        return;
    s->busy = 0;
}
// pending: dodoubleclick (the double-click macro, word or line)
int32_t dodoubleclick(SessionRecord* s)
{
    if (invalidconn(s))
        return -1;
    s->busy = 0;
    return 0;
}
// ---- end scroll ----
// ---- dialogs (menus and dialogs) ----
int32_t keymdfilter(ModelessDialogRecord*, EventRecord*, int16_t*) { return 0; } // pending: keymdfilter
// ---- end dialogs ----
