// The registry of modeless dialogs, their shared event filter, the family
// of settings dialogs with its dialog bar, and the window pop-up of dialogs.
#include "dialogs/items.h"
#include "core/eventstate.h"
#include "dialogs/menuuse.h"

#include "config/passwords.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "terminal/clipboard.h"
#include "terminal/copy.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "terminal/windowplace.h"

#include <cstdio>
#include <cstring>
#include <new>

// Keeps a table of modeless dialogs in which each record points at the global holding the dialog's
// window, with handlers to update it, take its hits and dispose of it. mdfilter looks up an
// event's dialog there, works in its port and answers 1 when the event is used up or 0 when the
// dialog should go on with it. The settings dialogs form a family that shares a clickable bar and
// closes as one. A session picked in a dialog's window pop-up has its overlapping windows shrunk
// until the dialog is active again. md_init must run first: without the table nothing registers
// and no lookup succeeds.
ModelessDialogRecord* mdialogs = nullptr;
WindowPtr gcdial, printdial, wcdial, controldial, vtdial, ibm3270dial, cmdial, kpdial, ibmkpdial, szdial, szprotodial,
    indfiledial, scpconfdial;
WindowPtr olddial;
WindowPtr pc3270dial = nullptr;
// Set to 1 when Tab in pc3270dial is reported as a hit of the field it came to.
int16_t pc3270tabbed = 0;
// The sizes of the windows shrunk by windpopupselectwindow, v the height and h the width, until
// mdshowheld gives them back.
Point hiddenemwindowsize, hiddentextwindowsize;
WindowPtr mdpopupselect;
// The copy is the color dialog's own clipboard: Command-C and Command-V there move the whole map,
// not text.
uint8_t themap[96], themapcopy[96];
// A word's place here is its tab number, used by tabof and by the cases of testDialogBar, so the
// three change together. A name can't hold a blank, which would split it into two tabs.
const char dialognames[] =
    "      Help   Global   Printing   Session   Views   VT100   3270   Color   Keypad   Transfer   SCP   ZModem   IND$FILE   ";

