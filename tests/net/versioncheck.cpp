/*
 * Tests how a version reply is parsed, how it is collected from the network, and how the request
 * is built. VersionReply hands a complete reply to processdata() without a socket, while
 * VersionStream feeds the same record through a socket pair, one read at a time, to test the size
 * cap and early completion. Both rely on the recorder, whose settings acknowledge release 11 and
 * beta 5 and which catches notices instead of showing them. The last tests look at the request
 * text and at the server name taken from a resource file.
 */
#include "version_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/resources.h"

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

namespace {

using versiontest::notices;

struct VersionReply : ::testing::Test {
    void SetUp() override { recorder.start(); }
    void TearDown() override { recorder.stop(&c); }
    int32_t parse(const std::string& reply)
    {
        // Resetting first keeps one reply from inheriting state from the one before, as the same
        // record is used for each case.
        tcpconn_reset(&c);
        c.reply = newhandlefrom(reply.data(), reply.size());
        return processdata(&c);
    }
    versiontest::NoticeRecorder recorder;
    TcpHelperConnection c;
};

// Ends in the blank line that separates the headers from the body, so a test appends the version
// line directly.
const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

TEST_F(VersionReply, ShowsTheMessageOnlyWhenTheVersionDiffers)
{
    struct Case {
        const char* what;
        std::string reply;
        // Which kinds of news the user asked for. A differing beta number shows nothing while
        // notifybeta is 0, as in the row with 11 9.
        uint8_t notifynew, notifybeta;
        // 0 means that the reply was well formed, even if it showed nothing; 1 means that it was
        // refused, for its status line or its version line.
        int32_t result;
        std::vector<std::string> shown;
    } cases[] = {
        {"newer release",
         ok + "12 5\r\nVersion 12 is out.\nGet it now.\x04trailing",
         1,
         0,
         0,
         {"Version 12 is out.\rGet it now."}},
        {"equal release, betas not asked for", ok + "11 9\r\nBeta 9.\x04", 1, 0, 0, {}},
        {"newer beta asked for", ok + "11 9\r\nBeta 9.\x04", 0, 1, 0, {"Beta 9."}},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n12 5\r\nx\x04", 1, 1, 1, {}},
        {"status line too long", "HTTP/1.1 200 " + std::string(2000, 'k') + "\r\n\r\n12 5\r\nx\x04", 1, 1, 1, {}},
        {"bare LF headers: everything is the message",
         "HTTP/1.1 200 OK\nA: b\n\n12 5\nhi\x04",
         1,
         0,
         0,
         {"HTTP/1.1 200 OK\rA: b\r\r12 5\rhi"}},
        {"malformed version line", ok + "twelve\r\nx\x04", 1, 1, 1, {}},
        {"control bytes are dropped", ok + "12 5\r\n\x1b[2Jhello\x07\tthere\x04", 1, 0, 0, {"[2Jhello\tthere"}},
        {"C1 control bytes are dropped too",
         ok +
             "12 5\r\n\x9b"
             "2Jsee\x85the\x80\x9f site\xa0\xff\x04",
         1,
         0,
         0,
         {"2Jseethe site\xa0\xff"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        notices().clear();
        // These replace the values the recorder set, while the acknowledged numbers 11 and 5 stay
        // the same for all the rows.
        notifynewquorversion = k.notifynew;
        notifybetaquorversion = k.notifybeta;
        EXPECT_EQ(parse(k.reply), k.result);
        EXPECT_EQ(notices(), k.shown);
    }
}

TEST_F(VersionReply, VersionNumbersAreRecorded)
{
    parse(ok + "14 3\r\nnews\x04");
    // Both numbers are stored as received: beta 3 is recorded although 5 is already acknowledged
    // and beta notices are off.
    EXPECT_EQ(latestversion, 14);
    EXPECT_EQ(latestbeta, 3);
}

TEST_F(VersionReply, ArbitraryRepliesNeverReadOutOfBounds)
{
    // Replies stitched from the pieces the parser looks for, in any order.
    const char* pieces[] = {"HTTP/1.1 200 OK", "HTTP/1.0 404 x", "\r", "\n", "\r\n", "12 5", " ", "\x04", "abc", "\0",
                            "9999999999999",   "\x9b\x85"};
    // Fixed, so a failing reply can be reproduced. 12345 % 12 is 9, so the first reply has nine
    // pieces.
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; round++) {
        std::string reply;
        int n = int(seed % 12);
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            const char* p = pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
            // strlen() gives 0 for the \"\\0\" piece; taking at least one byte puts a real zero
            // byte into the reply, where code that treats it as a C string would stop early.
            reply += std::string(p, std::max<size_t>(1, std::strlen(p)));
        }
        // Moves the seed on even after a reply with no pieces, which would otherwise repeat for
        // all the remaining rounds. Its two lowest bits then choose which notices are asked for.
        seed = seed * 1103515245u + 12345u;
        notifynewquorversion = seed & 1;
        notifybetaquorversion = (seed >> 1) & 1;
        parse(reply);
        for (auto& m : notices())
            for (char ch : m) {
                // char may be signed, and bytes from 0x80 up would then compare as negative
                // numbers. Carriage return, tab and printable bytes may pass; 0x7F to 0x9F may
                // not.
                auto u = static_cast<unsigned char>(ch);
                EXPECT_TRUE(u == '\r' || u == '\t' || (u >= 0x20 && u != 0x7F && (u < 0x80 || u > 0x9F)))
                    << "plain text only";
            }
        notices().clear();
    }
}

// The reply arriving in reads of any grouping, through a local socket pair.
struct VersionStream : VersionReply {
    // The server's end of the pair, or -1 when none is open. The other end belongs to c.
    int peer = -1;
    void TearDown() override
    {
        // The stream is closed while the recorder is still in place, so a notice caused by closing
        // would not reach the real callback.
        shut();
        VersionReply::TearDown();
    }
    void open()
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
        c.fd = sv[0];
        peer = sv[1];
        ASSERT_EQ(tcpconn_makestream(&c), 0);
        // Set by hand because the socket pair is connected from the start and never goes through
        // the steps that would set them.
        c.up = c.connected = 1;
    }
    void shut()
    {
        // Only peer is closed directly; c's end is left to the reset, so no descriptor is closed
        // twice. Setting peer to -1 lets TearDown() call this again after a test has done so.
        tcpconn_reset(&c);
        if (peer >= 0)
            close(peer);
        peer = -1;
    }
    // Each piece is written whole, then read in one go.
    void deliver(const std::vector<std::string>& reads)
    {
        for (const auto& r : reads) {
            // A finished or refused reply may already have closed the record, in which case the
            // remaining pieces have no reader.
            if (c.fd < 0)
                return;
            ASSERT_EQ(send(peer, r.data(), r.size(), 0), ssize_t(r.size()));
            tcpconn_upcall(&c);
        }
    }
};

