#pragma once

#include <chrono>
#include <ctime>

namespace velmora {

// CLOCK_BOOTTIME: monotonic and still counting while the system is suspended,
// so a retry delay spent asleep is not spent again after wake.
inline std::chrono::nanoseconds bootClockNow()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace velmora
