/*
 * Runs the client side of Kerberos 5 authentication for a telnet connection: it finds or obtains a
 * ticket, sends the AP-REQ, judges the host's replies and can forward the user's credentials.
 * Initialization creates the shared library context and logs the user in when the default cache
 * holds no valid ticket. The send step stores the auth context, the chosen key and the modifiers
 * in the per-connection state, and the reply handler needs all three to verify the host and to
 * pass the key to the ENCRYPT machine. Cleanup frees the shared context last, since the
 * per-connection state is released through it.
 */
#include "telnet/krb5auth.h"

#include "config/globalconfig.h"
#include "config/passwords.h"
#include "core/connect.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "crypto/des.h"
#include "crypto/wipe.h"
#include "net/socket.h"
#include "telnet/authmodules.h"
#include "telnet/encrypt.h"
#include "telnet/telnet.h"
#include "terminal/line25.h"

#include <profile.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Created by kerberos5_init on first need and shared by all connections. It is null before that
// and after kerberos_cleanup, so code that can run at those times tests it first.
krb5_context telnet_context = nullptr;
// Set to 1 only when kinit succeeded here. kerberos_cleanup reads it so that a ticket cache which
// was already valid beforehand is not emptied.
uint16_t k5byquor = 0;

namespace {

constexpr uint8_t kIac = 255;
constexpr size_t kFieldMax = 99; // what the login dialog keeps of a name or password
constexpr int32_t kDefaultLifetime = 36000;
constexpr krb5_deltat kNoLifetime = 2160000; // a lifetime of 0 minutes asks for 25 days

// The library's text for a status, also before a context exists.
std::string errtext(krb5_error_code code)
{
    if (!telnet_context)
        return error_message(code);
    const char* m = krb5_get_error_message(telnet_context, code);
    // The text is copied because the library's string has to be given back with
    // krb5_free_error_message before returning.
    std::string t = m ? m : "unknown error";
    krb5_free_error_message(telnet_context, m);
    return t;
}

KerberosAuthState* stateof(AuthModuleParams* p)
{
    return p ? static_cast<KerberosAuthState*>(p->authstate) : nullptr;
}

// A Kerberos report, as com_err would word it, to the event log.  No secret
// is ever among the arguments.
void k5report(const char* who, krb5_error_code code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// A null `who` drops the prefix and a zero `code` drops the library's text. For example "Kerberos
// 5", 0, "Password incorrect" logs "Kerberos 5: Password incorrect". Messages are cut at 1023
// characters.
void k5report(const char* who, krb5_error_code code, const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::string line;
    if (who)
        line = std::string(who) + ": ";
    if (code)
        line += errtext(code) + " ";
    line += text;
    // The finished line goes through "%s", so a percent sign in an error text or a name is not
    // taken as a format.
    seclog("%s", line.c_str());
}

// Library messages go to the event log too, never to the standard error.
void comerrhook(const char* who, long code, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    seclog("%s%s%s%s", who ? who : "", who ? ": " : "", code ? error_message(code) : "", text);
}

// Text from the host as it may appear on the status line: printable, bounded.
std::string krbhosttext(const uint8_t* p, int32_t n)
{
    std::string t;
    for (int32_t i = 0; p && i < n && i < 200; i++)
        t.push_back(p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '?');
    return t;
}

// Frees its principal when the scope ends, which lets the functions below return early on any
// error. It releases through telnet_context, so that context must outlive every Principal.
struct Principal {
    krb5_principal p = nullptr;
    ~Principal()
    {
        if (p)
            krb5_free_principal(telnet_context, p);
    }
};

// Closes the cache handle at scope end. Code that closes it sooner must set `cc` to null, or the
// destructor closes it a second time.
struct Cache {
    krb5_context ctx;
    krb5_ccache cc = nullptr;
    explicit Cache(krb5_context c) : ctx(c) { }
    ~Cache()
    {
        if (cc)
            krb5_cc_close(ctx, cc);
    }
};

krb5_error_code tgsprincipal(krb5_context ctx, krb5_const_principal client, krb5_principal* out)
{
    const krb5_data* realm = krb5_princ_realm(ctx, client);
    return krb5_build_principal_ext(ctx, out, realm->length, realm->data, KRB5_TGS_NAME_SIZE, KRB5_TGS_NAME,
                                    realm->length, realm->data, 0);
}

// IAC SB AUTHENTICATION IS type modifiers subcode, the data with 255
// doubled, IAC SE.
bool ismessage(std::string& out, const KerberosAuthState* k, uint8_t subcode, const krb5_data& data)
{
    out.assign("\xff\xfa\x25", 3);
    out.push_back(char(kAuthIs));
    out.push_back(char(k->authtype));
    out.push_back(char(k->authmodifiers));
    out.push_back(char(subcode));
    for (unsigned i = 0; i < data.length; i++) {
        out.push_back(data.data[i]);
        if (uint8_t(data.data[i]) == kIac)
            out.push_back(char(kIac));
        // The two bytes kept in reserve are for the closing IAC SE.
        if (out.size() + 2 > kKrbMessageMax)
            return false;
    }
    out.append("\xff\xf0", 2);
    return true;
}

void sessionstartedrule()
{
    if (emdp && emdp->sessionstarted && emdp->termwindow)
        set25(3);
}

// Hands the key chosen at the AP-REQ to the ENCRYPT machine.
void handoverkey(AuthModuleParams* p, KerberosAuthState* k)
{
    if (!k->keyblock)
        return;
    p->sessionkey.type = 1;
    p->sessionkey.length = k->keyblock->length;
    p->sessionkey.data = k->keyblock->contents;
    encrypt_session_key(p, &p->sessionkey);
}

// The host failed to prove who it is: the connection ends before anything
// more is sent or typed to it, then the user is told.
void failclose(AuthModuleParams* p, const std::string& text)
{
    p->closing = 1;
    p->outputon = 0;
    p->outputpending = 0;
    seclog("%s", text.c_str());
    if (emdp && emdp->kind != kConnSerial)
        core_connect.closecurrentasked();
    conn_alerted(text.c_str());
}

void expirewarning(krb5_context ctx, void*, krb5_timestamp pwexp, krb5_timestamp, krb5_boolean)
{
    if (!pwexp)
        return;
    krb5_timestamp now = 0;
    if (krb5_timeofday(ctx, &now) != 0)
        return;
    const double d = double(int64_t(pwexp) - int64_t(now));
    char date[256];
    if (krb5_timestamp_to_string(pwexp, date, sizeof date) != 0)
        return;
    const bool days = d >= 86400;
    seclog("WARNING: Your password will expire in %.1f %s on %s\n", days ? d / 86400 : d / 3600,
           days ? "days" : "hours", date);
}

// The stored automatic-login password of the session, when there is one.
bool storedpassword(char* password, size_t size)
{
    SessionRecord* s = emdp;
    if (!s || size == 0)
        return false;
    const StoredPassword* slot = reinterpret_cast<const StoredPassword*>(s->settings.autologinpassword);
    if (slot->marker == 0)
        return false;
    // Deciphering works in place, so it is done on a local copy and the stored settings stay as
    // they are. The copy is wiped on each way out from here on.
    uint8_t text[sizeof slot->text];
    std::memcpy(text, slot->text, sizeof text);
    size_t n = 0;
    if (slot->marker != kPasswordEnciphered) {
        // In this form the marker is the password's length, limited here to the size of the
        // buffer.
        n = std::min<size_t>(slot->marker, sizeof text - 1);
    } else {
        Handle key = querympw5();
        if (!key || gethandlesize(key) < 16) {
            smemclr(text, sizeof text);
            return false;
        }
        // The key bytes are copied out between the charbackshift and charshift calls, and the copy
        // is wiped right after use.
        uint8_t k[16];
        charbackshift(key);
        std::memcpy(k, hptr(key), 16);
        charshift(key);
        des3_decrypt_pubkey(k, text, sizeof text);
        smemclr(k, sizeof k);
        // The deciphered form carries no length, so the password ends at the first zero byte or at
        // the end of the buffer.
        n = strnlen(reinterpret_cast<const char*>(text), sizeof text);
    }
    n = std::min<size_t>({n, size - 1, kFieldMax});
    std::memcpy(password, text, n);
    password[n] = 0;
    smemclr(text, sizeof text);
    return n > 0;
}

} // namespace

// Returns null when memory runs out. The handlers below fetch the state through stateof and return
// early when it is null.
KerberosAuthState* kerberos5_newstate()
{
    return new (std::nothrow) KerberosAuthState;
}

// The library objects can only be released while telnet_context exists, so call this before
// kerberos_cleanup. A null state is accepted.
void kerberos5_freestate(KerberosAuthState* k)
{
    if (!k)
        return;
    if (telnet_context) {
        if (k->authcontext)
            krb5_auth_con_free(telnet_context, k->authcontext);
        if (k->keyblock)
            krb5_free_keyblock(telnet_context, k->keyblock); // wipes the key
    }
    delete k;
}

// Returns 0 when a usable ticket is in the default cache, either found there or just obtained by
// kinit; otherwise it returns the error code. May be called repeatedly: the context is created
// once, while the ticket is checked at each call.
int32_t kerberos5_init(AuthModuleParams*, int32_t)
{
    if (!telnet_context) {
        krb5_error_code code = krb5_init_context(&telnet_context);
        if (code) {
            telnet_context = nullptr;
            k5report("Kerberos 5", code, "while initializing context");
            return code;
        }
        set_com_err_hook(comerrhook);
    }
    if (krb5_cred_isvalid(telnet_context) == 0)
        return 0;
    krb5_error_code code = kinit(telnet_context);
    if (code == 0)
        k5byquor = 1;
    return code;
}

// Returns 0 when the cache holds a current ticket-granting ticket and an error code when it does
// not, so the result must not be read as a boolean. Only the ticket for the client's own realm is
// looked up.
krb5_error_code krb5_cred_isvalid(krb5_context ctx)
{
    Cache c(ctx);
    krb5_error_code code = krb5_cc_default(ctx, &c.cc);
    if (code)
        return code;
    Principal client, tgs;
    if ((code = krb5_cc_get_principal(ctx, c.cc, &client.p)) != 0)
        return code;
    if ((code = tgsprincipal(ctx, client.p, &tgs.p)) != 0)
        return code;
    krb5_creds match{}, creds{};
    match.client = client.p;
    match.server = tgs.p;
    if ((code = krb5_cc_retrieve_cred(ctx, c.cc, 0, &match, &creds)) != 0)
        return code;
    krb5_timestamp now = 0;
    code = krb5_timeofday(ctx, &now);
    // A ticket whose end time equals the current second still counts as valid.
    if (code == 0 && creds.times.endtime < now)
        code = KRB5KRB_AP_ERR_TKT_EXPIRED;
    krb5_free_cred_contents(ctx, &creds);
    return code;
}

// Logs the user in with a password and replaces the contents of the default cache with the new
// ticket. Returns 0 only when the ticket was stored. A wrong password repeats the dialog; a
// cancelled dialog or any other failure ends the loop.
krb5_error_code kinit(krb5_context ctx)
{
    Cache c(ctx);
    krb5_error_code code = krb5_cc_default(ctx, &c.cc);
    if (code) {
        k5report("Kerberos 5", code, "while getting default cache");
        return code;
    }
    char name[256] = {0};
    char password[256] = {0};
    {
        Principal cached;
        // A cache without a principal is no error here: the name just starts out empty.
        if (krb5_cc_get_principal(ctx, c.cc, &cached.p) == 0) {
            char* text = nullptr;
            if ((code = krb5_unparse_name(ctx, cached.p, &text)) != 0) {
                k5report("Kerberos 5", code, "when unparsing name");
                return code;
            }
            std::snprintf(name, sizeof name, "%s", text);
            krb5_free_unparsed_name(ctx, text);
        }
    }
    // These defaults, ten hours and forwardable, stay in force when the profile is missing or its
    // values cannot be read.
    int32_t lifetime = kDefaultLifetime, forwardable = 1;
    profile_t profile = nullptr;
    if (krb5_get_profile(ctx, &profile) == 0) {
        char* value = nullptr;
        krb5_deltat dt = 0;
        if (profile_get_string(profile, "libdefaults", "tkt_lifetime", nullptr, nullptr, &value) == 0 && value) {
            if (krb5_string_to_deltat(value, &dt) == 0 && dt >= 0)
                lifetime = dt;
            profile_release_string(value);
        }
        int fwd = 1;
        if (profile_get_boolean(profile, "libdefaults", "forwardable", nullptr, 1, &fwd) == 0)
            forwardable = fwd ? 1 : 0;
        profile_release(profile);
    }
    // 36000 seconds become 600 minutes for the dialog. A configured time under a minute becomes 0,
    // which is then treated like a lifetime of 0 from the dialog and asks for kNoLifetime.
    lifetime /= 60; // whole minutes

    code = KRB5_LIBOS_PWDINTR; // a login that never happened is no success
    for (;;) {
        if (loginDialog(name, password, sizeof password, &forwardable, &lifetime) != 1) {
            seclog("Kerberos 5: login cancelled");
            code = KRB5_LIBOS_PWDINTR;
            break;
        }
        Principal client;
        if ((code = krb5_parse_name(ctx, name, &client.p)) != 0) {
            k5report("Kerberos 5", code, "while parsing name");
            break;
        }
        krb5_get_init_creds_opt* opt = nullptr;
        if ((code = krb5_get_init_creds_opt_alloc(ctx, &opt)) != 0) {
            k5report("Kerberos 5", code, "while logging in");
            break;
        }
        krb5_get_init_creds_opt_set_forwardable(opt, forwardable ? 1 : 0);
        krb5_get_init_creds_opt_set_tkt_life(opt, lifetime ? krb5_deltat(lifetime) * 60 : kNoLifetime);
        krb5_get_init_creds_opt_set_expire_callback(ctx, opt, expirewarning, nullptr);
        krb5_creds creds{};
        // No prompter is passed, so the library cannot ask anything itself and the password comes
        // only from the buffer. With no service named, it requests a ticket-granting ticket.
        code = krb5_get_init_creds_password(ctx, &creds, client.p, password, nullptr, nullptr, 0, nullptr, opt);
        krb5_get_init_creds_opt_free(ctx, opt);
        if (code == KRB5KRB_AP_ERR_BAD_INTEGRITY || code == KRB5KDC_ERR_PREAUTH_FAILED) {
            k5report("Kerberos 5", 0, "Password incorrect");
            continue; // the name stays; the dialog asks again
        }
        if (code == KRB5KDC_ERR_KEY_EXP) {
            k5report("Kerberos 5", 0, "Your password has expired");
            break;
        }
        if (code) {
            k5report("Kerberos 5", code, "while logging in");
            break;
        }
        // Initializing empties the cache and sets its owner, so it has to come before storing the
        // ticket. It is reached only after a successful login, so a failed attempt leaves the old
        // contents alone.
        if ((code = krb5_cc_initialize(ctx, c.cc, client.p)) != 0)
            k5report("Kerberos 5", code, "when initializing cache");
        else if ((code = krb5_cc_store_cred(ctx, c.cc, &creds)) != 0)
            k5report("Kerberos 5", code, "while storing credentials");
        krb5_free_cred_contents(ctx, &creds);
        break;
    }
    // From the start of the loop each exit is a break, so this line wipes the password in all
    // cases. A new return inside the loop would skip it.
    smemclr(password, sizeof password);
    return code;
}

// Returns 1 when name and password are ready to use; kinit takes any other value as a cancelled
// login. `size` applies to both buffers, so they must be equally large.
int32_t loginDialog(char* name, char* password, size_t size, int32_t* forwardable, int32_t* lifetime)
{
    SessionRecord* s = emdp;
    if (s && s->settings.username[0])
        std::snprintf(name, size, "%.*s", int(kFieldMax), s->settings.username);
    // The stored password gets one try: at the next attempt the password
    // is no longer empty and the user is asked.
    if (password[0] == 0 && storedpassword(password, size))
        return 1;
    if (chkbackground())
        return -1;
    smemclr(password, size);
    // Stays -1 when no prompt function is installed, which counts as cancelled.
    int32_t item = -1;
    if (tn_prompts.kerberosloginasked)
        item = tn_prompts.kerberosloginasked(name, password, size, forwardable, lifetime);
    if (item == 1) {
        if (std::strlen(name) > kFieldMax)
            name[kFieldMax] = 0;
        if (std::strlen(password) > kFieldMax)
            password[kFieldMax] = 0;
    } else {
        smemclr(password, size);
    }
    return item;
}

// Appends a NAME message to `out`. A Kerberos name set in the session takes precedence over the
// one passed in. The limit applies after doubling: 200 bytes of which 60 are 255 make 260 and are
// refused, with `out` unchanged.
bool auth_sendname(std::string& out, const uint8_t* name, size_t length)
{
    std::string text;
    SessionRecord* s = emdp;
    if (s && s->settings.kerberosname && gethandlesize(s->settings.kerberosname)) {
        const char* k = reinterpret_cast<const char*>(hptr(s->settings.kerberosname));
        const size_t n = strnlen(k, gethandlesize(s->settings.kerberosname));
        if (n) {
            name = reinterpret_cast<const uint8_t*>(k);
            length = n;
        }
    }
    for (size_t i = 0; i < length; i++) {
        text.push_back(char(name[i]));
        if (name[i] == kIac)
            text.push_back(char(kIac));
    }
    if (text.size() >= 256)
        return false;
    out.append("\xff\xfa\x25\x03", 4);
    out += text;
    out.append("\xff\xf0", 2);
    return true;
}

// Sends NAME and the AP-REQ in a single write and returns 1; returns 0 on any failure. It also
// leaves behind the auth context, key and modifiers that kerberos5_reply relies on. It can run
// again on the same state, since the earlier context and key are freed and replaced.
int32_t kerberos5_send(AuthModuleParams* p)
{
    KerberosAuthState* k = stateof(p);
    krb5_context ctx = telnet_context;
    if (!k || !ctx)
        return 0;
    Cache c(ctx);
    krb5_error_code code = krb5_cc_default(ctx, &c.cc);
    if (code) {
        k5report("Kerberos 5", 0, "could not get default ccache");
        return 0;
    }
    Principal server, client;
    // With no host name the library uses the local machine's name.
    if ((code = krb5_sname_to_principal(ctx, p->hostname && *p->hostname ? p->hostname : nullptr, "host",
                                        KRB5_NT_SRV_HST, &server.p)) != 0) {
        k5report("Kerberos 5", code, "error while constructing service name");
        return 0;
    }
    if ((code = krb5_cc_get_principal(ctx, c.cc, &client.p)) != 0) {
        k5report("Kerberos 5", code, "failure on principal");
        return 0;
    }
    std::string message;
    const krb5_data* first = krb5_princ_size(ctx, client.p) > 0 ? krb5_princ_component(ctx, client.p, 0) : nullptr;
    if (!auth_sendname(message, first ? reinterpret_cast<const uint8_t*>(first->data) : nullptr,
                       first ? first->length : 0)) {
        k5report(nullptr, 0, "Not enough room for user name");
        return 0;
    }

    // Single DES when triple DES may not be used; either way the realm may
    // issue another key type, which is then taken as it comes.
    const uint32_t outmask = emdp ? emdp->settings.encryptoutmask : 0xFFFFFFFCu;
    // Either bit of 0x0C selects single DES. Without a session the mask is 0xFFFFFFFC, which has
    // both bits set, so single DES is requested.
    const krb5_enctype wanted = (outmask & 0x0C) ? ENCTYPE_DES_CBC_CRC : ENCTYPE_DES3_CBC_SHA1;
    seclog("[ Getting Kerberos V5 credentials from KDC ]");
    krb5_creds in{};
    krb5_creds* out = nullptr;
    in.client = client.p;
    in.server = server.p;
    in.keyblock.enctype = wanted;
    code = krb5_get_credentials(ctx, 0, c.cc, &in, &out);
    if (code) {
        // ENCTYPE_NULL puts no condition on the key type, so the second request accepts whatever
        // the realm issues.
        in.keyblock.enctype = ENCTYPE_NULL;
        code = krb5_get_credentials(ctx, 0, c.cc, &in, &out);
    }
    if (code) {
        k5report("Kerberos 5", code, "failure on credentials");
        return 0;
    }
    krb5_cc_close(ctx, c.cc);
    // Keeps the Cache destructor from closing the handle again.
    c.cc = nullptr;

    const bool mutual = (k->authmodifiers & kAuthHowMask) != 0;
    const krb5_flags apopts = mutual ? (AP_OPTS_MUTUAL_REQUIRED | AP_OPTS_USE_SUBKEY) : AP_OPTS_USE_SUBKEY;
    if (k->authcontext)
        krb5_auth_con_free(ctx, k->authcontext);
    // Cleared before the init call so that a failure there cannot leave a pointer to the freed
    // context.
    k->authcontext = nullptr;
    if ((code = krb5_auth_con_init(ctx, &k->authcontext)) != 0) {
        k5report("Kerberos 5", code, "failed to init auth_context");
        krb5_free_creds(ctx, out);
        return 0;
    }
    // This call replaces the whole flag set, so RET_TIME is the only flag left afterwards.
    krb5_auth_con_setflags(ctx, k->authcontext, KRB5_AUTH_CONTEXT_RET_TIME);
    // These two bytes are covered by the checksum in the authenticator, which ties the request to
    // the authentication type and modifiers that were negotiated. They must match the ones
    // ismessage writes into the header.
    char sum[2] = {char(k->authtype), char(k->authmodifiers)};
    krb5_data indata{};
    indata.length = 2;
    indata.data = sum;
    krb5_data apreq{};
    seclog("[ Getting Kerberos V5 TGS host credentials from KDC ]");
    code = krb5_mk_req_extended(ctx, &k->authcontext, apopts, &indata, out, &apreq);
    if (code == 0) {
        krb5_keyblock* subkey = nullptr;
        krb5_auth_con_getsendsubkey(ctx, k->authcontext, &subkey);
        auto isdes = [](const krb5_keyblock* b) {
            return b && (b->enctype == ENCTYPE_DES_CBC_CRC || b->enctype == ENCTYPE_DES_CBC_MD5);
        };
        // A DES key is preferred: first the subkey, then the ticket's session key, and failing
        // both the subkey of whatever type. With an AES subkey and a DES ticket key, the ticket
        // key is taken. The result is null when there is no subkey and the ticket key is not DES.
        const krb5_keyblock* chosen = isdes(subkey) ? subkey : isdes(&out->keyblock) ? &out->keyblock : subkey;
        if (k->keyblock)
            krb5_free_keyblock(ctx, k->keyblock);
        k->keyblock = nullptr;
        // Copied because the subkey and the credentials holding the ticket key are both freed just
        // below.
        if (chosen)
            krb5_copy_keyblock(ctx, chosen, &k->keyblock);
        if (subkey)
            krb5_free_keyblock(ctx, subkey);
    }
    krb5_free_creds(ctx, out);
    if (code) {
        k5report("Kerberos 5", code, "mk_req failed");
        return 0;
    }
    std::string is;
    const bool fits = ismessage(is, k, kKrbAuth, apreq);
    krb5_free_data_contents(ctx, &apreq);
    message += is;
    if (!fits || net_write(p, reinterpret_cast<const uint8_t*>(message.data()), int32_t(message.size())) == 0) {
        k5report(nullptr, 0, "Not enough room for authentication data\r\n");
        return 0;
    }
    // Recorded only once the request has gone out, so kerberos5_reply judges the answer by what
    // was really sent even if the negotiated modifiers change later.
    k->sentmodifiers = k->authmodifiers;
    seclog("[ Sent Kerberos V5 credentials to host ]");
    return 1;
}

// The first byte is the reply code and the rest is text or data for it. An empty message fails the
// reader's check and is ignored. Calls that end in failclose return at once, so no key is handed
// over and the session is not marked on the status line.
void kerberos5_reply(AuthModuleParams* p, const uint8_t* data, int32_t count)
{
    KerberosAuthState* k = stateof(p);
    if (!k)
        return;
    ByteReader r = br_make(data, count > 0 ? size_t(count) : 0);
    const uint8_t code = br_u8(r);
    if (!br_ok(r))
        return;
    const int32_t textlen = int32_t(br_left(r));
    const uint8_t* text = br_span(r, size_t(textlen));
    // What we asked for decides, not what the reply claims we asked for.
    const int32_t asked = k->sentmodifiers >= 0 ? k->sentmodifiers : k->authmodifiers;
    const bool mutual = (asked & kAuthHowMask) != 0;
    switch (code) {
    case kKrbReject:
        if (textlen > 0)
            seclog("[ Kerberos V5 host refuses authentication because %s ]", krbhosttext(text, textlen).c_str());
        else
            seclog("[ Kerberos V5 host refuses authentication ]");
        // We have nothing better to offer: the null reply, so the host does
        // not wait for another attempt.
        net_write(p, nullbuf, sizeof nullbuf);
        break;
    case kKrbAccept:
        // With mutual authentication the host must have proved itself in a RESPONSE before ACCEPT
        // counts, and the key was handed over then. Without it, ACCEPT is the point where the key
        // goes to the ENCRYPT machine.
        if (!k->mutualdone) {
            if (mutual) {
                failclose(p, "[ Kerberos V5 host accepted you, but didn't provide mutual authentication! ]");
                return;
            }
            handoverkey(p, k);
        }
        if (textlen > 0)
            seclog("[ Kerberos V5 host accepts you as \"%s\" ]", krbhosttext(text, textlen).c_str());
        else
            seclog("[ Kerberos V5 host accepts you ]");
        if (emdp && emdp->settings.forwardcredentials)
            kerberos5_forward(p);
        sessionstartedrule();
        break;
    case kKrbResponse: {
        if (!mutual)
            break;
        // Stays in force when there is no context to check against, so an answer that cannot be
        // verified ends the connection like a wrong one.
        krb5_error_code rc = EINVAL;
        krb5_ap_rep_enc_part* rep = nullptr;
        if (telnet_context && k->authcontext) {
            krb5_data in{};
            in.length = unsigned(textlen);
            in.data = const_cast<char*>(reinterpret_cast<const char*>(text));
            // Verifies the answer with the auth context kept from kerberos5_send; freeing that
            // context between request and reply makes this step fail.
            rc = krb5_rd_rep(telnet_context, k->authcontext, &in, &rep);
        }
        if (rc) {
            failclose(p, "[ Mutual authentication failed: " + errtext(rc) + " ]");
            return;
        }
        krb5_free_ap_rep_enc_part(telnet_context, rep);
        // Comes only after the check has passed, so encryption never starts with a host that has
        // not proved itself.
        handoverkey(p, k);
        k->mutualdone = 1;
        sessionstartedrule();
        break;
    }
    case kKrbForwardAccept:
        seclog("[ Kerberos V5 host accepted forwarded credentials ]");
        sessionstartedrule();
        break;
    case kKrbForwardReject:
        seclog("[ Kerberos V5 host refuses forwarded credentials because %s ]", krbhosttext(text, textlen).c_str());
        sessionstartedrule();
        break;
    default:
        seclog("Unknown Kerberos option %d\r\n", code);
        break;
    }
}

// Obtains a forwarded ticket for the host and sends it in a FORWARD message. kerberos5_reply calls
// it after ACCEPT when the session asks for forwarding, and the host's answer arrives there later
// as a forward accept or reject.
krb5_error_code kerberos5_forward(AuthModuleParams* p)
{
    KerberosAuthState* k = stateof(p);
    krb5_context ctx = telnet_context;
    if (!k || !ctx)
        return EINVAL;
    Cache c(ctx);
    krb5_error_code code = krb5_cc_default(ctx, &c.cc);
    if (code) {
        k5report(nullptr, code, "Kerberos V5: could not get default ccache");
        return code;
    }
    Principal client, server;
    if ((code = krb5_cc_get_principal(ctx, c.cc, &client.p)) != 0) {
        k5report(nullptr, code, "Kerberos V5: could not get default principal");
        return code;
    }
    if ((code = krb5_sname_to_principal(ctx, p->hostname && *p->hostname ? p->hostname : nullptr, "host",
                                        KRB5_NT_SRV_HST, &server.p)) != 0) {
        k5report(nullptr, code, "Kerberos V5: could not make server principal");
        return code;
    }
    // Reuses the context of the AP-REQ when it is still there; a new one is needed after
    // kerberos5_close has freed it.
    if (!k->authcontext && (code = krb5_auth_con_init(ctx, &k->authcontext)) != 0)
        return code;
    // A local address of 0 means unknown, and then neither address nor port is set. The structures
    // may point at local variables because the library copies their contents.
    if (p->localaddr) {
        uint32_t addr = p->localaddr;
        uint16_t port = p->localport;
        krb5_address local{KV5M_ADDRESS, ADDRTYPE_INET, 4, reinterpret_cast<krb5_octet*>(&addr)};
        krb5_address localport{KV5M_ADDRESS, ADDRTYPE_IPPORT, 2, reinterpret_cast<krb5_octet*>(&port)};
        if ((code = krb5_auth_con_setaddrs(ctx, k->authcontext, &local, nullptr)) != 0) {
            k5report(nullptr, code, "Kerberos V5: could not gen local IP address");
            return code;
        }
        if ((code = krb5_auth_con_setports(ctx, k->authcontext, &localport, nullptr)) != 0) {
            k5report(nullptr, code, "Kerberos V5: could not gen local Port address");
            return code;
        }
    }
    seclog("[ Getting Kerberos V5 forwardable credentials from KDC; Use Command-. to abort ]");
    krb5_data cred{};
    // The 1 asks that the forwarded ticket be forwardable in turn, so the user can pass it on from
    // the host.
    if ((code = krb5_fwd_tgt_creds(ctx, k->authcontext, nullptr, client.p, server.p, c.cc, 1, &cred)) != 0) {
        k5report("Kerberos 5", code, "error getting forwarded creds");
        return code;
    }
    std::string m;
    const bool fits = ismessage(m, k, kKrbForward, cred);
    krb5_free_data_contents(ctx, &cred);
    if (!fits || net_write(p, reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size())) == 0)
        k5report(nullptr, 0, "Not enough room for authentication data");
    else
        seclog("[ Forwarded local Kerberos V5 credentials to host ]");
    return 0;
}

