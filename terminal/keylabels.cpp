// Key labels: 72 function keys a terminal window offers in the left margin of
// its text (one label a row) and in a label box opened from the macro-flag
// box.  The modifiers held shift the list (Shift 12, Control 24, Option 48).
// A label runs its macro ('MAC3', or the host's), or sends its key.
#include "terminal/buttonbar.h"

#include "config/above.h"
#include "config/strings.h"
#include "config/settingsfile.h"
#include "terminal/activate.h"
#include "core/menustate.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/cursors.h"
#include "platform/events.h"
#include "platform/resources.h"
#include "terminal/chrome.h"
#include "terminal/h19.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstring>
#include <string>

// Draws the key labels, follows the mouse over them and acts on the one the button is released on.
// check3controls turns a mouse position into a 1-based label number, kept in q3button for the
// margin and q3text for the box, with 0 for none; doq3controls reads that number and runs the
// macro, sends the key or opens the editor. keyshift is how many labels the list skips at its top,
// and labelshift the value last drawn or tracked. labelboxpress opens the box through
// drawq3labels, and blanklabels closes it and undoes what opening changed.
int16_t keyshift, labelshift, q3text, q3button;
// The port of the window whose box is open, or null; boxshown compares it with a session's port to
// tell whether that session has the box.
GrafPtr q3labdrawn;
// boxrect is in the window's coordinates and keeps its size from opening to closing; q3highrect
// starts far off screen.
Rect boxrect, q3highrect = {-1000, 0, -1000, 0};

// Modifiers add up: Shift with Option gives 60, leaving labels 61 to 72, while Control with Option
// gives 72, which is past the last label and leaves an empty list.
int32_t getpfkeyshift()
{
    uint16_t m = currentmodifiers();
    return ((m & shiftKey) ? 12 : 0) + ((m & controlKey) ? 24 : 0) + ((m & optionKey) ? 48 : 0);
}

