// The SSH-1 packet layer: the framing, padding and CRC of what we send
// (zlib's CRC-32 as the reference), the reader's checks on what a server
// sends (length bounds, CRC, the string of the data and text messages),
// the messages it drops, and packets through each cipher and compression.
#include "engine_fixture.h"
#include "support/hex.h"

#include "ssh/crc32.h"
#include "ssh/ssh1packet.h"
#include "ssh/sshciphers.h"
#include "ssh/sshzlib.h"

#include <zlib.h>

namespace {

using enginetest::EngineTest;

// Exercises the SSH-1 packet layer in both directions. SetUp installs the SSH-1 reader with record
// as its handler, so bytes passed to feed come out in got as pairs of type and payload, while what
// send_packet writes collects in sent. Expected packets are built by hand with a CRC taken from
// zlib, which keeps the reference apart from the code under test. Tests that loop over cases call
// TearDown and SetUp themselves, because an aborted session cannot serve the next case. The
// session is selected with getcontext before sshdp is touched.
struct Ssh1Packets : EngineTest {
    static inline std::vector<std::pair<int, std::string>> got;

    static void record(const uint8_t*, int32_t, int32_t ispkt)
    {
        if (!ispkt)
            return;
        // The stored string starts after the type byte and is cut to pktin.length, so tests
        // compare it with the bare payload.
        ByteReader r = ssh1_pkt_reader();
        got.emplace_back(
            sshdp->pktin.type,
            std::string(reinterpret_cast<const char*>(br_span(r, br_left(r))), size_t(sshdp->pktin.length)));
    }
    void SetUp() override
    {
        EngineTest::SetUp();
        // got is static and outlives each fixture object, so packets of an earlier test would
        // still be in it.
        got.clear();
        getcontext(s);
        sshdp->version = 1;
        sshdp->reader = s_rdpkt_ssh1;
        sshdp->handler = record;
    }
    // The SSH-1 CRC: no inversion at either end, where zlib's inverts at both.
    static uint32_t refcrc(const std::string& bytes)
    {
        // zlib inverts the start value it is given, so passing all ones starts the register at
        // zero; the final XOR takes back the inversion at the end.
        return uint32_t(::crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))) ^
            0xFFFFFFFFu;
    }
    // A clear packet: the length field given or computed, the CRC right or spoiled.
    static std::string packet(int type, const std::string& payload, int64_t lenfield = -1, bool badcrc = false)
    {
        // The length field counts the type byte, the payload and the 4 CRC bytes, but not the
        // padding. The padding is 1 to 8 bytes: a 9-byte payload gives length 14 and 2 bytes of
        // padding, 16 in all after the length field.
        uint32_t len = uint32_t(payload.size() + 5);
        uint32_t pad = 8 - len % 8;
        std::string rest(pad, '\0');
        rest += char(type);
        rest += payload;
        // Flipping a single bit of the CRC leaves the framing intact, so only the CRC check can
        // refuse the packet.
        uint32_t c = refcrc(rest) ^ (badcrc ? 0x100u : 0u);
        bw_u32(rest, c);
        std::string pkt;
        bw_u32(pkt, lenfield >= 0 ? uint32_t(lenfield) : len);
        return pkt + rest;
    }
};

