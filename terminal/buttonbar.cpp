// The macro-button bar: up to 256 push buttons above the text, each running
// its macro or, without one, sending a default key.  Titles and macros come
// from 'MAC1' resources of the session's document or the settings file, or
// from the host (DECUDK); the buttons from the bundle's 'CNTL' templates.
#include "terminal/buttonbar.h"

#include "config/above.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "core/connect.h"
#include "core/menustate.h"
#include "core/eventstate.h"
#include "terminal/match.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/controls.h"
#include "platform/events.h"
#include "platform/resources.h"
#include "terminal/chrome.h"
#include "terminal/ibmscreen.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"

#include <cstring>
#include <string>

// Push buttons are built from resource templates into numbered slots, laid out in rows, and clicks
// on them are turned into macros or key actions. A slot number ties everything together: it
// indexes the controls and macros, is the id of the macro resource, and is kept in each control as
// its reference. A rebuild disposes the old controls first, then creates new ones from slot 0
// without gaps, so several loops stop at the first null control. The session's key state holds
// titles and macros, and those set by the host survive a rebuild. Code that calls session-less
// routines makes its session current first and afterwards restores the previous one if it is still
// live.
int32_t keyaction(uint8_t cls, uint8_t value)
{
    return term_actions.actionmade({.s = keydp ? keydp : emdp, .a = {cls, value}});
}

