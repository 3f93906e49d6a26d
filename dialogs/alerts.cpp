// Alerts and questions: the modal pattern they share, the standard filters,
// the one-alert guard, the questions asked when a session closes, and small
// helpers every dialog uses.
#include "dialogs/dialogs.h"

#include "config/above.h"
#include "core/eventstate.h"
#include "dialogs/modal.h"
#include "dialogs/answerhook.h"

#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/connect.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "terminal/activate.h"
#include "terminal/clipboard.h"
#include "core/session.h"
#include "net/serial.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/qd.h"
#include "platform/scrap.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// While this is null the questions show their dialogs. When it is set, its return value becomes
// the result of the question itself, so it must follow that question's own convention; for
// querytext it is also given the 256-byte answer buffer.
DialogAnswerHook dialoganswerhook = nullptr;

// Nonzero while an alert from showalert is up. A second alert then beeps and is dropped instead of
// being stacked on the first.
uint16_t inerror;
// Tells the filters that the field shows bullets while the real characters go to passworddest.
// Code that sets it must also set the buffer, count, position and capacity, as querytext does, and
// reset them afterwards.
uint16_t alfilterpassword;
char* passworddest;
// The buffer holds passwordcount characters and a closing null that the capacity leaves out, so a
// capacity of 255 needs 256 bytes. passwordpos is the insertion index; passwordinsert brings it
// back into range before using it.
int16_t passwordcount, passwordpos, passwordcapacity;
// Makes a dialog's text read-only: the filters take cut, paste and plain typing without acting on
// them.
uint16_t alfilter_nocut;
// Rectangles of the default button, filled by modalbegin. Alerts have their own, so an alert shown
// over a question leaves the question's rectangle alone.
Rect okrect, errorokrect;

const char exportnote[] = "This program contains strong cryptography: the SSH protocols, Kerberos "
                          "authentication and the DES and triple-DES encryption of telnet sessions.\r\r"
                          "The import, possession, use and export of cryptographic software are "
                          "controlled by law in some countries, and other countries restrict them "
                          "in other ways. Before you use it, find out what the laws and rules of "
                          "the country where you are, and of any country you take it to, say about "
                          "such software.\r\r"
                          "By choosing \xD2I Agree\xD3 you affirm that you may lawfully use this "
                          "cryptography where you are, and that you will not export it to a place "
                          "or a person where that is forbidden. Choose \xD2Quit\xD3 otherwise; the "
                          "program then ends.";

// May stay null; events the dialog does not want are then not passed to other windows.
uint32_t (*dialogpassevent)(EventRecord* ev, int16_t doupdate) = nullptr;

namespace {

// Tests that answer the questions by name set the hook; it answers for the
// dialog, which is then not shown.
bool hooked(const char* name, const char* prompt, char* text, size_t cap, int32_t* result)
{
    if (!dialoganswerhook)
        return false;
    *result = dialoganswerhook(name, prompt ? prompt : "", text, cap);
    return true;
}

const char* alerttitle(SessionRecord* s, char* buf, size_t cap)
{
    buf[0] = 0;
    if (s && s->name && gethandlesize(s->name) > 0) {
        const uint8_t* p = hptr(s->name);
        // The length byte is not relied on alone: a stored length of 200 in an 11-byte handle
        // yields 10 characters, and a cap of 256 yields at most 255 plus the null.
        size_t n = std::min<size_t>({p[0], gethandlesize(s->name) - 1, cap - 1});
        std::memcpy(buf, p + 1, n);
        buf[n] = 0;
    }
    return buf;
}

} // namespace

// Opens dialog id in front and records in m what modalend has to put back. On false no dialog was
// made and neither the port nor modaldialog has been changed, so the callers return without
// modalend.
bool modalbegin(Modal& m, int16_t id, Rect* ring)
{
    m.savedmodal = modaldialog;
    getport(&m.savedport);
    m.savedportwindow = getwindowfromport(m.savedport);
    splashgiveway();
    // Taken before the new dialog exists; afterwards the dialog itself would be in front.
    WindowPtr front = frontwindow();
    m.d = myGetNewDialog(id, nullptr, kInFront);
    if (!m.d)
        return false;
    emwdeactivate(0);
    // If a modal dialog is already up, the front window's controls are deactivated, and
    // m.remembered lets modalend activate them again.
    if (modaldialog && front) {
        windactivate(front, 0);
        m.remembered = front;
    }
    showwindow(m.d);
    setcursorshape(kCursorArrow);
    showcursor();
    setport(getwindowport(m.d));
    setdefaultbutton(m.d, 1);
    if (ring)
        getdialogitem(m.d, getdialogdefaultitem(m.d), nullptr, nullptr, ring);
    modaldialog = 1;
    return true;
}

void modalend(Modal& m)
{
    // The dialog may have gone away during the loop, which is how modalloop comes to return a
    // negative item, so it is disposed of only if it still exists.
    if (m.d && isdialogwindow(m.d))
        disposedialog(m.d);
    m.d = nullptr;
    // The caller's port, unless it belonged to a window that is gone now.
    setport(m.savedportwindow && !iswindow(m.savedportwindow) ? nullptr : m.savedport);
    modaldialog = m.savedmodal;
    if (m.remembered && iswindow(m.remembered))
        windactivate(m.remembered, 1);
}

