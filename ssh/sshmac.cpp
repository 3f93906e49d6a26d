/*
 * Computes and checks packet HMACs for whichever session sshkeys points at. Keying absorbs one
 * padded key block into an inner and an outer hash state; packets work on copies of these, so one
 * keying serves many packets. Generation uses the client-to-server states and verification the
 * server-to-client ones, so each direction must be keyed before its first packet. The tables at
 * the end tie the functions to algorithm names and MAC lengths.
 */
#include "ssh/sshmac.h"

#include "platform/bytes.h"
#include "ssh/sshkeys.h"
#include "crypto/wipe.h"

int ssh_memcmp_ct(const unsigned char* a, const unsigned char* b, std::size_t n)
{
    // ORing keeps every differing bit, so a later equal pair cannot clear an earlier mismatch.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < n; i++)
        diff |= a[i] ^ b[i];
    return diff != 0;
}

namespace {

// One HMAC over a hash (RFC 2104, 64-byte block); Ctx is SHA_State or MD5Context.
template <class Ctx>
struct Hmac;

template <>
struct Hmac<SHA_State> {
    static constexpr int size = 20;
    static void init(SHA_State* c) { SHA_Init(c); }
    static void add(SHA_State* c, const void* p, std::size_t n) { SHA_Bytes(c, p, n); }
    static void final(SHA_State* c, unsigned char* out) { SHA_Final(c, out); }
};

template <>
struct Hmac<MD5Context> {
    static constexpr int size = 16;
    static void init(MD5Context* c) { MD5Init(c); }
    static void add(MD5Context* c, const void* p, std::size_t n) { MD5Update(c, p, n); }
    // MD5Final takes the output first, SHA_Final the context; the wrappers hide the difference
    // from the templates.
    static void final(MD5Context* c, unsigned char* out) { MD5Final(out, c); }
};

// Inner state after the key XOR 0x36 block, outer after the key XOR 0x5C block.
template <class Ctx>
void hmac_key(Ctx* states, const unsigned char* key, int keylen)
{
    unsigned char pad[64];
    const unsigned char fill[2] = {0x36, 0x5C};
    for (int s = 0; s < 2; s++) {
        // Past keylen the pad is the bare fill byte: a 16-byte key leaves 0x36 in positions 16 to
        // 63 of the inner block. Key bytes beyond 64 would be ignored.
        for (int i = 0; i < 64; i++)
            pad[i] = fill[s] ^ (i < keylen ? key[i] : 0);
        Hmac<Ctx>::init(&states[s]);
        Hmac<Ctx>::add(&states[s], pad, 64);
    }
    smemclr(pad, sizeof pad);
}

template <class Ctx>
void hmac_do(const Ctx* states, const unsigned char* blk, std::size_t len, uint32_t seq, unsigned char* mac)
{
    unsigned char seqbuf[4];
    // The sequence number is hashed ahead of the packet, so both ends must count packets alike or
    // verification fails.
    be_put32(seqbuf, seq);
    unsigned char inner[Hmac<Ctx>::size];
    // A copy, because finishing the hash would spoil the keyed state for the next packet.
    Ctx c = states[0];
    Hmac<Ctx>::add(&c, seqbuf, 4);
    Hmac<Ctx>::add(&c, blk, len);
    Hmac<Ctx>::final(&c, inner);
    c = states[1];
    Hmac<Ctx>::add(&c, inner, sizeof inner);
    Hmac<Ctx>::final(&c, mac);
    smemclr(inner, sizeof inner);
}

template <class Ctx>
int hmac_verify(const Ctx* states, const unsigned char* blk, std::size_t len, uint32_t seq)
{
    unsigned char mac[Hmac<Ctx>::size];
    hmac_do(states, blk, len, seq, mac);
    // The received MAC is read from just past the data: with SHA-1 and len 32, bytes 32 to 51 must
    // be in the buffer.
    int ok = ssh_memcmp_ct(mac, blk + len, sizeof mac) == 0;
    smemclr(mac, sizeof mac);
    return ok;
}

void sha1_cskey(const unsigned char* key)
{
    hmac_key(sshkeys->sha1_cs, key, 20);
}
void sha1_sckey(const unsigned char* key)
{
    hmac_key(sshkeys->sha1_sc, key, 20);
}
void sha1_cskey_buggy(const unsigned char* key)
{
    // Only 16 key bytes are used, the other 4 counting as zeros; the MAC itself is still 20 bytes.
    hmac_key(sshkeys->sha1_cs, key, 16);
}
void sha1_sckey_buggy(const unsigned char* key)
{
    hmac_key(sshkeys->sha1_sc, key, 16);
}
void md5_cskey(const unsigned char* key)
{
    hmac_key(sshkeys->md5_cs, key, 16);
}
void md5_sckey(const unsigned char* key)
{
    hmac_key(sshkeys->md5_sc, key, 16);
}

// We generate for client-to-server packets and verify server-to-client ones.
void sha1_generate(unsigned char* blk, std::size_t len, uint32_t seq)
{
    // The buffer needs 20 spare bytes after len for the result.
    hmac_do(sshkeys->sha1_cs, blk, len, seq, blk + len);
}
int sha1_verify(const unsigned char* blk, std::size_t len, uint32_t seq)
{
    return hmac_verify(sshkeys->sha1_sc, blk, len, seq);
}
void md5_generate(unsigned char* blk, std::size_t len, uint32_t seq)
{
    hmac_do(sshkeys->md5_cs, blk, len, seq, blk + len);
}
int md5_verify(const unsigned char* blk, std::size_t len, uint32_t seq)
{
    return hmac_verify(sshkeys->md5_sc, blk, len, seq);
}

void mac_none_key(const unsigned char*) { }
void mac_none_generate(unsigned char*, std::size_t, uint32_t) { }
int mac_none_verify(const unsigned char*, std::size_t, uint32_t)
{
    return 1;
}

} // namespace

const SshMacEntry ssh_sha1 = {sha1_cskey, sha1_sckey, sha1_generate, sha1_verify, "hmac-sha1", 20};
const SshMacEntry ssh_sha1_buggy = {sha1_cskey_buggy, sha1_sckey_buggy, sha1_generate, sha1_verify, "hmac-sha1", 20};
const SshMacEntry ssh_md5 = {md5_cskey, md5_sckey, md5_generate, md5_verify, "hmac-md5", 16};
const SshMacEntry ssh_mac_none = {mac_none_key, mac_none_key, mac_none_generate, mac_none_verify, "none", 0};

// "none" is never offered: a MAC-less channel could be altered in transit unnoticed.
const SshMacEntry* const macs[kMacsOffered] = {&ssh_sha1, &ssh_md5};
// Same names and order as macs, so choosing this list changes only how HMAC-SHA1 is keyed.
const SshMacEntry* const buggymacs[kMacsOffered] = {&ssh_sha1_buggy, &ssh_md5};
