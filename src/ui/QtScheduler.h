#pragma once

#include "app/Scheduler.h"

#include <QObject>
#include <QThreadPool>

#include <mutex>
#include <vector>

namespace velmora::ui {

// The controller's scheduler on the Qt event loop: posted work runs on the
// thread that owns this object (the main thread), background work on a pool,
// and delays are measured on the boot clock, so time spent asleep counts.
class QtScheduler : public QObject, public Scheduler {
    Q_OBJECT

public:
    explicit QtScheduler(QObject* parent = nullptr);
    // Asks running background work to stop and waits for it.
    ~QtScheduler() override;

    void post(std::function<void()> work) override;
    TaskHandle runInBackground(TaskPriority priority, std::function<void(std::stop_token)> work) override;
    TaskHandle runAfter(Duration delay, std::function<void()> work) override;
    Duration now() const override;

private:
    void armTimer(Duration due, TaskHandle handle, std::function<void()> work);

    QThreadPool pool_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<std::stop_source>> running_;
};

} // namespace velmora::ui
