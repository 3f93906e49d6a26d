// Session records, the session list and the context switch.
#include "core/session.h"

#include "core/connect.h"
#include "platform/memory.h"
#include "platform/qd.h"
#include "platform/windows.h"
#include "core/toolbox.h"

#include <cstring>

SessionRecord* conns[kMaxSessions];
SessionSwitch core_switch;
int16_t conncount;
SessionRecord* emdp;
SessionRecord* keydp;
WindowPtr keywindow;
uint16_t connavailable;
WindowPtr emwindow;
uint16_t fontwidth;
// Nesting depth of holdreleases calls; sessions are released directly only while it is 0.
static uint16_t releasehold;

// Filled before main by the application (app/tables.cpp).
int32_t (*makeconn)();
int32_t (*newconn)(const char* name, const char* host, uint16_t kind);
int32_t (*releaseconn)(SessionRecord* s, int quitiflast);

#define SESSIONCONTEXT_DEFINE(type, name) type name;
SESSIONCONTEXT(SESSIONCONTEXT_DEFINE)
#undef SESSIONCONTEXT_DEFINE
uint8_t skiparr[256];

// Compares addresses without reading through p, so a pointer to a record that is already gone can
// still be tested.
int32_t invalidconn(const SessionRecord* p)
{
    if (!p)
        return -1;
    for (int i = 0; i < conncount; i++)
        if (conns[i] == p)
            return 0;
    return -1;
}

void savecontext(SessionRecord* s)
{
    if (!s)
        return;
#define SESSIONCONTEXT_SAVE(type, name) s->ctx.name = name;
    SESSIONCONTEXT(SESSIONCONTEXT_SAVE)
#undef SESSIONCONTEXT_SAVE
}

void setcontext(SessionRecord* s)
{
    if (!s)
        return;
    emwindow = s->termwindow;
    if (emwindow)
        setportwindow(emwindow);
    emdp = s;
    fontwidth = s->fontwidth;
    // Must come before the load below: ibmnull still holds the outgoing session's code here, and
    // afterwards its mark could no longer be found.
    skiparr[ibmnull] = 0; // the outgoing session's null code
#define SESSIONCONTEXT_LOAD(type, name) name = s->ctx.name;
    SESSIONCONTEXT(SESSIONCONTEXT_LOAD)
#undef SESSIONCONTEXT_LOAD
    if (s->ibm3270mode)
        skiparr[ibmnull] = 1;
    core_switch.entered(s);
}

void sessioncontext::getcontext(SessionRecord* s)
{
    // The current session's live values are in the globals and its saved copy may be stale, so
    // loading it again would lose changes; only the port is set.
    if (s && s == emdp) {
        if (emwindow)
            setportwindow(emwindow);
        return;
    }
    if (invalidconn(s))
        return;
    if (emdp)
        savecontext(emdp);
    setcontext(s);
}

SessionScope::SessionScope(SessionRecord* s) : was(emdp)
{
    getport(&port);
    if (s && s != emdp) {
        if (emdp)
            savecontext(emdp);
        setcontext(s);
    }
}

SessionScope::~SessionScope()
{
    if (emdp != was) {
        savecontext(emdp);
        if (was) {
            setcontext(was);
        } else {
            // With no earlier session to load, the context globals keep their last values; a null
            // emdp stops the next switch from saving them into a record.
            emdp = nullptr;
            emwindow = nullptr;
            core_switch.entered(nullptr);
        }
    }
    // Comes last because setcontext may have just made the session window's port current.
    if (port)
        setport(port);
}

int32_t setappfilename()
{
    SessionRecord* s = emdp;
    if (!s || !s->name)
        return -1;
    hlock(s->name);
    size_t n = gethandlesize(s->name);
    const uint8_t* p = hptr(s->name);
    uint8_t len = (n && p) ? p[0] : 0;
    // Limits the length byte to the bytes really there: a 5-byte handle claiming 9 gives 4. For an
    // empty handle n - 1 wraps to the largest size_t, but len is already 0.
    if (len > n - 1)
        len = uint8_t(n ? n - 1 : 0);
    s->namecopy[0] = len;
    if (len)
        std::memcpy(s->namecopy + 1, p + 1, len);
    hunlock(s->name);
    return 0;
}

void holdreleases()
{
    releasehold++;
}

void unholdreleases()
{
    if (releasehold == 0 || --releasehold != 0)
        return;
    // The scan restarts after each release, since releaseconn may change the list; clearing the
    // mark first keeps a session from being picked twice for one request.
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < conncount; i++) {
            SessionRecord* s = conns[i];
            if (s && s->releasedeferred) {
                int quit = s->releasedeferred - 1;
                s->releasedeferred = 0;
                releaseconn(s, quit);
                again = true;
                break;
            }
        }
    }
}

int32_t releaseheld(SessionRecord* s, int quitiflast)
{
    if (releasehold == 0)
        return 0;
    // Holds quitiflast plus one, so that 0 can mean not deferred; unholdreleases subtracts it
    // again.
    s->releasedeferred = uint16_t(quitiflast ? 2 : 1);
    return 1;
}

void seteditchanged(SessionRecord* s, int16_t flag)
{
    if (!s)
        return;
    s->tw.edited = flag ? 1 : 0;
    if (s->textwindow)
        setwindowmodified(s->textwindow, flag != 0);
}