// Drops only the auth context. The key block stays until the next kerberos5_send or
// kerberos5_freestate releases it.
int32_t kerberos5_close(AuthModuleParams* p)
{
    KerberosAuthState* k = stateof(p);
    if (k && k->authcontext && telnet_context) {
        krb5_auth_con_free(telnet_context, k->authcontext);
        k->authcontext = nullptr;
    }
    return 0;
}

void kerberos_cleanup()
{
    if (!telnet_context)
        return;
    krb5_free_context(telnet_context);
    telnet_context = nullptr;
    // Both conditions are needed: the user's setting and a login made by this program. kdestroy
    // opens a context of its own, so it can run after the shared one is gone, and its reports then
    // use the library's plain error texts.
    if (globalsettings.k5destroy && k5byquor)
        kdestroy();
    k5byquor = 0;
}

// Empties the default cache by initializing it again for the same principal. The tickets go but
// the owner's name stays, so a later kinit can still offer that name in the dialog.
void kdestroy()
{
    krb5_context ctx = nullptr;
    if (krb5_init_context(&ctx) != 0)
        return;
    krb5_ccache cc = nullptr;
    if (krb5_cc_default(ctx, &cc) == 0) {
        krb5_principal princ = nullptr;
        krb5_error_code code = krb5_cc_get_principal(ctx, cc, &princ);
        if (code) {
            k5report(nullptr, code, "while retrieving principal name");
        } else {
            if ((code = krb5_cc_initialize(ctx, cc, princ)) != 0)
                k5report(nullptr, code, "when re-initializing cache");
            krb5_free_principal(ctx, princ);
        }
        krb5_cc_close(ctx, cc);
    }
    krb5_free_context(ctx);
}
