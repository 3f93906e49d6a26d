// The frame around the option modules: the module list, the two
// subnegotiation entries the receive machine calls, the byte hooks of the
// socket layer and the reply helpers.  The one module is Kerberos V5 with
// the ENCRYPT machine (authkrb5).
#include "telnet/authmodules.h"

#include "core/connect.h"
#include "core/session.h"
#include "net/socket.h"
#include "platform/bytes.h"
#include "crypto/wipe.h"
#include "telnet/encrypt.h"
#include "telnet/krb5auth.h"
#include "telnet/telnet.h"
#include "terminal/chrome.h"
#include "terminal/eventlog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// A complete frame, IAC SB and IAC SE included, so it goes out through net_write or appendreply
// directly. Passing it through sendframed would double its 0xFF bytes and break the framing.
const uint8_t nullbuf[8] = {0xFF, 0xFA, 37, kAuthIs, kAuthTypeNull, 0, 0xFF, 0xF0};

AuthModule* authmodules = nullptr;
// Optional. The line passed in lives in seclog's stack buffer, so a hook that keeps the text must
// copy it.
void (*seclog_hook)(const char* line) = nullptr;

namespace {

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240;

// Static storage: the module list links to this object itself, so its nodes are never freed.
AuthModule k5code;

AuthModuleParams* paramsof(void* p)
{
    return static_cast<AuthModuleParams*>(p);
}

// Appends `bytes` to the reply when they fit; the count appended.
int32_t appendreply(uint8_t* reply, int32_t* room, const void* bytes, size_t count)
{
    // The negative check must come before the cast, which would turn -1 into a huge size. A block
    // that doesn't fit is dropped whole, so the reply never holds half a frame.
    if (!reply || !room || *room < 0 || count > size_t(*room))
        return 0;
    std::memcpy(reply, bytes, count);
    *room -= int32_t(count);
    return int32_t(count);
}

// Doubles each 255 so the peer reads it as data and not as the start of a telnet command: 1, 255,
// 2 becomes 1, 255, 255, 2. Null data appends nothing.
void appendiacdoubled(std::string& out, const uint8_t* data, int32_t length)
{
    for (int32_t i = 0; data && i < length; i++) {
        out.push_back(char(data[i]));
        if (data[i] == kIac)
            out.push_back(char(kIac));
    }
}

// The header goes in undoubled because it opens with a real IAC SB, so its option, command and
// type bytes must not be 255. Returns the framed size, or 0 when the whole frame didn't fit.
int32_t sendframed(AuthModuleParams* p, const std::string& header, const uint8_t* data, int32_t length)
{
    std::string m;
    // The worst case is all data bytes being 255, plus two for IAC SE: a 6-byte header with 10
    // data bytes reserves 28.
    m.reserve(header.size() + size_t(length > 0 ? length : 0) * 2 + 2);
    m += header;
    appendiacdoubled(m, data, length);
    m.push_back(char(kIac));
    m.push_back(char(kSe));
    return net_write(p, reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size()));
}

// These pointers are borrowed from the caller and refreshed for each subnegotiation, while p lives
// on for the session. Since room is shared by pointer, what net_write uses up is visible to the
// caller.
void fillparams(AuthModuleParams* p, const uint8_t* sub, int32_t length, uint8_t* reply, int32_t* room,
                const char* host, uint8_t dosent, uint8_t willsent)
{
    p->sbdata = sub;
    p->sblength = length;
    p->replyptr = reply;
    p->replyroom = room;
    p->hostname = host;
    p->doencryptsent = dosent;
    p->willencryptsent = willsent;
}

// Our address and port on the session socket, as the peer sees them in
// the authenticator; never a name lookup.
bool recordlocaladdress(AuthModuleParams* p)
{
    SessionRecord* s = emdp;
    if (!s || s->net.socket < 0)
        return false;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Zeroed first, so a failed getsockname or a non-IPv4 socket leaves 0 and 0 and still counts
    // as success. Only a missing session or socket returns false.
    p->localaddr = 0;
    p->localport = 0;
    if (getsockname(s->net.socket, reinterpret_cast<sockaddr*>(&ss), &len) == 0 && ss.ss_family == AF_INET) {
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&ss);
        // Address and port stay in network byte order.
        p->localaddr = in->sin_addr.s_addr;
        p->localport = in->sin_port;
    }
    return true;
}

// Pairs lie flat, type at 2i and modifier at 2i + 1, and both must match exactly. No more than ten
// are examined, whatever paircount says.
bool modulepairmatches(const AuthModule* m, uint8_t type, uint8_t modifier)
{
    for (int i = 0; i < m->paircount && i < 10; i++)
        if (m->pairs[2 * i] == type && m->pairs[2 * i + 1] == modifier)
            return true;
    return false;
}

