// The Views settings dialog: which parts of the key session's terminal
// window show (the status bar and its fields, the macro buttons, the key
// labels, the horizontal scroll bar).  Each change shows in the window at once.
#include "dialogs/settingsdialogs.h"

#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"

namespace {

// Stored in hscrollheight when the scroll bar is switched on. A value of 0 means no bar, so the
// one setting is both the switch and the height.
constexpr uint16_t kScrollBarHeight = 15;

// The dialog's items.
enum : int16_t {
    // Names without a number count on from the one before: kBytesSent is 4, so kStatusBar is 8 and
    // kPositionFollowsMouse is 12. A name added in the middle would shift the later ones off their
    // dialog items.
    kRevert = 2,
    kBytesSent = 4,
    kBytesReceived,
    kMacroButtons,
    kKeyLabelStrip,
    kStatusBar,
    kConnectionTimer,
    kHScrollBar,
    kCursorPosition,
    kPositionFollowsMouse,
};

// The list in saveoriginals fills this by position, so the order here and there must stay the
// same. Two swapped members of the same type would still compile, but Revert would then exchange
// their settings.
struct ViewsOriginals {
    uint16_t tdrawoutcount, tdrawincount, drawtopzone, showtimer, hscrollheight, showcursorpos, showxy;
    uint8_t drawtopbuttons, drawq3controls;
} original;

void saveoriginals()
{
    // Without a valid key session the values saved earlier stay as they are.
    if (invalidconn(keydp))
        return;
    const SessionSettings& c = keydp->settings;
    original = {c.tdrawoutcount, c.tdrawincount, c.drawtopzone,    c.showtimer,     c.hscrollheight,
                c.showcursorpos, c.showxy,       c.drawtopbuttons, c.drawq3controls};
}

SettingsDialog controlconf = {
    &controldial,          4015,          83,      13,      nullptr, nullptr, nullptr, setcontrolconfupdate,
    setcontrolconfsetitem, saveoriginals, nullptr, nullptr, false,   false};

// Works in the session's window, then gives the dialog its port back.
struct InWindow {
    WindowPtr dialog;
    // Needs a session that has a terminal window, so callers test termwindow first. The port goes
    // back to the dialog when the enclosing block ends, which is why each use sits in its own
    // braces.
    explicit InWindow(SessionRecord* s, WindowPtr d) : dialog(d) { setport(getwindowport(s->termwindow)); }
    ~InWindow() { setport(getwindowport(dialog)); }
};

void invalidate(SessionRecord* s, const Rect& r)
{
    // The rectangle arrives as const while invalrect is handed a modifiable pointer, so it gets a
    // copy and the stored field rectangle stays untouched.
    Rect copy = r;
    invalrect(s->termwindow, &copy);
}

void invalidatewindow(SessionRecord* s)
{
    Rect all;
    getportbounds(getwindowport(s->termwindow), &all);
    invalrect(s->termwindow, &all);
}

// The layout again after a part of the window came or went.
void relayout(SessionRecord* s, bool erase)
{
    // The terminal holds its own copy of the status bar switch. It is set before the two layout
    // calls so that they run with the new value.
    s->term.drawtopzone = s->settings.drawtopzone;
    setwindshiftv();
    // The size passed is the session's present font size, so the layout is redone without choosing
    // another font size.
    setscreensize(int16_t(s->settings.fontsize), 0, 0, 0);
    if (erase) {
        Rect all;
        getportbounds(getwindowport(s->termwindow), &all);
        // Erasing works in the current port, so the caller must have an InWindow alive. Otherwise
        // the dialog would be wiped instead of the terminal window.
        qd_eraserect(&all);
    }
}

void showposition(SessionRecord* s)
{
    if (s->settings.showcursorpos)
        drawcursorpos();
    else
        clrcursorpos();
}

} // namespace

void setcontrolconf()
{
    sd_open(&controlconf);
}

