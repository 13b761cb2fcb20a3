#pragma once

#include "app/Scheduler.h"

#include <deque>
#include <map>

namespace velmora::testing {

// A main loop driven by the test: posted and background work run only inside
// runUntilIdle(), in the order they were queued, on the test's thread; time
// moves only through advance(). So retries of minutes take no time at all.
class ManualScheduler : public Scheduler {
public:
    void post(std::function<void()> work) override;
    TaskHandle runInBackground(TaskPriority priority, std::function<void(std::stop_token)> work) override;
    TaskHandle runAfter(Duration delay, std::function<void()> work) override;
    Duration now() const override { return now_; }

    // Runs queued work until nothing is left.
    void runUntilIdle();
    // Runs what is queued now last-first (background work finishing out of
    // order), then everything it queued.
    void runQueuedInReverse();
    // Moves the clock forward, firing due timers in order, each followed by
    // the work it queued.
    void advance(Duration duration);
    // Runs queued work and fires timers in order until done() holds or
    // nothing is left to run; returns done().
    bool runUntil(const std::function<bool()>& done);
    // Timers armed and not cancelled.
    std::size_t pendingTimers() const;

private:
    struct Timer {
        TaskHandle handle;
        std::function<void()> work;
    };

    std::deque<std::function<void()>> queue_;
    std::multimap<Duration, Timer> timers_;
    Duration now_ {std::chrono::hours(1000)};
};

} // namespace velmora::testing
