#pragma once

namespace velmora::cli {

// Distinct exit codes, so scripts can tell what happened.
enum ExitCode : int {
    success = 0,
    failure = 1,
    badUsage = 2,
    authenticationFailure = 3,
};

} // namespace velmora::cli
