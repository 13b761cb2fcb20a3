#pragma once

#include <string>
#include <vector>

namespace velmora::platform {

// Starts an executable with arguments (no shell), output discarded, waits for
// it and returns its exit status (128 + signal number when a signal ended it).
// Failing to start throws PlatformError.
int runProgram(const std::string& executable, const std::vector<std::string>& arguments);

struct ProgramResult {
    int status = 0;
    std::string output; // stdout and stderr together
};

// The same for a program found on the PATH, its output kept.
ProgramResult runProgramCapturing(const std::string& program, const std::vector<std::string>& arguments);

} // namespace velmora::platform
