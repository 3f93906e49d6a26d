// The DES and triple-DES feeds of the ENCRYPT option: known answers of the
// feedback modes (FIPS 81's for single DES, OpenSSL's for triple DES), the IV
// exchange, key ids, session keys and the keys a feed refuses.
#include "secfixture.h"

#include "telnet/desfeed.h"

#include <functional>

namespace {

using Init = int32_t (*)(void**);

// Owns one feed: the init function makes it and fb64_free() releases it. Pass it by reference,
// since a copy would release the same feed again. The arrow operator opens the feed's internal
// state to the tests.
struct Feed {
    void* f = nullptr;
    explicit Feed(Init init) { EXPECT_EQ(init(&f), 0); }
    ~Feed() { fb64_free(f); }
    FeedState* operator->() const { return static_cast<FeedState*>(f); }
};

// 24 characters, exactly three DES blocks, so each answer below is 48 hex digits.
const std::string kNow = "Now is the time for all ";
const std::string kIv = "1234567890abcdef";
// Three different blocks, each the one before turned by a byte. They have odd parity and are not
// weak, so the triple-DES feeds accept them together.
const std::string kB0 = "0123456789abcdef", kB1 = "23456789abcdef01", kB2 = "456789abcdef0123";

// The IV of our output agreed: what the peer acknowledged is our tempfeed.
void agreeoutput(ReplyParams& r, Feed& f, const std::vector<uint8_t>& iv)
{
    // Writing tempfeed directly replaces the random IV with a known one; the acknowledgement then
    // makes the feed start its output from it. The IV must have at least 8 bytes, and the tests
    // set the session key first.
    std::memcpy(f->tempfeed, iv.data(), 8);
    const uint8_t ok = kFb64IvOk;
    fb64_reply(&r.p, f.f, &ok, 1);
}
void agreeinput(ReplyParams& r, Feed& f, const std::vector<uint8_t>& iv)
{
    // The peer's IV arrives as one subcommand byte and 8 IV bytes, 9 in all. The feed's answer is
    // left in r, where the callers do not look at it.
    std::vector<uint8_t> is = {kFb64Iv};
    is.insert(is.end(), iv.begin(), iv.end());
    fb64_is(&r.p, f.f, is.data(), int32_t(is.size()));
}

TEST(DesFeed, KnownAnswersOfEveryTypeAndDirection)
{
    // The first 8 cipher bytes agree between CFB and OFB under the same keys, f3096249c7f46e51 for
    // single DES, because both begin by XORing the text with the enciphered IV. They part at the
    // second block, where CFB enciphers the previous ciphertext and OFB the previous keystream. A
    // change that breaks just the later blocks therefore points to the feedback, not to the key.
    struct Case {
        const char* name;
        Init init;
        uint8_t type;
        std::string key;
        bool output; // our output (else the peer's, deciphered)
        std::string cipher;
    } cases[] = {
        {"DES_CFB64 (FIPS 81)", cfb64_init, 1, kB0, true, "f3096249c7f46e51a69e839b1a92f78403467133898ea622"},
        {"DES_CFB64 input", cfb64_init, 1, kB0, false, "f3096249c7f46e51a69e839b1a92f78403467133898ea622"},
        {"DES_OFB64 (FIPS 81)", ofb64_init, 2, kB0, true, "f3096249c7f46e5135f24a242eeb3d3f3d6d5be3255af8c3"},
        {"DES_OFB64 input", ofb64_init, 2, kB0, false, "f3096249c7f46e5135f24a242eeb3d3f3d6d5be3255af8c3"},
        // Three blocks: input keys B0 B1 B2, output keys B1 B2 B0.
        {"DES3_CFB64 input", des3_cfb64_init, 3, kB0 + kB1 + kB2, false,
         "ee7ec75c1a101301c4ab2f10462e5dd417400b445b5f2a72"},
        {"DES3_CFB64 output", des3_cfb64_init, 3, kB0 + kB1 + kB2, true,
         "73d790b16459c34255b2130112fbbb0c8a0896da7256b436"},
        {"DES3_OFB64 input", des3_ofb64_init, 4, kB0 + kB1 + kB2, false,
         "ee7ec75c1a1013019a8a610002668e0787e28af9ec26b889"},
        {"DES3_OFB64 output", des3_ofb64_init, 4, kB0 + kB1 + kB2, true,
         "73d790b16459c3427042748b2e7b464cc5a1865985c79002"},
        // Two blocks: input B0 B1 B0, output B1 B0 B1.
        {"DES3_CFB64 two-block input", des3_cfb64_init, 3, kB0 + kB1, false,
         "8550be9022311642c213bccd16286e432bd51bd903480cb6"},
        {"DES3_CFB64 two-block output", des3_cfb64_init, 3, kB0 + kB1, true,
         "0e04c03ab8785b06ce7616dec2c48261b38ede49e88d0601"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> key = unhex(c.key), iv = unhex(kIv), cipher = unhex(c.cipher);
        // Whole, and a byte at a time: the keystream runs on across calls.
        for (size_t step : {kNow.size(), size_t(1)}) {
            // Every round needs a new feed, because the keystream position moves with each byte.
            ReplyParams r;
            Feed f(c.init);
            EXPECT_EQ(fb64_type(f.f), c.type);
            SessionKey k = keyof(key);
            ASSERT_EQ(fb64_session(&r.p, f.f, &k), 0);
            // For output the buffer starts as the plain text and is enciphered in place; for input
            // each byte is overwritten with its deciphered value.
            std::vector<uint8_t> got(kNow.begin(), kNow.end());
            // Types 1 and 3 are the CFB ones, 2 and 4 the OFB ones. One pair of functions per mode
            // serves both single and triple DES.
            const bool cfb = c.type == 1 || c.type == 3;
            if (c.output) {
                agreeoutput(r, f, iv);
                for (size_t at = 0; at < got.size(); at += step)
                    (cfb ? cfb64_encrypt : ofb64_encrypt)(f.f, got.data() + at, int32_t(step));
                EXPECT_EQ(tohex(got.data(), got.size()), c.cipher);
            } else {
                agreeinput(r, f, iv);
                // Input is deciphered one byte per call in both rounds, as the call takes a single
                // byte; the step matters for output alone.
                for (size_t i = 0; i < cipher.size(); i++)
                    got[i] = (cfb ? cfb64_decrypt : ofb64_decrypt)(f.f, cipher[i]);
                EXPECT_EQ(std::string(got.begin(), got.end()), kNow);
            }
        }
    }
}

TEST(DesFeed, EachDirectionRunsFromItsOwnIv)
{
    // Output feedback: the keystream starts from the IV, so the two
    // directions under one key never share a keystream.
    for (Init init : {ofb64_init, cfb64_init, des3_ofb64_init}) {
        ReplyParams r;
        Feed f(init);
        // The single-DES feeds accept this 24-byte key as well, so one key serves all three types.
        const std::vector<uint8_t> key = unhex(kB0 + kB1 + kB2);
        SessionKey k = keyof(key);
        ASSERT_EQ(fb64_session(&r.p, f.f, &k), 0);
        agreeoutput(r, f, unhex("0000000000000001"));
        agreeinput(r, f, unhex("0000000000000002"));
        // XOR with zero leaves the keystream itself, so enciphering zeros and deciphering zeros
        // lay the two keystreams open for comparison.
        std::vector<uint8_t> zeros(16, 0);
        (init == cfb64_init ? cfb64_encrypt : ofb64_encrypt)(f.f, zeros.data(), 16);
        std::vector<uint8_t> in(16);
        for (uint8_t& b : in)
            b = (init == cfb64_init ? cfb64_decrypt : ofb64_decrypt)(f.f, 0);
        EXPECT_NE(zeros, in) << "the input keystream differs from the output's";
    }
}

TEST(DesFeed, ATwinFeedReadsWhatTheOtherWrote)
{
    // Single DES uses one key both ways: one side's output is the other's input.
    for (Init init : {cfb64_init, ofb64_init}) {
        // Feed a writes and feed b reads, so the same IV is agreed as output on one and as input
        // on the other. Triple DES is not in this list because its two directions order the key
        // blocks differently, and a twin with the same key could not read it.
        ReplyParams r;
        Feed a(init), b(init);
        const std::vector<uint8_t> key = unhex("0e329232ea6d0d73");
        SessionKey k = keyof(key);
        ASSERT_EQ(fb64_session(&r.p, a.f, &k), 0);
        ASSERT_EQ(fb64_session(&r.p, b.f, &k), 0);
        const std::vector<uint8_t> iv = unhex("8a3d1f0012fe77c4");
        agreeoutput(r, a, iv);
        agreeinput(r, b, iv);
        std::string text = "every byte \xff\x00 of it, across several blocks";
        std::vector<uint8_t> wire(text.begin(), text.end());
        (init == cfb64_init ? cfb64_encrypt : ofb64_encrypt)(a.f, wire.data(), int32_t(wire.size()));
        std::string back;
        for (uint8_t c : wire)
            back.push_back(char((init == cfb64_init ? cfb64_decrypt : ofb64_decrypt)(b.f, c)));
        EXPECT_EQ(back, text);
    }
}

// A random source that counts, so that every IV is known.
uint64_t counter = 0;
// Writes the counter with its lowest byte first: the first call gives 01 00 00 00 00 00 00 00, the
// 256th 00 01 00 and so on. The counter is not reset between tests, so no test may count on its
// starting value.
int32_t countingsource(uint8_t* out, size_t n)
{
    counter++;
    for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(counter >> (8 * (i % 8)));
    return 0;
}
int32_t failingsource(uint8_t*, size_t)
{
    return -1;
}
// Swaps the feeds' random source for the life of the object. The member's initializer saves the
// old source before the constructor body replaces it, and the destructor puts it back, so that a
// test which returns early does not leave its source to the next one.
struct RandomSource {
    int32_t (*was)(uint8_t*, size_t) = fb64_randomsource;
    explicit RandomSource(int32_t (*s)(uint8_t*, size_t)) { fb64_randomsource = s; }
    ~RandomSource() { fb64_randomsource = was; }
};

TEST(DesFeed, OurIvWaitsForTheKeyAndIsAcknowledged)
{
    for (Init init : {cfb64_init, des3_ofb64_init}) {
        ReplyParams r;
        SecLog log;
        RandomSource src(countingsource);
        Feed f(init);
        const uint8_t type = fb64_type(f.f);
        // Starting without a key only notes the wish in needstart; fb64_session() then sends the
        // IV that was held back.
        EXPECT_EQ(fb64_start(&r.p, f.f, kDirEncrypt), kFbInProgress);
        EXPECT_EQ(r.take(), "") << "no IV before the session key";
        EXPECT_EQ(f->needstart, 1u);
        const std::vector<uint8_t> key = unhex(kB0 + kB1 + kB2);
        SessionKey k = keyof(key);
        ASSERT_EQ(fb64_session(&r.p, f.f, &k), 0);
        std::string is = r.take();
        ASSERT_GE(is.size(), 14u) << "the IV goes out as soon as the key is there";
        // The frame opens with ff fa 26 00, the feed's type and 01, then come the IV bytes and ff
        // f0. The length is checked as a minimum because an IV byte of 255 would be doubled.
        EXPECT_EQ(tohex(is.substr(0, 6)), tohex(std::string("\xff\xfa\x26\x00", 4) + char(type) + "\x01"));
        EXPECT_EQ(tohex(is.substr(is.size() - 2)), "fff0");
        // Index 1 is the output direction. Two things are still open, the peer's acknowledgement
        // and the key id; each step below clears one of them, and 0 means that output is ready.
        EXPECT_EQ(f->state[1], kFbIvUnacked | kFbKeyIdPending);
        EXPECT_EQ(fb64_start(&r.p, f.f, kDirEncrypt), kFbIvUnacked | kFbKeyIdPending);
        EXPECT_EQ(r.take(), "") << "an IV goes out once";
        const uint8_t ok = kFb64IvOk;
        EXPECT_EQ(fb64_reply(&r.p, f.f, &ok, 1), kFbKeyIdPending);
        EXPECT_EQ(tohex(r.take()), "fffa260700fff0") << "ENC_KEYID 0 follows the acknowledgement";
        // The peer's answer with the single byte 0 settles the key id and clears the last flag.
        uint8_t keyid = 0;
        int32_t len = 1;
        EXPECT_EQ(fb64_keyid(&r.p, f.f, kDirEncrypt, &keyid, &len), 0);
    }
}

TEST(DesFeed, AnIvByte255TravelsDoubled)
{
    ReplyParams r;
    RandomSource src(countingsource);
    const std::vector<uint8_t> key = unhex("0e329232ea6d0d73");
    SessionKey k = keyof(key);
    // Feeds are made until one draws an IV with a byte 255 in it. The counting source gives each
    // attempt new bytes, and the limit turns a generator that never yields one into a failure
    // instead of an endless loop.
    for (int attempt = 0; attempt < 2000; attempt++) {
        Feed f(cfb64_init);
        ASSERT_EQ(fb64_session(&r.p, f.f, &k), 0);
        fb64_start(&r.p, f.f, kDirEncrypt);
        std::string is = r.take();
        if (std::memchr(f->tempfeed, 0xFF, 8) == nullptr)
            continue;
        // The expected frame is built from the feed's own tempfeed, where the IV stands undoubled:
        // a byte ff there must appear as ff ff between the header and ff f0.
        std::string want = std::string("\xff\xfa\x26\x00\x01\x01", 6);
        for (uint8_t b : f->tempfeed) {
            want.push_back(char(b));
            if (b == 0xFF)
                want.push_back(char(b));
        }
        want += "\xff\xf0";
        EXPECT_EQ(tohex(is), tohex(want));
        // The peer's IV with a 255, as the receive machine hands it over (once).
        std::vector<uint8_t> peer = {kFb64Iv, 0xFF, 1, 2, 3, 4, 5, 6, 0xFF};
        // Doubling is undone before fb64_is() sees the data, so the 9 bytes are the subcommand and
        // the IV as it is. Undoubling here again would damage an IV with two 255s in a row.
        EXPECT_EQ(fb64_is(&r.p, f.f, peer.data(), 9), kFbInProgress);
        EXPECT_EQ(tohex(f->streams[0].iv, 8), "ff010203040506ff");
        return;
    }
    FAIL() << "no IV with a byte 255 came up";
}

TEST(DesFeed, BadIvsAndUnknownSubcommands)
{
    // Only 1 + 8 bytes make a valid IV. A wrong size fails the direction, whereas an unknown or
    // absent subcommand leaves it in progress, so a correct IV may still follow. All four get the
    // same refusal.
    struct Case {
        const char* name;
        std::vector<uint8_t> is;
        int32_t state;
        const char* line;
    } cases[] = {
        {"7 IV bytes", {kFb64Iv, 1, 2, 3, 4, 5, 6, 7}, kFbFailed, "CFB64: initial vector failed on size"},
        {"9 IV bytes", {kFb64Iv, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kFbFailed, "CFB64: initial vector failed on size"},
        {"unknown subcommand", {9, 0xAB}, kFbInProgress, "Unknown fb64_is() option type: 9"},
        {"no subcommand", {}, kFbInProgress, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyParams r;
        SecLog log;
        Feed f(cfb64_init);
        fb64_start(&r.p, f.f, kDirDecrypt);
        EXPECT_EQ(fb64_is(&r.p, f.f, c.is.data(), int32_t(c.is.size())), c.state);
        EXPECT_EQ(tohex(r.take()), "fffa26020103fff0") << "REPLY FB64_IV_BAD";
        if (c.line) {
            EXPECT_TRUE(SecLog::has(c.line));
        }
    }
    // The peer refusing our IV fails our output and forgets the IV.
    ReplyParams r;
    SecLog log;
    Feed f(des3_cfb64_init);
    // A marker that is not zero, so that the check below can tell a cleared IV from one that was
    // never set.
    f->tempfeed[0] = 0x5A;
    const uint8_t bad[] = {kFb64IvBad, 0x11};
    EXPECT_EQ(fb64_reply(&r.p, f.f, bad, 2), kFbFailed);
    EXPECT_EQ(f->tempfeed[0], 0);
    EXPECT_TRUE(SecLog::has("CFB64: des3_fb64_reply() FB64_IV_BAD: 3"));
    // The byte after the subcommand is written to the log in hex.
    EXPECT_TRUE(SecLog::has(" 11"));
    // An empty reply changes nothing and returns the state as it stands, here still failed.
    EXPECT_EQ(fb64_reply(&r.p, f.f, nullptr, 0), kFbFailed);
}

TEST(DesFeed, AFailedIvGeneratorFailsTheDirection)
{
    ReplyParams r;
    SecLog log;
    RandomSource src(failingsource);
    Feed f(ofb64_init);
    const std::vector<uint8_t> key = unhex("0e329232ea6d0d73");
    SessionKey k = keyof(key);
    // The key is set first, so that fb64_start() has to draw the IV at once instead of waiting,
    // and the failure shows in its own result.
    ASSERT_EQ(fb64_session(&r.p, f.f, &k), 0);
    EXPECT_EQ(fb64_start(&r.p, f.f, kDirEncrypt), kFbFailed);
    EXPECT_EQ(r.take(), "") << "no IV rather than an old one";
    EXPECT_TRUE(SecLog::has("no random initial vector"));
}

TEST(DesFeed, KeyIdsOtherThanZeroAreCleared)
{
    ReplyParams r;
    Feed f(cfb64_init);
    // Bits that fb64_keyid() must leave alone; getting 3 back shows that they survived.
    f->state[0] = 3;
    // The one id accepted is a single byte 0. Two zero bytes or a byte 1 are refused by setting
    // len, which goes in as the id's length, to 0.
    for (std::vector<uint8_t> id : {std::vector<uint8_t>{0, 0}, std::vector<uint8_t>{1}}) {
        int32_t len = int32_t(id.size());
        EXPECT_EQ(fb64_keyid(&r.p, f.f, kDirDecrypt, id.data(), &len), 3);
        EXPECT_EQ(len, 0);
    }
    uint8_t zero = 0;
    int32_t len = 1;
    // The accepted id clears just the value 4, and 3 without 4 is still 3.
    EXPECT_EQ(fb64_keyid(&r.p, f.f, kDirDecrypt, &zero, &len), 3) << "bit 4 was already clear";
}

TEST(DesFeed, TripleDesKeyOrderByKeyLength)
{
    // The numbers are indexes of 8-byte blocks in the session key. With 4 blocks, input uses 0 1 2
    // and output 1 3 0, so output takes in the block that input left over; with 6 the directions
    // share none. At 7 and 9 blocks both use 0 1 2. Two peers can talk only if they agree on this
    // order, so a change to it breaks the connection, not just this test.
    struct Case {
        int blocks;
        std::vector<int> in, out;
    } cases[] = {
        {2, {0, 1, 0}, {1, 0, 1}}, {3, {0, 1, 2}, {1, 2, 0}}, {4, {0, 1, 2}, {1, 3, 0}}, {5, {0, 1, 2}, {1, 3, 4}},
        {6, {0, 1, 2}, {3, 4, 5}}, {7, {0, 1, 2}, {0, 1, 2}}, {9, {0, 1, 2}, {0, 1, 2}},
    };
    std::vector<uint8_t> key;
    for (int i = 0; i < 9; i++) {
        // Distinct, non-weak blocks of odd parity.
        uint8_t b[8];
        // Block 0 starts as 10 12 14 up to 1e, block 1 as 20 22 24 and so on, so the upper digit
        // tells which block a stored key came from. Parity is fixed beforehand so that the stored
        // keys can be compared with these bytes exactly.
        for (int j = 0; j < 8; j++)
            b[j] = uint8_t(0x10 * (i + 1) + 2 * j);
        des_fixup_key_parity(b);
        key.insert(key.end(), b, b + 8);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        ReplyParams r;
        Feed f(des3_cfb64_init);
        std::vector<uint8_t> k(key.begin(), key.begin() + 8 * c.blocks);
        k.push_back(0x77); // a stray byte past the last whole block is ignored
        SessionKey sk = keyof(k);
        ASSERT_EQ(fb64_session(&r.p, f.f, &sk), 0);
        // Stream 0 is the input and stream 1 the output; each holds three keys in the order they
        // are applied.
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(tohex(f->streams[0].ikeys[i], 8), tohex(&key[8 * size_t(c.in[i])], 8)) << "input " << i;
            EXPECT_EQ(tohex(f->streams[1].ikeys[i], 8), tohex(&key[8 * size_t(c.out[i])], 8)) << "output " << i;
        }
    }
}

TEST(DesFeed, KeysAFeedRefuses)
{
    // Weak and semi-weak keys are DES keys under which enciphering twice, with the key itself or
    // its partner, gives back the text. All zeros counts as weak because parity turns it into 01
    // bytes. In triple DES, equal neighbouring blocks cancel out and leave single DES, so a
    // repeated block is refused like a weak one, and every block is checked, not just the first.
    struct Case {
        const char* name;
        Init init;
        std::string key;
        const char* line;
    } cases[] = {
        {"weak", cfb64_init, "0101010101010101", "weak key"},
        {"weak without parity", cfb64_init, "0000000000000000", "weak key"},
        {"weak 1F1F", ofb64_init, "1f1f1f1f0e0e0e0e", "weak key"},
        {"semi-weak", cfb64_init, "01fe01fe01fe01fe", "weak key"},
        {"semi-weak E0FE", cfb64_init, "e0fee0fef1fef1fe", "weak key"},
        {"shorter than a block", cfb64_init, "0e329232ea6d0d", nullptr},
        {"one block for triple DES", des3_cfb64_init, "0e329232ea6d0d73", "Can't set 3DES session key (8 < 16)"},
        {"K1 = K2", des3_cfb64_init, "0e329232ea6d0d730e329232ea6d0d73", "weak or repeated key"},
        {"K2 = K3", des3_ofb64_init, "0123456789abcdef0e329232ea6d0d730e329232ea6d0d73", "weak or repeated key"},
        {"a weak third block", des3_ofb64_init, "0123456789abcdef23456789abcdef01fefefefefefefefe",
         "weak or repeated key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyParams r;
        SecLog log;
        Feed f(c.init);
        const std::vector<uint8_t> key = unhex(c.key);
        SessionKey k = keyof(key);
        EXPECT_EQ(fb64_session(&r.p, f.f, &k), -1);
        // A refusal must leave the feed without a key, or a caller could go on to encipher with
        // one that was turned down.
        EXPECT_FALSE(fb64_keyed(f.f));
        if (c.line) {
            EXPECT_TRUE(SecLog::has(c.line));
        }
    }
    // Another key type, or none at all.
    ReplyParams r;
    Feed f(cfb64_init);
    const std::vector<uint8_t> key = unhex("0e329232ea6d0d73");
    SessionKey k = keyof(key);
    // The same bytes are accepted as a key in the tests above, so only the changed type can be the
    // reason for this refusal.
    k.type = 2;
    EXPECT_EQ(fb64_session(&r.p, f.f, &k), -1);
    EXPECT_EQ(fb64_session(&r.p, f.f, nullptr), -1);
    EXPECT_FALSE(fb64_keyed(f.f));
}

} // namespace
