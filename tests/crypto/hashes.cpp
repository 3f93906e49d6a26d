// Known answers of MD5 (RFC 1321) and SHA-1 (FIPS 180), one-shot and fed in pieces.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>

#include "sha1impls.h"
#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "support/hex.h"

namespace {

// Hashes fixed and generated inputs with MD5 and SHA-1 and compares the digests as hex text. The
// known answers go through md5of and sha1of, which cut a message into pieces of a given size; the
// boundary test sets the same helpers against themselves with two cuts, and the random test feeds
// SHA-1 directly, with a reference from OpenSSL. The SHA-1 block function is chosen outside the
// context, so a Sha1Use must live through a whole pass and gives the default back at its end.
struct HashCase {
    std::string input;
    int repeat;
    const char* md5;
    const char* sha1;
};

const HashCase hashcases[] = {
    {"", 1, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"a", 1, "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
    {"abc", 1, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
    {"abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b", "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1, "d174ab98d277d9f5a5611c2c9f419d9f",
     "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
    {"1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a", 1000000, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

std::string repeated(const HashCase& c)
{
    std::string s;
    for (int i = 0; i < c.repeat; i++)
        s += c.input;
    return s;
}

// piece must be at least 1, or i would never advance. The last piece is cut to what is left: 65
// bytes in pieces of 64 go in as 64 and 1. An empty message makes no update call and still gets
// its digest from init and final.
std::string md5of(const std::string& s, size_t piece)
{
    MD5Context ctx;
    MD5Init(&ctx);
    for (size_t i = 0; i < s.size(); i += piece)
        MD5Update(&ctx, s.data() + i, std::min(piece, s.size() - i));
    unsigned char d[16];
    MD5Final(d, &ctx);
    return tohex(d, 16);
}

std::string sha1of(const std::string& s, size_t piece)
{
    SHA_State st;
    SHA_Init(&st);
    for (size_t i = 0; i < s.size(); i += piece)
        SHA_Bytes(&st, s.data() + i, std::min(piece, s.size() - i));
    unsigned char d[20];
    // Here the context comes first and the digest second, the reverse of MD5Final.
    SHA_Final(&st, d);
    return tohex(d, 20);
}

} // namespace

TEST(Hashes, KnownAnswersInOnePieceAndMany)
{
    for (auto [name, impl] : sha1impls()) {
        Sha1Use use(impl);
        SCOPED_TRACE(name);
        for (const auto& c : hashcases) {
            std::string s = repeated(c);
            SCOPED_TRACE(c.input.substr(0, 20) + " x" + std::to_string(c.repeat));
            // Keeps the piece size at 1 for the empty message, whose own size would break the rule
            // that a piece is never 0.
            size_t whole = s.empty() ? 1 : s.size();
            EXPECT_EQ(md5of(s, whole), c.md5);
            EXPECT_EQ(sha1of(s, whole), c.sha1);
            for (size_t piece : {1, 7, 63, 64, 65}) {
                // The message of a million bytes skips pieces of 1 and 7, which would take up to a
                // million calls per digest; 63, 64 and 65 still run.
                if (c.repeat > 1000 && piece < 63)
                    continue;
                EXPECT_EQ(md5of(s, piece), c.md5) << "pieces of " << piece;
                EXPECT_EQ(sha1of(s, piece), c.sha1) << "pieces of " << piece;
            }
            unsigned char d[20];
            SHA_Simple(s.data(), s.size(), d);
            EXPECT_EQ(tohex(d, 20), c.sha1);
        }
    }
}

// Random lengths and random cuts, so runs of many blocks meet partial blocks
// on both sides; OpenSSL gives the answer.
TEST(Hashes, Sha1AgreesWithOpenSslOnRandomInputs)
{
    std::mt19937 rng(1801);
    std::vector<unsigned char> data(5000);
    for (auto& b : data)
        b = (unsigned char)rng();
    for (auto [name, impl] : sha1impls()) {
        Sha1Use use(impl);
        for (int round = 0; round < 200; round++) {
            size_t len = rng() % data.size();
            unsigned char ref[20];
            unsigned int n = 0;
            EVP_Digest(data.data(), len, ref, &n, EVP_sha1(), nullptr);
            SHA_State st;
            SHA_Init(&st);
            for (size_t at = 0; at < len;) {
                // The draw may be 0: such a call adds nothing, at stays where it is, and the next
                // draw goes on.
                size_t piece = std::min<size_t>(len - at, rng() % 700);
                SHA_Bytes(&st, data.data() + at, piece);
                at += piece;
            }
            unsigned char d[20];
            SHA_Final(&st, d);
            ASSERT_EQ(tohex(d, 20), tohex(ref, 20)) << name << ", " << len << " bytes";
        }
    }
}

// Lengths around the padding boundary (55, 56, 63, 64 bytes) are where length
// encoding goes wrong; their digests are checked against a second, piecewise feed.
TEST(Hashes, PaddingBoundariesAgreeAcrossFeeds)
{
    for (auto [name, impl] : sha1impls()) {
        Sha1Use use(impl);
        // Up to 139, so the boundary is crossed in the second block too, at 119, 120, 127 and 128.
        for (size_t n = 50; n < 140; n++) {
            std::string s(n, 'x');
            EXPECT_EQ(md5of(s, n), md5of(s, 1)) << n;
            EXPECT_EQ(sha1of(s, n), sha1of(s, 1)) << name << " " << n;
        }
    }
}

TEST(Hashes, SHATransformIsTheCompressionFunction)
{
    // "abc" padded into one block: its compression from the initial values is the digest.
    uint32_t block[16] = {0x61626380};
    // The last word holds the message length in bits, 3 * 8; the words between stay zero from the
    // initializer.
    block[15] = 24;
    uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    SHATransform(h, block);
    EXPECT_EQ(h[0], 0xa9993e36u);
    EXPECT_EQ(h[4], 0x9cd0d89du);
}
