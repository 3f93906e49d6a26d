// The Window menu: its session commands, and an entry made for each session
// window and freed as the session's windows are taken down (the entries'
// titles, marks and pop-up order are dialogs/windowentries.cpp's).
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/connect.h"
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "textwin/textwin.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/menuuse.h"
#include "platform/menus.h"
#include "terminal/windowplace.h"

#include <algorithm>
#include <cstring>

namespace {

MenuHandle windowmenu()
{
    return menu[kWindowMenu];
}

} // namespace

// Only the bookkeeping is reset here, with no call on the menu itself, so this goes together with
// rebuilding the menus: slots start again at 0 and have to match the items that addwindmenu
// appends.
void resetmenustate()
{
    // Freshly built menus show no window entries and no connection or IBM menus.
    std::fill(std::begin(menuwindows), std::end(menuwindows), nullptr);
    menuwindowcount = 0;
    popupwindowcount = 0;
    oconntype = -1;
    oconnmenu1 = oconnmenu2 = 0;
    menu_keymode = 1;
}

// Returns 0 once the session's window has an entry, or -1 with no session, no menu or all 256
// slots in use. Slot n is menu item kFirstEntry + n, and killwindmenu and menuwind rely on the
// same sum.
int32_t addwindmenu(SessionRecord* s)
{
    if (!s || !windowmenu())
        return -1;
    WindowPtr w = sessionwindow(s);
    int16_t slot = -1;
    // A slot that killwindmenu emptied is taken before the menu grows, lowest first: with 0 and 2
    // in use and 1 empty, the new window gets 1.
    for (int16_t i = 0; i < menuwindowcount; i++)
        if (!menuwindows[i]) {
            slot = i;
            break;
        }
    Str255 title;
    getwindowtitle(w, title);
    int16_t item;
    if (slot < 0) {
        if (menuwindowcount >= 256)
            return -1;
        slot = menuwindowcount++;
        // A Pascal string, length byte 1 and one space, as a placeholder until the title is set
        // below.
        static const uint8_t blank[2] = {1, ' '};
        appendmenuitemtext(windowmenu(), blank);
        item = int16_t(kFirstEntry + slot);
    } else {
        item = int16_t(kFirstEntry + slot);
        // The item is still in the menu from its earlier window, but killwindmenu disabled it.
        enableitem(kWindowMenu, item);
    }
    setmenuitemtext(windowmenu(), item, title);
    // Slots 0 to 8 get the command keys 1 to 9; later entries have none.
    if (slot < 9)
        setitemcmd(windowmenu(), item, uint8_t('1' + slot));
    menuwindows[slot] = w;
    setitemstyle(windowmenu(), item, 0);
    setitemmark(windowmenu(), item, windmenustatemark(s));
    addpopupwindow(item);
    return 0;
}

// The item stays in the menu, disabled, and menuwindowcount does not drop, so the entries after it
// keep their slots and command keys. A window without an entry is ignored.
void killwindmenu(WindowPtr w)
{
    int16_t slot = windmenuslot(w);
    if (slot < 0)
        return;
    int16_t item = int16_t(kFirstEntry + slot);
    setitemmark(windowmenu(), item, noMark);
    disableitem(kWindowMenu, item);
    menuwindows[slot] = nullptr;
    droppopupwindow(item);
}

// A nonzero killwindbegin ends this with -1 before the entry or the text is touched. The entry is
// found by its window pointer, so it is given up before killwindend.
int32_t killsessionwinds(SessionRecord* s)
{
    if (killwindbegin(s) != 0)
        return -1;
    killwindmenu(s->kind == kConnEditOnly ? s->textwindow : s->termwindow);
    clearmatchtab(s);
    tedispose(s);
    return killwindend(s);
}

void menuwind(int16_t item)
{
    if (item >= kFirstEntry) {
        windmenuselect(int16_t(item - kFirstEntry), myEvent.modifiers);
        return;
    }
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return;
    bool shift = myEvent.modifiers & shiftKey, option = myEvent.modifiers & optionKey;
    switch (item) {
    case 1:
        if (s->connected && querycloseconn(s) == 0) {
            if (shift)
                core_connect.closecurrentasked();
            else
                core_connect.closeasked(s);
        }
        break;
    // Unlike the close above, an abort also applies to a connection still being made.
    case 2:
        if ((s->connected || s->net.connecting) && queryabortconn(s) == 0)
            core_connect.sendresetasked();
        break;
    case 3:
        if (s->connected || s->net.connecting)
            break;
        // With Option the window is named first, and a nonzero result gives up the open.
        if (option && namewindow(0) != 0)
            break;
        if (!confirmheldmacro(s))
            break;
        core_connect.openasked(s);
        break;
    case 4: {
        // namewindow may change the session's kind, which must not happen under a live connection,
        // so the old kind is kept here and put back with a message.
        uint16_t kind = s->kind;
        bool live = s->connected || s->net.connecting;
        namewindow(0);
        if (live && s->kind != kind) {
            s->kind = kind;
            error(generalmessage(243));
        }
        break;
    }
    case 5:
        s->settings.scrollbackon = s->settings.scrollbackon ? 0 : 1;
        checkmenuitem(windowmenu(), 5, s->settings.scrollbackon != 0);
        break;
    case 6:
        // The order of the tests matters: Option switches the text macros whatever the windows
        // show, text window mode leads back to the terminal window, and only then is the text
        // window brought up, unless hidetextwindowsall forbids it.
        if (option) {
            s->menustate.textmacros = s->menustate.textmacros ? 0 : 1;
            textdomacro(int16_t(s->menustate.textmacros));
            seteditmacrom(s);
        } else if (s->textwindowmode && s->termwindow) {
            selectwindow(s->termwindow);
        } else if (!hidetextwindowsall && s->textwindow) {
            s->hidetextwindow = 0;
            showwindow(s->textwindow);
            selectwindow(s->textwindow);
        }
        break;
    case 7:
        if (s->collapsed)
            expandwindow(s);
        else
            shrinkwindow(s);
        break;
    case 8:
        // Shift turns the zoom into a close, with the same question as item 1.
        if (shift) {
            if (s->connected && querycloseconn(s) == 0)
                core_connect.closecurrentasked();
        } else {
            zoomwind(s);
        }
        break;
    case 9:
        selectnextwindow(0, shift ? 1 : 0);
        break;
    case 11:
        // Counting down selects conns[0] last, which leaves it in front: three sessions are
        // selected in the order 2, 1, 0.
        for (int i = conncount - 1; i >= 0; i--)
            if (conns[i] && sessionwindow(conns[i]) && !conns[i]->collapsed)
                selectwindow(sessionwindow(conns[i]));
        break;
    default:
        break;
    }
}
