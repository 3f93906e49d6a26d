// Multiple-precision arithmetic: fixed edge cases, then random operands checked
// against Python's integers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "bntest.h"
#include "ssh/bignum.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshdss.h"
#include "support/peers.h"

namespace {

// Builds a number from 16-bit words, lowest first. Element 0 holds the count of words, so the
// digits start at index 1: {0, 1} is 65536. High zero words are kept as given, which lets the
// tests pass in untrimmed numbers.
BnPtr bnwords(std::initializer_list<BignumInt> words)
{
    BnPtr b(newbn(int(words.size())));
    int i = 1;
    for (BignumInt w : words)
        b.get()[i++] = w;
    return b;
}

TEST(Bignum, EdgeCases)
{
    // The same value with and without high zero words must compare equal, so comparison cannot go
    // by the word count alone.
    auto five3 = bnwords({5, 0, 0}), five1 = bnwords({5});
    EXPECT_EQ(bignum_cmp(five3.get(), five1.get()), 0);
    EXPECT_EQ(bignum_cmp(One, five1.get()), -1);
    EXPECT_EQ(bignum_cmp(five1.get(), Zero), 1);

    BnPtr two(bignum_from_short(2)), ten(bignum_from_short(10)), thousand(bignum_from_short(1000));
    // 2 to the 10th is 1024, which leaves 24 modulo 1000. An exponent of 0 gives 1, in a single
    // word.
    BnPtr p(modpow(two.get(), ten.get(), thousand.get()));
    EXPECT_EQ(hexbn(p.get()), "18"); // 24
    BnPtr p0(modpow(two.get(), Zero, thousand.get()));
    EXPECT_EQ(hexbn(p0.get()), "1");
    EXPECT_EQ(p0.get()[0], 1);

    BnPtr n37(bignum_from_short(37)), m3120(bignum_from_short(3120));
    // 37 times 253 is 9361, which is 3 times 3120 plus 1.
    BnPtr inv(modinv(n37.get(), m3120.get()));
    ASSERT_TRUE(inv);
    EXPECT_EQ(hexbn(inv.get()), "fd"); // 253

    auto bn10bits = bnwords({0x3FF});
    // Shifting ten bits right by twenty leaves zero, and zero has a word count of 0.
    BnPtr sh(bignum_rshift(bn10bits.get(), 20));
    EXPECT_EQ(sh.get()[0], 0);

    auto b = bnwords({0x1234});
    // Bit 40 lies beyond the single word, so the call changes nothing and does not enlarge the
    // number. Reads beyond the top, below, give 0.
    bignum_set_bit(b.get(), 40, 1);
    EXPECT_EQ(b.get()[0], 1);
    EXPECT_EQ(b.get()[1], 0x1234);
    bignum_set_bit(b.get(), 0, 1);
    EXPECT_EQ(b.get()[1], 0x1235);
    EXPECT_EQ(bignum_bit(b.get(), 100), 0);
    EXPECT_EQ(bignum_byte(b.get(), 5), 0);

    // This is 2 to the 32nd, so taking one away must borrow through two zero words. The high word
    // becomes 0 and the two below it become all ones.
    auto borrow = bnwords({0, 0, 1});
    decbn(borrow.get());
    EXPECT_EQ(hexbn(borrow.get()), "ffffffff");
}

TEST(Bignum, DecimalOfSmallValues)
{
    const struct {
        // Zero appears as one zero word and as no words at all, and both must print a single 0.
        // The last entry is 0x3B9ACA00, which is 1000000000.
        std::initializer_list<BignumInt> words;
        const char* text;
    } cases[] = {{{0}, "0"}, {{}, "0"}, {{0, 1}, "65536"}, {{9}, "9"}, {{0xCA00, 0x3B9A}, "1000000000"}};
    for (const auto& c : cases) {
        auto b = bnwords(c.words);
        // The string is allocated for the caller, who frees it with safefree.
        char* t = bignum_decimal(b.get());
        EXPECT_STREQ(t, c.text);
        safefree(t);
    }
}

TEST(Bignum, Ssh1WireForm)
{
    uint8_t buf[200];
    auto zero = bnwords({0, 0});
    // The form is a two-byte bit count followed by the value, high byte first. Zero has no bits,
    // so the count is all there is, however many zero words the number holds.
    EXPECT_EQ(ssh1_write_bignum(buf, zero.get()), 2);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
    Bignum r = nullptr;
    EXPECT_EQ(ssh1_read_bignum(buf, 2, &r), 2);
    ASSERT_NE(r, nullptr);
    // Zero read back is a real number with no words, not a null pointer, and the caller must still
    // free it.
    EXPECT_EQ(r[0], 0);
    freebn(r);

    BnPtr big(newbn(64));
    // The top bit of word 64 makes the number 1024 bits long: 128 bytes and the two of the count
    // give 130. The count 1024 is written as 04 00.
    big.get()[64] = 0x8000;
    big.get()[1] = 1;
    EXPECT_EQ(ssh1_bignum_length(big.get()), 130);
    EXPECT_EQ(ssh1_write_bignum(buf, big.get()), 130);
    EXPECT_EQ(buf[0], 0x04);
    EXPECT_EQ(buf[1], 0x00);
    EXPECT_EQ(buf[2], 0x80);
    EXPECT_EQ(buf[129], 0x01);
    // Short buffers from a peer are refused, not overrun.
    EXPECT_EQ(ssh1_read_bignum(buf, 129, &r), -1);
    // One byte is too short even for the count, while 129 bytes hold the count but lack the last
    // byte of the value.
    EXPECT_EQ(ssh1_read_bignum(buf, 1, &r), -1);
    // With no place for a result the call still checks and measures the number, and returns the
    // bytes it takes up.
    EXPECT_EQ(ssh1_read_bignum(buf, 130, nullptr), 130);
    ASSERT_EQ(ssh1_read_bignum(buf, 130, &r), 130);
    EXPECT_EQ(r[0], 64);
    EXPECT_EQ(bignum_cmp(r, big.get()), 0);
    freebn(r);
}

TEST(Bignum, ZeroModulusAndNoInverseAreSafe)
{
    BnPtr a(bignum_from_short(7)), six(bignum_from_short(6)), four(bignum_from_short(4));
    BnPtr r(newbn(2));
    // A zero modulus gives 0 here and in modpow and modmul below. The null last argument shows
    // that a caller may leave out the quotient.
    bigmod(a.get(), Zero, r.get(), nullptr);
    EXPECT_EQ(hexbn(r.get()), "0");
    BnPtr p(modpow(a.get(), a.get(), Zero));
    EXPECT_EQ(hexbn(p.get()), "0");
    BnPtr m(modmul(a.get(), a.get(), Zero));
    EXPECT_EQ(hexbn(m.get()), "0");
    // 4 and 6 share the factor 2, so no inverse exists and the result is null. A zero operand, a
    // modulus of 1 and a modulus of 0 give null too, so callers must check before using the
    // result.
    EXPECT_EQ(modinv(four.get(), six.get()), nullptr);
    EXPECT_EQ(modinv(Zero, six.get()), nullptr);
    EXPECT_EQ(modinv(a.get(), One), nullptr);
    EXPECT_EQ(modinv(a.get(), Zero), nullptr);
    EXPECT_EQ(bignum_mod_short(a.get(), 0), 0);
}

// The oracle: random operands of many sizes, one line per case.
const char* oraclescript = R"PY(
import random
random.seed(20261218)
def h(x): return format(x, 'x')
def rnd():
    bits = random.choice([0, 1, 15, 16, 17, 31, 32, 33, 64, 100, 160, 255, 256, 512, 513, 1023, 1024, 1100, 2048])
    x = random.getrandbits(bits) if bits else 0
    if bits and random.random() < 0.3: x |= 1 << (bits - 1)
    if random.random() < 0.05: x = (1 << bits) - 1
    # Shapes that drive the quotient estimate to its corrections and add-back.
    if bits > 40 and random.random() < 0.15:
        j = random.randrange(1, bits - 1)
        x = random.choice([(1 << bits) - (1 << j), (1 << (bits - 1)) + 1, (1 << (bits - 1)) + (1 << j) - 1,
                           ((1 << bits) - 1) ^ (1 << j)])
    return x
for _ in range(200):
    a, b, c = rnd(), rnd(), rnd()
    print('mul', h(a), h(b), h(a * b))
    print('muladd', h(a), h(b), h(c), h(a * b + c))
    m = rnd() or 1
    d = a * random.choice([1, b or 1])
    print('div', h(d), h(m), h(d // m), h(d % m))
    print('modmul', h(a), h(b), h(m), h(a * b % m))
    e = random.getrandbits(random.choice([1, 8, 17, 160, 1024]))
    print('modpow', h(a), h(e), h(m), h(pow(a, e, m)))
    mo = m | 1
    print('modpow', h(a), h(e), h(mo), h(pow(a, e, mo)))
    if m > 1:
        import math
        n = a % m
        if math.gcd(n, m) == 1 and n:
            print('modinv', h(n), h(m), h(pow(n, -1, m)))
        elif n:
            print('noinv', h(n), h(m))
    print('dec', h(a), str(a))
    s = random.randrange(0, 1100)
    print('rshift', h(a), str(s), h(a >> s))
    k = random.getrandbits(32)
    print('addlong', h(a), str(k), h(a + k))
    sm = random.randrange(1, 65536)
    print('modshort', h(a), str(sm), str(a % sm))
    if a.bit_length() < 65536:
        print('ssh1', h(a), str(a.bit_length()), (a.bit_length().to_bytes(2, 'big') + a.to_bytes((a.bit_length() + 7) // 8, 'big')).hex())
    body = a.to_bytes((a.bit_length() + 8) // 8, 'big') if a else b''
    print('mpint', h(a), (len(body).to_bytes(4, 'big') + body).hex())
)PY";

// Runs the script on the first call and keeps its output for later ones. The script seeds its
// generator with a fixed number, so that a failing case comes up again on the next run.
std::string oracleoutput()
{
    static std::string out;
    if (out.empty()) {
        testpeers::TempDir dir;
        std::string path = dir.path + "/oracle.py";
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before Python starts.
        std::ofstream(path) << oraclescript;
        int rc = 0;
        out = runcommand("python3 " + path, &rc);
        // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded
        // here and the caller's check on the number of lines stops the test.
        EXPECT_EQ(rc, 0);
    }
    return out;
}

TEST(Bignum, AgreesWithPythonIntegers)
{
    REQUIRE_PEER("python3", "python3");
    auto lines = splitlines(oracleoutput());
    // Each of the 200 rounds prints at least twelve lines, 2400 in all, so a script that stopped
    // early is noticed.
    ASSERT_GT(lines.size(), 2000u);
    std::map<std::string, int> seen;
    for (const auto& w : lines) {
        // The first word names the operation and the rest are its operands and results. Big
        // numbers are in hex; shift counts, the small addend, the short modulus with its
        // remainder, and the dec text are decimal.
        const std::string& op = w[0];
        seen[op]++;
        SCOPED_TRACE(op + " " + w[1] + " " + (w.size() > 2 ? w[2] : ""));
        if (op == "mul") {
            // The operands are temporaries that live until the end of the full statement, so the
            // raw pointers stay valid throughout the call.
            BnPtr r(bigmul(bnhex(w[1]).get(), bnhex(w[2]).get()));
            EXPECT_EQ(hexbn(r.get()), w[3]);
            EXPECT_TRUE(r.get()[0] == 0 || r.get()[r.get()[0]] != 0); // trimmed
        } else if (op == "muladd") {
            BnPtr r(bigmuladd(bnhex(w[1]).get(), bnhex(w[2]).get(), bnhex(w[3]).get()));
            EXPECT_EQ(hexbn(r.get()), w[4]);
        } else if (op == "div") {
            BnPtr a = bnhex(w[1]), m = bnhex(w[2]);
            // The caller supplies both results: the remainder has as many words as the modulus,
            // the quotient as many as the dividend. bigmod leaves the remainder's word count as it
            // was, even when its high words are zero.
            BnPtr r(newbn(m.get()[0])), q(newbn(a.get()[0]));
            bigmod(a.get(), m.get(), r.get(), q.get());
            EXPECT_EQ(hexbn(q.get()), w[3]);
            EXPECT_EQ(hexbn(r.get()), w[4]);
            EXPECT_EQ(r.get()[0], m.get()[0]);
        } else if (op == "modmul") {
            BnPtr r(modmul(bnhex(w[1]).get(), bnhex(w[2]).get(), bnhex(w[3]).get()));
            EXPECT_EQ(hexbn(r.get()), w[4]);
        } else if (op == "modpow") {
            BnPtr m = bnhex(w[3]);
            BnPtr r(modpow(bnhex(w[1]).get(), bnhex(w[2]).get(), m.get()));
            EXPECT_EQ(hexbn(r.get()), w[4]);
            EXPECT_LE(r.get()[0], m.get()[0]);
        } else if (op == "modinv") {
            BnPtr r(modinv(bnhex(w[1]).get(), bnhex(w[2]).get()));
            // Stops here on null, before the result is read.
            ASSERT_TRUE(r);
            EXPECT_EQ(hexbn(r.get()), w[3]);
        } else if (op == "noinv") {
            EXPECT_EQ(modinv(bnhex(w[1]).get(), bnhex(w[2]).get()), nullptr);
        } else if (op == "dec") {
            char* t = bignum_decimal(bnhex(w[1]).get());
            EXPECT_EQ(std::string(t), w[2]);
            safefree(t);
        } else if (op == "rshift") {
            BnPtr r(bignum_rshift(bnhex(w[1]).get(), std::stoi(w[2])));
            EXPECT_EQ(hexbn(r.get()), w[3]);
        } else if (op == "addlong") {
            // The addend can fill all 32 bits, which is more than stoi can take, hence stoul.
            BnPtr r(bignum_add_long(bnhex(w[1]).get(), uint32_t(std::stoul(w[2]))));
            EXPECT_EQ(hexbn(r.get()), w[3]);
        } else if (op == "modshort") {
            EXPECT_EQ(bignum_mod_short(bnhex(w[1]).get(), uint16_t(std::stoi(w[2]))), std::stoi(w[3]));
        } else if (op == "ssh1") {
            BnPtr a = bnhex(w[1]);
            int bits = std::stoi(w[2]);
            EXPECT_EQ(ssh1_bignum_bitcount(a.get()), bits);
            std::vector<uint8_t> buf(size_t(ssh1_bignum_length(a.get())));
            ASSERT_EQ(ssh1_write_bignum(buf.data(), a.get()), int(buf.size()));
            EXPECT_EQ(bytesfromhex(w[3]), buf);
            Bignum back = nullptr;
            ASSERT_EQ(ssh1_read_bignum(buf.data(), int(buf.size()), &back), int(buf.size()));
            // The word count is the bit count divided by 16 and rounded up: 17 bits take (17 + 15)
            // / 16 = 2 words, and 0 bits take none.
            EXPECT_EQ(back[0], (bits + 15) / 16);
            EXPECT_EQ(hexbn(back), w[1]);
            freebn(back);
        } else if (op == "mpint") {
            // A four-byte length comes before the value. The script adds a zero byte when the top
            // bit would be set, so ff is sent as 00 ff, and zero has an empty body. getmp must
            // drop that padding.
            auto wire = bytesfromhex(w[2]);
            const uint8_t* p = wire.data();
            int left = int(wire.size());
            BnPtr r(getmp(&p, &left));
            ASSERT_TRUE(r);
            EXPECT_EQ(hexbn(r.get()), w[1]);
            // getmp moves the pointer on and counts left down, so 0 means that it took the whole
            // field and nothing else.
            EXPECT_EQ(left, 0);
        }
    }
    // Whether a random pair has an inverse is down to chance, so these counts make sure that both
    // outcomes were really tested.
    EXPECT_GT(seen["modinv"], 40);
    EXPECT_GT(seen["noinv"], 5);
}

} // namespace

// Odd moduli take the Montgomery path: moduli of each unrolled size and of sizes
// between, exponents long and short enough for each window width, and numbers
// whose limbs are all ones so every carry is taken.  OpenSSL gives the answer.
TEST(Bignum, MontgomeryPowersAgreeWithOpenSsl)
{
    // A fixed seed gives the same operands on each run.
    std::mt19937 rng(65537);
    auto randomhex = [&](int bits, bool ones) {
        std::vector<unsigned char> v(size_t(bits + 7) / 8);
        for (auto& b : v)
            b = ones ? 0xff : (unsigned char)rng();
        // Clears the bits above the wanted width in the first, highest byte: 33 bits take 5 bytes,
        // of which the first keeps one bit. For 0 bits the vector is empty and this step is
        // skipped, so v[0] is not touched.
        if (bits % 8)
            v[0] &= (unsigned char)((1 << (bits % 8)) - 1);
        return tohex(v.data(), v.size());
    };
    BN_CTX* ctx = BN_CTX_new();
    int cases = 0;
    for (int mbits : {33, 64, 65, 511, 512, 513, 1000, 1024, 1056, 1536, 2047, 2048, 2100}) {
        for (int ebits : {0, 1, 17, 33, 129, 513, 1024, 2048}) {
            for (int shape = 0; shape < 3; shape++) {
                // Shape 0 has a random base about as wide as the modulus, shape 1 a base up to 40
                // bits wider that must be reduced first, and shape 2 a modulus of all ones. The
                // exponent is random in each.
                bool ones = shape == 2;
                std::string mh = randomhex(mbits, ones), eh = randomhex(ebits, false);
                std::string bh = randomhex(shape == 1 ? mbits + 40 : mbits, ones); // 1: base above m
                BIGNUM *bm = nullptr, *be = nullptr, *bb = nullptr;
                BN_hex2bn(&bm, mh.c_str());
                // A 0-bit exponent comes out as an empty string, which BN_hex2bn cannot read as a
                // number, so it is replaced by 0.
                BN_hex2bn(&be, eh.empty() ? "0" : eh.c_str());
                BN_hex2bn(&bb, bh.c_str());
                // Bit 0 makes the modulus odd, as Montgomery reduction requires. The top bit makes
                // it exactly mbits long, so each listed size is really reached.
                BN_set_bit(bm, 0);
                BN_set_bit(bm, mbits - 1);
                if (ones)
                    BN_sub_word(bb, 2); // m - 2 when all ones, below m
                BIGNUM* want = BN_new();
                ASSERT_TRUE(BN_mod_exp(want, bb, be, bm, ctx));
                // The operands pass to our own form as hex, after the bits were set, so that both
                // libraries work on the same numbers.
                BnPtr m = bnhex(hexossl(bm)), e = bnhex(hexossl(be)), b = bnhex(hexossl(bb));
                BnPtr got(modpow(b.get(), e.get(), m.get()));
                EXPECT_EQ(hexbn(got.get()), hexossl(want))
                    << mbits << "-bit modulus, " << ebits << "-bit exponent, shape " << shape;
                cases++;
                BN_free(want);
                BN_free(bm);
                BN_free(be);
                BN_free(bb);
            }
        }
    }
    BN_CTX_free(ctx);
    // Thirteen modulus sizes, eight exponent sizes and three shapes make 312 cases; a change to
    // the lists above must change this product too.
    EXPECT_EQ(cases, 13 * 8 * 3);
}
