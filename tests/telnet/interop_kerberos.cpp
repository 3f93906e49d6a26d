// Kerberos V5 authentication against a real KDC made by the test (see
// krbrealm.h): logins through the prompt, wrong and expired passwords, the
// stored password, the AP-REQ checked by krb5_rd_req with the host's keytab,
// mutual authentication and its failures, forwarding, the session key handed
// to ENCRYPT, and which tickets are destroyed at quit.
#include "krbrealm.h"
#include "dialogs/answer.h"
#include "dialogs/dialogs.h"
#include "secfixture.h"
#include "tnsession.h"

#include "config/globalconfig.h"
#include "config/passwords.h"
#include "telnet/encrypt.h"
#include "telnet/krb5auth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The subnegotiations in bytes we sent: option byte first, IAC IAC undone.
std::vector<std::string> subnegotiations(const std::string& b)
{
    std::vector<std::string> out;
    // Looks for IAC SB and skips everything else, such as option commands. Comparing i + 1 with
    // the size keeps the pair in range and makes empty input give an empty list.
    for (size_t i = 0; i + 1 < b.size(); i++) {
        if (uint8_t(b[i]) != 0xFF || uint8_t(b[i + 1]) != 0xFA)
            continue;
        std::string sub;
        size_t j = i + 2;
        for (; j + 1 < b.size(); j++) {
            // The doubled 255 must be tested before the end mark. In ff ff ff f0 the first two
            // bytes are one data byte and only the last two end the message; the extra step of j
            // keeps the second ff from being read again.
            if (uint8_t(b[j]) == 0xFF && uint8_t(b[j + 1]) == 0xFF) {
                sub.push_back(char(0xFF));
                j++;
            } else if (uint8_t(b[j]) == 0xFF && uint8_t(b[j + 1]) == 0xF0) {
                break;
            } else {
                sub.push_back(b[j]);
            }
        }
        out.push_back(sub);
        // Resumes at the closing IAC SE, which cannot be taken for the start of another message.
        i = j;
    }
    return out;
}

// Frames a message of the AUTHENTICATION option, 0x25, with each 255 doubled; an AP-REP is binary
// and may well contain one. Payloads with zero bytes have to be built with an explicit length, or
// the string would stop at the first zero.
std::string sbauth(const std::string& payload)
{
    std::string m = "\xff\xfa\x25";
    for (char c : payload) {
        m.push_back(c);
        if (uint8_t(c) == 0xFF)
            m.push_back(c);
    }
    return m + "\xff\xf0";
}

// The whole null reply with its framing. Tests compare against substr(2, 4), which drops IAC SB in
// front and IAC SE behind, as subnegotiations does.
const std::string kNull(reinterpret_cast<const char*>(nullbuf), sizeof nullbuf);

// The login prompt, scripted: each call takes the next answer.
struct Answer {
    // An empty name leaves the offered one in the field.
    std::string name, password;
    // The dialog item that ends the prompt: 1 goes on with the login, 2 cancels it.
    int32_t item = 1;
    int32_t forwardable = -1; // -1: leave as offered
};
// These are globals because the prompt is installed as a plain function and has no object to keep
// state in. SetUp empties them.
std::vector<Answer> answers;
std::vector<std::string> namesasked;
std::vector<int32_t> lifetimesoffered;
// Stands in for the login dialog. The name buffer carries the offered name in and the chosen one
// out, while the lifetime is only recorded and goes back unchanged.
int32_t prompt(char* name, char* password, size_t size, int32_t* forwardable, int32_t* lifetime)
{
    // Recorded before the answer overwrites the buffer, so this is the name that was offered and
    // not the one typed.
    namesasked.emplace_back(name);
    lifetimesoffered.push_back(*lifetime);
    // With the script used up the prompt cancels, so a login asked for once too often ends and
    // shows up in the count.
    if (answers.empty())
        return 2;
    Answer a = answers.front();
    answers.erase(answers.begin());
    if (!a.name.empty())
        std::snprintf(name, size, "%s", a.name.c_str());
    std::snprintf(password, size, "%s", a.password.c_str());
    if (a.forwardable >= 0)
        *forwardable = a.forwardable;
    return a.item;
}

