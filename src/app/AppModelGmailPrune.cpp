/*
 * Prunes chosen messages from a Gmail account in three background stages. First it prepares local
 * copies, server targets and a snapshot. Next it signs in and moves the targets to Gmail's Bin,
 * posting progress back. Last it deletes the local copies and reloads the archive.
 * isMaintainingArchive stays set across all stages, which blocks account switching and new prunes.
 * Any stage that fails ends in failGmailPrune, which reloads the list from disk, clears progress
 * and clears the flag.
 */
#include "app/AppModel.h"

#include "app/ErrorText.h"
#include "gmail/GmailPruneTarget.h"
#include "gmail/GmailPruning.h"
#include "model/GmailPruneError.h"

#include <variant>

namespace velmora {

// What the background preparation hands back: the local copies to prune, the
// server targets and the snapshot that covers them.
struct PreparedGmailPrune {
    // The local archived messages to delete once the server move succeeds. Their count can differ
    // from the number of targets.
    std::vector<ArchivedMessage> copies;
    std::vector<GmailPruneTarget> targets;
    // This path is published as latestSnapshotURL and handed to deleteMessages.
    platform::Path snapshot;
};

namespace {

using Outcome = std::variant<std::exception_ptr, std::shared_ptr<PreparedGmailPrune>>;
using Reloaded = std::variant<std::exception_ptr, std::vector<ArchivedMessage>>;

} // namespace

bool AppModel::isGmailAccount() const
{
    // Returns false when no Gmail host test is supplied.
    return services_.isGmailHost && services_.isGmailHost(sourceAccount->server);
}

void AppModel::pruneMessagesFromGmail(const std::unordered_set<UUID>& ids, std::optional<bool> makeSnapshot)
{
    // Refusals here happen before isMaintainingArchive is set, so there is no state to undo.
    auto refuse = [&](const char* why) { publishOutcome({Operation::gmailPrune, OutcomeKind::refused, why}); };
    if (!isGmailAccount())
        return refuse("Server pruning is currently supported only for Gmail IMAP accounts.");
    if (*isScanning || *isRepairingDates || *isMaintainingArchive)
        return refuse("Nothing was pruned: the archive is busy");
    if (ids.empty())
        return refuse("Nothing was pruned: no emails were chosen");
    bool createSnapshot = shouldCreateSnapshot(makeSnapshot);
    // Any running full scan is cancelled before the archive is claimed for maintenance.
    cancelFullScan();
    isMaintainingArchive.set(true);
    lastActivity.set(createSnapshot ? "Checking selected emails and creating archive snapshot…"
                                    : "Checking selected emails; keeping the existing snapshot unchanged…");
    // From here on, failures go through failGmailPrune, so the maintenance flag is always cleared.
    std::variant<SignInCredential, std::string> credential;
    try {
        credential = signInCredential(*sourceAccount);
    } catch (...) {
        return failGmailPrune(std::current_exception());
    }
    // An OAuth refusal passes its own text on with a full stop added. A password account gets a
    // fixed request to save the app password.
    if (auto* refusal = std::get_if<std::string>(&credential))
        return failGmailPrune(std::make_exception_ptr(GmailPruneError(
            sourceAccount->oauth ? *refusal + "." : std::string("Save the Gmail app password before pruning."))));

    auto store = archiveStore_;
    auto list = *messages;
    // Protected messages are passed to preparation, which decides how they affect the targets.
    auto protectedIDs = reviewState->protectedMessages;
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store, list, ids, protectedIDs, createSnapshot](std::stop_token) -> Outcome {
            try {
                auto prepared = GmailPruneTarget::prepare(store->storageRoot(), *list, ids, protectedIDs);
                // Having no server targets is an error, so no snapshot is made and nothing is
                // moved.
                if (prepared.targets.empty())
                    throw GmailPruneError("No emails are selected.");
                auto snapshot = store->snapshotForPruning(createSnapshot);
                // A shared_ptr lets the later stages share the prepared data without copying it.
                return std::make_shared<PreparedGmailPrune>(
                    PreparedGmailPrune {std::move(prepared.copies), std::move(prepared.targets), snapshot});
            } catch (...) {
                return std::current_exception();
            }
        },
        [weak = weak_from_this(), credential = std::get<SignInCredential>(credential), createSnapshot](Outcome outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto* error = std::get_if<std::exception_ptr>(&outcome))
                return self->failGmailPrune(*error);
            self->moveGmailTargets(std::get<1>(outcome), credential, createSnapshot);
        });
}

