/*
 * Carries a session's bytes over a nonblocking TCP socket, working on the current session emdp or
 * on one passed in. Opening prepares the send ring and socket, resolves the target and an optional
 * SOCKS proxy, and starts a connect whose outcome tcp_connected finds later. Output is queued in
 * the ring by the byte, then enciphered in place and sent by mactcp_ex, with flushpending set
 * while bytes still wait. Input goes through one shared buffer, is deciphered there and handed to
 * the session's transport.receive. Closing leaves a reason in the session, which transport_wrapup
 * clears and passes to the closed callback.
 */
#include "net/socket.h"

#include "net/resolve.h"
#include "net/ssl.h"
#include "core/session.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

uint16_t macipopen = 0;
uint16_t mactcpopen = 0;
uint16_t maxseg = 512;
uint32_t mtcp_readbufsize = 0;

namespace {
// Shared by the sessions: the next read overwrites it, so a receive handler must copy whatever it
// wants to keep.
uint8_t readbuffer[kReadChunk];
}

// Milliseconds on the monotonic clock, which setting the time of day does not move, so differences
// are usable as durations. 2 s and 345,678,901 ns give 2345.
uint64_t conn_nowms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000);
}

// The platform's socket layer is always there (the status setting reads it).
uint32_t otpresent()
{
    return 1;
}

void memzero(void* buffer, size_t count)
{
    std::memset(buffer, 0, count);
}

// Runs its body once, guarded by macipopen. The loopback address stands unless the host's own name
// resolves to an IPv4 address; a failed lookup is not an error here.
int32_t macip_init()
{
    if (macipopen)
        return 0;
    localaddress = htonl(INADDR_LOOPBACK);
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &res) == 0 && res) {
            localaddress = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(res);
        }
    }
    // With maxseg at 512 this is 4 * 512 + 2048 = 4096 bytes, and kReadChunk is used instead when
    // it is larger.
    uint32_t atleast = 4u * maxseg + 2048;
    mtcp_readbufsize = atleast > kReadChunk ? atleast : kReadChunk;
    // A failed name lookup above may have left errno set although this call succeeds.
    errno = 0;
    macipopen = 1;
    return 0;
}

int32_t mactcp_init()
{
    if (mactcpopen)
        return 0;
    if (macip_init() != 0)
        return -1;
    mactcpopen = 1;
    return 0;
}

// ---- The ring ----

int32_t ring_make(SendRing* r)
{
    // Memory from an earlier connection is reused; the ring is allocated only when the session has
    // none.
    if (!r->send_base) {
        r->send_base = static_cast<uint8_t*>(std::malloc(kSendRingSize));
        if (!r->send_base)
            return -1;
        r->send_queued = r->send_unsent = 0;
    }
    r->send_put = r->send_get = r->send_base;
    r->send_end = r->send_base + kSendRingSize;
    r->send_crypted = 0;
    return 0;
}

void ring_free(SendRing* r)
{
    // Freeing null is harmless, and the blank ring assigned next makes ring_put refuse bytes until
    // ring_make runs again.
    std::free(r->send_base);
    *r = SendRing{};
}

void ring_reset(SendRing* r)
{
    r->send_queued = r->send_unsent = r->send_crypted = 0;
    r->send_put = r->send_get = r->send_base;
}

// Returns -1 without storing anything when the ring has no memory or is full, so the caller still
// holds the byte.
int32_t ring_put(SendRing* r, uint8_t byte)
{
    if (!r->send_base || r->send_queued >= kSendRingSize)
        return -1;
    r->send_queued++;
    r->send_unsent++;
    *r->send_put++ = byte;
    if (r->send_put >= r->send_end)
        r->send_put = r->send_base;
    return 0;
}

// The length of the contiguous run at send_get, since one send cannot cross the wrap. With
// send_get at offset 10 and send_put wrapped round to 4, it gives the bytes from 10 to the end;
// after those are consumed, the next call gives 4.
uint32_t ring_runlength(const SendRing* r)
{
    // Equal pointers mean either an empty or a full ring, and only the count tells them apart. A
    // full ring falls through to the last return.
    if (r->send_unsent == 0)
        return 0;
    if (r->send_put > r->send_get)
        return uint32_t(r->send_put - r->send_get);
    return uint32_t(r->send_end - r->send_get);
}

