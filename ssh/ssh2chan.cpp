// The SSH-2 session channel: opening it with a pty and a shell or command,
// the terminal's traffic both ways within the windows, size reports, and
// the server's requests and close.
#include "core/connect.h"
#include "core/session.h"
#include "ssh/ssh.h"
#include "ssh/ssh2packet.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshsession.h"
#include "crypto/wipe.h"
#include "terminal/termtype.h"

#include <cstring>
#include <new>

namespace {

// A window of 2 MB, opened again once a quarter of it has come: a bulk
// stream (a file transfer, a long listing) never waits on the window over a
// fast link, and each packet carries as much as the peer will send.
constexpr uint32_t kOurWindow = 2u << 20;
// Told to the server in CHANNEL_OPEN as the most data one of its packets may carry; kDataCap
// bounds ours.
constexpr uint32_t kOurMaxPacket = 32768;
constexpr uint32_t kWindowStep = kOurWindow / 4;
// No DATA message carries more, whatever the server allows (RFC 4253's smallest limit).
constexpr uint32_t kDataCap = 32768;

// Leaves the packet open: the caller appends the fields this type needs, if any, and must then
// call ssh2_pkt_send. With wantreply set, ssh2_connection waits for a SUCCESS or FAILURE before
// its next step.
void sendrequest(Ssh2Channel* c, const char* type, bool wantreply)
{
    ssh2_pkt_init(SSH2_MSG_CHANNEL_REQUEST);
    ssh2_pkt_adduint32(c->remoteid);
    ssh2_pkt_addstring(type);
    ssh2_pkt_addbool(wantreply);
}

void sendpty(SessionRecord* s, Ssh2Channel* c)
{
    sendrequest(c, "pty-req", true);
    ssh2_pkt_addstring(ssh_termname(s));
    ssh2_pkt_adduint32(ssh_screencols());
    ssh2_pkt_adduint32(ssh_screenrows(s));
    // Width and height in pixels; zero makes the server go by the columns and rows alone.
    ssh2_pkt_adduint32(0);
    ssh2_pkt_adduint32(0);
    const uint8_t nomodes = 0; // TTY_OP_END: no terminal modes
    // The modes are a string, so the one end byte travels as 00 00 00 01 00.
    ssh2_pkt_addstring_start();
    ssh2_pkt_addstring_data(&nomodes, 1);
    ssh2_pkt_send();
}

void sendshell(SessionRecord* s, Ssh2Channel* c)
{
    if (s->settings.sshremotecommand && s->settings.sshcommand[0]) {
        sendrequest(c, "exec", true);
        ssh2_pkt_addstring_start();
        // strnlen keeps the read inside the array even if the command fills it without a
        // terminator.
        ssh2_pkt_addstring_data(s->settings.sshcommand, strnlen(s->settings.sshcommand, sizeof s->settings.sshcommand));
    } else {
        sendrequest(c, "shell", true);
    }
    ssh2_pkt_send();
}

// Bytes handed on: the window opens again once a step of them has gone.
void counted(Ssh2Channel* c, uint32_t len)
{
    // The step is 524288 bytes. Sixteen packets of 32768 only equal it and send nothing; the
    // seventeenth makes 557056, which is granted back in one message before the count restarts at
    // zero.
    c->received += len;
    if (c->received > kWindowStep) {
        ssh2_pkt_init(SSH2_MSG_CHANNEL_WINDOW_ADJUST);
        ssh2_pkt_adduint32(c->remoteid);
        ssh2_pkt_adduint32(c->received);
        ssh2_pkt_send();
        c->received = 0;
    }
}

bool currentholdsinput()
{
    return emdp && holdsinput(emdp);
}

// Keeps the bytes after what is already held; false (after aborting) when memory is short.
bool hold(Ssh2Channel* c, const uint8_t* data, uint32_t len)
{
    // Summed in 64 bits so that it cannot wrap. A first 100 bytes allocate 4196, and 4000 more,
    // needing 4100, then fit without growing the buffer.
    uint64_t need = uint64_t(c->heldlen) + len;
    if (need > c->heldsize) {
        if (need + 4096 > uint64_t(INT32_MAX)) {
            bombout("Server sent more than its window while output was held");
            return false;
        }
        uint32_t size = uint32_t(need) + 4096;
        auto* grown = static_cast<uint8_t*>(saferealloc(c->held, size, 1));
        if (!grown) {
            bombout("Out of memory");
            return false;
        }
        c->held = grown;
        c->heldsize = size;
    }
    std::memcpy(c->held + c->heldlen, data, len);
    c->heldlen += len;
    return true;
}

void deliver(Ssh2Channel* c, const uint8_t* data, uint32_t len)
{
    // heldlen is tested as well as the hold, because bytes may still wait after the hold has
    // ended, and newer ones handed on directly would overtake them.
    if (c->heldlen || currentholdsinput()) {
        // In order behind what waits already; the window opens again as it is handed on.
        if (len)
            hold(c, data, len);
        ssh2_chan_release();
        return;
    }
    if (len)
        core_connect.datareceived(const_cast<uint8_t*>(data), int32_t(len));
    if (sshdp->closing)
        return;
    counted(c, len);
}

void addwindow(Ssh2Channel* c, uint32_t n)
{
    // Capped instead of wrapping round to a small window: with 4294967000 left and 1000 granted
    // there is room for 295, so the result is 4294967295.
    c->remwindow = n > UINT32_MAX - c->remwindow ? UINT32_MAX : c->remwindow + n;
}

// Messages that may come at any point once the channel is confirmed (and
// global requests even before): true when the packet was dealt with.
bool servicepacket(SshSessionRecord* ssh, Ssh2Channel* c, bool confirmed)
{
    // A reader of its own, so that after a false return the caller can read the same packet from
    // its start, as running() does.
    ByteReader r = ssh2_pkt_reader();
    int type = ssh->pktin.type;
    if (type == SSH2_MSG_GLOBAL_REQUEST) {
        const uint8_t* name;
        uint32_t len;
        if (!ssh2_pkt_getstring(r, &name, &len))
            return true;
        if (br_u8(r)) {
            ssh2_pkt_init(SSH2_MSG_REQUEST_FAILURE);
            ssh2_pkt_send();
        }
        return true;
    }
    if (!confirmed)
        return false;
    switch (type) {
    case SSH2_MSG_CHANNEL_REQUEST: {
        uint32_t to = br_u32(r);
        const uint8_t* name;
        uint32_t len;
        if (!ssh2_pkt_getstring(r, &name, &len))
            return true;
        bool want = br_u8(r) != 0;
        // No channel request from the server is carried out. One that wants a reply gets FAILURE,
        // so that the server does not wait for it; the rest are absorbed.
        if (want && to == c->localid) {
            ssh2_pkt_init(SSH2_MSG_CHANNEL_FAILURE);
            ssh2_pkt_adduint32(c->remoteid);
            ssh2_pkt_send();
        }
        return true;
    }
    case SSH2_MSG_CHANNEL_WINDOW_ADJUST: {
        uint32_t to = br_u32(r);
        uint32_t n = br_u32(r);
        if (br_ok(r) && to == c->localid) {
            addwindow(c, n);
            ssh2_chan_trysend();
        }
        return true;
    }
    case SSH2_MSG_CHANNEL_DATA:
    case SSH2_MSG_CHANNEL_EXTENDED_DATA: {
        uint32_t to = br_u32(r);
        // Only the extended message has a type code between the channel number and the text. It
        // must be read for that message alone, or the string would be taken from the wrong place.
        if (type == SSH2_MSG_CHANNEL_EXTENDED_DATA && br_u32(r) != 1)
            return true; // only stderr is shown
        const uint8_t* data;
        uint32_t len;
        if (!ssh2_pkt_getstring(r, &data, &len))
            return true;
        if (to == c->localid)
            deliver(c, data, len);
        return true;
    }
    // EOF ends only the server's output; the session goes on until CHANNEL_CLOSE reaches
    // running().
    case SSH2_MSG_CHANNEL_EOF:
        return true;
    default:
        return false;
    }
}

void hostclose(SshSessionRecord* ssh, Ssh2Channel* c)
{
    ssh2_pkt_init(SSH2_MSG_CHANNEL_CLOSE);
    ssh2_pkt_adduint32(c->remoteid);
    ssh2_pkt_send();
    ssh_log("Host close; all channels closed. Disconnecting");
    ssh2_pkt_init(SSH2_MSG_DISCONNECT);
    ssh2_pkt_adduint32(SSH2_DISCONNECT_BY_APPLICATION);
    ssh2_pkt_addstring("All open channels closed");
    ssh2_pkt_addstring("en");
    ssh2_pkt_send();
    ssh->state = kSshClosed;
    ssh_closenow(nullptr);
}

void running(SshSessionRecord* ssh, Ssh2Channel* c)
{
    if (servicepacket(ssh, c, true))
        return;
    ByteReader r = ssh2_pkt_reader();
    switch (ssh->pktin.type) {
    case SSH2_MSG_CHANNEL_CLOSE:
        if (br_u32(r) == c->localid && br_ok(r))
            hostclose(ssh, c);
        return;
    case SSH2_MSG_UNIMPLEMENTED:
        return; // never answered in kind
    default:
        ssh2_pkt_init(SSH2_MSG_UNIMPLEMENTED);
        // The message names the rejected packet by its sequence number, and the counter already
        // stands one past the packet in hand.
        ssh2_pkt_adduint32(ssh->rd2.incoming_sequence - 1);
        ssh2_pkt_send();
        return;
    }
}

} // namespace

