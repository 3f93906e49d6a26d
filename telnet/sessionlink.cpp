// The small services around a connection: telnet's window-size report, the
// keepalive by kind and its timer.
#include "telnet/telnet.h"

#include "config/strings.h"
#include "core/connect.h"
#include "net/serial.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "telnet/authmodules.h"
#include "telnet/services.h"
#include "terminal/line25.h"
#include "terminal/termtype.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void sendtelnaws()
{
    SessionRecord* s = emdp;
    // A record whose kind changed while it was closed keeps telnet's slots
    // until it opens again: they do nothing for it.
    if (!s || (s->kind != kConnNone && s->kind != kConnTelnet))
        return;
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
