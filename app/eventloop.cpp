// The event wait of the main loop and the dispatch of each event to its handler.
#include "actions/actions.h"
#include "app/connection.h"
#include "app/ioservice.h"
#include "core/connect.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "config/globalconfig.h"
#include "menus/quit.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "app/clicks.h"
#include "terminal/clipboard.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "textwin/textwin.h"
#include "core/timer.h"
#include "platform/controls.h"
#include "platform/appleevents.h"
#include "platform/dialogs.h"
#include "config/passwords.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "menus/menus.h"
#include "transfer/transfer.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/textedit.h"
#include "terminal/dragdrop.h"
#include "terminal/scrollback.h"
#include "terminal/selection.h"
#include "terminal/windowplace.h"
#include "terminal/line25.h"

static uint16_t inuser_act;
uint16_t eventmask = everyEvent;
static TimerRecord* autokeywait;
static TimerRecord* doubleclicktm;
uint32_t mousedelay;
uint8_t thechar, keycode;
WindowPtr frontwind;
uint16_t pollmodifiers;

void clrautokeywait()
{
    autokeypersist = 0;
}

static void autokeywaitdone(intptr_t)
{
    clrautokeywait();
}

uint32_t eventinit()
{
    eventmask = everyEvent;
    uint32_t failed = 0;
    for (TimerRecord** t : {&autokeywait, &singleclicktm, &doubleclicktm}) {
        if (!*t)
            *t = tm_alloc();
        if (!*t)
            failed = 1;
    }
    return failed;
}

// ---- window events ----

// The live session a window belongs to, or null: events for a window that
// has been disposed or a session that has been released are dropped here.
static SessionRecord* windowsession(WindowPtr w)
{
    if (!w || !windowexists(w))
        return nullptr;
    SessionRecord* s = static_cast<SessionRecord*>(getwrefcon(w));
    if (getwindowkind(w) < 8 || invalidconn(s))
        return nullptr;
    return s;
}

// Closes a session's window: its connection first, then its windows and record.
void closesessionwindow(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    getcontext(s);
    if (s->connected || s->net.connecting || s->net.transportup) {
        s->closerequested = 0; // the window goes now: no question afterwards
        docloseconn();
        if (invalidconn(s))
            return;
    }
    killsessionwinds(s);
    releaseconn(s, 1);
}

// The window system collapsed or expanded a window, or resized it.
static void windowstatechange(const EventRecord& ev)
{
    WindowPtr w = static_cast<WindowPtr>(ev.window);
    SessionRecord* s = windowsession(w);
    if (!s)
        return;
    if (ev.what == windowResizeEvt) {
        if (w == s->termwindow)
            emwindowresized(s, int16_t(ev.message >> 16), int16_t(ev.message & 0xFFFF));
        else if (w == s->textwindow)
            textwrelayout(s);
        return;
    }
    bool collapsed = ev.message != 0;
    s->collapsed = collapsed;
    if (!collapsed)
        s->term.win.iconalert = 0;
    WindowPtr other = s->textwindowmode ? s->termwindow : s->textwindow;
    if (other && other != w) {
        if (collapsed)
            hidewindow(other);
        else if (other == s->termwindow || (!s->hidetextwindow && !hidetextwindowsall))
            showwindow(other);
    }
    updatewindmenumark(s);
}

// ---- keys ----