// Wipes each buffer over its whole allocated size, not just the used length, since older text may
// lie beyond it. Null is accepted. The session record's mainchan is not changed here.
void ssh2_chan_free(Ssh2Channel* c)
{
    if (!c)
        return;
    if (c->pending) {
        smemclr(c->pending, c->pendingsize);
        safefree(c->pending);
    }
    if (c->held) {
        smemclr(c->held, c->heldsize);
        safefree(c->held);
    }
    delete c;
}

void ssh2_chan_release()
{
    SshSessionRecord* ssh = sshdp;
    Ssh2Channel* c = ssh ? ssh->mainchan : nullptr;
    // Data that comes while a run is handed on goes behind the rest.
    if (!c || c->releasing)
        return;
    c->releasing = 1;
    while (c->heldlen && !ssh->closing && !currentholdsinput()) {
        // One run at a time, so that a hold that comes back stops the rest.
        uint32_t n = c->heldlen < 4096 ? c->heldlen : 4096;
        // The run is copied out and taken off the front before delivery, because datareceived may
        // lead to more data being held, which appends to the buffer or moves it. 10000 held bytes
        // go as 4096, 4096 and 1808.
        uint8_t run[4096];
        std::memcpy(run, c->held, n);
        std::memmove(c->held, c->held + n, c->heldlen - n);
        c->heldlen -= n;
        core_connect.datareceived(run, int32_t(n));
        // Both pointers are compared before c is touched again, so releasing is not reset on a
        // channel that is gone. sshdp comes first, as ssh may be gone too.
        if (ssh != sshdp || ssh->mainchan != c)
            return; // the session went meanwhile
        if (ssh->closing)
            break;
        counted(c, n);
    }
    c->releasing = 0;
}

