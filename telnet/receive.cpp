// The telnet receive machine: every chunk a telnet session receives passes
// here.  Negotiations are answered at once, subnegotiations are collected
// (bounded) and parsed when their IAC SE arrives, the first data starts the
// session, and each run of data goes where the session's mode asks: the
// transfer's data sink, the emulator or the 3270 interpreter.
// The state lives in the session, so a command split across chunks goes on
// where the last chunk stopped.
#include "telnet/telnet.h"

#include "config/fonts.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "core/connect.h"
#include "net/ssl.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/events.h"
#include "telnet/authmodules.h"
#include "telnet/services.h"
#include "terminal/terminal.h"
#include "terminal/termtype.h"
#include "terminal/vt.h"
#include "terminal/line25.h"
#include "terminal/chrome.h"
#include "terminal/buttonbar.h"
#include "terminal/eventlog.h"
#include "net/socket.h"
#include "net/socks.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The reply room of the option modules: NAME and an AP-REQ of the largest
// ticket, each 255 doubled.
constexpr int32_t kModuleReplyRoom = 2 * int32_t(kModuleSubnegotiationMax) + 64;

bool telneton(const SessionRecord* s)
{
    return s->settings.telnetprotocol != 0;
}

void backgroundnotice(SessionRecord* s)
{
    if (s->settings.newdatanotify)
        postdatanotify();
}

// Removes the NUL of each CR NUL (RFC 854: a bare CR) while the host does not
// send binary; the run shrinks in place.
size_t stripcrnul(SessionRecord* s, uint8_t* p, size_t n)
{
    TelnetState& t = s->telnet;
    if (s->settings.telnetbinary == 1 || !telneton(s)) {
        if (n)
            t.lastcr = 0;
        return n;
    }
    size_t out = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        if (c == 0 && t.lastcr) {
            t.lastcr = 0;
            continue;
        }
        t.lastcr = c == '\r';
        p[out++] = c;
    }
    return out;
}

// One run of data to where the session's mode sends it.
void deliver(SessionRecord* s, uint8_t* p, size_t n)
{
    if (n == 0)
        return;
    if (s->transferrequest) {
        if (s->datasink.bytes)
            s->datasink.bytes(s->datasink.context, p, n);
        if (s->telnet.datalogging)
            tn_captured(p, n);
    } else if (!s->ibm3270mode) {
        n = stripcrnul(s, p, n);
        if (n == 0)
            return;
        conn_deliver(s, p, int32_t(n));
        s->telnet.newdata = 1;
        backgroundnotice(s);
    } else if (!(s->term.statusflags & kFt3270Running)) {
        tn_3270.recordreceived(p, n);
    } else if (s->datasink.record) {
        s->datasink.record(s->datasink.context, p, n);
    }
}

// The first data of a connection sets the terminal type and runs the connect macro.
// False when the session went away meanwhile.
bool startsession(SessionRecord* s)
{
    const bool started = s->sessionstarted != 0;
    if (!started) {
        logevent("Started session");
        vt100str(reinterpret_cast<const uint8_t*>(vtclearstr), std::strlen(vtclearstr));
    }
    if (!ibmtest()) {
        if (s->term.termtype >= 0)
            settermtype(s->term.termtype);
        else
            gettermtype();
    }
    if (!started) {
        s->sessionstarted = 1;
        if (!tn_events.started || !tn_events.started(s->connectmacro))
            termwake();
        if (invalidconn(s) != 0)
            return false;
        getcontext(s);
        reset25(reinterpret_cast<intptr_t>(s));
    }
    return true;
}

// After every WILL, WONT, DO and DONT: a session that has been in 3270 mode
// enters it again or leaves it as the options now stand.
void retest3270(SessionRecord* s)
{
    if (!s->telnet.entered3270)
        return;
    s->term.termtype = 1;
    if (!ibmtest()) {
        gettermtype();
        termreset();
        gettranslatenum(s->settings.tablenumber);
    }
}

