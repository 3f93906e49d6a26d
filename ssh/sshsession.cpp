// The SSH session record and the entry points the rest of the program calls:
// set-up and release, the put-byte and flush slots, received bytes, closing,
// keepalive, size reports, and the one way a protocol failure ends a session.
#include "ssh/sshsession.h"

#include "config/strings.h"
#include "core/connect.h"
#include "core/mainloop.h"
#include "terminal/scrollback.h"
#include "core/session.h"
#include "net/shell.h"
#include "net/socket.h"
#include "ssh/ssh.h"
#include "ssh/ssh1packet.h"
#include "ssh/ssh2packet.h"
#include "ssh/sshdss.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshrand.h"
#include "ssh/sshzlib.h"
#include "crypto/wipe.h"
#include "terminal/line25.h"
#include "terminal/vtservices.h"
#include "terminal/chrome.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

// Connects the terminal program with the SSH packet engine for the life of a session. ssh_init
// creates the record and installs the slots; ssh_gotdata feeds received bytes to the version
// exchange, then to the reader and handler. Typed bytes gather in userbuf through ssh_put until
// handoutput passes them to the handler, and finished packets leave through ssh_send, with a
// backlog behind the socket ring. Failures and closing meet in the closing flag and the closed
// state. Most functions act on the current session through emdp and sshdp, so the context must be
// set before they are called.
const char vers2string[] = "SSH-2.0-Quorvel-X";
// When set, ssh_send gives its bytes to this hook instead of the connection and reports them as
// sent.
void (*ssh_rawsendhook)(const uint8_t* data, size_t len) = nullptr;

namespace {

void freebuffer(uint8_t*& p, size_t wipe)
{
    // wipe must not exceed the allocated size. The pointer is cleared through the reference, so a
    // second call does nothing.
    if (p) {
        smemclr(p, wipe);
        safefree(p);
        p = nullptr;
    }
}

void freenumber(Bignum& b)
{
    if (b) {
        freebn(b);
        b = nullptr;
    }
}

// Everything the record owns, wiped where it held secrets; the record itself stays.
void releasecontents(SshSessionRecord* rec)
{
    // The record being released need not be the current one, so sshkeys points at its keys while
    // zlib_freemem runs and is put back afterwards.
    SshKeyState* was = sshkeys;
    sshkeys = &rec->keys;
    zlib_freemem();
    sshkeys = was;
    if (rec->mainchan) {
        ssh2_chan_free(rec->mainchan);
        rec->mainchan = nullptr;
    }
    freebuffer(rec->pktin.data, rec->pktin.size);
    freebuffer(rec->pktout.data, rec->pktout.size);
    freebuffer(rec->backlog, rec->backlogsize);
    freebuffer(rec->inheld, rec->inheldsize);
    freebuffer(rec->deferred, rec->deferredlen);
    freebuffer(rec->hostkeyblob, rec->hostkeybloblen);
    for (Bignum* b : {&rec->dh_x, &rec->dh_e, &rec->dh_f, &rec->dh_K})
        freenumber(*b);
    // The key can be freed only through its algorithm's own function, so hostkey must still be set
    // here.
    if (rec->hkey && rec->hostkey) {
        rec->hostkey->freekey(rec->hkey);
        rec->hkey = nullptr;
    }
    if (rec->prompts) {
        free_prompts(rec->prompts);
        rec->prompts = nullptr;
    }
    ssh1_freestate(rec);
    // Comes last, because the steps above still read pointers and lengths from the record.
    smemclr(rec, sizeof *rec);
}

// The user-output buffer goes to the protocol handler as keyboard output.
void handoutput(SshSessionRecord* ssh)
{
    if (ssh->userlen == 0 || !ssh->handler)
        return;
    // The length is taken and reset before the call, so a handler that leads back here does not
    // send the same bytes twice.
    uint32_t n = ssh->userlen;
    ssh->userlen = 0;
    ssh->handler(ssh->userbuf, int32_t(n), 0);
    smemclr(ssh->userbuf, n);
}

// Moves raw output the ring could not take before into it.
void drainbacklog(SessionRecord* s, SshSessionRecord* ssh)
{
    if (!s->net.transportup) {
        ssh->backloglen = 0; // the connection is gone; so is what waited for it
        return;
    }
    uint32_t i = 0;
    while (i < ssh->backloglen) {
        // When the ring refuses a byte, one flush and one more try follow before the rest has to
        // wait.
        if (mactcp_put(ssh->backlog[i]) != 0) {
            mactcp_ex();
            if (mactcp_put(ssh->backlog[i]) != 0)
                break;
        }
        i++;
    }
    if (i > 0) {
        // Keeps the order: with 100 bytes waiting and 30 taken, bytes 30 to 99 move to 0 to 69.
        std::memmove(ssh->backlog, ssh->backlog + i, ssh->backloglen - i);
        ssh->backloglen -= i;
    }
    mactcp_ex();
    if (ssh->backloglen)
        s->net.flushpending = 1; // the loop calls the flush slot again
}

bool addbacklog(SshSessionRecord* ssh, const uint8_t* data, uint32_t n)
{
    // Summed in 64 bits, so it cannot wrap before the limit is checked. On false none of the new
    // data has been added.
    uint64_t need = uint64_t(ssh->backloglen) + n;
    if (need > kSshBacklogMax)
        return false;
    if (need > ssh->backlogsize) {
        uint32_t size = uint32_t(need) + 8192;
        auto* grown = static_cast<uint8_t*>(saferealloc(ssh->backlog, size, 1));
        if (!grown)
            return false;
        ssh->backlog = grown;
        ssh->backlogsize = size;
    }
    std::memcpy(ssh->backlog + ssh->backloglen, data, n);
    ssh->backloglen += n;
    return true;
}

void vabort(const char* fmt, va_list ap)
{
    char msg[256];
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    // Logged before the session check, so a failure without a current session still leaves a
    // trace. The function returns normally, and its callers must stop their own work.
    ssh_log("Session aborted: %s", msg);
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh)
        return;
    // A later failure is often a result of the first, so it is just logged. A reason already set
    // by another part of the program is kept too.
    bool first = !ssh->closing;
    ssh->closing = 1;
    ssh->state = kSshClosed;
    // Without a reader, and with closing set, ssh_gotdata takes no further packets and
    // sshkeepalive sends nothing.
    ssh->reader = nullptr;
    if (first && s->net.closereason == 0) {
        // The end report says why, rather than the system's text for the code.
        std::snprintf(s->net.endreason, sizeof s->net.endreason, "%.*s", int(sizeof s->net.endreason - 1), msg);
        s->net.closereason = ECONNABORTED;
        core_connect.closecurrentasked();
    }
}

} // namespace

