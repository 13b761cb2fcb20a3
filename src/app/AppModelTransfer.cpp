/*
 * Moves whole archives in and out as packages through the transfer service. exportArchive runs on
 * the caller and holds the writer lock while the service writes the package. importArchive picks a
 * source and runs the service's import on a background task, with progress posted back.
 * finishArchiveImport then records the imported account, saves the account list, and either
 * reloads from the imported archive's base or selects the account. Scoped access to the chosen
 * source begins before the task and ends when it completes.
 */
#include "app/AppModel.h"

#include "app/ArchiveBusyError.h"
#include "app/ErrorText.h"
#include "app/StandardizedPath.h"

#include <algorithm>

namespace velmora {

void AppModel::exportArchive()
{
    try {
        // The index is copied as files: no other process may write it meanwhile.
        auto writer = holdArchiveWriter(archiveRoot(*sourceAccount));
        // An empty result is reported as cancelled. Errors from the lock or the service are
        // reported as failed.
        if (auto package = transferService_.exportArchive(*sourceAccount, archiveRoot(*sourceAccount))) {
            lastActivity.set("Archive exported to " + package->filename().string());
            OperationOutcome done {Operation::archiveExport, OutcomeKind::succeeded, *lastActivity};
            done.location = *package;
            publishOutcome(std::move(done));
        } else {
            publishOutcome({Operation::archiveExport, OutcomeKind::cancelled, "No folder was chosen"});
        }
    } catch (...) {
        lastActivity.set("Archive export failed: " + errorDescription(std::current_exception()));
        publishOutcome({Operation::archiveExport, OutcomeKind::failed, *lastActivity});
    }
}

void AppModel::importArchive()
{
    if (isArchiveBusy())
        return publishOutcome({Operation::archiveImport, OutcomeKind::refused, "Another archive operation is running"});
    auto location = transferService_.chooseImportSource();
    if (!location)
        return publishOutcome({Operation::archiveImport, OutcomeKind::cancelled, "No archive was chosen"});
    isMaintainingArchive.set(true);
    archiveImportProgress.set(ArchiveImportProgress {"Checking archive", 0.05});
    lastActivity.set("Importing archive…");
    // The result is remembered so access is ended only if it began.
    bool scoped = platform::beginScopedAccess(*location);
    auto report = [weak = weak_from_this(), scheduler = services_.scheduler](const ArchiveImportProgress& progress) {
        scheduler->post([weak, progress] {
            auto self = weak.lock();
            // A value that arrives after the import ended is dropped.
            if (!self || !*self->archiveImportProgress)
                return;
            self->archiveImportProgress.set(progress);
            self->lastActivity.set(progress.phase);
        });
    };
    using Outcome = std::variant<std::string, ArchiveTransferService::ImportedArchive>;
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [transfer = transferService_, source = *location, base = *archiveBaseURL, existing = *accounts, report](
            std::stop_token) -> Outcome {
            try {
                return transfer.importArchive(source, base, existing, report);
            } catch (...) {
                return errorDescription(std::current_exception());
            }
        },
        [weak = weak_from_this(), location = *location, scoped](Outcome outcome) {
            // Access ends even when the model no longer exists.
            if (scoped)
                platform::endScopedAccess(location);
            if (auto self = weak.lock())
                self->finishArchiveImport(std::move(outcome), location);
        });
}

void AppModel::finishArchiveImport(
    std::variant<std::string, ArchiveTransferService::ImportedArchive> outcome, const platform::Path& source)
{
    isMaintainingArchive.set(false);
    archiveImportProgress.set(std::nullopt);
    if (auto* failure = std::get_if<std::string>(&outcome)) {
        lastActivity.set("Archive import failed: " + *failure);
        return publishOutcome({Operation::archiveImport, OutcomeKind::failed, *lastActivity});
    }
    const auto& [account, destination, refusedRows] = std::get<1>(outcome);
    auto list = *accounts;
    // Replaces the account with the same id, or appends it when none exists.
    auto entry = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.id == account.id; });
    if (entry != list.end())
        *entry = account;
    else
        list.push_back(account);
    accounts.set(list);
    services_.settingsStore.saveAccounts(list);

    auto root = standardizedPath(destination);
    // The base is two levels above the imported root: "/x/accounts/A" gives "/x".
    auto base = root.parent_path().parent_path();
    // A different base means the archive lives elsewhere, so the model reloads from it. The same
    // base only switches the selected account.
    if (base != standardizedPath(*archiveBaseURL))
        reloadArchive(base);
    else
        selectAccount(account);
    // In place when the imported root is the chosen source itself, which the text reports as
    // nothing copied.
    bool inPlace = root == standardizedPath(source);
    std::string done = inPlace ? "Archive ready in place for " + account.displayName() + " — no files were copied"
                               : "Archive imported for " + account.displayName();
    // With refusedRows 1 the text adds "(1 indexed message named a file outside the archive and
    // was left out)".
    if (refusedRows > 0)
        done += " (" + std::to_string(refusedRows) + " indexed " + (refusedRows == 1 ? "message" : "messages")
            + " named a file outside the archive and " + (refusedRows == 1 ? "was" : "were") + " left out)";
    lastActivity.set(done);
    OperationOutcome imported {Operation::archiveImport, OutcomeKind::succeeded, done};
    imported.location = root;
    publishOutcome(std::move(imported));
}

} // namespace velmora