namespace {

constexpr ResType kCntl = fourcc("CNTL");
constexpr ResType kMac1 = fourcc("MAC1");
// Slot 4 has two roles: it sends XON in character sessions and is the Insert button in 3270 key
// mode.
constexpr int16_t kXoffSlot = 3, kXonSlot = 4, kInsertSlot = 4;
constexpr int16_t kButtonHeight = 20;
constexpr int16_t kControlFontSize = 12; // the control font draws the buttons at this size
const char kHostSet[] = "This button has been set by the host";

// Copies up to the first NUL or the end of the handle, whichever comes first, so text without a
// terminator is still read within bounds. A null handle gives an empty string.
std::string texthandle(Handle h)
{
    if (!h)
        return std::string();
    const char* p = reinterpret_cast<const char*>(hptr(h));
    return std::string(p, strnlen(p, gethandlesize(h)));
}

// The default title of a template (its Pascal string after the fixed fields), "" when it has none.
bool templatetitle(int16_t id, std::string* title)
{
    // A missing template returns false, which is how controlinit learns that the row of buttons
    // has ended; a template without a title still returns true.
    Handle t = getresource(kCntl, id);
    if (!t)
        return false;
    // The 22 bytes skipped are an 8-byte rectangle, five 2-byte fields and a 4-byte reference. The
    // reader works inside the resource's own memory, so the title is copied out before the
    // release.
    ByteReader r = br_make(hptr(t), gethandlesize(t));
    br_skip(r, 22); // bounds, value, visible, maximum, minimum, kind, reference
    *title = br_ok(r) ? br_pstring(r) : std::string();
    releaseresource(t);
    return true;
}

void alert(const char* text)
{
    // The text is copied with its terminator because errortold is handed a writable pointer.
    std::vector<char> buf(text, text + std::strlen(text) + 1);
    conf_dialogs.errortold(buf.data());
}

// Makes the same choice as keyaction, so a click and the key it sends concern one session.
SessionRecord* keysession()
{
    return keydp ? keydp : emdp;
}

void invalidatebar(SessionRecord* s)
{
    // Only marks the area for a later redraw. The session must not be null here; callers test it
    // first.
    if (s->termwindow && barshown(s))
        invalrect(s->termwindow, &s->term.win.barrect);
}

// The title shown on a slot's button.
std::string titleof(ControlHandle c)
{
    // A length byte and up to 255 characters fit in the 256 bytes.
    uint8_t t[256];
    getcontroltitle(c, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// A button's default key, by its slot.
void defaultkey(SessionRecord* s, int16_t slot)
{
    ControlHandle* c = s->term.bar.controls;
    if (s->ibm_keymode) {
        // PF keys are the numbers 1-3; the characters '1'-'3' would be PA1-PA3.
        static const Action keys[11] = {{'P', 'E'}, {'P', 1},   {'P', 2},   {'P', 'C'}, {'A', 'I'}, {0, 0},
                                        {'M', '0'}, {'A', 'X'}, {'A', 'E'}, {'P', 3},   {'A', 'D'}};
        // Slot 5 has a blank table entry because it is sent on its own, to the current session and
        // with the ahead flag. Slots past 10 have no default key and send nothing.
        if (slot == 5)
            term_actions.actionmade({.s = emdp, .a = {'A', 'R'}, .ahead = true});
        else if (slot <= 10)
            keyaction(keys[slot].cls, keys[slot].value);
        return;
    }
    // Indexed by slot: 0 sends a carriage return, 2 an escape, 3 XOFF and 4 XON. The zeros at 6, 9
    // and 10 are never sent, since the switch handles those slots itself.
    static const uint8_t bytes[11] = {13, 10, 27, 19, 17, 127, 0, 3, 21, 0, 0};
    switch (slot) {
    case 6:
        if (emdp && emdp->transport.sendbreak)
            emdp->transport.sendbreak(); // the host gets a Break, as its connection sends one
        break;
    case 9:
    case 10:
        // These two slots send a three-byte sequence, one action per byte, so the order matters:
        // slot 9 gives ESC O w and slot 10 gives ESC O y.
        keyaction(' ', 27);
        keyaction(' ', 'O');
        keyaction(' ', slot == 9 ? 'w' : 'y');
        break;
    default:
        if (slot <= 10)
            keyaction(' ', bytes[slot]);
        break;
    }
    // The XOFF button stays highlighted after its press as a sign that output was stopped.
    // Pressing XON clears the highlight on the XOFF button, not on its own.
    if (slot == kXoffSlot && c[kXoffSlot])
        hilitecontrol(c[kXoffSlot], kControlButtonPart);
    else if (slot == kXonSlot && c[kXoffSlot])
        hilitecontrol(c[kXoffSlot], 0);
}

// Bracket of every bar drawing: the window's port, the chrome clip narrowed to the bar.
struct BarDraw {
    GrafPtr was;
    int16_t font[3];
    explicit BarDraw(SessionRecord* s)
    {
        // The window's port must be current before the clip and font are saved, as both belong to
        // the port. The session must have a terminal window.
        getport(&was);
        setport(getwindowport(s->termwindow));
        saveclip();
        savefont(font);
        cliprect(&s->term.win.barrect);
    }
    ~BarDraw()
    {
        // Undone in reverse, with the old port last, so that font and clip go back to the window
        // they were taken from.
        restorefont(font);
        restoreclip();
        setport(was);
    }
};

} // namespace

bool hostmacro(Handle h)
{
    // The size is checked before the header is read, so a null or too short handle simply counts
    // as not the host's.
    return h && gethandlesize(h) >= kActionMacroHeaderSize && be_get32(hptr(h)) == kHostMacroHeader;
}

std::string resourcename(Handle h)
{
    int16_t id;
    ResType type;
    // Starts zeroed, so the name is empty if getresinfo fills nothing in.
    uint8_t pname[256] = {0};
    getresinfo(h, &id, &type, pname);
    return std::string(reinterpret_cast<const char*>(pname + 1), pname[0]);
}

bool barshown(const SessionRecord* s)
{
    return s && s->termwindow && s->settings.drawtopbuttons;
}

int16_t barheight(const SessionRecord* s)
{
    return int16_t(s->term.win.barrect.bottom - s->term.win.barrect.top);
}

// Expects the slots to hold no controls, because it overwrites them without disposing; callers run
// killcontrols first. The macros come from the current resource file, so that must be the right
// one at the time of the call. Without a window only the labels are loaded.
void controlinit(SessionRecord* s, int16_t first)
{
    if (!s || first == 0)
        return;
    if (!s->termwindow) {
        loadlabels(s);
        return;
    }
    KeyOutputState& k = s->term.keys;
    ButtonBar& bar = s->term.bar;
    TermWindow& w = s->term.win;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->termwindow));
    const int16_t font = gettextfont(), size = gettextsize();
    // The buttons are measured and drawn in the session's control font.
    const int16_t controlfont = int16_t(s->settings.statusfont);
    textfont(controlfont);
    textsize(kControlFontSize);
    // One row is 6 pixels of space, a 20-pixel button and 6 more, making 32. A second row starts
    // 26 lower and brings the height to 58.
    int16_t rowtop = int16_t(w.barrect.top + 6), right = w.barrect.left, height = kBarHeight;
    for (int i = 0; i < kHostKeySlots; i++) {
        std::string title;
        const bool hosttitle = k.buttontitles[i] != nullptr;
        // A slot titled by the host borrows the first character template, so it needs no template
        // of its own. Other slots count up from first: slot 5 of a character session uses 133.
        const int16_t id = hosttitle ? kCharacterButtons : int16_t(first + i);
        // The character set stops where the 3270 templates begin.
        if (!hosttitle && first == kCharacterButtons && id >= kIbmButtons)
            break;
        if (!templatetitle(id, &title))
            break;
        if (hosttitle) {
            title = texthandle(k.buttontitles[i]);
        } else if (Handle m = get1resource(kMac1, int16_t(i))) {
            // A macro set by the host is not replaced by the one in the file, though the title
            // still comes from the resource's name. The slot gets its own copy, which stays valid
            // once the resource is released.
            if (!hostmacro(k.buttonmacros[i])) {
                disposehandle(k.buttonmacros[i]);
                k.buttonmacros[i] = handtohand(m);
            }
            title = resourcename(m);
            releaseresource(m);
        }
        // An untitled slot still gets a control, with an empty rectangle. This keeps the slots
        // free of gaps and gives addmacrobutton something to find.
        Rect bounds = {0, 0, 0, 0};
        if (!title.empty()) {
            // Measured up to 255 bytes, the most a control title can hold. With the bar's left
            // edge at 0 and titles 40 wide, the first button runs from 8 to 64 and the second from
            // 72 to 128.
            const int16_t tw = textwidth(title.data(), 0, int16_t(std::min<size_t>(title.size(), 255)));
            int16_t left = int16_t(right + 8), r = int16_t(left + tw + 16);
            if (r > w.barrect.right - 8) {
                height = int16_t(height + kBarRowHeight);
                rowtop = int16_t(rowtop + kBarRowHeight);
                left = int16_t(w.barrect.left + 8);
                r = int16_t(tw + 24);
            }
            bounds = Rect{rowtop, left, int16_t(rowtop + kButtonHeight), r};
            right = r;
        }
        // Created invisible, to be shown by drawq1controls. The reference i is what a click reads
        // back as its slot.
        ControlHandle c = newcontrol(s->termwindow, &bounds, false, 0, 0, 0, kControlPushButtonProc, i);
        if (!c)
            break;
        uint8_t ptitle[256];
        ctopstr(title.c_str(), ptitle, sizeof ptitle);
        setcontroltitle(c, ptitle);
        setcontroltextfont(c, controlfont, kControlFontSize);
        bar.controls[i] = c;
    }
    textfont(font);
    textsize(size);
    setport(was);
    // A changed number of rows moves the text below, so the screen is sized again and the whole
    // window redrawn. The sizing calls take no session, hence the switch to s and back.
    if (height != barheight(s)) {
        w.barrect.bottom = int16_t(w.barrect.top + height);
        SessionRecord* prev = emdp;
        getcontext(s);
        setwindshiftv();
        setscreensize(int16_t(w.fontsize), 0, 0, 0);
        Rect all;
        getportbounds(getwindowport(s->termwindow), &all);
        pushport(getwindowport(s->termwindow));
        qd_eraserect(&all);
        popport();
        invalrect(s->termwindow, &all);
        if (invalidconn(prev) == 0)
            getcontext(prev);
    }
    // Runs while the same resource file is still current, as the labels are read from it too.
    loadlabels(s);
    invalidatebar(s);
}

