// The key-macro editor: one modeless dialog that edits key macros ('KEYX',
// 'KEYI') and the named macros of sessions and the settings file ('CONN',
// 'CLIK', 'MAC1', 'MAC3', 'MACM') as action text.  It follows the key
// session; Set stores the text whole or not at all.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "terminal/activate.h"
#include "textwin/textwin.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "platform/bytes.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/memory.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "terminal/buttonbar.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Edits one macro at a time in a single dialog, whose whole state is in ed. setkeymacro opens it
// or points it at a named macro; otherwise keymdfilter captures a key press that names the macro.
// Clicks, captured keys and menu picks all arrive as item numbers in setkeymacrosetitem, which
// loads through dokeydisplay and stores through storemacro. setkeymacroupdate makes the editor
// follow the key session, but holds still while unsaved text belongs to a live owner. After a
// macro is stored or removed, publish must refresh edited before the completion hook runs.
WindowPtr setmacrodp;
// When set, keys are captured as if the mouse button were held down. In an event's modifiers
// btnState is set while the button is up, so this means clearing that bit.
uint16_t altkeyset;

namespace {

// The editor shows and reads its text in 3270 form (a global setting).
uint32_t& usecommandfont = globalsettings.usecommandfont;

constexpr int16_t kEditorDialog = 11460, kIbmKeyItems = 11461, kAsciiItems = 11462;
constexpr int16_t kWindowPopupMenu = 512; // the sessions of the Window menu
// Items up to 17 belong to the editor itself, and the ones after them are appended to suit the key
// mode. Numbers from 1000 are not dialog items but signals sent by code, such as kKeyCaptured from
// keymdfilter and kMenuInserted from keymdmenupick.
enum : int16_t {
    kSet = 1,
    kCancel = 2,
    kPrompt = 3,
    kTitle = 4,
    kIbmForm = 5,
    kText = 6,
    kIgnoreCaps = 8,
    kDelete = 9,
    kRename = 10,
    kGlobal = 11,
    kList = 12,
    kHelp = 13,
    kModeLabel = 14,
    kSessions = 15,
    kNewButton = 16,
    kAltSet = 17,
    kEditorItems = 17,
    kFirstIbmKey = 19,
    kLastIbmKey = 93,
    kKeyCaptured = 1000,
    kMenuInserted = 1001,
    kNewNamed = 1111,
};
// The window's height without and with the 3270 key buttons.
constexpr int16_t kAsciiHeight = 318, kIbmHeight = 470;
// What a stored macro may hold: the encoded text of Set.
constexpr int32_t kMacroBytes = 10000;
constexpr ResType kKeyx = fourcc("KEYX"), kKeyi = fourcc("KEYI"), kMac1 = fourcc("MAC1"), kClik = fourcc("CLIK"),
                  kConn = fourcc("CONN");

// The state of the open editor, put back to these defaults when it opens and closes. The editor
// owns reshandle, its private copy of a named macro's resource, and must dispose of it before the
// record is reset. target belongs to the caller, and owner can be closed at any time, so ownerlive
// is asked before owner is used.
struct Editor {
    MacroEditedProc done = nullptr;
    void* target = nullptr;
    // Modifiers in the high word, then the key code, then the character. Command-A with the mouse
    // button up is 0x01800061: modifiers 0x0180, code 0, character 0x61.
    uint32_t keyword = 0;
    uint16_t keycode = 0, keymods = 0;
    // keymode means the next key press chooses the macro; editing means a macro is loaded and keys
    // are text; modified means that text has not been stored.
    uint16_t editing = 0, keymode = 0, modified = 0;
    uint32_t searchglobal = 1;
    uint16_t isnew = 0;
    // The place asked for. Without a live owner the global place is used whatever this says, so
    // code that picks a file or list tests both.
    uint32_t global = 0;
    int16_t resid = 0;
    ResType restype = 0; // 0: key macros
    Handle reshandle = nullptr;
    uint8_t title[256] = {0};
    SessionRecord* owner = nullptr;
    // Starts at 0, which matches neither list, so the first update always appends one.
    int16_t itemlist = 0; // the list appended after the editor's own items
    ModelessDialogRecord* record = nullptr;
};
Editor ed;

bool ownerlive()
{
    // invalidconn gives 0 for a session that still exists. It is asked each time because nothing
    // here is told when the owner closes.
    return ed.owner && invalidconn(ed.owner) == 0;
}

// What the callers' completion handlers read.
MacroEdited edited;

void publish(ModelessDialogRecord* r)
{
    // Takes a snapshot, so it has to run again whenever the handle, target or owner changes;
    // otherwise a hook would be given a handle already disposed of.
    edited = MacroEdited{ownerlive() ? ed.owner : nullptr, ed.resid, ed.reshandle, ed.target, ed.title};
    r->restype = ed.restype ? ed.restype : kKeyx; // non-zero: the event loop asks keymdfilter
}

TEHandle textfield()
{
    return setmacrodp ? getdialogitemte(setmacrodp, kText) : nullptr;
}

void setstatic(int16_t item, const std::string& text)
{
    uint8_t p[256];
    ctopstr(text.c_str(), p, sizeof p);
    setdialogitemtext(setmacrodp, item, p);
}

void setstatic(int16_t item, const uint8_t* p)
{
    setdialogitemtext(setmacrodp, item, p);
}

void enable(int16_t item, bool on)
{
    if (on)
        onditem(setmacrodp, item);
    else
        offditem(setmacrodp, item);
    setdialogitemenabled(setmacrodp, item, on);
}

// Only these two fonts let control characters stand as themselves; no session counts as no.
bool rawcontrols(const SessionRecord* s)
{
    return s && (s->settings.screenfont == uint16_t(quormonafont) || s->settings.screenfont == uint16_t(alafont));
}

// Actions as the editor's text: 3270 form with usecommandfont, control
// characters as themselves when the owner's font shows them.
std::string decode(const uint8_t* acts, int32_t count)
{
    // count is in actions, not bytes: 6 bytes make 3 actions. Decoding stops at the first action
    // that fails, and the text up to there is returned.
    std::string text;
    uint8_t buf[64];
    for (int32_t i = 0; i < count; i++) {
        int32_t n = actdecode(buf, buf + sizeof buf, Action{acts[2 * i], acts[2 * i + 1]}, int16_t(usecommandfont),
                              int16_t(rawcontrols(ed.owner)));
        if (n < 0)
            break;
        text.append(reinterpret_cast<const char*>(buf), size_t(n));
    }
    return text;
}

void showtext(const std::string& text)
{
    // Replaces the text and puts the caret at the start. ed.modified is left alone, so the callers
    // settle it.
    if (TEHandle te = textfield()) {
        tesettext(text.data(), int32_t(text.size()), te);
        tesetselect(0, 0, te);
        drawdialogitem(setmacrodp, kText);
    }
}

std::string currenttext()
{
    TEHandle te = textfield();
    return te ? tegettext(te) : std::string();
}

// Encodes the whole text; -1 after the error was shown (nothing is cut).
int32_t encode(const std::string& text, std::vector<uint8_t>* out)
{
    // The buffer is given its full size for the encoder and then cut to what was written. Empty
    // text is valid and gives no actions.
    out->assign(size_t(kMacroBytes), 0);
    if (text.empty()) {
        out->clear();
        return 0;
    }
    int32_t n = actencodewhole(setmacrodp, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                               out->data(), kMacroBytes, int16_t(usecommandfont));
    if (n < 0)
        return -1;
    // An action takes two bytes, so an odd count means the last one lacks its value; it is refused
    // rather than stored.
    if (n & 1) {
        stoperror(generalmessage(164));
        return -1;
    }
    out->resize(size_t(n));
    return n;
}

std::vector<KeyMacro>& listfor(bool global)
{
    // Uses the same rule as openmacrofile, so the list in memory and the file on disk are those of
    // one place. The session's list is gone once the owner closes.
    return global || !ownerlive() ? keyxheadglobal : ed.owner->macros.keymacros;
}

ResType newkeytype(bool global)
{
    // Asked only for a key that has no entry yet; storemacro keeps the type of an existing one.
    if (global || !ownerlive())
        return kKeyx;
    return ed.owner->ibm_keymode ? kKeyi : kKeyx;
}

// The low byte, the character, is left out of the comparison, so a key is known by its modifiers
// and key code: 0x01800061 and 0x01800041 are the same entry.
int32_t macroindex(const std::vector<KeyMacro>& list, uint32_t key)
{
    for (size_t i = 0; i < list.size(); i++)
        if ((list[i].key & ~uint32_t(0xFF)) == (key & ~uint32_t(0xFF)))
            return int32_t(i);
    return -1;
}

// A named macro of a session follows the editor to its new owner: the slot
// of a click, connect or close macro becomes that session's own; a button's
// control belonged to the old window, and the new bar is rebuilt instead.
void retarget(SessionRecord* to)
{
    // For 'CLIK', ID 1 is the click macro and other IDs the double-click macro; for 'CONN', 0 is
    // connect and 1 is close. Without a new session the target becomes null, so nothing is written
    // into the slot of a closed one. Other 'CONN' IDs keep their target.
    if (ed.restype == kClik || (ed.restype == kConn && (ed.resid == 0 || ed.resid == 1))) {
        Handle* slot = nullptr;
        if (to && ed.restype == kClik)
            slot = ed.resid == 1 ? &to->clickmacro : &to->dblclickmacro;
        else if (to)
            slot = ed.resid == 0 ? &to->connectmacro : &to->closemacro;
        ed.target = slot;
    } else if (ed.restype == kMac1) {
        ed.target = nullptr;
    }
}

void promptfor()
{
    int16_t n = 99;
    if (ed.restype == 0)
        n = 97;
    else if (ed.restype == kClik || ed.restype == kConn || ed.restype == fourcc("MACM"))
        n = 98;
    setstatic(kPrompt, prompttext(n));
}

void menustyled(bool on)
{
    menustyleall(on ? 9 : -9);
}

// The file of the macro made current: 0, or 1 when it is not available.
int32_t openmacrofile()
{
    // openisglobal is told only global or not, so the owner must be made the current session
    // first. This changes the context, which callers have to restore.
    if (ownerlive())
        getcontext(ed.owner);
    return openisglobal(int16_t(ed.global || !ownerlive()));
}

void closefile()
{
    // The place is worked out afresh, so ed.global and the owner must be the same as when the file
    // was opened.
    closeisglobal(int16_t(ed.global || !ownerlive()));
}

void message(int16_t n)
{
    error(generalmessage(n));
}

} // namespace

