// Which session is the key session: activation and deactivation of session
// windows, update events, collapsing to the icon window and back, and the
// front session windows.
#include "terminal/activate.h"

#include "config/fonts.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "terminal/buttonbar.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "terminal/chrome.h"
#include "terminal/keyout.h"
#include "terminal/paint.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstring>
#include <string>

// Keeps the key session (keydp), its window (keywindow) and the icon window in step as windows are
// activated, selected, folded and redrawn. Window events enter through activatewind and
// updatewind, which use sessionof to get from a window to a live session record. Drawing and look
// changes make that session current with getcontext and put the former one back afterwards;
// activating a terminal window is different and leaves its session current. The textwindowmode
// flag set on activation later decides which of a session's two windows is brought back or stepped
// to.
WindowPtr iconwindow;
// Set while activatewind runs, so that a call arriving from inside it returns -1 instead of
// changing the key session halfway.
static uint16_t inactivatewind;
// Serves only activatewind's result, which is 1 when the activated window differs from the one
// activated before.
static WindowPtr lastactivatedwind;
// Counted up when emwdeactivate leaves the front window in front, and zeroed when another window
// takes over or a session window is activated.
uint16_t bkrd_act;
WindowPtr shieldwindow;
// This terminal window is left out of the look changes in activatewind, and updatewind takes its
// updates without drawing.
WindowPtr hiddenemwindow;
WindowPtr hiddentextwindow;

namespace {

void invalwindow(WindowPtr w)
{
    Rect all;
    getportbounds(getwindowport(w), &all);
    invalrect(w, &all);
}

// The window's reference value is read as a session record only for kinds from 8 up, and then only
// handed out if invalidconn accepts it. Callers can take null as having no session to work on.
SessionRecord* sessionof(WindowPtr w)
{
    if (!w || !windowexists(w) || getwindowkind(w) < 8)
        return nullptr;
    SessionRecord* s = static_cast<SessionRecord*>(getwrefcon(w));
    return invalidconn(s) ? nullptr : s;
}

// The terminal window's scroll bars, grow icon and status area in the
// active or inactive look.
void termwindowlook(SessionRecord* s, bool active)
{
    SessionRecord* was = emdp;
    getcontext(s);
    if (active)
        showq1controls(s);
    else
        hideq1controls(s);
    chromeactivate(s, active);
    getcontext(was);
}

} // namespace

int32_t activatewind(WindowPtr w, int16_t modifiers)
{
    SessionRecord* s = sessionof(w);
    if (!s || inactivatewind)
        return -1;
    // Every path from here must reach the line that clears this flag; an early return in between
    // would block all later activations.
    inactivatewind = 1;
    bool activate = modifiers & activeFlag;
    int16_t kind = getwindowkind(w);
    if (kind == kTerminalWindowKind) {
        if (!activate) {
            // Losing activation does not take the keys from a session. keydp is only filled here
            // when it is empty, so the last key session stays until another window is activated.
            if (!keydp)
                keydp = s;
            if (w != hiddenemwindow)
                emwdeactivate(w == frontwindow() ? nullptr : w);
        } else {
            keydp = s;
            keywindow = w;
            s->term.win.lastfront = tickcount();
            if (keyinitevent)
                keyinit();
            iconwindow = s->iconwindow;
            // Records that the terminal window was used last; expandwindow and selectnextwindow
            // read it to choose between the two windows.
            s->textwindowmode = 0;
            getcontext(s);
            setport(getwindowport(w));
            term_windownotify.keyed(s);
            bkrd_act = 0;
            testds(s);
            if (w != hiddenemwindow)
                termwindowlook(s, true);
        }
    } else if (kind == kIconWindowKind) {
        if (activate) {
            if (keydp != s) {
                keydp = s;
                // An activated icon window stands for its session, so the session's terminal
                // window becomes the key window, not the icon.
                keywindow = s->termwindow;
            }
            iconwindow = w;
        } else if (!keydp) {
            keydp = s;
        }
        // The name strip is drawn inverted only while the icon window is in front, so both
        // activation and deactivation need a redraw.
        invalwindow(w);
    } else if (kind == kTextWindowKind) {
        term_windownotify.textactivated(s, activate ? 1 : 0);
        if (!activate) {
            if (!keydp) {
                keydp = s;
                keywindow = w;
            }
        } else {
            keywindow = w;
            keydp = s;
            iconwindow = s->iconwindow;
            s->textwindowmode = 1;
            if (keyinitevent)
                keyinit();
            setport(getwindowport(w));
            if (w != hiddentextwindow)
                bkrd_act = 0;
            term_windownotify.keyed(s);
        }
    }
    // Compared before lastactivatedwind is overwritten below; in the other order the result would
    // never be 1.
    bool frontchanged = activate && w != lastactivatedwind;
    if (activate)
        lastactivatedwind = w;
    inactivatewind = 0;
    return frontchanged ? 1 : 0;
}

