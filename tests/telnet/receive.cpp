// The receive machine on byte scripts: data, IAC doubling, CR NUL, commands
// and subnegotiations split across chunks, the bounded subnegotiation buffer,
// and our answer to each request in each option state.
#include "tnsession.h"

#include "net/socket.h"
#include "net/ssl.h"
#include "platform/windows.h"
#include "terminal/h19.h"
#include "terminal/terminal.h"
#include "terminal/line25.h"

#include <functional>

namespace {

// A string of exactly the literal's bytes (NULs included).
template <size_t N>
std::string B(const char (&s)[N])
{
    // N counts the NUL that ends each literal, so N - 1 drops that one and keeps those written
    // inside: B("\r\0\0") has 3 bytes, where a std::string built from the bare pointer would stop
    // after the first.
    return std::string(s, N - 1);
}

using Setup = std::function<void(SessionRecord*)>;
// For rows that run on the session just as SetUp leaves it.
const Setup none = [](SessionRecord*) {};

// One row of the table: setup adjusts a fresh session, the chunks are fed in order, and shown and
// sent are the totals expected after the last chunk.
struct Script {
    const char* name;
    Setup setup;
    // The boundaries are part of the test: whatever the machine learned from one chunk, such as a
    // lone IAC or CR at its end, has to survive until the next.
    std::vector<std::string> chunks;
    std::string shown;
    // The exact bytes of our answers; an empty string means that the host must get no answer, not
    // that the row leaves it unchecked.
    std::string sent;
};

// Runs each script on a session of its own and checks three things: what reached the emulator,
// what went back to the host, and that the parser finished the script in its data state.
TEST_F(TelnetSession, ByteScripts)
{
    // Width comes before height, each as two bytes with the high one first: 0x0050 is 80 columns,
    // 0x0018 is 24 lines.
    const std::string naws80x24 = B(IAC SB "\x1f"
                                           "\x00\x50\x00\x18" IAC SE);
    // After the option byte, 0 marks the name as an answer (IS), where the host's request carries
    // 1 (SEND). The name has no NUL at its end; IAC SE closes it.
    const std::string ttypevt100 = B(IAC SB "\x18\x00"
                                            "vt100" IAC SE);
    // Longer than the 2,047 bytes that fit behind the option byte, so one copy already overflows
    // the buffer. The row that feeds two copies checks that the rest is still skipped when the
    // overflow happened in an earlier chunk.
    const std::string longpad(3000, 'A');
    // Literals such as "a\xff" "b" are split because a hex escape takes in all hex digits that
    // follow, and b is one. The two linemode rows hold the same five requests with only the first
    // two swapped. After WILL 5 then DO 33, the DO 6 and DO 0 are refused; after DO 33 then WILL
    // 5, both are accepted. An answer can therefore depend on the order of earlier requests, and
    // reordering the chunks of a row changes what it tests.
    const Script scripts[] = {
        {"plain data", none, {"hello"}, "hello", ""},
        {"IAC IAC is one data byte 255", none, {B("a" IAC IAC "b")}, B("a\xff" "b"), ""},
        {"IAC IAC stays 255 with 8-bit off", [](SessionRecord* s) { s->settings.keepbit7 = 0; },
         {B("a" IAC IAC "b")}, B("a\xff" "b"), ""},
        {"8-bit off clears bit 7", [](SessionRecord* s) { s->settings.keepbit7 = 0; }, {B("\xe9")}, "i", ""},
        {"IAC IAC split across chunks", none, {B("a" IAC), B(IAC "b")}, B("a\xff" "b"), ""},
        {"command split across chunks is answered once", none, {B("x" IAC), B(WILL "\x01" "y")}, "xy",
         B(IAC DO "\x01")},
        {"command split in three", none, {B(IAC), B(WILL), B("\x01")}, "", B(IAC DO "\x01")},
        {"CR NUL is a bare CR", none, {B("a\r\0b")}, "a\rb", ""},
        {"CR NUL split across chunks", none, {B("a\r"), B("\0b")}, "a\rb", ""},
        {"CR NUL NUL keeps the second NUL", none, {B("\r\0\0")}, B("\r\0"), ""},
        {"CR NUL in binary is data", [](SessionRecord* s) { s->settings.telnetbinary = 1; }, {B("a\r\0b")},
         B("a\r\0b"), ""},
        {"CR LF is data", none, {B("a\r\nb")}, "a\r\nb", ""},
        {"unknown subnegotiation skipped", none, {B(IAC SB "\x05\x00\x01" IAC SE "after")}, "after", ""},
        {"subnegotiation with IAC IAC inside", none, {B(IAC SB "\x05" IAC IAC IAC SE "ok")}, "ok", ""},
        {"TTYPE SEND is answered", none, {B(IAC SB "\x18\x01" IAC SE)}, "", ttypevt100},
        {"TTYPE SEND split across chunks", none, {B(IAC SB "\x18"), B("\x01" IAC), B(SE)}, "", ttypevt100},
        {"TTYPE other than exactly SEND is ignored", none, {B(IAC SB "\x18\x01\x01" IAC SE "z")}, "z", ""},
        {"TTYPE IS from the host is ignored", none, {B(IAC SB "\x18\x00" "vt100" IAC SE "z")}, "z", ""},
        {"overlong subnegotiation dropped up to IAC SE", none,
         {B(IAC SB "\x18\x01") + longpad + B(IAC SE "after")}, "after", ""},
        {"overlong subnegotiation across chunks", none,
         {B(IAC SB "\x05") + longpad, longpad, B(IAC), B(SE "after")}, "after", ""},
        {"unterminated subnegotiation ends at the next command", none,
         {B(IAC SB "\x18\x01" IAC WILL "\x03" "z")}, "z", B(IAC DO "\x03")},
        {"AYT is answered", none, {B(IAC "\xf6")}, "", B(IAC "\xf6")},
        {"other commands are ignored", none, {B(IAC "\xf1" IAC "\xf9" IAC "\xf3" IAC "\xf2" IAC SE "q")}, "q", ""},
        {"Timing-Mark wait drops data until the answer", [](SessionRecord* s) { s->telnet.timingmarkwait = 1; },
         {"lost", B(IAC WILL "\x06" "kept")}, "kept", ""},
        {"telnet off: 255 is data", [](SessionRecord* s) { s->settings.telnetprotocol = 0; },
         {B("a" IAC WILL "\x01")}, B("a" IAC WILL "\x01"), ""},
        {"unknown options refused", none, {B(IAC WILL "\x63" IAC DO "\x63")}, "",
         B(IAC DONT "\x63" IAC WONT "\x63")},
        {"AUTHENTICATION and ENCRYPT refused without their modules",
         [](SessionRecord* s) { s->settings.oauthenticate = s->settings.oencrypt = 1; },
         {B(IAC WILL "\x25" IAC DO "\x25" IAC WILL "\x26" IAC DO "\x26"),
          B(IAC SB "\x25\x01\x02\x02" IAC SE "still here")},
         "still here", B(IAC DONT "\x25" IAC WONT "\x25" IAC DONT "\x26" IAC WONT "\x26")},
        {"the telnetd linemode probe", none,
         {B(IAC WILL "\x05"), B(IAC DO "\x21"), B(IAC WILL "\x01"), B(IAC DO "\x06"), B(IAC DO "\x00")}, "",
         B(IAC DONT "\x05" IAC WONT "\x21" IAC DO "\x01" IAC WONT "\x06" IAC WONT "\x00")},
        {"the same commands in another order", none,
         {B(IAC DO "\x21"), B(IAC WILL "\x05"), B(IAC WILL "\x01"), B(IAC DO "\x06"), B(IAC DO "\x00")}, "",
         B(IAC WONT "\x21" IAC DONT "\x05" IAC DO "\x01" IAC WILL "\x06" IAC WILL "\x00")},
        {"NAWS is sent after DO NAWS", none, {B(IAC DO "\x1f")}, "", B(IAC WILL "\x1f") + naws80x24},
        {"a repeated DO NAWS is not answered", none, {B(IAC DO "\x1f"), B(IAC DO "\x1f")}, "",
         B(IAC WILL "\x1f") + naws80x24},
        {"DO NAWS after our offer sends the size only", [](SessionRecord* s) { s->telnet.us[31] = kOptWantYes; },
         {B(IAC DO "\x1f")}, "", naws80x24},
        {"NAWS refused when the session reports no sizes", [](SessionRecord* s) { s->settings.offernaws = 0; },
         {B(IAC DO "\x1f")}, "", B(IAC WONT "\x1f")},
        {"NAWS refused for a 3270 terminal, its window-size box ticked",
         [](SessionRecord* s) {
             // Bars six of the seven types and leaves number 1, the IBM 3278 of the type test
             // below. The setup does not touch offernaws, so the refusal comes from the type and
             // not from that setting, unlike in the row before.
             for (uint8_t t = 0; t < 7; t++)
                 s->settings.termtypesbarred[t] = t != 1;
         },
         {B(IAC DO "\x1f")}, "", B(IAC WONT "\x1f")},
        {"START_TLS that we did not ask for is skipped", none, {B(IAC SB "\x2e\x01" IAC SE "x")}, "x", ""},
        {"no START_TLS inside TLS", [](SessionRecord* s) { s->sslactive = 1; }, {B(IAC DO "\x2e")}, "",
         B(IAC WONT "\x2e")},
        {"3270-REGIME is agreed and answered with our regime", none, {B(IAC DO "\x1d")}, "",
         B(IAC WILL "\x1d" IAC SB "\x1d\x01" "ibm3278-2" IAC SE)},
    };
    // The rows are independent, so they can be reordered or added to freely.
    for (const Script& c : scripts) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once for the test, so each pass first tears that
        // session down. Without a new one, option states would carry over: after one row had
        // agreed to NAWS, the DO NAWS of the next would get no answer.
        TearDown();
        SetUp();
        // Has to come after SetUp, which would otherwise undo the row's changes, and before the
        // first byte is fed.
        c.setup(s);
        feed(c.chunks);
        // Compared as hex so that NULs and bytes above 127 can be read in a failure message.
        EXPECT_EQ(hexof(shown), hexof(c.shown));
        EXPECT_EQ(hexof(sent), hexof(c.sent));
        // Catches a parser left waiting inside a command or subnegotiation although the output so
        // far was right; a new script therefore has to end on a complete command.
        EXPECT_EQ(s->telnet.rstate, kTnData) << "the machine is back in data";
    }
}

