// DSS host keys: signatures made by the openssl program verify, altered or
// hostile keys and signatures are refused, and fingerprints match the blob's MD5.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <cstring>

#include "bntest.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshdss.h"
#include "support/peers.h"

namespace {

// Tests DSS host keys with a key pair and signature that the openssl program makes once and the
// fixture shares. The DER signature is unpacked into the 40 bytes of r and s, and the key's
// numbers are kept as hex, so each test can build its own key and signature blobs, whole or
// altered. These go through the ssh_dss table, where a refused key comes back as null and a
// refused signature as 0. The last tests need no openssl key: they cover the text form of a key
// and the reader of SSH-2 integers.
std::vector<unsigned char> readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Reads one DER INTEGER at *pos as 20 bytes, big-endian, zero-padded on the left.
bool derint20(const std::vector<unsigned char>& der, size_t* pos, unsigned char* out)
{
    // Both the tag and the length byte must be present before either is read; 0x02 is the DER tag
    // for INTEGER.
    if (*pos + 2 > der.size() || der[*pos] != 0x02)
        return false;
    size_t len = der[*pos + 1];
    *pos += 2;
    if (*pos + len > der.size())
        return false;
    size_t start = *pos;
    // DER puts a zero byte before a value whose top bit is set, so a 160-bit r arrives as 21
    // bytes: length 0x15, then 00, then the 20 bytes wanted. Stripping stops at 20, which keeps
    // zeros that belong to the fixed width.
    while (len > 20 && der[start] == 0) {
        start++;
        len--;
    }
    if (len > 20)
        return false;
    std::memset(out, 0, 20);
    // Right-aligns the value: a 19-byte integer lands at out + 1 and leaves out[0] zero.
    std::memcpy(out + 20 - len, &der[start], len);
    *pos = start + len;
    return true;
}

struct DssFixture {
    std::string p, q, g, y;          // hex
    std::string x;                   // the private key, hex
    std::vector<unsigned char> data; // the signed bytes
    unsigned char rs[40];            // r and s of openssl's signature
    bool ok = false;
};

// One key and one signature made by the openssl program, shared by the tests.
const DssFixture& opensslsignature()
{
    static DssFixture fx;
    static bool done = false;
    if (done)
        return fx;
    // Set before the work starts, so a failure is remembered too: later calls return the same
    // fixture with ok still false and don't run openssl again.
    done = true;
    testpeers::TempDir dir;
    std::string d = dir.path;
    std::string text = "exchange hash to be signed by the server";
    std::ofstream(d + "/data", std::ios::binary) << text;
    fx.data.assign(text.begin(), text.end());
    int rc = 0;
    // The steps are joined by && so that rc reports the first failure. The sizes, 1024 bits for p
    // and 160 for q, are the ones the key tests rely on, and the digest is SHA-1, whose 20 bytes
    // match q.
    runcommand("cd " + d +
                   " && openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                   "-pkeyopt dsa_paramgen_q_bits:160 -out params.pem 2>/dev/null && "
                   "openssl gendsa -out key.pem params.pem 2>/dev/null && "
                   "openssl dgst -sha1 -sign key.pem -out sig.der data",
               &rc);
    if (rc != 0)
        return fx;
    BIO* bio = BIO_new_file((d + "/key.pem").c_str(), "r");
    EVP_PKEY* pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!pkey)
        return fx;
    // Null until fetched, so a parameter that can't be read leaves fx.p empty and ok false, and
    // the BN_free loop below stays harmless.
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *y = nullptr, *x = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_FFC_P, &p);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_FFC_Q, &q);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_FFC_G, &g);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, &y);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &x);
    if (p && q && g && y && x) {
        fx.p = hexossl(p);
        fx.q = hexossl(q);
        fx.g = hexossl(g);
        fx.y = hexossl(y);
        fx.x = hexossl(x);
    }
    for (BIGNUM* b : {p, q, g, y, x})
        BN_free(b);
    EVP_PKEY_free(pkey);
    auto der = readfile(d + "/sig.der");
    // Two integers of at most 2 + 21 bytes make a body of at most 46, below 128, so the length
    // takes one byte and the first INTEGER starts at offset 2.
    size_t pos = 2; // SEQUENCE, short length
    // The order matters: the first derint20 moves pos past r, and the second then reads s into the
    // upper half of rs.
    fx.ok = !fx.p.empty() && der.size() > 2 && der[0] == 0x30 && derint20(der, &pos, fx.rs) &&
        derint20(der, &pos, fx.rs + 20);
    return fx;
}