// The count must not exceed ring_runlength: the counters are unsigned and would wrap below zero,
// and the pointer is brought back by one ring size at most.
void ring_consume(SendRing* r, uint32_t count)
{
    r->send_queued = uint16_t(r->send_queued - count);
    r->send_unsent = uint16_t(r->send_unsent - count);
    r->send_get += count;
    if (r->send_get >= r->send_end)
        r->send_get -= kSendRingSize;
}

// ---- Readiness ----

int32_t fdready(int32_t fd, int32_t* writable)
{
    // On this return and the one after poll, *writable is left untouched, so the caller must set
    // it beforehand.
    if (fd < 0)
        return 0;
    pollfd p{fd, POLLIN | POLLOUT | POLLPRI, 0};
    int rc;
    do
        rc = poll(&p, 1, 0);
    while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return 0;
    if (writable)
        *writable = (p.revents & POLLOUT) != 0;
    // A hangup or error counts as readable, because the following read is what brings out the end
    // of stream or the error.
    return (p.revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) ? 1 : 0;
}

// What waits for s besides what poll() said of its socket: TLS records
// already decrypted, and bytes below a batch's mark, which poll() does not
// call readable.
static uint32_t heldbytes(SessionRecord* s)
{
    if (s->sslactive) {
        uint32_t n = ssl_bufferedreadsize(s);
        if (n)
            return n;
    }
    int queued = 0;
    if (s->net.lowwater && ioctl(s->net.socket, FIONREAD, &queued) == 0 && queued > 0)
        return uint32_t(queued);
    return 0;
}

// Any nonzero result means there is something to read: it is a byte count when heldbytes finds
// some, otherwise just 1.
uint32_t tcp_data_rcvd(SessionRecord* s)
{
    if (!s || s->net.socket < 0)
        return 0;
    if (uint32_t n = heldbytes(s))
        return n;
    return uint32_t(fdready(s->net.socket, nullptr));
}

void tcp_data_rcvd_all(SessionRecord* const* sessions, int count, uint8_t* ready)
{
    std::vector<pollfd> fds(size_t(std::max(count, 0)));
    for (int i = 0; i < count; i++) {
        ready[i] = 0;
        // poll() skips entries with a negative descriptor, so missing or closed sessions keep
        // their place and the indexes of fds and sessions stay matched.
        fds[size_t(i)] = pollfd{sessions[i] ? sessions[i]->net.socket : -1, POLLIN | POLLPRI, 0};
    }
    int rc;
    do
        rc = count > 0 ? poll(fds.data(), nfds_t(count), 0) : 0;
    while (rc < 0 && errno == EINTR);
    for (int i = 0; i < count; i++) {
        SessionRecord* s = sessions[i];
        if (!s || s->net.socket < 0)
            continue;
        // If the joint poll failed, each socket is asked on its own, so one failure does not hide
        // input on the rest.
        if (rc > 0 && (fds[size_t(i)].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)))
            ready[i] = 1;
        else if (rc < 0)
            ready[i] = fdready(s->net.socket, nullptr) ? 1 : 0;
        // Asked only of sessions not already marked, which spares the others the extra FIONREAD
        // call.
        if (!ready[i] && heldbytes(s))
            ready[i] = 1;
    }
}

// Sets how many bytes must be waiting before poll() calls the socket readable, so large transfers
// wake the reader less often. TLS sessions are left out, as are kinds other than the three tested.
void tcp_setbatch(SessionRecord* s, uint64_t bytes)
{
    constexpr uint64_t kBatch = 64 << 10, kStep = 4096;
    if (!s || s->net.socket < 0 || s->sslactive ||
        (s->kind != kConnTelnet && s->kind != kConnNone && s->kind != kConnSsh))
        return;
    // A sixteenth of the amount, capped at 64 KB and rounded down to 4096. 100,000 bytes give
    // 6250, so 4096; 2,000,000 give 125,000, so 65,536; anything under 65,536 gives 0.
    uint32_t mark = uint32_t(std::min(kBatch, bytes / 16) / kStep * kStep);
    if (mark == s->net.lowwater)
        return;
    // A mark of 0 means no batching, which the socket expresses as a low-water mark of 1 byte.
    // lowwater stays 0 then, so heldbytes skips its FIONREAD.
    int value = mark ? int(mark) : 1;
    if (setsockopt(s->net.socket, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) == 0)
        s->net.lowwater = mark;
}