SshSessionRecord* sshdp;

void ssh_setcontext(SshSessionRecord* rec)
{
    // Both pointers must change together. Without a record sshkeys points at the spare state, so
    // it is not left aimed at a released one.
    sshdp = rec;
    sshkeys = rec ? &rec->keys : &sshkeys_spare;
}

// ---- failures and log lines

void bombout(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vabort(fmt, ap);
    va_end(ap);
}

void fatalbox(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vabort(fmt, ap);
    va_end(ap);
}

void ssh_log(const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    ssh_logevent(line);
}

// ---- set-up and release

// The socket's receive slot of an SSH session.
static void ssh_receive(SessionRecord*, uint8_t* data, int32_t count)
{
    ssh_gotdata(data, size_t(count));
}

int32_t ssh_init(SessionRecord* s)
{
    if (!s)
        return -1;
    s->transport.receive = ssh_receive;
    s->transport.resize = ssh_size;
    s->transport.sendbreak = nullptr; // no Break over SSH
    s->transport.keepalive = sshkeepalive;
    s->transport.encipher = s->transport.decipher = nullptr;
    if (memtest(66228, "Not enough memory to open SSH connection") == 0)
        return -1;
    SshSessionRecord* rec = s->ssh;
    if (rec) {
        // A record from an earlier connection is emptied and built anew in place, so the pointer
        // in s->ssh stays valid.
        releasecontents(rec);
        new (rec) SshSessionRecord{};
    } else {
        rec = new (std::nothrow) SshSessionRecord{};
        if (!rec) {
            ssh_status("SSH: Out of memory");
            return -1;
        }
        s->ssh = rec;
    }
    // sshdp must match emdp, so setting up a session in the background leaves the context alone.
    if (s == emdp)
        ssh_setcontext(rec);
    rec->pktin.data = static_cast<uint8_t*>(safemalloc(kSshInBufStart, 1));
    rec->pktout.data = static_cast<uint8_t*>(safemalloc(kSshOutBufStart, 1));
    if (!rec->pktin.data || !rec->pktout.data) {
        releasecontents(rec);
        delete rec;
        s->ssh = nullptr;
        if (s == emdp)
            ssh_setcontext(nullptr);
        return -1;
    }
    rec->pktin.size = kSshInBufStart;
    rec->pktout.size = kSshOutBufStart;
    // The host edits lines and echoes them: each key goes as typed.
    s->settings.sendmode = 1;
    s->settings.echomode = 2;
    return 0;
}

