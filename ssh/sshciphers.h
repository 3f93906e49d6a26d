// SSH ciphers as function sets: Blowfish, DES and triple DES in CBC mode.
#pragma once
#include <cstddef>
#include <cstdint>

struct SshCipherEntry {
    void (*sesskey)(const unsigned char* key); // SSH-1: both directions from the session key
    void (*csiv)(const unsigned char* iv);     // SSH-2, 8 bytes
    void (*cskey)(const unsigned char* key);
    void (*sciv)(const unsigned char* iv);
    void (*sckey)(const unsigned char* key);
    void (*encipher)(unsigned char* blk, std::size_t len); // whole blocks, continuing the chain
    void (*decipher)(unsigned char* blk, std::size_t len);
    const char* name;
    uint32_t blocksize;
};

extern const SshCipherEntry ssh_blowfish_ssh1, ssh_des, ssh_3des, ssh_blowfish_ssh2, ssh_3des_ssh2;

// The SSH-2 ciphers offered in the key exchange, before the user's preference is put first.
extern const SshCipherEntry* const ciphers[2];