bool moduleallowed(const SessionRecord* s, int which)
{
    return which == 0 ? (s->settings.oauthenticate && authOK) : (s->settings.oencrypt && encryptOK);
}

// AUTHENTICATION and ENCRYPT: agreed once when the session allows the option
// and its module is there (`sent` remembers our side's yes), else refused.
void answermodule(SessionRecord* s, uint8_t opt, uint8_t* sent, uint8_t yes, uint8_t no)
{
    const int which = opt == kOptEncrypt;
    if (sent[which])
        return;
    if (moduleallowed(s, which)) {
        sent[which] = 1;
        tn_sendcmd(yes, opt);
    } else {
        tn_sendcmd(no, opt);
    }
}

// An answer that turns an option on or off: allowed unless the option keeps
// flipping (two programs that acknowledge acknowledgements loop for ever).
bool mayflip(SessionRecord* s, uint8_t opt)
{
    TelnetState& t = s->telnet;
    const uint32_t now = tickcount();
    if (now - t.flipsince[opt] > 60) {
        t.flipsince[opt] = now;
        t.flips[opt] = 0;
    }
    if (t.flips[opt] >= kOptionFlipsMax) {
        if (t.flips[opt] == kOptionFlipsMax) {
            t.flips[opt]++;
            logevent("Telnet option %d loops; the host's requests for it are ignored", int(opt));
        }
        t.flipsince[opt] = now; // ignored until the host has been quiet about it for a second
        return false;
    }
    t.flips[opt]++;
    return true;
}

// ---- Answers to the host's requests ----

void onwill(SessionRecord* s, uint8_t opt)
{
    TelnetState& t = s->telnet;
    switch (opt) {
    case kOptBinary:
        if (s->settings.telnetbinary != 1) {
            if (!mayflip(s, opt))
                break;
            settnbinary(1, 1);
        }
        t.him[opt] = kOptYes;
        break;
    case kOptEcho:
        if (!t.echorequest) {
            if (s->settings.echomode != 2) {
                if (!mayflip(s, opt))
                    break;
                settnecho(2, 1);
            }
            s->settings.sendmode = 1;
            t.seqmark = t.seqmark == 0x11C ? 0xFC : 0;
        }
        t.echorequest = 0;
        t.him[opt] = kOptYes;
        break;
    case kOptSga:
        t.seqmark = 0;
        if (t.him[opt] != kOptYes) {
            if (!mayflip(s, opt))
                break;
            tn_sendcmd(kTnDoCmd, opt);
        }
        t.him[opt] = kOptYes;
        break;
    case kOptStatus:
        // Not supported, and said so: a host that asked waits for an answer.
        t.seqmark = 0x100;
        tn_sendcmd(kTnDontCmd, opt);
        break;
    case kOptTimingMark:
        t.timingmarkwait = 0; // the answer to our DO (keepalives ask for one too)
        break;
    case kOptEor:
        if (t.him[opt] != kOptYes) {
            if (!mayflip(s, opt))
                break;
            tn_sendcmd(kTnDoCmd, opt);
        }
        t.him[opt] = kOptYes;
        t.eorflag = 1;
        break;
    case kOpt3270Regime:
        if (t.him[opt] != kOptYes) {
            if (!mayflip(s, opt))
                break;
            tn_sendcmd(kTnDoCmd, opt);
        }
        t.him[opt] = kOptYes;
        send3270regime();
        break;
    case kOptAuthentication:
    case kOptEncrypt:
        answermodule(s, opt, t.dosent, kTnDoCmd, kTnDontCmd);
        break;
    default:
        tn_sendcmd(kTnDontCmd, opt);
        break;
    }
}

