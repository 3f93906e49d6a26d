// Dialog item helpers every dialog uses: check boxes, radio groups, texts,
// control activation, the default button, grey frames and lines, pop-up
// entries, help on an item, and two window-list services.
#include "dialogs/items.h"
#include "dialogs/menuuse.h"

#include "config/sessionconfig.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/textedit.h"
#include "terminal/match.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The settings dialogs' Revert button and dialog bar.
enum : int16_t { kRevert = 2, kDialogBar = 3 };

const RGBColor dimgrey = {0x4000, 0x4000, 0x4000};

ControlHandle itemcontrol(WindowPtr d, int16_t item)
{
    return getdialogitemcontrol(d, item);
}

bool samepstring(const uint8_t* a, const uint8_t* b)
{
    // The length bytes are compared first, so memcmp stays within both strings.
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// The text help searches for: an item's text or a control's title.
void itemhelptext(WindowPtr d, int16_t item, uint8_t* out)
{
    // Starts empty, because item types without a text or title skip the copy below and the caller
    // tests the length byte.
    out[0] = 0;
    int16_t type = 0;
    getdialogitem(d, item, &type, nullptr, nullptr);
    // The disable flag shares the word with the type and would make every comparison below fail
    // for a disabled item.
    type &= ~itemDisable;
    if (type == statText || type == editText || type == btnCtrl || type == chkCtrl || type == radCtrl ||
        type == resCtrl)
        getdialogitemtext(d, item, out);
}

} // namespace

void onditem(WindowPtr d, int16_t item)
{
    // windheldhilite is asked first with the wanted state; when it answers true, the control is
    // left alone here.
    if (ControlHandle c = itemcontrol(d, item); c && !windheldhilite(c, 0))
        hilitecontrol(c, 0);
}

void offditem(WindowPtr d, int16_t item)
{
    if (ControlHandle c = itemcontrol(d, item); c && !windheldhilite(c, kControlInactive))
        hilitecontrol(c, kControlInactive);
}

// Does nothing while the record has no open dialog: r->dialog points to the owner's variable,
// which may itself hold null. Any nonzero `on` means active.
void mdactivatecontrol(ModelessDialogRecord* r, int16_t item, int16_t on)
{
    if (!r || !r->dialog || !*r->dialog)
        return;
    ControlHandle c = itemcontrol(*r->dialog, item);
    if (!c)
        return;
    if (windheldhilite(c, on ? 0 : kControlInactive))
        return;
    bool active = getcontrolhilite(c) != kControlInactive;
    // The control is touched only when its state really changes, which spares a redraw on repeated
    // calls.
    if (active != (on != 0))
        hilitecontrol(c, on ? 0 : kControlInactive);
}

void GetEText(WindowPtr d, int16_t item, uint8_t* text)
{
    getdialogitemtext(d, item, text);
}

void SetEText(WindowPtr d, int16_t item, const uint8_t* text)
{
    if (!text)
        return;
    Str255 now;
    getdialogitemtext(d, item, now);
    // Every byte counts: a text that differs only in its accents must show.
    if (!samepstring(now, text))
        setdialogitemtext(d, item, text);
}

void DrawEText(WindowPtr d, int16_t item, const uint8_t* text)
{
    Rect r;
    getdialogitem(d, item, nullptr, nullptr, &r);
    static const uint8_t empty[1] = {0};
    // The item itself is left empty and the text is only painted, so GetEText does not give the
    // figure back afterwards.
    SetEText(d, item, empty);
    pushport(getwindowport(d));
    qd_eraserect(&r);
    // The baseline starts 8 pixels in from the left and 4 above the bottom of the item.
    moveto(int16_t(r.left + 8), int16_t(r.bottom - 4));
    if (text)
        drawstring(text);
    popport();
}

void setitemstring(WindowPtr d, int16_t item, const std::string& text)
{
    uint8_t p[256];
    // The length byte can count no further than 255, so a longer text is cut here rather than
    // wrapping to a wrong length.
    const size_t n = std::min<size_t>(text.size(), 255);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, text.data(), n);
    SetEText(d, item, p);
}

std::string getitemstring(WindowPtr d, int16_t item, size_t cap)
{
    uint8_t p[256];
    GetEText(d, item, p);
    return std::string(reinterpret_cast<char*>(p + 1), std::min<size_t>(p[0], cap));
}

