// Opening and closing a session's connection by kind, and the ways up from the
// transports.
#include "app/connection.h"
#include "app/ioservice.h"

#include "core/mainloop.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "dialogs/dialogs.h"
#include "net/serial.h"
#include "net/shell.h"
#include "net/socket.h"
#include "net/ssl.h"
#include "terminal/activate.h"
#include "config/versioncheck.h"
#include "terminal/termtype.h"
#include "core/session.h"
#include "core/timer.h"
#include "core/toolbox.h"
#include "terminal/terminal.h"
#include "terminal/chrome.h"
#include "terminal/line25.h"
#include "terminal/scrollback.h"
#include "actions/actions.h"
#include "terminal/buttonbar.h"
#include "telnet/authmodules.h"
#include "telnet/telnet.h"
#include "transfer/indfile.h"
#include "transfer/transfer.h"
#include "net/socks.h"
#include "ssh/ssh.h"
#include "menus/menus.h"
#include "textwin/textwin.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// ---- The transports' ways up: what net/'s hooks reach of the layers above ----

void conn_showerror(const char* text)
{
    char copy[256];
    std::snprintf(copy, sizeof copy, "%s", text);
    error(copy);
}

// The string list's wording of a connection message; "No session" has a text of its own.
const char* conn_messagewording(int16_t n)
{
    const char* own = generalmessage(n);
    if (own && *own)
        return own;
    return n == 17 ? nosessionstr() : "";
}

int32_t conn_showversion(const char* message)
{
    versiondialog(message);
    return 0;
}

int32_t nullputchar(uint8_t)
{
    return 0;
}

int32_t nullputflush()
{
    return 0;
}

void term_report(int32_t reason)
{
    SessionRecord* s = emdp;
    char text[sizeof s->net.lastreport];
    if (reason != 0 && reason != kReasonOrderly)
        s->reconnectpending = 1;
    if (s->net.endreason[0])
        std::snprintf(text, sizeof text, "%s:  %s", nosessionstr(), s->net.endreason);
    else if (reason > 0)
        std::snprintf(text, sizeof text, "%s:  %s", nosessionstr(), std::strerror(reason));
    else
        std::snprintf(text, sizeof text, "%s", nosessionstr());
    s->net.endreason[0] = 0;
    conn_report(s, text);
    updatewindmenumark(s);
    if (s->reconnectpending && s->net.reconnectattempts == 0) // the retries that follow stay quiet
        beep();
}

// ---- What the transports tell a session ----

static void notifyreceived(SessionRecord* s, int32_t)
{
    if (s->collapsed)
        emalert();
    if (s->kind == kConnShell)
        setwnepriority();
}

static void notifysent(SessionRecord*, int32_t)
{
    drawoutcount(1);
}

static void notifystatus(SessionRecord* s, const char* text, StatusKind kind)
{
    switch (kind) {
    case kStatusNote:
        prerrint25(s, text);
        break;
    case kStatusSecured:
        showencryptflag();
        prerr25(text);
        break;
    case kStatusCountIn:
        drawincount(1);
        break;
    case kStatusNewCount:
        drawincount(1);
        drawoutcount(1);
        drawtimer(1);
        break;
    }
}

static void notifyopened(SessionRecord* s)
{
    // The SOCKS proxy's grant comes before any TLS handshake: the connection
    // is made (TLS or the telnet start follows); TLS's handshake done, the
    // telnet start follows.
    if (s->sslactive)
        opn_usr_telnetstart();
    else
        opn_usr();
}

static int32_t notifyclosed(SessionRecord*, int32_t reason)
{
    term_report(reason);
    return cls_usr();
}

const SessionNotify conn_notify = {.received = notifyreceived,
                                   .sent = notifysent,
                                   .status = notifystatus,
                                   .opened = notifyopened,
                                   .closed = notifyclosed};

void c_writedata(uint8_t* data, int32_t count)
{
    SessionRecord* s = emdp;
    if (!s->sessionstarted) {
        s->sessionstarted = 1;
        settermtype(s->settings.termtype);
        if (!hostconncomplete(s->connectmacro))
            termwake();
        reset25(intptr_t(s));
    }
    if (s->transferrequest) {
        zmftsave(data, size_t(count));
        return;
    }
    conn_deliver(s, data, count);
}

