#pragma once

#include "app/Observable.h"

#include <functional>
#include <vector>

namespace velmora::ui {

// A screen's subscriptions to controller fields, ended when the screen goes.
// The screens hold the controller, so it outlives every subscription.
class ModelObserver {
public:
    ModelObserver() = default;
    ModelObserver(const ModelObserver&) = delete;
    ModelObserver& operator=(const ModelObserver&) = delete;
    ~ModelObserver()
    {
        for (auto& stop : stops_)
            stop();
    }

    // Calls update now with the current value, and again on every change.
    template <typename T, typename Update>
    void observe(Observable<T>& field, Update update)
    {
        update(*field);
        auto id = field.observe([update](const T& value) { update(value); });
        stops_.push_back([&field, id] { field.stopObserving(id); });
    }

private:
    std::vector<std::function<void()>> stops_;
};

} // namespace velmora::ui
