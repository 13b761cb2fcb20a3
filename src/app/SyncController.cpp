// The sync workflow: start, retries, sleep and wake, and the hand-over of
// what a scan stores to the controller's list.
#include "app/SyncController.h"

#include "app/FolderChoice.h"

#include "app/AppModel.h"

#include "app/ArchiveBusyError.h"
#include "app/DownloadBudget.h"
#include "app/ErrorText.h"
#include "app/FolderDisplayName.h"
#include "app/SyncFolders.h"
#include "archive/ArchiveDatabaseError.h"
#include "imap/Cancellation.h"
#include "imap/IMAPFolderReport.h"
#include "imap/IMAPConnectionError.h"
#include "oauth/OAuthError.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

namespace velmora {

namespace {

// The 100th pending message triggers a flush, because the test is "more than 99".
constexpr std::size_t mergeThreshold = 99; // a merge happens when more than this many are pending
constexpr auto mergeInterval = std::chrono::seconds(1);

// Attempts 0 to 4 wait 5, 15, 30, 60 and 120 seconds; attempt 7, for example, is clamped to 120.
std::chrono::seconds retryDelay(int attempt)
{
    static constexpr int delays[] = {5, 15, 30, 60, 120};
    return std::chrono::seconds(delays[std::min(attempt, 4)]);
}

// How long a limit can be expected to last. Gmail lifts its daily download
// limit gradually over the day: asking once an hour costs one sign-in.
std::chrono::seconds limitPause(IMAPConnectionError::Limit limit)
{
    using namespace std::chrono_literals;
    switch (limit) {
    case IMAPConnectionError::Limit::dailyDownload:
        return 1h;
    case IMAPConnectionError::Limit::rate:
        return 15min;
    case IMAPConnectionError::Limit::unavailable:
    case IMAPConnectionError::Limit::inUse:
    case IMAPConnectionError::Limit::none:
        break;
    }
    // Unavailable, in-use and unnamed limits all wait five minutes.
    return 5min;
}

// The local time of day a delay from now ends at: "14:05".
std::string clockTimeAfter(std::chrono::seconds delay)
{
    const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + delay);
    std::tm local {};
    localtime_r(&at, &local);
    // "HH:MM" plus its terminating nul needs six bytes, so eight is enough.
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

// "1204" as "1,204".
std::string groupedDecimal(std::int64_t value)
{
    std::string digits = std::to_string(value);
    // Commas are inserted from the right in steps of three. For "1204", i starts at 1 and gives
    // "1,204". For "-123", i is 1 but digits[0] is '-', so no comma is inserted.
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0 && digits[i - 1] != '-'; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

} // namespace

// The error is rethrown to choose by type. Timeouts and closed connections are retried, archive
// and writer-busy errors are not, and any unknown error is retried.
bool SyncController::shouldRetry(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const IMAPConnectionError& failure) {
        using Kind = IMAPConnectionError::Kind;
        return failure.kind() == Kind::timeout || failure.kind() == Kind::connectionClosed;
    } catch (const ArchiveDatabaseError&) {
        return false;
    } catch (const ArchiveWriterBusyError&) {
        return false; // another process holds the archive: retrying here cannot help
    } catch (const OAuthError& failure) {
        // Only an unreachable provider may answer later; a refused sign-in
        // asked again would only be refused again.
        return failure.kind() == OAuthError::Kind::unreachable;
    } catch (...) {
        return true;
    }
}

// During archive maintenance the request is silently ignored, and during a running scan it is
// refused. Otherwise any pending retry and its attempt count are cleared, and the sleep delay is
// held for the whole requested sync.
void SyncController::start(bool downloadMessages)
{
    if (*model_.isMaintainingArchive)
        return;
    if (*model_.isScanning)
        return refuse("A sync is already in progress");
    retryTask_.cancel();
    retryTask_ = {};
    retryAttempt_ = 0;
    syncRequested_ = true;
    syncDownloadMessages_ = downloadMessages;
    resumeAfterWake_ = false;
    if (model_.sleepMonitor_)
        model_.sleepMonitor_->setHoldsSleepDelay(true);
    launch(downloadMessages);
}

void SyncController::launch(bool downloadMessages)
{
    model_.setConnectionStatus(ConnectionState::syncing, "Starting sync…");
    model_.lastActivity.set("Preparing mailbox sync");
    scanTask_ = TaskHandle(std::stop_source());
    // Each launch gets a new run number. Every posted callback and finish compare their captured
    // run with scanRun_, so results from a superseded run are dropped.
    std::uint64_t run = ++scanRun_;
    // perform is deferred through the model and rechecks the run and cancellation when it finally
    // runs.
    model_.onMain([run, downloadMessages](AppModel& model) { model.sync_->perform(run, downloadMessages); });
}

void SyncController::perform(std::uint64_t run, bool downloadMessages)
{
    // Between launch and this call, a cancel, a newer launch or archive maintenance may have
    // started; any of these drops this run.
    if (run != scanRun_ || scanTask_.isCancelled() || *model_.isMaintainingArchive)
        return;
    const MailAccount account = *model_.sourceAccount;
    if (account.emailAddress.empty()) {
        // Each refusal also flushes records still pending from an earlier run into the list.
        refuse("Enter a source email address first");
        return flush();
    }
    if (auto problem = model_.archiveLocationProblem()) {
        refuse(*problem);
        return flush();
    }
    std::variant<SignInCredential, std::string> credential;
    try {
        credential = model_.signInCredential(account);
    } catch (...) {
        fail(std::current_exception(), false);
        return flush();
    }
    // A string credential is the reason signing in cannot proceed, not an error.
    if (auto* refusal = std::get_if<std::string>(&credential)) {
        refuse(*refusal);
        return flush();
    }
    // isScanning turns on only after every precondition has passed, so refusals never show a scan.
    model_.isScanning.set(true);
    model_.scanProgress.set(ScanProgress {0, 0, "Connecting…", 0, 0, 0, 0});
    lastScanProgress_.reset();
    syncSkipped_.clear();
    recreatedFolderTexts_.clear();
    syncStoredRecords_ = false;
    model_.setConnectionStatus(ConnectionState::syncing, "Starting full mailbox scan…");

    auto store = model_.archiveStore_;
    auto imap = model_.services_.imap;
    auto task = scanTask_;
    // Each record stored by SyncFolders is posted to the main thread through a weak pointer; if
    // the model is gone, the record is dropped.
    auto folders = std::make_shared<SyncFolders>(store, downloadMessages,
        [weak = model_.weak_from_this(), scheduler = model_.services_.scheduler](const ArchivedMessage& record) {
            scheduler->post([weak, record] {
                if (auto model = weak.lock())
                    model->sync_->receiveSyncedMessage(record);
            });
        });
    auto callbacks = scanCallbacks(run, downloadMessages, folders);
    model_.services_.scheduler->runInBackground(TaskPriority::userInitiated,
        [weak = model_.weak_from_this(), run, store, imap, task, callbacks, folders, account,
            credential = std::get<SignInCredential>(credential),
            downloadMessages, scheduler = model_.services_.scheduler](std::stop_token shutdown) {
            // The shutdown token is forwarded into the run's own stop source, so both app shutdown
            // and cancel() stop the scan through the single token read below.
            std::stop_callback forward(shutdown, [task] { task.cancel(); });
            std::stop_token stop = task.token();
            std::exception_ptr error;
            std::shared_ptr<std::vector<ArchivedMessage>> loaded;
            try {
                // The writer is held for the whole block, so the scan, the draining, the linking,
                // the statistics and the reload all happen under it.
                auto writer = holdArchiveWriter(store->storageRoot());
                try {
                    imap->scan(account, credential, callbacks, downloadMessages, stop);
                } catch (...) {
                    // What was fetched whole is still stored; the scan's error wins.
                    try {
                        folders->drain();
                    } catch (...) {
                    }
                    throw;
                }
                folders->drain();
                // A cancellation after the drain skips linking, statistics and the reload.
                throwIfCancelled(stop);
                // Copies stored before copies were linked as they are stored,
                // once per archive; a failure leaves them for the next sync.
                try {
                    store->linkIdenticalCopies(stop);
                } catch (...) {
                }
                // The archive's figures are worked out now, while the writer
                // lock is held, so the next `status` reads them at once; a
                // failure here costs that command the work, nothing else.
                try {
                    store->statistics();
                } catch (...) {
                }
                // What the sync stored is merged into the list as it arrives;
                // only re-keyed earlier generations make the list stale.
                if (folders->changedStoredRecords())
                    loaded = std::make_shared<std::vector<ArchivedMessage>>(store->load());
            } catch (...) {
                error = std::current_exception();
            }
            // fail checks cancelled first, so a cancelled run that also threw is reported as
            // cancelled, not as its error.
            bool cancelled = stop.stop_requested();
            scheduler->post([weak, run, error, cancelled, loaded] {
                if (auto model = weak.lock())
                    model->sync_->finish(run, error, cancelled, loaded);
            });
        });
}

IMAPScanCallbacks SyncController::scanCallbacks(std::uint64_t run, bool downloadMessages,
    const std::shared_ptr<SyncFolders>& folders)
{
    auto store = model_.archiveStore_;
    auto weak = model_.weak_from_this();
    auto* scheduler = model_.services_.scheduler;
    // Wraps main-thread work so it runs only while the model still exists, given its
    // SyncController.
    auto post = [weak, scheduler](auto work) {
        scheduler->post([weak, work = std::move(work)] {
            if (auto model = weak.lock())
                work(*model->sync_);
        });
    };
    IMAPScanCallbacks callbacks;
    callbacks.progress = [post, run](const ScanProgress& progress) {
        post([run, progress](SyncController& self) {
            // Progress from a superseded run must not overwrite the current run's figures.
            if (run != self.scanRun_)
                return;
            self.lastScanProgress_ = progress;
            self.model_.scanProgress.set(progress);
        });
    };
    callbacks.folderSink = [post, store, downloadMessages](const std::vector<ArchiveFolder>& folders) {
        // The folders are saved on the scan thread before the list is told about them.
        store->saveFolders(folders);
        post([folders, downloadMessages](SyncController& self) {
            std::vector<std::string> paths;
            // Only selectable folders become mailboxes; all folders are kept in archiveFolders.
            for (const auto& folder : folders)
                if (folder.selectable)
                    paths.push_back(folder.path);
            self.model_.archiveFolders.set(folders);
            self.model_.mailboxes.set(std::move(paths));
            self.model_.lastActivity.set(downloadMessages ? "Folder tree loaded — downloading messages"
                                                   : "Folder tree loaded — indexing message headers");
        });
    };
    callbacks.planFolder = [folders](const std::string& folder, const IMAPFolderStatus& status) {
        return folders->plan(folder, status);
    };
    callbacks.beginFolder = [folders, post, run](const std::string& folder, const IMAPSelectedFolder& selected) {
        ScanFolderStart start = folders->begin(folder, selected);
        if (auto recreated = folders->takeRecreated())
            post([run, recreated = std::move(*recreated)](SyncController& self) {
                if (run == self.scanRun_)
                    self.noteRecreatedFolder(recreated);
            });
        return start;
    };
    callbacks.finishFolder = [folders](const std::string& folder, const IMAPSelectedFolder& selected,
                                 std::int64_t highestUID) { folders->finish(folder, selected, highestUID); };
    callbacks.walksFolder = [account = *model_.sourceAccount](const std::string& folder) {
        return syncsFolder(account, folder);
    };
    callbacks.skipSink = [folders, post, run](const SkippedSyncItem& item) {
        folders->skipped(item);
        post([run, item](SyncController& self) {
            if (run == self.scanRun_)
                self.syncSkipped_.push_back(item);
        });
    };
    // Written once per sync, and only when the server's answers changed.
    callbacks.reportSink = [](const IMAPFolderReport& report) { report.write(); };
    callbacks.headerSink = [folders, downloadMessages](const RemoteMessageHeader& header) {
        // Headers are stored only in header-only syncs; downloads are stored through messageSink
        // instead.
        if (!downloadMessages)
            folders->save(header);
    };
    callbacks.messageSink = [folders](RemoteMessage message) { folders->save(std::move(message)); };
    // The budget applies only to downloading syncs for accounts with a daily limit.
    if (const auto& limit = model_.sourceAccount->dailyDownloadLimit; limit && downloadMessages) {
        auto budget = std::make_shared<DownloadBudget>(store, *limit);
        // Every header is charged its announced size, and the answer is always true.
        callbacks.shouldFetch = [budget](const RemoteMessageHeader& header) {
            budget->take(header.announcedSize);
            return true;
        };
    }
    callbacks.openMessage = [folders](const std::string& folder, std::int64_t) { return folders->openMessage(folder); };
    return callbacks;
}

void SyncController::noteRecreatedFolder(const RecreatedFolder& recreated)
{
    // For 1204 kept messages the text reads "... its 1,204 earlier messages are kept"; for one
    // kept message it reads "message is kept".
    std::string text = folderDisplayName(recreated.folder) + " was re-created on the server; its "
        + groupedDecimal(recreated.keptMessages) + " earlier message" + (recreated.keptMessages == 1 ? "" : "s")
        + (recreated.keptMessages == 1 ? " is" : " are") + " kept";
    recreatedFolderTexts_.push_back(text);
    // Review marks follow their messages to the ids of the earlier generation,
    // so none lands on a new message that reuses an old UID.
    ArchiveReviewState state = *model_.reviewState;
    bool changed = false;
    // Every before-id found in any of the three mark sets is swapped for its after-id, and the
    // state is published only if something moved.
    for (auto* ids : {&state.markedForDeletion, &state.protectedMessages, &state.dismissedCandidates})
        for (const auto& [before, after] : recreated.renamedIDs)
            if (ids->erase(before)) {
                ids->insert(after);
                changed = true;
            }
    if (changed)
        model_.publishReviewState(std::move(state));
    model_.setConnectionStatus(ConnectionState::syncing, text);
    model_.lastActivity.set(text);
}

void SyncController::finish(std::uint64_t run, std::exception_ptr error, bool cancelled,
    std::shared_ptr<std::vector<ArchivedMessage>> loaded)
{
    // A stale run's finish publishes nothing, but records already posted from it are still
    // flushed.
    if (run == scanRun_) {
        scanTask_ = {};
        model_.lastSyncSkipped.set(syncSkipped_);
        if (error || cancelled)
            fail(error, cancelled);
        else
            complete(std::move(loaded));
    }
    flush();
}

void SyncController::complete(std::shared_ptr<std::vector<ArchivedMessage>> loaded)
{
    // A reload happens only when the scan changed stored records. Otherwise the pending records
    // are merged into the current list.
    if (loaded) {
        // The reload already holds every record the sync stored.
        pendingSyncMessages_.clear();
        model_.setMessages(std::move(*loaded));
    } else {
        flush();
    }
    // An unchanged archive keeps its analysis: nothing to recompute.
    if (loaded || syncStoredRecords_)
        model_.refreshArchiveAnalysis();
    syncStoredRecords_ = false;
    auto count = static_cast<std::int64_t>(model_.messages->size());
    model_.archiveStatus.set(ArchiveStatus::ready(count));
    // With 3 downloaded, 10 skipped and 2 items left out, the text is "Sync incomplete — 3 new, 10
    // already archived, 2 skipped".
    ScanProgress last = lastScanProgress_.value_or(ScanProgress {});
    // A sync that left a message or folder out never calls itself complete.
    std::string status = std::string(syncSkipped_.empty() ? "Sync complete — " : "Sync incomplete — ")
        + std::to_string(last.downloadedMessages) + " new, " + std::to_string(last.skippedMessages)
        + " already archived";
    if (!syncSkipped_.empty())
        status += ", " + std::to_string(syncSkipped_.size()) + " skipped";
    model_.setConnectionStatus(ConnectionState::complete, status);
    if (!recreatedFolderTexts_.empty()) {
        std::string activity = recreatedFolderTexts_.front();
        for (std::size_t i = 1; i < recreatedFolderTexts_.size(); ++i)
            activity += "; " + recreatedFolderTexts_[i];
        model_.lastActivity.set(activity);
    } else {
        model_.lastActivity.set(last.downloadedMessages != 0 ? "New mailbox messages downloaded locally"
                                                      : "Archive already up to date");
    }
    model_.scanProgress.set(ScanProgress {last.folderCount, last.folderCount, "Complete", count, count,
        last.downloadedMessages, last.skippedMessages, last.failedItems});
    // No longer requested before no longer scanning, so observers of
    // isScanning see the settled state.
    setRequested(false);
    model_.isScanning.set(false);
    retryAttempt_ = 0;
    OperationOutcome done {Operation::sync, OutcomeKind::succeeded, status};
    done.count = last.downloadedMessages;
    model_.publishOutcome(std::move(done));
}

void SyncController::fail(std::exception_ptr error, bool cancelled)
{
    model_.isScanning.set(false);
    // A cancellation caused by sleep stays requested and says nothing, because wake schedules the
    // resumption.
    if (cancelled) {
        if (!resumeAfterWake_) {
            setRequested(false);
            // cancel() has told of it already when it stopped the run.
            if (model_.connectionStatus.set(ConnectionStatus {ConnectionState::cancelled, "Scan cancelled"}))
                model_.publishOutcome({Operation::sync, OutcomeKind::cancelled, "Scan cancelled"});
        }
        return;
    }
    std::string description = errorDescription(error);
    // Throttling and budget limits pause only while the sync is still requested, and they pause
    // for the limit's own length rather than the retry backoff.
    if (syncRequested_) {
        try {
            std::rethrow_exception(error);
        } catch (const IMAPConnectionError& failure) {
            if (failure.kind() == IMAPConnectionError::Kind::throttled)
                return pauseForLimit(limitPause(IMAPConnectionError::limitOf(failure.detail())), failure.description());
        } catch (const DownloadBudgetError& limit) {
            return pauseForLimit(DownloadBudgetError::untilNextDay(), limit.description());
        } catch (...) {
        }
    }
    // A retryable error keeps the archive marked as running and backs off; every other error ends
    // the request.
    if (syncRequested_ && shouldRetry(error)) {
        model_.archiveStatus.set(ArchiveStatus::running());
        return scheduleRetry(false, description);
    }
    // A final failure releases the sleep delay, marks the archive failed, and publishes whether
    // the sign-in was rejected.
    setRequested(false);
    model_.archiveStatus.set(ArchiveStatus::failed(description));
    model_.setConnectionStatus(ConnectionState::failed, description);
    OperationOutcome failed {Operation::sync, OutcomeKind::failed, description};
    failed.authenticationRejected = isAuthenticationFailure(error);
    model_.noteSignInFailure(error);
    model_.publishOutcome(std::move(failed));
}

void SyncController::refuse(const std::string& reason)
{
    // Nothing waits or runs now: Stop goes dark and the activity says why.
    if (!*model_.isScanning)
        setRequested(false);
    model_.lastActivity.set(reason);
    model_.setConnectionStatus(ConnectionState::refused, reason);
    model_.publishOutcome({Operation::sync, OutcomeKind::refused, reason});
}

void SyncController::setRequested(bool requested)
{
    syncRequested_ = requested;
    if (model_.sleepMonitor_)
        model_.sleepMonitor_->setHoldsSleepDelay(requested);
}

void SyncController::receiveSyncedMessage(const ArchivedMessage& message)
{
    syncStoredRecords_ = true;
    pendingSyncMessages_.push_back(message);
    auto now = model_.services_.scheduler->now();
    // A flush happens when more than 99 records are pending, on the first record ever, or once a
    // second has passed. Records arriving every 10 ms are therefore shown about once a second.
    if (pendingSyncMessages_.size() > mergeThreshold || !lastSyncDisplayUpdate_
        || now - *lastSyncDisplayUpdate_ >= mergeInterval)
        flush();
}

void SyncController::flush()
{
    if (pendingSyncMessages_.empty())
        return;
    // A record replaces the listed one with its file or its id: a downloaded
    // copy takes the place of the header-only record of the same message.
    std::unordered_set<std::string> replaced;
    std::unordered_set<UUID> replacedIDs;
    // A pending record replaces a listed one that has the same file or the same id.
    for (const auto& record : pendingSyncMessages_) {
        if (record.emlPath)
            replaced.insert(*record.emlPath);
        replacedIDs.insert(record.id);
    }
    auto newestFirst = [](const ArchivedMessage& a, const ArchivedMessage& b) { return a.date > b.date; };
    std::vector<ArchivedMessage> kept;
    kept.reserve(model_.messages->size() + pendingSyncMessages_.size());
    for (const auto& record : **model_.messages)
        if ((!record.emlPath || !replaced.count(*record.emlPath)) && !replacedIDs.count(record.id))
            kept.push_back(record);
    // middle marks where the kept old records end and the new records begin.
    auto middle = static_cast<std::ptrdiff_t>(kept.size());
    kept.insert(kept.end(), pendingSyncMessages_.begin(), pendingSyncMessages_.end());
    // Same order as a stable sort of the whole list, in linear time when the
    // list is already newest first (it is, unless it came from an unsorted file).
    std::stable_sort(kept.begin() + middle, kept.end(), newestFirst);
    // Old records that are not newest first are re-sorted as a whole, so the result still matches
    // one stable sort.
    if (std::is_sorted(kept.begin(), kept.begin() + middle, newestFirst))
        std::inplace_merge(kept.begin(), kept.begin() + middle, kept.end(), newestFirst);
    else
        std::stable_sort(kept.begin(), kept.end(), newestFirst);
    model_.setMessages(std::move(kept));
    pendingSyncMessages_.clear();
    // The time is taken only when something was merged, which the empty check above guarantees.
    lastSyncDisplayUpdate_ = model_.services_.scheduler->now();
}

void SyncController::scheduleRetry(bool afterWake, const std::string& reason)
{
    // Nothing is scheduled when the sync is no longer requested or a relaunch is already waiting.
    if (!syncRequested_ || retryTask_)
        return;
    // After a wake the wait is three seconds and the backoff restarts. Otherwise the wait grows
    // with each failure: the third consecutive failure waits 30 seconds.
    std::chrono::seconds delay = std::chrono::seconds(3);
    if (afterWake)
        retryAttempt_ = 0;
    else
        delay = retryDelay(retryAttempt_++);
    model_.lastActivity.set(reason);
    model_.setConnectionStatus(
        ConnectionState::retrying, "Sync paused — retrying in " + std::to_string(delay.count()) + "s");
    // After a wake nothing failed: the sleep stopped the run.
    OperationOutcome paused {Operation::sync, afterWake ? OutcomeKind::cancelled : OutcomeKind::failed, reason};
    paused.retryIn = delay;
    model_.publishOutcome(std::move(paused));
    relaunchAfter(delay);
}

void SyncController::pauseForLimit(std::chrono::seconds delay, const std::string& reason)
{
    // syncRequested_ is not checked here because fail calls this only while the sync is requested.
    if (retryTask_)
        return;
    model_.archiveStatus.set(ArchiveStatus::running());
    model_.lastActivity.set(reason);
    const std::string liftsAt = clockTimeAfter(delay);
    model_.setConnectionStatus(ConnectionState::retrying, reason + "; resuming at " + liftsAt);
    OperationOutcome paused {Operation::sync, OutcomeKind::failed, reason};
    paused.retryIn = delay;
    paused.limitLiftsAt = liftsAt;
    model_.publishOutcome(std::move(paused));
    relaunchAfter(delay);
}

void SyncController::relaunchAfter(std::chrono::seconds delay)
{
    // When the timer fires, it rechecks that the sync is still requested and not already scanning.
    // It clears retryTask_ before launching, so a later failure can schedule another relaunch.
    retryTask_ = model_.services_.scheduler->runAfter(delay, [weak = model_.weak_from_this()] {
        auto model = weak.lock();
        if (!model || !model->sync_->syncRequested_ || *model->isScanning)
            return;
        SyncController& self = *model->sync_;
        self.retryTask_ = {};
        self.resumeAfterWake_ = false;
        self.launch(self.syncDownloadMessages_);
    });
}

// The request is dropped first so the stopped run's finish takes the silent cancelled path. That
// path publishes nothing more, because the status set here is already "Scan cancelled".
void SyncController::cancel()
{
    setRequested(false);
    resumeAfterWake_ = false;
    retryTask_.cancel();
    retryTask_ = {};
    scanTask_.cancel();
    scanTask_ = {};
    model_.isScanning.set(false);
    model_.setConnectionStatus(ConnectionState::cancelled, "Scan cancelled");
    model_.lastActivity.set("Full mailbox scan cancelled");
    model_.publishOutcome({Operation::sync, OutcomeKind::cancelled, "Scan cancelled"});
}

void SyncController::handleSleep()
{
    if (!syncRequested_)
        return;
    // With this flag set, the cancellation that reaches fail stays silent and the sync stays
    // requested.
    resumeAfterWake_ = true;
    retryTask_.cancel();
    retryTask_ = {};
    if (*model_.isScanning) {
        scanTask_.cancel();
        model_.isScanning.set(false);
    }
    model_.archiveStatus.set(ArchiveStatus::running());
    model_.setConnectionStatus(ConnectionState::sleeping, "Sync paused — computer is going to sleep");
    model_.lastActivity.set("Sync will resume when the computer wakes");
    // The sync is paused: let the system go to sleep now.
    if (model_.sleepMonitor_)
        model_.sleepMonitor_->setHoldsSleepDelay(false);
}

void SyncController::handleWake()
{
    // Wake resumes only a sync that sleep paused; the sleep delay is held again before the retry
    // is scheduled.
    if (syncRequested_ && resumeAfterWake_) {
        if (model_.sleepMonitor_)
            model_.sleepMonitor_->setHoldsSleepDelay(true);
        scheduleRetry(true, "Computer woke up");
    }
}

SyncController::SyncController(AppModel& model)
    : model_(model)
{
}

// Cancelling both tasks stops a running scan and keeps a pending relaunch from firing once the
// controller is gone.
SyncController::~SyncController()
{
    scanTask_.cancel();
    retryTask_.cancel();
}

} // namespace velmora
