// A serial line stood in for by a socat pty pair: the session's port is one
// end, the test holds the other.  Bytes go both ways, the line settings are
// seen by `stty -a -F`, and the port going away ends the session.
#include "app/connect_fixture.h"
#include "support/dialogscript.h"
#include "net/serial.h"
#include "app/connection.h"
#include "core/connect.h"
#include "platform/menus.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

using conntest::alerts;
using conntest::ConnTest;
using conntest::Peer;

struct SerialPair : ConnTest {
    testpeers::TempDir dir;
    Peer socat;
    std::string ours;
    int far = -1;

    void TearDown() override
    {
        if (far >= 0)
            close(far);
        ConnTest::TearDown();
        socat.stop();
    }
    void startpair()
    {
        ASSERT_NO_FATAL_FAILURE(conntest::startptyline(socat, dir.path, &ours, &far));
        setenv("QUORVEL_SERIAL_PORTS", ours.c_str(), 1);
        ASSERT_EQ(serialinit(), 0);
        unsetenv("QUORVEL_SERIAL_PORTS");
        ASSERT_STREQ(sernode[0].path, ours.c_str());
    }
    SessionRecord* open19200(int32_t expect = 0)
    {
        SessionRecord* s = newsession(kConnSerial);
        SerialBlock& b = s->net.serial;
        b.portname = newhandlefrom(sernode[0].name, sernode[0].name[0] + 1u);
        b.speed = 4; // 19,200
        b.databits = 3072;
        b.parity = 0;
        b.stopbits = 16384; // one
        b.hardhandshake = 0;
        EXPECT_EQ(openconn(s), expect);
        return s;
    }
    std::string readfar(const std::string& until)
    {
        std::string all;
        waituntil(
            [&] {
                char buf[256];
                ssize_t n;
                while ((n = read(far, buf, sizeof buf)) > 0)
                    all.append(buf, size_t(n));
                return all.find(until) != std::string::npos;
            },
            30000, 10);
        return all;
    }
    static std::string run(const std::string& cmd)
    {
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p))
            out += buf;
        if (p)
            pclose(p);
        return out;
    }
};

TEST_F(SerialPair, BytesBothWaysAtTheConfiguredLineThenClose)
{
    REQUIRE_PEER("socat", "socat");
    REQUIRE_PEER("stty", "coreutils");
    startpair();
    SessionRecord* s = open19200();
    ASSERT_EQ(s->connected, 1u) << "a serial session is complete when its port opens";
    ASSERT_GE(s->net.serial.fd, 0);
    EXPECT_EQ(s->transport.putbyte, serputchar);
    EXPECT_EQ(sernode[0].owner, s);

    // The port is held exclusively; let stty look at it, then hold it again.
    ioctl(s->net.serial.fd, TIOCNXCL);
    std::string settings = run("stty -a -F " + ours);
    ioctl(s->net.serial.fd, TIOCEXCL);
    EXPECT_NE(settings.find("speed 19200 baud"), std::string::npos) << settings;
    EXPECT_NE(settings.find("-cstopb"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" ixon"), std::string::npos) << settings;
    EXPECT_NE(settings.find("-icanon"), std::string::npos) << "raw: " << settings;
    EXPECT_NE(settings.find("-echo "), std::string::npos) << "raw: " << settings;

    ASSERT_EQ(write(far, "from the line\r", 14), 14);
    EXPECT_TRUE(pump([s] { return got(s) == "from the line\r"; })) << got(s);
    EXPECT_EQ(s->net.serial.shownreceive, 14u);

    type(s, "to the line\r");
    EXPECT_EQ(readfar("\r"), "to the line\r");
    EXPECT_EQ(s->net.serial.shownsend, 12u);

    // Line changes from the Serial menu are applied at once.
    keydp = s;
    EXPECT_EQ(menuserial(25), 0); // two stop bits
    EXPECT_EQ(menuserial(3), 1);  // hardware handshake on
    EXPECT_EQ(menuserial(18), 0); // seven data bits
    EXPECT_EQ(menuserial(23), 0); // odd parity
    EXPECT_EQ(menuserial(8), 0);  // 57,600
    ioctl(s->net.serial.fd, TIOCNXCL);
    settings = run("stty -a -F " + ours);
    EXPECT_NE(settings.find("speed 57600 baud"), std::string::npos) << settings;
    // A Linux pty keeps eight bits without parity whatever it is told; the odd-parity choice still shows.
    EXPECT_NE(settings.find(" parodd"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" cstopb"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" crtscts"), std::string::npos) << settings;
    keydp = nullptr;

    closeconn(s);
    EXPECT_EQ(s->connected, 0u);
    EXPECT_EQ(s->net.serial.fd, -1);
    EXPECT_EQ(sernode[0].open, 0);
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
}

