// The event line every connection message goes through: the 25th line, the
// screen when the session shows protocol events, the capture while traffic
// logging is on.
#include "terminal/eventlog.h"

#include "core/session.h"
#include "net/socket.h"
#include "terminal/line25.h"
#include "terminal/terminal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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
        tn_captured(reinterpret_cast<const uint8_t*>(line), std::strlen(line));
        const uint8_t cr = '\r';
        tn_captured(&cr, 1);
    }
}
