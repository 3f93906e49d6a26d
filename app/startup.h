// Start-up and the main loop.
#pragma once

#include <cstdint>

// Brings the program up and enters run(); never returns.
[[noreturn]] void quorvel_main(int argc, char** argv);
// Start-up up to (not including) run(); 0 or -1.  Tests drive the loop themselves.
int32_t quorvel_startup(int argc, char** argv);
[[noreturn]] void run();
// One pass of run()'s loop body.
void runpass();
