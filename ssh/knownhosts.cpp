/*
 * Decides whether a server's key is known, new or changed, and records the ones the user accepts.
 * File text goes through knownhosts_addtext and keepline into knownhostslist, which
 * verify_host_key then scans with the current session's host name. When the user chooses to store
 * a key, addkeytohosts rewrites the file and passes the same line back through knownhosts_addtext,
 * so list and file stay alike. Storing and checking both take the name from knownhosts_hostname,
 * so a change to its form would stop older entries from matching.
 */
#include "ssh/knownhosts.h"

#include "config/settingsfile.h"
#include "core/mainloop.h"
#include "terminal/scrollback.h"
#include "net/resolve.h"
#include "core/session.h"
#include "net/socket.h"
#include "platform/files.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshmatch.h"
#include "ssh/sshsession.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::vector<KnownHostsLine> knownhostslist;
const char knownhosts1name[] = "known_hosts.Quorvel";
const char knownhosts2name[] = "known_hosts2.Quorvel";

namespace {

constexpr size_t kLineMax = 8192;
// 16 MiB, the limit handed to readwholefile for each file.
constexpr size_t kFileMax = size_t(16) << 20;

// Spaces, control characters and bytes from 0x7F up are not graphic, so keepline treats them as
// separators between tokens.
bool graphic(uint8_t c)
{
    return c > 0x20 && c < 0x7F;
}

bool alnum(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A line is kept when it has three tokens and starts with a letter, a digit,
// or the "[" of a host with its port.
void keepline(const std::string& line)
{
    // This drops blank lines and '#' comments, and also lines that open with a pattern such as "*"
    // or "!".
    if (line.empty() || !(alnum(uint8_t(line[0])) || line[0] == '['))
        return;
    KnownHostsLine tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && !graphic(uint8_t(line[i])))
            i++;
        size_t j = i;
        while (j < line.size() && graphic(uint8_t(line[j])))
            j++;
        if (j > i)
            tokens.emplace_back(line.substr(i, j - i));
        i = j;
    }
    // verify_host_key reads line[0] and line[1][0] without a check; it relies on this count and on
    // tokens never being empty.
    if (tokens.size() >= 3)
        knownhostslist.push_back(std::move(tokens));
}

const char* const header[] = {
    "#",
    "# The format of each known_hosts entry is:",
    "#",
    "#    <hostlist> <keybits> <e> <n> comments...",
    "#",
    "# The format of each known_hosts2 entry is:",
    "#",
    "#    <hostlist> <keytype> <keyblob> comments... ",
    "#",
    "# <hostlist> is a comma-separated list of host names.",
    "# Globbing (* and ?) and negation prefix (!) can be used within each host name.",
    "# Lines must start with an alphanumeric character or Quorvel will ignore them.",
    "#",
};

// Host texts that would read back as a pattern or split the line are never written.
bool writablehost(const std::string& host)
{
    if (host.empty())
        return false;
    for (char c : host)
        if (std::strchr(",*?!", c) || uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F)
            return false;
    return true;
}

// The settings folder's "Security" folder becomes the one keys are written to,
// made (private to the user) when it is missing.
void findsecurefolder()
{
    // Once securedir is set the search is not repeated, and without a settings folder there is
    // nowhere to look.
    if (securedir != 0 || setresdir == 0)
        return;
    FileSpec spec;
    makefsspec(setresvol, setresdir, securedirname, &spec);
    std::string path = pathfromfsspec(spec);
    CatalogInfo info;
    int32_t id = 0;
    if (getcataloginfo(spec, &info) == noErr) {
        if (!info.isfolder)
            return;
        id = folderidforpath(path);
    } else if (createfolder(spec, &id, kFilePrivate) != noErr) {
        return;
    }
    securevol = setresvol;
    securedir = id;
}

void loadfolder(const std::string& dir)
{
    // The error code keeps a missing or unreadable folder from throwing; it then adds no keys.
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec))
        return;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string leaf = entry.path().filename().string();
        // Only the start of the name counts, so known_hosts, known_hosts2 and their suffixed forms
        // are all loaded.
        if (leaf.rfind("known_hosts", 0) == 0 && entry.is_regular_file(ec))
            names.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives the list the same order on each run.
    std::sort(names.begin(), names.end());
    for (const auto& path : names)
        loadcertificatefile(path);
}

} // namespace

std::string securefolder()
{
    if (securedir == 0)
        return std::string();
    return pathforfolderid(securevol, securedir);
}

void knownhosts_addtext(const std::string& text)
{
    std::string line;
    bool overlong = false;
    // The loop runs one step past the text, where 0xFF stands for the end, so a last line without
    // a line break is still kept. With "\r\n" the "\n" closes an empty line, which keepline drops.
    for (size_t i = 0; i <= text.size(); i++) {
        uint8_t c = i < text.size() ? uint8_t(text[i]) : 0xFF;
        if (c == '\r' || c == '\n' || c == 0xFF) {
            if (!overlong)
                keepline(line);
            line.clear();
            overlong = false;
            if (c == 0xFF)
                break;
            continue;
        }
        // A line too long for the line buffer is skipped whole.
        if (line.size() >= kLineMax)
            overlong = true;
        else
            line.push_back(char(c));
    }
}

int32_t loadcertificatefile(const std::string& path)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return -1;
    if (memtest(size_t(size), "Not enough memory to load Security file") == 0)
        return -2;
    std::string text;
    if (readwholefile(path, &text, kFileMax) != noErr)
        return -1;
    knownhosts_addtext(text);
    return 0;
}

