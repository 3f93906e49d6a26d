// The per-session action queue: a growable ring of Actions with loop levels,
// a one-shot pending macro read before the ring, and the temp macro that
// waits for a connect macro.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/strings.h"
#include "core/session.h"
#include "terminal/chrome.h"
#include "terminal/line25.h"
#include "terminal/terminal.h"
#include "terminal/vtreport.h"
#include "transfer/transfer.h"
#include "platform/bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

uint16_t embeddedmacro, embedfailure;
uint8_t actionorigin = kOriginUser;
uint8_t tokenorigin = kOriginUser;

namespace {

QueuedAction* ring(ActionQueue& q)
{
    return reinterpret_cast<QueuedAction*>(hptr(q.actionring));
}

uint32_t takeninlevels(const ActionQueue& q)
{
    uint32_t n = 0;
    for (uint32_t l = 1; l <= q.looplevel && l < kLoopSlots; l++)
        n += q.looptaken[l];
    return n;
}

// The level whose taken count holds the Action most recently taken.
uint32_t levelofnewesttaken(const ActionQueue& q)
{
    uint32_t l = q.looplevel < kLoopSlots ? q.looplevel : kLoopSlots - 1;
    while (l > 0 && q.looptaken[l] == 0)
        l--;
    return l;
}

void queuefull()
{
    prerr25(actmessage(328, "No memory left for more actions"));
}

} // namespace

const char* actmessage(int16_t n, const char* fallback)
{
    return configmessage(n, fallback);
}

int32_t expandqueue(SessionRecord* s)
{
    ActionQueue& q = s->queue;
    // 1024 Actions at first, then doubling, so that a long macro is copied a few times only.
    const uint32_t step = std::max(kQueueGrowth, q.actioncapacity);
    if (q.actioncapacity + step > kQueueMaxActions)
        return 1;
    if (!q.actionring && !(q.actionring = newhandle(0)))
        return 1;
    // The live region runs from the start of the oldest open loop through the
    // put index; it moves to the start of the grown ring, in order.
    const uint32_t cap = q.actioncapacity;
    const uint32_t behind = takeninlevels(q);
    const uint32_t live = behind + q.actionavail;
    std::vector<QueuedAction> keep(live);
    if (cap) {
        const QueuedAction* r = ring(q);
        uint32_t start = (q.actionget + cap - behind % cap) % cap;
        for (uint32_t i = 0; i < live; i++)
            keep[i] = r[(start + i) % cap];
    }
    const uint32_t newcap = cap + step;
    if (sethandlesize(q.actionring, size_t(newcap) * sizeof(QueuedAction)) != 0)
        return 1;
    QueuedAction* r = ring(q);
    if (live)
        std::memcpy(r, keep.data(), live * sizeof(QueuedAction));
    q.actionget = behind;
    q.actionput = live;
    q.actioncapacity = newcap;
    return 0;
}

// Writes one Action at the put index of s's ring.
static int32_t queueaction(SessionRecord* s, uint8_t cls, uint8_t value, uint8_t origin)
{
    ActionQueue& q = s->queue;
    if (q.actioncount + 1 >= q.actioncapacity && expandqueue(s)) {
        queuefull();
        return -1;
    }
    q.actioncount++;
    if (cls == '@' && !s->ibm3270mode) {
        cls = ' ';
        const uint8_t* t = (s == emdp) ? translateinput : s->ctx.translateinput;
        if (t)
            value = t[value];
    }
    ring(q)[q.actionput] = QueuedAction{cls, value, origin, 0};
    q.actionput = (q.actionput + 1) % q.actioncapacity;
    q.actionavail++;
    return 0;
}

// Embedded delivery: a menu command run from a macro hands its Actions
// straight to the processor, skipping those an earlier try delivered.
static int32_t deliverembedded(SessionRecord* s, Action a)
{
    if (embedfailure)
        return -1;
    ActionQueue& q = s->queue;
    if (q.embedseen < q.embeddone) {
        q.embedseen++;
        return 0;
    }
    SessionRecord* was = emdp;
    getcontext(s);
    int32_t r = s->keyout.proctoken ? s->keyout.proctoken(a) : stdtoken(a);
    if (invalidconn(was) == 0)
        getcontext(was);
    if (r != 0 && s->kind != kConnEditOnly) {
        embedfailure = 1;
        return -1;
    }
    q.embeddone++;
    q.embedseen++;
    return 0;
}

