// TN3270 sessions end to end: a scripted host (tests/fixtures/tn3270/host.py)
// playing records whole, byte by byte and cut, and hercules with no operating
// system, whose console shows its logo screen.
#include "app/connect_fixture.h"

#include "app/connection.h"
#include "core/connect.h"
#include "terminal/vt.h"
#include "tn3270/ibm.h"

#include <fstream>

namespace {

using conntest::ConnTest;
using conntest::Peer;

std::string rowtext(SessionRecord* s, uint32_t r)
{
    IbmScreenBuffer& b = *s->ibm;
    std::string t(b.cols, ' ');
    ibmexport(b, reinterpret_cast<uint8_t*>(t.data()), r * b.cols, b.cols);
    size_t end = t.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : t.substr(0, end + 1);
}

struct Tn3270Host : ConnTest {
    Peer host;
    testpeers::TempDir dir;

    // A telnet session that offers only the 3270 terminal type, on a 24 x 80 screen.
    SessionRecord* session(int port, uint16_t model, bool extended, bool naws = true)
    {
        SessionRecord* s = newsession(kConnTelnet, "127.0.0.1 " + std::to_string(port));
        s->settings.offernaws = naws ? 1 : 0;
        for (auto& b : s->settings.termtypesbarred)
            b = 1;
        s->settings.termtypesbarred[1] = 0;
        s->ibmmodelindex = model;
        s->settings.ibm_extended = extended ? 1 : 0;
        s->term.screen.screenrows = 24;
        linelength = 80;
        EXPECT_EQ(vt100reset(), 0);
        EXPECT_EQ(openconn(s), 0);
        return s;
    }
    SessionRecord* scripted(const std::string& script, uint16_t model = 0, bool extended = false)
    {
        EXPECT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
        const std::string file = dir.path + "/script";
        std::ofstream(file) << script;
        std::string why;
        int port = conntest::start3270host(host, file, &why);
        EXPECT_NE(port, 0) << "the scripted host did not start: " << why;
        return session(port, model, extended);
    }
    bool hostsays(const std::string& text, int ms = 20000)
    {
        return pump([&] { return host.output().find(text) != std::string::npos; }, ms);
    }
    void TearDown() override
    {
        ConnTest::TearDown();
        host.stop();
    }
};

struct Scripted {
    const char* what;
    uint16_t model;
    bool extended;
    const char* type; // the terminal type the host was given
    std::string script;
    std::vector<std::pair<uint32_t, std::string>> rows;
    std::vector<std::string> inbound; // each awaited record, hex without spaces
};

TEST_F(Tn3270Host, ScriptedRecordsWholeByteByByteAndCut)
{
    const std::string logo = "F5C3 1140401D60C8C5D3D3D6 11C1501DC1C1C2 11C15313";
    const std::vector<Scripted> cases = {
        {"a formatted screen whole, then Read Modified",
         0,
         false,
         "IBM-3278-2",
         "record " + logo + "\nrecord F6\nawait\n",
         {{0, " HELLO"}, {1, " AB"}},
         {"60C1D311C1D1C1C2"}},
        {"the same screen byte by byte",
         0,
         false,
         "IBM-3278-2",
         "bytewise " + logo + "\nrecord F6\nawait\n",
         {{0, " HELLO"}, {1, " AB"}},
         {"60C1D311C1D1C1C2"}},
        {"cut inside the SBA address",
         0,
         false,
         "IBM-3278-2",
         "split 4 " + logo + "\nrecord F6\nawait\n",
         {{0, " HELLO"}, {1, " AB"}},
         {"60C1D311C1D1C1C2"}},
        {"query on model 4 with extended attributes",
         3,
         true,
         "IBM-3278-4-E",
         "record F3 0005 01FF02\nawait\n",
         {},
         {}},
        {"an FF data byte arrives doubled and is one cell",
         0,
         false,
         "IBM-3278-2",
         "record F5C3 C1FFC2\nrecord F2\nawait\n",
         {},
         {}},
    };
    for (const Scripted& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRecord* s = scripted(c.script, c.model, c.extended);
        ASSERT_TRUE(hostsays("done")) << host.output();
        EXPECT_NE(host.output().find("type " + std::string(c.type) + "\n"), std::string::npos) << host.output();
        EXPECT_NE(host.output().find("eor\nbinary\nready\n"), std::string::npos);
        ASSERT_TRUE(s->ibm3270mode);
        ASSERT_NE(s->ibm, nullptr);
        for (const auto& r : c.rows)
            EXPECT_EQ(rowtext(s, r.first), r.second) << "row " << r.first;
        for (const std::string& in : c.inbound)
            EXPECT_NE(host.output().find("inbound " + in + "\n"), std::string::npos) << host.output();
        if (c.model == 3) {
            // Color, Highlighting, then Usable Area with 80 x 43 and 3440 cells.
            size_t at = host.output().find("inbound 88");
            ASSERT_NE(at, std::string::npos) << host.output();
            std::string reply = host.output().substr(at + 8, host.output().find('\n', at) - at - 8);
            EXPECT_NE(reply.find("002E8181"), std::string::npos);
            EXPECT_NE(reply.find("0D700000000013020001005000"), std::string::npos) << reply;
        }
        if (c.script.find("C1FFC2") != std::string::npos) {
            size_t at = host.output().find("inbound ");
            ASSERT_NE(at, std::string::npos);
            // The doubled IAC is one cell (EBCDIC 0xFF has no glyph: a substitute, read back as a blank).
            EXPECT_EQ(host.output().substr(at + 8, 14), "604040C140C200");
        }
        ConnTest::TearDown();
        host.stop();
        ConnTest::SetUp();
    }
}

TEST_F(Tn3270Host, HerculesShowsItsLogoScreen)
{
    REQUIRE_PEER("hercules", "hercules");
    std::string why;
    // Hercules takes its first client as the console: the start waits for its
    // listening socket without connecting to it.
    const int port = conntest::starthercules(host, dir.path, &why);
    ASSERT_NE(port, 0) << "hercules did not start: " << why;
    ASSERT_TRUE(host.waitoutput("Waiting for console connection", 20000)) << host.output();
    // Hercules's console reads its own questions' answers first and resets a
    // client that offers NAWS before them: the session offers nothing.
    SessionRecord* s = session(port, 0, false, false);
    ASSERT_TRUE(pump([s] { return s->ibm && rowtext(s, 0).find("Hercules") != std::string::npos; }, 20000))
        << "connected " << s->connected << " report " << s->net.lastreport << " connecting " << s->net.connecting
        << " type " << s->term.termtype << " 3270 " << s->ibm3270mode << " eor " << s->telnet.eorflag << " binary "
        << s->settings.telnetbinary << "\n"
        << host.output();
    EXPECT_EQ(s->telnet.eorflag, 1);
    EXPECT_EQ(s->settings.telnetbinary, 1);
    // Hercules logs the connection on its own time, sometimes after the screen arrived.
    EXPECT_TRUE(host.waitoutput("connected to 3270 device 0:0010", 10000)) << host.output();
    EXPECT_EQ(rowtext(s, 0).substr(0, 17), " Hercules Version") << rowtext(s, 0);
    IbmScreenBuffer& b = *s->ibm;
    EXPECT_EQ(b.chars[0], 0x02) << "a protected field at the first cell";
    EXPECT_EQ(b.cursor, 0u);
    EXPECT_TRUE(ibmformatted(b));
    bool copyright = false;
    for (uint32_t r = 0; r < b.rows; r++)
        copyright = copyright || rowtext(s, r).find("Roger Bowler") != std::string::npos;
    EXPECT_TRUE(copyright);
}

} // namespace