// The host's side of the AP exchange, with the keytab.
struct Host {
    // The host has a Kerberos context of its own, apart from the program's. One Host serves one
    // AP-REQ: check fills in the ticket and the auth context, which aprep and subkey then rely on.
    krb5_context ctx = nullptr;
    krb5_auth_context ac = nullptr;
    krb5_ticket* ticket = nullptr;
    std::string client;
    Host() { krb5_init_context(&ctx); }
    ~Host()
    {
        // The ticket and the auth context are released through the library context, so that one
        // goes last.
        if (ticket)
            krb5_free_ticket(ctx, ticket);
        if (ac)
            krb5_auth_con_free(ctx, ac);
        krb5_free_context(ctx);
    }
    // Checks the AP-REQ of an IS KRB_AUTH payload (after the option byte).
    krb5_error_code check(const std::string& is)
    {
        krb5_data req{};
        // The five bytes skipped are the option, IS, the type, the modifiers and KRB_AUTH, for
        // example 25 00 02 02 00. The payload must be at least that long, or the unsigned
        // subtraction would wrap.
        req.length = unsigned(is.size() - 5);
        req.data = const_cast<char*>(is.data() + 5);
        krb5_flags opts = 0;
        krb5_keytab kt = nullptr;
        krb5_kt_default(ctx, &kt);
        // With no server principal given, any key in the keytab that fits the ticket will do. The
        // null auth context is created by the call and kept for the later steps.
        krb5_error_code code = krb5_rd_req(ctx, &ac, &req, nullptr, kt, &opts, &ticket);
        krb5_kt_close(ctx, kt);
        // The client's name is in the encrypted part of the ticket, which can be read only once
        // the request has been accepted.
        if (code == 0) {
            char* n = nullptr;
            krb5_unparse_name(ctx, ticket->enc_part2->client, &n);
            client = n;
            krb5_free_unparsed_name(ctx, n);
        }
        return code;
    }
    // Needs a successful check first, since the answer is built from the authenticator held in the
    // auth context. The result is binary, so it is copied by length.
    std::string aprep()
    {
        krb5_data rep{};
        EXPECT_EQ(krb5_mk_rep(ctx, ac, &rep), 0);
        std::string r(rep.data, rep.length);
        krb5_free_data_contents(ctx, &rep);
        return r;
    }
    // The subkey the client put in its authenticator, or an empty string if it sent none. The
    // block handed out is the caller's to free.
    std::string subkey()
    {
        krb5_keyblock* k = nullptr;
        krb5_auth_con_getrecvsubkey(ctx, ac, &k);
        std::string r = k ? std::string(reinterpret_cast<char*>(k->contents), k->length) : "";
        if (k)
            krb5_free_keyblock(ctx, k);
        return r;
    }
};

// Fixture for logins against a live KDC. The realm is shared by the whole suite, while the
// session, the ticket cache, the scripted answers and the log start afresh in each SetUp.
struct KrbSession : TelnetSession {
    static inline KrbRealm* realm = nullptr;
    SecLog log;
    int listener = -1, peer = -1;
    const TelnetPrompts kept = tn_prompts; // the login dialog, put back after each test

