// The session windows' entries: the Window menu's items from 13 on (one per
// session window, Command-1 to Command-9), their titles and state marks, the
// window pop-up sorted by title, and bringing an entry's window forward.  The menus build the menus and carry out the
// Window menu's commands; the dialogs' window pop-up and the macros read the
// entries here.
#include "dialogs/menuuse.h"

#include "config/strings.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/windows.h"
#include "terminal/activate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Keeps two tables in step with the Window menu: menuwindows, where slot n stands for item
// kFirstEntry + n, and popupwindow, which lists those item numbers in title order. Titles flow
// from the window to the menu item and only then into the sorted list, because sorting reads them
// back from the menu. Marks are worked out from the session's state instead, and choosing a slot
// leads back to the session whose main window it holds.
MenuHandle popupwindowmenu;
WindowPtr menuwindows[256];
int16_t menuwindowcount = 0;
int16_t popupwindow[256];
int32_t popupwindowcount = 0;

namespace {

MenuHandle windowmenu()
{
    return menu[kWindowMenu];
}

} // namespace

bool droppopupwindow(int16_t item)
{
    for (int32_t i = 0; i < popupwindowcount; i++) {
        if (popupwindow[i] != item)
            continue;
        for (int32_t j = i; j + 1 < popupwindowcount; j++)
            popupwindow[j] = popupwindow[j + 1];
        popupwindowcount--;
        // Index i is pop-up item i + 1, since menu items count from 1; the list is kept up even
        // while there is no pop-up menu.
        if (popupwindowmenu)
            deletemenuitem(popupwindowmenu, int16_t(i + 1));
        return true;
    }
    return false;
}

WindowPtr sessionwindow(const SessionRecord* s)
{
    return s->kind == kConnEditOnly ? s->textwindow : s->termwindow;
}

int16_t windmenuslot(WindowPtr w)
{
    // Empty slots hold null, so a null window could otherwise match one of them.
    if (!w)
        return -1;
    for (int16_t i = 0; i < menuwindowcount; i++)
        if (menuwindows[i] == w)
            return i;
    return -1;
}

// Fills out as a Pascal string, so it needs room for 256 bytes; a null window gives an empty one.
// The outer parentheses that setwindowtitle puts around an unconnected session's title are taken
// off: "(host)" comes out as length 4 and "host".
void getwindowtitle(WindowPtr w, uint8_t* out)
{
    char t[256];
    out[0] = 0;
    if (!w)
        return;
    getwtitle(w, t, sizeof t);
    size_t n = std::strlen(t);
    const char* p = t;
    if (n >= 2 && t[0] == '(' && t[n - 1] == ')') {
        p = t + 1;
        n -= 2;
    }
    n = std::min<size_t>(n, 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, p, n);
}

uint8_t windmenustatemark(const SessionRecord* s)
{
    if (s->kind == kConnEditOnly)
        return s->collapsed ? '-' : noMark;
    // Collapsed is tested before anything else, and reconnectpending counts only while
    // unconnected: a pending session gives 0xE0 collapsed and 0xA0 expanded.
    bool connected = s->connected != 0;
    if (s->collapsed) {
        if (connected)
            return 0xB1;
        return s->reconnectpending ? 0xE0 : '-';
    }
    if (!connected)
        return s->reconnectpending ? 0xA0 : noMark;
    switch (s->kind) {
    case kConnTelnet:
    case kConnSsh:
    case kConnSerial:
    case kConnShell:
        return 0xA5;
    default:
        return noMark;
    }
}

// Inserts before the first entry with a greater title, so equal titles keep their order of
// arrival. An old entry for the same item must be dropped beforehand.
void addpopupwindow(int16_t item)
{
    if (popupwindowcount >= 256 || !windowmenu())
        return;
    Str255 title, other;
    getmenuitemtext(windowmenu(), item, title);
    int32_t at = popupwindowcount;
    for (int32_t i = 0; i < popupwindowcount; i++) {
        getmenuitemtext(windowmenu(), popupwindow[i], other);
        // Bytes are compared over the shorter length, then the shorter title goes first: "ab"
        // against "abc" ties on 2 bytes, and 2 < 3 puts "ab" ahead.
        int c = std::memcmp(title + 1, other + 1, std::min(title[0], other[0]));
        if (c < 0 || (c == 0 && title[0] < other[0])) {
            at = i;
            break;
        }
    }
    for (int32_t j = popupwindowcount; j > at; j--)
        popupwindow[j] = popupwindow[j - 1];
    popupwindow[at] = item;
    popupwindowcount++;
    if (popupwindowmenu)
        insertmenuitemtext(popupwindowmenu, title, int16_t(at));
}

int32_t windmenutitle(WindowPtr w)
{
    int16_t slot = windmenuslot(w);
    if (slot < 0)
        return -1;
    int16_t item = int16_t(kFirstEntry + slot);
    Str255 title;
    getwindowtitle(w, title);
    setmenuitemtext(windowmenu(), item, title);
    // Taken out and put back because the new title may sort elsewhere; without the drop the item
    // would be listed twice.
    droppopupwindow(item);
    addpopupwindow(item);
    return 0;
}

SessionRecord* windmenutwp(int16_t slot)
{
    if (slot < 0 || slot >= menuwindowcount || !menuwindows[slot])
        return nullptr;
    for (int i = 0; i < conncount; i++)
        if (conns[i] && sessionwindow(conns[i]) == menuwindows[slot])
            return conns[i];
    return nullptr;
}

