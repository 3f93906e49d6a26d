// The terminal's slots for the floors above it (terminal.h, activate.h), and
// the interpreters' capture calls that go through one of them.  The slots are
// filled before main by app/tables.cpp.
#include "terminal/activate.h"
#include "terminal/vtservices.h"
#include "terminal/terminal.h"

#include "core/session.h"
#include "platform/memory.h"

#include <string>

Term3270 term_3270;
TermTransfers term_transfers;
TermMenus term_menus;
TermTextWindows term_textwin;
TermActions term_actions;
TermWindowNotify term_windownotify;

Handle logdatahandle;

// A received chunk into the capture file while raw capture is on, and the
// characters shown while the screen text is captured, collected a line at a time.
void vtlogliteral(const uint8_t* buf, size_t len)
{
    if (emdp && emdp->term.rawcapture)
        term_textwin.captured(buf, len);
}

void vtcapturechar(uint8_t c)
{
    if (!logdatahandle)
        return;
    const int32_t n = gethandlesize(logdatahandle);
    if (sethandlesize(logdatahandle, n + 1) != 0)
        return;
    hptr(logdatahandle)[n] = c;
    // Collected characters go out at each line end and when a block is full.
    if (c == '\r' || n + 1 >= 4096) {
        SessionRecord* s = emdp;
        if (s && (s->settings.capturefile || s->tw.capturefp)) {
            const std::string bytes(reinterpret_cast<const char*>(hptr(logdatahandle)), size_t(n + 1));
            sethandlesize(logdatahandle, 0);
            term_textwin.captured(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } else {
            sethandlesize(logdatahandle, 0);
        }
    }
}
