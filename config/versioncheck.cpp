/*
 * Fetches a small text from a web server without blocking, compares the two version numbers in it
 * with the recorded ones and passes the notice to a callback. tcpopenconn starts a check; the
 * later steps happen in polltcpconnections, which pollversioncheck calls at intervals: the
 * resolver thread's answer, the connection, the request through the send ring, and the reply,
 * gathered until a byte 4 and then read by processdata. The state of a check sits in the single
 * tcpconnections record. A nonzero closereason marks the check as over, and the poll then resets
 * the record.
 */
#include "config/versioncheck.h"

#include "config/globalconfig.h"
#include "core/loopstate.h"
#include "core/mainloop.h"
#include "net/resolve.h"
#include "net/socket.h"
#include "platform/events.h"
#include "platform/memory.h"
#include "platform/resources.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

TcpHelperConnection tcpconnections;
int32_t tcpconnectioncount = 0;
int32_t latestversion = 0, latestbeta = 0;
uint32_t versioncheckseconds = 30;
int32_t (*versionannounced)(const char* message) = nullptr;

namespace {

uint8_t vcbuffer[kReadChunk];

// A reply is worth telling when its beta or release number is not the one
// the global settings last recorded, for each the settings ask to hear of.
bool versiondiffers(int32_t release, int32_t beta)
{
    // The test is for a different number, not a higher one, so a server that goes back to an older
    // version is also announced.
    return (notifybetaquorversion && int32_t(betaquorversion) != beta) ||
        (notifynewquorversion && int32_t(newquorversion) != release);
}

char* dupe(const char* s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

// What the resolver thread hands back: a status (0 found, 1 unknown, 2 failed) and the address.
struct ResolveAnswer {
    uint32_t status;
    uint32_t address;
};

// Runs on a detached thread and touches no connection field: the host arrives as a copy, and the
// answer leaves through fd, which this thread owns and closes.
void resolvethread(std::string host, int fd)
{
    ResolveAnswer a{2, 0};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc == 0 && res) {
        a.status = 0;
        a.address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    } else if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL) {
        a.status = 1;
    }
    if (res)
        freeaddrinfo(res);
    // The other end may have been closed by a timeout or a reset; the flag turns the SIGPIPE that
    // would by default end the program into a plain error.
    send(fd, &a, sizeof a, MSG_NOSIGNAL);
    close(fd);
}

// Can be called again once fd is -1. It fills closereason only for a connection that was made and
// has no reason yet, so the first cause recorded is kept.
void closesocket(TcpHelperConnection* c)
{
    if (c->fd < 0)
        return;
    if (c->up) {
        shutdown(c->fd, SHUT_RDWR);
        c->up = 0;
    }
    int rc = close(c->fd);
    int err = errno;
    c->fd = -1;
    if (c->connected && c->closereason == 0)
        c->closereason = rc < 0 ? err : kReasonOrderly;
    c->opening = 0;
    c->datapending = 0;
}

// Ends the check quietly (an error, an unresolvable server, an oversized reply).
void abandon(TcpHelperConnection* c, int32_t reason)
{
    if (c->closereason == 0)
        c->closereason = reason ? reason : kReasonOrderly;
    closesocket(c);
}

