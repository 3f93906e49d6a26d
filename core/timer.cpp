// The timer queue.  Deadlines are 64-bit ticks, so they never wrap.
#include "core/timer.h"

#include "core/session.h"
#include "platform/events.h"

#include <new>

// Runs callbacks at set ticks from a singly linked list kept in order of due time, with a second
// list holding spare records for reuse. A caller gets a record from tm_alloc and arms it with
// tm_tset or tm_set; tm_main, polled from the main loop, unlinks due records, runs their callbacks
// and puts the session context back. An armed record must fire or be cleared before tm_free will
// take it.
TimerQueue tm_queue;
TimerQueue tm_freeq;

static uint32_t tnonce;
static uint64_t ctickswas = UINT64_MAX;

constexpr int32_t kPoolLimit = 30;
// A callback that keeps re-arming itself for "now" must not hold the loop for ever.
constexpr int32_t kMaxFiringsPerPass = 10000;

TimerRecord* q_deq(TimerQueue* q)
{
    TimerRecord* e = q->head;
    if (!e)
        return nullptr;
    q->head = e->next;
    e->next = nullptr;
    q->count--;
    if (!q->head)
        q->tail = nullptr;
    return e;
}

uint32_t q_del(TimerQueue* q, TimerRecord* e)
{
    TimerRecord* prev = nullptr;
    for (TimerRecord* p = q->head; p; prev = p, p = p->next) {
        if (p != e)
            continue;
        if (prev)
            prev->next = p->next;
        else
            q->head = p->next;
        if (q->tail == p)
            q->tail = prev;
        p->next = nullptr;
        q->count--;
        return 1;
    }
    return 0;
}

// `before` must be null or already in this queue: null appends, the head prepends.
void q_addb(TimerQueue* q, TimerRecord* before, TimerRecord* e)
{
    if (!q->head || before == q->head) {
        e->next = q->head;
        q->head = e;
        if (!q->tail)
            q->tail = e;
    } else if (!before) {
        e->next = nullptr;
        q->tail->next = e;
        q->tail = e;
    } else {
        TimerRecord* prev = q->head;
        while (prev->next && prev->next != before)
            prev = prev->next;
        e->next = before;
        prev->next = e;
    }
    q->count++;
}

TimerRecord* tm_alloc()
{
    TimerRecord* r = q_deq(&tm_freeq);
    if (!r)
        r = new (std::nothrow) TimerRecord;
    if (r) {
        r->next = nullptr;
        r->serial = 0;
    }
    return r;
}

uint32_t tm_free(TimerRecord* r)
{
    if (!r)
        return 0;
    // A queued record is refused, since pooling or deleting it would break the queue's links.
    for (TimerRecord* p = tm_queue.head; p; p = p->next)
        if (p == r)
            return 0;
    r->serial = 0;
    if (tm_freeq.count >= kPoolLimit) {
        delete r;
        return 1;
    }
    r->next = nullptr;
    q_addb(&tm_freeq, tm_freeq.head, r);
    return 1;
}

int32_t tm_tset(int32_t ticks, TimerProc fn, intptr_t arg, TimerRecord* r)
{
    if (!r)
        return -1;
    // Re-arming moves the record; linking it a second time would corrupt the list.
    q_del(&tm_queue, r);
    r->next = nullptr;
    // A negative delay is due at once, never in the past beyond reach.
    uint64_t now = tickcount64();
    r->due = now + uint64_t(ticks < 0 ? 0 : ticks);
    // Zero is skipped when the counter wraps because it marks an unarmed record.
    if (++tnonce == 0)
        tnonce = 1;
    r->serial = tnonce;
    r->callback = fn;
    r->argument = arg;
    TimerRecord* before = tm_queue.head;
    // Equal deadlines fire in the order they were armed: with 10, 20 and 30 queued, a new 20 goes
    // just before 30.
    while (before && before->due <= r->due)
        before = before->next;
    q_addb(&tm_queue, before, r);
    return 0;
}

int32_t tm_set(int32_t seconds, TimerProc fn, intptr_t arg, TimerRecord* r)
{
    int64_t ticks = int64_t(seconds) * 60;
    // 35791395 seconds make 2147483700 ticks, above INT32_MAX, so the delay is held at the limit.
    if (ticks > INT32_MAX)
        ticks = INT32_MAX;
    if (ticks < INT32_MIN)
        ticks = INT32_MIN;
    return tm_tset(int32_t(ticks), fn, arg, r);
}

uint32_t tm_clear(TimerRecord* r)
{
    if (!r || r->serial == 0)
        return 0;
    r->serial = 0;
    return q_del(&tm_queue, r);
}

void tm_clearfor(intptr_t arg)
{
    TimerRecord* p = tm_queue.head;
    while (p) {
        // Taken before tm_clear, which nulls the link of the record it removes.
        TimerRecord* next = p->next;
        if (p->argument == arg)
            tm_clear(p);
        p = next;
    }
}

uint32_t tm_main()
{
    if (!tm_queue.head)
        return 0;
    uint64_t now = tickcount64();
    // At most one pass runs per tick; whatever the firing limit leaves over waits for a later
    // tick.
    if (now == ctickswas)
        return 0;
    ctickswas = now;
    if (tm_queue.head->due > now)
        return 0;
    uint32_t fired = 0;
    while (tm_queue.head && tm_queue.head->due <= now && fired < kMaxFiringsPerPass) {
        TimerRecord* r = q_deq(&tm_queue);
        if (r->serial == 0)
            continue;
        // Already unlinked and now disarmed, so the callback may re-arm or free its own record; r
        // is not read after the call.
        r->serial = 0;
        SessionRecord* was = emdp;
        fired++;
        if (r->callback)
            r->callback(r->argument);
        if (emdp != was)
            getcontext(was);
    }
    return fired;
}
