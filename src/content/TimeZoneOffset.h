#pragma once

#include <compare>

namespace velmora {

// A fixed offset from UTC: the only kind of zone a message date carries.
struct TimeZoneOffset {
    int secondsFromGMT = 0; // east of Greenwich is positive

    static constexpr TimeZoneOffset utc() { return {}; }

    auto operator<=>(const TimeZoneOffset&) const = default;
};

} // namespace velmora
