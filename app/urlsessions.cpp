// URLs that open sessions, the sessions of files the user did not make, and
// the default session at launch.
#include "app/sessions.h"
#include "app/documents.h"

#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "config/urls.h"
#include "terminal/activate.h"
#include "terminal/clipboard.h"
#include "app/connection.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "crypto/wipe.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/events.h"
#include "platform/memory.h"
#include "platform/urls.h"
#include "terminal/line25.h"
#include "terminal/windowplace.h"
#include "textwin/textwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// The index of the IBM-3278 terminal type in a session's list of types.
constexpr int16_t kUrlIbm3278Type = 1;

// The match is exact and case-sensitive, so a scheme spelled "SSH" would count as foreign here;
// openurl sends whatever this refuses through its allowed-scheme check and a prompt instead.
bool insession(const std::string& scheme)
{
    return scheme == "telnet" || scheme == "ssh" || scheme == "tn3270";
}
} // namespace

// Empties the fields in place, so the session stays usable with its other settings. It has to run
// after getconfig, which would otherwise fill them again from the stored defaults.
void stripsecrets(SessionRecord* s)
{
    if (!s)
        return;
    SessionSettings& c = s->settings;
    smemclr(c.autologinpassword, sizeof c.autologinpassword);
    smemclr(c.macropassword, sizeof c.macropassword);
    smemclr(c.username, sizeof c.username);
    std::memset(c.keyfilepath, 0, sizeof c.keyfilepath);
    // The session owns this handle; the pointer is cleared after disposal so that nothing later
    // reaches the freed macro.
    disposehandle(s->connectmacro);
    s->connectmacro = nullptr;
}

// Leaves the new session current in emdp, which callers rely on when they open it next. It returns
// null only when makeconn fails; kConnNone becomes telnet, and other kinds are kept as given.
SessionRecord* makestrippedsession(uint16_t kind)
{
    if (makeconn() != 0)
        return nullptr;
    SessionRecord* s = emdp;
    emwdeactivate(0);
    opensettings();
    getconfig(0);
    stripsecrets(s);
    s->kind = kind == kConnNone ? uint16_t(kConnTelnet) : kind;
    return s;
}

// sess_opentavel is given no session, so it depends on makestrippedsession having just made the
// new one current.
int32_t newstrippedconn(const char* name, const char* host, uint16_t kind)
{
    if (!makestrippedsession(kind))
        return -1;
    return sess_opentavel(name, host) == 0 ? 0 : -1;
}

// Returns 0 when a session was opened, 1 when the user declined the prompt and -1 on failure. The
// handle stays the caller's to dispose of.
int32_t gurlparse(Handle text)
{
    if (!text)
        return -1;
    UrlRequest u;
    const char* why = nullptr;
    // The raw pointer into the handle is used only between lock and unlock; what follows works
    // from the split parts in u.
    hlock(text);
    bool ok = gurlsplit(reinterpret_cast<const char*>(hptr(text)), gethandlesize(text), &u, &why);
    hunlock(text);
    if (!ok) {
        configerror(why);
        return -1;
    }
    uint8_t pname[64];
    ctopstr(u.name.c_str(), pname, sizeof pname);
    // A saved session of this name wins over the address in the URL, and opens without the prompt
    // below.
    if (sessiondir && opendocument(sessionvol, sessiondir, pname, u.kind == kConnEditOnly, 1, 1) == 0) {
        if (emdp)
            emdp->fromurl = 1;
        return 0;
    }
    if (u.kind == kConnEditOnly) {
        if (newconn(u.name.c_str(), nullptr, kConnEditOnly) != 0)
            return -1;
        emdp->fromurl = 1;
        return 0;
    }
    // No saved session of that name: the user confirms where the connection goes.
    int32_t port = u.port.empty() ? (u.kind == kConnSsh ? 22 : 23) : int32_t(std::stol(u.port));
    char prompt[256];
    formatmessage(prompt, sizeof prompt,
                  configmessage(430,
                                u.kind == kConnSsh ? "Open an SSH session to %s, port %d?"
                                                   : "Open a telnet session to %s, port %d?"),
                  u.host.c_str(), port);
    if (queryok(prompt, nullptr) != 1)
        return 1;
    // A port is appended only when the URL gave one: host "alpha" with port "2323" becomes
    // "alpha:2323", while without one it stays "alpha", though the prompt still showed 22 or 23.
    std::string host = u.port.empty() ? u.host : u.host + ":" + u.port;
    SessionRecord* s = makestrippedsession(u.kind);
    if (!s)
        return -1;
    // The user the address names logs in (a stored user is never used for it).
    std::snprintf(s->settings.username, sizeof s->settings.username, "%s", u.user.c_str());
    if (u.ibm3270) {
        // A 3270 host hears only the 3270 terminal type, and no window size:
        // the screen is the model's.
        SessionSettings& c = s->settings;
        // Bars the whole list first, then lifts the bar from index 1, leaving that as the one type
        // on offer.
        std::memset(c.termtypesbarred, 1, sizeof c.termtypesbarred);
        c.termtypesbarred[kUrlIbm3278Type] = 0;
        c.termtype = c.savedtermtype = kUrlIbm3278Type;
        c.offernaws = 0;
        c.ibm_keymode = 1;
    }
    if (sess_opentavel(u.name.c_str(), host.c_str()) != 0)
        return -1;
    emdp->fromurl = 1;
    return 0;
}

