// File transfer as a person does it: `sz` typed into a shell puts the file
// in the transfer folder while the progress dialog shows, and its Cancel
// button or Command-period in the session window stops a transfer that
// stalls, and a received archive is opened only when the person agrees.
#include "helpers.h"
#include "support/golden.h"
#include "support/journey.h"

#include <QImage>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

using journey::Journey;

namespace {

using journeyhelpers::filetext;

// The first file of that name anywhere under a folder ("" when none).
std::string findunder(const std::string& folder, const std::string& name)
{
    std::vector<std::string> found;
    journeyhelpers::findall(folder, name, &found);
    for (const std::string& path : found) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return "";
}

// The names in a folder, for a failure's message.
std::string names(const std::string& folder)
{
    std::string out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out += std::string(" \"") + e->d_name + "\"";
        closedir(d);
    }
    return out;
}

// The state letter of a process in /proc ('T' when stopped), or 0 once it is gone.
char processstate(pid_t pid)
{
    std::string text = filetext("/proc/" + std::to_string(pid) + "/stat");
    size_t end = text.rfind(')'); // the name in parentheses may hold anything
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : 0;
}

// A host program stopped for as long as it is held, so that what waits on
// it stays on the screen; it goes on when let go, at the latest when the
// hold ends.
struct HostHold {
    pid_t pid = -1;
    bool stop(pid_t which)
    {
        pid = which;
        return kill(pid, SIGSTOP) == 0 && journey::waituntil(30, [&] { return processstate(pid) == 'T'; });
    }
    void letgo()
    {
        if (pid > 0)
            kill(pid, SIGCONT);
        pid = -1;
    }
    ~HostHold() { letgo(); }
};

std::string randombytes(size_t n)
{
    std::mt19937 rng(7);
    std::string out(n, '\0');
    for (char& c : out)
        c = char(rng());
    return out;
}

} // namespace

TEST_F(Journey, SzTypedInAShellArrivesInTheTransferFolderWithProgress)
{
    REQUIRE_PEER("sz", "lrzsz");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    std::string src = desk.home.path + "/outgoing";
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    std::string data = randombytes(300000);
    std::ofstream(src + "/payload.bin", std::ios::binary) << data;

    // A host that starts ZMODEM and then says nothing: the dialog shows and waits.
    journey::typeline(shell, "printf '**\\030B00000000000000\\r\\212\\021'; sleep 600");
    journey::Window progress = journey::findwindow("File Transfer", 120);
    ASSERT_TRUE(progress.ok()) << "no progress dialog: " << journey::windowtitles();
    EXPECT_TRUE(journey::textshown(progress, "Receiving")) << "the dialog names the direction";
    expectsame(journey::picture(progress), testpeers::sourcedir() + "/tests/fixtures/journey/transferprogress.png",
               100);
    // Cancel ends it; the host's sleep is then interrupted as a person would.
    journey::click(progress, 364, 222);
    ASSERT_TRUE(journey::waituntil(60, [] { return !journey::findwindow("File Transfer", 0).ok(); }))
        << "the Cancel button left the dialog up";
    journey::key(shell, "ctrl+c");

    journey::typeline(shell, "cd '" + src + "' && sz -b payload.bin; echo sent-$((6*7))");
    std::string arrived;
    ASSERT_TRUE(journey::waituntil(180, [&] {
        arrived = findunder(desk.home.path, "payload.bin");
        return !arrived.empty() && arrived != src + "/payload.bin" && filetext(arrived) == data;
    })) << "the file did not arrive whole in the transfer folder";
    // Once the host is done, a received archive is opened only if the person agrees; they decline.
    journeyhelpers::declineopening();
    EXPECT_TRUE(app.screenholds("sent-42", 60)) << "the prompt after the transfer: " << app.screen();
}

