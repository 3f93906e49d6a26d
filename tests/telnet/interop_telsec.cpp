// Whole telnet sessions that authenticate with Kerberos V5 against the
// test's own realm (krbrealm.h): against the real telnetd started with
// Kerberos authentication, and against a scripted host that also speaks
// ENCRYPT (RFC 2946) with each DES and triple-DES type, its feedback modes
// written here over OpenSSL's DES blocks, checking our bytes both ways.
#include "core/connect_fixture.h"
#include "krbrealm.h"
#include "secfixture.h"

#include "config/strings.h"
#include "core/connect.h"
#include "core/mainloop.h"
#include "platform/resources.h"
#include "telnet/encrypt.h"
#include "telnet/krb5auth.h"
#include "telnet/telnet.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using conntest::ConnTest;
using conntest::Peer;

// The tests drive a client session in this process and watch two things: the text the session
// shows and the lines in the security log. SecureSession keeps one realm for the whole suite but
// empties the ticket cache before each test, so a test's first connection logs in through the
// prompt hook and later ones can reuse the ticket. ScriptedHost plays the far end on its own
// thread and reports back through strings guarded by a mutex, which the tests poll while they pump
// the client. PeerCipher holds the keystream for one direction of that host, and stays in step
// only if each enciphered byte passes through it once, in wire order.
int32_t loginprompt(char* name, char* password, size_t size, int32_t*, int32_t*)
{
    // The pair must match the principal that addtestlogin() creates, or the KDC turns the login
    // down.
    std::snprintf(name, size, "quorvel");
    std::snprintf(password, size, "test-password");
    return 1;
}

struct SecureSession : ConnTest {
    static inline KrbRealm* realm = nullptr;
    SecLog log;
    static void SetUpTestSuite()
    {
        // A failed start is not reported here: it leaves its reason in realm->error and SetUp()
        // shows it for each test. Passing true asks for tickets without the KDC's authorisation
        // data, which keeps the AP-REQ small enough for telnetd's buffer.
        realm = new KrbRealm;
        if (realm->start(true))
            realm->addtestlogin();
    }
    static void TearDownTestSuite()
    {
        // The client's Kerberos state goes before the realm, because the environment it was built
        // from names files in the realm's temporary folder.
        kerberos_cleanup();
        delete realm;
        realm = nullptr;
    }
    void SetUp() override
    {
        ConnTest::SetUp();
        conntest::loadappstrings();
        ASSERT_TRUE(realm && realm->kdc > 0) << (realm ? realm->error : "");
        ASSERT_TRUE(auth_encrypt_init());
        authOK = encryptOK = 1;
        k5_loginprompt = loginprompt;
        // State held from an earlier test is released first and the cache file is unlinked after
        // it, so the test starts without a ticket and has to log in.
        kerberos_cleanup();
        realm->dropcache();
    }
    void TearDown() override
    {
        // The base class tears down first, while the prompt hook and the two module flags are
        // still set.
        ConnTest::TearDown();
        k5_loginprompt = nullptr;
        authOK = encryptOK = 0;
    }
    SessionRecord* secure(int port)
    {
        SessionRecord* s = newsession(kConnTelnet, "localhost " + std::to_string(port));
        s->settings.oauthenticate = 1;
        s->settings.oencrypt = 1;
        s->settings.encryptoutmask = s->settings.encryptinmask = 0;
        return s;
    }
    static AuthModuleParams* P(SessionRecord* s) { return static_cast<AuthModuleParams*>(s->authparams); }
    // The wait also stops when the session ends, so a refused connection fails at once and not
    // after 20 seconds. The second search then tells the two outcomes apart, and still accepts
    // text that arrived together with the end.
    static bool sees(SessionRecord* s, const std::string& text, int ms = 20000)
    {
        return pump([&] { return got(s).find(text) != std::string::npos || ended(s); }, ms) &&
               got(s).find(text) != std::string::npos;
    }
};

// ---- The real telnetd, with Kerberos V5 authentication ----

