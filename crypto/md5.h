// MD5 (RFC 1321): passphrase keys of stored secrets, fingerprints, HMAC-MD5.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5Context {
    uint32_t buf[4];         // chaining words
    unsigned char block[64]; // input not yet compressed
    int blkused;             // bytes held in block
    uint32_t lenhi, lenlo;   // message length in bytes
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const void* p, std::size_t len);
void MD5Final(unsigned char digest[16], MD5Context* ctx); // output first, as callers expect

// The block function alone: four chaining words updated from sixteen little-endian words.
void MD5_Block(uint32_t* buf, const uint32_t* block);
