// The 3270 emulation inside a session: making and freeing the screen, the
// entry points the telnet receive machine calls (cmd, cmdcomplete), the send
// queue's retries, and the context globals that mirror the buffer.
#include "tn3270/ibm.h"

#include "core/session.h"
#include "dialogs/dialogs.h"
#include "core/timer.h"
#include "core/toolbox.h"
#include "terminal/line25.h"
#include "terminal/vtservices.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "telnet/telnet.h"
#include "config/codepage.h"
#include "textwin/textwin.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

// Moves 3270 data between a session's connection and its screen buffer. cmd hands each received
// piece to ibmfeed, and cmdcomplete closes the record, then shows the result and places the
// cursor. Output waits in the buffer's sendq, which ibmsendpending drains, arming a timer that
// calls retry while bytes remain. The attribute lookups turn a cell pointer into an offset in the
// current buffer, and give 0 or null when the pointer lies outside it.
uint16_t ibmfieldattr = 0;

namespace {

constexpr int32_t kRetryTicks = 6;

// The timer carries the session pointer as an integer, so invalidconn is asked before s->ibm is
// read. If bytes still remain, ibmsendpending arms the timer again itself.
void retry(intptr_t arg)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(arg);
    if (invalidconn(s) || !s->ibm)
        return;
    SessionScope scope(s);
    ibmsendpending(s, *s->ibm);
}

} // namespace

void ibmnotice(SessionRecord* s, const char* text)
{
    if (s == emdp)
        pr25(0, text);
    else
        prerrint25(s, text);
}

void ibmalarm(SessionRecord* s)
{
    if (!s->term.updatewait)
        beep();
}

// The lock bit is cleared for whichever session is given, but clrsyslock is called only when that
// session is current and has a window.
void ibmunlock(SessionRecord* s)
{
    s->term.statusflags &= uint16_t(~kStatusKeyLock);
    if (s == emdp && s->termwindow)
        clrsyslock();
}

void ibmresized(SessionRecord* s)
{
    IbmScreenBuffer& b = *s->ibm;
    SessionScope scope(s);
    ibmmirror(s, b);
    // The terminal screen is reset only when its size differs from the buffer's, and the window
    // follows only if the reset returned 0. The scrollback is cleared in either case.
    if (s->term.screen.screenchars && (s->term.screen.screenrows != b.rows || linelength != b.cols)) {
        if (vtscreenreset(b.rows, b.cols) == 0 && s->termwindow)
            vtwindowresized(0);
    }
    scrollclear();
}

// Returns true once nothing is queued, false while bytes wait. With 10 queued, 6 taken before the
// flush and 2 after it, 8 are erased and 2 stay for the retry.
bool ibmsendpending(SessionRecord* s, IbmScreenBuffer& b)
{
    if (b.sendq.empty())
        return true;
    size_t sent = 0;
    if (s->transport.putbyte) {
        while (sent < b.sendq.size() && s->transport.putbyte(b.sendq[sent]) == 0)
            sent++;
        if (s->transport.flush)
            s->transport.flush();
        // A flush may have made room in the ring.
        while (sent < b.sendq.size() && s->transport.putbyte(b.sendq[sent]) == 0)
            sent++;
    }
    b.sendq.erase(b.sendq.begin(), b.sendq.begin() + ptrdiff_t(sent));
    if (b.sendq.empty()) {
        b.recordsqueued = 0;
        // The AID and the key lock are reset only after the last queued byte has been taken.
        if (b.flags & kIbmRestore) {
            b.flags &= ~kIbmRestore;
            b.aid = kAidNone;
            ibmunlock(s);
        }
        return true;
    }
    char text[80];
    std::snprintf(text, sizeof text, "3270: %zu bytes wait to be sent to the host", b.sendq.size());
    ibmnotice(s, text);
    // The timer is allocated on first need and kept for later retries, until ibm_free releases it.
    if (!b.retrytimer)
        b.retrytimer = tm_alloc();
    if (b.retrytimer)
        tm_tset(kRetryTicks, retry, reinterpret_cast<intptr_t>(s), b.retrytimer);
    return false;
}

void ibm_init() { }

void ibm_free(SessionRecord* s)
{
    if (!s || !s->ibm)
        return;
    // The timer goes first, because its callback would otherwise reach this session after the
    // screen is deleted.
    if (s->ibm->retrytimer) {
        tm_clear(s->ibm->retrytimer);
        tm_free(s->ibm->retrytimer);
    }
    delete s->ibm;
    s->ibm = nullptr;
    s->ctx.scr_map = s->ctx.smap_end = s->ctx.cursor_ptr = nullptr;
    if (s == emdp)
        scr_map = smap_end = cursor_ptr = nullptr;
}

