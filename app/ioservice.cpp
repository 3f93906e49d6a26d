// The connections' pass (io_service) and the event wait's sleep: they reach
// the transports, the terminal, the action queue and the text windows, so
// they are the application's.
#include "app/ioservice.h"

#include "actions/actions.h"
#include "app/connection.h"
#include "app/eventloop.h"
#include "config/globalconfig.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "core/timer.h"
#include "net/serial.h"
#include "net/shell.h"
#include "net/socket.h"
#include "net/ssl.h"
#include "config/versioncheck.h"
#include "platform/dialogs.h"
#include "ssh/sshsession.h"
#include "platform/events.h"
#include "platform/windows.h"
#include "terminal/activate.h"
#include "terminal/chrome.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/vtreport.h"
#include "textwin/textwin.h"

#include <algorithm>
#include <csignal>
#include <vector>

// Work that only a later pass sees, with nothing that wakes the wait for it:
// bytes below a batch's mark or already decrypted (poll does not call them
// readable), or a print spool the serial printer port has not taken yet.
static bool passesfindwork(SessionRecord* s)
{
    if (s->net.lowwater || (s->sslactive && ssl_bufferedreadsize(s)))
        return true;
    return (printserialdefault || s->printserial) && printspoollength(s) > 0;
}

// How long an idle wait may sleep: one tick while anything is under way
// that only passes move on (transfers, serial lines, openings, flushes,
// queued Actions), else until the next timer or screen chore, at most 15
// ticks while a dialog is in front (its caret blinks on idle passes) or the
// version check is under way (it is polled), and at most a second while a
// session has work only passes find.  Data, keys, the mouse and signals wake
// the wait at once, so the program's loop needs no wake that has nothing
// due; a loop of passes outside it (an operation's, through bkrd_service)
// looks at a condition of its own after each, and keeps the second.
uint32_t idlesleepticks()
{
    if (run_zmodem)
        return 1;
    bool passwork = false;
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        if (s->kind == kConnSerial || s->net.openpending || s->net.connecting || s->net.flushpending ||
            s->net.datapending || s->net.closereason || s->queue.actionavail > 0 || s->queue.pendingmacro)
            return 1;
        passwork = passwork || passesfindwork(s);
    }
    const TcpHelperConnection& v = tcpconnections;
    const bool polled = v.resolving || v.connectpending || v.connected || v.opening;
    WindowPtr front = frontwindow();
    const bool dialog = front && isdialogwindow(front);
    uint64_t now = tickcount64();
    int64_t screen = int64_t(screen_nextdue()) - int64_t(tickcount());
    uint64_t due = now + uint64_t(std::max<int64_t>(screen, 0));
    if (dialog || polled)
        due = std::min(due, now + 15);
    if (passwork || !inmainloop || innestedpass)
        due = std::min(due, now + 60);
    if (tm_queue.head && tm_queue.head->due < due)
        due = tm_queue.head->due;
    return due > now ? uint32_t(due - now) : 1;
}

static bool sessionactive(const SessionRecord* s)
{
    return s->connected || s->net.connecting || s->net.openpending || s->net.closereason;
}

// The live modflg belongs to the current session only: a reader that made
// another session current had its own saved by the switch.
static void savemodflg(SessionRecord* s)
{
    if (s == emdp)
        s->ctx.modflg = modflg;
}

// An SSH-2 connection is read while its data is held: its transport must
// answer the server's keepalives and key exchanges meanwhile.
static bool servesitstransport(const SessionRecord* s)
{
    return s->kind == kConnSsh && s->ssh && s->ssh->version == 2;
}

// A held session whose socket is still asked whether the host reset it.
static bool watchesfailure(const SessionRecord* s)
{
    return s->connected && heldreading(s) && s->kind != kConnSerial && s->kind != kConnShell;
}

// One read through the session's upcall; false when nothing may be delivered now.
static bool deliverone(SessionRecord* s)
{
    getcontext(s);
    if (appclosing) {
        if (s->scrollbackview)
            emgotoline(scrollbacklines(s));
    } else if (s->scrollbackview) {
        if (s->collapsed) {
            emalert();
            emgotoline(scrollbacklines(s));
        } else {
            scrollalert();
        }
        if (!servesitstransport(s))
            return false;
    }
    // The SSH-2 channel keeps held data back itself.
    if ((s->outputhold || transferwaits(s)) && !servesitstransport(s))
        return false;
    switch (s->kind) {
    case kConnNone:
    case kConnTelnet:
        if (s->sslactive)
            ssl_upcall();
        else
            tcp_upcall();
        break;
    case kConnSsh:
        ssh_upcall();
        break;
    case kConnShell:
        pty_upcall();
        break;
    default:
        break;
    }
    savemodflg(s);
    return true;
}

// Reads go on while the host has more and the session's slice of the pass
// lasts: a host that floods cannot hold up keys, painting and timers.
static void deliver(SessionRecord* s)
{
    slicebegin();
    for (;;) {
        uint32_t reads = s->net.receivecount;
        if (!deliverone(s) || invalidconn(s) || s->busy || s->net.sslhandshaking || slicespent())
            break;
        if (s->net.receivecount == reads)
            break; // nothing was taken (a transfer's buffer is still full, or the host had no more)
        if (!s->net.datapending)
            s->net.datapending = (s->connected || s->net.connecting) && tcp_data_rcvd(s) > 0;
        if (!s->net.datapending)
            break;
    }
    sliceend();
}