namespace {

constexpr ResType kMac3 = fourcc("MAC3");
constexpr int16_t kIbm3278 = 1;
const char q3controls[] = "STUVWXYZ[PQR"; // the escape codes of labels 1-12 on IBM 3278 and H19 terminals
const char kHostSet[] = "This button has been set by the host";
const RGBColor lightlight = {0xF000, 0xF000, 0xF000};
const RGBColor dark = {0x2000, 0x2000, 0x2000};
const RGBColor black = {0, 0, 0};

// The row now inverted, meaningful only while q3text is not 0. A second inversion of the same
// rectangle restores it, so this must match the last one drawn.
Rect q3invrect = {0, 0, 0, 0};

SessionRecord* keysession()
{
    return keydp ? keydp : emdp;
}

bool boxshown(const SessionRecord* s)
{
    return s && s->termwindow && q3labdrawn && q3labdrawn == getwindowport(s->termwindow);
}

// n is 0-based here, unlike the label numbers of the mouse code. strnlen stops at the handle's
// size, so a title without a closing zero is not read past its end.
std::string title(const SessionRecord* s, int n)
{
    if (n < 0 || n >= kKeyLabels)
        return std::string();
    if (Handle t = s->term.keys.labeltitles[n]) {
        const char* p = reinterpret_cast<const char*>(hptr(t));
        return std::string(p, strnlen(p, gethandlesize(t)));
    }
    return stringentry(s->ibm_keymode ? strpfkeys : strvtkeys, n);
}

int16_t cellheight(const SessionRecord* s)
{
    return int16_t(std::max<int>(1, s->term.win.cellheight));
}

// The row of label n (1-based) in the box.
Rect boxrow(const SessionRecord* s, int n)
{
    const TermWindow& w = s->term.win;
    // With keyshift 12, label 15 is in row 15 - 12 - 1 = 2, so with texttop 20 and cells 16 high
    // it spans 52 to 68.
    const int16_t top = int16_t(w.texttop + (n - keyshift - 1) * cellheight(s));
    // The one-pixel inset at the sides keeps the box's frame out of the inverted row.
    return Rect{top, int16_t(boxrect.left + 1), int16_t(top + cellheight(s)), int16_t(boxrect.right - 1)};
}

// The margin cell of label n (1-based).
Rect margincell(const SessionRecord* s, int n)
{
    const TermWindow& w = s->term.win;
    const int16_t top = int16_t(w.texttop + 2 + (n - keyshift - 1) * cellheight(s));
    return Rect{top, 0, int16_t(top + cellheight(s)), w.textleft};
}

// Scope guard for drawing in the session's window. Font and clip were saved with that window's
// port current, so they go back before the earlier port does.
struct BoxDraw {
    GrafPtr was;
    int16_t font[3];
    explicit BoxDraw(SessionRecord* s)
    {
        getport(&was);
        setport(getwindowport(s->termwindow));
        saveclip();
        savefont(font);
    }
    ~BoxDraw()
    {
        restorefont(font);
        restoreclip();
        setport(was);
    }
};

void invertrow(SessionRecord* s, const Rect& r)
{
    BoxDraw d(s);
    // The last row may reach below the box, and the clip keeps the inversion off the text there.
    cliprect(&boxrect);
    invertrect(&r);
}

// Waits a few ticks for a flash to be seen, reading window-system input meanwhile.
void flashwait(uint32_t ticks)
{
    const uint64_t end = tickcount64() + ticks;
    while (tickcount64() < end)
        pumpinput();
}

// What a label without a macro sends.
void labelkey(SessionRecord* s, int k)
{
    const uint16_t mods = currentmodifiers();
    if (s->ibm_keymode) {
        if (mods & shiftKey)
            keyaction('P', 'U');
        const bool k5250 = s->settings.ibm5250keymode && (mods & optionKey);
        keyaction('P', uint8_t(k5250 ? k + 96 : k + 1));
        return;
    }
    const int16_t type = s->term.termtype;
    if (type == kIbm3278 || type == kTermTypeH19) {
        // Only the first twelve labels have escape codes on these terminals.
        if (k < 12) {
            // Label 1 goes out as ESC S and label 12 as ESC R.
            keyaction(' ', 27);
            keyaction(' ', uint8_t(q3controls[k]));
        }
        return;
    }
    // Values from 49 up collide with characters such as '1', which pfkey takes for other keys. So
    // k 48 becomes 128 and k 71 becomes 151, and pfkey subtracts 79 to get 49 and 72 back.
    keyaction('P', uint8_t(k < 48 ? k + 1 : k + 80));
}

void alert(const char* text)
{
    std::vector<char> buf(text, text + std::strlen(text) + 1);
    conf_dialogs.errortold(buf.data());
}

} // namespace

// Takes labels from 'MAC3' resources numbered from 0. A label set by the host keeps its macro, and
// one without a resource keeps what it had.
void loadlabels(SessionRecord* s)
{
    KeyOutputState& k = s->term.keys;
    for (int i = 0; i < kKeyLabels; i++) {
        if (hostmacro(k.labelmacros[i]))
            continue;
        Handle m = get1resource(kMac3, int16_t(i));
        if (!m)
            continue;
        disposehandle(k.labelmacros[i]);
        disposehandle(k.labeltitles[i]);
        // The label needs its own copy because the resource is released below; the name is read
        // before that for the same reason.
        k.labelmacros[i] = handtohand(m);
        const std::string t = resourcename(m);
        k.labeltitles[i] = newhandlefrom(t.c_str(), t.size() + 1);
        releaseresource(m);
    }
}

// n is 0-based, and out must have room for 256 bytes: the length byte and up to 255 characters.
void getq3controltitle(SessionRecord* s, int16_t n, uint8_t* out)
{
    ctopstr(s ? title(s, n).c_str() : "", out, 256);
}

