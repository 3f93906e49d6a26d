// The Edit and Cursor menus of a text window: each item to its editing
// operation (textwin/edit.h), with the modifiers of the event that chose it.
#include "menus/menus.h"

#include "actions/actions.h"

#include "core/eventstate.h"
#include "core/session.h"
#include "platform/events.h"
#include "textwin/edit.h"
#include "textwin/textwin.h"

int32_t menuedittext(int16_t item)
{
    SessionRecord* s = emdp;
    // Without a text edit record there is nothing to work on, and the pick is ignored.
    if (invalidconn(s) || !s->tw.te)
        return 0;
    s->editfailed = 0;
    const uint16_t mods = myEvent.modifiers;
    const bool shift = mods & shiftKey, option = mods & optionKey;
    switch (item) {
    case 1:
        editundo(s);
        break;
    case 3:
        editcut(s);
        break;
    case 50:
        edittypeover(s);
        break;
    case 4:
        // A refused copy shows only in editrefused, so the flag is cleared first; otherwise an
        // earlier refusal would count against this copy.
        s->tw.editrefused = 0;
        textwcopy(s);
        if (s->tw.editrefused)
            s->editfailed = 1;
        break;
    case 5:
        editpaste(s, mods);
        break;
    case 6:
        editclear(s);
        break;
    case 7:
        editselectall(s);
        break;
    case 13:
    case 14:
        // With Shift or Option the page items become items 4 and 5 of the Cursor menu, and only a
        // plain pick pages up (-1) or down (1).
        if (shift || option)
            menueditcursor(int16_t(item == 13 ? 4 : 5));
        else
            editpage(s, item == 13 ? -1 : 1);
        break;
    case 15:
        if (shift)
            textwgotoend(s);
        else
            editgotoline(s);
        break;
    case 17:
        // The one item whose own result is passed back; the rest end in 0.
        return editfindagain(s, shift);
    case 18:
        // Option turns this item into item 19.
        if (option)
            textwunwrap(s);
        else
            textwwrap(s);
        break;
    case 19:
        textwunwrap(s);
        break;
    default:
        break;
    }
    return 0;
}
