#include "ui/QtScheduler.h"

#include "app/BootClock.h"

#include <QTimer>

#include <algorithm>

namespace velmora::ui {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent)
{
    // A sync holds one thread for as long as it runs; the pool must never make
    // a short job wait behind it.
    pool_.setMaxThreadCount(64);
}

QtScheduler::~QtScheduler()
{
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : running_)
            if (auto source = weak.lock())
                source->request_stop();
    }
    pool_.waitForDone();
}

void QtScheduler::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

TaskHandle QtScheduler::runInBackground(TaskPriority priority, std::function<void(std::stop_token)> work)
{
    auto source = std::make_shared<std::stop_source>();
    {
        std::lock_guard lock(mutex_);
        std::erase_if(running_, [](const auto& weak) { return weak.expired(); });
        running_.push_back(source);
    }
    int qtPriority = priority == TaskPriority::userInitiated ? 1 : 0;
    pool_.start([source, work = std::move(work)] { work(source->get_token()); }, qtPriority);
    // The handle shares the same stop state as the running job.
    return TaskHandle(*source);
}

TaskHandle QtScheduler::runAfter(Duration delay, std::function<void()> work)
{
    TaskHandle handle {std::stop_source()};
    armTimer(now() + delay, handle, std::move(work));
    return handle;
}

// Qt's timers run on CLOCK_MONOTONIC, which stops during suspend; a timer that
// fires early after a wake is armed again for what is left on the boot clock.
void QtScheduler::armTimer(Duration due, TaskHandle handle, std::function<void()> work)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now());
    QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), Qt::PreciseTimer, this,
        [this, due, handle, work = std::move(work)]() mutable {
            if (handle.isCancelled())
                return;
            if (now() + std::chrono::milliseconds(1) < due)
                return armTimer(due, handle, std::move(work));
            work();
        });
}

Scheduler::Duration QtScheduler::now() const
{
    return bootClockNow();
}

} // namespace velmora::ui
