// The IND$FILE transfer dialog of a 3270 session: the local folder and file,
// the host file, the direction, what happens to an existing file, text or
// binary.  Start arms the transfer and types the host command into the 3270
// screen; the host's IND$FILE program then drives it (transfer/indfile.cpp).
#include "transfer/transferdialogs.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "transfer/indfilecommand.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "terminal/activate.h"
#include "terminal/windowplace.h"
#include "transfer/binhex.h"
#include "transfer/filemap.h"
#include "transfer/names.h"
#include "transfer/indfile.h"
#include "transfer/macbinary.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int16_t kTemplate = 4022;
// SetRadioButton is given the first and last item of a group, so kPut to kGet, kReplace to
// kProtect and kTextCrLf to kCrLfOnly must each stay a run of consecutive numbers.
// kTransferSettings is also the upper limit pc3270setitem accepts.
constexpr int16_t kStart = 1, kClose = 2, kFolderButton = 4, kFolderPath = 5, kHostName = 7, kFileButton = 8,
                  kLocalName = 9, kPut = 10, kGet = 11, kReplace = 12, kAppend = 13, kProtect = 14, kTextCrLf = 15,
                  kBinary = 16, kAsciiOnly = 17, kCrLfOnly = 18, kIndFileSettings = 19, kTransferSettings = 20;

SessionRecord* shownsession = nullptr;

// A folder in the transfer state takes precedence; clearing it is how the other functions go back
// to the session's download folder.
std::string folderof(SessionRecord* s)
{
    const FtState& f = hostftof(s);
    return f.folder.empty() ? pathforfolderid(s->settings.downvref, s->settings.downdirid) : f.folder;
}

void updateproc(ModelessDialogRecord*)
{
    pc3270update();
}

void itemproc(int16_t item, ModelessDialogRecord*)
{
    pc3270setitem(item);
}

// With MacBinary or BinHex sending set up, a file (or, unless text goes as
// binary too, a file other than text) goes to the host as an encoded copy
// in the program's temporary folder, removed once it is no longer needed.
// True when `local` now names the copy.
bool encodecopy(SessionRecord* s, std::string& local, OSType type, int16_t* binary)
{
    const SessionSettings& st = s->settings;
    if ((!st.Binary && !st.BinHex) || (!st.BinaryTEXT && type == fourcc("TEXT")))
        return false;
    const int32_t dir = folderidforpath(folderof(s));
    uint8_t name[256];
    ctopstr(local.c_str(), name, sizeof name);
    int16_t tvol = 0;
    int32_t tdir = 0;
    uint8_t tname[256];
    // The converters read the wanted name from tname and leave the copy's name there, so it starts
    // as the source's name while `name` keeps naming the source.
    std::memcpy(tname, name, size_t(name[0]) + 1);
    const bool macbinary = st.Binary != 0;
    if (macbinary ? Convert2Bin(kMainVolume, dir, name, &tvol, &tdir, tname) != noErr
                  : Convert2BinHex(kMainVolume, dir, name, &tvol, &tdir, tname) != 0)
        return false; // the partial copy is gone already
    // The state changes once the copy exists. After a failed conversion the folder, `local` and
    // *binary are as they were, and the caller goes on with the file itself.
    FtState& f = hostftof(s);
    f.folder = pathforfolderid(tvol, tdir);
    local.assign(reinterpret_cast<const char*>(tname + 1), tname[0]);
    f.removeonclose = 1;
    *binary = macbinary ? 1 : 0;
    return true;
}

// An encoded copy the dialog made is deleted when another file is chosen;
// the local folder is the download folder again.
void dropcopy(SessionRecord* s)
{
    FtState& f = hostftof(s);
    // The flag marks a copy the dialog made, and it guards the user's own files: without it
    // nothing is unlinked. Call this before changing the folder or the local name, since together
    // they give the copy's path.
    if (!f.removeonclose)
        return;
    if (!f.folder.empty() && !f.localname.empty())
        unlink((f.folder + "/" + f.localname).c_str());
    f.removeonclose = 0;
    f.folder.clear();
}