int32_t startconnect(TcpHelperConnection* c)
{
    fillsockaddr(&c->address);
    sockaddr_in sa;
    std::memcpy(&sa, c->address.sockaddr, sizeof sa);
    // A non-blocking connect usually reports EINPROGRESS; an immediate success takes the same way,
    // and polltcpconnections finds out when the connection stands.
    if (connect(c->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 || errno == EINPROGRESS) {
        c->connectpending = 1;
        return 0;
    }
    abandon(c, errno);
    return -1;
}

void pollresolve(TcpHelperConnection* c)
{
    ResolveAnswer a{};
    ssize_t n = recv(c->resolvefd, &a, sizeof a, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    close(c->resolvefd);
    c->resolvefd = -1;
    c->resolving = 0;
    // A short read, or 0 bytes from a thread that closed its end without sending, counts as a
    // failed lookup; only a whole answer with status 1 selects message 411.
    if (n != ssize_t(sizeof a) || a.status != 0) {
        conn_alerted(conn_generalmessage(n == ssize_t(sizeof a) && a.status == 1 ? 411 : 412));
        abandon(c, EHOSTUNREACH);
        return;
    }
    c->address.numeric = a.address;
    startconnect(c);
}

int32_t ringputall(TcpHelperConnection* c, const char* text)
{
    for (const char* p = text; *p; p++) {
        // A full ring is sent from to make room. That send can fail and close the connection,
        // hence the test of up before the byte is stored.
        if (c->ring.send_queued > kSendRingSize - 1)
            tcpconn_ex(c);
        if (!c->up)
            return -1;
        if (ring_put(&c->ring, uint8_t(*p)) != 0)
            return -1;
    }
    return tcpconn_ex(c);
}

// The offset of the byte after the next LF at or after `from`, or npos.
size_t nextline(const std::string& r, size_t from)
{
    size_t lf = r.find('\n', from);
    return lf == std::string::npos ? lf : lf + 1;
}

size_t skipcrlf(const std::string& r, size_t at)
{
    while (at < r.size() && (r[at] == '\r' || r[at] == '\n'))
        at++;
    return at;
}

} // namespace

const char* versionrequest(const char* host)
{
    static char request[256];
    // Cutting the host at 100 characters keeps the request to at most 203 bytes, so the blank line
    // that ends it always fits the buffer.
    std::snprintf(request, sizeof request,
                  "GET /version.txt HTTP/1.1\r\nHost: %.100s\r\nAccept: text/html;q=0.9,text/plain;q=0.8\r\n"
                  "Accept-Language: en-us\r\n\r\n",
                  host ? host : "");
    return request;
}

const char* webversionhost()
{
    static char spec[256];
    spec[0] = 0;
    Handle h = getresource(fourcc("STR "), kVersionServerId);
    if (h && gethandlesize(h) > 0) {
        const uint8_t* p = hptr(h);
        // The length byte may claim more than the resource holds: 40 in a resource of 21 bytes
        // gives 20 characters.
        size_t n = std::min<size_t>(p[0], gethandlesize(h) - 1);
        n = std::min(n, sizeof spec - 1);
        std::memcpy(spec, p + 1, n);
        spec[n] = 0;
        // Only the server's name and port: no control bytes reach the request.
        for (size_t i = 0; i < n; i++)
            if (uint8_t(spec[i]) < 0x20 || uint8_t(spec[i]) == 0x7F) {
                spec[0] = 0;
                break;
            }
    }
    return spec;
}

const char* webversiondata()
{
    // The Host line names the server without its port.
    std::string name = webversionhost();
    size_t cut = name.find_first_of(" :");
    if (cut != std::string::npos)
        name.resize(cut);
    return versionrequest(name.c_str());
}

int32_t tcpconn_makestream(TcpHelperConnection* c)
{
    if (ring_make(&c->ring) != 0)
        return -1;
    if (!c->reply && !(c->reply = newhandle(0)))
        return -1;
    sethandlesize(c->reply, 0);
    if (c->fd >= 0)
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    c->fd = fd;
    return 0;
}

// Returns 0 once a connection attempt or a lookup is under way. A numeric address, stored or
// written out in the hostspec, connects at once; only a name needs the resolver thread, because
// getaddrinfo would block the caller.
int32_t tcpconn_open(TcpHelperConnection* c)
{
    if (c->up)
        return 0;
    if (mactcp_init() != 0 || tcpconn_makestream(c) != 0)
        return -1;
    if (c->address.numeric != 0 && c->address.numeric != 0xFFFFFFFFu)
        return startconnect(c);
    if (c->hostspec && !*c->hostspec) { // no server is configured: no check
        tcpconn_reset(c);
        return -1;
    }
    if (!c->hostspec || std::strlen(c->hostspec) > size_t(kMaxHostSpec)) {
        conn_alerted(conn_generalmessage(19));
        tcpconn_reset(c);
        return -1;
    }
    char host[kMaxHostSpec + 1];
    int32_t port = 80, number = 0;
    if (parse_hlasthost(c->hostspec, host, sizeof host, &port, &number) < 1 || port == 0)
        port = 80;
    if (port < 1 || port > 65535) {
        conn_alerted(conn_generalmessage(19));
        tcpconn_reset(c);
        return -1;
    }
    c->address.port = uint32_t(port);
    in_addr literal{};
    if (host[0] == 0 || inet_pton(AF_INET, host, &literal) == 1) {
        c->address.numeric = host[0] ? literal.s_addr : localaddress;
        return startconnect(c);
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        tcpconn_reset(c);
        return -1;
    }
    c->resolvefd = sv[0];
    c->resolving = 1;
    try {
        std::thread(resolvethread, std::string(host), sv[1]).detach();
    } catch (...) {
        close(sv[1]);
        tcpconn_reset(c);
        return -1;
    }
    return 0;
}

void tcpopenconn(const char* hostspec, const char* request)
{
    TcpHelperConnection* c = &tcpconnections;
    // The reset ends a check still in progress and must come first, since it clears opening and
    // the deadline and frees the strings set below.
    tcpconn_reset(c);
    c->fd = -1;
    c->opening = 1;
    c->processed = 0;
    // Counted in sixtieths of a second: 30 seconds are 1800 ticks, for lookup, connection and
    // reply together.
    c->deadline = tickcount64() + uint64_t(versioncheckseconds) * 60;
    c->address = HostAddress{};
    c->hostspec = dupe(hostspec);
    c->request = dupe(request);
    if (tcpconn_open(c) != 0)
        c->opening = 0;
    tcpconnectioncount++;
}

// Sends at most one run of the ring per call and leaves flushpending set while bytes remain, so
// the poll sends the rest. It returns -1 when nothing could be sent for now, but 0 even after an
// error closed the connection, so callers must look at up.
int32_t tcpconn_ex(TcpHelperConnection* c)
{
    if (!c->up)
        return -1;
    if (c->ring.send_unsent == 0) {
        c->flushpending = 0;
        return 0;
    }
    c->flushpending = 1;
    ssize_t n = send(c->fd, c->ring.send_get, ring_runlength(&c->ring), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == ENOBUFS || errno == EAGAIN || errno == EINPROGRESS || errno == EINTR)
            return -1;
        abandon(c, errno);
        c->connected = 0;
        return 0;
    }
    ring_consume(&c->ring, uint32_t(n));
    if (c->ring.send_unsent == 0)
        c->flushpending = 0;
    return 0;
}

