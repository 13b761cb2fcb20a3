/*
 * Maintenance actions on the local archive: snapshots, clearing, date repair, .eml import and
 * showing the snapshot folder. Snapshot and clear go through performArchiveMaintenance. Date
 * repair runs its own background task and ends in finishDateRepair on the scheduler, while .eml
 * import runs synchronously on the caller. The actions that change the archive first check that no
 * archive operation is running (the import checks only isMaintainingArchive). They write under the
 * archive writer lock, then replace the message list and refresh the analysis. Each action ends by
 * publishing one OperationOutcome.
 */
#include "app/AppModel.h"

#include "app/ArchiveBusyError.h"
#include "app/ErrorText.h"
#include "app/RevealFolder.h"

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

// The match ignores case, so "Note.EML" passes. A name with no extension yields an empty string
// and fails.
bool hasEMLExtension(const platform::Path& url)
{
    std::string extension = url.extension().string();
    // Each char is cast to unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".eml";
}

// files(1) gives "1 file" and files(3) gives "3 files".
std::string files(std::int64_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

void AppModel::createSnapshot()
{
    // The store returns the new snapshot's path, which the shared finish step stores as
    // latestSnapshotURL.
    performArchiveMaintenance(Operation::snapshot, "Snapshot created",
        [](const LocalArchiveStore& store) -> std::optional<platform::Path> { return store.createSnapshot(); });
}

void AppModel::clearArchive(bool includingFiles)
{
    // The success text is fixed here, before the work runs; on success the finish step reports it
    // with only the snapshot name added.
    performArchiveMaintenance(Operation::archiveClear,
        includingFiles ? "Archive cleared; local email files moved to the Bin"
                       : "Database cleared; local email files retained",
        [includingFiles](const LocalArchiveStore& store) -> std::optional<platform::Path> {
            return store.clearArchive(includingFiles);
        });
}

void AppModel::repairArchiveDates()
{
    if (isArchiveBusy())
        return publishOutcome({Operation::dateRepair, OutcomeKind::refused, "Another archive operation is running"});
    isRepairingDates.set(true);
    // Starts at 0 of the current message count with nothing repaired, so the total is the list
    // size before the repair.
    dateRepairProgress.set(DateRepairProgress {0, static_cast<std::int64_t>(messages->size()), 0});
    lastActivity.set("Checking archived email dates…");
    auto store = archiveStore_;
    auto report = [weak = weak_from_this(), scheduler = services_.scheduler](const DateRepairProgress& progress) {
        scheduler->post([weak, progress] {
            auto self = weak.lock();
            // A value that arrives after the repair ended must not replace its final counts.
            if (self && *self->isRepairingDates)
                self->dateRepairProgress.set(progress);
        });
    };
    using Outcome = std::variant<std::string, std::pair<std::int64_t, std::vector<ArchivedMessage>>>;
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store, report](std::stop_token) -> Outcome {
            try {
                // The lock covers both the repair and the reload, so no other process writes
                // between them. It is released when the lambda returns.
                auto writer = holdArchiveWriter(store->storageRoot());
                std::int64_t repaired = store->repairDates(report);
                // The reload gives the finish step the list with the repaired dates.
                return std::pair(repaired, store->load());
            } catch (...) {
                return errorDescription(std::current_exception());
            }
        },
        [weak = weak_from_this()](Outcome outcome) {
            if (auto self = weak.lock())
                self->finishDateRepair(std::move(outcome));
        });
}

void AppModel::finishDateRepair(std::variant<std::string, std::pair<std::int64_t, std::vector<ArchivedMessage>>> outcome)
{
    // Cleared at once. On failure the last posted progress is left as it was, since only the
    // success path sets final counts.
    isRepairingDates.set(false);
    if (auto* failure = std::get_if<std::string>(&outcome)) {
        lastActivity.set("Date repair failed: " + *failure);
        return publishOutcome({Operation::dateRepair, OutcomeKind::failed, *lastActivity});
    }
    auto& [repaired, list] = std::get<1>(outcome);
    auto total = static_cast<std::int64_t>(list.size());
    setMessages(std::move(list));
    refreshArchiveAnalysis();
    // Final counts: 500 messages reloaded with 12 fixed gives {500, 500, 12}.
    dateRepairProgress.set(DateRepairProgress {total, total, repaired});
    lastActivity.set(repaired > 0 ? "Repaired dates for " + std::to_string(repaired) + " messages"
                                  : "Email dates are already correct");
    OperationOutcome done {Operation::dateRepair, OutcomeKind::succeeded, *lastActivity};
    done.count = repaired;
    publishOutcome(std::move(done));
}

