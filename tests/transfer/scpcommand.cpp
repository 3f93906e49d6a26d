// The typed SCP command: the remote path completed from the local name, the
// remote folder and the remote path; the options; the user's text escaped for
// the two remote shells and checked by a real sh; custom templates.
#include "config/sessionconfig.h"
#include "transfer/scp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>

namespace {

// Builds SCP commands from a request's local name, remote folder and remote path, and checks the
// text and the path and accept fields that come with it. The first tests compare with fixed
// strings. The later ones run the text through /bin/sh with a template that prints its arguments,
// so escaping is judged by what a real shell delivers. scpmakecommand returns 0 with the command
// filled in, or -1 when it refuses the request or the template.
struct PathCase {
    const char* what;
    const char* L;
    const char* F;
    const char* P;
    int receive, recursive;
    const char* options; // the first three insertions
    const char* path;    // the completed path before escaping
    // Expected name or pattern for what the host may send. In the table it is the last component
    // of a received path, and empty for sends and for `pwd`, where no name is known beforehand.
    const char* accept;
};

TEST(ScpCommand, PathCompletionTable)
{
    const PathCase cases[] = {
        {"send, all empty", "", "", "", 0, 0, "-d -t ", ".", ""},
        {"receive, all empty", "", "", "", 1, 0, "-f ", "*", "*"},
        {"receive, all empty, recursive", "", "", "", 1, 1, "-d -r -f ", "`pwd`", ""},
        {"send, folder only", "", "up/dir", "", 0, 0, "-d -t ", "up/dir", ""},
        {"receive, folder only", "", "up/dir", "", 1, 0, "-f ", "up/dir/*", "*"},
        {"receive, folder only, recursive", "", "up/dir", "", 1, 1, "-d -r -f ", "up/dir", "dir"},
        {"no local name, path given", "", "f/", "p", 1, 0, "-f ", "f/p", "p"},
        {"send, local name", "x.txt", "", "", 0, 0, "-t ", "x.txt", ""},
        {"send, local name into a folder", "x.txt", "to/", "", 0, 0, "-t ", "to/x.txt", ""},
        {"send, local name with blanks, in the host's form", "my own x", "to dir/", "", 0, 0, "-t ", "to dir/my_own_x",
         ""},
        {"receive, local name with a blank, in the host's form", "my x", "", "", 1, 0, "-f ", "my_x", "my_x"},
        {"send, local pattern", "*.c", "to/", "", 0, 0, "-d -t ", "to/.", ""},
        {"send, local name, path given", "x", "", "y", 0, 0, "-t ", "y", ""},
        {"receive, local name, path and folder", "x", "a/", "b", 1, 0, "-f ", "a/b", "b"},
        {"receive, recursive folder", "", "", "tree", 1, 1, "-d -r -f ", "tree", "tree"},
    };
    for (const auto& c : cases) {
        ScpRequest r;
        r.localname = c.L;
        r.remotefolder = c.F;
        r.remotepath = c.P;
        r.direction = uint16_t(c.receive);
        r.recursive = uint16_t(c.recursive);
        ScpCommand out;
        ASSERT_EQ(scpmakecommand(r, "[%s|%s|%s|%s]", &out), 0) << c.what << ": " << out.error;
        std::string opts(c.options);
        EXPECT_EQ(out.path, c.path) << c.what;
        EXPECT_EQ(out.accept, c.accept) << c.what;
        // The options fill the first three insertions, in order.
        std::string want = "[";
        size_t at = 0;
        for (const char* o : {"-d ", "-r ", c.receive ? "-f " : "-t "}) {
            // An option that is off still leaves its separator, so a shifted insertion shows. "-d
            // -r -f " moves at from 0 to 3 to 6, while "-t " alone gives "[||-t |".
            bool on = opts.compare(at, std::strlen(o), o) == 0;
            want += std::string(on ? o : "") + "|";
            if (on)
                at += std::strlen(o);
        }
        // Only the start is compared, because the escaped path follows it.
        EXPECT_EQ(out.text.substr(0, want.size()), want) << c.what;
    }
}

TEST(ScpCommand, TheBuiltInTemplateWithEveryFieldEmpty)
{
    ScpRequest r;
    ScpCommand out;
    ASSERT_EQ(scpmakecommand(r, scpstr, &out), 0);
    EXPECT_EQ(out.text, "sh -c 'scpsave=`stty -g`; stty raw -echo; scp -p -q -d -t .; stty $scpsave'");
    r.direction = 1;
    r.recursive = 1;
    // `pwd` goes in unescaped here, so that the remote shell runs it and supplies its current
    // folder.
    ASSERT_EQ(scpmakecommand(r, rcpstr, &out), 0);
    EXPECT_EQ(out.text, "sh -c 'scpsave=`stty -g`; stty raw -echo; rcp -p -d -r -f `pwd`; stty $scpsave'");
}

// Runs a command line through /bin/sh and returns what it printed.
std::string shell(const std::string& line)
{
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    // A failed popen skips the loop and gives an empty string, which then fails the caller's
    // comparison.
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out;
}

TEST(ScpCommand, AwkwardNamesReachTheRemoteProgramAsOneWord)
{
    // A template that, after both shells, prints the one argument it got.
    const char* templ = "sh -c 'printf \"<%%s>\" %s%s%s%s'";
    // Each name holds something a shell may act on: blanks, quotes, substitutions, separators,
    // redirections, a leading tilde or hash, or braces. The one with the byte 0x01 is the case to
    // be refused.
    const char* names[] = {"a b",
                           "it's",
                           "$(touch /tmp/scp-ran)x",
                           "semi;colon",
                           "back`id`tick",
                           "dq\"x",
                           "back\\slash",
                           "amp&er|pipe>lt<",
                           "tab\x01no",
                           "~home",
                           "#hash",
                           "!bang",
                           "{a,b}"};
    // Removed beforehand, so that finding it at the end can only mean that the name with touch in
    // it was run.
    std::remove("/tmp/scp-ran");
    for (const char* n : names) {
        ScpRequest r;
        r.localname = "x";
        // A given remote path wins over the local name, so the completed path is exactly the
        // awkward name.
        r.remotepath = n;
        ScpCommand out;
        if (std::string(n).find('\x01') != std::string::npos) {
            EXPECT_EQ(scpmakecommand(r, templ, &out), -1) << "a control character is refused";
            EXPECT_NE(out.error.find("control"), std::string::npos);
            continue;
        }
        ASSERT_EQ(scpmakecommand(r, templ, &out), 0) << n;
        // printf repeats its format for each argument, so a name split into two words would print
        // an extra pair of angle brackets.
        EXPECT_EQ(shell(out.text), std::string("<-t><") + n + ">") << out.text;
    }
    EXPECT_NE(access("/tmp/scp-ran", F_OK), 0) << "a substitution in a name was run";
}

TEST(ScpCommand, WildcardsKeepTheirMeaningAndLineEndsAreRefused)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/scpglobXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::fclose(std::fopen((std::string(dir) + "/abc").c_str(), "w"));
    // The cd makes the pattern match inside this folder. "%%s" becomes "%s" when the command is
    // made, which leaves the shell's printf its own insertion.
    const std::string templ = std::string("sh -c 'cd ") + dir + " && printf \"<%%s>\" %s%s%s%s'";
    ScpRequest r;
    r.direction = 1;
    // Matches "abc": the question mark takes b, the set takes c, and the star takes nothing.
    // Escaped wildcards would print the pattern itself.
    r.remotepath = "a?[c]*";
    ScpCommand out;
    ASSERT_EQ(scpmakecommand(r, templ.c_str(), &out), 0);
    EXPECT_EQ(shell(out.text), "<-f><abc>") << out.text;
    std::system((std::string("rm -rf ") + dir).c_str());

