/*
 * Constructs and starts the application controller and loads its archive. create puts the model in
 * a shared_ptr before startUp, because startUp and the loaders use weak_from_this. startUp
 * restores the saved accounts and the archive location, and opens the archive and review stores at
 * the source account's root. It then starts the first load: the newest page, then the whole
 * archive, then any background repairs. Each background completion locks a weak pointer, and most
 * also compare the store they began with against archiveStore_, so work for a destroyed controller
 * or a replaced archive is dropped.
 */
#include "app/AppModel.h"

#include "app/SyncController.h"

#include "app/ErrorText.h"
#include "archive/ArchiveDatabase.h"
#include "model/JSONDecoding.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <variant>

namespace velmora {

namespace {

MailAccount presetSourceAccount()
{
    // Gets a fresh random id on every run; startUp replaces it with the saved id when there is
    // one.
    return {UUID::random(), "Blueyonder", "", AppModel::virginMediaHost, 993, true, {}, {}};
}

MailAccount presetDestinationAccount()
{
    return {UUID::random(), "New account", "", "", 993, true, {}, {}};
}

std::vector<std::string> selectablePaths(const std::vector<ArchiveFolder>& folders)
{
    std::vector<std::string> paths;
    for (const auto& folder : folders)
        if (folder.selectable)
            paths.push_back(folder.path);
    return paths;
}

ArchiveStatus statusFor(std::size_t count)
{
    // An empty archive shows as not started rather than as ready with zero messages: 0 gives
    // notStarted, 12 gives ready(12).
    return count > 0 ? ArchiveStatus::ready(static_cast<std::int64_t>(count)) : ArchiveStatus::notStarted();
}

std::vector<ArchivedMessage> loadOrEmpty(const LocalArchiveStore& store)
{
    // Any failure yields an empty list, so callers cannot tell an unreadable archive from an empty
    // one.
    try {
        return store.load();
    } catch (...) {
        return {};
    }
}

// An undecoded encoded word, or the preview an earlier release wrote by mistake.
bool needsHeaderRepair(const ArchivedMessage& message)
{
    return message.subject.find("=?") != std::string::npos || message.sender.find("=?") != std::string::npos
        || message.preview == "96";
}

bool needsIdentity(const ArchivedMessage& message)
{
    // Counts only messages that have an .eml path but no deduplication key.
    return !message.deduplicationKey && message.emlPath;
}

} // namespace

std::shared_ptr<AppModel> AppModel::create(AppServices services)
{
    // Uses plain new because the constructor is private. startUp runs only once the shared_ptr
    // owns the model, since it calls weak_from_this.
    std::shared_ptr<AppModel> model(new AppModel(std::move(services)));
    model->startUp();
    return model;
}

AppModel::AppModel(AppServices services)
    : sourceAccount(presetSourceAccount())
    , destinationAccount(presetDestinationAccount())
    , services_(std::move(services))
    , transferService_(services_.chooser)
    , sync_(std::make_unique<SyncController>(*this))
{
    // A default token holder over the keychain is made only when none was given and a keychain
    // exists; otherwise accessTokens stays null.
    if (!services_.accessTokens && services_.keychain)
        services_.accessTokens = std::make_shared<AccessTokens>(services_.keychain);
    if (services_.applicationSupport.empty())
        services_.applicationSupport = platform::velmoraDataFolder();
    archiveBaseURL.set(services_.applicationSupport);
}

AppModel::~AppModel() = default;

platform::Path AppModel::archiveRoot(const MailAccount& account) const
{
    return *archiveBaseURL / "accounts" / account.id.text();
}

void AppModel::startUp()
{
    auto& settings = services_.settingsStore;
    MailAccount preset = *sourceAccount;
    // The preset account of an earlier start keeps its id, and so its root.
    if (auto id = settings.loadAccountID(SettingsStore::sourceKey))
        preset.id = *id;
    sourceAccount.set(settings.load(SettingsStore::sourceKey, preset));
    archiveBaseURL.set(settings.loadArchiveLocation(*archiveBaseURL));
    // The location counts as chosen only when it differs from the default folder, and only a
    // chosen one is checked by archiveLocationProblem.
    archiveLocationChosen_ = *archiveBaseURL != services_.applicationSupport;
    // A failed migration is ignored; the archive still opens at the current root.
    try {
        LocalArchiveStore::migrateLegacyArchiveIfNeeded(*sourceAccount, *archiveBaseURL);
    } catch (...) {
    }
    // No manifest is written during start-up.
    openArchive(false);

    auto list = settings.loadAccounts({*sourceAccount});
    // The source account is put first in the list when the saved list lacks it.
    bool present = std::any_of(list.begin(), list.end(), [&](const auto& a) { return a.id == sourceAccount->id; });
    if (!present)
        list.insert(list.begin(), *sourceAccount);
    accounts.set(std::move(list));
    selectedAccountID.set(sourceAccount->id);
    destinationAccount.set(settings.load(SettingsStore::destinationKey, *destinationAccount));
    refreshCredentialStatus();

    if (services_.observeSleepAndWake) {
        sleepMonitor_ = std::make_unique<platform::SleepWakeMonitor>(
            [weak = weak_from_this(), scheduler = services_.scheduler](platform::SleepWakeMonitor::Event event) {
                // The event is posted to the scheduler, so the handler runs in the controller's
                // thread, and only if the model still exists by then.
                scheduler->post([weak, event] {
                    if (auto self = weak.lock())
                        event == platform::SleepWakeMonitor::Event::willSleep ? self->handleSystemSleep()
                                                                               : self->handleSystemWake();
                });
            });
    }
    // isLoadingArchive starts true, so it must be cleared here when no load will clear it.
    if (services_.loadArchiveAtStart)
        startInitialArchiveLoad();
    else
        isLoadingArchive.set(false);
}

void AppModel::openArchive(bool writeManifest)
{
    auto root = archiveRoot(*sourceAccount);
    // Opened by its first use: at start-up the first load's worker, so an
    // index an earlier release wrote is rewritten off the main thread.
    archiveStore_ = std::make_shared<LocalArchiveStore>(root,
        archiveLocationChosen_ ? std::optional(*archiveBaseURL) : std::nullopt, LocalArchiveStore::Opening::onFirstUse);
    reviewStore_ = std::make_shared<ArchiveReviewStore>(root / "review.json");
    // A verification was of the archive open before.
    lastVerification.set(std::nullopt);
    if (!writeManifest)
        return;
    // The preset account of a first start gets its root now: its id is saved
    // with it, or the next start would make another id and another root.
    if (services_.settingsStore.loadAccountID(SettingsStore::sourceKey) != sourceAccount->id)
        saveAccountSettings();
    else
        writeAccountManifest();
}

std::optional<std::string> AppModel::archiveLocationProblem() const
{
    if (!archiveLocationChosen_ || platform::pathExists(*archiveBaseURL))
        return std::nullopt;
    // For example, a chosen location on a drive that is no longer there gives this message, while
    // a missing default folder gives none.
    return "The archive location " + archiveBaseURL->string()
        + " is not available. Reconnect its drive or choose another location.";
}

void AppModel::writeAccountManifest()
{
    try {
        transferService_.writeAccountManifest(*sourceAccount, archiveRoot(*sourceAccount));
    } catch (...) {
        // A missing manifest only makes the root less self-describing.
    }
}

std::vector<ArchiveFolder> AppModel::loadArchiveFolders() const
{
    return archiveStore_->loadFolders();
}

void AppModel::setMessages(std::vector<ArchivedMessage> list)
{
    messages.set(MessageList(std::move(list)));
}

// The newest page first, read through the date index, so even a large
// archive shows its first rows at once; then the whole list, which replaces it.
void AppModel::startInitialArchiveLoad()
{
    auto store = archiveStore_;
    // Checked on the main thread before the worker starts, so the notice shows while the upgrade
    // runs.
    if (ArchiveDatabase::needsLongUpgrade(store->storageRoot() / "archive.sqlite"))
        lastActivity.set("Updating the archive's index to this version's layout; this happens once and takes a "
                         "while for a large archive…");
    runInBackground(
        *services_.scheduler, TaskPriority::userInitiated,
        [store](std::stop_token) {
            try {
                return store->newest({}, firstPageSize);
            } catch (...) {
                // A failed first page gives an empty page, and the whole load still follows.
                return std::vector<ArchivedMessage> {};
            }
        },
        [weak = weak_from_this(), store](std::vector<ArchivedMessage> page) {
            auto self = weak.lock();
            if (!self || self->archiveStore_ != store)
                return;
            // The page is shown only when nothing is shown yet, so it never replaces a list set
            // meanwhile.
            if (self->messages->empty() && !page.empty())
                self->setMessages(std::move(page));
            self->loadWholeArchive();
        });
}

void AppModel::loadWholeArchive()
{
    struct Loaded {
        std::vector<ArchivedMessage> messages;
        ArchiveReviewState review;
        std::vector<ArchiveFolder> folders;
    };
    auto store = archiveStore_;
    auto review = reviewStore_;
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store, review](std::stop_token) {
            // The messages, the review state and the folders are all read on the worker.
            return Loaded {loadOrEmpty(*store), review->load(), store->loadFolders()};
        },
        [weak = weak_from_this()](Loaded loaded) {
            auto self = weak.lock();
            if (!self)
                return;
            self->reviewState.set(std::move(loaded.review));
            self->applyArchiveContents(std::move(loaded.messages), std::move(loaded.folders));
            self->isLoadingArchive.set(false);
            self->archiveLoadError.set(std::nullopt);
            // A missing chosen location overrides the status that applyArchiveContents just set.
            if (auto problem = self->archiveLocationProblem())
                self->archiveStatus.set(ArchiveStatus::failed(*problem));
            self->refreshArchiveAnalysis();
            // Runs after the list is set, because startRepair captures the current list to check.
            self->startBackgroundArchiveRepairsIfNeeded();
        });
}

