// Diffie-Hellman group 1.  The secret exponent lives in the caller's session
// record, because a modal dialog of one session runs the others' exchanges.
#include "ssh/sshdh.h"

#include "ssh/sshrand.h"

#include <cstring>

const SshKexEntry ssh_diffiehellman = {"diffie-hellman-group1-sha1"};
const SshKexEntry* const kex_algs[1] = {&ssh_diffiehellman};

namespace {

// RFC 2409, section 6.2.
const uint8_t primebytes[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34, 0xC4, 0xC6, 0x62,
    0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74, 0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13,
    0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD, 0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30,
    0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37, 0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76,
    0x62, 0x5E, 0x7E, 0xC6, 0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7,
    0xED, 0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6, 0x49, 0x28,
    0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// The group's constants, computed from the prime. P is odd, so shifting it right by one gives
// exactly (P - 1) / 2.
struct Group {
    Bignum P, G, Q, Qmask;
    Group()
    {
        P = bignum_from_bytes(primebytes, sizeof primebytes);
        G = bignum_from_short(2);
        Q = bignum_rshift(P, 1);
        // Qmask has as many words as Q and a one for each of its 1023 bits, so it can be applied
        // word by word.
        Qmask = newbn(Q[0]);
        for (int i = 0; i < ssh1_bignum_bitcount(Q); i++)
            bignum_set_bit(Qmask, i, 1);
    }
    ~Group()
    {
        freebn(P);
        freebn(G);
        freebn(Q);
        freebn(Qmask);
    }
};

const Group& group()
{
    // Built on first use and kept until the program ends. The accessors below hand out these
    // numbers themselves, so callers must not free them.
    static const Group g;
    return g;
}

} // namespace

ConstBignum dh_prime()
{
    return group().P;
}

ConstBignum dh_generator()
{
    return group().G;
}

ConstBignum dh_order()
{
    return group().Q;
}

Bignum dh_create_e(Bignum* x)
{
    const Group& g = group();
    freebn(*x);
    Bignum v = newbn(g.Q[0]);
    // Draws 16 bits per word, cuts the number to 1023 bits and tries again if it is out of range.
    // Reducing it mod Q instead would favour some values. Q lies just under 2^1023, so a second
    // round is very rare.
    do {
        for (int i = 1; i <= v[0]; i++) {
            int hi = random_byte();
            int lo = random_byte();
            v[i] = BignumInt(((hi << 8) | lo) & g.Qmask[i]);
        }
    } while (bignum_cmp(v, One) <= 0 || bignum_cmp(v, g.Q) >= 0);
    *x = v;
    return modpow(g.G, v, g.P);
}

Bignum dh_find_K(ConstBignum x, ConstBignum f)
{
    const Group& g = group();
    Bignum pm1 = copybn(g.P);
    decbn(pm1);
    // With f = 1 the result would be 1, and with f = P - 1 it would be 1 or P - 1, whatever the
    // secret is.
    bool ok = bignum_cmp(f, One) > 0 && bignum_cmp(f, pm1) < 0;
    freebn(pm1);
    if (!ok || !x)
        return nullptr;
    return modpow(f, x, g.P);
}
