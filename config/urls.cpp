// URLs that open sessions and the default session at launch.
#include "config/urls.h"

#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "net/resolve.h"
#include "core/activate.h"
#include "core/clipboard.h"
#include "core/connect.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "core/session.h"
#include "platform/events.h"
#include "crypto/wipe.h"
#include "terminal/windowplace.h"
#include "terminal/line25.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

constexpr size_t kMaxUrl = 2048;
constexpr size_t kMaxUrlName = 24;

bool hostcharok(char c)
{
    return std::isalnum(uint8_t(c)) || c == '.' || c == '-' || c == '_';
}

// "scheme:" at the start of a text without "//": the scheme's length with its colon, else 0.
size_t schemeprefix(const std::string& t)
{
    if (t.empty() || !std::isalpha(uint8_t(t[0])))
        return 0;
    for (size_t i = 1; i < t.size(); i++) {
        char c = t[i];
        if (c == ':')
            return i + 1;
        if (!std::isalnum(uint8_t(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

} // namespace

bool gurlsplit(const char* text, size_t length, UrlRequest* out, const char** why)
{
    *why = badaddress && *badaddress ? badaddress : "The address of the host is not valid";
    std::string t(text ? text : "", std::min(length, kMaxUrl));
    t = t.substr(0, t.find('\0'));
    UrlRequest u;
    if (t.find("mailto:") != std::string::npos || t.find("file:") != std::string::npos)
        u.kind = kConnEditOnly;
    else if (t.find("ssh:") != std::string::npos)
        u.kind = kConnSsh;
    else
        u.kind = kConnTelnet;

    std::string rem;
    size_t sep = t.find("://");
    if (sep != std::string::npos)
        rem = t.substr(sep + 3);
    else if (u.kind != kConnEditOnly)
        rem = t.substr(schemeprefix(t)); // "ssh:host" names the host, not a host called "ssh"
    else
        rem = t;
    while (!rem.empty() && rem.back() == '/')
        rem.pop_back();

    std::string name = rem;
    if (u.kind == kConnEditOnly) {
        std::replace(name.begin(), name.end(), ':', '/');
    } else {
        size_t at = rem.rfind('@');
        size_t hoststart = at == std::string::npos ? 0 : at + 1;
        // The name: every ':' of the host part a '/'.  A ':' left of the host
        // starts a password after the user, which never becomes part of a name.
        std::string user = hoststart ? rem.substr(0, hoststart - 1) : "";
        user = user.substr(0, user.find(':'));
        name = rem.substr(hoststart);
        std::replace(name.begin(), name.end(), ':', '/');
        // A name too long for the user drops it rather than cut into the port.
        if (hoststart && user.size() + 1 + name.size() <= kMaxUrlName)
            name = user + "@" + name;
        u.user = user;
        // The host and port are the authority: what follows is a path.
        std::string auth = rem.substr(hoststart);
        auth = auth.substr(0, auth.find('/'));
        size_t colon = auth.find(':');
        u.host = auth.substr(0, colon);
        if (colon != std::string::npos)
            u.port = auth.substr(colon + 1);
        if (u.host.empty() || auth.size() > size_t(kMaxHostSpec) ||
            !std::all_of(u.host.begin(), u.host.end(), hostcharok))
            return false;
        if (colon != std::string::npos) {
            if (u.port.empty() || u.port.size() > 5 ||
                !std::all_of(u.port.begin(), u.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            long port = std::stol(u.port);
            if (port < 1 || port > 65535)
                return false;
        }
    }
    if (name.size() > kMaxUrlName)
        name.resize(kMaxUrlName);
    uint8_t pname[64];
    ctopstr(name.c_str(), pname, sizeof pname);
    if (!docleafok(pname)) {
        *why = configmessage(431, "The address names no session that can be opened");
        return false;
    }
    u.name = name;
    *out = u;
    return true;
}

void stripsecrets(SessionRecord* s)
{
    if (!s)
        return;
    SessionSettings& c = s->settings;
    smemclr(c.autologinpassword, sizeof c.autologinpassword);
    smemclr(c.macropassword, sizeof c.macropassword);
    smemclr(c.username, sizeof c.username);
    std::memset(c.keyfilepath, 0, sizeof c.keyfilepath);
    disposehandle(s->connectmacro);
    s->connectmacro = nullptr;
}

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

int32_t newstrippedconn(const char* name, const char* host, uint16_t kind)
{
    if (!makestrippedsession(kind))
        return -1;
    return newconntavel(name, host) == 0 ? 0 : -1;
}

int32_t gurlparse(Handle text)
{
    if (!text)
        return -1;
    UrlRequest u;
    const char* why = nullptr;
    hlock(text);
    bool ok = gurlsplit(reinterpret_cast<const char*>(hptr(text)), gethandlesize(text), &u, &why);
    hunlock(text);
    if (!ok) {
        configerror(why);
        return -1;
    }
    uint8_t pname[64];
    ctopstr(u.name.c_str(), pname, sizeof pname);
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
                  configmessage(430, u.kind == kConnSsh ? "Open an SSH session to %s, port %d?"
                                                        : "Open a telnet session to %s, port %d?"),
                  u.host.c_str(), port);
    if (queryok(prompt, nullptr) != 1)
        return 1;
    std::string host = u.port.empty() ? u.host : u.host + ":" + u.port;
    SessionRecord* s = makestrippedsession(u.kind);
    if (!s)
        return -1;
    // The user the address names logs in (a stored user is never used for it).
    std::snprintf(s->settings.username, sizeof s->settings.username, "%s", u.user.c_str());
    if (newconntavel(u.name.c_str(), host.c_str()) != 0)
        return -1;
    emdp->fromurl = 1;
    return 0;
}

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
    std::memcpy(s->settings.docname, setfile, std::min<size_t>(size_t(setfile[0]) + 1, sizeof s->settings.docname));
    s->unsaved = 0; // its document is the settings file

    const GlobalSettings& g = globalsettings;
    bool option = (myEvent.modifiers & optionKey) != 0;
    if (mfbackonly || (!g.opendefault && !g.showopendialog)) {
        releaseconn(s, 0);
    } else if (!g.showopendialog) {
        releaseconn(s, 0);
        opendocument(setresvol, setresdir, setfile, 0, 1, option ? 0 : 1);
    } else if (namewindow(1) != 0) {
        releaseconn(s, 0);
    } else {
        if (makewind(s) != 0) {
            closesettings();
            cu_exit(-1);
        }
        setwindowtitle(s, hptr(s->name));
        addwindmenu(s);
        if (s->settings.openconnects && !option)
            openconn(s);
        else
            pr25(0, nosessionstr());
        if (!s->hidetextwindow && (s->kind == kConnEditOnly || !hidetextwindowsall))
            conf_textwin.show(s);
    }
    closesettings();
    needscrap = 1;
}

// ---- received files ----

namespace {

// Received files opened by their application: archives only, never a
// program, a script or a desktop entry.
const char* const kArchiveSuffixes[] = {".zip", ".tar", ".gz", ".tgz", ".bz2", ".tbz", ".xz", ".txz", ".zst",
                                        ".7z", ".rar", ".lzh", ".z", ".sit", ".sitx", ".hqx", ".bin", ".cpt"};

std::string opener()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/xdg-open";
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

} // namespace

bool archivename(const std::string& leaf)
{
    std::string lower = leaf;
    for (char& c : lower)
        c = char(std::tolower(uint8_t(c)));
    for (const char* suffix : kArchiveSuffixes) {
        size_t n = std::strlen(suffix);
        if (lower.size() > n && lower.compare(lower.size() - n, n, suffix) == 0)
            return true;
    }
    return false;
}

OSErr UnStuff(int16_t, int32_t, const uint8_t* name)
{
    SessionRecord* s = emdp;
    if (!s || !docleafok(name))
        return bdNamErr;
    char cname[64];
    ptocstr(name, cname, sizeof cname);
    FileSpec spec;
    if (makefsspec(s->settings.downvref, s->settings.downdirid, cname, &spec) != noErr)
        return fnfErr;
    std::string path = pathfromfsspec(spec);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fnfErr;
    if ((st.st_mode & 0111) != 0 || !archivename(macnametoposix(name)))
        return permErr;
    std::string program = opener();
    if (program.empty())
        return fnfErr;
    // The opener runs on its own, without a shell, in a process of its own
    // that the system collects (a child that forks it and ends at once).
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = fork();
    if (child < 0)
        return ioErr;
    if (child == 0) {
        setsid();
        if (fork() == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
            }
            execve(argv[0], argv, environ);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? OSErr(noErr) : OSErr(ioErr);
}

int32_t appexists()
{
    return opener().empty() ? 0 : 1;
}
