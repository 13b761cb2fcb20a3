/*
 * Runs the store's writing on a background thread fed by a queue bounded in bytes. add and drain
 * run on caller threads and wait on one condition variable. run takes up to batchLimit items,
 * stores them with the mutex released, then gives back their bytes and wakes the waiters. A caller
 * that must wait raises waiting_, which closes the batch being gathered early. A failure from
 * saveBatch or onStored is kept, empties the queue, and is rethrown by later add and drain calls.
 */
#include "archive/ArchiveWriter.h"

namespace velmora {
namespace {

std::size_t queuedSize(const LocalArchiveStore::SyncedItem& item)
{
    // The in-memory bytes, or else the file's size; an item with neither counts as zero and is
    // never held back by the bound.
    return item.data ? item.data->size() : item.file ? item.file->size() : 0;
}

} // namespace

ArchiveWriter::ArchiveWriter(std::shared_ptr<LocalArchiveStore> store, StoredHandler onStored, std::size_t queueBytes)
    : store_(std::move(store))
    , onStored_(std::move(onStored))
    , queueBytes_(queueBytes)
    , thread_([this] { run(); })
{
}

ArchiveWriter::~ArchiveWriter()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ArchiveWriter::throwIfFailed()
{
    if (failure_)
        std::rethrow_exception(failure_);
}

void ArchiveWriter::add(LocalArchiveStore::SyncedItem item)
{
    std::size_t size = queuedSize(item);
    std::unique_lock guard(mutex_);
    // An empty queue always admits, so an item larger than queueBytes_ is taken alone: with a 16
    // MiB bound, a 20 MiB item is accepted once the queue is empty.
    waitClosingTheBatch(guard, [&] { return failure_ || queue_.empty() || queuedBytes_ + size <= queueBytes_; });
    throwIfFailed();
    queuedBytes_ += size;
    queue_.push_back(std::move(item));
    changed_.notify_all();
}

void ArchiveWriter::drain()
{
    std::unique_lock guard(mutex_);
    waitClosingTheBatch(guard, [&] { return failure_ || (queue_.empty() && !writing_); });
    throwIfFailed();
}

void ArchiveWriter::waitClosingTheBatch(std::unique_lock<std::mutex>& guard, const std::function<bool()>& done)
{
    if (done())
        return;
    // Raising waiting_ and notifying makes batchIsComplete true, so run writes at once instead of
    // waiting out gatherTime.
    ++waiting_;
    changed_.notify_all();
    changed_.wait(guard, done);
    --waiting_;
}

std::size_t ArchiveWriter::batchesWritten() const
{
    std::lock_guard guard(mutex_);
    return batchesWritten_;
}

bool ArchiveWriter::batchIsComplete() const
{
    // Closing at half the byte bound leaves room for callers to keep adding while the batch is
    // written; with 16 MiB, a batch closes once 8 MiB are queued.
    return stopping_ || waiting_ > 0 || queue_.size() >= batchLimit || queuedBytes_ >= queueBytes_ / 2;
}

void ArchiveWriter::run()
{
    std::unique_lock guard(mutex_);
    for (;;) {
        changed_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
        // After stopping_ is set, the loop still writes whatever is queued, so the destructor's
        // join returns only once the queue is empty.
        if (queue_.empty() || failure_)
            return; // stopping, with everything stored or nothing more to store
        // With the predicate, wait_for gives up after gatherTime even when the batch is not
        // complete.
        changed_.wait_for(guard, gatherTime, [&] { return batchIsComplete(); });
        std::vector<LocalArchiveStore::SyncedItem> batch;
        while (!queue_.empty() && batch.size() < batchLimit) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        writing_ = true;
        guard.unlock();
        std::exception_ptr failure;
        std::size_t stored = 0;
        for (const auto& item : batch)
            stored += queuedSize(item);
        try {
            std::vector<ArchivedMessage> records = store_->saveBatch(std::move(batch));
            for (const ArchivedMessage& record : records)
                onStored_(record);
        } catch (...) {
            failure = std::current_exception();
        }
        batch.clear(); // the bytes are released before the queue makes room
        guard.lock();
        // queuedBytes_ drops only after storing, so add keeps waiting while a batch's bytes are
        // still held.
        queuedBytes_ -= stored;
        writing_ = false;
        ++batchesWritten_;
        if (failure) {
            // Clearing the queue drops the later items unstored; the notify below wakes add and
            // drain, which then rethrow.
            failure_ = failure;
            queue_.clear();
            queuedBytes_ = 0;
        }
        changed_.notify_all();
    }
}

} // namespace velmora
