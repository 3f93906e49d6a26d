// The quit sequence: ask session by session, then close the connections and wait
// a bounded time for them, save the window places, free every session, then
// the program's own clean-up and the global settings.
#include "menus/quit.h"

#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "core/connect.h"
#include "net/serial.h"
#include "net/shell.h"
#include "net/socket.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "core/session.h"
#include "platform/cursors.h"
#include "platform/events.h"
#include "platform/resources.h"
#include "telnet/krb5auth.h"
#include "textwin/textwin.h"

#include <vector>

uint32_t quitwaitticks = kQuitWaitTicks;

namespace {

bool stillconnected(const std::vector<SessionRecord*>& list)
{
    for (SessionRecord* s : list)
        if (!invalidconn(s) && (s->connected || s->net.connecting || s->net.closereason))
            return true;
    return false;
}

// A connection that did not close in time is closed without its close macro
// or any farewell to the peer.
void closeoutright(SessionRecord* s)
{
    getcontext(s);
    switch (s->kind) {
    case kConnTelnet:
    case kConnNone:
    case kConnSsh:
        mactcp_close(s);
        mactcp_wrapup(s);
        break;
    case kConnShell:
        pty_wrapup(s);
        break;
    default:
        core_connect.closecurrentasked();
        break;
    }
    s->connected = 0;
    s->net.connecting = 0;
    s->net.openpending = 0;
    s->net.closereason = 0;
}

} // namespace

int32_t quitquor(int16_t ask)
{
    appclosing = 1;
    std::vector<SessionRecord*> list(conns, conns + conncount);

    // Every question first: a cancel at any of them leaves every session as it was.
    for (SessionRecord* s : list) {
        if (invalidconn(s))
            continue;
        getcontext(s);
        // A session that must be logged out from at the host refuses even unasked.
        if (s->connected && (ask || s->settings.requirehostclose) && querycloseconn(s) != 0) {
            appclosing = 0;
            return 0;
        }
        if (ask && (queryconfchange(s) == -1 || querytextsave(s) == -1)) {
            appclosing = 0;
            return 0;
        }
    }
    for (SessionRecord* s : list)
        if (!invalidconn(s) && s->connected) {
            getcontext(s);
            core_connect.closeasked(s);
        }

    // The connections go down in the background, for a bounded time.
    setcursorshape(kCursorWatch);
    uint64_t deadline = tickcount64() + quitwaitticks;
    while (stillconnected(list) && tickcount64() < deadline)
        bkrd_service(1);
    for (SessionRecord* s : list)
        if (!invalidconn(s) && (s->connected || s->net.connecting || s->net.closereason))
            closeoutright(s);
    setcursorshape(kCursorArrow);

    while (conncount > 0 && conns[0]) {
        SessionRecord* s = conns[0];
        getcontext(s);
        if (reopenconfig(s, fsRdWrPerm, 0, 0) == 0) {
            saveonewindpos(s, 0);
            s->settings.openonce = 0;
            closeconfig(s, 0);
        }
        forgetorclose(s->docresfile[0]);
        if (s->kind != kConnEditOnly) {
            if (reopenconfig(s, fsRdWrPerm, 1, 0) == 0)
                saveonewindpos(s, 1);
            forgetorclose(s->docresfile[1]);
        }
        killsessionwinds(s);
        releaseconfig(s);
        releaseconn(s, 0);
    }

    kerberos_cleanup();
    sercleanup();
    if (globalconfchanged && saveglobalconfig() != 0)
        configerror(configmessage(100, "Could not save the settings"));
    return 0;
}