TEST_F(Journey, ZmodemSendFromTheMenuReachesRzOnTheHost)
{
    REQUIRE_PEER("rz", "lrzsz");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    std::string src = desk.home.path + "/outgoing", up = desk.home.path + "/incoming";
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(up.c_str(), 0700), 0);
    std::string data = randombytes(2 << 20);
    std::ofstream(src + "/for the host.bin", std::ios::binary) << data;

    // The host's rz waits; the person sends from the menu.  rz waits for as
    // long as the menu and the chooser take (-O): by itself it gives ZMODEM
    // five tries of ten seconds and then asks for XMODEM, deaf to the
    // ZMODEM sender that a loaded machine starts only after that.  Its pid
    // is that of the shell that execs it; a subshell between it and the
    // person's shell keeps its stop from that shell's job control, which
    // would take the terminal back.
    const std::string pidfile = desk.home.path + "/rz.pid";
    journey::typeline(shell, "cd '" + up + "' && (sh -c 'echo $$ >../rz.pid; exec rz -O -b'; :); echo got-$((6*7))");
    ASSERT_TRUE(app.screenholds("rz waiting to receive", 60)) << app.screen();
    pid_t rz = -1;
    ASSERT_TRUE(journey::waituntil(30, [&] {
        std::string text = filetext(pidfile);
        rz = text.size() > 1 && text.back() == '\n' ? pid_t(std::atol(text.c_str())) : -1;
        return rz > 0;
    })) << "rz's pid was not written";
    // An idle machine sends the file in a few hundredths of a second, the
    // dialog gone before anything could look at it: rz is held still until
    // the dialog has been read, the sender waiting for its answer meanwhile.
    HostHold hold;
    ASSERT_TRUE(hold.stop(rz)) << "rz could not be held";
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"File", "File Transfer", "Send…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::choosefile(shell, src + "/for the host.bin"));
    journey::Window progress = journey::findwindow("File Transfer", 60);
    ASSERT_TRUE(progress.ok()) << "no progress dialog: " << journey::windowtitles();
    EXPECT_TRUE(journey::textshown(progress, "Sending")) << "the dialog names the direction";
    hold.letgo();
    // The host sees the name in its Unix form, a blank as '_'.
    EXPECT_TRUE(journey::waituntil(180, [&] { return filetext(up + "/for_the_host.bin") == data; }))
        << "the file did not reach the host whole: " << app.screen() << "\nthe host's folder: " << names(up)
        << "\nthe program's output: " << filetext(app.log);
    EXPECT_TRUE(journey::waituntil(60, [] { return !journey::findwindow("File Transfer", 0).ok(); }))
        << "the dialog stayed after the transfer";
    EXPECT_TRUE(app.screenholds("got-42", 60)) << "rz ended well: " << app.screen();
}

// The sending dialog names the file and shows its size while the host's receiver is
// slow to answer; its Cancel button ends the send.
TEST_F(Journey, TheSendingDialogShowsTheFileAndCancels)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    std::string src = desk.home.path + "/outgoing";
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    std::ofstream(src + "/report.bin", std::ios::binary) << randombytes(123456);

    // A receiver that answers the sender's first request and then nothing more:
    // "rz" and the request are swallowed, a ZRINIT is the answer.
    journey::typeline(shell,
                      "stty raw -echo; head -c 4 >/dev/null; printf '**\\030B01000000039a32\\r\\n\\021'; "
                      "cat >/dev/null");
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"File", "File Transfer", "Send…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::choosefile(shell, src + "/report.bin"));
    journey::Window progress = journey::findwindow("File Transfer", 60);
    ASSERT_TRUE(progress.ok()) << "no progress dialog: " << journey::windowtitles();
    EXPECT_TRUE(journey::textshown(progress, "Sending")) << "the dialog names the direction";
    EXPECT_TRUE(journey::waituntil(60, [&] { return journey::textshown(progress, "report.bin"); }))
        << "the dialog names the file";
    expectsame(journey::picture(progress), testpeers::sourcedir() + "/tests/fixtures/journey/transfersending.png", 100);
    journey::click(progress, 364, 222);
    EXPECT_TRUE(journey::waituntil(60, [] { return !journey::findwindow("File Transfer", 0).ok(); }))
        << "the Cancel button left the dialog up";
}

