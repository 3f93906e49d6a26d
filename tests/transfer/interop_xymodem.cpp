// XMODEM and YMODEM both ways against lrzsz (sx, rx, sb, rb) on a pty, and
// a scripted receiver for what lrzsz never does (one CAN, then silence).
#include "platform/events.h"
#include "support/alertrecorder.h"
#include "support/dialogscript.h"
#include "support/peers.h"
#include "terminal/line25.h"
#include "transfer/filemap.h"
#include "transfer/transfer.h"
#include "transfer/xfer.h"
#include "transfer/xymodem.h"
#include "transferenv.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The line of the engines: the master side of the peer's pty.
int linefd = -1;
uint8_t inbuf[65536];
size_t inat = 0, inend = 0;

int ptyread(uint8_t* b, uint32_t ticks)
{
    if (inat == inend) {
        struct pollfd p = {linefd, POLLIN, 0};
        int ms = int(uint64_t(ticks) * 1000 / 60);
        if (poll(&p, 1, ms) <= 0)
            return 1;
        ssize_t n = read(linefd, inbuf, sizeof inbuf);
        if (n <= 0)
            return 1;
        inat = 0, inend = size_t(n);
    }
    *b = inbuf[inat++];
    return 0;
}

// A file cut short once this many bytes have gone to the line (0: never).
std::string shrinkpath;
size_t shrinkafter = 0, linesent = 0;

int ptysend(const uint8_t* p, size_t n)
{
    linesent += n;
    if (shrinkafter && linesent > shrinkafter) {
        if (truncate(shrinkpath.c_str(), 100) != 0)
            return 2;
        shrinkafter = 0;
    }

    while (n > 0) {
        ssize_t w = write(linefd, p, n);
        if (w < 0 && errno == EAGAIN) {
            struct pollfd q = {linefd, POLLOUT, 0};
            poll(&q, 1, 1000);
            continue;
        }
        if (w <= 0)
            return 2;
        p += w, n -= size_t(w);
    }
    return 0;
}

int notcancelled()
{
    return 0;
}

// How often the engine gave the transfer up towards the peer, which is
// told as the session's line tells it.
int abandoned = 0;
void ptyabandon()
{
    abandoned++;
    const uint8_t cancel[18] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    ptysend(cancel, sizeof cancel);
}

const XyLine ptyline = {ptyread, ptysend, notcancelled, nullptr, nullptr, ptyabandon};

class XyPeers : public TransferEnv {
protected:
    pid_t peer = -1;
    int slave = -1;
    std::string files; // the peer's folder
    void SetUp() override
    {
        TransferEnv::SetUp();
        files = home.path + "/peer";
        mkdir(files.c_str(), 0755);
        xyline = &ptyline;
        emdp->settings.XModemtimeout = 120; // a local line answers at once
        emdp->settings.ICsuffixtype = 0;
    }
    void TearDown() override
    {
        endpeer();
        xyline = nullptr;
        TransferEnv::TearDown();
    }
    // Starts a program in the peer's folder on a raw pty.
    void startpeer(const std::vector<std::string>& argv)
    {
        struct termios t;
        cfmakeraw(&t);
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, &t, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(files.c_str()) != 0)
                _exit(126);
            // The peers' messages go elsewhere: the line carries the protocol only.
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, 2);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        peer = pid;
        linefd = master;
        inat = inend = 0;
        // Held open here too, so that the peer's exit does not hang up the
        // line before its last answer has been read.
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    // A receiver under a shell, as on a host: after it exits the shell's
    // text follows on the line.  lrzsz flushes its pty as it exits, which may
    // drop its last ACK; the sender must take that text as the end.
    void startreceiver(const std::string& command)
    {
        startpeer({"sh", "-c", command + "; s=$?; echo; echo PEER-DONE-$s; exit $s"});
    }
    // The peer's exit status (-1 when it had to be killed).
    int endpeer()
    {
        if (peer < 0)
            return -1;
        int status = 0;
        for (int k = 0; k < 100; k++) {
            if (waitpid(peer, &status, WNOHANG) == peer) {
                peer = -1;
                close(linefd);
                close(slave);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(50000);
        }
        kill(peer, SIGKILL);
        waitpid(peer, &status, 0);
        peer = -1;
        close(linefd);
        close(slave);
        return -1;
    }
    void peerfile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(files + "/" + name, std::ios::binary) << bytes;
    }
    std::string peerdata(const std::string& name) { return slurp(files + "/" + name); }
    int32_t send(const std::string& name)
    {
        PStr p(name);
        return XTransmit(p.b, kMainVolume, folderidforpath(down));
    }
};

