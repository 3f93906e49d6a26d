// Capture of real sessions: a local shell and a telnet session to telnetd on
// 127.0.0.1.  The capture file is compared byte for byte with what the host
// sent (raw capture) and with the lines as the screen showed them (line
// capture: trailing blanks cut, each line ended by CR, the screen written
// when capture goes off).
#include "telnet/telnetdfixture.h"

#include "app/connection.h"
#include "core/connect.h"
#include "core/session.h"
#include "platform/files.h"
#include "support/peers.h"
#include "textwin/textwin.h"
#include "terminal/terminal.h"

#include <fstream>
#include <sstream>

namespace {

using namespace telnetdtest;

// What the host sends goes to the recorder and to the session's interpreter.
void recordandshow(SessionRecord* s, const uint8_t* data, int32_t count)
{
    conntest::capture(s, data, count);
    SessionScope scope(s);
    if (s->term.input.str)
        s->term.input.str(data, size_t(count));
}

std::string readfile(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Capture to a file of the temporary folder: lines, or the raw bytes.
void startcapture(SessionRecord* s, const std::string& path, bool raw)
{
    SessionScope scope(s);
    fsspecfrompath(path, &s->tw.capture.file);
    s->tw.capture.chosen = 1;
    s->settings.capturefile = raw ? 0 : 1;
    s->settings.rawcapture = raw ? 1 : 0;
    s->term.rawcapture = raw ? 1 : 0;
    ASSERT_EQ(logopen(0), 1);
}

void stopcapture(SessionRecord* s)
{
    SessionScope scope(s);
    capturecommand(0, 0);
}

// 40 numbered lines with trailing blanks, then a marker the command line's echo does not hold.
const char kCommand[] = "for i in $(seq 1 40); do printf 'cap%02d   \\n' $i; done; echo END-OF-\"\"RUN\r";

std::string expectedlines()
{
    std::string t;
    char line[16];
    for (int i = 1; i <= 40; i++) {
        std::snprintf(line, sizeof line, "cap%02d\n", i);
        t += line;
    }
    return t;
}

struct CaptureTelnet : Telnetd {
    testpeers::TempDir dir;
    void SetUp() override
    {
        Telnetd::SetUp();
        conn_emulatorinput = recordandshow;
    }
};

TEST_F(CaptureTelnet, LineCaptureHoldsEachLineAsTheScreenShowedIt)
{
    SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    login(s);
    startcapture(s, dir.path + "/lines.txt", false);
    got(s).clear();
    type(s, kCommand);
    ASSERT_TRUE(sees(s, "END-OF-RUN\r\n")) << got(s);
    ASSERT_TRUE(sees(s, kPrompt));
    stopcapture(s);
    const std::string file = readfile(dir.path + "/lines.txt");
    EXPECT_NE(file.find(expectedlines()), std::string::npos) << file;
    EXPECT_EQ(file.find(' ' + std::string("\n")), std::string::npos) << "trailing blanks are cut";
    EXPECT_EQ(file.find('\r'), std::string::npos) << "lines end in LF, as text files here do";
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(CaptureTelnet, RawCaptureHoldsTheBytesTheHostSent)
{
    SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    login(s);
    got(s).clear();
    startcapture(s, dir.path + "/raw.txt", true);
    type(s, "printf '\\033[1mbold\\033[0m tab\\there\\r\\n'; echo END-OF-\"\"RUN\r");
    ASSERT_TRUE(sees(s, "END-OF-RUN\r\n")) << got(s);
    ASSERT_TRUE(sees(s, kPrompt));
    const std::string sent = got(s);
    stopcapture(s);
    EXPECT_EQ(readfile(dir.path + "/raw.txt"), sent);
    EXPECT_NE(sent.find("\x1b[1mbold\x1b[0m tab\there"), std::string::npos) << "the escapes are kept";
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

struct CaptureShell : conntest::ConnTest {
    testpeers::TempDir dir;
    void SetUp() override
    {
        ConnTest::SetUp();
        conn_emulatorinput = recordandshow;
    }
    SessionRecord* shell()
    {
        SessionRecord* s = newsession(kConnShell);
        s->term.screen.screenrows = 24;
        linelength = 80;
        EXPECT_EQ(vt100reset(), 0);
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
        return s;
    }
    static bool sees(SessionRecord* s, const std::string& text)
    {
        return pump([&] { return got(s).find(text) != std::string::npos; }) && got(s).find(text) != std::string::npos;
    }
};

TEST_F(CaptureShell, LineAndRawCaptureOfALocalShell)
{
    REQUIRE_PEER("bash", "bash");
    REQUIRE_PEER("seq", "coreutils");
    SessionRecord* s = shell();
    ASSERT_EQ(openconn(s), 0);
    type(s, "PS1='ready> '\r");
    ASSERT_TRUE(sees(s, "ready> "));
    startcapture(s, dir.path + "/shell.txt", false);
    got(s).clear();
    type(s, kCommand);
    ASSERT_TRUE(sees(s, "END-OF-RUN\r\n")) << got(s);
    ASSERT_TRUE(sees(s, "ready> "));
    stopcapture(s);
    const std::string file = readfile(dir.path + "/shell.txt");
    EXPECT_NE(file.find(expectedlines()), std::string::npos) << file;

    // Raw: byte for byte, appended to the same file.
    const size_t before = readfile(dir.path + "/shell.txt").size();
    got(s).clear();
    startcapture(s, dir.path + "/shell.txt", true);
    type(s, "printf '\\001\\177\\033[7mx\\033[0m\\r\\n'; echo END-OF-\"\"RAW\r");
    ASSERT_TRUE(sees(s, "END-OF-RAW\r\n")) << got(s);
    ASSERT_TRUE(sees(s, "ready> "));
    const std::string sent = got(s);
    stopcapture(s);
    const std::string all = readfile(dir.path + "/shell.txt");
    ASSERT_GE(all.size(), before);
    EXPECT_EQ(all.substr(0, before), file) << "only appended to";
    EXPECT_EQ(all.substr(before), sent);
    closeconn(s);
}

} // namespace
