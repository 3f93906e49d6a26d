// High-level events over a per-user Unix-domain socket.
//
// The server side runs inside the event wait: Qt notifiers accept
// connections, check the peer's user, read one bounded frame each and queue
// the event as a kHighLevelEvent record; program code (the handler) runs only
// when the loop hands that record to aeprocessappleevent, which answers on
// the same connection and closes it.
#include "platform/appleevents.h"

#include "platform/bytes.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace {

constexpr uint32_t kMagic = fourcc("QVae");
constexpr uint16_t kVersion = 1;
constexpr uint8_t kKindEvent = 1, kKindReply = 2;
constexpr uint8_t kFlagFromParent = 1;
constexpr size_t kBodyFixed = 12; // class, id, error, count
constexpr size_t kParamFixed = 12;
constexpr size_t kMaxEventBody = kBodyFixed + kAEMaxParams * kParamFixed + kAEMaxPayload;
constexpr int kMaxConnections = 32;
constexpr int kReadTimeoutMs = 10000;
constexpr int kReplyWriteMs = 2000;

// One entry per class and id pair: aeinstalleventhandler replaces a match instead of adding a
// second.
struct Handler {
    OSType eventclass, eventid;
    AEEventHandler proc;
    intptr_t refcon;
};
std::vector<Handler> handlers;

// One accepted client, keyed in `connections` by its descriptor. It lives from acceptconnections
// until dropconnection, which is also the place where its descriptor is closed.
struct Connection {
    int fd = -1;
    // The frame as received so far. readconnection does not ask for bytes beyond the announced
    // length, so it holds one frame at most.
    std::string in;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> timer;
    // Set once the event waits in `pending`. From then on the read limit no longer applies and
    // makeroom passes the connection over, so the descriptor stays open for the reply.
    bool queued = false;
    uint64_t order = 0; // accepted after every connection with a smaller one
};
uint64_t acceptorder = 0;
std::map<int, std::unique_ptr<Connection>> connections;

// An event waiting for its turn in the loop. The posted EventRecord carries just the serial, and
// aeprocessappleevent uses it to find the entry.
struct Pending {
    uint32_t serial;
    int fd; // -1 for an event of this process
    AppleEvent event;
};
std::deque<Pending> pending;
uint32_t nextserial = 1;

int listenfd = -1;
std::unique_ptr<QSocketNotifier> listennotifier;
std::string listenpath;
// Identifies the socket file this process made, so that aeserverstop can tell it from one made
// later at the same path.
ino_t listeninode = 0;

// ---- processes ----

// Fields of /proc/<pid>/stat after the command: the parent (4) and the start time (22).
bool procstat(int pid, uint32_t* ppid, uint64_t* start)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The command stands in parentheses and may itself contain spaces or ')', so counting fields
    // starts after the last one.
    const char* close = std::strrchr(buf, ')');
    if (!close)
        return false;
    const char* p = close + 1;
    uint64_t fields[22] = {};
    int field = 2; // the state is field 3
    while (*p && field < 22) {
        while (*p == ' ')
            p++;
        field++;
        char* end = nullptr;
        uint64_t v = std::strtoull(p, &end, 10);
        // fields[] is indexed one below the field number. For "77 (my app) S 5 ..." the letter S
        // does not parse and stores 0 in fields[2]; the next pass stores the parent, 5, in
        // fields[3].
        fields[field - 1] = end == p ? 0 : v;
        while (*p && *p != ' ')
            p++;
    }
    if (field < 22)
        return false;
    if (ppid)
        *ppid = uint32_t(fields[3]);
    if (start)
        *start = fields[21];
    return true;
}

// ---- the wire ----

