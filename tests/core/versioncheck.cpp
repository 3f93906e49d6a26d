/*
 * Feeds canned HTTP replies to the version parser and checks its result, the notices it raises and
 * the numbers it stores, without using the network. A body starts with a line holding the release
 * and beta numbers, followed by a message that ends at byte 4. The fixture replaces the notice
 * hook with a recorder and sets the known versions to 11 and 5, which the reply is compared
 * against. The last test checks the request text.
 */
#include "core/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> shown;
int32_t recordnotice(const char* message)
{
    shown.emplace_back(message);
    return 0;
}

struct VersionReply : ::testing::Test {
    void SetUp() override
    {
        shown.clear();
        savednotify = versionnotify;
        versionnotify = recordnotice;
        // The starting point is release notices on, beta notices off; the table test sets both
        // again for each row.
        notifynewquorversion = 1;
        notifybetaquorversion = 0;
        newquorversion = 11;
        betaquorversion = 5;
    }
    void TearDown() override
    {
        tcpconn_reset(&c);
        notifynewquorversion = notifybetaquorversion = 0;
        versionnotify = savednotify;
    }
    int32_t (*savednotify)(const char*) = nullptr;
    int32_t parse(const std::string& reply)
    {
        // Drops what the previous reply left behind, so one connection object serves many replies.
        tcpconn_reset(&c);
        // The length is passed along, so a reply may contain zero bytes.
        c.reply = newhandlefrom(reply.data(), reply.size());
        return processdata(&c);
    }
    TcpHelperConnection c;
};

const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

TEST_F(VersionReply, ShowsTheMessageOnlyWhenTheVersionDiffers)
{
    // The result is 0 for a reply that was understood, even when nothing is shown, and 1 for one
    // that was refused. In the first row 12 differs from 11, so the text up to byte 4 is shown
    // with its line feed turned into a carriage return. The pair 11 9 differs in the beta number
    // alone, so it is shown only where betas are asked for.
    struct Case {
        const char* what;
        std::string reply;
        uint8_t notifynew, notifybeta;
        int32_t result;
        std::vector<std::string> shown;
    } cases[] = {
        {"newer release", ok + "12 5\r\nVersion 12 is out.\nGet it now.\x04trailing", 1, 0, 0,
         {"Version 12 is out.\rGet it now."}},
        {"equal release, betas not asked for", ok + "11 9\r\nBeta 9.\x04", 1, 0, 0, {}},
        {"newer beta asked for", ok + "11 9\r\nBeta 9.\x04", 0, 1, 0, {"Beta 9."}},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n12 5\r\nx\x04", 1, 1, 1, {}},
        {"status line too long", "HTTP/1.1 200 " + std::string(2000, 'k') + "\r\n\r\n12 5\r\nx\x04", 1, 1, 1, {}},
        {"bare LF headers: everything is the message", "HTTP/1.1 200 OK\nA: b\n\n12 5\nhi\x04", 1, 0, 0,
         {"HTTP/1.1 200 OK\rA: b\r\r12 5\rhi"}},
        {"malformed version line", ok + "twelve\r\nx\x04", 1, 1, 1, {}},
        {"control bytes are dropped", ok + "12 5\r\n\x1b[2Jhello\x07\tthere\x04", 1, 0, 0, {"[2Jhello\tthere"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        shown.clear();
        notifynewquorversion = k.notifynew;
        notifybetaquorversion = k.notifybeta;
        EXPECT_EQ(parse(k.reply), k.result);
        EXPECT_EQ(shown, k.shown);
    }
}

TEST_F(VersionReply, VersionNumbersAreRecorded)
{
    parse(ok + "14 3\r\nnews\x04");
    EXPECT_EQ(latestversion, 14);
    EXPECT_EQ(latestbeta, 3);
}

TEST_F(VersionReply, ArbitraryRepliesNeverReadOutOfBounds)
{
    // Replies stitched from the pieces the parser looks for, in any order.
    const char* pieces[] = {"HTTP/1.1 200 OK", "HTTP/1.0 404 x", "\r", "\n", "\r\n", "12 5", " ", "\x04", "abc", "\0", "9999999999999"};
    // A fixed seed produces the same replies on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; round++) {
        std::string reply;
        // Between 0 and 11 pieces, so an empty reply can occur too; the first round takes 12345 %
        // 12 = 9.
        int n = int(seed % 12);
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            // The higher bits choose the piece because the low bits of this generator repeat after
            // a short cycle.
            const char* p = pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
            // strlen gives 0 for the piece that is a single zero byte, so the minimum of 1 keeps
            // that byte in the reply.
            reply += std::string(p, std::max<size_t>(1, std::strlen(p)));
        }
        seed = seed * 1103515245u + 12345u;
        // Both notice settings also vary from round to round, so the parser runs with either kind
        // of notice on or off.
        notifynewquorversion = seed & 1;
        notifybetaquorversion = (seed >> 1) & 1;
        parse(reply);
        for (auto& m : shown)
            for (char c : m)
                EXPECT_TRUE(c == '\r' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << "plain text only";
        shown.clear();
    }
}

TEST(VersionRequest, HasTheFixedLinesAndTheHost)
{
    std::string r = versionrequest("www.example.org");
    // Compared as a whole, including the blank line that ends an HTTP request.
    EXPECT_EQ(r, "GET /version.txt HTTP/1.1\r\nHost: www.example.org\r\n"
                 "Accept: text/html;q=0.9,text/plain;q=0.8\r\nAccept-Language: en-us\r\n\r\n");
}

} // namespace
