// A 3270 session without a window or a connection: records are fed to the
// interpreter straight (whole, byte by byte, or cut at a given point) and
// what it sends is recorded.
#pragma once
#include "core/session.h"
#include "tn3270/ibm.h"
#include "tn3270/tn3270.h"
#include "config/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Bytes written as hex pairs ("7D C1 D3"), spaces ignored.
inline std::string hx(const char* text)
{
    std::string out;
    int half = -1;
    for (const char* p = text; *p; p++) {
        int v;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else
            continue;
        if (half < 0) {
            half = v;
        } else {
            out.push_back(char(half << 4 | v));
            half = -1;
        }
    }
    return out;
}

// Text in EBCDIC, through the built-in input table.
inline std::string eb(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out.push_back(char(asctoebc[c]));
    return out;
}

inline std::string hexdump(const std::string& b)
{
    std::string out;
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

struct IbmSession : ::testing::Test {
    static inline std::string sent;
    static inline int flushes = 0;
    static inline size_t room = SIZE_MAX; // bytes the transport takes before it refuses
    SessionRecord* s = nullptr;

    static int32_t put(uint8_t b)
    {
        if (room == 0)
            return -1;
        room--;
        sent.push_back(char(b));
        return 0;
    }
    static int32_t flush()
    {
        flushes++;
        return 0;
    }

    void SetUp() override
    {
        sent.clear();
        flushes = 0;
        room = SIZE_MAX;
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        s->kind = kConnTelnet;
        s->transport.putbyte = put;
        s->transport.flush = flush;
        s->connected = 1;
    }
    void TearDown() override
    {
        while (conncount > 0)
            releaseconn(conns[conncount - 1], 0);
    }
    // Enters 3270 mode with a model (0-4) and extended attributes on or off.
    void make(uint16_t model = 0, bool extended = false, uint16_t rows = 24, uint16_t cols = 80)
    {
        getcontext(s);
        s->ibmmodelindex = model;
        s->settings.ibm_extended = extended ? 1 : 0;
        s->settings.olinecount = rows;
        s->settings.olinelength = cols;
        s->ibm3270mode = 1;
        ASSERT_EQ(ibm_make(), 0);
        ASSERT_NE(s->ibm, nullptr);
    }
    IbmScreenBuffer& buf() { return *s->ibm; }
    // One record, cut after `cut` bytes (0: whole), or byte by byte (cut == SIZE_MAX).
    void record(const std::string& r, size_t cut = 0)
    {
        getcontext(s);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(r.data());
        if (cut == SIZE_MAX) {
            for (size_t i = 0; i < r.size(); i++)
                cmd(p + i, 1);
        } else if (cut > 0 && cut < r.size()) {
            cmd(p, cut);
            cmd(p + cut, r.size() - cut);
        } else {
            cmd(p, r.size());
        }
        cmdcomplete();
    }
    std::string takesent()
    {
        std::string t = sent;
        sent.clear();
        return t;
    }
    // The visible text of a row, trailing blanks dropped.
    std::string row(uint32_t r)
    {
        IbmScreenBuffer& b = buf();
        std::string t(b.cols, ' ');
        ibmexport(b, reinterpret_cast<uint8_t*>(t.data()), r * b.cols, b.cols);
        size_t end = t.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : t.substr(0, end + 1);
    }
    // Every FA as "address:value" in internal form, in buffer order.
    std::string fields()
    {
        IbmScreenBuffer& b = buf();
        std::string out;
        char item[16];
        for (uint32_t p = 0; p < b.cells; p++) {
            if (isfa(b.chars[p])) {
                std::snprintf(item, sizeof item, "%s%u:%02X", out.empty() ? "" : " ", p, b.chars[p]);
                out += item;
            }
        }
        return out;
    }
};
