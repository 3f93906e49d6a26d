// The start of an FT3270 transfer in VT and H19 sessions: only where the
// session allows it, its reply, the swallowed characters, and the cancel key.
#include "ft3270session.h"

#include "platform/memory.h"
#include "terminal/h19.h"

#include <cstring>
#include <filesystem>

namespace {

using fttest::FtSession;
using fttest::sent;

// A packet from the host: header characters, escaped payload, DEL.
std::string hostpacket(const std::vector<uint8_t>& data, bool pack)
{
    std::vector<uint8_t> body;
    if (pack)
        ftpack7(data.data(), data.size(), body);
    else
        body = data;
    std::vector<uint8_t> payload;
    // The host's escapes are of its own table; the test's data never needs one.
    payload = body;
    uint8_t head[8];
    ftnibbles(uint16_t(payload.size()), head);
    ftnibbles(uint16_t(~ftsum(payload.data(), payload.size())), head + 4);
    return std::string(head, head + 8) + std::string(payload.begin(), payload.end()) + "\x7f";
}

TEST_F(FtSession, EscEscDoesNothingWhereTheSessionDoesNotAllowIt)
{
    // A file with ESC ESC in it, shown with cat: nothing is answered or started.
    feed("before\x1b\x1b"
         "Aafter");
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(ft3270running(emdp));
    EXPECT_EQ(vtmode, kVtGround);
    feed("\x1b\x1b\x14\x1b\x1b"
         "B");
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(ft3270running(emdp));
}

TEST_F(FtSession, StartIsAnsweredByItsModeAndSeventyCharactersAreSwallowed)
{
    struct Case {
        uint8_t modechar;
        std::string reply;
    };
    const Case cases[] = {{20, "\xfd\x14\r"}, {'A', "\xfd\x15\r"}, {0, std::string("\xfd\x15\r", 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.modechar));
        globalsettings.ft3270hoststart = 1;
        sent().clear();
        feed(std::string("\x1b\x1b") + char(c.modechar));
        EXPECT_EQ(sent(), c.reply);
        EXPECT_TRUE(ft3270running(emdp));
        EXPECT_EQ(vtmode, kVtFt3270b);
        feed(std::string(69, 'x'));
        EXPECT_EQ(vtmode, kVtFt3270b);
        feed("x");
        EXPECT_EQ(vtmode, kVtFt3270c);
        ft3270done();
        EXPECT_FALSE(ft3270running(emdp));
        EXPECT_EQ(vtmode, kVtGround);
    }
}

// A start that cannot have its buffers is answered 126 and the status line
// says why; the characters after it are the terminal's again.
TEST_F(FtSession, AStartRefusedForWantOfMemorySaysWhy)
{
    struct Restore {
        ~Restore() { setfreememoverride(0); }
    } restore;
    struct Case {
        const char* what;
        bool memory;
        const char* reply;
        const char* notice; // nullptr: none, the transfer runs
    };
    const Case cases[] = {
        {"memory short", false, "\xfd\x7e\r", "refused: there is no memory for it"},
        {"memory enough", true, "\xfd\x15\r", nullptr},
    };
    globalsettings.ft3270hoststart = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ftrecovermem();
        sent().clear();
        std::memset(emdp->term.line25.line25text, 0, sizeof emdp->term.line25.line25text);
        setfreememoverride(c.memory ? 0 : 1);
        feed("\x1b\x1b"
             "A");
        setfreememoverride(0);
        EXPECT_EQ(sent(), c.reply);
        const std::string line = emdp->term.line25.line25text;
        if (c.notice)
            EXPECT_NE(line.find(c.notice), std::string::npos) << line;
        else
            EXPECT_EQ(line, "");
        EXPECT_EQ(ft3270running(emdp) != 0, c.notice == nullptr);
        EXPECT_EQ(vtmode, c.notice ? kVtGround : kVtFt3270b);
        ft3270done();
    }
}

TEST_F(FtSession, H19SessionsStartOnlyWhereAllowed)
{
    emdp->term.input.str = h19str;
    emdp->term.input.chr = h19;
    mode = kH19Ground;
    feed("\x1b\x1b"
         "A");
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(ft3270running(emdp));
    globalsettings.ft3270hoststart = 1;
    feed("\x1b\x1b"
         "A");
    EXPECT_EQ(sent(), "\xfd\x15\r");
    EXPECT_EQ(mode, kVtFt3270b);
    feed(std::string(70, '.'));
    EXPECT_EQ(mode, kVtFt3270c);
}

