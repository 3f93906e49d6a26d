// Block buffering shared by MD5 and SHA-1: both absorb 64-byte blocks and end
// with 0x80, zeros and the 64-bit bit length (little-endian for MD5, big for SHA-1).
// The compression function takes a run of whole blocks, so a long input goes to
// it in one call.
#pragma once
#include "platform/bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class Ctx, void (*compressblocks)(Ctx*, const unsigned char*, std::size_t)>
void hashblock_absorb(Ctx* ctx, const void* p, std::size_t len)
{
    const unsigned char* q = static_cast<const unsigned char*>(p);
    uint32_t lo = uint32_t(len);
    ctx->lenlo += lo;
    ctx->lenhi += uint32_t(uint64_t(len) >> 32) + (ctx->lenlo < lo);
    if (len == 0)
        return; // callers may hand a null pointer with no bytes

    if (ctx->blkused) {
        std::size_t take = 64 - ctx->blkused;
        if (len < take) {
            std::memcpy(ctx->block + ctx->blkused, q, len);
            ctx->blkused += int(len);
            return;
        }
        std::memcpy(ctx->block + ctx->blkused, q, take);
        compressblocks(ctx, ctx->block, 1);
        q += take;
        len -= take;
        ctx->blkused = 0;
    }
    if (len >= 64) {
        compressblocks(ctx, q, len / 64);
        q += len & ~std::size_t(63);
        len &= 63;
    }
    std::memcpy(ctx->block, q, len);
    ctx->blkused = int(len);
}

template <class Ctx, void (*compressblocks)(Ctx*, const unsigned char*, std::size_t)>
void hashblock_pad(Ctx* ctx, bool bigendian)
{
    uint32_t bitshi = (ctx->lenhi << 3) | (ctx->lenlo >> 29);
    uint32_t bitslo = ctx->lenlo << 3;
    int pad = (ctx->blkused >= 56) ? 56 + 64 - ctx->blkused : 56 - ctx->blkused;
    unsigned char c[64] = {0x80};
    hashblock_absorb<Ctx, compressblocks>(ctx, c, pad);
    if (bigendian) {
        be_put32(c, bitshi);
        be_put32(c + 4, bitslo);
    } else {
        le_put32(c, bitslo);
        le_put32(c + 4, bitshi);
    }
    hashblock_absorb<Ctx, compressblocks>(ctx, c, 8);
}