int32_t putactionfor(SessionRecord* s, uint8_t cls, uint8_t value, uint8_t origin)
{
    if (!s)
        return -1;
    if (embeddedmacro)
        return deliverembedded(s, Action{cls, value});
    return queueaction(s, cls, value, origin);
}

int32_t putaction(uint8_t cls, uint8_t value)
{
    return putactionfor(emdp, cls, value, actionorigin);
}

int32_t keyputaction(uint8_t cls, uint8_t value)
{
    return putactionfor(keydp ? keydp : emdp, cls, value, actionorigin);
}

int32_t getactionfor(SessionRecord* s, Action* out, uint8_t* origin)
{
    ActionQueue& q = s->queue;
    if (q.pendingmacro) {
        if (q.pendingoffset + 2 <= q.pendingsize && size_t(q.pendingoffset + 2) <= gethandlesize(q.pendingmacro)) {
            const uint8_t* p = hptr(q.pendingmacro) + q.pendingoffset;
            *out = Action{p[0], p[1]};
            if (origin)
                *origin = q.pendingorigin;
            q.pendingoffset += 2;
            return 1;
        }
        disposehandle(q.pendingmacro);
        q.pendingmacro = nullptr;
        q.pendingoffset = q.pendingsize = 0;
        return 0;
    }
    if (q.actionavail == 0 || q.actioncapacity == 0)
        return 0;
    if (q.looplevel > 0 && q.looplevel < kLoopSlots)
        q.looptaken[q.looplevel]++;
    else
        q.actioncount--;
    const QueuedAction& e = ring(q)[q.actionget];
    *out = Action{e.cls, e.value};
    if (origin)
        *origin = e.origin;
    q.actionget = (q.actionget + 1) % q.actioncapacity;
    q.actionavail--;
    return 1;
}

int32_t getaction(Action* out)
{
    uint8_t origin = kOriginUser;
    int32_t r = getactionfor(emdp, out, &origin);
    if (r) {
        tokenorigin = origin;
        if (recordtaking)
            recordtaken(*out);
    }
    return r;
}

// Steps back over the Action most recently taken; writes it there when `a` is given.
static int32_t stepback(SessionRecord* s, const Action* a)
{
    ActionQueue& q = s->queue;
    if (q.pendingmacro) {
        if (q.pendingoffset >= 2)
            q.pendingoffset -= 2;
        return 0;
    }
    uint32_t level = levelofnewesttaken(q);
    if (level > 0) {
        q.looptaken[level]--;
    } else {
        if (q.actioncount + 1 >= q.actioncapacity && expandqueue(s)) {
            queuefull();
            return -1;
        }
        q.actioncount++;
    }
    if (q.actioncapacity == 0)
        return -1;
    q.actionget = (q.actionget + q.actioncapacity - 1) % q.actioncapacity;
    q.actionavail++;
    if (a) {
        // The slot still holds the Action taken from it: it keeps its origin,
        // so a look ahead never turns a host's Action into the user's.
        QueuedAction& slot = ring(q)[q.actionget];
        uint8_t origin = slot.cls == a->cls && slot.value == a->value ? slot.origin
                                                                      : std::max(slot.origin, tokenorigin);
        slot = QueuedAction{a->cls, a->value, origin, 0};
    }
    return 0;
}

int32_t ungetaction(Action a)
{
    if (recordtaking && tokenrecording)
        unrecordtoken();
    return stepback(emdp, &a);
}

int32_t ungetactionfor(SessionRecord* s, Action a)
{
    return stepback(s, &a);
}

void ungetactions(int32_t n)
{
    if (recordtaking && tokenrecording)
        for (int32_t i = 0; i < n; i++)
            unrecordtoken();
    ungetactionsfor(emdp, n);
}

void ungetactionsfor(SessionRecord* s, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        if (stepback(s, nullptr) != 0)
            return;
}

int32_t postmacrofor(SessionRecord* s, Handle h)
{
    if (!h || !s)
        return -1;
    size_t size = gethandlesize(h);
    if (size < kActionMacroHeaderSize)
        return 0;
    const uint8_t* p = hptr(h);
    uint32_t header = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    uint8_t origin = header == kHostMacroHeader ? uint8_t(kOriginHost) : actionorigin;
    // The macros a document carries run as the document's when it comes from elsewhere.
    if (origin == kOriginUser &&
        (h == s->connectmacro || h == s->closemacro || h == s->clickmacro || h == s->dblclickmacro) &&
        documentforeign(s))
        origin = kOriginDocument;
    if (tokenorigin > origin && embeddedmacro)
        origin = tokenorigin;
    // Copied first: delivering an Action may free or resize the block.
    std::vector<uint8_t> body(p + kActionMacroHeaderSize, p + size);
    for (size_t i = 0; i + 1 < body.size(); i += 2)
        if (putactionfor(s, body[i], body[i + 1], origin) != 0)
            break;
    return 0;
}

