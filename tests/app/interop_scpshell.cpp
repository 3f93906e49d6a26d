// SCP through a local-shell session against OpenSSH's scp in its -t and -f
// modes: files and trees both ways bit-exact with modes and times, awkward
// names typed into the command, scp missing, a hostile scp, and the start
// repeated until a race would have shown.
#include "transfer/noprogress.h"
#include "transfer/scpshell.h"

#include "net/shell.h"
#include "app/connection.h"
#include "core/connect.h"
#include "transfer/filemap.h"
#include "transfer/xfer.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace scptest;
using testpeers::TempDir;

// Types scp command lines into a live local shell and runs the transfer engine over the same
// terminal, then checks the files, the messages and the prompt. The order is fixed: openshell,
// typecommand with a request, a fresh engine with its options, scprunsend or scprunreceive, and
// settle before another line is typed, since one shell serves a whole test. Request and engine
// hold separate options, so a recursive transfer sets the flag in both. In a request, direction 1
// receives and 0 sends. The saved PATH is for the tests that put a fake scp in front of the real
// one.
struct ScpShell : ConnTest, ScpPipe {
    std::string savedpath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // A local shell at its prompt, with `path` as its PATH (set after the
    // login scripts, which set their own).
    void openshell(const std::string& path = "")
    {
        s = newsession(kConnShell);
        s->ctx.linelength = 80;
        ASSERT_EQ(openconn(s), 0);
        // The connection coming up is not yet a prompt, so settle follows before anything is
        // typed.
        ASSERT_TRUE(pump([this] { return s->connected != 0; }));
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        if (!path.empty()) {
            // The single quotes keep the shell from splitting or expanding the path.
            typetext("export PATH='" + path + "'\r");
            ASSERT_TRUE(settle()) << ScpPipe::got(s);
        }
    }
};

TEST_F(ScpShell, ReceivesTheFilesOfAFolder)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir remote, local;
    maketree(remote.path, false);
    ASSERT_NO_FATAL_FAILURE(openshell());
    ScpRequest r;
    r.direction = 1;
    r.remotefolder = remote.path;
    ASSERT_NO_FATAL_FAILURE(typecommand(r));
    ScpEngine e = engine();
    // The request names a folder and no file, so the names to come are not known beforehand and
    // each must be let in.
    e.accept = "*";
    EXPECT_EQ(scprunreceive(&e, local.path), 0) << shown;
    // A return of 0 and a clear ended flag are checked separately: ended marks a transfer that was
    // broken off, as when scp is missing.
    EXPECT_FALSE(e.ended) << e.fatal << "\n" << shown;
    EXPECT_EQ(describe(tree(local.path)), describe(tree(remote.path))) << shown;
    EXPECT_EQ(e.files, 9u);
    EXPECT_TRUE(settle()) << "the shell is back: " << ScpPipe::got(s);
}

TEST_F(ScpShell, SendsTheFilesOfAFolder)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir remote, local;
    maketree(local.path, false);
    ASSERT_NO_FATAL_FAILURE(openshell());
    ScpRequest r;
    r.remotefolder = remote.path;
    ASSERT_NO_FATAL_FAILURE(typecommand(r));
    ScpEngine e = engine();
    EXPECT_EQ(scprunsend(&e, local.path, ""), 0) << shown;
    EXPECT_FALSE(e.ended) << e.fatal << "\n" << shown;
    // Sending changes some names, a blank becoming an underscore for one, so the local tree is put
    // through hostform before it is compared with what arrived.
    EXPECT_EQ(describe(tree(remote.path)), describe(hostform(tree(local.path)))) << shown;
    EXPECT_TRUE(settle()) << "the shell is back: " << ScpPipe::got(s);
}

TEST_F(ScpShell, TreesGoAndComeBackRecursively)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir here, there, back;
    maketree(here.path, true);
    ASSERT_NO_FATAL_FAILURE(openshell());
    ScpRequest r;
    r.remotefolder = there.path;
    r.recursive = 1;
    ASSERT_NO_FATAL_FAILURE(typecommand(r));
    ScpEngine e = engine();
    e.recursive = 1;
    EXPECT_EQ(scprunsend(&e, here.path, ""), 0) << shown;
    EXPECT_FALSE(e.ended) << e.fatal << "\n" << shown;
    EXPECT_EQ(describe(tree(there.path)), describe(hostform(tree(here.path)))) << shown;
    // The send's scp has to be gone and the prompt back before the receive command is typed into
    // the same shell.
    ASSERT_TRUE(settle()) << ScpPipe::got(s);

    ScpRequest g;
    g.direction = 1;
    g.recursive = 1;
    g.remotefolder = there.path + "/";
    g.remotepath = "top";
    ASSERT_NO_FATAL_FAILURE(typecommand(g));
    ScpEngine f = engine();
    f.recursive = 1;
    // Only the folder asked for is let in; the engine refuses a record with another name.
    f.accept = "top";
    EXPECT_EQ(scprunreceive(&f, back.path), 0) << shown;
    EXPECT_FALSE(f.ended) << f.fatal << "\n" << shown;
    std::string want, have;
    // The receive asked for "top" alone, so the expected text is built from the entries whose path
    // starts with "/top", in the same "path value" lines that describe gives. It uses the names of
    // the first folder, not their hostform, so a name changed on the way out has to be changed
    // back on the way in.
    for (auto& [k, v] : tree(here.path))
        if (k.compare(0, 4, "/top") == 0)
            want += k + " " + v + "\n";
    EXPECT_EQ(describe(tree(back.path)), want) << shown;
    EXPECT_TRUE(settle()) << ScpPipe::got(s);
}