void killcontrols(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    KeyOutputState& k = s->term.keys;
    ButtonBar& bar = s->term.bar;
    for (int i = 0; i < kHostKeySlots; i++) {
        if (!bar.controls[i])
            continue;
        disposecontrol(bar.controls[i]);
        bar.controls[i] = nullptr;
        // Either a host title or a host macro keeps the slot's macro. Anything else is disposed,
        // to be read again by controlinit.
        if (!k.buttontitles[i] && !hostmacro(k.buttonmacros[i])) {
            disposehandle(k.buttonmacros[i]);
            k.buttonmacros[i] = nullptr;
        }
    }
    for (int i = 0; i < kKeyLabels; i++) {
        if (hostmacro(k.labelmacros[i]))
            continue;
        disposehandle(k.labelmacros[i]);
        disposehandle(k.labeltitles[i]);
        k.labelmacros[i] = k.labeltitles[i] = nullptr;
    }
}

// Applies the same rule as killcontrols but leaves the controls alone, so it also works without a
// window and for slots that have no button.
void freeusermacros(SessionRecord* s)
{
    KeyOutputState& k = s->term.keys;
    for (int i = 0; i < kHostKeySlots; i++)
        if (!k.buttontitles[i] && !hostmacro(k.buttonmacros[i])) {
            disposehandle(k.buttonmacros[i]);
            k.buttonmacros[i] = nullptr;
        }
    for (int i = 0; i < kKeyLabels; i++)
        if (!hostmacro(k.labelmacros[i])) {
            disposehandle(k.labelmacros[i]);
            disposehandle(k.labeltitles[i]);
            k.labelmacros[i] = k.labeltitles[i] = nullptr;
        }
}

