// The frame of the option modules: the reply helpers, the module list and
// selectors, the null reply to SENDs nothing can answer, and what a session
// keeps and frees.
#include "secfixture.h"
#include "tnsession.h"

#include "telnet/encrypt.h"

#include <algorithm>

namespace {

// Each expected frame is ff fa, option 26 (38), the subcommand, the data and ff f0. Data {255, 1}
// becomes ff ff 01, while the framing bytes stay single. The second helper puts 00, the type and
// its subcommand ahead of the data.
TEST(AuthFrame, RepliesDoubleEvery255InTheirDataOnly)
{
    struct Case {
        const char* name;
        bool enc;
        std::vector<uint8_t> data;
        std::string want;
    } cases[] = {
        {"no data", false, {}, "fffa2607fff0"},
        {"a 255 first", false, {255, 1}, "fffa2607ffff01fff0"},
        {"two 255s", false, {255, 255}, "fffa2607fffffffffff0"},
        {"type and subcommand as they are", true, {1, 255}, "fffa260001 01 01ffff fff0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyParams r;
        if (c.enc)
            tn_sendencsub(&r.p, 38, 0, 1, 1, c.data.data(), int32_t(c.data.size()));
        else
            tn_sendsub(&r.p, 38, 7, c.data.empty() ? nullptr : c.data.data(), int32_t(c.data.size()));
        std::string want = c.want;
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        EXPECT_EQ(tohex(r.take()), want);
    }
    // What does not fit the room is not appended at all.
    ReplyParams r;
    // Two data bytes make a frame of 2 + 2 + 2 + 2 = 8 bytes, one more than the room. The later
    // write of exactly 7 succeeds, which shows that the refused calls used up nothing.
    r.room = 7;
    const uint8_t two[] = {1, 2};
    EXPECT_EQ(tn_sendsub(&r.p, 38, 7, two, 2), 0);
    EXPECT_EQ(net_write(&r.p, nullbuf, 8), 0);
    EXPECT_EQ(net_write(&r.p, nullbuf, 7), 7);
    EXPECT_EQ(r.room, 0);
}

TEST(AuthFrame, TheModuleListAndItsSelectors)
{
    ASSERT_TRUE(auth_encrypt_init());
    ASSERT_TRUE(auth_encrypt_init()) << "a second call changes nothing";
    ASSERT_NE(authmodules, nullptr);
    // A second entry here would mean that the repeated init had added the module again.
    EXPECT_EQ(authmodules->next, nullptr);
    EXPECT_EQ(authmodules->paircount, 2);
    EXPECT_EQ(authmodules->canencrypt, 1);
    // The four bytes are two pairs of type and modifier, 02 02 and 02 00.
    EXPECT_EQ(tohex(authmodules->pairs, 4), "02020200") << "mutual first, then one-way";
    for (int16_t sel : {int16_t(0), int16_t(12), int16_t(99)})
        EXPECT_EQ(authkrb5(sel, nullptr), kAuthUnknownSelector) << sel;
    EXPECT_EQ(authkrb5(kAuthCanEncrypt, nullptr), 1);
    AuthModuleParams p;
    // Fresh parameters have ciphering off in both directions, so bytes must pass unchanged;
    // decrypt() also has to accept null parameters.
    EXPECT_EQ(decrypt(&p, 0x41), 0x41) << "input deciphering off";
    uint8_t b[2] = {1, 2};
    auth_encrypt(&p, b, 2);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(decrypt(nullptr, 7), 7);
}

struct AuthSession : TelnetSession {
    void SetUp() override
    {
        // The base class comes first, since the lines below use its session s. The flags and
        // settings are in place before DO arrives, and takesent() discards the answer so that each
        // test sees its own replies only.
        TelnetSession::SetUp();
        ASSERT_TRUE(auth_encrypt_init());
        authOK = encryptOK = 1;
        s->settings.oauthenticate = s->settings.oencrypt = 1;
        feed("\xff\xfd\x25"); // DO AUTHENTICATION
        takesent();
    }
    AuthModuleParams* P() const { return static_cast<AuthModuleParams*>(s->authparams); }
};

TEST_F(AuthSession, SendsNothingCanAnswerGetTheNullReply)
{
    // The length is given because the reply contains bytes that a C string could end at; the same
    // holds for the pairs below that hold a zero.
    const std::string null(reinterpret_cast<const char*>(nullbuf), sizeof nullbuf);
    struct Case {
        const char* name;
        std::string pairs;
    } cases[] = {
        {"no pair", ""},
        {"half a pair", std::string("\x02", 1)},
        {"NULL client mutual", std::string("\x00\x02", 2)},
        {"an unknown type", std::string("\x05\x02", 2)},
        {"a Kerberos server pair", std::string("\x02\x03", 2)},
        {"a pair and a trailing byte", std::string("\x05\x02\x02", 3)},
    };
    // The cases run one after another in one session, so each must also leave it able to answer
    // the next SEND.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed("\xff\xfa\x25\x01" + c.pairs + "\xff\xf0");
        EXPECT_EQ(hexof(takesent()), hexof(null));
        ASSERT_NE(P(), nullptr);
        EXPECT_EQ(P()->authstate, nullptr) << "no Kerberos start for what nobody answers";
    }
}

TEST_F(AuthSession, OnlyASendStartsAnything)
{
    // The option byte 25 is followed by 02, REPLY. With no SEND before it there is no exchange to
    // continue, so it must produce neither an answer nor any state.
    feed("\xff\xfa\x25\x02\x02\x02\x02\xff\xf0"); // a REPLY before any SEND
    EXPECT_EQ(takesent(), "");
    feed("\xff\xfa\x25\x00\x02\x02\x00\x01\x02\xff\xf0"); // IS and NAME are the server's
    feed("\xff\xfa\x25\x03quorvel\xff\xf0");
    EXPECT_EQ(takesent(), "");
    ASSERT_NE(P(), nullptr);
    EXPECT_EQ(P()->authstate, nullptr);
    EXPECT_EQ(P()->encstate, nullptr);
}

TEST_F(AuthSession, TheSessionsStateIsFreedWhenItCloses)
{
    // The offer creates the encryption state alone, which shows that the two states are made
    // independently.
    feed("\xff\xfb\x26\xff\xfa\x26\x01\x01\xff\xf0"); // WILL ENCRYPT, SUPPORT DES_CFB64
    ASSERT_NE(P(), nullptr);
    EXPECT_NE(P()->encstate, nullptr);
    EXPECT_EQ(P()->authstate, nullptr) << "ENCRYPT before AUTHENTICATION";
    // Output is marked as enciphered so that the close is tested with ciphering on. The first
    // close clears authparams, and the second call must cope with that null.
    P()->outputon = 1;
    auth_closesession(s);
    EXPECT_EQ(s->authparams, nullptr);
    auth_closesession(s); // twice is harmless
}

} // namespace