TEST_F(ScpShell, AwkwardNamesTypedIntoTheCommandArriveIntact)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir remote, local, marker;
    ASSERT_NO_FATAL_FAILURE(openshell());
    // The shells run in this process's folder: a substitution that ran would leave its file here.
    const std::string ran = "scp-awkward-ran";
    // A file left by an earlier run would make the last check fail although nothing ran this time.
    unlink(ran.c_str());
    const std::string names[] = {"a b",   "it's", "$(touch " + ran + ")", "semi;colon", "back`touch " + ran + "`",
                                 "dq\"x", "amp&"};
    for (const auto& n : names) {
        // The content repeats the name, so a file that landed under another one's name is noticed.
        writefile(local.path + "/" + n, "up " + n, 0644, 1234567890);
        // Sent by its name into the remote folder.
        ScpRequest r;
        r.localname = n;
        r.remotefolder = remote.path + "/";
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        EXPECT_EQ(scprunsend(&e, local.path, n), 0) << n << ": " << shown;
        // On the host the file has its converted name: "a b" is looked for as "a_b".
        EXPECT_EQ(readfile(remote.path + "/" + hostform(n)), "up " + n) << shown;
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        // Fetched back by its name into another folder.
        ScpRequest g;
        g.direction = 1;
        g.remotefolder = remote.path + "/";
        g.remotepath = hostform(n);
        // typecommand types the line by itself; this second build of the same command is there for
        // its accept pattern, which the engine needs to recognise the name the host will send.
        ScpCommand c;
        ASSERT_EQ(scpmakecommand(g, scpstr, &c), 0);
        ASSERT_NO_FATAL_FAILURE(typecommand(g));
        ScpEngine f = engine();
        f.accept = c.accept;
        EXPECT_EQ(scprunreceive(&f, marker.path), 0) << n << ": " << shown;
        // The original name is expected again, so "a b", which was "a_b" on the host, must be "a
        // b" here.
        EXPECT_EQ(readfile(marker.path + "/" + n), "up " + n) << shown;
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
    }
    // One check after the loop covers every name in both directions, since each was typed into a
    // send and a receive command.
    EXPECT_NE(access(ran.c_str(), F_OK), 0) << "a name's substitution was run";
}

TEST_F(ScpShell, ScpMissingFromThePathEndsWithTheShellsWords)
{
    REQUIRE_PEER("stty", "coreutils");
    TempDir bin, local;
    // The folder that becomes the whole PATH holds links to sh and stty and nothing else, so those
    // two still run while scp is not found.
    for (const char* p : {"sh", "stty"})
        ASSERT_EQ(symlink(testpeers::findprogram(p).c_str(), (bin.path + "/" + p).c_str()), 0);
    writefile(local.path + "/f", "data", 0644, 1000000000);
    ASSERT_NO_FATAL_FAILURE(openshell(bin.path));
    ScpRequest r;
    r.remotefolder = local.path + "/";
    ASSERT_NO_FATAL_FAILURE(typecommand(r));
    ScpEngine e = engine();
    // No scp will ever answer, so this limit decides how long the test waits.
    e.startwait = 2000;
    EXPECT_EQ(scprunsend(&e, local.path, ""), -1);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.fatal, "The host's scp did not start");
    EXPECT_NE(shown.find("not found"), std::string::npos) << "the shell's words are shown: " << shown;
    ASSERT_TRUE(settle()) << ScpPipe::got(s);

    ScpRequest g;
    g.direction = 1;
    g.remotepath = "f";
    ASSERT_NO_FATAL_FAILURE(typecommand(g));
    TempDir into;
    ScpEngine f = engine();
    // A receive waits for the host's first record, which never comes here, so the read is limited
    // as well as the start.
    f.readlimit = 2000;
    f.startwait = 2000;
    EXPECT_EQ(scprunreceive(&f, into.path), -1);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix;
    // the rest of the message quotes what the shell printed and is left open.
    EXPECT_EQ(f.fatal.rfind("The host's scp sent no record (what came: ", 0), 0u) << f.fatal;
    EXPECT_NE(shown.find("not found"), std::string::npos) << "the shell's words are shown: " << shown;
    // The failed receive must not leave even an empty file behind.
    EXPECT_TRUE(tree(into.path).empty());
}

