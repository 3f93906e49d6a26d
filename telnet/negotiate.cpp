// Telnet output: commands and negotiation bytes of the current session, the
// negotiation log, the reset before a connection, the offers made when it
// opens (waiting while START_TLS is pending), the user's BINARY and ECHO
// changes, the 3270-REGIME and START_TLS subnegotiations, and the commands a
// user sends by letter or with the attention key.
#include "telnet/telnet.h"

#include "core/mainloop.h"
#include "core/connect.h"
#include "terminal/termtype.h"
#include "core/session.h"
#include "platform/events.h"
#include "telnet/authmodules.h"
#include "telnet/services.h"
#include "terminal/eventlog.h"
#include "net/socket.h"

#include <cstring>
#include <string>

// clang-format off
const char* const telnettitle[256] = {
    "0 Binary", "1 Echo", "2", "3 SGA", "4", "5", "6 Timing Mark", "7", "8", "9",
    "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
    "20", "21", "22", "23", "24 TermType", "25 EOR Option", "26", "27", "28", "29 3270 Regime",
    "30", "31 Window Size", "32", "33", "34", "35", "36", "37 Auth.", "38 Encrypt", "39",
    "40 TN3270E", "41", "42", "43", "44", "45", "46 START_TLS",
    // 47 to 238 have no name.
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "239 EOR", "240 Subnego End", "241", "242 DM", "243 Break", "244 Interrupt", "245 Abort Output",
    "246 Are You There", "247 Erase Char", "248 Erase Line", "249 Go-Ahead", "250 Subnego",
    "251 WILL", "252 WON'T", "253 DO", "254 DON'T", "255 IAC",
};
// clang-format on

TelnetMenus tn_menus;
TelnetPrompts tn_prompts;
TelnetEvents tn_events;
Telnet3270 tn_3270;

// One byte between brackets by its name (the byte itself when it has none).
void tn_logbyte(uint8_t c, char open, char close)
{
    std::string line(1, open);
    const char* name = telnettitle[c];
    if (*name)
        line += name;
    else
        line += char(c);
    line += close;
    tn_captured(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void tn_flush()
{
    if (emdp && emdp->transport.flush)
        emdp->transport.flush();
}

int32_t telnetsendchar(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s || !s->transport.putbyte || s->transport.putbyte(c) != 0)
        return -1;
    if (s->telnet.datalogging)
        tn_logbyte(c, '{', '}');
    return 0;
}

int32_t telnet_sendstr(const char* text)
{
    if (!text)
        return 0;
    for (; *text; text++)
        if (telnetsendchar(uint8_t(*text)) != 0)
            return -1;
    return 0;
}

int32_t telnetsendbuf(const uint8_t* buffer, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (telnetsendchar(buffer[i]) != 0)
            return -1;
    return 0;
}

int32_t tn_sendcmd(uint8_t command, uint8_t option)
{
    const uint8_t b[3] = {kTnIacByte, command, option};
    int32_t r = telnetsendbuf(b, 3);
    tn_flush();
    return r;
}

int32_t telnetsendsub(uint8_t option, const uint8_t* data, size_t count)
{
    std::string b;
    b += char(kTnIacByte);
    b += char(kTnSb);
    b += char(option);
    for (size_t i = 0; i < count; i++) {
        b += char(data[i]);
        if (data[i] == kTnIacByte)
            b += char(kTnIacByte);
    }
    b += char(kTnIacByte);
    b += char(kTnSe);
    int32_t r = telnetsendbuf(reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size()));
    tn_flush();
    return r;
}

void send3270regime()
{
    SessionRecord* s = emdp;
    std::string text = "\001ibm3278-";
    uint16_t model = s ? s->ibmmodelindex : 0;
    text += model <= 4 ? ibm_types[model] : ibm_types[0];
    telnetsendsub(kOpt3270Regime, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void sendstart_tls()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    s->starttlspending = 1;
    const uint8_t follows = 1;
    telnetsendsub(kOptStartTls, &follows, 1);
}

int32_t settnbinary(int16_t state, int16_t send)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    if (send && s->settings.telnetprotocol) {
        tn_sendcmd(state == 1 ? kTnDoCmd : kTnDontCmd, kOptBinary);
        s->telnet.him[kOptBinary] = state == 1 ? kOptWantYes : kOptNo;
    }
    s->settings.telnetbinary = uint16_t(state);
    s->settings.keepbit7 = 1;
    return 0;
}

int32_t settnecho(int16_t state, int16_t send)
{
    SessionRecord* s = emdp;
    if (!s || s->settings.echomode == uint16_t(state))
        return 0;
    if (send && s->settings.telnetprotocol)
        tn_sendcmd(state == 2 ? kTnDoCmd : kTnDontCmd, kOptEcho);
    s->settings.echomode = uint16_t(state);
    return 0;
}

// The socket's slots of a telnet session: the receive machine, and ENCRYPT
// on the plain TCP stream.
void telnet_receive(SessionRecord*, uint8_t* data, int32_t count)
{
    wr_usr(data, count);
}

static void tn_encipher(SessionRecord* s, uint8_t* data, int32_t count)
{
    auth_encrypt(s->authparams, data, count);
}

static void tn_decipher(SessionRecord* s, uint8_t* data, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        data[i] = decrypt(s->authparams, data[i]);
}

