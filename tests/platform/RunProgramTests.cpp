/*
 * Checks runProgram's results: the exit status, 128 plus the signal number for a killed child (9
 * gives 137), and PlatformError when the program can't start.
 */
#include "platform/Error.h"
#include "platform/RunProgram.h"

#include <gtest/gtest.h>

using namespace velmora::platform;

TEST(RunProgram, ReportsExitStatusAndStartFailure)
{
    EXPECT_EQ(runProgram("/bin/sh", {"-c", "echo noise; exit 0"}), 0);
    EXPECT_EQ(runProgram("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(runProgram("/bin/sh", {"-c", "kill -9 $$"}), 128 + 9);
    EXPECT_THROW(runProgram("/nonexistent/tar", {}), velmora::PlatformError);
}
