// The SSH-1 engine on arbitrary server bytes: the packet reader (in the
// clear, under each cipher, with compression) and the protocol from the
// public keys on, with the login dialogs answered and the session running.
// The first byte picks the stage and the cipher, the second the chunk size.
#include "sshsetup.h"
#include "dialogs/answerhook.h"
#include "ssh/ssh1packet.h"
#include "ssh/sshciphers.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshzlib.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int32_t answer(const char*, const char*, char* text, size_t cap)
{
    if (text && cap)
        std::snprintf(text, cap, "response");
    return 0;
}

const SshCipherEntry* const ciphers1[4] = {nullptr, &ssh_3des, &ssh_blowfish_ssh1, &ssh_des};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sshfuzzinit();
    dialoganswerhook = answer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    uint8_t mode = data[0];
    size_t chunk = 1 + data[1];
    data += 2;
    size -= 2;

    auto rec = std::make_unique<SessionRecord>();
    SessionRecord* s = rec.get();
    s->settings.ssh1tis = (mode >> 4) & 1;
    SshSessionRecord* ssh = sshfuzzsession(s, (mode >> 5) & 1);

    uint8_t key[32];
    for (int i = 0; i < 32; i++)
        key[i] = uint8_t(i + 1);
    if (const SshCipherEntry* c = ciphers1[(mode >> 2) & 3]) {
        c->sesskey(key);
        ssh->cipher1 = c;
    }
    if ((mode >> 6) & 1) {
        zlib_compress_init();
        zlib_decompress_init();
        ssh->ssh1_compressing = 1;
    }
    ssh->version = 1;
    ssh->reader = s_rdpkt_ssh1;
    switch (mode & 3) {
    case 0: // from the version exchange
        ssh->version = 0;
        ssh->reader = nullptr;
        ssh->cipher1 = nullptr;
        ssh->ssh1_compressing = 0;
        ssh_gotdata(reinterpret_cast<const uint8_t*>("SSH-1.5-Fuzz\n"), 13);
        break;
    case 1: // the reader alone
        ssh->handler = [](const uint8_t*, int32_t, int32_t) {
            ByteReader r = ssh1_pkt_reader();
            const uint8_t* p;
            uint32_t n;
            if (ssh1_pkt_getstring(r, &p, &n))
                (void)br_u32(r);
        };
        break;
    case 2: // the public keys, in the clear
        ssh->cipher1 = nullptr;
        ssh->ssh1_compressing = 0;
        ssh->handler = ssh_protocol_ssh1;
        break;
    case 3: // keys in place: the login from the first SUCCESS, then the session
        ssh->handler = ssh_protocol_ssh1;
        ssh->resume[kCoSsh1Login] = 1;
        ssh->ssh1_authmask = 0xFFFFFFFFu;
        break;
    }

    sshfuzzfeed(ssh, data, size, chunk, [](const SshSessionRecord*) { return true; });
    if (ssh->reader && !ssh->closing && ssh->pktin.length > int32_t(ssh->pktin.size))
        abort();
    ssh_free();
    emdp = nullptr;
    return 0;
}