int32_t postdocmacro(SessionRecord* s, Handle h)
{
    OriginScope origin(s && documentforeign(s) ? uint8_t(kOriginDocument) : actionorigin);
    return postmacrofor(s, h);
}

int32_t postmacro(Handle h)
{
    return postmacrofor(emdp, h);
}

int32_t posthostmacro(Handle macro)
{
    OriginScope host(kOriginHost);
    return postmacro(macro);
}

void postmacrostring(const char* text)
{
    for (; text && *text; text++)
        if (putaction(' ', uint8_t(*text)) != 0)
            return;
}

int32_t hostconncomplete(Handle macro)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    auto posttemp = [s] {
        if (s->tempmacro) {
            postmacro(s->tempmacro);
            disposehandle(s->tempmacro);
            s->tempmacro = nullptr;
        }
    };
    if (!macro) {
        posttemp();
        return 0;
    }
    postmacro(macro);
    putaction('C', 'R');
    putaction('C', 'S');
    s->macrosrunning = 1;
    showmacroflag(s);
    pr25(0, generalmessage(271));
    posttemp();
    bkrd_token_service();
    return 1;
}

int32_t hostclosemacro(Handle macro)
{
    SessionRecord* s = emdp;
    if (!s || !macro)
        return 0;
    hlock(macro);
    ByteReader r = br_make(hptr(macro), gethandlesize(macro));
    br_skip(r, kActionMacroHeaderSize);
    while (br_left(r) >= 2) {
        const uint8_t cls = br_u8(r);
        const uint8_t value = br_u8(r);
        putaction(cls, value);
    }
    hunlock(macro);
    s->macrosrunning = 1;
    showmacroflag(s);
    pr25(0, generalmessage(272));
    putaction('C', 'R');
    putaction('D', 1);
    putaction('C', 'C');
    return 1;
}

void flushactionsfor(SessionRecord* s)
{
    if (!s)
        return;
    ActionQueue& q = s->queue;
    q.actionput = q.actionget = q.actioncount = q.actionavail = 0;
    q.looplevel = 0;
    std::memset(q.loopawait, 0, sizeof q.loopawait);
    std::memset(q.looptaken, 0, sizeof q.looptaken);
    s->term.updatewait = 0;
    s->busy = 0;
    tm_clear(s->matchtimer);
    abortmatch(intptr_t(s));
    resumetokens(intptr_t(s));
    disposehandle(s->term.keys.pastehandle);
    s->term.keys.pastehandle = nullptr;
    s->term.keys.pastelength = s->term.keys.pasteposition = 0;
    s->term.keys.pastewait = 0;
    if (s->termwindow && s->macrosrunning) {
        s->macrosrunning = 0;
        SessionRecord* was = emdp;
        getcontext(s);
        showmacroflag(s);
        reset25(intptr_t(s));
        if (invalidconn(was) == 0)
            getcontext(was);
    }
}

void flushactions()
{
    flushactionsfor(emdp);
}

void user_cancel(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    // With nothing queued the key is meant for the running transfer: its
    // engine sees the cleared flag at its next cancel check.
    if (s->queue.actionavail == 0 && Transfer) {
        Transfer = 0;
        TransferWindow = nullptr;
    }
    SessionRecord* was = emdp;
    getcontext(s);
    flushactions();
    // Printing for the host stops too: what the spool holds is dropped, the
    // controller and auto-print modes end (what the host sends next is
    // shown), and a failed printer is not tried again until the person
    // prints.
    if (!s->term.printer.spool.empty() || s->term.printctl || s->term.autoprint) {
        s->term.printcancel = 1;
        s->term.printctl = 0;
        s->term.autoprint = 0;
        s->menustate.stopretry = 1;
        vtprintflush();
        showprintflag(s);
    }
    getcontext(was);
}

// Closes the current loop level: its Actions are consumed at last, or handed to the level below.
void closelevel(ActionQueue& q)
{
    uint32_t l = q.looplevel;
    if (l == 0 || l >= kLoopSlots)
        return;
    uint32_t taken = q.looptaken[l];
    q.looptaken[l] = 0;
    q.loopawait[l] = 0;
    q.looplevel = l - 1;
    if (q.looplevel == 0)
        q.actioncount -= taken;
    else
        q.looptaken[l - 1] += taken;
}