void ssh_free()
{
    SessionRecord* s = emdp;
    SshSessionRecord* rec = s ? s->ssh : nullptr;
    if (rec) {
        releasecontents(rec);
        delete rec;
        s->ssh = nullptr;
        // sshdp and sshkeys would otherwise still point into the deleted record.
        ssh_setcontext(nullptr);
    }
    if (s && s->termwindow)
        showencryptflag();
}

// ---- output

int32_t ssh_put(uint8_t byte)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh || !s->connected)
        return -1;
    Ssh2Channel* c = ssh->mainchan;
    // Before the session runs, or while the channel cannot take more: what is
    // buffered goes on, the byte stays with the caller, who offers it again.
    bool takes = ssh->version == 1 ? ssh->state == kSshRunning
                                   : ssh->version == 2 && c && c->remwindow != 0 && c->pendinglen < 65536;
    if (!ssh->handler || !takes) {
        if (ssh->userlen)
            handoutput(ssh);
        else
            mactcp_ex();
        return -1;
    }
    // The index stays in range because a full buffer is handed on at once, which sets userlen back
    // to 0.
    ssh->userbuf[ssh->userlen++] = byte;
    if (ssh->userlen >= kSshUserBufSize)
        handoutput(ssh);
    return 0;
}

int32_t ssh_ex()
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh || !s->connected)
        return -1;
    if (ssh->version == 2 && ssh->mainchan && ssh->mainchan->heldlen) {
        ssh2_chan_release();
        // Releasing held channel data may end or replace the session, so the pointers are checked
        // again before further use.
        if (invalidconn(s) || sshdp != ssh || ssh->closing)
            return -1;
    }
    // Older packets must leave before userbuf is turned into new ones, since the host expects them
    // in the order they were built.
    if (ssh->backloglen)
        drainbacklog(s, ssh);
    if (ssh->userlen == 0)
        return mactcp_ex();
    handoutput(ssh);
    return 0;
}

int32_t ssh_send(const uint8_t* data, int32_t count)
{
    if (count <= 0)
        return 0;
    if (ssh_rawsendhook) {
        ssh_rawsendhook(data, size_t(count));
        return count;
    }
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh || !s->connected || !s->net.transportup)
        return -1;
    // Sent bytes are logged in braces and received ones, in ssh_gotdata, in square brackets, so
    // the capture shows the direction.
    if (s->term.rawcapture && typedinputshown(s)) {
        vtlogliteral(reinterpret_cast<const uint8_t*>("{"), 1);
        vtlogliteral(data, size_t(count));
        vtlogliteral(reinterpret_cast<const uint8_t*>("}"), 1);
    }
    int32_t i = 0;
    // While a backlog waits, nothing may enter the ring here, or it would overtake earlier bytes.
    // If the ring takes 600 of 1000 bytes, i is 600 and the last 400 go to the backlog.
    if (ssh->backloglen == 0) {
        for (; i < count; i++) {
            if (mactcp_put(data[i]) != 0) {
                mactcp_ex();
                if (mactcp_put(data[i]) != 0)
                    break;
            }
        }
        mactcp_ex();
    }
    // What the ring cannot take now waits in order behind it.
    if (i < count) {
        // Part of the data may already be in the ring, so after -1 the stream cannot be continued;
        // ssh_sendall ends the session then.
        if (!addbacklog(ssh, data + i, uint32_t(count - i)))
            return -1;
        s->net.flushpending = 1;
    }
    // Bytes that merely wait count as sent, and the caller must not offer them again.
    return count;
}