// Runs the loop until one of the ending items is hit.
int16_t modalloop(ModalFilterProc filter, std::initializer_list<int16_t> ending)
{
    for (;;) {
        // An item that is not in the list keeps the loop going. So does 0, which a filter leaves
        // when it has used up a key without choosing an item.
        int16_t item = 0;
        runmodaldialog(filter, &item);
        for (int16_t e : ending)
            if (item == e)
                return item;
        if (item < 0)
            return item; // the dialog went away
    }
}

namespace {

void copyclipped(const char* text, uint8_t* out)
{
    // A Str255 is a length byte and 255 characters: a text of 300 bytes is cut to 255, and a null
    // text gives an empty string.
    size_t n = text ? std::min<size_t>(std::strlen(text), 255) : 0;
    out[0] = uint8_t(n);
    if (n)
        std::memcpy(out + 1, text, n);
}

} // namespace

void setitem(WindowPtr d, int16_t item, const char* text)
{
    Str255 p;
    copyclipped(text, p);
    setdialogitemtext(d, item, p);
}

namespace {

// The length-prefixed name of a session for ^0.
void alertsessionname(SessionRecord* s, uint8_t* out)
{
    out[0] = 0;
    if (s && s->name && gethandlesize(s->name) > 0) {
        const uint8_t* p = hptr(s->name);
        size_t n = std::min<size_t>(p[0], gethandlesize(s->name) - 1);
        out[0] = uint8_t(n);
        std::memcpy(out + 1, p + 1, n);
    }
}

void windowtitle(WindowPtr w, uint8_t* out)
{
    out[0] = 0;
    if (w)
        getwindowtitle(w, out);
}

bool isopening(SessionRecord* s)
{
    return s->net.connecting || s->net.openpending;
}

bool hastextfield(WindowPtr d)
{
    return getdialogkeyboardfocus(d) != 0;
}

// Steps common to the standard filters: cursor, standard filter, other windows.
void setcursorfor(WindowPtr d, const EventRecord* ev)
{
    if (!hastextfield(d))
        return;
    TEHandle te = getdialogitemte(d, getdialogkeyboardfocus(d));
    Point local = ev->where;
    // globaltolocal converts by the current port, so the dialog's port is made current for the
    // call and the earlier one is put back.
    pushport(getwindowport(d));
    globaltolocal(&local);
    popport();
    setcursorshape(te && ptinrect(local, &te->viewrect) ? kCursorIBeam : kCursorArrow);
}

// Update and activate events of the dialog itself must stay with it; filterpasson uses this test
// to hold them back.
bool ownevent(WindowPtr d, const EventRecord* ev)
{
    return (ev->what == activateEvt || ev->what == updateEvt) && ev->window == d;
}

// Return ends a question only through a control (a button, as a rule).
bool isitemcontrol(WindowPtr d, int16_t item)
{
    int16_t type = 0;
    getdialogitem(d, item, &type, nullptr, nullptr);
    // The disable flag is stored in the type value, so unless it is cleared a disabled button
    // would match none of the kinds below.
    type &= ~itemDisable;
    return (type == btnCtrl || type == chkCtrl || type == radCtrl || type == resCtrl) && getdialogitemcontrol(d, item);
}

// Password mode: removes the selection of the field from the buffer.
void removeselection(WindowPtr d)
{
    // The field's selection offsets serve directly as buffer indexes. That holds only while the
    // field shows exactly one bullet for each buffered character.
    TEHandle te = getdialogitemte(d, getdialogkeyboardfocus(d));
    if (!te || !passworddest)
        return;
    int32_t a = std::clamp<int32_t>(te->selstart, 0, passwordcount);
    int32_t b = std::clamp<int32_t>(te->selend, 0, passwordcount);
    // With 5 characters and a selection from 1 to 3, the last two move down to index 1 and the
    // count becomes 3.
    if (b > a) {
        std::memmove(passworddest + a, passworddest + b, size_t(passwordcount - b));
        passwordcount = int16_t(passwordcount - (b - a));
    }
    // Set even when nothing is selected: this is how the buffer learns where the arrows or the
    // mouse have put the insertion point.
    passwordpos = int16_t(a);
    passworddest[passwordcount] = 0;
}

bool passwordinsert(char c)
{
    if (!passworddest || passwordcount >= passwordcapacity)
        return false;
    // The Backspace in alfilter_proc lowers the count but not the position. After "abc" and a
    // Backspace the position is still 3 and the count 2, so the next character goes in at 2.
    int16_t at = std::clamp<int16_t>(passwordpos, 0, passwordcount);
    std::memmove(passworddest + at + 1, passworddest + at, size_t(passwordcount - at));
    passworddest[at] = c;
    passwordcount++;
    passwordpos = int16_t(at + 1);
    passworddest[passwordcount] = 0;
    return true;
}

} // namespace