namespace {

// The family in the order of every walk over it.
WindowPtr* const family[kFamilyDialogs] = {&gcdial,      &printdial,   &wcdial,     &controldial, &vtdial,
                                           &ibm3270dial, &cmdial,      &kpdial,     &ibmkpdial,   &szdial,
                                           &szprotodial, &indfiledial, &scpconfdial};

constexpr int16_t kBarFontSize = 13;
const RGBColor aqua = {0xE000, 0xF000, 0xFFFF};
const RGBColor dimgrey = {0x4000, 0x4000, 0x4000};
const RGBColor black = {0, 0, 0};

// Works in the dialog's port and puts the caller's back on every return
// (unless the caller's window went away meanwhile).
struct DialogPort {
    GrafPtr was = nullptr;
    WindowPtr waswindow = nullptr;
    explicit DialogPort(WindowPtr d)
    {
        getport(&was);
        waswindow = getwindowfromport(was);
        setport(getwindowport(d));
    }
    ~DialogPort()
    {
        // Command-W can close the window while its event is still being handled, so the port is
        // checked before it is put back. A port that had no window is restored as it was.
        if (waswindow && !iswindow(waswindow))
            was = nullptr;
        setport(was);
    }
};

// The tab of the dialog bar that names a family dialog (0: none).
int16_t tabof(WindowPtr d)
{
    // In the order of family, not of the bar: scpconfdial stands last yet has tab 11. Both keypad
    // dialogs answer 9, the one Keypad tab.
    static const int16_t tabs[kFamilyDialogs] = {2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 12, 13, 11};
    for (int i = 0; i < kFamilyDialogs; i++)
        if (d && *family[i] == d)
            return tabs[i];
    return 0;
}

TEHandle focusedfield(WindowPtr d)
{
    return getdialogitemte(d, getdialogkeyboardfocus(d));
}

// Needs the dialog's port to be set, because the global mouse point is turned into that port's
// coordinates before it is compared with the field's view rectangle.
void fieldcursor(WindowPtr d, Point where)
{
    TEHandle te = focusedfield(d);
    if (!te)
        return;
    Point local = where;
    globaltolocal(&local);
    setcursorshape(ptinrect(local, &te->viewrect) ? kCursorIBeam : kCursorArrow);
}

// checkmpw5 is called only while quorlocked is set, and both must be nonzero.
bool locked()
{
    return quorlocked && checkmpw5() != 0;
}

// Handles a Command key: 1 means it is used up, with *item set when it counts as a hit; 0 leaves
// the key to the dialog, as for cut and for paste of text.
int32_t menukeys(WindowPtr d, ModelessDialogRecord* r, EventRecord* ev, int16_t* item)
{
    uint8_t c = uint8_t(ev->message & charCodeMask);
    if (ev->modifiers & controlKey) {
        // Control turns a letter into its code from 1 to 26, and adding 64 gives the letter back:
        // 3 + 64 = 67, 'C'. When no help is given the key goes on as an ordinary Command key.
        int32_t pick = menukey(uint8_t(c + 64));
        if (pick && dialog_menus.helpasked(pick))
            return 1;
    }
    // The count palette takes none of these keys itself; there they all go on to the menus.
    if (d != countdial) {
        switch (c) {
        case '.':
        case 'Z':
        case 'z':
            *item = 2;
            return 1;
        case 'A':
        case 'a':
            dialogselectall(d);
            return 1;
        case 'C':
        case 'c':
            // The color dialog copies its map where the others copy the selected text.
            if (d == cmdial)
                std::memcpy(themapcopy, themap, sizeof themap);
            else
                dialogcopy(d);
            textscrapped = 1;
            return 1;
        case 'V':
        case 'v':
            if (d != cmdial)
                return 0; // the dialog pastes
            // The map is put back first, then item 22 is reported, so whoever handles the hit
            // finds the pasted colors in place.
            std::memcpy(themap, themapcopy, sizeof themap);
            *item = 22;
            return 1;
        case 'W':
        case 'w':
            // The record no longer names a dialog after this, so nothing below may use r or d.
            mdialogdispose(r);
            return 1;
        case 'X':
        case 'x':
            textscrapped = 1;
            return 0; // the dialog cuts
        default:
            break;
        }
    }
    int32_t pick = menukey(c);
    if (!pick)
        return 1;
    // A pick holds the menu ID in its high word and the item in its low word. Item 1 of menu 132
    // is refused whenever quorlocked is set, even if checkmpw5 answers 0. The menu title that
    // menukey highlighted is turned off again.
    if (locked() || (quorlocked && pick == ((132 << 16) | 1))) {
        hilitemenu(0);
        return 1;
    }
    getcontext(keydp);
    dialog_menus.commandchosen(pick);
    return 1;
}

int32_t modelesskeydown(WindowPtr d, ModelessDialogRecord* r, EventRecord* ev, int16_t* item)
{
    // Comes before the Command test, so a locked program swallows menu keys as well as typing.
    if (locked())
        return 1;
    uint16_t mods = ev->modifiers;
    uint8_t c = uint8_t(ev->message & charCodeMask);
    if (mods & cmdKey)
        return menukeys(d, r, ev, item);
    if (!(mods & (optionKey | controlKey))) {
        // Return and Enter (character 3) both count as a hit of item 1.
        if (c == '\r' || c == 3) {
            *item = 1;
            return 1;
        }
        if (c == '\t' && d == pc3270dial) {
            // The IND$FILE dialog fills the field that Tab comes to from the other one.
            WindowPtr w = nullptr;
            int16_t none = 0;
            // The Tab is carried out here so that the focus has already moved when it is read
            // below. What dialogselect reports is dropped, since the hit to answer is the new
            // field.
            dialogselect(ev, &w, &none);
            pc3270tabbed = 1;
            *item = getdialogkeyboardfocus(d);
            return 1;
        }
        int16_t focus = getdialogkeyboardfocus(d);
        // In a digits field only digits, Tab and Backspace (8) get through; another plain key
        // beeps and is dropped.
        if (focus && testdigit(d, focus) && !(c >= '0' && c <= '9') && c != '\t' && c != 8) {
            sysbeep(5);
            return 1;
        }
        return 0;
    }
    if ((mods & optionKey) && c == '\t') {
        selectnextwindow(0, int16_t((mods & shiftKey) != 0));
        // The dialog is selected again after the next window has had its turn, so it ends up in
        // front.
        wm_selectwindow(d);
        return 1;
    }
    if (mods & controlKey) {
        TEHandle te = focusedfield(d);
        if (!te)
            return 0;
        // Ctrl+A selects the field's text, as the desktop's fields do; the
        // field is still told of the key (a field that takes a control
        // character reads it from the event).
        if (c == 1 && !(mods & optionKey)) {
            dialogselectall(d);
            *item = getdialogkeyboardfocus(d);
            return 1;
        }
        if (!iscontrol(mods))
            return 0; // an ordinary key: the dialog types it
        if (d == pc3270dial) {
            sysbeep(5); // file names hold no control characters
            return 1;
        }
        // The key code is the second-lowest byte of the message: a low word of 0x0E05 is key code
        // 0x0E with character 5.
        const uint16_t code = uint16_t((ev->message & keyCodeMask) >> 8);
        // Tab, Return and Backspace are inserted as literal characters; another key must be turned
        // into a control character by makecontrol, or it is swallowed.
        if (c != '\t' && c != '\r' && c != 8 && !makecontrol(&c, code))
            return 1;
        char one = char(c);
        // Inserted straight into the field, because the answer 1 keeps the dialog from typing the
        // key itself.
        teinsert(&one, 1, te);
        *item = getdialogkeyboardfocus(d); // a key typed into a field is a hit of the field
        return 1;
    }
    return 0;
}

// The width of a run of the dialog bar's text in its font.
int16_t runwidth(const char* s, size_t n)
{
    // Measures in the current port's font and size, so both must be set before the call.
    return textwidth(s, 0, int16_t(n));
}

} // namespace

