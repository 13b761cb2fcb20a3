#pragma once

#include <functional>
#include <memory>

namespace velmora::platform {

// System sleep and wake through logind's PrepareForSleep signal on the system
// bus. The monitor listens on a thread of its own and calls the handler there;
// the controller posts each event to its main thread. Without logind or a
// system bus there are simply no events and no error.
class SleepWakeMonitor {
public:
    enum class Event { willSleep, didWake };
    using Handler = std::function<void(Event)>;

    explicit SleepWakeMonitor(Handler handler);
    ~SleepWakeMonitor();
    SleepWakeMonitor(const SleepWakeMonitor&) = delete;
    SleepWakeMonitor& operator=(const SleepWakeMonitor&) = delete;

    // While a sync is wanted, hold a delay inhibitor so the pause runs before
    // the system sleeps; release it otherwise.
    void setHoldsSleepDelay(bool hold);
    bool holdsSleepDelay() const;

    // True when connected to the system bus.
    bool isConnected() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velmora::platform