// Derives the empty name from the other (after Tab or a chosen file), shows
// both and sets the type from the file's kind.
void derive(WindowPtr d, SessionRecord* s, int16_t field)
{
    // pc3270filemap works out a name only when exactly one of the two is empty, so clearing
    // `field` chooses the direction. With kHostName and a local name set, the host name is
    // rebuilt; if both end up empty, the type stays as it is.
    FtState& f = hostftof(s);
    (field == kHostName ? f.hostname : f.localname).clear();
    int16_t binary = 0;
    if (pc3270filemap(f.localname, f.hostname, &binary)) {
        s->settings.ascii_flag = binary ? 0 : 1;
        s->settings.cr_flag = binary ? 0 : 1;
        pctypebutset(d);
    }
    setitemstring(d, kLocalName, f.localname);
    setitemstring(d, kHostName, f.hostname);
    setitemstring(d, kFolderPath, folderof(s));
    selectdialogitemtext(d, field, 0, 1000);
}

// Text selected on the session's screen (a data set name, say) becomes the
// host file name, and the selection goes.
void takeselection(WindowPtr d, SessionRecord* s)
{
    std::string name;
    if (!takeselectedname(s, &name))
        return;
    FtState& f = hostftof(s);
    f.hostname = name;
    setitemstring(d, kHostName, f.hostname);
}

} // namespace

void pcgetbutset(WindowPtr d)
{
    if (invalidconn(keydp))
        return;
    const uint16_t direction = hostftof(keydp).direction;
    SetRadioButton(d, kPut, kGet, direction ? kGet : kPut);
    uint8_t title[8];
    ctopstr(direction ? "Get" : "Put", title, sizeof title);
    if (ControlHandle c = getdialogitemcontrol(d, kStart))
        setcontroltitle(c, title);
}

void pcwritebutset(WindowPtr d)
{
    if (invalidconn(keydp))
        return;
    const SessionSettings& st = keydp->settings;
    // append_flag is looked at first because choosing Append sets allow_overwrite as well; with
    // both at 1 the Append button is on, not Replace.
    SetRadioButton(d, kReplace, kProtect, st.append_flag ? kAppend : st.allow_overwrite ? kReplace : kProtect);
}

void pctypebutset(WindowPtr d)
{
    if (invalidconn(keydp))
        return;
    const SessionSettings& st = keydp->settings;
    // Two flags give four buttons: ascii 1 and cr 1 is kTextCrLf, 1 and 0 kAsciiOnly, 0 and 1
    // kCrLfOnly, 0 and 0 kBinary.
    const int16_t on = st.ascii_flag ? (st.cr_flag ? kTextCrLf : kAsciiOnly) : (st.cr_flag ? kCrLfOnly : kBinary);
    SetRadioButton(d, kTextCrLf, kCrLfOnly, on);
}

int16_t pc3270filemap(std::string& local, std::string& host, int16_t* binary)
{
    *binary = 0;
    // One name must be empty and the other set; otherwise, or without a valid session, 0 comes
    // back with both names unchanged and *binary 0.
    if (local.empty() == host.empty() || invalidconn(keydp))
        return 0;
    SessionRecord* s = keydp;
    const SessionSettings& st = s->settings;
    hostftof(s).removeonclose = 0;
    if (local.empty()) {
        local = indfilelocalname(host);
        // The kind is worked out only for a host name with a blank in it; for others *binary stays
        // 0, which the callers turn into both text flags on.
        if (host.find(' ') != std::string::npos)
            *binary = indfilebinary(local, st.ICsuffixtype) ? 1 : 0;
        return 1;
    }
    *binary = indfilebinary(local, st.ICsuffixtype) ? 1 : 0;
    // Kept apart from `local` because the extension from the map belongs in the host's name, while
    // the file on disk keeps its own.
    std::string named = local; // the name the host's name comes from
    uint8_t name[256];
    ctopstr(local.c_str(), name, sizeof name);
    const int32_t dir = folderidforpath(folderof(s));
    OSType creator = 0, type = 0;
    uint32_t created = 0, modified = 0, backup = 0;
    // A file that cannot be looked up still gets a host name, from the typed name and the kind
    // indfilebinary gave; it is then neither mapped by type nor encoded.
    if (InfoFile(kMainVolume, dir, name, &creator, &type, &created, &modified, &backup) == 0) {
        uint8_t suffixed[256], rsrc = 0, bin = uint8_t(*binary);
        std::memcpy(suffixed, name, size_t(name[0]) + 1);
        ICFileSuffix(suffixed, st.ICtypesuffix, creator, type, &rsrc, &bin);
        *binary = bin;
        // A copy replaces both answers: `local` is now its name, such as one ending in ".bin", and
        // *binary is 1 for MacBinary and 0 for BinHex. Otherwise the mapped name is used.
        if (!encodecopy(s, local, type, binary))
            named.assign(reinterpret_cast<const char*>(suffixed + 1), suffixed[0]);
        else
            named = local;
    }
    uint8_t text[256];
    std::string suffix;
    if (getstrres(text, 129, 1) && text[0])
        suffix.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    host = indfilehostname(named, *binary != 0, suffix);
    return 1;
}