void wipe(char* buffer, size_t n)
{
    // Writes through a volatile pointer are kept even when the buffer is never read again, where a
    // plain clearing loop could be optimised away.
    volatile char* p = buffer;
    for (size_t i = 0; i < n; i++)
        p[i] = 0;
}

// The second argument is ignored, and a null behind means in front of the other windows. Null is
// returned when the dialog cannot be made, so callers have to test for it.
WindowPtr myGetNewDialog(int16_t id, void*, WindowPtr behind)
{
    WindowPtr d = getnewdialog(id, behind ? behind : kInFront);
    if (d)
        setwrefcon(d, nullptr);
    return d;
}

// The state each control of a deactivated window gets back when the window
// is activated again.
static std::map<ControlHandle, int16_t> held;

// Changes the state a control will get back when its window is activated. 1 means the control is
// held and the state was stored for later; 0 means it is not held and nothing was done.
int32_t windheldhilite(ControlHandle c, int16_t hilite)
{
    auto it = held.find(c);
    if (it == held.end())
        return 0;
    it->second = hilite;
    return 1;
}

void windactivate(WindowPtr w, int16_t on)
{
    // Activation gives every control back the state it had: a control the
    // dialog keeps inactive stays so.
    for (int16_t i = 1; i <= countditems(w); i++) {
        ControlHandle c = getdialogitemcontrol(w, i);
        if (!c)
            continue;
        if (!on) {
            // Only the first deactivation records the state. A second one would record
            // kControlInactive, and activation would then leave the control inactive.
            if (!held.count(c))
                held[c] = getcontrolhilite(c);
            hilitecontrol(c, kControlInactive);
        } else if (auto it = held.find(c); it != held.end()) {
            hilitecontrol(c, it->second);
            // Once given back, the entry goes, so the next deactivation records the state the
            // control has by then.
            held.erase(it);
        }
    }
}

// ---- The filters ----

namespace {

// What each filter does first: a key-down that carries no key is taken, the
// cursor follows the mouse, and the standard filter may take the event.
bool filterstart(WindowPtr d, EventRecord* ev, int16_t* item)
{
    *item = 0;
    if (ev->what == keyDown && ev->message == 0x0FFFFFFF)
        return true;
    // Kept for code that runs after the dialog: queryconfchange and querynewconf read modifier
    // keys from it.
    myEvent = *ev;
    setcursorfor(d, ev);
    return stdfilterproc(d, ev, item) != 0;
}

// Command-period cancels, Command-D presses item 3, Command-A selects all.
bool commandbuttonkey(WindowPtr d, uint8_t c, int16_t* item)
{
    // Item 3 ends only a dialog whose list of ending items has it; elsewhere modalloop ignores it
    // and goes on.
    switch (c) {
    case '.':
        *item = 2;
        return true;
    case 'd':
    case 'D':
        *item = 3;
        return true;
    case 'a':
    case 'A':
        // True with the item still 0: the key is used up, but the dialog stays.
        dialogselectall(d);
        return true;
    default:
        return false;
    }
}

// Return or Enter presses the default button, item 1, when it is a control.
bool defaultbuttonkey(WindowPtr d, uint8_t c, int16_t* item)
{
    // Without a control as item 1, Return is not taken here and goes on as an ordinary key.
    if ((c != '\r' && c != 3) || !isitemcontrol(d, 1))
        return false;
    flashdialogitem(d, 1);
    *item = 1;
    return true;
}

// A typed character goes into the password buffer and the field shows a
// bullet for it; a full buffer beeps and the key is taken (true).
bool passwordtyped(EventRecord* ev, uint8_t c)
{
    if (!passwordinsert(char(c))) {
        sysbeep(5);
        return true;
    }
    // Only the character byte is replaced; the key code bits stay. The false result lets the event
    // go on to the dialog, which inserts the bullet as if it had been typed.
    ev->message = (ev->message & ~charCodeMask) | kTEBullet;
    return false;
}

// What the filter did not take goes to the window it is for; keys stay with the dialog.
void filterpasson(WindowPtr d, EventRecord* ev, bool key)
{
    if (!ownevent(d, ev) && ev->what != nullEvent && !key && dialogpassevent)
        dialogpassevent(ev, 1);
}

} // namespace

