/*
 * Carries a session's bytes over TLS on its non-blocking socket. makesslconnection builds a
 * context, arms a time limit and takes the first handshake step; ssl_continue takes later ones
 * until the handshake succeeds or fails. After that ssl_upcall hands received bytes to the session
 * and ssl_send passes output on, while the TLS layer moves the raw bytes through SocketRead and
 * SocketWrite. Set-up, handshake, upcall, send and close work on emdp, which must be set
 * beforehand. Failures end in socketclose, and the first recorded reason stands.
 */
#include "net/ssl.h"

#include "net/resolve.h"
#include "net/socket.h"
#include "core/session.h"
#include "core/timer.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// In milliseconds. It is read when makesslconnection arms the timer, so a change does not touch a
// handshake under way.
uint64_t ssl_handshakelimitms = 30000;

namespace {

struct StatusText {
    int32_t status;
    const char* text;
};

// The order carries no meaning, since no status appears twice. A status outside the table, such as
// -9841, reads as "Unknown error".
const StatusText statustexts[] = {
    {-9800, "SSL protocol error"},
    {-9801, "The cipher suite negotiation failed"},
    {-9802, "A fatal alert was encountered"},
    {-9803, "Function is blocked; waiting for I/O"},
    {-9804, "An attempt to restore an unknown session failed"},
    {-9805, "The connection closed gracefully"},
    {-9806, "The connection closed due to an error"},
    {-9807, "Invalid certificate chain"},
    {-9808, "Bad certificate format"},
    {-9809, "An underlying cryptographic error was encountered"},
    {-9810, "Internal error"},
    {-9811, "Module attach failure"},
    {-9812, "Certificate chain is valid, but root is not trusted"},
    {-9813, "No root certificate for the certificate chain"},
    {-9814, "The certificate chain had an expired certificate"},
    {-9815, "The certificate chain had a certificate that is not yet valid"},
    {-9816, "The server closed the session with no notification"},
    {-9817, "An insufficient buffer was provided"},
    {-9818, "A bad SSL cipher suite was encountered"},
    {-9819, "An unexpected message was received"},
    {-9820, "A bad record MAC was encountered"},
    {-9821, "Decryption failed"},
    {-9822, "A record overflow occurred"},
    {-9823, "Decompression failed"},
    {-9824, "The handshake failed"},
    {-9825, "A bad certificate was encountered"},
    {-9826, "An unsupported certificate format was encountered"},
    {-9827, "The certificate was revoked"},
    {-9828, "The certificate expired"},
    {-9829, "The certificate is unknown"},
    {-9830, "An illegal parameter was encountered"},
    {-9831, "An unknown certificate authority was encountered"},
    {-9832, "Access was denied"},
    {-9833, "A decoding error occurred"},
    {-9834, "A decryption error occurred"},
    {-9835, "An export restriction occurred"},
    {-9836, "A bad protocol version was encountered"},
    {-9837, "There is insufficient security for this operation"},
    {-9838, "An internal error occurred"},
    {-9839, "The user canceled the operation"},
    {-9840, "No renegotiation is allowed"},
    {-9843, "Peer host name mismatch:  Quorvel Telnet configuration \"Verify host domain name\" is enabled"},
    {-9844, "The peer dropped the connection before responding"},
    {-9845, "Decryption failed"},
    {-9846, "A bad record MAC was encountered"},
    {-9847, "A record overflow occurred"},
    {-9848, "A configuration error occurred"},
    {0, "noErr"},
    {-4, "unimpErr"},
    {-36, "ioErr"},
    {-50, "paramErr"},
    {-108, "memFullErr"},
    {-909, "badReqErr"},
};

// Shared by the sessions: ssl_upcall fills it and hands it straight to the receiver, so the bytes
// stand only until the next ssl_upcall.
uint8_t sslbuffer[kReadChunk];

// The TLS layer hands back the bare pointer given to tls_setconnection, so it is checked before a
// field is touched; null means the session is no longer valid.
SessionRecord* livesession(void* connection)
{
    auto* s = static_cast<SessionRecord*>(connection);
    return invalidconn(s) == 0 ? s : nullptr;
}

// Ends the current session's connection after a TLS failure: the reason is
// recorded once (a socket error recorded by the callbacks stands), the text is
// kept for the report, and the socket is closed.
void tlsfailed(SessionRecord* s, const char* text, int32_t reason)
{
    // The first text wins, cut to fit; makesslconnection empties the field, so words from an
    // earlier attempt do not block these.
    if (s->net.endreason[0] == 0)
        std::snprintf(s->net.endreason, sizeof s->net.endreason, "%.*s", int(sizeof s->net.endreason - 1), text);
    setclosereason(s, reason);
    // With the flag down and the timer cleared, neither ssl_continue nor handshaketimeout acts on
    // this handshake again.
    s->net.sslhandshaking = 0;
    tm_clear(&s->net.handshaketimer);
    s->net.sslresume = 0;
    s->starttlspending = 0;
    socketclose(s);
}

// A failure while data flows: a socket error recorded by the callbacks stands;
// anything else is a TLS failure that ends the connection with its own words.
void datafailed(SessionRecord* s, int32_t status)
{
    char text[160];
    std::snprintf(text, sizeof text, "SSL: %s", ssl_statustext(status));
    // SocketRead and SocketWrite set closereason at a socket error; the TLS status is then a mere
    // consequence, and the connection closes without an SSL text.
    if (s->net.closereason == 0)
        tlsfailed(s, text, EPROTO);
    else
        socketclose(s);
}

// The alert carries the status number, the session's own text does not. Status -9807 with the
// detail "x" alerts "SSL Handshake failed: Invalid certificate chain (x) (-9807)".
void handshakefailed(SessionRecord* s, int32_t status, const char* detail)
{
    char text[256];
    if (detail && *detail && status != errSSLHostNameMismatch)
        std::snprintf(text, sizeof text, "SSL Handshake failed: %s (%s)", ssl_statustext(status), detail);
    else
        std::snprintf(text, sizeof text, "SSL Handshake failed: %s", ssl_statustext(status));
    char alert[300];
    std::snprintf(alert, sizeof alert, "%s (%d)", text, int(status));
    conn_alerted(alert);
    // Aborted as an orderly close so that a refused certificate does not loop through reconnection.
    tlsfailed(s, text, kReasonOrderly);
}

// For a step of makesslconnection that fails before the handshake begins; `step` serves as both
// alert and close text.
void setupfailed(SessionRecord* s, const char* step, int32_t status)
{
    char alert[160];
    std::snprintf(alert, sizeof alert, "%s (%d)", step, int(status));
    conn_alerted(alert);
    tlsfailed(s, step, kReasonOrderly);
}

void handshakedone(SessionRecord* s)
{
    s->net.sslhandshaking = 0;
    tm_clear(&s->net.handshaketimer);
    // From here ssl_close calls tls_close; before this point it just disposes of the context.
    s->sslactive = 1;
    s->starttlspending = 0;
    s->net.negotiatedcipher = tls_cipherid(s->net.ssl);
    s->net.negotiatedprotocol = tls_protocolversion(s->net.ssl);
    // Any exception the session's settings made is shown with the cipher suite.
    const char* relax = tls_relaxation(s->net.ssl);
    char text[256];
    std::snprintf(text, sizeof text, "%s%s%s%s", tls_ciphername(s->net.ssl), relax && *relax ? ", " : "",
                  relax ? relax : "", s->settings.sslverifyhost ? "" : ", host name not checked (session setting)");
    std::snprintf(s->net.lastreport, sizeof s->net.lastreport, "%s", text);
    s->notify->status(s, text, kStatusSecured);
    s->net.flushpending = 1; // bytes queued during the handshake go out now
    if (s->net.sslresume) {
        s->net.sslresume = 0;
        s->notify->opened(s);
    }
}

// The handshake's time limit, as a timer: the loop sleeps while a silent server is awaited.
void handshaketimeout(intptr_t arg)
{
    // The session may have gone since the timer was set, so the pointer is checked before its
    // fields are read.
    auto* s = reinterpret_cast<SessionRecord*>(arg);
    if (invalidconn(s) != 0 || !s->net.sslhandshaking)
        return;
    // The timer can fire while another session is current, and the closing code works on the
    // current one.
    SessionScope in(s);
    const char* text = "SSL Handshake failed: the server did not answer in time";
    conn_alerted(text);
    tlsfailed(s, text, kReasonOrderly);
}

} // namespace

