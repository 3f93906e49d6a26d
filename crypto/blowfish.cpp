/*
 * Runs a 16-round Feistel cipher on 8-byte blocks, singly or chained over a buffer in place.
 * blowfish_setkey has to fill the context first, and derives the tables by running
 * blowfish_encrypt on them. Both CBC directions keep their chain in the same iv0 and iv1, so a
 * two-way stream needs a context for each direction.
 */
#include "crypto/blowfish.h"

#include "platform/bytes.h"

#include <cstring>

namespace {

inline uint32_t bff(const BlowfishContext* c, uint32_t x)
{
    return ((c->S0[x >> 24] + c->S1[(x >> 16) & 0xff]) ^ c->S2[(x >> 8) & 0xff]) + c->S3[x & 0xff];
}

// SSH-1 stores its Blowfish words little-endian, SSH-2 big-endian.
inline uint32_t getword(const unsigned char* p, bool le)
{
    return le ? le_get32(p) : be_get32(p);
}

inline void putword(unsigned char* p, uint32_t v, bool le)
{
    if (le)
        le_put32(p, v);
    else
        be_put32(p, v);
}

} // namespace

void blowfish_encrypt(uint32_t xL, uint32_t xR, uint32_t* output, const BlowfishContext* ctx)
{
    const uint32_t* P = ctx->P;
    // Two rounds a pass with the halves trading roles, which saves the swap; the crossed output
    // below makes up for it.
    for (int i = 0; i < 16; i += 2) {
        xL ^= P[i];
        xR ^= bff(ctx, xL);
        xR ^= P[i + 1];
        xL ^= bff(ctx, xR);
    }
    output[0] = xR ^ P[17];
    output[1] = xL ^ P[16];
}

void blowfish_decrypt(uint32_t xL, uint32_t xR, uint32_t* output, const BlowfishContext* ctx)
{
    const uint32_t* P = ctx->P;
    // The same network with the subkeys taken backwards, 17 down to 2, then 1 and 0.
    for (int i = 17; i > 1; i -= 2) {
        xL ^= P[i];
        xR ^= bff(ctx, xL);
        xR ^= P[i - 1];
        xL ^= bff(ctx, xR);
    }
    output[0] = xR ^ P[0];
    output[1] = xL ^ P[1];
}

void blowfish_setkey(BlowfishContext* ctx, const unsigned char* key, std::size_t len)
{
    std::memcpy(ctx->S0, blowfish_inits[0], sizeof ctx->S0);
    std::memcpy(ctx->S1, blowfish_inits[1], sizeof ctx->S1);
    std::memcpy(ctx->S2, blowfish_inits[2], sizeof ctx->S2);
    std::memcpy(ctx->S3, blowfish_inits[3], sizeof ctx->S3);
    std::size_t k = 0;
    // The key repeats cyclically: bytes A B C give the words ABCA, BCAB, CABC. An empty key counts
    // as zeros.
    for (int i = 0; i < 18; i++) {
        uint32_t w = 0;
        for (int j = 0; j < 4; j++) {
            w = (w << 8) | (len ? key[k] : 0);
            if (len && ++k >= len)
                k = 0;
        }
        ctx->P[i] = blowfish_initp[i] ^ w;
    }
    uint32_t lr[2] = {0, 0};
    // Each result replaces table entries that the next encryption already uses, so the order P, S0
    // to S3 is fixed.
    for (int i = 0; i < 18; i += 2) {
        blowfish_encrypt(lr[0], lr[1], lr, ctx);
        ctx->P[i] = lr[0];
        ctx->P[i + 1] = lr[1];
    }
    uint32_t* boxes[4] = {ctx->S0, ctx->S1, ctx->S2, ctx->S3};
    for (uint32_t* s : boxes)
        for (int i = 0; i < 256; i += 2) {
            blowfish_encrypt(lr[0], lr[1], lr, ctx);
            s[i] = lr[0];
            s[i + 1] = lr[1];
        }
    ctx->iv0 = ctx->iv1 = 0;
}

void blowfish_cbc_encrypt(unsigned char* blk, std::size_t len, BlowfishContext* ctx, bool le)
{
    uint32_t lr[2] = {ctx->iv0, ctx->iv1};
    // A tail shorter than a block stays untouched: of 20 bytes, 16 are enciphered.
    for (std::size_t i = 0; i + 8 <= len; i += 8) {
        blowfish_encrypt(lr[0] ^ getword(blk + i, le), lr[1] ^ getword(blk + i + 4, le), lr, ctx);
        putword(blk + i, lr[0], le);
        putword(blk + i + 4, lr[1], le);
    }
    ctx->iv0 = lr[0];
    ctx->iv1 = lr[1];
}

void blowfish_cbc_decrypt(unsigned char* blk, std::size_t len, BlowfishContext* ctx, bool le)
{
    uint32_t iv0 = ctx->iv0, iv1 = ctx->iv1;
    for (std::size_t i = 0; i + 8 <= len; i += 8) {
        // The cipher words are kept because the block is overwritten before they chain into the
        // next one.
        uint32_t c0 = getword(blk + i, le), c1 = getword(blk + i + 4, le), out[2];
        blowfish_decrypt(c0, c1, out, ctx);
        putword(blk + i, out[0] ^ iv0, le);
        putword(blk + i + 4, out[1] ^ iv1, le);
        iv0 = c0;
        iv1 = c1;
    }
    ctx->iv0 = iv0;
    ctx->iv1 = iv1;
}