// Starts with every slot free, since the records are zeroed. A second call forgets the registered
// dialogs without closing their windows and makes older record pointers invalid. Answers -1 when
// memory runs out.
int32_t md_init()
{
    delete[] mdialogs;
    mdialogs = new (std::nothrow) ModelessDialogRecord[kModelessDialogs]{};
    return mdialogs ? 0 : -1;
}

// Stores the address of the caller's window global, not the window, so that global must outlive
// the record. Answers null when the table is missing or full.
ModelessDialogRecord* mdialogadd(WindowPtr* dialog, MdUpdateProc update, MdItemProc item, MdDisposeProc dispose)
{
    if (!mdialogs || !dialog)
        return nullptr;
    for (int i = 0; i < kModelessDialogs; i++) {
        ModelessDialogRecord& r = mdialogs[i];
        // A slot is taken as long as it has an address, even if the global there is null.
        if (r.dialog)
            continue;
        r.dialog = dialog;
        r.update = update;
        r.item = item;
        r.dispose = dispose;
        // A caller that wants the activation hook sets it on the returned record.
        r.activated = nullptr;
        return &r;
    }
    return nullptr;
}

ModelessDialogRecord* mdialogfind(WindowPtr dialog)
{
    // A null window is refused because it would match a slot whose global has been cleared.
    if (!mdialogs || !dialog)
        return nullptr;
    for (int i = 0; i < kModelessDialogs; i++)
        if (mdialogs[i].dialog && *mdialogs[i].dialog == dialog)
            return &mdialogs[i];
    return nullptr;
}

int32_t mdialogopened(WindowPtr w)
{
    return mdialogfind(w) ? 1 : 0;
}

// What a dispose handler calls, as closepalette does: it clears the global and the handlers but
// keeps r->dialog, so the slot stays taken until mdialogdispose frees it.
int32_t mdialogclear(ModelessDialogRecord* r)
{
    if (!r)
        return 0;
    if (r->dialog)
        *r->dialog = nullptr;
    r->update = nullptr;
    r->item = nullptr;
    r->dispose = nullptr;
    r->activated = nullptr;
    r->restype = 0;
    return 1;
}

