// A test binary can run as the program itself: a test starts it again as a
// child with QUORVEL_TEST_PROGRAM set, and the function registered here runs
// in place of the tests (with the test's own hooks set, such as scripted
// answers to questions).
#pragma once

using TestProgram = int (*)(int argc, char** argv);
extern TestProgram testprogram;