// The receive slots of the sessions without a protocol: a shell's first data
// starts the session; a serial line's bytes go straight to the terminal.
static void shellreceive(SessionRecord*, uint8_t* data, int32_t count)
{
    c_writedata(data, count);
}

void conn_terminalreceive(SessionRecord* s, uint8_t* data, int32_t count)
{
    if (s->transferrequest && count > 0) {
        zmftsave(data, size_t(count));
        return;
    }
    conn_deliver(s, data, count);
}

// Queues the modem macro, the modem string and a return after a serial port opens.
static void serial_modemstring(SessionRecord* s)
{
    Handle m = s->net.serial.modemstring;
    if (!m || gethandlesize(m) == 0 || hptr(m)[0] == 0)
        return;
    postmacro(modemmacroh);
    const uint8_t* p = hptr(m);
    size_t n = p[0] < gethandlesize(m) ? p[0] : gethandlesize(m) - 1;
    for (size_t i = 1; i <= n; i++)
        if (putaction(' ', p[i]) != 0)
            break;
    putaction(' ', 13);
}

// ---- Automatic reconnection ----

// The wait before the nth attempt, in seconds: 1, 2, 4 ... up to a minute.
static uint32_t reconnectdelay(uint16_t attempt)
{
    return attempt >= 7 ? 60u : 1u << (attempt - 1);
}

void conn_stopreconnect(SessionRecord* s)
{
    tm_clear(&s->net.reconnecttimer);
    s->net.reconnectattempts = 0;
    s->reconnectpending = 0;
}

static void reconnect_proc(intptr_t arg)
{
    auto* s = reinterpret_cast<SessionRecord*>(arg);
    if (invalidconn(s) != 0 || s->connected || s->net.connecting || s->net.openpending)
        return;
    if (modaldialog) { // the attempt may raise alerts: try again once the dialog is gone
        tm_set(1, reconnect_proc, arg, &s->net.reconnecttimer);
        return;
    }
    SessionScope in(s);
    openconn(s);
    if (s->net.connecting) {
        char text[160];
        std::snprintf(text, sizeof text, "%s (attempt %u)", hostwait, unsigned(s->net.reconnectattempts));
        pr25(0, text);
    } else if (s->net.closereason == 0) {
        s->net.reconnectattempts = 0; // the attempt could not start (the host no longer resolves): the cycle ends
    }
}

// Arms the next attempt after a connection that ended abnormally, and says so on the status line.
static void schedulereconnect(SessionRecord* s)
{
    constexpr uint64_t steadyticks = 60 * 60; // the longest wait, a minute
    if (s->net.connectedtick && tickcount64() - s->net.connectedtick >= steadyticks)
        s->net.reconnectattempts = 0;
    s->net.connectedtick = 0;
    if (s->net.reconnectattempts < 0xFFFF)
        s->net.reconnectattempts++;
    uint32_t seconds = reconnectdelay(s->net.reconnectattempts);
    tm_set(int32_t(seconds), reconnect_proc, intptr_t(s), &s->net.reconnecttimer);
    char text[sizeof s->net.lastreport];
    std::snprintf(text, sizeof text, "%.180s; reconnecting in %u s (attempt %u)",
                  s->net.lastreport[0] ? s->net.lastreport : nosessionstr(), unsigned(seconds),
                  unsigned(s->net.reconnectattempts));
    conn_report(s, text);
}

static bool reconnecting(const SessionRecord* s)
{
    return s->net.reconnecttimer.serial != 0 || s->net.reconnectattempts != 0;
}

static void connecttime(SessionRecord* s)
{
    // Seconds since 1904, as the status-bar clock counts.
    uint32_t now = uint32_t(std::time(nullptr) + 2082844800LL);
    s->net.connectminutes[0] = s->net.connectminutes[1] = now / 60;
}

// Refreshes the session menus when this session is the key session's (or there is none).
static void refreshsessionmenus(SessionRecord* s)
{
    if (!keydp || (s->termwindow && keydp->termwindow == s->termwindow)) {
        int32_t a = setmsession(s);
        int32_t b = setmenuconn(s);
        if (a || b)
            myDrawMenuBar();
    }
}