// Files of the sizes that matter; the last byte is never a SUB (0x1A), the XMODEM padding.
std::vector<std::pair<std::string, std::string>> samplefiles()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t n : {size_t(0), size_t(1), size_t(128), size_t(1024), size_t(1) << 20}) {
        std::string b = patternbytes(n, uint32_t(n) + 11);
        if (n)
            b.back() = 'z';
        out.emplace_back("f" + std::to_string(n), b);
    }
    // Protocol bytes inside the data (XON and XOFF stay out: lrzsz turns on
    // flow control on its line, and XMODEM has no escapes).
    out.emplace_back("ctl", std::string("\x18\xff\r\n\x18\x18\x18\x18\x18\x01\x02\x04\x15\x06z", 15));
    return out;
}

// XMODEM carries no length: a binary file arrives with the sender's padding
// of its last block, which sx makes of SUB bytes.
std::string padded(const std::string& bytes)
{
    return bytes + std::string((128 - bytes.size() % 128) % 128, '\x1a');
}

TEST_F(XyPeers, XmodemReceiveFromSxKeepsBinaryDataWhole)
{
    REQUIRE_PEER("sx", "lrzsz");
    for (int onek : {0, 1}) {
        emdp->settings.batch = 0;
        emdp->settings.XModem1K = uint16_t(onek);
        for (const auto& [name, bytes] : samplefiles()) {
            if (bytes.empty())
                continue; // sx refuses to send nothing
            SCOPED_TRACE(name + (onek ? " -k" : ""));
            peerfile(name, bytes);
            std::vector<std::string> argv = {"sx", "-b"};
            if (onek)
                argv.push_back("-k");
            argv.push_back(name);
            startpeer(argv);
            PStr p(name);
            EXPECT_EQ(XReceive(p.b, kMainVolume, folderidforpath(down)), 0);
            EXPECT_EQ(endpeer(), 0);
            EXPECT_TRUE(data(name) == padded(bytes)) << data(name).size() << " bytes for " << bytes.size();
        }
    }
}

// A file whose own data ends in SUB (0x1A), the byte XMODEM pads with: binary
// keeps every byte, text ends at the first SUB, a YMODEM length is exact.
// (A YMODEM batch names its files only in block 0: they are binary.)
TEST_F(XyPeers, AFileEndingInSubKeepsItsBytesUnlessItIsText)
{
    REQUIRE_PEER("sx", "lrzsz");
    REQUIRE_PEER("sb", "lrzsz");
    const std::string body = patternbytes(200, 5).substr(0, 200);
    const std::string text = "a line\r\nanother\r\n\r\nlast";
    const std::string subs(5, '\x1a');
    struct Case {
        const char* what;
        const char* name;
        int batch;
        uint16_t convertnl;
        std::string sent, expected;
    };
    // Text arrives with this system's LF line ends, unless the session keeps the host's.
    const Case cases[] = {
        {"xmodem binary", "bin", 0, 1, body + subs, padded(body + subs)},
        {"xmodem text", "notes.txt", 0, 1, text + subs, "a line\nanother\n\nlast"},
        {"xmodem text, line ends kept", "kept.txt", 0, 0, text + subs, text},
        {"ymodem binary", "ybin", 1, 1, body + subs, body + subs},
    };
    ICconfig(); // the shipped type map: ".txt" is text
    emdp->settings.ICsuffixtype = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emdp->settings.batch = uint16_t(c.batch);
        emdp->settings.convertnl = c.convertnl;
        peerfile(c.name, c.sent);
        if (c.batch)
            startpeer({"sb", c.name});
        else
            startpeer({"sx", "-b", c.name});
        PStr p(c.batch ? "" : c.name);
        EXPECT_EQ(XReceive(p.b, kMainVolume, folderidforpath(down)), 0);
        EXPECT_EQ(endpeer(), 0);
        EXPECT_TRUE(data(c.name) == c.expected) << data(c.name).size() << " bytes for " << c.expected.size();
    }
}