// Closing one family dialog closes the whole family. The others go through their own dispose
// handlers rather than through this function, which would start the family walk again for each.
int32_t mdialogdispose(ModelessDialogRecord* r)
{
    if (!r)
        return 0;
    // Read before any handler runs, since a handler may clear the global.
    WindowPtr d = r->dialog ? *r->dialog : nullptr;
    if (ismdwindow(d)) {
        for (WindowPtr* g : family) {
            if (!*g || *g == d)
                continue;
            if (ModelessDialogRecord* other = mdialogfind(*g)) {
                if (other->dispose)
                    other->dispose(other);
                // Frees the slot, which mdialogclear leaves taken.
                other->dialog = nullptr;
            }
        }
    }
    if (r->dispose)
        r->dispose(r);
    r->dialog = nullptr;
    olddial = nullptr;
    // With no valid key session left, the menus are set for emdp instead, and the bar is drawn
    // again only if that changed something.
    if (invalidconn(keydp) && dialog_menus.settingschanged(emdp))
        drawmenubar();
    return 1;
}

void mdialogsupdate()
{
    if (!mdialogs)
        return;
    for (int i = 0; i < kModelessDialogs; i++) {
        ModelessDialogRecord& r = mdialogs[i];
        // A global can still hold a window that has gone, so iswindow is asked before the handler.
        if (r.dialog && *r.dialog && r.update && iswindow(*r.dialog))
            r.update(&r);
    }
}

int32_t activatewinddialogs(WindowPtr w, int16_t modifiers)
{
    const int32_t r = activatewind(w, modifiers);
    if (r > 0)
        mdialogsupdate();
    return r;
}

int32_t ismdwindow(WindowPtr dialog)
{
    return tabof(dialog) ? 1 : 0;
}

// Puts the other open family dialogs at the given position without bringing them forward, so that
// the family stays in one place.
int32_t mdialogshift(WindowPtr dialog, int16_t left, int16_t top)
{
    if (!dialog)
        return -1;
    for (WindowPtr* g : family)
        if (*g && *g != dialog)
            movewindow(*g, left, top, false);
    return 0;
}

int32_t mdfilter(WindowPtr dialog, EventRecord* ev, int16_t* item)
{
    *item = 0;
    ModelessDialogRecord* r = mdialogfind(dialog);
    if (!r)
        return 0;
    DialogPort port(dialog);
    switch (ev->what) {
    case nullEvent:
        // Idle time blinks the caret of the focused field and sets the cursor's shape under the
        // mouse.
        if (TEHandle te = focusedfield(dialog))
            teidle(te);
        fieldcursor(dialog, ev->where);
        return 1;
    case mouseDown:
        if (locked())
            return 1;
        return testCMMclick(0) ? 1 : 0;
    case activateEvt:
        if (ev->window != dialog)
            return 0;
        if (r->restype == 0)
            mdactivate(dialog, int16_t(ev->modifiers & activeFlag));
        else if (ev->modifiers & activeFlag)
            mdshowheld(); // the key-macro editor's own filter does the rest
        if (ev->modifiers & activeFlag) {
            scraptote();
            tetoscrap(0);
            if (r->activated)
                r->activated(r);
        }
        return 0; // the dialog shows its text active or not
    case updateEvt:
        if (ev->window != dialog)
            return 0;
        // The color dialog draws itself completely and ends the update here. The dialogs below add
        // their own drawing and answer 0, which leaves the rest of the update to the dialog.
        if (dialog == cmdial) {
            beginupdate(dialog);
            setcolorconfupdate();
            endupdate(dialog);
            return 1;
        }
        if (dialog == kpdial)
            setvtkeyconfupdate();
        else if (dialog == ibmkpdial)
            setibmkeyconfupdate();
        else if (dialog == countdial)
            r->update(r);
        return 0;
    case keyDown:
    case autoKey:
        return modelesskeydown(dialog, r, ev, item);
    default:
        if (dialogpassevent)
            dialogpassevent(ev, 1);
        return 0;
    }
}