// Puts the buttons in step with ed, so it is called after every change of editing, modified or
// isnew. Set needs changed text, Delete a stored macro, and Rename a named macro. The
// alternate-key box is off while text is unsaved, because it switches to another key's macro.
void updatemacrobuttons(ModelessDialogRecord* r)
{
    (void)r;
    if (!setmacrodp)
        return;
    const bool keymacro = ed.restype == 0;
    enable(kGlobal, keydp && invalidconn(keydp) == 0);
    enable(kCancel, ed.editing);
    if (ed.editing) {
        enable(kRename, !keymacro);
        enable(kIgnoreCaps, keymacro);
        enable(kDelete, !ed.isnew);
        enable(kNewButton, false);
        enable(kSet, ed.modified);
        enable(kAltSet, !ed.modified && keymacro);
    } else {
        for (int16_t i : {kSet, kCancel, kDelete, kRename})
            enable(i, false);
        for (int16_t i : {kIbmForm, kIgnoreCaps, kGlobal, kNewButton, kAltSet})
            enable(i, true);
    }
}

// Shows the state before a macro is loaded. A key macro gets an empty text and, if given, a prompt
// as its title; a named macro is filled in by dokeydisplay afterwards. The text field is made
// inactive until then.
void keyshowprep(ModelessDialogRecord* r, const uint8_t* prompt)
{
    SetCheck(setmacrodp, kGlobal, int16_t(ed.global != 0));
    updatemacrobuttons(r);
    if (ed.restype == 0) {
        showtext("");
        if (prompt)
            setstatic(kTitle, prompt);
    }
    setstatic(kPrompt, "");
    if (TEHandle te = textfield())
        tedeactivate(te);
}

