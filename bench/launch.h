// What the benchmarks that start the built program on a display share: a
// private home, the start with session documents, the first-run notice
// answered through xdotool, the program's shells counted, the load average.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace benchlaunch {

using Clock = std::chrono::steady_clock;

inline int childcount(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int n = 0;
    std::string c;
    while (f >> c)
        n++;
    return n;
}

// The ids of the windows whose title matches (an anchored pattern), from xdotool.
inline std::vector<std::string> windowsnamed(const std::string& title)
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
inline bool acceptnotice(pid_t pid)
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
        std::string command = "xdotool windowfocus --sync " + ids[0] + " key --window " + ids[0] +
            " Return >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < 20 && !windowsnamed(title).empty(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A private home for one run: HOME, the XDG folders and the runtime folder.
inline std::string privatehome(const char* name)
{
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return "";
    setenv("HOME", tmpl.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", tmpl.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
    setenv("PS1", "$ ", 1);
    return tmpl;
}

// Starts the program with these documents; -1 when it cannot be started.
// QUORVEL_BENCH_BINARY names another build's program to measure instead.
inline pid_t startprogram(const char* binary, const std::vector<std::string>& documents)
{
    if (const char* other = getenv("QUORVEL_BENCH_BINARY"))
        binary = other;
    std::vector<std::string> args{binary};
    args.insert(args.end(), documents.begin(), documents.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

inline void stopprogram(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The CPU time all of a process's threads have used so far, in nanoseconds
// (the scheduler's own count, finer than the clock ticks of /proc/PID/stat);
// -1 once it is gone.
inline long long cpunanos(pid_t pid)
{
    std::error_code ec;
    long long total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(task.path() / "schedstat");
        long long ns = 0;
        if (f >> ns) {
            total += ns;
            any = true;
        }
    }
    return any ? total : -1;
}

// The one-minute load average, from /proc.
inline double loadaverage()
{
    std::ifstream f("/proc/loadavg");
    double one = -1;
    f >> one;
    return one;
}

} // namespace benchlaunch
