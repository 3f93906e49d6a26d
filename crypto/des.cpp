#include "crypto/des.h"

#include "platform/bytes.h"

#include "crypto/wipe.h"

namespace {

// The standard's tables, bit numbers counted from 1 at the most significant bit.
const unsigned char p_table[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                   2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

const unsigned char pc1_table[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                     35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                     46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const unsigned char pc2_table[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                     26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                     51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const unsigned char key_shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const unsigned char sbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};

inline uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Bit n (1 = most significant) of a 64-bit value.
inline uint64_t bit64(uint64_t x, int n)
{
    return (x >> (64 - n)) & 1;
}

// Combined tables: sp[i][six input bits] is S-box i's output already put through P
// (and rotated right by one, the form the halves are kept in during the rounds).
struct DesTables {
    uint32_t sp[8][64];
};

DesTables builddestables()
{
    DesTables t;
    for (int i = 0; i < 8; i++)
        for (int x = 0; x < 64; x++) {
            int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
            uint32_t s = uint32_t(sbox[i][row * 16 + col]) << (28 - 4 * i), o = 0;
            for (int j = 0; j < 32; j++)
                o |= ((s >> (32 - p_table[j])) & 1) << (31 - j);
            t.sp[i][x] = rotr(o, 1);
        }
    return t;
}

const DesTables& destables()
{
    static const DesTables t = builddestables();
    return t;
}

// Exchanges the bits of b selected by mask with those of a shifted down by n.
inline void swapmove(uint32_t& a, uint32_t& b, int n, uint32_t mask)
{
    uint32_t t = ((a >> n) ^ b) & mask;
    b ^= t;
    a ^= t << n;
}

// Sixteen rounds on halves kept rotated right by one bit, so that the
// expansion's eight 6-bit groups fall out of two words with plain shifts; on
// N blocks at once, which do not wait on each other, so that their table
// loads overlap.
template <int N>
inline void desroundsn(uint32_t* l, uint32_t* r, const DesContext* ctx, const uint32_t (*sp)[64], bool decrypt)
{
    for (int round = 0; round < 16; round++) {
        int k = decrypt ? 15 - round : round;
        const uint32_t ka = ctx->ka[k], kb = ctx->kb[k];
        for (int j = 0; j < N; j++) {
            uint32_t a = r[j] ^ ka;
            uint32_t b = rotr(r[j], 4) ^ kb;
            uint32_t f = sp[0][(a >> 26) & 63] ^ sp[2][(a >> 18) & 63] ^ sp[4][(a >> 10) & 63] ^ sp[6][(a >> 2) & 63] ^
                sp[7][(b >> 26) & 63] ^ sp[1][(b >> 18) & 63] ^ sp[3][(b >> 10) & 63] ^ sp[5][(b >> 2) & 63];
            uint32_t t = l[j] ^ f;
            l[j] = r[j];
            r[j] = t;
        }
    }
    // The last round does not swap.
    for (int j = 0; j < N; j++) {
        uint32_t t = l[j];
        l[j] = r[j];
        r[j] = t;
    }
}

inline void desrounds(uint32_t& l, uint32_t& r, const DesContext* ctx, const uint32_t (*sp)[64], bool decrypt)
{
    desroundsn<1>(&l, &r, ctx, sp, decrypt);
}

// The initial permutation as five exchanges of bit groups between the halves,
// in registers rather than through tables; the final one undoes them in turn.
inline void ipin(const DesTables&, uint32_t& l, uint32_t& r)
{
    swapmove(l, r, 4, 0x0f0f0f0f);
    swapmove(l, r, 16, 0x0000ffff);
    swapmove(r, l, 2, 0x33333333);
    swapmove(r, l, 8, 0x00ff00ff);
    swapmove(l, r, 1, 0x55555555);
    l = rotr(l, 1);
    r = rotr(r, 1);
}

inline void fpout(const DesTables&, uint32_t& l, uint32_t& r)
{
    l = rotr(l, 31);
    r = rotr(r, 31);
    swapmove(l, r, 1, 0x55555555);
    swapmove(r, l, 8, 0x00ff00ff);
    swapmove(r, l, 2, 0x33333333);
    swapmove(l, r, 16, 0x0000ffff);
    swapmove(l, r, 4, 0x0f0f0f0f);
}

inline void desblock(const DesTables& t, uint32_t* lr, const DesContext* ctx, bool decrypt)
{
    uint32_t l = lr[0], r = lr[1];
    ipin(t, l, r);
    desrounds(l, r, ctx, t.sp, decrypt);
    fpout(t, l, r);
    lr[0] = l;
    lr[1] = r;
}

} // namespace

void des_key_setup(uint32_t key_msw, uint32_t key_lsw, DesContext* ctx)
{
    uint64_t key = (uint64_t(key_msw) << 32) | key_lsw;
    uint32_t c = 0, d = 0; // 28-bit halves after PC-1
    for (int j = 0; j < 28; j++) {
        c = (c << 1) | uint32_t(bit64(key, pc1_table[j]));
        d = (d << 1) | uint32_t(bit64(key, pc1_table[j + 28]));
    }
    for (int round = 0; round < 16; round++) {
        for (int s = 0; s < key_shifts[round]; s++) {
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        uint64_t cd = (uint64_t(c) << 28) | d; // 56 bits, bit 1 at position 55
        uint32_t group[8] = {0};
        for (int j = 0; j < 48; j++)
            group[j / 6] = (group[j / 6] << 1) | uint32_t((cd >> (56 - pc2_table[j])) & 1);
        // Where desrounds extracts each group: even groups from r, odd ones from r rotated by 4.
        ctx->ka[round] = (group[0] << 26) | (group[2] << 18) | (group[4] << 10) | (group[6] << 2);
        ctx->kb[round] = (group[7] << 26) | (group[1] << 18) | (group[3] << 10) | (group[5] << 2);
    }
    ctx->eiv0 = ctx->eiv1 = ctx->div0 = ctx->div1 = 0;
}

void des_encipher(uint32_t* lr, const DesContext* ctx)
{
    desblock(destables(), lr, ctx, false);
}

void des_decipher(uint32_t* lr, const DesContext* ctx)
{
    desblock(destables(), lr, ctx, true);
}

void des_cbc_encrypt(unsigned char* blk, std::size_t len, DesContext* ctx)
{
    const DesTables& t = destables();
    uint32_t lr[2] = {ctx->eiv0, ctx->eiv1};
    for (std::size_t i = 0; i + 8 <= len; i += 8) {
        lr[0] ^= be_get32(blk + i);
        lr[1] ^= be_get32(blk + i + 4);
        desblock(t, lr, ctx, false);
        be_put32(blk + i, lr[0]);
        be_put32(blk + i + 4, lr[1]);
    }
    ctx->eiv0 = lr[0];
    ctx->eiv1 = lr[1];
}

void des3_cbc_encrypt(unsigned char* blk, std::size_t len, DesContext* ctx3)
{
    const DesTables& t = destables();
    uint32_t l = ctx3[0].eiv0, r = ctx3[0].eiv1;
    for (std::size_t i = 0; i + 8 <= len; i += 8) {
        l ^= be_get32(blk + i);
        r ^= be_get32(blk + i + 4);
        // FP then IP between the three ciphers cancel, so they are left out.
        ipin(t, l, r);
        desrounds(l, r, &ctx3[0], t.sp, false);
        desrounds(l, r, &ctx3[1], t.sp, true);
        desrounds(l, r, &ctx3[2], t.sp, false);
        fpout(t, l, r);
        be_put32(blk + i, l);
        be_put32(blk + i + 4, r);
    }
    ctx3[0].eiv0 = l;
    ctx3[0].eiv1 = r;
}

namespace {

// N blocks of CBC deciphered together under one DES (passes = 1) or the triple
// transform (passes = 3): a block's plain text needs only its own cipher text
// and the one before, so the N blocks do not wait on each other.  Kept out of
// line so the caller's loop state does not crowd the rounds' registers.
template <int N, int passes>
[[gnu::noinline]] void cbcdecipherrun(const DesTables& t, unsigned char* blk, const DesContext* ctx, uint32_t& iv0,
                                      uint32_t& iv1)
{
    uint32_t c0[N], c1[N], l[N], r[N];
    for (int j = 0; j < N; j++) {
        c0[j] = l[j] = be_get32(blk + 8 * j);
        c1[j] = r[j] = be_get32(blk + 8 * j + 4);
        ipin(t, l[j], r[j]);
    }
    if constexpr (passes == 3) {
        desroundsn<N>(l, r, &ctx[2], t.sp, true);
        desroundsn<N>(l, r, &ctx[1], t.sp, false);
    }
    desroundsn<N>(l, r, &ctx[0], t.sp, true);
    for (int j = 0; j < N; j++) {
        fpout(t, l[j], r[j]);
        be_put32(blk + 8 * j, l[j] ^ iv0);
        be_put32(blk + 8 * j + 4, r[j] ^ iv1);
        iv0 = c0[j];
        iv1 = c1[j];
    }
}

// Four blocks at a time, then the rest one by one; the chain is ctx[0]'s div.
template <int passes>
void cbcdecipher(unsigned char* blk, std::size_t len, DesContext* ctx)
{
    constexpr std::size_t kRun = 4;
    const DesTables& t = destables();
    uint32_t iv0 = ctx[0].div0, iv1 = ctx[0].div1;
    std::size_t i = 0;
    for (; i + 8 * kRun <= len; i += 8 * kRun)
        cbcdecipherrun<kRun, passes>(t, blk + i, ctx, iv0, iv1);
    for (; i + 8 <= len; i += 8)
        cbcdecipherrun<1, passes>(t, blk + i, ctx, iv0, iv1);
    ctx[0].div0 = iv0;
    ctx[0].div1 = iv1;
}

} // namespace

void des_cbc_decrypt(unsigned char* blk, std::size_t len, DesContext* ctx)
{
    cbcdecipher<1>(blk, len, ctx);
}

void des3_cbc_decrypt(unsigned char* blk, std::size_t len, DesContext* ctx3)
{
    cbcdecipher<3>(blk, len, ctx3);
}

static void des3_pubkey_schedules(const unsigned char* key, DesContext* ctx)
{
    des_key_setup(be_get32(key), be_get32(key + 4), &ctx[0]);
    des_key_setup(be_get32(key + 8), be_get32(key + 12), &ctx[1]);
    des_key_setup(be_get32(key), be_get32(key + 4), &ctx[2]);
}

void des3_encrypt_pubkey(const unsigned char* key, unsigned char* blk, std::size_t len)
{
    DesContext ctx[3];
    des3_pubkey_schedules(key, ctx);
    des_cbc_encrypt(blk, len, &ctx[0]);
    des_cbc_decrypt(blk, len, &ctx[1]);
    des_cbc_encrypt(blk, len, &ctx[2]);
    smemclr(ctx, sizeof ctx);
}

void des3_decrypt_pubkey(const unsigned char* key, unsigned char* blk, std::size_t len)
{
    DesContext ctx[3];
    des3_pubkey_schedules(key, ctx);
    des_cbc_decrypt(blk, len, &ctx[2]);
    des_cbc_encrypt(blk, len, &ctx[1]);
    des_cbc_decrypt(blk, len, &ctx[0]);
    smemclr(ctx, sizeof ctx);
}
