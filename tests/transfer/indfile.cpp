// IND$FILE in DFT mode, the host's side played by the test: each request
// fed as a structured field, each reply taken off the wire (IAC undoubled,
// split at IAC EOR) and checked byte for byte, with record numbers, uploads
// of several sizes, the cancel key, the final message, and requests that the
// person never asked for.
#include "core/session.h"
#include "platform/files.h"
#include "support/hex.h"
#include "support/peers.h"
#include "transfer/indfile.h"
#include "tn3270/tn3270.h"
#include "support/randombytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Collects all bytes the session sends. It is a global because the putbyte callback receives only
// the byte, with no pointer to the test.
std::string wire;

int32_t sendbyte(uint8_t b)
{
    wire.push_back(char(b));
    return 0;
}

int32_t noflush()
{
    return 0;
}

// The records sent so far, IAC undoubled; the wire is emptied.
std::vector<std::vector<uint8_t>> replies()
{
    // out starts with one open record. FF EF closes it and opens the next, while FF followed by
    // another byte stands for that byte, so 88 FF FF FF EF gives the single record 88 FF. With
    // nothing sent, the result is an empty list.
    std::vector<std::vector<uint8_t>> out(1);
    for (size_t i = 0; i < wire.size(); i++) {
        const uint8_t b = uint8_t(wire[i]);
        if (b == 0xFF && i + 1 < wire.size()) {
            const uint8_t c = uint8_t(wire[++i]);
            if (c == 0xEF)
                out.emplace_back();
            else
                out.back().push_back(c);
            continue;
        }
        out.back().push_back(b);
    }
    out.pop_back(); // what follows the last IAC EOR (nothing, when all is well)
    wire.clear();
    return out;
}

// Puts the two length bytes, high byte first, and D0 in front of a request. The length counts the
// whole field, itself included: a body of 2 bytes gives 00 05 D0 and the body, as in kGet.
std::vector<uint8_t> field(std::vector<uint8_t> body)
{
    body.insert(body.begin(), {0, 0, 0xD0});
    body[0] = uint8_t(body.size() >> 8);
    body[1] = uint8_t(body.size());
    return body;
}

// An Open of the named pseudo-file ("FT:DATA " or "FT:MSG  "), its name 25 bytes after the request type.
std::vector<uint8_t> openrequest(const std::string& name)
{
    // The names passed in are padded with blanks to 8 characters, so the finished field is 3 + 25
    // + 8 = 36 bytes.
    std::vector<uint8_t> b = {0x00, 0x12, 0x01, 0x06, 0x01, 0x01, 0x03, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x11, 0x01, 0x01, 0x00, 0x50, 0x05, 0x52, 0x03, 0xF0};
    b.insert(b.end(), name.begin(), name.end());
    return field(b);
}

// A data record for the host's side. declared replaces the inner data length only, and -1 means
// the true one; the outer field length stays right either way, which lets a test make the two
// disagree.
std::vector<uint8_t> datarequest(uint32_t record, const std::string& data, int declared = -1)
{
    std::vector<uint8_t> b = {0x47,
                              0x04,
                              0x05,
                              0x63,
                              0x06,
                              uint8_t(record >> 24),
                              uint8_t(record >> 16),
                              uint8_t(record >> 8),
                              uint8_t(record),
                              0xC0,
                              0x80,
                              0x61};
    // The inner length counts the marker C0 80 61 and its own two bytes besides the data, so "abc"
    // is declared as 8. In the finished field this length is at offset 15 and the data starts at
    // 17.
    const size_t dd = declared >= 0 ? size_t(declared) : data.size() + 5;
    b.push_back(uint8_t(dd >> 8));
    b.push_back(uint8_t(dd));
    b.insert(b.end(), data.begin(), data.end());
    return field(b);
}

// In the replies the length leaves out the leading 88: kOpenAck is 6 bytes long and says 5,
// kGetEof is 10 and says 9. Requests have no such byte in front.
const std::vector<uint8_t> kGet = {0x00, 0x05, 0xD0, 0x46, 0x11};
const std::vector<uint8_t> kClose = {0x00, 0x05, 0xD0, 0x41, 0x12};
const std::vector<uint8_t> kOpenAck = {0x88, 0x00, 0x05, 0xD0, 0x00, 0x09};
const std::vector<uint8_t> kCloseAck = {0x88, 0x00, 0x05, 0xD0, 0x41, 0x09};
const std::vector<uint8_t> kGetEof = {0x88, 0x00, 0x09, 0xD0, 0x46, 0x08, 0x69, 0x04, 0x22, 0x00};

