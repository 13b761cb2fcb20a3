/*
 * Starts a comparison of the local archive with the source account's IMAP server and reports it as
 * a verification outcome. On the calling thread, verifyArchive checks four things: no other
 * archive operation runs, the archive location is usable, the source address is set, and a sign-in
 * credential can be had. If any check fails, it publishes a refused or failed outcome. Otherwise
 * it sets isVerifying and runs the server listing and verifyFolders in the background. The
 * completion then clears isVerifying, drops results for an archive replaced meanwhile, and
 * publishes the error or the summary and missing count, storing the verification in
 * lastVerification.
 */
#include "app/AppModel.h"

#include "app/ErrorText.h"
#include "app/FolderChoice.h"
#include "app/FolderDisplayName.h"

namespace velmora {

void AppModel::verifyArchive(std::vector<std::string> folders)
{
    auto refuse = [this](const std::string& text) {
        publishOutcome({Operation::verification, OutcomeKind::refused, text});
    };
    // Verification and scanning exclude each other; a refusal leaves isVerifying as it was, so the
    // running operation keeps its state.
    if (*isVerifying || *isScanning)
        return refuse("Another archive operation is running");
    if (auto problem = archiveLocationProblem())
        return refuse(*problem);
    const MailAccount account = *sourceAccount;
    if (account.emailAddress.empty())
        return refuse("Enter a source email address first");
    // signInCredential yields a credential or a refusal text; a thrown error means the keyring
    // itself failed, so it is reported as failed rather than refused.
    std::variant<SignInCredential, std::string> credential;
    try {
        credential = signInCredential(account);
    } catch (...) {
        return publishOutcome({Operation::verification, OutcomeKind::failed,
            "The keyring could not be read: " + errorDescription(std::current_exception())});
    }
    if (auto* refusal = std::get_if<std::string>(&credential))
        return refuse(*refusal);

    // The folders a sync walks, and of those the ones asked for.
    auto chosen = [account, folders = std::move(folders)](const std::string& folder) {
        return syncsFolder(account, folder)
            && (folders.empty() || std::any_of(folders.begin(), folders.end(), [&](const std::string& typed) {
                   return folderNamed({folder}, typed).has_value();
               }));
    };
    isVerifying.set(true);
    lastActivity.set("Comparing the archive with the server…");
    using Outcome = std::variant<std::exception_ptr, ArchiveVerification>;
    runInBackground(
        *services_.scheduler, TaskPriority::userInitiated,
        [store = archiveStore_, imap = services_.imap, account, credential = std::get<SignInCredential>(credential),
            chosen](
            std::stop_token stop) -> Outcome {
            try {
                return verifyFolders(*store, imap->folderContents(account, credential, chosen, stop), chosen);
            } catch (...) {
                return std::current_exception();
            }
        },
        [weak = weak_from_this(), store = archiveStore_](Outcome outcome) {
            // The model may be gone when the task ends; the weak pointer keeps the task from
            // extending its life, and the result is then dropped.
            auto self = weak.lock();
            if (!self)
                return;
            self->isVerifying.set(false);
            // Another account's archive was opened meanwhile: the result is not of it.
            if (self->archiveStore_ != store)
                return self->publishOutcome({Operation::verification, OutcomeKind::cancelled, "Another archive was opened"});
            if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
                self->lastActivity.set("Could not compare the archive with the server: " + errorDescription(*error));
                OperationOutcome failed {Operation::verification, OutcomeKind::failed, *self->lastActivity};
                failed.authenticationRejected = isAuthenticationFailure(*error);
                self->noteSignInFailure(*error);
                return self->publishOutcome(std::move(failed));
            }
            auto& verification = std::get<ArchiveVerification>(outcome);
            self->lastActivity.set(verificationSummary(verification));
            OperationOutcome done {Operation::verification, OutcomeKind::succeeded, *self->lastActivity};
            // count is the number of missing messages summed over all folders.
            done.count = verification.missingMessages();
            self->lastVerification.set(std::move(verification));
            self->publishOutcome(std::move(done));
        });
}

} // namespace velmora