// Opens the box, or redraws it when the held modifiers have changed. Otherwise it returns early,
// so the tracking loops can call it on every pass.
void drawq3labels()
{
    SessionRecord* s = keysession();
    if (!s || !s->termwindow)
        return;
    keyshift = int16_t(getpfkeyshift());
    const bool shown = boxshown(s);
    if (shown && keyshift == labelshift)
        return;
    labelshift = keyshift;
    TermWindow& w = s->term.win;
    BoxDraw d(s);
    textfont(w.textfont);
    textsize(pointpixels(int16_t(w.fontsize)));
    if (!shown) {
        emwdisable();
        // Balanced by the decrement in blanklabels, so it must happen on opening only and not on a
        // redraw for a new shift.
        bkrd_act++;
        if (!s->macrosrunning)
            invertrect(&w.flagbox);
        // The width comes from the labels listed at opening and is not measured again after a
        // shift change; the clip below cuts off a longer title.
        int16_t widest = 0;
        for (int n = keyshift; n < kKeyLabels; n++) {
            std::string t = title(s, n);
            widest = std::max(widest, textwidth(t.data(), 0, int16_t(std::min<size_t>(t.size(), 255))));
        }
        // With 24 rows of 12 pixels the box is 24 * 12 + 3 = 291 high.
        const int rows = std::min<int>(kKeyLabels, s->term.screen.screenrows);
        boxrect = Rect{w.texttop, 0, int16_t(w.texttop + rows * cellheight(s) + 3), int16_t(widest + 30)};
    }
    rgbforecolor(&lightlight);
    paintrect(&boxrect);
    rgbforecolor(&dark);
    framerect(&boxrect);
    rgbforecolor(&black);
    cliprect(&boxrect);
    for (int n = keyshift, row = 1; n < kKeyLabels; n++, row++) {
        const int16_t base = int16_t(w.texttop + row * cellheight(s) - w.baseline);
        // In a box 291 high with a baseline of 3, row 24 has its base at 285 and row 25 at 297,
        // which ends the loop.
        if (base > boxrect.bottom)
            break;
        std::string t = title(s, n);
        moveto(int16_t(boxrect.left + 12), base);
        drawtext(t.data(), 0, int16_t(std::min<size_t>(t.size(), 255)));
    }
    if (!shown)
        q3labdrawn = getwindowport(s->termwindow);
}

// Cuts the open box out of the current port's clip, so that later drawing leaves it intact. The
// session's window must be the current port, and the clip stays reduced until the caller restores
// it.
void excludelabelbox(SessionRecord* s)
{
    if (!boxshown(s))
        return;
    RgnHandle clip = newrgn(), box = newrgn();
    getclip(clip);
    rectrgn(box, &boxrect);
    diffrgn(clip, box, clip);
    setclip(clip);
    disposergn(clip);
    disposergn(box);
}

// Closes the box and forgets its highlighted label; it may be called when no box is open.
void blanklabels()
{
    if (q3labdrawn) {
        // The window is looked up by its port, since the key session may have changed after
        // opening. If no session has that port now, only the state is cleared.
        SessionRecord* s = nullptr;
        for (int i = 0; i < conncount; i++)
            if (conns[i] && conns[i]->termwindow && getwindowport(conns[i]->termwindow) == q3labdrawn)
                s = conns[i];
        if (bkrd_act)
            bkrd_act--;
        if (s) {
            {
                BoxDraw d(s);
                qd_eraserect(&boxrect);
                if (!s->macrosrunning)
                    invertrect(&s->term.win.flagbox);
            }
            // The box covered terminal text, which has to be drawn again.
            invalrect(s->termwindow, &boxrect);
            invalidatescreen(s);
        }
        q3labdrawn = nullptr;
    }
    if (q3text) {
        q3text = 0;
        keyshift = 0;
    }
}

