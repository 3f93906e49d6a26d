/*
 * Runs a TLS client through OpenSSL while the caller's callbacks move the encrypted bytes. A
 * custom BIO joins the two: OpenSSL calls bioread and biowrite, which find the TlsContext in the
 * BIO's data and pass on to rd and wr. Callbacks, connection, name and exceptions are set first,
 * then tls_handshake is repeated until it returns 0, then data flows. A failed handshake, read or
 * write goes through failstatus, which weighs OpenSSL's error against what the BIO and
 * verifycallback left in the context.
 */
#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <new>
#include <string>

struct TlsContext {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    // Belongs to ssl once attached, so tls_dispose does not free it separately.
    BIO* bio = nullptr;
    TlsReadProc rd = nullptr;
    TlsWriteProc wr = nullptr;
    // Handed to the callbacks as it is; the context never frees it.
    void* connection = nullptr;
    bool allowexpired = false;
    bool allowanyroot = false;
    bool closed = false;
    int32_t iostatus = 0;     // the last callback status other than would-block
    int32_t want = 0;         // what the last call that would block waits for (tlsWantRead, tlsWantWrite)
    long refused = X509_V_OK; // the certificate fault that ended verification (a relaxed one is not kept)
    std::string relaxation;   // every exception that let the certificate through, in the order used
    std::string verifytext;
};

namespace {

BIO_METHOD* biomethod = nullptr;

TlsContext* biocontext(BIO* b)
{
    return static_cast<TlsContext*>(BIO_get_data(b));
}

int bioread(BIO* b, char* out, int len)
{
    TlsContext* c = biocontext(b);
    BIO_clear_retry_flags(b);
    if (!c || !c->rd || len <= 0)
        return -1;
    size_t n = size_t(len);
    int32_t st = c->rd(c->connection, reinterpret_cast<uint8_t*>(out), &n);
    // Bytes that arrived outrank the status: 5 bytes with errSSLWouldBlock count as a read of 5.
    if (n > 0)
        return int(n);
    if (st == errSSLWouldBlock) {
        // Without the retry flag OpenSSL would take -1 for a broken transport instead of reporting
        // SSL_ERROR_WANT_READ.
        BIO_set_retry_read(b);
        return -1;
    }
    // Kept for failstatus, since a BIO can only return a count or a failure, not the callback's
    // own number.
    c->iostatus = st;
    return st == errSSLClosedGraceful ? 0 : -1;
}

int biowrite(BIO* b, const char* in, int len)
{
    TlsContext* c = biocontext(b);
    BIO_clear_retry_flags(b);
    if (!c || !c->wr || len <= 0)
        return -1;
    size_t n = size_t(len);
    int32_t st = c->wr(c->connection, reinterpret_cast<const uint8_t*>(in), &n);
    if (n > 0)
        return int(n);
    // Status 0 with nothing written also counts as would-block, so a stalled write is tried again
    // instead of failing without a reason.
    if (st == errSSLWouldBlock || st == 0) {
        BIO_set_retry_write(b);
        return -1;
    }
    c->iostatus = st;
    return -1;
}

long bioctrl(BIO*, int cmd, long, void*)
{
    // OpenSSL flushes after sending handshake messages and stops if that fails. Nothing is
    // buffered here, so a flush succeeds at once; other commands get 0.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int biocreate(BIO* b)
{
    // OpenSSL refuses to read or write through a BIO that is not marked initialised.
    BIO_set_init(b, 1);
    return 1;
}

BIO_METHOD* getbiomethod()
{
    // The method table is built on first use and then shared by the contexts; it holds no state of
    // a connection.
    if (!biomethod) {
        biomethod = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quorvel-session");
        BIO_meth_set_read(biomethod, bioread);
        BIO_meth_set_write(biomethod, biowrite);
        BIO_meth_set_ctrl(biomethod, bioctrl);
        BIO_meth_set_create(biomethod, biocreate);
    }
    return biomethod;
}

// The chain faults that allowanyroot may excuse. verifystatus splits the same six between
// errSSLUnknownRootCert and errSSLNoRootCert.
bool untrustedroot(int err)
{
    return err == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || err == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
        err == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || err == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
        err == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE || err == X509_V_ERR_CERT_UNTRUSTED;
}

// OpenSSL calls this for each fault it finds; 1 carries on with verification, 0 ends it. Each
// fault needs its own permission: an expired, self-signed certificate passes only with both
// allowexpired and allowanyroot set. A wrong host name or a date still to come is never excused.
int verifycallback(int ok, X509_STORE_CTX* store)
{
    if (ok)
        return 1;
    // The way back to the context: the store knows its SSL, and tls_newcontext put the context in
    // the SSL's app data.
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsContext* c = ssl ? static_cast<TlsContext*>(SSL_get_app_data(ssl)) : nullptr;
    int err = X509_STORE_CTX_get_error(store);
    const char* relaxed = nullptr;
    if (c && c->allowanyroot && untrustedroot(err))
        relaxed = "certificate root not verified (allowed by the session)";
    else if (c && c->allowexpired && err == X509_V_ERR_CERT_HAS_EXPIRED)
        relaxed = "expired certificate (allowed by the session)";
    if (relaxed) {
        // One certificate can need several exceptions; each is named once.
        if (c->relaxation.find(relaxed) == std::string::npos)
            c->relaxation += (c->relaxation.empty() ? "" : ", ") + std::string(relaxed);
        return 1;
    }
    if (c) {
        c->verifytext = X509_verify_cert_error_string(err);
        c->refused = err;
    }
    return 0;
}

int32_t verifystatus(long v)
{
    switch (v) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return errSSLHostNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return errSSLCertExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return errSSLCertNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return errSSLUnknownRootCert;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return errSSLNoRootCert;
    case X509_V_ERR_CERT_REVOKED:
        return errSSLPeerCertRevoked;
    default:
        return errSSLXCertChainInvalid;
    }
}

// The status of a failed OpenSSL call.
int32_t failstatus(TlsContext* c, int rc)
{
    // Must come first: SSL_get_error looks at the error queue, which the branches below empty.
    int e = SSL_get_error(c->ssl, rc);
    // The direction need not match the call: a handshake or a read may have to wait until the
    // socket can be written.
    c->want = e == SSL_ERROR_WANT_READ ? tlsWantRead : e == SSL_ERROR_WANT_WRITE ? tlsWantWrite : 0;
    switch (e) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return errSSLWouldBlock;
    case SSL_ERROR_ZERO_RETURN:
        return errSSLClosedGraceful;
    case SSL_ERROR_SYSCALL:
        // An entry left in the queue could make the next SSL_get_error misjudge an unrelated call.
        ERR_clear_error();
        if (c->iostatus)
            return c->iostatus;
        return errSSLClosedNoNotify;
    default: {
        // Only a fault that verification refused counts: the library's verify result
        // still holds an error the session's settings let through.
        long v = c->refused;
        // Copied before the queue is cleared, as the reason codes below are taken from it.
        unsigned long err = ERR_peek_last_error();
        ERR_clear_error();
        // A refused certificate also leaves a general SSL error in the queue, so it is tested
        // first to keep the precise status.
        if (v != X509_V_OK)
            return verifystatus(v);
        if (c->iostatus)
            return c->iostatus;
        // Reason codes are numbered per library, so they mean something only once the library is
        // known to be SSL.
        if (ERR_GET_LIB(err) == ERR_LIB_SSL) {
            int reason = ERR_GET_REASON(err);
            if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
                reason == SSL_R_WRONG_VERSION_NUMBER)
                return errSSLPeerProtocolVersion;
            if (reason == SSL_R_NO_SHARED_CIPHER)
                return errSSLNegotiation;
            if (reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE)
                return errSSLPeerHandshakeFail;
            if (reason == SSL_R_TLSV1_ALERT_UNKNOWN_CA)
                return errSSLPeerUnknownCA;
            if (reason == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE)
                return errSSLPeerBadCert;
        }
        return errSSLProtocol;
    }
    }
}

} // namespace

