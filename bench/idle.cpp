// bench: needs a display
// CPU that Quorvel spends while ten local-shell sessions sit open and idle:
// the program is started with ten session documents, left to settle once
// every shell is running and their start-up output is over, and its user and system time (from /proc) over ten
// seconds of idling is reported as a share of one core (the target is < 1%).
#include "tests/support/cputime.h"
#include "tests/terminal/sessiondocument.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int childcount(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int n = 0;
    std::string c;
    while (f >> c)
        n++;
    return n;
}

// The ids of the windows of a title on the display, from xdotool.
std::vector<std::string> windowsnamed(const std::string& title)
{
    std::vector<std::string> ids;
    std::string command = "xdotool search --name '^" + title + "$' 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[64];
        while (std::fgets(line, sizeof line, p)) {
            std::string id(line);
            while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
                id.pop_back();
            if (!id.empty())
                ids.push_back(id);
        }
        pclose(p);
    }
    return ids;
}

// A fresh home's first start asks about cryptography: agreed to as a person
// does, with Return to the focused notice, until it goes.  False when it
// never came or never went.
bool acceptnotice(pid_t pid)
{
    const char* title = "Cryptography";
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (windowsnamed(title).empty()) {
        if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (;;) {
        std::vector<std::string> ids = windowsnamed(title);
        if (ids.empty())
            return true;
        if (Clock::now() > deadline)
            return false;
        std::string command = "xdotool windowfocus --sync " + ids[0] + " key --window " + ids[0] + " Return >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < 20 && !windowsnamed(title).empty(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void BM_IdleTenSessions(benchmark::State& state)
{
    // The first-run notice is answered through X: tools/dev.sh bench gives this a private display.
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    const int sessions = 10;
    char tmpl[] = "/tmp/quorvel-idle.XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string dir = tmpl;
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PS1", "$ ", 1);
    std::vector<std::string> args{QUORVEL_BINARY};
    for (int i = 1; i <= sessions; i++) {
        args.push_back(dir + "/Idle " + std::to_string(i));
        if (!writeshelldocument(args.back())) {
            state.SkipWithError("could not write a session document");
            return;
        }
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("could not start quorvel");
        return;
    }
    if (!acceptnotice(pid)) {
        state.SkipWithError("the first-run notice was not answered");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(dir);
        return;
    }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (childcount(pid) < sessions && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double share = -1;
    if (childcount(pid) >= sessions) {
        // The shells' start-up output is over once, after five seconds, a
        // second passes with little work (a deadline keeps a busy program
        // from stalling this).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        auto settled = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            long a = cputicks(pid);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            long b = cputicks(pid);
            if (a < 0 || b < 0 || b - a < sysconf(_SC_CLK_TCK) / 20 || Clock::now() > settled)
                break;
        }
        const double seconds = 10;
        for (auto _ : state) {
            long before = cputicks(pid);
            auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            long after = cputicks(pid);
            double wall = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(wall);
            if (before >= 0 && after >= 0)
                share = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / wall;
        }
    } else {
        state.SkipWithError("the ten shells did not start");
    }
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);
    state.counters["cpu_percent_of_a_core"] = share;
}

} // namespace

BENCHMARK(BM_IdleTenSessions)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
