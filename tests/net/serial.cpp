/*
 * Tests the serial line from its stored settings up to printing. The first tests turn a
 * SerialBlock into a record or into termios flags and read back what the port kept. The others
 * list ports from an environment variable and drive real descriptors: a read-only /dev/null to
 * make writes fail, and pseudo-terminals whose master ends show what was printed. serialinit()
 * fills the global sernode table, and its owner entries decide whether the printer may open a port
 * that a session holds. Tests that use a session make it current with getcontext() before writing
 * or printing.
 */
#include "app/connect_fixture.h"
#include "app/connection.h"
#include "net/serial.h"
#include "support/dialogscript.h"
#include "textwin/textwin.h"

#include <termios.h>
#include <cstdlib>

namespace {

// Sets the five line settings and leaves the other fields at their defaults. The parameter order
// matches the case tables, not the order of the fields in SerialLine.
SerialBlock lineblock(uint16_t databits, uint16_t parity, uint16_t stopbits, uint16_t handshake, uint16_t speed)
{
    SerialBlock b;
    b.databits = databits;
    b.parity = parity;
    b.stopbits = stopbits;
    b.hardhandshake = handshake;
    b.speed = speed;
    return b;
}

TEST(SerialConf, RoundTripsBigEndianAndReadsTheShortForm)
{
    SerialBlock b;
    b.portindex = 1;
    b.speed = 512;
    b.parity = 12288;
    b.stopbits = 16384;
    b.databits = 1024;
    b.hardhandshake = 1;
    b.localecho = 1;
    uint8_t rec[14];
    serial_encodeconf(&b, rec);
    // Seven 16-bit fields, high byte first: port index 1, speed 512 as 2,0, parity 12288 as
    // 0x30,0, stop bits 16384 as 0x40,0, data bits 1024 as 4,0, then handshake and local echo.
    const uint8_t expect[14] = {0, 1, 2, 0, 0x30, 0, 0x40, 0, 4, 0, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(rec, expect, 14), 0);
    SerialBlock back;
    ASSERT_EQ(serial_decodeconf(&back, rec, 14), 0);
    EXPECT_EQ(back.speed, 512);
    EXPECT_EQ(back.localecho, 1);
    // back still has local echo 1 from the full record, so this also shows that decoding the short
    // form clears the field and does not merely skip it.
    ASSERT_EQ(serial_decodeconf(&back, rec, 12), 0);
    EXPECT_EQ(back.localecho, 0) << "a 12-byte record has no local echo";
    EXPECT_EQ(serial_decodeconf(&back, rec, 11), -1) << "a short record is refused";
}

TEST(SerialLine, SettingsBecomeRawTermiosFlags)
{
    // Data bits 0, 2048, 1024 and 3072 mean 5, 6, 7 and 8. Parity 4096 is odd and 12288 even. Stop
    // bits 32768 and 49152 both set CSTOPB, as termios has no finer choice. The last row has a
    // speed code that is not in the list and falls back to 9600 baud.
    struct Case {
        uint16_t databits, parity, stopbits, handshake, speed;
        tcflag_t size;
        bool parenb, parodd, cstopb, crtscts;
        speed_t baud;
    } cases[] = {
        {1024, 12288, 16384, 0, 4, CS7, true, false, false, false, B19200},
        {3072, 0, 49152, 1, 1024, CS8, false, false, true, true, B230400},
        {2048, 4096, 32768, 0, 380, CS6, true, true, true, false, B300},
        {0, 0, 16384, 0, 9999, CS5, false, false, false, false, B9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.databits);
        SerialBlock b = lineblock(c.databits, c.parity, c.stopbits, c.handshake, c.speed);
        termios t;
        // With all bits set beforehand, a flag that serial_termios() forgot to clear would show up
        // below.
        std::memset(&t, 0xFF, sizeof t); // whatever the port held before
        serial_termios(&b, &t);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts);
        // Software flow control is on exactly when hardware handshake is off, so the line has one
        // of the two in every row.
        EXPECT_EQ((t.c_iflag & IXON) != 0, !c.crtscts);
        EXPECT_EQ(cfgetospeed(&t), c.baud);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << "raw";
    }
}

