// Test entry: every test runs headless.
#include <gtest/gtest.h>
#include "support/testprogram.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Leak-checker suppressions for system libraries that keep caches until exit
// (fontconfig holds its configuration for the life of the process).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

TestProgram testprogram = nullptr;

// The private runtime folder of this run, removed at its end.
static std::string runtimefolder;
static pid_t runtimeowner;
static void removeruntimefolder()
{
    std::error_code ec;
    if (!runtimefolder.empty() && getpid() == runtimeowner) // not in a forked child
        std::filesystem::remove_all(runtimefolder, ec);
}

int main(int argc, char** argv)
{
    if (getenv("QUORVEL_TEST_PROGRAM") && testprogram)
        return testprogram(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Tests never meet the user's running Quorvel, nor each other's: the event
    // socket of every program they start lies in a runtime folder of their own.
    char runtime[] = "/tmp/quorvel-run-XXXXXX";
    if (mkdtemp(runtime)) {
        runtimefolder = runtime;
        runtimeowner = getpid();
        std::atexit(removeruntimefolder);
        setenv("XDG_RUNTIME_DIR", runtime, 1);
    }
    // The build's own resource file and source tree, unless the caller named others.
    setenv("QUORVEL_RSRC", QUORVEL_BUILD_RSRC, 0);
    setenv("QUORVEL_SOURCE_DIR", QUORVEL_SOURCE_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
