/*
 * A test-controlled scheduler: posted and background work wait in one FIFO queue, and delayed work
 * sits in a multimap ordered by due time on a fake clock. Nothing runs until the test calls
 * runUntilIdle, runQueuedInReverse, advance or runUntil, and only advance and runUntil move the
 * clock.
 */
#include "support/app/ManualScheduler.h"

#include <algorithm>

namespace velmora::testing {

void ManualScheduler::post(std::function<void()> work)
{
    queue_.push_back(std::move(work));
}

TaskHandle ManualScheduler::runInBackground(TaskPriority, std::function<void(std::stop_token)> work)
{
    TaskHandle handle {std::stop_source()};
    // The work is queued even if it is cancelled later; it still runs and sees the cancellation
    // through its token.
    queue_.push_back([handle, work = std::move(work)] { work(handle.token()); });
    return handle;
}

TaskHandle ManualScheduler::runAfter(Duration delay, std::function<void()> work)
{
    TaskHandle handle {std::stop_source()};
    timers_.emplace(now_ + delay, Timer {handle, std::move(work)});
    return handle;
}

void ManualScheduler::runUntilIdle()
{
    while (!queue_.empty()) {
        auto work = std::move(queue_.front());
        queue_.pop_front();
        work();
    }
}

void ManualScheduler::runQueuedInReverse()
{
    std::deque<std::function<void()>> queued;
    // Swapping first leaves work queued by the reversed items in the emptied queue, which then
    // runs in order.
    queued.swap(queue_);
    for (auto it = queued.rbegin(); it != queued.rend(); ++it)
        (*it)();
    runUntilIdle();
}

void ManualScheduler::advance(Duration duration)
{
    const Duration end = now_ + duration;
    runUntilIdle();
    while (!timers_.empty() && timers_.begin()->first <= end) {
        auto [due, timer] = std::move(*timers_.begin());
        timers_.erase(timers_.begin());
        // The clock stands at each timer's due time while it runs; timers armed by that work and
        // due by end fire in this same call.
        now_ = due;
        if (!timer.handle.isCancelled())
            timer.work();
        runUntilIdle();
    }
    now_ = end;
}

bool ManualScheduler::runUntil(const std::function<bool()>& done)
{
    for (;;) {
        runUntilIdle();
        if (done())
            return true;
        if (timers_.empty())
            return false;
        auto [due, timer] = std::move(*timers_.begin());
        timers_.erase(timers_.begin());
        // Jumps straight to the next timer however far off, and never moves the clock back.
        now_ = std::max(now_, due);
        if (!timer.handle.isCancelled())
            timer.work();
    }
}

std::size_t ManualScheduler::pendingTimers() const
{
    std::size_t count = 0;
    for (const auto& [due, timer] : timers_)
        count += timer.handle.isCancelled() ? 0 : 1;
    return count;
}

} // namespace velmora::testing
