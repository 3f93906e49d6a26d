// Test entry: every test runs headless.
#include <gtest/gtest.h>
#include "platform/dialogs.h"
#include "platform/navigation.h"
#include "platform/printing.h"
#include "support/testprogram.h"

#include <cstdio>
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

// A modal dialog that a test did not expect is answered as a user pressing
// Return would (its default item), after its texts are shown on stderr, so
// that no test waits for a user who is not there.
static bool answerunexpected(WindowPtr d, int16_t* item, void*)
{
    std::string texts;
    for (int16_t i = 1; i <= countditems(d); i++) {
        Str255 t;
        getdialogitemtext(d, i, t);
        if (t[0])
            texts += " [" + std::string(reinterpret_cast<char*>(t + 1), t[0]) + "]";
    }
    std::fprintf(stderr, "Quorvel test: a dialog was answered by default:%s\n", texts.c_str());
    *item = getdialogdefaultitem(d);
    return true;
}

// A file chooser that a test did not expect is cancelled.
static void cancelunexpected(void* qfiledialog, void*)
{
    std::fprintf(stderr, "Quorvel test: a file chooser was cancelled by default\n");
    navreject(qfiledialog);
}

// A page set-up or print dialog that a test did not expect is cancelled.
static void cancelprint(void* dialog, int16_t, PrintDialogAnswer*, void*)
{
    std::fprintf(stderr, "Quorvel test: a print dialog was cancelled by default\n");
    prdialogreject(dialog);
}

int main(int argc, char** argv)
{
    // Also in a test that runs as the program: nobody is there to answer.
    setmodaldialogscript(answerunexpected, nullptr);
    setnavscript(cancelunexpected, nullptr);
    setprintscript(cancelprint, nullptr);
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
    // Peers are the system's programs: a python3 or telnet of the user's own
    // (a version manager's shim, say) is neither what a fresh machine has nor
    // always quick to start.
    std::string path = "/usr/bin:/bin:/usr/sbin:/sbin";
    if (const char* old = getenv("PATH"))
        path += std::string(":") + old;
    setenv("PATH", path.c_str(), 1);
    // The build's own resource file and source tree, unless the caller named others.
    setenv("QUORVEL_RSRC", QUORVEL_BUILD_RSRC, 0);
    setenv("QUORVEL_SOURCE_DIR", QUORVEL_SOURCE_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
