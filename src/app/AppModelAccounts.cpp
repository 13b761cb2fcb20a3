/*
 * Manages the source mail account: switching, adding and saving accounts, reporting whether
 * credentials are stored, saving a password, testing the server, signing in to list folders and
 * moving the archive location. Switching accounts or locations reopens the archive store, reloads
 * messages and folders, then starts a fresh analysis. Network work goes through runInBackground on
 * the scheduler. Each completion callback holds only a weak pointer, so results that arrive after
 * the model is gone are dropped.
 */
#include "app/AppModel.h"

#include "app/ErrorText.h"
#include "imap/IMAPConnectionError.h"
#include "model/Text.h"
#include "oauth/OAuthProvider.h"

#include <algorithm>
#include <variant>

namespace velmora {


// Refused while the archive is being maintained, scanned or date-repaired, because those jobs work
// on the current archive. Picking the account that is already selected is a no-op.
void AppModel::selectAccount(const MailAccount& account)
{
    if (*isMaintainingArchive || *isScanning || *isRepairingDates || account.id == sourceAccount->id)
        return;
    latestSnapshotURL.set(std::nullopt);
    // Must run before sourceAccount changes, so unsaved edits to the outgoing account are written
    // under its own id.
    saveAccountSettings();
    sourceAccount.set(account);
    selectedAccountID.set(account.id);
    openArchive(true);
    reviewState.set(reviewStore_->load());
    // A failed load is treated as an empty archive, so the switch still completes instead of
    // leaving the model half-switched.
    auto list = [&] {
        try {
            return archiveStore_->load();
        } catch (...) {
            return std::vector<ArchivedMessage> {};
        }
    }();
    applyArchiveContents(std::move(list), loadArchiveFolders());
    refreshArchiveAnalysis();
    selectedAccountID.set(account.id);
    // Runs after sourceAccount is set, so the status reflects the new account's address and
    // sign-in method.
    refreshCredentialStatus();
    setConnectionStatus(ConnectionState::selected, "Selected " + account.displayName());
}

void AppModel::addAccount()
{
    // A new account starts with a random id, a placeholder name, an empty address, the Gmail host
    // and port 993.
    MailAccount account {UUID::random(), "New account", "", gmailHost, 993, true, {}, {}};
    auto list = *accounts;
    list.push_back(account);
    accounts.set(list);
    // The list is persisted before selection. If selectAccount returns early because the model is
    // busy, the account is stored but stays unselected.
    services_.settingsStore.saveAccounts(list);
    selectAccount(account);
}

// Changes only the in-memory account. Nothing is persisted until saveAccountSettings runs, for
// example on the next account switch.
void AppModel::updateSourceAccount(const MailAccount& account)
{
    MailAccount updated = account;
    updated.id = sourceAccount->id; // the id names the archive root; it never changes
    sourceAccount.set(updated);
}

// Upserts the current source account into the list by id, replacing a matching entry or appending
// one. It then persists the list, the source and destination accounts under their own keys, and
// the account manifest.
void AppModel::saveAccountSettings()
{
    auto list = *accounts;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.id == sourceAccount->id; });
    if (it != list.end())
        *it = *sourceAccount;
    else
        list.push_back(*sourceAccount);
    accounts.set(list);
    auto& settings = services_.settingsStore;
    settings.saveAccounts(list);
    settings.saveAccount(*sourceAccount, SettingsStore::sourceKey);
    settings.saveAccount(*destinationAccount, SettingsStore::destinationKey);
    writeAccountManifest();
}

// OAuth accounts are judged by the token store's saved sign-in, and password accounts by whether
// the keychain holds an entry for the address. An empty address or any thrown error counts as
// nothing saved.
void AppModel::refreshCredentialStatus()
{
    const auto& address = sourceAccount->emailAddress;
    if (sourceAccount->oauth) {
        const std::string name = oauthProviderName(sourceAccount->oauth->provider);
        auto saved = AccessTokens::SavedSignIn::none;
        try {
            if (!address.empty())
                saved = services_.accessTokens->savedSignIn(*sourceAccount);
        } catch (...) {
        }
        // The token store's answer maps as follows: saved becomes signedIn, refused becomes
        // expired, and anything else becomes notSignedIn, each labelled with the provider name.
        return (void)sourceCredentialStatus.set(saved == AccessTokens::SavedSignIn::saved
                ? CredentialStatus::signedIn(name)
                : saved == AccessTokens::SavedSignIn::refused ? CredentialStatus::expired(name)
                                                              : CredentialStatus::notSignedIn(name));
    }
    bool saved = false;
    if (!address.empty()) {
        try {
            saved = services_.keychain->read(address).has_value();
        } catch (...) {
        }
    }
    sourceCredentialStatus.set(saved ? CredentialStatus::saved() : CredentialStatus::missing());
}

// The password is keyed by the email address, so an empty address is refused before anything is
// written.
void AppModel::saveSourcePassword(const std::string& password)
{
    const auto address = sourceAccount->emailAddress;
    if (address.empty())
        return publishOutcome({Operation::passwordSave, OutcomeKind::refused, "Enter a source email address first"});
    // Whitespace is stripped before the emptiness check, so a password made only of spaces counts
    // as no password.
    std::string cleaned = text::withoutWhiteSpace(password);
    if (cleaned.empty())
        return publishOutcome({Operation::passwordSave, OutcomeKind::refused, "No password given"});
    // This call is not guarded. If the keychain throws, the exception leaves this method before
    // the status or outcome is updated.
    services_.keychain->save(cleaned, address);
    sourceCredentialStatus.set(CredentialStatus::saved());
    lastActivity.set("Source credentials saved securely");
    publishOutcome({Operation::passwordSave, OutcomeKind::succeeded, *lastActivity});
}

