// Runs the platform tests in the user's locale, as the program does.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Saves keep journals in the user's state folder; ctest points it into
    // the build tree, and a run by hand must not reach the real one either.
    if (std::getenv("XDG_STATE_HOME") == nullptr) setenv("XDG_STATE_HOME", "/tmp/quorvent-test-state", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