void pc3270dialog(int16_t receive)
{
    if (invalidconn(keydp))
        return;
    SessionRecord* s = keydp;
    FtState& f = hostftof(s);
    const bool get = receive != 0 || (currentmodifiers() & shiftKey) != 0;
    // An open dialog only changes direction and comes forward; its name fields are not filled
    // again here, which is why pc3270putfile calls pc3270update afterwards.
    if (pc3270dial) {
        f.direction = get ? 1 : 0;
        pcgetbutset(pc3270dial);
        wm_selectwindow(pc3270dial);
        return;
    }
    WindowPtr front = frontwindow();
    pc3270dial = myGetNewDialog(kTemplate, nullptr, kInFront);
    if (!pc3270dial)
        return;
    if (!mdialogadd(&pc3270dial, updateproc, itemproc, pc3270dispose)) {
        disposedialog(pc3270dial);
        pc3270dial = nullptr;
        return;
    }
    emwdeactivate(0);
    centerdialog(pc3270dial, front, 0);
    setdialogdefaultitem(pc3270dial, kStart);
    setdialogitemlimit(pc3270dial, kLocalName, 127);
    setdialogitemlimit(pc3270dial, kHostName, 255);
    shownsession = nullptr;
    f.direction = get ? 1 : 0;
    pc3270update();
    takeselection(pc3270dial, s);
    // The name of the transfer's source is selected: the host file for a get, the local file for a
    // put.
    selectdialogitemtext(pc3270dial, get ? kHostName : kLocalName, 0, 1000);
    showwindow(pc3270dial);
    wm_selectwindow(pc3270dial);
    // A put with no file named yet begins with choosing it.
    if (!get && f.localname.empty()) {
        drawdialog(pc3270dial);
        pc3270setitem(kFileButton);
    }
}

void pc3270putfile(const std::string& folder, const std::string& name)
{
    if (invalidconn(keydp))
        return;
    SessionRecord* s = keydp;
    // Must come before the new names go in, as it finds the old copy by the ones still there.
    dropcopy(s);
    FtState& f = hostftof(s);
    f.folder = folder;
    f.localname = name;
    f.hostname.clear();
    int16_t binary = 0;
    if (pc3270filemap(f.localname, f.hostname, &binary)) {
        s->settings.ascii_flag = binary ? 0 : 1;
        s->settings.cr_flag = binary ? 0 : 1;
    }
    pc3270dialog(0);
    if (pc3270dial)
        pc3270update();
}

void pc3270update()
{
    WindowPtr d = pc3270dial;
    if (!d || invalidconn(keydp))
        return;
    SessionRecord* s = keydp;
    getcontext(s);
    const FtState& f = hostftof(s);
    char wt[256] = "";
    if (s->termwindow)
        getwtitle(s->termwindow, wt, sizeof wt);
    char title[300];
    std::snprintf(title, sizeof title, "%s%c %s", "IND$FILE", '\xC9', wt);
    setwtitle(d, title);
    // Start is enabled only in 3270 mode with the transfer idle, so the button cannot arm a second
    // one while one runs.
    activateitem(d, kStart, s->ibm3270mode && f.state == kFtIdle);
    setitemstring(d, kFolderPath, folderof(s));
    setitemstring(d, kLocalName, f.localname);
    setitemstring(d, kHostName, f.hostname);
    pcgetbutset(d);
    pcwritebutset(d);
    pctypebutset(d);
    if (s != shownsession) {
        activateitem(d, kClose, true);
        shownsession = s;
    }
}