bool readall(int fd, void* out, size_t n, int timeoutms)
{
    // One deadline covers the whole transfer, so a peer that sends a byte at a time cannot stretch
    // it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    uint8_t* p = static_cast<uint8_t*>(out);
    while (n) {
        ssize_t r = read(fd, p, n);
        if (r > 0) {
            p += r;
            n -= size_t(r);
            continue;
        }
        // End of stream before n bytes counts as failure, like a real error; EAGAIN and EINTR lead
        // to another wait.
        if (r == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        // The result of poll is not needed: the next read finds out what happened, and the
        // deadline ends the loop.
        pollfd pf{fd, POLLIN, 0};
        poll(&pf, 1, left);
    }
    return true;
}

// Sends everything within one deadline or returns false, possibly after part of it has gone out.
// On a blocking descriptor send itself could outlast the limit, so callers pass non-blocking ones.
bool writeall(int fd, const std::string& bytes, int timeoutms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t w = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (w > 0) {
            at += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd pf{fd, POLLOUT, 0};
        poll(&pf, 1, left);
    }
    return true;
}

// The body length a header announces; false when it is not ours.
bool readheader(const uint8_t* p, uint8_t* kind, uint8_t* flags, uint32_t* length)
{
    // Checks the magic and the version only. Kind, flags and length are passed on as they came,
    // and the callers must judge them.
    ByteReader r = br_make(p, kAEHeaderSize);
    uint32_t magic = br_u32(r);
    uint16_t version = br_u16(r);
    *kind = br_u8(r);
    *flags = br_u8(r);
    *length = br_u32(r);
    return br_ok(r) && magic == kMagic && version == kVersion;
}

// Builds an error reply with its words in keyErrorString. Class and id are 0 where the event was
// turned away before they were used.
AppleEvent refusal(OSType cls, OSType id, int16_t error, const char* text)
{
    AppleEvent r;
    r.eventclass = cls;
    r.eventid = id;
    r.error = error;
    aeputparam(&r, keyErrorString, typeChar, text, std::strlen(text));
    return r;
}

// ---- the server ----

void dropconnection(int fd)
{
    auto it = connections.find(fd);
    if (it == connections.end())
        return;
    // The notifier goes before the descriptor is closed, since the system may hand the same number
    // to the next connection. After the erase, references to this Connection are dead, so callers
    // return at once or look it up again.
    it->second->notifier.reset();
    it->second->timer.reset();
    close(fd);
    connections.erase(it);
}

void refuse(int fd, int16_t error, const char* text)
{
    // Runs inside the event wait, so a client that does not read can hold the loop for up to
    // kReplyWriteMs.
    writeall(fd, aeencode(refusal(0, 0, error, text), true, false), kReplyWriteMs);
    dropconnection(fd);
}

// Called at each readiness signal; gathers one frame across as many calls as it takes. The wanted
// size is first the header alone, then header plus body: with a 40-byte body the reads ask for up
// to 12 bytes, then up to 40 more. Once the frame is whole, the event is queued and reading stops.
void readconnection(int fd)
{
    auto it = connections.find(fd);
    if (it == connections.end())
        return;
    Connection& c = *it->second;
    uint8_t buf[4096];
    for (;;) {
        size_t want = kAEHeaderSize;
        uint8_t kind = 0, flags = 0;
        uint32_t length = 0;
        if (c.in.size() >= kAEHeaderSize) {
            if (!readheader(reinterpret_cast<const uint8_t*>(c.in.data()), &kind, &flags, &length) ||
                kind != kKindEvent) {
                refuse(fd, errAECorruptData, "The event is not one Quorvel reads");
                return;
            }
            // The announced length is checked before the body is read, so an oversized event is
            // refused without being buffered.
            if (length > kMaxEventBody) {
                refuse(fd, memFullErr, "The event carries more than 10000 bytes of data");
                return;
            }
            want = kAEHeaderSize + length;
        }
        if (c.in.size() >= kAEHeaderSize && c.in.size() >= want) {
            AppleEvent e;
            bool isreply = false, fromparent = false;
            // No payload limit is given to the decoder, so that too much data can be answered with
            // memFullErr below instead of as a corrupt event.
            if (!aedecode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), SIZE_MAX, &e, &isreply,
                          &fromparent)) {
                refuse(fd, errAECorruptData, "The event is not one Quorvel reads");
                return;
            }
            size_t total = 0;
            for (const AEParam& p : e.params)
                total += p.data.size();
            if (total > kAEMaxPayload) {
                refuse(fd, memFullErr, "The event carries more than 10000 bytes of data");
                return;
            }
            // The process id comes from the kernel, not from the frame.
            ucred cred{};
            socklen_t len = sizeof cred;
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
            uint32_t pid = uint32_t(cred.pid);
            // A helper can send on behalf of the program that started it; the event is then
            // credited to the parent. If that parent cannot be read or is process 1 or 0, the
            // sender's own id stays.
            if (fromparent) {
                uint32_t ppid = 0;
                if (procstat(int(pid), &ppid, nullptr) && ppid > 1)
                    pid = ppid;
            }
            e.sender = processforpid(int(pid));
            e.hassender = true;
            c.queued = true;
            // The frame is still in c.in, so another readiness signal would queue the same event
            // again; the timer would close the descriptor the reply needs.
            c.notifier->setEnabled(false);
            c.timer.reset();
            uint32_t serial = nextserial++;
            // Queued before the record is posted, so that the serial can be found whenever the
            // loop gets to it.
            pending.push_back({serial, fd, std::move(e)});
            EventRecord ev;
            ev.what = kHighLevelEvent;
            ev.message = serial;
            postevent(ev);
            return;
        }
        // The difference is above 0 here: a complete frame has been dealt with above, and a
        // refused one has returned.
        ssize_t n = read(fd, buf, std::min(sizeof buf, want - c.in.size()));
        if (n > 0) {
            c.in.append(reinterpret_cast<char*>(buf), size_t(n));
            continue;
        }
        // Nothing more for now; the notifier calls again when bytes arrive, with c.in keeping what
        // has come.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        dropconnection(fd); // the sender went away before its event was whole
        return;
    }
}