// The error of a socket that has failed with nothing left to read, or 0 if it is sound or still
// holds data.
int32_t tcp_failedunread(SessionRecord* s)
{
    if (!s || s->net.socket < 0 || (s->sslactive && ssl_bufferedreadsize(s) > 0))
        return 0;
    // No events are requested because poll() reports POLLERR regardless.
    pollfd p{s->net.socket, 0, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLERR))
        return 0;
    int queued = 0;
    if (ioctl(s->net.socket, FIONREAD, &queued) != 0 || queued > 0)
        return 0; // what the host sent before it failed is read first
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so the value has to be returned now; ECONNRESET stands in
    // when it was already taken.
    getsockopt(s->net.socket, SOL_SOCKET, SO_ERROR, &err, &len);
    return err ? err : ECONNRESET;
}

// ---- Making and connecting the stream ----

int32_t tcp_makestream()
{
    SessionRecord* s = emdp;
    if (ring_make(&s->net.ring) != 0)
        return -1;
    if (s->net.socket >= 0)
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Keystrokes go out at once instead of being held back to be joined with later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Urgent data stays in its place in the ordinary stream, so recv() without MSG_OOB returns it.
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    int fl = fcntl(fd, F_GETFL);
    // Set before connecting, so that connect() returns EINPROGRESS instead of blocking the
    // program.
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    s->net.socket = fd;
    s->net.lowwater = 0;
    return 0;
}

static bool unresolved(const HostAddress& a)
{
    // All zeros and all ones both count as no address, so either one triggers a lookup in
    // mactcp_open.
    return a.numeric == 0 || a.numeric == 0xFFFFFFFFu;
}

static void zerocounts(SessionRecord* s)
{
    s->net.shownreceive = s->net.shownsend = 0;
    s->notify->status(s, nullptr, kStatusNewCount);
    s->net.receivecount = s->net.sendcount = 0;
}

// Closes a socket whose connect never got going: no shutdown, no report.
static void dropsocket(SessionRecord* s)
{
    if (s->net.socket >= 0)
        close(s->net.socket);
    s->net.socket = -1;
}

// The text of a zero-terminated string handle (its bytes up to the first zero), "" when none.
static std::string hosttext(Handle h)
{
    if (!h || gethandlesize(h) == 0)
        return std::string();
    const char* p = reinterpret_cast<const char*>(hptr(h));
    // The length is bounded by the handle's size, so text lacking a terminator is not read past
    // its end.
    return std::string(p, strnlen(p, gethandlesize(h)));
}

// Returns 0 once the connect is under way, not once it is made; openpending marks that state and
// tcp_connected settles it. The failures after tcp_makestream drop the socket, so a later attempt
// starts with a new one.
int32_t mactcp_open()
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    if (s->net.transportup)
        return 0;
    if (mactcp_init() != 0)
        return -1;
    s->net.mactcpopen = 1;
    if (tcp_makestream() != 0)
        return -1;

    s->net.socksstate = 0;
    s->net.sockson = s->settings.usesocks;
    if (s->net.sockson) {
        s->net.socksstate = 1;
        if (unresolved(s->net.proxy)) {
            std::string text = hosttext(s->settings.globalsocks ? hsockshost : s->settings.sockshost);
            // With no proxy name, or one that does not resolve, SOCKS is switched off for this
            // connection and the connect goes directly to the target.
            if (text.empty() || resolve_name(text.c_str(), &s->net.proxy) != 0) {
                s->net.sockson = 0;
                s->net.socksstate = 0;
            }
        }
    }
    if (unresolved(s->net.target)) {
        if (!s->hostspec) {
            conn_alerted(conn_generalmessage(19));
            dropsocket(s);
            return -1;
        }
        if (resolve_name(hosttext(s->hostspec).c_str(), &s->net.target) != 0) {
            dropsocket(s);
            return -1;
        }
    }
    zerocounts(s);

    const HostAddress& to = s->net.sockson ? s->net.proxy : s->net.target;
    sockaddr_in sa;
    std::memcpy(&sa, to.sockaddr, sizeof sa);
    int rc = connect(s->net.socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (rc < 0 && errno != EINPROGRESS) {
        // Taken before dropsocket, whose close() may change errno.
        s->net.closereason = errno;
        dropsocket(s);
        return -1;
    }
    s->net.openpending = 1;
    return 0;
}

