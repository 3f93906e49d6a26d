// The line I/O of the transfer engines: received data into the TransferBuffer
// (the transports and the telnet receiver hand it over), a byte from it with a
// timeout and the peer's five-CAN cancel, a run of bytes through the
// session's transport with its own escaping, the cancel sequence, and the
// cancel checks that keep the program alive while an engine runs.
//
// Waiting never spins: with nothing to read the engine blocks in poll() on
// the session's descriptor for up to a tick, then runs one pass of the
// connections and events.  A cancel is thrown only after that pass returns.
#include "transfer/xfer.h"

#include "core/connect.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "net/serial.h"
#include "net/shell.h"
#include "core/session.h"
#include "core/timer.h"
#include "platform/events.h"
#include "core/telnetstate.h"
#include "transfer/ft3270.h"
#include "transfer/indfile.h"
#include "transfer/transfer.h"
#include "terminal/line25.h"
#include "textwin/textwin.h"

#include <poll.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t RBZMabort = 0;
void (*xferpollproc)(uint32_t ticks) = nullptr;

namespace {

constexpr uint32_t kTickMs = 17;
// Mouse-down, key-down and high-level events: the ones a cancel may come in.
const uint16_t kCancelEventMask = uint16_t(eventmaskbit(mouseDown) | eventmaskbit(keyDown) |
                                           eventmaskbit(kHighLevelEvent));
// A send outside any transfer (refusing an automatic start) gives up after this long without progress.
constexpr uint32_t kUnarmedSendTicks = 600;

int sessionfd(const SessionRecord* s)
{
    return s->kind == kConnSerial ? s->net.serial.fd : s->net.socket;
}

// Blocks up to `ticks` (at most one) until the session's descriptor is ready.
void waitfd(SessionRecord* s, uint32_t ticks, bool write)
{
    if (xferpollproc) {
        xferpollproc(ticks);
        return;
    }
    if (ticks == 0)
        return;
    pollfd p = {s ? sessionfd(s) : -1, short(write ? POLLOUT : POLLIN), 0};
    int ms = int(ticks > 1 ? kTickMs : kTickMs * ticks);
    if (p.fd >= 0)
        poll(&p, 1, ms);
    else
        poll(nullptr, 0, ms);
}

// Waits for room (or a cancel): true to try again, false when the send must stop.
bool sendwait(SessionRecord* s, uint32_t* waited)
{
    if (s->transport.flush)
        s->transport.flush();
    waitfd(s, 1, true);
    if (cancelarmed > 0) {
        if (CheckCancel())
            xfercancel(kXferCancelled);
        return !invalidconn(s) && s->connected;
    }
    core_passes.connectionsdue();
    getcontext(s);
    return ++*waited < kUnarmedSendTicks && s->connected;
}

void capturerun(const uint8_t* data, size_t length)
{
    const uint8_t open[2] = {'\r', '<'}, close[2] = {'>', '\r'};
    logliteral(open, 2, 1);
    logliteral(data, length, 1);
    logliteral(close, 2, 1);
}

int32_t cancelcheckserial()
{
    return cancelarmed > 0 && CheckCancel() ? 1 : 0;
}

// The last bytes the host sent during this transfer, and when they came.
constexpr size_t kTailSize = 256;
uint8_t tail[kTailSize];
size_t taillen = 0;
uint32_t lastarrival = 0;

void keeptail(const uint8_t* data, size_t count)
{
    lastarrival = tickcount();
    if (count >= kTailSize) {
        std::memcpy(tail, data + count - kTailSize, kTailSize);
        taillen = kTailSize;
        return;
    }
    if (taillen + count > kTailSize) {
        size_t drop = taillen + count - kTailSize;
        std::memmove(tail, tail + drop, taillen - drop);
        taillen -= drop;
    }
    std::memcpy(tail + taillen, data, count);
    taillen += count;
}

// The countdown of a silent peer: when the engine gives up, and what the 25th
// line said before the countdown took it.
uint32_t quietend = 0;
uint32_t quietshownat = 0;
bool quietshown = false;
std::string quietbefore;

void quietcountdown(SessionRecord* s)
{
    if (!quietend || !s || invalidconn(s))
        return;
    const uint32_t now = tickcount();
    const uint32_t silent = now - lastarrival;
    if (silent < 120 || (quietshown && now - quietshownat < 60))
        return;
    if (!quietshown)
        quietbefore = s->term.line25.line25text;
    quietshown = true;
    quietshownat = now;
    const uint32_t left = quietend > now ? (quietend - now + 59) / 60 : 0;
    char text[120];
    std::snprintf(text, sizeof text, "Nothing has come from the sender for %u s: the transfer stops in %u s",
                  unsigned(silent / 60), unsigned(left));
    pr25(0, text);
    Update(text, 0);
}

// The peer spoke again: the 25th line shows what it did before the countdown.
void quietended(SessionRecord* s)
{
    if (!quietshown || !s || invalidconn(s))
        return;
    quietshown = false;
    if (quietbefore.empty())
        restore25();
    else
        pr25(0, quietbefore.c_str());
    Update("", 0);
}

bool textbyte(uint8_t c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t' || c == 0x07 || c == 0x08 || c == 0x1B;
}

// A line without its escape sequences (colours, titles) and trailing blanks.
std::string visibletext(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c != 0x1B) {
            if (uint8_t(c) >= 0x20)
                out += c;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '[') {
            i += 2;
            while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E))
                i++;
        } else if (i + 1 < line.size() && line[i + 1] == ']') {
            i += 2;
            while (i < line.size() && line[i] != 0x07 &&
                   !(line[i] == 0x1B && i + 1 < line.size() && line[i + 1] == '\\'))
                i++;
            if (i < line.size() && line[i] == 0x1B)
                i++;
        } else {
            i++;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

void xferlinestart()
{
    taillen = 0;
    lastarrival = tickcount();
    quietend = 0;
    quietshown = false;
}

void xferquietlimit(uint32_t ticks)
{
    quietend = ticks ? tickcount() + ticks : 0;
    if (!ticks)
        quietended(emdp);
}

bool xferpromptback(std::string* text)
{
    // The run of plain text the host ended with: a ZMODEM peer's last frame
    // holds ZDLE, XON or a parity-marked line end, a shell's prompt none.
    size_t start = taillen;
    while (start > 0 && textbyte(tail[start - 1]))
        start--;
    std::string run(reinterpret_cast<const char*>(tail) + start, taillen - start);
    size_t lastend = run.find_last_of("\r\n");
    if (lastend == std::string::npos)
        return false;
    std::string prompt = visibletext(run.substr(lastend + 1));
    if (prompt.empty() || !std::strchr("$#%>", prompt.back()))
        return false;
    // The prompt's line and the one before it (a job's "Stopped" or "Killed").
    size_t from = lastend;
    while (from > 0 && (run[from - 1] == '\r' || run[from - 1] == '\n'))
        from--;
    size_t before = from > 0 ? run.find_last_of("\r\n", from - 1) : std::string::npos;
    if (before != std::string::npos)
        from = before;
    else
        from = lastend;
    while (from > 0 && (run[from - 1] == '\r' || run[from - 1] == '\n'))
        from--;
    *text = run.substr(from);
    if (text->empty() || ((*text)[0] != '\r' && (*text)[0] != '\n'))
        text->insert(0, "\r\n");
    return true;
}

void xferunread(const uint8_t* data, size_t length)
{
    SessionRecord* s = emdp;
    if (!s || invalidconn(s) || !s->transferbuffer.start || length == 0)
        return;
    TransferBuffer& b = s->transferbuffer;
    const size_t unread = size_t(b.end - b.read);
    if (unread + length > b.size)
        return;
    std::memmove(b.start + length, b.read, unread);
    std::memcpy(b.start, data, length);
    b.read = b.start;
    b.end = b.start + length + unread;
}

size_t xferavail()
{
    SessionRecord* s = emdp;
    if (!s || !s->transferbuffer.start)
        return 0;
    return size_t(s->transferbuffer.end - s->transferbuffer.read);
}

void xferwait(uint32_t ticks)
{
    SessionRecord* s = emdp;
    if (xferavail() == 0)
        waitfd(s, ticks, false);
    if (CheckCancel())
        xfercancel(kXferCancelled);
}

int32_t RBZM(uint8_t* c, uint32_t ticks)
{
    SessionRecord* s = emdp;
    if (!s)
        return 1;
    if (xferavail() == 0) {
        uint32_t start = tickcount();
        for (;;) {
            if (CheckCancel())
                xfercancel(kXferCancelled);
            if (invalidconn(s) || !s->transferbuffer.start) {
                xfercancel(kXferCancelled);
                return 1;
            }
            if (xferavail() > 0)
                break;
            uint32_t spent = tickcount() - start;
            if (spent >= ticks)
                return 1;
            quietcountdown(s);
            waitfd(s, ticks - spent, false);
        }
        quietended(s);
    }
    TransferBuffer& b = s->transferbuffer;
    *c = *b.read++;
    if (b.read >= b.end)
        b.read = b.end = b.start;
    rbzmcount(*c);
    return 0;
}

uint8_t zmlastchar = 0;

void zmftsave(const uint8_t* data, size_t count)
{
    SessionRecord* s = emdp;
    if (!s || !data || count == 0)
        return;
    TransferBuffer& b = s->transferbuffer;
    if (!b.start) {
        Transfer = 0;
        TransferWindow = nullptr;
        return;
    }
    if (b.end + count >= b.start + b.size) {
        const size_t unread = size_t(b.end - b.read);
        std::memmove(b.start, b.read, unread);
        b.read = b.start;
        b.end = b.start + unread;
        if (b.end + count >= b.start + b.size) {
            const size_t grown = (size_t(b.size) + count + 1024) / 1024 * 1024;
            auto* p = static_cast<uint8_t*>(std::realloc(b.start, grown));
            if (!p) {
                std::free(b.start);
                b = TransferBuffer{};
                Transfer = 0;
                TransferWindow = nullptr;
                return;
            }
            b.start = b.read = p;
            b.end = p + unread;
            b.size = uint32_t(grown);
        }
    }
    keeptail(data, count);
    const bool telnet = s->kind == kConnTelnet || s->kind == kConnNone;
    // In BINARY a NUL after a CR is data; otherwise it is the padding of a bare CR.
    if (telnet && s->settings.telnetbinary != 1) {
        for (size_t i = 0; i < count; i++) {
            const uint8_t c = data[i];
            if (c == 0 && zmlastchar == '\r') {
                zmlastchar = 0;
                continue;
            }
            zmlastchar = c;
            *b.end++ = c;
        }
    } else {
        std::memcpy(b.end, data, count);
        b.end += count;
        zmlastchar = data[count - 1];
    }
}

void SerialSend(const uint8_t* data, size_t length)
{
    SessionRecord* s = emdp;
    if (!s || !s->connected || length == 0)
        return;
    if (s->tw.protocollogging)
        capturerun(data, length);
    uint32_t waited = 0;
    switch (s->kind) {
    case kConnNone:
    case kConnTelnet: {
        const bool telnet = s->settings.telnetprotocol != 0;
        // CR NUL only while this side does not send binary.
        const bool crnul = telnet && s->telnet.us[kOptBinary] != kOptYes;
        for (size_t i = 0; i < length; i++) {
            const uint8_t c = data[i];
            const uint16_t need = (telnet && c == 0xFF) || (crnul && c == '\r') ? 2 : 1;
            // Room for the byte with its expansion: a refused byte is never dropped.
            while (s->net.ring.send_queued + need > kSendRingSize - 1)
                if (!sendwait(s, &waited))
                    return;
            s->transport.putbyte(c);
            if (telnet && c == 0xFF)
                s->transport.putbyte(0xFF);
            else if (crnul && c == '\r')
                s->transport.putbyte(0);
        }
        break;
    }
    case kConnShell:
        // Large runs go to the pty whole, not through the small send ring.
        for (size_t done = 0; done < length;) {
            int64_t n = pty_sendrun(data + done, length - done);
            if (n < 0)
                return;
            done += size_t(n);
            if (done < length && !sendwait(s, &waited))
                return;
        }
        break;
    case kConnSsh:
        for (size_t i = 0; i < length; i++)
            while (s->transport.putbyte(data[i]) != 0)
                if (!sendwait(s, &waited))
                    return;
        break;
    case kConnSerial: {
        int32_t result = sersendcount(data, length, cancelcheckserial);
        if (result != 0 && cancelarmed > 0 && Transfer == 0)
            xfercancel(kXferCancelled);
        return;
    }
    default:
        return; // edit-only sessions send nothing
    }
    if (s->transport.flush)
        s->transport.flush();
    // The run is on its way before this returns.
    while (s->kind != kConnSsh && s->connected && s->net.ring.send_unsent > 0)
        if (!sendwait(s, &waited))
            return;
}

size_t SerialSendSome(const uint8_t* data, size_t length)
{
    SessionRecord* s = emdp;
    if (!s || s->kind != kConnShell || s->tw.protocollogging || !s->connected) {
        SerialSend(data, length);
        return length;
    }
    int64_t n = pty_sendrun(data, length);
    return n < 0 ? length : size_t(n);
}

void xferwaitroom()
{
    static uint32_t checked = 0;
    // Input the connections' pass left unread: it is not waited on again before the next tick.
    static bool inputleft = false;
    SessionRecord* s = emdp;
    if (!s || invalidconn(s))
        return;
    if (s->transport.flush)
        s->transport.flush();
    if (xferpollproc || s->kind != kConnShell) {
        waitfd(s, 1, true);
    } else {
        // The receiver's answers are read as they come while the line is
        // full, not once a tick: an ack is also the first sign of room, and
        // a receiver that acknowledges as it goes would otherwise find its
        // own line full and stop.
        pollfd p = {s->net.socket, short(POLLOUT | (inputleft ? 0 : POLLIN)), 0};
        if (p.fd >= 0 && poll(&p, 1, int(kTickMs)) > 0 && (p.revents & POLLIN)) {
            const uint32_t reads = s->net.receivecount;
            s->net.datapending = 1;
            core_passes.connectionsdue();
            if (invalidconn(s))
                return;
            getcontext(s);
            inputleft = s->net.receivecount == reads;
        }
    }
    if (tickcount() == checked)
        return;
    checked = tickcount();
    inputleft = false;
    if (cancelarmed > 0) {
        if (CheckCancel())
            xfercancel(kXferCancelled);
    } else {
        core_passes.connectionsdue();
        getcontext(s);
    }
}

void SendCancel()
{
    SessionRecord* s = emdp;
    if (!s || invalidconn(s))
        return;
    TransferBuffer& b = s->transferbuffer;
    b.read = b.end = b.start;
    // Eight CAN stop the peer's program, the backspaces rub them out of a
    // line editor the program has already left, and the line kill (^U, a
    // shell's and a terminal's own) drops whatever else they left there.
    static const uint8_t sequence[19] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 8,   8,
                                         8,    8,    8,    8,    8,    8,    8,    8,    0x15};
    // Sent whole even when the user cancels again meanwhile.
    int32_t armed = cancelarmed;
    cancelarmed = 0;
    SerialSend(sequence, sizeof sequence);
    cancelarmed = armed;
    if ((s->kind == kConnTelnet || s->kind == kConnNone) && s->settings.telnetprotocol && s->connected &&
        s->transport.putbyte) {
        static const uint8_t flush[5] = {255, 245, 255, 253, 6};
        for (uint8_t c : flush)
            s->transport.putbyte(c);
        s->telnet.timingmarkwait = 1;
        s->net.flushpending = 1;
    }
}

