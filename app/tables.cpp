// The floors reach the floors above them only through tables: each lower
// floor owns a slot of its own, and the application, which sits on top of
// every floor, fills the slots with the upper floors' functions.  It does so
// once, before main, so that every program built on the library (the
// program, each test, fuzzer and benchmark) finds them filled: the build
// links this file into each of them directly (quorvel_tables in
// CMakeLists.txt), never through the library, where nothing would pull it in.
#include "actions/actions.h"
#include "app/appwindow.h"
#include "app/clicks.h"
#include "app/connection.h"
#include "app/documents.h"
#include "app/ioservice.h"
#include "app/sessions.h"
#include "config/above.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "config/versioncheck.h"
#include "core/connect.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "menus/menus.h"
#include "net/serial.h"
#include "net/shell.h"
#include "net/socket.h"
#include "ssh/ssh.h"
#include "ssh/sshhelpers.h"
#include "telnet/telnet.h"
#include "terminal/chrome.h"
#include "terminal/screen.h"
#include "terminal/windowplace.h"
#include "terminal/activate.h"
#include "terminal/terminal.h"
#include "textwin/textwin.h"
#include "tn3270/tn3270.h"
#include "transfer/transfer.h"

namespace {

// Negotiation and events into the text window's capture.
int32_t capturetolog(const uint8_t* bytes, size_t length)
{
    return logliteral(bytes, length, 0);
}

// The incoming session's terminal colours and its SSH state (or none) made current.
void sessionentered(SessionRecord* s)
{
    if (s)
        contextentered(s);
    ssh_setcontext(s ? s->ssh : nullptr);
}

void installtables()
{
    // core/
    core_connect = app_coreconnect;
    core_passes = app_corepasses;
    core_switch = {.entered = sessionentered};
    makeconn = sess_make;
    newconn = sess_open;
    releaseconn = sess_release;
    // net/
    conn_alerted = conn_showerror;
    conn_wordingasked = conn_messagewording;
    tn_captured = capturetolog;
    // config/
    conf_dialogs = dialog_confcalls;
    conf_actions = act_confcalls;
    conf_app = app_confcalls;
    versionannounced = conn_showversion;
    // ssh/
    ssh_prompts = dialog_sshprompts;
    // dialogs/
    dialog_actions = act_dialogcalls;
    dialog_menus = menus_dialogcalls;
    // actions/
    // telnet/
    tn_3270 = ibm_telnetcalls;
    tn_prompts = {.kerberosloginasked = kerberoslogindialog};
    tn_events = {.started = hostconncomplete};
    // terminal/
    term_3270 = tn3270_termcalls;
    term_transfers = xfer_termcalls;
    term_menus = menus_termcalls;
    term_textwin = tw_termcalls;
    term_actions = act_termcalls;
    term_windownotify = {.keyed = menucheck, .folded = updatewindmenumark, .textactivated = textwactivate};
}

struct Install {
    Install() { installtables(); }
} install;

} // namespace
