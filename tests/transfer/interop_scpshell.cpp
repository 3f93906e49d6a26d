// SCP through a local-shell session against OpenSSH's scp in its -t and -f
// modes: files and trees both ways bit-exact with modes and times, awkward
// names typed into the command, scp missing, a hostile scp, and the start
// repeated until a race would have shown.
#include "noprogress.h"
#include "scpshell.h"

#include "net/shell.h"
#include "app/connection.h"
#include "core/connect.h"
#include "transfer/xfer.h"

#include <cstdlib>
#include <unistd.h>

namespace {

using namespace scptest;
using testpeers::TempDir;

// Each case opens one local-shell session, has the host's command typed for a ScpRequest, and then
// lets a ScpEngine send or receive over the same line. The request shapes the host's side and the
// engine ours, so recursion and the accepted names have to be set on both in agreement. The engine
// is taken after the command is typed, and settle() must succeed before the next command, since a
// line typed while an scp still runs would go to that scp. Results are judged by comparing folders
// on disk, by the engine's messages, and by the shell taking lines again.
struct ScpShell : ConnTest, ScpPipe {
    // Read when the fixture is built, with a fallback because a std::string must not be made from
    // the null that getenv() returns for an unset variable. The fake-scp cases append it behind
    // their own folder so that other programs are still found.
    std::string savedpath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // A local shell at its prompt, with `path` as its PATH (set after the
    // login scripts, which set their own).
    void openshell(const std::string& path = "")
    {
        s = newsession(kConnShell);
        s->ctx.linelength = 80;
        ASSERT_EQ(openconn(s), 0);
        // openconn() returning 0 is not yet a usable session: the events have to be pumped until
        // the connected flag is set, and then the prompt awaited.
        ASSERT_TRUE(pump([this] { return s->connected != 0; }));
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        if (!path.empty()) {
            // Single quotes keep spaces and dollar signs in the path literal; a path holding a
            // single quote itself would end the quoting early. The settle after it makes sure the
            // new PATH is in force before a command relies on it.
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
    // Direction 1 makes the host's scp the source and this side the receiver; left at its default
    // the request sends.
    r.direction = 1;
    r.remotefolder = remote.path;
    ASSERT_NO_FATAL_FAILURE(typecommand(r));
    ScpEngine e = engine();
    // The engine checks each offered name against this pattern and refuses those that do not
    // match, so a receive of a whole folder needs the star.
    e.accept = "*";
    EXPECT_EQ(scprunreceive(&e, local.path), 0) << shown;
    EXPECT_FALSE(e.ended) << e.fatal << "\n" << shown;
    EXPECT_EQ(describe(tree(local.path)), describe(tree(remote.path))) << shown;
    // Two empty trees would compare equal above; the count shows that files really came through
    // the engine.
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
    EXPECT_EQ(describe(tree(remote.path)), describe(tree(local.path))) << shown;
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
    EXPECT_EQ(describe(tree(there.path)), describe(tree(here.path))) << shown;
    // This has to hold before the second half: the fetch command must reach the shell, not the scp
    // that is still finishing the upload.
    ASSERT_TRUE(settle()) << ScpPipe::got(s);

    ScpRequest g;
    g.direction = 1;
    g.recursive = 1;
    // The folder ends in a slash and the name is given apart, so the fetch asks for the one folder
    // "top" inside it and not for the folder that holds it.
    g.remotefolder = there.path + "/";
    g.remotepath = "top";
    ASSERT_NO_FATAL_FAILURE(typecommand(g));
    ScpEngine f = engine();
    f.recursive = 1;
    f.accept = "top";
    EXPECT_EQ(scprunreceive(&f, back.path), 0) << shown;
    EXPECT_FALSE(f.ended) << f.fatal << "\n" << shown;
    std::string want, have;
    // Only "top" was asked for, so only its part of the tree is expected. The first four
    // characters decide: "/top" and "/top/x" are kept, while a file beside it such as "/f" is left
    // out.
    for (auto& [k, v] : tree(here.path))
        if (k.compare(0, 4, "/top") == 0)
            want += k + " " + v + "\n";
    EXPECT_EQ(describe(tree(back.path)), want) << shown;
    EXPECT_TRUE(settle()) << ScpPipe::got(s);
}

TEST_F(ScpShell, AwkwardNamesTypedIntoTheCommandArriveIntact)
{
    REQUIRE_PEER("scp", "openssh-client");
    // The third folder takes the files on their way back, so a fetched file cannot be mistaken for
    // the local original or for the uploaded copy.
    TempDir remote, local, marker;
    ASSERT_NO_FATAL_FAILURE(openshell());
    // The shells run in this process's folder: a substitution that ran would leave its file here.
    const std::string ran = "scp-awkward-ran";
    // A file left by an earlier run would make the last check fail although nothing was run this
    // time.
    unlink(ran.c_str());
    // Each name carries something a shell treats specially: a space, either kind of quote, both
    // forms of command substitution, a command separator and a background sign. A name left
    // unquoted in the typed command would be split, cut short or run.
    const std::string names[] = {"a b", "it's", "$(touch " + ran + ")", "semi;colon", "back`touch " + ran + "`",
                                 "dq\"x", "amp&"};
    for (const auto& n : names) {
        // The contents repeat the name, so a file that arrives under another one's name is noticed
        // as well.
        writefile(local.path + "/" + n, "up " + n, 0644, 1234567890);
        // Sent by its name into the remote folder.
        ScpRequest r;
        r.localname = n;
        r.remotefolder = remote.path + "/";
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        EXPECT_EQ(scprunsend(&e, local.path, n), 0) << n << ": " << shown;
        EXPECT_EQ(readfile(remote.path + "/" + n), "up " + n) << shown;
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        // Fetched back by its name into another folder.
        ScpRequest g;
        g.direction = 1;
        g.remotefolder = remote.path + "/";
        g.remotepath = n;
        ScpCommand c;
        // The command is built here as well only to learn which pattern belongs to the request;
        // the engine then accepts exactly what the typed command asks for, even when the name has
        // special characters.
        ASSERT_EQ(scpmakecommand(g, scpstr, &c), 0);
        ASSERT_NO_FATAL_FAILURE(typecommand(g));
        ScpEngine f = engine();
        f.accept = c.accept;
        EXPECT_EQ(scprunreceive(&f, marker.path), 0) << n << ": " << shown;
        EXPECT_EQ(readfile(marker.path + "/" + n), "up " + n) << shown;
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
    }
    EXPECT_NE(access(ran.c_str(), F_OK), 0) << "a name's substitution was run";
}

TEST_F(ScpShell, ScpMissingFromThePathEndsWithTheShellsWords)
{
    REQUIRE_PEER("stty", "coreutils");
    TempDir bin, local;
    // The folder holds links to these two programs and nothing else, so scp is missing whatever
    // the machine has installed. The shell itself is already running when its PATH is changed.
    for (const char* p : {"sh", "stty"})
        ASSERT_EQ(symlink(testpeers::findprogram(p).c_str(), (bin.path + "/" + p).c_str()), 0);
    writefile(local.path + "/f", "data", 0644, 1000000000);
    ASSERT_NO_FATAL_FAILURE(openshell(bin.path));
    ScpRequest r;
    r.remotefolder = local.path + "/";
    ASSERT_NO_FATAL_FAILURE(typecommand(r));
    ScpEngine e = engine();
    // Bounds the wait for a start that cannot come.
    e.startwait = 2000;
    EXPECT_EQ(scprunsend(&e, local.path, ""), -1);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.fatal, "The host's scp did not start");
    EXPECT_NE(shown.find("not found"), std::string::npos) << "the shell's words are shown: " << shown;
    ASSERT_TRUE(settle()) << ScpPipe::got(s);

    // A receive notices the missing scp differently: it is the side that says it is ready, so the
    // failure shows as the lack of a first record and not as a missing start.
    ScpRequest g;
    g.direction = 1;
    g.remotepath = "f";
    ASSERT_NO_FATAL_FAILURE(typecommand(g));
    TempDir into;
    ScpEngine f = engine();
    f.readlimit = 2000;
    f.startwait = 2000;
    EXPECT_EQ(scprunreceive(&f, into.path), -1);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix; what follows quotes the shell's own words, which differ between shells.
    EXPECT_EQ(f.fatal.rfind("The host's scp sent no record (what came: ", 0), 0u) << f.fatal;
    EXPECT_NE(shown.find("not found"), std::string::npos) << "the shell's words are shown: " << shown;
    EXPECT_TRUE(tree(into.path).empty());
}

TEST_F(ScpShell, TheStartHoldsAHundredTimes)
{
    REQUIRE_PEER("scp", "openssh-client");
    TempDir remote, local;
    writefile(remote.path + "/r", "R", 0644, 1000000000);
    writefile(local.path + "/s", "S", 0644, 1000000000);
    ASSERT_NO_FATAL_FAILURE(openshell());
    for (int i = 0; i < 100; i++) {
        // Even rounds receive and odd rounds send, 50 of each in the same shell, so each start
        // follows directly on the end of a transfer the other way.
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
        // Both copies of earlier rounds are removed before the engine runs; otherwise a round that
        // moved nothing would still find the right contents. The originals, "r" on the remote side
        // and "s" on the local one, stay.
        unlink((local.path + "/r").c_str());
        unlink((remote.path + "/s").c_str());
        int32_t result = receive ? scprunreceive(&e, local.path) : scprunsend(&e, local.path, "s");
        // What came between the echo and the first record, in hex, for a failure.
        const std::string lead = "start " + std::to_string(i) + ", before the first record: " + hexof(e.lead);
        ASSERT_EQ(result, 0) << lead << "\n" << e.fatal << "\n" << shown;
        ASSERT_FALSE(e.ended) << lead << "\n" << e.fatal << "\n" << shown;
        ASSERT_EQ(readfile(receive ? local.path + "/r" : remote.path + "/s"), receive ? "R" : "S") << lead;
        ASSERT_TRUE(settle()) << i << ": " << ScpPipe::got(s);
    }
}

// One behaviour of the fake scp with its complete expected outcome. The name is also the value
// typed into the shell and the name of the log file, so it must need no quoting.
struct HostileCase {
    const char* name;
    const char* request; // remote path asked for
    int recursive;
    // A line "0" is an acceptance and a line starting with E a refusal with its reason. For
    // "dotdot-file" the first 0 says ready, the E line refuses "../x", and the last two accept the
    // header and the data of "ok". A refused record thus costs one answer and an accepted file
    // two, which is why "setuid", with two good files, has five zeros.
    std::string log;     // the answers the fake got, one a line
    const char* written; // what the target holds afterwards
    const char* fatal;   // the transfer's fatal message, "" when it went on
};

TEST_F(ScpShell, AHostileScpWritesNothingOutsideTheTarget)
{
    REQUIRE_PEER("python3", "python3");
    const std::string fake = testpeers::sourcedir() + "/tests/fixtures/transfer/fakescp";
    // After a refused name the transfer goes on and "ok" still arrives, so the fatal message is
    // empty. A malformed record ends it instead: the error is the last answer and nothing is
    // written. The refusal for "longname" quotes only 40 characters of the name.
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
        {"badmode", "*", 0, "0\nEProtocol error: Illegal file descriptor format\n", "", "Protocol error: Illegal file descriptor format"},
        {"badtime", "*", 0, "0\nEProtocol error: Illegal time format\n", "", "Protocol error: Illegal time format"},
        {"hugesize", "*", 0, "0\nEProtocol error: Illegal file descriptor format\n", "", "Protocol error: Illegal file descriptor format"},
        {"short", "*", 0, "0\n0\n", "", "Cancelled"},
        {"noise", "*", 0, "0\n0\n0\n", "/ok", ""},
    };
    TempDir logs;
    // The fake's folder comes first and so hides a real scp; the saved PATH behind it keeps the
    // other programs within reach.
    ASSERT_NO_FATAL_FAILURE(openshell(fake + ":" + savedpath));
    for (const auto& c : cases) {
        // The target lies one level down in a fresh folder, so a name that climbs out with ".."
        // would land in a place that is listed below. The logs are kept elsewhere so that they do
        // not count as strays.
        TempDir outer;
        std::string target = outer.path + "/target";
        mkdir(target.c_str(), 0755);
        std::string log = logs.path + "/" + c.name;
        typetext(std::string("export SCPFAKECASE=") + c.name + " SCPFAKELOG=" + log + "\r");
        ASSERT_TRUE(settle()) << ScpPipe::got(s);
        ScpRequest r;
        r.direction = 1;
        r.recursive = uint16_t(c.recursive);
        r.remotepath = c.request;
        ScpCommand cmd;
        ASSERT_EQ(scpmakecommand(r, scpstr, &cmd), 0);
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        e.recursive = r.recursive;
        e.accept = cmd.accept;
        e.readlimit = 3000;
        // The result is not compared, since some cases go on and others end; the fatal message
        // tells the two apart.
        scprunreceive(&e, target);
        EXPECT_EQ(e.fatal, c.fatal) << c.name << ": " << shown;
        // The fake is a process of its own and may write its last answer after the engine has
        // returned, so the log is given time to reach its expected length before it is compared
        // exactly.
        EXPECT_TRUE(pump([&] { return readfile(log).size() >= c.log.size(); }, 5000)) << c.name;
        EXPECT_EQ(readfile(log), c.log) << c.name << ": " << shown;
        std::string names;
        // The paths are relative to the outer folder, and the seven characters of "/target" are
        // cut off: "/target/ok" becomes "/ok". The entry for the target itself is skipped.
        for (auto& [k, v] : tree(outer.path))
            if (k != "/target")
                names += (names.empty() ? "" : " ") + k.substr(7);
        EXPECT_EQ(names, c.written) << c.name << ": nothing outside the target, and only what was sent";
        if (std::string(c.name) == "setuid") {
            struct stat st;
            ASSERT_EQ(stat((target + "/setuid").c_str(), &st), 0);
            // The mask 07777 includes the set-id and sticky bits, so a file kept at 04755 would
            // not pass. With a umask of 027 the expected mode is 0755 & ~027 = 0750.
            EXPECT_EQ(st.st_mode & 07777, 0755u & ~e.umask) << "no set-id bits";
        }
        ASSERT_TRUE(settle()) << c.name << ": " << ScpPipe::got(s);
    }
}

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
    // Refusing the folder that is too deep does not fail the transfer, so the result is still 0.
    EXPECT_EQ(scprunreceive(&e, target.path), 0) << shown;
    EXPECT_TRUE(pump([&] { return readfile(logs.path + "/log").find("depth") != std::string::npos; }, 5000));
    // The newline is part of the search so that a longer number beginning with 63 does not match.
    EXPECT_NE(readfile(logs.path + "/log").find("depth 63\n"), std::string::npos) << readfile(logs.path + "/log");
    EXPECT_NE(readfile(logs.path + "/log").find("E" + std::string("d: Folders nested too deeply")), std::string::npos);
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
    const std::string unusable = local.path + "/plain/sub";
    ASSERT_NO_FATAL_FAILURE(openshell());
    // Both directions use the one shell, so the second round also shows that the first left it
    // usable. The command is typed before the engine looks at the local folder, hence a host's scp
    // is already waiting when the folder turns out to be unusable.
    for (uint16_t direction : {0, 1}) {
        SCOPED_TRACE(direction ? "receive" : "send");
        ScpRequest r;
        r.direction = direction;
        r.remotefolder = remote.path;
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        ScpEngine e = engine();
        e.accept = "*";
        int32_t result = direction ? scprunreceive(&e, unusable) : scprunsend(&e, unusable, "");
        EXPECT_EQ(result, -1);
        EXPECT_EQ(e.fatal, unusable + ": No such directory") << shown;
        EXPECT_TRUE(settle()) << "the host's scp did not end: " << ScpPipe::got(s);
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
    // The plain name and the pattern both match nothing, as the folder holds only "f" and
    // "folder". The last case does exist, but it is a folder and the request is not recursive, so
    // it gets a different reason.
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
        // The whole report is compared, so the reason must be there once with nothing else beside
        // it.
        EXPECT_EQ(e.report, c.says + "\n") << shown;
        EXPECT_TRUE(tree(there.path).empty());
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
    ASSERT_GE(broken.ref, 0);
    for (uint16_t direction : {1, 0}) {
        SCOPED_TRACE(direction ? "receive" : "send");
        getcontext(s);
        // The memory has to exist before the request in it is fetched, because everything below
        // writes through that reference.
        ASSERT_EQ(makeftmem(), 0);
        ScpRequest& r = *scprequest(s);
        // The session is the same in both rounds: without the reset, the "down" asked for in the
        // first would still be in the request when the second sends "up".
        r = ScpRequest {};
        r.localfolder = local.path;
        r.direction = direction;
        r.remotefolder = remote.path + "/";
        (direction ? r.remotepath : r.localname) = direction ? "down" : "up";
        s->transferrequest = direction ? kScpReceive : kScpSend;
        run_zmodem = s->transferrequest;
        ASSERT_NO_FATAL_FAILURE(typecommand(r));
        std::vector<std::string> said = servebounded(s);
        // Exactly one message: the person is told, but not a second time when the host's scp ends.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("progress window could not be opened"), std::string::npos) << said[0];
        // The word is looked for anywhere in the listing, so a partial file under a longer name
        // containing it would be found too.
        EXPECT_EQ(describe(tree(local.path)).find("down"), std::string::npos) << describe(tree(local.path));
        EXPECT_EQ(describe(tree(remote.path)).find("up"), std::string::npos) << describe(tree(remote.path));
        EXPECT_TRUE(settle()) << "the host's scp did not end: " << ScpPipe::got(s);
    }
}
