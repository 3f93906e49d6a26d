// The SSH-2 engine on arbitrary server bytes: the version exchange, the
// packet reader (in the clear and under 3DES), the key exchange's parsers,
// and authentication and the channel once the keys are in place.  The first
// byte picks the stage the session starts in and how the bytes are chunked.
#include "sshsetup.h"
#include "ssh/ssh2packet.h"
#include "ssh/sshciphers.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshmac.h"
#include "ssh/sshzlib.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int32_t username(const char*, char* name)
{
    std::snprintf(name, 256, "fuzz");
    return 0;
}
int32_t newpassword(const char*, char* buffer)
{
    std::snprintf(buffer, 256, "fresh");
    return 0;
}
int32_t prompts(PromptList* p)
{
    for (size_t i = 0; i < p->n_prompts; i++)
        std::snprintf(p->prompts[i]->result, p->prompts[i]->result_size, "answer");
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sshfuzzinit();
    queryusername_script = username;
    querynewpassword_script = newpassword;
    get_userpass_input_script = prompts;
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
    SshSessionRecord* ssh = sshfuzzsession(s, (mode >> 7) & 1);

    switch (mode & 3) {
    case 0: // from the first byte the server sends
        break;
    case 1: // right after the version exchange
        ssh_gotdata(reinterpret_cast<const uint8_t*>("SSH-2.0-Fuzz\r\n"), 14);
        break;
    case 2: { // the packet reader alone, under 3DES
        uint8_t key[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
        ssh_3des_ssh2.sckey(key);
        ssh_3des_ssh2.sciv(key + 24);
        ssh->sccipher = &ssh_3des_ssh2;
        ssh->version = 2;
        ssh->reader = s_rdpkt_ssh2;
        ssh->handler = [](const uint8_t*, int32_t, int32_t) {
            ByteReader r = ssh2_pkt_reader();
            const uint8_t* p;
            uint32_t n;
            if (ssh2_pkt_getstring(r, &p, &n) && br_left(r) > 0)
                freebn(ssh2_pkt_getmp(r));
        };
        break;
    }
    case 3: // keys in place: authentication and the channel, from a point the input picks
        ssh->version = 2;
        ssh->reader = s_rdpkt_ssh2;
        ssh->handler = ssh_protocol_ssh2;
        ssh->resume[kCoSsh2Transport] = 4; // running
        // What the first exchange left: the preferences a later KEXINIT from the server is answered with.
        ssh->preferred_cipher = &ssh_3des_ssh2;
        ssh->preferred_comp = &ssh_comp_none;
        ssh->maclist = macs;
        ssh->nmacs = kMacsOffered;
        ssh->first_kex = 0;
        ssh->resume[kCoSsh2AuthConn] = int32_t((mode >> 2) % 10);
        if (ssh->resume[kCoSsh2AuthConn] >= kAcChannel) {
            ssh->resume[kCoSsh2AuthConn] = kAcChannel;
            ssh2_connection(nullptr, 0, 0);
            ssh->resume[kCoSsh2AuthConn] = int32_t(kChWaitOpen + ((mode >> 2) % 4));
            ssh->mainchan->remwindow = 1000;
            ssh->mainchan->remmaxpkt = 100;
            ssh->state = kSshRunning;
        }
        break;
    }

    sshfuzzfeed(ssh, data, size, chunk, [](const SshSessionRecord* t) { return t->mainchan != nullptr; });
    if (ssh->reader && !ssh->closing &&
        (ssh->rd2.got > ssh->pktin.size || ssh->pktin.length > int32_t(ssh->pktin.size)))
        abort();
    ssh_free();
    emdp = nullptr;
    return 0;
}