TEST_F(Ssh1Packets, OutgoingFramingPaddingAndCrc)
{
    struct Case {
        int type;
        std::string payload;
        uint32_t lengthfield;
        uint32_t padding;
    } cases[] = {
        {SSH1_CMSG_EXEC_SHELL, "", 5, 3}, // an empty payload: 3 bytes of padding
        {SSH1_CMSG_USER, "abc", 8, 8},    // length a multiple of 8: 8 bytes, never 0
        {SSH1_CMSG_STDIN_DATA, "abcd", 9, 7},
        {SSH1_CMSG_STDIN_DATA, std::string(1000, 'x'), 1005, 3},
    };
    getcontext(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.size());
        sent.clear();
        send_packet(c.type, PKT_DATA, c.payload.data(), int(c.payload.size()), PKT_END);
        ByteReader r = br_make(sent);
        EXPECT_EQ(br_u32(r), c.lengthfield);
        ASSERT_EQ(sent.size(), 4 + c.lengthfield + c.padding);
        EXPECT_EQ((sent.size() - 4) % 8, 0u);
        EXPECT_EQ(sent.substr(4, c.padding), std::string(c.padding, '\0')) << "no cipher: zero padding";
        EXPECT_EQ(uint8_t(sent[4 + c.padding]), c.type);
        EXPECT_EQ(sent.substr(5 + c.padding, c.payload.size()), c.payload);
        // The CRC covers padding, type and payload, so the 4 length bytes in front and the 4 CRC
        // bytes at the end are left out.
        std::string covered = sent.substr(4, sent.size() - 8);
        EXPECT_EQ(be_get32(reinterpret_cast<const uint8_t*>(sent.data()) + sent.size() - 4), refcrc(covered));
        // The two-argument crc32 is the engine's own, held here against zlib's.
        EXPECT_EQ(crc32(covered.data(), covered.size()), refcrc(covered));
    }
}

TEST_F(Ssh1Packets, FieldKinds)
{
    getcontext(s);
    const uint8_t value[] = {0x01, 0x80};
    Bignum b = bignum_from_bytes(value, 2);
    send_packet(SSH1_CMSG_REQUEST_PTY, PKT_STR, "vt100", PKT_INT, 0x01020304u, PKT_CHAR, 0x7F, PKT_BIGNUM,
                ConstBignum(b), PKT_DATA, "zz", 2, PKT_END);
    freebn(b);
    // After length (4) and padding: type, then the fields.
    uint32_t len = be_get32(reinterpret_cast<const uint8_t*>(sent.data()));
    // The fields make the length 25, so 7 bytes of padding come first; taking len - 4 bytes drops
    // the CRC. In the expected text PKT_STR has a 32-bit length before it, PKT_DATA goes in bare,
    // and the bignum 0x0180 is led by its bit count, 9.
    std::string body = sent.substr(4 + (8 - len % 8), len - 4);
    EXPECT_EQ(tohex(reinterpret_cast<const unsigned char*>(body.data()), body.size()),
              "0a000000057674313030010203047f000901807a7a");
}

TEST_F(Ssh1Packets, RandomPaddingOnlyWithACipher)
{
    getcontext(s);
    uint8_t key[32];
    for (int i = 0; i < 32; i++)
        key[i] = uint8_t(i * 7 + 1);
    ssh_3des.sesskey(key);
    sshdp->cipher1 = &ssh_3des;
    send_packet(SSH1_CMSG_EXEC_SHELL, PKT_END);
    send_packet(SSH1_CMSG_EXEC_SHELL, PKT_END);
    // Each packet is 12 bytes: the length field in clear, then one cipher block of 3 padding
    // bytes, the type and the CRC. That puts the blocks at offsets 4 and 16.
    ASSERT_EQ(sent.size(), 24u);
    // The server's view: its own schedule of the same key, deciphering in order.
    SshKeyState server{};
    SshKeyState* was = sshkeys;
    // The cipher routines work on whatever sshkeys points to. The swap keeps the client's key
    // state out of the deciphering, and the old pointer must go back because server is a local.
    sshkeys = &server;
    ssh_3des.sesskey(key);
    std::string clear[2] = {sent.substr(4, 8), sent.substr(16, 8)};
    for (std::string& c : clear)
        ssh_3des.decipher(reinterpret_cast<unsigned char*>(c.data()), c.size());
    sshkeys = was;
    for (const std::string& c : clear) {
        EXPECT_EQ(uint8_t(c[3]), SSH1_CMSG_EXEC_SHELL);
        EXPECT_EQ(be_get32(reinterpret_cast<const uint8_t*>(c.data()) + 4), refcrc(c.substr(0, 4)));
    }
    // Two honest random paddings of 3 bytes agree by chance once in 2^24 runs.
    EXPECT_NE(clear[0].substr(0, 3), clear[1].substr(0, 3)) << "random padding";
    EXPECT_FALSE(clear[0].substr(0, 3) == std::string(3, '\0') && clear[1].substr(0, 3) == std::string(3, '\0'));
}

