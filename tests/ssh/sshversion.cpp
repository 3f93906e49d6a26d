// The version exchange: which server lines choose SSH-2, which are refused,
// the quirks read from the software version, text before the version line,
// lines split across reads, and what the exchange hash starts from.
#include "engine_fixture.h"
#include "ssh/ssh1packet.h"

#include "ssh/ssh2kex.h"

namespace {

using enginetest::EngineTest;
using Version = EngineTest;

// A 1.99 server speaks both protocols, so there the option decides; a 2.0 line gives SSH-2 even
// with option 1, and 1.5 or 1.3 gives SSH-1. Quirks go by the whole version number: 2.1 followed
// by a space has the HMAC quirk, 2.10 does not.
TEST_F(Version, ServerLinesChooseTheProtocol)
{
    struct Case {
        const char* line;
        uint16_t option; // 1: SSH-1 unless the server speaks SSH-2 alone (2.0 on)
        bool ssh2;
        uint32_t bugs;
        const char* claim = "SSH-1.5-Quorvel-X\n"; // what an SSH-1 server is answered with
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", 0, true, 0},
        {"SSH-2.0-OpenSSH_9.2\n", 1, true, 0},
        {"SSH-1.99-1.2.20\r\n", 0, true, kBugSsh1Ignore},
        {"SSH-1.99-1.2.20\r\n", 1, false, kBugSsh1Ignore},
        {"SSH-1.99-1.2.20\r\n", 2, true, kBugSsh1Ignore}, // 2 is Automatic too
        {"SSH-1.5-1.2.27\r\n", 0, false, 0},
        {"SSH-1.3-old\r\n", 0, false, 0, "SSH-1.3-Quorvel-X\n"},
        {"SSH-2.0-2.1 foo\r\n", 0, true, kBugSsh2Hmac},
        {"SSH-2.0-2.10\r\n", 0, true, 0},
        {"SSH-2.0-2.0.13 (non-commercial)\r\n", 0, true, kBugSsh2Hmac},
        {"SSH-2.0-2.3.0 F-SECURE SSH\r\n", 0, true, kBugSsh2Hmac},
        {"SSH-3.0-future\r\n", 1, true, 0},
        {"SSH-2.0\r\n", 0, true, 0}, // no software version at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " option " + std::to_string(c.option));
        TearDown();
        SetUp();
        // Set after SetUp, which renews the session, and before the feed, because the line decides
        // the protocol as soon as it is complete.
        s->settings.sshprotocol = c.option;
        feed(c.line);
        EXPECT_EQ(sshdp->remote_bugs, c.bugs);
        if (c.ssh2) {
            EXPECT_EQ(sshdp->version, 2);
            EXPECT_EQ(sshdp->reader, s_rdpkt_ssh2);
            EXPECT_EQ(sent, "SSH-2.0-Quorvel-X\n") << "one LF, no CR";
            EXPECT_FALSE(aborted());
        } else {
            EXPECT_EQ(sshdp->version, 1);
            EXPECT_EQ(sshdp->reader, s_rdpkt_ssh1);
            // The claim drops to the server's own number when that is lower than 1.5: 1.3 is
            // answered with 1.3, but 1.99 with 1.5.
            EXPECT_EQ(sent, c.claim);
            EXPECT_TRUE(logged(std::string("We claim version:  ") + c.claim));
            EXPECT_TRUE(logged("Using SSH protocol version 1"));
            EXPECT_FALSE(aborted());
        }
    }
}

TEST_F(Version, TheHashCoversBothLinesWithoutTheirLineEnds)
{
    feed("SSH-2.0-Test_1.0 extra words\r\n");
    SHA_State expect;
    SHA_Init(&expect);
    // The client's line goes in first, then the server's, as the exchange hash requires; 17 and 28
    // are their lengths without LF or CR LF.
    ssh2_hashstring(&expect, "SSH-2.0-Quorvel-X", 17);
    ssh2_hashstring(&expect, "SSH-2.0-Test_1.0 extra words", 28);
    uint8_t a[20], b[20];
    // SHA_Final uses up the state it is given, so it works on a copy and the session's own hash
    // stays as it was.
    SHA_State copy = sshdp->versionhash;
    SHA_Final(&copy, a);
    SHA_Final(&expect, b);
    EXPECT_EQ(std::memcmp(a, b, 20), 0);
    EXPECT_TRUE(logged("Host SSH version:  SSH-2.0-Test_1.0 extra words"));
}

// The line of 300 w's shows that the 255-byte limit on a version line does not apply to the text
// before it.
TEST_F(Version, LinesBeforeTheVersionAndSplitReads)
{
    std::string text = "Welcome\r\n\x1b[2Jbanner line\r\n" + std::string(300, 'w') + "\r\nSSH-2.0-Split\r\n";
    for (size_t step : {text.size(), size_t(1), size_t(7)}) {
        SCOPED_TRACE(step);
        TearDown();
        SetUp();
        for (size_t i = 0; i < text.size(); i += step)
            feed(text.substr(i, step));
        EXPECT_EQ(sshdp->version, 2);
        EXPECT_EQ(sent, "SSH-2.0-Quorvel-X\n");
        // The last 15 bytes are SSH-2.0-Split with its CR LF; what comes ahead of them counts as
        // prelude, line ends included.
        EXPECT_EQ(sshdp->preludebytes, text.size() - 15);
    }
}

TEST_F(Version, WhatFollowsTheVersionLineIsReadAsPackets)
{
    // A KEXINIT built by hand: the type, a 16-byte cookie, then ten name lists in fixed order. Key
    // exchange and host key come first, then ciphers, MACs, compression and languages, with one
    // list for each direction.
    std::string kexinit = "\x14" + std::string(16, 'c');
    for (int i = 0; i < 10; i++)
        kexinit += str(i < 2       ? (i == 0 ? "diffie-hellman-group1-sha1" : "ssh-dss")
                           : i < 4 ? "3des-cbc"
                           : i < 6 ? "hmac-sha1"
                           : i < 8 ? "none"
                                   : "");
    // The message ends with the flag for a guessed packet, one byte, and four reserved bytes.
    kexinit += std::string(5, '\0');
    feed("SSH-2.0-Fast\r\n" + plainpacket(kexinit));
    // Our version line, then our KEXINIT, then KEXDH_INIT: the packet was taken in the same call.
    ASSERT_GT(sent.size(), 18u);
    EXPECT_EQ(sent.substr(0, 18), "SSH-2.0-Quorvel-X\n");
    EXPECT_EQ(uint8_t(sent[18 + 5]), SSH2_MSG_KEXINIT);
    EXPECT_TRUE(logged("Sent Key"));
}

// The limit depends on the protocol chosen: the same 1.99 line is cut and accepted with option 1
// but refused with option 0, where SSH-2 is picked. A line that doesn't end is given up after
// 65536 bytes.
TEST_F(Version, AnSsh1LineIsCutTo79CharactersWhateverItsLength)
{
    // The prefix is 8 characters, and 71 more make 79.
    const std::string kept79 = "SSH-1.5-" + std::string(71, 'v');
    struct Case {
        std::string line;
        uint16_t option;
        int version; // 0: the session ends with `what` logged
        std::string what;
    } cases[] = {
        {"SSH-1.5-" + std::string(300, 'v') + "\r\n", 0, 1, "Host SSH version:  " + kept79},
        {"SSH-1.5-" + std::string(100, 'v') + "\n", 0, 1, "Host SSH version:  " + kept79},
        {"SSH-1.99-" + std::string(300, 'w') + "\r\n", 1, 1, "Using SSH protocol version 1"},
        // 255 bytes is SSH-2's limit.
        {"SSH-1.99-" + std::string(300, 'w') + "\r\n", 0, 0, "version line is longer than 255 bytes"},
        {"SSH-1.5-" + std::string(70000, 'v'), 0, 0, "version line is longer than 65536 bytes"},
    };
    for (const Case& c : cases)
        for (size_t step : {c.line.size(), size_t(1)}) {
            SCOPED_TRACE(c.what + " in reads of " + std::to_string(step));
            TearDown();
            SetUp();
            s->settings.sshprotocol = c.option;
            for (size_t i = 0; i < c.line.size(); i += step)
                feed(c.line.substr(i, step));
            EXPECT_TRUE(logged(c.what));
            EXPECT_FALSE(logged(kept79 + "v")) << "more than 79 characters kept";
            EXPECT_EQ(sshdp->version, c.version);
            EXPECT_EQ(aborted(), c.version == 0);
            EXPECT_EQ(sent, c.version ? "SSH-1.5-Quorvel-X\n" : "");
        }
}

TEST_F(Version, OverlongAndEndlessTextEndTheSession)
{
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"SSH-2.0-" + std::string(300, 'v') + "\r\n", "version line is longer than 255 bytes"},
        {std::string(70000, 'x'), "bytes of text before its version line"},
        {[] {
             // No line here is longer than 41 bytes, but together they come to 80890, so the count
             // must run on across lines and not start again at each one.
             std::string flood;
             for (int i = 0; i < 2000; i++)
                 flood += "banner line number " + std::to_string(i) + " of a long flood\r\n";
             return flood + "SSH-2.0-Late\r\n";
         }(),
         "bytes of text before its version line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TearDown();
        SetUp();
        feed(c.bytes);
        EXPECT_TRUE(aborted());
        EXPECT_TRUE(logged(c.reason));
        EXPECT_EQ(sshdp->version, 0);
        // Our own version line answers an accepted one, so a server refused here gets no bytes
        // from us.
        EXPECT_EQ(sent, "");
    }
}

} // namespace