// The other way the data is sent whole: rx keeps the last block's padding
// after it, rb cuts it by the length it was told.
TEST_F(XyPeers, AFileEndingInSubIsSentWhole)
{
    REQUIRE_PEER("rx", "lrzsz");
    REQUIRE_PEER("rb", "lrzsz");
    const std::string bytes = patternbytes(200, 5).substr(0, 200) + std::string(5, '\x1a');
    makefile("subs", bytes, "", fourcc("BINA"), fourcc("????"));
    for (int batch : {0, 1}) {
        SCOPED_TRACE(batch ? "ymodem" : "xmodem");
        emdp->settings.batch = uint16_t(batch);
        startreceiver(batch ? "rb -b" : "rx -b -c subs");
        EXPECT_EQ(send("subs"), 0);
        EXPECT_EQ(endpeer(), 0);
        const std::string got = peerdata("subs");
        if (batch)
            EXPECT_TRUE(got == bytes) << got.size() << " bytes";
        else
            EXPECT_TRUE(got.substr(0, bytes.size()) == bytes && got.size() == 256) << got.size() << " bytes";
        unlink((files + "/subs").c_str());
    }
}

TEST_F(XyPeers, XmodemSendToRxKeepsTheDataAndPadsTheLastBlock)
{
    REQUIRE_PEER("rx", "lrzsz");
    emdp->settings.batch = 0;
    emdp->settings.XModem1K = 1;
    for (const auto& [name, bytes] : samplefiles()) {
        if (bytes.empty())
            continue; // XMODEM has no empty file: its first block would be EOT
        SCOPED_TRACE(name);
        makefile(name, bytes, "", fourcc("BINA"), fourcc("????"));
        startreceiver("rx -b -c got");
        EXPECT_EQ(send(name), 0);
        EXPECT_EQ(endpeer(), 0);
        std::string got = peerdata("got");
        // The last 896 bytes or fewer go in 128-byte blocks.
        size_t padded = (bytes.size() + 127) / 128 * 128;
        ASSERT_EQ(got.size(), padded);
        EXPECT_TRUE(got.substr(0, bytes.size()) == bytes);
        EXPECT_EQ(got.substr(bytes.size()), std::string(padded - bytes.size(), '\0'));
        unlink((files + "/got").c_str());
    }
}

TEST_F(XyPeers, YmodemBatchFromSbGivesExactFilesUnderSafeNames)
{
    REQUIRE_PEER("sb", "lrzsz");
    emdp->settings.batch = 1;
    std::vector<std::string> argv = {"sb"};
    auto samples = samplefiles();
    for (const auto& [name, bytes] : samples) {
        peerfile(name, bytes);
        argv.push_back(name);
    }
    std::string longname(100, 'L');
    peerfile(longname, "long");
    argv.push_back(longname);
    startpeer(argv);
    uint8_t none[1] = {0};
    EXPECT_EQ(XReceive(none, 0, 0), 0);
    EXPECT_EQ(endpeer(), 0);
    for (const auto& [name, bytes] : samples)
        EXPECT_TRUE(data(name) == bytes) << name << ": " << data(name).size() << " bytes for " << bytes.size();
    EXPECT_EQ(data(longname.substr(0, 63)), "long");
}

// A session whose download folder was never chosen receives into the
// desktop's download folder, made when missing, as a ZMODEM download does,
// and names it from then on.
TEST_F(XyPeers, YmodemBatchWithoutAChosenFolderGoesToTheDesktopsDownloadFolder)
{
    REQUIRE_PEER("sb", "lrzsz");
    emdp->settings.batch = 1;
    emdp->settings.downvref = 0;
    emdp->settings.downdirid = 0;
    const std::string downloads = home.path + "/Downloads";
    ASSERT_FALSE(std::filesystem::exists(downloads));
    peerfile("first", "one\r\n");
    peerfile("second", patternbytes(3000, 9) + "z");
    startpeer({"sb", "first", "second"});
    uint8_t none[1] = {0};
    EXPECT_EQ(XReceive(none, 0, 0), 0);
    EXPECT_EQ(endpeer(), 0);
    EXPECT_EQ(slurp(downloads + "/first"), "one\r\n");
    EXPECT_TRUE(slurp(downloads + "/second") == patternbytes(3000, 9) + "z")
        << slurp(downloads + "/second").size() << " bytes";
    EXPECT_FALSE(std::filesystem::exists(documents + "/first"));
    EXPECT_EQ(emdp->settings.downdirid, folderidforpath(downloads));
}