TEST_F(Ssh1Packets, ReaderRefusesWhatAServerMustNotSend)
{
    // Lengths from 5 (type and CRC alone) to 262144 are accepted. The largest case is a 4-byte
    // string length, 262135 letters and the 5 bytes of type and CRC. The oversized lengths are
    // refused on their 4 bytes alone, before any body arrives. In a data or text message the
    // string must fill the payload exactly, neither 6 nor 4 for the five letters of hello.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason; // null: accepted
    } cases[] = {
        {"length 4", packet(14, "", 4), "Received packet with bogus length 4"},
        {"length 0", packet(14, "", 0), "Received packet with bogus length 0"},
        {"length 262145", std::string("\x00\x04\x00\x01", 4), "Received packet with bogus length 262145"},
        {"length 2^31 - 1", std::string("\x7f\xff\xff\xff", 4), "Received packet with bogus length 2147483647"},
        {"bad CRC", packet(17, str("hello")), "Incorrect CRC received on packet"},
        {"stdout string too long", packet(17, std::string("\0\0\0\x06hello", 9)),
         "Received data packet with bogus string length"},
        {"stdout string too short", packet(17, std::string("\0\0\0\x04hello", 9)),
         "Received data packet with bogus string length"},
        {"stderr without a string", packet(18, "ab"), "Received data packet with bogus string length"},
        {"debug string wrong", packet(36, std::string("\0\0\0\x09hi", 6)),
         "Received data packet with bogus string length"},
        {"TIS challenge wrong", packet(40, std::string("\xff\xff\xff\xff", 4)),
         "Received data packet with bogus string length"},
        {"CryptoCard challenge wrong", packet(71, ""), "Received data packet with bogus string length"},
        {"length 5", packet(14, ""), nullptr},
        {"length 262144", packet(17, str(std::string(262144 - 9, 'x'))), nullptr},
    };
    // Index 4 is the bad CRC entry, so the table's order matters: a case inserted above it would
    // shift the spoiled packet onto another entry.
    cases[4].bytes = packet(17, str("hello"), -1, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        feed(c.bytes);
        if (c.reason) {
            EXPECT_TRUE(aborted());
            EXPECT_TRUE(logged(std::string("Session aborted: ") + c.reason)) << (logs.empty() ? "" : logs.back());
            EXPECT_TRUE(got.empty()) << "nothing of a refused packet is handed on";
        } else {
            EXPECT_FALSE(aborted()) << (logs.empty() ? "" : logs.back());
            EXPECT_EQ(got.size(), 1u);
        }
    }
}

TEST_F(Ssh1Packets, DebugIsLoggedAsItStandsAndIgnoreIsDropped)
{
    std::string longtext(100, 'L');
    feed(packet(36, str("50% of %s and %n")) + packet(32, str("padding")) + packet(36, str(longtext)) +
         packet(17, str("after")));
    ASSERT_FALSE(aborted());
    // The percent signs must reach the log unchanged, which fails if the server's text is ever
    // used as a format string.
    EXPECT_TRUE(logged("Remote: 50% of %s and %n"));
    // Of the 100 letters exactly 70 are logged; the check for 71 pins the cut.
    EXPECT_TRUE(logged("Remote: " + std::string(70, 'L')));
    EXPECT_FALSE(logged(std::string(71, 'L')));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 17);
    EXPECT_EQ(got[0].second, str("after"));
}

