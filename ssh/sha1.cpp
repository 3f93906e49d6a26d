/*
 * Hashes a byte stream with SHA-1. SHA_Init sets the chaining words, SHA_Bytes feeds data through
 * hashblock_absorb, and SHA_Final pads, writes the digest and wipes the state; the calls must come
 * in that order. Full blocks reach SHATransform through sha_compressblock, which turns their bytes
 * into big-endian words.
 */
#include "ssh/sha1.h"

#include "platform/bytes.h"
#include "ssh/hashblock.h"
#include "ssh/wipe.h"

static inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Rounds keep a rolling 16-word schedule; each group of twenty has its own loop so
// the round function is not chosen per round.
#define SHA_W(t) (w[(t)&15] = rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
// Works on the caller's a to e. The wt argument must be expanded exactly once, since SHA_W also
// stores the new word into the schedule.
#define SHA_ROUND(f, k, wt)                                 \
    do {                                                    \
        uint32_t tmp = rol(a, 5) + (f) + e + (wt) + (k);    \
        e = d;                                              \
        d = c;                                              \
        c = rol(b, 30);                                     \
        b = a;                                              \
        a = tmp;                                            \
    } while (0)

void SHATransform(uint32_t* digest, const uint32_t* block)
{
    uint32_t w[16];
    for (int t = 0; t < 16; t++)
        w[t] = block[t];
    uint32_t a = digest[0], b = digest[1], c = digest[2], d = digest[3], e = digest[4];
    int t = 0;
    for (; t < 16; t++)
        SHA_ROUND((b & c) | (~b & d), 0x5a827999, w[t]);
    // From round 16 each word replaces the one sixteen rounds older: round 16 mixes w[13], w[8],
    // w[2] and w[0] and stores into w[0].
    for (; t < 20; t++)
        SHA_ROUND((b & c) | (~b & d), 0x5a827999, SHA_W(t));
    for (; t < 40; t++)
        SHA_ROUND(b ^ c ^ d, 0x6ed9eba1, SHA_W(t));
    for (; t < 60; t++)
        SHA_ROUND((b & c) | (b & d) | (c & d), 0x8f1bbcdc, SHA_W(t));
    for (; t < 80; t++)
        SHA_ROUND(b ^ c ^ d, 0xca62c1d6, SHA_W(t));
    digest[0] += a;
    digest[1] += b;
    digest[2] += c;
    digest[3] += d;
    digest[4] += e;
    // The schedule is derived from the message, which may be secret.
    smemclr(w, sizeof w);
}

void SHA_Init(SHA_State* s)
{
    s->h[0] = 0x67452301;
    s->h[1] = 0xefcdab89;
    s->h[2] = 0x98badcfe;
    s->h[3] = 0x10325476;
    s->h[4] = 0xc3d2e1f0;
    s->blkused = 0;
    s->lenhi = s->lenlo = 0;
}

static void sha_compressblock(SHA_State* s, const unsigned char* q)
{
    uint32_t wordblock[16];
    for (int i = 0; i < 16; i++)
        wordblock[i] = be_get32(q + 4 * i);
    SHATransform(s->h, wordblock);
}

void SHA_Bytes(SHA_State* s, const void* p, std::size_t len)
{
    hashblock_absorb<SHA_State, sha_compressblock>(s, p, len);
}

void SHA_Final(SHA_State* s, unsigned char* output)
{
    hashblock_pad<SHA_State, sha_compressblock>(s, true);
    for (int i = 0; i < 5; i++)
        be_put32(output + 4 * i, s->h[i]);
    // After this the state is all zero, so SHA_Init must run before it is used again.
    smemclr(s, sizeof *s);
}

void SHA_Simple(const void* p, std::size_t len, unsigned char* output)
{
    SHA_State s;
    SHA_Init(&s);
    SHA_Bytes(&s, p, len);
    SHA_Final(&s, output);
}