int32_t ssh_sendall(const uint8_t* data, int32_t count)
{
    int32_t n = ssh_send(data, count);
    // The moment of sending is mixed into the random pool as light noise.
    noise_ultralight(uint32_t(n));
    if (n < 0) {
        bombout("Lost connection while sending");
        return -1;
    }
    return 0;
}

// ---- input

void ssh_gotdata(const uint8_t* data, size_t count)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh || !data)
        return;
    if (s->term.rawcapture) {
        vtlogliteral(reinterpret_cast<const uint8_t*>("\r["), 2);
        vtlogliteral(data, count);
        vtlogliteral(reinterpret_cast<const uint8_t*>("]"), 1);
    }
    // A set inpos means an earlier call for this session is still running further up the stack.
    if (ssh->inpos) {
        // Still inside one of this session's dialogs: these bytes come after the rest.
        if (ssh->deferredlen + count > kSshBacklogMax) {
            bombout("Server sent more than %lu bytes while a dialog was up", (unsigned long)kSshBacklogMax);
            return;
        }
        auto* grown = static_cast<uint8_t*>(saferealloc(ssh->deferred, ssh->deferredlen + count, 1));
        if (!grown) {
            bombout("Out of memory");
            return;
        }
        std::memcpy(grown + ssh->deferredlen, data, count);
        ssh->deferred = grown;
        ssh->deferredlen += count;
        return;
    }
    uint8_t* later = nullptr; // a deferred run being taken
    for (;;) {
        // Publishes the addresses of the local read position, so that SshDialogScope can move the
        // unread bytes into a copy and redirect data to it.
        ssh->inpos = &data;
        ssh->inleft = &count;
        while (count > 0) {
            // After an abort nothing more of the chunk is read as packets or text.
            if (ssh->closing || ssh->state == kSshClosed)
                break;
            if (ssh->reader) {
                // The reader moves data and count forward. On 0 the handler is called with no data
                // and a final 1, whereas handoutput passes typed bytes with a final 0.
                if (ssh->reader(&data, &count) == 0) {
                    ssh->handler(nullptr, 0, 1);
                    if (ssh->state == kSshClosed)
                        ssh->reader = nullptr;
                }
            } else {
                ssh_versionexchange(&data, &count);
            }
        }
        ssh->inpos = nullptr;
        ssh->inleft = nullptr;
        // data may point into this copy until the loop above ends, so it cannot be freed sooner.
        if (ssh->inheld) {
            safefree(ssh->inheld);
            ssh->inheld = nullptr;
            ssh->inheldsize = 0;
        }
        if (later)
            safefree(later);
        later = nullptr;
        // Bytes set aside during a dialog are read after the chunk that was open, which keeps them
        // in order of arrival. After an abort they stay in the record until it is released.
        if (!ssh->deferred || ssh->closing)
            break;
        // Ownership passes to later, so bytes arriving during this run start a new deferred
        // buffer.
        later = ssh->deferred;
        data = later;
        count = ssh->deferredlen;
        ssh->deferred = nullptr;
        ssh->deferredlen = 0;
    }
}

// ---- closing, keepalive, size

int32_t ssh_close()
{
    mactcp_close();
    return -1;
}

void ssh_closenow(const char* why)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh)
        return;
    // A goodbye packet may still be in the backlog, so it goes to the ring before the state
    // changes.
    if (ssh->backloglen && s->net.transportup)
        drainbacklog(s, ssh);
    if (s->net.transportup) {
        mactcp_ex();
        // Unread input would turn the close into a reset that can lose our goodbye.
        uint8_t discard[4096];
        // The limit of 64 reads, 256 KB in total, lets the close go ahead even if the host keeps
        // sending; MSG_DONTWAIT ends the loop once nothing is waiting.
        for (int i = 0; i < 64 && s->net.socket >= 0; i++)
            if (recv(s->net.socket, discard, sizeof discard, MSG_DONTWAIT) <= 0)
                break;
    }
    bool first = !ssh->closing;
    ssh->closing = 1;
    ssh->state = kSshClosed;
    ssh->reader = nullptr;
    // As in vabort, the first ending keeps its reason, and the close is asked for once.
    if (first && s->net.closereason == 0) {
        if (why)
            std::snprintf(s->net.endreason, sizeof s->net.endreason, "%s", why);
        s->net.closereason = kReasonOrderly;
        core_connect.closecurrentasked();
    }
}