bool mdhelpclick(WindowPtr d, int16_t item, int16_t entry)
{
    // The click is judged from the shared myEvent, not from an argument, so a dialog's filter must
    // have stored the current event there first.
    if (myEvent.what != mouseDown || !(myEvent.modifiers & controlKey))
        return false;
    mdgethelp(pstringentry(strpascal, entry), d, item);
    return true;
}

void activateitem(WindowPtr d, int16_t item, bool on)
{
    if (ControlHandle c = getdialogitemcontrol(d, item))
        hilitecontrol(c, on ? 0 : kControlInactive);
}

int16_t GetCheck(WindowPtr d, int16_t item)
{
    return int16_t(getcontrolvalue(itemcontrol(d, item)));
}

void SetCheck(WindowPtr d, int16_t item, int16_t value)
{
    ControlHandle c = itemcontrol(d, item);
    // Any nonzero value counts as on, and the comparison below leaves a control that already shows
    // the state undrawn.
    int32_t want = value ? 1 : 0;
    if (c && getcontrolvalue(c) != want)
        setcontrolvalue(c, want);
}

void UpdateCheck(WindowPtr d, int16_t item, int16_t value)
{
    SetCheck(d, item, value);
    // Item 2 is taken to be Revert, so this helper fits only dialogs that keep that numbering.
    onditem(d, kRevert);
    setconfchanged(emdp, 1);
}

int16_t SetRadioButton(WindowPtr d, int16_t first, int16_t last, int16_t on)
{
    // An item outside the group is refused before the loop; otherwise the loop would switch every
    // button off and select none.
    if (on < first || on > last)
        return 0;
    // One pass clears the others and sets the chosen one: with items 5 to 9 and `on` 7, items 5,
    // 6, 8 and 9 go off.
    for (int16_t i = first; i <= last; i++)
        SetCheck(d, i, i == on);
    return 1;
}

int16_t GetRadioButton(WindowPtr d, int16_t first, int16_t last)
{
    // If several buttons were on, the lowest item would win.
    for (int16_t i = first; i <= last; i++)
        if (GetCheck(d, i))
            return i;
    return 0;
}

void setdefaultbutton(WindowPtr d, int16_t item)
{
    // The style draws the default ring: the Appearance path.
    if (ControlHandle c = itemcontrol(d, item))
        setcontroldefault(c, true);
    setdialogdefaultitem(d, item);
}

void buthilite(const Rect* r)
{
    // Only without the Appearance look, which the styled controls always have;
    // kept for dialogs that draw their own ring.
    Rect ring = *r;
    // The negative inset grows the rectangle by 4 on each side. The pen of 3 draws inwards from
    // that edge, which leaves 1 pixel between ring and button.
    insetrect(&ring, -4, -4);
    pensize(3, 3);
    frameroundrect(&ring, 16, 16);
    // The pen size belongs to the port, so it goes back to 1 or later lines would come out thick.
    pensize(1, 1);
}

void DrawUserFrame_proc(WindowPtr d, int16_t item)
{
    Rect r, title;
    getdialogitem(d, item, nullptr, nullptr, &r);
    // The title is found by position: in the dialog's item list it must stand directly before its
    // frame.
    getdialogitem(d, int16_t(item - 1), nullptr, nullptr, &title);
    pushport(getwindowport(d));
    RGBColor was;
    getforecolor(&was);
    rgbforecolor(&dimgrey);
    // Round from just right of the title, back to just left of it: the title sits in the gap.
    moveto(int16_t(title.right + 2), r.top);
    // The pen hangs to the right of and below its point, so the right and bottom edges are drawn
    // one pixel in to stay inside the item.
    lineto(int16_t(r.right - 1), r.top);
    lineto(int16_t(r.right - 1), int16_t(r.bottom - 1));
    lineto(r.left, int16_t(r.bottom - 1));
    lineto(r.left, r.top);
    lineto(int16_t(title.left - 3), r.top);
    // The port keeps its colour between calls, so the old one is put back before the port is.
    rgbforecolor(&was);
    popport();
}