// With null, the front window loses its active look and keyclose is called. With a window that is
// not in front, the front window's session becomes the key session and w is the one dimmed. The
// result is -1 when there is no front window, or when a window has no session where one is needed.
int32_t emwdeactivate(WindowPtr w)
{
    setcursorshape(kCursorArrow);
    WindowPtr front = frontwindow();
    if (!front)
        return -1;
    SessionRecord* s = sessionof(front);
    if (getwindowkind(front) >= 8 && !s && getwindowkind(front) != kAppWindowKind)
        return -1;
    // A dialog or the application window in front has no session, so the key session stands in for
    // it.
    if (!s)
        s = keydp;
    if (!s || invalidconn(s))
        return 0;
    WindowPtr todeactivate = front;
    if (w) {
        SessionRecord* ws = sessionof(w);
        if (!ws)
            return -1;
        bkrd_act++;
        if (front != w) {
            keywindow = front;
            keydp = s;
            term_windownotify.keyed(s);
            todeactivate = w;
            s = ws;
            bkrd_act = 0;
        }
    } else {
        keyclose();
        bkrd_act++;
    }
    GrafPtr was;
    getport(&was);
    // Only terminal windows have this look to change. With a dialog in front and w null, s is the
    // key session but the window is the dialog, so nothing is dimmed.
    if (todeactivate == s->termwindow) {
        SessionRecord* prev = emdp;
        getcontext(s);
        if (s == keydp)
            emcurstrackoff();
        getcontext(prev);
        termwindowlook(s, false);
    }
    setport(was);
    return 0;
}

// Dims the key session's terminal window and turns its cursor off, but unlike emwdeactivate leaves
// keydp, keywindow and bkrd_act as they are.
void emwdisable()
{
    SessionRecord* s = keydp;
    if (invalidconn(s) || !s->termwindow)
        return;
    SessionRecord* was = emdp;
    getcontext(s);
    emcurstrackoff();
    emcursoff();
    getcontext(was);
    termwindowlook(s, false);
}

// Returns 2 when the window order was changed, 0 when w was already in front, and -1 for null.
int32_t selectwindow(WindowPtr w)
{
    if (!w)
        return -1;
    if (w == frontwindow()) {
        if (!keydp)
            wm_selectwindow(w);
        return 0;
    }
    emwdeactivate(w);
    wm_selectwindow(w);
    return 2;
}

// The application window, shown while no session window is open, says where sessions start.
static void drawappwindow(WindowPtr w)
{
    GrafPtr was;
    getport(&was);
    setport(getwindowport(w));
    Rect all;
    getportbounds(getwindowport(w), &all);
    qd_eraserect(&all);
    textfont(kFontGeneva);
    textsize(12);
    textface(normal);
    // A newcomer is told where sessions start (texts are Mac Roman: \xC9 is the ellipsis).
    const char* lines[] = {("Quorvel " QUORVEL_VERSION), "To start a session, use the File menu:",
                           "    File > New > Shell  for a shell on this computer,",
                           "    File > New > Session\xC9  (Ctrl+Shift+N)  for telnet or SSH,",
                           "    File > Open\xC9  (Ctrl+Shift+O)  for a saved session document."};
    // Baselines lie 22 apart, so the five lines stand at 28, 50, 72, 94 and 116.
    int16_t y = 28;
    for (const char* l : lines) {
        moveto(16, y);
        drawtext(l, 0, int16_t(std::char_traits<char>::length(l)));
        y = int16_t(y + 22);
    }
    setport(was);
}

// Returns 1 when the update was handled for a session window or the shield, 0 when no session was
// involved, and 2 for a text window.
uint32_t updatewind(WindowPtr w)
{
    if (!w || !windowexists(w))
        return 0;
    if (w == shieldwindow) {
        beginupdate(w);
        GrafPtr was;
        getport(&was);
        setport(getwindowport(w));
        Pattern grey;
        getqdpattern(kPatGray, &grey);
        Rect all;
        getportbounds(getwindowport(w), &all);
        qd_fillrect(&all, &grey);
        setport(was);
        endupdate(w);
        return 1;
    }
    if (getwindowkind(w) < 8) {
        // A dialog the loop hands here draws its items; other windows of these
        // kinds have nothing to draw.  Either way the update is taken: left
        // standing, it would come straight back and the loop would never sleep.
        if (isdialogwindow(w))
            updatedialog(w);
        else {
            beginupdate(w);
            endupdate(w);
        }
        return 0;
    }
    SessionRecord* s = sessionof(w);
    if (!s) {
        // Nothing to draw: the application window, or a window whose session has gone.
        beginupdate(w);
        if (getwindowkind(w) == kAppWindowKind)
            drawappwindow(w);
        endupdate(w);
        return 0;
    }
    SessionRecord* was = emdp;
    if (w == s->termwindow && w != hiddenemwindow) {
        getcontext(s);
        // The slot is called without beginupdate and endupdate around it; only when it is empty is
        // the update taken here.
        if (s->term.draw.updatewind)
            s->term.draw.updatewind();
        else {
            beginupdate(w);
            endupdate(w);
        }
        getcontext(was);
    } else if (w == s->iconwindow) {
        beginupdate(w);
        GrafPtr port;
        getport(&port);
        setport(getwindowport(w));
        Rect pict{0, 0, 33, 46};
        RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, black = {0, 0, 0};
        rgbforecolor(&white);
        paintrect(&pict);
        rgbforecolor(&black);
        drawpicture(::iconpict, &pict);
        if (s->term.win.iconalert)
            invertrect(&pict);
        Rect strip{33, 0, 45, 46};
        rgbforecolor(&white);
        paintrect(&strip);
        rgbforecolor(&black);
        textfont(kFontGeneva);
        textsize(9);
        int16_t n = s->name && hptr(s->name) ? int16_t(hptr(s->name)[0]) : 0;
        // The first byte of the name is its length. It is held to the handle's size less that
        // byte, so a wrong length cannot read past the end.
        n = std::min<int16_t>(n, int16_t(gethandlesize(s->name) - 1));
        if (n > 0) {
            int16_t width = textwidth(hptr(s->name) + 1, 0, n);
            // Centres the name around 22 but never starts left of 4: width 20 starts at 12, width
            // 60 would give -8 and starts at 4.
            moveto(int16_t(std::max(4, 22 - width / 2)), 42);
            drawtext(hptr(s->name) + 1, 0, n);
        }
        if (w == frontwindow() && !mfbackground)
            invertrect(&strip);
        setport(port);
        endupdate(w);
    } else if (w == s->textwindow) {
        // The update is not taken here: without beginupdate it still stands, and the 2 tells the
        // caller so.
        return 2;
    } else {
        beginupdate(w);
        endupdate(w);
    }
    return 1;
}