// The interpreter follows the type a TTYPE answer names: H19's for the H19,
// the VT one for the VT and ANSI types; a 3278 answer leaves it to the 3270
// negotiation.
TEST_F(TelnetSession, TheTypeAnsweredChoosesTheInterpreter)
{
    using Str = int32_t (*)(const uint8_t*, size_t);
    using Chr = void (*)(uint8_t);
    // Markers, told apart by address: a case that still finds them after the answer shows that no
    // interpreter was installed. Lambdas without captures convert to the plain function pointers
    // that the session holds.
    static const Str before = [](const uint8_t*, size_t len) { return int32_t(len); };
    static const Chr beforechr = [](uint8_t) {};
    // What the session should look like after one TTYPE SEND when it can offer a single type.
    struct Case {
        const char* name;
        int16_t type; // the one type the session offers
        Str str;
        Chr chr;
        // For the 3278 this is the odd value set before the feed, which means that the answer must
        // leave it alone.
        uint16_t mode;
    };
    // The index in the second column is the position in termtypesbarred. The five VT and ANSI
    // types share one interpreter; only 1 and 2 differ.
    const Case cases[] = {
        {"VT100", 0, vt100str, vt100, kModeVt},
        {"IBM 3278", 1, before, beforechr, kH19Ground + 77},
        {"H19", 2, h19str, h19, kH19Ground},
        {"VT102", 3, vt100str, vt100, kModeVt},
        {"VT220", 4, vt100str, vt100, kModeVt},
        {"ANSI", 5, vt100str, vt100, kModeVt},
        {"PC ANSI, 25 lines", 6, vt100str, vt100, kModeVt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A nonzero entry bars a type. For H19, type 2, the array becomes 1 1 0 1 1 1 1, so the
        // answer has one name to choose.
        for (int16_t t = 0; t < 7; t++)
            s->settings.termtypesbarred[t] = t != c.type;
        // Set before the feed, so that a change and the lack of one can both be seen.
        s->term.input.str = before;
        s->term.input.chr = beforechr;
        // Both states start off their ground values, by 77 and by 5. Starting at ground would hide
        // a missing reset, since the H19 and VT cases expect exactly the ground state.
        mode = kH19Ground + 77;
        vtmode = kVtGround + 5;
        // The host's DO and its SEND arrive in one chunk; the type is named in the answer to the
        // SEND.
        feed(B(IAC DO "\x18" IAC SB "\x18\x01" IAC SE));
        EXPECT_EQ(s->term.termtype, c.type);
        EXPECT_EQ(s->term.input.str, c.str);
        EXPECT_EQ(s->term.input.chr, c.chr);
        EXPECT_EQ(mode, c.mode);
        // Only a switch to the VT interpreter resets the VT parser state. The H19 and 3278 cases
        // keep the offset of 5.
        EXPECT_EQ(vtmode, c.mode == kModeVt ? uint16_t(kVtGround) : uint16_t(kVtGround + 5));
        // Takes the markers and the odd states out again. mode and vtmode are not reached through
        // s, so they could otherwise outlast this session and disturb a later test.
        s->term.input = EmulatorInput{};
        mode = kModeVt;
        vtmode = kVtGround;
    }
}

// Guards against answer loops: a host that repeats itself must not draw unlimited output from us.
// The three parts cover options already agreed, options refused, and one that keeps changing.
TEST_F(TelnetSession, StormsAreAnsweredOnce)
{
    std::string storm;
    // Three commands of 3 bytes, 2,000 times: 18,000 bytes in a single chunk.
    for (int i = 0; i < 2000; i++)
        storm += B(IAC DO "\x18" IAC WILL "\x03" IAC DO "\x1f");
    feed(storm);
    // The first round gets all the answers. In the other 1,999 the options are already on, so
    // nothing more is sent, and the window size goes out once too.
    EXPECT_EQ(hexof(takesent()),
              hexof(B(IAC WILL "\x18" IAC DO "\x03" IAC WILL "\x1f" IAC SB "\x1f"
                               "\x00\x50\x00\x18" IAC SE)));
    // A host that answers each of our refusals with the same request gets one answer per request, never more.
    for (int i = 0; i < 100; i++)
        feed(B(IAC DO "\x63"));
    // Each refusal is IAC WONT 99, 3 bytes, so 100 requests give 300. A refused option stays off,
    // which makes each repeat a new request.
    EXPECT_EQ(takesent().size(), 300u);
    // A host that turns an option on and off without end is answered a few times, then ignored.
    for (int i = 0; i < 100; i++)
        feed(B(IAC DO "\x00" IAC DONT "\x00"));
    // 200 requests go in, each of which would change the option. WILL and WONT answers count
    // together towards the limit, at 3 bytes an answer.
    EXPECT_EQ(takesent().size(), 3u * kOptionFlipsMax);
}

// Answers to one request after a prior one, for the options this program knows.
struct Answer {
    // Fed first to bring the option into the wanted state; empty for a session where nothing was
    // negotiated yet.
    std::string prior;
    std::string request;
    // The answer to the request alone, without what the prior drew; empty when the request must be
    // met with silence.
    std::string answer;
    // Set for rows that run with AUTHENTICATION and ENCRYPT both available and switched on.
    bool modules;
};
// B needs a literal to know its length, so the macro passes on adjacent literals such as IAC WILL
// "\x00" as one argument. A std::string made from the bare pointer would lose the option byte 0 of
// BINARY.
#define A(prior, request, answer)              \
    {                                          \
        B(prior), B(request), B(answer), false \
    }
// The same row with the modules present.
#define AM(prior, request, answer)            \
    {                                         \
        B(prior), B(request), B(answer), true \
    }

// A table of transitions: the prior sets the state, the request is what is tested. Repeating a
// request we agreed to is met with silence, while repeating one we refused is refused again.
TEST_F(TelnetSession, AnswersToEachRequestInEachState)
{
    // Some rows break the pattern. A first WONT BINARY gets a DONT, while a first WONT ECHO gets
    // nothing. TIMING-MARK does not stay on, so its second DO is answered like the first. A
    // repeated 3270-REGIME request draws no new WILL or DO but sends the regime again. With the
    // modules, WONT 37 after WILL 37 is silent, and only the WILL after it gets a DO.
    const Answer answers[] = {
        // BINARY
        A("", IAC WILL "\x00", IAC DO "\x00"),
        A(IAC WILL "\x00", IAC WILL "\x00", ""),
        A(IAC WILL "\x00", IAC WONT "\x00", IAC DONT "\x00"),
        A("", IAC WONT "\x00", IAC DONT "\x00"),
        A(IAC WONT "\x00", IAC WONT "\x00", ""),
        A("", IAC DO "\x00", IAC WILL "\x00"),
        A(IAC DO "\x00", IAC DO "\x00", ""),
        A(IAC DO "\x00", IAC DONT "\x00", IAC WONT "\x00"),
        A("", IAC DONT "\x00", ""),
        // ECHO
        A("", IAC WILL "\x01", IAC DO "\x01"),
        A(IAC WILL "\x01", IAC WILL "\x01", ""),
        A(IAC WILL "\x01", IAC WONT "\x01", IAC DONT "\x01"),
        A("", IAC WONT "\x01", ""),
        A("", IAC DO "\x01", IAC WONT "\x01"),
        A("", IAC DONT "\x01", ""),
        // SGA
        A("", IAC WILL "\x03", IAC DO "\x03"),
        A(IAC WILL "\x03", IAC WILL "\x03", ""),
        A(IAC WILL "\x03", IAC WONT "\x03", IAC DONT "\x03"),
        A("", IAC WONT "\x03", ""),
        A("", IAC DO "\x03", IAC WONT "\x03"),
        A("", IAC DONT "\x03", ""),
        // STATUS
        A("", IAC WILL "\x05", IAC DONT "\x05"),
        A(IAC WILL "\x05", IAC WILL "\x05", IAC DONT "\x05"),
        A("", IAC DO "\x05", IAC WONT "\x05"),
        // TIMING-MARK: a request each time
        A("", IAC DO "\x06", IAC WILL "\x06"),
        A(IAC DO "\x06", IAC DO "\x06", IAC WILL "\x06"),
        A("", IAC WILL "\x06", ""),
        A("", IAC WONT "\x06", ""),
        A("", IAC DONT "\x06", ""),
        // TTYPE
        A("", IAC DO "\x18", IAC WILL "\x18"),
        A(IAC DO "\x18", IAC DO "\x18", ""),
        A(IAC DO "\x18", IAC DONT "\x18", IAC WONT "\x18"),
        A("", IAC DONT "\x18", ""),
        A("", IAC WILL "\x18", IAC DONT "\x18"),
        // EOR
        A("", IAC DO "\x19", IAC WILL "\x19"),
        A("", IAC WILL "\x19", IAC DO "\x19"),
        A(IAC WILL "\x19", IAC WILL "\x19", ""),
        A(IAC WILL "\x19", IAC WONT "\x19", IAC DONT "\x19"),
        // NAWS
        A(IAC DO "\x1f", IAC DONT "\x1f", IAC WONT "\x1f"),
        A("", IAC DONT "\x1f", ""),
        A("", IAC WILL "\x1f", IAC DONT "\x1f"),
        // 3270-REGIME: agreed once, the regime sent each time
        A("", IAC DO "\x1d",
          IAC WILL "\x1d" IAC SB "\x1d\x01"
                   "ibm3278-2" IAC SE),
        A(IAC DO "\x1d", IAC DO "\x1d",
          IAC SB "\x1d\x01"
                 "ibm3278-2" IAC SE),
        A("", IAC WILL "\x1d",
          IAC DO "\x1d" IAC SB "\x1d\x01"
                 "ibm3278-2" IAC SE),
        A(IAC WILL "\x1d", IAC WILL "\x1d",
          IAC SB "\x1d\x01"
                 "ibm3278-2" IAC SE),
        // 33 (remote flow control)
        A("", IAC DO "\x21", IAC WONT "\x21"),
        A("", IAC WILL "\x21", IAC DONT "\x21"),
        // AUTHENTICATION and ENCRYPT without their modules
        A("", IAC WILL "\x25", IAC DONT "\x25"),
        A("", IAC DO "\x25", IAC WONT "\x25"),
        A("", IAC DONT "\x25", ""),
        A("", IAC WONT "\x25", ""),
        A("", IAC WILL "\x26", IAC DONT "\x26"),
        A("", IAC DO "\x26", IAC WONT "\x26"),
        // ... and with them
        AM("", IAC WILL "\x25", IAC DO "\x25"),
        AM(IAC WILL "\x25", IAC WILL "\x25", ""),
        AM(IAC WILL "\x25", IAC WONT "\x25" IAC WILL "\x25", IAC DO "\x25"),
        AM("", IAC DO "\x26", IAC WILL "\x26"),
        AM(IAC DO "\x26", IAC DONT "\x26", IAC WONT "\x26"),
        // START_TLS
        A("", IAC DO "\x2e", IAC WILL "\x2e" IAC SB "\x2e\x01" IAC SE),
        A(IAC DO "\x2e", IAC DO "\x2e", ""),
        A("", IAC WILL "\x2e", IAC DONT "\x2e"),
        // an option this program does not speak
        A("", IAC DO "\x63", IAC WONT "\x63"),
        A(IAC DO "\x63", IAC DO "\x63", IAC WONT "\x63"),
        A("", IAC WILL "\x63", IAC DONT "\x63"),
        A("", IAC DONT "\x63", ""),
        A("", IAC WONT "\x63", ""),
    };
    for (const Answer& a : answers) {
        // The rows have no names, so the trace identifies a failing one by its bytes.
        SCOPED_TRACE(hexof(a.prior) + " then " + hexof(a.request));
        TearDown();
        SetUp();
        // The settings alone are not enough: the ByteScripts row that sets only these two expects
        // refusals. Both have to be in place before the prior is fed, as some priors already
        // negotiate these options.
        if (a.modules) {
            authOK = encryptOK = 1;
            s->settings.oauthenticate = s->settings.oencrypt = 1;
        }
        feed(a.prior);
        // Drops the answers to the prior. After a prior DO TTYPE, for instance, a WILL TTYPE would
        // still be waiting here and fail the comparison.
        takesent();
        feed(a.request);
        EXPECT_EQ(hexof(takesent()), hexof(a.answer));
    }
}

TEST_F(TelnetSession, SubnegotiationsOfEveryLengthAroundTheLimit)
{
    // The buffer holds the option byte and 2,047 more: a 3270-REGIME that fits
    // is taken (it names a 3270 type), a longer one is dropped whole.
    for (size_t len : {size_t(1), size_t(2046), size_t(2047), size_t(2048), size_t(2049), size_t(4096)}) {
        // 2,047 is the last length that fits and 2,048 the first that does not; the others check
        // that nothing changes further away from the edge.
        SCOPED_TRACE(len);
        TearDown();
        SetUp();
        // len counts the bytes after the option byte, so a len of 2,047 fills the buffer with
        // 2,048. The filler is the same at each length, which leaves the length as the only
        // difference between taken and dropped.
        std::string sub = B(IAC SB "\x1d") + std::string(len, 'x') + B(IAC SE "after");
        feed(sub);
        // A regime taken puts the session in 3270 mode: the data goes to the 3270 interpreter.
        EXPECT_EQ(shown, len <= 2047 ? "" : "after");
        // Compares two truth values, so it fails in both directions: when a fitting regime is
        // ignored, and when part of an overlong one still has an effect.
        EXPECT_EQ(s->term.termtype == 1, len <= 2047) << "a regime that fits names a 3270 type";
        EXPECT_EQ(s->ibm3270mode == 1, len <= 2047);
    }
    // Fed one byte at a time, the same limit holds.
    for (size_t len : {size_t(2047), size_t(2048)}) {
        // A new session for each length, since a regime taken in one pass would leave 3270 mode on
        // for the next.
        TearDown();
        SetUp();
        std::string sub = B(IAC SB "\x1d") + std::string(len, 'x') + B(IAC SE "after");
        // Puts IAC and SE into different chunks and makes the stored length survive some two
        // thousand calls.
        for (char c : sub)
            feed(std::string(1, c));
        EXPECT_EQ(shown, len <= 2047 ? "" : "after");
        EXPECT_EQ(s->term.termtype == 1, len <= 2047);
    }
}

// Checks the switch from plain text to TLS, where leftover plain bytes must not pass for data that
// came through TLS.
TEST_F(TelnetSession, BytesAfterTheStartTlsSwitchAreDiscarded)
{
    // We agree and send our own FOLLOWS at once; the switch then waits for the host's.
    feed(B(IAC DO "\x2e"));
    EXPECT_EQ(hexof(takesent()), hexof(B(IAC WILL "\x2e" IAC SB "\x2e\x01" IAC SE)));
    // Fatal, because without a pending switch the FOLLOWS below is simply skipped and the text
    // behind it shown, as a ByteScripts row has it.
    ASSERT_EQ(s->starttlspending, 1);
    // The host's FOLLOWS with plain text behind it in the same chunk: that text
    // would have to be TLS, so none of it is shown (this session's handshake
    // has no socket and fails, which it reports).
    feed(B(IAC SB "\x2e\x01" IAC SE "injected text"));
    EXPECT_EQ(shown, "");
    // An empty screen alone would not prove the switch; the alert of the failed handshake does.
    EXPECT_EQ(alerts.size(), 1u) << "TLS was started";
    // Cleared although the handshake failed, so the session is not left waiting for another
    // FOLLOWS.
    EXPECT_EQ(s->starttlspending, 0);
    // ssl_close takes no session argument, so the session has to be selected first.
    getcontext(s);
    ssl_close(); // the context of the attempt (a session without a socket keeps it)
}

// Square brackets mark bytes received, braces bytes sent.
TEST_F(TelnetSession, LogsCommandBytesBothWaysByName)
{
    s->telnet.datalogging = 1;
    feed(B(IAC DO "\x1f"));
    // Each byte is named by its value alone, without regard to its place. In the size report the
    // high bytes 0 read as Binary, 80 columns as P (ASCII 80), and 24 lines as TermType, which is
    // option 24.
    EXPECT_EQ(captured,
              "[255 IAC][253 DO][31 Window Size]{255 IAC}{251 WILL}{31 Window Size}"
              "{255 IAC}{250 Subnego}{31 Window Size}{0 Binary}{P}{0 Binary}{24 TermType}"
              "{255 IAC}{240 Subnego End}");
    // Leaves only the next byte in the log; 100 is ASCII d.
    captured.clear();
    telnetsendchar(100);
    EXPECT_EQ(captured, "{d}") << "a byte without a name is logged as itself";
}

// The first data clears the screen, logs the start and settles the terminal type; data after that
// must do none of it again.
TEST_F(TelnetSession, FirstDataStartsTheSessionOnce)
{
    Rect r{40, 40, 440, 680};
    WindowPtr w = newwindow(&r, "t", 9, false, true, s);
    s->termwindow = w;
    givescreen();
    getcontext(s);
    // Puts something on the screen, without which the clearing could not be noticed.
    ttystr(reinterpret_cast<const uint8_t*>("old text"), 8);
    s->telnet.datalogging = 1;
    s->term.input.str = vt100str; // the emulator itself, not the recorder
    conn_emulatorinput = nullptr;
    // Two feeds, because a start repeated on the second would clear the screen again and leave
    // only the exclamation mark in row 0.
    feed("hi");
    feed("!");
    EXPECT_EQ(row(0), "hi!") << "the screen was cleared before the first data";
    EXPECT_EQ(captured, "Started session\r") << "logged once";
    EXPECT_EQ(s->sessionstarted, 1);
    // No TTYPE request came, so the first data itself settles the type, and it stays at 0, the
    // VT100.
    EXPECT_EQ(s->telnet.typesettled, 1);
    EXPECT_EQ(s->term.termtype, 0);
    // Detached before it is disposed of, so that TearDown does not meet a session pointing at a
    // window that is gone.
    s->termwindow = nullptr;
    disposewindow(w);
}

} // namespace
