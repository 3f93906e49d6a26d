// The File menu, its New submenu and the sessions submenu: new sessions of
// each kind, opening documents, closing, saving settings and text, capture,
// printing and quitting.  A document from outside the user's session folders
// opens unconnected; its connection (and the connect macro that runs with it)
// waits for the user's yes, and a local-shell document's connect macro always
// asks first.
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/connect.h"
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsdialogs.h"
#include "menus/quit.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "terminal/chrome.h"
#include "terminal/selection.h"
#include "terminal/printpage.h"
#include "terminal/vtreport.h"
#include "terminal/windowplace.h"
#include "textwin/textwin.h"

#include <cstdio>
#include <cstring>

namespace {

// Only positive results are message numbers; zero and negative ones stay silent.
void showgeneral(int32_t n)
{
    if (n > 0)
        error(generalmessage(int16_t(n)));
}

// Decides whether openuserdocument holds a connect macro. Volume and folder must match as a pair,
// because a folder number means something only within its own volume, and a folder of 0 matches
// nothing.
bool trustedfolder(int16_t vol, int32_t dir)
{
    // The settings file's folder holds the user's own sessions too.
    return dir &&
        ((vol == sessionvol && dir == sessiondir) || (vol == globsessionvol && dir == globsessiondir) ||
         (vol == setresvol && dir == setresdir));
}

// The name is a handle to a Pascal string, so byte 0 is the length and the text starts at byte 1.
// It is cut to cap - 1 characters, and out is an empty string when there is no name.
void filesessionname(const SessionRecord* s, char* out, size_t cap)
{
    out[0] = 0;
    if (s->name && hptr(s->name)) {
        size_t n = std::min<size_t>(hptr(s->name)[0], cap - 1);
        std::memcpy(out, hptr(s->name) + 1, n);
        out[n] = 0;
    }
}

// Asks before a held connect macro may run; true when the connection may open.
bool askconnect(SessionRecord* s, int16_t message)
{
    char name[256], prompt[600];
    filesessionname(s, name, sizeof name);
    std::snprintf(prompt, sizeof prompt, generalmessage(message), name);
    // Only an answer of 1 opens the connection; any other counts as no.
    return queryok(prompt, nullptr) == 1;
}

// The capture items choose their kind by modifier; the capture module keeps the flags.
void capturenew(SessionRecord* s, uint16_t mods)
{
    capturecommand(1, mods);
    // The settings count as changed only if a capture file is open afterwards.
    if (s->tw.capturefp)
        setconfchanged(s, 1);
    menucheck(s); // item 15 marked as the capture now runs
}

void capturetoggle(SessionRecord* s, uint16_t mods)
{
    // Unlike capturenew, the settings are marked changed whichever way the toggle went.
    capturecommand(0, mods);
    setconfchanged(s, 1);
    menucheck(s); // item 15 marked as the capture now runs
}

// The caller passes wasunsaved as it stood before the save, because by now s->unsaved may no
// longer tell a first save from a later one.
void afterasave(SessionRecord* s, bool wasunsaved, int32_t result, uint16_t mods)
{
    if (result == 0)
        return; // cancelled or not written: nothing was saved
    // The first save of a text window gives it a document: its configuration is opened and closed
    // once, and hasdocument is set even if that opening failed.
    if (wasunsaved && s->textwindowmode) {
        if (reopenconfig(s, 3, 1, 0) == 0)
            closeconfig(s, 1);
        s->term.win.hasdocument = 1;
    }
    if (s->textwindowmode && (mods & shiftKey))
        saveonewindpos(s, 1);
}

// Works from the front inwards, doing only the first step that applies: a dialog is disposed of,
// then a session's text window is hidden, and only then is the session itself closed.
void closecommand(SessionRecord* s, uint16_t mods)
{
    WindowPtr front = frontwindow();
    if (front && mdialogopened(front)) {
        mdialogdispose(mdialogfind(front));
        return;
    }
    // Hiding leaves the session running, with the terminal window brought forward. A text-only
    // session has no terminal to fall back on and goes on to the closing below.
    if (s->textwindowmode && s->kind != kConnEditOnly && s->textwindow) {
        hidewindow(s->textwindow);
        if (s->termwindow)
            selectwindow(s->termwindow);
        s->hidetextwindow = 1;
        return;
    }
    // A close already asked for and not yet finished is not asked for twice.
    if (s->closerequested)
        return;
    bool shift = mods & shiftKey, option = mods & optionKey;
    if (s->net.connecting && !s->connected) {
        // An answer of 0 means go ahead: the attempt is reset first, then the window is closed.
        if (queryabortconn(s) == 0) {
            core_connect.sendresetasked();
            queryclosewind(s);
        }
        return;
    }
    if (!s->connected) {
        queryclosewind(s);
        return;
    }
    // Option does nothing on a connected session; the earlier branches don't look at it.
    if (option)
        return;
    if (querycloseconn(s) == 0) {
        // Set before the request goes out, so another pick meanwhile stops at the test above.
        s->closerequested = 1;
        if (shift)
            core_connect.closecurrentasked();
        else
            core_connect.closeasked(s);
    }
}

void endprintjob(SessionRecord* s, uint16_t mods)
{
    s->menustate.stopretry = 0;
    // Shift only lifts the cancel flag so printing can go on; the spool and the open document are
    // left alone.
    if (mods & shiftKey) {
        s->term.printcancel = 0;
        return;
    }
    vtprintflush();
    s->term.printer.spool.clear();
    // With Option the spool is emptied but the print document stays open, and printcancel keeps
    // its value.
    if (!(mods & optionKey) && s->term.printer.pmdocopen) {
        PMSessionEndDocumentNoDialog(s);
        s->term.printcancel = 0;
    }
    setvtprintflush(s);
    showprintflag(s);
}

} // namespace