    static void SetUpTestSuite()
    {
        // If the start fails the realm object stays, so that SetUp can fail each test with its
        // error text.
        realm = new KrbRealm;
        if (!realm->start())
            return;
        realm->addtestlogin();
        // With pre-authentication the KDC itself refuses a wrong password; without it the client
        // finds out when it cannot decrypt the reply. Both ways must end in the same message.
        realm->admin("addprinc -pw preauth-password +requires_preauth pre");
        // The password is correct but its expiry lies in the past, so the failure comes from its
        // age alone.
        realm->admin("addprinc -pw old-password -pwexpire \"2001-01-01 00:00:00\" old");
    }
    static void TearDownTestSuite()
    {
        // The program's Kerberos state goes first, while the realm it was set up against still
        // exists.
        kerberos_cleanup();
        delete realm;
        realm = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(realm && realm->kdc > 0) << (realm ? realm->error : "");
        TelnetSession::SetUp();
        ASSERT_TRUE(auth_encrypt_init());
        authOK = encryptOK = 1;
        s->settings.oauthenticate = s->settings.oencrypt = 1;
        // The host name decides which service the ticket is asked for, here the one on localhost.
        // The length of 10 includes the terminating zero.
        s->hostspec = newhandlefrom("localhost", 10);
        connectsocket();
        feed("\xff\xfd\x25\xff\xfd\x26\xff\xfb\x26"); // DO AUTHENTICATION, DO and WILL ENCRYPT
        takesent();
        answers.clear();
        namesasked.clear();
        lifetimesoffered.clear();
        tn_prompts.kerberosloginasked = prompt;
        // Lets kerberos_cleanup destroy tickets at quit; which ones then depends on k5byquor.
        globalsettings.k5destroy = 1;
        // Drops the context left by an earlier test, then its cache, so that each test starts
        // without tickets and has to log in.
        kerberos_cleanup();
        realm->dropcache();
        SecLog::lines.clear();
    }
    void TearDown() override
    {
        // The session may be missing if SetUp failed early. The descriptor is closed here and
        // marked -1 before the base class tears down, so that it cannot be closed twice.
        if (s && s->net.socket >= 0)
            close(s->net.socket);
        if (s)
            s->net.socket = -1;
        for (int fd : {listener, peer})
            if (fd >= 0)
                close(fd);
        // Put back on every TearDown, also those in the middle of a table test; the SetUp that
        // follows installs the scripted prompt again.
        tn_prompts = kept;
        TelnetSession::TearDown();
    }
    // A real TCP connection, so the authenticator carries our address.
    void connectsocket()
    {
        // The port stays zero, so the system picks a free one and getsockname reads it back for
        // the connect.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        // The connect completes against the listen queue before accept is called, so one thread
        // can play both ends.
        s->net.socket = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(s->net.socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        peer = accept(listener, nullptr, nullptr);
    }
    AuthModuleParams* P() const { return static_cast<AuthModuleParams*>(s->authparams); }
    EncryptState* E() const { return P() ? static_cast<EncryptState*>(P()->encstate) : nullptr; }
    KerberosAuthState* K() const { return P() ? static_cast<KerberosAuthState*>(P()->authstate) : nullptr; }

    // Sends SEND with the pairs; what we answered, split into subnegotiations.
    std::vector<std::string> send(const std::string& pairs)
    {
        // The leading 1 is the SEND command; the pairs follow, two bytes each, in the host's order
        // of preference.
        feed(sbauth(std::string("\x01", 1) + pairs));
        return subnegotiations(takesent());
    }
};

// Type 2 is Kerberos V5, and the second byte holds the modifiers: 2 for mutual, 0 for one way. The
// explicit length keeps the zero byte.
const std::string kMutual("\x02\x02", 2), kOneWay("\x02\x00", 2);

TEST_F(KrbSession, ALoginAnswersEachPairWithAnApReqTheHostAccepts)
{
    for (bool mutual : {true, false}) {
        SCOPED_TRACE(mutual ? "mutual" : "one way");
        TearDown();
        SetUp();
        answers = {{"quorvel", "test-password"}};
        // Two messages are expected: the NAME and then the IS with the AP-REQ, in that order.
        std::vector<std::string> subs = send(mutual ? kMutual : kOneWay);
        ASSERT_EQ(subs.size(), 2u) << hexof(takesent());
        EXPECT_EQ(subs[0], std::string("\x25\x03quorvel", 9)) << "NAME";
        // Five header bytes and at least one byte of AP-REQ, which check needs before it can skip
        // the header.
        ASSERT_GE(subs[1].size(), 6u);
        EXPECT_EQ(tohex(subs[1].substr(0, 5)), mutual ? "2500020200" : "2500020000") << "IS KRB_AUTH";
        EXPECT_EQ(namesasked.size(), 1u);
        EXPECT_EQ(k5byquor, 1) << "these tickets are ours";
        EXPECT_TRUE(SecLog::has("[ Sent Kerberos V5 credentials to host ]"));
        Host host;
        ASSERT_EQ(host.check(subs[1]), 0) << "the host's keytab reads our AP-REQ";
        EXPECT_EQ(host.client, "quorvel@TEST.QUORVEL");
        EXPECT_FALSE(E()->haskey) << "no key before the host has answered";
        if (mutual) {
            // REPLY, type 2, mutual, then 3 for RESPONSE and the AP-REP. It has to come before the
            // ACCEPT, because an ACCEPT without it is taken as a failure.
            feed(sbauth(std::string("\x02\x02\x02\x03", 4) + host.aprep()));
            EXPECT_EQ(K()->mutualdone, 1);
        }
        // An ACCEPT, 2, under the same modifiers as the pair. The zero for one way is built as a
        // string of length one, as a plain literal would add nothing.
        feed(sbauth(std::string("\x02\x02", 2) + (mutual ? "\x02" : std::string("\x00", 1)) + "\x02"));
        EXPECT_TRUE(SecLog::has("[ Kerberos V5 host accepts you ]"));
        ASSERT_TRUE(E()->haskey);
        EXPECT_EQ(tohex(E()->keydata, E()->keylen), tohex(host.subkey()))
            << "ENCRYPT gets the subkey of our authenticator";
        EXPECT_EQ(takesent(), "");
    }
}

TEST_F(KrbSession, TicketsInTheCacheNeedNoLogin)
{
    answers = {{"quorvel", "test-password"}};
    send(kMutual);
    ASSERT_EQ(namesasked.size(), 1u);
    k5byquor = 0;         // as if they came from elsewhere
    // Ends only the authentication state of this session. The context and the cached tickets stay,
    // so the next SEND can do without a prompt.
    auth_closesession(s); // a new connection
    std::vector<std::string> subs = send(kOneWay);
    EXPECT_EQ(subs.size(), 2u);
    EXPECT_EQ(namesasked.size(), 1u) << "no second login";
    auth_closesession(s); // the program closes its sessions before it quits
    kerberos_cleanup();
    // A fresh context is used because the program's own is gone after the cleanup. A result of 0
    // means that the cache still holds a usable ticket.
    krb5_context c;
    krb5_init_context(&c);
    EXPECT_EQ(krb5_cred_isvalid(c), 0) << "tickets we did not make stay";
    krb5_free_context(c);
}

TEST_F(KrbSession, WrongExpiredAndCancelledLogins)
{
    // The prompts field counts the calls of the prompt, and the line is a part of the log text.
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        const char* line;
        size_t prompts;
    } cases[] = {
        {"wrong password, then cancel", {{"quorvel", "wrong"}, {"", "", 2}}, "Password incorrect", 2},
        {"wrong password with pre-authentication", {{"pre", "wrong"}, {"", "", 2}}, "Password incorrect", 2},
        {"an expired password", {{"old", "old-password"}}, "Your password has expired", 1},
        {"cancelled at once", {{"", "", 2}}, "login cancelled", 1},
        {"no such principal", {{"nobody", "x"}}, "while logging in", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        answers = c.answers;
        // Two pairs are offered, yet a login that fails for the first must not be asked for again
        // for the second, and one null reply answers both. The count of prompts below checks this.
        std::vector<std::string> subs = send(kMutual + kOneWay);
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(subs[0], kNull.substr(2, 4)) << "the null reply: the host never waits for ever";
        EXPECT_TRUE(SecLog::has(c.line)) << ::testing::PrintToString(SecLog::lines);
        EXPECT_EQ(namesasked.size(), c.prompts);
        if (c.prompts == 2) {
            EXPECT_EQ(namesasked[1], c.answers[0].name) << "the name is kept for the next try";
        }
        EXPECT_EQ(k5byquor, 0) << "a failed login is no success";
    }
}

TEST_F(KrbSession, TheStoredPasswordGetsOneTry)
{
    // The settings keep the password as a length in the marker followed by the text, so the test
    // fills the slot through that layout.
    StoredPassword& slot = *reinterpret_cast<StoredPassword*>(s->settings.autologinpassword);
    std::snprintf(s->settings.username, sizeof s->settings.username, "quorvel");
    for (const char* stored : {"test-password", "not-it"}) {
        SCOPED_TRACE(stored);
        std::memset(&slot, 0, sizeof slot);
        slot.marker = uint8_t(std::strlen(stored));
        std::memcpy(slot.text, stored, slot.marker);
        // An answer is ready for both rounds, but only the wrong stored password should need it.
        // Its empty name accepts what the prompt offers, which is the session's user name.
        answers = {{"", "test-password"}};
        namesasked.clear();
        auth_closesession(s); // a new connection, closed before the context goes, as at quit
        kerberos_cleanup();
        realm->dropcache();
        std::vector<std::string> subs = send(kMutual);
        EXPECT_EQ(subs.size(), 2u);
        EXPECT_EQ(namesasked.size(), std::strcmp(stored, "not-it") == 0 ? 1u : 0u);
        if (!namesasked.empty()) {
            EXPECT_EQ(namesasked[0], "quorvel") << "the session's login name";
        }
    }
}

TEST_F(KrbSession, ATicketLifetimeAndForwardableFromTheProfile)
{
    // The profile counts in seconds and the prompt in whole minutes: 59 gives 0, 36000 gives 600,
    // and a missing entry falls back to 600.
    struct Case {
        const char* extra;
        int32_t minutes;
    } cases[] = {{" tkt_lifetime = 59\n", 0}, {" tkt_lifetime = 36000\n", 600}, {"", 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        realm->writeclientconf("profile.conf", c.extra);
        // The library reads this variable when a context is created, so the cleanup below is
        // needed before the new profile takes effect.
        setenv("KRB5_CONFIG", realm->path("profile.conf").c_str(), 1);
        auth_closesession(s);
        kerberos_cleanup();
        realm->dropcache();
        lifetimesoffered.clear();
        answers = {{"quorvel", "test-password"}};
        send(kOneWay);
        ASSERT_FALSE(lifetimesoffered.empty());
        EXPECT_EQ(lifetimesoffered[0], c.minutes);
    }
    // Back to the realm's usual profile, as the variable would otherwise outlast this test.
    setenv("KRB5_CONFIG", realm->path("krb5.conf").c_str(), 1);
    auth_closesession(s);
    kerberos_cleanup();
    // Unticking forwardable after a failed attempt asks for a ticket that is not.
    realm->dropcache();
    // The first attempt fails with the box ticked, the second succeeds with it cleared. The ticket
    // must follow the second.
    answers = {{"quorvel", "wrong", 1, 1}, {"quorvel", "test-password", 1, 0}};
    send(kOneWay);
    krb5_context ctx = telnet_context;
    ASSERT_NE(ctx, nullptr);
    krb5_ccache cc;
    ASSERT_EQ(krb5_cc_default(ctx, &cc), 0);
    krb5_principal me, tgs;
    ASSERT_EQ(krb5_cc_get_principal(ctx, cc, &me), 0);
    krb5_build_principal(ctx, &tgs, 12, "TEST.QUORVEL", "krbtgt", "TEST.QUORVEL", nullptr);
    krb5_creds match{}, creds{};
    match.client = me;
    match.server = tgs;
    ASSERT_EQ(krb5_cc_retrieve_cred(ctx, cc, 0, &match, &creds), 0);
    EXPECT_EQ(creds.ticket_flags & TKT_FLG_FORWARDABLE, 0);
    // The match structure only borrows the two principals, so they are freed once on their own,
    // and only the retrieved credentials have contents to release.
    krb5_free_cred_contents(ctx, &creds);
    krb5_free_principal(ctx, me);
    krb5_free_principal(ctx, tgs);
    krb5_cc_close(ctx, cc);
}

TEST_F(KrbSession, AHostThatFailsToProveItselfIsLeftAtOnce)
{
    // Both rows ask for mutual authentication and then fail it, once by leaving the proof out and
    // once by sending a false one.
    struct Case {
        const char* name;
        std::string reply; // after REPLY type modifiers
        const char* line;
    } cases[] = {
        {"ACCEPT without RESPONSE", "\x02", "didn't provide mutual authentication!"},
        {"a RESPONSE that is no AP-REP", "\x03garbage", "[ Mutual authentication failed:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        answers = {{"quorvel", "test-password"}};
        ASSERT_EQ(send(kMutual).size(), 2u);
        // The host claims a one-way pair in its REPLY: what we asked for holds.
        feed(sbauth(std::string("\x02\x02\x00", 3) + c.reply) + "\xff\xfb\x01typed");
        // After the failing REPLY the same chunk held IAC WILL ECHO and some text. The checks
        // below make sure that neither was acted on once the session had been given up.
        EXPECT_TRUE(SecLog::has(c.line)) << ::testing::PrintToString(SecLog::lines);
        ASSERT_EQ(alerts.size(), 1u) << "the user is told why the session ended";
        EXPECT_NE(alerts[0].find(c.line), std::string::npos) << alerts[0];
        EXPECT_EQ(P()->closing, 1);
        EXPECT_EQ(s->net.socket, -1) << "the connection is closed";
        EXPECT_EQ(takesent(), "") << "nothing answered after the failure";
        EXPECT_EQ(shown, "") << "nothing of the rest of the chunk is shown";
        EXPECT_FALSE(E()->haskey);
    }
}

TEST_F(KrbSession, EveryFailedAttemptEndsInTheNullReply)
{
    disposehandle(s->hostspec);
    // The login itself works; it is the service ticket for this host that cannot be had.
    s->hostspec = newhandlefrom("nohost", 7); // the realm has no host/nohost
    answers = {{"quorvel", "test-password"}};
    // The unknown type 5 is skipped and both Kerberos pairs fail, which still makes a single null
    // reply for the whole list.
    std::vector<std::string> subs = send(std::string("\x05\x02", 2) + kMutual + kOneWay);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0], kNull.substr(2, 4));
    EXPECT_TRUE(SecLog::has("failure on credentials"));
    // An offered pair that nobody knows is skipped for the next.
    disposehandle(s->hostspec);
    s->hostspec = newhandlefrom("localhost", 10);
    // No answer is left in the script, so this works only because the tickets of the first login
    // are still cached.
    subs = send(std::string("\x05\x02", 2) + kOneWay);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(tohex(subs[1].substr(0, 5)), "2500020000");
}

TEST_F(KrbSession, ForwardedCredentialsFollowTheAccept)
{
    // Has to be set before the ACCEPT, as that is what makes the credentials go out.
    s->settings.forwardcredentials = 1;
    answers = {{"quorvel", "test-password"}};
    ASSERT_EQ(send(kOneWay).size(), 2u);
    feed(sbauth(std::string("\x02\x02\x00\x02", 4)));
    std::vector<std::string> subs = subnegotiations(takesent());
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(tohex(subs[0].substr(0, 5)), "2500020004") << "IS KRB_FORWARD";
    EXPECT_TRUE(SecLog::has("[ Forwarded local Kerberos V5 credentials to host ]"));
    feed(sbauth(std::string("\x02\x02\x00\x05", 4)));
    EXPECT_TRUE(SecLog::has("[ Kerberos V5 host accepted forwarded credentials ]"));
    // Command 6 is the refusal, with the host's reason after it. The escape byte 1b is logged as
    // '?', so no\x1b[2J shows as no?[2J and cannot control a terminal.
    feed(sbauth(std::string("\x02\x02\x00\x06no\x1b[2J", 10)));
    EXPECT_TRUE(SecLog::has("refuses forwarded credentials because no?[2J")) << "host text is shown inert";
}

TEST_F(KrbSession, OnlyTicketsWeMadeAreDestroyedAtQuit)
{
    answers = {{"quorvel", "test-password"}};
    send(kOneWay);
    // This mark, set by the successful login, separates this test from the one where it is cleared
    // and the tickets survive.
    ASSERT_EQ(k5byquor, 1);
    auth_closesession(s); // the program closes its sessions before it quits
    kerberos_cleanup();
    krb5_context c;
    krb5_init_context(&c);
    EXPECT_NE(krb5_cred_isvalid(c), 0) << "our own tickets are gone";
    krb5_free_context(c);
}

// Keys for a text of letters, digits and '-'.
void typetext(WindowPtr d, const std::string& text)
{
    // Letters and digits map onto Qt's consecutive key codes, so 'c' is Key_A + 2. Any other
    // character is sent as the minus key, which is why the texts are limited to these.
    for (char c : text) {
        int k = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a')
            : c >= '0' && c <= '9'   ? Qt::Key_0 + (c - '0')
                                     : Qt::Key_Minus;
        feedkeypress(d, k, 0, std::string(1, c).c_str(), false);
    }
}

// The login dialog itself: a wrong password, "Password incorrect", the
// dialog again with the principal kept and the focus in the password; then
// the right one and the AP-REQ the host accepts.
TEST_F(KrbSession, ALoginThroughTheLoginDialog)
{
    tn_prompts.kerberosloginasked = kerberoslogindialog;
    // Filled in by the steps while the dialogs run and checked only after send has returned, so a
    // failed check cannot leave a dialog open.
    std::string keptname, wrongfield;
    bool secondempty = false;
    // The steps run in order over two showings: type the name and a wrong password, press Return,
    // then type the right password and press Return. Item 7 is the name and item 8 the password.
    // Each waitfor holds Return back until all characters are in the field, 5 for the first
    // password and 13 for the second.
    answer::Answers a({[&](WindowPtr d) {
                           typetext(d, "quorvel");
                           feedkeypress(d, Qt::Key_Tab, 0, "\t", false);
                           typetext(d, "wrong");
                           answer::active()->waitfor = [&](WindowPtr dd) {
                               wrongfield = answer::itemtext(dd, 8);
                               return wrongfield.size() == 5;
                           };
                       },
                       answer::returnkey(),
                       [&](WindowPtr d) {
                           keptname = answer::itemtext(d, 7);
                           secondempty = answer::itemtext(d, 8).empty() && getdialogkeyboardfocus(d) == 8;
                           typetext(d, "test-password");
                           answer::active()->waitfor = [](WindowPtr dd) {
                               return answer::itemtext(dd, 8).size() == 13;
                           };
                       },
                       answer::returnkey()});
    std::vector<std::string> subs = send(kOneWay);
    ASSERT_EQ(subs.size(), 2u) << hexof(takesent()) << ::testing::PrintToString(SecLog::lines);
    // Four steps but two dialogs, as each Return belongs to the dialog filled in just before.
    EXPECT_EQ(a.shown(), 2u);
    EXPECT_EQ(wrongfield, std::string(5, '\xA5')) << "bullets only";
    EXPECT_EQ(keptname, "quorvel") << "the principal is kept for the next try";
    EXPECT_TRUE(secondempty) << "the password starts empty, with the focus";
    EXPECT_TRUE(SecLog::has("Password incorrect"));
    Host host;
    ASSERT_EQ(host.check(subs[1]), 0);
    EXPECT_EQ(host.client, "quorvel@TEST.QUORVEL");
    EXPECT_EQ(k5byquor, 1);
    // Whatever else is logged during a login, the password must not appear in any line.
    for (const std::string& line : SecLog::lines)
        EXPECT_EQ(line.find("test-password"), std::string::npos) << line;
}

TEST_F(KrbSession, ALoginCancelledInTheDialogSendsTheNullReply)
{
    tn_prompts.kerberosloginasked = kerberoslogindialog;
    // Item 2 is the cancel button, the same number the scripted prompt returns to cancel.
    answer::Answers a({answer::click(2)});
    std::vector<std::string> subs = send(kMutual);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0], kNull.substr(2, 4));
    EXPECT_EQ(a.shown(), 1u);
    EXPECT_EQ(k5byquor, 0);
}

} // namespace