int32_t windmenunumber(WindowPtr w)
{
    if (!w)
        return -1;
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        // A session's text or icon window leads to the entry of its terminal window; with no
        // terminal window, w itself is looked up.
        if (s && (s->termwindow == w || s->textwindow == w || s->iconwindow == w))
            return windmenuslot(s->termwindow ? s->termwindow : w);
    }
    return -1;
}

// Gives the slot, not the item number, of an exact match. Passing the last result + 1 as first
// finds the next window with the same title.
int32_t iswindmenutitle(const uint8_t* text, int16_t first)
{
    if (!text || !windowmenu())
        return -1;
    Str255 t;
    for (int16_t i = std::max<int16_t>(first, 0); i < menuwindowcount; i++) {
        if (!menuwindows[i])
            continue;
        getmenuitemtext(windowmenu(), int16_t(kFirstEntry + i), t);
        if (t[0] == text[0] && std::memcmp(t + 1, text + 1, t[0]) == 0)
            return i;
    }
    return -1;
}

int32_t findwindmenutitle(int16_t item, uint8_t* out)
{
    out[0] = 0;
    int16_t slot = int16_t(item - kFirstEntry);
    if (item < kFirstEntry || slot >= menuwindowcount || !menuwindows[slot])
        return 0;
    getmenuitemtext(windowmenu(), item, out);
    return 1;
}

int32_t windmenumark(WindowPtr w, uint8_t mark)
{
    int16_t slot = windmenuslot(w);
    if (slot >= 0)
        setitemmark(windowmenu(), int16_t(kFirstEntry + slot), mark);
    return slot < 0 ? -1 : 0;
}

int32_t windmenustyle(WindowPtr w, uint8_t style)
{
    int16_t slot = windmenuslot(w);
    if (slot >= 0)
        setitemstyle(windowmenu(), int16_t(kFirstEntry + slot), style);
    return slot < 0 ? -1 : 0;
}

void updatewindmenumark(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    // The key session that drives another session shows that session's digit.
    SessionRecord* t = s->target;
    // Only slots 0 to 8 have a digit, '1' to '9'; a target further down leaves the key session
    // with its ordinary state mark.
    if (s == keydp && t && t != s && !invalidconn(t)) {
        int16_t slot = windmenuslot(sessionwindow(t));
        if (slot >= 0 && slot < 9) {
            windmenumark(sessionwindow(s), uint8_t('1' + slot));
            return;
        }
    }
    windmenumark(sessionwindow(s), windmenustatemark(s));
}

SessionRecord* windmenuselect(int16_t slot, uint16_t modifiers)
{
    SessionRecord* s = windmenutwp(slot);
    if (!s)
        return nullptr;
    // Shift also makes the chosen session the target of the key session, or of emdp when keydp
    // isn't valid; the selection then goes on as usual.
    if (modifiers & shiftKey) {
        SessionRecord* key = invalidconn(keydp) ? emdp : keydp;
        if (!invalidconn(key)) {
            key->target = s;
            updatewindmenumark(key);
        }
    }
    // A collapsed session is only expanded: the window choice below and getcontext are passed
    // over.
    if (s->collapsed) {
        expandwindow(s);
        return s;
    }
    bool editonly = s->kind == kConnEditOnly;
    // Option wins when Control is held too. Control alone reaches the terminal window, even for an
    // edit-only session.
    if ((modifiers & optionKey) || (editonly && !(modifiers & controlKey))) {
        if (s->textwindow) {
            showwindow(s->textwindow);
            selectwindow(s->textwindow);
        }
    } else if (modifiers & controlKey) {
        if (s->termwindow) {
            showwindow(s->termwindow);
            selectwindow(s->termwindow);
        }
    } else if (s->textwindowmode && s->textwindow) {
        selectwindow(s->textwindow);
        if (s->termwindow)
            sendbehind(s->termwindow, s->textwindow);
    } else if (s->termwindow) {
        selectwindow(s->termwindow);
        if (s->textwindow)
            sendbehind(s->textwindow, s->termwindow);
    }
    getcontext(s);
    return s;
}

void setwindowtitle(SessionRecord* s, const uint8_t* title)
{
    if (invalidconn(s) || !title)
        return;
    char name[256];
    std::memcpy(name, title + 1, title[0]);
    name[title[0]] = 0;
    char t[300];
    if (s->kind == kConnEditOnly) {
        if (s->textwindow) {
            setwtitle(s->textwindow, name);
            windmenutitle(s->textwindow);
        }
        return;
    }
    if (s->termwindow) {
        if (s->connected)
            setwtitle(s->termwindow, name);
        else {
            std::snprintf(t, sizeof t, "(%s)", name);
            setwtitle(s->termwindow, t);
        }
        // Must follow setwtitle, as the title is read back from the window. The text window below
        // gets no such call, since this session's menu entry is its terminal window.
        windmenutitle(s->termwindow);
    }
    if (s->textwindow) {
        std::snprintf(t, sizeof t, "%s%s", name, generalmessage(29));
        setwtitle(s->textwindow, t);
    }
}

// Rebuilds the parentheses from the current connected state. getwindowtitle strips the old pair
// first, so they don't pile up, and the menu item, which holds the bare title, needs only its mark
// updated.
void resetemwindowtitle(SessionRecord* s)
{
    if (invalidconn(s) || !s->termwindow)
        return;
    Str255 bare;
    getwindowtitle(s->termwindow, bare);
    char name[256];
    std::memcpy(name, bare + 1, bare[0]);
    name[bare[0]] = 0;
    if (s->connected)
        setwtitle(s->termwindow, name);
    else {
        char t[300];
        std::snprintf(t, sizeof t, "(%s)", name);
        setwtitle(s->termwindow, t);
    }
    updatewindmenumark(s);
}