// Loads the macro that ed names, by type and ID or by keyword, and begins editing. It drops any
// unsaved text without asking, so callers must deal with ed.modified first.
void dokeydisplay(ModelessDialogRecord* r)
{
    if (!setmacrodp)
        return;
    ed.modified = 0;
    SessionRecord* was = emdp;
    if (ed.restype != 0) {
        setstatic(kTitle, ed.title);
        disposehandle(ed.reshandle);
        ed.reshandle = nullptr;
        std::string text;
        // Taken as new until a usable resource is found, so a missing file, a missing resource and
        // one that is too short all show empty text.
        ed.isnew = 1;
        if (openmacrofile() == 0) {
            if (Handle h = get1resource(ed.restype, ed.resid)) {
                const size_t n = gethandlesize(h);
                // Four bytes come before the actions, as storemacro writes them: a resource of 10
                // bytes holds (10 - 4) / 2 = 3 actions. The handle is copied because the resource
                // itself is released below.
                if (n >= 4) {
                    text = decode(hptr(h) + 4, int32_t((n - 4) / 2));
                    ed.reshandle = handtohand(h);
                    ed.isnew = 0;
                }
                releaseresource(h);
            }
            closefile();
        }
        showtext(text);
    } else {
        setstatic(kTitle, keydescription(ed.keyword));
        // Goes in as the place asked for and comes back as the place where the macro was found.
        // ed.global and the box then follow it, so that Set and Delete act on the macro shown.
        int16_t foundglobal = int16_t(ed.global != 0);
        int32_t count = 0;
        const uint8_t* acts = keyxfind(ownerlive() ? ed.owner : nullptr, ed.keyword, &count, &foundglobal,
                                       int16_t(ed.searchglobal));
        if (acts) {
            ed.global = uint32_t(foundglobal);
            SetCheck(setmacrodp, kGlobal, foundglobal);
            showtext(decode(acts, count));
            ed.isnew = 0;
        } else {
            showtext("");
            ed.isnew = 1;
        }
    }
    if (invalidconn(was) == 0)
        getcontext(was);
    // Only the step into editing restyles the menus; loading another macro while editing must not
    // do it twice. The test has to come before the flag is set.
    if (!ed.editing)
        menustyled(true);
    ed.editing = 1;
    if (TEHandle te = textfield())
        teactivate(te);
    selectdialogitemtext(setmacrodp, kText, 0, 0);
    updatemacrobuttons(r);
    promptfor();
}

