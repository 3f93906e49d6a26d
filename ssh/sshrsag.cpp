// RSA key generation: sieved random candidates, then Miller-Rabin rounds.
#include "ssh/sshrsa.h"

#include "ssh/sshrand.h"
#include "crypto/wipe.h"

#include <vector>

namespace {

// Makes RSA key pairs from random primes. A sieve fills a table of small odd primes at program
// start; primegen uses it to step a random candidate past small factors before the costly
// Miller-Rabin rounds. rsa_generate calls primegen twice, orders the two primes and derives the
// modulus, the private exponent and iqmp from them.
struct PrimeTable {
    uint16_t p[NPRIMES];
    PrimeTable()
    {
        std::vector<bool> composite(65536, false);
        int n = 0;
        for (uint32_t i = 3; i < 65536; i += 2) {
            if (composite[i])
                continue;
            p[n++] = uint16_t(i);
            // Smaller multiples were crossed out by smaller primes, and the step of 2 * i passes
            // over even ones. Even 65535 * 65535 = 4294836225 would fit in 32 bits.
            for (uint32_t j = i * i; j < 65536; j += 2 * i)
                composite[j] = true;
        }
    }
};

// Filled by its constructor, so static initialisers in other files must not count on the primes
// being there yet.
const PrimeTable primetable;

// Random bits, least significant first; leftover bits carry to the next draw.
struct BitSource {
    int byte = 0;
    int left = 0;
    int next()
    {
        if (left == 0) {
            byte = random_byte();
            left = 8;
        }
        int v = byte & 1;
        byte >>= 1;
        left--;
        return v;
    }
};

int rounds(int bits)
{
    static const struct {
        int upto, rounds;
    } table[] = {{149, 27}, {199, 18}, {249, 15}, {299, 12}, {349, 9}, {399, 8},
                 {449, 7},  {549, 6},  {649, 5},  {849, 4},  {1299, 3}};
    // The first row whose limit covers the size decides: 512 bits take 6 rounds, 1300 or more take
    // 2.
    for (const auto& t : table)
        if (bits <= t.upto)
            return t.rounds;
    return 2;
}

// Sieve steps past this many are taken as an exhausted candidate: start again.
constexpr uint32_t MAXSTEP = 1u << 20;

} // namespace

const uint16_t* const primes = primetable.p;