// The refusal of a request, whose type byte is echoed at offset 4. It differs from kGetEof only in
// that byte and in the code near the end, 01 instead of 22.
std::vector<uint8_t> abortreply(uint8_t request)
{
    return {0x88, 0x00, 0x09, 0xD0, request, 0x08, 0x69, 0x04, 0x01, 0x00};
}

// Gives each test a new session and folder. A test arms a transfer with ft_arm, plays the host
// through send, and takes the answers from wire with replies.
struct IndFile : ::testing::Test {
    std::unique_ptr<SessionRecord> session;
    testpeers::TempDir folder;

    void SetUp() override
    {
        wire.clear();
        session = std::make_unique<SessionRecord>();
        // emdp is the session the transfer code works on, so it must point to this one before
        // ft_init runs.
        emdp = session.get();
        emdp->transport.putbyte = sendbyte;
        emdp->transport.flush = noflush;
        emdp->term.drawtopzone = 1; // the 25th line keeps its text
        emdp->settings.downvref = kMainVolume;
        // Uploads are read from this folder as well as downloads written to it, so the file names
        // given to ft_arm are bare names.
        emdp->settings.downdirid = folderidforpath(folder.path);
        ft_init();
    }
    void TearDown() override
    {
        // The disconnect needs emdp, so it comes before the pointer is cleared. It also runs when
        // the test has already finished its transfer, so it must accept an idle session.
        ft_disconnect();
        emdp = nullptr;
    }
    // Feeds one field straight to the transfer code, past the telnet layer, so an FF in it is not
    // doubled. The replies are in wire when the call returns.
    void send(const std::vector<uint8_t>& f) { ft_dft_data(f.data(), f.size()); }
    std::string line25() const { return emdp->term.line25.line25text; }
    void write(const std::string& name, const std::string& data)
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a transfer is armed.
        std::ofstream(folder.path + "/" + name, std::ios::binary) << data;
    }
    // Gets until the end of the file; the data of each record, with its record number checked.
    std::string getall()
    {
        std::string got;
        for (uint32_t record = 1;; record++) {
            send(kGet);
            const auto r = replies();
            if (r.size() != 1) {
                ADD_FAILURE() << "one reply per Get";
                return got;
            }
            if (r[0] == kGetEof)
                return got;
            const std::vector<uint8_t>& g = r[0];
            // The fixed part of a data reply is 17 bytes, so this check must come before the
            // indexing below, which reaches up to g[16].
            if (g.size() < 17 || g[3] != 0xD0 || g[4] != 0x46 || g[5] != 0x05) {
                ADD_FAILURE() << "not a Get data reply: " << tohex(g);
                return got;
            }
            EXPECT_EQ((g[1] << 8 | g[2]), int(g.size() - 1));
            EXPECT_EQ(uint32_t(g[8] << 24 | g[9] << 16 | g[10] << 8 | g[11]), record);
            EXPECT_EQ(tohex(std::vector<uint8_t>(g.begin() + 12, g.begin() + 15)), "c08061");
            // The inner length counts 5 bytes besides the data, so a full record of 2030 bytes
            // carries 2035 here.
            const size_t dd = size_t(g[15] << 8 | g[16]);
            EXPECT_EQ(dd, g.size() - 17 + 5);
            EXPECT_LE(g.size() - 17, 2030u);
            got.append(g.begin() + 17, g.end());
            // Stops a transfer that never reports its end. The largest upload in these tests needs
            // 517 records, well below this limit.
            if (record > 2000) {
                ADD_FAILURE() << "no end of file";
                return got;
            }
        }
    }
};

TEST_F(IndFile, UploadsGoWholeInRecordsOf2030Bytes)
{
    struct Case {
        size_t size;
        size_t records; // data records before the end-of-file reply
    };
    // The counts follow size / 2030 + 1: 1 << 20 bytes fill 516 records and start a 517th. An
    // exact multiple such as 4060 takes one record more than its data needs, and an empty file
    // still takes one.
    const Case cases[] = {{0, 1}, {1, 1}, {2030, 2}, {2031, 2}, {4060, 3}, {1 << 20, 517}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The size is also the seed, so a failing case gives the same bytes on the next run.
        const std::string data = randombytes(c.size, unsigned(c.size));
        write("up.bin", data);
        ft_arm("up.bin", "UP BIN A", 0);
        send(openrequest("FT:DATA "));
        EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{kOpenAck});
        EXPECT_EQ(getall(), data);
        // The record number has moved one past the last data record, because counting starts at 1.
        EXPECT_EQ(hostftof(emdp).recordnumber, c.records + 1);
        send(kClose);
        EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{kCloseAck});
        send(openrequest("FT:MSG  "));
        EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{kOpenAck});
        // Closing the data file does not end the transfer; the host's message does, and only after
        // it is the state checked for idle.
        send(datarequest(1, "TRANS03 File transfer complete$"));
        EXPECT_EQ(replies().size(), 1u);
        EXPECT_EQ(hostftof(emdp).state, kFtIdle);
        // The statistics line (its text is a resource, checked against the scripted host).
        EXPECT_EQ(line25().find("File Transfer:"), std::string::npos) << line25();
    }
}