// The question whether to open a received archive waits until the batch is
// over and the progress dialog gone: asked between two files, it would hold
// the line while the sender gives up.
TEST_F(XyPeers, YmodemAsksToOpenTheReceivedFilesOnlyAfterTheBatch)
{
    REQUIRE_PEER("sb", "lrzsz");
    emdp->settings.batch = 1;
    emdp->settings.autounstuff = 1;
    peerfile("a.gz", "first");
    peerfile("b.gz", "second");
    static std::vector<bool> during; // a transfer or its dialog was up when asked
    during.clear();
    DialogScript script;
    script.add("queryok", "", 0); // declined: nothing is launched
    script.add("queryok", "", 0);
    dialoganswerhook = [](const char* dialog, const char* prompt, char* text, size_t cap) {
        during.push_back(Transfer != 0 || FTdialog != nullptr);
        return DialogScript::answer(dialog, prompt, text, cap);
    };
    startpeer({"sb", "a.gz", "b.gz"});
    uint8_t none[1] = {0};
    EXPECT_EQ(XReceive(none, 0, 0), 0);
    EXPECT_EQ(endpeer(), 0);
    EXPECT_EQ(data("a.gz"), "first");
    EXPECT_EQ(data("b.gz"), "second");
    ASSERT_EQ(script.prompts.size(), 2u);
    EXPECT_NE(script.prompts[0].find("a.gz"), std::string::npos) << script.prompts[0];
    EXPECT_NE(script.prompts[1].find("b.gz"), std::string::npos) << script.prompts[1];
    EXPECT_EQ(during, std::vector<bool>({false, false}));
    EXPECT_TRUE(script.unexpected.empty());
}

TEST_F(XyPeers, YmodemSendToRbGivesExactFiles)
{
    REQUIRE_PEER("rb", "lrzsz");
    for (int batch : {1, 2}) {
        for (int onek : {0, 1}) {
            emdp->settings.batch = uint16_t(batch);
            emdp->settings.XModem1K = uint16_t(onek);
            for (const auto& [name, bytes] : samplefiles()) {
                SCOPED_TRACE(name + " batch " + std::to_string(batch) + " 1K " + std::to_string(onek));
                if ((batch == 2 || !onek) && bytes.size() > 2000)
                    continue; // a megabyte in 128-byte blocks adds nothing but time
                makefile(name, bytes, "", fourcc("BINA"), fourcc("????"));
                startreceiver("rb -b");
                EXPECT_EQ(send(name), 0);
                // The batch is closed by its sender: rb ends by itself.
                EXPECT_EQ(endpeer(), 0);
                EXPECT_TRUE(peerdata(name) == bytes) << peerdata(name).size() << " bytes for " << bytes.size();
                unlink((files + "/" + name).c_str());
            }
        }
    }
}

// A receiver that asks, takes the first block, answers one CAN and falls silent.
TEST_F(XyPeers, AfterOneCanTheSenderGivesUp)
{
    emdp->settings.batch = 0;
    emdp->settings.XModemtimeout = 30;
    makefile("quiet", std::string(300, 'q'), "", fourcc("BINA"), fourcc("????"));
    std::string script = "import os, sys, time, tty\n"
                         "tty.setraw(0)\n"
                         "os.write(1, b'C')\n"
                         "got = b''\n"
                         "while len(got) < 133:\n"
                         "    got += os.read(0, 1024)\n"
                         "os.write(1, b'\\x18')\n"
                         "time.sleep(30)\n";
    peerfile("can.py", script);
    startpeer({"python3", "can.py"});
    uint32_t start = tickcount();
    abandoned = 0;
    EXPECT_EQ(send("quiet"), 1);
    EXPECT_LT(tickcount() - start, 60u * 20);
    EXPECT_EQ(abandoned, 1) << "giving up is the sender's cancel";
    // Two CAN in a row end the send at once, as cancelled by the receiver
    // (given the time a loaded machine takes to start the peer).
    endpeer();
    emdp->settings.XModemtimeout = 300;
    peerfile("can2.py",
             "import os, time, tty\ntty.setraw(0)\nos.write(1, b'C')\ntime.sleep(0.5)\n"
             "os.write(1, b'\\x18\\x18')\ntime.sleep(30)\n");
    startpeer({"python3", "can2.py"});
    abandoned = 0;
    EXPECT_EQ(send("quiet"), 3);
    EXPECT_EQ(abandoned, 0) << "the receiver's cancel is not answered";
}