void setcontrolfont()
{
    SessionRecord* s = emdp;
    if (invalidconn(s) || !s->termwindow)
        return;
    // Changes the font only. The buttons keep their measured widths until controlinit lays them
    // out again.
    for (ControlHandle c : s->term.bar.controls)
        if (c)
            setcontroltextfont(c, int16_t(s->settings.statusfont), kControlFontSize);
    invalidatebar(s);
}

void updatecontrolview(SessionRecord* s)
{
    if (!s || invalidconn(s) != 0)
        return;
    GrafPtr was;
    getport(&was);
    SessionRecord* prev = emdp;
    getcontext(s);
    killcontrols(s);
    // The settings must be open while controlinit reads macros and titles. They are closed
    // afterwards only if they were opened here, so a file already in use stays open.
    const bool reopen = s->docresfile[0] == kClosedResFile;
    if (reopen)
        reopenconfig(s, fsRdPerm, 0, 0);
    controlinit(s, s->ibm_keymode ? kIbmButtons : kCharacterButtons);
    if (reopen)
        closeconfig(s, 0);
    invalidatebar(s);
    if (invalidconn(prev) == 0)
        getcontext(prev);
    setport(was);
}

void drawq1controls(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    ButtonBar& bar = s->term.bar;
    if (!barshown(s)) {
        // The controls are hidden, not disposed, so the bar can come back without a rebuild.
        for (ControlHandle c : bar.controls) {
            if (!c)
                break;
            hidecontrol(c);
        }
        return;
    }
    BarDraw d(s);
    const RGBColor placard = {0xE800, 0xE800, 0xE800};
    rgbforecolor(&placard);
    // The background goes first, since painting it later would cover the buttons.
    paintrect(&s->term.win.barrect);
    for (ControlHandle c : bar.controls) {
        if (!c)
            break;
        Rect b;
        getcontrolbounds(c, &b);
        if (emptyrect(&b))
            continue; // an untitled button takes no room
        // Showing a control draws it as well, so only those already visible need an explicit draw.
        if (!iscontrolvisible(c))
            showcontrol(c);
        else
            draw1control(c);
    }
}

void showq1controls(SessionRecord* s)
{
    if (!barshown(s))
        return;
    for (ControlHandle c : s->term.bar.controls) {
        if (!c)
            break;
        // Only inactive buttons are reset, so a highlight such as that of the XOFF button is not
        // wiped from an active one.
        if (getcontrolhilite(c) == kControlInactive)
            hilitecontrol(c, 0);
    }
}

