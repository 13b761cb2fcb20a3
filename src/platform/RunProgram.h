#pragma once

#include <string>
#include <vector>

namespace velmora::platform {

// Starts an executable with arguments (no shell), output discarded, waits for
// it and returns its exit status (128 + signal number when a signal ended it).
// Failing to start throws PlatformError.
int runProgram(const std::string& executable, const std::vector<std::string>& arguments);

} // namespace velmora::platform