void onwont(SessionRecord* s, uint8_t opt)
{
    TelnetState& t = s->telnet;
    switch (opt) {
    case kOptBinary:
        if (s->settings.telnetbinary != 2) {
            if (!mayflip(s, opt))
                break;
            settnbinary(2, 1);
        }
        t.him[opt] = kOptNo;
        break;
    case kOptEcho:
        if (!t.echorequest) {
            if (s->settings.echomode != 1) {
                if (!mayflip(s, opt))
                    break;
                settnecho(1, 1);
            }
            s->settings.sendmode = 2;
        } else if (t.echorequest == 2) {
            settnecho(1, 0);
        }
        t.echorequest = 0;
        t.him[opt] = kOptNo;
        break;
    case kOptTimingMark:
        t.timingmarkwait = 0;
        break;
    case kOptAuthentication:
    case kOptEncrypt:
        t.dosent[opt == kOptEncrypt] = 0;
        if (opt == kOptEncrypt && s->authparams) {
            encrypt_optionrefused(s->authparams, 0); // the host's output is clear from here on
            showencryptflag();
        }
        break;
    case kOptSga:
    case kOptEor:
        // An option the host turns off is acknowledged once (RFC 854).
        if (t.him[opt] == kOptYes) {
            if (!mayflip(s, opt))
                break;
            tn_sendcmd(kTnDontCmd, opt);
        }
        t.him[opt] = kOptNo;
        if (opt == kOptEor)
            t.eorflag = 0;
        break;
    default:
        break;
    }
}

// Agrees to an option on our side: WILL unless it is on already (or was our offer).
// True when it became on now.
bool agree(SessionRecord* s, uint8_t opt)
{
    TelnetState& t = s->telnet;
    if (t.us[opt] == kOptYes)
        return false;
    if (t.us[opt] != kOptWantYes) {
        if (!mayflip(s, opt))
            return false;
        tn_sendcmd(kTnWillCmd, opt);
    }
    t.us[opt] = kOptYes;
    return true;
}

void refuse(SessionRecord* s, uint8_t opt)
{
    s->telnet.us[opt] = kOptNo;
    tn_sendcmd(kTnWontCmd, opt);
}

void ondo(SessionRecord* s, uint8_t opt)
{
    TelnetState& t = s->telnet;
    switch (opt) {
    case kOptBinary:
        if (t.seqmark == 0x103)
            refuse(s, opt);
        else
            agree(s, opt);
        t.seqmark = 0;
        break;
    case kOptTimingMark:
        if (t.seqmark == 0xFC) {
            t.seqmark = 0x103;
            tn_sendcmd(kTnWontCmd, opt);
        } else {
            tn_sendcmd(kTnWillCmd, opt);
        }
        break;
    case kOptTtype:
    case kOptEor:
        agree(s, opt);
        break;
    case kOpt3270Regime:
        agree(s, opt);
        send3270regime();
        break;
    case kOptNaws:
        // Window sizes go only where the session reports them; a 3270
        // screen has the model's size, never the window's.
        if (!s->settings.offernaws || offersonly3270(s->settings))
            refuse(s, opt);
        else if (agree(s, opt) && s->transport.resize)
            s->transport.resize(); // the size, as the terminal reports a new one
        break;
    case kOptStartTls:
        if (s->sslactive)
            refuse(s, opt); // never TLS inside TLS
        else if (agree(s, opt))
            sendstart_tls();
        break;
    case kOptAuthentication:
    case kOptEncrypt:
        answermodule(s, opt, t.willsent, kTnWillCmd, kTnWontCmd);
        break;
    case kOptRemoteFlow:
        tn_sendcmd(kTnWontCmd, opt);
        t.seqmark = t.seqmark == 0x100 ? 0x11C : 0;
        break;
    default:
        refuse(s, opt);
        break;
    }
}

