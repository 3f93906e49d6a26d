// A telnet session without a connection: what it sends and what reaches its
// emulator are recorded, chunks are fed to the receive machine directly.
#pragma once
#include "core/connect.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "net/shell.h"
#include "config/strings.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "telnet/telnet.h"
#include "terminal/screen.h"
#include "terminal/vt.h"
#include "terminal/terminal.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Byte names for scripts written as adjacent string literals.
#define IAC "\xff"
#define DONT "\xfe"
#define DO "\xfd"
#define WONT "\xfc"
#define WILL "\xfb"
#define SB "\xfa"
#define SE "\xf0"

struct TelnetSession : ::testing::Test {
    static inline std::string sent;
    static inline std::string shown;
    static inline std::string captured;
    static inline std::vector<std::string> alerts;
    static inline int flushes = 0;
    SessionRecord* s = nullptr;
    int32_t (*savedcapture)(const uint8_t*, size_t) = nullptr;
    void (*savedalert)(const char*) = nullptr;

    static int32_t put(uint8_t b)
    {
        sent.push_back(char(b));
        return 0;
    }
    static int32_t flush()
    {
        flushes++;
        return 0;
    }
    static void show(SessionRecord*, const uint8_t* p, int32_t n)
    {
        shown.append(reinterpret_cast<const char*>(p), size_t(n));
    }
    static int32_t capture(const uint8_t* p, size_t n)
    {
        captured.append(reinterpret_cast<const char*>(p), n);
        return 0;
    }
    static void alert(const char* text) { alerts.emplace_back(text); }

    // The application's string lists (terminal-type names, messages), loaded once.
    static void loadstrings()
    {
        static bool loaded = false;
        if (loaded)
            return;
        loaded = true;
        if (openresfilepath(applicationresourcepath(), fsRdPerm) > 0)
            getstringtables();
    }

    void SetUp() override
    {
        loadstrings();
        sent.clear();
        shown.clear();
        captured.clear();
        alerts.clear();
        flushes = 0;
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        s->kind = kConnTelnet;
        s->transport.putbyte = put;
        s->transport.flush = flush;
        conn_emulatorinput = show;
        savedcapture = tn_captured;
        tn_captured = capture;
        savedalert = conn_alerted;
        conn_alerted = alert;
        telnetreset();
        s->connected = 1;
    }
    void TearDown() override
    {
        while (conncount > 0)
            releaseconn(conns[conncount - 1], 0);
        conn_emulatorinput = nullptr;
        tn_captured = savedcapture;
        conn_alerted = savedalert;
        authOK = encryptOK = 0;
    }
    // One received chunk.
    void feed(std::string chunk)
    {
        getcontext(s);
        wr_usr(reinterpret_cast<uint8_t*>(chunk.data()), int32_t(chunk.size()));
    }
    void feed(const std::vector<std::string>& chunks)
    {
        for (const std::string& c : chunks)
            feed(c);
    }
    // What was sent since the last call.
    std::string takesent()
    {
        std::string t = sent;
        sent.clear();
        return t;
    }
    // A 24 x 80 VT screen model, as the window would make it.
    void givescreen(uint16_t rows = 24, uint16_t cols = 80)
    {
        getcontext(s);
        s->term.screen.screenrows = rows;
        linelength = cols;
        ASSERT_EQ(vt100reset(), 0);
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
        mode = kModeVt;
        vtmode = kVtGround;
    }
    std::string row(int r) const
    {
        const uint8_t* p = emrowchars(s->term.screen, r);
        std::string t(reinterpret_cast<const char*>(p), linelength);
        size_t end = t.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : t.substr(0, end + 1);
    }
};

// Bytes as readable text for failure messages: printable ASCII as itself, the rest in hex.
inline std::string hexof(const std::string& b)
{
    std::string out;
    char buf[8];
    for (unsigned char c : b) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}