TEST_F(SecureSession, TelnetdReadsOurApReqAndNobodyWaits)
{
    // This telnetd reads our AP-REQ with its keytab but cannot check the
    // authenticator's checksum under an AES session key, so it refuses; we
    // answer with the null reply and it ends the session at once (it was
    // told to let only valid Kerberos users in).
    for (bool ticket : {false, true}) {
        // The order of the passes matters: the first drops the cache and logs in, and the second
        // lives on the ticket the first one left there.
        SCOPED_TRACE(ticket ? "with a ticket" : "after a login");
        if (!ticket)
            realm->dropcache();
        // The log is static and outlives a session, so without this the second pass could be
        // satisfied by lines from the first.
        SecLog::lines.clear();
        Peer inetd;
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(
            conntest::starttelnetd(inetd, &port, {"-a", "valid", "-S", "host/localhost@TEST.QUORVEL"}));
        SessionRecord* s = secure(port);
        got(s).clear();
        ASSERT_EQ(openconn(s), 0);
        EXPECT_TRUE(sees(s, "Authorization failed")) << got(s) << ::testing::PrintToString(SecLog::lines);
        EXPECT_TRUE(SecLog::has("[ Sent Kerberos V5 credentials to host ]")) << ::testing::PrintToString(SecLog::lines);
        EXPECT_TRUE(SecLog::has("[ Kerberos V5 host refuses authentication because checksum verification failed"))
            << ::testing::PrintToString(SecLog::lines);
        EXPECT_FALSE(SecLog::has("krb5_rd_req failed")) << "the host could read our AP-REQ";
        // The counter tells a login from a reused ticket: 1 after the prompt, 0 when the cache was
        // enough. It is set back to 0 by hand so that the second pass counts from nothing.
        EXPECT_EQ(k5byquor, ticket ? 0 : 1);
        k5byquor = 0;
        EXPECT_TRUE(pump([s] { return ended(s); })) << "the host ended the session";
        EXPECT_EQ(s->authparams, nullptr) << "the module's state went with the connection";
        releaseconn(s, 0);
        inetd.stop();
    }
}

// ---- A scripted host with ENCRYPT ----

// DES blocks from OpenSSL; the feedback written here from RFC 2952 and 2953.
struct PeerCipher {
    // Owned by this object from init() on. It stays null if the connection ends before the keys
    // are known, which EVP_CIPHER_free accepts.
    EVP_CIPHER* cipher = nullptr;
    std::vector<uint8_t> key; // 8 or 24 bytes
    uint8_t reg[8] = {};      // CFB: the last cipher block; OFB: the last keystream block
    uint8_t ks[8] = {};
    int index = 8;
    bool cfb = true;
    ~PeerCipher() { EVP_CIPHER_free(cipher); }
    void init(bool des3, bool cfbmode, const std::vector<uint8_t>& k, const uint8_t iv[8])
    {
        // Single DES lives in OpenSSL's legacy provider. Loading any provider by hand switches off
        // the automatic loading of the default one, which triple DES needs, so both are loaded.
        // The statics make this happen once per process.
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* dflt = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)dflt;
        // ECB gives the bare block operation; the chaining is done in next().
        cipher = EVP_CIPHER_fetch(nullptr, des3 ? "DES-EDE3-ECB" : "DES-ECB", nullptr);
        key = k;
        cfb = cfbmode;
        std::memcpy(reg, iv, 8);
        // An index of 8 means the keystream block is used up, so the first call of next()
        // enciphers the IV to make a fresh one.
        index = 8;
    }
    // Enciphers one block, and is used for deciphering too: CFB and OFB both XOR the data with
    // enciphered blocks and never run the cipher backwards.
    void block(const uint8_t in[8], uint8_t out[8])
    {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex2(c, cipher, key.data(), nullptr, nullptr);
        EVP_CIPHER_CTX_set_padding(c, 0);
        EVP_EncryptUpdate(c, out, &n, in, 8);
        EVP_CIPHER_CTX_free(c);
    }
    // Handles one byte and advances the stream. Bytes 0 to 7 use the enciphered IV; byte 8 finds
    // index at 8 and enciphers reg again, which by then holds the last eight cipher bytes (CFB) or
    // the last keystream block (OFB). The direction makes a difference only in CFB.
    uint8_t next(uint8_t b, bool encipher)
    {
        if (index == 8) {
            block(reg, ks);
            if (!cfb)
                std::memcpy(reg, ks, 8);
            index = 0;
        }
        const uint8_t out = uint8_t(b ^ ks[index]);
        // CFB feeds back the cipher byte, which is the result when enciphering but the input when
        // deciphering. Overwriting reg here is harmless to the current block, as its keystream is
        // already in ks.
        if (cfb)
            reg[index] = encipher ? out : b;
        index++;
        return out;
    }
};