// Alternates receives and sends in one shell: i = 0 is a plain receive, 1 a send, 2 a receive with
// quiet set, 3 a send, and so on, which makes 25 quiet receives in 100 rounds.
TEST_F(ScpShell, TheStartHoldsAHundredTimes)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir remote, local;
    // Each file is a single byte, so a round is nearly all start and end, the part under test.
    writefile(remote.path + "/r", "R", 0644, 1000000000);
    writefile(local.path + "/s", "S", 0644, 1000000000);
    ASSERT_NO_FATAL_FAILURE(openshell());
    for (int i = 0; i < 100; i++) {
        bool receive = i % 2 == 0;
        ScpRequest r;
        r.direction = receive;
        r.remotefolder = remote.path + "/";
        r.localname = receive ? "" : "s";
        r.remotepath = receive ? "r" : "";
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        e.accept = "r";
        // Every other receive says it is ready at once, before bash has
        // drawn its prompt and the typed line again, as a loaded machine would.
        if (i % 4 == 2)
            e.quiet = 1;
        // The file of the previous round goes first; otherwise it could pass for one that this
        // round failed to deliver.
        unlink((local.path + "/r").c_str());
        unlink((remote.path + "/s").c_str());
        int32_t result = receive ? scprunreceive(&e, local.path) : scprunsend(&e, local.path, "s");
        // What came between the echo and the first record, in hex, for a failure.
        const std::string lead = "start " + std::to_string(i) + ", before the first record: " + hexof(e.lead);
        // These checks stop at the first failure, because a round that went wrong leaves the shell
        // in a state the next one cannot build on.
        ASSERT_EQ(result, 0) << lead << "\n" << e.fatal << "\n" << shown;
        ASSERT_FALSE(e.ended) << lead << "\n" << e.fatal << "\n" << shown;
        ASSERT_EQ(readfile(receive ? local.path + "/r" : remote.path + "/s"), receive ? "R" : "S") << lead;
        ASSERT_TRUE(settle()) << i << ": " << ScpPipe::got(s);
    }
}

// One way for the fake scp to misbehave, with the exact conversation and the files that must
// result. In log a line "0" is an acceptance and a line starting with E is a refusal with its
// text. A refusal that leaves fatal empty skips one entry and the transfer goes on.
struct HostileCase {
    const char* name;
    const char* request; // remote path asked for
    int recursive;
    std::string log;     // the answers the fake got, one a line
    const char* written; // what the target holds afterwards
    const char* fatal;   // the transfer's fatal message, "" when it went on
};

