// SOCKS4 request and reply, the window-size report, keepalives, the event
// line, the transfer buffer that received data fills and the data sink
// that takes it there.
#include "tnsession.h"

#include "net/socket.h"
#include "net/socks.h"
#include "platform/windows.h"
#include "terminal/eventlog.h"
#include "terminal/line25.h"
#include "transfer/transfer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Takes the length from the array and not from the first NUL; the SOCKS requests and replies below
// have zero bytes in the middle.
template <size_t N>
std::string B(const char (&s)[N])
{
    return std::string(s, N - 1);
}

// A session whose transport is one end of a socket pair; the test reads the other.
struct SocketSession : TelnetSession {
    // The test's end of the pair, or -1 while none is open, which is how TearDown knows whether
    // there is something to close.
    int far = -1;
    // The base class comes first because everything after it works on the session s.
    void SetUp() override
    {
        TelnetSession::SetUp();
        int sv[2];
        // Both ends are nonblocking: farread() relies on it to stop when nothing is left. A
        // failure here ends SetUp, and the framework then skips the test body.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        // The ring helper reaches the session through emdp and not through s, so the session is
        // selected before it is called.
        getcontext(s);
        ASSERT_EQ(tcp_makestream_ring(), 0);
        s->net.socket = sv[0];
        s->net.transportup = 1;
        // Sends our output through the real socket, so these tests read the answers with
        // farread().
        s->transport.putbyte = mactcp_put;
        s->transport.flush = mactcp_ex;
        far = sv[1];
    }
    static int32_t tcp_makestream_ring() { return ring_make(&emdp->net.ring); }
    // Copes with a session that is already gone and with a socket that the code under test has
    // closed, as a refused proxy reply does. The base class runs last, while s is still needed
    // above it.
    void TearDown() override
    {
        if (s && s->net.socket >= 0)
            close(s->net.socket);
        if (s) {
            // Set before the memory is reclaimed, so that nothing later closes the same descriptor
            // number a second time.
            s->net.socket = -1;
            tcpmemoryreclaim(s);
        }
        if (far >= 0)
            close(far);
        // Some tests call TearDown and SetUp again between their cases, so the closed descriptor
        // must not be remembered.
        far = -1;
        TelnetSession::TearDown();
    }
    // Returns what has arrived so far, and an empty string when nothing has. End of file and an
    // empty socket both end the loop, so it cannot tell a closed connection from a silent one.
    std::string farread()
    {
        std::string got;
        char buf[512];
        ssize_t n;
        while ((n = read(far, buf, sizeof buf)) > 0)
            got.append(buf, size_t(n));
        return got;
    }
};

TEST_F(SocketSession, SocksRequestNamesTheTargetAndTheUser)
{
    struct Case {
        const char* user;
        std::string request;
    } cases[] = {
        {"bob",
         B("\x04\x01\x00\x17\x0a\x01\x02\x03"
           "bob"
           "\x00")},
        {nullptr, B("\x04\x01\x00\x17\x0a\x01\x02\x03\x00")},
        {"", B("\x04\x01\x00\x17\x0a\x01\x02\x03\x00")},
    };
    for (const Case& c : cases) {
        // Releases the handle of the previous case before the pointer to it is overwritten.
        disposehandle(s->settings.socksuser);
        // The + 1 stores the terminating NUL in the handle as well.
        s->settings.socksuser = c.user ? newhandlefrom(c.user, std::strlen(c.user) + 1) : nullptr;
        // inet_addr gives the address in network order, ready to send; the port is set as a plain
        // 23 and has to go out with its high byte first.
        s->net.target.numeric = inet_addr("10.1.2.3");
        s->net.target.port = 23;
        EXPECT_EQ(sendsocksconnect(), 0);
        EXPECT_EQ(hexof(farread()), hexof(c.request));
    }
}

