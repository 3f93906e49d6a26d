// The SSL/TLS client on a socket the program owns, on OpenSSL.  The program
// supplies the read and write callbacks (its own non-blocking socket code), so
// the library never touches the descriptor.  Statuses follow the numbering the
// connection code reports (0 success, -9803 would block, -9805 closed
// gracefully, ...).  The peer's certificate is verified against the system
// store (SSL_CERT_FILE / SSL_CERT_DIR honoured) and the host name by default.
#pragma once
#include <cstddef>
#include <cstdint>

struct TlsContext;

enum : int32_t {
    tlsNoErr = 0,
    tlsParamErr = -50,
    tlsIoErr = -36,
    tlsMemFullErr = -108,
    errSSLProtocol = -9800,
    errSSLNegotiation = -9801,
    errSSLFatalAlert = -9802,
    errSSLWouldBlock = -9803,
    errSSLClosedGraceful = -9805,
    errSSLClosedAbort = -9806,
    errSSLXCertChainInvalid = -9807,
    errSSLBadCert = -9808,
    errSSLCrypto = -9809,
    errSSLInternal = -9810,
    errSSLUnknownRootCert = -9812,
    errSSLNoRootCert = -9813,
    errSSLCertExpired = -9814,
    errSSLCertNotYetValid = -9815,
    errSSLClosedNoNotify = -9816,
    errSSLPeerHandshakeFail = -9824,
    errSSLPeerBadCert = -9825,
    errSSLPeerCertRevoked = -9827,
    errSSLPeerUnknownCA = -9831,
    errSSLPeerProtocolVersion = -9836,
    errSSLHostNameMismatch = -9843,
    errSSLConnectionRefused = -9844,
};

// Protocol choices (the stored setting's values).
enum : uint32_t {
    tlsProtocolAny = 0,
    tlsProtocol2 = 1,
    tlsProtocol3 = 2,
    tlsProtocol3Only = 3,
    tlsProtocol1 = 4,
    tlsProtocol1Only = 5,
};

// Reads up to *length bytes into data; sets *length to the count read.
using TlsReadProc = int32_t (*)(void* connection, uint8_t* data, size_t* length);
// Writes *length bytes; sets *length to the count written.
using TlsWriteProc = int32_t (*)(void* connection, const uint8_t* data, size_t* length);

// A client context, or null when memory is short.
TlsContext* tls_newcontext();
int32_t tls_setiofuncs(TlsContext* c, TlsReadProc rd, TlsWriteProc wr);
int32_t tls_setconnection(TlsContext* c, void* connection);
int32_t tls_setprotocolversion(TlsContext* c, uint32_t protocol);
// The server's name: sent for SNI and, when `check` is set, matched against the certificate.
int32_t tls_setpeerdomainname(TlsContext* c, const char* name, bool check);
// Narrow exceptions: an expired certificate, a chain whose root is not trusted.
int32_t tls_setallowsexpiredcerts(TlsContext* c, bool allow);
int32_t tls_setallowsanyroot(TlsContext* c, bool allow);
// One step of the handshake: 0 done, errSSLWouldBlock, or the failure's status.
int32_t tls_handshake(TlsContext* c);
// What a call that returned errSSLWouldBlock waits for on the socket: tlsWantRead,
// tlsWantWrite, or 0.
enum : int32_t { tlsWantRead = 1, tlsWantWrite = 2 };
int32_t tls_wants(TlsContext* c);
// Application data; 0 or errSSLWouldBlock with *processed set, else a failure status.
int32_t tls_read(TlsContext* c, uint8_t* data, size_t length, size_t* processed);
int32_t tls_write(TlsContext* c, const uint8_t* data, size_t length, size_t* processed);
size_t tls_bufferedreadsize(TlsContext* c);
// Sends the close notice (once, without waiting).
int32_t tls_close(TlsContext* c);
void tls_dispose(TlsContext* c);
// After the handshake: the IANA name of the cipher suite, its number, the protocol version.
const char* tls_ciphername(TlsContext* c);
uint32_t tls_cipherid(TlsContext* c);
uint32_t tls_protocolversion(TlsContext* c);
// Every exception that let the certificate through, joined by ", " ("" when none was needed).
const char* tls_relaxation(TlsContext* c);
// The library's own words for the last verification failure ("" when none).
const char* tls_verifytext(TlsContext* c);