// Runs the receiver against a fake scp that sends bad names, modes, times, sizes and lengths, and
// compares three things for each case: the fatal message, the answers the fake logged and the
// files on disk.
TEST_F(ScpShell, AHostileScpWritesNothingOutsideTheTarget)
{
    REQUIRE_PEER("python3", "python3");
    const std::string fake = testpeers::sourcedir() + "/tests/fixtures/transfer/fakescp";
    // For "dotdot-file" the log reads: 0 to start, E for the refused "../x", then 0 for the record
    // of "ok" and 0 for its data, so "/ok" alone is written. "setuid" has five zeros because both
    // of its files are taken. In "notasked" the request is "wanted", so even the harmless "ok" is
    // refused.
    const HostileCase cases[] = {
        {"dotdot-file", "*", 0, "0\nE../x: Invalid name\n0\n0\n", "/ok", ""},
        {"dotdot-dir", "*", 1, "0\nE..: Invalid name\n0\n0\n", "/ok", ""},
        {"dot-file", "*", 0, "0\nE.: Invalid name\n0\n0\n", "/ok", ""},
        {"slash-file", "*", 0, "0\nEa/b: Invalid name\n0\n0\n", "/ok", ""},
        {"setuid", "*", 0, "0\n0\n0\n0\n0\n", "/ok /setuid", ""},
        {"longname", "*", 0, "0\nE" + std::string(40, 'n') + "...: Name too long\n0\n0\n", "/ok", ""},
        {"notasked", "wanted", 0, "0\nEother: Not the name asked for\nEok: Not the name asked for\n", "", ""},
        {"dir-not-recursive", "*", 0, "0\nEsub: A folder, but the transfer is not recursive\n0\n0\n", "/ok", ""},
        {"longline", "*", 0, "0\nEProtocol error: Line too long\n", "", "Protocol error: Line too long"},
        {"badmode", "*", 0, "0\nEProtocol error: Illegal file descriptor format\n", "",
         "Protocol error: Illegal file descriptor format"},
        {"badtime", "*", 0, "0\nEProtocol error: Illegal time format\n", "", "Protocol error: Illegal time format"},
        {"hugesize", "*", 0, "0\nEProtocol error: Illegal file descriptor format\n", "",
         "Protocol error: Illegal file descriptor format"},
        {"short", "*", 0, "0\n0\n", "", "Cancelled"},
        {"noise", "*", 0, "0\n0\n0\n", "/ok", ""},
    };
    TempDir logs;
    // The fake's folder comes first, so typing scp finds it, and the saved PATH behind it still
    // supplies python3 and the shell's tools.
    ASSERT_NO_FATAL_FAILURE(openshell(fake + ":" + savedpath));
    for (const auto& c : cases) {
        TempDir outer;
        // The target lies one level down, so a file that got out through ".." would land in outer,
        // which is the tree listed below.
        std::string target = outer.path + "/target";
        mkdir(target.c_str(), 0755);
        std::string log = logs.path + "/" + c.name;
        // The fake learns its case and its log file from the environment, so these are exported
        // anew before each command.
        typetext(std::string("export SCPFAKECASE=") + c.name + " SCPFAKELOG=" + log + "\r");
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        ScpRequest r;
        r.direction = 1;
        r.recursive = uint16_t(c.recursive);
        r.remotepath = c.request;
        ScpCommand cmd;
        // The accept pattern has to come from the request, as it is what separates "*" from
        // "wanted" in the "notasked" case.
        ASSERT_EQ(scpmakecommand(r, scpstr, &cmd), 0);
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        e.recursive = r.recursive;
        e.accept = cmd.accept;
        e.readlimit = 3000;
        // The return value is not compared; the fatal text tells apart the transfers that went on
        // from those that broke off.
        scprunreceive(&e, target);
        EXPECT_EQ(e.fatal, c.fatal) << c.name << ": " << shown;
        // The fake writes its log in a process of its own and may lag behind the receiver. Waiting
        // for the expected length gives it time, and the comparison after that still catches
        // different or extra answers.
        EXPECT_TRUE(pump([&] { return readfile(log).size() >= c.log.size(); }, 5000)) << c.name;
        EXPECT_EQ(readfile(log), c.log) << c.name << ": " << shown;
        std::string names;
        // "/target" has seven characters, so "/target/setuid" is listed as "/setuid", and the two
        // files of that case join to "/ok /setuid". The target folder itself is left out.
        for (auto& [k, v] : tree(outer.path))
            if (k != "/target")
                names += (names.empty() ? "" : " ") + k.substr(7);
        EXPECT_EQ(names, c.written) << c.name << ": nothing outside the target, and only what was sent";
        if (std::string(c.name) == "setuid") {
            struct stat st;
            ASSERT_EQ(stat((target + "/setuid").c_str(), &st), 0);
            // The mask 07777 keeps the set-id and sticky bits in the comparison, so any of them
            // left on fails. With a umask of 022 the expected mode is 0755, with 077 it is 0700.
            EXPECT_EQ(st.st_mode & 07777, 0755u & ~e.umask) << "no set-id bits";
        }
        ASSERT_TRUE(settle()) << c.name << ": " << ScpPipe::got(s);
    }
}

// Lets the fake send folders inside folders until the receiver refuses one, and checks that the
// refusal costs that folder only.
TEST_F(ScpShell, FoldersNestTooDeeplyAreRefusedAtTheCap)
{
    REQUIRE_PEER("python3", "python3");
    const std::string fake = testpeers::sourcedir() + "/tests/fixtures/transfer/fakescp";
    TempDir logs, target;
    ASSERT_NO_FATAL_FAILURE(openshell(fake + ":" + savedpath));
    typetext("export SCPFAKECASE=deep SCPFAKELOG=" + logs.path + "/log\r");
    ASSERT_TRUE(settle());
    ScpRequest r;
    r.direction = 1;
    r.recursive = 1;
    r.remotepath = "*";
    ASSERT_NO_FATAL_FAILURE(typecommand(r));
    ScpEngine e = engine();
    e.recursive = 1;
    e.readlimit = 5000;
    // The refusal at the cap is not fatal, so the transfer as a whole still returns 0.
    EXPECT_EQ(scprunreceive(&e, target.path), 0) << shown;
    EXPECT_TRUE(pump([&] { return readfile(logs.path + "/log").find("depth") != std::string::npos; }, 5000));
    // The fake logs the depth it had reached; the line end in the search keeps a longer number
    // that starts with 63 from matching.
    EXPECT_NE(readfile(logs.path + "/log").find("depth 63\n"), std::string::npos) << readfile(logs.path + "/log");
    EXPECT_NE(readfile(logs.path + "/log").find("E" + std::string("d: Folders nested too deeply")), std::string::npos);
    // This file belongs directly in the target, so the receiver must have come back up through the
    // folders correctly to put it there.
    EXPECT_EQ(readfile(target.path + "/ok"), "ok") << "in step after the refusal";
    ASSERT_TRUE(settle());
}

} // namespace

