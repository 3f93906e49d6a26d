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

} // namespace testpeers