TEST_F(IndFile, DownloadsAreWrittenBitForBitWithTheirRecordNumbers)
{
    struct Case {
        std::string data;
        uint16_t ascii;
        std::string expect; // empty: the data itself
    };
    const Case cases[] = {
        {"", 0, ""},
        {"\xff", 0, ""},
        {randombytes(2030, 7), 0, ""},
        {randombytes(2031, 8), 0, ""},
        {randombytes(1 << 20, 9), 0, ""},
        {"one\r\ntwo\r\n", 1, "one\ntwo\n"}, // lines end here with LF
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        const std::string name = "down" + std::to_string(n++);
        ft_arm(name.c_str(), "DOWN FILE A", 1);
        hostftof(emdp).ascii = c.ascii;
        hostftof(emdp).replace = 1;
        send(openrequest("FT:DATA "));
        EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{kOpenAck});
        uint32_t record = 1;
        // Cuts the data as a host would: 2031 bytes go as records of 2030 and 1. Empty data sends
        // no record at all, only the Open and Close.
        for (size_t at = 0; at < c.data.size(); at += 2030, record++) {
            send(datarequest(record, c.data.substr(at, 2030)));
            // The acknowledgement repeats the record number, high byte first. Its length 0B counts
            // the 11 bytes after the 88.
            std::vector<uint8_t> ack = {0x88,
                                        0x00,
                                        0x0B,
                                        0xD0,
                                        0x47,
                                        0x05,
                                        0x63,
                                        0x06,
                                        uint8_t(record >> 24),
                                        uint8_t(record >> 16),
                                        uint8_t(record >> 8),
                                        uint8_t(record)};
            // Stops at the first wrong answer; the largest case would otherwise report up to 517
            // failures.
            ASSERT_EQ(replies(), std::vector<std::vector<uint8_t>>{ack}) << "record " << record;
        }
        send(kClose);
        replies();
        send(openrequest("FT:MSG  "));
        replies();
        send(datarequest(1, "TRANS03 File transfer complete$"));
        replies();
        EXPECT_EQ(hostftof(emdp).state, kFtIdle);
        std::ifstream f(folder.path + "/" + name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.expect.empty() ? c.data : c.expect);
    }
}

TEST_F(IndFile, DataIsCutToWhatArrivedWhenItsLengthSaysMore)
{
    ft_arm("cut", "CUT", 1);
    hostftof(emdp).ascii = 0;
    send(openrequest("FT:DATA "));
    replies();
    // The record declares 3000 data bytes but carries 3. It is still answered, and only the bytes
    // that arrived may reach the file.
    send(datarequest(1, "abc", 5 + 3000));
    EXPECT_EQ(replies().size(), 1u);
    // Ends the transfer without a Close or a message from the host, before the file is read back.
    ft_complete(nullptr);
    std::ifstream f(folder.path + "/cut", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "abc");
}

TEST_F(IndFile, LengthBytesOfFFAreDoubledOnTheWire)
{
    write("f", std::string(1786, 'x'));
    ft_arm("f", "F", 0);
    send(openrequest("FT:DATA "));
    // Drops the Open's answer. The Get's answer is then compared raw, since replies would undo the
    // doubling that is tested here: the 17 fixed bytes take 18 on the wire.
    wire.clear();
    send(kGet);
    // DD DD = 1786 + 5 = 0x06FF, and the record length 1786 + 16 = 0x070A.
    EXPECT_EQ(tohex(std::string(wire.substr(0, 18))),
              "88070ad0460563060000000"
              "1c0806106ffff");
}

