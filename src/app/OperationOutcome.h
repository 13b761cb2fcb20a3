#pragma once

#include "platform/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class Operation {
    sync,
    connectionTest,
    signIn,
    passwordSave,
    snapshot,
    archiveClear,
    messageDeletion,
    gmailPrune,
    dateRepair,
    emlImport,
    archiveExport,
    mailExport,
    archiveImport,
    archiveMove,
    snapshotFolder,
    attachmentSave,
    verification,
    providerSignIn,
};

enum class OutcomeKind {
    succeeded,
    failed,
    cancelled,
    refused, // not started: something it needs is missing, or other work holds the archive
};

// What a finished controller operation did, as data: front ends choose exit
// codes, dialogs and flows from it and show its text.
struct OperationOutcome {
    Operation operation = Operation::sync;
    OutcomeKind kind = OutcomeKind::succeeded;
    std::string text {};
    // Failed because the server refused the credentials.
    bool authenticationRejected = false;
    // A failed sync that will be tried again after this delay.
    std::optional<std::chrono::seconds> retryIn {};
    // The server limits the account: the local time of day ("14:05") the
    // retry waits for, when the limit can be expected to have passed.
    std::optional<std::string> limitLiftsAt {};
    // Messages downloaded, imported, repaired or pruned; folders found.
    std::int64_t count = 0;
    std::optional<platform::Path> snapshot {};
    // Where a package, a moved archive or a saved attachment went.
    std::optional<platform::Path> location {};
    // The files it wrote there (saved attachments), in order.
    std::vector<platform::Path> files {};
    // Each publication differs from the one before, even when it repeats it.
    std::uint64_t sequence = 0;

    bool succeeded() const { return kind == OutcomeKind::succeeded; }
    bool operator==(const OperationOutcome&) const = default;
};

} // namespace velmora