// A local folder that cannot be used (a path under a regular file, which
// cannot be made even by root): the host's scp, already started, is told
// and ends, and the shell takes typed lines again.
TEST_F(ScpShell, AnUnusableLocalFolderEndsTheHostsScpToo)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir remote, local;
    writefile(remote.path + "/file", "file", 0644, 1000000000);
    writefile(local.path + "/plain", "plain", 0644, 1000000000);
    // "plain" is a regular file, so no folder can exist or be made below it.
    const std::string unusable = local.path + "/plain/sub";
    ASSERT_NO_FATAL_FAILURE(openshell());
    for (uint16_t direction : {0, 1}) {
        SCOPED_TRACE(direction ? "receive" : "send");
        ScpRequest r;
        r.direction = direction;
        r.remotefolder = remote.path;
        // The command is typed before the engine looks at the local folder, so the host's scp is
        // waiting when the failure is found; settle below succeeds only once it has ended.
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        e.accept = "*";
        int32_t result = direction ? scprunreceive(&e, unusable) : scprunsend(&e, unusable, "");
        EXPECT_EQ(result, -1);
        EXPECT_EQ(e.fatal, unusable + ": No such directory") << shown;
        EXPECT_TRUE(settle()) << "the host's scp did not end: " << ScpPipe::got(s);
        // The failed path must not have been created on the host under its last part, "sub".
        EXPECT_EQ(describe(tree(remote.path)).find("sub"), std::string::npos);
        EXPECT_EQ(readfile(local.path + "/plain"), "plain");
    }
}

TEST_F(ScpShell, ANameThatMatchesNothingToSendIsSaid)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir here, there;
    writefile(here.path + "/f", "data", 0644, 1000000000);
    ASSERT_EQ(mkdir((here.path + "/folder").c_str(), 0755), 0);
    struct Case {
        std::string pattern, says;
    };
    // Covers a plain name that does not exist, a pattern without a match, which is reported as it
    // was typed, and a folder that does exist but cannot go because the transfer is not recursive.
    const Case cases[] = {
        {"missing", "missing: No such file or directory"},
        {"m*", "m*: No such file or directory"},
        {"folder", "folder: not a regular file"},
    };
    ASSERT_NO_FATAL_FAILURE(openshell());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ScpRequest r;
        r.remotefolder = there.path + "/";
        r.localname = c.pattern;
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        scprunsend(&e, here.path, c.pattern);
        // The whole report is compared, so each case must give exactly one line; such a message
        // goes to report and not to fatal.
        EXPECT_EQ(e.report, c.says + "\n") << shown;
        EXPECT_TRUE(tree(there.path).empty());
        // Even with nothing to send, the scp already started on the host has to end before the
        // next case is typed.
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
    }
}

// A session's SCP request run by the dispatcher, as the main loop runs it,
// when the progress window cannot be opened: the transfer is refused, the
// host's scp is told and ends, the person is told why, and no file is left.
TEST_F(ScpShell, WithoutAProgressWindowTheTransferIsRefusedAndEnds)
{
    using namespace noprogress;
    REQUIRE_PEER("scp", "openssh-client");
    TempDir remote, local;
    writefile(remote.path + "/down", randombytes(1 << 20, 3), 0644, 1000000000);
    writefile(local.path + "/up", randombytes(1 << 20, 4), 0644, 1000000000);
    ASSERT_NO_FATAL_FAILURE(openshell());
    NoProgressWindow broken;
    // Stop here if the window could not be made to fail, since the rest would then test an
    // ordinary transfer.
    ASSERT_GE(broken.ref, 0);
    for (uint16_t direction : {1, 0}) {
        SCOPED_TRACE(direction ? "receive" : "send");
        getcontext(s);
        ASSERT_EQ(makeftmem(), 0);
        // A reference to the session's own request and not a local copy, so that the dispatcher
        // works from the same fields as the typed command.
        ScpRequest& r = *scprequest(s);
        // Cleared for each direction: the receive runs first and sets remotepath to "down", which
        // would otherwise still be there for the send.
        r = ScpRequest{};
        r.localfolder = local.path;
        r.direction = direction;
        r.remotefolder = remote.path + "/";
        (direction ? r.remotepath : r.localname) = direction ? "down" : "up";
        // The session and the global run_zmodem get the same request code, which is what marks the
        // transfer as waiting for the dispatcher.
        s->transferrequest = direction ? kScpReceive : kScpSend;
        run_zmodem = s->transferrequest;
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        std::vector<std::string> said = servebounded(s);
        // Exactly one message is expected, and the check also guards the access to said[0] below.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("progress window could not be opened"), std::string::npos) << said[0];
        // The folder already holds "up", so the test is for the other name and not for an empty
        // tree.
        EXPECT_EQ(describe(tree(local.path)).find("down"), std::string::npos) << describe(tree(local.path));
        EXPECT_EQ(describe(tree(remote.path)).find("up"), std::string::npos) << describe(tree(remote.path));
        EXPECT_TRUE(settle()) << "the host's scp did not end: " << ScpPipe::got(s);
    }
}