// A pty keeps eight bits without parity: the Serial menu marks what the line
// runs with, the pick that was refused is named in an alert, and the session
// keeps what was asked for.
TEST_F(SerialPair, MenuMarksWhatThePtyRunsWithAndNamesWhatItRefused)
{
    REQUIRE_PEER("socat", "socat");
    startpair();
    SessionRecord* s = open19200();
    ASSERT_EQ(s->connected, 1u);
    ASSERT_TRUE(menu[7]);
    EXPECT_TRUE(alerts().empty()) << alerts().front();
    keydp = s;
    struct Pick {
        int16_t item;
        const char* alert;           // "" none
        int16_t data, parity, speed; // the marked items
    } picks[] = {
        {18, "The serial line would not take 7 data bits: it runs with 8 data bits.", 17, 21, 10},
        {22, "The serial line would not take even parity: it runs with no parity.", 17, 21, 10},
        {8, "", 17, 21, 8}, // 57,600: taken, and the refusals before are not named again
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.item);
        alerts().clear();
        EXPECT_EQ(menuserial(p.item), 0);
        if (*p.alert)
            EXPECT_EQ(alerts(), std::vector<std::string>{p.alert});
        else
            EXPECT_TRUE(alerts().empty()) << alerts().front();
        for (int16_t item = 6; item <= 23; item++)
            EXPECT_EQ(getitemmark(menu[7], item) == checkMark, item == p.data || item == p.parity || item == p.speed)
                << "item " << item;
    }
    EXPECT_EQ(s->net.serial.databits, 1024) << "the session keeps what was asked for";
    EXPECT_EQ(s->net.serial.parity, 12288);
    getcontext(s);
    EXPECT_EQ(Serial8Bits(), 1u) << "the line carries eight bits";

    // Opened again with those settings, the port is set the same way and says so at once.
    closeconn(s);
    EXPECT_EQ(s->net.serial.line.known, 0);
    alerts().clear();
    ASSERT_EQ(openconn(s), 0);
    EXPECT_EQ(alerts(),
              std::vector<std::string>{"The serial line would not take 7 data bits, even parity: it runs with "
                                       "8 data bits, no parity."});
    menusread(); // the menu opens
    for (int16_t item = 17; item <= 23; item++)
        EXPECT_EQ(getitemmark(menu[7], item) == checkMark, item == 17 || item == 21) << "item " << item;
    keydp = nullptr;
}

TEST_F(SerialPair, PortThatGoesAwayEndsTheSessionWithItsReason)
{
    REQUIRE_PEER("socat", "socat");
    startpair();
    SessionRecord* s = open19200();
    ASSERT_EQ(s->connected, 1u);
    close(far);
    far = -1;
    socat.stop();
    EXPECT_TRUE(pump([s] { return !s->connected; }));
    EXPECT_EQ(s->net.serial.fd, -1) << "the descriptor is closed";
    std::string report = s->net.lastreport;
    EXPECT_EQ(report.compare(0, std::strlen(nosessionstr()) + 3, std::string(nosessionstr()) + ":  "), 0) << report;
    EXPECT_EQ(serputchar('x'), -1) << "nothing is written to a port that has gone";
}

TEST_F(SerialPair, SecondSessionOnAHeldPortAsksAndDecliningLeavesBoth)
{
    REQUIRE_PEER("socat", "socat");
    startpair();
    SessionRecord* a = open19200();
    ASSERT_EQ(a->connected, 1u);
    DialogScript script;
    script.add("queryserclose", "", 0); // "no": the port stays with a
    SessionRecord* b = open19200(-1);
    EXPECT_EQ(script.asked, std::vector<std::string>{"queryserclose"});
    EXPECT_TRUE(script.unexpected.empty());
    EXPECT_EQ(b->connected, 0u);
    EXPECT_EQ(b->net.serial.fd, -1);
    EXPECT_EQ(a->connected, 1u);
    EXPECT_GE(a->net.serial.fd, 0);
    EXPECT_EQ(sernode[0].owner, a);
    ASSERT_EQ(write(far, "still a", 7), 7);
    EXPECT_TRUE(pump([a] { return got(a) == "still a"; }));
    EXPECT_EQ(got(b), "");
}

int32_t cancelnow()
{
    return 1;
}

TEST_F(SerialPair, WritesHeldByFlowControlGiveUpInsteadOfWaitingForEver)
{
    REQUIRE_PEER("socat", "socat");
    startpair();
    SessionRecord* s = open19200(); // XON/XOFF flow control
    ASSERT_EQ(s->connected, 1u);
    // XOFF: the line stops our output.  The byte behind it arrives once the XOFF has been taken.
    ASSERT_EQ(write(far, "\x13m", 2), 2);
    ASSERT_TRUE(pump([s] { return got(s) == "m"; })) << got(s);
    std::string block(256 * 1024, 'z');
    uint32_t saved = sersendtimeoutms;
    sersendtimeoutms = 200;
    getcontext(s);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sersendcount(reinterpret_cast<const uint8_t*>(block.data()), block.size(), nullptr), -1);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(10)) << "gave up after its time limit";
    sersendtimeoutms = 60000;
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sersendcount(reinterpret_cast<const uint8_t*>(block.data()), block.size(), cancelnow), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "the cancel check stops it";
    sersendtimeoutms = saved;
    EXPECT_EQ(s->connected, 1u) << "a held line is not an error";
}

} // namespace
