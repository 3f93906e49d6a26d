// The real telnetd on 127.0.0.1 under a private inetd with a test login, for
// the telnet and capture interop tests: sessions made, logged in, commands run.
#pragma once
#include "app/connect_fixture.h"

#include "config/strings.h"
#include "platform/resources.h"
#include "telnet/telnet.h"
#include "terminal/vt.h"

#include <string>

namespace telnetdtest {

using conntest::alerts;
using conntest::ConnTest;
using conntest::Peer;

const char kUser[] = "quorvel";
const char kPassword[] = "test-password";
const char kPrompt[] = "quorvel$ ";

struct Telnetd : ConnTest {
    Peer inetd;
    int port = 0;

    void SetUp() override
    {
        ConnTest::SetUp();
        conntest::loadappstrings();
        ASSERT_NO_FATAL_FAILURE(conntest::starttelnetd(inetd, &port));
    }
    void TearDown() override
    {
        ConnTest::TearDown();
        inetd.stop();
    }

    // A telnet session with a screen of rows x cols, not yet open.
    SessionRecord* telnetsession(const std::string& host, uint16_t rows = 24, uint16_t cols = 80)
    {
        SessionRecord* s = newsession(kConnTelnet, host);
        s->term.screen.screenrows = rows;
        linelength = cols;
        EXPECT_EQ(vt100reset(), 0);
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
        return s;
    }
    // What the host sent after `mark` (the last occurrence).
    static std::string after(SessionRecord* s, const std::string& mark)
    {
        size_t at = got(s).rfind(mark);
        return at == std::string::npos ? std::string() : got(s).substr(at + mark.size());
    }
    static bool sees(SessionRecord* s, const std::string& text, int ms = 15000)
    {
        return pump([&] { return got(s).find(text) != std::string::npos || ended(s); }, ms) &&
            got(s).find(text) != std::string::npos;
    }
    // Logs in and waits for the shell's prompt.
    static void login(SessionRecord* s)
    {
        ASSERT_TRUE(sees(s, "login: ")) << got(s);
        type(s, std::string(kUser) + "\r");
        ASSERT_TRUE(sees(s, "Password: ")) << got(s);
        size_t mark = got(s).size();
        type(s, std::string(kPassword) + "\r");
        ASSERT_TRUE(sees(s, kPrompt)) << got(s);
        EXPECT_EQ(got(s).find(kPassword, mark), std::string::npos) << "the password was echoed";
    }
    // Runs a command and waits for the next prompt; its output.
    static std::string run(SessionRecord* s, const std::string& command)
    {
        got(s).clear();
        type(s, command + "\r");
        EXPECT_TRUE(pump([&] {
            size_t p = got(s).find(kPrompt);
            return (p != std::string::npos) || ended(s);
        })) << got(s);
        return got(s);
    }
    static std::string screenrow(SessionRecord* s, int r)
    {
        getcontext(s);
        const uint8_t* p = emrowchars(s->term.screen, r);
        std::string t(reinterpret_cast<const char*>(p), linelength);
        size_t end = t.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : t.substr(0, end + 1);
    }
};

} // namespace telnetdtest