// Returns 0 when the window is closed or s was not valid, and -1 when the close is refused. All
// questions come before the first change, so a refusal leaves the session whole.
int32_t queryclosewind(SessionRecord* s)
{
    if (invalidconn(s))
        return 0;
    if (s == emdp)
        savecontext(s);
    getcontext(s);
    // A connected session is never torn down here; closecommand sends those through core_connect
    // instead.
    if (s->connected) {
        error(generalmessage(148));
        return -1;
    }
    // Tested left to right: a disabled Close item refuses before anything is asked, and a cancel
    // at the settings question skips the one about the text.
    if (itemisdisabled(1, 3) || queryconfchange(s) == -1 || querytextsave(s) == -1)
        return -1;
    // Window positions are saved only if the configuration can be reopened; failing that, the
    // close goes on without them.
    if (reopenconfig(s, 3, 0, 0) == 0) {
        saveonewindpos(s, 0);
        s->settings.openonce = 0;
        closeconfig(s, 0);
    }
    if (s->kind != kConnEditOnly && reopenconfig(s, 3, 1, 0) == 0) {
        saveonewindpos(s, 1);
        closeconfig(s, 1);
    }
    // The file is deleted after both configurations are closed and before releaseconn, since its
    // name and folder come from the session record.
    if (s->tempdocument) {
        FileSpec doc;
        doc.vref = s->docvref;
        doc.parid = s->docdirid;
        std::memcpy(doc.name, s->settings.docname, sizeof doc.name);
        deletefile(doc);
    }
    killsessionwinds(s);
    releaseconfig(s);
    releaseconn(s, 1);
    mdialogsupdate();
    return 0;
}

// Starts in the session's transfer folder but doesn't store the folder chosen: menufile's item 8
// does that itself, while menuedit's item 10 leaves it as it was.
bool choosetransferfile(SessionRecord* s, FileDialogReply* reply)
{
    reply->vref = s->transfervol;
    reply->parid = s->transferdir;
    return querygetfile(reply, -1, nullptr) >= 0 && reply->good;
}

