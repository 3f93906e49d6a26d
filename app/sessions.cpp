// Making, opening and releasing sessions: the record, its windows, its menu
// entry and its connection, and at the end all of that again.
#include "app/sessions.h"
#include "core/session.h"

#include "actions/actions.h"
#include "config/globalconfig.h"
#include "menus/quit.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "app/connection.h"
#include "core/connect.h"
#include "core/timer.h"
#include "core/eventstate.h"
#include "net/resolve.h"
#include "net/serial.h"
#include "net/shell.h"
#include "net/socket.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "menus/menus.h"
#include "terminal/screen.h"
#include "core/mainloop.h"
#include "platform/memory.h"
#include "platform/windows.h"
#include "telnet/authmodules.h"
#include "telnet/telnet.h"
#include "terminal/termtype.h"
#include "textwin/textwin.h"
#include "platform/cursors.h"
#include "terminal/windowplace.h"
#include "terminal/scrollback.h"
#include "terminal/keyout.h"
#include "terminal/line25.h"
#include "tn3270/tn3270.h"
#include "transfer/transfer.h"

#include <cstdio>
#include <cstring>
#include <new>

// Sessions are built here in stages and taken apart in one place. sess_make supplies a blank
// current record, sess_open or sess_opentavel fills in its name, host and kind, and sess_finish
// makes the windows, adds the menu entry and hands over to sess_show. A failure after sess_make
// goes through sess_release, so a half-made record leaves conns again. The last session's record
// is not deleted: connavailable marks it as a spare that the next sess_make takes over. The steps
// share emdp, conns and conncount.
static uint16_t textwindowcount = 1;
static uint16_t shellwindowcount = 1;

// The free-memory floor below which a new session is not made.
constexpr size_t kSessionMemoryFloor = 514987;

// The handles a record owns besides its queue and timers.
static void freerecordhandles(SessionRecord* s)
{
    releaseconfig(s); // the settings' own handles
    for (Handle* h : {&s->connectmacro, &s->closemacro, &s->hostspec, &s->name, &s->dblclickmacro, &s->clickmacro,
                      &s->keymacros, &s->tempmacro}) {
        // Each member is cleared once its handle is gone, so that a record that lives on never
        // names a disposed handle.
        disposehandle(*h);
        *h = nullptr;
    }
}

static void initrecord(SessionRecord* s)
{
    // Numbers start at 1 and rise on every call, so a spare record taken over again gets a new
    // number although its address is the same.
    static uint32_t lastserial = 0;
    s->serialnumber = ++lastserial;
    s->termwindow = nullptr;
    s->iconwindow = nullptr;
    emwindow = nullptr;
    // A new record is its own source and target; clearlinks returns other records to this state
    // when the session they point at goes.
    s->sourcelink = s;
    s->target = s;
    s->docresfile[0] = s->docresfile[1] = kClosedResFile;
    // Zero would name a real descriptor, so -1 stands for none; updatewatches skips a session on
    // that test.
    s->net.socket = -1;
    s->net.serialfd = -1;
    s->net.otherfd = -1;
    s->cursorredraw = 1;
    s->settings.openconnects = 1;
    ibmmode(0); // makeconn has made the record current
    s->transport.putbyte = nullputchar;
    s->transport.flush = nullputflush;
    s->transport.receive = conn_terminalreceive;
    // A session that has never connected is a telnet one as far as its size and Break go.
    s->transport.resize = sendtelnaws;
    s->transport.sendbreak = sendtelbreak;
}

// On success the record is current, initialised and last in conns; on -1 the list is unchanged.
// The limit on conncount also keeps io_service's arrays of kMaxSessions entries large enough.
int32_t sess_make()
{
    if (conncount > kMaxSessions - 1)
        return -1;
    SessionRecord* s;
    if (connavailable && emdp) {
        connavailable = 0;
        s = emdp;
        emedit(s, 1);
        // The spare still owns its timers and action queue. They are carried across the blanking
        // of the record, which would otherwise lose the only pointers to them.
        TimerRecord* timers[4] = {s->pausetimer, s->matchtimer, s->keepalivetimer, s->starttlstimer};
        ActionQueue queue = s->queue;
        ascii_free(); // the screen is made again for the new session
        ibm_free(s);
        freerecordhandles(s);
        *s = SessionRecord{};
        s->pausetimer = timers[0];
        s->matchtimer = timers[1];
        s->keepalivetimer = timers[2];
        s->starttlstimer = timers[3];
        s->queue = queue;
        setcontext(s);
    } else {
        // Low memory alone does not refuse the session: scrollback is given up first, and only if
        // that fails too is -1 returned.
        if (freemem() <= kSessionMemoryFloor && !freescrollbacks(kSessionMemoryFloor))
            return -1;
        SessionRecord* was = emdp;
        s = new (std::nothrow) SessionRecord{};
        TimerRecord* t[4] = {};
        Handle q = s ? newhandle(0) : nullptr;
        // Everything is allocated before the current context is touched, so a failure at any step
        // only has to free what was obtained.
        bool ok = s && q;
        for (int i = 0; ok && i < 4; i++)
            ok = (t[i] = tm_alloc()) != nullptr;
        if (!ok) {
            for (auto* r : t)
                if (r)
                    tm_free(r);
            disposehandle(q);
            delete s;
            return -1;
        }
        // The live context still belongs to the old session and must be saved before setcontext
        // replaces it.
        if (was)
            savecontext(was);
        setcontext(s);
        s->queue.actionring = q;
        s->pausetimer = t[0];
        s->matchtimer = t[1];
        s->keepalivetimer = t[2];
        s->starttlstimer = t[3];
    }
    initrecord(s);
    conns[conncount++] = s;
    return 0;
}

