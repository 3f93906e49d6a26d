// HMAC-SHA1 and HMAC-MD5 (RFC 2202), the SSH sequence-number framing, and CRC-32.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "keystatescope.h"
#include "opensslref.h"
#include "crypto/sha1impls.h"
#include "ssh/crc32.h"
#include "ssh/sshkeys.h"
#include "ssh/sshmac.h"
#include "support/hex.h"

namespace {

// The MAC covers the 4-byte sequence number and then the packet; a test message's
// first four bytes serve as the sequence number.
struct MacCase {
    const SshMacEntry* mac;
    std::vector<unsigned char> key; // zero-padded to the key length, as HMAC itself pads
    std::vector<unsigned char> msg;
    // The whole MAC in lower-case hex, also for the "Truncation" message.
    const char* expect;
};

// HMAC fills a key shorter than its block with zeros, so "Jefe" padded to 20 bytes gives the same
// MAC as the bare four bytes. The setters take a pointer without a length, so the full key length
// must be there to read.
std::vector<unsigned char> padded(std::vector<unsigned char> k, size_t n)
{
    k.resize(n, 0);
    return k;
}

const std::vector<MacCase>& maccases()
{
    static const std::vector<MacCase> cases = {
        {&ssh_sha1, std::vector<unsigned char>(20, 0x0b), bytesof("Hi There"),
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {&ssh_sha1, padded(bytesof("Jefe"), 20), bytesof("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {&ssh_sha1, std::vector<unsigned char>(20, 0xaa), std::vector<unsigned char>(50, 0xdd),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {&ssh_sha1, std::vector<unsigned char>(20, 0x0c), bytesof("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {&ssh_md5, std::vector<unsigned char>(16, 0x0b), bytesof("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {&ssh_md5, padded(bytesof("Jefe"), 16), bytesof("what do ya want for nothing?"),
         "750c783e6ab0b503eaa86e310a5db738"},
        {&ssh_md5, std::vector<unsigned char>(16, 0xaa), std::vector<unsigned char>(50, 0xdd),
         "56be34521d144c88dbb8c733f0e8b3f6"},
    };
    return cases;
}

// Reads the first four bytes as a big-endian number, the order in which SSH puts the sequence
// number before the packet: "Hi There" gives 0x48692054. The message needs at least four bytes.
uint32_t seqof(const std::vector<unsigned char>& m)
{
    return (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
}

} // namespace

TEST(Macs, Rfc2202KnownAnswers)
{
    KeyStateScope scope;
    // The whole table runs once for each SHA-1 implementation, since the MAC must not depend on
    // which one is in use.
    for (auto [name, impl] : sha1impls()) {
        Sha1Use use(impl);
        for (const auto& c : maccases()) {
            SCOPED_TRACE(std::string(c.mac->name) + " " + c.expect + ", sha-1 " + name);
            // generate uses the client-to-server key and verify the server-to-client one, so both
            // get the same key here to let verify accept our own MAC.
            c.mac->setcskey(c.key.data());
            c.mac->setsckey(c.key.data());
            ASSERT_GE(c.msg.size(), 4u); // the sequence number, then the packet
            size_t len = c.msg.size() - 4;
            // The MAC goes right behind the packet: "Hi There" leaves 4 packet bytes, so with
            // SHA-1 the buffer is 24 bytes.
            std::vector<unsigned char> pkt(len + c.mac->length);
            std::copy(c.msg.begin() + 4, c.msg.end(), pkt.begin());
            c.mac->generate(pkt.data(), len, seqof(c.msg));
            EXPECT_EQ(tohex(pkt.data() + len, c.mac->length), c.expect);
            EXPECT_EQ(c.mac->verify(pkt.data(), len, seqof(c.msg)), 1);
            pkt.back() ^= 0x01; // the last MAC byte altered
            EXPECT_EQ(c.mac->verify(pkt.data(), len, seqof(c.msg)), 0);
            EXPECT_EQ(c.mac->verify(pkt.data(), len, seqof(c.msg) + 1), 0);
        }
    }
}

TEST(Macs, AgreeWithOpenSslAndTheBuggyKeyIsTheFirst16Bytes)
{
    KeyStateScope scope;
    // A fixed seed makes a failing case repeatable.
    std::mt19937 rng(2202);
    // With the sequence number in front, 0 hashes just those four bytes. 55 becomes 59, which
    // pushes the hash's own length field into one more block, and 64 runs past a block edge.
    for (size_t len : {0, 1, 55, 64, 1000}) {
        std::vector<unsigned char> key(20), data(4 + len + 20);
        for (auto& b : key)
            b = (unsigned char)rng();
        for (auto& b : data)
            b = (unsigned char)rng();
        // These bytes equal the 0x01020304 passed to generate. OpenSSL reads them from the buffer,
        // while our code gets them as a number and the packet from offset 4.
        data[0] = 0x01, data[1] = 0x02, data[2] = 0x03, data[3] = 0x04; // the inner hash starts 01 02 03 04

        unsigned char ref[20];
        unsigned int reflen = 0;
        HMAC(EVP_sha1(), key.data(), 20, data.data(), 4 + len, ref, &reflen);
        ssh_sha1.setcskey(key.data());
        ssh_sha1.generate(data.data() + 4, len, 0x01020304);
        EXPECT_EQ(tohex(data.data() + 4 + len, 20), tohex(ref, reflen)) << len;

        // The buggy variant is handed all 20 bytes but must use only the first 16. The MAC left by
        // the previous check does no harm, as only the first 4 + len bytes are hashed.
        HMAC(EVP_sha1(), key.data(), 16, data.data(), 4 + len, ref, &reflen);
        ssh_sha1_buggy.setcskey(key.data());
        ssh_sha1_buggy.generate(data.data() + 4, len, 0x01020304);
        EXPECT_EQ(tohex(data.data() + 4 + len, 20), tohex(ref, reflen)) << len;

        HMAC(EVP_md5(), key.data(), 16, data.data(), 4 + len, ref, &reflen);
        ssh_md5.setcskey(key.data());
        ssh_md5.generate(data.data() + 4, len, 0x01020304);
        EXPECT_EQ(tohex(data.data() + 4 + len, 16), tohex(ref, reflen)) << len;
    }
}

TEST(Macs, NoneAndTheOfferedLists)
{
    unsigned char blk[4] = {1, 2, 3, 4};
    // The block has no room behind its four bytes, which fits a MAC of length 0.
    ssh_mac_none.generate(blk, 4, 9);
    EXPECT_EQ(ssh_mac_none.verify(blk, 4, 9), 1);
    EXPECT_EQ(ssh_mac_none.length, 0u);
    // Order counts in a client's list, because SSH picks the first name that the server supports
    // too.
    EXPECT_EQ(macs[0], &ssh_sha1);
    EXPECT_EQ(buggymacs[0], &ssh_sha1_buggy);
    // On the wire both variants carry the same name, so the name cannot tell them apart.
    EXPECT_STREQ(ssh_sha1_buggy.name, "hmac-sha1");
    for (const SshMacEntry* m : macs)
        EXPECT_NE(m, &ssh_mac_none) << "none is never offered";
    for (const SshMacEntry* m : buggymacs)
        EXPECT_NE(m, &ssh_mac_none);
}

// This form starts the register at 0 and does not invert the result, so "123456789" gives
// 0x2dfd2d88 and not the 0xcbf43926 of the common CRC-32. From a zero register a single byte 1
// simply yields table entry 1.
TEST(Crc32, SshPacketForm)
{
    struct {
        std::vector<unsigned char> data;
        uint32_t crc;
    } cases[] = {
        {{}, 0},
        {{0x01}, 0x77073096}, // the table's second entry
        {bytesof("123456789"), 0x2dfd2d88},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crc32(c.data.data(), c.data.size()), c.crc);
}

// Each direction has its own key: we MAC what we send with the client-to-server key
// and check what arrives with the server-to-client one.
TEST(Macs, DirectionsAreKeyedApart)
{
    KeyStateScope scope;
    const struct {
        const SshMacEntry* mac;
        const EVP_MD* md;
        // How many of the 20 key bytes the method uses; OpenSSL must be given the same number to
        // agree.
        int keylen;
    } cases[] = {{&ssh_sha1, EVP_sha1(), 20}, {&ssh_sha1_buggy, EVP_sha1(), 16}, {&ssh_md5, EVP_md5(), 16}};
    std::vector<unsigned char> cskey(20, 0x11), sckey(20, 0x22);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac->name);
        c.mac->setcskey(cskey.data());
        c.mac->setsckey(sckey.data());
        // The first four bytes are sequence number 7 in big-endian form, for OpenSSL's benefit.
        // The packet buffer holds only "data" and room for the MAC.
        std::vector<unsigned char> seqdata = {0, 0, 0, 7, 'd', 'a', 't', 'a'}, pkt(4 + c.mac->length);
        std::copy(seqdata.begin() + 4, seqdata.end(), pkt.begin());
        unsigned char ref[20];
        unsigned int reflen = 0;
        HMAC(c.md, cskey.data(), c.keylen, seqdata.data(), seqdata.size(), ref, &reflen);
        c.mac->generate(pkt.data(), 4, 7);
        EXPECT_EQ(tohex(pkt.data() + 4, c.mac->length), tohex(ref, reflen));
        EXPECT_EQ(c.mac->verify(pkt.data(), 4, 7), 0); // our own key does not check the server's packets

        HMAC(c.md, sckey.data(), c.keylen, seqdata.data(), seqdata.size(), ref, &reflen);
        // Putting OpenSSL's MAC under the server key over our own one imitates a packet from the
        // server.
        std::copy(ref, ref + reflen, pkt.begin() + 4);
        EXPECT_EQ(c.mac->verify(pkt.data(), 4, 7), 1);
    }
}