namespace {

// A file's Finder information and resource fork, kept beside it.
FileSpec specof(const std::string& path)
{
    FileSpec f;
    // An EXPECT is used because gtest's ASSERT macros need a function returning void; after a
    // failure the caller still gets f.
    EXPECT_EQ(fsspecfrompath(path, &f), noErr) << path;
    return f;
}

// Writes a file with its data, type and creator, and a resource fork unless rsrc is empty. A
// failed ASSERT only leaves this function, so the caller wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void makemacfile(const std::string& path, const std::string& data, const std::string& rsrc, OSType type, OSType creator)
{
    writefile(path, data, 0644, 1300000000);
    FinderInfo fi;
    fi.type = type;
    fi.creator = creator;
    ASSERT_EQ(setfinderinfo(specof(path), fi), noErr);
    if (!rsrc.empty()) {
        ASSERT_EQ(writeresourcefork(specof(path), rsrc), noErr);
    }
}

// Runs a command of hfsutils or macutils in `work` (hfsutils keep their
// mounted volume in $HOME): its exit status.
int macutil(const std::string& work, const std::string& cmd)
{
    // The parts are joined with &&, so cmd does not run in the wrong folder if the cd fails. The
    // quotes allow blanks in work but not a single quote.
    std::string full = "cd '" + work + "' && export HOME='" + work + "' && " + cmd;
    int rc = std::system(full.c_str());
    // A shell that was killed by a signal has no exit status and gives -1, which no real status
    // can equal.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Chooses how an arrived file is checked: kAsIs by comparing its bytes, the other two by their
// forks or Finder information.
enum Form { kAsIs, kMacBinary, kBinHex };

// One file, the settings it travels under and what must arrive. The five numbers are switches, and
// bytes stays empty for MacBinary and BinHex because those are checked by unpacking them.
struct SettingsCase {
    const char* what;
    const char* name; // the file's name where it starts
    std::string data;
    OSType type; // its Finder type ('APPL' with a resource fork), 0 for none
    uint16_t ascii, automatic, macbinary, binhex, suffix;
    const char* arrives; // its name where it arrives
    Form form;           // what arrives: the file itself (as `bytes`) or an encoding of it
    std::string bytes;
};

// Holds all three line ends, LF, CRLF and CR. A text transfer must turn it into four LF lines, and
// a binary one must leave it as it is.
const std::string kLines = "one\ntwo\r\nthree\rfour\n";
const std::string kRsrc = "resource fork \x90\x00\x01 bytes";

} // namespace

// Every setting that changes a file on its way, both ways against OpenSSH's
// scp: text converted to the other side's line ends, the type map's suffix
// and text-or-binary, blanks in names, and MacBinary and BinHex as hfsutils
// and macutils make and read them.
TEST_F(ScpShell, TheSettingsThatChangeAFileApplyBothWays)
{
    REQUIRE_PEER("scp", "openssh-client");
    REQUIRE_PEER("hformat", "hfsutils");
    REQUIRE_PEER("macunpack", "macutils");
    REQUIRE_PEER("hexbin", "macutils");
    ASSERT_NO_FATAL_FAILURE(openshell());
    ICconfig();
    ASSERT_EQ(ICpresent, 1u) << "the shipped file types did not load";
    // A reference to the live settings: the engines below get its address, so each case changes
    // them here before it runs.
    SessionSettings& c = s->settings;
    c.autodecode = 1;
    c.autounstuff = 0;
    c.autoupwrap = 0;
    c.autoentab = 0;
    c.ICsuffixtype = 1;
    // The random bytes end in "\r\n\r", so a data fork wrongly converted as text is sure to
    // differ.
    const std::string unix = "one\ntwo\nthree\nfour\n", binary = randombytes(5000, 3) + "\r\n\r";

    // The numbers after the type are ascii, automatic, macbinary, binhex and suffix. With
    // automatic set, "notes.txt" is converted and "pack.gz" is not. For "report" the TEXT type
    // adds ".txt" to the name while the bytes stay the same, since neither ascii nor automatic is
    // on.
    const SettingsCase sends[] = {
        {"text", "notes", kLines, 0, 1, 0, 0, 0, 0, "notes", kAsIs, unix},
        {"binary", "notes", kLines, 0, 0, 0, 0, 0, 0, "notes", kAsIs, kLines},
        {"automatic, a text name", "notes.txt", kLines, 0, 0, 1, 0, 0, 0, "notes.txt", kAsIs, unix},
        {"automatic, a binary name", "pack.gz", kLines, 0, 0, 1, 0, 0, 0, "pack.gz", kAsIs, kLines},
        {"the type map's suffix", "report", kLines, fourcc("TEXT"), 0, 0, 0, 0, 1, "report.txt", kAsIs, kLines},
        {"blanks", "my own notes", kLines, 0, 0, 0, 0, 0, 0, "my_own_notes", kAsIs, kLines},
        {"MacBinary", "Tool", binary, fourcc("APPL"), 0, 0, 1, 0, 0, "Tool.bin", kMacBinary, ""},
        {"BinHex", "Tool", binary, fourcc("APPL"), 0, 0, 0, 1, 0, "Tool.hqx", kBinHex, ""},
    };
    for (const SettingsCase& k : sends) {
        SCOPED_TRACE(std::string("send, ") + k.what);
        TempDir here, there;
        const std::string from = here.path + "/" + k.name;
        // A type of 0 makes a plain file. APPL gets the resource fork and creator Abcd; the TEXT
        // file gets no fork and creator ttxt.
        if (k.type)
            ASSERT_NO_FATAL_FAILURE(makemacfile(from, k.data, k.type == fourcc("APPL") ? kRsrc : "", k.type,
                                                k.type == fourcc("APPL") ? fourcc("Abcd") : fourcc("ttxt")));
        else
            writefile(from, k.data, 0644, 1300000000);
        // The settings outlive a case, so all three are assigned every time; BinHex after
        // MacBinary would otherwise have both on.
        c.Binary = k.macbinary;
        c.BinHex = k.binhex;
        c.ICtypesuffix = k.suffix;
        // Into the folder: a target of one file's name would name it whatever it is called.
        ScpRequest r;
        r.remotefolder = there.path;
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        e.settings = &c;
        e.ascii = k.ascii;
        e.automatic = k.automatic;
        EXPECT_EQ(scprunsend(&e, here.path, k.name), 0) << shown;
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        // Position 0 means the listing must begin with the expected name followed by " f", so a
        // wrong name or an entry listed before it fails.
        EXPECT_EQ(describe(tree(there.path)).find(std::string("/") + k.arrives + " f"), 0u)
            << describe(tree(there.path));
        const std::string got = readfile(there.path + "/" + k.arrives);
        if (k.form == kAsIs) {
            // In hex, a failure shows CR and LF as digits and not as line breaks.
            EXPECT_EQ(hexof(got), hexof(k.bytes));
            continue;
        }
        // macutils split what came into the same forks.
        const std::string tool = k.form == kMacBinary ? "macunpack -3" : "hexbin -3";
        // The tool unpacks into a folder of its own and names the results after the name inside
        // the encoding, so "Tool.bin" gives Tool.data and Tool.rsrc.
        ASSERT_EQ(macutil(there.path, "mkdir out && cd out && " + tool + " '../" + k.arrives + "' >/dev/null 2>&1"), 0);
        // Compared inside EXPECT_TRUE so that a failure does not print 5000 random bytes.
        EXPECT_TRUE(readfile(there.path + "/out/Tool.data") == k.data) << "the data fork differs";
        EXPECT_EQ(readfile(there.path + "/out/Tool.rsrc"), kRsrc);
        // hfsutils take it in and give the same bytes back.
        const std::string flag = k.form == kMacBinary ? "-m" : "-b";
        // Makes a 4 MB HFS image (4096 blocks of 1k), decodes the arrived file into it as Tool and
        // encodes Tool out again as "again". Both copies use the same flag, -m for MacBinary or -b
        // for BinHex.
        ASSERT_EQ(macutil(there.path,
                          "dd if=/dev/zero of=disk.hfs bs=1k count=4096 2>/dev/null && hformat -l T disk.hfs "
                          ">/dev/null && hmount disk.hfs >/dev/null && hcopy " +
                              flag + " '" + k.arrives + "' :Tool && hcopy " + flag +
                              " :Tool again && humount >/dev/null 2>&1"),
                  0);
        // MacBinary has to come back byte for byte, while BinHex is unpacked once more and
        // compared by its data fork.
        if (k.form == kMacBinary)
            EXPECT_TRUE(readfile(there.path + "/again") == got) << "hfsutils' MacBinary differs from what came";
        else {
            EXPECT_EQ(macutil(there.path, "mkdir again.out && cd again.out && hexbin -3 ../again >/dev/null 2>&1"), 0);
            EXPECT_TRUE(readfile(there.path + "/again.out/Tool.data") == k.data) << "hfsutils' BinHex differs";
        }
    }

    // The macbinary and binhex switches are 0 even for the encoded files: the receiver has to
    // recognise the encoding by itself and drop the suffix, "Tool.bin" becoming "Tool".
    const SettingsCase receives[] = {
        {"text", "lines", kLines, 0, 1, 0, 0, 0, 0, "lines", kAsIs, unix},
        {"binary", "lines", kLines, 0, 0, 0, 0, 0, 0, "lines", kAsIs, kLines},
        {"automatic, a text name", "lines.txt", kLines, 0, 0, 1, 0, 0, 0, "lines.txt", kAsIs, unix},
        {"automatic, a binary name", "pack.gz", kLines, 0, 0, 1, 0, 0, 0, "pack.gz", kAsIs, kLines},
        {"underscores", "my_own_notes", kLines, 0, 0, 0, 0, 0, 0, "my own notes", kAsIs, kLines},
        {"MacBinary", "Tool.bin", binary, fourcc("APPL"), 0, 0, 0, 0, 0, "Tool", kMacBinary, ""},
        {"BinHex", "Tool.hqx", binary, fourcc("APPL"), 0, 0, 0, 0, 0, "Tool", kBinHex, ""},
    };
    // The last send case left BinHex on, which must not carry over into the receives.
    c.Binary = c.BinHex = c.ICtypesuffix = 0;
    for (const SettingsCase& k : receives) {
        SCOPED_TRACE(std::string("receive, ") + k.what);
        TempDir there, back;
        if (k.form == kAsIs) {
            writefile(there.path + "/" + k.name, k.data, 0644, 1300000000);
        } else {
            // hfsutils make the encoding of a Mac file with its forks and types.
            writefile(there.path + "/data", k.data, 0644, 1300000000);
            const std::string flag = k.form == kMacBinary ? "-m" : "-b";
            // The raw copy brings in the data fork alone, and hattrib then adds type and creator.
            // No resource fork is made, so the checks after the transfer are on the data and the
            // Finder information.
            ASSERT_EQ(
                macutil(
                    there.path,
                    "dd if=/dev/zero of=disk.hfs bs=1k count=4096 2>/dev/null && hformat -l T "
                    "disk.hfs >/dev/null && hmount disk.hfs >/dev/null && hcopy -r data :Tool && hattrib -t APPL -c Abcd :Tool "
                    "&& humount >/dev/null 2>&1"),
                0);
            // The image was unmounted above, so it is mounted again to copy Tool out in the
            // encoding under the name the host will offer.
            ASSERT_EQ(macutil(there.path,
                              "hmount disk.hfs >/dev/null && hcopy " + flag + " :Tool '" + k.name +
                                  "' && humount >/dev/null 2>&1"),
                      0);
        }
        ScpRequest g;
        g.direction = 1;
        g.remotefolder = there.path + "/";
        g.remotepath = k.name;
        ScpCommand cmd;
        ASSERT_EQ(scpmakecommand(g, scpstr, &cmd), 0);
        ASSERT_NO_FATAL_FAILURE(typecommand(g));
        ScpEngine e = engine();
        e.settings = &c;
        // Only the receive cases set this callback; together with autodecode below it goes with
        // what happens to a file after it has come in.
        e.finished = scpfinished;
        // The pattern is derived from the name on the host, so "my_own_notes" is let in although
        // it is stored as "my own notes".
        e.accept = cmd.accept;
        e.ascii = k.ascii;
        e.automatic = k.automatic;
        e.autodecode = 1;
        EXPECT_EQ(scprunreceive(&e, back.path), 0) << shown;
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        EXPECT_EQ(describe(tree(back.path)).find(std::string("/") + k.arrives + " f"), 0u) << describe(tree(back.path));
        const std::string got = readfile(back.path + "/" + k.arrives);
        if (k.form == kAsIs) {
            EXPECT_EQ(hexof(got), hexof(k.bytes));
            continue;
        }
        EXPECT_TRUE(got == k.data) << "the data fork differs";
        FinderInfo fi;
        // Type and creator were set on the HFS volume and travelled only inside the encoding, so
        // finding them here shows that its header was read and not just its data.
        ASSERT_EQ(getfinderinfo(specof(back.path + "/Tool"), &fi), noErr);
        EXPECT_EQ(fi.type, fourcc("APPL"));
        EXPECT_EQ(fi.creator, fourcc("Abcd"));
    }
}