void pc3270setitem(int16_t item)
{
    WindowPtr d = pc3270dial;
    if (!d)
        return;
    const bool tabbed = pc3270tabbed != 0;
    // Taken and cleared at once, so that a return below cannot leave the Tab to be applied to a
    // later item.
    pc3270tabbed = 0;
    if (mdhelpclick(d, item, 82))
        return;
    if (invalidconn(keydp) || item < 1 || item > kTransferSettings)
        return;
    SessionRecord* s = keydp;
    getcontext(s);
    FtState& f = hostftof(s);
    SessionSettings& st = s->settings;
    switch (item) {
    case kStart: {
        f.localname = getitemstring(d, kLocalName, 127);
        f.hostname = getitemstring(d, kHostName, 255);
        const bool noenter = (currentmodifiers() & shiftKey) != 0;
        // A refusal comes back as its message, null meaning the transfer is armed; the dialog
        // stays open after a refusal so the entries can be changed.
        if (const char* refused = indfilestart(s, noenter)) {
            error(refused);
            return;
        }
        WindowPtr term = s->termwindow;
        // This ends in pc3270dispose, which destroys the window, so d is not used after it and the
        // terminal window is fetched before.
        mdialogdispose(mdialogfind(d));
        if (!invalidconn(s) && term)
            wm_selectwindow(term);
        return;
    }
    case kClose:
        mdialogdispose(mdialogfind(d));
        return;
    case kFolderButton:
    case kFolderPath:
        // The session's download folder, kept in its document.
        if (!choosedownloadfolder(s))
            return;
        f.folder.clear();
        setitemstring(d, kFolderPath, folderof(s));
        return;
    case kHostName:
        // Tab with a local name present rebuilds the host name; other edits are just stored. Tab
        // with no local name does neither.
        if (tabbed && !f.localname.empty())
            derive(d, s, kHostName);
        else if (!tabbed)
            f.hostname = getitemstring(d, kHostName, 255);
        return;
    case kFileButton: {
        // Dropping a copy also clears its temporary folder from the state, so the file chooser
        // opens in the download folder.
        dropcopy(s);
        FileDialogReply reply;
        reply.parid = folderidforpath(folderof(s));
        if (f.direction) {
            uint8_t name[64];
            ctopstr(f.localname.c_str(), name, sizeof name);
            queryputfile(reinterpret_cast<const uint8_t*>("\x0dSave the file"), name, &reply, 0);
        } else {
            querygetfile(&reply, -1, nullptr);
        }
        if (!reply.good)
            return;
        const std::string folder = pathforfolderid(reply.vref, reply.parid);
        if (!folder.empty())
            f.folder = folder;
        f.localname = macnametoposix(reply.name);
        setitemstring(d, kFolderPath, folderof(s));
        setitemstring(d, kLocalName, f.localname);
        if (f.localname.empty()) {
            selectdialogitemtext(d, kLocalName, 0, 1000);
            return;
        }
        derive(d, s, kHostName);
        return;
    }
    case kLocalName:
        if (tabbed && !f.hostname.empty()) {
            dropcopy(s);
            derive(d, s, kLocalName);
        } else if (!tabbed) {
            dropcopy(s);
            f.localname = getitemstring(d, kLocalName, 127);
        }
        return;
    case kPut:
    case kGet:
        f.direction = item == kGet ? 1 : 0;
        pcgetbutset(d);
        activateitem(d, kClose, true);
        return;
    case kReplace:
    case kAppend:
    case kProtect:
        // kAppend sets both flags, kReplace only allow_overwrite, and kProtect clears both.
        st.append_flag = item == kAppend;
        st.allow_overwrite = item != kProtect;
        pcwritebutset(d);
        activateitem(d, kClose, true);
        return;
    case kTextCrLf:
    case kBinary:
    case kAsciiOnly:
    case kCrLfOnly:
        st.ascii_flag = item == kTextCrLf || item == kAsciiOnly;
        st.cr_flag = item == kTextCrLf || item == kCrLfOnly;
        pctypebutset(d);
        activateitem(d, kClose, true);
        return;
    case kIndFileSettings:
        setindfileconf();
        return;
    case kTransferSettings:
        setzconf();
        return;
    default:
        return;
    }
}

void pc3270dispose(ModelessDialogRecord* r)
{
    // The window pointer is fetched before mdialogclear handles the record, with pc3270dial used
    // when the record gives none. Clearing pc3270dial lets the next pc3270dialog build a new
    // window.
    WindowPtr d = r && r->dialog ? *r->dialog : pc3270dial;
    mdialogclear(r);
    if (d)
        disposedialog(d);
    pc3270dial = nullptr;
    shownsession = nullptr;
}
