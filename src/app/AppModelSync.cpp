// The sync operations of the controller, kept by its SyncController.
#include "app/AppModel.h"

#include "app/SyncController.h"

namespace velmora {

// A static test of the error that does not touch any sync state.
bool AppModel::shouldRetry(const std::exception_ptr& error)
{
    return SyncController::shouldRetry(error);
}

// Forwards to sync_ with downloadMessages unchanged, as every method here forwards its call.
void AppModel::startFullScan(bool downloadMessages)
{
    sync_->start(downloadMessages);
}

// Also called by performArchiveMaintenance before maintenance starts.
void AppModel::cancelFullScan()
{
    sync_->cancel();
}

void AppModel::handleSystemSleep()
{
    sync_->handleSleep();
}

void AppModel::handleSystemWake()
{
    sync_->handleWake();
}

void AppModel::receiveSyncedMessage(const ArchivedMessage& message)
{
    sync_->receiveSyncedMessage(message);
}

void AppModel::flushSyncMessages()
{
    sync_->flush();
}

void AppModel::scheduleRetry(bool afterWake, const std::string& reason)
{
    sync_->scheduleRetry(afterWake, reason);
}

bool AppModel::syncRequested() const
{
    return sync_->requested();
}

int AppModel::retryAttempt() const
{
    return sync_->retryAttempt();
}

bool AppModel::hasPendingRetry() const
{
    return sync_->hasPendingRetry();
}

} // namespace velmora
