// RSA key generation: the primes' sizes and residues, progress and
// cancellation, and a generated key that `openssl rsa -check` accepts.
#include <gtest/gtest.h>

#include <fstream>

#include "bntest.h"
#include "ssh/sshrand.h"
#include "ssh/sshrsa.h"
#include "support/peers.h"

namespace {

// Runs the RSA key generator and checks what comes out: the primes' sizes and residues, the
// modulus size, the progress reports and what a cancelled run leaves behind. The callback stores
// each report in the Progress handed to it and can answer nonzero, which stops the generation. For
// the openssl check the key's bignums are rebuilt into a DER private key. Each test calls
// random_init before it asks for primes.
struct Progress {
    std::vector<std::pair<int, int>> calls;
    int cancelafter = -1;               // cancel at the n-th call, counting from 1
    std::pair<int, int> cancelat{0, 0}; // or at this (phase, value)
};

int record(void* param, int phase, int value)
{
    auto* p = static_cast<Progress*>(param);
    p->calls.emplace_back(phase, value);
    // The count is compared with >=, so once it is reached every later call asks to stop as well.
    // The default cancelat is a live value: a report of phase 0, value 0 would cancel.
    return (p->cancelafter > 0 && int(p->calls.size()) >= p->cancelafter) ||
        p->cancelat == std::make_pair(phase, value);
}

// DER of one INTEGER or a SEQUENCE of them.
void derlength(std::vector<unsigned char>& out, size_t n)
{
    if (n < 128) {
        out.push_back((unsigned char)n);
        return;
    }
    std::vector<unsigned char> len;
    // Low bytes come first and go in at the front, so the length ends up big-endian: 300 is
    // written 82 01 2c.
    for (; n; n >>= 8)
        len.insert(len.begin(), (unsigned char)(n & 0xff));
    out.push_back((unsigned char)(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
}

std::vector<unsigned char> derint(ConstBignum b)
{
    auto v = bytesfromhex(hexbn(b));
    // DER integers are signed, so a set top bit needs a zero byte before it or the number reads as
    // negative. A 1024-bit modulus therefore takes 129 bytes.
    if (v.empty() || (v[0] & 0x80))
        v.insert(v.begin(), 0);
    std::vector<unsigned char> out{0x02};
    derlength(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

std::vector<unsigned char> rsaprivatekeyder(const RsaKey& k)
{
    BnPtr pm1(copybn(k.p)), qm1(copybn(k.q));
    decbn(pm1.get());
    decbn(qm1.get());
    BnPtr dp(newbn(k.p[0])), dq(newbn(k.q[0]));
    bigmod(k.private_exponent, pm1.get(), dp.get(), nullptr);
    bigmod(k.private_exponent, qm1.get(), dq.get(), nullptr);
    std::vector<unsigned char> body;
    // PKCS#1 fixes this order, which opens with version 0 and puts the two reduced exponents after
    // the primes.
    for (ConstBignum b :
         {Zero, ConstBignum(k.modulus), ConstBignum(k.exponent), ConstBignum(k.private_exponent), ConstBignum(k.p),
          ConstBignum(k.q), ConstBignum(dp.get()), ConstBignum(dq.get()), ConstBignum(k.iqmp)}) {
        auto i = derint(b);
        body.insert(body.end(), i.begin(), i.end());
    }
    std::vector<unsigned char> out{0x30};
    derlength(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(RsaKeygen, KeyOf1024BitsIsAcceptedByOpenssl)
{
    REQUIRE_PEER("openssl", "openssl");
    random_init();
    RsaKey k{};
    Progress prog;
    ASSERT_EQ(rsa_generate(&k, 1024, record, &prog), 1);
    EXPECT_EQ(ssh1_bignum_bitcount(k.p), 512);
    EXPECT_EQ(ssh1_bignum_bitcount(k.q), 512);
    EXPECT_GT(bignum_cmp(k.p, k.q), 0);
    EXPECT_EQ(ssh1_bignum_bitcount(k.modulus), 1024);
    EXPECT_EQ(hexbn(k.exponent), "25");
    // If p were 1 modulo 37, the exponent (hex 25) would divide p - 1 and have no inverse to serve
    // as private exponent.
    EXPECT_NE(bignum_mod_short(k.p, 37), 1);
    EXPECT_NE(bignum_mod_short(k.q, 37), 1);

    ASSERT_GE(prog.calls.size(), 3u);
    EXPECT_EQ(prog.calls[0], std::make_pair(-1, -(0x1D57C4 / 512)));
    EXPECT_EQ(prog.calls[1], std::make_pair(-2, -(0x1D57C4 / 512)));
    EXPECT_EQ(prog.calls[2], std::make_pair(-3, 5));
    EXPECT_EQ(prog.calls.back(), std::make_pair(3, 5));

    testpeers::TempDir dir;
    auto der = rsaprivatekeyder(k);
    // The stream is a temporary, so the file is flushed and closed before openssl opens it.
    std::ofstream(dir.path + "/key.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), std::streamsize(der.size()));
    int rc = 0;
    std::string out = runcommand("openssl rsa -inform DER -in " + dir.path + "/key.der -check -noout 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;
    freersakey(&k);
}

TEST(RsaKeygen, PrimesAvoidTheResidueAndHaveTheirSize)
{
    random_init();
    Progress prog;
    for (int bits : {17, 64, 161, 256}) {
        BnPtr p(primegen(bits, 37, 1, 1, record, &prog));
        ASSERT_TRUE(p) << bits;
        EXPECT_EQ(ssh1_bignum_bitcount(p.get()), bits);
        EXPECT_NE(bignum_mod_short(p.get(), 37), 1);
        EXPECT_EQ(bignum_bit(p.get(), 0), 1);
    }
    // The table ends at 65521, the largest prime below 2^16. A 17-bit prime lies above the whole
    // table, while a 16-bit size is refused with null.
    EXPECT_EQ(primegen(16, 37, 1, 1, record, &prog), nullptr);
    EXPECT_EQ(primes[0], 3);
    EXPECT_EQ(primes[NPRIMES - 1], 65521);
}

TEST(RsaKeygen, AKeyHasTheSizeAskedFor)
{
    // Primes with only their top bit set make a modulus one bit short about
    // two times in five: ten keys of each size would show it.
    random_init();
    for (int bits : {256, 257, 384})
        for (int run = 0; run < 10; run++) {
            RsaKey k{};
            Progress prog;
            ASSERT_EQ(rsa_generate(&k, bits, record, &prog), 1);
            EXPECT_EQ(ssh1_bignum_bitcount(k.modulus), bits) << "run " << run;
            // With the top two bits set in both primes, two of 128 bits multiply to at least 2.25
            // * 2^254, which already needs 256 bits.
            EXPECT_GE(bignum_bit(k.p, ssh1_bignum_bitcount(k.p) - 2), 1);
            freersakey(&k);
        }
}

TEST(RsaKeygen, CancelledGenerationReleasesCleanly)
{
    random_init();
    // Cancel inside the prime search, and in the linear phase after the modulus.
    const std::pair<int, int> points[] = {{0, 0}, {3, 2}, {3, 3}};
    for (auto at : points) {
        Progress prog;
        // The fifth report comes after the three opening ones that the 1024-bit test pins down.
        if (at.first == 0)
            prog.cancelafter = 5;
        prog.cancelat = at;
        RsaKey k{};
        EXPECT_EQ(rsa_generate(&k, 256, record, &prog), 0);
        freersakey(&k);
        EXPECT_EQ(k.p, nullptr);
        EXPECT_EQ(k.modulus, nullptr);
    }
    // Half of 20 bits is below the 17-bit minimum for a prime, so this fails without any cancel.
    RsaKey tiny{};
    Progress prog;
    EXPECT_EQ(rsa_generate(&tiny, 20, record, &prog), 0);
    freersakey(&tiny);
}

} // namespace