void setkeymacroupdate(ModelessDialogRecord* r)
{
    if (!setmacrodp)
        return;
    SessionRecord* key = keydp && invalidconn(keydp) == 0 ? keydp : nullptr;
    // Unsaved text with a live owner keeps that owner, even if another session is now the key
    // session. If the owner has closed, the text loses its modified mark and the editor moves on.
    if (!(ed.modified && ownerlive())) {
        if (ed.modified && !ownerlive())
            ed.modified = 0;
        if (key != ed.owner)
            retarget(key);
        ed.owner = key;
    }
    // The extra items follow the owner's key mode.
    const int16_t want = ownerlive() && ed.owner->ibm_keymode ? kIbmKeyItems : kAsciiItems;
    // The old extra items are cut off back to item 17 before the new ones are appended, so the
    // numbers of the 3270 keys stay the same however often the mode changes.
    if (ed.itemlist != want) {
        shortendialogitems(setmacrodp, kEditorItems);
        std::vector<DialogItemTemplate> items;
        if (Handle h = getresource(fourcc("DITL"), want)) {
            decodeditl(hptr(h), gethandlesize(h), &items);
            releaseresource(h);
        }
        appenddialogitems(setmacrodp, items);
        ed.itemlist = want;
        // Macros show in 3270 form for a session in 3270 key mode, as plain text
        // otherwise; the box changes it until the key mode changes again.
        usecommandfont = want == kIbmKeyItems && quorchicagofont > 0 ? 1 : 0;
        Rect b;
        getportbounds(getwindowport(setmacrodp), &b);
        sizewindow(setmacrodp, int16_t(b.right - b.left), want == kIbmKeyItems ? kIbmHeight : kAsciiHeight, true);
    }
    setstatic(kModeLabel, want == kIbmKeyItems ? "IBM" : "ASCII");
    Str255 wt;
    wt[0] = 0;
    // An edit-only session has its title on the text window, others on the terminal window.
    // Without an owner the title stays empty.
    if (ownerlive())
        getwindowtitle(ed.owner->kind == kConnEditOnly ? ed.owner->textwindow : ed.owner->termwindow, wt);
    Str255 mt;
    mt[0] = 0;
    if (menu[5])
        getmenuitemtext(menu[5], 5, mt);
    char title[600];
    // The lengths are given because Pascal strings have no closing zero. Two of them and a space
    // can reach 511 bytes, so the line below cuts the title to 255, the most a Pascal string
    // holds.
    std::snprintf(title, sizeof title, "%.*s %.*s", mt[0], reinterpret_cast<const char*>(mt + 1), wt[0],
                  reinterpret_cast<const char*>(wt + 1));
    title[255] = 0;
    setwtitle(setmacrodp, title);
    if (ControlHandle popup = getdialogitemcontrol(setmacrodp, kSessions))
        setcontrolvalue(popup, popupentryvalue(popup, wt));
    // A session chosen from the pop-up came forward: the editor goes back in front of it.
    if (mdpopupselect == setmacrodp) {
        mdpopupselect = nullptr;
        selectwindow(setmacrodp);
    }
    if (TEHandle te = textfield()) {
        // The 3270 form needs its own font, so it overrides the session's screen font.
        int16_t font = ownerlive() ? int16_t(ed.owner->settings.screenfont) : int16_t(0);
        if (usecommandfont)
            font = quorchicagofont;
        tesetstyle(font, 12, 0, te);
    }
    const bool keymacro = ed.restype == 0;
    // These two boxes concern key macros only and show clear for a named macro.
    SetCheck(setmacrodp, kIgnoreCaps, int16_t(keymacro && ownerlive() && ed.owner->settings.keymacrosignorecaps));
    SetCheck(setmacrodp, kAltSet, int16_t(keymacro && altkeyset));
    SetCheck(setmacrodp, kIbmForm, int16_t(usecommandfont != 0));
    // Without a session the macro can only be global; the session's own place
    // comes back with the next owner.  The box shows the place Set uses.
    SetCheck(setmacrodp, kGlobal, int16_t(ed.global || !ownerlive()));
    // With no unsaved text, the macro is shown again for the present owner. An unsaved owner shows
    // empty text unless the global place is chosen. The reload goes through setkeymacrosetitem,
    // which restores the current session afterwards.
    if (!ed.modified) {
        if (ownerlive() && ed.owner->unsaved && !ed.global) {
            showtext("");
            ed.isnew = 1;
        } else if (ed.restype != 0 || ed.keyword != 0) {
            if (ed.editing)
                setkeymacrosetitem(kKeyCaptured, r);
        }
    }
    updatemacrobuttons(r);
}

// The order matters: the menus are restored while ed.editing still tells whether they were
// changed, and the handle is disposed of before the reset forgets it. setmacrodp is cleared last,
// which lets setkeymacro make a new dialog.
void setkeymacrodispose(ModelessDialogRecord* r)
{
    if (ed.editing)
        menustyled(false);
    WindowPtr d = setmacrodp;
    disposehandle(ed.reshandle);
    ed = Editor{};
    mdialogclear(r);
    if (d)
        disposedialog(d);
    setmacrodp = nullptr;
}

// Opens the editor, or points the open one at another macro; null means the dialog could not be
// made. While text is unsaved, it beeps, comes forward and keeps its macro, and the new hook and
// target are not taken, though the record is still returned. A restype of 0 means key macros.
ModelessDialogRecord* setkeymacro(ResType restype, int16_t resid, const uint8_t* title, MacroEditedProc done,
                                  void* target, int16_t global)
{
    ModelessDialogRecord* r = setmacrodp ? mdialogfind(setmacrodp) : nullptr;
    if (!r) {
        WindowPtr d = getnewdialog(kEditorDialog, kInFront);
        if (!d)
            return nullptr;
        setmacrodp = d;
        r = mdialogadd(&setmacrodp, setkeymacroupdate, setkeymacrosetitem, setkeymacrodispose);
        if (!r) {
            disposedialog(d);
            setmacrodp = nullptr;
            return nullptr;
        }
        ed = Editor{};
        ed.record = r;
        if (ControlHandle popup = getdialogitemcontrol(d, kSessions)) {
            setcontrolmenu(popup, kWindowPopupMenu);
            setcontrolmaximum(popup, 256);
        }
        // Menu picks made in front of the editor become macro text.
        setwindowmenubar(d, true);
        // The first owner is the live key session; without one the editor starts in the global
        // place. Key mode is on, so the first key press picks a macro.
        ed.owner = keydp && invalidconn(keydp) == 0 ? keydp : nullptr;
        ed.keymode = 1;
        ed.global = ed.owner ? 0 : 1;
    }
    if (ed.modified) {
        sysbeep(5);
    } else {
        // The flag is cleared just below and dokeydisplay restyles the menus when it sees it
        // clear, so the earlier styling is undone first.
        if (ed.editing && restype != 0)
            menustyled(false);
        ed.restype = restype;
        ed.resid = resid;
        ed.done = done;
        ed.target = target;
        ed.title[0] = 0;
        // Copies the length byte and the text, at most 256 bytes, which is just what ed.title
        // holds.
        if (title)
            std::memcpy(ed.title, title, size_t(title[0]) + 1);
        if (restype != 0) {
            ed.editing = 0;
            ed.keymode = 0;
        }
        ed.searchglobal = 1;
        ed.global = uint32_t(global || !ed.owner);
        SetCheck(setmacrodp, kGlobal, int16_t(ed.global != 0));
        enable(kGlobal, !global);
        publish(r);
        keyshowprep(r, nullptr);
        setkeymacroupdate(r);
        if (restype != 0)
            dokeydisplay(r);
    }
    selectwindow(setmacrodp);
    // Done a second time because dokeydisplay may have replaced the handle published above.
    publish(r);
    return r;
}