bool confirmheldmacro(SessionRecord* s)
{
    if (invalidconn(s))
        return false;
    // A refusal leaves the hold in place, so the next attempt asks again; a yes clears it and
    // later connections of this session skip this question.
    if (s->menustate.connectmacroheld) {
        if (!askconnect(s, 254))
            return false;
        s->menustate.connectmacroheld = 0;
        return true;
    }
    // No flag is cleared here, so a local shell with a connect macro asks at every connection.
    if (s->kind == kConnShell && s->connectmacro)
        return askconnect(s, 249);
    return true;
}

int32_t openuserdocument(int16_t vol, int32_t dir, const uint8_t* name, int16_t connect)
{
    SessionRecord* was = emdp;
    // The pointer alone can't show that a new session was opened, as a record may be used again;
    // the serial number tells the two apart.
    uint32_t before = invalidconn(was) ? 0 : was->serialnumber;
    int32_t r = conf_app.documentasked(vol, dir, name, 0, 1, 0);
    if (r != 0)
        return r;
    SessionRecord* s = emdp;
    if (invalidconn(s) || (s == was && s->serialnumber == before) || s->kind == kConnEditOnly)
        return 0;
    // Set before the connect test, so a document opened without connecting still carries the hold
    // to a later connection.
    if (!trustedfolder(vol, dir))
        s->menustate.connectmacroheld = 1;
    if (!connect || !s->settings.openconnects)
        return 0;
    if (confirmheldmacro(s))
        core_connect.openasked(s);
    return 0;
}

void menunew(int16_t item)
{
    uint16_t mods = myEvent.modifiers;
    // Item 1 is turned into another item by the modifiers: Shift gives 2, Option 3, both together
    // 4, and neither leaves the plain SSH session.
    if (item == 1) {
        bool shift = mods & shiftKey, option = mods & optionKey;
        if (option) {
            // Option has done its work in choosing the item, so it is taken out of the shared
            // event before the session is made.
            myEvent.modifiers = uint16_t(mods & ~optionKey);
            item = shift ? 4 : 3;
        } else if (shift) {
            item = 2;
        }
    }
    int32_t r = 0;
    switch (item) {
    case 1:
        r = newconn(nullptr, nullptr, kConnSsh);
        break;
    case 2:
        r = newconn(nullptr, nullptr, kConnEditOnly);
        break;
    case 3:
        r = newconn("Shell", nullptr, kConnShell);
        break;
    case 4: {
        SessionRecord* s = emdp;
        if (invalidconn(s) || querynewconf(1) != 0)
            return;
        // The session's own document is closed while documentasked opens it a second time, and
        // reopened afterwards only if it was open before and the session is still valid.
        bool held = s->docresfile[0] != kClosedResFile;
        if (held)
            closeconfig(s, 0);
        uint8_t name[64];
        std::memcpy(name, s->settings.docname, sizeof name);
        int16_t vol = s->docvref;
        int32_t dir = s->docdirid;
        int32_t o = conf_app.documentasked(vol, dir, name, 0, 1, 1);
        if (held && !invalidconn(s))
            reopenconfig(s, 3, 0, 0);
        showgeneral(o);
        return;
    }
    default:
        return;
    }
    if (r < 0)
        error(generalmessage(104));
}

void menusession(int16_t item)
{
    // Holding Option opens the document without connecting.
    bool connect = !(myEvent.modifiers & optionKey);
    if (item == 1) {
        showgeneral(openuserdocument(setresvol, setresdir, setfile, int16_t(connect)));
        return;
    }
    if (!menu[23])
        return;
    Str255 name;
    getmenuitemtext(menu[23], item, name);
    if (!name[0])
        return;
    // The shared folder's items come first in the menu: with a globsessionmenuitemcount of 5, item
    // 5 is looked up there and item 6 in the user's folder.
    bool shared = item <= globsessionmenuitemcount;
    showgeneral(openuserdocument(shared ? globsessionvol : sessionvol, shared ? globsessiondir : sessiondir, name,
                                 int16_t(connect)));
}

