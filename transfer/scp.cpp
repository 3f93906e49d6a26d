// The SCP command line and the send and receive engines: see scp.h.
//
// Everything the peer sends is checked before it is used: one answer per
// record, names of one component inside the target folder, bounded lines,
// 64-bit sizes, modes without set-id bits.  Files are opened beside a folder
// descriptor and never through a link.
#include "transfer/scp.h"
#include "config/settingsfile.h"
#include "core/sessionsettings.h"
#include "platform/files.h"
#include "terminal/eventlog.h"
#include "transfer/binhex.h"
#include "transfer/filemap.h"
#include "transfer/hostfile.h"
#include "transfer/macbinary.h"
#include "transfer/names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kLineBytes = 2048;
constexpr size_t kPiece = 4096;
constexpr int kMaxDepth = 64;
constexpr size_t kLeadBytes = 4096;         // of a receive's start kept for its error
constexpr size_t kShellTextBytes = 1 << 20; // the shell may say before the first record

// ---- The command line ----

// A piece of the remote path: the user's text is escaped, the program's own is not.
struct PathPart {
    std::string text;
    bool user;
};

bool haswildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// For the inner shell (sh -c): a backslash before every character that is
// not a plain word character or a wildcard.
std::string innerescape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        bool plain = std::isalnum(c) || std::strchr("_./,:+@%=-*?[]", c) || c >= 0x80;
        if (!plain)
            out += '\\';
        out += char(c);
    }
    return out;
}

// For the outer shell, inside the template's single quotes: a quote closes,
// writes an escaped quote and opens again.
std::string outerescape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

std::string shortened(const std::string& s, size_t n)
{
    return s.size() > n ? s.substr(0, n) : s;
}

// Fills a template's four "%s" in turn; "%%" is a percent sign, anything else is refused.
int32_t filltemplate(const char* templ, const std::string (&args)[4], std::string* out, std::string* error)
{
    int used = 0;
    out->clear();
    for (const char* p = templ; *p; p++) {
        if (*p != '%') {
            *out += *p;
            continue;
        }
        if (p[1] == '%') {
            *out += '%';
            p++;
        } else if (p[1] == 's' && used < 4) {
            *out += args[used++];
            p++;
        } else {
            *error = "The SCP command template may hold only four %s";
            return -1;
        }
    }
    if (used != 4) {
        *error = "The SCP command template must hold four %s";
        return -1;
    }
    return 0;
}

} // namespace

int32_t scpmakecommand(const ScpRequest& r, const char* templ, ScpCommand* out)
{
    *out = ScpCommand{};
    const bool sending = r.direction == 0;
    std::string L = shortened(r.localname, 127), F = shortened(r.remotefolder, kScpNameBytes),
                P = shortened(r.remotepath, kScpNameBytes);
    for (const std::string* t : {&L, &F, &P})
        for (unsigned char c : *t)
            if (c < 0x20 || c == 0x7F) {
                out->error = "A name or folder holds a control character or a line end; it cannot be typed";
                return -1;
            }
    bool foldermark = false;
    std::vector<PathPart> parts;
    auto user = [&](const std::string& s) {
        if (!s.empty())
            parts.push_back({s, true});
    };
    auto own = [&](const char* s) { parts.push_back({s, false}); };
    if (L.empty()) {
        if (P.empty() && F.empty()) {
            if (sending) {
                own(".");
                foldermark = true;
            } else {
                own(r.recursive ? "`pwd`" : "*");
            }
        } else if (P.empty()) {
            user(F);
            if (sending)
                foldermark = true;
            else if (!r.recursive)
                own("/*");
        } else {
            user(F);
            user(P);
        }
    } else if (P.empty()) {
        user(F);
        if (sending && haswildcard(L)) {
            own(".");
            foldermark = true;
        } else {
            user(remotename(L)); // the local name as the host names it
        }
    } else {
        user(F);
        user(P);
    }

    std::string path, shown;
    for (const auto& p : parts) {
        path += p.user ? outerescape(innerescape(p.text)) : p.text;
        shown += p.text;
    }
    if (shown.size() > kScpNameBytes) {
        out->error = "The remote path is longer than 255 characters";
        return -1;
    }
    // What a receive accepts at its top level: the last component of the path
    // asked for; the program's own "*" and "`pwd`" accept any one name.
    if (!sending) {
        size_t slash = shown.rfind('/');
        std::string last = slash == std::string::npos ? shown : shown.substr(slash + 1);
        out->accept = last == "`pwd`" || last.empty() ? "" : last;
    }
    const std::string args[4] = {foldermark || r.recursive ? "-d " : "", r.recursive ? "-r " : "",
                                 sending ? "-t " : "-f ", path};
    if (filltemplate(templ, args, &out->text, &out->error) != 0)
        return -1;
    if (out->text.size() >= kScpCommandBytes) {
        out->error = "The SCP command is longer than 1023 characters";
        out->text.clear();
        return -1;
    }
    out->path = shown;
    return 0;
}

// ---- The byte channel ----