// Returns 1 when the event has been dealt with and 0 to leave it to the dialog. Return and the
// Command keys are looked at before plain typing is blocked by alfilter_nocut, so a read-only
// dialog can still be closed from the keyboard.
int32_t alfilter_proc(WindowPtr d, EventRecord* ev, int16_t* item)
{
    if (filterstart(d, ev, item))
        return 1;
    uint8_t c = uint8_t(ev->message & charCodeMask);
    bool key = ev->what == keyDown || ev->what == autoKey;
    if (key && !(ev->modifiers & cmdKey)) {
        if (!(ev->modifiers & (optionKey | controlKey)) && defaultbuttonkey(d, c, item))
            return 1;
    } else if (key) {
        if (commandbuttonkey(d, c, item))
            return 1;
        switch (c) {
        case 'c':
        case 'C':
            // Copying stays allowed in a read-only dialog; only cut and paste test alfilter_nocut.
            dialogcopy(d);
            textscrapped = 1;
            return 1;
        case 'v':
        case 'V':
            if (!alfilter_nocut) {
                if (alfilterpassword)
                    dialogselectall(d);
                else
                    dialogpaste(d);
            }
            return 1;
        case 'x':
        case 'X':
            if (!alfilter_nocut) {
                dialogcut(d);
                textscrapped = 1;
                if (alfilterpassword && passworddest) {
                    wipe(passworddest, size_t(passwordcount));
                    passwordcount = passwordpos = 0;
                }
            }
            return 1;
        default:
            break; // other Command keys pass on
        }
    }
    if (key && !(ev->modifiers & cmdKey)) {
        if (alfilter_nocut)
            return 1;
        if (alfilterpassword && c != '\t') {
            // Backspace drops the last buffered character and is then left to the dialog, so the
            // field can drop its bullet as well.
            if (c == 8) {
                if (passwordcount > 0)
                    passworddest[--passwordcount] = 0;
            } else if (c < 0x20 || c == kTEForwardDelete) {
                return 1; // the buffer grows at its end only: keys that move or edit elsewhere are dropped
            } else if (passwordtyped(ev, c)) {
                return 1;
            }
        }
    }
    filterpasson(d, ev, key);
    if (modaldialog)
        bkrd_service(1);
    return 0;
}

// The filter of the alerts. Unlike the other two it does not call the standard filter: it handles
// Return, Enter, Command-period and the paging keys itself and leaves the rest to the dialog.
int32_t errorfilter_proc(WindowPtr d, EventRecord* ev, int16_t* item)
{
    *item = 0;
    if (ev->what == keyDown && ev->message == 0x0FFFFFFF)
        return 1;
    myEvent = *ev;
    setcursorfor(d, ev);
    bool key = ev->what == keyDown || ev->what == autoKey;
    if (key) {
        uint8_t c = uint8_t(ev->message & charCodeMask);
        uint8_t code = uint8_t((ev->message & keyCodeMask) >> 8);
        static const struct {
            uint8_t code;
            int16_t item;
        } paging[] = {{116, 1024}, {121, 1025}, {115, 1026}, {119, 1027}};
        // These keys are told by key code, not by character. The items 1024 to 1027 are in no
        // alert's list of ending items, so modalloop goes on after them.
        for (const auto& p : paging)
            if (code == p.code) {
                *item = p.item;
                return 1;
            }
        if (ev->modifiers & cmdKey) {
            if (c == '.') {
                *item = 2;
                return 1;
            }
        } else if (defaultbuttonkey(d, c, item)) {
            return 1;
        }
    }
    filterpasson(d, ev, key);
    if (modaldialog)
        bkrd_service(1);
    return 0;
}

// The filter for a masked field that can be edited anywhere, not just at its end. Before a change
// it reads the field's selection and makes the same edit in passworddest, then lets the field
// change its bullets. With alfilterpassword at 0 there is no buffer to keep, and editing is left
// to the dialog.
int32_t passwordfilter_proc(WindowPtr d, EventRecord* ev, int16_t* item)
{
    if (filterstart(d, ev, item))
        return 1;
    uint8_t c = uint8_t(ev->message & charCodeMask);
    bool key = ev->what == keyDown || ev->what == autoKey;
    if (key && (ev->modifiers & cmdKey)) {
        if (commandbuttonkey(d, c, item))
            return 1;
        switch (c) {
        case 'c':
        case 'C':
            if (!alfilterpassword)
                dialogcopy(d);
            textscrapped = 1;
            return 1;
        case 'v':
        case 'V': {
            if (alfilter_nocut)
                return 1;
            if (!alfilterpassword) {
                dialogpaste(d);
                return 1;
            }
            std::string s;
            if (!getscraptext(&s) || s.empty())
                break; // an empty scrap passes on as a key
            // Pasted text replaces the selection, so the selected characters leave the buffer
            // first. This also moves passwordpos to the place where the new ones go in.
            removeselection(d);
            TEHandle te = getdialogitemte(d, getdialogkeyboardfocus(d));
            for (char ch : s) {
                // One bullet goes in for each character the buffer accepts, so the field's offsets
                // stay usable as buffer indexes even when the paste is cut short.
                if (!passwordinsert(ch)) {
                    sysbeep(5); // past the field's capacity: what fits went in
                    break;
                }
                char bullet = char(kTEBullet);
                if (te)
                    teinsert(&bullet, 1, te);
            }
            // s held the pasted password in clear.
            wipe(s.data(), s.size());
            return 1;
        }
        case 'x':
        case 'X':
            if (alfilter_nocut)
                return 1;
            // Must come before dialogcut, which removes the selection whose offsets are read here.
            if (alfilterpassword)
                removeselection(d);
            dialogcut(d);
            textscrapped = 1;
            return 1;
        default:
            break;
        }
    }
    if (key && !(ev->modifiers & cmdKey)) {
        if (!(ev->modifiers & (optionKey | controlKey)) && defaultbuttonkey(d, c, item))
            return 1;
        if (alfilter_nocut)
            return 1;
        if (alfilterpassword && c != '\t') {
            // The arrows move the field's insertion point, which the buffer follows.
            if (c >= kTELeftArrow && c <= kTEDownArrow)
                return 0;
            TEHandle te = getdialogitemte(d, getdialogkeyboardfocus(d));
            // If a selection was just removed, the delete keys must not take a further character.
            // With "abcd" and "bc" selected, removeselection leaves "ad" with the position at 1; a
            // Backspace without this test would remove the "a" too.
            bool selection = te && te->selend > te->selstart;
            removeselection(d);
            if (c == kTEForwardDelete) {
                if (!selection && passwordpos < passwordcount) {
                    std::memmove(passworddest + passwordpos, passworddest + passwordpos + 1,
                                 size_t(passwordcount - passwordpos - 1));
                    passwordcount--;
                    passworddest[passwordcount] = 0;
                }
            } else if (c == 8) {
                // Moves the tail, closing null aside, down over the character before the insertion
                // point: "abc" at position 2 becomes "ac" at position 1.
                if (!selection && passwordpos > 0) {
                    std::memmove(passworddest + passwordpos - 1, passworddest + passwordpos,
                                 size_t(passwordcount - passwordpos));
                    passwordcount--;
                    passwordpos--;
                    passworddest[passwordcount] = 0;
                }
            } else if (c < 0x20) {
                return 1; // another control key is no part of a password
            } else if (passwordtyped(ev, c)) {
                return 1;
            }
        }
    }
    filterpasson(d, ev, key);
    return 0; // no background pass: a password dialog of an SSH engine must not re-enter it
}