namespace {

// One pass for a waiting engine: the events too when the dialog is not in
// front or input waits, else only the connections.
void cancelpass()
{
    SessionRecord* was = emdp;
    EventRecord ev;
    if (frontwindow() != FTdialog || eventavail(kCancelEventMask, &ev)) {
        bkrd_service(0);
    } else {
        core_passes.connectionsdue();
        if (emdp != was && !invalidconn(was))
            getcontext(was);
    }
}

} // namespace

int32_t CheckCancel()
{
    tm_main();
    if (!FTdialog)
        return 1;
    cancelpass();
    if (xfersession && (invalidconn(xfersession) || !xfersession->connected))
        Transfer = 0;
    return Transfer == 0;
}

int32_t CheckCancelSCP()
{
    tm_main();
    cancelpass();
    if (xfersession && invalidconn(xfersession))
        Transfer = 0;
    return Transfer == 0;
}

int32_t xferidle(uint32_t ticks)
{
    if (xferavail() == 0)
        waitfd(emdp, ticks, false);
    return CheckCancelSCP();
}

int32_t ssh_scp_recv(uint8_t* buffer, int32_t count)
{
    SessionRecord* s = emdp;
    if (!s || count <= 0)
        return 0;
    uint32_t start = tickcount();
    int32_t got = 0;
    while (got < count) {
        TransferBuffer& b = s->transferbuffer;
        size_t avail = b.start ? size_t(b.end - b.read) : 0;
        if (avail) {
            size_t take = std::min(avail, size_t(count - got));
            std::memcpy(buffer + got, b.read, take);
            b.read += take;
            got += int32_t(take);
            if (b.read >= b.end)
                b.read = b.end = b.start;
            continue;
        }
        if (tickcount() - start >= 36000)
            return -1;
        waitfd(s, 1, false);
        if (CheckCancelSCP() || invalidconn(s))
            return 0;
    }
    return count;
}

void ztrace(const char* format, ...)
{
    if (!doMonitor || !emdp)
        return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    char line[300];
    int n = std::snprintf(line, sizeof line, "\n\r%06lu: %s\r", static_cast<unsigned long>(tickcount()), text);
    if (n > 0)
        logliteral(reinterpret_cast<const uint8_t*>(line), size_t(std::min(n, int(sizeof line) - 1)), 1);
}

void ztracedump(const uint8_t* data, size_t length)
{
    if (!doMonitorDump || !emdp)
        return;
    std::string out;
    char hex[4];
    for (size_t i = 0; i < length; i++) {
        std::snprintf(hex, sizeof hex, " %02X", data[i]);
        out += hex;
        if (i % 26 == 25)
            out += '\r';
    }
    out += '\r';
    logliteral(reinterpret_cast<const uint8_t*>(out.data()), out.size(), 1);
}
