#pragma once

#include "app/AccessTokens.h"
#include "app/ConnectionStatus.h"
#include "app/CredentialStatus.h"
#include "app/ArchiveVerification.h"
#include "app/MailServer.h"
#include "app/Observable.h"
#include "app/OperationOutcome.h"
#include "app/Scheduler.h"
#include "archive/ArchiveReviewState.h"
#include "archive/ArchiveReviewStore.h"
#include "archive/ArchiveTransferService.h"
#include "archive/LocalArchiveStore.h"
#include "archive/MailExport.h"
#include "model/ArchiveFolder.h"
#include "model/ArchiveSnapshotInfo.h"
#include "model/ArchiveStatistics.h"
#include "model/ArchiveStatus.h"
#include "content/EmailAttachment.h"
#include "model/ArchivedMessage.h"
#include "model/CredentialStore.h"
#include "model/DeleteCandidate.h"
#include "model/MailAccount.h"
#include "model/Progress.h"
#include "model/SettingsStore.h"
#include "oauth/OAuthSignIn.h"
#include "platform/FolderChooser.h"
#include "platform/SleepWake.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

// An immutable list shared between the controller and background work, so a
// "copy" of a million messages costs nothing.
template <typename T>
struct Shared {
    std::shared_ptr<const T> value = std::make_shared<const T>();

    Shared() = default;
    Shared(T list) : value(std::make_shared<const T>(std::move(list))) {}
    const T& operator*() const { return *value; }
    const T* operator->() const { return value.get(); }
    auto size() const { return value->size(); }
    bool empty() const { return value->empty(); }
    decltype(auto) operator[](std::size_t index) const { return (*value)[index]; }
    bool operator==(const Shared& other) const { return value == other.value || *value == *other.value; }
};
using MessageList = Shared<std::vector<ArchivedMessage>>;
using SharedMessageSizes = Shared<std::unordered_map<UUID, std::int64_t>>;
using SharedCandidates = Shared<std::vector<DeleteCandidate>>;

// What the controller is built from. Front ends pass the real services; tests
// pass a manual scheduler, an in-memory credential store and a scripted server.
struct AppServices {
    Scheduler* scheduler = nullptr;
    std::shared_ptr<CredentialStore> keychain;
    std::shared_ptr<MailServer> imap;
    SettingsStore settingsStore;
    std::shared_ptr<platform::FolderChooser> chooser; // may be null: choosing then does nothing
    platform::Path applicationSupport;                // default archive location
    bool observeSleepAndWake = true;
    // Loads every message in the background at start. A command that asks the
    // store for just what it shows goes without.
    bool loadArchiveAtStart = true;
    // Which servers are Gmail's; tests point it at their fake.
    std::function<bool(const std::string& host)> isGmailHost = &IMAPConnection::isGmailHost;
    // Shows a folder in the file browser; true when it was shown. Null: xdg-open.
    std::function<bool(const platform::Path&)> revealFolder;
    // Opens a web address in the person's browser; true when it was opened.
    // Null: xdg-open.
    std::function<bool(const std::string& address)> openWebAddress;
    // The OAuth accounts' tokens; null: kept in `keychain`, renewed at the provider.
    std::shared_ptr<AccessTokens> accessTokens;
};

class SyncController;

// A Gmail prune between its preparation and its local pruning.
struct PreparedGmailPrune;