TEST_F(IndFile, CrLfOptionEndsEachLineWithCrLf)
{
    write("t", "one\ntwo\n\nend");
    ft_arm("t", "T", 0);
    hostftof(emdp).crlf = 1;
    send(openrequest("FT:DATA "));
    replies();
    EXPECT_EQ(getall(), "one\r\ntwo\r\n\r\nend");
}

// Lines here end in LF (or CR LF, or CR); the host gets the line end its
// options ask for, also where a CR and its LF fall in different reads or records.
TEST_F(IndFile, LocalLineEndsGoUpAsTheHostAsks)
{
    // The lengths put a line end on a boundary. After 2029 bytes a CR is byte 2030, the last of a
    // record, and its LF opens the next; there the LF must not get a second CR. With "z" in that
    // place the LF stands alone and must get one. 2047 does the same around byte 2048 for the
    // reads.
    const std::string x2029(2029, 'x'), x2047(2047, 'x');
    struct Case {
        const char* what;
        uint16_t ascii, crlf;
        std::string local, host;
    };
    const Case cases[] = {
        {"binary", 0, 0, "a\nb\r\nc\rd", "a\nb\r\nc\rd"},
        {"CR LF only", 0, 1, "a\nb\r\nc\rd\n", "a\r\nb\r\nc\rd\r\n"},
        {"ASCII", 1, 0, "a\nb\r\nc\rd\n", "a\rb\rc\rd\r"},
        {"ASCII and CR LF", 1, 1, "a\nb\r\nc\rd\n\n", "a\r\nb\r\nc\r\nd\r\n\r\n"},
        {"CR LF only, CR ending a record", 0, 1, x2029 + "\r\ny", x2029 + "\r\ny"},
        {"CR LF only, LF after a full record", 0, 1, x2029 + "z\ny", x2029 + "z\r\ny"},
        {"ASCII and CR LF, CR ending a read", 1, 1, x2047 + "\r\ny", x2047 + "\r\ny"},
        {"ASCII and CR LF, LF beginning a read", 1, 1, x2047 + "z\ny", x2047 + "z\r\ny"},
    };
    emdp->settings.autoupwrap = 0; // long lines stay whole
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("t", c.local);
        ft_arm("t", "T", 0);
        hostftof(emdp).ascii = c.ascii;
        hostftof(emdp).crlf = c.crlf;
        send(openrequest("FT:DATA "));
        replies();
        EXPECT_EQ(getall(), c.host);
        send(kClose);
        replies();
    }
}

TEST_F(IndFile, NothingStartsThatThePersonDidNotStart)
{
    // No transfer armed: an Open is refused, a message too.
    send(openrequest("FT:DATA "));
    EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x00)});
    send(openrequest("FT:MSG  "));
    EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x00)});
    EXPECT_EQ(hostftof(emdp).state, kFtIdle);
    // Armed for a download: the host may not read a file.
    write("secret", "private");
    // The last argument of ft_arm is the direction: 1 brings a file from the host, 0 sends one to
    // it. The Open does not tell the host which was armed, so a request in the wrong direction is
    // refused when it comes.
    ft_arm("secret", "S", 1);
    send(openrequest("FT:DATA "));
    replies();
    send(kGet);
    EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x46)});
    ft_complete(nullptr);
    // Armed for an upload: the host may not write one.
    ft_arm("secret", "S", 0);
    send(openrequest("FT:DATA "));
    replies();
    send(datarequest(1, "overwrite"));
    EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x47)});
    std::ifstream f(folder.path + "/secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "private");
}

TEST_F(IndFile, BrokenDataRecordsAreAbortedWithoutReadingPastThem)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
    };
    // The field for "abc" is 20 bytes. Cut to 14 it ends inside the marker, before the inner
    // length at offset 15, though its outer length still says 20. The next record has the marker's
    // first byte, at offset 12, cleared.
    std::vector<uint8_t> cut = datarequest(1, "abc");
    cut.resize(14);
    std::vector<uint8_t> nomark = datarequest(1, "abc");
    nomark[12] = 0;
    // The inner length counts at least the 5 bytes of marker and length, so 4 or 0 would leave
    // less than no data once those are subtracted.
    const Case cases[] = {
        {"declared below 5", datarequest(1, "abc", 4)},
        {"declared 0", datarequest(1, "", 0)},
        {"cut before its length", cut},
        {"no data marker", nomark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ft_arm("down", "D", 1);
        send(openrequest("FT:DATA "));
        replies();
        send(c.request);
        EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x47)});
        // An aborted transfer stays in this state until it is ended, so each case calls
        // ft_complete before the next is armed.
        EXPECT_EQ(hostftof(emdp).state, kFtAborted);
        ft_complete(nullptr);
    }
}