void ssh_disconnect()
{
    SshSessionRecord* ssh = sshdp;
    if (!ssh)
        return;
    ssh_log("User cancelled session");
    // The goodbye must be sent before ssh_closenow, which sets closing and asks for the connection
    // to be closed.
    if (ssh->version == 1 && !ssh->closing)
        send_packet(SSH1_MSG_DISCONNECT, PKT_STR, "User cancelled session", PKT_END);
    if (ssh->version == 2 && !ssh->closing) {
        ssh2_pkt_init(SSH2_MSG_DISCONNECT);
        ssh2_pkt_adduint32(SSH2_DISCONNECT_BY_APPLICATION);
        ssh2_pkt_addstring("User cancelled session");
        ssh2_pkt_addstring("en");
        ssh2_pkt_send();
    }
    ssh_closenow("User cancelled session");
}

void sshkeepalive()
{
    SshSessionRecord* ssh = sshdp;
    // Without a reader the version exchange is still going on, and a packet would break into it.
    if (!ssh || ssh->closing || !ssh->reader)
        return;
    if (ssh->version == 1) {
        send_packet(SSH1_MSG_IGNORE, PKT_STR, "", PKT_END);
        return;
    }
    if (ssh->version != 2)
        return;
    ssh2_pkt_init(SSH2_MSG_IGNORE);
    ssh2_pkt_addstring("");
    ssh2_pkt_send();
}

void ssh_size()
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh || ssh->closing)
        return;
    // The channel is not ready for a size message yet, so the change is just noted for later.
    if (ssh->state == kSshSettingUp) {
        ssh->size_needed = 1;
        return;
    }
    if (ssh->state != kSshRunning || s->settings.sshnopty)
        return;
    if (ssh->version == 1) {
        // Rows come before columns; the two zeros are the width and height in pixels, which are
        // not given.
        send_packet(SSH1_CMSG_WINDOW_SIZE, PKT_INT, ssh_screenrows(s), PKT_INT, ssh_screencols(), PKT_INT, 0u, PKT_INT,
                    0u, PKT_END);
        return;
    }
    if (ssh->version != 2)
        return;
    // No connection message may go out while keys are being exchanged.
    if (ssh->kexrunning) {
        ssh->size_needed = 1;
        return;
    }
    ssh2_sendsize();
}

// ---- packet buffers

bool ssh_pktgrow(SshPacket& p, uint64_t need)
{
    if (need <= p.size)
        return true;
    if (need > uint64_t(INT32_MAX)) {
        bombout("Out of memory");
        return false;
    }
    // The buffer may move, so pointers into the packet must be taken again after growing.
    auto* grown = static_cast<uint8_t*>(saferealloc(p.data, size_t(need), 1));
    if (!grown) {
        bombout("Out of memory");
        return false;
    }
    p.data = grown;
    p.size = uint32_t(need);
    return true;
}

bool ssh_pktcollect(SshPacket& p, uint32_t& got, const uint8_t** data, size_t* datalen, uint32_t want)
{
    // got and want both count from the start of the packet, so a packet can arrive in pieces. With
    // got 3, want 8 and 2 bytes at hand, got becomes 5 and the answer is false until a later chunk
    // brings the other 3. p.data must already hold want bytes.
    if (got < want) {
        size_t n = want - got;
        if (n > *datalen)
            n = *datalen;
        std::memcpy(p.data + got, *data, n);
        *data += n;
        *datalen -= n;
        got += uint32_t(n);
    }
    return got >= want;
}

// ---- what pty requests report

const char* ssh_termname(SessionRecord* s)
{
    Handle h = s->settings.termtypestring;
    // The user's own name counts only if it is not empty and its ending zero lies inside the
    // handle. The result points into the handle, so it must be used before the handle changes.
    if (h && gethandlesize(h) > 0 && hptr(h)[0] && std::memchr(hptr(h), 0, gethandlesize(h)))
        return reinterpret_cast<const char*>(hptr(h));
    const char* name = stringentry(strtermtypes, s->settings.termtype);
    return name && name[0] ? name : "vt100";
}