// Builds the public key blob in the SSH order of name, p, q, g, y. The name and numbers are
// parameters so that a test can spoil one part and leave the others valid.
std::vector<unsigned char> keyblob(const std::string& type, const std::string& p, const std::string& q,
                                   const std::string& g, const std::string& y)
{
    std::vector<unsigned char> b;
    putstring(b, type);
    putmpint(b, p);
    putmpint(b, q);
    putmpint(b, g);
    putmpint(b, y);
    return b;
}

// Wraps raw signature bytes as a name string followed by a body string. n is the body length, so
// 39 or 41 gives a well-formed blob whose body has the wrong size.
std::vector<unsigned char> sigblob(const std::string& type, const unsigned char* rs, size_t n)
{
    std::vector<unsigned char> b;
    putstring(b, type);
    putstring(b, std::vector<unsigned char>(rs, rs + n));
    return b;
}

// unique_ptr can't delete a void pointer by itself, so the key's own free function does it; it is
// not called for a null key.
struct KeyFree {
    void operator()(void* k) const { dss_freekey(k); }
};
using KeyPtr = std::unique_ptr<void, KeyFree>;

KeyPtr newkey(const std::vector<unsigned char>& blob)
{
    return KeyPtr(ssh_dss.newkey(blob.data(), int(blob.size())));
}

int verify(void* key, const std::vector<unsigned char>& sig, const std::vector<unsigned char>& data)
{
    return ssh_dss.verifysig(key, sig.data(), int(sig.size()), data.data(), int(data.size()));
}

class Dss : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PEER("openssl", "openssl");
        fx = &opensslsignature();
        // A fatal failure here keeps the test body from running with an incomplete key.
        ASSERT_TRUE(fx->ok) << "openssl could not make a DSA key and signature";
    }
    const DssFixture* fx = nullptr;
};

TEST_F(Dss, OpensslSignatureVerifiesInBothForms)
{
    auto key = newkey(keyblob("ssh-dss", fx->p, fx->q, fx->g, fx->y));
    ASSERT_TRUE(key);
    // The bare form is r and s alone, 40 bytes with no name or length in front; the second check
    // wraps the same bytes in a blob.
    std::vector<unsigned char> bare(fx->rs, fx->rs + 40);
    EXPECT_EQ(verify(key.get(), bare, fx->data), 1);
    EXPECT_EQ(verify(key.get(), sigblob("ssh-dss", fx->rs, 40), fx->data), 1);
    EXPECT_STREQ(hostkey_algs[0]->name, "ssh-dss");
}

TEST_F(Dss, AlteredSignatureOrDataFails)
{
    auto key = newkey(keyblob("ssh-dss", fx->p, fx->q, fx->g, fx->y));
    ASSERT_TRUE(key);
    // Bit 0 is the lowest bit of s (byte 39) and bit 159 its highest (byte 20); bit 160 is the
    // lowest bit of r (byte 19) and bit 319 its highest (byte 0). The list thus touches both ends
    // of each half.
    for (int bit : {0, 1, 7, 8, 100, 159, 160, 161, 250, 319}) {
        std::vector<unsigned char> sig(fx->rs, fx->rs + 40);
        sig[size_t(39 - bit / 8)] ^= uint8_t(1 << (bit % 8)); // bits counted from the end of s back into r
        EXPECT_EQ(verify(key.get(), sig, fx->data), 0) << "bit " << bit;
    }
    auto data = fx->data;
    data[0] ^= 1;
    EXPECT_EQ(verify(key.get(), std::vector<unsigned char>(fx->rs, fx->rs + 40), data), 0);
}

