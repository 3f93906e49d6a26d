// The bytes SCP sends, by the session's transport: as they are through a
// shell or SSH, telnet's IAC doubled and CR followed by NUL, nothing on a
// serial line; and with the capture's traffic log on, in braces in the capture.
#include "app/connect_fixture.h"
#include "transfer/scp.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string wire;

int32_t putbyte(uint8_t b)
{
    wire += char(b);
    return 0;
}

int32_t flush()
{
    return 0;
}

std::string fileof(FILE* f)
{
    std::string out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        out += char(c);
    return out;
}

struct Case {
    const char* what;
    uint16_t kind, telnetprotocol, capture;
    std::string wire, captured;
};

struct ScpSend : conntest::ConnTest { };

TEST_F(ScpSend, BytesGoByTheTransportAndIntoTheTrafficLog)
{
    const std::string bytes("\xFF\r\n\0x", 5);
    const Case cases[] = {
        {"a shell", kConnShell, 0, 0, bytes, ""},
        {"SSH", kConnSsh, 0, 0, bytes, ""},
        {"telnet", kConnTelnet, 1, 0, std::string("\xFF\xFF\r\0\n\0x", 7), ""},
        {"telnet without its protocol", kConnTelnet, 0, 0, bytes, ""},
        {"a serial line", kConnSerial, 0, 0, "", ""},
        {"the traffic log", kConnShell, 0, 1, bytes, "\r{" + bytes + "}\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRecord* s = newsession(c.kind);
        s->transport.putbyte = putbyte;
        s->transport.flush = flush;
        s->settings.telnetprotocol = c.telnetprotocol;
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        s->tw.capturefp = f;
        s->settings.capturefile = c.capture;
        s->term.rawcapture = c.capture;
        wire.clear();
        getcontext(s);
        EXPECT_EQ(scpsendbuf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        EXPECT_EQ(wire, c.wire);
        EXPECT_EQ(fileof(f), c.captured);
        s->tw.capturefp = nullptr;
        s->settings.capturefile = 0;
        s->term.rawcapture = 0;
        std::fclose(f);
        releaseconn(s, 0);
    }
}

} // namespace
