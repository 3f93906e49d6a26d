// RSA for SSH-1: key readers, PKCS#1 type-2 padding, encryption that the
// openssl program decrypts, and fingerprints.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <fstream>

#include "bntest.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshrand.h"
#include "ssh/sshrsa.h"
#include "support/peers.h"

namespace {

// Checks the SSH-1 RSA code against keys built by hand and against OpenSSL. Helpers turn hex
// numbers into the wire form that makekey reads, and KeyHolder frees what a test or the reader
// puts into a key. The padding test uses exponent 1 to look at the block itself, while the OpenSSL
// test encrypts with our code and decrypts with the openssl program. Encryption draws random
// bytes, so those tests call random_init first.
std::vector<unsigned char> ssh1form(const std::string& hex)
{
    BnPtr b = bnhex(hex);
    std::vector<unsigned char> v(size_t(ssh1_bignum_length(b.get())));
    ssh1_write_bignum(v.data(), b.get());
    return v;
}

// The bit count comes first as 32 bits, then the two numbers in the order given. The caller picks
// that order: exponent first for RSA_SSH1_ORDER, modulus first for RSA_FILE_ORDER.
std::vector<unsigned char> keybytes(uint32_t bits, const std::string& first, const std::string& second)
{
    std::vector<unsigned char> v;
    put32(v, bits);
    for (const auto& h : {first, second}) {
        auto f = ssh1form(h);
        v.insert(v.end(), f.begin(), f.end());
    }
    return v;
}

// Numbers handed over with release() belong to the key from then on, and freersakey disposes of
// them. The key starts zeroed, so fields a test never fills are null.
struct KeyHolder {
    RsaKey k{};
    ~KeyHolder() { freersakey(&k); }
};

TEST(RsaKeyReader, BothOrdersAndShortInput)
{
    // 64 hex digits with the top bit set make exactly 256 bits, or 32 bytes.
    const std::string mod = "c3a1f00d5eed1234567890abcdef0123456789abcdef0123456789abcdef0101", exp = "25";
    for (int order : {RSA_SSH1_ORDER, RSA_FILE_ORDER}) {
        auto bytes = order == RSA_SSH1_ORDER ? keybytes(256, exp, mod) : keybytes(256, mod, exp);
        KeyHolder h;
        const uint8_t* keystr = nullptr;
        ASSERT_EQ(makekey(bytes.data(), int(bytes.size()), &h.k, &keystr, order), int(bytes.size()));
        EXPECT_EQ(h.k.bits, 256);
        EXPECT_EQ(h.k.bytes, 32);
        EXPECT_EQ(hexbn(h.k.modulus), mod);
        EXPECT_EQ(hexbn(h.k.exponent), exp);
        ASSERT_NE(keystr, nullptr);
        // keystr points at the first byte of the modulus itself, past its length header, in both
        // orders.
        EXPECT_EQ(keystr[0], 0xc3);
        // Without a key to fill, the reader still checks the data and returns the size it would
        // consume.
        EXPECT_EQ(makekey(bytes.data(), int(bytes.size()), nullptr, nullptr, order), int(bytes.size()));
        for (size_t n = 0; n < bytes.size(); n++)
            EXPECT_EQ(makekey(bytes.data(), int(n), nullptr, nullptr, order), -1) << n;
        KeyHolder shortkey;
        EXPECT_EQ(makekey(bytes.data(), int(bytes.size()) - 1, &shortkey.k, nullptr, order), -1);
        // In file order the modulus is complete and only the exponent is cut short, yet the key
        // must not keep the modulus.
        EXPECT_EQ(shortkey.k.modulus, nullptr);
    }
    KeyHolder priv;
    auto d = ssh1form("1234abcd");
    EXPECT_EQ(makeprivate(d.data(), int(d.size()), &priv.k), int(d.size()));
    EXPECT_EQ(hexbn(priv.k.private_exponent), "1234abcd");
    EXPECT_EQ(makeprivate(d.data(), int(d.size()) - 1, &priv.k), -1);
}

// With exponent 1 the "encryption" leaves the padded block visible.
TEST(RsaPadding, Pkcs1Type2Block)
{
    random_init();
    const struct {
        int length;
        int result;
    } cases[] = {{29, 0}, {28, 1}, {10, 1}, {0, 1}};
    // The block is 0, 2, padding, 0, data. With at least one padding byte, a 32-byte modulus has
    // room for 32 - 4 = 28 data bytes, so 29 is refused with 0.
    for (const auto& c : cases) {
        KeyHolder h;
        // The block starts with a zero byte and so is smaller than this modulus; raising it to the
        // power 1 gives it back unchanged.
        h.k.modulus = bnhex(std::string(64, 'f')).release(); // 32 bytes
        h.k.exponent = bignum_from_short(1);
        h.k.bytes = 32;
        // Data goes in at the front and the result replaces it in place, so the buffer must be as
        // long as the modulus.
        std::vector<uint8_t> buf(32, 0xEE);
        for (int i = 0; i < c.length; i++)
            buf[size_t(i)] = uint8_t(0xA0 + i);
        ASSERT_EQ(rsaencrypt(buf.data(), c.length, &h.k), c.result) << c.length;
        if (!c.result)
            continue;
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(buf[1], 2);
        int padend = 32 - c.length - 1;
        // A zero in the padding would be taken for the separator and shift the start of the data.
        for (int i = 2; i < padend; i++)
            EXPECT_NE(buf[size_t(i)], 0) << i;
        EXPECT_EQ(buf[size_t(padend)], 0);
        for (int i = 0; i < c.length; i++)
            EXPECT_EQ(buf[size_t(padend + 1 + i)], 0xA0 + i);
        if (c.length == 28) {
            EXPECT_EQ(padend - 2, 1); // exactly one random byte
        }
    }
}

struct OpensslKey {
    std::string n, e, d;
    std::string pem;
    bool ok = false;
};

// The key is generated once and then reused by the process. Its PEM file lies in the directory of
// the first successful call, so that directory must last as long as the path is used. On failure
// ok stays false, and the next call tries again.
const OpensslKey& opensslkey(const std::string& dir)
{
    static OpensslKey k;
    if (k.ok)
        return k;
    k.pem = dir + "/rsa.pem";
    int rc = 0;
    runcommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + k.pem + " 2>/dev/null", &rc);
    BIO* bio = rc == 0 ? BIO_new_file(k.pem.c_str(), "r") : nullptr;
    EVP_PKEY* pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!pkey)
        return k;
    // Null at the start, because a failed fetch leaves its pointer alone and BN_free ignores null.
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d);
    if (n && e && d) {
        k.n = hexossl(n);
        k.e = hexossl(e);
        k.d = hexossl(d);
        k.ok = true;
    }
    BN_free(n);
    BN_free(e);
    BN_free(d);
    EVP_PKEY_free(pkey);
    return k;
}

