// SHA-1 (FIPS 180-1): the digest of the SSH-2 key exchange, HMAC-SHA1 and the random pool.
#pragma once
#include <cstddef>
#include <cstdint>

struct SHA_State {
    uint32_t h[5];           // chaining words
    unsigned char block[64]; // input not yet compressed
    int blkused;             // bytes held in block
    uint32_t lenhi, lenlo;   // message length in bytes
};

void SHA_Init(SHA_State* s);
void SHA_Bytes(SHA_State* s, const void* p, std::size_t len);
void SHA_Final(SHA_State* s, unsigned char* output); // 20 bytes, big-endian
void SHA_Simple(const void* p, std::size_t len, unsigned char* output);

// The compression function alone: digest[5] updated in place from sixteen block words.
void SHATransform(uint32_t* digest, const uint32_t* block);

// Compression of whole 64-byte blocks into h[5]: the CPU's SHA instructions where
// it has them, else portable rounds.  Both give the same digests; tests run each.
using Sha1Blocks = void (*)(uint32_t* h, const unsigned char* p, std::size_t nblocks);
extern const Sha1Blocks sha1_blocks_portable;
extern const Sha1Blocks sha1_blocks_hardware; // null where the CPU has none
void sha1_setblocks(Sha1Blocks f);            // null: the fastest there is
