#pragma once

#include "imap/IMAPConnectionError.h"

#include "app/Scheduler.h"
#include "imap/IMAPScanDriver.h"
#include "model/ArchivedMessage.h"
#include "model/Progress.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class AppModel;
class SyncFolders;
struct RecreatedFolder;

// The sync as a state machine: idle, scanning, waiting for a retry, paused by
// sleep. It belongs to one AppModel, lives on its main thread, publishes
// through the model's observable fields, and keeps the state of the run that
// the model's operations (startFullScan, cancelFullScan, ...) forward to.
class SyncController {
public:
    explicit SyncController(AppModel& model);
    ~SyncController();
    SyncController(const SyncController&) = delete;
    SyncController& operator=(const SyncController&) = delete;

    void start(bool downloadMessages);
    void cancel();
    void handleSleep();
    void handleWake();
    // A stored record for the visible list, merged in batches.
    void receiveSyncedMessage(const ArchivedMessage& message);
    void flush();
    void scheduleRetry(bool afterWake, const std::string& reason);
    // Whether a failure is worth another run after a pause.
    static bool shouldRetry(const std::exception_ptr& error);

    bool requested() const { return syncRequested_; }
    int retryAttempt() const { return retryAttempt_; }
    bool hasPendingRetry() const { return static_cast<bool>(retryTask_); }

private:
    void launch(bool downloadMessages);
    void perform(std::uint64_t run, bool downloadMessages);
    IMAPScanCallbacks scanCallbacks(std::uint64_t run, bool downloadMessages,
        const std::shared_ptr<SyncFolders>& folders);
    void finish(std::uint64_t run, std::exception_ptr error, bool cancelled,
        std::shared_ptr<std::vector<ArchivedMessage>> loaded);
    void complete(std::shared_ptr<std::vector<ArchivedMessage>> loaded);
    void fail(std::exception_ptr error, bool cancelled);
    // The server limits the account: the sync waits until the limit can be
    // expected to have passed, then goes on where it stopped.
    void pauseForLimit(std::chrono::seconds delay, const std::string& reason);
    // Launches the sync again once the delay has passed, unless it was stopped.
    void relaunchAfter(std::chrono::seconds delay);
    // Not started: something it needs is missing, or a sync already runs.
    void refuse(const std::string& reason);
    void setRequested(bool requested);
    void noteRecreatedFolder(const RecreatedFolder& recreated);

    AppModel& model_;
    TaskHandle scanTask_;
    TaskHandle retryTask_;
    std::uint64_t scanRun_ = 0;
    bool syncRequested_ = false;
    bool syncDownloadMessages_ = true;
    bool resumeAfterWake_ = false;
    int retryAttempt_ = 0;
    std::vector<ArchivedMessage> pendingSyncMessages_;
    std::optional<Scheduler::Duration> lastSyncDisplayUpdate_; // none: the distant past
    std::optional<ScanProgress> lastScanProgress_;
    std::vector<SkippedSyncItem> syncSkipped_;
    std::vector<std::string> recreatedFolderTexts_;
    bool syncStoredRecords_ = false;
};

} // namespace velmora