void telnetreset()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    s->transport.receive = telnet_receive;
    s->transport.encipher = tn_encipher;
    s->transport.decipher = tn_decipher;
    s->transport.resize = sendtelnaws;
    s->transport.sendbreak = sendtelbreak;
    // A 3270 screen stays up, the host's last picture on it, while the
    // session connects again: the new connection's negotiation keeps it or
    // leaves 3270 mode (ibmtest).  Reset, a failed attempt would leave a
    // blank character screen in the 3270 window.
    const bool keep3270 = s->ibm3270mode != 0;
    if (!keep3270)
        termreset();
    TelnetState& t = s->telnet;
    s->sslactive = 0;
    s->starttlspending = 0;
    s->sessionstarted = 0;
    if (s->starttlstimer)
        tm_clear(s->starttlstimer);
    // Everything of the last connection goes (left over, it would steer the
    // new one); the session's logging and window set-up choices stay.
    const uint16_t logging = t.datalogging, typesetswindow = t.typesetswindow;
    t = TelnetState{};
    t.datalogging = logging;
    t.typesetswindow = typesetswindow;
    t.kept3270 = keep3270;
    s->term.termtype = -1;
    if (!s->settings.telnetprotocol) {
        s->settings.keepbit7 = int16_t(s->settings.savedkeepbit7);
        s->settings.sendmode = s->settings.savedsendmode;
        s->settings.echomode = s->settings.savedechomode;
    } else {
        s->settings.telnetbinary = 0;
        s->settings.sendmode = 2;
        s->settings.echomode = 1;
    }
    t.settletime = tickcount() + 300;
}

static void armkeepalive(SessionRecord* s)
{
    if (s->settings.keepalive != 0 && s->keepalivetimer)
        tm_set(s->settings.keepalive, keepalive_proc, reinterpret_cast<intptr_t>(s), s->keepalivetimer);
}

static int32_t negotiatefor(SessionRecord* s)
{
    if (!s->settings.telnetprotocol) {
        armkeepalive(s);
        return 0;
    }
    TelnetState& t = s->telnet;
    if (s->starttlspending) {
        // A host that asked for TLS and never follows would hold the offers for ever.
        if (t.starttlswaits < kStartTlsWaitMax) {
            t.starttlswaits++;
            if (s->starttlstimer)
                tm_set(1, dotelnetnego_proc, reinterpret_cast<intptr_t>(s), s->starttlstimer);
            return 0;
        }
        s->starttlspending = 0;
        logevent("START_TLS: the host did not follow; going on without TLS");
    }
    if (s->settings.offernaws && !offersonly3270(s->settings) && s->kind != kConnSerial && s->kind != kConnShell) {
        t.us[kOptNaws] = kOptWantYes;
        tn_sendcmd(kTnWillCmd, kOptNaws);
    }
    if (s->settings.oauthenticate && authOK) {
        t.willsent[0] = 1;
        tn_sendcmd(kTnWillCmd, kOptAuthentication);
    }
    if (!s->sslactive && s->settings.oencrypt && encryptOK) {
        t.willsent[1] = 1;
        tn_sendcmd(kTnWillCmd, kOptEncrypt);
    }
    armkeepalive(s);
    return 0;
}

int32_t dotelnetnego()
{
    return emdp ? negotiatefor(emdp) : 0;
}

void dotelnetnego_proc(intptr_t arg)
{
    auto* s = reinterpret_cast<SessionRecord*>(arg);
    if (invalidconn(s) != 0)
        return;
    SessionRecord* was = emdp;
    getcontext(s);
    negotiatefor(s);
    getcontext(was);
}

void sendtelbreak()
{
    SessionRecord* s = emdp;
    // A record whose kind changed while it was closed keeps telnet's slots
    // until it opens again: they do nothing for it.
    if (!s || (s->kind != kConnNone && s->kind != kConnTelnet) || !s->settings.telnetprotocol)
        return;
    telnetsendchar(kTnIacByte);
    telnetsendchar(kTnBrk);
    tn_flush();
    telnetsendchar(kTnIacByte);
    telnetsendchar(kTnDm);
    tn_flush();
}

// The session's own Break: telnet's, a line break on serial lines and
// shells, nothing elsewhere.
static void sessionbreak()
{
    if (emdp && emdp->transport.sendbreak)
        emdp->transport.sendbreak();
}

void sendAttn()
{
    sessionbreak();
    tn_flush();
}

void tncommand(uint8_t letter)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    if (letter == 'B') {
        sessionbreak();
        tn_flush();
        return;
    }
    // The command (and the one after it); in 3270 mode the erase letters are local keys.
    struct Letter {
        uint8_t letter, command, then;
        int16_t ibmkey;
    };
    static const Letter letters[] = {
        {'A', kTnAyt, 0, 0}, {'C', kTnIp, kTnDm, 0}, {'U', kTnAo, 0, 0}, {'X', kTnEl, 0, 11}, {'x', kTnEc, 0, 6},
    };
    for (const Letter& l : letters) {
        if (l.letter != letter)
            continue;
        if (l.ibmkey && s->ibm3270mode) {
            if (tn_menus.eraseasked)
                tn_menus.eraseasked(l.ibmkey);
        } else if (s->settings.telnetprotocol) {
            telnetsendchar(kTnIacByte);
            telnetsendchar(l.command);
            if (l.then) {
                telnetsendchar(kTnIacByte);
                telnetsendchar(l.then);
            }
            tn_flush();
        }
        return;
    }
}

void tn_init() { }