// Finds the label under the mouse, given in window coordinates, and moves the highlight. With the
// box open only its rows are tested, otherwise the margin cells if the session draws them.
void check3controls(Point mouse)
{
    SessionRecord* s = keysession();
    if (!s || !s->termwindow)
        return;
    const TermWindow& w = s->term.win;
    bool shown = boxshown(s);
    if (!shown && ptinrect(mouse, &w.cornerbox)) {
        setcursorshape(kCursorArrow);
        q3text = q3button = keyshift = 0;
        return;
    }
    const int16_t shift = int16_t(getpfkeyshift());
    if (shown && shift != keyshift) {
        if (q3text)
            invertrow(s, q3invrect);
        // Cleared before the repaint, which leaves all rows plain; otherwise the next move would
        // invert a plain row to undo a highlight that is gone.
        q3text = 0;
        drawq3labels();
    }
    keyshift = shift;
    int found = 0;
    for (int n = keyshift + 1; n <= kKeyLabels; n++) {
        if (shown) {
            Rect r = boxrow(s, n);
            if (ptinrect(mouse, &r)) {
                found = n;
                break;
            }
        } else if (s->settings.drawq3controls) {
            Rect r = margincell(s, n);
            if (ptinrect(mouse, &r)) {
                q3button = int16_t(n);
                q3highrect = Rect{r.top, 3, r.bottom, int16_t(w.textleft - 2)};
                setcursorshape(kCursorArrow); // the numbered cursors are not drawn here
                labelshift = keyshift;
                return;
            }
        }
    }
    if (!shown)
        q3button = 0;
    if (found) {
        Rect row = boxrow(s, found);
        // The search also covers labels beyond the visible rows, so one that starts at or below
        // the box's bottom counts as no label.
        if (row.top >= boxrect.bottom) {
            if (q3text)
                invertrow(s, q3invrect);
            q3text = 0;
        } else if (q3text && equalrect(&row, &q3invrect)) {
            // This row is lit already, and inverting it again would turn it off.
            q3text = int16_t(found);
        } else {
            if (q3text)
                invertrow(s, q3invrect);
            invertrow(s, row);
            flushportbuffer(getwindowport(s->termwindow));
            q3invrect = row;
            q3text = int16_t(found);
        }
    } else if (shown && q3text) {
        invertrow(s, q3invrect);
        q3text = 0;
    }
    if (!q3button && !q3text)
        setcursorshape(kCursorArrow);
    labelshift = keyshift;
}

// Follows a press until the button is released, then acts on the label found. Returns 1 if a label
// took the press and 0 if none did.
int32_t doq3controls()
{
    SessionRecord* s = keysession();
    if (!s || !s->termwindow)
        return 0;
    const uint16_t mods = currentmodifiers();
    const bool editing = (mods & cmdKey) && !itemisdisabled(5, 5);
    const bool shown = boxshown(s);
    if (!s->settings.drawq3controls && !shown)
        return 0;
    const TermWindow& w = s->term.win;
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    while (stilldown()) {
        pushport(getwindowport(s->termwindow));
        Point p;
        getmouse(&p);
        popport();
        // Without the box, leaving the margin cancels the press; with it open the mouse may leave
        // and return.
        if (!shown && (p.v < 1 || p.v >= pb.bottom - w.statusheight || p.h < 0 || p.h >= w.textleft)) {
            setcursorshape(s->kind == kConnEditOnly ? kCursorEdit : kCursorIBeam);
            return 0;
        }
        check3controls(p);
        pumpinput();
    }
    // A quick click can end before the loop runs once, so the margin is tested again here. For the
    // box, the callers have made this test already.
    if (!shown) {
        pushport(getwindowport(s->termwindow));
        Point p;
        getmouse(&p);
        popport();
        check3controls(p);
    }
    const int n = q3button ? q3button : q3text;
    if (n <= 0 || n > kKeyLabels)
        return 0;
    const int k = n - 1;
    if (shown)
        invertrow(s, q3invrect);
    KeyOutputState& keys = s->term.keys;
    if (editing) {
        // The box goes away before the alert or the editor appears.
        if (shown)
            blanklabels();
        if (hostmacro(keys.labelmacros[k])) {
            alert(kHostSet);
            return 1;
        }
        uint8_t t[256];
        getq3controltitle(s, int16_t(k), t);
        term_actions.macroeditasked(kMac3, int16_t(k), t, setq3control, nullptr, false);
        return 1;
    }
    if (keys.labelmacros[k]) {
        // The macro must start with the label's session as the current one.
        getcontext(s);
        term_actions.macrodue(s, keys.labelmacros[k], MacroCause::documentkey);
    } else {
        labelkey(s, k);
    }
    // The row went plain before the action and lights up again after 10 ticks, so the choice
    // blinks before the box closes.
    if (shown) {
        flashwait(10);
        invertrow(s, q3invrect);
        q3text = 0;
        blanklabels();
    }
    return 1;
}