// All places taken: the longest-waiting connection that has not sent its whole
// event goes (one that sent nothing before one that sent part), so that clients
// which connect and stay silent cannot keep a working one out.  False when
// every place holds a queued event.
bool makeroom()
{
    Connection* victim = nullptr;
    for (const auto& [fd, c] : connections) {
        if (c->queued)
            continue;
        // Empty connections come first, then the smaller order. If number 1 has sent half a frame
        // and numbers 3 and 5 nothing, 3 is dropped.
        if (!victim || (c->in.empty() && !victim->in.empty()) ||
            (c->in.empty() == victim->in.empty() && c->order < victim->order))
            victim = c.get();
    }
    if (!victim)
        return false;
    dropconnection(victim->fd);
    return true;
}

void acceptconnections()
{
    // Takes everything that waits, until accept4 fails; the listening socket is non-blocking, so
    // an empty queue ends the loop instead of stalling it.
    for (;;) {
        int fd = accept4(listenfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ucred cred{};
        socklen_t len = sizeof cred;
        // Tested before a place is looked for, so another user's client cannot push out a waiting
        // one. It has no entry in the map yet, hence the plain close.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
            writeall(fd,
                     aeencode(refusal(0, 0, errAEPrivilegeError, "Quorvel takes events only from its own user"), true,
                              false),
                     kReplyWriteMs);
            close(fd);
            continue;
        }
        if (int(connections.size()) >= kMaxConnections && !makeroom()) {
            close(fd); // every place holds an event that waits for its handler
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The callbacks capture the descriptor, not the Connection, and look it up again, so they
        // hold no pointer to an erased entry.
        QObject::connect(c->notifier.get(), &QSocketNotifier::activated, [fd] { readconnection(fd); });
        c->timer = std::make_unique<QTimer>();
        c->timer->setSingleShot(true);
        QObject::connect(c->timer.get(), &QTimer::timeout, [fd] { dropconnection(fd); });
        // Runs from the accept and is not restarted by arriving bytes: the whole event must be in
        // within kReadTimeoutMs.
        c->timer->start(kReadTimeoutMs);
        c->order = ++acceptorder;
        connections[fd] = std::move(c);
    }
}

// The private folder that holds the socket: made 0700, and refused when
// another user owns it or it is a link.
bool privatefolder(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return false;
    return true;
}

int connectto(const std::string& path)
{
    sockaddr_un sa{};
    // The path must fit together with its terminating zero, which the copy below includes.
    if (path.size() >= sizeof sa.sun_path)
        return -1;
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// ---- processes ----

bool sameprocess(const ProcessSerialNumber& a, const ProcessSerialNumber& b)
{
    return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

bool processexists(const ProcessSerialNumber& p)
{
    // Process id 0 stands for no process.
    if (p.lowLongOfPSN == 0)
        return false;
    uint64_t start = 0;
    // Ids are reused, so the start time must match as well: if process 500 ended and a new 500
    // started later, the stored high half differs and the old serial number no longer exists.
    return procstat(int(p.lowLongOfPSN), nullptr, &start) && uint32_t(start) == p.highLongOfPSN;
}

ProcessSerialNumber processforpid(int pid)
{
    ProcessSerialNumber p;
    uint64_t start = 0;
    // If the process cannot be read, start stays 0, and the result carries the id with a high half
    // of 0.
    procstat(pid, nullptr, &start);
    p.highLongOfPSN = uint32_t(start);
    p.lowLongOfPSN = uint32_t(pid);
    return p;
}

ProcessSerialNumber currentprocess()
{
    return processforpid(int(getpid()));
}

// ---- parameters ----

void aeinstalleventhandler(OSType eventclass, OSType eventid, AEEventHandler handler, intptr_t refcon)
{
    // Installing for a known class and id replaces the procedure and its refcon in place, which
    // keeps a pair from having two handlers.
    for (Handler& h : handlers)
        if (h.eventclass == eventclass && h.eventid == eventid) {
            h.proc = handler;
            h.refcon = refcon;
            return;
        }
    handlers.push_back({eventclass, eventid, handler, refcon});
}

void aeremoveeventhandlers()
{
    handlers.clear();
}

static const AEParam* findparam(const AppleEvent* e, OSType keyword)
{
    for (const AEParam& p : e->params)
        if (p.keyword == keyword)
            return &p;
    return nullptr;
}

int16_t aegetparamtext(const AppleEvent* e, OSType keyword, OSType type, std::string* out)
{
    const AEParam* p = findparam(e, keyword);
    if (!p)
        return errAEDescNotFound;
    // Marked even when the type turns out wrong: aemissedkeyword looks for parameters nobody asked
    // for, not for failed reads.
    p->taken = true;
    if (type != typeWildCard && p->type != type)
        return errAEWrongDataType;
    *out = p->data;
    return 0;
}

// The items of a list: type and bytes of each, bounded by the parameter.
static bool listitems(const AEParam* p, std::vector<std::pair<OSType, std::string>>* out)
{
    // A list is a count followed by a type and a length-prefixed string per item, as aepathlist
    // writes it. On false, `out` may already hold the items read before the bad one.
    ByteReader r = br_make(p->data);
    uint32_t count = br_u32(r);
    if (!br_ok(r) || count > kAEMaxPayload)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        OSType type = br_u32(r);
        std::string bytes = br_string32(r, br_left(r));
        if (!br_ok(r))
            return false;
        out->emplace_back(type, std::move(bytes));
    }
    // Bytes after the last item make the list corrupt, so a count that is too small is noticed.
    return br_left(r) == 0;
}

int16_t aecountitems(const AppleEvent* e, OSType keyword, int32_t* count)
{
    const AEParam* p = findparam(e, keyword);
    if (!p)
        return errAEDescNotFound;
    // Counting is what marks a list as taken; aegetnthfile leaves the mark alone.
    p->taken = true;
    if (p->type != typeAEList)
        return errAEWrongDataType;
    // The whole list is decoded just to count it, so a damaged one is reported here and not by its
    // stated count.
    std::vector<std::pair<OSType, std::string>> items;
    if (!listitems(p, &items))
        return errAECorruptData;
    *count = int32_t(items.size());
    return 0;
}

int16_t aegetnthfile(const AppleEvent* e, OSType keyword, int32_t index, FileSpec* out)
{
    const AEParam* p = findparam(e, keyword);
    if (!p)
        return errAEDescNotFound;
    std::vector<std::pair<OSType, std::string>> items;
    if (p->type != typeAEList || !listitems(p, &items))
        return errAECorruptData;
    // The index starts at 1: in a list of three, 1 to 3 are valid and 0 or 4 give
    // errAEBadListItem.
    if (index < 1 || size_t(index) > items.size())
        return errAEBadListItem;
    const auto& [type, bytes] = items[size_t(index - 1)];
    // Only an absolute path without zero bytes is accepted; a zero would cut the path short
    // wherever it is used as a C string.
    if (type != typePath || bytes.empty() || bytes[0] != '/' || bytes.find('\0') != std::string::npos)
        return errAEWrongDataType;
    OSErr err = fsspecfrompath(bytes, out);
    return err == noErr ? int16_t(0) : int16_t(err);
}

void aeputparam(AppleEvent* e, OSType keyword, OSType type, const void* data, size_t size)
{
    // The bytes are copied before a parameter is changed, so `data` may point into the very
    // parameter being replaced.
    std::string bytes(static_cast<const char*>(data), size);
    for (AEParam& p : e->params)
        if (p.keyword == keyword) {
            p.type = type;
            p.data = std::move(bytes);
            return;
        }
    AEParam p;
    p.keyword = keyword;
    p.type = type;
    p.data = std::move(bytes);
    e->params.push_back(std::move(p));
}

// The count and items go out in the layout listitems reads back, so a change to one needs the same
// change in the other.
std::string aepathlist(const std::vector<std::string>& paths)
{
    std::string out;
    bw_u32(out, uint32_t(paths.size()));
    for (const std::string& p : paths) {
        bw_u32(out, typePath);
        bw_string32(out, p);
    }
    return out;
}

int16_t aegetsender(const AppleEvent* e, ProcessSerialNumber* out)
{
    if (!e->hassender)
        return errAEDescNotFound;
    *out = e->sender;
    return 0;
}

// The result reads backwards at first sight: 0 means a parameter was left unread, and
// errAEDescNotFound means that none was, which includes an event without parameters.
int16_t aemissedkeyword(const AppleEvent* e)
{
    for (const AEParam& p : e->params)
        if (!p.taken)
            return 0;
    return errAEDescNotFound;
}

// ---- the wire ----

std::string aeencode(const AppleEvent& e, bool reply, bool fromparent)
{
    // The body is built first because the header has to carry its length.
    std::string body;
    bw_u32(body, e.eventclass);
    bw_u32(body, e.eventid);
    // A negative error goes out as its 16-bit pattern and comes back signed through br_s16: -1
    // travels as 65535.
    bw_u16(body, uint16_t(e.error));
    bw_u16(body, 0); // reserved
    bw_u32(body, uint32_t(e.params.size()));
    for (const AEParam& p : e.params) {
        bw_u32(body, p.keyword);
        bw_u32(body, p.type);
        bw_string32(body, p.data);
    }
    std::string out;
    bw_u32(out, kMagic);
    bw_u16(out, kVersion);
    bw_u8(out, reply ? kKindReply : kKindEvent);
    bw_u8(out, fromparent ? kFlagFromParent : 0);
    bw_u32(out, uint32_t(body.size()));
    return out + body;
}

bool aedecode(const uint8_t* bytes, size_t n, size_t maxpayload, AppleEvent* out, bool* reply, bool* fromparent)
{
    if (n < kAEHeaderSize)
        return false;
    uint8_t kind = 0, flags = 0;
    uint32_t length = 0;
    // Unknown flag bits and a length that differs from the bytes at hand are refused, so a frame
    // must be exactly one event.
    if (!readheader(bytes, &kind, &flags, &length) || (kind != kKindEvent && kind != kKindReply) ||
        (flags & ~kFlagFromParent) != 0 || length != n - kAEHeaderSize)
        return false;
    ByteReader r = br_make(bytes + kAEHeaderSize, length);
    AppleEvent e;
    e.eventclass = br_u32(r);
    e.eventid = br_u32(r);
    e.error = br_s16(r);
    uint16_t reserved = br_u16(r);
    uint32_t count = br_u32(r);
    if (!br_ok(r) || reserved != 0 || count > kAEMaxParams)
        return false;
    // Counts parameter data alone; keywords, types and lengths do not weigh against maxpayload.
    size_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        AEParam p;
        p.keyword = br_u32(r);
        p.type = br_u32(r);
        // The limit passed is what remains of the body, so a stated length cannot reach past the
        // frame.
        p.data = br_string32(r, br_left(r));
        if (!br_ok(r))
            return false;
        total += p.data.size();
        if (total > maxpayload)
            return false;
        e.params.push_back(std::move(p));
    }
    if (br_left(r) != 0)
        return false;
    *out = std::move(e);
    *reply = kind == kKindReply;
    *fromparent = (flags & kFlagFromParent) != 0;
    return true;
}

// ---- dispatch ----

int16_t aedispatch(const AppleEvent* e, AppleEvent* reply)
{
    // The reply repeats the event's class and id before the handler runs, so it bears them
    // whatever the outcome.
    reply->eventclass = e->eventclass;
    reply->eventid = e->eventid;
    const Handler* h = nullptr;
    for (const Handler& x : handlers)
        if (x.eventclass == e->eventclass && x.eventid == e->eventid)
            h = &x;
    int16_t rc;
    if (h) {
        AEEventHandler proc = h->proc; // a handler may install others meanwhile
        intptr_t refcon = h->refcon;
        rc = proc(e, reply, refcon);
    } else {
        rc = errAEEventNotHandled;
        static const char text[] = "Quorvel has no handler for this event";
        // The size leaves out the terminating zero, since a text parameter carries its length.
        aeputparam(reply, keyErrorString, typeChar, text, sizeof text - 1);
    }
    // Set after the handler returns, so the returned code replaces an error the handler put into
    // the reply itself.
    reply->error = rc;
    return rc;
}

int16_t aeprocessappleevent(const EventRecord* ev)
{
    if (!ev || ev->what != kHighLevelEvent)
        return errAEEventNotHandled;
    auto it = pending.begin();
    while (it != pending.end() && it->serial != ev->message)
        ++it;
    // An event cleared by aeserverstop after its record was posted ends here.
    if (it == pending.end())
        return errAEEventNotHandled;
    // Taken out of the queue before the handler runs: a handler may call aepostlocal, which
    // changes the deque and would invalidate the iterator. It also means an event is handled once.
    Pending p = std::move(*it);
    pending.erase(it);
    AppleEvent reply;
    int16_t rc = aedispatch(&p.event, &reply);
    if (p.fd >= 0) {
        std::string bytes = aeencode(reply, true, false);
        // The caller still gets the handler's own result; only the client sees memFullErr in place
        // of the reply.
        if (bytes.size() - kAEHeaderSize > kAEMaxReply)
            bytes = aeencode(refusal(reply.eventclass, reply.eventid, memFullErr, "The reply is too large"), true,
                             false);
        writeall(p.fd, bytes, kReplyWriteMs);
        dropconnection(p.fd);
    }
    return rc;
}

void aepostlocal(const AppleEvent& e)
{
    // The event passes through the same queue as one from outside, so its handler runs later from
    // the loop and not inside this call. With -1 as descriptor its reply goes nowhere.
    AppleEvent copy = e;
    copy.sender = currentprocess();
    copy.hassender = true;
    uint32_t serial = nextserial++;
    pending.push_back({serial, -1, std::move(copy)});
    EventRecord ev;
    ev.what = kHighLevelEvent;
    ev.message = serial;
    postevent(ev);
}

// ---- the socket ----

std::string aesocketpath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    // A value that is not an absolute path is ignored. For user 1000 the fallback gives
    // /tmp/quorvel-1000/events.
    if (runtime && runtime[0] == '/')
        dir = std::string(runtime) + "/quorvel";
    else
        dir = "/tmp/quorvel-" + std::to_string(geteuid());
    return dir + "/events";
}

