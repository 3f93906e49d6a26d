// A serial line stood in for by a socat pty pair: the session's port is one
// end, the test holds the other.  Bytes go both ways, the line settings are
// seen by `stty -a -F`, and the port going away ends the session.
#include "core/connect_fixture.h"
#include "support/dialogscript.h"
#include "net/serial.h"
#include "app/connection.h"
#include "core/connect.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

using conntest::ConnTest;
using conntest::Peer;

struct SerialPair : ConnTest {
    testpeers::TempDir dir;
    Peer socat;
    std::string ours, theirs;
    // -1 while not open. A test that closes it early must set it back to -1, or TearDown would
    // close a number that may by then belong to another descriptor.
    int far = -1;

    // Only the paths are set here. The pair is started by each test, after it has checked that the
    // programs it needs are present.
    void SetUp() override
    {
        ConnTest::SetUp();
        ours = dir.path + "/ours";
        theirs = dir.path + "/theirs";
    }
    void TearDown() override
    {
        if (far >= 0)
            close(far);
        ConnTest::TearDown();
        // Stopped last, so the pty pair outlives the base fixture's teardown.
        socat.stop();
    }
    void startpair()
    {
        ASSERT_TRUE(socat.start({"socat", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs}));
        struct stat st;
        // socat makes the links some time after it starts. stat follows a link, so success means
        // that the pty behind it exists as well.
        waituntil([&] { return stat(ours.c_str(), &st) == 0 && stat(theirs.c_str(), &st) == 0; }, 30000, 10);
        ASSERT_EQ(stat(theirs.c_str(), &st), 0) << "socat made no pty pair";
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK lets
        // the read loop in readfar end when the line is drained instead of blocking.
        far = open(theirs.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(far, 0);
        termios t;
        tcgetattr(far, &t);
        // Raw mode stops the terminal layer from turning a carriage return into a newline or
        // echoing input, so the byte counts and texts compared in the tests hold exactly.
        cfmakeraw(&t);
        tcsetattr(far, TCSANOW, &t);
        // The variable is set just around serialinit, which makes the session's end of the pair
        // the first entry in sernode.
        setenv("QUORVEL_SERIAL_PORTS", ours.c_str(), 1);
        ASSERT_EQ(serialinit(), 0);
        unsetenv("QUORVEL_SERIAL_PORTS");
        ASSERT_STREQ(sernode[0].path, ours.c_str());
    }
    SessionRecord* open19200(int32_t expect = 0)
    {
        SessionRecord* s = newsession(kConnSerial);
        SerialBlock& b = s->net.serial;
        // The name carries its length in byte 0, so the handle takes that many bytes plus one for
        // the length itself.
        b.portname = newhandlefrom(sernode[0].name, sernode[0].name[0] + 1u);
        b.speed = 4; // 19,200
        b.databits = 3072;
        b.parity = 0;
        b.stopbits = 16384; // one
        b.hardhandshake = 0;
        // The session is returned whether or not it opened, so a test that expects a refusal can
        // still inspect it. EXPECT is used because gtest's ASSERT macros cannot return from a
        // function with a result.
        EXPECT_EQ(openconn(s), expect);
        return s;
    }
    std::string readfar(const std::string& until)
    {
        std::string all;
        // Bytes may arrive in pieces, so they are gathered across polls. On a timeout whatever
        // came is returned, and the caller's comparison then shows it.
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
    // stty prints a minus before a setting that is off, so the leading space makes this match only
    // when it is on. The trailing space in "-echo " likewise keeps longer names such as "-echoe"
    // from matching.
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
    // menuserial is given no session, so keydp is pointed at this one first and cleared after the
    // changes.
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
    // A close that was asked for leaves the plain text, with no reason appended. Losing the port
    // adds one, as the next test checks.
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
}

TEST_F(SerialPair, PortThatGoesAwayEndsTheSessionWithItsReason)
{
    REQUIRE_PEER("socat", "socat");
    startpair();
    SessionRecord* s = open19200();
    ASSERT_EQ(s->connected, 1u);
    // Both ends must go: the test's own descriptor is closed first, then socat, which holds the
    // other sides of the pair.
    close(far);
    far = -1;
    socat.stop();
    EXPECT_TRUE(pump([s] { return !s->connected; }));
    EXPECT_EQ(s->net.serial.fd, -1) << "the descriptor is closed";
    std::string report = s->net.lastreport;
    // The prefix compared is the plain text plus three characters, a colon and two spaces, after
    // which the reason follows. The wording of the reason is left open.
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
    // Exactly one question is expected. Declining it makes openconn return -1 for the second
    // session and leaves the owner of the port unchanged.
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

// Stands in for the user's cancel: a nonzero result tells a waiting send to stop.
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
    // Far more than the stopped line can buffer, so the send cannot finish and has to wait.
    std::string block(256 * 1024, 'z');
    uint32_t saved = sersendtimeoutms;
    sersendtimeoutms = 200;
    // sersendcount takes no session, so this one is made current first.
    getcontext(s);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sersendcount(reinterpret_cast<const uint8_t*>(block.data()), block.size()), -1);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(10)) << "gave up after its time limit";
    sercancel = cancelnow;
    // With the limit raised to 60 seconds, a return within 10 can only come from the cancel check
    // and not from the timeout.
    sersendtimeoutms = 60000;
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sersendcount(reinterpret_cast<const uint8_t*>(block.data()), block.size()), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "the cancel check stops it";
    // Both are globals, so they are put back for the tests that follow.
    sercancel = nullptr;
    sersendtimeoutms = saved;
    EXPECT_EQ(s->connected, 1u) << "a held line is not an error";
}

} // namespace