TEST_F(Dss, HostileKeysAreRefused)
{
    BnPtr p = bnhex(fx->p), q = bnhex(fx->q);
    // A shift right by one takes exactly one bit off each length, 1024 to 1023 and 160 to 159, to
    // sit just below the required sizes.
    BnPtr pshort(bignum_rshift(p.get(), 1)), qshort(bignum_rshift(q.get(), 1));
    std::string pm = hexbn(pshort.get()), qm = hexbn(qshort.get());
    const struct {
        const char* what;
        std::vector<unsigned char> blob;
    } cases[] = {
        {"other algorithm", keyblob("ssh-rsa", fx->p, fx->q, fx->g, fx->y)},
        {"longer name", keyblob("ssh-dssx", fx->p, fx->q, fx->g, fx->y)},
        {"short name", keyblob("ssh-ds", fx->p, fx->q, fx->g, fx->y)},
        {"p of 1023 bits", keyblob("ssh-dss", pm, fx->q, fx->g, fx->y)},
        {"q of 159 bits", keyblob("ssh-dss", fx->p, qm, fx->g, fx->y)},
        // Longer parts leave g and y inside the range, so only the size check can refuse them.
        {"p of 1025 bits", keyblob("ssh-dss", "1" + fx->p, fx->q, fx->g, fx->y)},
        {"q of 161 bits", keyblob("ssh-dss", fx->p, "1" + fx->q, fx->g, fx->y)},
        {"g = 1", keyblob("ssh-dss", fx->p, fx->q, "1", fx->y)},
        {"g = 0", keyblob("ssh-dss", fx->p, fx->q, "0", fx->y)},
        {"g = p", keyblob("ssh-dss", fx->p, fx->q, fx->p, fx->y)},
        {"y = 1", keyblob("ssh-dss", fx->p, fx->q, fx->g, "1")},
        {"y = p", keyblob("ssh-dss", fx->p, fx->q, fx->g, fx->p)},
        {"empty", {}},
        {"name longer than blob", {0, 0, 0, 9, 's', 's', 'h', '-', 'd', 's', 's'}},
        {"huge name length", {0xff, 0xff, 0xff, 0xff, 's', 's', 'h', '-', 'd', 's', 's'}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(newkey(c.blob)) << c.what;

    // Truncated anywhere, and an integer with its sign bit set.
    auto good = keyblob("ssh-dss", fx->p, fx->q, fx->g, fx->y);
    // Steps of 7 bytes place the cuts in the name, in length fields and inside the numbers without
    // trying every length.
    for (size_t n = 0; n < good.size(); n += 7)
        EXPECT_FALSE(newkey(std::vector<unsigned char>(good.begin(), good.begin() + long(n)))) << n;
    auto negative = good;
    // The name takes 4 + 7 = 11 bytes and the length of p another 4, so index 15 is the first byte
    // of p's body. It is zero because p has its top bit set; 0x80 there makes the integer
    // negative.
    negative[11 + 4] = 0x80; // first byte of p (a zero pad byte in the mpint)
    EXPECT_FALSE(newkey(negative));
    // The unaltered blob still loads, so the refusals above come from the changes made to it.
    EXPECT_TRUE(newkey(good));
}

TEST_F(Dss, HostileSignaturesAreRefused)
{
    auto key = newkey(keyblob("ssh-dss", fx->p, fx->q, fx->g, fx->y));
    ASSERT_TRUE(key);
    auto qbytes = bytesfromhex(fx->q);
    // The range cases put q where r or s belongs, so it must fill exactly 20 bytes or the length
    // would be refused instead.
    ASSERT_EQ(qbytes.size(), 20u);
    auto withr = [&](const std::vector<unsigned char>& r, const std::vector<unsigned char>& s) {
        std::vector<unsigned char> v(r);
        v.insert(v.end(), s.begin(), s.end());
        return v;
    };
    std::vector<unsigned char> r(fx->rs, fx->rs + 20), s(fx->rs + 20, fx->rs + 40), zero(20, 0);
    const struct {
        const char* what;
        std::vector<unsigned char> sig;
    } cases[] = {
        {"r = 0", withr(zero, s)},
        {"s = 0", withr(r, zero)},
        {"r = q", withr(qbytes, s)},
        {"s = q", withr(r, qbytes)},
        {"39 bytes", std::vector<unsigned char>(fx->rs, fx->rs + 39)},
        {"other name", sigblob("ssh-rsa", fx->rs, 40)},
        {"longer name", sigblob("ssh-dssx", fx->rs, 40)},
        {"body of 39", sigblob("ssh-dss", fx->rs, 39)},
        {"body of 41",
         [&] {
             std::vector<unsigned char> b(fx->rs, fx->rs + 40);
             b.push_back(0);
             return sigblob("ssh-dss", b.data(), b.size());
         }()},
        {"body length past the end",
         [&] {
             // The length field still says 40 while only 39 bytes follow it.
             auto b = sigblob("ssh-dss", fx->rs, 40);
             b.resize(b.size() - 1);
             return b;
         }()},
        {"empty", {}},
        {"huge name length", {0xff, 0xff, 0xff, 0xfc, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify(key.get(), c.sig, fx->data), 0) << c.what;
    EXPECT_EQ(ssh_dss.verifysig(nullptr, fx->rs, 40, fx->data.data(), int(fx->data.size())), 0);
}

// s + q has the same inverse modulo q as s, so the arithmetic alone would take it:
// only the range check refuses this second form of a valid signature.
TEST_F(Dss, SignatureWithSPlusQIsRefused)
{
    auto key = newkey(keyblob("ssh-dss", fx->p, fx->q, fx->g, fx->y));
    ASSERT_TRUE(key);
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *x = nullptr;
    BN_hex2bn(&p, fx->p.c_str());
    BN_hex2bn(&q, fx->q.c_str());
    BN_hex2bn(&g, fx->g.c_str());
    BN_hex2bn(&x, fx->x.c_str());
    // Signs the data afresh with the private key, because the fixture's s may be too large for s +
    // q to fit in 20 bytes.
    unsigned char hash[20];
    EVP_Digest(fx->data.data(), fx->data.size(), hash, nullptr, EVP_sha1(), nullptr);
    BIGNUM *h = BN_bin2bn(hash, 20, nullptr), *k = BN_new(), *r = BN_new(), *s = BN_new(), *t = BN_new(),
           *limit = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_set_bit(limit, 160);
    BN_sub(limit, limit, q); // s + q fits in 20 bytes while s < 2^160 - q
    bool found = false;
    for (int tries = 0; tries < 2000 && !found; tries++) {
        BN_rand_range(k, q);
        // Zero has no inverse modulo q, so it can't serve as the signing number.
        if (BN_is_zero(k))
            continue;
        // The DSA equations: r = (g^k mod p) mod q, then s = k^-1 * (h + x * r) mod q, with t
        // holding the bracket.
        BN_mod_exp(r, g, k, p, ctx);
        BN_mod(r, r, q, ctx);
        BN_mod_mul(t, x, r, q, ctx);
        BN_mod_add(t, t, h, q, ctx);
        BN_mod_inverse(s, k, q, ctx);
        BN_mod_mul(s, s, t, q, ctx);
        found = !BN_is_zero(r) && !BN_is_zero(s) && BN_cmp(s, limit) < 0;
    }
    ASSERT_TRUE(found);
    std::vector<unsigned char> sig(40);
    BN_bn2binpad(r, sig.data(), 20);
    BN_bn2binpad(s, sig.data() + 20, 20);
    // The signature must pass in its plain form first; otherwise the refusal after adding q would
    // prove nothing.
    EXPECT_EQ(verify(key.get(), sig, fx->data), 1);
    BN_add(s, s, q);
    BN_bn2binpad(s, sig.data() + 20, 20);
    EXPECT_EQ(verify(key.get(), sig, fx->data), 0);
    EXPECT_EQ(verify(key.get(), sigblob("ssh-dss", sig.data(), 40), fx->data), 0);
    for (BIGNUM* b : {p, q, g, x, h, k, r, s, t, limit})
        BN_free(b);
    BN_CTX_free(ctx);
}

TEST_F(Dss, FingerprintIsTheMd5OfTheBlob)
{
    auto blob = keyblob("ssh-dss", fx->p, fx->q, fx->g, fx->y);
    auto key = newkey(blob);
    ASSERT_TRUE(key);
    // The expected text is computed from the blob as sent, so the key has to reproduce the same
    // encoding from its parsed numbers.
    std::string expect = md5fingerprint(1024, blob);
    char* fp = ssh_dss.fingerprint(key.get());
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(std::string(fp), expect);
    safefree(fp);

    char* text = ssh_dss.fmtkey(key.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "0x" + fx->p + ",0x" + fx->q + ",0x" + fx->g + ",0x" + fx->y);
    safefree(text);
}

TEST(DssText, SmallPartsAreWrittenWithoutLeadingZeros)
{
    // The struct is on the stack but its four numbers are allocated, hence the loop that frees
    // them one by one.
    DssKey k{bignum_from_short(0x1234), bignum_from_short(0x10), bignum_from_short(0), bignum_from_short(7)};
    char* text = dss_fmtkey(&k);
    EXPECT_STREQ(text, "0x1234,0x10,0x0,0x7");
    safefree(text);
    for (Bignum b : {k.p, k.q, k.g, k.y})
        freebn(b);
    EXPECT_EQ(dss_fmtkey(nullptr), nullptr);
    EXPECT_EQ(dss_sign(nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(Ssh2Integer, ReaderChecksSignAndLength)
{
    // Each row is a four-byte big-endian length and then the body. 80 needs a zero byte in front,
    // giving length 2 and 6 bytes consumed, since 80 alone would read as negative. The last row
    // has length 5 but 7 bytes after it: 9 are consumed and 2 stay for the next read.
    const struct {
        const char* bytes;
        const char* value; // null: refused
        int consumed;
    } cases[] = {
        {"00000000", "0", 4},
        {"0000000100", "0", 5},
        {"000000017f", "7f", 5},
        {"000000020080", "80", 6},
        {"0000000180", nullptr, 0},
        {"00000003ffffff", nullptr, 0},
        {"0000000501020304", nullptr, 0},
        {"000000", nullptr, 0},
        {"", nullptr, 0},
        {"ffffffff01", nullptr, 0},
        {"0000000501020304050607", "102030405", 9},
    };
    for (const auto& c : cases) {
        auto v = bytesfromhex(c.bytes);
        const uint8_t* p = v.data();
        int left = int(v.size());
        BnPtr b(getmp(&p, &left));
        EXPECT_EQ(bool(b), c.value != nullptr) << c.bytes;
        if (b && c.value) {
            EXPECT_EQ(hexbn(b.get()), c.value);
            // The pointer and the remaining count must move together, as a caller reads several
            // integers in a row from them.
            EXPECT_EQ(int(v.size()) - left, c.consumed);
            EXPECT_EQ(p, v.data() + c.consumed);
            // Holds for zero as well, whether it came as an empty body or as a single zero byte.
            EXPECT_GE(b.get()[0], 1);
        }
    }
}

} // namespace