// The ENCRYPT command dispatch of the built-in module (selector 7).
int32_t encryptcommand(AuthModuleParams* p)
{
    ByteReader r = br_make(p->sbdata, p->sblength > 0 ? size_t(p->sblength) : 0);
    br_skip(r, 1); // the option byte
    const uint8_t command = br_u8(r);
    if (!br_ok(r))
        return 0;
    const int32_t left = int32_t(br_left(r));
    const uint8_t* data = br_span(r, size_t(left));
    // Remembered before the handlers run, because the result reports a change and not a state.
    const uint8_t wason = p->inputon;
    // Commands 3 to 6 get no payload, so bytes after them are dropped; an unknown command is
    // ignored.
    switch (command) {
    case 0:
        encrypt_is(p, data, left);
        break;
    case 1:
        encrypt_support(p, data, left);
        break;
    case 2:
        encrypt_reply(p, data, left);
        break;
    case 3:
        encrypt_start(p);
        break;
    case 4:
        encrypt_end(p);
        break;
    case 5:
        encrypt_request_start(p);
        break;
    case 6:
        encrypt_request_end(p);
        break;
    case 7:
        encrypt_enc_keyid(p, data, left);
        break;
    case 8:
        encrypt_dec_keyid(p, data, left);
        break;
    default:
        break;
    }
    // 1 only when this command switched input decryption from off to on; already on, or just
    // switched off, gives 0. encrypt_suboption passes this on to its caller.
    return !wason && p->inputon ? 1 : 0;
}

// Selector 5: the first offered pair that a Kerberos attempt answers.
int32_t answersend(AuthModuleParams* p)
{
    KerberosAuthState* k = static_cast<KerberosAuthState*>(p->authstate);
    ByteReader r = br_make(p->sbdata, p->sblength > 0 ? size_t(p->sblength) : 0);
    br_skip(r, 2); // option and SEND
    // The server's order decides, not ours. An odd trailing byte is ignored: five bytes left make
    // two pairs.
    while (br_left(r) >= 2) {
        const uint8_t type = br_u8(r), modifier = br_u8(r);
        // Stored before the attempt, since kerberos5_send receives only p and has to find the pair
        // through it.
        k->authtype = type;
        k->authmodifiers = modifier;
        for (int i = 0; i < k5code.paircount; i++) {
            if (k5code.pairs[2 * i] != type || k5code.pairs[2 * i + 1] != modifier)
                continue;
            if (kerberos5_send(p))
                return 0;
            // A closing session ends the search. The 1 returned here draws no null reply, as
            // auth_suboption checks closing too.
            if (p->closing)
                return 1;
        }
    }
    return 1; // every attempt failed: the caller answers with the null reply
}

} // namespace

void seclog(const char* format, ...)
{
    char line[4096];
    // Longer messages are cut to 4095 characters and a terminator.
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (seclog_hook)
        seclog_hook(line);
    // The finished text goes in as an argument, so a percent sign in it isn't taken as a format.
    logevent("%s", line);
}

// Writes to the reply buffer and not to a socket. It is all or nothing: 0 means no input or too
// little room.
int32_t net_write(AuthModuleParams* p, const uint8_t* bytes, int32_t count)
{
    if (!p || count <= 0 || !bytes)
        return 0;
    const int32_t n = appendreply(p->replyptr, p->replyroom, bytes, size_t(count));
    // appendreply has already lowered the room, so only the pointer moves here and the next frame
    // follows directly. With 20 bytes of room, nullbuf leaves 12.
    if (n)
        p->replyptr += n;
    return n;
}

int32_t tn_sendsub(AuthModuleParams* p, uint8_t option, uint8_t command, const uint8_t* data, int32_t length)
{
    const char h[4] = {char(kIac), char(kSb), char(option), char(command)};
    // The explicit length matters: command bytes can be 0, which would end a C string early.
    return sendframed(p, std::string(h, 4), data, length);
}

// Like tn_sendsub, with the type and subcommand placed ahead of the data as part of the undoubled
// header.
int32_t tn_sendencsub(AuthModuleParams* p, uint8_t option, uint8_t command, uint8_t type, uint8_t subcommand,
                      const uint8_t* data, int32_t length)
{
    const char h[6] = {char(kIac), char(kSb), char(option), char(command), char(type), char(subcommand)};
    return sendframed(p, std::string(h, 6), data, length);
}

