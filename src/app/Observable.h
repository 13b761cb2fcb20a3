#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <utility>

namespace velmora {

// One observable controller field: assigning a value equal to the current one
// notifies nobody.
template <typename T>
class Observable {
public:
    using Observer = std::function<void(const T&)>;

    explicit Observable(T initial = T()) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Returns whether the value changed (and observers were told).
    bool set(T value)
    {
        if (value == value_)
            return false;
        value_ = std::move(value);
        for (const auto& [id, observer] : observers_)
            observer(value_);
        return true;
    }

    std::size_t observe(Observer observer)
    {
        observers_.emplace(++lastID_, std::move(observer));
        return lastID_;
    }
    void stopObserving(std::size_t id) { observers_.erase(id); }

private:
    T value_;
    std::map<std::size_t, Observer> observers_;
    std::size_t lastID_ = 0;
};

} // namespace velmora