Bignum primegen(int bits, int modulus, int residue, int phase, ProgressFn pfn, void* pfnparam)
{
    // Below 17 bits every prime is one of the sieve's own and none would be found.
    if (bits < 17 || modulus <= 0 || modulus > 65535)
        return nullptr;
    // The extra last entry makes the sieve also refuse a prime that leaves residue when divided by
    // modulus. The prime returned belongs to the caller; null means a cancel or arguments out of
    // range.
    std::vector<uint32_t> moduli(NPRIMES + 1), residues(NPRIMES + 1);
    // The residues tell much about the prime: wiped however we leave.
    struct Wipe {
        std::vector<uint32_t>& v;
        ~Wipe() { smemclr(v.data(), v.size() * sizeof(uint32_t)); }
    } wipe{residues};
    for (int i = 0; i < NPRIMES; i++)
        moduli[size_t(i)] = primes[i];
    moduli[NPRIMES] = uint32_t(modulus);
    int words = (bits + 15) / 16;
    int progress = 0;
    BitSource rnd;
    for (;;) {
        // A run of candidates the sieve throws out still sees a cancel.
        if (pfn(pfnparam, phase, ++progress))
            return nullptr;
        // The top two bits set: two such primes multiply to a modulus of
        // exactly the sum of their sizes, never one bit short.
        Bignum cand = newbn(words);
        for (int i = 0; i < bits; i++)
            bignum_set_bit(cand, i, (i == 0 || i >= bits - 2) ? 1 : rnd.next());
        for (int i = 0; i < NPRIMES; i++)
            residues[size_t(i)] = bignum_mod_short(cand, primes[i]);
        // Adding modulus first keeps the unsigned value from wrapping. With modulus 37, residue 1
        // and a candidate that leaves 1, this is 1 + 37 - 1 = 37, a multiple of 37, so d = 0 is
        // refused.
        residues[NPRIMES] = bignum_mod_short(cand, uint16_t(modulus)) + uint32_t(modulus) - uint32_t(residue % modulus);
        uint32_t d = 0;
        // Stepping the small remainders avoids big-number work, and an even d keeps the candidate
        // odd.
        for (; d < MAXSTEP; d += 2) {
            int i = 0;
            while (i <= NPRIMES && (residues[size_t(i)] + d) % moduli[size_t(i)] != 0)
                i++;
            if (i > NPRIMES)
                break;
        }
        Bignum p = d < MAXSTEP ? bignum_add_long(cand, d) : nullptr;
        freebn(cand);
        if (!p)
            continue;
        // Adding d can carry out of the top bit and make the number one bit too long.
        if (ssh1_bignum_bitcount(p) != bits) {
            freebn(p);
            continue;
        }
        // p - 1 = 2^k * q'.
        Bignum pm1 = copybn(p);
        decbn(pm1);
        // For p = 13, pm1 is 12, k becomes 2 and qodd 3. The loop ends because pm1 is not zero.
        int k = 0;
        while (!bignum_bit(pm1, k))
            k++;
        Bignum qodd = bignum_rshift(pm1, k);
        bool prime = true;
        bool cancelled = false;
        for (int round = rounds(bits); round > 0 && prime; round--) {
            Bignum w = newbn(words);
            // Draws again until w lies in 1 to p - 1.
            do {
                for (int i = 0; i < bits; i++)
                    bignum_set_bit(w, i, rnd.next());
            } while (bignum_cmp(w, p) >= 0 || bignum_cmp(w, Zero) == 0);
            if (pfn(pfnparam, phase, ++progress)) {
                freebn(w);
                cancelled = true;
                break;
            }
            Bignum y = modpow(w, qodd, p);
            freebn(w);
            bool pass = bignum_cmp(y, One) == 0 || bignum_cmp(y, pm1) == 0;
            // Squares up to k - 1 times, looking for p - 1. For p = 13 and w = 2, y is 8, then 64
            // mod 13 = 12, which passes.
            for (int j = 1; j < k && !pass; j++) {
                Bignum y2 = modmul(y, y, p);
                freebn(y);
                y = y2;
                pass = bignum_cmp(y, pm1) == 0;
            }
            freebn(y);
            prime = pass;
        }
        freebn(pm1);
        freebn(qodd);
        if (cancelled) {
            freebn(p);
            return nullptr;
        }
        if (prime)
            return p;
        freebn(p);
    }
}

int rsa_generate(RsaKey* key, int bits, ProgressFn pfn, void* pfnparam)
{
    // 34 bits split into 17 and 17, the least primegen accepts.
    if (bits < 34)
        return 0;
    const int pbits = bits / 2, qbits = bits - bits / 2;
    pfn(pfnparam, -1, -(0x1D57C4 / pbits));
    pfn(pfnparam, -2, -(0x1D57C4 / qbits));
    pfn(pfnparam, -3, 5);
    // 37 is prime, so it has an inverse modulo phi unless it divides p - 1 or q - 1. That is why
    // primegen must avoid primes that leave 1 modulo 37.
    key->exponent = bignum_from_short(37);
    key->p = primegen(pbits, 37, 1, 1, pfn, pfnparam);
    // On failure, numbers made so far stay in key, and its owner must release them with
    // freersakey.
    if (!key->p)
        return 0;
    key->q = primegen(qbits, 37, 1, 2, pfn, pfnparam);
    if (!key->q)
        return 0;
    // iqmp is the inverse of q modulo p, and the record keeps the larger prime in p.
    if (bignum_cmp(key->p, key->q) < 0) {
        Bignum t = key->p;
        key->p = key->q;
        key->q = t;
    }
    pfn(pfnparam, 3, 1);
    key->modulus = bigmul(key->p, key->q);
    if (pfn(pfnparam, 3, 2))
        return 0;
    Bignum pm1 = copybn(key->p), qm1 = copybn(key->q);
    decbn(pm1);
    decbn(qm1);
    Bignum phi = bigmul(pm1, qm1);
    freebn(pm1);
    freebn(qm1);
    if (pfn(pfnparam, 3, 3)) {
        freebn(phi);
        return 0;
    }
    key->private_exponent = modinv(key->exponent, phi);
    freebn(phi);
    pfn(pfnparam, 3, 4);
    key->iqmp = modinv(key->q, key->p);
    pfn(pfnparam, 3, 5);
    return key->private_exponent && key->iqmp ? 1 : 0;
}