    // The command is typed as one line, so a line end inside the path would cut it short.
    for (const char* bad : {"two\nlines", "cr\rname"}) {
        r.remotepath = bad;
        EXPECT_EQ(scpmakecommand(r, templ.c_str(), &out), -1);
    }
    r.remotepath = std::string(300, 'n');
    EXPECT_EQ(scpmakecommand(r, templ.c_str(), &out), 0) << "cut to 255 characters";
    EXPECT_EQ(out.path.size(), 255u);
}

TEST(ScpCommand, ACustomTemplateNeedsExactlyFourInsertions)
{
    ScpRequest r;
    ScpCommand out;
    EXPECT_EQ(scpmakecommand(r, "scp %s%s%s", &out), -1);
    EXPECT_EQ(scpmakecommand(r, "scp %s%s%s%s%s", &out), -1);
    // Four valid insertions do not make up for a different one beside them.
    EXPECT_EQ(scpmakecommand(r, "scp %n%s%s%s%s", &out), -1);
    // "%%" does not count as an insertion and comes out as a single percent sign.
    EXPECT_EQ(scpmakecommand(r, "scp 100%% %s%s%s%s", &out), 0);
    EXPECT_EQ(out.text, "scp 100% -d -t .");
    // Too long for a command even before anything is inserted. The text must also be emptied,
    // since out still holds the previous successful command.
    std::string huge = std::string(1100, 'x') + "%s%s%s%s";
    EXPECT_EQ(scpmakecommand(r, huge.c_str(), &out), -1);
    EXPECT_TRUE(out.text.empty());
}

} // namespace