// ---- Alerts ----

namespace {

// Shows an alert and returns the item that ended it. -1 means no alert was shown, because of the
// background check, an alert already up or a missing template; a negative item means the alert
// went away.
int32_t showalert(int16_t id, int16_t textitem, const char* text, std::initializer_list<int16_t> ending)
{
    if (chkbackground() == 1)
        return -1;
    if (inerror) {
        sysbeep(5);
        return -1;
    }
    inerror = 1;
    Modal m;
    if (!modalbegin(m, id, &errorokrect)) {
        // inerror was set before the dialog was tried, so it is cleared on this path too;
        // otherwise every later alert would only beep.
        inerror = 0;
        return -1;
    }
    setitem(m.d, textitem, text);
    setdialogcancelitem(m.d, 0);
    int16_t item = modalloop(errorfilter_proc, ending);
    modalend(m);
    inerror = 0;
    return item;
}

} // namespace

// Returns 1 once the alert has been closed and -1 if it was not shown or went away.
int32_t error(const char* text)
{
    // Command-period (item 2) closes it as OK does.
    int32_t item = showalert(5007, 2, text, {1, 2});
    return item < 0 ? -1 : 1;
}

int32_t stoperror(const char* text)
{
    return error(text);
}

int32_t errorstr(const char* text1, const char* text2)
{
    char joined[4096];
    // A null part counts as empty. The joined text is cut at 4095 characters, and setitem then
    // passes on the first 255 of those.
    std::snprintf(joined, sizeof joined, "%s%s", text1 ? text1 : "", text2 ? text2 : "");
    return error(joined);
}

int32_t errornumber(const char* text, int32_t number)
{
    char formatted[256];
    std::snprintf(formatted, sizeof formatted, "%s:  %d", text ? text : "", int(number));
    return error(formatted);
}

int32_t errornorepeat(const char* text)
{
    int32_t item = showalert(5008, 4, text, {1, 2, 3});
    if (item < 0)
        return -1;
    // Item 3 is reported as 0, which keeps it apart from items 1 and 2 and from the -1 of an alert
    // that was not shown.
    return item == 3 ? 0 : item;
}

// ---- Questions ----

namespace {

// Returns 1 or 2 for the item chosen, 0 if the dialog could not be made and a negative value if it
// went away. Callers have to allow for the last two, since neither is an answer.
int32_t ask(int16_t id, const char* text, WindowPtr w, int16_t defaultitem)
{
    chkbackground();
    Modal m;
    if (!modalbegin(m, id, &okrect))
        return 0;
    setitem(m.d, 3, text);
    if (w) {
        Str255 t;
        windowtitle(w, t);
        setdialogitemtext(m.d, 5, t);
    }
    if (defaultitem != 1) {
        // modalbegin has already made item 1 the default, so its mark is taken off before another
        // item gets it.
        setcontroldefault(getdialogitemcontrol(m.d, 1), false);
        setdefaultbutton(m.d, defaultitem);
    }
    setdialogcancelitem(m.d, 2);
    int16_t item = modalloop(alfilter_proc, {1, 2});
    modalend(m);
    return item;
}

// A question about a session: ^0 its name, the rest empty.
int16_t asksession(int16_t id, SessionRecord* s, std::initializer_list<int16_t> ending, WindowPtr* shown)
{
    Str255 name;
    alertsessionname(s, name);
    // Set before the dialog is opened, so that its text has the name from the first drawing on.
    paramtext(name, nullptr, nullptr, nullptr);
    Modal m;
    if (!modalbegin(m, id, &okrect))
        return 0;
    // Tells the caller that a dialog was made, which the item alone does not. The dialog has been
    // disposed of by the time the caller looks, so the pointer serves only as a null test.
    if (shown)
        *shown = m.d;
    setdialogcancelitem(m.d, 2);
    int16_t item = modalloop(alfilter_proc, ending);
    if (item == 3 && isitemcontrol(m.d, 3))
        flashdialogitem(m.d, 3);
    modalend(m);
    return item;
}

} // namespace