TlsContext* tls_newcontext()
{
    auto* c = new (std::nothrow) TlsContext;
    if (!c)
        return nullptr;
    c->ctx = SSL_CTX_new(TLS_client_method());
    if (!c->ctx) {
        delete c;
        return nullptr;
    }
    SSL_CTX_set_default_verify_paths(c->ctx);
    // Set before SSL_new, because the SSL copies its verify settings from the SSL_CTX.
    SSL_CTX_set_verify(c->ctx, SSL_VERIFY_PEER, verifycallback);
    c->ssl = SSL_new(c->ctx);
    c->bio = BIO_new(getbiomethod());
    if (!c->ssl || !c->bio) {
        // Not yet attached to the SSL, so the BIO is freed here; tls_dispose then handles
        // whichever of ssl and ctx exists.
        if (c->bio)
            BIO_free(c->bio);
        c->bio = nullptr;
        tls_dispose(c);
        return nullptr;
    }
    BIO_set_data(c->bio, c);
    SSL_set_bio(c->ssl, c->bio, c->bio); // the SSL owns the BIO now
    SSL_set_app_data(c->ssl, c);
    // A long write may finish after one record, so callers go on from *processed. A write that
    // would block may be repeated from another address, provided the bytes are the same.
    SSL_set_mode(c->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_connect_state(c->ssl);
    return c;
}

int32_t tls_setiofuncs(TlsContext* c, TlsReadProc rd, TlsWriteProc wr)
{
    if (!c || !rd || !wr)
        return tlsParamErr;
    c->rd = rd;
    c->wr = wr;
    return 0;
}

int32_t tls_setconnection(TlsContext* c, void* connection)
{
    if (!c)
        return tlsParamErr;
    c->connection = connection;
    return 0;
}

int32_t tls_setprotocolversion(TlsContext* c, uint32_t protocol)
{
    if (!c)
        return tlsParamErr;
    // Only tlsProtocol1Only changes the SSL, pinning both limits to TLS 1.0; numbers above 5 are
    // refused.
    switch (protocol) {
    case tlsProtocolAny:
    case tlsProtocol2: // the old protocols are gone: negotiate what the library allows
    case tlsProtocol3:
    case tlsProtocol3Only:
    case tlsProtocol1:
        return 0;
    case tlsProtocol1Only:
        SSL_set_min_proto_version(c->ssl, TLS1_VERSION);
        SSL_set_max_proto_version(c->ssl, TLS1_VERSION);
        return 0;
    default:
        return tlsParamErr;
    }
}

int32_t tls_setpeerdomainname(TlsContext* c, const char* name, bool check)
{
    if (!c || !name || !*name)
        return tlsParamErr;
    unsigned char ip[16];
    bool literal = inet_pton(AF_INET, name, ip) == 1 || inet_pton(AF_INET6, name, ip) == 1;
    if (!literal && !SSL_set_tlsext_host_name(c->ssl, name))
        return tlsParamErr;
    // Skips only the name match; the chain is still verified.
    if (!check)
        return 0;
    X509_VERIFY_PARAM* p = SSL_get0_param(c->ssl);
    int ok = literal ? X509_VERIFY_PARAM_set1_ip_asc(p, name) : X509_VERIFY_PARAM_set1_host(p, name, 0);
    return ok ? 0 : tlsParamErr;
}

int32_t tls_setallowsexpiredcerts(TlsContext* c, bool allow)
{
    if (!c)
        return tlsParamErr;
    // verifycallback reads this during the handshake, so it has to be set before then.
    c->allowexpired = allow;
    return 0;
}

int32_t tls_setallowsanyroot(TlsContext* c, bool allow)
{
    if (!c)
        return tlsParamErr;
    c->allowanyroot = allow;
    return 0;
}

int32_t tls_handshake(TlsContext* c)
{
    if (!c || !c->rd)
        return tlsParamErr;
    // Cleared before each call, so that failstatus cannot report a status from an earlier one.
    c->iostatus = 0;
    c->want = 0;
    int rc = SSL_do_handshake(c->ssl);
    if (rc == 1)
        return 0;
    return failstatus(c, rc);
}

int32_t tls_read(TlsContext* c, uint8_t* data, size_t length, size_t* processed)
{
    *processed = 0;
    if (!c)
        return tlsParamErr;
    c->iostatus = 0;
    c->want = 0;
    if (SSL_read_ex(c->ssl, data, length, processed) == 1)
        return 0;
    // SSL_read_ex returns 0 for every failure, and SSL_get_error expects that result.
    return failstatus(c, 0);
}

int32_t tls_write(TlsContext* c, const uint8_t* data, size_t length, size_t* processed)
{
    *processed = 0;
    if (!c)
        return tlsParamErr;
    c->iostatus = 0;
    c->want = 0;
    if (SSL_write_ex(c->ssl, data, length, processed) == 1)
        return 0;
    return failstatus(c, 0);
}

size_t tls_bufferedreadsize(TlsContext* c)
{
    // Counts bytes already decrypted inside OpenSSL. The socket does not show as readable for
    // these, so a caller that waits on it should look here first.
    return c && c->ssl ? size_t(SSL_pending(c->ssl)) : 0;
}

int32_t tls_close(TlsContext* c)
{
    if (!c || c->closed)
        return 0;
    // Marked before the attempt, so the notice is not tried twice; its failure is dropped and the
    // queue emptied for later calls.
    c->closed = true;
    SSL_shutdown(c->ssl);
    ERR_clear_error();
    return 0;
}

void tls_dispose(TlsContext* c)
{
    if (!c)
        return;
    // Freed while the context still exists, because the BIO's data points at it.
    if (c->ssl)
        SSL_free(c->ssl); // frees the BIO too
    if (c->ctx)
        SSL_CTX_free(c->ctx);
    delete c;
}

const char* tls_ciphername(TlsContext* c)
{
    const SSL_CIPHER* ci = c && c->ssl ? SSL_get_current_cipher(c->ssl) : nullptr;
    if (!ci)
        return "SSL_NO_SUCH_CIPHERSUITE";
    const char* n = SSL_CIPHER_standard_name(ci);
    return n ? n : "Unknown SSL Cipher Suite";
}

uint32_t tls_cipherid(TlsContext* c)
{
    const SSL_CIPHER* ci = c && c->ssl ? SSL_get_current_cipher(c->ssl) : nullptr;
    // The two-byte number used in the protocol, such as 0x1301 for TLS_AES_128_GCM_SHA256; 0xFFFF
    // means no suite is agreed yet.
    return ci ? uint32_t(SSL_CIPHER_get_protocol_id(ci)) : 0xFFFF;
}

uint32_t tls_protocolversion(TlsContext* c)
{
    return c && c->ssl ? uint32_t(SSL_version(c->ssl)) : 0;
}

int32_t tls_wants(TlsContext* c)
{
    return c ? c->want : 0;
}

const char* tls_relaxation(TlsContext* c)
{
    // Points into the context: valid until another exception is added or tls_dispose runs.
    return c ? c->relaxation.c_str() : "";
}

const char* tls_verifytext(TlsContext* c)
{
    return c ? c->verifytext.c_str() : "";
}