// The dialog bar: the tab words in the system font at 13, each with the
// blank before and after it, the shown dialog's word in inverse; the runs of
// blanks between words lose their last two blanks.  Answers the tab under the
// current event's mouse when `draw` is 0: a tab is the word as drawn with its
// two blanks, so the hit test walks the bar exactly as the drawing does.
int16_t drawdialogbar(WindowPtr dialog, int16_t draw)
{
    DialogPort port(dialog);
    int16_t font = gettextfont(), size = gettextsize(), mode = srcOr;
    textfont(systemFont);
    textsize(kBarFontSize);
    Rect bar;
    getdialogitem(dialog, 3, nullptr, nullptr, &bar);
    // The click is taken from the global event, not from a parameter, so a hit test is valid only
    // while myEvent is still that click.
    Point mouse = myEvent.where;
    globaltolocal(&mouse);
    int16_t thistab = tabof(dialog);
    const char* s = dialognames;
    size_t n = std::strlen(s), i = 0;
    const int16_t blank = runwidth(" ", 1);
    int16_t x = bar.left, word = 0, hit = 0;
    if (draw)
        moveto(bar.left, int16_t(bar.top + 16));
    while (i < n) {
        size_t j = i;
        bool blanks = s[i] == ' ';
        while (j < n && (s[j] == ' ') == blanks)
            j++;
        if (!blanks) {
            word++;
            const int16_t w = int16_t(blank + runwidth(s + i, j - i) + blank);
            // The right edge is excluded, so neighboring tabs never both claim a point. With
            // blanks 4 wide and a word of 30, a tab starting at 20 is 38 wide and covers 20 to 57.
            if (!draw && mouse.h >= x && mouse.h < x + w)
                hit = word;
            if (draw) {
                textmode(word == thistab ? notSrcOr : srcOr);
                drawchar(' ');
                drawtext(s, int16_t(i), int16_t(j - i));
                drawchar(' ');
                textmode(srcOr);
            }
            x = int16_t(x + w);
        } else if (j - i > 2) {
            // The two blanks left out are those the neighboring tabs draw themselves: of three
            // between words one is drawn here, of the leading six four. This gap belongs to no
            // tab, so a click in it answers 0.
            if (draw)
                drawtext(s, int16_t(i), int16_t(j - i - 2));
            x = int16_t(x + runwidth(s + i, j - i - 2));
        }
        i = j;
    }
    textmode(mode);
    textfont(font);
    textsize(size);
    return draw ? 0 : hit;
}

void DrawDialogBar_proc(WindowPtr dialog, int16_t item)
{
    DialogPort port(dialog);
    Rect r;
    getdialogitem(dialog, item, nullptr, nullptr, &r);
    RGBColor fore;
    getforecolor(&fore);
    rgbforecolor(&aqua);
    paintrect(&r);
    rgbforecolor(&black);
    drawdialogbar(dialog, 1);
    Rect all;
    getportbounds(getwindowport(dialog), &all);
    rgbforecolor(&dimgrey);
    // For a bar from 0 to 24 the lines lie at 2, 21 and 23, and they run across the whole window,
    // not just the item.
    for (int16_t y : {int16_t(r.top + 2), int16_t(r.bottom - 3), int16_t(r.bottom - 1)}) {
        moveto(all.left, y);
        lineto(all.right, y);
    }
    rgbforecolor(&fore);
}

void testDialogBar(WindowPtr dialog)
{
    switch (drawdialogbar(dialog, 0)) {
    case 1:
        mdgethelp(pstringentry(strpascal, 72), dialog, 3);
        break;
    case 2:
        setglobalconf();
        break;
    case 3:
        setprintconf();
        break;
    case 4:
        setwindconf();
        break;
    case 5:
        setcontrolconf();
        break;
    case 6:
        setvtconf();
        break;
    case 7:
        set3270conf();
        break;
    case 8:
        setcolorconf();
        break;
    case 9:
        // One tab serves two dialogs: the key session's keyboard mode chooses, and without a valid
        // session the VT keypad opens.
        if (!invalidconn(keydp) && keydp->ibm_keymode)
            setibmkeyconf();
        else
            setvtkeyconf();
        break;
    case 10:
        setzconf();
        break;
    case 11:
        setscpconf();
        break;
    case 12:
        setzproto();
        break;
    case 13:
        setindfileconf();
        break;
    default:
        break; // a click between the words
    }
}