static void setnamehandle(SessionRecord* s, const char* text)
{
    sethhostname(text, &s->name, 1);
    setappfilename();
}

// A failed text window does not return at once: makewindend must still run, with the flag, to end
// what makewindbegin began.
int32_t sess_makewindows(SessionRecord* s)
{
    if (makewindbegin(s) != 0)
        return -1;
    const bool textfailed = s->textwindow && textwinit() != 0;
    return makewindend(s, textfailed);
}

// Expects a named record with its kind set. The settings are closed on both paths, and on failure
// the record is released, so the caller must not use it after -1.
int32_t sess_finish(SessionRecord* s)
{
    if (s->ibmmodelindex != 0)
        s->ibmmodelflag = 1;
    setappfilename();
    if (sess_makewindows(s) != 0) {
        closesettings();
        sess_release(s, 0);
        return -1;
    }
    s->docresfile[0] = s->docresfile[1] = kClosedResFile;
    setwindvols(s);
    closesettings();
    disposehandle(s->keymacros);
    s->keymacros = nullptr;
    restore25();
    addwindmenu(s);
    // Holding Option while opening leaves the session unconnected even if its settings ask for a
    // connection.
    sess_show(s, s->settings.openconnects && !(myEvent.modifiers & optionKey));
    return 0;
}

void sess_show(SessionRecord* s, bool connect)
{
    if (connect)
        openconn(s);
    else
        pr25(0, nosessionstr());
    // The session's own hide flag always wins; the global one is ignored for an edit-only session,
    // which has just its text to show.
    if (!s->hidetextwindow && (s->kind == kConnEditOnly || !hidetextwindowsall))
        showtextwindow(s);
}

// The cases are tested in order: an edit-only kind, then a null name, which namewindow has to
// settle, then the name "Shell", which overrides the kind passed in, then a named host. Returns 0,
// 1 when namewindow gives nonzero, or -1 on other failures.
int32_t sess_open(const char* name, const char* host, uint16_t kind)
{
    if (sess_make() != 0)
        return -1;
    SessionRecord* s = emdp;
    emwdeactivate(0);
    opensettings();
    getconfig(0);
    char buf[300];
    if (kind == kConnEditOnly) {
        if (!name) {
            // The first unnamed text window gets the number 1, the next 2; the counter never goes
            // back when one is closed.
            std::snprintf(buf, sizeof buf, "%s %i", untitledstr(), int(textwindowcount++));
            name = buf;
        }
        setnamehandle(s, name);
        s->textwindowmode = 1;
        s->kind = kConnEditOnly;
        s->unsaved = 1;
        ibmmode(0);
    } else if (!name) {
        s->unsaved = 1;
        s->kind = kind;
        if (namewindow(1) != 0) {
            closesettings();
            sess_release(s, 0);
            return 1;
        }
    } else if (!std::strcmp(name, "Shell")) {
        std::snprintf(buf, sizeof buf, "%s %i", name, int(shellwindowcount++));
        s->unsaved = 1;
        s->settings.openonce = 0;
        s->kind = kConnShell;
        s->settings.newdatanotify = 0;
        setnamehandle(s, buf);
    } else {
        s->unsaved = 1;
        s->kind = kind;
        setnamehandle(s, name);
        disposehandle(s->hostspec);
        // The count includes the ending zero: "abc" takes 4 bytes, and a null host becomes an
        // empty string of 1 byte.
        size_t n = host ? std::strlen(host) + 1 : 1;
        s->hostspec = newhandlefrom(host ? host : "", n);
        if (!s->hostspec || resolve_name(host ? host : "", s) != 0) {
            closesettings();
            sess_release(s, 0);
            return -1;
        }
    }
    return sess_finish(s);
}