namespace {

// A name as it may be shown on a screen: control bytes become '?'.
std::string printable(const std::string& s)
{
    std::string out = s.substr(0, 300);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

void showonterminal(ScpEngine* e, const std::string& text)
{
    if (e->ch.show)
        e->ch.show(e->ch.ctx, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string vformat(const char* fmt, va_list ap)
{
    char buf[kLineBytes];
    vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

// Ends the transfer with a message on the screen.
void bump(ScpEngine* e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void bump(ScpEngine* e, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    if (!e->ended) {
        e->ended = true;
        e->fatal = text;
        showonterminal(e, "Fatal:" + text + "\r\n");
    }
}

int32_t sendtext(ScpEngine* e, const std::string& s);

// A record that breaks the protocol: the transfer ends, and the peer, which
// is still there to read it, is told so that it ends too.
void protoerr(ScpEngine* e, const char* text)
{
    if (e->ended)
        return;
    bump(e, "%s", text);
    e->ended = false;
    sendtext(e, std::string("\x02") + text + "\n");
    e->ended = true;
}

void tell_user(ScpEngine* e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tell_user(ScpEngine* e, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    showonterminal(e, text + "\r\n");
}

int32_t scpsendbytes(ScpEngine* e, const void* p, size_t n)
{
    if (e->ended)
        return -1;
    if (e->ch.send(e->ch.ctx, static_cast<const uint8_t*>(p), n) != 0) {
        bump(e, "Cancelled");
        return -1;
    }
    return 0;
}

int32_t sendtext(ScpEngine* e, const std::string& s)
{
    return scpsendbytes(e, s.data(), s.size());
}

int32_t sendzero(ScpEngine* e)
{
    return scpsendbytes(e, "", 1);
}

// Reports an error to the peer (its one answer to a record) and on the screen.
void run_err(ScpEngine* e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void run_err(ScpEngine* e, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    std::string wire = "\x01" + text + "\n";
    sendtext(e, wire);
    showonterminal(e, printable(text) + "\r\n");
    e->report += printable(text) + "\n";
}

// Fills the read buffer, waiting at most ms: 1, 0 when the time ran out, -1 cancelled or ended.
int32_t fillinput(ScpEngine* e, int32_t ms)
{
    if (e->ended)
        return -1;
    if (e->inpos < e->in.size())
        return 1;
    e->in.resize(65536);
    e->inpos = 0;
    int32_t n = e->ch.recv(e->ch.ctx, e->in.data(), int32_t(e->in.size()), ms);
    e->in.resize(n > 0 ? size_t(n) : 0);
    return n > 0 ? 1 : n;
}

// One byte: 0..255, -2 when ms ran out, -1 cancelled or ended.
int32_t readbyte(ScpEngine* e, int32_t ms)
{
    int32_t r = fillinput(e, ms);
    if (r <= 0)
        return r == 0 ? -2 : -1;
    uint8_t c = e->in[e->inpos++];
    if (e->tracing && e->lead.size() < kLeadBytes)
        e->lead += char(c);
    return c;
}

// The next byte without taking it, as readbyte.
int32_t peekbyte(ScpEngine* e, int32_t ms)
{
    int32_t r = fillinput(e, ms);
    if (r <= 0)
        return r == 0 ? -2 : -1;
    return e->in[e->inpos];
}

// A byte within the read limit; a failure ends the transfer ("Cancelled").
int32_t needbyte(ScpEngine* e)
{
    int32_t c = readbyte(e, e->readlimit);
    if (c < 0)
        bump(e, "Cancelled");
    return c;
}

// The rest of a line after its first byte, without the line feed: 0, or -1 (ended).
int32_t readline(ScpEngine* e, std::string* line)
{
    line->clear();
    for (;;) {
        int32_t c = needbyte(e);
        if (c < 0)
            return -1;
        if (c == '\n')
            return 0;
        if (line->size() + 2 >= kLineBytes) {
            protoerr(e, "Protocol error: Line too long");
            return -1;
        }
        *line += char(c);
    }
}

// Before the remote program speaks, a shell may send a terminal's noise: a
// control sequence (bash switches bracketed paste off as it runs a line, a
// prompt sets the window title), a carriage return, a bell.  With its first
// byte `c` read: 1 when it was noise, read whole and shown; 0 when it is not
// (nothing more read); -1 when an escape began no sequence (what was read is
// shown); -2 when the rest of a sequence did not come.
int32_t terminalnoise(ScpEngine* e, int32_t c)
{
    constexpr size_t kNoiseBytes = 512;
    std::string seq(1, char(c));
    auto done = [&](int32_t result) {
        showonterminal(e, seq);
        return result;
    };
    auto next = [&] {
        int32_t d = readbyte(e, e->readlimit);
        if (d >= 0)
            seq += char(d);
        return d;
    };
    if (c == '\r' || c == '\a')
        return done(1);
    if (c != 0x1B)
        return 0;
    int32_t d = next();
    if (d == '[') {
        // Parameters and intermediates, then a final byte.
        do
            d = next();
        while (d >= 0x20 && d <= 0x3F && seq.size() < kNoiseBytes);
        return d < 0 ? done(-2) : done(d >= 0x40 && d <= 0x7E ? 1 : -1);
    }
    if (d == ']') {
        // An operating system command, up to a bell or ESC backslash.
        for (int32_t prev = d;; prev = d) {
            d = next();
            if (d < 0)
                return done(-2);
            if (d == '\a' || (prev == 0x1B && d == '\\'))
                return done(1);
            if (seq.size() >= kNoiseBytes)
                return done(-1);
        }
    }
    while (d >= 0x20 && d <= 0x2F && seq.size() < kNoiseBytes)
        d = next();
    return d < 0 ? done(-2) : done(d >= 0x30 && d <= 0x7E ? 1 : -1);
}

} // namespace

int32_t scpresponse(ScpEngine* e)
{
    int32_t c = needbyte(e);
    if (c < 0)
        return -1;
    if (c == 0)
        return 0;
    std::string text;
    if (c != 1 && c != 2)
        text += char(c);
    std::string rest;
    if (readline(e, &rest) != 0)
        return -1;
    text += rest;
    if (c == 1) {
        tell_user(e, "%s", printable(text).c_str());
        e->report += printable(text) + "\n";
        return 1;
    }
    bump(e, "%s", printable(text).c_str());
    return -1;
}

// ---- Sending ----

namespace {

struct Entry {
    std::string name;
    struct stat st;
};

// A folder's entries in name order, AppleDouble sidecars left out; symbolic
// links are followed for files, never for folders.
std::vector<Entry> listfolder(int dirfd)
{
    std::vector<Entry> out;
    int fd = dup(dirfd);
    if (fd < 0)
        return out;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return out;
    }
    rewinddir(d);
    while (dirent* de = readdir(d)) {
        std::string n = de->d_name;
        if (n == "." || n == ".." || n.compare(0, 2, "._") == 0)
            continue;
        Entry e{n, {}};
        struct stat l;
        if (fstatat(dirfd, n.c_str(), &l, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(l.st_mode)) {
            if (fstatat(dirfd, n.c_str(), &e.st, 0) != 0 || !S_ISREG(e.st.st_mode))
                continue;
        } else {
            e.st = l;
        }
        out.push_back(e);
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

bool fourdigitmode(const std::string& s)
{
    return s.size() == 4 && s.find_first_not_of("01234567") == std::string::npos;
}

bool namecansend(ScpEngine* e, const std::string& name)
{
    for (unsigned char c : name)
        if (c == '\n' || c == '\r') {
            tell_user(e, "%s: The name holds a line end; not sent", printable(name).c_str());
            return false;
        }
    return true;
}

// A time record and its answer: 0 go on, 1 skip the entry, -1 end.
int32_t sendtimes(ScpEngine* e, const struct stat& st)
{
    char rec[96];
    snprintf(rec, sizeof rec, "T%lld 0 %lld 0\n", static_cast<long long>(st.st_mtim.tv_sec),
             static_cast<long long>(st.st_atim.tv_sec));
    if (sendtext(e, rec) != 0)
        return -1;
    return scpresponse(e);
}

// What goes out for one file: its name in the host's form and the bytes
// read, which are the file itself, its MacBinary or BinHex copy, or its text
// converted for the host.  A copy is made in the private folder and deleted
// once the file has gone.
struct Outgoing {
    std::string remote;
    int fd = -1;
    std::string copy;
    Outgoing() = default;
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;
    ~Outgoing()
    {
        if (fd >= 0)
            close(fd);
        if (!copy.empty())
            unlink(copy.c_str());
    }
    // The file read from now on is `path`, a copy of the program's own.
    bool readcopy(const std::string& path)
    {
        int to = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (to < 0) {
            unlink(path.c_str());
            return false;
        }
        if (fd >= 0)
            close(fd);
        if (!copy.empty())
            unlink(copy.c_str());
        fd = to;
        copy = path;
        return true;
    }
};

// Local text lines end in LF (or CR LF, or CR): each becomes the one CR the
// conversion takes, and it writes the line end a Unix host expects.  0, or
// the errno of a failed read or write.
int converttext(const ScpEngine* e, int from, FILE* to)
{
    const SessionSettings& c = *e->settings;
    std::vector<uint8_t> in(kPiece), text(kPiece), out(ftoutroom(kPiece) + 8 * kPiece);
    uint16_t column = 0;
    bool lastcr = false;
    size_t held = 0; // converted bytes the last call left
    for (;;) {
        ssize_t k = read(from, in.data(), kPiece);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0)
            return errno;
        for (ssize_t i = 0; i < k; i++) {
            uint8_t b = in[size_t(i)];
            bool skip = b == '\n' && lastcr;
            lastcr = b == '\r';
            if (!skip)
                text[held++] = b == '\n' ? uint8_t('\r') : b;
            if (held == text.size())
                text.resize(text.size() * 2);
        }
        const int final = k == 0;
        size_t room = out.size();
        size_t left = ftprepasciibuf(text.data(), held, final, out.data(), &room, nullptr, c.autoupwrap, &column,
                                     c.autowrapwidth, 0, 1, c.autoentab, c.autoentabwidth);
        if (room > 0 && fwrite(out.data(), 1, room, to) != room)
            return errno ? errno : EIO;
        left = std::min(left, held);
        std::memmove(text.data(), text.data() + (held - left), left);
        if (final && left == held && left > 0)
            return EIO; // the conversion takes nothing more
        held = left;
        if (final && held == 0)
            break;
    }
    return fflush(to) == 0 ? 0 : errno;
}

// Names the file for the host and, by the settings, encodes it or converts
// its text.  0 to send it, 1 to go on with the next file (said already).
int32_t prepare(ScpEngine* e, const std::string& path, const std::string& leaf, Outgoing* out)
{
    out->remote = remotename(leaf);
    uint8_t binary = e->ascii ? 0 : 1;
    if (!e->settings)
        return 0;
    const SessionSettings& c = *e->settings;
    FileSpec spec;
    spec.vref = kMainVolume;
    spec.parid = folderidforpath(path);
    posixnametomac(leaf, spec.name);
    const bool macname = macnametoposix(spec.name) == leaf;
    CatalogInfo cat;
    cat.finder.type = typeforsuffix(leaf);
    cat.finder.creator = fourcc("????");
    if (macname)
        getcataloginfo(spec, &cat);
    uint8_t rsrc = 0, mapped = 1;
    out->remote = sendername(leaf, c.ICtypesuffix, cat.finder.creator, cat.finder.type, &rsrc, &mapped);
    if (e->automatic)
        binary = mapped;
    const SendEncoding how = macname && spec.parid != 0 ? sendencoding(c, cat.finder.type, rsrc != 0) : kSendPlain;
    if (how != kSendPlain) {
        uint8_t tname[64];
        posixnametomac(out->remote, tname);
        int16_t tvol = 0;
        int32_t tdir = 0;
        const bool done = how == kSendMacBinary
            ? Convert2Bin(kMainVolume, spec.parid, spec.name, &tvol, &tdir, tname) == noErr
            : Convert2BinHex(kMainVolume, spec.parid, spec.name, &tvol, &tdir, tname) == 0;
        FileSpec encoded;
        encoded.vref = tvol;
        encoded.parid = tdir;
        std::memcpy(encoded.name, tname, size_t(tname[0]) + 1);
        // A copy that could not be made is not sent: the file goes as it is.
        if (done && out->readcopy(pathfromfsspec(encoded))) {
            out->remote = remotename(macnametoposix(tname));
            return 0; // an encoding goes as it is
        }
        if (tdir != 0 && tname[0])
            deletefile(encoded);
    }
    if (binary)
        return 0;
    FileSpec temp;
    FILE* t = encodetemporary(&temp);
    if (!t) {
        run_err(e, "%s: Can't open temp file", printable(leaf).c_str());
        return 1;
    }
    const std::string temppath = pathfromfsspec(temp);
    int err = converttext(e, out->fd, t);
    if (fclose(t) != 0 && err == 0)
        err = errno ? errno : EIO;
    if (err != 0) {
        unlink(temppath.c_str());
        run_err(e, "%s: Conversion write error %s", printable(leaf).c_str(), std::strerror(err));
        return 1;
    }
    if (!out->readcopy(temppath)) {
        run_err(e, "%s: Can't open temp file", printable(leaf).c_str());
        return 1;
    }
    return 0;
}

// Sends one file: 0 go on, -1 end.
int32_t sendfile(ScpEngine* e, int dirfd, const std::string& path, const Entry& ent)
{
    if (!namecansend(e, ent.name))
        return 0;
    Outgoing out;
    out.fd = openat(dirfd, ent.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st { };
    if (out.fd < 0 || fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        tell_user(e, "%s: Can't open file", printable(ent.name).c_str());
        return 0;
    }
    if (prepare(e, path, ent.name, &out) != 0)
        return e->ended ? -1 : 0;
    struct stat sent { };
    if (fstat(out.fd, &sent) != 0) {
        run_err(e, "%s: Can't get length", printable(ent.name).c_str());
        return e->ended ? -1 : 0;
    }
    int32_t r = sendtimes(e, st);
    if (r != 0)
        return r < 0 ? -1 : 0;
    std::string mode;
    if (e->customfilemode)
        mode = fourdigitmode(e->filemode) ? e->filemode : "0600";
    else {
        char m[8];
        snprintf(m, sizeof m, "%04o", unsigned(st.st_mode & 0777));
        mode = m;
    }
    uint64_t size = uint64_t(sent.st_size);
    char head[64];
    snprintf(head, sizeof head, "C%s %llu ", mode.c_str(), static_cast<unsigned long long>(size));
    if (sendtext(e, head + out.remote + "\n") != 0)
        return -1;
    r = scpresponse(e);
    if (r != 0)
        return r < 0 ? -1 : 0;
    if (e->ch.progress)
        e->ch.progress(e->ch.ctx, ent.name.c_str(), size, 0);
    std::vector<uint8_t> buf(kPiece);
    uint64_t left = size;
    while (left > 0) {
        size_t want = size_t(std::min<uint64_t>(kPiece, left));
        ssize_t n = read(out.fd, buf.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bump(e, "%s: Read error %s", printable(ent.name).c_str(), n < 0 ? std::strerror(errno) : "file shrank");
            return -1;
        }
        if (scpsendbytes(e, buf.data(), size_t(n)) != 0)
            return -1;
        left -= uint64_t(n);
        e->bytes += uint64_t(n);
        if (e->ch.progress)
            e->ch.progress(e->ch.ctx, ent.name.c_str(), size, size - left);
        if (e->ch.cancelled && e->ch.cancelled(e->ch.ctx)) {
            bump(e, "Cancelled");
            return -1;
        }
    }
    if (sendzero(e) != 0)
        return -1;
    e->files++;
    tell_user(e, "%10llu  %s/%s", static_cast<unsigned long long>(size), printable(path).c_str(),
              printable(ent.name).c_str());
    return scpresponse(e) < 0 ? -1 : 0;
}

} // namespace

int32_t scpsource(ScpEngine* e, int dirfd, const std::string& path, const std::string& pattern, int depth)
{
    std::vector<Entry> entries = listfolder(dirfd);
    auto wanted = [&](const std::string& name) {
        return pattern.empty() || fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
    };
    // A name asked for that matches nothing to send is said, not passed over
    // as if it had gone.
    bool matched = false;
    for (const auto& ent : entries) {
        if (!wanted(ent.name))
            continue;
        if (S_ISDIR(ent.st.st_mode) && !e->recursive && depth == 0 && !pattern.empty()) {
            matched = true;
            run_err(e, "%s: not a regular file", printable(ent.name).c_str());
            continue;
        }
        if (S_ISDIR(ent.st.st_mode) || !S_ISREG(ent.st.st_mode))
            continue;
        matched = true;
        if (sendfile(e, dirfd, path, ent) != 0)
            return -1;
    }
    if (depth == 0 && !pattern.empty() && !matched &&
        !(e->recursive && std::any_of(entries.begin(), entries.end(), [&](const Entry& ent) {
              return S_ISDIR(ent.st.st_mode) && wanted(ent.name);
          })))
        run_err(e, "%s: No such file or directory", printable(pattern).c_str());
    if (!e->recursive)
        return 0;
    for (const auto& ent : entries) {
        if (!S_ISDIR(ent.st.st_mode) || !wanted(ent.name) || !namecansend(e, ent.name))
            continue;
        if (depth + 1 >= kMaxDepth) {
            tell_user(e, "%s: Folders nested too deeply; not sent", printable(ent.name).c_str());
            continue;
        }
        int sub = openat(dirfd, ent.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            tell_user(e, "%s: No such directory", printable(ent.name).c_str());
            continue;
        }
        int32_t r = sendtimes(e, ent.st);
        if (r != 0) {
            close(sub);
            if (r < 0)
                return -1;
            continue;
        }
        std::string mode;
        if (e->customdirmode)
            mode = fourdigitmode(e->dirmode) ? e->dirmode : "0700";
        else {
            char m[8];
            snprintf(m, sizeof m, "%04o", unsigned(ent.st.st_mode & 0777));
            mode = m;
        }
        if (sendtext(e, "D" + mode + " 0 " + ent.name + "\n") != 0) {
            close(sub);
            return -1;
        }
        r = scpresponse(e);
        if (r != 0) {
            close(sub);
            if (r < 0)
                return -1;
            continue;
        }
        r = scpsource(e, sub, path + "/" + ent.name, "", depth + 1);
        close(sub);
        if (r != 0)
            return -1;
        if (sendtext(e, "E\n") != 0 || scpresponse(e) < 0)
            return -1;
    }
    return 0;
}

// ---- Receiving ----

namespace {

// Parses an unsigned decimal or octal number that must fill [p, end).
bool parsenumber(const std::string& s, int base, uint64_t* out)
{
    if (s.empty() || s.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = c - '0';
        if (d < 0 || d >= base)
            return false;
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base))
            return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    *out = v;
    return true;
}

std::vector<std::string> splitblank(const std::string& s, size_t parts)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() + 1 < parts) {
        size_t sp = s.find(' ', at);
        if (sp == std::string::npos)
            break;
        out.push_back(s.substr(at, sp - at));
        at = sp + 1;
    }
    out.push_back(s.substr(at));
    return out;
}

void applytimes(ScpEngine* e, int fd)
{
    if (!e->havetimes)
        return;
    timespec ts[2] = {{time_t(e->atime), 0}, {time_t(e->mtime), 0}};
    futimens(fd, ts);
}

// A file's data stopped coming (a cancel, a time-out, the connection gone):
// what came is not the file, so a partial copy is not left behind under its
// name (an appended one keeps what it held and what arrived), and the peer,
// when it is still there, is told the file was not written.
void stopfile(ScpEngine* e, HostFile* f)
{
    bump(e, "Cancelled");
    ftclosefile(f);
    if (!f->append)
        unlinkat(f->dir, f->name.c_str(), 0);
    e->ended = false;
    run_err(e, "%s: Write error", f->name.c_str());
    e->ended = true;
}

// The user cancelled a file that is still coming.  The host's scp sends it
// to its end whatever it is told, and what it sends would otherwise reach
// the terminal: the rest of the data and the host's status byte after it
// are read and dropped, and the host is then told to stop (a fatal answer
// also ends a transfer of several files).  Without a way to do that, the
// file is stopped as when its data stops coming.
void cancelfile(ScpEngine* e, HostFile* f, uint64_t left)
{
    uint64_t rest = left + 1;
    uint64_t held = std::min<uint64_t>(rest, e->in.size() - e->inpos);
    e->inpos += size_t(held);
    rest -= held;
    static const char answer[] = "\x02"
                                 "Cancelled\n";
    if (!e->ch.finish ||
        e->ch.finish(e->ch.ctx, rest, reinterpret_cast<const uint8_t*>(answer), sizeof answer - 1) != 0) {
        stopfile(e, f);
        return;
    }
    bump(e, "Cancelled");
    ftclosefile(f);
    if (!f->append)
        unlinkat(f->dir, f->name.c_str(), 0);
}

// Tells the channel how much of a file's data is still to come.
void expectdata(ScpEngine* e, uint64_t bytes)
{
    if (e->ch.expect)
        e->ch.expect(e->ch.ctx, bytes);
}

// Text that comes from a Unix host is written with this system's line end:
// CR LF and a lone CR become LF, as LF stays.
size_t locallines(const uint8_t* in, size_t n, uint8_t* out, bool* lastcr)
{
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = in[i];
        if (!(b == '\n' && *lastcr))
            out[o++] = b == '\r' ? uint8_t('\n') : b;
        *lastcr = b == '\r';
    }
    return o;
}

// A line of the event log for a received file that could not be written.
void logfileerror(const std::string& name, const char* text)
{
    logevent("\r%-25.25s | %50s\n", printable(name).c_str(), text);
}

// The data of a file record: read it all, writing what can be written.
void receivefile(ScpEngine* e, int dirfd, const std::string& path, const std::string& name, unsigned mode,
                 uint64_t size)
{
    HostFile f;
    f.ascii = e->ascii;
    if (e->automatic && e->settings) {
        // The type map decides by the name; without it a text name's type
        // does, and what neither knows is binary.
        uint8_t pname[256];
        ctopstr(name.c_str(), pname, sizeof pname);
        OSType creator = 0, type = typeforsuffix(name);
        uint8_t binary = 1;
        ICFileMap(pname, e->settings->ICsuffixtype, &creator, &type, &binary);
        f.ascii = binary ? 0 : 1;
    }
    f.append = e->writemode == 1;
    f.autodecode = e->autodecode;
    f.unwrapopt = e->unwrap;
    f.crlfopt = e->crlftocr;
    f.name = name;
    f.dir = dirfd;
    f.exclusive = e->writemode == 2;
    f.createmode = 0600;
    if (ftopenfile(&f) != 0) {
        if (e->writemode == 2 && f.openerrno == EEXIST) {
            run_err(e, "%s: File already exists", name.c_str());
        } else {
            logfileerror(name, "Open error. Mac file already open");
            run_err(e, "%s: Cannot open: %s", name.c_str(), f.error.c_str());
        }
        e->havetimes = false;
        return;
    }
    const bool text = f.ascii != 0 && !e->crlftocr && !e->unwrap;
    bool lastcr = false;
    std::vector<uint8_t> lines, head;
    if (e->ch.progress)
        e->ch.progress(e->ch.ctx, name.c_str(), size, 0);
    if (sendzero(e) != 0) {
        ftclosefile(&f);
        return;
    }
    bool writeerror = false;
    uint64_t left = size;
    while (left > 0) {
        if (e->inpos >= e->in.size())
            expectdata(e, left);
        if (fillinput(e, e->readlimit) <= 0) {
            expectdata(e, 0);
            stopfile(e, &f);
            return;
        }
        size_t n = size_t(std::min<uint64_t>(left, e->in.size() - e->inpos));
        const uint8_t* piece = e->in.data() + e->inpos;
        size_t length = n;
        if (text && f.macbincheck == -1) {
            // The first bytes wait until they show whether the text is MacBinary,
            // which goes unconverted.
            head.insert(head.end(), piece, piece + n);
            length = 0;
            if (head.size() >= kMacBinaryHeader || n == left) {
                if (!(head.size() >= kMacBinaryHeader && ft_checkbinheader && ft_checkbinheader(head.data()) > 0))
                    f.macbincheck = 0;
                piece = head.data();
                length = head.size();
            }
        }
        if (length > 0 && text && f.ascii && f.macbincheck == 0) {
            lines.resize(length);
            length = locallines(piece, length, lines.data(), &lastcr);
            piece = lines.data();
        }
        if (length > 0 && !writeerror && ftprocess(&f, piece, length) == 0) {
            logfileerror(name, "Write error.. waiting for end of file");
            writeerror = true;
        }
        if (length > 0)
            head.clear();
        e->inpos += n;
        left -= n;
        e->bytes += n;
        if (e->ch.progress)
            e->ch.progress(e->ch.ctx, name.c_str(), size, size - left);
        if (e->ch.cancelled && e->ch.cancelled(e->ch.ctx)) {
            expectdata(e, 0);
            cancelfile(e, &f, left);
            return;
        }
    }
    expectdata(e, 0);
    int32_t r = scpresponse(e);
    if (!writeerror) {
        fchmod(f.fd, mode & 0777 & ~e->umask);
        applytimes(e, f.fd);
    }
    if (ftclosefile(&f) != 0)
        writeerror = true;
    const bool times = e->havetimes;
    const int64_t mtime = e->mtime;
    e->havetimes = false;
    if (r < 0)
        return;
    tell_user(e, "%10llu  %s/%s", static_cast<unsigned long long>(size), printable(path).c_str(),
              printable(name).c_str());
    if (writeerror) {
        run_err(e, "%s: Write error", name.c_str());
        return;
    }
    e->files++;
    if (e->finished)
        e->finished(path, name, f.ascii ? 0 : 1, uint8_t(f.binhex ? 1 : 0),
                    mactimefromunix(times ? mtime : int64_t(::time(nullptr))));
    sendzero(e);
}

// A folder record: into the folder (made when missing), then its own sink.
void receivefolder(ScpEngine* e, int dirfd, const std::string& path, const std::string& name, unsigned mode, int depth)
{
    struct stat st;
    bool made = false;
    if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            run_err(e, "%s: Not a directory", name.c_str());
            e->havetimes = false;
            return;
        }
    } else if (mkdirat(dirfd, name.c_str(), 0700) != 0) {
        run_err(e, "%s: Cannot create directory", name.c_str());
        e->havetimes = false;
        return;
    } else {
        made = true;
    }
    int sub = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
        run_err(e, "%s: Cannot open directory", name.c_str());
        e->havetimes = false;
        return;
    }
    bool times = e->havetimes;
    int64_t mtime = e->mtime, atime = e->atime;
    e->havetimes = false;
    scpsink(e, sub, path + "/" + name, depth + 1);
    // The folder's own mode and times once its contents are in.
    if (made)
        fchmod(sub, mode & 0777 & ~e->umask);
    if (times) {
        timespec ts[2] = {{time_t(atime), 0}, {time_t(mtime), 0}};
        futimens(sub, ts);
    }
    close(sub);
}

bool startsrecord(int32_t c)
{
    return c == 1 || c == 2 || c == 'E' || c == 'T' || c == 'C' || c == 'D';
}

// The last bytes a receive read before its first record, in hex.
std::string leadtrace(const ScpEngine* e)
{
    constexpr size_t kShown = 48;
    const std::string& l = e->lead;
    size_t from = l.size() > kShown ? l.size() - kShown : 0;
    std::string out = from > 0 ? "..." : "";
    for (size_t i = from; i < l.size(); i++) {
        char b[4];
        snprintf(b, sizeof b, "%s%02x", out.empty() ? "" : " ", static_cast<unsigned char>(l[i]));
        out += b;
    }
    return out.empty() ? "nothing" : out;
}

// Until the remote program's first record the session still carries the
// shell's output, and under load it may come late: the prompt and the typed
// line redrawn once the shell reads it, a terminal's noise, a cooked
// terminal's echo of the ready byte ("^@"), or the shell's words when the
// program is missing.  All of it is shown; a record begins a line.  Once the
// shell has spoken, a long silence (or the end of the connection) means the
// program never started, and the receive fails saying what came.  The
// record's first byte, or -1 (ended).
int32_t firstrecord(ScpEngine* e)
{
    bool linestart = true, spoke = e->shellspoke;
    for (size_t n = 0; n < kShellTextBytes; n++) {
        int32_t c = readbyte(e, spoke ? e->startwait : e->readlimit);
        if (c < 0 && spoke)
            break;
        if (c < 0) {
            bump(e, "Cancelled");
            return -1;
        }
        if (c == 1 || c == 2 || (linestart && startsrecord(c))) {
            e->tracing = false;
            return c;
        }
        if (c == '\r' || c == '\n') {
            showonterminal(e, std::string(1, char(c)));
            linestart = true;
            continue;
        }
        if (c == '^' && peekbyte(e, e->quiet) == '@') {
            readbyte(e, 0);
            continue;
        }
        int32_t noise = terminalnoise(e, c);
        if (noise == 1)
            continue;
        if (noise == -2) {
            bump(e, "Cancelled");
            return -1;
        }
        if (noise == 0)
            showonterminal(e, std::string(1, char(c)));
        spoke = true;
        linestart = false;
    }
    bump(e, "The host's scp sent no record (what came: %s)", leadtrace(e).c_str());
    return -1;
}

} // namespace

void scpsink(ScpEngine* e, int dirfd, const std::string& path, int depth)
{
    if (sendzero(e) != 0)
        return;
    bool first = depth == 0;
    for (;;) {
        int32_t c = first ? firstrecord(e) : readbyte(e, e->readlimit);
        if (c < 0) {
            bump(e, "Cancelled");
            return;
        }
        first = false;
        if (c == '\n') {
            protoerr(e, "Protocol error: Unexpected newline");
            return;
        }
        if (c != 1 && c != 2 && c != 'E' && c != 'T' && c != 'C' && c != 'D') {
            // The remote program has ended and the shell speaks again.
            if (depth > 0) {
                bump(e, "Protocol error: The host's scp stopped inside a folder");
                return;
            }
            uint8_t b = uint8_t(c);
            if (e->ch.show)
                e->ch.show(e->ch.ctx, &b, 1);
            return;
        }
        std::string line;
        if (readline(e, &line) != 0)
            return;
        if (c == 1) {
            tell_user(e, "%s", printable(line).c_str());
            e->report += printable(line) + "\n";
            continue;
        }
        if (c == 2) {
            bump(e, "%s", printable(line).c_str());
            sendzero(e);
            return;
        }
        if (c == 'E') {
            if (depth == 0) {
                protoerr(e, "Protocol error: An end record outside a folder");
                return;
            }
            sendzero(e);
            return;
        }
        if (c == 'T') {
            auto f = splitblank(line, 4);
            uint64_t mt, mu, at, au;
            if (f.size() != 4 || !parsenumber(f[0], 10, &mt) || !parsenumber(f[1], 10, &mu) ||
                !parsenumber(f[2], 10, &at) || !parsenumber(f[3], 10, &au) || mt > uint64_t(INT64_MAX) ||
                at > uint64_t(INT64_MAX) || mu > 999999 || au > 999999) {
                protoerr(e, "Protocol error: Illegal time format");
                return;
            }
            e->mtime = int64_t(mt);
            e->atime = int64_t(at);
            e->havetimes = true;
            if (sendzero(e) != 0)
                return;
            continue;
        }
        auto f = splitblank(line, 3);
        uint64_t mode, size;
        if (f.size() != 3 || f[0].size() != 4 || !parsenumber(f[0], 8, &mode) || !parsenumber(f[1], 10, &size)) {
            protoerr(e, "Protocol error: Illegal file descriptor format");
            return;
        }
        const std::string& name = f[2];
        const std::string shown = printable(name);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            run_err(e, "%s: Invalid name", shown.c_str());
            e->havetimes = false;
            continue;
        }
        if (name.size() > NAME_MAX) {
            run_err(e, "%.40s...: Name too long", shown.c_str());
            e->havetimes = false;
            continue;
        }
        if (depth == 0 && !e->accept.empty() && fnmatch(e->accept.c_str(), name.c_str(), 0) != 0) {
            run_err(e, "%s: Not the name asked for", shown.c_str());
            e->havetimes = false;
            continue;
        }
        // The name as it is here: a Unix host's '_' is a blank.
        const std::string local = localname(name);
        if (c == 'D') {
            if (!e->recursive) {
                run_err(e, "%s: A folder, but the transfer is not recursive", shown.c_str());
                e->havetimes = false;
                continue;
            }
            if (depth + 1 >= kMaxDepth) {
                run_err(e, "%s: Folders nested too deeply", shown.c_str());
                e->havetimes = false;
                continue;
            }
            receivefolder(e, dirfd, path, local, unsigned(mode), depth);
        } else {
            receivefile(e, dirfd, path, local, unsigned(mode), size);
        }
        if (e->ended)
            return;
    }
}

// ---- The runs ----

namespace {

unsigned currentumask()
{
    mode_t m = umask(0);
    umask(m);
    return unsigned(m);
}

// The echo of the typed command, up to its line feed, shown: 0, or -1.
int32_t readecho(ScpEngine* e)
{
    for (;;) {
        int32_t c = readbyte(e, e->readlimit);
        if (c < 0) {
            e->ended = true;
            return -1;
        }
        uint8_t b = uint8_t(c);
        if (e->ch.show)
            e->ch.show(e->ch.ctx, &b, 1);
        if (c == '\n')
            return 0;
    }
}

// Shows what the shell says once the remote program has ended, until it has
// been quiet for a while: keys typed before the remote terminal is back in
// its own mode would reach it raw and without echo.
void drainshell(ScpEngine* e, int32_t firstwait)
{
    int32_t c = readbyte(e, firstwait);
    for (int n = 0; c >= 0 && n < 65536; n++) {
        uint8_t b = uint8_t(c);
        if (e->ch.show && (n > 0 || c != 0)) // a sink's answer to the end is not shown
            e->ch.show(e->ch.ctx, &b, 1);
        c = readbyte(e, e->quiet);
    }
}

// The transfer cannot go on (its local folder cannot be used, it was
// refused), but the remote program has started and waits: it is told why
// nothing comes (a fatal answer ends it), and the transfer ends once the
// shell has spoken again.
int32_t refusestart(ScpEngine* e, const std::string& reason)
{
    std::string why = printable(reason);
    sendtext(e, "\x02" + why + "\n");
    drainshell(e, e->startwait);
    bump(e, "%s", why.c_str());
    return -1;
}

// Why a transfer may not go on once the remote program has started ("" it may).
std::string startrefusal(const ScpEngine* e, int fd, const std::string& folder)
{
    return fd < 0 ? folder + ": No such directory" : e->refusal;
}

// What the engine read past the transfer's end is the shell's: shown, not lost.
int32_t finishengine(ScpEngine* e, int32_t result)
{
    if (!e->ended && e->inpos < e->in.size() && e->ch.show)
        e->ch.show(e->ch.ctx, e->in.data() + e->inpos, e->in.size() - e->inpos);
    e->inpos = e->in.size();
    return result;
}

} // namespace

int32_t scprunsend(ScpEngine* e, const std::string& folder, const std::string& pattern)
{
    e->umask = currentumask();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readecho(e) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // The sink's ready byte.  What comes before it is the shell's (a second
    // echo of a line typed ahead, a message, a prompt) and is shown; once the
    // shell has spoken, a long silence means the remote program never started.
    int32_t r = -1;
    bool shellspoke = false;
    for (;;) {
        int32_t c = readbyte(e, shellspoke ? e->startwait : e->readlimit);
        if (c < 0) {
            bump(e, "%s", c == -2 ? "The host's scp did not start" : "Cancelled");
            break;
        }
        if (c == 0) {
            r = 0;
            break;
        }
        if (c == 1 || c == 2) {
            e->inpos--;
            r = scpresponse(e);
            break;
        }
        // A terminal's noise is not the shell speaking.
        int32_t noise = terminalnoise(e, c);
        if (noise == 1)
            continue;
        if (noise == -2) {
            bump(e, "Cancelled");
            break;
        }
        if (noise == 0) {
            uint8_t b = uint8_t(c);
            if (e->ch.show)
                e->ch.show(e->ch.ctx, &b, 1);
        }
        shellspoke = true;
    }
    std::string why = startrefusal(e, fd, folder);
    if (r == 0 && !why.empty()) {
        if (fd >= 0)
            close(fd);
        return refusestart(e, why);
    }
    if (r == 0)
        r = scpsource(e, fd, folder, pattern, 0);
    if (fd >= 0)
        close(fd);
    if (r != 0 || e->ended)
        return -1;
    if (sendtext(e, "E\n") != 0)
        return -1;
    // The sink's answer to the end, then what the shell says.
    drainshell(e, e->startwait);
    return finishengine(e, 0);
}

int32_t scprunreceive(ScpEngine* e, const std::string& folder)
{
    e->umask = currentumask();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readecho(e) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // What follows the echo until it has been quiet for a while is the shell's.
    e->lead.clear();
    e->tracing = true;
    e->shellspoke = false;
    for (int32_t waited = 0;;) {
        int32_t c = readbyte(e, e->quiet);
        if (c == -1) {
            if (fd >= 0)
                close(fd);
            e->ended = true;
            return -1;
        }
        if (c == -2)
            break;
        // Words (the shell saying the program is missing) rather than a
        // terminal's noise shorten the wait for the program's first record.
        int32_t noise = terminalnoise(e, c);
        if (noise == 0)
            showonterminal(e, std::string(1, char(c)));
        if (noise != 1)
            e->shellspoke = true;
        if (noise == -2 || ++waited > 1 << 20)
            break;
    }
    std::string why = startrefusal(e, fd, folder);
    if (!why.empty()) {
        if (fd >= 0)
            close(fd);
        return refusestart(e, why);
    }
    scpsink(e, fd, folder, 0);
    close(fd);
    return finishengine(e, e->ended ? -1 : 0);
}