void DrawUserLine_proc(WindowPtr d, int16_t item)
{
    Rect r;
    getdialogitem(d, item, nullptr, nullptr, &r);
    pushport(getwindowport(d));
    RGBColor was;
    getforecolor(&was);
    rgbforecolor(&dimgrey);
    moveto(r.left, r.top);
    lineto(r.right, r.top);
    // An item taller than one pixel gets a second line at its foot: top 10 and bottom 14 draw at
    // 10 and 13, while bottom 11 draws only at 10.
    if (r.bottom - 1 > r.top) {
        moveto(r.left, int16_t(r.bottom - 1));
        lineto(r.right, int16_t(r.bottom - 1));
    }
    rgbforecolor(&was);
    popport();
}

int16_t popupentryvalue(ControlHandle control, const uint8_t* text)
{
    MenuHandle m = getmenuhandle(getcontrolmenu(control));
    if (!m || !text)
        return 1;
    // Menu entries count from 1. The first entry is also the answer when nothing matches, so a
    // caller cannot tell the two cases apart.
    for (int16_t i = 1; i <= countmenuitems(m); i++) {
        Str255 t;
        getmenuitemtext(m, i, t);
        if (samepstring(t, text))
            return i;
    }
    return 1;
}

int32_t iswindow(WindowPtr w)
{
    // Only addresses are compared and w is never read, so a caller may ask about a window that has
    // since been closed.
    for (WindowPtr x = firstwindow(); x; x = getnextwindow(x))
        if (x == w)
            return 1;
    return 0;
}

int32_t updateallwindows()
{
    WindowPtr front = frontwindow();
    if (!firstwindow())
        return 0;
    GrafPtr was;
    getport(&was);
    int16_t font = 0, size = 0;
    if (front) {
        pushport(getwindowport(front));
        font = gettextfont();
        size = gettextsize();
        popport();
    }
    for (WindowPtr w = firstwindow(); w; w = getnextwindow(w)) {
        auto* s = static_cast<SessionRecord*>(getwrefcon(w));
        int16_t kind = getwindowkind(w);
        // The kind is tested before the session, because the reference value of other windows need
        // not be a session record.
        bool session = (kind == kTerminalWindowKind || kind == kTextWindowKind) && !invalidconn(s);
        // A text window is laid out here only for an edit-only session. One that accompanies a
        // terminal window matches neither branch, so its session is not laid out twice.
        if (session && (w == s->termwindow || (w == s->textwindow && s->kind == kConnEditOnly))) {
            getcontext(s);
            setscreensize(int16_t(s->settings.fontsize), 0, 0, 1);
        } else if (!session) {
            Rect all;
            getportbounds(getwindowport(w), &all);
            invalrect(w, &all);
        }
    }
    // The loop switched the context to each session in turn; the key session's is put back before
    // anything else runs.
    getcontext(keydp);
    setport(was);
    if (front && was) {
        textfont(font);
        textsize(size);
    }
    return 0;
}

void mdgethelp(const uint8_t* helptitle, WindowPtr d, int16_t item)
{
    Str255 text;
    const uint8_t* document = helptitle;
    // The dialog bar is the same in every settings dialog, so its search text and document come
    // from the program's string list and replace the title passed in.
    if (item == kDialogBar && ismdwindow(d)) {
        const uint8_t* bar = pstringentry(strpascal, 96);
        std::memcpy(text, bar, size_t(bar[0]) + 1);
        document = pstringentry(strpascal, 72);
    } else {
        itemhelptext(d, item, text);
    }
    if (!text[0] || !document)
        return;
    // A positive answer is the number of a message to show, any other nonzero answer ends quietly,
    // and 0 goes on to the search.
    int32_t r = conf_app.documentasked(helpvol, helpdir, document, 1, 1, 1);
    if (r > 0) {
        char message[256];
        std::snprintf(message, sizeof message, "%s", generalmessage(int16_t(r)));
        error(message);
    }
    if (r != 0)
        return;
    // The format sets the item's text in quotes with a colon after it, so the search aims at a
    // heading rather than at any mention of the word.
    helpsearchtext("", text, "%s\"%s\":", fstring, sizeof fstring);
    // The document opened: the queue searches it for the text.
    term_actions.actionmade({.s = emdp, .a = {13, 1}});
    term_actions.actionmade({.s = emdp, .a = {2, 145}});
}

int32_t testdigit(WindowPtr d, int16_t item)
{
    TEHandle te = getdialogitemte(d, item);
    // An item without an edit record answers 0, the same as a field that takes any character.
    return te && te->filter == kTEFilterDigits ? 1 : 0;
}