// A file that shrinks under the sender fails the send with the file's error,
// and rx, told so, ends at once rather than waiting out its retries.
TEST_F(XyPeers, AFileThatShrinksUnderTheSenderStopsTheReceiver)
{
    REQUIRE_PEER("rx", "lrzsz");
    emdp->settings.batch = 0;
    emdp->settings.XModem1K = 1;
    makefile("shrinks", patternbytes(256 << 10, 5), "", fourcc("BINA"), fourcc("????"));
    startpeer({"rx", "-b", "-c", "got"});
    shrinkpath = down + "/shrinks";
    linesent = 0;
    shrinkafter = 16 << 10;
    abandoned = 0;
    int32_t rc = send("shrinks");
    shrinkafter = 0;
    EXPECT_LT(rc, 0) << "the file's error";
    EXPECT_EQ(abandoned, 1) << "the receiver is told";
    int status = endpeer();
    EXPECT_NE(status, -1) << "rx still ran 5 s after the send failed";
    EXPECT_NE(status, 0);
}

// rx answers and then empties its input; on a loaded machine a moment can
// pass between the two, and a cancel sent at once is lost to the flush.  The
// scripted receiver refuses every block, and after the last refusal waits
// before it flushes: the sender that gives up is still heard.
TEST_F(XyPeers, AReceiverThatEmptiesItsLineAfterAnsweringStillHearsTheCancel)
{
    emdp->settings.batch = 0;
    emdp->settings.XModem1K = 1;
    emdp->settings.XModemtimeout = 40;
    makefile("refused", patternbytes(8 << 10, 9), "", fourcc("BINA"), fourcc("????"));
    peerfile("flushes.py",
             "import os, select, sys, termios, time, tty\n"
             "tty.setraw(0)\n"
             "os.write(1, b'C')\n"
             "for n in range(10):\n"
             "    got = b''\n"
             "    while len(got) < 1029:\n"
             "        got += os.read(0, 2048)\n"
             "    os.write(1, b'\\x15')\n"
             "    if n == 9:\n"
             "        time.sleep(0.2)\n"
             "    termios.tcflush(0, termios.TCIFLUSH)\n"
             "seen, end = b'', time.time() + 3\n"
             "while b'\\x18\\x18' not in seen and time.time() < end:\n"
             "    if select.select([0], [], [], 0.1)[0]:\n"
             "        seen += os.read(0, 100)\n"
             "sys.exit(0 if b'\\x18\\x18' in seen else 9)\n");
    startpeer({"python3", "flushes.py"});
    abandoned = 0;
    EXPECT_EQ(send("refused"), 1) << "too many errors";
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(endpeer(), 0) << "the cancel was lost to the receiver's flush";
}

// What the scripted YMODEM senders share: a raw line and the blocks' CRC.
const char kScriptedSender[] = "import os, signal, sys, tty\n"
                               "tty.setraw(0)\n"
                               "def crc(b):\n"
                               "    c = 0\n"
                               "    for x in b:\n"
                               "        c ^= x << 8\n"
                               "        for _ in range(8):\n"
                               "            c = ((c << 1) ^ 0x1021) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF\n"
                               "    return c\n";