void hideq1controls(SessionRecord* s)
{
    if (!barshown(s))
        return;
    for (ControlHandle c : s->term.bar.controls) {
        if (!c)
            break;
        hilitecontrol(c, kControlInactive);
    }
}

void termwake()
{
    SessionRecord* s = emdp;
    if (s)
        invalidatebar(s);
}

void addmacrobutton()
{
    SessionRecord* s = keysession();
    if (!s || !s->termwindow)
        return;
    ButtonBar& bar = s->term.bar;
    for (int i = 0; i < kHostKeySlots; i++) {
        ControlHandle c = bar.controls[i];
        if (!c)
            return;
        // The first untitled slot is offered to the editor, which reports back through
        // setq1control.
        if (!titleof(c).empty())
            continue;
        const char* untitledtext = untitledstr();
        uint8_t title[256];
        ctopstr(untitledtext, title, sizeof title);
        term_actions.macroeditasked(fourcc("MAC1"), int16_t(getcontrolreference(c)), title, setq1control, c, true);
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s", configmessage(151, "Every macro button has a title already"));
    alert(text);
}

void doq1controls(Point* where)
{
    SessionRecord* s = keysession();
    if (!s || !barshown(s))
        return;
    ButtonBar& bar = s->term.bar;
    const uint16_t mods = myEvent.modifiers;
    // Command-click edits only while this menu item is enabled; otherwise the click acts as a
    // plain press.
    const bool editing = (mods & cmdKey) && !itemisdisabled(5, 5);
    ControlHandle c = nullptr;
    for (ControlHandle b : bar.controls) {
        if (!b)
            break;
        if (testcontrol(b, *where)) {
            c = b;
            break;
        }
    }
    if (!c) {
        // A command-click on an empty part of the bar adds a button instead of editing one.
        if (editing)
            addmacrobutton();
        return;
    }
    {
        GrafPtr was;
        getport(&was);
        setport(getwindowport(s->termwindow));
        saveclip();
        cliprect(&s->term.win.barrect);
        // Follows the mouse until release. Part 0 means it was let go outside the button, and then
        // nothing happens.
        const int16_t part = trackcontrol(c, *where, nullptr);
        restoreclip();
        setport(was);
        if (part == 0)
            return;
    }
    const int16_t slot = int16_t(getcontrolreference(c));
    KeyOutputState& k = s->term.keys;
    const std::string title = titleof(c);
    // Tested before editing, so Control wins when both keys are held. The title loses its leading
    // blanks and is put in quotes as the search text, cut to fit fstring; a title of blanks only
    // does nothing.
    if (mods & controlKey) {
        size_t lead = title.find_first_not_of(' ');
        if (lead == std::string::npos)
            return;
        std::string find = "\"" + title.substr(lead) + "\"";
        find.resize(std::min(find.size(), sizeof fstring - 1));
        std::memcpy(fstring, find.c_str(), find.size() + 1);
        keyaction('C', 'E');
        keyaction(13, 1);
        keyaction(2, 145);
        return;
    }
    if (editing) {
        // Host macros can be run but not edited, so the user gets a message instead.
        if (hostmacro(k.buttonmacros[slot])) {
            alert(kHostSet);
            return;
        }
        uint8_t ptitle[256];
        ctopstr(title.c_str(), ptitle, sizeof ptitle);
        term_actions.macroeditasked(kMac1, slot, ptitle, setq1control, c, false);
        return;
    }
    if (k.buttonmacros[slot]) {
        // The key session need not be the current one, so it is made current before its macro
        // runs.
        getcontext(s);
        term_actions.macrodue(s, k.buttonmacros[slot], MacroCause::documentkey);
        return;
    }
    defaultkey(s, slot);
}

// Checks the record before it is used: the owner may have closed while the editor was open, and
// the id must index a slot. On failure out is left untouched. The title pointer is borrowed from
// the record, not copied.
bool editedmacro(const MacroEdited* r, int slots, EditedMacro* out)
{
    SessionRecord* s = r ? r->owner : nullptr;
    if (!s || invalidconn(s) != 0 || r->resid < 0 || r->resid >= slots)
        return false;
    *out = EditedMacro{s, int(r->resid), r->macro, static_cast<ControlHandle>(r->target), r->title};
    return true;
}

void setq1control(MacroEdited* r)
{
    EditedMacro e;
    if (!editedmacro(r, kHostKeySlots, &e))
        return;
    SessionRecord* s = e.s;
    const int slot = e.slot;
    Handle macro = e.macro;
    ControlHandle control = e.control;
    const uint8_t* title = e.title;
    KeyOutputState& k = s->term.keys;
    disposehandle(k.buttonmacros[slot]);
    // The slot takes a copy, so it does not depend on the editor's handle. A null macro clears the
    // slot.
    k.buttonmacros[slot] = macro ? handtohand(macro) : nullptr;
    GrafPtr was;
    getport(&was);
    if (control && title)
        setcontroltitle(control, title);
    SessionRecord* prev = emdp;
    getcontext(s);
    // The new macro survives the rebuild: it is the slot's own until the bar reads it again.
    Handle keep = k.buttonmacros[slot];
    // Emptied so that killcontrols finds nothing to dispose here; the macro goes back before
    // controlinit runs.
    k.buttonmacros[slot] = nullptr;
    killcontrols(s);
    k.buttonmacros[slot] = keep;
    controlinit(s, s->ibm_keymode ? kIbmButtons : kCharacterButtons);
    // The control the record pointed to was disposed in the rebuild, so it is given the slot's new
    // one, which is null if no button was made.
    r->target = s->term.bar.controls[slot];
    invalidatebar(s);
    if (invalidconn(prev) == 0)
        getcontext(prev);
    setport(was);
}

namespace {

// The insert mode's look: the cursor, and in 3270 key mode the Insert button
// (slot 4) highlighted unless it has a macro of its own.
void insertlook(bool on)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    if (s->ibm3270mode)
        setibmcursor();
    else if (s->ibm_keymode)
        setcursor();
    ControlHandle c = s->term.bar.controls[kInsertSlot];
    // A macro on the slot prevents only switching the highlight on. Switching it off is still
    // done, so a highlight made before the macro was assigned does not stay behind.
    if (barshown(s) && s->ibm_keymode && c && !(on && s->term.keys.buttonmacros[kInsertSlot])) {
        BarDraw d(s);
        hilitecontrol(c, on ? kControlButtonPart : 0);
    }
}

} // namespace