AppModel::EMLImportCounts AppModel::importEML(const std::vector<platform::Path>& urls)
{
    EMLImportCounts counts;
    // Only isMaintainingArchive is checked, so an import can run during a scan. The writer
    // handling below allows for that.
    if (*isMaintainingArchive) {
        publishOutcome({Operation::emlImport, OutcomeKind::refused, "Another archive operation is running"});
        return counts;
    }
    // With a location problem, every given path counts as failed and no file is read.
    if (auto problem = archiveLocationProblem()) {
        counts.failed = static_cast<std::int64_t>(urls.size());
        lastActivity.set(*problem);
        setConnectionStatus(ConnectionState::refused, *problem);
        publishOutcome({Operation::emlImport, OutcomeKind::refused, *problem});
        return counts;
    }
    std::vector<ArchivedMessage> collected;
    // A running sync of this process already holds the writer lock.
    std::optional<ArchiveWriterLock> writer;
    bool busy = false;
    auto failed = [&](const platform::Path& url, std::string reason) {
        ++counts.failed;
        counts.reasons.emplace_back(url, std::move(reason));
    };
    for (const platform::Path& url : urls) {
        if (!hasEMLExtension(url)) {
            ++counts.skipped;
            counts.reasons.emplace_back(url, "only .eml files can be imported");
            continue;
        }
        try {
            // The lock is taken lazily on the first .eml file and kept through the loop and the
            // list update. It is never taken while isScanning is set.
            if (!writer && !*isScanning)
                writer.emplace(holdArchiveWriter(archiveStore_->storageRoot()));
            if (auto message = archiveStore_->importEML(url))
                collected.push_back(std::move(*message));
            else // a folder, say: declined, not counted
                counts.reasons.emplace_back(url, "not a regular .eml file");
        } catch (const ArchiveWriterBusyError&) {
            // The writer stays empty, so each later file tries the lock again and fails the same
            // way, each one counted with the lock's refusal text.
            busy = true;
            failed(url, ArchiveWriterLock::refusal);
        } catch (...) {
            failed(url, errorDescription(std::current_exception()));
        }
    }
    counts.imported = static_cast<std::int64_t>(collected.size());
    if (!collected.empty()) {
        // Imports are reversed and put ahead of the existing messages: importing A then B over [X]
        // gives [B, A, X].
        std::vector<ArchivedMessage> list(collected.rbegin(), collected.rend()); // newest import first
        list.insert(list.end(), messages->value->begin(), messages->value->end());
        auto count = static_cast<std::int64_t>(list.size());
        setMessages(std::move(list));
        refreshArchiveAnalysis();
        archiveStatus.set(ArchiveStatus::ready(count));
        // With exactly one import, collected.front() is that message, so its subject is named.
        std::string text = counts.imported == 1 ? "Imported " + collected.front().subject
                                                : "Imported " + std::to_string(counts.imported) + " messages";
        if (counts.failed > 0 || counts.skipped > 0)
            text += " — " + std::to_string(counts.failed) + " failed, " + std::to_string(counts.skipped) + " skipped";
        lastActivity.set(text);
    } else if (counts.failed > 0) {
        // The lock's refusal text is added only when at least one failure came from a busy writer.
        lastActivity.set("Could not import " + files(counts.failed) + (busy ? std::string(" — ") + ArchiveWriterLock::refusal : ""));
    } else if (counts.skipped > 0) {
        lastActivity.set("Skipped " + files(counts.skipped) + " — only .eml files can be imported");
    }
    // Runs in every case, so when nothing was counted it repeats the activity line already shown.
    setConnectionStatus(ConnectionState::note, *lastActivity);
    // Nothing counted (only folders, say) leaves the activity line as it was.
    const bool none = counts.imported + counts.failed + counts.skipped == 0;
    // Success needs at least one import and no failures. 3 imported with 1 skipped succeeds, 3
    // imported with 1 failed does not, and only skipped files fail because nothing was imported.
    OperationOutcome done {Operation::emlImport,
        counts.imported > 0 && counts.failed == 0 ? OutcomeKind::succeeded : OutcomeKind::failed,
        none ? "Nothing was imported" : *lastActivity};
    done.count = counts.imported;
    publishOutcome(std::move(done));
    return counts;
}

bool AppModel::revealSnapshots()
{
    // The folder is created first so there is something to reveal even before the first snapshot.
    auto folder = archiveStore_->storageRoot() / "snapshots";
    try {
        platform::createFolder(folder);
    } catch (...) {
        lastActivity.set("Could not open snapshots: " + errorDescription(std::current_exception()));
        publishOutcome({Operation::snapshotFolder, OutcomeKind::failed, *lastActivity});
        return false;
    }
    // Uses the injected revealFolder service when set, otherwise xdg-open. If neither shows the
    // folder, the outcome text gives its path.
    const bool shown = services_.revealFolder ? services_.revealFolder(folder) : revealFolderWithXdgOpen(folder);
    OperationOutcome done {Operation::snapshotFolder, shown ? OutcomeKind::succeeded : OutcomeKind::failed,
        shown ? "Snapshots shown" : "Snapshots are kept in " + folder.string()};
    done.location = folder;
    publishOutcome(std::move(done));
    return shown;
}

} // namespace velmora