// Opens an edit-only session to hold the listing of the macros of s. The new session becomes the
// current one and is left so; setkeymacrosetitem restores the earlier one.
void macrowindow(const uint8_t* title, SessionRecord* s, int16_t)
{
    if (invalidconn(s) || !title)
        return;
    char name[300];
    std::snprintf(name, sizeof name, "%.*s macros", int(title[0]), reinterpret_cast<const char*>(title + 1));
    SessionRecord* was = emdp;
    if (newconn(name, nullptr, kConnEditOnly) < 0) {
        error(generalmessage(253));
        return;
    }
    SessionRecord* listing = emdp;
    // If the current session did not change, there is no new window, and the listing would go into
    // the wrong one.
    if (listing == was || invalidconn(listing)) {
        error(generalmessage(253));
        return;
    }
    keyxappend(s);
}

namespace {

// Stores the editor's text: 0, or -1 when nothing was stored.
int32_t storemacro(ModelessDialogRecord* r)
{
    if (!ed.editing) {
        message(167);
        return -1;
    }
    // Encoding comes before the file is opened or anything is removed, so text with an error
    // leaves the stored macro as it was.
    std::vector<uint8_t> acts;
    if (encode(currenttext(), &acts) < 0)
        return -1; // the text stays as it is, the fault selected
    if (openmacrofile() != 0)
        return -1;
    int32_t result = 0;
    if (ed.restype != 0) {
        if (Handle old = get1resource(ed.restype, ed.resid)) {
            // A removed resource no longer belongs to the file, so its handle must be disposed of
            // here. The old one goes first, leaving one resource with this type and ID.
            removeresource(old);
            disposehandle(old);
            if (reserror() != noErr)
                message(174);
        }
        // Four zero bytes lead the block, the same four dokeydisplay skips. Two actions therefore
        // make a resource of 8 bytes.
        std::string block(4, '\0');
        block.append(reinterpret_cast<const char*>(acts.data()), acts.size());
        Handle h = newhandlefrom(block.data(), block.size());
        if (!h) {
            message(173);
            closefile();
            return -1;
        }
        addresource(h, ed.restype, ed.resid, ed.title);
        updateresfile(curresfile());
        if (reserror() != noErr) {
            message(173);
            result = -1;
        }
        // Detaching after the write keeps the handle alive when the file closes; it then becomes
        // the editor's copy in place of the old one.
        detachresource(h);
        disposehandle(ed.reshandle);
        ed.reshandle = h;
        ed.isnew = 0;
        // With no hook to do it, the session's slot is updated here. It gets a copy of its own,
        // because the editor will dispose of reshandle.
        if (!ed.done && ed.target && (ed.restype == kClik || ed.restype == kConn)) {
            Handle* slot = static_cast<Handle*>(ed.target);
            disposehandle(*slot);
            *slot = handtohand(h);
        }
    } else {
        const bool global = ed.global || !ownerlive();
        std::vector<KeyMacro>& list = listfor(global);
        const std::string name = keydescription(ed.keyword);
        uint8_t pname[256];
        ctopstr(name.c_str(), pname, sizeof pname);
        int32_t at = macroindex(list, ed.keyword);
        // An entry keeps the type it was stored with, so the old resource is found by type and
        // name below and replaced, even if the session's key mode has changed since.
        ResType type = at >= 0 ? list[size_t(at)].type : newkeytype(global);
        if (at < 0) {
            list.insert(list.begin(), KeyMacro{ed.keyword, type, {}});
            at = 0;
        }
        list[size_t(at)].actions = acts;
        std::string block;
        // Here the first four bytes are the keyword, which tells the key when the resource is read
        // without its name.
        bw_u32(block, ed.keyword);
        block.append(reinterpret_cast<const char*>(acts.data()), acts.size());
        if (Handle old = get1namedresource(type, pname)) {
            removeresource(old);
            disposehandle(old);
        }
        Handle h = newhandlefrom(block.data(), block.size());
        if (h) {
            addresource(h, type, unique1id(type), pname);
            updateresfile(curresfile());
            if (reserror() != noErr) {
                message(165);
                result = -1;
            }
            // The list already holds the actions, so unlike a named macro's handle this one is not
            // kept.
            detachresource(h);
            disposehandle(h);
        } else {
            message(165);
            result = -1;
        }
        ed.isnew = 0;
    }
    // The hook must see the new handle, so publish comes first. The hook runs while the macro file
    // is still open and may change edited.target, which is taken back.
    publish(r);
    if (ed.done) {
        ed.done(&edited);
        ed.target = edited.target; // a rebuilt bar gives the button anew
    }
    closefile();
    ed.modified = 0;
    updatemacrobuttons(r);
    return result;
}

// Drops the text and goes back to waiting for a key, without closing the dialog. The menus are
// restored before the flag that records their state is cleared.
void cancel(ModelessDialogRecord* r)
{
    ed.restype = 0;
    ed.title[0] = 0;
    // Back to key macros: the caller's hook and target were those of the named
    // macro (a button, a label, a session's slot) and must not see a key's macro.
    ed.done = nullptr;
    ed.target = nullptr;
    if (ed.editing)
        menustyled(false);
    ed.editing = ed.modified = 0;
    ed.keymode = 1;
    ed.searchglobal = 1;
    ed.global = uint32_t(!(keydp && invalidconn(keydp) == 0));
    publish(r);
    const uint8_t* prompt = nullptr;
    Str255 p;
    ctopstr(prompttext(97), p, sizeof p);
    prompt = p;
    keyshowprep(r, prompt);
    // The boxes of key macros show their state again (a named macro showed them clear).
    SetCheck(setmacrodp, kIgnoreCaps, int16_t(ownerlive() && ed.owner->settings.keymacrosignorecaps));
    SetCheck(setmacrodp, kAltSet, int16_t(altkeyset != 0));
    // A change of key session may have been held off while text was unsaved; now the editor can
    // catch up.
    if (ed.owner != keydp)
        setkeymacroupdate(r);
}

void removemacro(ModelessDialogRecord* r)
{
    if (ed.restype != 0) {
        // No handle means nothing is stored for this name, so only the text is cleared.
        if (ed.reshandle && openmacrofile() == 0) {
            if (Handle h = get1resource(ed.restype, ed.resid)) {
                removeresource(h);
                disposehandle(h);
                updateresfile(curresfile());
                if (reserror() != noErr)
                    message(174);
            }
            closefile();
            disposehandle(ed.reshandle);
            ed.reshandle = nullptr;
            publish(r);
            if (ed.done)
                ed.done(&edited);
        }
        ed.isnew = 1;
        showtext("");
    } else {
        if (!ed.editing) {
            message(167);
            return;
        }
        const bool global = ed.global || !ownerlive();
        // A key without an entry gives -1, which is reported by a message; the steps after it
        // still run.
        int32_t at = macroindex(listfor(global), ed.keyword);
        SessionRecord* was = emdp;
        if (ownerlive())
            getcontext(ed.owner);
        if (at < 0 || keyxkill(at, int16_t(global)) != 0)
            message(166);
        if (invalidconn(was) == 0)
            getcontext(was);
        publish(r);
        // The other place may still hold a macro for the key: it shows.
        const bool otherglobal = !global;
        // Deleting the session's macro can bring out a global one for the same key, or the
        // reverse. That one is loaded at once, with a beep to show that the text on view is
        // another macro. The session's place counts only while the owner lives.
        if (macroindex(listfor(otherglobal), ed.keyword) >= 0 && (otherglobal || ownerlive())) {
            ed.global = uint32_t(otherglobal);
            ed.searchglobal = 1;
            dokeydisplay(r);
            sysbeep(5);
        } else {
            showtext("");
            ed.isnew = 1;
        }
        if (ed.done)
            ed.done(&edited);
    }
    ed.modified = 0;
    updatemacrobuttons(r);
}

// Asks for a title; true when the user gave one.
bool asktitle()
{
    // The buffer goes in with the present title and comes back with the answer. ed.title changes
    // at once, but the resource gets the new name only when storemacro runs, as Rename does next.
    char answer[256] = {0};
    const int16_t n = ed.restype == kMac1 ? 153 : 152;
    std::snprintf(answer, sizeof answer, "%.*s", ed.title[0], reinterpret_cast<const char*>(ed.title + 1));
    if (querytext(generalmessage(n), answer, setmacrodp, 0) != 0)
        return false;
    ctopstr(answer, ed.title, sizeof ed.title);
    setstatic(kTitle, ed.title);
    return true;
}

void toggleform()
{
    const std::string text = currenttext();
    std::vector<uint8_t> acts;
    // The 3270 form cannot be turned on without its font, so the box is cleared again.
    if (!usecommandfont && quorchicagofont <= 0) {
        message(10);
        SetCheck(setmacrodp, kIbmForm, 0);
        return;
    }
    // The text must be encoded under the old form before the flag flips, since encode and decode
    // both read the flag. Text that cannot be encoded stays in its old form.
    if (encode(text, &acts) < 0)
        return;
    usecommandfont = usecommandfont ? 0 : 1;
    SetCheck(setmacrodp, kIbmForm, int16_t(usecommandfont));
    showtext(decode(acts.data(), int32_t(acts.size() / 2)));
}

} // namespace

