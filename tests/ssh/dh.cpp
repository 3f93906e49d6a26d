// Diffie-Hellman group 1 against OpenSSL's copy of the group and its arithmetic.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include "bntest.h"
#include "ssh/sshdh.h"
#include "ssh/sshrand.h"

namespace {

// Checks the Diffie-Hellman routines against OpenSSL, which supplies its own copy of the prime and
// plays the server in four full exchanges. Numbers cross between the two libraries as hex text and
// are compared in that form. The remaining tests pin down the range of the secret exponent and
// which server values are accepted.
struct BnCtx {
    BN_CTX* ctx = BN_CTX_new();
    ~BnCtx() { BN_CTX_free(ctx); }
};

BIGNUM* bnof(ConstBignum b)
{
    // Starting from null makes BN_hex2bn allocate the number, which the caller must then free.
    BIGNUM* r = nullptr;
    BN_hex2bn(&r, hexbn(b).c_str());
    return r;
}

TEST(DiffieHellman, GroupIsTheRfc2409Prime)
{
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    EXPECT_EQ(hexbn(dh_prime()), hexossl(p));
    BN_free(p);
    EXPECT_EQ(hexbn(dh_generator()), "2");
    EXPECT_EQ(ssh1_bignum_bitcount(dh_order()), 1023);
    EXPECT_STREQ(kex_algs[0]->name, "diffie-hellman-group1-sha1");
}

TEST(DiffieHellman, AgreesWithOpenSsl)
{
    random_init();
    BnCtx c;
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    BIGNUM* two = BN_new();
    BN_set_word(two, 2);
    Bignum x = nullptr;
    for (int round = 0; round < 4; round++) {
        // The same x goes into each round and is freed once after the loop, so disposing of the
        // earlier secret is left to dh_create_e.
        BnPtr e(dh_create_e(&x));
        ASSERT_NE(x, nullptr);
        EXPECT_GT(bignum_cmp(x, One), 0);
        EXPECT_LT(bignum_cmp(x, dh_order()), 0);
        // The server's side, done by OpenSSL.
        BIGNUM *y = BN_new(), *f = BN_new(), *k = BN_new(), *x2 = bnof(x), *e2 = BN_new();
        BN_rand_range(y, p);
        BN_mod_exp(f, two, y, p, c.ctx);
        BN_mod_exp(e2, two, x2, p, c.ctx);
        EXPECT_EQ(hexbn(e.get()), hexossl(e2));
        BN_mod_exp(k, e2, y, p, c.ctx);
        // Only f goes back to our side, as on the wire; both sides must then reach 2^(xy) mod p.
        BnPtr fb = bnhex(hexossl(f));
        BnPtr K(dh_find_K(x, fb.get()));
        ASSERT_TRUE(K);
        EXPECT_EQ(hexbn(K.get()), hexossl(k));
        for (BIGNUM* b : {y, f, k, x2, e2})
            BN_free(b);
    }
    freebn(x);
    BN_free(p);
    BN_free(two);
}

TEST(DiffieHellman, SecretAlwaysInRange)
{
    random_init();
    Bignum x = nullptr;
    for (int i = 0; i < 10; i++) {
        freebn(dh_create_e(&x));
        EXPECT_GT(bignum_cmp(x, One), 0);
        EXPECT_LT(bignum_cmp(x, dh_order()), 0);
        EXPECT_LE(ssh1_bignum_bitcount(x), 1023);
    }
    freebn(x);
}

TEST(DiffieHellman, ServerValueOutsideTheGroupIsRefused)
{
    BnPtr x(bignum_from_short(12345));
    BnPtr pm1(copybn(dh_prime()));
    decbn(pm1.get());
    BnPtr pp1(bignum_add_long(dh_prime(), 1));
    BnPtr two(bignum_from_short(2));
    // Zero, one and p - 1 would confine the shared secret to 0, 1 or p - 1 whatever x is, and p
    // and p + 1 are those values again modulo p. Two is the smallest value accepted.
    const struct {
        ConstBignum f;
        bool ok;
    } cases[] = {{Zero, false},       {One, false},       {pm1.get(), false},
                 {dh_prime(), false}, {pp1.get(), false}, {two.get(), true}};
    for (const auto& c : cases) {
        BnPtr K(dh_find_K(x.get(), c.f));
        EXPECT_EQ(bool(K), c.ok) << hexbn(c.f);
    }
    EXPECT_EQ(dh_find_K(nullptr, two.get()), nullptr);
}

} // namespace