// A key typed into the key session's own text window: its macros and menu
// keys first, then the editing keys (on the text window itself, whichever
// window was active last), then the character itself.
static void textwindowkey(SessionRecord* s)
{
    TEHandle te = textwte(s);
    if (!te)
        return;
    const uint16_t mods = myEvent.modifiers;
    const uint32_t r = keymap(keycode, thechar, mods, 0);
    if (r == 6)
        return;
    if (keycode == kVKKeypadEnter) {
        if (mods & controlKey)
            keygethelp(keycode);
        else
            exectext();
        return;
    }
    if (r == 3) {
        if (thechar != '\r')
            return;
        if (mods & controlKey) {
            keygethelp(keycode);
            return;
        }
    } else if (r != 0) {
        return;
    }
    uint8_t c = thechar;
    if (iscontrol(mods) && makecontrol(&c, keycode)) {
        textwkeyinsert(c);
        return;
    }
    switch (keycode) {
    case kVKHelp:
        textwkey(' ');
        menueditcursor(7);
        return;
    case kVKHome:
        tesetsel(0, 0, te, s->tw.noantialias);
        ScrollToLine(s, 0, 0);
        textctlupd(s);
        invalwindowtext(s);
        return;
    case kVKPageUp:
        menuedittext(13);
        return;
    case kVKForwardDelete:
        menueditcursor(3);
        return;
    case kVKEnd:
        textwgotoend(s);
        invalwindowtext(s);
        return;
    case kVKPageDown:
        menuedittext(14);
        return;
    case kVKLeftArrow:
        menueditcursor(7);
        return;
    case kVKRightArrow:
        menueditcursor(13);
        return;
    case kVKDownArrow:
        menueditcursor(9);
        return;
    case kVKUpArrow:
        menueditcursor(11);
        return;
    default:
        break;
    }
    c = thechar;
    if (!s->settings.outputtranslate && !s->ibm_keymode && translateinput)
        c = translateinput[c];
    textwkey(c);
    if ((mods & cmdKey) && thechar == '\r' && !invalidconn(s) && s->tw.te) {
        // The line just left runs: the caret goes back onto it first.
        TEHandle t = s->tw.te;
        if (t->selstart > 0)
            tesetsel(t->selstart - 1, t->selstart - 1, t, s->tw.noantialias);
        exectext();
    }
}

// The program lock: user input goes on only once the passphrase was given.
static bool lockedout()
{
    return quorlocked && checkmpw5() != 0;
}

static void evtmenucommand(int32_t command, uint16_t modifiers);

void evtkeydown()
{
    thechar = uint8_t(myEvent.message & charCodeMask);
    keycode = uint8_t((myEvent.message & keyCodeMask) >> 8);
    SessionRecord* s = keydp;
    if (invalidconn(s)) {
        keymap(keycode, thechar, myEvent.modifiers, 0);
        return;
    }
    getcontext(s);
    frontwind = frontwindow();
    if (frontwind && frontwind == s->textwindow) {
        textwindowkey(s);
        return;
    }
    if (s->collapsed) {
        if (myEvent.modifiers & cmdKey) {
            // Only the Window menu and New, Open and Quit make sense for a window out of sight.
            int32_t command = menukeycommand(uint8_t(makemenukey(thechar, keycode)));
            int16_t id = int16_t(command >> 16), item = int16_t(command & 0xFFFF);
            if (id == 131 || (id == 129 && (item == 1 || item == 2 || item == 22)))
                evtmenucommand(command, myEvent.modifiers);
            return;
        }
        if ((myEvent.modifiers & optionKey) && thechar == '\t') {
            selectnextwindow(0, int16_t((myEvent.modifiers & shiftKey) != 0));
            return;
        }
        // A collapsed window takes no typing: say so rather than drop the key unseen.
        prerr25(generalmessage(15));
        return;
    }
    if (autokey && s->term.autorepeatoff)
        return;
    s->term.win.lastkey = tickcount();
    keymap(keycode, thechar, myEvent.modifiers, 1);
}

// A pick from the menu bar, as the menu-key path handles a command key.
static void evtmenupick(const EventRecord& ev)
{
    evtmenucommand(int32_t(ev.message), ev.modifiers);
}

static void evtmenucommand(int32_t command, uint16_t modifiers)
{
    if (quorlocked) {
        if (lockedout() || command == ((132 << 16) | 1)) {
            hilitemenu(0);
            return;
        }
    }
    if ((modifiers & controlKey) && menugethelp(command))
        return;
    getcontext(keydp);
    docommand(command);
}

