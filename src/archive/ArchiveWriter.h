#pragma once

#include "archive/LocalArchiveStore.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {

// The store's side of a sync on a thread of its own, so that fetching,
// parsing and writing overlap: messages are queued (the queue is bounded in
// bytes, so a fast server cannot fill the memory) and stored a batch at a
// time with LocalArchiveStore::saveBatch: a batch closes at batchLimit
// messages, at half the queue's bytes, gatherTime after its first message
// came, or when someone drains or waits for room, so the syncs and the
// transaction of a batch are shared by many messages even when the writer is
// faster than the network. Each stored record is handed to onStored, in the order added, on
// the writer's thread.
//
// The first failure stops the writing: nothing queued after it is stored, and
// add and drain throw it from then on.
class ArchiveWriter {
public:
    using StoredHandler = std::function<void(const ArchivedMessage&)>;
    static constexpr std::size_t batchLimit = 200;
    static constexpr std::size_t defaultQueueBytes = 16u << 20;
    static constexpr std::chrono::milliseconds gatherTime {500};

    ArchiveWriter(std::shared_ptr<LocalArchiveStore> store, StoredHandler onStored,
        std::size_t queueBytes = defaultQueueBytes);
    // Stores what is still queued, then ends the thread; a failure is dropped.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Waits while the queue is full (one message larger than the bound is
    // taken alone).
    void add(LocalArchiveStore::SyncedItem item);
    // Returns once everything added so far is stored.
    void drain();
    // How many batches have been stored so far.
    std::size_t batchesWritten() const;

private:
    void run();
    void throwIfFailed();
    bool batchIsComplete() const;
    // Waits until done() holds; the batch being gathered closes meanwhile.
    void waitClosingTheBatch(std::unique_lock<std::mutex>& guard, const std::function<bool()>& done);

    std::shared_ptr<LocalArchiveStore> store_;
    StoredHandler onStored_;
    std::size_t queueBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<LocalArchiveStore::SyncedItem> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t batchesWritten_ = 0;
    bool writing_ = false; // a batch taken from the queue is being stored
    int waiting_ = 0;      // callers waiting in drain() or for room: a batch closes at once
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace velmora
