/*
 * Checks how host text typed by a user becomes an address and a port, and what is reported when it
 * cannot. resolve_name() is run on a table of specs, on names for the system resolver and on
 * random text, while parse_hlasthost(), which splits the host from its trailing numbers, is also
 * tested alone. The fixture fixes the global localaddress, because short addresses are completed
 * from it. A current session must exist before resolve_name() is called, since the default port
 * depends on its kind and SSL flag.
 */
#include "app/connect_fixture.h"
#include "net/resolve.h"
#include "core/connect.h"

#include <arpa/inet.h>

namespace {

using conntest::alerts;
using conntest::ConnTest;

// Takes the address in network byte order, as in_addr holds it, so numeric must not be converted
// first.
std::string dotted(uint32_t numeric)
{
    char buf[INET_ADDRSTRLEN];
    in_addr a{numeric};
    return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

struct ResolveTest : ConnTest {
    void SetUp() override
    {
        ConnTest::SetUp();
        macip_init();
        savedlocal = localaddress;
        inet_pton(AF_INET, "10.0.0.7", &localaddress);
    }
    void TearDown() override
    {
        localaddress = savedlocal;
        ConnTest::TearDown();
    }
    uint32_t savedlocal = 0;
};

// One row of the table. In refused rows, where result is -1, address and port are not looked at,
// so they are left null and 0.
struct SpecCase {
    const char* spec;
    uint16_t kind;
    uint16_t usessl;
    int result;
    const char* address; // expected dotted address (resolved cases)
    uint32_t port;
};

TEST_F(ResolveTest, HostTextGivesAddressAndPort)
{
    // With no port, or port 0, the default applies: 22 for SSH, 992 for Telnet with SSL, 23 for
    // plain Telnet. Two refused ports are chosen to wrap: 4294967319 is 2^32 + 23 and -4294967273
    // is 23 - 2^32, so both would turn into 23 if cut to 32 bits.
    const SpecCase cases[] = {
        {"10.1.2.3 2323", kConnTelnet, 0, 0, "10.1.2.3", 2323},
        {"10.1.2.3:2323", kConnTelnet, 0, 0, "10.1.2.3", 2323},
        {"10.1.2.3::2323", kConnTelnet, 0, 0, "10.1.2.3", 2323},
        {"10.1.2.3..2323", kConnTelnet, 0, 0, "10.1.2.3", 2323},
        {"10.1.2.3:0", kConnTelnet, 0, 0, "10.1.2.3", 23},
        {"10.1.2.3", kConnSsh, 0, 0, "10.1.2.3", 22},
        {"10.1.2.3", kConnTelnet, 1, 0, "10.1.2.3", 992},
        {"10.1.2.3", kConnTelnet, 0, 0, "10.1.2.3", 23},
        {":2323", kConnTelnet, 0, 0, "10.0.0.7", 2323},
        {"", kConnTelnet, 0, 0, "10.0.0.7", 23},
        {"9", kConnTelnet, 0, 0, "10.0.0.9", 23},
        {"1.9", kConnTelnet, 0, 0, "10.0.1.9", 23},
        {"#0A000001", kConnTelnet, 0, 0, "10.0.0.1", 23},
        {"#0a0000ff", kConnTelnet, 0, 0, "10.0.0.255", 23},
        {"localhost 2424", kConnTelnet, 0, 0, "127.0.0.1", 2424},
        // Refused: a byte out of range, bad hexadecimal forms, ports out of range, too many numbers.
        {"192.168.1.300", kConnTelnet, 0, -1, nullptr, 0},
        {"#0A0000", kConnTelnet, 0, -1, nullptr, 0},
        {"#0A00000G", kConnTelnet, 0, -1, nullptr, 0},
        {"#0A000001:23", kConnTelnet, 0, -1, nullptr, 0},
        {"10.1.2.3:65536", kConnTelnet, 0, -1, nullptr, 0},
        {"10.1.2.3 -5", kConnTelnet, 0, -1, nullptr, 0},
        {"10.1.2.3:4294967319", kConnTelnet, 0, -1, nullptr, 0}, // past the integer range, not 23 again
        {"10.1.2.3:99999999999999999999", kConnTelnet, 0, -1, nullptr, 0},
        {"10.1.2.3:-4294967273", kConnTelnet, 0, -1, nullptr, 0},
        {"1.2.3.4.5", kConnTelnet, 0, -1, nullptr, 0},
    };
    SessionRecord* s = newsession(kConnTelnet);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        // resolve_name() is given no session; these two fields of the current one are how the row
        // chooses its default port.
        s->kind = c.kind;
        s->usessl = c.usessl;
        alerts().clear();
        HostAddress a;
        EXPECT_EQ(resolve_name(c.spec, &a), c.result);
        if (c.result == 0) {
            EXPECT_EQ(dotted(a.numeric), c.address);
            EXPECT_EQ(a.port, c.port);
            sockaddr_in sa;
            // Copied out, not cast, so that alignment and aliasing of the stored bytes do not
            // matter.
            std::memcpy(&sa, a.sockaddr, sizeof sa);
            EXPECT_EQ(sa.sin_family, AF_INET);
            EXPECT_EQ(ntohs(sa.sin_port), c.port);
            EXPECT_EQ(sa.sin_addr.s_addr, a.numeric);
            EXPECT_TRUE(alerts().empty());
        } else {
            EXPECT_TRUE(a.numeric == 0 || a.numeric == 0xFFFFFFFFu) << "resolved again next time";
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_EQ(alerts()[0], conn_generalmessage(19));
        }
    }
}

TEST_F(ResolveTest, LongTextIsRefusedAndNamesOfDigitsAndLettersAreLookedUp)
{
    newsession(kConnTelnet);
    HostAddress a;
    // One character over the limit. It gets alert 19, like a malformed address, and not the 411 or
    // 412 of a failed lookup.
    std::string longspec(kMaxHostSpec + 1, 'a');
    EXPECT_EQ(resolve_name(longspec.c_str(), &a), -1);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], conn_generalmessage(19));

    alerts().clear();
    EXPECT_EQ(resolve_name("3com.invalid", &a), -1) << "a name beginning with a digit is a name";
    ASSERT_EQ(alerts().size(), 1u);
    // Which of the two lookup failures comes back depends on the resolver of the machine, so
    // either will do.
    EXPECT_TRUE(alerts()[0] == conn_generalmessage(411) || alerts()[0] == conn_generalmessage(412));
}

