// Blowfish (Schneier, 1993) and its CBC chains in SSH-1 (little-endian words)
// and SSH-2 (big-endian words) byte order.
#pragma once
#include <cstddef>
#include <cstdint>

struct BlowfishContext {
    uint32_t S0[256], S1[256], S2[256], S3[256];
    uint32_t P[18];
    uint32_t iv0, iv1; // chaining value
};

extern const uint32_t blowfish_initp[18];
extern const uint32_t blowfish_inits[4][256];

// Key schedule over len key bytes (1 to 56 used); the chaining value becomes zero.
void blowfish_setkey(BlowfishContext* ctx, const unsigned char* key, std::size_t len);
void blowfish_encrypt(uint32_t xL, uint32_t xR, uint32_t* output, const BlowfishContext* ctx);
void blowfish_decrypt(uint32_t xL, uint32_t xR, uint32_t* output, const BlowfishContext* ctx);

// CBC over whole 8-byte blocks, continuing the context's chaining value.
void blowfish_cbc_encrypt(unsigned char* blk, std::size_t len, BlowfishContext* ctx, bool littleendian);
void blowfish_cbc_decrypt(unsigned char* blk, std::size_t len, BlowfishContext* ctx, bool littleendian);