// The one application controller. It lives on the main thread: every
// operation and field access happens there, long work runs in the background
// and comes back holding the controller weakly.
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    static constexpr const char* virginMediaHost = "imap.virginmedia.com";
    static constexpr const char* gmailHost = "imap.gmail.com";

    // Makes the controller and runs start-up.
    static std::shared_ptr<AppModel> create(AppServices services);
    ~AppModel();

    // --- Observable state (only the controller assigns it) ---
    Observable<MailAccount> sourceAccount;
    Observable<std::vector<MailAccount>> accounts;
    Observable<std::optional<UUID>> selectedAccountID;
    Observable<platform::Path> archiveBaseURL;
    Observable<MailAccount> destinationAccount;
    Observable<ArchiveStatus> archiveStatus;
    Observable<bool> isLoadingArchive {true};
    Observable<std::optional<std::string>> archiveLoadError;
    Observable<MessageList> messages;
    Observable<std::string> lastActivity {"Ready to get started"};
    Observable<ConnectionStatus> connectionStatus;
    Observable<std::vector<std::string>> mailboxes;
    Observable<std::vector<ArchiveFolder>> archiveFolders;
    Observable<CredentialStatus> sourceCredentialStatus;
    Observable<std::optional<ScanProgress>> scanProgress;
    // What the last finished sync left out (messages and folders), and why.
    Observable<std::vector<SkippedSyncItem>> lastSyncSkipped;
    Observable<bool> isScanning {false};
    Observable<std::optional<DateRepairProgress>> dateRepairProgress;
    Observable<bool> isRepairingDates {false};
    Observable<ArchiveStatistics> archiveStatistics;
    Observable<std::int64_t> archiveDiskSize {0};
    Observable<std::vector<ArchiveSnapshotInfo>> snapshotInfos;
    Observable<SharedCandidates> deleteCandidates;
    Observable<ArchiveReviewState> reviewState;
    Observable<SharedMessageSizes> messageSizes;
    Observable<bool> isMaintainingArchive {false};
    Observable<std::optional<ArchiveImportProgress>> archiveImportProgress;
    Observable<std::optional<MailExportProgress>> mailExportProgress;
    Observable<std::optional<platform::Path>> latestSnapshotURL;
    Observable<std::optional<GmailPruneProgress>> gmailPruneProgress;
    // The archive set against the server: running, and the last result.
    Observable<bool> isVerifying {false};
    Observable<std::optional<ArchiveVerification>> lastVerification;
    // An OAuth sign-in in progress, and what it asks the person to do (open
    // an address, or enter a code at one) once it is known.
    Observable<bool> isSigningInWithProvider {false};
    Observable<std::optional<OAuthPrompt>> providerSignInPrompt;
    // The last operation that finished (or was refused), set after the fields
    // it changed, so its observers see the settled state.
    Observable<std::optional<OperationOutcome>> lastOutcome;

    // --- Accounts and connection ---
    void selectAccount(const MailAccount& account);
    void addAccount();
    void saveAccountSettings();
    // Throws the credential store's error.
    void saveSourcePassword(const std::string& password);
    void refreshCredentialStatus();
    void testSourceConnection();
    void authenticateAndListMailboxes();
    // OAuth accounts: signs in at the provider, in the browser (its address
    // opened, and shown in the prompt) or with a code entered on another
    // device, and keeps the refresh token in the keyring.
    void signInWithProvider(bool withCode = false);
    void cancelProviderSignIn();
    // What a session of the account signs in with, or why it cannot yet
    // ("Save the source app password first", "Sign in with Google first").
    std::variant<SignInCredential, std::string> signInCredential(const MailAccount& account) const;
    void chooseArchiveLocation();
    // A location the user chose that is not there now (an unplugged drive):
    // nothing is synced into it or created there until it is back or another
    // is chosen. Absent when the location can be used.
    std::optional<std::string> archiveLocationProblem() const;
    void reloadArchive(const platform::Path& url);
    // Changes the open account's settings (the front ends' edit form).
    void updateSourceAccount(const MailAccount& account);

    // --- Sync ---
    void startFullScan(bool downloadMessages);
    void cancelFullScan();
    void handleSystemSleep();
    void handleSystemWake();
    static bool shouldRetry(const std::exception_ptr& error);

    // --- Pruning ---
    // A destructive operation on the archive store, run off the main thread by
    // performArchiveMaintenance; returns the snapshot it made or kept, if any.
    using ArchiveOperation = std::function<std::optional<platform::Path>(const LocalArchiveStore&)>;
    void setMessagesMarked(const std::unordered_set<UUID>& ids, bool marked);
    void protectCandidate(const UUID& id);
    void deleteMessages(const std::unordered_set<UUID>& ids, std::optional<bool> makeSnapshot = std::nullopt);
    void performArchiveMaintenance(Operation kind, const std::string& success, ArchiveOperation operation);
    // The create-snapshot flag of both prune paths: true when asked for, or
    // when the archive has no snapshot yet.
    bool shouldCreateSnapshot(std::optional<bool> makeSnapshot) const;
    // Gmail accounts only: moves the byte-identical server emails to Gmail's
    // Bin, then prunes the local copies.
    void pruneMessagesFromGmail(const std::unordered_set<UUID>& ids, std::optional<bool> makeSnapshot = std::nullopt);
    bool isGmailAccount() const;
    // A sync, a date repair or a maintenance run is busy with the archive.
    bool isArchiveBusy() const { return *isScanning || *isRepairingDates || *isMaintainingArchive; }

    // --- Maintenance ---
    struct EMLImportCounts {
        std::int64_t imported = 0;
        std::int64_t failed = 0;
        std::int64_t skipped = 0;
        // Each file that failed or was skipped, with why.
        std::vector<std::pair<platform::Path, std::string>> reasons;
    };
    void createSnapshot();
    void clearArchive(bool includingFiles);
    void repairArchiveDates();
    EMLImportCounts importEML(const std::vector<platform::Path>& urls);
    void exportArchive();
    // Writes the messages of the chosen folders (every folder when none) as
    // Maildir or mbox into a folder the chooser picks, in the background.
    void exportMail(MailExportFormat format, std::vector<std::string> folders = {});
    // Reads what the server's folders hold (those the account syncs, and of
    // them only the named ones when any are) and sets it against the archive,
    // in the background; nothing is fetched or changed. The outcome's count is
    // the number of server messages the archive lacks.
    void verifyArchive(std::vector<std::string> folders = {});
    void importArchive();
    void moveArchive();
    // True when the snapshot folder was shown in a file browser; without a
    // desktop the front end shows its path instead (the outcome's location).
    bool revealSnapshots();
    // Writes a message's attachments into the folder, off the main thread;
    // the outcome names what was written.
    void saveAttachments(std::vector<EmailAttachment> attachments, const platform::Path& folder);

    // --- Analysis ---
    void refreshArchiveAnalysis();
    // True once the latest refresh has been published.
    bool isAnalysisCurrent() const { return publishedAnalysisGeneration_ == analysisGeneration_; }

    // Read-only access for front ends and tests.
    const LocalArchiveStore& archiveStore() const { return *archiveStore_; }
    const ArchiveReviewStore& reviewStore() const { return *reviewStore_; }
    platform::Path archiveRoot(const MailAccount& account) const;
    bool syncRequested() const;
    int retryAttempt() const;
    bool hasPendingRetry() const;
    std::int64_t analysisGeneration() const { return analysisGeneration_; }
    Scheduler& scheduler() const { return *services_.scheduler; }

    // Internal steps, public for the front ends' start-up and for tests.
    void startInitialArchiveLoad();
    void loadWholeArchive();
    // Rows shown while a large archive is still loading.
    static constexpr std::int64_t firstPageSize = 500;
    void startBackgroundArchiveRepairsIfNeeded();
    void receiveSyncedMessage(const ArchivedMessage& message);
    void flushSyncMessages();
    void scheduleRetry(bool afterWake, const std::string& reason);
    void publishOutcome(OperationOutcome outcome);
    void setConnectionStatus(ConnectionState state, std::string text);

