/*
 * Checks that the environment built for a shell's child names the chosen terminal once, adds
 * TERMCAP for vt100 alone and leaves the parent's variables as they were.
 */
#include "core/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

TEST(ShellEnvironment, TermAndTermcapAreSetForTheChildOnly)
{
    // With TERM already set, a builder that merely appended its own entry would be counted twice.
    setenv("TERM", "xterm-parent", 1);
    std::vector<std::string> env = pty_childenvironment("vt100");
    int terms = 0, termcaps = 0;
    for (auto& e : env) {
        terms += e.compare(0, 5, "TERM=") == 0;
        termcaps += e.compare(0, 8, "TERMCAP=") == 0;
    }
    EXPECT_EQ(terms, 1);
    EXPECT_EQ(termcaps, 1);
    EXPECT_NE(std::find(env.begin(), env.end(), "TERM=vt100"), env.end());
    EXPECT_STREQ(getenv("TERM"), "xterm-parent") << "the program's own environment is untouched";
    env = pty_childenvironment("vt220");
    for (auto& e : env)
        EXPECT_NE(e.compare(0, 8, "TERMCAP="), 0) << "TERMCAP only for vt100";
    EXPECT_EQ(std::strlen(vt100cap), 397u);
}

} // namespace
