// Awaited strings: ('Z', n) waits for the literal Actions that follow it to
// arrive from the host; ('z', n) installs a table of strings, each with the
// Actions to run when it arrives.  The interpreters hand every byte they show
// to matchtoken while a wait is open.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "core/session.h"
#include "core/timer.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kMatchEntries = 64;
constexpr uint8_t kNoTimeout = 255;

} // namespace

struct MatchEntry {
    uint32_t length = 0;
    uint32_t position = 0; // bytes matched so far
    Handle string = nullptr;
    Handle actions = nullptr; // plain Actions, no header
};

struct MatchTable {
    std::vector<MatchEntry> entries;
    uint8_t origin = kOriginUser; // the strictest origin of what the table was read from
};

namespace {

uint32_t level(const ActionQueue& q)
{
    return q.looplevel < kLoopSlots ? q.looplevel : kLoopSlots - 1;
}

bool literal(Action a)
{
    return a.cls == ' ' || a.cls == '@';
}

void freeentries(std::vector<MatchEntry>& entries)
{
    for (MatchEntry& e : entries) {
        disposehandle(e.string);
        disposehandle(e.actions);
    }
    entries.clear();
}

void nomemory()
{
    actnote(actmessage(227, "No memory for the table of awaited strings"));
}

// Ends a single-string wait: the level closes, so the string's Actions are consumed.
int32_t endwait(SessionRecord* s)
{
    ActionQueue& q = s->queue;
    q.loopawait[level(q)] = 0;
    closelevel(q);
    q.matchtaken = 0;
    tm_clear(s->matchtimer);
    return 1;
}

// After a mismatch the comparison starts again from the first awaited byte.
void rewind(SessionRecord* s)
{
    ActionQueue& q = s->queue;
    const uint32_t l = level(q);
    for (; q.matchtaken > 0; q.matchtaken--) {
        if (q.pendingmacro ? q.pendingoffset < 2 : q.looptaken[l] == 0)
            break; // nothing of this wait left to step back over
        ungetactionsfor(s, 1);
    }
    q.matchtaken = 0;
}

int32_t matchsequential(SessionRecord* s, uint8_t c)
{
    ActionQueue& q = s->queue;
    const uint32_t matched = q.matchtaken;
    Action a;
    if (!actionready(s) || !takeaction(s, &a, nullptr))
        return endwait(s); // nothing left to compare
    if (!literal(a)) {
        ungetactionfor(s, a); // the awaited string is empty
        return endwait(s);
    }
    q.matchtaken++;
    if (c == a.value) {
        Action next;
        if (!actionready(s) || !takeaction(s, &next, nullptr))
            return endwait(s);
        ungetactionfor(s, next);
        return literal(next) ? 0 : endwait(s);
    }
    rewind(s);
    if (matched >= 1)
        return matchsequential(s, c);
    return 0;
}

// An entry of the table has arrived: its Actions run next, after what a
// completion before it left to run.
int32_t entrycomplete(SessionRecord* s, const MatchEntry& e, uint8_t origin)
{
    ActionQueue& q = s->queue;
    const size_t n = gethandlesize(e.actions);
    if (q.pendingmacro && q.pendingoffset < q.pendingsize) {
        if (n && ptrandhand(hptr(e.actions), q.pendingmacro, n) != 0) {
            actnote(actmessage(163, "No memory to run the actions of an awaited string"));
            return 1;
        }
        q.pendingsize += int32_t(n);
        q.pendingorigin = std::max(q.pendingorigin, origin);
    } else {
        Handle copy = n ? newhandlefrom(hptr(e.actions), n) : newhandle(0);
        if (!copy) {
            actnote(actmessage(163, "No memory to run the actions of an awaited string"));
            return 1;
        }
        disposehandle(q.pendingmacro);
        q.pendingmacro = copy;
        q.pendingoffset = 0;
        q.pendingsize = int32_t(n);
        q.pendingorigin = origin;
    }
    if (n == 0)
        return 1;
    if (s->termwindow && !s->macrosrunning) {
        s->macrosrunning = 1;
        showmacroflag(s);
    }
    return 1;
}

int32_t matchtable(SessionRecord* s, uint8_t c)
{
    MatchTable* t = s->queue.matchtab;
    for (MatchEntry& e : t->entries) {
        if (!e.string)
            break;
        if (e.length == 0)
            continue; // an empty string never arrives
        const uint8_t* str = hptr(e.string);
        bool done;
        if (c == str[e.position]) {
            done = ++e.position >= e.length;
        } else {
            e.position = c == str[0] ? 1 : 0;
            done = e.position == 1 && e.length == 1;
        }
        if (done) {
            e.position = 0;
            return entrycomplete(s, e, t->origin);
        }
    }
    return 0;
}

bool newentry(std::vector<MatchEntry>& entries)
{
    MatchEntry e;
    e.string = newhandle(0);
    e.actions = newhandle(0);
    entries.push_back(e);
    return e.string && e.actions;
}

// Reads the table from the queue and installs it.
void buildmatchtab(SessionRecord* s)
{
    ActionQueue& q = s->queue;
    clearmatchtab(s);
    std::vector<MatchEntry> entries;
    if (!newentry(entries)) {
        nomemory();
        freeentries(entries);
        return;
    }
    uint8_t origin = kOriginUser;
    bool actionpart = false;
    Action a;
    uint8_t o = kOriginUser;
    while (actionready(s) && takeaction(s, &a, &o)) {
        origin = std::max(origin, o);
        if (a.cls == 'Z') {
            q.matchrunon = a.value == 1 ? 1 : 0;
            break;
        }
        if (a.cls == 'z') {
            if (entries.size() >= kMatchEntries) {
                // No room for another entry: the rest of the table is dropped.
                actnote(actmessage(-1, "A table of awaited strings holds 64 entries; the rest was dropped"));
                while (actionready(s) && takeaction(s, &a, nullptr))
                    if (a.cls == 'Z') {
                        q.matchrunon = a.value == 1 ? 1 : 0;
                        break;
                    }
                break;
            }
            if (!newentry(entries)) {
                nomemory();
                freeentries(entries);
                return;
            }
            actionpart = false;
            continue;
        }
        MatchEntry& e = entries.back();
        OSErr err;
        if (!actionpart && literal(a)) {
            err = ptrandhand(&a.value, e.string, 1);
        } else {
            actionpart = true;
            const uint8_t pair[2] = {a.cls, a.value};
            err = ptrandhand(pair, e.actions, 2);
        }
        if (err != 0) {
            nomemory();
            freeentries(entries);
            return;
        }
    }
    MatchTable* t = new (std::nothrow) MatchTable;
    if (!t) {
        nomemory();
        freeentries(entries);
        return;
    }
    for (MatchEntry& e : entries)
        e.length = uint32_t(gethandlesize(e.string));
    entries.push_back(MatchEntry{}); // the terminator
    t->entries = std::move(entries);
    t->origin = origin;
    q.matchtab = t;
    q.loopawait[level(q)] = 1;
}

// Abandons s's wait: a table is freed; a single string is skipped, so the
// macro goes on with the Action after it.
void flushtokenmatch(SessionRecord* s)
{
    ActionQueue& q = s->queue;
    if (q.matchtab) {
        clearmatchtab(s);
        tm_clear(s->matchtimer);
        return;
    }
    const uint32_t l = level(q);
    if (l == 0 || !q.loopawait[l]) {
        tm_clear(s->matchtimer);
        return;
    }
    q.loopawait[l] = 0;
    Action a;
    while (actionready(s) && takeaction(s, &a, nullptr)) {
        if (!literal(a)) {
            ungetactionfor(s, a);
            break;
        }
    }
    closelevel(q);
    q.matchtaken = 0;
    tm_clear(s->matchtimer);
}

} // namespace