// Handles clicks and the signals from 1000 up alike. The owner is made current for the length of
// the call, and the earlier session is restored at the end if it still exists.
void setkeymacrosetitem(int16_t item, ModelessDialogRecord* r)
{
    if (!setmacrodp || !r)
        return;
    // A click with Control held asks for help on the item. Set, the text and the signals are left
    // out, as Control may be held there for the macro's own sake, for instance while a key is
    // captured.
    if ((myEvent.modifiers & controlKey) && item != kSet && item != kText && item != kKeyCaptured &&
        item < kKeyCaptured) {
        mdgethelp(pstringentry(strpascal, 73), setmacrodp, item);
        return;
    }
    SessionRecord* was = emdp;
    if (ownerlive())
        getcontext(ed.owner);
    switch (item) {
    case kSet:
        storemacro(r);
        break;
    case kCancel:
        cancel(r);
        break;
    case kIbmForm:
        toggleform();
        break;
    case kIgnoreCaps:
        if (ownerlive()) {
            ed.owner->settings.keymacrosignorecaps = uint16_t(!ed.owner->settings.keymacrosignorecaps);
            SetCheck(setmacrodp, kIgnoreCaps, int16_t(ed.owner->settings.keymacrosignorecaps));
            setconfchanged(ed.owner, 1);
            if (ed.editing && !ed.modified)
                dokeydisplay(r);
        }
        break;
    case kDelete:
        removemacro(r);
        break;
    case kRename:
        // A new title alone counts as a change, and the text is stored with it straight away.
        if (ed.restype != 0 && asktitle()) {
            ed.modified = 1;
            storemacro(r);
        }
        break;
    case kGlobal:
        // Any answer but 1 leaves the text unstored, and the reload below then drops it.
        if (ed.modified && queryok(generalmessage(196), setmacrodp) == 1)
            storemacro(r);
        ed.global = uint32_t(!ed.global);
        // Turning the box off also stops the lookup from asking for the global place, so the
        // session's own place is shown even if it has no macro for the key.
        ed.searchglobal = ed.global;
        SetCheck(setmacrodp, kGlobal, int16_t(ed.global != 0));
        if (ed.editing)
            dokeydisplay(r);
        break;
    case kList:
        // Cancel comes first, so unsaved text is dropped and the editor waits for a key again.
        cancel(r);
        if (ownerlive()) {
            Str255 wt;
            getwindowtitle(ed.owner->kind == kConnEditOnly ? ed.owner->textwindow : ed.owner->termwindow, wt);
            macrowindow(wt, ed.owner, int16_t(usecommandfont));
        }
        break;
    case kHelp:
        mdgethelp(pstringentry(strpascal, 73), setmacrodp, 0);
        break;
    case kSessions: {
        ControlHandle popup = getdialogitemcontrol(setmacrodp, kSessions);
        if (!popup)
            break;
        if (ed.modified) {
            error("You have modified a macro... you need to Set or Cancel your modifications before you can "
                  "switch sessions");
            setkeymacroupdate(r); // the pop-up shows the owner again
            break;
        }
        // The chosen session comes forward; its activation re-targets the editor.
        windpopupselectwindow(setmacrodp, int16_t(getcontrolvalue(popup)), myEvent.modifiers);
        break;
    }
    case kNewButton:
        if (ownerlive()) {
            getcontext(ed.owner);
            addmacrobutton();
        }
        break;
    case kAltSet:
        altkeyset = uint16_t(!altkeyset);
        SetCheck(setmacrodp, kAltSet, int16_t(altkeyset));
        if (ed.editing && !ed.modified && ed.restype == 0) {
            ed.keyword = altkeyset ? (ed.keyword & ~uint32_t(btnState) << 16) : (ed.keyword | uint32_t(btnState) << 16);
            dokeydisplay(r);
        }
        break;
    case kKeyCaptured:
        dokeydisplay(r);
        break;
    case kMenuInserted:
    case kText:
        if (ed.editing) {
            ed.modified = 1;
            updatemacrobuttons(r);
        }
        break;
    case kNewNamed:
        asktitle();
        break;
    default:
        // These numbers mean 3270 keys only while that item list is appended, hence the test of
        // ed.itemlist.
        if (item >= kFirstIbmKey && item <= kLastIbmKey && ed.editing && ed.itemlist == kIbmKeyItems) {
            ibmacts(setmacrodp, item, int16_t(usecommandfont));
            ed.modified = 1;
            updatemacrobuttons(r);
        }
        break;
    }
    if (invalidconn(was) == 0)
        getcontext(was);
}