void AppModel::moveGmailTargets(std::shared_ptr<PreparedGmailPrune> shared, const SignInCredential& credential,
    bool createSnapshot)
{
    // Published before the server move, so the snapshot stays visible even if the move fails.
    latestSnapshotURL.set(shared->snapshot);
    lastActivity.set("Verifying emails and moving them to Gmail’s Bin…");
    // Rechecked because updateSourceAccount can change the server while preparation runs, and it
    // does not consult the busy flags.
    if (!isGmailAccount())
        return failGmailPrune(std::make_exception_ptr(
            GmailPruneError("Server pruning is currently supported only for Gmail IMAP accounts.")));
    const MailAccount account = *sourceAccount;
    auto weak = weak_from_this();
    auto* scheduler = services_.scheduler;
    // The progress callback runs on the worker. It posts each update to the scheduler, and the
    // update is applied only if the model still exists.
    auto progress = [weak, scheduler](const GmailPruneProgress& value) {
        scheduler->post([weak, value] {
            if (auto self = weak.lock())
                self->gmailPruneProgress.set(value);
        });
    };
    runInBackground(
        *scheduler, TaskPriority::userInitiated,
        [account, credential, shared, progress](std::stop_token stop) -> std::exception_ptr {
            try {
                GmailPruning::signInAndMoveToTrash(account.server, checkedPort(account.port), account.emailAddress,
                    credential, shared->targets, progress, stop);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        [weak, shared, createSnapshot](std::exception_ptr error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (error)
                return self->failGmailPrune(error);
            // Local copies are touched only after every target has been moved without error.
            self->pruneLocalCopies(shared, createSnapshot);
        });
}

void AppModel::pruneLocalCopies(std::shared_ptr<PreparedGmailPrune> prepared, bool createSnapshot)
{
    auto count = static_cast<std::int64_t>(prepared->targets.size());
    lastActivity.set("Gmail Bin verified — pruning local copies…");
    // Progress shows count of count while the local files are pruned.
    gmailPruneProgress.set(GmailPruneProgress {"Pruning local copies", count, count, count});
    auto store = archiveStore_;
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store, prepared](std::stop_token) -> Reloaded {
            try {
                // Only now, with every server email proven in Gmail's Bin, do local files move.
                store->deleteMessages(prepared->copies, prepared->snapshot, false);
                return store->load();
            } catch (...) {
                return std::current_exception();
            }
        },
        [weak = weak_from_this(), prepared, count, createSnapshot](Reloaded outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto* error = std::get_if<std::exception_ptr>(&outcome))
                return self->failGmailPrune(*error);
            auto& list = std::get<std::vector<ArchivedMessage>>(outcome);
            auto loaded = list.size();
            self->setMessages(std::move(list));
            self->archiveStatus.set(loaded > 0 ? ArchiveStatus::ready(static_cast<std::int64_t>(loaded))
                                               : ArchiveStatus::notStarted());
            self->scanProgress.set(std::nullopt);
            // Reports targets moved and local copies pruned separately, for example "Moved 3
            // emails to Gmail’s Bin and pruned 3 local copies; snapshot saved".
            self->lastActivity.set("Moved " + std::to_string(count) + " emails to Gmail’s Bin and pruned "
                + std::to_string(prepared->copies.size())
                + (createSnapshot ? " local copies; snapshot saved"
                                  : " local copies; the existing snapshot was kept unchanged"));
            self->gmailPruneProgress.set(std::nullopt);
            self->refreshArchiveAnalysis();
            self->isMaintainingArchive.set(false);
            OperationOutcome done {Operation::gmailPrune, OutcomeKind::succeeded, *self->lastActivity};
            done.count = count;
            done.snapshot = prepared->snapshot;
            self->publishOutcome(std::move(done));
        });
}

// Reloads from disk because earlier stages may already have changed the archive. If the reload
// fails, the shown list is kept.
void AppModel::failGmailPrune(std::exception_ptr error)
{
    try {
        setMessages(archiveStore_->load());
    } catch (...) {
        // The list stays as it was.
    }
    gmailPruneProgress.set(std::nullopt);
    lastActivity.set("Gmail pruning stopped: " + errorDescription(error)
        + " Some emails may already be in Gmail’s Bin; the snapshot is retained.");
    refreshArchiveAnalysis();
    isMaintainingArchive.set(false);
    OperationOutcome failed {Operation::gmailPrune, OutcomeKind::failed, *lastActivity};
    // Marks whether the error was an authentication rejection, so whoever handles the outcome can
    // tell a rejected sign-in from other failures.
    failed.authenticationRejected = isAuthenticationFailure(error);
    noteSignInFailure(error);
    publishOutcome(std::move(failed));
}

} // namespace velmora
