// A hand-built 24 x 80 character session for the H19, report and status-line
// tests: no window, replies to the host captured.
#pragma once
#include "core/session.h"
#include "terminal/h19.h"
#include "terminal/screen.h"
#include "terminal/vt.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

struct TermSessionTest : ::testing::Test {
    static inline std::string sent;
    static inline int flushes = 0;
    std::unique_ptr<SessionRecord> s = std::make_unique<SessionRecord>();

    static int32_t sendbyte(uint8_t b)
    {
        sent.push_back(char(b));
        return 0;
    }
    static int32_t sendflush()
    {
        flushes++;
        return 0;
    }

    // A VT session after a full reset, or an H19 session.
    void start(bool h19type)
    {
        emdp = s.get();
        s->term.screen.screenrows = 24;
        linelength = 80;
        setcolormask();
        if (h19type) {
            ASSERT_EQ(h19reset(), 0);
            h19init();
            s->term.termtype = kTermTypeH19;
            s->term.input.str = h19str;
            s->term.input.chr = h19;
            mode = kH19Ground;
        } else {
            ASSERT_EQ(vt100reset(), 0);
            s->term.input.str = vt100str;
            s->term.input.chr = vt100;
            mode = kModeVt;
        }
        vtmode = kVtGround;
        wrap_around = 1;
        s->transport.putbyte = sendbyte;
        s->transport.flush = sendflush;
        sent.clear();
        flushes = 0;
    }
    void TearDown() override
    {
        // A ZMODEM start seen on the screen sets up the transfer buffers.
        emdp = s.get();
        ftrecovermem();
        ascii_free(s.get());
        emdp = nullptr;
    }
    void feed(const std::string& bytes)
    {
        s->term.input.str(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Row r without its trailing blanks.
    std::string row(int r) const
    {
        const uint8_t* p = emrowchars(s->term.screen, r);
        std::string t(reinterpret_cast<const char*>(p), linelength);
        size_t end = t.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : t.substr(0, end + 1);
    }
    uint16_t attrat(int r, int c) const { return emrowattrs(s->term.screen, r)[c]; }
};