// An event of a modeless dialog: the transfer progress dialog's keys, the
// key-macro editor's own filter, the shared filter, then the dialog's items.
void evtmodeless()
{
    WindowPtr w = (myEvent.what == updateEvt || myEvent.what == activateEvt) ? static_cast<WindowPtr>(myEvent.window)
                                                                             : frontwindow();
    if (!w)
        return;
    bool input = myEvent.what == keyDown || myEvent.what == autoKey || myEvent.what == mouseDown;
    if (input && lockedout())
        return;
    int16_t item = 0;
    if (w == FTdialog) {
        if ((myEvent.what == keyDown || myEvent.what == autoKey) && (myEvent.modifiers & cmdKey)) {
            if ((myEvent.message & charCodeMask) == '.' && !(myEvent.modifiers & controlKey)) {
                // The cancel key, as the Cancel button.
                Transfer = 0;
                TransferWindow = nullptr;
                return;
            }
            int32_t command = menukeycommand(uint8_t(myEvent.message & charCodeMask));
            if ((myEvent.modifiers & controlKey) && menugethelp(command))
                return;
            int16_t id = int16_t(command >> 16), pick = int16_t(command & 0xFFFF);
            if (id == 131 || (id == 129 && pick <= 2)) {
                getcontext(keydp);
                docommand(command);
            }
            return;
        }
        WindowPtr d;
        if (dialogselect(&myEvent, &d, &item) && d == w && item == 1) {
            if (myEvent.what == mouseDown && (myEvent.modifiers & controlKey))
                mdgethelp(pstringentry(strpascal, 82), w, item);
            else {
                Transfer = 0;
                TransferWindow = nullptr;
            }
        }
        return;
    }
    ModelessDialogRecord* r = mdialogfind(w);
    if (!r)
        return;
    if (r->restype && keymdfilter(r, &myEvent, &item)) {
        if (item && r->item)
            r->item(item, r);
        return;
    }
    if (mdfilter(w, &myEvent, &item)) {
        if (item && r->item)
            r->item(item, r);
        return;
    }
    WindowPtr d = nullptr;
    if (dialogselect(&myEvent, &d, &item) && d == w && item) {
        if (ModelessDialogRecord* again = mdialogfind(w); again && again->item)
            again->item(item, again);
    }
}

// Whether an event belongs to a modeless dialog of the table (or the transfer dialog).
static bool modelessevent(const EventRecord& ev)
{
    if (ev.what == keyUp || ev.what == mouseUp || ev.what == osEvt || ev.what == kHighLevelEvent)
        return false;
    WindowPtr w = (ev.what == updateEvt || ev.what == activateEvt) ? static_cast<WindowPtr>(ev.window) : frontwindow();
    if (!w || !windowexists(w) || !isdialogwindow(w))
        return false;
    if (ev.what == mouseDown) {
        WindowPtr under = nullptr;
        if (findwindow(ev.where, &under) != inContent || under != w)
            return false; // the title strip and other windows go the usual way
    }
    return w == FTdialog || mdialogopened(w);
}

// The window system's wheel, collapse and resize come as events of their own.
void InstallEventHandlers() { }

// ---- update, operating-system and high-level events ----

uint32_t mfswitch(EventRecord* ev)
{
    if (((ev->message >> 24) & 0xFF) != suspendResumeMessage)
        return 0;
    if (!(ev->message & resumeFlag)) {
        if (!keywindow) {
            if (WindowPtr top = gettopDCwind())
                keywindow = top;
        }
        emwdeactivate(nullptr);
        mfbackground = 1;
        newdata = 0;
        for (int i = 0; i < conncount; i++)
            if (conns[i]->settings.autoshrink && !conns[i]->collapsed)
                shrinkwindow(conns[i]);
        tetoscrap(0);
        return 1;
    }
    mfbackground = 0;
    newdata = 0;
    for (int i = 0; i < conncount; i++)
        if (conns[i]->collapsed && conns[i]->settings.autoshrink)
            expandwindow(conns[i]);
    if (!keywindow) {
        if (WindowPtr top = gettopDCwind())
            activatewinddialogs(top, activeFlag);
    } else if (keywindow == frontwindow()) {
        activatewinddialogs(keywindow, activeFlag);
    }
    scrapresume();
    return 1;
}

// A window's update: the terminal draws its windows, the text windows a session's text window.
static void updatewindow(WindowPtr w)
{
    if (updatewind(w) != 2)
        return;
    SessionRecord* s = static_cast<SessionRecord*>(getwrefcon(w));
    SessionRecord* was = emdp;
    getcontext(s);
    textwupdate(s);
    getcontext(was);
}

uint32_t defaultevent(EventRecord* ev, int16_t doupdate)
{
    switch (ev->what) {
    case diskEvt:
        return 1;
    case updateEvt:
        if (doupdate)
            updatewindow(static_cast<WindowPtr>(ev->window));
        return 1;
    case osEvt:
        return mfswitch(ev);
    case kHighLevelEvent:
        // An AppleEvent runs for the key session; a quit it ran ends the program.
        if (keydp && !invalidconn(keydp))
            getcontext(keydp);
        aeprocessappleevent(ev);
        if (appclosing)
            cu_exit(0);
        return 1;
    default:
        return 0;
    }
}