void ondont(SessionRecord* s, uint8_t opt)
{
    TelnetState& t = s->telnet;
    t.seqmark = 0;
    switch (opt) {
    case kOptAuthentication:
    case kOptEncrypt: {
        int which = opt == kOptEncrypt;
        if (t.willsent[which]) {
            t.willsent[which] = 0;
            tn_sendcmd(kTnWontCmd, opt);
        }
        if (which && s->authparams) {
            encrypt_optionrefused(s->authparams, 1); // our output is clear from here on
            showencryptflag();
        }
        break;
    }
    case kOptTimingMark:
        break;
    default:
        // Only an option that is on is turned off and acknowledged.
        if (t.us[opt] == kOptYes) {
            if (!mayflip(s, opt))
                break;
            tn_sendcmd(kTnWontCmd, opt);
        }
        t.us[opt] = kOptNo;
        break;
    }
}

// ---- Subnegotiations ----

void answerttype(SessionRecord* s)
{
    TelnetState& t = s->telnet;
    int16_t idx = s->term.termtype;
    bool choose = true;
    if (t.typesettled) {
        if (!s->settings.forceconn) {
            t.settletime = tickcount() + 60;
            t.typesettled = 0;
            t.ttyperestart = 1;
        } else {
            choose = false;
        }
    }
    if (choose) {
        if (t.ttyperestart) {
            idx = -1;
            t.ttyperestart = 0;
        }
        int16_t next = -1;
        for (int16_t j = int16_t(idx + 1); j <= 6; j++)
            if (j >= 0 && s->settings.termtypesbarred[j] == 0) {
                next = j;
                break;
            }
        if (next < 0)
            t.ttyperestart = 1; // the last type goes twice, which ends the host's walk
        else
            idx = next;
        if (idx < 0)
            idx = 0;
        s->term.termtype = idx;
    }

    char name[256];
    size_t n = termtypename(idx, name, sizeof name);
    std::string data(1, '\0'); // IS
    data.append(name, n);
    telnetsendsub(kOptTtype, reinterpret_cast<const uint8_t*>(data.data()), data.size());

    // The emulator follows the type answered.
    termemulation(idx);
}

void endregime(SessionRecord* s, ByteReader r)
{
    s->term.termtype = -1;
    while (br_left(r)) {
        uint8_t c = br_u8(r);
        if (c != 0 && c != 1 && c != kTnIacByte) {
            s->term.termtype = 1;
            s->telnet.eorflag = 1;
            settnbinary(1, 0);
        }
    }
    if (s->term.termtype == -1) {
        gettermtype();
        termreset();
        gettranslatenum(s->settings.tablenumber);
    } else {
        ibmtest();
    }
}

enum SubResult { kSubDone, kSubSwitched };

// A complete subnegotiation.  kSubSwitched: the connection changed under the
// rest of the chunk (START_TLS), which is then discarded.
SubResult endsubnegotiation(SessionRecord* s, uint8_t* rest, uint8_t* end)
{
    TelnetState& t = s->telnet;
    if (t.suboverflow || t.sublength == 0) {
        t.suberror = 1;
        return kSubDone;
    }
    ByteReader r = br_make(t.subbuf.data(), t.sublength);
    const uint8_t opt = br_u8(r);
    switch (opt) {
    case kOptTtype: {
        const uint8_t command = br_u8(r);
        if (!br_ok(r) || command != 1 || br_left(r) != 0) {
            t.suberror = 1; // only exactly SEND is answered
            return kSubDone;
        }
        answerttype(s);
        return kSubDone;
    }
    case kOpt3270Regime:
        endregime(s, r);
        return kSubDone;
    case kOptAuthentication:
    case kOptEncrypt: {
        const int which = opt == kOptEncrypt;
        if (moduleallowed(s, which) && (t.dosent[which] || t.willsent[which])) {
            process_suboption(rest, end);
            // The module closed the connection (the host failed to prove
            // who it is): nothing more of this chunk is looked at.
            if (s->authparams && static_cast<AuthModuleParams*>(s->authparams)->closing)
                return kSubSwitched;
        }
        return kSubDone;
    }
    case kOptStartTls: {
        const uint8_t command = br_u8(r);
        // Only the answer to our own FOLLOWS starts TLS.
        if (!br_ok(r) || command != 1 || br_left(r) != 0 || !s->starttlspending || s->sslactive) {
            t.suberror = 1;
            return kSubDone;
        }
        telnetreset();
        makesslconnection();
        return kSubSwitched;
    }
    default:
        t.suberror = 1;
        return kSubDone;
    }
}