void setmwindowtitle(WindowPtr dialog, ControlHandle popup, int16_t menuindex, int16_t item, int16_t withwindow)
{
    char first[256] = "Preferences", second[256] = "...";
    // Menu index 0 keeps the "Preferences ..." words; another index takes the menu's title and the
    // item's text, or leaves both empty when there is no such menu.
    if (menuindex != 0) {
        Str255 t;
        first[0] = second[0] = 0;
        if (menuindex > 0 && menuindex < kMenuCount && menu[menuindex]) {
            getmenutitle(menu[menuindex], t);
            std::snprintf(first, sizeof first, "%.*s", t[0], reinterpret_cast<char*>(t + 1));
            getmenuitemtext(menu[menuindex], item, t);
            int k = 1;
            // Skips the item's leading blanks: for "  Color", length 7, k stops at 3 and 7 - 3 + 1
            // = 5 characters are kept.
            while (k <= t[0] && t[k] == ' ')
                k++;
            std::snprintf(second, sizeof second, "%.*s", t[0] - k + 1, reinterpret_cast<char*>(t + k));
        }
    }
    Str255 wt;
    wt[0] = 0;
    if (withwindow && !invalidconn(keydp))
        getwindowtitle(keydp->kind == kConnEditOnly ? keydp->textwindow : keydp->termwindow, wt);
    char title[800];
    std::snprintf(title, sizeof title, "%s %s %.*s", first, second, wt[0], reinterpret_cast<char*>(wt + 1));
    // Clips the title to the 255 bytes a Pascal string can hold.
    title[255] = 0;
    setwtitle(dialog, title);
    if (popup)
        setcontrolvalue(popup, popupentryvalue(popup, wt));
}

void windpopupselectwindow(WindowPtr dialog, int16_t value, uint16_t modifiers)
{
    if (value < 1 || value > 256)
        return;
    // The pop-up is sorted by title, so its value is first mapped to a Window-menu item and then
    // to an entry: item 15 is entry 2.
    int16_t entry = int16_t(popupwindow[value - 1] - 13);
    SessionRecord* s = windmenutwp(entry);
    if (invalidconn(s))
        return;
    // The session the dialogs already follow: nothing is to come forward, and
    // its activation would not bring the dialog back over it.
    if (s == keydp)
        return;
    if (dialog == frontwindow()) {
        // The chosen session comes forward without covering the dialog.
        auto shrink = [&](WindowPtr w, WindowPtr* held, Point* size) {
            // Windows that don't overlap the dialog keep their size.
            if (!w || !sectwindows(w, dialog))
                return;
            Rect b;
            getwindowbounds(w, &b);
            *size = Point{int16_t(b.bottom - b.top), int16_t(b.right - b.left)};
            *held = w;
            // The size is saved above, before the window shrinks to one pixel; mdshowheld needs it
            // to undo this.
            sizewindow(w, 1, 1, false);
        };
        shrink(s->termwindow, &hiddenemwindow, &hiddenemwindowsize);
        if (invalidconn(emdp) || !emdp->hidetextwindow)
            shrink(s->textwindow, &hiddentextwindow, &hiddentextwindowsize);
    }
    // Must follow the shrinking, or the session's windows would come up at full size over the
    // dialog.
    windmenuselect(entry, modifiers);
    mdpopupselect = dialog;
}

void mdshowheld()
{
    // The window may have been closed while it was held, so it is checked before it is resized.
    if (hiddenemwindow && iswindow(hiddenemwindow)) {
        sizewindow(hiddenemwindow, hiddenemwindowsize.h, hiddenemwindowsize.v, true);
        showwindow(hiddenemwindow);
    }
    if (hiddentextwindow && iswindow(hiddentextwindow)) {
        sizewindow(hiddentextwindow, hiddentextwindowsize.h, hiddentextwindowsize.v, true);
        showwindow(hiddentextwindow);
    }
    // Cleared even if a window has gone, because mdactivate takes a held window to mean that a
    // pop-up choice is still under way.
    hiddenemwindow = hiddentextwindow = nullptr;
}

void mdactivate(WindowPtr dialog, int16_t on)
{
    if (on) {
        mdshowheld();
        windactivate(dialog, 1);
    } else if (!hiddenemwindow && !hiddentextwindow) {
        // Skipped while windows are held: the dialog then loses activation only through its own
        // pop-up and is due to get it back.
        windactivate(dialog, 0);
    }
}
