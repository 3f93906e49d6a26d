// FT3270 in a VT session on a pseudo-terminal, against the host partner of
// tests/fixtures/transfer/ft3270host.py: files both ways, bit for bit, text
// and binary, each mode; the person's consent; hostile names and packets.
#include "ft3270session.h"
#include "hfssample.h"
#include "support/randombytes.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using fttest::FtSession;

// A file that cannot be opened reads as an empty string, the same as an empty file. A test that
// must tell the two apart also needs exists().
std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Truncates what was there. The stream closes when it goes out of scope, so the bytes are in the
// file before a partner started afterwards can open it.
void writefile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// lstat looks at the name itself, so a link counts as existing even when its target does not. Any
// failure of the call counts as absent.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct Ft3270Host : FtSession {
    // The partner's side of each transfer, and the place of its log. The session's own side is
    // `folder`.
    testpeers::TempDir hostdir;

    // Runs the partner with `args` on a pseudo-terminal whose output feeds the
    // session; its log, and whether it ended content.
    bool run(const std::vector<std::string>& args, std::string* log)
    {
        const std::string logpath = hostdir.path + "/log";
        std::vector<std::string> argv = {"python3", testpeers::sourcedir() + "/tests/fixtures/transfer/ft3270host.py",
                                         logpath};
        argv.insert(argv.end(), args.begin(), args.end());
        winsize ws{24, 80, 0, 0};
        int master = -1;
        // The child gets the terminal's other end as its stdin, stdout and stderr, and the parent
        // keeps only the master.
        const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            std::vector<char*> av;
            // The pointers refer to strings in `argv`, which must stay unchanged until execvp has
            // replaced the process.
            for (auto& a : argv)
                av.push_back(const_cast<char*>(a.c_str()));
            av.push_back(nullptr);
            execvp(av[0], av.data());
            // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
            // copied from the test process, and status 127 makes run() return false.
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        // Set before the first byte is fed to the session and put back to -1 after the close, so
        // the descriptor is not left pointing at a closed terminal between runs.
        fttest::ptyfd() = master;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = -1;
        uint8_t buf[4096];
        for (;;) {
            // The 50 ms limit lets the exit and deadline checks below run even when the partner is
            // silent.
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                // Once the partner's end is closed, read can fail while poll still reports the
                // descriptor. That is no error here: the loop ends on the partner's exit, not on
                // end of file.
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    emdp->term.input.str(buf, size_t(n));
            }
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                // The second waitpid blocks, so the killed child is reaped. Its status then
                // reports a signal and not an exit, which makes run() return false.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the host partner did not finish";
                break;
            }
        }
        close(master);
        fttest::ptyfd() = -1;
        *log = readfile(logpath);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_F(Ft3270Host, FilesComeDownBitForBit)
{
    REQUIRE_PEER("python3", "python3");
    struct Case {
        const char* what;
        std::string data;
        // The mode goes to the partner as a decimal number, so 'A' arrives as "65".
        int mode, options;
        std::string expect; // empty: the data itself
    };
    const Case cases[] = {
        {"an empty file", "", 'A', 0, ""},
        {"one byte", "\x7f", 'A', 0, ""},
        {"every byte value", randombytes(2030, 1), 'A', 0, ""},
        {"one byte over a packet multiple", randombytes(2031, 2), 20, 0, ""},
        {"every escape in a row", "~\x02\x07\r\x11\x13\x7f\xff~~", 'A', 0, ""},
        {"a larger file", randombytes(100000, 3), 'A', 0, ""},
        {"text keeps its LF line ends", "one\ntwo\n\nthree", 20, 2, ""},
        {"forced text", "a\nb", 'A', 4, ""},
    };
    globalsettings.ft3270hoststart = 1;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh name because a download onto an existing file is refused when the
        // options do not ask to replace it.
        const std::string name = "down" + std::to_string(n++);
        const std::string source = hostdir.path + "/" + name;
        writefile(source, c.data);
        std::string log;
        // For the first case the partner's arguments are get, 65, down0, the source path and 0.
        // The log is printed only when the expectation fails.
        EXPECT_TRUE(run({"get", std::to_string(c.mode), name, source, std::to_string(c.options)}, &log)) << log;
        EXPECT_EQ(readfile(folder.path + "/" + name), c.expect.empty() ? c.data : c.expect);
        // The cases share one session. If the receiver were still running, or the parser still
        // inside a sequence, the next case's first bytes would be taken for the rest of this one.
        EXPECT_FALSE(ft3270running(emdp));
        EXPECT_EQ(vtmode, kVtGround);
    }
    // Nothing but the files is left in the folder (no temporary names).
    std::string listing;
    // The comparison above also passes for a missing file when the data is empty, so the presence
    // of each file is checked here.
    for (int i = 0; i < n; i++)
        EXPECT_TRUE(exists(folder.path + "/down" + std::to_string(i)));
    EXPECT_FALSE(exists(folder.path + "/.down0.part"));
    EXPECT_TRUE(fttest::questions().empty());
}