TEST_F(IndFile, CancelAnswersTheNextRequestWithAbortAndEndsWithItsReason)
{
    // 5000 bytes need more than two records, so the upload is still under way after the first Get.
    write("up", std::string(5000, 'u'));
    ft_arm("up", "UP", 0);
    EXPECT_EQ(ft_abort(), 0); // not running yet
    send(openrequest("FT:DATA "));
    replies();
    send(kGet);
    replies();
    // ft_abort returns 1 now that the transfer runs, but the host learns of it only from the
    // answer to its next request.
    EXPECT_EQ(ft_abort(), 1);
    send(kGet);
    EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x46)});
    EXPECT_EQ(line25(), "File Transfer: User Cancel");
    send(openrequest("FT:MSG  "));
    replies();
    send(datarequest(1, "TRANS99 Transfer cancelled by the terminal$"));
    EXPECT_EQ(hostftof(emdp).state, kFtIdle);
    // The cancel text stays, although the host's closing message would otherwise be shown on this
    // line.
    EXPECT_EQ(line25(), "File Transfer: User Cancel");
}

TEST_F(IndFile, HostMessagesAreShownWithoutControlBytesOrWhatFollowsTheDollar)
{
    write("up", "x");
    ft_arm("up", "UP", 0);
    send(openrequest("FT:DATA "));
    send(openrequest("FT:MSG  "));
    // The bytes 07, 1B, CR and LF disappear, but "[2J" stays because it consists of printable
    // characters; only the escape in front of it is dropped.
    send(datarequest(1, "TRANS13 Error\x07\x1b[2J writing file\r\n$ignored"));
    EXPECT_EQ(line25(), "TRANS13 Error[2J writing file");
    EXPECT_EQ(hostftof(emdp).state, kFtIdle);
}

// A host that refuses the transfer answers the command with its message
// alone, no data file opened: the message is shown, and a get leaves no
// local file (the message is not taken for the file's data).
TEST_F(IndFile, AHostThatRefusesAtOnceHasItsMessageShownAndNoFileWritten)
{
    struct Case {
        const char* what;
        uint16_t direction;
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"get", 1, "TRANS34 Data set not found$", "TRANS34 Data set not found"},
        {"put", 0, "TRANS16 Incorrect request code$ more", "TRANS16 Incorrect request code"},
    };
    write("up.txt", "local text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ft_arm(c.direction == 1 ? "down.txt" : "up.txt", "HOST FILE A", c.direction);
        send(openrequest("FT:MSG  "));
        send(datarequest(1, c.message));
        send(kClose);
        // Nothing was taken from wire since the transfer was armed, so the answers to the Open,
        // the message and the Close are checked together and in order.
        EXPECT_EQ(replies(),
                  (std::vector<std::vector<uint8_t>>{
                      kOpenAck, {0x88, 0x00, 0x0B, 0xD0, 0x47, 0x05, 0x63, 0x06, 0x00, 0x00, 0x00, 0x01}, kCloseAck}));
        EXPECT_EQ(line25(), c.shown);
        EXPECT_EQ(hostftof(emdp).state, kFtIdle);
        EXPECT_FALSE(std::ifstream(folder.path + "/down.txt").good()) << "the message was written as the file";
        // The transfer is over: later data from the host is refused.
        send(datarequest(1, "more"));
        EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x47)});
    }
    std::ifstream f(folder.path + "/up.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "local text");
}

TEST_F(IndFile, AMissingUploadFileIsAbortedAndAHostDisconnectEndsTheTransfer)
{
    ft_arm("absent", "A", 0);
    send(openrequest("FT:DATA "));
    replies();
    send(kGet);
    EXPECT_EQ(replies(), std::vector<std::vector<uint8_t>>{abortreply(0x46)});
    EXPECT_EQ(line25(), "Mac file can't be opened");
    ft_disconnect();
    EXPECT_EQ(hostftof(emdp).state, kFtIdle);
    EXPECT_EQ(line25(), "File Transfer: Host Disconnected");
}

TEST(IndFileText, NumbersGetCommasBetweenGroupsOfThree)
{
    // Zero gives an empty string, not "0". The last value is the largest a uint32_t holds and,
    // with three commas, takes 13 characters.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, ""}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"}};
    for (const auto& [n, text] : cases) {
        char buf[32];
        EXPECT_STREQ(straddcommas(buf, sizeof buf, n), text);
    }
}

} // namespace
