/*
 * Computes MD5 digests over input that may arrive in pieces. MD5Init sets the chaining words,
 * MD5Update can then be called any number of times, and MD5Final pads, writes the 16 digest bytes
 * and clears the context. The shared block buffer hands runs of whole 64-byte blocks to
 * md5_compressblock, which decodes each into sixteen words for MD5_Block.
 */
#include "crypto/md5.h"

#include "platform/bytes.h"
#include "crypto/hashblock.h"
#include "crypto/wipe.h"

static inline uint32_t rol(uint32_t x, int n)
{
    // n must lie between 1 and 31, since a shift by 32 is undefined; the table's amounts run from
    // 4 to 23.
    return (x << n) | (x >> (32 - n));
}

// Per-round shift amounts and the sine-derived constants of the standard.
static const int md5_shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

static const uint32_t md5_k[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void MD5_Block(uint32_t* buf, const uint32_t* block)
{
    uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The later rounds take the words in another order: i = 16 gives 81 & 15 = 1, i = 17
            // gives 86 & 15 = 6.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The old d becomes the new a, so it is saved before c overwrites it; a itself is replaced
        // last, because the sum for b still needs its old value.
        uint32_t tmp = d;
        d = c;
        c = b;
        b = b + rol(a + f + md5_k[i] + block[g], md5_shift[i]);
        a = tmp;
    }
    buf[0] += a;
    buf[1] += b;
    buf[2] += c;
    buf[3] += d;
}

void MD5Init(MD5Context* ctx)
{
    ctx->buf[0] = 0x67452301;
    ctx->buf[1] = 0xefcdab89;
    ctx->buf[2] = 0x98badcfe;
    ctx->buf[3] = 0x10325476;
    ctx->blkused = 0;
    ctx->lenhi = ctx->lenlo = 0;
}

static void md5_compressblock(MD5Context* ctx, const unsigned char* q, std::size_t nblocks)
{
    uint32_t w[16];
    for (; nblocks--; q += 64) {
        for (int i = 0; i < 16; i++)
            w[i] = le_get32(q + 4 * i);
        MD5_Block(ctx->buf, w);
    }
    // The decoded words are a copy of the input, so they are cleared once the run is done.
    smemclr(w, sizeof w);
}

void MD5Update(MD5Context* ctx, const void* p, std::size_t len)
{
    hashblock_absorb<MD5Context, md5_compressblock>(ctx, p, len);
}

void MD5Final(unsigned char digest[16], MD5Context* ctx)
{
    // false puts the low length word first: a 3-byte message ends in the words 24 and 0.
    hashblock_pad<MD5Context, md5_compressblock>(ctx, false);
    for (int i = 0; i < 4; i++)
        le_put32(digest + 4 * i, ctx->buf[i]);
    // This clears the chaining words too, so MD5Init must run before the context is used again.
    smemclr(ctx, sizeof *ctx);
}
