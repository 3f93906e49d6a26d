// The SSH-2 packet layer: framing and padding of what we send, the mpint
// form, the reader's checks on what a server sends (lengths, padding, MACs,
// strings), the messages it drops, and both directions under 3DES and
// HMAC-SHA1 with OpenSSL as the reference.
#include "engine_fixture.h"
#include "opensslref.h"
#include "support/hex.h"

#include "ssh/sshciphers.h"
#include "ssh/sshmac.h"

namespace {

using enginetest::EngineTest;
using Packets = EngineTest;

// A packet is four length bytes, a padding count, the payload and the padding; the total must be a
// multiple of 8 with at least 4 bytes of padding. Seven bytes after the type make 4 + 1 + 8 = 13.
// Three more would reach 16 but are too few, so 11 are added: 24 in all, and a length field of 20.
TEST_F(Packets, OutgoingPaddingKeepsWholeBlocks)
{
    struct Case {
        size_t payload; // bytes after the type byte
        uint32_t lengthfield;
        uint8_t padding;
    } cases[] = {
        {2, 12, 8},                    // a payload of 3 (with its type): length 8, padding 8
        {6, 12, 4},                    // a payload of 7: length 12, padding 4
        {7, 20, 11},                   // padding reaches 11
        {0, 12, 10}, {8191, 8204, 11}, // grows the outgoing buffer past its first 8192 bytes
    };
    getcontext(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        sent.clear();
        ssh2_pkt_init(SSH2_MSG_IGNORE);
        for (size_t i = 0; i < c.payload; i++)
            ssh2_pkt_addbyte(uint8_t(i));
        ssh2_pkt_send();
        ByteReader r = br_make(sent);
        uint32_t len = br_u32(r);
        uint8_t pad = br_u8(r);
        EXPECT_EQ(len, c.lengthfield);
        EXPECT_EQ(pad, c.padding);
        EXPECT_EQ(sent.size(), size_t(len) + 4);
        EXPECT_EQ(sent.size() % 8, 0u);
        EXPECT_EQ(uint8_t(sent[5]), SSH2_MSG_IGNORE);
    }
    // Every packet counted, with or without a MAC.
    EXPECT_EQ(sshdp->outgoing_sequence, 5u);
}

// Nothing closes a string, so its length must be right after each append: "user" makes it 4 and
// "name" raises it to 8. The boolean and the integer that follow must leave it at 8.
TEST_F(Packets, StringsRewriteTheirLengthAsTheyGrow)
{
    getcontext(s);
    ssh2_pkt_init(SSH2_MSG_USERAUTH_REQUEST);
    ssh2_pkt_addstring_start();
    ssh2_pkt_addstring_str("user");
    ssh2_pkt_addstring_data("name", 4);
    ssh2_pkt_addbool(true);
    ssh2_pkt_adduint32(0x01020304);
    // Read before any send, so no padding is in the buffer yet. The 5 bytes skipped are the room
    // kept for the length and the padding count.
    std::string payload(reinterpret_cast<const char*>(sshdp->pktout.data + 5), size_t(sshdp->pktout.length - 5));
    EXPECT_EQ(tohex(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()),
              "3200000008757365726e616d650101020304");
}

// An mpint is signed and as short as possible. Leading zero bytes go, so 00 00 12 becomes 12, but
// a value with its top bit set gains one zero byte, so 80 becomes 00 80, or it would read as
// negative. Zero has no bytes at all.
TEST_F(Packets, MpintForm)
{
    struct Case {
        std::vector<uint8_t> value; // big-endian
        const char* wire;
    } cases[] = {
        {{}, ""},
        {{0x00}, ""},
        {{0x7f}, "7f"},
        {{0x80}, "0080"},
        {{0x01, 0x00}, "0100"},
        {{0xff, 0x80}, "00ff80"},
        {{0x00, 0x00, 0x12}, "12"},
        {{0x80, 0, 0, 0, 0}, "008000000000"},
    };
    getcontext(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        Bignum b = bignum_from_bytes(c.value.data(), int(c.value.size()));
        int len = -1;
        uint8_t* p = ssh2_mpint_fmt(b, &len);
        ASSERT_TRUE(p);
        EXPECT_EQ(tohex(p, size_t(len)), c.wire);
        safefree(p);
        freebn(b);
    }
}

// The reader has to keep a half-read packet between calls. Steps of 1, 3 and 13 cut the stream at
// places unrelated to the 8-byte blocks, while the first step hands over both packets at once.
TEST_F(Packets, ReaderTakesPacketsWhateverTheChunking)
{
    packetmode();
    std::string a = plainpacket(std::string("\x05") + str("ssh-userauth"));
    std::string b = plainpacket(std::string("\x06") + str("ok"));
    std::string both = a + b;
    for (size_t step : {both.size(), size_t(1), size_t(3), size_t(8), size_t(13)}) {
        SCOPED_TRACE(step);
        handled.clear();
        for (size_t i = 0; i < both.size(); i += step)
            feed(both.substr(i, step));
        ASSERT_EQ(handled.size(), 2u);
        EXPECT_EQ(handled[0].first, 5);
        EXPECT_EQ(handled[0].second, std::string("\x05") + str("ssh-userauth"));
        EXPECT_EQ(handled[1].first, 6);
    }
    // The session is kept across the five steps, so the count is 5 times 2 packets.
    EXPECT_EQ(sshdp->rd2.incoming_sequence, 10u);
    EXPECT_FALSE(aborted());
}

// A length of 13 makes 17 bytes, no multiple of 8, and 11 bytes of padding in a length of 12 leave
// 12 - 11 - 1 = 0 for the type. 35004 is aligned, as 35008 is 8 times 4376, so the size limit has
// to refuse it. 2^32 - 4 wraps to 0 when 4 is added in 32 bits, so a check on that sum alone would
// miss it.
TEST_F(Packets, BadLengthsAndPaddingEndTheSession)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"length not a block multiple", plainpacket("\x14xxxx", 4, 13), "SSH2 host packet padding error"},
        {"padding under 4", plainpacket("\x14xxxxxxxxxxxxxxx", 3), "SSH2 host packet padding error"},
        {"no room for the type", plainpacket("", 11), "SSH2 host packet padding error"},
        {"length 4", plainpacket("", 4, 4), "SSH2 host packet padding error"},
        {"length 0", plainpacket("", 4, 0), "SSH2 host packet padding error"},
        {"over 35000 bytes", plainpacket("\x14", 10, 35004), "SSH2 host packet too long"},
        {"length 2^32 - 4", plainpacket("\x14", 10, 0xFFFFFFFCu), "SSH2 host packet too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An aborted session stays closed, so each case needs a new one, made by running the
        // fixture's own steps by hand.
        TearDown();
        SetUp();
        packetmode();
        feed(c.bytes + plainpacket("\x06"));
        EXPECT_TRUE(aborted());
        EXPECT_TRUE(logged(std::string("Session aborted: ") + c.reason)) << (logs.empty() ? "" : logs.back());
        EXPECT_TRUE(handled.empty()) << "nothing after the bad packet is read";
        EXPECT_NE(std::string(s->net.endreason).find(c.reason), std::string::npos) << "the end report says why";
    }
}

