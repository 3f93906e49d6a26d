// The action pump: each session's queued Actions to its action processor,
// with recording, put-back of refused Actions, queue moves between sessions,
// the macro indicator and one flush per session per pass.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/strings.h"
#include "core/session.h"
#include "core/timer.h"
#include "dialogs/dialogs.h"
#include "terminal/line25.h"
#include "terminal/terminal.h"
#include "terminal/keyout.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Feeds queued Actions to the sessions' processors. token_service visits the session slots in
// turn; pumpsession takes one Action at a time, sets tokenorigin, runs it through process() and
// puts it back if refused. getcontext switches the current session, emdp, and an Action may itself
// switch or close sessions, so both are checked again after each one. The flag below keeps a pass
// from starting inside another. act_termcalls at the end gives the terminal code its way into the
// queue and the recorder.
static uint16_t intoken_service;

static bool gone(SessionRecord* s)
{
    return invalidconn(s) != 0 || s->releasedeferred;
}

void actnote(const char* text)
{
    prerr25(text);
}

SessionRecord* recordpauser;

void endrecordpause()
{
    SessionRecord* s = recordpauser;
    recordpauser = nullptr;
    if (!s || gone(s) || !s->queue.actionpause)
        return;
    if (s->pausetimer)
        tm_clear(s->pausetimer);
    s->queue.actionpause = 0;
}

void tokenclassdisable(uint8_t cls)
{
    std::memset(tokenoff + cls * 256, 1, 256);
}

void reportaction(int16_t message, const char* fallback, Action a, uint8_t number)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s: !%c%c (%d)", actmessage(message, fallback),
                  a.cls >= 0x20 && a.cls < 0x7F ? a.cls : '?', a.value >= 0x20 && a.value < 0x7F ? a.value : '?',
                  number);
    error(text);
}

void entryerr(Action a)
{
    reportaction(285, "The action has a value its class does not know", a, a.value);
    if (emdp && emdp->queue.macroerror == 0)
        emdp->queue.macroerror = -1;
}

static int32_t process(SessionRecord* s, Action a)
{
    // A forbidden Action counts as taken: 0 lets the pump go on, where another result could put it
    // back to meet the same refusal on the next pass.
    if (originforbids(tokenorigin, a)) {
        refusehostaction(a);
        return 0;
    }
    return s->keyout.proctoken ? s->keyout.proctoken(a) : stdtoken(a);
}

// Puts a refused Action back at the head of s's queue.
static void putback(SessionRecord* s, Action a)
{
    SessionRecord* was = emdp;
    if (was != s)
        getcontext(s);
    ungetaction(a);
    if (was != s && !gone(was))
        getcontext(was);
}

// The URLs a host asked for are opened, each after the user confirms it.
static void udkopenurls(SessionRecord* s)
{
    KeyOutputState& k = s->term.keys;
    // The list leaves the session before the first prompt, so it is offered once, and a list that
    // arrives meanwhile is not overwritten.
    Handle urls = k.udkurls;
    k.udkurls = nullptr;
    if (!urls)
        return;
    std::vector<uint8_t> all(hptr(urls), hptr(urls) + gethandlesize(urls));
    disposehandle(urls);
    // A zero byte or the end of the block ends a URL: in the bytes a, 0, b the first runs from 0
    // to 1 and the next starts at 2.
    for (size_t i = 0; i < all.size();) {
        size_t end = i;
        while (end < all.size() && all[end])
            end++;
        std::string url(all.begin() + long(i), all.begin() + long(end));
        i = end + 1;
        std::string prompt = "The host asks to open " + url + ". Open it?";
        if (queryok(prompt.c_str(), s->termwindow) != 1)
            continue;
        if (ICLaunchURL("mailto", url.c_str()) != 0) {
            char msg[160];
            std::snprintf(msg, sizeof msg, "%s", configmessage(439, "The link could not be opened"));
            error(msg);
        }
        if (invalidconn(s) != 0)
            return;
    }
}