uint32_t ssh_screenrows(SessionRecord* s)
{
    // Falls back to 24 rows when no row function is set or its answer is not positive.
    int32_t rows = conn_screenrows ? conn_screenrows(s) : 24;
    return uint32_t(rows > 0 ? rows : 24);
}

uint32_t ssh_screencols()
{
    return linelength ? linelength : 80;
}

// ---- texts from the host

void ssh_showtext(const uint8_t* text, size_t len)
{
    uint8_t out[512];
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t c = text[i];
        // One input byte can become two, so room for both is made before it is looked at.
        if (n + 2 > sizeof out) {
            ttystr(out, n);
            n = 0;
        }
        // A bare line feed becomes CR LF, and a received CR is dropped, so CR LF from the host
        // does not double. Other control characters except tab are left out, 0x80 to 0x9F
        // included, which keeps escape sequences from the terminal.
        if (c == '\n') {
            out[n++] = '\r';
            out[n++] = '\n';
        } else if (c == '\t' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))) {
            out[n++] = c;
        }
    }
    if (n)
        ttystr(out, n);
}

void ssh_filtertext(const uint8_t* text, size_t len, char* out, size_t size)
{
    if (size == 0)
        return;
    size_t n = 0;
    // One place is kept for the ending zero: a size of 10 takes at most 9 characters.
    for (size_t i = 0; i < len && n + 1 < size; i++) {
        uint8_t c = text[i];
        // Line breaks and tabs turn into spaces, so the result stays on one line.
        if (c == '\n' || c == '\r' || c == '\t')
            out[n++] = ' ';
        else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))
            out[n++] = char(c);
    }
    out[n] = 0;
}

void ssh_sessiontitle(char* out, size_t size)
{
    SessionRecord* s = emdp;
    if (size == 0)
        return;
    out[0] = 0;
    if (!s)
        return;
    if (s->name && gethandlesize(s->name) > 0) {
        const uint8_t* p = hptr(s->name);
        // The name starts with a length byte, limited here to what the handle holds: a length of 9
        // in a 5-byte handle gives 4.
        size_t n = p[0] < gethandlesize(s->name) ? p[0] : gethandlesize(s->name) - 1;
        ssh_filtertext(p + 1, n, out, size);
        // A name with nothing printable in it falls through to the host name.
        if (out[0])
            return;
    }
    if (s->hostspec && gethandlesize(s->hostspec) > 0) {
        const uint8_t* p = hptr(s->hostspec);
        size_t n = strnlen(reinterpret_cast<const char*>(p), gethandlesize(s->hostspec));
        ssh_filtertext(p, n, out, size);
    }
}

// ---- the engine's dialogs

SshDialogScope::SshDialogScope() : session(emdp), savedio(inio_service)
{
    if (session)
        session->busy++;
    // The unread rest of the chunk becomes the session's own before other sessions read.
    SshSessionRecord* ssh = session ? session->ssh : nullptr;
    if (ssh && ssh->inpos && ssh->inleft && *ssh->inleft > 0) {
        const uint8_t* p = *ssh->inpos;
        // A second dialog within the same chunk can find the rest already in the session's copy;
        // copying again would free the bytes being read.
        bool held = ssh->inheld && p >= ssh->inheld && p < ssh->inheld + ssh->inheldsize;
        if (!held) {
            auto* copy = static_cast<uint8_t*>(safemalloc(*ssh->inleft, 1));
            if (copy) {
                std::memcpy(copy, p, *ssh->inleft);
                if (ssh->inheld)
                    safefree(ssh->inheld);
                ssh->inheld = copy;
                ssh->inheldsize = *ssh->inleft;
                *ssh->inpos = copy;
            } else {
                bombout("Out of memory");
            }
        }
    }
    // The dialog keeps the other sessions running through the loop's passes.
    inio_service = 0;
}

SshDialogScope::~SshDialogScope()
{
    inio_service = savedio;
    // The session may have been released while the dialog ran, so it is checked before it is
    // touched. Its context is then restored, as other sessions may have been current meanwhile.
    if (session && !invalidconn(session)) {
        if (session->busy)
            session->busy--;
        getcontext(session);
    }
}