// One entry point whose argument and result depend on the selector. The argument is the session's
// AuthModuleParams, except for kAuthPairs, which takes a byte buffer, and kAuthCanEncrypt, which
// ignores it. The start selectors return 0 for success, while kAuthPairs returns a count.
int32_t authkrb5(int16_t selector, void* arg)
{
    AuthModuleParams* p = paramsof(arg);
    switch (selector) {
    case kAuthStart: {
        KerberosAuthState* k = kerberos5_newstate();
        if (!k)
            return 1;
        // Attached before the init call, which gets only p. From here p owns the state until
        // kAuthClose frees it.
        p->authstate = k;
        return kerberos5_init(p, 0);
    }
    case kAuthStartEncrypt: {
        EncryptState* e = encrypt_newstate();
        if (!e)
            return 1;
        p->encstate = e;
        return 0;
    }
    case kAuthCanEncrypt:
        return 1;
    case kAuthPairs: {
        static const uint8_t pairs[4] = {kAuthTypeKerberosV5, kAuthHowMask, kAuthTypeKerberosV5, 0};
        // The buffer needs room for four bytes; the result counts pairs, hence 2.
        if (arg)
            std::memcpy(arg, pairs, sizeof pairs);
        return 2;
    }
    case kAuthSend:
        return answersend(p);
    case kAuthReply: {
        KerberosAuthState* k = static_cast<KerberosAuthState*>(p->authstate);
        ByteReader r = br_make(p->sbdata, p->sblength > 0 ? size_t(p->sblength) : 0);
        br_skip(r, 2);
        // The declarators are evaluated left to right, so type is the first byte. A message too
        // short for both is caught by the check below.
        const uint8_t type = br_u8(r), modifier = br_u8(r);
        if (!br_ok(r))
            return 0;
        k->authtype = type;
        k->authmodifiers = modifier;
        const size_t left = br_left(r);
        kerberos5_reply(p, br_span(r, left), int32_t(left));
        return 0;
    }
    case kAuthEncryptSub:
        return encryptcommand(p);
    case kAuthDecrypt: {
        EncryptState* e = static_cast<EncryptState*>(p->encstate);
        // cryptlen carries the byte itself here, in and out. If any piece is absent the byte stays
        // as it was.
        if (e && e->inputactive && e->inputtype && e->inputfeed)
            p->cryptlen = e->inputtype->decrypt(e->inputfeed, uint8_t(p->cryptlen));
        return 0;
    }
    case kAuthEncrypt: {
        EncryptState* e = static_cast<EncryptState*>(p->encstate);
        if (e && e->outputactive && e->outputtype && e->outputfeed)
            e->outputtype->encrypt(e->outputfeed, p->cryptbuf, p->cryptlen);
        return 0;
    }
    case kAuthClose:
        // Must precede the frees, since it works through p while both states still exist.
        kerberos5_close(p);
        kerberos5_freestate(static_cast<KerberosAuthState*>(p->authstate));
        encrypt_freestate(static_cast<EncryptState*>(p->encstate));
        p->authstate = nullptr;
        p->encstate = nullptr;
        return 0;
    case kAuthDestroyTickets:
        kdestroy();
        return 0;
    default:
        return kAuthUnknownSelector;
    }
}

int32_t auth_encrypt_init()
{
    AuthModule& m = k5code;
    m.paircount = int16_t(authkrb5(kAuthPairs, m.pairs));
    m.canencrypt = uint8_t(authkrb5(kAuthCanEncrypt, nullptr));
    m.next = nullptr;
    AuthModule** tail = &authmodules;
    // Stops at the list's end or at m itself, so a repeated init stores the same pointer again and
    // doesn't link m twice.
    while (*tail && *tail != &m)
        tail = &(*tail)->next;
    *tail = &m;
    return authmodules != nullptr && m.paircount > 0;
}

