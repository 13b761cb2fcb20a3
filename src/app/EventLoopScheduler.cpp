/*
 * Runs a single-threaded event loop that hands out posted work first, then due timers, and starts
 * background work on jthreads of its own. post and runAfter enqueue under the mutex and wake the
 * loop through the condition variable. run and runUntil pull from nextWork until quit is called or
 * the done predicate holds. Timers are keyed by boot-clock time, so time spent suspended counts
 * toward their delay.
 */
#include "app/EventLoopScheduler.h"

#include "app/BootClock.h"

namespace velmora {

EventLoopScheduler::~EventLoopScheduler()
{
    // jthread requests a stop and joins: background work sees cancellation.
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        // The workers are moved out under the lock and joined after it is released, so joining
        // does not hold the mutex that post needs.
        workers.swap(workers_);
    }
}

void EventLoopScheduler::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    changed_.notify_all();
}

TaskHandle EventLoopScheduler::runInBackground(TaskPriority, std::function<void(std::stop_token)> work)
{
    std::lock_guard lock(mutex_);
    workers_.emplace_back([work = std::move(work)](std::stop_token token) { work(token); });
    return TaskHandle(workers_.back().get_stop_source());
}

TaskHandle EventLoopScheduler::runAfter(Duration delay, std::function<void()> work)
{
    TaskHandle handle {std::stop_source()};
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(now() + delay, Timer {handle, std::move(work)});
    }
    changed_.notify_all();
    return handle;
}

Scheduler::Duration EventLoopScheduler::now() const
{
    return bootClockNow();
}

bool EventLoopScheduler::nextWork(std::function<void()>& work, const std::function<bool()>& done)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // quitting_ is reset when seen, so a later run starts fresh; queued work stays for it.
        if (quitting_) {
            quitting_ = false;
            return false;
        }
        if (!queue_.empty()) {
            work = std::move(queue_.front());
            queue_.pop_front();
            return true;
        }
        // Only cancelled timers at the front are dropped; one further back is removed when it
        // reaches the front.
        while (!timers_.empty() && timers_.begin()->second.handle.isCancelled())
            timers_.erase(timers_.begin());
        if (!timers_.empty() && timers_.begin()->first <= now()) {
            work = std::move(timers_.begin()->second.work);
            timers_.erase(timers_.begin());
            return true;
        }
        // done is checked only once the queue is empty and no timer is due, and again after every
        // wake.
        if (done) {
            // done() reads controller state, which only this thread changes.
            lock.unlock();
            bool finished = done();
            lock.lock();
            if (finished)
                return false;
            if (!queue_.empty() || quitting_)
                continue;
        }
        if (timers_.empty())
            changed_.wait(lock);
        else
            // Waits on the steady clock, then re-checks against the boot clock.
            changed_.wait_for(lock, timers_.begin()->first - now());
    }
}

void EventLoopScheduler::run()
{
    runUntil({});
}

void EventLoopScheduler::runUntil(const std::function<bool()>& done)
{
    std::function<void()> work;
    while (nextWork(work, done))
        work();
}

void EventLoopScheduler::quit()
{
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
}

} // namespace velmora
