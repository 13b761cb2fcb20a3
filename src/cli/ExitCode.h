#pragma once

namespace velmora::cli {

// Distinct exit codes, so scripts can tell what happened.
enum ExitCode : int {
    success = 0,
    failure = 1,
    badUsage = 2,
    authenticationFailure = 3,
    // The sync finished but left messages or folders out; it lists them, and
    // the next sync tries them again.
    syncIncomplete = 4,
};

} // namespace velmora::cli
