// The SSH-1 session key against a recorded run of the scripted server
// (tests/fixtures/ssh/ssh1-run.txt: its keys with their private exponents,
// the cookie, the session identifier it computed, and the session key it
// took from our client): the identifier we compute from the same public-key
// message, and the double encipherment, undone with the server's private keys.
#include "engine_fixture.h"
#include "bntest.h"
#include "support/hex.h"
#include "support/peers.h"

#include "dialogs/dialogs.h"
#include "ssh/crc32.h"
#include "ssh/sshciphers.h"
#include "ssh/ssh1packet.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

using enginetest::EngineTest;

std::map<std::string, std::string> recorded()
{
    std::map<std::string, std::string> v;
    std::ifstream f(testpeers::sourcedir() + "/tests/fixtures/ssh/ssh1-run.txt");
    std::string name, value;
    while (f >> name >> value)
        v[name] = value;
    return v;
}

std::string mp(ConstBignum b)
{
    std::string out(size_t(ssh1_bignum_length(b)), '\0');
    ssh1_write_bignum(reinterpret_cast<uint8_t*>(out.data()), b);
    return out;
}

// Undoes one PKCS#1 type-2 encipherment: the data after the padding, or "" when the block is malformed.
std::string unpad(ConstBignum c, ConstBignum d, ConstBignum n)
{
    BnPtr m(modpow(c, d, n));
    int len = (ssh1_bignum_bitcount(n) + 7) / 8;
    std::string block(size_t(len), '\0');
    bignum_to_bytes(m.get(), reinterpret_cast<uint8_t*>(block.data()), len);
    if (block[0] != 0 || block[1] != 2)
        return "";
    size_t zero = block.find('\0', 2);
    if (zero == std::string::npos || zero < 10)
        return "";
    return block.substr(zero + 1);
}

int32_t accepthostkey(int16_t, const char*)
{
    return 1;
}
int32_t refusehostkey(int16_t, const char*)
{
    return 0;
}

struct Ssh1SessionKey : EngineTest {
    std::map<std::string, std::string> run = recorded();

    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_FALSE(run.empty()) << "the recorded run is missing";
        getcontext(s);
        sshdp->version = 1;
        sshdp->reader = s_rdpkt_ssh1;
        sshdp->handler = ssh_protocol_ssh1;
        queryhostkey_script = accepthostkey;
    }
    void TearDown() override
    {
        queryhostkey_script = nullptr;
        EngineTest::TearDown();
    }
    BnPtr num(const char* name) { return bnhex(run[name]); }
    // The public-key message of the recorded run, in the clear.
    std::string publickeys()
    {
        std::string payload = tobytes(run["cookie"]);
        for (const char* k : {"serv", "host"}) {
            BnPtr n = num((std::string(k) + "n").c_str()), e = num((std::string(k) + "e").c_str());
            bw_u32(payload, uint32_t(ssh1_bignum_bitcount(n.get())));
            payload += mp(e.get()) + mp(n.get());
        }
        bw_u32(payload, 2);       // protocol flags
        bw_u32(payload, 1u << 3); // triple DES
        bw_u32(payload, 1u << 3); // password
        uint32_t len = uint32_t(payload.size() + 5);
        std::string rest(8 - len % 8, '\0');
        rest += char(SSH1_SMSG_PUBLIC_KEY);
        rest += payload;
        bw_u32(rest, crc32(rest.data(), rest.size()));
        std::string pkt;
        bw_u32(pkt, len);
        return pkt + rest;
    }
    static std::string tobytes(const std::string& hex)
    {
        std::vector<uint8_t> v = bytesfromhex(hex);
        return std::string(v.begin(), v.end());
    }
};

