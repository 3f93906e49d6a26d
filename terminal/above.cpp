// The terminal's slots for the floors above it (terminal.h, activate.h), and
// the interpreters' capture calls that go through one of them.  The slots are
// filled before main by app/tables.cpp.
#include "terminal/activate.h"
#include "terminal/vtservices.h"
#include "terminal/terminal.h"

#include "core/session.h"

TermHostLink term_hostlink;
Term3270 term_3270;
TermTransfers term_transfers;
TermMenus term_menus;
TermTextWindows term_textwin;
TermActions term_actions;
TermWindowNotify term_windownotify;

// A received chunk into the capture file while raw capture is on, and the
// characters shown while the screen text is captured.
void vtlogliteral(const uint8_t* buf, size_t len)
{
    if (emdp && emdp->term.rawcapture)
        term_textwin.rawreceived(buf, len);
}

void vtcapturechar(uint8_t c)
{
    term_textwin.charshown(c);
}