// Only stores the input; ssh2_chan_trysend does the sending. Without a channel, or with a length
// of zero or less, nothing is kept.
void ssh2_chan_queue(const uint8_t* data, int32_t length)
{
    SshSessionRecord* ssh = sshdp;
    Ssh2Channel* c = ssh->mainchan;
    if (!c || length <= 0)
        return;
    uint64_t need = uint64_t(c->pendinglen) + uint32_t(length);
    if (need > c->pendingsize) {
        if (need + 1024 > uint64_t(INT32_MAX)) {
            bombout("Out of memory");
            return;
        }
        uint32_t size = uint32_t(need) + 1024;
        auto* grown = static_cast<uint8_t*>(saferealloc(c->pending, size, 1));
        if (!grown) {
            bombout("Out of memory");
            return;
        }
        c->pending = grown;
        c->pendingsize = size;
    }
    std::memcpy(c->pending + c->pendinglen, data, size_t(length));
    c->pendinglen += uint32_t(length);
}

// Sends what the window allows and leaves the rest in pending for the next call, which follows new
// input, a window adjustment or the end of a key exchange. It does nothing until the shell has
// started or while keys are exchanged.
void ssh2_chan_trysend()
{
    SshSessionRecord* ssh = sshdp;
    Ssh2Channel* c = ssh->mainchan;
    if (!c || ssh->closing || ssh->kexrunning || ssh->state != kSshRunning)
        return;
    while (c->pendinglen > 0 && c->remwindow > 0 && !ssh->closing) {
        // The smallest of four limits wins. With 100000 bytes pending, a window of 50000 and a
        // packet limit of 32768, packets of 32768 and 17232 go out and 50000 bytes wait.
        uint32_t n = c->pendinglen;
        if (n > c->remwindow)
            n = c->remwindow;
        if (n > c->remmaxpkt)
            n = c->remmaxpkt;
        if (n > kDataCap)
            n = kDataCap;
        ssh2_pkt_init(SSH2_MSG_CHANNEL_DATA);
        ssh2_pkt_adduint32(c->remoteid);
        ssh2_pkt_addstring_start();
        ssh2_pkt_addstring_data(c->pending, n);
        ssh2_pkt_send();
        std::memmove(c->pending, c->pending + n, c->pendinglen - n);
        // The vacated tail is wiped because typed input can include passwords.
        smemclr(c->pending + c->pendinglen - n, n);
        c->pendinglen -= n;
        c->remwindow -= n;
    }
}

