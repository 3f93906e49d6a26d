// Whole telnet sessions that authenticate with Kerberos V5 against the
// test's own realm (krbrealm.h): against the real telnetd started with
// Kerberos authentication (which refuses our valid authenticator: shown
// from its trace and our relayed bytes), and against a scripted host that also speaks
// ENCRYPT (RFC 2946) with each DES and triple-DES type, its feedback modes
// written here over OpenSSL's DES blocks, checking our bytes both ways.
#include "app/connect_fixture.h"
#include "telnet/krbrealm.h"
#include "telnet/secfixture.h"

#include "config/strings.h"
#include "app/connection.h"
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

#include <krb5.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

using conntest::ConnTest;
using conntest::Peer;

int32_t loginprompt(char* name, char* password, size_t size, int32_t*, int32_t*)
{
    std::snprintf(name, size, "quorvel");
    std::snprintf(password, size, "test-password");
    return 1;
}

struct SecureSession : ConnTest {
    static inline KrbRealm* realm = nullptr;
    SecLog log;
    const TelnetPrompts kept = tn_prompts; // the login dialog, put back after each test
    static void SetUpTestSuite()
    {
        realm = new KrbRealm;
        if (realm->start(true))
            realm->addtestlogin();
    }
    static void TearDownTestSuite()
    {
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
        tn_prompts.kerberosloginasked = loginprompt;
        kerberos_cleanup();
        realm->dropcache();
    }
    void TearDown() override
    {
        ConnTest::TearDown();
        tn_prompts = kept;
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
    static bool sees(SessionRecord* s, const std::string& text, int ms = 20000)
    {
        return pump([&] { return got(s).find(text) != std::string::npos || ended(s); }, ms) &&
            got(s).find(text) != std::string::npos;
    }
};

// ---- The real telnetd, with Kerberos V5 authentication ----

// Our bytes on their way to the host, copied by a relay between us and it.
const std::string relayscript = testpeers::pythonpeer(R"PY(
u = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
while True:
    r, _, _ = select.select([c, u], [], [])
    d = (c if c in r else u).recv(65536)
    if not d:
        break
    if c in r:
        u.sendall(d)
        print('C', d.hex(), flush=True)
    else:
        c.sendall(d)
)PY");

// The payload of our IAC SB AUTHENTICATION IS ... IAC SE in what the relay copied, IAC IAC undone.
std::string authis(const std::string& relayed)
{
    std::string bytes;
    for (size_t at = relayed.find("C "); at != std::string::npos; at = relayed.find("C ", at + 1)) {
        size_t end = relayed.find('\n', at);
        for (size_t i = at + 2; i + 1 < end; i += 2)
            bytes += char(std::stoi(relayed.substr(i, 2), nullptr, 16));
    }
    const std::string start("\xff\xfa\x25\x00", 4);
    size_t from = bytes.find(start);
    if (from == std::string::npos)
        return "";
    std::string payload;
    for (size_t i = from + start.size(); i + 1 < bytes.size(); i++) {
        if (bytes[i] == '\xff' && bytes[i + 1] == '\xf0')
            return payload;
        if (bytes[i] == '\xff')
            i++;
        payload += bytes[i];
    }
    return "";
}

// The checksum in the authenticator of an IS KRB_AUTH payload, checked as RFC 2942 and RFC 4120
// ask: over the two bytes of the authentication type pair, keyed with the ticket's session key,
// key usage 10.  An empty text when it holds, else what failed.
std::string checkauthenticator(const std::string& is)
{
    if (is.size() < 4 || is[2] != 0)
        return "no KRB_AUTH in the IS message";
    // telnetd has seen this request already: no replay cache here.
    setenv("KRB5RCACHETYPE", "none", 1);
    krb5_context ctx = nullptr;
    krb5_init_context(&ctx);
    krb5_auth_context ac = nullptr;
    krb5_keytab kt = nullptr;
    krb5_kt_default(ctx, &kt);
    krb5_data req{};
    req.length = unsigned(is.size() - 3);
    req.data = const_cast<char*>(is.data() + 3);
    krb5_ticket* ticket = nullptr;
    std::string why;
    auto said = [ctx](const char* what, krb5_error_code code) {
        const char* m = krb5_get_error_message(ctx, code);
        std::string r = std::string(what) + ": " + m;
        krb5_free_error_message(ctx, m);
        return r;
    };
    krb5_authenticator* a = nullptr;
    krb5_keyblock* key = nullptr;
    if (krb5_error_code code = krb5_rd_req(ctx, &ac, &req, nullptr, kt, nullptr, &ticket))
        why = said("krb5_rd_req", code);
    else if (krb5_auth_con_getauthenticator(ctx, ac, &a) != 0 || !a->checksum)
        why = "the authenticator has no checksum";
    else if (krb5_auth_con_getkey(ctx, ac, &key) != 0)
        why = "no session key";
    if (why.empty()) {
        krb5_data pair{};
        pair.length = 2;
        pair.data = const_cast<char*>(is.data());
        krb5_boolean valid = false;
        krb5_error_code code = krb5_c_verify_checksum(ctx, key, KRB5_KEYUSAGE_AP_REQ_AUTH_CKSUM, &pair, a->checksum,
                                                      &valid);
        if (code)
            why = said("krb5_c_verify_checksum", code);
        else if (!valid)
            why = "the checksum does not match the type pair";
    }
    if (key)
        krb5_free_keyblock(ctx, key);
    if (a)
        krb5_free_authenticator(ctx, a);
    if (ticket)
        krb5_free_ticket(ctx, ticket);
    if (ac)
        krb5_auth_con_free(ctx, ac);
    krb5_kt_close(ctx, kt);
    krb5_free_context(ctx);
    unsetenv("KRB5RCACHETYPE");
    return why;
}

std::string readfile(const std::string& path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(SecureSession, TelnetdRefusesAChecksumThatRfc4120Accepts)
{
    // The host, not we, is at fault here, and this test shows it rather than taking the refusal
    // on trust.  The trace has telnetd decrypt our AP-REQ and read our authenticator; the
    // relay's copy of that AP-REQ has a checksum over the type pair, keyed with the session key
    // under key usage 10, exactly as RFC 2942 and RFC 4120 ask, and it checks.  telnetd then
    // says "checksum verification failed: Bad encryption type": the answer of MIT's old
    // krb5_verify_checksum call (which takes the key as a bare seed and guesses its type) to a
    // keyed AES checksum.  It refuses every client under an AES session key the same way.
    for (bool ticket : {false, true}) {
        SCOPED_TRACE(ticket ? "with a ticket" : "after a login");
        if (!ticket)
            realm->dropcache();
        SecLog::lines.clear();
        const std::string trace = realm->path(ticket ? "trace-ticket" : "trace-login");
        setenv("KRB5_TRACE", trace.c_str(), 1); // ours, and telnetd's through the inetd
        kerberos_cleanup();                     // our next context reads it
        Peer inetd, relay;
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(
            conntest::starttelnetd(inetd, &port, {"-a", "valid", "-S", "host/localhost@TEST.QUORVEL"}));
        unsetenv("KRB5_TRACE");
        ASSERT_TRUE(relay.start({"python3", "-c", relayscript, std::to_string(port)}));
        ASSERT_TRUE(relay.waitoutput("\n")) << "the relay did not start";
        SessionRecord* s = secure(std::stoi(relay.output()));
        got(s).clear();
        ASSERT_EQ(openconn(s), 0);
        EXPECT_TRUE(sees(s, "Authorization failed")) << got(s) << ::testing::PrintToString(SecLog::lines);
        EXPECT_TRUE(SecLog::has("[ Sent Kerberos V5 credentials to host ]")) << ::testing::PrintToString(SecLog::lines);
        EXPECT_TRUE(SecLog::has("[ Kerberos V5 host refuses authentication because checksum verification failed: "
                                "Bad encryption type"))
            << ::testing::PrintToString(SecLog::lines);
        EXPECT_FALSE(SecLog::has("krb5_rd_req failed")) << "the host could read our AP-REQ";
        EXPECT_EQ(k5byquor, ticket ? 0 : 1);
        k5byquor = 0;
        EXPECT_TRUE(pump([s] { return ended(s); })) << "the host ended the session";
        EXPECT_EQ(s->authparams, nullptr) << "the module's state went with the connection";
        releaseconn(s, 0);

        // What telnetd made of our AP-REQ, from its own trace lines.
        const std::string lines = readfile(trace);
        const std::string me = "[" + std::to_string(getpid()) + "]";
        bool decrypted = false, read = false;
        for (size_t at = 0; at < lines.size();) {
            size_t end = lines.find('\n', at);
            std::string line = lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? lines.size() : end + 1;
            if (line.rfind(me, 0) == 0)
                continue;
            decrypted = decrypted ||
                line.find("Decrypted AP-REQ with server principal host/localhost") != std::string::npos;
            read = read || line.find("Authenticator contains subkey") != std::string::npos;
        }
        EXPECT_TRUE(decrypted && read) << "telnetd's trace:\n" << lines;
        // And the checksum it refused.
        const std::string copied = relay.output();
        relay.stop();
        const std::string is = authis(copied);
        ASSERT_FALSE(is.empty()) << "the relay saw no IS message: " << relay.output();
        EXPECT_EQ(checkauthenticator(is), "") << "our authenticator's checksum";
        inetd.stop();
    }
}

// ---- A scripted host with ENCRYPT ----

// DES blocks from OpenSSL; the feedback written here from RFC 2952 and 2953.
struct PeerCipher {
    EVP_CIPHER* cipher = nullptr;
    std::vector<uint8_t> key; // 8 or 24 bytes
    uint8_t reg[8] = {};      // CFB: the last cipher block; OFB: the last keystream block
    uint8_t ks[8] = {};
    int index = 8;
    bool cfb = true;
    ~PeerCipher() { EVP_CIPHER_free(cipher); }
    void init(bool des3, bool cfbmode, const std::vector<uint8_t>& k, const uint8_t iv[8])
    {
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* dflt = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)dflt;
        cipher = EVP_CIPHER_fetch(nullptr, des3 ? "DES-EDE3-ECB" : "DES-ECB", nullptr);
        key = k;
        cfb = cfbmode;
        std::memcpy(reg, iv, 8);
        index = 8;
    }
    void block(const uint8_t in[8], uint8_t out[8])
    {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex2(c, cipher, key.data(), nullptr, nullptr);
        EVP_CIPHER_CTX_set_padding(c, 0);
        EVP_EncryptUpdate(c, out, &n, in, 8);
        EVP_CIPHER_CTX_free(c);
    }
    uint8_t next(uint8_t b, bool encipher)
    {
        if (index == 8) {
            block(reg, ks);
            if (!cfb)
                std::memcpy(reg, ks, 8);
            index = 0;
        }
        const uint8_t out = uint8_t(b ^ ks[index]);
        if (cfb)
            reg[index] = encipher ? out : b;
        index++;
        return out;
    }
};

struct ScriptedHost {
    int listener = -1, fd = -1, port = 0;
    uint8_t type = 1;
    bool mutual = true;
    std::thread thread;
    std::mutex m;
    std::string report; // what the host found, one finding a line
    std::string typed;  // our bytes after our START, deciphered
    std::atomic<bool> done{false};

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
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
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
        done = true;
        if (thread.joinable())
            thread.join();
        for (int f : {listener, fd})
            if (f >= 0)
                close(f);
    }
    void put(const std::string& b) { (void)::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
    void sub(uint8_t opt, const std::string& payload)
    {
        std::string m = "\xff\xfa";
        m.push_back(char(opt));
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
        const size_t n = b.size() / 8;
        static const int outorder[6][3] = {{1, 0, 1}, {1, 2, 0}, {1, 3, 0}, {1, 3, 4}, {3, 4, 5}, {0, 1, 2}};
        const int inorder[3] = {0, 1, n == 2 ? 0 : 2};
        const int* order = clientoutput ? outorder[(n > 7 ? 7 : n) - 2] : inorder;
        std::vector<uint8_t> out;
        for (int i = 0; i < 3; i++)
            out.insert(out.end(), b.begin() + 8 * order[i], b.begin() + 8 * order[i] + 8);
        return out;
    }

    void serve()
    {
        pollfd p{listener, POLLIN, 0};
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
        const bool des3 = type >= 3, cfb = type == 1 || type == 3;
        PeerCipher in, out; // in: the client's output; out: ours
        std::string key;
        const uint8_t myiv[8] = {0x11, 0xFF, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        bool clientencrypts = false, started = false;
        put("\xff\xfd\x25\xff\xfb\x26\xff\xfd\x26");
        sub(37, std::string("\x01\x02", 2) + char(mutual ? 2 : 0));
        std::string buf;
        enum { Data, Iac, Cmd, Sub, SubIac } st = Data;
        std::string sb;
        while (!done) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0)
                continue;
            uint8_t chunk[4096];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; i++) {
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
                    if (uint8_t(sb[0]) == 37 && sb.size() > 5 && sb[1] == 0 && sb[4] == 0) {
                        krb5_data req{KV5M_DATA, unsigned(sb.size() - 5), sb.data() + 5};
                        krb5_keytab kt = nullptr;
                        krb5_kt_default(ctx, &kt);
                        krb5_ticket* t = nullptr;
                        krb5_error_code rc = krb5_rd_req(ctx, &ac, &req, nullptr, kt, nullptr, &t);
                        krb5_kt_close(ctx, kt);
                        note((rc ? "ap-req bad " : "ap-req good ") + std::to_string(sb.size() - 5));
                        if (t)
                            krb5_free_ticket(ctx, t);
                        if (rc)
                            break;
                        krb5_keyblock* k = nullptr;
                        krb5_auth_con_getrecvsubkey(ctx, ac, &k);
                        key.assign(reinterpret_cast<char*>(k->contents), k->length);
                        krb5_free_keyblock(ctx, k);
                        const std::string head = std::string("\x02\x02", 2) + char(mutual ? 2 : 0);
                        if (mutual) {
                            krb5_data rep{};
                            krb5_mk_rep(ctx, ac, &rep);
                            sub(37, head + "\x03" + std::string(rep.data, rep.length));
                            krb5_free_data_contents(ctx, &rep);
                        }
                        sub(37, head + "\x02");
                        sub(38, std::string("\x01", 1) + char(type));
                        std::string is = std::string("\x00", 1) + char(type) + "\x01";
                        sub(38, is + std::string(reinterpret_cast<const char*>(myiv), 8));
                        out.init(des3, cfb, keys(key, false, des3), myiv);
                    } else if (uint8_t(sb[0]) == 38 && sb.size() >= 12 && sb[1] == 0 && uint8_t(sb[2]) == type) {
                        // The client's IV for its output.
                        in.init(des3, cfb, keys(key, true, des3), reinterpret_cast<const uint8_t*>(sb.data() + 4));
                        sub(38, std::string("\x02", 1) + char(type) + "\x02");
                        note("client iv");
                    } else if (uint8_t(sb[0]) == 38 && sb.size() == 4 && sb[1] == 2 && sb[3] == 2) {
                        sub(38, std::string("\x07\x00", 2)); // ENC_KEYID 0 for our output
                    } else if (uint8_t(sb[0]) == 38 && sb.size() >= 2 && sb[1] == 7) {
                        sub(38, std::string("\x08", 1) + sb.substr(2)); // DEC_KEYID for its output
                        if (!started) {
                            started = true;
                            sub(38, std::string("\x03\x00", 2)); // START: our output enciphered from here
                            std::string hello = "hello \xff\xff from the host\r\n";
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
        if (ac)
            krb5_auth_con_free(ctx, ac);
        krb5_free_context(ctx);
    }
};

TEST_F(SecureSession, EveryTypeEnciphersBothWaysWithAScriptedHost)
{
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
        ASSERT_TRUE(sees(s, "hello \xff from the host\r\n"))
            << tohex(got(s)) << "\n"
            << host.findings() << ::testing::PrintToString(SecLog::lines);
        EXPECT_NE(host.findings().find("ap-req good"), std::string::npos) << host.findings();
        ASSERT_TRUE(pump([&] { return host.findings().find("client start") != std::string::npos; }))
            << host.findings() << ::testing::PrintToString(SecLog::lines);
        ASSERT_NE(P(s), nullptr);
        EXPECT_EQ(P(s)->inputon, 1);
        EXPECT_EQ(P(s)->outputon, 1);
        type(s, "typed \xff\xff secret\r");
        EXPECT_TRUE(pump([&] { return host.whattyped().find("secret\r") != std::string::npos; }))
            << tohex(host.whattyped());
        EXPECT_EQ(tohex(host.whattyped()), tohex("typed \xff secret\r"));
        EXPECT_FALSE(SecLog::has("test-password")) << "no secret in the log";
        closeconn(s);
        EXPECT_TRUE(pump([s] { return ended(s); }));
        releaseconn(s, 0);
    }
}

} // namespace
