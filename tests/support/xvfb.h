// A private X display (Xvfb) for tests that need real windows, and small
// helpers to run the X tools against it with deadlines.
#pragma once
#include "platform/events.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace xtest {

using Clock = std::chrono::steady_clock;

// Starts a program; its pid, or -1.  stdout goes to outfd when >= 0.
inline pid_t spawn(const std::vector<std::string>& args, int outfd = -1, bool quiet = false)
{
    char** env = environ;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outfd >= 0)
        posix_spawn_file_actions_adddup2(&fa, outfd, 1);
    if (quiet) {
        // A server that outlives a failed test must not hold the test's output open.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), env) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits for a child with a deadline, running `meanwhile` between looks; the
// exit status, or -1 when it had to be killed.
inline int waitfor(pid_t pid, double seconds, const std::function<void()>& meanwhile = {})
{
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        if (meanwhile)
            meanwhile();
        else
            usleep(5000);
    }
}

// Runs a program to its end and gives its output (empty on failure).
inline std::string output(const std::vector<std::string>& args, double seconds,
                          const std::function<void()>& meanwhile = {})
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    pid_t pid = spawn(args, fds[1]);
    close(fds[1]);
    std::string out;
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
    };
    if (pid > 0)
        waitfor(pid, seconds, [&] {
            drain();
            if (meanwhile)
                meanwhile();
            else
                usleep(5000);
        });
    drain();
    close(fds[0]);
    return out;
}

// Polls `done` until it holds or the deadline passes, running `step` between looks.
inline bool until(double seconds, const std::function<bool()>& done, const std::function<void()>& step)
{
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
        if (Clock::now() > end)
            return false;
        step();
    }
    return true;
}

// An Xvfb server on a display of its own choosing; DISPLAY names it while it lives.
struct Display {
    pid_t pid = -1;
    std::string name;
    Display(int width = 1280, int height = 1024)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // -noreset: the tools' short connections must not reset the server
        // while a slower client (the program under test) is still connecting.
        // -r: no auto-repeat.  xdotool lets go of a chord's modifiers before
        // its key, and a loaded machine can hold the key down past the repeat
        // delay: the server would then type the bare key ("n" after
        // Ctrl+Shift+N) or a letter twice.
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry, "-nolisten", "tcp",
                     "-noreset", "-r"},
                    -1, true);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 100) > 0) {
                char c;
                if (read(fds[0], &c, 1) != 1)
                    break;
                number += c;
            }
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (!number.empty()) {
            name = ":" + number;
            setenv("DISPLAY", name.c_str(), 1);
        }
    }
    ~Display()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitfor(pid, 10);
        }
    }
    bool ok() const { return !name.empty(); }
};

struct Tool {
    const char* program;
    const char* package;
};

// The start of every test on a display: Xvfb, xdotool and the other tools it
// names on the machine (a missing one fails the test), the server up, and Qt
// set to draw on it.  Call it through ASSERT_NO_FATAL_FAILURE, so that a
// failure here ends the test too.
inline void startdisplay(const Display& display, std::initializer_list<Tool> more = {})
{
    REQUIRE_PEER("Xvfb", "xvfb");
    REQUIRE_PEER("xdotool", "xdotool");
    for (const Tool& t : more)
        REQUIRE_PEER(t.program, t.package);
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// The X window of a title (the first match), or "" when none shows within the time.
inline std::string findwindow(const std::string& title, double seconds, const std::function<void()>& step)
{
    std::string id;
    until(
        seconds,
        [&] {
            id = output({"xdotool", "search", "--name", "^" + title + "$"}, 5, step);
            size_t nl = id.find('\n');
            if (nl != std::string::npos)
                id = id.substr(0, nl);
            return !id.empty();
        },
        step);
    return id;
}

// The window of a title that a started program shows: "" when the time
// passes (the program is then killed) or the program ends first (then
// *status holds its exit status, or 128 + its signal).
inline std::string findprogramwindow(pid_t pid, const std::string& title, double seconds, int* status)
{
    *status = -1;
    bool ended = false;
    std::string id;
    until(
        seconds,
        [&] {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                ended = true;
                return true;
            }
            id = findwindow(title, 0, [] { usleep(20000); });
            return !id.empty();
        },
        [] { usleep(20000); });
    if (ended)
        return "";
    if (id.empty()) { // still starting, or hung: it must not outlive the test
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return id;
}

} // namespace xtest