void AppModel::applyArchiveContents(std::vector<ArchivedMessage> list, std::vector<ArchiveFolder> folders)
{
    // The count is taken before the list is moved away.
    auto count = list.size();
    setMessages(std::move(list));
    mailboxes.set(selectablePaths(folders));
    archiveFolders.set(std::move(folders));
    archiveStatus.set(statusFor(count));
}

void AppModel::startBackgroundArchiveRepairsIfNeeded()
{
    // Both repairs run as separate tasks, and each reloads and publishes the list when it changes
    // anything.
    startRepair(&needsIdentity, &LocalArchiveStore::repairDeduplicationKeys, "Could not index message identities: ");
    startRepair(&needsHeaderRepair, &LocalArchiveStore::repairStoredMetadata, "Could not repair message headers: ");
}

void AppModel::startRepair(bool (*needed)(const ArchivedMessage&), void (LocalArchiveStore::*repair)() const,
    const std::string& failurePrefix)
{
    auto store = archiveStore_;
    // Whether anything needs repairing is looked at in the background too: a
    // million messages would hold the window up.
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store, repair, needed, list = *messages](
            std::stop_token) -> std::variant<std::monostate, std::string, std::vector<ArchivedMessage>> {
            // The outcome is empty when nothing needs repair, the error text when the repair
            // threw, and otherwise the reloaded list.
            if (std::none_of(list->begin(), list->end(), needed))
                return std::monostate {};
            try {
                ((*store).*repair)();
            } catch (...) {
                return errorDescription(std::current_exception());
            }
            return loadOrEmpty(*store); // reloaded here so the main thread never waits on the disk
        },
        [weak = weak_from_this(), store, failurePrefix](auto outcome) {
            auto self = weak.lock();
            if (!self || std::holds_alternative<std::monostate>(outcome))
                return;
            if (auto* failure = std::get_if<std::string>(&outcome))
                return (void)self->lastActivity.set(failurePrefix + *failure);
            if (self->archiveStore_ != store)
                return; // another archive was opened meanwhile
            self->setMessages(std::move(std::get<2>(outcome)));
            self->refreshArchiveAnalysis();
        });
}

void AppModel::publishOutcome(OperationOutcome outcome)
{
    // Each published outcome takes the previous sequence plus one, starting at 1; for example,
    // after 4 comes 5.
    outcome.sequence = lastOutcome->has_value() ? (*lastOutcome)->sequence + 1 : 1;
    lastOutcome.set(std::move(outcome));
}

void AppModel::setConnectionStatus(ConnectionState state, std::string text)
{
    connectionStatus.set(ConnectionStatus {state, std::move(text)});
}

} // namespace velmora