// The descriptors whose data wakes the event wait, in order; the two lists
// are kept from pass to pass, so an idle pass allocates nothing.
static std::vector<int> watchedfds, wantedfds;

static int sessionfd(const SessionRecord* s)
{
    return s->kind == kConnSerial ? s->net.serial.fd : s->net.socket;
}

// Data waiting for a live session wakes the event wait at once.  A session that
// holds its data back on purpose (output hold, scrollback view, an open that
// waits for a modal dialog) is left to the timed wait: a readable descriptor
// that is never read would wake it over and over.  Only a reset of a held
// session's socket still wakes it.
static void updatewatches()
{
    wantedfds.clear();
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        int fd = sessionfd(s);
        if (fd < 0 || !(s->connected || s->net.connecting || s->net.transportup))
            continue;
        bool held = (heldreading(s) && !servesitstransport(s)) || s->busy || (s->net.openpending && modaldialog);
        if (held) {
            if (watchesfailure(s) && !s->busy) {
                wantedfds.push_back(fd);
                watchfdfailure(fd);
            }
            continue;
        }
        wantedfds.push_back(fd);
        watchfd(fd, s->net.flushpending || s->net.connecting);
    }
    std::sort(wantedfds.begin(), wantedfds.end());
    for (int fd : watchedfds)
        if (!std::binary_search(wantedfds.begin(), wantedfds.end(), fd))
            unwatchfd(fd);
    watchedfds.swap(wantedfds);
}

void io_service()
{
    if (inio_service)
        return;
    inio_service = 1;
    holdreleases();
    if (childexited())
        pty_cleanup(SIGCHLD); // shell children that ended are collected at once
    bool testing = false;
    if (tickcount() >= mactcpticks) {
        mactcpticks = tickcount() + mactcpwait;
        testing = true;
    }
    // Work from a copy: an upcall may release sessions and shift the list.
    SessionRecord* list[kMaxSessions];
    int n = conncount;
    for (int i = 0; i < n; i++)
        list[i] = conns[i];
    // Every session's socket is asked at once, in one poll, on a testing pass.
    uint8_t ready[kMaxSessions] = {};
    int polled[kMaxSessions];
    if (testing) {
        tcp_data_rcvd_all(list, n, ready);
        for (int i = 0; i < n; i++)
            polled[i] = list[i]->net.socket;
    }
    for (int i = 0; i < n; i++) {
        SessionRecord* s = list[i];
        if (invalidconn(s))
            continue;
        if ((printserialdefault || s->printserial) && printspoollength(s) > 0) {
            getcontext(s);
            serialprint();
        }
        if (invalidconn(s) || !sessionactive(s))
            continue;
        // A session whose engine waits in one of its own dialogs is left alone until it returns.
        if (s->busy)
            continue;
        if (s->kind == kConnSerial) {
            if (testing && !s->outputhold) {
                getcontext(s);
                serial_service();
                savemodflg(s);
            }
            continue;
        }
        if (s->kind != kConnTelnet && s->kind != kConnNone && s->kind != kConnSsh && s->kind != kConnShell)
            continue;
        if (s->net.openpending) {
            if (modaldialog) {
                mtevent = 1; // a later pass completes the opening
                continue;
            }
            getcontext(s);
            opn_usr();
            if (invalidconn(s))
                continue;
        }
        if (testing && (s->connected || s->net.connecting)) {
            // A socket opened or replaced during this pass is asked on its own.
            bool same = s->net.socket == polled[i] && s->net.socket >= 0;
            s->net.datapending = same ? ready[i] != 0 : tcp_data_rcvd(s) > 0;
        }
        // A session that holds its output back reads nothing meanwhile, but a
        // connection the host reset still ends now, not when the hold ends.
        if (testing && watchesfailure(s)) {
            if (int32_t err = tcp_failedunread(s)) {
                getcontext(s);
                setclosereason(s, err);
                socketclose(s);
            }
        }
        // What the SSH channel held back goes on once the hold has ended.
        if (servesitstransport(s) && s->ssh->mainchan && s->ssh->mainchan->heldlen && !holdsinput(s)) {
            getcontext(s);
            s->transport.flush();
            if (invalidconn(s))
                continue;
        }
        if (s->net.datapending) {
            deliver(s);
            if (invalidconn(s))
                continue;
        }
        if (s->net.flushpending) {
            getcontext(s);
            if (s->transport.flush)
                s->transport.flush();
            if (invalidconn(s))
                continue;
        }
        if (s->net.closereason) {
            if (s->net.transportup) {
                getcontext(s);
                if (s->kind == kConnShell)
                    pty_close(s);
                else
                    mactcp_close(s);
            } else if (!modaldialog) {
                getcontext(s);
                if (s->kind == kConnShell)
                    pty_wrapup(s);
                else
                    mactcp_wrapup(s);
            }
        }
    }
    updatewatches();
    inio_service = 0;
    unholdreleases();
}

const CorePasses app_corepasses = {.eventsdue = user_act, .actionsdue = token_service, .connectionsdue = io_service};