// A serial line or a shell starts on a reset terminal of the session's type.
static void localreset(SessionRecord* s)
{
    termreset();
    gettermtype();
    if (s == emdp && s->term.screen.screenchars)
        savecontext(s); // the reset made the screen anew: the record takes it before the reload
    setcontext(s);
}

int32_t openconn(SessionRecord* s)
{
    if (!s)
        return 0;
    if (s->kind == kConnEditOnly) {
        s->editonlyopen = 1;
        return 0;
    }
    if (s->connected || s->net.connecting)
        return 0;
    getcontext(s); // the transports work on the current session
    connecttime(s);
    if (s->kind == kConnNone)
        s->kind = kConnTelnet;
    if (s->termwindow) {
        updatewindmenumark(s);
        restore25();
    }
    switch (s->kind) {
    case kConnTelnet:
        telnetreset();
        s->net.connecting = 1;
        s->transport.putbyte = mactcp_put;
        s->transport.flush = mactcp_ex;
        pr25(0, hostwait);
        if (mactcp_open() != 0) {
            pr25(0, nosessionstr());
            s->net.connecting = 0;
        }
        break;
    case kConnSsh:
        termreset();
        s->sessionstarted = 0;
        s->net.connecting = 1;
        s->transport.putbyte = ssh_put;
        s->transport.flush = ssh_ex;
        if (ssh_init(s) != 0) {
            s->net.connecting = 0; // the SSH layer has said why
            break;
        }
        pr25(0, hostwait);
        if (mactcp_open() != 0)
            s->net.connecting = 0;
        break;
    case kConnSerial:
        s->transport.putbyte = serputchar;
        s->transport.flush = serputflush;
        s->transport.receive = conn_terminalreceive;
        s->transport.encipher = s->transport.decipher = nullptr;
        s->transport.resize = nullptr; // a serial line has no size to tell
        s->transport.sendbreak = sersendBreak;
        localreset(s);
        if (!serialportfree(&s->net.serial) || openserport(&s->net.serial) != 0) {
            pr25(0, nosessionstr());
            return -1;
        }
        opn_usr();
        s->sessionstarted = 1;
        serial_modemstring(s);
        hostconncomplete(s->connectmacro);
        break;
    case kConnShell:
        s->transport.putbyte = pty_put;
        s->transport.flush = pty_ex;
        s->transport.receive = shellreceive;
        s->transport.encipher = s->transport.decipher = nullptr;
        s->transport.resize = pty_size;
        s->transport.sendbreak = sersendBreak; // the pty's line break
        localreset(s);
        s->sessionstarted = 0;
        if (!s->net.transportup && itemisdisabled(28, 3)) {
            s->net.endreason[0] = 0;
            conn_alerted("Sorry, Shell sessions have been disabled");
            pr25(0, nosessionstr());
            return -1;
        }
        if (pty_open(pty_termname(s)) != 0) {
            if (s->net.endreason[0]) { // the shell's path and why it could not run
                char text[sizeof s->net.lastreport];
                std::snprintf(text, sizeof text, "%s:  %s", nosessionstr(), s->net.endreason);
                s->net.endreason[0] = 0;
                conn_report(s, text);
            } else {
                pr25(0, nosessionstr());
            }
            return -1;
        }
        break;
    default:
        break;
    }
    refreshsessionmenus(s);
    return 0;
}

int32_t opn_usr_telnetstart()
{
    SessionRecord* s = emdp;
    if (!s->settings.telnetprotocol || s->settings.forceconn) {
        s->sessionstarted = 1;
        settermtype(s->settings.termtype);
        if (!hostconncomplete(s->connectmacro))
            termwake();
    }
    return dotelnetnego();
}

