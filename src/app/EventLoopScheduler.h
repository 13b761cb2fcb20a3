#pragma once

#include "app/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

// A small main loop for a front end without a toolkit: one queue of posted
// work, timers on the boot clock, and a thread per background job.
class EventLoopScheduler : public Scheduler {
public:
    EventLoopScheduler() = default;
    ~EventLoopScheduler() override;

    void post(std::function<void()> work) override;
    TaskHandle runInBackground(TaskPriority priority, std::function<void(std::stop_token)> work) override;
    TaskHandle runAfter(Duration delay, std::function<void()> work) override;
    Duration now() const override;

    // Runs posted work and due timers on the calling thread until quit().
    void run();
    // Runs like run(), and also returns once done() holds (checked before
    // waiting and after every piece of work).
    void runUntil(const std::function<bool()>& done);
    // Thread-safe: makes run() return after the current piece of work.
    void quit();

private:
    struct Timer {
        TaskHandle handle;
        std::function<void()> work;
    };

    bool nextWork(std::function<void()>& work, const std::function<bool()>& done);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    std::multimap<Duration, Timer> timers_;
    std::vector<std::jthread> workers_;
    bool quitting_ = false;
};

} // namespace velmora