int32_t queryok(const char* prompt, WindowPtr w)
{
    int32_t hook;
    if (hooked("queryok", prompt, nullptr, 0, &hook))
        return hook;
    int32_t item = ask(4000, prompt, w, 1);
    // Only item 1 is a yes; a dialog that is missing or went away counts as no.
    return item == 1 ? 1 : 0;
}

int32_t querymacrocancel(const char* prompt, WindowPtr w)
{
    int32_t item = ask(4032, prompt, w, 2);
    // Here no answer is kept apart from a no: the 0 and the negative values of ask both become -1.
    return item == 1 ? 1 : item == 2 ? 0 : -1;
}

// Returns 0 when an answer was accepted and 1 when it was cancelled or the dialog could not be
// opened, the reverse of queryok. answer needs room for 256 bytes, and with masked set it must
// hold a null-terminated string on entry.
int32_t querytext(const char* prompt, char* answer, WindowPtr w, int16_t masked)
{
    int32_t hook;
    if (hooked("querytext", prompt, answer, 256, &hook))
        return hook;
    chkbackground();
    Modal m;
    if (!modalbegin(m, 4001, &okrect))
        return 1;
    // The title line holds one line: a prompt of several lines (a challenge
    // and its "Response : ") takes the taller item below it.
    std::string shown = prompt ? prompt : "";
    // Pairs are reduced to a single return first. If the line feeds were converted first, each
    // pair would become two line ends.
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;)
        shown.erase(at + 1, 1);
    std::replace(shown.begin(), shown.end(), '\n', '\r');
    if (w) {
        Str255 t;
        windowtitle(w, t);
        setdialogitemtext(m.d, 5, t);
        setitem(m.d, 3, shown.c_str());
    } else {
        setitem(m.d, shown.find('\r') == std::string::npos ? 5 : 3, shown.c_str());
    }
    setdialogcancelitem(m.d, 2);
    setdialogitemlimit(m.d, 4, 255);
    if (masked) {
        // The old contents are cleared, and from here on the filter writes typed characters
        // straight into answer; the field itself has only bullets.
        wipe(answer, std::strlen(answer));
        alfilterpassword = 1;
        passworddest = answer;
        passwordcount = passwordpos = 0;
        // 255 characters and the closing null fill the 256 bytes of answer.
        passwordcapacity = 255;
    } else if (answer && answer[0]) {
        setitem(m.d, 4, answer);
        selectdialogitemtext(m.d, 4, 0, 255);
    }
    tetoscrap(1);
    int16_t item = modalloop(masked ? passwordfilter_proc : alfilter_proc, {1, 2});
    if (item == 1 && !masked) {
        Str255 t;
        getdialogitemtext(m.d, 4, t);
        // The length byte allows at most 255 characters, so the null after them still fits.
        std::memcpy(answer, t + 1, t[0]);
        answer[t[0]] = 0;
    } else if (item != 1 && masked) {
        // With a masked field the characters typed so far are already in the caller's buffer, so a
        // cancelled dialog has to clear them there.
        wipe(answer, size_t(std::max<int16_t>(passwordcount, 0)));
    }
    modalend(m);
    alfilterpassword = 0;
    // The pointer leads into the caller's buffer and must not be used after this returns.
    passworddest = nullptr;
    passwordcount = passwordpos = 0;
    return item == 1 ? 0 : 1;
}

// Returns 1 when the user declines and 0 to go on. A dialog that could not be opened also gives 0,
// without recording an agreement.
int32_t queryexportwarning()
{
    if (globalsettings.wontexport)
        return 0;
    Modal m;
    if (!modalbegin(m, 3998, &okrect))
        return 0;
    if (TEHandle te = getdialogitemte(m.d, 4)) {
        tesettext(exportnote, int32_t(std::strlen(exportnote)), te);
        tesetselect(0, 0, te);
    }
    setdialogcancelitem(m.d, 2);
    // Set only around the loop. Left on, it would block typing in every other dialog that uses
    // these filters.
    alfilter_nocut = 1;
    int16_t item = modalloop(alfilter_proc, {1, 2});
    alfilter_nocut = 0;
    modalend(m);
    if (item == 2)
        return 1;
    if (item != 1)
        return 0; // gone without an answer: go on, and ask again next time
    // Set before the save, so if that fails the user is told but is not asked again during this
    // run.
    globalsettings.wontexport = 1;
    if (saveglobalconfig() != 0)
        error(generalmessage(182));
    return 0;
}

