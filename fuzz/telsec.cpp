// The AUTHENTICATION and ENCRYPT subnegotiation parsers on arbitrary host
// bytes: the module frame, the Kerberos REPLY reader, the ENCRYPT machine and
// the DES and triple-DES feeds, with bytes deciphered and enciphered between
// subnegotiations.  No overrun, no leak of a feed, every reply bounded.
//
// Input: one byte that picks the session key (none, or 8 to 40 bytes), then
// records of [kind, length, bytes]: kind 0 AUTHENTICATION, 1 ENCRYPT (option
// byte added), 2 bytes to decipher, 3 bytes to encipher.
#include "nodialogs.h"
#include "core/connect.h"
#include "core/session.h"
#include "telnet/authmodules.h"
#include "telnet/encrypt.h"
#include "telnet/krb5auth.h"
#include "net/socket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

SessionRecord* targetsession = nullptr;

void noalert(const char*) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    conn_alerted = noalert;
    if (makeconn() != 0)
        std::abort();
    targetsession = emdp;
    targetsession->kind = kConnTelnet;
    auth_encrypt_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SessionRecord* s = targetsession;
    getcontext(s);
    s->settings.encryptoutmask = (data[0] & 0x80) ? 0 : 0xFFFFFFFC;
    s->settings.encryptinmask = (data[0] & 0x40) ? 0 : 0xFFFFFFFC;
    void* params = nullptr;
    std::vector<uint8_t> reply(70000);
    int32_t room = 0;
    // A Kerberos state as after an AP-REQ, so that REPLYs are read too.
    params = new AuthModuleParams;
    AuthModuleParams* p = static_cast<AuthModuleParams*>(params);
    p->authstate = kerberos5_newstate();
    p->encstate = encrypt_newstate();
    s->authparams = params;
    std::vector<uint8_t> key;
    const size_t keylen = (data[0] & 0x3F) % 6 == 0 ? 0 : 8 * ((data[0] & 0x3F) % 6);
    size_t at = 1;
    for (size_t i = 0; i < keylen && at < size; i++)
        key.push_back(data[at++]);
    if (key.size() == keylen && keylen) {
        SessionKey k{1, uint32_t(key.size()), key.data()};
        room = int32_t(reply.size());
        p->replyptr = reply.data();
        p->replyroom = &room;
        encrypt_session_key(p, &k);
    }
    while (at + 2 <= size && !p->closing) {
        const uint8_t kind = data[at] & 3;
        size_t len = data[at + 1];
        at += 2;
        if (len > size - at)
            len = size - at;
        std::vector<uint8_t> chunk(data + at, data + at + len);
        at += len;
        room = int32_t(reply.size());
        if (kind == 0 || kind == 1) {
            chunk.insert(chunk.begin(), kind == 0 ? 37 : 38);
            if (kind == 0)
                auth_suboption(&params, chunk.data(), int32_t(chunk.size()), reply.data(), &room, "localhost", 1, 1);
            else
                encrypt_suboption(&params, chunk.data(), int32_t(chunk.size()), reply.data(), &room, "localhost", 1, 1);
            if (room < 0 || room > int32_t(reply.size()))
                std::abort();
            encrypt_startoutput(params);
        } else if (kind == 2) {
            for (uint8_t& b : chunk)
                b = decrypt(params, b);
        } else {
            auth_encrypt(params, chunk.data(), int32_t(chunk.size()));
        }
    }
    auth_closesession(s);
    return 0;
}
