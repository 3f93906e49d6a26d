// A session without a connection for the transfer code: what it sends is
// recorded, bytes from the "peer" are put into its TransferBuffer, and the
// line I/O never sleeps (the poll is a no-op, timeouts are two ticks).
#pragma once
#include "config/strings.h"
#include "core/connect.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "support/peers.h"
#include "transfer/xfer.h"
#include "transfer/zmodem.h"

#include <gtest/gtest.h>

#include <string>

struct XferTest : ::testing::Test {
    static inline std::string sent;
    SessionRecord* s = nullptr;

    static int32_t put(uint8_t b)
    {
        sent.push_back(char(b));
        return 0;
    }
    static int32_t flush() { return 0; }
    static void nopoll(uint32_t) { }

    static void loadstrings()
    {
        static bool loaded = false;
        if (!loaded && openresfilepath(applicationresourcepath(), fsRdPerm) > 0)
            getstringtables();
        loaded = true;
    }

    void SetUp() override
    {
        loadstrings();
        sent.clear();
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        s->kind = kConnShell;
        s->connected = 1;
        s->transport.putbyte = put;
        s->transport.flush = flush;
        s->settings.ZTimeout = 2;
        ASSERT_EQ(makeftmem(), 0);
        xferpollproc = nopoll;
        Zctlesc = 0;
        RBZMabort = 0;
        lastsent = 0;
    }
    void TearDown() override
    {
        xferpollproc = nullptr;
        s->connected = 0;
        s->transport.putbyte = nullptr;
        s->transport.flush = nullptr;
        while (conncount > 0)
            releaseconn(conns[conncount - 1], 0);
    }
    void feed(const std::string& bytes) { zmftsave(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
    static std::string str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
};
