// Test entry: every test runs headless.
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The build's own resource file and source tree, unless the caller named others.
    setenv("QUORVEL_RSRC", QUORVEL_BUILD_RSRC, 0);
    setenv("QUORVEL_SOURCE_DIR", QUORVEL_SOURCE_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
