// The ENCRYPT command machine through the receive machine: type choice,
// our SUPPORT, starts and ends both ways, key ids, refusals, and a whole
// exchange per type with the host's bytes deciphered and ours enciphered.
#include "secfixture.h"
#include "tnsession.h"

#include "net/socket.h"
#include "telnet/desfeed.h"
#include "telnet/encrypt.h"

namespace {

// IAC SB ENCRYPT <bytes, 255 doubled> IAC SE.
std::string sbenc(const std::vector<uint8_t>& bytes)
{
    // 0x26 is the ENCRYPT option number, so what the tests pass in starts at the command byte.
    std::string m = "\xff\xfa\x26";
    for (uint8_t b : bytes) {
        m.push_back(char(b));
        // A lone 255 in the data would read as IAC and could end the message early. For example
        // {DECKEYID, 5, 255} goes out as ff fa 26 08 05 ff ff ff f0, where the first two of the
        // three ff are the data byte.
        if (b == 0xFF)
            m.push_back(char(b));
    }
    return m + "\xff\xf0";
}
// Braced lists of commands and numbers bind to this overload, because turning them into a vector
// would need a user-defined conversion. A named vector takes the other overload, which is also why
// the call at the end does not recurse.
std::string sbenc(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> v;
    for (int b : bytes)
        v.push_back(uint8_t(b));
    return sbenc(v);
}

// Each value is the command byte that follows the option on the wire. The enum is unscoped so that
// its names mix with plain numbers in the braces given to sbenc and in vectors of bytes.
enum { IS = 0, SUPPORT = 1, REPLY = 2, START = 3, END = 4, REQSTART = 5, REQEND = 6, ENCKEYID = 7, DECKEYID = 8 };

// Fixture that starts with ENCRYPT agreed in both directions, but with no type chosen and no key.
// Tests drive it by feeding host messages, then compare what takesent returns, the flags in P()
// and E(), and the log lines.
struct EncryptSession : TelnetSession {
    SecLog log;
    // Table tests call TearDown and SetUp again for each row, so everything a row depends on has
    // to be put in place here or after the call.
    void SetUp() override
    {
        TelnetSession::SetUp();
        ASSERT_TRUE(auth_encrypt_init());
        // These switches and the session settings are set before the options arrive, because the
        // answer to DO and WILL is made as soon as they are fed.
        authOK = encryptOK = 1;
        s->settings.oauthenticate = s->settings.oencrypt = 1;
        feed("\xff\xfd\x26\xff\xfb\x26"); // DO ENCRYPT, WILL ENCRYPT
        // WILL answers the host's DO, and DO answers its WILL. Taking the bytes here keeps the
        // handshake out of the first comparison of each test.
        ASSERT_EQ(hexof(takesent()), hexof("\xff\xfb\x26\xff\xfd\x26"));
        SecLog::lines.clear();
    }
    // The state is looked up on each call instead of being kept, since a new SetUp replaces the
    // session. E() also copes with a session that has no such state yet and then gives null.
    AuthModuleParams* P() const { return static_cast<AuthModuleParams*>(s->authparams); }
    EncryptState* E() const { return P() ? static_cast<EncryptState*>(P()->encstate) : nullptr; }
    // Hands ENCRYPT a session key directly, without an authentication exchange. P() is used
    // unchecked, so the state must exist already; the tests feed a SUPPORT first.
    void givekey(const std::string& hex)
    {
        key = unhex(hex);
        SessionKey k = keyof(key);
        ReplyParams r;
        // The reply room has to be in place before the key is given, because the key can make our
        // IV message go out at once. Those bytes land in pendingreply and not in takesent.
        P()->replyptr = r.p.replyptr;
        P()->replyroom = r.p.replyroom;
        encrypt_session_key(P(), &k);
        pendingreply = r.take();
    }
    std::vector<uint8_t> key;
    std::string pendingreply;
};

TEST_F(EncryptSession, SupportChoosesThePeersFirstAllowedType)
{
    struct Case {
        const char* name;
        // A set bit t-1 excludes type t. 0xFFFFFFFC has only bits 0 and 1 clear and leaves types 1
        // and 2; 0xFFFFFFF9 has bits 1 and 2 clear and leaves 2 and 3. Zero allows all four.
        uint32_t outmask, inmask;
        std::vector<uint8_t> offered;
        int chosen; // 0: none
        // The list in our SUPPORT: the order 3, 4, 1, 2 with the types the input mask excludes
        // left out. The output mask has no effect on it, as the last row shows.
        std::vector<uint8_t> ours;
    } cases[] = {
        {"peer's order wins, not ours", 0, 0, {4, 3, 2, 1}, 4, {3, 4, 1, 2}},
        {"defaults leave single DES only", 0xFFFFFFFC, 0xFFFFFFFC, {3, 1}, 1, {1, 2}},
        {"an unknown type is passed over", 0xFFFFFFFC, 0xFFFFFFFC, {40, 2}, 2, {1, 2}},
        {"our input mask shapes our list", 0, 0xFFFFFFF9, {1}, 1, {3, 2}},
        {"nothing the output may use", 0xFFFFFFFC, 0, {3, 4}, 0, {3, 4, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Set after SetUp, which makes a new session, and before the SUPPORT is fed, which is when
        // the type is chosen and our list is sent.
        s->settings.encryptoutmask = c.outmask;
        s->settings.encryptinmask = c.inmask;
        std::vector<uint8_t> sub = {SUPPORT};
        sub.insert(sub.end(), c.offered.begin(), c.offered.end());
        feed(sbenc(sub));
        std::vector<uint8_t> support = {SUPPORT};
        support.insert(support.end(), c.ours.begin(), c.ours.end());
        EXPECT_EQ(hexof(takesent()), hexof(sbenc({REQSTART}) + sbenc(support)))
            << "REQUEST-START, then our SUPPORT; no IV before a key";
        ASSERT_NE(E(), nullptr);
        EXPECT_EQ(E()->outputtype ? int(E()->outputtype->type) : 0, c.chosen);
        EXPECT_EQ(P()->authstate, nullptr) << "ENCRYPT alone makes no authentication state";
    }
}

TEST_F(EncryptSession, RefusalsAndCommandsThatChangeNothing)
{
    // Type 40 is beyond what a 32-bit mask can name. The rows below run in this same session
    // without a reset, so a row that changed something would also upset the rows after it.
    feed(sbenc({SUPPORT, 40}));
    EXPECT_TRUE(SecLog::has("\t\t\tUNKNOWN (40)"));
    takesent();
    // An empty out means that nothing may be sent, and a null line means that the log is not
    // checked.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
        const char* line;
    } cases[] = {
        {"START before any IS", sbenc({START}), sbenc({REQEND}), "Warning, cannot decrypt input stream!"},
        {"REQUEST-END while our output is clear", sbenc({REQEND}), "", nullptr},
        {"END while the input is clear", sbenc({END}), "", "[ Input is now clear text ]"},
        {"IS of an excluded type", sbenc({IS, 3, 1, 1, 2, 3, 4, 5, 6, 7, 8}), "",
         "Encryption: Can't find type DES3_CFB64 (3) for initial negotiation"},
        {"IS of an unknown type", sbenc({IS, 77}), "", "Can't find type (unknown) (77)"},
        {"REPLY before any feed of ours", sbenc({REPLY, 1, 2}), "", "Can't find type DES_CFB64 (1)"},
        {"a key id longer than ours can hold", sbenc(std::vector<uint8_t>(66, ENCKEYID)), "", nullptr},
        {"an unknown command", sbenc({9, 1}), "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row so that a line logged by an earlier row cannot satisfy this one.
        SecLog::lines.clear();
        feed(c.in);
        EXPECT_EQ(hexof(takesent()), hexof(c.out));
        if (c.line) {
            EXPECT_TRUE(SecLog::has(c.line));
        }
        EXPECT_EQ(P()->inputon, 0);
        EXPECT_EQ(P()->outputon, 0);
    }
}

TEST_F(EncryptSession, AReplyForAnotherTypeIsNotOurs)
{
    s->settings.encryptoutmask = 0;
    feed(sbenc({SUPPORT, 1}));
    takesent();
    ASSERT_EQ(fb64_type(E()->outputfeed), 1);
    feed(sbenc({REPLY, 2, 2})); // FB64_IV_OK for DES_OFB64, which we never started
    EXPECT_EQ(takesent(), "");
    EXPECT_EQ(E()->outputtype->type, 1);
    // Slot 1 is the output side of a feed and slot 0 the input side. Our IV is still
    // unacknowledged, so the stray REPLY must not have advanced it.
    EXPECT_EQ(static_cast<FeedState*>(E()->outputfeed)->state[1], kFbInProgress);
}

TEST_F(EncryptSession, AnIsOfTheOutputTypeSharesItsFeed)
{
    feed(sbenc({SUPPORT, 2}));
    takesent();
    // One feed has a slot for each direction, so a single object can serve both as long as the two
    // types are equal.
    void* out = E()->outputfeed;
    // After the type come a 1, which marks an IV, and the eight IV bytes. The REPLY names the type
    // again, followed by 2 for IV accepted.
    feed(sbenc({IS, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(hexof(takesent()), hexof(sbenc({REPLY, 2, 2})));
    EXPECT_EQ(E()->inputfeed, out);
    EXPECT_EQ(E()->inputtype->type, 2);
    // A new IS of another type gets a feed of its own; the shared one is freed once, at the end.
    feed(sbenc({IS, 1, 1, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_NE(E()->inputfeed, out);
    EXPECT_EQ(E()->outputfeed, out);
}

TEST_F(EncryptSession, KeyIdsAreStoredAndEchoedOnlyWhenTheyChange)
{
    feed(sbenc({SUPPORT, 1}));
    feed(sbenc({IS, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
    takesent();
    // Even the id 0 is a change here: it replaces an id of no bytes with one of a single zero
    // byte.
    feed(sbenc({ENCKEYID, 0}));
    EXPECT_EQ(hexof(takesent()), hexof(sbenc({ENCKEYID, 0})));
    feed(sbenc({ENCKEYID, 0}));
    EXPECT_EQ(takesent(), "") << "the same key id is not echoed again";
    // The id is echoed in full although it is then dropped, which leaves the stored length at 0.
    // Its 255 travels doubled in both directions.
    feed(sbenc({DECKEYID, 5, 255}));
    EXPECT_EQ(hexof(takesent()), hexof(sbenc({DECKEYID, 5, 255})));
    EXPECT_EQ(E()->deckeylen, 0) << "the feed knows only key id 0";
    // 66 bytes are the command and 65 bytes of key id, one more than the limit.
    feed(sbenc(std::vector<uint8_t>(66, DECKEYID)));
    EXPECT_EQ(takesent(), "") << "a key id over 64 bytes is ignored";
}

TEST_F(EncryptSession, StartWithoutAnAuthenticatedKeyIsRefused)
{
    feed(sbenc({IS, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(hexof(takesent()), hexof(sbenc({REPLY, 1, 2})));
    // The IV was accepted, but without a key the START gets REQUEST-END in return. The text
    // follows in the same chunk to show that bytes right after the refused START still pass
    // through unchanged.
    feed(sbenc({START}) + "abc");
    EXPECT_EQ(hexof(takesent()), hexof(sbenc({REQEND})));
    EXPECT_EQ(P()->inputon, 0) << "no deciphering under an all-zero key";
    EXPECT_EQ(shown, "abc");
}

// One exchange of RFC 2946 in the order a server runs it, for each type.
TEST_F(EncryptSession, AWholeExchangeEncryptsBothWays)
{
    // The key lengths differ by type: 8 bytes for types 1 and 2, 24 for type 3 and 16 for type 4.
    struct Case {
        uint8_t type;
        const char* key; // as Kerberos hands it over
    } cases[] = {
        {1, "0e329232ea6d0d73"},
        {2, "0e329232ea6d0d73"},
        {3, "0123456789abcdef23456789abcdef01456789abcdef0123"},
        {4, "0123456789abcdef23456789abcdef01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        TearDown();
        SetUp();
        s->settings.encryptoutmask = s->settings.encryptinmask = 0;
        // This IV holds two bytes of 255, one of them last, and a zero. On the wire it ends e7 ff
        // ff ff f0, so a receiver that mishandled doubling would cut it short or miss the end.
        const std::vector<uint8_t> peeriv = unhex("31ff5a0012c4e7ff");
        feed(sbenc({SUPPORT, c.type}));
        takesent();
        givekey(c.key);
        // The key makes our IV go out at once.
        ASSERT_EQ(pendingreply.size() >= 14, true);
        // Bytes 0 to 2 are IAC SB ENCRYPT, byte 3 is IS and byte 4 the type. With the IV mark and
        // eight IV bytes that makes 14 before IAC SE, or more if the IV contains a 255.
        EXPECT_EQ(uint8_t(pendingreply[4]), c.type);
        feed(sbenc({REQSTART}));
        feed(sbenc({REPLY, c.type, 2}));
        // This covers both feeds above: REQUEST-START alone draws no answer, as our output is not
        // ready, and the accepted IV makes us announce key id 0.
        EXPECT_EQ(hexof(takesent()), hexof(sbenc({ENCKEYID, 0})));
        std::vector<uint8_t> is = {IS, c.type, 1};
        is.insert(is.end(), peeriv.begin(), peeriv.end());
        feed(sbenc(is));
        EXPECT_EQ(hexof(takesent()), hexof(sbenc({REPLY, c.type, 2})));
        feed(sbenc({DECKEYID, 0}));
        EXPECT_EQ(hexof(takesent()), hexof(sbenc({DECKEYID, 0})));
        // The peer's ENC_KEYID 0 readies our output: START goes out, in clear.
        feed(sbenc({ENCKEYID, 0}));
        EXPECT_EQ(hexof(takesent()), hexof(sbenc({ENCKEYID, 0}) + sbenc({START, 0}))) << "START with our key id";
        EXPECT_EQ(P()->outputon, 1) << "enciphering starts once the START has been queued";
        EXPECT_TRUE(SecLog::has("[ Output is now encrypted with type"));

        // The host's START and its first enciphered bytes in one chunk.
        FeedState* ours = static_cast<FeedState*>(E()->inputfeed);
        // The test plays the host with a feed of its own, made by the same type. The session does
        // not know this feed, so the test frees it.
        void* peer = nullptr;
        ASSERT_EQ(E()->inputtype->init(&peer), 0);
        FeedState* pf = static_cast<FeedState*>(peer);
        // Taken before anything has been deciphered, so both ends begin at the same point of the
        // stream.
        pf->streams[1] = ours->streams[0]; // the host enciphers with what we decipher with
        // The 255 is doubled before enciphering, so the doubling can only be undone after
        // deciphering. The 12 bytes here therefore show as 11.
        std::string text = "login: \xff\xff ok";
        std::vector<uint8_t> wire(text.begin(), text.end());
        E()->inputtype->encrypt(peer, wire.data(), int32_t(wire.size()));
        // The START itself is in clear, and deciphering has to begin with the very next byte of
        // the same chunk.
        feed(sbenc({START}) + std::string(wire.begin(), wire.end()));
        EXPECT_EQ(hexof(shown), hexof("login: \xff ok")) << "deciphered, then IAC IAC undone";
        EXPECT_EQ(P()->inputon, 1);

        // What we send is enciphered; the host reads it back.
        pf->streams[0] = static_cast<FeedState*>(E()->outputfeed)->streams[1];
        std::string typed = "password\r";
        std::vector<uint8_t> out(typed.begin(), typed.end());
        // Enciphers in place, and the result stays in this buffer without being sent.
        auth_encrypt(s->authparams, out.data(), int32_t(out.size()));
        EXPECT_NE(std::string(out.begin(), out.end()), typed);
        std::string back;
        // The bytes must be deciphered one by one in the order they were enciphered, because the
        // state of the stream moves on with each.
        for (uint8_t b : out)
            back.push_back(char(E()->outputtype->decrypt(peer, b)));
        EXPECT_EQ(back, typed);
        fb64_free(peer);

        // The host turning either direction off is reported.
        SecLog::lines.clear();
        feed("\xff\xfc\x26"); // WONT ENCRYPT: its output is clear
        EXPECT_EQ(P()->inputon, 0);
        EXPECT_TRUE(SecLog::has("[ Input is now clear text ]"));
        feed(sbenc({REQEND}));
        // Only the END is expected, so neither the host's START nor its WONT may have drawn an
        // answer.
        EXPECT_EQ(hexof(takesent()), hexof(sbenc({END})));
        EXPECT_EQ(P()->outputon, 0);
        EXPECT_TRUE(SecLog::has("[ Output is now clear text ]"));
    }
}

TEST_F(EncryptSession, AnotherSupportEndsTheOutputItReplaces)
{
    s->settings.encryptoutmask = 0;
    feed(sbenc({SUPPORT, 1}));
    givekey("0e329232ea6d0d73");
    // The shortest way to output being on: the request, the accepted IV and the key id. No IS is
    // needed, as the input direction is set up separately.
    feed(sbenc({REQSTART}));
    feed(sbenc({REPLY, 1, 2}));
    feed(sbenc({ENCKEYID, 0}));
    ASSERT_EQ(P()->outputon, 1);
    takesent();
    feed(sbenc({SUPPORT, 2}));
    const std::string sent = takesent();
    // The END message is six bytes: ff fa 26 04 ff f0.
    EXPECT_EQ(hexof(sent.substr(0, 6)), hexof(sbenc({END}))) << "END before the new negotiation";
    EXPECT_EQ(P()->outputon, 0);
    EXPECT_EQ(E()->outputtype->type, 2);
}

TEST_F(EncryptSession, DontEncryptStopsOurOutput)
{
    s->settings.encryptoutmask = 0;
    feed(sbenc({SUPPORT, 2}));
    givekey("0e329232ea6d0d73");
    feed(sbenc({REQSTART}));
    feed(sbenc({REPLY, 2, 2}));
    feed(sbenc({ENCKEYID, 0}));
    ASSERT_EQ(P()->outputon, 1);
    // IAC DONT ENCRYPT. Unlike REQUEST-END it is an option command, yet it has to stop the output
    // just the same.
    feed("\xff\xfe\x26");
    EXPECT_EQ(P()->outputon, 0);
    EXPECT_TRUE(SecLog::has("[ Output is now clear text ]"));
}

TEST_F(EncryptSession, QueuedBytesLeaveAsTheyWereWrittenAcrossASwitch)
{
    // A send ring that wraps: what was queued before the switch on leaves in
    // clear, what was queued before the switch off leaves enciphered.
    SendRing& r = s->net.ring;
    ASSERT_EQ(ring_make(&r), 0);
    // Putting and then consuming 8180 bytes leaves the ring empty but with its pointers far from
    // the start, so that later bytes can run past its end.
    for (int i = 0; i < 8180; i++)
        ring_put(&r, 0);
    ring_consume(&r, 8180);
    s->settings.encryptoutmask = 0;
    feed(sbenc({SUPPORT, 1}));
    givekey("0e329232ea6d0d73");
    feed(sbenc({REQSTART}));
    feed(sbenc({REPLY, 1, 2}));
    for (char c : std::string("START-and-more")) // stands for the START still queued
        ring_put(&r, uint8_t(c));
    feed(sbenc({ENCKEYID, 0}));
    ASSERT_EQ(P()->outputon, 1);
    EXPECT_EQ(r.send_crypted, r.send_unsent) << "the queued bytes count as already done";
    // Read from the ring and not assumed to be the 14 bytes put above, so that anything else in
    // the queue is counted too.
    const uint16_t before = r.send_unsent;
    for (int i = 0; i < 30; i++)
        ring_put(&r, 'x'); // typed while output is on, not yet enciphered
    // The switch off must first encipher the 30 waiting bytes; otherwise they would leave in clear
    // although they were typed under encryption.
    feed(sbenc({REQEND}));
    EXPECT_EQ(P()->outputon, 0);
    ASSERT_EQ(r.send_crypted, r.send_unsent);
    // The 30 bytes straddle the wrap and were enciphered in place.
    int clear = 0;
    // Walks the unsent bytes from the oldest and jumps from the end of the buffer to its base, as
    // they need not lie in one piece.
    uint8_t* p = r.send_get;
    for (uint16_t i = 0; i < r.send_unsent; i++) {
        if (i >= before && *p == 'x')
            clear++;
        if (++p >= r.send_end)
            p = r.send_base;
    }
    // Zero would be too strict, since an enciphered byte may happen to equal 'x', about one time
    // in 256. Bytes left in clear would give 30.
    EXPECT_LT(clear, 3);
    ring_free(&r);
}

} // namespace
