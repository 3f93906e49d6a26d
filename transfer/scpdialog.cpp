// The SCP transfer dialog: the local folder and name, the remote folder and
// path, the direction, what happens to an existing local file, text or
// binary, and whole folders; Start types the remote command into the key
// session and queues the transfer.
#include "transfer/transferdialogs.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "terminal/activate.h"
#include "terminal/windowplace.h"
#include "transfer/names.h"
#include "transfer/scp.h"
#include "transfer/transfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Runs the single modeless SCP dialog over the transfer request of whichever session is key.
// scpdialog builds the window or brings the open one forward, and scpupdate fills it from the
// request. Item hits reach scpsetitem, which writes choices straight into that request, so closing
// the dialog undoes nothing. Start reads the fields again, settles the local path and hands over
// to sendscpcommand. scpdial is null whenever no dialog exists, and scpdispose must reset it
// before another can be built.
WindowPtr scpdial = nullptr;

namespace {

constexpr int16_t kTemplate = 4026;
// Each radio group needs consecutive numbers, because SetRadioButton is given only its first and
// last item: 13-14, 15-17 and 18-20. kTransferSettings must stay the highest, since scpsetitem
// drops anything above it.
constexpr int16_t kStart = 1, kClose = 2, kFolderButton = 4, kFolderPath = 5, kFileButton = 6, kLocalName = 7,
                  kRemoteFolder = 9, kRemotePath = 11, kRecursive = 12, kSend = 13, kReceive = 14, kReplace = 15,
                  kAppend = 16, kProtect = 17, kAutomatic = 18, kBinary = 19, kText = 20, kScpSettings = 21,
                  kTransferSettings = 22;

// The session last shown, only compared and not followed. Null makes the next scpupdate treat the
// key session as new.
SessionRecord* shownsession = nullptr;

// Null when there is no valid key session; the button setters then leave the dialog as it is.
ScpRequest* keyrequest()
{
    return invalidconn(keydp) ? nullptr : scprequest(keydp);
}

// A path typed into the local name is taken as picking it is: its folder
// becomes the local folder and its last part the name.  A name alone stays
// in the local folder.  False, with the reason, when its folder is not one.
bool takelocalpath(ScpRequest* r, const std::string& typed, std::string* why)
{
    const size_t slash = typed.rfind('/');
    if (slash == std::string::npos) {
        r->localname = typed;
        return true;
    }
    std::string folder = typed.substr(0, slash);
    // With "~/a/b.txt" the last slash is at 3, so two characters from position 1 give "/a",
    // appended to HOME. "~/b.txt" adds nothing and yields HOME itself.
    if (typed[0] == '~' && (typed.size() == 1 || typed[1] == '/')) {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + typed.substr(1, slash > 0 ? slash - 1 : 0);
    } else if (typed[0] != '/') {
        // Other relative paths start at the present local folder: "sub/b.txt" under "/data" gives
        // "/data/sub".
        folder = r->localfolder + "/" + folder;
    }
    // "/b.txt" has its only slash at 0, which leaves an empty folder that means the root.
    if (folder.empty())
        folder = "/";
    // stat follows symbolic links, so a link to a folder is accepted. The request is untouched
    // until this check passes.
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "The folder \"" + folder + "\" of the local file does not exist";
        return false;
    }
    r->localfolder = folder;
    // A path ending in a slash leaves the name empty: "/tmp/" becomes folder "/tmp" and name "".
    r->localname = typed.substr(slash + 1);
    return true;
}

void updateproc(ModelessDialogRecord*)
{
    scpupdate();
}

void itemproc(int16_t item, ModelessDialogRecord*)
{
    scpsetitem(item);
}

} // namespace

void scpwritebutset(WindowPtr d)
{
    ScpRequest* r = keyrequest();
    if (!r)
        return;
    // append is tested first because appending sets replace as well: (1, 1) must light Append, (0,
    // 1) Replace and (0, 0) Protect.
    SetRadioButton(d, kReplace, kProtect, r->append ? kAppend : r->replace ? kReplace : kProtect);
}

void scptypebutset(WindowPtr d)
{
    ScpRequest* r = keyrequest();
    if (!r)
        return;
    // automatic outranks ascii, so the text flag counts only when automatic is off.
    SetRadioButton(d, kAutomatic, kText, r->automatic ? kAutomatic : r->ascii ? kText : kBinary);
}

