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
    // The shell's code for a command ended by Ctrl-C.
    interruptedByUser = 130,
};

// The exit statuses as --help and the manual page state them.
inline constexpr const char* exitStatusText = "Exit status: 0 success, 1 failure, 2 bad usage, 3 the server "
                                              "refused the login, 4 a sync left messages or folders out, or verify "
                                              "found server messages the archive lacks (each lists them), 130 "
                                              "interrupted (Ctrl-C).";

} // namespace velmora::cli
