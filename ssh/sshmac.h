// SSH-2 message authentication: HMAC-SHA1, HMAC-MD5 and "none", as function sets.
#pragma once
#include <cstddef>
#include <cstdint>

struct SshMacEntry {
    void (*setcskey)(const unsigned char* key);
    void (*setsckey)(const unsigned char* key);
    // Writes the MAC of len bytes and the sequence number right after them.
    void (*generate)(unsigned char* blk, std::size_t len, uint32_t seq);
    // 1 when the MAC right after the len bytes is correct, else 0.
    int (*verify)(const unsigned char* blk, std::size_t len, uint32_t seq);
    const char* name;
    uint32_t length;
};

extern const SshMacEntry ssh_sha1, ssh_sha1_buggy, ssh_md5, ssh_mac_none;

// What the key exchange offers: normally, and to servers that key HMAC-SHA1 with 16 bytes.
constexpr int kMacsOffered = 2;
extern const SshMacEntry* const macs[kMacsOffered];
extern const SshMacEntry* const buggymacs[kMacsOffered];

// Compares n bytes in time that does not depend on where they differ; 0 when equal.
int ssh_memcmp_ct(const unsigned char* a, const unsigned char* b, std::size_t n);