TEST_F(ResolveTest, ResolvingKeepsTheCanonicalName)
{
    SessionRecord* s = newsession(kConnTelnet);
    HostAddress a;
    ASSERT_EQ(resolve_name("localhost", &a), 0);
    ASSERT_NE(s->net.resolvedname, nullptr);
    // The canonical name differs between machines, so it only has to be non-empty. freehostname()
    // must then null the field, or the session would keep a handle to freed memory.
    EXPECT_STRNE(reinterpret_cast<const char*>(hptr(s->net.resolvedname)), "");
    freehostname(s);
    EXPECT_EQ(s->net.resolvedname, nullptr);
}

TEST_F(ResolveTest, ArbitraryHostTextGivesAnAddressOrOneAlert)
{
    newsession(kConnTelnet);
    const char* pieces[] = {"1", "255", "256", ".", "..", ":", "::",    " ",    "\t",
                            "#", "0A",  "fF",  "g", ";",  "-", "65535", "65536"};
    // A fixed seed makes a failing spec come back on the next run. 99 % 9 is 0, so the first round
    // tries the empty text.
    uint32_t seed = 99;
    for (int round = 0; round < 3000; round++) {
        std::string spec;
        int n = int(seed % 9);
        for (int i = 0; i < n; i++) {
            // The piece is picked from the upper bits because the low bits of such a generator
            // repeat after very few steps.
            seed = seed * 1103515245u + 12345u;
            spec += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        // Steps the seed even when the spec had no pieces. Without it the first, empty round would
        // leave the seed at 99 and all the rounds would be empty.
        seed = seed * 1103515245u + 12345u;
        char host[128];
        int32_t port = 0, number = 0;
        // At most eight pieces of five characters make 40, so the host is not cut here and the
        // test below sees the whole of it.
        parse_hlasthost(spec.c_str(), host, sizeof host, &port, &number);
        std::string h = host;
        if (h.find_first_not_of("0123456789.") != std::string::npos && h[0] != '#')
            continue; // names go to the resolver
        alerts().clear();
        HostAddress a;
        int32_t rc = resolve_name(spec.c_str(), &a);
        EXPECT_EQ(alerts().size(), rc == 0 ? 0u : 1u) << spec;
        if (rc == 0) {
            EXPECT_TRUE(a.port >= 1 && a.port <= 65535) << spec;
        }
    }
}

TEST(ParseHostSuffix, SplitsHostAndReadsBothNumbers)
{
    struct Case {
        const char* text;
        const char* host;
        int32_t count, port, number;
    } cases[] = {
        {"server 2323;7", "server", 2, 2323, 7},
        {"server:2323", "server", 1, 2323, -1},
        {"a.b.c", "a.b.c", 0, -1, -1},
        {"a..99", "a", 1, 99, -1},
        {"host:", "host", 0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char host[100];
        // Preset to -1 so that a number missing from the text must still read -1 afterwards. A
        // single dot belongs to the host, while in \"a..99\" the double dot starts the port;
        // \"host:\" has a separator but no number and counts 0.
        int32_t port = -1, number = -1;
        EXPECT_EQ(parse_hlasthost(c.text, host, sizeof host, &port, &number), c.count);
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(number, c.number);
    }
    // Four bytes leave room for three characters and the terminating zero.
    char small[4];
    int32_t p = 0, n = 0;
    parse_hlasthost("longhostname 23", small, sizeof small, &p, &n);
    EXPECT_STREQ(small, "lon") << "the host is cut to the buffer";
}

} // namespace