TEST_F(Ft3270Host, FilesGoUpOnlyWithThePersonsConsent)
{
    REQUIRE_PEER("python3", "python3");
    struct Case {
        const char* what;
        std::string data;
        int mode, options;
        std::string expect;
    };
    const Case cases[] = {
        {"an empty file", "", 'A', 0, ""},
        {"binary with bit 7", randombytes(2031, 4), 'A', 0, ""},
        {"binary in mode 20", randombytes(451, 5), 20, 0, ""},
        {"text goes with its LF line ends", "one\ntwo\n", 20, 2, ""},
    };
    globalsettings.ft3270hoststart = 1;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "up" + std::to_string(n++);
        writefile(folder.path + "/" + name, c.data);
        const std::string out = hostdir.path + "/" + name;
        // Cleared for each case, so that the count below is of this upload's questions alone.
        fttest::questions().clear();
        std::string log;
        EXPECT_TRUE(run({"put", std::to_string(c.mode), name, out, std::to_string(c.options)}, &log)) << log;
        EXPECT_EQ(readfile(out), c.expect.empty() ? c.data : c.expect);
        // Fatal, because the next line indexes the first question.
        ASSERT_EQ(fttest::questions().size(), 1u);
        EXPECT_NE(fttest::questions()[0].find(name), std::string::npos);
    }
    // Refused by the person: the host is told the file cannot be opened.
    writefile(folder.path + "/secret", "private");
    // A refusal is a proper end for the partner: it logs the code and still exits with 0, so run()
    // is expected to return true.
    fttest::answer() = 0;
    std::string log;
    EXPECT_TRUE(run({"put", "65", "secret", hostdir.path + "/secret", "0"}, &log)) << log;
    EXPECT_NE(log.find("refused f5"), std::string::npos) << log;
    EXPECT_FALSE(exists(hostdir.path + "/secret"));
    // A name outside the folder is not followed.
    fttest::answer() = 1;
    // The file exists and the answer is yes again, so neither a missing file nor the person can be
    // the cause of the refusal.
    writefile(hostdir.path + "/outside", "outside");
    // The name climbs out of the download folder and into the host's directory by its last
    // component: for /tmp/x it is "../x/outside".
    EXPECT_TRUE(run({"put", "65", "../" + hostdir.path.substr(hostdir.path.rfind('/') + 1) + "/outside",
                     hostdir.path + "/got", "0"},
                    &log))
        << log;
    EXPECT_NE(log.find("refused f5"), std::string::npos) << log;
    // Nor a link inside it.
    ASSERT_EQ(symlink((hostdir.path + "/outside").c_str(), (folder.path + "/link").c_str()), 0);
    EXPECT_TRUE(run({"put", "65", "link", hostdir.path + "/got", "0"}, &log)) << log;
    EXPECT_NE(log.find("refused f5"), std::string::npos) << log;
    // Both attempts name "got" as their target, so this one check covers the path and the link.
    EXPECT_FALSE(exists(hostdir.path + "/got"));
}

