// The program's entry point.
#include "core/mainloop.h"

// Leak-checker suppressions for sanitizer builds: fontconfig holds its
// configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    quorvel_main(argc, argv);
    return 0;
}