// The result is 0 on every path; the answer travels through reply and room. SEND is checked
// against the module list, sets up the Kerberos and encryption states on first use, then gets its
// answer. REPLY needs the state an earlier SEND made.
int16_t auth_suboption(void** params, const uint8_t* sub, int32_t length, uint8_t* reply, int32_t* room,
                       const char* host, uint8_t encryptdosent, uint8_t encryptwillsent)
{
    ByteReader r = br_make(sub, length > 0 ? size_t(length) : 0);
    br_skip(r, 1);
    const uint8_t command = br_u8(r);
    if (!params || !br_ok(r))
        return 0;
    if (!*params)
        *params = new (std::nothrow) AuthModuleParams;
    AuthModuleParams* p = paramsof(*params);
    if (!p) {
        // Without params net_write can't be used, so the refusal is appended directly.
        if (command == kAuthSendCmd)
            appendreply(reply, room, nullbuf, sizeof nullbuf);
        return 0;
    }
    fillparams(p, sub, length, reply, room, host, encryptdosent, encryptwillsent);
    if (command == kAuthSendCmd) {
        bool acceptable = false;
        // This uses up the reader, which does no harm: answersend builds its own from sbdata.
        while (br_left(r) >= 2 && !acceptable) {
            const uint8_t type = br_u8(r), modifier = br_u8(r);
            for (const AuthModule* m = authmodules; m && !acceptable; m = m->next)
                acceptable = modulepairmatches(m, type, modifier);
        }
        if (!acceptable) {
            net_write(p, nullbuf, sizeof nullbuf);
            return 0;
        }
        if (!p->authstate) {
            if (!recordlocaladdress(p))
                return 0;
            if (authkrb5(kAuthStart, p) != 0) {
                if (!p->closing)
                    net_write(p, nullbuf, sizeof nullbuf);
                return 0;
            }
            // The encryption state may exist already, because encrypt_suboption can create it
            // before any authentication.
            if (!p->encstate && authkrb5(kAuthStartEncrypt, p) != 0) {
                net_write(p, nullbuf, sizeof nullbuf);
                return 0;
            }
        }
        if (authkrb5(kAuthSend, p) != 0 && !p->closing)
            net_write(p, nullbuf, sizeof nullbuf);
        return 0;
    }
    if (command == kAuthReplyCmd) {
        // kAuthReply writes through authstate unchecked, so a REPLY with no earlier SEND must stop
        // here.
        if (!p->authstate) {
            std::fprintf(stderr, "auth_suboption: tnq_reply no authdata\n");
            return 0;
        }
        authkrb5(kAuthReply, p);
    }
    return 0; // IS and NAME are the server's to read
}

// Returns 4 when params or an encryption state can't be had, otherwise what encryptcommand
// reports. It works without a prior authentication exchange.
int16_t encrypt_suboption(void** params, const uint8_t* sub, int32_t length, uint8_t* reply, int32_t* room,
                          const char* host, uint8_t encryptdosent, uint8_t encryptwillsent)
{
    if (!params)
        return 4;
    if (!*params)
        *params = new (std::nothrow) AuthModuleParams;
    AuthModuleParams* p = paramsof(*params);
    if (!p)
        return 4;
    if (!p->encstate) {
        const AuthModule* m = authmodules;
        while (m && !m->canencrypt)
            m = m->next;
        if (!m || authkrb5(kAuthStartEncrypt, p) != 0)
            return 4;
    }
    fillparams(p, sub, length, reply, room, host, encryptdosent, encryptwillsent);
    return int16_t(authkrb5(kAuthEncryptSub, p));
}

int32_t encrypt_startoutput(void* params)
{
    AuthModuleParams* p = paramsof(params);
    if (!p || !p->outputpending)
        return 0;
    // What is queued already (the START among it) leaves in clear text.
    mactcp_settlecrypt(false);
    // Switched only after the settling above, because auth_encrypt leaves bytes alone while
    // outputon is 0.
    p->outputpending = 0;
    p->outputon = 1;
    return 1;
}

// Here 0 means the input direction and 1 the output. Output that is merely pending is stopped too,
// or a later encrypt_startoutput would still turn it on.
void encrypt_optionrefused(void* params, int which)
{
    AuthModuleParams* p = paramsof(params);
    EncryptState* e = p ? static_cast<EncryptState*>(p->encstate) : nullptr;
    if (!e)
        return;
    if (which == 0 && e->inputactive)
        encrypt_stopinput(p);
    else if (which == 1 && (e->outputactive || p->outputpending))
        encrypt_stopoutput(p, false);
}

uint8_t decrypt(void* params, uint8_t byte)
{
    AuthModuleParams* p = paramsof(params);
    if (!p || !p->inputon)
        return byte;
    // The module interface passes the byte in cryptlen, the field auth_encrypt uses for a length,
    // so the two calls must not overlap on one p.
    p->cryptlen = byte;
    authkrb5(kAuthDecrypt, p);
    return uint8_t(p->cryptlen);
}

void auth_encrypt(void* params, uint8_t* buffer, int32_t length)
{
    AuthModuleParams* p = paramsof(params);
    if (!p || !p->outputon || !buffer || length <= 0)
        return;
    // The caller's own buffer is handed over, so encryption happens in place.
    p->cryptbuf = buffer;
    p->cryptlen = length;
    authkrb5(kAuthEncrypt, p);
}

void auth_closesession(SessionRecord* s)
{
    if (!s || !s->authparams)
        return;
    AuthModuleParams* p = paramsof(s->authparams);
    // Both flags drop first, so decrypt and auth_encrypt pass bytes through unchanged during the
    // teardown.
    p->outputon = 0;
    p->inputon = 0;
    authkrb5(kAuthClose, p);
    // Wiped after kAuthClose, which needs the state pointers held in p, and before the memory is
    // given back.
    smemclr(p, sizeof *p);
    delete p;
    s->authparams = nullptr;
    showencryptflag();
}