TEST_F(VersionStream, TheNoticeIsShownHoweverItsEndByteArrives)
{
    const std::string notice = ok + "12 5\r\nNews.\x04";
    // As long as the cap itself, so together with the headers it goes over the limit. When it
    // stands before the end byte, that byte lies past the cap and no notice is shown.
    const std::string excess(kVersionReplyLimit, 'z'); // enough to pass the cap
    struct Case {
        const char* what;
        // Each string is one read. The cut at 20 falls inside the second header line, since the
        // status line with its line end takes 17 bytes.
        std::vector<std::string> reads;
        std::vector<std::string> shown;
    } cases[] = {
        {"end byte alone, excess in the next read", {notice, excess}, {"News."}},
        {"end byte and excess in one read", {notice + excess}, {"News."}},
        {"notice split before its end byte", {notice.substr(0, 20), notice.substr(20) + excess}, {"News."}},
        {"end byte only past the cap", {ok + "12 5\r\n" + excess + "\x04"}, {}},
        {"no end byte", {ok + "12 5\r\nNever ends."}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        notices().clear();
        open();
        deliver(k.reads);
        EXPECT_EQ(notices(), k.shown);
        // The reply may already be gone when the record has closed itself, so its size is checked
        // only while it exists.
        if (c.reply) {
            EXPECT_LE(gethandlesize(c.reply), kVersionReplyLimit) << "the reply stays capped";
        }
        shut();
    }
}

TEST(VersionRequest, HasTheFixedLinesAndTheHost)
{
    std::string r = versionrequest("www.example.org");
    EXPECT_EQ(r,
              "GET /version.txt HTTP/1.1\r\nHost: www.example.org\r\n"
              "Accept: text/html;q=0.9,text/plain;q=0.8\r\nAccept-Language: en-us\r\n\r\n");
}

// The server comes from the program's resources: the shipped file names none
// (no check at start-up), and a named one gives the request its Host line
// without the port; a name carrying line breaks is never sent.
TEST(VersionRequest, TheServerIsTheProgramsSettingAndAControlByteVoidsIt)
{
    const int16_t saved = curresfile();
    Handle probe = getresource(fourcc("STR#"), 128); // open already when start-up ran in this process
    // Remembers whether the program's resource file was open before the test. It is closed at the
    // end only if its reference differs, so a file that start-up opened stays open.
    const int16_t before = probe ? homeresfile(probe) : int16_t(-1);
    int16_t app = openresfilepath(applicationresourcepath(), fsRdPerm);
    ASSERT_GT(app, 0);
    useresfile(app);
    EXPECT_STREQ(webversionhost(), "") << "the program ships without a server";

    // A writable array and not a pointer to a literal, because mkdtemp() replaces the X characters
    // in place.
    char folder[] = "/tmp/versionserverXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    FileSpec spec;
    fsspecfrompath(std::string(folder) + "/server.rsrc", &spec);
    fspcreateresfile(spec, fourcc("QUOR"), fourcc("rsrc"));
    int16_t ref = fspopenresfile(spec, fsRdWrPerm);
    ASSERT_GT(ref, 0);
    struct Case {
        const char* value;
        const char* host;
        const char* hostline;
    } cases[] = {
        {"", "", "Host: \r\n"},
        {"versions.example.net 80", "versions.example.net 80", "Host: versions.example.net\r\n"},
        {"versions.example.net:8080", "versions.example.net:8080", "Host: versions.example.net\r\n"},
        {"evil.example\r\nX-Injected: 1 80", "", "Host: \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // get1resource() and addresource() work on the current file, so the scratch file is
        // selected again in each round.
        useresfile(ref);
        Handle old = get1resource(fourcc("STR "), kVersionServerId);
        if (old) {
            // A removed resource no longer belongs to the file, so its handle has to be disposed
            // of here. Without the removal the old and the new value would share one id.
            removeresource(old);
            disposehandle(old);
        }
        // Resource strings start with a length byte, so the values must stay under 256 characters.
        std::string p(1, char(std::strlen(c.value)));
        p += c.value;
        static const uint8_t noname[1] = {0};
        addresource(newhandlefrom(p.data(), p.size()), fourcc("STR "), kVersionServerId, noname);
        // The port stays in the host text, which is used for connecting, but is left out of the
        // Host line. The value with a line break gives an empty host, so its second line does not
        // get into the request.
        EXPECT_STREQ(webversionhost(), c.host);
        EXPECT_NE(std::string(webversiondata()).find(c.hostline), std::string::npos) << webversiondata();
    }
    closeresfile(ref);
    if (app != before)
        closeresfile(app);
    // The current resource file is shared by the whole process, so the earlier choice is put back
    // once both files are dealt with.
    useresfile(saved);
    std::filesystem::remove_all(folder);
}

} // namespace