void keymdinserttext(WindowPtr dialog, const uint8_t* text, size_t length)
{
    // Text for another dialog is ignored. ed.modified is not set here; the caller must do it, as
    // the 3270 key case does after ibmacts.
    if (!dialog || dialog != setmacrodp || !text)
        return;
    TEHandle te = textfield();
    if (!te)
        return;
    teinsert(text, int32_t(length), te);
    drawdialogitem(setmacrodp, kText);
}

// The result tells whether the pick was taken: 0 lets the command run as usual, 1 means the editor
// used it up. Only a frontmost editor with a macro loaded takes picks.
int32_t keymdmenupick(int32_t command, uint16_t modifiers)
{
    ModelessDialogRecord* r = setmacrodp ? mdialogfind(setmacrodp) : nullptr;
    TEHandle te = textfield();
    if (!r || !ed.editing || !te || frontwindow() != setmacrodp)
        return 0;
    const int16_t id = int16_t(command >> 16);
    int16_t code = int16_t(command & 0xFFFF);
    if (id < 128 || id >= 128 + kMenuCount || code <= 0 || code > 63)
        return 1; // nothing a macro can name: not carried out either
    const bool shift = (modifiers & shiftKey) != 0, option = (modifiers & optionKey) != 0;
    // The reverse of menuaction's unpacking: item 5 becomes 69 with Shift, 133 with Option and 165
    // with both. This packing is why items above 63 are turned away above.
    code = int16_t(code + (shift && option ? 160 : shift ? 64 : option ? 128 : 0));
    const int16_t index = int16_t(id - 128);
    uint8_t form[2 * 258];
    int32_t n = menu2macro(index, code, form, int32_t(sizeof form), int16_t((modifiers & controlKey) != 0));
    // Without a special form the pick is written as a plain action, the menu index as class and
    // the packed item as value.
    if (n <= 0) {
        form[0] = uint8_t(index);
        form[1] = uint8_t(code);
        n = 2;
    }
    const std::string text = decode(form, n / 2);
    dialogcut(setmacrodp);
    teinsert(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), te);
    drawdialogitem(setmacrodp, kText);
    setkeymacrosetitem(kMenuInserted, r);
    return 1;
}

