/*
 * Computes SHA-1 digests, in one call or piece by piece, with a block function chosen at run time.
 * SHA_Init, any number of SHA_Bytes and one SHA_Final work on a SHA_State; whole blocks reach
 * sha_compressblock, which calls through the pointer in blocks. That pointer is filled on first
 * use or by sha1_setblocks, and all states share it. SHATransform goes past the pointer and runs
 * the portable rounds directly.
 */
#include "crypto/sha1.h"

#include <atomic>

#include "platform/bytes.h"
#include "crypto/hashblock.h"
#include "crypto/wipe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define SHA1_X86 1
#endif

namespace {

inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The rounds, unrolled so that the five working words never move: each round
// renames them instead.  w is the rolling 16-word schedule, overwritten.
#define SHA_W(t) (w[(t)&15] = rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
// From round 16 on this overwrites slot t & 15, so each t must be evaluated once and in rising
// order. Round 16 mixes w[13], w[8], w[2] and w[0] and stores the result in w[0].
#define SHA_WT(t) ((t) < 16 ? w[(t)] : SHA_W(t))
// Picks c where b has a one bit and d where it has a zero, without a complement of b.
#define SHA_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA_F2(b, c, d) ((b) ^ (c) ^ (d))
// Majority of the three bits: b = 1, c = 0, d = 1 gives 0 | (1 & 1) = 1.
#define SHA_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Only e and b change. e takes the round's result and plays the part of a in the next round, so
// the caller shifts the names by one place each time.
#define SHA_R(f, k, a, b, c, d, e, t)                  \
    do {                                               \
        e += rol(a, 5) + f(b, c, d) + (k) + SHA_WT(t); \
        b = rol(b, 30);                                \
    } while (0)
// Five shifts bring every name back to its own variable, so groups can follow one another with t
// rising by 5.
#define SHA_R5(f, k, t)                      \
    do {                                     \
        SHA_R(f, k, a, b, c, d, e, (t));     \
        SHA_R(f, k, e, a, b, c, d, (t) + 1); \
        SHA_R(f, k, d, e, a, b, c, (t) + 2); \
        SHA_R(f, k, c, d, e, a, b, (t) + 3); \
        SHA_R(f, k, b, c, d, e, a, (t) + 4); \
    } while (0)

// w must be a copy the caller can lose, as the schedule is extended in place.
void sha1_rounds(uint32_t* h, uint32_t* w)
{
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    SHA_R5(SHA_F1, 0x5a827999, 0);
    SHA_R5(SHA_F1, 0x5a827999, 5);
    SHA_R5(SHA_F1, 0x5a827999, 10);
    SHA_R5(SHA_F1, 0x5a827999, 15);
    SHA_R5(SHA_F2, 0x6ed9eba1, 20);
    SHA_R5(SHA_F2, 0x6ed9eba1, 25);
    SHA_R5(SHA_F2, 0x6ed9eba1, 30);
    SHA_R5(SHA_F2, 0x6ed9eba1, 35);
    SHA_R5(SHA_F3, 0x8f1bbcdc, 40);
    SHA_R5(SHA_F3, 0x8f1bbcdc, 45);
    SHA_R5(SHA_F3, 0x8f1bbcdc, 50);
    SHA_R5(SHA_F3, 0x8f1bbcdc, 55);
    SHA_R5(SHA_F2, 0xca62c1d6, 60);
    SHA_R5(SHA_F2, 0xca62c1d6, 65);
    SHA_R5(SHA_F2, 0xca62c1d6, 70);
    SHA_R5(SHA_F2, 0xca62c1d6, 75);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void sha1_portable(uint32_t* h, const unsigned char* p, std::size_t nblocks)
{
    uint32_t w[16];
    for (; nblocks--; p += 64) {
        for (int i = 0; i < 16; i++)
            w[i] = be_get32(p + 4 * i);
        sha1_rounds(h, w);
    }
    smemclr(w, sizeof w);
}

#ifdef SHA1_X86
// Four rounds at a time with the SHA extensions.  m[] holds the schedule's last
// sixteen words, four to a register, the first word in the high lane.
#define SHANI_GROUP(g)                                                                                              \
    do {                                                                                                            \
        if ((g) >= 4)                                                                                               \
            m[(g)&3] = _mm_sha1msg2_epu32(                                                                          \
                _mm_xor_si128(_mm_sha1msg1_epu32(m[(g)&3], m[((g) + 1) & 3]), m[((g) + 2) & 3]), m[((g) + 3) & 3]); \
        ework = (g) == 0 ? _mm_add_epi32(e0, m[0]) : _mm_sha1nexte_epu32(prev, m[(g)&3]);                           \
        prev = abcd;                                                                                                \
        abcd = _mm_sha1rnds4_epu32(abcd, ework, (g) / 5);                                                           \
    } while (0)

// May run only where cpuhassha() is true, because it is compiled for instructions other CPUs
// reject. The state stays in registers for the whole run and h is written only at the end.
__attribute__((target("sha,sse4.1,ssse3"))) void sha1_shani(uint32_t* h, const unsigned char* p, std::size_t nblocks)
{
    // Reverses all sixteen bytes, which decodes the big-endian words and also puts the first one
    // in the high lane.
    const __m128i byteswap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four lanes, so h[0] lands in the high lane; the same shuffle undoes this
    // before the store.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);
    __m128i m[4], prev, ework;
    for (; nblocks--; p += 64) {
        const __m128i abcdsave = abcd, esave = e0;
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteswap);
        // Group 0 adds e itself; later groups derive it from the a of four rounds before, kept in
        // prev. g / 5 picks the function and constant, so groups 0 to 4 cover rounds 0 to 19.
        SHANI_GROUP(0);
        SHANI_GROUP(1);
        SHANI_GROUP(2);
        SHANI_GROUP(3);
        SHANI_GROUP(4);
        SHANI_GROUP(5);
        SHANI_GROUP(6);
        SHANI_GROUP(7);
        SHANI_GROUP(8);
        SHANI_GROUP(9);
        SHANI_GROUP(10);
        SHANI_GROUP(11);
        SHANI_GROUP(12);
        SHANI_GROUP(13);
        SHANI_GROUP(14);
        SHANI_GROUP(15);
        SHANI_GROUP(16);
        SHANI_GROUP(17);
        SHANI_GROUP(18);
        SHANI_GROUP(19);
        // prev holds the state before the last four rounds, whose rotated a is the final e; the
        // instruction adds the saved e in the same step.
        e0 = _mm_sha1nexte_epu32(prev, esave);
        abcd = _mm_add_epi32(abcd, abcdsave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = uint32_t(_mm_extract_epi32(e0, 3));
    // The schedule registers are spilled to the stack in unoptimised builds.
    for (auto& r : m)
        r = _mm_setzero_si128();
    ework = prev = _mm_setzero_si128();
    (void)ework;
    (void)prev;
}

bool cpuhassha()
{
    unsigned a, b, c, d;
    // sha1_shani also needs SSSE3 for its byte shuffle and SSE4.1 for its lane extract, so the SHA
    // bit alone is not enough.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return false;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 29)) != 0; // SHA
}
#endif

Sha1Blocks pickblocks()
{
    return sha1_blocks_hardware ? sha1_blocks_hardware : sha1_blocks_portable;
}

std::atomic<Sha1Blocks> blocks{nullptr};

void sha_compressblock(SHA_State* s, const unsigned char* q, std::size_t nblocks)
{
    // Relaxed order is enough: the pointer guards no other data.
    Sha1Blocks f = blocks.load(std::memory_order_relaxed);
    if (!f) {
        f = pickblocks();
        blocks.store(f, std::memory_order_relaxed);
    }
    f(s->h, q, nblocks);
}

} // namespace

const Sha1Blocks sha1_blocks_portable = sha1_portable;
#ifdef SHA1_X86
const Sha1Blocks sha1_blocks_hardware = cpuhassha() ? sha1_shani : nullptr;
#else
const Sha1Blocks sha1_blocks_hardware = nullptr;
#endif

void sha1_setblocks(Sha1Blocks f)
{
    // Takes effect from the next run of blocks, even within a digest already begun, since both
    // functions work on the same h.
    blocks.store(f ? f : pickblocks(), std::memory_order_relaxed);
}

void SHATransform(uint32_t* digest, const uint32_t* block)
{
    // sha1_rounds overwrites its schedule, so the caller's block is copied. The words are used as
    // they come, with no byte swap.
    uint32_t w[16];
    for (int t = 0; t < 16; t++)
        w[t] = block[t];
    sha1_rounds(digest, w);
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

void SHA_Bytes(SHA_State* s, const void* p, std::size_t len)
{
    hashblock_absorb<SHA_State, sha_compressblock>(s, p, len);
}

void SHA_Final(SHA_State* s, unsigned char* output)
{
    // true puts the high length word first: a 3-byte message ends in the words 0 and 24.
    hashblock_pad<SHA_State, sha_compressblock>(s, true);
    for (int i = 0; i < 5; i++)
        be_put32(output + 4 * i, s->h[i]);
    smemclr(s, sizeof *s);
}

void SHA_Simple(const void* p, std::size_t len, unsigned char* output)
{
    SHA_State s;
    SHA_Init(&s);
    SHA_Bytes(&s, p, len);
    SHA_Final(&s, output);
}