// Set type and mutual before start(): the thread reads them without the lock. After that, the
// test's side uses findings() and whattyped(), which copy under the mutex.
struct ScriptedHost {
    int listener = -1, fd = -1, port = 0;
    uint8_t type = 1;
    bool mutual = true;
    std::thread thread;
    std::mutex m;
    std::string report;     // what the host found, one finding a line
    std::string typed;      // our bytes after our START, deciphered
    std::atomic<bool> done {false};

    void note(const std::string& line)
    {
        std::lock_guard<std::mutex> g(m);
        report += line + "\n";
    }
    std::string findings()
    {
        std::lock_guard<std::mutex> g(m);
        return report;
    }
    std::string whattyped()
    {
        std::lock_guard<std::mutex> g(m);
        return typed;
    }
    bool start()
    {
        // Port 0 lets the system choose a free port, which getsockname() reads back. The socket is
        // listening before the thread exists, so a client may connect as soon as start() returns.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 1) != 0)
            return false;
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        thread = std::thread([this] { serve(); });
        return true;
    }
    ~ScriptedHost()
    {
        // The thread's waits last at most 50 ms each, so it soon sees the flag. It is joined
        // before the sockets are closed, since it uses both descriptors until it returns.
        done = true;
        if (thread.joinable())
            thread.join();
        for (int f : {listener, fd})
            if (f >= 0)
                close(f);
    }
    // MSG_NOSIGNAL turns a write to a client that has gone into an ignored error, where SIGPIPE
    // would end the whole test process.
    void put(const std::string& b) { (void)::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
    void sub(uint8_t opt, const std::string& payload)
    {
        std::string m = "\xff\xfa";
        m.push_back(char(opt));
        // A 0xFF inside a subnegotiation is doubled so it is not read as the start of a command:
        // the IV bytes 11 FF 22 travel as 11 FF FF 22.
        for (char c : payload) {
            m.push_back(c);
            if (uint8_t(c) == 0xFF)
                m.push_back(c);
        }
        put(m + "\xff\xf0");
    }

    // The 3DES key orders that mirror the client's: our input keys are its
    // output keys and the other way round.
    static std::vector<uint8_t> keys(const std::string& k, bool clientoutput, bool des3)
    {
        std::vector<uint8_t> b(k.begin(), k.end());
        if (!des3)
            return std::vector<uint8_t>(b.begin(), b.begin() + 8);
        // The key is cut into 8-byte pieces and three are picked by number. A 32-byte key has n =
        // 4, so the client's output uses row 2, {1, 3, 0}: bytes 8-15, 24-31 and 0-7. The other
        // direction takes pieces 0, 1 and 2. Triple DES needs at least two pieces here, and from
        // seven pieces on the last row is used.
        const size_t n = b.size() / 8;
        static const int outorder[6][3] = {{1, 0, 1}, {1, 2, 0}, {1, 3, 0}, {1, 3, 4}, {3, 4, 5}, {0, 1, 2}};
        const int inorder[3] = {0, 1, n == 2 ? 0 : 2};
        const int* order = clientoutput ? outorder[(n > 7 ? 7 : n) - 2] : inorder;
        std::vector<uint8_t> out;
        for (int i = 0; i < 3; i++)
            out.insert(out.end(), b.begin() + 8 * order[i], b.begin() + 8 * order[i] + 8);
        return out;
    }

    // The host's whole conversation: offer, check the AP-REQ, take its subkey, exchange IVs and
    // key numbers, then START. Replies are sent from inside the parser, each prompted by the
    // client's last subnegotiation. It returns when the client closes or done is set.
    void serve()
    {
        // Waiting in short slices lets the destructor stop a host that no client ever reached. At
        // that point no Kerberos state exists, so the early return has nothing to free.
        pollfd p {listener, POLLIN, 0};
        while (!done && poll(&p, 1, 50) == 0) {
        }
        if (done)
            return;
        fd = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        krb5_context ctx;
        krb5_init_context(&ctx);
        krb5_auth_context ac = nullptr;
        // Types 1 and 2 are single DES, 3 and 4 triple DES; the odd ones use CFB and the even ones
        // OFB.
        const bool des3 = type >= 3, cfb = type == 1 || type == 3;
        PeerCipher in, out; // in: the client's output; out: ours
        std::string key;
        // The 0xFF in the IV makes the client undo the doubling that sub() applies; a client that
        // kept both bytes would have a wrong IV.
        const uint8_t myiv[8] = {0x11, 0xFF, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        bool clientencrypts = false, started = false;
        put("\xff\xfd\x25\xff\xfb\x26\xff\xfd\x26");
        sub(37, std::string("\x01\x02", 2) + char(mutual ? 2 : 0));
        std::string buf;
        enum { Data, Iac, Cmd, Sub, SubIac } st = Data;
        std::string sb;
        while (!done) {
            pollfd q {fd, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0)
                continue;
            uint8_t chunk[4096];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; i++) {
                // Deciphering comes before telnet parsing, because the commands themselves are
                // enciphered too. The flag is tested for each byte, so data that shares a chunk
                // with the client's START is already deciphered from the first byte after it.
                uint8_t c = chunk[i];
                if (clientencrypts)
                    c = in.next(c, false);
                switch (st) {
                case Data:
                    if (c == 0xFF)
                        st = Iac;
                    else if (clientencrypts) {
                        std::lock_guard<std::mutex> g(m);
                        typed.push_back(char(c));
                    }
                    break;
                case Iac:
                    // WILL, WONT, DO and DONT (0xFB to 0xFE) carry one more byte, which Cmd
                    // swallows unanswered. A second 0xFF is an escaped data byte, recorded once
                    // below.
                    st = c == 0xFA ? Sub : (c >= 0xFB && c != 0xFF ? Cmd : Data);
                    if (c == 0xFA)
                        sb.clear();
                    if (c == 0xFF && clientencrypts) {
                        std::lock_guard<std::mutex> g(m);
                        typed.push_back(char(c));
                    }
                    break;
                case Cmd:
                    st = Data;
                    break;
                case Sub:
                    if (c == 0xFF)
                        st = SubIac;
                    else
                        sb.push_back(char(c));
                    break;
                case SubIac:
                    if (c == 0xFF) {
                        sb.push_back(char(c));
                        st = Sub;
                        break;
                    }
                    st = Data;
                    // Here sb[0] is the option, sb[1] the IS command, sb[2] and sb[3] the
                    // authentication pair and sb[4] the message kind, so the AP-REQ starts at
                    // sb[5].
                    if (uint8_t(sb[0]) == 37 && sb.size() > 5 && sb[1] == 0 && sb[4] == 0) {
                        krb5_data req {KV5M_DATA, unsigned(sb.size() - 5), sb.data() + 5};
                        krb5_keytab kt = nullptr;
                        // The default keytab is the realm's own, through the KRB5_KTNAME that
                        // KrbRealm::start() sets.
                        krb5_kt_default(ctx, &kt);
                        krb5_ticket* t = nullptr;
                        krb5_error_code rc = krb5_rd_req(ctx, &ac, &req, nullptr, kt, nullptr, &t);
                        krb5_kt_close(ctx, kt);
                        note((rc ? "ap-req bad " : "ap-req good ") + std::to_string(sb.size() - 5));
                        if (t)
                            krb5_free_ticket(ctx, t);
                        // This leaves the switch, not the read loop: the host falls silent, and
                        // the test fails on its wait with the finding in its message.
                        if (rc)
                            break;
                        krb5_keyblock* k = nullptr;
                        // The encryption keys come from the subkey the client put in its
                        // authenticator, so this relies on the client sending one. The bytes are
                        // copied because the keyblock is freed at once.
                        krb5_auth_con_getrecvsubkey(ctx, ac, &k);
                        key.assign(reinterpret_cast<char*>(k->contents), k->length);
                        krb5_free_keyblock(ctx, k);
                        const std::string head = std::string("\x02\x02", 2) + char(mutual ? 2 : 0);
                        // For mutual authentication the AP-REP goes out before the acceptance,
                        // built from the same auth context that read the AP-REQ.
                        if (mutual) {
                            krb5_data rep {};
                            krb5_mk_rep(ctx, ac, &rep);
                            sub(37, head + "\x03" + std::string(rep.data, rep.length));
                            krb5_free_data_contents(ctx, &rep);
                        }
                        sub(37, head + "\x02");
                        sub(38, std::string("\x01", 1) + char(type));
                        // The explicit length keeps the zero byte; a plain C string would end
                        // before it.
                        std::string is = std::string("\x00", 1) + char(type) + "\x01";
                        sub(38, is + std::string(reinterpret_cast<const char*>(myiv), 8));
                        out.init(des3, cfb, keys(key, false, des3), myiv);
                    } else if (uint8_t(sb[0]) == 38 && sb.size() >= 12 && sb[1] == 0 && uint8_t(sb[2]) == type) {
                        // The client's IV for its output.
                        in.init(des3, cfb, keys(key, true, des3), reinterpret_cast<const uint8_t*>(sb.data() + 4));
                        // The size test above guarantees a full IV: four leading bytes and eight
                        // of IV make 12. The client's output can be deciphered from here on, but
                        // that begins only at its START.
                        sub(38, std::string("\x02", 1) + char(type) + "\x02");
                        note("client iv");
                    } else if (uint8_t(sb[0]) == 38 && sb.size() == 4 && sb[1] == 2 && sb[3] == 2) {
                        sub(38, std::string("\x07\x00", 2)); // ENC_KEYID 0 for our output
                    } else if (uint8_t(sb[0]) == 38 && sb.size() >= 2 && sb[1] == 7) {
                        sub(38, std::string("\x08", 1) + sb.substr(2)); // DEC_KEYID for its output
                        // A repeated key number is still answered, but START and the greeting go
                        // out once.
                        if (!started) {
                            started = true;
                            sub(38, std::string("\x03\x00", 2)); // START: our output enciphered from here
                            std::string hello = "hello \xff\xff from the host\r\n";
                            // The 0xFF is doubled first and enciphered afterwards, so the client
                            // must decipher before it folds the pair into one.
                            std::string wire;
                            for (char ch : hello)
                                wire.push_back(char(out.next(uint8_t(ch), true)));
                            put(wire);
                        }
                    } else if (uint8_t(sb[0]) == 38 && sb.size() >= 2 && sb[1] == 3) {
                        clientencrypts = true; // every byte after this START is enciphered
                        note("client start");
                    }
                    break;
                }
            }
        }
        // Still null if no AP-REQ arrived. It is freed before the context it belongs to.
        if (ac)
            krb5_auth_con_free(ctx, ac);
        krb5_free_context(ctx);
    }
};

TEST_F(SecureSession, EveryTypeEnciphersBothWaysWithAScriptedHost)
{
    // Type 2 runs with one-way authentication, so the path without an AP-REP is covered as well.
    struct Case {
        uint8_t type;
        bool mutual;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(enctype_names[c.type]);
        SecLog::lines.clear();
        ScriptedHost host;
        host.type = c.type;
        host.mutual = c.mutual;
        ASSERT_TRUE(host.start());
        SessionRecord* s = secure(host.port);
        got(s).clear();
        ASSERT_EQ(openconn(s), 0);
        ASSERT_TRUE(sees(s, "hello \xff from the host\r\n")) << tohex(got(s)) << "\n" << host.findings()
                                                            << ::testing::PrintToString(SecLog::lines);
        EXPECT_NE(host.findings().find("ap-req good"), std::string::npos) << host.findings();
        // The greeting proves only the host-to-client direction. The client's START reaches the
        // host's thread in its own time, so the test waits for it before typing.
        ASSERT_TRUE(pump([&] { return host.findings().find("client start") != std::string::npos; }))
            << host.findings() << ::testing::PrintToString(SecLog::lines);
        ASSERT_NE(P(s), nullptr);
        EXPECT_EQ(P(s)->inputon, 1);
        EXPECT_EQ(P(s)->outputon, 1);
        type(s, "typed \xff\xff secret\r");
        // Waiting for the end of the text means the exact comparison below sees the whole line.
        // The two typed 0xFF bytes come out as one because serve() folds the pair.
        EXPECT_TRUE(pump([&] { return host.whattyped().find("secret\r") != std::string::npos; }))
            << tohex(host.whattyped());
        EXPECT_EQ(tohex(host.whattyped()), tohex("typed \xff secret\r"));
        // This bites in the first pass, where the emptied cache forces the password login; later
        // passes can use its ticket.
        EXPECT_FALSE(SecLog::has("test-password")) << "no secret in the log";
        closeconn(s);
        EXPECT_TRUE(pump([s] { return ended(s); }));
        releaseconn(s, 0);
    }
}

} // namespace