const char* ssl_statustext(int32_t status)
{
    for (const auto& e : statustexts)
        if (e.status == status)
            return e.text;
    return "Unknown error";
}

// Reads until the wanted count is in or the socket runs dry, with the count so far in *length
// either way. With 100 wanted and 60 waiting, *length is 60 and the result errSSLWouldBlock.
int32_t SocketRead(void* connection, uint8_t* data, size_t* length)
{
    SessionRecord* s = livesession(connection);
    size_t want = *length;
    *length = 0;
    if (!s || s->net.socket < 0)
        return errSSLClosedAbort;
    while (*length < want) {
        ssize_t n = recv(s->net.socket, data + *length, want - *length, MSG_DONTWAIT);
        if (n > 0) {
            *length += size_t(n);
            continue;
        }
        if (n == 0) {
            setclosereason(s, kReasonOrderly);
            return errSSLClosedGraceful;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EINPROGRESS)
            return errSSLWouldBlock;
        // The exact errno survives as the close reason, because the TLS layer gets just a coarse
        // status.
        setclosereason(s, errno);
        return errno == ECONNRESET ? errSSLClosedAbort : tlsIoErr;
    }
    return 0;
}

int32_t SocketWrite(void* connection, const uint8_t* data, size_t* length)
{
    SessionRecord* s = livesession(connection);
    size_t want = *length;
    *length = 0;
    if (!s || s->net.socket < 0)
        return errSSLClosedAbort;
    while (*length < want) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE here instead of raising
        // SIGPIPE, which by default ends the process.
        ssize_t n = send(s->net.socket, data + *length, want - *length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            *length += size_t(n);
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == ENOBUFS || errno == EINPROGRESS)
            return errSSLWouldBlock;
        setclosereason(s, errno);
        return tlsIoErr;
    }
    return 0;
}