// Session schemes go to gurlparse, whose result is passed on, so a declined session gives 1. Other
// schemes need both the allowed list and the user's consent before launchurl, and declining there
// gives 0.
int32_t openurl(const std::string& url)
{
    const std::string scheme = urlscheme(url);
    SessionRecord* s = emdp;
    if (insession(scheme)) {
        // The extra byte carries the string's terminating NUL into the handle.
        Handle h = newhandlefrom(url.c_str(), url.size() + 1);
        int32_t r = h ? gurlparse(h) : -1;
        disposehandle(h);
        return r;
    }
    if (!urlschemeallowed(scheme)) {
        prerr25(generalmessage(439));
        return -1;
    }
    std::string prompt = "Open " + url + "?";
    if (queryok(prompt.c_str(), s ? s->termwindow : nullptr) != 1)
        return 0;
    if (launchurl(url) != 0) {
        prerr25(generalmessage(439));
        return -1;
    }
    return 0;
}

// Makes a session from the settings file first, then lets the preferences decide whether to keep
// it, replace it by opening that file as a document, or drop it.
void opennodoc()
{
    if (opensettings() != 0)
        return;
    if (makeconn() != 0) {
        closesettings();
        needscrap = 1;
        return;
    }
    SessionRecord* s = emdp;
    // Points the session at the open settings file just long enough for getconfig to read from it;
    // the slot is marked closed again below, before closesettings runs.
    s->docresfile[0] = uint16_t(setresfid);
    s->docvref = setresvol;
    s->docdirid = setresdir;
    s->transfervol = appvolhome;
    s->transferdir = appdirhome;
    getconfig(0);
    char name[64];
    ptocstr(setfile, name, sizeof name);
    sethhostname(name, &s->name, 1);
    setappfilename();
    disposehandle(s->hostspec);
    s->hostspec = newhandlefrom(name, std::strlen(name) + 1);
    s->docresfile[0] = kClosedResFile;
    // setfile is a Pascal string, so its length byte plus one is the size to copy: a 7-character
    // name takes 8 bytes, capped at the field's size.
    std::memcpy(s->settings.docname, setfile, std::min<size_t>(size_t(setfile[0]) + 1, sizeof s->settings.docname));
    s->unsaved = 0; // its document is the settings file

    const GlobalSettings& g = globalsettings;
    // Holding Option at launch keeps the default session from connecting in the dialog path, and
    // changes the last argument to opendocument in the other.
    bool option = (myEvent.modifiers & optionKey) != 0;
    if (mfbackonly || (!g.opendefault && !g.showopendialog)) {
        releaseconn(s, 0);
    } else if (!g.showopendialog) {
        releaseconn(s, 0);
        opendocument(setresvol, setresdir, setfile, 0, 1, option ? 0 : 1);
    } else if (namewindow(1) != 0) {
        releaseconn(s, 0);
    } else {
        if (sess_makewindows(s) != 0) {
            closesettings();
            cu_exit(-1);
        }
        setwindowtitle(s, hptr(s->name));
        addwindmenu(s);
        if (s->settings.openconnects && !option)
            openconn(s);
        else
            pr25(0, nosessionstr());
        // An edit-only session shows its text window even when hidetextwindowsall is set; its own
        // hidetextwindow still hides it.
        if (!s->hidetextwindow && (s->kind == kConnEditOnly || !hidetextwindowsall))
            showtextwindow(s);
    }
    closesettings();
    needscrap = 1;
}