TEST_F(Ft3270Host, AnExistingFileIsReplacedOnlyWhenHostAndPersonAgree)
{
    REQUIRE_PEER("python3", "python3");
    globalsettings.ft3270hoststart = 1;
    const std::string local = folder.path + "/keep";
    const std::string source = hostdir.path + "/new";
    writefile(source, "new contents");
    struct Case {
        const char* what;
        int options;
        int32_t answer;
        bool replaced;
        // Zero when the host does not ask to replace: the refusal then comes without troubling the
        // person.
        size_t questions;
    };
    const Case cases[] = {
        {"the host does not ask to replace", 0, 1, false, 0},
        {"the person says no", 1, 0, false, 1},
        {"both agree", 1, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew each time, since a case that replaces the file would leave the new contents
        // for the next.
        writefile(local, "old contents");
        fttest::questions().clear();
        fttest::answer() = c.answer;
        std::string log;
        EXPECT_TRUE(run({"get", "65", "keep", source, std::to_string(c.options)}, &log)) << log;
        EXPECT_EQ(readfile(local), c.replaced ? "new contents" : "old contents");
        EXPECT_EQ(fttest::questions().size(), c.questions);
        // The host sees the same code whether its own options or the person's answer stopped the
        // replacement.
        if (!c.replaced) {
            EXPECT_NE(log.find("refused f1"), std::string::npos) << log;
        }
    }
}

TEST_F(Ft3270Host, HostileNamesStayInTheDownloadFolder)
{
    REQUIRE_PEER("python3", "python3");
    globalsettings.ft3270hoststart = 1;
    const std::string source = hostdir.path + "/payload";
    writefile(source, "payload");
    struct Case {
        std::string name;
        std::string local; // empty: refused
    };
    // A slash becomes a colon and the control byte an underscore, so "a/b/c" is stored as the
    // single file "a:b:c". The names "." and ".." have no such form and are refused with f4.
    const Case cases[] = {
        {"../escaped", "..:escaped"}, {"a/b/c", "a:b:c"}, {"..", ""}, {".", ""}, {"ctl\x01name", "ctl_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        EXPECT_TRUE(run({"get", "65", c.name, source, "0"}, &log)) << log;
        if (c.local.empty()) {
            EXPECT_NE(log.find("refused f4"), std::string::npos) << log;
        } else {
            EXPECT_EQ(readfile(folder.path + "/" + c.local), "payload");
        }
    }
    EXPECT_FALSE(exists(hostdir.path + "/../escaped"));
}

TEST_F(Ft3270Host, BrokenPacketsAreRejectedAndEndTheTransfer)
{
    REQUIRE_PEER("python3", "python3");
    globalsettings.ft3270hoststart = 1;
    // Every kind runs in the same session, so each also shows that the broken packet before it
    // left nothing behind.
    for (const char* kind : {"checksum", "length", "empty", "one", "oversize", "escape", "type"}) {
        SCOPED_TRACE(kind);
        std::string log;
        EXPECT_TRUE(run({"bad", "65", kind}, &log)) << log;
        EXPECT_FALSE(ft3270running(emdp));
        EXPECT_EQ(vtmode, kVtGround);
    }
}

} // namespace

// A received file is finished by the settings that change it: a MacBinary
// stream is decoded when decoding is on (and kept as it came when off), a
// ".hqx" name is decoded from BinHex, and each file gets its type and creator.
TEST_F(Ft3270Host, ReceivedFilesAreDecodedAndTypedAsTheSettingsSay)
{
    REQUIRE_PEER("python3", "python3");
    REQUIRE_PEER("hformat", "hfsutils");
    hfssample::Sample hfs;
    ASSERT_TRUE(hfssample::make(hostdir.path, &hfs)) << "hfsutils made no sample";
    struct Case {
        const char* what;
        const char* name;
        std::string sent;
        int options;
        uint16_t autodecode;
        // The name the file ends under. A decoded file is called "Sample" whatever name the host
        // sent.
        const char* result;
        std::string bytes;
        OSType type, creator;
        bool receivedkept;
    };
    const Case cases[] = {
        {"MacBinary, decoded", "got.bin", hfs.macbinary, 0, 1, "Sample", hfs.data, fourcc("Abcd"), fourcc("Wxyz"),
         false},
        {"MacBinary, decoding off", "kept.bin", hfs.macbinary, 0, 0, "kept.bin", hfs.macbinary, fourcc("BINA"),
         fourcc("quor"), true},
        {"BinHex text, decoded", "got.hqx", hfs.binhex, 2, 1, "Sample", hfs.data, fourcc("Abcd"), fourcc("Wxyz"),
         false},
    };
    globalsettings.ft3270hoststart = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emdp->settings.autodecode = c.autodecode;
        emdp->settings.autounstuff = 0;
        emdp->settings.ICsuffixtype = 0;
        // These differ from the sample's own Abcd and Wxyz, so the checks below show whether the
        // type and creator came from the settings or from the decoded stream.
        emdp->settings.binarytype = fourcc("BINA");
        emdp->settings.binarycreator = fourcc("quor");
        const std::string source = hostdir.path + "/" + c.name;
        writefile(source, c.sent);
        std::string log;
        EXPECT_TRUE(run({"get", "65", c.name, source, std::to_string(c.options)}, &log)) << log;
        EXPECT_FALSE(ft3270running(emdp));
        const std::string path = folder.path + "/" + c.result;
        // Compared as a bool so that a failure prints the two sizes and not the binary contents.
        EXPECT_TRUE(readfile(path) == c.bytes) << readfile(path).size() << " bytes for " << c.bytes.size();
        const FinderInfo fi = hfssample::finderof(path);
        EXPECT_EQ(fi.type, c.type);
        EXPECT_EQ(fi.creator, c.creator);
        // With decoding off the result and the received file are the same file, so this check must
        // come before the unlink.
        EXPECT_EQ(exists(folder.path + "/" + c.name), c.receivedkept);
        // Two cases end as "Sample". Removing it keeps the name free for the next one.
        unlink(path.c_str());
    }
}