// Command-period stops a receive that stalls, as the dialog's Cancel button
// does, typed into the session window or into the progress dialog itself;
// the session then takes typing again.
TEST_F(Journey, CommandPeriodStopsAStalledTransfer)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    for (bool indialog : {false, true}) {
        SCOPED_TRACE(indialog ? "typed into the progress dialog" : "typed into the session window");
        journey::typeline(shell, "printf '**\\030B00000000000000\\r\\212\\021'; sleep 600");
        journey::Window progress = journey::findwindow("File Transfer", 120);
        ASSERT_TRUE(progress.ok()) << "no progress dialog: " << journey::windowtitles();
        journey::key(indialog ? progress : shell, "super+period");
        ASSERT_TRUE(journey::waituntil(60, [] { return !journey::findwindow("File Transfer", 0).ok(); }))
            << "Command-period left the transfer running";
        journey::key(shell, "ctrl+c");
        const std::string answer = indialog ? "stopped-42" : "stopped-43";
        journey::typeline(shell, std::string("echo stopped-$((") + (indialog ? "6*7" : "6*7+1") + "))");
        EXPECT_TRUE(app.screenholds(answer, 60)) << app.screen();
    }
}

// A sender that stops half way and then dies: the host's prompt comes back
// while the receive still waits.  The receive ends without typing anything
// into the shell (no position requests, no cancel), the prompt it read is
// shown again, and the next command the person types runs.
TEST_F(Journey, ASenderThatStallsAndDiesLeavesTheShellTakingCommands)
{
    REQUIRE_PEER("sz", "lrzsz");
    REQUIRE_PEER("timeout", "coreutils");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    std::string src = desk.home.path + "/outgoing";
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    std::ofstream(src + "/stalls.bin", std::ios::binary) << randombytes(32 << 20);
    journey::typeline(shell, "cd '" + src + "' && echo READY-$((6*7))");
    ASSERT_TRUE(app.screenholds("READY-42", 60)) << app.screen();
    // The shell's prompt: the last line the screen holds.
    std::string prompt;
    ASSERT_TRUE(journey::waituntil(30, [&] {
        std::string text = app.screen();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        prompt = text.substr(text.rfind('\n') + 1);
        return prompt.size() > 1 && prompt.find("READY") == std::string::npos;
    })) << app.screen();
    auto prompts = [&] {
        std::string text = app.screen();
        size_t n = 0;
        for (size_t at = text.find(prompt); at != std::string::npos; at = text.find(prompt, at + 1))
            n++;
        return n;
    };
    const size_t before = prompts();

    // sz is stopped a moment after it starts (mid-file, with a window that
    // paces it), then killed; the shell's prompt follows.
    journey::typeline(shell, "timeout --foreground -k 2 -s STOP 0.3 sz -b -w 8192 stalls.bin");
    journey::Window progress = journey::findwindow("File Transfer", 120);
    ASSERT_TRUE(progress.ok()) << "no progress dialog: " << journey::windowtitles();
    ASSERT_TRUE(journey::waituntil(180, [] { return !journey::findwindow("File Transfer", 0).ok(); }))
        << "the receive kept waiting after the host's prompt came back";
    EXPECT_TRUE(findunder(desk.home.path, "stalls.bin") == src + "/stalls.bin")
        << "the file cannot have arrived whole: the sender was stopped";
    EXPECT_TRUE(journey::waituntil(30, [&] { return prompts() > before; }))
        << "the prompt that came back is not shown: " << app.screen();

    journey::typeline(shell, "touch '" + src + "/ran-'$((6*7))");
    struct stat st;
    EXPECT_TRUE(journey::waituntil(60, [&] { return stat((src + "/ran-42").c_str(), &st) == 0; }))
        << "the command typed after the transfer did not run: " << app.screen();
}
