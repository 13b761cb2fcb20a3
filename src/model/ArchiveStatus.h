#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// State of the local archive as shown to the user.
struct ArchiveStatus {
    enum class Kind { notStarted, running, ready, failed };

    Kind kind = Kind::notStarted;
    std::int64_t messageCount = 0; // ready only
    std::string reason;            // failed only: the user-facing reason

    static ArchiveStatus notStarted() { return {}; }
    static ArchiveStatus running() { return {Kind::running, 0, {}}; }
    static ArchiveStatus ready(std::int64_t messageCount) { return {Kind::ready, messageCount, {}}; }
    static ArchiveStatus failed(std::string reason) { return {Kind::failed, 0, std::move(reason)}; }

    // Compares the case and its payload only.
    bool operator==(const ArchiveStatus& other) const
    {
        if (kind != other.kind)
            return false;
        if (kind == Kind::ready)
            return messageCount == other.messageCount;
        if (kind == Kind::failed)
            return reason == other.reason;
        return true;
    }
};

} // namespace velmora
