// Helpers for tests that talk to real peer programs.
#pragma once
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

// A free TCP port on 127.0.0.1.
int freeport();
// Something accepts connections on 127.0.0.1:port (the probe is a connection).
bool listening(int port);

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
