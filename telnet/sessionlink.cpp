// The small services around a connection: the window-size report, the
// keepalive by kind, the event line every connection message goes through,
// the transfer buffer that received data fills while a transfer runs, and the
// session's connect and close macros.
#include "telnet/telnet.h"

#include "actions/actions.h"
#include "config/strings.h"
#include "net/serial.h"
#include "net/shell.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "telnet/services.h"
#include "terminal/terminal.h"
#include "transfer/transfer.h"
#include "terminal/line25.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

uint8_t zmlastchar = 0;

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
    if (!s->settings.telnetprotocol || !s->settings.offernaws || s->telnet.us[kOptNaws] != kOptYes)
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

void logevent(const char* format, ...)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow || !format)
        return;
    char line[kEventLineSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap); // a longer line is cut
    va_end(ap);
    if (line[0] != 0x1B)
        pr25(0, line);
    if (s->settings.showprotocolevents) {
        ttystr(reinterpret_cast<const uint8_t*>(line), std::strlen(line));
        tty('\r');
        tty('\n');
        if (s->term.draw.screenupd)
            s->term.draw.screenupd();
        emcurson();
    }
    if (s->telnet.datalogging) {
        tn_captureproc(reinterpret_cast<const uint8_t*>(line), std::strlen(line));
        const uint8_t cr = '\r';
        tn_captureproc(&cr, 1);
    }
}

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
                b = TransferBuffer {};
                Transfer = 0;
                TransferWindow = nullptr;
                return;
            }
            b.start = b.read = p;
            b.end = p + unread;
            b.size = uint32_t(grown);
        }
    }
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

int32_t hostconncomplete(Handle macro)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    auto posttemp = [s] {
        if (s->tempmacro) {
            postmacro(s->tempmacro);
            disposehandle(s->tempmacro);
            s->tempmacro = nullptr;
        }
    };
    if (!macro) {
        posttemp();
        return 0;
    }
    postmacro(macro);
    putaction('C', 'R');
    putaction('C', 'S');
    s->macrosrunning = 1;
    showmacroflag(s);
    pr25(0, generalmessage(271));
    posttemp();
    bkrd_token_service();
    return 1;
}

int32_t hostclosemacro(Handle macro)
{
    SessionRecord* s = emdp;
    if (!s || !macro)
        return 0;
    hlock(macro);
    ByteReader r = br_make(hptr(macro), gethandlesize(macro));
    br_skip(r, kActionMacroHeaderSize);
    while (br_left(r) >= 2) {
        const uint8_t cls = br_u8(r);
        const uint8_t value = br_u8(r);
        putaction(cls, value);
    }
    hunlock(macro);
    s->macrosrunning = 1;
    showmacroflag(s);
    pr25(0, generalmessage(272));
    putaction('C', 'R');
    putaction('D', 1);
    putaction('C', 'C');
    return 1;
}
