#pragma once

#include "gmail/GmailPruneSession.h"
#include "gmail/GmailPruneTarget.h"
#include "imap/SignInCredential.h"
#include "model/Progress.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

// Moves the server copies of prune targets into Gmail's Bin, proving email by
// email that the server email is byte-identical to the local one.
struct GmailPruning {
    GmailPruning() = delete;

    // Called synchronously on the calling thread at every step.
    using ProgressHandler = std::function<void(const GmailPruneProgress&)>;

    static constexpr const char* verifyingPhase = "Verifying emails";
    static constexpr const char* movingPhase = "Moving emails to Gmail\u2019s Bin";

    // A verification pass that changes nothing and stops at the first doubt,
    // then a move pass that re-checks each email just before labelling it
    // and confirms it in the Bin afterwards. An email found only in the Bin
    // counts as moved. `trash` is the Bin's path as the session discovered
    // it. Throws GmailPruneError, the session's errors, the readers' errors,
    // or CancellationError when stop is requested between two steps. On
    // return every target's server email is in the Bin and was seen there.
    static void moveToTrash(const std::vector<GmailPruneTarget>& targets, const std::string& trash,
        GmailPruneSession& session, const ProgressHandler& progress, std::stop_token stop = {});

    // The whole server phase of a prune on its own connection: connect,
    // sign in, find the Bin, moveToTrash, then end the connection (also on
    // failure). Blocking; run it on the prune's worker thread. The stop token
    // also ends a pending read at once.
    static void signInAndMoveToTrash(const std::string& host, int port, const std::string& username,
        const SignInCredential& credential, const std::vector<GmailPruneTarget>& targets, const ProgressHandler& progress,
        std::stop_token stop = {}, std::chrono::milliseconds readTimeout = std::chrono::seconds(60));
};

} // namespace velmora
