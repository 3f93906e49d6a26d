// Splitting the URLs that open sessions, and opening received archives.
#include "config/urls.h"

#include "config/settingsfile.h"
#include "config/strings.h"
#include "net/resolve.h"
#include "core/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

extern char** environ;

namespace {

constexpr size_t kMaxUrl = 2048;
constexpr size_t kMaxUrlName = 24;
constexpr size_t kMaxUrlUser = 127; // the stored user's field, less its terminator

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
    u.ibm3270 = u.kind == kConnTelnet && t.size() >= 7 && strncasecmp(t.c_str(), "tn3270:", 7) == 0;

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
        // A host name never starts with '-' (no label may), and the user
        // goes to the host as it is written: printable, and whole in its field.
        if (u.host.empty() || u.host[0] == '-' || auth.size() > size_t(kMaxHostSpec) ||
            !std::all_of(u.host.begin(), u.host.end(), hostcharok))
            return false;
        if (u.user.size() > kMaxUrlUser ||
            !std::all_of(u.user.begin(), u.user.end(), [](char c) { return uint8_t(c) >= 0x20 && c != 0x7F; }))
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

// ---- received files ----

namespace {

// Received files opened by their application: archives only, never a
// program, a script or a desktop entry.
const char* const kArchiveSuffixes[] = {".zip", ".tar", ".gz",  ".tgz", ".bz2", ".tbz",  ".xz",  ".txz", ".zst",
                                        ".7z",  ".rar", ".lzh", ".z",   ".sit", ".sitx", ".hqx", ".bin", ".cpt"};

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
