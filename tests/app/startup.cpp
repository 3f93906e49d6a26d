// The program as a whole: it starts, idles without spinning, and quits on SIGTERM.
#include "support/cputime.h"
#include "support/peers.h"
#include "support/ticks.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The program under test: killed at the end unless it has been collected.
struct Child {
    pid_t pid = -1;
    int status = 0;
    bool collected = false;
    ~Child()
    {
        if (pid > 0 && !collected) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool ended()
    {
        if (!collected && waitpid(pid, &status, WNOHANG) == pid)
            collected = true;
        return collected;
    }
};

TEST(Startup, IdlesQuietlyAndExitsCleanlyOnSigterm)
{
    const char* binary = getenv("QUORVEL_BINARY") ? getenv("QUORVEL_BINARY") : QUORVEL_BINARY;
    testpeers::TempDir home;
    Child child;
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        setenv("HOME", home.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path + "/data").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Start-up made the settings folder and file, private to the user.
    std::string prefs = home.path + "/config/Quorvel Preferences";
    std::string settings = prefs + "/Quorvel Settings";
    struct stat st;
    EXPECT_TRUE(waituntil([&] { return child.ended() || stat(settings.c_str(), &st) == 0; }, 60000, 10));
    ASSERT_FALSE(child.ended()) << "the program ended on its own, status " << child.status;
    ASSERT_EQ(stat(prefs.c_str(), &st), 0) << prefs;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Idle: well under 5% of a core, at most 10 ticks of CPU in any 2 s at 100 Hz.
    // The rest of start-up may still be running, so the 2 s are the first quiet ones.
    using clock = std::chrono::steady_clock;
    const long limit = sysconf(_SC_CLK_TCK) * 2 / 20;
    std::deque<std::pair<clock::time_point, long>> samples;
    long used = 0;
    bool idle = waituntil(
        [&] {
            auto now = clock::now();
            samples.emplace_back(now, cputicks(child.pid));
            while (samples.size() > 1 && now - samples[1].first >= std::chrono::seconds(2))
                samples.pop_front();
            used = samples.back().second - samples.front().second;
            return now - samples.front().first >= std::chrono::seconds(2) && used <= limit;
        },
        60000, 50);
    EXPECT_TRUE(idle) << "the idle loop used " << used << " ticks in 2 s";
    ASSERT_FALSE(child.ended()) << "the program ended on its own, status " << child.status;

    kill(child.pid, SIGTERM);
    ASSERT_TRUE(waituntil([&] { return child.ended(); }, 30000, 10)) << "no exit within 30 s of SIGTERM";
    ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal " << WTERMSIG(child.status);
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

} // namespace
