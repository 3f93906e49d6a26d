// The program as a whole: it starts, idles without spinning, and quits on SIGTERM.
#include "support/peers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// utime + stime of a process, in clock ticks.
long cputicks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may contain spaces or parentheses itself, so
    // parsing starts after the last closing one.
    size_t close = all.rfind(')');
    // A process that is gone leaves nothing to read, which ends here as -1.
    if (close == std::string::npos)
        return -1;
    // Skipping the parenthesis and the space after it makes field 3 the first word read. The loop
    // counts from 3 to match the numbering of the stat file, where utime is 14 and stime 15.
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// Polls every 10 ms until the limit. A true result also means the child has been collected, so its
// pid must not be waited for again.
bool waitexit(pid_t pid, int* status, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Startup, IdlesQuietlyAndExitsCleanlyOnSigterm)
{
    // An environment variable takes precedence over the path compiled in.
    const char* binary = getenv("QUORVEL_BINARY") ? getenv("QUORVEL_BINARY") : QUORVEL_BINARY;
    testpeers::TempDir home;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child alone: the program gets an empty home, away from the user's real
        // settings, and needs no display.
        setenv("HOME", home.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path + "/data").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(binary, binary, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the forked copy without running the test
        // program's exit handlers.
        _exit(127);
    }
    // Gives start-up time to finish, so that its files exist and its work is not counted as idle
    // use.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    ASSERT_FALSE(waitpid(pid, &status, WNOHANG) == pid) << "the program ended on its own, status " << status;
    // Start-up made the settings folder and file, private to the user.
    struct stat st;
    std::string prefs = home.path + "/config/Quorvel Preferences";
    ASSERT_EQ(stat(prefs.c_str(), &st), 0) << prefs;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((prefs + "/Quorvel Settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    long before = cputicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long after = cputicks(pid);
    long hz = sysconf(_SC_CLK_TCK);
    // Well under 5% of a core while idle: at most 10 ticks of CPU in 2 s at 100 Hz.
    EXPECT_LE(after - before, hz * 2 / 20) << "idle loop used " << (after - before) << " ticks in 2 s";
    kill(pid, SIGTERM);
    bool ended = waitexit(pid, &status, 5000);
    if (!ended) {
        // A program that ignored SIGTERM is killed and collected before the fatal check below, so
        // it cannot outlive the test.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "no exit within 5 s of SIGTERM";
    // Exit through a signal would mean SIGTERM was not handled; the program has to return 0 by
    // itself.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