private:
    explicit AppModel(AppServices services);
    void startUp();
    void openArchive(bool writeManifest);
    void applyArchiveContents(std::vector<ArchivedMessage> list, std::vector<ArchiveFolder> folders);
    std::vector<ArchiveFolder> loadArchiveFolders() const;
    void writeAccountManifest();
    void setMessages(std::vector<ArchivedMessage> list);
    void startRepair(bool (*needed)(const ArchivedMessage&), void (LocalArchiveStore::*repair)() const,
        const std::string& failurePrefix);

    void moveGmailTargets(std::shared_ptr<PreparedGmailPrune> prepared, const SignInCredential& credential,
        bool createSnapshot);
    void pruneLocalCopies(std::shared_ptr<PreparedGmailPrune> prepared, bool createSnapshot);
    void failGmailPrune(std::exception_ptr error);
    void showProviderSignInPrompt(const OAuthPrompt& prompt);
    void finishProviderSignIn(const MailAccount& account, std::variant<std::exception_ptr, OAuthTokens> outcome);
    // A saved OAuth sign-in the provider no longer accepts shows as "Sign in again".
    void noteSignInFailure(const std::exception_ptr& error);

    struct MaintenanceOutcome;
    // Shows the state and saves it; a failed save is ignored.
    void publishReviewState(ArchiveReviewState state);
    void finishArchiveMaintenance(const std::shared_ptr<LocalArchiveStore>& store, Operation kind,
        const std::string& success, MaintenanceOutcome outcome);
    // A reloaded list becomes the visible one, with its analysis and status.
    void applyReloadedMessages(std::vector<ArchivedMessage> list);
    void finishDateRepair(std::variant<std::string, std::pair<std::int64_t, std::vector<ArchivedMessage>>> outcome);
    void finishArchiveImport(
        std::variant<std::string, ArchiveTransferService::ImportedArchive> outcome, const platform::Path& source);
    void copyArchive(const platform::Path& destination) const;

    template <typename Work>
    void onMain(Work work);

    AppServices services_;
    ArchiveTransferService transferService_;
    std::shared_ptr<LocalArchiveStore> archiveStore_;
    // The location came from the settings (the user chose it), rather than
    // being the default data folder that a first set-up may create.
    bool archiveLocationChosen_ = false;
    std::shared_ptr<ArchiveReviewStore> reviewStore_;
    std::unique_ptr<platform::SleepWakeMonitor> sleepMonitor_;
    TaskHandle providerSignIn_;
    // Declared after what it uses, so it is destroyed (its tasks cancelled) first.
    std::unique_ptr<SyncController> sync_;
    friend class SyncController;

    std::int64_t analysisGeneration_ = 0;
    std::int64_t publishedAnalysisGeneration_ = 0;
};

// Posts work to the main thread, dropped if the controller is gone by then.
template <typename Work>
void AppModel::onMain(Work work)
{
    services_.scheduler->post([weak = weak_from_this(), work = std::move(work)]() mutable {
        if (auto self = weak.lock())
            work(*self);
    });
}

} // namespace velmora
