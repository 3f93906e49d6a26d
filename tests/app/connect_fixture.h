// Shared set-up of the connection tests: sessions made and released, received
// bytes and alerts captured, the main loop's servicing pass pumped until a
// condition holds, and peer programs started and stopped.
#pragma once
#include "config/strings.h"
#include "app/ioservice.h"
#include "core/mainloop.h"
#include "menus/menus.h"
#include "core/session.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "support/peers.h"
#include "support/ticks.h"
#include "terminal/terminal.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace conntest {

inline std::map<SessionRecord*, std::string>& received()
{
    static std::map<SessionRecord*, std::string> r;
    return r;
}
inline std::vector<std::string>& alerts()
{
    static std::vector<std::string> a;
    return a;
}
inline void capture(SessionRecord* s, const uint8_t* data, int32_t count)
{
    received()[s].append(reinterpret_cast<const char*>(data), size_t(count));
}
inline void recordalert(const char* text)
{
    alerts().emplace_back(text);
}

// A peer program with its standard output on a pipe.
struct Peer {
    pid_t pid = -1;
    int out = -1;
    std::string seen;

    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { stop(); }

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        seen.clear();
        int p[2];
        if (pipe(p) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            close(p[0]);
            for (auto& e : env)
                putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> av;
            for (auto& a : argv)
                av.push_back(const_cast<char*>(a.c_str()));
            av.push_back(nullptr);
            setpgid(0, 0);
            execvp(av[0], av.data());
            _exit(127);
        }
        close(p[1]);
        out = p[0];
        fcntl(out, F_SETFL, O_NONBLOCK);
        return pid > 0;
    }
    // Reads what the peer printed so far.
    const std::string& output()
    {
        char buf[4096];
        ssize_t n;
        while (out >= 0 && (n = read(out, buf, sizeof buf)) > 0)
            seen.append(buf, size_t(n));
        return seen;
    }
    bool waitoutput(const std::string& text, int ms = 30000)
    {
        return waituntil([&] { return output().find(text) != std::string::npos; }, ms, 10);
    }
    // Starts the peer on a free port that it holds itself (see
    // testpeers::startonport), `argv(port)` its command line.  The port, or 0
    // with the reason and what the peer printed in `why`.
    int startonport(const std::function<std::vector<std::string>(int port)>& argv, std::string* why,
                    int kinds = testpeers::kPortTcp, int ms = 20000)
    {
        int port = testpeers::startonport([&](int p) { return start(argv(p)) ? pid : pid_t(-1); },
                                          [this] {
                                              output();
                                              stop();
                                          },
                                          why, kinds, ms);
        if (port == 0)
            *why += "; it printed: " + seen;
        return port;
    }
    void stop()
    {
        if (pid > 0) {
            kill(-pid, SIGTERM);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0)
            close(out);
        out = -1;
    }
};

// The application's messages, read once per test program.
inline void loadappstrings()
{
    static bool loaded = false;
    if (!loaded && openresfilepath(applicationresourcepath(), fsRdPerm) > 0)
        getstringtables();
    loaded = true;
}

struct ConnTest : ::testing::Test {
    void SetUp() override
    {
        received().clear();
        alerts().clear();
        conn_emulatorinput = capture;
        savedalert = conn_alerted;
        conn_alerted = recordalert;
        signal(SIGPIPE, SIG_IGN);
        // The application's resources (its dialogs and strings) and the menus,
        // as start-up makes them: features ask the menus whether they are
        // barred.  A fixture that ran before in the same program may have
        // closed the resource file its menus were built from; without it a
        // transfer finds no progress dialog and takes itself for cancelled.
        bool resources = counttypes() > 0 || openresfilepath(applicationresourcepath(), fsRdPerm) != -1;
        if (!menu[28] && resources)
            setupmenu();
    }
    void TearDown() override
    {
        while (conncount > 0)
            releaseconn(conns[conncount - 1], 0);
        conn_emulatorinput = nullptr;
        conn_alerted = savedalert;
    }
    void (*savedalert)(const char*) = nullptr;
    // A session of a kind with host text, current.
    SessionRecord* newsession(uint16_t kind, const std::string& host = "")
    {
        EXPECT_EQ(makeconn(), 0);
        SessionRecord* s = emdp;
        s->kind = kind;
        if (!host.empty())
            s->hostspec = newhandlefrom(host.c_str(), host.size() + 1);
        return s;
    }
    // Runs the servicing pass and due timers until `done` holds or `ms` pass; true when it held.
    static bool pump(const std::function<bool()>& done, int ms = 15000)
    {
        return waituntil(
            [&] {
                io_service();
                tm_main();
                return done();
            },
            ms, 1);
    }
    // Sends text through a session's put-byte and flush slots.
    static void type(SessionRecord* s, const std::string& text)
    {
        getcontext(s);
        for (unsigned char c : text)
            EXPECT_EQ(s->transport.putbyte(c), 0);
        s->transport.flush();
    }
    static std::string& got(SessionRecord* s) { return received()[s]; }
    // The session has no connection left and its end has been reported.
    static bool ended(SessionRecord* s)
    {
        return !s->connected && !s->net.connecting && !s->net.openpending && s->net.closereason == 0 &&
            s->net.lastreport[0];
    }
};