void ssh2_sendsize()
{
    SshSessionRecord* ssh = sshdp;
    Ssh2Channel* c = ssh->mainchan;
    if (!c)
        return;
    // No reply is asked for: running() has no case for SUCCESS and would answer it with
    // UNIMPLEMENTED.
    sendrequest(c, "window-change", false);
    ssh2_pkt_adduint32(ssh_screencols());
    ssh2_pkt_adduint32(ssh_screenrows(emdp));
    ssh2_pkt_adduint32(0);
    ssh2_pkt_adduint32(0);
    ssh2_pkt_send();
}

void ssh2_connection(const uint8_t* data, int32_t length, int32_t ispkt)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    // A reference, so the step assigned to st is kept for the next call.
    int32_t& st = ssh->resume[kCoSsh2AuthConn];
    Ssh2Channel* c = ssh->mainchan;

    if (st == kAcChannel) {
        c = new (std::nothrow) Ssh2Channel{};
        if (!c) {
            bombout("Out of memory");
            return;
        }
        ssh->mainchan = c;
        ssh2_pkt_init(SSH2_MSG_CHANNEL_OPEN);
        ssh2_pkt_addstring("session");
        ssh2_pkt_adduint32(c->localid);
        ssh2_pkt_adduint32(kOurWindow);
        ssh2_pkt_adduint32(kOurMaxPacket);
        ssh2_pkt_send();
        st = kChWaitOpen;
        return;
    }
    if (!ispkt) {
        ssh2_chan_queue(data, length);
        ssh2_chan_trysend();
        return;
    }

    switch (st) {
    case kChWaitOpen: {
        if (servicepacket(ssh, c, false))
            return;
        if (ssh->pktin.type != SSH2_MSG_CHANNEL_OPEN_CONFIRMATION) {
            bombout("Server refused to open a session");
            return;
        }
        ByteReader r = ssh2_pkt_reader();
        uint32_t recipient = br_u32(r);
        uint32_t sender = br_u32(r);
        uint32_t window = br_u32(r);
        uint32_t maxpkt = br_u32(r);
        if (!br_ok(r)) {
            bombout("SSH2 host buffer length incorrect");
            return;
        }
        if (recipient != c->localid) {
            bombout("Server's channel confirmation cited wrong channel");
            return;
        }
        // With a limit of 0, ssh2_chan_trysend would send empty packets without ever shortening
        // pending, and its loop would not end.
        if (maxpkt == 0) {
            bombout("Server's channel allows no data (maximum packet 0)");
            return;
        }
        // The server's number for the channel goes into each message we send about it; messages
        // from the server carry localid instead.
        c->remoteid = sender;
        c->remwindow = window;
        c->remmaxpkt = maxpkt;
        c->received = 0;
        c->pendinglen = 0;
        ssh_log("Opened channel for session");
        if (!s->settings.sshnopty) {
            sendpty(s, c);
            ssh->state = kSshSettingUp;
            st = kChWaitPty;
        } else {
            sendshell(s, c);
            st = kChWaitShell;
        }
        return;
    }
    case kChWaitPty:
        if (servicepacket(ssh, c, true))
            return;
        if (ssh->pktin.type == SSH2_MSG_CHANNEL_SUCCESS) {
            ssh_log("Allocated pty");
        } else if (ssh->pktin.type == SSH2_MSG_CHANNEL_FAILURE) {
            // A refused pty is not fatal: the shell or command is still requested below.
            ssh_log("Server refused to allocate pty");
        } else {
            bombout("Server got confused by pty request");
            return;
        }
        sendshell(s, c);
        st = kChWaitShell;
        return;
    case kChWaitShell:
        if (servicepacket(ssh, c, true))
            return;
        if (ssh->pktin.type == SSH2_MSG_CHANNEL_SUCCESS) {
            ssh_log("Started session");
            termclear(s);
        } else if (ssh->pktin.type == SSH2_MSG_CHANNEL_FAILURE) {
            bombout("Server refused to start a shell/command");
            return;
        } else {
            bombout("Server got confused by shell/command request");
            return;
        }
        // Set before ssh2_chan_trysend, which sends nothing in any other state.
        ssh->state = kSshRunning;
        st = kChRunning;
        if (ssh->size_needed) {
            // Cleared before the call, so that a request noted during ssh_size() is not lost.
            ssh->size_needed = 0;
            ssh_size();
        }
        ssh2_chan_trysend();
        return;
    case kChRunning:
        running(ssh, c);
        return;
    default:
        bombout("internal error: channel state %d", int(st));
        return;
    }
}