uint32_t cupdatewait(SessionRecord* s)
{
    extern uint16_t appclosing;
    // Once appclosing is set the answer is 0, whatever the session's own flag says.
    return s && !invalidconn(s) && s->term.updatewait && !appclosing ? 1 : 0;
}

uint32_t updatewait()
{
    return cupdatewait(emdp);
}

void shrinkwindow(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    s->term.win.cursordrawn = 0;
    s->collapsed = 1;
    // Sessions collapse into the desktop's own task bar; the icon window
    // stands in only where a session still shows it.
    collapsewindow(s->termwindow ? s->termwindow : s->textwindow, true);
    // With a terminal window, that one was collapsed and the text window has to be hidden
    // separately; without one, the text window itself was collapsed.
    if (s->termwindow)
        hidewindow(s->textwindow);
    term_windownotify.folded(s);
}

void expandwindow(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    s->collapsed = 0;
    s->term.win.iconalert = 0;
    // A visible icon window means the session is shown by its icon, so the real window is shown
    // again; otherwise the window shrinkwindow collapsed is unfolded.
    if (s->iconwindow && iswindowvisible(s->iconwindow)) {
        hidewindow(s->iconwindow);
        WindowPtr shows = s->textwindowmode ? s->textwindow : s->termwindow;
        if (shows) {
            showwindow(shows);
            selectwindow(shows);
        }
    } else {
        WindowPtr w = s->termwindow ? s->termwindow : s->textwindow;
        collapsewindow(w, false);
        WindowPtr shows = s->textwindowmode && s->textwindow ? s->textwindow : s->termwindow;
        if (shows && shows != frontwindow())
            selectwindow(shows);
    }
    term_windownotify.folded(s);
}

WindowPtr gettopDCwind()
{
    for (WindowPtr w = frontwindow(); w; w = getnextwindow(w))
        if (iswindowvisible(w) && sessionof(w))
            return w;
    return nullptr;
}

// Unlike gettopDCwind this accepts only terminal windows, and only of sessions that are not
// collapsed and are connected or connecting.
SessionRecord* gettopemulator()
{
    for (WindowPtr w = frontwindow(); w; w = getnextwindow(w)) {
        SessionRecord* s = sessionof(w);
        if (s && w == s->termwindow && !s->collapsed && (s->connected || s->net.connecting))
            return s;
    }
    return nullptr;
}

WindowPtr gettopmdwind()
{
    return nullptr; // the modeless-dialog table comes with the dialogs
}

uint32_t selectnextwindow(int16_t, int16_t backwards)
{
    // The session windows front to back stand in for the Window menu's order.
    WindowPtr list[kMaxSessions * 2];
    int n = 0;
    // Each session adds at most one window, in the order of conns, so stepping follows that table.
    for (int i = 0; i < conncount && n < kMaxSessions * 2; i++) {
        SessionRecord* s = conns[i];
        WindowPtr w = s->textwindowmode && s->textwindow ? s->textwindow : s->termwindow;
        if (w)
            list[n++] = w;
    }
    if (n < 2)
        return 0;
    WindowPtr front = gettopDCwind();
    // Stays 0 when the front window is not in the list, such as an icon window; a forward step
    // then goes to entry 1.
    int at = 0;
    for (int i = 0; i < n; i++)
        if (list[i] == front)
            at = i;
    // Adding n - 1 steps back without a negative remainder: with three windows, back from 0 gives
    // 2, and forward from 2 gives 0.
    int next = backwards ? (at + n - 1) % n : (at + 1) % n;
    selectwindow(list[next]);
    return 1;
}