// Returns 1 when the caller should save the text, 0 to go on without saving and -1 when the user
// cancels. A session with no edits, or one made from a URL, gives 0 without a question.
int32_t queryeditchange(SessionRecord* s)
{
    if (!s || itemisdisabled(1, 12) || !s->tw.edited || s->fromurl)
        return 0;
    WindowPtr tw = s->textwindow;
    char named[256];
    int32_t hook;
    if (hooked("queryeditchange", alerttitle(s, named, sizeof named), nullptr, 0, &hook))
        return hook;
    Str255 title;
    windowtitle(tw, title);
    paramtext(title, nullptr, nullptr, nullptr);
    Modal m;
    if (!modalbegin(m, 305, &okrect))
        return 0;
    setdialogcancelitem(m.d, 2);
    int16_t item = modalloop(alfilter_proc, {1, 2, 3});
    if (item == 3)
        flashdialogitem(m.d, 3);
    modalend(m);
    if (item == 2)
        return -1;
    if (item == 1)
        return 1; // the caller saves the text
    // The edits are given up, so the mark goes too; otherwise the same question would come up
    // again.
    s->tw.edited = 0;
    windmenustyle(sessionwindow(s), 0);
    return 0;
}

// Returns 0 when the caller may go on and -1 when the session has to stay, either because the user
// cancelled or because a save asked for here did not succeed. Unlike queryeditchange it does the
// saving itself.
int32_t queryconfchange(SessionRecord* s)
{
    if (!s || itemisdisabled(1, 4) || s->fromurl)
        return 0;
    bool networked = s->kind == kConnTelnet || s->kind == kConnSsh || s->kind == kConnSerial || s->kind == kConnNone;
    // A session that was never saved is asked about even with no change to its settings, but only
    // for these kinds.
    bool fresh = s->unsaved && networked;
    if (!fresh && !s->confchanged && !s->tempdocument)
        return 0;
    char named[256];
    int32_t hook;
    if (hooked("queryconfchange", alerttitle(s, named, sizeof named), nullptr, 0, &hook))
        return hook;
    Str255 name;
    alertsessionname(s, name);
    paramtext(name, nullptr, nullptr, nullptr);
    Modal m;
    if (!modalbegin(m, 303, &okrect))
        return 0;
    if (fresh || s->tempdocument)
        setdialogitemtext(m.d, 4, pstringentry(strpascal, 17));
    setdialogcancelitem(m.d, 2);
    int16_t item = modalloop(alfilter_proc, {1, 2, 3});
    if (item == 3)
        flashdialogitem(m.d, 3);
    // Modifiers of the last event the filter saw, which ended the dialog. Option asks for a window
    // name before the save; Shift saves without a file dialog, except that saveconfig still shows
    // one for a session never saved.
    uint16_t mods = myEvent.modifiers;
    modalend(m);
    if (item == 2)
        return -1;
    if (item == 3) {
        setconfchanged(s, 0);
        return 0;
    }
    getcontext(s);
    if ((mods & optionKey) && namewindow(0) != 0)
        return -1;
    // A save that did not happen keeps the session: its settings are not lost.
    if (saveconfig(s, fourcc("3278"), (mods & shiftKey) ? 0 : 1) != 0)
        return -1;
    return 0;
}

// Returns 1 to keep the connection and 0 to let the close go on. Cancel is item 2, so a dialog
// that is missing or went away lets the close go on.
int32_t querycloseconn(SessionRecord* s)
{
    if (!s || s->fromurl || !s->connected || itemisdisabled(3, 1) || chkbackground() == 1)
        return 0;
    // Tested before promptonwindowclose, so the rule holds even for sessions that have prompting
    // turned off.
    if (s->settings.requirehostclose) {
        error("This session is configured so that you must log out from the host to close the session");
        return 1;
    }
    if (!s->settings.promptonwindowclose)
        return 0;
    char named[256];
    int32_t hook;
    if (hooked("querycloseconn", alerttitle(s, named, sizeof named), nullptr, 0, &hook))
        return hook;
    return asksession(302, s, {1, 2}, nullptr) == 2 ? 1 : 0;
}

int32_t queryabortconn(SessionRecord* s)
{
    // A connection still being opened counts as well as an open one, so an attempt in progress can
    // be given up.
    if (!s || itemisdisabled(3, 2) || chkbackground() == 1 || (!s->connected && !isopening(s)))
        return 0;
    return asksession(306, s, {1, 2}, nullptr) == 2 ? 1 : 0;
}

// Returns 1 to close and 0 to keep the port, the opposite sense of querycloseconn and
// queryabortconn.
int32_t queryserclose(SessionRecord* s)
{
    if (!s)
        return 0;
    char named[256];
    int32_t hook;
    if (hooked("queryserclose", alerttitle(s, named, sizeof named), nullptr, 0, &hook))
        return hook;
    WindowPtr shown = nullptr;
    int16_t item = asksession(304, s, {1, 2}, &shown);
    if (!shown)
        return 1; // no template: close
    return item == 2 ? 0 : 1;
}