// What a port kept of the settings is read back from its termios; what it
// would not take is named with what the line runs with instead.
TEST(SerialLine, WhatThePortKeptIsReadBackAndTheRestNamed)
{
    using Driver = void (*)(termios*);
    // Each row sends its settings through serial_termios(), lets driver alter the flags as a real
    // port might, and reads the outcome back. line is initialised in the order known, speed,
    // parity, stop bits, data bits, handshake, which differs from the columns before it.
    struct Case {
        const char* what;
        uint16_t databits, parity, stopbits, handshake, speed;
        Driver driver; // what the port did to the settings it was given
        // Limits which differences are put into words. The two pty rows lose both data bits and
        // parity, but the one with kSerialSetParity names parity alone.
        uint16_t fields;
        SerialLine line;
        const char* refused;
    } cases[] = {
        {"all taken", 1024, 12288, 32768, 1, 512, [](termios*) {}, kSerialSetAll, {1, 512, 12288, 32768, 1024, 1}, ""},
        {"a pty: eight bits, no parity",
         1024,
         12288,
         16384,
         0,
         4,
         [](termios* t) { t->c_cflag = (t->c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8; },
         kSerialSetAll,
         {1, 4, 0, 16384, 3072, 0},
         "The serial line would not take 7 data bits, even parity: it runs with 8 data bits, no parity."},
        {"only the picked setting is named",
         1024,
         4096,
         16384,
         0,
         4,
         [](termios* t) { t->c_cflag = (t->c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8; },
         kSerialSetParity,
         {1, 4, 0, 16384, 3072, 0},
         "The serial line would not take odd parity: it runs with no parity."},
        {"stop bits, handshake and an unlisted speed",
         3072,
         0,
         49152,
         1,
         1,
         [](termios* t) {
             // Two stop bits become one and hardware handshake becomes XON/XOFF. B600 has no code
             // of its own here, so it reads back as kSerialOtherSpeed and is worded as another
             // speed.
             t->c_cflag &= ~tcflag_t(CSTOPB | CRTSCTS);
             cfsetospeed(t, B600);
         },
         kSerialSetAll,
         {1, kSerialOtherSpeed, 0, 16384, 3072, 0},
         "The serial line would not take 38400 baud, 2 stop bits, hardware handshake: it runs with another speed, "
         "1 stop bit, XON/XOFF handshake."},
        {"one stop bit asked, two kept",
         2048,
         0,
         16384,
         0,
         380,
         [](termios* t) { t->c_cflag |= CSTOPB; },
         kSerialSetAll,
         {1, 380, 0, 49152, 2048, 0},
         "The serial line would not take 1 stop bit: it runs with 2 stop bits."},
        {"an unknown speed code is 9600",
         3072,
         0,
         16384,
         0,
         9999,
         [](termios*) {},
         kSerialSetAll,
         {1, 10, 0, 16384, 3072, 0},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialBlock b = lineblock(c.databits, c.parity, c.stopbits, c.handshake, c.speed);
        // Filled beforehand so that the empty text expected next must have been written by the
        // call.
        char text[256] = "untouched";
        EXPECT_EQ(serial_refused(&b, kSerialSetAll, text, sizeof text), 0u) << "a port never set refuses nothing";
        EXPECT_STREQ(text, "");
        termios t;
        std::memset(&t, 0, sizeof t);
        serial_termios(&b, &t);
        c.driver(&t);
        // The requested block is passed along with the flags because CSTOPB cannot tell 32768 from
        // 49152. When 32768 was asked for and the flag is set, 32768 is read back; when one stop
        // bit was asked for, the same flag reads as 49152.
        serial_linefromtermios(&t, &b, &b.line);
        const SerialLine& l = b.line;
        EXPECT_EQ(l.known, 1);
        EXPECT_EQ(l.speed, c.line.speed);
        EXPECT_EQ(l.databits, c.line.databits);
        EXPECT_EQ(l.parity, c.line.parity);
        EXPECT_EQ(l.stopbits, c.line.stopbits);
        EXPECT_EQ(l.hardhandshake, c.line.hardhandshake);
        // The return value is the length of the sentence, so 0 means that nothing was refused.
        // Speed code 9999 reads back as 10 and still counts as taken.
        EXPECT_EQ(serial_refused(&b, c.fields, text, sizeof text), std::strlen(c.refused));
        EXPECT_STREQ(text, c.refused);
    }
    // A short buffer keeps the start of the sentence, ended.
    SerialBlock b;
    b.databits = 1024;
    // Seven data bits were asked for and eight kept, which is enough for a sentence. Twelve bytes
    // hold its first 11 characters and the zero, and the result is the 11 stored, not the full
    // length.
    b.line = {1, 10, 0, 49152, 3072, 0};
    char small[12];
    EXPECT_EQ(serial_refused(&b, kSerialSetAll, small, sizeof small), sizeof small - 1);
    EXPECT_STREQ(small, "The serial ");
}

TEST(SerialPorts, ListedFromTheEnvironmentOnceAndNamedWithoutDev)
{
    conntest::Peer none;
    testpeers::TempDir dir;
    std::string a = dir.path + "/porta", b = dir.path + "/portb";
    for (auto& p : {a, b})
        close(open(p.c_str(), O_CREAT | O_WRONLY, 0600));
    // The first path comes twice to test that duplicates are dropped; the last one does not exist.
    std::string list = a + ":" + b + ":" + a + ":/nonexistent/port";
    setenv("QUORVEL_SERIAL_PORTS", list.c_str(), 1);
    EXPECT_EQ(serialinit(), 0);
    // The variable is read while serialinit() runs. Removing it right away keeps this list out of
    // later calls in the same process.
    unsetenv("QUORVEL_SERIAL_PORTS");
    // A lower bound only, since the machine may have serial ports of its own that follow the
    // listed ones.
    ASSERT_GE(sernodecount, 2);
    EXPECT_STREQ(sernode[0].path, a.c_str());
    EXPECT_STREQ(sernode[1].path, b.c_str());
    int count = 0;
    for (int i = 0; i < sernodecount; i++)
        count += std::string(sernode[i].path) == a;
    EXPECT_EQ(count, 1) << "the same device is listed once";
    EXPECT_LE(sernodecount, kMaxSerialPorts);
    // The name is a Pascal string: its first byte is the length and the text starts at the next. A
    // path that is not under /dev keeps its whole text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sernode[0].name + 1), sernode[0].name[0]), a);
}

// A write that fails on the line records why and closes the port; the session
// is wrapped up by the main loop once, not from inside the key output or the
// transfer engine that was writing.
struct SerialWriteFailure : conntest::ConnTest { };

TEST_F(SerialWriteFailure, WrapsUpOnceFromTheMainLoop)
{
    using Write = int32_t (*)(SessionRecord*);
    struct Case {
        const char* what;
        Write write;
        // The two writers report failure differently: serputchar() returns 0 even though the write
        // failed, sersendcount() returns -1. The state they leave in the session is the same.
        int32_t result;
    } cases[] = {
        {"serputchar", [](SessionRecord*) { return serputchar('x'); }, 0},
        {"sersendcount",
         [](SessionRecord*) { return sersendcount(reinterpret_cast<const uint8_t*>("xy"), 2, nullptr); }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRecord* s = newsession(kConnSerial);
        s->connected = 1;
        s->net.serial.fd = open("/dev/null", O_RDONLY); // writes fail with EBADF
        ASSERT_GE(s->net.serial.fd, 0);
        // The writers take no session argument, so the one with the broken port has to be current.
        getcontext(s);
        EXPECT_EQ(c.write(s), c.result);
        EXPECT_EQ(s->net.serial.fd, -1) << "the port is closed";
        EXPECT_EQ(s->connected, 0u);
        EXPECT_EQ(s->net.closereason, EBADF);
        // Wrapping up inside the write would pull the session away from the code still using it.
        // At this point only the reason is stored, and the report text is still empty.
        EXPECT_EQ(s->net.lastreport[0], 0) << "not wrapped up inside the write";
        ASSERT_TRUE(pump([s] { return ended(s); }));
        EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + std::strerror(EBADF));
        // Emptied so that a second report would be seen. The pump that follows has a condition
        // that never holds, so it runs the loop for its full time.
        s->net.lastreport[0] = 0;
        pump([] { return false; }, 50);
        EXPECT_EQ(s->net.lastreport[0], 0) << "and only once";
        releaseconn(s, 0);
    }
}

// The serial printer opens the port the Printing settings chose: the first
// listed port for the modem port, the second for the printer port.
struct SerialPrinter : conntest::ConnTest { };

TEST_F(SerialPrinter, PrintsToThePortThePrintingSettingsChose)
{
    int master[2];
    std::string slave[2];
    for (int i = 0; i < 2; i++) {
        // Non-blocking, so that reading a master with nothing to deliver returns at once and the
        // pump can go on.
        master[i] = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master[i], 0);
        ASSERT_EQ(grantpt(master[i]), 0);
        ASSERT_EQ(unlockpt(master[i]), 0);
        // ptsname() may reuse its buffer on the next call, so the name is copied into a string
        // before the second terminal is made.
        slave[i] = ptsname(master[i]);
    }
    const std::string list = slave[0] + ":" + slave[1];
    setenv("QUORVEL_SERIAL_PORTS", list.c_str(), 1);
    ASSERT_EQ(serialinit(), 0);
    unsetenv("QUORVEL_SERIAL_PORTS");
    ASSERT_GE(sernodecount, 2);
    ASSERT_EQ(std::string(sernode[0].path), slave[0]) << "the listed ports come first";
    ASSERT_EQ(std::string(sernode[1].path), slave[1]);
    SessionRecord* s = newsession(kConnTelnet);
    getcontext(s);
    // The value of usebport is also the index of the master that should receive the text. Starting
    // with 1 means that the first print already has to leave the default port.
    for (uint16_t port : {1, 0}) {
        SCOPED_TRACE(port);
        printport.usebport = port;
        const std::string text = port ? "to the printer port" : "to the modem port";
        // The spool is filled directly, so serialprint() is tested without a host sending print
        // data.
        s->term.printer.spool.assign(text.begin(), text.end());
        ASSERT_EQ(serialprint(), 0);
        std::string got;
        ASSERT_TRUE(pump([&] {
            char buf[256];
            ssize_t n = read(master[port], buf, sizeof buf);
            // A read may find nothing yet and return -1, or bring a part of the text; the pieces
            // are collected until the length is reached.
            if (n > 0)
                got.append(buf, size_t(n));
            return got.size() >= text.size();
        }));
        EXPECT_EQ(got, text);
        char other[64];
        // On a non-blocking master an empty line gives -1, so a positive count would mean text
        // sent to the wrong port.
        EXPECT_LE(read(master[1 - port], other, sizeof other), 0) << "nothing on the other port";
        s->term.printer.spool.clear();
        serialprint(); // an empty spool closes the printer port
        EXPECT_LT(printport.fd, 0);
    }
    printport.usebport = 0;
    releaseconn(s, 0);
    for (int m : master)
        close(m);
}

// The printer's port held by a serial session: the session is asked to give
// it up, and keeps it when it says no; when it lets go, it closes and the
// printer writes to the port.  The port is never opened from under it.
TEST_F(SerialPrinter, TakesThePortOnlyWhenTheSessionHoldingItLetsGo)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    setenv("QUORVEL_SERIAL_PORTS", slave.c_str(), 1);
    ASSERT_EQ(serialinit(), 0);
    unsetenv("QUORVEL_SERIAL_PORTS");
    ASSERT_EQ(std::string(sernode[0].path), slave);

    SessionRecord* holder = newsession(kConnSerial);
    // The copy takes the length byte and the characters after it, hence the length plus one.
    holder->net.serial.portname = newhandlefrom(sernode[0].name, sernode[0].name[0] + 1u);
    ASSERT_EQ(openconn(holder), 0);
    ASSERT_GE(holder->net.serial.fd, 0);
    // Opening the connection enters the session as owner in the port table. That entry is what
    // serial_portholder() finds below.
    ASSERT_EQ(sernode[0].owner, holder);
    SessionRecord* s = newsession(kConnTelnet);
    getcontext(s);
    printport.usebport = 0;
    EXPECT_EQ(serial_portholder(&printport), holder);
    EXPECT_EQ(openserport(&printport), -1) << "not opened from under the holder";
    EXPECT_LT(printport.fd, 0);
    EXPECT_GE(holder->net.serial.fd, 0);

    // The refusal has to come first: once the session has let go, there is no holder left to ask.
    struct Case {
        int32_t letgo;
        const char* text;
    } cases[] = {{0, "kept"}, {1, "given up"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        getcontext(s);
        char drain[256];
        // Empties the master of earlier output, so that what is found later was written in this
        // round.
        while (read(master, drain, sizeof drain) > 0) {
        }
        DialogScript script;
        // Answers the question in advance: 0 keeps the port with the session, 1 gives it up.
        script.add("queryserclose", "", c.letgo);
        s->term.printer.spool.assign(c.text, c.text + std::strlen(c.text));
        EXPECT_EQ(serialprint(), c.letgo ? 0 : -1);
        // Exactly one question in each round, so neither a refusal nor a consent makes the printer
        // ask again.
        EXPECT_EQ(script.asked, std::vector<std::string>{"queryserclose"});
        if (!c.letgo) {
            EXPECT_GE(holder->net.serial.fd, 0) << "the holder keeps its port";
            EXPECT_EQ(sernode[0].owner, holder);
            EXPECT_LT(printport.fd, 0);
            // The text must not stay behind, or a later print would send the refused job together
            // with the new one.
            EXPECT_TRUE(s->term.printer.spool.empty()) << "what could not be printed is dropped";
            continue;
        }
        EXPECT_EQ(holder->net.serial.fd, -1);
        EXPECT_EQ(holder->connected, 0u);
        EXPECT_EQ(sernode[0].owner, nullptr);
        EXPECT_GE(printport.fd, 0);
        // Closing the holder works on another session. If that one stayed current, the code after
        // it would print from the wrong spool.
        EXPECT_EQ(emdp, s) << "the printing session stays current after the holder is closed";
        std::string got;
        EXPECT_TRUE(pump([&] {
            ssize_t n = read(master, drain, sizeof drain);
            if (n > 0)
                got.append(drain, size_t(n));
            // Searched for and not compared, so bytes sent ahead of the text, such as those of the
            // closing session, do not matter.
            return got.find(c.text) != std::string::npos;
        }));
    }
    getcontext(s);
    s->term.printer.spool.clear();
    serialprint(); // an empty spool closes the printer port
    EXPECT_LT(printport.fd, 0);
    close(master);
}

} // namespace