void scpgetbutset(WindowPtr d)
{
    ScpRequest* r = keyrequest();
    if (!r)
        return;
    SetRadioButton(d, kSend, kReceive, r->direction ? kReceive : kSend);
    uint8_t title[8];
    ctopstr(r->direction ? "Get" : "Put", title, sizeof title);
    if (ControlHandle c = getdialogitemcontrol(d, kStart))
        setcontroltitle(c, title);
    // What happens to an existing file matters only when receiving. For a send the three buttons
    // are dimmed and show Replace, but the request keeps its own choice, which reappears on
    // switching back to Receive.
    for (int16_t i = kReplace; i <= kProtect; i++)
        activateitem(d, i, r->direction != 0);
    if (r->direction)
        scpwritebutset(d);
    else
        SetRadioButton(d, kReplace, kProtect, kReplace);
}

int32_t scpdialog()
{
    return scpdialog((currentmodifiers() & shiftKey) != 0 ? 1 : 0);
}

int32_t scpdialog(int16_t direction)
{
    if (invalidconn(keydp))
        return -1;
    ScpRequest* r = scprequest(keydp);
    bool receive = direction != 0;
    // A second call builds nothing: it turns the open dialog to the asked direction and brings it
    // forward.
    if (scpdial) {
        r->direction = receive ? 1 : 0;
        scpgetbutset(scpdial);
        wm_selectwindow(scpdial);
        return 0;
    }
    // Taken before the dialog is created in front, since centerdialog needs the window that was
    // there before.
    WindowPtr front = frontwindow();
    scpdial = myGetNewDialog(kTemplate, nullptr, kInFront);
    if (!scpdial)
        return -1;
    // The address of scpdial is registered, not its value; scpdispose reads the window back
    // through the record.
    if (!mdialogadd(&scpdial, updateproc, itemproc, scpdispose)) {
        disposedialog(scpdial);
        scpdial = nullptr;
        return -1;
    }
    emwdeactivate(0);
    centerdialog(scpdial, front, 0);
    setdialogdefaultitem(scpdial, kStart);
    setdialogitemlimit(scpdial, kLocalName, 127);
    setdialogitemlimit(scpdial, kRemoteFolder, 255);
    setdialogitemlimit(scpdial, kRemotePath, 255);
    shownsession = nullptr;
    r->direction = receive ? 1 : 0;
    // A path selected on the session's screen (from a listing, say) becomes
    // the remote path, and the selection goes.
    std::string picked;
    if (takeselectedname(keydp, &picked))
        r->remotepath = picked;
    // The fields are filled before the selection is made, as filling replaces their text. The end
    // of 1000 lies past the longest limit, 255, so the whole field is selected.
    scpupdate();
    selectdialogitemtext(scpdial, receive ? kRemotePath : kLocalName, 0, 1000);
    showwindow(scpdial);
    wm_selectwindow(scpdial);
    return 0;
}

void scpupdate()
{
    WindowPtr d = scpdial;
    if (!d || invalidconn(keydp))
        return;
    SessionRecord* s = keydp;
    getcontext(s);
    ScpRequest* r = scprequest(s);
    char wt[256] = "";
    if (WindowPtr w = s->kind == kConnEditOnly ? s->textwindow : s->termwindow)
        getwtitle(w, wt, sizeof wt);
    char title[300];
    // At most 255 bytes of window title plus five in front and the terminator make 261, within the
    // 300.
    std::snprintf(title, sizeof title, "%s%c %s", "SCP", '\xC9', wt);
    setwtitle(d, title);
    activateitem(d, kStart, Transfer == 0);
    setitemstring(d, kFolderPath, r->localfolder);
    setitemstring(d, kLocalName, r->localname);
    setitemstring(d, kRemoteFolder, r->remotefolder);
    setitemstring(d, kRemotePath, r->remotepath);
    SetCheck(d, kRecursive, int16_t(r->recursive != 0));
    scpgetbutset(d);
    scptypebutset(d);
    if (s != shownsession) {
        activateitem(d, kStart, Transfer == 0);
        activateitem(d, kClose, true);
        shownsession = s;
    }
}