uint32_t tcpconn_data_rcvd(TcpHelperConnection* c)
{
    if (!c->up || c->fd < 0)
        return 0;
    return uint32_t(fdready(c->fd, nullptr));
}

int32_t tcpconn_upcall(TcpHelperConnection* c)
{
    if (c->fd < 0)
        return -1;
    ssize_t n = recv(c->fd, vcbuffer, sizeof vcbuffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINPROGRESS || errno == EINTR))
        return -1;
    if (n > 0) {
        c->datapending = 0;
        size_t have = gethandlesize(c->reply);
        // Later bytes are still read, so that the server's closing is noticed, but they are
        // dropped.
        if (c->processed) // the notice has been handled; the rest is of no interest
            return 0;
        // Only the bytes up to the end byte count, wherever the reads happen to split the reply.
        const auto* end = static_cast<const uint8_t*>(std::memchr(vcbuffer, 4, size_t(n)));
        // The end byte is kept too: found at index 9, it makes take 10, and processdata searches
        // for it again.
        size_t take = end ? size_t(end - vcbuffer) + 1 : size_t(n);
        if (have + take > kVersionReplyLimit) {
            abandon(c, EMSGSIZE);
            return -1;
        }
        if (ptrandhand(vcbuffer, c->reply, take) != noErr) {
            abandon(c, ENOMEM);
            return -1;
        }
        if (end) {
            c->processed = 1;
            processdata(c);
        }
        c->datapending = tcpconn_data_rcvd(c);
        return 0;
    }
    // A read of 0 means the server closed. A reply that ended without the end byte has then never
    // reached processdata, and nothing is announced.
    if (n < 0)
        abandon(c, errno);
    else
        closesocket(c);
    return -1;
}

// Works in place: each byte read writes at most one, so out never passes p. A line feed becomes a
// carriage return, while control bytes other than tab and carriage return, and 0x7F to 0x9F, are
// dropped.
void versionplaintext(char* text)
{
    char* out = text;
    for (char* p = text; *p; p++) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '\n')
            *out++ = '\r';
        else if (ch == '\r' || ch == '\t' || (ch >= 0x20 && ch != 0x7F && (ch < 0x80 || ch > 0x9F)))
            *out++ = char(ch);
    }
    *out = 0;
}