void AppModel::testSourceConnection()
{
    setConnectionStatus(ConnectionState::testing, "Testing…");
    // The host, port and IMAP service are copied out now, so edits made while the test runs do not
    // affect it.
    auto imap = services_.imap;
    auto host = sourceAccount->server;
    auto port = sourceAccount->port;
    runInBackground(
        *services_.scheduler, TaskPriority::userInitiated,
        [imap, host, port](std::stop_token stop) -> std::optional<std::string> {
            try {
                // The check is limited to ten seconds and can be stopped through the stop token.
                // Success yields nullopt, and any exception becomes its description text.
                imap->checkServer(host, checkedPort(port), std::chrono::seconds(10), stop);
                return std::nullopt;
            } catch (...) {
                return errorDescription(std::current_exception());
            }
        },
        [weak = weak_from_this()](std::optional<std::string> failure) {
            auto self = weak.lock();
            if (!self)
                return;
            if (failure) {
                self->setConnectionStatus(ConnectionState::failed, *failure);
                return self->publishOutcome({Operation::connectionTest, OutcomeKind::failed, *failure});
            }
            self->setConnectionStatus(ConnectionState::reachable, "IMAP server reachable");
            self->lastActivity.set("Source server connection verified");
            self->publishOutcome({Operation::connectionTest, OutcomeKind::succeeded, "IMAP server reachable"});
        });
}

void AppModel::authenticateAndListMailboxes()
{
    // The account is copied, so the background listing uses the settings as they were when sign-in
    // started.
    const auto account = *sourceAccount;
    // A refused state is reported as a refused outcome, and any other state as a failed one.
    auto refuse = [&](ConnectionState state, const std::string& text) {
        setConnectionStatus(state, text);
        publishOutcome({Operation::signIn,
            state == ConnectionState::refused ? OutcomeKind::refused : OutcomeKind::failed, text});
    };
    if (account.emailAddress.empty())
        return refuse(ConnectionState::refused, "Enter a source email address first");
    // signInCredential either yields a credential or a refusal text. An exception from it is
    // reported as a failure rather than a refusal.
    std::variant<SignInCredential, std::string> credential;
    try {
        credential = signInCredential(account);
    } catch (...) {
        return refuse(ConnectionState::failed, errorDescription(std::current_exception()));
    }
    if (auto* refusal = std::get_if<std::string>(&credential))
        return refuse(ConnectionState::refused, *refusal);
    setConnectionStatus(ConnectionState::signingIn, "Signing in…");
    auto imap = services_.imap;
    runInBackground(
        *services_.scheduler, TaskPriority::userInitiated,
        [imap, account, credential = std::get<SignInCredential>(credential)](std::stop_token stop)
            -> std::variant<std::exception_ptr, std::vector<std::string>> {
            try {
                return imap->listMailboxes(account, credential, stop);
            } catch (...) {
                return std::current_exception();
            }
        },
        [weak = weak_from_this()](auto outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            // Failures record whether the server rejected authentication, and noteSignInFailure
            // sees the error before the status is set.
            if (auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
                OperationOutcome failed {Operation::signIn, OutcomeKind::failed, errorDescription(*failure)};
                failed.authenticationRejected = isAuthenticationFailure(*failure);
                self->noteSignInFailure(*failure);
                self->setConnectionStatus(ConnectionState::failed, failed.text);
                return self->publishOutcome(std::move(failed));
            }
            // The status reads, for example, "Signed in — 12 folders found" for 12 paths. The
            // outcome text reuses that status text, and the outcome count is the number of
            // folders.
            auto paths = std::move(std::get<1>(outcome));
            auto count = static_cast<std::int64_t>(paths.size());
            self->mailboxes.set(std::move(paths));
            self->setConnectionStatus(
                ConnectionState::signedIn, "Signed in — " + std::to_string(count) + " folders found");
            self->lastActivity.set("Mailbox folders loaded");
            OperationOutcome done {Operation::signIn, OutcomeKind::succeeded, self->connectionStatus->text};
            done.count = count;
            self->publishOutcome(std::move(done));
        });
}

// Does nothing when no folder chooser is available or the user cancels.
void AppModel::chooseArchiveLocation()
{
    if (!services_.chooser)
        return;
    auto folder = services_.chooser->chooseFolder("Choose Velmora archive location", "", "Use This Folder");
    if (!folder)
        return;
    // If the folder cannot be created, the failure is shown in lastActivity only, and the archive
    // location stays unchanged.
    try {
        platform::createFolder(*folder);
    } catch (...) {
        return (void)lastActivity.set(
            "Could not use that archive location: " + errorDescription(std::current_exception()));
    }
    reloadArchive(*folder);
    lastActivity.set("Archive location set to " + folder->string());
}

// Records and persists the new location, reopens the archive there and reloads messages and
// folders. Unlike selectAccount, it does not reload the review state.
void AppModel::reloadArchive(const platform::Path& url)
{
    latestSnapshotURL.set(std::nullopt);
    archiveBaseURL.set(url);
    archiveLocationChosen_ = true;
    services_.settingsStore.saveArchiveLocation(url);
    openArchive(true);
    auto list = [&] {
        try {
            return archiveStore_->load();
        } catch (...) {
            return std::vector<ArchivedMessage> {};
        }
    }();
    auto count = list.size();
    setMessages(std::move(list));
    archiveFolders.set(loadArchiveFolders());
    refreshArchiveAnalysis();
    // An empty or unreadable archive shows notStarted. Otherwise the status is ready with the
    // loaded count.
    archiveStatus.set(count > 0 ? ArchiveStatus::ready(static_cast<std::int64_t>(count)) : ArchiveStatus::notStarted());
}

} // namespace velmora