TEST_F(FtSession, TheThirdCancelEndsATransferWhoseHostIsSilent)
{
    globalsettings.ft3270hoststart = 1;
    feed("\x1b\x1b"
         "A" +
         std::string(70, '.'));
    ft_usr();
    EXPECT_TRUE(ft3270running(emdp));
    EXPECT_TRUE(ft3270of(emdp).flags & kFtCancel);
    ft_usr();
    EXPECT_TRUE(ft3270of(emdp).flags & kFtFinishing);
    ft_usr();
    EXPECT_FALSE(ft3270running(emdp));
    EXPECT_EQ(vtmode, kVtGround);
    // The terminal shows what follows again.
    feed("seen");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(emrowchars(emdp->term.screen, 0)), 4), "seen");
}

TEST_F(FtSession, CancelledTransferAnswersLThenFinishes)
{
    globalsettings.ft3270hoststart = 1;
    feed("\x1b\x1b"
         "A" +
         std::string(70, '.'));
    ft_usr();
    sent().clear();
    feed(hostpacket({8, 0}, true));
    std::vector<uint8_t> out;
    const std::string first = sent();
    ASSERT_GE(first.size(), 9u);
    const auto* head = reinterpret_cast<const uint8_t*>(first.data());
    ASSERT_EQ(ftdecode(head, head + 8, first.size() - 9, true, out, 10), kFtDecoded);
    EXPECT_EQ(out, std::vector<uint8_t>({'l'}));
    sent().clear();
    feed(hostpacket({8, 0}, true));
    const std::string second = sent();
    head = reinterpret_cast<const uint8_t*>(second.data());
    ASSERT_EQ(ftdecode(head, head + 8, second.size() - 9, true, out, 10), kFtDecoded);
    EXPECT_EQ(out, std::vector<uint8_t>({'z'}));
    EXPECT_FALSE(ft3270running(emdp));
}

TEST_F(FtSession, TN3270RecordsCarryPacketsAndAnyOtherRecordEndsTheTransfer)
{
    emdp->ibm3270mode = 1;
    globalsettings.ft3270hoststart = 1;
    auto start = [] {
        EXPECT_EQ(ftinit('A', false), 21);
        emdp->term.statusflags |= kFt3270Running;
    };
    auto record = [](const std::vector<uint8_t>& data) {
        std::vector<uint8_t> r = {0xF1, 0xC3, 0x11, 0x40, 0x40, 0x11, 0x40, 0x41};
        const std::vector<uint8_t> wire = ftencode(data.data(), data.size(), true, true);
        r.insert(r.end(), wire.begin(), wire.end());
        r.push_back(0x0D);
        return r;
    };
    // Seventeen bytes with both orders hold no packet.
    start();
    const std::vector<uint8_t> short17(17, 0x11);
    tnft(short17.data(), short17.size());
    EXPECT_FALSE(ft3270running(emdp));
    // A negotiation in a record is answered in a record.
    start();
    sent().clear();
    const std::vector<uint8_t> nego = record({8, 8, 0, 0, 0, 3, 0, 'f', 0});
    tnft(nego.data(), nego.size());
    const std::string r = sent();
    ASSERT_GE(r.size(), 3u + 8 + 3);
    EXPECT_EQ(r.substr(0, 3), std::string("\xe8\0\0", 3));
    EXPECT_EQ(r.substr(r.size() - 3), "\r\xff\xef");
    std::vector<uint8_t> out;
    const auto* head = reinterpret_cast<const uint8_t*>(r.data()) + 3;
    ASSERT_EQ(ftdecode(head, head + 8, r.size() - 14, true, out, 10), kFtDecoded);
    EXPECT_EQ(out, std::vector<uint8_t>({'}', 0}));
    EXPECT_TRUE(ft3270of(emdp).flags & kFtNegotiated);
    // A write that is not a packet goes to the screen and ends it; the partial file goes.
    const std::vector<uint8_t> write = {0xF1, 0xC3, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
    tnft(write.data(), write.size());
    EXPECT_FALSE(ft3270running(emdp));
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path), std::filesystem::directory_iterator());
    // Where the session does not allow FT3270 the start is refused.
    globalsettings.ft3270hoststart = 0;
    EXPECT_EQ(ftinit('A', false), 126);
}

} // namespace