namespace {

// Start: the typed names taken, the remote command typed into the session;
// the dialog goes and the terminal comes forward once it is on its way.
void scpstart(WindowPtr d, SessionRecord* s, ScpRequest* r)
{
    // Checked again although scpupdate dims Start, because a transfer may have begun since the
    // last update.
    if (Transfer != 0)
        return;
    // Stored before the local path is checked, so a refused local name does not lose the remote
    // fields.
    r->remotefolder = getitemstring(d, kRemoteFolder, 255);
    r->remotepath = getitemstring(d, kRemotePath, 255);
    std::string why;
    if (!takelocalpath(r, getitemstring(d, kLocalName, 127), &why)) {
        // The dialog stays with what was typed, to be mended.
        error(why.c_str());
        return;
    }
    setitemstring(d, kFolderPath, r->localfolder);
    setitemstring(d, kLocalName, r->localname);
    WindowPtr term = s->termwindow;
    // On failure the dialog stays open, already showing the folder and name as they were split.
    if (sendscpcommand() != 0)
        return;
    // Disposed only if it is still the dialog Start was pressed in. The session is likewise tested
    // again before its terminal window is selected.
    if (scpdial == d)
        mdialogdispose(mdialogfind(d));
    if (!invalidconn(s) && term)
        wm_selectwindow(term);
}

// The local folder, chosen and kept in the session's document.
void scpchoosefolder(WindowPtr d, ScpRequest* r)
{
    // The chooser starts from the request's present folder; any result but 1 changes nothing.
    int16_t vol = kMainVolume;
    int32_t dir = folderidforpath(r->localfolder);
    if (SelectDirectory(&vol, &dir) != 1)
        return;
    std::string path = pathforfolderid(vol, dir);
    if (path.empty())
        return;
    r->localfolder = path;
    setitemstring(d, kFolderPath, path);
    uint8_t p[256];
    ctopstr(path.c_str(), p, sizeof p);
    // A failed save is only reported: the new folder still holds in the request.
    if (savestrres(p, 128, 1) != 0)
        error(configmessage(428, "Could not save the folder in the session's document"));
}

// The local file: one to save into when receiving, one to send otherwise.
void scpchoosefile(WindowPtr d, ScpRequest* r)
{
    FileDialogReply reply;
    reply.parid = folderidforpath(r->localfolder);
    if (r->direction) {
        uint8_t name[64];
        ctopstr(r->localname.c_str(), name, sizeof name);
        // A Pascal string: \x0d is the length, 13, of "Save the file" and must change with the
        // text.
        queryputfile(reinterpret_cast<const uint8_t*>("\x0dSave the file"), name, &reply, 0);
    } else {
        querygetfile(&reply, -1, nullptr);
    }
    if (!reply.good)
        return;
    std::string folder = pathforfolderid(reply.vref, reply.parid);
    if (!folder.empty())
        r->localfolder = folder;
    r->localname = macnametoposix(reply.name);
    setitemstring(d, kFolderPath, r->localfolder);
    setitemstring(d, kLocalName, r->localname);
    selectdialogitemtext(d, kLocalName, 0, 1000);
}

} // namespace

void scpsetitem(int16_t item)
{
    WindowPtr d = scpdial;
    if (!d)
        return;
    // Comes before the session check, so help is answered even without a valid key session.
    if (mdhelpclick(d, item, 82))
        return;
    if (invalidconn(keydp) || item > kTransferSettings)
        return;
    SessionRecord* s = keydp;
    getcontext(s);
    ScpRequest* r = scprequest(s);
    switch (item) {
    case kStart:
        // Start and Close may dispose of the window, so d must not be used after either.
        scpstart(d, s, r);
        return;
    case kClose:
        mdialogdispose(mdialogfind(d));
        return;
    case kFolderButton:
    case kFolderPath:
        scpchoosefolder(d, r);
        return;
    case kFileButton:
        scpchoosefile(d, r);
        return;
    case kLocalName:
        // Kept as typed, slashes included; it is split into folder and name only at Start.
        r->localname = getitemstring(d, kLocalName, 127);
        return;
    case kRemotePath:
        r->remotepath = getitemstring(d, kRemotePath, 255);
        return;
    case kRemoteFolder:
        r->remotefolder = getitemstring(d, kRemoteFolder, 255);
        return;
    case kRecursive:
        r->recursive = r->recursive ? 0 : 1;
        SetCheck(d, kRecursive, int16_t(r->recursive));
        return;
    case kSend:
    case kReceive:
        r->direction = item == kReceive ? 1 : 0;
        scpgetbutset(d);
        activateitem(d, kClose, true);
        return;
    case kReplace:
    case kAppend:
    case kProtect:
        // Gives append and replace as (0, 1) for Replace, (1, 1) for Append and (0, 0) for
        // Protect, the pairs scpwritebutset reads back.
        r->append = item == kAppend;
        r->replace = item != kProtect;
        scpwritebutset(d);
        activateitem(d, kClose, true);
        return;
    case kAutomatic:
    case kBinary:
    case kText:
        // Automatic also clears ascii, so at most one of the two flags is set; Binary is both
        // clear.
        r->automatic = item == kAutomatic;
        r->ascii = item == kText;
        scptypebutset(d);
        activateitem(d, kClose, true);
        return;
    case kScpSettings:
        setscpconf();
        return;
    case kTransferSettings:
        setzconf();
        return;
    default:
        return;
    }
}

void scpdispose(ModelessDialogRecord* r)
{
    // The window is fetched before mdialogclear handles the record, with scpdial as the fallback
    // when there is no record.
    WindowPtr d = r && r->dialog ? *r->dialog : scpdial;
    mdialogclear(r);
    if (d)
        disposedialog(d);
    scpdial = nullptr;
    shownsession = nullptr;
}