static void pumpsession(SessionRecord* s)
{
    ActionQueue& q = s->queue;
    if (s->term.keys.udkurls) {
        getcontext(s);
        udkopenurls(s);
        if (gone(s))
            return;
    }
    if (q.actionavail < 1 && !q.pendingmacro)
        return;
    getcontext(s);
    while (!s->busy && !q.actionpause) {
        uint32_t level = q.looplevel < kLoopSlots ? q.looplevel : kLoopSlots - 1;
        // A single awaited string holds the queue even while a pending macro
        // is left: the string may lie in it.  A table lets its entries' Actions run.
        if (q.loopawait[level] && !q.matchrunon && !(q.pendingmacro && q.matchtab))
            break;
        if (q.actionavail < 1 && !q.pendingmacro)
            break;
        getcontext(s);
        Action a;
        uint8_t origin = kOriginUser;
        // A pending macro that has just run out gives 0 even with Actions in the ring; those wait
        // for the next pass.
        if (!getactionfor(s, &a, &origin))
            break;
        tokenorigin = origin;
        if (tokenrecording) {
            recordtoken(a);
            if (a.cls == ' ' && !q.recordkeysonly && !s->ibm3270mode && !s->menustate.recordnopause) {
                // The Action in hand still runs; the loop's test then stops the queue until the
                // timer or endrecordpause ends the pause.
                q.actionpause = 1;
                tm_tset(q.recordpause, resumetokens, intptr_t(s), s->pausetimer);
                recordpauser = s;
            }
        }
        int32_t r;
        {
            // What this Action queues takes its origin too, and recordtaking lets getaction and
            // ungetaction keep the recording in step when the processor takes further Actions
            // itself.
            OriginScope scope(origin);
            recordtaking = tokenrecording;
            r = process(s, a);
            recordtaking = 0;
        }
        if (gone(s)) {
            tokenorigin = kOriginUser;
            return; // the Action closed its own session
        }
        if (r != 0 && s->kind != kConnEditOnly) {
            // tokenorigin must still be the Action's here, as stepback may use it. recordtaking is
            // already 0, so ungetaction leaves the recording alone and the entry is dropped below;
            // otherwise the retry would record it twice.
            putback(s, a);
            tokenorigin = kOriginUser;
            if (tokenrecording)
                unrecordtoken();
            break;
        }
        tokenorigin = kOriginUser;
        if (emdp == s)
            continue;
        SessionRecord* n = emdp;
        if (!n || gone(n)) {
            getcontext(s);
            continue;
        }
        // The Action made another session current, so the rest of the queue, up to ('W','}'),
        // follows it. If that session has yet to run its connect macro, the rest waits in its temp
        // macro, which hostconncomplete posts after the connect macro.
        if (n->kind != kConnEditOnly && !n->connected && n->connectmacro)
            movemacrostotemp(s);
        else
            movemacros(s);
    }
    if (gone(s))
        return;
    if (s->termwindow) {
        bool pending = q.actionavail > 0 || q.pendingmacro;
        if (s->macrosrunning != (pending ? 1 : 0)) {
            s->macrosrunning = pending ? 1 : 0;
            getcontext(s);
            showmacroflag(s);
        }
    }
    SessionRecord* t = (s->target && !gone(s->target)) ? s->target : s;
    getcontext(t);
    if (asciiflush) {
        asciiflush = 0;
        if (t->transport.flush)
            t->transport.flush();
    }
    t->ctx.modflg = modflg;
}

void token_service()
{
    if (intoken_service)
        return;
    intoken_service = 1;
    // Releases are held for the whole pass, so the record of a session closed by its own Action
    // can still be tested by gone().
    holdreleases();
    int slots = conncount ? conncount : 1;
    for (int i = 0; i < slots && i < kMaxSessions; i++) {
        SessionRecord* s = conns[i];
        if (!s || s->releasedeferred)
            continue;
        pumpsession(s);
        slots = conncount ? conncount : 1;
    }
    intoken_service = 0;
    unholdreleases();
}

void bkrd_token_service()
{
    // A pass can leave another session current; the caller's is restored unless it closed
    // meanwhile.
    SessionRecord* was = emdp;
    token_service();
    if (was && invalidconn(was) == 0)
        getcontext(was);
}

static int32_t macrodue(SessionRecord* s, Handle macro, MacroCause cause)
{
    // The cause decides the origin: hostpfkey runs as the host's, documentkey as the document's if
    // documentforeign holds, and hostran leaves the choice to postmacrofor.
    switch (cause) {
    case MacroCause::hostran:
        return postmacrofor(s, macro);
    case MacroCause::hostpfkey:
        return posthostmacro(macro);
    case MacroCause::documentkey:
        break;
    }
    return postdocmacro(s, macro);
}

static void hostshown(uint8_t c, bool awaited, bool record)
{
    if (awaited)
        matchtoken(c);
    if (record && tokenrecording)
        recorddata(c);
}

static void recorded(Action a, bool replacing)
{
    if (replacing)
        unrecordtoken();
    recordtoken(a);
}

static void macroeditasked(ResType restype, int16_t resid, const uint8_t* title, MacroEditedProc done, void* target,
                           bool fresh)
{
    ModelessDialogRecord* r = setkeymacro(restype, resid, title, done, target, 0);
    if (r && fresh)
        setkeymacrosetitem(1111, r); // the editor's New: the title is asked for at once
}

static void clicked(SessionRecord* s, int16_t count)
{
    if (count == 2)
        dodoubleclick(s);
    else
        dosingleclick(intptr_t(s));
}

static int32_t actionmade(const MadeAction& m)
{
    // An Action made ahead goes back to the head of the current session's queue, to be taken next;
    // others join the end of m.s's queue.
    if (m.ahead)
        return ungetaction(m.a);
    return putactionfor(m.s, m.a.cls, m.a.value, actionorigin);
}

const TermActions act_termcalls = {.actionmade = actionmade,
                                   .macrodue = macrodue,
                                   .passedon = stdtoken,
                                   .editkeyed = stdedit,
                                   .refused = entryerr,
                                   .clicked = clicked,
                                   .recorded = recorded,
                                   .hostshown = hostshown,
                                   .macroeditasked = macroeditasked};