// Handles a press that opens the box. Dragging onto a label and releasing there chooses it,
// dragging off the box and the flag boxes closes it.
void labelboxpress(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    if (boxshown(s)) {
        blanklabels(); // a second press in a flag box closes the box
        return;
    }
    setcursorshape(kCursorArrow);
    q3button = 0;
    q3highrect.top = -1000;
    const TermWindow& w = s->term.win;
    drawq3labels();
    while (stilldown()) {
        pushport(getwindowport(s->termwindow));
        Point p;
        getmouse(&p);
        popport();
        if (ptinrect(p, &w.flagbox) || ptinrect(p, &w.cornerbox)) {
            drawq3labels();
        } else if (ptinrect(p, &boxrect)) {
            check3controls(p);
        } else {
            blanklabels();
            return;
        }
        pumpinput();
    }
    pushport(getwindowport(s->termwindow));
    Point p;
    getmouse(&p);
    popport();
    if (ptinrect(p, &boxrect)) {
        check3controls(p);
        doq3controls();
        // Needed when the release hit no usable label; after a label has acted, the box is closed
        // already and this does nothing.
        blanklabels();
    }
    // Released over a flag box: the box stays open for the next press; the
    // mouse-cursor manager follows the mouse over it meanwhile.
}

// Follows the mouse for a box left open after the button was released; moving away from it and the
// flag boxes closes it.
void labelboxtrack(SessionRecord* s, Point mouse)
{
    if (!boxshown(s))
        return;
    const TermWindow& w = s->term.win;
    if (ptinrect(mouse, &boxrect))
        check3controls(mouse);
    else if (ptinrect(mouse, &w.flagbox) || ptinrect(mouse, &w.cornerbox))
        drawq3labels();
    else
        blanklabels();
}

// Returns 1 even for a press outside the box, because that press is used up by closing it.
int32_t labelboxdown(SessionRecord* s, Point local)
{
    if (!boxshown(s))
        return 0;
    if (ptinrect(local, &boxrect)) {
        check3controls(local);
        doq3controls();
    }
    blanklabels();
    return 1;
}

// Receives the result of the editor that doq3controls asked for. Without a macro the label goes
// back to sending its key, and without a title to the default name from title.
void setq3control(MacroEdited* r)
{
    EditedMacro e;
    if (!editedmacro(r, kKeyLabels, &e))
        return;
    KeyOutputState& k = e.s->term.keys;
    const int n = e.slot;
    Handle macro = e.macro;
    const uint8_t* t = e.title;
    disposehandle(k.labelmacros[n]);
    k.labelmacros[n] = macro ? handtohand(macro) : nullptr;
    disposehandle(k.labeltitles[n]);
    k.labeltitles[n] = nullptr;
    if (t) {
        // The editor's title has a length byte in front; the stored one ends in a zero, as title
        // reads it.
        std::string text(reinterpret_cast<const char*>(t + 1), t[0]);
        k.labeltitles[n] = newhandlefrom(text.c_str(), text.size() + 1);
    }
}
