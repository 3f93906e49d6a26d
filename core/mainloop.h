// Start-up, the main loop and the background passes.
#pragma once
#include <cstdint>

// Brings the program up and enters run(); never returns.
[[noreturn]] void quorvel_main(int argc, char** argv);