// Items 1, 2 and 22 are handled before the session test because they must work with no session
// open; all others need a valid emdp.
void menufile(int16_t item)
{
    uint16_t mods = myEvent.modifiers;
    bool shift = mods & shiftKey, option = mods & optionKey;
    if (item == 1) {
        if (option)
            menunew(4);
        else if (newconn(nullptr, nullptr, shift ? kConnEditOnly : kConnSsh) < 0)
            error(generalmessage(104));
        return;
    }
    if (item == 2) {
        FileDialogReply reply;
        if (querygetfile(&reply, -1, nullptr) < 0 || !reply.good)
            return;
        showgeneral(openuserdocument(reply.vref, reply.parid, reply.name, int16_t(!option)));
        return;
    }
    if (item == 22) {
        // Option with Quit is ignored while a recording runs.
        if (tokenrecording && option)
            return;
        quitquor(int16_t(!option));
        // quitquor may return with the program still meant to go on, so the exit depends on
        // appclosing.
        if (appclosing)
            cu_exit(0);
        return;
    }
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return;
    bool tw = s->textwindowmode != 0;
    switch (item) {
    case 3:
        closecommand(s, mods);
        break;
    case 4:
        saveconfig(s, fourcc("3278"), shift ? 0 : 1);
        break;
    case 8: {
        FileDialogReply reply;
        if (!choosetransferfile(s, &reply))
            break;
        // The folder is remembered for the next choice, then only the file's name is typed,
        // skipping its length byte.
        s->transfervol = reply.vref;
        s->transferdir = reply.parid;
        typeaskeys(reply.name + 1, reply.name[0]);
        break;
    }
    case 10: {
        // Read before savetext runs, since the save may change it and afterasave needs the earlier
        // value.
        bool was = s->unsaved;
        afterasave(s, was, savetext('T', int16_t(tw)), mods);
        break;
    }
    case 11:
        savetext('B', int16_t(tw));
        break;
    case 12:
    case 13: {
        // Items 12 and 13 trade places by window. With a text window 12 saves with 'S' and 13 is
        // the plain 'A' save; on a terminal 13 saves with 'A' and goes through afterasave. The
        // other item saves the settings instead when Option is held.
        bool saveitem = tw ? item == 12 : item == 13;
        if (saveitem) {
            bool was = s->unsaved;
            afterasave(s, was, savetext(tw ? 'S' : 'A', int16_t(tw)), mods);
        } else if (option) {
            saveconfig(s, fourcc("3278"), 1);
        } else {
            savetext('A', 0);
        }
        break;
    }
    case 14:
        capturenew(s, mods);
        break;
    case 15:
        capturetoggle(s, mods);
        break;
    case 17:
        // The page format asked for; the page length follows whatever it became.
        DoPageSetupDialog();
        setprpagelen();
        break;
    case 18: {
        // An earlier cancel is cleared first so that it doesn't carry over to this print.
        s->term.printcancel = 0;
        s->menustate.stopretry = 0;
        uint8_t mode = 'P';
        // The text window takes precedence over a terminal selection: 'q' for it, then 'R' or 'r'
        // for a selection in 3270 mode or not, and 'P' when nothing is selected.
        if (tw)
            mode = 'q';
        else if (selnotempty(s))
            mode = s->ibm3270mode ? 'R' : 'r';
        QDprinttext(mode, int16_t(!shift), 1); // Shift prints without the dialog
        break;
    }
    case 19:
        // The mark is set here directly, so the menu is right without a full menucheck.
        s->settings.printall = s->settings.printall ? 0 : 1;
        if (menu[1])
            checkmenuitem(menu[1], 19, s->settings.printall != 0);
        setconfchanged(s, 1);
        setprintconfupdate();
        break;
    case 20:
        endprintjob(s, mods);
        break;
    default:
        break;
    }
}