// An empty file whose copy cannot be made (its folder has gone) fails the
// receive with the file's error, and the sender is told with CANs in place
// of the ACK of its end.  (sb does not listen for a cancel at that point,
// so the sender here is scripted.)
TEST_F(XyPeers, AnEmptyFileThatCannotBeMadeIsRefusedToTheSender)
{
    emdp->settings.batch = 1;
    emdp->settings.XModemtimeout = 60;
    const std::string peer = std::string(kScriptedSender) +
        "signal.alarm(20)\n"
        "def waitfor(want):\n"
        "    while True:\n"
        "        b = os.read(0, 1)\n"
        "        if b in want:\n"
        "            return b\n"
        "waitfor(b'C')\n"
        "d = b'empty\\0' + b'0'\n"
        "d += bytes(128 - len(d))\n"
        "c = crc(d)\n"
        "os.write(1, bytes([1, 0, 255]) + d + bytes([c >> 8, c & 255]))\n"
        "waitfor(b'\\x06')\n"
        "waitfor(b'C')\n"
        "os.write(1, b'\\x04')\n"
        "got = waitfor(b'\\x06\\x18')\n"
        "sys.exit(0 if got == b'\\x18' else 3)\n";
    peerfile("empty.py", peer);
    ASSERT_EQ(rmdir(down.c_str()), 0);
    startpeer({"python3", "empty.py"});
    uint8_t none[1] = {0};
    AlertRecorder recorder;
    EXPECT_LT(XReceive(none, 0, 0), 0) << "the file's error";
    EXPECT_EQ(endpeer(), 0) << "the sender's end was not refused with a cancel";
    ASSERT_EQ(recorder.alerts.size(), 1u);
    EXPECT_NE(
        recorder.alerts[0].find("The received file \"" + down + "/empty\" cannot be written: " + std::strerror(ENOENT)),
        std::string::npos)
        << recorder.alerts[0];
}

// The names in a folder.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..")
                out.push_back(n);
        closedir(d);
    }
    return out;
}

// A receive that cannot write its file, from sx and from sb: where the folder
// should be there is a file (root, as the tests run, passes permissions, but
// not that), or the file meets its size limit early in the data or only as it
// is closed after the last block.  The person is told in an alert and on the
// status line with the name and the system's reason, the sender is stopped
// (it does not end well, nor wait out its retries), and no file is left.
TEST_F(XyPeers, AReceiveThatCannotWriteItsFileStopsTheSenderAndSaysWhy)
{
    REQUIRE_PEER("sx", "lrzsz");
    REQUIRE_PEER("sb", "lrzsz");
    struct Case {
        const char* what;
        bool batch;
        size_t length;
        rlim_t limit; // the size limit on written files (0: none; the folder is a file)
    } cases[] = {
        {"XMODEM into a file", false, 20000, 0},
        {"YMODEM into a file", true, 20000, 0},
        {"XMODEM, full early", false, 64 << 10, 8 << 10},
        {"YMODEM, full early", true, 64 << 10, 8 << 10},
        {"XMODEM, full at the close", false, 10 << 10, 8 << 10},
        {"YMODEM, full at the close", true, 10 << 10, 8 << 10},
    };
    const int32_t folder = folderidforpath(down);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emdp->settings.batch = c.batch ? 1 : 0;
        emdp->settings.XModem1K = 1;
        const std::string name = "refused" + std::to_string(c.length);
        peerfile(name, patternbytes(c.length, 3));
        if (!c.limit) {
            ASSERT_EQ(rmdir(down.c_str()), 0);
            std::ofstream(down) << "not a folder\n";
        }
        startpeer({c.batch ? "sb" : "sx", "-k", "-b", name});
        AlertRecorder recorder;
        const std::vector<std::string>& alerts = recorder.alerts;
        int32_t rc;
        {
            // Writes past the limit fail with EFBIG, not a signal.
            struct sigaction ignore = {}, was = {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGXFSZ, &ignore, &was);
            struct rlimit old = {};
            getrlimit(RLIMIT_FSIZE, &old);
            struct rlimit small = {c.limit ? c.limit : old.rlim_cur, old.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
            PStr p(name);
            rc = c.batch ? XReceive(PStr("").b, 0, 0) : XReceive(p.b, kMainVolume, folder);
            setrlimit(RLIMIT_FSIZE, &old);
            sigaction(SIGXFSZ, &was, nullptr);
        }
        EXPECT_NE(rc, 0);
        const int status = endpeer();
        EXPECT_NE(status, -1) << "the sender still ran 5 s after the receive ended";
        EXPECT_NE(status, 0) << "the sender was told all went well";
        const std::string why = c.limit
            ? "Writing the received file \"" + name + "\" failed: " + std::strerror(EFBIG)
            : "The received file \"" + down + "/" + name + "\" cannot be written: " + std::strerror(ENOTDIR);
        EXPECT_EQ(alerts.size(), 1u);
        for (const std::string& a : alerts)
            EXPECT_NE(a.find(why), std::string::npos) << a;
        EXPECT_TRUE(line25cmp(emdp, why.c_str())) << "the status line says why";
        if (!c.limit) {
            EXPECT_EQ(slurp(down), "not a folder\n");
            ASSERT_EQ(unlink(down.c_str()), 0);
            ASSERT_EQ(mkdir(down.c_str(), 0755), 0);
        }
        EXPECT_TRUE(listing(down).empty()) << "left in the folder: " << listing(down)[0];
    }
}

