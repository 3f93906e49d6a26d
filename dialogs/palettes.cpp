// What every palette is made and closed by: small modeless dialogs that work
// on the key session while the user goes on typing in it (the find and count
// palettes are textwin/findpalette.cpp, the function-key palette
// actions/fkeypalette.cpp).
#include "dialogs/palettes.h"

#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/dialogs.h"

WindowPtr countdial;

bool openpalette(WindowPtr* global, int16_t id, MdUpdateProc update, MdItemProc item, MdDisposeProc dispose)
{
    *global = myGetNewDialog(id, nullptr, kInFront);
    if (!*global)
        return false;
    if (!mdialogadd(global, update, item, dispose)) {
        disposedialog(*global);
        *global = nullptr;
        return false;
    }
    return true;
}

void closepalette(ModelessDialogRecord* r, WindowPtr* global)
{
    WindowPtr d = r && r->dialog ? *r->dialog : *global;
    mdialogclear(r);
    if (d)
        disposedialog(d);
    *global = nullptr;
}

bool terminalhasselection(SessionRecord* s)
{
    return !invalidconn(s) && s->term.sel.selpresent != 0;
}