// A debug message holds a display flag, the text and a language tag. The reader deals with ignore
// and debug itself, so of six packets one is handed on.
TEST_F(Packets, IgnoreAndDebugNeverReachTheHandler)
{
    packetmode();
    feed(plainpacket(std::string("\x02") + str("junk")) +
         plainpacket(std::string("\x04\x01") + str("Shown\x1b[5m\x07 text") + str("")) +
         plainpacket(std::string("\x04\x00") + str("Not shown") + str("")) +
         plainpacket(std::string("\x04\x01") + str(std::string(300, 'y')) + str("")) +
         plainpacket(std::string("\x04\x01") + std::string("\x00\x00\x01\x05", 4) + "sho") + plainpacket("\x06"));
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, 6);
    EXPECT_TRUE(logged("Host DEBUG message: Shown[5m text"));
    EXPECT_FALSE(logged("Not shown"));
    // The text is cut to its length modulo 256, and never read past the packet.
    EXPECT_TRUE(logged("Host DEBUG message: " + std::string(44, 'y') + "\r\n"));
    // The claimed length 0x105 is 261, which the cut turns into 5, but three bytes are left in the
    // packet and the text ends with them.
    EXPECT_TRUE(logged("Host DEBUG message: sho\r\n"));
    EXPECT_FALSE(aborted());
}