// A sender whose block 0 names a file outside the folder: refused with a
// message, nothing written anywhere, the sender stopped.
TEST_F(XyPeers, YmodemNamesOutsideTheFolderAreRefused)
{
    emdp->settings.batch = 1;
    emdp->settings.XModemtimeout = 60;
    const std::string peer = std::string(kScriptedSender) +
        "while os.read(0, 1) != b'C':\n"
        "    pass\n"
        "d = sys.argv[1].encode() + b'\\0' + b'5'\n"
        "d += bytes(128 - len(d))\n"
        "c = crc(d)\n"
        "os.write(1, bytes([1, 0, 255]) + d + bytes([c >> 8, c & 255]))\n"
        "got = b''\n"
        "while got.count(b'\\x18') < 2:\n"
        "    got += os.read(0, 64)\n"
        "open('answer', 'wb').write(got)\n";
    peerfile("evil.py", peer);
    for (const std::string name : {"../x", "/tmp/x", "..", "a/b"}) {
        SCOPED_TRACE(name);
        startpeer({"python3", "evil.py", name});
        uint8_t none[1] = {0};
        EXPECT_EQ(XReceive(none, 0, 0), kXferProtocol);
        EXPECT_EQ(endpeer(), 0) << "the sender was not stopped";
        EXPECT_TRUE(line25cmp(emdp,
                              ("The sender's file name \"" + name +
                               "\" is not the name of one file; "
                               "the transfer was refused")
                                  .c_str()));
        struct stat st;
        EXPECT_NE(stat((home.path + "/x").c_str(), &st), 0);
        EXPECT_NE(stat((down + "/b").c_str(), &st), 0);
        DIR* d = opendir(down.c_str());
        int entries = 0;
        while (dirent* e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
        EXPECT_EQ(entries, 0) << "the download folder holds a file";
    }
}

TEST(XyBlocks, HeaderBlockCarriesTheExactLength)
{
    struct Case {
        std::string name;
        uint64_t length;
        uint8_t start;
        std::string field;
    } cases[] = {
        {"f1", 300, kSOH,
         std::string("f1\0"
                     "300",
                     6)},
        {"", 0, kSOH, ""},
        {std::string(120, 'n'), 12345, kSOH,
         std::string(120, 'n') +
             std::string("\0"
                         "12345",
                         6)},
        {std::string(124, 'n'), 1234, kSTX,
         std::string(124, 'n') +
             std::string("\0"
                         "1234",
                         5)},
        {std::string(900, 'n'), 1, kSTX,
         std::string(900, 'n') +
             std::string("\0"
                         "1",
                         2)},
        {std::string(100, 'n'), 5, kSOH,
         std::string(100, 'n') +
             std::string("\0"
                         "5",
                         2)},
    };
    for (const Case& c : cases) {
        XyBlock b;
        HeaderBlock(&b, reinterpret_cast<const uint8_t*>(c.name.data()), c.name.size(), c.length, true);
        size_t size = c.start == kSTX ? 1024 : 128;
        ASSERT_EQ(b.length, 3 + size + 2) << c.name.size();
        EXPECT_EQ(b.bytes[0], c.start) << c.name.size();
        EXPECT_EQ(b.bytes[1], 0);
        EXPECT_EQ(b.bytes[2], 255);
        std::string data(reinterpret_cast<char*>(b.bytes + 3), size);
        EXPECT_EQ(data.substr(0, c.field.size()), c.field);
        EXPECT_EQ(data.substr(c.field.size()), std::string(size - c.field.size(), '\0'));
    }
    // Checksum blocks: the 8-bit sum of the data.
    XyBlock b;
    const uint8_t data[3] = {0x80, 0x80, 0x05};
    xmakeblock(&b, 7, data, 3, 128, false);
    EXPECT_EQ(b.length, 132u);
    EXPECT_EQ(b.bytes[131], 0x05);
}

} // namespace