// Returns 1 for a reply it cannot use, 0 when there is nothing new, and otherwise what the
// callback returns. For a body of "5 2", a line end and "Hello", it records release 5 and beta 2
// and, if versiondiffers agrees, announces "Hello".
int32_t processdata(TcpHelperConnection* c)
{
    std::string r(reinterpret_cast<const char*>(hptr(c->reply)), gethandlesize(c->reply));
    r.push_back('\n'); // ends a last line that has none
    if (r.size() == 1)
        return versionannounced ? versionannounced("") : 0;
    size_t lineend = r.find('\n');
    if (lineend > 1023)
        return 1;
    char proto[1024];
    int status = 0;
    std::string statusline = r.substr(0, lineend);
    if (std::sscanf(statusline.c_str(), "%1023s %i", proto, &status) != 2 || status != 200)
        return 1;

    // The headers end at a line holding exactly one byte (the CR of an empty CR LF line).
    size_t at = lineend + 1, headerend = std::string::npos;
    while (at < r.size()) {
        size_t next = nextline(r, at);
        if (next == std::string::npos)
            break;
        if (next - at == 2) {
            headerend = next;
            break;
        }
        at = next;
    }
    size_t msgstart = 0;
    if (headerend != std::string::npos) {
        size_t vline = skipcrlf(r, headerend);
        size_t vend = r.find('\n', vline);
        std::string versionline = r.substr(vline, (vend == std::string::npos ? r.size() : vend) - vline);
        if (versionline.size() > 64)
            versionline.resize(64);
        int release = 0, beta = 0;
        if (std::sscanf(versionline.c_str(), "%i %i", &release, &beta) != 2)
            return 1; // no version line: nothing to compare with
        latestversion = release;
        latestbeta = beta;
        if (!versiondiffers(latestversion, latestbeta))
            return 0;
        msgstart = skipcrlf(r, vend == std::string::npos ? r.size() : vend);
    }
    size_t eot = r.find('\x04', msgstart);
    std::string message = r.substr(msgstart, (eot == std::string::npos ? r.size() - 1 : eot) - msgstart);
    std::string plain(message.c_str()); // a zero byte ends the text
    std::vector<char> text(plain.begin(), plain.end());
    text.push_back(0);
    versionplaintext(text.data());
    return versionannounced ? versionannounced(text.data()) : 0;
}

void tcpconn_reset(TcpHelperConnection* c)
{
    // closesocket can set closereason, so it runs before the fields are cleared.
    closesocket(c);
    if (c->resolvefd >= 0)
        close(c->resolvefd);
    c->resolvefd = -1;
    c->resolving = 0;
    ring_free(&c->ring);
    disposehandle(c->reply);
    c->reply = nullptr;
    std::free(c->hostspec);
    std::free(c->request);
    c->hostspec = c->request = nullptr;
    c->connected = c->connectpending = c->opening = c->up = 0;
    c->flushpending = 0;
    c->closereason = 0;
    c->datapending = 0;
    c->processed = 0;
    c->deadline = 0;
}

void pollversioncheck()
{
    // An alert or the callback may run while a poll is under way; the flag keeps a nested call
    // from working on the same record.
    if (intcpconn_service)
        return;
    intcpconn_service = 1;
    if (tickcount() >= tcpconnticks) {
        tcpconnticks = tickcount() + mactcpwait;
        polltcpconnections();
    }
    intcpconn_service = 0;
}

void polltcpconnections()
{
    TcpHelperConnection* c = &tcpconnections;
    bool running = c->resolving || c->connectpending || c->connected || c->opening;
    // The deadline covers every stage, also a server that connects and then sends too slowly; a
    // check that already has a reason is left to the reset below.
    if (running && !c->closereason && c->deadline && tickcount64() >= c->deadline) {
        if (c->resolving) { // the resolver's answer, when it comes, goes nowhere
            close(c->resolvefd);
            c->resolvefd = -1;
            c->resolving = 0;
        }
        c->connectpending = 0;
        abandon(c, ETIMEDOUT); // no alert: the check is the program's own errand
    }
    if (c->resolving) {
        pollresolve(c);
        return;
    }
    if (c->fd < 0 && !c->closereason)
        return;
    if (!c->connected && !c->opening && !c->connectpending && !c->closereason)
        return;
    if (c->connectpending && !modaldialog && c->fd >= 0) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // getpeername succeeds only once the connection stands. Otherwise SO_ERROR tells a failed
        // attempt from one still pending, where it is 0.
        if (getpeername(c->fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
            c->up = c->connected = 1;
            c->connectpending = c->opening = 0;
            ringputall(c, c->request ? c->request : "");
        } else {
            int soerr = 0;
            socklen_t el = sizeof soerr;
            if (getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &soerr, &el) == 0 && soerr != 0) {
                c->connectpending = 0;
                abandon(c, soerr);
            }
        }
    }
    if ((c->connected || c->opening) && c->fd >= 0) {
        c->datapending = tcpconn_data_rcvd(c);
        if (c->datapending)
            tcpconn_upcall(c);
        if (c->flushpending && c->fd >= 0)
            tcpconn_ex(c);
    }
    if (c->closereason) {
        if (c->fd >= 0)
            closesocket(c);
        // The reset waits until no modal dialog is up; until then closereason stays set and each
        // poll comes back here.
        if (c->fd < 0 && !modaldialog)
            tcpconn_reset(c);
    }
}