// Returns true when nobody holds the port or its holder has been closed with the user's consent,
// and false when the user keeps the holder open.
bool serialportfree(SerialBlock* b)
{
    SessionRecord* other = serial_portholder(b);
    if (!other)
        return true;
    if (!queryserclose(other))
        return false;
    // Closing the other session may change the current one or end it, so the current session is
    // noted first and restored only if it is still valid.
    SessionRecord* was = emdp;
    core_connect.closeasked(other);
    closeserport(&other->net.serial); // a close macro may have kept it open
    if (was && !invalidconn(was))
        getcontext(was);
    return true;
}

// Returns 0 when the current session needs no saving or has just been saved, and 1 when the caller
// has to stop. With check set, a disabled menu item stops it at once.
int32_t querynewconf(int16_t check)
{
    if (check && itemisdisabled(1, 4))
        return 1;
    SessionRecord* s = emdp;
    if (invalidconn(s) || !s->unsaved)
        return 0;
    error(generalmessage(149));
    if (s->kind == kConnEditOnly) {
        if (saveconfig(s, fourcc("TEXT"), 1) == 0)
            savetextwindname(s);
    } else {
        // With Option held the window is named first, and if naming fails nothing is saved.
        if (!(myEvent.modifiers & optionKey) || namewindow(0) == 0)
            saveconfig(s, fourcc("3278"), 1);
    }
    // The flag is read again instead of the save's result, so a cancelled save or name counts as
    // still unsaved.
    return s->unsaved ? 1 : 0;
}

// ---- Helpers ----

int32_t savehandleinFSP(Handle h, const FileSpec* file)
{
    // Returns 0 on success and -1 on failure. Null arguments fail silently; a failed write has
    // already been reported to the user, so callers need not do it again.
    if (!h || !file)
        return -1;
    std::string path = pathfromfsspec(*file);
    std::string bytes(h->bytes.begin(), h->bytes.end());
    // Through a temporary file and a rename: a failed write leaves the old file whole.
    OSErr err = writewholefile(path, bytes, 0600);
    // These errors mean the file could not be reached or opened, so they get the open message;
    // other failures get the write message.
    if (err == fnfErr || err == permErr || err == dirNFErr) {
        error(fileopenerr);
        return -1;
    }
    if (err != noErr) {
        error(filewriteerr);
        return -1;
    }
    return 0;
}

void MySFGetFile(int16_t, const void*, int16_t typecount, const OSType* types, FileDialogReply* reply)
{
    querygetfile(reply, typecount, types);
    if (!reply->good)
        run_zmodem = 0; // the pending transfer does not start
}

void MySFPutFile(int16_t, const uint8_t* prompt, const uint8_t* name, FileDialogReply* reply)
{
    uint8_t local[64];
    // The copy has a length byte and room for 63 characters, so a longer name is cut; a null name
    // becomes an empty one.
    size_t n = name ? std::min<size_t>(name[0], 63) : 0;
    local[0] = uint8_t(n);
    if (n)
        std::memcpy(local + 1, name + 1, n);
    queryputfile(prompt, local, reply, fourcc("TEXT"));
    if (!reply->good)
        run_zmodem = 0;
}

// Saves the session's settings and returns 0, or -1 when the user cancels or the write fails. With
// ask at 0 it uses the place already known, but a session never saved has none and gets the file
// dialog anyway.
int32_t saveconfig(SessionRecord* s, OSType filetype, int ask)
{
    if (!s)
        return -1;
    const int16_t savevol = curvol;
    const int32_t savedir = curdir;
    DocumentPlace place = documentplace(s);
    if (ask || s->unsaved) {
        // The dialog for a session never saved starts in the sessions folder if one is set.
        // Cancelling puts the current folder back.
        if (s->unsaved && sessiondir) {
            curvol = sessionvol;
            curdir = sessiondir;
        }
        FileDialogReply reply;
        queryputfile(pstringentry(strpascal, 16), place.name, &reply, filetype);
        if (!reply.good) {
            curvol = savevol;
            curdir = savedir;
            return -1;
        }
        place.vol = reply.vref;
        place.dir = reply.parid;
        std::memcpy(place.name, reply.name, sizeof reply.name);
    }
    // Saved under another name or in another folder, the window takes the new name.
    const bool moved = std::memcmp(place.name, s->settings.docname,
                                   std::min<size_t>(size_t(place.name[0]) + 1, sizeof place.name)) != 0 ||
        place.vol != s->docvref || place.dir != s->docdirid;
    // The comparison for moved has to come before this call, while the session still has its old
    // name and place.
    if (saveconfigat(s, filetype, place, savevol, savedir) != 0)
        return -1;
    if (moved && s->termwindow)
        setwindowtitle(s, hptr(s->name));
    return 0;
}

// Hands these dialogs over as function pointers, so code that is given the table can report errors
// and ask for text or a new password without naming the functions.
const ConfigDialogs dialog_confcalls = {
    .errortold = error,
    .textasked = querytext,
    .newpasswordasked = querynewpassword,
};