void freematchtable(ActionQueue& q)
{
    if (!q.matchtab)
        return;
    freeentries(q.matchtab->entries);
    delete q.matchtab;
    q.matchtab = nullptr;
}

int32_t hasmatchtab(SessionRecord* s)
{
    return s && s->queue.matchtab ? 1 : 0;
}

void clearmatchtab(SessionRecord* s)
{
    ActionQueue& q = s->queue;
    if (!q.matchtab)
        return;
    freematchtable(q);
    q.loopawait[level(q)] = 0;
    tm_clear(s->matchtimer);
}

int32_t awaittoken(Action a)
{
    SessionRecord* s = emdp;
    ActionQueue& q = s->queue;
    if (a.cls == 'Z') {
        clearmatchtab(s);
        if (tokenloop(-1) != 0)
            return 0; // too many levels open: reported there
        q.loopawait[level(q)] = 1;
        q.matchrunon = 0;
        q.matchtaken = 0;
    } else {
        buildmatchtab(s);
        if (!q.matchtab)
            return 0;
    }
    if (a.value != kNoTimeout)
        tm_set(a.value, abortmatch, intptr_t(s), s->matchtimer);
    return 0;
}

int32_t matchtoken(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    ActionQueue& q = s->queue;
    if (q.matchtab)
        return matchtable(s, c);
    const uint32_t l = level(q);
    if (l == 0 || !q.loopawait[l])
        return 0;
    return matchsequential(s, c);
}

void abortmatch(intptr_t session)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    if (!s || invalidconn(s) != 0)
        return;
    flushtokenmatch(s);
    s->queue.macroerror = 1;
}
