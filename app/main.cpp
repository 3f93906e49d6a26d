// The program's entry point.
#include "app/appleevents.h"
#include "app/startup.h"

#include <cstring>

// Leak-checker suppressions for sanitizer builds: fontconfig holds its
// configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    // The scripting client sends one event to the running program and ends.
    if (argc > 1 && std::strcmp(argv[1], "--send") == 0)
        return aesendmain(argc - 2, argv + 2);
    quorvel_main(argc, argv);
    return 0;
}