// The scripted TN3270 host (tests/fixtures/tn3270/host.py) playing the script
// file `script` on a port of its own; the port, or 0 with the reason in `why`.
inline int start3270host(Peer& host, const std::string& script, std::string* why)
{
    return host.startonport(
        [&](int p) {
            return std::vector<std::string>{"python3", testpeers::sourcedir() + "/tests/fixtures/tn3270/host.py",
                                            std::to_string(p), script};
        },
        why);
}

// Hercules with no operating system, its configuration in `dir` and its 3270
// console on a port of its own of 127.0.0.1; the port, or 0 with the reason in `why`.
inline int starthercules(Peer& hercules, const std::string& dir, std::string* why)
{
    return hercules.startonport(
        [&](int p) {
            std::ofstream(dir + "/hercules.cnf")
                << "ARCHMODE S/370\nMAINSIZE 2\nNUMCPU 1\nCNSLPORT 127.0.0.1:" << p << "\n0010 3270\n";
            // Hercules does not end on SIGTERM: the shell around it kills it outright.
            return std::vector<std::string>{"sh", "-c",
                                            "cd '" + dir +
                                                "' && { hercules -d -f hercules.cnf 2>&1 & h=$!; "
                                                "trap 'kill -9 $h' TERM; wait $h; }"};
        },
        why, testpeers::kPortTcp, 30000);
}

// Debian's telnetd under the private inetd of tests/fixtures/telnet, with the
// test login, on a free port of 127.0.0.1; `options` go to telnetd before the
// login program.  Fails the test when a program is missing or the inetd does
// not start on a port of its own.  Use as: ASSERT_NO_FATAL_FAILURE(starttelnetd(inetd, &port));
inline void starttelnetd(Peer& inetd, int* port, const std::vector<std::string>& options = {})
{
    std::string telnetd = testpeers::findprogram("telnetd");
    if (telnetd.empty())
        telnetd = testpeers::findprogram("in.telnetd");
    ASSERT_FALSE(telnetd.empty()) << "peer program 'telnetd' is missing; install it with: "
                                  << "apt-get install -y inetutils-telnetd";
    REQUIRE_PEER("python3", "python3");
    std::string fixtures = testpeers::sourcedir() + "/tests/fixtures/telnet/";
    std::string why;
    *port = inetd.startonport(
        [&](int p) {
            std::vector<std::string> argv = {"python3", fixtures + "inetd.py", std::to_string(p), telnetd, "-h"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.insert(argv.end(), {"-E", fixtures + "testlogin.sh"});
            return argv;
        },
        &why);
    ASSERT_NE(*port, 0) << "the private inetd did not start: " << why;
}

// A serial line stood in for by a socat pty pair made in `dir`: `ours` is the
// end a session opens; `far`, the other end, opened raw and non-blocking.
// Use as: ASSERT_NO_FATAL_FAILURE(startptyline(socat, dir, &ours, &far));
inline void startptyline(Peer& socat, const std::string& dir, std::string* ours, int* far)
{
    REQUIRE_PEER("socat", "socat");
    *ours = dir + "/ours";
    const std::string theirs = dir + "/theirs";
    ASSERT_TRUE(socat.start({"socat", "pty,raw,echo=0,link=" + *ours, "pty,raw,echo=0,link=" + theirs}));
    struct stat st;
    waituntil([&] { return stat(ours->c_str(), &st) == 0 && stat(theirs.c_str(), &st) == 0; }, 30000, 10);
    ASSERT_EQ(stat(theirs.c_str(), &st), 0) << "socat made no pty pair";
    *far = open(theirs.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(*far, 0);
    termios t;
    tcgetattr(*far, &t);
    cfmakeraw(&t);
    tcsetattr(*far, TCSANOW, &t);
}

} // namespace conntest
