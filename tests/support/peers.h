// Helpers for tests that talk to real peer programs.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

namespace testpeers {

// Full path of a program on PATH (or in /usr/sbin, /usr/lib/...), or "" when absent.
std::string findprogram(const std::string& name);

// Fails the current test with the install command when the program is missing.
// Use as: REQUIRE_PEER("socat", "socat");
#define REQUIRE_PEER(program, package)                                                   \
    do {                                                                                 \
        if (testpeers::findprogram(program).empty()) {                                   \
            FAIL() << "peer program '" << (program) << "' is missing; install it with: " \
                   << "apt-get install -y " << (package);                                \
        }                                                                                \
    } while (0)

// A fresh temporary folder, removed with its contents when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// A free TCP port on 127.0.0.1.  It is free only now: another program may
// take it before a peer binds it, so start peers through startonport().
int freeport();
// Something accepts connections on 127.0.0.1:port (the probe is a connection).
bool listening(int port);

// What a peer holds on its port: a listening TCP socket, a UDP socket, or both.
enum { kPortTcp = 1, kPortUdp = 2 };

// A child of `parent` runs (not ended), named `name` when one is given; from /proc.
bool childrunning(pid_t parent, const std::string& name = "");

// The process `pid` or one it started holds a socket on `port` (any local
// address) of each kind in `kinds`, and no other program holds one there.
// Read from /proc: no connection is made, so a peer that takes its first
// client for its console is left alone.
bool holdsport(pid_t pid, int port, int kinds = kPortTcp);

// Starts a peer on a port of its own.  `start(port)` starts it on a free port
// and gives its pid (or -1); the peer is up once holdsport() says so.  When it
// ends first, or does not get there in `ms` (another program took the port),
// `stop()` ends it and another port is tried, a few times.  The port, or 0
// with the reason in `why`.
int startonport(const std::function<pid_t(int port)>& start, const std::function<void()>& stop, std::string* why,
                int kinds = kPortTcp, int ms = 20000);

// A port of 127.0.0.1 where nothing listens, kept so while the record lives:
// a socket bound there without listening, so connections are refused and no
// other program can take the port.
struct ClosedPort {
    int fd = -1;
    int port = 0;
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
};

// The source tree (for fixtures under tests/fixtures).
std::string sourcedir();

// A Python peer that accepts one client: the listener on a free port of
// 127.0.0.1, its port printed on the first line, then `body` with the client as c.
inline std::string pythonpeer(const std::string& body)
{
    return "import select, socket, sys, time\n"
           "srv = socket.socket()\n"
           "srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
           "srv.bind(('127.0.0.1', 0))\n"
           "srv.listen(1)\n"
           "print(srv.getsockname()[1], flush=True)\n"
           "c, _ = srv.accept()\n" +
        body;
}

} // namespace testpeers
