/*
 * Handles review marks, protection and deletion of archived messages, plus the shared background
 * path for archive-changing maintenance. Marking and protection edit a copy of the review state
 * and publish it through publishReviewState, which keeps it in memory even when saving fails.
 * deleteMessages drops protected emails and hands the rest to performArchiveMaintenance. That
 * function refuses while busy, cancels any scan, and runs the operation and a reload under the
 * writer lock on a background task. It then passes a MaintenanceOutcome to
 * finishArchiveMaintenance on the scheduler, which updates the list, the status and the published
 * outcome.
 */
#include "app/AppModel.h"

#include "app/ArchiveBusyError.h"
#include "app/ErrorText.h"

#include <unordered_set>

namespace velmora {

namespace {

// An empty archive reads as not started rather than ready with 0.
ArchiveStatus statusForCount(std::size_t count)
{
    return count > 0 ? ArchiveStatus::ready(static_cast<std::int64_t>(count)) : ArchiveStatus::notStarted();
}

} // namespace

// Carried from the background task to the finish step. Failure and messages can both be set when
// the operation threw but the reload worked.
struct AppModel::MaintenanceOutcome {
    std::optional<platform::Path> snapshot;
    std::optional<std::vector<ArchivedMessage>> messages; // absent when the reload failed
    std::optional<std::string> failure;                   // the error's description
};

void AppModel::setMessagesMarked(const std::unordered_set<UUID>& ids, bool marked)
{
    // Ignored while maintenance runs, and no outcome is published for the ignored call.
    if (*isMaintainingArchive)
        return;
    ArchiveReviewState state = *reviewState;
    for (const UUID& id : ids) {
        // Unmarking ignores protection. Marking skips protected messages and takes the id out of
        // the dismissed candidates.
        if (!marked) {
            state.markedForDeletion.erase(id);
        } else if (!state.protectedMessages.contains(id)) {
            state.markedForDeletion.insert(id);
            state.dismissedCandidates.erase(id);
        }
    }
    publishReviewState(std::move(state));
}

void AppModel::protectCandidate(const UUID& id)
{
    if (*isMaintainingArchive)
        return;
    ArchiveReviewState state = *reviewState;
    state.protectedMessages.insert(id);
    state.markedForDeletion.erase(id);
    state.dismissedCandidates.erase(id);
    publishReviewState(std::move(state));
    // Unlike marking, protection also refreshes the archive analysis.
    refreshArchiveAnalysis();
}

void AppModel::publishReviewState(ArchiveReviewState state)
{
    reviewState.set(state);
    try {
        reviewStore_->save(state);
    } catch (...) {
        // The state stays in memory; the next successful save writes it.
    }
}

// With no snapshot yet, nullopt gives true. With one snapshot, false or nullopt gives false.
bool AppModel::shouldCreateSnapshot(std::optional<bool> makeSnapshot) const
{
    // Nothing is removed from an archive unless a snapshot exists.
    return makeSnapshot.value_or(false) || archiveStore_->snapshotInfo().empty();
}

void AppModel::deleteMessages(const std::unordered_set<UUID>& ids, std::optional<bool> makeSnapshot)
{
    // Protection belongs to the email: one protected folder copy keeps every
    // copy of it (copies share their deduplication key).
    const auto& protectedIDs = reviewState->protectedMessages;
    // Messages without a deduplication key are protected only by their own id.
    std::unordered_set<std::string> protectedKeys;
    for (const ArchivedMessage& message : **messages)
        if (protectedIDs.contains(message.id) && message.deduplicationKey)
            protectedKeys.insert(*message.deduplicationKey);
    std::vector<ArchivedMessage> emails;
    for (const ArchivedMessage& message : **messages)
        if (ids.contains(message.id) && !protectedIDs.contains(message.id)
            && !(message.deduplicationKey && protectedKeys.contains(*message.deduplicationKey)))
            emails.push_back(message);
    // Any empty result after filtering is refused with this text, including ids that match no
    // loaded message.
    if (emails.empty())
        return publishOutcome({Operation::messageDeletion, OutcomeKind::refused,
            "Nothing was deleted: the chosen messages are protected"});
    bool createSnapshot = shouldCreateSnapshot(makeSnapshot);
    // The count is taken after filtering: choosing 5 ids of which 2 are protected reports 3.
    std::string success = std::to_string(emails.size())
        + (createSnapshot ? " messages moved to the Bin; a new snapshot was saved"
                          : " messages moved to the Bin; the existing snapshot was kept unchanged");
    performArchiveMaintenance(Operation::messageDeletion, success,
        [emails = std::move(emails), createSnapshot](const LocalArchiveStore& store) {
            // The snapshot decision is made here on the calling side and captured by value for the
            // background work.
            return store.deleteMessages(emails, std::nullopt, createSnapshot);
        });
}

void AppModel::performArchiveMaintenance(Operation kind, const std::string& success, ArchiveOperation operation)
{
    if (isArchiveBusy())
        return publishOutcome({kind, OutcomeKind::refused, "Another archive operation is running"});
    // Any full scan is asked to stop before maintenance begins.
    cancelFullScan();
    isMaintainingArchive.set(true);
    lastActivity.set("Creating and verifying archive snapshot…");
    auto store = archiveStore_;
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store, operation = std::move(operation), problem = archiveLocationProblem()](std::stop_token) {
            MaintenanceOutcome outcome;
            if (problem) {
                outcome.failure = *problem; // nothing is created on whatever is mounted there
                return outcome;
            }
            try {
                // Another process must not write while files go to the Bin.
                auto writer = holdArchiveWriter(store->storageRoot());
                // The operation runs before the reload so the list shows its effect.
                outcome.snapshot = operation(*store);
                outcome.messages = store->load();
            } catch (...) {
                outcome.failure = errorDescription(std::current_exception());
                try {
                    // Reloaded even after a failure, since the operation may have changed part of
                    // the archive before it threw.
                    outcome.messages = store->load();
                } catch (...) {
                    // The list on screen stays as it was.
                }
            }
            return outcome;
        },
        [weak = weak_from_this(), store, kind, success](MaintenanceOutcome outcome) {
            if (auto self = weak.lock())
                self->finishArchiveMaintenance(store, kind, success, std::move(outcome));
        });
}