int32_t tokenloop(int32_t n)
{
    ActionQueue& q = emdp->queue;
    if (n != 0 || q.looplevel == 0) {
        if (q.looplevel + 1 >= kLoopSlots) {
            prerr25(actmessage(-1, "Too many loop levels are open; the loop was not started"));
            if (q.macroerror == 0)
                q.macroerror = -1;
            return -1;
        }
        uint32_t l = ++q.looplevel;
        if (n >= 1)
            q.looprepeat[l] = uint16_t(n - 1);
        else if (n < 0)
            q.looprepeat[l] = kLoopForever;
        q.looptaken[l] = 0;
        q.loopawait[l] = 0;
        return 0;
    }
    uint32_t l = q.looplevel;
    if (q.looprepeat[l] != 0) {
        if (q.looprepeat[l] != kLoopForever)
            q.looprepeat[l]--;
        uint32_t back = q.looptaken[l];
        if (q.actioncapacity)
            q.actionget = (q.actionget + q.actioncapacity - back % q.actioncapacity) % q.actioncapacity;
        q.actionavail += back;
        q.looptaken[l] = 0;
        return 0;
    }
    closelevel(q);
    return 0;
}

void loopbreak(int32_t n)
{
    ActionQueue& q = emdp->queue;
    for (int32_t i = 0; i < n && q.looplevel > 0; i++) {
        int depth = 0;
        Action a;
        for (;;) {
            if (!getactionfor(emdp, &a, nullptr)) {
                if (q.pendingmacro || q.pendingsize)
                    continue; // the pending macro ran out: go on in the ring
                break;
            }
            if (a.cls != 'L')
                continue;
            if (a.value != 0)
                depth++;
            else if (depth == 0)
                break;
            else
                depth--;
        }
        closelevel(q);
    }
}

// Takes the rest of `from`'s queue, up to ('W','}'), through `put`.
template <typename Put>
static void moveactions(SessionRecord* from, Put put)
{
    Action a;
    uint8_t origin = kOriginUser;
    for (;;) {
        if (!getactionfor(from, &a, &origin)) {
            if (from->queue.pendingmacro == nullptr && from->queue.actionavail > 0)
                continue; // the pending macro ended: its ring follows
            return;
        }
        if (a.cls == 'W' && a.value == '}')
            return;
        if (!put(a, origin))
            return;
    }
}

int32_t movemacros(SessionRecord* from)
{
    SessionRecord* to = emdp;
    if (!from || from == to)
        return -1;
    moveactions(from, [&](Action a, uint8_t origin) { return putactionfor(to, a.cls, a.value, origin) == 0; });
    return 0;
}

int32_t movemacrostotemp(SessionRecord* from)
{
    SessionRecord* to = emdp;
    if (!from || from == to)
        return -1;
    if (!to->tempmacro) {
        const uint8_t header[4] = {0, 0, 0, 0};
        if (!(to->tempmacro = newhandlefrom(header, sizeof header)))
            return -1;
    }
    moveactions(from, [&](Action a, uint8_t origin) {
        if (origin == kOriginHost) {
            // The whole temp macro runs as the host's: the strictest origin it holds.
            uint8_t* p = hptr(to->tempmacro);
            p[0] = p[1] = p[2] = p[3] = 0x20;
        }
        const uint8_t pair[2] = {a.cls, a.value};
        return ptrandhand(pair, to->tempmacro, 2) == 0;
    });
    return 0;
}

void actionqueuefree(ActionQueue* q)
{
    freematchtable(*q);
    disposehandle(q->actionring);
    disposehandle(q->pendingmacro);
    *q = ActionQueue{};
}

void actionqueuespare(ActionQueue* q)
{
    Handle ringhandle = q->actionring;
    freematchtable(*q);
    disposehandle(q->pendingmacro);
    *q = ActionQueue{};
    if (ringhandle)
        sethandlesize(ringhandle, 0);
    q->actionring = ringhandle;
}

int32_t actionready(const SessionRecord* s)
{
    const ActionQueue& q = s->queue;
    if (q.pendingmacro && q.pendingoffset + 2 <= q.pendingsize)
        return 1;
    return q.actionavail > 0 ? 1 : 0;
}

int32_t takeaction(SessionRecord* s, Action* out, uint8_t* origin)
{
    if (getactionfor(s, out, origin))
        return 1;
    // A pending macro that has just ended gives 0 once; its ring follows.
    return getactionfor(s, out, origin);
}