int32_t makesslconnection()
{
    SessionRecord* s = emdp;
    s->net.negotiatedcipher = 0;
    s->net.negotiatedprotocol = 0;
    s->net.endreason[0] = 0;
    // Remembers whether TLS starts the connection or upgrades it through STARTTLS; handshakedone
    // tells the session `opened` in the first case only.
    s->net.sslresume = s->starttlspending ? 0 : 1;
    if (s->net.ssl) { // a context left from an earlier attempt
        tls_dispose(s->net.ssl);
        s->net.ssl = nullptr;
    }
    TlsContext* c = tls_newcontext();
    if (!c) {
        setupfailed(s, "SSLNewContext failed", tlsMemFullErr);
        return tlsMemFullErr;
    }
    // The session owns the context before any set-up step can fail, so ssl_close can dispose of
    // it.
    s->net.ssl = c;
    int32_t st = tls_setiofuncs(c, SocketRead, SocketWrite);
    if (st) {
        setupfailed(s, "SSLSetIOFuncs failed", st);
        return st;
    }
    if ((st = tls_setprotocolversion(c, s->settings.sslprotocol)) != 0) {
        setupfailed(s, "SSLSetProtocolVersion failed", st);
        return st;
    }
    if ((st = tls_setconnection(c, s)) != 0) {
        setupfailed(s, "SSLSetConnection failed", st);
        return st;
    }
    char host[kMaxHostSpec + 1] = {0};
    int32_t port = 0, number = 0;
    if (s->hostspec && gethandlesize(s->hostspec) > 0) {
        char spec[kMaxHostSpec + 1] = {0};
        size_t n = gethandlesize(s->hostspec);
        // At most kMaxHostSpec bytes go into a zero-filled buffer one byte larger, so the string
        // is terminated even when the handle's bytes are not.
        std::memcpy(spec, hptr(s->hostspec), n < sizeof spec - 1 ? n : sizeof spec - 1);
        parse_hlasthost(spec, host, sizeof host, &port, &number);
    }
    // The name goes out for SNI always; it is matched against the certificate unless the session relaxes it.
    if (host[0]) {
        if ((st = tls_setpeerdomainname(c, host, s->settings.sslverifyhost != 0)) != 0) {
            setupfailed(s, "SSLSetPeerDomainName failed", st);
            return st;
        }
    } else if (s->settings.sslverifyhost) {
        // Checking was asked for but there is no name to check against, so the connection is
        // refused rather than made unchecked.
        setupfailed(s, "SSLSetPeerDomainName failed", tlsParamErr);
        return tlsParamErr;
    }
    if (s->settings.sslexpired && (st = tls_setallowsexpiredcerts(c, true)) != 0) {
        setupfailed(s, "SSLSetAllowExpiredCerts failed", st);
        return st;
    }
    if (s->settings.sslanyroot && (st = tls_setallowsanyroot(c, true)) != 0) {
        setupfailed(s, "SSLSetAllowAnyRoot failed", st);
        return st;
    }
    // Raised before ssl_continue, which does nothing without it.
    s->net.sslhandshaking = 1;
    // Converted to sixtieths of a second and rounded up, so that a short limit does not become 0:
    // 30000 ms gives 1800 ticks, 1 ms gives 1. The cap keeps the cast within range.
    uint64_t ticks = (ssl_handshakelimitms * 60 + 999) / 1000;
    tm_tset(int32_t(ticks > INT32_MAX ? INT32_MAX : ticks), handshaketimeout, intptr_t(s), &s->net.handshaketimer);
    s->notify->status(s, "SSL/TLS handshake...", kStatusNote);
    return ssl_continue();
}