TEST_F(SocketSession, GrantedReplyIsReadRawAndTheDataAfterItIsShown)
{
    // The reply's port and address hold 255s: they are no telnet commands.
    s->net.socksstate = 2;
    // The reply is 8 bytes long, here 3 in the first chunk and 5 in the second, so the count has
    // to carry over. The text follows in the same chunk as the last reply byte and must be neither
    // lost nor taken for part of the reply.
    feed({B("\x00\x5a\xff"),
          B("\xff\xff\xff\xff\xff"
            "login: ")});
    // Back to 0, so what follows the reply is handled as ordinary session data.
    EXPECT_EQ(s->net.socksstate, 0);
    EXPECT_EQ(shown, "login: ");
    EXPECT_EQ(s->connected, 1u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(SocketSession, RefusedOrGarbledReplyClosesWithTheProxysAnswer)
{
    // The second byte picks the message: 5b, 5c and 5d have one each, and another code such as 63
    // gets the general 403. So does a reply whose first byte is not 0, even when the second is the
    // 5a of a grant.
    struct Case {
        std::string reply;
        int16_t message;
    } cases[] = {
        {B("\x00\x5b\x00\x00\x00\x00\x00\x00"), 400}, {B("\x00\x5c\x00\x00\x00\x00\x00\x00"), 401},
        {B("\x00\x5d\x00\x00\x00\x00\x00\x00"), 402}, {B("\x00\x63\x00\x00\x00\x00\x00\x00"), 403},
        {B("\x04\x5a\x00\x00\x00\x00\x00\x00"), 403}, // a request echoed back is no reply
        {"HTTP/1.0 400 Bad Request\r\n\r\n", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A refusal closes the socket, so each case needs a new pair.
        TearDown();
        SetUp();
        s->net.socksstate = 2;
        // The extra text arrives together with the refusal, when the parser already has it in
        // hand.
        feed(c.reply + "after");
        // Fatal, since the next line reads alerts[0].
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], generalmessage(c.message));
        EXPECT_EQ(std::string(s->net.endreason), generalmessage(c.message)) << "the reason of the end";
        EXPECT_EQ(s->net.closereason, -1) << "no reconnection to a refusing proxy";
        EXPECT_EQ(s->net.socket, -1);
        EXPECT_EQ(shown, "") << "nothing after a refusal reaches the screen";
    }
}

TEST_F(SocketSession, WindowSizeGoesOnlyToAHostThatAskedForIt)
{
    // 132 columns are 0x84, the width in the report expected below.
    givescreen(24, 132);
    sendtelnaws();
    EXPECT_EQ(farread(), "") << "no DO NAWS yet";
    feed(B(IAC DO "\x1f"));
    EXPECT_EQ(hexof(farread()), hexof(B(IAC WILL "\x1f" IAC SB "\x1f\x00\x84\x00\x18" IAC SE)));
    // Changing the size sends the report by itself once the host has asked. The width 255 is 00
    // ff, and its ff goes out twice so that the host does not read it as IAC; the height 30 is 1e.
    ASSERT_EQ(setvtsize(30, 255), 0);
    EXPECT_EQ(hexof(farread()), hexof(B(IAC SB "\x1f\x00\xff\xff\x00\x1e" IAC SE))) << "the new size, 255 doubled";
    // The host's earlier DO NAWS still stands, but with telnet off a report would reach it as
    // stray data.
    s->settings.telnetprotocol = 0;
    sendtelnaws();
    EXPECT_EQ(farread(), "");
}

// The probe is a request that the host has to answer whether or not it supports the option, and
// both possible answers must then vanish without a reply.
TEST_F(SocketSession, KeepaliveByKind)
{
    sendkeepalive();
    EXPECT_EQ(hexof(farread()), hexof(B(IAC DO "\x06")));
    s->settings.telnetprotocol = 0;
    sendkeepalive();
    EXPECT_EQ(hexof(farread()), hexof(B("\x00"))) << "a raw session gets one NUL, never a command";
    s->kind = kConnEditOnly;
    sendkeepalive();
    EXPECT_EQ(farread(), "");
    // The host's answer is consumed.
    s->kind = kConnTelnet;
    s->settings.telnetprotocol = 1;
    // The letters around the answers show that exactly the three bytes of each command are
    // removed.
    feed(B(IAC WILL "\x06"
                    "x" IAC WONT "\x06"
                    "y"));
    EXPECT_EQ(shown, "xy");
    EXPECT_EQ(farread(), "");
}

TEST_F(TelnetSession, EventLine)
{
    logevent("nowhere %d", 1); // no window: nothing at all
    EXPECT_FALSE(line25on(s));

    Rect r{40, 40, 440, 680};
    WindowPtr w = newwindow(&r, "t", 9, false, true, s);
    s->termwindow = w;
    givescreen();
    s->telnet.datalogging = 1;
    // The argument itself contains conversions. If the finished line were used as a format once
    // more, %s and %n would be acted on instead of printed.
    logevent("Connected to %s", "%s%n");
    EXPECT_STREQ(s->term.line25.line25text, "Connected to %s%n") << "host text is an argument, never a format";
    EXPECT_EQ(row(0), "") << "a new session writes no event over the screen";
    EXPECT_EQ(captured, "Connected to %s%n\r");

    captured.clear();
    // Adds the screen as a third place; the captured line stays the same as before.
    s->settings.showprotocolevents = 1;
    logevent("Connected to %s", "%s%n");
    EXPECT_EQ(row(0), "Connected to %s%n") << "debug logging shows it on the screen too";
    EXPECT_EQ(captured, "Connected to %s%n\r");

    captured.clear();
    // Empties the 25th line, so that the check below sees only what the next event does.
    s->term.line25.line25text[0] = 0;
    logevent("\x1b"
             "quiet");
    EXPECT_FALSE(line25on(s)) << "a line that begins with ESC stays off the 25th line";
    EXPECT_EQ(captured,
              "\x1b"
              "quiet\r");

    captured.clear();
    std::string huge(10000, 'h');
    logevent("%s", huge.c_str());
    // The CR is counted in this size, so kEventLineSize - 1 characters of the text remain, the
    // buffer's last place being needed for its NUL.
    EXPECT_EQ(captured.size(), kEventLineSize) << "cut to the line buffer, then the CR";
    s->termwindow = nullptr;
    disposewindow(w);
}

// A session with a transfer requested and a small buffer of its own, so received data should land
// there and not on the screen.
struct TransferSession : TelnetSession {
    void SetUp() override
    {
        TelnetSession::SetUp();
        TransferBuffer& b = s->transferbuffer;
        // Deliberately small: the growth test has to overflow it with a few dozen bytes.
        b.size = 16;
        // An empty buffer has all three pointers equal. Bytes between read and end are still
        // unread, and start is kept for releasing the memory.
        b.start = b.read = b.end = static_cast<uint8_t*>(std::malloc(b.size));
        xfertakereceived(s);
        s->transferrequest = kZmodemAutoReceive;
        zmlastchar = 0;
        // Marks the session as already started, so the first bytes fed do not set off the work
        // done on first data.
        s->telnet.typesettled = 1;
    }
    // Also works after a test has released the buffer itself, since freeing a null pointer does
    // nothing. The buffer and the sink are cleared before the base class runs, so neither refers
    // to freed memory.
    void TearDown() override
    {
        std::free(s->transferbuffer.start);
        s->transferbuffer = TransferBuffer{};
        s->datasink = DataSink{};
        TelnetSession::TearDown();
    }
    std::string unread() const
    {
        const TransferBuffer& b = s->transferbuffer;
        return std::string(reinterpret_cast<const char*>(b.read), size_t(b.end - b.read));
    }
};

TEST_F(TransferSession, CrNulIsOneCrUnlessTheHostSendsBinary)
{
    // The CR ends one chunk and its NUL begins the next, where it is dropped. The doubled 255
    // becomes one byte, and CR LF passes unchanged.
    feed({B("a\r"), B("\0b" IAC IAC "\r\n")});
    EXPECT_EQ(hexof(unread()), hexof(B("a\rb\xff\r\n")));
    EXPECT_EQ(shown, "") << "transfer data stays off the screen";
    // Empties the buffer by moving the pointers back; the memory stays in use for the second half.
    s->transferbuffer.read = s->transferbuffer.end = s->transferbuffer.start;
    s->settings.telnetbinary = 1;
    feed(B("a\r\0b"));
    EXPECT_EQ(hexof(unread()), hexof(B("a\r\0b")));
}

TEST_F(TransferSession, BufferGrowsAndKeepsWhatIsUnread)
{
    feed("0123456789");
    s->transferbuffer.read += 4; // the engine took four
    // Ten bytes came in and four were taken, so 6 are unread; these 26 make it 32, twice the
    // original size. The unread 6 have to move along when the buffer grows.
    feed("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(unread(), "456789abcdefghijklmnopqrstuvwxyz");
    // The first size of 16 would fail this, so it also proves that the buffer was replaced.
    EXPECT_EQ(s->transferbuffer.size % 1024, 0u);
    // Without a buffer the transfer is called off.
    std::free(s->transferbuffer.start);
    // Clears the pointers to the memory just released, so that neither the feed below nor TearDown
    // uses it.
    s->transferbuffer = TransferBuffer{};
    // Set to 1 first, so that the 0 below can only come from the feed.
    Transfer = 1;
    feed("x");
    EXPECT_EQ(Transfer, 0);
}

// What reaches a session's data sink and the 3270 data stream while a
// transfer is asked for or FT3270 runs, each event in order.
struct SinkSession : TelnetSession {
    // Static because the callbacks are plain functions without a session; one list for both
    // receivers keeps their events in order.
    static inline std::string events;
    // Taken when the fixture is constructed, before SetUp installs the recorders, so it holds the
    // real handlers even after several rounds of SetUp and TearDown.
    Telnet3270 kept3270 = tn_3270;
    static void note(const char* what, const uint8_t* p, size_t n)
    {
        events += what + ("(" + std::string(reinterpret_cast<const char*>(p), n) + ")");
    }
    static void bytes(void*, const uint8_t* p, size_t n) { note("bytes", p, n); }
    static void record(void*, const uint8_t* p, size_t n) { note("record", p, n); }
    // The trailing space belongs to the recorded text, which is why the expected strings read "end
    // record(d)".
    static void recordend(void*) { events += "end "; }
    static void stream(const uint8_t* p, size_t n) { note("3270", p, n); }
    static void streamend() { events += "3270end "; }
    void SetUp() override
    {
        TelnetSession::SetUp();
        events.clear();
        // Members not named here become zero, so only these two handlers are in place during a
        // test.
        tn_3270 = {.recordreceived = stream, .recordended = streamend};
        s->telnet.typesettled = 1;
        s->settings.telnetbinary = 1;
    }
    void TearDown() override
    {
        tn_3270 = kept3270;
        s->datasink = DataSink{};
        s->transferrequest = kNoTransfer;
        s->term.statusflags = 0;
        TelnetSession::TearDown();
    }
};

TEST_F(SinkSession, TransferBytesAndRecordsGoWhereTheSinkSays)
{
    const DataSink full = {.bytes = bytes, .record = record, .recordend = recordend, .context = nullptr};
    struct Case {
        const char* name;
        uint16_t request, ibm, flags;
        bool sink;
        std::string want, shown;
    };
    // ab, a doubled 255, c, an end of record (IAC 239), d. The literal is split before the d
    // because it would otherwise be read as part of the hex escape.
    const std::string script = "ab" IAC IAC "c" IAC "\xef"
                               "d";
    // The doubled 255 is delivered as a run of its own, so ab and c are not joined. The end of
    // record leaves an event only in a 3270 session; elsewhere it disappears, and c and d merely
    // arrive separately.
    const Case cases[] = {
        {"a requested transfer takes every byte", kZmodemAutoReceive, 0, 0, true,
         "bytes(ab)bytes(\xff)bytes(c)bytes(d)", ""},
        {"also in a 3270 session, where EOR stays the data stream's", kZmodemAutoReceive, 1, 0, true,
         "bytes(ab)bytes(\xff)bytes(c)3270end bytes(d)", ""},
        {"FT3270 takes the records and their ends", kNoTransfer, 1, kFt3270Running, true,
         "record(ab)3270(\xff)record(c)end record(d)", ""},
        {"without FT3270 the records are the data stream's", kNoTransfer, 1, 0, true,
         "3270(ab)3270(\xff)3270(c)3270end 3270(d)", ""},
        {"a requested transfer without a sink drops the bytes", kZmodemAutoReceive, 0, 0, false, "", ""},
        {"FT3270 without a sink drops the records", kNoTransfer, 1, kFt3270Running, false, "3270(\xff)", ""},
        {"no transfer: the screen has the bytes", kNoTransfer, 0, 0, true, "",
         "ab\xff"
         "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        s->transferrequest = c.request;
        s->ibm3270mode = c.ibm;
        s->term.statusflags = c.flags;
        // Otherwise the sink stays empty, as TearDown left it, and the bytes must be dropped and
        // not shown on the screen.
        if (c.sink)
            s->datasink = full;
        feed(script);
        EXPECT_EQ(hexof(events), hexof(c.want));
        EXPECT_EQ(hexof(shown), hexof(c.shown));
        // The fixture's TearDown does not reset this field, so it is cleared here before the
        // session is torn down.
        s->ibm3270mode = 0;
    }
}

// The transfer's own sink comes with the session's buffer and goes with it.
TEST_F(TelnetSession, TheTransferBufferBringsItsSink)
{
    // makeftmem and ftrecovermem take no session argument; they work on the one selected here.
    getcontext(s);
    ASSERT_EQ(makeftmem(), 0);
    // The context is how the sink's plain functions find the session whose buffer they fill.
    EXPECT_EQ(s->datasink.context, s);
    ASSERT_NE(s->datasink.bytes, nullptr);
    s->transferrequest = kZmodemAutoReceive;
    zmlastchar = 0;
    s->telnet.typesettled = 1;
    feed("xyz");
    const TransferBuffer& b = s->transferbuffer;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.read), size_t(b.end - b.read)), "xyz");
    EXPECT_EQ(shown, "");
    // The request is withdrawn before the buffer goes, so no later data is meant for a transfer
    // without memory.
    s->transferrequest = kNoTransfer;
    getcontext(s);
    ftrecovermem();
    // Function and context are both cleared, so received bytes can no longer be sent to the
    // released buffer.
    EXPECT_EQ(s->datasink.bytes, nullptr);
    EXPECT_EQ(s->datasink.context, nullptr);
}

} // namespace