// Returns 1 when the event was used up. item then names what setkeymacrosetitem should be told, or
// stays 0 when there is nothing to tell, as after Select All, Copy or an arrow key.
int32_t keymdfilter(ModelessDialogRecord* r, EventRecord* ev, int16_t* item)
{
    *item = 0;
    if (!setmacrodp || !r || *r->dialog != setmacrodp)
        return 0;
    switch (ev->what) {
    case activateEvt: {
        if (ev->window != setmacrodp)
            return 0;
        // The owner may have closed while another window was in front, so the editor looks for a
        // new one before it shows its state.
        if (!ownerlive()) {
            ed.owner = nullptr;
            setkeymacroupdate(r);
        }
        const bool on = (ev->modifiers & activeFlag) != 0;
        TEHandle te = textfield();
        if (on) {
            updatemacrobuttons(r);
            if (ed.editing) {
                menustyled(true);
                if (te)
                    teactivate(te);
            }
        } else {
            if (te)
                tedeactivate(te);
            if (ed.editing)
                menustyled(false);
        }
        return 0;
    }
    case keyDown:
    case autoKey: {
        if (frontwindow() != setmacrodp)
            return 0;
        uint16_t mods = ev->modifiers;
        // The bit is made to follow the real button or the alternate-key box, whatever the event
        // said, so one key press always gives the same keyword.
        if (stilldown() || altkeyset)
            mods = uint16_t(mods & ~btnState);
        else
            mods = uint16_t(mods | btnState);
        const uint8_t c = uint8_t(ev->message & charCodeMask);
        const uint16_t code = uint16_t((ev->message & keyCodeMask) >> 8);
        if (ed.keymode) {
            // Caps Lock is taken out before the keyword is built, so the macro is stored under the
            // same key with it on or off.
            if (ownerlive() && ed.owner->settings.keymacrosignorecaps)
                mods = uint16_t(mods & ~alphaLock);
            ed.keycode = code;
            ed.keymods = mods;
            ed.keyword = (uint32_t(mods) << 16) | (uint32_t(code) << 8) | c;
            // One key is captured; the following ones are shortcuts or text.
            ed.keymode = 0;
            ed.searchglobal = 1;
            ed.global = uint32_t(!ownerlive());
            *item = kKeyCaptured;
            return 1;
        }
        if (mods & cmdKey) {
            // Setting bit 0x20 makes 'A' (0x41) and 'a' (0x61) alike; '.' (0x2E) has it already.
            switch (c | 0x20) {
            case '.':
                *item = kCancel;
                return 1;
            case 'a':
                dialogselectall(setmacrodp);
                return 1;
            case 'c':
                dialogcopy(setmacrodp);
                return 1;
            case 'v':
                dialogpaste(setmacrodp);
                *item = kText;
                return 1;
            case 'x':
                dialogcut(setmacrodp);
                *item = kText;
                return 1;
            case 'w':
                mdialogdispose(r);
                return 1;
            default:
                sysbeep(5);
                return 1;
            }
        }
        if (!ed.editing) {
            message(167);
            return 1;
        }
        TEHandle te = textfield();
        if (!te)
            return 1;
        // Backspace (8), Return (13) and the arrows (28 to 31) go on to the text field as editing
        // keys. Other control characters are macro text: a Tab becomes a backslash and three
        // characters, or the single byte 9 when the form or the font allows it.
        if (c < 32 && c != 13 && !(c >= 28 && c <= 31) && c != 8) {
            if (ownerlive() && ed.owner->ibm3270mode) {
                sysbeep(5);
                error("Control characters are not valid IBM 3270 characters");
                return 1;
            }
            uint8_t text[4];
            int32_t n = 1;
            if (usecommandfont || rawcontrols(ed.owner)) {
                text[0] = c;
            } else {
                text[0] = '\\';
                dectrans(text + 1, c);
                n = 4;
            }
            teinsert(text, n, te);
            drawdialogitem(setmacrodp, kText);
            *item = kText;
            return 1;
        }
        if (!tekey(c, te))
            sysbeep(5);
        drawdialogitem(setmacrodp, kText);
        // Moving the caret does not change the text, so arrow keys must not mark the macro as
        // modified.
        if (!(c >= 28 && c <= 31))
            *item = kText;
        return 1;
    }
    default:
        return 0;
    }
}
