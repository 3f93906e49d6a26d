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
// Start-up's last step: the macro menu built, the settings file's session
// defaults read into a session made at start-up (and released), and the
// launch macro run.
int32_t openlaunchres();
// Posts the launch macro ('CONN' 2) once, then forgets it.
void dolaunchmacro();