int32_t ssl_continue()
{
    // A result of 0 covers done, still waiting and nothing to do; sslhandshaking tells a waiting
    // handshake from the others.
    SessionRecord* s = emdp;
    if (!s->net.sslhandshaking || !s->net.ssl)
        return 0;
    int32_t st = tls_handshake(s->net.ssl);
    if (st == 0) {
        handshakedone(s);
        return 0;
    }
    if (st == errSSLWouldBlock) {
        // Readable data always wakes the loop; writability only while the handshake waits to send,
        // since a connected socket is nearly always writable.
        s->net.flushpending = tls_wants(s->net.ssl) == tlsWantWrite ? 1 : 0;
        return 0;
    }
    handshakefailed(s, st, tls_verifytext(s->net.ssl));
    return st;
}

int32_t ssl_upcall()
{
    SessionRecord* s = emdp;
    if (!s || s->net.socket < 0 || !s->net.ssl)
        return -1;
    // Until the handshake ends, incoming bytes belong to it. ssl_continue deals with a failure
    // itself, so the status is not passed on.
    if (s->net.sslhandshaking) {
        s->net.datapending = 0;
        ssl_continue();
        return 0;
    }
    size_t got = 0;
    int32_t st = tls_read(s->net.ssl, sslbuffer, kSliceChunk, &got);
    s->net.datapending = 0;
    // Bytes can arrive together with errSSLWouldBlock, so `got` decides whether there is something
    // to deliver.
    if (st == 0 || st == errSSLWouldBlock) {
        if (got > 0) {
            if (s->transport.receive)
                s->transport.receive(s, sslbuffer, int32_t(got));
            s->net.receivecount++;
            s->notify->received(s, int32_t(got));
        }
        return 0;
    }
    if (st == errSSLClosedGraceful) {
        setclosereason(s, kReasonOrderly);
        socketclose(s);
        return -1;
    }
    datafailed(s, st);
    return -1;
}

// A blocked write is no error: the result is 0, and *sent tells the caller how much has gone,
// possibly nothing.
int32_t ssl_send(const uint8_t* data, uint32_t length, uint32_t* sent)
{
    SessionRecord* s = emdp;
    size_t done = 0;
    int32_t st = tls_write(s->net.ssl, data, length, &done);
    *sent = uint32_t(done);
    if (st == 0 || st == errSSLWouldBlock)
        return 0;
    datafailed(s, st);
    return -1;
}

// Bytes already inside the TLS layer no longer show in a poll of the socket; this count reveals
// them. It is 0 without a context.
uint32_t ssl_bufferedreadsize(SessionRecord* s)
{
    return s && s->net.ssl ? uint32_t(tls_bufferedreadsize(s->net.ssl)) : 0;
}

void ssl_close()
{
    SessionRecord* s = emdp;
    // tls_close needs the context, so it comes before the disposal. The cleared fields make a
    // second call harmless.
    if (s->sslactive) {
        tls_close(s->net.ssl);
        s->sslactive = 0;
    }
    if (s->net.ssl) {
        tls_dispose(s->net.ssl);
        s->net.ssl = nullptr;
    }
    s->net.sslhandshaking = 0;
    tm_clear(&s->net.handshaketimer);
}