bool ibmtracing(const SessionRecord* s)
{
    return s && (s->macros.tracing || s->tw.sessionlogging);
}

void ibmtrace(const SessionRecord* s, const char* format, ...)
{
    if (!ibmtracing(s) || s != emdp)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it cut the text: a 300-character message gives
    // 300, but only the 255 that fit are logged.
    if (n > 0)
        logliteral(reinterpret_cast<const uint8_t*>(text), std::min<size_t>(size_t(n), sizeof text - 1), 0);
}

void cmd(const uint8_t* data, size_t count)
{
    SessionRecord* s = emdp;
    if (!s || !s->ibm || count == 0)
        return;
    IbmScreenBuffer& b = *s->ibm;
    if (s->term.rawcapture) {
        // The raw capture holds each chunk as it came, after its length.
        char head[40];
        const int n = std::snprintf(head, sizeof head, "\r\rCmdLength %zu:\r", count);
        vtlogliteral(reinterpret_cast<const uint8_t*>(head), size_t(n));
        vtlogliteral(data, count);
        vtlogliteral(reinterpret_cast<const uint8_t*>("\r"), 1);
    }
    ibmreadsettings(s, b);
    ibmfeed(s, b, data, count);
    ibmmirror(s, b);
}

void cmdcomplete()
{
    SessionRecord* s = emdp;
    if (!s || !s->ibm)
        return;
    IbmScreenBuffer& b = *s->ibm;
    ibmendrecord(s, b);
    ibmmirror(s, b);
    ibmshow(s);
    setibmcursor();
}

const Telnet3270 ibm_telnetcalls = {.recordreceived = cmd, .recordended = cmdcomplete};
const Term3270 tn3270_termcalls = {.keystaken = ibmtakekeys};

// Also leaves the field's word in ibmfieldattr, which stays unchanged when the pointer is refused
// and 0 is returned.
uint16_t ibm_attr(const uint8_t* cell)
{
    IbmScreenBuffer* b = ibmcurrent();
    if (!b || !cell || cell < b->chars.data() || cell >= b->chars.data() + b->cells)
        return 0;
    uint32_t p = uint32_t(cell - b->chars.data());
    int32_t fa = ibmfabefore(*b, p);
    ibmfieldattr = ibmfieldword(*b, fa, emdp->settings.ibm_basecolor);
    return ibmcellword(*b, p, ibmfieldattr);
}

uint16_t pc_attr()
{
    IbmScreenBuffer* b = ibmcurrent();
    return b ? ibm_attr(b->chars.data() + b->cursor) : 0;
}

uint8_t* look_attr(uint8_t* cell, int16_t backward)
{
    IbmScreenBuffer* b = ibmcurrent();
    if (!b || !cell || cell < b->chars.data() || cell >= b->chars.data() + b->cells)
        return nullptr;
    uint32_t p = uint32_t(cell - b->chars.data());
    int32_t fa = backward ? ibmfabefore(*b, p) : ibmfaafter(*b, p);
    return fa < 0 ? nullptr : b->chars.data() + fa;
}

uint8_t* buflook_attr(uint8_t* start, uint8_t* p, int16_t backward)
{
    IbmScreenBuffer* b = ibmcurrent();
    if (!b || !start || !p || p < start || p >= start + b->cells)
        return nullptr;
    // The search wraps round the buffer. With 1920 cells and p at 0, backward tries 0, 1919, 1918
    // and so on, while forward tries 1, 2 and up, reaching 0 last. Adding n keeps the unsigned
    // subtraction from going below zero.
    const uint32_t n = b->cells, at = uint32_t(p - start);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t q = backward ? (at + n - i) % n : (at + 1 + i) % n;
        if (isfa(start[q]))
            return start + q;
    }
    return nullptr;
}

void set_mod(const uint8_t* cell, size_t count)
{
    IbmScreenBuffer* b = ibmcurrent();
    if (!b || !cell || cell < b->chars.data() || cell >= b->chars.data() + b->cells)
        return;
    // The count is cut to the buffer size before it is narrowed to 32 bits.
    ibmmark(*b, uint32_t(cell - b->chars.data()), uint32_t(count > b->cells ? b->cells : count));
}

void status_info()
{
    SessionRecord* s = emdp;
    if (s && s->termwindow && (s->term.statusflags & kStatusKeyLock))
        showsyslock();
}