int32_t aeserverstart()
{
    // Results: 0 when this process listens, now or already; 1 when another instance does; -1 on
    // failure.
    if (listenfd >= 0)
        return 0;
    platforminit(nullptr, nullptr);
    std::string path = aesocketpath();
    std::string dir = path.substr(0, path.rfind('/'));
    if (!privatefolder(dir))
        return -1;
    for (int attempt = 0; attempt < 2; attempt++) {
        // A connection that succeeds proves a live listener. If it fails, a socket file still
        // lying there is a leftover that would make bind fail.
        int probe = connectto(path);
        if (probe >= 0) {
            close(probe);
            return 1; // another instance listens there
        }
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            // Something that is not a socket, or belongs to another user, is left in place and the
            // start fails.
            if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
                return -1;
            unlink(path.c_str()); // left by an instance that did not end cleanly
        }
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_un sa{};
        if (path.size() >= sizeof sa.sun_path) {
            close(fd);
            return -1;
        }
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        // umask holds for the whole process, so it is put back directly after bind.
        mode_t old = umask(0177); // the socket is 0600 from its first moment
        int rc = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        umask(old);
        if (rc != 0) {
            close(fd);
            if (errno == EADDRINUSE)
                continue; // another instance made it meanwhile
            return -1;
        }
        if (listen(fd, 16) != 0 || lstat(path.c_str(), &st) != 0) {
            close(fd);
            unlink(path.c_str());
            return -1;
        }
        chmod(path.c_str(), 0600);
        listenfd = fd;
        listenpath = path;
        listeninode = st.st_ino;
        listennotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(listennotifier.get(), &QSocketNotifier::activated, [] { acceptconnections(); });
        return 0;
    }
    return -1;
}