void showinsert()
{
    insertlook(true);
    drawoia();
}

void clrinsert()
{
    insertlook(false);
    drawoia();
}

int32_t barmousedown(SessionRecord* s, Point local)
{
    if (!s || !s->termwindow || s->term.updatewait)
        return 0;
    // Comes before the background test, so an open box gets its clicks even while bkrd_act is set.
    if (labelboxdown(s, local)) // the open box holds the window's other clicks
        return 1;
    if (bkrd_act)
        return 0;
    const TermWindow& w = s->term.win;
    if (ptinrect(local, &w.flagbox) || ptinrect(local, &w.cornerbox)) {
        labelboxpress(s);
        return 1;
    }
    if (local.v < w.texttop) {
        if (barshown(s) && local.v < w.barrect.bottom && local.h > w.barrect.left && local.h < w.barrect.right)
            doq1controls(&local);
        // Above the text, a press counts as taken down to striptop even if it hit no button. From
        // striptop to the text it returns 0.
        return local.v < w.striptop; // the strip's own fields are the chrome's
    }
    if (inlabelmargin(s, local))
        return doq3controls();
    return 0;
}

bool inlabelmargin(SessionRecord* s, Point local)
{
    if (!s || !s->termwindow || !s->settings.drawq3controls)
        return false;
    const TermWindow& w = s->term.win;
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    // The top edge is included and the bottom one is not: with texttop 60, a window bottom of 480
    // and a status height of 16, rows 60 to 463 qualify.
    return local.v >= w.texttop && local.v < pb.bottom - w.statusheight && local.h < w.textleft;
}