TEST_F(Ssh1SessionKey, TheRecordedRunAgreesWithItself)
{
    // The blob our client sent in the recorded run, undone with the server's keys, is the key it took.
    BnPtr blob = num("blob");
    std::string inner = unpad(blob.get(), num("hostd").get(), num("hostn").get());
    ASSERT_EQ(inner.size(), 96u);
    BnPtr innernum(bignum_from_bytes(reinterpret_cast<const uint8_t*>(inner.data()), int(inner.size())));
    std::string key = unpad(innernum.get(), num("servd").get(), num("servn").get());
    ASSERT_EQ(key.size(), 32u);
    std::string sid = tobytes(run["sessionid"]);
    for (int i = 0; i < 16; i++)
        key[size_t(i)] ^= sid[size_t(i)];
    EXPECT_EQ(tohex(reinterpret_cast<const unsigned char*>(key.data()), key.size()), run["sesskey"]);
}

TEST_F(Ssh1SessionKey, IdentifierAndDoubleEncipherment)
{
    feed(publickeys());
    ASSERT_FALSE(aborted()) << (logs.empty() ? "" : logs.back());
    EXPECT_EQ(tohex(sshdp->ssh1_sessionid, 16), run["sessionid"]);
    EXPECT_TRUE(logged("Received public keys"));
    EXPECT_TRUE(logged("Encrypted session key"));
    EXPECT_TRUE(logged("Using 3DES encryption"));

    // SESSION_KEY in the clear: cipher, cookie, the enciphered key, flags.
    ByteReader r = br_make(sent);
    uint32_t len = br_u32(r);
    br_skip(r, 8 - len % 8);
    ASSERT_EQ(br_u8(r), SSH1_CMSG_SESSION_KEY);
    EXPECT_EQ(br_u8(r), 3);
    EXPECT_EQ(tohex(br_span(r, 8), 8), run["cookie"]);
    uint16_t bits = br_u16(r);
    EXPECT_EQ(bits, 1024) << "the bit count of the outer key's whole byte length";
    const uint8_t* c = br_span(r, 128);
    ASSERT_TRUE(c);
    EXPECT_EQ(br_u32(r), 0u);

    // The outer layer is the longer key (the host's 1024 bits), the inner the server key's 768.
    BnPtr outer(bignum_from_bytes(c, 128));
    std::string inner = unpad(outer.get(), num("hostd").get(), num("hostn").get());
    ASSERT_EQ(inner.size(), 96u);
    BnPtr innernum(bignum_from_bytes(reinterpret_cast<const uint8_t*>(inner.data()), 96));
    std::string key = unpad(innernum.get(), num("servd").get(), num("servn").get());
    ASSERT_EQ(key.size(), 32u);
    for (int i = 0; i < 16; i++)
        key[size_t(i)] ^= char(sshdp->ssh1_sessionid[i]);
    EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(sshdp->ssh1_sesskey), 32));
    EXPECT_EQ(sshdp->cipher1, &ssh_3des);
}

TEST_F(Ssh1SessionKey, ARefusedHostKeySendsNoSecret)
{
    queryhostkey_script = refusehostkey;
    feed(publickeys());
    // Only the goodbye went out.
    ByteReader r = br_make(sent);
    uint32_t len = br_u32(r);
    br_skip(r, 8 - len % 8);
    EXPECT_EQ(br_u8(r), SSH1_MSG_DISCONNECT);
    EXPECT_EQ(sent.size(), 4 + len + (8 - len % 8));
    EXPECT_EQ(sshdp->cipher1, nullptr);
}

TEST_F(Ssh1SessionKey, BlowfishAskedForButNotOfferedFallsBack)
{
    s->settings.ssh1cipher = 1;
    feed(publickeys());
    EXPECT_TRUE(logged("Selected sshdp->cipher not supported, falling back to 3DES"));
    EXPECT_TRUE(logged("Using 3DES encryption"));
    EXPECT_EQ(uint8_t(sent[4 + 8 - (be_get32(reinterpret_cast<const uint8_t*>(sent.data())) % 8) + 1]), 3);
}

} // namespace
