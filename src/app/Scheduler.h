#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace velmora {

// A cancellable piece of scheduled work. Cancelling a delayed job keeps it
// from running; cancelling background work requests a stop through its token.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::stop_source source) : source_(std::make_shared<std::stop_source>(std::move(source))) {}

    void cancel() const
    {
        if (source_)
            source_->request_stop();
    }
    bool isCancelled() const { return source_ && source_->stop_requested(); }
    // True when it refers to scheduled work (cancelled or not).
    explicit operator bool() const { return source_ != nullptr; }
    std::stop_token token() const { return source_ ? source_->get_token() : std::stop_token(); }

private:
    std::shared_ptr<std::stop_source> source_;
};

enum class TaskPriority { utility, userInitiated };

// How the controller reaches threads and time. The front ends supply the main
// loop (Qt's, or the command line's small loop); tests supply a manual loop with
// a virtual clock.
class Scheduler {
public:
    // Monotonic time that keeps counting while the computer sleeps.
    using Duration = std::chrono::nanoseconds;

    virtual ~Scheduler() = default;

    // Runs work on the main thread, after what is already queued.
    virtual void post(std::function<void()> work) = 0;
    // Runs work off the main thread; the token reports cancellation.
    virtual TaskHandle runInBackground(TaskPriority priority, std::function<void(std::stop_token)> work) = 0;
    // Runs work on the main thread once the delay has passed, unless cancelled first.
    virtual TaskHandle runAfter(Duration delay, std::function<void()> work) = 0;
    virtual Duration now() const = 0;
};

// Runs work in the background and hands its result to a continuation on the
// main thread.
template <typename Work, typename Then>
TaskHandle runInBackground(Scheduler& scheduler, TaskPriority priority, Work work, Then then)
{
    return scheduler.runInBackground(priority,
        [&scheduler, work = std::move(work), then = std::move(then)](std::stop_token token) mutable {
            auto result = std::make_shared<decltype(work(token))>(work(token));
            scheduler.post([then = std::move(then), result]() mutable { then(std::move(*result)); });
        });
}

} // namespace velmora