void buildcertificates()
{
    std::string app = applicationresourcepath();
    size_t slash = app.rfind('/');
    if (slash != std::string::npos)
        loadfolder(app.substr(0, slash) + "/" + securedirname);
    // Must come before securefolder, which returns an empty path until securedir is set.
    findsecurefolder();
    loadfolder(securefolder());
}

std::string knownhosts_hostname(SessionRecord* s)
{
    std::string text;
    if (s && s->hostspec && gethandlesize(s->hostspec) > 0) {
        const char* p = reinterpret_cast<const char*>(hptr(s->hostspec));
        // The length is bounded by the handle's size, so the text need not end in a zero byte.
        text.assign(p, strnlen(p, gethandlesize(s->hostspec)));
    }
    char host[256] = {0};
    int32_t port = 22, extra = 0;
    parse_hlasthost(text.c_str(), host, sizeof host, &port, &extra);
    std::string name = lower(host);
    // Host "Example.ORG" with port 2222 becomes "[example.org]:2222"; with port 22 it is plain
    // "example.org".
    if (port != 22 && port > 0)
        name = "[" + name + "]:" + std::to_string(port);
    return name;
}

std::string knownhosts_address(SessionRecord* s)
{
    if (!s || s->net.target.numeric == 0 || s->net.target.numeric == 0xFFFFFFFFu)
        return std::string();
    uint32_t a = ntohl(s->net.target.numeric);
    char dotted[32];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    std::string name = dotted;
    uint32_t port = s->net.target.port;
    if (port != 22 && port != 0)
        name = "[" + name + "]:" + std::to_string(port);
    return name;
}

int32_t verify_host_key(const char* keytype, const char* keytext)
{
    std::string host = knownhosts_hostname(emdp);
    if (knownhostslist.empty())
        return 1;
    // SSH-1 callers pass the decimal exponent as keytype, while SSH-2 type names start with a
    // letter, so the first character tells the protocols apart.
    bool ssh1 = keytype[0] >= '0' && keytype[0] <= '9';
    int32_t result = 1;
    for (const KnownHostsLine& line : knownhostslist) {
        if (match_hostname(host.c_str(), line[0].c_str(), line[0].size()) < 1)
            continue;
        bool ssh1line = line[1][0] >= '0' && line[1][0] <= '9';
        if (ssh1 != ssh1line)
            continue; // the other protocol's key for this host
        // An SSH-1 line is hosts, bits, exponent, modulus, so the key starts at token 2 and four
        // tokens are needed. An SSH-2 line is hosts, type, blob, so it starts at token 1.
        size_t at = ssh1 ? 2 : 1;
        if (line.size() < at + 2)
            continue;
        if (line[at] == keytype && line[at + 1] == keytext)
            return 0;
        // A differing key does not end the scan, because a later line for the same host may still
        // hold the right one.
        result = 2;
    }
    return result;
}

void addkeytohosts(const char* keytype, const char* keytext, int32_t bits, const char* fingerprint)
{
    SessionRecord* s = emdp;
    std::string host = knownhosts_hostname(s);
    std::string address = knownhosts_address(s);
    if (!writablehost(host)) {
        conn_alerted("Can't save the key: the host name holds blanks or one of , * ? !");
        return;
    }
    std::string hostlist;
    std::string bare = host[0] == '[' ? host.substr(1) : host;
    if ((bare[0] >= '0' && bare[0] <= '9') || address.empty() || address == host)
        hostlist = address.empty() ? host : address;
    else
        hostlist = host + "," + address;
    // Non-zero bits mean an SSH-1 key: the count and a blank go before the exponent, and the SSH-1
    // file is chosen below. For SSH-2 the field stays empty.
    char bitsfield[16] = "";
    if (bits)
        std::snprintf(bitsfield, sizeof bitsfield, "%d ", int(bits));
    std::string line = hostlist + " " + bitsfield + keytype + " " + keytext + " " + fingerprint + "\r";

    std::string folder = securefolder();
    std::string path = folder + "/" + (bits ? knownhosts1name : knownhosts2name);
    std::string bytes;
    OSErr err = folder.empty() ? OSErr(fnfErr) : readwholefile(path, &bytes, kFileMax);
    // A file that does not exist yet begins with the explanatory header; other read errors leave
    // the disk untouched.
    if (err == fnfErr && !folder.empty()) {
        bytes.clear();
        for (const char* h : header)
            bytes += std::string(h) + "\r";
        err = noErr;
    }
    if (err == noErr) {
        bytes += line;
        // The whole file is written again, old bytes first, readable and writable by its owner
        // only.
        err = writewholefile(path, bytes, 0600);
    }
    if (err != noErr) {
        std::string text = folder.empty()
            ? std::string("Can't save key: the settings folder has no '") + securedirname + "' folder"
            : "Can't save key in '" + path + "' file";
        conn_alerted(text.c_str());
        return;
    }
    // Reached only after the write succeeded; from here on verify_host_key finds the key without
    // reading the file again.
    knownhosts_addtext(line);
}

int32_t verify_ssh_host_key(const char* keytype, const char* keytext, int32_t bits, const char* fingerprint)
{
    int32_t known = verify_host_key(keytype, keytext);
    if (known == 0)
        return 0;
    // The prompt gets its own writable copy of the fingerprint, terminator included.
    std::vector<char> text(fingerprint, fingerprint + std::strlen(fingerprint) + 1);
    int32_t answer;
    {
        SshDialogScope busy;
        answer = ssh_prompts.hostkeyunknown(known == 1 ? 0 : 1, text.data());
    }
    if (answer == 2) {
        addkeytohosts(keytype, keytext, bits, fingerprint);
        return 0;
    }
    // Answer 1 accepts the key for this connection without storing it, so the next one asks again;
    // anything else refuses.
    return answer == 1 ? 0 : 1;
}