TEST(RsaOpenssl, OurEncryptionDecryptsWithOpensslsKey)
{
    REQUIRE_PEER("openssl", "openssl");
    random_init();
    testpeers::TempDir dir;
    const OpensslKey& ok = opensslkey(dir.path);
    ASSERT_TRUE(ok.ok);
    KeyHolder h;
    auto bytes = keybytes(1024, ok.e, ok.n);
    ASSERT_GT(makekey(bytes.data(), int(bytes.size()), &h.k, nullptr, RSA_SSH1_ORDER), 0);
    ASSERT_EQ(h.k.bytes, 128);
    h.k.private_exponent = bnhex(ok.d).release();
    for (int length : {1, 32, 96, 117}) { // openssl wants at least 8 padding bytes
        std::vector<uint8_t> buf(128);
        for (int i = 0; i < length; i++)
            buf[size_t(i)] = uint8_t(random_byte());
        // Copied now, since rsaencrypt overwrites the buffer.
        std::vector<uint8_t> plain(buf.begin(), buf.begin() + length);
        ASSERT_EQ(rsaencrypt(buf.data(), length, &h.k), 1);
        std::ofstream(dir.path + "/ct", std::ios::binary).write(reinterpret_cast<char*>(buf.data()), 128);
        int rc = 0;
        std::string msg = runcommand("openssl pkeyutl -decrypt -inkey " + ok.pem + " -in " + dir.path + "/ct -out " +
                                         dir.path + "/pt 2>&1",
                                     &rc);
        ASSERT_EQ(rc, 0) << length << ": " << msg;
        std::ifstream f(dir.path + "/pt", std::ios::binary);
        std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(got, plain) << length;

        // And our raw decryption with the same private exponent gives the padded block back.
        BnPtr c(bignum_from_bytes(buf.data(), 128));
        BnPtr m(rsadecrypt(c.get(), &h.k));
        // bignum_byte counts from the least significant end, so in 128 bytes number 127 is the
        // leading 0 and number 126 the 2 after it. Raw decryption leaves the padding in place.
        EXPECT_EQ(bignum_byte(m.get(), 126), 2);
        EXPECT_EQ(bignum_byte(m.get(), 127), 0);
    }
    std::vector<uint8_t> buf(128);
    // 128 - 4 = 124 is the most that fits, so 125 is refused.
    EXPECT_EQ(rsaencrypt(buf.data(), 125, &h.k), 0);
}

TEST(RsaFingerprint, Md5OfModulusAndExponentWithComment)
{
    KeyHolder h;
    std::string mod = "d" + std::string(255, '5'); // 1024 bits
    h.k.modulus = bnhex(mod).release();
    h.k.exponent = bignum_from_short(37);
    // The hash covers the bare modulus bytes and then the exponent byte, without the length
    // headers of the wire form.
    auto mb = bytesfromhex(mod);
    mb.push_back(37);
    std::string expect = md5fingerprint(1024, mb);
    char out[100];
    rsa_fingerprint(out, sizeof out, &h.k);
    EXPECT_EQ(std::string(out), expect);
    EXPECT_EQ(std::count(expect.begin(), expect.end(), ':'), 15);

    // Seven characters and the NUL; the key owns the string and frees it.
    h.k.comment = static_cast<char*>(safemalloc(8, 1));
    std::strcpy(h.k.comment, "me@host");
    rsa_fingerprint(out, sizeof out, &h.k);
    EXPECT_EQ(std::string(out), expect + " me@host");
    // Cut to the size given, always terminated.
    char small[20];
    rsa_fingerprint(small, sizeof small, &h.k);
    EXPECT_EQ(std::string(small), expect.substr(0, 19));
    // The fingerprint is "1024 " and 47 characters of hex and colons, 52 in all. 56 bytes hold 55
    // characters and the NUL, which leaves room for just " me" of the comment.
    char fits[56];
    ASSERT_EQ(expect.size(), 52u);
    rsa_fingerprint(fits, sizeof fits, &h.k);
    EXPECT_EQ(std::string(fits), expect + " me");
}

} // namespace