int32_t opn_usr()
{
    SessionRecord* s = emdp;
    if (!tcp_connected())
        return 0;
    s->connected = 1;
    s->net.openpending = 0;
    s->net.connecting = 0;
    // The attempts count on: a host that accepts and then resets must still back off.
    s->net.connectedtick = tickcount64();
    s->macropasswordsent = 0;
    connecttime(s);
    drawtimer(1);
    drawincount(1);
    drawoutcount(1);

    if (s->net.sockson && s->net.socksstate != 0) {
        if (s->net.socksstate == 1) {
            s->net.socksstate = 2;
            sendsocksconnect();
        } else {
            beep();
        }
        return 0;
    }
    if (s->termwindow) {
        resetemwindowtitle(s);
        updatewindmenumark(s);
        refreshsessionmenus(s);
        if (!s->sslactive && !s->starttlspending)
            restore25();
        showsessionstatus();
    }
    if (s->kind == kConnTelnet || s->kind == kConnNone) {
        if (s->usessl) {
            // The telnet start follows once the handshake has succeeded (ssl_continue).
            makesslconnection();
            return 0;
        }
        return opn_usr_telnetstart();
    }
    if (s->settings.keepalive != 0 && s->keepalivetimer)
        tm_set(s->settings.keepalive, keepalive_proc, reinterpret_cast<intptr_t>(s), s->keepalivetimer);
    return 0;
}

uint32_t closeconn(SessionRecord* s)
{
    if (invalidconn(s) != 0)
        return 0;
    if (!s->connected) {
        // Closing a session that waits to reconnect, or is making its next attempt, ends the cycle.
        if (reconnecting(s)) {
            getcontext(s);
            conn_stopreconnect(s);
            if (s->net.connecting || s->net.openpending)
                resetsendbuf();
            else
                conn_report(s, nosessionstr());
        }
        return 0;
    }
    getcontext(s);
    if (s->scrollbackview)
        emgotoline(scrollbacklines(s));
    if (s->closemacro && hostclosemacro(s->closemacro))
        return 0; // the macro's close command calls docloseconn
    return docloseconn();
}

uint32_t docloseconn()
{
    SessionRecord* s = emdp;
    conn_stopreconnect(s);
    if (s->keepalivetimer)
        tm_clear(s->keepalivetimer);
    switch (s->kind) {
    case kConnTelnet:
    case kConnNone:
        mactcp_close();
        break;
    case kConnSsh:
        ssh_close();
        break;
    case kConnSerial:
        closeserport(&s->net.serial);
        s->net.closereason = 0; // a failed write's reason is wrapped up here, not again by the loop
        conn_report(s, nosessionstr());
        cls_usr();
        break;
    case kConnShell:
        pty_close(s);
        pty_wrapup();
        break;
    default:
        break;
    }
    return 0;
}

int32_t cls_usr()
{
    SessionRecord* s = emdp;
    s->net.connecting = 0;
    s->connected = 0;
    s->net.openpending = 0;
    s->net.sslresume = 0;
    s->macropasswordsent = 1;

    flushactions();
    savescreen();
    logclose();
    zmodemcleanup();
    ft_disconnect();
    ssh_free();
    auth_closesession(s); // output clear, the Kerberos and ENCRYPT state of the connection gone

    if (s->termwindow) {
        resetemwindowtitle(s);
        if (s->keepalivetimer)
            tm_clear(s->keepalivetimer);
        if (s->kind == kConnTelnet || s->kind == kConnSsh)
            random_save_seed();
        if (!s->editonlyopen && !line25on(s))
            pr25(0, nosessionstr());
        showsessionstatus();
        drawtimer(0);
        drawincount(0);
        drawoutcount(0);
        refreshsessionmenus(s);
    }
    if (!s->settings.disposeonclose && !s->closerequested) {
        bool again = s->reconnectpending && s->settings.autoreconnect;
        s->reconnectpending = 0;
        if (again && !appclosing) // no new connection while the program quits
            schedulereconnect(s);
        else
            conn_stopreconnect(s);
    } else {
        s->closerequested = 0;
        conn_stopreconnect(s);
        queryclosewind(s);
    }
    return 0;
}

int32_t resetsendbuf()
{
    SessionRecord* s = emdp;
    conn_stopreconnect(s); // an abort is the user's: no attempt follows it
    switch (s->kind) {
    case kConnTelnet:
    case kConnNone:
    case kConnSsh:
        return mactcpclrsendbuf();
    case kConnSerial:
    case kConnShell:
        // The port or the shell is let go as well, so that the next open starts afresh.
        docloseconn();
        return 0;
    default:
        return 0;
    }
}

const CoreConnect app_coreconnect = {.openasked = openconn,
                                     .closeasked = closeconn,
                                     .closecurrentasked = docloseconn,
                                     .sendresetasked = resetsendbuf,
                                     .datareceived = c_writedata};