void setcontrolconfupdate()
{
    WindowPtr d = controldial;
    if (!d)
        return;
    // Without a session the boxes keep their state, but sd_updateend still runs to close what
    // sd_updatebegin started.
    if (SessionRecord* s = sd_updatebegin(&controlconf)) {
        const SessionSettings& c = s->settings;
        SetCheck(d, kBytesSent, int16_t(c.tdrawoutcount != 0));
        SetCheck(d, kBytesReceived, int16_t(c.tdrawincount != 0));
        SetCheck(d, kMacroButtons, int16_t(c.drawtopbuttons != 0));
        SetCheck(d, kKeyLabelStrip, int16_t(c.drawq3controls != 0));
        SetCheck(d, kStatusBar, int16_t(c.drawtopzone != 0));
        SetCheck(d, kConnectionTimer, int16_t(c.showtimer != 0));
        SetCheck(d, kHScrollBar, int16_t(c.hscrollheight != 0));
        SetCheck(d, kCursorPosition, int16_t(c.showcursorpos != 0));
        SetCheck(d, kPositionFollowsMouse, int16_t(c.showxy != 0));
    }
    sd_updateend(&controlconf);
}

void setcontrolconfsetitem(int16_t item)
{
    WindowPtr d = controldial;
    if (!d || sd_prologue(&controlconf, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    // A session may have no terminal window. The setting then still changes and only the drawing
    // is left out.
    bool window = s->termwindow != nullptr;
    switch (item) {
    case kRevert: {
        c.tdrawincount = original.tdrawincount;
        c.tdrawoutcount = original.tdrawoutcount;
        c.showtimer = original.showtimer;
        c.hscrollheight = original.hscrollheight;
        c.showxy = original.showxy;
        c.drawtopbuttons = original.drawtopbuttons;
        c.drawq3controls = original.drawq3controls;
        // The layout is redone only when the status bar setting really differs, which spares the
        // window an erase on a Revert that doesn't touch it.
        if (c.drawtopzone != original.drawtopzone) {
            c.drawtopzone = original.drawtopzone;
            if (window) {
                InWindow in(s, d);
                relayout(s, true);
            }
        }
        if (c.showcursorpos != original.showcursorpos) {
            c.showcursorpos = original.showcursorpos;
            if (window) {
                InWindow in(s, d);
                showposition(s);
            }
        }
        sd_reverted(&controlconf);
        break;
    }
    case kBytesSent:
        sd_flip(d, item, &c.tdrawoutcount);
        if (window)
            invalidate(s, s->term.win.outcountfield);
        break;
    case kBytesReceived:
        sd_flip(d, item, &c.tdrawincount);
        if (window)
            invalidate(s, s->term.win.incountfield);
        break;
    case kMacroButtons:
        sd_flip(d, item, &c.drawtopbuttons);
        if (window) {
            InWindow in(s, d);
            relayout(s, true);
            // The bar's rectangle is read after relayout, so the area marked for redrawing is the
            // one that belongs to the new layout.
            invalidate(s, s->term.win.barrect);
        }
        break;
    case kKeyLabelStrip:
        sd_flip(d, item, &c.drawq3controls);
        if (window)
            invalidatewindow(s);
        break;
    case kStatusBar:
        sd_flip(d, item, &c.drawtopzone);
        if (window) {
            InWindow in(s, d);
            relayout(s, true);
            invalidate(s, s->term.win.barrect);
        }
        break;
    case kConnectionTimer:
        sd_flip(d, item, &c.showtimer);
        if (window)
            invalidate(s, s->term.win.timerfield);
        break;
    case kHScrollBar:
        // This setting holds a height and not 0 or 1, so sd_flip isn't used: 15 becomes 0 and 0
        // becomes 15. The box is then set from whether the result is nonzero.
        c.hscrollheight = c.hscrollheight ? 0 : kScrollBarHeight;
        UpdateCheck(d, item, int16_t(c.hscrollheight != 0));
        if (window) {
            // The same two layout calls as in relayout, but with no erase and without touching the
            // terminal's copy of the status bar switch.
            InWindow in(s, d);
            setwindshiftv();
            setscreensize(int16_t(c.fontsize), 0, 0, 0);
        }
        break;
    case kCursorPosition:
        sd_flip(d, item, &c.showcursorpos);
        if (window) {
            InWindow in(s, d);
            showposition(s);
        }
        break;
    case kPositionFollowsMouse:
        sd_flip(d, item, &c.showxy);
        break;
    default:
        break;
    }
}

void setcontrolconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&controlconf, r);
}