TEST_F(Ssh1Packets, PacketsSplitAnywhereAreReassembled)
{
    std::string two = packet(17, str("one")) + packet(15, "");
    // The two packets take 20 and 12 bytes, so the cuts run from 1 to 31 and fall inside length
    // fields, padding, bodies and on the boundary. One session serves them all, so leftover reader
    // state would upset the next round.
    for (size_t cut = 1; cut < two.size(); cut++) {
        SCOPED_TRACE(cut);
        got.clear();
        feed(two.substr(0, cut));
        feed(two.substr(cut));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].second, str("one"));
        EXPECT_EQ(got[1].first, 15);
        EXPECT_EQ(got[1].second, "");
    }
    // A byte at a time, the length field too.
    got.clear();
    for (char c : two)
        feed(std::string(1, c));
    EXPECT_EQ(got.size(), 2u);
}

// What we send, read back by our own reader, through every cipher with and
// without compression (the server's side of each is checked against
// pycryptodome in the scripted-server tests).
TEST_F(Ssh1Packets, CiphersAndCompressionBothWays)
{
    struct Case {
        const SshCipherEntry* cipher;
        bool compress;
    } cases[] = {{&ssh_3des, false}, {&ssh_blowfish_ssh1, false}, {&ssh_des, false},
                 {&ssh_3des, true},  {&ssh_blowfish_ssh1, true},  {nullptr, true}};
    uint8_t key[32];
    for (int i = 0; i < 32; i++)
        key[i] = uint8_t(0xA5 ^ (i * 13));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher ? c.cipher->name : "none") + (c.compress ? " zlib" : ""));
        TearDown();
        SetUp();
        getcontext(s);
        if (c.cipher) {
            c.cipher->sesskey(key);
            sshdp->cipher1 = c.cipher;
        }
        if (c.compress) {
            // Sender and reader are the same session here, so both the compressing and the
            // decompressing side need setting up.
            ASSERT_EQ(zlib_compress_init(), 0);
            ASSERT_EQ(zlib_decompress_init(), 0);
            sshdp->ssh1_compressing = 1;
        }
        // With its string length, type and CRC the 511-letter payload has length 520, a multiple
        // of 8, and so takes the full 8 bytes of padding when uncompressed.
        std::vector<std::string> payloads = {"", "x", std::string(511, 'y'), std::string(3000, 'z'), "end"};
        for (const std::string& p : payloads)
            send_packet(SSH1_SMSG_STDOUT_DATA, PKT_STR, p.c_str(), PKT_END);
        std::string wire = sent;
        if (c.compress) {
            EXPECT_LT(wire.size(), 3000u) << "the repeated text compresses";
        }
        feed(wire);
        ASSERT_FALSE(aborted()) << (logs.empty() ? "" : logs.back());
        ASSERT_EQ(got.size(), payloads.size());
        for (size_t i = 0; i < payloads.size(); i++) {
            EXPECT_EQ(got[i].first, SSH1_SMSG_STDOUT_DATA);
            EXPECT_EQ(got[i].second, str(payloads[i]));
        }
        // One corrupted byte after the length field: the CRC (or the stream) refuses it.
        sent.clear();
        send_packet(SSH1_SMSG_STDOUT_DATA, PKT_STR, "spoilt", PKT_END);
        std::string bad = sent;
        // Uncompressed, this packet is 20 bytes, and index 11 is the last byte of the first cipher
        // block, clear of the length field.
        bad[bad.size() - 9] ^= 0x20;
        got.clear();
        feed(bad);
        EXPECT_TRUE(aborted());
        EXPECT_TRUE(got.empty());
    }
}

TEST_F(Ssh1Packets, ClosedSessionSendsNothing)
{
    getcontext(s);
    // Everything else is set up for sending, so the closed state alone has to stop the packet.
    sshdp->state = kSshClosed;
    send_packet(SSH1_CMSG_STDIN_DATA, PKT_INT, 1u, PKT_DATA, "k", 1, PKT_END);
    EXPECT_TRUE(sent.empty());
}

} // namespace