void aeserverstop()
{
    // dropconnection erases the entry, so the loop starts from begin() again instead of advancing
    // an iterator.
    while (!connections.empty())
        dropconnection(connections.begin()->first);
    // The queued events refer to descriptors that are now closed, so they must not outlive the
    // connections. Local events go with them.
    pending.clear();
    listennotifier.reset();
    if (listenfd >= 0) {
        close(listenfd);
        listenfd = -1;
        struct stat st;
        // Only our own socket is removed: a later instance may have made another.
        if (lstat(listenpath.c_str(), &st) == 0 && st.st_ino == listeninode)
            unlink(listenpath.c_str());
    }
}

// ---- the client ----

int16_t aesendevent(const AppleEvent& e, AppleEvent* reply, int timeoutms, bool fromparent)
{
    // Returns 0 once a well-formed reply has arrived; whether the handler succeeded is in
    // reply->error. The reply is not written to on failure.
    int fd = connectto(aesocketpath());
    if (fd < 0)
        return procNotFound;
    std::string frame = aeencode(e, false, fromparent);
    int16_t rc = 0;
    uint8_t header[kAEHeaderSize];
    uint8_t kind = 0, flags = 0;
    uint32_t length = 0;
    // connectto gives a blocking socket; without this flag a read or write could wait past its
    // limit.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A refused sender's write may fail: the refusal waits to be read all the same.
    writeall(fd, frame, timeoutms);
    // The write, the header and the body get a full timeoutms apiece, so with 1000 the exchange
    // can take about three seconds.
    if (!readall(fd, header, sizeof header, timeoutms)) {
        rc = errAETimeout;
    } else if (!readheader(header, &kind, &flags, &length) || kind != kKindReply || length > kAEMaxReply + 4096) {
        rc = errAECorruptData;
    } else {
        std::string all(reinterpret_cast<char*>(header), sizeof header);
        // The length was bounded above, so a bad header cannot ask for a huge buffer. aedecode
        // expects the header in front of the body, hence the joined copy.
        all.resize(sizeof header + length);
        bool isreply = false, parent = false;
        if (!readall(fd, &all[sizeof header], length, timeoutms))
            rc = errAETimeout;
        else if (!aedecode(reinterpret_cast<const uint8_t*>(all.data()), all.size(), kAEMaxReply, reply, &isreply,
                           &parent))
            rc = errAECorruptData;
    }
    close(fd);
    return rc;
}
