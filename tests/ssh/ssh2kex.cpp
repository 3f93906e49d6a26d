// The SSH-2 key exchange: known answers from an exchange recorded with
// Debian's sshd (tests/fixtures/ssh/kex-sshd.txt) for the exchange hash, the
// shared secret and the session keys, and the negotiation of algorithms
// from the server's KEXINIT.
#include "engine_fixture.h"
#include "support/hex.h"

#include "net/socket.h"
#include "ssh/ssh2kex.h"
#include "ssh/sshciphers.h"
#include "ssh/sshdh.h"
#include "ssh/sshdss.h"
#include "ssh/sshmac.h"
#include "ssh/sshzlib.h"
#include "support/peers.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

using enginetest::EngineTest;

// Checks the SSH-2 key exchange in two ways. The RecordedExchange tests take the numbers of a real
// exchange from the fixture read here, one name and value to a line, recompute the secret and the
// hash, and then use keys derived from them to open the server's first encrypted packet. The
// Negotiation tests need no fixture: start sets the preferences, feed delivers a made-up KEXINIT,
// and the outcome is read from the chosen algorithms, the log, the alerts and our own KEXINIT in
// sent. start has to come before feed, since our lists follow the settings.
std::map<std::string, std::string> recorded()
{
    std::ifstream f(testpeers::sourcedir() + "/tests/fixtures/ssh/kex-sshd.txt");
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find(' ');
        // The line splits at its first space only, so a value may contain spaces itself.
        fields[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return fields;
}

Bignum number(const std::string& hexmpint)
{
    // The bignum is allocated here and belongs to the caller, who must release it with freebn.
    auto b = unhex(hexmpint);
    return bignum_from_bytes(b.data(), int(b.size()));
}

struct RecordedExchange : EngineTest {
    // Members are initialised in the order they are declared, so r must stay first: the byte
    // strings and numbers below are read out of it.
    std::map<std::string, std::string> r = recorded();
    std::vector<unsigned char> ks = unhex(r["K_S"]), sig = unhex(r["sig"]), h = unhex(r["H"]);
    Bignum x = number(r["x"]), e = number(r["e"]), f = number(r["f"]), k = number(r["K"]);

    void TearDown() override
    {
        for (Bignum b : {x, e, f, k})
            freebn(b);
        EngineTest::TearDown();
    }
};

TEST_F(RecordedExchange, SharedSecretAndExchangeHash)
{
    ASSERT_EQ(r.size(), 13u) << "the fixture holds every field";
    ASSERT_EQ(h.size(), 20u);
    // e and K follow from our secret x; sshd's f is in range.
    Bignum e2 = modpow(dh_generator(), x, dh_prime());
    // Our public value is e = g^x mod p, so the recorded secret must reproduce the recorded e
    // before the shared secret is worth comparing.
    EXPECT_EQ(bignum_cmp(e2, e), 0);
    Bignum k2 = dh_find_K(x, f);
    ASSERT_TRUE(k2);
    EXPECT_EQ(bignum_cmp(k2, k), 0);
    freebn(e2);
    freebn(k2);

    SHA_State start;
    SHA_Init(&start);
    // The protocol fixes the order of the hash: both version strings, both KEXINIT payloads, then
    // host key, e, f and K, which ssh2_exchangehash adds. Client comes before server in each pair;
    // a swap would change H. The versions are stored as text, the KEXINITs as hex.
    for (const char* field : {"V_C", "V_S"})
        ssh2_hashstring(&start, r[field].data(), r[field].size());
    for (const char* field : {"I_C", "I_S"}) {
        auto b = unhex(r[field]);
        ssh2_hashstring(&start, b.data(), b.size());
    }
    uint8_t out[20];
    ssh2_exchangehash(&start, ks.data(), ks.size(), e, f, k, out);
    EXPECT_EQ(tohex(out, 20), r["H"]);

    // sshd signed that H with its host key: the hash is the server's own.
    getcontext(s);
    void* key = ssh_dss.newkey(ks.data(), int(ks.size()));
    ASSERT_TRUE(key);
    EXPECT_EQ(ssh_dss.verifysig(key, sig.data(), int(sig.size()), out, 20), 1);
    // One flipped bit must make the signature fail, which shows that the acceptance above depends
    // on the hash.
    out[0] ^= 1;
    EXPECT_EQ(ssh_dss.verifysig(key, sig.data(), int(sig.size()), out, 20), 0);
    ssh_dss.freekey(key);
}

TEST_F(RecordedExchange, SessionKeysOpenTheServersFirstPacket)
{
    // The first exchange: the session identifier is H.  D, B and F key sshd's direction.
    uint8_t kd[40], kb[40], kf[40];
    // Each call fills 40 bytes, two SHA-1 outputs. Triple DES takes a 24-byte key, so its last 4
    // bytes come from the second output.
    ssh2_mkkey(k, h.data(), h.data(), 'D', kd);
    ssh2_mkkey(k, h.data(), h.data(), 'B', kb);
    ssh2_mkkey(k, h.data(), h.data(), 'F', kf);
    packetmode();
    getcontext(s);
    ssh_3des_ssh2.sckey(kd);
    ssh_3des_ssh2.sciv(kb);
    ssh_sha1.setsckey(kf);
    sshdp->sccipher = &ssh_3des_ssh2;
    sshdp->scmac = &ssh_sha1;
    // The SSH-2 MAC also covers the packet's sequence number, which is not sent. Without the
    // recorded count the MAC would not match, however right the keys.
    sshdp->rd2.incoming_sequence = uint32_t(std::stoul(r["seq"]));
    auto packet = unhex(r["packet"]);
    feed(std::string(packet.begin(), packet.end()));
    ASSERT_EQ(handled.size(), 1u) << (logs.empty() ? "" : logs.back());
    EXPECT_EQ(handled[0].first, SSH2_MSG_SERVICE_ACCEPT);
    EXPECT_EQ(handled[0].second, std::string("\x06") + str("ssh-userauth"));

    // The second half of a key continues the first: SHA-1(K || H || first 20 bytes).
    uint8_t again[40];
    // The letter enters only the first hash and reaches the second half through those 20 bytes, so
    // the recomputation below does not need it.
    ssh2_mkkey(k, h.data(), h.data(), 'C', again);
    SHA_State sha;
    SHA_Init(&sha);
    ssh2_hashmp(&sha, k);
    SHA_Bytes(&sha, h.data(), 20);
    SHA_Bytes(&sha, again, 20);
    uint8_t second[20];
    SHA_Final(&sha, second);
    EXPECT_EQ(tohex(again + 20, 20), tohex(second, 20));
}

// The server's KEXINIT, fed to the transport with every list given.
struct Negotiation : EngineTest {
    // The defaults ask for triple DES first and no compression.
    void start(uint32_t ciphersetting = 0, uint16_t compression = 0)
    {
        getcontext(s);
        s->settings.ssh1cipher = ciphersetting;
        s->settings.sshcompression = compression;
        sshdp->version = 2;
        sshdp->reader = s_rdpkt_ssh2;
        sshdp->handler = ssh_protocol_ssh2;
    }
    static std::string kexinit(const std::vector<std::string>& lists)
    {
        // Message number 20 and a 16-byte cookie come before the name-lists.
        std::string p = "\x14" + std::string(16, 'c');
        for (const auto& l : lists)
            p += str(l);
        // The five zero bytes are the flag for a guessed key exchange packet, off, and the
        // reserved 32-bit word.
        p += std::string("\0\0\0\0\0", 5);
        return plainpacket(p);
    }
    static std::vector<std::string> lists(const std::string& cipher, const std::string& mac = "hmac-sha1",
                                          const std::string& comp = "none")
    {
        // Ten lists in protocol order: key exchange, host key, then cipher, MAC, compression and
        // language, each once per direction. Both directions get the same value, and the languages
        // stay empty.
        return {"diffie-hellman-group1-sha1", "ssh-dss", cipher, cipher, mac, mac, comp, comp, "", ""};
    }
    // Name-lists of the KEXINIT we sent, in order.
    static std::vector<std::string> ours()
    {
        // Our KEXINIT must be the first thing in sent. The reads step over the packet length, the
        // padding length, the message number and the cookie to reach the lists.
        ByteReader r = br_make(sent);
        br_u32(r);
        br_u8(r);
        br_u8(r);
        br_skip(r, 16);
        std::vector<std::string> out;
        for (int i = 0; i < 10; i++)
            out.push_back(br_string32(r));
        return out;
    }
};

TEST_F(Negotiation, OurListsPutThePreferredEntryFirstAndNameEachOnce)
{
    // Setting 1 moves Blowfish to the front. Setting 2 means single DES, which falls back to the
    // triple DES order and logs that it did. Compression only changes which of the two names
    // leads.
    struct Case {
        uint32_t setting;
        uint16_t compression;
        const char* ciphers;
        const char* comps;
    } cases[] = {{0, 0, "3des-cbc,blowfish-cbc", "none,zlib"},
                 {1, 0, "blowfish-cbc,3des-cbc", "none,zlib"},
                 {2, 0, "3des-cbc,blowfish-cbc", "none,zlib"},
                 {1, 1, "blowfish-cbc,3des-cbc", "zlib,none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SCOPED_TRACE(c.compression);
        TearDown();
        SetUp();
        start(c.setting, c.compression);
        feed(kexinit(lists("3des-cbc")));
        auto l = ours();
        EXPECT_EQ(l[0], "diffie-hellman-group1-sha1");
        EXPECT_EQ(l[1], "ssh-dss");
        EXPECT_EQ(l[2], c.ciphers);
        EXPECT_EQ(l[3], c.ciphers);
        // A MAC-less channel is never offered.
        EXPECT_EQ(l[4], "hmac-sha1,hmac-md5");
        EXPECT_EQ(l[5], "hmac-sha1,hmac-md5");
        EXPECT_EQ(l[6], c.comps);
        EXPECT_EQ(l[7], c.comps);
        EXPECT_EQ(l[8], "");
        EXPECT_EQ(logged("Single DES not supported in SSH2; using 3DES"), c.setting == 2);
    }
}

TEST_F(Negotiation, OurOrderWinsOverTheServers)
{
    start(1);
    feed(kexinit(lists("aes128-ctr,3des-cbc,blowfish-cbc", "hmac-sha1-96,hmac-md5")));
    // The server names Blowfish last, yet it wins because it leads our list; the unknown
    // aes128-ctr is passed over.
    EXPECT_EQ(sshdp->cscipher_tobe, &ssh_blowfish_ssh2);
    EXPECT_EQ(sshdp->sccipher_tobe, &ssh_blowfish_ssh2);
    EXPECT_EQ(sshdp->csmac_tobe, &ssh_md5) << "hmac-sha1-96 is not hmac-sha1";
    EXPECT_FALSE(aborted());
    // Our KEXDH_INIT followed the KEXINIT.
    EXPECT_TRUE(logged("Sent Key"));
}

TEST_F(Negotiation, NothingInCommonEndsTheSessionOnce)
{
    // All of a case's reasons must be logged. Ciphers, MACs and compression fail once for each
    // direction, and a missing host key type is preceded by the key exchange complaint even though
    // the exchange itself is shared. A MAC of none is refused like an unknown one.
    struct Case {
        std::vector<std::string> lists;
        std::vector<const char*> reasons;
    } cases[] = {
        {{"ecdh-sha2-nistp256", "ssh-dss", "3des-cbc", "3des-cbc", "hmac-sha1", "hmac-sha1", "none", "none", "", ""},
         {"SSH2:  no supported key exchange method"}},
        {{"diffie-hellman-group1-sha1", "ssh-ed25519", "3des-cbc", "3des-cbc", "hmac-sha1", "hmac-sha1", "none", "none",
          "", ""},
         {"SSH2:  no supported key exchange method", "SSH2: no supported host key type"}},
        {lists("aes256-ctr"), {"SSH2: Quorvel supports no host ciphers", "SSH2: host supports no Quorvel ciphers"}},
        {lists("3des-cbc", "umac-64"), {"SSH2: host supports no Quorvel MACs", "SSH2: Quorvel supports no host MACs"}},
        {lists("3des-cbc", "none"), {"SSH2: host supports no Quorvel MACs", "SSH2: Quorvel supports no host MACs"}},
        {lists("3des-cbc", "hmac-sha1", "zlib@openssh.com"),
         {"SSH2: host supports no Quorvel compression", "SSH2: Quorvel supports no host compression"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reasons[0]);
        TearDown();
        SetUp();
        start();
        feed(kexinit(c.lists));
        EXPECT_TRUE(aborted());
        for (const char* reason : c.reasons)
            EXPECT_TRUE(logged(std::string("Session aborted: ") + reason)) << reason;
        // The first reason is the one the end report keeps.
        EXPECT_STREQ(s->net.endreason, c.reasons[0]);
        EXPECT_FALSE(logged("Sent Key"));
    }
}

std::vector<std::string> alerts;
// conn_alerted is a plain function pointer without a context argument, so the texts have to be
// kept in a variable outside the fixture.
void keepalert(const char* text)
{
    alerts.push_back(text);
}

TEST_F(Negotiation, NothingInCommonIsToldInAnAlertNamingBothSides)
{
    // A current OpenSSH server's defaults.
    const std::string kex = "sntrup761x25519-sha512@openssh.com,curve25519-sha256,curve25519-sha256@libssh.org,"
                            "ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
                            "diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
                            "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256,kex-strict-s-v00@openssh.com";
    const std::string hostkeys = "rsa-sha2-512,rsa-sha2-256,ecdsa-sha2-nistp256,ssh-ed25519";
    // This server shares no cipher with us either, so several checks could fail, yet only the key
    // exchange alert may appear.
    std::vector<std::string> openssh = lists("aes128-ctr");
    openssh[0] = kex;
    openssh[1] = hostkeys;
    struct Case {
        std::vector<std::string> lists;
        std::vector<std::string> words;
    } cases[] = {
        {openssh,
         {"The server offers no key exchange that Quorvel speaks.", "\rServer: sntrup761x25519",
          "...; host keys rsa-sha2-512", "\rQuorvel: diffie-hellman-group1-sha1 with ssh-dss"}},
        {lists("aes256-ctr"),
         {"The server offers no cipher that Quorvel speaks.", "\rServer: aes256-ctr\r", "\rQuorvel: 3des-cbc"}},
        {lists("3des-cbc", "umac-64"), {"no MAC", "Server: umac-64\r", "Quorvel: hmac-sha1"}},
    };
    // The hook is global and outlives the fixture, so the old one is put back once the cases are
    // done.
    void (*saved)(const char*) = conn_alerted;
    conn_alerted = keepalert;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        TearDown();
        SetUp();
        // Cleared after SetUp, so that only what this case's KEXINIT causes is counted.
        alerts.clear();
        start();
        feed(kexinit(c.lists));
        EXPECT_TRUE(aborted());
        ASSERT_EQ(alerts.size(), 1u) << "one alert, before the session ends";
        // The server's key exchange list alone is longer than 200 characters, so it has to be cut,
        // which the words above expect to see as an ellipsis before the host keys.
        EXPECT_LE(alerts[0].size(), 200u) << "five lines of the alert hold it: " << alerts[0];
        for (const std::string& w : c.words)
            EXPECT_NE(alerts[0].find(w), std::string::npos) << w << " in " << alerts[0];
    }
    conn_alerted = saved;
}

TEST_F(Negotiation, ZlibIsOfferedFirstWhenCompressionIsOn)
{
    start(0, 1);
    // The server lists none first, so choosing zlib shows that the setting's order decides.
    feed(kexinit(lists("3des-cbc", "hmac-sha1", "none,zlib")));
    EXPECT_EQ(sshdp->cscomp_tobe, &ssh_zlib);
    EXPECT_EQ(sshdp->sccomp_tobe, &ssh_zlib);
}

TEST_F(Negotiation, AKexinitWithNothingReadableEndsTheSession)
{
    start();
    // The payload ends 10 bytes into the 16-byte cookie, before the first name-list.
    feed(plainpacket("\x14" + std::string(10, 'c')));
    EXPECT_TRUE(aborted());
    EXPECT_TRUE(logged("SSH2 host buffer length"));
    TearDown();
    SetUp();
    start();
    // A well-formed packet of another type, arriving where the KEXINIT is due, must be reported as
    // out of place.
    feed(plainpacket(std::string("\x06") + str("ssh-userauth")));
    EXPECT_TRUE(logged("expected key exchange packet from server"));
}

} // namespace