uint32_t tcp_connected()
{
    SessionRecord* s = emdp;
    if (s->kind > kConnSsh)
        return 1;
    if (s->net.socket < 0)
        return 0;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // getpeername() succeeds only on a connected socket, which makes it the test for a finished
    // connect.
    if (getpeername(s->net.socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        s->net.connecting = 0;
        s->net.transportup = 1;
        return 1;
    }
    // A connect that failed in the background (refused, unreachable) shows as an error on the socket.
    int32_t writable = 0;
    fdready(s->net.socket, &writable);
    int soerr = 0;
    socklen_t elen = sizeof soerr;
    if (getsockopt(s->net.socket, SOL_SOCKET, SO_ERROR, &soerr, &elen) == 0 && soerr != 0) {
        // The reason is recorded before socketclose, which fills in one of its own only when none
        // is set.
        setclosereason(s, soerr);
        s->net.openpending = 0;
        socketclose(s);
    }
    return 0;
}

static void alertdropped(const char*) { }
void (*conn_alerted)(const char* text) = alertdropped;
const char* (*conn_wordingasked)(int16_t n) = nullptr;
int32_t (*tn_captured)(const uint8_t* bytes, size_t length) = nullptr;
Handle hsockshost = nullptr;

const char* conn_generalmessage(int16_t n)
{
    // The hook's wording wins unless it is null or empty; numbers without a built-in text give an
    // empty string, never null.
    const char* own = conn_wordingasked ? conn_wordingasked(n) : nullptr;
    if (own && *own)
        return own;
    switch (n) {
    case 19:
        return "The host address is not valid.";
    case 250:
        return "The host name could not be resolved.";
    case 411:
        return "The host is unknown.";
    case 412:
        return "The host name could not be looked up (name service failure).";
    default:
        return "";
    }
}

static std::chrono::steady_clock::time_point slicedue;
static bool inslice;

void slicebegin()
{
    slicedue = std::chrono::steady_clock::now() + std::chrono::microseconds(kSliceMicros);
    inslice = true;
}

void sliceend()
{
    inslice = false;
}

bool slicespent()
{
    // Outside slicebegin and sliceend this is always false, so work done there is not cut short.
    return inslice && std::chrono::steady_clock::now() >= slicedue;
}

// ---- Output ----

int32_t mactcp_put(uint8_t byte)
{
    SessionRecord* s = emdp;
    if (!s || !s->net.transportup || s->net.ring.send_queued >= kSendRingSize)
        return -1;
    if (ring_put(&s->net.ring, byte) != 0)
        return -1;
    // The byte that fills the ring triggers a send, to make room for the next; otherwise bytes
    // wait until mactcp_ex is called.
    if (s->net.ring.send_queued >= kSendRingSize)
        mactcp_ex();
    return 0;
}

int32_t mactcp_ex()
{
    SessionRecord* s = emdp;
    if (!s || !s->net.transportup)
        return -1;
    if (s->net.sslhandshaking) {
        ssl_continue(); // queued bytes wait for the handshake; it sets flushpending while it waits to send
        return 0;
    }
    SendRing* r = &s->net.ring;
    if (r->send_unsent == 0) {
        s->net.flushpending = 0;
        return 0;
    }
    s->net.flushpending = 1;
    // One call sends at most one contiguous run, so wrapped data needs a second call, and
    // flushpending stays set until then.
    uint32_t run = ring_runlength(r);
    uint32_t sent = 0;
    if (s->sslactive) {
        if (ssl_send(r->send_get, run, &sent) != 0)
            return 0; // the TLS layer has recorded why and closed
    } else {
        // send_crypted counts the bytes from send_get already enciphered, so that none is
        // enciphered twice after a partial send. If 100 are enciphered and 60 sent, 40 remain; a
        // next run of 150 enciphers only the 110 after them.
        if (s->authparams && run > r->send_crypted) {
            if (s->transport.encipher)
                s->transport.encipher(s, r->send_get + r->send_crypted, int32_t(run - r->send_crypted));
            r->send_crypted = uint16_t(run);
        }
        ssize_t n = send(s->net.socket, r->send_get, run, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            // Temporary conditions: the run stays queued with flushpending set, to be tried again.
            // Other errors close the socket.
            if (errno == ENOBUFS || errno == EAGAIN || errno == EINPROGRESS || errno == EINTR)
                return -1;
            setclosereason(s, errno);
            socketclose(s);
            return 0;
        }
        sent = uint32_t(n);
        if (s->authparams)
            r->send_crypted = uint16_t(r->send_crypted > sent ? r->send_crypted - sent : 0);
    }
    ring_consume(r, sent);
    // Counts writes, not bytes.
    s->net.sendcount++;
    if (r->send_unsent == 0)
        s->net.flushpending = 0;
    return 0;
}

// Settles the queued bytes before the cipher state changes: they are enciphered now, or left as
// they are when encipher is false. Either way they are marked as done, so mactcp_ex will not run
// them through a later cipher.
void mactcp_settlecrypt(bool encipher)
{
    SessionRecord* s = emdp;
    if (!s || !s->authparams)
        return;
    SendRing* r = &s->net.ring;
    if (!r->send_base || r->send_unsent <= r->send_crypted) {
        r->send_crypted = r->send_unsent;
        return;
    }
    if (encipher) {
        // From the first byte not yet enciphered to the last queued, across the wrap.
        uint8_t* p = r->send_get + r->send_crypted;
        if (p >= r->send_end)
            p -= kSendRingSize;
        uint32_t left = uint32_t(r->send_unsent - r->send_crypted);
        while (left > 0) {
            // Enciphers up to the physical end of the ring, then goes on from its start, keeping
            // the bytes in stream order as a stream cipher needs.
            uint32_t run = std::min<uint32_t>(left, uint32_t(r->send_end - p));
            if (s->transport.encipher)
                s->transport.encipher(s, p, int32_t(run));
            left -= run;
            p += run;
            if (p >= r->send_end)
                p = r->send_base;
        }
    }
    r->send_crypted = r->send_unsent;
}

// ---- Input ----

// Reads up to `chunk` bytes from the socket; the count, 0 at end of stream, or -1 (errno set).
static ssize_t readchunk(SessionRecord* s, uint32_t chunk)
{
    ssize_t n;
    do
        n = recv(s->net.socket, readbuffer, chunk, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
}

// The shared body of tcp_upcall and ssh_upcall.
static int32_t socketupcall(uint32_t chunk)
{
    SessionRecord* s = emdp;
    if (!s || s->net.socket < 0)
        return -1;
    // During the handshake the incoming bytes belong to the TLS layer and must not be read here.
    if (s->net.sslhandshaking) {
        s->net.datapending = 0;
        ssl_continue();
        return 0;
    }
    ssize_t n = readchunk(s, chunk);
    // Nothing to read yet is not a failure, so the socket stays open.
    if (n < 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
        s->net.datapending = 0;
        return -1;
    }
    if (n > 0) {
        s->net.datapending = 0;
        s->net.transportup = 1;
        // Deciphering is done in place and must come before receive, which sees only plain bytes.
        if (s->authparams && s->transport.decipher)
            s->transport.decipher(s, readbuffer, int32_t(n));
        if (s->transport.receive)
            s->transport.receive(s, readbuffer, int32_t(n));
        s->net.receivecount++;
        s->notify->received(s, int32_t(n));
        // A full read says more may wait; a short one emptied the socket, and
        // the reader's loop asks again before it stops.
        s->net.datapending = uint16_t(s->net.socket >= 0 && (size_t(n) == chunk || heldbytes(s)) ? 1 : 0);
        return 0;
    }
    // At end of stream n is 0 and no reason is set here, so socketclose records an orderly close
    // for a connected session.
    if (n < 0)
        setclosereason(s, errno);
    socketclose(s);
    s->net.datapending = 0;
    return -1;
}

int32_t tcp_upcall()
{
    return socketupcall(kSliceChunk);
}

int32_t ssh_upcall()
{
    return socketupcall(kSshReadChunk);
}

// ---- Closing ----

void setclosereason(SessionRecord* s, int32_t reason)
{
    // The first reason is kept, so errors that merely follow from the original failure do not
    // replace it.
    if (s->net.closereason == 0)
        s->net.closereason = reason;
}

// Ends TLS on a session's socket (the TLS code works on the current session).
static void endtls(SessionRecord* s)
{
    if (!s->net.ssl)
        return;
    SessionScope in(s);
    ssl_close();
}

int32_t socketclose(SessionRecord* s)
{
    if (s->net.socket < 0)
        return -1;
    // TLS is ended while the descriptor is still open, before the shutdown below.
    endtls(s);
    if (s->net.transportup) {
        shutdown(s->net.socket, SHUT_RDWR);
        s->net.transportup = 0;
    }
    int rc = close(s->net.socket);
    // Saved at once, before later calls can change errno; it is used only if close() itself failed
    // and no earlier reason exists.
    int err = errno;
    s->net.socket = -1;
    if (s->connected && s->net.closereason == 0)
        s->net.closereason = rc < 0 ? err : kReasonOrderly;
    s->net.connecting = 0;
    s->net.flushpending = 0;
    return 0;
}

int32_t mactcp_close()
{
    return socketclose(emdp);
}

int32_t mactcp_close(SessionRecord* s)
{
    getcontext(s);
    return socketclose(s);
}

int32_t mactcp_wrapup(SessionRecord* s)
{
    // The version without an argument works on emdp, so the session has to be made current first.
    getcontext(s);
    return mactcp_wrapup();
}

void conn_report(SessionRecord* s, const char* text)
{
    // The text is copied into the session, cut to fit if too long, so the pointer handed to status
    // does not depend on the caller's buffer.
    std::snprintf(s->net.lastreport, sizeof s->net.lastreport, "%s", text);
    s->notify->status(s, s->net.lastreport, kStatusNote);
}

void mtreset()
{
    SessionRecord* s = emdp;
    ring_reset(&s->net.ring);
    s->net.flushpending = 0;
    s->net.closereason = 0;
}

int32_t mactcp_wrapup()
{
    socketclose(emdp); // nothing when the socket is already closed
    return transport_wrapup();
}

int32_t transport_wrapup()
{
    SessionRecord* s = emdp;
    // Read before mtreset, which clears it; the callback then gets the reason while the session is
    // already reset.
    int32_t reason = s->net.closereason;
    s->net.closereason = 0;
    s->connected = 0;
    // Unsent bytes are discarded here, but the ring's memory stays until tcpmemoryreclaim.
    mtreset();
    return s->notify->closed(s, reason);
}

int32_t mactcpclrsendbuf()
{
    SessionRecord* s = emdp;
    // Set before closing, replacing any earlier reason, so this close is reported as orderly.
    s->net.closereason = kReasonOrderly;
    socketclose(s);
    return 0;
}

int32_t tcp_release(SessionRecord* s)
{
    if (!s)
        return 0;
    if (s->net.socket < 0)
        return -1;
    endtls(s);
    // There is no shutdown(), which would end the connection for other descriptors sharing the
    // socket as well; connected and closereason are also left alone.
    close(s->net.socket);
    s->net.socket = -1;
    s->net.transportup = 0;
    return 0;
}

void tcpmemoryreclaim(SessionRecord* s)
{
    if (s)
        ring_free(&s->net.ring);
}

int32_t netgetport()
{
    SessionRecord* s = emdp;
    if (!s || s->net.socket < 0)
        return 22;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(s->net.socket, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 22;
    // The port is returned in network byte order as a signed 16-bit value: on a little-endian
    // machine port 23 is stored as 0x1700 and comes back as 5888.
    return int16_t(sa.sin_port);
}