void subappend(TelnetState& t, uint8_t c)
{
    // AUTHENTICATION and ENCRYPT carry tickets and may grow further.
    const bool module = !t.subbuf.empty() && (t.subbuf[0] == kOptAuthentication || t.subbuf[0] == kOptEncrypt);
    if (t.subbuf.size() < (module ? kModuleSubnegotiationMax : kSubnegotiationMax))
        t.subbuf.push_back(c);
    else
        t.suboverflow = 1;
    t.sublength = uint32_t(t.subbuf.size());
}

void oncommand(SessionRecord* s, uint8_t c)
{
    TelnetState& t = s->telnet;
    t.rstate = kTnData;
    switch (c) {
    case kTnEor:
        if (!s->ibm3270mode)
            break;
        if (s->term.statusflags & kFt3270Running) {
            if (s->datasink.recordend)
                s->datasink.recordend(s->datasink.context);
        } else {
            tn_3270.recordended();
            t.newdata = 1;
            backgroundnotice(s);
        }
        break;
    case kTnAyt:
        telnetsendchar(kTnIacByte);
        telnetsendchar(kTnAyt);
        tn_flush();
        break;
    case kTnSb:
        t.suberror = 0;
        t.rstate = kTnSbOption;
        break;
    case kTnWillCmd:
        t.rstate = kTnWill;
        break;
    case kTnWontCmd:
        t.rstate = kTnWont;
        break;
    case kTnDoCmd:
        t.rstate = kTnDo;
        break;
    case kTnDontCmd:
        t.rstate = kTnDont;
        break;
    case kTnIacByte: {
        if (t.timingmarkwait)
            break;
        uint8_t b = kTnIacByte;
        t.lastcr = 0;
        if (s->transferrequest) {
            if (s->datasink.bytes)
                s->datasink.bytes(s->datasink.context, &b, 1);
            if (t.datalogging)
                tn_captured(&b, 1);
        } else if (s->ibm3270mode) {
            tn_3270.recordreceived(&b, 1);
        } else {
            conn_deliver(s, &b, 1);
            t.newdata = 1;
        }
        break;
    }
    default:
        break; // SE, NOP, DM, BRK, IP, AO, EC, EL, GA and the rest
    }
}

} // namespace