void AppModel::finishArchiveMaintenance(const std::shared_ptr<LocalArchiveStore>& store, Operation kind,
    const std::string& success, MaintenanceOutcome outcome)
{
    // A list reloaded from an archive that is no longer open is not shown.
    if (outcome.messages && store == archiveStore_) {
        applyReloadedMessages(std::move(*outcome.messages));
    } else {
        // Without a usable reload the current list stays, and only the analysis and status are
        // refreshed from it.
        refreshArchiveAnalysis();
        archiveStatus.set(statusForCount(messages->size()));
    }
    OperationOutcome finished {kind, OutcomeKind::succeeded};
    if (outcome.failure) {
        finished.kind = OutcomeKind::failed;
        lastActivity.set("Archive operation failed: " + *outcome.failure);
    } else {
        // On success latestSnapshotURL is replaced even when no snapshot was made, and scan
        // progress is cleared.
        latestSnapshotURL.set(outcome.snapshot);
        scanProgress.set(std::nullopt);
        lastActivity.set(success + (outcome.snapshot ? "; snapshot: " + outcome.snapshot->filename().string() : ""));
        finished.snapshot = outcome.snapshot;
    }
    finished.text = *lastActivity;
    // Cleared only after the list and text are updated, just before the outcome is published.
    isMaintainingArchive.set(false);
    publishOutcome(std::move(finished));
}

void AppModel::applyReloadedMessages(std::vector<ArchivedMessage> list)
{
    // The status is computed before the list is moved from.
    auto status = statusForCount(list.size());
    setMessages(std::move(list));
    refreshArchiveAnalysis();
    archiveStatus.set(status);
}

} // namespace velmora
