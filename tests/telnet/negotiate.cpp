// Telnet output: the offers of a new connection and their wait for
// START_TLS, the reset before a connection, the user's BINARY change and the
// commands sent by letter.
#include "tnsession.h"

#include "core/timer.h"

namespace {

// The tests set fields of the fixture's session, call one telnet output function and compare the
// exact bytes that takesent() hands back, so a missing, extra or reordered command fails. Byte
// strings are built with B() and shown through hexof(), which keeps zero bytes and commands
// readable in a failure. The last test swaps in a transport that refuses its bytes.
template <size_t N>
std::string B(const char (&s)[N])
{
    // The array size counts the closing zero, so N - 1 keeps zeros inside the literal: IAC DONT
    // "\x00" has N = 4 and gives three bytes.
    return std::string(s, N - 1);
}

int32_t refuse(uint8_t)
{
    return -1;
}

TEST_F(TelnetSession, OffersOfANewConnection)
{
    struct Case {
        const char* name;
        uint8_t modules;
        uint16_t ssl, offernaws;
        std::string offers;
        bool only3270 = false;
    } cases[] = {
        {"defaults", 0, 0, 1, B(IAC WILL "\x1f")},
        {"no window sizes", 0, 0, 0, ""},
        {"the modules allow both", 1, 0, 1, B(IAC WILL "\x1f" IAC WILL "\x25" IAC WILL "\x26")},
        {"over TLS, no ENCRYPT", 1, 1, 1, B(IAC WILL "\x1f" IAC WILL "\x25")},
        {"a 3270 terminal, its window-size box ticked", 0, 0, 1, "", true},
        {"a 3270 terminal with the modules", 1, 0, 1, B(IAC WILL "\x25" IAC WILL "\x26"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh session, so offers already made for one row cannot hide those of
        // the next.
        TearDown();
        SetUp();
        authOK = encryptOK = c.modules;
        // Both options are asked for in every row; what differs is whether the modules are there
        // and whether TLS is on.
        s->settings.oauthenticate = s->settings.oencrypt = 1;
        s->settings.offernaws = c.offernaws;
        // For the 3270 rows this bars every terminal type but number 1, and that alone drops the
        // window-size offer although offernaws is 1.
        for (uint8_t t = 0; t < 7; t++)
            s->settings.termtypesbarred[t] = c.only3270 && t != 1;
        s->sslactive = c.ssl;
        EXPECT_EQ(dotelnetnego(), 0);
        EXPECT_EQ(hexof(takesent()), hexof(c.offers));
    }
}

TEST_F(TelnetSession, OffersWaitForStartTlsAndGiveUpInTheEnd)
{
    s->starttlspending = 1;
    for (uint16_t i = 0; i < kStartTlsWaitMax; i++) {
        dotelnetnego();
        EXPECT_EQ(takesent(), "") << "nothing while START_TLS is pending";
        EXPECT_NE(s->starttlstimer->serial, 0u) << "tried again a second later";
    }
    // One call beyond the limit: it sends the held offers and clears the pending flag.
    dotelnetnego();
    EXPECT_EQ(hexof(takesent()), hexof(B(IAC WILL "\x1f"))) << "a host that never follows is not waited for";
    EXPECT_EQ(s->starttlspending, 0);
}

TEST_F(TelnetSession, ResetTakesTheSavedModesOnlyForRawSessions)
{
    // The saved send and echo modes, 1 and 2, are the reverse of what a telnet reset gives, so
    // taking the wrong set shows.
    s->settings.savedkeepbit7 = 0;
    s->settings.savedsendmode = 1;
    s->settings.savedechomode = 2;
    s->settings.telnetbinary = 1;
    s->telnet.seqmark = 0x103;
    s->telnet.timingmarkwait = 1;
    telnetreset();
    EXPECT_EQ(s->settings.telnetbinary, 0);
    EXPECT_EQ(s->settings.sendmode, 2);
    EXPECT_EQ(s->settings.echomode, 1);
    EXPECT_EQ(s->term.termtype, -1);
    EXPECT_EQ(s->telnet.seqmark, 0) << "nothing of the last connection steers the next";
    EXPECT_EQ(s->telnet.timingmarkwait, 0);
    // The same saved values now apply, because the session no longer speaks telnet.
    s->settings.telnetprotocol = 0;
    telnetreset();
    EXPECT_EQ(s->settings.keepbit7, 0);
    EXPECT_EQ(s->settings.sendmode, 1);
    EXPECT_EQ(s->settings.echomode, 2);
}

TEST_F(TelnetSession, BinaryOffKeepsTheEightBitFlag)
{
    // Starting from 0 shows that the call itself sets the flag to 1.
    s->settings.keepbit7 = 0;
    settnbinary(2, 1);
    EXPECT_EQ(hexof(takesent()), hexof(B(IAC DONT "\x00")));
    EXPECT_EQ(s->settings.keepbit7, 1);
    EXPECT_EQ(s->settings.telnetbinary, 2);
}

TEST_F(TelnetSession, CommandsByLetter)
{
    struct Case {
        uint8_t letter;
        uint16_t telnet, ibm;
        std::string bytes;
    } cases[] = {
        {'A', 1, 0, B(IAC "\xf6")},
        {'A', 0, 0, ""},
        {'C', 1, 0, B(IAC "\xf4" IAC "\xf2")},
        {'C', 0, 0, ""},
        {'U', 1, 0, B(IAC "\xf5")},
        {'X', 1, 0, B(IAC "\xf8")},
        {'x', 1, 0, B(IAC "\xf7")},
        {'X', 1, 1, ""},
        {'x', 1, 1, ""},
        {'B', 1, 0, B(IAC "\xf3" IAC "\xf2")},
        {'B', 0, 0, ""},
        {'Z', 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.letter)) + (c.telnet ? " telnet" : " raw") + (c.ibm ? " 3270" : ""));
        // The rows share one session, so each sets both flags anew.
        s->settings.telnetprotocol = c.telnet;
        s->ibm3270mode = c.ibm;
        tncommand(c.letter);
        EXPECT_EQ(hexof(takesent()), hexof(c.bytes));
    }
}

TEST_F(TelnetSession, SendsStopAtTheFirstRefusedByte)
{
    EXPECT_EQ(telnet_sendstr(nullptr), 0);
    EXPECT_EQ(telnet_sendstr(""), 0);
    EXPECT_EQ(telnetsendbuf(reinterpret_cast<const uint8_t*>("x"), 0), 0);
    // Installed after the empty sends, which return 0 for having nothing to send.
    s->transport.putbyte = refuse;
    // With logging on, the empty capture below means something.
    s->telnet.datalogging = 1;
    EXPECT_EQ(telnet_sendstr("abc"), -1);
    EXPECT_EQ(captured, "") << "a refused byte is not logged as sent";
}

} // namespace