void wr_usr(uint8_t* buf, int32_t count)
{
    SessionRecord* s = emdp;
    if (!s || !buf || count <= 0)
        return;
    TelnetState& t = s->telnet;
    int32_t i = 0;

    // The proxy's reply comes before anything telnet: a 255 in it is no IAC.
    while (s->net.socksstate != 0 && i < count) {
        int32_t r = socksnegoprocess(buf[i++]);
        if (r < 0 || invalidconn(s) != 0 || s->net.socket < 0)
            return; // refused: the connection is closing
        getcontext(s);
    }

    while (i < count) {
        const uint8_t c = buf[i];
        if (t.rstate == kTnData) {
            if (c == kTnIacByte && telneton(s)) {
                if (t.datalogging)
                    tn_logbyte(c, '[', ']');
                t.rstate = kTnIac;
                i++;
                continue;
            }
            // Data: up to the next IAC (with telnet off every byte is data).
            int32_t j = i;
            while (j < count && !(buf[j] == kTnIacByte && telneton(s)))
                j++;
            if (t.timingmarkwait) {
                i = j;
                continue;
            }
            if (!t.typesettled) {
                if (!startsession(s))
                    return;
            }
            if (!s->settings.keepbit7)
                for (int32_t k = i; k < j; k++)
                    buf[k] &= 0x7F;
            deliver(s, buf + i, size_t(j - i));
            i = j;
            // What the data set off (awaited strings, a transfer) may have gone elsewhere.
            if (invalidconn(s) != 0)
                return;
            getcontext(s);
            continue;
        }

        i++;
        if (t.datalogging)
            tn_logbyte(c, '[', ']');
        switch (t.rstate) {
        case kTnIac:
            oncommand(s, c);
            break;
        case kTnWill:
        case kTnWont:
        case kTnDo:
        case kTnDont: {
            const uint16_t st = t.rstate;
            t.rstate = kTnData;
            if (st == kTnWill)
                onwill(s, c);
            else if (st == kTnWont)
                onwont(s, c);
            else if (st == kTnDo)
                ondo(s, c);
            else
                ondont(s, c);
            if (!(st == kTnDo && c == kOpt3270Regime))
                retest3270(s);
            break;
        }
        case kTnSbOption:
            t.subbuf.clear();
            t.sublength = 0;
            t.suboverflow = 0;
            subappend(t, c);
            t.rstate = kTnSbData;
            break;
        case kTnSbData:
            if (c == kTnIacByte)
                t.rstate = kTnSbIac;
            else
                subappend(t, c);
            break;
        case kTnSbIac:
            if (c == kTnIacByte) {
                subappend(t, c);
                t.rstate = kTnSbData;
            } else if (c == kTnSe) {
                t.rstate = kTnData;
                if (endsubnegotiation(s, buf + i, buf + count) == kSubSwitched)
                    return; // bytes after the switch belong to the new layer: dropped
            } else {
                // An unterminated subnegotiation: dropped, and the byte is a command.
                t.suberror = 1;
                oncommand(s, c);
            }
            break;
        default:
            t.rstate = kTnData;
            break;
        }
        if (invalidconn(s) != 0)
            return;
        getcontext(s);
    }
}

void process_suboption(uint8_t* rest, uint8_t* end)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    TelnetState& t = s->telnet;
    std::string host;
    if (s->net.resolvedname && gethandlesize(s->net.resolvedname)) {
        const char* p = reinterpret_cast<const char*>(hptr(s->net.resolvedname));
        host.assign(p, strnlen(p, gethandlesize(s->net.resolvedname)));
    } else if (s->hostspec && gethandlesize(s->hostspec)) {
        const char* p = reinterpret_cast<const char*>(hptr(s->hostspec));
        host.assign(p, strnlen(p, gethandlesize(s->hostspec)));
    }
    std::vector<uint8_t> replybuf(static_cast<size_t>(kModuleReplyRoom));
    uint8_t* reply = replybuf.data();
    int32_t room = kModuleReplyRoom;
    // A copy: a module may run a modal login, during which this session's
    // buffer must not be what it reads.
    const std::vector<uint8_t> sub(t.subbuf.begin(), t.subbuf.begin() + t.sublength);
    const int32_t sublength = int32_t(sub.size());
    const uint8_t opt = sub.empty() ? 0 : sub[0];
    if (opt == kOptAuthentication) {
        auth_suboption(&s->authparams, sub.data(), sublength, reply, &room, host.c_str(), t.dosent[1], t.willsent[1]);
        if (s->authparams && room < kModuleReplyRoom && room >= 0) {
            telnetsendbuf(reply, kModuleReplyRoom - room);
            tn_flush();
        }
    } else if (opt == kOptEncrypt) {
        int16_t r = encrypt_suboption(&s->authparams, sub.data(), sublength, reply, &room, host.c_str(), t.dosent[1],
                                      t.willsent[1]);
        if (s->authparams) {
            if (r == 1)
                for (uint8_t* p = rest; p < end; p++)
                    *p = decrypt(s->authparams, *p);
            if (room < kModuleReplyRoom && room >= 0) {
                telnetsendbuf(reply, kModuleReplyRoom - room);
                tn_flush();
            }
            encrypt_startoutput(s->authparams);
            showencryptflag();
        }
    }
}