// The frames are valid, so the packet reaches the handler and the error shows when the field is
// read. Two bytes can't hold a four-byte length, 0x80000001 is negative as a signed number, and 9
// is claimed where 8 bytes follow.
TEST_F(Packets, StringsThatRunPastThePacketEndTheSession)
{
    struct Case {
        std::string fields;
        const char* reason;
    } cases[] = {
        {std::string("\x00\x00", 2), "SSH2 host buffer length not specified"},
        {std::string("\x80\x00\x00\x01x", 5), "SSH2 host buffer length < 0"},
        {std::string("\x00\x00\x00\x09"
                     "eight...",
                     12),
         "SSH2 host buffer length incorrect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TearDown();
        SetUp();
        packetmode();
        feed(plainpacket("\x06" + c.fields));
        ASSERT_EQ(handled.size(), 1u);
        getcontext(s);
        ByteReader r = ssh2_pkt_reader();
        const uint8_t* p;
        uint32_t n;
        EXPECT_FALSE(ssh2_pkt_getstring(r, &p, &n));
        EXPECT_TRUE(logged(c.reason));
        EXPECT_TRUE(aborted());
    }
}

// The single byte 80 has its sign bit set, so it means -128; a positive 128 would come as 00 80.
// The caller gets a null pointer for it.
TEST_F(Packets, NegativeMpintIsRefused)
{
    packetmode();
    feed(plainpacket(std::string("\x1f") + std::string("\x00\x00\x00\x01\x80", 5)));
    getcontext(s);
    ByteReader r = ssh2_pkt_reader();
    EXPECT_EQ(ssh2_pkt_getmp(r), nullptr);
    EXPECT_TRUE(logged("internal error: Can't handle negative mpints"));
}

// A name must fill the whole space between commas: hmac-sha1 is just the front of the first item
// and md5 the tail of the second, so neither matches.
TEST_F(Packets, NameListsMatchWholeItems)
{
    const std::string list = "hmac-sha1-96,hmac-md5,none";
    auto in = [&](const char* name) {
        return ssh2_inlist(reinterpret_cast<const uint8_t*>(list.data()), list.size(), name);
    };
    EXPECT_FALSE(in("hmac-sha1"));
    EXPECT_TRUE(in("hmac-md5"));
    EXPECT_TRUE(in("none"));
    EXPECT_FALSE(in("md5"));
    EXPECT_FALSE(ssh2_inlist(reinterpret_cast<const uint8_t*>(""), 0, "none"));
}

// 3DES-CBC and HMAC-SHA1 in both directions, checked against OpenSSL.
struct Enciphered : EngineTest {
    std::vector<unsigned char> key = unhex("00112233445566778899aabbccddeeff0123456789abcdef");
    std::vector<unsigned char> iv = unhex("0f1e2d3c4b5a6978");
    std::vector<unsigned char> mackey = unhex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");

    // 3DES and HMAC-SHA1 keyed and active in one direction of the current session.
    void keyed(bool outgoing)
    {
        getcontext(s);
        std::vector<unsigned char> k40(key), m40(mackey);
        // The setters get 40-byte buffers with zeros after the 24-byte cipher key and the 20-byte
        // MAC key, while OpenSSL gets the short keys. The filling must not alter the cipher; HMAC
        // zero-fills short keys itself, so there it makes no difference.
        k40.resize(40);
        m40.resize(40);
        (outgoing ? ssh_3des_ssh2.cskey : ssh_3des_ssh2.sckey)(k40.data());
        (outgoing ? ssh_3des_ssh2.csiv : ssh_3des_ssh2.sciv)(iv.data());
        (outgoing ? ssh_sha1.setcskey : ssh_sha1.setsckey)(m40.data());
        (outgoing ? sshdp->cscipher : sshdp->sccipher) = &ssh_3des_ssh2;
        (outgoing ? sshdp->csmac : sshdp->scmac) = &ssh_sha1;
    }
    static std::string hmacsha1(const std::vector<unsigned char>& k, uint32_t seq, const std::string& pkt)
    {
        std::string in;
        bw_u32(in, seq);
        in += pkt;
        unsigned char out[20];
        unsigned int n = 20;
        HMAC(EVP_sha1(), k.data(), int(k.size()), reinterpret_cast<const unsigned char*>(in.data()), in.size(), out,
             &n);
        return std::string(reinterpret_cast<char*>(out), 20);
    }
    // Callers cut the result at offsets taken from the clear text, so the output must be exactly
    // as long as the input.
    static std::string cbc(const std::vector<unsigned char>& k, const std::vector<unsigned char>& v,
                           const std::string& in, bool encrypt)
    {
        auto out = opensslref_cbc("DES-EDE3-CBC", k, v, std::vector<unsigned char>(in.begin(), in.end()), encrypt);
        return std::string(out.begin(), out.end());
    }
};

TEST_F(Enciphered, IncomingPacketsAreDecipheredAndChecked)
{
    packetmode();
    keyed(false);
    sshdp->rd2.incoming_sequence = 7;

    std::string p1 = plainpacket(std::string("\x06") + str("ssh-userauth"));
    std::string p2 = plainpacket(std::string("\x34"));
    // One CBC chain runs across packets; each MAC covers its sequence number and clear packet.
    std::string wire = cbc(key, iv, p1 + p2, true);
    std::string c1 = wire.substr(0, p1.size()), c2 = wire.substr(p1.size());
    // This chunk ends 5 bytes into the second packet, less than one cipher block, so the reader
    // has to hold them until the block is complete.
    feed(c1 + hmacsha1(mackey, 7, p1) + c2.substr(0, 5));
    feed(c2.substr(5) + hmacsha1(mackey, 8, p2));
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].second, std::string("\x06") + str("ssh-userauth"));
    EXPECT_EQ(handled[1].first, 0x34);

    // A packet whose MAC is off by one bit ends the session.
    std::string p3 = plainpacket(std::string("\x06"));
    // In CBC the last cipher block is the IV of what follows, so the third packet can be
    // enciphered on its own and still continue the chain.
    std::string lastblock = c2.substr(c2.size() - 8);
    std::string c3 = cbc(key, std::vector<unsigned char>(lastblock.begin(), lastblock.end()), p3, true);
    std::string mac = hmacsha1(mackey, 9, p3);
    // The changed bit is in the last of the 20 bytes, so a comparison that stopped short would let
    // it pass.
    mac[19] ^= 1;
    feed(c3 + mac);
    EXPECT_EQ(handled.size(), 2u);
    EXPECT_TRUE(logged("Incorrect MAC received on packet"));
}

TEST_F(Enciphered, OutgoingPacketsAreAuthenticatedThenEnciphered)
{
    keyed(true);
    sshdp->outgoing_sequence = 3;
    ssh2_pkt_init(SSH2_MSG_SERVICE_REQUEST);
    ssh2_pkt_addstring("ssh-userauth");
    ssh2_pkt_send();
    // The MAC is the last 20 bytes and goes out unenciphered. Without this check, size() - 20
    // would wrap on a shorter string.
    ASSERT_GT(sent.size(), 20u);
    std::string body = sent.substr(0, sent.size() - 20);
    std::string clear = cbc(key, iv, body, false);
    ByteReader r = br_make(clear);
    EXPECT_EQ(br_u32(r), clear.size() - 4);
    br_u8(r);
    EXPECT_EQ(br_u8(r), SSH2_MSG_SERVICE_REQUEST);
    EXPECT_EQ(br_string32(r), "ssh-userauth");
    // The MAC uses the sequence number from before the send, 3, and covers the whole clear packet,
    // length and padding included.
    EXPECT_EQ(sent.substr(sent.size() - 20), hmacsha1(mackey, 3, clear));
    EXPECT_EQ(sshdp->outgoing_sequence, 4u);
}

} // namespace
