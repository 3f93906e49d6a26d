// The small services around a connection: the window-size report, the
// keepalive by kind, and the terminal's table of them.
#include "telnet/telnet.h"

#include "config/strings.h"
#include "core/connect.h"
#include "net/serial.h"
#include "net/shell.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "telnet/authmodules.h"
#include "telnet/services.h"
#include "terminal/terminal.h"
#include "terminal/line25.h"
#include "terminal/termtype.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const TermHostLink tn_termcalls = {.breakasked = sendBreak, .resized = sendtelnaws};

void sendtelnaws()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    switch (s->kind) {
    case kConnShell:
        pty_size();
        return;
    case kConnSsh:
        if (s->transport.resize)
            s->transport.resize();
        return;
    case kConnNone:
    case kConnTelnet:
        break;
    default:
        return;
    }
    // Only a host that asked for sizes (DO NAWS) is told them.
    if (!s->settings.telnetprotocol || !s->settings.offernaws || offersonly3270(s->settings) ||
        s->telnet.us[kOptNaws] != kOptYes)
        return;
    const ScreenBuffer& scr = s->term.screen;
    const uint16_t cols = scr.screenchars ? linelength : s->settings.screencols;
    const uint16_t rows = scr.screenchars ? scr.screenrows : s->settings.screenrows;
    uint8_t size[4];
    be_put16(size, cols);
    be_put16(size + 2, rows);
    telnetsendsub(kOptNaws, size, sizeof size);
}

void sendkeepalive()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    switch (s->kind) {
    case kConnNone:
    case kConnTelnet:
        if (s->settings.telnetprotocol) {
            tn_sendcmd(kTnDoCmd, kOptTimingMark);
        } else if (s->transport.putbyte && s->transport.putbyte(0) == 0) {
            tn_flush(); // so that it leaves now, not with the next key
        }
        break;
    case kConnSsh:
        if (s->transport.keepalive)
            s->transport.keepalive();
        break;
    case kConnSerial:
        serputchar(0);
        break;
    default:
        break;
    }
}

void keepalive_proc(intptr_t arg)
{
    auto* s = reinterpret_cast<SessionRecord*>(arg);
    if (invalidconn(s) != 0)
        return;
    SessionRecord* was = emdp;
    getcontext(s);
    sendkeepalive();
    if (s->settings.keepalive != 0 && s->keepalivetimer)
        tm_set(s->settings.keepalive, keepalive_proc, arg, s->keepalivetimer);
    getcontext(was);
}
