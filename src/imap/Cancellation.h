#pragma once

#include "platform/Error.h"

#include <stop_token>

namespace velmora {

// The task that drove the work was cancelled (a user cancel, system sleep).
class CancellationError : public Error {
public:
    std::string description() const override { return "The operation was cancelled."; }
};

inline void throwIfCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace velmora
