#pragma once

#include "support/TempFolder.h"

#include <string>
#include <sys/types.h>

namespace velmora::testing {

// A private dbus-daemon with no activatable services, for tests that need a bus
// they control (a fake logind, a session bus without a secret provider).
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    TempFolder folder_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace velmora::testing