// Works on the session that is already current and makes none itself, so sess_make must have run.
// A failure releases that session.
int32_t sess_opentavel(const char* name, const char* host)
{
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return -1;
    s->unsaved = 1;
    setnamehandle(s, name ? name : "");
    disposehandle(s->hostspec);
    s->hostspec = newhandlefrom(host ? host : "", host ? std::strlen(host) + 1 : 1);
    if (!s->hostspec || resolve_name(host ? host : "", s) != 0) {
        closesettings();
        sess_release(s, 0);
        return -1;
    }
    return sess_finish(s);
}

static void closekindresources(SessionRecord* s)
{
    switch (s->kind) {
    case kConnTelnet:
    case kConnNone:
    case kConnSsh:
        if (s->net.mactcpopen) {
            tcp_release(s);
            tcpmemoryreclaim(s);
        }
        break;
    case kConnSerial:
        closeserport(s);
        break;
    case kConnShell:
        pty_close(s);
        tcpmemoryreclaim(s); // the shell's send ring
        break;
    default:
        break;
    }
    // The printer's user must not go on pointing at a record that is about to be deleted or
    // reused.
    if (serialprintuser == s)
        serialprintuser = nullptr;
}

static void clearlinks(SessionRecord* gone)
{
    for (int i = 0; i < conncount; i++) {
        SessionRecord* r = conns[i];
        if (r->sourcelink == gone)
            r->sourcelink = r;
        if (r->target == gone)
            r->target = r;
    }
}

// Returns -1 for a null or unlisted record, so releasing one twice is refused while its address is
// not in conns. A 0 may also mean that the release was put off.
int32_t sess_release(SessionRecord* s, int quitiflast)
{
    int index = -1;
    for (int i = 0; s && i < conncount; i++)
        if (conns[i] == s)
            index = i;
    if (index < 0)
        return -1;
    if (releaseheld(s, quitiflast))
        return 0; // the pass that is running still uses the record
    {
        // ftrecovermem takes no session argument, so the one being released is made current for
        // this block.
        SessionScope in(s);
        endprintsession(s);
        closekindresources(s);
        auth_closesession(s);
        ftrecovermem();
    }
    // Timers that still name this session must never fire for its successor.
    tm_clearfor(intptr_t(s));
    // The timers are only stopped here; their records are freed further down, unless this is the
    // last session, whose spare record keeps them.
    for (TimerRecord* t : {s->pausetimer, s->matchtimer, s->keepalivetimer, s->starttlstimer})
        tm_clear(t);
    freehostname(s);
    for (auto& h : s->printobjects) {
        disposehandle(h);
        h = nullptr;
    }
    if (conncount < 2) {
        if (emdp != s) {
            if (emdp)
                savecontext(emdp);
            setcontext(s);
        }
        // The last record stays allocated and current as the spare. Its remaining handles are left
        // for sess_make, which frees them on reuse.
        connavailable = 1;
        keydp = nullptr;
        keywindow = nullptr;
        s->kind = kConnEditOnly;
        actionqueuespare(&s->queue);
        keyoutfree(s);
        ibm_free(s);
        emedit(s, 1);
        showcursor();
        conns[0] = nullptr;
        conncount = 0;
    } else {
        ascii_free(s);
        ibm_free(s);
        for (TimerRecord* t : {s->pausetimer, s->matchtimer, s->keepalivetimer, s->starttlstimer})
            tm_free(t);
        actionqueuefree(&s->queue);
        keyoutfree(s);
        freerecordhandles(s);
        // Closes the gap and keeps the order: releasing index 1 of A, B, C moves C to index 1,
        // leaves conncount at 2 and clears slot 2.
        for (int i = index; i < conncount - 1; i++)
            conns[i] = conns[i + 1];
        conncount--;
        conns[conncount] = nullptr;
        clearlinks(s);
        // Both comparisons are made before the delete, while the pointer is still valid.
        bool wasemdp = (emdp == s);
        bool waskey = (keydp == s);
        delete s;
        if (wasemdp) {
            // emdp is cleared first so that getcontext does not find the deleted record as the
            // current one. conns[0] exists, since this branch leaves at least one session.
            emdp = nullptr;
            getcontext(conns[0]);
        }
        if (waskey) {
            WindowPtr front = frontwindow();
            if (front && getwindowkind(front) < 8) {
                WindowPtr top = gettopDCwind();
                if (top)
                    activatewinddialogs(top, 1);
                else {
                    keydp = nullptr;
                    keywindow = nullptr;
                }
            } else {
                keydp = nullptr;
                keywindow = nullptr;
            }
        }
    }
    // quitquor may leave the program running; only when appclosing is set afterwards does the
    // process end.
    if (quitiflast && quitonclose && conncount == 0) {
        quitquor(0);
        if (appclosing)
            cu_exit(0);
    }
    return 0;
}