// Modal loops of dialogs/ hand the events that are not their dialog's to the
// dispatch above; it is in place before main runs.
[[maybe_unused]] static const bool dialogpassinstalled = (dialogpassevent = defaultevent, true);

// ---- the wait ----

// Key-down events stay queued while the key session is busy, so that they
// arrive in order once it is idle; auto-key repeats wait with them.
static uint16_t waitmask()
{
    uint16_t mask = eventmask;
    if (keydp && !invalidconn(keydp) && keydp->busy)
        mask = uint16_t(mask & ~(eventmaskbit(keyDown) | eventmaskbit(autoKey)));
    return mask;
}

static void dispatch(EventRecord& ev)
{
    if (ev.what == menuPickEvt) {
        if (!keymdmenupick(int32_t(ev.message), ev.modifiers))
            evtmenupick(ev);
        return;
    }
    if (modelessevent(ev)) {
        evtmodeless();
        return;
    }
    switch (ev.what) {
    case mouseDown:
        evtmousedown();
        break;
    case mouseUp:
        mousedelay = tickcount();
        break;
    case keyDown:
        evtkeydown();
        if (autokey)
            bkrd_service(1);
        break;
    case keyUp:
        autokey = 0;
        if (autokeycommand)
            autokeycommand = 0;
        break;
    case autoKey:
        autokey = 1;
        if (ev.modifiers & cmdKey)
            autokeycommand = 1;
        autokeypersist = 1;
        if (autokeywait)
            tm_set(1, autokeywaitdone, 0, autokeywait);
        evtkeydown();
        bkrd_service(1);
        break;
    case activateEvt: {
        WindowPtr w = static_cast<WindowPtr>(ev.window);
        if (w && windowexists(w))
            activatewinddialogs(w, int16_t(ev.modifiers));
        break;
    }
    case windowCollapseEvt:
    case windowResizeEvt:
        windowstatechange(ev);
        break;
    case dragDropEvt:
        if (WindowPtr w = static_cast<WindowPtr>(ev.window); w && windowexists(w))
            dropreceived(w);
        break;
    case mouseWheelEvt:
        if (keydp && invalidconn(keydp) == 0 && ev.window == keydp->termwindow)
            emwheel(keydp, int16_t(ev.message >> 16), int16_t(uint16_t(ev.message & 0xFFFF)), ev.modifiers);
        break;
    case updateEvt:
    case diskEvt:
    case osEvt:
    case kHighLevelEvent:
        defaultevent(&ev, 1);
        break;
    default:
        break;
    }
}

// Waits for events and hands each to its handler.
int32_t user_act(int16_t pollonly)
{
    if (inuser_act)
        return 0;
    inuser_act = 1;
    if (modaldialog) {
        inuser_act = 0;
        return -1;
    }
    bool handled = false;
    for (;;) {
        tm_main();
        uint32_t now = tickcount();
        if (priorityticks && now >= priorityticks)
            priorityticks = 0;
        // The wait sleeps until the next chore is due, in the background as in
        // front: data, input and signals end it at once, so busy sessions
        // never need a wait that does not sleep.
        uint32_t sleep = handled || pollonly ? 0 : idlesleepticks();
        if (quitrequested()) {
            clearquitrequest();
            quitquor(0);
            if (appclosing) {
                inuser_act = 0;
                cu_exit(0);
            }
        }
        // Documents saved into the folders the File menu lists, by whatever
        // saved them since the last pass, are there before the bar is next
        // drawn or opened.
        foldermenusread();
        EventRecord ev;
        if (!waitnextevent(waitmask(), &ev, sleep)) {
            if (quitrequested())
                continue;
            if (!keyinitevent) {
                keyinitevent = 1;
                keyinit();
            }
            // Idle time for a modeless dialog in front (its caret blinks).
            if (!handled && modelessevent(ev)) {
                myEvent = ev;
                evtmodeless();
            }
            break;
        }
        myEvent = ev;
        handled = true;
        dispatch(ev);
        if (modaldialog)
            break;
    }
    inuser_act = 0;
    return modaldialog ? -1 : 0;
}
